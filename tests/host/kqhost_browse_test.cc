// kqhost's browse as a program: the built kqhost, run through the i386
// runner with commands on its standard input, against a small table of the
// fixture's server; its rows must equal, byte for byte, what the mariadb
// client prints with --batch --skip-column-names for the same order.
//
// Nothing here skips: the program declares the server's fixture, so a server
// that is not there fails every test, and a read that answers user error 8
// ("not built yet") fails the test that made it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/mariadb/client_library.h"
#include "tests/host/kqhost_files.h"
#include "tests/mariadb/server_env.h"
#include "tests/tables/private_server_dir.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;
using kq230::test_support::Quoted;
using kq230::test_support::RunClient;

using kq230::test_support::MariadbServer;

// The table of this process: CTest runs the tests of a program side by side,
// each in a process of its own, on the one server.
std::string kTable;

class KqhostBrowseTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    kTable = "kqhost_browse_" + std::to_string(getpid());
    std::string strError;
    s_bServer =
        kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &s_server, &strError);
    if (!s_bServer) {
      s_strWhy = strError;
      return;
    }
    char szDir[] = "/tmp/kqhost_browse.XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
      s_bServer = false;
      s_strWhy = "no temporary directory";
      return;
    }
    s_strDir = szDir;
    // Every item type the printer decodes, memos among them, escapes, NULLs,
    // empty values, a non-ASCII name and two equal names (the item's order
    // then falls back to the key).
    const std::string strCreate =
        std::string("DROP TABLE IF EXISTS ") + kTable + ";\n" + "CREATE TABLE " + kTable +
        " (\n"
        "  id INT PRIMARY KEY,\n"
        "  name VARCHAR(20) NOT NULL,\n"
        "  note VARCHAR(30) NULL,\n"
        "  amount DECIMAL(20,4) NULL,\n"
        "  born DATE NULL,\n"
        "  seen DATETIME NULL,\n"
        "  ratio DOUBLE NULL,\n"
        "  big BIGINT NULL,\n"
        "  memo TEXT NULL,\n"
        "  bin BLOB NULL,\n"
        "  KEY name_k (name)\n"
        ") ENGINE=InnoDB CHARACTER SET utf8mb4;\n"
        "INSERT INTO " +
        kTable +
        " VALUES\n"
        "  (1, 'alpha', 'tab\\there', 12.5, '2024-02-29', '2024-02-29 23:59:58', 0.25, "
        "-9000000000, 'a memo\\twith a tab', 0x00410A5C),\n"
        "  (2, 'beta', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),\n"
        "  (3, 'bravo', 'line\\nbreak back\\\\slash', -0.0005, '1999-12-31', '1999-12-31 "
        "00:00:00', 1e20, 0, '', ''),\n"
        "  (4, 'caf\xC3\xA9', '\xE2\x82\xAC sign', 123456789012.3456, '2000-01-01', '2000-01-01 "
        "12:00:00', -1.5, 9223372036854775807, '\xE2\x82\xAC', NULL),\n"
        "  (5, 'beta', 'dup', 0, '1970-01-01', '1970-01-01 00:00:01', 3, 1, NULL, 0x41);\n";
    int nStatus = 0;
    const std::string strOut = Client(strCreate, &nStatus);
    if (nStatus != 0) {
      s_bServer = false;
      s_strWhy = "the table could not be made: " + strOut;
    }
  }

  static void TearDownTestSuite() {
    if (s_bServer) {
      int nStatus = 0;
      Client(std::string("DROP TABLE IF EXISTS ") + kTable + ";\n", &nStatus);
    }
    if (!s_strDir.empty()) std::system(("rm -rf " + Quoted(s_strDir)).c_str());
    // The program's leak check counts what statics still hold at its end.
    std::string().swap(s_strDir);
    std::string().swap(s_strWhy);
    std::string().swap(kTable);
    MariadbServer stEmpty;
    std::swap(s_server, stEmpty);
    s_bServer = false;
  }

  void SetUp() override {
    ASSERT_TRUE(s_bServer) << "no server: " << s_strWhy;
  }

  // The mariadb client as root over the socket (root has no password there),
  // the SQL on its standard input; its standard output.
  static std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(s_server.socket, s_server.database, s_strDir, strSql, pnStatus);
  }

  // What the client prints for one SELECT.
  static std::string Rows(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    return strOut;
  }

  // kqhost browse with the commands on its standard input; its standard
  // output, *pnStatus its exit status.
  static std::string Kqhost(const std::string& strCommands, int* pnStatus,
                            const std::string& strOptions = "") {
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, s_strDir}, strCommands,
        strOptions, pnStatus);
  }

  // Runs each case on a fresh kqhost (below).
  void RunCases(const std::vector<struct BrowseCase>& aCases);

  // Whether kqhost printed the driver's "not built yet" (user error 8).
  static bool bReadsNotBuilt(const std::string& strOut) {
    return std::regex_search(strOut, std::regex("(^|\n)error 8 [0-9]+: "));
  }

  static bool s_bServer;
  static std::string s_strWhy;
  static MariadbServer s_server;
  static std::string s_strDir;
};

bool KqhostBrowseTest::s_bServer = false;
std::string KqhostBrowseTest::s_strWhy;
MariadbServer KqhostBrowseTest::s_server;
std::string KqhostBrowseTest::s_strDir;

#define ASSERT_READS_ARE_BUILT(out)                                                       \
  ASSERT_FALSE(bReadsNotBuilt(out))                                                       \
      << "the driver's reads answer user error 8 (not built yet); kqhost printed:\n" << (out)

// Each case: kqhost's commands after "open", then what the client prints:
// each entry is a SELECT (its rows) or a line of kqhost's own.
struct BrowseCase {
  const char* commands;
  std::vector<std::string> expected;
};

void KqhostBrowseTest::RunCases(const std::vector<BrowseCase>& aCases) {
  for (const BrowseCase& c : aCases) {
    SCOPED_TRACE(c.commands);
    int nStatus = 0;
    const std::string strOut =
        Kqhost(std::string("open ") + kTable + "\n" + c.commands + "\n", &nStatus);
    ASSERT_READS_ARE_BUILT(strOut);
    std::string strExpected;
    for (const std::string& str : c.expected)
      strExpected += str.rfind("SELECT", 0) == 0 ? Rows(str) : str + "\n";
    EXPECT_EQ(strOut, strExpected);
    EXPECT_EQ(nStatus, 0);
  }
}

TEST_F(KqhostBrowseTest, BrowsesInTheOrderTheClientGivesTheRows) {
  const std::string strAll = std::string("SELECT * FROM ") + kTable;
  RunCases({
      {"all id", {strAll + " ORDER BY id", "out of range"}},
      {"allback id", {strAll + " ORDER BY id DESC", "out of range"}},
      {"all name", {strAll + " ORDER BY name, id", "out of range"}},
      {"allback name", {strAll + " ORDER BY name DESC, id DESC", "out of range"}},
      {"first id\nnext id\nprev id",
       {strAll + " WHERE id = 1", strAll + " WHERE id = 2", strAll + " WHERE id = 1"}},
      {"last id\nnext id", {strAll + " WHERE id = 5", "out of range"}},
      {"first id\nprev id", {strAll + " WHERE id = 1", "out of range"}},
  });
}

TEST_F(KqhostBrowseTest, SearchesFindTheRowsTheClientFinds) {
  const std::string strAll = std::string("SELECT * FROM ") + kTable;
  RunCases({
      {"seekexact id 3", {strAll + " WHERE id = 3", "found"}},
      {"seekexact id 99", {"not found"}},
      {"seekexact name beta\nnext name",
       {strAll + " WHERE id = 2", "found", strAll + " WHERE id = 5"}},
      {"seek name br", {strAll + " WHERE id = 3", "found"}},
      {"seek name caf", {strAll + " WHERE id = 4", "found"}},
  });
}

TEST_F(KqhostBrowseTest, AQueryPrintsTheRowsTheClientPrintsInItsOrder) {
  const std::string strTable(kTable);
  for (const std::string& strSql :
       {"SELECT id, name FROM " + strTable + " WHERE id > 1 ORDER BY name DESC LIMIT 3",
        "SELECT name, id FROM " + strTable + " ORDER BY id DESC",
        "SELECT COUNT(*) FROM " + strTable}) {
    SCOPED_TRACE(strSql);
    int nStatus = 0;
    const std::string strOut = Kqhost("query " + strSql + "\n", &nStatus);
    EXPECT_EQ(strOut, Rows(strSql));
    EXPECT_EQ(nStatus, 0);
  }
  // A statement without rows prints "ok"; the next query runs on.
  int nStatus = 0;
  const std::string strOut =
      Kqhost("query UPDATE " + strTable + " SET name = name WHERE id = -1\nquery SELECT id FROM " +
                 strTable + " WHERE id = 2\n",
             &nStatus);
  EXPECT_EQ(strOut, "ok\n2\n");
  EXPECT_EQ(nStatus, 0);
}

TEST_F(KqhostBrowseTest, AQueryComparesWithTheExactNumbersItWrites) {
  // Each number is one that a double does not hold: near ones must not
  // match, so the rows show which number the server was given.
  const std::string strTable = kTable + "_num";
  int nStatus = 0;
  const std::string strMade = Client(
      "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
          " (id INT PRIMARY KEY, bu BIGINT UNSIGNED, d38 DECIMAL(38,0), d65 DECIMAL(65,30));\n"
          "INSERT INTO " + strTable +
          " VALUES (1, 18446744073709551615, 12345678901234567890123456789012345678, 1.5), "
          "(2, 18446744073709551614, 12345678901234567890123456789012345680, "
          "1.500000000000000000000000000001);\n",
      &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;
  const std::string strFrom = "SELECT id FROM " + strTable + " WHERE ";
  for (const std::string& strSql :
       {strFrom + "bu = 18446744073709551615", strFrom + "bu = 18446744073709551614",
        strFrom + "bu = 18446744073709551616", strFrom + "bu > 9223372036854775808 ORDER BY id",
        strFrom + "d38 = 12345678901234567890123456789012345679",
        strFrom + "d38 = 12345678901234567890123456789012345680",
        strFrom + "d65 = 1.500000000000000000000000000001", strFrom + "d65 = 1.5",
        "SELECT id, 1.50, 18446744073709551615, 99999999999999999999, "
        "123456789012345678901234567890.123 FROM " + strTable + " WHERE id = 1"}) {
    SCOPED_TRACE(strSql);
    const std::string strOut = Kqhost("query " + strSql + "\n", &nStatus);
    EXPECT_EQ(strOut, Rows(strSql));
    EXPECT_EQ(nStatus, 0);
  }
  Client("DROP TABLE IF EXISTS " + strTable + ";\n", &nStatus);
}

TEST_F(KqhostBrowseTest, AQueryKeepsTheBracesInsideItsLiteralsAndComments) {
  // A comment or a double quote keeps the query whole; a "{name}" inside a
  // literal, a quoted name or a comment is the server's text, no marker.
  const std::string strTable(kTable);
  for (const std::string& strSql :
       {"SELECT id FROM " + strTable + " WHERE \"{p}\" = '{p}' ORDER BY id -- c",
        "SELECT /* it's */ id, '{p}' FROM " + strTable + " ORDER BY id",
        std::string("SELECT \"it's\" AS a, '{p}' AS b, 'it\\'s {p}' AS c -- {p}"),
        std::string("SELECT 1 AS `{p}` # {p}")}) {
    SCOPED_TRACE(strSql);
    int nStatus = 0;
    const std::string strOut = Kqhost("query " + strSql + "\n", &nStatus);
    EXPECT_EQ(strOut, Rows(strSql));
    EXPECT_EQ(nStatus, 0);
  }
}

// The bytes of a value as kqhost prints them: its escapes ("\0", "\t",
// "\n", "\\") undone, then in hexadecimal as the server's HEX() writes them;
// NULL stays "NULL".
std::string PrintedAsHex(const std::string& strLine) {
  if (strLine == "NULL") return strLine;
  static const char kDigits[] = "0123456789ABCDEF";
  std::string strHex;
  for (size_t i = 0; i < strLine.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(strLine[i]);
    if (c == '\\' && i + 1 < strLine.size()) {
      const char e = strLine[++i];
      c = e == '0' ? 0 : e == 't' ? '\t' : e == 'n' ? '\n' : static_cast<unsigned char>(e);
    }
    strHex += kDigits[c >> 4];
    strHex += kDigits[c & 15];
  }
  return strHex;
}

TEST_F(KqhostBrowseTest, AQueryReadsBinaryStringsAsTheirBytes) {
  // Bytes past 0x7F and NULs are no character of any code page: a query's
  // column of the binary character set reads them as they are, as a
  // table's BINARY and VARBINARY columns do.
  const std::string strTable = kTable + "_bin";
  int nStatus = 0;
  const std::string strMade = Client(
      "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
          " (id INT PRIMARY KEY, vb VARBINARY(8) NULL, bn BINARY(6) NULL);\nINSERT INTO " +
          strTable +
          " VALUES (1, X'00FF41', X'0102'), (2, NULL, ''), (3, '', NULL), (4, X'5C0A09FF', "
          "X'FFFFFFFFFFFF');\n",
      &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;
  struct Case {
    std::string value;  // what the query selects
    std::string from;   // the rest of its text
  };
  const std::string strFrom = " FROM " + strTable + " ORDER BY id";
  const Case cases[] = {
      {"X'00FF'", ""},
      {"X'41FF42'", ""},
      {"INET6_ATON('::1')", ""},
      {"CAST('\xC3\xA9' AS BINARY)", ""},
      {"UNHEX(REPEAT('80FF00', 100))", ""},
      {"X''", ""},
      {"CAST(NULL AS BINARY)", ""},
      {"vb", strFrom},
      {"bn", strFrom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + c.from);
    const std::string strOut = Kqhost("query SELECT " + c.value + c.from + "\n", &nStatus);
    EXPECT_EQ(nStatus, 0);
    std::string strHex;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) strHex += PrintedAsHex(strLine) + "\n";
    EXPECT_EQ(strHex, Rows("SELECT HEX(" + c.value + ")" + c.from));
    EXPECT_EQ(strOut, Rows("SELECT " + c.value + c.from));
  }
  Client("DROP TABLE IF EXISTS " + strTable + ";\n", &nStatus);
}

TEST_F(KqhostBrowseTest, ReturnsToASavedPosition) {
  int nStatus = 0;
  const std::string strOut =
      Kqhost(std::string("open ") + kTable + "\nfirst id\nnext id\nsave id\nlast id\nreturn 1\n",
             &nStatus);
  ASSERT_READS_ARE_BUILT(strOut);
  const std::string strAll = std::string("SELECT * FROM ") + kTable;
  // The position's number is the driver's; the first saved one is 1.
  EXPECT_EQ(strOut, Rows(strAll + " WHERE id = 1") + Rows(strAll + " WHERE id = 2") + "1\n" +
                        Rows(strAll + " WHERE id = 5") + Rows(strAll + " WHERE id = 2"));
  EXPECT_EQ(nStatus, 0);
}

TEST_F(KqhostBrowseTest, AFreedPositionCannotBeReturnedTo) {
  int nStatus = 0;
  const std::string strOut =
      Kqhost(std::string("open ") + kTable + "\nfirst id\nsave id\nfree 1\nreturn 1\n", &nStatus);
  ASSERT_READS_ARE_BUILT(strOut);
  const std::string strFirst = Rows(std::string("SELECT * FROM ") + kTable + " WHERE id = 1");
  ASSERT_EQ(strOut.rfind(strFirst + "1\n", 0), 0u) << strOut;
  const std::string strLast = strOut.substr(strFirst.size() + 2);
  EXPECT_TRUE(std::regex_match(strLast, std::regex("error [1-9][0-9]* [0-9]+: .+\n"))) << strLast;
  EXPECT_NE(nStatus, 0);
}

TEST_F(KqhostBrowseTest, ReadsAgainTheRecordOfTheNumberItWasGiven) {
  const std::string strOpen = std::string("open ") + kTable + "\nfirst id\nnext id\nnext id\n";
  int nStatus = 0;
  const std::string strNumbered = Kqhost(strOpen + "recnum\n", &nStatus);
  ASSERT_READS_ARE_BUILT(strNumbered);
  const std::string strAll = std::string("SELECT * FROM ") + kTable;
  const std::string strThree = Rows(strAll + " WHERE id = 1") + Rows(strAll + " WHERE id = 2") +
                               Rows(strAll + " WHERE id = 3");
  std::smatch match;
  ASSERT_EQ(strNumbered.rfind(strThree, 0), 0u) << strNumbered;
  const std::string strNumber = strNumbered.substr(strThree.size());
  ASSERT_TRUE(std::regex_match(strNumber, match, std::regex("([0-9]+)\n"))) << strNumber;
  // Elsewhere in the browse, the number reads that record again.
  const std::string strOut = Kqhost(strOpen + "first id\nread " + match[1].str() + "\n", &nStatus);
  EXPECT_EQ(strOut, strThree + Rows(strAll + " WHERE id = 1") + Rows(strAll + " WHERE id = 3"));
  EXPECT_EQ(nStatus, 0);
}

TEST_F(KqhostBrowseTest, ContextsBrowseApart) {
  int nStatus = 0;
  const std::string strOut = Kqhost(std::string("open ") + kTable + "\nfirst id\ncontext 2\nopen " +
                                        kTable + "\nlast id\ncontext 1\nnext id\n",
                                    &nStatus);
  ASSERT_READS_ARE_BUILT(strOut);
  const std::string strAll = std::string("SELECT * FROM ") + kTable;
  EXPECT_EQ(strOut, Rows(strAll + " WHERE id = 1") + Rows(strAll + " WHERE id = 5") +
                        Rows(strAll + " WHERE id = 2"));
}

TEST_F(KqhostBrowseTest, ExtendedParametersReachTheConnection) {
  // A client library that is not there: the connection cannot open, and
  // kqhost says why before any command runs.
  int nStatus = 0;
  const std::string strRefused =
      Kqhost(std::string("open ") + kTable + "\n", &nStatus,
             "--extended 'KQ Client Library=/nonexistent/libkq_none.so'");
  EXPECT_TRUE(std::regex_match(strRefused, std::regex("error [1-9][0-9]* [0-9]+: .*"
                                                      "/nonexistent/libkq_none\\.so.*\n")))
      << strRefused;
  EXPECT_NE(nStatus, 0);
}

TEST_F(KqhostBrowseTest, BrowsesAcrossTheBlocksOfASmallCache) {
  // A record cache of 2 rows: the browse crosses several cache blocks and
  // must still give every row once, in order.
  int nStatus = 0;
  const std::string strOut = Kqhost(std::string("open ") + kTable + "\nall id\nallback id\n",
                                    &nStatus, "--extended 'KQ Cache Size=2'");
  ASSERT_READS_ARE_BUILT(strOut);
  const std::string strAll = std::string("SELECT * FROM ") + kTable;
  EXPECT_EQ(strOut, Rows(strAll + " ORDER BY id") + "out of range\n" +
                        Rows(strAll + " ORDER BY id DESC") + "out of range\n");
  EXPECT_EQ(nStatus, 0);
}

TEST_F(KqhostBrowseTest, TenThousandRowsComeInTheClientsOrderWhateverTheWindows) {
  // 10,000 rows, a nullable utf8mb4 item with duplicates, NULLs and 4-byte
  // characters; windows of 5 rows, of 100, and of about 1 MiB; both ways by
  // the key and by the item (its order completed by the key).
  const std::string kBig = "kqhost_big_" + std::to_string(getpid());
  std::string strSql = std::string("DROP TABLE IF EXISTS ") + kBig + ";\nCREATE TABLE " + kBig +
                       " (id INT PRIMARY KEY, name VARCHAR(20) CHARACTER SET utf8mb4 NULL, n INT,"
                       " KEY(name)) ENGINE=InnoDB;\nINSERT INTO " + kBig + " VALUES ";
  for (int i = 1; i <= 10000; ++i) {
    if (i > 1) strSql += ",";
    std::string strName = i % 13 == 0   ? "NULL"
                          : i % 7 == 0  ? "'\xF0\x9F\x98\x80" + std::to_string(i % 5) + "'"
                                        : "'n" + std::to_string(i % 97) + "'";
    strSql += "(" + std::to_string(i) + "," + strName + "," + std::to_string(i * 3) + ")";
  }
  strSql += ";\n";
  int nStatus = 0;
  const std::string strMade = Client(strSql, &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;
  const std::string strAll = std::string("SELECT * FROM ") + kBig;
  const std::string strExpected =
      Rows(strAll + " ORDER BY id") + "out of range\n" + Rows(strAll + " ORDER BY id DESC") +
      "out of range\n" + Rows(strAll + " ORDER BY name, id") + "out of range\n" +
      Rows(strAll + " ORDER BY name DESC, id DESC") + "out of range\n";
  for (const char* pszCache : {"5", "100", "-2"}) {
    SCOPED_TRACE(pszCache);
    const std::string strOut =
        Kqhost(std::string("open ") + kBig + "\nall id\nallback id\nall name\nallback name\n",
               &nStatus, std::string("--extended 'KQ Cache Size=") + pszCache + "'");
    ASSERT_READS_ARE_BUILT(strOut);
    EXPECT_TRUE(strOut == strExpected) << "kqhost's rows differ from the client's";
    EXPECT_EQ(nStatus, 0);
  }
  Client(std::string("DROP TABLE IF EXISTS ") + kBig + ";\n", &nStatus);
}

TEST_F(KqhostBrowseTest, AComposedKeyWithNullableComponentsBrowsesBothWaysAcrossWindows) {
  // A key on two nullable columns, a number and a text, with NULLs in
  // either component and in both, and rows that tie on the whole key (the
  // order is completed by the primary key). Windows of 1, 2 and 3 rows go on
  // from the keys of the row read last, one way and the other, so that every
  // kind of boundary (after a NULL, before one, inside a tie) falls between
  // two windows.
  const std::string kPair = "kqhost_pair_" + std::to_string(getpid());
  std::string strSql = std::string("DROP TABLE IF EXISTS ") + kPair + ";\nCREATE TABLE " + kPair +
                       " (id INT PRIMARY KEY, a INT NULL, b VARCHAR(10) NULL, KEY ab (a, b))"
                       " ENGINE=InnoDB CHARACTER SET utf8mb4;\nINSERT INTO " + kPair + " VALUES ";
  for (int i = 1; i <= 30; ++i) {
    if (i > 1) strSql += ",";
    const std::string strA = i % 5 == 0 ? "NULL" : std::to_string(i % 3 - 1);
    const std::string strB = i % 4 == 0 ? "NULL" : "'b" + std::to_string(i % 2) + "'";
    strSql += "(" + std::to_string(i) + "," + strA + "," + strB + ")";
  }
  strSql += ";\n";
  int nStatus = 0;
  const std::string strMade = Client(strSql, &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;
  const std::string strAll = std::string("SELECT * FROM ") + kPair;
  const std::string strExpected = Rows(strAll + " ORDER BY a, b, id") + "out of range\n" +
                                  Rows(strAll + " ORDER BY a DESC, b DESC, id DESC") +
                                  "out of range\n";
  for (const char* pszCache : {"1", "2", "3"}) {
    SCOPED_TRACE(pszCache);
    const std::string strOut =
        Kqhost(std::string("open ") + kPair + "\nall ab\nallback ab\n", &nStatus,
               std::string("--extended 'KQ Cache Size=") + pszCache + "'");
    ASSERT_READS_ARE_BUILT(strOut);
    EXPECT_EQ(strOut, strExpected);
    EXPECT_EQ(nStatus, 0);
  }
  Client(std::string("DROP TABLE IF EXISTS ") + kPair + ";\n", &nStatus);
}

TEST_F(KqhostBrowseTest, BrowsesByADecimalKeyBothWaysGivingEveryRowOnceWhateverTheWindows) {
  // Decimals whose record form needs every byte of their slot: more than six
  // decimals, more than ten integer digits, negatives, the extremes of each
  // column. Windows of 1, 2 and 7 rows go on from the key of the row read
  // last, so a key read back wrong repeats or skips rows (or never ends).
  const std::string kDec = "kqhost_dec_" + std::to_string(getpid());
  int nStatus = 0;
  const std::string strMade = Client(
      std::string("DROP TABLE IF EXISTS ") + kDec + ";\nCREATE TABLE " + kDec +
          " (id INT PRIMARY KEY, amount DECIMAL(10,8) NOT NULL, total DECIMAL(15,2) NULL,"
          " wide DECIMAL(38,10) NULL, whole DECIMAL(19,0) NULL, UNIQUE KEY amount_u (amount),"
          " KEY total_k (total)) ENGINE=InnoDB;\nINSERT INTO " + kDec + " VALUES"
          " (1, 45.12345678, 5497558138.88, 1234567890123456789012345678.0123456789,"
          " 9999999999999999999),"
          " (2, -45.12345678, -5497558138.88, -9999999999999999999999999999.9999999999,"
          " -9999999999999999999),"
          " (3, 99.99999999, 9999999999999.99, 0.0000000001, 0),"
          " (4, -99.99999999, -9999999999999.99, NULL, NULL),"
          " (5, 0, 0, 0, 1),"
          " (6, 0.00000001, 5497558138.87, -0.0000000001, -1),"
          " (7, -0.00000001, -5497558138.87, 9999999999999999999999999999.9999999999,"
          " 9223372036854775808),"
          " (8, 12.5, NULL, 1, -9223372036854775809);\n",
      &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;
  const std::string strAll = std::string("SELECT * FROM ") + kDec;
  const std::string strExpected =
      Rows(strAll + " ORDER BY amount") + "out of range\n" + Rows(strAll + " ORDER BY amount DESC") +
      "out of range\n" + Rows(strAll + " ORDER BY total, id") + "out of range\n" +
      Rows(strAll + " ORDER BY total DESC, id DESC") + "out of range\n";
  for (const char* pszCache : {"1", "2", "7"}) {
    SCOPED_TRACE(pszCache);
    const std::string strOut =
        Kqhost(std::string("open ") + kDec + "\nall amount\nallback amount\nall total\nallback total\n",
               &nStatus, std::string("--extended 'KQ Cache Size=") + pszCache + "'");
    EXPECT_EQ(strOut.substr(0, 20000), strExpected);
    EXPECT_EQ(nStatus, 0);
  }
  Client(std::string("DROP TABLE IF EXISTS ") + kDec + ";\n", &nStatus);
}

TEST_F(KqhostBrowseTest, ATableWithADecimalWiderThanTheLanguagesIsRefusedNamingTheColumn) {
  // DECIMAL(65,30) holds more digits than the language's decimals (38):
  // rather than rounding its values to a double, the description refuses it.
  const std::string kWide = "kqhost_wide_" + std::to_string(getpid());
  int nStatus = 0;
  const std::string strMade =
      Client(std::string("DROP TABLE IF EXISTS ") + kWide + ";\nCREATE TABLE " + kWide +
                 " (id INT PRIMARY KEY, huge DECIMAL(65,30)) ENGINE=InnoDB;\nINSERT INTO " + kWide +
                 " VALUES (1, 10000000000000000000000000000000000.5);\n",
             &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;
  const std::string strOut = Kqhost(std::string("open ") + kWide + "\nall id\n", &nStatus);
  EXPECT_TRUE(std::regex_search(strOut, std::regex("^error 53 [0-9]+: .*huge decimal\\(65,30\\)")))
      << strOut;
  EXPECT_EQ(strOut.find("1e"), std::string::npos) << "no row printed as a double";
  EXPECT_NE(nStatus, 0);
  Client(std::string("DROP TABLE IF EXISTS ") + kWide + ";\n", &nStatus);
}

// Hostile names and values through kqhost, on a server of this program's
// own so that NO_BACKSLASH_ESCAPES can be set for the whole server: a table
// named with a backquote, a quote, a backslash and accented characters; names
// holding quotes, backslashes, a backslash before a quote, 4-byte characters
// and trailing blanks, browsed both ways in windows of 2 rows (each window
// goes on from the keys of such a row) and sought exactly.
class KqhostHostileTest : public KqhostBrowseTest {
 protected:
  static void SetUpTestSuite() {
    s_bStarted = false;
    for (int i = 0; i < 3 && !s_bStarted; ++i) s_bStarted = kqtest::bPrivateServer("start");
    if (!s_bStarted) return;
    const std::string strEnv = kqtest::PrivateServerDir() + "/server.env";
    setenv("KQ_MARIADB_ENV", strEnv.c_str(), 1);
    KqhostBrowseTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    KqhostBrowseTest::TearDownTestSuite();
    unsetenv("KQ_MARIADB_ENV");
    kqtest::bPrivateServer("stop");
  }
  void SetUp() override {
    ASSERT_TRUE(s_bStarted) << "the program's own server did not start";
    KqhostBrowseTest::SetUp();
  }
  static std::string Hex(const std::string& str) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    for (unsigned char c : str) {
      strOut += kHex[c >> 4];
      strOut += kHex[c & 15];
    }
    return strOut;
  }
  static inline bool s_bStarted = false;
};

TEST_F(KqhostHostileTest, HostileNamesAndValuesBrowseAndSeekInBothBackslashModes) {
  const std::vector<std::string> aValues = {
      "'", "\\", "\\'", "''", "a'b\\c", "O'Brien", "x  ", "x", "\xF0\x9F\x98\x80'", "-- z"};
  // MariaDB names hold no 4-byte character.
  const std::string strName = "kqh`q'b\\\xC3\xA9" + std::to_string(getpid());
  std::string strQuoted = "`";
  for (char c : strName) strQuoted += c == '`' ? std::string("``") : std::string(1, c);
  strQuoted += "`";
  for (const char* pszMode : {"STRICT_TRANS_TABLES", "STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(pszMode);
    std::string strSql = std::string("SET GLOBAL sql_mode='") + pszMode + "';\n" +
                         "DROP TABLE IF EXISTS " + strQuoted + ";\nCREATE TABLE " + strQuoted +
                         " (id INT PRIMARY KEY, name VARCHAR(20) CHARACTER SET utf8mb4 NULL,"
                         " KEY(name)) ENGINE=InnoDB;\nINSERT INTO " + strQuoted + " VALUES ";
    int nId = 0;
    for (int nCopy = 0; nCopy < 2; ++nCopy) {
      for (const std::string& str : aValues) {
        if (nId > 0) strSql += ",";
        strSql += "(" + std::to_string(++nId) + ",CONVERT(X'" + Hex(str) + "' USING utf8mb4))";
      }
    }
    strSql += ",(" + std::to_string(++nId) + ",NULL);\n";
    int nStatus = 0;
    const std::string strMade = Client(strSql, &nStatus);
    ASSERT_EQ(nStatus, 0) << strMade;
    const std::string strAll = "SELECT * FROM " + strQuoted;
    std::string strCommands = "open " + strName + "\nall name\nallback name\n";
    std::string strExpected = Rows(strAll + " ORDER BY name, id") + "out of range\n" +
                              Rows(strAll + " ORDER BY name DESC, id DESC") + "out of range\n";
    for (const std::string& str : aValues) {
      strCommands += "seekexact name " + str + "\n";
      strExpected += Rows(strAll + " WHERE name = CONVERT(X'" + Hex(str) +
                          "' USING utf8mb4) ORDER BY name, id LIMIT 1") +
                     "found\n";
    }
    const std::string strOut = Kqhost(strCommands, &nStatus, "--extended 'KQ Cache Size=2'");
    EXPECT_EQ(strOut, strExpected);
    EXPECT_EQ(nStatus, 0);
  }
  int nStatus = 0;
  Client("SET GLOBAL sql_mode=DEFAULT;\nDROP TABLE IF EXISTS " + strQuoted + ";\n", &nStatus);
}

// These need no read of the driver's.
TEST_F(KqhostBrowseTest, RefusesCommandsItDoesNotKnowOrThatNeedATable) {
  int nStatus = 0;
  const std::string strOut =
      Kqhost("# a comment, then a blank line\n\nnext id\nfly away\nread x\ncontext -1\n", &nStatus);
  EXPECT_EQ(strOut,
            "error 0 0: no table is open (open TABLE first)\n"
            "error 0 0: unknown command \"fly\"\n"
            "error 0 0: usage: read N [lock]\n"
            "error 0 0: usage: context N\n");
  EXPECT_NE(nStatus, 0) << "a failed command fails the run";
}

TEST_F(KqhostBrowseTest, SaysWhyATableCannotBeOpened) {
  int nStatus = 0;
  const std::string strOut = Kqhost("open no_such_table_here\nclose\n", &nStatus);
  const std::vector<std::string> aLines = [&] {
    std::vector<std::string> a;
    std::istringstream in(strOut);
    for (std::string str; std::getline(in, str);) a.push_back(str);
    return a;
  }();
  ASSERT_EQ(aLines.size(), 2u) << strOut;
  EXPECT_TRUE(std::regex_match(aLines[0], std::regex("error [1-9][0-9]* [0-9]+: .+"))) << aLines[0];
  EXPECT_EQ(aLines[1], "error 0 0: no table is open (open TABLE first)");
  EXPECT_EQ(strOut.find(s_server.password), std::string::npos) << "never the password";
  EXPECT_NE(nStatus, 0);
}

// The fixture's facts file with KQ_MARIADB_USER and KQ_MARIADB_PASSWORD
// replaced, written into the scratch folder as strName; its path.
std::string FactsWith(const std::string& strDir, const std::string& strName,
                      const std::string& strUser, const std::string& strPassword) {
  std::istringstream in(
      ReadFile(kq230::test_support::ServerEnvFile(KQ_DEFAULT_MARIADB_ENV)));
  std::string strFacts;
  for (std::string strLine; std::getline(in, strLine);) {
    if (strLine.rfind("KQ_MARIADB_USER=", 0) == 0) strLine = "KQ_MARIADB_USER=" + strUser;
    if (strLine.rfind("KQ_MARIADB_PASSWORD=", 0) == 0)
      strLine = "KQ_MARIADB_PASSWORD=" + strPassword;
    strFacts += strLine + "\n";
  }
  const std::string strPath = strDir + "/" + strName;
  WriteFile(strPath, strFacts);
  return strPath;
}

TEST_F(KqhostBrowseTest, AUserWithANonAsciiPasswordLogsIn) {
  const std::string strUser = "kqpw_" + std::to_string(getpid());
  // U+00DC, U+20AC and U+1D11E: two, three and four bytes of UTF-8.
  const std::string strPassword = "Ab\xC3\x9C" "cd \xE2\x82\xAC" "\xF0\x9D\x84\x9E";
  const std::string strAccount = "'" + strUser + "'@'" + s_server.host + "'";
  int nStatus = 0;
  const std::string strMade =
      Client("DROP USER IF EXISTS " + strAccount + ";\nCREATE USER " + strAccount +
                 " IDENTIFIED BY '" + strPassword + "';\nGRANT SELECT ON `" + s_server.database +
                 "`.* TO " + strAccount + ";\n",
             &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;
  const std::string strFacts = FactsWith(s_strDir, "nonascii.env", strUser, strPassword);
  const std::string strOut =
      Kqhost("query SELECT CURRENT_USER()\n", &nStatus, "--env " + Quoted(strFacts));
  int nDropped = 0;
  Client("DROP USER IF EXISTS " + strAccount + ";\n", &nDropped);
  EXPECT_EQ(strOut, strUser + "@" + s_server.host + "\n");
  EXPECT_EQ(nStatus, 0);
  EXPECT_EQ(nDropped, 0);
}

TEST_F(KqhostBrowseTest, RefusesATextThatIsNotUtf8WithoutPrintingIt) {
  struct Case {
    const char* pszName;
    std::string strPassword;  // of the facts file
    std::string strExtended;  // --extended
    const char* pszSays;
  };
  const std::string strGood = s_server.password;
  const Case cases[] = {
      {"a lead byte without its continuation", "Ab\xC3(cd", "", "KQ_MARIADB_PASSWORD is not UTF-8"},
      {"a stray continuation byte", "Ab\x9C" "cd", "", "KQ_MARIADB_PASSWORD is not UTF-8"},
      {"a character cut at the end", "Abcd\xE2\x82", "", "KQ_MARIADB_PASSWORD is not UTF-8"},
      {"a longer form than needed", strGood, "Application Name=a\xC0\xAF" "b",
       "--extended is not UTF-8"},
      {"a surrogate", strGood, "Application Name=a\xED\xA0\x80" "b", "--extended is not UTF-8"},
      {"past U+10FFFF", strGood, "Application Name=a\xF4\x90\x80\x80" "b",
       "--extended is not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strFacts = FactsWith(s_strDir, "bad.env", s_server.user, c.strPassword);
    std::string strOptions = "--env " + Quoted(strFacts);
    if (!c.strExtended.empty()) strOptions += " --extended " + Quoted(c.strExtended);
    int nStatus = 0;
    const std::string strOut = Kqhost("query SELECT 1\n", &nStatus, strOptions);
    const std::string strErr = ReadFile(s_strDir + "/kqhost.err");
    EXPECT_EQ(strOut, "");
    EXPECT_NE(nStatus, 0);
    EXPECT_NE(strErr.find(c.pszSays), std::string::npos) << strErr;
    const std::string strBad = c.strExtended.empty() ? c.strPassword : c.strExtended;
    EXPECT_EQ(strErr.find(strBad), std::string::npos) << "the text itself is printed";
  }
}

}  // namespace
