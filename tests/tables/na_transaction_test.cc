// The chain of transaction levels and the least table object, in process, over a
// connection that records the SQL it is asked to run instead of reaching a
// server (the real server's side is in tests/mariadb/).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/connection_description.h"
#include "driver/na_context.h"
#include "driver/na_error.h"
#include "kq230/data_source_description_interface.h"
#include "tables/na_data_access.h"
#include "tables/na_table.h"
#include "tables/na_transaction.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/support/bound_framework.h"

namespace kqtest {
namespace {

// A connection that is always open and answers each statement from a script
// of results (1 when the script runs out), keeping what it was sent.
class RecordingConnection : public CNAConnectionDescription {
 public:
  // Built on the fake host with the identification "Connection=recording"; no server is reached,
  // so every statement the transaction chain emits ends in bExecuteQueryNoResult below.
  explicit RecordingConnection(INAConnectionDescription* piHost)
      : CNAConnectionDescription(L"Connection=recording", piHost) {
    // Backticks are set as both the opening and the closing quote; the data access test at the end
    // expects its table name wrapped in them.
    _SetQuotes(L"`", L"`");
  }
  // Opening, the open check and closing always report success, so the tests never meet a closed
  // connection and can assert on the recorded SQL alone.
  int bOpen(CNAError*) override { return 1; }
  int bIsOpen() const override { return 1; }
  int bClose(CNAError*) override { return 1; }
  void _InitZB2NativeType() override {}
  // The chain is a CNATransaction bound to this connection; the tests rely on that when they cast
  // pclGetTransaction() back to read nGetOpenLevelCount.
  CNATransactionBase* pclAllocTransaction() override { return new CNATransaction(this); }
  // Records the query before deciding its outcome, so a refused statement still shows up in sent.
  // Outcomes come from the front of results and default to 1 once it is empty: with results {1,
  // 0}, BEGIN succeeds, SAVEPOINT kq_sp_2 is refused, and a later COMMIT succeeds.
  int bExecuteQueryNoResult(CNAError* pclError, const wchar_t* pszQuery) override {
    sent.emplace_back(pszQuery);
    int bResult = 1;
    if (!results.empty()) {
      bResult = results.front();
      results.erase(results.begin());
    }
    // A refusal raises an error on the caller's CNAError. The tests read 54 back from it with
    // dwGetErrorId, which tells a scripted refusal apart from the chain's own errors 9, 10 and 22.
    if (!bResult)
      CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), 101, 40, this, nullptr, nullptr, 54);
    return bResult;
  }

  // Every statement in the order it was sent, refused ones included. Tests clear it to compare
  // only what follows a given step.
  std::vector<std::wstring> sent;
  // The script of outcomes, 1 for success and 0 for a refusal, consumed one per statement from the
  // front.
  std::vector<int> results;
};

// Each test gets a fresh recording connection over its own host fake, plus one CNAError that
// collects what the calls raise. Tests reset it before a check whose error code they read.
class TransactionTest : public BoundFrameworkTest {
 protected:
  void SetUp() override {
    BoundFrameworkTest::SetUp();
    // The fixture's single AddRef is what TearDown's nRelease balances. The table test reads the
    // count after it to see the table add one more.
    m_pclConnection = new RecordingConnection(&m_host);
    m_pclConnection->AddRef();
  }
  void TearDown() override {
    // The connection is released before the host is checked, so the check runs once the connection
    // is gone and expects nOutstanding to be zero by then.
    m_pclConnection->nRelease();
    EXPECT_EQ(m_host.nOutstanding(), 0);
    BoundFrameworkTest::TearDown();
  }
  // Returns a reference, not a copy, so tests can clear the log in place.
  std::vector<std::wstring>& Sent() { return m_pclConnection->sent; }

  HostConnectionFake m_host;
  RecordingConnection* m_pclConnection = nullptr;
  CNAError m_clError;
};

// Names match without regard to case (T1 is begun, t1 committed), and a null name means the
// innermost level. With nothing open, an empty name rolls back nothing and succeeds, unlike the
// named rollback in the next test.
TEST_F(TransactionTest, BeginCommitAndRollbackSendTheirStatementsAndFollowTheOpenFlag) {
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"T1"), 1);
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 1);
  EXPECT_EQ(m_pclConnection->bAutoCloseEnabled(), 0);  // the transaction keeps it open
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"t1"), 1);  // any case
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, nullptr), 1);
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, nullptr), 1);
  // A rollback of a level that is not open sends nothing.
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L""), 1);
  EXPECT_EQ(Sent(), (std::vector<std::wstring>{L"BEGIN", L"COMMIT", L"BEGIN", L"ROLLBACK"}));
  // -1 is the error type the tests expect when no call raised anything.
  EXPECT_EQ(m_clError.eGetErrorType(), -1);
}

// With no level open, a named commit and a named rollback both fail with error 9. The message
// carries the name, and nothing is sent.
TEST_F(TransactionTest, CommitOrRollbackWithoutATransactionRaisesNineNamingIt) {
  for (bool bCommit : {true, false}) {
    SCOPED_TRACE(bCommit ? "commit" : "rollback");
    m_clError.Reset();
    EXPECT_EQ(bCommit ? m_pclConnection->bTransactionCommit(&m_clError, L"Payroll")
                      : m_pclConnection->bTransactionRollBack(&m_clError, L"Payroll"),
              0);
    EXPECT_EQ(m_clError.dwGetErrorId(), 9u);
    EXPECT_NE(std::wstring(m_clError.pszGetError()).find(L"Payroll"), std::wstring::npos);
  }
  EXPECT_TRUE(Sent().empty());
}

// A name matching no open level fails with 9 and leaves Outer running; the final rollback matches
// it as "OUTER" and ends it.
TEST_F(TransactionTest, AnotherLevelsNameEndsNothingAndSaysSo) {
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"Outer"), 1);
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"Other"), 0);
  EXPECT_EQ(m_clError.dwGetErrorId(), 9u);
  m_clError.Reset();
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L"Other"), 0);
  EXPECT_EQ(m_clError.dwGetErrorId(), 9u);
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 1);  // still running
  EXPECT_EQ(Sent(), std::vector<std::wstring>{L"BEGIN"});
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L"OUTER"), 1);
}

using Sql = std::vector<std::wstring>;

// The outermost level is a real BEGIN/COMMIT, and each inner level is a savepoint named by its
// depth: A, B, C give BEGIN, kq_sp_2, kq_sp_3. Committing C and then "b" releases kq_sp_3 and then
// kq_sp_2, leaving one level; committing A sends COMMIT.
TEST_F(TransactionTest, InnerLevelsAreSavepointsNamedByTheirDepth) {
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"A"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"B"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"C"), 1);
  auto* pclChain = static_cast<CNATransaction*>(m_pclConnection->pclGetTransaction());
  EXPECT_EQ(pclChain->nGetOpenLevelCount(), 3);
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, nullptr), 1);  // the innermost: C
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"b"), 1);
  EXPECT_EQ(pclChain->nGetOpenLevelCount(), 1);
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"A"), 1);
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
  EXPECT_EQ(Sent(), (Sql{L"BEGIN", L"SAVEPOINT kq_sp_2", L"SAVEPOINT kq_sp_3",
                         L"RELEASE SAVEPOINT kq_sp_3", L"RELEASE SAVEPOINT kq_sp_2", L"COMMIT"}));
  EXPECT_EQ(m_clError.eGetErrorType(), -1) << m_clError.StringDump().pszGet();
}

// Rolling back B with C inside sends only B's savepoint. ROLLBACK TO and RELEASE of kq_sp_2 end
// both levels, so C's kq_sp_3 is never named and the count falls from 3 to 1.
TEST_F(TransactionTest, ARollbackEndsTheNamedLevelWithEveryLevelInsideIt) {
  for (const wchar_t* pszName : {L"A", L"B", L"C"})
    ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, pszName), 1);
  Sent().clear();
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L"b"), 1);
  auto* pclChain = static_cast<CNATransaction*>(m_pclConnection->pclGetTransaction());
  EXPECT_EQ(pclChain->nGetOpenLevelCount(), 1);  // A goes on, B and C are gone
  // B's savepoint was released: a later level at its depth sets it anew.
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"D"), 1);
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, nullptr), 1);  // D
  // E again takes depth 2 and kq_sp_2. Rolling back A with it open sends a single ROLLBACK and no
  // savepoint statement.
  EXPECT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"E"), 1);
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L"A"), 1);  // one ROLLBACK ends all
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
  EXPECT_EQ(Sent(), (Sql{L"ROLLBACK TO SAVEPOINT kq_sp_2", L"RELEASE SAVEPOINT kq_sp_2",
                         L"SAVEPOINT kq_sp_2", L"ROLLBACK TO SAVEPOINT kq_sp_2",
                         L"RELEASE SAVEPOINT kq_sp_2", L"SAVEPOINT kq_sp_2", L"ROLLBACK"}));
}

// Once Gone is committed, A and B are the open levels; each case below is refused before anything
// is sent.
TEST_F(TransactionTest, CommitsAndRollbacksNamingNoOpenLevelOrAnOpenInnerOneSendNothing) {
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"A"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"B"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"Gone"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"Gone"), 1);
  Sent().clear();
  struct Case {
    bool commit;
    const wchar_t* name;
    unsigned int error;
    std::vector<std::wstring> named;  // in the message
  };
  // Committing an outer level while an inner one is open fails with 10, naming both levels. A name
  // that was never begun, or that has been closed, fails with 9 and names only itself.
  const Case cases[] = {
      {true, L"a", 10u, {L"a", L"B"}},    // A while B is open
      {true, L"Nowhere", 9u, {L"Nowhere"}},
      {true, L"Gone", 9u, {L"Gone"}},     // a closed level
      {false, L"Nowhere", 9u, {L"Nowhere"}},
      {false, L"gone", 9u, {L"gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.commit ? L"commit " : L"rollback ") + c.name);
    m_clError.Reset();
    EXPECT_EQ(c.commit ? m_pclConnection->bTransactionCommit(&m_clError, c.name)
                       : m_pclConnection->bTransactionRollBack(&m_clError, c.name),
              0);
    EXPECT_EQ(m_clError.dwGetErrorId(), c.error);
    for (const std::wstring& name : c.named)
      EXPECT_NE(std::wstring(m_clError.pszGetError()).find(name), std::wstring::npos)
          << m_clError.pszGetError();
  }
  EXPECT_TRUE(Sent().empty());
  auto* pclChain = static_cast<CNATransaction*>(m_pclConnection->pclGetTransaction());
  // The refusals leave the chain as it was, with both A and B still open.
  EXPECT_EQ(pclChain->nGetOpenLevelCount(), 2);
  // With every level ended, a commit without a name names none open either.
  ASSERT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L"A"), 1);
  m_clError.Reset();
  // With no level open, a null name fails with 9 just like a named one.
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, nullptr), 0);
  EXPECT_EQ(m_clError.dwGetErrorId(), 9u);
  EXPECT_EQ(Sent(), Sql{L"ROLLBACK"});
}

// The program's name only selects a level and is compared whole, without regard to case, even with
// quotes, semicolons and a backslash in it. Only depth names such as kq_sp_2 reach the SQL.
TEST_F(TransactionTest, AProgramsNameNeverReachesTheSql) {
  const wchar_t* pszHostile = L"x`'; DROP TABLE t; -- \\";
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"Outer"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, pszHostile), 1);
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, pszHostile), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, pszHostile), 1);
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"X`'; drop table T; -- \\"), 1);
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"OUTER"), 1);
  EXPECT_EQ(Sent(), (Sql{L"BEGIN", L"SAVEPOINT kq_sp_2", L"ROLLBACK TO SAVEPOINT kq_sp_2",
                         L"RELEASE SAVEPOINT kq_sp_2", L"SAVEPOINT kq_sp_2",
                         L"RELEASE SAVEPOINT kq_sp_2", L"COMMIT"}));
}

// With results {1, 0}, BEGIN passes and B's SAVEPOINT is refused. B's begin returns 0 with the
// scripted error 54 and A stays the only open level, so a null-named commit then ends A.
TEST_F(TransactionTest, ARefusedSavepointLeavesItsLevelClosedAndTheOuterOneOpen) {
  m_pclConnection->results = {1, 0};
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"A"), 1);
  EXPECT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"B"), 0);
  EXPECT_EQ(m_clError.dwGetErrorId(), 54u);
  auto* pclChain = static_cast<CNATransaction*>(m_pclConnection->pclGetTransaction());
  EXPECT_EQ(pclChain->nGetOpenLevelCount(), 1);
  m_clError.Reset();
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, nullptr), 1);  // A
  EXPECT_EQ(Sent(), (Sql{L"BEGIN", L"SAVEPOINT kq_sp_2", L"COMMIT"}));
}

// An abort on an open chain keeps its first cause: 1213 stays even after 2013 is reported. While
// the chain is aborted, writes, new levels and commits of any level are refused with that code,
// and nothing is sent.
TEST_F(TransactionTest, ADeadlockAbortsTheWholeChainUntilItsOutermostLevelEnds) {
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"A"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"B"), 1);
  Sent().clear();
  m_pclConnection->_AbortTransaction(1213, L"Deadlock found when trying to get lock");
  m_pclConnection->_AbortTransaction(2013, L"a later cause is not the one kept");
  unsigned int nNative = 0;
  EXPECT_EQ(m_pclConnection->_bTransactionAborted(&nNative), 1);
  EXPECT_EQ(nNative, 1213u);
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 1);  // DDL still refused
  // A write asks first: refused with the deadlock's code and kind.
  EXPECT_EQ(m_pclConnection->bCheckTransactionNotAborted(&m_clError, 7, 1), 0);
  EXPECT_EQ(m_clError.dwGetDataBaseErrorCode(), 1213u);
  m_clError.Reset();
  EXPECT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"C"), 0);
  EXPECT_EQ(m_clError.dwGetDataBaseErrorCode(), 1213u);
  // Ending B does not end the abort: A's work is gone too.
  m_clError.Reset();
  // Committing B ends that level, but the chain stays aborted since A's work was lost too. Only
  // ending A, even by a refused commit, clears the abort and closes the chain.
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, nullptr), 0);
  EXPECT_EQ(m_clError.dwGetDataBaseErrorCode(), 1213u);
  EXPECT_EQ(m_pclConnection->_bTransactionAborted(nullptr), 1);
  m_clError.Reset();
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"A"), 0);
  EXPECT_EQ(m_clError.dwGetDataBaseErrorCode(), 1213u);
  EXPECT_EQ(m_pclConnection->_bTransactionAborted(nullptr), 0);
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
  EXPECT_TRUE(Sent().empty());

  // A rollback of the outermost level clears the abort at once.
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"A"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"B"), 1);
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"C"), 1);
  // Second round: this time the outermost level is rolled back rather than committed.
  m_pclConnection->_AbortTransaction(1213, L"Deadlock found when trying to get lock");
  Sent().clear();
  m_clError.Reset();
  // Rolling back an inner level succeeds without sending anything, yet the abort remains until A
  // ends.
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L"B"), 1);
  EXPECT_EQ(m_pclConnection->_bTransactionAborted(nullptr), 1);
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L"Z"), 0);  // still checked
  EXPECT_EQ(m_clError.dwGetErrorId(), 9u);
  m_clError.Reset();
  // Rolling back A, named in lower case, clears the abort; afterwards the write check passes and
  // still nothing has been sent.
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, L"a"), 1);
  EXPECT_EQ(m_pclConnection->_bTransactionAborted(nullptr), 0);
  EXPECT_EQ(m_pclConnection->bCheckTransactionNotAborted(&m_clError, 7, 1), 1);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(m_clError.eGetErrorType(), -1);
}

// With results {0}, BEGIN is refused and no level opens. With {1, 0}, BEGIN passes and COMMIT is
// refused: the commit returns 0 with error 54, but the level is closed regardless.
TEST_F(TransactionTest, ARefusedBeginLeavesTheLevelClosedAndARefusedCommitEndsItAnyway) {
  m_pclConnection->results = {0};
  EXPECT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"T"), 0);
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
  m_pclConnection->results = {1, 0};
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"T"), 1);
  m_clError.Reset();
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, nullptr), 0);
  EXPECT_EQ(m_clError.dwGetErrorId(), 54u);
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
}

// After a loss (2013), a commit fails with error 22, carrying the native code and the abort's text
// in its message. The level is closed without sending COMMIT, and a fresh begin then works.
TEST_F(TransactionTest, ATransactionTheLostConnectionEndedCommitsNothingAndReportsTheLoss) {
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"T"), 1);
  m_pclConnection->_AbortTransaction(2013, L"Lost connection to server during query");
  unsigned int nNative = 0;
  EXPECT_EQ(m_pclConnection->_bTransactionAborted(&nNative), 1);
  EXPECT_EQ(nNative, 2013u);
  // Still in the way: the connection neither closes nor begins anew under it.
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 1);
  EXPECT_EQ(m_pclConnection->bAutoCloseEnabled(), 0);
  EXPECT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"T2"), 0);
  EXPECT_EQ(m_clError.dwGetDataBaseErrorCode(), 2013u);
  m_clError.Reset();
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, nullptr), 0);
  EXPECT_EQ(m_clError.dwGetErrorId(), 22u);
  EXPECT_EQ(m_clError.dwGetDataBaseErrorCode(), 2013u);
  EXPECT_NE(std::wstring(m_clError.pszGetError()).find(L"Lost connection"), std::wstring::npos);
  // Ended: nothing was sent for it after BEGIN, and a new one begins.
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
  EXPECT_EQ(Sent(), std::vector<std::wstring>{L"BEGIN"});
  m_clError.Reset();
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, L"T2"), 1);
  EXPECT_EQ(m_pclConnection->bTransactionCommit(&m_clError, L"T2"), 1);
}

// After a loss, a rollback succeeds without sending ROLLBACK and clears both the abort and the
// open level.
TEST_F(TransactionTest, ARollbackOfATransactionTheLostConnectionEndedSucceedsWithoutSending) {
  ASSERT_EQ(m_pclConnection->bTransactionBegin(&m_clError, nullptr), 1);
  m_pclConnection->_AbortTransaction(2006, L"Server has gone away");
  EXPECT_EQ(m_pclConnection->bTransactionRollBack(&m_clError, nullptr), 1);
  EXPECT_EQ(m_pclConnection->_bTransactionAborted(nullptr), 0);
  EXPECT_EQ(m_pclConnection->_bTransactionOpened(), 0);
  EXPECT_EQ(Sent(), std::vector<std::wstring>{L"BEGIN"});
  // A loss outside a transaction changes nothing.
  m_pclConnection->_AbortTransaction(2006, L"Server has gone away");
  EXPECT_EQ(m_pclConnection->_bTransactionAborted(nullptr), 0);
}

// ---------------------------------------------------------------------------
// The least table object and data access

class SourceFake : public INADataSourceDescription {
 public:
  int nGetVersion() override { return 6; }
  int nGetCompatSince() override { return 6; }
  // The only count the fake keeps; the table and data access tests read it to see each source
  // reference taken and given back.
  void ExternalAddRef() override { ++nRefs; }
  int nExternalRelease() override { return --nRefs; }
  const wchar_t* pszGetLogicalName() override { return name.c_str(); }
  int nRefs = 0;
  // The logical name a table or data access reports; the quoting test replaces it with one holding
  // a backtick.
  std::wstring name = L"Customer";
};

// A table holds the source and the connection from its construction. It has an internal count
// (AddRef/nRelease) and an external one, and lives until both reach zero.
TEST_F(TransactionTest, ATableLivesWhileEitherCountHoldsItAndReleasesWhatItHeld) {
  SourceFake source;
  CNAError* pclError = new CNAError;
  pclError->AddRef();
  const int nConnectionRefs = m_pclConnection->nGetRefCount();
  auto* pclTable = new CNATable(L"Table=Customer;x", &source, m_pclConnection, pclError);
  EXPECT_EQ(source.nRefs, 1);
  EXPECT_EQ(m_pclConnection->nGetRefCount(), nConnectionRefs + 1);
  EXPECT_STREQ(pclTable->pszGetLogicalName(), L"Customer");
  EXPECT_STREQ(pclTable->pszGetIdentification(), L"Table=Customer;x");
  pclTable->AddRef();
  pclTable->ExternalAddRef();
  EXPECT_EQ(pclTable->nRelease(), 0);  // the server still holds it
  EXPECT_EQ(pclTable->nGetExternalCount(), 1);
  // The table only counts each of these notifications here; the counters below show one call each.
  pclTable->SetTransactionTermined();
  pclTable->CancelRecordLock(&m_host, nullptr);
  pclTable->DropRecordCaches();
  EXPECT_EQ(pclTable->nGetTransactionTerminatedCount(), 1);
  EXPECT_EQ(pclTable->nGetDropRecordCachesCount(), 1);
  EXPECT_EQ(pclTable->nGetCancelRecordLockCount(), 1);
  // Without a driver object the server's last release ends it.
  EXPECT_EQ(pclTable->nExternalRelease(), 0);
  // Destruction gave back the source's and the connection's references, and the error is left with
  // only the test's own.
  EXPECT_EQ(source.nRefs, 0);
  EXPECT_EQ(m_pclConnection->nGetRefCount(), nConnectionRefs);
  EXPECT_EQ(pclError->nGetRefCount(), 1);
  pclError->nRelease();
}

TEST_F(TransactionTest, ReleasingATablePastZeroChangesNothing) {
  // Null source, connection and error are accepted; the logical name is then an empty string.
  auto* pclTable = new CNATable(L"Table=q", nullptr, nullptr, nullptr);
  pclTable->AddRef();
  pclTable->ExternalAddRef();
  EXPECT_EQ(pclTable->nExternalRelease(), 0);
  EXPECT_EQ(pclTable->nExternalRelease(), 0);  // once too often: ignored
  // The ignored extra release leaves the internal count at 1, so the table still exists until
  // nRelease below.
  EXPECT_EQ(pclTable->nGetInternalCount(), 1);
  EXPECT_STREQ(pclTable->pszGetLogicalName(), L"");
  EXPECT_EQ(pclTable->nRelease(), 0);  // destroyed
}

// The database name quotes the logical name with the connection's backticks and doubles the
// backtick inside it, while the alias starts as the logical name itself. A fresh access is not
// opened, takes mode 3 and closes with success.
TEST_F(TransactionTest, ADataAccessQuotesItsTableNameAndTakesItsAliasFromTheContext) {
  SourceFake source;
  source.name = L"x`; DROP TABLE t; --";
  auto* pclAccess = new CNADataAccess(&source, m_pclConnection, nullptr);
  pclAccess->AddRef();
  EXPECT_STREQ(pclAccess->pszGetLogicalName(), L"x`; DROP TABLE t; --");
  EXPECT_STREQ(pclAccess->pszGetDBTableName(), L"`x``; DROP TABLE t; --`");
  EXPECT_STREQ(pclAccess->pszGetAliasName(), L"x`; DROP TABLE t; --");
  EXPECT_EQ(pclAccess->bIsOpened(), 0);
  EXPECT_EQ(pclAccess->bHMode(static_cast<_eNA_HMODE>(3)), 1);
  EXPECT_EQ(pclAccess->eGetMode(), static_cast<_eNA_HMODE>(3));
  EXPECT_EQ(pclAccess->bHFerme(), 1);
  EXPECT_EQ(pclAccess->pclGetConnection(), m_pclConnection);
  // Joining a context with a next logical name gives the alias.
  auto* pclContext = new CNAContext;
  pclContext->AddRef();
  pclContext->SetNextLogicalName(L"C2");
  // Joining a context that has a next logical name replaces the alias with that name.
  pclAccess->SetContext(pclContext);
  EXPECT_STREQ(pclAccess->pszGetAliasName(), L"C2");
  EXPECT_EQ(pclAccess->pclGetContext(), pclContext);
  // The context is detached before the test drops its reference, and releasing the access gives
  // back the source's reference.
  pclAccess->SetContext(nullptr);
  pclContext->nRelease();
  pclAccess->nRelease();
  EXPECT_EQ(source.nRefs, 0);
}

}  // namespace
}  // namespace kqtest
