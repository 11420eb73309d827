// A return to a saved position whose row another client deleted since,
// through the built kqhost against a table of the fixture's server: the
// return answers out of range and leaves the browse where that row stood,
// so that the next read gives the row right after it, or right before it
// going back, in the item's order as the mariadb client lists it after the
// delete. Each browse runs with windows of three rows and with the record
// cache's default size, by items whose orders differ, from the browse's
// start and from its end, the browse rebuilt from the server by a freed
// cache or by a browse from the start made meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/kqhost_process.h"
#include "tests/host/kqhost_table_fixture.h"

namespace {

using kq230::test_support::KqhostProcess;

const char* const kOutOfRange = "out of range\n";

// The row every browse saves its position on and the client then deletes.
constexpr int kGoneId = 10;

class KqhostReturnGoneTest : public kqtest::KqhostTableTest {
 protected:
  KqhostReturnGoneTest() : KqhostTableTest("kqhost_return_gone") {}

  // 30 rows whose orders by id, by k (ties on k) and by s all differ.
  void MakeRows() {
    std::string strRows = "VALUES ";
    for (int id = 1; id <= 30; ++id) {
      const int nK = (id * 7) % 31 / 3;
      const int nS = (id * 11) % 31;
      strRows += (id > 1 ? "," : "") + std::string("(") + std::to_string(id) + "," +
                 std::to_string(nK) + ",'s" + (nS < 10 ? "0" : "") + std::to_string(nS) + "')";
    }
    Make("id INT PRIMARY KEY, k INT NOT NULL, s VARCHAR(10) NOT NULL, KEY k_k (k), KEY s_k (s)",
         strRows);
  }

  // The client's rows in the item's order, one line each with its end.
  std::vector<std::string> Ordered(const std::string& strItem) {
    std::vector<std::string> aRows;
    for (const std::string& strLine :
         kqtest::Lines(Rows("SELECT * FROM " + m_strTable + " ORDER BY " + strItem + ", id")))
      aRows.push_back(strLine + "\n");
    return aRows;
  }

  // Where the row of kGoneId stands in the rows (-1: nowhere).
  static int nRankOfGone(const std::vector<std::string>& aRows) {
    const std::string strId = std::to_string(kGoneId) + "\t";
    for (size_t n = 0; n < aRows.size(); ++n) {
      if (aRows[n].compare(0, strId.size(), strId) == 0) return static_cast<int>(n);
    }
    return -1;
  }
};

// One browse: its item, the end it starts from, how it is rebuilt from the
// server after the delete, and the two reads after the return.
struct ReturnCase {
  const char* item;
  bool fromEnd;        // last, then prev onto the row; else first, then next
  const char* rebuild;  // "freecache", or "first" (a browse from the start)
  const char* then;     // "next" or "prev"
};

TEST_F(KqhostReturnGoneTest, AReturnToARowDeletedSinceReadsOnFromItsNeighbours) {
  std::vector<ReturnCase> aCases;
  for (const char* pszItem : {"id", "k", "s"}) {
    for (const bool bFromEnd : {false, true}) {
      for (const char* pszRebuild : {"freecache", "first"}) {
        for (const char* pszThen : {"next", "prev"})
          aCases.push_back({pszItem, bFromEnd, pszRebuild, pszThen});
      }
    }
  }
  for (const char* pszCache : {"KQ Cache Size=3", ""}) {
    for (const ReturnCase& c : aCases) {
      const std::string strItem = c.item;
      SCOPED_TRACE(std::string(pszCache) + " | by " + strItem + (c.fromEnd ? " from its end" : "") +
                   ", rebuilt by " + c.rebuild + ", then " + c.then);
      MakeRows();
      const std::vector<std::string> aBefore = Ordered(strItem);
      const int nRank = nRankOfGone(aBefore);
      ASSERT_GT(nRank, 1);
      ASSERT_LT(nRank, static_cast<int>(aBefore.size()) - 2);

      KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, pszCache, m_strDir + "/kqhost.err");
      ASSERT_TRUE(host.bStarted());
      ASSERT_EQ(host.Run("open " + m_strTable), "");
      if (c.fromEnd) {
        EXPECT_EQ(host.Run("last " + strItem), aBefore.back());
        for (int n = static_cast<int>(aBefore.size()) - 2; n >= nRank; --n)
          ASSERT_EQ(host.Run("prev " + strItem), aBefore[n]);
      } else {
        EXPECT_EQ(host.Run("first " + strItem), aBefore.front());
        for (int n = 1; n <= nRank; ++n) ASSERT_EQ(host.Run("next " + strItem), aBefore[n]);
      }
      ASSERT_EQ(host.Run("save " + strItem), "1\n");
      Rows("DELETE FROM " + m_strTable + " WHERE id = " + std::to_string(kGoneId));
      const std::vector<std::string> aAfter = Ordered(strItem);
      if (std::string(c.rebuild) == "first")
        EXPECT_EQ(host.Run("first " + strItem), aAfter.front());
      else
        EXPECT_EQ(host.Run("freecache"), "ok\n");

      EXPECT_EQ(host.Run("return 1"), kOutOfRange);
      // Without the row, the row after it took its rank.
      if (std::string(c.then) == "next") {
        EXPECT_EQ(host.Run("next " + strItem), aAfter[nRank]);
        EXPECT_EQ(host.Run("next " + strItem), aAfter[nRank + 1]);
      } else {
        EXPECT_EQ(host.Run("prev " + strItem), aAfter[nRank - 1]);
        EXPECT_EQ(host.Run("prev " + strItem), aAfter[nRank - 2]);
      }
      EXPECT_EQ(host.nFinish(), 0) << host.Log();
    }
  }
}

}  // namespace
