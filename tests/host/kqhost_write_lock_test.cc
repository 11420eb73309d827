// Writes against record and file locks as the server's programs meet them:
// two kqhost programs (two connections) on the fixture's server, and two
// contexts of one, driven command by command. A write of a record nobody of
// its connection locked waits for another program's lock and is then made;
// another context's lock of the same program refuses it at once. The lock
// wait time-out is three seconds ("KQ Lock Timeout=3"): long enough for the
// holder to let go under the emulator, short enough for a refusal. The
// test of a lock lost with the connection kills a server of its own; the
// test of a lock wait time-out inside a transaction runs on the fixture's
// server and on one of its own that rolls a timed-out transaction back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/server_env.h"
#include "tests/tables/private_server_dir.h"

namespace {

using kq230::test_support::KqhostProcess;
using kq230::test_support::Quoted;
using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;

const char* const kLocked = "error 71 71: The record is locked by another user \\(error 71\\)\\.\n";

class KqhostWriteLockTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
    m_strEnv = pszEnv != nullptr && *pszEnv != 0 ? pszEnv : KQ_DEFAULT_MARIADB_ENV;
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(m_strEnv.c_str(), &m_server, &strError))
        << strError;
    char szDir[] = "/tmp/kqhost_write_lock.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strTable = "kqwl_" + std::to_string(getpid());
    ASSERT_EQ(Client("DROP TABLE IF EXISTS " + m_strTable + "; CREATE TABLE " + m_strTable +
                     " (id INT PRIMARY KEY, a VARCHAR(10), b VARCHAR(10)) ENGINE=InnoDB;"
                     " INSERT INTO " +
                     m_strTable + " VALUES (1,'a1','b1'),(2,'a2','b2');"),
              "");
  }
  void TearDown() override {
    if (m_bPrivate) kqtest::bPrivateServer("stop");
    if (m_strDir.empty()) return;
    Client("DROP TABLE IF EXISTS " + m_strTable + ";");
    std::system(("rm -rf " + Quoted(m_strDir)).c_str());
  }

  // The mariadb client as root over the socket; what it prints.
  std::string Client(const std::string& strSql) {
    WriteFile(m_strDir + "/client.sql", strSql);
    const std::string strCommand =
        "mariadb --no-defaults --protocol=socket --socket=" + Quoted(m_server.socket) +
        " --user=root --default-character-set=utf8mb4 --batch --skip-column-names " +
        Quoted(m_server.database) + " <" + Quoted(m_strDir + "/client.sql") + " >" +
        Quoted(m_strDir + "/client.out") + " 2>&1";
    std::system(strCommand.c_str());
    return ReadFile(m_strDir + "/client.out");
  }
  std::string Rows() { return Client("SELECT id, a, b FROM " + m_strTable + " ORDER BY id;"); }

  // The test's server becomes a server of this program's own, which it may
  // kill, started with the script's option when one is given; the table is
  // made there. Whether it could.
  bool bUsePrivateServer(const char* pszOption = "") {
    m_bPrivate = kqtest::bPrivateServer("start", pszOption);
    if (!m_bPrivate) return false;
    m_strEnv = kqtest::PrivateServerDir() + "/server.env";
    std::string strError;
    if (!kq230::test_support::ReadMariadbServer(m_strEnv.c_str(), &m_server, &strError))
      return false;
    return Client("CREATE TABLE " + m_strTable +
                  " (id INT PRIMARY KEY, a VARCHAR(10), b VARCHAR(10)) ENGINE=InnoDB;"
                  " INSERT INTO " +
                  m_strTable + " VALUES (1,'a1','b1'),(2,'a2','b2');")
        .empty();
  }

  // A kqhost program with the table open.
  std::unique_ptr<KqhostProcess> NewHost(const char* pszName) {
    auto host = std::make_unique<KqhostProcess>(m_strEnv, "KQ Lock Timeout=3",
                                                m_strDir + "/kqhost_" + pszName + ".err");
    EXPECT_TRUE(host->bStarted());
    EXPECT_EQ(host->Run("open " + m_strTable), "");
    return host;
  }

  std::string m_strEnv;
  kq230::test_support::MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
  bool m_bPrivate = false;
};

// One command of a program and the answer it must give (a regular
// expression over the whole answer).
void Expect(KqhostProcess* p, const std::string& strCommand, const char* pszAnswer,
            double dMaxSeconds = 60) {
  SCOPED_TRACE(strCommand);
  double dSeconds = 0;
  const std::string strAnswer = p->Run(strCommand, &dSeconds);
  EXPECT_TRUE(std::regex_match(strAnswer, std::regex(pszAnswer))) << strAnswer;
  EXPECT_LE(dSeconds, dMaxSeconds);
}

TEST_F(KqhostWriteLockTest, AnUnlockedWriteWaitsForAnotherProgramsRecordLockAndBothChangesStay) {
  struct Case {
    const char* name;
    long long id;
    const char* setA;     // the locking program's change
    const char* setB;     // the waiting program's change, then its write
    const char* write;
    const char* rows;     // the table afterwards
  } const cases[] = {
      {"modify", 1, "set a x", "set b y", "modify", "1\tx\ty\n2\ta2\tb2\n"},
      {"delete", 2, "set a z", "", "delete", "1\tx\ty\n"},
  };
  auto a = NewHost("a");
  auto b = NewHost("b");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string strId = std::to_string(c.id);
    Expect(a.get(), "lock " + strId, "ok\n");
    Expect(a.get(), c.setA, "ok\n");
    Expect(a.get(), "modify", "ok\n");
    // B reads the row as A wrote it (plain reads pass), changes another
    // column, and writes without a lock: it waits for A's.
    Expect(b.get(), "read " + strId, (strId + "\t.*\n").c_str(), 2.9);
    if (*c.setB != 0) Expect(b.get(), c.setB, "ok\n");
    b->Send(c.write);
    Expect(a.get(), "sleep 0.5", "ok\n");
    Expect(a.get(), "unlock " + strId, "ok\n");
    double dSeconds = 0;
    EXPECT_EQ(b->Receive(&dSeconds), "ok\n") << b->Log();
    EXPECT_GE(dSeconds, 0.5);
    EXPECT_LT(dSeconds, 3);
    EXPECT_EQ(Rows(), c.rows);
    // The write kept no lock: A locks the row again at once.
    if (std::string(c.write) == "modify") {
      Expect(a.get(), "lock " + strId, "ok\n", 2.9);
      Expect(a.get(), "unlock " + strId, "ok\n");
    }
  }
}

TEST_F(KqhostWriteLockTest, AWriteWaitingInsideATransactionLeavesTheRowToTheLocksHolder) {
  auto a = NewHost("a");
  auto b = NewHost("b");
  Expect(a.get(), "lock 1", "ok\n");
  Expect(b.get(), "begin t", "ok\n");
  Expect(b.get(), "read 1", "1\ta1\tb1\n");
  Expect(b.get(), "set b y", "ok\n");
  b->Send("modify");
  // A, outside any transaction, still writes the row it locked while B
  // waits: B's transaction holds no lock of the row yet.
  Expect(a.get(), "sleep 0.3", "ok\n");
  Expect(a.get(), "set a x", "ok\n");
  Expect(a.get(), "modify", "ok\n", 2);
  Expect(a.get(), "unlock 1", "ok\n");
  EXPECT_EQ(b->Receive(), "ok\n") << b->Log();
  Expect(b.get(), "commit t", "ok\n");
  EXPECT_EQ(Rows(), "1\tx\ty\n2\ta2\tb2\n");
}

TEST_F(KqhostWriteLockTest, AnUnlockedWriteOfARecordLockedTooLongIsRefusedAfterTheTimeOut) {
  auto a = NewHost("a");
  auto b = NewHost("b");
  Expect(a.get(), "lock 1", "ok\n");
  Expect(b.get(), "read 1", "1\ta1\tb1\n");
  Expect(b.get(), "set b late", "ok\n");
  double dSeconds = 0;
  EXPECT_TRUE(std::regex_match(b->Run("modify", &dSeconds), std::regex(kLocked)));
  EXPECT_GE(dSeconds, 2.9);
  EXPECT_NE(b->Log().find("kqhost: the driver's error (kind 2):"), std::string::npos) << b->Log();
  // Under its own lock A writes with nothing in its way.
  Expect(a.get(), "set a own", "ok\n");
  Expect(a.get(), "modify", "ok\n", 2.9);
  Expect(a.get(), "unlock 1", "ok\n");
  EXPECT_EQ(Rows(), "1\town\tb1\n2\ta2\tb2\n");
}

TEST_F(KqhostWriteLockTest, AWriteOfARecordAnotherContextOfTheProgramLockedIsRefusedAtOnce) {
  auto a = NewHost("a");
  Expect(a.get(), "lock 1", "ok\n");
  Expect(a.get(), "context 2", "");
  Expect(a.get(), "open " + m_strTable, "");
  Expect(a.get(), "read 1", "1\ta1\tb1\n");
  Expect(a.get(), "set a other", "ok\n");
  Expect(a.get(), "modify", kLocked, 2);
  Expect(a.get(), "delete", kLocked, 2);
  // Row 2, which nobody locked, is written.
  Expect(a.get(), "read 2", "2\ta2\tb2\n");
  Expect(a.get(), "set a free", "ok\n");
  Expect(a.get(), "modify", "ok\n");
  // A file lock of context 1 holds adds back too.
  Expect(a.get(), "context 1", "");
  Expect(a.get(), "unlock 1", "ok\n");
  Expect(a.get(), "lockfile", "ok\n");
  Expect(a.get(), "context 2", "");
  Expect(a.get(), "set id 7", "ok\n");
  Expect(a.get(), "add", kLocked, 2);
  Expect(a.get(), "context 1", "");
  Expect(a.get(), "unlockfile", "ok\n");
  Expect(a.get(), "context 2", "");
  Expect(a.get(), "add", "ok\n");
  EXPECT_EQ(Rows(), "1\ta1\tb1\n2\tfree\tb2\n7\tfree\tb2\n");
}

TEST_F(KqhostWriteLockTest, AnAddWaitsForAnotherProgramsFileLockAndThenGoes) {
  auto a = NewHost("a");
  auto b = NewHost("b");
  Expect(a.get(), "lockfile", "ok\n");
  Expect(b.get(), "read 1", "1\ta1\tb1\n");
  Expect(b.get(), "set id 5", "ok\n");
  b->Send("add");
  Expect(a.get(), "sleep 0.5", "ok\n");
  // Not added while A holds the file.
  EXPECT_EQ(Rows(), "1\ta1\tb1\n2\ta2\tb2\n");
  Expect(a.get(), "unlockfile", "ok\n");
  double dSeconds = 0;
  EXPECT_EQ(b->Receive(&dSeconds), "ok\n") << b->Log();
  EXPECT_GE(dSeconds, 0.5);
  EXPECT_LT(dSeconds, 3);
  // The add kept nothing: A takes the file lock again at once.
  Expect(a.get(), "lockfile", "ok\n", 2.9);
  Expect(a.get(), "unlockfile", "ok\n");
  EXPECT_EQ(Rows(), "1\ta1\tb1\n2\ta2\tb2\n5\ta1\tb1\n");
}

TEST_F(KqhostWriteLockTest, ALockWaitTimeOutEndsTheTransactionOnlyWhereTheServerRolledItBack) {
  // B's transaction holds row 1 (no record lock: a row lock of the server's).
  // A's write of it waits the time-out inside a transaction that has added
  // a row. By default the server undoes the statement alone and the
  // transaction goes on; a server that rolls the transaction back leaves it
  // aborted: nothing more is written outside it, and its commit fails.
  struct Case {
    const char* name;
    const char* serverOption;  // "" for the fixture's server
    const char* after;         // the answer of the write and the commit after the time-out
    const char* rows;
  };
  const Case cases[] = {
      {"the statement undone", "", "ok\n", "1\ta1\tb1\n2\ta2\tb2\n5\tfive\tb1\n6\tsix\tb1\n"},
      {"the transaction rolled back", "--rollback-on-timeout", "error 22 1205: .*\n",
       "1\ta1\tb1\n2\ta2\tb2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.serverOption != '\0') {
      ASSERT_TRUE(bUsePrivateServer(c.serverOption)) << "the program's own server did not start";
    }
    auto a = NewHost("a");
    auto b = NewHost("b");
    Expect(b.get(), "begin h", "ok\n");
    Expect(b.get(), "read 1", "1\ta1\tb1\n");
    Expect(b.get(), "set b held", "ok\n");
    Expect(b.get(), "modify", "ok\n");
    Expect(a.get(), "begin T", "ok\n");
    Expect(a.get(), "read 1", "1\ta1\tb1\n");
    Expect(a.get(), "set id 5", "ok\n");
    Expect(a.get(), "set a five", "ok\n");
    Expect(a.get(), "add", "ok\n");
    Expect(a.get(), "read 1", "1\ta1\tb1\n");
    Expect(a.get(), "set a late", "ok\n");
    Expect(a.get(), "modify", "error 22 1205: .*\n");
    Expect(a.get(), "set id 6", "ok\n");
    Expect(a.get(), "set a six", "ok\n");
    Expect(a.get(), "add", c.after);
    Expect(a.get(), "commit T", c.after);
    Expect(b.get(), "rollback h", "ok\n");
    EXPECT_EQ(Rows(), c.rows);
  }
}

TEST_F(KqhostWriteLockTest, AWriteOfARecordWhoseLockWasLostWithTheServerFailsOnce) {
  ASSERT_TRUE(bUsePrivateServer()) << "the program's own server did not start";
  auto a = NewHost("a");
  Expect(a.get(), "lock 1", "ok\n");
  ASSERT_TRUE(kqtest::bPrivateServer("kill"));
  ASSERT_TRUE(kqtest::bPrivateServer("restart"));
  // The read connects again; the lock is not taken again behind the
  // program's back.
  Expect(a.get(), "first id", "1\ta1\tb1\n");
  Expect(a.get(), "set a lost", "ok\n");
  Expect(a.get(), "modify", "error 22 (2006|2013): .*\n");
  EXPECT_EQ(Rows(), "1\ta1\tb1\n2\ta2\tb2\n");
  // Once told, the program writes the record as one it has not locked.
  Expect(a.get(), "modify", "ok\n");
  EXPECT_EQ(Rows(), "1\tlost\tb1\n2\ta2\tb2\n");
}

}  // namespace
