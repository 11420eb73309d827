// A return to a saved position whose row another client deleted since,
// through the built kqhost against a table of the fixture's server: the
// return answers out of range and leaves the browse where that row stood,
// so that the next read gives the row right after it, or right before it
// going back, in the item's order as the mariadb client lists it after the
// delete. Each browse runs with windows of three rows and with the record
// cache's default size, by items whose orders differ, from the browse's
// start, from its end and from a seek's found rows, the browse rebuilt
// from the server by a freed cache or by a browse from the start made
// meanwhile.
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

  // The client's rows in the item's order (those that meet strWhere when
  // given), one line each with its end.
  std::vector<std::string> Ordered(const std::string& strItem, const std::string& strWhere = "") {
    std::vector<std::string> aRows;
    for (const std::string& strLine :
         kqtest::Lines(Rows("SELECT * FROM " + m_strTable +
                            (strWhere.empty() ? "" : " WHERE " + strWhere) + " ORDER BY " +
                            strItem + ", id")))
      aRows.push_back(strLine + "\n");
    return aRows;
  }

  // Where the row of nId stands in the rows (-1: nowhere).
  static int nRankOf(const std::vector<std::string>& aRows, int nId) {
    const std::string strId = std::to_string(nId) + "\t";
    for (size_t n = 0; n < aRows.size(); ++n) {
      if (aRows[n].compare(0, strId.size(), strId) == 0) return static_cast<int>(n);
    }
    return -1;
  }
};

// One browse: its item, the row it saves its position on (which the client
// then deletes), how it reaches that row, how it is rebuilt from the server
// after the delete, and the reads after the return.
struct ReturnCase {
  const char* item;
  int goneId;
  const char* reach;    // "first" (then next), "last" (then prev) or "seek"
  const char* rebuild;  // "freecache", or "first" (a browse from the start)
  const char* then;     // "next" or "prev"
};

class KqhostReturnGoneCasesTest : public KqhostReturnGoneTest {
 protected:
  // The browse of c with the cache size strCache ("": the default): the
  // return answers out of range, then the reads go on from the gone row's
  // neighbours in the client's order after the delete (two reads, or the
  // end of the order).
  void Run(const ReturnCase& c, const std::string& strCache) {
    const std::string strItem = c.item;
    SCOPED_TRACE(strCache + " | by " + strItem + ", row " + std::to_string(c.goneId) +
                 " reached by " + c.reach + ", rebuilt by " + c.rebuild + ", then " + c.then);
    MakeRows();
    const std::vector<std::string> aBefore = Ordered(strItem);
    const int nRank = nRankOf(aBefore, c.goneId);
    ASSERT_GE(nRank, 0);

    KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, strCache, m_strDir + "/kqhost.err");
    ASSERT_TRUE(host.bStarted());
    ASSERT_EQ(host.Run("open " + m_strTable), "");
    const std::string strReach = c.reach;
    if (strReach == "last") {
      EXPECT_EQ(host.Run("last " + strItem), aBefore.back());
      for (int n = static_cast<int>(aBefore.size()) - 2; n >= nRank; --n)
        ASSERT_EQ(host.Run("prev " + strItem), aBefore[n]);
    } else if (strReach == "seek") {
      // The search finds the rows of the gone row's value; the browse goes
      // on through them to the gone row.
      const std::vector<std::string> aValue = kqtest::Lines(Rows(
          "SELECT " + strItem + " FROM " + m_strTable + " WHERE id = " + std::to_string(c.goneId)));
      ASSERT_EQ(aValue.size(), 1u);
      const std::vector<std::string> aFound = Ordered(strItem, strItem + " = " + aValue[0]);
      const int nFirst = nRankOf(aBefore, std::stoi(aFound.front()));
      ASSERT_EQ(host.Run("seek " + strItem + " " + aValue[0]), aBefore[nFirst] + "found\n");
      for (int n = nFirst + 1; n <= nRank; ++n) ASSERT_EQ(host.Run("next " + strItem), aBefore[n]);
    } else {
      EXPECT_EQ(host.Run("first " + strItem), aBefore.front());
      for (int n = 1; n <= nRank; ++n) ASSERT_EQ(host.Run("next " + strItem), aBefore[n]);
    }
    ASSERT_EQ(host.Run("save " + strItem), "1\n");
    Rows("DELETE FROM " + m_strTable + " WHERE id = " + std::to_string(c.goneId));
    const std::vector<std::string> aAfter = Ordered(strItem);
    if (std::string(c.rebuild) == "first")
      EXPECT_EQ(host.Run("first " + strItem), aAfter.front());
    else
      EXPECT_EQ(host.Run("freecache"), "ok\n");

    EXPECT_EQ(host.Run("return 1"), kOutOfRange);
    // Without the row, the row after it took its rank.
    const bool bNext = std::string(c.then) == "next";
    for (int n = bNext ? nRank : nRank - 1;; n += bNext ? 1 : -1) {
      if (n < 0 || n >= static_cast<int>(aAfter.size())) {
        EXPECT_EQ(host.Run(c.then + (" " + strItem)), kOutOfRange);
        break;
      }
      EXPECT_EQ(host.Run(c.then + (" " + strItem)), aAfter[n]);
      if (n == (bNext ? nRank + 1 : nRank - 2)) break;
    }
    EXPECT_EQ(host.nFinish(), 0) << host.Log();
  }
};

TEST_F(KqhostReturnGoneCasesTest, AReturnToARowDeletedSinceReadsOnFromItsNeighbours) {
  std::vector<ReturnCase> aCases;
  for (const char* pszItem : {"id", "k", "s"}) {
    for (const char* pszReach : {"first", "last"}) {
      for (const char* pszRebuild : {"freecache", "first"}) {
        for (const char* pszThen : {"next", "prev"})
          aCases.push_back({pszItem, kGoneId, pszReach, pszRebuild, pszThen});
      }
    }
  }
  for (const char* pszCache : {"KQ Cache Size=3", ""}) {
    for (const ReturnCase& c : aCases) Run(c, pszCache);
  }
}

// In the order by k, the rows of k = 2 are those of ids 1, 10 and 23: the
// gone row is the first, one inside or the last of the rows a seek finds.
// The return reads it again among them alone: gone, it answers out of
// range, and the reads go on past the found rows through the whole order.
TEST_F(KqhostReturnGoneCasesTest, AReturnToARowDeletedSinceAmongASeeksRowsReadsOnFromItsNeighbours) {
  std::vector<ReturnCase> aCases;
  for (const int nGone : {1, 10, 23}) {
    for (const char* pszThen : {"next", "prev"})
      aCases.push_back({"k", nGone, "seek", "freecache", pszThen});
  }
  for (const char* pszCache : {"KQ Cache Size=3", ""}) {
    for (const ReturnCase& c : aCases) Run(c, pszCache);
  }
}

// The gone row is the first or the last of the item's order: the read past
// it the other way is out of range.
TEST_F(KqhostReturnGoneCasesTest, AReturnToTheFirstOrLastRowDeletedSinceReadsOnFromTheOtherEnd) {
  std::vector<ReturnCase> aCases;
  for (const int nGone : {1, 30}) {
    for (const char* pszThen : {"next", "prev"})
      aCases.push_back({"id", nGone, nGone == 1 ? "first" : "last", "freecache", pszThen});
  }
  for (const char* pszCache : {"KQ Cache Size=3", ""}) {
    for (const ReturnCase& c : aCases) Run(c, pszCache);
  }
}

// A browse whose order does not tell rows apart (a table without a unique
// key) cannot tell where the gone row stood: after the return it starts
// again from its first row, reading rows again but skipping none.
TEST_F(KqhostReturnGoneTest, WithoutAUniqueOrderTheBrowseStartsAgainFromItsFirstRow) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;  // after the return
    std::vector<int> answers;           // the k of the row read; 0: out of range
  };
  const std::vector<Case> aCases = {
      {"next", {"next k", "next k"}, {1, 2}},
      {"prev", {"prev k", "next k"}, {0, 1}},
  };
  for (const char* pszCache : {"KQ Cache Size=3", ""}) {
    for (const Case& c : aCases) {
      SCOPED_TRACE(std::string(pszCache) + " | " + c.name);
      Make("k INT NOT NULL, s VARCHAR(10) NOT NULL, KEY k_k (k)",
           "VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e'),(6,'f'),(7,'g'),(8,'h')");
      auto Row = [&](int nK) {
        return Rows("SELECT * FROM " + m_strTable + " WHERE k = " + std::to_string(nK));
      };
      KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, pszCache, m_strDir + "/kqhost.err");
      ASSERT_TRUE(host.bStarted());
      ASSERT_EQ(host.Run("open " + m_strTable), "");
      EXPECT_EQ(host.Run("first k"), Row(1));
      for (int nK = 2; nK <= 4; ++nK) ASSERT_EQ(host.Run("next k"), Row(nK));
      ASSERT_EQ(host.Run("save k"), "1\n");
      Rows("DELETE FROM " + m_strTable + " WHERE k = 4");
      EXPECT_EQ(host.Run("freecache"), "ok\n");
      EXPECT_EQ(host.Run("return 1"), kOutOfRange);
      for (size_t n = 0; n < c.commands.size(); ++n) {
        EXPECT_EQ(host.Run(c.commands[n]), c.answers[n] == 0 ? kOutOfRange : Row(c.answers[n]))
            << c.commands[n];
      }
      EXPECT_EQ(host.nFinish(), 0) << host.Log();
    }
  }
}

}  // namespace
