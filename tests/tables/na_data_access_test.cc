// The data access against the fixture's server: opening a table whose
// columns the server's description holds (once), refusing one that lacks an
// item or does not exist, closing its statements, and the existence test
// for names that hold LIKE wildcards, quotes, backslashes and multi-byte
// characters, in both readings of backslashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "items/data_source_description.h"
#include "items/record.h"
#include "kq230/item_type.h"
#include "mariadb/mysql_connection.h"
#include "mariadb/mysql_data_access.h"
#include "mariadb/mysql_driver.h"
#include "sqlbuilder/command.h"
#include "statements/statement.h"
#include "statements/statement_sql.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/driver_server_fixture.h"
#include "tests/mariadb/server_session.h"
#include "tests/support/standin_items.h"
#include "tests/support/utf8_reference.h"
#include "tests/values/bound_values.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// Passed as the key flag of each `id` item given to `Decl`; the opening test expects the record-id
// layout to hold that item alone.
constexpr unsigned short kPrimary = 0x8000;

class DataAccessTest : public DriverServerTest {
 protected:
  DataAccessTest() : DriverServerTest(L"Connection=dataaccess") {}
  void SetUp() override {
    m_nLiveBefore = StandInDescriptionCounts::g_nLive;
    DriverServerTest::SetUp();
  }
  void TearDown() override {
    // `Access` adds one reference to each data access, so each release here must bring the count
    // to zero.
    for (CNADataAccess* p : m_accesses) EXPECT_EQ(p->nRelease(), 0);
    m_accesses.clear();
    // The descriptions are let go only after the data accesses that were built over them.
    for (CStandInDescription* p : m_sources) p->nExternalRelease();
    m_sources.clear();
    DriverServerTest::TearDown();
    // After the driver object: it may hold a description until its end.
    EXPECT_EQ(StandInDescriptionCounts::g_nLive, m_nLiveBefore) << "stand-in objects left";
  }

  // A data access made by the driver's factory over a stand-in description
  // of these items (none: no description).
  CNADataAccess* Access(const wchar_t* pszTable, const std::vector<StandInItemDecl>& items) {
    // Stays null when no items are given: the factory then gets no description, which the
    // query-result test relies on.
    CStandInDescription* piSource = nullptr;
    if (!items.empty()) {
      piSource = CStandInDescription::pclNew(pszTable, items, 12);
      m_sources.push_back(piSource);
    }
    // A static cast: the first test checks with `dynamic_cast` that the factory really made a
    // `CMySQLDataAccess`.
    auto* p = static_cast<CNADataAccess*>(
        m_pclDriver->pclAllocDataAccess(piSource, m_session.pclConnection(), m_pclError));
    p->AddRef();
    m_accesses.push_back(p);
    return p;
  }
  // The error object's dump as UTF-8, for failure messages; tests call `Reset` first so it shows
  // only the step just made.
  std::string ErrorText() const { return Utf8(m_pclError->StringDump().pszGet()); }

  int m_nLiveBefore = 0;
  // The data accesses `Access` made, each holding the one reference it added.
  std::vector<CNADataAccess*> m_accesses;
  // The descriptions `Access` made, released after the data accesses.
  std::vector<CStandInDescription*> m_sources;
};

TEST_F(DataAccessTest, TheDriverMakesTheMariaDBDataAccess) {
  CNADataAccess* p = Access(L"kqda_any", {Decl(L"id", NA_IT_I4, 4)});
  ASSERT_NE(dynamic_cast<CMySQLDataAccess*>(p), nullptr);
  EXPECT_EQ(p->bNbEnrNeedParse(), 0) << "MariaDB counts rows with COUNT(*)";
  EXPECT_EQ(p->bSourceIsQuery(), 0);
  // The table name comes back quoted in backquotes.
  EXPECT_STREQ(p->pszGetDBTableName(), L"`kqda_any`");
}

TEST_F(DataAccessTest, OpensATableOnceAndLaysItsRecordOut) {
  CreateTable("kqda_cust", "id INT NOT NULL PRIMARY KEY, name VARCHAR(20), city VARCHAR(20)");
  // Only two items are declared though the table has three columns: the record follows the
  // declared items, while the imported description holds all three.
  CNADataAccess* p = Access(L"kqda_cust", {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                           Decl(L"name", NA_IT_TEXTE, 21)});
  m_pclError->Reset();
  ASSERT_EQ(p->bHOuvre(static_cast<_eNA_ACCESS>(0), L"kqda_cust"), 1) << ErrorText();
  EXPECT_EQ(p->bIsOpened(), 1);
  CNARecord* pclRecord = p->pclGetRecordNoRef();
  ASSERT_NE(pclRecord, nullptr);
  EXPECT_EQ(pclRecord->nGetColumnNbr(), 2) << "the server's description lays the record out";
  ASSERT_NE(p->pclGetImportedNoRef(), nullptr);
  EXPECT_EQ(p->pclGetImportedNoRef()->nGetNumItems(), 3) << "the table as the database has it";
  // The record's column points at the imported description's own item object, not at an equal one.
  EXPECT_EQ(pclRecord->pclGetColumnNoRef(L"id")->piGetImportedItemDescNoRef(),
            p->pclGetImportedNoRef()->pclNAGetItem(L"id", 0));
  EXPECT_EQ(p->piGetDataSourceNoRef(), static_cast<INADataSourceDescription*>(m_sources.back()));
  ASSERT_EQ(p->pclGetRecordIdLayout()->nGetItemCount(), 1);
  EXPECT_STREQ(p->pclGetRecordIdLayout()->pclGetColumnNoRef(0)->pszGetName(), L"id");

  // An open data access answers at once, keeping what it has.
  ASSERT_TRUE(m_session.bRun("DROP TABLE kqda_cust"));
  // The table is gone, yet the open returns 1 and the record pointer is unchanged, so opening an
  // opened access does not reach the server.
  EXPECT_EQ(p->bHOuvre(static_cast<_eNA_ACCESS>(0), L"kqda_cust"), 1);
  EXPECT_EQ(p->pclGetRecordNoRef(), pclRecord);

  // Closing drops both the record and the imported description, and a second close still returns
  // 1.
  EXPECT_EQ(p->bHFerme(), 1);
  EXPECT_EQ(p->bIsOpened(), 0);
  EXPECT_EQ(p->pclGetRecordNoRef(), nullptr);
  EXPECT_EQ(p->pclGetImportedNoRef(), nullptr);
  EXPECT_EQ(p->bHFerme(), 1) << "closing twice";
}

// The missing item is checked by user error 20 and its name in the text; the missing table is
// checked by native code 1146.
TEST_F(DataAccessTest, AnOpeningThatFailsLeavesItClosedWithItsErrorAtLevelTwo) {
  CreateTable("kqda_short", "id INT NOT NULL PRIMARY KEY, name VARCHAR(20)");
  struct Case {
    const char* name;
    const wchar_t* table;
    unsigned int nUserError;     // 0: not checked
    unsigned int nNativeError;   // 0: not checked
  } const cases[] = {
      {"an item the table lacks", L"kqda_short", 20, 0},
      {"a table that does not exist", L"kqda_missing", 0, 1146},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases declare `phone`, which `kqda_short` lacks.
    CNADataAccess* p = Access(c.table, {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                        Decl(L"phone", NA_IT_TEXTE, 21)});
    m_pclError->Reset();
    EXPECT_EQ(p->bHOuvre(static_cast<_eNA_ACCESS>(0), c.table), 0);
    EXPECT_EQ(p->bIsOpened(), 0);
    EXPECT_EQ(p->pclGetRecordNoRef(), nullptr);
    EXPECT_EQ(p->pclGetImportedNoRef(), nullptr);
    EXPECT_EQ(static_cast<int>(m_pclError->eGetErrorLevel()), 2);
    if (c.nUserError != 0) {
      EXPECT_EQ(m_pclError->dwGetErrorId(), c.nUserError) << ErrorText();
      EXPECT_NE(ErrorText().find("phone"), std::string::npos) << ErrorText();
    }
    if (c.nNativeError != 0) {
      EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), c.nNativeError);
    }
  }
}

TEST_F(DataAccessTest, ClosingLetsEveryStatementGo) {
  CreateTable("kqda_st", "id INT NOT NULL PRIMARY KEY, name VARCHAR(20)");
  CNADataAccess* p = Access(L"kqda_st", {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                         Decl(L"name", NA_IT_TEXTE, 21)});
  // A null name opens the table named by the description, here `kqda_st`.
  ASSERT_EQ(p->bHOuvre(static_cast<_eNA_ACCESS>(0), nullptr), 1) << ErrorText();
  CNAStatement* pclByName = p->_pclInitStatement(L"name");
  ASSERT_NE(pclByName, nullptr);
  // Asking again for an item, in any case, returns the statement already made rather than a new
  // one.
  EXPECT_EQ(p->_pclInitStatement(L"NAME"), pclByName) << "items compare without regard to case";
  CNAStatement* pclById = p->_pclInitStatement(L"id");
  ASSERT_NE(pclById, nullptr);
  EXPECT_NE(pclById, pclByName);
  EXPECT_EQ(p->nGetStatementCount(), 2);
  // The current statement is the one asked for last.
  EXPECT_EQ(p->pclGetCurrentStatementNoRef(), pclById);
  EXPECT_EQ(pclByName->pclGetDataAccessNoRef(), static_cast<CNAStatementsDataAccess*>(p));
  // Two references: the data access's and this one, so the statement outlives the close.
  pclByName->AddRef();  // held past the closing, as a caller might
  EXPECT_EQ(pclByName->nGetRefCount(), 2);

  EXPECT_EQ(p->bHFerme(), 1);
  EXPECT_EQ(p->nGetStatementCount(), 0);
  EXPECT_EQ(p->pclGetCurrentStatementNoRef(), nullptr);
  EXPECT_EQ(pclByName->nGetRefCount(), 1) << "the data access gave its reference back";
  EXPECT_EQ(pclByName->pclGetDataAccessNoRef(), nullptr) << "no call back into the data access";
  EXPECT_EQ(pclByName->pclGetRecordNoRef(), nullptr) << "the record went with the data access";
  // Whatever the holder still asks of it fails cleanly.
  EXPECT_EQ(pclByName->bExecute(0, 1), 1) << "no command: nothing to run";
  EXPECT_EQ(pclByName->bFetch(NA_PARSE_FIRST, 0, 1, nullptr), 1);
  EXPECT_EQ(pclByName->HEndehors(), 1);
  // The last reference: the statement ends here.
  EXPECT_EQ(pclByName->nRelease(), 0);

  // Opened again, it starts with no statement; its release lets the new
  // ones go too (the leak balance of the program checks it).
  ASSERT_EQ(p->bHOuvre(static_cast<_eNA_ACCESS>(0), nullptr), 1) << ErrorText();
  EXPECT_EQ(p->nGetStatementCount(), 0);
  // An empty item name still yields a statement; it is left for the data access's release in
  // `TearDown`.
  ASSERT_NE(p->_pclInitStatement(L""), nullptr);
}

TEST_F(DataAccessTest, ATableExistsOnlyUnderItsOwnNameInEitherReadingOfBackslashes) {
  const char* created[] = {
      "`kqda_xzy`",       "`kqda_pXXq`",         "`kqda_back\\slash`", "`kqda_bsX`",
      "`kqda_quo'te`",    "`kqda_bq``tick`",     "`kqda_\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD`",
  };
  // Each name is already backquoted; a doubled backquote stands for one in the table's name.
  for (const char* quoted : created) CreateTable(quoted, "id INT");
  struct Case {
    const char* name;
    std::wstring table;
    int bExists;
  };
  // The unmatched names would each find a created table if passed as an unescaped LIKE pattern:
  // `kqda_x_y` matches `kqda_xzy`, `kqda_p%q` matches `kqda_pXXq`, `kqda_%` matches all of them,
  // and `kqda_bs\` against `kqda_bsX` tests the backslash.
  const std::vector<Case> cases = {
      {"a plain name", L"kqda_xzy", 1},
      {"\"_\" matches no other character", L"kqda_x_y", 0},
      {"\"%\" matches no other characters", L"kqda_p%q", 0},
      {"\"%\" alone", L"kqda_%", 0},
      {"a backslash", L"kqda_back\\slash", 1},
      {"a backslash matches no other character", L"kqda_bs\\", 0},
      {"a quote", L"kqda_quo'te", 1},
      {"a backquote", L"kqda_bq`tick", 1},
      {"multi-byte characters", L"kqda_\u00E9\u20AC\u4E2D", 1},
      {"a prefix of them", L"kqda_\u00E9\u20AC", 0},
      {"a table that does not exist", L"kqda_none", 0},
  };
  // The data access's own table does not matter here: `bFichierExiste` tests only the name it is
  // given.
  CNADataAccess* p = Access(L"kqda_xzy", {Decl(L"id", NA_IT_I4, 4)});
  // The first pass keeps the session's modes; the second adds NO_BACKSLASH_ESCAPES, where a
  // backslash in a string literal is an ordinary character, and both passes expect the same
  // results.
  for (const char* mode : {"", ",NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(std::string("sql_mode") + mode);
    if (*mode != '\0') {
      // CONCAT keeps the modes already set, and the mode's leading comma separates it from them.
      ASSERT_TRUE(m_session.bRun(std::string("SET SESSION sql_mode = CONCAT(@@sql_mode, '") +
                                 mode + "')"));
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Starts at -1 so that each case shows `bFichierExiste` wrote its answer.
      int bExists = -1;
      m_pclError->Reset();
      EXPECT_EQ(p->bFichierExiste(c.table.c_str(), &bExists), 1) << ErrorText();
      EXPECT_EQ(bExists, c.bExists);
    }
  }
}

TEST_F(DataAccessTest, TheExistenceTestReportsAConnectionTheServerDropped) {
  CNADataAccess* p = Access(L"kqda_any", {Decl(L"id", NA_IT_I4, 4)});
  // The session ends itself: the server drops it in the middle of the
  // statement, which fails as it should.
  CNAError clKill;
  // Its outcome goes into `clKill`, so `m_pclError` carries only the existence test's failure.
  m_session.pclConnection()->bExecuteQueryNoResult(&clKill, L"KILL CONNECTION_ID()");
  int bExists = -1;
  m_pclError->Reset();
  EXPECT_EQ(p->bFichierExiste(L"kqda_any", &bExists), 0);
  // A failed test still writes 0 to the output.
  EXPECT_EQ(bExists, 0);
  const unsigned int nNative = m_pclError->dwGetDataBaseErrorCode();
  // Either of the two client codes is accepted.
  EXPECT_TRUE(nNative == 2006 || nNative == 2013) << ErrorText();
  EXPECT_TRUE(m_pclError->bLinkLost()) << ErrorText();
}

TEST_F(DataAccessTest, AQueryResultBecomesTheImportedDescriptionOfADataAccessWithoutOne) {
  // No items: the factory gets no description.
  CNADataAccess* pclQuery = Access(L"", {});
  EXPECT_EQ(pclQuery->bHasDataSourceDescription(), 0);
  CNAStatement* pclStatement = pclQuery->_pclInitStatement(L"");
  ASSERT_NE(pclStatement, nullptr);
  CNAStatementSQL* pclResult = pclStatement->pclGetStatementSQLNoRef();
  ASSERT_NE(pclResult, nullptr) << ErrorText();
  ASSERT_EQ(pclResult->bExecuteDirect(L"SELECT 1 AS num, 'x' AS txt", nullptr, 0), 1)
      << ErrorText();
  // The result's columns `num` and `txt` become the imported description, which then also serves
  // as the data source description.
  ASSERT_EQ(pclQuery->bInitImportedDataSourceDesc(pclStatement), 1) << ErrorText();
  ASSERT_NE(pclQuery->pclGetImportedNoRef(), nullptr);
  EXPECT_EQ(pclQuery->piGetDataSourceNoRef(),
            static_cast<INADataSourceDescription*>(pclQuery->pclGetImportedNoRef()));
  EXPECT_EQ(pclQuery->bHasDataSourceDescription(), 1);
  ASSERT_EQ(pclQuery->pclGetImportedNoRef()->nGetNumItems(), 2);
  EXPECT_STREQ(pclQuery->pclGetImportedNoRef()->pclGetItem(0)->pszGetName(), L"num");
  EXPECT_STREQ(pclQuery->pclGetImportedNoRef()->pclGetItem(1)->pszGetName(), L"txt");
  // Ends the result before the second data access is made.
  pclResult->bReset();

  // A table's data access reads by the server's description: nothing to
  // import.
  CNADataAccess* pclTable = Access(L"kqda_any", {Decl(L"id", NA_IT_I4, 4)});
  CNAStatement* pclOther = pclTable->_pclInitStatement(L"id");
  ASSERT_NE(pclOther, nullptr);
  // Returns 1 yet leaves no imported description, since the table's own description is used.
  EXPECT_EQ(pclTable->bInitImportedDataSourceDesc(pclOther), 1);
  EXPECT_EQ(pclTable->pclGetImportedNoRef(), nullptr);
}

TEST_F(DataAccessTest, BrowsesTablesWhoseNamesHoldQuotesBackslashesAndMultiByteCharacters) {
  struct Case {
    const char* quoted;
    std::wstring name;
  };
  const Case cases[] = {
      {"`kqda_br_back\\slash`", L"kqda_br_back\\slash"},
      {"`kqda_br_quo'te`", L"kqda_br_quo'te"},
      {"`kqda_br_bq``tick`", L"kqda_br_bq`tick"},
      {"`kqda_br_\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD`", L"kqda_br_\u00E9\u20AC\u4E2D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    // The rows go in out of key order (3, 1, 2), so reading `abc` shows the browse follows `id`.
    CreateTable(c.quoted, "id INT NOT NULL PRIMARY KEY, v VARCHAR(10)");
    ASSERT_TRUE(m_session.bRun(std::string("INSERT INTO ") + c.quoted +
                               " VALUES (3, 'c'), (1, 'a'), (2, 'b')"));
    CNADataAccess* p = Access(c.name.c_str(), {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                               Decl(L"v", NA_IT_TEXTE, 11)});
    m_pclError->Reset();
    ASSERT_EQ(p->bHOuvre(static_cast<_eNA_ACCESS>(0), nullptr), 1) << ErrorText();
    for (int bCached : {0, 1}) {
      SCOPED_TRACE(bCached ? "cached" : "not cached");
      CNAStatement* s = p->_pclInitStatement(L"id");
      ASSERT_NE(s, nullptr);
      auto* pclCommand = static_cast<CNACommand*>(
          m_pclDriver->pclAllocCommand(m_pclError, m_session.pclConnection()));
      // The reference is held only while the query is built from the command.
      pclCommand->AddRef();
      ASSERT_EQ(s->bBuildQuerySELECT(pclCommand, 0, L"id", 1, nullptr), 1) << ErrorText();
      pclCommand->nRelease();
      // Only the second pass enables the cache, before execution; both passes must read the same
      // rows.
      if (bCached) s->EnableCache(1);
      ASSERT_EQ(s->bExecute(0, 1), 1) << ErrorText();
      std::wstring strRead;
      // The first fetch is FIRST, every later one NEXT, until the statement stands out of data.
      for (eNA_PARSEDIRECTION e = NA_PARSE_FIRST;; e = NA_PARSE_NEXT) {
        ASSERT_EQ(s->bFetch(e, 0, 1, nullptr), 1) << ErrorText();
        if (s->HEndehors()) break;
        CAny v;
        ASSERT_EQ(p->pclGetRecordNoRef()->pclGetColumnNoRef(L"v")->bGetCurrentValue(&v, 0), 1);
        strRead += AsText(v);
      }
      EXPECT_EQ(strRead, L"abc");
      // Closes this pass's statement before the next pass asks for one on `id` again.
      s->Close();
    }
    EXPECT_EQ(p->bHFerme(), 1);
  }
}

}  // namespace
}  // namespace kqtest
