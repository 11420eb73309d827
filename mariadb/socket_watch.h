// CSocketWatch: answers whether anything came on an idle socket (data, or
// the end of the stream), usually without a system call.
//
// What for: a write that relies on a record lock of the connection's lock
// session first asks whether the server ended that session while it was
// idle (CMySQLConnection::bLockSessionEnded). A poll() of its socket per
// write cost a system call, about 0.4 us natively (32-bit process, the
// development machine); without it a locked modify's client CPU over the
// client library's went from 1.24 to 1.17 (bench/write_bench.cc,
// LockedWrites, native, one CPU, medians of five alternations).
//
// How: a one-shot poll request of an io_uring (the kernel's submission and
// completion rings, shared with the process) waits on the socket. When the
// socket wakes, the kernel sets the ring's IORING_SQ_TASKRUN flag at once
// (the ring is made with IORING_SETUP_TASKRUN_FLAG) and posts the request's
// completion then or at the thread's next entry into the kernel. A question
// that finds neither the flag nor a completion answers "nothing came" from
// those two words of shared memory. Otherwise one io_uring_enter takes what
// completed and arms a new request; arming looks at the socket as poll()
// does, and a socket readable or ended by then completes the new request
// before the call returns: that is the answer. A reply the session read
// since (its own statements wake the socket too) leaves the socket quiet
// again, and the answer is "nothing came" at the price poll() had.
// Where the kernel offers no such ring (before Linux 5.19, io_uring turned
// off, an emulator), every question is a poll() of the socket; so are those
// of a watch whose ring once failed a question.
//
// The race is poll()'s: what reached the socket before the question is
// seen; what comes after it is not.
//
// Ownership: its ring (a descriptor and two mappings), released by Reset,
// by the destructor, and when it watches another socket. The ring holds the
// watched socket open while a request waits on it: Reset before the
// socket is closed.
// Threads: none of its own; callers hold the driver lock. Questions may come
// from different threads: a completion owed to a thread that does not enter
// the kernel keeps the flag set, and the questions then cost a system call
// each, as poll() did.
#ifndef KQ230_MARIADB_SOCKET_WATCH_H_
#define KQ230_MARIADB_SOCKET_WATCH_H_

#include <cstddef>
#include <cstdint>

class CSocketWatch {
 public:
  CSocketWatch() = default;
  ~CSocketWatch() { Reset(); }
  CSocketWatch(const CSocketWatch&) = delete;
  CSocketWatch& operator=(const CSocketWatch&) = delete;

  // Whether data or the end of the stream is waiting on nSocket now (what a
  // poll() of it with no wait for POLLIN, POLLRDHUP and the errors says).
  // REQUIRES: nSocket >= 0; a socket closed since the last question was
  // preceded by Reset (its number may be another socket's now).
  bool bSomethingCame(int nSocket);
  // Forgets the socket and gives the ring back.
  void Reset();

  // The ring was given up for this watch: every question polls.
  void UsePollOnlyForTest() {
    Reset();
    m_bPollOnly = true;
  }
  // The system calls its questions made (poll, io_uring_enter).
  uint64_t nSystemCallsForTest() const { return m_nCalls; }

 private:
  bool _bMakeRing();
  // Takes what completed, arms a new request on nSocket and answers from
  // what arming found; *pbAnswered false when the ring could not answer.
  bool _bRearm(int nSocket, bool* pbAnswered);

  int m_nRing = -1;
  int m_nSocket = -1;          // the socket a request waits on (-1: none)
  uint64_t m_nRequest = 0;     // the waiting request's number
  void* m_pRing = nullptr;     // the rings' mapping
  size_t m_nRingBytes = 0;
  void* m_pEntries = nullptr;  // the submission entries' mapping
  size_t m_nEntriesBytes = 0;
  // Into m_pRing.
  unsigned* m_pSqTail = nullptr;
  unsigned* m_pSqMask = nullptr;
  unsigned* m_pSqFlags = nullptr;
  unsigned* m_pSqArray = nullptr;
  unsigned* m_pCqHead = nullptr;
  unsigned* m_pCqTail = nullptr;
  unsigned* m_pCqMask = nullptr;
  void* m_pCqes = nullptr;
  bool m_bPollOnly = false;
  uint64_t m_nCalls = 0;
};

#endif  // KQ230_MARIADB_SOCKET_WATCH_H_
