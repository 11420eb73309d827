// A row holding a cell the record cannot take, on the fixture's server: its
// read fails with the conversion error, naming the item, and the browse goes
// on past it both ways, whatever the windows. Which server values the record
// cannot take changes as conversions grow; the cell is made unconvertible
// here by a fake of the statement's cell road (_bSetColumnFromCell), which
// refuses the cells of column `bad` that hold 1, as a failing conversion
// does (user error 53 on the statement's error).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "items/convert_variant.h"
#include "items/na_variant.h"
#include "sqlbuilder/command.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "tests/statements/statement_test_support.h"
#include "values/any.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

constexpr unsigned int kBadColumn = 1;  // `bad`, second in the select list

class BadCellStatement : public CNAStatement {
 public:
  using CNAStatement::CNAStatement;
  // Every cell comes here, those a slot writer would take included.
  int _bCellsStraightIntoSlots() const override { return 0; }
  int _bSetColumnFromCell(const stCellPlan& stCell, const char* p, unsigned long n,
                          bool bMemoStepTried) override {
    if (!CNAStatement::_bSetColumnFromCell(stCell, p, n, bMemoStepTried)) return 0;
    if (stCell.nCell != kBadColumn || p == nullptr || std::string(p, n) != "1") return 1;
    return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), 1, 1, nullptr, L"kq_unreadable",
                              L"bad", kNAErrConversion, 18, 5, L"1");
  }
};

class UnreadableRowTest : public StatementServerTest {
 protected:
  CNAStatement* NewBadCellStatement() {
    auto* p = new BadCellStatement(m_pclAccess, m_pclError);
    p->AddRef();
    m_statements.push_back(p);
    return p;
  }
};

TEST_F(UnreadableRowTest, ARowThatCannotBeReadFailsAloneAndTheBrowseGoesOnPastIt) {
  const std::string table = kq230::test_support::UniqueName("kq_unreadable");
  ASSERT_TRUE(Run("DROP TABLE IF EXISTS " + table));
  ASSERT_TRUE(Run("CREATE TABLE " + table +
                  " (id INT NOT NULL PRIMARY KEY, bad INT NOT NULL) ENGINE=InnoDB"));
  // The first, a middle and the last row cannot be read.
  ASSERT_TRUE(Run("INSERT INTO " + table +
                  " VALUES (1,1),(2,0),(3,0),(4,0),(5,1),(6,0),(7,0),(8,0),(9,1)"));
  ASSERT_TRUE(OpenTable(std::wstring(table.begin(), table.end())));
  const std::vector<int> aIds = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto Bad = [](int nId) { return nId == 1 || nId == 5 || nId == 9; };
  struct Case {
    const char* name;
    int cached;
    long long limit;  // -1: the whole result in one window
  };
  const Case cases[] = {{"stored result", 0, -1},
                        {"cached, one window", 1, -1},
                        {"cached, windows of 2 rows", 1, 2},
                        {"cached, windows of 4 rows", 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNAStatement* s = NewBadCellStatement();
    CNACommand* pclCommand = BuildSelect(s, L"id", 1);
    ASSERT_NE(pclCommand, nullptr);
    pclCommand->SetRowLimit(c.limit);
    if (c.cached) s->EnableCache(1);
    m_pclError->Reset();
    ASSERT_EQ(s->bExecute(0, 0), 1) << ErrorDump();
    // Forward, then back: each move lands on the next row; an unreadable
    // row fails its read with the conversion error and nothing else.
    for (int bForward : {1, 0}) {
      for (size_t k = 0; k < aIds.size(); ++k) {
        const int nId = bForward ? aIds[k] : aIds[aIds.size() - 1 - k];
        SCOPED_TRACE("id " + std::to_string(nId) + (bForward ? " forward" : " backward"));
        m_pclError->Reset();
        const eNA_PARSEDIRECTION e =
            k == 0 ? (bForward ? NA_PARSE_FIRST : NA_PARSE_LAST)
                   : (bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS);
        const int bMoved = s->bFetch(e, 0, 1, nullptr);
        if (Bad(nId)) {
          EXPECT_EQ(bMoved, 0);
          EXPECT_EQ(m_pclError->nGetUserErrorCode(), kNAErrConversion) << ErrorDump();
          EXPECT_NE(ErrorDump().find("bad"), std::string::npos) << ErrorDump();
          continue;
        }
        ASSERT_EQ(bMoved, 1) << ErrorDump();
        ASSERT_EQ(s->HEndehors(), 0);
        const Row row = RecordRow();
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row[0], Cell(std::to_string(nId)));
      }
      m_pclError->Reset();
      EXPECT_EQ(s->bFetch(bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS, 0, 1, nullptr), 1)
          << ErrorDump();
      EXPECT_EQ(s->HEndehors(), 1) << "the browse ends after its last row";
    }
  }
  ASSERT_TRUE(Run("DROP TABLE IF EXISTS " + table));
}

}  // namespace
}  // namespace kqtest
