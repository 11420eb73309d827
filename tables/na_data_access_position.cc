// Where a data access stands, and how it comes back there: record numbers,
// saved positions, and relative positions in thousandths of a browse.
//
// Record numbers: a table whose rows are told apart by one integer column
// (its primary key, else a unique key without NULL) numbers a row by that
// value when it is 1 or more, the same in every context. Other rows get
// numbers from kFirstMappedRecNum up, kept with a copy of the row until the
// data access closes, so that a number is read back by the row's
// identifier. Reading a number whose row is gone answers out of range; when
// it numbers the row the record was read from, the record goes back to that
// row as read, marked deleted (a write of it is refused without asking the
// server), else the record stays as it stands.
//
// Saved positions are numbered from 1 per data access; each keeps the item
// browsed, the row as read, the browse's search with the part of it the
// row was read in (the searched rows, or the rows before or after them),
// and its filter with the active state it had. Coming back puts the filter
// back as it was, and uses the row when the browse's cache still holds it
// as read under that filter, that search and that part; else it puts the
// search back in that part and rebuilds the browse from the row's keys, so
// that the reads both ways go on from the row through the item's whole
// order (a position saved before a seek on the item leaves the seek's rows
// behind it). A row deleted since it was saved comes back out of range,
// the browse standing where it stood: the reads after it give its
// neighbours in the item's order.
#include <climits>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/user_errors.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/item_description.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "kq230/item_type.h"
#include "kq230/read_flags.h"
#include "kq230/sql_parser_interface.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/filter.h"
#include "sqlbuilder/record_search.h"
#include "statements/driver_sql.h"
#include "statements/record_buffer.h"
#include "statements/statement_sql.h"
#include "statements/table_cache.h"
#include "statements/table_cache_index.h"
#include "tables/na_data_access.h"
#include "tables/na_write_text.h"
#include "values/any.h"

namespace {

// Debug lines of these errors (file CNADataAccess::kReadErrorFile).
constexpr int kSiteUnknownPosition = 40;
constexpr int kSiteUnknownRecNum = 41;
constexpr int kSiteNoCondition = 42;
constexpr int kSiteNotOpened = 43;
constexpr int kSitePositionNoKeys = 44;
constexpr int kSiteRecNumKeyCut = 46;
constexpr int kSiteSaveItem = 45;  // file kErrorFile, raised by _pclGetItemColumn

// An automatic identifier is an integer too (4 or 8 bytes): its value
// numbers the row as any integer key's does.
bool bIntegerType(eNA_ITEMTYPE e) {
  switch (e) {
    case NA_IT_IDAUTO:
    case NA_IT_IDAUTO4:
    case NA_IT_I1:
    case NA_IT_I2:
    case NA_IT_I4:
    case NA_IT_I8:
    case NA_IT_UI1:
    case NA_IT_UI2:
    case NA_IT_UI4:
    case NA_IT_UI8:
      return true;
    default:
      return false;
  }
}

std::wstring NumberText(long long ll) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "%lld", ll);
  return std::wstring(sz, sz + std::char_traits<char>::length(sz));
}

// A return whose row was deleted since it was saved: the rebuilt browse
// read the row after it (or, without a unique order, none or its first).
// The browse answers out of range and goes on from the gone row as read,
// rebuilt again at its next move as a browse whose row is gone is: going
// on, the row after it comes; going back, the row before it. 0 when memory
// ran out (the browse then stands as the move left it).
int StandWhereGoneRowStood(CNAStatement* pclStatement, const CNARecordValueBase* pclRow,
                           const CNAStatement::stRowKeys* pKeys) {
  // A copy of its own: the one the rebuild started from became the row read.
  CNARecordValueBase* pclGone = pclRow->pclGetClone(COPY_ALL);
  if (pclGone == nullptr) return 0;
  pclStatement->SetOriginalRecordValue(pclGone);
  if (pKeys != nullptr) pclStatement->SetRowAsReadKeys(*pKeys);
  pclStatement->SetParseNeedUpdate(2);
  pclStatement->MarkOutOfRange();
  return 1;
}

}  // namespace

struct CNADataAccess::stSavedPosition {
  CTString csItem;
  CInterfRef<CNARecordValueBase> refRow;  // null: no row was read
  CInterfRef<CNARecherche> refSearch;
  // The part of the search the row was read in (CNARecherche::nGetState,
  // eGetDirection): the browse moves on and switches parts after the
  // save, and the row is found again only under its own part's condition.
  int nSearchState = 0;
  eNA_PARSEDIRECTION eSearchDirection = NA_PARSE_CURRENT;
  // The browse's filter with the active state it had.
  CNAFilterSave clFilter;
  // The server's bytes of the row's order cells when the record can hold
  // them cut (a key text with a NUL, or of characters beyond U+FFFF) and
  // the browse had them (null: the record alone finds the row).
  std::unique_ptr<CNAStatement::stRowKeys> pKeys;
  // Saved on the table cache: that cache (held, compared only) and the
  // row's number in it.
  CInterfRef<CInterf> refTableCache;
  long long llTableCacheRow = -1;
};

int CNADataAccess::_nRaiseNumber(int nLine, unsigned int nCode, long long llNumber) {
  const std::wstring strNumber = NumberText(llNumber);
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kReadErrorFile, nLine, m_pclConnection,
                            m_csLogicalName.pszGet(), nullptr, nCode, strNumber.c_str());
}

void CNADataAccess::_FreePositionsAndNumbers() {
  for (auto& entry : m_positions) delete entry.second;
  m_positions.clear();
  m_nNextPosition = 1;
  for (auto& entry : m_rowByRecNum) delete entry.second;
  m_rowByRecNum.clear();
  m_recNumByKey.clear();
  m_recNumsKeyCut.clear();
  m_llNextRecNum = kFirstMappedRecNum;
}

// ---------------------------------------------------------------------------
// Record numbers

CNAColumn* CNADataAccess::_pclGetNumberKey() const {
  if (m_clRecordIdLayout.nGetItemCount() != 1 || m_clRecordIdLayout.bIsWholeRow()) return nullptr;
  CNAColumn* pclColumn = m_clRecordIdLayout.pclGetColumnNoRef(0);
  return pclColumn != nullptr && bIntegerType(pclColumn->eNAGetItemType()) ? pclColumn : nullptr;
}

long long CNADataAccess::llGetRecNum() {
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  if (pclCurrent == nullptr) return 0;
  if (CNAColumn* pclKey = _pclGetNumberKey()) {
    long long ll = 0;
    const CNAZBRecordBase* pclSlots = pclCurrent->pclGetNAZBRecord();
    // The key's integer straight from its slot when it holds one; else
    // through the holder.
    if (pclSlots != nullptr && pclSlots->bItemValueDefined(pclKey->piGetItemNoRef()) &&
        CNAWriteText::s_bSlotInteger(pclSlots, pclKey, &ll)) {
      if (ll >= 1 && ll < kFirstMappedRecNum) return ll;
    } else {
      CAny clValue;
      if (pclKey->bGetCurrentValue(&clValue, 0) && !clValue.bIsNull() &&
          clValue.nGetINT_64(&ll) == 0 && ll >= 1 && ll < kFirstMappedRecNum)
        return ll;
    }
  }
  // Any other row: a number of this data access, kept with the row.
  const CNAZBRecord* pclBuffer = static_cast<const CNAZBRecord*>(pclCurrent->pclGetNAZBRecord());
  std::string strId;
  if (!_bRowIdentifier(pclBuffer, &strId)) return 0;
  // A row whose key text read cut has the identifier of the row its cut
  // key names (or none's): it takes a number of its own, one byte past
  // what any identifier of the layout holds, that finds no row.
  const bool bKeyCut = (pclCurrent->nGetState() & kRecordValueKeyCut) != 0;
  try {
    if (bKeyCut) strId.push_back('\x01');
    auto found = m_recNumByKey.find(strId);
    if (found != m_recNumByKey.end()) return found->second;
    if (bKeyCut) m_recNumsKeyCut.insert(m_llNextRecNum);
    CNAZBRecord* pclCopy = pclBuffer->pclGetClone();
    if (pclCopy == nullptr) throw std::bad_alloc();
    const long long llNumber = m_llNextRecNum;
    try {
      m_rowByRecNum.emplace(llNumber, pclCopy);
    } catch (...) {
      delete pclCopy;
      throw;
    }
    m_recNumByKey.emplace(std::move(strId), llNumber);
    ++m_llNextRecNum;
    return llNumber;
  } catch (const std::bad_alloc&) {
    // The number is not given: the next row's is not marked.
    m_recNumsKeyCut.erase(m_llNextRecNum);
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
}

int CNADataAccess::_bRowIdentifier(const CNAZBRecord* pclBuffer, std::string* pOut) const {
  unsigned char aby[512];
  unsigned int n = m_clRecordIdLayout.nBuild(pclBuffer, aby, sizeof aby);
  if (n != 0) {
    pOut->assign(reinterpret_cast<const char*>(aby), n);
    return 1;
  }
  // Longer than the stack room: bounded by every slot with its marks.
  const unsigned int nCap = 2u * static_cast<unsigned int>(pclBuffer->nGetBufferLength()) +
                            8u * static_cast<unsigned int>(pclBuffer->nGetPhysicalItemCount()) + 64u;
  std::string strBuffer(nCap, '\0');
  n = m_clRecordIdLayout.nBuild(pclBuffer, reinterpret_cast<unsigned char*>(strBuffer.data()), nCap);
  if (n == 0) return 0;
  strBuffer.resize(n);
  *pOut = std::move(strBuffer);
  return 1;
}

int CNADataAccess::_bRecNumRowCondition(long long llRecNum, _stRowCondition* pCondition) {
  *pCondition = _stRowCondition();
  CNAColumn* pclKey = _pclGetNumberKey();
  if (pclKey != nullptr && llRecNum >= 1 && llRecNum < kFirstMappedRecNum) {
    pCondition->pclNumberKey = pclKey;
    pCondition->llNumber = llRecNum;
    return 1;
  }
  auto found = m_rowByRecNum.find(llRecNum);
  if (found == m_rowByRecNum.end())
    return _nRaiseNumber(kSiteUnknownRecNum, kNAErrUnknownRecNum, llRecNum);
  if (m_recNumsKeyCut.count(llRecNum) != 0)
    return _nRaise(kSiteRecNumKeyCut, kNAErrRecordToUpdateNotFound, nullptr);
  // The row's identifier items, as the row was when it got its number.
  pCondition->pclBuffer = found->second;
  return 1;
}

int CNADataAccess::_bWriteRecNumCondition(long long llRecNum, CNACommand* pclCondition) {
  _stRowCondition stCondition;
  if (!_bRecNumRowCondition(llRecNum, &stCondition)) return 0;
  if (stCondition.pclNumberKey == nullptr)
    return _bWriteRowIdCondition(static_cast<const CNAZBRecord*>(stCondition.pclBuffer),
                                 pclCondition);
  CAny clValue;
  clValue.SetI8(llRecNum);
  CNAColumn* pclKey = stCondition.pclNumberKey;
  return pclCondition->bComplete(pclKey->pszGetFormatedName()) && pclCondition->bComplete(L"=") &&
         pclCondition->bAddParameter(&clValue, OPEXP_EGAL, 0, pclKey, 0,
                                     CNAParameter::NA_PARAM_IN);
}

int CNADataAccess::_bWriteRowIdCondition(const CNAZBRecord* pclRow, CNACommand* pclCondition) {
  _stRowSource stSource;
  stSource.pclRow = pclRow;
  return _bRowIdCondition(stSource, pclCondition);
}

int CNADataAccess::s_bSetByServer(CNAColumn* pclColumn) {
  if (pclColumn == nullptr) return 0;
  CNAItemDescription* pclImported = pclColumn->piGetImportedItemDescNoRef();
  return pclImported != nullptr &&
         (pclImported->vbIsComputedColumnAll() || pclImported->bOnUpdate());
}

const CNAZBRecordBase* CNADataAccess::_pclItemSource(const _stRowSource& stSource, int i) const {
  if (!stSource.bAfterWrite) return stSource.pclRow;
  CNAColumn* pclColumn = m_clRecordIdLayout.pclGetColumnNoRef(i);
  // The server set it itself (computed, or stamped by the write): its value
  // is not known here.
  if (s_bSetByServer(pclColumn)) return nullptr;
  if (stSource.pclWritten == nullptr) return stSource.pclRow;
  // The UPDATE set the column: the row has the record's value now.
  const int bSet = s_bWritableColumn(pclColumn) &&
                   (stSource.bAllColumns ? !_bNamesTheRow(pclColumn) : pclColumn->bValueModified());
  return bSet ? stSource.pclWritten : stSource.pclRow;
}

int CNADataAccess::_bRowIdCondition(const _stRowSource& stSource, CNACommand* pclCondition) {
  const int nItems = m_clRecordIdLayout.nGetItemCount();
  if (nItems <= 0 || stSource.pclRow == nullptr)
    return _nRaiseRead(kSiteNoCondition, kNAErrNotOffered, nullptr);
  // After a write, each item's source, asked once (a modify's marks are
  // read before the write clears them): null for an item left out. Else
  // every item is the row's (no heap: a read by number asks this).
  std::vector<const CNAZBRecordBase*> after;
  int nLeftOut = 0;
  if (stSource.bAfterWrite) {
    try {
      after.resize(static_cast<size_t>(nItems));
    } catch (const std::bad_alloc&) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    for (int i = 0; i < nItems; ++i) {
      after[static_cast<size_t>(i)] = _pclItemSource(stSource, i);
      if (after[static_cast<size_t>(i)] == nullptr) ++nLeftOut;
    }
  }
  auto From = [&](int i) -> const CNAZBRecordBase* {
    return stSource.bAfterWrite ? after[static_cast<size_t>(i)] : stSource.pclRow;
  };
  // Each item's term as the writes write it (CNARecordIdLayout), its values
  // as parameters: a value held inexactly is met over every value it
  // stands for, so that the row is found as its writes find it.
  auto Terms = [&]() -> int {
    int nTerms = 0;
    for (int i = 0; i < nItems; ++i) {
      const CNAZBRecordBase* pclRow = From(i);
      if (pclRow == nullptr) continue;
      CNAColumn* pclColumn = m_clRecordIdLayout.pclGetColumnNoRef(i);
      INAItemDescription* piItem = pclColumn->piGetItemNoRef();
      if (nTerms++ > 0 && !pclCondition->bComplete(L" AND ")) return 0;
      const bool bDefined = pclRow->bItemValueDefined(piItem) != 0;
      CAny clValue;
      if (bDefined) pclRow->GetItemValue(&clValue, piItem);
      for (const CNARecordIdLayout::stTermPiece* p = m_clRecordIdLayout.pGetTermPieces(i, bDefined);
           p->eKind != CNARecordIdLayout::TERM_END; ++p) {
        int bOk = 0;
        if (p->eKind == CNARecordIdLayout::TERM_NAME) {
          bOk = pclCondition->bComplete(pclColumn->pszGetFormatedName());
        } else if (p->eKind == CNARecordIdLayout::TERM_VALUE) {
          bOk = pclCondition->bAddParameter(&clValue, OPEXP_EGAL, 0, pclColumn, 0,
                                            CNAParameter::NA_PARAM_IN);
        } else {
          // ASCII: the same characters wide, a room at a time (no heap).
          bOk = 1;
          for (const char* psz = p->pszText; bOk && *psz != 0;) {
            wchar_t sz[32];
            unsigned int n = 0;
            while (n < sizeof sz / sizeof sz[0] && psz[n] != 0) {
              sz[n] = static_cast<unsigned char>(psz[n]);
              ++n;
            }
            bOk = pclCondition->bComplete(sz, n);
            psz += n;
          }
        }
        if (!bOk) return 0;
      }
    }
    // Every item left out: the guards below alone tell the row.
    return nTerms > 0 || pclCondition->bComplete(L"1=1");
  };
  if (!Terms()) return 0;
  if (!m_clRecordIdLayout.bNeedsAlikeGuard() && nLeftOut == 0) return 1;
  // Rows alike but for what the record does not hold of an inexact value
  // all meet the terms: the row is found only when those that do are one
  // row, or copies of one (any of them is then the row), as a write finds
  // it; two different rows are neither of them, and none is found. A NULL
  // is met exactly by IS NULL, and COUNT(DISTINCT) would skip its rows.
  int nCounted = 0;
  for (int i = 0; i < nItems; ++i) {
    if (m_clRecordIdLayout.eGetInexact(i) == CNARecordIdLayout::INEXACT_NONE) continue;
    CNAColumn* pclColumn = m_clRecordIdLayout.pclGetColumnNoRef(i);
    const CNAZBRecordBase* pclRow = From(i);
    if (pclRow == nullptr || !pclRow->bItemValueDefined(pclColumn->piGetItemNoRef())) continue;
    if (!pclCondition->bComplete(nCounted++ == 0 ? L" AND (SELECT COUNT(DISTINCT " : L",") ||
        !pclCondition->bComplete(pclColumn->pszGetFormatedName()))
      return 0;
  }
  if (nCounted > 0 &&
      !(pclCondition->bComplete(L") FROM ") &&
        pclCondition->bComplete(m_csDBTableName.pszGet()) &&
        pclCondition->bComplete(L" WHERE (") && Terms() && pclCondition->bComplete(L"))=1")))
    return 0;
  // A whole row's memos, left out of the terms, and its texts, met by
  // their collation: one value of each, byte for byte, among the rows the
  // terms meet, as a write asks. So for the items left out after a write:
  // the rows the other terms meet must hold one value of each.
  const int nGuarded = m_clRecordIdLayout.nGetBytesGuardCount();
  if (nGuarded == 0 && nLeftOut == 0) return 1;
  if (!pclCondition->bComplete(L" AND (SELECT ")) return 0;
  int nGuards = 0;
  for (int k = 0; k < nGuarded + nItems; ++k) {
    CNAColumn* pclGuarded = nullptr;
    if (k < nGuarded)
      pclGuarded = m_clRecordIdLayout.pclGetBytesGuardNoRef(k);
    else if (From(k - nGuarded) == nullptr)
      pclGuarded = m_clRecordIdLayout.pclGetColumnNoRef(k - nGuarded);
    if (pclGuarded == nullptr) continue;
    if (nGuards++ > 0 && !pclCondition->bComplete(L" AND ")) return 0;
    for (const CNARecordIdLayout::stTermPiece* p = CNARecordIdLayout::s_pBytesGuardPieces();
         p->eKind != CNARecordIdLayout::TERM_END; ++p) {
      if (p->eKind == CNARecordIdLayout::TERM_NAME) {
        if (!pclCondition->bComplete(pclGuarded->pszGetFormatedName())) return 0;
      } else {
        // ASCII, short: the same characters wide.
        wchar_t sz[48];
        unsigned int n = 0;
        while (n < sizeof sz / sizeof sz[0] && p->pszText[n] != 0) {
          sz[n] = static_cast<unsigned char>(p->pszText[n]);
          ++n;
        }
        if (!pclCondition->bComplete(sz, n)) return 0;
      }
    }
  }
  return pclCondition->bComplete(L" FROM ") &&
         pclCondition->bComplete(m_csDBTableName.pszGet()) &&
         pclCondition->bComplete(L" WHERE (") && Terms() && pclCondition->bComplete(L"))");
}

int CNADataAccess::bHLit(long long llRecNum, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut) {
  if (!m_bOpened) return _nRaiseNotOpened(kSiteNotOpened, nullptr);
  // A read that locks comes back to where the browse stood when its lock
  // fails. When that browse is the reads' by number, which this read moves
  // itself, the row it stood on is read again by its identifier: a return
  // to a saved position would rebuild from the row a browse that has no
  // order, and land on another row.
  CNAStatement* pclByNumber = pclGetItemStatementNoRef(L"");
  const bool bOwnBrowse = (eLock == NA_LOCK_WRITE || eLock == NA_LOCK_READWRITE) &&
                          pclByNumber != nullptr && pclByNumber == m_pclCurrentStatement &&
                          !bSourceIsQuery();
  CInterfRef<CNARecordValueBase> refStoodOn;
  if (bOwnBrowse && !pclByNumber->HEndehors() &&
      pclByNumber->pclGetOriginalRecordValueNoRef() != nullptr) {
    CNARecordValueBase* pclCopy =
        pclByNumber->pclGetOriginalRecordValueNoRef()->pclGetClone(COPY_ALL);
    if (pclCopy == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    refStoodOn.Reset(pclCopy);
  }
  // The record as the program holds it, its unsaved changes with it: the
  // move overwrites it with the row it reaches, and a failed lock gives it
  // back as a read of a missing number leaves it.
  const bool bLocks = eLock == NA_LOCK_WRITE || eLock == NA_LOCK_READWRITE;
  stHeldRecord held;
  if (bLocks && !_bHoldRecord(&held)) return 0;
  const int nSaved = bOwnBrowse ? 0 : _nSaveBeforeLock(m_pclCurrentStatement, eLock);
  if (!_bMove(llRecNum, 1)) {
    if (nSaved != 0) bHLiberePosition(nSaved);
    // The read lost the link (no lock was asked yet): once more, as a
    // browse's read does.
    if (!_bLinkBackForRetry()) return 0;
    m_bResuming = 1;
    const int bResult = bHLit(llRecNum, eLock, peLockOut);
    m_bResuming = 0;
    return bResult;
  }
  CNAStatement* pclStatement = pclGetItemStatementNoRef(L"");
  // Inside a transaction the plain read sees the rows of its start: a read
  // that locks looks again for a row added since, as its lock sees rows
  // (FOR UPDATE).
  if (pclStatement != nullptr && pclStatement->HEndehors() &&
      (eLock == NA_LOCK_WRITE || eLock == NA_LOCK_READWRITE) &&
      m_pclConnection != nullptr && m_pclConnection->_bTransactionOpened()) {
    if (!_bReadRecNum(llRecNum, 1)) {
      // Failed (a lock wait that timed out): back to the row it stood on.
      if (nSaved != 0) bHLiberePosition(nSaved);
      if (bOwnBrowse) _ReadRowBack(pclStatement, refStoodOn.pGet(), held);
      else _PutRecordBack(held);
      return 0;
    }
    pclStatement = pclGetItemStatementNoRef(L"");
  }
  if (pclStatement != nullptr && !pclStatement->HEndehors()) {
    const int bLocked = _bLockAfterMove(pclStatement, eLock, peLockOut, nSaved);
    if (!bLocked) {
      if (bOwnBrowse) {
        _ReadRowBack(pclStatement, refStoodOn.pGet(), held);
      } else {
        // Another browse went back to its saved position, which rebuilds
        // the record from the row as read: the program's changes come
        // back on top.
        _PutRecordBack(held);
      }
    }
    return bLocked;
  }
  if (nSaved != 0) bHLiberePosition(nSaved);
  return 1;
}

void CNADataAccess::_ReadRowBack(CNAStatement* pclStatement, CNARecordValueBase* pclRow,
                                 const stHeldRecord& held) {
  if (pclRow == nullptr) {
    // It stood on no row: it stands on none again.
    pclStatement->MarkOutOfRange();
    _PutRecordBack(held);
    return;
  }
  // The lock's error is the one reported, whatever the way back meets.
  CNAError* pclKept = m_pclError != nullptr ? new (std::nothrow) CNAError() : nullptr;
  if (pclKept != nullptr) {
    pclKept->AddRef();
    pclKept->Copy(m_pclError);
  }
  CInterfRef<CNACommand> refCondition(_pclNewCommand());
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  int bBack = refCondition.pGet() != nullptr && refCommand.pGet() != nullptr &&
              _bWriteRowIdCondition(static_cast<const CNAZBRecord*>(pclRow->pclGetNAZBRecord()),
                                    refCondition.pGet());
  if (bBack) {
    // The statement's SELECT is written anew: a kept one no longer runs.
    m_clKeptReread.Forget();
    pclStatement->SetTableCache(nullptr, nullptr);
    pclStatement->SetRecherche(nullptr);
    pclStatement->SetBrowseItem(L"");
    pclStatement->EnableCache(0);
    bBack = pclStatement->bBuildQuerySELECT(refCommand.pGet(), 0, L"", 1, refCondition.pGet());
  }
  if (bBack) {
    refCommand.pGet()->SetRowLimit(1);
    bBack = pclStatement->bExecute(0, 1) && pclStatement->bFetch(NA_PARSE_FIRST, 1, 1, nullptr);
  }
  if (!bBack) pclStatement->MarkOutOfRange();
  _PutRecordBack(held);
  if (pclKept != nullptr) {
    m_pclError->Reset();
    m_pclError->Copy(pclKept);
    pclKept->nRelease();
  }
}

int CNADataAccess::_bHoldRecord(stHeldRecord* pHeld) {
  if (m_pclRecord == nullptr) return 1;
  CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef();
  CNARecordValueBase* pclOriginal = m_pclRecord->pclGetOriginalRecordNoRef();
  if (pclCurrent != nullptr) pHeld->refCurrent.Reset(pclCurrent->pclGetClone(COPY_ALL));
  if (pclOriginal != nullptr) pHeld->refOriginal.Reset(pclOriginal->pclGetClone(COPY_ALL));
  if ((pclCurrent != nullptr && pHeld->refCurrent.pGet() == nullptr) ||
      (pclOriginal != nullptr && pHeld->refOriginal.pGet() == nullptr)) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return 1;
}

void CNADataAccess::_PutRecordBack(const stHeldRecord& held) {
  if (m_pclRecord == nullptr) return;
  // Both rows: the original alone tells the writes which row the record
  // is, and the row a failed re-read leaves there is the one the lock
  // refused.
  CNARecordValueBase* pclOriginal = m_pclRecord->pclGetOriginalRecordNoRef();
  if (pclOriginal != nullptr && held.refOriginal.pGet() != nullptr)
    pclOriginal->bCopyRecordValue(held.refOriginal.pGet(), COPY_ALL);
  if (held.refCurrent.pGet() != nullptr) m_pclRecord->bCopyToCurrentRecord(held.refCurrent.pGet());
  m_pclRecord->OnNAZBRecordChanged();
}

int CNADataAccess::_bLinkBackForRetry() {
  if (m_bResuming || m_pclError == nullptr || m_pclConnection == nullptr) return 0;
  if (!m_pclError->bLinkLost() || m_pclConnection->_bTransactionOpened()) return 0;
  if (!m_pclConnection->bIsOpen()) {
    // The link's own error gives way to the connection's.
    m_pclError->Reset();
    if (!m_pclConnection->bOpen(m_pclError)) return 0;
  }
  m_pclError->Reset();
  return 1;
}

int CNADataAccess::_bMove(long long llRecNum, int) { return _bReadRecNum(llRecNum, 0); }

int CNADataAccess::_bReadRecNum(long long llRecNum, int bForUpdate) {
  CNAStatement* pclStatement = pclGetItemStatementNoRef(L"");
  if (pclStatement == nullptr) pclStatement = _pclInitStatement(L"");
  if (pclStatement == nullptr) return 0;
  m_pclCurrentStatement = pclStatement;
  CInterfRef<CNAStatement> refStatement(pclStatement);
  // A row the table cache holds is read there, without the server (never
  // a row to lock: that read waits for the row's writers). Not a row held
  // inexactly: two different rows then hold the same values in the cache,
  // and only the server tells whether the number names one of them.
  int bOnCache = 0;
  if (!bForUpdate && !m_clRecordIdLayout.bNeedsAlikeGuard() &&
      !_bMoveOnTableCache(pclStatement, llRecNum, &bOnCache))
    return 0;
  if (bOnCache) return 1;
  pclStatement->SetTableCache(nullptr, nullptr);
  // A lock by key number reads its row FOR UPDATE with the SELECT the last
  // one built, when the statement still runs it: only the key's value
  // changes.
  CNAColumn* pclKeptKey = bForUpdate && !bSourceIsQuery() && llRecNum >= 1 &&
                                  llRecNum < kFirstMappedRecNum
                              ? _pclGetNumberKey()
                              : nullptr;
  const int bKept =
      pclKeptKey != nullptr && m_clKeptReread.bRevalue(pclStatement, pclKeptKey, llRecNum);
  if (bKept) {
    pclStatement->SetRecherche(nullptr);
    pclStatement->SetBrowseItem(L"");
    pclStatement->EnableCache(0);
  } else {
    m_clKeptReread.Forget();
    CInterfRef<CNACommand> refCondition(_pclNewCommand());
    CInterfRef<CNACommand> refCommand(_pclNewCommand());
    if (refCondition.pGet() == nullptr || refCommand.pGet() == nullptr) return 0;
    if (!_bWriteRecNumCondition(llRecNum, refCondition.pGet())) return 0;
    // One row, read from the server: the browse of the empty item starts
    // again from it.
    pclStatement->SetRecherche(nullptr);
    pclStatement->SetBrowseItem(L"");
    pclStatement->EnableCache(0);
    if (!pclStatement->bBuildQuerySELECT(refCommand.pGet(), 0, L"", 1, refCondition.pGet()))
      return 0;
    if (bForUpdate && !refCommand.pGet()->bComplete(L" FOR UPDATE")) return 0;
    refCommand.pGet()->SetRowLimit(1);
  }
  const int bRan = pclStatement->bExecute(0, 1);
  // Kept once it ran (its text written whole), with the statement's and
  // the SELECT's own references alone on its parts.
  if (bRan && !bKept && pclKeptKey != nullptr)
    m_clKeptReread.Keep(pclStatement, pclKeptKey, llRecNum);
  if (!bRan) {
    m_clKeptReread.Forget();
    return 0;
  }
  if (!pclStatement->bFetch(NA_PARSE_FIRST, 1, 1, nullptr)) return 0;
  if (pclStatement->HEndehors() && m_pclRecord != nullptr && _bNumbersRowRead(llRecNum)) {
    // The record's own row, gone since: the record stays as it was read,
    // marked deleted. The number of another row leaves the record alone
    // (the program's changes too): its row is still there to be written.
    m_pclRecord->bCopyOriginalRecordToCurrentRecord();
    m_pclRecord->SetDeleted();
  }
  return 1;
}

int CNADataAccess::_bNumbersRowRead(long long llRecNum) const {
  CNARecordValueBase* pclOriginal = m_pclRecord->pclGetOriginalRecordNoRef();
  const CNAZBRecordBase* pclRead =
      pclOriginal != nullptr ? pclOriginal->pclGetNAZBRecord() : nullptr;
  if (pclRead == nullptr) return 0;
  if (llRecNum < kFirstMappedRecNum) {
    // The number key's value as read.
    CNAColumn* pclKey = _pclGetNumberKey();
    if (pclKey == nullptr || !pclRead->bItemValueDefined(pclKey->piGetItemNoRef())) return 0;
    long long ll = 0;
    if (CNAWriteText::s_bSlotInteger(pclRead, pclKey, &ll)) return ll == llRecNum;
    CAny clValue;
    pclRead->GetItemValue(&clValue, pclKey->piGetItemNoRef());
    return !clValue.bIsNull() && clValue.nGetINT_64(&ll) == 0 && ll == llRecNum;
  }
  // A number of this data access: the identifier it was given for.
  auto found = m_rowByRecNum.find(llRecNum);
  if (found == m_rowByRecNum.end()) return 0;
  try {
    std::string strNumbered;
    std::string strRead;
    return _bRowIdentifier(found->second, &strNumbered) &&
           _bRowIdentifier(static_cast<const CNAZBRecord*>(pclRead), &strRead) &&
           strNumbered == strRead;
  } catch (const std::bad_alloc&) {
    // Unknown: the record is left as it stands.
    return 0;
  }
}

void CNADataAccess::DropRecordCaches() {
  bFreeCache();
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  if (pclCurrent != nullptr && (pclCurrent->nGetState() & kRecordValueDeleted) != 0)
    pclCurrent->SetState(pclCurrent->nGetState() & ~kRecordValueDeleted);
}

int CNADataAccess::bGetRecNumState(long long llRecNum, unsigned int* pdwState) {
  if (pdwState == nullptr) return 0;
  *pdwState = kRecNumDeleted;
  if (!m_bOpened) return _nRaiseNotOpened(kSiteNotOpened, nullptr);
  CInterfRef<CNACommand> refCondition(_pclNewCommand());
  CInterfRef<CNACommand> refQuery(_pclNewCommand());
  CNACommand* pclQuery = refQuery.pGet();
  if (refCondition.pGet() == nullptr || pclQuery == nullptr) return 0;
  if (!_bWriteRecNumCondition(llRecNum, refCondition.pGet())) return 0;
  if (!pclQuery->bComplete(L"SELECT 1 FROM ") || !pclQuery->bComplete(m_csDBTableName.pszGet()) ||
      !pclQuery->bComplete(L" WHERE ") ||
      !pclQuery->bAdd(refCondition.pGet(), CNACommand::NA_ADD_CLONE))
    return 0;
  pclQuery->SetRowLimit(1);
  const char* pszText = pclQuery->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
  if (pszText == nullptr) return 0;
  CNADriverSQL* pclDriverSQL = CNADriverSQL::s_pclGetFromDriver();
  CNAStatementSQL* pclStatement =
      pclDriverSQL != nullptr ? pclDriverSQL->pclAllocStatementSQL(m_pclConnection, m_pclError)
                              : nullptr;
  if (pclStatement == nullptr) return _nRaiseRead(kSiteNoCondition, kNAErrNotOffered, nullptr);
  pclStatement->AddRef();
  int bRow = 0;
  const int bResult = pclStatement->bReadFirstRow(pszText, &bRow, [] { return 1; });
  if (bResult) *pdwState = bRow ? kRecNumPresent : kRecNumDeleted;
  pclStatement->nRelease();
  return bResult;
}

// ---------------------------------------------------------------------------
// Saved positions

int CNADataAccess::bHSauvePosition(int* pnPosition, const wchar_t* pszItem, unsigned int) {
  if (pnPosition == nullptr) return 0;
  *pnPosition = 0;
  if (!m_bOpened) return _nRaiseNotOpened(kSiteNotOpened, pszItem);
  // An item named must be one the reads know (user error 6 as theirs): a
  // number given for an unknown item would bring back a browse that never
  // was.
  if (pszItem != nullptr && pszItem[0] != 0 && _pclGetItemColumn(pszItem, kSiteSaveItem) == nullptr)
    return 0;
  CNAStatement* pclStatement = _pclGetAskedStatement(pszItem);
  stSavedPosition* pPosition = new (std::nothrow) stSavedPosition;
  if (pPosition == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (pclStatement != nullptr) {
    pPosition->csItem = pclStatement->pszGetBrowseItem();
    CNARecordValueBase* pclRow =
        pclStatement->HEndehors() ? nullptr : pclStatement->pclGetOriginalRecordValueNoRef();
    if (pclRow != nullptr) {
      CNARecordValueBase* pclCopy = pclRow->pclGetClone(COPY_ALL);
      if (pclCopy == nullptr) {
        delete pPosition;
        if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
      pPosition->refRow.Reset(pclCopy);
      // A return rebuilt from the record alone would go on from its cut
      // text: the row's own bytes go with it.
      CNAStatement::stRowKeys stKeys;
      if (pclStatement->bGetRowAsReadKeys(&stKeys)) {
        pPosition->pKeys.reset(new (std::nothrow) CNAStatement::stRowKeys);
        if (pPosition->pKeys == nullptr) {
          delete pPosition;
          if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
          return 0;
        }
        *pPosition->pKeys = std::move(stKeys);
      }
    }
    CNARecherche* pclSearch = pclStatement->pclGetRechercheNoRef();
    pPosition->refSearch.Reset(pclSearch);
    if (pclSearch != nullptr) {
      pPosition->nSearchState = pclSearch->nGetState();
      pPosition->eSearchDirection = pclSearch->eGetDirection();
    }
    pPosition->clFilter.SetFilter(pclStatement->pclGetFilterNoRef());
    if (pclRow != nullptr && _bOnTableCache(pclStatement) && pclStatement->llGetCurrentRow() >= 0) {
      pPosition->refTableCache.Reset(static_cast<CInterf*>(m_pclTableCache));
      pPosition->llTableCacheRow = pclStatement->llGetCurrentRow();
    }
  } else {
    pPosition->csItem = pszItem != nullptr ? pszItem : L"";
  }
  try {
    m_positions.emplace(m_nNextPosition, pPosition);
  } catch (const std::bad_alloc&) {
    delete pPosition;
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  *pnPosition = m_nNextPosition++;
  return 1;
}

int CNADataAccess::bHRetourPosition(int nPosition, wchar_t*, int bKeep, unsigned int) {
  if (!m_bOpened) return _nRaiseNotOpened(kSiteNotOpened, nullptr);
  auto found = m_positions.find(nPosition);
  if (found == m_positions.end())
    return _nRaiseNumber(kSiteUnknownPosition, kNAErrUnknownPosition, nPosition);
  stSavedPosition* pPosition = found->second;
  CNAStatement* pclStatement =
      _pclGetNewItemStatement(pPosition->csItem.pszGet(), NA_PARSE_CURRENT, 0);
  if (pclStatement == nullptr) return 0;
  CInterfRef<CNAStatement> refStatement(pclStatement);
  pclStatement->nRelease();
  CNARecherche* pclSearch = pPosition->refSearch.pGet();
  // The rows the browse holds serve only when they were read under the
  // position's search, in the part it was in: the rows of a seek made since
  // (the position had none, or another one) or of another part of the
  // search would hold the browse inside them, and the row read again under
  // another part's condition is not found.
  const int bReadUnderSearch =
      pclStatement->pclGetRechercheNoRef() == pclSearch &&
      (pclSearch == nullptr || (pclSearch->nGetState() == pPosition->nSearchState &&
                                pclSearch->eGetDirection() == pPosition->eSearchDirection));
  pclStatement->SetRecherche(pclSearch);
  if (!_bRestorePositionFilter(pclStatement, pPosition->clFilter)) return 0;
  // Rows the browse holds were read under another filter: the row is read
  // again from the server, under the filter of the position.
  const int bCachedRowsHold = bReadUnderSearch && pclStatement->bFilterAsRead();
  // Saved on the table cache that still holds the browse: its row comes
  // back from the index, without the server.
  if (pPosition->refRow.pGet() != nullptr && m_pclTableCache != nullptr &&
      pPosition->refTableCache.pGet() == static_cast<CInterf*>(m_pclTableCache) &&
      m_pclTableCache->bServesFilter(pclStatement->pclGetFilterNoRef() != nullptr &&
                                             pclStatement->pclGetFilterNoRef()->bIsFilterActive()
                                         ? pclStatement->pclGetFilterNoRef()
                                         : nullptr)) {
    CNATableCacheIndex* pclIndex = _pclTableCacheIndexOf(pPosition->csItem.pszGet());
    if (pclIndex != nullptr) {
      pclStatement->SetBrowseItem(pPosition->csItem.pszGet());
      pclStatement->SetTableCache(m_pclTableCache, pclIndex);
      const int bBack = pclStatement->bGoToTableCacheRow(pPosition->llTableCacheRow, 1);
      if (bBack && !bKeep) bHLiberePosition(nPosition);
      return bBack;
    }
  }
  int bResult = 1;
  if (pPosition->refRow.pGet() == nullptr) {
    // Saved out of range: it comes back out of range.
    pclStatement->MarkOutOfRange();
  } else {
    CNARecordValueBase* pclCopy = pPosition->refRow.pGet()->pclGetClone(COPY_ALL);
    if (pclCopy == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    const CNAStatement::stRowKeys* pKeys = pPosition->pKeys.get();
    if (!bCachedRowsHold || !pclStatement->bGoToCachedRow(pPosition->refRow.pGet(), pKeys)) {
      // Read again from the server, by the row's keys (the server's bytes
      // of them when kept), under the part of the search it was read in.
      if (pclSearch != nullptr)
        pclSearch->SetPart(pPosition->nSearchState, pPosition->eSearchDirection);
      pclStatement->SetOriginalRecordValue(pclCopy);
      if (pKeys != nullptr) pclStatement->SetRowAsReadKeys(*pKeys);
      pclStatement->SetBrowseItem(pPosition->csItem.pszGet());
      // Read again inside its part alone: a row gone since leaves the
      // move past the part's end, which must not go on into the next part
      // and take its first row for the one saved.
      // Only that bit is taken back after: the read may set others (its
      // record cache switched off) that must stay.
      const NA_WRITEPARSEFLAGS nHadBit =
          pclStatement->nGetParseFlags() & kReadNoSearchContinuation;
      pclStatement->SetParseFlags(pclStatement->nGetParseFlags() | kReadNoSearchContinuation);
      bResult = bGoToOriginalRecord(0, pclStatement, 1, NA_PARSE_CURRENT, 1);
      pclStatement->SetParseFlags((pclStatement->nGetParseFlags() & ~kReadNoSearchContinuation) |
                                  nHadBit);
      if (!bResult && _bLinkBackForRetry()) {
        // The read lost the link: once more, as a browse's read does (the
        // position is still held; its row is not in the rows held now).
        m_bResuming = 1;
        bResult = bHRetourPosition(nPosition, nullptr, bKeep, 0);
        m_bResuming = 0;
        return bResult;
      }
      if (bResult && pclStatement->bKeptRowGone() &&
          !StandWhereGoneRowStood(pclStatement, pPosition->refRow.pGet(), pKeys)) {
        if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
    } else {
      pclStatement->SetOriginalRecordValue(pclCopy);
      // A browse rebuilt from it later goes on from the same bytes.
      if (pKeys != nullptr) pclStatement->SetRowAsReadKeys(*pKeys);
      // Found as the search tells for the row (the cached row alone says
      // found, which a row before or after the searched ones is not).
      pclStatement->SetBrowseState(0, pclSearch != nullptr ? pclSearch->bHTrouveOnRow() : 1);
    }
  }
  if (bResult && !bKeep) bHLiberePosition(nPosition);
  return bResult;
}

int CNADataAccess::_bRestorePositionFilter(CNAStatement* pclStatement, const CNAFilterSave& clSaved) {
  // The filter comes back as it was when the position was saved, on or
  // off. The filter object may have been switched since (it is shared with
  // the browse that switched it): then a copy takes the saved state, so
  // that the switch of the other holder stays as it is.
  CNAFilter* pclFilter = clSaved.pclGetFilterNoRef();
  if (pclFilter == nullptr || (pclFilter->bIsFilterActive() != 0) == (clSaved.bGetSavedActive() != 0)) {
    pclStatement->SetFilter(pclFilter);
    return 1;
  }
  CInterfRef<CNAFilter> refCopy(pclFilter->pclCloneFilter());
  if (refCopy.pGet() == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  refCopy.pGet()->ActivateFilter(clSaved.bGetSavedActive());
  pclStatement->SetFilter(refCopy.pGet());
  return 1;
}

int CNADataAccess::bHLiberePosition(int nPosition) {
  auto found = m_positions.find(nPosition);
  if (found == m_positions.end())
    return _nRaiseNumber(kSiteUnknownPosition, kNAErrUnknownPosition, nPosition);
  delete found->second;
  m_positions.erase(found);
  return 1;
}

int CNADataAccess::bCompareTablePosition(int nFirst, int nSecond, int* pnOrder) {
  if (pnOrder == nullptr) return 0;
  *pnOrder = 0;
  auto first = m_positions.find(nFirst);
  if (first == m_positions.end())
    return _nRaiseNumber(kSiteUnknownPosition, kNAErrUnknownPosition, nFirst);
  auto second = m_positions.find(nSecond);
  if (second == m_positions.end())
    return _nRaiseNumber(kSiteUnknownPosition, kNAErrUnknownPosition, nSecond);
  // In the order of the first position's browse: the rows before each (by
  // the server's bytes of a row's order cells when kept in that browse's
  // order, that of the same item).
  const stSavedPosition& stFirst = *first->second;
  const stSavedPosition& stSecond = *second->second;
  const wchar_t* pszItem = stFirst.csItem.pszGet();
  const CNAStatement::stRowKeys* pSecondKeys =
      std::wcscmp(stSecond.csItem.pszGet(), pszItem) == 0 ? stSecond.pKeys.get() : nullptr;
  long long llFirst = 0;
  long long llSecond = 0;
  if (!_bRowsBefore(pszItem, stFirst.refRow.pGet(), stFirst.pKeys.get(), &llFirst) ||
      !_bRowsBefore(pszItem, stSecond.refRow.pGet(), pSecondKeys, &llSecond))
    return 0;
  *pnOrder = llFirst < llSecond ? -1 : (llFirst > llSecond ? 1 : 0);
  return 1;
}

int CNADataAccess::_bRowsBefore(const wchar_t* pszItem, CNARecordValueBase* pclRow,
                                const CNAStatement::stRowKeys* pKeys, long long* pllBefore) {
  *pllBefore = 0;
  CNAStatement* pclStatement = _pclGetBuiltStatement(pszItem);
  if (pclStatement == nullptr) return 0;
  CInterfRef<CNAStatement> refStatement(pclStatement);
  pclStatement->nRelease();
  if (pclRow == nullptr) return pclStatement->bCountRows(0, pllBefore);
  // The count reads the statement's row as read: this row stands in for it
  // during the count, and the statement's own comes back after it with the
  // server's bytes of its order cells.
  CInterfRef<CNARecordValueBase> refKept(pclStatement->pclGetOriginalRecordValueNoRef());
  CNAStatement::stRowKeys stKeptKeys;
  const int bKeptKeys = refKept.pGet() != nullptr && pclStatement->bGetRowAsReadKeys(&stKeptKeys);
  CNARecordValueBase* pclCopy = pclRow->pclGetClone(COPY_ALL);
  if (pclCopy == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclStatement->SetOriginalRecordValue(pclCopy);
  if (pKeys != nullptr) pclStatement->SetRowAsReadKeys(*pKeys);
  const int bResult = pclStatement->bCountRows(1, pllBefore);
  pclStatement->SetOriginalRecordValue(refKept.pGet());
  if (bKeptKeys) pclStatement->SetRowAsReadKeys(stKeptKeys);
  return bResult;
}

CNAStatement* CNADataAccess::_pclGetBuiltStatement(const wchar_t* pszItem) {
  // The statement of the item with its SELECT written (not run): what
  // counts and positions read its order from.
  CNAStatement* pclStatement = pclGetItemStatementNoRef(pszItem != nullptr ? pszItem : L"");
  if (pclStatement != nullptr && pclStatement->pclGetCommandNoRef() != nullptr &&
      pclStatement->bKeysetWindows()) {
    pclStatement->AddRef();
    return pclStatement;
  }
  pclStatement = _pclGetNewItemStatement(pszItem, NA_PARSE_FIRST, 0);
  if (pclStatement == nullptr) return nullptr;
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  long long llStep = 1;
  if (refCommand.pGet() == nullptr ||
      !bBuildSelect(pclStatement, refCommand.pGet(), pszItem, 1, 0, &llStep)) {
    pclStatement->nRelease();
    return nullptr;
  }
  if (!pclStatement->bKeysetWindows()) {
    pclStatement->nRelease();
    _nRaiseRead(kSitePositionNoKeys, kNAErrNotOffered, pszItem);
    return nullptr;
  }
  return pclStatement;
}

// ---------------------------------------------------------------------------
// Relative positions (thousandths of the browse)

int CNADataAccess::bHPositionCourante(int* pnPosition, const wchar_t* pszItem, eNA_PRECISION) {
  if (pnPosition == nullptr) return 0;
  *pnPosition = 0;
  if (!m_bOpened) return _nRaiseNotOpened(kSiteNotOpened, pszItem);
  CNAStatement* pclAsked = _pclGetAskedStatement(pszItem);
  if (pclAsked == nullptr || pclAsked->HEndehors()) return 1;
  long long llRank = 0;
  long long llRows = 0;
  if (_bOnTableCache(pclAsked) && pclAsked->bGetTableCacheRank(&llRank, &llRows)) {
    // On the table cache: the rank in the item's index.
    if (llRows > 1) *pnPosition = static_cast<int>((llRank * 1000 + (llRows - 1) / 2) / (llRows - 1));
    if (*pnPosition > 1000) *pnPosition = 1000;
    return 1;
  }
  const wchar_t* pszBrowse = pclAsked->pszGetBrowseItem();
  CInterfRef<CNARecordValueBase> refRow(pclAsked->pclGetOriginalRecordValueNoRef());
  // The server's bytes of the row's order cells, read before the count
  // may take the statement (a browse of the same item) for its own.
  CNAStatement::stRowKeys stKeys;
  const int bKeys = refRow.pGet() != nullptr && pclAsked->bGetRowAsReadKeys(&stKeys);
  long long llTotal = 0;
  long long llBefore = 0;
  if (!_bRowsBefore(pszBrowse, nullptr, nullptr, &llTotal) ||
      !_bRowsBefore(pszBrowse, refRow.pGet(), bKeys ? &stKeys : nullptr, &llBefore))
    return 0;
  // The first row is at 0, the last at 1000.
  if (llTotal > 1) *pnPosition = static_cast<int>((llBefore * 1000 + (llTotal - 1) / 2) / (llTotal - 1));
  if (*pnPosition > 1000) *pnPosition = 1000;
  return 1;
}

int CNADataAccess::bHPositionne(const wchar_t* pszItem, unsigned int dwPosition, eNA_PRECISION,
                                unsigned int) {
  if (!m_bOpened) return _nRaiseNotOpened(kSiteNotOpened, pszItem);
  if (pszItem == nullptr) pszItem = L"";
  if (dwPosition > 1000) dwPosition = 1000;
  CNAStatement* pclOnCache = pclGetItemStatementNoRef(pszItem);
  if (_bOnTableCache(pclOnCache)) {
    // A browse on the table cache: the row at that rank of its index.
    const long long llTotal = pclOnCache->pclGetTableCacheIndexNoRef()->llGetCount();
    const long long llRank =
        llTotal > 1 ? (static_cast<long long>(dwPosition) * (llTotal - 1) + 500) / 1000 : 0;
    m_pclCurrentStatement = pclOnCache;
    return pclOnCache->bGoToTableCacheRank(llRank, 1);
  }
  CNAStatement* pclStatement = _pclGetBuiltStatement(pszItem);
  if (pclStatement == nullptr) return 0;
  CInterfRef<CNAStatement> refStatement(pclStatement);
  pclStatement->nRelease();
  pclStatement->SetRecherche(nullptr);
  pclStatement->SetParseFlags(0);
  pclStatement->SetBrowseItem(pszItem);
  long long llTotal = 0;
  if (!pclStatement->bCountRows(0, &llTotal)) return 0;
  // The row at that rank, read alone; the browse goes on from its keys.
  long long llRank = llTotal > 1 ? (static_cast<long long>(dwPosition) * (llTotal - 1) + 500) / 1000
                                 : 0;
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  if (refCommand.pGet() == nullptr) return 0;
  pclStatement->EnableCache(1);
  long long llStep = 1;
  if (!bBuildSelect(pclStatement, refCommand.pGet(), pszItem, 1, 0, &llStep)) return 0;
  const long long llLimit = refCommand.pGet()->llGetRowLimit();
  refCommand.pGet()->SetRowOffset(llRank);
  refCommand.pGet()->SetRowLimit(1);
  if (!pclStatement->bExecute(0, 1)) return 0;
  // Later windows take the browse's own count.
  refCommand.pGet()->SetRowLimit(llLimit);
  return pclStatement->bFetch(NA_PARSE_FIRST, 1, 1, nullptr);
}
