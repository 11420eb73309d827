// Writes whose link to the server is lost, as the server's programs meet
// it: kqhost on the fixture's server through a forwarder of the test's own
// that cuts the link at a chosen statement, before it reaches the server or
// after the server ran it (its answer lost), read back by the mariadb
// client.
//
// A write whose answer the link lost may have been made: the caches take it
// as made, so that a program that looks whether it was made is answered by
// the server. A write the server answered stands, outside a transaction,
// whatever a later step of the same call meets: the read-back of what the
// server set, the read-back of an added row by its number, the lock that
// follows a row to its new key or that the write asked for (its loss told
// at its next use instead).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_process.h"
#include "tests/host/kqhost_table_fixture.h"
#include "tests/support/cutting_forwarder.h"

namespace {

using kq230::test_support::CuttingForwarder;
using kq230::test_support::KqhostProcess;

constexpr const char* kLost = "error 22 (2006|2013): .*\n";

class KqhostWriteLostLinkTest : public kqtest::KqhostTableTest {
 protected:
  KqhostWriteLostLinkTest() : KqhostTableTest("kqhost_write_lost") {}

  // kqhost through a forwarder to the fixture's server; strVersion, when
  // given, the server version its greeting tells.
  std::unique_ptr<KqhostProcess> Through(CuttingForwarder* pForwarder,
                                         const std::string& strVersion = std::string(),
                                         const std::string& strExtended = std::string()) {
    if (!pForwarder->bStart(m_server.port, strVersion)) return nullptr;
    // The facts the fixture read, its port the forwarder's.
    const char* pszFacts = std::getenv("KQ_MARIADB_ENV");
    std::string strEnv;
    for (const std::string& strLine : kqtest::Lines(kq230::test_support::ReadFile(
             pszFacts != nullptr && *pszFacts != 0 ? pszFacts : KQ_DEFAULT_MARIADB_ENV)))
      strEnv += strLine.rfind("KQ_MARIADB_PORT=", 0) == 0
                    ? "KQ_MARIADB_PORT=" + std::to_string(pForwarder->nPort()) + "\n"
                    : strLine + "\n";
    const std::string strPath = m_strDir + "/forwarded.env";
    kq230::test_support::WriteFile(strPath, strEnv);
    auto host = std::make_unique<KqhostProcess>(strPath, strExtended, m_strDir + "/kqhost.err");
    return host->bStarted() ? std::move(host) : nullptr;
  }

  // Runs the commands one by one, each expected to answer as given (a
  // pattern).
  static void Expect(KqhostProcess* pHost,
                     const std::vector<std::pair<std::string, std::string>>& steps) {
    for (const auto& step : steps) {
      const std::string strAnswer = pHost->Run(step.first);
      EXPECT_TRUE(std::regex_match(strAnswer, std::regex(step.second)))
          << step.first << " answered " << strAnswer << LogEnd(pHost->Log());
    }
  }

  // kqhost ends (1: a command failed, as the cases ask) with every buffer
  // and reference given back, and, built sanitized, no memory error.
  static void ExpectCleanEnd(KqhostProcess* pHost) {
    EXPECT_LE(pHost->nFinish(), 1);
    const std::string strLog = pHost->Log();
    EXPECT_EQ(strLog.find("Sanitizer"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("live at the end: 0; connection descriptions still referenced: 0"),
              std::string::npos)
        << LogEnd(strLog);
  }

  static std::string LogEnd(const std::string& strLog) {
    return strLog.size() > 4000 ? strLog.substr(strLog.size() - 4000) : strLog;
  }
};

TEST_F(KqhostWriteLostLinkTest, AWriteWhoseAnswerTheLinkLostIsTakenAsMadeByTheCaches) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // commands before the write
    const char* needle;               // the write's statement
    const char* write;
    std::vector<std::pair<std::string, std::string>> after;  // reads and their answers
    const char* rows;                                        // the table as the server holds it
  };
  const std::vector<Case> cases = {
      {"an add, then a seek of the cached browse",
       {"first id cache", "set id 9", "set v nine"},
       "INSERT",
       "add",
       {{"seekexact id 9 cache", "9\tnine\nfound\n"}},
       "1\tone\n2\ttwo\n3\tthree\n9\tnine\n"},
      {"a modify, then a read by number and the cached browse",
       {"first id cache", "read 2", "set v changed"},
       "UPDATE",
       "modify",
       {{"read 2", "2\tchanged\n"}, {"first id cache", "1\tone\n"}, {"next id cache", "2\tchanged\n"}},
       "1\tone\n2\tchanged\n3\tthree\n"},
      {"a delete, then the cached browse",
       {"first id cache", "read 2"},
       "DELETE",
       "delete",
       {{"all id cache", "1\tone\n3\tthree\nout of range\n"}},
       "1\tone\n3\tthree\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make("id INT PRIMARY KEY, v VARCHAR(20) NOT NULL", "VALUES (1,'one'),(2,'two'),(3,'three')");
    CuttingForwarder forwarder;
    auto host = Through(&forwarder);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->Run("open " + m_strTable), "");
    for (const std::string& strCommand : c.before) host->Run(strCommand);
    forwarder.Arm(CuttingForwarder::eCut::kAfter, c.needle);
    Expect(host.get(), {{c.write, kLost}});
    EXPECT_TRUE(forwarder.bFired());
    Expect(host.get(), c.after);
    ExpectCleanEnd(host.get());
    EXPECT_EQ(Rows("SELECT id, v FROM " + m_strTable + " ORDER BY id"), c.rows);
  }
}

TEST_F(KqhostWriteLostLinkTest, ARowAWriteWithALostAnswerMayHaveChangedIsReadAgainWhereverItWaits) {
  // Past its cap of 50 rows the browse of context 1 reads its windows row
  // by row: rows 62 to 65 wait in one when context 2 writes.
  struct Case {
    const char* name;
    const char* table;                // the columns besides id and c
    std::vector<std::string> before;  // context 2's commands before the write
    const char* needle;               // the statement whose answer is lost
    const char* write;
    const char* answer;
    const char* reads;  // context 1's next four rows (a pattern)
  };
  const std::vector<Case> cases = {
      {"a delete", "", {"read 63"}, "DELETE", "delete", kLost,
       "62\t0\n64\t0\n65\t0\n66\t0\n"},
      {"a modify", "", {"read 64", "set c 5"}, "UPDATE", "modify", kLost,
       "62\t0\n63\t0\n64\t5\n65\t0\n"},
      {"a modify whose read-back of what the server set is lost",
       ", up TIMESTAMP(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3)",
       {"read 64", "set c 5"}, " FROM ", "modify", "ok\n",
       "62\t0\t.*\n63\t0\t.*\n64\t5\t.*\n65\t0\t.*\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string strRows = "(id, c) VALUES ";
    for (int id = 1; id <= 300; ++id)
      strRows += (id > 1 ? ",(" : "(") + std::to_string(id) + ",0)";
    Make(std::string("id INT PRIMARY KEY, c INT NOT NULL") + c.table, strRows);
    CuttingForwarder forwarder;
    auto host = Through(&forwarder, std::string(), "KQ Cache Size=50");
    ASSERT_NE(host, nullptr);
    const std::string strOpen = "open " + m_strTable;
    Expect(host.get(), {{strOpen, ""},
                        {"first id", "1\t0.*\n"},
                        {"skip id 60", "61\t0.*\n"},
                        {"context 2", ""},
                        {strOpen, ""}});
    for (const std::string& strCommand : c.before) host->Run(strCommand);
    forwarder.Arm(CuttingForwarder::eCut::kAfter, c.needle);
    Expect(host.get(), {{c.write, c.answer}});
    EXPECT_TRUE(forwarder.bFired());
    Expect(host.get(), {{"context 1", ""}});
    std::string strReads;
    for (int i = 0; i < 4; ++i) strReads += host->Run("next id");
    EXPECT_TRUE(std::regex_match(strReads, std::regex(c.reads))) << strReads;
    ExpectCleanEnd(host.get());
  }
}

TEST_F(KqhostWriteLostLinkTest, AWriteThroughOneContextShowsAtOnceInAnotherContextsTableCache) {
  Make("id INT PRIMARY KEY, v VARCHAR(20) NOT NULL", "VALUES (1,'one'),(2,'two'),(3,'three')");
  CuttingForwarder forwarder;
  auto host = Through(&forwarder);
  ASSERT_NE(host, nullptr);
  const std::string strOpen = "open " + m_strTable;
  Expect(host.get(), {{strOpen, ""},
                      {"context 2", ""},
                      {strOpen, ""},
                      {"first id cache", "1\tone\n"},
                      {"context 1", ""},
                      {"read 2", "2\ttwo\n"},
                      {"set v changed", "ok\n"},
                      {"modify", "ok\n"},
                      {"context 2", ""},
                      {"next id cache", "2\tchanged\n"},
                      {"read 2", "2\tchanged\n"},
                      {"context 1", ""},
                      {"set id 9", "ok\n"},
                      {"set v nine", "ok\n"},
                      {"add", "ok\n"},
                      {"context 2", ""},
                      {"seekexact id 9 cache", "9\tnine\nfound\n"}});
  ExpectCleanEnd(host.get());
}

TEST_F(KqhostWriteLostLinkTest, AModifyWhoseReadBackOfWhatTheServerSetLosesTheLinkStandsOutsideATransaction) {
  struct Case {
    const char* name;
    const char* begin;  // "" or the transaction the modify runs in
    CuttingForwarder::eCut eMode;
    const char* answer;
    const char* rows;  // after a second modify (or the rollback)
  };
  const Case cases[] = {
      {"the read-back never sent", "", CuttingForwarder::eCut::kBefore, "ok\n",
       "1\tagain\t5\n2\ttwo\t3\n"},
      {"the read-back's answer lost", "", CuttingForwarder::eCut::kAfter, "ok\n",
       "1\tagain\t5\n2\ttwo\t3\n"},
      {"inside a transaction, which the loss ends", "begin T", CuttingForwarder::eCut::kAfter,
       kLost, "1\tone\t3\n2\ttwo\t3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make("id INT PRIMARY KEY, v VARCHAR(20) NOT NULL, up TIMESTAMP(3) NOT NULL DEFAULT "
         "CURRENT_TIMESTAMP(3) ON UPDATE CURRENT_TIMESTAMP(3), g INT AS (LENGTH(v)) VIRTUAL",
         "(id, v) VALUES (1,'one'),(2,'two')");
    CuttingForwarder forwarder;
    auto host = Through(&forwarder);
    ASSERT_NE(host, nullptr);
    Expect(host.get(), {{"open " + m_strTable, ""}});
    if (*c.begin != 0) host->Run(c.begin);
    Expect(host.get(), {{"first id", "1\tone\t.*\t3\n"}, {"set v changed", "ok\n"}});
    // The read-back is the modify's one statement that reads from the table.
    forwarder.Arm(c.eMode, " FROM ");
    Expect(host.get(), {{"modify", c.answer}});
    EXPECT_TRUE(forwarder.bFired());
    if (*c.begin != 0) {
      Expect(host.get(), {{"rollback T", "ok\n"}});
    } else {
      // A browse back over the row reads what the server set, not the
      // values it had; the record holds the row as written: the next
      // modify finds it.
      Expect(host.get(), {{"next id", "2\ttwo\t.*\t3\n"},
                          {"prev id", "1\tchanged\t.*\t7\n"},
                          {"set v again", "ok\n"},
                          {"modify", "ok\n"}});
    }
    ExpectCleanEnd(host.get());
    EXPECT_EQ(Rows("SELECT id, v, g FROM " + m_strTable + " ORDER BY id"), c.rows);
  }
}

TEST_F(KqhostWriteLostLinkTest, AnAddWhoseReadBackByTheServersNumberLosesTheLinkKeepsThatNumber) {
  // A server without INSERT ... RETURNING: the added row is read back by
  // LAST_INSERT_ID() in a statement of its own.
  for (const auto eMode : {CuttingForwarder::eCut::kBefore, CuttingForwarder::eCut::kAfter}) {
    SCOPED_TRACE(eMode == CuttingForwarder::eCut::kBefore ? "never sent" : "its answer lost");
    Make("id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(20) NOT NULL", "");
    CuttingForwarder forwarder;
    auto host = Through(&forwarder, "5.5.5-10.4.99-MariaDB");
    ASSERT_NE(host, nullptr);
    Expect(host.get(), {{"open " + m_strTable, ""}, {"set v a1", "ok\n"}});
    forwarder.Arm(eMode, "LAST_INSERT_ID");
    Expect(host.get(), {{"add", "ok\n"}});
    EXPECT_TRUE(forwarder.bFired());
    // The record stands for the row added: a modify writes it, no second
    // row is made.
    Expect(host.get(), {{"row", "1\ta1\n"}, {"set v a2", "ok\n"}, {"modify", "ok\n"}});
    ExpectCleanEnd(host.get());
    EXPECT_EQ(Rows("SELECT id, v FROM " + m_strTable), "1\ta2\n");
  }
}

TEST_F(KqhostWriteLostLinkTest, AWriteWhoseLockThatFollowsLosesTheLinkStandsAndTheLockIsToldLost) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // commands before the write
    const char* write;
    const char* needle;
    CuttingForwarder::eCut eMode;
    const char* rows;  // once the record was modified to "x"
  };
  const char* const kKeyChanged = "2\ttwo\n3\tthree\n10\tx\n";
  const std::vector<Case> cases = {
      {"a key changed under the lock, the new name's lock never sent",
       {"read 1", "lock 1", "set id 10", "set v ten"}, "modify", "SELECT GET_LOCK(",
       CuttingForwarder::eCut::kBefore, kKeyChanged},
      {"a key changed under the lock, the new name's lock answer lost",
       {"read 1", "lock 1", "set id 10", "set v ten"}, "modify", "SELECT GET_LOCK(",
       CuttingForwarder::eCut::kAfter, kKeyChanged},
      {"a key changed under the lock, the row's read under it lost",
       {"read 1", "lock 1", "set id 10", "set v ten"}, "modify", " FOR UPDATE",
       CuttingForwarder::eCut::kAfter, kKeyChanged},
      {"a key changed under the lock, the old name's release lost",
       {"read 1", "lock 1", "set id 10", "set v ten"}, "modify", "RELEASE_LOCK",
       CuttingForwarder::eCut::kAfter, kKeyChanged},
      {"an add that locks, its lock's answer lost", {"set id 9", "set v nine"}, "add lock",
       "GET_LOCK(", CuttingForwarder::eCut::kAfter, "1\tone\n2\ttwo\n3\tthree\n9\tx\n"},
      {"a modify that locks, its lock's answer lost", {"read 2", "set v changed"}, "modify lock",
       "GET_LOCK(", CuttingForwarder::eCut::kAfter, "1\tone\n2\tx\n3\tthree\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make("id INT PRIMARY KEY, v VARCHAR(20) NOT NULL", "VALUES (1,'one'),(2,'two'),(3,'three')");
    CuttingForwarder forwarder;
    auto host = Through(&forwarder);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->Run("open " + m_strTable), "");
    for (const std::string& strCommand : c.before) host->Run(strCommand);
    forwarder.Arm(c.eMode, c.needle);
    Expect(host.get(), {{c.write, "ok\n"}});
    EXPECT_TRUE(forwarder.bFired());
    // The program believes it holds the lock: its next use says it is
    // lost, once; the write after it goes through.
    Expect(host.get(), {{"set v x", "ok\n"}, {"modify", kLost}, {"modify", "ok\n"}});
    ExpectCleanEnd(host.get());
    EXPECT_EQ(Rows("SELECT id, v FROM " + m_strTable + " ORDER BY id"), c.rows);
  }
}

}  // namespace
