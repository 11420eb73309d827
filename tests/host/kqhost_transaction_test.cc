// Nested transactions as the server drives them: the built kqhost (the
// stand-in server's program, loading kq230maria.so) begins, commits and
// rolls back named levels through INADriver on the fixture's server, each
// command answering "ok" or the driver's error line; names are compared
// without regard to case and never reach the SQL; a rollback after the
// session was killed from a client ends the chain only from its outermost
// level; "KQ Lock Timeout" that is no number of seconds is refused; sleep
// pauses a script.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/server_env.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kq230::test_support::KqhostProcess;
using kq230::test_support::MariadbServer;
using kq230::test_support::Quoted;
using kq230::test_support::RunClient;
using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;

class KqhostTransactionTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(
        kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    char szDir[] = "/tmp/kqhost_tx.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strTable = "kqhost_tx_" + std::to_string(getpid());
    int nStatus = 0;
    const std::string strOut =
        Client("CREATE OR REPLACE TABLE " + m_strTable + " (id INT PRIMARY KEY) ENGINE=InnoDB;\n"
               "INSERT INTO " + m_strTable + " VALUES (1);\n",
               &nStatus);
    ASSERT_EQ(nStatus, 0) << strOut;
  }

  void TearDown() override {
    if (!m_strDir.empty()) {
      int nStatus = 0;
      Client("DROP TABLE IF EXISTS " + m_strTable + ";\n", &nStatus);
      std::system(("rm -rf " + Quoted(m_strDir)).c_str());
    }
  }

  // The mariadb client as root over the socket, the SQL on its standard
  // input; its standard output.
  std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(m_server.socket, m_server.database, m_strDir, strSql, pnStatus);
  }

  // kqhost browse with the commands on its standard input; its output lines.
  std::vector<std::string> Kqhost(const std::string& strCommands, int* pnStatus,
                                  const std::string& strOptions = "") {
    const std::string strKqhostOut = kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, strCommands,
        strOptions, pnStatus);
    std::vector<std::string> lines;
    std::istringstream in(strKqhostOut);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // kqhost driven command by command, its main session's id in *pstrId
  // when asked for.
  std::unique_ptr<KqhostProcess> InteractiveKqhost(std::string* pstrId = nullptr) {
    auto host = std::make_unique<KqhostProcess>(
        kq230::test_support::ServerEnvFile(KQ_DEFAULT_MARIADB_ENV), "", m_strDir + "/kqhost.err");
    if (!host->bStarted()) return nullptr;
    const std::string strId = host->Run("query SELECT CONNECTION_ID() AS id");
    if (!std::regex_match(strId, std::regex("[0-9]+\n"))) return nullptr;
    if (pstrId != nullptr) *pstrId = strId.substr(0, strId.size() - 1);
    return host;
  }

  // Kills the session from the client and waits until the server has let it
  // go; false when it stays.
  bool bKill(const std::string& strId) {
    int nStatus = 0;
    if (Client("KILL CONNECTION " + strId + ";\n", &nStatus) != "" || nStatus != 0) return false;
    for (int i = 0; i < 250; ++i) {
      if (Client("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + strId + ";\n",
                 &nStatus) == "")
        return true;
      usleep(20 * 1000);
    }
    return false;
  }

  MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
};

TEST_F(KqhostTransactionTest, EachCommandAnswersOkOrTheDriversErrorForTheLevelsItNames) {
  const std::string hostile = "x`'; DROP TABLE " + m_strTable + "; --";
  struct Step {
    std::string command;
    std::string answer;  // "ok", or a pattern of the error line
  };
  const std::vector<Step> steps = {
      {"begin Payroll", "ok"},
      {"begin Lines", "ok"},
      {"commit payroll", "error 10 [0-9]+: .*payroll.*Lines.*"},
      {"commit Nowhere", "error 9 [0-9]+: .*Nowhere.*"},
      {"rollback Nowhere", "error 9 [0-9]+: .*Nowhere.*"},
      {"begin " + hostile, "ok"},
      {"rollback X`'; drop table " + m_strTable + "; --", "ok"},
      {"commit " + hostile, "error 9 [0-9]+: .*DROP TABLE.*"},  // closed by the rollback
      {"commit", "ok"},                                    // Lines, the innermost open
      {"commit LINES", "error 9 [0-9]+: .*LINES.*"},
      {"rollback PAYROLL", "ok"},
      {"rollback", "ok"},  // nothing open: nothing to undo
      {"commit", "error 9 [0-9]+: .*"},
  };
  std::string script;
  for (const Step& step : steps) script += step.command + "\n";
  int nStatus = 0;
  const std::vector<std::string> lines = Kqhost(script, &nStatus);
  ASSERT_EQ(lines.size(), steps.size()) << script;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].command);
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(steps[i].answer))) << lines[i];
  }
  EXPECT_NE(nStatus, 0);  // commands failed
  // The hostile name never reached the server: the table is still there.
  const std::string strRows = Client("SELECT id FROM " + m_strTable + ";\n", &nStatus);
  EXPECT_EQ(nStatus, 0) << strRows;
  EXPECT_EQ(strRows, "1\n");
}

TEST_F(KqhostTransactionTest, ARollbackWithNoNameBeforeAnyBeginHasNothingToUndo) {
  // A fresh program has begun nothing: a rollback with no name answers as
  // it does once every level begun has ended; a name or a commit is still
  // refused.
  int nStatus = 0;
  const std::vector<std::string> lines =
      Kqhost("rollback\nrollback Nowhere\ncommit\nrollback\n", &nStatus);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ok");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("error 9 [0-9]+: .*Nowhere.*"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("error 9 [0-9]+: .*"))) << lines[2];
  EXPECT_EQ(lines[3], "ok");
}

TEST_F(KqhostTransactionTest, ALockTimeoutThatIsNoNumberOfSecondsIsRefusedAtTheOpening) {
  int nStatus = 0;
  const std::vector<std::string> lines =
      Kqhost("begin A\n", &nStatus, "--extended 'KQ Lock Timeout=ten'");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(
      std::regex_match(lines.back(), std::regex("error 77 [0-9]+: .*KQ Lock Timeout=ten.*")))
      << lines.back();
  EXPECT_NE(nStatus, 0);
  const std::vector<std::string> timed =
      Kqhost("begin A\ncommit A\n", &nStatus, "--extended 'KQ Lock Timeout=1'");
  EXPECT_EQ(timed, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(nStatus, 0);
}

TEST_F(KqhostTransactionTest, SleepPausesForTheSecondsGivenAndRefusesWhatIsNoNumber) {
  int nStatus = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Kqhost("sleep 0.75\nsleep 0\n", &nStatus), (std::vector<std::string>{"ok", "ok"}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(750));
  EXPECT_EQ(nStatus, 0);
  const std::vector<std::string> refused = Kqhost("sleep\nsleep -1\nsleep soon\nsleep 1 2\n",
                                                  &nStatus);
  ASSERT_EQ(refused.size(), 4u);
  for (const std::string& line : refused)
    EXPECT_TRUE(std::regex_match(line, std::regex("error 0 0: usage: sleep .*"))) << line;
}

TEST_F(KqhostTransactionTest, ARollbackAfterTheLinkIsLostEndsTheChainOnlyFromItsOutermostLevel) {
  // The session is killed with the work of every level begun still
  // uncommitted. The server discards it with the session: a rollback of the
  // outermost level has then happened, whichever statement meets the loss
  // first, while a loss met at an inner level leaves the outer levels'
  // work gone, which the chain tells until its outermost level ends.
  const std::string kLost = "error 22 (2006|2013): .*";
  struct Step {
    std::string command;
    std::string answer;  // "ok", or a pattern of the error line
  };
  struct Case {
    const char* name;
    std::vector<std::string> before;  // run and answered as they should before the kill
    std::vector<Step> after;
  };
  const std::vector<std::string> outer = {"begin T", "set id 2", "add"};
  const std::vector<std::string> inner = {"begin T", "set id 2", "add",
                                          "begin U", "set id 3", "add"};
  const Case cases[] = {
      {"the outermost level's own rollback meets the loss", outer,
       {{"rollback T", "ok"}, {"rollback T", "error 9 [0-9]+: .*T.*"}}},
      {"a write meets the loss before the outermost level's rollback", outer,
       {{"set id 5", "ok"}, {"add", kLost}, {"rollback T", "ok"}}},
      {"an inner level's own rollback meets the loss", inner,
       {{"rollback U", kLost},
        {"set id 5", "ok"},
        {"add", kLost},
        {"commit T", kLost},
        {"rollback T", "error 9 [0-9]+: .*T.*"}}},
      {"a write meets the loss before an inner level's rollback", inner,
       {{"set id 5", "ok"}, {"add", kLost}, {"rollback U", "ok"}, {"add", kLost},
        {"commit T", kLost}}},
      {"an inner level's own rollback meets the loss, then the outermost is rolled back", inner,
       {{"rollback U", kLost}, {"rollback T", "ok"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int nStatus = 0;
    ASSERT_EQ(Client("DELETE FROM " + m_strTable + " WHERE id <> 1;\n", &nStatus), "");
    std::string strId;
    auto host = InteractiveKqhost(&strId);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->Run("open " + m_strTable), "");
    for (const std::string& command : c.before)
      ASSERT_EQ(host->Run(command), "ok\n") << command;
    ASSERT_TRUE(bKill(strId));
    for (const Step& step : c.after) {
      SCOPED_TRACE(step.command);
      const std::string strAnswer = host->Run(step.command);
      EXPECT_TRUE(std::regex_match(strAnswer, std::regex(step.answer + "\n")))
          << strAnswer << host->Log();
    }
    // Nothing of the chain was kept, and the program goes on outside it on
    // a new session, each row written once.
    EXPECT_EQ(host->Run("set id 7"), "ok\n");
    EXPECT_EQ(host->Run("add"), "ok\n") << host->Log();
    EXPECT_EQ(Client("SELECT id FROM " + m_strTable + " ORDER BY id;\n", &nStatus), "1\n7\n");
  }
}

TEST_F(KqhostTransactionTest, AStatementThatEndsTheServersTransactionLeavesNoRollbackToAnswerOk) {
  // A program's query inside a transaction may end the server's transaction
  // itself: a DDL statement commits first (even when it then fails), a text
  // may commit or roll back. The work is then as that statement left it: no
  // end of the chain answers ok, and no write runs as if inside it.
  const std::string kEnded = "error 94 94: The transaction T was ended .*";
  const std::string strOther = m_strTable + "_ddl";
  struct Step {
    std::string command;
    std::string answer;  // a pattern of the answer ("" for none)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after "begin T" and the add of row 2
    const char* rows;
  };
  const Case cases[] = {
      {"a DDL statement",
       {{"query CREATE OR REPLACE TABLE " + strOther + " (i INT)", "ok"},
        {"open " + m_strTable, ""},
        {"set id 3", "ok"},
        {"add", kEnded},
        {"rollback T", kEnded}},
       "1\n2\n"},
      {"a DDL statement that fails",
       {{"query CREATE TABLE " + m_strTable + " (i INT)", "error 22 1050: .*"},
        {"rollback T", kEnded}},
       "1\n2\n"},
      {"a COMMIT of the program's own", {{"query COMMIT", "ok"}, {"rollback T", kEnded}},
       "1\n2\n"},
      {"a ROLLBACK of the program's own", {{"query ROLLBACK", "ok"}, {"commit T", kEnded}},
       "1\n"},
      {"a DDL statement at an inner level",
       {{"begin U", "ok"},
        {"query CREATE OR REPLACE TABLE " + strOther + " (i INT)", "ok"},
        {"rollback U", kEnded},
        {"rollback T", kEnded}},
       "1\n2\n"},
      {"a statement that fails and ends nothing",
       {{"query INSERT INTO " + m_strTable + " VALUES (1)", "error 22 1062: .*"},
        {"rollback T", "ok"}},
       "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int nStatus = 0;
    ASSERT_EQ(Client("DELETE FROM " + m_strTable + " WHERE id <> 1;\n", &nStatus), "");
    auto host = InteractiveKqhost();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->Run("open " + m_strTable), "");
    for (const char* command : {"begin T", "set id 2", "add"})
      ASSERT_EQ(host->Run(command), "ok\n") << command;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.command);
      const std::string strAnswer = host->Run(step.command);
      const std::string strPattern = step.answer.empty() ? "" : step.answer + "\n";
      EXPECT_TRUE(std::regex_match(strAnswer, std::regex(strPattern))) << strAnswer;
    }
    // The chain is over: the program writes on, outside it.
    EXPECT_EQ(host->Run("open " + m_strTable), "");
    EXPECT_EQ(host->Run("set id 7"), "ok\n");
    EXPECT_EQ(host->Run("add"), "ok\n") << host->Log();
    EXPECT_EQ(Client("SELECT id FROM " + m_strTable + " ORDER BY id;\n", &nStatus),
              std::string(c.rows) + "7\n");
  }
  int nStatus = 0;
  Client("DROP TABLE IF EXISTS " + strOther + ";\n", &nStatus);
}

}  // namespace
