// One kqhost browse program run as a child process and driven command by
// command through its standard input, for the tests that make two
// programs (two connections) meet: each answer is read up to a marker
// echoed after the command, and timed.
//
// Ownership: the object owns the child and its pipes; the destructor ends
// its input and waits for it. Threads: one test thread.
#ifndef KQ230_TESTS_HOST_KQHOST_PROCESS_H_
#define KQ230_TESTS_HOST_KQHOST_PROCESS_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/host/kqhost_files.h"

namespace kq230::test_support {

class KqhostProcess {
 public:
  // kqhost browse on the server of strEnv, with the extended information
  // strExtended (e.g. "KQ Lock Timeout=1"); its standard error to strLog.
  // REQUIRES: KQ_RUNNER_COMMAND and KQ_KQHOST_PATH are defined.
  KqhostProcess(const std::string& strEnv, const std::string& strExtended,
                const std::string& strLog)
      : m_strLog(strLog) {
    int aIn[2];
    int aOut[2];
    // Close-on-exec: no other program may keep kqhost's input open.
    if (pipe2(aIn, O_CLOEXEC) != 0 || pipe2(aOut, O_CLOEXEC) != 0) return;
    const std::string strCommand = std::string("exec ") + KQ_RUNNER_COMMAND + " " +
                                   Quoted(KQ_KQHOST_PATH) + " browse --env " + Quoted(strEnv) +
                                   " --extended " + Quoted(strExtended) + " 2>" + Quoted(strLog);
    m_pid = fork();
    if (m_pid == 0) {
      dup2(aIn[0], 0);
      dup2(aOut[1], 1);
      close(aIn[0]);
      close(aIn[1]);
      close(aOut[0]);
      close(aOut[1]);
      execl("/bin/sh", "sh", "-c", strCommand.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(aIn[0]);
    close(aOut[1]);
    m_pIn = fdopen(aIn[1], "w");
    m_pOut = fdopen(aOut[0], "r");
  }
  ~KqhostProcess() { nFinish(); }
  KqhostProcess(const KqhostProcess&) = delete;
  KqhostProcess& operator=(const KqhostProcess&) = delete;

  bool bStarted() const { return m_pid > 0 && m_pIn != nullptr && m_pOut != nullptr; }

  // Sends a command without waiting for its answer.
  void Send(const std::string& strCommand) {
    std::fprintf(m_pIn, "%s\necho @@done\n", strCommand.c_str());
    std::fflush(m_pIn);
    m_tSent = std::chrono::steady_clock::now();
  }
  // The answer of the command sent last (its lines, each ending in a
  // newline); *pdSeconds, when given, the time it took.
  std::string Receive(double* pdSeconds = nullptr) {
    std::string strAnswer;
    char sz[4096];
    while (std::fgets(sz, sizeof sz, m_pOut) != nullptr) {
      if (std::string(sz) == "@@done\n") break;
      strAnswer += sz;
    }
    if (pdSeconds != nullptr)
      *pdSeconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tSent).count();
    return strAnswer;
  }
  std::string Run(const std::string& strCommand, double* pdSeconds = nullptr) {
    Send(strCommand);
    return Receive(pdSeconds);
  }
  // What it wrote to its standard error so far (the driver's error dumps).
  std::string Log() const { return ReadFile(m_strLog); }

  // Ends its input and waits for it; its exit status.
  int nFinish() {
    if (m_pIn != nullptr) std::fclose(m_pIn);
    m_pIn = nullptr;
    if (m_pOut != nullptr) std::fclose(m_pOut);
    m_pOut = nullptr;
    int nStatus = -1;
    if (m_pid > 0) {
      int nRaw = 0;
      if (waitpid(m_pid, &nRaw, 0) == m_pid && WIFEXITED(nRaw)) nStatus = WEXITSTATUS(nRaw);
    }
    m_pid = -1;
    return nStatus;
  }

 private:
  std::string m_strLog;
  pid_t m_pid = -1;
  std::FILE* m_pIn = nullptr;
  std::FILE* m_pOut = nullptr;
  std::chrono::steady_clock::time_point m_tSent;
};

}  // namespace kq230::test_support

#endif  // KQ230_TESTS_HOST_KQHOST_PROCESS_H_
