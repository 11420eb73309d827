// Nested transactions on the fixture's server, in process: the levels shown
// by the rows the connection itself sees and by what is left once the
// outermost level ends; record caches dropped after a rollback; a deadlock
// of crossing updates that aborts the victim's chain while the other
// transaction goes on, and one of named locks that aborts nothing; "KQ Lock
// Timeout" set on every session.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tables/na_transaction.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "tests/tables/data_access_browse_fixture.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

using kq230::test_support::SecondSession;

constexpr unsigned int kDeadlock = 1213;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class TransactionServerTest : public DataAccessBrowseTest {
 protected:
  void SetUp() override {
    DataAccessBrowseTest::SetUp();
    if (HasFatalFailure()) return;
    CreateTable(m_table, "id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NULL, n INT");
  }
  CMySQLConnection* Connection() { return m_session.pclConnection(); }
  int Begin(const wchar_t* pszName) { return Connection()->bTransactionBegin(m_pclError, pszName); }
  int Commit(const wchar_t* pszName) {
    return Connection()->bTransactionCommit(m_pclError, pszName);
  }
  int RollBack(const wchar_t* pszName) {
    return Connection()->bTransactionRollBack(m_pclError, pszName);
  }
  void Insert(int nId) {
    ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (" + std::to_string(nId) +
                               ", 'r" + std::to_string(nId) + "', 0)"));
  }
  // The ids the connection sees, in order, as one text ("1 2 3").
  std::string Seen() {
    std::string text;
    for (const std::string& id : m_session.FirstCells("SELECT id FROM " + m_table + " ORDER BY id"))
      text += (text.empty() ? "" : " ") + id;
    return text;
  }
};

TEST_F(TransactionServerTest, EachLevelKeepsOrLosesItsOwnRowsAndThoseOfTheLevelsInsideIt) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> ends;  // "+X" commits X, "-X" rolls X back, "-" the innermost
    const char* seen_before_the_end;   // by the connection, before the last end
    const char* kept;                  // once A has ended
  };
  // A writes 1, B 2, C 3; then the ends are run in order.
  const Case cases[] = {
      {"rollback B keeps A's rows only", {L"-b", L"+A"}, "1", "1"},
      {"rollback A drops all", {L"-a"}, "1 2 3", ""},
      {"inner commits are kept by the outer commit", {L"+", L"+B", L"+a"}, "1 2 3", "1 2 3"},
      {"an inner commit goes with its outer rollback", {L"+C", L"-B", L"+A"}, "1", "1"},
      {"the innermost without a name", {L"-", L"+", L"+"}, "1 2", "1 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_session.bRun("DELETE FROM " + m_table));
    m_pclError->Reset();
    ASSERT_EQ(Begin(L"A"), 1) << Dump();
    Insert(1);
    ASSERT_EQ(Begin(L"B"), 1) << Dump();
    Insert(2);
    ASSERT_EQ(Begin(L"C"), 1) << Dump();
    Insert(3);
    EXPECT_EQ(Seen(), "1 2 3");
    for (size_t i = 0; i < c.ends.size(); ++i) {
      const std::wstring end = c.ends[i];
      if (i + 1 == c.ends.size()) {
        EXPECT_EQ(Seen(), c.seen_before_the_end);
      }
      const wchar_t* pszName = end.size() > 1 ? end.c_str() + 1 : nullptr;
      EXPECT_EQ(end[0] == L'+' ? Commit(pszName) : RollBack(pszName), 1) << Dump();
    }
    EXPECT_EQ(Connection()->_bTransactionOpened(), 0);
    EXPECT_EQ(Seen(), c.kept);
  }
  EXPECT_EQ(m_pclError->eGetErrorType(), -1) << Dump();
}

TEST_F(TransactionServerTest, RefusedEndsLeaveEveryLevelAndItsRowsAsTheyWere) {
  ASSERT_EQ(Begin(L"A"), 1);
  Insert(1);
  ASSERT_EQ(Begin(L"x`'; ROLLBACK; --"), 1) << Dump();  // the name is only a name
  Insert(2);
  EXPECT_EQ(Commit(L"A"), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), 10u);
  m_pclError->Reset();
  EXPECT_EQ(Commit(L"Nowhere"), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), 9u);
  m_pclError->Reset();
  EXPECT_EQ(Seen(), "1 2");
  ASSERT_EQ(Commit(L"X`'; rollback; --"), 1) << Dump();
  EXPECT_EQ(Commit(L"X`'; rollback; --"), 0);  // closed now
  EXPECT_EQ(m_pclError->dwGetErrorId(), 9u);
  m_pclError->Reset();
  ASSERT_EQ(Commit(L"a"), 1) << Dump();
  EXPECT_EQ(Seen(), "1 2");
}

TEST_F(TransactionServerTest, ARolledBackRowIsNotReadAgainFromARecordCache) {
  Insert(1);
  Insert(2);
  Open(50);
  ASSERT_EQ(Begin(L"A"), 1);
  ASSERT_EQ(Begin(L"B"), 1);
  Insert(3);
  ASSERT_EQ(m_pclAccess->bFreeCache(), 1);  // the next browse reads the row inside B
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), 2);
  ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), 3);
  ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), -1);
  ASSERT_EQ(RollBack(L"B"), 1);
  // What the driver tells every data access of the connection's tables.
  m_pclAccess->DropRecordCaches();
  // Back from past the end: the cache held 3 there.
  EXPECT_EQ(Read(L"id", NA_PARSE_PREVIOUS), 2);
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT), -1);
  EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT), 2);
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT), -1);
  EXPECT_EQ(Read(L"id", NA_PARSE_LAST), 2);
  ASSERT_EQ(Commit(L"A"), 1);
}

TEST_F(TransactionServerTest, CrossingUpdatesAbortTheVictimsChainAndTheOtherGoesOn) {
  Insert(1);
  Insert(2);
  SecondSession other;
  std::string error;
  ASSERT_TRUE(other.Open(ServerSession::Server(), &error)) << error;
  ASSERT_EQ(other.Run("SET SESSION innodb_lock_wait_timeout = 20"), 0u);
  ASSERT_TRUE(m_session.bRun(std::string("SET SESSION innodb_lock_wait_timeout = 20")));
  ASSERT_EQ(Begin(L"A"), 1);
  ASSERT_EQ(Begin(L"B"), 1);
  ASSERT_TRUE(m_session.bRun("UPDATE " + m_table + " SET n = 10 WHERE id = 1"));
  // The other transaction weighs more (more rows written): the server makes
  // this connection's transaction the victim.
  ASSERT_EQ(other.Run("BEGIN"), 0u);
  ASSERT_EQ(other.Run("UPDATE " + m_table + " SET n = 20 WHERE id = 2"), 0u);
  for (int i = 100; i < 120; ++i)
    ASSERT_EQ(other.Run("INSERT INTO " + m_table + " VALUES (" + std::to_string(i) + ", 'o', 0)"),
              0u);
  auto theirs = std::async(std::launch::async, [&] {
    return other.Run("UPDATE " + m_table + " SET n = 21 WHERE id = 1");
  });
  // Crossing: whichever statement comes second closes the circle.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  CNAError clError;
  EXPECT_EQ(Connection()->bExecuteQueryNoResult(
                &clError, Wide("UPDATE " + m_table + " SET n = 11 WHERE id = 2").c_str()),
            0);
  EXPECT_EQ(clError.dwGetDataBaseErrorCode(), kDeadlock);
  EXPECT_EQ(theirs.get(), 0u) << "the other goes on";

  unsigned int nNative = 0;
  EXPECT_EQ(Connection()->_bTransactionAborted(&nNative), 1);
  EXPECT_EQ(nNative, kDeadlock);
  EXPECT_EQ(Connection()->_bTransactionOpened(), 1);
  // Writes ask first and are refused with the deadlock's code and kind.
  CNAError clCheck;
  EXPECT_EQ(Connection()->bCheckTransactionNotAborted(&clCheck, 7, 1), 0);
  EXPECT_EQ(clCheck.dwGetDataBaseErrorCode(), kDeadlock);
  EXPECT_EQ(clCheck.eGetErrorType(), 2);
  // Neither a new level nor a commit of any level passes.
  EXPECT_EQ(Begin(L"C"), 0);
  EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), kDeadlock);
  m_pclError->Reset();
  EXPECT_EQ(Commit(L"B"), 0);
  EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), kDeadlock);
  EXPECT_EQ(Connection()->_bTransactionAborted(nullptr), 1);  // A's work is gone too
  m_pclError->Reset();
  // The other commits; this connection's rollback clears its chain.
  ASSERT_EQ(other.Run("COMMIT"), 0u);
  EXPECT_EQ(RollBack(L"a"), 1) << Dump();
  EXPECT_EQ(Connection()->_bTransactionAborted(nullptr), 0);
  EXPECT_EQ(Connection()->_bTransactionOpened(), 0);
  EXPECT_EQ(m_session.FirstCells("SELECT CONCAT(id, '=', n) FROM " + m_table +
                                 " WHERE id < 100 ORDER BY id"),
            (std::vector<std::string>{"1=21", "2=20"}));
  // The connection goes on: a new transaction writes and commits.
  ASSERT_EQ(Begin(L"A"), 1) << Dump();
  ASSERT_TRUE(m_session.bRun("UPDATE " + m_table + " SET n = 12 WHERE id = 1"));
  ASSERT_EQ(Commit(nullptr), 1) << Dump();
  EXPECT_EQ(m_session.FirstCells("SELECT n FROM " + m_table + " WHERE id = 1"),
            std::vector<std::string>{"12"});
}

TEST_F(TransactionServerTest, ADeadlockOfNamedLocksLeavesTheTransactionRunning) {
  SecondSession other;
  std::string error;
  ASSERT_TRUE(other.Open(ServerSession::Server(), &error)) << error;
  const std::string first = "kq_tx_first_" + m_table, second = "kq_tx_second_" + m_table;
  ASSERT_EQ(Begin(L"A"), 1);
  Insert(1);
  ASSERT_TRUE(m_session.bRun("DO GET_LOCK('" + first + "', 0)"));
  ASSERT_EQ(other.Run("DO GET_LOCK('" + second + "', 0)"), 0u);
  auto theirs = std::async(std::launch::async, [&] {
    const unsigned code = other.Run("SELECT GET_LOCK('" + first + "', 20)");
    other.Run("DO RELEASE_ALL_LOCKS()");
    return code;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  CNAError clError;
  const int bMine = Connection()->bExecuteQueryNoResult(
      &clError, Wide("SELECT GET_LOCK('" + second + "', 20)").c_str());
  if (!bMine) {
    EXPECT_EQ(clError.dwGetDataBaseErrorCode(), kDeadlock);
  }
  ASSERT_TRUE(m_session.bRun(std::string("DO RELEASE_ALL_LOCKS()")));
  const unsigned nTheirs = theirs.get();
  EXPECT_TRUE(bMine ? nTheirs == kDeadlock : nTheirs == 0u) << bMine << " " << nTheirs;
  // Whichever lost the lock, this connection's transaction is intact.
  EXPECT_EQ(Connection()->_bTransactionAborted(nullptr), 0);
  Insert(2);
  ASSERT_EQ(Commit(L"A"), 1) << Dump();
  EXPECT_EQ(Seen(), "1 2");
}

// ---------------------------------------------------------------------------
// "KQ Lock Timeout"

class LockTimeoutTest : public TransactionServerTest {
 protected:
  void TearDown() override {
    if (m_pclTimed != nullptr) m_pclTimed->nRelease();
    m_pclTimed = nullptr;
    TransactionServerTest::TearDown();
  }
  int OpenWith(const std::wstring& extra, CNAError* pclError) {
    ServerSession::Describe(&m_host, ServerSession::kSocket, extra);
    m_pclTimed = new CMySQLConnection(L"Connection=timed", &m_host);
    m_pclTimed->AddRef();
    return m_pclTimed->bOpen(pclError);
  }
  HostConnectionFake m_host;
  CMySQLConnection* m_pclTimed = nullptr;
};

TEST_F(LockTimeoutTest, EveryOpeningOfTheConnectionSetsTheSessionsLockWait) {
  CNAError clError;
  ASSERT_EQ(OpenWith(L";KQ Lock Timeout=1", &clError), 1) << clError.StringDump().pszGet();
  EXPECT_TRUE(bServerSays(m_pclTimed, L"@@SESSION.innodb_lock_wait_timeout = 1"));
  // A session the server ended: the reconnection sets it again.
  const std::string marker = "kq_tx_timed_" + m_table;
  const std::wstring take = Wide("DO GET_LOCK('" + marker + "', 0)");
  ASSERT_EQ(m_pclTimed->bExecuteQueryNoResult(&clError, take.c_str()), 1);
  const std::vector<std::string> id = m_session.FirstCells("SELECT IS_USED_LOCK('" + marker + "')");
  ASSERT_EQ(id.size(), 1u);
  ASSERT_TRUE(m_session.bRun("KILL " + id[0]));
  EXPECT_EQ(m_pclTimed->bExecuteQueryNoResult(&clError, L"DO 1"), 0);  // the loss, once
  EXPECT_TRUE(bServerSays(m_pclTimed, L"@@SESSION.innodb_lock_wait_timeout = 1"));
  // It holds: a locked row is waited for about a second.
  Insert(1);
  ASSERT_TRUE(m_session.bRun(std::string("BEGIN")));
  ASSERT_TRUE(m_session.bRun("SELECT * FROM " + m_table + " FOR UPDATE"));
  clError.Reset();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m_pclTimed->bExecuteQueryNoResult(
                &clError, Wide("UPDATE " + m_table + " SET n = 1 WHERE id = 1").c_str()),
            0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(clError.dwGetDataBaseErrorCode(), 1205u);
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(20));
  ASSERT_TRUE(m_session.bRun(std::string("ROLLBACK")));
}

TEST_F(LockTimeoutTest, ZeroIsTakenAndAnAbsentValueLeavesTheServersOwn) {
  CNAError clError;
  ASSERT_EQ(OpenWith(L";KQ Lock Timeout= 0 ", &clError), 1) << clError.StringDump().pszGet();
  EXPECT_TRUE(bServerSays(m_pclTimed, L"@@SESSION.innodb_lock_wait_timeout = 0"));
  m_pclTimed->nRelease();
  m_pclTimed = nullptr;
  ASSERT_EQ(OpenWith(L"", &clError), 1) << clError.StringDump().pszGet();
  EXPECT_TRUE(bServerSays(
      m_pclTimed, L"@@SESSION.innodb_lock_wait_timeout = @@GLOBAL.innodb_lock_wait_timeout"));
}

TEST_F(LockTimeoutTest, AValueThatIsNoNumberOfSecondsIsRefusedAtTheOpening) {
  for (const wchar_t* pszValue : {L"abc", L"-1", L"1.5", L"5s", L"99999999999"}) {
    SCOPED_TRACE(Utf8(pszValue));
    if (m_pclTimed != nullptr) m_pclTimed->nRelease();
    m_pclTimed = nullptr;
    CNAError clError;
    EXPECT_EQ(OpenWith(std::wstring(L";KQ Lock Timeout=") + pszValue, &clError), 0);
    EXPECT_EQ(clError.dwGetErrorId(), 77u);
    const std::wstring message = clError.pszGetError();
    EXPECT_NE(message.find(std::wstring(L"KQ Lock Timeout=") + pszValue), std::wstring::npos)
        << Utf8(message.c_str());
    EXPECT_EQ(m_pclTimed->bIsOpen(), 0);
  }
}

}  // namespace
}  // namespace kqtest
