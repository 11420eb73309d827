// A row of the record cache read back into a record: the copy of its
// fixed runs and variable slots out of the stored form (record_cache.h),
// and the memos found where that copy ends. Every move back over the cache
// and every read of a whole row comes here; storing and finding rows is
// record_cache.cc.
//
// Threads: as the cache (one statement under the driver lock).
#include <cstdint>
#include <cstring>

#include "core/short_copy.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_cache_internal.h"

using kqcopy::kSmallMove;
using kqcopy::PutBytes;
using record_cache_internal::pbyGetBytes;
using record_cache_internal::pbyGetVarint;

namespace {

// Zero-fills of a move, by the rule of its copies (core/short_copy.h).
[[gnu::noinline]] void ZeroLong(unsigned char* pTo, unsigned int n) { std::memset(pTo, 0, n); }

void ZeroBytes(unsigned char* pTo, unsigned int n) {
  static constexpr uint32_t kaw[4] = {0, 0, 0, 0};
  if (n >= 16) {
    if (n > kSmallMove) {
      ZeroLong(pTo, n);
      return;
    }
    // The ends, and up to 64 the second and last but one: no loop.
    if (n > 32) {
      std::memcpy(pTo + 16, kaw, 16);
      std::memcpy(pTo + n - 32, kaw, 16);
    }
    std::memcpy(pTo, kaw, 16);
    std::memcpy(pTo + n - 16, kaw, 16);
    return;
  }
  if (n >= 8) {
    std::memcpy(pTo, kaw, 8);
    std::memcpy(pTo + n - 8, kaw, 8);
    return;
  }
  if (n >= 4) {
    std::memcpy(pTo, kaw, 4);
    std::memcpy(pTo + n - 4, kaw, 4);
    return;
  }
  if (n > 0) {
    pTo[0] = 0;
    pTo[n / 2] = 0;
    pTo[n - 1] = 0;
  }
}

// The slot table's entry k, 16 or 32 bits wide.
template <typename Word>
inline unsigned int nTableEntry(const unsigned char* pbyTable, int k) {
  Word w;
  std::memcpy(&w, pbyTable + sizeof(Word) * static_cast<unsigned int>(k), sizeof w);
  return w;
}

}  // namespace

template <typename Word>
const unsigned char* CNARecordCache::_pbyCopySlotsOut(const unsigned char* pbyTable,
                                                      const unsigned char* pbyVariable,
                                                      unsigned char* pbyBuffer) const {
  // The layout read into locals first: the record's bytes are written
  // through a byte pointer, which the compiler must take for one that may
  // write the store's members too, reading them again after every copy.
  unsigned int nStart = 0;
  const _stSegment* pSeg = m_pSegments;
  const _stSegment* const pSegEnd = pSeg + m_nSegments;
  const Word* pwEnd = reinterpret_cast<const Word*>(pbyTable);
  for (; pSeg != pSegEnd; ++pSeg, ++pwEnd) {
    const unsigned int nEnd = nTableEntry<Word>(reinterpret_cast<const unsigned char*>(pwEnd), 0);
    const unsigned int nUsed = nEnd - nStart;
    const unsigned int nRoom = static_cast<unsigned int>(pSeg->nSize);
    unsigned char* pbySlot = pbyBuffer + pSeg->nOffset;
    PutBytes(pbySlot, pbyVariable + nStart, nUsed);
    ZeroBytes(pbySlot + nUsed, nRoom - nUsed);
    nStart = nEnd;
  }
  return pbyVariable + nStart;
}

const unsigned char* CNARecordCache::_pbyCopyOut(const unsigned char* pbyTable,
                                                 CNAZBRecord* pclOut) const {
  const unsigned char* p = pbyTable + m_nSegments * m_nSlotWidth;
  unsigned char* pbyBuffer = pclOut->pbyGetNullValuesFlags();
  const _stRun* pRun = m_pRuns;
  const _stRun* const pRunEnd = pRun + m_nRuns;
  for (; pRun != pRunEnd; ++pRun) {
    const unsigned int nSize = static_cast<unsigned int>(pRun->nSize);
    PutBytes(pbyBuffer + pRun->nOffset, p, nSize);
    p += nSize;
  }
  // The table's width is the layout's: chosen once per row, not per slot.
  return m_nSlotWidth == 2 ? _pbyCopySlotsOut<uint16_t>(pbyTable, p, pbyBuffer)
                           : _pbyCopySlotsOut<uint32_t>(pbyTable, p, pbyBuffer);
}

eRECORDCACHESTATUS CNARecordCache::eGetAt(long long llRow, CNAZBRecord* pclOut,
                                          int* pnState) const {
  if (pclOut == nullptr) return RCS_BAD_ARGUMENT;
  if (!bHolds(llRow)) return RCS_NO_SUCH_ROW;
  if (!bFitsLayout(pclOut)) return RCS_LAYOUT_MISMATCH;
  const _stEntry* pEntry = _pRowEntry(llRow);
  // The copy of a move back, by the road the processor takes.
  _stRecordCacheHeldRow held;
  held.llRow = llRow;
  held.pbyRow = _pbyRow(pEntry);
  held.nState = pEntry->nState;
  eGetHeldWithMemos(held, pclOut, 0, nullptr);
  if (pnState != nullptr) *pnState = pEntry->nState;
  return RCS_OK;
}

eRECORDCACHESTATUS CNARecordCache::eGetAtWithMemos(long long llRow, CNAZBRecord* pclOut,
                                                   int* pnState, int nMemos,
                                                   _stRecordCacheMemo* pMemos) const {
  if (pclOut == nullptr || nMemos < 0 || (pMemos == nullptr && nMemos > 0))
    return RCS_BAD_ARGUMENT;
  _stRecordCacheHeldRow held;
  if (!bFindHeld(llRow, &held)) return RCS_NO_SUCH_ROW;
  const eRECORDCACHESTATUS eStatus = eGetHeldWithMemos(held, pclOut, nMemos, pMemos);
  if (eStatus == RCS_OK && pnState != nullptr) *pnState = held.nState;
  return eStatus;
}

namespace {

// Memos 0 .. nMemos - 1 of the tail at p (its memo count first) into
// pMemos, those past the ones stored absent. (Inline in both roads.)
[[gnu::always_inline]] inline void GetMemosAt(const unsigned char* p, int nMemos,
                                              _stRecordCacheMemo* pMemos) {
  unsigned int nStored;
  p = pbyGetVarint(p, &nStored);
  for (int i = 0; i < nMemos; ++i) {
    if (static_cast<unsigned int>(i) < nStored) {
      p = pbyGetBytes(p, &pMemos[i]);
    } else {
      pMemos[i] = _stRecordCacheBytes{};
    }
  }
}

}  // namespace

// Every move back over the cache comes here: the copies of its runs and
// slots and the walk of its tail are taken inline (flatten), since under
// emulation each call's return is a jump looked up anew, dearer than the
// few words most runs and slots are.
[[gnu::flatten]] eRECORDCACHESTATUS CNARecordCache::_eGetHeldPlain(
    const _stRecordCacheHeldRow& held, CNAZBRecord* pclOut, int nMemos,
    _stRecordCacheMemo* pMemos) const {
  if (!bFitsLayout(pclOut)) return RCS_LAYOUT_MISMATCH;
  // The tail follows the variable area the copy ends on: the memos are
  // found from there, the row's sections not looked up a second time.
  const unsigned char* p = _pbyCopyOut(held.pbyRow, pclOut);
  if (nMemos != 0) GetMemosAt(p, nMemos, pMemos);
  return RCS_OK;
}

// ---------------------------------------------------------------------------
// The SSE2 road of a row read back: sixteen bytes a move. A run or slot of
// a few dozen bytes is then a few moves from both ends instead of a few
// dozen words, and a slot's empty room a few stores of zeros.

namespace {

#define KQ_READ_SSE2 __attribute__((target("sse2")))

using kqcopy::BlockAt;
using kqcopy::PutBlock;

// PutBytesSSE2, and from 33 to 64 bytes (a text of some twenty characters
// in UTF-16) two blocks from each end rather than its loop.
// REQUIRES: source and target do not overlap.
[[gnu::always_inline]] KQ_READ_SSE2 inline void PutBlocksSSE2(unsigned char* pTo,
                                                              const unsigned char* pFrom,
                                                              unsigned int n) {
  if ((n > 32) & (n <= kSmallMove)) {
    const __m128i a = BlockAt(pFrom);
    const __m128i b = BlockAt(pFrom + 16);
    const __m128i c = BlockAt(pFrom + n - 32);
    const __m128i d = BlockAt(pFrom + n - 16);
    PutBlock(pTo, a);
    PutBlock(pTo + 16, b);
    PutBlock(pTo + n - 32, c);
    PutBlock(pTo + n - 16, d);
    return;
  }
  kqcopy::PutBytesSSE2(pTo, pFrom, n);
}

// ZeroBytes by sixteen-byte stores: up to 64 bytes from both ends, up to
// the SSE2 road's longest move a loop of blocks, past it the library.
[[gnu::always_inline]] KQ_READ_SSE2 inline void ZeroBytesSSE2(unsigned char* pTo,
                                                              unsigned int n) {
  const __m128i z = _mm_setzero_si128();
  if (n >= 16) {
    if (n > kSmallMove) {
      if (n > kqcopy::kBlockMove) {
        ZeroLong(pTo, n);
        return;
      }
      for (unsigned int i = 0; i < n - 16; i += 16) PutBlock(pTo + i, z);
      PutBlock(pTo + n - 16, z);
      return;
    }
    if (n > 32) {
      PutBlock(pTo + 16, z);
      PutBlock(pTo + n - 32, z);
    }
    PutBlock(pTo, z);
    PutBlock(pTo + n - 16, z);
    return;
  }
  if (n >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pTo), z);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pTo + n - 8), z);
    return;
  }
  ZeroBytes(pTo, n);
}

}  // namespace

template <typename Word>
KQ_READ_SSE2 const unsigned char* CNARecordCache::_pbyCopySlotsOutSSE2(
    const unsigned char* pbyTable, const unsigned char* pbyVariable,
    unsigned char* pbyBuffer) const {
  // (The layout read into locals first, as in _pbyCopySlotsOut.)
  unsigned int nStart = 0;
  const _stSegment* pSeg = m_pSegments;
  const _stSegment* const pSegEnd = pSeg + m_nSegments;
  const Word* pwEnd = reinterpret_cast<const Word*>(pbyTable);
  for (; pSeg != pSegEnd; ++pSeg, ++pwEnd) {
    const unsigned int nEnd = nTableEntry<Word>(reinterpret_cast<const unsigned char*>(pwEnd), 0);
    const unsigned int nUsed = nEnd - nStart;
    const unsigned int nRoom = static_cast<unsigned int>(pSeg->nSize);
    unsigned char* pbySlot = pbyBuffer + pSeg->nOffset;
    PutBlocksSSE2(pbySlot, pbyVariable + nStart, nUsed);
    ZeroBytesSSE2(pbySlot + nUsed, nRoom - nUsed);
    nStart = nEnd;
  }
  return pbyVariable + nStart;
}

KQ_READ_SSE2 const unsigned char* CNARecordCache::_pbyCopyOutSSE2(
    const unsigned char* pbyTable, CNAZBRecord* pclOut) const {
  const unsigned char* p = pbyTable + m_nSegments * m_nSlotWidth;
  unsigned char* pbyBuffer = pclOut->pbyGetNullValuesFlags();
  const _stRun* pRun = m_pRuns;
  const _stRun* const pRunEnd = pRun + m_nRuns;
  for (; pRun != pRunEnd; ++pRun) {
    const unsigned int nSize = static_cast<unsigned int>(pRun->nSize);
    PutBlocksSSE2(pbyBuffer + pRun->nOffset, p, nSize);
    p += nSize;
  }
  return m_nSlotWidth == 2 ? _pbyCopySlotsOutSSE2<uint16_t>(pbyTable, p, pbyBuffer)
                           : _pbyCopySlotsOutSSE2<uint32_t>(pbyTable, p, pbyBuffer);
}

// (The stack aligned on entry: the caller's frames may come from a host
// that keeps words, not blocks, aligned, and a block spilled there must
// be.)
[[gnu::flatten]] __attribute__((target("sse2"), force_align_arg_pointer, regparm(3)))
eRECORDCACHESTATUS CNARecordCache::_eGetHeldSSE2(const _stRecordCacheHeldRow& held,
                                                 CNAZBRecord* pclOut, int nMemos,
                                                 _stRecordCacheMemo* pMemos) const {
  if (!bFitsLayout(pclOut)) return RCS_LAYOUT_MISMATCH;
  const unsigned char* p = _pbyCopyOutSSE2(held.pbyRow, pclOut);
  if (nMemos != 0) GetMemosAt(p, nMemos, pMemos);
  return RCS_OK;
}

__attribute__((target("sse2"), force_align_arg_pointer, regparm(3))) void
CNARecordCache::_CopyBytesOutSSE2(unsigned char* pTo, const unsigned char* pFrom, unsigned int n) {
  kqcopy::PutBytesSSE2(pTo, pFrom, n);
}
