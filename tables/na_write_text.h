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
#include <string>
#include <vector>

#include "core/mixed_width_concat.h"

class CAny;
class CNAColumn;
class CNAConnectionDescription;
class CNAError;
class CNARecord;

class CNAWriteText {
 public:
  // A fixed part of a text, in the connection's form.
  struct stPiece {
    std::string strBytes;     // the 8-bit form (connections that are not wide)
    std::wstring strWide;     // the text as written
    unsigned int nRefused = 0;  // a character the code page cannot hold (0: none)
  };

  // The pieces of one record layout: made once per record of the data
  // access (bIsFor), dropped with it (Forget).
  struct stLayout {
    const CNARecord* pclRecord = nullptr;
    const CNAConnectionDescription* pclConnection = nullptr;
    stPiece table;
    std::vector<stPiece> columns;  // by the record's column index (empty: no name)
    bool bReturningMade = false;
    stPiece returning;             // the RETURNING list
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
  // Drops the layout's pieces (the record or the table changes).
  void Forget() { m_layout = stLayout(); }
  // The piece of a wide text for the connection. 0 when memory ran out.
  static int s_bMakePiece(CNAConnectionDescription* pclConnection, const wchar_t* pszText,
                          stPiece* pOut);

  // ---- One text
  // Empties the text (its buffers stay) in the connection's form.
  // REQUIRES: pclConnection non-null; it stays alive until the text is sent.
  void Begin(CNAConnectionDescription* pclConnection);
  // REQUIRES: the text is ASCII.
  void Ascii(const char* pszText, size_t nLength);
  void Ascii(const char* pszText);
  void Ascii(const std::string& str) { Ascii(str.data(), str.size()); }
  // A piece; 0 with *pnRefused when it holds a character the code page
  // cannot hold (nothing appended).
  int bPiece(const stPiece& piece, unsigned int* pnRefused);
  // The literal of pValue as a command's parameter for pclColumn is written
  // (a holder typed after the column, then the connection's literal writer).
  // 1, or 0 with the error in pclError.
  int bLiteral(CNAError* pclError, CNAColumn* pclColumn, const CAny* pValue);
  // The text to send, in the connection's code page; null when an append
  // was refused memory.
  const char* pszGetA();

 private:
  // The command's rule: after a literal, a space unless the next text
  // begins with one or the literal ends in one.
  void _SpaceBefore(wchar_t cNext);

  stLayout m_layout;
  CNAConnectionDescription* m_pclConnection = nullptr;
  CTStringConcatAW m_clText;
  CTStringConcatAW m_clLiteral;
  std::wstring m_strWide;  // the wide form of an ASCII text on a wide connection
  bool m_bAfterLiteral = false;
};

#endif  // KQ230_TABLES_NA_WRITE_TEXT_H_
