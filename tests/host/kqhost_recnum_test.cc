// Reads, locks and writes by record number as the server's programs meet
// them: kqhost (one connection) driven command by command on a MariaDB
// server of this program's own, the mariadb client writing between two
// commands as another program would, and killing kqhost's sessions where a
// case loses the link. Each case ends by reading the table back through the
// client.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_private_server.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/server_env.h"
#include "tests/tables/private_server_dir.h"

namespace {

using kq230::test_support::KqhostProcess;

// A step of a case: a command of kqhost and its whole answer (a regular
// expression), or, when the command begins with "sql ", statements the
// client runs meanwhile (answer unused), or "kill": every session of the
// server but the client's own is killed.
struct Step {
  const char* command;
  const char* answer;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  const char* table;  // the rows of the table opened at the end, as the client prints them
  const char* opened = "t2";
};

// The rows every case starts from.
const char* const kRows =
    "DELETE FROM t2; INSERT INTO t2 VALUES (1,1,'a'),(2,2,'b'),(3,3,'c');"
    "DELETE FROM t3; INSERT INTO t3 VALUES ('a',1),('b',2);";

const char* const kOk = "ok\n";
const char* const kOutOfRange = "out of range\n";
const char* const kGoneRow = "error 93 .*\n";
const char* const kNotFound = "error 13 .*\n";

class KqhostRecNumTest : public kqtest::KqhostPrivateServerTest {
 protected:
  static void SetUpTestSuite() {
    if (!bStartServer()) return;
    s_bStarted = Client(
                     "SET GLOBAL innodb_lock_wait_timeout=1;"
                     "CREATE TABLE IF NOT EXISTS t2 (id INT PRIMARY KEY, v INT NULL, "
                     "w VARCHAR(10) NULL) ENGINE=InnoDB;"
                     // Rows numbered by the data access, not by a key.
                     "CREATE TABLE IF NOT EXISTS t3 (k VARCHAR(5) PRIMARY KEY, v INT NULL) "
                     "ENGINE=InnoDB;") == "";
  }

  // Kills every session but the client's own: kqhost's link and its lock
  // session.
  static void KillOthers() {
    const std::string strIds = Client(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
        "AND COMMAND <> 'Daemon' AND USER <> 'system user';");
    std::istringstream in(strIds);
    std::string strKill;
    for (std::string strId; std::getline(in, strId);)
      if (!strId.empty()) strKill += "KILL " + strId + ";";
    ASSERT_FALSE(strKill.empty()) << strIds;
    ASSERT_EQ(Client(strKill), "");
  }

  // The driver's last error that kqhost logged, for a failure's message.
  static std::string LastError(const std::string& strLog) {
    const size_t nAt = strLog.rfind("kqhost: the driver's error");
    return nAt == std::string::npos ? std::string() : strLog.substr(nAt, 600);
  }

  void RunCases(const std::vector<Case>& aCases) {
    for (const Case& c : aCases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(Client(kRows), "");
      auto host = std::make_unique<KqhostProcess>(
          s_strEnv, "KQ Lock Timeout=1", kqtest::PrivateServerDir() + "/kqhost.err");
      ASSERT_TRUE(host->bStarted());
      ASSERT_EQ(host->Run(std::string("open ") + c.opened), "");
      for (const Step& st : c.steps) {
        SCOPED_TRACE(st.command);
        const std::string strCommand = st.command;
        if (strCommand.rfind("sql ", 0) == 0) {
          ASSERT_EQ(Client(strCommand.substr(4)), "");
        } else if (strCommand == "kill") {
          KillOthers();
        } else {
          const std::string strAnswer = host->Run(strCommand);
          EXPECT_TRUE(std::regex_match(strAnswer, std::regex(st.answer)))
              << strAnswer << LastError(host->Log());
        }
      }
      // kqhost ends (1: a command failed, as some cases ask) with every
      // buffer and reference given back, and, built sanitized, no memory
      // error.
      EXPECT_LE(host->nFinish(), 1) << host->Log();
      const std::string strLog = host->Log();
      EXPECT_EQ(strLog.find("Sanitizer"), std::string::npos) << strLog;
      EXPECT_NE(strLog.find("live at the end: 0; connection descriptions still referenced: 0"),
                std::string::npos)
          << strLog;
      EXPECT_EQ(Client(std::string("SELECT * FROM ") + c.opened + " ORDER BY 1;"), c.table);
    }
  }
};

TEST_F(KqhostRecNumTest, ANumberWhoseRowIsMissingLeavesTheRecordOfAnotherRowAsItStands) {
  // Only the number of the record's own row, found gone, brings the record
  // back to that row as read and refuses its writes.
  RunCases({
      {"a lock of a missing number",
       {{"read 1", "1\t1\ta\n"},
        {"set v 50", kOk},
        {"lock 6", kGoneRow},
        {"row", "1\t50\ta\n"},
        {"recnum", "1\n"},
        {"modify", kOk}},
       "1\t50\ta\n2\t2\tb\n3\t3\tc\n"},
      {"a locking read of a missing number",
       {{"read 1", "1\t1\ta\n"},
        {"set v 50", kOk},
        {"read 6 lock", kOutOfRange},
        {"row", "1\t50\ta\n"},
        {"modify", kOk}},
       "1\t50\ta\n2\t2\tb\n3\t3\tc\n"},
      {"a read of a number of the data access whose row is missing",
       {{"first k", "a\t1\n"},
        {"recnum", "1099511627776\n"},
        {"next k", "b\t2\n"},
        {"recnum", "1099511627777\n"},
        {"set v 50", kOk},
        {"sql DELETE FROM t3 WHERE k='a';", ""},
        // The record stays where the browse of k stands.
        {"read 1099511627776", kOutOfRange},
        {"row", "b\t50\n"},
        {"modify", kOk}},
       "b\t50\n",
       "t3"},
      {"a read of the record's own number of the data access, deleted by another program",
       {{"first k", "a\t1\n"},
        {"recnum", "1099511627776\n"},
        {"set v 50", kOk},
        {"sql DELETE FROM t3 WHERE k='a';", ""},
        {"read 1099511627776", kOutOfRange},
        {"row", "a\t1\n"},
        {"modify", kNotFound}},
       "b\t2\n",
       "t3"},
      {"a read of a missing number",
       {{"read 2", "2\t2\tb\n"},
        {"set w x", kOk},
        {"read 6", kOutOfRange},
        {"row", "2\t2\tx\n"},
        {"modify", kOk}},
       "1\t1\ta\n2\t2\tx\n3\t3\tc\n"},
      {"a lock of a number deleted by another program inside a transaction",
       {{"begin A", kOk},
        {"read 1", "1\t1\ta\n"},
        {"set v 50", kOk},
        {"sql DELETE FROM t2 WHERE id=3;", ""},
        {"lock 3", kGoneRow},
        {"modify", kOk},
        {"commit", kOk}},
       "1\t50\ta\n2\t2\tb\n"},
      {"a read of its own number, deleted by another program",
       {{"read 1", "1\t1\ta\n"},
        {"set v 50", kOk},
        {"sql DELETE FROM t2 WHERE id=1;", ""},
        {"read 1", kOutOfRange},
        {"row", "1\t1\ta\n"},
        {"modify", kNotFound}},
       "2\t2\tb\n3\t3\tc\n"},
      {"a lock of its own number, deleted by another program",
       {{"read 2", "2\t2\tb\n"},
        {"set v 50", kOk},
        {"sql DELETE FROM t2 WHERE id=2;", ""},
        {"lock 2", kGoneRow},
        {"row", "2\t2\tb\n"},
        {"modify", kNotFound}},
       "1\t1\ta\n3\t3\tc\n"},
  });
}

TEST_F(KqhostRecNumTest, ARollbackThatBringsADeletedRowBackLetsTheRecordBeWritten) {
  RunCases({
      {"the whole transaction",
       {{"begin A", kOk},
        {"read 2", "2\t2\tb\n"},
        {"delete", kOk},
        {"rollback", kOk},
        {"set v 9", kOk},
        {"modify", kOk}},
       "1\t1\ta\n2\t9\tb\n3\t3\tc\n"},
      {"an inner level",
       {{"begin A", kOk},
        {"begin B", kOk},
        {"read 3", "3\t3\tc\n"},
        {"delete", kOk},
        {"rollback B", kOk},
        {"set w z", kOk},
        {"modify", kOk},
        {"commit A", kOk}},
       "1\t1\ta\n2\t2\tb\n3\t3\tz\n"},
      {"a row deleted by another program stays refused",
       {{"read 2", "2\t2\tb\n"},
        {"sql DELETE FROM t2 WHERE id=2;", ""},
        {"read 2", kOutOfRange},
        {"begin A", kOk},
        {"rollback", kOk},
        {"set v 9", kOk},
        {"modify", kNotFound}},
       "1\t1\ta\n3\t3\tc\n"},
  });
}

TEST_F(KqhostRecNumTest, AWriteByNumberUpdatesOrAddsByTheRowsTheServerHoldsAtTheWrite) {
  // Rows another program added and deleted after the transaction's first
  // read: an UPDATE-else-INSERT of the client would find them as they are.
  RunCases({
      {"inside a transaction",
       {{"begin A", kOk},
        {"read 1", "1\t1\ta\n"},
        {"sql INSERT INTO t2 VALUES (5,5,'e'); DELETE FROM t2 WHERE id=2;", ""},
        {"set v 9", kOk},
        {"write 5", kOk},
        {"set id 7", kOk},
        {"write 2", kOk},
        {"write 3", kOk},
        {"commit", kOk}},
       "1\t1\ta\n3\t9\ta\n5\t9\ta\n7\t9\ta\n"},
      {"outside a transaction",
       {{"read 1", "1\t1\ta\n"},
        {"sql INSERT INTO t2 VALUES (5,5,'e'); DELETE FROM t2 WHERE id=2;", ""},
        {"set v 9", kOk},
        {"write 5", kOk},
        {"set id 7", kOk},
        {"write 2", kOk},
        {"write 1", kOk}},
       "1\t9\ta\n3\t3\tc\n5\t9\ta\n7\t9\ta\n"},
  });
}

TEST_F(KqhostRecNumTest, ALockingReadByNumberInsideATransactionFindsARowAddedSince) {
  // The plain read sees the transaction's first rows; the lock, the row as
  // it stands.
  RunCases({
      {"a row another program added",
       {{"begin A", kOk},
        {"read 1", "1\t1\ta\n"},
        {"sql INSERT INTO t2 VALUES (5,5,'e');", ""},
        {"read 5", kOutOfRange},
        {"read 5 lock", "5\t5\te\n"},
        {"set v 55", kOk},
        {"modify", kOk},
        {"commit", kOk}},
       "1\t1\ta\n2\t2\tb\n3\t3\tc\n5\t55\te\n"},
  });
}

TEST_F(KqhostRecNumTest, AFailedLockingReadByNumberComesBackToTheRowItStoodOn) {
  RunCases({
      {"a row another context locked",
       {{"context 2", ""},
        {"open t2", ""},
        {"lock 3", kOk},
        {"context 1", ""},
        {"read 1", "1\t1\ta\n"},
        {"read 3 lock", "error 71 .*\n"},
        {"row", "1\t1\ta\n"},
        {"recnum", "1\n"},
        {"set v 10", kOk},
        {"modify", kOk}},
       "1\t10\ta\n2\t2\tb\n3\t3\tc\n"},
      {"a row another program deleted since the transaction began",
       {{"begin A", kOk},
        {"read 1", "1\t1\ta\n"},
        {"sql DELETE FROM t2 WHERE id=3;", ""},
        {"read 3 lock", kGoneRow},
        {"row", "1\t1\ta\n"},
        {"set v 10", kOk},
        {"modify", kOk},
        {"commit", kOk}},
       "1\t10\ta\n2\t2\tb\n"},
      {"no row stood on before",
       {{"context 2", ""},
        {"open t2", ""},
        {"lock 2", kOk},
        {"context 1", ""},
        {"read 6", kOutOfRange},
        {"read 2 lock", "error 71 .*\n"},
        {"read 1", "1\t1\ta\n"}},
       "1\t1\ta\n2\t2\tb\n3\t3\tc\n"},
  });
}

TEST_F(KqhostRecNumTest, AFailedLockingReadByNumberKeepsTheProgramsChangesToTheRecord) {
  RunCases({
      {"a row another context locked",
       {{"context 2", ""},
        {"open t2", ""},
        {"lock 3", kOk},
        {"context 1", ""},
        {"read 1", "1\t1\ta\n"},
        {"set v 50", kOk},
        {"read 3 lock", "error 71 .*\n"},
        {"row", "1\t50\ta\n"},
        {"recnum", "1\n"},
        {"modify", kOk}},
       "1\t50\ta\n2\t2\tb\n3\t3\tc\n"},
      {"a row another program deleted since the transaction began",
       {{"begin A", kOk},
        {"read 1", "1\t1\ta\n"},
        {"set v 50", kOk},
        {"sql DELETE FROM t2 WHERE id=3;", ""},
        {"read 3 lock", kGoneRow},
        {"row", "1\t50\ta\n"},
        {"modify", kOk},
        {"commit", kOk}},
       "1\t50\ta\n2\t2\tb\n"},
      {"the browse by number stood on no row",
       {{"context 2", ""},
        {"open t2", ""},
        {"lock 2", kOk},
        {"context 1", ""},
        {"read 1", "1\t1\ta\n"},
        {"read 6", kOutOfRange},
        {"set v 50", kOk},
        {"read 2 lock", "error 71 .*\n"},
        {"row", "1\t50\ta\n"},
        {"modify", kOk}},
       "1\t50\ta\n2\t2\tb\n3\t3\tc\n"},
      {"the record stood on a row of a browse by key",
       {{"context 2", ""},
        {"open t2", ""},
        {"lock 3", kOk},
        {"context 1", ""},
        {"first id", "1\t1\ta\n"},
        {"set v 50", kOk},
        {"read 3 lock", "error 71 .*\n"},
        {"row", "1\t50\ta\n"},
        {"modify", kOk},
        {"next id", "2\t2\tb\n"}},
       "1\t50\ta\n2\t2\tb\n3\t3\tc\n"},
  });
}

TEST_F(KqhostRecNumTest, AReadByNumberOrACountAfterALostLinkConnectsAgainOutsideATransaction) {
  RunCases({
      {"a read by number",
       {{"read 1", "1\t1\ta\n"}, {"kill", ""}, {"read 2", "2\t2\tb\n"}, {"read 1", "1\t1\ta\n"}},
       "1\t1\ta\n2\t2\tb\n3\t3\tc\n"},
      {"a locking read by number",
       {{"read 1", "1\t1\ta\n"},
        {"kill", ""},
        {"read 3 lock", "3\t3\tc\n"},
        {"set v 30", kOk},
        {"modify", kOk}},
       "1\t1\ta\n2\t2\tb\n3\t30\tc\n"},
      {"a count",
       {{"first id", "1\t1\ta\n"}, {"kill", ""}, {"count", "3\n"}, {"next id", "2\t2\tb\n"}},
       "1\t1\ta\n2\t2\tb\n3\t3\tc\n"},
      {"inside a transaction the failure stands",
       {{"begin A", kOk},
        {"read 1", "1\t1\ta\n"},
        {"kill", ""},
        {"read 2", "error 22 (2006|2013): .*\n"},
        {"rollback", kOk}},
       "1\t1\ta\n2\t2\tb\n3\t3\tc\n"},
  });
}

}  // namespace
