// The data access's count in process on the fixture's server: the rows of
// the current browse without its window, against the client's COUNT(*) of
// the same rows; the browse's active filter counts, its search does not;
// the browse goes on from where it stood; crossed-out and deleted records
// count 0 without a word to the server; an empty table and a table whose
// rows the driver deleted count 0.
#include <gtest/gtest.h>

#include <string>

#include "core/user_errors.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/record.h"
#include "kq230/na_table_interface.h"
#include "sqlbuilder/filter.h"
#include "statements/statement.h"
#include "tables/na_data_access.h"
#include "tests/mariadb/client_library.h"
#include "tests/tables/data_access_browse_fixture.h"
#include "values/any.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

class DataAccessCountTest : public DataAccessBrowseTest {
 protected:
  // The driver's count; -2 when it failed.
  long long Count(unsigned int dwWhat = NA_NBENR_ACTIVE) {
    m_pclError->Reset();
    long long llCount = -9;
    if (!m_pclAccess->bHNbEnr(&llCount, dwWhat, NA_NBENR_FLAGS_NONE)) {
      EXPECT_EQ(llCount, -1) << "a failed count answers no number";
      return -2;
    }
    return llCount;
  }
  // The client's count of the people table's rows where the condition holds.
  long long ClientCount(const std::string& where = "") {
    return std::stoll(m_session.FirstCells("SELECT COUNT(*) FROM " + m_table + where).at(0));
  }
};

TEST_F(DataAccessCountTest, TheCountIsEveryRowWhateverWindowTheBrowseStandsInAndTheBrowseGoesOn) {
  MakePeople(120);
  Open(5);  // windows of five rows
  EXPECT_EQ(Count(), ClientCount()) << Dump();
  const std::vector<long long> byName = Ids("name, id");
  ASSERT_EQ(byName.size(), 120u);
  ASSERT_EQ(Read(L"name", NA_PARSE_FIRST), byName[0]);
  for (size_t i = 1; i < 12; ++i) ASSERT_EQ(Read(L"name", NA_PARSE_NEXT), byName[i]);
  EXPECT_EQ(Count(), 120) << Dump();
  // The browse stands where it stood, both ways.
  EXPECT_EQ(Read(L"name", NA_PARSE_NEXT), byName[12]);
  EXPECT_EQ(Read(L"name", NA_PARSE_PREVIOUS), byName[11]);
  EXPECT_EQ(Count(), 120) << Dump();
  WalkAtRandom(L"name", byName, 11, 7, 60, 3, 0);
}

TEST_F(DataAccessCountTest, ASearchDoesNotNarrowTheCount) {
  MakePeople(60);
  Open(5);
  CAny clName;
  clName.__SetType(VX_DSTRW, 0);
  const std::wstring strName = L"n3";
  clName.SetValueByte(strName.data(), static_cast<unsigned int>(strName.size() * sizeof(wchar_t)));
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  ASSERT_EQ(m_pclAccess->bHRecherche(L"name", &clName, 0, 0, kNoLock, &eOut, 1, 0), 1) << Dump();
  ASSERT_LT(ClientCount(" WHERE name = 'n3'"), 60);
  EXPECT_EQ(Count(), 60) << Dump();
}

TEST_F(DataAccessCountTest, TheBrowsesActiveFilterCountsAndAnInactiveOneDoesNot) {
  MakePeople(120);
  Open(5);
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  CNAStatement* pclBrowse = m_pclAccess->pclGetCurrentStatementNoRef();
  ASSERT_NE(pclBrowse, nullptr);
  CNARecord* pclRecord = m_pclAccess->pclGetRecordNoRef();
  CInterfRef<CNAFilter> refFilter(new CNAFilter(m_pclError, m_session.pclConnection()));
  CAny clLow;
  CAny clHigh;
  clLow.SetI4(30);
  clHigh.SetI4(90);
  INAItemDescription* piN = pclRecord->pclGetColumnNoRef(L"n")->piGetItemNoRef();
  ASSERT_EQ(refFilter.pGet()->bSetFilter(pclRecord, piN, &clLow, 1, &clHigh, 1, nullptr, 0), 1)
      << Dump();
  pclBrowse->SetFilter(refFilter.pGet());
  struct Case {
    const char* name;
    int bActive;
    long long expected;
  };
  const Case cases[] = {
      {"active: the rows between its bounds", 1, ClientCount(" WHERE n BETWEEN 30 AND 90")},
      {"inactive: every row", 0, ClientCount()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refFilter.pGet()->ActivateFilter(c.bActive);
    EXPECT_EQ(Count(), c.expected) << Dump();
  }
  EXPECT_EQ(cases[0].expected, 21);
  pclBrowse->SetFilter(nullptr);
}

TEST_F(DataAccessCountTest, CrossedOutAndDeletedRecordsAloneCountZeroAndAskNothing) {
  MakePeople(30);
  Open(5);
  struct Case {
    const char* name;
    unsigned int dwWhat;
    long long expected;
    bool bAsksTheServer;
  };
  const Case cases[] = {
      {"no bit: the records in use", 0, 30, true},
      {"records in use", NA_NBENR_ACTIVE, 30, true},
      {"crossed out", NA_NBENR_CROSSED_OUT, 0, false},
      {"deleted", NA_NBENR_DELETED, 0, false},
      {"crossed out and deleted", NA_NBENR_CROSSED_OUT | NA_NBENR_DELETED, 0, false},
      {"all three", NA_NBENR_ACTIVE | NA_NBENR_CROSSED_OUT | NA_NBENR_DELETED, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long long llBefore = Selects();
    EXPECT_EQ(Count(c.dwWhat), c.expected) << Dump();
    // A count asked of the server is one SELECT of the same session.
    EXPECT_EQ(Selects() - llBefore, c.bAsksTheServer ? 1 : 0);
  }
}

TEST_F(DataAccessCountTest, AnEmptyTableAndATableWhoseRowsTheDriverDeletedCountZero) {
  MakePeople(0);
  Open(5);
  EXPECT_EQ(Count(), 0) << Dump();
  Release();
  MakePeople(4);
  Open(2);
  ASSERT_EQ(Count(), 4) << Dump();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_GT(Read(L"id", NA_PARSE_FIRST), 0);
    ASSERT_EQ(m_pclAccess->bHSupprime(0, NA_LOCK_DEFAULT), 1) << Dump();
  }
  EXPECT_EQ(ClientCount(), 0);
  EXPECT_EQ(Count(), 0) << Dump();
  EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), -1);
}

TEST_F(DataAccessCountTest, AClosedDataAccessCountsNothingAndSaysItIsNotOpen) {
  MakePeople(3);
  Open(5);
  ASSERT_EQ(m_pclAccess->bHFerme(), 1);
  EXPECT_EQ(Count(), -2);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrTableNotOpen) << Dump();
  long long* pllNone = nullptr;
  EXPECT_EQ(m_pclAccess->bHNbEnr(pllNone, NA_NBENR_ACTIVE, 0), 0);
}

}  // namespace
}  // namespace kqtest
