// Transactions and table locks through INADriver, as the server drives them:
// kq230maria.so loaded by the stand-in server, connections described by the
// stand-in, the fixture's real server, and a second client session that sees
// (or kills) what the driver's session holds.
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "kq230/na_error_interface.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/second_session.h"

namespace {

using kq230::test_support::MariadbServer;
using kq230::test_support::SecondSession;
using kq230::test_support::UniqueName;

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// Widens byte by byte, one wide character per char, so ASCII table names such as those from
// UniqueName pass through unchanged.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The fixture reads the server description, opens a second client session and fills a fresh InnoDB
// table with two rows. It also shortens that session's lock wait to one second and creates the TCP
// host connection that each test hands to the driver.
class DriverTransactionTest : public kqtest::NativeAccessTest {
 protected:
  void SetUp() override {
    kqtest::NativeAccessTest::SetUp();
    // The base SetUp failed fatally, so the driver it prepares cannot be used; going on would only
    // add failures.
    if (HasFatalFailure()) return;
    const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
    // An unset or empty KQ_MARIADB_ENV falls back to the compiled-in default path.
    const char* pszPath = pszEnv != nullptr && *pszEnv ? pszEnv : KQ_DEFAULT_MARIADB_ENV;
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(pszPath, &m_server, &strError)) << strError;
    ASSERT_TRUE(m_other.Open(m_server, &strError)) << strError;
    m_table = UniqueName("kq_drv_lock");
    ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + m_table + " (n INT) ENGINE=InnoDB"), 0u);
    ASSERT_EQ(m_other.Run("INSERT INTO " + m_table + " VALUES (1), (2)"), 0u);
    // Only the second session gets the short wait: LockedByTheDriver then gives up after about a
    // second instead of the server's default wait.
    ASSERT_EQ(m_other.Run("SET SESSION innodb_lock_wait_timeout = 1"), 0u);
    m_piHost = NewConnection(CStandInConnection::ROUTE_TCP);
  }
  void TearDown() override {
    // The null check is needed because SetUp may stop at an assertion before the host connection
    // is made.
    if (m_piHost != nullptr) m_piHost->nExternalRelease();
    kqtest::NativeAccessTest::TearDown();
    // Ends any transaction the second session left open, for example when a test failed partway
    // through, before its table is dropped.
    m_other.Run("ROLLBACK");
    m_other.Run("DROP TABLE IF EXISTS " + m_table);
    m_other.Close();
  }

  std::string Dump() { return LastError(); }
  unsigned NativeCode() {
    // The server's code is the error's database code, shown as "<code>".
    const std::string dump = Dump();
    // Looks for each known code written as "<code>" in the dump and returns the first one found,
    // or 0 if none is there; a dump holding "<1205>" gives 1205.
    for (unsigned code : {1146u, 1205u, 2006u, 2013u})
      if (dump.find("<" + std::to_string(code) + ">") != std::string::npos) return code;
    return 0;
  }
  // Whether the second session's locking read of the table waits for the
  // lock wait time-out (1 second), i.e. the driver's session holds the lock.
  bool LockedByTheDriver() {
    // The probe runs in its own transaction, and the ROLLBACK after it releases whatever the probe
    // itself locked, so repeated probes leave nothing behind.
    m_other.Run("BEGIN");
    const auto start = std::chrono::steady_clock::now();
    const unsigned error = m_other.Run("SELECT * FROM " + m_table + " FOR UPDATE");
    const auto waited = std::chrono::steady_clock::now() - start;
    m_other.Run("ROLLBACK");
    // Both conditions must hold: an immediate error or an immediate success means no lock. The 900
    // ms floor leaves a margin below the one-second time-out for timer granularity.
    return error == 1205u && waited >= std::chrono::milliseconds(900);
  }

  MariadbServer m_server;
  CStandInConnection* m_piHost = nullptr;
  SecondSession m_other;
  std::string m_table;
};

// A lock outside a transaction fails with error 29 and takes nothing. Inside a transaction the
// lock outlives two time-outs of the other session and ends at the commit.
TEST_F(DriverTransactionTest, ALockedTableBlocksAnotherSessionsLockingReadUntilTheCommit) {
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  // Outside a transaction the lock is refused, naming the table.
  EXPECT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 0);
  EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 29u);
  EXPECT_EQ(Narrow(m_piDriver->piGetLastError()->pszGetLogicalTableName()), m_table);
  // The refused lock left nothing held on the server.
  EXPECT_FALSE(LockedByTheDriver());

  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"Lock"), 1) << Dump();
  ASSERT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 1) << Dump();
  EXPECT_TRUE(LockedByTheDriver());
  EXPECT_TRUE(LockedByTheDriver());  // held, not given up by the first wait
  ASSERT_EQ(m_piDriver->bTransactionCommit(m_piHost, L"Lock"), 1) << Dump();
  EXPECT_FALSE(LockedByTheDriver());
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
}

// If either quoted name were split into statements, the table would be dropped. Each name instead
// reaches the server whole and fails as an unknown table (1146), and the row count from the other
// session stays 2.
TEST_F(DriverTransactionTest, AHostileTableNameStaysOneNameAndTheTableSurvives) {
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, nullptr), 1) << Dump();
  for (const std::wstring& name : {L"x`; DROP TABLE " + Wide(m_table) + L"; --",
                                   L"x'; DROP TABLE " + Wide(m_table) + L"; --"}) {
    EXPECT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, name.c_str()), 0);
    EXPECT_EQ(NativeCode(), 1146u) << Dump();
  }
  EXPECT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, nullptr), 0);  // no table: nothing sent
  EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 5u);
  // Only the second session's count shows whether the DROP ran, since it does not share the
  // driver's transaction.
  EXPECT_EQ(m_piDriver->bTransactionRollBack(m_piHost, nullptr), 1) << Dump();
  long long rows = 0;
  EXPECT_TRUE(m_other.Number("SELECT COUNT(*) FROM " + m_table, &rows));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
}

TEST_F(DriverTransactionTest, DiagnosisIsNotAvailableOnMariaDB) {
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  // Diagnosis is refused, and both the error id and the error type are checked.
  EXPECT_EQ(m_piDriver->bHConnexionDiagnose(nullptr, m_piHost, L"ping", 0), 0);
  EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 8u);
  EXPECT_EQ(m_piDriver->piGetLastError()->eGetErrorType(), eNA_ERRORTYPE(7));
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
}

// No bOpenConnection is called here, so the driver has never seen this host connection. Both kinds
// of lock fail with 14, and the balanced AddRef and Release counts show that a failed call keeps
// no reference.
TEST_F(DriverTransactionTest, LocksOnAConnectionTheDriverDoesNotKnowRaiseFourteen) {
  EXPECT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 0);
  EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 14u);
  EXPECT_EQ(m_piDriver->bSQLBloqueRequete(m_piHost, nullptr), 0);
  EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 14u);
  EXPECT_EQ(m_piHost->nAddRefCalls(), m_piHost->nReleaseCalls());
}

TEST_F(DriverTransactionTest, TheConnectionClosesOnlyOnceTheTransactionEndedAndItsLastUserLetGo) {
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, nullptr), 1) << Dump();
  ASSERT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 1) << Dump();
  // Both closes answer 1 while the transaction is open, yet the session stays, as the probe and
  // the reference count above 1 show.
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
  // The transaction keeps the session, its lock with it.
  EXPECT_TRUE(LockedByTheDriver());
  EXPECT_GT(m_piHost->nGetRefCount(), 1);
  EXPECT_EQ(m_piDriver->bTransactionCommit(m_piHost, nullptr), 1) << Dump();
  // Ended and let go: closed and unregistered, the description given back.
  EXPECT_EQ(m_piHost->nGetRefCount(), 1);
  EXPECT_EQ(m_piHost->nAddRefCalls(), m_piHost->nReleaseCalls());
  EXPECT_FALSE(LockedByTheDriver());
}

// The driver's session, found by the statement it runs: its lock of the table
// waits behind the second session's, long enough to be seen.
long long LockAndFindTheDriversSession(INADriver* piDriver, CStandInConnection* piHost,
                                       SecondSession* other, const std::string& table,
                                       int* pbLocked) {
  // A 50-second wait keeps the second session's own statements from timing out while the driver's
  // lock request is found and released.
  other->Run("SET SESSION innodb_lock_wait_timeout = 50");
  other->Run("BEGIN");
  // The second session takes the lock first, so the driver's lock has to wait behind it.
  other->Run("SELECT * FROM " + table + " FOR UPDATE");
  std::wstring name = Wide(table);
  // The lock call runs on its own thread because it blocks until the ROLLBACK below. The lambda
  // captures by reference, which is sound only because locked.get() is reached before this
  // function returns.
  auto locked =
      std::async(std::launch::async, [&] {
        return piDriver->bSQLBloqueTable(piHost, name.c_str());
      });
  // The driver's session is found by its statement text ending in the backquoted name, searched
  // for up to 10 seconds; the callers treat 0 as not found.
  const long long id = other->SessionRunning(table + "` FOR UPDATE", std::chrono::seconds(10));
  // Releasing here lets the waiting lock go through, so get() returns the driver's result rather
  // than hanging.
  other->Run("ROLLBACK");
  *pbLocked = locked.get();
  // Restores the one-second wait that LockedByTheDriver relies on.
  other->Run("SET SESSION innodb_lock_wait_timeout = 1");
  return id;
}

TEST_F(DriverTransactionTest, AKilledConnectionFailsTheCommitAndANewOpeningStartsAfresh) {
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, nullptr), 1) << Dump();
  int bLocked = 0;
  const long long id =
      LockAndFindTheDriversSession(m_piDriver, m_piHost, &m_other, m_table, &bLocked);
  ASSERT_NE(id, 0);
  EXPECT_EQ(bLocked, 1) << Dump();
  ASSERT_TRUE(m_other.Kill(id)) << m_other.Error();

  // The killed session surfaces at the commit as 2006 or 2013, the client library's codes for a
  // lost server connection. The close after it still succeeds and returns every reference.
  EXPECT_EQ(m_piDriver->bTransactionCommit(m_piHost, nullptr), 0);
  const unsigned code = NativeCode();
  EXPECT_TRUE(code == 2006u || code == 2013u) << Dump();
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
  EXPECT_EQ(m_piHost->nAddRefCalls(), m_piHost->nReleaseCalls());

  // After the failed commit and the close, a new opening gets a working session that can take the
  // lock again.
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, nullptr), 1) << Dump();
  ASSERT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 1) << Dump();
  EXPECT_TRUE(LockedByTheDriver());
  EXPECT_EQ(m_piDriver->bTransactionCommit(m_piHost, nullptr), 1) << Dump();
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
}

TEST_F(DriverTransactionTest, AConnectionLostInATransactionIsNotReopenedUnderIt) {
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, nullptr), 1) << Dump();
  int bLocked = 0;
  const long long id =
      LockAndFindTheDriversSession(m_piDriver, m_piHost, &m_other, m_table, &bLocked);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(m_other.Kill(id)) << m_other.Error();
  // The loss shows at the next statement; the ones after it are refused, not
  // run in a new session outside the transaction.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 0);
    const unsigned code = NativeCode();
    EXPECT_TRUE(code == 2006u || code == 2013u) << Dump();
    EXPECT_FALSE(LockedByTheDriver());
  }
  // The lost transaction stays open until it is rolled back, so a new begin on top of it is
  // refused.
  EXPECT_EQ(m_piDriver->bTransactionBegin(m_piHost, nullptr), 0);
  EXPECT_EQ(m_piDriver->bTransactionRollBack(m_piHost, nullptr), 1) << Dump();
  // Ended: the next transaction reconnects.
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, nullptr), 1) << Dump();
  ASSERT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 1) << Dump();
  EXPECT_EQ(m_piDriver->bTransactionCommit(m_piHost, nullptr), 1) << Dump();
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
  EXPECT_EQ(m_piHost->nAddRefCalls(), m_piHost->nReleaseCalls());
}

// Transaction names match regardless of case here (inner, Inner and INNER). An inner level only
// nests and never releases the outer lock. Committing the outer level fails with 10 while an inner
// one is open and with 9 once it has ended.
TEST_F(DriverTransactionTest, AnInnerLevelNeitherEndsNorCommitsTheOuterOnesLock) {
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"Outer"), 1) << Dump();
  ASSERT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 1) << Dump();
  // A BEGIN here would commit the outer transaction and let its lock go.
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"Inner"), 1) << Dump();
  EXPECT_TRUE(LockedByTheDriver());
  ASSERT_EQ(m_piDriver->bTransactionCommit(m_piHost, L"inner"), 1) << Dump();
  EXPECT_TRUE(LockedByTheDriver());
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"Inner"), 1) << Dump();
  EXPECT_EQ(m_piDriver->bTransactionCommit(m_piHost, L"Outer"), 0);  // Inner is open
  EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 10u);
  ASSERT_EQ(m_piDriver->bTransactionRollBack(m_piHost, L"INNER"), 1) << Dump();
  EXPECT_TRUE(LockedByTheDriver());
  ASSERT_EQ(m_piDriver->bTransactionCommit(m_piHost, L"outer"), 1) << Dump();
  EXPECT_FALSE(LockedByTheDriver());
  EXPECT_EQ(m_piDriver->bTransactionCommit(m_piHost, L"outer"), 0);  // ended
  EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 9u);
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
}

TEST_F(DriverTransactionTest, AKilledConnectionAbortsEveryLevelUntilTheOutermostRollback) {
  ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << Dump();
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"A"), 1) << Dump();
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"B"), 1) << Dump();
  int bLocked = 0;
  const long long id =
      LockAndFindTheDriversSession(m_piDriver, m_piHost, &m_other, m_table, &bLocked);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(m_other.Kill(id)) << m_other.Error();
  // B's commit meets the loss; A's is refused with it; nothing reconnects.
  EXPECT_EQ(m_piDriver->bTransactionCommit(m_piHost, nullptr), 0);
  const unsigned code = NativeCode();
  EXPECT_TRUE(code == 2006u || code == 2013u) << Dump();
  EXPECT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"C"), 0);
  // Each later call reports the loss that was kept, not a fresh error from trying to connect
  // again.
  EXPECT_EQ(NativeCode(), code) << Dump();
  EXPECT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 0);
  EXPECT_EQ(NativeCode(), code) << Dump();
  // Rolling back the outermost level "a" clears B and A together, and the reconnect after it shows
  // the loss state is gone.
  EXPECT_EQ(m_piDriver->bTransactionRollBack(m_piHost, L"a"), 1) << Dump();
  // Cleared: the next transaction reconnects.
  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"A"), 1) << Dump();
  ASSERT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(m_table).c_str()), 1) << Dump();
  EXPECT_TRUE(LockedByTheDriver());
  EXPECT_EQ(m_piDriver->bTransactionCommit(m_piHost, L"A"), 1) << Dump();
  EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
  EXPECT_EQ(m_piHost->nAddRefCalls(), m_piHost->nReleaseCalls());
}

}  // namespace
