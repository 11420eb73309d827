// The driver object's registry in process: table objects shared by data
// source, query results private to a context, contexts and their data
// accesses, the openings that closes may give back, the teardown, and the
// query dump. Connections of the test's own open without a server; table
// objects and data accesses are the minimal ones of tables/, scripted where
// a query's outcome matters.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/wide_string.h"
#include "driver/connection_description.h"
#include "driver/na_context.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_objects.h"
#include "tables/na_data_access.h"
#include "tables/na_table.h"
#include "tables/na_transaction.h"
#include "tests/support/bound_framework.h"
#include "values/any.h"

namespace {

int gnLiveConnections = 0;
int gnCloses = 0;
bool gbRefuseOpen = false;
int gnLiveTables = 0;
int gnLiveAccesses = 0;

class CTestConnection : public CNAConnectionDescription {
 public:
  CTestConnection(const wchar_t* pszIdentification, INAConnectionDescription* piHost)
      : CNAConnectionDescription(pszIdentification, piHost) {
    ++gnLiveConnections;
  }
  ~CTestConnection() override { --gnLiveConnections; }
  int bOpen(CNAError* pclError) override {
    // A refused opening fails through g_nRaise with 8 as its last argument;
    // DeletingATableAnswersTheOpeningsAndTheDeletionsResult later reads 8 back through LastCode
    // after such a refusal.
    if (gbRefuseOpen)
      return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), 9, 99, nullptr, nullptr, nullptr, 8);
    m_bOpen = 1;
    return 1;
  }
  int bIsOpen() const override { return m_bOpen; }
  // Closing always succeeds and counts itself in gnCloses, whether or not the connection was open.
  int bClose(CNAError*) override {
    ++gnCloses;
    m_bOpen = 0;
    return 1;
  }
  // Left empty: no test here reads native type mappings.
  void _InitZB2NativeType() override {}
  // Transactions: every statement succeeds.
  CNATransactionBase* pclAllocTransaction() override { return new CNATransaction(this); }
  // Statements succeed with no effect, so transaction begins, commits and rollbacks answer 1 and
  // only the tables' drop and cancel counters change.
  int bExecuteQueryNoResult(CNAError*, const wchar_t*) override { return 1; }

 private:
  // Stays 0 until bOpen succeeds, so a connection that only backs a table object reads as closed.
  int m_bOpen = 0;
};

// What a scripted query answers.
struct _stScript {
  // 0 makes bExecuteQuery fail on the table object's own error.
  int bResult = 1;
  // Written to *pbKept on success; 0 reports that there is no result set to keep.
  int bKept = 1;
  // Returned by bQueryPrepared. The cases show that a prepared query's table object stays
  // registered even when the run fails or keeps nothing.
  int bPrepared = 0;
  // 0 makes bSupprimeFichier fail on the table object's own error.
  int bDeleted = 1;
};
// Shared by every CScriptedTable. SetUp restores the defaults, and
// QueryOutcomesDecideWhatStaysRegistered rewrites it before each run.
_stScript gstScript;

// The minimal table object with the query, deletion and closing scripted.
class CScriptedTable : public CNATable {
 public:
  using CNATable::CNATable;
  // Counts each run. A failure raises with 29 as its last argument on pclGetError(), and the query
  // test expects the driver's LastCode to read 29 after it. On success it reports through *pbKept
  // whether the result is kept.
  int bExecuteQuery(int* pbKept, INAContext*, const wchar_t*, ISQLParserInformation*,
                    unsigned int, const INAQueryExecution*) override {
    ++m_nRuns;
    if (!gstScript.bResult)
      return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(3), 6, 77, nullptr, nullptr,
                                nullptr, 29);
    *pbKept = gstScript.bKept;
    return 1;
  }
  int bQueryPrepared() override { return gstScript.bPrepared; }
  // Counts each deletion. A failure raises on the table's error, which
  // DeletingATableAnswersTheOpeningsAndTheDeletionsResult reads back as code 29.
  int bSupprimeFichier(INAContext*) override {
    ++m_nDeletes;
    if (!gstScript.bDeleted)
      return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(3), 6, 78, nullptr, nullptr,
                                nullptr, 29);
    return 1;
  }
  // Counted so QueryResultsArePrivateToTheirContext can see bFreeDataSource close the context's
  // query result.
  int bHFerme(INAContext*) override {
    ++m_nCloses;
    return 1;
  }
  // Refuses only mode 99. The driver's bHMode answers 0 for mode 99 and 1 for mode 1 in the
  // transaction test, which matches this answer.
  int bHMode(INAContext*, _eNA_HMODE eMode) override { return eMode != _eNA_HMODE(99); }

  // Public so tests can read them after casting interface pointers back to CScriptedTable.
  int m_nRuns = 0;
  int m_nDeletes = 0;
  int m_nCloses = 0;
};

// Adds to gnLiveTables for each table object the driver makes through CTestDriver::_pclAllocTable.
class CCountedTable : public CScriptedTable {
 public:
  CCountedTable(const wchar_t* pszID, INADataSourceDescription* piSource,
                CNAConnectionDescription* pclConnection, CNAError* pclError)
      : CScriptedTable(pszID, piSource, pclConnection, pclError) {
    ++gnLiveTables;
  }

 protected:
  // Protected, so outside the class hierarchy a table object cannot be destroyed with delete;
  // tests end its life only by releasing references.
  ~CCountedTable() override { --gnLiveTables; }
};

// A data access counted in gnLiveAccesses. It always reports itself opened and counts its closes.
class CCountedAccess : public CNADataAccess {
 public:
  CCountedAccess(INADataSourceDescription* piSource, CNAConnectionDescription* pclConnection,
                 CNAError* pclError)
      : CNADataAccess(piSource, pclConnection, pclError) {
    ++gnLiveAccesses;
  }
  ~CCountedAccess() override { --gnLiveAccesses; }
  // Always opened, so closing a context always finds an open access to close.
  // DataAccessesAreOnePerFileObjectOfAContext expects exactly one close, for the access left in
  // the context.
  int bIsOpened() override { return 1; }
  int bHFerme() override {
    ++m_nCloses;
    return 1;
  }
  // Static, so the closes of every CCountedAccess add up in this one counter; SetUp resets it.
  static int m_nCloses;
};
int CCountedAccess::m_nCloses = 0;

// Driver whose factories make the counted test objects, so every connection, table object and data
// access it allocates shows up in the live counters.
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
    return new CCountedAccess(piSource, pclConnection, pclError);
  }
};

// Converts one code unit at a time, turning any unit of 128 or above into '?'. A null pointer
// gives an empty string; for example, L"CTX=2;é" becomes "CTX=2;?". Used for error texts,
// identifications and trace labels.
std::string Narrow(const wchar_t* psz) {
  std::string str;
  for (; psz != nullptr && *psz != 0; ++psz) str += *psz < 128 ? char(*psz) : '?';
  return str;
}

// Deleter that gives back the test's external reference instead of deleting. The object is
// destroyed only if nothing else still holds it.
struct ReleaseHost {
  void operator()(CStandInConnection* p) const { p->nExternalRelease(); }
  void operator()(CStandInDataSource* p) const { p->nExternalRelease(); }
};
using StandIn = std::unique_ptr<CStandInConnection, ReleaseHost>;
using Source = std::unique_ptr<CStandInDataSource, ReleaseHost>;

// Every field except the user and password is fixed, so NewStandIn(L"other") yields a second,
// distinct connection. The connection name CNX is shared and appears in identifications such as
// "Table=CUSTOMER;Connection=CNX;".
StandIn NewStandIn(const wchar_t* pszUser = L"kq", const wchar_t* pszPassword = L"Secret1") {
  CStandInConnection::_stValues st;
  st.strUser = pszUser;
  st.strPassword = pszPassword;
  st.strDataSource = L"127.0.0.1";
  st.strExtendedInfo = L"Server Port=3306";
  st.strProvider = L"MariaDB";
  st.strConnectionName = L"CNX";
  return StandIn(CStandInConnection::pclNew(st));
}

// Makes a data source by name. Two calls with the same name give two separate objects, which
// TablesAreSharedByDataSourceNameAndConnection relies on.
Source NewSource(const wchar_t* pszName) { return Source(CStandInDataSource::pclNew(pszName)); }

// Each test gets a fresh CTestDriver holding one external reference. TearDown checks that
// releasing it leaves no connection, table object, data access or extra data source behind.
class DriverRegistry : public kqtest::BoundFrameworkTest {
 protected:
  void SetUp() override {
    BoundFrameworkTest::SetUp();
    gnCloses = 0;
    gbRefuseOpen = false;
    gstScript = _stScript();
    CCountedAccess::m_nCloses = 0;
    // Baseline for data sources, since CStandInDataSource::g_nLive is read here rather than
    // assumed to be 0; TearDown requires each test to end at the same count.
    m_nLiveSources = CStandInDataSource::g_nLive;
    m_pclDriver = new CTestDriver();
    // This is the reference TearDown releases, expecting 0.
    // AReleaseOfTheDriverPastZeroChangesNothing sees it as an external count of 1.
    m_pclDriver->ExternalAddRef();
    m_pclDriver->bInitDriver();
  }
  void TearDown() override {
    // Null when the test released the driver itself, as
    // TheTeardownLeavesNothingAndLateReleasesDoNoHarm does; the counter checks below still run.
    if (m_pclDriver != nullptr) {
      EXPECT_EQ(m_pclDriver->nExternalRelease(), 0);
    }
    EXPECT_EQ(gnLiveConnections, 0);
    EXPECT_EQ(gnLiveTables, 0);
    EXPECT_EQ(gnLiveAccesses, 0);
    EXPECT_EQ(CStandInDataSource::g_nLive, m_nLiveSources);
    // The driver's last release must also clear the library-wide driver pointer.
    EXPECT_EQ(CNADriver::s_pclDriver, nullptr);
    BoundFrameworkTest::TearDown();
  }
  INADriver* Driver() { return m_pclDriver; }
  // Text of the driver's last error, narrowed for gtest output and find().
  std::string LastError() { return Narrow(m_pclDriver->piGetLastError()->pszGetError()); }
  // Id of the driver's last error, compared with the ids raised by the test objects and the
  // driver.
  unsigned int LastCode() { return m_pclDriver->piGetLastError()->dwGetErrorId(); }

  CTestDriver* m_pclDriver = nullptr;
  int m_nLiveSources = 0;
};

// ---------------------------------------------------------------------------
// Table objects

TEST_F(DriverRegistry, TablesAreSharedByDataSourceNameAndConnection) {
  // clOtherUser differs only by user, so it maps to a different connection.
  StandIn clHost = NewStandIn();
  StandIn clOtherUser = NewStandIn(L"other");
  // Two data source objects with the same name: sharing follows the name, not the object.
  Source clCustomer = NewSource(L"CUSTOMER"), clCustomer2 = NewSource(L"CUSTOMER");
  Source clOrders = NewSource(L"ORDERS");
  // Each piGetTable hands out an external reference that must be released.
  INATable* piA = Driver()->piGetTable(clHost.get(), clCustomer.get());
  INATable* piB = Driver()->piGetTable(clHost.get(), clCustomer2.get());
  INATable* piC = Driver()->piGetTable(clHost.get(), clOrders.get());
  INATable* piD = Driver()->piGetTable(clOtherUser.get(), clCustomer.get());
  ASSERT_NE(piA, nullptr);
  // Same name on the same connection, so the second request returns the first table object.
  EXPECT_EQ(piA, piB);
  EXPECT_NE(piA, piC);
  // Same name on another connection gives a separate table object.
  EXPECT_NE(piA, piD);
  // Converts INATable to CNATableBase, then down to CNATable, where the counters live.
  auto* pclA = static_cast<CNATable*>(static_cast<CNATableBase*>(piA));
  // Two external references, one for each time the object was handed out (piA and piB).
  EXPECT_EQ(pclA->nGetExternalCount(), 2);
  EXPECT_EQ(pclA->nGetInternalCount(), 1);  // the registration's
  const std::string strID = Narrow(pclA->pszGetIdentification());
  EXPECT_EQ(strID.rfind("Table=CUSTOMER;Connection=CNX;", 0), 0u) << strID;
  // Three table objects: CUSTOMER on the host (shared by A and B), ORDERS on the host, and
  // CUSTOMER on the other user's connection.
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 3u);
  // The connection lives while a table object holds it, though never opened.
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 2u);
  // piA and piB are one object, released twice to match its two handings out. Each table's last
  // release unregisters it and then lets its connection go.
  for (INATable* pi : {piA, piB, piC, piD}) pi->nExternalRelease();
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 0u);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  EXPECT_EQ(gnLiveTables, 0);
}

TEST_F(DriverRegistry, ATableWithoutDescriptionOrConnectionIsATypedError) {
  Source clSource = NewSource(L"T");
  // Null connection description: nothing is made.
  EXPECT_EQ(Driver()->piGetTable(nullptr, clSource.get()), nullptr);
  StandIn clHost = NewStandIn();
  EXPECT_EQ(Driver()->piGetTable(clHost.get(), nullptr), nullptr);
  // Only the second failure's id, for the missing data source, is checked.
  EXPECT_EQ(LastCode(), 5u);
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 0u);
}

// Works below the server interface: _pclGetConnection and _pclGetTable return references that the
// test gives back through the driver.
TEST_F(DriverRegistry, ReleasingTheLastReferenceButTheRegistrationsUnregisters) {
  StandIn clHost = NewStandIn();
  Source clSource = NewSource(L"T");
  CNAConnectionDescription* pclConnection = m_pclDriver->_pclGetConnection(clHost.get());
  CNATableBase* pclTable = m_pclDriver->_pclGetTable(clSource.get(), pclConnection);
  ASSERT_NE(pclTable, nullptr);
  // The server's releases past 0 are ignored.
  EXPECT_EQ(pclTable->nExternalRelease(), 0);
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 1u);
  pclTable->AddRef();
  // Three references (the registration's, the one _pclGetTable returned, and the AddRef) become
  // two, so the table object stays registered.
  EXPECT_EQ(m_pclDriver->nReleaseTable(pclTable), 2);
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 1u);
  EXPECT_EQ(m_pclDriver->nReleaseTable(pclTable), 0);  // one left: the registration's
  // Unregistering dropped the last reference, so the table object is destroyed as well.
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 0u);
  EXPECT_EQ(gnLiveTables, 0);
  // Gives back the connection reference taken at the start; the table object no longer holds it.
  m_pclDriver->nReleaseConnection(pclConnection);
}

TEST_F(DriverRegistry, TransactionEndsAndLockCancelsReachTheTablesOfTheirConnection) {
  // clOther gives pi3, a table object on a second connection.
  StandIn clHost = NewStandIn(), clOther = NewStandIn(L"other");
  Source clT1 = NewSource(L"T1"), clT2 = NewSource(L"T2");
  INATable* pi1 = Driver()->piGetTable(clHost.get(), clT1.get());
  INATable* pi2 = Driver()->piGetTable(clHost.get(), clT2.get());
  INATable* pi3 = Driver()->piGetTable(clOther.get(), clT1.get());
  // Returns a held reference, given back after the enumeration.
  CNAConnectionDescription* pclConnection = m_pclDriver->_pclFindConnection(clHost.get());
  // Reaches only the two table objects of that connection; pi3 counts 0.
  m_pclDriver->_SetTransactionTermined(pclConnection);
  // With a null second argument, the cancel reaches all three table objects, including pi3 on the
  // other connection.
  m_pclDriver->CancelRecordLock(clHost.get(), nullptr);
  auto Table = [](INATable* pi) { return static_cast<CNATable*>(static_cast<CNATableBase*>(pi)); };
  EXPECT_EQ(Table(pi1)->nGetTransactionTerminatedCount(), 1);
  EXPECT_EQ(Table(pi2)->nGetTransactionTerminatedCount(), 1);
  EXPECT_EQ(Table(pi3)->nGetTransactionTerminatedCount(), 0);
  for (INATable* pi : {pi1, pi2, pi3}) {
    EXPECT_EQ(Table(pi)->nGetCancelRecordLockCount(), 1);
  }
  unsigned int nPos = 0;
  int nFound = 0;
  // nPos is the cursor the driver advances. Each table returned holds a reference that nRelease
  // gives back, and null ends the walk.
  while (CNATableBase* pcl = m_pclDriver->pclEnumTableByConnection(&nPos, pclConnection)) {
    EXPECT_EQ(pcl->pclGetConnection(), pclConnection);
    pcl->nRelease();
    ++nFound;
  }
  EXPECT_EQ(nFound, 2);
  m_pclDriver->nReleaseConnection(pclConnection);
  // The 0 for mode 99 matches the one mode CScriptedTable::bHMode refuses.
  EXPECT_EQ(Driver()->bHMode(nullptr, _eNA_HMODE(1)), 1);
  EXPECT_EQ(Driver()->bHMode(nullptr, _eNA_HMODE(99)), 0);
  for (INATable* pi : {pi1, pi2, pi3}) pi->nExternalRelease();
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(DriverRegistry, RollbacksDropTheRecordCachesAndTheOutermostEndCancelsTheLocks) {
  // pi3 sits on another connection, so no transaction on the host may drop its record caches.
  StandIn clHost = NewStandIn(), clOther = NewStandIn(L"other");
  Source clT1 = NewSource(L"T1"), clT2 = NewSource(L"T2");
  INATable* pi1 = Driver()->piGetTable(clHost.get(), clT1.get());
  INATable* pi2 = Driver()->piGetTable(clHost.get(), clT2.get());
  INATable* pi3 = Driver()->piGetTable(clOther.get(), clT1.get());
  auto Table = [](INATable* pi) { return static_cast<CNATable*>(static_cast<CNATableBase*>(pi)); };
  // Per step: the drops the host's tables have seen, the other's, the lock
  // cancels every table has seen.
  struct Step {
    const char* what;
    std::function<int()> run;
    int drops, otherDrops, cancels;
  };
  INAConnectionDescription* piHost = clHost.get();
  // Begin A and begin B nest; the rollback named "b" then succeeds and drops the host tables'
  // caches once. Commit C and commit A close their levels, and only commit A, the outermost,
  // cancels locks on all three tables. Rollback D, again outermost, both drops caches and cancels
  // locks. A rollback with nothing open still answers 1 and changes no count.
  const Step steps[] = {
      {"begin A", [&] { return Driver()->bTransactionBegin(piHost, L"A"); }, 0, 0, 0},
      {"begin B", [&] { return Driver()->bTransactionBegin(piHost, L"B"); }, 0, 0, 0},
      {"rollback B", [&] { return Driver()->bTransactionRollBack(piHost, L"b"); }, 1, 0, 0},
      {"begin C", [&] { return Driver()->bTransactionBegin(piHost, L"C"); }, 1, 0, 0},
      {"commit C", [&] { return Driver()->bTransactionCommit(piHost, nullptr); }, 1, 0, 0},
      {"commit A", [&] { return Driver()->bTransactionCommit(piHost, L"A"); }, 1, 0, 1},
      {"begin D", [&] { return Driver()->bTransactionBegin(piHost, L"D"); }, 1, 0, 1},
      {"rollback D", [&] { return Driver()->bTransactionRollBack(piHost, nullptr); }, 2, 0, 2},
      {"rollback of nothing", [&] { return Driver()->bTransactionRollBack(piHost, nullptr); }, 2,
       0, 2},
  };
  // Each step checks the running totals, so a step that drops or cancels twice fails at that step.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.run(), 1) << LastError();
    EXPECT_EQ(Table(pi1)->nGetDropRecordCachesCount(), step.drops);
    EXPECT_EQ(Table(pi2)->nGetDropRecordCachesCount(), step.drops);
    EXPECT_EQ(Table(pi3)->nGetDropRecordCachesCount(), step.otherDrops);
    for (INATable* pi : {pi1, pi2, pi3})
      EXPECT_EQ(Table(pi)->nGetCancelRecordLockCount(), step.cancels);
  }
  for (INATable* pi : {pi1, pi2, pi3}) pi->nExternalRelease();
}

TEST_F(DriverRegistry, QueryOutcomesDecideWhatStaysRegistered) {
  // One run of query Q per case, optionally preceded by an earlier run that leaves a kept result
  // registered.
  struct Case {
    const char* name;
    _stScript script;
    unsigned int dwFlags;
    bool bRegisteredBefore;  // a kept result of an earlier run
    int nResult;
    bool bOut;               // a table object handed out
    bool bRegisteredAfter;
  };
  // A kept result is handed out and stays registered. With no result set, or on failure, nothing
  // is handed out and the table goes. Flag 0x10 (checked with an earlier result) or a prepared
  // query keeps it registered.
  const Case cases[] = {
      {"kept result", {1, 1, 0, 1}, 0, false, 1, true, true},
      {"no result set", {1, 0, 0, 1}, 0, false, 1, false, false},
      {"no result set, earlier one dropped", {1, 0, 0, 1}, 0, true, 1, false, false},
      {"no result set under flag 0x10", {1, 0, 0, 1}, 0x10, true, 1, false, true},
      {"no result set, prepared", {1, 0, 1, 1}, 0, true, 1, false, true},
      {"failure", {0, 0, 0, 1}, 0, true, 0, false, false},
      {"failure under flag 0x10", {0, 0, 0, 1}, 0x10, true, 0, false, true},
      {"failure, prepared", {0, 0, 1, 1}, 0, true, 0, false, true},
      {"failure, new", {0, 0, 0, 1}, 0, false, 0, false, false},
      // A prepared query runs again under its name: a table made by the
      // failed run stays registered, as one without a result set does.
      {"failure, prepared, new", {0, 0, 1, 1}, 0, false, 0, false, true},
      {"no result set, prepared, new", {1, 0, 1, 1}, 0, false, 1, false, true},
  };
  // One context and one connection serve all cases, so each case must end with nothing registered,
  // as its final checks require.
  StandIn clHost = NewStandIn();
  CStandInContext clContext(7, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    INATable* piEarlier = nullptr;
    if (c.bRegisteredBefore) {
      // Default script: this earlier run keeps its result.
      gstScript = _stScript();
      ASSERT_EQ(Driver()->bHExecuteRequeteSQL(&piEarlier, &clContext, L"Q", clHost.get(),
                                              nullptr, 0), 1);
      ASSERT_NE(piEarlier, nullptr);
    }
    gstScript = c.script;
    // Non-null marker, so the check below proves the driver wrote nullptr when it hands nothing
    // out.
    INATable* piOut = reinterpret_cast<INATable*>(1);
    EXPECT_EQ(Driver()->bHExecuteRequeteSQLEx(&piOut, &clContext, L"Q", clHost.get(), nullptr,
                                              c.dwFlags, nullptr), c.nResult);
    EXPECT_EQ(piOut != nullptr, c.bOut);
    EXPECT_EQ(m_pclDriver->nGetTableCount(), c.bRegisteredAfter ? 1u : 0u);
    if (c.nResult == 0) {
      EXPECT_EQ(LastCode(), 29u);  // the table object's error, copied
    }
    if (piOut != nullptr) {
      if (piEarlier != nullptr) {
        // A kept result of the same query in the same context is the earlier table object again.
        EXPECT_EQ(piOut, piEarlier);
      }
      piOut->nExternalRelease();
    }
    if (piEarlier != nullptr) piEarlier->nExternalRelease();
    // A result that stayed registered without a server reference goes with
    // its context's release of it.
    if (CNATableBase* pcl = m_pclDriver->_pclGetQuery(&clContext, L"Q",
                                                      m_pclDriver->_pclFindConnection(clHost.get()),
                                                      0)) {
      // The connection is read first: the last release destroys the table.
      CNAConnectionDescription* pclConnection = pcl->pclGetConnection();
      // _bReleaseTable unregisters the table; nRelease then gives back the reference _pclGetQuery
      // returned, which destroys it.
      m_pclDriver->_bReleaseTable(pcl);
      pcl->nRelease();
      // Balances the reference that the _pclFindConnection call in the lookup took.
      m_pclDriver->nReleaseConnection(pclConnection);
    }
    // Nothing of this case remains, so the next case starts with no registered result.
    EXPECT_EQ(m_pclDriver->nGetTableCount(), 0u);
    EXPECT_EQ(gnLiveTables, 0);
  }
}

TEST_F(DriverRegistry, QueryResultsArePrivateToTheirContext) {
  StandIn clHost = NewStandIn();
  // Context ids 1 and 2. The id appears as "CTX=2;" at the front of piTwo's identification.
  CStandInContext clOne(1, 1), clTwo(2, 1);
  INATable *piOne = nullptr, *piTwo = nullptr, *piAgain = nullptr;
  ASSERT_EQ(Driver()->bHExecuteRequeteSQL(&piOne, &clOne, L"Q", clHost.get(), nullptr, 0), 1);
  ASSERT_EQ(Driver()->bHExecuteRequeteSQL(&piTwo, &clTwo, L"Q", clHost.get(), nullptr, 0), 1);
  ASSERT_EQ(Driver()->bHExecuteRequeteSQL(&piAgain, &clOne, L"Q", clHost.get(), nullptr, 0), 1);
  // Same query text in another context gives another table object; the same context gives the same
  // one.
  EXPECT_NE(piOne, piTwo);
  EXPECT_EQ(piOne, piAgain);
  // One Q for context 1 and one for context 2.
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 2u);
  EXPECT_EQ(Narrow(static_cast<CNATableBase*>(piTwo)->pszGetIdentification()).rfind(
                "CTX=2;Table=Q;Connection=CNX;", 0),
            0u);
  // Freeing the data source closes the context's access on it; a query that
  // the context never ran frees nothing and succeeds.
  EXPECT_EQ(Driver()->bFreeDataSource(&clOne, L"Q", clHost.get()), 1);
  // The table object saw one bHFerme, through bFreeDataSource.
  EXPECT_EQ(static_cast<CScriptedTable*>(static_cast<CNATableBase*>(piOne))->m_nCloses, 1);
  EXPECT_EQ(Driver()->bFreeDataSource(&clOne, L"NEVER", clHost.get()), 1);
  // No out pointer: the result is still kept.
  EXPECT_EQ(Driver()->bHExecuteRequeteSQL(nullptr, &clTwo, L"R", clHost.get(), nullptr, 0), 1);
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 3u);
  // piOne and piAgain are one object handed out twice, so it gets two releases.
  for (INATable* pi : {piOne, piTwo, piAgain}) pi->nExternalRelease();
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 1u);  // R: no server reference, the driver's own
}

TEST_F(DriverRegistry, QueriesWithoutContextOrConnectionFailWithTheirError) {
  StandIn clHost = NewStandIn();
  // Marker, so the next check proves the failure writes nullptr.
  INATable* piOut = reinterpret_cast<INATable*>(1);
  EXPECT_EQ(Driver()->bHExecuteRequeteSQL(&piOut, nullptr, L"Q", clHost.get(), nullptr, 0), 0);
  EXPECT_EQ(piOut, nullptr);
  EXPECT_EQ(LastCode(), 8u);
  EXPECT_NE(LastError().find("no server context"), std::string::npos);
  CStandInContext clContext(0, 0);  // 0 is an identifier like any other
  // No connection description, so the call fails.
  EXPECT_EQ(Driver()->bHExecuteRequeteSQL(&piOut, &clContext, L"Q", nullptr, nullptr, 0), 0);
  // No query text, but with a context and a connection the call succeeds and hands out a table
  // object, released below.
  EXPECT_EQ(Driver()->bHExecuteRequeteSQL(&piOut, &clContext, nullptr, clHost.get(), nullptr, 0),
            1);
  piOut->nExternalRelease();
  // Freeing a data source needs a context, as running a query does.
  EXPECT_EQ(Driver()->bFreeDataSource(nullptr, L"Q", clHost.get()), 0);
}

// ---------------------------------------------------------------------------
// Contexts

TEST_F(DriverRegistry, AContextIsMadeOnceAndDroppedWhenItHoldsNothing) {
  // Server context id 42; the driver context reports it through dwGetContextID.
  CStandInContext clServer(42, 1);
  int bCreated = -1;
  // bCreated is written on each call: 1 when made, 0 when found, and 0 when nothing is returned.
  CNAContext* pclContext = m_pclDriver->pclGetContext(&clServer, &bCreated);
  ASSERT_NE(pclContext, nullptr);
  EXPECT_EQ(bCreated, 1);
  EXPECT_EQ(pclContext->dwGetContextID(), 42u);
  EXPECT_EQ(pclContext->nGetVersion(), 2);
  CNAContext* pclAgain = m_pclDriver->pclGetContext(&clServer, &bCreated);
  EXPECT_EQ(pclAgain, pclContext);
  EXPECT_EQ(bCreated, 0);
  EXPECT_EQ(m_pclDriver->nReleaseContext(&clServer, pclAgain), 0);  // nothing held: dropped
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);
  // A second release of the same pointer also answers 0, and the context stays unfindable.
  EXPECT_EQ(m_pclDriver->nReleaseContext(&clServer, pclContext), 0);
  EXPECT_EQ(m_pclDriver->pclFindContext(&clServer), nullptr);
  // Null server context: nothing is found or made, and the error id is 8, as for queries without a
  // context.
  EXPECT_EQ(m_pclDriver->pclFindContext(nullptr), nullptr);
  EXPECT_EQ(m_pclDriver->pclGetContext(nullptr, &bCreated), nullptr);
  EXPECT_EQ(bCreated, 0);
  EXPECT_EQ(LastCode(), 8u);
  EXPECT_EQ(Driver()->bCloseContext(&clServer), 0);  // unknown
  EXPECT_EQ(Driver()->bCloseContext(nullptr), 0);
}

TEST_F(DriverRegistry, DataAccessesAreOnePerFileObjectOfAContext) {
  StandIn clHost = NewStandIn(), clOther = NewStandIn(L"other");
  CNAConnectionDescription* pclA = m_pclDriver->_pclGetConnection(clHost.get());
  CNAConnectionDescription* pclB = m_pclDriver->_pclGetConnection(clOther.get());
  Source clSource = NewSource(L"CUSTOMER");
  // Context id 5, data id 10; SetDataID changes the data id that the lookups read.
  CStandInContext clServer(5, 10);
  // Naming before any access already creates the context.
  Driver()->SetNextLogicalName(&clServer, L"C1");
  CNAContext* pclContext = m_pclDriver->pclFindContext(&clServer);
  ASSERT_NE(pclContext, nullptr);  // kept for the name it waits to give
  EXPECT_STREQ(pclContext->pszGetNextLogicalName(), L"C1");
  int bCreated = -1;
  CNADataAccessBase* pcl1 = pclContext->pclGetDataAccess(&clServer, pclA, clSource.get(), &bCreated);
  EXPECT_EQ(bCreated, 1);
  // Same data id and connection: the same access, and bCreated is 0.
  CNADataAccessBase* pclSame = pclContext->pclGetDataAccess(&clServer, pclA, clSource.get(), &bCreated);
  EXPECT_EQ(bCreated, 0);
  EXPECT_EQ(pcl1, pclSame);
  clServer.SetDataID(11);
  // New data id on another connection: a new access.
  CNADataAccessBase* pcl2 = pclContext->pclGetDataAccess(&clServer, pclB, clSource.get(), &bCreated);
  EXPECT_EQ(bCreated, 1);
  EXPECT_NE(pcl1, pcl2);
  EXPECT_EQ(pclContext->dwGetDataAccessCount(), 2u);
  // The access keeps its context, and both report the same CNAError object.
  EXPECT_EQ(static_cast<CNADataAccess*>(pcl1)->pclGetContext(), pclContext);
  EXPECT_EQ(static_cast<CNADataAccess*>(pcl1)->pclGetError(), pclContext->pclGetError());
  // By alias: only the data accesses on the connection asked for.
  const std::wstring strAlias = pcl1->pszGetAliasName();
  // The alias may be empty; the lookup is checked only when there is one.
  if (!strAlias.empty()) {
    CNADataAccessBase* pclFound = pclContext->pclFindDataAccessByAliasName(pclA, strAlias.c_str());
    EXPECT_EQ(pclFound, pcl1);
    if (pclFound != nullptr) pclFound->nRelease();
    EXPECT_EQ(pclContext->pclFindDataAccessByAliasName(pclB, L"no such alias"), nullptr);
  }
  // A lock mode for a name that matches none still becomes the default.
  EXPECT_EQ(pclContext->bHMode(L"NO SUCH FILE", _eNA_HMODE(4)), 1);
  EXPECT_EQ(pclContext->eGetDefaultMode(), _eNA_HMODE(4));
  // Removal takes only the entry of that data access.
  clServer.SetDataID(10);
  // pcl2 is not the entry for data id 10, so nothing is removed and 0 is answered.
  EXPECT_EQ(pclContext->RemoveDataAccess(&clServer, pcl2), 0);
  EXPECT_EQ(pclContext->RemoveDataAccess(&clServer, pcl1), 1);
  EXPECT_EQ(pclContext->pclFindDataAccess(&clServer), nullptr);
  // Three releases for three gets; pcl1 and pclSame are one object handed out twice.
  for (CNADataAccessBase* pcl : {pcl1, pclSame, pcl2}) pcl->nRelease();
  // Closing the context closes what is open and drops the context.
  EXPECT_EQ(m_pclDriver->nReleaseContext(&clServer, pclContext), 1);
  // Closes pcl2, the one access left, as the single close counted below shows, and drops the
  // context.
  EXPECT_EQ(Driver()->bCloseContext(&clServer), 1);
  EXPECT_EQ(CCountedAccess::m_nCloses, 1);
  EXPECT_EQ(m_pclDriver->nGetContextCount(), 0u);
  EXPECT_EQ(gnLiveAccesses, 0);
  // Closing an empty context does nothing more.
  CNAContext* pclEmpty = m_pclDriver->pclGetContext(&clServer, nullptr);
  pclEmpty->CloseAllDataAccess();
  EXPECT_EQ(pclEmpty->pclFindDataAccess(&clServer), nullptr);
  m_pclDriver->nReleaseContext(&clServer, pclEmpty);
  // Gives back the references _pclGetConnection took.
  m_pclDriver->nReleaseConnection(pclA);
  m_pclDriver->nReleaseConnection(pclB);
}

// ---------------------------------------------------------------------------
// Openings and closings

TEST_F(DriverRegistry, ACloseGivesBackOnlyWhatAnOpeningTook) {
  StandIn clHost = NewStandIn();
  Source clSource = NewSource(L"T");
  // A table object holds the connection; the server never opened it.
  INATable* piTable = Driver()->piGetTable(clHost.get(), clSource.get());
  ASSERT_NE(piTable, nullptr);
  CNAConnectionDescription* pclConnection =
      static_cast<CNATableBase*>(piTable)->pclGetConnection();
  // Baseline: whatever references the registration and the table object hold.
  const int nHeld = pclConnection->nGetRefCount();
  // Closes beyond the openings take nothing from the table's holding.
  EXPECT_EQ(Driver()->bCloseConnection(clHost.get()), 1);
  EXPECT_EQ(Driver()->bCloseConnection(clHost.get()), 1);
  EXPECT_EQ(pclConnection->nGetRefCount(), nHeld);
  // The connection object still exists, held by the table.
  EXPECT_EQ(gnLiveConnections, 1);
  // Two openings, three closes: the third gives back nothing.
  EXPECT_EQ(Driver()->bOpenConnection(clHost.get()), 1);
  EXPECT_EQ(Driver()->bOpenConnection(clHost.get()), 1);
  // Each opening adds one reference.
  EXPECT_EQ(pclConnection->nGetRefCount(), nHeld + 2);
  // The third close has no opening left to give back.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Driver()->bCloseConnection(clHost.get()), 1);
  EXPECT_EQ(pclConnection->nGetRefCount(), nHeld);
  // The closes only gave back references; the connection stays open while the table object holds
  // it.
  EXPECT_TRUE(pclConnection->bIsOpen());
  // The table's release is the last user's: the connection closes and goes.
  EXPECT_EQ(piTable->nExternalRelease(), 0);
  EXPECT_EQ(gnLiveConnections, 0);
  // The connection was closed exactly once, at the end.
  EXPECT_EQ(gnCloses, 1);
}

TEST_F(DriverRegistry, OpeningsAndClosesFollowAModelWithTablesHoldingConnections) {
  std::vector<StandIn> hosts;
  hosts.push_back(NewStandIn(L"a"));
  hosts.push_back(NewStandIn(L"b"));
  Source clSource = NewSource(L"T");
  // opens holds the openings not yet given back for each host; tables holds each host's table
  // object, or null.
  std::map<int, int> opens;
  std::map<int, INATable*> tables;
  // Fixed seed, so each run replays the same 1500 steps and a failing step number in the trace can
  // be reproduced.
  std::mt19937 rng(99);
  for (int nStep = 0; nStep < 1500; ++nStep) {
    SCOPED_TRACE(nStep);
    const int h = static_cast<int>(rng() % hosts.size());
    switch (rng() % 4) {
      case 0:
        // Only a successful opening counts.
        if (Driver()->bOpenConnection(hosts[h].get())) ++opens[h];
        break;
      case 1:
        // A close always answers 1. The model lowers its count only while an opening is left, as
        // the driver does in ACloseGivesBackOnlyWhatAnOpeningTook.
        ASSERT_EQ(Driver()->bCloseConnection(hosts[h].get()), 1);
        if (opens[h] > 0) --opens[h];
        break;
      case 2:
        // At most one table object per host, so tables add at most one reference.
        if (tables[h] == nullptr) tables[h] = Driver()->piGetTable(hosts[h].get(), clSource.get());
        break;
      default:
        if (tables[h] != nullptr) {
          tables[h]->nExternalRelease();
          tables[h] = nullptr;
        }
    }
    // After each step, a host's connection must exist exactly when it has an opening or a table
    // object.
    unsigned int nUsed = 0;
    for (int i = 0; i < static_cast<int>(hosts.size()); ++i) {
      const bool bUsed = opens[i] > 0 || tables[i] != nullptr;
      nUsed += bUsed;
      CNAConnectionDescription* pcl = m_pclDriver->_pclFindConnection(hosts[i].get());
      ASSERT_EQ(pcl != nullptr, bUsed);
      if (pcl != nullptr) {
        // The registration, the find, each opening, the table object.
        ASSERT_EQ(pcl->nGetRefCount(), 2 + opens[i] + (tables[i] != nullptr));
        // Gives back the find's reference before the next step.
        m_pclDriver->nReleaseConnection(pcl);
      }
    }
    ASSERT_EQ(m_pclDriver->nGetConnectionCount(), nUsed);
    ASSERT_EQ(gnLiveConnections, static_cast<int>(nUsed));
  }
  // Tables first, then the remaining openings, so the connection count ends at 0.
  for (auto& [h, pi] : tables)
    if (pi != nullptr) pi->nExternalRelease();
  for (auto& [h, n] : opens)
    while (n-- > 0) Driver()->bCloseConnection(hosts[h].get());
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
}

TEST_F(DriverRegistry, ReleasingAnUnregisteredConnectionLeavesItsSuccessorRegistered) {
  StandIn clHost = NewStandIn();
  // A failed opening while only the registration and the operation hold the
  // connection unregisters it; the operation's holder keeps it.
  CNAConnectionDescription* pclOld = m_pclDriver->_pclGetConnection(clHost.get());
  gbRefuseOpen = true;
  // The refused opening answers 0 and removes the entry.
  EXPECT_EQ(m_pclDriver->_bOpenConnection(pclOld), 0);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  // Only the test's reference is left.
  EXPECT_EQ(pclOld->nGetRefCount(), 1);
  pclOld->AddRef();  // a second holder, as a table object would be
  gbRefuseOpen = false;
  // A new connection under the same key.
  ASSERT_EQ(Driver()->bOpenConnection(clHost.get()), 1);
  CNAConnectionDescription* pclNew = m_pclDriver->_pclFindConnection(clHost.get());
  ASSERT_NE(pclNew, pclOld);
  // Gives back the find's reference; the opening's reference keeps the new connection.
  m_pclDriver->nReleaseConnection(pclNew);
  // The old connection's releases, down to its last user's, never touch the
  // new one's entry.
  EXPECT_EQ(m_pclDriver->nReleaseConnection(pclOld), 1);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 1u);
  // The last release destroys the old object alone.
  EXPECT_EQ(m_pclDriver->nReleaseConnection(pclOld), 0);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 1u);
  // Only the new connection is alive.
  EXPECT_EQ(gnLiveConnections, 1);
  CNAConnectionDescription* pclFound = m_pclDriver->_pclFindConnection(clHost.get());
  EXPECT_EQ(pclFound, pclNew);
  EXPECT_TRUE(pclFound->bIsOpen());
  m_pclDriver->nReleaseConnection(pclFound);
  // Gives back the one opening; nothing else holds the connection, so the count drops to 0.
  EXPECT_EQ(Driver()->bCloseConnection(clHost.get()), 1);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
}

// ---------------------------------------------------------------------------
// Deleting a table

TEST_F(DriverRegistry, DeletingATableAnswersTheOpeningsAndTheDeletionsResult) {
  StandIn clHost = NewStandIn();
  Source clSource = NewSource(L"T");
  CStandInContext clContext(1, 1);
  // The opening fails before any table object is made.
  gbRefuseOpen = true;
  EXPECT_EQ(Driver()->bSupprimeFichier(&clContext, clHost.get(), L"T", clSource.get()), 0);
  EXPECT_EQ(LastCode(), 8u);
  gbRefuseOpen = false;
  // Null data source: refused with the same error id, again before anything is made.
  EXPECT_EQ(Driver()->bSupprimeFichier(&clContext, clHost.get(), L"T", nullptr), 0);
  EXPECT_EQ(LastCode(), 8u);
  EXPECT_EQ(gnLiveTables, 0);  // nothing was made to delete
  // Now the table object's deletion fails, and its error id becomes the driver's.
  gstScript.bDeleted = 0;
  EXPECT_EQ(Driver()->bSupprimeFichier(&clContext, clHost.get(), L"T", clSource.get()), 0);
  EXPECT_EQ(LastCode(), 29u);
  gstScript.bDeleted = 1;
  EXPECT_EQ(Driver()->bSupprimeFichier(&clContext, clHost.get(), L"T", clSource.get()), 1);
  // A success leaves the driver's last error with type -1.
  EXPECT_EQ(m_pclDriver->piGetLastError()->eGetErrorType(), -1);
  // The table object made for it stays shared until the teardown.
  EXPECT_EQ(m_pclDriver->nGetTableCount(), 1u);
}

// ---------------------------------------------------------------------------
// Teardown

TEST_F(DriverRegistry, TheTeardownLeavesNothingAndLateReleasesDoNoHarm) {
  StandIn clHost = NewStandIn();
  Source clSource = NewSource(L"T");
  CStandInContext clContext(3, 1);
  // Two openings, which the teardown must give back.
  ASSERT_EQ(Driver()->bOpenConnection(clHost.get()), 1);
  ASSERT_EQ(Driver()->bOpenConnection(clHost.get()), 1);
  INATable* piTable = Driver()->piGetTable(clHost.get(), clSource.get());
  INATable* piQuery = nullptr;
  // A query result in context 3.
  ASSERT_EQ(Driver()->bHExecuteRequeteSQL(&piQuery, &clContext, L"Q", clHost.get(), nullptr, 0), 1);
  CNAConnectionDescription* pclConnection = m_pclDriver->_pclFindConnection(clHost.get());
  CNAContext* pclContext = m_pclDriver->pclGetContext(&clContext, nullptr);
  // A data access in the same context. The reference from the get is released at once, and the
  // context keeps the access.
  pclContext->pclGetDataAccess(&clContext, pclConnection, clSource.get(), nullptr)->nRelease();
  // Gives back the get and find references, so only the server's references remain.
  m_pclDriver->nReleaseContext(&clContext, pclContext);
  m_pclDriver->nReleaseConnection(pclConnection);
  // The driver's last release takes everything down and answers 0.
  EXPECT_EQ(m_pclDriver->nExternalRelease(), 0);
  // Prevents TearDown from releasing again; its counter checks still run.
  m_pclDriver = nullptr;
  // The teardown removed the context's data access.
  EXPECT_EQ(gnLiveAccesses, 0);
  // The server still holds two table objects, and through them the
  // connection (closed); its releases after the driver are harmless.
  EXPECT_EQ(gnLiveConnections, 1);
  EXPECT_EQ(piTable->nExternalRelease(), 0);
  EXPECT_EQ(piQuery->nExternalRelease(), 0);
  EXPECT_EQ(gnLiveTables, 0);
  EXPECT_EQ(gnLiveConnections, 0);
  // Only clHost's reference remains on the host connection object; the driver gave back every
  // reference it had taken on it.
  EXPECT_EQ(clHost->nGetRefCount(), 1);
}

// ---------------------------------------------------------------------------
// Slots answered outright

TEST_F(DriverRegistry, UnregisteredConnectionsRaiseUserErrorFourteenAtTheirSite) {
  // This host is never opened or registered.
  StandIn clHost = NewStandIn();
  CAny clValue;
  // The CAny is the output of bHConnexionDiagnose. Captureless lambdas convert to the function
  // pointer.
  struct Case {
    const char* site;
    int (*call)(INADriver*, INAConnectionDescription*, CAny*);
  } const cases[] = {
      {"5.1", [](INADriver* pi, INAConnectionDescription* pc, CAny*) { return pi->bSQLBloqueTable(pc, L"T"); }},
      {"5.2", [](INADriver* pi, INAConnectionDescription* pc, CAny*) { return pi->bSQLBloqueRequete(pc, nullptr); }},
      {"5.3", [](INADriver* pi, INAConnectionDescription* pc, CAny* pv) { return pi->bHConnexionDiagnose(pv, pc, L"x", 0); }},
      {"5.4", [](INADriver* pi, INAConnectionDescription* pc, CAny*) { return pi->bTransactionCommit(pc, nullptr); }},
      {"5.5", [](INADriver* pi, INAConnectionDescription* pc, CAny*) { return pi->bTransactionRollBack(pc, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    // Each call is made once with the unregistered host and once with null.
    for (INAConnectionDescription* pc : {static_cast<INAConnectionDescription*>(clHost.get()),
                                         static_cast<INAConnectionDescription*>(nullptr)}) {
      EXPECT_EQ(c.call(Driver(), pc, &clValue), 0);
      // Every case answers 0 with error id 14 of type 0, and the text carries its site tag, for
      // example "5.3" for bHConnexionDiagnose.
      EXPECT_EQ(LastCode(), 14u);
      EXPECT_EQ(m_pclDriver->piGetLastError()->eGetErrorType(), 0);
      EXPECT_NE(LastError().find(std::string("IEKQMARIA=") + c.site), std::string::npos);
      // No call registers a connection for the host.
      EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
    }
  }
}

TEST_F(DriverRegistry, ListsThatAreNotOfferedAnswerTheEmptyText) {
  // 0 asks bGetListeSource, 1 asks bSQLFormatColonne.
  for (int nWhich = 0; nWhich < 2; ++nWhich) {
    SCOPED_TRACE(nWhich);
    CAny clValue;
    // Starts from a null I4, so the result's type and value both come from the call.
    clValue.SetI4(5);
    clValue.SetNull(true);
    EXPECT_EQ(nWhich == 0 ? Driver()->bGetListeSource(&clValue, 3)
                          : Driver()->bSQLFormatColonne(nullptr, &clValue),
              1);
    // Replaced by an empty wide text, not left null.
    EXPECT_EQ(clValue.wGetType(), VX_PSTRW);
    const wchar_t* psz = nullptr;
    clValue.pclGetIntern()->nGetPCWSTR(&psz);
    ASSERT_NE(psz, nullptr);
    EXPECT_STREQ(psz, L"");
  }
  // A null output is accepted and answered with 1.
  EXPECT_EQ(Driver()->bGetListeSource(nullptr, 0), 1);
  EXPECT_EQ(Driver()->piGetInterface(2), nullptr);
  EXPECT_EQ(Driver()->piGetInterface(1), nullptr);
}

// ---------------------------------------------------------------------------
// Query dump

// A text value (shown as it is, whatever the conversions bound).
CAny* NewValue(const wchar_t* psz) {
  // __SetType fixes the text type before SetValue stores the text.
  auto* p = new CAny();
  p->__SetType(VX_PSTRW, 0);
  p->pclGetIntern()->SetValue(psz);
  return p;
}

TEST_F(DriverRegistry, TheQueryDumpListsTheTextAndEachParameter) {
  // Labels come from the driver, so the expected texts follow whatever the labels are.
  const std::wstring strText = m_pclDriver->pszGetQueryDumpLabel(NAQDL_QUERY_TEXT);
  const std::wstring strCount = m_pclDriver->pszGetQueryDumpLabel(NAQDL_PARAMETER_COUNT);
  const std::wstring strParameter = m_pclDriver->pszGetQueryDumpLabel(NAQDL_PARAMETER);
  const std::wstring strType = m_pclDriver->pszGetQueryDumpLabel(NAQDL_LANGUAGE_TYPE);
  const std::wstring strValue = m_pclDriver->pszGetQueryDumpLabel(NAQDL_VALUE);
  const std::wstring strFailure = m_pclDriver->pszGetQueryDumpLabel(NAQDL_CONVERSION_FAILURE);
  // clNull holds "3" but is set null, so the dump shows the conversion-failure label instead of a
  // value.
  std::unique_ptr<CAny> cl1(NewValue(L"1")), cl2(NewValue(L"it's")), clNull(NewValue(L"3"));
  clNull->SetNull(true);
  const CAny* apOne[] = {cl1.get()};
  const CAny* apThree[] = {cl1.get(), cl2.get(), clNull.get()};
  // One parameter line, numbered from 0: "<label> n :\t<type label> = <code>\t<value label> =
  // <shown>\r\n".
  auto Line = [&](int n, const CAny& v, const std::wstring& strShown) {
    return strParameter + L" " + std::to_wstring(n) + L" :\t" + strType + L" = <" +
           std::to_wstring(v.nGetTypeCode()) + L">\t" + strValue + L" = <" + strShown + L">\r\n";
  };
  // The head is the text label directly followed by the query and CRLF.
  const std::wstring strHead = strText + L"SELECT ?\r\n";
  struct Case {
    const char* name;
    const _stQueryDumpParameters* parameters;
    unsigned int max;
    std::wstring expected;
  };
  // A list with no parameters still prints the count line, "=0".
  const _stQueryDumpParameters stNone = {nullptr, 0};
  const _stQueryDumpParameters stOne = {apOne, 1};
  const _stQueryDumpParameters stThree = {apThree, 3};
  const std::wstring strThree = strHead + strCount + L"=3\r\n" + Line(0, *cl1, L"1") +
                                Line(1, *cl2, L"it's") + Line(2, *clNull, strFailure);
  // A maximum of 0x80000000, read as negative, yields empty output like 0. A maximum of 10 cuts
  // inside the text label.
  const Case cases[] = {
      {"no list", nullptr, 0xFFFFFFFFu, strHead},
      {"zero parameters", &stNone, 0xFFFFFFFFu, strHead + strCount + L"=0\r\n"},
      {"one parameter", &stOne, 0xFFFFFFFFu, strHead + strCount + L"=1\r\n" + Line(0, *cl1, L"1")},
      {"three, the last a null that does not convert", &stThree, 0xFFFFFFFFu, strThree},
      {"maximum 0", &stThree, 0, L""},
      {"maximum that reads as negative", &stThree, 0x80000000u, L""},
      {"maximum 10", &stThree, 10, strText.substr(0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as "old", so each expected text proves the dump replaces the output rather than
    // appending to it.
    CTString clOut(L"old");
    EXPECT_EQ(m_pclDriver->bGetQueryDump(&clOut, L"SELECT ?", c.parameters, c.max), 1);
    EXPECT_EQ(std::wstring(clOut.pszGet()), c.expected);
  }
  // A limit stops the listing once reached, then cuts.
  CTString clOut;
  // For example, the limit covers the head, the count label, "=3\r\n" (4 characters) and one more,
  // so the output stops after the first character of parameter 0's line.
  const int nLimit = static_cast<int>(strHead.size() + strCount.size() + 5);
  m_pclDriver->bGetQueryDump(&clOut, L"SELECT ?", &stThree, static_cast<unsigned int>(nLimit));
  EXPECT_EQ(std::wstring(clOut.pszGet()), strThree.substr(0, nLimit));
}

TEST_F(DriverRegistry, TheQueryDumpMasksPasswordLiterals) {
  // Each case gives the query and the dump text expected after the label, with only the password
  // values masked.
  struct Case {
    const wchar_t* query;
    const wchar_t* shown;
  } const cases[] = {
      {L"CREATE USER 'u'@'%' IDENTIFIED BY 'Secret1'", L"CREATE USER 'u'@'%' IDENTIFIED BY '*****'"},
      {L"alter user u identified\r\n by \"S'ec\"\"ret\"", L"alter user u identified\r\n by \"*****\""},
      {L"GRANT ALL ON *.* TO u IDENTIFIED BY PASSWORD '*ABC'", L"GRANT ALL ON *.* TO u IDENTIFIED BY PASSWORD '*****'"},
      {L"SET PASSWORD = PASSWORD( 'a\\'b' )", L"SET PASSWORD = PASSWORD( '*****' )"},
      {L"CREATE USER u IDENTIFIED VIA ed25519 USING PASSWORD('pw')", L"CREATE USER u IDENTIFIED VIA ed25519 USING PASSWORD('*****')"},
      {L"SELECT 'IDENTIFIED BY ''x''' FROM t", L"SELECT 'IDENTIFIED BY ''x''' FROM t"},
      {L"SELECT `password`('x') , mypassword('y')", L"SELECT `password`('x') , mypassword('y')"},
      {L"ALTER USER u IDENTIFIED BY 'unterminated", L"ALTER USER u IDENTIFIED BY '*****"},
      // Comments: a quote inside one opens no literal, and keywords stay
      // keywords across them.
      {L"ALTER USER u /* it's */ IDENTIFIED BY 'Sekret2'", L"ALTER USER u /* it's */ IDENTIFIED BY '*****'"},
      {L"-- don't\nALTER USER u IDENTIFIED BY 'Sekret2'", L"-- don't\nALTER USER u IDENTIFIED BY '*****'"},
      {L"# it's\nALTER USER u IDENTIFIED BY 'Sekret2'", L"# it's\nALTER USER u IDENTIFIED BY '*****'"},
      {L"ALTER USER u IDENTIFIED /**/ BY 'Sekret3'", L"ALTER USER u IDENTIFIED /**/ BY '*****'"},
      {L"ALTER USER u IDENTIFIED -- x\n BY /* y */ PASSWORD 'h'", L"ALTER USER u IDENTIFIED -- x\n BY /* y */ PASSWORD '*****'"},
      {L"CREATE USER u /*!IDENTIFIED BY 'Sekret2' */", L"CREATE USER u /*!IDENTIFIED BY '*****' */"},
      // Other keywords and functions that take a password.
      {L"SELECT OLD_PASSWORD('Sekret4') FROM nosuch", L"SELECT OLD_PASSWORD('*****') FROM nosuch"},
      {L"CREATE SERVER s1 FOREIGN DATA WRAPPER mysql OPTIONS (USER 'u', PASSWORD 'Sekret5', HOST 'h') garbage",
       L"CREATE SERVER s1 FOREIGN DATA WRAPPER mysql OPTIONS (USER 'u', PASSWORD '*****', HOST 'h') garbage"},
      {L"CHANGE MASTER TO MASTER_PASSWORD='Sekret6', garbage", L"CHANGE MASTER TO MASTER_PASSWORD='*****', garbage"},
      {L"change master to master_password = \"Sekret6\"", L"change master to master_password = \"*****\""},
      {L"SET PASSWORD FOR 'u'@'h' = '*hash'", L"SET PASSWORD FOR 'u'@'h' = '*****'"},
      {L"SET PASSWORD FOR u = PASSWORD('Sekret7')", L"SET PASSWORD FOR u = PASSWORD('*****')"},
      {L"CREATE USER u IDENTIFIED WITH mysql_native_password AS '*hash'", L"CREATE USER u IDENTIFIED WITH mysql_native_password AS '*****'"},
      // Values written otherwise than as one plain literal.
      {L"SELECT x FROM t WHERE x = PASSWORD(_utf8mb4'Sekret8')", L"SELECT x FROM t WHERE x = PASSWORD(_utf8mb4'*****')"},
      {L"SELECT PASSWORD(X'536563') , PASSWORD(0x536563)", L"SELECT PASSWORD(X'*****') , PASSWORD(*****)"},
      {L"SELECT PASSWORD(CONCAT('Sek', 'ret'))", L"SELECT PASSWORD(CONCAT('*****', '*****'))"},
      {L"ALTER USER u IDENTIFIED BY _utf8mb4 'Sek' 'ret'", L"ALTER USER u IDENTIFIED BY _utf8mb4 '*****' '*****'"},
      // Without backslash escapes, or with "..." as names, the literal
      // before it ends earlier and the function is code.
      {L"SELECT 'a\\', PASSWORD('Sekret9')", L"SELECT 'a\\', PASSWORD('*****')"},
      {L"SELECT \"a\\\" , PASSWORD('Sekret9') -- \"", L"SELECT \"a\\\" , PASSWORD('*****') -- \""},
      // A word that only holds the keyword is none.
      {L"SELECT id FROM t WHERE password_hint = 'x' AND nopassword = 'y'", L"SELECT id FROM t WHERE password_hint = 'x' AND nopassword = 'y'"},
      {L"ALTER USER u PASSWORD EXPIRE", L"ALTER USER u PASSWORD EXPIRE"},
  };
  // Label that prefixes every dump.
  const std::wstring strLabel = m_pclDriver->pszGetQueryDumpLabel(NAQDL_QUERY_TEXT);
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.query));
    CTString clOut;
    // No parameters and no limit, so the whole query is shown, masked.
    m_pclDriver->bGetQueryDump(&clOut, c.query, nullptr, 0xFFFFFFFFu);
    // Per the cases, each masked value becomes ***** and keeps its quotes. An unterminated literal
    // is masked to the end, a 0x value loses its prefix, and quotes inside comments, backticked
    // names and words that only contain PASSWORD start nothing.
    EXPECT_EQ(std::wstring(clOut.pszGet()), strLabel + c.shown + L"\r\n");
  }
}

TEST_F(DriverRegistry, AReleaseOfTheDriverPastZeroChangesNothing) {
  // A second driver object: the first stays the library's.
  auto* pclOther = new CTestDriver();
  // The library pointer still names the fixture's driver.
  EXPECT_EQ(CNADriver::s_pclDriver, m_pclDriver);
  // A release from 0 answers 0, and the count stays at 0 rather than going below.
  EXPECT_EQ(pclOther->nExternalRelease(), 0);
  EXPECT_EQ(pclOther->nGetExternalCount(), 0);
  // With no reference on it, the object is deleted directly; the library pointer and the fixture
  // driver's count are unchanged.
  delete pclOther;
  EXPECT_EQ(CNADriver::s_pclDriver, m_pclDriver);
  EXPECT_EQ(m_pclDriver->nGetExternalCount(), 1);
}

// The name is "Expr" followed by 1000 + n: 0 gives Expr1000, 5 gives Expr1005, and -1001 gives
// 1000 - 1001 = -1, so Expr-1.
TEST_F(DriverRegistry, GeneratedItemNamesCountFromOneThousand) {
  CTString clName;
  CNADriver::g_GenerateItemName(&clName, 0);
  EXPECT_STREQ(clName.pszGet(), L"Expr1000");
  CNADriver::g_GenerateItemName(&clName, 5);
  EXPECT_STREQ(clName.pszGet(), L"Expr1005");
  CNADriver::g_GenerateItemName(&clName, -1001);
  EXPECT_STREQ(clName.pszGet(), L"Expr-1");
}

}  // namespace
