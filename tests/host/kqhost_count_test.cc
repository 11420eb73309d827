// Counts and reindexing as the server drives them: the built kqhost (the
// stand-in server's program, loading kq230maria.so) counts the records of
// a table (bHNbEnr) and reindexes it (bHReindexe) on the fixture's server.
// Counts are the client's COUNT(*): a whole table, a table searched (the
// search does not narrow it), an empty table, a table whose rows the driver
// deleted; the browse goes on from where it stood. A query read as given
// is counted from its one run's rows; once they are let go, neither counted
// nor browsed, and never run again. Reindexing answers ok on
// InnoDB and Aria tables, twice each, also in a context that never opened
// the table; inside a transaction it is refused and the transaction stays
// whole (the server would have committed it). (A table that is gone:
// tests/tables/na_table_test.cc, which reaches a table object without an
// opening.)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
using kq230::test_support::ReadFile;
using kq230::test_support::RunClient;
using kq230::test_support::WriteFile;

using Lines = std::vector<std::string>;

class KqhostCountTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(
        kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    char szDir[] = "/tmp/kqhost_count.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strPrefix = "kqhc_" + std::to_string(getpid()) + "_";
  }

  void TearDown() override {
    if (m_strDir.empty()) return;
    int nStatus = 0;
    for (const std::string& s : m_procedures)
      Client("DROP PROCEDURE IF EXISTS " + s + ";\n", &nStatus);
    for (const std::string& s : m_tables) Client("DROP TABLE IF EXISTS " + s + ";\n", &nStatus);
    std::system(("rm -rf " + Quoted(m_strDir)).c_str());
  }

  // A table of this test (dropped at the end): id, a text key, nRows rows
  // whose names repeat every three.
  std::string Table(const std::string& strSuffix, const std::string& strEngine, int nRows) {
    const std::string strName = m_strPrefix + strSuffix;
    m_tables.push_back(strName);
    std::string strSql = "CREATE OR REPLACE TABLE " + strName +
                         " (id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NOT NULL, KEY(name))"
                         " ENGINE=" + strEngine + ";\n";
    for (int i = 1; i <= nRows; ++i)
      strSql += "INSERT INTO " + strName + " VALUES (" + std::to_string(i) + ", 'n" +
                std::to_string(i % 3) + "');\n";
    int nStatus = 0;
    const std::string strOut = Client(strSql, &nStatus);
    EXPECT_EQ(nStatus, 0) << strOut;
    return strName;
  }

  // A procedure of this test (dropped at the end) that logs each run with
  // a row in its own log table, then gives the rows of strSelect; its
  // name, and its log table's in *pstrLog.
  std::string LoggingProcedure(const std::string& strSuffix, const std::string& strSelect,
                               std::string* pstrLog) {
    *pstrLog = m_strPrefix + strSuffix + "_log";
    m_tables.push_back(*pstrLog);
    const std::string strProc = m_strPrefix + strSuffix + "_proc";
    m_procedures.push_back(strProc);
    int nStatus = 0;
    const std::string strOut =
        Client("CREATE OR REPLACE TABLE " + *pstrLog + " (n INT);\nDELIMITER //\n"
               "CREATE OR REPLACE PROCEDURE " + strProc + "() BEGIN INSERT INTO " + *pstrLog +
               " VALUES (1); " + strSelect + "; END//\nDELIMITER ;\n",
               &nStatus);
    EXPECT_EQ(nStatus, 0) << strOut;
    return strProc;
  }

  // The mariadb client as root over the socket, the SQL on its standard
  // input; its standard output.
  std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(m_server.socket, m_server.database, m_strDir, strSql, pnStatus);
  }
  std::string ClientCount(const std::string& strTable) {
    int nStatus = 0;
    std::string strOut = Client("SELECT COUNT(*) FROM " + strTable + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strOut;
    if (!strOut.empty() && strOut.back() == '\n') strOut.pop_back();
    return strOut;
  }

  // kqhost browse with the commands on its standard input; its output lines.
  // *pstrLog: what it wrote on its standard error (the errors' dumps).
  Lines Kqhost(const std::string& strCommands, int* pnStatus, std::string* pstrLog = nullptr) {
    const std::string strKqhostOut = kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, strCommands, "",
        pnStatus);
    if (pstrLog != nullptr) *pstrLog = ReadFile(m_strDir + "/kqhost.err");
    Lines lines;
    std::istringstream in(strKqhostOut);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  MariadbServer m_server;
  std::string m_strDir;
  std::string m_strPrefix;
  std::vector<std::string> m_tables;
  std::vector<std::string> m_procedures;
};

TEST_F(KqhostCountTest, CountsAreTheClientsAndNeitherASearchNorTheBrowseNarrowsThem) {
  const std::string strPeople = Table("people", "InnoDB", 25);
  const std::string strEmpty = Table("empty", "InnoDB", 0);
  int nStatus = 0;
  const Lines lines = Kqhost("open " + strPeople + "\ncount\nfirst id\nnext id\ncount\nnext id\n" +
                                 "seekexact name n1\ncount\nopen " + strEmpty + "\ncount\n",
                             &nStatus);
  const std::string strAll = ClientCount(strPeople);
  ASSERT_EQ(strAll, "25");
  // A search prints the row it found, then "found".
  EXPECT_EQ(lines, (Lines{strAll, "1\tn1", "2\tn2", strAll, "3\tn0", "1\tn1", "found", strAll,
                          ClientCount(strEmpty)}));
  EXPECT_EQ(nStatus, 0);
  EXPECT_EQ(ClientCount(strEmpty), "0");
}

TEST_F(KqhostCountTest, AQueryCountsItsRowsAndALimitedQueryCountsNoMoreThanItsLimit) {
  const std::string strTable = Table("query", "InnoDB", 25);
  int nStatus = 0;
  const Lines lines =
      Kqhost("query SELECT id, name FROM " + strTable + " WHERE name = 'n1' ORDER BY id\ncount\n" +
                 "query SELECT id FROM " + strTable + " ORDER BY id DESC LIMIT 4\ncount\n",
             &nStatus);
  // The query's rows (printed by kqhost's query command), then its count.
  Lines expected;
  for (int id = 1; id <= 25; id += 3) expected.push_back(std::to_string(id) + "\tn1");
  int nStatusClient = 0;
  std::string strOut = Client("SELECT COUNT(*) FROM " + strTable + " WHERE name = 'n1';\n",
                              &nStatusClient);
  ASSERT_EQ(nStatusClient, 0) << strOut;
  if (!strOut.empty() && strOut.back() == '\n') strOut.pop_back();
  expected.push_back(strOut);
  for (const char* id : {"25", "24", "23", "22"}) expected.push_back(id);
  expected.push_back("4");
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(nStatus, 0);
}

// A query read as given (a text the parser does not split: SHOW, CALL) runs
// once: its count is the rows of that run, never a COUNT(*) around its
// text, which the server refuses, nor a second run, which would do a
// CALL's work twice. The count is asked after the rows were read, again,
// and after a browse of them by an item (on the table cache).
TEST_F(KqhostCountTest, AQueryReadAsGivenCountsTheRowsOfItsOneRun) {
  const std::string strTable = Table("given", "InnoDB", 7);
  Table("given_b", "InnoDB", 0);
  std::string strLog;
  const std::string strProc =
      LoggingProcedure("given",
                       "SELECT id, name FROM " + strTable + " WHERE id > 2 ORDER BY id DESC",
                       &strLog);
  ASSERT_FALSE(HasFailure());
  int nStatus = 0;
  struct Case {
    std::string text;
    // The client's rows of the same run; a browse by an item and the
    // client's rows in its order (none: no browse).
    std::string clientText;
    std::string item;
    std::string clientOrdered;
  };
  const Case cases[] = {
      {"SHOW TABLES LIKE '" + m_strPrefix + "given%'", "SHOW TABLES LIKE '" + m_strPrefix + "given%'",
       "", ""},
      {"SHOW COLUMNS FROM " + strTable, "SHOW COLUMNS FROM " + strTable, "Field",
       "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, COLUMN_DEFAULT, EXTRA FROM "
       "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
           strTable + "' ORDER BY COLUMN_NAME"},
      {"CALL " + strProc + "()", "SELECT id, name FROM " + strTable + " WHERE id > 2 ORDER BY id DESC",
       "name", "SELECT id, name FROM " + strTable + " WHERE id > 2 ORDER BY name, id DESC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string strRows = Client(c.clientText + ";\n", &nStatus);
    ASSERT_EQ(nStatus, 0) << strRows;
    Lines expected;
    std::istringstream in(strRows);
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    const std::string strCount = std::to_string(expected.size());
    ASSERT_NE(strCount, "0") << "a query of no rows tells nothing";
    expected.push_back(strCount);
    expected.push_back(strCount);
    std::string strCommands = "query " + c.text + "\ncount\ncount\n";
    if (!c.item.empty()) {
      const std::string strOrdered = Client(c.clientOrdered + ";\n", &nStatus);
      ASSERT_EQ(nStatus, 0) << strOrdered;
      std::istringstream inOrdered(strOrdered);
      for (std::string line; std::getline(inOrdered, line);) expected.push_back(line);
      expected.push_back("out of range");
      expected.push_back(strCount);
      strCommands += "all " + c.item + "\ncount\n";
    }
    std::string strLogText;
    EXPECT_EQ(Kqhost(strCommands, &nStatus, &strLogText), expected) << strLogText;
    EXPECT_EQ(nStatus, 0);
  }
  EXPECT_EQ(ClientCount(strLog), "1") << "the procedure ran once";
}

// Where the rows of that run are no longer held (the caches freed), the
// count is refused, and the query is not run again for it.
TEST_F(KqhostCountTest, AQueryReadAsGivenWhoseRowsWentIsNotCountedNorRunAgain) {
  const std::string strTable = Table("went", "InnoDB", 4);
  std::string strLog;
  const std::string strProc =
      LoggingProcedure("went", "SELECT id FROM " + strTable + " ORDER BY id", &strLog);
  ASSERT_FALSE(HasFailure());
  int nStatus = 0;
  const Lines lines = Kqhost("query CALL " + strProc + "()\nfreecache\ncount\n", &nStatus);
  EXPECT_NE(nStatus, 0);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "4") << "the run's last row";
  EXPECT_EQ(lines[4], "ok");
  EXPECT_TRUE(std::regex_match(lines[5], std::regex("error 39 39: .*"))) << lines[5];
  EXPECT_EQ(ClientCount(strLog), "1") << "the procedure ran once";
}

// Nor is it browsed once those rows went: a browse that starts then (by an
// item, which would build the table cache from them) or goes on from a row
// read before (which would read on from the server) is refused with user
// error 39, never answered as a result without rows, and the text is not
// run again (the procedure's log keeps the one row of its one run).
TEST_F(KqhostCountTest, AQueryReadAsGivenWhoseRowsWentIsNotBrowsedNorRunAgain) {
  const std::string strTable = Table("gone_rows", "InnoDB", 4);
  std::string strLog;
  const std::string strProc =
      LoggingProcedure("gone", "SELECT id, name FROM " + strTable + " ORDER BY id", &strLog);
  ASSERT_FALSE(HasFailure());
  int nStatus = 0;
  struct Case {
    std::string text;
    // The client's rows of the same run.
    std::string clientText;
    // What runs after the freecache: an "all ITEM", or a "next ITEM" that
    // goes on from the row "first ITEM" read before it.
    std::string item;
    bool goesOn;
    // The runs of the procedure the case makes: its log's rows after it.
    int logRows;
  };
  const Case cases[] = {
      {"SHOW COLUMNS FROM " + strTable, "SHOW COLUMNS FROM " + strTable, "Field", false, 0},
      {"SHOW COLUMNS FROM " + strTable, "SHOW COLUMNS FROM " + strTable, "Field", true, 0},
      {"CALL " + strProc + "()", "SELECT id, name FROM " + strTable + " ORDER BY id", "name",
       false, 1},
      {"CALL " + strProc + "()", "SELECT id, name FROM " + strTable + " ORDER BY id", "name",
       true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.goesOn ? " (goes on)" : " (starts)"));
    const std::string strRows = Client(c.clientText + ";\n", &nStatus);
    ASSERT_EQ(nStatus, 0) << strRows;
    Lines expected;
    std::istringstream in(strRows);
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    ASSERT_FALSE(expected.empty()) << "a query of no rows tells nothing";
    ASSERT_EQ(Client("DELETE FROM " + strLog + ";\n", &nStatus), "");
    std::string strCommands = "query " + c.text + "\n";
    if (c.goesOn) {
      strCommands += "first " + c.item + "\nfreecache\nnext " + c.item + "\n";
    } else {
      strCommands += "freecache\nall " + c.item + "\n";
    }
    std::string strLogText;
    const Lines lines = Kqhost(strCommands, &nStatus, &strLogText);
    EXPECT_NE(nStatus, 0);
    // The run's rows, the first row by the item (when the browse goes on),
    // "ok" for the freecache, then the refusal and nothing after it.
    const size_t nBefore = expected.size() + (c.goesOn ? 1 : 0) + 1;
    ASSERT_EQ(lines.size(), nBefore + 1) << strLogText;
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(lines[nBefore - 1], "ok");
    EXPECT_TRUE(std::regex_match(lines[nBefore], std::regex("error 39 39: .*"))) << lines[nBefore];
    EXPECT_EQ(ClientCount(strLog), std::to_string(c.logRows)) << "the procedure ran once";
  }
}

TEST_F(KqhostCountTest, ATableWhoseRowsTheDriverDeletedCountsZero) {
  const std::string strTable = Table("gone", "InnoDB", 3);
  int nStatus = 0;
  const Lines lines = Kqhost("open " + strTable + "\ncount\n" +
                                 "first id\ndelete\nfirst id\ndelete\nfirst id\ndelete\ncount\n",
                             &nStatus);
  EXPECT_EQ(lines, (Lines{"3", "1\tn1", "ok", "2\tn2", "ok", "3\tn0", "ok", "0"}));
  EXPECT_EQ(nStatus, 0);
  EXPECT_EQ(ClientCount(strTable), "0");
}

TEST_F(KqhostCountTest, ReindexingAnswersOkOnInnoDBAndAriaTablesTwiceEach) {
  for (const char* pszEngine : {"InnoDB", "Aria"}) {
    SCOPED_TRACE(pszEngine);
    const std::string strTable = Table(std::string("r_") + pszEngine, pszEngine, 10);
    int nStatus = 0;
    const Lines lines = Kqhost("open " + strTable + "\nreindex\nreindex\ncount\n", &nStatus);
    EXPECT_EQ(lines, (Lines{"ok", "ok", "10"}));
    EXPECT_EQ(nStatus, 0);
  }
}

TEST_F(KqhostCountTest, AContextThatNeverOpenedTheTableReindexesIt) {
  const std::string strTable = Table("ctx", "InnoDB", 4);
  int nStatus = 0;
  // Context 2 has the table object but never opened the table: its count is
  // refused, its reindexing is not.
  const Lines lines =
      Kqhost("open " + strTable + "\ncontext 2\nreindex\ncount\ncontext 1\ncount\n", &nStatus);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ok");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("error 19 [0-9]+: .*not open.*"))) << lines[1];
  EXPECT_EQ(lines[2], "4") << "the open context's count after it";
  EXPECT_NE(nStatus, 0);
}

TEST_F(KqhostCountTest, ReindexingInsideATransactionIsRefusedAndTheTransactionStaysWhole) {
  const std::string strTable = Table("tx", "InnoDB", 2);
  int nStatus = 0;
  const Lines lines = Kqhost("open " + strTable + "\nfirst id\nbegin T\nset id 9\nadd\nreindex\n" +
                                 "count\nrollback T\ncount\nreindex\n",
                             &nStatus);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "1\tn1");
  EXPECT_EQ(lines[1], "ok");  // begin
  EXPECT_EQ(lines[2], "ok");  // set
  EXPECT_EQ(lines[3], "ok");  // add
  EXPECT_TRUE(std::regex_match(lines[4], std::regex("error 90 [0-9]+: .*reindexed.*")))
      << lines[4];
  EXPECT_EQ(lines[5], "3") << "the add is there inside the transaction";
  EXPECT_EQ(lines[6], "ok");
  EXPECT_EQ(lines[7], "2") << "the rollback took the add back: nothing was committed";
  EXPECT_EQ(lines[8], "ok");
  EXPECT_EQ(ClientCount(strTable), "2");
}

TEST_F(KqhostCountTest, CountAndReindexTakeNoArgument) {
  const std::string strTable = Table("usage", "InnoDB", 1);
  int nStatus = 0;
  const Lines lines = Kqhost("count\nopen " + strTable + "\ncount all\nreindex now\n", &nStatus);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("error 0 0: .*open.*"))) << lines[0];
  EXPECT_EQ(lines[1], "error 0 0: usage: count");
  EXPECT_EQ(lines[2], "error 0 0: usage: reindex");
}

}  // namespace
