// Browses over key texts the record holds cut, through the built kqhost
// against tables of the fixture's server: a text item ends at its first
// NUL, so that several rows read one key; and over keys of characters
// beyond U+FFFF, which a VARCHAR(n) holds whole (two UTF-16 units each)
// though their rows share their first units. A position
// saved on such a row (or on the row its cut text names) comes back to
// that very row, from the rows the browse holds or rebuilt from the server
// once the cache is freed, and the reads after it go on both ways in the
// mariadb client's ORDER BY; so do a browse rebuilt from its row as read
// and a browse whose windows end on such rows. Each browse is run with the
// record cache's default size and with windows of two rows.
#include <gtest/gtest.h>
#include <unistd.h>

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

// U+1F600 and U+1F601 in UTF-8: two UTF-16 units each.
#define KQ_SMILE "\xF0\x9F\x98\x80"
#define KQ_GRIN "\xF0\x9F\x98\x81"

// The two tables, made once per program (their names end with its pid).
//   nul: k holds a NUL in three rows that read "a", beside the row "a".
//     by k (PAD SPACE: "a" pads with spaces, after "a\0..."):
//       n = 7 ('0') | 3, 1, 4 ('a\0b', 'a\0c', 'a\0d') | 5 ('a') | 2, 6
//     by n: 1 'a\0c' | 2 'b' | 3 'a\0b' | 4 'a\0d' | 5 'a' | 6 | 7
//   cut: u VARCHAR(3) of 4-byte characters, read whole: the five rows of
//     more than one begin as the one of one (id 2); by u (bytes):
//       id = 1 'x' | 6 'z' | 2 S | 5 SS | 3 SSS | 7 SSG | 4 SG | 8 SGx
struct CutTable {
  const char* name;  // the table name's start
  const char* columns;
  const char* rows;
  // The column that tells the rows apart in kqhost's print (from 0), the
  // key text printed cut.
  int nIdColumn;
  const char* idColumn;
};

const CutTable kNulTable = {
    "kqcutpos_nul_",
    "k VARCHAR(10) NOT NULL PRIMARY KEY, n INT NOT NULL, KEY n_k (n)",
    "('0',7),(CONCAT('a',CHAR(0),'b'),3),(CONCAT('a',CHAR(0),'c'),1),"
    "(CONCAT('a',CHAR(0),'d'),4),('a',5),('b',2),('c',6)",
    1, "n"};
const CutTable kCutTable = {
    "kqcutpos_cut_", "id INT PRIMARY KEY, u VARCHAR(3) NOT NULL, UNIQUE KEY u_u (u)",
    "(1,'x'),(2,'" KQ_SMILE "'),(3,'" KQ_SMILE KQ_SMILE KQ_SMILE "'),(4,'" KQ_SMILE KQ_GRIN
    "'),(5,'" KQ_SMILE KQ_SMILE "'),(6,'z'),(7,'" KQ_SMILE KQ_SMILE KQ_GRIN "'),(8,'" KQ_SMILE
    KQ_GRIN "x')",
    0, "id"};

class KqhostCutKeyPositionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_bReady = kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &s_server, &s_strWhy);
    if (!s_bReady) return;
    char szDir[] = "/tmp/kqhost_cutpos.XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
      s_bReady = false;
      s_strWhy = "no temporary directory";
      return;
    }
    s_strDir = szDir;
    for (const CutTable* pTable : {&kNulTable, &kCutTable}) {
      int nStatus = 0;
      const std::string strName = Name(*pTable);
      const std::string strOut =
          Client("DROP TABLE IF EXISTS " + strName + ";\nCREATE TABLE " + strName + " (" +
                     pTable->columns +
                     ") ENGINE=InnoDB CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;\nINSERT INTO " +
                     strName + " VALUES " + pTable->rows + ";\n",
                 &nStatus);
      if (nStatus != 0) {
        s_bReady = false;
        s_strWhy = "the table could not be made: " + strOut;
        return;
      }
    }
  }

  static void TearDownTestSuite() {
    if (s_bReady) {
      int nStatus = 0;
      Client("DROP TABLE IF EXISTS " + Name(kNulTable) + ", " + Name(kCutTable) + ";\n", &nStatus);
    }
    if (!s_strDir.empty()) std::system(("rm -rf " + Quoted(s_strDir)).c_str());
    // The program's leak check counts what statics still hold at its end.
    std::string().swap(s_strDir);
    std::string().swap(s_strWhy);
    MariadbServer stEmpty;
    std::swap(s_server, stEmpty);
    s_bReady = false;
  }

  // The fixture's server is declared: without it the test fails.
  void SetUp() override { ASSERT_TRUE(s_bReady) << s_strWhy; }

  static std::string Name(const CutTable& table) {
    return table.name + std::to_string(getpid());
  }

  static std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(s_server.socket, s_server.database, s_strDir,
                     "SET NAMES utf8mb4;\n" + strSql, pnStatus);
  }

  // The client's values of the table's telling column in the order given,
  // one line each.
  static std::vector<std::string> Ordered(const CutTable& table, const std::string& strOrder) {
    int nStatus = 0;
    const std::string strOut = Client("SELECT " + std::string(table.idColumn) + " FROM " +
                                          Name(table) + " ORDER BY " + strOrder + ";\n",
                                      &nStatus);
    EXPECT_EQ(nStatus, 0) << strOut;
    std::vector<std::string> aRows;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) aRows.push_back(strLine);
    return aRows;
  }

  // kqhost browse on the table, the commands after "open"; its standard
  // output with each row cut to its telling column, *pnStatus its exit
  // status.
  static std::string Kqhost(const CutTable& table, const std::string& strCommands,
                            const std::string& strOptions, int* pnStatus) {
    const std::string strOut = kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, s_strDir},
        "open " + Name(table) + "\n" + strCommands, strOptions, pnStatus);
    std::istringstream in(strOut);
    std::string strCut;
    for (std::string strLine; std::getline(in, strLine);) {
      if (strLine.find('\t') != std::string::npos) {
        std::istringstream cells(strLine);
        std::string strCell;
        for (int i = 0; i <= table.nIdColumn; ++i) std::getline(cells, strCell, '\t');
        strLine = strCell;
      }
      strCut += strLine + "\n";
    }
    return strCut;
  }

  static bool s_bReady;
  static std::string s_strWhy;
  static MariadbServer s_server;
  static std::string s_strDir;
};

bool KqhostCutKeyPositionTest::s_bReady = false;
std::string KqhostCutKeyPositionTest::s_strWhy;
MariadbServer KqhostCutKeyPositionTest::s_server;
std::string KqhostCutKeyPositionTest::s_strDir;

// One browse: the table, the item and its order as the client writes it,
// kqhost's commands separated by ";", and what it prints, one entry a
// line: "@k" the client's k-th row (from 1) in that order, else a line of
// kqhost's own ("ok", "out of range", a position's number).
struct CutKeyCase {
  const char* name;
  const CutTable* table;
  const char* order;
  const char* commands;
  std::vector<std::string> prints;
};

TEST_F(KqhostCutKeyPositionTest, BrowsesOverKeysReadCutKeepToTheServersOrderOfTheirRows) {
  const CutKeyCase aCases[] = {
      // Positions saved on a row whose key holds a NUL.
      {"saved on a key with a NUL, back from the rows after it", &kNulTable, "k",
       "first k;next k;next k;next k;save k;next k;next k;return 1;row;next k;next k;prev k;"
       "prev k",
       {"@1", "@2", "@3", "@4", "1", "@5", "@6", "@4", "@4", "@5", "@6", "@5", "@4"}},
      {"saved on a key with a NUL, back once the cache is freed", &kNulTable, "k",
       "first k;next k;next k;next k;save k;next k;next k;freecache;return 1;row;next k;next k",
       {"@1", "@2", "@3", "@4", "1", "@5", "@6", "ok", "@4", "@4", "@5", "@6"}},
      {"saved on a key with a NUL, back once the cache is freed, then backwards", &kNulTable,
       "k", "first k;next k;next k;next k;save k;next k;next k;freecache;return 1;prev k;prev k;"
       "prev k;prev k",
       {"@1", "@2", "@3", "@4", "1", "@5", "@6", "ok", "@4", "@3", "@2", "@1", "out of range"}},
      {"saved on the row the cut keys name, back from the rows before it", &kNulTable, "k",
       "last k;prev k;prev k;save k;first k;next k;return 1;row;prev k;next k;next k",
       {"@7", "@6", "@5", "1", "@1", "@2", "@5", "@5", "@4", "@5", "@6"}},
      {"saved on a key with a NUL in another item's order", &kNulTable, "n, k",
       "first n;next n;next n;next n;save n;next n;next n;return 1;next n;prev n;prev n",
       {"@1", "@2", "@3", "@4", "1", "@5", "@6", "@4", "@5", "@4", "@3"}},
      // Keys of characters beyond U+FFFF, alike in their first units.
      {"saved on a key past U+FFFF, back once the cache is freed", &kCutTable, "u",
       "first u;next u;next u;next u;save u;next u;next u;freecache;return 1;row;next u;next u;"
       "prev u",
       {"@1", "@2", "@3", "@4", "1", "@5", "@6", "ok", "@4", "@4", "@5", "@6", "@5"}},
      {"saved on a key past U+FFFF, back once the cache is freed, then backwards",
       &kCutTable, "u",
       "first u;next u;next u;next u;next u;save u;next u;next u;freecache;return 1;prev u;"
       "prev u;prev u",
       {"@1", "@2", "@3", "@4", "@5", "1", "@6", "@7", "ok", "@5", "@4", "@3", "@2"}},
      {"rebuilt from a row of a key past U+FFFF", &kCutTable, "u",
       "first u;next u;next u;next u;next u;freecache;next u;next u;prev u;prev u;prev u",
       {"@1", "@2", "@3", "@4", "@5", "ok", "@6", "@7", "@6", "@5", "@4"}},
      {"read through keys past U+FFFF", &kCutTable, "u",
       "first u;next u;next u;next u;next u;next u;next u;next u;next u",
       {"@1", "@2", "@3", "@4", "@5", "@6", "@7", "@8", "out of range"}},
      {"read back through keys past U+FFFF", &kCutTable, "u",
       "last u;prev u;prev u;prev u;prev u;prev u;prev u;prev u;prev u",
       {"@8", "@7", "@6", "@5", "@4", "@3", "@2", "@1", "out of range"}},
  };
  const char* const apszOptions[] = {"", "--extended 'KQ Cache Size=2'"};
  for (const CutKeyCase& c : aCases) {
    const std::vector<std::string> aOrdered = Ordered(*c.table, c.order);
    std::string strExpected;
    for (const std::string& str : c.prints)
      strExpected += (str[0] == '@' ? aOrdered.at(std::stoul(str.substr(1)) - 1) : str) + "\n";
    std::string strCommands = c.commands;
    for (char& ch : strCommands) {
      if (ch == ';') ch = '\n';
    }
    strCommands += "\n";
    for (const char* pszOptions : apszOptions) {
      SCOPED_TRACE(std::string(c.name) + " " + pszOptions + ":\n" + strCommands);
      int nStatus = 0;
      EXPECT_EQ(Kqhost(*c.table, strCommands, pszOptions, &nStatus), strExpected);
      EXPECT_EQ(nStatus, 0);
    }
  }
}

}  // namespace

#undef KQ_SMILE
#undef KQ_GRIN
