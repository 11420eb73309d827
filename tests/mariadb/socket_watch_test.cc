// The watch of an idle socket answers as a poll() of it would, through the
// kernel's ring where there is one (with no system call while the socket
// stays quiet) and through poll() elsewhere.
#include "mariadb/socket_watch.h"

#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Whether this kernel makes the ring the watch asks for; asked the same way,
// so that the test knows which road the watch must take.
bool bKernelMakesRing() {
  io_uring_params stParams;
  std::memset(&stParams, 0, sizeof stParams);
  stParams.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
  const long nRing = syscall(__NR_io_uring_setup, 2, &stParams);
  if (nRing < 0) return false;
  close(static_cast<int>(nRing));
  return (stParams.features & IORING_FEAT_SINGLE_MMAP) != 0;
}

// A connected pair: ours is watched, the peer plays the server.
struct Pair {
  int anFd[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, anFd), 0); }
  ~Pair() {
    for (int n : anFd)
      if (n >= 0) close(n);
  }
  int Ours() const { return anFd[0]; }
  void PeerSends() { ASSERT_EQ(write(anFd[1], "x", 1), 1); }
  void WeRead() {
    char c = 0;
    ASSERT_EQ(read(anFd[0], &c, 1), 1);
  }
  void PeerCloses() {
    close(anFd[1]);
    anFd[1] = -1;
  }
};

TEST(SocketWatch, AnswersAsPollDoesWhenQuietAfterDataReadAndAtTheEnd) {
  for (const bool bPollOnly : {false, true}) {
    SCOPED_TRACE(bPollOnly ? "poll only" : "ring where the kernel makes one");
    Pair pair;
    CSocketWatch clWatch;
    if (bPollOnly) clWatch.UsePollOnlyForTest();
    EXPECT_FALSE(clWatch.bSomethingCame(pair.Ours()));
    EXPECT_FALSE(clWatch.bSomethingCame(pair.Ours()));
    pair.PeerSends();
    EXPECT_TRUE(clWatch.bSomethingCame(pair.Ours()));
    EXPECT_TRUE(clWatch.bSomethingCame(pair.Ours()));  // still unread
    pair.WeRead();  // a reply the session read: nothing waits any more
    EXPECT_FALSE(clWatch.bSomethingCame(pair.Ours()));
    EXPECT_FALSE(clWatch.bSomethingCame(pair.Ours()));
    pair.PeerCloses();
    EXPECT_TRUE(clWatch.bSomethingCame(pair.Ours()));
    EXPECT_TRUE(clWatch.bSomethingCame(pair.Ours()));
  }
}

TEST(SocketWatch, AQuietSocketCostsNoSystemCallOnceWatchedWhereTheKernelMakesTheRing) {
  Pair pair;
  CSocketWatch clWatch;
  // Each question: its system calls.
  auto nCalls = [&clWatch, &pair](bool bExpectCame) {
    const uint64_t nBefore = clWatch.nSystemCallsForTest();
    EXPECT_EQ(clWatch.bSomethingCame(pair.Ours()), bExpectCame);
    return clWatch.nSystemCallsForTest() - nBefore;
  };
  if (!bKernelMakesRing()) {
    // No ring here (an older kernel, io_uring off, an emulator): one poll
    // a question.
    EXPECT_EQ(nCalls(false), 1u);
    EXPECT_EQ(nCalls(false), 1u);
    return;
  }
  EXPECT_EQ(nCalls(false), 1u);  // armed
  EXPECT_EQ(nCalls(false), 0u);
  EXPECT_EQ(nCalls(false), 0u);
  pair.PeerSends();
  pair.WeRead();
  EXPECT_EQ(nCalls(false), 1u);  // woken: armed again
  EXPECT_EQ(nCalls(false), 0u);
  pair.PeerCloses();
  EXPECT_EQ(nCalls(true), 1u);
}

TEST(SocketWatch, AWatchArmedByAThreadThatHasEndedStillSeesTheEnd) {
  // The server calls the driver from any of its threads: a request armed
  // by one that ended is cancelled, which the next question must notice.
  Pair pair;
  CSocketWatch clWatch;
  std::thread([&] { EXPECT_FALSE(clWatch.bSomethingCame(pair.Ours())); }).join();
  EXPECT_FALSE(clWatch.bSomethingCame(pair.Ours()));
  EXPECT_FALSE(clWatch.bSomethingCame(pair.Ours()));
  pair.PeerCloses();
  EXPECT_TRUE(clWatch.bSomethingCame(pair.Ours()));
}

TEST(SocketWatch, ResetLetsTheWatchedSocketGoAndANewOneUnderItsNumberIsWatched) {
  Pair pair;
  CSocketWatch clWatch;
  EXPECT_FALSE(clWatch.bSomethingCame(pair.Ours()));
  const int nNumber = pair.Ours();
  // Our side closed, as a session's handle is; the watch let go, the peer
  // sees the end.
  close(pair.anFd[0]);
  pair.anFd[0] = -1;
  clWatch.Reset();
  bool bPeerSawEnd = false;
  for (int i = 0; i < 200 && !bPeerSawEnd; ++i) {
    pollfd stPoll = {pair.anFd[1], POLLIN | POLLRDHUP, 0};
    bPeerSawEnd = poll(&stPoll, 1, 0) == 1 && (stPoll.revents & (POLLHUP | POLLRDHUP)) != 0;
    if (!bPeerSawEnd) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(bPeerSawEnd) << "the watch kept the socket open after Reset";

  // Another socket under the same number, as a reopened session gets.
  Pair next;
  if (next.Ours() != nNumber) {
    ASSERT_EQ(dup2(next.Ours(), nNumber), nNumber);
    close(next.anFd[0]);
    next.anFd[0] = nNumber;
  }
  EXPECT_FALSE(clWatch.bSomethingCame(nNumber));
  next.PeerCloses();
  EXPECT_TRUE(clWatch.bSomethingCame(nNumber));
}

}  // namespace
