// The table object as the server drives it.
//
// Through the host: kq230maria.so loaded by the stand-in server against the
// fixture's MariaDB, the way the server calls INATable: a context that never
// opened the table, opening, forwarding, closing, several file objects and
// tables in one context, contexts closed and their identifiers reused, the
// table's last release, and two server threads on one table.
//
// In process: what the boundary cannot show or provoke. A driver of the
// test's own makes the real table object over connections and data accesses
// whose opening and closing the test scripts (a close that fails, an open
// that fails on a data access that existed before), and the test reads the
// counts: live data accesses and tables, the table's data-access table, the
// lookup memo, the driver's contexts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/connection_description.h"
#include "driver/driver_lock.h"
#include "driver/na_context.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_gauge.h"
#include "host/harness/standin_objects.h"
#include "kq230/item_type.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/zb_record.h"
#include "tables/na_data_access.h"
#include "tables/na_table.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "tests/support/bound_framework.h"
#include "tests/support/standin_items.h"

namespace {

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

using kq230::test_support::MariadbServer;
using kq230::test_support::SecondSession;
using kq230::test_support::UniqueName;
using kqtest::Decl;

// Error id the tests expect from a table whose context never opened it, or closed it. It is
// checked on the table's error for that context and, while the driver does not know the context,
// on the driver's own error.
constexpr unsigned int kNotOpened = 19;
// Error id the tests expect from operations the table does not support. In process it is also what
// the table reports after the scripted connection or data access raises.
constexpr unsigned int kNotOffered = 8;
// Key attribute given to each "id" item, matching the PRIMARY KEY column that SetUp creates; the
// value is passed as it stands.
constexpr unsigned short kPrimary = 0x8000;
// Enumerator value 0 of the access mode, handed to every opening in both fixtures.
const _eNA_ACCESS kReadWrite = static_cast<_eNA_ACCESS>(0);

// Converts each char to one wchar_t with no decoding, so only ASCII names come through unchanged.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// ===========================================================================
// Through the host, against the fixture's server

class TableThroughTheHost : public kqtest::NativeAccessTest {
 protected:
  // Builds, in order, the base fixture, the server description, a second session, two freshly
  // created tables and the host connection. A failed ASSERT stops SetUp, and TearDown still undoes
  // whatever was reached.
  void SetUp() override {
    m_nLiveDescriptions = StandInDescriptionCounts::g_nLive;
    kqtest::NativeAccessTest::SetUp();
    // Stops here when the base could not set up, so nothing below runs against a half-built
    // fixture.
    if (HasFatalFailure()) return;
    const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
    // An unset or empty KQ_MARIADB_ENV falls back to the compile-time default path.
    const char* pszPath = pszEnv != nullptr && *pszEnv ? pszEnv : KQ_DEFAULT_MARIADB_ENV;
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(pszPath, &m_server, &strError))
        << strError;
    // A session separate from the driver's connection; the tests use it only to create, fill and
    // drop tables behind the driver's back.
    ASSERT_TRUE(m_other.Open(m_server, &strError)) << strError;
    // Set only after a successful open, so TearDown sends its DROPs only through a session that
    // works.
    m_bOtherOpen = true;
    m_strCustomers = UniqueName("kqtab_cust");
    m_strOrders = UniqueName("kqtab_ord");
    // Run answers 0u when the statement succeeds. CREATE OR REPLACE discards a table of the same
    // name left by an earlier run.
    ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + m_strCustomers +
                          " (id INT NOT NULL PRIMARY KEY, name VARCHAR(20))"),
              0u);
    ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + m_strOrders +
                          " (id INT NOT NULL PRIMARY KEY, amount INT)"),
              0u);
    // The server-side connection object that every piGetTable call receives; TearDown releases the
    // fixture's reference to it.
    m_piHost = NewConnection(CStandInConnection::ROUTE_TCP);
  }

  void TearDown() override {
    // Gives each table still held the server's release. A result of 0 shows the fixture's
    // reference was the last external one.
    for (INATable* pi : m_tables) EXPECT_EQ(pi->nExternalRelease(), 0);
    m_tables.clear();
    for (CStandInDescription* p : m_sources) {
      // A count of 1 is the fixture's own reference from pclNew; anything higher means a table
      // object still holds the description.
      EXPECT_EQ(p->nGetRefCount(), 1) << "the driver still holds a description";
      p->nExternalRelease();
    }
    m_sources.clear();
    // Released only after the tables and descriptions that were obtained through it.
    if (m_piHost != nullptr) m_piHost->nExternalRelease();
    kqtest::NativeAccessTest::TearDown();
    // Checked after the base tear-down, so descriptions the driver lets go only while it shuts
    // down are counted too.
    EXPECT_EQ(StandInDescriptionCounts::g_nLive, m_nLiveDescriptions) << "stand-in objects left";
    if (m_bOtherOpen) {
      // Runs even when a test stopped mid-way; IF EXISTS covers a table SetUp never got to create.
      m_other.Run("DROP TABLE IF EXISTS " + m_strCustomers);
      m_other.Run("DROP TABLE IF EXISTS " + m_strOrders);
      m_other.Close();
    }
  }

  // A description of the server's analysis for the table (owned by the
  // fixture).
  CStandInDescription* Source(const std::string& strTable,
                              const std::vector<StandInItemDecl>& items) {
    // pclNew returns the description with one reference, which m_sources keeps until TearDown. The
    // 12 is passed on unchanged.
    CStandInDescription* p = CStandInDescription::pclNew(Wide(strTable).c_str(), items, 12);
    // Recorded before returning, so TearDown checks and releases every description, including ones
    // whose table could not be made.
    m_sources.push_back(p);
    return p;
  }
  CStandInDescription* Customers() {
    // Items mirror the columns created in SetUp: the key id and the text column name.
    return Source(m_strCustomers,
                  {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"name", NA_IT_TEXTE, 21)});
  }
  CStandInDescription* Orders() {
    // Items mirror the orders table: the key id and the integer column amount.
    return Source(m_strOrders,
                  {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"amount", NA_IT_I4, 4)});
  }
  // The driver's table object for the description; the fixture releases it.
  INATable* Table(CStandInDescription* piSource) {
    // The driver's table object for this description over the host connection. The tests compare
    // it against repeat calls and count its references.
    INATable* pi = m_piDriver->piGetTable(m_piHost, piSource);
    EXPECT_NE(pi, nullptr) << LastError();
    // Only non-null tables are recorded, so TearDown never releases null; callers still stop on
    // their own ASSERT_NE.
    if (pi != nullptr) m_tables.push_back(pi);
    return pi;
  }
  // The server's last release of a table the fixture holds.
  int Release(INATable* pi) {
    // Removes the table from m_tables before releasing it, so TearDown does not release it a
    // second time.
    for (auto it = m_tables.begin(); it != m_tables.end(); ++it) {
      if (*it == pi) {
        m_tables.erase(it);
        break;
      }
    }
    // Returns the external count left after the release; 0 when the fixture held the last one.
    return pi->nExternalRelease();
  }
  std::string ErrorOf(INATable* pi, INAContext* piContext) {
    // Reads the message the table keeps for this context, to print beside failed expectations.
    return Narrow(pi->piGetLastError(piContext)->pszGetError());
  }
  int Read(INATable* pi, INAContext* piContext) {
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    // A first-record read by key "id" with no lock. It answers 1 or 0 as the server's commands do,
    // and its failure sets the context's error.
    return pi->bHLitxxx(piContext, L"id", NA_PARSE_FIRST, 0, NA_LOCK_NONE, &eGot, 0);
  }
  // The read failed because the context never opened the table: user error
  // 19 naming it.
  void ExpectNotOpened(INATable* pi, INAContext* piContext, const std::string& strTable) {
    // Checks three things on one error: the id, the logical table name, and that the message
    // itself contains the table name.
    INAError* piError = pi->piGetLastError(piContext);
    EXPECT_EQ(piError->dwGetErrorId(), kNotOpened) << Narrow(piError->pszGetError());
    EXPECT_EQ(Narrow(piError->pszGetLogicalTableName()), strTable);
    EXPECT_NE(Narrow(piError->pszGetError()).find(strTable), std::string::npos)
        << Narrow(piError->pszGetError());
  }

  // Filled from the description file in SetUp; database is used to build a schema-qualified table
  // name.
  MariadbServer m_server;
  SecondSession m_other;
  bool m_bOtherOpen = false;
  CStandInConnection* m_piHost = nullptr;
  std::string m_strCustomers;
  std::string m_strOrders;
  // Tables from Table() that still need the server's release; Release() takes a table out before
  // releasing it itself.
  std::vector<INATable*> m_tables;
  // Descriptions the fixture owns one reference to each, released in TearDown after their tables.
  std::vector<CStandInDescription*> m_sources;

 private:
  // Live description count taken at the start of SetUp.
  int m_nLiveDescriptions = 0;
};

// Context 11 never opens the table, so every command must answer 0 and leave error 19 naming the
// customers table.
TEST_F(TableThroughTheHost, CommandsOfAContextThatNeverOpenedTheTableRaiseNineteenNamingIt) {
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  CStandInContext ctx(11, 1);
  eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
  long long llCount = 0;
  int nPosition = 0;
  // Pairs each command with its name, so SCOPED_TRACE shows which one failed.
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const std::vector<Case> cases = {
      {"bHLitxxx", [&] { return Read(pi, &ctx); }},
      {"bHLit", [&] { return pi->bHLit(&ctx, 1, NA_LOCK_NONE, &eGot); }},
      {"bSkipRecord",
       [&] { return pi->bSkipRecord(&ctx, L"id", NA_PARSE_NEXT, 2, 0, NA_LOCK_NONE, &eGot, 0); }},
      {"bHAjoute", [&] { return pi->bHAjoute(&ctx, 0, NA_LOCK_NONE); }},
      {"bHNbEnr", [&] { return pi->bHNbEnr(&ctx, &llCount, 0, 0); }},
      {"bHSauvePosition", [&] { return pi->bHSauvePosition(&ctx, L"id", &nPosition, 0); }},
      {"bHActiveFiltre", [&] { return pi->bHActiveFiltre(&ctx, L"id", 0); }},
      {"bHFiltre", [&] { return pi->bHFiltre(&ctx, nullptr, nullptr); }},
      {"bSupprimeTout", [&] { return pi->bSupprimeTout(&ctx); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each command is expected to refuse with 0 before touching any data access.
    EXPECT_EQ(c.call(), 0);
    ExpectNotOpened(pi, &ctx, m_strCustomers);
    // The context is unknown to the driver: its error is the driver's.
    EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), kNotOpened);
  }
  // llGetRecNum returns a record number rather than a flag, so it stays outside the table of
  // cases; 0 is expected here.
  SCOPED_TRACE("llGetRecNum");
  EXPECT_EQ(pi->llGetRecNum(&ctx), 0);
  ExpectNotOpened(pi, &ctx, m_strCustomers);
}

// Closing, freeing a position and switching a filter off answer 1 even though context 12 never
// opened the table.
TEST_F(TableThroughTheHost, CloseFreePositionAndFilterOffAnswerOneWhenTheContextNeverOpenedIt) {
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  CStandInContext ctx(12, 1);
  struct Case {
    const char* name;
    std::function<int()> call;
    bool bResetsTheError;  // closing keeps what the last command reported
  };
  const std::vector<Case> cases = {
      {"bHFerme", [&] { return pi->bHFerme(&ctx); }, false},
      {"bHLiberePosition", [&] { return pi->bHLiberePosition(&ctx, 3); }, true},
      {"bHDesactiveFiltre", [&] { return pi->bHDesactiveFiltre(&ctx, L"id", 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The read first leaves error 19, so each case shows whether its command reset the error or
    // kept it.
    ASSERT_EQ(Read(pi, &ctx), 0);  // leaves 19 behind
    EXPECT_EQ(c.call(), 1);
    // Only the position and filter commands must clear the error to 0. The close is left unchecked
    // and keeps what the read reported.
    if (c.bResetsTheError) {
      EXPECT_EQ(pi->piGetLastError(&ctx)->dwGetErrorId(), 0u);
    }
  }
}

TEST_F(TableThroughTheHost, AnOpenedTableForwardsToTheContextsDataAccessUntilItIsClosed) {
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  CStandInContext ctx(13, 1);
  // Before bHOuvre, the table answers that this context has no open data access.
  EXPECT_EQ(pi->bIsOpened(&ctx), 0);
  ASSERT_EQ(pi->bHOuvre(&ctx, kReadWrite, nullptr), 1) << ErrorOf(pi, &ctx);
  EXPECT_EQ(pi->bIsOpened(&ctx), 1);
  int bNeed = -1;
  EXPECT_EQ(pi->bNbEnrNeedParse(&ctx, &bNeed, L"id"), 1);
  EXPECT_EQ(bNeed, 0) << "MariaDB counts the rows without browsing them";
  // A second opening on the same context answers 1 and leaves the table open, as the next check
  // shows.
  EXPECT_EQ(pi->bHOuvre(&ctx, kReadWrite, nullptr), 1) << "opening again keeps it open";
  EXPECT_EQ(pi->bIsOpened(&ctx), 1);

  // After the close, the next read meets a context with nothing open and raises 19 naming the
  // table.
  EXPECT_EQ(pi->bHFerme(&ctx), 1);
  EXPECT_EQ(pi->bIsOpened(&ctx), 0);
  EXPECT_EQ(Read(pi, &ctx), 0);
  ExpectNotOpened(pi, &ctx, m_strCustomers);
}

// The four unsupported operations must answer 0 with error 8, error type 7 and the logical table
// name, all without closing the open data access.
TEST_F(TableThroughTheHost, TheUnsupportedOperationsRaiseEightInTheContextsError) {
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  CStandInContext ctx(14, 1);
  ASSERT_EQ(pi->bHOuvre(&ctx, kReadWrite, nullptr), 1) << ErrorOf(pi, &ctx);
  void* pMemory = nullptr;
  void* pKey = nullptr;
  unsigned int nSize = 0;
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const std::vector<Case> cases = {
      {"bHInterditModif", [&] { return pi->bHInterditModif(&ctx); }},
      {"bHFinInterditModif", [&] { return pi->bHFinInterditModif(&ctx); }},
      {"bCalculateKeyValue",
       [&] { return pi->bCalculateKeyValue(&ctx, L"id", &pKey, nullptr, &nSize, 0, 0); }},
      {"FreeMemory", [&] { return pi->FreeMemory(&ctx, &pMemory); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), 0);
    INAError* piError = pi->piGetLastError(&ctx);
    EXPECT_EQ(piError->dwGetErrorId(), kNotOffered) << Narrow(piError->pszGetError());
    // The type value is compared as given.
    EXPECT_EQ(piError->eGetErrorType(), eNA_ERRORTYPE(7));
    EXPECT_EQ(Narrow(piError->pszGetLogicalTableName()), m_strCustomers);
  }
  EXPECT_EQ(pi->bIsOpened(&ctx), 1) << "the data access is untouched";
  EXPECT_EQ(pi->bHFerme(&ctx), 1);
}

// Virtual moves are refused both in the capability query and in the call. llRecNum starts at 42 to
// show the refused call leaves it untouched.
TEST_F(TableThroughTheHost, VirtualMovesAreNotOffered) {
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  CStandInContext ctx(15, 1);
  long long llRecNum = 42;
  EXPECT_EQ(pi->bTableVirtualMoveSupported(), 0);
  EXPECT_EQ(pi->bTableVirtualMove(&ctx, L"id", &llRecNum, 0, 0), 0);
  EXPECT_EQ(llRecNum, 42);
}

TEST_F(TableThroughTheHost, AnOpeningThatFailsLeavesNoDataAccessBehind) {
  // The analysis knows an item the database table lacks.
  INATable* pi = Table(Source(m_strCustomers, {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                               Decl(L"phone", NA_IT_TEXTE, 21)}));
  ASSERT_NE(pi, nullptr);
  CStandInContext ctx(16, 1);
  // This opening made the data access itself, so the failure takes it away again.
  EXPECT_EQ(pi->bHOuvre(&ctx, kReadWrite, nullptr), 0);
  // The data access went, and its context with it: the failure is the
  // table's to tell.
  const std::string strDump = ErrorOf(pi, &ctx);
  // The message for the context must name the missing item.
  EXPECT_NE(strDump.find("phone"), std::string::npos) << strDump;
  EXPECT_EQ(pi->bIsOpened(&ctx), 0);
  EXPECT_EQ(Read(pi, &ctx), 0);
  ExpectNotOpened(pi, &ctx, m_strCustomers);
}

// Same mismatched description as the test above, but this time the data access already exists
// before the opening fails.
TEST_F(TableThroughTheHost, AFailedOpeningOfAnExistingDataAccessKeepsIt) {
  INATable* pi = Table(Source(m_strCustomers, {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                               Decl(L"phone", NA_IT_TEXTE, 21)}));
  ASSERT_NE(pi, nullptr);
  CStandInContext ctx(17, 1);
  CStandInGauge clGauge;
  // Reindexing makes the data access (the table's statistics need no
  // opening: it succeeds).
  EXPECT_EQ(pi->bHReindexe(&ctx, NA_REINDEX_DEFAULT, &clGauge), 1) << ErrorOf(pi, &ctx);
  EXPECT_EQ(clGauge.llPosition(), 100) << "reindexed to the end";
  // Fails on the missing phone column. Because the data access existed before this command, it is
  // kept.
  EXPECT_EQ(pi->bHOuvre(&ctx, kReadWrite, nullptr), 0);
  // Still there: a command that needs no open table meets it.
  int bNeed = -1;
  // Answers 1 from the kept data access, which a missing one would not give.
  EXPECT_EQ(pi->bNbEnrNeedParse(&ctx, &bNeed, L"id"), 1) << ErrorOf(pi, &ctx);
  // Closing removes the kept data access, so the read after it raises 19.
  EXPECT_EQ(pi->bHFerme(&ctx), 1);
  EXPECT_EQ(Read(pi, &ctx), 0);
  ExpectNotOpened(pi, &ctx, m_strCustomers);
}

TEST_F(TableThroughTheHost, ReindexingNamesTheTableWithItsSchemaAndATableThatIsNotThereFails) {
  // Each table name reindexed from a context that never opened it.
  struct Case {
    const char* name;
    std::string table;
    bool bDone;
    const char* text;  // of the server's, in the failure
  };
  // Two names that exist, one with the schema prefix, and two that fail in different ways. text is
  // a fragment of the server's own message to find in the failure.
  const std::vector<Case> cases = {
      {"plain name", m_strCustomers, true, ""},
      {"with its schema", m_server.database + "." + m_strCustomers, true, ""},
      // ANALYZE TABLE answers a row of type Error.
      {"a table that is not there", m_strCustomers + "_gone", false, "doesn't exist"},
      // The server refuses the statement itself (the user may not see it).
      {"in a schema that is not there", m_strCustomers + "_nodb." + m_strCustomers, false,
       "denied"},
  };
  // Each case gets its own context id, starting at 40, so no case finds another case's data
  // access.
  unsigned int nContext = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    INATable* pi = Table(Source(c.table, {Decl(L"id", NA_IT_I4, 4, kPrimary, false)}));
    ASSERT_NE(pi, nullptr);
    CStandInContext ctx(nContext++, 1);
    CStandInGauge clGauge;
    EXPECT_EQ(pi->bHReindexe(&ctx, NA_REINDEX_DEFAULT, &clGauge), c.bDone ? 1 : 0);
    INAError* piError = pi->piGetLastError(&ctx);
    const std::string strDump = Narrow(piError->pszGetError());
    // A successful reindex reports three steps (range 100, then 0, then 100); a failed one stops
    // after the first two.
    ASSERT_EQ(clGauge.Steps().size(), c.bDone ? 3u : 2u);
    EXPECT_EQ(clGauge.Steps()[0].bRange, true);
    EXPECT_EQ(clGauge.Steps()[0].llValue, 100);
    EXPECT_EQ(clGauge.Steps()[1].llValue, 0) << "the gauge starts at 0";
    EXPECT_EQ(clGauge.nOutOfRange(), 0);
    if (c.bDone) {
      EXPECT_EQ(clGauge.Steps()[2].llValue, 100) << "and ends at its end";
      EXPECT_EQ(piError->dwGetErrorId(), 0u) << strDump;
    } else {
      // The server's own text, naming the table it did not find.
      EXPECT_EQ(piError->dwGetErrorId(), 22u) << strDump;
      EXPECT_NE(strDump.find(c.text), std::string::npos) << strDump;
      // For "db.t", rfind gives 2 and substr(3) gives "t". For a plain name, rfind gives npos,
      // npos + 1 wraps to 0, and the whole name is kept.
      const std::string strBare = c.table.substr(c.table.rfind('.') + 1);
      EXPECT_NE(strDump.find(strBare), std::string::npos) << strDump;
    }
    // The data access reindexing made goes with the closing.
    EXPECT_EQ(pi->bHFerme(&ctx), 1);
  }
}

TEST_F(TableThroughTheHost, TwoTablesUsedInTurnFromOneContextEachFindTheirOwnDataAccess) {
  INATable* piCustomers = Table(Customers());
  INATable* piOrders = Table(Orders());
  ASSERT_NE(piCustomers, nullptr);
  ASSERT_NE(piOrders, nullptr);
  // One server context, one file object per table.
  CStandInContext ctxCustomers(18, 1);
  CStandInContext ctxOrders(18, 2);
  ASSERT_EQ(piCustomers->bHOuvre(&ctxCustomers, kReadWrite, nullptr), 1)
      << ErrorOf(piCustomers, &ctxCustomers);
  // Three rounds of alternating lookups. Orders opens only in round 0, so later rounds check that
  // each table keeps finding its own data access.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(piCustomers->bIsOpened(&ctxCustomers), 1);
    EXPECT_EQ(piOrders->bIsOpened(&ctxOrders), i == 0 ? 0 : 1);
    if (i == 0) {
      ASSERT_EQ(piOrders->bHOuvre(&ctxOrders, kReadWrite, nullptr), 1)
          << ErrorOf(piOrders, &ctxOrders);
    }
  }
  EXPECT_EQ(piCustomers->bHFerme(&ctxCustomers), 1);
  // Closing customers leaves the orders data access open under the same context id.
  EXPECT_EQ(piOrders->bIsOpened(&ctxOrders), 1) << "the other table stays open";
  EXPECT_EQ(piCustomers->bIsOpened(&ctxCustomers), 0);
  EXPECT_EQ(Read(piCustomers, &ctxCustomers), 0);
  ExpectNotOpened(piCustomers, &ctxCustomers, m_strCustomers);
  EXPECT_EQ(piOrders->bHFerme(&ctxOrders), 1);
  EXPECT_EQ(piOrders->bIsOpened(&ctxOrders), 0);
}

TEST_F(TableThroughTheHost, AFileObjectHoldingAnotherTablesDataAccessIsNotOpenOnThisTable) {
  // The server asks a second table through the file object whose data
  // access the first table just used (the lookup still remembers it): each
  // of the read's three calls answers that this table is not open there,
  // never the first table's browse, and the first table's browse goes on.
  ASSERT_EQ(m_other.Run("INSERT INTO " + m_strCustomers + " VALUES (1,'a'),(2,'b'),(3,'c')"), 0u);
  CStandInDescription* pclCustomers = Customers();
  INATable* piCustomers = Table(pclCustomers);
  INATable* piOrders = Table(Orders());
  ASSERT_NE(piCustomers, nullptr);
  ASSERT_NE(piOrders, nullptr);
  // piNAGetItem hands out an item description that the deleter releases when the test ends, also
  // on an early ASSERT.
  std::unique_ptr<INAItemDescription, void (*)(INAItemDescription*)> piId(
      pclCustomers->piNAGetItem(L"id"), [](INAItemDescription* pi) { pi->nExternalRelease(); });
  ASSERT_NE(piId, nullptr);
  CStandInContext ctx(19, 1);
  ASSERT_EQ(piCustomers->bHOuvre(&ctx, kReadWrite, nullptr), 1) << ErrorOf(piCustomers, &ctx);
  eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"read",
       [&] { return piOrders->bHLitxxx(&ctx, L"id", NA_PARSE_NEXT, 0, NA_LOCK_NONE, &eGot, 0); }},
      {"out of range",
       [&] {
         int bOut = 0;
         return piOrders->bHEnDehors(&ctx, L"id", &bOut);
       }},
      {"record",
       [&] {
         CNAZBRecordBase* pclRecord = nullptr;
         const int bDone = piOrders->bGetRecord(&ctx, &pclRecord);
         EXPECT_EQ(pclRecord, nullptr);
         return bDone;
       }},
  };
  // nExpected selects FIRST for the first case and NEXT afterwards, so the customers browse moves
  // one row per case: the read case sees id 1, out of range sees 2, record sees 3.
  int nExpected = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(piCustomers->bHLitxxx(&ctx, L"id", nExpected == 1 ? NA_PARSE_FIRST : NA_PARSE_NEXT,
                                    0, NA_LOCK_NONE, &eGot, 0),
              1)
        << ErrorOf(piCustomers, &ctx);
    int bOut = 1;
    // Confirms the customers browse sits on a row before orders is asked through the same file
    // object.
    ASSERT_EQ(piCustomers->bHEnDehors(&ctx, L"id", &bOut), 1);
    ASSERT_EQ(bOut, 0);
    // Each orders call must refuse with 0, since orders was never opened on this context.
    EXPECT_EQ(c.call(), 0);
    ExpectNotOpened(piOrders, &ctx, m_strOrders);
    // The first table's record is still its own row.
    CNAZBRecordBase* pclRecord = nullptr;
    ASSERT_EQ(piCustomers->bGetRecord(&ctx, &pclRecord), 1) << ErrorOf(piCustomers, &ctx);
    ASSERT_NE(pclRecord, nullptr);
    // Reads the id item from the customers record; the -1 argument is passed as given.
    const unsigned char* pbyId = pclRecord->vpbyGetItemValue(piId.get(), -1);
    ASSERT_NE(pbyId, nullptr);
    int nId = 0;
    // The id is an I4, so its four bytes are copied into an int instead of being read through a
    // cast pointer.
    std::memcpy(&nId, pbyId, sizeof nId);
    EXPECT_EQ(nId, nExpected);
    ++nExpected;
  }
  // The three refused calls must not have opened orders on this context as a side effect.
  EXPECT_EQ(piOrders->bIsOpened(&ctx), 0);
  EXPECT_EQ(piCustomers->bHFerme(&ctx), 1);
}

TEST_F(TableThroughTheHost, SeveralFileObjectsOfOneContextOpenAndCloseOneTableApart) {
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  // Same context id 19 with file objects 1 and 2. Each opening, and each closing, affects only its
  // own file object.
  CStandInContext ctxFirst(19, 1);
  CStandInContext ctxSecond(19, 2);
  ASSERT_EQ(pi->bHOuvre(&ctxFirst, kReadWrite, nullptr), 1) << ErrorOf(pi, &ctxFirst);
  EXPECT_EQ(pi->bIsOpened(&ctxSecond), 0);
  ASSERT_EQ(pi->bHOuvre(&ctxSecond, kReadWrite, nullptr), 1) << ErrorOf(pi, &ctxSecond);
  EXPECT_EQ(pi->bHFerme(&ctxFirst), 1);
  EXPECT_EQ(pi->bIsOpened(&ctxFirst), 0);
  EXPECT_EQ(pi->bIsOpened(&ctxSecond), 1);
  EXPECT_EQ(pi->bHFerme(&ctxSecond), 1);
  EXPECT_EQ(pi->bIsOpened(&ctxSecond), 0);
}

TEST_F(TableThroughTheHost, AClosedContextsIdentifierCanBeReusedAndFindsOnlyItsNewDataAccess) {
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  {
    // The scope ends this context object before a new one reuses its identifiers.
    CStandInContext ctx(20, 1);
    ASSERT_EQ(pi->bHOuvre(&ctx, kReadWrite, nullptr), 1) << ErrorOf(pi, &ctx);
    EXPECT_EQ(pi->bIsOpened(&ctx), 1);
    // The driver closes the context and the table's data access with it, so bIsOpened answers 0
    // afterwards.
    EXPECT_EQ(m_piDriver->bCloseContext(&ctx), 1);
    // Closed with the context: never answered again.
    EXPECT_EQ(pi->bIsOpened(&ctx), 0);
    EXPECT_EQ(Read(pi, &ctx), 0);
    ExpectNotOpened(pi, &ctx, m_strCustomers);
  }
  // The server reuses the identifiers for a new context.
  CStandInContext ctxNew(20, 1);
  EXPECT_EQ(pi->bIsOpened(&ctxNew), 0);
  ASSERT_EQ(pi->bHOuvre(&ctxNew, kReadWrite, nullptr), 1) << ErrorOf(pi, &ctxNew);
  EXPECT_EQ(pi->bIsOpened(&ctxNew), 1) << "its own data access, not the closed one";
  EXPECT_EQ(m_piDriver->bCloseContext(&ctxNew), 1);
  EXPECT_EQ(pi->bIsOpened(&ctxNew), 0);
  // The earlier close left the driver without this context, so a second close answers 0.
  EXPECT_EQ(m_piDriver->bCloseContext(&ctxNew), 0) << "the driver knows the context no more";
}

TEST_F(TableThroughTheHost, ATableGoneAfterItsContextClosedLeavesNothingToAnswer) {
  CStandInDescription* piSource = Customers();
  INATable* pi = Table(piSource);
  ASSERT_NE(pi, nullptr);
  CStandInContext ctx(21, 1);
  ASSERT_EQ(pi->bHOuvre(&ctx, kReadWrite, nullptr), 1) << ErrorOf(pi, &ctx);
  EXPECT_EQ(pi->bIsOpened(&ctx), 1);
  EXPECT_EQ(m_piDriver->bCloseContext(&ctx), 1);
  // The last release: the table and what it held go.
  EXPECT_EQ(Release(pi), 0);
  // Back to 1: only the fixture's reference remains, which shows the table released its
  // description.
  EXPECT_EQ(piSource->nGetRefCount(), 1) << "the table and its data accesses are gone";
  // A new table object for the same file, the same identifiers.
  INATable* piAgain = Table(piSource);
  ASSERT_NE(piAgain, nullptr);
  EXPECT_EQ(piAgain->bIsOpened(&ctx), 0);
  EXPECT_EQ(Read(piAgain, &ctx), 0);
  ExpectNotOpened(piAgain, &ctx, m_strCustomers);
}

TEST_F(TableThroughTheHost, TheLastReleaseDestroysTheTableAndAnExtraReferenceKeepsIt) {
  CStandInDescription* piSource = Customers();
  INATable* pi = Table(piSource);
  ASSERT_NE(pi, nullptr);
  // Count 2: the fixture's reference plus the one the table holds.
  EXPECT_EQ(piSource->nGetRefCount(), 2) << "the table's reference";
  // Asking again for the same description and connection returns the same object, with one more
  // external reference.
  INATable* piSame = m_piDriver->piGetTable(m_piHost, piSource);
  ASSERT_EQ(piSame, pi) << "one table object per file and connection";
  // Release returns 1, since the fixture's external reference still remains.
  EXPECT_EQ(piSame->nExternalRelease(), 1);
  EXPECT_EQ(piSource->nGetRefCount(), 2);
  EXPECT_EQ(Release(pi), 0);
  EXPECT_EQ(piSource->nGetRefCount(), 1) << "destroyed";
}

TEST_F(TableThroughTheHost, TheDescriptionIsHandedOutWithAReference) {
  CStandInDescription* piSource = Customers();
  INATable* pi = Table(piSource);
  ASSERT_NE(pi, nullptr);
  const int nBefore = piSource->nGetRefCount();
  INADataSourceDescription* piGot = pi->piGetDataSourceDescription();
  EXPECT_EQ(piGot, static_cast<INADataSourceDescription*>(piSource));
  // The table adds a reference to the description it hands out; the caller releases it on the next
  // line.
  EXPECT_EQ(piSource->nGetRefCount(), nBefore + 1);
  piGot->nExternalRelease();
}

TEST_F(TableThroughTheHost, TwoThreadsWithTheirOwnContextsOpenAndCloseOneTableInTurn) {
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  // Each thread runs eight open/close cycles on its own context, 31 or 32, against the one shared
  // table.
  constexpr int kRounds = 8;
  // Threads count failures instead of asserting, so every result is read on the main thread after
  // join.
  std::atomic<int> nFailures{0};
  auto Run = [&](unsigned int dwContextID) {
    CStandInContext ctx(dwContextID, 1);
    for (int i = 0; i < kRounds; ++i) {
      if (pi->bHOuvre(&ctx, kReadWrite, nullptr) != 1) ++nFailures;
      if (pi->bIsOpened(&ctx) != 1) ++nFailures;
      if (pi->bHFerme(&ctx) != 1) ++nFailures;
      if (pi->bIsOpened(&ctx) != 0) ++nFailures;
      if (Read(pi, &ctx) != 0) ++nFailures;
      // The driver's error is shared: the other thread's next command may
      // have reset it between the read and the look.
      const unsigned int nCode = pi->piGetLastError(&ctx)->dwGetErrorId();
      if (nCode != kNotOpened && nCode != 0) ++nFailures;
    }
    // The last bHFerme already left the driver with nothing for this context, so the close is
    // expected to answer 0.
    if (m_piDriver->bCloseContext(&ctx) != 0) ++nFailures;  // nothing left to close
  };
  std::thread clFirst(Run, 31u);
  std::thread clSecond(Run, 32u);
  clFirst.join();
  clSecond.join();
  EXPECT_EQ(nFailures.load(), 0);
}

TEST_F(TableThroughTheHost, TwoThreadsBrowsingOneTableAtOnceEachReadEveryRowBothWays) {
  // The server's three calls per row (the read, out of range, the record)
  // from two threads at once, each on a context of its own: every row
  // comes in order both ways, whatever the other thread does meanwhile.
  constexpr int kRows = 300;
  std::string strInsert = "INSERT INTO " + m_strCustomers + " VALUES ";
  for (int i = 1; i <= kRows; ++i)
    strInsert += (i > 1 ? ",(" : "(") + std::to_string(i) + ",'n" + std::to_string(i) + "')";
  ASSERT_EQ(m_other.Run(strInsert), 0u);
  INATable* pi = Table(Customers());
  ASSERT_NE(pi, nullptr);
  std::atomic<int> nFailures{0};
  // One message slot per thread; each thread writes only its own slot, and only its first failure.
  std::vector<std::string> failures(2);
  auto Run = [&](unsigned int dwContextID, std::string* pstrFailure) {
    CStandInContext ctx(dwContextID, 1);
    auto Fail = [&](const std::string& strWhat) {
      // Keeps only the first failure and its error text; later failures only add to the count.
      if (pstrFailure->empty()) *pstrFailure = strWhat + ": " + ErrorOf(pi, &ctx);
      ++nFailures;
    };
    // The id of the row a read left, -1 out of range, -2 a failure.
    auto ReadId = [&](eNA_PARSEDIRECTION eDirection) {
      eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
      if (pi->bHLitxxx(&ctx, L"id", eDirection, 0, NA_LOCK_NONE, &eGot, 0) != 1) return -2;
      int bOut = 1;
      if (pi->bHEnDehors(&ctx, L"id", &bOut) != 1) return -2;
      if (bOut) return -1;
      CNAZBRecordBase* pclRecord = nullptr;
      if (pi->bGetRecord(&ctx, &pclRecord) != 1 || pclRecord == nullptr) return -2;
      int nId = 0;
      // Reads the id from the start of the record's values, where the test expects the id, the
      // first item, to be.
      std::memcpy(&nId, pclRecord->pbyGetValues(), sizeof nId);
      return nId;
    };
    if (pi->bHOuvre(&ctx, kReadWrite, nullptr) != 1) return Fail("open");
    for (int nRound = 0; nRound < 3; ++nRound) {
      int nExpected = 1;
      // Forward pass expects ids 1 to 300 in order. It ends with nExpected at 301, when the read
      // after row 300 is out of range.
      for (int nId = ReadId(NA_PARSE_FIRST); nId != -1; nId = ReadId(NA_PARSE_NEXT), ++nExpected)
        if (nId != nExpected) return Fail("forward: row " + std::to_string(nId) + " in place of " +
                                          std::to_string(nExpected));
      // Any count other than 300 rows fails the round.
      if (nExpected != kRows + 1) return Fail("forward: " + std::to_string(nExpected - 1) + " rows");
      // Backward pass starts from the out-of-range position the forward pass left. Each row
      // pre-decrements nExpected, so it sees 300 down to 1.
      for (int nId = ReadId(NA_PARSE_PREVIOUS); nId != -1; nId = ReadId(NA_PARSE_PREVIOUS))
        if (nId != --nExpected) return Fail("backward: row " + std::to_string(nId));
      // After row 1 the read goes out of range with nExpected at 1; stopping anywhere else fails
      // the round.
      if (nExpected != 1) return Fail("backward: stopped at " + std::to_string(nExpected));
    }
    // Closes once after the three rounds, which the forward and backward browses repeated on the
    // same open table.
    if (pi->bHFerme(&ctx) != 1) Fail("close");
  };
  std::thread clFirst(Run, 41u, &failures[0]);
  std::thread clSecond(Run, 42u, &failures[1]);
  clFirst.join();
  clSecond.join();
  EXPECT_EQ(nFailures.load(), 0) << failures[0] << " / " << failures[1];
}

// ===========================================================================
// In process: scripted connections and data accesses

int gnLiveConnections = 0;
// Counts of live test objects, raised in their constructors and lowered in their destructors;
// TearDown expects each to be back at 0.
int gnLiveTables = 0;
int gnLiveAccesses = 0;
// Switches that script failures in the test objects below; SetUp resets all of them before each
// test.
bool gbRefuseOpen = false;
bool gbAccessOpenFails = false;
bool gbAccessCloseFails = false;
bool gbNoDataAccess = false;

class CTestConnection : public CNAConnectionDescription {
 public:
  CTestConnection(const wchar_t* pszIdentification, INAConnectionDescription* piHost)
      : CNAConnectionDescription(pszIdentification, piHost) {
    ++gnLiveConnections;
  }
  ~CTestConnection() override { --gnLiveConnections; }
  // Opens unless gbRefuseOpen is set. The tests then expect the table's command to answer 0 and
  // report error 8, with no data access made.
  int bOpen(CNAError* pclError) override {
    if (gbRefuseOpen)
      return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), 9, 99, nullptr, nullptr, nullptr, 8);
    m_bOpen = 1;
    return 1;
  }
  int bIsOpen() const override { return m_bOpen; }
  int bClose(CNAError*) override {
    m_bOpen = 0;
    return 1;
  }
  // Empty override; these tests never need native types.
  void _InitZB2NativeType() override {}

 private:
  int m_bOpen = 0;
};

// A real CNATable whose life is counted in gnLiveTables. The destructor is protected, so only the
// release path destroys it.
class CCountedTable : public CNATable {
 public:
  CCountedTable(const wchar_t* pszID, INADataSourceDescription* piSource,
                CNAConnectionDescription* pclConnection, CNAError* pclError)
      : CNATable(pszID, piSource, pclConnection, pclError) {
    ++gnLiveTables;
  }

 protected:
  ~CCountedTable() override { --gnLiveTables; }
};

// Opens and closes as scripted, without a server.
class CScriptedAccess : public CNADataAccess {
 public:
  CScriptedAccess(INADataSourceDescription* piSource, CNAConnectionDescription* pclConnection,
                  CNAError* pclError)
      : CNADataAccess(piSource, pclConnection, pclError) {
    ++gnLiveAccesses;
  }
  ~CScriptedAccess() override { --gnLiveAccesses; }
  // Scripted opening: when gbAccessOpenFails is set, it raises on the data access's own error
  // object, and the tests expect the table to report it.
  int bHOuvre(_eNA_ACCESS, const wchar_t*) override {
    if (gbAccessOpenFails)
      return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), 9, 98, nullptr, nullptr,
                                nullptr, 8);
    m_bOpen = 1;
    return 1;
  }
  int bIsOpened() override { return m_bOpen; }
  // Clears the open flag before the scripted failure, so a close that fails still leaves the data
  // access closed.
  int bHFerme() override {
    m_bOpen = 0;
    if (gbAccessCloseFails)
      return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), 9, 97, nullptr, nullptr,
                                nullptr, 8);
    return 1;
  }
  // Always answers 1; the threaded test expects the table to report this as bNeed == 1.
  int bNbEnrNeedParse() override { return 1; }

 private:
  int m_bOpen = 0;
};

// Driver whose three factories make the counted and scripted objects above in place of real ones.
class CTestDriver : public CNADriver {
 public:
  CNAConnectionDescription* _pclAllocConnectionDescription(
      const wchar_t* pszIdentification, INAConnectionDescription* piHost) override {
    return new CTestConnection(pszIdentification, piHost);
  }
  CNATableBase* _pclAllocTable(const wchar_t* pszID, INADataSourceDescription* piSource,
                               CNAConnectionDescription* pclConnection,
                               CNAError* pclError) override {
    return new CCountedTable(pszID, piSource, pclConnection, pclError);
  }
  CNADataAccessBase* pclAllocDataAccess(INADataSourceDescription* piSource,
                                        CNAConnectionDescription* pclConnection,
                                        CNAError* pclError) const override {
    // With gbNoDataAccess set, the factory returns null, as a failed allocation would.
    if (gbNoDataAccess) return nullptr;
    return new CScriptedAccess(piSource, pclConnection, pclError);
  }
};

struct ReleaseHost {
  void operator()(CStandInConnection* p) const { p->nExternalRelease(); }
  void operator()(CStandInDataSource* p) const { p->nExternalRelease(); }
};

class TableInProcess : public kqtest::BoundFrameworkTest {
 protected:
  void SetUp() override {
    BoundFrameworkTest::SetUp();
    // The library's start makes the driver lock; the threads need it.
    m_bMadeLock = !CNADriverLock::g_bExists();
    ASSERT_EQ(CNADriverLock::g_bCreate(), 1);
    gbRefuseOpen = gbAccessOpenFails = gbAccessCloseFails = gbNoDataAccess = false;
    m_nLiveSources = CStandInDataSource::g_nLive;
    m_pclDriver = new CTestDriver();
    // The fixture's external reference to the driver. TearDown expects releasing it to bring the
    // count to 0.
    m_pclDriver->ExternalAddRef();
    m_pclDriver->bInitDriver();
    CStandInConnection::_stValues st;
    st.strUser = L"kq";
    st.strPassword = L"Secret1";
    st.strDataSource = L"127.0.0.1";
    st.strProvider = L"MariaDB";
    st.strConnectionName = L"CNX";
    m_host.reset(CStandInConnection::pclNew(st));
    m_customers.reset(CStandInDataSource::pclNew(L"CUSTOMER"));
    m_orders.reset(CStandInDataSource::pclNew(L"ORDERS"));
  }
  void TearDown() override {
    // Tables are released before the driver, so the driver's final release finds no table the
    // fixture still holds.
    for (INATable* pi : m_tables) pi->nExternalRelease();
    m_tables.clear();
    if (m_pclDriver != nullptr) {
      EXPECT_EQ(m_pclDriver->nExternalRelease(), 0);
    }
    // Checked after the driver is gone: no table may remain in the lookup memo.
    EXPECT_FALSE(CNATable::g_bMemoHolds()) << "the memo outlived its tables";
    m_customers.reset();
    m_orders.reset();
    m_host.reset();
    // Zero counts show that the driver's release destroyed every connection, table and data access
    // it made.
    EXPECT_EQ(gnLiveConnections, 0);
    EXPECT_EQ(gnLiveTables, 0);
    EXPECT_EQ(gnLiveAccesses, 0);
    EXPECT_EQ(CStandInDataSource::g_nLive, m_nLiveSources);
    if (m_bMadeLock) CNADriverLock::g_Destroy();
    BoundFrameworkTest::TearDown();
  }

  CNATable* Table(CStandInDataSource* piSource) {
    INATable* pi = m_pclDriver->piGetTable(m_host.get(), piSource);
    EXPECT_NE(pi, nullptr);
    if (pi == nullptr) return nullptr;
    m_tables.push_back(pi);
    // Reaches CNATable through CNATableBase, the type the driver's factory returns, so each cast
    // follows the class hierarchy.
    return static_cast<CNATable*>(static_cast<CNATableBase*>(pi));
  }
  // Drops the table from m_tables without releasing it, for tests that do the server's release
  // themselves.
  void Forget(CNATable* pcl) {
    for (auto it = m_tables.begin(); it != m_tables.end(); ++it) {
      if (*it == static_cast<INATable*>(pcl)) {
        m_tables.erase(it);
        return;
      }
    }
  }
  int Read(CNATable* pcl, INAContext* piContext) {
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    return pcl->bHLitxxx(piContext, L"id", NA_PARSE_FIRST, 0, NA_LOCK_NONE, &eGot, 0);
  }
  // The error id the table keeps for this context.
  unsigned int LastCode(CNATable* pcl, INAContext* piContext) {
    return pcl->piGetLastError(piContext)->dwGetErrorId();
  }

  CTestDriver* m_pclDriver = nullptr;
  std::unique_ptr<CStandInConnection, ReleaseHost> m_host;
  std::unique_ptr<CStandInDataSource, ReleaseHost> m_customers;
  std::unique_ptr<CStandInDataSource, ReleaseHost> m_orders;
  std::vector<INATable*> m_tables;
  int m_nLiveSources = 0;
  bool m_bMadeLock = false;
};

// The scripted close fails, yet the table must still drop the data access, the memo entry and the
// driver's context, and then refuse reads with 19.
TEST_F(TableInProcess, ACloseThatFailsStillRemovesTheDataAccess) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  CStandInContext ctx(1, 1);
  ASSERT_EQ(pcl->bHOuvre(&ctx, kReadWrite, nullptr), 1);
  EXPECT_EQ(pcl->dwGetDataAccessCount(), 1u);
  EXPECT_EQ(pcl->bIsOpened(&ctx), 1);
  gbAccessCloseFails = true;
  EXPECT_EQ(pcl->bHFerme(&ctx), 0);
  EXPECT_EQ(LastCode(pcl, &ctx), kNotOffered) << "the close's failure reaches the table's error";
  EXPECT_EQ(pcl->dwGetDataAccessCount(), 0u);
  EXPECT_EQ(gnLiveAccesses, 0);
  EXPECT_FALSE(CNATable::g_bMemoHolds());
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);
  EXPECT_EQ(Read(pcl, &ctx), 0);
  EXPECT_EQ(LastCode(pcl, &ctx), kNotOpened);
}

TEST_F(TableInProcess, AFailedOpeningRemovesOnlyADataAccessItMade) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  CStandInContext ctx(1, 1);
  // The data access is made by this opening and fails to open, so it is removed and the driver
  // keeps no context.
  gbAccessOpenFails = true;
  EXPECT_EQ(pcl->bHOuvre(&ctx, kReadWrite, nullptr), 0);
  EXPECT_EQ(LastCode(pcl, &ctx), kNotOffered) << "the data access's failure, on the table";
  EXPECT_EQ(pcl->dwGetDataAccessCount(), 0u);
  EXPECT_EQ(gnLiveAccesses, 0);
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);

  // Made by another command first (reindexing, which fails without a
  // server), it stays.
  EXPECT_EQ(pcl->bHReindexe(&ctx, 0, nullptr), 0);
  EXPECT_EQ(gnLiveAccesses, 1);
  // The opening fails on the existing data access, which stays, and so does the driver's context,
  // as the counts of 1 show.
  EXPECT_EQ(pcl->bHOuvre(&ctx, kReadWrite, nullptr), 0);
  EXPECT_EQ(pcl->dwGetDataAccessCount(), 1u);
  EXPECT_EQ(gnLiveAccesses, 1);
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 1u);
  EXPECT_EQ(pcl->bHFerme(&ctx), 1);
  EXPECT_EQ(gnLiveAccesses, 0);
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);
}

TEST_F(TableInProcess, ARefusedConnectionMakesNoDataAccess) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  CStandInContext ctx(1, 1);
  gbRefuseOpen = true;
  // Round 0 checks bHOuvre and round 1 bHCreation, both against a refused connection.
  for (int bCreate = 0; bCreate < 2; ++bCreate) {
    SCOPED_TRACE(bCreate ? "bHCreation" : "bHOuvre");
    EXPECT_EQ(bCreate ? pcl->bHCreation(&ctx, nullptr) : pcl->bHOuvre(&ctx, kReadWrite, nullptr),
              0);
    EXPECT_EQ(LastCode(pcl, &ctx), kNotOffered) << "the connection's error";
    EXPECT_EQ(gnLiveAccesses, 0);
    EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);
  }
}

TEST_F(TableInProcess, TheMemoNeverAnswersADataAccessOfAClosedOrReusedContext) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  CStandInContext ctx(1, 1);
  ASSERT_EQ(pcl->bHOuvre(&ctx, kReadWrite, nullptr), 1);
  EXPECT_EQ(pcl->bIsOpened(&ctx), 1);
  // Once the table has been opened and looked up, the memo holds an entry.
  EXPECT_TRUE(CNATable::g_bMemoHolds());
  EXPECT_EQ(m_pclDriver->bCloseContext(&ctx), 1);
  EXPECT_EQ(pcl->bIsOpened(&ctx), 0);
  // Closing the context must empty the memo, so a later lookup cannot reach the closed data
  // access.
  EXPECT_FALSE(CNATable::g_bMemoHolds()) << "a closed context's data access is forgotten";
  // Reused identifiers: a new data access, and the closed one is let go.
  ASSERT_EQ(pcl->bHOuvre(&ctx, kReadWrite, nullptr), 1);
  EXPECT_EQ(pcl->bIsOpened(&ctx), 1);
  // Opening again under reused identifiers makes a new data access and drops the closed one,
  // leaving a count of 1.
  EXPECT_EQ(pcl->dwGetDataAccessCount(), 1u) << "the closed context's data access left the table";
  EXPECT_EQ(gnLiveAccesses, 1);
  EXPECT_EQ(pcl->bHFerme(&ctx), 1);
  EXPECT_EQ(gnLiveAccesses, 0);
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);
}

TEST_F(TableInProcess, TheMemoLetsGoOfADataAccessWhenItsTableDies) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  CStandInContext ctx(1, 1);
  ASSERT_EQ(pcl->bHOuvre(&ctx, kReadWrite, nullptr), 1);
  EXPECT_EQ(pcl->bIsOpened(&ctx), 1);
  EXPECT_EQ(m_pclDriver->bCloseContext(&ctx), 1);
  // The closed context's data access lives on until its table dies.
  EXPECT_EQ(gnLiveAccesses, 1) << "held by the table (and the memo)";
  Forget(pcl);
  // The only external reference, so this destroys the table, its data access and any memo entry.
  EXPECT_EQ(pcl->nExternalRelease(), 0);
  EXPECT_EQ(gnLiveTables, 0);
  EXPECT_EQ(gnLiveAccesses, 0);
  EXPECT_FALSE(CNATable::g_bMemoHolds());
  CNATable* pclAgain = Table(m_customers.get());
  ASSERT_NE(pclAgain, nullptr);
  EXPECT_EQ(pclAgain->bIsOpened(&ctx), 0);
  EXPECT_EQ(Read(pclAgain, &ctx), 0);
  EXPECT_EQ(LastCode(pclAgain, &ctx), kNotOpened);
}

TEST_F(TableInProcess, TwoTablesInTurnFromOneContextKeepTheirOwnDataAccesses) {
  CNATable* pclCustomers = Table(m_customers.get());
  CNATable* pclOrders = Table(m_orders.get());
  ASSERT_NE(pclCustomers, nullptr);
  ASSERT_NE(pclOrders, nullptr);
  // Same context id 1 with file objects 1 and 2, as in the host test, but here the table's
  // data-access counts can be read directly.
  CStandInContext ctxCustomers(1, 1);
  CStandInContext ctxOrders(1, 2);
  ASSERT_EQ(pclCustomers->bHOuvre(&ctxCustomers, kReadWrite, nullptr), 1);
  ASSERT_EQ(pclOrders->bHOuvre(&ctxOrders, kReadWrite, nullptr), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pclCustomers->bIsOpened(&ctxCustomers), 1);
    EXPECT_EQ(pclOrders->bIsOpened(&ctxOrders), 1);
  }
  EXPECT_EQ(pclCustomers->bHFerme(&ctxCustomers), 1);
  // Closing customers removes only its own data access; orders keeps its data access.
  EXPECT_EQ(pclCustomers->dwGetDataAccessCount(), 0u);
  EXPECT_EQ(pclOrders->dwGetDataAccessCount(), 1u);
  EXPECT_EQ(pclOrders->bIsOpened(&ctxOrders), 1);
  EXPECT_EQ(Read(pclCustomers, &ctxCustomers), 0);
  EXPECT_EQ(LastCode(pclCustomers, &ctxCustomers), kNotOpened);
  EXPECT_EQ(pclOrders->bHFerme(&ctxOrders), 1);
  EXPECT_EQ(gnLiveAccesses, 0);
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);
}

TEST_F(TableInProcess, TheServersLastReleaseWithOtherHoldersLeavesTheTableAlive) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  Forget(pcl);
  // An internal reference, taken the way a running driver operation would.
  pcl->AddRef();  // a running operation of the driver
  // Answers 0 for the server's last release, but the internal reference keeps the table alive.
  EXPECT_EQ(pcl->nExternalRelease(), 0);
  EXPECT_EQ(gnLiveTables, 1);
  // A release with no external reference left does nothing; the count stays at 0.
  EXPECT_EQ(pcl->nExternalRelease(), 0) << "once too often: ignored";
  EXPECT_EQ(pcl->nGetExternalCount(), 0);
  // Two internal references: the driver's registration and the AddRef above. nRelease drops back
  // to 1.
  EXPECT_EQ(pcl->nGetInternalCount(), 2);
  EXPECT_EQ(pcl->nRelease(), 1);  // the registration's is left
  EXPECT_EQ(gnLiveTables, 1);
}

TEST_F(TableInProcess, TheServersLastReleaseDestroysATableOnlyTheDriverHolds) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  Forget(pcl);
  // Only the registration's internal reference remains, so the server's last release destroys the
  // table and unregisters it.
  EXPECT_EQ(pcl->nGetInternalCount(), 1);
  EXPECT_EQ(pcl->nExternalRelease(), 0);
  EXPECT_EQ(gnLiveTables, 0);
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 0u);
}

TEST_F(TableInProcess, AQueryWithoutADataAccessFailsWithAnError) {
  // The driver's data-access factory makes none (memory refused): the
  // program learns why its query failed, never a bare 0.
  gbNoDataAccess = true;
  CStandInContext ctx(1, 1);
  INATable* piOut = nullptr;
  // "Q" is query text that is never run, because the data-access factory returns null.
  EXPECT_EQ(m_pclDriver->bHExecuteRequeteSQLEx(&piOut, &ctx, L"Q", m_host.get(), nullptr, 0,
                                               nullptr),
            0);
  EXPECT_EQ(piOut, nullptr);
  // The driver must have a non-zero error to report rather than failing silently.
  EXPECT_NE(m_pclDriver->piGetLastError()->dwGetErrorId(), 0u);
  // A failed query must not leave a registered table behind.
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 0u);
}

TEST_F(TableInProcess, AQueryTableHasNoDescriptionToHandOut) {
  // Made directly, with no description, connection or error object. ExternalAddRef gives it the
  // one reference that the release below drops.
  auto* pcl = new CCountedTable(L"CTX=1;Table=q;x", nullptr, nullptr, nullptr);
  pcl->ExternalAddRef();
  EXPECT_EQ(pcl->piGetDataSourceDescription(), nullptr);
  EXPECT_EQ(pcl->nExternalRelease(), 0);
  EXPECT_EQ(gnLiveTables, 0);
}

TEST_F(TableInProcess, TheTransactionsEndReachesEveryDataAccessOfTheTable) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  // Two different context ids, so the table holds two data accesses at once.
  CStandInContext ctxA(1, 1), ctxB(2, 1);
  ASSERT_EQ(pcl->bHOuvre(&ctxA, kReadWrite, nullptr), 1);
  ASSERT_EQ(pcl->bHOuvre(&ctxB, kReadWrite, nullptr), 1);
  pcl->SetTransactionTermined();
  pcl->CancelRecordLock(m_host.get(), nullptr);
  // Each notice is counted once for the table while both data accesses stay in place; the count of
  // 2 shows none was dropped.
  EXPECT_EQ(pcl->nGetTransactionTerminatedCount(), 1);
  EXPECT_EQ(pcl->nGetCancelRecordLockCount(), 1);
  EXPECT_EQ(pcl->dwGetDataAccessCount(), 2u);
  EXPECT_EQ(pcl->bHFerme(&ctxA), 1);
  EXPECT_EQ(pcl->bHFerme(&ctxB), 1);
}

TEST_F(TableInProcess, TwoThreadsOpeningAndClosingLeaveEveryCountAtZero) {
  CNATable* pcl = Table(m_customers.get());
  ASSERT_NE(pcl, nullptr);
  std::atomic<int> nFailures{0};
  // Each thread uses its own context id and cycles file objects 1, 2, 3. Every fourth round (i =
  // 3, 7, …, 39, ten times) ends through the driver's bCloseContext instead of bHFerme.
  auto Run = [&](unsigned int dwContextID) {
    for (int i = 0; i < 40; ++i) {
      CStandInContext ctx(dwContextID, 1 + i % 3);
      if (pcl->bHOuvre(&ctx, kReadWrite, nullptr) != 1) ++nFailures;
      if (pcl->bIsOpened(&ctx) != 1) ++nFailures;
      int bNeed = 0;
      // The scripted data access answers 1, so each bNeed must be 1.
      if (pcl->bNbEnrNeedParse(&ctx, &bNeed, nullptr) != 1 || bNeed != 1) ++nFailures;
      if (i % 4 == 3) {
        if (m_pclDriver->bCloseContext(&ctx) != 1) ++nFailures;
      } else if (pcl->bHFerme(&ctx) != 1) {
        ++nFailures;
      }
      if (pcl->bIsOpened(&ctx) != 0) ++nFailures;
    }
  };
  std::thread clFirst(Run, 7u);
  std::thread clSecond(Run, 8u);
  clFirst.join();
  clSecond.join();
  EXPECT_EQ(nFailures.load(), 0);
  // Both ways of ending a round leave the driver with no context once the threads are done.
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);
  // Data accesses of closed contexts may wait in the table until the next
  // one is made or the table dies; none is open, none is reachable.
  EXPECT_LE(pcl->dwGetDataAccessCount(), 2u);
}

}  // namespace
