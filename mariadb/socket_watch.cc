// The watch of an idle socket: a one-shot poll request of an io_uring, or
// poll() where the kernel offers no ring.
#include "mariadb/socket_watch.h"

#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// What a question asks of the socket, as poll() is asked; the errors and
// the hang-up are always reported.
constexpr unsigned kWatchEvents = POLLIN | POLLRDHUP;

// Set once the kernel refused to make a ring: it will not make one later
// either, and each watch would pay the failed call again.
std::atomic<bool> g_bNoRing{false};

bool bPollSocket(int nSocket, uint64_t* pnCalls) {
  ++*pnCalls;
  pollfd stPoll = {nSocket, static_cast<short>(kWatchEvents), 0};
  int n = 0;
  do {
    n = poll(&stPoll, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 && stPoll.revents != 0;
}

template <class T>
T* pRingAt(void* pBase, unsigned nOffset) {
  return reinterpret_cast<T*>(static_cast<char*>(pBase) + nOffset);
}

unsigned nRingLoad(const unsigned* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void RingStore(unsigned* p, unsigned n) { __atomic_store_n(p, n, __ATOMIC_RELEASE); }

}  // namespace

bool CSocketWatch::bSomethingCame(int nSocket) {
  if (m_bPollOnly || (m_nRing < 0 && !_bMakeRing())) return bPollSocket(nSocket, &m_nCalls);
  // The fast answer: a request waits on this socket and nothing woke it.
  if (nSocket == m_nSocket && (nRingLoad(m_pSqFlags) & IORING_SQ_TASKRUN) == 0 &&
      nRingLoad(m_pCqTail) == *m_pCqHead)
    return false;
  bool bAnswered = false;
  const bool bCame = _bRearm(nSocket, &bAnswered);
  if (bAnswered) return bCame;
  // The ring failed this question (an error of the kernel's): this watch
  // polls from now on, rather than pay a new ring and its failure each time.
  Reset();
  m_bPollOnly = true;
  return bPollSocket(nSocket, &m_nCalls);
}

bool CSocketWatch::_bRearm(int nSocket, bool* pbAnswered) {
  *pbAnswered = false;
  // Whatever completed is old news: the socket is asked again below.
  RingStore(m_pCqHead, nRingLoad(m_pCqTail));
  if (nSocket != m_nSocket && m_nSocket >= 0) {
    // A request on another socket holds that socket open: a new ring, so
    // that the old one's teardown takes it.
    Reset();
    if (!_bMakeRing()) return false;
  }
  m_nSocket = -1;
  const unsigned nTail = *m_pSqTail;
  const unsigned nIndex = nTail & *m_pSqMask;
  auto* pEntry = static_cast<io_uring_sqe*>(m_pEntries) + nIndex;
  std::memset(pEntry, 0, sizeof *pEntry);
  pEntry->opcode = IORING_OP_POLL_ADD;
  pEntry->fd = nSocket;
  pEntry->poll32_events = kWatchEvents;
  pEntry->user_data = ++m_nRequest;
  m_pSqArray[nIndex] = nIndex;
  RingStore(m_pSqTail, nTail + 1);
  long nDone = 0;
  do {
    ++m_nCalls;
    nDone = syscall(__NR_io_uring_enter, m_nRing, 1, 0, 0, nullptr, 0);
  } while (nDone < 0 && errno == EINTR);
  if (nDone != 1) return false;
  // A socket readable or ended now completed the request while it was
  // armed, before the call returned.
  const unsigned nEnd = nRingLoad(m_pCqTail);
  bool bCame = false;
  bool bMine = false;
  for (unsigned nHead = *m_pCqHead; nHead != nEnd; ++nHead) {
    const io_uring_cqe* pCqe = static_cast<const io_uring_cqe*>(m_pCqes) + (nHead & *m_pCqMask);
    if (pCqe->user_data != m_nRequest) continue;
    bMine = true;
    bCame = pCqe->res > 0;
    if (pCqe->res < 0) return false;  // refused: poll() answers
  }
  RingStore(m_pCqHead, nEnd);
  if (!bMine) m_nSocket = nSocket;
  *pbAnswered = true;
  return bCame;
}

bool CSocketWatch::_bMakeRing() {
  if (g_bNoRing.load(std::memory_order_relaxed)) return false;
  io_uring_params stParams;
  std::memset(&stParams, 0, sizeof stParams);
  // The flag set when the socket wakes is what lets a question go without
  // a system call; a kernel without it (before 5.19) refuses these flags.
  stParams.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
  const long nRing = syscall(__NR_io_uring_setup, 2, &stParams);
  if (nRing < 0) {
    // Descriptors or memory running short pass; a kernel without these
    // rings, or with io_uring turned off, stays so.
    if (errno != EMFILE && errno != ENFILE && errno != ENOMEM)
      g_bNoRing.store(true, std::memory_order_relaxed);
    return false;
  }
  m_nRing = static_cast<int>(nRing);
  if ((stParams.features & IORING_FEAT_SINGLE_MMAP) == 0) {
    Reset();
    g_bNoRing.store(true, std::memory_order_relaxed);
    return false;
  }
  const size_t nSqBytes = stParams.sq_off.array + stParams.sq_entries * sizeof(unsigned);
  const size_t nCqBytes = stParams.cq_off.cqes + stParams.cq_entries * sizeof(io_uring_cqe);
  m_nRingBytes = nSqBytes > nCqBytes ? nSqBytes : nCqBytes;
  void* pRing = mmap(nullptr, m_nRingBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                     m_nRing, IORING_OFF_SQ_RING);
  m_nEntriesBytes = stParams.sq_entries * sizeof(io_uring_sqe);
  void* pEntries = mmap(nullptr, m_nEntriesBytes, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_POPULATE, m_nRing, IORING_OFF_SQES);
  m_pRing = pRing != MAP_FAILED ? pRing : nullptr;
  m_pEntries = pEntries != MAP_FAILED ? pEntries : nullptr;
  if (m_pRing == nullptr || m_pEntries == nullptr) {
    // Memory, not the kernel's support: a later watch tries again.
    Reset();
    return false;
  }
  m_pSqTail = pRingAt<unsigned>(m_pRing, stParams.sq_off.tail);
  m_pSqMask = pRingAt<unsigned>(m_pRing, stParams.sq_off.ring_mask);
  m_pSqFlags = pRingAt<unsigned>(m_pRing, stParams.sq_off.flags);
  m_pSqArray = pRingAt<unsigned>(m_pRing, stParams.sq_off.array);
  m_pCqHead = pRingAt<unsigned>(m_pRing, stParams.cq_off.head);
  m_pCqTail = pRingAt<unsigned>(m_pRing, stParams.cq_off.tail);
  m_pCqMask = pRingAt<unsigned>(m_pRing, stParams.cq_off.ring_mask);
  m_pCqes = pRingAt<void>(m_pRing, stParams.cq_off.cqes);
  return true;
}

void CSocketWatch::Reset() {
  // Closing the ring cancels its request, which lets the socket go.
  if (m_pEntries != nullptr) munmap(m_pEntries, m_nEntriesBytes);
  if (m_pRing != nullptr) munmap(m_pRing, m_nRingBytes);
  if (m_nRing >= 0) close(m_nRing);
  m_pEntries = nullptr;
  m_pRing = nullptr;
  m_nRing = -1;
  m_nSocket = -1;
  m_pSqTail = m_pSqMask = m_pSqFlags = m_pSqArray = nullptr;
  m_pCqHead = m_pCqTail = m_pCqMask = nullptr;
  m_pCqes = nullptr;
}
