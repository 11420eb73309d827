// Short copies: the runs, slots and cells that the record cache and a
// result's rows read at once move by the million are mostly a few dozen
// bytes, which a few word moves copy in fewer steps than a call of the C
// library's routines takes to choose its method; longer ones go to it.
// A short length is covered by moves from both ends that may overlap in
// the middle (the same bytes written twice, never read after being
// written: source and target are apart), so that no length takes a loop
// per word or per byte.
//
// Threads: plain functions, no state.
#ifndef KQ230_CORE_SHORT_COPY_H_
#define KQ230_CORE_SHORT_COPY_H_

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
  if (n >= 4) {
    PutEnds<4>(pTo, pFrom, n);
    return;
  }
  if (n > 0) {
    // One, two or three bytes: the first, the middle and the last.
    const unsigned char a = pFrom[0], b = pFrom[n / 2], c = pFrom[n - 1];
    pTo[0] = a;
    pTo[n / 2] = b;
    pTo[n - 1] = c;
  }
}

}  // namespace kqcopy

#endif  // KQ230_CORE_SHORT_COPY_H_
