// Memos through the record cache: rows of memos come back from the cache as
// the client reads them, and a row the cache cannot hold (a memo longer than
// one of its chunks) does not stop a cached browse: the statement goes on
// without the cache, on the stored result.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sqlbuilder/command.h"
#include "statements/record_cache.h"
#include "statements/statement.h"
#include "tests/mariadb/client_library.h"
#include "tests/statements/statement_test_support.h"
#include "tests/support/heap_call_count.h"

namespace kqtest {
namespace {

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

constexpr wchar_t kTable[] = L"kq_fetch_large_v1";
// Longer than the cache's largest chunk.
constexpr int kLargeBytes = kRecordCacheChunkMax + 4096;

// A move and the row it must land on.
struct Step {
  eNA_PARSEDIRECTION e;
  long long row;
};

// The moves made in order: "" when each lands in range on its row with the
// record equal to the client's row, else what went wrong (cells are named,
// not printed: some are megabytes long).
std::string WalkRows(CNAStatement* s, const std::vector<Step>& steps,
                     const std::vector<StatementServerTest::Row>& rows,
                     const std::function<StatementServerTest::Row()>& recordRow) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string where = "move " + std::to_string(i) + ": ";
    if (!s->bFetch(steps[i].e, 0, 1, nullptr)) return where + "failed";
    if (s->HEndehors()) return where + "out of range";
    if (s->llGetCurrentRow() != steps[i].row)
      return where + "row " + std::to_string(s->llGetCurrentRow());
    const StatementServerTest::Row got = recordRow();
    const StatementServerTest::Row& want = rows[static_cast<size_t>(steps[i].row)];
    if (got.size() != want.size()) return where + "column count";
    for (size_t c = 0; c < got.size(); ++c) {
      if (got[c] != want[c]) return where + "column " + std::to_string(c) + " differs";
    }
  }
  return "";
}

class StatementLargeRowTest : public StatementServerTest {
 protected:
  void SetUp() override {
    StatementServerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run("CREATE TABLE IF NOT EXISTS kq_fetch_large_v1 (id INT PRIMARY KEY, "
                    "body LONGTEXT) CHARACTER SET latin1"));
    ASSERT_TRUE(Run("REPLACE INTO kq_fetch_large_v1 VALUES (1, 'small'), (2, REPEAT('x', " +
                    std::to_string(kLargeBytes) + ")), (3, 'after'), (4, NULL)"));
    ASSERT_TRUE(OpenTable(kTable));
  }
};

TEST_F(StatementLargeRowTest, ARowLargerThanACacheChunkIsReadWithoutTheCache) {
  CNAStatement* s = NewStatement();
  CNACommand* pclCommand = BuildSelect(s, L"id", 1);
  ASSERT_NE(pclCommand, nullptr);
  const std::vector<Row> rows = ClientRows(Sql(pclCommand));
  ASSERT_EQ(rows.size(), 4u);
  s->EnableCache(1);
  ASSERT_EQ(s->bExecute(0, 1), 1) << ErrorDump();
  // The cache gave up on the row it cannot hold.
  EXPECT_EQ(s->bIsCacheEnabled(), 0);
  EXPECT_EQ(WalkRows(s,
                     {{NA_PARSE_FIRST, 0}, {NA_PARSE_NEXT, 1}, {NA_PARSE_NEXT, 2},
                      {NA_PARSE_NEXT, 3}, {NA_PARSE_PREVIOUS, 2}, {NA_PARSE_PREVIOUS, 1}},
                     rows, [this] { return RecordRow(); }),
            "") << ErrorDump();
}

// A table of memos browsed by id on the record cache.
class StatementMemoCacheTest : public StatementServerTest {
 protected:
  // The moves made from the first row read on the cache, as WalkRows tells
  // them, the client's nRows rows the reference.
  std::string WalkOnTheCache(const std::vector<Step>& steps, size_t nRows) {
    CNAStatement* s = NewStatement();
    CNACommand* pclCommand = BuildSelect(s, L"id", 1);
    if (pclCommand == nullptr) return "no SELECT";
    const std::vector<Row> rows = ClientRows(Sql(pclCommand));
    if (rows.size() != nRows) return "the client read " + std::to_string(rows.size()) + " rows";
    s->EnableCache(1);
    if (s->bExecute(0, 1) != 1) return "the SELECT failed";
    if (s->bIsCacheEnabled() != 1) return "the cache is off";
    return WalkRows(s, steps, rows, [this] { return RecordRow(); });
  }
};

class StatementMemoRowTest : public StatementMemoCacheTest {
 protected:
  void SetUp() override {
    StatementServerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run("CREATE TABLE IF NOT EXISTS kq_fetch_memo_v1 (id INT PRIMARY KEY, "
                    "body TEXT) CHARACTER SET utf8mb4"));
    ASSERT_TRUE(Run("REPLACE INTO kq_fetch_memo_v1 VALUES (1, 'first'), (2, NULL), (3, ''), "
                    "(4, 'fourth \xC3\xA9\xF0\x9F\x98\x80'), (5, NULL)"));
    ASSERT_TRUE(OpenTable(L"kq_fetch_memo_v1"));
  }
};

TEST_F(StatementMemoRowTest, MemosComeBackFromTheCacheWithTheirRowsBothWays) {
  EXPECT_EQ(WalkOnTheCache({{NA_PARSE_FIRST, 0}, {NA_PARSE_NEXT, 1}, {NA_PARSE_NEXT, 2},
                            {NA_PARSE_NEXT, 3}, {NA_PARSE_NEXT, 4}, {NA_PARSE_PREVIOUS, 3},
                            {NA_PARSE_PREVIOUS, 2}, {NA_PARSE_PREVIOUS, 1}, {NA_PARSE_LAST, 4}},
                           5),
            "") << ErrorDump();
}

// Six memos a row: more than a move reads with the row itself, the rest
// read after it. Each memo of a row differs from the same memo of the rows
// beside it (text, NULL, empty), so that a memo left as the row before had
// it shows.
class StatementManyMemosTest : public StatementMemoCacheTest {
 protected:
  void SetUp() override {
    StatementServerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Run("CREATE TABLE IF NOT EXISTS kq_fetch_memos6_v1 (id INT PRIMARY KEY, "
                    "m1 TEXT, m2 TEXT, m3 TEXT, m4 TEXT, m5 TEXT, m6 TEXT) CHARACTER SET utf8mb4"));
    ASSERT_TRUE(Run("REPLACE INTO kq_fetch_memos6_v1 VALUES "
                    "(1, 'a1', NULL, '', 'd1', NULL, 'f1'), "
                    "(2, NULL, 'b2', 'c2', '', 'e2', NULL), "
                    "(3, '', '', NULL, NULL, '', 'f3 \xC3\xA9'), "
                    "(4, 'a4', 'b4', 'c4', 'd4', 'e4', ''), "
                    "(5, NULL, NULL, NULL, NULL, NULL, NULL)"));
    ASSERT_TRUE(OpenTable(L"kq_fetch_memos6_v1"));
  }
};

TEST_F(StatementManyMemosTest, EveryMemoOfARowComesBackFromTheCacheBothWays) {
  EXPECT_EQ(WalkOnTheCache({{NA_PARSE_FIRST, 0}, {NA_PARSE_NEXT, 1}, {NA_PARSE_NEXT, 2},
                            {NA_PARSE_NEXT, 3}, {NA_PARSE_NEXT, 4}, {NA_PARSE_PREVIOUS, 3},
                            {NA_PARSE_PREVIOUS, 2}, {NA_PARSE_PREVIOUS, 1}, {NA_PARSE_PREVIOUS, 0},
                            {NA_PARSE_NEXT, 1}, {NA_PARSE_LAST, 4}, {NA_PARSE_FIRST, 0}},
                           5),
            "") << ErrorDump();
}

// A table of memos only, more of them than a row lays out without the
// heap: a row's identifier has no item (memos identify nothing), and by
// its buffer's measure it would not fit the identifier's stack room.
class StatementMemosOnlyTest : public StatementServerTest {
 protected:
  static constexpr int kRows = 2000;
  static constexpr int kMemos = 24;
  void SetUp() override {
    StatementServerTest::SetUp();
    if (HasFatalFailure()) return;
    std::string columns;
    std::string values;
    for (int i = 1; i <= kMemos; ++i) {
      const std::string m = "m" + std::to_string(i);
      columns += (i > 1 ? ", " : "") + m + " TEXT";
      // Memo 1 tells the rows apart.
      values += ", " + (i == 1 ? std::string("CONCAT('row ', 10000 + n)")
                               : "'" + std::string(1, static_cast<char>('a' + i % 26)) + "'") +
                " AS " + m;
    }
    const std::string digits =
        "(SELECT 0 d UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
        "UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL "
        "SELECT 9)";
    // Made whole in one statement: test programs that run at the same time
    // find it made or make it.
    ASSERT_TRUE(Run("CREATE TABLE IF NOT EXISTS kq_fetch_memos_only_v2 (" + columns +
                    ") CHARACTER SET utf8mb4 SELECT" + values.substr(1) +
                    " FROM (SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d AS n FROM " + digits +
                    " a, " + digits + " b, " + digits + " c, (SELECT 0 d UNION ALL SELECT 1) e)"
                    " numbers"));
    ASSERT_TRUE(OpenTable(L"kq_fetch_memos_only_v2"));
  }
};

TEST_F(StatementMemosOnlyTest, RowsOfMemosOnlyAreStoredWithoutAHeapCallEachAndReadBack) {
  CNAStatement* s = NewStatement();
  CNACommand* pclCommand = BuildSelect(s, L"m1", 1);
  ASSERT_NE(pclCommand, nullptr);
  const std::vector<Row> rows = ClientRows(Sql(pclCommand));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  s->EnableCache(1);
  {
    // The rows stored as the browse reads them (the execution and the
    // moves alone counted: the test's own look at a row takes blocks).
    HeapCallCount count;
    ASSERT_EQ(s->bExecute(0, 1), 1) << ErrorDump();
    ASSERT_EQ(s->bFetch(NA_PARSE_FIRST, 0, 1, nullptr), 1) << ErrorDump();
    for (long long i = 1; i < kRows; ++i) {
      ASSERT_EQ(s->bFetch(NA_PARSE_NEXT, 0, 1, nullptr), 1) << ErrorDump();
      ASSERT_EQ(s->llGetCurrentRow(), i);
    }
    // The windows' own (their SELECTs and results: some 450), none a row.
    EXPECT_LT(count.nCalls(), kRows / 2) << "calls over " << kRows << " rows";
  }
  ASSERT_EQ(s->bIsCacheEnabled(), 1);
  // Back over them: every row from the cache.
  std::vector<Step> back;
  for (long long i = kRows - 2; i >= 0; --i) back.push_back({NA_PARSE_PREVIOUS, i});
  back.push_back({NA_PARSE_LAST, kRows - 1});
  EXPECT_EQ(WalkRows(s, back, rows, [this] { return RecordRow(); }), "") << ErrorDump();
}

}  // namespace
}  // namespace kqtest
