// Record and file locks of a data access, on MariaDB named locks (the names
// and the connection's lock table: tables/na_record_locks.h).
//
// A record lock (bHBloqueNumEnr, a read or search with lock 2 or 3):
//   1. the connection's lock table answers first: another context's lock of
//      the record, or its file lock, is user error 71 at once;
//   2. the connection's first record lock on the table takes a free slot
//      from 1 to 127 (one statement tries them in turn without waiting);
//      none free, it waits for one;
//   3. GET_LOCK of the record's name, waiting up to the session's
//      innodb_lock_wait_timeout: a time-out is user error 71, a deadlock the
//      server's 1213, both of error kind 2 (when step 2 takes a slot, the
//      same statement asks for the name once the slot is held);
//   4. the row is read again FOR UPDATE: that waits for a transaction that
//      writes it, holds the row inside a transaction until its end, and
//      gives the program the row as it stands. A row deleted meanwhile gives
//      the lock back and fails the lock (user error 93).
// Any failure after step 2 gives back what the lock took. Lock types 2 and
// 3 are alike; reads without lock never wait. A browse or search read with
// lock 2 or 3 makes its move as a read without lock, then locks the row it
// reached; when that lock fails, or finds the row gone, the read goes back:
// the browses it moved to where they stood, the record to what the program
// held, its unsaved changes with it, so that a write made next writes that.
//
// A file lock (bHBloqueFichier) takes every slot, 0 to 127, within the
// time-out, or none: what it took is given back when one slot stays held.
// A record locked under the context's own file lock is locked as any other
// (its name taken without waiting: the file lock keeps this driver's other
// connections out; the record slot is one the file lock holds already), so
// that its lock outlives the file lock's release.
//
// Releases (bHDebloqueNumEnr, bHLibere, bHDebloqueFichier) are at once; the
// record slot goes once the connection holds neither a record lock of the
// table nor its file lock (the file lock, which leaves the record slot to
// the record locks, must not lose it with them). Locks taken inside a
// transaction end with its outermost level (CancelRecordLock); the others
// at their release, bHFerme, the end of the context, or the connection's.
//
// A wait holds the driver lock: the process's other server threads wait
// with it (at most the session's lock wait time-out).
//
// Every named-lock statement runs on the connection's lock session
// (CNAConnectionDescription::pclGetLockSession), never on the session that
// reads and writes: the server makes every statement of a session slower
// by the number of named locks it holds. The read FOR UPDATE stays on the
// connection's session (it is the transaction's), as do the writes, whose
// guard compares with the lock session's id. Statements that only give
// names back go to the lock session when it is open: a closed one holds
// nothing. A deadlock between named locks of lock sessions is the server's
// 1213; a cycle through a row lock and a named lock is not seen by the
// server any more and ends at the lock wait time-out (user error 71).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/driver_lock.h"
#include "driver/na_error.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "sqlbuilder/command.h"
#include "statements/driver_sql.h"
#include "statements/record_buffer.h"
#include "statements/statement_sql.h"
#include "tables/na_data_access.h"

namespace {

// Debug lines of the lock errors (file CNADataAccess::kErrorFile).
constexpr int kSiteLockNotOpened = 130;
constexpr int kSiteLockNoKey = 131;
constexpr int kSiteLockedByContext = 132;
constexpr int kSiteLockTimeOut = 133;
constexpr int kSiteLockRowGone = 134;
constexpr int kSiteLockLost = 135;
constexpr int kSiteLockKeyCut = 136;
constexpr int kSiteFileLockedByContext = 137;
constexpr int kSiteFileTimeOut = 138;
constexpr int kSiteSlotTimeOut = 139;
constexpr int kSiteLockNoRow = 140;

bool bLocking(eNA_LOCKTYPE e) { return e == NA_LOCK_WRITE || e == NA_LOCK_READWRITE; }

// Whether slot k is the table's record slot that the connection holds
// already (nSlot, from 1 to 127; 0: none, and slot 0 is never a record
// slot). A file lock takes, and gives back, every other slot.
bool bSlotHeld(int k, int nSlot) { return nSlot != 0 && k == nSlot; }

// Whether the record slot of the table is still needed: a record lock held
// on the server, or the file lock, which holds every slot but that one.
bool bSlotStays(const CNARecordLocks::stTable& st) { return st.bHoldsFile() || st.bHoldsRecords(); }

// The shape (CNALockText) of a record lock taken under the context's own
// file lock: its name alone, without waiting. Slot hints use 1 to 127, the
// plain name with a wait 0.
constexpr long long kShapeUnderFile = CNALockNames::kSlotCount;

// Names given back on the connection's lock session (the lock table's).
constexpr auto ReleaseOnLockSession = &CNARecordLocks::s_bReleaseOnLockSession;

const CNAZBRecord* pclBufferOf(const CNAZBRecordBase* pclRow) {
  return static_cast<const CNAZBRecord*>(pclRow);
}

// "DO RELEASE_LOCK(a),RELEASE_LOCK(b),..." of the names written by
// appendName for each of the n entries; nothing for n == 0.
template <class AppendName>
std::wstring ReleaseStatement(int n, AppendName appendName) {
  std::wstring str;
  for (int i = 0; i < n; ++i) {
    str.append(i == 0 ? L"DO RELEASE_LOCK(" : L",RELEASE_LOCK(");
    appendName(&str, i);
    str.push_back(L')');
  }
  return str;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

int CNADataAccess::_nRaiseLock(int nSite, unsigned int nCode) {
  return CNAError::g_nRaise(m_pclError, nCode == kNAErrLocked ? kLockErrorType : eNA_ERRORTYPE(0),
                            kErrorFile, nSite, m_pclConnection, m_csLogicalName.pszGet(), nullptr,
                            nCode);
}

int CNADataAccess::_nRaiseLockLost(unsigned int nNative, bool bFile) {
  if (m_pclError == nullptr) return 0;
  m_pclError->_SetDataBaseError(
      eNA_ERRORTYPE(0), m_pclConnection, kNAErrDataBase, nNative,
      bFile
          ? L"The connection to the server was lost while the table was locked: its lock is gone."
          : L"The connection to the server was lost while the record was locked: its lock is gone.",
      m_csLogicalName.pszGet(), nullptr);
  m_pclError->AddDebugInfo(kErrorFile, kSiteLockLost);
  m_pclError->SetLinkLost();
  return 0;
}

// The lock statements name their one column (AS kq): unnamed, the server
// names it by the expression's text, hundreds of characters sent back and
// read with every answer.
int CNADataAccess::_bLockQuery(const std::wstring& strQuery, long long* pllValue, int* pbNull) {
  *pllValue = 0;
  *pbNull = 1;
  if (m_pclConnection == nullptr) return _nRaiseLock(kSiteLockNotOpened, kNAErrNotOffered);
  CNAConnectionDescription* pclLock = m_pclConnection->pclGetLockSession(m_pclError);
  if (pclLock == nullptr) return 0;
  // Read as text: the value's language type follows the result's column,
  // which the server types as it likes (BIGINT, DECIMAL, text).
  CXYString<wchar_t> strValue;
  if (!pclLock->bGetRequestedValueString(m_pclError, &strValue, 0, strQuery.c_str())) return 0;
  const wchar_t* psz = strValue.pszGet();
  if (psz == nullptr || *psz == 0) return 1;
  wchar_t* pEnd = nullptr;
  const long long ll = std::wcstoll(psz, &pEnd, 10);
  if (pEnd == psz) return 1;
  *pllValue = ll;
  *pbNull = 0;
  return 1;
}

int CNADataAccess::_bLockQuery(const std::string& strQuery, long long* pllValue, int* pbNull) {
  *pllValue = 0;
  *pbNull = 1;
  // A connection whose texts are wide takes the wide road.
  if (m_pclConnection == nullptr || m_pclConnection->nGetConnectionCodePage() == kCodePageWide)
    return _bLockQuery(std::wstring(strQuery.begin(), strQuery.end()), pllValue, pbNull);
  // As the wide road: the driver lock held around the statement's use.
  CNADriverLockFrame clFrame;
  if (m_pclConnection->pclGetLockSession(m_pclError) == nullptr) return 0;
  CNAStatementSQL* pclSQL = _pclLockStatement();
  if (pclSQL == nullptr) return 0;
  int bRow = 0;
  const int bResult = pclSQL->bReadFirstRow(strQuery.c_str(), &bRow, [&] {
    // The cell's text, read as the wide road reads it: a sign, digits, and
    // nothing else counted (the server may type the value as it likes:
    // BIGINT, DECIMAL, text); no digit, or NULL, is no value.
    const unsigned char* pCell = nullptr;
    unsigned int nLength = 0;
    if (!pclSQL->bGetRawCell(0, &pCell, &nLength) || pCell == nullptr) return 1;
    unsigned int i = 0;
    while (i < nLength && (pCell[i] == ' ' || pCell[i] == '\t')) ++i;
    const bool bMinus = i < nLength && pCell[i] == '-';
    if (i < nLength && (pCell[i] == '-' || pCell[i] == '+')) ++i;
    long long ll = 0;
    bool bDigit = false;
    for (; i < nLength && pCell[i] >= '0' && pCell[i] <= '9'; ++i) {
      bDigit = true;
      if (ll < (1LL << 58)) ll = ll * 10 + (pCell[i] - '0');
    }
    if (bDigit) {
      *pllValue = bMinus ? -ll : ll;
      *pbNull = 0;
    }
    return 1;
  });
  return bResult;
}

int CNADataAccess::_bLockRun(const std::string& strText) {
  if (m_pclConnection == nullptr) return _nRaiseLock(kSiteLockNotOpened, kNAErrNotOffered);
  CNADriverLockFrame clFrame;
  CNAConnectionDescription* pclLock = m_pclConnection->pclGetLockSession(m_pclError);
  if (pclLock == nullptr) return 0;
  if (m_pclConnection->nGetConnectionCodePage() == kCodePageWide)
    return pclLock->bExecuteQueryNoResult(m_pclError,
                                          std::wstring(strText.begin(), strText.end()).c_str());
  CNAStatementSQL* pclSQL = _pclLockStatement();
  if (pclSQL == nullptr) return 0;
  const int bResult = pclSQL->bExecuteDirect(strText.c_str(), 0);
  pclSQL->bReset();
  return bResult;
}

CNAStatementSQL* CNADataAccess::_pclLockStatement() {
  if (m_pclLockSQL != nullptr) return m_pclLockSQL;
  // A statement of the lock session, which stays the connection's one
  // object while the connection lasts (closed and opened again, never
  // replaced).
  CNAConnectionDescription* pclLock = m_pclConnection->pclGetLockSession(m_pclError);
  if (pclLock == nullptr) return nullptr;
  CNADriverSQL* pclDriverSQL = CNADriverSQL::s_pclGetFromDriver();
  m_pclLockSQL = pclDriverSQL != nullptr
                     ? pclDriverSQL->pclAllocStatementSQL(pclLock, m_pclError)
                     : nullptr;
  if (m_pclLockSQL == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  m_pclLockSQL->AddRef();
  return m_pclLockSQL;
}

void CNADataAccess::_DropLockStatement() {
  CNAStatementSQL* pclSQL = m_pclLockSQL;
  m_pclLockSQL = nullptr;
  if (pclSQL == nullptr) return;
  CNADriverLockFrame clFrame;
  pclSQL->nRelease();
}

int CNADataAccess::_bReadyLockNames() {
  if (m_clLockNames.bIsSet()) return 1;
  if (m_pclConnection == nullptr) return _nRaiseLock(kSiteLockNotOpened, kNAErrNotOffered);
  CTString csSchema;
  CTString csTable;
  if (!m_pclConnection->bSplitTableName(m_pclError, _pszGetRawTableName(), &csSchema, &csTable))
    return 0;
  if (csSchema.nTaille() == 0) {
    // The session's schema: a name given without one reaches that table,
    // and other connections may name it with its schema.
    CXYString<wchar_t> strSchema;
    if (!m_pclConnection->bGetRequestedValueString(m_pclError, &strSchema, 0, L"SELECT DATABASE()"))
      return 0;
    csSchema = strSchema.pszGet() != nullptr ? strSchema.pszGet() : L"";
  }
  try {
    m_clLockNames = CNALockNames(csSchema.pszGet(), csTable.pszGet());
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return 1;
}

int CNADataAccess::_bLockIdentifier(const CNAZBRecordBase* pclRow, std::string* pId) {
  const std::string* pMade = _pLockIdentifier(pclRow, pId);
  if (pMade == nullptr) return 0;
  if (pMade == pId) return 1;
  try {
    *pId = *pMade;
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return 1;
}

const std::string* CNADataAccess::_pLockIdentifier(const CNAZBRecordBase* pclRow,
                                                   std::string* pBuffer) {
  // A row told apart by every column names no row for sure: two equal rows
  // would share one lock, and a lock would follow a change of any column.
  if (m_clRecordIdLayout.bIsWholeRow() || m_clRecordIdLayout.nGetItemCount() <= 0)
    return _nRaiseLock(kSiteLockNoKey, kNAErrNoLockKey), nullptr;
  if (pclRow == nullptr) return _nRaiseLock(kSiteLockNoRow, kNAErrNoCurrentRecord), nullptr;
  // The row of the write being made: its identifier is made already.
  if (pclRow == m_pclWriteIdRow && m_pstrWriteId != nullptr && !m_pstrWriteId->empty())
    return m_pstrWriteId;
  try {
    if (!_bRowIdentifier(pclBufferOf(pclRow), pBuffer))
      return _nRaiseLock(kSiteLockNoRow, kNAErrNoCurrentRecord), nullptr;
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  return pBuffer;
}

// ---------------------------------------------------------------------------
// For the writes

int CNADataAccess::bGetLockHolder(const CNAZBRecordBase* pclRow, eLockHolder* peHolder,
                                  bool bNoticeEnd) {
  *peHolder = eLockHolder::kNone;
  m_nGuardHolder = 0;
  if (!m_bOpened) return _nRaiseLock(kSiteLockNotOpened, kNAErrTableNotOpen);
  CNARecordLocks* pclLocks = static_cast<CNARecordLocks*>(
      m_pclConnection != nullptr ? m_pclConnection->pclGetLocks() : nullptr);
  if (pclLocks == nullptr) return 1;
  if (!_bReadyLockNames()) return 0;
  CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, false);
  if (pTable == nullptr) return 1;
  // Only the lock session can hold a name of the table for the connection,
  // and only while the connection holds one of its locks.
  if (!pTable->records.empty() || pTable->pFileOwner != nullptr)
    m_nGuardHolder = m_pclConnection->nGetLockSessionId();
  if (pTable->pFileOwner == this) {
    if (bNoticeEnd && pTable->nFileLost == 0 && m_pclConnection->bLockSessionEnded())
      return bGetLockHolder(pclRow, peHolder, false);
    // Its file lock lost with the session: the write fails with the loss
    // (nReportLockLost), once.
    *peHolder = pTable->nFileLost != 0 ? eLockHolder::kLost : eLockHolder::kThisContext;
    if (*peHolder == eLockHolder::kLost || pclRow == nullptr || pTable->records.empty())
      return 1;
    // A lock of the record this context held before and lost: the file
    // lock taken since covers the write, but the loss is told first, once,
    // before anything is sent (told afterwards, a write the server made
    // would be reported as failed).
    const std::string* pId = _pLockIdentifier(pclRow, &m_strLockIdRoom);
    if (pId == nullptr) return 0;
    const auto found = pTable->records.find(*pId);
    if (found != pTable->records.end() && found->second.pOwner == this &&
        found->second.nLost != 0)
      *peHolder = eLockHolder::kLost;
    return 1;
  }
  if (pTable->bHoldsFile()) {
    *peHolder = eLockHolder::kOtherContext;
    return 1;
  }
  if (pclRow == nullptr || pTable->records.empty()) return 1;
  // The identifier of the write being made is taken where it stands; any
  // other is made in the room kept for it.
  const std::string* pId = _pLockIdentifier(pclRow, &m_strLockIdRoom);
  if (pId == nullptr) return 0;
  auto found = pTable->records.find(*pId);
  if (found == pTable->records.end()) return 1;
  const CNARecordLocks::stRecord& st = found->second;
  if (st.pOwner != this) {
    *peHolder = eLockHolder::kOtherContext;
  } else if (st.nLost != 0) {
    *peHolder = eLockHolder::kLost;
  } else {
    if (bNoticeEnd && m_pclConnection->bLockSessionEnded())
      return bGetLockHolder(pclRow, peHolder, false);
    *peHolder = eLockHolder::kThisContext;
  }
  return 1;
}

int CNADataAccess::bAppendWriteGuard(const CNAZBRecordBase* pclRow, std::string* pOut) {
  if (!_bReadyLockNames()) return 0;
  const unsigned long long nHolder = nWriteGuardHolder();
  if (pclRow == nullptr) {
    m_clLockNames.AppendWriteGuard(pOut, nullptr, 0, nHolder);
    return 1;
  }
  // The identifier of the write being made is read where it stands, not
  // copied: every unlocked write carries this guard.
  const std::string* pId = _pLockIdentifier(pclRow, &m_strLockIdRoom);
  if (pId == nullptr) return 0;
  m_clLockNames.AppendWriteGuard(pOut, reinterpret_cast<const unsigned char*>(pId->data()),
                                 pId->size(), nHolder);
  return 1;
}

int CNADataAccess::nReportLockLost(const CNAZBRecordBase* pclRow) {
  CNARecordLocks* pclLocks = m_pclConnection != nullptr
                                 ? static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks())
                                 : nullptr;
  std::string strId;
  unsigned int nLost = 0;
  if (pclLocks != nullptr && _bReadyLockNames()) {
    CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, false);
    if (pTable != nullptr && pTable->pFileOwner == this && pTable->nFileLost != 0)
      return _nReportFileLockLost(pTable);
  }
  if (pclLocks != nullptr && _bReadyLockNames() && _bLockIdentifier(pclRow, &strId)) {
    CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, false);
    auto found = pTable != nullptr ? pTable->records.find(strId)
                                   : decltype(pTable->records)::iterator();
    if (pTable != nullptr && found != pTable->records.end() && found->second.pOwner == this) {
      nLost = found->second.nLost;
      pTable->records.erase(found);
    }
  }
  return nLost != 0 ? _nRaiseLockLost(nLost, false) : 0;
}

int CNADataAccess::_nReportFileLockLost(CNARecordLocks::stTable* pTable) {
  const unsigned int nLost = pTable->nFileLost;
  pTable->pFileOwner = nullptr;
  pTable->nFileLost = 0;
  pTable->bFileInTransaction = 0;
  return _nRaiseLockLost(nLost, true);
}

// The connection's lock entry of this table, made when missing and named;
// null with the error when memory runs out.
CNARecordLocks::stTable* CNADataAccess::_pTakeLockTable() {
  CNARecordLocks* pclLocks = CNARecordLocks::s_pclOf(m_pclConnection);
  CNARecordLocks::stTable* pTable =
      pclLocks != nullptr ? _pFindLockTable(pclLocks, true) : nullptr;
  if (pTable == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  if (!pTable->names.bIsSet()) pTable->names = m_clLockNames;
  return pTable;
}

CNARecordLocks::stTable* CNADataAccess::_pFindLockTable(CNARecordLocks* pclLocks, bool bMake) {
  if (pclLocks == nullptr) return nullptr;
  // Every write of a locked record, and every lock and unlock, asks for the
  // entry: the kept pointer saves the ordered table's string comparisons.
  if (pclLocks == m_pclKeptLocks && m_pKeptLockTable != nullptr &&
      pclLocks->nGetGeneration() == m_nKeptLocksGeneration)
    return m_pKeptLockTable;
  CNARecordLocks::stTable* pTable = pclLocks->pGetTable(m_clLockNames.strGetKey(), bMake);
  // The names are made once: an entry found before them is not kept.
  if (pTable != nullptr && m_clLockNames.bIsSet()) {
    m_pclKeptLocks = pclLocks;
    m_nKeptLocksGeneration = pclLocks->nGetGeneration();
    m_pKeptLockTable = pTable;
  }
  return pTable;
}

int CNADataAccess::bLockAfterWrite(eNA_LOCKTYPE eLock) {
  if (eLock == NA_LOCK_NONE) return bHLibere();
  if (!bLocking(eLock)) return 1;
  eNA_LOCKTYPE eOut = NA_LOCK_NONE;
  return _bLockCurrentRecord(eLock, &eOut);
}

int CNADataAccess::bWaitForWriteLock(const CNAZBRecordBase* pclRow) {
  if (!_bReadyLockNames()) return 0;
  CNARecordLocks::stTable* pTable = _pTakeLockTable();
  if (pTable == nullptr) return 0;
  if (pclRow == nullptr) {
    // An add waits for slot 0: another connection's file lock holds it.
    std::wstring strQuery(L"SELECT GET_LOCK(");
    m_clLockNames.AppendSlotName(&strQuery, 0);
    strQuery.append(L",@@SESSION.innodb_lock_wait_timeout) AS kq");
    long long llGranted = 0;
    int bNull = 0;
    if (!_bLockQuery(strQuery, &llGranted, &bNull)) return 0;
    if (bNull || llGranted != 1) return _nRaiseLock(kSiteLockTimeOut, kNAErrLocked);
    return 1;
  }
  std::string strId;
  if (!_bLockIdentifier(pclRow, &strId)) return 0;
  if (pTable->records.count(strId) != 0 || pTable->bHoldsFile())
    return _nRaiseLock(kSiteLockedByContext, kNAErrLocked);
  // The record's name, and a slot of the table, which another
  // connection's file lock holds.
  return _bTakeRecordName(strId, 0);
}

int CNADataAccess::bEndWriteWait(const CNAZBRecordBase* pclRow) {
  if (!m_clLockNames.bIsSet()) return 1;
  if (pclRow == nullptr) {
    std::wstring strRelease;
    m_clLockNames.AppendRelease(&strRelease, nullptr, 0);
    return ReleaseOnLockSession(m_pclConnection, m_pclError, strRelease.c_str());
  }
  std::string strId;
  if (!_bLockIdentifier(pclRow, &strId)) return 0;
  _GiveRecordNameBack(strId, true);
  return 1;
}

// ---------------------------------------------------------------------------
// Record locks

int CNADataAccess::_bReadForUpdate() {
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  if (pclCurrent == nullptr) return _nRaiseLock(kSiteLockNoRow, kNAErrNoCurrentRecord);
  CInterfRef<CNACommand> refCondition(_pclNewCommand());
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  if (refCondition.pGet() == nullptr || refCommand.pGet() == nullptr) return 0;
  if (!_bWriteRowIdCondition(pclBufferOf(pclCurrent->pclGetNAZBRecord()), refCondition.pGet()))
    return 0;
  // A statement of its own: the browse that read the row stays where it is.
  CInterfRef<CNAStatement> refStatement(_pclAllocStatement());
  CNAStatement* pclStatement = refStatement.pGet();
  if (pclStatement == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclStatement->EnableCache(0);
  int bResult =
      pclStatement->bBuildQuerySELECT(refCommand.pGet(), 0, L"", 1, refCondition.pGet()) &&
      refCommand.pGet()->bComplete(L" FOR UPDATE");
  if (bResult) {
    refCommand.pGet()->SetRowLimit(1);
    bResult = pclStatement->bExecute(0, 1) && pclStatement->bFetch(NA_PARSE_FIRST, 1, 1, nullptr);
  }
  const int bGone = bResult && pclStatement->HEndehors();
  pclStatement->Close();
  pclStatement->DetachDataAccess();
  if (!bResult) return 0;
  if (bGone) {
    // Deleted since it was read: the record stays as it was, marked so.
    m_pclRecord->bCopyOriginalRecordToCurrentRecord();
    m_pclRecord->SetDeleted();
    return _nRaiseLock(kSiteLockRowGone, kNAErrLockedRowGone);
  }
  // The browse that read the row keeps it as it now stands.
  if (m_pclCurrentStatement != nullptr) m_pclCurrentStatement->bRecacheCurrentRow();
  return 1;
}

int CNADataAccess::_bTakeRecordName(const std::string& strId, long long llRecNum) {
  CNARecordLocks* pclLocks = static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks());
  CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, true);
  if (pTable == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  // Memory running out before the name is granted.
  auto NoMemory = [&] {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  };
  // What a failure gives back: the name when it was granted, and the slot
  // when no other record holds it.
  auto GiveBack = [&](bool bName) { _GiveRecordNameBack(strId, bName); };
  // Every part of the lock statements is ASCII (the names are written in
  // hexadecimal): they go as bytes. The last statement of the same shape
  // is kept: only the identifier's digits are written again.
  const unsigned char* pbyId = reinterpret_cast<const unsigned char*>(strId.data());
  const size_t nId = strId.size();
  long long llGranted = 0;
  int bNull = 0;
  if (pTable->bHoldsFile()) {
    // Under the context's own file lock (the callers refuse another's): no
    // other connection of this driver holds a slot of the table, so none
    // holds the record's name or waits for it, and the name is had without
    // waiting. The record slot is one the file lock holds already: it
    // passes to the record locks and stays held when the file lock goes.
    const std::string* pQuery = nullptr;
    try {
      pQuery = &m_clLockText.Get(kShapeUnderFile, pbyId, nId, [&](std::string* pOut) {
        pOut->append("SELECT GET_LOCK(");
        const size_t nAt = m_clLockNames.nAppendRecordName(pOut, pbyId, nId);
        pOut->append(",0) AS kq");
        return nAt;
      });
    } catch (const std::bad_alloc&) {
      return NoMemory();
    }
    if (!_bLockQuery(*pQuery, &llGranted, &bNull)) return 0;
    if (bNull || llGranted != 1) return _nRaiseLock(kSiteLockTimeOut, kNAErrLocked);
    if (pTable->nSlot == 0)
      pTable->nSlot = m_nSlotHint >= 1 && m_nSlotHint < CNALockNames::kSlotCount ? m_nSlotHint : 1;
  } else if (pTable->nSlot == 0) {
    // The connection's first record lock on the table: the slot and the
    // record's name in one statement, in that order (the name is asked for
    // only once a slot is held). The answer is s*4 plus the name's answer
    // (1 granted, 0 timed out, 2 NULL) for slot s; no slot gives 0.
    long long llValue = 0;
    bNull = 1;
    const int nHint = m_nSlotHint;
    if (nHint >= 1 && nHint < CNALockNames::kSlotCount) {
      // The slot this data access held last first, alone: no other
      // connection has taken it since, most often, and the statement is a
      // few hundred characters rather than some 14,000. Taken by another,
      // the statement below tries every slot.
      const std::string* pQuery = nullptr;
      try {
        pQuery = &m_clLockText.Get(nHint, pbyId, nId, [&](std::string* pOut) {
          pOut->append("SELECT IF(GET_LOCK(");
          m_clLockNames.AppendSlotName(pOut, nHint);
          pOut->append(",0)=1,").append(std::to_string(nHint * 4)).append("+COALESCE(GET_LOCK(");
          const size_t nAt = m_clLockNames.nAppendRecordName(pOut, pbyId, nId);
          pOut->append(",@@SESSION.innodb_lock_wait_timeout),2),0) AS kq");
          return nAt;
        });
      } catch (const std::bad_alloc&) {
        return NoMemory();
      }
      if (!_bLockQuery(*pQuery, &llValue, &bNull)) {
        // The name's wait failed (a deadlock, the session lost) perhaps
        // after the slot was taken: it goes back. The failure that brought
        // it here stays the one reported.
        const std::wstring strRelease = ReleaseStatement(
            1, [&](std::wstring* pOut, int) { m_clLockNames.AppendSlotName(pOut, nHint); });
        ReleaseOnLockSession(m_pclConnection, nullptr, strRelease.c_str());
        return 0;
      }
      if (!bNull && llValue / 4 != nHint) bNull = 1;
    }
    if (bNull) {
      if (m_strSlotQuery.empty()) {
        try {
          // Some 14,000 characters, the same for every lock of the table:
          // made once (the names never change for a data access).
          std::string strQuery("CASE");
          for (int k = 1; k < CNALockNames::kSlotCount; ++k) {
            strQuery.append(" WHEN GET_LOCK(");
            m_clLockNames.AppendSlotName(&strQuery, k);
            strQuery.append(",0)=1 THEN ").append(std::to_string(k));
          }
          // Every slot taken: wait for one, chosen by the session so that
          // waiting connections spread over the slots.
          std::string strSlot;
          m_clLockNames.AppendSlotName(&strSlot, 1);
          // Slot 1's name without its number ("...,':1')" loses "1')"),
          // then the session's slot number.
          strSlot.resize(strSlot.size() - 3);
          strSlot.append("',1+CONNECTION_ID()%127)");
          strQuery.append(" ELSE IF(GET_LOCK(").append(strSlot);
          strQuery.append(",@@SESSION.innodb_lock_wait_timeout)=1,1+CONNECTION_ID()%127,0) END");
          std::wstring strRelease = ReleaseStatement(
              CNALockNames::kSlotCount - 1,
              [this](std::wstring* pStr, int i) { m_clLockNames.AppendSlotName(pStr, i + 1); });
          m_strSlotQuery.swap(strQuery);
          m_strSlotsRelease.swap(strRelease);
        } catch (const std::bad_alloc&) {
          m_strSlotQuery.clear();
          m_strSlotsRelease.clear();
          return NoMemory();
        }
      }
      // The slot s is taken once: the derived table is made once, before
      // the outer expression is evaluated.
      std::string strQuery;
      try {
        std::string strName;
        m_clLockNames.AppendRecordName(&strName, pbyId, nId);
        strQuery.reserve(m_strSlotQuery.size() + strName.size() + 160);
        strQuery.append("SELECT IF(kq_s>0,kq_s*4+COALESCE(GET_LOCK(")
            .append(strName)
            .append(",@@SESSION.innodb_lock_wait_timeout),2),0) AS kq FROM (SELECT ")
            .append(m_strSlotQuery)
            .append(" AS kq_s LIMIT 1) AS kq_slot");
      } catch (const std::bad_alloc&) {
        return NoMemory();
      }
      if (!_bLockQuery(strQuery, &llValue, &bNull)) {
        // As above, whichever slot it was goes back.
        ReleaseOnLockSession(m_pclConnection, nullptr, m_strSlotsRelease.c_str());
        return 0;
      }
    }
    const long long llSlot = bNull ? 0 : llValue / 4;
    if (llSlot < 1 || llSlot >= CNALockNames::kSlotCount) {
      if (!bNull && llValue != 0)
        ReleaseOnLockSession(m_pclConnection, nullptr, m_strSlotsRelease.c_str());
      return _nRaiseLock(kSiteSlotTimeOut, kNAErrLocked);
    }
    pTable->nSlot = static_cast<int>(llSlot);
    m_nSlotHint = pTable->nSlot;
    llGranted = llValue % 4;
    bNull = llGranted == 2 ? 1 : 0;
  } else {
    const std::string* pQuery = nullptr;
    try {
      pQuery = &m_clLockText.Get(0, pbyId, nId, [&](std::string* pOut) {
        pOut->append("SELECT GET_LOCK(");
        const size_t nAt = m_clLockNames.nAppendRecordName(pOut, pbyId, nId);
        pOut->append(",@@SESSION.innodb_lock_wait_timeout) AS kq");
        return nAt;
      });
    } catch (const std::bad_alloc&) {
      pQuery = nullptr;
    }
    if (pQuery == nullptr) {
      GiveBack(false);
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    if (!_bLockQuery(*pQuery, &llGranted, &bNull)) {
      GiveBack(false);
      return 0;
    }
  }
  if (bNull || llGranted != 1) {
    GiveBack(false);
    return _nRaiseLock(kSiteLockTimeOut, kNAErrLocked);
  }
  try {
    CNARecordLocks::stRecord& st = pTable->records[strId];
    st.pOwner = this;
    st.bInTransaction = m_pclConnection->_bTransactionOpened() ? 1 : 0;
    st.nLost = 0;
    st.llRecNum = llRecNum;
  } catch (const std::bad_alloc&) {
    GiveBack(true);
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return 1;
}

void CNADataAccess::_GiveRecordNameBack(const std::string& strId, bool bName) {
  CNARecordLocks* pclLocks = static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks());
  if (pclLocks == nullptr) return;
  CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, false);
  std::wstring strRelease;
  if (bName) m_clLockNames.AppendRelease(&strRelease, &strId, 0);
  if (pTable != nullptr) {
    pTable->records.erase(strId);
    // The slot goes with the table's last record lock, unless the file
    // lock, which leaves it to them, is held.
    if (pTable->nSlot != 0 && !bSlotStays(*pTable)) {
      m_clLockNames.AppendRelease(&strRelease, nullptr, pTable->nSlot);
      pTable->nSlot = 0;
    }
  }
  // The failure that brought it here stays the one reported.
  if (!strRelease.empty()) ReleaseOnLockSession(m_pclConnection, nullptr, strRelease.c_str());
}

int CNADataAccess::_bLockTableAnswers(CNARecordLocks::stTable* pTable, const std::string& strId,
                                      const CNAZBRecordBase* pclRow, bool* pbHeld) {
  *pbHeld = false;
  if (pTable->pFileOwner == this) {
    // Relied on without a lock statement: a lock session ended meanwhile
    // is noticed here, the file lock's loss told once.
    if (pTable->nFileLost == 0) m_pclConnection->bLockSessionEnded();
    if (pTable->nFileLost != 0) return _nReportFileLockLost(pTable);
  }
  if (pTable->bHoldsFile() && pTable->pFileOwner != this)
    return _nRaiseLock(kSiteFileLockedByContext, kNAErrLocked);
  // Under its own file lock too, the record gets a lock of its own, which
  // outlives the file lock's release.
  auto found = pTable->records.find(strId);
  if (found == pTable->records.end()) return 1;
  if (found->second.pOwner != this) return _nRaiseLock(kSiteLockedByContext, kNAErrLocked);
  // Held already: no lock statement meets a lock session ended meanwhile.
  m_pclConnection->bLockSessionEnded();
  if (found->second.nLost != 0) return nReportLockLost(pclRow);
  *pbHeld = true;
  return 1;
}

int CNADataAccess::_bLockCurrentRecord(eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut) {
  if (peLockOut != nullptr) *peLockOut = NA_LOCK_NONE;
  if (!m_bOpened) return _nRaiseLock(kSiteLockNotOpened, kNAErrTableNotOpen);
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  // A key read cut names another row (or none): its lock, and the read of
  // the row under it, would be that row's. Nothing is sent.
  if (_bRowReadKeyCut(pclCurrent))
    return _nRaiseLock(kSiteLockKeyCut, kNAErrRecordToUpdateNotFound);
  std::string strId;
  if (!_bLockIdentifier(pclCurrent != nullptr ? pclCurrent->pclGetNAZBRecord() : nullptr, &strId))
    return 0;
  if (!_bReadyLockNames()) return 0;
  CNARecordLocks::stTable* pTable = _pTakeLockTable();
  if (pTable == nullptr) return 0;

  // The connection's own table answers first: the server would grant the
  // name again to this session.
  bool bHeld = false;
  if (!_bLockTableAnswers(pTable, strId, pclCurrent->pclGetNAZBRecord(), &bHeld)) return 0;
  if (bHeld) {
    // Locked already by this context: the row is read again, nothing more.
    if (!_bReadForUpdate()) return 0;
    if (peLockOut != nullptr) *peLockOut = eLock;
    return 1;
  }

  if (!_bTakeRecordName(strId, llGetRecNum())) return 0;
  if (!_bReadForUpdate()) {
    // A lock wait time-out on the row, a deleted row: the name goes back.
    _GiveRecordNameBack(strId, true);
    return 0;
  }
  if (peLockOut != nullptr) *peLockOut = eLock;
  return 1;
}

int CNADataAccess::_bUnlockRecord(const std::string& strId) {
  CNARecordLocks* pclLocks = m_pclConnection != nullptr
                                 ? static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks())
                                 : nullptr;
  if (pclLocks == nullptr || !_bReadyLockNames()) return pclLocks == nullptr ? 1 : 0;
  CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, false);
  if (pTable == nullptr) return 1;
  auto found = pTable->records.find(strId);
  if (found == pTable->records.end()) return 1;
  if (found->second.pOwner != this) return _nRaiseLock(kSiteLockedByContext, kNAErrLocked);
  return _bUnlockEntry(pTable, found);
}

int CNADataAccess::_bUnlockEntry(CNARecordLocks::stTable* pTable,
                                 CNARecordLocks::RecordMap::iterator found) {
  if (found->second.nLost != 0) {
    const unsigned int nLost = found->second.nLost;
    pTable->records.erase(found);
    return _nRaiseLockLost(nLost, false);
  }
  // The slot goes with the table's last record lock held on the server,
  // unless the file lock, which leaves it to them, is held.
  bool bSlotGoes = pTable->nSlot != 0 && !pTable->bHoldsFile();
  for (auto it = pTable->records.begin(); bSlotGoes && it != pTable->records.end(); ++it)
    if (it != found && it->second.nLost == 0) bSlotGoes = false;
  const int nSlot = bSlotGoes ? pTable->nSlot : 0;
  // ASCII (the names are written in hexadecimal): sent as bytes. Made
  // before anything is forgotten; the last release of the same shape is
  // kept, its identifier's digits written again.
  const unsigned char* pbyId = reinterpret_cast<const unsigned char*>(found->first.data());
  const size_t nId = found->first.size();
  const std::string* pRelease = nullptr;
  try {
    pRelease = &m_clReleaseText.Get(nSlot, pbyId, nId, [&](std::string* pOut) {
      pOut->append("DO RELEASE_LOCK(");
      const size_t nAt = m_clLockNames.nAppendRecordName(pOut, pbyId, nId);
      pOut->push_back(')');
      if (nSlot != 0) {
        pOut->append(",RELEASE_LOCK(");
        m_clLockNames.AppendSlotName(pOut, nSlot);
        pOut->push_back(')');
      }
      return nAt;
    });
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pTable->records.erase(found);
  if (bSlotGoes) pTable->nSlot = 0;
  // A session lost meanwhile fails here, once: the lock went with it.
  return _bLockRun(*pRelease);
}

int CNADataAccess::bHBloqueNumEnr(long long llRecNum, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut) {
  if (peLockOut != nullptr) *peLockOut = NA_LOCK_NONE;
  if (!m_bOpened) return _nRaiseNotOpened(kSiteLockNotOpened, nullptr);
  if (m_clRecordIdLayout.bIsWholeRow() || m_clRecordIdLayout.nGetItemCount() <= 0)
    return _nRaiseLock(kSiteLockNoKey, kNAErrNoLockKey);
  const eNA_LOCKTYPE eTaken = bLocking(eLock) ? eLock : NA_LOCK_WRITE;
  // A number that is the key's value names the row by itself: locked, then
  // read once, under the lock.
  if (_pclGetNumberKey() != nullptr && llRecNum >= 1 && llRecNum < kFirstMappedRecNum)
    return _bLockKeyRecNum(llRecNum, eTaken, peLockOut);
  // Any other number: the record is read (its identifier is the lock's
  // name), then locked and read again under the lock.
  if (!_bMove(llRecNum, 1)) return 0;
  CNAStatement* pclStatement = pclGetItemStatementNoRef(L"");
  if (pclStatement == nullptr || pclStatement->HEndehors())
    return _nRaiseLock(kSiteLockRowGone, kNAErrLockedRowGone);
  return _bLockCurrentRecord(eTaken, peLockOut);
}

int CNADataAccess::_bLockKeyRecNum(long long llRecNum, eNA_LOCKTYPE eLock,
                                   eNA_LOCKTYPE* peLockOut) {
  // The row of that number as the identifier items see it: the key's value.
  CNAZBRecord* pclOwned = nullptr;
  const CNAZBRecordBase* pclRow = _pclRecNumRow(llRecNum, &pclOwned);
  std::unique_ptr<CNAZBRecord> owned(pclOwned);
  std::string strId;
  if (pclRow == nullptr || !_bLockIdentifier(pclRow, &strId)) return 0;
  if (!_bReadyLockNames()) return 0;
  CNARecordLocks::stTable* pTable = _pTakeLockTable();
  if (pTable == nullptr) return 0;
  // The connection's own table answers first, as for the current record.
  bool bHeld = false;
  if (!_bLockTableAnswers(pTable, strId, pclRow, &bHeld)) return 0;
  bool bTaken = false;
  if (!bHeld) {
    if (!_bTakeRecordName(strId, llRecNum)) return 0;
    bTaken = true;
  }
  // The one read: FOR UPDATE waits for a transaction that writes the row,
  // holds it inside a transaction until its end, and gives it as it stands.
  const int bRead = _bReadRecNum(llRecNum, 1);
  CNAStatement* pclStatement = bRead ? pclGetItemStatementNoRef(L"") : nullptr;
  const bool bGone = bRead && (pclStatement == nullptr || pclStatement->HEndehors());
  if (!bRead || bGone) {
    // A lock wait time-out on the row, a deleted row: the name goes back.
    if (bTaken) _GiveRecordNameBack(strId, true);
    return bGone ? _nRaiseLock(kSiteLockRowGone, kNAErrLockedRowGone) : 0;
  }
  if (peLockOut != nullptr) *peLockOut = eLock;
  return 1;
}

int CNADataAccess::bHDebloqueNumEnr(long long llRecNum) {
  if (!m_bOpened) return _nRaiseNotOpened(kSiteLockNotOpened, nullptr);
  CNARecordLocks* pclLocks = m_pclConnection != nullptr
                                 ? static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks())
                                 : nullptr;
  if (pclLocks == nullptr) return 1;
  // A context that never locked may still meet another context's lock.
  if (!_bReadyLockNames()) return 0;
  CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, false);
  if (pTable == nullptr) return 1;
  // This context's lock of that number, else another context's of the
  // same key value (numbers below kFirstMappedRecNum are key values, the
  // same in every context).
  auto mine = pTable->records.end();
  if (llRecNum >= 1 && llRecNum < kFirstMappedRecNum && _pclGetNumberKey() != nullptr &&
      !m_clRecordIdLayout.bIsWholeRow() && !pTable->records.empty()) {
    // The key's value names the row by itself, as its lock did: found at
    // once, whatever the number of locks held.
    CNAZBRecord* pclOwned = nullptr;
    const CNAZBRecordBase* pclRow = _pclRecNumRow(llRecNum, &pclOwned);
    std::unique_ptr<CNAZBRecord> owned(pclOwned);
    if (pclRow == nullptr) return 0;
    std::string strId;
    try {
      if (_bRowIdentifier(pclBufferOf(pclRow), &strId)) {
        const auto found = pTable->records.find(strId);
        if (found != pTable->records.end() && found->second.pOwner == this &&
            found->second.llRecNum == llRecNum)
          mine = found;
      }
    } catch (const std::bad_alloc&) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
  }
  if (mine == pTable->records.end())
    for (auto it = pTable->records.begin(); it != pTable->records.end(); ++it)
      if (it->second.pOwner == this && it->second.llRecNum == llRecNum) mine = it;
  if (mine == pTable->records.end() && llRecNum < kFirstMappedRecNum) {
    for (const auto& entry : pTable->records)
      if (entry.second.llRecNum == llRecNum) return _nRaiseLock(kSiteLockedByContext, kNAErrLocked);
  }
  if (mine == pTable->records.end()) return 1;
  return _bUnlockEntry(pTable, mine);
}

int CNADataAccess::bHLibere() {
  if (!m_bOpened) return _nRaiseNotOpened(kSiteLockNotOpened, nullptr);
  // The lock of the current record, when this context holds it.
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  if (pclCurrent == nullptr || m_pclConnection == nullptr ||
      m_pclConnection->pclGetLocks() == nullptr)
    return 1;
  // A context that never locked may still meet another context's lock.
  if (!_bReadyLockNames()) return 0;
  std::string strId;
  if (m_clRecordIdLayout.bIsWholeRow() ||
      !_bRowIdentifier(pclBufferOf(pclCurrent->pclGetNAZBRecord()), &strId))
    return 1;
  return _bUnlockRecord(strId);
}

int CNADataAccess::bLockUnlockRecord(CNAStatement*, eNA_LOCKTYPE eLock, int bUnlock,
                                     eNA_LOCKTYPE* peLockOut) {
  if (peLockOut != nullptr) *peLockOut = NA_LOCK_NONE;
  if (bUnlock) return bHLibere();
  if (!bLocking(eLock)) return 1;
  return _bLockCurrentRecord(eLock, peLockOut);
}

int CNADataAccess::_nSaveBeforeLock(CNAStatement* pclStatement, eNA_LOCKTYPE eLock) {
  if (!bLocking(eLock)) return 0;
  int nPosition = 0;
  const wchar_t* pszItem = pclStatement != nullptr ? pclStatement->pszGetBrowseItem() : nullptr;
  if (pclStatement != nullptr && pclStatement != m_pclCurrentStatement) return 0;
  if (!bHSauvePosition(&nPosition, pszItem, 0)) {
    // Without a position the read still locks; a failed lock then leaves
    // the read on the row it reached.
    if (m_pclError != nullptr) m_pclError->Reset();
    return 0;
  }
  return nPosition;
}

int CNADataAccess::_bLockAfterMove(CNAStatement* pclStatement, eNA_LOCKTYPE eLock,
                                   eNA_LOCKTYPE* peLockOut, int nPosition) {
  const int bResult = bLockUnlockRecord(pclStatement, eLock, 0, peLockOut);
  if (nPosition != 0) {
    if (bResult) {
      bHLiberePosition(nPosition);
    } else {
      // The read goes back where it stood; the lock's error is the one
      // reported whatever the way back meets.
      CNAError* pclKept = m_pclError != nullptr ? new (std::nothrow) CNAError() : nullptr;
      if (pclKept != nullptr) {
        pclKept->AddRef();
        pclKept->Copy(m_pclError);
      }
      if (!bHRetourPosition(nPosition, nullptr, 0, 0)) bHLiberePosition(nPosition);
      if (pclKept != nullptr) {
        m_pclError->Reset();
        m_pclError->Copy(pclKept);
        pclKept->nRelease();
      }
    }
  }
  return bResult;
}

int CNADataAccess::_bBeginLockingRead(const wchar_t* pszMoved, stLockingRead* pRead) {
  if (!_bHoldRecord(&pRead->held)) return 0;
  // The browse of the item read, when another has one already: a move of
  // it that is taken back leaves it where it stood too. (Saved by its name,
  // which the empty item's browse is not.)
  CNAStatement* pclMoved = pclGetItemStatementNoRef(pszMoved != nullptr ? pszMoved : L"");
  pRead->bMovedIsNew = pclMoved == nullptr;
  pRead->pclStoodOn = m_pclCurrentStatement;
  if (pszMoved == nullptr || pszMoved[0] == 0) pclMoved = nullptr;
  const bool bOutside =
      pclMoved != nullptr && (pclMoved->HEndehors() || !pclMoved->bIsParseStarted());
  if (bOutside) {
    pRead->pclOutside = pclMoved;
    pRead->bOutsideAfterRows = pclMoved->bIsParseStarted() != 0;
    pRead->refOutsideSearch.Reset(pclMoved->pclGetRechercheNoRef());
    pRead->nOutsideFlags = pclMoved->nGetParseFlags();
  }
  if (pclMoved != nullptr && pclMoved != m_pclCurrentStatement && !bOutside &&
      !bHSauvePosition(&pRead->nMoved, pszMoved, 0)) {
    // Without it the read still locks; a failed lock then leaves that
    // browse on the row it reached.
    pRead->nMoved = 0;
    if (m_pclError != nullptr) m_pclError->Reset();
  }
  CNAStatement* pclStoodOn = m_pclCurrentStatement;
  if (bOutside && pclMoved == pclStoodOn) return 1;
  pRead->nStoodOn = _nSaveBeforeLock(pclStoodOn, NA_LOCK_WRITE);
  return 1;
}

void CNADataAccess::_PutBackNeverRead(CNAStatement* pclStatement, CNARecherche* pclSearch,
                                      NA_WRITEPARSEFLAGS nFlags) {
  pclStatement->Close();
  pclStatement->SetOriginalRecordValue(nullptr);
  pclStatement->SetParseNeedUpdate(0);
  pclStatement->SetRecherche(pclSearch);
  pclStatement->SetParseFlags(nFlags);
  pclStatement->SetBrowseState(1, 0);
}

int CNADataAccess::_bEndLockingRead(stLockingRead* pRead, int bMoved, eNA_LOCKTYPE eLock,
                                    eNA_LOCKTYPE* peLockOut) {
  CNAStatement* pclStatement = m_pclCurrentStatement;
  int bResult = bMoved;
  bool bBack = false;
  if (bMoved && pclStatement != nullptr && !pclStatement->HEndehors()) {
    bResult = bLockUnlockRecord(pclStatement, eLock, 0, peLockOut);
    bBack = !bResult;
  }
  if (!bBack) {
    // A move that failed leaves where it stopped as it did without a lock.
    if (pRead->nMoved != 0) bHLiberePosition(pRead->nMoved);
    if (pRead->nStoodOn != 0) bHLiberePosition(pRead->nStoodOn);
    return bResult;
  }
  // The way back, whatever it meets, reports the lock's error.
  CNAError* pclKept = m_pclError != nullptr ? new (std::nothrow) CNAError() : nullptr;
  if (pclKept != nullptr) {
    pclKept->AddRef();
    pclKept->Copy(m_pclError);
  }
  // The browse read first, then the one stood on, which the return makes
  // the current browse again. Each return rebuilds the record from its
  // row as read: the record the program held comes back last.
  if (pRead->nMoved != 0 && !bHRetourPosition(pRead->nMoved, nullptr, 0, 0))
    bHLiberePosition(pRead->nMoved);
  if (pRead->bMovedIsNew && pclStatement != pRead->pclStoodOn) {
    // A browse the read began goes back to never read: its next read in
    // either direction starts at its end. (The browse stood on, which a
    // read may move under another item's name, goes back to its position
    // below.)
    // The search of a seek that began it goes too: the browse had none.
    _PutBackNeverRead(pclStatement, nullptr, pclStatement->nGetParseFlags());
  }
  if (pRead->pclOutside == pclStatement) {
    // It stood on no row: a return to its position would mark it out of
    // range on the row the read reached, and its next read would go on
    // past that row. A move of one row from out of range came from the
    // side it reached: it goes back out there. Else (never read, or a read
    // from an end or of many rows) it goes back to never read, and its next
    // read starts at an end.
    const bool bBeside =
        pRead->bOutsideAfterRows && pRead->llStep == 1 &&
        (pRead->eDirection == NA_PARSE_NEXT || pRead->eDirection == NA_PARSE_PREVIOUS) &&
        pclStatement->bStandOutsideBeside(pRead->eDirection);
    if (!bBeside)
      _PutBackNeverRead(pclStatement, pRead->refOutsideSearch.pGet(), pRead->nOutsideFlags);
  }
  if (pRead->nStoodOn != 0 && !bHRetourPosition(pRead->nStoodOn, nullptr, 0, 0))
    bHLiberePosition(pRead->nStoodOn);
  _PutRecordBack(pRead->held);
  if (pclKept != nullptr) {
    m_pclError->Reset();
    m_pclError->Copy(pclKept);
    pclKept->nRelease();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// File locks

int CNADataAccess::bHBloqueFichier(eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut) {
  if (peLockOut != nullptr) *peLockOut = NA_LOCK_NONE;
  if (!m_bOpened) return _nRaiseNotOpened(kSiteLockNotOpened, nullptr);
  if (!_bReadyLockNames()) return 0;
  CNARecordLocks* pclLocks = CNARecordLocks::s_pclOf(m_pclConnection);
  CNARecordLocks::stTable* pTable =
      pclLocks != nullptr ? _pFindLockTable(pclLocks, true) : nullptr;
  if (pTable == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (!pTable->names.bIsSet()) pTable->names = m_clLockNames;
  const eNA_LOCKTYPE eGranted = bLocking(eLock) ? eLock : NA_LOCK_WRITE;
  // Held already by this context, and answered without a lock statement:
  // a lock session ended meanwhile is noticed first (the lock is then
  // asked for again below).
  if (pTable->pFileOwner == this && pTable->nFileLost == 0) m_pclConnection->bLockSessionEnded();
  if (pTable->bHoldsFile()) {
    if (pTable->pFileOwner != this) return _nRaiseLock(kSiteFileLockedByContext, kNAErrLocked);
    if (peLockOut != nullptr) *peLockOut = eGranted;
    return 1;
  }
  if (pTable->pFileOwner != nullptr) {
    // Lost with the session: the owner learns it at its release.
    if (pTable->pFileOwner != this) return _nRaiseLock(kSiteFileLockedByContext, kNAErrLocked);
    pTable->pFileOwner = nullptr;
    pTable->nFileLost = 0;
  }
  for (const auto& entry : pTable->records)
    if (entry.second.pOwner != this && entry.second.nLost == 0)
      return _nRaiseLock(kSiteFileLockedByContext, kNAErrLocked);

  // The slots this session does not hold yet: first all of them without
  // waiting, then those others hold, each within what is left of the
  // time-out.
  std::vector<int> aWanted;
  for (int k = 0; k < CNALockNames::kSlotCount; ++k)
    if (!bSlotHeld(k, pTable->nSlot)) aWanted.push_back(k);
  std::wstring strQuery(L"SELECT CONCAT(");
  for (size_t i = 0; i < aWanted.size(); ++i) {
    strQuery.append(i == 0 ? L"IFNULL(GET_LOCK(" : L",IFNULL(GET_LOCK(");
    m_clLockNames.AppendSlotName(&strQuery, aWanted[i]);
    strQuery.append(L",0),0)");
  }
  strQuery.append(L") AS kq");
  CNAConnectionDescription* pclLock = m_pclConnection->pclGetLockSession(m_pclError);
  CXYString<wchar_t> strFlags;
  if (pclLock == nullptr ||
      !pclLock->bGetRequestedValueString(m_pclError, &strFlags, 0, strQuery.c_str())) {
    return 0;
  }
  const wchar_t* pszFlags = strFlags.pszGet() != nullptr ? strFlags.pszGet() : L"";
  // One digit per slot asked, in order: 1 granted, 0 held elsewhere.
  const size_t nFlags = std::wcslen(pszFlags);
  std::vector<int> aHeld;
  std::vector<int> aMissing;
  for (size_t i = 0; i < aWanted.size(); ++i)
    (i < nFlags && pszFlags[i] == L'1' ? aHeld : aMissing).push_back(aWanted[i]);
  auto GiveBack = [&]() {
    const std::wstring strRelease = ReleaseStatement(
        static_cast<int>(aHeld.size()),
        [&](std::wstring* pOut, int i) { m_clLockNames.AppendSlotName(pOut, aHeld[i]); });
    if (strRelease.empty()) return;
    ReleaseOnLockSession(m_pclConnection, nullptr, strRelease.c_str());
  };
  if (!aMissing.empty()) {
    long long llTimeOut = 0;
    int bNull = 0;
    if (!_bLockQuery(L"SELECT @@SESSION.innodb_lock_wait_timeout", &llTimeOut, &bNull)) {
      GiveBack();
      return 0;
    }
    const auto tDeadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(bNull ? 0 : llTimeOut);
    for (int k : aMissing) {
      const double dLeft =
          std::chrono::duration<double>(tDeadline - std::chrono::steady_clock::now()).count();
      char szLeft[32];
      std::snprintf(szLeft, sizeof szLeft, "%.3f", dLeft > 0 ? dLeft : 0.0);
      std::wstring strWait(L"SELECT GET_LOCK(");
      m_clLockNames.AppendSlotName(&strWait, k);
      strWait.append(L",").append(szLeft, szLeft + std::strlen(szLeft)).append(L") AS kq");
      long long llGranted = 0;
      if (!_bLockQuery(strWait, &llGranted, &bNull)) {
        GiveBack();
        return 0;
      }
      if (bNull || llGranted != 1) {
        GiveBack();
        return _nRaiseLock(kSiteFileTimeOut, kNAErrLocked);
      }
      aHeld.push_back(k);
    }
  }
  pTable->pFileOwner = this;
  pTable->bFileInTransaction = m_pclConnection->_bTransactionOpened() ? 1 : 0;
  pTable->nFileLost = 0;
  if (peLockOut != nullptr) *peLockOut = eGranted;
  return 1;
}

int CNADataAccess::bHDebloqueFichier() {
  if (!m_bOpened) return _nRaiseNotOpened(kSiteLockNotOpened, nullptr);
  CNARecordLocks* pclLocks = m_pclConnection != nullptr
                                 ? static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks())
                                 : nullptr;
  if (pclLocks == nullptr) return 1;
  // A context that never locked may still meet another context's lock.
  if (!_bReadyLockNames()) return 0;
  CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, false);
  if (pTable == nullptr || pTable->pFileOwner == nullptr) return 1;
  if (pTable->pFileOwner != this) return _nRaiseLock(kSiteFileLockedByContext, kNAErrLocked);
  if (pTable->nFileLost != 0) return _nReportFileLockLost(pTable);
  pTable->pFileOwner = nullptr;
  pTable->bFileInTransaction = 0;
  // The record slot stays with the record locks still held; with none, the
  // file lock kept it for them and it goes now.
  if (pTable->nSlot != 0 && !pTable->bHoldsRecords()) pTable->nSlot = 0;
  const int nKept = pTable->nSlot;
  std::vector<int> aRelease;
  for (int k = 0; k < CNALockNames::kSlotCount; ++k)
    if (!bSlotHeld(k, nKept)) aRelease.push_back(k);
  const std::wstring strRelease = ReleaseStatement(
      static_cast<int>(aRelease.size()),
      [&](std::wstring* pOut, int i) { m_clLockNames.AppendSlotName(pOut, aRelease[i]); });
  return ReleaseOnLockSession(m_pclConnection, m_pclError, strRelease.c_str());
}

// ---------------------------------------------------------------------------
// Ends

void CNADataAccess::_ReleaseOwnLocks(bool bEnd) {
  CNARecordLocks* pclLocks = m_pclConnection != nullptr
                                 ? static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks())
                                 : nullptr;
  if (pclLocks == nullptr || !m_clLockNames.bIsSet()) return;
  std::wstring strRelease;
  auto Add = [&strRelease](const CNALockNames& names, const std::string* pId, int nSlot) {
    names.AppendRelease(&strRelease, pId, nSlot);
  };
  CNARecordLocks::stTable* pTable = _pFindLockTable(pclLocks, false);
  if (pTable == nullptr) return;
  // A transaction that ended without telling its locks (no CancelRecordLock
  // reached them) holds them no more.
  const bool bTransaction = m_pclConnection->_bTransactionOpened() != 0;
  for (auto it = pTable->records.begin(); it != pTable->records.end();) {
    CNARecordLocks::stRecord& st = it->second;
    if (st.pOwner != this) {
      ++it;
    } else if (st.nLost != 0) {
      it = pTable->records.erase(it);
    } else if (st.bInTransaction && bTransaction) {
      if (bEnd) st.pOwner = nullptr;
      ++it;
    } else {
      Add(pTable->names, &it->first, 0);
      it = pTable->records.erase(it);
    }
  }
  if (pTable->pFileOwner == this) {
    if (pTable->nFileLost != 0) {
      pTable->pFileOwner = nullptr;
      pTable->nFileLost = 0;
    } else if (pTable->bFileInTransaction && bTransaction) {
      // It keeps the slots until the transaction ends, owned by nobody.
      if (bEnd) pTable->pFileOwner = CNARecordLocks::s_pEndedOwner();
    } else {
      pTable->pFileOwner = nullptr;
      for (int k = 0; k < CNALockNames::kSlotCount; ++k)
        if (!bSlotHeld(k, pTable->nSlot)) Add(pTable->names, nullptr, k);
    }
  }
  // A file lock kept for the transaction keeps the record slot too.
  if (pTable->nSlot != 0 && !bSlotStays(*pTable)) {
    Add(pTable->names, nullptr, pTable->nSlot);
    pTable->nSlot = 0;
  }
  if (strRelease.empty()) return;
  ReleaseOnLockSession(m_pclConnection, nullptr, strRelease.c_str());
}

void CNADataAccess::CancelRecordLock(INAConnectionDescription*, CNATransactionBase*) {
  // Only the outermost level's end gives the transaction's locks back. The
  // connection gives them back itself when the level ends (the table that
  // took one may be closed by then); this finds what a transaction ended
  // without the connection knowing left.
  if (m_pclConnection == nullptr || m_pclConnection->_bTransactionOpened()) return;
  CNARecordLocks* pclLocks = static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks());
  if (pclLocks != nullptr) pclLocks->TransactionEnded(m_pclConnection);
}
