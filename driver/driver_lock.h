// CNADriverLock: the driver's one process-wide lock, recursive, and the
// frame in which every public operation of the driver, a context or a table
// object runs.
//
// The frame: lock; run the body; whatever leaves the body (a result or an
// exception) unlocks on its way out, and an exception goes on unchanged.
// CNADriverLockFrame does this by scope, so an early return or a throw can
// never leave the lock held. The lock is recursive: operations call each
// other while holding it, and one thread may hold it many times over.
//
// The lock itself is a word and an owner, not a recursive POSIX mutex: the
// server takes it three times for every row it reads (the read, then out of
// range and the record), each time from the outside, and a frame of the
// POSIX recursive mutex cost some hundred instructions of calls into the C
// library (about a tenth of a read from the record cache). Here a frame is
// a few instructions inline: a frame inside a frame of the same thread only
// counts, and an outermost one takes the free word with one compare and
// exchange (tried first: a frame inside a frame reads the holder from what
// the failed exchange saw). A thread that finds the word taken sleeps on it
// (a futex) until the holder's last frame wakes one waiter; none spins. The
// word: 0 free, else the holder's identity, with bit 0 set while another
// thread may sleep on it. The identity in the word itself answers "is it
// mine?" for a frame inside a frame, so that taking and leaving the lock
// write no owner beside it: one compare and exchange in, one exchange out.
//
// Lifecycle: made by the library's module initialisation (g_bCreate),
// destroyed by its termination (g_Destroy); a new initialisation makes a new
// one. Outside that span (before the library is initialised, after it is
// terminated) there is no lock and a frame runs its body unlocked: the
// server calls nothing concurrently then (library entry points are never
// called concurrently with each other or with driver operations).
//
// Threads: Enter and Leave may be called from any thread; g_bCreate and
// g_Destroy only by the library entry points, never while an operation runs.
#ifndef KQ230_DRIVER_DRIVER_LOCK_H_
#define KQ230_DRIVER_DRIVER_LOCK_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <utility>

class CNADriverLock {
 public:
  // Makes the lock, free (a no-op answering 1 when it exists). 1.
  static int g_bCreate();
  // Destroys the lock; a no-op when there is none.
  // REQUIRES: no thread holds it.
  static void g_Destroy();
  // (Written here: every call of the server takes the lock.)
  static bool g_bExists() { return m_gbExists; }

  // Locks and unlocks once (nothing without a lock). Prefer the frame.
  // REQUIRES (g_Leave): the calling thread holds the lock.
  [[gnu::always_inline]] static void g_Enter() {
    if (m_gbExists) m_gstDriverCriticalSection.Enter();
  }
  [[gnu::always_inline]] static void g_Leave() {
    if (m_gbExists) m_gstDriverCriticalSection.Leave();
  }
  // Locks when no other thread holds the lock; true then (also when there is
  // no lock). For tests that look from another thread.
  static bool g_bTryEnter();

 private:
  // The recursive lock: the word (the holder's identity, see above) and how
  // many frames the holder has open. Only the holder writes the depth, and
  // only the holder puts its identity in the word or takes it out; another
  // thread may only add the sleeper bit to it. So a thread finds its own
  // identity there exactly while it holds the lock: a stale read never shows
  // it to another, and the holder's own reads see its own last write.
  struct _stRecursiveLock {
    std::atomic<uintptr_t> dwWord{0};
    int nDepth = 0;

    static constexpr uintptr_t kSleeper = 1;

    // The calling thread's identity, never 0 and with bit 0 clear (a thread
    // control block's address, aligned). On i386 Linux the word at %gs:0 is
    // the thread's control block's own address (what pthread_self answers),
    // read inline: three frames a row through the C library's entry point
    // cost a call, an indirect jump and a return each.
    static uintptr_t g_nSelf() {
#if defined(__i386__) && defined(__linux__)
      uintptr_t nSelf;
      asm("movl %%gs:0, %0" : "=r"(nSelf));
      return nSelf;
#else
      return static_cast<uintptr_t>(pthread_self());
#endif
    }

    // Inline in every frame, forced: the compiler would otherwise call an
    // out-of-line copy (with its own PIC register set up) three times a
    // row; the rare contended road stays out of line.
    // The outermost frame (every call of the server) is the common one:
    // the free word is taken first, and only a word found taken is asked
    // whose it is, from what the compare and exchange saw, with no load of
    // its own.
    [[gnu::always_inline]] void Enter() {
      const uintptr_t dwSelf = g_nSelf();
      uintptr_t dwSeen = 0;
      if (!dwWord.compare_exchange_strong(dwSeen, dwSelf, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
        // Only this thread's own writes can show its identity here.
        if ((dwSeen & ~kSleeper) == dwSelf) {
          ++nDepth;
          return;
        }
        _EnterContended(dwSelf);
      }
      nDepth = 1;
    }
    [[gnu::always_inline]] void Leave() {
      if (--nDepth != 0) return;
      if ((dwWord.exchange(0, std::memory_order_release) & kSleeper) != 0) _WakeOne();
    }
    bool bTryEnter();
    void Reset();

   private:
    // Sleeps until the word is free and takes it for dwSelf (with the
    // sleeper bit: others may sleep too).
    void _EnterContended(uintptr_t dwSelf);
    void _WakeOne();
  };

  // The driver lock itself; meaningful only while g_bExists(). Defined
  // inline below (constant-initialised): the frames reach it directly
  // rather than through the library's global offset table.
  static _stRecursiveLock m_gstDriverCriticalSection;
  // Whether the lock is in force. Changed only by the library entry points,
  // which never run concurrently with operations.
  static inline bool m_gbExists = false;

  // The frame looks at m_gbExists once and then takes and leaves the lock
  // itself, rather than through g_Enter and g_Leave, which look again.
  friend class CNADriverLockFrame;
};

constinit inline CNADriverLock::_stRecursiveLock CNADriverLock::m_gstDriverCriticalSection{};

// One frame of the lock, for the length of a scope.
class CNADriverLockFrame {
 public:
  CNADriverLockFrame() : m_bLocked(CNADriverLock::m_gbExists) {
    if (m_bLocked) CNADriverLock::m_gstDriverCriticalSection.Enter();
  }
  ~CNADriverLockFrame() {
    if (m_bLocked) CNADriverLock::m_gstDriverCriticalSection.Leave();
  }
  CNADriverLockFrame(const CNADriverLockFrame&) = delete;
  CNADriverLockFrame& operator=(const CNADriverLockFrame&) = delete;

 private:
  bool m_bLocked;
};

// Runs fn() in one frame of the lock and answers its result.
template <class Fn>
decltype(auto) NA_bLocked(Fn&& fn) {
  CNADriverLockFrame clFrame;
  return std::forward<Fn>(fn)();
}

#endif  // KQ230_DRIVER_DRIVER_LOCK_H_
