// Keyset windows of a statement: a window of a browse continues from the
// keys of a row instead of from its rank, so that rows others add or delete
// between two windows never make a row of the browse skip or repeat.
//
// Each window's SELECT is the browse's SELECT (m_clBrowseSelect) written out
// again whole with the keys' condition of its anchor row: the rows after it,
// before it (read with the order turned round) or from it on; the condition
// itself is written by the SELECT's value (sqlbuilder/browse_select.h). The
// order must tell every row apart (the statement completes it so) and be
// written on the table itself (the columns compared are those ordered by).
#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/record.h"
#include "items/item_types.h"
#include "items/record_value_interface.h"
#include "kq230/sql_parser_interface.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/parameter.h"
#include "core/string_concat.h"
#include "statements/driver_sql.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_id.h"
#include "statements/statement.h"
#include "statements/statements_data_access_interface.h"
#include "values/any.h"

namespace {

constexpr int kSiteNoKeptRow = 60;
constexpr int kSiteNoKeyset = 61;
constexpr int kSiteNoCount = 62;

}  // namespace

int CNAStatement::bKeysetWindows() const {
  CNACommand* pclCommand = pclGetCommandNoRef();
  return m_bUniqueOrder && m_clBrowseSelect.bKeysetOrder() &&
                 m_clBrowseSelect.pclGetHeadNoRef() != nullptr && pclCommand != nullptr &&
                 pclCommand->eGetQueryType() == kQuerySelect
             ? 1
             : 0;
}

CNACommand* CNAStatement::_pclNewCommand() {
  CNACommand* pclCommand = CNACommand::s_pclNew(m_pclError, m_pclConnection);
  if (pclCommand == nullptr && m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
  return pclCommand;
}

CNACommand* CNAStatement::_pclWindowCommand() {
  // One command per statement for its windows, written again for each:
  // its text, formatted text and literal buffers keep their room from one
  // window to the next. A command someone still holds (a caller that kept a
  // window) is theirs: a new one takes its place.
  auto* pclWindow = static_cast<CNACommand*>(m_refWindowCommand.pGet());
  m_stValueWindow.llVersion = 0;
  if (pclWindow != nullptr && pclWindow->nGetRefCount() == 1 &&
      pclWindow->pclGetCnx() == m_pclConnection) {
    pclWindow->ResetForRewrite();
    return pclWindow;
  }
  m_refWindowCommand.Reset(_pclNewCommand());
  return static_cast<CNACommand*>(m_refWindowCommand.pGet());
}

CInterfRef<CNACommand> CNAStatement::_refWriteKeysetWindow(eKEYSETRELATION eRelation,
                                                          const CAny* aAnchor,
                                                          long long llCount,
                                                          const stRawAnchor* pRaw) {
  CInterfRef<CNACommand> refNone;
  CNACommand* pclBase = pclGetCommandNoRef();
  if (pclBase == nullptr) return refNone;
  // The browse's SELECT written again whole, with the keys' condition of
  // the anchor row (turned round for a window before the row: its rows
  // come nearest first), and the window's count.
  CNABrowseSelect::stWindow stWin;
  stWin.eRelation = eRelation;
  stWin.aAnchor = aAnchor;
  stWin.pRaw = pRaw;
  stWin.llRowLimit = llCount > 0 ? llCount : -1;
  stWin.llRowOffset = -1;
  CInterfRef<CNACommand> refWindow(_pclWindowCommand());
  CNACommand* pclWindow = refWindow.pGet();
  if (pclWindow == nullptr) return refNone;
  pclWindow->_SetQueryKind(pclBase->eGetQueryType());
  if (!m_clBrowseSelect.bWriteWindow(pclWindow, stWin)) return refNone;
  return refWindow;
}

CInterfRef<CNACommand> CNAStatement::_refNewKeysetWindow(eKEYSETRELATION eRelation,
                                                        long long llCount,
                                                        const stRawAnchor* pRaw) {
  CInterfRef<CNACommand> refNone;
  CAny aValues[kMaxKeysetItems];
  if (eRelation != CNABrowseSelect::KEYSET_NONE) {
    const int nItems = m_clBrowseSelect.nGetOrderItemNbr();
    if (nItems > kMaxKeysetItems) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return refNone;
    }
    for (int i = 0; i < nItems; ++i) {
      if (!m_clBrowseSelect.GetOrderItem(i).pclColumn->bGetCurrentValue(&aValues[i], 0))
        return refNone;
    }
  }
  return _refWriteKeysetWindow(eRelation, aValues, llCount, pRaw);
}

CInterfRef<CNACommand> CNAStatement::_refNewKeysetWindowFromRow(const CNAZBRecord* pclRow,
                                                               eKEYSETRELATION eRelation,
                                                               long long llCount,
                                                               const stRawAnchor* pRaw) {
  // The anchor's values read from the row given, which stays where it is.
  CInterfRef<CNACommand> refNone;
  const int nItems = m_clBrowseSelect.nGetOrderItemNbr();
  if (eRelation != CNABrowseSelect::KEYSET_NONE && nItems > kMaxKeysetItems) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return refNone;
  }
  CAny aValues[kMaxKeysetItems];
  bool bInRow = true;
  for (int i = 0; eRelation != CNABrowseSelect::KEYSET_NONE && i < nItems && bInRow; ++i)
    bInRow = m_clBrowseSelect.GetOrderItem(i).pclColumn->bGetValueInRow(pclRow, &aValues[i]) != 0;
  if (bInRow) return _refWriteKeysetWindow(eRelation, aValues, llCount, pRaw);

  // An order item whose value lives outside the row buffer (a memo the
  // connection sorts on) is read from the record's current row: the row
  // takes its place for the time of the reading.
  CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef();
  if (pclCurrent == nullptr) return refNone;
  CNAZBRecord* pclBuffer = static_cast<CNAZBRecord*>(pclCurrent->pclGetNAZBRecord());
  CNAZBRecordBase* pclSaved = pclBuffer->vpclGetClone();
  if (pclSaved == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return refNone;
  }
  pclBuffer->Copy(pclRow);
  m_pclRecord->OnNAZBRecordChanged();
  CInterfRef<CNACommand> refWindow = _refNewKeysetWindow(eRelation, llCount, pRaw);
  pclBuffer->Copy(pclSaved);
  m_pclRecord->OnNAZBRecordChanged();
  delete pclSaved;
  return refWindow;
}

long long CNAStatement::_llKeysetWindowCount() const {
  return m_clCursor.llKeysetWindowCount(_llCommandLimit());
}

// ---------------------------------------------------------------------------
// Windows on the record cache

int CNAStatement::_bRunKeysetAfter(long long llAnchorRow) {
  CNAZBRecord* pclRow = _pclScratchRow();
  if (pclRow == nullptr || _pclCache()->eGetAt(llAnchorRow, pclRow) != RCS_OK) return 0;
  _OrderAsRead(llAnchorRow, pclRow);
  CInterfRef<CNACommand> refWindow = _refNewKeysetWindowFromRow(
      pclRow, CNABrowseSelect::KEYSET_AFTER, _llKeysetWindowCount(), _pGetRawAnchor(llAnchorRow));
  if (refWindow.pGet() == nullptr) return 0;
  return _bRunWindowCommand(refWindow.pGet(), llAnchorRow + 1);
}

int CNAStatement::_bRunKeysetBefore(long long llAnchorRow, long long* pllShift) {
  *pllShift = 0;
  CNAZBRecord* pclRow = _pclScratchRow();
  if (pclRow == nullptr || _pclCache()->eGetAt(llAnchorRow, pclRow) != RCS_OK) return 0;
  _OrderAsRead(llAnchorRow, pclRow);
  return _bRunKeysetBeforeRow(pclRow, llAnchorRow, pllShift, _pGetRawAnchor(llAnchorRow));
}

int CNAStatement::_bRunKeysetBeforeRow(const CNAZBRecord* pclRow, long long llAnchorRow,
                                       long long* pllShift, const stRawAnchor* pRaw) {
  *pllShift = 0;
  const long long llCount = _llKeysetWindowCount();
  CInterfRef<CNACommand> refWindow =
      _refNewKeysetWindowFromRow(pclRow, CNABrowseSelect::KEYSET_BEFORE, llCount, pRaw);
  CNACommand* pclWindow = refWindow.pGet();
  if (pclWindow == nullptr) return 0;
  if (m_llKeptCachedRow >= 0) _KeepCachedRow();
  const char* pszText = pclWindow->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
  if (pszText == nullptr) return 0;
  CNARecordCache* pclCache = _pclCache();
  // The rows held stay when the window ends just before them; any other
  // window starts the cache again from it.
  const bool bJoins = pclCache->llGetCount() > 0 && pclCache->llGetFirstRow() == llAnchorRow;
  if (!bJoins) {
    pclCache->EmptyFrom(llAnchorRow);
    m_clCursor.SetWindowCutByCap(0);
  }
  // Streamed as a forward window is: its rows come nearest to the anchor
  // first, each put before the last.
  m_pclStatementSQL->SetStreamMode(1);
  if (!m_pclStatementSQL->bExecuteDirect(pszText, 0)) return 0;
  m_clCursor.GrowWindows();
  const long long llEndBefore = pclCache->llGetEndRow();
  const long long llDroppedBefore = pclCache->llGetDroppedRows();
  // At the cap the rows held give way from the end farthest from this
  // window (never a row of its own).
  pclCache->SetByteCap(m_clCursor.llGetCacheByteCap());
  pclCache->SetDropNewestAfter(m_clCursor.bCacheDropsOldestRows() ? llAnchorRow - 1 : LLONG_MAX);
  stWindowFill stFill;
  stFill.bBefore = true;
  stFill.llRestartRow = llAnchorRow;
  stFill.llCount = llCount;
  long long llRows = 0;
  const eWINDOWFILL eEnd = _eFillWindowRows(&stFill, &llRows, pllShift);
  // Cut by the cap: the rows held so far stay a browse, and the rows before
  // them come from a later window. A row the cache can never hold, or no
  // memory for the first, fails the read with its reason.
  const bool bCut = eEnd == FILL_CUT;
  const bool bResult = eEnd == FILL_DONE || bCut;
  m_pclStatementSQL->bReset();
  m_clCursor.OnWindowClosed();
  pclCache->SetDropNewestAfter(LLONG_MAX);
  if (eEnd == FILL_ROW_REFUSED || eEnd == FILL_NO_MEMORY) {
    // A row the cache cannot hold (or no memory for the first): the browse
    // goes on without the cache, on the stored result, as a forward window
    // that meets one does. The window's command goes first: the count is
    // written into a command of its own.
    refWindow.Reset();
    return _bGoOnWithoutCacheBefore(pclRow, llAnchorRow + *pllShift, pRaw, pllShift);
  }
  // Rows given up at the far end, or a cache started again: the rows after
  // the last row held are read again by a window after it.
  if (!bJoins || pclCache->llGetEndRow() != llEndBefore + *pllShift) m_clCursor.SetMoreAfter(1);
  if (pclCache->llGetDroppedRows() > llDroppedBefore || bCut)
    m_clCursor.OnRowsGivenUp(pclCache->llGetCount());
  if (!bResult) return 0;
  // Short of its count (and not cut by the cap), the window reached the
  // first row of the result.
  if (!bCut && (llCount <= 0 || llRows < llCount)) m_clCursor.SetStart(1, pclCache->llGetFirstRow());
  return 1;
}

int CNAStatement::_bGoOnWithoutCacheBefore(const CNAZBRecord* pclRow, long long llAnchorRow,
                                           const stRawAnchor* pRaw, long long* pllShift) {
  long long llShift = 0;
  if (!_bLeaveCacheNumberedFromStart(pclRow, llAnchorRow, pRaw, &llShift)) return 0;
  *pllShift += llShift;
  // Windows of the command's full count from here: a window that ends on
  // the row before the anchor holds it.
  m_clCursor.SetFirstWindowRows(0);
  const long long llAnchor = llAnchorRow + llShift;
  return _bRunWindow(llAnchor > 0 ? m_clCursor.llEarlierWindowStart(llAnchor - 1, _llCommandLimit())
                                  : 0);
}

int CNAStatement::_bLeaveCacheNumberedFromStart(const CNAZBRecord* pclRow, long long llRow,
                                                const stRawAnchor* pRaw, long long* pllShift) {
  *pllShift = 0;
  // Offset windows number their rows from the result's first row. Keyset
  // windows number them from wherever the browse was rebuilt: the row's
  // number there is then the count of the rows before it, counted now
  // (rows others wrote since moved the rest).
  if (_bNumbersCountedOnServer()) {
    CInterfRef<CNACommand> refBefore =
        pclRow != nullptr
            ? _refNewKeysetWindowFromRow(pclRow, CNABrowseSelect::KEYSET_BEFORE, -1, pRaw)
            : _refNewKeysetWindow(CNABrowseSelect::KEYSET_BEFORE, -1, pRaw);
    long long llBefore = 0;
    if (refBefore.pGet() == nullptr || !_bCountWindowRows(refBefore.pGet(), &llBefore)) return 0;
    *pllShift = llBefore - llRow;
  }
  // The row as read is copied out of the cache before it goes.
  EnableCache(0);
  m_clCursor.ShiftRowNumbers(*pllShift);
  m_clCursor.SetStart(1, 0);
  m_clCursor.SetMoreAfter(0);
  m_clCursor.SetWindowCutByCap(0);
  return 1;
}

void CNAStatement::_ShiftRowNumbers(long long llShift) {
  m_clCursor.ShiftRowNumbers(llShift);
  if (_pclCache() != nullptr) _pclCache()->ShiftRows(llShift);
  if (m_llKeptCachedRow >= 0) m_llKeptCachedRow += llShift;
}

CNAZBRecord* CNAStatement::_pclScratchRow() {
  if (m_pclScratchRow == nullptr) {
    CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef();
    if (pclCurrent == nullptr) return nullptr;
    m_pclScratchRow = static_cast<CNAZBRecord*>(pclCurrent->pclGetNAZBRecord()->vpclGetClone());
    if (m_pclScratchRow == nullptr && m_pclError != nullptr)
      m_pclError->pclGetXError()->SetErrorNoMemory();
  }
  return m_pclScratchRow;
}

// ---------------------------------------------------------------------------
// A browse rebuilt from its row as read

int CNAStatement::bExecuteFromKeptRow(eNA_PARSEDIRECTION eDirection) {
  CNARecordValueBase* pclKept = pclGetOriginalRecordValueNoRef();
  if (pclKept == nullptr || m_pclRecord == nullptr)
    return _nRaiseStatement(kSiteNoKeptRow, kNAErrNoCurrentRecord);
  // The row as read outlives the closing below.
  CInterfRef<CNARecordValueBase> refKept(pclKept);
  CNAZBRecord* pclRow = static_cast<CNAZBRecord*>(refKept.pGet()->pclGetNAZBRecord());
  // Its identifier, built before anything changes: memory running out for
  // it leaves the browse as it was, never a browse that takes the row for
  // another one.
  CNARowIdBytes clKeptId;
  if (!_bReadyIdLayout() || !clKeptId.bBuild(*m_pIdLayout, pclRow)) return _bNoMemory();
  const int bCache = bIsCacheEnabled();
  if (m_bParseStarted) Close();
  if (bCache) EnableCache(1);
  m_refOriginalValue.Reset(refKept.pGet());
  // The server's bytes of its order's columns, when it was copied out of
  // the cache as it was read.
  const stRawAnchor* pKeptRaw =
      _pGetKeptRawAnchor(static_cast<const CNAZBRecord*>(refKept.pGet()->pclGetNAZBRecord()));
  if (!_bAllocStatementSQL()) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  _ResetExecution();
  // Placed by the row's keys, on no row: a move that runs off at once
  // does not tell that the row bounds the rows (its filter changed since,
  // say); the caller knows when it does.
  m_nRanOffEnd = kRanOffNone;
  if (!bKeysetWindows()) return _bFindKeptRowByScan(clKeptId, eDirection);
  // The browse goes on from the order values the row was read with, which
  // a write since may have changed in the row as read: a copy takes them.
  std::unique_ptr<CNAZBRecordBase> pclAnchor;
  if (pKeptRaw != nullptr) {
    pclAnchor.reset(pclRow->vpclGetClone());
    if (pclAnchor == nullptr) return _bNoMemory();
    pclRow = static_cast<CNAZBRecord*>(pclAnchor.get());
    _OrderAsKept(*pKeptRaw, pclRow);
  }
  if (!bIsCacheEnabled()) return _bFindKeptRowByKeys(pclRow, clKeptId, pKeptRaw, eDirection);

  // Rows are numbered from the anchor: the rows after it follow it, those
  // before it come before; where the result starts is found on the way.
  m_clCursor.SetStart(0, 0);
  m_clCursor.SetMovedSinceExecute();
  m_bParseStarted = 1;
  if (eDirection == NA_PARSE_PREVIOUS) {
    long long llShift = 0;
    _pclCache()->EmptyFrom(kKeysetOrigin);
    if (!_bRunKeysetBeforeRow(pclRow, kKeysetOrigin, &llShift, pKeptRaw)) return 0;
    // The row itself and those after it come again from its keys (or, the
    // cache given up for a row it cannot hold, from the stored result).
    if (bIsCacheEnabled()) m_clCursor.SetMoreAfter(1);
    m_clCursor.SetCurrentRow(kKeysetOrigin + llShift);
    return 1;
  }
  // From the row itself on, numbered from the origin: the next move reads
  // it again (read again), or the row after it (next). A row deleted since
  // leaves the first row after it at the origin, which both then read.
  if (!_bRunKeysetFrom(pclRow, kKeysetOrigin, pKeptRaw)) return 0;
  // (A row the cache cannot hold left the browse on the stored result, its
  // rows numbered from the result's first.)
  const long long llFirst = bIsCacheEnabled() ? kKeysetOrigin : m_clCursor.llGetWindowBase();
  int bSame = 0;
  if (bIsCacheEnabled()) {
    bSame = _pclCache()->bHolds(kKeysetOrigin) && _bCachedRowIs(kKeysetOrigin, clKeptId, pKeptRaw);
  } else if (!_bStoredRowIs(llFirst, clKeptId, &bSame)) {
    return 0;
  }
  m_clCursor.SetCurrentRow(eDirection == NA_PARSE_NEXT && bSame ? llFirst : llFirst - 1);
  if (!bSame) m_clCursor.SetKeptRowGone(1);
  return 1;
}

int CNAStatement::_bRunKeysetFrom(const CNAZBRecord* pclRow, long long llFirst,
                                  const stRawAnchor* pRaw) {
  CInterfRef<CNACommand> refWindow =
      _refNewKeysetWindowFromRow(pclRow, CNABrowseSelect::KEYSET_FROM, _llKeysetWindowCount(), pRaw);
  if (refWindow.pGet() == nullptr) return 0;
  _pclCache()->EmptyFrom(llFirst);
  return _bRunWindowCommand(refWindow.pGet(), llFirst);
}

int CNAStatement::_bCachedRowIs(long long llRow, const CNARowIdBytes& clRowId,
                                const stRawAnchor* pRaw) {
  const unsigned char* pbyId = nullptr;
  unsigned int nId = 0;
  if (_pclCache()->eGetIdentifier(llRow, &pbyId, &nId) != RCS_OK) return 0;
  if (!clRowId.bSameAs(pbyId, nId)) return 0;
  // Two key texts that differ only after a NUL build the same identifier:
  // the server's bytes tell them apart.
  if (pRaw == nullptr || _pclCache()->nGetKeyCellCount(llRow) != _nKeysetItems()) return 1;
  for (int i = 0; i < _nKeysetItems(); ++i) {
    _stRecordCacheCell stCell;
    if (_pclCache()->eGetKeyCell(llRow, i, &stCell) != RCS_OK) return 0;
    if ((stCell.bPresent == 0) != (pRaw->abNull[i] != 0)) return 0;
    if (stCell.bPresent &&
        (stCell.nSize != pRaw->aCells[i].size() ||
         (stCell.nSize != 0 && std::memcmp(stCell.pbyData, pRaw->aCells[i].data(), stCell.nSize) != 0)))
      return 0;
  }
  return 1;
}

int CNAStatement::_bStoredRowIs(long long llRow, const CNARowIdBytes& clRowId, int* pbSame,
                                const stRawAnchor* pRaw) {
  *pbSame = 0;
  // Read into the record, which the move that follows fills again.
  if (!_bMoveToStoredRow(llRow)) return 0;
  const int bOnRow = !m_bOutOfRange;
  m_bOutOfRange = 1;
  if (!bOnRow) return 1;
  CNARowIdBytes clRead;
  if (!_bReadyIdLayout() ||
      !clRead.bBuild(*m_pIdLayout, m_pclRecord->pclGetCurrentRecordNoRef()->pclGetNAZBRecord()))
    return _bNoMemory();
  *pbSame = clRowId.bSameAs(clRead.pbyGet(), clRead.nGetSize());
  // Two key texts that differ only after a NUL build the same identifier:
  // the server's bytes tell them apart.
  if (*pbSame && pRaw != nullptr) {
    stRawAnchor stRead;
    if (_bReadBackEndRawAnchor(&stRead))
      *pbSame = std::equal(stRead.abNull, stRead.abNull + _nKeysetItems(), pRaw->abNull) &&
                std::equal(stRead.aCells, stRead.aCells + _nKeysetItems(), pRaw->aCells);
  }
  return 1;
}

int CNAStatement::_bNoMemory() {
  if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
  return 0;
}

int CNAStatement::_bReadyIdLayout() {
  if (m_bIdLayoutReady) return 1;
  if (m_pIdLayout == nullptr) m_pIdLayout = new (std::nothrow) CNARecordIdLayout;
  if (m_pIdLayout == nullptr || !m_pIdLayout->bInit(m_pclRecord)) return 0;
  m_bIdLayoutReady = 1;
  return 1;
}

int CNAStatement::_bFindKeptRowByKeys(const CNAZBRecord* pclRow, const CNARowIdBytes& clKept,
                                      const stRawAnchor* pRaw, eNA_PARSEDIRECTION eDirection) {
  CNACommand* pclCommand = pclGetCommandNoRef();
  if (pclCommand == nullptr) return 0;
  // The rows before the row by its keys, counted on the server, are its
  // number among the offset windows' rows: where it stood, whether it is
  // still there or not (deleted since, or outside a filter changed since),
  // so the browse goes on from there rather than from its first row.
  long long llBefore = 0;
  {
    CInterfRef<CNACommand> refBefore =
        _refNewKeysetWindowFromRow(pclRow, CNABrowseSelect::KEYSET_BEFORE, -1, pRaw);
    if (refBefore.pGet() == nullptr || !_bCountWindowRows(refBefore.pGet(), &llBefore)) return 0;
  }
  m_clCursor.SetCommandOffset(pclCommand->llGetRowOffset());
  m_clCursor.SetStart(1, m_clCursor.llFirstRowOfCommand());
  m_bParseStarted = 1;
  m_clCursor.SetMovedSinceExecute();
  if (eDirection == NA_PARSE_PREVIOUS) {
    // The window of the command's full count that ends on the row before
    // it (none before it: the first window, which the move runs off).
    m_clCursor.SetFirstWindowRows(0);
    if (!_bRunWindow(llBefore > 0 ? m_clCursor.llEarlierWindowStart(llBefore - 1, _llCommandLimit())
                                  : 0))
      return 0;
    m_clCursor.SetCurrentRow(-1);
    m_clCursor.SetOutsideRow(llBefore);
    return 1;
  }
  if (!_bRunWindow(llBefore)) return 0;
  int bSame = 0;
  if (!_bStoredRowIs(llBefore, clKept, &bSame, pRaw)) return 0;
  if (eDirection == NA_PARSE_NEXT && bSame) {
    m_clCursor.SetCurrentRow(llBefore);
  } else {
    // Just before it: the move reads it again, or the row after it when
    // it is gone.
    m_clCursor.SetCurrentRow(-1);
    m_clCursor.SetOutsideRow(llBefore - 1);
  }
  if (!bSame) m_clCursor.SetKeptRowGone(1);
  return 1;
}

int CNAStatement::_bFindKeptRowByScan(const CNARowIdBytes& clKept,
                                      eNA_PARSEDIRECTION eDirection) {
  // Without keyset windows the browse runs again from its start and walks
  // to the row by its identifier.
  CNACommand* pclCommand = pclGetCommandNoRef();
  if (pclCommand == nullptr) return 0;
  if (!_bReadyIdLayout()) return _bNoMemory();
  CNARowIdBytes clRead;
  m_clCursor.SetCommandOffset(pclCommand->llGetRowOffset());
  m_clCursor.SetStart(1, m_clCursor.llFirstRowOfCommand());
  if (!_bRunWindow(m_clCursor.llFirstRowOfCommand())) return 0;
  m_bParseStarted = 1;
  m_clCursor.SetMovedSinceExecute();
  m_clCursor.SetCurrentRow(m_clCursor.llFirstRowOfCommand() - 1);
  for (;;) {
    if (!_bFetch(NA_PARSE_NEXT, 1)) return 0;
    if (m_bOutOfRange) break;
    CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef();
    if (!clRead.bBuild(*m_pIdLayout, pclCurrent->pclGetNAZBRecord())) return _bNoMemory();
    if (!clKept.bSameAs(clRead.pbyGet(), clRead.nGetSize())) continue;
    if (eDirection == NA_PARSE_CURRENT) {
      // Read again: the move that follows (forwards over the result)
      // comes back to it, from just before it.
      const long long llRow = m_clCursor.llGetCurrentRow();
      m_clCursor.SetCurrentRow(-1);
      m_clCursor.SetOutsideRow(llRow - 1);
    }
    return 1;
  }
  // The row is gone: the browse starts again from its first row, so it
  // stands before its start (the next row read is its first, nothing comes
  // before). The scan left it after its end: a move starts from there. A
  // browse that started from its end reads its result backwards: its start
  // is the result's end, where the scan left it.
  m_clCursor.SetCurrentRow(-1);
  if (!pclCommand->bGetInvertedOrder())
    m_clCursor.SetOutsideRow(m_clCursor.llFirstRowOfCommand() - 1);
  m_clCursor.SetKeptRowGone(1);
  return 1;
}

// ---------------------------------------------------------------------------
// Counts and cached rows

int CNAStatement::bCountRows(int bBeforeKeptRow, long long* pllCount) {
  *pllCount = 0;
  if (!bKeysetWindows()) return _nRaiseStatement(kSiteNoKeyset, kNAErrNotOffered);
  CInterfRef<CNACommand> refRows;
  if (bBeforeKeptRow) {
    CNARecordValueBase* pclKept = pclGetOriginalRecordValueNoRef();
    if (pclKept == nullptr) return _nRaiseStatement(kSiteNoKeptRow, kNAErrNoCurrentRecord);
    const auto* pclRow = static_cast<const CNAZBRecord*>(pclKept->pclGetNAZBRecord());
    refRows = _refNewKeysetWindowFromRow(pclRow, CNABrowseSelect::KEYSET_BEFORE, -1,
                                         _pGetKeptRawAnchor(pclRow));
  } else {
    refRows = _refNewKeysetWindow(CNABrowseSelect::KEYSET_NONE, -1);
  }
  if (refRows.pGet() == nullptr) return 0;
  return _bCountWindowRows(refRows.pGet(), pllCount);
}

int CNAStatement::_bCountWindowRows(CNACommand* pclRows, long long* pllCount) {
  *pllCount = 0;
  const char* pszRows = pclRows->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
  if (pszRows == nullptr) return 0;
  if (!_bAllocStatementSQL()) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  // Counted on the server, on a statement of its own: the browse's result
  // stays as it is.
  CNADriverSQL* pclDriverSQL = CNADriverSQL::s_pclGetFromDriver();
  CNAStatementSQL* pclCount =
      pclDriverSQL != nullptr ? pclDriverSQL->pclAllocStatementSQL(m_pclConnection, m_pclError)
                              : nullptr;
  if (pclCount == nullptr) return _nRaiseStatement(kSiteNoCount, kNAErrNotOffered);
  pclCount->AddRef();
  CXYStringConcat<char> clText(static_cast<unsigned int>(std::strlen(pszRows)) + 48);
  clText.Add("SELECT COUNT(*) FROM (", 22);
  clText.Add(pszRows, static_cast<int>(std::strlen(pszRows)));
  clText.Add(") kq_rows", 9);
  int bRow = 0;
  int bResult = !clText.bEchec() && pclCount->bReadFirstRow(clText.pszGet(), &bRow, [&] {
    CXYStringConcat<wchar_t> clRow(32);
    if (!pclCount->bGetRow(&clRow, nullptr, 1, 0)) return 0;
    *pllCount = std::wcstoll(clRow.pszGet(), nullptr, 10);
    return 1;
  });
  // A count without its row counts nothing.
  if (!bRow) bResult = 0;
  pclCount->nRelease();
  // A block refused on the way (the text, the row's value) says nothing
  // itself: the failure is told as what it is, never left without its
  // error.
  if (!bResult && m_pclError != nullptr && m_pclError->dwGetErrorId() == 0 &&
      m_pclError->pclGetXError()->dwGetSystemErrorCode() == 0)
    _bNoMemory();
  return bResult;
}

int CNAStatement::bGoToCachedRow(const CNARecordValueBase* pclValue, const stRowKeys* pKeys) {
  if (!bIsCacheEnabled() || _pclCache()->llGetCount() == 0 || !_bReadyIdLayout()) return 0;
  const auto* pclRow = static_cast<const CNAZBRecord*>(pclValue->pclGetNAZBRecord());
  // Memory running out for the identifier, as a row not held: the caller
  // reads the row from the server by its keys instead.
  CNARowIdBytes clRowId;
  if (!clRowId.bBuild(*m_pIdLayout, pclRow) || clRowId.nGetSize() == 0) return 0;
  const long long llRow = _pclCache()->llFindRow(clRowId.pbyGet(), clRowId.nGetSize());
  if (llRow < 0 || !_pclCache()->bHolds(llRow)) return 0;
  // A key text the record holds cut builds the identifier of the row its
  // cut text names (or of another row cut alike): a row found so is the
  // one asked only when both read cut or neither, and its order cells are
  // those kept with the row asked. Otherwise the caller reads the row from
  // the server by those cells.
  // A row deleted since it was read is no row to come back to: the caller
  // reads it from the server by its keys, finds it gone, and stands where
  // it stood, as for a row another client deleted.
  const int nHeldState = _pclCache()->nGetState(llRow);
  if (nHeldState == kRowStateDeleted) return 0;
  // (A state below 0 is no word of marks.)
  if (nHeldState >= 0 &&
      (nHeldState & kRecordValueKeyCut) != (pclValue->nGetState() & kRecordValueKeyCut))
    return 0;
  if (pKeys != nullptr && pKeys->nCells == _nKeysetItems() &&
      !_bCachedRowIs(llRow, clRowId, &pKeys->stCells))
    return 0;
  if (!_RestaureRecordFromCache(llRow)) {
    // The caller reads the row from the server instead: the row the
    // store would not give back is no error of that read.
    if (m_pclError != nullptr) m_pclError->Reset();
    return 0;
  }
  m_bOutOfRange = 0;
  m_nRanOffEnd = kStoodOnRow;
  m_bFound = 1;
  m_bParseStarted = 1;
  m_clCursor.SetMovedSinceExecute();
  m_llKeptCachedRow = m_refOriginalValue.pGet() != nullptr ? llRow : -1;
  return 1;
}

// ---------------------------------------------------------------------------
// Raw anchors

namespace {

// Cell i of an anchor: NULL (absent) or the n bytes at p. 0 when memory
// runs out: the caller then has no anchor of the server's bytes, and a
// window is written from the record alone.
int bSetRawCell(CNABrowseSelect::stRawKeys* pRaw, int i, int bPresent, const unsigned char* p,
                unsigned int n) {
  pRaw->abNull[i] = bPresent ? 0 : 1;
  try {
    // (No copy from the null bytes of a NULL or empty cell.)
    if (n == 0)
      pRaw->aCells[i].clear();
    else
      pRaw->aCells[i].assign(reinterpret_cast<const char*>(p), n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

}  // namespace

bool CNAStatement::_bKeyCellReadsCut(long long llRow) const {
  const int nCells = _pclCache()->nGetKeyCellCount(llRow);
  for (int i = 0; i < nCells; ++i) {
    _stRecordCacheCell stCell;
    if (_pclCache()->eGetKeyCell(llRow, i, &stCell) == RCS_OK &&
        CNABrowseSelect::s_bTextReadsCut(stCell.pbyData, stCell.nSize))
      return true;
  }
  return false;
}

int CNAStatement::_bReadRawAnchor(long long llRow, stRawAnchor* pRaw) const {
  if (_nKeysetItems() <= 0 || _pclCache() == nullptr ||
      _pclCache()->nGetKeyCellCount(llRow) != _nKeysetItems())
    return 0;
  for (int i = 0; i < _nKeysetItems(); ++i) {
    _stRecordCacheCell stCell;
    if (_pclCache()->eGetKeyCell(llRow, i, &stCell) != RCS_OK) return 0;
    if (!bSetRawCell(pRaw, i, stCell.bPresent, stCell.pbyData, stCell.nSize)) return 0;
  }
  return 1;
}

int CNAStatement::_bReadBackEndRawAnchor(stRawAnchor* pRaw) const {
  if (_nKeysetItems() <= 0 || m_pclStatementSQL == nullptr) return 0;
  for (int i = 0; i < _nKeysetItems(); ++i) {
    const int nIndex = m_clBrowseSelect.GetOrderItem(i).pclColumn->nGetPhysicalIndice();
    const unsigned char* pCell = nullptr;
    unsigned int nLength = 0;
    if (nIndex < 0 ||
        !m_pclStatementSQL->bGetRawCell(static_cast<unsigned int>(nIndex), &pCell, &nLength))
      return 0;
    if (!bSetRawCell(pRaw, i, pCell != nullptr, pCell, pCell != nullptr ? nLength : 0)) return 0;
  }
  return 1;
}

const CNAStatement::stRawAnchor* CNAStatement::_pGetRawAnchor(long long llRow) {
  return _bReadRawAnchor(llRow, &m_stRawAnchor) ? &m_stRawAnchor : nullptr;
}

void CNAStatement::_OrderAsRead(long long llRow, CNAZBRecord* pclRow) {
  const int nItems = _nKeysetItems();
  if (!m_bRefreshedRowsHeld || nItems <= 0 || nItems > kMaxKeysetItems || _pclCache() == nullptr ||
      _pclCache()->nGetKeyCellCount(llRow) != nItems)
    return;
  _stRecordCacheCell aCells[kMaxKeysetItems];
  for (int i = 0; i < nItems; ++i) {
    if (_pclCache()->eGetKeyCell(llRow, i, &aCells[i]) != RCS_OK) return;
  }
  _WriteOrderCells(aCells, nItems, pclRow);
}

void CNAStatement::_OrderAsKept(const stRawAnchor& stRaw, CNAZBRecord* pclRow) {
  const int nItems = _nKeysetItems();
  if (nItems <= 0 || nItems > kMaxKeysetItems) return;
  _stRecordCacheCell aCells[kMaxKeysetItems];
  for (int i = 0; i < nItems; ++i) {
    aCells[i].bPresent = stRaw.abNull[i] ? 0 : 1;
    aCells[i].pbyData = reinterpret_cast<const unsigned char*>(stRaw.aCells[i].data());
    aCells[i].nSize = static_cast<unsigned int>(stRaw.aCells[i].size());
  }
  _WriteOrderCells(aCells, nItems, pclRow);
}

void CNAStatement::_WriteOrderCells(const _stRecordCacheCell* aCells, int nItems,
                                    CNAZBRecord* pclRow) {
  if (pclRow == nullptr || m_pclRecord == nullptr || m_pclStatementSQL == nullptr ||
      !m_bCellPlanReady || m_pclCellPlanRecord != m_pclRecord)
    return;
  const stCellPlan* apPlan[kMaxKeysetItems];
  for (int i = 0; i < nItems; ++i) {
    // The order's column and the record's that reads the same cell.
    const CNAColumn* pclColumn = m_clBrowseSelect.GetOrderItem(i).pclColumn;
    if (pclColumn == nullptr || pclColumn->bIsMemo() || pclColumn->nGetPhysicalIndice() < 0) return;
    const unsigned int nCell = static_cast<unsigned int>(pclColumn->nGetPhysicalIndice());
    apPlan[i] = nullptr;
    for (const stCellPlan& stCell : m_aCellPlan) {
      if (stCell.nCell == nCell && !stCell.pclColumn->bIsMemo()) {
        apPlan[i] = &stCell;
        break;
      }
    }
    if (apPlan[i] == nullptr) return;
  }
  // The columns write into the record's current row: the copy takes its
  // place for the time of the writing.
  CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef();
  if (pclCurrent == nullptr) return;
  CNAZBRecord* pclBuffer = static_cast<CNAZBRecord*>(pclCurrent->pclGetNAZBRecord());
  if (pclBuffer == nullptr) return;
  CNAZBRecordBase* pclSaved = pclBuffer->vpclGetClone();
  if (pclSaved == nullptr) return;
  pclBuffer->Copy(pclRow);
  m_pclRecord->OnNAZBRecordChanged();
  bool bOk = true;
  for (int i = 0; i < nItems && bOk; ++i) {
    // An empty cell is a value, not NULL: its bytes are never null.
    const char* p = aCells[i].bPresent == 0 ? nullptr
                    : aCells[i].pbyData != nullptr
                        ? reinterpret_cast<const char*>(aCells[i].pbyData)
                        : "";
    bOk = _bSetColumnFromCell(*apPlan[i], p, aCells[i].nSize, false) != 0;
  }
  if (bOk) pclRow->Copy(pclBuffer);
  pclBuffer->Copy(pclSaved);
  m_pclRecord->OnNAZBRecordChanged();
  delete pclSaved;
}

const CNAStatement::stRawAnchor* CNAStatement::_pGetKeptRawAnchor(const CNAZBRecord* pclRow) const {
  // The cells count for the value they were kept with, while it holds the
  // bytes it held then and the order has as many items: a value set from
  // elsewhere has none unless it brought its own (a saved position).
  if (pclRow == nullptr || m_pKeptRawOf == nullptr || m_pKeptRawOf != m_refOriginalValue.pGet() ||
      m_nKeptRawCells != _nKeysetItems() ||
      static_cast<size_t>(pclRow->nGetBufferLength()) != m_strKeptRawRow.size() ||
      std::memcmp(pclRow->pbyGetNullValuesFlags(), m_strKeptRawRow.data(), m_strKeptRawRow.size()) != 0)
    return nullptr;
  return &m_stKeptRaw;
}

int CNAStatement::_bTieKeptRaw(const CNARecordValueBase* pclKept, int nCells) {
  m_pKeptRawOf = nullptr;
  const auto* pclBuffer = static_cast<const CNAZBRecord*>(pclKept->pclGetNAZBRecord());
  try {
    m_strKeptRawRow.assign(reinterpret_cast<const char*>(pclBuffer->pbyGetNullValuesFlags()),
                           static_cast<size_t>(pclBuffer->nGetBufferLength()));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  m_nKeptRawCells = nCells;
  m_pKeptRawOf = pclKept;
  return 1;
}

void CNAStatement::_KeepRawOfRowNotHeldAsRead() {
  // Only a cell whose text the record can hold cut says more than the
  // record: every other read copies nothing. The row is the cache's
  // current row (the first row of a browse, which the row as read is made
  // from), or, without the cache, the back end's (the row just read from a
  // stored result).
  const auto* pclKept = static_cast<const CNARecordValueBase*>(m_refOriginalValue.pGet());
  if (_nKeysetItems() <= 0 || pclKept == nullptr) return;
  bool bSaysMore = false;
  if (bIsCacheEnabled()) {
    if (!m_clCursor.bCacheHoldsCurrentRow()) return;
    const long long llRow = m_clCursor.llGetCurrentRow();
    bSaysMore = _bKeyCellReadsCut(llRow);
    if (bSaysMore && _bReadRawAnchor(llRow, &m_stKeptRaw)) _bTieKeptRaw(pclKept, _nKeysetItems());
    return;
  }
  if (m_pclStatementSQL == nullptr || !m_clCursor.bIsWindowOpen()) return;
  for (int i = 0; i < _nKeysetItems() && !bSaysMore; ++i) {
    const int nIndex = m_clBrowseSelect.GetOrderItem(i).pclColumn->nGetPhysicalIndice();
    const unsigned char* pCell = nullptr;
    unsigned int nLength = 0;
    bSaysMore = nIndex >= 0 &&
                m_pclStatementSQL->bGetRawCell(static_cast<unsigned int>(nIndex), &pCell, &nLength) &&
                pCell != nullptr && CNABrowseSelect::s_bTextReadsCut(pCell, nLength);
  }
  if (bSaysMore && _bReadBackEndRawAnchor(&m_stKeptRaw)) _bTieKeptRaw(pclKept, _nKeysetItems());
}

int CNAStatement::bGetRowAsReadKeys(stRowKeys* pKeys) {
  pKeys->nCells = 0;
  // The row as read copied out of the cache, its cells kept with it when
  // they say more than the record.
  const CNARecordValueBase* pclKept = pclGetOriginalRecordValueNoRef();
  if (pclKept == nullptr) return 0;
  const stRawAnchor* pRaw =
      _pGetKeptRawAnchor(static_cast<const CNAZBRecord*>(pclKept->pclGetNAZBRecord()));
  if (pRaw == nullptr) return 0;
  for (int i = 0; i < m_nKeptRawCells; ++i) {
    if (!bSetRawCell(&pKeys->stCells, i, !pRaw->abNull[i],
                     reinterpret_cast<const unsigned char*>(pRaw->aCells[i].data()),
                     static_cast<unsigned int>(pRaw->aCells[i].size())))
      return 0;
  }
  pKeys->nCells = m_nKeptRawCells;
  return 1;
}

void CNAStatement::SetRowAsReadKeys(const stRowKeys& keys) {
  m_pKeptRawOf = nullptr;
  const auto* pclKept = static_cast<const CNARecordValueBase*>(m_refOriginalValue.pGet());
  if (pclKept == nullptr || keys.nCells <= 0 || keys.nCells > kMaxKeysetItems) return;
  for (int i = 0; i < keys.nCells; ++i) {
    if (!bSetRawCell(&m_stKeptRaw, i, !keys.stCells.abNull[i],
                     reinterpret_cast<const unsigned char*>(keys.stCells.aCells[i].data()),
                     static_cast<unsigned int>(keys.stCells.aCells[i].size())))
      return;
  }
  _bTieKeptRaw(pclKept, keys.nCells);
}

const CNAZBRecord* CNAStatement::_pclKeptRowBuffer() {
  CNARecordValueBase* pclKept = pclGetOriginalRecordValueNoRef();
  return pclKept != nullptr ? static_cast<const CNAZBRecord*>(pclKept->pclGetNAZBRecord()) : nullptr;
}
