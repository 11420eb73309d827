// The record cache's private parts, shared by the files that implement it
// (record_cache.cc: storing and finding rows, and reading their parts;
// record_cache_read.cc: a row read back into a record; record_cache_index.cc:
// the index and the identifier hash as they grow; record_cache_layout.cc:
// the layout made from a description, and the checks and figures of
// inspection): the nested types of a stored row, its index and its chunks,
// the constants of positions and slot tables, and the readers of the
// tail's varints and lists. Nothing outside the record cache includes it.
// Threads: constants, plain types and readers of bytes, no state.
#ifndef KQ230_STATEMENTS_RECORD_CACHE_INTERNAL_H_
#define KQ230_STATEMENTS_RECORD_CACHE_INTERNAL_H_

#include "statements/record_cache.h"

namespace record_cache_internal {

// A position is the chunk's number above the offset inside it: offsets stay
// below kRecordCacheChunkMax = 2^21.
inline constexpr int kOffsetBits = 21;
inline constexpr unsigned int kOffsetMask = (1u << kOffsetBits) - 1;
static_assert(kRecordCacheChunkMax == (1 << kOffsetBits), "offsets fill their bits");

// The chain link of an index entry whose row has no identifier.
inline constexpr int kNotHashed = -2;
// The chain link of an index entry whose identifier waits for the hash to
// be built (the table's build takes its dwHash again from the row's
// identifier bytes).
inline constexpr int kHashLater = -3;
// Buffers shorter than this have a slot table of 16-bit entries.
inline constexpr int kNarrowTableLimit = 0x10000;

// Varints of the tail (record_cache.cc writes them): the one-byte ones,
// nearly all, read inline; a longer one loops.
inline const unsigned char* pbyGetLongVarint(const unsigned char* p, unsigned int* pv) {
  unsigned int v = 0;
  int nShift = 0;
  for (;;) {
    const unsigned int b = *p++;
    v |= (b & 0x7F) << nShift;
    if ((b & 0x80) == 0) break;
    nShift += 7;
  }
  *pv = v;
  return p;
}

inline const unsigned char* pbyGetVarint(const unsigned char* p, unsigned int* pv) {
  if (*p < 0x80) {
    *pv = *p;
    return p + 1;
  }
  return pbyGetLongVarint(p, pv);
}

// The entry at p of a list of memos or cells; answers the entry after it.
inline const unsigned char* pbyGetBytes(const unsigned char* p, _stRecordCacheBytes* pOut) {
  unsigned int n;
  p = pbyGetVarint(p, &n);
  *pOut = _stRecordCacheBytes{};
  if (n == 0) return p;
  pOut->pbyData = p;
  pOut->nSize = n - 1;
  pOut->bPresent = 1;
  return p + (n - 1);
}

}  // namespace record_cache_internal

// A text or binary slot (bUnicode 0) or a Unicode slot (bUnicode 1, an even
// size): its offset in the buffer (from the defined-flags field) and room.
struct CNARecordCache::_stSegment {
  int nOffset;
  int nSize;
  int bUnicode;
};

// A run of the fixed part: nSize bytes at buffer offset nOffset.
struct CNARecordCache::_stRun {
  int nOffset;
  int nSize;
};

// The sections of one stored row.
struct CNARecordCache::_stRowView {
  const unsigned char* pbyTable;
  const unsigned char* pbyFixed;
  const unsigned char* pbyVariable;
  // The memos' count, then the memos.
  const unsigned char* pbyMemos;
  const unsigned char* pbyId;
  unsigned int nIdSize;
  // The key cells' count, then the cells.
  const unsigned char* pbyCells;
};

// One row of the index. nNext chains the rows of one hash bucket (-1: end
// of the chain, kNotHashed: the row has no identifier, kHashLater: no hash
// built yet).
struct CNARecordCache::_stEntry {
  unsigned int dwPosition;
  int nState;
  int nNext;
  unsigned int dwHash;
};

// One heap block: this head, then nBlocks index blocks of
// kRecordCacheIndexStep entries one after the other (pGetBlocks).
// pPrevious: the slab taken before (null: none).
struct CNARecordCache::_stSlab {
  _stSlab* pPrevious;
  int nBlocks;
  _stEntry* pGetBlocks() { return reinterpret_cast<_stEntry*>(this + 1); }
  const _stEntry* pGetBlocks() const { return reinterpret_cast<const _stEntry*>(this + 1); }
};

// nRows: the rows held whose stored form lies in the chunk; bFree: freed
// when its rows were given up, its block kept for the rows to come;
// nScratch: a count of rows for the step that uses it.
struct CNARecordCache::_stChunk {
  unsigned char* pby;
  int nCapacity;
  int nUsed;
  int nRows;
  int bFree;
  int nScratch;
};

// (Here, inline: every file of the cache walks the entries, a call per row
// each.)
inline CNARecordCache::_stEntry* CNARecordCache::_pEntry(int nSeq) const {
  const int nIndex = nSeq - m_nSeqBase;
  return m_ppBlocks[nIndex / kRecordCacheIndexStep] + nIndex % kRecordCacheIndexStep;
}

#endif  // KQ230_STATEMENTS_RECORD_CACHE_INTERNAL_H_
