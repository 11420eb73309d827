// Positions saved around seeks, through the built kqhost against a table of
// the fixture's server: a position saved inside a seek's browse (on its
// found rows, or in the rows before or after them) and a position saved
// before a seek of the same item come back to their row, and the reads
// after the return go on both ways through the item's whole order, as the
// mariadb client's ORDER BY lists it. Each browse is run with the record
// cache's default size and with windows of two rows.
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

class KqhostSeekPositionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_strTable = "kqhost_seekpos_" + std::to_string(getpid());
    s_bReady = kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &s_server, &s_strWhy);
    if (!s_bReady) return;
    char szDir[] = "/tmp/kqhost_seekpos.XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
      s_bReady = false;
      s_strWhy = "no temporary directory";
      return;
    }
    s_strDir = szDir;
    // The orders by v, by n and by id all differ. In the order of v and of
    // n alike: one row before the three rows of 'b' (20), then the one row
    // of 'c' (30), then three more.
    //   v, id: 6 a | 2 b, 5 b, 8 b | 4 c | 1 d, 7 e, 3 f
    //   n, id: 7 10 | 2 20, 3 20, 8 20 | 4 30 | 1 40, 6 50, 5 70
    int nStatus = 0;
    const std::string strOut = Client(
        "DROP TABLE IF EXISTS " + s_strTable + ";\nCREATE TABLE " + s_strTable +
            " (id INT PRIMARY KEY, v VARCHAR(10) NOT NULL, n INT NOT NULL, KEY v_k (v),"
            " KEY n_k (n)) ENGINE=InnoDB CHARACTER SET utf8mb4;\nINSERT INTO " + s_strTable +
            " VALUES (1,'d',40),(2,'b',20),(3,'f',20),(4,'c',30),(5,'b',70),(6,'a',50),"
            "(7,'e',10),(8,'b',20);\n",
        &nStatus);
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

  // The client's rows of the table in the order given, one line each.
  static std::vector<std::string> Ordered(const std::string& strOrder) {
    int nStatus = 0;
    const std::string strOut =
        Client("SELECT * FROM " + s_strTable + " ORDER BY " + strOrder + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strOut;
    std::vector<std::string> aRows;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) aRows.push_back(strLine + "\n");
    return aRows;
  }

  // kqhost browse on the table, the commands after "open"; its standard
  // output, *pnStatus its exit status.
  static std::string Kqhost(const std::string& strCommands, const std::string& strOptions,
                            int* pnStatus) {
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, s_strDir},
        "open " + s_strTable + "\n" + strCommands, strOptions, pnStatus);
  }

  static bool s_bReady;
  static std::string s_strWhy;
  static MariadbServer s_server;
  static std::string s_strDir;
  static std::string s_strTable;
};

bool KqhostSeekPositionTest::s_bReady = false;
std::string KqhostSeekPositionTest::s_strWhy;
MariadbServer KqhostSeekPositionTest::s_server;
std::string KqhostSeekPositionTest::s_strDir;
std::string KqhostSeekPositionTest::s_strTable;

// Text with every "{X}", "{F}", "{C}" and "{L}" replaced by the item, the
// value of its three rows at ranks 2 to 4, the value of its one row at
// rank 5 and the value of its last row.
std::string Filled(std::string str, const std::vector<std::pair<std::string, std::string>>& aBy) {
  for (const auto& by : aBy) {
    for (size_t n = str.find(by.first); n != std::string::npos; n = str.find(by.first, n))
      str.replace(n, by.first.size(), by.second);
  }
  return str;
}

// One browse: kqhost's commands, one a line, and what it prints, one entry
// a line: "@k" the client's k-th row (from 1) in the item's order, else a
// line of kqhost's own ("found", "out of range", a position's number).
struct SeekPositionCase {
  const char* name;
  const char* commands;
  std::vector<std::string> prints;
};

TEST_F(KqhostSeekPositionTest, AReturnAroundASeekGoesOnBothWaysThroughTheItemsWholeOrder) {
  const SeekPositionCase aCases[] = {
      // Saved in the rows before the found ones, returned to from the
      // found rows.
      {"saved before the found rows, back after reading into them",
       "seekexact {X} {F}\nprev {X}\nsave {X}\nnext {X}\nnext {X}\nreturn 1\nrow\nnext {X}\n"
       "next {X}",
       {"@2", "found", "@1", "1", "@2", "@3", "@1", "@1", "@2", "@3"}},
      {"saved before the found row, then back to the start",
       "seekexact {X} {C}\nprev {X}\nprev {X}\nsave {X}\nnext {X}\nnext {X}\nreturn 1\nprev {X}\n"
       "prev {X}\nprev {X}",
       {"@5", "found", "@4", "@3", "1", "@4", "@5", "@3", "@2", "@1", "out of range"}},
      // Saved on a found row, returned to from the rows after them.
      {"saved on the first found row",
       "seekexact {X} {F}\nsave {X}\nnext {X}\nnext {X}\nnext {X}\nreturn 1\nrow\nnext {X}\n"
       "next {X}\nnext {X}",
       {"@2", "found", "1", "@3", "@4", "@5", "@2", "@2", "@3", "@4", "@5"}},
      {"saved on a found row, then back before the found rows",
       "seekexact {X} {F}\nnext {X}\nsave {X}\nnext {X}\nnext {X}\nnext {X}\nreturn 1\nprev {X}\n"
       "prev {X}\nprev {X}",
       {"@2", "found", "@3", "1", "@4", "@5", "@6", "@3", "@2", "@1", "out of range"}},
      // Saved in the rows after the found ones, returned to from the found
      // rows.
      {"saved after the found rows, back after reading back into them",
       "seekexact {X} {F}\nnext {X}\nnext {X}\nnext {X}\nsave {X}\nprev {X}\nprev {X}\nreturn 1\n"
       "next {X}\nprev {X}\nprev {X}",
       {"@2", "found", "@3", "@4", "@5", "1", "@4", "@3", "@5", "@6", "@5", "@4"}},
      // Saved before a seek of the same item.
      {"saved on the last row, a seek of it, back then backwards",
       "last {X}\nsave {X}\nseekexact {X} {L}\nreturn 1\nrow\nprev {X}\nprev {X}",
       {"@8", "1", "@8", "found", "@8", "@8", "@7", "@6"}},
      {"saved on a found row, a seek of it, back then forwards",
       "first {X}\nnext {X}\nsave {X}\nseekexact {X} {F}\nreturn 1\nnext {X}\nnext {X}\nnext {X}",
       {"@1", "@2", "1", "@2", "found", "@2", "@3", "@4", "@5"}},
      {"saved inside the found rows, a seek, back then backwards past them",
       "first {X}\nnext {X}\nnext {X}\nsave {X}\nseekexact {X} {F}\nreturn 1\nprev {X}\nprev {X}\n"
       "prev {X}",
       {"@1", "@2", "@3", "1", "@2", "found", "@3", "@2", "@1", "out of range"}},
      // Saved in one seek's browse, returned to after a seek of another
      // value.
      {"saved in one seek, back after another",
       "seekexact {X} {F}\nnext {X}\nsave {X}\nseekexact {X} {C}\nreturn 1\nnext {X}\nnext {X}\n"
       "prev {X}\nprev {X}\nprev {X}",
       {"@2", "found", "@3", "1", "@5", "found", "@3", "@4", "@5", "@4", "@3", "@2"}},
  };
  struct Item {
    const char* item;
    const char* order;
    const char* found;  // the value of ranks 2 to 4
    const char* one;    // the value of rank 5
    const char* last;   // the value of rank 8
  };
  // A text item (a seek reads its found rows alone) and an integer one (a
  // seek reads its found rows and those after them in one result).
  const Item aItems[] = {{"v", "v, id", "b", "c", "f"}, {"n", "n, id", "20", "30", "70"}};
  const char* const apszOptions[] = {"", "--extended 'KQ Cache Size=2'"};
  for (const Item& item : aItems) {
    const std::vector<std::string> aOrdered = Ordered(item.order);
    ASSERT_EQ(aOrdered.size(), 8u);
    const std::vector<std::pair<std::string, std::string>> aBy = {
        {"{X}", item.item}, {"{F}", item.found}, {"{C}", item.one}, {"{L}", item.last}};
    for (const SeekPositionCase& c : aCases) {
      std::string strExpected;
      for (const std::string& str : c.prints)
        strExpected += str[0] == '@' ? aOrdered.at(std::stoul(str.substr(1)) - 1) : str + "\n";
      for (const char* pszOptions : apszOptions) {
        const std::string strCommands = Filled(c.commands, aBy) + "\n";
        SCOPED_TRACE(std::string(c.name) + ", by " + item.item + " " + pszOptions + ":\n" +
                     strCommands);
        int nStatus = 0;
        EXPECT_EQ(Kqhost(strCommands, pszOptions, &nStatus), strExpected);
        EXPECT_EQ(nStatus, 0);
      }
    }
  }
}

}  // namespace
