// Reading and browsing a table: the read of the first, last, next or
// previous record of a browse on one item, skips of several rows, reads by
// record number, and what the server asks of the browse afterwards (out of
// range, found, the record).
//
// Each browse item has its statement (the data access's statement table);
// a read picks it, builds and runs its SELECT when the browse starts (or
// must be rebuilt), and moves it. The statement keeps its rows in its record
// cache, reads the result in windows of the connection's cache size and
// continues a window from the keys of its last row, so that rows written by
// others between two windows never make a row skip or repeat.
#include <climits>
#include <new>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "items/item_description.h"
#include "platform/file_object.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "kq230/item_description_interface.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/filter.h"
#include "sqlbuilder/record_search.h"
#include "statements/record_buffer.h"
#include "statements/record_value.h"
#include "statements/table_cache.h"
#include "statements/table_cache_index.h"
#include "tables/na_data_access.h"

namespace {

// Debug lines of the read's errors (file CNADataAccess::kReadErrorFile).
constexpr int kSiteFilterOnQuery = 15;
constexpr int kSiteBackward = 27;
constexpr int kSiteNoUpdate = 28;
constexpr int kSiteNotOpened = 30;
constexpr int kSiteNoItem = 31;
constexpr int kSiteMemoFile = 32;
constexpr int kSiteQueryRunGone = 33;

// No rebuild from the row as read: the browse runs from its start.
constexpr eNA_PARSEDIRECTION kNoKeptRow = static_cast<eNA_PARSEDIRECTION>(-1);

// Whether the read starts a browse (FIRST or LAST): one compare, asked on
// every row.
static_assert(NA_PARSE_FIRST == 0 && NA_PARSE_LAST == 1, "the starting directions lead");
bool bStarting(eNA_PARSEDIRECTION e) { return static_cast<unsigned int>(e) <= NA_PARSE_LAST; }

bool bSameItem(const wchar_t* a, const wchar_t* b) {
  if (a == nullptr) a = L"";
  if (b == nullptr) b = L"";
  return CHashTableBounce::nStringLogiqueCompare(a, b) == 0;
}


// The type text of the database's description of the column (the driver's
// own, else the analysis item's), without leading blanks; null if neither.
const wchar_t* pszDatabaseType(const CNAColumn* pclColumn) {
  const wchar_t* apszTypes[2] = {nullptr, nullptr};
  if (pclColumn->piGetImportedItemDescNoRef() != nullptr)
    apszTypes[0] = pclColumn->piGetImportedItemDescNoRef()->pszGetDBType();
  if (pclColumn->piGetItemNoRef() != nullptr)
    apszTypes[1] = pclColumn->piGetItemNoRef()->pszGetDBType();
  for (const wchar_t* psz : apszTypes) {
    if (psz == nullptr) continue;
    while (*psz == L' ') ++psz;
    if (*psz != 0) return psz;
  }
  return nullptr;
}

// The length of pszWord if the type text begins with it as a whole word
// (case aside), else 0.
size_t nTypeWord(const wchar_t* psz, const wchar_t* pszWord) {
  size_t i = 0;
  while (pszWord[i] != 0 && (psz[i] | 0x20) == pszWord[i]) ++i;
  if (pszWord[i] == 0 && (psz[i] == L'(' || psz[i] == L' ' || psz[i] == 0)) return i;
  return 0;
}

// Whether a window cannot go on from the value the record holds of this
// column: the server sorts ENUM and SET by their members' numbers, not by the
// text the record holds, and a DATETIME, TIMESTAMP or TIME of more than three
// fraction digits is held to the millisecond, so a window going on after
// 12:34:56.123 would meet 12:34:56.123456 again.
bool bRecordValueCannotContinue(const CNAColumn* pclColumn) {
  const wchar_t* psz = pszDatabaseType(pclColumn);
  if (psz == nullptr) return false;
  if (nTypeWord(psz, L"enum") != 0 || nTypeWord(psz, L"set") != 0) return true;
  for (const wchar_t* pszWord : {L"datetime", L"timestamp", L"time"}) {
    const size_t n = nTypeWord(psz, pszWord);
    if (n != 0) return psz[n] == L'(' && psz[n + 1] >= L'4' && psz[n + 1] <= L'9';
  }
  return false;
}

}  // namespace

int CNADataAccess::_nRaiseRead(int nLine, unsigned int nCode, const wchar_t* pszItem) {
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kReadErrorFile, nLine, m_pclConnection,
                            m_csLogicalName.pszGet(), pszItem, nCode);
}

// ---------------------------------------------------------------------------
// The item statement

const wchar_t* CNADataAccess::_pszGetDefaultParseItem() const {
  // The item every row is told apart by: the record's unique key without
  // NULL, else its first unique key; none gives the table's own order.
  // A query's rows come in its own order: its default browse keeps it.
  if (m_pclRecord == nullptr || bSourceIsQuery()) return L"";
  CNAColumn* pclKey = m_pclRecord->pclGetUniqueKeyNotNullNoRef();
  if (pclKey == nullptr) pclKey = m_pclRecord->pclGetUniqueKeyNoRef();
  if (pclKey == nullptr || pclKey->piGetItemNoRef() == nullptr) return L"";
  const wchar_t* pszName = pclKey->piGetItemNoRef()->pszGetName();
  return pszName != nullptr ? pszName : L"";
}

CNAStatement* CNADataAccess::_pclGetNewItemStatement(const wchar_t* pszItem,
                                                     eNA_PARSEDIRECTION,
                                                     NA_WRITEPARSEFLAGS nFlags) {
  if ((nFlags & kReadDefaultItem) != 0) pszItem = _pszGetDefaultParseItem();
  if (pszItem == nullptr) pszItem = L"";
  CNAStatement* pclPrevious = m_pclCurrentStatement;
  // The browse read last, named as it was (the common case, row after row),
  // is found without the table's case-blind lookup.
  CNAStatement* pclStatement =
      pclPrevious != nullptr && s_bSameName(pclPrevious->pszGetBrowseItem(), pszItem)
          ? pclPrevious
          : pclGetItemStatementNoRef(pszItem);
  if (pclStatement == nullptr) pclStatement = _pclInitStatement(pszItem);
  if (pclStatement == nullptr) return nullptr;
  if ((nFlags & kReadCopyFilter) != 0 && pclPrevious != nullptr && pclPrevious != pclStatement)
    pclStatement->SetFilter(pclPrevious->pclGetFilterNoRef());
  m_pclCurrentStatement = pclStatement;
  pclStatement->AddRef();
  return pclStatement;
}

// ---------------------------------------------------------------------------
// The read

int CNADataAccess::_bAfterFailedRead(CNAStatement* pclStatement, const wchar_t* pszItem,
                                     eNA_PARSEDIRECTION eDirection, long long llStep,
                                     eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
                                     NA_WRITEPARSEFLAGS nFlags) {
  const int bResult =
      _bRepriseErreurParcours(pclStatement, pszItem, eDirection, llStep, eLock, peLockOut, nFlags);
  // After a failed read the table cache is not trusted: a loaded one, or
  // the one loaded for this browse, is freed, and browses on it go on from
  // their rows on the server.
  if (!bResult && m_pclTableCache != nullptr &&
      (m_pclTableCache->pclGetFullCache() != nullptr ||
       m_pclTableCache->bIsStatementParse(pclStatement)))
    FreeTableCache();
  return bResult;
}

int CNADataAccess::bSkipRecord(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection,
                               long long llStep, int nOption, eNA_LOCKTYPE eLock,
                               eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags) {
  return _bSkip(pszItem, eDirection, llStep, nOption, eLock, peLockOut, nFlags);
}

int CNADataAccess::_bSkip(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection,
                          long long llStep, int nOption, eNA_LOCKTYPE eLock,
                          eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags) {
  // A read of one row is a skip of one: both take this one road (the
  // statement, its filter and table cache, the move, the second chance
  // after a lost link, which moves the whole step).
  if (pszItem == nullptr) pszItem = L"";
  if (!m_bOpened) return _nRaiseNotOpened(kSiteNotOpened, pszItem);
  if (s_bReadLocks(eLock)) {
    // A read that locks moves as any read, then locks the row it reached;
    // a failed lock brings it back where it stood (_bEndLockingRead). A
    // step of nothing locks nothing.
    stLockingRead stRead;
    if (!_bBeginLockingRead(
            (nFlags & kReadDefaultItem) != 0 ? _pszGetDefaultParseItem() : pszItem, &stRead))
      return 0;
    stRead.eDirection = eDirection;
    stRead.llStep = llStep;
    const int bMoved =
        _bSkip(pszItem, eDirection, llStep, nOption, NA_LOCK_NONE, peLockOut, nFlags);
    return _bEndLockingRead(&stRead, bMoved, nOption != 0 || llStep != 0 ? eLock : NA_LOCK_NONE,
                            peLockOut);
  }
  CNAStatement* pclStatement = nullptr;
  // (Nearly every read finds no automatic filter pending: one test.)
  CNAStatement* pclCurrent = m_pclCurrentStatement;
  if (m_bFiltreAutoPending && pclCurrent != nullptr) {
    // A pending automatic filter over the same browse falls back to the
    // table cache, unless the browse asks for its own statement.
    if (pclCurrent->pclGetFilterNoRef() == nullptr &&
        pclCurrent->pclGetRechercheNoRef() == nullptr &&
        (m_nAccessFlags & kAccessQueryAsGiven) == 0 && (nFlags & kReadDefaultItem) == 0 &&
        bSameItem(pclCurrent->pszGetBrowseItem(), pszItem) &&
        (pclCurrent->nGetStatementFlags() & CNAStatement::kStatementOwnBrowse) == 0) {
      if ((nFlags & kReadCacheOffOnFallback) != 0) _DropStatementCache(pclCurrent);
      nFlags |= kReadTableCache;
    }
    if ((nFlags & kReadSameStatement) != 0 && bSameItem(pclCurrent->pszGetBrowseItem(), pszItem)) {
      pclStatement = pclCurrent;
      pclStatement->AddRef();
    }
  }
  if (pclStatement == nullptr) pclStatement = _pclGetNewItemStatement(pszItem, eDirection, nFlags);
  m_bFiltreAutoPending = 0;
  if (pclStatement == nullptr) return 0;

  // A query read as given is not run again (a CALL would do its work
  // twice): a browse of it that starts by an item other than the one its
  // run's rows are held for is a browse of those rows on the table cache.
  const bool bStart = bStarting(eDirection);
  if (bStart && bSourceIsQuery() && (m_nAccessFlags & kAccessQueryAsGiven) != 0 &&
      (nFlags & (kReadDefaultItem | kReadTableCache)) == 0 && pclStatement != m_pclQueryRowsHeld)
    nFlags |= kReadTableCache;
  // The table cache is the data access's: the statement's own flags never
  // hold it.
  const int bTableCacheAsked = (nFlags & kReadTableCache) != 0;
  nFlags &= ~kReadTableCache;
  int bRestart = 0;
  int bStarted = 1;
  // A filter set, changed, or switched since the browse's rows were read:
  // a browse that goes on is read again from its row as read under the
  // filter in force (the rows after it that pass), one that starts starts
  // over.
  const int bFilterChanged = !pclStatement->bFilterAsRead();
  if (bFilterChanged && !bStart && pclStatement->bIsParseStarted())
    pclStatement->SetParseNeedUpdate(2);
  if (bStart) {
    if (bFilterChanged) bRestart = 1;
    // A new browse drops the searches of the last one.
    if (pclStatement->pclGetRechercheNoRef() != nullptr) {
      pclStatement->SetRecherche(nullptr);
      bRestart = 1;
    }
    pclStatement->SetParseFlags(nFlags);
    pclStatement->SetBrowseItem((nFlags & kReadDefaultItem) != 0 ? _pszGetDefaultParseItem()
                                                                  : pszItem);
    // On the table cache when the read asks for it and it can hold the
    // browse; a read that does not ask frees it (and makes none).
    int bOnCache = 0;
    bStarted = _bStartOnTableCache(pclStatement, pszItem, bTableCacheAsked, nFlags, &bOnCache);
    if (bOnCache) bRestart = 0;
  } else if (pclStatement->pclGetTableCacheNoRef() != nullptr &&
             (pclStatement->pclGetTableCacheNoRef() != m_pclTableCache || bFilterChanged)) {
    // The table cache was freed under the browse, or holds the rows of
    // another filter than the one now in force: it goes on from its row as
    // read on the server. A browse that the cache left out of range stands
    // past that end of the rows, whichever they are now: a move further out
    // stays out of range, on the cache it holds (which keeps that end, and
    // the rows it was read under for the next read to find changed); a
    // move back starts from that end.
    if (pclStatement->HEndehors()) {
      const CNATableCacheIndex::ePLACE ePlace =
          pclStatement->pclGetTableCacheIndexNoRef()->eGetPlace();
      const eNA_PARSEDIRECTION eMove =
          llStep < 0 ? CNAStatement::s_eInvertedDirection(eDirection) : eDirection;
      if ((ePlace == CNATableCacheIndex::PLACE_AFTER_LAST && eMove == NA_PARSE_NEXT) ||
          (ePlace == CNATableCacheIndex::PLACE_BEFORE_FIRST && eMove == NA_PARSE_PREVIOUS)) {
        pclStatement->MarkOutOfRange();
        pclStatement->nRelease();
        return 1;
      }
      pclStatement->SetOriginalRecordValue(nullptr);
    }
    pclStatement->SetTableCache(nullptr, nullptr);
    pclStatement->SetParseNeedUpdate(2);
  }
  int bResult = bStarted && _bFetch(pclStatement, pszItem, eDirection, llStep, nOption, eLock,
                                    peLockOut, nFlags, bRestart);
  if (!bResult)
    bResult = _bAfterFailedRead(pclStatement, pszItem, eDirection, llStep, eLock, peLockOut, nFlags);
  pclStatement->nRelease();
  return bResult;
}

// ---------------------------------------------------------------------------
// The SELECT of a browse and its row limit

int CNADataAccess::_bEnableRecordLimit(CNAStatement* pclStatement, const wchar_t* pszItem) const {
  // Windows continue from the keys of the row read last: the order must
  // tell every row apart, and its values must compare exactly as the
  // server sorts them (not a floating-point item).
  if (!pclStatement->bHasUniqueOrder() || m_pclRecord == nullptr) return 0;
  if (pszItem != nullptr && pszItem[0] != 0) {
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(pszItem);
    if (pclColumn != nullptr) {
      const eNA_ITEMTYPE eType = pclColumn->eNAGetItemType();
      if (eType == NA_IT_R4 || eType == NA_IT_R8) return 0;
      if (bRecordValueCannotContinue(pclColumn)) return 0;
    }
  }
  return 1;
}

int CNADataAccess::bBuildSelect(CNAStatement* pclStatement, CNACommand* pclCommand,
                                const wchar_t* pszItem, int bAscending,
                                NA_WRITEPARSEFLAGS nFlags, long long* pllStep) {
  // The windows follow the connection's cache size as it stands now.
  m_clWindowPolicy.SetCacheSize(m_pclConnection != nullptr ? m_pclConnection->llGetCacheSize()
                                                           : -1);
  // The search and the filter of the statement.
  CInterfRef<CNACommand> refWhere(_pclNewCommand());
  CNACommand* pclWhere = refWhere.pGet();
  if (pclWhere == nullptr) return 0;
  if (!pclStatement->bGetClauseWHERE(pclWhere)) return 0;
  if (!pclStatement->bBuildQuerySELECT(pclCommand, nFlags, pszItem, bAscending,
                                       pclWhere->bIsEmpty() ? nullptr : pclWhere))
    return 0;
  if ((m_nAccessFlags & kAccessQueryAsGiven) != 0 || m_nAccessFlags < 0) return 1;
  // A query that limits its rows itself is read whole: a second LIMIT
  // would be no statement.
  if (m_pclQuery != nullptr && bSourceIsQuery() &&
      pclStatement->pclGetCommandNoRef() != nullptr &&
      CNACommand::s_bQueryResultsetLimited(m_pclConnection,
                                           pclStatement->pclGetCommandNoRef()->pszGetOriginalSQL()))
    return 1;
  if (!_bEnableRecordLimit(pclStatement, pszItem)) {
    // Read whole, up to the record cache's cap: past it the rows come by
    // their rank, since no window can go on from such a row's keys.
    pclStatement->ForgoKeysetWindows();
    return 1;
  }
  const long long llLimit = m_clWindowPolicy.llRowLimit();
  if (llLimit > 0 && pllStep != nullptr && *pllStep > 0 && *pllStep >= llLimit) {
    // A skip of many rows reads only the window that ends on its target.
    const long long llCount = llLimit > 20 ? 10 : llLimit / 3 + 1;
    pclCommand->SetRowOffset(*pllStep - llCount);
    *pllStep = llCount;
  }
  pclCommand->SetRowLimit(llLimit);
  return 1;
}

CNACommand* CNADataAccess::_pclNewCommand() {
  CNACommand* pclCommand = CNACommand::s_pclNew(m_pclError, m_pclConnection);
  if (pclCommand == nullptr && m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
  return pclCommand;
}

int CNADataAccess::_bOpenStatement(CNAStatement* pclStatement, const wchar_t* pszItem,
                                   int bAscending, NA_WRITEPARSEFLAGS nFlags, long long* pllStep,
                                   int nPrepareMode, eNA_PARSEDIRECTION eFromKeptRow) {
  // A query read as given ran once, when it was executed: a browse that
  // would need its rows from the server again (they were let go, or never
  // held for it) is refused with nothing sent. Running it again would do a
  // CALL's work twice, and answering no rows would pass for an empty
  // result. (A search or filter on it is refused by its SELECT, user error
  // 35, before anything is sent.)
  if (bIsQueryReadAsGiven() && pclStatement->pclGetRechercheNoRef() == nullptr &&
      pclStatement->pclGetFilterNoRef() == nullptr) {
    _nRaiseRead(kSiteQueryRunGone, kNAErrNotForThisSource, pszItem);
    if (m_pclError != nullptr)
      m_pclError->AddDebugMessageNoFormat(
          L"The rows of the query's run are no longer held, and a query read as given is not "
          L"run again to be browsed.");
    return 0;
  }
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  CNACommand* pclCommand = refCommand.pGet();
  if (pclCommand == nullptr) return 0;
  // The last browse is closed first (its filter stays with the statement),
  // then the record cache is on before the rows come, so that each window
  // is streamed into it; the read flags that say so keep the browse on the
  // server's result.
  if (pclStatement->bIsParseStarted()) pclStatement->Close();
  pclStatement->EnableCache((nFlags & (kReadNoRecordCache | kReadCacheOffOnFallback)) == 0 ? 1 : 0);
  if (!bBuildSelect(pclStatement, pclCommand, pszItem, bAscending, nFlags, pllStep)) return 0;
  // A browse from either end reads on in full windows; one opened by a seek
  // starts small (and one that runs the whole result at once takes none).
  const bool bSeek = eFromKeptRow != kNoKeptRow || pclStatement->pclGetRechercheNoRef() != nullptr;
  pclStatement->SetFirstWindowRows(bSeek ? kFirstWindowRowsAfterSeek : 0);
  if (eFromKeptRow != kNoKeptRow) return pclStatement->bExecuteFromKeptRow(eFromKeptRow);
  return pclStatement->bExecute(nFlags, nPrepareMode);
}

// ---------------------------------------------------------------------------
// The fetch

int CNADataAccess::_bFetch(CNAStatement* pclStatement, const wchar_t* pszItem,
                           eNA_PARSEDIRECTION eDirection, long long llStep, int nOption,
                           eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags,
                           int bRestart) {
  if (!pclStatement->bSetLockType(eLock)) return 0;
  // (The facts below are plain words of the statement, read together: the
  // road of nearly every read takes one branch per question rather than one
  // per fact.)
  const bool bGoesOn = bRestart == 0;
  const bool bStart = bStarting(eDirection);
  const bool bOnTableCacheIndex = pclStatement->pclGetTableCacheIndexNoRef() != nullptr;
  // A browse on the table cache moves on its index, whatever the server's
  // result holds.
  if (bGoesOn & bOnTableCacheIndex)
    return _bMoveStatement(pclStatement, pszItem, eDirection, llStep, nOption, eLock, peLockOut,
                           nFlags);
  if (bGoesOn & !bStart) {
    // A browse that goes on as it is moves on (the road of nearly every
    // read), unless it must move back and cannot.
    const bool bAsItIs = pclStatement->nGetParseNeedUpdate() == 0;
    const bool bParseStarted = pclStatement->bIsParseStarted() != 0;
    if (bAsItIs & bParseStarted) {
      CNACommand* pclCommand = pclStatement->pclGetCommandNoRef();
      const bool bInverted = pclCommand != nullptr && pclCommand->bGetInvertedOrder();
      const bool bBackward = eDirection == (bInverted ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS);
      // (A browse on its record cache moves back without asking the result.)
      if (!bBackward || pclStatement->bIsCacheEnabled() || pclStatement->bCanFetchBackward())
        return _bMoveStatement(pclStatement, pszItem, eDirection, llStep, nOption, eLock,
                               peLockOut, nFlags);
      if (!pclStatement->bCanUpdateParse())
        return _nRaiseRead(kSiteBackward, kNAErrCannotMoveBack, pszItem);
      pclStatement->SetParseNeedUpdate(2);
    }
    // A read that asks for no record cache keeps the rebuilt browse
    // without one.
    const NA_WRITEPARSEFLAGS nNoCache = nFlags & (kReadNoRecordCache | kReadCacheOffOnFallback);
    if (nNoCache != 0) pclStatement->SetParseFlags(pclStatement->nGetParseFlags() | nNoCache);
    // The rebuilt browse moves without a lock, then takes the lock asked
    // on the row it reaches. A rebuild may read its row as read again on
    // the way: a move that then runs off the end leaves the record as it
    // stood, as any move out of range does.
    stHeldRecord stRecord;
    if (!_bHoldRecord(&stRecord)) return 0;
    if (!_bUpdateParse(0, pclStatement, nOption, eDirection, llStep)) return 0;
    if (pclStatement->HEndehors()) {
      _PutRecordBack(stRecord);
      return 1;
    }
    return bLockUnlockRecord(pclStatement, eLock, 0, peLockOut);
  }
  // The rows of a query read as given came with its run: its first browse
  // reads them from the record cache, never running the query again (a
  // CALL would do its work twice).
  const bool bMove = bStart && !bRestart && pclStatement == m_pclQueryRowsHeld &&
                     pclStatement->bIsCacheEnabled();
  if (!bMove) {
    const int nPrepareMode = 1;
    pclStatement->SetParseNeedUpdate(0);
    if (bSourceIsQuery() && (m_nAccessFlags & kAccessQueryAsGiven) != 0 &&
        pclStatement->pclGetFilterNoRef() != nullptr)
      return _nRaiseRead(kSiteFilterOnQuery, kNAErrFilterOnQuery, pszItem);
    const int bAscending = eDirection == NA_PARSE_FIRST || eDirection == NA_PARSE_NEXT ||
                           (bSourceIsQuery() && (m_nAccessFlags & kAccessQueryAsGiven) != 0);
    if (!_bOpenStatement(pclStatement, pszItem, bAscending, nFlags, &llStep, nPrepareMode, kNoKeptRow))
      return 0;
  }
  return _bMoveStatement(pclStatement, pszItem, eDirection, llStep, nOption, eLock, peLockOut,
                         nFlags);
}

int CNADataAccess::_bMoveStatement(CNAStatement* pclStatement, const wchar_t* pszItem,
                                   eNA_PARSEDIRECTION eDirection, long long llStep, int nOption,
                                   eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
                                   NA_WRITEPARSEFLAGS nFlags) {
  if (nOption == 0 && llStep == 0) return 1;
  // The lock asked is taken on the row reached, with no way back: the
  // browse and search reads that lock pass none here and take theirs after
  // the whole move (_bEndLockingRead), which brings them back when it
  // fails.
  long long llMoved = 0;
  // Where the step began, for a search's next part that fails to read.
  const int nFromRanOff = pclStatement->nGetRanOffState();
  if (!pclStatement->bFetch(eDirection, nOption, llStep, &llMoved)) return 0;
  if (!pclStatement->HEndehors()) {
    if (s_bReadLocks(eLock)) return bLockUnlockRecord(pclStatement, eLock, 0, peLockOut);
    if (peLockOut != nullptr) *peLockOut = NA_LOCK_NONE;
    return 1;
  }

  // Out of range on a search: its next part may go on where it stopped.
  CNARecherche* pclSearch = pclStatement->pclGetRechercheNoRef();
  if (pclSearch == nullptr || (nFlags & kReadNoSearchContinuation) != 0 ||
      (pclStatement->nGetParseFlags() & kReadNoSearchContinuation) != 0)
    return 1;
  eNA_PARSEDIRECTION eAsked = eDirection == NA_PARSE_NEXT       ? NA_PARSE_FIRST
                              : eDirection == NA_PARSE_PREVIOUS ? NA_PARSE_LAST
                                                                : eDirection;
  if (!pclSearch->bPeutContinuerParcours(eAsked)) return 1;
  CInterfRef<CNARecherche> refSearch(pclSearch);
  if (eDirection == NA_PARSE_CURRENT) return pclSearch->bSetContinueParcours(eAsked);
  // The rest of the step: the rows the move passed before it ran off its
  // part's end count.
  long long llLeft = llStep - llMoved;
  if (llLeft < 1) llLeft = 1;
  const int bAscending = eAsked == NA_PARSE_FIRST;
  const eNA_PARSEDIRECTION eEnter = bAscending ? NA_PARSE_FIRST : NA_PARSE_LAST;
  // The continuation is the same browse with the search's next condition,
  // rebuilt from the start of that part. A part may hold fewer rows than
  // the step has left, or none (a search that found nothing, then a move
  // back): the browse then goes on into the part after it with what is
  // left, so that it walks the item's whole order. When no part holds the
  // row, the search stays in the last part it entered, out of range past
  // its end: that is the end of the whole order, and a read the other way
  // comes back to its last row.
  // A part that fails to open or read (a lost link, most often) leaves the
  // browse where the step began, as a failed move does: the search in the
  // part it stood in and the row as read the step's first. The read made
  // again then moves the whole step from that row, not from the start of
  // the part the step was entering (without a row as read the browse
  // starts over in any case).
  CInterfRef<CNARecordValueBase> refFrom(pclStatement->pclGetOriginalRecordValueNoRef());
  const int nFromState = pclSearch->nGetState();
  const eNA_PARSEDIRECTION eFromDirection = pclSearch->eGetDirection();
  auto PutStepBack = [&]() {
    if (refFrom.pGet() != nullptr) {
      pclSearch->SetPart(nFromState, eFromDirection);
      pclStatement->SetOriginalRecordValue(refFrom.pGet());
      pclStatement->RestoreRanOffState(nFromRanOff);
      pclStatement->SetParseNeedUpdate(2);
    }
    return 0;
  };
  // A step that runs off the end of every part leaves the record as it
  // stood, as a step that runs off the end of one part does: reading a
  // part through to count its rows is no read of its last row.
  stHeldRecord stRecord;
  if (!_bHoldRecord(&stRecord)) return 0;
  while (pclSearch->bPeutContinuerParcours(eAsked)) {
    if (!pclSearch->bSetContinueParcours(eAsked)) return PutStepBack();
    // A step of many rows may open the part at the window that ends on its
    // target (bBuildSelect): llRows is then what is left past the rows
    // the SELECT skips.
    long long llRows = llLeft;
    if (!_bOpenStatement(pclStatement, pszItem, bAscending, pclStatement->nGetParseFlags(), &llRows,
                         1, kNoKeptRow))
      return PutStepBack();
    long long llPassed = 0;
    if (!pclStatement->bFetch(eEnter, nOption, llRows, &llPassed)) return PutStepBack();
    if (!pclStatement->HEndehors()) return bLockUnlockRecord(pclStatement, eLock, 0, peLockOut);
    if (llRows != llLeft) {
      if (llPassed > 0) {
        // Rows came after those skipped: the part held every one skipped.
        llPassed += llLeft - llRows;
      } else {
        // None came: the part holds fewer rows than were skipped, and
        // their count is known only by reading them from its start.
        llRows = 1;
        if (!_bOpenStatement(pclStatement, pszItem, bAscending, pclStatement->nGetParseFlags(),
                             &llRows, 1, kNoKeptRow))
          return PutStepBack();
        if (!pclStatement->bFetch(eEnter, nOption, llLeft, &llPassed)) return PutStepBack();
        if (!pclStatement->HEndehors())
          return bLockUnlockRecord(pclStatement, eLock, 0, peLockOut);
      }
    }
    llLeft -= llPassed;
    if (llLeft < 1) llLeft = 1;
  }
  _PutRecordBack(stRecord);
  return 1;
}

int CNADataAccess::_bUpdateParse(int nPositionMode, CNAStatement* pclStatement, int nOption,
                                 eNA_PARSEDIRECTION eDirection, long long llStep) {
  // (A browse never read starts at its end: nothing to update.)
  if (pclStatement->pclGetOriginalRecordValueNoRef() != nullptr &&
      !pclStatement->bCanUpdateParse() &&
      (pclStatement->nGetParseFlags() & kReadCacheOffOnFallback) != 0)
    return _nRaiseRead(kSiteNoUpdate, kNAErrCannotUpdateParse, pclStatement->pszGetBrowseItem());
  return bGoToOriginalRecord(nPositionMode, pclStatement, nOption, eDirection, llStep);
}

int CNADataAccess::bGoToOriginalRecord(int, CNAStatement* pclStatement, int nOption,
                                       eNA_PARSEDIRECTION eDirection, long long llStep) {
  const wchar_t* pszItem = pclStatement->pszGetBrowseItem();
  pclStatement->SetParseNeedUpdate(0);
  const NA_WRITEPARSEFLAGS nFlags = pclStatement->nGetParseFlags();
  // A browse that a move ran off an end stands beyond it: beside its row
  // as read when it stepped off that row (a read back in reads the row
  // again, a read further out goes on past it as from any row), else
  // beyond the end itself (a read back in starts at that end, one further
  // out finds nothing and leaves the browse to be rebuilt still).
  // (A negative step goes the other way.)
  const bool bStepsBack = llStep < 0;
  const eNA_PARSEDIRECTION eWay =
      bStepsBack ? CNAStatement::s_eInvertedDirection(eDirection) : eDirection;
  const int nRanOff = llStep != 0 && (eWay == NA_PARSE_NEXT || eWay == NA_PARSE_PREVIOUS)
                          ? pclStatement->nGetRanOffEnd()
                          : CNAStatement::kRanOffNone;
  const int nEnd = nRanOff & ~CNAStatement::kRanOffBesideRow;
  const bool bBackIn = nEnd == (eWay == NA_PARSE_NEXT ? CNAStatement::kRanOffBeforeFirst
                                                      : CNAStatement::kRanOffAfterLast);
  const bool bBesideRow = (nRanOff & CNAStatement::kRanOffBesideRow) != 0 &&
                          pclStatement->pclGetOriginalRecordValueNoRef() != nullptr;
  const long long llWayRows = !bStepsBack ? llStep : llStep == LLONG_MIN ? LLONG_MAX : -llStep;
  if (nEnd != CNAStatement::kRanOffNone && !bBackIn && !bBesideRow) {
    pclStatement->SetParseNeedUpdate(2);
    return 1;
  }
  if (bBackIn && bBesideRow) {
    // Read again in the order of the read, the row comes first.
    long long llOne = 1;
    if (!_bOpenStatement(pclStatement, pszItem, eWay == NA_PARSE_NEXT, nFlags, &llOne, 1,
                         NA_PARSE_CURRENT))
      return 0;
    return _bMoveStatement(pclStatement, pszItem, eWay, llWayRows, nOption, NA_LOCK_NONE, nullptr,
                           nFlags);
  }
  if (bBackIn || pclStatement->pclGetOriginalRecordValueNoRef() == nullptr) {
    // A browse never read has no row to go on from: it starts at its end.
    const eNA_PARSEDIRECTION eFrom = bBackIn ? eWay : eDirection;
    const eNA_PARSEDIRECTION eStart = eFrom == NA_PARSE_PREVIOUS ? NA_PARSE_LAST
                                      : eFrom == NA_PARSE_NEXT   ? NA_PARSE_FIRST
                                                                 : eFrom;
    long long llRows = bBackIn ? llWayRows : llStep;
    if (!_bOpenStatement(pclStatement, pszItem, eStart != NA_PARSE_LAST, nFlags, &llRows, 1,
                         kNoKeptRow))
      return 0;
    return _bMoveStatement(pclStatement, pszItem, eStart, llRows, nOption, NA_LOCK_NONE, nullptr,
                           nFlags);
  }
  // The browse's order as it reads (a browse that started from its end
  // keeps the order turned round in its SELECT: the moves are turned
  // round by the statement).
  CNACommand* pclCommand = pclStatement->pclGetCommandNoRef();
  const int bAscending = pclCommand == nullptr || !pclCommand->bGetInvertedOrder();
  const eNA_PARSEDIRECTION eOnResult =
      bAscending ? eDirection : CNAStatement::s_eInvertedDirection(eDirection);
  // Rebuilt under the filter it was read with, the browse stands where it
  // stood again (its row as read still one of its rows, unless gone): a
  // step off that row runs off beside it as it would have.
  const int nStood = pclStatement->bFilterAsRead() ? pclStatement->nGetRanOffState()
                                                   : CNAStatement::kRanOffNone;
  long long llRows = 1;
  if (!_bOpenStatement(pclStatement, pszItem, bAscending, nFlags, &llRows, 1,
                       eOnResult == NA_PARSE_CURRENT ? NA_PARSE_CURRENT : eOnResult))
    return 0;
  if (!pclStatement->bKeptRowGone()) pclStatement->RestoreRanOffState(nStood);
  // A row read again comes as the next row after its own place.
  const eNA_PARSEDIRECTION eMove = eDirection == NA_PARSE_CURRENT
                                       ? (bAscending ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS)
                                       : eDirection;
  if (!_bMoveStatement(pclStatement, pszItem, eMove, llStep, nOption, NA_LOCK_NONE, nullptr, nFlags))
    return 0;
  return 1;
}

int CNADataAccess::_bRepriseErreurParcours(CNAStatement* pclStatement, const wchar_t* pszItem,
                                           eNA_PARSEDIRECTION eDirection, long long llStep,
                                           eNA_LOCKTYPE eLock,
                                           eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags) {
  // A read that lost the server (gone away, lost during the query) on a
  // connection that holds no transaction (nor, then, a lock) connects once
  // more and reads again: the browse is rebuilt from its row as read, so
  // that it neither skips nor repeats one. Inside a transaction the work
  // since its start is lost with the link: the failure stands. A failed
  // move leaves the row as read where its step began (a locking read that
  // failed went back there too), so the read made again moves the whole
  // step: a skip of 30 rows still lands 30 rows on.
  if (m_bResuming || m_pclError == nullptr || m_pclConnection == nullptr) return 0;
  if (!m_pclError->bLinkLost()) return 0;
  if (m_pclConnection->_bTransactionOpened()) return 0;
  m_bResuming = 1;
  int bResult = m_pclConnection->bIsOpen() ? 1 : 0;
  if (!bResult) {
    // The link's own error gives way to the connection's.
    m_pclError->Reset();
    bResult = m_pclConnection->bOpen(m_pclError);
  }
  if (bResult) {
    m_pclError->Reset();
    if (bStarting(eDirection) || pclStatement->pclGetOriginalRecordValueNoRef() == nullptr) {
      bResult =
          _bFetch(pclStatement, pszItem, eDirection, llStep, 1, eLock, peLockOut, nFlags, 1);
    } else {
      pclStatement->SetParseNeedUpdate(2);
      bResult =
          _bFetch(pclStatement, pszItem, eDirection, llStep, 1, eLock, peLockOut, nFlags, 0);
    }
  }
  m_bResuming = 0;
  return bResult;
}

// ---------------------------------------------------------------------------
// What the server asks of the browse

CNAStatement* CNADataAccess::_pclGetAskedStatement(const wchar_t* pszItem) const {
  // The browse read last, asked by its name (the question after every
  // read), is answered first; no name, or an empty one, asks for it too.
  CNAStatement* pclCurrent = m_pclCurrentStatement;
  if (pszItem == nullptr) return pclCurrent;
  if (pclCurrent != nullptr && s_bSameName(pclCurrent->pszGetBrowseItem(), pszItem))
    return pclCurrent;
  if (pszItem[0] == 0) return pclCurrent;
  CNAStatement* pclStatement = pclGetItemStatementNoRef(pszItem);
  return pclStatement != nullptr ? pclStatement : pclCurrent;
}

int CNADataAccess::_bHEndehorsLookedUp(const wchar_t* pszItem, int* pbOut) {
  CNAStatement* pclStatement = _pclGetAskedStatement(pszItem);
  if (pbOut != nullptr) *pbOut = pclStatement != nullptr ? pclStatement->HEndehors() : 1;
  return 1;
}

int CNADataAccess::bEvalHTrouve(const wchar_t* pszItem, int* pbFound, int* pbEvaluated) {
  CNAStatement* pclStatement = _pclGetAskedStatement(pszItem);
  if (pbFound != nullptr)
    *pbFound = pclStatement != nullptr && !pclStatement->HEndehors() ? pclStatement->EvalHTrouve() : 0;
  if (pbEvaluated != nullptr) *pbEvaluated = 1;
  return 1;
}

int CNADataAccess::bSetNextOperation(eNA_OPERATION) {
  // A hint the driver does not act on.
  return 1;
}

int CNADataAccess::_bGetRecordMissing(CNAZBRecordBase** ppRecord) {
  // (The answer with a record is bGetRecord's own, in the header: the
  // error stays untouched unless this fails.)
  if (ppRecord == nullptr) return 0;
  *ppRecord = nullptr;
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  if (pclCurrent == nullptr) {
    if (m_pclError != nullptr) m_pclError->Reset();
    return _nRaiseNotOpened(kSiteNotOpened, nullptr);
  }
  *ppRecord = static_cast<CNARecordValue*>(pclCurrent)->pclGetNAZBRecord();
  return *ppRecord != nullptr;
}

int CNADataAccess::bFreeCache() {
  // Every statement lets its rows go; a browse goes on from the server.
  FreeTableCache();
  unsigned int nPos = 0;
  void* pValue = nullptr;
  void* pKey = nullptr;
  while (m_tabStatements.bParseTable(&nPos, 0, &pValue, &pKey)) {
    auto* pclStatement = static_cast<CNAStatement*>(pValue);
    if (pclStatement != nullptr) _DropStatementCache(pclStatement);
  }
  return 1;
}

void CNADataAccess::_DropStatementCache(CNAStatement* pclStatement) {
  // The rows go; a browse under way goes on from its row as read.
  if (!pclStatement->bIsCacheEnabled()) return;
  if (pclStatement->bIsParseStarted()) pclStatement->SetParseNeedUpdate(2);
  pclStatement->EnableCache(0);
}

// ---------------------------------------------------------------------------
// Not offered yet

CNAColumn* CNADataAccess::_pclGetItemColumn(unsigned int nItem, int* pnMemo) {
  if (pnMemo != nullptr) *pnMemo = -1;
  if (m_pclRecord == nullptr || m_pclRecord->pclGetCurrentRecordNoRef() == nullptr) {
    _nRaiseNotOpened(kSiteNotOpened, nullptr);
    return nullptr;
  }
  if (nItem >= static_cast<unsigned int>(m_pclRecord->nGetColumnNbr())) {
    _nRaiseRead(kSiteNoItem, kNAErrUnknownItemNumber, nullptr);
    return nullptr;
  }
  CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(static_cast<int>(nItem));
  if (pnMemo != nullptr) {
    const CNARefArray<CNAColumn>* pMemos = m_pclRecord->pclGetTabColumnMemo();
    for (int i = 0; i < pMemos->nGetNbElement(); ++i) {
      if ((*pMemos)[i] == pclColumn) *pnMemo = i;
    }
  }
  return pclColumn;
}

int CNADataAccess::bGetBLOB(unsigned int nItem, CAny* pValue) {
  if (pValue == nullptr) return 0;
  CNAColumn* pclColumn = _pclGetItemColumn(nItem, nullptr);
  return pclColumn != nullptr ? pclColumn->bGetCurrentValue(pValue, 0) : 0;
}

int CNADataAccess::bExtraitMemo(unsigned int nItem, const wchar_t* pszFile) {
  int nMemo = -1;
  CNAColumn* pclColumn = _pclGetItemColumn(nItem, &nMemo);
  if (pclColumn == nullptr) return 0;
  if (nMemo < 0 || pszFile == nullptr || pszFile[0] == 0)
    return _nRaiseRead(kSiteNoItem, kNAErrUnknownItemNumber, pclColumn->pszGetName());
  // The memo's bytes as read, whole, into the file (made or emptied); a
  // NULL memo gives an empty file.
  CNAConvertVariant* pclMemo =
      m_pclRecord->pclGetCurrentRecordNoRef()->pclGetMemoValueNoRef(nMemo);
  const void* pData = nullptr;
  unsigned int nSize = 0;
  if (pclMemo != nullptr && !pclMemo->bIsNull()) {
    pData = pclMemo->pGetData();
    nSize = pData != nullptr ? pclMemo->nGetUtilDataSize() : 0;
  }
  CXFile clFile;
  int bCreated = 0;
  unsigned int nWritten = 0;
  if (!clFile.bOpen(pszFile, static_cast<IXStream::eACCESS>(1), static_cast<IXStream::eSHARE>(2),
                    static_cast<IXStream::eCREATE>(576), static_cast<IXStream::eFLAG>(0),
                    &bCreated) ||
      (nSize > 0 && (!clFile.bWrite(pData, nSize, &nWritten) || nWritten != nSize))) {
    // The stream's own account of the failure is the message's reason.
    const CXError* pclFileError = clFile.pclGetXError();
    const wchar_t* pszReason =
        pclFileError != nullptr ? pclFileError->pszGetSystemErrorMessage() : L"";
    CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kReadErrorFile, kSiteMemoFile,
                       m_pclConnection, m_csLogicalName.pszGet(), pclColumn->pszGetName(),
                       kNAErrFileOpen, pszFile, pszReason != nullptr ? pszReason : L"");
    return 0;
  }
  clFile.Close();
  return 1;
}
