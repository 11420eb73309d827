// Counted strings: sharing, copy on write, release, limits, allocation
// failures, multiple assignment, conversions and the high marker, checked
// against the stand-in server's instrumented allocator.
#include <gtest/gtest.h>
#include <iconv.h>
#include <pthread.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <vector>

#include "core/binary_buffer.h"
#include "core/counted_string.h"
#include "core/xmalloc.h"
#include "core/codepage_conversion.h"
#include "tests/support/bound_framework.h"

namespace {

// Returns the header that StrMemHeader gives for a string's data pointer, as a read-only
// reference. The const_cast only adapts the pointer type for the call. Every caller passes the
// data of a string that holds a buffer.
const _stStrMemHeader& HeaderOf(const void* pData) {
  return *StrMemHeader(static_cast<unsigned char*>(const_cast<void*>(pData)));
}
template <typename T>
int RefCount(const CXYString<T>& s) {
  // Reads the count with an atomic acquire load, because releases on other threads write it. Every
  // caller passes a string that holds a buffer, so the header is never looked up from a null
  // pointer.
  return __atomic_load_n(&HeaderOf(s.pGetData()).nRefCount, __ATOMIC_ACQUIRE);
}
// Builds the text from pointer and length rather than up to the first zero, so texts holding zero
// characters compare whole. A string without a buffer gives an empty text.
std::wstring Text(const CWString& s) { return std::wstring(s.pszGet(), s.nGetLongueur()); }
std::string Text(const CAString& s) { return std::string(s.pszGet(), s.nGetLongueur()); }

// Length -1 measures up to the terminating zero. EXPECT is used instead of ASSERT because a fatal
// gtest assertion can only return from a function that returns void.
CWString Wide(const wchar_t* p) {
  CWString s;
  EXPECT_EQ(s.nAffecteConversion(p, -1), 0);
  return s;
}
// n keeps its default of -1 to measure up to the zero; callers whose text holds zero bytes pass
// its size instead.
CAString Ansi(const char* p, int n = -1) {
  CAString s;
  EXPECT_EQ(s.nAffecte(p, n), 0);
  return s;
}

// Runs body(0) ... body(n - 1) on n threads at once. Threads get small stacks:
// under qemu the sanitizer cannot map the shadow of eight default 8 MB stacks.
void RunOnThreads(int n, const std::function<void(int)>& body) {
  // Each thread gets its own Start holding the shared body and its index.
  struct Start {
    const std::function<void(int)>* pBody;
    int nIndex;
  };
  // Both vectors are sized before any thread starts, so &starts[i] stays valid while the threads
  // read it.
  std::vector<Start> starts(n);
  std::vector<pthread_t> threads(n);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  for (int i = 0; i < n; ++i) {
    starts[i] = {&body, i};
    ASSERT_EQ(pthread_create(&threads[i], &attr,
                             [](void* p) -> void* {
                               auto* pStart = static_cast<Start*>(p);
                               (*pStart->pBody)(pStart->nIndex);
                               return nullptr;
                             },
                             &starts[i]),
              0);
  }
  pthread_attr_destroy(&attr);
  // Every thread is joined before returning, so body and starts outlive all their readers.
  for (pthread_t& t : threads) pthread_join(t, nullptr);
}

// The text and its buffer, compared after a failure to show nothing moved.
template <typename T>
struct Snapshot {
  // Keeps a copy of the text rather than a pointer to it, so the later comparison still holds if
  // the buffer was rewritten in place.
  explicit Snapshot(const CXYString<T>& s) : pData(s.pGetData()), text(Text(s)) {}
  T* pData;
  std::basic_string<T> text;
};

class CountedString : public kqtest::BoundFrameworkTest {
 protected:
  // Counts string allocations seen by the framework's control. The difference between two reads
  // counts the allocations made in between.
  int Allocations() const { return Control().nStrAllocations(); }

  // Runs op with the allocator failing at its 1st, 2nd, ... allocation, until
  // op gets through without reaching the failure; check sees each attempt's
  // result and whether the failure was injected. Setup runs with the
  // allocator sound.
  struct Road {
    // Runs before every attempt and rebuilds the state, since the previous attempt's teardown
    // released it.
    std::function<void()> setup;
    std::function<int()> op;
    std::function<void(int nResult, bool bFailed)> check;
    // Must release every buffer the attempt left behind, because the loop then requires zero live
    // buffers.
    std::function<void()> teardown;
  };
  void RunWithFailures(const Road& road) {
    // Tries failing the 1st through the 63rd allocation; a road needing more than that ends in the
    // FAIL below.
    for (int nAt = 1; nAt < 64; ++nAt) {
      SCOPED_TRACE(testing::Message() << "allocation " << nAt << " fails");
      // Setup runs before the failure is armed, so its own allocations always succeed.
      road.setup();
      // Taken after setup, so only op's allocations are counted.
      const int nBefore = Allocations();
      Control().FailStrAllocationAt(nAt);
      const int nResult = road.op();
      // The attempt counts as failed when op asked for at least nAt allocations, that is, when it
      // reached the armed one. For example, with nAt 3 and an op that allocates twice, bFailed is
      // false and the loop stops after this attempt.
      const bool bFailed = Allocations() - nBefore >= nAt;
      // Disarmed before check and teardown, so their own allocations succeed.
      Control().FailStrAllocationAt(0);
      road.check(nResult, bFailed);
      road.teardown();
      // Checked after failed and successful attempts alike. A buffer left over by op on any path
      // shows up here.
      ASSERT_EQ(Control().nLiveStrBuffers(), 0);
      if (!bFailed) {
        // Getting through on the first attempt means op made no allocation, so no failure was ever
        // exercised.
        EXPECT_GT(nAt, 1) << "the road asked nothing of the allocator";
        return;
      }
    }
    FAIL() << "the road never got through";
  }
};

// ---------------------------------------------------------------------------
// Sharing and release

TEST_F(CountedString, AnEmptyTextANullTextOrALengthNotAboveZeroLeavesNoBuffer) {
  struct Case {
    const char* name;
    const wchar_t* p;
    int n;
  };
  // Covers a zero-length text, null pointers with and without a length, and lengths of 0 and
  // below. Each case must give the same empty result.
  const Case cases[] = {
      {"empty text", L"", -1}, {"null text", nullptr, -1}, {"null text with a length", nullptr, 3},
      {"length 0", L"abc", 0}, {"negative length", L"abc", -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWString s = Wide(L"before");
    EXPECT_EQ(s.nAffecteConversion(c.p, c.n), 0);
    // s held "before" until this point, so the assignment also releases the old buffer instead of
    // keeping an empty one.
    EXPECT_EQ(s.pGetData(), nullptr);
    EXPECT_STREQ(s.pszGet(), L"");
    EXPECT_EQ(s.nGetLongueur(), 0);
  }
}

TEST_F(CountedString, CopiesShareOneBufferCountedOncePerHolder) {
  CWString a = Wide(L"shared");
  {
    CWString b(a);
    CWString c;
    c = b;
    EXPECT_EQ(b.pGetData(), a.pGetData());
    EXPECT_EQ(c.pGetData(), a.pGetData());
    // a, b and c each hold one reference to the same buffer.
    EXPECT_EQ(RefCount(a), 3);
    CWString& cSame = c;
    c = cSame;  // self-assignment keeps the count
    EXPECT_EQ(RefCount(a), 3);
  }
  // b and c released their references when they went out of scope.
  EXPECT_EQ(RefCount(a), 1);
  // The only buffer still alive is a's.
  EXPECT_EQ(Control().nLiveStrBuffers(), 1);
}

TEST_F(CountedString, WritingToACopyLeavesTheOriginalIntact) {
  struct Case {
    const char* name;
    std::function<int(CWString&)> write;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"append", [](CWString& s) { return s.nConcat(L"++", 2); }, L"origin++"},
      {"assign", [](CWString& s) { return s.nAffecteConversion(L"new", -1); }, L"new"},
      {"multiple assignment", [](CWString& s) { return s.__nAffecteMultiple(2, L"a", L"b"); }, L"ab"},
      {"room for writing",
       [](CWString& s) {
         // The expected "Origin" shows that nSetLength keeps the existing text while giving the
         // copy a buffer of its own.
         const int n = s.nSetLength(10);
         if (n == 0) s.pGetData()[0] = L'O';
         return n;
       },
       L"Origin"},
      {"flags", [](CWString& s) { return s.nSetFlags(1); }, L"origin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWString original = Wide(L"origin");
    CWString copy(original);
    ASSERT_EQ(c.write(copy), 0);
    EXPECT_EQ(Text(original), L"origin");
    EXPECT_EQ(original.dwGetFlags(), 0u);
    EXPECT_EQ(Text(copy), c.expected);
    // After any of these writes, the two strings hold separate buffers, each counted once.
    EXPECT_NE(copy.pGetData(), original.pGetData());
    EXPECT_EQ(RefCount(original), 1);
    EXPECT_EQ(RefCount(copy), 1);
  }
}

TEST_F(CountedString, EightThreadsReleasingCopiesOfOneBufferFreeItExactlyOnce) {
  constexpr int kThreads = 8;
  // 200 rounds give the concurrent increments and releases many chances to interleave.
  for (int nRound = 0; nRound < 200; ++nRound) {
    std::vector<CWString> copies;
    {
      CWString s = Wide(L"one buffer, many holders");
      // The eight copies plus s make nine references. s is destroyed at the end of the block, so
      // the threads start with eight.
      copies.assign(kThreads, s);
      ASSERT_EQ(RefCount(s), kThreads + 1);
    }
    std::latch start(kThreads);
    RunOnThreads(kThreads, [&](int i) {
      // The check after the threads runs while copies still exists. It therefore relies on the
      // move leaving copies[i] without a reference.
      CWString mine = std::move(copies[i]);
      // Copies made and dropped on every thread at once, then the last ones.
      start.arrive_and_wait();
      // Each iteration adds and drops a reference while the other threads do the same on the same
      // count.
      for (int k = 0; k < 50; ++k) CWString extra(mine);
      mine.ReleaseDynStr();
    });
    // Exactly one free shows as no live buffer and no bad release.
    ASSERT_EQ(Control().nLiveStrBuffers(), 0);
    ASSERT_EQ(Control().nBadStrReleases(), 0);
  }
}

TEST_F(CountedString, ReleasingTheSizeToZeroOfASharedBufferDropsOnlyOneReference) {
  CWString a = Wide(L"keep");
  CWString b(a);
  // Unlike a nonzero used length on a shared buffer, which is refused with -1, a length of zero
  // answers 0 and drops only b's reference.
  EXPECT_EQ(b.SetUtilLength(0), 0);
  EXPECT_EQ(b.pGetData(), nullptr);
  EXPECT_EQ(Text(a), L"keep");
  EXPECT_EQ(RefCount(a), 1);
}

// ---------------------------------------------------------------------------
// Assignment and append

TEST_F(CountedString, AssignmentReusesAnOwnBufferAndKeepsItsFlagsWord) {
  CWString s = Wide(L"a longer text");
  // The flags word is set to 1, so the test can see whether assignment keeps it.
  ASSERT_EQ(s.nSetFlags(1), 0);
  wchar_t* pBefore = s.pGetData();
  EXPECT_EQ(s.nAffecteConversion(L"short", -1), 0);
  // The shorter text fits in the string's unshared buffer, so that buffer is reused.
  EXPECT_EQ(s.pGetData(), pBefore);
  EXPECT_EQ(Text(s), L"short");
  EXPECT_EQ(s.dwGetFlags(), 1u);
  // The terminator follows the 5 characters of "short", not the end of the older, longer text.
  EXPECT_EQ(s.pszGet()[5], L'\0');
}

// A holder given longer and longer texts (a memo's holder as rows go by)
// moves its buffer a few times, not at each longer text: an outgrown buffer
// of its own grows by half again. Every text reads back whole, and the room
// stays within twice the longest text.
TEST_F(CountedString, AnOwnBufferOutgrownAgainAndAgainMovesAFewTimesNotAtEachText) {
  constexpr int kLongest = 3000;
  struct Case {
    const char* name;
    std::function<int(int n)> assign;  // assigns n characters, answers the code
    std::function<bool(int n)> reads;  // the text is those n characters
    std::function<unsigned int()> room;  // the buffer's capacity in bytes
    // Bytes per character, which turns the room bound into bytes.
    unsigned int nUnit;
  };
  const std::string strSource(kLongest, 'q');
  const std::wstring wstrSource(kLongest, L'q');
  CAString ansi;
  CWString wide;
  const Case kCases[] = {
      {"eight-bit", [&](int n) { return ansi.nAffecte(strSource.data(), n); },
       [&](int n) { return Text(ansi) == strSource.substr(0, n); },
       [&] { return HeaderOf(ansi.pGetData()).nCapacity; }, 1},
      {"wide", [&](int n) { return wide.nAffecteConversion(wstrSource.data(), n); },
       [&](int n) { return Text(wide) == wstrSource.substr(0, n); },
       [&] { return HeaderOf(wide.pGetData()).nCapacity; },
       static_cast<unsigned int>(sizeof(wchar_t))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int nBefore = Allocations();
    // Each text is one character longer than the one before, so every assignment may need more
    // room.
    for (int n = 1; n <= kLongest; ++n) {
      ASSERT_EQ(c.assign(n), 0);
      ASSERT_TRUE(c.reads(n)) << n;
    }
    // Growing by half again reaches 3000 in about 20 moves even from a single unit (1.5^20 ≈
    // 3325), which is well under 40.
    EXPECT_LT(Allocations() - nBefore, 40);
    // For the wide case the bound is 2 × 3000 × sizeof(wchar_t) bytes.
    EXPECT_LE(c.room(), 2u * kLongest * c.nUnit);
  }
}

// Writing over an own buffer takes the text where the buffer has room and
// the string alone holds it; anywhere else it refuses and changes nothing,
// so that the caller's general assignment follows.
TEST_F(CountedString, OverwritingTakesTheTextOnlyInABufferOfItsOwnWithRoomForIt) {
  const std::string strLong(40, 'L');
  struct Case {
    const char* name;
    std::string before;  // "" : no buffer
    bool bShared;
    std::string text;
    int n;               // -2: the text's own length; -3: from inside the buffer
    bool bTaken;
    std::string after;
  };
  // In "the buffer's whole length", 39 L plus "x" make 40 bytes in a buffer made for a 40-byte
  // text, so it is taken. In "a text longer than the capacity", 80 bytes are offered to a buffer
  // made for "ab" and are refused.
  const Case kCases[] = {
      {"a shorter text", strLong, false, "short", -2, true, "short"},
      {"the buffer's whole length", strLong, false, strLong.substr(0, 39) + "x", -2, true,
       strLong.substr(0, 39) + "x"},
      {"one byte", "ab", false, "z", -2, true, "z"},
      {"no buffer", "", false, "text", -2, false, ""},
      {"a shared buffer", strLong, true, "short", -2, false, strLong},
      {"a text longer than the capacity", "ab", false, strLong + strLong, -2, false, "ab"},
      {"no character", strLong, false, "short", 0, false, strLong},
      {"a negative length", strLong, false, "short", -1, false, strLong},
      {"its own characters", strLong, false, "", -3, false, strLong},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CAString s;
    // An empty before means the case starts with no buffer.
    if (!c.before.empty()) s = Ansi(c.before.c_str(), static_cast<int>(c.before.size()));
    if (!c.before.empty()) {
      // Flags are set to 1 only when there is a buffer to carry them, so the flags check can
      // follow.
      ASSERT_EQ(s.nSetFlags(1), 0);
    }
    CAString shared;
    // A second holder makes the buffer shared, with a count of 2.
    if (c.bShared) shared = s;
    // For -3 the source starts one byte inside s's own buffer and runs 3 bytes.
    const char* p = c.n == -3 ? s.pszGet() + 1 : c.text.data();
    const int n = c.n == -2 ? static_cast<int>(c.text.size()) : (c.n == -3 ? 3 : c.n);
    char* pBefore = s.pGetData();
    EXPECT_EQ(s.bOverwriteOwn(p, n), c.bTaken);
    // The pointer is the same whether the text was taken or refused: overwriting never allocates
    // or releases.
    EXPECT_EQ(s.pGetData(), pBefore) << "the buffer stays";
    EXPECT_EQ(Text(s), c.after);
    if (!c.after.empty()) {
      EXPECT_EQ(s.dwGetFlags(), 1u) << "the flags word stays";
      const unsigned char zero[4] = {};
      // The four bytes after the text must be zero: the terminating zero word of 8-bit texts.
      EXPECT_EQ(std::memcmp(s.pGetData() + c.after.size(), zero, 4), 0);
    }
    if (c.bShared) {
      // Because the overwrite was refused, the other holder still reads the old text.
      EXPECT_EQ(Text(shared), c.before);
    }
  }
  CWString w = Wide(L"wide text");
  // With the 4-byte wchar_t this test expects, the emoji is one unit, so 2 covers both characters.
  ASSERT_TRUE(w.bOverwriteOwn(L"\U0001F600x", 2));
  EXPECT_EQ(Text(w), L"\U0001F600x");
  EXPECT_EQ(w.pszGet()[2], L'\0');
}

TEST_F(CountedString, EightBitTextIsFollowedByAZeroWord) {
  CAString s = Ansi("abcdefgh");
  ASSERT_EQ(s.nAffecte("xy", 2), 0);
  const unsigned char zero[4] = {};
  EXPECT_EQ(std::memcmp(s.pGetData() + 2, zero, 4), 0);
  // The header length counts bytes. Here that is 2; the wide texts tested below give 4 bytes per
  // character.
  EXPECT_EQ(HeaderOf(s.pGetData()).nLength, 2u);
}

TEST_F(CountedString, AStringCanBeAppendedToAndAssignedFromItself) {
  CWString s = Wide(L"abc");
  // The source points into s's own buffer, which may move as it grows. The length goes 3, 6, 12,
  // 24, 48, 96, 192, that is, 3 × 64 after six doublings.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(s.nConcat(s.pszGet(), s.nGetLongueur()), 0);
  EXPECT_EQ(s.nGetLongueur(), 3 * 64);
  EXPECT_EQ(Text(s).substr(0, 9), L"abcabcabc");
  // Takes 4 characters from offset 3 of "abcabc…", giving "abca", read from the very buffer being
  // replaced.
  ASSERT_EQ(s.nAffecteConversion(s.pszGet() + 3, 4), 0);
  EXPECT_EQ(Text(s), L"abca");
  CWString shared(s);
  // s and shared hold one buffer, so s must write its own copy while still reading "ab" from
  // shared's buffer: "abca" + "ab".
  ASSERT_EQ(s.nConcat(shared.pszGet(), 2), 0);
  EXPECT_EQ(Text(s), L"abcaab");
  EXPECT_EQ(Text(shared), L"abca");
}

TEST_F(CountedString, AppendingClearsTheHighMarkerBit) {
  CWString s = Wide(L"abc");
  ASSERT_EQ(s.nSetFlags(1), 0);
  CWString other(s);
  // Appending gives s a buffer of its own with flags 0, while other keeps the flags word 1.
  ASSERT_EQ(s.nConcat(L"d", 1), 0);
  EXPECT_EQ(s.dwGetFlags(), 0u);
  EXPECT_EQ(other.dwGetFlags(), 1u);
  // other is now the only holder, and Add clears its marker too.
  ASSERT_EQ(other.Add(L"e"), 0);
  EXPECT_EQ(other.dwGetFlags(), 0u);
}

TEST_F(CountedString, RoomForWritingThenTheUsedLengthMakeTheText) {
  CWString s;
  // Room for 5 characters, but the used length stays 0 until it is set.
  ASSERT_EQ(s.nSetLength(5), 0);
  EXPECT_EQ(s.nGetLongueur(), 0);
  std::wmemcpy(s.pGetData(), L"hello", 5);
  // SetUtilLength answers the new length, 5. The header holds 20 bytes, that is, 5 × 4 for 4-byte
  // wide characters.
  EXPECT_EQ(s.SetUtilLength(5), 5);
  EXPECT_EQ(Text(s), L"hello");
  EXPECT_EQ(HeaderOf(s.pGetData()).nLength, 20u);
  EXPECT_EQ(s.pszGet()[5], L'\0');

  struct Case {
    const char* name;
    int n;
  };
  for (const Case& c : {Case{"negative", -1}, Case{"beyond the capacity", 1000}}) {
    SCOPED_TRACE(c.name);
    // A negative length, or one past the room, is refused with -1 and leaves the text alone.
    EXPECT_EQ(s.SetUtilLength(c.n), -1);
    EXPECT_EQ(Text(s), L"hello");
  }
  CWString shared(s);
  EXPECT_EQ(s.SetUtilLength(2), -1) << "a shared buffer is not written";
  EXPECT_EQ(Text(shared), L"hello");
}

TEST_F(CountedString, FillingBeyondTheCapacityIsRefused) {
  CWString s;
  ASSERT_EQ(s.nSetLength(4), 0);
  // The header counts bytes, so dividing by sizeof(wchar_t) gives the room in characters.
  const unsigned int nCapacity = HeaderOf(s.pGetData()).nCapacity / sizeof(wchar_t);
  s.__FillDynStr(L"ab", 2, 0);
  EXPECT_EQ(Text(s), L"ab");
  // Three characters written at capacity − 1 would end two past the room. The fill is refused and,
  // being void, reports nothing.
  s.__FillDynStr(L"xyz", 3, static_cast<int>(nCapacity) - 1);
  EXPECT_EQ(Text(s), L"ab");
  // Offset 2 is the current length, so the fill appends and the length becomes 4.
  s.__FillDynStr(L"cd", 2, 2);
  EXPECT_EQ(Text(s), L"abcd");
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(CountedString, LengthsPastTheLimitAnswer108AndLeaveTheStringUnchanged) {
  constexpr int kLimit = kCountedMaxUnits;
  struct Case {
    const char* name;
    std::function<int(CWString&)> op;
  };
  // Worked example for "append up to the limit + 1": 3 existing units plus kLimit − 2 make kLimit
  // + 1. Likewise 3 + (2^30 − 3) make 2^30.
  const Case cases[] = {
      {"assign limit + 1", [](CWString& s) { return s.nAffecteConversion(L"x", kLimit + 1); }},
      {"room for the limit (its bytes do not fit)", [](CWString& s) { return s.nSetLength(kLimit); }},
      {"room for 2^30 characters", [](CWString& s) { return s.nSetLength(1 << 30); }},
      {"room for a negative length", [](CWString& s) { return s.nSetLength(-1); }},
      {"new of the limit (its bytes do not fit)", [](CWString& s) { return s.__nNew(kLimit, nullptr, 0, 0); }},
      {"new of a negative length", [](CWString& s) { return s.__nNew(-5, nullptr, 0, 0); }},
      {"append up to the limit + 1", [](CWString& s) { return s.nConcat(L"x", kLimit - 2); }},
      {"append to 2^30 characters", [](CWString& s) { return s.nConcat(L"x", (1 << 30) - 3); }},
      {"prepare the limit + 1", [](CWString& s) { return s.__nPrepareModification(kLimit + 1, 0); }},
      {"convert past the limit",
       [](CWString& s) { return s.__nConversion("x", 1, kLimit, 1252, 0, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWString s = Wide(L"abc");
    CWString shared(s);
    const Snapshot<wchar_t> before(s);
    const int nAllocations = Allocations();
    EXPECT_EQ(c.op(s), kCountedTooLong);
    // Every over-long length is refused before any allocation is asked for.
    EXPECT_EQ(Allocations(), nAllocations) << "nothing asked of the allocator";
    if (std::string(c.name) != "convert past the limit") {  // conversions empty first
      EXPECT_EQ(s.pGetData(), before.pData);
      EXPECT_EQ(Text(s), before.text);
    }
    // The other holder of the buffer is untouched in every case.
    EXPECT_EQ(Text(shared), L"abc");
  }
}

TEST_F(CountedString, EightBitLengthsPastTheLimitAnswer108) {
  CAString s = Ansi("abc");
  // The 8-bit string keeps the same limit for assignment, room and append.
  EXPECT_EQ(s.nAffecte("x", kCountedMaxUnits + 1), kCountedTooLong);
  EXPECT_EQ(s.nSetLength(kCountedMaxUnits + 1), kCountedTooLong);
  EXPECT_EQ(s.nConcat("x", kCountedMaxUnits - 2), kCountedTooLong);
  EXPECT_EQ(s.nAffecteToUTF8("x", kCountedMaxUnits / 4 + 1, 1252), kCountedTooLong)
      << "the 4n + 1 reservation must not wrap";
  EXPECT_EQ(Text(Ansi("abc")), "abc");
}

// ---------------------------------------------------------------------------
// Allocation failures

TEST_F(CountedString, AFailedAllocationLeavesTheStringAsItWas) {
  struct Case {
    const char* name;
    std::function<int(CWString&)> op;
    bool bShare;
  };
  // Shared cases force the op to copy the buffer. Own-buffer cases use 300 to 500 characters, more
  // than "original" holds, so the buffer must regrow.
  const Case cases[] = {
      {"append to a shared buffer", [](CWString& s) { return s.nConcat(L"-more", 5); }, true},
      {"append with regrowth", [](CWString& s) { return s.nConcat(std::wstring(500, L'x').c_str(), 500); }, false},
      {"assign over a shared buffer", [](CWString& s) { return s.nAffecteConversion(L"other", -1); }, true},
      {"assign with regrowth", [](CWString& s) { return s.nAffecteConversion(std::wstring(300, L'y').c_str(), 300); }, false},
      {"unshare for writing", [](CWString& s) { return s.__nPrepareModification(40, 0); }, true},
      {"regrow for writing", [](CWString& s) { return s.nSetLength(400); }, false},
      {"unshare for the flags", [](CWString& s) { return s.nSetFlags(1); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWString s, shared;
    std::wstring before;
    wchar_t* pBefore = nullptr;
    // Rebuilds s, and shared when the case needs it, on every attempt, and records the text and
    // pointer to compare after a failure.
    RunWithFailures({[&] {
                       s = Wide(L"original");
                       if (c.bShare) shared = s;
                       before = Text(s);
                       pBefore = s.pGetData();
                     },
                     [&] { return c.op(s); },
                     [&](int nResult, bool bFailed) {
                       if (!bFailed) {
                         EXPECT_EQ(nResult, 0);
                         return;
                       }
                       // On a failure the op passes the allocator's failure code back as its
                       // answer.
                       EXPECT_EQ(nResult, kStandInAllocFailure);
                       EXPECT_EQ(s.pGetData(), pBefore);
                       EXPECT_EQ(Text(s), before);
                       if (c.bShare) {
                         // A count of 2 means neither holder lost or gained a reference on the
                         // failed path.
                         EXPECT_EQ(RefCount(s), 2);
                       }
                     },
                     [&] {
                       // Both holders are released so that the live-buffer check after teardown is
                       // exact.
                       s.ReleaseDynStr();
                       shared.ReleaseDynStr();
                     }});
  }
}

TEST_F(CountedString, AFailedConversionOrMultipleAssignmentLeavesTheStringEmpty) {
  // 'H' followed by a surrogate pair and a terminating zero. The pair decodes to one character, as
  // the UTF-16 test further down expects.
  const unsigned short utf16[] = {0x48, 0xD83D, 0xDE00, 0};
  struct Case {
    const char* name;
    std::function<int(CWString&, CAString&)> op;
    bool bWideTarget;
  };
  const Case cases[] = {
      {"multiple", [](CWString& w, CAString&) { return w.__nAffecteMultiple(3, L"AS (", L"x", L")"); }, true},
      {"cp1252 to wide", [](CWString& w, CAString&) { return w.__nConversion("caf\xE9", -1, 0, 1252, 0, nullptr); }, true},
      {"UTF-8 to wide", [](CWString& w, CAString&) { return w.nAffecteUTF8("caf\xC3\xA9", -1); }, true},
      {"UTF-16 to wide", [&](CWString& w, CAString&) { return w.nAffecteUTF16(utf16, -1); }, true},
      {"UTF-32 to wide", [](CWString& w, CAString&) { return w.nAffecteUTF32(L"abc", -1); }, true},
      {"wide to cp1252", [](CWString&, CAString& a) { return a.__nConversion(L"caf\xE9", -1, 0, 1252, 0, nullptr); }, false},
      {"UTF-8 to cp1252", [](CWString&, CAString& a) { return a.nAffecteUTF8("caf\xC3\xA9", -1, 1252, 0, nullptr, nullptr); }, false},
      {"cp1252 to UTF-8", [](CWString&, CAString& a) { return a.nAffecteToUTF8("caf\xE9", -1, 1252); }, false},
      {"UTF-16 to cp1252", [&](CWString&, CAString& a) { return a.nAffecteUTF16(utf16, -1, 1252, 0, nullptr); }, false},
      {"marked wide to cp1252", [](CWString& w, CAString& a) { return a.nAffecteConversionExplicite(w, 1252, 0, nullptr); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWString w;
    CAString a;
    RunWithFailures({[&] {
                       // w ends in 0xFFFFFFFF and its flags word is set to 1, so the "marked wide
                       // to cp1252" case converts a marked text.
                       w = Wide(L"ab\xFFFFFFFF");
                       ASSERT_EQ(w.nSetFlags(1), 0);
                       a = Ansi("old");
                     },
                     [&] { return c.op(w, a); },
                     [&](int nResult, bool bFailed) {
                       if (!bFailed) {
                         EXPECT_EQ(nResult, 0);
                         return;
                       }
                       EXPECT_EQ(nResult, kStandInAllocFailure);
                       // Unlike the plain writes above, a conversion that fails leaves its target
                       // with no buffer at all.
                       EXPECT_EQ(c.bWideTarget ? static_cast<void*>(w.pGetData())
                                               : static_cast<void*>(a.pGetData()),
                                 nullptr);
                     },
                     [&] {
                       w.ReleaseDynStr();
                       a.ReleaseDynStr();
                     }});
  }
}

TEST_F(CountedString, FreeConvertersAnswerAnEmptyStringWhenTheAllocatorFails) {
  CAString marked;
  RunWithFailures({[&] {
                     marked = Ansi("ab\xFF");
                     ASSERT_EQ(marked.nSetFlags(1), 0);
                   },
                   [&] {
                     // Converts a marked 8-bit text held by a string, which allocates at least
                     // once.
                     const CAString utf8 = CAString_To_UTF8(marked, 1252);
                     // Answers 1 for an empty result, so the check can compare it with bFailed.
                     return utf8.pGetData() == nullptr ? 1 : 0;
                   },
                   [&](int nEmpty, bool bFailed) { EXPECT_EQ(nEmpty, bFailed ? 1 : 0); },
                   [&] { marked.ReleaseDynStr(); }});
}

// ---------------------------------------------------------------------------
// Multiple assignment

TEST_F(CountedString, MultipleAssignmentJoinsThePiecesInOneBuffer) {
  CWString s;
  ASSERT_EQ(s.__nAffecteMultiple(3, L"AS (", L"x", L")"), 0);
  EXPECT_EQ(Text(s), L"AS (x)");
  // 24 bytes are 6 wide characters of 4 bytes each.
  EXPECT_EQ(HeaderOf(s.pGetData()).nLength, 24u);
  EXPECT_EQ(s.pszGet()[6], L'\0');

  // The cast makes the variadic call pass the pointer type the callee reads back. A null piece and
  // an empty piece together give no buffer, and so does a count of 0.
  EXPECT_EQ(s.__nAffecteMultiple(2, static_cast<const wchar_t*>(nullptr), L""), 0);
  EXPECT_EQ(s.pGetData(), nullptr);
  EXPECT_EQ(s.__nAffecteMultiple(0), 0);
  EXPECT_EQ(s.pGetData(), nullptr);
}

// Wraps the variadic pieces in a va_list for __nGetLongueurMultiple. That call stores each piece's
// length in pnLengths and returns their sum.
int LengthsOf(const CWString& s, int* pnLengths, int count, ...) {
  va_list args;
  va_start(args, count);
  const int nSum = s.__nGetLongueurMultiple(count, args, pnLengths);
  va_end(args);
  return nSum;
}

TEST_F(CountedString, TheLengthsOfThePiecesAreMeasuredAndSummed) {
  int anLengths[3] = {-1, -1, -1};
  // 3 + 0 + 2 = 5; the null piece is measured as 0.
  EXPECT_EQ(LengthsOf(CWString(), anLengths, 3, L"abc", static_cast<const wchar_t*>(nullptr), L"de"), 5);
  EXPECT_EQ(anLengths[0], 3);
  EXPECT_EQ(anLengths[1], 0);
  EXPECT_EQ(anLengths[2], 2);
}

TEST_F(CountedString, MultipleAssignmentTakesPiecesFromTheStringItself) {
  CWString s = Wide(L"name");
  const wchar_t* pSelf = s.pszGet();
  // pSelf points into the buffer that the assignment replaces.
  ASSERT_EQ(s.__nAffecteMultiple(3, L"(", pSelf, L")"), 0);
  EXPECT_EQ(Text(s), L"(name)");
}

TEST_F(CountedString, MultipleAssignmentOfManyPiecesMeasuresThemAll) {
  CWString s;
  const wchar_t* p = L"ab";
  // 40 pieces: more than the lengths kept aside.
  ASSERT_EQ(s.__nAffecteMultiple(40, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                                 p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, L"!"),
            0);
  // 39 pieces of "ab" make 78 characters, plus "!" makes 79. substr(76) is the last "ab" and the
  // "!".
  EXPECT_EQ(s.nGetLongueur(), 79);
  EXPECT_EQ(Text(s).substr(76), L"ab!");
}

// ---------------------------------------------------------------------------
// Conversions and the high marker

TEST_F(CountedString, TheHighMarkerSurvivesConversionsBetweenWidths) {
  CWString wide = Wide(L"abc\xFFFFFFFF");
  // The last character is 0xFFFFFFFF and flag 1 marks it.
  ASSERT_EQ(wide.nSetFlags(1), 0);

  CAString ansi;
  // With code page 1252 the marker becomes byte 0xFF and the flag carries over.
  ASSERT_EQ(ansi.nAffecteConversionExplicite(wide, 1252, 0, nullptr), 0);
  EXPECT_EQ(Text(ansi), "abc\xFF");
  EXPECT_EQ(ansi.dwGetFlags(), 1u);

  CAString utf8;
  ASSERT_EQ(utf8.nAffecteConversionExplicite(wide, 65001, 0, nullptr), 0);
  EXPECT_EQ(Text(utf8), "abc?") << "UTF-8 converts the marker like any other character";
  EXPECT_EQ(utf8.dwGetFlags(), 0u);

  char* p8 = nullptr;
  // bCreateY allocates a plain zero-terminated array, which is freed with XMALLOC_Del_.
  ASSERT_EQ(wide.bCreateY(p8, 1252), 1);
  EXPECT_STREQ(p8, "abc\xFF");
  XMALLOC_Del_(p8);

  wchar_t* pWide = nullptr;
  // Going back from the marked 8-bit text restores 0xFFFFFFFF.
  ASSERT_EQ(ansi.bCreateY(pWide, 1252), 1);
  EXPECT_EQ(std::wstring(pWide), std::wstring(L"abc\xFFFFFFFF"));
  XMALLOC_Del_(pWide);

  // 16 bytes are the 4 wide characters. The marker flag is then set on the binary's own header.
  CVXBIN bin(reinterpret_cast<const unsigned char*>(wide.pGetData()), 16);
  StrMemHeader(bin.pbyGet())->dwFlags = 1;
  CVXBIN bytes;
  ASSERT_EQ(bytes.nAffecteToANSI(&bin, 1252, 0, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.pbyGet()), bytes.nGetSize()), "abc\xFF");
  // The binary conversion keeps the marker byte and the flag.
  EXPECT_EQ(bytes.dwGetFlags(), 1u);
}

TEST_F(CountedString, AMarkerAloneConvertsToTheOtherWidthsMarkerAlone) {
  CWString wide = Wide(L"\xFFFFFFFF");
  ASSERT_EQ(wide.nSetFlags(1), 0);
  CAString ansi;
  ASSERT_EQ(ansi.nAffecteConversionExplicite(wide, 1252, 0, nullptr), 0);
  EXPECT_EQ(Text(ansi), "\xFF");
  char* p = nullptr;
  ASSERT_EQ(wide.bCreateY(p, 1252), 1);
  EXPECT_STREQ(p, "\xFF");
  XMALLOC_Del_(p);
  // A marked "\xFF" converted to UTF-8 gives "?", as the wide marker did.
  const CAString utf8 = CAString_To_UTF8(ansi, 1252);
  EXPECT_EQ(Text(utf8), "?");
}

TEST_F(CountedString, AnUnmarkedTextConvertsItsLastCharacterAsAnyOther) {
  CAString ansi = Ansi("ab\xFF");  // flags 0: 0xFF is "ÿ"
  wchar_t* p = nullptr;
  ASSERT_EQ(ansi.bCreateY(p, 1252), 1);
  EXPECT_EQ(std::wstring(p), L"ab\xFF");
  XMALLOC_Del_(p);
  EXPECT_EQ(Text(CAString_To_UTF8(ansi, 1252)), "ab\xC3\xBF");
}

TEST_F(CountedString, FreeConvertersGiveTheTextInTheAskedForm) {
  EXPECT_EQ(Text(UTF8_To_CAString("caf\xC3\xA9 \xFF", 65001)), "caf\xC3\xA9 \xFF") << "copied unchanged";
  EXPECT_EQ(Text(UTF8_To_CAString("caf\xC3\xA9", 1252)), "caf\xE9");
  EXPECT_EQ(Text(UTF8_To_CWString("caf\xC3\xA9")), L"caf\xE9");
  // The length 3 counts bytes, so only "caf" is decoded.
  EXPECT_EQ(Text(UTF8_To_CWString("caf\xC3\xA9", 3)), L"caf");
  EXPECT_EQ(Text(PCASTR_To_CWString("caf\xE9", 1252, -1)), L"caf\xE9");
  EXPECT_EQ(Text(PCASTR_To_UTF8("caf\xE9", 1252)), "caf\xC3\xA9");
  EXPECT_EQ(Text(PCASTR_N_To_UTF8("caf\xE9", 3, 1252)), "caf");
  EXPECT_EQ(Text(PCWSTR_To_CAString(L"\x20AC", 1252, -1)), "\x80");
  EXPECT_EQ(Text(PCWSTR_To_UTF8(L"\x20AC")), "\xE2\x82\xAC");
  EXPECT_EQ(Text(PCWSTR_N_To_UTF8(L"ab", 1)), "a");
  EXPECT_EQ(Text(CWString_To_UTF8(Wide(L"\xE9"))), "\xC3\xA9");
  const CAString utf8 = Ansi("already");
  const CAString same = CAString_To_UTF8(utf8, 65001);
  EXPECT_EQ(same.pGetData(), utf8.pGetData()) << "shared, not copied";
}

TEST_F(CountedString, CodePageMinusOneIsTheServersCurrentOne) {
  // Changes what code page -1 means. Under 65001 the two bytes decode to one character; under 1252
  // each byte is its own character.
  Control().SetCurrentCodePage(65001);
  EXPECT_EQ(Text(PCASTR_To_CWString("\xC3\xA9", -1, -1)), L"\xE9");
  Control().SetCurrentCodePage(1252);
  EXPECT_EQ(Text(PCASTR_To_CWString("\xC3\xA9", -1, -1)), L"\xC3\xA9");
}

TEST_F(CountedString, AConversionThatGivesNothingAnswers105) {
  struct Case {
    const char* name;
    std::function<int(CWString&, CAString&)> op;
    bool bWide;
  };
  // A lone lead byte of Shift-JIS is a truncated character.
  const Case cases[] = {
      {"code page to wide", [](CWString& w, CAString&) { return w.__nConversion("\x81", 1, 0, 932, 0, nullptr); }, true},
      {"code page to UTF-8", [](CWString&, CAString& a) { return a.nAffecteToUTF8("\x81", 1, 932); }, false},
      {"binary from code page", [](CWString&, CAString&) { CVXBIN b; return b.nAffecteToUNICODE("\x81", 1, 932, 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWString w;
    CAString a;
    // The lone lead byte yields no character, and the answer is kCountedNothingConverted.
    EXPECT_EQ(c.op(w, a), kCountedNothingConverted);
    // The target is left empty.
    EXPECT_EQ(c.bWide ? w.nGetLongueur() : a.nGetLongueur(), 0);
  }
}

TEST_F(CountedString, UTF8ToACodePageMakesRoomForCharactersThatGrow) {
  // "À" is two bytes in UTF-8 and four in GB18030.
  CAString s;
  ASSERT_EQ(s.nAffecteUTF8("\xC3\x80\xC3\x80", -1, 54936, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Text(s), "\x81\x30\x86\x38\x81\x30\x86\x38");
}

TEST_F(CountedString, UTF16AndUTF32AssignmentsGiveTheCharacters) {
  const unsigned short utf16[] = {0x41, 0xD83D, 0xDE00, 0x42, 0};
  CWString w;
  ASSERT_EQ(w.nAffecteUTF16(utf16, -1), 0);
  EXPECT_EQ(Text(w), L"A\x1F600" L"B");
  CAString a;
  // 4 units include the surrogate pair but not the terminator. The result is 'A', the 4-byte UTF-8
  // sequence, then 'B'.
  ASSERT_EQ(a.nAffecteUTF16(utf16, 4, 65001, 0, nullptr), 0);
  EXPECT_EQ(Text(a), "A\xF0\x9F\x98\x80" "B");
  // Length 2 takes the first two of the three characters.
  ASSERT_EQ(w.nAffecteUTF32(L"xyz", 2), 0);
  EXPECT_EQ(Text(w), L"xy");
  ASSERT_EQ(a.nAffecteUTF32(L"\xE9t\xE9", -1, 1252, 0, nullptr), 0);
  EXPECT_EQ(Text(a), "\xE9t\xE9");
  // With code page 0 this 8-bit target still receives UTF-8: one character, two bytes.
  ASSERT_EQ(a.nAffecteToUTF8(L"\xE9", -1, 0), 0);
  EXPECT_EQ(Text(a), "\xC3\xA9");
  EXPECT_EQ(w.nAffecteToUTF8("x", 1, 1252), 0) << "a wide string holds no UTF-8";
}

// Random ISO-8859-15 texts against iconv called directly, both ways.
TEST_F(CountedString, CodePageConversionsAgreeWithIconv) {
  iconv_t toWide = iconv_open("UTF-32LE", "ISO-8859-15");
  iconv_t toBytes = iconv_open("ISO-8859-15", "UTF-32LE");
  ASSERT_NE(toWide, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(toBytes, reinterpret_cast<iconv_t>(-1));
  // A fixed seed makes any failing text reproducible.
  std::mt19937 rng(20240611);
  for (int nRound = 0; nRound < 300; ++nRound) {
    // Lengths run from 1 to 40, and bytes from 1 to 255, so no text holds a zero byte.
    std::string bytes(1 + rng() % 40, ' ');
    for (char& c : bytes) c = static_cast<char>(1 + rng() % 255);
    std::wstring expected(bytes.size(), L'\0');
    char* pIn = bytes.data();
    size_t nIn = bytes.size();
    char* pOut = reinterpret_cast<char*>(expected.data());
    size_t nOut = expected.size() * sizeof(wchar_t);
    // iconv fills expected with one character per byte, so no trimming is needed.
    ASSERT_NE(iconv(toWide, &pIn, &nIn, &pOut, &nOut), static_cast<size_t>(-1));
    SCOPED_TRACE(bytes);

    CWString w;
    // 28605 is checked against iconv's ISO-8859-15 in both directions.
    ASSERT_EQ(w.__nConversion(bytes.data(), static_cast<int>(bytes.size()), 0, 28605, 0, nullptr), 0);
    EXPECT_EQ(Text(w), expected);
    CAString back;
    ASSERT_EQ(back.__nConversion(w.pszGet(), w.nGetLongueur(), 0, 28605, 0, nullptr), 0);
    // The round trip must give back the same bytes.
    EXPECT_EQ(Text(back), bytes);
  }
  iconv_close(toWide);
  iconv_close(toBytes);
}

// Short texts are decoded once through the stack, long ones twice into the
// buffer: both roads must give iconv's text, and both must refuse alike.
TEST_F(CountedString, Utf8ConversionsAgreeWithIconvOnBothSidesOfTheShortTextRoad) {
  iconv_t toWide = iconv_open("UTF-32LE", "UTF-8");
  ASSERT_NE(toWide, reinterpret_cast<iconv_t>(-1));
  const char* const kPieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::mt19937 rng(20261210);
  // 1 and 1000 sit well apart; 255, 256 and 257 are neighbouring lengths.
  for (size_t nBytes : {1u, 255u, 256u, 257u, 1000u}) {
    std::string text;
    while (text.size() < nBytes) {
      const char* piece = kPieces[rng() % 4];
      // A piece that would overshoot is replaced by "a", so the text is exactly nBytes long.
      if (text.size() + std::strlen(piece) > nBytes) piece = "a";
      text += piece;
    }
    SCOPED_TRACE(nBytes);
    std::wstring expected(text.size(), L'\0');
    char* pIn = text.data();
    size_t nIn = text.size();
    char* pOut = reinterpret_cast<char*>(expected.data());
    size_t nOut = expected.size() * sizeof(wchar_t);
    ASSERT_NE(iconv(toWide, &pIn, &nIn, &pOut, &nOut), static_cast<size_t>(-1));
    // nOut holds the bytes iconv left unused; dividing by 4 gives the characters to trim.
    expected.resize(expected.size() - nOut / sizeof(wchar_t));

    CWString w;
    ASSERT_EQ(w.__nConversion(text.data(), static_cast<int>(text.size()), 0, 65001, 0, nullptr), 0);
    EXPECT_EQ(Text(w), expected);

    std::string invalid = text;
    // 0xFF is never a valid UTF-8 byte, so the text becomes invalid at its last byte.
    invalid.back() = '\xFF';
    CWString strict;
    // With MB_ERR_INVALID_CHARS the conversion answers 105 and leaves the string empty.
    EXPECT_EQ(strict.__nConversion(invalid.data(), static_cast<int>(invalid.size()), 0, 65001,
                                   MB_ERR_INVALID_CHARS, nullptr),
              105);
    EXPECT_EQ(Text(strict), L"");
  }
  iconv_close(toWide);
}

// ---------------------------------------------------------------------------
// The view over a value's buffer

TEST_F(CountedString, TheViewReportsSizesByType) {
  CWString wide = Wide(L"abc");
  CAString ansi = Ansi("abc");
  const unsigned char bytes[] = {1, 2, 3, 4, 5};
  CVXBIN bin(bytes, 5);
  struct Case {
    const char* name;
    unsigned char* pData;
    unsigned short nType;
    int nLength;
    unsigned int nUseful, nContent;
  };
  // For the wide text, useful is 3 × 4 = 12 bytes and content is 16. For the 8-bit text, useful is
  // 3 and content is 4. Types 148 and 149 report like 16, and type 8 reports zero.
  const Case cases[] = {
      {"wide", reinterpret_cast<unsigned char*>(wide.pGetData()), 16, 3, 12, 16},
      {"8-bit", reinterpret_cast<unsigned char*>(ansi.pGetData()), 19, 3, 3, 4},
      {"binary", bin.pbyGet(), 28, 5, 5, 5},
      {"wide without buffer", nullptr, 16, 0, 0, 0},
      {"wide-string kind 148", reinterpret_cast<unsigned char*>(wide.pGetData()), 148, 3, 12, 16},
      {"wide-string kind 149", reinterpret_cast<unsigned char*>(wide.pGetData()), 149, 3, 12, 16},
      {"another type", reinterpret_cast<unsigned char*>(wide.pGetData()), 8, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A view over a buffer with the given type; it does not take a reference.
    const STManipAUB view = {c.pData, c.nType, 0};
    EXPECT_EQ(view.nGetLongueur(), c.nLength);
    EXPECT_EQ(view.nGetTailleUtile(), c.nUseful);
    // 99 is set beforehand so the test can see that the out-parameter is written.
    unsigned int n = 99;
    const unsigned char* p = view.pbyGetContenu(n);
    EXPECT_EQ(n, c.nContent);
    // An unsupported type still answers a non-null pointer, the empty text, with size 0.
    if (c.nType == 8) {
      EXPECT_NE(p, nullptr);  // the empty text
    } else {
      EXPECT_EQ(p, c.pData);
    }
    p = view.pbyGetContenuUtile(n);
    EXPECT_EQ(n, c.nUseful);
  }
  const STManipAUB empty = {nullptr, 16, 0};
  // A view without a buffer answers empty texts of both widths.
  EXPECT_STREQ(empty.pszGetStringW(), L"");
  EXPECT_STREQ(empty.pszGetStringA(), "");
}


// ---------------------------------------------------------------------------
// Binary replacement

TEST_F(CountedString, BinaryReplacementReplacesEveryOccurrenceZeroBytesIncluded) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text, pattern, replacement;
    int from;
    std::string expected;
  };
  // Matches are taken from the left without overlap, and inserted text is not searched again. For
  // "aaaaa", "aa" matches at 0 and 2, leaving the last "a", so the result is "bba". A nonzero
  // start leaves any occurrence before it alone.
  const Case cases[] = {
      {"a date loses its dashes", "2024-03-09", "-", "", 0, "20240309"},
      {"zero bytes inside the text stay", "a\0b\0c-d"s, "-", "", 0, "a\0b\0cd"s},
      {"a zero byte is a pattern like any other", "a\0b\0c"s, "\0"s, "", 0, "abc"},
      {"a zero byte can be put in", "a,b,c", ",", "\0"s, 0, "a\0b\0c"s},
      {"a pattern holding a zero byte", "x\0\1y\0z"s, "\0\1"s, "--", 0, "x--y\0z"s},
      {"the replacement may be longer", "a.b.c", ".", "<->", 0, "a<->b<->c"},
      {"the replacement may be shorter", "a::b::c", "::", ":", 0, "a:b:c"},
      {"the pattern at both ends", "-ab-", "-", "", 0, "ab"},
      {"the whole text matched away", "----", "-", "", 0, ""},
      {"the whole text is the pattern", "abc", "abc", "xyz", 0, "xyz"},
      {"overlaps are taken from the left", "aaaaa", "aa", "b", 0, "bba"},
      {"what was put in is not searched again", "aa", "a", "aa", 0, "aaaa"},
      {"no occurrence", "abc", "x", "y", 0, "abc"},
      {"a pattern longer than the text", "ab", "abc", "y", 0, "ab"},
      {"occurrences before the start stay", "a-b-c", "-", "", 2, "a-bc"},
      {"an occurrence at the start is replaced", "a-b-c", "-", "+", 1, "a+b+c"},
      {"a start at the end changes nothing", "a-", "-", "", 2, "a-"},
      {"a start past the end changes nothing", "a-", "-", "", 9, "a-"},
      {"bytes above 127 compare as bytes", "\xe9-\xff", "\xff", "\x80", 0, "\xe9-\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAString s = Ansi(c.text.data(), static_cast<int>(c.text.size()));
    EXPECT_EQ(s.RemplaceBinaire(c.pattern.data(), static_cast<int>(c.pattern.size()),
                                c.replacement.data(), static_cast<int>(c.replacement.size()),
                                c.from),
              0);
    EXPECT_EQ(Text(s), c.expected);
    if (s.pGetData() != nullptr) {
      // Terminated by the zero word, as every 8-bit text.
      unsigned int nWord = 1;
      std::memcpy(&nWord, s.pGetData() + s.nGetLongueur(), 4);
      EXPECT_EQ(nWord, 0u);
    }
  }
}

TEST_F(CountedString, BinaryReplacementRefusesAPatternThatWouldMatchEverywhere) {
  struct Case {
    const char* name;
    const char* pattern;
    int patternLength;
    const char* replacement;
    int replacementLength;
    int from;
  };
  // Each bad argument is refused with kCountedBadArgument, leaving the string's buffer and text as
  // they were.
  const Case cases[] = {
      {"empty pattern", "-", 0, "x", 1, 0},
      {"null pattern", nullptr, 1, "x", 1, 0},
      {"negative pattern length", "-", -1, "x", 1, 0},
      {"negative replacement length", "-", 1, "x", -1, 0},
      {"null replacement with a length", "-", 1, nullptr, 1, 0},
      {"negative start", "-", 1, "x", 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAString s = Ansi("a-b");
    const Snapshot<char> before(s);
    EXPECT_EQ(s.RemplaceBinaire(c.pattern, c.patternLength, c.replacement, c.replacementLength,
                                c.from),
              kCountedBadArgument);
    EXPECT_EQ(s.pGetData(), before.pData);
    EXPECT_EQ(Text(s), before.text);
  }
  // An empty string has nothing to replace, even with a null replacement.
  CAString empty;
  // An empty string answers 0 even with a null replacement and stays without a buffer.
  EXPECT_EQ(empty.RemplaceBinaire("-", 1, nullptr, 0, 0), 0);
  EXPECT_EQ(empty.pGetData(), nullptr);
}

TEST_F(CountedString, BinaryReplacementLeavesCopiesAndTheirBufferAlone) {
  CAString s = Ansi("2024-03-09");
  CAString copy = s;
  ASSERT_EQ(RefCount(s), 2);
  // Replacing on a shared buffer gives s a buffer of its own, so copy keeps the dashes and each
  // count drops to 1.
  EXPECT_EQ(s.RemplaceBinaire("-", 1, "", 0), 0);
  EXPECT_EQ(Text(s), "20240309");
  EXPECT_EQ(Text(copy), "2024-03-09");
  EXPECT_EQ(RefCount(copy), 1);
  EXPECT_EQ(RefCount(s), 1);
  // Nothing matched: the shared buffer is not copied.
  CAString again = s;
  char* pShared = s.pGetData();
  // With no match, s stays on the shared buffer and its count stays 2.
  EXPECT_EQ(s.RemplaceBinaire("-", 1, "", 0), 0);
  EXPECT_EQ(s.pGetData(), pShared);
  EXPECT_EQ(RefCount(s), 2);
}

TEST_F(CountedString, BinaryReplacementTakesPatternAndReplacementFromTheStringItself) {
  CAString s = Ansi("ab-ab");
  // Pattern "ab" and replacement "b-a", both read from the buffer replaced.
  EXPECT_EQ(s.RemplaceBinaire(s.pGetData(), 2, s.pGetData() + 1, 3), 0);
  EXPECT_EQ(Text(s), "b-a-b-a");
}

TEST_F(CountedString, BinaryReplacementClearsTheHighMarkerOnlyWhenItReplaced) {
  CAString s = Ansi("a-\xff");
  ASSERT_EQ(s.nSetFlags(kCountedFlagHighMarker | 0x10), 0);
  // With no match the flags word stays whole.
  EXPECT_EQ(s.RemplaceBinaire("x", 1, "", 0), 0);
  EXPECT_EQ(s.dwGetFlags(), kCountedFlagHighMarker | 0x10);
  // A replacement clears only the high marker bit and keeps 0x10.
  EXPECT_EQ(s.RemplaceBinaire("-", 1, "", 0), 0);
  EXPECT_EQ(Text(s), "a\xff");
  EXPECT_EQ(s.dwGetFlags(), 0x10u);
}

TEST_F(CountedString, WideBinaryReplacementWorksOnCharacters) {
  CWString s;
  const wchar_t text[] = {L'a', 0, L'\x263A', L'b', 0, L'\x263A'};
  ASSERT_EQ(s.nAffecteConversion(text, 6), 0);
  const wchar_t pattern[] = {0, L'\x263A'};
  // Zero characters inside the text are matched like any other: "a" + "--" + "b" + "--".
  EXPECT_EQ(s.RemplaceBinaire(pattern, 2, L"--", 2), 0);
  EXPECT_EQ(Text(s), L"a--b--");
  // An empty pattern is refused in the wide form too.
  EXPECT_EQ(s.RemplaceBinaire(L"", 0, L"x", 1), kCountedBadArgument);
}

TEST_F(CountedString, AFailedBinaryReplacementLeavesTheStringAsItWas) {
  CAString s;
  char* pBefore = nullptr;
  RunWithFailures({[&] {
                     s = Ansi("a-b-c");
                     pBefore = s.pGetData();
                   },
                   [&] { return s.RemplaceBinaire("-", 1, "==", 2); },
                   [&](int nResult, bool bFailed) {
                     if (!bFailed) {
                       EXPECT_EQ(nResult, 0);
                       // The attempt that gets through replaces both dashes.
                       EXPECT_EQ(Text(s), "a==b==c");
                       return;
                     }
                     EXPECT_EQ(nResult, kStandInAllocFailure);
                     // A failed attempt keeps the same buffer and the original text.
                     EXPECT_EQ(s.pGetData(), pBefore);
                     EXPECT_EQ(Text(s), "a-b-c");
                   },
                   [&] { s.ReleaseDynStr(); }});
}

TEST_F(CountedString, ABinaryReplacementPastTheLimitAnswers108) {
  // Two units grow to kCountedMaxUnits / 2 + 1 each: the result would pass
  // the limit by a few units, and no buffer is asked for.
  CAString s = Ansi("--");
  // For an even limit, the two replacements total 2 × (kCountedMaxUnits / 2 + 1) =
  // kCountedMaxUnits + 2 units.
  const int nBig = kCountedMaxUnits / 2 + 1;
  const int nBefore = Allocations();
  // The replacement is never read when the size is refused first.
  static const char kOne[1] = {'x'};
  EXPECT_EQ(s.RemplaceBinaire("-", 1, kOne, nBig), kCountedTooLong);
  // The size is refused before any allocation is asked for.
  EXPECT_EQ(Allocations(), nBefore);
  EXPECT_EQ(Text(s), "--");
}

}  // namespace
