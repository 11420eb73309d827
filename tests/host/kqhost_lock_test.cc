// Record and file locks as the server's programs meet them: two kqhost
// programs (two connections, two sessions) and two contexts of one, each
// driven command by command through its standard input, on a MariaDB server
// of this program's own whose lock wait time-out is one second (set for
// every session; "KQ Lock Timeout=1" is passed as well), so that a wait
// ends in 1 to 3 seconds. The server is killed and restarted by the test of
// locks lost with the connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/mariadb/server_env.h"
#include "tests/tables/private_server_dir.h"

namespace {

using kq230::test_support::Quoted;
using kq230::test_support::RunClient;
using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;

constexpr const char* kTable = "lk";
// A name that holds a quote, a semicolon, a backslash and a non-ASCII
// letter, and one that holds a backquote (given quoted to kqhost).
constexpr const char* kHostileTable = "h'k;x\\\xC3\xA9";
constexpr const char* kBackquoteTable = "q`t";

// One kqhost browse program on the server, its commands sent one at a
// time: each answer is read up to a marker echoed after the command.
class KqhostProcess {
 public:
  KqhostProcess(const std::string& strEnv, const std::string& strLog) : m_strLog(strLog) {
    int aIn[2];
    int aOut[2];
    // Close-on-exec: no other program (a server restarted by the test
    // among them) may keep kqhost's input open.
    if (pipe2(aIn, O_CLOEXEC) != 0 || pipe2(aOut, O_CLOEXEC) != 0) return;
    const std::string strCommand = std::string("exec ") + KQ_RUNNER_COMMAND + " " +
                                   Quoted(KQ_KQHOST_PATH) + " browse --env " + Quoted(strEnv) +
                                   " --extended 'KQ Lock Timeout=1' 2>" + Quoted(strLog);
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

class KqhostLockTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_bStarted = false;
    for (int i = 0; i < 3 && !s_bStarted; ++i) s_bStarted = kqtest::bPrivateServer("start");
    if (!s_bStarted) return;
    s_strEnv = kqtest::PrivateServerDir() + "/server.env";
    std::string strError;
    s_bStarted = kq230::test_support::ReadMariadbServer(s_strEnv.c_str(), &s_server, &strError);
    if (s_bStarted) s_bStarted = bPrepareServer();
  }
  static void TearDownTestSuite() {
    kqtest::bPrivateServer("stop");
    std::string().swap(s_strEnv);
    kq230::test_support::MariadbServer stEmpty;
    std::swap(s_server, stEmpty);
  }
  void SetUp() override {
    ASSERT_TRUE(s_bStarted) << "the program's own server did not start";
    ASSERT_EQ(Client(std::string("DELETE FROM ") + kTable +
                     "; INSERT INTO lk VALUES (1,'a'),(2,'b'),(3,'c');"),
              "");
  }

  // The lock wait time-out of one second for every new session (the
  // server forgets it at a restart), and the tables.
  static bool bPrepareServer() {
    const std::string strOut = Client(
        std::string("SET GLOBAL innodb_lock_wait_timeout=1;"
                    "CREATE TABLE IF NOT EXISTS lk (id INT PRIMARY KEY, name VARCHAR(20) NOT "
                    "NULL) ENGINE=InnoDB;"
                    "CREATE TABLE IF NOT EXISTS `h'k;x\\\xC3\xA9` (id INT PRIMARY KEY, name "
                    "VARCHAR(20)) ENGINE=InnoDB CHARACTER SET utf8mb4;"
                    "CREATE TABLE IF NOT EXISTS `q``t` (id INT PRIMARY KEY, name VARCHAR(20)) "
                    "ENGINE=InnoDB;"
                    "DELETE FROM `h'k;x\\\xC3\xA9`; INSERT INTO `h'k;x\\\xC3\xA9` VALUES (1,'h');"
                    "DELETE FROM `q``t`; INSERT INTO `q``t` VALUES (1,'q');"
                    "CREATE TABLE IF NOT EXISTS nokey (a INT, b VARCHAR(5)) ENGINE=InnoDB;"
                    "DELETE FROM nokey; INSERT INTO nokey VALUES (1,'x');"));
    if (!strOut.empty())
      std::fprintf(stderr, "the server could not be prepared: %s\n", strOut.c_str());
    return strOut.empty();
  }

  // The mariadb client as root over the socket; what it prints.
  static std::string Client(const std::string& strSql) {
    return RunClient(s_server.socket, s_server.database, kqtest::PrivateServerDir(), strSql);
  }

  std::unique_ptr<KqhostProcess> NewHost(const char* pszName) {
    auto host = std::make_unique<KqhostProcess>(
        s_strEnv, kqtest::PrivateServerDir() + "/kqhost_" + pszName + ".err");
    EXPECT_TRUE(host->bStarted());
    return host;
  }

  static inline bool s_bStarted = false;
  static inline std::string s_strEnv;
  static inline kq230::test_support::MariadbServer s_server;
};

// One step of a case: which program, its command, what it answers (a
// regular expression over the whole answer), and how long it may take.
struct Step {
  char host;  // 'A' or 'B'
  const char* command;
  const char* answer;
  double dMin = 0;
  double dMax = 60;
};

const char* const kLocked = "error 71 71: The record is locked by another user \\(error 71\\)\\.\n";

void RunSteps(KqhostProcess* pA, KqhostProcess* pB, const std::vector<Step>& aSteps) {
  for (const Step& st : aSteps) {
    SCOPED_TRACE(std::string(1, st.host) + ": " + st.command);
    KqhostProcess* p = st.host == 'A' ? pA : pB;
    double dSeconds = 0;
    const std::string strAnswer = p->Run(st.command, &dSeconds);
    EXPECT_TRUE(std::regex_match(strAnswer, std::regex(st.answer))) << strAnswer;
    EXPECT_GE(dSeconds, st.dMin);
    EXPECT_LE(dSeconds, st.dMax);
    if (std::string(st.answer) == kLocked) {
      EXPECT_NE(p->Log().find("kqhost: the driver's error (kind 2):"), std::string::npos)
          << p->Log();
    }
  }
}

TEST_F(KqhostLockTest, LocksOfTwoConnectionsWaitForEachOtherAndPlainReadsPass) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> aCases = {
      {"lock against lock",
       {{'A', "lock 1", "ok\n"},
        {'B', "lock 1", kLocked, 0.9, 3},
        {'B', "read 1", "1\ta\n", 0, 0.9},
        {'B', "first id", "1\ta\n", 0, 0.9},
        {'B', "lock 2", "ok\n"},
        {'A', "unlock 1", "ok\n"},
        {'B', "lock 1", "ok\n", 0, 0.9}}},
      {"locking reads against locking reads",
       {{'A', "read 1 lock", "1\ta\n"},
        {'B', "read 1 lock", kLocked, 0.9, 3},
        {'B', "seekexact name a lock", kLocked, 0.9, 3},
        {'B', "seekexact name a", "1\ta\nfound\n"},
        {'A', "release", "ok\n"},
        {'B', "seekexact name a lock", "1\ta\nfound\n", 0, 0.9},
        {'A', "read 1 lock", kLocked, 0.9, 3}}},
      {"a file lock against record locks, both ways",
       {{'A', "lock 1", "ok\n"},
        {'B', "lockfile", kLocked, 0.9, 3},
        {'B', "lock 2", "ok\n"},
        {'A', "unlock 1", "ok\n"},
        {'B', "lockfile", "ok\n"},
        {'A', "lock 3", kLocked, 0.9, 3},
        {'A', "lockfile", kLocked, 0.9, 3},
        {'A', "read 3", "3\tc\n", 0, 0.9},
        {'B', "unlockfile", "ok\n"},
        {'A', "lock 3", "ok\n"},
        // B's lock of record 2 still holds its slot of the table.
        {'A', "lockfile", kLocked, 0.9, 3},
        {'B', "unlock 2", "ok\n"},
        {'A', "lockfile", "ok\n"},
        {'B', "lock 2", kLocked, 0.9, 3}}},
      {"a failed locking read goes back to where the read stood",
       {{'A', "lock 2", "ok\n"},
        {'B', "first id", "1\ta\n"},
        {'B', "read 2 lock", kLocked, 0.9, 3},
        {'B', "recnum", "1\n"},
        {'B', "next id", "2\tb\n"}}},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    auto a = NewHost("a");
    auto b = NewHost("b");
    ASSERT_EQ(a->Run(std::string("open ") + kTable), "");
    ASSERT_EQ(b->Run(std::string("open ") + kTable), "");
    RunSteps(a.get(), b.get(), c.steps);
  }
}

TEST_F(KqhostLockTest, TwoContextsOfOneConnectionAreRefusedAtOnce) {
  auto a = NewHost("a");
  ASSERT_EQ(a->Run(std::string("open ") + kTable), "");
  RunSteps(a.get(), nullptr,
           {{'A', "lock 1", "ok\n"},
            {'A', "context 2", ""},
            {'A', "open lk", ""},
            {'A', "lock 1", kLocked, 0, 0.9},
            {'A', "read 1 lock", kLocked, 0, 0.9},
            {'A', "lockfile", kLocked, 0, 0.9},
            {'A', "unlock 1", kLocked, 0, 0.9},
            {'A', "lock 2", "ok\n"},
            {'A', "context 1", ""},
            {'A', "lock 2", kLocked, 0, 0.9},
            {'A', "unlock 1", "ok\n"},
            {'A', "context 2", ""},
            {'A', "lock 1", "ok\n"}});
}

TEST_F(KqhostLockTest, CrossingLocksEndInADeadlockForOneOfThem) {
  auto a = NewHost("a");
  auto b = NewHost("b");
  ASSERT_EQ(a->Run(std::string("open ") + kTable), "");
  ASSERT_EQ(b->Run(std::string("open ") + kTable), "");
  ASSERT_EQ(a->Run("lock 1"), "ok\n");
  ASSERT_EQ(b->Run("lock 2"), "ok\n");
  a->Send("lock 2");
  usleep(300 * 1000);
  b->Send("lock 1");
  const std::string strA = a->Receive();
  const std::string strB = b->Receive();
  // The server finds the deadlock and refuses one of the two; the other
  // waits out its time-out, since the refused one still holds its record.
  const std::regex deadlock("error [0-9]+ 1213: .*\n");
  const bool bA = std::regex_match(strA, deadlock);
  const bool bB = std::regex_match(strB, deadlock);
  EXPECT_NE(bA, bB) << strA << strB;
  EXPECT_TRUE(std::regex_match(bA ? strB : strA, std::regex(kLocked))) << strA << strB;
  EXPECT_NE((bA ? a : b)->Log().find("kqhost: the driver's error (kind 2):"), std::string::npos);
  // Both go on with the locks they hold.
  EXPECT_EQ(a->Run("unlock 1"), "ok\n");
  EXPECT_EQ(b->Run("unlock 2"), "ok\n");
}

TEST_F(KqhostLockTest, HostileTableNamesLockTheirOwnRecordsOnly) {
  for (const char* pszTable : {kHostileTable, kBackquoteTable}) {
    SCOPED_TRACE(pszTable);
    const std::string strOpen =
        std::string("open ") + (pszTable == kBackquoteTable ? "`q``t`" : pszTable);
    auto a = NewHost("a");
    auto b = NewHost("b");
    ASSERT_EQ(a->Run(strOpen), "");
    ASSERT_EQ(b->Run(strOpen), "");
    EXPECT_EQ(a->Run("lock 1"), "ok\n");
    EXPECT_TRUE(std::regex_match(b->Run("lock 1"), std::regex(kLocked)));
    // The same record number of another table is another lock.
    EXPECT_EQ(b->Run(std::string("open ") + kTable), "");
    EXPECT_EQ(b->Run("lock 1"), "ok\n");
    EXPECT_EQ(a->Run("unlock 1"), "ok\n");
  }
}

TEST_F(KqhostLockTest, ATableWithoutKeyRefusesRecordLocks) {
  auto a = NewHost("a");
  ASSERT_EQ(a->Run("open nokey"), "");
  EXPECT_TRUE(std::regex_match(a->Run("lock 1"), std::regex("error 92 92: .*\n")));
  EXPECT_EQ(a->Run("first a"), "1\tx\n");
  EXPECT_TRUE(
      std::regex_match(a->Run("read 1 lock"), std::regex("error 92 92: .*\n|error 85 .*\n")));
}

TEST_F(KqhostLockTest, ALockLostWithTheServerFailsItsNextUnlockOnce) {
  auto a = NewHost("a");
  ASSERT_EQ(a->Run(std::string("open ") + kTable), "");
  ASSERT_EQ(a->Run("lock 1"), "ok\n");
  ASSERT_TRUE(kqtest::bPrivateServer("kill"));
  ASSERT_TRUE(kqtest::bPrivateServer("restart"));
  ASSERT_TRUE(bPrepareServer());
  // The read finds the session gone and connects again; the lock is not
  // taken again behind the program's back: another program gets it.
  EXPECT_EQ(a->Run("first id"), "1\ta\n");
  auto b = NewHost("b");
  ASSERT_EQ(b->Run(std::string("open ") + kTable), "");
  EXPECT_EQ(b->Run("lock 1"), "ok\n");
  EXPECT_EQ(b->Run("unlock 1"), "ok\n");
  EXPECT_TRUE(std::regex_match(a->Run("unlock 1"), std::regex("error 22 (2006|2013): .*\n")));
  EXPECT_EQ(a->Run("unlock 1"), "ok\n");
  EXPECT_EQ(a->Run("lock 1"), "ok\n");
  EXPECT_TRUE(std::regex_match(b->Run("lock 1"), std::regex(kLocked)));
}

}  // namespace
