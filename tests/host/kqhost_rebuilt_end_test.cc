// A browse out of range beyond an end of its rows, rebuilt from its row as
// read before its next read (its record cache or the table cache let go, a
// rollback, its filter changed): the built kqhost on a table of the
// fixture's server. A browse that stepped off its row as read stands beside
// it: a read back in gives that row, as the same read gives without the
// rebuild, and one further out the rows past it. One that ran off
// otherwise (a skip of many rows, a move straight after a rebuild) stands
// beyond the end itself: a read back in starts at that end, one further out
// stays out of range. Rows are the mariadb client's rows of the same table.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/kqhost_table_fixture.h"
#include "tests/mariadb/client_library.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kq230::test_support::ReadFile;

class KqhostRebuiltEndTest : public kqtest::KqhostTableTest {
 protected:
  KqhostRebuiltEndTest() : KqhostTableTest("kqhost_rebuilt_end") {}

  // Five rows; b runs against id and a.
  void MakeTable() {
    Make("id INT PRIMARY KEY, a INT NOT NULL, b VARCHAR(20) NOT NULL, c INT NULL, "
         "UNIQUE KEY a_u (a), KEY b_k (b)",
         "VALUES (1,10,'e',0),(2,20,'d',0),(3,30,'c',0),(4,40,'b',0),(5,50,'a',0)");
  }

  // kqhost's answers to the script on the table opened; every command
  // succeeds and kqhost ends with everything given back.
  std::string Answers(const std::string& strScript) {
    int nStatus = -1;
    const std::string strOut = kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir},
        "open " + m_strTable + "\n" + strScript, "", &nStatus);
    const std::string strLog = ReadFile(m_strDir + "/kqhost.err");
    EXPECT_EQ(nStatus, 0) << strLog;
    EXPECT_EQ(strLog.find("Sanitizer"), std::string::npos) << strLog;
    return strOut;
  }

  // The client's row of nId.
  std::string Row(int nId) {
    return Rows("SELECT * FROM " + m_strTable + " WHERE id = " + std::to_string(nId));
  }
};

TEST_F(KqhostRebuiltEndTest, ABrowseRebuiltBeyondAnEndComesBackInAtThatEnd) {
  struct Case {
    const char* name;
    std::string script;  // after the opening; T stands for the table
    std::string answer;  // R1..R5 stand for the rows of ids 1..5
  };
  const std::string kOut = "out of range\n";
  const Case cases[] = {
      {"record cache freed before the first row, read on", "first id\nprev id\nfreecache\nnext id\n",
       "R1" + kOut + "ok\nR1"},
      {"record cache freed past the last row, read back", "last id\nnext id\nfreecache\nprev id\n",
       "R5" + kOut + "ok\nR5"},
      {"read further out first: still out of range, then the end row",
       "first id\nprev id\nfreecache\nprev id\nnext id\n", "R1" + kOut + "ok\n" + kOut + "R1"},
      {"past the last row, read further out first",
       "last id\nnext id\nfreecache\nnext id\nprev id\n", "R5" + kOut + "ok\n" + kOut + "R5"},
      {"a browse started at its end, run off its first row",
       "last id\nprev id\nprev id\nprev id\nprev id\nprev id\nfreecache\nnext id\n",
       "R5R4R3R2R1" + kOut + "ok\nR1"},
      {"a skip of two back in", "first id\nprev id\nfreecache\nskip id 2\n", "R1" + kOut + "ok\nR2"},
      {"a skip past the last row, read back", "first id\nskip id 10\nfreecache\nprev id\n",
       "R1" + kOut + "ok\nR5"},
      {"a skip past the last row, read further out first",
       "first id\nskip id 10\nfreecache\nnext id\nprev id\n", "R1" + kOut + "ok\n" + kOut + "R5"},
      {"a locking read back in", "last id\nnext id\nfreecache\nprev id lock\n",
       "R5" + kOut + "ok\nR5"},
      {"another context's rollback",
       "first id\nprev id\ncontext 2\nopen T\nbegin t1\nrollback t1\ncontext 1\nnext id\n",
       "R1" + kOut + "ok\nok\nR1"},
      {"the table cache freed by the context's own write",
       "first id cache\nprev id cache\nread 3\ndelete\nnext id cache\n", "R1" + kOut + "R3ok\nR1"},
      {"the table cache freed, by another item", "first b cache\nprev b cache\nfreecache\nnext b cache\n",
       "R5" + kOut + "ok\nR5"},
      {"the table cache freed by a browse without its flag",
       "last a cache\nnext a cache\nfirst id\nprev a\n", "R5" + kOut + "R1R5"},
      {"a filter set while past the last row, gone while before the first",
       "last a\nfilter a 60 70\nprev a\nunfilter a\nnext a\n", "R5ok\n" + kOut + "ok\nR1"},
      {"a filter widened while before the first row it stepped off: back onto that row",
       "filter a 30 50\nfirst a\nprev a\nunfilter a\nnext a\n", "ok\nR3" + kOut + "ok\nR3"},
      {"the same, read further out: the rows before that row",
       "filter a 30 50\nfirst a\nprev a\nunfilter a\nprev a\n", "ok\nR3" + kOut + "ok\nR2"},
      {"stepped off after a rebuild under the same filter: still beside that row",
       "filter a 20 40\nfirst a\nfreecache\nprev a\nunfilter a\nnext a\n",
       "ok\nR2ok\n" + kOut + "ok\nR2"},
      {"a seek on the table cache past every key, read back",
       "first id cache\nseekexact id 9 cache\nfreecache\nprev id cache\n",
       "R1not found\nok\nR5"},
      {"a filter set while before the first row",
       "last a\nprev a\nprev a\nprev a\nprev a\nprev a\nfilter a 0 100\nnext a\n",
       "R5R4R3R2R1" + kOut + "ok\nR1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTable();
    std::string strScript = c.script;
    for (size_t n = 0; (n = strScript.find("open T", n)) != std::string::npos; n += 5)
      strScript.replace(n + 5, 1, m_strTable);
    std::string strAnswer = c.answer;
    for (int nId = 5; nId >= 1; --nId) {
      const std::string strMark = "R" + std::to_string(nId);
      const std::string strRow = Row(nId);
      for (size_t n = 0; (n = strAnswer.find(strMark, n)) != std::string::npos; n += strRow.size())
        strAnswer.replace(n, strMark.size(), strRow);
    }
    EXPECT_EQ(Answers(strScript), strAnswer);
  }
}

}  // namespace
