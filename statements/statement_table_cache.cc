// A statement's browse on the table cache: its moves read the rows of the
// data access's table cache in the order of one item's index, never the
// server's result.
#include <cstring>
#include <new>
#include <vector>

#include "driver/na_error.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "sqlbuilder/filter.h"
#include "statements/index_key_form.h"
#include "statements/record_buffer.h"
#include "statements/statement.h"
#include "statements/statements_data_access_interface.h"
#include "statements/table_cache.h"
#include "statements/table_cache_index.h"

void CNAStatement::SetTableCache(CNATableCache* pclCache, CNATableCacheIndex* pclIndex) {
  // The row as read outlives the rows it comes from.
  if (m_llKeptTableCacheRow >= 0) _KeepTableCacheRow();
  if (pclCache != nullptr) pclCache->AddRef();
  if (m_pclTableCache != nullptr) m_pclTableCache->nRelease();
  m_pclTableCache = pclCache;
  m_pclTableCacheIndex = pclCache != nullptr ? pclIndex : nullptr;
  m_aFoundKey.clear();
  m_aFoundBelow.clear();
  m_bTableCacheNoMoves = 0;
  if (m_pclTableCacheIndex == nullptr) return;
  // The rows are the table cache's: the statement's own go.
  EnableCache(0);
  m_pclTableCacheIndex->SetOutside(CNATableCacheIndex::PLACE_BEFORE_FIRST);
  m_clCursor.SetCurrentRow(-1);
}

int CNAStatement::_bTakeTableCacheRow(long long llRow, int bUpdate) {
  if (m_pclRecord == nullptr || !m_pclTableCache->bRestoreRow(llRow, m_pclRecord)) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  m_clCursor.SetCurrentRow(llRow);
  m_llKeptCachedRow = -1;
  m_pKeptRawOf = nullptr;
  // The row as read, from which a browse goes on on the server when the
  // table cache is freed under it: the cache holds it, so its values are
  // copied out only when asked for (the first row of the browse makes the
  // value they go into).
  if (m_refOriginalValue.pGet() != nullptr) {
    m_llKeptTableCacheRow = llRow;
  } else {
    m_llKeptTableCacheRow = -1;
    CNARecordValueBase* pclClone = m_pclRecord->pclGetCurrentRecordNoRef()->pclGetClone(COPY_ALL);
    if (pclClone == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    SetOriginalRecordValue(pclClone);
  }
  m_bOutOfRange = 0;
  m_nRanOffEnd = kStoodOnRow;
  m_bPositioned = 1;
  // Found: every row of a browse; after a seek, the rows whose key begins
  // with the key sought (or lies in the range sought).
  m_bFound = 1;
  if (!m_aFoundKey.empty()) {
    const unsigned char* pKey = m_pclTableCacheIndex->pGetCurrentKey();
    const int nFrom =
        pKey != nullptr ? std::memcmp(pKey, m_aFoundKey.data(), m_aFoundKey.size()) : -1;
    if (m_aFoundBelow.empty())
      m_bFound = nFrom == 0;
    else
      m_bFound = nFrom >= 0 && std::memcmp(pKey, m_aFoundBelow.data(), m_aFoundBelow.size()) < 0;
  }
  if (bUpdate && m_pclDataAccess != nullptr) return m_pclDataAccess->bOnRecordRefreshed(this);
  return 1;
}

void CNAStatement::_KeepTableCacheRow() {
  const long long llRow = m_llKeptTableCacheRow;
  m_llKeptTableCacheRow = -1;
  auto* pclKept = static_cast<CNARecordValueBase*>(m_refOriginalValue.pGet());
  const CNARecordCache* pclRows =
      m_pclTableCache != nullptr ? m_pclTableCache->pclGetFullCache() : nullptr;
  if (pclKept == nullptr || pclRows == nullptr) return;
  int nState = 0;
  auto* pclBuffer = static_cast<CNAZBRecord*>(pclKept->pclGetNAZBRecord());
  if (pclRows->eGetAt(llRow, pclBuffer, &nState) == RCS_OK) pclKept->SetState(nState);
}

int CNAStatement::_bMoveOnTableCache(eNA_PARSEDIRECTION eDirection, int bUpdate,
                                      long long llStep, long long* pllMoved) {
  m_bFound = 0;
  if (pllMoved != nullptr) *pllMoved = 0;
  if (llStep == 0) eDirection = NA_PARSE_CURRENT;
  if (llStep < 0) {
    llStep = llStep == -0x7FFFFFFFFFFFFFFFLL - 1 ? 0x7FFFFFFFFFFFFFFFLL : -llStep;
    eDirection = s_eInvertedDirection(eDirection);
  }
  // The index reads either way: no direction is turned round.
  m_bOutOfRange = 1;
  if (m_bTableCacheNoMoves && eDirection != NA_PARSE_CURRENT) {
    // A read by record number is one row, a seek of NULL none: nothing
    // before or after it.
    m_pclTableCacheIndex->SetOutside(eDirection == NA_PARSE_PREVIOUS || eDirection == NA_PARSE_LAST
                                         ? CNATableCacheIndex::PLACE_BEFORE_FIRST
                                         : CNATableCacheIndex::PLACE_AFTER_LAST);
    m_clCursor.SetCurrentRow(-1);
    m_nRanOffEnd = kRanOffNone;
    return _bEndMove(1);
  }
  // The rank is asked only for the rows moved.
  const long long llBefore = pllMoved != nullptr ? m_pclTableCacheIndex->llGetRank() : -1;
  long long llRow = -1;
  int bResult = m_pclTableCacheIndex->bGetRecordPosition(eDirection, llStep, &llRow);
  if (bResult && llRow >= 0) {
    bResult = _bTakeTableCacheRow(llRow, bUpdate);
    if (bResult && pllMoved != nullptr) {
      const long long llMoved = llBefore >= 0 ? m_pclTableCacheIndex->llGetRank() - llBefore : llStep;
      *pllMoved = llMoved < 0 ? -llMoved : llMoved;
    }
  } else if (bResult) {
    m_clCursor.SetCurrentRow(-1);
    _NoteRanOff(eDirection, llStep);
  }
  return _bEndMove(bResult);
}

int CNAStatement::bSeekOnTableCache(const unsigned char* pKey, unsigned int nSeekBytes,
                                    unsigned int nFoundBytes, int bUpdate, int bFindsNone) {
  return _bSeekOnTableCache(pKey, nSeekBytes, nFoundBytes, bUpdate, bFindsNone, 0, nullptr);
}

int CNAStatement::bSeekRangeOnTableCache(const unsigned char* pLow, const unsigned char* pHigh,
                                         int bUpdate) {
  if (m_pclTableCacheIndex == nullptr || pLow == nullptr) return 0;
  const unsigned int nKeySize = m_pclTableCacheIndex->nGetKeySize();
  return _bSeekOnTableCache(pLow, nKeySize, nKeySize, bUpdate, 0, 1, pHigh);
}

int CNAStatement::_bSeekOnTableCache(const unsigned char* pKey, unsigned int nSeekBytes,
                                     unsigned int nFoundBytes, int bUpdate, int bFindsNone,
                                     int bRange, const unsigned char* pHigh) {
  if (m_pclTableCacheIndex == nullptr || pKey == nullptr) return 0;
  const unsigned int nKeySize = m_pclTableCacheIndex->nGetKeySize();
  if (nSeekBytes > nKeySize) nSeekBytes = nKeySize;
  if (nFoundBytes > nKeySize) nFoundBytes = nKeySize;
  m_bFound = 0;
  m_bOutOfRange = 1;
  m_nRanOffEnd = kRanOffNone;
  try {
    // Found nothing: a lead byte that no key has (index_key_form.h).
    if (bFindsNone)
      m_aFoundKey.assign(1, kIndexKeyNone);
    else
      m_aFoundKey.assign(pKey, pKey + nFoundBytes);
    m_aFoundBelow.clear();
    if (bRange) {
      // No upper bound: a lead byte that no key has is above every key.
      if (pHigh != nullptr)
        m_aFoundBelow.assign(pHigh, pHigh + nKeySize);
      else
        m_aFoundBelow.assign(1, kIndexKeyNone);
    }
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  long long llRow = -1;
  int bResult = m_pclTableCacheIndex->bSeek(pKey, nSeekBytes, &llRow);
  if (bResult && llRow >= 0) bResult = _bTakeTableCacheRow(llRow, bUpdate);
  if (bResult && llRow < 0) {
    // Every key is below the one sought: the index stands after its last
    // row, beside no row of the browse.
    m_clCursor.SetCurrentRow(-1);
    m_nRanOffEnd = kRanOffAfterLast;
  }
  return _bEndMove(bResult);
}

int CNAStatement::bSeekNoneOnTableCache() {
  if (m_pclTableCacheIndex == nullptr) return 0;
  m_aFoundKey.clear();
  m_aFoundBelow.clear();
  m_bFound = 0;
  m_bOutOfRange = 1;
  m_pclTableCacheIndex->SetOutside(CNATableCacheIndex::PLACE_AFTER_LAST);
  m_clCursor.SetCurrentRow(-1);
  m_bTableCacheNoMoves = 1;
  return _bEndMove(1);
}

int CNAStatement::bGoToTableCacheRow(long long llRow, int bUpdate, int bOneRow) {
  if (m_pclTableCacheIndex == nullptr || m_pclRecord == nullptr) return 0;
  // The row's key, built from the row itself, finds its record in the index.
  const unsigned int nKeySize = m_pclTableCacheIndex->nGetKeySize();
  std::vector<unsigned char> aKey;
  try {
    aKey.resize(nKeySize);
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (!m_pclTableCache->bRestoreRow(llRow, m_pclRecord)) return 0;
  const auto* pclBuffer = static_cast<const CNAZBRecord*>(m_pclRecord->pclGetNAZBRecord());
  int bFound = 0;
  if (m_pclTableCacheIndex->bBuildKey(pclBuffer, aKey.data())) {
    bFound = m_pclTableCacheIndex->bMoveToRow(aKey.data(), llRow);
  } else {
    // The rows' own order: the key is the row number, big-endian.
    const unsigned long n = static_cast<unsigned long>(llRow);
    const unsigned char abyRow[4] = {static_cast<unsigned char>(n >> 24),
                                     static_cast<unsigned char>(n >> 16),
                                     static_cast<unsigned char>(n >> 8),
                                     static_cast<unsigned char>(n)};
    bFound = nKeySize == 4 && m_pclTableCacheIndex->bMoveToRow(abyRow, llRow);
  }
  m_aFoundKey.clear();
  m_aFoundBelow.clear();
  if (!bFound) return 0;
  m_bOutOfRange = 1;
  const int bResult = _bTakeTableCacheRow(llRow, bUpdate);
  if (!bResult) m_bOutOfRange = 1;
  m_bParseStarted = 1;
  m_bTableCacheNoMoves = bOneRow;
  return bResult;
}

int CNAStatement::bGoToTableCacheRank(long long llRank, int bUpdate) {
  if (m_pclTableCacheIndex == nullptr) return 0;
  m_aFoundKey.clear();
  m_aFoundBelow.clear();
  m_bOutOfRange = 1;
  m_bFound = 0;
  long long llRow = -1;
  int bResult = 1;
  if (m_pclTableCacheIndex->bMoveToRank(llRank, &llRow))
    bResult = _bTakeTableCacheRow(llRow, bUpdate);
  else
    m_pclTableCacheIndex->SetOutside(CNATableCacheIndex::PLACE_AFTER_LAST);
  if (!bResult) m_bOutOfRange = 1;
  m_bParseStarted = 1;
  return bResult;
}

int CNAStatement::bGetTableCacheRank(long long* pllRank, long long* pllCount) const {
  if (m_pclTableCacheIndex == nullptr || m_bOutOfRange) return 0;
  *pllRank = m_pclTableCacheIndex->llGetRank();
  *pllCount = m_pclTableCacheIndex->llGetCount();
  return *pllRank >= 0 ? 1 : 0;
}
