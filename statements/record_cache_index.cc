// The record cache's index and identifier hash as they grow, and its rows
// given up at the cap: index blocks taken from the heap a slab at a time,
// the hash's bucket table made larger as rows come, the oldest (or newest)
// rows given up a chunk at a time. Off the row's usual road (a row stored
// finds its entry's block and its bucket table in place, and gives up
// nothing but at the cap), so apart from record_cache.cc, which stores,
// finds and reads the rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "statements/record_cache.h"
#include "statements/record_cache_internal.h"

using record_cache_internal::kHashLater;
using record_cache_internal::kNotHashed;
using record_cache_internal::kOffsetBits;

namespace {

// Bucket counts of the identifier hash, each prime about twice the last; the
// hash grows when it holds twice as many rows as buckets.
constexpr int kBucketLadder[] = {7,       17,      37,       79,       163,      331,      673,
                                 1361,    2729,    5471,     10949,    21911,    43853,    87719,
                                 175447,  350899,  701819,   1403641,  2807303,  5614657,  11229331,
                                 22458671, 44917381, 89834777, 179669557, 359339171};
static_assert(kBucketLadder[0] == kRecordCacheFirstBuckets, "the hash starts at its first size");

}  // namespace

// ---------------------------------------------------------------------------
// Index

int CNARecordCache::_bGrowIndexFront() {
  _ForgetNextRow();
  if (m_nSeqFirst > m_nSeqBase) return 1;
  _stEntry* pBlock = nullptr;
  if ((m_nBlocks - 1) * kRecordCacheIndexStep >= m_nSeqFirst + m_nCount - m_nSeqBase &&
      m_nBlocks > 0) {
    // The last block holds no row: it comes round to the front.
    pBlock = m_ppBlocks[--m_nBlocks];
  } else {
    pBlock = _pNewIndexBlock();
    if (pBlock == nullptr) return 0;
  }
  std::memmove(m_ppBlocks + 1, m_ppBlocks, static_cast<size_t>(m_nBlocks) * sizeof(_stEntry*));
  m_ppBlocks[0] = pBlock;
  ++m_nBlocks;
  m_nSeqBase -= kRecordCacheIndexStep;
  return 1;
}

int CNARecordCache::_bGrowIndex() {
  _ForgetNextRow();
  if (m_nSeqFirst + m_nCount - m_nSeqBase < m_nBlocks * kRecordCacheIndexStep) return 1;
  _stEntry* pBlock = _pNewIndexBlock();
  if (pBlock == nullptr) return 0;
  m_ppBlocks[m_nBlocks++] = pBlock;
  return 1;
}

CNARecordCache::_stEntry* CNARecordCache::_pNewIndexBlock() {
  if (m_nSlabSpare > 0) {
    if (m_nBlocks == m_nBlockSlots && !_bGrowBlockSlots(m_nBlocks + 1)) return nullptr;
    _stSlab* const pSlab = m_pSlabs;
    return pSlab->pGetBlocks() +
           static_cast<ptrdiff_t>(pSlab->nBlocks - m_nSlabSpare--) * kRecordCacheIndexStep;
  }
  // A slab as large as the index already is: a long store takes a heap call
  // per doubling, and at most as many entries again lie unused.
  int nBlocks = std::clamp(m_nBlocks, 1, kRecordCacheSlabBlocksMax);
  // Room for the slab's blocks among the blocks first (that growth changes
  // nothing the store holds; room for the next slab's too, so that the
  // table grows at every other slab), then the slab; short of memory, a
  // slab of the blocks there is room for.
  if (m_nBlocks + nBlocks > m_nBlockSlots && !_bGrowBlockSlots(2 * (m_nBlocks + nBlocks)) &&
      m_nBlocks == m_nBlockSlots)
    return nullptr;
  nBlocks = std::min(nBlocks, m_nBlockSlots - m_nBlocks);
  constexpr unsigned int kBlockBytes = kRecordCacheIndexStep * sizeof(_stEntry);
  auto* pSlab = static_cast<_stSlab*>(
      m_pHeap->pNew(static_cast<unsigned int>(sizeof(_stSlab) + nBlocks * kBlockBytes)));
  if (pSlab == nullptr && nBlocks > 1) {
    // Memory short: one block, as much as the row needs.
    nBlocks = 1;
    pSlab = static_cast<_stSlab*>(m_pHeap->pNew(sizeof(_stSlab) + kBlockBytes));
  }
  if (pSlab == nullptr) return nullptr;
  pSlab->pPrevious = m_pSlabs;
  pSlab->nBlocks = nBlocks;
  m_pSlabs = pSlab;
  m_nSlabSpare = nBlocks - 1;
  return pSlab->pGetBlocks();
}

int CNARecordCache::_bGrowBlockSlots(int nAtLeast) {
  int nNew = m_nBlockSlots == 0 ? 4 : 2 * m_nBlockSlots;
  if (nNew < nAtLeast) nNew = nAtLeast;
  auto** pp = static_cast<_stEntry**>(
      m_pHeap->pResize(m_ppBlocks, static_cast<unsigned int>(nNew * sizeof(_stEntry*))));
  if (pp == nullptr) return 0;
  m_ppBlocks = pp;
  m_nBlockSlots = nNew;
  return 1;
}

int CNARecordCache::_bIsSlabBlock(const _stEntry* pBlock) const {
  const auto nAt = reinterpret_cast<uintptr_t>(pBlock);
  constexpr uintptr_t kBlockBytes = kRecordCacheIndexStep * sizeof(_stEntry);
  for (const _stSlab* pSlab = m_pSlabs; pSlab != nullptr; pSlab = pSlab->pPrevious) {
    const auto nFrom = reinterpret_cast<uintptr_t>(pSlab->pGetBlocks());
    if (nAt >= nFrom && nAt < nFrom + static_cast<uintptr_t>(pSlab->nBlocks) * kBlockBytes)
      return (nAt - nFrom) % kBlockBytes == 0 ? 1 : 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Identifier hash

void CNARecordCache::_GrowBuckets() {
  int nNew = m_nBuckets;
  for (int n : kBucketLadder) {
    nNew = n;
    if (n > m_nBuckets && 2 * static_cast<long long>(n) >= m_nHashed) break;
  }
  if (nNew == m_nBuckets) return;
  auto* pn = static_cast<int*>(m_pHeap->pNew(static_cast<unsigned int>(nNew * sizeof(int))));
  // Without the larger table the chains only grow longer: still correct.
  if (pn == nullptr) return;
  m_pHeap->Del(m_pnBuckets);
  m_pnBuckets = pn;
  m_nBuckets = nNew;
  // Every bucket empty (-1: every byte 0xFF) in one fill, not a step per
  // bucket: the table is about as long as the rows held.
  std::memset(pn, 0xFF, static_cast<size_t>(nNew) * sizeof(int));
  m_nHashed = 0;
  // Block by block: the rows held are linked again at each growth (or for
  // the first time, when the table is built).
  const unsigned int nBuckets = static_cast<unsigned int>(nNew);
  int nSeq = m_nSeqFirst;
  const int nEndSeq = m_nSeqFirst + m_nCount;
  while (nSeq < nEndSeq) {
    const int nIndex = nSeq - m_nSeqBase;
    _stEntry* pEntry = m_ppBlocks[nIndex / kRecordCacheIndexStep] + nIndex % kRecordCacheIndexStep;
    const int nTo = std::min(nEndSeq, nSeq + (kRecordCacheIndexStep - nIndex % kRecordCacheIndexStep));
    for (; nSeq < nTo; ++nSeq, ++pEntry) {
      if (pEntry->nNext == kNotHashed) continue;
      if (pEntry->nNext == kHashLater) {
        // Stored before the table was built: hashed now, from its bytes.
        _stRowView view;
        _View(_pbyRow(pEntry), &view);
        pEntry->dwHash = dwHashIdentifier(view.pbyId, view.nIdSize);
      }
      int& nHead = pn[pEntry->dwHash % nBuckets];
      pEntry->nNext = nHead;
      nHead = nSeq;
      ++m_nHashed;
    }
  }
}

// ---------------------------------------------------------------------------
// Rows given up at the cap

int CNARecordCache::_bDropForRoom(long long nSize, bool bNewest) {
  // The rows that must go, counted first so that nothing goes when room
  // cannot be made: rows in number order from the end given up, each
  // leaving its chunk; room comes at each chunk left with no row.
  // The walk also counts the rows going that wait for the hash: without a
  // table, what the rows going leave behind is known from it, and the rows
  // (a chunk's worth, in memory not touched since they were stored) are
  // not walked a second time.
  for (int i = 0; i < m_nChunks; ++i) m_pChunks[i].nScratch = m_pChunks[i].nRows;
  long long llFreed = 0;
  int nDrop = 0;
  int nWaiting = 0;
  bool bFits = false;
  while (nDrop < m_nCount && !bFits) {
    const int nSeq = bNewest ? m_nSeqFirst + m_nCount - 1 - nDrop : m_nSeqFirst + nDrop;
    const long long llRow = _llRowOfSeq(nSeq);
    if (bNewest ? llRow <= m_llDropAfter : llRow >= m_llDropBefore) return 0;
    const _stEntry* const pEntry = _pEntry(nSeq);
    const int nChunk = static_cast<int>(pEntry->dwPosition >> kOffsetBits);
    nWaiting += static_cast<int>(pEntry->nNext == kHashLater);
    ++nDrop;
    llFreed += kRecordCacheEntryBytes;
    const bool bEmptied = --m_pChunks[nChunk].nScratch == 0;
    if (bEmptied) llFreed += m_pChunks[nChunk].nUsed;
    if (nDrop == m_nCount) {
      // Every row goes: the store empties, and takes its next row whatever
      // its size.
      bFits = true;
    } else if (bEmptied) {
      bFits = llGetBytesUsed() - llFreed + nSize + kRecordCacheEntryBytes <= m_llCap;
    }
  }
  if (!bFits) return 0;
  if (m_pnBuckets != nullptr) {
    _DropRows(nDrop, bNewest);
    return 1;
  }
  // No table: no row going is linked anywhere; each chunk keeps the rows
  // counted as staying, and the rows going no longer wait for the hash.
  if (nDrop > 0) _TellReader(-1);
  for (int i = 0; i < m_nChunks; ++i) m_pChunks[i].nRows = m_pChunks[i].nScratch;
  m_nHashed -= nWaiting;
  _LeaveRows(nDrop, bNewest);
  return 1;
}

void CNARecordCache::_DropRows(int nRows, bool bNewest) {
  // Rare (only at the cap): the reader takes its copy whichever row it reads.
  if (nRows > 0) _TellReader(-1);
  for (int i = 0; i < nRows; ++i) {
    const int nSeq = bNewest ? m_nSeqFirst + m_nCount - 1 - i : m_nSeqFirst + i;
    _stEntry* pEntry = _pEntry(nSeq);
    _HashUnlink(nSeq, pEntry);
    --m_pChunks[pEntry->dwPosition >> kOffsetBits].nRows;
  }
  _LeaveRows(nRows, bNewest);
}

void CNARecordCache::_LeaveRows(int nRows, bool bNewest) {
  _ForgetNextRow();
  if (!bNewest) {
    m_nSeqFirst += nRows;
    m_llFirstRow += nRows;
  } else if (nRows > 0) {
    // Rows after the last row held are to be read again.
    m_bComplete = false;
  }
  m_nCount -= nRows;
  m_llDropped += nRows;
  for (int i = 0; i < m_nChunks; ++i) {
    _stChunk& chunk = m_pChunks[i];
    if (chunk.bFree || chunk.nRows != 0) continue;
    m_llStoredBytes -= chunk.nUsed;
    chunk.nUsed = 0;
    // The current chunk left with no row starts again from its start; with
    // every row gone the next row takes whichever block comes first.
    if (i == m_nCurrentChunk && m_nCount != 0) continue;
    if (i == m_nCurrentChunk) m_nCurrentChunk = -1;
    chunk.bFree = 1;
  }
  // Index blocks whose rows all went go round to the end.
  while (m_nSeqFirst - m_nSeqBase >= kRecordCacheIndexStep) {
    _stEntry* pBlock = m_ppBlocks[0];
    std::memmove(m_ppBlocks, m_ppBlocks + 1, static_cast<size_t>(m_nBlocks - 1) * sizeof(_stEntry*));
    m_ppBlocks[m_nBlocks - 1] = pBlock;
    m_nSeqBase += kRecordCacheIndexStep;
  }
}
