// Short copies: the runs, slots and cells that the record cache and a
// result's rows read at once move by the million are mostly a few dozen
// bytes, which a few word moves copy in fewer steps than a call of the C
// library's routines takes to choose its method; longer ones go to it.
// A short length is covered by moves from both ends that may overlap in
// the middle (the same bytes written twice, never read after being
// written: source and target are apart), so that no length takes a loop
// per word or per byte.
//
// The SSE2 road (PutBytesSSE2) moves sixteen bytes a step, and copies up to
// kBlockMove bytes without a call. The build targets every i386 processor:
// it is built for SSE2 alone and taken only by a caller that asked the
// processor once (statements/record_cache.cc).
//
// Threads: plain functions, no state.
#ifndef KQ230_CORE_SHORT_COPY_H_
#define KQ230_CORE_SHORT_COPY_H_

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace kqcopy {

// Copies up to this many bytes take no call.
inline constexpr unsigned int kSmallMove = 64;
static_assert(kSmallMove <= 64, "two thirty-two-byte moves cover a small copy, four sixteen-byte ones a small zero-fill");

// A word at p (any alignment): memcpy, which the compiler turns into one
// load, or folds into the instruction that uses it.
[[gnu::always_inline]] inline uint32_t dwWordAt(const unsigned char* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The C library's routine for a long copy, out of line: a function that
// calls it through the procedure table keeps a register for the table's
// address all along (i386), which the copies of the short ones want. (Not marked cold: the compiler would
// then build the copy as a move of one byte a step, where the library's
// routine moves a long text by blocks.)
[[gnu::noinline]] inline void MoveLong(unsigned char* pTo, const unsigned char* pFrom, unsigned int n) {
  std::memcpy(pTo, pFrom, n);
}
// A copy whose source does not lie in its target: each word is stored as
// soon as it is loaded, none held back for the other end (which, past the
// few registers of i386, goes through the stack). A length from W
// to 2 * W is W bytes from the front and W from the back, the middle
// written twice; no loop up to 64 bytes, longer ones go to the C library.
// REQUIRES: source and target do not overlap, or are the same bytes.
template <unsigned int W>
[[gnu::always_inline]] inline void PutEnds(unsigned char* pTo, const unsigned char* pFrom,
                                           unsigned int n) {
  for (unsigned int i = 0; i < W; i += 4) {
    const uint32_t w = dwWordAt(pFrom + i);
    std::memcpy(pTo + i, &w, sizeof w);
  }
  pTo += n - W;
  pFrom += n - W;
  for (unsigned int i = 0; i < W; i += 4) {
    const uint32_t w = dwWordAt(pFrom + i);
    std::memcpy(pTo + i, &w, sizeof w);
  }
}

// Under eight bytes: two words from both ends, or one, two or three bytes:
// the first, the middle and the last.
[[gnu::always_inline]] inline void PutFewBytes(unsigned char* pTo, const unsigned char* pFrom,
                                               unsigned int n) {
  if (n >= 4) {
    PutEnds<4>(pTo, pFrom, n);
    return;
  }
  if (n > 0) {
    const unsigned char a = pFrom[0], b = pFrom[n / 2], c = pFrom[n - 1];
    pTo[0] = a;
    pTo[n / 2] = b;
    pTo[n - 1] = c;
  }
}

[[gnu::always_inline]] inline void PutBytes(unsigned char* pTo, const unsigned char* pFrom,
                                            unsigned int n) {
  if (n > 32) {
    if (n > kSmallMove) {
      MoveLong(pTo, pFrom, n);
      return;
    }
    PutEnds<32>(pTo, pFrom, n);
    return;
  }
  if (n >= 16) {
    PutEnds<16>(pTo, pFrom, n);
    return;
  }
  if (n >= 8) {
    PutEnds<8>(pTo, pFrom, n);
    return;
  }
  PutFewBytes(pTo, pFrom, n);
}

// ---- The SSE2 road
// Built for SSE2 alone, and not always inline: code built for any i386
// cannot take them inline; a caller built for SSE2 takes them inline
// (target("sse2") and flatten), and only on a processor that has it.
#define KQ_COPY_SSE2 __attribute__((target("sse2")))

// Copies up to this many bytes take no call on the SSE2 road: a loop of
// sixteen-byte moves costs fewer steps than the library's choice of its
// method up to here (a row's memo of a hundred bytes or so).
inline constexpr unsigned int kBlockMove = 256;

KQ_COPY_SSE2 inline __m128i BlockAt(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KQ_COPY_SSE2 inline void PutBlock(unsigned char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// PutBytes by sixteen-byte blocks: from the front, the last one ending at
// the end (overlapping the one before); from sixteen to thirty-two bytes
// one block from each end (the lengths of most texts and runs: no step of
// the loop, no test per block); under sixteen bytes two halves of eight,
// two words or three bytes from both ends.
// REQUIRES: source and target do not overlap, or are the same bytes.
KQ_COPY_SSE2 inline void PutBytesSSE2(unsigned char* pTo, const unsigned char* pFrom,
                                      unsigned int n) {
  if (n > 32) {
    if (n > kBlockMove) {
      MoveLong(pTo, pFrom, n);
      return;
    }
    for (unsigned int i = 0; i < n - 16; i += 16) PutBlock(pTo + i, BlockAt(pFrom + i));
    PutBlock(pTo + n - 16, BlockAt(pFrom + n - 16));
    return;
  }
  if (n >= 16) {
    const __m128i a = BlockAt(pFrom);
    const __m128i b = BlockAt(pFrom + n - 16);
    PutBlock(pTo, a);
    PutBlock(pTo + n - 16, b);
    return;
  }
  if (n >= 8) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pFrom));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pFrom + n - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pTo), a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pTo + n - 8), b);
    return;
  }
  PutFewBytes(pTo, pFrom, n);
}

}  // namespace kqcopy

#endif  // KQ230_CORE_SHORT_COPY_H_
