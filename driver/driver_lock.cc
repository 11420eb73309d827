#include "driver/driver_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The word as the kernel's futex calls take it: a 32-bit int (every target
// is i386, where the identity fits it).
static_assert(sizeof(std::atomic<uintptr_t>) == sizeof(int) &&
                  std::atomic<uintptr_t>::is_always_lock_free,
              "the futex word is a plain int");
int* pnFutexWord(std::atomic<uintptr_t>* pWord) { return reinterpret_cast<int*>(pWord); }

}  // namespace

int CNADriverLock::g_bCreate() {
  if (m_gbExists) return 1;
  m_gstDriverCriticalSection.Reset();
  m_gbExists = true;
  return 1;
}

void CNADriverLock::g_Destroy() {
  if (!m_gbExists) return;
  m_gbExists = false;
  m_gstDriverCriticalSection.Reset();
}

bool CNADriverLock::g_bTryEnter() {
  if (!m_gbExists) return true;
  return m_gstDriverCriticalSection.bTryEnter();
}

void CNADriverLock::_stRecursiveLock::Reset() {
  dwWord.store(0, std::memory_order_relaxed);
  nDepth = 0;
}

bool CNADriverLock::_stRecursiveLock::bTryEnter() {
  const uintptr_t dwSelf = g_nSelf();
  if ((dwWord.load(std::memory_order_relaxed) & ~kSleeper) == dwSelf) {
    ++nDepth;
    return true;
  }
  uintptr_t dwSeen = 0;
  if (!dwWord.compare_exchange_strong(dwSeen, dwSelf, std::memory_order_acquire,
                                      std::memory_order_relaxed))
    return false;
  nDepth = 1;
  return true;
}

void CNADriverLock::_stRecursiveLock::_EnterContended(uintptr_t dwSelf) {
  // A thread takes a free word with the sleeper bit set, since others may
  // still sleep on it, so that its last frame wakes the next. Before
  // sleeping it sets the bit on the holder's word, so that the holder's
  // last frame wakes it; the sleep returns at once when the word no longer
  // holds what was marked (freed or taken anew), and the loop looks again.
  for (;;) {
    uintptr_t dwSeen = dwWord.load(std::memory_order_relaxed);
    if (dwSeen == 0) {
      if (dwWord.compare_exchange_weak(dwSeen, dwSelf | kSleeper, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return;
      continue;
    }
    if ((dwSeen & kSleeper) == 0 &&
        !dwWord.compare_exchange_weak(dwSeen, dwSeen | kSleeper, std::memory_order_relaxed,
                                      std::memory_order_relaxed))
      continue;
    // Returns at once when the word changed (EAGAIN), or on a signal.
    syscall(SYS_futex, pnFutexWord(&dwWord), FUTEX_WAIT_PRIVATE,
            static_cast<int>(dwSeen | kSleeper), nullptr, nullptr, 0);
  }
}

void CNADriverLock::_stRecursiveLock::_WakeOne() {
  syscall(SYS_futex, pnFutexWord(&dwWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
