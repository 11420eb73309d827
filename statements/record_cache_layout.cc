// The record cache's layout, made from a data source's description, and
// its inspection: the figures tests and traces read and the check of every
// invariant (bVerify). The rows' own road is record_cache.cc.
#include "statements/record_cache.h"

#include <algorithm>
#include <climits>

#include "kq230/data_source_description_interface.h"
#include "kq230/item_description_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_cache_internal.h"

using record_cache_internal::kNarrowTableLimit;
using record_cache_internal::kHashLater;
using record_cache_internal::kNotHashed;
using record_cache_internal::kOffsetBits;
using record_cache_internal::kOffsetMask;

// ---------------------------------------------------------------------------
// Layout

eRECORDCACHESTATUS CNARecordCache::eInit(INADataSourceDescription* piSource) {
  if (piSource == nullptr) return RCS_LAYOUT_MISMATCH;
  const int nPhysical = piSource->nGetNumItemPhysicallyInFic();
  const int nDisk = piSource->nGetDiskRecordSize();
  if (nPhysical < 0 || nDisk < 0) return RCS_LAYOUT_MISMATCH;
  // The same rule as the record buffer's, so that its buffers match.
  const int nFlags = nPhysical == 0 ? 0 : (nPhysical - 1) / 8 + 1;
  if (static_cast<long long>(nFlags) + nDisk > INT_MAX - CNAZBRecord::kSerializeHeaderSize)
    return RCS_LAYOUT_MISMATCH;
  const int nLength = nFlags + nDisk;

  _stSegment* pSegments = nullptr;
  int nSegments = 0;
  int nSlots = 0;
  bool bOutOfMemory = false;
  const int nItems = piSource->nGetNumItems();
  for (int i = 0; i < nItems && !bOutOfMemory; ++i) {
    INAItemDescription* piItem = piSource->piNAGetItem(static_cast<unsigned int>(i));
    if (piItem == nullptr) continue;
    int bUnicode = -1;
    if (!piItem->bIsComposedKey() && !piItem->bMemo()) {
      switch (piItem->eNAGetItemType()) {
        case NA_IT_TEXTE:
        case NA_IT_BINAIRE:
          bUnicode = 0;
          break;
        case NA_IT_UNICODE:
          bUnicode = 1;
          break;
        default:
          break;
      }
    }
    // Memo slots, numbers, dates and every other fixed-width item stay in
    // the fixed part: only the slots that hold a value of varying length
    // shrink.
    if (bUnicode >= 0) {
      const long long nSize = piItem->nGetItemSize();
      const long long nOffset = piItem->nGetOffset(0);
      const int nDimension = piItem->nGetDimension();
      const long long nKept = bUnicode ? (nSize & ~1LL) : nSize;
      for (int e = 0; e < nDimension && nKept > 0 && nOffset >= 0; ++e) {
        const long long nAt = nOffset + e * nSize;
        // Elements lie one after the other: past the area, so are the rest.
        if (nAt + nKept > nDisk) break;
        if (nSegments == nSlots) {
          const int nNew = nSlots == 0 ? 16 : 2 * nSlots;
          auto* p = static_cast<_stSegment*>(
              m_pHeap->pResize(pSegments, static_cast<unsigned int>(nNew * sizeof(_stSegment))));
          if (p == nullptr) {
            bOutOfMemory = true;
            break;
          }
          pSegments = p;
          nSlots = nNew;
        }
        pSegments[nSegments++] = {nFlags + static_cast<int>(nAt), static_cast<int>(nKept),
                                  bUnicode};
      }
    }
    piItem->nExternalRelease();
  }
  if (bOutOfMemory) {
    m_pHeap->Del(pSegments);
    return RCS_OUT_OF_MEMORY;
  }
  // In offset order; a slot that overlaps the one before it (a description
  // that places two items on the same bytes) stays in the fixed part.
  std::sort(pSegments, pSegments + nSegments,
            [](const _stSegment& a, const _stSegment& b) { return a.nOffset < b.nOffset; });
  int nKept = 0;
  int nEnd = 0;
  for (int i = 0; i < nSegments; ++i) {
    if (pSegments[i].nOffset < nEnd) continue;
    nEnd = pSegments[i].nOffset + pSegments[i].nSize;
    pSegments[nKept++] = pSegments[i];
  }
  // The fixed part: what lies between the slots, at most one run before
  // each slot and one after the last.
  auto* pRuns = static_cast<_stRun*>(
      m_pHeap->pNew(static_cast<unsigned int>((nKept + 1) * sizeof(_stRun))));
  if (pRuns == nullptr) {
    m_pHeap->Del(pSegments);
    return RCS_OUT_OF_MEMORY;
  }
  int nRuns = 0;
  int nFixed = 0;
  int nAt = 0;
  for (int i = 0; i <= nKept; ++i) {
    const int nTo = i < nKept ? pSegments[i].nOffset : nLength;
    if (nTo > nAt) {
      pRuns[nRuns++] = {nAt, nTo - nAt};
      nFixed += nTo - nAt;
    }
    if (i < nKept) nAt = pSegments[i].nOffset + pSegments[i].nSize;
  }

  _TellReader(-1);
  _FreeRows();
  _FreeLayout();
  m_pLayoutHeap = m_pHeap;
  m_pSegments = pSegments;
  m_nSegments = nKept;
  m_pRuns = pRuns;
  m_nRuns = nRuns;
  m_nFixedBytes = nFixed;
  m_nSlotWidth = nLength < kNarrowTableLimit ? 2 : 4;
  m_nFlagFieldSize = nFlags;
  m_nBufferLength = nLength;
  m_nNextRowBound = static_cast<int>(
      std::min<long long>(_llRowBound(0, 2), static_cast<long long>(kRecordCacheChunkMax) + 1));
  SupprimeTout();
  return RCS_OK;
}

int CNARecordCache::nGetSlotOffset(int nSlot) const {
  return nSlot >= 0 && nSlot < m_nSegments ? m_pSegments[nSlot].nOffset : 0;
}

int CNARecordCache::nGetSlotRoom(int nSlot) const {
  return nSlot >= 0 && nSlot < m_nSegments ? m_pSegments[nSlot].nSize : 0;
}

// ---------------------------------------------------------------------------
// Inspection

long long CNARecordCache::llGetBytesHeld() const {
  long long n = static_cast<long long>(sizeof *this);
  for (int i = 0; i < m_nChunksKept; ++i) n += m_pChunks[i].nCapacity;
  n += static_cast<long long>(m_nChunkSlots) * sizeof(_stChunk);
  // The slabs whole, their spare blocks too.
  for (const _stSlab* pSlab = m_pSlabs; pSlab != nullptr; pSlab = pSlab->pPrevious)
    n += static_cast<long long>(sizeof(_stSlab)) +
         static_cast<long long>(pSlab->nBlocks) * kRecordCacheIndexStep * sizeof(_stEntry);
  n += static_cast<long long>(m_nBlockSlots) * sizeof(_stEntry*);
  if (m_pnBuckets != nullptr) n += static_cast<long long>(m_nBuckets) * sizeof(int);
  n += static_cast<long long>(m_nSegments) * sizeof(_stSegment);
  n += static_cast<long long>(m_nRuns) * sizeof(_stRun);
  return n;
}

int CNARecordCache::nGetChunkCapacity(int nChunk) const {
  return nChunk >= 0 && nChunk < m_nChunks ? m_pChunks[nChunk].nCapacity : 0;
}

int CNARecordCache::nGetChunkUsed(int nChunk) const {
  return nChunk >= 0 && nChunk < m_nChunks ? m_pChunks[nChunk].nUsed : 0;
}

int CNARecordCache::nGetChunkOfRow(long long llRow) const {
  if (!bHolds(llRow)) return -1;
  return static_cast<int>(_pRowEntry(llRow)->dwPosition >> kOffsetBits);
}

int CNARecordCache::nGetRowSize(long long llRow) const {
  if (!bHolds(llRow)) return 0;
  return _nRowSize(_pbyRow(_pRowEntry(llRow)));
}

int CNARecordCache::bVerify() const {
  // The layout: slots in order, apart, inside the buffer; runs fill the
  // rest of it.
  if (m_nBufferLength >= 0) {
    long long nCovered = 0;
    int nEnd = 0;
    for (int i = 0; i < m_nSegments; ++i) {
      const _stSegment& seg = m_pSegments[i];
      if (seg.nOffset < nEnd || seg.nSize <= 0 || seg.nOffset + seg.nSize > m_nBufferLength ||
          (seg.bUnicode && (seg.nSize & 1) != 0))
        return 0;
      nEnd = seg.nOffset + seg.nSize;
      nCovered += seg.nSize;
    }
    long long nFixed = 0;
    for (int i = 0; i < m_nRuns; ++i) nFixed += m_pRuns[i].nSize;
    if (nFixed != m_nFixedBytes || nCovered + nFixed != m_nBufferLength) return 0;
  }
  long long nUsed = 0;
  if (m_nChunks < 0 || m_nChunks > m_nChunksKept || m_nChunksKept > m_nChunkSlots) return 0;
  if (m_nCurrentChunk < -1 || m_nCurrentChunk >= m_nChunks ||
      (m_nCurrentChunk >= 0 && m_pChunks[m_nCurrentChunk].bFree) ||
      (m_nCurrentChunk < 0 && m_nCount > 0))
    return 0;
  for (int i = 0; i < m_nChunksKept; ++i) {
    const _stChunk& c = m_pChunks[i];
    if (c.pby == nullptr || c.nCapacity <= 0 || c.nCapacity > kRecordCacheChunkMax ||
        c.nUsed < 0 || c.nUsed > c.nCapacity || (i >= m_nChunks && c.nUsed != 0) ||
        (c.bFree && (c.nUsed != 0 || c.nRows != 0)))
      return 0;
    nUsed += c.nUsed;
    m_pChunks[i].nScratch = 0;
  }
  if (nUsed != m_llStoredBytes) return 0;
  if (m_nCount < 0 || m_nSeqBase < 0 || m_nSeqFirst < m_nSeqBase ||
      m_nSeqFirst - m_nSeqBase >= kRecordCacheIndexStep ||
      m_nSeqFirst + m_nCount - m_nSeqBase > m_nBlocks * kRecordCacheIndexStep ||
      m_llDropped < 0 || (m_llDropped > 0 && !m_bCapReached))
    return 0;
  // What the next row of a browse kept from its last look: the current
  // chunk, the entry that follows the last row, entries left in its block,
  // no more bytes than the cap leaves.
  if (m_nNextRows > 0) {
    const int nNextSeq = m_nSeqFirst + m_nCount;
    if (m_nBufferLength < 0 || m_nCurrentChunk < 0 || m_llNextRow != llGetEndRow() ||
        m_pNextChunk != &m_pChunks[m_nCurrentChunk] ||
        m_dwNextChunk != static_cast<unsigned int>(m_nCurrentChunk) << kOffsetBits ||
        m_nNextRows > m_nBlocks * kRecordCacheIndexStep - (nNextSeq - m_nSeqBase) ||
        m_nNextRows > kRecordCacheIndexStep - (nNextSeq - m_nSeqBase) % kRecordCacheIndexStep ||
        m_pNextEntry != _pEntry(nNextSeq) || m_nNextCapRoom < 0 ||
        m_nNextCapRoom > std::max(0LL, m_llCap - llGetBytesUsed()))
      return 0;
  }
  // The index blocks: each the start of a block of a slab, every block of
  // the slabs among them but the last slab's spare ones.
  long long llSlabBlocks = 0;
  for (const _stSlab* pSlab = m_pSlabs; pSlab != nullptr; pSlab = pSlab->pPrevious) {
    if (pSlab->nBlocks <= 0) return 0;
    llSlabBlocks += pSlab->nBlocks;
  }
  if (m_nSlabSpare < 0 || m_nBlocks > m_nBlockSlots ||
      (m_pSlabs == nullptr ? m_nSlabSpare != 0 : m_nSlabSpare >= m_pSlabs->nBlocks) ||
      llSlabBlocks - m_nSlabSpare != m_nBlocks)
    return 0;
  for (int i = 0; i < m_nBlocks; ++i)
    if (!_bIsSlabBlock(m_ppBlocks[i])) return 0;
  int nWithId = 0;
  int nWaiting = 0;
  for (int i = m_nSeqFirst; i < m_nSeqFirst + m_nCount; ++i) {
    const _stEntry* pEntry = _pEntry(i);
    const int nChunk = static_cast<int>(pEntry->dwPosition >> kOffsetBits);
    const int nOffset = static_cast<int>(pEntry->dwPosition & kOffsetMask);
    if (nChunk >= m_nChunks || m_pChunks[nChunk].bFree) return 0;
    ++m_pChunks[nChunk].nScratch;
    const unsigned char* pbyRow = _pbyRow(pEntry);
    // The slot table: each slot's bytes within its room, whole units for
    // a Unicode slot, in order.
    unsigned int nStart = 0;
    for (int k = 0; k < m_nSegments; ++k) {
      const unsigned int nEnd = _nSlotEnd(pbyRow, k);
      if (nEnd < nStart || nEnd - nStart > static_cast<unsigned int>(m_pSegments[k].nSize) ||
          (m_pSegments[k].bUnicode && ((nEnd - nStart) & 1) != 0))
        return 0;
      nStart = nEnd;
    }
    if (nOffset + _nRowSize(pbyRow) > m_pChunks[nChunk].nUsed) return 0;
    _stRowView view;
    _View(pbyRow, &view);
    if ((view.nIdSize > 0) != (pEntry->nNext != kNotHashed)) return 0;
    if (view.nIdSize > 0) ++nWithId;
    if (pEntry->nNext == kHashLater) ++nWaiting;
  }
  if (nWithId != m_nHashed) return 0;
  for (int i = 0; i < m_nChunks; ++i)
    if (m_pChunks[i].nScratch != m_pChunks[i].nRows) return 0;
  // Before the table is built every identifier waits for it; after, none.
  if (m_pnBuckets == nullptr) return nWaiting == m_nHashed ? 1 : 0;
  if (nWaiting != 0) return 0;
  int nLinked = 0;
  for (int b = 0; b < m_nBuckets && m_pnBuckets != nullptr; ++b) {
    for (int i = m_pnBuckets[b]; i != -1;) {
      if (i < m_nSeqFirst || i >= m_nSeqFirst + m_nCount || ++nLinked > m_nHashed) return 0;
      const _stEntry* pEntry = _pEntry(i);
      if (pEntry->dwHash % static_cast<unsigned int>(m_nBuckets) != static_cast<unsigned int>(b))
        return 0;
      _stRowView view;
      _View(_pbyRow(pEntry), &view);
      if (dwHashIdentifier(view.pbyId, view.nIdSize) != pEntry->dwHash) return 0;
      i = pEntry->nNext;
    }
  }
  return nLinked == m_nHashed ? 1 : 0;
}
