// The driver lock: recursive, released on every way out of a frame, and made
// and destroyed with the library's span.
#include "driver/driver_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>
#include <stdexcept>
#include <thread>

namespace {

// Whether another thread could take the lock now (it gives it back at once).
bool FreeForOthers() {
  return std::async(std::launch::async, [] {
           if (!CNADriverLock::g_bTryEnter()) return false;
           CNADriverLock::g_Leave();
           return true;
         }).get();
}

class DriverLock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CNADriverLock::g_bCreate(), 1); }
  void TearDown() override { CNADriverLock::g_Destroy(); }
};

TEST_F(DriverLock, NestedFramesOnOneThreadDoNotBlockAndHoldItAgainstOthers) {
  EXPECT_TRUE(FreeForOthers());
  const int nResult = NA_bLocked([] {
    EXPECT_FALSE(FreeForOthers());
    return NA_bLocked([] {
      return NA_bLocked([] {
        EXPECT_FALSE(FreeForOthers());
        return 7;
      });
    });
  });
  EXPECT_EQ(nResult, 7);
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(DriverLock, AnExceptionLeavesEveryFrameUnlockedAndGoesOnUnchanged) {
  struct Thrown {
    int nCode;
  };
  try {
    NA_bLocked([] {
      return NA_bLocked([]() -> int {
        CNADriverLockFrame clInner;
        throw Thrown{42};
      });
    });
    FAIL() << "nothing was thrown";
  } catch (const Thrown& e) {
    EXPECT_EQ(e.nCode, 42);
  }
  EXPECT_TRUE(FreeForOthers());
  // And a standard exception from deep inside, caught at the middle frame.
  NA_bLocked([] {
    EXPECT_THROW(NA_bLocked([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(FreeForOthers());
    return 0;
  });
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(DriverLock, AnotherThreadWaitsForTheHolderAndThenGetsIt) {
  std::promise<void> stEntered;
  std::promise<void> stMayLeave;
  std::thread clHolder([&] {
    CNADriverLockFrame clFrame;
    stEntered.set_value();
    stMayLeave.get_future().wait();
  });
  stEntered.get_future().wait();
  EXPECT_FALSE(FreeForOthers());
  stMayLeave.set_value();
  clHolder.join();
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(DriverLock, ThreadsThatContendForItNeverRunTheirBodiesAtOnce) {
  // Each body reads, yields and writes a plain counter, inside frames
  // nested to a depth that varies: a body run while another runs loses an
  // increment, and a frame left unlocked lets the next body in early.
  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  long long llCounter = 0;
  std::atomic<int> nInside{0};
  std::atomic<int> nOverlaps{0};
  auto Body = [&] {
    if (nInside.fetch_add(1) != 0) ++nOverlaps;
    const long long llSeen = llCounter;
    std::this_thread::yield();
    llCounter = llSeen + 1;
    nInside.fetch_sub(1);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        CNADriverLockFrame clOuter;
        if ((i + t) % 3 == 0) {
          NA_bLocked([&] {
            CNADriverLockFrame clInner;
            Body();
            return 0;
          });
        } else {
          Body();
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(nOverlaps.load(), 0);
  EXPECT_EQ(llCounter, static_cast<long long>(kThreads) * kRounds);
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(DriverLock, ThreadsAsleepOnItAreWokenOneAfterAnotherWhenTheHolderLeaves) {
  // The holder keeps it while the others queue up (and sleep); each then
  // gets it in turn, and the last leaves it free.
  constexpr int kWaiters = 3;
  std::atomic<int> nStarted{0};
  std::atomic<int> nDone{0};
  CNADriverLock::g_Enter();
  std::vector<std::thread> waiters;
  for (int t = 0; t < kWaiters; ++t) {
    waiters.emplace_back([&] {
      ++nStarted;
      CNADriverLockFrame clFrame;
      ++nDone;
    });
  }
  while (nStarted.load() < kWaiters) std::this_thread::yield();
  EXPECT_EQ(nDone.load(), 0);
  CNADriverLock::g_Leave();
  for (std::thread& th : waiters) th.join();
  EXPECT_EQ(nDone.load(), kWaiters);
  EXPECT_TRUE(FreeForOthers());
}

TEST_F(DriverLock, AHolderThatAnotherThreadSleepsOnStillNestsItsFramesAndThenLetsItIn) {
  // The sleeper marks the holder's word before it sleeps: the holder must
  // still know the lock for its own when it opens more frames, and its last
  // frame must wake the sleeper.
  std::atomic<bool> bStarted{false};
  std::atomic<bool> bDone{false};
  std::thread clSleeper;
  NA_bLocked([&] {
    clSleeper = std::thread([&] {
      bStarted = true;
      CNADriverLockFrame clFrame;
      bDone = true;
    });
    while (!bStarted.load()) std::this_thread::yield();
    // Time to reach its sleep; were it not there yet, the frames below
    // would still have to nest.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int nResult = NA_bLocked([] { return NA_bLocked([] { return 5; }); });
    EXPECT_EQ(nResult, 5);
    EXPECT_FALSE(FreeForOthers());
    EXPECT_FALSE(bDone.load());
    return 0;
  });
  clSleeper.join();
  EXPECT_TRUE(bDone.load());
  EXPECT_TRUE(FreeForOthers());
}

TEST(DriverLockSpan, ALockIsMadeOnceAndAFrameWithoutOneRunsItsBodyUnlocked) {
  EXPECT_FALSE(CNADriverLock::g_bExists());
  EXPECT_EQ(NA_bLocked([] { return 3; }), 3);
  ASSERT_EQ(CNADriverLock::g_bCreate(), 1);
  ASSERT_EQ(CNADriverLock::g_bCreate(), 1);  // the same lock again
  EXPECT_TRUE(CNADriverLock::g_bExists());
  CNADriverLock::g_Destroy();
  EXPECT_FALSE(CNADriverLock::g_bExists());
  CNADriverLock::g_Destroy();  // nothing left to destroy
  // A new span makes a new lock that works as the first did.
  ASSERT_EQ(CNADriverLock::g_bCreate(), 1);
  NA_bLocked([] {
    EXPECT_FALSE(FreeForOthers());
    return 0;
  });
  EXPECT_TRUE(FreeForOthers());
  CNADriverLock::g_Destroy();
}

}  // namespace
