// Generic (prefix) searches read on both ways: the built kqhost, run through
// the i386 runner against tables of the fixture's server, seeks a prefix and
// then reads forward to the end, and seeks it again and reads back to the
// start. The rows must be the mariadb client's rows of ORDER BY v, id, from
// the first row that begins with the prefix, each exactly once, under
// collations that pad with blanks and collations that do not, with texts
// that hold a TAB, a line feed or a character 0 after the prefix, trailing
// blanks, NULLs, and LIKE's own characters in the prefix. Rows are told by
// their ids: a text item of the server ends at a character 0, which the
// client prints. The record cache holds 3 rows, so every read crosses
// window edges.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/server_env.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kq230::test_support::MariadbServer;
using kq230::test_support::Quoted;
using kq230::test_support::RunClient;

// The column's character set and collation, one table each.
struct Collation {
  const char* charset;
  const char* collation;
  // Whether the table holds the texts with a character below the blank.
  // MariaDB's index range of "LIKE 'p%'" under a PAD SPACE binary
  // collation begins at p followed by blanks: it misses "p\t" and "p\0"
  // (the client's own SELECT misses them too), whatever the driver sends.
  bool bBelowBlank;
};
constexpr Collation kCollations[] = {
    {"utf8mb4", "utf8mb4_general_ci", true},        // PAD SPACE, the server's default
    {"utf8mb4", "utf8mb4_general_nopad_ci", true},  // NO PAD
    {"utf8mb4", "utf8mb4_bin", false},              // binary order, PAD SPACE
    {"utf8mb4", "utf8mb4_nopad_bin", true},         // binary order, NO PAD
    {"latin1", "latin1_swedish_ci", true},          // an 8-bit text, PAD SPACE
};

// The texts of the rows (ids from 1, in this order); a null pointer is
// NULL. Below-blank characters after a prefix sort before the prefix under
// PAD SPACE; "a", "A" and "a  " equal "a " there.
const std::vector<std::pair<const char*, size_t>> kValues = {
    {nullptr, 0},     {"", 0},         {"w", 1},        {"x", 1},       {"X", 1},
    {"x ", 2},        {"x\ty", 3},     {"x\nz", 3},     {"x\0q", 3},    {"xa", 2},
    {"x a", 3},       {"x \t", 3},     {"x\t", 2},      {"y", 1},       {"a", 1},
    {"a ", 2},        {"A", 1},        {"a b", 3},      {"a \t", 3},    {"a  ", 3},
    {"a\t", 2},       {"_", 1},        {"b", 1},        {"%", 1},       {"a%b", 3},
    {"a_b", 3},       {"ab", 2},       {"a\\b", 3},     {"a\\", 2},     {nullptr, 0},
    {"\t", 1},        {" ", 1},        {"x\0", 2},      {"xb ", 3},
};

bool bHasBelowBlank(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) < 0x20) return true;
  return false;
}

// Hexadecimal of the bytes, for a literal the client cannot misread.
std::string Hex(const char* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string str;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    str += kDigits[c >> 4];
    str += kDigits[c & 15];
  }
  return str;
}

class KqhostGenericSeekTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_strTable = "kqhost_gseek_" + std::to_string(getpid()) + "_";
    s_bReady = kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &s_server, &s_strWhy);
    if (!s_bReady) return;
    char szDir[] = "/tmp/kqhost_gseek.XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
      s_bReady = false;
      s_strWhy = "no temporary directory";
      return;
    }
    s_strDir = szDir;
    std::string strSql;
    for (size_t t = 0; t < std::size(kCollations); ++t) {
      const Collation& c = kCollations[t];
      const std::string strTable = Table(t);
      strSql += "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
                " (id INT PRIMARY KEY, v VARCHAR(12) CHARACTER SET " + c.charset + " COLLATE " +
                c.collation + " NULL, KEY v_k (v)) ENGINE=InnoDB;\nINSERT INTO " + strTable +
                " VALUES ";
      bool bFirst = true;
      for (size_t i = 0; i < kValues.size(); ++i) {
        const auto& [p, n] = kValues[i];
        if (p != nullptr && !c.bBelowBlank && bHasBelowBlank(p, n)) continue;
        if (!bFirst) strSql += ",";
        bFirst = false;
        strSql += "(" + std::to_string(i + 1) + ",";
        if (p == nullptr)
          strSql += "NULL";
        else if (n == 0)
          strSql += "''";
        else
          strSql += std::string("_") + c.charset + " X'" + Hex(p, n) + "'";
        strSql += ")";
      }
      strSql += ";\n";
    }
    int nStatus = 0;
    const std::string strOut = Client(strSql, &nStatus);
    if (nStatus != 0) {
      s_bReady = false;
      s_strWhy = "the tables could not be made: " + strOut;
    }
  }

  static void TearDownTestSuite() {
    if (s_bReady) {
      std::string strSql;
      for (size_t t = 0; t < std::size(kCollations); ++t)
        strSql += "DROP TABLE IF EXISTS " + Table(t) + ";\n";
      int nStatus = 0;
      Client(strSql, &nStatus);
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

  void SetUp() override { ASSERT_TRUE(s_bReady) << "no server: " << s_strWhy; }

  static std::string Table(size_t t) { return s_strTable + std::to_string(t); }

  static std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(s_server.socket, s_server.database, s_strDir, strSql, pnStatus);
  }

  // The client's lines for the SELECT.
  static std::vector<std::string> Lines(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    std::vector<std::string> aLines;
    std::istringstream in(strOut);
    for (std::string str; std::getline(in, str);) aLines.push_back(str);
    return aLines;
  }

  // kqhost's lines for the commands on table t, each row cut to its id.
  static std::string Kqhost(size_t t, const std::string& strCommands, int* pnStatus) {
    const std::string strOut = kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, s_strDir},
        "open " + Table(t) + "\n" + strCommands, "--extended 'KQ Cache Size=3'", pnStatus);
    std::string strIds;
    std::istringstream in(strOut);
    for (std::string str; std::getline(in, str);) strIds += Id(str) + "\n";
    return strIds;
  }

  // A row's id (what stands before its first TAB); another line whole.
  static std::string Id(const std::string& strLine) {
    return strLine.substr(0, strLine.find('\t'));
  }

  static bool s_bReady;
  static std::string s_strWhy;
  static MariadbServer s_server;
  static std::string s_strDir;
  static std::string s_strTable;
};

bool KqhostGenericSeekTest::s_bReady = false;
std::string KqhostGenericSeekTest::s_strWhy;
MariadbServer KqhostGenericSeekTest::s_server;
std::string KqhostGenericSeekTest::s_strDir;
std::string KqhostGenericSeekTest::s_strTable;

TEST_F(KqhostGenericSeekTest, ReadsEveryRowOnceInTheClientsOrderBothWaysFromTheRowFound) {
  // Prefixes as kqhost reads them (the rest of the line, trailing blanks
  // and TABs kept), with the same prefix as the LIKE pattern of a text
  // that begins with it.
  struct Prefix {
    const char* name;
    std::string value;
    std::string pattern;
  };
  const Prefix kPrefixes[] = {
      {"a letter", "x", "x%"},
      {"a capital", "X", "X%"},
      {"ending in a blank", "x ", "x %"},
      {"ending in a blank, equal to shorter texts", "a ", "a %"},
      {"ending in two blanks", "a  ", "a  %"},
      {"ending in a TAB", "x\t", "x\t%"},
      {"with a percent sign", "a%", "a\\%%"},
      {"with an underscore", "a_", "a\\_%"},
      {"with a backslash", "a\\", "a\\\\%"},
      {"one letter before blanks and TABs", "a", "a%"},
  };
  for (size_t t = 0; t < std::size(kCollations); ++t) {
    // Every row in the client's order; per prefix, the first row in it
    // that begins with the prefix (or equals it, as the collation
    // compares), where the seek stands.
    const std::string strSelect = "SELECT * FROM " + Table(t);
    const std::vector<std::string> aAll = Lines(strSelect + " ORDER BY v, id");
    ASSERT_GT(aAll.size(), 20u);
    for (const Prefix& p : kPrefixes) {
      if (!kCollations[t].bBelowBlank && bHasBelowBlank(p.value.data(), p.value.size())) continue;
      SCOPED_TRACE(std::string(kCollations[t].collation) + ", prefix " + p.name);
      const std::string strIntroducer = std::string("_") + kCollations[t].charset + " X'";
      const std::string strLiteral = strIntroducer + Hex(p.value.data(), p.value.size()) + "'";
      const std::string strPattern = strIntroducer + Hex(p.pattern.data(), p.pattern.size()) + "'";
      const std::vector<std::string> aFirst =
          Lines("SELECT id FROM " + Table(t) + " WHERE v = " + strLiteral + " OR v LIKE " +
                strPattern + " ORDER BY v, id LIMIT 1");
      ASSERT_EQ(aFirst.size(), 1u) << "no row begins with the prefix";
      size_t nFound = 0;
      while (nFound < aAll.size() && Id(aAll[nFound]) != aFirst[0]) ++nFound;
      ASSERT_LT(nFound, aAll.size());

      // Forward: the row found, then each row after it, then the end;
      // backward likewise to the start.
      std::string strCommands = "seek v " + p.value + "\n";
      std::string strExpected = Id(aAll[nFound]) + "\nfound\n";
      for (size_t i = nFound + 1; i < aAll.size(); ++i) {
        strCommands += "next v\n";
        strExpected += Id(aAll[i]) + "\n";
      }
      strCommands += "next v\nseek v " + p.value + "\n";
      strExpected += "out of range\n" + Id(aAll[nFound]) + "\nfound\n";
      for (size_t i = nFound; i-- > 0;) {
        strCommands += "prev v\n";
        strExpected += Id(aAll[i]) + "\n";
      }
      strCommands += "prev v\n";
      strExpected += "out of range\n";
      int nStatus = 0;
      EXPECT_EQ(Kqhost(t, strCommands, &nStatus), strExpected);
      EXPECT_EQ(nStatus, 0);
    }
  }
}

}  // namespace
