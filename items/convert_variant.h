// CNAConvertVariant: the value holder the driver makes for every column of a
// record, every parameter and every define. It knows where its value lives:
//   mode 0  empty: no value;
//   mode 1  in its language value (CAny);
//   mode 2  not read yet (a memo the column has not fetched): reads as mode 1;
//           every write turns it into mode 1;
//   mode 3  in a fixed raw buffer of someone else's (the column's slot of the
//           record buffer), never freed by the holder;
//   mode 4  in a caller's buffer by reference (raw setters keep the pointer);
//   mode 5  in a zero-filled buffer of its own, freed when the mode changes.
// It converts any language value or plain value it is given into its own
// language type and storage (raising user error 53 when that cannot be done,
// the value then unchanged), gives the value back as a language value,
// compares and copies holders, and prepares the bytes that go to and come
// from the database. The database text of values (bSetValueDB with text,
// bSetValueFromDB, bSetValueDB of a language value) lives in
// items/database_text.cc.
//
// Raw buffers (modes 3 to 5) hold the record form of the value: numbers in
// their natural width, 8-bit texts zero-terminated, wide texts as UTF-16
// (the record encoding of Unicode items, whose sizes and keys count 2-byte
// units) with a 2-byte terminator, dates and times of NA_IT_DATE8 and
// NA_IT_HEURE items as the 8-bit texts YYYYMMDD and HHMMSSmmm, date-times as
// the date word and the milliseconds word. Every copy into a raw buffer is
// bounded by the capacity, and room for a terminator never goes below 0.
//
// Ownership: the holder counts one reference on its error object and one
// external reference on each item description; the connection is borrowed
// (it outlives the holders of its data accesses). Counted as CInterf.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_ITEMS_CONVERT_VARIANT_H_
#define KQ230_ITEMS_CONVERT_VARIANT_H_

#include "items/na_variant.h"
#include "items/slot_writer.h"

class CDateTime;
class CNAConnectionDescription;
class CNAError;
class CNAZBRecord;
class CVXBIN;
class INAItemDescription;
struct _SYSTEMTIME;

enum eNAVARTYPE : int {
  NA_VT_EMPTY = 0,
  NA_VT_ANY = 1,
  NA_VT_NOT_READ = 2,
  NA_VT_BUFFER = 3,
  NA_VT_REFERENCE = 4,
  NA_VT_OWN_BUFFER = 5,
};

class CNAConvertVariant : public CNAVariant {
 public:
  // Empty holder (mode 0). One reference is taken on pclError (may be null).
  CNAConvertVariant(CNAError* pclError, CNAConnectionDescription* pclConnection);
  ~CNAConvertVariant() override;

  // ---- Overrides of CNAVariant's slots
  int vbChangeVXType(unsigned short nType, int bNoFill) override;
  int vbGetValue(CAny* pOut) const override { return bGetValue(pOut); }
  int vbIsEmpty() const override { return m_eMode == NA_VT_EMPTY; }
  const void* vpGetData() const override { return pGetData(); }
  unsigned int vnGetSize() const override { return nGetSize(); }
  CNAConnectionDescription* pclGetCnx() override { return m_pclConnection; }

  // ---- Hooks (base behaviour; nothing in the driver overrides them yet)
  virtual int _bConvertDataToZB() { return 1; }
  virtual int _bConvertDataToDB() { return 1; }
  virtual int _bInitBufferDB_Ptr();
  virtual int _bInitBufferDB_Any();
  virtual int _bInitTypeBind() { return 1; }

  // ---- Setting up
  void _SetVarType(eNAVARTYPE eMode);
  void ResetVariant() { _SetVarType(NA_VT_EMPTY); }
  // Mode, buffer (modes 3, 4) and its size, language type. False when a mode-5
  // buffer cannot be had (out-of-memory error on the holder's error).
  int bInitTypeVariant(eNAVARTYPE eMode, unsigned char* pBuffer, unsigned int nSize,
                       unsigned short nVXType);
  // Mode 5 with a zero-filled buffer of nSize bytes.
  int bInitTypeVariantBuffer(unsigned short nVXType, unsigned int nSize);
  int _bInitBufferZB(unsigned char* pBuffer, unsigned int nSize);
  // Mode 1 under the language type.
  void InitTypeVariantAny(unsigned short nVXType, unsigned int nSize);
  // InitTypeVariantAny(nVXType, 0) then SetItemDesc(piAnalysis, piDatabase),
  // for a holder given a new value at once, again and again (a memo of a
  // browse, row after row): a counted text of the type reached that the
  // holder alone holds keeps its buffer, so that rows of about one length
  // take no heap call. Its text stays until that value replaces it.
  void InitTypeVariantAnyForNextValue(unsigned short nVXType, INAItemDescription* piAnalysis,
                                      INAItemDescription* piDatabase);
  // A memo's next value in one step, for a caller that chose it once for a
  // column whose cells all come from a UTF-8 connection into an 8-bit memo
  // while the language's code page is 1252: after
  // InitTypeVariantAnyForNextValue for nVXType and these items, the holder
  // still as that left it, holding an 8-bit text of its own with room for
  // the cell p..p+n of plain ASCII: the cell written over the held text, the
  // holder as InitTypeVariantAnyForNextValue then bSetValueDB(p, n, 65001)
  // would leave it; 1. 0 for anything else: the caller takes that road,
  // which writes the value whole. The holder is then unchanged, save for a
  // cell that is not plain ASCII (the test is made as the cell is copied):
  // a part of it may stand in the held text's buffer, one no other value
  // holds, behind the text's length as it was.
  // REQUIRES: nVXType VX_DSTRA; p non-null; n > 0; the cell from a UTF-8
  // connection; nGetLanguageCodePage() 1252.
  // (Inline, with the tests it makes: the memo of every row read takes it.)
  int bSetNextAsciiText(unsigned short nVXType, INAItemDescription* piAnalysis,
                        INAItemDescription* piDatabase, const char* p, unsigned int n) {
    return bSetNextAsciiTextBy(nVXType, piAnalysis, piDatabase, p, n, g_pfnCellTextCopyAscii);
  }
  // The same with copy, a function object of PFN_CELLTEXT_COPY's form, in
  // place of g_pfnCellTextCopyAscii (the SSE2 row writer's own copy).
  template <class FnCopy>
  int bSetNextAsciiTextBy(unsigned short nVXType, INAItemDescription* piAnalysis,
                          INAItemDescription* piDatabase, const char* p, unsigned int n,
                          FnCopy copy);
  // The same one step for a wide memo whose cells come from a UTF-8
  // connection: a cell of well-formed UTF-8 without NUL decoded once,
  // straight into the wide text the holder alone holds when that has room
  // for n characters; the holder then as InitTypeVariantAnyForNextValue and
  // bSetValueDB(p, n, 65001) would leave it: 1. 0, the holder unchanged,
  // for anything else.
  // REQUIRES: nVXType VX_DSTRW; p non-null; n > 0; the cell from a UTF-8
  // connection.
  int bSetNextWideText(unsigned short nVXType, INAItemDescription* piAnalysis,
                       INAItemDescription* piDatabase, const char* p, unsigned int n);
  // Holds the analysis and the database item (one external reference each);
  // a new analysis item whose language type has another type code retypes
  // the value to it (its content goes, a NULL stays NULL).
  void SetItemDesc(INAItemDescription* piAnalysis, INAItemDescription* piDatabase);
  // NULL of the current type; a raw buffer is zeroed.
  void SetNull();
  // Marks a mode-1 value as not read yet (mode 2): a memo the column has not
  // fetched.
  void SetNotRead() {
    if (m_eMode == NA_VT_ANY) m_eMode = NA_VT_NOT_READ;
  }

  // ---- Item queries
  eNA_ITEMTYPE eNAGetItemTypeAnalyse() const;
  eNA_ITEMTYPE eNAGetItemTypeDatabase() const;
  eNA_ITEMTYPE eNAGetItemType() const;
  eNA_ITEMTYPE eNAGetItemTypeDatabaseEx() const;
  unsigned short eGetVXTypeDB() const;
  int bIsMemo() const { return bIsItemMemo(eNAGetItemType()); }
  int bIsMemoBinaire() const { return bIsItemMemoBinaire(eNAGetItemType()); }
  const wchar_t* pszGetTableName() const;
  const wchar_t* pszGetItemName() const;
  int bUnicodeDB() const;
  static int s_bTextToBool(const char* psz);
  static int s_bTextToBool(const wchar_t* psz);
  INAItemDescription* piGetItemAnalyse() const { return m_piItemAnalyse; }
  INAItemDescription* piGetItemDatabase() const { return m_piItemDatabase; }

  // ---- State
  eNAVARTYPE eGetVarType() const { return m_eMode; }
  unsigned short nGetVXType() const { return m_clValue.nGetTypeCode(); }
  bool bIsNull() const { return m_clValue.bIsNull(); }
  // The raw buffer (modes 3 to 5), its capacity and used length.
  unsigned char* pbyGetBuffer() const { return m_pbyBuffer; }
  unsigned int nGetCapacity() const { return m_nCapacity; }
  unsigned int nGetUsedLength() const { return m_nUsedLength; }
  // A slot writer (items/slot_writer.h) wrote a value of nUsed bytes into
  // this holder's slot: the holder reads it as its value, as if it had
  // written it itself.
  // REQUIRES: mode 3 (the writer writes only such slots).
  void SetWrittenInSlot(unsigned int nUsed) {
    m_clValue.SetNull(false);
    m_nUsedLength = nUsed;
  }
  // The cell p..p+n through stWriter into this holder's slot, the holder
  // asked once for all the writer needs: while it stands on a slot (mode 3,
  // a buffer) whose value is still of the writer's type (a holder retyped
  // since the writer was chosen takes the holder's road), the bytes the
  // writer used, the holder reading them as its value (as SetWrittenInSlot
  // leaves it); -1, nothing changed, otherwise or when the writer declines
  // the cell.
  // REQUIRES: stWriter.pfnWrite non-null; p non-null; n > 0.
  int nWriteSlot(const stSlotWriter& stWriter, const char* p, size_t n) {
    // Called for most cells of every row: the type word is read once and
    // written once (the NULL flag cleared, as SetWrittenInSlot does), the
    // writer touching only the slot's bytes in between.
    const unsigned short wType = m_clValue.wGetType();
    if ((m_eMode != NA_VT_BUFFER) | (static_cast<unsigned char>(wType) != stWriter.nVXType) |
        (m_pbyBuffer == nullptr))
      return -1;
    const int nUsed = stWriter.pfnWrite(stWriter, p, n, m_pbyBuffer, m_nCapacity);
    if (nUsed >= 0) {
      m_clValue.SetTypeWord(static_cast<unsigned short>(wType & ~kVXNullFlag));
      m_nUsedLength = static_cast<unsigned int>(nUsed);
    }
    return nUsed;
  }
  // nWriteSlot's test, for a caller that writes the slot itself (the row
  // writer): the slot a writer of stWriter's type may write, or null (the
  // holder's road). After a write, SetWrittenInSlot.
  unsigned char* pbySlotFor(const stSlotWriter& stWriter) const {
    const unsigned short wType = m_clValue.wGetType();
    if ((m_eMode != NA_VT_BUFFER) | (static_cast<unsigned char>(wType) != stWriter.nVXType))
      return nullptr;
    return m_pbyBuffer;
  }
  CNAError* pclGetError() const { return m_pclError; }
  // The connection's language code page (1252 without a connection or while
  // it is not known).
  int nGetLanguageCodePage() const;

  // ---- Reading
  // What pGetData and nGetUtilDataSize answer for a held 8-bit text (a
  // memo's, laid out for the record cache at every row), read inline: true
  // with its bytes and their count; false, nothing written, for any other
  // value or mode (those two then answer).
  bool bGetHeldNarrowText(const unsigned char** pp, unsigned int* pn) const {
    return ((m_eMode == NA_VT_ANY) | (m_eMode == NA_VT_NOT_READ)) &&
           m_clValue.bGetNarrowText(pp, pn);
  }
  const void* pGetData() const;
  unsigned int nGetSize() const;
  unsigned int nGetUtilDataSize() const;
  int bGetValue(CAny* pOut) const;
  int bGetDecimalInfo(int* pnDigits, int* pnDecimals) const;
  // The digits of the record form of a decimal slot: the analysis item's
  // precision and scale when it is a DECIMAL the language holds (1 to 38
  // digits). 0 without one: such a slot holds the language's 18-byte form.
  int _bSlotDecimalDigits(int* pnPrecision, int* pnScale) const;

  // ---- Setting (mode 2 becomes 1 first). Each answers true unless it says
  // otherwise; a false answer leaves the value as it was.
  int bSetValue(const unsigned char* p, unsigned int n);
  int bSetValue(CVXBIN* pBin);
  // The central conversion; false with user error 53 when v cannot become the
  // holder's type.
  int bSetValue(const CAny* pv);
  // Typed setters (language types of CNAVariant's table; CDateTime 26). Modes
  // 0 and 4 have nowhere to store a value of their own: false.
  int bSetValue(const CMoney& clMoney);
  int bSetValue(double d);
  int bSetValue(float f);
  int bSetValue(long long ll);
  int bSetValue(unsigned long long ull);
  int bSetValue(int n);
  int bSetValue(unsigned int n);
  int bSetValue(short n);
  int bSetValue(unsigned short n);
  int bSetValue(char c);
  int bSetValue(unsigned char c);
  int bSetValue(bool b);
  int bSetValue(CDateTime* pclDateTime);
  // Wide text of n characters (-1: up to the terminator).
  int bSetValue(const wchar_t* psz, unsigned int n);
  // 8-bit text of the language code page, n bytes (-1: up to the terminator).
  int bSetValue(const char* psz, unsigned int n);
  // 8-bit text of n bytes in code page nCodePage.
  int _bSetValue(const char* psz, unsigned int n, unsigned int nCodePage);
  int bSetValue(_SYSTEMTIME* pst);
  // The record form of NA_IT_BINAIRE: 16-bit length, bytes, zeros.
  int bSetValueBinaryString(const unsigned char* p, unsigned int n);
  void CompleteSpaces(int n);
  int bLoadFile(const wchar_t* pszPath, CNAError* pclError, int bBinary);

  // This holder takes pclSrc's value, item descriptions and length
  // indicator (null: NULL). A text goes into the buffer this holder alone
  // holds when it has one of the same text type (grown if too small), so
  // that a holder copied row after row keeps its buffer; otherwise the
  // holder shares pclSrc's buffer. A value handed out before is never
  // written by a later copy.
  int bCopyVariant(const CNAConvertVariant* pclSrc);
  int nCmp(const CNAConvertVariant* pclOther) const;
  int bEqualsNAVariant(const CNAConvertVariant* pclOther) const;
  int bEqualsNAVariant(const CAny* pv) const { return CNAVariant::bEqualsNAVariant(pv); }
  CNAConvertVariant* pclGetCloneVariant() const;

  // ---- Database form
  int bInitBufferDB();
  int nGetTypeBind();
  int bGetBufferDB(unsigned char** ppData, unsigned int* pnSize, unsigned int** ppnLength);
  int bSetValueDB(const unsigned char* p, unsigned int n);
  int bConvertDataToDB();
  int bConvertDataToZB(CNAZBRecord* pclRecord);
  int _bAllocBufferDB(unsigned int n);
  void _ReleaseValDB();
  unsigned int nGetLengthIndicator() const { return m_nLengthIndicator; }
  int nGetBufferDBState() const { return m_nBufferDBState; }

  // ---- Database text (items/database_text.cc)
  int bSetValueDB(const CAny* pv);
  int bSetValueDB(const char* pText, unsigned int n, unsigned int nCodePage);
  int bSetValueDB(const wchar_t* pText, unsigned int n);
  int bSetValueFromDB(const wchar_t* pText, unsigned int n);
  // The cell as the language reads its text: decoded to wide text, then the
  // language's cast to the holder's type. The road of every type without a
  // direct one (see _nSetValueDBDirect); public so that the direct roads can
  // be held to it byte for byte.
  int bSetValueDBAsLanguageText(const char* pText, unsigned int n, unsigned int nCodePage);

  // The conversion-failure error (user error 53: source language type, the
  // holder's item type, the source text) on the holder's error; answers 0.
  // pv cast to the holder's type by the language, then stored; user error
  // 53 with the value unchanged when the language refuses the cast.
  // REQUIRES: pv non-null, not NULL, of a type other than the holder's.
  int _bSetValueByCast(const CAny* pv);
  int _SetErrorConversionFailed(int nSourceVXType, const wchar_t* pszSource, int nMajor,
                                int nMinor);
  // The out-of-memory error on the holder's error; answers 0.
  int _SetErrorNoMemory();

 protected:
  // Copies n bytes into the raw buffer bounded by the capacity less the room
  // of a terminator of nTerminator bytes (clamped at 0), zeroes the rest.
  void _CopyToBuffer(const void* p, unsigned int n, unsigned int nTerminator);
  // The bytes of a value into the raw buffer: a binary item's slot holds
  // its 16-bit length before them (as the reading side expects); any other
  // slot takes them as _CopyToBuffer does.
  void _CopyBytesToBuffer(const void* p, unsigned int n);
  // The typed setters' rule: same type: stored in its natural width (false
  // in modes 0 and 4); another type, or a language value to hold: converted
  // from the value pfnMake builds from p. The value is built only on those
  // roads: a raw slot of the same type takes the bytes alone.
  using PfnMakeAny = void (*)(CAny* pOut, const void* p);
  int _bSetTyped(unsigned short nVXType, const void* p, unsigned int nBytes, PfnMakeAny pfnMake);
  // Wide text into a raw buffer as UTF-16 with its terminator.
  void _SetWideRaw(const wchar_t* psz, unsigned int n);
  // The database text of a BOOL, number or date/time holder (8-bit, n bytes;
  // ASCII is all these layouts use). pszSource, when given, is the text as
  // received, for the conversion error; otherwise p is decoded from
  // nCodePage for it. False with user error 53 when the text is not one of
  // the holder's layouts, the value then unchanged.
  int _bSetValueDBScalar(const char* p, unsigned int n, const wchar_t* pszSource,
                         unsigned int nCodePage, int nSourceVXType);
  // The start shared by the 8-bit cell roads: the database buffer, a NULL or
  // empty cell (the result), else -1.
  int _nSetValueDBStart(const char* pText, unsigned int n);
  // A text cell holding a NUL into a language value (mode NA_VT_ANY, a
  // counted text type): every one of its n bytes converted from nCodePage,
  // the NULs kept as characters, where the other roads end the text at the
  // first of them as a record slot's text does.
  int _bSetWholeTextDB(const char* p, unsigned int n, unsigned int nCodePage);
  // The direct roads of a fetched cell (n > 0 bytes of nCodePage) into the
  // holder's slot: decimals, Unicode texts and 8-bit texts written from the
  // cell's bytes with no heap call and no language value, exactly as the
  // general roads write them. Answers the setter's result, or -1 when the
  // cell or the holder is not one these roads take (nothing then changed).
  int _nSetValueDBDirect(const char* p, unsigned int n, unsigned int nCodePage);
  // Its pieces: a UTF-8 cell longer than the stack's conversion into an
  // 8-bit slot of code page 1252 (REQUIRES: well-formed, a slot), and a cell
  // into a wide language value (-1 where the text setter's own road is the
  // short one, or the cell is not one these roads read).
  int _nSetLongAnsiSlotDirect(const char* p, unsigned int n);
  int _nSetWideValueDirect(const char* p, unsigned int n, unsigned int nCodePage);

  CNAConnectionDescription* m_pclConnection = nullptr;
  INAItemDescription* m_piItemDatabase = nullptr;
  INAItemDescription* m_piItemAnalyse = nullptr;
  eNAVARTYPE m_eMode = NA_VT_EMPTY;
  unsigned char* m_pbyBuffer = nullptr;
  unsigned int m_nUsedLength = 0;
  unsigned int m_nCapacity = 0;
  unsigned char* m_pbyBufferDB = nullptr;
  unsigned int m_nBufferDBSize = 0;
  unsigned int m_nLengthIndicator = 0;
  int m_nTypeBind = 0;
  int m_nBufferDBState = 0;
  // What the last InitTypeVariantAnyForNextValue set the holder up for (its
  // type, its items) and the fresh value's type word it made; any other
  // setting up forgets it. The next call for the same clears the value's
  // state without taking the holder down and its items' references again.
  bool m_bNextValueReady = false;
  // InitTypeVariantAnyForNextValue's whole setting up; notes what it set up.
  void _SetUpForNextValue(unsigned short nVXType, INAItemDescription* piAnalysis,
                          INAItemDescription* piDatabase);
  // Set up by InitTypeVariantAnyForNextValue for this and not set up
  // otherwise since.
  bool _bSetUpForNext(unsigned short nVXType, INAItemDescription* piAnalysis,
                      INAItemDescription* piDatabase) const;
  // The state a holder set up for the next value starts each value from.
  void _ClearForNextValue();
  unsigned short m_nNextValueVXType = 0;
  unsigned short m_wNextValueWord = 0;
  CNAError* m_pclError = nullptr;
};

// ---- Inline: the one step of a memo's next value, taken for every row read

inline bool CNAConvertVariant::_bSetUpForNext(unsigned short nVXType,
                                              INAItemDescription* piAnalysis,
                                              INAItemDescription* piDatabase) const {
  // Asked for every memo cell of a browse: the facts are read and joined
  // without a branch each (none has a side effect), one test in the end.
  const bool bSameType = m_clValue.nGetTypeCode() == static_cast<unsigned char>(m_wNextValueWord);
  const bool bReadMode = (m_eMode == NA_VT_ANY) | (m_eMode == NA_VT_NOT_READ);
  return m_bNextValueReady & (m_nNextValueVXType == nVXType) & (m_piItemAnalyse == piAnalysis) &
         (m_piItemDatabase == piDatabase) & bReadMode & bSameType;
}

inline void CNAConvertVariant::_ClearForNextValue() {
  // Row after row there is no database buffer to give back.
  if (m_pbyBufferDB != nullptr || m_nBufferDBSize != 0) _ReleaseValDB();
  m_pbyBuffer = nullptr;
  m_nCapacity = m_nUsedLength = 0;
  m_nTypeBind = 0;
  m_nBufferDBState = 0;
  m_eMode = NA_VT_ANY;
}

template <class FnCopy>
inline int CNAConvertVariant::bSetNextAsciiTextBy(unsigned short nVXType,
                                                  INAItemDescription* piAnalysis,
                                                  INAItemDescription* piDatabase, const char* p,
                                                  unsigned int n, FnCopy copy) {
  // InitTypeVariantAnyForNextValue's own test of a holder set up before,
  // narrowed to an 8-bit text, then bSetValueDB's of its ASCII road.
  // The holder's own facts first, joined without a branch (neither has a
  // side effect), before the cell's bytes are read.
  const bool bTextHeld = m_clValue.nGetTypeCode() == VX_DSTRA;
  const bool bReady = _bSetUpForNext(nVXType, piAnalysis, piDatabase);
  if (!(bTextHeld & bReady) || !_bInitTypeBind()) return 0;
  // Nothing is written when the text is shared or too short for the cell:
  // the whole road then grows or replaces it. The cell is checked as it is
  // copied, in one pass: a NUL or a byte past ASCII stops the copy with a
  // part of the buffer written, the text's length as it was (a buffer this
  // holder alone holds, which the whole road the caller then takes writes
  // over whole or drops for NULL).
  if (!m_clValue.bOverwriteOwnTextBy(p, n, copy)) return 0;
  m_clValue.SetTypeWord(m_wNextValueWord & kVXClearFlagsMask);
  _ClearForNextValue();
  // What bSetValueDB's making of the database buffer leaves for a text.
  m_nBufferDBState = 1;
  return 1;
}

#endif  // KQ230_ITEMS_CONVERT_VARIANT_H_
