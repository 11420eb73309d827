// Processes started and waited for, each in a forked sub-test: exit codes, a
// child ended by a signal, a time-out, a program that does not exist, a child
// that never ends; and the splitting of command lines.
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "tests/platform/child_process.h"

namespace {

using kqtest::RunInChild;

// Uses the monotonic clock, so a change to the wall clock while a test runs does not change the
// measured time.
long long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
      .count();
}

TEST(CommandLine, WordsSplitAtWhiteSpaceOutsideQuotes) {
  struct Case { const wchar_t* line; std::vector<std::wstring> words; };
  // Quotes join text and are removed, an empty pair makes no word, and spaces at the end of a
  // quoted word are dropped; the expected vectors are compared with the results of splitting each
  // line.
  const Case cases[] = {
      {L"", {}},
      {L"   ", {}},
      {L"prog a b", {L"prog", L"a", L"b"}},
      {L"  prog\t a  ", {L"prog", L"a"}},
      {L"\"/my dir/prog\" arg", {L"/my dir/prog", L"arg"}},
      {L"a\"b c\"d e", {L"ab cd", L"e"}},
      {L"\"unclosed word", {L"\"unclosed word"}},
      {L"\"a\"b\"c d", {L"a\"bc", L"d"}},
      {L"say \\\"hi there", {L"say", L"\\\"hi", L"there"}},
      {L"\"\" x", {L"x"}},
      {L"\"a b  \" c", {L"a b", L"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
    EXPECT_EQ(SplitCommandLine(c.line), c.words);
  }
  // A null line is treated like an empty one and gives no words.
  EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

TEST(Processes, WaitingGivesTheChildsExitCode) {
  EXPECT_EQ(RunInChild([] {
              struct Case { const wchar_t* app; const wchar_t* line; int result, code; };
              // With a null application the program is taken from the command line; an exit code
              // of 255 is reported in code, but the call then returns 0 instead of 1.
              const Case cases[] = {
                  {L"/bin/sh", L"-c \"exit 0\"", 1, 0},
                  {L"/bin/sh", L"-c \"exit 3\"", 1, 3},
                  {nullptr, L"/bin/sh -c \"exit 42\"", 1, 42},
                  {nullptr, L"/bin/sh -c \"exit 255\"", 0, 255},
              };
              // Each case gets its own failure codes: 10 or 11 for the first, 20 or 21 for the
              // second, and so on, so the child's exit value names the case and the check that
              // failed.
              int n = 10;
              for (const Case& c : cases) {
                int pid = 0, running = -1, code = -1;
                if (CreateProcess(c.app, c.line, &pid, 1, &running, &code) != c.result) return n;
                if (pid <= 0 || running != 0 || code != c.code) return n + 1;
                n += 10;
              }
              return 0;
            }),
            0);
}

TEST(Processes, ChildKilledBySignalIsAFailure) {
  EXPECT_EQ(RunInChild([] {
              int pid = 0, running = -1, code = -1;
              // The shell kills itself with SIGKILL, which counts as a failure, and the code
              // reported is 128 + 9 = 137.
              if (CreateProcess(L"/bin/sh", L"-c \"kill -9 $$\"", &pid, 1, &running, &code) != 0) return 1;
              if (running != 0) return 2;
              return code == 128 + SIGKILL ? 0 : 3;
            }),
            0);
}

TEST(Processes, ChildThatOutlivesTheWaitIsStillRunningAndCanBeEnded) {
  EXPECT_EQ(RunInChild([] {
              const auto start = std::chrono::steady_clock::now();
              int pid = 0, running = -1, code = -1;
              // exec: SIGTERM reaches the sleeping program itself, not a shell
              // that would leave it behind holding the test's output open.
              if (CreateProcess(L"/bin/sh", L"-c \"exec sleep 30\"", &pid, 1, &running, &code) != 1) return 1;
              // With the wait flag set the call still returns after about a second, between 900
              // and 10000 ms, and reports the child as running instead of waiting for the 30 s
              // sleep.
              if (running != 1) return 2;
              const long long ms = ElapsedMs(start);
              if (ms < 900 || ms > 10000) return 3;
              // A time-out of 0 checks once and returns 0 while the child lives.
              if (WaitPid(pid, 0, &code) != 0) return 4;  // one look, no wait
              const auto before = std::chrono::steady_clock::now();
              if (WaitPid(pid, 150, &code) != 0) return 5;
              // The 150 ms time-out has to have been waited out; 140 leaves a little room for
              // clock granularity.
              if (ElapsedMs(before) < 140) return 6;
              if (!TerminateProcess(pid)) return 7;
              int status = -1;
              if (WaitPid(pid, kWaitForever, &status) != pid) return 8;
              // The status of a child ended by a signal is 128 plus its number, 143 for SIGTERM.
              return status == 128 + SIGTERM ? 0 : 9;
            }),
            0);
}

TEST(Processes, StartingWithoutWaitingAnswersAtOnce) {
  EXPECT_EQ(RunInChild([] {
              int pid = 0;
              if (CreateProcess(nullptr, L"/bin/sh -c \"exit 7\"", &pid, 0, nullptr, nullptr) != 1) return 1;
              int status = -1;
              // With a time-out the status given back is the child's exit code itself, 7, not a
              // raw wait status.
              if (WaitPid(pid, 20000, &status) != pid) return 2;
              return status == 7 ? 0 : 3;
            }),
            0);
}

TEST(Processes, WaitingNeedsNoAlarmSignal) {
  // Waiting must not use SIGALRM: without a handler the signal would end the
  // process. The disposition stays the default one.
  EXPECT_EQ(RunInChild([] {
              // Sets the default disposition on purpose, so that an alarm raised by WaitPid would
              // end this child and the returned status would no longer be 0.
              signal(SIGALRM, SIG_DFL);
              int pid = 0, running = -1, code = -1;
              if (CreateProcess(L"/bin/sh", L"-c \"sleep 2\"", &pid, 1, &running, &code) != 1) return 1;
              if (running != 1) return 2;
              int status = -1;
              if (WaitPid(pid, 20000, &status) != pid || status != 0) return 3;
              struct sigaction sa;
              sigaction(SIGALRM, nullptr, &sa);
              return sa.sa_handler == SIG_DFL ? 0 : 4;
            }),
            0);
}

TEST(Processes, ProgramThatDoesNotExistFails) {
  EXPECT_EQ(RunInChild([] {
              // The 12345 left in pid after the failure shows that the call never wrote a process
              // id.
              int pid = 12345;
              errno = 0;
              if (CreateProcess(L"/nonexistent/program", L"x", &pid, 1, nullptr, nullptr) != 0) return 1;
              if (errno != ENOENT || pid != 12345) return 2;  // no child was made
              int code = -1;
              // Without an application the missing program shows up as kExecFailedExitCode in code
              // instead of ENOENT.
              if (CreateProcess(nullptr, L"/nonexistent/program arg", &pid, 1, nullptr, &code) != 0) return 3;
              if (code != kExecFailedExitCode) return 4;
              errno = 0;
              // A line made only of blanks has no program name and is refused with EINVAL.
              if (CreateProcess(nullptr, L"   ", &pid, 1, nullptr, nullptr) != 0 || errno != EINVAL) return 5;
              return 0;
            }),
            0);
}

TEST(Processes, EnvironmentReachesTheChild) {
  EXPECT_EQ(RunInChild([] {
              // Set inside the forked sub-test, so the test process's own environment does not
              // change.
              setenv("KQ_CHILD_CODE", "23", 1);
              int code = -1;
              if (CreateProcess(L"/bin/sh", L"-c \"exit $KQ_CHILD_CODE\"", nullptr, 1, nullptr, &code) != 1)
                return 1;
              return code == 23 ? 0 : 2;
            }),
            0);
}

TEST(Processes, WaitingForAProcessThatIsNoChildFails) {
  int status = 77;
  errno = 0;
  // Pid 1 is not a child of this process: WaitPid gives -1 with ECHILD and leaves status at its
  // preset 77.
  EXPECT_EQ(WaitPid(1, 100, &status), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(status, 77);
}

TEST(Processes, TerminateRefusesPidsThatNameGroups) {
  errno = 0;
  EXPECT_FALSE(TerminateProcess(0));
  EXPECT_FALSE(TerminateProcess(-1));  // kill(-1) would reach every process of the user
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
