// The data access: counting its rows (bHNbEnr) and bringing its table's
// index statistics up to date (bHReindexe).
//
// Choices made here:
// - A count is the current browse's SELECT without its window, counted on
//   the server by its statement (a COUNT(*) over it as a derived table, or
//   its rows streamed on a server without sub-queries). Its active filter
//   counts, its search does not: a search only places the browse on a row,
//   the filter says which rows the browse holds. Counting the table alone
//   would be simpler and wrong under a filter; counting the browse's own
//   command would count the rows of one window. The count runs on a
//   statement of its own, so the browse stays where it stood.
// - A query read as given (SHOW, CALL, ...) is never run again for its
//   count: its text takes no sub-query around it, and a second run would do
//   its work twice. Its count is the rows of its run where they are still
//   held (the statement that holds them, or the table cache made of them),
//   read without a move; where they are held no longer, the count is
//   refused (user error 39) with nothing sent.
// - MariaDB keeps no crossed-out and no deleted rows: a count of those
//   alone is 0 without asking the server.
// - Reindexing is ANALYZE TABLE: MariaDB keeps its indexes up to date on
//   every write, and what can go stale is the statistics the optimizer
//   chooses indexes by. ANALYZE TABLE answers rows, not an error, when it
//   fails ("Error" rows before a "status" row of "Operation failed"): a row
//   of type error is the failure, with the server's text; "status", "note"
//   and "warning" rows are success. The server commits an open transaction
//   before ANALYZE TABLE, as before DDL: it is refused there as DDL is
//   (user error 90), nothing sent.
#include <cwchar>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "driver/reference_counted.h"
#include "items/code_page_converters.h"
#include "kq230/na_table_interface.h"
#include "kq230/table_types.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/filter.h"
#include "statements/driver_sql.h"
#include "statements/record_cache.h"
#include "statements/statement.h"
#include "statements/statement_sql.h"
#include "statements/table_cache.h"
#include "tables/na_data_access.h"

namespace {

// Debug sites of this file (file CNADataAccess::kErrorFile).
constexpr int kSiteCountNotOpened = 170;
constexpr int kSiteReindexNoStatement = 171;
constexpr int kSiteReindexRefused = 172;
constexpr int kSiteCountRunGone = 173;

// The columns of ANALYZE TABLE's rows: Table, Op, Msg_type, Msg_text.
constexpr unsigned int kColumnMsgType = 2;
constexpr unsigned int kColumnMsgText = 3;

// The gauge of a reindexing: one step, from 0 to its end.
constexpr long long kGaugeEnd = 100;

}  // namespace

// ---------------------------------------------------------------------------
// Counting

int CNADataAccess::bHNbEnr(long long* pllCount, unsigned int dwWhat, unsigned int) {
  if (pllCount == nullptr) return 0;
  *pllCount = -1;
  if (!m_bOpened) return _nRaiseNotOpened(kSiteCountNotOpened, nullptr);
  if (dwWhat != 0 && (dwWhat & NA_NBENR_ACTIVE) == 0) {
    *pllCount = 0;
    return 1;
  }
  if (bIsQueryReadAsGiven()) {
    if (m_pclQueryRowsHeld != nullptr && m_pclQueryRowsHeld->bCountRunRows(pllCount)) return 1;
    const CNARecordCache* pclRunRows =
        m_pclTableCache != nullptr ? m_pclTableCache->pclGetFullCache() : nullptr;
    if (pclRunRows != nullptr && pclRunRows->bHoldsWholeResult()) {
      *pllCount = pclRunRows->llGetCount();
      return 1;
    }
    *pllCount = -1;
    _nRaise(kSiteCountRunGone, kNAErrNotForThisSource, nullptr);
    if (m_pclError != nullptr)
      m_pclError->AddDebugMessageNoFormat(
          L"The rows of the query's run are no longer held, and a query read as given is not "
          L"run again to be counted.");
    return 0;
  }
  CNAStatement* pclCount = _pclAllocStatement();
  if (pclCount == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclCount->AddRef();
  pclCount->EnableCache(0);
  // The browse's filter while it is active; never its search.
  CNAStatement* pclBrowse = m_pclCurrentStatement;
  if (pclBrowse != nullptr) {
    pclCount->SetOptions(pclBrowse->nGetOptions());
    CNAFilter* pclFilter = pclBrowse->pclGetFilterNoRef();
    if (pclFilter != nullptr && pclFilter->bIsFilterActive()) pclCount->SetFilter(pclFilter);
  }
  CInterfRef<CNACommand> refWhere(_pclNewCommand());
  CInterfRef<CNACommand> refSelect(_pclNewCommand());
  int bResult = refWhere.pGet() != nullptr && refSelect.pGet() != nullptr;
  if (bResult) bResult = pclCount->bGetClauseWHERE(refWhere.pGet());
  // No browse item: no ORDER BY, which would change no count.
  if (bResult)
    bResult = pclCount->bBuildQuerySELECT(refSelect.pGet(), kReadNoUniqueOrder,
                                          nullptr, 1,
                                          refWhere.pGet()->bIsEmpty() ? nullptr : refWhere.pGet());
  if (bResult) bResult = pclCount->bGetNbEnr(pllCount);
  pclCount->ResetQuery();
  pclCount->SetFilter(nullptr);
  pclCount->DetachDataAccess();
  pclCount->nRelease();
  if (bResult) return 1;
  *pllCount = -1;
  // A count that lost the link is made once more, as a browse's read is.
  if (!_bLinkBackForRetry()) return 0;
  m_bResuming = 1;
  const int bAgain = bHNbEnr(pllCount, dwWhat, 0);
  m_bResuming = 0;
  return bAgain;
}

// ---------------------------------------------------------------------------
// Reindexing

int CNADataAccess::bHReindexe(unsigned int, IGaugeControl* piGauge) {
  // The table object hands the call over without a reset: an earlier
  // command's error must not stand in front of this one's.
  if (m_pclError != nullptr) m_pclError->Reset();
  if (!_bCheckDDLAllowed()) return 0;
  CNADriverSQL* pclDriverSQL = CNADriverSQL::s_pclGetFromDriver();
  CNAStatementSQL* pclStatement =
      pclDriverSQL != nullptr ? pclDriverSQL->pclAllocStatementSQL(m_pclConnection, m_pclError)
                              : nullptr;
  if (pclStatement == nullptr) return _nRaise(kSiteReindexNoStatement, kNAErrNotOffered, nullptr);
  CInterfRef<CNAStatementSQL> refStatement(pclStatement);
  if (piGauge != nullptr) {
    piGauge->SetRange(kGaugeEnd);
    piGauge->SetPosition(0);
  }
  // The name as every statement of this data access writes it: quoted,
  // with its schema when it has one.
  CTString csQuery(L"ANALYZE TABLE ", m_csDBTableName.pszGet(), nullptr);
  pclStatement->SetStreamMode(0);
  int bResult = pclStatement->bExecuteDirect(csQuery.pszGet(), nullptr, 0);
  CTString csFailure;
  while (bResult && csFailure.nTaille() == 0) {
    bResult = pclStatement->bFetch(0);
    if (!bResult || pclStatement->bIsEndOfData()) break;
    const unsigned char* pType = nullptr;
    unsigned int nType = 0;
    if (!pclStatement->bGetRawCell(kColumnMsgType, &pType, &nType) || pType == nullptr) continue;
    CNACodePageCnvOUTPtr clType(pType, static_cast<int>(nType),
                                m_pclConnection->nGetConnectionCodePage());
    const wchar_t* pszType = clType.pszGetForZB();
    if (pszType == nullptr || wcscasecmp(pszType, L"error") != 0) continue;
    const unsigned char* pText = nullptr;
    unsigned int nText = 0;
    if (pclStatement->bGetRawCell(kColumnMsgText, &pText, &nText) && pText != nullptr) {
      CNACodePageCnvOUTPtr clText(pText, static_cast<int>(nText),
                                  m_pclConnection->nGetConnectionCodePage());
      const wchar_t* pszText = clText.pszGetForZB();
      if (pszText != nullptr) csFailure = pszText;
    }
    // An error row without a text still fails the reindexing.
    if (csFailure.nTaille() == 0) csFailure = L"ANALYZE TABLE failed";
  }
  pclStatement->bReset();
  if (!bResult) return 0;
  if (csFailure.nTaille() != 0) {
    // The server's own text, its number unknown: the rows carry none.
    if (m_pclError != nullptr) {
      m_pclError->_SetDataBaseError(eNA_ERRORTYPE(0), m_pclConnection, kNAErrDataBase, 0,
                                    csFailure.pszGet(), m_csLogicalName.pszGet(), nullptr);
      m_pclError->AddDebugInfo(kErrorFile, kSiteReindexRefused);
    }
    return 0;
  }
  if (piGauge != nullptr) piGauge->SetPosition(kGaugeEnd);
  return 1;
}
