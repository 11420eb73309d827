#include "statements/statement.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "items/record.h"
#include "values/any.h"
#include "kq230/data_source_description_interface.h"
#include "sqlbuilder/clause_location.h"
#include "sqlbuilder/command.h"
#include "statements/driver_sql.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_id.h"
#include "statements/statements_data_access_interface.h"

namespace {

// File number of the statement's errors in their debug line, and sites.
constexpr int kErrorFile = 51;
constexpr int kSiteNoRow = 1;
constexpr int kSiteNoColumn = 2;
constexpr int kSiteUpdateTouchedNothing = 3;
constexpr int kSiteCountUnreadable = 4;
constexpr int kSiteResultDiffers = 5;
constexpr int kSiteCountRunsAgain = 6;

// Executes the statement's query, hands its first row (when there is one)
// to fRead, then closes the statement: the one road of the reads of a few
// values. The values come from the server's result itself: a cache would
// drain it away before they are read.
template <typename FRead>
int bExecuteReadFirstRow(CNAStatement* pclStatement, int nPrepareMode, FRead fRead) {
  pclStatement->EnableCache(0);
  int bResult = pclStatement->bExecute(0, nPrepareMode);
  CNAStatementSQL* pclBackEnd = pclStatement->pclGetStatementSQLNoRef();
  if (bResult && pclBackEnd != nullptr) {
    bResult = pclBackEnd->bFetch(NA_PARSE_NEXT);
    if (bResult && !pclBackEnd->bIsEndOfData()) bResult = fRead(pclBackEnd);
  }
  pclStatement->Close();
  return bResult;
}

}  // namespace

CNAStatement::CNAStatement(CNAStatementsDataAccess* pclDataAccess, CNAError* pclError)
    : m_pclDataAccess(pclDataAccess),
      m_pclConnection(pclDataAccess != nullptr ? pclDataAccess->pclGetConnection() : nullptr),
      m_pclError(pclError) {
  if (m_pclConnection != nullptr) m_pclConnection->AddRef();
  if (m_pclError != nullptr) m_pclError->AddRef();
  if (m_pclDataAccess != nullptr) {
    m_pclRecord = m_pclDataAccess->pclGetRecordNoRef();
    m_piSource = m_pclDataAccess->piGetDataSourceNoRef();
    m_clCursor.SetPolicy(m_pclDataAccess->pclGetWindowPolicyNoRef());
  }
  // Made now so that a statement that cannot run says so at once; the
  // execution tries again.
  if (m_pclError != nullptr && !_bAllocStatementSQL())
    m_pclError->pclGetXError()->SetErrorNoMemory();
}

CNAStatement::CNAStatement(CNAConnectionDescription* pclConnection, CNAError* pclError)
    : m_pclConnection(pclConnection), m_pclError(pclError) {
  if (m_pclConnection != nullptr) m_pclConnection->AddRef();
  if (m_pclError != nullptr) m_pclError->AddRef();
}

CNAStatement::~CNAStatement() {
  m_refCommand.Reset(nullptr);
  if (m_pclStatementSQL != nullptr) m_pclStatementSQL->nRelease();
  m_pclStatementSQL = nullptr;
  m_clCursor.DisableCache();
  _ClearUnreadableRows();
  m_refOriginalValue.Reset(nullptr);
  m_refSpareOriginal.Reset(nullptr);
  delete m_pIdLayout;
  delete m_pclScratchRow;
  SetTableCache(nullptr, nullptr);
  if (m_pclConnection != nullptr) m_pclConnection->nRelease();
  if (m_pclError != nullptr) m_pclError->nRelease();
}

int CNAStatement::_bAllocStatementSQL() {
  if (m_pclStatementSQL != nullptr) return 1;
  CNADriverSQL* pclDriverSQL = CNADriverSQL::s_pclGetFromDriver();
  if (pclDriverSQL == nullptr || m_pclConnection == nullptr) return 0;
  m_pclStatementSQL = pclDriverSQL->pclAllocStatementSQL(m_pclConnection, m_pclError);
  if (m_pclStatementSQL == nullptr) return 0;
  m_pclStatementSQL->AddRef();
  return 1;
}

int CNAStatement::_nRaiseStatement(int nSite, unsigned int nCode) {
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, nSite, m_pclConnection,
                            m_pclDataAccess != nullptr ? m_pclDataAccess->pszGetLogicalName()
                                                       : nullptr,
                            nullptr, nCode);
}

void CNAStatement::SetStatementSQLForTest(CNAStatementSQL* pclStatementSQL) {
  if (pclStatementSQL != nullptr) pclStatementSQL->AddRef();
  if (m_pclStatementSQL != nullptr) m_pclStatementSQL->nRelease();
  m_pclStatementSQL = pclStatementSQL;
  m_bCellPlanReady = 0;
  m_nCellPlanLazyResult = 0;
  m_nKeyCutCells = 0;
}

int CNAStatement::bGetSQLColumnValue(CNAConvertVariant* pclValue, unsigned int nColumn) {
  if (pclValue == nullptr) return 0;
  if (m_pclStatementSQL != nullptr) return m_pclStatementSQL->bGetValue(pclValue, nColumn, 0);
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteNoRow,
                            m_pclConnection, nullptr, nullptr, kNAErrNoCurrentRecord);
}

// ---------------------------------------------------------------------------
// Lifecycle

void CNAStatement::_ResetExecution() {
  m_clCursor.OnExecution();
  m_bIdLayoutReady = 0;
  m_nKeyCutCells = 0;
  m_nFilledKeyCut = 0;
}

int CNAStatement::bHasOpenResult() const { return m_clCursor.bHasRows(); }

void CNAStatement::SetBrowseItem(const wchar_t* pszItem) {
  m_strBrowseItem = pszItem != nullptr ? pszItem : L"";
}

void CNAStatement::SetCacheByteCap(long long llBytes) { m_clCursor.SetCacheByteCap(llBytes); }

void CNAStatement::EnableCache(int bOn) {
  if (bOn) {
    // Without a layout there is nothing to cache rows by: the statement
    // stays on the server's result.
    int bFresh = 0;
    const int nStatus = m_clCursor.nEnableCache(m_piSource, &bFresh);
    if (nStatus == 0 && m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    if (nStatus > 0 && bFresh) _SetBestCacheMethod();
    return;
  }
  _DisableCache(0);
}

void CNAStatement::_DisableCache(int bKeepBlocks) {
  // The row as read is copied out before the cache holding it goes, and a
  // window read row by row closes with it.
  if (m_llKeptCachedRow >= 0) _KeepCachedRow();
  _EndLazyWindow();
  if (bKeepBlocks) m_clCursor.DisableCacheKeepingBlocks();
  else m_clCursor.DisableCache();
  _ClearUnreadableRows();
  m_bDeletedRowsHeld = 0;
  m_bRefreshedRowsHeld = false;
}

void CNAStatement::Close() { _Close(0); }

void CNAStatement::CloseKeepingCacheBlocks() { _Close(1); }

void CNAStatement::_Close(int bKeepCacheBlocks) {
  // No rows read any more: the next browse is read under the filter in
  // force then. The filter itself stays with the statement.
  m_clFilterSave.SetFilter(nullptr);
  if (m_pclDataAccess != nullptr) m_pclDataAccess->ClosingStatement(this);
  m_bParseStarted = 0;
  m_clCursor.SetCurrentRow(-1);
  // A browse read again runs on the server unless the data access puts it
  // back on the table cache.
  SetTableCache(nullptr, nullptr);
  _DisableCache(bKeepCacheBlocks);
  m_clCursor.OnClose();
  m_nLazyResult = 0;
  if (m_pclStatementSQL != nullptr) m_pclStatementSQL->bReset();
}

void CNAStatement::ResetQuery() {
  Close();
  m_bPositioned = 0;
  m_refCommand.Reset(nullptr);
  // The windows' command goes with the browse's (it holds the record's
  // columns through its parameters).
  m_refValueCommand.Reset();
  m_refWindowCommand.Reset();
}

// ---------------------------------------------------------------------------
// Execution

int CNAStatement::bExecuteDirectNewCommand(CNACommand* pclCommand, NA_WRITEPARSEFLAGS nFlags,
                                           int nPrepareMode) {
  m_refCommand.Reset(pclCommand);
  // A command from elsewhere is no browse's SELECT: no window of it can be
  // written from the browse's parts.
  m_clBrowseSelect.Clear();
  return bExecute(nFlags, nPrepareMode);
}

int CNAStatement::bExecute(NA_WRITEPARSEFLAGS nFlags, int nPrepareMode) {
  if (m_bParseStarted) Close();
  _ParkOriginalValue();
  CNACommand* pclCommand = pclGetCommandNoRef();
  if (pclCommand == nullptr || pclCommand->bIsEmpty()) return 1;
  if (!bExecuteDirect(nFlags, nPrepareMode)) return 0;
  // A query's data access learns its columns from the first result.
  if (m_pclDataAccess != nullptr && !m_pclDataAccess->bHasDataSourceDescription() &&
      pclCommand->eGetQueryType() == kQuerySelect && m_pclStatementSQL != nullptr &&
      m_pclStatementSQL->nGetColumnCount() > 0)
    return m_pclDataAccess->bInitImportedDataSourceDesc(this);
  return 1;
}

int CNAStatement::bExecuteDirect(NA_WRITEPARSEFLAGS nFlags, int) {
  CNACommand* pclCommand = pclGetCommandNoRef();
  if (pclCommand == nullptr) return 0;
  const int nKind = pclCommand->eGetQueryType();
  // A SELECT is written out by its window, at the window's own start and
  // count: a text written here would be thrown away unread. (A TOP is the
  // exception: its writing takes the command's row limit over, which the
  // window then reads.)
  const char* pszText = nullptr;
  int nTop = 0, nTopEnd = 0;
  long long llTop = 0;
  if (nKind != kQuerySelect || CNAClauseLocation::s_bGetTop(pclCommand->pszGetOriginalSQL(), &nTop,
                                                             &nTopEnd, &llTop)) {
    pszText = pclCommand->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
    if (pszText == nullptr) return 0;
    if (*pszText == '\0') return 1;
  }
  if (!_bAllocStatementSQL()) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  _ResetExecution();
  m_clCursor.SetCommandOffset(pclCommand->llGetRowOffset());
  if (nKind == kQuerySelect) {
    if (!_bRunWindow(m_clCursor.llFirstRowOfCommand())) return 0;
  } else {
    m_pclStatementSQL->SetStreamMode(0);
    if (!m_pclStatementSQL->bExecuteDirect(pszText, nFlags)) return 0;
  }
  if (nKind == kQueryUpdate) {
    unsigned long long nRows = 0;
    if (!m_pclStatementSQL->bGetAffected_rows(&nRows)) return 0;
    if (nRows == 0 && m_pclRecord != nullptr && m_pclRecord->pclGetCurrentRecordNoRef() != nullptr &&
        m_bPositioned) {
      // The row read is gone or was changed by someone else: reporting the
      // UPDATE as done would lose the user's change without a word.
      CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(kTypeUpdateTouchedNothing), kErrorFile,
                         kSiteUpdateTouchedNothing, m_pclConnection,
                         m_pclDataAccess != nullptr ? m_pclDataAccess->pszGetLogicalName()
                                                    : nullptr,
                         nullptr, kNAErrRecordToUpdateNotFound);
      if (m_pclError != nullptr) {
        m_pclError->AddDebugMessage(kDebugUpdateTouchedNothing);
        CXYStringConcat<wchar_t> clText;
        m_pclRecord->CurrentRecordToString(&clText);
        m_pclError->AddDebugMessageNoFormat(clText.pszGet());
      }
      return 0;
    }
  }
  return 1;
}

int CNAStatement::bExecuteAndFetch(CAny* pValues, int nCount, int nPrepareMode) {
  if (nCount <= 0) {
    // Nothing to read: the query runs, no row is fetched.
    EnableCache(0);
    const int bResult = bExecute(0, nPrepareMode);
    Close();
    return bResult;
  }
  return bExecuteReadFirstRow(this, nPrepareMode, [&](CNAStatementSQL* pclBackEnd) {
    const int n = nCount < pclBackEnd->nGetColumnCount() ? nCount : pclBackEnd->nGetColumnCount();
    int bRead = 1;
    for (int i = 0; i < n && bRead; ++i)
      bRead = pclBackEnd->bGetValue(&pValues[i], static_cast<unsigned int>(i), 0);
    return bRead;
  });
}

int CNAStatement::bGetRequestedValue(CAny* pValue, unsigned int nColumn) {
  return bExecuteAndFetchColumn(pValue, nColumn);
}

int CNAStatement::bExecuteAndFetchColumn(CAny* pValue, unsigned int nColumn) {
  return bExecuteReadFirstRow(this, 1, [&](CNAStatementSQL* pclBackEnd) {
    return pclBackEnd->bGetValue(pValue, nColumn, 0);
  });
}

int CNAStatement::bGetResultValue(CAny* pValue, unsigned int nColumn) {
  if (m_pclStatementSQL == nullptr) return _nRaiseStatement(kSiteNoRow, kNAErrNoCurrentRecord);
  if (!m_pclStatementSQL->bFetch(NA_PARSE_NEXT)) return 0;
  if (m_pclStatementSQL->bIsEndOfData()) return _nRaiseStatement(kSiteNoRow, kNAErrNoCurrentRecord);
  return m_pclStatementSQL->bGetValue(pValue, nColumn, 0);
}

int CNAStatement::bGetSQLColumnValue(CAny* pValue, unsigned int nColumn) {
  if (m_pclStatementSQL == nullptr) return _nRaiseStatement(kSiteNoRow, kNAErrNoCurrentRecord);
  return m_pclStatementSQL->bGetValue(pValue, nColumn, 0);
}

int CNAStatement::_bBuildQueryCOUNT(CNACommand* pclCommand) {
  CNACommand* pclCurrent = pclGetCommandNoRef();
  if (pclCommand == nullptr || pclCurrent == nullptr) return 0;
  const wchar_t* pszText = pclCurrent->pszGetFormatedSQL(CNACommand::NA_PTC_ALL);
  if (pszText == nullptr) return 0;
  pclCommand->SetQueryType(static_cast<eTYPEREQUETE>(kQuerySelect));
  return pclCommand->bComplete(L"SELECT COUNT(*) FROM (") && pclCommand->bComplete(pszText) &&
         pclCommand->bComplete(L") KQ_COUNT");
}

int CNAStatement::bGetNbEnr(long long* pllCount) {
  const int bBySubQuery = !(m_pclDataAccess != nullptr && m_pclDataAccess->bSourceIsQuery() &&
                            m_pclConnection != nullptr && !m_pclConnection->bSupportSubQuery());
  return _bCount(bBySubQuery, pllCount);
}

int CNAStatement::bCountRunRows(long long* pllCount) const {
  *pllCount = -1;
  const CNARecordCache* pclCache = m_clCursor.pclGetEnabledCacheNoRef();
  if (pclCache != nullptr && pclCache->bHoldsWholeResult()) {
    *pllCount = pclCache->llGetCount();
    return 1;
  }
  // Stored whole by the client library, which counted its rows (a streamed
  // result counts none: -1).
  if (m_pclStatementSQL != nullptr && m_clCursor.bIsWindowOpen() &&
      m_clCursor.llGetWindowBase() == 0 && m_clCursor.llGetLimitReached() < 0 &&
      m_pclStatementSQL->llGetRowCount() >= 0) {
    *pllCount = m_pclStatementSQL->llGetRowCount();
    return 1;
  }
  return 0;
}

int CNAStatement::_bCountWithSubQuery(long long* pllCount) { return _bCount(1, pllCount); }

int CNAStatement::_bCountByStreaming(long long* pllCount) { return _bCount(0, pllCount); }

int CNAStatement::s_bReadCount(CAny* pValue, long long* pllCount) {
  if (pValue == nullptr || pValue->bIsNull()) return 0;
  const wchar_t* pszCount = nullptr;
  if (pValue->__nCastToString(&pszCount, nullptr) != 0 || pszCount == nullptr) return 0;
  // Digits only: wcstoll would take a sign, blanks or a fraction's start.
  const wchar_t* p = pszCount;
  if (*p == L'\0') return 0;
  unsigned long long ullCount = 0;
  for (; *p != L'\0'; ++p) {
    if (*p < L'0' || *p > L'9') return 0;
    const unsigned int nDigit = static_cast<unsigned int>(*p - L'0');
    if (ullCount > (static_cast<unsigned long long>(LLONG_MAX) - nDigit) / 10) return 0;
    ullCount = ullCount * 10 + nDigit;
  }
  *pllCount = static_cast<long long>(ullCount);
  return 1;
}

int CNAStatement::_bCount(int bBySubQuery, long long* pllCount) {
  if (pllCount == nullptr) return 0;
  *pllCount = -1;
  if ((nGetOptions() & kOptionQueryAsGiven) != 0) {
    // Its text takes no sub-query around it (SHOW), and a second run would
    // do its work twice (CALL).
    _nRaiseStatement(kSiteCountRunsAgain, kNAErrNotForThisSource);
    if (m_pclError != nullptr)
      m_pclError->AddDebugMessageNoFormat(L"A query read as given is not run again to be counted.");
    return 0;
  }
  CNACommand* pclCurrent = pclGetCommandNoRef();
  if (pclCurrent == nullptr) return 0;
  pclCurrent->AddRef();
  ResetQuery();
  EnableCache(0);
  // The count covers every row the command selects, not its window.
  const long long llLimit = pclCurrent->llGetRowLimit();
  const long long llOffset = pclCurrent->llGetRowOffset();
  pclCurrent->SetRowLimit(-1);
  pclCurrent->SetRowOffset(-1);
  pclCurrent->ResetFormatedSQL();
  int bResult = 0;
  if (!bBySubQuery) {
    // The rows are streamed (the client's use mode) and let go one by one:
    // stored, a count of millions of rows would hold them all in memory
    // first.
    const char* pszText = pclCurrent->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
    if (pszText != nullptr && _bAllocStatementSQL()) {
      m_pclStatementSQL->SetStreamMode(1);
      bResult = m_pclStatementSQL->bExecuteDirect(pszText, 0);
      long long llRows = 0;
      while (bResult) {
        bResult = m_pclStatementSQL->bFetch(NA_PARSE_NEXT);
        if (!bResult || m_pclStatementSQL->bIsEndOfData()) break;
        ++llRows;
      }
      // The reset reads off what a failed stream left on the connection.
      m_pclStatementSQL->bReset();
      m_pclStatementSQL->SetStreamMode(0);
      if (bResult) *pllCount = llRows;
    } else if (pszText != nullptr && m_pclError != nullptr) {
      m_pclError->pclGetXError()->SetErrorNoMemory();
    }
  } else {
    CNACommand* pclCount = CNACommand::s_pclNew(m_pclError, m_pclConnection);
    if (pclCount != nullptr) {
      pclCount->AddRef();
      m_refCommand.Reset(pclCurrent);
      if (_bBuildQueryCOUNT(pclCount)) {
        m_refCommand.Reset(pclCount);
        CAny clValue;
        bResult = bExecuteAndFetchColumn(&clValue, 0);
        if (bResult && !s_bReadCount(&clValue, pllCount))
          bResult = _nRaiseStatement(kSiteCountUnreadable, kNAErrValueUnreadable);
      }
      pclCount->nRelease();
    } else if (m_pclError != nullptr) {
      m_pclError->pclGetXError()->SetErrorNoMemory();
    }
  }
  Close();
  pclCurrent->SetRowLimit(llLimit);
  pclCurrent->SetRowOffset(llOffset);
  pclCurrent->ResetFormatedSQL();
  m_refCommand.Reset(pclCurrent);
  pclCurrent->nRelease();
  if (!bResult) *pllCount = -1;
  return bResult;
}

// ---------------------------------------------------------------------------
// Filling the record

int CNAStatement::_bReadyCellPlan() {
  if (m_pclStatementSQL == nullptr || m_pclRecord == nullptr)
    return _nRaiseStatement(kSiteNoRow, kNAErrNoCurrentRecord);
  const int nColumns = m_pclRecord->nGetColumnNbr();
  CNAZBRecordBase* pclBuffer = m_pclRecord->pclGetNAZBRecord();
  const int nFlagField = pclBuffer != nullptr ? pclBuffer->nGetFlagFieldSize() : -1;
  if (m_bCellPlanReady && m_nCellPlanResult == m_pclStatementSQL->nGetShapeSerial() &&
      m_pclCellPlanRecord == m_pclRecord && m_nCellPlanColumns == nColumns &&
      m_nCellPlanFlagField == nFlagField)
    return 1;
  return _bMakeCellPlan(nColumns, pclBuffer, nFlagField);
}

int CNAStatement::_bMakeCellPlan(int nColumns, CNAZBRecordBase* pclBuffer, int nFlagField) {
  m_bCellPlanReady = 0;
  m_nCellPlanLazyResult = 0;
  m_aCellPlan.clear();
  m_aCellSteps.clear();
  m_aSlotSteps.clear();
  m_bCellPlanMemoSteps = false;
  CNAConnectionDescription* pclConnection = m_pclStatementSQL->pclGetConnection();
  // Without a connection (tests of the items) the cells are UTF-8 and the
  // holders take the language's default code page.
  m_nCellCodePage = pclConnection != nullptr
                        ? static_cast<unsigned int>(pclConnection->nGetConnectionCodePage())
                        : 65001u;
  m_nCellLanguageCodePage = pclConnection != nullptr
                                ? static_cast<unsigned int>(pclConnection->nGetLanguageCodePage())
                                : 0u;
  const int nCells = m_pclStatementSQL->nGetColumnCount();
  const bool bStraight = _bCellsStraightIntoSlots() != 0;
  m_aCellPlan.reserve(static_cast<size_t>(nColumns));
  for (int i = 0; i < nColumns; ++i) {
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
    // Composed keys come last and hold no cell of their own.
    if (pclColumn->bIsComposedKey()) break;
    const int nIndex = pclColumn->nGetPhysicalIndice();
    stCellPlan stCell;
    stCell.pclColumn = pclColumn;
    stCell.nCell = nIndex >= 0 ? static_cast<unsigned int>(nIndex) : 0u;
    // A result that lacks a column the record reads is refused whole, before
    // any column is written: a record half from this row and half from the
    // one before would read as a row that does not exist.
    if (stCell.nCell >= static_cast<unsigned int>(nCells)) {
      m_aCellPlan.clear();
      return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteNoColumn,
                                m_pclConnection, nullptr, nullptr, kNAErrNoSuchColumn);
    }
    const CNAColumnSQL* pclCellColumn =
        m_pclStatementSQL->pclGetNAColumnSQL(static_cast<int>(stCell.nCell));
    if (pclCellColumn != nullptr) stCell.stFacts = pclCellColumn->GetCellFacts();
    CNAConvertVariant* pclHolder = pclColumn->pclGetNAValue();
    if (!pclColumn->bIsMemo() && pclHolder != nullptr) {
      // A result whose column cannot fill the item at all (the table
      // changed under its description) is refused whole as well.
      if (!SlotWriter_bCellsCanFill(stCell.stFacts, pclHolder->nGetVXType())) {
        m_aCellPlan.clear();
        _nRaiseStatement(kSiteResultDiffers, kNAErrResultUnreadable);
        if (m_pclError != nullptr) m_pclError->AddDebugMessageNoFormat(pclColumn->pszGetName());
        return 0;
      }
      stCell.stWriter = SlotWriter_stChoose(stCell.stFacts, pclHolder, m_nCellCodePage);
      // The cells the writer takes go straight into the slot, the column's
      // flag set by its place worked out here.
      if (stCell.stWriter.pfnWrite != nullptr && pclBuffer != nullptr && bStraight &&
          pclColumn->bGetDefinedMark(&stCell.nFlagByte, &stCell.byFlagMask))
        stCell.pclDirect = pclHolder;
    }
    m_aCellPlan.push_back(stCell);
  }
  // Built once the plan is whole: each step points at its plan's writer.
  m_aCellSteps.resize(m_aCellPlan.size());
  m_aSlotSteps.resize(m_aCellPlan.size());
  for (size_t i = 0; i < m_aCellPlan.size(); ++i) {
    const stCellPlan& stCell = m_aCellPlan[i];
    stCellStep& stStep = m_aCellSteps[i];
    stSlotStep& stSlot = m_aSlotSteps[i];
    stStep.nCell = stCell.nCell;
    stSlot.nCell = stCell.nCell;
    if (bStraight && stCell.pclColumn->bIsMemo()) stStep.pclMemo = stCell.pclColumn;
    if (stCell.pclDirect == nullptr) continue;
    stSlot.pWriter = &stCell.stWriter;
    stSlot.pclHolder = stCell.pclDirect;
    stSlot.nFlagByte = stCell.nFlagByte;
    stSlot.byFlagMask = stCell.byFlagMask;
  }
  m_pfnWriteRow = SlotWriter_pfnRowWriter(_eRowWriterRoad());
  m_nCellPlanResult = m_pclStatementSQL->nGetShapeSerial();
  m_pclCellPlanRecord = m_pclRecord;
  m_nCellPlanColumns = nColumns;
  m_nCellPlanFlagField = nFlagField;
  m_bCellPlanReady = 1;
  ++m_nCellPlansMade;
  return 1;
}

int CNAStatement::_bCurrentRowCells(const char* const** ppCells,
                                    const unsigned long** ppnLengths) {
  if (!_bReadyCellPlan()) return 0;
  if (m_aCellPlan.empty()) return 1;
  return m_pclStatementSQL->bGetRowCells(ppCells, ppnLengths);
}

int CNAStatement::_bSetColumnFromCell(const stCellPlan& stCell, const char* p, unsigned long n,
                                      bool bMemoStepTried) {
  return stCell.pclColumn->bSetValueFromCell(stCell.stWriter, stCell.stFacts, p, n,
                                             m_nCellCodePage, m_nCellLanguageCodePage,
                                             bMemoStepTried);
}

int CNAStatement::_bFillCells(const char* const* apCells, const unsigned long* anLengths,
                              size_t* pnNext) {
  // Whether the row's identifier texts read cut: only a record whose
  // identifier has a text looks at its cells (a test per row for others).
  if (m_nKeyCutCells != 1) [[unlikely]] m_nFilledKeyCut = _nKeyCutOfRow(apCells, anLengths);
  // The flags of the record's buffer of this row: the plan's marks are
  // places in them (the plan is remade when their size changes). Without
  // them every cell takes the column's road.
  stFillRow stRow;
  stRow.pclBuffer = m_pclRecord->pclGetNAZBRecord();
  CNAZBRecordBase* const pclBuffer = stRow.pclBuffer;
  stRow.pbyFlags = pclBuffer != nullptr ? pclBuffer->pbyGetNullValuesFlags() : nullptr;
  size_t nAt = *pnNext;
  if (stRow.pbyFlags != nullptr) {
    // The values area where the row writer marks the memos it writes, when
    // the plan gives it any: its length is the buffer's less the flag
    // field's, none when that is negative (the difference of the two ints
    // then taken unsigned, exact).
    if (m_bCellPlanMemoSteps) {
      const int nLength = pclBuffer->nGetBufferLength();
      const int nFlagField = pclBuffer->nGetFlagFieldSize();
      if (nLength >= nFlagField) {
        stRow.pbyValues = pclBuffer->pbyGetValues();
        stRow.dwValuesBytes = static_cast<uint32_t>(nLength) - static_cast<uint32_t>(nFlagField);
      }
    }
    // The bulk of every row, most often the whole of it: the writers'
    // cells straight into their holders' slots and the memos' texts by
    // their steps, as many columns at once as the row writer takes.
    const size_t nSteps = m_aSlotSteps.size();
    nAt = m_pfnWriteRow(m_aSlotSteps.data(), nAt, nSteps, apCells, anLengths, stRow.pbyFlags,
                        stRow.pbyValues, stRow.dwValuesBytes);
    if (nAt == nSteps) [[likely]] {
      *pnNext = nSteps;
      return 1;
    }
  }
  return _bFillCellsPast(apCells, anLengths, stRow, nAt, pnNext);
}

int CNAStatement::_nKeyCutOfRow(const char* const* apCells, const unsigned long* anLengths) {
  // (No cells: a plan of no column.)
  if ((apCells == nullptr) | (anLengths == nullptr)) return 0;
  if (m_nKeyCutCells == 0) {
    m_aKeyTextCells.clear();
    m_nKeyCutCells = 1;
    if (!_bReadyIdLayout()) {
      // Not told without the layout: asked again at the next row.
      m_nKeyCutCells = 0;
      return 0;
    }
    const int nResultCells =
        m_pclStatementSQL != nullptr ? m_pclStatementSQL->nGetColumnCount() : 0;
    const unsigned int nCells = nResultCells > 0 ? static_cast<unsigned int>(nResultCells) : 0u;
    try {
      for (int k = 0; k < m_pIdLayout->nGetItemCount(); ++k) {
        const unsigned int nRoom = m_pIdLayout->nTextRoom(k);
        const int nIndex = m_pIdLayout->pclGetColumnNoRef(k)->nGetPhysicalIndice();
        if (nRoom == 0 || nIndex < 0 || static_cast<unsigned int>(nIndex) >= nCells) continue;
        stKeyTextCell stCell;
        stCell.nCell = static_cast<unsigned int>(nIndex);
        stCell.nRoom = nRoom;
        stCell.bUnicode = m_pIdLayout->bUnicodeText(k);
        m_aKeyTextCells.push_back(stCell);
      }
    } catch (const std::bad_alloc&) {
      m_aKeyTextCells.clear();
      m_nKeyCutCells = 0;
      return 0;
    }
    if (m_aKeyTextCells.empty()) return 0;
    m_nKeyCutCells = 2;
  }
  // A cell of UTF-8 gives one UTF-16 unit for each of its bytes that starts
  // a character, two for a character past U+FFFF (a lead byte of F0 or
  // more), and one 8-bit character for each that starts one: never more
  // than its bytes. Of any other code page, a character for each byte at
  // most. Only a cell longer than its slot's room is counted.
  const bool bUtf8 = m_nCellCodePage == 65001u;
  for (const stKeyTextCell& stCell : m_aKeyTextCells) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(apCells[stCell.nCell]);
    const unsigned long n = anLengths[stCell.nCell];
    if (p == nullptr || n == 0) continue;
    if (std::memchr(p, 0, n) != nullptr) return kRecordValueKeyCut;
    if (n <= stCell.nRoom) continue;
    unsigned long nChars = n;
    if (bUtf8) {
      nChars = 0;
      for (unsigned long i = 0; i < n; ++i) nChars += (p[i] & 0xC0) != 0x80;
      // A Unicode slot's room is in UTF-16 units: a second one for each
      // character past U+FFFF.
      if (stCell.bUnicode) {
        for (unsigned long i = 0; i < n; ++i) nChars += p[i] >= 0xF0;
      } else if (m_nCellLanguageCodePage == 65001u) {
        // An 8-bit slot of UTF-8 holds the cell's bytes.
        nChars = n;
      }
    }
    if (nChars > stCell.nRoom) return kRecordValueKeyCut;
  }
  return 0;
}

int CNAStatement::_bFillCellsPast(const char* const* apCells, const unsigned long* anLengths,
                                  const stFillRow& stRow, size_t nAt, size_t* pnNext) {
  CNAZBRecordBase* const pclBuffer = stRow.pclBuffer;
  unsigned char* const pbyFlags = stRow.pbyFlags;
  const bool bFlags = pbyFlags != nullptr;
  stCellStep* const pBegin = m_aCellSteps.data();
  stCellStep* const pEnd = pBegin + m_aCellSteps.size();
  // The column's road, and a memo's road learnt after it: none of a steady
  // browse's cells but a NULL or empty one comes here. Out of the loop, so
  // that the loop keeps its few values in registers.
  auto ByColumn = [this, pBegin](stCellStep* pStep, const char* p, unsigned long n,
                                 bool bMemoStep) __attribute__((noinline)) -> int {
    const stCellPlan& stCell = m_aCellPlan[static_cast<size_t>(pStep - pBegin)];
    if (!_bSetColumnFromCell(stCell, p, n, bMemoStep)) return 0;
    CNAColumn* const pclMemo = pStep->pclMemo;
    const bool bMemoText = (pclMemo != nullptr) & (n != 0) & (p != nullptr);
    if (bMemoText && ((pStep->eMemoRoad == CNAColumn::kMemoRoadUnchosen) |
                      (pclMemo->nGetMemoRoadSerial() != pStep->nMemoRoadSerial))) {
      pStep->eMemoRoad =
          pclMemo->eMemoRoadFor(stCell.stFacts, m_nCellCodePage, m_nCellLanguageCodePage);
      pStep->nMemoRoadSerial = pclMemo->nGetMemoRoadSerial();
      pStep->bMemoMark = pclMemo->bGetMemoMark(&pStep->nFlagByte, &pStep->byFlagMask,
                                               &pStep->nMemoSlotOffset,
                                               &pStep->nMemoSlotSize) != 0;
      // CNAZBRecordBase::pbySlotAt's own rule, its row-independent part.
      pStep->bMemoSlot = (pStep->nMemoSlotOffset >= 0) & (pStep->nMemoSlotSize >= 0);
      // (Both non-negative ints when bMemoSlot: their sum fits 32 bits.)
      pStep->dwMemoSlotEnd = static_cast<uint32_t>(pStep->nMemoSlotOffset) +
                             static_cast<uint32_t>(pStep->nMemoSlotSize);
      pStep->nMemoMarkBytes =
          static_cast<unsigned char>(pStep->nMemoSlotSize < 8 ? pStep->nMemoSlotSize : 8);
      // The row writer takes the memo's later cells when its step marks the
      // memo by places that hold a whole mark (a slot of eight bytes or
      // more, as every memo slot of the record's form); any other memo, or
      // one whose road is not a step, stops it and is written below.
      stSlotStep& stSlot = m_aSlotSteps[static_cast<size_t>(pStep - pBegin)];
      const bool bRowWriterStep = pStep->bMemoMark & pStep->bMemoSlot &
                                  (pStep->nMemoMarkBytes == 8) &
                                  (pStep->eMemoRoad > CNAColumn::kMemoRoadWhole);
      stSlot.pclMemo = bRowWriterStep ? pclMemo : nullptr;
      stSlot.nMemoRoadSerial = pStep->nMemoRoadSerial;
      stSlot.eMemoRoad = pStep->eMemoRoad;
      stSlot.nFlagByte = pStep->nFlagByte;
      stSlot.byFlagMask = pStep->byFlagMask;
      stSlot.nMemoSlotOffset = static_cast<unsigned int>(pStep->nMemoSlotOffset);
      stSlot.dwMemoSlotEnd = pStep->dwMemoSlotEnd;
      m_bCellPlanMemoSteps |= bRowWriterStep;
    }
    return 1;
  };
  const stSlotStep* const aSlotSteps = m_aSlotSteps.data();
  const size_t nSteps = m_aCellSteps.size();
  // The row writer ran up to step nAt (with the flags): its first step
  // here is that one's.
  bool bWriterRan = true;
  for (stCellStep* pStep = pBegin + nAt; pStep != pEnd; ++pStep) {
    // The writers' cells straight into their holders' slots, as many
    // columns at once as the row writer takes, while each holder still
    // stands on a slot of the type its writer was chosen for (the server
    // may have retyped it since the plan); NULL, an empty cell and a cell
    // the writer does not give stop it, and take the column's road below.
    if (bFlags & !bWriterRan) {
      const size_t nWritten =
          m_pfnWriteRow(aSlotSteps, static_cast<size_t>(pStep - pBegin), nSteps, apCells,
                        anLengths, pbyFlags, stRow.pbyValues, stRow.dwValuesBytes);
      if (nWritten == nSteps) break;
      pStep = pBegin + nWritten;
    }
    bWriterRan = false;
    const char* const p = apCells[pStep->nCell];
    const unsigned long n = anLengths[pStep->nCell];
    const bool bText = (n != 0) & (p != nullptr);
    // A memo's text takes the one step its column chose (a road past the
    // whole one), while the column's road stays the one learnt; the column
    // is asked again after a non-empty cell while its road is unknown or
    // chosen anew.
    CNAColumn* const pclMemo = pStep->pclMemo;
    const bool bMemoStep =
        ((pclMemo != nullptr) & bText) &&
        ((pStep->eMemoRoad > CNAColumn::kMemoRoadWhole) &
         (pclMemo->nGetMemoRoadSerial() == pStep->nMemoRoadSerial));
    if (bMemoStep) {
      // The step makes the memo not modified, taken or not.
      if (pStep->bMemoMark & bFlags) {
        // Marked present by the places the column gave: its flag, and its
        // slot's first eight bytes zeroed where the slot lies in the values
        // area (the buffer's rule for a memo present).
        if (pclMemo->bSetMemoTextByStep(pStep->eMemoRoad, p, n)) {
          pbyFlags[pStep->nFlagByte] |= pStep->byFlagMask;
          // The slot as pbySlotAt finds it, its offset and size checked
          // with the places: only the area's end is the row's.
          // The area's end in 32 bits: the buffer's length less the flag
          // field's, none when that is negative (the difference of the two
          // ints then taken unsigned, exact).
          unsigned char* const pbyValues = pclBuffer->pbyGetValues();
          const int nLength = pclBuffer->nGetBufferLength();
          const int nFlagField = pclBuffer->nGetFlagFieldSize();
          const bool bInArea =
              (nLength >= nFlagField) &
              (pStep->dwMemoSlotEnd <=
               static_cast<uint32_t>(nLength) - static_cast<uint32_t>(nFlagField));
          if (pStep->bMemoSlot & (pbyValues != nullptr) & bInArea) {
            unsigned char* const pbySlot = pbyValues + pStep->nMemoSlotOffset;
            // MarkMemoSlot's eight zero bytes, by two stores where the slot
            // holds them all (every memo slot of the record's form).
            if (pStep->nMemoMarkBytes == 8) {
              constexpr uint32_t kZero = 0;
              std::memcpy(pbySlot, &kZero, 4);
              std::memcpy(pbySlot + 4, &kZero, 4);
            } else {
              CNAZBRecordBase::MarkMemoSlot(pbySlot, true, pStep->nMemoMarkBytes);
            }
          }
          continue;
        }
      } else if (pclMemo->bSetMemoCellByStep(pStep->eMemoRoad, p, n)) {
        continue;
      }
    }
    if (!ByColumn(pStep, p, n, bMemoStep)) {
      *pnNext = static_cast<size_t>(pStep - pBegin);
      return 0;
    }
  }
  *pnNext = m_aCellSteps.size();
  return 1;
}

int CNAStatement::_bUpdateNARecordFromDB() {
  if (m_pclRecord == nullptr) return _nRaiseStatement(kSiteNoRow, kNAErrNoCurrentRecord);
  const char* const* apCells = nullptr;
  const unsigned long* anLengths = nullptr;
  if (!_bCurrentRowCells(&apCells, &anLengths)) return 0;
  size_t nNext = 0;
  return _bFillCells(apCells, anLengths, &nNext);
}
