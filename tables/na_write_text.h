// CNAWriteText: the text of one INSERT, UPDATE or DELETE of a data access,
// written straight in the form the connection sends (the bytes of its code
// page, UTF-8 as a rule; wide text on a wide connection), and the parts of
// those texts that stay while the table's record stays: the quoted names of
// the table and of its columns and the list after RETURNING.
//
// The general command builder (sqlbuilder/command.h) writes a statement as
// wide text with parameters, then, to run it, writes every parameter as a
// literal into a second wide text and converts that to the connection's
// bytes; a write made that way cost several times the client library's own
// work (bench/write_bench.cc). Here every value goes through the same
// literal writer of the connection, typed by the same value holder as a
// command's parameter for its column, and the text comes out the same, byte
// for byte: names through the connection's writers, a space after a literal
// wherever the next text does not begin with one.
//
// The literal of a value in a record slot is written from the slot itself
// wherever its form is known without the holder and the general writer
// (bSlotLiteral): integers as their digits, a Unicode text from its UTF-16
// units straight into the bytes sent where the connection writes it so
// (_nUtf16Literal: no wide copy, no second builder), other texts and
// binaries handed from the slot to the connection's escaping hook, MariaDB's date-times
// from their eight bytes, doubles as their shortest exact text
// (core/sql_literal.h, the connection's own form of them); the bytes are those of bLiteral for the value read
// from the slot (tests/tables/write_literal_test.cc holds the two side by
// side for every item type of the type map). Every other value skips the
// holder where the holder would hand it on unchanged (its type is the
// item's), and takes bLiteral's road where it would not.
//
// A modify or a delete that writes the same columns in the same forms as
// the last one (the same values NULL, the row found the same way) takes
// the fixed bytes of that text as they were (stShape) and writes only the
// literals anew: the names, keywords and spaces are not written again.
//
// A name that holds a character the connection's code page cannot hold is
// kept with that character (nRefused): a text that would use it is refused
// with user error 44, as the command refuses it, and never sent with "?".
//
// Ownership: owns its buffers (kept between writes) and its pieces; the
// connection and record are the data access's, compared, never held.
// Threads: none; under the driver lock, like its data access.
#ifndef KQ230_TABLES_NA_WRITE_TEXT_H_
#define KQ230_TABLES_NA_WRITE_TEXT_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mixed_width_concat.h"
#include "items/column.h"
#include "kq230/zb_record.h"

class CAny;
class CNAColumn;
class CNAConnectionDescription;
class CNAError;
class CNARecord;
class INAItemDescription;

class CNAWriteText {
 public:
  // A fixed part of a text, in the connection's form.
  struct stPiece {
    std::string strBytes;     // the 8-bit form (connections that are not wide)
    std::wstring strWide;     // the text as written
    unsigned int nRefused = 0;  // a character the code page cannot hold (0: none)
  };

  // How a column's literal is written from its slot, decided from the
  // item's and the column's types alone (the value decides the rest).
  enum eSlotForm : unsigned char {
    kSlotGeneral = 0,  // the holder and the connection's writer
    kSlotInteger,      // its digits
    kSlotAnsi,         // the 8-bit text to the escaping hook
    kSlotUnicode,      // the UTF-16 text, straight or through the hook
    kSlotBinary,       // the bytes to the escaping hook
    kSlotDouble,       // the slot's double as its shortest exact text
    kSlotDoubleValue,  // another item's double as the record reads it
    // The slot's float as the shortest exact text of the double it widens
    // to: the float's own shortest digits can read above the largest float
    // (3.4028235e38), which the server refuses.
    kSlotFloat,
    kSlotNumberText,   // the language's text of the number
    kSlotDateTime,     // MariaDB's date-time text of the eight bytes
  };
  struct stSlotForm {
    eSlotForm eForm = kSlotGeneral;
    unsigned char nIntegerBytes = 0;
    bool bIntegerSigned = false;
    unsigned short nType = 0;  // kSlotNumberText: the language type read
  };
  // The form of pclColumn's literals on pclConnection.
  static stSlotForm s_stSlotForm(CNAColumn* pclColumn,
                                 const CNAConnectionDescription* pclConnection);

  // A text's shape: what stays of it from one write to the next while the
  // same columns are written in the same forms (the caller's key says
  // which), its bytes between the literals. The literals are written anew
  // each time by the same writers, the runs put between them, so the text
  // comes out as a whole build would write it (the space after a literal
  // included: a run is kept without the one the rule put after the
  // literal before it, and put back under the same rule).
  // The marks of a shape key between its columns' entries (each 0 or
  // more, the caller's): the end of an UPDATE's SET columns, then the
  // form of the row's condition.
  static constexpr long long kShapeEndOfColumns = -1;
  static constexpr long long kShapeNumberKey = -2;  // then the key column's address
  static constexpr long long kShapeIdItems = -3;    // then each item's entry
  struct stShape {
    std::vector<long long> key;
    std::vector<std::string> runs;  // before each literal, then after the last
    bool bMade = false;
  };

  // The pieces of one record layout: made once per record of the data
  // access (bIsFor), dropped with it (Forget).
  // What a column is to the writes, fixed for the record (the table's
  // description as read at the opening).
  struct stColumnFacts {
    bool bWritable = false;  // a column of the table the server does not compute
    bool bAutoId = false;    // the database's automatic identifier
    // One of the key columns that name a row, or the automatic identifier
    // (the data access's answer: the identifier's layout is the record's).
    bool bNamesRow = false;
    bool bMemo = false;
    // Left out of an add when NULL in the record: the database has a
    // default for it (one the driver could not read, an expression, counts).
    bool bDefault = false;
    // Where the item's slot lies from the start of a record buffer of the
    // layout (its marks first), and its bytes; -1: not known, the column
    // tells itself whether it changed.
    int nSlotOffset = -1;
    int nSlotSize = 0;
    // The item's defined mark in such a buffer's marks (-1: not known).
    int nFlagByte = -1;
    unsigned char byFlagMask = 0;
    stSlotForm form;
  };
  struct stLayout {
    const CNARecord* pclRecord = nullptr;
    const CNAConnectionDescription* pclConnection = nullptr;
    stPiece table;
    std::vector<stPiece> columns;  // by the record's column index (empty: no name)
    std::vector<stColumnFacts> facts;  // by the record's column index
    // A column the server sets itself (generated, ON UPDATE): a modify
    // reads its row back.
    bool bServerComputes = false;
    // The record buffer's length and marks' size when the slots were placed.
    int nBufferLength = 0;
    int nFlagFieldSize = 0;
    // Some column is a memo (its value is not in a slot).
    bool bMemos = false;
    // The server takes INSERT ... RETURNING (MariaDB 10.5 on).
    bool bReturning = false;
    bool bReturningMade = false;
    stPiece returning;             // the RETURNING list
    // The head of the last add's text, up to its first value: "INSERT INTO
    // t (a,b,...) VALUES (" or, guarded, "... (a,b,...) SELECT ", for the
    // columns (by the record's column index) that add wrote. The next add
    // that writes the same columns in the same form takes it as it is.
    std::vector<int> addColumns;
    bool bAddGuarded = false;
    bool bAddHeadMade = false;
    stPiece addHead;
    // What chose those columns: the record's column count then, and whether
    // the automatic identifier alone decided (no column left out by its
    // mark for a default: bAddSetFixed), which column it is (-1: none) and
    // whether it was given. An add that finds the same takes addColumns
    // as they are.
    bool bAddSetFixed = false;
    int nAddSetColumns = -1;
    int nAddAutoId = -1;
    bool bAddAutoIdGiven = false;
    // An add's lock guard: it names no row, only the table, whose lock
    // names a data access makes once; written once per layout.
    std::string addGuard;
    bool bAddGuardMade = false;
    unsigned long long nAddGuardHolder = 0;  // the session it compares with (0: its own)
    // The rest of the last add's text after its values, RETURNING list
    // included: ")" or, guarded (bAddTailGuarded), " FROM DUAL WHERE " and
    // addGuard, then " RETURNING " and the list.
    bool bAddTailGuarded = false;
    bool bAddTailMade = false;
    stPiece addTail;
    // The record's column index of each item of the row's identifier (-1:
    // none of the record's columns), so that a row's condition writes its
    // values from the layout's slots.
    std::vector<int> idColumns;
    // A write by record number's number key as the data access named it
    // (null: none) and the index of its facts where the layout placed its
    // slot as a plain integer's (-1: not so placed), asked once
    // (bNumberKeyAsked) by the first such write.
    bool bNumberKeyAsked = false;
    CNAColumn* pclNumberKey = nullptr;
    int nNumberKeyFacts = -1;
    // The last UPDATE's and DELETE's texts up to their row's condition, as
    // their fixed bytes between the literals (see stShape).
    stShape update;
    stShape remove;
  };

  CNAWriteText() = default;
  CNAWriteText(const CNAWriteText&) = delete;
  CNAWriteText& operator=(const CNAWriteText&) = delete;

  // ---- The layout
  bool bIsFor(const CNARecord* pclRecord, const CNAConnectionDescription* pclConnection) const {
    return m_layout.pclRecord == pclRecord && m_layout.pclConnection == pclConnection &&
           pclRecord != nullptr;
  }
  stLayout& Layout() { return m_layout; }
  const stLayout& Layout() const { return m_layout; }
  // Drops the layout's pieces (the record or the table changes).
  void Forget() { m_layout = stLayout(); }
  // The piece of a wide text for the connection. 0 when memory ran out.
  static int s_bMakePiece(CNAConnectionDescription* pclConnection, const wchar_t* pszText,
                          stPiece* pOut);
  // Appends a piece, or ASCII text, to pOut, as the text would hold them one
  // after the other (no literal between them): the first refused character
  // is kept. May throw std::bad_alloc.
  static void s_AppendPiece(const stPiece& piece, stPiece* pOut);
  static void s_AppendAscii(const char* pszText, stPiece* pOut);

  // ---- One text
  // Empties the text (its buffers stay) in the connection's form.
  // REQUIRES: pclConnection non-null; it stays alive until the text is sent.
  void Begin(CNAConnectionDescription* pclConnection);
  // REQUIRES: the text is ASCII.
  // Inline, the common case (an 8-bit text, room left, no literal just
  // before) is a copy: a write appends some twenty such pieces.
  void Ascii(const char* pszText, size_t nLength) {
    if (nLength == 0) return;
    _SpaceBefore(static_cast<wchar_t>(static_cast<unsigned char>(pszText[0])));
    if (m_bBytes)  // ASCII is the same bytes in every code page a connection uses.
      _Put(pszText, nLength);
    else
      _WideAscii(pszText, nLength);
  }
  // A literal's length is known where it is written.
  void Ascii(const char* pszText) { Ascii(pszText, std::strlen(pszText)); }
  // The ASCII character c (not a space) as Ascii writes it: after a
  // literal, the space that parts them, both taken in one room (an add
  // puts one between every two values).
  void Separator(char c) {
    if (m_bBytes && !m_bShaping) {
      char* pTo = _pRoom(2);
      if (pTo == nullptr) return;
      if (m_bAfterLiteral) {
        m_bAfterLiteral = false;
        if (m_nBytes > 0 && pTo[-1] != ' ') {
          *pTo++ = ' ';
          ++m_nBytes;
        }
      }
      *pTo = c;
      ++m_nBytes;
      return;
    }
    Ascii(&c, 1);
  }
  void Ascii(const std::string& str) { Ascii(str.data(), str.size()); }
  // A piece; 0 with *pnRefused when it holds a character the code page
  // cannot hold (nothing appended).
  int bPiece(const stPiece& piece, unsigned int* pnRefused);
  // The literal of pValue as a command's parameter for pclColumn is written
  // (a holder typed after the column, then the connection's literal writer).
  // 1, or 0 with the error in pclError.
  int bLiteral(CNAError* pclError, CNAColumn* pclColumn, const CAny* pValue);
  // The literal of the column's value in pclBuffer: "NULL" when the item is
  // not defined there (written as a keyword, not a literal), else the bytes
  // bLiteral writes for the value that pclBuffer->GetItemValue reads.
  // REQUIRES: pclColumn non-null, no memo (a memo's value is not in the
  // slot); pclBuffer a buffer of the column's record layout.
  // 1, or 0 with the error in pclError.
  int bSlotLiteral(CNAError* pclError, CNAColumn* pclColumn, const CNAZBRecordBase* pclBuffer);
  // The same bytes, the column's slot, mark and form taken from stFacts (the
  // layout's facts of pclColumn) where pclBuffer is of the layout's shape.
  int bSlotLiteral(CNAError* pclError, CNAColumn* pclColumn, const stColumnFacts& stFacts,
                   const CNAZBRecordBase* pclBuffer);
  // Whether the column's value in pclBuffer is written as a literal by the
  // bSlotLiteral above (else as the keyword NULL).
  bool bSlotDefined(CNAColumn* pclColumn, const stColumnFacts& stFacts,
                    const CNAZBRecordBase* pclBuffer) const;
  // The literal of an integer for the column (a record number written as its
  // key's value): bLiteral's bytes for an I8 value of llValue.
  int bIntegerLiteral(CNAError* pclError, CNAColumn* pclColumn, long long llValue);
  // The same bytes for a column whose literals' form is stForm (its facts
  // in the write layout): a kSlotInteger form made the same test of the
  // column's types once. false, nothing written, when the form does not
  // say (another form, or a value outside the item's type): the caller
  // then asks bIntegerLiteral.
  bool bFormIntegerLiteral(const stSlotForm& stForm, long long llValue);
  // The value of a plain column of an integer type as its slot in pclBuffer
  // holds it (what GetItemValue reads there), into *pllValue; 0 for another
  // type, a memo or composed key, a slot not found, or an unsigned value
  // past the largest long long (the caller then reads it the general way)
  // unless bUnsignedBits: such a value is then given as its 64 bits, for a
  // caller that only compares values for equality and with 0.
  // Whether the slot holds a value (not NULL) is the caller's to ask.
  static int s_bSlotInteger(const CNAZBRecordBase* pclBuffer, CNAColumn* pclColumn,
                            long long* pllValue, bool bUnsignedBits = false);
  // The record bytes of llValue for an item of an integer type that holds
  // it (little-endian, the type's width, at most 8 bytes into pOut); 0 for
  // another type or a value outside it.
  static int s_bIntegerBytes(int eItemType, long long llValue, unsigned char* pOut,
                             unsigned int* pnBytes);
  // The same for the integer type of a kSlotInteger form (its width and
  // sign: the item's type); 0 for another form.
  static int s_bIntegerBytes(const stSlotForm& stForm, long long llValue, unsigned char* pOut,
                             unsigned int* pnBytes);
  // The slot of a column in pclBuffer as the layout placed it (stFacts, the
  // layout's facts of the column), and in *pbDefined whether it holds a
  // value; null when the buffer is not of the layout's shape or the slot or
  // its mark is not known (the caller then asks the buffer).
  // Inline: a write asks it for every column it writes, and the answer is
  // a few loads and compares.
  const unsigned char* pbyLayoutSlot(const stColumnFacts& stFacts,
                                     const CNAZBRecordBase* pclBuffer, bool* pbDefined) const {
    if (stFacts.nSlotOffset < 0 || stFacts.nFlagByte < 0 || !bLayoutBuffer(pclBuffer))
      return nullptr;
    *pbDefined = (pclBuffer->pbyGetNullValuesFlags()[stFacts.nFlagByte] & stFacts.byFlagMask) != 0;
    return pclBuffer->pbyGetBuffer() + stFacts.nSlotOffset;
  }
  // Whether pclBuffer is of the layout's shape: pbyLayoutSlot then finds
  // every slot the layout placed in it. An add asks once for its record,
  // then writes each value through bPlacedSlotLiteral.
  bool bLayoutBuffer(const CNAZBRecordBase* pclBuffer) const {
    return pclBuffer != nullptr && pclBuffer->pbyGetBuffer() != nullptr &&
           pclBuffer->pbyGetNullValuesFlags() != nullptr &&
           pclBuffer->nGetBufferLength() == m_layout.nBufferLength &&
           pclBuffer->nGetFlagFieldSize() == m_layout.nFlagFieldSize;
  }
  // Whether the layout placed the column's slot and mark and knows a form
  // of its literal: bPlacedSlotLiteral writes it.
  static bool s_bPlacedSlot(const stColumnFacts& stFacts) {
    return stFacts.form.eForm != kSlotGeneral && stFacts.nSlotOffset >= 0 &&
           stFacts.nFlagByte >= 0;
  }
  // bSlotLiteral's bytes (stFacts's form) for a buffer the layout's shape
  // was checked for, the slot and mark read where the layout placed them.
  // REQUIRES: bLayoutBuffer(pclBuffer), s_bPlacedSlot(stFacts).
  int bPlacedSlotLiteral(CNAError* pclError, CNAColumn* pclColumn, const stColumnFacts& stFacts,
                         const CNAZBRecordBase* pclBuffer) {
    const bool bDefined =
        (pclBuffer->pbyGetNullValuesFlags()[stFacts.nFlagByte] & stFacts.byFlagMask) != 0;
    return _bFoundSlotLiteral(pclError, pclColumn, stFacts,
                              pclBuffer->pbyGetBuffer() + stFacts.nSlotOffset, bDefined,
                              pclBuffer);
  }
  // s_bSlotInteger's value from the layout's slot of a column written as
  // an integer (kSlotInteger); 0 where s_bSlotInteger would say 0 or the
  // slot is not the layout's (the caller then reads it the general way).
  // REQUIRES: the slot holds a value.
  int bLayoutSlotInteger(const stColumnFacts& stFacts, const CNAZBRecordBase* pclBuffer,
                         long long* pllValue, bool bUnsignedBits = false) const;
  // The value bLayoutSlotInteger reads with bUnsignedBits, from the slot
  // itself (the caller found it: an add's automatic identifier is read in
  // the record and in the row as read).
  // REQUIRES: stFacts.form.eForm == kSlotInteger; pbySlot the column's slot
  // in a buffer of the layout's shape.
  // Inline: a few loads where the slot is as wide as the integer.
  static long long s_llPlacedIntegerBits(const stColumnFacts& stFacts,
                                         const unsigned char* pbySlot) {
    const unsigned int nBytes = stFacts.form.nIntegerBytes;
    const unsigned int nRead = nBytes == 1 || nBytes == 2 || nBytes == 4 ? nBytes : 8u;
    // A slot shorter than the integer reads as if padded with zeros.
    unsigned char aby[8] = {};
    const unsigned char* p = pbySlot;
    if (static_cast<unsigned int>(stFacts.nSlotSize) < nRead) {
      std::memcpy(aby, pbySlot, static_cast<size_t>(stFacts.nSlotSize));
      p = aby;
    }
    const bool bSigned = stFacts.form.bIntegerSigned;
    switch (nRead) {
      case 1:
        return bSigned ? static_cast<signed char>(p[0]) : p[0];
      case 2: {
        unsigned short n = 0;
        std::memcpy(&n, p, sizeof n);
        return bSigned ? static_cast<short>(n) : n;
      }
      case 4: {
        unsigned int n = 0;
        std::memcpy(&n, p, sizeof n);
        return bSigned ? static_cast<long long>(static_cast<int>(n)) : n;
      }
      default: {
        unsigned long long n = 0;
        std::memcpy(&n, p, sizeof n);
        return static_cast<long long>(n);
      }
    }
  }
  // The text to send, in the connection's code page; null when an append
  // was refused memory.
  const char* pszGetA();
  // The length of the text pszGetA gave.
  size_t nGetLengthA() { return m_bBytes ? m_nBytes : std::strlen(m_clText.pszGetA()); }

  // ---- Shapes
  // Whether this text can be kept as a shape (a connection that is not
  // wide: its runs are the bytes sent).
  bool bShapes() const { return m_bBytes; }
  // Starts marking where each literal of the text begins and ends, from
  // the text's start. REQUIRES: Begin was the last call; bShapes().
  void StartShape();
  // Stops marking; when the text so far holds exactly nLiterals literals
  // and nothing was refused, *pShape takes its runs and key and is made.
  // Else *pShape is left unmade.
  void EndShape(std::vector<long long>* pKey, size_t nLiterals, stShape* pShape);
  // A key's room, kept between texts (the caller's to fill).
  std::vector<long long>& ShapeKey() { return m_shapeKey; }
  // Puts a run of a shape after the literal before it (or at the text's
  // start), as the appends it was made of would have.
  void PutRun(const std::string& strRun) {
    if (strRun.empty()) return;
    _SpaceBefore(static_cast<wchar_t>(static_cast<unsigned char>(strRun[0])));
    _Put(strRun.data(), strRun.size());
  }

 private:
  // The command's rule: after a literal, a space unless the next text
  // begins with one or the literal ends in one.
  void _SpaceBefore(wchar_t cNext) {
    if (!m_bAfterLiteral) return;
    // Inline, the common case: an 8-bit text not marked as a shape (an
    // add's text, a space after each of its values).
    if (m_bBytes && !m_bShaping && cNext != L' ') {
      m_bAfterLiteral = false;
      if (m_nBytes > 0 && m_pBytes[m_nBytes - 1] != ' ') _Put(" ", 1);
      return;
    }
    _SpaceAfterLiteral(cNext);
  }
  void _SpaceAfterLiteral(wchar_t cNext);
  // A literal's bytes start here (after the space that parts it from a
  // literal just before), and end here.
  void _LiteralStart() {
    _SpaceBefore(L'x');
    if (m_bShaping) m_nLiteralStart = m_nBytes;
  }
  void _LiteralEnd() {
    m_bAfterLiteral = true;
    if (m_bShaping) _MarkLiteral();
  }
  // An ASCII literal of at most nMax bytes formed where it goes: after
  // _LiteralStart, room for it in the 8-bit text; null on a wide
  // connection or when memory was refused (the caller then takes
  // _AsciiLiteral's road). _EndAsciiLiteral counts the n bytes written.
  // Every value an add writes passes here: no copy of the digits.
  char* _pAsciiLiteralRoom(size_t nMax) {
    if (!m_bBytes) return nullptr;
    _LiteralStart();
    return _pRoom(nMax);
  }
  void _EndAsciiLiteral(size_t n) {
    m_nBytes += n;
    _LiteralEnd();
  }
  void _MarkLiteral();
  // A literal of ASCII characters, apart from a literal before it.
  void _AsciiLiteral(const char* pszText, size_t nLength);
  // The decimal literal of an integer (bIntegerLiteral's and
  // bFormIntegerLiteral's one writer of digits).
  void _IntegerLiteral(long long llValue);
  // Appends the literal the writer left in m_clLiteral. 1, or 0 when it
  // failed (bOk 0).
  int _bAppendLiteral(int bOk);
  // The direct forms of bSlotLiteral: 1 written, 0 failed, -1 no direct form
  // (nothing written).
  int _nDirectSlotLiteral(CNAError* pclError, CNAColumn* pclColumn, const CNAZBRecordBase* pclBuffer);
  // The literal of a slot's nSlot bytes at p in stForm: as _nDirectSlotLiteral.
  int _nFormSlotLiteral(CNAError* pclError, const stSlotForm& stForm, const unsigned char* p,
                        unsigned int nSlot, const CNAZBRecordBase* pclBuffer,
                        INAItemDescription* piItem);
  // _nFormSlotLiteral's forms that need room of their own: a Unicode text
  // through the connection's escaping hook (nUnits units at p), another
  // item's double as the record reads it (false: no double there), the
  // language's text of a number.
  [[gnu::noinline]] int _nWideUnicodeLiteral(CNAError* pclError, const unsigned char* p,
                                             unsigned int nUnits);
  [[gnu::noinline]] static bool s_bRecordDouble(const CNAZBRecordBase* pclBuffer,
                                                INAItemDescription* piItem, double* pd);
  [[gnu::noinline]] int _nNumberTextLiteral(const stSlotForm& stForm,
                                            const CNAZBRecordBase* pclBuffer,
                                            INAItemDescription* piItem);
  // bSlotLiteral's bytes once the layout's slot of the column was found.
  // Inline: every value of an add comes here, and the form's writer is
  // what it calls.
  int _bFoundSlotLiteral(CNAError* pclError, CNAColumn* pclColumn, const stColumnFacts& stFacts,
                         const unsigned char* pbySlot, bool bDefined,
                         const CNAZBRecordBase* pclBuffer) {
    if (!bDefined) {
      Ascii("NULL", 4);
      return 1;
    }
    const int nDirect = _nFormSlotLiteral(pclError, stFacts.form, pbySlot,
                                          static_cast<unsigned int>(stFacts.nSlotSize), pclBuffer,
                                          pclColumn->piGetItemNoRef());
    if (nDirect >= 0) return nDirect;
    return _bValueSlotLiteral(pclError, pclColumn, pclBuffer);
  }
  // bSlotLiteral's road for a defined value without a direct form.
  int _bValueSlotLiteral(CNAError* pclError, CNAColumn* pclColumn,
                         const CNAZBRecordBase* pclBuffer);

  // Room for n more bytes of the 8-bit text (and its terminator): where they
  // go, or null when memory was refused (the text is then refused whole).
  char* _pRoom(size_t n) {
    if (!m_bRefused && m_nRoom - m_nBytes > n) return m_pBytes.get() + m_nBytes;
    return _pGrow(n);
  }
  // _pRoom's road when the buffer must grow (or was refused).
  char* _pGrow(size_t n);
  void _Put(const char* p, size_t n) {
    char* pTo = _pRoom(n);
    if (pTo == nullptr) return;
    std::memcpy(pTo, p, n);
    m_nBytes += n;
  }
  // Ascii's road on a wide connection.
  void _WideAscii(const char* pszText, size_t nLength);

  stLayout m_layout;
  CNAConnectionDescription* m_pclConnection = nullptr;
  // The text of a connection that is not wide, as the bytes sent: appended
  // here directly, a piece or a literal one copy each. m_clText holds the
  // text of a wide connection, and converts a wide literal for the other.
  bool m_bBytes = false;
  bool m_bRefused = false;
  std::unique_ptr<char[]> m_pBytes;
  size_t m_nBytes = 0;
  size_t m_nRoom = 0;
  CTStringConcatAW m_clText;
  CTStringConcatAW m_clLiteral;
  std::wstring m_strWide;  // the wide form of an ASCII text on a wide connection
  bool m_bAfterLiteral = false;
  // Where the literals lie while a shape is marked: their bytes, and
  // whether the rule put a space right after one.
  struct stSpan {
    size_t nStart = 0;
    size_t nEnd = 0;
    bool bSpaceAfter = false;
  };
  bool m_bShaping = false;
  size_t m_nLiteralStart = 0;
  std::vector<stSpan> m_spans;
  std::vector<long long> m_shapeKey;
};

#endif  // KQ230_TABLES_NA_WRITE_TEXT_H_
