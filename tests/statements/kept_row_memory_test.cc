// Memory running out for a row's identifier on the fixture's server. A key
// long enough that its identifier needs a block of its own (a latin1 text
// key of some 600 bytes) is built in a block the heap may refuse
// (failing_heap.h wraps it): the refusal is the driver's memory error, never
// "no identifier", so that a browse rebuilt from the row as read never takes
// that row for another one (deleted meanwhile) and goes on as if it were.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "items/record.h"
#include "sqlbuilder/command.h"
#include "statements/record_id.h"
#include "tests/core/failing_heap.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "tests/statements/statement_test_support.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

constexpr int kRows = 12;

// The code of row i (1-based): 590 'k', then i in three digits.
std::string Code(int i) {
  std::string str = std::to_string(i);
  return std::string(590, 'k') + std::string(3 - str.size(), '0') + str;
}

class KeptRowMemoryTest : public StatementServerTest {
 protected:
  void SetUp() override {
    StatementServerTest::SetUp();
    if (HasFatalFailure()) return;
    m_table = kq230::test_support::UniqueName("kq_longkey");
    ASSERT_TRUE(Run("DROP TABLE IF EXISTS " + m_table));
    ASSERT_TRUE(Run("CREATE TABLE " + m_table +
                    " (code VARCHAR(600) NOT NULL PRIMARY KEY, n INT) ENGINE=InnoDB"
                    " CHARACTER SET latin1"));
    std::string sql = "INSERT INTO " + m_table + " VALUES ";
    for (int i = 1; i <= kRows; ++i)
      sql += (i > 1 ? ",('" : "('") + Code(i) + "'," + std::to_string(i) + ")";
    ASSERT_TRUE(Run(sql));
    ASSERT_TRUE(OpenTable(std::wstring(m_table.begin(), m_table.end())));
  }
  void TearDown() override {
    if (m_pclKept != nullptr) m_pclKept->nRelease();
    if (!m_table.empty()) Run("DROP TABLE IF EXISTS " + m_table);
    StatementServerTest::TearDown();
  }

  // A cached browse by code in windows of four rows, moved onto row nRow
  // (1-based) and that row kept as read: a copy of m_pclKept, which the
  // reads never write (they write the row they read into the kept one).
  CNAStatement* BrowseKeptAt(int nRow) {
    CNAStatement* s = NewStatement();
    CNACommand* pclCommand = BuildSelect(s, L"code", 1);
    if (pclCommand == nullptr) return nullptr;
    pclCommand->SetRowLimit(4);
    s->EnableCache(1);
    m_pclError->Reset();
    EXPECT_EQ(s->bExecute(0, 0), 1) << ErrorDump();
    for (int i = 1; i <= nRow; ++i)
      EXPECT_EQ(s->bFetch(i == 1 ? NA_PARSE_FIRST : NA_PARSE_NEXT, 0, 1, nullptr), 1)
          << ErrorDump();
    EXPECT_EQ(Code(nRow), RecordCode());
    m_pclKept = m_pclRecord->pclGetCurrentRecordNoRef()->pclGetClone(COPY_ALL);
    if (m_pclKept == nullptr) return nullptr;
    m_pclKept->AddRef();
    s->SetOriginalRecordValue(m_pclKept->pclGetClone(COPY_ALL));
    return s;
  }

  // The code of the record's current row ("" without one).
  std::string RecordCode() {
    const Row row = RecordRow();
    return !row.empty() && row[0].has_value() ? *row[0] : "";
  }

  bool IsOutOfMemory() {
    return m_pclError->pclGetXError()->dwGetSystemErrorCode() == 12u;
  }

  std::string m_table;
  CNARecordValueBase* m_pclKept = nullptr;
};

TEST_F(KeptRowMemoryTest, AnIdentifierWhoseBlockIsRefusedIsNoIdentifierOfNoBytes) {
  CNAStatement* s = BrowseKeptAt(5);
  ASSERT_NE(s, nullptr);
  const CNAZBRecordBase* pclBuffer = m_pclRecord->pclGetCurrentRecordNoRef()->pclGetNAZBRecord();
  CNARecordIdLayout clLayout;
  ASSERT_EQ(clLayout.bInit(m_pclRecord), 1);
  ASSERT_GT(clLayout.nGetMaxSize(), 512u) << "the key must need a block of its own";
  std::vector<unsigned char> aWhole(clLayout.nGetMaxSize());
  const unsigned int nWhole = clLayout.nBuild(pclBuffer, aWhole.data(), clLayout.nGetMaxSize());
  ASSERT_GT(nWhole, 512u);
  CNARecordIdLayout clEmpty;  // no item: builds no identifier
  struct Case {
    const char* name;
    const CNARecordIdLayout* layout;
    int refuse;  // the allocation refused (0: none)
    int built;
    unsigned int size;
  } const cases[] = {
      {"a long key, memory enough", &clLayout, 0, 1, nWhole},
      {"a long key, its block refused", &clLayout, 1, 0, 0},
      {"a layout without items, which needs no block", &clEmpty, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNARowIdBytes clBytes;
    FailingHeap::Arm(c.refuse);
    const int bBuilt = clBytes.bBuild(*c.layout, pclBuffer);
    FailingHeap::Disarm();
    EXPECT_EQ(bBuilt, c.built);
    ASSERT_EQ(clBytes.nGetSize(), c.size);
    if (c.size > 0) {
      EXPECT_EQ(std::vector<unsigned char>(clBytes.pbyGet(), clBytes.pbyGet() + c.size),
                std::vector<unsigned char>(aWhole.begin(), aWhole.begin() + nWhole));
    }
    // Built bytes never match a refused identifier's.
    EXPECT_EQ(clBytes.bSameAs(aWhole.data(), nWhole), c.size == nWhole ? 1 : 0);
  }
}

TEST_F(KeptRowMemoryTest, ARebuildWithoutMemoryForTheKeptRowsIdentifierFailsAndLeavesTheBrowse) {
  CNAStatement* s = BrowseKeptAt(5);
  ASSERT_NE(s, nullptr);
  const long long llRow = s->llGetCurrentRow();
  // The kept row's identifier is the rebuild's first block.
  m_pclError->Reset();
  FailingHeap::Arm(1);
  const int bRebuilt = s->bExecuteFromKeptRow(NA_PARSE_NEXT);
  FailingHeap::Disarm();
  EXPECT_EQ(bRebuilt, 0);
  EXPECT_TRUE(IsOutOfMemory()) << ErrorDump();
  EXPECT_EQ(s->bKeptRowGone(), 0);
  // The browse stands where it stood: the next move reads the row after.
  EXPECT_EQ(s->llGetCurrentRow(), llRow);
  m_pclError->Reset();
  ASSERT_EQ(s->bFetch(NA_PARSE_NEXT, 0, 1, nullptr), 1) << ErrorDump();
  EXPECT_EQ(RecordCode(), Code(6));
}

TEST_F(KeptRowMemoryTest, EveryRefusedAllocationOfARebuildFailsOrFindsTheKeptRow) {
  // Cached with keyset windows (the identifier compared with the row held),
  // and without the cache (the row found by its keys on a stored result).
  for (int bCached : {1, 0}) {
    SCOPED_TRACE(bCached ? "cached" : "stored");
    if (m_pclKept != nullptr) m_pclKept->nRelease();
    m_pclKept = nullptr;
    CNAStatement* s = BrowseKeptAt(5);
    ASSERT_NE(s, nullptr);
    if (!bCached) s->EnableCache(0);
    int nMemoryErrors = 0;
    // What the rebuild under a refusal did, looked at once the heap gives
    // again.
    int bRebuilt = 0, bGone = 0, bError = 0, bMemory = 0;
    ForEachRefusedAllocation(
        [&] {
          m_pclError->Reset();
          s->SetOriginalRecordValue(m_pclKept->pclGetClone(COPY_ALL));
        },
        [&] {
          bRebuilt = s->bExecuteFromKeptRow(NA_PARSE_NEXT);
          bGone = s->bKeptRowGone();
          bError = m_pclError->dwGetErrorId() != 0 ||
                   m_pclError->pclGetXError()->dwGetSystemErrorCode() != 0;
          bMemory = IsOutOfMemory();
        },
        [&](int k) {
          SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
          if (bRebuilt) {
            // Never on a row it took for another.
            EXPECT_EQ(bGone, 0);
          } else {
            EXPECT_TRUE(bError) << "a failure without its error";
            nMemoryErrors += bMemory;
          }
          // Whatever the refusal did, the next rebuild with memory enough
          // goes on after the kept row.
          m_pclError->Reset();
          s->SetOriginalRecordValue(m_pclKept->pclGetClone(COPY_ALL));
          ASSERT_EQ(s->bExecuteFromKeptRow(NA_PARSE_NEXT), 1) << ErrorDump();
          EXPECT_EQ(s->bKeptRowGone(), 0);
          ASSERT_EQ(s->bFetch(NA_PARSE_NEXT, 0, 1, nullptr), 1) << ErrorDump();
          EXPECT_EQ(RecordCode(), Code(6));
        });
    EXPECT_GT(nMemoryErrors, 0);
  }
}

}  // namespace
}  // namespace kqtest
