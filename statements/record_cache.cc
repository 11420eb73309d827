#include "statements/record_cache.h"
#include "statements/row_numbers.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "core/short_copy.h"
#include "core/xmalloc.h"
#include "statements/record_buffer.h"
#include "statements/record_cache_internal.h"

using record_cache_internal::kHashLater;
using record_cache_internal::kNotHashed;
using record_cache_internal::kOffsetBits;
using record_cache_internal::kOffsetMask;
using record_cache_internal::pbyGetBytes;
using record_cache_internal::pbyGetVarint;

namespace {

constexpr int kMaxChunks = 1 << (32 - kOffsetBits);
// Sequence numbers inside the cache are ints: far more rows than the
// address space can hold index entries for, either way from where they
// start.
constexpr int kMaxRows = 0x40000000;
// Bytes a varint of 32 bits can take.
constexpr int kMaxVarint = 5;

// Varints of the tail: nearly all are one byte (counts, a short
// identifier's or cell's length), so that byte is read and written inline
// and only a longer one loops.
int nVarintSize(unsigned int v) {
  // Seven bits a byte: the bits the value needs (at least one) over seven,
  // rounded up, without a loop.
  return 1 + (31 - std::countl_zero(v | 1u)) / 7;
}

unsigned char* pbyPutVarint(unsigned char* p, unsigned int v) {
  if (v < 0x80) {
    *p = static_cast<unsigned char>(v);
    return p + 1;
  }
  while (v >= 0x80) {
    *p++ = static_cast<unsigned char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<unsigned char>(v);
  return p;
}

using kqcopy::dwWordAt;
using kqcopy::PutBytes;

// Whether the slot's last byte is a loaded word's highest. Chosen by the
// preprocessor: an if constexpr is a counted step of its own under
// instrumentation, as every other test taken.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KQ_RECORD_CACHE_LITTLE_ENDIAN 1
#else
#define KQ_RECORD_CACHE_LITTLE_ENDIAN 0
#endif

// Bytes of the slot without its trailing zeros. Text slots are mostly
// empty room after a short value: the room is looked at 32 bytes a step
// from its end, each block's words ORed straight from the slot (no copy of
// them to look at, which on i386's few registers goes through the stack);
// the block that is not all zero is then halved down to its last word that
// is not, whose zeros at the end are read off it. Under a short room (or
// when the halving starts below 32 bytes, where no block is known not to be
// zero) the last steps go on a word, then a byte, at a time.
unsigned int nTrimmedSize(const unsigned char* p, unsigned int n) {
  while (n >= 32) {
    const unsigned char* q = p + n - 32;
    if ((dwWordAt(q) | dwWordAt(q + 4) | dwWordAt(q + 8) | dwWordAt(q + 12) | dwWordAt(q + 16) |
         dwWordAt(q + 20) | dwWordAt(q + 24) | dwWordAt(q + 28)) != 0)
      break;
    n -= 32;
  }
  if (n >= 16) {
    const unsigned char* q = p + n - 16;
    if ((dwWordAt(q) | dwWordAt(q + 4) | dwWordAt(q + 8) | dwWordAt(q + 12)) == 0) n -= 16;
  }
  if (n >= 8 && (dwWordAt(p + n - 8) | dwWordAt(p + n - 4)) == 0) n -= 8;
  while (n >= 4) {
    const uint32_t w = dwWordAt(p + n - 4);
    if (w != 0) {
      // The zeros at the end of the last word that is not all zero, read
      // off the word: the slot's last byte is the word's highest.
#if KQ_RECORD_CACHE_LITTLE_ENDIAN
      return n - static_cast<unsigned int>(__builtin_clz(w)) / 8;
#else
      break;
#endif
    }
    n -= 4;
  }
  while (n > 0 && p[n - 1] == 0) --n;
  return n;
}

// The bytes a slot of room nRoom keeps: without its trailing zeros, a
// Unicode slot (bUnicode 1) in whole units (a unit whose high byte is zero
// stays whole).
// (Always inline: the rows stored are measured by it and written by it, so
// that the bytes written never pass the room measured.)
[[gnu::always_inline]] inline unsigned int nKeptSize(const unsigned char* p, int nRoom,
                                                     int bUnicode) {
  const unsigned int u = static_cast<unsigned int>(bUnicode);
  return (nTrimmedSize(p, static_cast<unsigned int>(nRoom)) + u) & ~u;
}

// ---- The SSE2 road of the next row of a browse (_pbyPutNextRowSSE2)

// nTrimmedSize by sixteen-byte blocks from the end of the room: one
// compare with zero and one mask per block, the last byte that is not zero
// read off the mask (the block nearest the start overlaps the one after it,
// whose bytes are known to be zero). A room under sixteen bytes goes a word
// at a time, as nTrimmedSize goes.
[[gnu::always_inline]] KQ_COPY_SSE2 inline unsigned int nTrimmedSizeSSE2(const unsigned char* p,
                                                                         unsigned int n) {
  if (n < 16) return nTrimmedSize(p, n);
  const __m128i vZero = _mm_setzero_si128();
  unsigned int nFrom = n - 16;
  unsigned int nMask;
  for (;;) {
    nMask = static_cast<unsigned int>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(kqcopy::BlockAt(p + nFrom), vZero))) ^
            0xFFFFu;
    if (nMask != 0) return nFrom + 32 - static_cast<unsigned int>(__builtin_clz(nMask));
    if (nFrom < 16) break;
    nFrom -= 16;
  }
  // The first bytes, short of a whole block: the block from the start.
  if (nFrom == 0) return 0;
  nMask = static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(kqcopy::BlockAt(p), vZero))) ^
          0xFFFFu;
  return nMask == 0 ? 0 : 32 - static_cast<unsigned int>(__builtin_clz(nMask));
}

// nKeptSize by nTrimmedSizeSSE2: the same answer for every room and bytes.
[[gnu::always_inline]] KQ_COPY_SSE2 inline unsigned int nKeptSizeSSE2(const unsigned char* p,
                                                                      int nRoom, int bUnicode) {
  const unsigned int u = static_cast<unsigned int>(bUnicode);
  return (nTrimmedSizeSSE2(p, static_cast<unsigned int>(nRoom)) + u) & ~u;
}

// Whether this processor takes the SSE2 road: asked once, as the library
// loads (the plain road until then).
bool bProcessorHasSSE2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") != 0;
}
const bool g_bRecordCacheSSE2 = bProcessorHasSSE2();

// A block this large (a chunk of a long browse) has its pages mapped at
// once, when it is taken: its rows are written into it one after the other
// from its start, and a fault per page as each row reaches a new one costs
// far more than the kernel's one call for all of them.
constexpr unsigned int kPopulateFrom = 0x40000;

void Populate(void* pBlock, unsigned int nSize) {
  const uintptr_t nPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t nFrom = (reinterpret_cast<uintptr_t>(pBlock) + nPage - 1) & ~(nPage - 1);
  const uintptr_t nTo = (reinterpret_cast<uintptr_t>(pBlock) + nSize) & ~(nPage - 1);
  // (A kernel without the advice answers EINVAL: the pages then come as
  // they are written, as before.)
#ifdef MADV_POPULATE_WRITE
  if (nTo > nFrom) madvise(reinterpret_cast<void*>(nFrom), nTo - nFrom, MADV_POPULATE_WRITE);
#endif
}

// The core allocator, the heap of every store that was given no other.
class CoreHeap final : public INARecordCacheHeap {
 public:
  void* pNew(unsigned int nSize) override {
    void* const pBlock = XMALLOC_pNew_(nSize);
    if (pBlock != nullptr && nSize >= kPopulateFrom) Populate(pBlock, nSize);
    return pBlock;
  }
  void* pResize(void* pBlock, unsigned int nSize) override {
    return XMALLOC_pResize_(pBlock, nSize);
  }
  void Del(void* pBlock) override { XMALLOC_Del_(pBlock); }
};

// Bytes of the tail's entry for a memo or a cell: its varint and bytes.
long long llBytesOf(const _stRecordCacheBytes& b) {
  if (!b.bPresent) return 1;
  return nVarintSize(b.nSize + 1) + static_cast<long long>(b.nSize);
}

// A list of the tail (memos or cells): its count, then each entry. Counts
// and lengths are nearly all one byte: written inline, only a longer one
// through pbyPutVarint.
// kCheck: the list was not checked before. Each entry is judged as it is
// written, and null answered (what was written no row counts) for one
// with a size and no bytes, or one whose varint and bytes would pass
// pbyLimit, so that the next row of a browse walks its lists once.
// REQUIRES: kCheck false: the list passed eCheckList and its bytes fit;
// kCheck true: 0 <= n < 128, pList non-null unless n is 0, and p <=
// pbyLimit with room for the count's byte before it.
template <bool kCheck>
unsigned char* pbyPutList(unsigned char* p, const _stRecordCacheBytes* pList, int n,
                          const unsigned char* pbyLimit) {
  // (The rare case first: only a test taken is a counted step.)
  if (!kCheck && n >= 0x80) {
    p = pbyPutVarint(p, static_cast<unsigned int>(n));
  } else {
    *p++ = static_cast<unsigned char>(n);
  }
  for (int i = 0; i < n; ++i) {
    const _stRecordCacheBytes& b = pList[i];
    // 0: absent; else the length + 1 and the bytes (the mask keeps a
    // branch out of every entry: an absent entry copies no byte).
    const unsigned int nSize = b.nSize & (0u - static_cast<unsigned int>(b.bPresent != 0));
    const unsigned int nMark = (b.nSize + 1) & (0u - static_cast<unsigned int>(b.bPresent != 0));
    // (Judged together: one test per entry, which no good entry takes. As
    // integers: no pointer difference with the null limit of a list
    // checked before, whose test the compiler drops.)
    const unsigned int nRoom = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pbyLimit) -
                                                         reinterpret_cast<uintptr_t>(p));
    if (kCheck & ((nRoom < static_cast<unsigned int>(kMaxVarint)) |
                  (nSize > nRoom - static_cast<unsigned int>(kMaxVarint)) |
                  ((nSize != 0) & (b.pbyData == nullptr))))
      return nullptr;
    if (nMark >= 0x80) {
      p = pbyPutVarint(p, nMark);
    } else {
      *p++ = static_cast<unsigned char>(nMark);
    }
    PutBytes(p, b.pbyData, nSize);
    p += nSize;
  }
  return p;
}

// pbyPutList<true> by the SSE2 road's copies (the same bytes, the same
// answer), walked by pointer: the count that the loop would keep is one
// register more, which i386 has not.
[[gnu::always_inline]] KQ_COPY_SSE2 inline unsigned char* pbyPutCheckedListSSE2(
    unsigned char* p, const _stRecordCacheBytes* pList, int n, const unsigned char* pbyLimit) {
  *p++ = static_cast<unsigned char>(n);
  for (const _stRecordCacheBytes* const pEnd = pList + n; pList != pEnd; ++pList) {
    const unsigned int nPresent = 0u - static_cast<unsigned int>(pList->bPresent != 0);
    const unsigned int nSize = pList->nSize & nPresent;
    // The entry's mark (at most kMaxVarint bytes) and bytes before the limit
    // (the room is never negative: each entry written stays within it).
    const unsigned int nRoom = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pbyLimit) -
                                                         reinterpret_cast<uintptr_t>(p));
    if (nRoom < static_cast<unsigned int>(kMaxVarint)) return nullptr;
    if (nSize > nRoom - static_cast<unsigned int>(kMaxVarint)) return nullptr;
    const unsigned char* const pbyData = pList->pbyData;
    if (pbyData == nullptr && nSize != 0) return nullptr;
    const unsigned int nMark = (nSize + 1) & nPresent;
    if (nMark >= 0x80) {
      p = pbyPutVarint(p, nMark);
    } else {
      *p++ = static_cast<unsigned char>(nMark);
    }
    kqcopy::PutBytesSSE2(p, pbyData, nSize);
    p += nSize;
  }
  return p;
}

const unsigned char* pbySkipList(const unsigned char* p) {
  unsigned int nCount;
  p = pbyGetVarint(p, &nCount);
  for (unsigned int i = 0; i < nCount; ++i) {
    unsigned int n;
    p = pbyGetVarint(p, &n);
    if (n != 0) p += n - 1;
  }
  return p;
}

// Entry nItem of the list at p (absent when the list is shorter).
void GetListEntry(const unsigned char* p, int nItem, _stRecordCacheBytes* pOut) {
  *pOut = _stRecordCacheBytes{};
  unsigned int nCount;
  p = pbyGetVarint(p, &nCount);
  for (unsigned int i = 0; i < nCount; ++i) {
    _stRecordCacheBytes b;
    p = pbyGetBytes(p, &b);
    if (i == static_cast<unsigned int>(nItem)) {
      *pOut = b;
      return;
    }
  }
}

}  // namespace

INARecordCacheHeap* INARecordCacheHeap::pGetDefault() {
  static CoreHeap s_clHeap;
  return &s_clHeap;
}

const char* pszRecordCacheStatusName(eRECORDCACHESTATUS eStatus) {
  switch (eStatus) {
    case RCS_OK: return "RCS_OK";
    case RCS_CAP_REACHED: return "RCS_CAP_REACHED";
    case RCS_OUT_OF_MEMORY: return "RCS_OUT_OF_MEMORY";
    case RCS_ROW_TOO_LARGE: return "RCS_ROW_TOO_LARGE";
    case RCS_IDENTIFIER_TOO_LARGE: return "RCS_IDENTIFIER_TOO_LARGE";
    case RCS_LAYOUT_MISMATCH: return "RCS_LAYOUT_MISMATCH";
    case RCS_NO_SUCH_ROW: return "RCS_NO_SUCH_ROW";
    case RCS_BAD_ARGUMENT: return "RCS_BAD_ARGUMENT";
  }
  return "?";
}

CNARecordCache::CNARecordCache() : m_bSSE2Road(g_bRecordCacheSSE2) {
  static_assert(sizeof(_stEntry) == kRecordCacheEntryBytes, "the cap counts an entry's bytes");
}

CNARecordCache::~CNARecordCache() {
  _TellReader(-1);
  _FreeRows();
  _FreeLayout();
}

void CNARecordCache::_FreeLayout() {
  m_pLayoutHeap->Del(m_pSegments);
  m_pLayoutHeap->Del(m_pRuns);
  m_pSegments = nullptr;
  m_pRuns = nullptr;
  m_nSegments = 0;
  m_nRuns = 0;
}

void CNARecordCache::_FreeRows() {
  _ForgetNextRow();
  for (int i = 0; i < m_nChunksKept; ++i) m_pHeap->Del(m_pChunks[i].pby);
  m_pHeap->Del(m_pChunks);
  m_pChunks = nullptr;
  m_nChunks = 0;
  m_nCurrentChunk = -1;
  m_nChunksKept = 0;
  m_nChunkSlots = 0;
  while (m_pSlabs != nullptr) {
    _stSlab* const pPrevious = m_pSlabs->pPrevious;
    m_pHeap->Del(m_pSlabs);
    m_pSlabs = pPrevious;
  }
  m_nSlabSpare = 0;
  m_pHeap->Del(m_ppBlocks);
  m_ppBlocks = nullptr;
  m_nBlocks = 0;
  m_nBlockSlots = 0;
  m_pHeap->Del(m_pnBuckets);
  m_pnBuckets = nullptr;
  m_nBuckets = 0;
  m_nHashed = 0;
  m_nCount = 0;
  m_nSeqFirst = kSeqOrigin;
  m_nSeqBase = kSeqOrigin;
  m_llStoredBytes = 0;
  m_llDropped = 0;
}

void CNARecordCache::SupprimeTout() {
  _TellReader(-1);
  _FreeRows();
  m_llFirstRow = 0;
  m_bComplete = false;
  m_bCapReached = false;
}

void CNARecordCache::EmptyFrom(long long llFirstRow) {
  _TellReader(-1);
  _ForgetNextRow();
  // The blocks stay for the rows to come: a statement that restarts after
  // the cap fills them again at once.
  for (int i = 0; i < m_nChunks; ++i) {
    m_pChunks[i].nUsed = 0;
    m_pChunks[i].nRows = 0;
    m_pChunks[i].bFree = 0;
  }
  m_nChunks = 0;
  m_nCurrentChunk = -1;
  for (int i = 0; i < m_nBuckets && m_pnBuckets != nullptr; ++i) m_pnBuckets[i] = -1;
  m_nHashed = 0;
  m_nCount = 0;
  // The index blocks are all free: their order does not matter.
  m_nSeqFirst = kSeqOrigin;
  m_nSeqBase = kSeqOrigin;
  m_llStoredBytes = 0;
  m_llDropped = 0;
  m_llFirstRow = llFirstRow;
  m_bComplete = false;
  m_bCapReached = false;
}

// ---------------------------------------------------------------------------
// Stored rows

unsigned int CNARecordCache::_nSlotEnd(const unsigned char* pbyTable, int nSlot) const {
  if (nSlot < 0) return 0;
  if (m_nSlotWidth == 2) {
    uint16_t w;
    std::memcpy(&w, pbyTable + 2 * nSlot, sizeof w);
    return w;
  }
  uint32_t dw;
  std::memcpy(&dw, pbyTable + 4 * nSlot, sizeof dw);
  return dw;
}

void CNARecordCache::_View(const unsigned char* pbyRow, _stRowView* pView) const {
  pView->pbyTable = pbyRow;
  pView->pbyFixed = pbyRow + m_nSegments * m_nSlotWidth;
  pView->pbyVariable = pView->pbyFixed + m_nFixedBytes;
  const unsigned char* p = pView->pbyVariable + _nSlotEnd(pbyRow, m_nSegments - 1);
  pView->pbyMemos = p;
  p = pbyGetVarint(pbySkipList(p), &pView->nIdSize);
  pView->pbyId = p;
  pView->pbyCells = p + pView->nIdSize;
}

long long CNARecordCache::_llMeasure(const CNAZBRecord* pclRecord, unsigned int nIdSize,
                                     long long llListBytes) const {
  const unsigned char* pbyBuffer = pclRecord->pbyGetNullValuesFlags();
  long long n = static_cast<long long>(m_nSegments) * m_nSlotWidth + m_nFixedBytes;
  const _stSegment* pSeg = m_pSegments;
  for (int i = 0; i < m_nSegments; ++i, ++pSeg)
    n += nKeptSize(pbyBuffer + pSeg->nOffset, pSeg->nSize, pSeg->bUnicode);
  return n + nVarintSize(nIdSize) + static_cast<long long>(nIdSize) + llListBytes;
}

// Every row stored comes here: its copies (a few words each, seven or so a
// row), the slots' trims and the tail's lists are taken inline (flatten), as
// a move back takes them, since under emulation each call's return is a jump
// looked up anew, dearer than the copy it makes.
template <bool kCheck>
[[gnu::flatten]] unsigned char* CNARecordCache::_pbyPutRow(
    const CNAZBRecord* pclRecord, const unsigned char* pbyId, unsigned int nIdSize,
    const _stRecordCacheMemo* pMemos, int nMemos, const _stRecordCacheCell* pCells, int nCells,
    unsigned char* pbyOut, const unsigned char* pbyEnd) const {
  const unsigned char* pbyBuffer = pclRecord->pbyGetNullValuesFlags();
  unsigned char* pbyTable = pbyOut;
  unsigned char* p = pbyOut + m_nSegments * m_nSlotWidth;
  // Runs and slots are mostly a few dozen bytes: copied by a few word
  // moves (PutBytes), not by a call of the C library each.
  const _stRun* pRun = m_pRuns;
  for (int i = 0; i < m_nRuns; ++i, ++pRun) {
    PutBytes(p, pbyBuffer + pRun->nOffset, static_cast<unsigned int>(pRun->nSize));
    p += pRun->nSize;
  }
  // Each slot trimmed and copied in the one look at it: its end goes into
  // the table as the bytes go after the last slot's. (The table's usual
  // width, 16 bits, is the test not taken.)
  unsigned char* const pbyVariable = p;
  const _stSegment* pSeg = m_pSegments;
  for (int i = 0; i < m_nSegments; ++i, ++pSeg) {
    const unsigned char* pbySlot = pbyBuffer + pSeg->nOffset;
    const unsigned int nUsed = nKeptSize(pbySlot, pSeg->nSize, pSeg->bUnicode);
    PutBytes(p, pbySlot, nUsed);
    p += nUsed;
    const unsigned int nEnd = static_cast<unsigned int>(p - pbyVariable);
    if (m_nSlotWidth != 2) {
      const uint32_t dw = nEnd;
      std::memcpy(pbyTable + 4 * static_cast<unsigned int>(i), &dw, sizeof dw);
    } else {
      const uint16_t w = static_cast<uint16_t>(nEnd);
      std::memcpy(pbyTable + 2 * static_cast<unsigned int>(i), &w, sizeof w);
    }
  }
  // The memos first in the tail: a move reads them back and neither the
  // identifier nor the cells, so that it decodes no length to reach them.
  // Checked, they keep back the room of the identifier (its varint and
  // bytes) and of the cells' count.
  // (As integers: a choice would be a counted step per row, and the
  // unchecked road's null end is never looked at.)
  p = pbyPutList<kCheck>(p, pMemos, nMemos,
                         reinterpret_cast<const unsigned char*>(
                             reinterpret_cast<uintptr_t>(pbyEnd) - (kRowBoundTail + nIdSize + 1)));
  if (kCheck & (p == nullptr)) return nullptr;
  // (The rare long identifier first: only a test taken is a counted step.)
  if (nIdSize >= 0x80) {
    p = pbyPutVarint(p, nIdSize);
  } else {
    *p++ = static_cast<unsigned char>(nIdSize);
  }
  PutBytes(p, pbyId, nIdSize);
  p += nIdSize;
  return pbyPutList<kCheck>(p, pCells, nCells, pbyEnd);
}
// The same walk as _pbyPutRow<true>, by the SSE2 road's copies and trims.
[[gnu::always_inline]] inline __attribute__((target("sse2"))) unsigned char*
CNARecordCache::_pbyPutNextRowSSE2(
    const CNAZBRecord* pclRecord, const unsigned char* pbyId, unsigned int nIdSize,
    const _stRecordCacheMemo* pMemos, int nMemos, const _stRecordCacheCell* pCells, int nCells,
    unsigned char* pbyOut, const unsigned char* pbyEnd) const {
  // The layout taken once: every byte written may be any of the store's
  // own (to the compiler), which would read each of them again after it.
  const unsigned char* const pbyBuffer = pclRecord->pbyGetNullValuesFlags();
  const _stRun* pRun = m_pRuns;
  const _stRun* const pRunEnd = pRun + m_nRuns;
  const _stSegment* pSeg = m_pSegments;
  const _stSegment* const pSegEnd = pSeg + m_nSegments;
  const bool bNarrow = m_nSlotWidth == 2;
  unsigned char* pbyTable = pbyOut;
  unsigned char* p = pbyOut + m_nSegments * m_nSlotWidth;
  for (; pRun != pRunEnd; ++pRun) {
    kqcopy::PutBytesSSE2(p, pbyBuffer + pRun->nOffset, static_cast<unsigned int>(pRun->nSize));
    p += pRun->nSize;
  }
  unsigned char* const pbyVariable = p;
  for (; pSeg != pSegEnd; ++pSeg) {
    const unsigned char* pbySlot = pbyBuffer + pSeg->nOffset;
    const unsigned int nUsed = nKeptSizeSSE2(pbySlot, pSeg->nSize, pSeg->bUnicode);
    kqcopy::PutBytesSSE2(p, pbySlot, nUsed);
    p += nUsed;
    const unsigned int nEnd = static_cast<unsigned int>(p - pbyVariable);
    if (bNarrow) {
      const uint16_t w = static_cast<uint16_t>(nEnd);
      std::memcpy(pbyTable, &w, sizeof w);
      pbyTable += sizeof w;
    } else {
      const uint32_t dw = nEnd;
      std::memcpy(pbyTable, &dw, sizeof dw);
      pbyTable += sizeof dw;
    }
  }
  p = pbyPutCheckedListSSE2(p, pMemos, nMemos,
                            reinterpret_cast<const unsigned char*>(
                                reinterpret_cast<uintptr_t>(pbyEnd) - (kRowBoundTail + nIdSize + 1)));
  if (p == nullptr) return nullptr;
  if (nIdSize >= 0x80) {
    p = pbyPutVarint(p, nIdSize);
  } else {
    *p++ = static_cast<unsigned char>(nIdSize);
  }
  kqcopy::PutBytesSSE2(p, pbyId, nIdSize);
  p += nIdSize;
  return pbyPutCheckedListSSE2(p, pCells, nCells, pbyEnd);
}

int CNARecordCache::_nRowSize(const unsigned char* pbyRow) const {
  _stRowView view;
  _View(pbyRow, &view);
  return static_cast<int>(pbySkipList(view.pbyCells) - pbyRow);
}

const unsigned char* CNARecordCache::_pbyRow(const _stEntry* pEntry) const {
  return m_pChunks[pEntry->dwPosition >> kOffsetBits].pby + (pEntry->dwPosition & kOffsetMask);
}

int CNARecordCache::_nChunkLimit() const {
  long long n = m_llCap / 8;
  if (n > kRecordCacheChunkMax) n = kRecordCacheChunkMax;
  if (n < kRecordCacheChunkMin) n = kRecordCacheChunkMin;
  return static_cast<int>(n);
}

unsigned char* CNARecordCache::_pbyReserve(int nSize, unsigned int* pdwPosition) {
  _ForgetNextRow();
  if (m_nCurrentChunk >= 0) {
    _stChunk& last = m_pChunks[m_nCurrentChunk];
    if (last.nCapacity - last.nUsed >= nSize) {
      *pdwPosition = (static_cast<unsigned int>(m_nCurrentChunk) << kOffsetBits) |
                     static_cast<unsigned int>(last.nUsed);
      return last.pby + last.nUsed;
    }
  }
  // A row never straddles two chunks: the rest of this one stays unused.
  const long long nLimit = _nChunkLimit();
  long long nCapacity = m_nCurrentChunk < 0 ? kRecordCacheFirstChunk
                                            : 2LL * m_pChunks[m_nCurrentChunk].nCapacity;
  if (nCapacity > nLimit) nCapacity = nLimit;
  if (nCapacity < nSize) nCapacity = nSize;
  // A chunk freed when its rows were given up comes first: a browse that
  // goes on past the cap fills the blocks it already has.
  int nFreed = -1;
  for (int i = 0; i < m_nChunks && nFreed < 0; ++i)
    if (m_pChunks[i].bFree) nFreed = i;
  if (nFreed >= 0) {
    _stChunk& freed = m_pChunks[nFreed];
    if (freed.nCapacity < nCapacity) {
      // Smaller than the chunks have grown to: a larger block in its place,
      // or, without memory, the block as it is when the row fits.
      auto* pby = static_cast<unsigned char*>(m_pHeap->pNew(static_cast<unsigned int>(nCapacity)));
      if (pby != nullptr) {
        m_pHeap->Del(freed.pby);
        freed.pby = pby;
        freed.nCapacity = static_cast<int>(nCapacity);
      } else if (freed.nCapacity < nSize) {
        return nullptr;
      }
    }
    freed.bFree = 0;
    freed.nUsed = 0;
    freed.nRows = 0;
    m_nCurrentChunk = nFreed;
    *pdwPosition = static_cast<unsigned int>(nFreed) << kOffsetBits;
    return freed.pby;
  }
  if (m_nChunks >= kMaxChunks) return nullptr;
  if (m_nChunks < m_nChunksKept) {
    // A chunk kept from before the cache was emptied, replaced when it is
    // too small for this row.
    _stChunk& kept = m_pChunks[m_nChunks];
    if (kept.nCapacity < nSize) {
      auto* pby = static_cast<unsigned char*>(m_pHeap->pNew(static_cast<unsigned int>(nCapacity)));
      if (pby == nullptr) return nullptr;
      m_pHeap->Del(kept.pby);
      kept.pby = pby;
      kept.nCapacity = static_cast<int>(nCapacity);
    }
    kept.nUsed = 0;
    kept.nRows = 0;
    kept.bFree = 0;
    m_nCurrentChunk = m_nChunks;
    *pdwPosition = static_cast<unsigned int>(m_nChunks) << kOffsetBits;
    return m_pChunks[m_nChunks++].pby;
  }
  if (m_nChunks == m_nChunkSlots) {
    const int nNew = m_nChunkSlots == 0 ? 8 : 2 * m_nChunkSlots;
    auto* p = static_cast<_stChunk*>(
        m_pHeap->pResize(m_pChunks, static_cast<unsigned int>(nNew * sizeof(_stChunk))));
    if (p == nullptr) return nullptr;
    m_pChunks = p;
    m_nChunkSlots = nNew;
  }
  auto* pby = static_cast<unsigned char*>(m_pHeap->pNew(static_cast<unsigned int>(nCapacity)));
  if (pby == nullptr) return nullptr;
  m_pChunks[m_nChunks] = {pby, static_cast<int>(nCapacity), 0, 0, 0, 0};
  m_nCurrentChunk = m_nChunks;
  *pdwPosition = static_cast<unsigned int>(m_nChunks) << kOffsetBits;
  m_nChunksKept = ++m_nChunks;
  return pby;
}

// ---------------------------------------------------------------------------
// Identifier hash

unsigned int CNARecordCache::dwHashIdentifier(const unsigned char* pbyId, unsigned int nIdSize) {
  // FNV-1a a 32-bit word a step, then the last bytes one at a time:
  // identifiers are short key values (a row's, hashed as it is stored) and
  // every byte counts. The shifts bring each word's high bytes, which the
  // multiply only carries upwards, down to the bits a bucket is taken from.
  unsigned int h = 2166136261u ^ nIdSize;
  unsigned int i = 0;
  for (; i + 4 <= nIdSize; i += 4) {
    uint32_t w;
    std::memcpy(&w, pbyId + i, sizeof w);
    h = (h ^ w) * 16777619u;
    h ^= h >> 15;
  }
  for (; i < nIdSize; ++i) h = (h ^ pbyId[i]) * 16777619u;
  return h ^ (h >> 16);
}

// (Both inline: the next row of a browse going forwards takes them, once a
// row.)
inline void CNARecordCache::_HashLink(int nSeq, _stEntry* pEntry) {
  ++m_nHashed;
  if (m_pnBuckets == nullptr) {
    pEntry->nNext = kHashLater;
    return;
  }
  int& nHead = m_pnBuckets[pEntry->dwHash % static_cast<unsigned int>(m_nBuckets)];
  pEntry->nNext = nHead;
  nHead = nSeq;
}

inline void CNARecordCache::_SetEntry(int nSeq, _stEntry* pEntry, unsigned int dwPosition,
                                      int nState, const unsigned char* pbyId,
                                      unsigned int nIdSize) {
  pEntry->dwPosition = dwPosition;
  pEntry->nState = nState;
  pEntry->nNext = kNotHashed;
  pEntry->dwHash = 0;
  if (nIdSize > 0) {
    if (m_pnBuckets == nullptr) {
      // No table yet (a browse that never looks for an identifier has
      // none): the identifier is hashed when the table is built, from the
      // row's bytes, not as every row comes.
      ++m_nHashed;
      pEntry->nNext = kHashLater;
      return;
    }
    pEntry->dwHash = dwHashIdentifier(pbyId, nIdSize);
    _HashLink(nSeq, pEntry);
    _MaybeGrowBuckets();
  }
}

void CNARecordCache::_HashUnlink(int nSeq, _stEntry* pEntry) {
  if (pEntry->nNext == kNotHashed) return;
  if (pEntry->nNext == kHashLater) {
    pEntry->nNext = kNotHashed;
    --m_nHashed;
    return;
  }
  int* pnLink = &m_pnBuckets[pEntry->dwHash % static_cast<unsigned int>(m_nBuckets)];
  while (*pnLink != nSeq) pnLink = &_pEntry(*pnLink)->nNext;
  *pnLink = pEntry->nNext;
  pEntry->nNext = kNotHashed;
  --m_nHashed;
}

long long CNARecordCache::llFindRow(const unsigned char* pbyId, unsigned int nIdSize) {
  if (pbyId == nullptr || nIdSize == 0 || m_nHashed == 0) return -1;
  if (m_pnBuckets == nullptr) _GrowBuckets();
  const unsigned int dwHash = dwHashIdentifier(pbyId, nIdSize);
  if (m_pnBuckets == nullptr) {
    // No memory for the table: the rows held, each compared by its hash.
    // (Every identifier waits for the table, most of them not hashed yet:
    // compared by their bytes.)
    for (int nSeq = m_nSeqFirst; nSeq < m_nSeqFirst + m_nCount; ++nSeq) {
      const _stEntry* pEntry = _pEntry(nSeq);
      if (pEntry->nNext == kNotHashed) continue;
      _stRowView view;
      _View(_pbyRow(pEntry), &view);
      if (view.nIdSize == nIdSize && std::memcmp(view.pbyId, pbyId, nIdSize) == 0)
        return _llRowOfSeq(nSeq);
    }
    return -1;
  }
  int nBest = -1;
  for (int i = m_pnBuckets[dwHash % static_cast<unsigned int>(m_nBuckets)]; i >= 0;) {
    const _stEntry* pEntry = _pEntry(i);
    if (pEntry->dwHash == dwHash && (nBest < 0 || i < nBest)) {
      _stRowView view;
      _View(_pbyRow(pEntry), &view);
      if (view.nIdSize == nIdSize && std::memcmp(view.pbyId, pbyId, nIdSize) == 0) nBest = i;
    }
    i = pEntry->nNext;
  }
  return nBest < 0 ? -1 : _llRowOfSeq(nBest);
}

// ---------------------------------------------------------------------------
// Rows

namespace {

// A list of memos or cells as given, walked once per row: whether each
// entry is bytes with their length or none (LIST_BAD otherwise, whatever
// else it holds), whether each fits a chunk, and the bytes of the tail's
// entries (*pllBytes, the count's varint included) when it does.
// (Bits, so that a row's two lists are judged together.)
enum eLISTCHECK : int { LIST_OK = 0, LIST_BAD = 1, LIST_TOO_LARGE = 2 };

eLISTCHECK eCheckList(const _stRecordCacheBytes* p, int n, long long* pllBytes) {
  *pllBytes = 0;
  if (n < 0 || (n > 0 && p == nullptr)) return LIST_BAD;
  if (n > kRecordCacheChunkMax) {
    for (int i = 0; i < n; ++i) {
      if (p[i].bPresent && p[i].nSize > 0 && p[i].pbyData == nullptr) return LIST_BAD;
    }
    return LIST_TOO_LARGE;
  }
  // A list has a few entries, each mostly short: an entry's varint is one
  // byte below 127 bytes. Every entry fitting a chunk, the sum (at most
  // 2^21 entries of at most 2^21 + 5 bytes) cannot wrap.
  long long llBytes = n < 0x80 ? 1 : nVarintSize(static_cast<unsigned int>(n));
  bool bTooLarge = false;
  for (int i = 0; i < n; ++i) {
    const unsigned int nSize = p[i].nSize;
    if (!p[i].bPresent) {
      ++llBytes;
    } else if (nSize > 0 && p[i].pbyData == nullptr) {
      return LIST_BAD;
    } else if (nSize < 0x7F) {
      llBytes += 1 + nSize;
    } else {
      bTooLarge = bTooLarge || nSize > static_cast<unsigned int>(kRecordCacheChunkMax);
      llBytes += llBytesOf(p[i]);
    }
  }
  if (bTooLarge) return LIST_TOO_LARGE;
  *pllBytes = llBytes;
  return LIST_OK;
}

// The tail bytes of one list whose entries each fit a chunk with their
// bytes given, added to *pnBytes; 0 (and *pnBytes left as it was) for any
// other list. One pass and no branch per entry: an absent entry counts as
// empty (both take a one-byte mark).
inline int bAddListBytes(const _stRecordCacheBytes* p, int n, unsigned int* pnBytes) {
  unsigned int nBytes = *pnBytes + 1;
  unsigned int nOdd = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned int nSize = p[i].nSize & (0u - static_cast<unsigned int>(p[i].bPresent != 0));
    nOdd |= static_cast<unsigned int>(nSize > static_cast<unsigned int>(kRecordCacheChunkMax)) |
            (static_cast<unsigned int>(nSize != 0) &
             static_cast<unsigned int>(p[i].pbyData == nullptr));
    nBytes += static_cast<unsigned int>(nVarintSize(nSize + 1)) + nSize;
  }
  if (nOdd != 0) return 0;
  *pnBytes = nBytes;
  return 1;
}

// Both lists of a row at once: the bits eCheckList gives either, and
// their bytes together. A row's lists are mostly a memo or two and a key
// cell or two: when both have fewer than 128 entries (a one-byte count),
// each fitting a chunk with its bytes given, they are summed without a
// branch per entry (at most 2 * 127 entries of at most 2^21 + 4 bytes: no
// wrap); any other row's lists go through eCheckList.
int nCheckLists(const _stRecordCacheBytes* pMemos, int nMemos, const _stRecordCacheBytes* pCells,
                int nCells, long long* pllBytes) {
  unsigned int nBytes = 0;
  if ((static_cast<unsigned int>(nMemos) < 0x80) & (static_cast<unsigned int>(nCells) < 0x80) &
      ((nMemos == 0) | (pMemos != nullptr)) & ((nCells == 0) | (pCells != nullptr))) {
    if (bAddListBytes(pMemos, nMemos, &nBytes) && bAddListBytes(pCells, nCells, &nBytes)) {
      *pllBytes = nBytes;
      return LIST_OK;
    }
  }
  long long llMemoBytes = 0;
  long long llCellBytes = 0;
  const int nLists =
      eCheckList(pMemos, nMemos, &llMemoBytes) | eCheckList(pCells, nCells, &llCellBytes);
  *pllBytes = llMemoBytes + llCellBytes;
  return nLists;
}

}  // namespace

void CNARecordCache::ShiftRows(long long llShift) {
  if (llShift == 0) return;
  _TellReader(-1);
  _ForgetNextRow();
  m_llFirstRow += llShift;
  if (m_llDropBefore != LLONG_MIN && m_llDropBefore != LLONG_MAX) m_llDropBefore += llShift;
  if (m_llDropAfter != LLONG_MIN && m_llDropAfter != LLONG_MAX) m_llDropAfter += llShift;
}

// The next row of a browse going forwards (nearly every row stored): a
// buffer of the layout, its largest form without the lists' entries
// fitting the current chunk's free room, the last index block with its
// entry and the cap not in reach. It is written where it goes, its lists
// judged as they are written, and counted at once: one walk of the lists,
// none of the general road's questions. A row that is not such a row,
// whose lists are not good or do not fit, or that would pass the cap takes
// the general road (false), which judges it from the start (and writes it
// again): what was written here is nobody's.
// What holds from one row to the next (the layout, the current chunk, the
// index block with room, the cap's distance) is looked up once by
// _bReadyNextRow and kept until the store changes by any other road; a row
// asks only what is its own (its buffer, number, lists and identifier) and
// the chunk's room. (Each check a branch that a good row never takes: fewer
// steps than judging them together, and the first that fails ends the
// checks.)
// (Both inline in the two roads' entries, so that the row's parts are
// taken from the caller once; the row's write between them is the road's
// own.)
[[gnu::always_inline]] inline CNARecordCache::_stChunk* CNARecordCache::_pNextRowChunk(
    long long llRow, const CNAZBRecord* pclRecord, const unsigned char* pbyId,
    unsigned int nIdSize, const _stRecordCacheMemo* pMemos, int nMemos,
    const _stRecordCacheCell* pCells, int nCells) {
  if (pclRecord == nullptr) return nullptr;
  if (pclRecord->pbyGetNullValuesFlags() == nullptr) return nullptr;
  if (pclRecord->nGetBufferLength() != m_nBufferLength) return nullptr;
  if (pclRecord->nGetFlagFieldSize() != m_nFlagFieldSize) return nullptr;
  // Both counts one byte each (negative ones are large here), a list given
  // for each count, bytes for the identifier.
  if (static_cast<unsigned int>(nMemos | nCells) >= 0x80) return nullptr;
  if (pMemos == nullptr && nMemos != 0) return nullptr;
  if (pCells == nullptr && nCells != 0) return nullptr;
  if (pbyId == nullptr && nIdSize != 0) return nullptr;
  // The row that follows the last one held (a row put before the first
  // does not ready the road).
  if (m_nNextRows <= 0) {
    if (llRow != m_llFirstRow + m_nCount || !_bReadyNextRow()) return nullptr;
  } else if (((static_cast<uint32_t>(llRow) ^ static_cast<uint32_t>(m_llNextRow)) |
              (static_cast<uint32_t>(static_cast<unsigned long long>(llRow) >> 32) ^
               static_cast<uint32_t>(static_cast<unsigned long long>(m_llNextRow) >> 32))) != 0) {
    // (Word by word: a 64-bit test takes the vector unit's steps here.)
    return nullptr;
  }
  _stChunk& chunk = *m_pNextChunk;
  // The room past the row's largest form without its identifier: negative
  // when the bound stands past a chunk, and the identifier no larger than
  // what is left (so within a chunk: no sum below can wrap).
  const int nSpare = chunk.nCapacity - chunk.nUsed - m_nNextRowBound;
  if ((nSpare < 0) | (static_cast<unsigned int>(nSpare) < nIdSize)) return nullptr;
  return &chunk;
}

bool CNARecordCache::_bReadyNextRow() {
  if ((m_nBufferLength < 0) | (m_nCurrentChunk < 0)) return false;
  const int nNextSeq = m_nSeqFirst + m_nCount;
  // Entries left in the next row's block (blocks lie apart), none past the
  // last block, and sequence numbers left.
  const int nIndex = nNextSeq - m_nSeqBase;
  const int nRows = std::min({kRecordCacheIndexStep - nIndex % kRecordCacheIndexStep,
                              m_nBlocks * kRecordCacheIndexStep - nIndex,
                              kSeqOrigin + kMaxRows - nNextSeq});
  if (nRows <= 0) return false;
  const long long llRoom = m_llCap - llGetBytesUsed();
  m_nNextCapRoom = static_cast<int>(std::clamp<long long>(llRoom, 0, INT_MAX));
  m_pNextEntry = _pEntry(nNextSeq);
  m_pNextChunk = &m_pChunks[m_nCurrentChunk];
  m_dwNextChunk = static_cast<unsigned int>(m_nCurrentChunk) << kOffsetBits;
  m_nNextRows = nRows;
  m_llNextRow = m_llFirstRow + m_nCount;
  return true;
}

[[gnu::always_inline]] inline bool CNARecordCache::_bCountNextRow(_stChunk* pChunk,
                                                                  const unsigned char* pbyEnd,
                                                                  int nState,
                                                                  const unsigned char* pbyId,
                                                                  unsigned int nIdSize) {
  _stChunk& chunk = *pChunk;
  if (pbyEnd == nullptr) return false;
  const int nAt = chunk.nUsed;
  const int nSize = static_cast<int>(pbyEnd - (chunk.pby + nAt));
  // (An empty store takes its first row whatever the cap: the general road
  // judges a row the room left refuses.)
  const int nCost = nSize + kRecordCacheEntryBytes;
  if (nCost > m_nNextCapRoom) return false;
  m_nNextCapRoom -= nCost;
  chunk.nUsed = nAt + nSize;
  ++chunk.nRows;
  m_llStoredBytes += nSize;
  ++m_nCount;
  --m_nNextRows;
  ++m_llNextRow;
  // (The entry lies in the last block: counted by m_nNextRows.)
  _stEntry* const pEntry = m_pNextEntry++;
  pEntry->dwPosition = m_dwNextChunk | static_cast<unsigned int>(nAt);
  pEntry->nState = nState;
  if (nIdSize == 0) {
    pEntry->nNext = kNotHashed;
    pEntry->dwHash = 0;
    return true;
  }
  if (m_pnBuckets == nullptr) {
    // No table yet (a browse that never looks for an identifier has
    // none): hashed when the table is built, from the row's bytes.
    ++m_nHashed;
    pEntry->nNext = kHashLater;
    pEntry->dwHash = 0;
    return true;
  }
  _HashNextRow(pEntry, pbyId, nIdSize);
  return true;
}

void CNARecordCache::_HashNextRow(_stEntry* pEntry, const unsigned char* pbyId,
                                  unsigned int nIdSize) {
  pEntry->dwHash = dwHashIdentifier(pbyId, nIdSize);
  _HashLink(m_nSeqFirst + m_nCount - 1, pEntry);
  _MaybeGrowBuckets();
}

eRECORDCACHESTATUS CNARecordCache::_eInserePlain(long long llRow, const CNAZBRecord* pclRecord,
                                                 int nState, const unsigned char* pbyId,
                                                 unsigned int nIdSize,
                                                 const _stRecordCacheMemo* pMemos, int nMemos,
                                                 const _stRecordCacheCell* pCells, int nCells) {
  if (_stChunk* const pChunk =
          _pNextRowChunk(llRow, pclRecord, pbyId, nIdSize, pMemos, nMemos, pCells, nCells)) {
    const unsigned char* const pbyEnd =
        _pbyPutRow<true>(pclRecord, pbyId, nIdSize, pMemos, nMemos, pCells, nCells,
                         pChunk->pby + pChunk->nUsed, pChunk->pby + pChunk->nCapacity);
    if (_bCountNextRow(pChunk, pbyEnd, nState, pbyId, nIdSize)) return RCS_OK;
  }
  return _eInsereGeneral(llRow, pclRecord, nState, pbyId, nIdSize, pMemos, nMemos, pCells, nCells);
}

// (Not flattened: what a row of a browse seldom takes, a long varint or a
// room under sixteen bytes, stays a call, and the few registers stay with
// the steps every row takes.)
__attribute__((target("sse2"), force_align_arg_pointer, regparm(3))) eRECORDCACHESTATUS
CNARecordCache::_eInsereSSE2(long long llRow, const CNAZBRecord* pclRecord, int nState,
                             const unsigned char* pbyId, unsigned int nIdSize,
                             const _stRecordCacheMemo* pMemos, int nMemos,
                             const _stRecordCacheCell* pCells, int nCells) {
  if (_stChunk* const pChunk =
          _pNextRowChunk(llRow, pclRecord, pbyId, nIdSize, pMemos, nMemos, pCells, nCells)) {
    const unsigned char* const pbyEnd =
        _pbyPutNextRowSSE2(pclRecord, pbyId, nIdSize, pMemos, nMemos, pCells, nCells,
                           pChunk->pby + pChunk->nUsed, pChunk->pby + pChunk->nCapacity);
    if (_bCountNextRow(pChunk, pbyEnd, nState, pbyId, nIdSize)) return RCS_OK;
  }
  return _eInsereGeneral(llRow, pclRecord, nState, pbyId, nIdSize, pMemos, nMemos, pCells, nCells);
}

eRECORDCACHESTATUS CNARecordCache::_eInsereGeneral(long long llRow, const CNAZBRecord* pclRecord,
                                                   int nState, const unsigned char* pbyId,
                                                   unsigned int nIdSize,
                                                   const _stRecordCacheMemo* pMemos, int nMemos,
                                                   const _stRecordCacheCell* pCells, int nCells) {
  // Whatever this road changes, the next row looks again.
  _ForgetNextRow();
  long long llListBytes = 0;
  const int nLists = nCheckLists(pMemos, nMemos, pCells, nCells, &llListBytes);
  if ((pclRecord == nullptr) | ((nLists & LIST_BAD) != 0) | ((nIdSize > 0) & (pbyId == nullptr)))
    return RCS_BAD_ARGUMENT;
  const unsigned char* const pbyFlags = pclRecord->pbyGetNullValuesFlags();
  const int nLength = pclRecord->nGetBufferLength();
  const int nFlagField = pclRecord->nGetFlagFieldSize();
  if ((m_nBufferLength < 0) | (pbyFlags == nullptr) | (nLength != m_nBufferLength) |
      (nFlagField != m_nFlagFieldSize))
    return RCS_LAYOUT_MISMATCH;
  const bool bAppend = llRow == llGetEndRow();
  const bool bPrepend = !bAppend && m_llFirstRow != LLONG_MIN && llRow == m_llFirstRow - 1;
  const bool bNew = bAppend || bPrepend;
  if (!bNew && !bHolds(llRow)) return RCS_NO_SUCH_ROW;
  if (nIdSize > static_cast<unsigned int>(kRecordCacheChunkMax - 2 * kMaxVarint))
    return RCS_IDENTIFIER_TOO_LARGE;
  // Each list is bounded before it is summed: the sum cannot wrap.
  if (nLists != LIST_OK) return RCS_ROW_TOO_LARGE;
  // Sequence numbers are ints: the store refuses rows long before they
  // could wrap (emptying it starts them again).
  if ((bAppend && m_nSeqFirst + m_nCount >= kSeqOrigin + kMaxRows) ||
      (bPrepend && m_nSeqFirst <= kRecordCacheIndexStep)) {
    m_bCapReached = true;
    return RCS_CAP_REACHED;
  }
  // A new row whose largest form fits the current chunk's free room is
  // written there at once, measured by where its bytes end: one walk of
  // the layout. The room is nobody's until the row is counted in it, so
  // that a failure below leaves the store as it was.
  unsigned char* pbyWritten = nullptr;
  long long nSize;
  if (bNew && m_nCurrentChunk >= 0 &&
      m_pChunks[m_nCurrentChunk].nCapacity - m_pChunks[m_nCurrentChunk].nUsed >=
          _llRowBound(nIdSize, llListBytes)) {
    pbyWritten = m_pChunks[m_nCurrentChunk].pby + m_pChunks[m_nCurrentChunk].nUsed;
    nSize = _pbyPutRow<false>(pclRecord, pbyId, nIdSize, pMemos, nMemos, pCells, nCells,
                              pbyWritten, nullptr) -
            pbyWritten;
  } else {
    nSize = _llMeasure(pclRecord, nIdSize, llListBytes);
    if (nSize > kRecordCacheChunkMax) return RCS_ROW_TOO_LARGE;
  }
  unsigned char* pbyOld = bNew ? nullptr : const_cast<unsigned char*>(_pbyRow(_pRowEntry(llRow)));
  const bool bInPlace = pbyOld != nullptr && nSize <= _nRowSize(pbyOld);
  if (!bInPlace) {
    const long long llAfter = llGetBytesUsed() + nSize + (bNew ? kRecordCacheEntryBytes : 0);
    if ((!bNew || m_nCount > 0) && llAfter > m_llCap) {
      m_bCapReached = true;
      // A new row may make room by giving up rows at the other end.
      if (!bNew || !_bDropForRoom(nSize, bPrepend)) return RCS_CAP_REACHED;
      // The chunks changed under the row written: it is written again
      // where its room is found.
      pbyWritten = nullptr;
    }
  }
  // Taken after any row given up (a block of the index put in front moves
  // no sequence number). Everything that can fail comes before the first
  // change (a larger index changes no row).
  const int nIndex = bAppend    ? m_nSeqFirst + m_nCount
                     : bPrepend ? m_nSeqFirst - 1
                                : m_nSeqFirst + static_cast<int>(llRow - m_llFirstRow);
  if (bAppend && !_bGrowIndex()) return RCS_OUT_OF_MEMORY;
  // (The block put in front is the last thing that can fail before the
  // row's room, which puts it back when it fails.)
  if (bPrepend && !_bGrowIndexFront()) return RCS_OUT_OF_MEMORY;
  if (!bNew) _TellReader(llRow);
  _stEntry* pEntry = _pEntry(nIndex);
  unsigned int dwPosition = 0;
  if (bInPlace) {
    // The row keeps its room (the rest of it stays unused).
    dwPosition = pEntry->dwPosition;
    _pbyPutRow<false>(pclRecord, pbyId, nIdSize, pMemos, nMemos, pCells, nCells, pbyOld, nullptr);
  } else if (pbyWritten != nullptr) {
    // Where the row was written: the end of the current chunk, which
    // nothing since has moved.
    _stChunk& chunk = m_pChunks[m_nCurrentChunk];
    dwPosition = (static_cast<unsigned int>(m_nCurrentChunk) << kOffsetBits) |
                 static_cast<unsigned int>(chunk.nUsed);
    chunk.nUsed += static_cast<int>(nSize);
    ++chunk.nRows;
    m_llStoredBytes += nSize;
  } else {
    unsigned char* pby = _pbyReserve(static_cast<int>(nSize), &dwPosition);
    if (pby == nullptr) {
      // A block put in front for this row goes round to the end again.
      if (bPrepend && m_nSeqFirst - m_nSeqBase == kRecordCacheIndexStep) {
        _stEntry* pBlock = m_ppBlocks[0];
        std::memmove(m_ppBlocks, m_ppBlocks + 1,
                     static_cast<size_t>(m_nBlocks - 1) * sizeof(_stEntry*));
        m_ppBlocks[m_nBlocks - 1] = pBlock;
        m_nSeqBase += kRecordCacheIndexStep;
      }
      return RCS_OUT_OF_MEMORY;
    }
    _pbyPutRow<false>(pclRecord, pbyId, nIdSize, pMemos, nMemos, pCells, nCells, pby, nullptr);
    _stChunk& chunk = m_pChunks[dwPosition >> kOffsetBits];
    chunk.nUsed += static_cast<int>(nSize);
    ++chunk.nRows;
    // The row's former room stays counted until its chunk is freed.
    if (!bNew) --m_pChunks[pEntry->dwPosition >> kOffsetBits].nRows;
    m_llStoredBytes += nSize;
  }
  if (!bNew) _HashUnlink(nIndex, pEntry);
  if (bNew) ++m_nCount;
  if (bPrepend) {
    --m_nSeqFirst;
    --m_llFirstRow;
  }
  _SetEntry(nIndex, pEntry, dwPosition, nState, pbyId, nIdSize);
  return RCS_OK;
}


eRECORDCACHESTATUS CNARecordCache::eRefresh(long long llRow, const CNAZBRecord* pclRecord,
                                             const unsigned char* pbyId, unsigned int nIdSize,
                                             const _stRecordCacheMemo* pMemos, int nMemos) {
  _ForgetNextRow();
  long long llMemoBytes = 0;
  const eLISTCHECK eMemos = eCheckList(pMemos, nMemos, &llMemoBytes);
  if (pclRecord == nullptr || eMemos == LIST_BAD || (nIdSize > 0 && pbyId == nullptr))
    return RCS_BAD_ARGUMENT;
  if (m_nBufferLength < 0 || !bFitsLayout(pclRecord)) return RCS_LAYOUT_MISMATCH;
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  if (nIdSize > static_cast<unsigned int>(kRecordCacheChunkMax - 2 * kMaxVarint))
    return RCS_IDENTIFIER_TOO_LARGE;
  if (eMemos == LIST_TOO_LARGE) return RCS_ROW_TOO_LARGE;
  const int nSeq = m_nSeqFirst + static_cast<int>(llRow - m_llFirstRow);
  _stEntry* pEntry = _pEntry(nSeq);
  unsigned char* pbyOld = const_cast<unsigned char*>(_pbyRow(pEntry));
  // The old row looked at once: its size, its identifier and its key cells,
  // which the row keeps as they were read: a browse goes on from the order
  // values its row was read with, not from those a write gave it since.
  _stRowView view;
  _View(pbyOld, &view);
  const unsigned char* const pbyCellsEnd = pbySkipList(view.pbyCells);
  const int nCellBytes = static_cast<int>(pbyCellsEnd - view.pbyCells);
  const int nOldSize = static_cast<int>(pbyCellsEnd - pbyOld);
  const long long nSize = _llMeasure(pclRecord, nIdSize, llMemoBytes + nCellBytes);
  if (nSize > kRecordCacheChunkMax) return RCS_ROW_TOO_LARGE;
  const int nHome = static_cast<int>(pEntry->dwPosition >> kOffsetBits);
  const long long llOffset = pEntry->dwPosition & kOffsetMask;
  const bool bInPlace = nSize <= nOldSize;
  // Nothing follows the last row of a chunk: it grows into the chunk's
  // unused room.
  const bool bGrow = !bInPlace && llOffset + nOldSize == m_pChunks[nHome].nUsed &&
                     m_pChunks[nHome].nCapacity - llOffset >= nSize;
  if (!bInPlace && llGetBytesUsed() + (bGrow ? nSize - nOldSize : nSize) > m_llCap) {
    m_bCapReached = true;
    return RCS_CAP_REACHED;
  }
  const bool bSameId =
      view.nIdSize == nIdSize && (nIdSize == 0 || std::memcmp(view.pbyId, pbyId, nIdSize) == 0);
  // Everything that can fail comes before the first change.
  // The cells copied aside: the new row may be written over them.
  unsigned char abyCells[256];
  std::unique_ptr<unsigned char[]> pbyHeapCells;
  unsigned char* pbyCells = abyCells;
  if (nCellBytes > static_cast<int>(sizeof abyCells)) {
    pbyHeapCells.reset(new (std::nothrow) unsigned char[static_cast<size_t>(nCellBytes)]);
    if (pbyHeapCells == nullptr) return RCS_OUT_OF_MEMORY;
    pbyCells = pbyHeapCells.get();
  }
  std::memcpy(pbyCells, view.pbyCells, static_cast<size_t>(nCellBytes));
  unsigned char* pbyNew = pbyOld;
  unsigned int dwPosition = pEntry->dwPosition;
  if (!bInPlace && !bGrow) {
    pbyNew = _pbyReserve(static_cast<int>(nSize), &dwPosition);
    if (pbyNew == nullptr) return RCS_OUT_OF_MEMORY;
  }
  _TellReader(llRow);
  // Written with an empty list of cells (its one count byte), which the
  // cells kept then replace.
  unsigned char* const pbyEnd =
      _pbyPutRow<false>(pclRecord, pbyId, nIdSize, pMemos, nMemos, nullptr, 0, pbyNew, nullptr);
  std::memcpy(pbyEnd - 1, pbyCells, static_cast<size_t>(nCellBytes));
  if (bGrow) {
    m_pChunks[nHome].nUsed += static_cast<int>(nSize - nOldSize);
    m_llStoredBytes += nSize - nOldSize;
  } else if (!bInPlace) {
    _stChunk& chunk = m_pChunks[dwPosition >> kOffsetBits];
    chunk.nUsed += static_cast<int>(nSize);
    ++chunk.nRows;
    // The former room stays counted until its chunk is freed.
    --m_pChunks[nHome].nRows;
    m_llStoredBytes += nSize;
    pEntry->dwPosition = dwPosition;
  }
  if (!bSameId) {
    _HashUnlink(nSeq, pEntry);
    pEntry->nNext = kNotHashed;
    pEntry->dwHash = 0;
    if (nIdSize > 0) {
      pEntry->dwHash = dwHashIdentifier(pbyId, nIdSize);
      _HashLink(nSeq, pEntry);
      _MaybeGrowBuckets();
    }
  }
  return RCS_OK;
}

const CNARecordCache::_stEntry* CNARecordCache::_pHeldEntry(long long llRow) const {
  // Once the row is known to be held, its distance from the first row held
  // fits 32 bits, and the entry's place in the index, counted from its
  // first block, is never negative, so that the division by the block size
  // needs no correction for a sign.
  const unsigned long long ullFromFirst =
      static_cast<unsigned long long>(llRow) - static_cast<unsigned long long>(m_llFirstRow);
  if (((ullFromFirst >> 32) != 0) |
      (static_cast<unsigned int>(ullFromFirst) >= static_cast<unsigned int>(m_nCount)))
    return nullptr;
  const unsigned int nIndex = static_cast<unsigned int>(ullFromFirst) +
                              static_cast<unsigned int>(m_nSeqFirst - m_nSeqBase);
  constexpr unsigned int kStep = kRecordCacheIndexStep;
  return m_ppBlocks[nIndex / kStep] + nIndex % kStep;
}

int CNARecordCache::bFindHeld(long long llRow, _stRecordCacheHeldRow* pHeld) const {
  const _stEntry* pEntry = _pHeldEntry(llRow);
  if (pEntry == nullptr) return 0;
  pHeld->llRow = llRow;
  pHeld->pbyRow = _pbyRow(pEntry);
  pHeld->nState = pEntry->nState;
  return 1;
}

eRECORDCACHESTATUS CNARecordCache::eGetSlot(long long llRow, int nSlot,
                                            _stRecordCacheBytes* pOut) const {
  if (pOut == nullptr || nSlot < 0 || nSlot >= m_nSegments) return RCS_BAD_ARGUMENT;
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  _stRowView view;
  _View(_pbyRow(_pRowEntry(llRow)), &view);
  const unsigned int nStart = _nSlotEnd(view.pbyTable, nSlot - 1);
  pOut->pbyData = view.pbyVariable + nStart;
  pOut->nSize = _nSlotEnd(view.pbyTable, nSlot) - nStart;
  pOut->bPresent = 1;
  return RCS_OK;
}

eRECORDCACHESTATUS CNARecordCache::eGetFixed(long long llRow, int nOffset, int nSize,
                                             const unsigned char** ppbyOut) const {
  if (ppbyOut == nullptr || nOffset < 0 || nSize < 0) return RCS_BAD_ARGUMENT;
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  int nAt = 0;
  for (int i = 0; i < m_nRuns; ++i) {
    const _stRun& run = m_pRuns[i];
    if (nOffset >= run.nOffset && nOffset - run.nOffset <= run.nSize - nSize) {
      _stRowView view;
      _View(_pbyRow(_pRowEntry(llRow)), &view);
      *ppbyOut = view.pbyFixed + nAt + (nOffset - run.nOffset);
      return RCS_OK;
    }
    nAt += run.nSize;
  }
  return RCS_BAD_ARGUMENT;
}

int CNARecordCache::nGetKeyCellCount(long long llRow) const {
  if (!bHolds(llRow)) return 0;
  _stRowView view;
  _View(_pbyRow(_pRowEntry(llRow)), &view);
  unsigned int n;
  pbyGetVarint(view.pbyCells, &n);
  return static_cast<int>(n);
}

eRECORDCACHESTATUS CNARecordCache::eGetKeyCell(long long llRow, int nCell,
                                               _stRecordCacheCell* pOut) const {
  if (pOut == nullptr || nCell < 0) return RCS_BAD_ARGUMENT;
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  _stRowView view;
  _View(_pbyRow(_pRowEntry(llRow)), &view);
  GetListEntry(view.pbyCells, nCell, pOut);
  return RCS_OK;
}

int CNARecordCache::nGetMemoCount(long long llRow) const {
  if (!bHolds(llRow)) return 0;
  _stRowView view;
  _View(_pbyRow(_pRowEntry(llRow)), &view);
  unsigned int n;
  pbyGetVarint(view.pbyMemos, &n);
  return static_cast<int>(n);
}

eRECORDCACHESTATUS CNARecordCache::eGetMemo(long long llRow, int nMemo,
                                            _stRecordCacheMemo* pOut) const {
  if (pOut == nullptr || nMemo < 0) return RCS_BAD_ARGUMENT;
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  _stRowView view;
  _View(_pbyRow(_pRowEntry(llRow)), &view);
  GetListEntry(view.pbyMemos, nMemo, pOut);
  return RCS_OK;
}

eRECORDCACHESTATUS CNARecordCache::eGetMemos(long long llRow, int nFirst, int nCount,
                                             _stRecordCacheMemo* pOut) const {
  if (nFirst < 0 || nCount < 0 || (pOut == nullptr && nCount > 0)) return RCS_BAD_ARGUMENT;
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  _stRowView view;
  _View(_pbyRow(_pRowEntry(llRow)), &view);
  const unsigned char* p = view.pbyMemos;
  unsigned int nStored;
  p = pbyGetVarint(p, &nStored);
  for (unsigned int i = 0; i < nStored && i < static_cast<unsigned int>(nFirst); ++i) {
    _stRecordCacheBytes b;
    p = pbyGetBytes(p, &b);
  }
  for (int i = 0; i < nCount; ++i) {
    if (static_cast<unsigned int>(nFirst) + static_cast<unsigned int>(i) < nStored) {
      p = pbyGetBytes(p, &pOut[i]);
    } else {
      pOut[i] = _stRecordCacheBytes{};
    }
  }
  return RCS_OK;
}

eRECORDCACHESTATUS CNARecordCache::eGetIdentifier(long long llRow, const unsigned char** ppbyId,
                                                  unsigned int* pnIdSize) const {
  if (ppbyId == nullptr || pnIdSize == nullptr) return RCS_BAD_ARGUMENT;
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  _stRowView view;
  _View(_pbyRow(_pRowEntry(llRow)), &view);
  *ppbyId = view.pbyId;
  *pnIdSize = view.nIdSize;
  return RCS_OK;
}

int CNARecordCache::nGetState(long long llRow) const {
  if (!bHolds(llRow)) return -1;
  return _pRowEntry(llRow)->nState;
}

int CNARecordCache::bGetHeldState(long long llRow, int* pnState) const {
  const _stEntry* pEntry = _pHeldEntry(llRow);
  if (pEntry == nullptr) return 0;
  *pnState = pEntry->nState;
  return 1;
}

eRECORDCACHESTATUS CNARecordCache::eSetState(long long llRow, int nState) {
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  _pRowEntry(llRow)->nState = nState;
  return RCS_OK;
}

long long CNARecordCache::nGetPosition(long long llCurrent, eNA_PARSEDIRECTION eDirection,
                                       long long llStep) const {
  switch (eDirection) {
    case NA_PARSE_FIRST: return llSaturatedAdd(-1, llStep);
    case NA_PARSE_LAST: return llSaturatedSub(llGetEndRow(), llStep);
    case NA_PARSE_NEXT: return llSaturatedAdd(llCurrent, llStep);
    case NA_PARSE_PREVIOUS: return llSaturatedSub(llCurrent, llStep);
    default: return llCurrent;
  }
}
