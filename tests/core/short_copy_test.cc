// The short copies (core/short_copy.h): every length, both roads, each byte
// of the source where it belongs and none written outside the target.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/short_copy.h"

namespace {

struct Road {
  const char* pszName;
  void (*pCopy)(unsigned char*, const unsigned char*, unsigned int);
};

void PlainCopy(unsigned char* pTo, const unsigned char* pFrom, unsigned int n) {
  kqcopy::PutBytes(pTo, pFrom, n);
}
KQ_COPY_SSE2 void BlockCopy(unsigned char* pTo, const unsigned char* pFrom, unsigned int n) {
  kqcopy::PutBytesSSE2(pTo, pFrom, n);
}

const Road kRoads[] = {{"plain", PlainCopy}, {"SSE2", BlockCopy}};

TEST(ShortCopy, EveryLengthLandsWholeAndNoByteAroundTheTargetChanges) {
  __builtin_cpu_init();
  ASSERT_TRUE(__builtin_cpu_supports("sse2")) << "this machine's processor has SSE2";
  // Lengths about every step of both roads (words, halves, blocks, the
  // block move's end, the library's copy), from every alignment of four.
  constexpr unsigned int kGuard = 40;
  for (const Road& road : kRoads) {
    for (unsigned int n = 0; n <= kqcopy::kBlockMove + 40; ++n) {
      for (unsigned int nShift = 0; nShift < 4; ++nShift) {
        SCOPED_TRACE(std::string(road.pszName) + " road, length " + std::to_string(n) +
                     ", shift " + std::to_string(nShift));
        std::vector<unsigned char> from(n + 2 * kGuard);
        for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<unsigned char>(1 + i * 7 % 251);
        std::vector<unsigned char> to(n + 2 * kGuard, 0xEE);
        road.pCopy(to.data() + kGuard + nShift, from.data() + kGuard - nShift, n);
        for (size_t i = 0; i < to.size(); ++i) {
          const bool bInside = i >= kGuard + nShift && i < kGuard + nShift + n;
          const unsigned char byExpected = bInside ? from[i - 2 * nShift] : 0xEE;
          ASSERT_EQ(to[i], byExpected) << "byte " << i;
        }
      }
    }
  }
}

}  // namespace
