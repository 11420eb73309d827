// The data access's record locks in process on the fixture's server, where
// the server's own view of the named locks is read by a second session: the
// locks of a transaction stay until its outermost level ends, the others go
// with bHFerme; a record deleted before its lock gives the lock back and
// the read returns to where it stood; a file lock holds every slot for as
// long as it is held, and a record locked under it outlives it; a modify
// under its record's lock makes no heap call once under way, however long
// the record's identifier.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/user_errors.h"
#include "tables/na_record_locks.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "tests/support/heap_call_count.h"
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

  // How many of the table's record-lock slots (1-127) some session holds.
  long long llSlotsHeld() {
    const std::string& strDb = ServerSession::Server().database;
    const CNALockNames names(std::wstring(strDb.begin(), strDb.end()).c_str(), m_wtable.c_str());
    std::wstring strSum;
    for (int k = 1; k < CNALockNames::kSlotCount; ++k) {
      strSum += k == 1 ? L"SELECT (IS_USED_LOCK(" : L"+(IS_USED_LOCK(";
      names.AppendSlotName(&strSum, k);
      strSum += L") IS NOT NULL)";
    }
    long long ll = -1;
    EXPECT_TRUE(m_other.Number(std::string(strSum.begin(), strSum.end()), &ll));
    return ll;
  }

  // Unlocks record nId twice: the first fails with the error that took its
  // lock (told once), the second finds nothing left and succeeds. The
  // first's native code.
  unsigned int nUnlockFailsOnce(long long nId) {
    m_pclError->Reset();
    EXPECT_EQ(m_pclAccess->bHDebloqueNumEnr(nId), 0);
    const unsigned int nCode = m_pclError->dwGetDataBaseErrorCode();
    m_pclError->Reset();
    EXPECT_EQ(m_pclAccess->bHDebloqueNumEnr(nId), 1) << Dump();
    return nCode;
  }

  // Sets column n of the current record, for a modify. False when refused.
  bool bSetN(long long llValue) {
    CAny clValue;
    clValue.SetI8(llValue);
    CNARecord* pclRecord = m_pclAccess->pclGetRecordNoRef();
    return pclRecord->pclGetNAZBRecord()->SetItemValue(
               pclRecord->pclGetColumnNoRef(L"n")->piGetItemNoRef(), &clValue) != 0;
  }

  // Kills the connection's lock session from its reading session (the same
  // user's) and waits until bGone() says the server gave its names up. Its
  // id; 0 (a failure) when none was open.
  template <class Gone>
  long long llKillLockSession(Gone bGone) {
    const long long llId =
        static_cast<long long>(m_session.pclConnection()->nGetLockSessionId());
    EXPECT_NE(llId, 0) << "no lock session";
    if (llId == 0) return 0;
    EXPECT_TRUE(m_session.bRun("KILL CONNECTION " + std::to_string(llId)));
    for (int i = 0; i < 250 && !bGone(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(bGone()) << "the killed session kept its names";
    return llId;
  }

  // The name of slot k of the table, for another session's SQL.
  std::string SlotName(int k) {
    const std::string& strDb = ServerSession::Server().database;
    const CNALockNames names(std::wstring(strDb.begin(), strDb.end()).c_str(), m_wtable.c_str());
    std::string strName;
    names.AppendSlotName(&strName, k);
    return strName;
  }

  // The session that holds slot k of the table, 0 for none.
  long long llSlotHolder(int k) {
    long long ll = -1;
    EXPECT_TRUE(m_other.Number("SELECT COALESCE(IS_USED_LOCK(" + SlotName(k) + "),0)", &ll));
    return ll;
  }

  // The name of record id's lock, for another session's SQL.
  std::string RecordName(int nId) {
    const std::string& strDb = ServerSession::Server().database;
    const CNALockNames names(std::wstring(strDb.begin(), strDb.end()).c_str(), m_wtable.c_str());
    const unsigned char aby[5] = {1, static_cast<unsigned char>(nId), 0, 0, 0};
    std::wstring strName;
    names.AppendRecordName(&strName, aby, sizeof aby);
    return std::string(strName.begin(), strName.end());
  }

  // Runs a statement on the session that holds the connection's named
  // locks (opened when it is not); the data access's error is left alone.
  bool bRunOnLockSession(const std::string& sql) {
    // Counted: the statements that run it take references on it.
    CNAError* pclError = new CNAError();
    pclError->AddRef();
    CNAConnectionDescription* pclLock = m_session.pclConnection()->pclGetLockSession(pclError);
    const bool bRan = pclLock != nullptr &&
                      pclLock->bExecuteQueryNoResult(
                          pclError, std::wstring(sql.begin(), sql.end()).c_str()) == 1;
    EXPECT_TRUE(bRan) << sql << ": " << Utf8(pclError->StringDump().pszGet());
    pclError->nRelease();
    return bRan;
  }

  // A number the lock session reads (-1: none).
  long long llOnLockSession(const std::string& sql) {
    CNAError* pclError = new CNAError();
    pclError->AddRef();
    CNAConnectionDescription* pclLock = m_session.pclConnection()->pclGetLockSession(pclError);
    CXYString<wchar_t> strValue;
    long long ll = -1;
    if (pclLock != nullptr &&
        pclLock->bGetRequestedValueString(pclError, &strValue, 0,
                                          std::wstring(sql.begin(), sql.end()).c_str()) &&
        strValue.pszGet() != nullptr)
      ll = std::wcstoll(strValue.pszGet(), nullptr, 10);
    EXPECT_NE(ll, -1) << sql << ": " << Utf8(pclError->StringDump().pszGet());
    pclError->nRelease();
    return ll;
  }

  // The id of the session that holds record id's name, 0 for none.
  long long llRecordHolder(int nId) {
    long long ll = -1;
    EXPECT_TRUE(m_other.Number("SELECT COALESCE(IS_USED_LOCK(" + RecordName(nId) + "),0)", &ll));
    return ll;
  }

  SecondSession m_other;
};

TEST_F(DataAccessLockTest, AFirstLockRefusedOrFailedInItsWaitGivesTheTableSlotBack) {
  // The first lock on the table takes a slot and asks for the record's
  // name; whichever way the name is not had (a time-out, a deadlock the
  // server broke), the slot goes back, and the record locks later.
  ASSERT_TRUE(m_session.bRun(std::string("SET SESSION innodb_lock_wait_timeout=1")));
  ASSERT_EQ(m_other.Run("DO GET_LOCK(" + RecordName(1) + ",0)"), 0u) << m_other.Error();
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrLocked) << Dump();
  EXPECT_EQ(llSlotsHeld(), 0);
  EXPECT_FALSE(bHeld(2));

  // A deadlock: the connection's lock session holds a name the other
  // waits for, then waits for the record the other holds.
  const std::string strMarker = "kq_lock_marker_" + m_table;
  ASSERT_TRUE(m_session.bRun(std::string("SET SESSION innodb_lock_wait_timeout=20")));
  ASSERT_TRUE(bRunOnLockSession("DO GET_LOCK('" + strMarker + "',0)"));
  auto theirs = std::async(std::launch::async, [&] {
    const unsigned nCode = m_other.Run("SELECT GET_LOCK('" + strMarker + "',20)");
    m_other.Run("DO RELEASE_ALL_LOCKS()");
    return nCode;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m_pclError->Reset();
  const int bMine = m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut);
  ASSERT_TRUE(bRunOnLockSession(std::string("DO RELEASE_LOCK('") + strMarker + "')"));
  const unsigned nTheirs = theirs.get();
  if (!bMine) {
    // This session was the one the server stopped.
    EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), 1213u) << Dump();
    EXPECT_EQ(nTheirs, 0u);
  } else {
    // The other was stopped, gave its names back, and this lock went on.
    EXPECT_EQ(nTheirs, 1213u);
    EXPECT_TRUE(bHeld(1));
    EXPECT_EQ(llSlotsHeld(), 1);
    ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(1), 1) << Dump();
  }
  EXPECT_FALSE(bHeld(1));
  EXPECT_EQ(llSlotsHeld(), 0);
  // Nothing held anywhere: the record locks, with its slot.
  m_pclError->Reset();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  EXPECT_TRUE(bHeld(1));
  EXPECT_EQ(llSlotsHeld(), 1);
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(1), 1) << Dump();
  EXPECT_EQ(llSlotsHeld(), 0);
}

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

TEST_F(DataAccessLockTest, ALockByKeyNumberReadsTheRowOnceUnderItsLockOrGivesEverythingBack) {
  // The number of an INT key names the row by itself: the lock is taken
  // first, then the row is read FOR UPDATE as it stands; a row gone gives
  // the name and the slot back.
  ASSERT_EQ(m_other.Run("UPDATE " + m_table + " SET n=77 WHERE id=3"), 0u) << m_other.Error();
  ASSERT_EQ(m_other.Run("DELETE FROM " + m_table + " WHERE id=4"), 0u) << m_other.Error();
  struct Case {
    long long llNumber;
    int bLocked;
    unsigned int dwError;
    const char* pszN;  // the record's n after the lock
  };
  const Case aCases[] = {
      {3, 1, 0, "77"},
      {4, 0, kNAErrLockedRowGone, nullptr},
      {2, 1, 0, "6"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.llNumber);
    m_pclError->Reset();
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(c.llNumber, NA_LOCK_WRITE, &eOut), c.bLocked) << Dump();
    EXPECT_EQ(bHeld(static_cast<int>(c.llNumber)), c.bLocked != 0);
    EXPECT_EQ(llSlotsHeld(), c.bLocked ? 1 : 0);
    if (!c.bLocked) {
      EXPECT_EQ(m_pclError->dwGetErrorId(), c.dwError) << Dump();
      EXPECT_EQ(eOut, NA_LOCK_NONE);
      continue;
    }
    EXPECT_EQ(eOut, NA_LOCK_WRITE);
    EXPECT_EQ(m_pclAccess->llGetRecNum(), c.llNumber);
    CAny clN;
    m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"n")->bGetCurrentValue(&clN, 0);
    EXPECT_EQ(ValueText(clN), c.pszN);
    // Locked again by the same context: read again, still one lock.
    ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(c.llNumber, NA_LOCK_WRITE, &eOut), 1) << Dump();
    EXPECT_EQ(llSlotsHeld(), 1);
    ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(c.llNumber), 1) << Dump();
    EXPECT_FALSE(bHeld(static_cast<int>(c.llNumber)));
    EXPECT_EQ(llSlotsHeld(), 0);
  }
}

TEST_F(DataAccessLockTest, EachLockByKeyNumberHoldsAndShowsItsOwnRowWhateverWasReadBetween) {
  // Inside a transaction the read FOR UPDATE holds the row until the end:
  // another session asking for it without waiting is refused. Whatever
  // this data access read between two locks (a plain read by number, a
  // browse of the empty item going on from the row locked, a browse of an
  // item), each lock shows and holds its own row as it stands.
  CMySQLConnection* pclConnection = m_session.pclConnection();
  ASSERT_EQ(pclConnection->bTransactionBegin(m_pclError, L"t"), 1) << Dump();
  enum class eBetween { kNothing, kPlainRead, kNextOfEmptyItem, kBrowseOfItem };
  struct Case {
    eBetween eRead;
    long long llNumber;
  };
  const Case aCases[] = {
      {eBetween::kNothing, 1},         {eBetween::kNothing, 2},
      {eBetween::kPlainRead, 4},       {eBetween::kNextOfEmptyItem, 3},
      {eBetween::kBrowseOfItem, 5},
  };
  int nRound = 0;
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.llNumber);
    switch (c.eRead) {
      case eBetween::kNothing:
        break;
      case eBetween::kPlainRead: {
        eNA_LOCKTYPE eRead = NA_LOCK_DEFAULT;
        ASSERT_EQ(m_pclAccess->bHLit(5, kNoLock, &eRead), 1) << Dump();
        break;
      }
      case eBetween::kNextOfEmptyItem:
        EXPECT_NE(Read(L"", NA_PARSE_NEXT), -2) << Dump();
        break;
      case eBetween::kBrowseOfItem:
        ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
        ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), 2);
        break;
    }
    const std::string strN = std::to_string(500 + ++nRound);
    ASSERT_EQ(m_other.Run("UPDATE " + m_table + " SET n=" + strN +
                          " WHERE id=" + std::to_string(c.llNumber)),
              0u)
        << m_other.Error();
    m_pclError->Reset();
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(c.llNumber, NA_LOCK_WRITE, &eOut), 1) << Dump();
    EXPECT_EQ(m_pclAccess->llGetRecNum(), c.llNumber);
    CAny clN;
    m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"n")->bGetCurrentValue(&clN, 0);
    EXPECT_EQ(ValueText(clN), strN);
    EXPECT_NE(m_other.Run("SELECT n FROM " + m_table + " WHERE id=" +
                          std::to_string(c.llNumber) + " FOR UPDATE NOWAIT"),
              0u);
    ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(c.llNumber), 1) << Dump();
    EXPECT_FALSE(bHeld(static_cast<int>(c.llNumber)));
  }
  ASSERT_EQ(pclConnection->bTransactionCommit(m_pclError, nullptr), 1) << Dump();
}

TEST_F(DataAccessLockTest, AModifyThatChangesALockedRecordsKeyGivesBackOrMovesItsLock) {
  // The lock was named after the key as read: released, that name goes back;
  // kept, the lock follows the row to its new key and the old name goes.
  struct Case {
    eNA_LOCKTYPE eLock;
    int nFrom, nTo;
    bool bNewHeld;
  };
  const Case aCases[] = {
      {NA_LOCK_NONE, 2, 20, false},
      {NA_LOCK_WRITE, 3, 30, true},
      {NA_LOCK_DEFAULT, 4, 40, true},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.nFrom);
    m_pclError->Reset();
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(c.nFrom, NA_LOCK_WRITE, &eOut), 1) << Dump();
    ASSERT_TRUE(bHeld(c.nFrom));
    CAny clKey;
    clKey.SetI8(c.nTo);
    CNAZBRecordBase* pclBuffer = m_pclAccess->pclGetRecordNoRef()->pclGetNAZBRecord();
    ASSERT_EQ(pclBuffer->SetItemValue(
                  m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->piGetItemNoRef(),
                  &clKey),
              1);
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, c.eLock), 1) << Dump();
    EXPECT_FALSE(bHeld(c.nFrom));
    EXPECT_EQ(bHeld(c.nTo), c.bNewHeld);
    EXPECT_EQ(llSlotsHeld(), c.bNewHeld ? 1 : 0);
    if (c.bNewHeld) {
      ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(c.nTo), 1) << Dump();
      EXPECT_FALSE(bHeld(c.nTo));
      EXPECT_EQ(llSlotsHeld(), 0);
    }
  }
}

TEST_F(DataAccessLockTest, AModifyOfALockedRecordThatKeepsItsKeyKeepsItsLock) {
  // Another column changed, or nothing: the lock stays under the row's
  // name, with its slot, until it is given back.
  struct Case {
    const wchar_t* pszColumn;
    long long llValue;
  };
  const Case aCases[] = {{L"n", 500}, {L"id", 2}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << "column " << (c.pszColumn[0] == L'n' ? "n" : "id"));
    m_pclError->Reset();
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(2, NA_LOCK_WRITE, &eOut), 1) << Dump();
    CAny clValue;
    clValue.SetI8(c.llValue);
    CNAZBRecordBase* pclBuffer = m_pclAccess->pclGetRecordNoRef()->pclGetNAZBRecord();
    ASSERT_EQ(pclBuffer->SetItemValue(
                  m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(c.pszColumn)->piGetItemNoRef(),
                  &clValue),
              1);
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_WRITE), 1) << Dump();
    EXPECT_TRUE(bHeld(2));
    EXPECT_EQ(llSlotsHeld(), 1);
    ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(2), 1) << Dump();
    EXPECT_FALSE(bHeld(2));
    EXPECT_EQ(llSlotsHeld(), 0);
  }
}

TEST_F(DataAccessLockTest, EveryLockAndReleaseNamesItsOwnRecordWhateverCameBefore) {
  // Locks and releases of varying records, one at a time and several held
  // together, against a model of what the server should hold: each
  // statement names its own record and gives the slot back with the last.
  struct Step {
    bool bLock;
    int nId;
  };
  const Step aSteps[] = {{true, 1},  {false, 1}, {true, 2},  {false, 2}, {true, 3},
                         {true, 4},  {false, 3}, {true, 5},  {false, 5}, {false, 4},
                         {true, 4},  {true, 1},  {false, 4}, {false, 1}, {true, 2},
                         {false, 2}};
  std::vector<bool> model(6, false);
  for (size_t i = 0; i < sizeof aSteps / sizeof aSteps[0]; ++i) {
    const Step& step = aSteps[i];
    SCOPED_TRACE(testing::Message() << "step " << i);
    m_pclError->Reset();
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    if (step.bLock)
      ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(step.nId, NA_LOCK_WRITE, &eOut), 1) << Dump();
    else
      ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(step.nId), 1) << Dump();
    model[static_cast<size_t>(step.nId)] = step.bLock;
    bool bAny = false;
    for (int nId = 1; nId <= 5; ++nId) {
      EXPECT_EQ(bHeld(nId), model[static_cast<size_t>(nId)]) << "record " << nId;
      bAny = bAny || model[static_cast<size_t>(nId)];
    }
    EXPECT_EQ(llSlotsHeld(), bAny ? 1 : 0);
  }
}

TEST_F(DataAccessLockTest, AKeptLockThatCannotFollowItsRowToItsNewKeyIsGivenBackWhole) {
  // The row's key changes under this context's lock while another session
  // holds the new key's name: the write stands, the lock fails as a lock
  // does, and no name of the row (nor the table's slot) stays held.
  ASSERT_TRUE(m_session.bRun(std::string("SET SESSION innodb_lock_wait_timeout=1")));
  ASSERT_EQ(m_other.Run("DO GET_LOCK(" + RecordName(50) + ",0)"), 0u) << m_other.Error();
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(5, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_TRUE(bHeld(5));
  CAny clKey;
  clKey.SetI8(50);
  CNAZBRecordBase* pclBuffer = m_pclAccess->pclGetRecordNoRef()->pclGetNAZBRecord();
  ASSERT_EQ(pclBuffer->SetItemValue(
                m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->piGetItemNoRef(),
                &clKey),
            1);
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_WRITE), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrLocked) << Dump();
  EXPECT_EQ(static_cast<int>(m_pclError->eGetErrorType()), 2) << Dump();
  EXPECT_FALSE(bHeld(5));
  EXPECT_EQ(llSlotsHeld(), 0);
  long long llRows = -1;
  ASSERT_TRUE(m_other.Number("SELECT COUNT(*) FROM " + m_table + " WHERE id=50", &llRows));
  EXPECT_EQ(llRows, 1);
  // Nothing of the row is left in the connection's table: once the other
  // session lets go, the row locks under its new key and gives it back.
  ASSERT_EQ(m_other.Run("DO RELEASE_ALL_LOCKS()"), 0u) << m_other.Error();
  m_pclError->Reset();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(50, NA_LOCK_WRITE, &eOut), 1) << Dump();
  EXPECT_TRUE(bHeld(50));
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(50), 1) << Dump();
  EXPECT_FALSE(bHeld(50));
  EXPECT_EQ(llSlotsHeld(), 0);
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

TEST_F(DataAccessLockTest, ALockTakesAgainTheSlotItHeldLastOrElseAnotherFreeOne) {
  // The first lock takes a free slot; given back with the last lock, it is
  // the one asked for first by the next. Held by another session meanwhile,
  // the next lock takes another free slot, and every release gives back
  // only what this session took. The session that holds them is the
  // connection's lock session.
  long long llTheirs = -1;
  ASSERT_TRUE(m_other.Number("SELECT CONNECTION_ID()", &llTheirs));
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  const long long llMine = static_cast<long long>(m_session.pclConnection()->nGetLockSessionId());
  ASSERT_NE(llMine, 0);
  int nFirst = 0;
  for (int k = 1; k < CNALockNames::kSlotCount && nFirst == 0; ++k)
    if (llSlotHolder(k) == llMine) nFirst = k;
  ASSERT_NE(nFirst, 0);
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(1), 1) << Dump();
  EXPECT_EQ(llSlotsHeld(), 0);

  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(2, NA_LOCK_WRITE, &eOut), 1) << Dump();
  EXPECT_EQ(llSlotHolder(nFirst), llMine);
  EXPECT_EQ(llSlotsHeld(), 1);
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(2), 1) << Dump();

  ASSERT_EQ(m_other.Run("DO GET_LOCK(" + SlotName(nFirst) + ",0)"), 0u) << m_other.Error();
  ASSERT_EQ(llSlotHolder(nFirst), llTheirs);
  m_pclError->Reset();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(3, NA_LOCK_WRITE, &eOut), 1) << Dump();
  EXPECT_TRUE(bHeld(3));
  EXPECT_EQ(llSlotsHeld(), 2);
  int nSecond = 0;
  for (int k = 1; k < CNALockNames::kSlotCount && nSecond == 0; ++k)
    if (llSlotHolder(k) == llMine) nSecond = k;
  EXPECT_NE(nSecond, 0);
  EXPECT_NE(nSecond, nFirst);
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(3), 1) << Dump();
  EXPECT_FALSE(bHeld(3));
  EXPECT_EQ(llSlotsHeld(), 1);
  EXPECT_EQ(llSlotHolder(nFirst), llTheirs);

  // The other session lets go: the slot taken last is asked for again.
  ASSERT_EQ(m_other.Run("DO RELEASE_ALL_LOCKS()"), 0u) << m_other.Error();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  EXPECT_EQ(llSlotHolder(nSecond), llMine);
  EXPECT_EQ(llSlotsHeld(), 1);
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(1), 1) << Dump();
  EXPECT_EQ(llSlotsHeld(), 0);
}

TEST_F(DataAccessLockTest, TheLockSessionHoldsTheRecordLocksAndTheReadingSessionNone) {
  // The server slows every statement of a session by the named locks it
  // holds: the session that reads and writes holds none of them. A
  // connection opens its lock session at its first lock, not before.
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  EXPECT_EQ(m_session.pclConnection()->pclGetOpenLockSession(), nullptr);
  EXPECT_EQ(m_session.pclConnection()->nGetLockSessionId(), 0u);
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(2, NA_LOCK_WRITE, &eOut), 1) << Dump();
  const std::vector<std::string> data = m_session.FirstCells("SELECT CONNECTION_ID()");
  ASSERT_EQ(data.size(), 1u);
  const long long llData = std::stoll(data[0]);
  const long long llLock = static_cast<long long>(m_session.pclConnection()->nGetLockSessionId());
  ASSERT_NE(llLock, 0);
  EXPECT_NE(llLock, llData);
  EXPECT_EQ(llRecordHolder(1), llLock);
  EXPECT_EQ(llRecordHolder(2), llLock);
  int nSlotsOfTheLockSession = 0;
  for (int k = 1; k < CNALockNames::kSlotCount; ++k)
    if (llSlotHolder(k) == llLock) ++nSlotsOfTheLockSession;
  EXPECT_EQ(nSlotsOfTheLockSession, 1);
  // Asked of the reading session itself: none of the names is its own.
  const std::vector<std::string> own = m_session.FirstCells(
      "SELECT COALESCE(IS_USED_LOCK(" + RecordName(1) + ")=CONNECTION_ID(),0)+COALESCE(" +
      "IS_USED_LOCK(" + RecordName(2) + ")=CONNECTION_ID(),0)");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0], "0");
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(1), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(2), 1) << Dump();
  EXPECT_EQ(llRecordHolder(1), 0);
  EXPECT_EQ(llSlotsHeld(), 0);
}

TEST_F(DataAccessLockTest, AnUnlockedModifyUnderAnotherConnectionsLockWaitsTheSessionsTimeOut) {
  // The connection holds a record lock (its lock session is open), then the
  // program shortens its session's lock wait: the modify of a record that
  // another connection holds waits that long, is refused as a lock, and
  // goes through once the other lets go.
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_TRUE(m_session.bRun(std::string("SET SESSION innodb_lock_wait_timeout=1")));
  ASSERT_EQ(m_other.Run("DO GET_LOCK(" + RecordName(2) + ",0)"), 0u) << m_other.Error();
  auto Modify = [&](long long llValue) {
    m_pclError->Reset();
    eNA_LOCKTYPE eRead = NA_LOCK_DEFAULT;
    if (m_pclAccess->bHLit(2, kNoLock, &eRead) != 1 || !bSetN(llValue)) return -1;
    return m_pclAccess->bHModifie(0, 0, NA_LOCK_NONE);
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Modify(71), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrLocked) << Dump();
  EXPECT_EQ(static_cast<int>(m_pclError->eGetErrorType()), 2) << Dump();
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(15));
  long long llN = -1;
  ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=2", &llN));
  EXPECT_EQ(llN, 6);

  ASSERT_EQ(m_other.Run("DO RELEASE_ALL_LOCKS()"), 0u) << m_other.Error();
  EXPECT_EQ(Modify(72), 1) << Dump();
  ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=2", &llN));
  EXPECT_EQ(llN, 72);
  EXPECT_FALSE(bHeld(2));
  EXPECT_TRUE(bHeld(1));
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(1), 1) << Dump();
}

TEST_F(DataAccessLockTest, ALostLockSessionFailsEachOfItsLocksOnceAndANewLockOpensAnother) {
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(2, NA_LOCK_WRITE, &eOut), 1) << Dump();
  // Killed by the connection's reading session (the same user's).
  const long long llLost = llKillLockSession([&] { return !bHeld(1); });
  ASSERT_NE(llLost, 0);
  ASSERT_FALSE(bHeld(1));

  // The unlock that meets the loss fails with it; the record is forgotten.
  const unsigned int nLost = nUnlockFailsOnce(1);
  EXPECT_TRUE(nLost == 2006u || nLost == 2013u) << Dump();
  // The other lock went with the same session: it fails once too.
  EXPECT_EQ(nUnlockFailsOnce(2), nLost) << Dump();

  // A new lock opens a new lock session, which holds it.
  m_pclError->Reset();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(3, NA_LOCK_WRITE, &eOut), 1) << Dump();
  const long long llNew = static_cast<long long>(m_session.pclConnection()->nGetLockSessionId());
  EXPECT_NE(llNew, 0);
  EXPECT_NE(llNew, llLost);
  EXPECT_EQ(llRecordHolder(3), llNew);
  EXPECT_EQ(llSlotsHeld(), 1);
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(3), 1) << Dump();
  EXPECT_FALSE(bHeld(3));
  EXPECT_EQ(llSlotsHeld(), 0);
}

TEST_F(DataAccessLockTest, AWriteUnderALockWhoseSessionTheServerEndedFailsOnceWithTheLoss) {
  // The write relies on its lock without a statement of the lock session:
  // the session's end is noticed before the write is sent, the write fails
  // once with the loss and leaves the row; the next write carries the
  // guard of a record the connection no longer holds.
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(2, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_NE(llKillLockSession([&] { return !bHeld(2); }), 0);
  ASSERT_FALSE(bHeld(2));
  auto Modify = [&](long long llValue) {
    m_pclError->Reset();
    if (!bSetN(llValue)) return -1;
    return m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT);
  };
  EXPECT_EQ(Modify(81), 0);
  const unsigned int nLost = m_pclError->dwGetDataBaseErrorCode();
  EXPECT_TRUE(nLost == 2006u || nLost == 2013u) << Dump();
  long long llN = -1;
  ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=2", &llN));
  EXPECT_EQ(llN, 6);
  EXPECT_EQ(Modify(82), 1) << Dump();
  ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=2", &llN));
  EXPECT_EQ(llN, 82);
  EXPECT_FALSE(bHeld(2));
}

TEST_F(DataAccessLockTest, AWriteUnderALockFailsOnceWithTheLossAfterWritesAndLocksThatFoundTheSessionAlive) {
  // The writes before the end looked at the lock session and found it
  // alive, one of them after a lock statement of the session; the end that
  // came after them is still seen by the next write, before it is sent.
  auto Modify = [&](long long llValue) {
    m_pclError->Reset();
    if (!bSetN(llValue)) return -1;
    return m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT);
  };
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_EQ(Modify(91), 1) << Dump();
  ASSERT_EQ(Modify(92), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(2, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_EQ(Modify(93), 1) << Dump();
  ASSERT_EQ(Modify(94), 1) << Dump();
  ASSERT_NE(llKillLockSession([&] { return !bHeld(2); }), 0);
  EXPECT_EQ(Modify(95), 0);
  const unsigned int nLost = m_pclError->dwGetDataBaseErrorCode();
  EXPECT_TRUE(nLost == 2006u || nLost == 2013u) << Dump();
  long long llN = -1;
  ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=2", &llN));
  EXPECT_EQ(llN, 94);
  // The other lock went with the same session: told once too.
  EXPECT_EQ(nUnlockFailsOnce(1), nLost) << Dump();
}

TEST_F(DataAccessLockTest, AFileLockOfAConnectionHoldingNoRecordSlotHoldsSlotZero) {
  // Slot 0 is what an add of another connection tests: a file lock taken
  // before any record lock of the table must hold it too.
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueFichier(NA_LOCK_WRITE, &eOut), 1) << Dump();
  EXPECT_EQ(llSlotsHeld(), CNALockNames::kSlotCount - 1);
  EXPECT_EQ(llSlotHolder(0),
            static_cast<long long>(m_session.pclConnection()->nGetLockSessionId()));
  const std::string& strDb = ServerSession::Server().database;
  const CNALockNames names(std::wstring(strDb.begin(), strDb.end()).c_str(), m_wtable.c_str());
  std::string strGuard;
  names.AppendWriteGuard(&strGuard, nullptr, 0);
  // The guarded add another program sends adds nothing while the file is
  // locked.
  ASSERT_EQ(m_other.Run("INSERT INTO " + m_table + " (id,n) SELECT 42,0 FROM DUAL WHERE " +
                        strGuard),
            0u)
      << m_other.Error();
  long long llRows = -1;
  ASSERT_TRUE(m_other.Number("SELECT COUNT(*) FROM " + m_table + " WHERE id=42", &llRows));
  EXPECT_EQ(llRows, 0);
  ASSERT_EQ(m_pclAccess->bHDebloqueFichier(), 1) << Dump();
  EXPECT_EQ(llSlotsHeld(), 0);
  EXPECT_EQ(llSlotHolder(0), 0);
}

TEST_F(DataAccessLockTest, AFileLockWhoseSessionTheServerEndedFailsItsNextUseOnceWithTheLoss) {
  // A record lock and a write under the context's own file lock rely on it
  // without a lock statement: the lock session's end is noticed there and
  // told once, and the row is left as it was.
  struct Case {
    const char* what;
    bool bWrite;
  };
  const Case cases[] = {{"a record lock", false}, {"a modify", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    ASSERT_EQ(m_pclAccess->bHBloqueFichier(NA_LOCK_WRITE, &eOut), 1) << Dump();
    ASSERT_NE(llKillLockSession([&] { return llSlotsHeld() == 0 && llSlotHolder(0) == 0; }), 0);
    ASSERT_EQ(llSlotsHeld(), 0);
    long long llBefore = -1;
    ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=1", &llBefore));
    m_pclError->Reset();
    int bDone = -1;
    if (c.bWrite) {
      ASSERT_TRUE(bSetN(llBefore + 1));
      bDone = m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT);
    } else {
      bDone = m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut);
    }
    EXPECT_EQ(bDone, 0);
    const unsigned int nLost = m_pclError->dwGetDataBaseErrorCode();
    EXPECT_TRUE(nLost == 2006u || nLost == 2013u) << Dump();
    long long llAfter = -1;
    ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=1", &llAfter));
    EXPECT_EQ(llAfter, llBefore);
    // Told once: the file is no longer this context's, its unlock is
    // nothing more.
    m_pclError->Reset();
    EXPECT_EQ(m_pclAccess->bHDebloqueFichier(), 1) << Dump();
    EXPECT_FALSE(bHeld(1));
  }
}

TEST_F(DataAccessLockTest, ADeadlockThatEndsTheTransactionFreesItsLocksOnTheServer) {
  // A locking read that the server stops in a deadlock ends the
  // transaction: its locks are reported lost once, and the server holds
  // none of them any more (another connection takes them at once).
  CreateTable(m_table + "_w", "id INT PRIMARY KEY, n INT");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table +
                             "_w WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s "
                             "WHERE i<300) SELECT i,0 FROM s"));
  CMySQLConnection* pclConnection = m_session.pclConnection();
  ASSERT_EQ(pclConnection->bTransactionBegin(m_pclError, L"t"), 1) << Dump();
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(3, NA_LOCK_WRITE, &eOut), 1) << Dump();
  // The other transaction has written 300 rows: the server stops the
  // lighter one, this connection's.
  ASSERT_EQ(m_other.Run("SET SESSION innodb_lock_wait_timeout=20"), 0u) << m_other.Error();
  ASSERT_EQ(m_other.Run("BEGIN"), 0u) << m_other.Error();
  ASSERT_EQ(m_other.Run("UPDATE " + m_table + "_w SET n=n+1"), 0u) << m_other.Error();
  ASSERT_EQ(m_other.Run("SELECT n FROM " + m_table + " WHERE id=4 FOR UPDATE"), 0u)
      << m_other.Error();
  auto theirs = std::async(std::launch::async, [&] {
    return m_other.Run("SELECT n FROM " + m_table + " WHERE id=3 FOR UPDATE");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHBloqueNumEnr(4, NA_LOCK_WRITE, &eOut), 0);
  EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), 1213u) << Dump();
  EXPECT_EQ(theirs.get(), 0u);
  ASSERT_EQ(m_other.Run("ROLLBACK"), 0u) << m_other.Error();
  unsigned int nAborted = 0;
  EXPECT_EQ(pclConnection->_bTransactionAborted(&nAborted), 1);
  EXPECT_EQ(nAborted, 1213u);
  EXPECT_FALSE(bHeld(3));
  EXPECT_FALSE(bHeld(4));
  EXPECT_EQ(llSlotsHeld(), 0);
  EXPECT_EQ(nUnlockFailsOnce(3), 1213u) << Dump();
  EXPECT_EQ(pclConnection->bTransactionRollBack(m_pclError, nullptr), 1) << Dump();
}

TEST_F(DataAccessLockTest, ALostReadingSessionEndsTheLockSessionAndItsLocksFailOnce) {
  // The connection is its two sessions: the loss of the one that reads and
  // writes frees the names on the server at once (another connection takes
  // them) and each lock the program holds fails once.
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  const long long llLock = static_cast<long long>(m_session.pclConnection()->nGetLockSessionId());
  ASSERT_NE(llLock, 0);
  const std::vector<std::string> data = m_session.FirstCells("SELECT CONNECTION_ID()");
  ASSERT_EQ(data.size(), 1u);
  // Killed by the lock session (the same user's), which waits until the
  // server has let it go.
  ASSERT_TRUE(bRunOnLockSession("KILL CONNECTION " + data[0]));
  const std::string strGone =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" + data[0];
  for (int i = 0; i < 250 && llOnLockSession(strGone) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(llOnLockSession(strGone), 0);
  // The next statement of the reading session meets the loss.
  EXPECT_EQ(m_session.pclConnection()->bExecuteQueryNoResult(m_pclError, L"DO 1"), 0);
  EXPECT_EQ(m_session.pclConnection()->nGetLockSessionId(), 0u);
  long long llTaken = 0;
  for (int i = 0; i < 250 && llTaken != 1; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(m_other.Number("SELECT GET_LOCK(" + RecordName(1) + ",0)", &llTaken));
  }
  EXPECT_EQ(llTaken, 1) << "the lock session kept the record's name";
  ASSERT_EQ(m_other.Run("DO RELEASE_ALL_LOCKS()"), 0u) << m_other.Error();

  const unsigned int nLost = nUnlockFailsOnce(1);
  EXPECT_TRUE(nLost == 2006u || nLost == 2013u) << Dump();
  // Both sessions open again for the next lock.
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  EXPECT_EQ(llRecordHolder(1),
            static_cast<long long>(m_session.pclConnection()->nGetLockSessionId()));
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(1), 1) << Dump();
  EXPECT_FALSE(bHeld(1));
}

TEST_F(DataAccessLockTest, AFileLockKeepsEverySlotWhenARecordLockTakenBeforeItGoes) {
  // The file lock takes every slot but the record slot the connection
  // holds already: that one must stay held while the file lock is, however
  // the last record lock goes, and go with the file lock.
  struct Case {
    const char* what;
    std::function<int()> release;
  };
  const Case cases[] = {
      {"an unlock", [&] { return m_pclAccess->bHDebloqueNumEnr(1); }},
      {"a release of the current record", [&] { return m_pclAccess->bHLibere(); }},
      {"a modify that gives the lock back",
       [&] { return bSetN(4) ? m_pclAccess->bHModifie(0, 0, NA_LOCK_NONE) : -1; }},
      {"a delete", [&] { return m_pclAccess->bHSupprime(0, NA_LOCK_NONE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
    ASSERT_EQ(m_pclAccess->bHBloqueFichier(NA_LOCK_WRITE, &eOut), 1) << Dump();
    const long long llLock =
        static_cast<long long>(m_session.pclConnection()->nGetLockSessionId());
    ASSERT_EQ(llSlotsHeld(), CNALockNames::kSlotCount - 1);
    ASSERT_EQ(c.release(), 1) << Dump();
    EXPECT_FALSE(bHeld(1));
    EXPECT_EQ(llSlotsHeld(), CNALockNames::kSlotCount - 1);
    EXPECT_EQ(llSlotHolder(0), llLock);
    ASSERT_EQ(m_pclAccess->bHDebloqueFichier(), 1) << Dump();
    EXPECT_EQ(llSlotsHeld(), 0);
    EXPECT_EQ(llSlotHolder(0), 0);
    ASSERT_TRUE(m_session.bRun("REPLACE INTO " + m_table + " VALUES (1,NULL,3)"));
  }
}

TEST_F(DataAccessLockTest, AFileLockOfATransactionKeepsEverySlotWhenItsTableClosesBeforeItsEnd) {
  // The record lock taken before the transaction goes with the closing;
  // the transaction's file lock stays until the transaction ends, and with
  // it the record slot the record lock held.
  CMySQLConnection* pclConnection = m_session.pclConnection();
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_EQ(pclConnection->bTransactionBegin(m_pclError, L"t"), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHBloqueFichier(NA_LOCK_WRITE, &eOut), 1) << Dump();
  const long long llLock = static_cast<long long>(pclConnection->nGetLockSessionId());
  ASSERT_EQ(m_pclAccess->bHFerme(), 1);
  EXPECT_FALSE(bHeld(1));
  EXPECT_EQ(llSlotsHeld(), CNALockNames::kSlotCount - 1);
  EXPECT_EQ(llSlotHolder(0), llLock);
  ASSERT_EQ(pclConnection->bTransactionCommit(m_pclError, nullptr), 1) << Dump();
  m_pclAccess->CancelRecordLock(nullptr, nullptr);
  EXPECT_EQ(llSlotsHeld(), 0);
  EXPECT_EQ(llSlotHolder(0), 0);
}

TEST_F(DataAccessLockTest, ARecordLockedUnderTheFileLockStaysLockedWhenTheFileLockGoes) {
  // Locked by number or by a locking read, under the context's own file
  // lock: the record's name and a record slot stay held once the file lock
  // is given back, until the record's own release.
  struct Case {
    const char* what;
    bool bByNumber;
  };
  for (const Case& c : {Case{"by number", true}, Case{"by a locking read", false}}) {
    SCOPED_TRACE(c.what);
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHBloqueFichier(NA_LOCK_WRITE, &eOut), 1) << Dump();
    const long long llLock =
        static_cast<long long>(m_session.pclConnection()->nGetLockSessionId());
    if (c.bByNumber) {
      ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(3, NA_LOCK_WRITE, &eOut), 1) << Dump();
    } else {
      eOut = NA_LOCK_NONE;
      ASSERT_EQ(m_pclAccess->bHLit(3, NA_LOCK_WRITE, &eOut), 1) << Dump();
      EXPECT_EQ(eOut, NA_LOCK_WRITE);
    }
    EXPECT_EQ(llRecordHolder(3), llLock);
    ASSERT_EQ(m_pclAccess->bHDebloqueFichier(), 1) << Dump();
    EXPECT_EQ(llRecordHolder(3), llLock);
    EXPECT_EQ(llSlotsHeld(), 1);
    EXPECT_EQ(llSlotHolder(0), 0);
    // Another connection's write of the record is held back by its guard.
    const std::string& strDb = ServerSession::Server().database;
    const CNALockNames names(std::wstring(strDb.begin(), strDb.end()).c_str(), m_wtable.c_str());
    const unsigned char aby[5] = {1, 3, 0, 0, 0};
    std::string strGuard;
    names.AppendWriteGuard(&strGuard, aby, sizeof aby);
    ASSERT_EQ(m_other.Run("UPDATE " + m_table + " SET n=99 WHERE id=3 AND " + strGuard), 0u)
        << m_other.Error();
    long long llN = -1;
    ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=3", &llN));
    EXPECT_EQ(llN, 9);
    // The holder writes it under its lock, and gives the lock back.
    m_pclError->Reset();
    ASSERT_TRUE(bSetN(10));
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(llRecordHolder(3), llLock);
    ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(3), 1) << Dump();
    EXPECT_EQ(llRecordHolder(3), 0);
    EXPECT_EQ(llSlotsHeld(), 0);
    ASSERT_TRUE(m_session.bRun("UPDATE " + m_table + " SET n=9 WHERE id=3"));
  }
  // Given back before the file lock, the record leaves the file lock whole,
  // and the file lock's release gives back every slot.
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHBloqueFichier(NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(3, NA_LOCK_WRITE, &eOut), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHDebloqueNumEnr(3), 1) << Dump();
  EXPECT_FALSE(bHeld(3));
  EXPECT_EQ(llSlotsHeld(), CNALockNames::kSlotCount - 1);
  ASSERT_EQ(m_pclAccess->bHDebloqueFichier(), 1) << Dump();
  EXPECT_EQ(llSlotsHeld(), 0);
  EXPECT_EQ(llSlotHolder(0), 0);
}

TEST_F(DataAccessLockTest, AWriteUnderAFileLockOfARecordWhoseLockWasLostFailsOnceBeforeItIsSent) {
  // Record 1 locked, its lock session ended by the server, then the file
  // lock taken again on a new one: the write of record 1 is told the
  // record lock's loss once, and nothing is written then; the next write
  // is made and reported so, inside a transaction too.
  struct Case {
    const char* what;
    bool bDelete;
    eNA_LOCKTYPE eLock;
    bool bTransaction;
  };
  const Case cases[] = {
      {"a delete", true, NA_LOCK_NONE, false},
      {"a modify giving its lock back", false, NA_LOCK_NONE, false},
      {"a modify keeping its locks", false, NA_LOCK_DEFAULT, false},
      {"a delete in a transaction", true, NA_LOCK_NONE, true},
  };
  CMySQLConnection* pclConnection = m_session.pclConnection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_session.bRun("REPLACE INTO " + m_table + " VALUES (1,NULL,3)"));
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHBloqueNumEnr(1, NA_LOCK_WRITE, &eOut), 1) << Dump();
    ASSERT_NE(llKillLockSession([&] { return !bHeld(1); }), 0);
    // The first lock statement may be the one that meets the loss.
    m_pclError->Reset();
    if (m_pclAccess->bHBloqueFichier(NA_LOCK_WRITE, &eOut) != 1) {
      const unsigned int nLost = m_pclError->dwGetDataBaseErrorCode();
      EXPECT_TRUE(nLost == 2006u || nLost == 2013u) << Dump();
      m_pclError->Reset();
      ASSERT_EQ(m_pclAccess->bHBloqueFichier(NA_LOCK_WRITE, &eOut), 1) << Dump();
    }
    if (c.bTransaction) {
      ASSERT_EQ(pclConnection->bTransactionBegin(m_pclError, L"t"), 1) << Dump();
    }
    auto Write = [&](long long llN) {
      m_pclError->Reset();
      eNA_LOCKTYPE eRead = NA_LOCK_DEFAULT;
      if (m_pclAccess->bHLit(1, kNoLock, &eRead) != 1) return -1;
      if (c.bDelete) return m_pclAccess->bHSupprime(0, c.eLock);
      if (!bSetN(llN)) return -1;
      return m_pclAccess->bHModifie(0, 0, c.eLock);
    };
    EXPECT_EQ(Write(30), 0);
    const unsigned int nLost = m_pclError->dwGetDataBaseErrorCode();
    EXPECT_TRUE(nLost == 2006u || nLost == 2013u) << Dump();
    long long llN = -1;
    ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=1", &llN));
    EXPECT_EQ(llN, 3);
    EXPECT_EQ(Write(31), 1) << Dump();
    if (c.bTransaction) {
      ASSERT_EQ(pclConnection->bTransactionCommit(m_pclError, nullptr), 1) << Dump();
    }
    long long llRows = -1;
    ASSERT_TRUE(m_other.Number("SELECT COUNT(*) FROM " + m_table + " WHERE id=1", &llRows));
    EXPECT_EQ(llRows, c.bDelete ? 0 : 1);
    if (!c.bDelete) {
      ASSERT_TRUE(m_other.Number("SELECT n FROM " + m_table + " WHERE id=1", &llN));
      EXPECT_EQ(llN, 31);
    }
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHDebloqueFichier(), 1) << Dump();
    EXPECT_EQ(llSlotsHeld(), 0);
    EXPECT_EQ(llSlotHolder(0), 0);
  }
}

// A table whose record identifier is longer than a short string holds
// in place (a text key of 30 characters).
class DataAccessLongKeyLockTest : public DataAccessBrowseTest {
 protected:
  void SetUp() override {
    DataAccessBrowseTest::SetUp();
    if (HasFatalFailure()) return;
    CreateTable(m_table, "code VARCHAR(30) CHARACTER SET utf8mb4 NOT NULL PRIMARY KEY, n INT");
    ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES ('" + std::string(30, 'a') +
                               "',1),('" + std::string(30, 'b') + "',2)"));
    m_session.pclConnection()->SetCacheSize(-2);
    OpenOn(m_wtable, {Decl(L"code", NA_IT_UNICODE, 62, kPrimary, false), Decl(L"n", NA_IT_I4, 4)});
    std::string strError;
    ASSERT_TRUE(m_other.Open(ServerSession::Server(), &strError)) << strError;
  }

  // Sets column n of the record and modifies it under its lock.
  bool bModifyLocked(long long llValue) {
    CAny clValue;
    clValue.SetI8(llValue);
    CNARecord* pclRecord = m_pclAccess->pclGetRecordNoRef();
    if (!pclRecord->pclGetNAZBRecord()->SetItemValue(
            pclRecord->pclGetColumnNoRef(L"n")->piGetItemNoRef(), &clValue))
      return false;
    return m_pclAccess->bHModifie(0, 0, NA_LOCK_WRITE) == 1;
  }

  SecondSession m_other;
};

TEST_F(DataAccessLongKeyLockTest, AModifyUnderItsRecordsLockTakesNoHeapCallOnceUnderWay) {
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"code", NA_PARSE_FIRST, 1, NA_LOCK_WRITE, &eOut, 0), 1)
      << Dump();
  // The first modifies make the texts and buffers the next ones keep.
  ASSERT_TRUE(bModifyLocked(10)) << Dump();
  ASSERT_TRUE(bModifyLocked(11)) << Dump();
  int nCalls = -1;
  {
    HeapCallCount clCount;
    const bool bOk = bModifyLocked(12);
    nCalls = clCount.nCalls();
    ASSERT_TRUE(bOk) << Dump();
  }
  EXPECT_EQ(nCalls, 0);
  long long ll = -1;
  ASSERT_TRUE(m_other.Number(
      "SELECT n FROM " + m_table + " WHERE code='" + std::string(30, 'a') + "'", &ll));
  EXPECT_EQ(ll, 12);
}

}  // namespace
}  // namespace kqtest
