// The MariaDB statement: running a text, result sets, fetching, seeking,
// cells into value holders, the column table and the execution errors.
#include "mariadb/mysql_statement.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/user_errors.h"
#include "driver/function_loader.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/code_page_converters.h"
#include "items/convert_variant.h"
#include "items/decimal_slot.h"
#include "items/item_description.h"
#include "items/slot_writer.h"
#include "mariadb/client_call_guard.h"
#include "mariadb/mysql_connection.h"

namespace {

// Sites of this file's debug lines: one per guarded call or failure.
constexpr int kSiteRealQuery = 1;
constexpr int kSiteQueryRefused = 2;
constexpr int kSiteStoreResult = 3;
constexpr int kSiteUseResult = 4;
constexpr int kSiteNextResult = 5;
constexpr int kSiteFetchRow = 6;
constexpr int kSiteAffectedRows = 9;
constexpr int kSiteInsertId = 28;
constexpr int kSiteFreeResult = 10;
constexpr int kSiteFetchFields = 11;
constexpr int kSiteNoConnection = 12;
constexpr int kSiteNoCurrentRow = 13;
constexpr int kSiteColumnNegative = 14;
constexpr int kSiteColumnPastCount = 15;
constexpr int kSiteSeekRefused = 16;
constexpr int kSiteFieldLayout = 17;
constexpr int kSitePacketLimit = 18;
constexpr int kSiteStoreError = 22;  // a result read at once gave no result and an error
constexpr int kSiteUseError = 24;    // mysql_use_result likewise
constexpr int kSiteDrainError = 25;  // a later statement of the text failed
constexpr int kSiteFetchError = 26;  // a row could not be read
constexpr int kSiteRowsMemory = 27;  // no memory for the rows of a result read at once

// The debug text of a query larger than the server's packet limit.
constexpr unsigned int kMsgPacketTooLarge = 3221;

// Native errors of a query that was too large for the server (besides a
// connection it dropped for that reason: bIsLinkLostCode).
constexpr unsigned int kErNetPacketTooLarge = 1153;
constexpr unsigned int kCrNetPacketTooLarge = 2020;

// Client column types.
enum : int {
  kTypeDecimal = 0,
  kTypeTiny = 1,
  kTypeShort = 2,
  kTypeLong = 3,
  kTypeFloat = 4,
  kTypeDouble = 5,
  kTypeNull = 6,
  kTypeTimestamp = 7,
  kTypeLongLong = 8,
  kTypeInt24 = 9,
  kTypeDate = 10,
  kTypeTime = 11,
  kTypeDateTime = 12,
  kTypeYear = 13,
  kTypeNewDate = 14,
  kTypeBit = 16,
  kTypeNewDecimal = 246,
  kTypeEnum = 247,
  kTypeSet = 248,
  kTypeTinyBlob = 249,
  kTypeMediumBlob = 250,
  kTypeLongBlob = 251,
  kTypeBlob = 252,
};

// The field records of the client library, by version. Connector/C (3.x,
// with the current interface) and MySQL clients from 5.1 on: 84 bytes on
// i386; 4.1 and 5.0: the same without the extension (80); 4.0: 40; older: 32.
struct stField41 {
  char* name;
  char* org_name;
  char* table;
  char* org_table;
  char* db;
  char* catalog;
  char* def;
  unsigned long length;
  unsigned long max_length;
  unsigned int name_length;
  unsigned int org_name_length;
  unsigned int table_length;
  unsigned int org_table_length;
  unsigned int db_length;
  unsigned int catalog_length;
  unsigned int def_length;
  unsigned int flags;
  unsigned int decimals;
  unsigned int charsetnr;
  int type;
  void* extension;
};
struct stField40 {
  char* name;
  char* table;
  char* org_table;
  char* db;
  char* def;
  unsigned long length;
  unsigned long max_length;
  unsigned int flags;
  unsigned int decimals;
  int type;
};
struct stField323 {
  char* name;
  char* table;
  char* def;
  int type;
  unsigned int length;
  unsigned int max_length;
  unsigned int flags;
  unsigned int decimals;
};
#if defined(__i386__)
static_assert(sizeof(stField41) == 84, "Connector/C's MYSQL_FIELD is 84 bytes on i386");
static_assert(offsetof(stField41, extension) == 80, "4.1/5.0 records end before the extension");
static_assert(sizeof(stField40) == 40, "MySQL 4.0's MYSQL_FIELD is 40 bytes on i386");
static_assert(sizeof(stField323) == 32, "MySQL 3.23's MYSQL_FIELD is 32 bytes on i386");
#endif

// One field as the statement reads it, whatever the layout.
struct stFieldFacts {
  const char* pszName = nullptr;
  unsigned int nNameLength = 0;
  const char* pszTable = nullptr;
  unsigned int nTableLength = 0;
  const char* pszNameInTable = nullptr;
  unsigned int nNameInTableLength = 0;
  long long llLength = 0;
  unsigned int dwFlags = 0;
  int nDecimals = 0;
  int nCharset = 0;
  int nType = 0;
};

unsigned int nLength(const char* psz) {
  return psz != nullptr ? static_cast<unsigned int>(std::strlen(psz)) : 0;
}

// A member of a field record at its offset (the record is the client
// library's, of its own type: read by bytes, not through a pointer of ours).
template <class T>
T FieldMember(const unsigned char* pRecord, size_t nOffset) {
  T t;
  std::memcpy(&t, pRecord + nOffset, sizeof t);
  return t;
}

void ReadField(const unsigned char* pRecord, int nRecordSize, stFieldFacts* pst) {
  if (nRecordSize >= static_cast<int>(offsetof(stField41, extension))) {
    // Member by member: every result is described again with each of its
    // fields (a write's RETURNING row among them), and most of the record
    // is nothing the column reads.
    const auto Text = [pRecord](size_t nOffset) { return FieldMember<char*>(pRecord, nOffset); };
    const auto Number = [pRecord](size_t nOffset) {
      return FieldMember<unsigned int>(pRecord, nOffset);
    };
    pst->pszName = Text(offsetof(stField41, name));
    pst->nNameLength = pst->pszName != nullptr ? Number(offsetof(stField41, name_length)) : 0;
    pst->pszTable = Text(offsetof(stField41, org_table));
    pst->nTableLength =
        pst->pszTable != nullptr ? Number(offsetof(stField41, org_table_length)) : 0;
    pst->pszNameInTable = Text(offsetof(stField41, org_name));
    pst->nNameInTableLength =
        pst->pszNameInTable != nullptr ? Number(offsetof(stField41, org_name_length)) : 0;
    const auto nDeclared = FieldMember<unsigned long>(pRecord, offsetof(stField41, length));
    pst->llLength = static_cast<long long>(
        nDeclared != 0 ? nDeclared
                       : FieldMember<unsigned long>(pRecord, offsetof(stField41, max_length)));
    pst->dwFlags = Number(offsetof(stField41, flags));
    pst->nDecimals = static_cast<int>(Number(offsetof(stField41, decimals)));
    pst->nCharset = static_cast<int>(Number(offsetof(stField41, charsetnr)));
    pst->nType = FieldMember<int>(pRecord, offsetof(stField41, type));
  } else if (nRecordSize == static_cast<int>(sizeof(stField40))) {
    stField40 f;
    std::memcpy(&f, pRecord, sizeof f);
    pst->pszName = f.name;
    pst->nNameLength = nLength(f.name);
    pst->pszTable = f.org_table;
    pst->nTableLength = nLength(f.org_table);
    pst->llLength = static_cast<long long>(f.length != 0 ? f.length : f.max_length);
    pst->dwFlags = f.flags;
    pst->nDecimals = static_cast<int>(f.decimals);
    pst->nType = f.type;
  } else {
    stField323 f;
    std::memcpy(&f, pRecord, sizeof f);
    pst->pszName = f.name;
    pst->nNameLength = nLength(f.name);
    pst->pszTable = f.table;
    pst->nTableLength = nLength(f.table);
    pst->llLength = static_cast<long long>(f.length != 0 ? f.length : f.max_length);
    pst->dwFlags = f.flags;
    pst->nDecimals = static_cast<int>(f.decimals);
    pst->nType = f.type;
  }
}

// The key of a column table: the connection's code page and the number of
// columns, then per field its numeric facts (kFactBytes) followed by the
// bytes of its three names. What a column is made from is all there (with
// the few facts beside them in the record that one text's results share):
// two results of one text differ only where the table changed. Only 4.1
// records are keyed: older ones describe every result anew.
struct stKeyHead {
  int nCodePage;
  int nColumns;
};

// A 4.1 record keeps its numeric facts side by side, from the declared
// length to the type: they are compared as words where they stand (every
// result is described again, a write's RETURNING row among them), the
// largest length counted only where no length is declared (it is the
// column's length then; else it differs from one result to the next).
constexpr size_t kFactsFrom = offsetof(stField41, length);
constexpr size_t kFactBytes = offsetof(stField41, extension) - kFactsFrom;
static_assert(kFactBytes % sizeof(unsigned int) == 0, "the facts are whole words");
static_assert(offsetof(stField41, max_length) == kFactsFrom + sizeof(unsigned long),
              "the largest length follows the declared one");

// The facts of a record as the key holds them, into aby.
void RecordFacts(const unsigned char* pRecord, unsigned char (&aby)[kFactBytes]) {
  std::memcpy(aby, pRecord + kFactsFrom, kFactBytes);
  if (FieldMember<unsigned long>(pRecord, offsetof(stField41, length)) != 0)
    std::memset(aby + sizeof(unsigned long), 0, sizeof(unsigned long));
}

// A name of a record: its text and length; false when the text is missing
// while its length is not (such a record is not keyed).
bool bRecordName(const unsigned char* pRecord, size_t nText, size_t nLengthAt, const char** ppsz,
                 unsigned int* pn) {
  *ppsz = FieldMember<char*>(pRecord, nText);
  *pn = FieldMember<unsigned int>(pRecord, nLengthAt);
  if (*ppsz == nullptr && *pn != 0) return false;
  return true;
}

constexpr size_t kNameAt[3][2] = {
    {offsetof(stField41, name), offsetof(stField41, name_length)},
    {offsetof(stField41, org_table), offsetof(stField41, org_table_length)},
    {offsetof(stField41, org_name), offsetof(stField41, org_name_length)},
};

// Whether the n bytes at p are q's: names are short, compared in place a
// word at a time (no call into the C library per name), the last word
// taken where it ends (it overlaps the one before; no byte loop), a name
// of one to three bytes by its first, middle and last byte. Inline in the
// match: a call per name costs as much as the compare.
[[gnu::always_inline]] inline bool bSameName(const char* p, const char* q, unsigned int n) {
  constexpr unsigned int kWord = sizeof(unsigned int);
  if (n >= kWord) {
    unsigned int a = 0;
    unsigned int b = 0;
    std::memcpy(&a, p + n - kWord, kWord);
    std::memcpy(&b, q + n - kWord, kWord);
    unsigned int nDiffer = a ^ b;
    for (unsigned int i = 0; i + kWord < n; i += kWord) {
      std::memcpy(&a, p + i, kWord);
      std::memcpy(&b, q + i, kWord);
      nDiffer |= a ^ b;
    }
    return nDiffer == 0;
  }
  if (n == 0) return true;
  const unsigned int nMiddle = n / 2;
  return ((p[0] ^ q[0]) | (p[nMiddle] ^ q[nMiddle]) | (p[n - 1] ^ q[n - 1])) == 0;
}

// Whether a 4.1 record's facts (at pFacts, where the record holds them)
// are the key's (at pKept, as RecordFacts wrote them), as far as they make
// the column: the lengths, the lengths of the three names the key holds,
// the flags, decimals, character set and type. The lengths of the alias
// table, schema, catalogue and default are in the key but make nothing of
// the column: they are not compared (a RETURNING row's fields are matched
// every add). The
// words are xored where both stand and the differences joined in one
// expression (no branch per word). The largest length counts only where no
// length is declared: RecordFacts keeps 0 for it otherwise, and a result's
// own largest length is its rows'.
template <class T>
T FactAt(const void* pFacts, size_t nOffset) {
  T t;
  std::memcpy(&t, static_cast<const unsigned char*>(pFacts) + (nOffset - kFactsFrom), sizeof t);
  return t;
}

bool bSameFacts(const unsigned char* pFacts, const char* pKept) {
  using Length = unsigned long;
  const auto Differ = [&](size_t nOffset) {
    return FactAt<unsigned int>(pFacts, nOffset) ^ FactAt<unsigned int>(pKept, nOffset);
  };
  const Length nDeclared = FactAt<Length>(pFacts, offsetof(stField41, length));
  const Length nLargestMask = nDeclared != 0 ? 0ul : ~0ul;
  const Length nLengths =
      (nDeclared ^ FactAt<Length>(pKept, offsetof(stField41, length))) |
      ((FactAt<Length>(pFacts, offsetof(stField41, max_length)) ^
        FactAt<Length>(pKept, offsetof(stField41, max_length))) &
       nLargestMask);
  const unsigned int nDiffer =
      Differ(offsetof(stField41, name_length)) | Differ(offsetof(stField41, org_name_length)) |
      Differ(offsetof(stField41, org_table_length)) | Differ(offsetof(stField41, flags)) |
      Differ(offsetof(stField41, decimals)) | Differ(offsetof(stField41, charsetnr)) |
      Differ(offsetof(stField41, type));
  return (nLengths | nDiffer) == 0;
}

// Whether the n bytes of a record's name at nText are those at pAt.
// REQUIRES: n bytes at pAt.
template <size_t nText>
bool bSameRecordName(const unsigned char* pRecord, const char* pAt, unsigned int n) {
  if (n == 0) return true;
  const char* psz = FieldMember<const char*>(pRecord, nText);
  return psz != nullptr && bSameName(pAt, psz, n);
}

bool bIsBlobType(int nType) { return nType >= kTypeTinyBlob && nType <= kTypeBlob; }

bool bIsTemporalType(int nType) {
  return nType == kTypeTimestamp || nType == kTypeTime || nType == kTypeDateTime;
}

// Digits of a second's fraction that the record keeps (milliseconds).
constexpr int kMaxFractionDigits = 3;

using kqmariadb::bGuarded;

}  // namespace

// A guarded client call at a site: true when it ran; false with 37 or 23
// reported on the statement's error.
#define KQ_STMT_GUARDED(nSite, ...)                                           \
  ([&]() -> bool {                                                             \
    std::optional<CTString> csStandBy;                                         \
    bool bStandBy = false;                                                     \
    bool bFault = false;                                                       \
    if (bGuarded([&]() { __VA_ARGS__; }, &csStandBy, &bStandBy, &bFault))      \
      return true;                                                             \
    _nReportFault(nSite, bStandBy ? &*csStandBy : nullptr);                     \
    return false;                                                              \
  }())

CMySQLStatementSQL::CMySQLStatementSQL(CMySQLConnection* pclConnection, CNAError* pclError)
    : CNAStatementSQL(pclConnection, pclError) {}

CMySQLStatementSQL::~CMySQLStatementSQL() { _bCloseParse(); }

CMySQLStatementSQL* CMySQLStatementSQL::s_pclAllocStatementSQL(
    CNAConnectionDescription* pclConnection, CNAError* pclError) {
  auto* pclMySQL = dynamic_cast<CMySQLConnection*>(pclConnection);
  if (pclMySQL == nullptr) return nullptr;
  return new (std::nothrow) CMySQLStatementSQL(pclMySQL, pclError);
}

CMySQLConnection* CMySQLStatementSQL::pclGetMySQLConnection() const {
  return static_cast<CMySQLConnection*>(pclGetConnection());
}

int CMySQLStatementSQL::_nReportFault(int nSite, const CTString* pStandByName) {
  CNAError* pclError = pclGetError();
  if (pclError == nullptr && CNADriver::s_pclDriver != nullptr)
    pclError = CNADriver::s_pclDriver->pclGetCurrentError();
  if (pStandByName != nullptr)
    return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kFile, nSite, pclGetConnection(),
                              nullptr, nullptr, kNAErrMissingFunction, pStandByName->pszGet());
  CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kFile, nSite, pclGetConnection(), nullptr,
                     nullptr, kNAErrClientFault, L"MariaDB");
  if (pclError != nullptr && CNADriver::s_pclDriver != nullptr)
    CNADriver::s_pclDriver->OnFatalErrorAddDebugMessage(pclError, pclGetConnection());
  return 0;
}

void CMySQLStatementSQL::_TakeLastError(int nSite) {
  CMySQLConnection* pclConnection = pclGetMySQLConnection();
  unsigned int nNative = 0;
  pclConnection->bGetLastError(&nNative);
  if (!_bInitLastError(kFile, static_cast<unsigned int>(nSite)))
    CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, nSite, pclConnection, nullptr,
                       nullptr, kNAErrQueryFailed);
  if (bIsLinkLostCode(nNative)) {
    // The server is gone, and any transaction it ran with it: end ours as
    // aborted (nothing reconnects under it), then close the handle.
    const wchar_t* pszMessage =
        pclGetError() != nullptr ? pclGetError()->pszGetSystemErrorMessage() : nullptr;
    pclConnection->_AbortTransaction(nNative, pszMessage);
    pclConnection->bClose(nullptr);
  } else {
    // A write or a locking read the server stopped may have rolled the
    // transaction back, a statement that commits implicitly ended it: the
    // later statements must not run as if it went on.
    pclConnection->_NoteTransactionAfterError(
        nNative, pclGetError() != nullptr ? pclGetError()->pszGetSystemErrorMessage() : nullptr);
  }
}

// ---------------------------------------------------------------------------
// Running

int CMySQLStatementSQL::_bExecuteDirect(const char* pszText, const CTabValParser*,
                                        NA_WRITEPARSEFLAGS nFlags) {
  const char* psz = pszText != nullptr ? pszText : "";
  return _bExecuteBytes(psz, std::strlen(psz), nFlags);
}

int CMySQLStatementSQL::_bExecuteBytes(const char* pszText, size_t nTextBytes,
                                       NA_WRITEPARSEFLAGS) {
  if (!_bSendText(pszText, nTextBytes)) return 0;
  const int bOpened = m_bStoreMode ? _bGetStoreResult() : _bGetUseResult();
  if (!bOpened) return 0;
  if (nGetColumnCount() > 0 && !_bInitTabNAColumn()) return 0;
  return 1;
}

int CMySQLStatementSQL::bRunWrite(const char* pszText, size_t nBytes, unsigned long long* pnRows) {
  *pnRows = 0;
  // The write statement stands reset between writes: reset only when it
  // holds something.
  if (!_bHoldsNothing()) bReset();
  int bRan = _bSendText(pszText, nBytes);
  // Only a text that gave nothing but its count leaves nothing to reset.
  bool bHeld = true;
  if (bRan) {
    // A write gives no result set: the client library then answers no
    // result at once, and nothing is stored, described or cleared. A text
    // that gives rows after all is read as any text is.
    MYSQL_RES* pResult = nullptr;
    bRan = KQ_STMT_GUARDED(kSiteStoreResult,
                           pResult = __mysql_use_result(pclGetMySQLConnection()->pGetHandle()));
    if (bRan) {
      int bMore = 0;
      if (pResult != nullptr) {
        bRan = _bStoreRows(pResult);
      } else {
        bRan = _bAfterSetWithoutRows(&bMore);
        bHeld = !bRan || bMore;
        if (bRan && bMore) bRan = _bGetStoreResult();
      }
      if (bRan && nGetColumnCount() > 0) bRan = _bInitTabNAColumn();
    }
  }
  const int bCounted = bRan && bGetAffected_rows(pnRows);
  // Read before the reset and before any other statement on the handle,
  // which would set it anew.
  m_nInsertId = 0;
  if (bCounted) {
    unsigned long long nId = 0;
    if (KQ_STMT_GUARDED(kSiteInsertId, nId = __mysql_insert_id(pclGetMySQLConnection()->pGetHandle())))
      m_nInsertId = nId;
  }
  if (bHeld) bReset();
  if (!bCounted) *pnRows = 0;
  return bCounted;
}

bool CMySQLStatementSQL::_bHoldsNothing() const {
  return m_pResult == nullptr && m_bUseResultOpen == 0 && m_bRowsKept == 0 &&
         m_bMoreResults == 0 && _bStandsReset() && m_clRows.bIsBare();
}

int CMySQLStatementSQL::_bSendText(const char* pszText, size_t nTextBytes) {
  CMySQLConnection* pclConnection = pclGetMySQLConnection();
  if (pclConnection == nullptr)
    return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteNoConnection, nullptr,
                              nullptr, nullptr, kNAErrConnectionIncomplete);
  if (!pclConnection->bIsOpen() && !pclConnection->bOpen(pclGetError())) return 0;
  MYSQL* pMySQL = pclConnection->pGetHandle();
  m_bAffectedKept = 0;
  const char* psz = pszText != nullptr ? pszText : "";
  const unsigned long nBytes = pszText != nullptr ? static_cast<unsigned long>(nTextBytes) : 0ul;
  int nResult = 0;
  if (!KQ_STMT_GUARDED(kSiteRealQuery, nResult = __mysql_real_query(pMySQL, psz, nBytes)))
    return 0;
  if (nResult != 0) {
    // The dump needs only the start of the text: a text of many megabytes
    // is not converted whole.
    const int nDumpBytes =
        nBytes > static_cast<unsigned long>(kDumpMaxChars) * 4 ? kDumpMaxChars * 4
                                                               : static_cast<int>(nBytes);
    CNACodePageCnvOUTPtr clStart(psz, nDumpBytes, pclConnection->nGetConnectionCodePage());
    _InitExecuteError(kFile, kSiteQueryRefused, clStart.pszGetForZB(),
                      nBytes > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int>(nBytes), 0);
    return 0;
  }
  // A SET of the session's lock wait reaches the connection's lock session.
  pclConnection->NoteSessionText(psz, nBytes);
  pclConnection->_NoteTransactionAfterStatement();
  return 1;
}

int CMySQLStatementSQL::_bGetStoreResult() {
  MYSQL* pMySQL = pclGetMySQLConnection()->pGetHandle();
  for (;;) {
    MYSQL_RES* pResult = nullptr;
    if (!KQ_STMT_GUARDED(kSiteStoreResult, pResult = __mysql_use_result(pMySQL))) return 0;
    if (pResult != nullptr) return _bStoreRows(pResult);
    int bMore = 0;
    if (!_bAfterSetWithoutRows(&bMore)) return 0;
    if (!bMore) {
      // No result set: a statement that gives no rows.
      _SetRowCount(0);
      _SetColumnCount(0);
      return 1;
    }
  }
}

int CMySQLStatementSQL::_bAfterSetWithoutRows(int* pbMore) {
  *pbMore = 0;
  MYSQL* pMySQL = pclGetMySQLConnection()->pGetHandle();
  unsigned int nError = 0;
  if (!KQ_STMT_GUARDED(kSiteStoreResult, nError = __mysql_errno(pMySQL))) return 0;
  if (nError != 0) {
    _TakeLastError(kSiteStoreError);
    return 0;
  }
  _KeepAffectedRows();
  if (!pclGetMySQLConnection()->bMultipleRecordsetEnabled()) return 1;
  int nNext = -1;
  if (!KQ_STMT_GUARDED(kSiteNextResult, nNext = __mysql_next_result(pMySQL))) return 0;
  if (nNext > 0) {
    _TakeLastError(kSiteDrainError);
    return 0;
  }
  *pbMore = nNext == 0;
  return 1;
}

int CMySQLStatementSQL::_bStoreRows(MYSQL_RES* pResult) {
  MYSQL* pMySQL = pclGetMySQLConnection()->pGetHandle();
  const int bMulti = pclGetMySQLConnection()->bMultipleRecordsetEnabled();
  // The rows are read off at once into the statement's own block
  // (CMySQLResultRows), as mysql_store_result would into blocks of its
  // own taken and freed per result: the result keeps only its field
  // records.
  m_pResult = pResult;
  unsigned int nFields = 0;
  if (!KQ_STMT_GUARDED(kSiteStoreResult, nFields = __mysql_num_fields(pResult))) return 0;
  // (Until every row is read the connection serves nothing else: a
  // close on the way reads the rest off.)
  m_bUseResultOpen = 1;
  // The block is about to be cleared: nothing may read the rows of a
  // result before this one through the row table, whatever happens below.
  _ClearRowTable();
  int bMemory = m_clRows.bClear(nFields);
  bool bLengths = true;
  MYSQL_ROW pRow = nullptr;
  if (!KQ_STMT_GUARDED(kSiteFetchRow, while (bMemory && bLengths &&
                                             (pRow = __mysql_fetch_row(pResult)) != nullptr) {
        const unsigned long* pnLengths = __mysql_fetch_lengths(pResult);
        // (A row without its lengths is the library's fault.)
        bLengths = pnLengths != nullptr;
        if (bLengths) bMemory = m_clRows.bAppend(pRow, pnLengths);
      }))
    return 0;
  if (!bMemory || !bLengths) {
    // The rest read off and the result freed now, as the sets after it:
    // the connection serves the next statement whatever this one does.
    m_pResult = nullptr;
    m_bUseResultOpen = 0;
    m_clRows.bClear(0);
    KQ_STMT_GUARDED(kSiteFreeResult, while (__mysql_fetch_row(pResult) != nullptr) {
    } __mysql_free_result(pResult));
    if (bMulti) _bDrainMoreResults(0);
    if (!bLengths) return _nReportFault(kSiteFetchRow, nullptr);
    CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteRowsMemory,
                       pclGetConnection(), nullptr, nullptr, kNAErrOutOfMemory);
    return 0;
  }
  m_bUseResultOpen = 0;
  unsigned int nError = 0;
  if (!KQ_STMT_GUARDED(kSiteStoreResult, nError = __mysql_errno(pMySQL))) return 0;
  if (nError != 0) {
    // The rows broke off (the connection lost, the server's error):
    // as mysql_store_result, no result. (The result no longer refers
    // to the handle, which the error may close.)
    m_pResult = nullptr;
    m_clRows.bClear(0);
    KQ_STMT_GUARDED(kSiteFreeResult, __mysql_free_result(pResult));
    _TakeLastError(kSiteStoreError);
    return 0;
  }
  m_bRowsKept = 1;
  // The rows stay where they are until the close: bFetchNext reads them in
  // place.
  _SetRowTable(m_clRows.pbyGetBlock(), m_clRows.pnGetRowStarts(),
               static_cast<int>(m_clRows.llGetCount()), CMySQLResultRows::nGetLengthsAt(),
               m_clRows.nGetCellsAt());
  // (As mysql_store_result tells them: the rows read. The handle, whose
  // rows were streamed, tells none.)
  m_nAffectedRows = static_cast<unsigned long long>(m_clRows.llGetCount());
  m_bAffectedKept = 1;
  _SetRowCount(m_clRows.llGetCount());
  _SetColumnCount(static_cast<int>(nFields));
  _SetResultOpen(1);
  // The sets after the first one with rows are read and freed; a
  // statement among them that failed fails the text. (The handle read
  // the rows just now: it is open.)
  if (!bMulti) return 1;
  m_bMoreResults = 0;
  return _bDrainOpenHandle(pMySQL, 1);
}

int CMySQLStatementSQL::_bGetUseResult() {
  MYSQL* pMySQL = pclGetMySQLConnection()->pGetHandle();
  MYSQL_RES* pResult = nullptr;
  if (!KQ_STMT_GUARDED(kSiteUseResult, pResult = __mysql_use_result(pMySQL))) return 0;
  m_bMoreResults = pclGetMySQLConnection()->bMultipleRecordsetEnabled();
  if (pResult != nullptr) {
    m_pResult = pResult;
    unsigned int nFields = 0;
    if (!KQ_STMT_GUARDED(kSiteUseResult, nFields = __mysql_num_fields(pResult))) return 0;
    m_bUseResultOpen = 1;
    _SetResultOpen(1);
    _SetRowCount(-1);  // not counted until the last row was read
    _SetColumnCount(static_cast<int>(nFields));
    return 1;
  }
  unsigned int nError = 0;
  if (!KQ_STMT_GUARDED(kSiteUseResult, nError = __mysql_errno(pMySQL))) return 0;
  if (nError != 0) {
    _TakeLastError(kSiteUseError);
    return 0;
  }
  _KeepAffectedRows();
  _SetRowCount(0);
  _SetColumnCount(0);
  // Nothing to stream: what follows in the text is read now.
  return !m_bMoreResults || _bDrainMoreResults(1);
}

int CMySQLStatementSQL::_bDrainMoreResults(int bReport) {
  m_bMoreResults = 0;
  CMySQLConnection* pclConnection = pclGetMySQLConnection();
  if (!pclConnection->bIsOpen() || !pclConnection->bMultipleRecordsetEnabled()) return 1;
  return _bDrainOpenHandle(pclConnection->pGetHandle(), bReport);
}

int CMySQLStatementSQL::_bDrainOpenHandle(MYSQL* pMySQL, int bReport) {
  for (;;) {
    int nNext = -1;
    if (!KQ_STMT_GUARDED(kSiteNextResult, nNext = __mysql_next_result(pMySQL))) return 0;
    if (nNext < 0) return 1;
    if (nNext > 0) {
      if (bReport) _TakeLastError(kSiteDrainError);
      return 0;
    }
    MYSQL_RES* pResult = nullptr;
    unsigned int nError = 0;
    if (!KQ_STMT_GUARDED(kSiteStoreResult, pResult = __mysql_store_result(pMySQL);
                         if (pResult != nullptr) __mysql_free_result(pResult);
                         else nError = __mysql_errno(pMySQL)))
      return 0;
    if (nError != 0) {
      if (bReport) _TakeLastError(kSiteDrainError);
      return 0;
    }
  }
}

int CMySQLStatementSQL::_bCloseParse() {
  if (m_pResult != nullptr) {
    MYSQL_RES* pResult = m_pResult;
    m_pResult = nullptr;
    // The rows a stream still holds are read off: the connection serves no
    // other statement before.
    const int bReadOff = m_bUseResultOpen;
    KQ_STMT_GUARDED(kSiteFreeResult, {
      if (bReadOff)
        while (__mysql_fetch_row(pResult) != nullptr) {
        }
      __mysql_free_result(pResult);
    });
  }
  m_bUseResultOpen = 0;
  m_bRowsKept = 0;
  // The rows go; a block larger than the one kept goes with them (the row
  // table that points into it first).
  if (!m_clRows.bIsBare()) {
    _ClearRowTable();
    m_clRows.Empty();
  }
  _SetRowCells(nullptr, nullptr, 0);
  if (m_bMoreResults) _bDrainMoreResults(0);
  return CNAStatementSQL::_bCloseParse();
}

void CMySQLStatementSQL::_KeepAffectedRows() {
  unsigned long long n = 0;
  if (KQ_STMT_GUARDED(kSiteAffectedRows,
                      n = __mysql_affected_rows(pclGetMySQLConnection()->pGetHandle()))) {
    m_nAffectedRows = n;
    m_bAffectedKept = 1;
  }
}

int CMySQLStatementSQL::bGetAffected_rows(unsigned long long* pnRows) {
  CMySQLConnection* pclConnection = pclGetMySQLConnection();
  if (pnRows != nullptr) *pnRows = 0;
  // mysql_next_result, asked after a statement without rows, resets the
  // handle's count: the one kept then is the statement's.
  if (m_bAffectedKept) {
    if (pnRows != nullptr) *pnRows = m_nAffectedRows;
    return 1;
  }
  if (pclConnection == nullptr || pclConnection->pGetHandle() == nullptr) return 0;
  unsigned long long n = 0;
  if (!KQ_STMT_GUARDED(kSiteAffectedRows, n = __mysql_affected_rows(pclConnection->pGetHandle())))
    return 0;
  if (pnRows != nullptr) *pnRows = n;
  return 1;
}

// ---------------------------------------------------------------------------
// Rows

// (Inline in _bFetch, its one caller: every row of a result but a row read
// at once, which bFetch takes itself, comes here.)
[[gnu::always_inline]] inline MYSQL_ROW CMySQLStatementSQL::__pFetchRow() {
  m_bFetchFault = 0;
  if (m_bRowsKept) {
    // (bFetch took every row left; the caller counts the row.)
    _SetRowCells(nullptr, nullptr, 0);
    return nullptr;
  }
  MYSQL_ROW pRow = nullptr;
  unsigned long* pnLengths = nullptr;
  if (!KQ_STMT_GUARDED(kSiteFetchRow, pRow = __mysql_fetch_row(m_pResult);
                       if (pRow != nullptr) pnLengths = __mysql_fetch_lengths(m_pResult))) {
    m_bFetchFault = 1;
    pRow = nullptr;
  }
  if (pRow != nullptr && pnLengths == nullptr) {
    // A row without its lengths is no row to read: a fault of the library.
    m_bFetchFault = 1;
    _nReportFault(kSiteFetchRow, nullptr);
    pRow = nullptr;
  }
  if (pRow != nullptr) {
    _SetRowCells(pRow, pnLengths, -1);
  } else {
    _SetRowCells(nullptr, nullptr, 0);
  }
  return pRow;
}

// (Out of line: bFetch's own step stays without its frame.)
[[gnu::noinline]] int CMySQLStatementSQL::_bFetch() {
  if (m_pResult == nullptr) {
    // No result set (a statement without rows, or none run): nothing to read.
    _SetRowCells(nullptr, nullptr, 0);
    _SetEndOfData(1);
    return 1;
  }
  if (__pFetchRow() != nullptr) {
    _SetCurrentRow(llGetCurrentRow() + 1);
    _SetEndOfData(0);
    return 1;
  }
  _SetEndOfData(1);
  if (m_bFetchFault) return 0;
  // No row: the end of the result, or a stream that broke off. The current
  // row number goes one past the last row.
  const long long llRead = llGetCurrentRow() + 1;
  _SetCurrentRow(llRead);
  if (!m_bUseResultOpen) return 1;
  m_bUseResultOpen = 0;
  unsigned int nError = 0;
  if (!KQ_STMT_GUARDED(kSiteFetchError,
                       nError = __mysql_errno(pclGetMySQLConnection()->pGetHandle())))
    return 0;
  if (nError != 0) {
    _TakeLastError(kSiteFetchError);
    return 0;
  }
  _SetRowCount(llRead);
  return m_bMoreResults ? _bDrainMoreResults(1) : 1;
}

int CMySQLStatementSQL::bFetch(unsigned int) {
  // A row read at once, nearly every fetch of a browse: taken from the
  // block here, without the frame the client library's calls need. (The
  // row table stands while the rows are kept and the result open.)
  if (_nGetTableNext() < _nGetTableRows()) {
    m_bFetchFault = 0;
    _TakeTableRow();
    return 1;
  }
  return _bFetch();
}

int CMySQLStatementSQL::bDataSeek(long long llRow) {
  if (m_pResult == nullptr || !m_bRowsKept || llRow < 0) {
    CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteSeekRefused,
                       pclGetConnection(), nullptr, nullptr, kNAErrNotThroughConnection);
    return 0;
  }
  _SetRowCells(nullptr, nullptr, 0);
  _SetEndOfData(1);
  _SetCurrentRow(llRow - 1);
  // Past the last row: the next fetch finds the end, as the client's seek.
  const int nRows = _nGetTableRows();
  _SetTableNext(llRow < nRows ? static_cast<int>(llRow) : nRows);
  return 1;
}

// ---------------------------------------------------------------------------
// Cells

int CMySQLStatementSQL::_bGetCell(unsigned int nColumn, const char** ppCell,
                                  unsigned long* pnLength) {
  if (_ppGetRowCells() == nullptr)
    return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteNoCurrentRow,
                              pclGetConnection(), nullptr, nullptr, kNAErrNoCurrentRecord);
  // A column number comes from the caller as unsigned: one read as negative
  // is -1 and such.
  if (static_cast<int>(nColumn) < 0)
    return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteColumnNegative,
                              pclGetConnection(), nullptr, nullptr, kNAErrResultHasNoColumn);
  if (static_cast<int>(nColumn) >= nGetColumnCount())
    return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteColumnPastCount,
                              pclGetConnection(), nullptr, nullptr, kNAErrNoSuchColumn);
  *ppCell = _ppGetRowCells()[nColumn];
  *pnLength = _pnGetRowLengths()[nColumn];
  return 1;
}

int CMySQLStatementSQL::bGetValue(unsigned char** ppCell, unsigned int* pnLength,
                                  unsigned int nColumn) {
  const char* pCell = nullptr;
  unsigned long nBytes = 0;
  if (!_bGetCell(nColumn, &pCell, &nBytes)) return 0;
  *ppCell = reinterpret_cast<unsigned char*>(const_cast<char*>(pCell));
  *pnLength = static_cast<unsigned int>(nBytes);
  return 1;
}

// The cell goes to the holder by the rules of items/ (SlotWriter_bThroughHolder),
// told what the column's cells are.
int CMySQLStatementSQL::bGetValue(CNAConvertVariant* pclValue, unsigned int nColumn,
                                  unsigned int) {
  const char* pCell = nullptr;
  unsigned long nBytes = 0;
  if (!_bGetCell(nColumn, &pCell, &nBytes)) return 0;
  if (pCell == nullptr) {
    pclValue->SetNull();
    return 1;
  }
  CMySQLConnection* pclConnection = pclGetMySQLConnection();
  CNAColumnSQL* pclColumn = _pclGetColumnNoError(static_cast<int>(nColumn));
  return SlotWriter_bThroughHolder(
      pclValue, pclColumn != nullptr ? pclColumn->GetCellFacts() : stCellFacts(), pCell, nBytes,
      static_cast<unsigned int>(pclConnection->nGetConnectionCodePage()),
      static_cast<unsigned int>(pclConnection->nGetLanguageCodePage()));
}

int CMySQLStatementSQL::_bNoRowCells(const char* const** ppCells,
                                     const unsigned long** ppnLengths) {
  *ppCells = nullptr;
  *ppnLengths = nullptr;
  return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteNoCurrentRow,
                            pclGetConnection(), nullptr, nullptr, kNAErrNoCurrentRecord);
}

stCellFacts CMySQLStatementSQL::s_stCellFacts(int nClientType, int nCharset) {
  stCellFacts st;
  st.bBinaryCharset = nCharset == kCharsetBinary;
  switch (nClientType) {
    case kTypeDecimal: case kTypeNewDecimal: case kTypeTiny: case kTypeShort: case kTypeLong:
    case kTypeInt24: case kTypeLongLong: case kTypeFloat: case kTypeDouble: case kTypeYear:
      st.eKind = CELL_NUMBER;
      break;
    // NEWDATE is no type a result carries: its cells keep the text road.
    case kTypeDate: case kTypeDateTime: case kTypeTimestamp: st.eKind = CELL_DATE; break;
    case kTypeTime: st.eKind = CELL_TIME; break;
    case kTypeBit: st.eKind = CELL_BIT; break;
    default:
      st.eKind = bIsBlobType(nClientType) ? CELL_BLOB : CELL_TEXT;
      break;
  }
  return st;
}

// ---------------------------------------------------------------------------
// Column table

int CMySQLStatementSQL::s_nFieldRecordSize() {
  if (!CNAFunctionLoader::g_bLoaded()) return 0;
  // Connector/C reports 3.x while it has the 4.1 interface: its own
  // extension tells it apart from a real 3.23 client.
  if (CMySQLConnection::gbCurrentClientInterface) return 84;
  const int nMajor = CMySQLConnection::m_nClientVersionMajor;
  const int nMinor = CMySQLConnection::m_nClientVersionMinor;
  if (nMajor < 4) return 32;
  if (nMajor == 4 && nMinor == 0) return 40;
  if (nMajor == 4 || (nMajor == 5 && nMinor == 0)) return 80;
  return 84;
}

int CMySQLStatementSQL::s_nDecimalIntegerDigits(long long llLength, int nDecimals, int bUnsigned) {
  long long n = llLength - nDecimals - (nDecimals > 0 ? 1 : 0) - (bUnsigned ? 0 : 1);
  return n < 0 ? 0 : static_cast<int>(n);
}

int CMySQLStatementSQL::_bInitTabNAColumn() {
  if (m_pResult == nullptr) return 0;
  const int nRecordSize = s_nFieldRecordSize();
  MYSQL_FIELD* pFields = nullptr;
  if (!KQ_STMT_GUARDED(kSiteFetchFields, pFields = __mysql_fetch_fields(m_pResult))) return 0;
  if (pFields == nullptr || nRecordSize == 0)
    return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteFieldLayout,
                              pclGetConnection(), nullptr, nullptr, kNAErrNotThroughConnection);
  const unsigned char* pRecords = reinterpret_cast<const unsigned char*>(pFields);
  // Described as the last table made: that table again. The facts are
  // compared where the client library holds them; a key is written only
  // for a table made anew (a statement that runs texts of one shape, as a
  // data access's writes with their RETURNING rows do, describes its result
  // once).
  if (!m_strFieldsKey.empty() && _bFieldsMatch(pRecords, nRecordSize, m_strFieldsKey) &&
      _bAdoptKeptTabNAColumn())
    return 1;
  return _bMakeTabNAColumn(pRecords, nRecordSize);
}

int CMySQLStatementSQL::_bMakeTabNAColumn(const unsigned char* pRecords, int nRecordSize) {
  CMySQLConnection* pclConnection = pclGetMySQLConnection();
  const int nCodePage = pclConnection->nGetConnectionCodePage();
  const bool bKeyed = _bFieldsKey(pRecords, nRecordSize, &m_strNextFieldsKey);
  m_strFieldsKey.clear();
  if (!_bAllocTabNAColumn()) return 0;
  for (int i = 0; i < nGetColumnCount(); ++i) {
    CNAColumnSQL* pclColumn = _pclGetColumnForFill(i);
    stFieldFacts st;
    ReadField(pRecords + static_cast<size_t>(i) * static_cast<size_t>(nRecordSize), nRecordSize,
              &st);
    CNACodePageCnvOUTPtr clName(st.pszName != nullptr ? st.pszName : "",
                                static_cast<int>(st.nNameLength), nCodePage);
    CNACodePageCnvOUTPtr clTable(st.pszTable != nullptr ? st.pszTable : "",
                                 static_cast<int>(st.nTableLength), nCodePage);
    CNACodePageCnvOUTPtr clInTable(st.pszNameInTable != nullptr ? st.pszNameInTable : "",
                                   static_cast<int>(st.nNameInTableLength), nCodePage);
    pclColumn->SetNames(clName.pszGetForZB(), clTable.pszGetForZB(), clInTable.pszGetForZB());
    pclColumn->SetField(st.llLength, st.dwFlags, st.nCharset);
    const int bUnsigned = (st.dwFlags & kFieldUnsigned) != 0;
    int nPrecision = 0;
    if (st.nType == kTypeDecimal || st.nType == kTypeNewDecimal)
      nPrecision = s_nDecimalIntegerDigits(st.llLength, st.nDecimals, bUnsigned);
    eNA_ITEMTYPE eType = NA_IT_EMPTY;
    int nSize = 0;
    s_ConvertItemType(&eType, &nSize, st.nType, st.llLength, nPrecision, st.nDecimals,
                      st.nCharset, bUnsigned);
    // A fraction of a second is kept to the millisecond: the column tells
    // readers no more digits than its record holds.
    int nDecimals = st.nDecimals;
    if (bIsTemporalType(st.nType) && nDecimals > kMaxFractionDigits)
      nDecimals = kMaxFractionDigits;
    pclColumn->SetItemType(eType, nSize, nPrecision, nDecimals);
    CTString csTypeName;
    pclConnection->bDBTypeToString(&csTypeName, st.nType);
    pclColumn->SetNativeType(csTypeName.pszGet(), st.nType);
    pclColumn->SetCellFacts(s_stCellFacts(st.nType, st.nCharset));
  }
  if (bKeyed) m_strFieldsKey.swap(m_strNextFieldsKey);
  return 1;
}

bool CMySQLStatementSQL::_bFieldsKey(const unsigned char* pRecords, int nRecordSize,
                                     std::string* pKey) const {
  pKey->clear();
  if (nRecordSize < static_cast<int>(offsetof(stField41, extension))) return false;
  const stKeyHead stHead{pclGetMySQLConnection()->nGetConnectionCodePage(), nGetColumnCount()};
  try {
    pKey->append(reinterpret_cast<const char*>(&stHead), sizeof stHead);
    for (int i = 0; i < stHead.nColumns; ++i) {
      const unsigned char* pRecord =
          pRecords + static_cast<size_t>(i) * static_cast<size_t>(nRecordSize);
      unsigned char abyFacts[kFactBytes];
      RecordFacts(pRecord, abyFacts);
      pKey->append(reinterpret_cast<const char*>(abyFacts), kFactBytes);
      for (const auto& at : kNameAt) {
        const char* psz = nullptr;
        unsigned int n = 0;
        if (!bRecordName(pRecord, at[0], at[1], &psz, &n)) {
          pKey->clear();
          return false;
        }
        if (n != 0) pKey->append(psz, n);
      }
    }
  } catch (const std::bad_alloc&) {
    pKey->clear();
    return false;
  }
  return true;
}

bool CMySQLStatementSQL::_bFieldsMatch(const unsigned char* pRecords, int nRecordSize,
                                       const std::string& strKey) const {
  // Compared where the client library keeps the facts: each field's
  // numeric facts joined in one expression (bSameFacts: no branch per
  // word), its names by their bytes (their lengths are among the facts).
  // No call per field beyond a long name's.
  if (nRecordSize < static_cast<int>(offsetof(stField41, extension))) return false;
  const char* pAt = strKey.data();
  const char* const pEnd = pAt + strKey.size();
  const stKeyHead stHead{pclGetMySQLConnection()->nGetConnectionCodePage(), nGetColumnCount()};
  // The head as two words, not through the C library.
  stKeyHead stKept;
  if (strKey.size() < sizeof stKept) return false;
  std::memcpy(&stKept, pAt, sizeof stKept);
  if (stKept.nCodePage != stHead.nCodePage || stKept.nColumns != stHead.nColumns) return false;
  pAt += sizeof stKept;
  const size_t nKept = static_cast<size_t>(pEnd - pAt);
  const size_t nColumns = static_cast<size_t>(stHead.nColumns);
  // Every field's facts at least, before any is read.
  if (nColumns > nKept / kFactBytes) return false;
  for (size_t i = 0; i < nColumns; ++i) {
    const unsigned char* pRecord = pRecords + i * static_cast<size_t>(nRecordSize);
    if (static_cast<size_t>(pEnd - pAt) < kFactBytes) return false;
    if (!bSameFacts(pRecord + kFactsFrom, pAt)) return false;
    pAt += kFactBytes;
    // The names' lengths are among the facts just matched: the key holds
    // that many bytes of each, in kNameAt's order, once it holds them all.
    static_assert(kNameAt[0][0] == offsetof(stField41, name) &&
                      kNameAt[1][0] == offsetof(stField41, org_table) &&
                      kNameAt[2][0] == offsetof(stField41, org_name),
                  "the key holds the names in kNameAt's order");
    const unsigned int nName = FieldMember<unsigned int>(pRecord, offsetof(stField41, name_length));
    const unsigned int nTable =
        FieldMember<unsigned int>(pRecord, offsetof(stField41, org_table_length));
    const unsigned int nInTable =
        FieldMember<unsigned int>(pRecord, offsetof(stField41, org_name_length));
    if (static_cast<size_t>(pEnd - pAt) <
        static_cast<size_t>(nName) + static_cast<size_t>(nTable) + static_cast<size_t>(nInTable))
      return false;
    if (!bSameRecordName<offsetof(stField41, name)>(pRecord, pAt, nName) ||
        !bSameRecordName<offsetof(stField41, org_table)>(pRecord, pAt + nName, nTable) ||
        !bSameRecordName<offsetof(stField41, org_name)>(pRecord, pAt + nName + nTable, nInTable))
      return false;
    pAt += static_cast<size_t>(nName) + nTable + nInTable;
  }
  return pAt == pEnd;
}

int CMySQLStatementSQL::s_nBitIntegerSize(long long llBits) {
  if (llBits <= 8) return 1;
  if (llBits <= 16) return 2;
  if (llBits <= 32) return 4;
  return 8;
}

int CMySQLStatementSQL::s_bCharsetUnicode(int nCharset) {
  if (nCharset > 98) return 1;
  switch (nCharset) {
    case 12: case 17: case 33: case 35: case 45: case 46: case 54: case 55: case 56:
    case 60: case 61: case 62: case 76: case 83: case 90: case 91:
      return 1;
    default:
      return 0;
  }
}

void CMySQLStatementSQL::s_ConvertItemType(eNA_ITEMTYPE* peType, int* pnSize, int nClientType,
                                           long long llLength, int nPrecision, int nDecimals,
                                           int nCharset, int bUnsigned) {
  const bool bUnicode = s_bCharsetUnicode(nCharset) != 0;
  auto Set = [&](eNA_ITEMTYPE e, int n) {
    *peType = e;
    *pnSize = n;
  };
  switch (nClientType) {
    case kTypeDecimal:
    case kTypeNewDecimal: {
      if (static_cast<long long>(nPrecision) + nDecimals > kDecimalSlotMaxDigits) {
        // More digits than the language's decimals hold (a SUM of wide
        // decimals reaches 65): the value is kept whole as its text, sign,
        // point and terminator included, rather than rounded to a double.
        const long long llText = llLength + 1;
        Set(NA_IT_TEXTE, llText < 2 ? 2 : (llText > 80 ? 80 : static_cast<int>(llText)));
        return;
      }
      int nType = 0;
      unsigned int nSize = 0;
      CNAItemDescription::s_GetTypeFromFormat(nPrecision, nDecimals, &nType, &nSize);
      // Nineteen nines pass a signed 64-bit integer (9223372036854775807):
      // such a column keeps its values as a decimal, or, unsigned, in UI8.
      if (nType == NA_IT_DECIMAL && nPrecision == 19 && nDecimals == 0 && bUnsigned) {
        Set(NA_IT_UI8, 8);
        return;
      }
      Set(static_cast<eNA_ITEMTYPE>(nType), static_cast<int>(nSize));
      return;
    }
    case kTypeTiny: Set(bUnsigned ? NA_IT_UI1 : NA_IT_I1, 1); return;
    case kTypeShort: Set(bUnsigned ? NA_IT_UI2 : NA_IT_I2, 2); return;
    case kTypeLong:
    case kTypeInt24: Set(bUnsigned ? NA_IT_UI4 : NA_IT_I4, 4); return;
    case kTypeEnum:
    case kTypeSet: Set(NA_IT_I4, 4); return;
    case kTypeFloat: Set(NA_IT_R4, 4); return;
    case kTypeDouble: Set(NA_IT_R8, 8); return;
    case kTypeNull: Set(NA_IT_EMPTY, 0); return;
    case kTypeTimestamp:
    case kTypeDateTime:
    case kTypeNewDate: Set(NA_IT_DATETIME, 8); return;
    // TIME is a duration (-838:59:59 to 838:59:59), which no time of day
    // holds; YEAR is a number (0 for 0000), which no date holds.
    case kTypeTime: Set(NA_IT_TIMELENGHT, 8); return;
    case kTypeYear: Set(NA_IT_UI2, 2); return;
    case kTypeLongLong: Set(bUnsigned ? NA_IT_UI8 : NA_IT_I8, 8); return;
    case kTypeDate: Set(NA_IT_DATE8, 9); return;
    case kTypeBit: {
      // Its length counts bits: the unsigned integer that holds them.
      const int nBytes = s_nBitIntegerSize(llLength);
      Set(nBytes == 1 ? NA_IT_UI1 : nBytes == 2 ? NA_IT_UI2 : nBytes == 4 ? NA_IT_UI4 : NA_IT_UI8,
          nBytes);
      return;
    }
    case kTypeTinyBlob:
    case kTypeMediumBlob:
    case kTypeLongBlob:
    case kTypeBlob:
      if (nCharset == kCharsetBinary) Set(NA_IT_MEMOBINAIRE, 8);
      else if (nCharset != 0 && bUnicode) Set(NA_IT_MEMOUNICODE, 8);
      else Set(NA_IT_MEMOTEXTE, 8);
      return;
    default:
      break;
  }
  if (nCharset == kCharsetBinary) {
    // BINARY, VARBINARY and any string of the binary character set hold
    // bytes, NULs and bytes past 0x7F included: a binary item, as a
    // table's column of that type is described (its 16-bit length, then
    // the bytes), read as no code page's text. Past what that length
    // holds, or of no length given, a binary memo.
    if (llLength <= 0 || llLength > 65535 - 2) Set(NA_IT_MEMOBINAIRE, 8);
    else Set(NA_IT_BINAIRE, static_cast<int>(llLength) + 2);
    return;
  }
  if (llLength <= 0 || llLength > 65534) {
    Set(bUnicode ? NA_IT_MEMOUNICODE : NA_IT_MEMOTEXTE, 8);
    return;
  }
  const int n = static_cast<int>(llLength) + 1;
  if (bUnicode) {
    if (2 * n > 65534) Set(NA_IT_MEMOUNICODE, 8);
    else Set(NA_IT_UNICODE, 2 * n);
  } else {
    Set(NA_IT_TEXTE, n);
  }
}

// ---------------------------------------------------------------------------
// Execution errors

void CMySQLStatementSQL::_InitExecuteError(unsigned int nFile, unsigned int nSite,
                                           const wchar_t* pszQuery, int nLength,
                                           unsigned int nFlags) {
  CMySQLConnection* pclConnection = pclGetMySQLConnection();
  unsigned int nNative = 0;
  pclConnection->bGetLastError(&nNative);
  CNAStatementSQL::_InitExecuteError(nFile, nSite, pszQuery, nLength, nFlags);
  const bool bTooLarge = nNative == kErNetPacketTooLarge || bIsLinkLostCode(nNative) ||
                         nNative == kCrNetPacketTooLarge;
  if (bIsLinkLostCode(nNative)) {
    const wchar_t* pszMessage =
        pclGetError() != nullptr ? pclGetError()->pszGetSystemErrorMessage() : nullptr;
    pclConnection->_AbortTransaction(nNative, pszMessage);
    pclConnection->bClose(nullptr);
  } else {
    // As for a text refused at once: a deadlock, a lock wait time-out or a
    // statement that commits implicitly may have ended the transaction.
    pclConnection->_NoteTransactionAfterError(
        nNative, pclGetError() != nullptr ? pclGetError()->pszGetSystemErrorMessage() : nullptr);
  }
  if (!bTooLarge || m_bInPacketCheck || pclGetError() == nullptr || nLength <= 0) return;
  const unsigned long long llLimit = _llAskPacketLimit();
  if (llLimit == 0 || llLimit >= static_cast<unsigned long long>(nLength)) return;
  CTString csStart(pszQuery != nullptr ? pszQuery : L"");
  if (csStart.nTaille() > 20) csStart = CTString(csStart.pszGet(), 20);
  const wchar_t* pszDataBase = pclConnection->pszGetDataBase();
  pclGetError()->AddErrorFirst(eNA_ERRORTYPE(0), kFile, kSitePacketLimit, pclConnection,
                               kNAErrPacketTooLarge, pszDataBase != nullptr ? pszDataBase : L"",
                               static_cast<int>(nNative), static_cast<unsigned int>(llLimit),
                               static_cast<unsigned int>(nLength), csStart.pszGet());
  pclGetError()->AddDebugMessage(kMsgPacketTooLarge);
  pclGetError()->SetDataBaseErrorCode(nNative);
}

unsigned long long CMySQLStatementSQL::_llAskPacketLimit() {
  CMySQLConnection* pclConnection = pclGetMySQLConnection();
  // The check's own failures are not the caller's: they go to an error of
  // its own.
  CNAError* pclScratch = new (std::nothrow) CNAError;
  if (pclScratch == nullptr) return 0;
  pclScratch->AddRef();
  unsigned long long llLimit = 0;
  for (int nTry = 0; nTry < 2 && llLimit == 0; ++nTry) {
    if (!pclConnection->bIsOpen() && !pclConnection->bOpen(pclScratch)) break;
    CMySQLStatementSQL clCheck(pclConnection, pclScratch);
    clCheck.AddRef();
    clCheck.SetHold(1);
    clCheck.m_bInPacketCheck = 1;
    if (clCheck.bExecuteDirect("show variables like 'max_allowed_packet'", 0) &&
        clCheck.bFetch(0) && !clCheck.bIsEndOfData()) {
      unsigned char* pCell = nullptr;
      unsigned int nCell = 0;
      if (clCheck.bGetValue(&pCell, &nCell, 1) && pCell != nullptr) {
        for (unsigned int i = 0; i < nCell && pCell[i] >= '0' && pCell[i] <= '9'; ++i)
          llLimit = llLimit * 10 + (pCell[i] - '0');
      }
    }
    clCheck.bReset();
    clCheck.nRelease();
    if (llLimit != 0) break;
    if (!pclScratch->bLinkLost()) break;
    // Lost again: the connection is opened afresh once.
    pclConnection->bClose(nullptr);
    pclScratch->Reset();
  }
  pclScratch->nRelease();
  return llLimit;
}
