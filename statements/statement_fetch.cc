// The moves of a statement: windows of the result run on the server, rows
// drained into the record cache or read from the stored result, and the
// record filled from the row reached.
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "items/na_variant.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/record_search.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_id.h"
#include "statements/record_restore.h"
#include "statements/record_value.h"
#include "statements/row_numbers.h"
#include "statements/statement.h"
#include "statements/statements_data_access_interface.h"
#include "values/any.h"

namespace {

// The identifier of a row is at most this long on the fetch road; longer
// ones (very long text keys) are built in a heap block.
constexpr unsigned int kIdentifierStackBytes = 512;

// The statement's file of debug points, and the point of a row whose
// conversion error was not kept.
constexpr int kErrorFile = 51;
constexpr int kSiteUnreadableRow = 70;
// A row held that the store could not put back into the record.
constexpr int kSiteRowNotRestored = 71;
// A row of a window read before the rows held that the store would not
// give back to join them.
constexpr int kSiteRowNotJoined = 72;

// The row llStep rows from llFrom, forwards or (bBack) backwards: a row held
// and deleted since it was read is no row, and a skip does not count it.
// Past the rows held every row counts (the windows that bring them read
// them as they are now).
long long llSkipLiveRows(const CNARecordCache& cache, long long llFrom, long long llStep,
                         bool bBack) {
  long long llRow = llFrom;
  long long llLeft = llStep;
  // (From inside the rows held or beside them: no step below overflows.)
  if (llFrom >= cache.llGetFirstRow() - 1 && llFrom <= cache.llGetEndRow()) {
    while (llLeft > 0) {
      const long long llNext = bBack ? llRow - 1 : llRow + 1;
      int nState = 0;
      if (!cache.bGetHeldState(llNext, &nState)) break;
      llRow = llNext;
      if (nState != CNAStatement::kRowStateDeleted) --llLeft;
    }
  }
  return bBack ? llSaturatedSub(llRow, llLeft) : llSaturatedAdd(llRow, llLeft);
}

// How many rows held strictly between llLow and llHigh were deleted since
// they were read.
long long llDeletedHeldBetween(const CNARecordCache& cache, long long llLow, long long llHigh) {
  if (llLow >= llHigh) return 0;
  const long long llFirst = llLow + 1 > cache.llGetFirstRow() ? llLow + 1 : cache.llGetFirstRow();
  const long long llEnd = llHigh < cache.llGetEndRow() ? llHigh : cache.llGetEndRow();
  long long llDeleted = 0;
  for (long long llRow = llFirst; llRow < llEnd; ++llRow) {
    int nState = 0;
    if (cache.bGetHeldState(llRow, &nState) && nState == CNAStatement::kRowStateDeleted)
      ++llDeleted;
  }
  return llDeleted;
}

}  // namespace

// ---------------------------------------------------------------------------
// Windows

eNA_PARSEDIRECTION CNAStatement::s_eInvertedDirection(eNA_PARSEDIRECTION e) {
  switch (e) {
    case NA_PARSE_FIRST: return NA_PARSE_LAST;
    case NA_PARSE_LAST: return NA_PARSE_FIRST;
    case NA_PARSE_NEXT: return NA_PARSE_PREVIOUS;
    case NA_PARSE_PREVIOUS: return NA_PARSE_NEXT;
    default: return e;
  }
}

int CNAStatement::_bCanRunAnotherWindow() const {
  return pclGetCommandNoRef() != nullptr && m_clCursor.bMoreWindows();
}

long long CNAStatement::_llCommandLimit() const {
  CNACommand* pclCommand = pclGetCommandNoRef();
  return pclCommand != nullptr ? pclCommand->llGetRowLimit() : -1;
}

int CNAStatement::_bRunWindow(long long llFirstRow, long long llRows) {
  CNACommand* pclCommand = pclGetCommandNoRef();
  if (pclCommand == nullptr || m_pclStatementSQL == nullptr) return 0;
  // The same SELECT at another start, or with fewer rows while windows
  // grow: written from the browse's SELECT value with the window's limit
  // and offset when the value writes the command; else the command's own
  // offset and limit come back after its text is written, so that it reads
  // as the data access set it.
  const long long llOwnOffset = pclCommand->llGetRowOffset();
  const long long llOwnLimit = pclCommand->llGetRowLimit();
  const long long llOffset = llFirstRow > 0 ? llFirstRow : (llOwnOffset > 0 ? 0 : llOwnOffset);
  const long long llCount = llRows > 0 ? llRows : m_clCursor.llWindowCount(llOwnLimit);
  const bool bOtherOffset = llOffset != llOwnOffset || llCount != llOwnLimit;
  if (bValueWritesCommand(pclCommand))
    return _bRunValueWindow(llFirstRow, llOffset, llCount, bOtherOffset);
  if (bOtherOffset) {
    pclCommand->SetRowOffset(llOffset);
    pclCommand->SetRowLimit(llCount);
    // MariaDB writes a start only with a count: "all the rows after it".
    if (llOffset > 0 && llCount <= 0) pclCommand->SetRowLimit(LLONG_MAX);
    pclCommand->ResetFormatedSQL();
  }
  const int bResult = _bRunWindowCommand(pclCommand, llFirstRow);
  if (bOtherOffset) {
    pclCommand->SetRowOffset(llOwnOffset);
    pclCommand->SetRowLimit(llOwnLimit);
    pclCommand->ResetFormatedSQL();
  }
  return bResult;
}

int CNAStatement::_bRunWindowCommand(CNACommand* pclWindow, long long llFirstRow) {
  // The row as read must outlive the rows the window replaces.
  if (m_llKeptCachedRow >= 0) _KeepCachedRow();
  if (m_pclStatementSQL == nullptr) return 0;
  const char* pszText = pclWindow->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
  int bResult = 0;
  const bool bDrain = bIsCacheEnabled() && m_pclRecord != nullptr;
  // Read row by row, the window is stored: the connection serves other
  // statements between two reads.
  const bool bLazy = bDrain && m_bLazyWindow != 0;
  if (pszText != nullptr) {
    m_pclStatementSQL->SetStreamMode(bDrain && !bLazy ? 1 : 0);
    bResult = m_pclStatementSQL->bExecuteDirect(pszText, 0);
  }
  m_clCursor.OnWindowClosed();
  m_nLazyResult = 0;
  if (!bResult) return 0;
  m_clCursor.OnWindowRan(llFirstRow);
  const long long llLimit = pclWindow->llGetRowLimit();
  if (!bDrain) {
    // A stored result: cut by its limit when it holds exactly that many.
    m_clCursor.SetLimitReached(
        llLimit > 0 && m_pclStatementSQL->llGetRowCount() == llLimit ? llLimit : -1);
    m_clCursor.SetWindowCutByCap(0);
    return 1;
  }
  // A window that follows the rows held joins them, and at the cap gives
  // up the oldest of them (never a row of its own): the rows just read stay
  // readable both ways. A window that does not follow them, or that
  // cannot give any up, starts the cache again.
  const bool bDrops = m_clCursor.bCacheDropsOldestRows() != 0;
  const bool bFollows = _pclCache()->llGetCount() > 0 && _pclCache()->llGetEndRow() == llFirstRow;
  if (!bFollows || (m_clCursor.bWindowCutByCap() && !bDrops)) _pclCache()->EmptyFrom(llFirstRow);
  m_clCursor.SetWindowCutByCap(0);
  // The cap holds for every browse. Past it, a browse whose order tells its
  // rows apart goes on from the keys of a row; any other from the rank of
  // its rows (offset windows), as a browse without the cache does.
  _pclCache()->SetByteCap(m_clCursor.llGetCacheByteCap());
  if (bLazy) {
    // The rows are counted: a full window says more may follow, as a
    // stored result does; the cap may still cut it as its rows come.
    const long long llCount = m_pclStatementSQL->llGetRowCount();
    m_clCursor.SetLimitReached(llLimit > 0 && llCount == llLimit ? llLimit : -1);
    m_nLazyResult = m_pclStatementSQL->nGetResultSerial();
    m_clCursor.SetRowsPending(1);
    if (llCount > 0) return 1;
    m_clCursor.SetRowsPending(0);
    _EndLazyWindow();
    if (m_clCursor.llGetLimitReached() < 0) _pclCache()->SetFetchComplete();
    return 1;
  }
  _pclCache()->SetDropOldestBefore(bDrops ? llFirstRow : LLONG_MIN);
  const long long llDroppedBefore = _pclCache()->llGetDroppedRows();
  const int bDrained = _bDrainIntoCache(llLimit);
  // (A row the cache cannot hold leaves the browse without it.)
  if (_pclCache() == nullptr) return bDrained;
  _pclCache()->SetDropOldestBefore(LLONG_MIN);
  // An earlier window reaches back about as many rows as the cache held
  // when it gave its oldest up.
  if (_pclCache()->llGetDroppedRows() > llDroppedBefore)
    m_clCursor.OnRowsGivenUp(_pclCache()->llGetCount());
  return bDrained;
}

int CNAStatement::_bRunWindowBefore(long long llTarget) {
  // What the rows held know of the windows after them is kept across this
  // window below: a window still read row by row closes first.
  _EndLazyWindow();
  CNARecordCache* const pclCache = _pclCache();
  const long long llStart = m_clCursor.llEarlierWindowStart(llTarget, _llCommandLimit());
  const long long llFirstHeld = pclCache->llGetFirstRow();
  // Only a window that ends just before the rows held joins them; one that
  // lands farther back starts the cache again.
  if (pclCache->llGetCount() == 0 || llTarget != llFirstHeld - 1 || llStart >= llFirstHeld ||
      m_pclRecord == nullptr)
    return _bRunWindow(llStart);
  // The row as read must outlive the rows given up below.
  if (m_llKeptCachedRow >= 0) _KeepCachedRow();
  if (!m_clCursor.bStageWindow(m_piSource, llStart)) return _bRunWindow(llStart);
  // What the rows held know of the windows after them outlives this one.
  const long long llLimitReached = m_clCursor.llGetLimitReached();
  const int bCutByCap = m_clCursor.bWindowCutByCap();
  const int bMoreAfter = m_clCursor.bMoreAfter();
  const int bRan = _bRunWindow(llStart, llFirstHeld - llStart);
  // (A row the cache cannot hold let every cache go.)
  if (!bIsCacheEnabled()) return bRan;
  // A window that did not reach the rows held (cut by the cap, or rows
  // deleted since) is the cache from now on, as a window that starts it
  // again is.
  const bool bReached = bRan && _pclCache()->llGetEndRow() == llFirstHeld;
  CNARecordCache* pclStaged = m_clCursor.pclEndStaging(bReached ? 0 : 1);
  if (pclStaged == nullptr) return bRan;
  m_clCursor.SetLimitReached(llLimitReached);
  m_clCursor.SetWindowCutByCap(bCutByCap);
  m_clCursor.SetMoreAfter(bMoreAfter);
  return _bJoinStagedRows(pclStaged, llFirstHeld);
}

int CNAStatement::_bJoinStagedRows(CNARecordCache* pclStaged, long long llFirstHeld) {
  CNARecordCache* const pclCache = _pclCache();
  CNAZBRecord* const pclRow = _pclScratchRow();
  if (pclRow == nullptr) return 0;
  const long long llEndBefore = pclCache->llGetEndRow();
  const long long llDroppedBefore = pclCache->llGetDroppedRows();
  // At the cap the rows held give way from their far end (never a row of
  // this window), as they do for a keyset window read backwards.
  pclCache->SetByteCap(m_clCursor.llGetCacheByteCap());
  pclCache->SetDropNewestAfter(m_clCursor.bCacheDropsOldestRows() ? llFirstHeld - 1 : LLONG_MAX);
  std::vector<_stRecordCacheMemo> aMemos;
  std::vector<_stRecordCacheCell> aCells;
  int bResult = 1;
  bool bCut = false;
  for (long long llRow = pclStaged->llGetEndRow() - 1; llRow >= pclStaged->llGetFirstRow(); --llRow) {
    int nState = 0;
    const unsigned char* pbyId = nullptr;
    unsigned int nId = 0;
    eRECORDCACHESTATUS eStatus = pclStaged->eGetAt(llRow, pclRow, &nState);
    if (eStatus == RCS_OK) eStatus = pclStaged->eGetIdentifier(llRow, &pbyId, &nId);
    try {
      aMemos.resize(static_cast<size_t>(pclStaged->nGetMemoCount(llRow)));
      aCells.resize(static_cast<size_t>(pclStaged->nGetKeyCellCount(llRow)));
    } catch (const std::bad_alloc&) {
      if (eStatus == RCS_OK) eStatus = RCS_OUT_OF_MEMORY;
    }
    for (size_t i = 0; i < aMemos.size() && eStatus == RCS_OK; ++i)
      eStatus = pclStaged->eGetMemo(llRow, static_cast<int>(i), &aMemos[i]);
    for (size_t i = 0; i < aCells.size() && eStatus == RCS_OK; ++i)
      eStatus = pclStaged->eGetKeyCell(llRow, static_cast<int>(i), &aCells[i]);
    if (eStatus == RCS_OK)
      eStatus = pclCache->Insere(llRow, pclRow, nState, pbyId, nId, aMemos.data(),
                                 static_cast<int>(aMemos.size()), aCells.data(),
                                 static_cast<int>(aCells.size()));
    if (eStatus == RCS_OK) continue;
    // Memory running out is a cap of its own: the rows before the ones
    // joined come from a later window.
    if (eStatus == RCS_CAP_REACHED || eStatus == RCS_OUT_OF_MEMORY) {
      bCut = true;
    } else {
      bResult = _nRaiseStatement(kSiteRowNotJoined, kNAErrResultUnreadable);
    }
    break;
  }
  pclCache->SetDropNewestAfter(LLONG_MAX);
  pclStaged->EmptyFrom(0);
  // Rows given up at the far end are read again by a window after them.
  if (pclCache->llGetEndRow() != llEndBefore) m_clCursor.SetMoreAfter(1);
  if (pclCache->llGetDroppedRows() > llDroppedBefore || bCut)
    m_clCursor.OnRowsGivenUp(pclCache->llGetCount());
  return bResult;
}

int CNAStatement::_bRestartFromFirstRow() {
  CNACommand* pclCommand = pclGetCommandNoRef();
  if (pclCommand == nullptr) return 0;
  m_clCursor.OnRestart(pclCommand->llGetRowOffset());
  if (_pclCache() != nullptr) _pclCache()->EmptyFrom(m_clCursor.llFirstRowOfCommand());
  return _bRunWindow(m_clCursor.llFirstRowOfCommand());
}

CNAStatement::eWINDOWFILL CNAStatement::_eFillWindowRows(stWindowFill* pstFill,
                                                        long long* pllRows, long long* pllShift) {
  CNARecordCache* const pclCache = _pclCache();
  const long long llBase = m_clCursor.llGetWindowBase();
  long long llRows = 0;
  *pllRows = 0;
  *pllShift = 0;
  for (;;) {
    if (!m_pclStatementSQL->bFetch(NA_PARSE_NEXT)) return FILL_FAILED;
    if (m_pclStatementSQL->bIsEndOfData()) break;
    int nFillState = 0;
    CNAError* pclKept = nullptr;
    // The cell plan is made (or found good) for the window's first row:
    // nothing in the window changes the result's columns or the record.
    if (!_bFillCachedRow(&nFillState, &pclKept, llRows > 0 ? 1 : 0)) return FILL_FAILED;
    if (pstFill->bBefore && pclCache->llGetFirstRow() <= 0) {
      // Numbers stay above -1 (no row): the whole browse moves up by the
      // rows the window may still bring, and where the result starts is
      // known again only from a window short of its count.
      const long long llShift = pstFill->llCount > 0 ? pstFill->llCount - llRows : kKeysetOrigin;
      _ShiftRowNumbers(llShift);
      *pllShift += llShift;
      pstFill->llRestartRow += llShift;
      m_clCursor.ForgetStart();
    }
    const long long llRow = pstFill->bBefore ? pclCache->llGetFirstRow() - 1 : llBase + llRows;
    // Kept for a second try below.
    if (pclKept != nullptr) pclKept->AddRef();
    int nStatus = _nCacheFilledRow(llRow, nFillState, pclKept);
    if ((nStatus == RCS_CAP_REACHED || nStatus == RCS_OUT_OF_MEMORY) && llRows == 0 &&
        pclCache->llGetCount() > 0) {
      // The window joined the rows held and not one of its rows finds room
      // (memory ran out): the cache starts again from it, with the blocks
      // it has, so that the browse moves on.
      pclCache->EmptyFrom(pstFill->llRestartRow);
      if (pclKept != nullptr) pclKept->AddRef();
      nStatus = _nCacheFilledRow(
          pstFill->bBefore ? pstFill->llRestartRow - 1 : pstFill->llRestartRow, nFillState, pclKept);
    }
    if (pclKept != nullptr) pclKept->nRelease();
    if (nStatus == RCS_OK) {
      *pllRows = ++llRows;
      continue;
    }
    // Memory running out is a cap of its own: the rows held stay a browse
    // and the rows beyond them come from a later window.
    if (nStatus == RCS_CAP_REACHED ||
        (nStatus == RCS_OUT_OF_MEMORY && pclCache->llGetCount() > 0))
      return FILL_CUT;
    if (nStatus == RCS_ROW_TOO_LARGE || nStatus == RCS_IDENTIFIER_TOO_LARGE)
      return FILL_ROW_REFUSED;
    if (nStatus == RCS_OUT_OF_MEMORY) return FILL_NO_MEMORY;
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return FILL_FAILED;
  }
  return FILL_DONE;
}

int CNAStatement::_bDrainIntoCache(long long llLimit) {
  stWindowFill stFill;
  stFill.llRestartRow = m_clCursor.llGetWindowBase();
  long long llRows = 0;
  long long llShift = 0;
  const eWINDOWFILL eEnd = _eFillWindowRows(&stFill, &llRows, &llShift);
  if (eEnd == FILL_ROW_REFUSED || eEnd == FILL_NO_MEMORY) {
    // The cache cannot hold this row: the browse goes on without it, on
    // the stored result, from the window's first row, numbered from the
    // result's first row as offset windows are. The row refused (the
    // record and the back end's row) is where a rebuilt browse counts from.
    stRawAnchor stRaw;
    const int bRaw = _bReadBackEndRawAnchor(&stRaw);
    const long long llRefused = m_clCursor.llGetWindowBase() + llRows;
    m_pclStatementSQL->bReset();
    m_clCursor.OnWindowClosed();
    // The rows before it are counted from the server's own cells of its
    // keys (a key cell the record could not take reads as NULL there).
    if (!_bLeaveCacheNumberedFromStart(nullptr, llRefused, bRaw ? &stRaw : nullptr, &llShift))
      return 0;
    return _bRunWindow(m_clCursor.llGetWindowBase());  // (offset windows on the stored result)
  }
  if (eEnd == FILL_CUT) m_clCursor.OnCutByCap(_pclCache()->llGetCount());
  // Nothing stays open on the connection: a stream cut short is read off.
  m_pclStatementSQL->bReset();
  m_clCursor.OnWindowClosed();
  if (eEnd == FILL_FAILED) return 0;
  if (eEnd == FILL_CUT) {
    m_clCursor.SetLimitReached(-1);
    return 1;
  }
  m_clCursor.SetLimitReached(llLimit > 0 && llRows == llLimit ? llLimit : -1);
  if (m_clCursor.llGetLimitReached() < 0) _pclCache()->SetFetchComplete();
  return 1;
}

// (Inline in the two fills of the cache, this file's only callers: the
// step of a browse forwards takes it on every row.)
[[gnu::always_inline]] inline int CNAStatement::_bFillCachedRow(int* pnFillState,
                                                                CNAError** ppclKept,
                                                                int bPlanReady) {
  *pnFillState = 0;
  *ppclKept = nullptr;
  if ((m_pclRecord == nullptr) | (m_pclError == nullptr)) return _bUpdateNARecordFromDB();
  const char* const* apCells = nullptr;
  const unsigned long* anLengths = nullptr;
  if (!bPlanReady) {
    if (!_bCurrentRowCells(&apCells, &anLengths)) return 0;
  } else if (!m_aCellPlan.empty() && !m_pclStatementSQL->bGetRowCells(&apCells, &anLengths)) {
    return 0;
  }
  size_t nNext = 0;
  const int bFilled = _bFillCells(apCells, anLengths, &nNext);
  // (The row's key read cut or not, as the fill found.)
  *pnFillState = m_nFilledKeyCut;
  if (bFilled) [[likely]] return 1;
  return _bFillCellsSparingRow(apCells, anLengths, nNext, pnFillState, ppclKept);
}

// (Out of line: a row with a cell the record cannot take is seldom.)
int CNAStatement::_bFillCellsSparingRow(const char* const* apCells,
                                        const unsigned long* anLengths, size_t nNext,
                                        int* pnFillState, CNAError** ppclKept) {
  do {
    CNAColumn* pclColumn = m_aCellPlan[nNext].pclColumn;
    // Only a value the record cannot take spares the row; a failure of the
    // server or of memory stops the read.
    if (m_pclError->nGetUserErrorCode() != kNAErrConversion) {
      if (*ppclKept != nullptr) (*ppclKept)->nRelease();
      *ppclKept = nullptr;
      return 0;
    }
    if (*ppclKept == nullptr) {
      CNAError* pclKept = new (std::nothrow) CNAError;
      if (pclKept == nullptr) {
        m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
      pclKept->AddRef();
      pclKept->Copy(m_pclError);
      *ppclKept = pclKept;
    }
    // The read that fills the cache is another row's: the error waits for
    // the read of this row.
    m_pclError->Reset();
    pclColumn->bSetValueNULL();
    *pnFillState |= kRowStateUnreadable;
  } while (!_bFillCells(apCells, anLengths, &(++nNext)));
  return 1;
}

// (Inline in the two fills of the cache, as _bFillCachedRow.)
[[gnu::always_inline]] inline int CNAStatement::_nCacheFilledRow(long long llRow, int nFillState,
                                                                 CNAError* pclKept) {
  const int nStatus = _nCacheCurrentRecord(llRow, nFillState, 1);
  if (nStatus == RCS_OK && (nFillState & kRowStateUnreadable) != 0 && pclKept != nullptr)
      [[unlikely]]
    _KeepUnreadableRowError(llRow, pclKept);
  if (pclKept != nullptr) pclKept->nRelease();
  return nStatus;
}

int CNAStatement::_nCacheFilledRowAgain(long long llRow, int nFillState, CNAError* pclKept) {
  if (pclKept != nullptr) pclKept->AddRef();
  return _nCacheFilledRow(llRow, nFillState, pclKept);
}

// (Out of line: the fills meet it on a row they cannot read, seldom.)
void CNAStatement::_KeepUnreadableRowError(long long llRow, CNAError* pclKept) {
  const unsigned char* pbyId = nullptr;
  unsigned int nId = 0;
  if (_pclCache()->eGetIdentifier(llRow, &pbyId, &nId) != RCS_OK) return;
  // One error per row: a window that reads the row again replaces it.
  const std::string strId(reinterpret_cast<const char*>(pbyId), nId);
  stUnreadableRow* pEntry = nullptr;
  for (stUnreadableRow& stRow : m_aUnreadableRows)
    if (stRow.strId == strId) pEntry = &stRow;
  if (pEntry == nullptr) {
    m_aUnreadableRows.push_back(stUnreadableRow{strId, nullptr});
    pEntry = &m_aUnreadableRows.back();
  }
  pclKept->AddRef();
  if (pEntry->pclError != nullptr) pEntry->pclError->nRelease();
  pEntry->pclError = pclKept;
}

int CNAStatement::_nRaiseUnreadableRow(long long llRow) {
  const unsigned char* pbyId = nullptr;
  unsigned int nId = 0;
  if (m_pclError != nullptr && _pclCache() != nullptr &&
      _pclCache()->eGetIdentifier(llRow, &pbyId, &nId) == RCS_OK) {
    for (const stUnreadableRow& stRow : m_aUnreadableRows) {
      if (stRow.strId.size() == nId && std::memcmp(stRow.strId.data(), pbyId, nId) == 0) {
        m_pclError->Copy(stRow.pclError);
        return 0;
      }
    }
  }
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteUnreadableRow,
                            m_pclConnection, nullptr, nullptr, kNAErrConversion, 0, 0, L"");
}

void CNAStatement::_ClearUnreadableRows() {
  for (stUnreadableRow& stRow : m_aUnreadableRows)
    if (stRow.pclError != nullptr) stRow.pclError->nRelease();
  std::vector<stUnreadableRow>().swap(m_aUnreadableRows);
}

int CNAStatement::_nCacheCurrentRecord(long long llRow, int nState, int bKeyCells) {
  return _nCacheRecordValue(llRow, m_pclRecord->pclGetCurrentRecordNoRef(), nState, bKeyCells);
}

int CNAStatement::_nCacheRecordValue(long long llRow, const CNARecordValueBase* pclCurrent,
                                     int nState, int bKeyCells) {
  if (pclCurrent == nullptr) return RCS_BAD_ARGUMENT;
  // Every record value of the system is a CNARecordValue: its buffer and
  // memo holders are read straight from it, not through the interface's
  // table (a call each, every row stored).
  const auto* pclValue = static_cast<const CNARecordValue*>(pclCurrent);
  const CNAZBRecord* pclBuffer = static_cast<const CNAZBRecord*>(pclValue->pclGetNAZBRecord());
  // The row's identifier, the bytes its keys hold.
  if (!m_bIdLayoutReady) {
    if (m_pIdLayout == nullptr) m_pIdLayout = new (std::nothrow) CNARecordIdLayout;
    if (m_pIdLayout == nullptr || !m_pIdLayout->bInit(m_pclRecord)) return RCS_OUT_OF_MEMORY;
    m_bIdLayoutReady = 1;
  }
  unsigned char abyId[kIdentifierStackBytes];
  unsigned char* pbyId = abyId;
  unsigned int nId = m_pIdLayout->nBuild(pclBuffer, abyId, sizeof abyId);
  unsigned char* pbyHeap = nullptr;
  // (0 is also the answer of a layout of no item, a table of memos only:
  // the heap only when the largest identifier can pass the stack room.)
  if (nId == 0 && m_pIdLayout->nGetMaxSize() > sizeof abyId) {
    // Longer than the stack room: every slot, its defined byte and a
    // length word per item bound it.
    const unsigned int nCap = 2u * static_cast<unsigned int>(pclBuffer->nGetBufferLength()) +
                              8u * static_cast<unsigned int>(pclBuffer->nGetPhysicalItemCount()) + 64u;
    if (nCap > sizeof abyId) {
      pbyHeap = new (std::nothrow) unsigned char[nCap];
      if (pbyHeap == nullptr) return RCS_OUT_OF_MEMORY;
      nId = m_pIdLayout->nBuild(pclBuffer, pbyHeap, nCap);
      pbyId = pbyHeap;
    }
  }
  // The memos live in their holders, not in the buffer.
  int nMemos = 0;
  CNAConvertVariant* const* ppclMemos = pclValue->ppclGetMemoValuesNoRef(&nMemos);
  _stRecordCacheMemo* pMemos = m_aCacheMemos;
  if (nMemos > kCachedMemos) {
    if (nMemos > m_nCacheMemosRoom) {
      m_pCacheMemosMore.reset(new (std::nothrow) _stRecordCacheMemo[nMemos]);
      m_nCacheMemosRoom = m_pCacheMemosMore != nullptr ? nMemos : 0;
    }
    pMemos = m_pCacheMemosMore.get();
  }
  // (The rare failure first: only a test taken is a counted step.)
  if (pMemos == nullptr) {
    delete[] pbyHeap;
    return RCS_OUT_OF_MEMORY;
  }
  for (int i = 0; i < nMemos; ++i) {
    CNAConvertVariant* pclMemo = ppclMemos[i];
    pMemos[i] = _stRecordCacheMemo();
    // (NULL and empty judged together: a step per memo fewer.)
    if (pclMemo != nullptr && (static_cast<int>(!pclMemo->bIsNull()) &
                               static_cast<int>(pclMemo->eGetVarType() != NA_VT_EMPTY))) {
      // A text the fill wrote (the usual memo) read inline; any other
      // through the holder's behaviour.
      const unsigned char* pbyData = nullptr;
      unsigned int nSize = 0;
      if (!pclMemo->bGetHeldNarrowText(&pbyData, &nSize)) {
        pbyData = static_cast<const unsigned char*>(pclMemo->pGetData());
        // No bytes, no size (masked: no branch per memo).
        nSize = pclMemo->nGetUtilDataSize() & (0u - static_cast<unsigned int>(pbyData != nullptr));
      }
      pMemos[i].pbyData = pbyData;
      pMemos[i].nSize = nSize;
      pMemos[i].bPresent = 1;
    }
  }
  // The server's bytes of the order's columns, which a window written
  // from this row compares on; none when one cannot be read.
  _stRecordCacheCell* const aCells = m_aCacheCells;
  int nCells = 0;
  if (bKeyCells & (m_pclStatementSQL != nullptr)) {
    const int nKeys = _nKeysetItems();
    for (int i = 0; i < nKeys; ++i) {
      const int nIndex = m_clBrowseSelect.GetOrderItem(i).pclColumn->nGetPhysicalIndice();
      const unsigned char* pCell = nullptr;
      unsigned int nLength = 0;
      if (nIndex < 0 ||
          !m_pclStatementSQL->bGetRawCell(static_cast<unsigned int>(nIndex), &pCell, &nLength)) {
        nCells = 0;
        break;
      }
      // A NULL cell (no bytes) is absent: masks, no branch per cell.
      const unsigned int nHas = static_cast<unsigned int>(pCell != nullptr);
      aCells[nCells].pbyData = pCell;
      aCells[nCells].nSize = nLength & (0u - nHas);
      aCells[nCells].bPresent = static_cast<int>(nHas);
      ++nCells;
    }
  }
  const int nStatus =
      _pclCache()->Insere(llRow, pclBuffer, nState, pbyId, nId, pMemos, nMemos, aCells, nCells);
  if ((nStatus == RCS_OK) & (m_pclStatementSQL != nullptr)) {
    // The longest row is the largest sum of cell bytes the server sent.
    m_clCursor.OnRowBytes(m_pclStatementSQL->nGetRowBytes());
  }
  delete[] pbyHeap;
  return nStatus;
}

// ---------------------------------------------------------------------------
// Restoring a cached row

int CNAStatement::bRecacheCurrentRow() {
  if (!bIsCacheEnabled() || m_bOutOfRange || m_clCursor.llGetCurrentRow() < 0 ||
      m_pclRecord == nullptr || !_pclCache()->bHolds(m_clCursor.llGetCurrentRow()))
    return 1;
  // The row as read again: its key read cut or not, as that read found.
  const CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef();
  const int nState = pclCurrent != nullptr ? (pclCurrent->nGetState() & kRecordValueKeyCut) : 0;
  return _nCacheCurrentRecord(m_clCursor.llGetCurrentRow(), nState) == RCS_OK ? 1 : 0;
}

int CNAStatement::_RestaureRecordFromCache(long long llRow) {
  if (m_pclRecord == nullptr || _pclCache() == nullptr)
    return _nRaiseStatement(kSiteRowNotRestored, kNAErrNoCurrentRecord);
  _stRecordCacheHeldRow held;
  if (!_pclCache()->bFindHeld(llRow, &held))
    return _nRaiseStatement(kSiteRowNotRestored, kNAErrResultUnreadable);
  return _bRestoreHeldRow(held);
}

// (Out of line, the restore inline in it: the step of one row that calls
// it keeps its registers for the road forwards.)
int CNAStatement::_bRestoreHeldRow(const _stRecordCacheHeldRow& held) {
  if (m_pclRecord == nullptr)
    return _nRaiseStatement(kSiteRowNotRestored, kNAErrNoCurrentRecord);
  const long long llRow = held.llRow;
  // The unreadable mark is the cache's own: the record never sees it.
  const eRECORDCACHESTATUS eStatus =
      eRestoreHeldRowInline(*_pclCache(), held, kRowStateUnreadable, m_pclRecord);
  if (eStatus != RCS_OK) {
    // The move fails with its reason, never with no error (or the last
    // command's): memory, else a row the store would not give back.
    if (eStatus == RCS_OUT_OF_MEMORY) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    return _nRaiseStatement(kSiteRowNotRestored, kNAErrResultUnreadable);
  }
  m_clCursor.SetCurrentRow(llRow);
  m_bPositioned = 1;
  return 1;
}

// (Inline in the moves that stand on the row just filled: a browse
// forwards takes it on every row.)
[[gnu::always_inline]] inline int CNAStatement::_bTakeFilledRow(long long llRow, int nState) {
  CNARecordCache* const pclCache = _pclCache();
  if ((m_pclRecord == nullptr) | (pclCache == nullptr))
    return _nRaiseStatement(kSiteRowNotRestored, kNAErrNoCurrentRecord);
  // The state is the one the row was stored with: the store is not asked.
  const eRECORDCACHESTATUS eStatus =
      eAdoptFilledRow(*pclCache, llRow, nState, kRowStateUnreadable, m_pclRecord);
  if (eStatus == RCS_OUT_OF_MEMORY) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (eStatus != RCS_OK) return _nRaiseStatement(kSiteRowNotRestored, kNAErrResultUnreadable);
  m_clCursor.SetCurrentRow(llRow);
  m_bPositioned = 1;
  return 1;
}

void CNAStatement::_EndLazyWindow() {
  const unsigned int nResult = m_nLazyResult;
  m_nLazyResult = 0;
  if (nResult == 0 || !m_clCursor.bIsWindowOpen()) return;
  // (A result the back end opened since is not this window's to free.)
  if (m_pclStatementSQL != nullptr && m_pclStatementSQL->nGetResultSerial() == nResult)
    m_pclStatementSQL->bReset();
  m_clCursor.OnWindowClosed();
}

// The window's end: no row after the rows held until another window runs.
int CNAStatement::_bEndWindowRows(CNARecordCache* pclCache, bool bLazy) {
  m_clCursor.SetRowsPending(0);
  if (bLazy) _EndLazyWindow();
  m_clCursor.OnWindowClosed();
  if (m_clCursor.llGetLimitReached() < 0) pclCache->SetFetchComplete();
  return 1;
}

// (Inline in the step of one row forwards, the road of nearly every read,
// and behind _bTakeWindowRow for the cache's other extensions; what a row
// meets seldom, the window's end or a row the cache does not take, is out of
// line.)
[[gnu::always_inline]] inline int CNAStatement::_bTakeWindowRowInline(CNARecordCache* pclCache,
                                                                      long long* pllFilled,
                                                                      int* pnFillState) {
  *pllFilled = -1;
  *pnFillState = 0;
  const bool bLazy = m_nLazyResult != 0;
  if (bLazy && m_pclStatementSQL->nGetResultSerial() != m_nLazyResult) [[unlikely]] {
    // The back end read another result meanwhile: the rows not taken come
    // from a later window.
    _EndLazyWindow();
    return 1;
  }
  if (!m_pclStatementSQL->bFetchNext()) return 0;
  if (m_pclStatementSQL->bIsEndOfData()) [[unlikely]]
    return _bEndWindowRows(pclCache, bLazy);
  int nFillState = 0;
  CNAError* pclKept = nullptr;
  // The plan made (or found good) for the window's first row holds for its
  // rows after, as it does for a drained window's.
  const int bPlanReady = bLazy & (m_nCellPlanLazyResult == m_nLazyResult);
  if (!_bFillCachedRow(&nFillState, &pclKept, bPlanReady)) return 0;
  if (!bPlanReady && bLazy && m_bCellPlanReady) m_nCellPlanLazyResult = m_nLazyResult;
  const long long llBase = m_clCursor.llGetWindowBase();
  const long long llRow = llBase + m_pclStatementSQL->llGetCurrentRow();
  // A row that does not follow the rows held (or, none held, does not start
  // them) starts the cache again.
  if (pclCache->llGetEndRow() != llRow) pclCache->EmptyFrom(llRow);
  const long long llDroppedBefore = pclCache->llGetDroppedRows();
  if (bLazy && m_clCursor.bCacheDropsOldestRows()) {
    // At the cap a browse forwards gives up its oldest rows, never one of
    // this window; the row as read outlives them.
    if (m_llKeptCachedRow >= 0 && m_llKeptCachedRow < llBase) _KeepCachedRow();
    pclCache->SetDropOldestBefore(llBase);
  }
  // Kept for a second try below.
  if (pclKept != nullptr) pclKept->AddRef();
  int nStatus = _nCacheFilledRow(llRow, nFillState, pclKept);
  // (A row stored, nearly every row, asks nothing more here.)
  if (nStatus != RCS_OK && bLazy &&
      (nStatus == RCS_CAP_REACHED || nStatus == RCS_OUT_OF_MEMORY) && llRow == llBase &&
      pclCache->llGetCount() > 0) [[unlikely]] {
    // The window joined the rows held and its first row finds no room
    // (memory ran out): the cache starts again from it, with the blocks it
    // has, so that the browse moves on.
    pclCache->EmptyFrom(llRow);
    nStatus = _nCacheFilledRowAgain(llRow, nFillState, pclKept);
  }
  if (pclKept != nullptr) pclKept->nRelease();
  pclCache->SetDropOldestBefore(LLONG_MIN);
  // An earlier window reaches back about as many rows as the cache held
  // when it gave its oldest up.
  if (pclCache->llGetDroppedRows() > llDroppedBefore) m_clCursor.OnRowsGivenUp(pclCache->llGetCount());
  if (nStatus != RCS_OK) [[unlikely]]
    return _bWindowRowNotHeld(pclCache, nStatus, bLazy, llRow);
  *pllFilled = llRow;
  *pnFillState = nFillState;
  if (bLazy && m_pclStatementSQL->llGetCurrentRow() + 1 >= m_pclStatementSQL->llGetRowCount()) {
    // Every row of the window is held: its result goes at once.
    m_clCursor.SetRowsPending(0);
    _EndLazyWindow();
    if (m_clCursor.llGetLimitReached() < 0) pclCache->SetFetchComplete();
  }
  return 1;
}

int CNAStatement::_bWindowRowNotHeld(CNARecordCache* pclCache, int nStatus, bool bLazy,
                                      long long llRow) {
  if (nStatus == RCS_CAP_REACHED || (nStatus == RCS_OUT_OF_MEMORY && pclCache->llGetCount() > 0)) {
    // Rows after the cap come from a window of their own.
    m_clCursor.OnCutByCap(pclCache->llGetCount());
    if (bLazy) m_clCursor.SetLimitReached(-1);
    m_clCursor.SetRowsPending(0);
    m_nLazyResult = 0;
    m_pclStatementSQL->bReset();
    m_clCursor.OnWindowClosed();
    return 1;
  }
  if (bLazy && (nStatus == RCS_ROW_TOO_LARGE || nStatus == RCS_IDENTIFIER_TOO_LARGE ||
                nStatus == RCS_OUT_OF_MEMORY)) {
    // The cache cannot hold this row: the browse goes on without it, on
    // the stored result, from the window's first row, numbered from the
    // result's first row, as a drained window that meets one does.
    stRawAnchor stRaw;
    const int bRaw = _bReadBackEndRawAnchor(&stRaw);
    m_clCursor.SetRowsPending(0);
    m_nLazyResult = 0;
    m_pclStatementSQL->bReset();
    m_clCursor.OnWindowClosed();
    long long llShift = 0;
    if (!_bLeaveCacheNumberedFromStart(nullptr, llRow, bRaw ? &stRaw : nullptr, &llShift))
      return 0;
    return _bRunWindow(m_clCursor.llGetWindowBase());
  }
  if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
  return 0;
}

int CNAStatement::_bTakeWindowRow(CNARecordCache* pclCache, long long* pllFilled,
                                  int* pnFillState) {
  return _bTakeWindowRowInline(pclCache, pllFilled, pnFillState);
}

// ---------------------------------------------------------------------------
// Moves

// (Out of line: the step of one row reaches it only off its common roads,
// and would keep its registers for it.)
[[gnu::noinline]] int CNAStatement::_bFetch(eNA_PARSEDIRECTION eDirection, long long llStep) {
  if (llStep == 0) eDirection = NA_PARSE_CURRENT;
  if (llStep < 0) {
    // A negative step goes the other way (the most negative one as far as
    // a step can go).
    llStep = llStep == LLONG_MIN ? LLONG_MAX : -llStep;
    eDirection = eDirection == NA_PARSE_NEXT       ? NA_PARSE_PREVIOUS
                 : eDirection == NA_PARSE_PREVIOUS ? NA_PARSE_NEXT
                 : eDirection == NA_PARSE_FIRST    ? NA_PARSE_LAST
                 : eDirection == NA_PARSE_LAST     ? NA_PARSE_FIRST
                                                   : eDirection;
  }
  m_bOutOfRange = 1;
  if (m_pclStatementSQL == nullptr) return 1;
  const int bResult = bIsCacheEnabled() && m_pclRecord != nullptr
                          ? _bMoveCached(eDirection, llStep)
                          : _bMoveUncached(eDirection, llStep);
  m_clCursor.SetMovedSinceExecute();
  return bResult;
}

int CNAStatement::_bMoveToStoredRow(long long llTarget) {
  const long long llInWindow = llTarget - m_clCursor.llGetWindowBase();
  const long long llBackEnd = m_pclStatementSQL->llGetCurrentRow();
  if (llInWindow != llBackEnd || m_pclStatementSQL->bIsEndOfData()) {
    if (llInWindow != llBackEnd + 1 && !m_pclStatementSQL->bDataSeek(llInWindow)) return 0;
    if (!m_pclStatementSQL->bFetch(NA_PARSE_NEXT)) return 0;
  }
  if (m_pclStatementSQL->bIsEndOfData()) {
    m_clCursor.SetCurrentRow(-1);
    m_clCursor.SetOutsideRow(llTarget);
    return 1;
  }
  m_clCursor.SetCurrentRow(llTarget);
  m_clCursor.OnRowBytes(m_pclStatementSQL->nGetRowBytes());
  if (!_bUpdateNARecord()) return 0;
  if (m_pclRecord != nullptr) {
    // A row read from the server is there: a record marked deleted by an
    // earlier read of a vanished row is so no longer.
    if (CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef())
      pclCurrent->SetState(m_nFilledKeyCut);
    m_pclRecord->bCopyCurrentRecordToOriginalRecord();
  }
  m_bOutOfRange = 0;
  return 1;
}

int CNAStatement::_bMoveUncached(eNA_PARSEDIRECTION eDirection, long long llStep) {
  // A stored result: rows counted, seeks allowed.
  if (!m_clCursor.bIsWindowOpen() || m_pclStatementSQL->llGetRowCount() < 0) return 1;
  long long llTarget = -1;
  switch (eDirection) {
    case NA_PARSE_FIRST:
      llTarget = llSaturatedAdd(m_clCursor.llFirstRowOfCommand() - 1, llStep);
      break;
    case NA_PARSE_LAST: {
      // The end of the whole result: the windows after this one first.
      long long llEnd = m_clCursor.llGetWindowBase() + m_pclStatementSQL->llGetRowCount();
      while (m_clCursor.llGetLimitReached() >= 0) {
        if (!_bRunWindow(llEnd)) return 0;
        llEnd = m_clCursor.llGetWindowBase() + m_pclStatementSQL->llGetRowCount();
      }
      llTarget = llSaturatedSub(llEnd, llStep);
      break;
    }
    case NA_PARSE_NEXT:
      llTarget =
          llSaturatedAdd(m_clCursor.bMovedSinceExecute() ? m_clCursor.llMovesFrom()
                                                         : m_clCursor.llFirstRowOfCommand() - 1,
                         llStep);
      break;
    case NA_PARSE_PREVIOUS: llTarget = llSaturatedSub(m_clCursor.llMovesFrom(), llStep); break;
    default:
      if (m_clCursor.llGetCurrentRow() < 0) return 1;
      llTarget = m_clCursor.llGetCurrentRow();
      break;
  }
  if (llTarget < 0) {
    m_clCursor.SetCurrentRow(-1);
    m_clCursor.SetOutsideRow(-1);
    return 1;
  }
  return _bSeekTarget(llTarget);
}

int CNAStatement::_bExtendCache(CNARecordCache* pclCache, int* pbProgress, long long* pllFilled,
                                int* pnFilledState) {
  *pbProgress = 0;
  *pllFilled = -1;
  if (pclCache->bIsFetchComplete()) return 1;
  if (m_clCursor.bIsWindowOpen()) {
    // A stored result still open feeds the cache row by row: a window read
    // as the browse reaches its rows, or one stored before the cache was
    // switched on.
    if (!_bTakeWindowRow(pclCache, pllFilled, pnFilledState)) return 0;
    *pbProgress = 1;
    return 1;
  }
  if (_bCanRunAnotherWindow()) {
    struct stLazy {
      int& bLazy;
      ~stLazy() { bLazy = 0; }
    } stScope{m_bLazyWindow};
    m_bLazyWindow = 1;
    // After the last row held: from its keys where the order allows it.
    const long long llEnd = pclCache->llGetEndRow();
    int bRan;
    if (bKeysetWindows() && pclCache->llGetCount() > 0) {
      bRan = _bRunKeysetAfter(llEnd - 1);
    } else if (bKeysetWindows() && _pclKeptRowBuffer() != nullptr) {
      // Nothing held (a browse rebuilt at an end): from the row as read.
      const CNAZBRecord* pclKeptRow = _pclKeptRowBuffer();
      bRan = _bRunKeysetFrom(pclKeptRow, llEnd, _pGetKeptRawAnchor(pclKeptRow));
    } else {
      bRan = _bRunWindow(llEnd);
    }
    if (!bRan) return 0;
    *pbProgress = 1;
    return 1;
  }
  pclCache->SetFetchComplete();
  return 1;
}

int CNAStatement::_bMoveCached(eNA_PARSEDIRECTION eDirection, long long llStep) {
  long long llTarget;
  if (eDirection == NA_PARSE_LAST) {
    for (;;) {
      int bProgress = 0;
      long long llFilled = -1;
      int nFilledState = 0;
      if (!_bExtendCache(_pclCache(), &bProgress, &llFilled, &nFilledState)) return 0;
      // A row the cache cannot hold: the stored result's windows reach the end.
      if (!bIsCacheEnabled()) return _bMoveUncached(eDirection, llStep);
      if (!bProgress) break;
    }
    llTarget = llSaturatedSub(_pclCache()->llGetEndRow(), llStep);
  } else if (eDirection == NA_PARSE_CURRENT) {
    if (m_clCursor.llGetCurrentRow() < 0) return 1;
    llTarget = m_clCursor.llGetCurrentRow();
  } else if (eDirection == NA_PARSE_FIRST ||
             (eDirection == NA_PARSE_NEXT && !m_clCursor.bMovedSinceExecute())) {
    if (!m_clCursor.bStartKnown()) {
      // A browse rebuilt from a row: its first row is the result's, read
      // from the start again.
      if (!_bRestartFromFirstRow()) return 0;
    }
    llTarget = llSaturatedAdd(m_clCursor.llFirstRowOfCommand() - 1, llStep);
  } else if (eDirection == NA_PARSE_PREVIOUS || eDirection == NA_PARSE_NEXT) {
    // The steps of a browse, worked out here rather than by the cache. A
    // step of one lands past a deleted row in _bMoveCachedTo; a skip must
    // not count the deleted rows it crosses either.
    const bool bBack = eDirection == NA_PARSE_PREVIOUS;
    llTarget = llStep > 1 && m_bDeletedRowsHeld
                   ? llSkipLiveRows(*_pclCache(), m_clCursor.llMovesFrom(), llStep, bBack)
               : bBack ? llSaturatedSub(m_clCursor.llMovesFrom(), llStep)
                       : llSaturatedAdd(m_clCursor.llMovesFrom(), llStep);
  } else {
    llTarget = _pclCache()->nGetPosition(m_clCursor.llMovesFrom(), eDirection, llStep);
  }
  return _bMoveCachedTo(eDirection, llTarget, 0);
}

// (Inline in both its moves: a browse forwards reaches it on every row.)
[[gnu::always_inline]] inline int CNAStatement::_bStandOnFilledRow(long long llRow,
                                                                   int nFillState,
                                                                   int* pbHeld) {
  // The row a browse forwards reaches most often: the one the window gave
  // just now, held as the record holds it and never deleted, taken without
  // another look in the cache.
  // (Its state is the one _nCacheFilledRow stored it with.)
  if (!_bTakeFilledRow(llRow, nFillState)) return 0;
  m_bParseStarted = 1;
  if ((nFillState & kRowStateUnreadable) != 0) return _nRaiseUnreadableRow(llRow);
  if (pbHeld != nullptr) *pbHeld = 1;
  m_bOutOfRange = 0;
  return 1;
}

int CNAStatement::_bMoveCachedTo(eNA_PARSEDIRECTION eDirection, long long llTarget,
                                 int bPastHeld, int* pbHeld) {
  // The row the record holds as it was converted, taken into the cache by
  // the last step (-1: none): the move onto it copies nothing back.
  long long llFilled = -1;
  int nFilledState = 0;
  for (;; bPastHeld = 0) {
    const long long llJustFilled = llFilled;
    llFilled = -1;
    // The cache of this pass (the windows run below may let it go).
    CNARecordCache* const pclCache = _pclCache();
    // A step forwards onto the row after the rows held, a window open,
    // was told apart by the caller: nothing there to look up, no end reached.
    if (!bPastHeld) {
      // The row is looked up once, its state with whether it is held, for
      // both the question and the copy: putting the row back changes none.
      _stRecordCacheHeldRow held;
      const bool bHeld = pclCache->bFindHeld(llTarget, &held) != 0;
      const int nHeldState = bHeld ? held.nState : 0;
      if (bHeld && nHeldState == kRowStateDeleted) {
        // A row deleted since it was read: the move goes on past it.
        llTarget += eDirection == NA_PARSE_PREVIOUS || eDirection == NA_PARSE_LAST ? -1 : 1;
        continue;
      }
      if (bHeld) {
        if (pbHeld != nullptr) *pbHeld = 1;
        return _bStandOnHeldRow(held, llTarget == llJustFilled);
      }
      if (llTarget < 0 || (m_clCursor.bStartKnown() && llTarget < m_clCursor.llGetStartRow()) ||
          (llTarget >= pclCache->llGetEndRow() && pclCache->bIsFetchComplete())) {
        m_clCursor.SetCurrentRow(-1);
        m_clCursor.SetOutsideRow(llTarget >= pclCache->llGetEndRow()
                                     ? pclCache->llGetEndRow()
                                     : (m_clCursor.bStartKnown() ? m_clCursor.llGetStartRow() - 1
                                                                 : pclCache->llGetFirstRow() - 1));
        return 1;
      }
      if (llTarget < pclCache->llGetFirstRow()) {
        if (bKeysetWindows() && (pclCache->llGetCount() > 0 || _pclKeptRowBuffer() != nullptr)) {
          // The rows before the first row held (or, nothing held, before the
          // row as read, which stands just after them), from its keys.
          long long llShift = 0;
          const long long llFirstHeld = pclCache->llGetFirstRow();
          if (!(pclCache->llGetCount() > 0
                    ? _bRunKeysetBefore(llFirstHeld, &llShift)
                    : _bRunKeysetBeforeRow(_pclKeptRowBuffer(), llFirstHeld, &llShift,
                                           _pGetKeptRawAnchor(_pclKeptRowBuffer()))))
            return 0;
          llTarget += llShift;
          if (!bIsCacheEnabled()) {
            // A row the cache cannot hold: the stored result carries on.
            if (llTarget >= 0) return _bSeekTarget(llTarget);
            m_clCursor.SetCurrentRow(-1);
            m_clCursor.SetOutsideRow(-1);
            return 1;
          }
          if (_pclCache()->llGetFirstRow() == llFirstHeld + llShift) {
            // Nothing before it: the result starts there.
            m_clCursor.SetCurrentRow(-1);
            m_clCursor.SetOutsideRow(llFirstHeld + llShift - 1);
            return 1;
          }
          continue;
        }
        // Rows given up for the cap: an earlier window brings them back.
        if (!_bRunWindowBefore(llTarget)) return 0;
        if (!bIsCacheEnabled()) return _bSeekTarget(llTarget);
        continue;
      }
    }
    int bProgress = 0;
    const long long llNumbersBefore = m_clCursor.llGetNumbersShift();
    if (!_bExtendCache(pclCache, &bProgress, &llFilled, &nFilledState)) return 0;
    // (Leaving the cache may have numbered the rows from the result's first.)
    if (!bIsCacheEnabled())
      return _bSeekTarget(llTarget + m_clCursor.llGetNumbersShift() - llNumbersBefore);
    if (llFilled == llTarget) return _bStandOnFilledRow(llTarget, nFilledState, pbHeld);
  }
}

// (Inline in the step of one row, where a move back stands on its row.)
[[gnu::always_inline]] inline int CNAStatement::_bStandOnHeldRowInline(
    const _stRecordCacheHeldRow& held, int bJustFilled) {
  if (!(bJustFilled ? _bTakeFilledRow(held.llRow, held.nState) : _bRestoreHeldRow(held)))
    return 0;
  m_bParseStarted = 1;
  // The browse stands on a row it cannot read: this read fails, the next
  // move goes on from it.
  if ((held.nState & kRowStateUnreadable) != 0) return _nRaiseUnreadableRow(held.llRow);
  m_bOutOfRange = 0;
  return 1;
}

int CNAStatement::_bStandOnHeldRow(const _stRecordCacheHeldRow& held, int bJustFilled) {
  return _bStandOnHeldRowInline(held, bJustFilled);
}

// (Inline in bStep, the server's road, where its answers stay in
// registers; bFetch calls it.)
[[gnu::always_inline]] inline int CNAStatement::_bStepOfOneInline(eNA_PARSEDIRECTION eDirection,
                                                                  long long llStep,
                                                                  CNARecordCache* pclCache,
                                                                  int* pbResult, int* pbHeld,
                                                                  bool bCacheGiven) {
  // What _bFetch and _bMoveCached would find on their way to the same row:
  // a step of one, after a move, on a cache in use. Anything else takes
  // their whole road. (The facts are plain words, read together: one
  // branch for all, asked on every row.)
  if ((llStep != 1) | (!bCacheGiven & (pclCache == nullptr)) | (m_pclStatementSQL == nullptr) |
      (m_pclRecord == nullptr) | !m_clCursor.bMovedSinceExecute())
    return 0;
  const long long llFrom = m_clCursor.llMovesFrom();
  long long llTarget;
  if (eDirection == NA_PARSE_NEXT) {
    llTarget = llSaturatedAdd(llFrom, 1);
    // A browse going forwards mostly steps past the rows held, onto the row
    // its window gives next: no lookup, no end to look for.
    if (llTarget == pclCache->llGetEndRow()) {
      const int bComplete = pclCache->bIsFetchComplete();
      const int bWindowOpen = m_clCursor.bIsWindowOpen();
      if ((llTarget < 0) | (bComplete != 0) | (bWindowOpen == 0) |
          (m_clCursor.bStartKnown() && llTarget < m_clCursor.llGetStartRow()))
        return 0;
      *pbHeld = 0;
      // _bMoveCachedTo's first pass for such a step, in place: the window
      // gives its next row, and when that is the row asked (nearly always)
      // the browse stands on it. Anything else (the window ended, the cache
      // let go) goes on as _bMoveCachedTo's next pass, which looks the row
      // up as any move does (the row filled is not the one asked).
      const long long llNumbersBefore = m_clCursor.llGetNumbersShift();
      long long llFilled = -1;
      int nFilledState = 0;
      if (!_bTakeWindowRowInline(pclCache, &llFilled, &nFilledState)) {
        *pbResult = 0;
      } else if (!bIsCacheEnabled()) {
        // (Leaving the cache may have numbered the rows from the result's first.)
        *pbResult = _bSeekTarget(llTarget + m_clCursor.llGetNumbersShift() - llNumbersBefore);
      } else if (llFilled == llTarget) {
        *pbResult = _bStandOnFilledRow(llTarget, nFilledState, pbHeld);
      } else {
        *pbResult = _bMoveCachedTo(NA_PARSE_NEXT, llTarget, 0, pbHeld);
      }
      return 1;
    }
  } else if (eDirection == NA_PARSE_PREVIOUS) {
    llTarget = llSaturatedSub(llFrom, 1);
  } else {
    return 0;
  }
  // Onto a neighbour held and not deleted: put back. (bFindHeld asks
  // whether the row is held.) Left unset: bFindHeld names every field of a
  // row it finds, and nothing is read of one it does not (the initialisers
  // would be four stores a step back).
  union Held {
    Held() {}
    _stRecordCacheHeldRow row;
  } held;
  if (!pclCache->bFindHeld(llTarget, &held.row) || held.row.nState == kRowStateDeleted) return 0;
  // (Nothing was just filled: the row is put back.)
  *pbResult = _bStandOnHeldRowInline(held.row, 0);
  *pbHeld = 1;
  return 1;
}

int CNAStatement::_bStepOfOne(eNA_PARSEDIRECTION eDirection, long long llStep,
                              CNARecordCache* pclCache, int* pbResult, int* pbHeld) {
  return _bStepOfOneInline(eDirection, llStep, pclCache, pbResult, pbHeld, false);
}

int CNAStatement::_bSeekTarget(long long llTarget) {
  // The cache gave up (a row it cannot hold): the stored result carries on.
  for (;;) {
    const long long llEnd = m_clCursor.llGetWindowBase() + m_pclStatementSQL->llGetRowCount();
    if (llTarget >= m_clCursor.llGetWindowBase() && llTarget < llEnd)
      return _bMoveToStoredRow(llTarget);
    if (llTarget >= llEnd && m_clCursor.llGetLimitReached() >= 0) {
      if (!_bRunWindow(llEnd)) return 0;
      continue;
    }
    if (llTarget < m_clCursor.llGetWindowBase()) {
      if (!_bRunWindow(m_clCursor.llEarlierWindowStart(llTarget, _llCommandLimit()))) return 0;
      continue;
    }
    // Past the last row of the result.
    m_clCursor.SetCurrentRow(-1);
    m_clCursor.SetOutsideRow(llEnd);
    return 1;
  }
}

// ---------------------------------------------------------------------------
// The public move

int CNAStatement::_bKeepRowNotHeldAsRead(CNARecordValueBase* pclCurrent) {
  m_llKeptCachedRow = -1;
  // A row not held: its order cells are not known.
  m_pKeptRawOf = nullptr;
  CNARecordValueBase* pclKept = pclGetOriginalRecordValueNoRef();
  int bResult = 1;
  if (pclKept == nullptr) {
    if (!_bTakeRowAsRead(pclCurrent)) bResult = 0;
  } else if (!pclKept->bCopyRecordValue(pclCurrent, COPY_ALL)) {
    bResult = 0;
  }
  if (!bResult && m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
  if (bResult) _KeepRawOfRowNotHeldAsRead();
  return bResult;
}

// (Inline in bFetch and bStep: the server's every read ends here.)
[[gnu::always_inline]] inline int CNAStatement::_bEndFetch(int bResult, int bOntoHeld,
                                                           int bUpdate, long long llBefore,
                                                           long long llStep,
                                                           long long* pllMoved,
                                                           bool bAsItIs,
                                                           eNA_PARSEDIRECTION eAsked) {
  if ((bResult != 0) & (m_bOutOfRange == 0)) {
    m_nRanOffEnd = kStoodOnRow;
    auto* pclSearch = bAsItIs ? nullptr : static_cast<CNARecherche*>(m_refRecherche.pGet());
    m_bFound = pclSearch != nullptr ? pclSearch->bHTrouveOnRow() : 1;
    m_bPositioned = 1;
    // The row as read, for the condition that finds it again.
    CNARecordValueBase* pclCurrent =
        m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
    const bool bKeepsOriginal = m_refOriginalValue.pGet() != nullptr;
    if ((pclCurrent != nullptr) & bKeepsOriginal &&
        (bOntoHeld || m_clCursor.bCacheHoldsCurrentRow())) {
      // The cache keeps the row: copied out when the row as read is asked.
      m_llKeptCachedRow = m_clCursor.llGetCurrentRow();
    } else if (pclCurrent != nullptr) {
      if (!_bKeepRowNotHeldAsRead(pclCurrent)) bResult = 0;
    }
    if (bResult && bUpdate && m_pclDataAccess != nullptr)
      bResult = m_pclDataAccess->bOnRecordRefreshed(this);
    if (pllMoved != nullptr) {
      const long long llMoved = llBefore >= 0 ? m_clCursor.llGetCurrentRow() - llBefore : llStep;
      *pllMoved = llMoved < 0 ? -llMoved : llMoved;
    }
  } else if (bResult != 0) {
    _NoteRanOff(eAsked, llStep);
  }
  // (A failed move keeps the word as it was: one from a row leaves the
  // row as read to tell where the browse stands, one from beyond an end
  // leaves it there, and the read made again comes back in from it.)
  return bAsItIs ? _bEndMoveWithoutFilter(bResult) : _bEndMove(bResult);
}

// (Out of line: a browse runs off an end once, not on every row.)
[[gnu::noinline]] void CNAStatement::_NoteRanOff(eNA_PARSEDIRECTION eAsked, long long llStep) {
  if (llStep < 0) eAsked = s_eInvertedDirection(eAsked);
  const int nEnd = llStep == 0                                              ? kRanOffNone
                   : eAsked == NA_PARSE_NEXT || eAsked == NA_PARSE_FIRST     ? kRanOffAfterLast
                   : eAsked == NA_PARSE_PREVIOUS || eAsked == NA_PARSE_LAST ? kRanOffBeforeFirst
                                                                            : kRanOffNone;
  const bool bStep = eAsked == NA_PARSE_NEXT || eAsked == NA_PARSE_PREVIOUS;
  const bool bBeside = nEnd != kRanOffNone && bStep &&
                       ((m_nRanOffEnd == kStoodOnRow && (llStep == 1 || llStep == -1)) ||
                        m_nRanOffEnd == (nEnd | kRanOffBesideRow));
  m_nRanOffEnd = bBeside ? nEnd | kRanOffBesideRow : nEnd;
}

int CNAStatement::bStandOutsideBeside(eNA_PARSEDIRECTION eDirection) {
  if (m_pclTableCacheIndex != nullptr) return 0;
  const long long llRow = m_clCursor.llGetCurrentRow();
  if (llRow < 0) return 0;
  const auto* pclCommand = static_cast<const CNACommand*>(m_refCommand.pGet());
  const eNA_PARSEDIRECTION eAsked = eDirection;
  if (pclCommand != nullptr && pclCommand->bGetInvertedOrder())
    eDirection = s_eInvertedDirection(eDirection);
  if (eDirection != NA_PARSE_NEXT && eDirection != NA_PARSE_PREVIOUS) return 0;
  m_clCursor.SetCurrentRow(-1);
  m_clCursor.SetOutsideRow(eDirection == NA_PARSE_NEXT ? llRow - 1 : llRow + 1);
  MarkOutOfRange();
  // The row was the first the move met: the browse stood beside it, beyond
  // that end.
  m_nRanOffEnd =
      (eAsked == NA_PARSE_NEXT ? kRanOffBeforeFirst : kRanOffAfterLast) | kRanOffBesideRow;
  return 1;
}

int CNAStatement::bFetch(eNA_PARSEDIRECTION eDirection, int bUpdate, long long llStep,
                         long long* pllMoved) {
  if (m_pclTableCacheIndex != nullptr) return _bMoveOnTableCache(eDirection, bUpdate, llStep, pllMoved);
  m_bFound = 0;
  if (pllMoved != nullptr) *pllMoved = 0;
  // Every read of the server moves here: the command, search and filter
  // are read from their holders in place of a call of their getters each.
  const auto* pclCommand = static_cast<const CNACommand*>(m_refCommand.pGet());
  const eNA_PARSEDIRECTION eAsked = eDirection;
  if (pclCommand != nullptr && pclCommand->bGetInvertedOrder()) eDirection = s_eInvertedDirection(eDirection);
  m_bOutOfRange = 1;
  const long long llBefore = m_clCursor.llGetCurrentRow();
  int bResult = 0;
  // The cache and whether it is on, read once for the move.
  CNARecordCache* const pclCache = m_clCursor.pclGetEnabledCacheNoRef();
  // Whether the row stood on is known to be held.
  int bOntoHeld = 0;
  // A skip that runs off an end counts the rows it passed, for the rest of
  // the step to go on into the search's next part; a step of one passes
  // none, and asks nothing here.
  const bool bCountsPassed = (pllMoved != nullptr) & (llStep > 1);
  long long llFrom = 0;
  long long llShiftBefore = 0;
  if (bCountsPassed) {
    llFrom = eDirection == NA_PARSE_NEXT && !m_clCursor.bMovedSinceExecute()
                 ? m_clCursor.llFirstRowOfCommand() - 1
                 : m_clCursor.llMovesFrom();
    llShiftBefore = m_clCursor.llGetNumbersShift();
  }
  if (!_bStepOfOne(eDirection, llStep, pclCache, &bResult, &bOntoHeld))
    bResult = _bFetch(eDirection, llStep);
  if (bCountsPassed && bResult != 0 && m_bOutOfRange != 0) {
    // (Rows a window put before those held renumbered the row moved from.)
    const long long llShift = m_clCursor.llGetNumbersShift() - llShiftBefore;
    *pllMoved = _llRowsPassedToEnd(eDirection, llFrom + llShift);
  }
  return _bEndFetch(bResult, bOntoHeld, bUpdate, llBefore, llStep, pllMoved, false, eAsked);
}

long long CNAStatement::_llRowsPassedToEnd(eNA_PARSEDIRECTION eDirection, long long llFrom) const {
  const long long llOutside = m_clCursor.llGetOutsideRow();
  if (m_clCursor.llGetCurrentRow() >= 0 || llOutside == LLONG_MIN) return 0;
  const CNARecordCache* pclCache = m_clCursor.pclGetEnabledCacheNoRef();
  // The rows passed lie strictly between these two.
  long long llLow = 0;
  long long llHigh = 0;
  switch (eDirection) {
    case NA_PARSE_FIRST:
      // (Rows skipped by the command's own offset are the caller's count.)
      llLow = m_clCursor.llFirstRowOfCommand() - 1;
      llHigh = llOutside;
      break;
    case NA_PARSE_NEXT:
      llLow = llFrom;
      llHigh = llOutside;
      break;
    case NA_PARSE_PREVIOUS:
      llLow = llOutside;
      llHigh = llFrom;
      break;
    case NA_PARSE_LAST:
      // Every row of the result, from its end back past its first.
      llLow = llOutside;
      llHigh = pclCache != nullptr ? pclCache->llGetEndRow()
               : m_pclStatementSQL != nullptr
                   ? m_clCursor.llGetWindowBase() + m_pclStatementSQL->llGetRowCount()
                   : llOutside + 1;
      break;
    default: return 0;
  }
  long long llPassed = llHigh - llLow - 1;
  if (llPassed > 0 && pclCache != nullptr && m_bDeletedRowsHeld)
    llPassed -= llDeletedHeldBetween(*pclCache, llLow, llHigh);
  return llPassed > 0 ? llPassed : 0;
}

int CNAStatement::bStep(eNA_PARSEDIRECTION eDirection, int bUpdate) {
  // bFetch of one row, by the same steps, without a count of rows moved,
  // and without the questions bStepsAsItIs answered (no table cache, no
  // search, no filter).
  m_bFound = 0;
  const auto* pclCommand = static_cast<const CNACommand*>(m_refCommand.pGet());
  const eNA_PARSEDIRECTION eAsked = eDirection;
  if (pclCommand != nullptr && pclCommand->bGetInvertedOrder()) eDirection = s_eInvertedDirection(eDirection);
  m_bOutOfRange = 1;
  int bResult = 0;
  int bOntoHeld = 0;
  // (The cache is on: bStepsAsItIs.)
  if (!_bStepOfOneInline(eDirection, 1, m_clCursor.pclGetCacheNoRef(), &bResult, &bOntoHeld,
                         true))
    bResult = _bFetch(eDirection, 1);
  return _bEndFetch(bResult, bOntoHeld, bUpdate, 0, 1, nullptr, true, eAsked);
}

int CNAStatement::_bEndMove(int bResult) {
  if (!bResult) {
    m_bOutOfRange = 1;
    m_bFound = 0;
  }
  m_bParseStarted = 1;
  // The rows are those of the filter in force: a later change of it (or of
  // its active state) makes the browse be read again (bFilterAsRead).
  auto* pclFilter = static_cast<CNAFilter*>(m_refFilter.pGet());
  CNAFilter* pclInForce = pclFilter != nullptr && pclFilter->bIsFilterActive() ? pclFilter : nullptr;
  // (The filter saved given again changes nothing.)
  if (pclInForce != m_clFilterSave.pclGetFilterNoRef()) m_clFilterSave.SetFilter(pclInForce);
  return bResult;
}

// (Inline in bStep: a statement that steps as it is has no filter.)
[[gnu::always_inline]] inline int CNAStatement::_bEndMoveWithoutFilter(int bResult) {
  if (!bResult) {
    m_bOutOfRange = 1;
    m_bFound = 0;
  }
  m_bParseStarted = 1;
  // No filter in force: one saved from an earlier browse goes.
  if (m_clFilterSave.pclGetFilterNoRef() != nullptr) m_clFilterSave.SetFilter(nullptr);
  return bResult;
}

int CNAStatement::bFetchData(eNA_PARSEDIRECTION eDirection, int* pbOutOfRange, CAny* pValues,
                             int nCount) {
  int bResult = bFetch(eDirection, 0, 1, nullptr);
  if (pbOutOfRange != nullptr) *pbOutOfRange = m_bOutOfRange;
  if (!bResult || m_bOutOfRange || m_pclRecord == nullptr || pValues == nullptr) return bResult;
  const int nColumns = m_pclRecord->nGetColumnNbr();
  const int n = nCount < nColumns ? nCount : nColumns;
  for (int i = 0; i < n && bResult; ++i)
    bResult = m_pclRecord->pclGetColumnNoRef(i)->bGetCurrentValue(&pValues[i], 0);
  return bResult;
}

void CNAStatement::_KeepCachedRow() {
  const long long llRow = m_llKeptCachedRow;
  m_llKeptCachedRow = -1;
  auto* pclKept = static_cast<CNARecordValueBase*>(m_refOriginalValue.pGet());
  if (pclKept == nullptr || _pclCache() == nullptr || !_pclCache()->bHolds(llRow)) return;
  int nState = 0;
  auto* pclBuffer = static_cast<CNAZBRecord*>(pclKept->pclGetNAZBRecord());
  m_pKeptRawOf = nullptr;
  if (_pclCache()->eGetAt(llRow, pclBuffer, &nState) != RCS_OK) return;
  pclKept->SetState(nState & ~kRowStateUnreadable);
  // Its order cells go with it, for a browse rebuilt from it (or a saved
  // position); only a cell whose text the record can hold cut says more
  // than the record (the copy is left out of every other read).
  bool bSaysMore = _bKeyCellReadsCut(llRow);
  // So do cells a write since left behind the record (the row's order
  // values as read).
  const int nCells = _pclCache()->nGetKeyCellCount(llRow);
  if (!bSaysMore && m_bRefreshedRowsHeld && nCells > 0 && nCells == _nKeysetItems()) {
    std::unique_ptr<CNAZBRecordBase> pclAsRead(pclBuffer->vpclGetClone());
    if (pclAsRead != nullptr) {
      auto* pclCopy = static_cast<CNAZBRecord*>(pclAsRead.get());
      _OrderAsRead(llRow, pclCopy);
      bSaysMore = std::memcmp(pclCopy->pbyGetNullValuesFlags(), pclBuffer->pbyGetNullValuesFlags(),
                              static_cast<size_t>(pclBuffer->nGetBufferLength())) != 0;
    }
  }
  if (bSaysMore && _bReadRawAnchor(llRow, &m_stKeptRaw)) _bTieKeptRaw(pclKept, _nKeysetItems());
}
