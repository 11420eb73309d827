// The moves after a seek, as the server's programs make them: kqhost (the
// stand-in server's program, loading kq230maria.so) seeks a value of an
// item, then reads on, back, and by skips of many rows, past the rows found
// and past either end of the table, and turns round there. A browse started
// by a seek walks the item's whole order: every row it reads must be the row
// the mariadb client's ORDER BY item, id puts at that place, and a move
// past an end stands before the first row (or after the last) of that
// order, so that the read the other way comes back to it.
//
// The table holds three equal texts, integers and decimals (found rows in
// the middle of the order), a value at each end, and ids out of the order
// of their items. Each seek is read with the connection's default windows
// and with windows of two and of three rows, so that the moves cross
// windows and the skips of many rows open a part at the window that ends on
// their target, which may hold fewer rows than the window skips.
//
// Nothing here skips: the program declares the server's fixture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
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

using Lines = std::vector<std::string>;

// One seek: its kqhost command (item and value), the id of the row it stands
// on (0: none, out of range after the last row) and whether that row is
// found.
struct SeekCase {
  const char* command;
  const char* item;
  int nLandsOn;
  bool bFound;
};

// A move after the seek: a kqhost command on the seek's item.
struct Move {
  enum Kind { kNext, kPrev, kSkip } kind;
  long long llStep;  // kSkip only; never 0
};

class KqhostSeekMovesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(
        kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    m_strDir = kq230::test_support::MakeScratchDir("/tmp/kqhost_seek_moves.XXXXXX");
    ASSERT_FALSE(m_strDir.empty());
    m_strTable = "kqsm_" + std::to_string(getpid());
    int nStatus = 0;
    const std::string strOut = Client(
        "CREATE OR REPLACE TABLE " + m_strTable +
            " (id INT PRIMARY KEY, v VARCHAR(10) NOT NULL, n INT NOT NULL, d DECIMAL(6,2) NOT "
            "NULL, KEY v_k(v), KEY n_k(n), KEY d_k(d)) ENGINE=InnoDB CHARSET utf8mb4;\n"
            "INSERT INTO " + m_strTable +
            " VALUES (1,'a',10,1.25),(2,'b',20,2.50),(3,'b',20,2.50),(7,'b',20,2.50),"
            "(4,'c',30,3.75),(5,'d',40,5.00),(6,'e',50,6.25);\n",
        &nStatus);
    ASSERT_EQ(nStatus, 0) << strOut;
  }

  void TearDown() override {
    if (m_strDir.empty()) return;
    int nStatus = 0;
    if (!m_strTable.empty()) Client("DROP TABLE IF EXISTS " + m_strTable + ";\n", &nStatus);
    std::system(("rm -rf " + Quoted(m_strDir)).c_str());
  }

  std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(m_server.socket, m_server.database, m_strDir, strSql, pnStatus);
  }

  // The client's lines for one SELECT.
  Lines ClientLines(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    Lines lines;
    std::istringstream in(strOut);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The client's rows in the order of strItem: each row as it prints it.
  Lines Order(const std::string& strItem) {
    return ClientLines("SELECT * FROM " + m_strTable + " ORDER BY " + strItem + ", id");
  }

  // The client's row of nId as it prints it.
  std::string Row(int nId) {
    const Lines lines = ClientLines("SELECT * FROM " + m_strTable + " WHERE id = " +
                                    std::to_string(nId));
    return lines.size() == 1 ? lines[0] : "(no row " + std::to_string(nId) + ")";
  }

  // kqhost's output lines for the commands, after the opening of the table.
  Lines Kqhost(const std::string& strCommands, const std::string& strOptions, int* pnStatus) {
    const std::string strOut = kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir},
        "open " + m_strTable + "\n" + strCommands, strOptions, pnStatus);
    Lines lines;
    std::istringstream in(strOut);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
};

std::string MoveCommand(const Move& m, const std::string& strItem) {
  switch (m.kind) {
    case Move::kNext: return "next " + strItem;
    case Move::kPrev: return "prev " + strItem;
    case Move::kSkip: break;
  }
  return "skip " + strItem + " " + std::to_string(m.llStep);
}

// Where a move leaves a browse of nRows rows standing at nAt (-1: before
// the first row, nRows: after the last): a move past an end stands just
// beyond it, and a move from beyond an end counts from there.
int Moved(int nAt, const Move& m, int nRows) {
  const long long llStep = m.kind == Move::kNext ? 1 : m.kind == Move::kPrev ? -1 : m.llStep;
  const long long llTo = nAt + llStep;
  return llTo < 0 ? -1 : llTo >= nRows ? nRows : static_cast<int>(llTo);
}

// The moves after each seek: skips of every length from one row to past
// the whole table, both ways, each followed by the read on and the read
// back (a turn at the end when the skip reached it), or made after a step
// the other way; single steps out of the rows found, both ways, and back.
std::vector<std::vector<Move>> MoveSequences(int nRows) {
  std::vector<std::vector<Move>> sequences;
  for (long long k = 1; k <= nRows + 1; ++k) {
    for (long long llSign : {1LL, -1LL}) {
      const Move skip{Move::kSkip, k * llSign};
      const Move on{llSign > 0 ? Move::kNext : Move::kPrev, 0};
      const Move back{llSign > 0 ? Move::kPrev : Move::kNext, 0};
      sequences.push_back({skip, back});
      sequences.push_back({skip, on, back});
      sequences.push_back({skip, Move{Move::kSkip, -skip.llStep}});
      // A step out of the rows found the other way first: the skip then
      // crosses them, and the part after them when it is long enough.
      sequences.push_back({back, skip, back});
    }
  }
  for (Move::Kind e : {Move::kNext, Move::kPrev}) {
    const Move on{e, 0};
    const Move back{e == Move::kNext ? Move::kPrev : Move::kNext, 0};
    sequences.push_back({on, on, on, back, back, back});
    sequences.push_back({back, on});
  }
  return sequences;
}

TEST_F(KqhostSeekMovesTest, MovesAfterASeekReadTheClientsOrderBothWaysAndByEverySkip) {
  const SeekCase seeks[] = {
      // Texts: three rows found, the first and last of the order, a value
      // between two rows, values before the first and past the last.
      {"seekexact v b", "v", 2, true},
      {"seekexact v a", "v", 1, true},
      {"seekexact v e", "v", 6, true},
      {"seekexact v bb", "v", 4, false},
      {"seekexact v 0", "v", 1, false},
      {"seekexact v zz", "v", 0, false},
      {"seek v b", "v", 2, true},
      {"seek v e", "v", 6, true},
      // Decimals.
      {"seekexact d 2.5", "d", 2, true},
      {"seekexact d 1.25", "d", 1, true},
      {"seekexact d 6.25", "d", 6, true},
      {"seekexact d 3", "d", 4, false},
      {"seekexact d 99", "d", 0, false},
      // Integers (their found rows and those after come in one result).
      {"seekexact n 20", "n", 2, true},
      {"seekexact n 10", "n", 1, true},
      {"seekexact n 50", "n", 6, true},
      {"seekexact n 25", "n", 4, false},
      {"seekexact n 5", "n", 1, false},
      {"seekexact n 99", "n", 0, false},
  };
  std::map<std::string, Lines> orders;
  for (const char* pszItem : {"v", "n", "d"}) orders[pszItem] = Order(pszItem);
  const int nRows = static_cast<int>(orders["v"].size());
  ASSERT_EQ(nRows, 7);
  const std::vector<std::vector<Move>> sequences = MoveSequences(nRows);
  for (const char* pszOptions :
       {"", "--extended 'KQ Cache Size=2'", "--extended 'KQ Cache Size=3'"}) {
    for (const SeekCase& seek : seeks) {
      SCOPED_TRACE(std::string(seek.command) + " " + pszOptions);
      const Lines& order = orders[seek.item];
      int nStart = nRows;
      if (seek.nLandsOn != 0) {
        const std::string strRow = Row(seek.nLandsOn);
        nStart = 0;
        while (nStart < nRows && order[nStart] != strRow) ++nStart;
        ASSERT_LT(nStart, nRows) << "the seek's row is not in the client's order";
      }
      // Every sequence in one kqhost run, each after the seek again and
      // after a line that tells it.
      std::string strCommands;
      std::vector<Lines> expected;
      for (size_t i = 0; i < sequences.size(); ++i) {
        Lines lines{"-- " + std::to_string(i)};
        strCommands += "echo -- " + std::to_string(i) + "\n" + seek.command + "\n";
        if (nStart < nRows) lines.push_back(order[nStart]);
        lines.push_back(seek.bFound ? "found" : "not found");
        int nAt = nStart;
        for (const Move& m : sequences[i]) {
          strCommands += MoveCommand(m, seek.item) + "\n";
          nAt = Moved(nAt, m, nRows);
          lines.push_back(nAt >= 0 && nAt < nRows ? order[nAt] : "out of range");
        }
        expected.push_back(lines);
      }
      int nStatus = 0;
      const Lines out = Kqhost(strCommands, pszOptions, &nStatus);
      ASSERT_EQ(nStatus, 0) << strCommands;
      // The output cut at the lines that tell the sequences.
      std::vector<Lines> got;
      for (const std::string& line : out) {
        if (line.rfind("-- ", 0) == 0) got.emplace_back();
        if (!got.empty()) got.back().push_back(line);
      }
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        std::string strMoves = seek.command;
        for (const Move& m : sequences[i]) strMoves += " / " + MoveCommand(m, seek.item);
        EXPECT_EQ(got[i], expected[i]) << strMoves;
      }
    }
  }
}

}  // namespace
