// Rows deleted or modified through the table object, in the browsing context
// or in another one, as the browse meets them afterwards: through the built
// kqhost against a table of the fixture's server. A deleted row is no row
// (a skip does not count it, a saved position on it comes back out of
// range), and a row written is read as written wherever it waits, the rows
// after it each read once: in the record cache, or still in a window the
// browse reads row by row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_table_fixture.h"

namespace {

const char* const kOutOfRange = "out of range\n";

// One script: the cache size it runs with ("": the default), its commands
// ("T" stands for the table's name) and what kqhost answers.
struct WrittenCase {
  const char* name;
  const char* cache;
  std::string commands;
  std::string expected;
};

class KqhostWrittenRowsTest : public kqtest::KqhostTableTest {
 protected:
  KqhostWrittenRowsTest() : KqhostTableTest("kqhost_written_rows") {}

  // Rows 1..n: a = 10 id (unique), b a letter whose order runs against
  // id's (5 'a' ... 1 'e' for five rows), c = 0.
  void MakeRows(int n) {
    std::string strRows = "VALUES ";
    for (int id = 1; id <= n; ++id)
      strRows += (id > 1 ? "," : "") + std::string("(") + std::to_string(id) + "," +
                 std::to_string(10 * id) + ",'" + Letter(id, n) + "',0)";
    Make("id INT PRIMARY KEY, a INT NOT NULL, b VARCHAR(20) NOT NULL, c INT NULL,"
         " UNIQUE KEY a_u (a), KEY b_k (b)",
         strRows);
  }

  static std::string Letter(int id, int n) {
    return n <= 26 ? std::string(1, static_cast<char>('a' + n - id)) : "x";
  }

  // The line kqhost prints for the row of id among n rows, its c as given.
  static std::string Row(int id, int c = 0, int n = 5) {
    return std::to_string(id) + "\t" + std::to_string(10 * id) + "\t" + Letter(id, n) + "\t" +
           std::to_string(c) + "\n";
  }

  // The script of c on the table, under its cache size; kqhost must end
  // well (every command done, every buffer given back).
  std::string Run(const WrittenCase& c) {
    std::string strCommands;
    for (char ch : c.commands) {
      if (ch == 'T')
        strCommands += m_strTable;
      else
        strCommands += ch;
    }
    const std::string strOptions =
        *c.cache != '\0' ? std::string("--extended '") + c.cache + "'" : std::string();
    int nStatus = -1;
    const std::string strOut = kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, strCommands,
        strOptions, &nStatus);
    EXPECT_EQ(nStatus, 0) << kq230::test_support::ReadFile(m_strDir + "/kqhost.err");
    return strOut;
  }

  void RunCases(const std::vector<WrittenCase>& aCases, int nRows) {
    for (const WrittenCase& c : aCases) {
      SCOPED_TRACE(std::string(c.name) + " | cache: " + c.cache);
      MakeRows(nRows);
      EXPECT_EQ(Run(c), c.expected);
    }
  }
};

TEST_F(KqhostWrittenRowsTest, ASkipCountsNoRowDeletedThroughTheTableObject) {
  const std::string strOther2And3 =
      "context 2\nopen T\nread 2\ndelete\nread 3\ndelete\ncontext 1\n";
  std::vector<WrittenCase> aCases;
  for (const char* pszCache : {"", "KQ Cache Size=2"}) {
    aCases.push_back({"deleted in the same context, skipped over both ways", pszCache,
                      "open T\nfirst id\nread 3\ndelete\nskip id 3\nskip id -3\n",
                      Row(1) + Row(3) + "ok\n" + Row(5) + Row(1)});
    aCases.push_back({"deleted in another context, skipped over both ways", pszCache,
                      "open T\nfirst id\n" + strOther2And3 + "skip id 2\nskip id -2\n",
                      Row(1) + Row(2) + "ok\n" + Row(3) + "ok\n" + Row(5) + Row(1)});
    // By b the rows run 5, 4, 3, 2, 1.
    aCases.push_back({"deleted ahead of a browse by b, then passed going back", pszCache,
                      "open T\nfirst b\n" + strOther2And3 + "skip b 2\nskip b -2\nskip b 3\n",
                      Row(5) + Row(2) + "ok\n" + Row(3) + "ok\n" + Row(1) + Row(5) + kOutOfRange});
  }
  RunCases(aCases, 5);
}

TEST_F(KqhostWrittenRowsTest, ASkipOutOfTheRowsASeekFoundCountsNoRowDeletedAmongThem) {
  // The seek finds the rows of k = 2 (ids 2, 3, 4); a skip past them goes
  // on into the rows after them with what it has left.
  for (const char* pszCache : {"", "KQ Cache Size=2"}) {
    SCOPED_TRACE(std::string("cache: ") + pszCache);
    Make("id INT PRIMARY KEY, k INT NOT NULL, KEY k_k (k)",
         "VALUES (1,1),(2,2),(3,2),(4,2),(5,3),(6,4),(7,5)");
    EXPECT_EQ(Run({"", pszCache,
                   "open T\nseek k 2\ncontext 2\nopen T\nread 3\ndelete\ncontext 1\n"
                   "skip k 3\nskip k -4\n",
                   ""}),
              "2\t2\nfound\n3\t2\nok\n6\t4\n1\t1\n");
  }
}

TEST_F(KqhostWrittenRowsTest, AReturnToARowDeletedThroughTheTableObjectIsOutOfRangeWhereItStood) {
  std::vector<WrittenCase> aCases;
  for (const char* pszCache : {"", "KQ Cache Size=2"}) {
    aCases.push_back({"by b, deleted in the same context, then next", pszCache,
                      "open T\nfirst b\nnext b\nsave b\nread 4\ndelete\nreturn 1\nnext b\n",
                      Row(5) + Row(4) + "1\n" + Row(4) + "ok\n" + kOutOfRange + Row(3)});
    aCases.push_back({"by id, deleted in another context, then prev", pszCache,
                      "open T\nfirst id\nnext id\nnext id\nsave id\ncontext 2\nopen T\nread 3\n"
                      "delete\ncontext 1\nreturn 1\nprev id\n",
                      Row(1) + Row(2) + Row(3) + "1\n" + Row(3) + "ok\n" + kOutOfRange + Row(2)});
  }
  RunCases(aCases, 5);
}

TEST_F(KqhostWrittenRowsTest, ARowWrittenWhileItWaitsInAWindowReadRowByRowIsReadAsWritten) {
  const std::string strWrite4And3 =
      "context 2\nopen T\nread 4\ndelete\nread 3\nset c 3\nmodify\ncontext 1\n";
  const std::string strWritten = Row(4) + "ok\n" + Row(3) + "ok\nok\n";
  RunCases(
      {
          {"windows of two rows, the next row deleted in the same context", "KQ Cache Size=2",
           "open T\nfirst id\nnext id\nnext id\nread 4\ndelete\nnext id\nnext id\n",
           Row(1) + Row(2) + Row(3) + Row(4) + "ok\n" + Row(5) + kOutOfRange},
          {"a browse rebuilt after a freed cache, out of range and back", "",
           "open T\nfirst id\nfreecache\nprev id\nnext id\nread 2\ndelete\nnext id\nnext id\n",
           Row(1) + "ok\n" + kOutOfRange + Row(1) + Row(2) + "ok\n" + Row(3) + Row(4)},
          {"a browse without the record cache, written in another context", "",
           "open T\nfirst id nocache\ncontext 2\nopen T\nread 2\ndelete\nread 3\nset c 3\n"
           "modify\ncontext 1\nnext id nocache\nnext id nocache\nnext id nocache\n",
           Row(1) + Row(2) + "ok\n" + Row(3) + "ok\nok\n" + Row(3, 3) + Row(4) + Row(5)},
          {"a browse turned round after a rollback, written in another context", "",
           "open T\nfirst id\nnext id\nbegin T\nrollback T\nprev id\nnext id\n" + strWrite4And3 +
               "next id\nnext id\nnext id\n",
           Row(1) + Row(2) + "ok\nok\n" + Row(1) + Row(2) + strWritten + Row(3, 3) + Row(5) +
               kOutOfRange},
      },
      5);
}

TEST_F(KqhostWrittenRowsTest, ADeleteOfEveryRowLeavesNoRowToAnyContextsBrowse) {
  std::vector<WrittenCase> aCases;
  for (const char* pszCache : {"", "KQ Cache Size=2"}) {
    aCases.push_back({"in the same context", pszCache,
                      "open T\nfirst id\nnext id\ndeleteall\nnext id\nprev id\nfirst id\n",
                      Row(1) + Row(2) + "ok\n" + kOutOfRange + kOutOfRange + kOutOfRange});
    aCases.push_back({"in another context", pszCache,
                      "open T\nfirst id\nnext id\ncontext 2\nopen T\ndeleteall\ncontext 1\n"
                      "next id\nprev id\nfirst id\n",
                      Row(1) + Row(2) + "ok\n" + kOutOfRange + kOutOfRange + kOutOfRange});
  }
  RunCases(aCases, 5);
}

TEST_F(KqhostWrittenRowsTest, ABrowseGoesOnFromTheOrderValuesItsRowWasReadWithNotTheWrittenOnes) {
  // The next window (of two rows), or the browse rebuilt, goes on from the
  // row the write moved, which shows its new values where it stood.
  const char* const kTwo = "KQ Cache Size=2";
  RunCases(
      {
          {"by a, the last row held moved back, then next", kTwo,
           "open T\nfirst a\nnext a\nset a 5\nmodify\nnext a\nnext a\n",
           Row(1) + Row(2) + "ok\nok\n" + Row(3) + Row(4)},
          {"by a, the first row held moved forward, then prev", kTwo,
           "open T\nlast a\nprev a\nset a 60\nmodify\nprev a\nprev a\n",
           Row(5) + Row(4) + "ok\nok\n" + Row(3) + Row(2)},
          {"by b (a text), the last row held moved to the end, then next", kTwo,
           "open T\nfirst b\nnext b\nset b z\nmodify\nnext b\nnext b\n",
           Row(5) + Row(4) + "ok\nok\n" + Row(3) + Row(2)},
          {"by a, moved back, then another row written through a seek by b", kTwo,
           "open T\nfirst a\nnext a\nnext a\nset a 5\nmodify\nseekexact b b\nset c 7\n"
           "modify\nnext a\nnext a\nnext a\n",
           Row(1) + Row(2) + Row(3) + "ok\nok\n" + Row(4) + "found\nok\nok\n" + Row(4, 7) +
               Row(5) + kOutOfRange},
          {"by a, the row stood on moved back, rebuilt after a freed cache, then next", "",
           "open T\nfirst a\nnext a\nset a 5\nmodify\nfreecache\nnext a\nnext a\n",
           Row(1) + Row(2) + "ok\nok\nok\n" + Row(3) + Row(4)},
          {"by a, the row stood on moved forward, rebuilt after a freed cache, then prev", "",
           "open T\nfirst a\nnext a\nset a 45\nmodify\nfreecache\nprev a\n",
           Row(1) + Row(2) + "ok\nok\nok\n" + Row(1)},
      },
      5);
}

TEST_F(KqhostWrittenRowsTest, ARowWrittenPastTheRecordCachesCapIsReadAsWritten) {
  // Past its cap the browse reads its windows row by row.
  const int kRows = 300;
  const auto BigRow = [](int id, int c) {
    return std::to_string(id) + "\t" + std::to_string(10 * id) + "\tx\t" + std::to_string(c) + "\n";
  };
  const std::string strExpected = BigRow(1, 0) + BigRow(61, 0) + BigRow(63, 0) + "ok\n" +
                                  BigRow(64, 0) + "ok\nok\n" + BigRow(62, 0) + BigRow(64, 5) +
                                  BigRow(65, 0) + BigRow(66, 0);
  const std::string strReads = "next id\nnext id\nnext id\nnext id\n";
  RunCases({{"written in another context", "KQ Cache Size=50",
             "open T\nfirst id\nskip id 60\ncontext 2\nopen T\nread 63\ndelete\nread 64\n"
             "set c 5\nmodify\ncontext 1\n" + strReads,
             strExpected},
            {"written in the same context", "KQ Cache Size=50",
             "open T\nfirst id\nskip id 60\nread 63\ndelete\nread 64\nset c 5\nmodify\n" +
                 strReads,
             strExpected}},
           kRows);
}

}  // namespace
