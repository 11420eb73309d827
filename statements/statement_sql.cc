/*
 * Runs SQL text through a connection and reads back column names, single values and whole rows as
 * language values, reporting failures through a shared error object. Byte text runs as given. Wide
 * text with parameter markers is rebuilt by splicing each marker's value, turned into a literal by
 * the connection, between the untouched stretches of text. Wide text is then checked against the
 * connection's code page and converted before it runs. A reset does not free the column table but
 * keeps it aside, so a next result with the same column count can take it back together with its
 * shape serial.
 */
#include "statements/statement_sql.h"

#include <atomic>
#include <climits>
#include <cwchar>
#include <new>

#include "core/mixed_width_concat.h"
#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "driver/query_dump.h"
#include "items/code_page_converters.h"
#include "items/convert_variant.h"
#include "kq230/tab_val_parser.h"
#include "kq230/vm_values.h"
#include "sqlbuilder/command.h"
#include "values/any.h"

namespace {

// Sites of the debug line of this file's errors.
constexpr int kSitePastCount = 1;
constexpr int kSiteNegative = 2;
constexpr int kSiteRowAtEnd = 3;
constexpr int kSiteTextOutsideCodePage = 4;
constexpr int kSiteNoError = 5;
constexpr int kSiteNoRowCells = 6;

// The query dump's header.
constexpr unsigned int kMsgDumpHeader = 28588;

// Parameter flags: the value names a file; with kFlagText too, a text file.
constexpr unsigned int kParamFile = 0x01;
// 0x11 holds kParamFile's bit, so a text-file marker also passes the file test; only the
// binary-or-text choice checks both bits together.
constexpr unsigned int kParamFileText = 0x11;

// Lets the dump formatting and wcslen take a missing connection field as an empty text instead of
// a null pointer.
const wchar_t* pszOrEmpty(const wchar_t* psz) { return psz != nullptr ? psz : L""; }

// A wide text of n characters as a language value of type 110.
void SetWideText(CAny* pValue, const wchar_t* psz, size_t n) {
  // The old content and type word are cleared first, so no earlier buffer or type survives under
  // the new one; the byte size is n * sizeof(wchar_t), e.g. 5 characters with a 2-byte wchar_t
  // give 10 bytes.
  pValue->DestroyContent();
  pValue->SetTypeWord(0);
  pValue->__SetType(VX_PSTRW, 0);
  pValue->SetValueByte(psz, static_cast<unsigned int>(n * sizeof(wchar_t)));
}

// The text of a language value, appended (a NULL value adds nothing).
void AppendText(CXYStringConcat<wchar_t>* pclOut, const CAny& v) {
  if (v.bIsNull()) return;
  // __nFillString is called on a copy because it is not called on the const argument.
  CAny clCopy(v);
  CXYString<wchar_t> clText;
  clCopy.__nFillString(clText, nullptr);
  // An empty or null text adds nothing.
  if (clText.pszGet() != nullptr && clText.nGetLongueur() > 0)
    pclOut->Add(clText.pszGet(), clText.nGetLongueur());
  clText.ReleaseDynStr();
}

}  // namespace

unsigned int CNAStatementSQL::m_gnStmtGenerator = 0;

int CNAStatementSQL::g_nNextStmtNumber() {
  // Kept within the positive ints: a handle read back as an int is never
  // negative, and never 0.
  if (m_gnStmtGenerator >= static_cast<unsigned int>(INT_MAX)) m_gnStmtGenerator = 0;
  // The counter is shared by all statements; once it reaches INT_MAX it restarts at 0, so the next
  // number handed out is 1.
  return static_cast<int>(++m_gnStmtGenerator);
}

// Takes one reference on the connection and one on the error object, and the destructor drops
// both; either may be null, and the code checks before each use.
CNAStatementSQL::CNAStatementSQL(CNAConnectionDescription* pclConnection, CNAError* pclError)
    : m_pclError(pclError), m_pclConnection(pclConnection), m_nNumber(g_nNextStmtNumber()) {
  if (m_pclConnection != nullptr) m_pclConnection->AddRef();
  if (m_pclError != nullptr) m_pclError->AddRef();
}

// Drops the value holder, frees both the live and the kept column tables, then releases the
// connection and error references taken by the constructor.
CNAStatementSQL::~CNAStatementSQL() {
  if (m_pclValue != nullptr) m_pclValue->nRelease();
  _FreeTabNAColumn();
  delete[] m_pKeptColumns;
  if (m_pclConnection != nullptr) m_pclConnection->nRelease();
  if (m_pclError != nullptr) m_pclError->nRelease();
}

// Raises through the error object with this file's code, the given site and the connection, and
// returns that result, so callers can return it as their own.
int CNAStatementSQL::_nRaise(int nSite, unsigned int nCode) {
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, nSite, m_pclConnection,
                            nullptr, nullptr, nCode);
}

// ---------------------------------------------------------------------------
// Columns

int CNAStatementSQL::bGetColumnNbr(int* pnCount, unsigned int) {
  // The count is whatever the last _SetColumnCount or bReset left, 0 after a reset; 1 is returned
  // even when no pointer is given.
  if (pnCount != nullptr) *pnCount = m_nColumnCount;
  return 1;
}

// Checks the index before any table exists: a negative index and one past the count raise
// different errors. Only then is the table built lazily.
CNAColumnSQL* CNAStatementSQL::pclGetNAColumnSQL(int i) {
  if (i < 0) {
    _nRaise(kSiteNegative, kNAErrResultHasNoColumn);
    return nullptr;
  }
  if (i >= m_nColumnCount) {
    _nRaise(kSitePastCount, kNAErrNoSuchColumn);
    return nullptr;
  }
  if (m_pTabColumns == nullptr && !_bInitTabNAColumn()) return nullptr;
  // Covers an init that reports success but still leaves no table.
  if (m_pTabColumns == nullptr) return nullptr;
  return &m_pTabColumns[i];
}

// Same bounds as pclGetNAColumnSQL, but raises nothing and never builds the table.
CNAColumnSQL* CNAStatementSQL::_pclGetColumnNoError(int i) const {
  if (m_pTabColumns == nullptr || i < 0 || i >= m_nColumnCount) return nullptr;
  return &m_pTabColumns[i];
}

eNA_ITEMTYPE CNAStatementSQL::_eGetColumnType(int i) {
  CNAColumnSQL* pclColumn = pclGetNAColumnSQL(i);
  // NA_IT_EMPTY marks a column that could not be had; the error was already raised by the lookup.
  return pclColumn != nullptr ? pclColumn->eGetItemType() : NA_IT_EMPTY;
}

const wchar_t* CNAStatementSQL::_pszGetColumnName(int i) {
  CNAColumnSQL* pclColumn = pclGetNAColumnSQL(i);
  return pclColumn != nullptr ? pclColumn->pszGetName() : nullptr;
}

int CNAStatementSQL::bGetColumnName(CAny* pValue, int i, unsigned int) {
  const wchar_t* pszName = _pszGetColumnName(i);
  // On a failed lookup pValue is left untouched.
  if (pszName == nullptr) return 0;
  SetWideText(pValue, pszName, std::wcslen(pszName));
  return 1;
}

// Joins all names with CR LF, e.g. columns "id" and "name" give "id\r\nname". With no columns it
// returns 1 and leaves pValue untouched, and a failing name returns 0 before pValue is touched.
int CNAStatementSQL::bGetColumnList(CAny* pValue, unsigned int) {
  if (m_nColumnCount == 0) return 1;
  CXYStringConcat<wchar_t> clList(1024);
  for (int i = 0; i < m_nColumnCount; ++i) {
    const wchar_t* pszName = _pszGetColumnName(i);
    if (pszName == nullptr) return 0;
    if (i > 0) clList.Add(L"\r\n", 2);
    clList.Add(pszName, static_cast<int>(std::wcslen(pszName)));
  }
  // The concat records a failed add, so one check after the loop covers every Add.
  if (clList.bEchec()) {
    if (m_pclError != nullptr) m_pclError->pclGetLastXError()->SetErrorNoMemory();
    return 0;
  }
  pValue->DestroyContent();
  pValue->SetTypeWord(0);
  pValue->__SetType(VX_DSTRW, 0);
  pValue->SetValueByte(clList.pszGet(), clList.nGetLength() * sizeof(wchar_t));
  return 1;
}

// ---------------------------------------------------------------------------
// Values and rows

CNAConvertVariant* CNAStatementSQL::_pclGetValueHolder() {
  // Allocated once from the driver and cached. The AddRef pairs with the nRelease in the
  // destructor; a missing driver is reported as out of memory too.
  if (m_pclValue != nullptr) return m_pclValue;
  void* p = CNADriver::s_pclDriver != nullptr
                ? CNADriver::s_pclDriver->pclAllocVariant(m_pclError, m_pclConnection)
                : nullptr;
  if (p == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetLastXError()->SetErrorNoMemory();
    return nullptr;
  }
  m_pclValue = static_cast<CNAConvertVariant*>(p);
  m_pclValue->AddRef();
  return m_pclValue;
}

int CNAStatementSQL::_bGetValueAs(CAny* pValue, unsigned int nColumn, unsigned int nFlags,
                                  unsigned short nVXType) {
  CNAConvertVariant* pclHolder = _pclGetValueHolder();
  if (pclHolder == nullptr) return 0;
  // The holder is set to the wanted type before the fetch, so the fetch converts into it. The
  // holder is shared, so each call overwrites what the last one left.
  pclHolder->InitTypeVariantAny(nVXType, 0);
  if (!bGetValue(pclHolder, nColumn, nFlags)) return 0;
  return pclHolder->bGetValue(pValue);
}

int CNAStatementSQL::bGetValue(CAny* pValue, unsigned int nColumn, unsigned int nFlags) {
  return _bGetValueAs(pValue, nColumn, nFlags, VX_DSTRW);
}

int CNAStatementSQL::bGetBLOBValue(CAny* pValue, unsigned int nColumn, unsigned int nFlags) {
  return _bGetValueAs(pValue, nColumn, nFlags, VX_BIN);
}

int CNAStatementSQL::bGetRow(CXYStringConcat<wchar_t>* pclOut, const wchar_t* pszSeparator,
                             int nCount, unsigned int nFlags) {
  // With no current row this raises and returns before the output is cleared.
  if (m_bEndOfData) return _nRaise(kSiteRowAtEnd, kNAErrNoCurrentRecord);
  pclOut->Tronque(0);
  int nColumns = m_nColumnCount;
  // A positive nCount below the column count limits the row: with 5 columns, nCount 3 reads
  // columns 0 to 2, while nCount 0, a negative nCount or 8 reads all 5.
  if (nCount > 0 && nCount < nColumns) nColumns = nCount;
  CNAConvertVariant* pclHolder = _pclGetValueHolder();
  if (pclHolder == nullptr) return 0;
  pclHolder->InitTypeVariantAny(VX_DSTRW, 0);
  // Zero columns give success with an empty output, after the holder has been made ready.
  if (nColumns == 0) return 1;
  const bool bSeparator = pszSeparator != nullptr && *pszSeparator != L'\0';
  const int nSeparator = bSeparator ? static_cast<int>(std::wcslen(pszSeparator)) : 0;
  int bResult = 1;
  for (int i = 0; i < nColumns; ++i) {
    // The separator goes only between values; a null or empty one means the values are joined
    // directly.
    if (i > 0 && bSeparator) pclOut->Add(pszSeparator, nSeparator);
    bResult = bGetValue(pclHolder, static_cast<unsigned int>(i), nFlags);
    // A failed fetch stops the row and returns 0, but the text read so far stays in pclOut.
    if (!bResult) break;
    CAny clValue;
    // A NULL value, or one the holder cannot hand back, adds no text, but the separator before it
    // stays.
    if (pclHolder->bGetValue(&clValue)) AppendText(pclOut, clValue);
  }
  if (pclOut->bEchec()) {
    if (m_pclError != nullptr) m_pclError->pclGetLastXError()->SetErrorNoMemory();
    return 0;
  }
  return bResult;
}

int CNAStatementSQL::bGetRow(CAny* pValue, const wchar_t* pszSeparator, int nCount,
                             unsigned int nFlags) {
  CXYStringConcat<wchar_t> clRow(1024);
  const int bResult = bGetRow(&clRow, pszSeparator, nCount, nFlags);
  // The row text is stored even when reading failed, so pValue can hold a partial row; an empty
  // row passes L"" with length 0.
  SetWideText(pValue, clRow.nGetLength() > 0 ? clRow.pszGet() : L"", clRow.nGetLength());
  return bResult;
}

// ---------------------------------------------------------------------------
// Running

int CNAStatementSQL::bPrepareSQL(CTStringConcatAW*) { return 0; }
int CNAStatementSQL::bExecutePreparedQuery(NA_WRITEPARSEFLAGS) { return 0; }
int CNAStatementSQL::bGetAffected_rows(unsigned long long*) { return 0; }
int CNAStatementSQL::bFetch(unsigned int) { return 0; }
int CNAStatementSQL::bDataSeek(long long) { return 0; }
int CNAStatementSQL::bGetValue(CNAConvertVariant*, unsigned int, unsigned int) { return 0; }
int CNAStatementSQL::_bNoRowCells(const char* const** ppCells, const unsigned long** ppnLengths) {
  *ppCells = nullptr;
  *ppnLengths = nullptr;
  return _nRaise(kSiteNoRowCells, kNAErrNoCurrentRecord);
}
int CNAStatementSQL::_bExecuteDirect(const char*, const CTabValParser*, NA_WRITEPARSEFLAGS) {
  return 0;
}

int CNAStatementSQL::bExecuteDirect(const char* pszText, NA_WRITEPARSEFLAGS nFlags) {
  // Each direct run starts from a reset statement, dropping any open result first.
  if (!bReset()) return 0;
  return _bExecuteDirect(pszText, nullptr, nFlags);
}

int CNAStatementSQL::bExecuteBytes(const char* pszText, size_t nBytes, NA_WRITEPARSEFLAGS nFlags) {
  // A statement run again and again (a data access's add) stands reset
  // between its texts: nothing to close first.
  if (!_bHoldsNothing() && !bReset()) return 0;
  return _bExecuteBytes(pszText, nBytes, nFlags);
}

int CNAStatementSQL::bRunWrite(const char* pszText, size_t nBytes, unsigned long long* pnRows) {
  *pnRows = 0;
  // The affected-row count is asked for only when the run succeeded, and the statement is reset
  // either way; on any failure *pnRows ends at 0.
  const int bRan = bExecuteBytes(pszText, nBytes, 0);
  const int bCounted = bRan && bGetAffected_rows(pnRows);
  bReset();
  if (!bCounted) *pnRows = 0;
  return bCounted;
}

// The byte count is not used; the text is passed on as a NUL-terminated string.
int CNAStatementSQL::_bExecuteBytes(const char* pszText, size_t, NA_WRITEPARSEFLAGS nFlags) {
  return _bExecuteDirect(pszText, nullptr, nFlags);
}

int CNAStatementSQL::bExecuteDirect(const wchar_t* pszText, const CTabValParser* pclParser,
                                    NA_WRITEPARSEFLAGS nFlags) {
  // Without a parser, markers or text, the text runs unchanged. Otherwise it is rebuilt in the
  // connection's code page, or wide when there is no connection.
  if (!bReset()) return 0;
  const int nParameters = pclParser != nullptr ? pclParser->nGetMarqueurNbr() : 0;
  if (pclParser == nullptr || nParameters == 0 || pszText == nullptr)
    return _bExecuteDirect(pszText, pclParser, nFlags);
  const int nCodePage =
      m_pclConnection != nullptr ? m_pclConnection->nGetConnectionCodePage() : kCodePageWide;
  const int nLanguage = m_pclConnection != nullptr ? m_pclConnection->nGetLanguageCodePage() : -1;
  CTStringConcatAW clText(nCodePage, nLanguage);
  const int nTextLength = static_cast<int>(std::wcslen(pszText));
  // nEnd is where the last marker ended. For "a=? and b=?" (11 chars) with markers at 2 and 10,
  // each 1 long: "a=" is added, then the first value with nEnd 3, then " and b=", then the second
  // value with nEnd 11, then an empty tail.
  int nEnd = 0;
  for (int i = 0; i < nParameters; ++i) {
    CAny clValue;
    int nStart = 0, nLength = 0;
    if (!_bGetParameter(&clValue, &nStart, &nLength, pclParser, i)) return 0;
    // Positions come from the parser of this very text; a table that does
    // not fit it must not make us read outside it.
    if (nStart < nEnd || nLength < 0 || nStart > nTextLength || nLength > nTextLength - nStart)
      return _nRaise(kSiteNoError, kNAErrQueryFailed);
    clText.Add(pszText + nEnd, nStart - nEnd);
    nEnd = nStart + nLength;
    if (!_bAddParameter(&clText, static_cast<unsigned int>(i), &clValue)) return 0;
  }
  clText.Add(pszText + nEnd, nTextLength - nEnd);
  // One check after the loop covers every Add made to the text.
  if (clText.bEchec()) {
    if (m_pclError != nullptr) m_pclError->pclGetLastXError()->SetErrorNoMemory();
    return 0;
  }
  // This overload picks the wide or the byte path from the text's mode.
  return _bExecuteDirect(&clText, pclParser, nFlags);
}

int CNAStatementSQL::_bGetParameter(CAny* pValue, int* pnStart, int* pnLength,
                                    const CTabValParser* pclParser, int nIndex) {
  const _stTabValMarqueur* pstMarker =
      pclParser != nullptr ? pclParser->pstGetMarqueur(nIndex) : nullptr;
  // An index the parser has no marker for fails without raising.
  if (pstMarker == nullptr) return 0;
  *pnStart = pstMarker->nDebut;
  *pnLength = pstMarker->nLongueur;
  // A marker without a value (given by the server at run time) writes NULL.
  if (pstMarker->pclValeur != nullptr) *pValue = *pstMarker->pclValeur;
  // A value that does not name a file is passed back as it is.
  if ((pstMarker->dwFlags & kParamFile) == 0) return 1;
  // The marker's value is read as a path, with NULL giving an empty path, and is then replaced by
  // the file's contents, loaded as text only when both flag bits are set.
  CAny clPath(*pValue);
  CXYString<wchar_t> clText;
  if (!clPath.bIsNull()) clPath.__nFillString(clText, nullptr);
  CTString csPath(clText.pszGet() != nullptr ? clText.pszGet() : L"");
  clText.ReleaseDynStr();
  const int bBinary = (pstMarker->dwFlags & kParamFileText) == kParamFileText ? 0 : 1;
  return CNAVariant::gbLoadFile(pValue, csPath.pszGet(), m_pclError, bBinary);
}

// The connection turns the value into a literal in its own code page; the parameter index is not
// used.
int CNAStatementSQL::_bAddParameter(CTStringConcatAW* pclText, unsigned int, const CAny* pValue) {
  if (m_pclConnection == nullptr) return 0;
  CTStringConcatAW clLiteral(m_pclConnection->nGetConnectionCodePage(),
                             m_pclConnection->nGetLanguageCodePage());
  const int bResult =
      m_pclConnection->bConvertValueToString(m_pclError, &clLiteral, pValue, 0, 0, 0, 0);
  if (!bResult) return 0;
  // When the target is wide, or the two texts are in different modes, the literal goes in through
  // its wide form; only when both share the same byte mode are its bytes copied directly with that
  // mode.
  if (pclText->nGetMode() == kConcatModeWide || pclText->nGetMode() != clLiteral.nGetMode()) {
    const wchar_t* psz = clLiteral.pszGetW();
    pclText->Add(psz, static_cast<int>(std::wcslen(psz)));
  } else {
    pclText->Add(clLiteral.pszGetA(), static_cast<int>(clLiteral.nGetLength()),
                 static_cast<unsigned int>(clLiteral.nGetMode()));
  }
  return bResult;
}

int CNAStatementSQL::_bExecuteDirect(CTStringConcatAW* pclText, const CTabValParser* pclParser,
                                     NA_WRITEPARSEFLAGS nFlags) {
  if (pclText->nGetMode() == kConcatModeWide)
    return _bExecuteDirect(pclText->pszGetW(), pclParser, nFlags);
  return _bExecuteDirect(pclText->pszGetA(), pclParser, nFlags);
}

int CNAStatementSQL::_bExecuteDirect(const wchar_t* pszText, const CTabValParser* pclParser,
                                     NA_WRITEPARSEFLAGS nFlags) {
  // Needs a connection whose code page is not the wide one, since the text must become bytes
  // before it runs.
  if (m_pclConnection == nullptr) return 0;
  const int nCodePage = m_pclConnection->nGetConnectionCodePage();
  if (nCodePage == kCodePageWide) return 0;
  if (pszText == nullptr) return _bExecuteDirect(static_cast<const char*>(nullptr), pclParser, nFlags);
  const int nLength = static_cast<int>(std::wcslen(pszText));
  unsigned int nRefused = 0;
  // Every character must fit the code page before conversion; the refused character is reported,
  // or 0xFFFD when none was given back.
  if (!CNACommand::s_bTextFitsCodePage(pszText, nLength, nCodePage, &nRefused)) {
    CNACommand::s_RaiseTextOutsideCodePage(m_pclError, m_pclConnection,
                                           nRefused != 0 ? nRefused : 0xFFFD,
                                           kSiteTextOutsideCodePage);
    return 0;
  }
  CNACodePageCnvIN clText(pszText, nLength, nCodePage);
  const char* psz = clText.pszGetForDB();
  // A failed conversion is reported as out of memory, and a null result still runs as an empty
  // text.
  if (clText.bFailed()) {
    if (m_pclError != nullptr) m_pclError->pclGetLastXError()->SetErrorNoMemory();
    return 0;
  }
  return _bExecuteDirect(psz != nullptr ? psz : "", pclParser, nFlags);
}

int CNAStatementSQL::bGetRequestedValue(CAny* pValue, unsigned int nColumn,
                                        const wchar_t* pszText) {
  int bRow = 0;
  // Passes a callback that reads column nColumn as text; bRow is given for the row flag and is not
  // read afterwards.
  return bReadFirstRow(pszText, &bRow, [&] { return bGetValue(pValue, nColumn, 0); });
}

// ---------------------------------------------------------------------------
// Errors

int CNAStatementSQL::bGetStmtLastError(INAError** ppiError) {
  // Hands out the shared error object without taking a reference on it.
  if (ppiError != nullptr) *ppiError = m_pclError;
  return 1;
}

void CNAStatementSQL::ResetLastError() {
  if (m_pclError != nullptr) m_pclError->Reset();
}

int CNAStatementSQL::_bInitLastError(unsigned int nFile, unsigned int nSite) {
  // Without a connection there is no native error to fetch, and 0 is returned.
  if (m_pclConnection == nullptr) return 0;
  return m_pclConnection->bInitError(m_pclError, nFile, nSite);
}

void CNAStatementSQL::_InitExecuteError(unsigned int nFile, unsigned int nSite,
                                        const wchar_t* pszQuery, int, unsigned int) {
  // A failure that left no native error still must not pass for success.
  if (!_bInitLastError(nFile, nSite)) _nRaise(kSiteNoError, kNAErrQueryFailed);
  // -1 dumps the query with no limit but kDumpMaxChars.
  _DumpQueryInError(pszQuery, -1);
}

// Adds a header with the database, default database and user, each "" when unknown. The query is
// then cut to nChars when that is not negative, and to kDumpMaxChars, e.g. 10 of 50 characters
// when nChars is 10. Secrets are masked before it is added as a message with no formatting.
void CNAStatementSQL::_DumpQueryInError(const wchar_t* pszQuery, int nChars) {
  if (m_pclError == nullptr) return;
  const wchar_t* pszDataBase = nullptr;
  const wchar_t* pszDefault = nullptr;
  const wchar_t* pszUser = nullptr;
  if (m_pclConnection != nullptr) {
    pszDataBase = m_pclConnection->pszGetDataBase();
    pszDefault = m_pclConnection->pszGetDefaultDataBase();
    pszUser = m_pclConnection->pszGetUserName();
  }
  m_pclError->AddDebugMessage(kMsgDumpHeader, pszOrEmpty(pszDataBase), pszOrEmpty(pszDefault),
                              pszOrEmpty(pszUser));
  const wchar_t* psz = pszOrEmpty(pszQuery);
  size_t n = std::wcslen(psz);
  if (nChars >= 0 && static_cast<size_t>(nChars) < n) n = static_cast<size_t>(nChars);
  if (n > static_cast<size_t>(kDumpMaxChars)) n = kDumpMaxChars;
  CTString csQuery(psz, static_cast<int>(n));
  CTString csMasked;
  QueryDump_MaskSecrets(&csMasked, csQuery.pszGet());
  m_pclError->AddDebugMessageNoFormat(csMasked.pszGet());
}

// ---------------------------------------------------------------------------
// State

int CNAStatementSQL::bReset() {
  // The parse is closed first so its row table is dropped before the cells are cleared. Counts of
  // -1 mark them as unknown, and the end-of-data flag makes bGetRow raise until a new row is set.
  // A reset always returns 1.
  _bCloseParse();
  // No current row after a reset, whatever the back end's close did.
  _SetRowCells(nullptr, nullptr, 0);
  m_llRowCount = -1;
  m_llCurrentRow = -1;
  _KeepTabNAColumn();
  m_nColumnCount = 0;
  // Marks the serial just drawn by _KeepTabNAColumn as not yet used, so the next _SetColumnCount
  // keeps it.
  m_bShapeUnused = true;
  m_bEndOfData = 1;
  return 1;
}

int CNAStatementSQL::_bCloseParse() {
  m_bResultOpen = 0;
  // The back end's rows go with the result.
  _ClearRowTable();
  return 1;
}

int CNAStatementSQL::_bInitTabNAColumn() { return 0; }

void CNAStatementSQL::_SetColumnCount(int nCount) {
  // (After a reset, with no table since, the number it took is still new.)
  if (!m_bShapeUnused || m_pTabColumns != nullptr) _KeepTabNAColumn();
  // Clamps a negative count to 0 and bumps the result serial on every call, even when the shape
  // serial is kept.
  m_bShapeUnused = false;
  m_nColumnCount = nCount < 0 ? 0 : nCount;
  ++m_nResultSerial;
}

unsigned int CNAStatementSQL::s_nNextShapeSerial() {
  // Process-wide, so that two statements never share a shape by chance;
  // atomic, since a plan taken for another shape would write cells into the
  // wrong slots. 0 is skipped.
  static std::atomic<unsigned int> s_nLast{0};
  unsigned int n = s_nLast.fetch_add(1, std::memory_order_relaxed) + 1;
  // When the counter wraps to 0, the next value is taken instead, so the first number after a wrap
  // is 1.
  if (n == 0) n = s_nLast.fetch_add(1, std::memory_order_relaxed) + 1;
  return n;
}

// Only one table is kept: an older kept table is freed before the live one takes its place, along
// with its count and serial.
void CNAStatementSQL::_KeepTabNAColumn() {
  if (m_pTabColumns != nullptr) {
    delete[] m_pKeptColumns;
    m_pKeptColumns = m_pTabColumns;
    m_nKeptColumnCount = m_nColumnCount;
    m_nKeptShapeSerial = m_nShapeSerial;
    m_pTabColumns = nullptr;
  }
  // Until a table is made or taken again, the columns are no known shape.
  m_nShapeSerial = s_nNextShapeSerial();
}

int CNAStatementSQL::_bAdoptKeptTabNAColumn() {
  // Takes the kept table back only when the column count is the same and above 0; e.g. kept 4, new
  // result 4 is adopted, 5 returns 0 and a table must be allocated. Its old serial comes back, so
  // plans made for that shape still match.
  if (m_pKeptColumns == nullptr || m_nKeptColumnCount != m_nColumnCount || m_nColumnCount <= 0)
    return 0;
  _FreeTabNAColumn();
  m_pTabColumns = m_pKeptColumns;
  m_pKeptColumns = nullptr;
  m_nShapeSerial = m_nKeptShapeSerial;
  m_bShapeUnused = false;
  return 1;
}

// Discards both the live and the kept tables and draws a fresh serial. Zero columns succeed with
// no table, and a failed allocation is reported as out of memory.
int CNAStatementSQL::_bAllocTabNAColumn() {
  _FreeTabNAColumn();
  delete[] m_pKeptColumns;
  m_pKeptColumns = nullptr;
  m_nShapeSerial = s_nNextShapeSerial();
  m_bShapeUnused = false;
  if (m_nColumnCount == 0) return 1;
  m_pTabColumns = new (std::nothrow) CNAColumnSQL[static_cast<unsigned int>(m_nColumnCount)];
  if (m_pTabColumns == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return 1;
}

CNAColumnSQL* CNAStatementSQL::_pclGetColumnForFill(int i) {
  // Same bounds as _pclGetColumnNoError; the caller fills the column through this pointer.
  if (m_pTabColumns == nullptr || i < 0 || i >= m_nColumnCount) return nullptr;
  return &m_pTabColumns[i];
}

void CNAStatementSQL::_FreeTabNAColumn() {
  delete[] m_pTabColumns;
  m_pTabColumns = nullptr;
}

void CNAStatementSQL::SetStreamMode(int) {}
