// Filters as the server sets them on a table object, through kq230maria.so
// loaded by the stand-in host against the fixture's server, where kqhost's
// commands cannot reach: the server's description of a descending item, the
// read flags of each read chosen one by one, and a context that never
// opened the table.
//
// Reference model: a filtered browse is the unfiltered browse of the same
// item, read through the driver, with the rows the filter keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/harness/batch_row_printer.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "kq230/item_type.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "tests/mariadb/client_library.h"
#include "tests/tables/host_table_fixture.h"
#include "tests/support/standin_items.h"
#include "values/any.h"

namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

using kqtest::Decl;

constexpr unsigned short kPrimary = 0x8000;
constexpr unsigned short kDuplicates = 0x2000;
constexpr unsigned short kDescending = 0x0400;
constexpr unsigned int kKeepFilter = 0x8000;
const _eNA_ACCESS kReadWrite = static_cast<_eNA_ACCESS>(0);
constexpr int kRows = 60;

CAny Int(int n) {
  CAny v;
  v.SetI4(n);
  return v;
}

// One row as the browse reads it: its id and score.
struct Row {
  int id;
  int score;
  bool operator==(const Row& o) const { return id == o.id && score == o.score; }
};

void PrintTo(const Row& r, std::ostream* os) { *os << "(" << r.id << "," << r.score << ")"; }

class TableFilterThroughTheHost : public kqtest::HostTableTest {
 protected:
  void SetUp() override {
    std::string strRows;
    for (int i = 1; i <= kRows; ++i) {
      strRows += (i > 1 ? ",(" : "(") + std::to_string(i) + "," + std::to_string(i * 7 % 25) +
                 ",'n" + std::to_string(i % 11) + "')";
    }
    // Windows of 4 rows: every browse crosses many of them.
    SetUpTable("kqtab_filter",
               "id INT NOT NULL PRIMARY KEY, score INT NOT NULL,"
               " name VARCHAR(20) NULL, KEY score_k (score), KEY name_k (name)",
               strRows,
               {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                Decl(L"score", NA_IT_I4, 4, kDuplicates | kDescending, false),
                Decl(L"name", NA_IT_TEXTE, 21, kDuplicates)},
               12, 4);
    if (HasFatalFailure()) return;
    ASSERT_EQ(m_piTable->bHOuvre(&m_ctx, kReadWrite, nullptr), 1) << Error();
  }
  void CloseContexts() override { m_piTable->bHFerme(&m_ctx); }

  std::string Error() { return Narrow(m_piTable->piGetLastError(&m_ctx)->pszGetError()); }

  // The record's row; {-1, -1} out of range.
  Row Current(const wchar_t* pszItem) {
    int bOut = 0;
    EXPECT_EQ(m_piTable->bHEnDehors(&m_ctx, pszItem, &bOut), 1);
    if (bOut) return {-1, -1};
    CNAZBRecordBase* pclRecord = nullptr;
    EXPECT_EQ(m_piTable->bGetRecord(&m_ctx, &pclRecord), 1) << Error();
    if (pclRecord == nullptr) return {-1, -1};
    Row row{-1, -1};
    for (int i = 0; i < 2; ++i) {
      INAItemDescription* piItem = m_piSource->piNAGetItem(static_cast<unsigned int>(i));
      std::string strField, strError;
      EXPECT_TRUE(m_printer.bFormatField(*pclRecord, piItem, &strField, &strError)) << strError;
      (i == 0 ? row.id : row.score) = std::atoi(strField.c_str());
      piItem->nExternalRelease();
    }
    return row;
  }
  Row Read(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection, unsigned int nFlags = 0) {
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    const int bRead = m_piTable->bHLitxxx(&m_ctx, pszItem, eDirection, 0, NA_LOCK_NONE, &eGot, nFlags);
    EXPECT_EQ(bRead, 1) << Error();
    return Current(pszItem);
  }
  // The whole browse of the item from its start (or its end, backwards).
  std::vector<Row> All(const wchar_t* pszItem, bool bForward, unsigned int nFlags = 0) {
    std::vector<Row> rows;
    for (Row r = Read(pszItem, bForward ? NA_PARSE_FIRST : NA_PARSE_LAST, nFlags); r.id >= 0;
         r = Read(pszItem, bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS, nFlags)) {
      rows.push_back(r);
      if (rows.size() > kRows) break;
    }
    return rows;
  }
  static std::vector<Row> Kept(const std::vector<Row>& rows, const std::function<bool(Row)>& keep) {
    std::vector<Row> out;
    for (const Row& r : rows)
      if (keep(r)) out.push_back(r);
    return out;
  }
  int Filter(const wchar_t* pszItem, const CAny* pMin, int bMinIn, const CAny* pMax, int bMaxIn) {
    return m_piTable->bHFiltre(&m_ctx, pszItem, pMin, bMinIn, pMax, bMaxIn, nullptr);
  }

  CStandInContext m_ctx{21, 1};
  CBatchRowPrinter m_printer;
};

TEST_F(TableFilterThroughTheHost, ADescendingItemTakesItsBoundsInItsOwnOrder) {
  // Unfiltered, the item reads from its greatest value down.
  const std::vector<Row> down = All(L"score", true);
  ASSERT_EQ(down.size(), static_cast<size_t>(kRows));
  ASSERT_GT(down.front().score, down.back().score);
  std::vector<Row> up(down.rbegin(), down.rend());
  EXPECT_EQ(All(L"score", false), up);
  struct Case {
    const char* name;
    int first, second;      // the bounds as the browse meets them
    int bFirstIn, bSecondIn;
    std::function<bool(Row)> keep;
  };
  const Case cases[] = {
      {"inclusive", 20, 10, 1, 1, [](Row r) { return r.score >= 10 && r.score <= 20; }},
      // The bounds trade places, their inclusive flags do not: the first
      // flag is the lesser value's.
      {"first flag off", 20, 10, 0, 1, [](Row r) { return r.score > 10 && r.score <= 20; }},
      {"second flag off", 20, 10, 1, 0, [](Row r) { return r.score >= 10 && r.score < 20; }},
      {"one value", 7, 7, 1, 1, [](Row r) { return r.score == 7; }},
      {"crossing", 10, 20, 1, 1, [](Row) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CAny first = Int(c.first), second = Int(c.second);
    ASSERT_EQ(Filter(L"score", &first, c.bFirstIn, &second, c.bSecondIn), 1) << Error();
    const std::vector<Row> kept = Kept(down, c.keep);
    EXPECT_EQ(All(L"score", true), kept);
    EXPECT_EQ(All(L"score", false), std::vector<Row>(kept.rbegin(), kept.rend()));
  }
  // One bound open: nothing to exchange, the bound given is a maximum (the
  // bounds trade places only when both are given).
  const CAny ten = Int(10);
  ASSERT_EQ(Filter(L"score", nullptr, 1, &ten, 1), 1) << Error();
  EXPECT_EQ(All(L"score", true), Kept(down, [](Row r) { return r.score <= 10; }));
}

TEST_F(TableFilterThroughTheHost, AFilterCarriedToAnotherBrowseIsReplacedThereNeverChanged) {
  const std::vector<Row> byScore = All(L"score", true);
  const CAny ten = Int(10), twenty = Int(20);
  ASSERT_EQ(Filter(L"id", &ten, 1, &twenty, 1), 1) << Error();
  EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), (Row{10, 70 % 25}));
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT), (Row{11, 77 % 25}));
  // Read flag 0x8000: the score browse keeps the id browse's filter.
  const auto inIds = [](Row r) { return r.id >= 10 && r.id <= 20; };
  EXPECT_EQ(All(L"score", true, kKeepFilter), Kept(byScore, inIds));
  // Changed on the score browse: the score browse reads its new filter.
  const CAny nine = Int(9), four = Int(4);
  ASSERT_EQ(Filter(L"score", &nine, 1, &four, 1), 1) << Error();
  EXPECT_EQ(All(L"score", true), Kept(byScore, [](Row r) { return r.score >= 4 && r.score <= 9; }));
  // Switched off there: that browse's own.
  ASSERT_EQ(m_piTable->bHDesactiveFiltre(&m_ctx, L"score", 0), 1) << Error();
  EXPECT_EQ(All(L"score", true), byScore);
  // The id browse goes on where it stood, under its own filter.
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT), (Row{12, 84 % 25}));
  std::vector<Row> rest;
  for (Row r = Read(L"id", NA_PARSE_NEXT); r.id >= 0; r = Read(L"id", NA_PARSE_NEXT)) rest.push_back(r);
  ASSERT_EQ(rest.size(), 8u);
  EXPECT_EQ(rest.back().id, 20);

  // Carried again, then switched off on the id browse: the score browse
  // that shares it keeps it on.
  EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), (Row{10, 70 % 25}));
  EXPECT_EQ(Read(L"score", NA_PARSE_FIRST, kKeepFilter), Kept(byScore, inIds).front());
  ASSERT_EQ(m_piTable->bHDesactiveFiltre(&m_ctx, L"id", 0), 1) << Error();
  EXPECT_EQ(All(L"id", true).size(), static_cast<size_t>(kRows));
  EXPECT_EQ(All(L"score", true), Kept(byScore, inIds));
}

TEST_F(TableFilterThroughTheHost, AContextThatNeverOpenedTheTableGetsNineteen) {
  CStandInContext other(22, 1);
  const CAny ten = Int(10);
  EXPECT_EQ(m_piTable->bHFiltre(&other, L"id", &ten, 1, &ten, 1, nullptr), 0);
  INAError* piError = m_piTable->piGetLastError(&other);
  EXPECT_EQ(piError->dwGetErrorId(), 19u) << Narrow(piError->pszGetError());
  EXPECT_NE(Narrow(piError->pszGetError()).find(m_strTable), std::string::npos);
  EXPECT_EQ(m_piTable->bHActiveFiltre(&other, L"id", 0), 0);
  EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 19u);
  // Switching off what is not there is no failure.
  EXPECT_EQ(m_piTable->bHDesactiveFiltre(&other, L"id", 0), 1);
  // The opened context is untouched.
  EXPECT_EQ(Read(L"id", NA_PARSE_FIRST).id, 1);
}

TEST_F(TableFilterThroughTheHost, AFilterSetSwitchedOffOrOnMidBrowseGovernsTheVeryNextReadEitherWay) {
  // An unfiltered browse that has stepped on (rows held, windows run)
  // meets each change of its filter at its next read, whichever way it
  // goes: the rows after (or before) its row as read that pass the filter
  // in force then.
  Row r = Read(L"id", NA_PARSE_FIRST);
  while (r.id >= 0 && r.id < 20) r = Read(L"id", NA_PARSE_NEXT);
  ASSERT_EQ(r.id, 20);
  const CAny thirty = Int(30), forty = Int(40);
  ASSERT_EQ(Filter(L"id", &thirty, 1, &forty, 1), 1) << Error();
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT).id, 30);
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT).id, 31);
  EXPECT_EQ(Read(L"id", NA_PARSE_PREVIOUS).id, 30);
  ASSERT_EQ(m_piTable->bHDesactiveFiltre(&m_ctx, L"id", 0), 1) << Error();
  EXPECT_EQ(Read(L"id", NA_PARSE_PREVIOUS).id, 29);
  EXPECT_EQ(Read(L"id", NA_PARSE_PREVIOUS).id, 28);
  ASSERT_EQ(m_piTable->bHActiveFiltre(&m_ctx, L"id", 0), 1) << Error();
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT).id, 30);
  EXPECT_EQ(Read(L"id", NA_PARSE_PREVIOUS).id, -1);
}

}  // namespace
