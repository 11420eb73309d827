#include "driver/driver_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The word as the kernel's futex calls take it (std::atomic<int> is the
// int itself on this platform).
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the futex word is a plain int");
static_assert(std::atomic<uintptr_t>::is_always_lock_free, "the owner is read without a lock");
int* pnFutexWord(std::atomic<int>* pWord) { return reinterpret_cast<int*>(pWord); }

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
  nWord.store(0, std::memory_order_relaxed);
  dwOwner.store(0, std::memory_order_relaxed);
  nDepth = 0;
}

bool CNADriverLock::_stRecursiveLock::bTryEnter() {
  const uintptr_t dwSelf = g_nSelf();
  if (dwOwner.load(std::memory_order_relaxed) == dwSelf) {
    ++nDepth;
    return true;
  }
  int nSeen = 0;
  if (!nWord.compare_exchange_strong(nSeen, 1, std::memory_order_acquire,
                                     std::memory_order_relaxed))
    return false;
  dwOwner.store(dwSelf, std::memory_order_relaxed);
  nDepth = 1;
  return true;
}

void CNADriverLock::_stRecursiveLock::_EnterContended(int nSeen) {
  // Marked 2 before sleeping, so that the holder's last frame wakes a
  // sleeper; a wake-up retakes the word as 2, since others may still sleep.
  if (nSeen != 2) nSeen = nWord.exchange(2, std::memory_order_acquire);
  while (nSeen != 0) {
    // Returns at once when the word is no longer 2 (EAGAIN), or on a
    // signal: either way the exchange below decides.
    syscall(SYS_futex, pnFutexWord(&nWord), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    nSeen = nWord.exchange(2, std::memory_order_acquire);
  }
}

void CNADriverLock::_stRecursiveLock::_WakeOne() {
  syscall(SYS_futex, pnFutexWord(&nWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
