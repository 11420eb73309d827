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
#include "tests/host/kqhost_private_server.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/server_env.h"
#include "tests/tables/private_server_dir.h"

namespace {

using kq230::test_support::KqhostProcess;
using kq230::test_support::Quoted;
using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;

constexpr const char* kTable = "lk";
// A name that holds a quote, a semicolon, a backslash and a non-ASCII
// letter, and one that holds a backquote (given quoted to kqhost).
constexpr const char* kHostileTable = "h'k;x\\\xC3\xA9";
constexpr const char* kBackquoteTable = "q`t";

class KqhostLockTest : public kqtest::KqhostPrivateServerTest {
 protected:
  static void SetUpTestSuite() {
    if (bStartServer()) s_bStarted = bPrepareServer();
  }
  void SetUp() override {
    KqhostPrivateServerTest::SetUp();
    if (HasFatalFailure()) return;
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

  std::unique_ptr<KqhostProcess> NewHost(const char* pszName) {
    auto host = std::make_unique<KqhostProcess>(
        s_strEnv, "KQ Lock Timeout=1", kqtest::PrivateServerDir() + "/kqhost_" + pszName + ".err");
    EXPECT_TRUE(host->bStarted());
    return host;
  }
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

// Locks taken inside a transaction belong to the connection until the
// transaction's outermost level ends, committed or rolled back, whether the
// table object that took them is still open or not; then another program
// gets them at once (its waits would take a second), and so does the
// program itself from a table it opens again. Locks taken outside the
// transaction are left as they were.
TEST_F(KqhostLockTest, LocksTakenInATransactionEndWithItsOutermostLevel) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Another program writes a row nobody locked: held back by a file lock.
  const std::vector<Step> bWritesAtOnce = {{'B', "read 2", "2\tb\n"},
                                           {'B', "set name w", "ok\n"},
                                           {'B', "modify", "ok\n", 0, 0.9}};
  auto With = [](std::vector<Step> steps, const std::vector<Step>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  const std::vector<Case> aCases = {
      {"a record lock, its table closed, committed",
       {{'A', "begin x", "ok\n"},
        {'A', "lock 1", "ok\n"},
        {'A', "close", ""},
        {'B', "lock 1", kLocked, 0.9, 3},
        {'A', "commit", "ok\n"},
        {'B', "lock 1", "ok\n", 0, 0.9},
        {'B', "unlock 1", "ok\n"},
        {'A', "open lk", ""},
        {'A', "lock 1", "ok\n", 0, 0.9}}},
      {"a record lock, its table closed, rolled back",
       {{'A', "begin x", "ok\n"},
        {'A', "lock 1", "ok\n"},
        {'A', "close", ""},
        {'A', "rollback x", "ok\n"},
        {'B', "lock 1", "ok\n", 0, 0.9},
        {'B', "unlock 1", "ok\n"},
        {'A', "open lk", ""},
        {'A', "lock 1", "ok\n", 0, 0.9}}},
      {"a file lock, its table closed, committed",
       With({{'A', "begin x", "ok\n"},
             {'A', "lockfile", "ok\n"},
             {'A', "close", ""},
             {'A', "commit x", "ok\n"}},
            With(bWritesAtOnce, {{'B', "lock 1", "ok\n", 0, 0.9},
                                 {'B', "unlock 1", "ok\n"},
                                 {'A', "open lk", ""},
                                 {'A', "lockfile", "ok\n", 0, 0.9}}))},
      {"a file lock, its table closed, rolled back",
       With({{'A', "begin x", "ok\n"},
             {'A', "lockfile", "ok\n"},
             {'A', "close", ""},
             {'A', "rollback", "ok\n"}},
            With(bWritesAtOnce, {{'A', "open lk", ""}, {'A', "lockfile", "ok\n", 0, 0.9}}))},
      {"nested levels: a record lock stays until the outermost commit",
       {{'A', "begin x", "ok\n"},
        {'A', "begin y", "ok\n"},
        {'A', "lock 1", "ok\n"},
        {'A', "close", ""},
        {'A', "commit y", "ok\n"},
        {'B', "lock 1", kLocked, 0.9, 3},
        {'A', "begin z", "ok\n"},
        {'A', "rollback z", "ok\n"},
        {'B', "lock 1", kLocked, 0.9, 3},
        {'A', "commit x", "ok\n"},
        {'B', "lock 1", "ok\n", 0, 0.9}}},
      {"nested levels: a file lock stays until the outermost rollback",
       {{'A', "begin x", "ok\n"},
        {'A', "begin y", "ok\n"},
        {'A', "lockfile", "ok\n"},
        {'A', "close", ""},
        {'A', "rollback y", "ok\n"},
        {'B', "lock 2", kLocked, 0.9, 3},
        {'A', "rollback", "ok\n"},
        {'B', "lock 2", "ok\n", 0, 0.9}}},
      {"a lock taken before the transaction ends with the table's closing, as always",
       {{'A', "lock 3", "ok\n"},
        {'A', "begin x", "ok\n"},
        {'A', "lock 1", "ok\n"},
        {'A', "close", ""},
        {'B', "lock 3", "ok\n", 0, 0.9},
        {'B', "lock 1", kLocked, 0.9, 3},
        {'A', "commit", "ok\n"},
        {'B', "lock 1", "ok\n", 0, 0.9}}},
      {"the table left open: the transaction's locks go, one taken before stays",
       {{'A', "lock 3", "ok\n"},
        {'A', "begin x", "ok\n"},
        {'A', "lock 1", "ok\n"},
        {'A', "lockfile", "ok\n"},
        {'A', "commit", "ok\n"},
        {'B', "lock 1", "ok\n", 0, 0.9},
        {'B', "lock 3", kLocked, 0.9, 3},
        // Record 3's slot stays with its lock: a file lock still waits.
        {'B', "unlock 1", "ok\n"},
        {'B', "lockfile", kLocked, 0.9, 3},
        {'A', "lock 1", "ok\n", 0, 0.9},
        {'A', "unlock 1", "ok\n"},
        {'A', "unlock 3", "ok\n"},
        {'B', "lockfile", "ok\n", 0, 0.9}}},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Client("DELETE FROM lk; INSERT INTO lk VALUES (1,'a'),(2,'b'),(3,'c');"), "");
    auto a = NewHost("a");
    auto b = NewHost("b");
    ASSERT_EQ(a->Run(std::string("open ") + kTable), "");
    ASSERT_EQ(b->Run(std::string("open ") + kTable), "");
    RunSteps(a.get(), b.get(), c.steps);
  }
}

// A lock session killed while the transaction ran took its names with it:
// the transaction's end has nothing to give back, and forgets them, so the
// program locks the same record or table again at once.
TEST_F(KqhostLockTest, TheEndOfATransactionForgetsLocksLostWithTheLockSession) {
  struct Case {
    const char* name;
    const char* lock;
    const char* end;
  } const aCases[] = {
      {"a record lock, committed", "lock 1", "commit"},
      {"a file lock, rolled back", "lockfile", "rollback"},
  };
  // The sessions that hold a slot of the table: A's lock session alone.
  const std::string strHolders =
      "SELECT DISTINCT IS_USED_LOCK(CONCAT('kq1:',SHA2(CONCAT(DATABASE(),CHAR(0),'lk'),256),"
      "':',seq)) AS holder FROM seq_0_to_127 HAVING holder IS NOT NULL;";
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    auto a = NewHost("a");
    auto b = NewHost("b");
    ASSERT_EQ(a->Run(std::string("open ") + kTable), "");
    ASSERT_EQ(b->Run(std::string("open ") + kTable), "");
    RunSteps(a.get(), b.get(), {{'A', "begin x", "ok\n"}, {'A', c.lock, "ok\n"}, {'A', "close", ""}});
    const std::string strHolder = Client(strHolders);
    ASSERT_TRUE(std::regex_match(strHolder, std::regex("[0-9]+\n"))) << strHolder;
    ASSERT_EQ(Client("KILL CONNECTION " + strHolder.substr(0, strHolder.size() - 1) + ";"), "");
    std::string strLeft = strHolder;
    for (int i = 0; i < 250 && !strLeft.empty(); ++i) {
      usleep(20 * 1000);
      strLeft = Client(strHolders);
    }
    ASSERT_EQ(strLeft, "") << "the killed session kept its names";
    RunSteps(a.get(), b.get(),
             {{'A', c.end, "ok\n"},
              {'A', "open lk", ""},
              {'A', c.lock, "ok\n", 0, 0.9},
              {'B', "lock 1", kLocked, 0.9, 3}});
  }
}

TEST_F(KqhostLockTest, AReleaseInAContextThatNeverLockedMeetsAnotherContextsLock) {
  // Context 2 has asked for no lock yet: its releases of context 1's
  // locks are refused as any other context's, and the locks stay (another
  // program still waits for them).
  auto a = NewHost("a");
  auto b = NewHost("b");
  ASSERT_EQ(a->Run(std::string("open ") + kTable), "");
  ASSERT_EQ(b->Run(std::string("open ") + kTable), "");
  RunSteps(a.get(), b.get(),
           {{'A', "lock 3", "ok\n"},
            {'A', "lockfile", "ok\n"},
            {'A', "context 2", ""},
            {'A', "open lk", ""},
            {'A', "unlock 3", kLocked, 0, 0.9},
            {'A', "unlockfile", kLocked, 0, 0.9},
            {'A', "read 3", "3\tc\n"},
            {'A', "release", kLocked, 0, 0.9},
            {'B', "lock 3", kLocked, 0.9, 3},
            {'B', "lockfile", kLocked, 0.9, 3},
            {'A', "context 1", ""},
            {'A', "unlockfile", "ok\n"},
            {'A', "unlock 3", "ok\n"},
            {'B', "lock 3", "ok\n", 0, 0.9}});
}

TEST_F(KqhostLockTest, AFileLockAndTheRecordLocksAroundItHoldTheTableForTheirWholeLife) {
  // A file lock keeps the table while the record locks taken before it go,
  // and a record locked under it stays locked when it goes: the other
  // program neither locks nor writes what is still held.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* rows;  // the table afterwards
  };
  const std::vector<Case> aCases = {
      {"a record lock given back under the file lock",
       {{'B', "lock 1", "ok\n"},
        {'B', "lockfile", "ok\n"},
        {'B', "unlock 1", "ok\n"},
        {'A', "lock 2", kLocked, 0.9, 3},
        {'A', "read 3 lock", kLocked, 0.9, 3},
        {'A', "read 2", "2\tb\n"},
        {'A', "set name x", "ok\n"},
        {'A', "modify", kLocked, 0.9, 3},
        {'B', "unlockfile", "ok\n"},
        {'A', "lock 2", "ok\n", 0, 0.9}},
       "1\ta\n2\tb\n3\tc\n"},
      {"a locked record deleted under the file lock",
       {{'B', "lock 1", "ok\n"},
        {'B', "lockfile", "ok\n"},
        {'B', "delete", "ok\n"},
        {'A', "lock 2", kLocked, 0.9, 3},
        {'B', "read 2", "2\tb\n"},
        {'B', "set name y", "ok\n"},
        {'B', "modify", "ok\n"},
        {'B', "unlockfile", "ok\n"},
        {'A', "lock 2", "ok\n", 0, 0.9}},
       "2\ty\n3\tc\n"},
      {"a record locked under the file lock",
       {{'A', "lockfile", "ok\n"},
        {'A', "lock 3", "ok\n"},
        {'A', "unlockfile", "ok\n"},
        {'B', "lock 3", kLocked, 0.9, 3},
        {'B', "lockfile", kLocked, 0.9, 3},
        {'B', "read 3", "3\tc\n"},
        {'B', "set name z", "ok\n"},
        {'B', "modify", kLocked, 0.9, 3},
        {'B', "lock 2", "ok\n", 0, 0.9},
        {'A', "set name own", "ok\n"},
        {'A', "modify", "ok\n", 0, 0.9},
        {'A', "unlock 3", "ok\n"},
        {'B', "lock 3", "ok\n", 0, 0.9}},
       "1\ta\n2\tb\n3\town\n"},
      {"a record locked under the file lock inside a transaction",
       {{'A', "begin t", "ok\n"},
        {'A', "lockfile", "ok\n"},
        {'A', "read 3 lock", "3\tc\n"},
        {'A', "unlockfile", "ok\n"},
        {'B', "lock 3", kLocked, 0.9, 3},
        {'A', "commit t", "ok\n"},
        {'B', "lock 3", "ok\n", 0, 0.9}},
       "1\ta\n2\tb\n3\tc\n"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Client(std::string("DELETE FROM ") + kTable +
                     "; INSERT INTO lk VALUES (1,'a'),(2,'b'),(3,'c');"),
              "");
    auto a = NewHost("a");
    auto b = NewHost("b");
    ASSERT_EQ(a->Run(std::string("open ") + kTable), "");
    ASSERT_EQ(b->Run(std::string("open ") + kTable), "");
    RunSteps(a.get(), b.get(), c.steps);
    EXPECT_EQ(Client(std::string("SELECT id, name FROM ") + kTable + " ORDER BY id;"), c.rows);
  }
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
