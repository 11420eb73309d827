// The data access's record locks in process on the fixture's server, where
// the server's own view of the named locks is read by a second session: the
// locks of a transaction stay until its outermost level ends, the others go
// with bHFerme; a record deleted before its lock gives the lock back and
// the read returns to where it stood.
#include <gtest/gtest.h>

#include <string>

#include "core/user_errors.h"
#include "tables/na_record_locks.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "tests/tables/data_access_browse_fixture.h"

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace kqtest {
namespace {

using kq230::test_support::SecondSession;

class DataAccessLockTest : public DataAccessBrowseTest {
 protected:
  void SetUp() override {
    DataAccessBrowseTest::SetUp();
    if (HasFatalFailure()) return;
    MakePeople(5);
    Open(-2);
    std::string strError;
    ASSERT_TRUE(m_other.Open(ServerSession::Server(), &strError)) << strError;
  }

  // Whether another session sees the lock of record id held (the record
  // identifier of an INT key: its presence byte, then its 4 bytes).
  bool bHeld(int nId) {
    const std::string& strDb = ServerSession::Server().database;
    const CNALockNames names(std::wstring(strDb.begin(), strDb.end()).c_str(), m_wtable.c_str());
    const unsigned char aby[5] = {1, static_cast<unsigned char>(nId), 0, 0, 0};
    std::wstring strName;
    names.AppendRecordName(&strName, aby, sizeof aby);
    long long ll = -1;
    EXPECT_TRUE(m_other.Number(
        "SELECT IS_USED_LOCK(" + std::string(strName.begin(), strName.end()) + ") IS NOT NULL",
        &ll));
    return ll == 1;
  }

  SecondSession m_other;
};

TEST_F(DataAccessLockTest, LocksOfATransactionStayUntilItsOutermostLevelEnds) {
  CMySQLConnection* pclConnection = m_session.pclConnection();
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_EQ(pclConnection->bTransactionBegin(m_pclError, L"t"), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(2, NA_LOCK_READWRITE, &eOut), 1) << Dump();
  EXPECT_EQ(eOut, NA_LOCK_READWRITE);
  EXPECT_TRUE(bHeld(1));
  EXPECT_TRUE(bHeld(2));
  // An inner level's end (the transaction still open) keeps them.
  m_pclAccess->CancelRecordLock(nullptr, nullptr);
  EXPECT_TRUE(bHeld(2));
  // Closing gives back what was taken outside the transaction only.
  ASSERT_EQ(m_pclAccess->bHFerme(), 1);
  EXPECT_FALSE(bHeld(1));
  EXPECT_TRUE(bHeld(2));
  ASSERT_EQ(pclConnection->bTransactionCommit(m_pclError, nullptr), 1) << Dump();
  m_pclAccess->CancelRecordLock(nullptr, nullptr);
  EXPECT_FALSE(bHeld(2));
  // The connection's table holds nothing more: the record locks again.
  ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), m_wtable.c_str()), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(2, NA_LOCK_WRITE, &eOut), 1) << Dump();
  EXPECT_TRUE(bHeld(2));
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(2), 1) << Dump();
  EXPECT_FALSE(bHeld(2));
}

TEST_F(DataAccessLockTest, ARecordDeletedBeforeItsLockGivesItBackAndTheReadReturns) {
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  // Row 2 is in the browse's cache, gone on the server.
  ASSERT_EQ(m_other.Run("DELETE FROM " + m_table + " WHERE id=2"), 0u) << m_other.Error();
  m_pclError->Reset();
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  EXPECT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_NEXT, 1, NA_LOCK_WRITE, &eOut, 0), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrLockedRowGone) << Dump();
  EXPECT_FALSE(bHeld(2));
  EXPECT_EQ(m_pclAccess->llGetRecNum(), 1);
  // A row that is there locks, and the record shows it as it stands (the
  // cache still holds row 2 as it was read: a plain read shows it).
  ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), 2);
  ASSERT_EQ(m_other.Run("UPDATE " + m_table + " SET n=99 WHERE id=3"), 0u) << m_other.Error();
  m_pclError->Reset();
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_NEXT, 1, NA_LOCK_WRITE, &eOut, 0), 1) << Dump();
  EXPECT_EQ(m_pclAccess->llGetRecNum(), 3);
  CAny clN;
  m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"n")->bGetCurrentValue(&clN, 0);
  EXPECT_EQ(ValueText(clN), "99");
  EXPECT_TRUE(bHeld(3));
  // The browse's cached copy is the row as locked: back and forth shows it.
  ASSERT_EQ(Read(L"id", NA_PARSE_PREVIOUS), 2);
  ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), 3);
  m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"n")->bGetCurrentValue(&clN, 0);
  EXPECT_EQ(ValueText(clN), "99");
  ASSERT_EQ(m_pclAccess->bHLibere(), 1) << Dump();
  EXPECT_FALSE(bHeld(3));
}

TEST_F(DataAccessLockTest, ALockingReadOnABrowseRebuiltFromItsRowLocksTheRowItReaches) {
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  // Without its cache the browse goes on from its row as read.
  ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_NEXT, 1, NA_LOCK_WRITE, &eOut, 0), 1) << Dump();
  EXPECT_EQ(m_pclAccess->llGetRecNum(), 2);
  EXPECT_EQ(eOut, NA_LOCK_WRITE);
  EXPECT_TRUE(bHeld(2));
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(2), 1) << Dump();
  EXPECT_FALSE(bHeld(2));
}

}  // namespace
}  // namespace kqtest
