// Searches and keys of a data access: the seek of a value on an item (exact
// or generic), cancelling it, changing the browse's item on the current
// record, and composite key values built from their components.
//
// A seek is a browse of the item's statement whose SELECT carries the
// search's condition: its first row is the first one found, in the item's
// order. The search keeps two more conditions, the rows after the searched
// ones and the rows before them (sqlbuilder/record_search.h); when a move
// runs out of the searched rows the read goes on into them (the read's
// continuation, na_data_access_read.cc), so that from a seek the browse
// walks the item's whole order, found only on the searched rows. A seek
// that finds nothing therefore stands on the first row after the value
// (found false), or out of range when there is none. An exact seek of an
// integer item reads its searched rows and the rows after them in one
// result, each row telling by its value which part it belongs to
// (CNARecherche::bReadFoundAndAfterTogether): the reads after such a seek
// go on in its first window. Its SELECT and its search are kept
// (tables/kept_seek.h): the next such seek of the item, nothing else of the
// browse changed, runs that SELECT again with the new value put into its
// parameter, the search taking the same value, without setting one up.
//
// A change of browse item hands the new item's statement the row the data
// access stands on as its row as read and marks its browse to be rebuilt:
// the next move on the new item goes on from that row in the new order.
#include <cstring>
#include <new>

#include "core/user_errors.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "kq230/item_description_interface.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/record_search.h"
#include "tables/na_data_access.h"
#include "values/any.h"

namespace {

// Debug lines of this file's errors (file CNADataAccess::kErrorFile).
constexpr int kSiteSearchNotOpened = 139;
constexpr int kSiteCancelNotOpened = 140;
constexpr int kSiteChangeKeyNotOpened = 141;
constexpr int kSiteKeyValueNotOpened = 142;
constexpr int kSiteSearchItem = 143;
constexpr int kSiteCancelItem = 144;
constexpr int kSiteChangeKeyItem = 145;
constexpr int kSiteKeyValueItem = 146;

// Read flags a seek does not take from its caller: it browses the item it
// names, on the statement's own rows.
constexpr NA_WRITEPARSEFLAGS kSeekIgnoredFlags =
    kReadDefaultItem | kReadTableCache |
    kReadSameStatement;

// Bytes a component occupies in its composite key: the item's size less
// the terminator of a text (a Unicode text's is two bytes), as the record
// composes its keys.
unsigned int nComponentKeyWidth(const CNAColumn* pclComponent) {
  INAItemDescription* piItem = pclComponent->piGetItemNoRef();
  if (piItem == nullptr) return 0;
  long long llWidth = piItem->nGetTotalSize();
  const eNA_ITEMTYPE eType = piItem->eNAGetItemType();
  if (eType == NA_IT_TEXTE) llWidth -= 1;
  if (eType == NA_IT_UNICODE) llWidth -= 2;
  return llWidth > 0 ? static_cast<unsigned int>(llWidth) : 0u;
}

// Whether the item's values are read as dates or times only where their
// literals are written: a date or time item's holder keeps the text it is
// given ("2000-01-01", "abc"), and the SQL writer alone finds it is none.
// A composed key holding such a component likewise.
bool bReadOnlyWhenWritten(CNAColumn* pclColumn) {
  auto bDateOrTime = [](CNAColumn* p) {
    const eNA_ITEMTYPE eType = p->eNAGetItemType();
    return eType == NA_IT_DATE6 || eType == NA_IT_DATE8 || eType == NA_IT_HEURE ||
           eType == NA_IT_DATETIME;
  };
  if (!pclColumn->bIsComposedKey()) return bDateOrTime(pclColumn);
  const CNARefArray<CNAColumn>* pTabComponents = pclColumn->pclGetTabComponent();
  if (pTabComponents == nullptr) return false;
  for (int i = 0; i < pTabComponents->nGetNbElement(); ++i)
    if ((*pTabComponents)[i] != nullptr && bDateOrTime((*pTabComponents)[i])) return true;
  return false;
}

// Writes the search's condition, its literals included, into a command of
// its own, sent nowhere: 0 with the writer's error (user error 43 for a
// text that is no date, 53 for a partial one that names no instant) where
// the read would fail with it. The search's next write starts afresh.
int bSearchWritable(CNARecherche* pclSearch, CNARecord* pclRecord, CNAError* pclError,
                    CNAConnectionDescription* pclConnection) {
  CInterfRef<CNACommand> refTrial(CNACommand::s_pclNew(pclError, pclConnection));
  if (!refTrial) {
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return pclSearch->bGetSQL(refTrial.pGet(), nullptr, pclRecord) &&
         refTrial->pszGetFormatedSQL(CNACommand::NA_PTC_ALL) != nullptr;
}

}  // namespace

int CNADataAccess::_nRaiseNotOpened(int nSite, const wchar_t* pszItem) {
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, nSite, m_pclConnection,
                            m_csLogicalName.pszGet(), pszItem, kNAErrTableNotOpen,
                            m_csLogicalName.pszGet());
}

CNAColumn* CNADataAccess::_pclGetItemColumn(const wchar_t* pszItem, int nSite) {
  if (pszItem == nullptr) pszItem = L"";
  CNAColumn* pclColumn =
      m_pclRecord != nullptr && pszItem[0] != 0 ? m_pclRecord->pclGetColumnNoRef(pszItem) : nullptr;
  if (pclColumn == nullptr || pclColumn->piGetItemNoRef() == nullptr) {
    CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, nSite, m_pclConnection,
                       m_csLogicalName.pszGet(), pszItem, kNAErrUnknownItem, pszItem);
    return nullptr;
  }
  return pclColumn;
}

// ---------------------------------------------------------------------------
// The seek

int CNADataAccess::bHRecherche(const wchar_t* pszItem, const CAny* pValue, int bGeneric,
                               int nCompare, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
                               int nOption, NA_WRITEPARSEFLAGS nFlags) {
  // nCompare (the server's comparison option) is not used: texts compare
  // as the column's collation on the server compares them, in the
  // condition and in the order alike.
  if (pszItem == nullptr) pszItem = L"";
  if (!m_bOpened) return _nRaiseNotOpened(kSiteSearchNotOpened, pszItem);
  CNAColumn* pclColumn = _pclGetItemColumn(pszItem, kSiteSearchItem);
  if (pclColumn == nullptr) return 0;
  if (s_bReadLocks(eLock)) {
    // A seek that locks seeks as any seek, then locks the row it stands
    // on; a failed lock brings it back where it stood (_bEndLockingRead).
    stLockingRead stRead;
    if (!_bBeginLockingRead(pszItem, &stRead)) return 0;
    const int bSought = CNADataAccess::bHRecherche(pszItem, pValue, bGeneric, nCompare,
                                                   NA_LOCK_NONE, peLockOut, nOption, nFlags);
    const int bResult = _bEndLockingRead(&stRead, bSought, eLock, peLockOut);
    // The way back gave the browse its own search again: the SELECT kept
    // for the next seek is no longer the statement's.
    if (!bResult) m_clKeptSeek.Forget();
    return bResult;
  }
  const int bTableCacheAsked = (nFlags & kReadTableCache) != 0;
  nFlags &= ~kSeekIgnoredFlags;

  CNAStatement* pclStatement = _pclGetNewItemStatement(pszItem, NA_PARSE_FIRST, nFlags);
  if (pclStatement == nullptr) return 0;
  // The reference _pclGetNewItemStatement gave moves into refStatement.
  CInterfRef<CNAStatement> refStatement(pclStatement);
  pclStatement->nRelease();

  // A value the SQL writer refuses fails the seek before its browse
  // changes, on the server and on the table cache alike: both take the
  // texts the server's SELECT can be written with (a date item's
  // "20000101", never "2000-01-01"), and the browse goes on from where it
  // stood.
  const int bTrialWrite = bReadOnlyWhenWritten(pclColumn) && m_pclConnection != nullptr;
  if (bTableCacheAsked) {
    // A seek on the table cache: the item's index, no search object.
    if (bTrialWrite) {
      CInterfRef<CNARecherche> refTrial(pclStatement->pclAllocRecherche());
      if (refTrial.pGet() == nullptr) {
        if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
      if (!refTrial.pGet()->bSetRecherche(m_pclRecord, pclColumn->piGetItemNoRef(), pValue,
                                          NA_PARSE_FIRST, bGeneric ? 0 : 1, 0) ||
          !bSearchWritable(refTrial.pGet(), m_pclRecord, m_pclError, m_pclConnection))
        return 0;
    }
    // (The table cache keeps no index of a composed key: such a seek goes
    // to the server, whose search takes the value by its components.)
    if (!pclColumn->bIsComposedKey() && !_bTableCacheSeekValueFits(pclColumn, pValue, bGeneric))
      return 0;
    pclStatement->SetRecherche(nullptr);
    pclStatement->SetParseFlags(nFlags);
    pclStatement->SetBrowseItem(pszItem);
    int bOnCache = 0;
    if (!_bStartOnTableCache(pclStatement, pszItem, 1, nFlags, &bOnCache)) {
      // A load that lost the link is made once more, as a read's is.
      if (!_bLinkBackForRetry()) return 0;
      m_bResuming = 1;
      const int bStarted = _bStartOnTableCache(pclStatement, pszItem, 1, nFlags, &bOnCache);
      m_bResuming = 0;
      if (!bStarted) return 0;
    }
    if (bOnCache) return _bSeekOnTableCache(pclStatement, pclColumn, pValue, bGeneric, nOption);
  }
  // The rows a window of the seek's browse may hold.
  auto llRowLimit = [&]() -> long long {
    m_clWindowPolicy.SetCacheSize(m_pclConnection != nullptr ? m_pclConnection->llGetCacheSize()
                                                             : -1);
    if (_bEnableRecordLimit(pclStatement, pszItem)) return m_clWindowPolicy.llRowLimit();
    CNACommand* pclRunning = pclStatement->pclGetCommandNoRef();
    return pclRunning != nullptr ? pclRunning->llGetRowLimit() : -1;
  };
  const int bMayReadTogether = !bGeneric && !bSourceIsQuery();
  int bResult = 0;
  if (bMayReadTogether && m_clKeptSeek.bKeptFor(pclStatement) &&
      m_clKeptSeek.bSeekAgain(pclStatement, pclColumn->piGetItemNoRef(), pValue, nFlags,
                              llRowLimit())) {
    // The last exact seek of the item, nothing of its browse changed since,
    // took this one's value into its SELECT and its search as they are.
    pclStatement->SetParseFlags(nFlags);
    pclStatement->SetBrowseItem(pszItem);
    bResult = _bSeekOnKeptSelect(pclStatement, pszItem, nOption, eLock, peLockOut, nFlags);
  } else {
    CInterfRef<CNARecherche> refSearch(pclStatement->pclAllocRecherche());
    CNARecherche* pclSearch = refSearch.pGet();
    if (pclSearch == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    // A value the item cannot hold fails here with the search's error: an
    // inactive search would read every row.
    if (!pclSearch->bSetRecherche(m_pclRecord, pclColumn->piGetItemNoRef(), pValue,
                                  NA_PARSE_FIRST, bGeneric ? 0 : 1, 0))
      return 0;
    if (bTrialWrite && !bSearchWritable(pclSearch, m_pclRecord, m_pclError, m_pclConnection))
      return 0;
    // The seek's first window holds the rows after those found, which the
    // reads after a seek mostly go on to: one SELECT where two would run.
    const int bTogether =
        pclSearch->bReadFoundAndAfterTogether(m_pclRecord) && bMayReadTogether;
    // The last seek's SELECT, when it fits, takes this one's value.
    const int bKept = bTogether &&
                      m_clKeptSeek.bFits(pclStatement, pclSearch, nFlags, llRowLimit()) &&
                      m_clKeptSeek.bRevalue(pclSearch);
    // A search that leaves no condition (a generic search of the empty
    // text) finds every row: the browse of the item, every row found.
    pclStatement->SetRecherche(pclSearch->nGetState() != 0 ? pclSearch : nullptr);
    pclStatement->SetParseFlags(nFlags);
    pclStatement->SetBrowseItem(pszItem);
    bResult = bKept ? _bSeekOnKeptSelect(pclStatement, pszItem, nOption, eLock, peLockOut, nFlags)
                    : _bFetch(pclStatement, pszItem, NA_PARSE_FIRST, 1, nOption, eLock,
                              peLockOut, nFlags, 1);
    if (bResult && bTogether && !bKept) m_clKeptSeek.Keep(pclStatement, pclSearch, nFlags);
  }
  if (!bResult) {
    m_clKeptSeek.Forget();
    bResult = _bRepriseErreurParcours(pclStatement, pszItem, NA_PARSE_FIRST, 1, eLock, peLockOut,
                                      nFlags);
  }
  return bResult;
}

int CNADataAccess::_bSeekOnKeptSelect(CNAStatement* pclStatement, const wchar_t* pszItem,
                                      int nOption, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
                                      NA_WRITEPARSEFLAGS nFlags) {
  // The opening of a seek's browse (_bFetch and _bOpenStatement) on the
  // SELECT the statement holds, its first window as many rows as the last
  // seeks' browses read (counted before the browse is closed).
  const long long llFirstWindowRows =
      m_clKeptSeek.llTakeFirstWindowRows(pclStatement, kFirstWindowRowsAfterSeek);
  if (!pclStatement->bSetLockType(eLock)) return 0;
  pclStatement->SetParseNeedUpdate(0);
  // The last seek's record cache, emptied, takes this one's rows in its
  // blocks.
  if (pclStatement->bIsParseStarted()) pclStatement->CloseKeepingCacheBlocks();
  pclStatement->EnableCache((nFlags & (kReadNoRecordCache | kReadCacheOffOnFallback)) == 0 ? 1 : 0);
  pclStatement->SetFirstWindowRows(llFirstWindowRows);
  if (!pclStatement->bExecute(nFlags, 1)) return 0;
  return _bMoveStatement(pclStatement, pszItem, NA_PARSE_FIRST, 1, nOption, eLock, peLockOut,
                         nFlags);
}

int CNADataAccess::bHAnnuleRecherche(const wchar_t* pszItem) {
  if (pszItem == nullptr) pszItem = L"";
  if (!m_bOpened) return _nRaiseNotOpened(kSiteCancelNotOpened, pszItem);
  CNAStatement* pclStatement = nullptr;
  if (pszItem[0] != 0) {
    if (_pclGetItemColumn(pszItem, kSiteCancelItem) == nullptr) return 0;
    pclStatement = pclGetItemStatementNoRef(pszItem);
  } else {
    pclStatement = m_pclCurrentStatement;
  }
  if (pclStatement == nullptr || pclStatement->pclGetRechercheNoRef() == nullptr) return 1;
  if (!pclStatement->bIsParseStarted()) {
    pclStatement->SetRecherche(nullptr);
    return 1;
  }
  if (pclStatement->bCanUpdateParse()) {
    // The browse stays on its row; the next move rebuilds it from there
    // over every row of the item.
    pclStatement->SetRecherche(nullptr);
    pclStatement->SetParseNeedUpdate(2);
    return 1;
  }
  // A browse that cannot be rebuilt from its row keeps its rows: the
  // search stays to take it on past them, every row now counted as found.
  pclStatement->pclGetRechercheNoRef()->Cancel();
  return 1;
}

// ---------------------------------------------------------------------------
// The browse's item

int CNADataAccess::bHChangeCle(const wchar_t* pszItem, unsigned int dwFlags) {
  if (pszItem == nullptr) pszItem = L"";
  if (!m_bOpened) return _nRaiseNotOpened(kSiteChangeKeyNotOpened, pszItem);
  if (_pclGetItemColumn(pszItem, kSiteChangeKeyItem) == nullptr) return 0;
  CNAStatement* pclFrom = m_pclCurrentStatement;
  const NA_WRITEPARSEFLAGS nFlags =
      static_cast<NA_WRITEPARSEFLAGS>(dwFlags) & ~kSeekIgnoredFlags;
  CNAStatement* pclStatement = _pclGetNewItemStatement(pszItem, NA_PARSE_FIRST, nFlags);
  if (pclStatement == nullptr) return 0;
  // The reference _pclGetNewItemStatement gave moves into refStatement.
  CInterfRef<CNAStatement> refStatement(pclStatement);
  pclStatement->nRelease();
  if (pclStatement == pclFrom) return 1;

  // The row the data access stands on: the row the browse read last (the
  // record may have been changed since), else the record itself.
  const bool bOnRow = pclFrom != nullptr && pclFrom->bIsPositioned() && !pclFrom->HEndehors();
  CNARecordValueBase* pclRow = nullptr;
  if (bOnRow) {
    pclRow = pclFrom->pclGetOriginalRecordValueNoRef();
    if (pclRow == nullptr && m_pclRecord != nullptr)
      pclRow = m_pclRecord->pclGetCurrentRecordNoRef();
  }
  CInterfRef<CNARecordValueBase> refKept;
  if (pclRow != nullptr) {
    // The new browse's own copy: the other browse's row as read changes
    // with its next move.
    refKept.Reset(pclRow->pclGetClone(COPY_ALL));
    if (refKept.pGet() == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
  }
  // A new browse: the searches of the item's last one do not hold.
  pclStatement->SetRecherche(nullptr);
  pclStatement->SetParseFlags(nFlags);
  pclStatement->SetBrowseItem(pszItem);
  // Rebuilt at the next move, from the row (next: the rows after it,
  // previous: those before), or from its start without one.
  pclStatement->SetOriginalRecordValue(refKept.pGet());
  pclStatement->SetParseNeedUpdate(2);
  pclStatement->SetBrowseState(bOnRow && refKept.pGet() != nullptr ? 0 : 1,
                               bOnRow ? pclFrom->EvalHTrouve() : 0);
  return 1;
}

// ---------------------------------------------------------------------------
// Composite key values

int CNADataAccess::bHConstruitValCle(CAny* pOut, const wchar_t* pszItem, unsigned int nCount,
                                     CAny** ppValues) {
  if (pszItem == nullptr) pszItem = L"";
  if (!m_bOpened) return _nRaiseNotOpened(kSiteKeyValueNotOpened, pszItem);
  CNAColumn* pclKey = _pclGetItemColumn(pszItem, kSiteKeyValueItem);
  if (pclKey == nullptr) return 0;
  if (pOut == nullptr) return 0;
  if (nCount > 0 && ppValues == nullptr) nCount = 0;
  const CNARefArray<CNAColumn>* pTabComponents =
      pclKey->bIsComposedKey() ? pclKey->pclGetTabComponent() : nullptr;
  if (pTabComponents == nullptr) {
    // A plain item's key value is its value.
    if (nCount == 0 || ppValues[0] == nullptr) {
      *pOut = CAny();
      return 1;
    }
    *pOut = *ppValues[0];
    return 1;
  }
  // Values past the key's components are not part of it.
  const unsigned int nComponents = static_cast<unsigned int>(pTabComponents->nGetNbElement());
  if (nCount > nComponents) nCount = nComponents;

  // The key is composed as the record composes it (the layout a search cuts
  // a composite value by): the components take the values in the current
  // row for the time of the composing, and the row comes back as it was.
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  if (pclCurrent == nullptr) return _nRaiseNotOpened(kSiteKeyValueNotOpened, pszItem);
  CInterfRef<CNARecordValueBase> refSaved(pclCurrent->pclGetClone(COPY_ALL));
  if (refSaved.pGet() == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  int bResult = 1;
  unsigned int nWidth = 0;
  for (unsigned int i = 0; i < nComponents && bResult; ++i) {
    CNAColumn* pclComponent = (*pTabComponents)[static_cast<int>(i)];
    if (pclComponent == nullptr) {
      bResult = 0;
      break;
    }
    // A component without a value (and those not given) is empty in the
    // key: all its bytes 0.
    const CAny* pValue = i < nCount ? ppValues[i] : nullptr;
    bResult = pclComponent->bSetValue(pValue, 0);
    if (i < nCount) nWidth += nComponentKeyWidth(pclComponent);
  }
  m_pclRecord->OnNAZBRecordChanged();
  CAny clKey;
  if (bResult) bResult = pclKey->bGetCurrentValue(&clKey, 0);
  const int bBack = m_pclRecord->bCopyToCurrentRecord(refSaved.pGet());
  m_pclRecord->OnNAZBRecordChanged();
  if (!bResult || !bBack) return 0;

  // The components given, and no byte of those that were not: a shorter
  // value searches on the components it holds.
  void* pBytes = nullptr;
  unsigned int nBytes = 0;
  if (clKey.pclGetIntern()->nGetDataAdr(&pBytes) != 0 || pBytes == nullptr) nBytes = 0;
  else if (clKey.pclGetIntern()->nGetDataSize(&nBytes) != 0) nBytes = 0;
  if (nWidth > nBytes) nWidth = nBytes;
  CAny clOut;
  clOut.SetBIN(static_cast<const unsigned char*>(pBytes), nWidth);
  *pOut = clOut;
  return 1;
}
