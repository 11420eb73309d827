// Nested transactions as the server drives them: the built kqhost (the
// stand-in server's program, loading kq230maria.so) begins, commits and
// rolls back named levels through INADriver on the fixture's server, each
// command answering "ok" or the driver's error line; names are compared
// without regard to case and never reach the SQL; "KQ Lock Timeout" that is
// no number of seconds is refused; sleep pauses a script.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/server_env.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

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

}  // namespace
