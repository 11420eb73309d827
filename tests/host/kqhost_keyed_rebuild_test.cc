// A browse whose order tells its rows apart (a unique key, or an item the
// primary key completes), through the built kqhost against a table of the
// fixture's server, read in windows of three rows with the record cache and
// without it (read flag 0x10000, kqhost's "nocache"), and on the table
// cache. Rebuilt from its row as read (a filter changed meanwhile), it goes
// on from that row by its keys every way: whether the row still passes the
// filter, no longer does, or was deleted by another client, and when its
// key holds a NULL or a text with a NUL inside. The rows read are diffed,
// by their ids, with the mariadb client's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/host/kqhost_process.h"
#include "tests/host/kqhost_table_fixture.h"

namespace {

using kq230::test_support::KqhostProcess;

const char* const kOutOfRange = "out of range";

// One browse: its item, how it reaches the row it stands on (from its
// start with next, or from its end with prev, up to the row of id onId),
// what changes before the browse is rebuilt from that row, and the reads
// after.
struct RebuildCase {
  const char* name;
  const char* item;
  bool fromEnd;
  int onId;
  // "leaves": a filter that the row and its neighbours in the order do not
  // pass; "keeps": one the row passes;
  // "deleted": another client deletes the row and the one after it, then a
  // filter every row passes.
  const char* change;
  const char* then;  // "next" or "prev"
};

class KqhostKeyedRebuildTest : public kqtest::KqhostTableTest {
 protected:
  KqhostKeyedRebuildTest() : KqhostTableTest("kqhost_keyed_rebuild") {}

  // 24 rows: k with ties and NULLs; s with ties and texts that share the
  // part before a NUL ('m', 'm\0a', 'm\0b', ...), which the record reads
  // alike.
  void MakeRows() {
    std::string strRows = "VALUES ";
    for (int id = 1; id <= 24; ++id) {
      const std::string strK = id % 5 == 0 ? "NULL" : std::to_string((id * 7) % 6);
      std::string strS;
      if (id % 3 == 0)
        strS = std::string("'m\\0") + static_cast<char>('a' + (id * 5) % 7) + "'";
      else if (id % 4 == 1)
        strS = "'m'";
      else
        strS = std::string("'") + static_cast<char>('f' + (id * 11) % 13) + "'";
      strRows += (id > 1 ? "," : "") + std::string("(") + std::to_string(id) + "," + strK + "," +
                 strS + ")";
    }
    Make("id INT PRIMARY KEY, k INT NULL, s VARCHAR(10) NULL, KEY k_k (k), KEY s_k (s)", strRows);
  }

  // The ids of the rows (those that meet strWhere) in the item's order.
  std::vector<std::string> Ids(const std::string& strItem, const std::string& strWhere) {
    return kqtest::Lines(Rows("SELECT id FROM " + m_strTable + " WHERE " + strWhere +
                              " ORDER BY " + strItem + (strItem == "id" ? "" : ", id")));
  }

  // kqhost's answer to a read: the id of the row read, or "out of range".
  static std::string IdOf(const std::string& strAnswer) {
    if (strAnswer == std::string(kOutOfRange) + "\n") return kOutOfRange;
    return strAnswer.substr(0, strAnswer.find_first_of("\t\n"));
  }

  // The browse of c, its reads with strMode (" nocache" or ""), read under
  // the filter strReadUnder ("1": none) up to its row.
  void RunCase(const RebuildCase& c, const std::string& strMode, const std::string& strReadUnder) {
    SCOPED_TRACE(c.name);
    MakeRows();
    const std::vector<std::string> aAll = Ids(c.item, "1");
    // The rows read up to the row stood on, in the order the browse reads.
    std::vector<std::string> aRead = Ids(c.item, strReadUnder);
    if (c.fromEnd) std::reverse(aRead.begin(), aRead.end());
    const std::string strRow = std::to_string(c.onId);
    const auto itRead = std::find(aRead.begin(), aRead.end(), strRow);
    ASSERT_NE(itRead, aRead.end());
    const int nReads = static_cast<int>(itRead - aRead.begin()) + 1;
    const auto itRow = std::find(aAll.begin(), aAll.end(), strRow);

    KqhostProcess host(kq230::test_support::ServerEnvFile(KQ_DEFAULT_MARIADB_ENV), "KQ Cache Size=3",
                       m_strDir + "/kqhost.err");
    ASSERT_TRUE(host.bStarted());
    ASSERT_EQ(host.Run("open " + m_strTable), "");
    if (strReadUnder != "1") {
      ASSERT_EQ(host.Run(std::string("filterwhere ") + c.item + " " + strReadUnder), "ok\n");
    }
    const std::string strItem = std::string(" ") + c.item + strMode;
    for (int n = 0; n < nReads; ++n) {
      const std::string strRead = (n == 0 ? (c.fromEnd ? "last" : "first")
                                          : (c.fromEnd ? "prev" : "next")) + strItem;
      ASSERT_EQ(IdOf(host.Run(strRead)), aRead[n]) << strRead;
    }

    // Left out: the row and its neighbours either side in the order.
    std::string strWhere = "id NOT IN (" + strRow;
    if (itRow != aAll.begin()) strWhere += "," + *(itRow - 1);
    if (itRow + 1 != aAll.end()) strWhere += "," + *(itRow + 1);
    strWhere += ")";
    if (std::string(c.change) == "keeps") {
      strWhere = "id <> " + std::string(strRow == "2" ? "3" : "2");
    } else if (std::string(c.change) == "deleted") {
      const std::string strNext = itRow + 1 != aAll.end() ? *(itRow + 1) : strRow;
      Rows("DELETE FROM " + m_strTable + " WHERE id IN (" + strRow + "," + strNext + ")");
      strWhere = "id > 0";
    }
    ASSERT_EQ(host.Run(std::string("filterwhere ") + c.item + " " + strWhere), "ok\n");

    // The rows that pass now, in the order of every row as it was: those
    // after the row stood on, or before it going back.
    const std::vector<std::string> aPass = Ids(c.item, strWhere);
    std::vector<std::string> aExpected;
    const bool bNext = std::string(c.then) == "next";
    if (bNext) {
      for (auto it = itRow + 1; it != aAll.end(); ++it)
        if (std::find(aPass.begin(), aPass.end(), *it) != aPass.end()) aExpected.push_back(*it);
    } else {
      for (auto it = itRow; it != aAll.begin();)
        if (std::find(aPass.begin(), aPass.end(), *--it) != aPass.end()) aExpected.push_back(*it);
    }
    // Four reads at most, out of range after the last row.
    if (aExpected.size() < 4) aExpected.push_back(kOutOfRange);
    aExpected.resize(std::min<size_t>(aExpected.size(), 4));
    std::vector<std::string> aGot;
    for (size_t n = 0; n < aExpected.size(); ++n) {
      aGot.push_back(IdOf(host.Run(c.then + strItem)));
      if (aGot.back() == kOutOfRange) break;
    }
    EXPECT_EQ(aGot, aExpected) << host.Log();
    EXPECT_EQ(host.nFinish(), 0) << host.Log();
  }
};

TEST_F(KqhostKeyedRebuildTest, ARebuiltBrowseGoesOnFromItsRowByItsKeysWithOrWithoutTheRecordCache) {
  // (k is NULL on ids 5, 10, 15 and 20; s holds a NUL on the ids that three
  // divides, and is 'm' on ids 1, 5, 13 and 17.)
  const RebuildCase cases[] = {
      {"by id, row left out by the filter, next", "id", false, 7, "leaves", "next"},
      {"by id, row left out by the filter, prev", "id", false, 7, "leaves", "prev"},
      {"by id, from the end, row left out by the filter, next", "id", true, 19, "leaves", "next"},
      {"by id, from the end, row left out by the filter, prev", "id", true, 19, "leaves", "prev"},
      {"by id, row kept by the filter, next", "id", false, 8, "keeps", "next"},
      {"by id, row deleted, next", "id", false, 10, "deleted", "next"},
      {"by id, from the end, row deleted, prev", "id", true, 20, "deleted", "prev"},
      {"by id, on the last row, row deleted, next", "id", false, 24, "deleted", "next"},
      {"by id, on the last row, row deleted, prev", "id", false, 24, "deleted", "prev"},
      {"by id, from the end, on the first row, row left out, prev", "id", true, 1, "leaves",
       "prev"},
      {"by id, from the end, on the first row, row left out, next", "id", true, 1, "leaves",
       "next"},
      {"by k, on a NULL, row left out, next", "k", false, 10, "leaves", "next"},
      {"by k, on a NULL, row deleted, prev", "k", false, 15, "deleted", "prev"},
      {"by k, past the NULLs, row left out, prev", "k", false, 8, "leaves", "prev"},
      {"by k, from the end, row kept, next", "k", true, 11, "keeps", "next"},
      {"by s, on a text with a NUL, row left out, next", "s", false, 6, "leaves", "next"},
      {"by s, on a text with a NUL, row left out, prev", "s", false, 9, "leaves", "prev"},
      {"by s, on a text with a NUL, row deleted, next", "s", false, 12, "deleted", "next"},
      {"by s, from the end, on a text with a NUL, row left out, prev", "s", true, 18, "leaves",
       "prev"},
      {"by s, from the end, on 'm', row left out, next", "s", true, 13, "leaves", "next"},
      {"by s, from the end, row kept, next", "s", true, 4, "keeps", "next"},
  };
  for (const char* pszMode : {" nocache", ""}) {
    SCOPED_TRACE(*pszMode != 0 ? "without the record cache" : "with the record cache");
    for (const RebuildCase& c : cases) RunCase(c, pszMode, "1");
  }
  // On the table cache, which holds the rows of the filter it was read
  // under: the browse goes on from its row on the server. (Not by s: the
  // table cache orders texts by the part before a NUL.)
  SCOPED_TRACE("on the table cache");
  for (const RebuildCase& c : cases) {
    if (std::string(c.item) != "s") RunCase(c, " cache", "1");
  }
}

// The first row a browse reads is copied as its row as read at once (the
// rows after it come out of the record cache when asked): it keeps the
// server's bytes of its key all the same. Each browse reads under a filter
// that makes a text with a NUL its first row.
TEST_F(KqhostKeyedRebuildTest, ABrowseRebuiltFromTheFirstRowItReadGoesOnFromThatRowsKeyBytes) {
  const RebuildCase cases[] = {
      {"from the start, next", "s", false, 6, "leaves", "next"},
      {"from the end, prev", "s", true, 9, "leaves", "prev"},
  };
  for (const char* pszMode : {" nocache", ""}) {
    SCOPED_TRACE(*pszMode != 0 ? "without the record cache" : "with the record cache");
    for (const RebuildCase& c : cases) RunCase(c, pszMode, "id IN (6, 9)");
  }
}

// A return to a position saved on a row that another client deleted since,
// on a browse without the record cache: the return answers out of range and
// the browse stands where the row stood, as one with the record cache does:
// the next read gives the row after it, a read back the row before it.
TEST_F(KqhostKeyedRebuildTest, AReturnWithoutTheRecordCacheToADeletedRowReadsOnFromItsNeighbours) {
  for (const char* pszItem : {"id", "k", "s"}) {
    for (const std::string strThen : {"next", "prev"}) {
      SCOPED_TRACE(std::string("by ") + pszItem + ", then " + strThen);
      MakeRows();
      const std::vector<std::string> aAll = Ids(pszItem, "1");
      // The eighth row of the order is saved and deleted.
      const size_t nRank = 7;
      const std::string strItem = std::string(" ") + pszItem + " nocache";
      KqhostProcess host(kq230::test_support::ServerEnvFile(KQ_DEFAULT_MARIADB_ENV),
                         "KQ Cache Size=3", m_strDir + "/kqhost.err");
      ASSERT_TRUE(host.bStarted());
      ASSERT_EQ(host.Run("open " + m_strTable), "");
      for (size_t n = 0; n <= nRank; ++n)
        ASSERT_EQ(IdOf(host.Run((n == 0 ? "first" : "next") + strItem)), aAll[n]);
      ASSERT_EQ(host.Run(std::string("save ") + pszItem), "1\n");
      Rows("DELETE FROM " + m_strTable + " WHERE id = " + aAll[nRank]);
      // Another browse from the start leaves no window of the first.
      ASSERT_EQ(IdOf(host.Run("first" + strItem)), aAll[0]);
      EXPECT_EQ(IdOf(host.Run("return 1")), kOutOfRange);
      const bool bNext = strThen == "next";
      EXPECT_EQ(IdOf(host.Run(strThen + strItem)), aAll[bNext ? nRank + 1 : nRank - 1]);
      EXPECT_EQ(IdOf(host.Run(strThen + strItem)), aAll[bNext ? nRank + 2 : nRank - 2]);
      EXPECT_EQ(host.nFinish(), 0) << host.Log();
    }
  }
}

}  // namespace
