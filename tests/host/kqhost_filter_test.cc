// Filtered browses as the server makes them: the built kqhost, run through
// the i386 runner against a table of the fixture's server, sets filters
// (INATable::bHFiltre, bHActiveFiltre, bHDesactiveFiltre) and browses; its
// rows must equal, byte for byte, what the mariadb client prints for the
// equivalent WHERE and ORDER BY. The record cache holds 3 rows, so every
// browse crosses many window edges.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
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
using kq230::test_support::ReadFile;
using kq230::test_support::RunClient;
using kq230::test_support::WriteFile;

constexpr int kRows = 40;

class KqhostFilterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_strTable = "kqhost_filter_" + std::to_string(getpid());
    s_bReady = kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &s_server, &s_strWhy);
    if (!s_bReady) return;
    char szDir[] = "/tmp/kqhost_filter.XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
      s_bReady = false;
      s_strWhy = "no temporary directory";
      return;
    }
    s_strDir = szDir;
    // An integer key; a nullable utf8mb4 text with duplicates, NULLs and
    // two names the collation holds equal ('café', 'cafe'); a nullable
    // date; a two-column unique key.
    std::string strSql = "DROP TABLE IF EXISTS " + s_strTable + ";\nCREATE TABLE " + s_strTable +
                         " (id INT PRIMARY KEY, name VARCHAR(20) NULL, born DATE NULL,"
                         " a INT NOT NULL, b INT NOT NULL, KEY name_k (name), KEY born_k (born),"
                         " UNIQUE KEY ab (a, b)) ENGINE=InnoDB CHARACTER SET utf8mb4;\nINSERT INTO " +
                         s_strTable + " VALUES ";
    const char* const apszNames[] = {"NULL",   "'alpha'", "'beta'",  "'beta'", "'caf\xC3\xA9'",
                                     "'cafe'", "'delta'", "'\xC3\x89mile'", "'zeta'"};
    for (int i = 1; i <= kRows; ++i) {
      if (i > 1) strSql += ",";
      const std::string strBorn =
          i % 7 == 0 ? "NULL" : "DATE '2020-01-01' + INTERVAL " + std::to_string(i * 37) + " DAY";
      strSql += "(" + std::to_string(i) + "," + apszNames[i % 9] + "," + strBorn + "," +
                std::to_string(i / 4) + "," + std::to_string(i % 4) + ")";
    }
    strSql += ";\n";
    int nStatus = 0;
    const std::string strOut = Client(strSql, &nStatus);
    if (nStatus != 0) {
      s_bReady = false;
      s_strWhy = "the table could not be made: " + strOut;
    }
  }

  static void TearDownTestSuite() {
    if (s_bReady) {
      int nStatus = 0;
      Client("DROP TABLE IF EXISTS " + s_strTable + ";\n", &nStatus);
    }
    if (!s_strDir.empty()) std::system(("rm -rf " + Quoted(s_strDir)).c_str());
    // The program's leak check counts what statics still hold at its end.
    std::string().swap(s_strDir);
    std::string().swap(s_strWhy);
    std::string().swap(s_strTable);
    MariadbServer stEmpty;
    std::swap(s_server, stEmpty);
    s_bReady = false;
  }

  // The fixture's server is declared: without it the test fails.
  void SetUp() override { ASSERT_TRUE(s_bReady) << s_strWhy; }

  static std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(s_server.socket, s_server.database, s_strDir, strSql, pnStatus);
  }

  // What the client prints for one SELECT of the table's rows.
  static std::string Rows(const std::string& strWhere, const std::string& strOrder) {
    int nStatus = 0;
    const std::string strSelect = "SELECT * FROM " + s_strTable +
                                  (strWhere.empty() ? "" : " WHERE " + strWhere) + " ORDER BY " +
                                  strOrder + ";\n";
    const std::string strOut = Client(strSelect, &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << strOut;
    return strOut;
  }
  // A table of the test's own, made by the client from columns and rows,
  // dropped at its end: its name.
  static std::string MakeTable(const std::string& strSuffix, const std::string& strColumns,
                               const std::string& strRows) {
    const std::string strName = s_strTable + "_" + strSuffix;
    int nStatus = 0;
    const std::string strOut =
        Client("DROP TABLE IF EXISTS " + strName + ";\nCREATE TABLE " + strName + " (" +
                   strColumns + ") ENGINE=InnoDB CHARACTER SET utf8mb4;\nINSERT INTO " +
                   strName + " VALUES " + strRows + ";\n",
               &nStatus);
    EXPECT_EQ(nStatus, 0) << strOut;
    return strName;
  }
  static void DropTable(const std::string& strName) {
    int nStatus = 0;
    Client("DROP TABLE IF EXISTS " + strName + ";\n", &nStatus);
  }
  // What the client prints for a whole SELECT.
  static std::string Select(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << strOut;
    return strOut;
  }
  static int nLines(const std::string& str) {
    int n = 0;
    for (char c : str) n += c == '\n';
    return n;
  }

  // kqhost browse on the table, a record cache of 3 rows, the commands after
  // "open"; its standard output, *pnStatus its exit status.
  static std::string Kqhost(const std::string& strCommands, int* pnStatus) {
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, s_strDir},
        "open " + s_strTable + "\n" + strCommands, "--extended 'KQ Cache Size=3'", pnStatus);
  }

  static bool s_bReady;
  static std::string s_strWhy;
  static MariadbServer s_server;
  static std::string s_strDir;
  static std::string s_strTable;
};

bool KqhostFilterTest::s_bReady = false;
std::string KqhostFilterTest::s_strWhy;
MariadbServer KqhostFilterTest::s_server;
std::string KqhostFilterTest::s_strDir;
std::string KqhostFilterTest::s_strTable;

// One filter: the kqhost command, the client's equivalent condition and
// orders, and the item value a search inside the filtered rows looks for
// (empty: none).
struct FilterCase {
  const char* name;
  std::string command;
  std::string where;
  std::string item;
  std::string orderUp;
  std::string orderDown;
  std::string seek;       // kqhost's value
  std::string seekWhere;  // the rows from the one found on
};

TEST_F(KqhostFilterTest, FilteredBrowsesGiveTheClientsRowsBothWaysAcrossWindows) {
  const std::string kById = "id", kByIdDown = "id DESC";
  const std::string kByName = "name, id", kByNameDown = "name DESC, id DESC";
  const std::string kByBorn = "born, id", kByBornDown = "born DESC, id DESC";
  const std::string kByAb = "a, b", kByAbDown = "a DESC, b DESC";
  // The date of row 20, as the language writes a date and as SQL does.
  int nStatus = 0;
  std::string strDate = Client("SELECT DATE_FORMAT(born, '%Y%m%d') FROM " + s_strTable +
                                   " WHERE id = 20;\n",
                               &nStatus);
  ASSERT_EQ(nStatus, 0) << strDate;
  strDate.pop_back();
  const std::string strSqlDate = "'" + strDate + "'";
  const std::vector<FilterCase> cases = {
      {"integer, inclusive", "filter id 5 30", "id >= 5 AND id <= 30", "id", kById, kByIdDown,
       "12", "id >= 12"},
      {"integer, exclusive", "filter id 5 30 ()", "id > 5 AND id < 30", "id", kById, kByIdDown,
       "6", "id >= 6"},
      {"integer, lower excluded", "filter id 5 30 (]", "id > 5 AND id <= 30", "id", kById,
       kByIdDown, "", ""},
      {"integer, upper excluded", "filter id 5 30 [)", "id >= 5 AND id < 30", "id", kById,
       kByIdDown, "", ""},
      {"integer, open below", "filter id - 12", "id <= 12", "id", kById, kByIdDown, "3", "id >= 3"},
      {"integer, open above", "filter id 33 -", "id >= 33", "id", kById, kByIdDown, "", ""},
      {"integer, both open", "filter id - -", "", "id", kById, kByIdDown, "", ""},
      {"integer, equal bounds", "filter id 17 17", "id = 17", "id", kById, kByIdDown, "", ""},
      {"integer, crossing", "filter id 30 5", "1 = 0", "id", kById, kByIdDown, "", ""},
      {"text, inclusive", "filter name beta delta", "name >= 'beta' AND name <= 'delta'", "name",
       kByName, kByNameDown, "caf\xC3\xA9", "name >= 'caf\xC3\xA9'"},
      {"text, exclusive", "filter name beta delta ()", "name > 'beta' AND name < 'delta'", "name",
       kByName, kByNameDown, "", ""},
      {"text, open below", "filter name - beta", "name <= 'beta'", "name", kByName, kByNameDown,
       "", ""},
      {"text, one value the collation spells two ways", "filter name cafe cafe",
       "name = 'cafe'", "name", kByName, kByNameDown, "", ""},
      {"text, a quoted bound with a blank", "filter name \"a b\" \"\xC3\x89z\"",
       "name >= 'a b' AND name <= '\xC3\x89z'", "name", kByName, kByNameDown, "", ""},
      {"date, inclusive", "filter born 20210101 " + strDate,
       "born >= '2021-01-01' AND born <= " + strSqlDate, "born", kByBorn, kByBornDown, strDate,
       "born >= " + strSqlDate},
      {"date, open above, lower excluded", "filter born 20220101 - (]", "born > '2022-01-01'",
       "born", kByBorn, kByBornDown, "", ""},
      {"composed key, inclusive", "filter ab 2|1 5|3", "(a, b) >= (2, 1) AND (a, b) <= (5, 3)",
       "ab", kByAb, kByAbDown, "", ""},
      {"composed key, exclusive", "filter ab 2|1 5|3 ()", "(a, b) > (2, 1) AND (a, b) < (5, 3)",
       "ab", kByAb, kByAbDown, "", ""},
      {"composed key, crossing", "filter ab 5|3 2|1", "1 = 0", "ab", kByAb, kByAbDown, "", ""},
  };
  std::string strCommands, strExpected;
  for (const FilterCase& c : cases) {
    strCommands += "echo -- " + std::string(c.name) + "\n" + c.command + "\nall " + c.item +
                   "\nallback " + c.item + "\n";
    strExpected += "-- " + std::string(c.name) + "\nok\n" + Rows(c.where, c.orderUp) +
                   "out of range\n" + Rows(c.where, c.orderDown) + "out of range\n";
    if (c.seek.empty()) continue;
    // A search inside the filtered rows: the row found, then the next ones
    // under the filter.
    const std::string strWhere = c.where + " AND " + c.seekWhere;
    const std::string strFrom = Rows(strWhere, c.orderUp);
    ASSERT_GT(nLines(strFrom), 0) << c.name;
    strCommands += "seekexact " + c.item + " " + c.seek + "\n";
    const size_t nFirst = strFrom.find('\n') + 1;
    strExpected += strFrom.substr(0, nFirst) + "found\n" + strFrom.substr(nFirst) + "out of range\n";
    for (int i = 1; i < nLines(strFrom) + 1; ++i) strCommands += "next " + c.item + "\n";
  }
  const std::string strOut = Kqhost(strCommands, &nStatus);
  EXPECT_EQ(strOut, strExpected);
  EXPECT_EQ(nStatus, 0);
}

TEST_F(KqhostFilterTest, AConditionFilterGivesTheRowsOfItsCondition) {
  struct Case {
    std::string condition;
    std::string where;
  };
  const Case cases[] = {
      {"id > 3 AND name <> 'delta'", "id > 3 AND name <> 'delta'"},
      {"name LIKE 'b%' OR born IS NULL", "name LIKE 'b%' OR born IS NULL"},
      {"NOT (id >= 10 AND id <= 30) AND name IN ('beta', 'zeta')",
       "NOT (id >= 10 AND id <= 30) AND name IN ('beta', 'zeta')"},
  };
  std::string strCommands, strExpected;
  for (const Case& c : cases) {
    strCommands += "filterwhere name " + c.condition + "\nall name\nallback name\n";
    strExpected += "ok\n" + Rows(c.where, "name, id") + "out of range\n" +
                   Rows(c.where, "name DESC, id DESC") + "out of range\n";
  }
  // Bounds and a condition on one browse: the condition names no item, so
  // it goes on the browse read last.
  strCommands += "filter id 10 30\nfirst id\nfilterwhere - name = 'beta'\nall id\n";
  strExpected += "ok\n" + Rows("id = 10", "id") + "ok\n" + Rows("name = 'beta'", "id") +
                 "out of range\n";
  int nStatus = 0;
  EXPECT_EQ(Kqhost(strCommands, &nStatus), strExpected);
  EXPECT_EQ(nStatus, 0);
}

// A name of one character at the very start of the condition's text lies
// where the parser's mark of "not located" lies too; it is still written
// once, and the server reads the condition.
TEST_F(KqhostFilterTest, AConditionThatBeginsWithAOneCharacterColumnGivesItsRows) {
  const char* const apszConditions[] = {
      "a > 2",
      "a>2 AND b < 3",
      "b = 1 OR name = 'beta'",
      "a+b > 9",
      "a IN (1, 4) AND id > 5",
      "b < 2 AND a > 3",
  };
  std::string strCommands, strExpected;
  for (const char* pszCondition : apszConditions) {
    strCommands += std::string("filterwhere id ") + pszCondition + "\nall id\nallback id\n";
    strExpected += "ok\n" + Rows(pszCondition, "id") + "out of range\n" +
                   Rows(pszCondition, "id DESC") + "out of range\n";
  }
  int nStatus = 0;
  EXPECT_EQ(Kqhost(strCommands, &nStatus), strExpected);
  EXPECT_EQ(nStatus, 0);
}

TEST_F(KqhostFilterTest, AFilterChangedMidBrowseGoesOnFromTheRowAsRead) {
  struct Case {
    const char* name;
    std::string commands;
    std::string expected;
  };
  const Case cases[] = {
      {"changed: next goes on under the new filter",
       "filter id 1 40\nfirst id\nnext id\nnext id\nfilter id 10 20\nnext id\nnext id\n"
       "prev id\nprev id\n",
       "ok\n" + Rows("id <= 3", "id") + "ok\n" + Rows("id IN (10, 11)", "id") +
           Rows("id = 10", "id") + "out of range\n"},
      {"changed backwards", "filter id 1 40\nlast id\nprev id\nfilter id 10 20 ()\nprev id\n",
       "ok\n" + Rows("id >= 39", "id DESC") + "ok\n" + Rows("id = 19", "id")},
      {"off and on: the rows between come unfiltered",
       "filter id 10 20\nfirst id\nunfilter id\nprev id\nprev id\nrefilter id\nnext id\nnext id\n",
       "ok\n" + Rows("id = 10", "id") + "ok\n" + Rows("id IN (8, 9)", "id DESC") + "ok\n" +
           Rows("id IN (10, 11)", "id")},
      {"off at the last row: the browse goes on past it",
       "filter id 10 12\nlast id\nnext id\nunfilter id\nnext id\n",
       "ok\n" + Rows("id = 12", "id") + "out of range\nok\n" + Rows("id = 13", "id")},
      {"switching what is not there does nothing",
       "unfilter id\nrefilter name\nfirst id\nunfilter -\n",
       "ok\nok\n" + Rows("id = 1", "id") + "ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int nStatus = 0;
    EXPECT_EQ(Kqhost(c.commands, &nStatus), c.expected);
    EXPECT_EQ(nStatus, 0);
  }
}

TEST_F(KqhostFilterTest, AFilterGoesWithTheNextBrowseAndItsPositions) {
  int nStatus = 0;
  // After a filter kqhost's reads pass read flag 0x8000: a browse on
  // another item keeps the filter of the one before.
  EXPECT_EQ(Kqhost("filter id 10 20\nfirst id\nall name\n", &nStatus),
            "ok\n" + Rows("id = 10", "id") + Rows("id BETWEEN 10 AND 20", "name, id") +
                "out of range\n");
  EXPECT_EQ(nStatus, 0);
  // A position saved under a filter comes back with it, also after the
  // filter went off: the browse goes on filtered.
  EXPECT_EQ(Kqhost("filter id 10 20\nfirst id\nnext id\nsave id\nunfilter id\nlast id\n"
                   "return 1\nnext id\nlast id\n",
                   &nStatus),
            "ok\n" + Rows("id IN (10, 11)", "id") + "1\nok\n" + Rows("id = 40", "id") +
                Rows("id = 11", "id") + Rows("id = 12", "id") + Rows("id = 20", "id"));
  EXPECT_EQ(nStatus, 0);
}

TEST_F(KqhostFilterTest, BadFiltersAreTypedErrorsAndTheBrowseGoesOn) {
  int nStatus = 0;
  const std::string strOut = Kqhost(
      "filter nope 1 2\nfilter id abc 5\nfilterwhere id id > 3 AND name LIKE 'x\n"
      "filterwhere nope id > 3\nfilter id 40 1\nall id\nfilter\nfilter id 1\nfilter id 1 2 [[\n"
      "filter id 1 \"2\nunfilter\nfilter id 3 4\nall id\n",
      &nStatus);
  const std::vector<std::string> expected = {
      "error 6 6: The item nope does not exist in the data source.",
      // A text an integer cannot hold: the conversion's error, never a
      // filter that lets every row through.
      "error 53 .*",
      // A condition outside the parser's subset: refused, nothing sent.
      "error 33 33: The filter is invalid \\(error 33\\)\\.",
      "error 6 6: The item nope does not exist in the data source.",
      // Bounds that cross: no row.
      "ok",
      "out of range",
      "error 0 0: usage: filter ITEM MIN MAX \\[EDGES\\]",
      "error 0 0: usage: filter ITEM MIN MAX \\[EDGES\\]",
      "error 0 0: usage: filter ITEM MIN MAX \\[EDGES\\]",
      "error 0 0: usage: filter ITEM MIN MAX \\[EDGES\\]",
      "error 0 0: usage: unfilter ITEM",
      "ok",
  };
  std::string strPattern;
  for (const std::string& str : expected) strPattern += str + "\n";
  const std::string strRows = Rows("id IN (3, 4)", "id") + "out of range\n";
  ASSERT_GT(strOut.size(), strRows.size()) << strOut;
  EXPECT_TRUE(std::regex_match(strOut.substr(0, strOut.size() - strRows.size()),
                               std::regex(strPattern)))
      << strOut;
  EXPECT_EQ(strOut.substr(strOut.size() - strRows.size()), strRows);
  EXPECT_NE(nStatus, 0);
}


// A date item's bound its holder keeps as given but that is no date of the
// language (which writes dates as their digits): the filter call itself
// fails with the error every read would give, the filter in force stays,
// and the browse goes on under it, as the client's rows for that filter.
TEST_F(KqhostFilterTest, ABoundADateItemCannotTakeIsRefusedAndTheFilterInForceStays) {
  const std::string kNoDate = "error 43 43: The text is not a valid date or time.\n";
  const struct {
    const char* name;
    const char* command;
  } cases[] = {
      {"lower bound with dashes", "filter born 2020-01-01 20250101"},
      {"upper bound with dashes", "filter born 20200101 2025-01-01"},
      {"both bounds with dashes", "filter born 2020-01-01 2025-01-01"},
      {"letters", "filter born abc -"},
      {"a month past the year", "filter born - 20201301"},
  };
  // In force before each refused one: the rows of 2021, by the date.
  const std::string strRows = Rows("born >= '2021-01-01' AND born <= '2021-12-31'", "born, id");
  ASSERT_GE(nLines(strRows), 2) << strRows;
  const size_t nFirstEnd = strRows.find('\n') + 1;
  const std::string strFirst = strRows.substr(0, nFirstEnd);
  const std::string strSecond =
      strRows.substr(nFirstEnd, strRows.find('\n', nFirstEnd) + 1 - nFirstEnd);
  // The browse stands on the first row of the filter in force; after the
  // refusal it goes on from there, under that filter.
  const std::string strExpected = "ok\n" + strFirst + kNoDate + strSecond + strFirst + strRows +
                                  "out of range\n" + std::to_string(nLines(strRows)) + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int nStatus = 0;
    const std::string strOut =
        Kqhost("filter born 20210101 20211231\nfirst born\n" + std::string(c.command) +
                   "\nnext born\nprev born\nall born\ncount\n",
               &nStatus);
    EXPECT_EQ(strOut, strExpected);
  }
}

// A composed key whose later part may be NULL: MariaDB sorts that NULL
// first among the rows of an equal first part, so (3, NULL) lies between
// (1, 'c') and (3, 'b') in the browse's own order and passes the filter,
// as (2, NULL) does. The client's condition spells the order out.
TEST_F(KqhostFilterTest, AComposedKeyFilterKeepsRowsWhoseLaterPartIsNullInsideTheRange) {
  const std::string strTable =
      MakeTable("nk", "id INT PRIMARY KEY, a INT, b VARCHAR(5), KEY kab (a, b)",
                "(41,1,NULL),(42,1,'c'),(21,2,NULL),(26,2,'c'),(39,3,NULL),(3,3,''),"
                "(8,3,'a '),(9,3,'c'),(40,4,NULL)");
  const std::string kAbove1c = "(a > 1 OR a = 1 AND b >= 'c')";
  const struct {
    const char* name;
    std::string command;
    std::string where;
  } cases[] = {
      {"inclusive", "filter kab \"1|c\" \"3|b\"",
       kAbove1c + " AND (a < 3 OR a = 3 AND (b IS NULL OR b <= 'b'))"},
      {"exclusive", "filter kab \"1|c\" \"3|b\" ()",
       "(a > 1 OR a = 1 AND b > 'c') AND (a < 3 OR a = 3 AND (b IS NULL OR b < 'b'))"},
      {"open below", "filter kab - \"3|a\"", "a < 3 OR a = 3 AND (b IS NULL OR b <= 'a')"},
  };
  std::string strCommands, strExpected;
  for (const auto& c : cases) {
    const std::string strRows =
        Select("SELECT * FROM " + strTable + " WHERE " + c.where + " ORDER BY a, b, id");
    strCommands += "echo -- " + std::string(c.name) + "\n" + c.command + "\nall kab\ncount\n";
    strExpected += "-- " + std::string(c.name) + "\nok\n" + strRows + "out of range\n" +
                   std::to_string(nLines(strRows)) + "\n";
  }
  int nStatus = 0;
  const std::string strOut = kq230::test_support::RunKqhostBrowse(
      {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, s_strDir},
      "open " + strTable + "\n" + strCommands, "--extended 'KQ Cache Size=3'", &nStatus);
  EXPECT_EQ(strOut, strExpected);
  EXPECT_EQ(nStatus, 0);
  DropTable(strTable);
}

// A text literal holds characters outside code page 1252 (and outside the
// 16-bit plane): compared with the column straight, through an IN list,
// written first, or with an expression of the column, it selects the rows
// that hold it, never rows that hold "?"s where its characters were.
TEST_F(KqhostFilterTest, ATextLiteralOutsideTheCodePageSelectsTheRowsThatHoldIt) {
  const std::string kSmile = "\xF0\x9F\x98\x80", kOmega = "\xCE\xA9\xC5\x82\xE4\xB8\xAD";
  const std::string strTable = MakeTable(
      "chars", "id INT PRIMARY KEY, s VARCHAR(10) COLLATE utf8mb4_bin, KEY(s)",
      "(1,'" + kSmile + "a'),(2,'b'),(3,'" + kSmile + "'),(4,'?a'),(5,'" + kOmega +
          "'),(6,'\?\?\?'),(7,NULL)");
  struct Case {
    std::string condition;  // kqhost's
    std::string where;      // the client's
  };
  const std::string strOmegaIn = "s IN ('" + kOmega + "')";
  const Case cases[] = {
      {strOmegaIn, strOmegaIn},
      {"s IN ('" + kSmile + "a', 'b')", "s IN ('" + kSmile + "a', 'b')"},
      {"s IN ('" + kSmile + "a')", "s IN ('" + kSmile + "a')"},
      {"s NOT IN ('" + kOmega + "', '" + kSmile + "')", "s NOT IN ('" + kOmega + "', '" + kSmile + "')"},
      {"'" + kOmega + "' = s", "'" + kOmega + "' = s"},
      {"CONCAT(s, 'x') = '" + kOmega + "x'", "CONCAT(s, 'x') = '" + kOmega + "x'"},
      // "||" concatenates in the condition's language.
      {"s || 'x' = '" + kOmega + "x'", "CONCAT(s, 'x') = '" + kOmega + "x'"},
      {"s IN (SELECT s FROM " + strTable + " WHERE " + strOmegaIn + ")",
       "s IN (SELECT s FROM " + strTable + " WHERE " + strOmegaIn + ")"},
      {"s = '" + kOmega + "' OR s < '" + kSmile + "'", "s = '" + kOmega + "' OR s < '" + kSmile + "'"},
  };
  std::string strCommands = "open " + strTable + "\n", strExpected;
  for (const Case& c : cases) {
    strCommands += "echo -- " + c.condition + "\nfilterwhere s " + c.condition + "\nall s\n";
    strExpected += "-- " + c.condition + "\nok\n" +
                   Select("SELECT * FROM " + strTable + " WHERE " + c.where + " ORDER BY s, id") +
                   "out of range\n";
  }
  // A program's query, in its WHERE and in its HAVING.
  const std::string apszQueries[] = {
      "SELECT id, s FROM " + strTable + " WHERE s IN ('" + kOmega + "', 'b') ORDER BY id",
      "SELECT s, COUNT(*) AS c FROM " + strTable + " GROUP BY s HAVING " + strOmegaIn +
          " ORDER BY s",
  };
  for (const std::string& strQuery : apszQueries) {
    strCommands += "query " + strQuery + "\n";
    strExpected += Select(strQuery);
  }
  int nStatus = 0;
  EXPECT_EQ(Kqhost(strCommands, &nStatus), strExpected);
  EXPECT_EQ(nStatus, 0);
  DropTable(strTable);
}

// An item of 8-bit text (a latin1 column) compared with a character its
// code page lacks: the server's refusal, a typed error, never the rows that
// hold a "?"; a character the code page holds still finds its row.
TEST_F(KqhostFilterTest, ACharacterAnEightBitColumnCannotHoldIsRefusedNeverReadAsAQuestionMark) {
  const std::string strTable =
      MakeTable("latin", "id INT PRIMARY KEY, p VARCHAR(10) CHARACTER SET latin1, KEY(p)",
                "(1,'?'),(2,'\xC3\xA9'),(3,NULL)");
  int nStatus = 0;
  const std::string strOut =
      Kqhost("open " + strTable + "\nfilterwhere p p = '\xCE\xA9'\nall p\n"
             "filterwhere p p = '\xC3\xA9'\nall p\n",
             &nStatus);
  const std::string strFound = Select("SELECT * FROM " + strTable + " WHERE id = 2");
  EXPECT_TRUE(std::regex_match(strOut, std::regex("ok\nerror 22 1267: [^\n]*\nok\n" + strFound +
                                                  "out of range\n")))
      << strOut;
  EXPECT_NE(nStatus, 0);
  DropTable(strTable);
}

// For one pattern (with or without its own ESCAPE character) LIKE and NOT
// LIKE split the rows that hold a value between them, and do it alike
// whether the session reads a backslash in a literal as an escape or not.
TEST_F(KqhostFilterTest, LikeAndNotLikeSplitTheRowsInBothBackslashModes) {
  const std::vector<std::string> aValues = {
      "a\\b", "a%",  "a\\", "a",  "a_",  "ab",  "a\\%x", "a'b", "A\\B", "a!",           "a!b",
      "!",    "!!",  "\\\\", "%", "_",   "a\\\\", "a!%", "a$",  "C:\\temp\\a.txt", "C:temp",
      "D:\\x"};
  std::string strRows;
  int nId = 0;
  for (const std::string& str : aValues) {
    std::string strHex;
    for (unsigned char c : str) {
      static const char kHex[] = "0123456789ABCDEF";
      strHex += kHex[c >> 4];
      strHex += kHex[c & 15];
    }
    strRows += "(" + std::to_string(++nId) + ",CONVERT(X'" + strHex + "' USING utf8mb4)),";
  }
  strRows += "(" + std::to_string(++nId) + ",NULL)";
  const std::string strTable = MakeTable("like", "id INT PRIMARY KEY, p VARCHAR(40), KEY(p)", strRows);
  // Patterns as the condition's language writes them: a backslash is an
  // ordinary character of the literal, the escape character of the pattern
  // when no ESCAPE clause names another.
  const std::vector<std::string> aPatterns = {
      "'C:\\temp%'",  "'a\\b'",          "'a\\%'",        "'a\\_'",
      "'a\\\\%'",      "'\\%'",           "'%\\'",         "'a!%'",
      "'a!b'",        "'a''b'",          "'_'",           "'a$!%' ESCAPE '$'",
      "'a$%' ESCAPE '$'", "'a$$' ESCAPE '$'", "'a!!%' ESCAPE '!'", "'a!b' ESCAPE '!'",
      "'!%' ESCAPE '!'",  "'a\\b' ESCAPE '!'",
  };
  std::string strCommands;
  for (const std::string& strPattern : aPatterns) {
    strCommands += "filterwhere p p LIKE " + strPattern + "\nall p\nfilterwhere p p NOT LIKE " +
                   strPattern + "\nall p\n";
  }
  // The ids of each browse, in the order of the commands.
  auto browses = [](const std::string& strOut) {
    std::vector<std::vector<int>> result;
    std::vector<int>* pCurrent = nullptr;
    size_t nAt = 0;
    while (nAt < strOut.size()) {
      const size_t nEnd = strOut.find('\n', nAt);
      const std::string strLine = strOut.substr(nAt, nEnd - nAt);
      nAt = nEnd == std::string::npos ? strOut.size() : nEnd + 1;
      if (strLine == "ok") {
        result.emplace_back();
        pCurrent = &result.back();
      } else if (strLine == "out of range") {
        pCurrent = nullptr;
      } else if (pCurrent != nullptr) {
        pCurrent->push_back(std::atoi(strLine.c_str()));
      } else {
        result.push_back({-1});  // anything else: an error
      }
    }
    return result;
  };
  std::vector<int> aAll;
  for (int i = 1; i <= static_cast<int>(aValues.size()); ++i) aAll.push_back(i);
  std::vector<std::vector<int>> aDefault;
  for (const std::string strMode : {"", "NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(strMode.empty() ? "the server's sql_mode" : strMode);
    const std::string strSet =
        strMode.empty() ? ""
                        : "query SET SESSION sql_mode=CONCAT(@@sql_mode, '," + strMode + "')\n";
    int nStatus = 0;
    const std::string strOut =
        Kqhost(strSet + "open " + strTable + "\n" + strCommands, &nStatus);
    EXPECT_EQ(nStatus, 0) << strOut;
    std::vector<std::vector<int>> aBrowses = browses(strOut);
    if (!strMode.empty()) {
      ASSERT_FALSE(aBrowses.empty()) << strOut;
      aBrowses.erase(aBrowses.begin());  // the SET's "ok"
    }
    ASSERT_EQ(aBrowses.size(), 2 * aPatterns.size()) << strOut;
    for (size_t i = 0; i < aPatterns.size(); ++i) {
      SCOPED_TRACE(aPatterns[i]);
      std::vector<int> aBoth = aBrowses[2 * i];
      aBoth.insert(aBoth.end(), aBrowses[2 * i + 1].begin(), aBrowses[2 * i + 1].end());
      std::sort(aBoth.begin(), aBoth.end());
      EXPECT_EQ(aBoth, aAll) << "LIKE " << testing::PrintToString(aBrowses[2 * i])
                             << ", NOT LIKE " << testing::PrintToString(aBrowses[2 * i + 1]);
    }
    if (strMode.empty()) aDefault = aBrowses;
    else EXPECT_EQ(aBrowses, aDefault);
  }
  DropTable(strTable);
}

// A text literal written before LIKE or NOT LIKE is matched against the
// patterns the column holds: the client's rows, in a filter's condition and
// in a program's query.
TEST_F(KqhostFilterTest, ALiteralMatchedAgainstTheColumnsPatternsGivesTheClientsRows) {
  const std::string strTable =
      MakeTable("patterns", "id INT PRIMARY KEY, p VARCHAR(20), KEY(p)",
                "(1,'a%'),(2,'b%'),(3,'%c'),(4,'a!b'),(5,'a_c'),(6,'a!%'),(7,NULL)");
  const char* const apszConditions[] = {
      "'abc' LIKE p", "'abc' NOT LIKE p", "'a!b' LIKE p", "'a!b' NOT LIKE p",
      "'a!b' LIKE p AND p LIKE 'a!%'",
  };
  std::string strCommands = "open " + strTable + "\n", strExpected;
  for (const char* pszCondition : apszConditions) {
    strCommands += std::string("filterwhere p ") + pszCondition + "\nall p\n";
    strExpected += "ok\n" +
                   Select("SELECT * FROM " + strTable + " WHERE " + pszCondition + " ORDER BY p, id") +
                   "out of range\n";
  }
  const std::string strQuery =
      "SELECT id FROM " + strTable + " WHERE 'abc' NOT LIKE p ORDER BY id";
  strCommands += "query " + strQuery + "\n";
  strExpected += Select(strQuery);
  int nStatus = 0;
  EXPECT_EQ(Kqhost(strCommands, &nStatus), strExpected);
  EXPECT_EQ(nStatus, 0);
  DropTable(strTable);
}

// Browses whose order does not tell rows apart (a table without a unique
// key; a DOUBLE item): rebuilt from the row as read, they run from their
// start to that row. Each case starts on both tables as they are made here;
// a step "sql ..." is the client's, between two commands of one kqhost.
class KqhostUnorderedBrowseTest : public KqhostFilterTest {
 protected:
  struct Step {
    std::string command;
    std::string answer;
  };

  void SetUp() override {
    KqhostFilterTest::SetUp();
    m_strNoKey = s_strTable + "_nokey";
    m_strDouble = s_strTable + "_dbl";
    int nStatus = 0;
    const std::string strOut = Client(strMakeTables(), &nStatus);
    ASSERT_EQ(nStatus, 0) << strOut;
  }
  void TearDown() override {
    int nStatus = 0;
    Client("DROP TABLE IF EXISTS " + m_strNoKey + ", " + m_strDouble + ";\n", &nStatus);
  }

  std::string strMakeTables() const {
    return "CREATE OR REPLACE TABLE " + m_strNoKey +
           " (i INT, s VARCHAR(5), KEY (i));\nINSERT INTO " + m_strNoKey +
           " VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e'),(5,'f');\n"
           "CREATE OR REPLACE TABLE " + m_strDouble +
           " (id INT PRIMARY KEY, g DOUBLE, KEY (g));\nINSERT INTO " + m_strDouble +
           " VALUES (1,-2.5),(2,0),(3,0.1),(4,0.3),(5,1),(6,1e10);\n";
  }
  // The client's rows of each table (as made: read before any step).
  std::string NoKey(const std::string& strWhere) const {
    return Select("SELECT * FROM " + m_strNoKey + " WHERE " + strWhere + " ORDER BY i, s");
  }
  std::string Double(const std::string& strWhere) const {
    return Select("SELECT * FROM " + m_strDouble + " WHERE " + strWhere + " ORDER BY g");
  }

  // The steps on a kqhost that opened strTable, the tables made anew first.
  void RunSteps(const std::string& strTable, const std::vector<Step>& steps) {
    int nStatus = 0;
    std::string strOut = Client(strMakeTables(), &nStatus);
    ASSERT_EQ(nStatus, 0) << strOut;
    KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, "KQ Cache Size=3", s_strDir + "/kqhost.err");
    ASSERT_TRUE(host.bStarted());
    ASSERT_EQ(host.Run("open " + strTable), "");
    for (const Step& st : steps) {
      if (st.command.rfind("sql ", 0) == 0) {
        strOut = Client(st.command.substr(4) + ";\n", &nStatus);
        ASSERT_EQ(nStatus, 0) << strOut;
        continue;
      }
      EXPECT_EQ(host.Run(st.command), st.answer) << st.command;
    }
    EXPECT_EQ(host.nFinish(), 0) << host.Log();
  }

  std::string m_strNoKey;
  std::string m_strDouble;
};

// When the row is no longer among the browse's rows (a filter it does not
// pass; deleted by another client while no cache held it), the browse
// starts again from its first row: the next read gives its first row, a
// read back is out of range.
TEST_F(KqhostUnorderedBrowseTest, RebuiltWithoutItsRowItStartsAgainFromItsFirstRow) {
  struct Case {
    const char* name;
    const std::string* table;
    std::vector<Step> steps;
  };
  const std::string kOk = "ok\n", kOut = "out of range\n";
  const std::vector<Case> cases = {
      {"filter changed, next: the first row that passes",
       &m_strNoKey,
       {{"first i", NoKey("s = 'a'")}, {"next i", NoKey("s = 'b'")}, {"next i", NoKey("s = 'c'")},
        {"next i", NoKey("s = 'd'")}, {"filter i 1 3", kOk}, {"next i", NoKey("s = 'a'")},
        {"next i", NoKey("s = 'b'")}, {"next i", NoKey("s = 'c'")}, {"next i", kOut}}},
      {"filter changed, prev: nothing before the first row",
       &m_strNoKey,
       {{"first i", NoKey("s = 'a'")}, {"next i", NoKey("s = 'b'")}, {"filter i 3 5", kOk},
        {"prev i", kOut}, {"next i", NoKey("s = 'c'")}}},
      {"filter changed on a DOUBLE item, next",
       &m_strDouble,
       {{"first g", Double("id = 1")}, {"next g", Double("id = 2")}, {"next g", Double("id = 3")},
        {"next g", Double("id = 4")}, {"filter g -3 0.2", kOk}, {"next g", Double("id = 1")},
        {"next g", Double("id = 2")}}},
      {"filter changed on a DOUBLE item, prev",
       &m_strDouble,
       {{"first g", Double("id = 1")}, {"next g", Double("id = 2")}, {"next g", Double("id = 3")},
        {"filter g 0.3 10000000000", kOk}, {"prev g", kOut}, {"next g", Double("id = 4")}}},
      {"filter changed on a browse from its end: next gives the item's first row",
       &m_strNoKey,
       {{"last i", NoKey("s = 'f'")}, {"prev i", NoKey("s = 'e'")}, {"prev i", NoKey("s = 'd'")},
        {"filter i 1 2", kOk}, {"next i", NoKey("s = 'a'")}, {"next i", NoKey("s = 'b'")}}},
      {"filter changed on a browse from its end: prev is out of range",
       &m_strNoKey,
       {{"last i", NoKey("s = 'f'")}, {"prev i", NoKey("s = 'e'")}, {"filter i 1 2", kOk},
        {"prev i", kOut}}},
      {"row deleted by another client, next",
       &m_strNoKey,
       {{"first i", NoKey("s = 'a'")}, {"next i", NoKey("s = 'b'")}, {"freecache", kOk},
        {"sql DELETE FROM " + m_strNoKey + " WHERE s = 'b'", ""}, {"next i", NoKey("s = 'a'")},
        {"next i", NoKey("s = 'c'")}}},
      {"row deleted by another client, prev",
       &m_strNoKey,
       {{"first i", NoKey("s = 'a'")}, {"next i", NoKey("s = 'b'")}, {"next i", NoKey("s = 'c'")},
        {"freecache", kOk}, {"sql DELETE FROM " + m_strNoKey + " WHERE s = 'c'", ""},
        {"prev i", kOut}}},
      {"row of a DOUBLE item deleted by another client, next",
       &m_strDouble,
       {{"first g", Double("id = 1")}, {"next g", Double("id = 2")}, {"next g", Double("id = 3")},
        {"freecache", kOk}, {"sql DELETE FROM " + m_strDouble + " WHERE id = 3", ""},
        {"next g", Double("id = 1")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSteps(*c.table, c.steps);
  }
}

// A saved position whose row no cache holds any longer is read again from
// the browse's start: the return gives that row, and the browse goes on
// from it.
TEST_F(KqhostUnorderedBrowseTest, ASavedPositionComesBackToItsRowAfterTheCacheWasFreed) {
  struct Case {
    const char* name;
    const std::string* table;
    std::vector<Step> steps;
  };
  const std::string kOk = "ok\n", kSaved = "1\n";
  const std::vector<Case> cases = {
      {"forwards",
       &m_strNoKey,
       {{"first i", NoKey("s = 'a'")}, {"next i", NoKey("s = 'b'")}, {"save i", kSaved},
        {"next i", NoKey("s = 'c'")}, {"freecache", kOk}, {"return 1", NoKey("s = 'b'")},
        {"next i", NoKey("s = 'c'")}}},
      {"on the first row",
       &m_strNoKey,
       {{"first i", NoKey("s = 'a'")}, {"save i", kSaved}, {"next i", NoKey("s = 'b'")},
        {"freecache", kOk}, {"return 1", NoKey("s = 'a'")}, {"next i", NoKey("s = 'b'")}}},
      {"among rows of one value",
       &m_strNoKey,
       {{"last i", NoKey("s = 'f'")}, {"prev i", NoKey("s = 'e'")}, {"save i", kSaved},
        {"first i", NoKey("s = 'a'")}, {"freecache", kOk}, {"return 1", NoKey("s = 'e'")},
        {"prev i", NoKey("s = 'd'")}}},
      {"on a browse from its end",
       &m_strNoKey,
       {{"last i", NoKey("s = 'f'")}, {"prev i", NoKey("s = 'e'")}, {"prev i", NoKey("s = 'd'")},
        {"save i", kSaved}, {"prev i", NoKey("s = 'c'")}, {"freecache", kOk},
        {"return 1", NoKey("s = 'd'")}, {"prev i", NoKey("s = 'c'")}}},
      {"a DOUBLE item",
       &m_strDouble,
       {{"first g", Double("id = 1")}, {"next g", Double("id = 2")}, {"next g", Double("id = 3")},
        {"save g", kSaved}, {"next g", Double("id = 4")}, {"freecache", kOk},
        {"return 1", Double("id = 3")}, {"next g", Double("id = 4")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSteps(*c.table, c.steps);
  }
}

}  // namespace
