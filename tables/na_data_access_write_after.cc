// What follows a write the server was sent: the record's lock that follows
// its row, and what a lost link leaves.
//
// A write the server answered, outside a transaction, is made for good
// (autocommit): a later step of the same call that meets a lost link (the
// read-back of what the server set, the lock that follows the row) does
// not turn it into a failure, or a program that writes again on a lost
// link would write the row twice. The record keeps what was sent; a lock
// that could not follow is reported lost at its next use, as a lock lost
// with its session is. Inside a transaction a lost link ends the chain:
// the call fails there.
//
// A write whose statement was sent and whose answer the link lost may have
// been made: the caches take it as made (the table cache let go, the
// version moved, the rows it may have touched dropped from the record
// caches of every context), so that a program that looks whether its write
// was made asks the server, not rows cached before it.

#include <new>
#include <string>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "items/record.h"
#include "statements/statement.h"
#include "tables/na_data_access.h"
#include "tables/na_record_locks.h"
#include "tables/na_table.h"

namespace {

// The native code a lock is reported lost with when the error that lost it
// names none.
constexpr unsigned int kLostNative = 2013;

}  // namespace

int CNADataAccess::_bWriteStandsAfterLoss() {
  if (m_pclError == nullptr || !m_pclError->bLinkLost() || m_pclConnection == nullptr ||
      m_pclConnection->_bTransactionOpened())
    return 0;
  m_pclError->Reset();
  return 1;
}

int CNADataAccess::_nWriteFailed(const std::string& strOldId) {
  if (m_bWriteSent && m_pclError != nullptr && m_pclError->bLinkLost()) {
    // The error stays the one reported: only the caches change.
    // (The row's notification frees the other contexts' table caches.)
    _DropRowFromCaches(strOldId);
    _CountWrite(!strOldId.empty());
  }
  return 0;
}

void CNADataAccess::_KeepRecordLockAsLost(const CNAZBRecordBase* pclRow, unsigned int nNative) {
  std::string strId;
  if (pclRow == nullptr || !_bLockIdentifier(pclRow, &strId)) return;
  CNARecordLocks::stTable* pTable = _pTakeLockTable();
  if (pTable == nullptr) return;
  try {
    CNARecordLocks::stRecord& st = pTable->records[strId];
    st.pOwner = this;
    st.bInTransaction = 0;
    st.nLost = nNative != 0 ? nNative : kLostNative;
    st.llRecNum = llGetRecNum();
  } catch (const std::bad_alloc&) {
    // Without room for the entry the lock is simply forgotten.
  }
}

int CNADataAccess::_bLockFollowsWrite(eNA_LOCKTYPE eLock) {
  if (bLockAfterWrite(eLock)) return 1;
  // A lock refused (another holder) fails as a lock does: the write stands.
  if (m_pclError == nullptr || !m_pclError->bLinkLost()) return 0;
  const unsigned int nNative = m_pclError->dwGetDataBaseErrorCode();
  if (!_bWriteStandsAfterLoss()) return 0;
  const CNAZBRecordBase* pclRow = m_pclRecord != nullptr ? m_pclRecord->pclGetNAZBRecord() : nullptr;
  _KeepRecordLockAsLost(pclRow, nNative);
  return 1;
}

int CNADataAccess::_bAfterWriteLock(eWRITEKIND eKind, const CNAZBRecordBase* pclRow,
                                    const std::string& strReadId, int bRecordIsRow,
                                    eNA_LOCKTYPE eLock) {
  if (eKind == WRITE_DELETE_ALL || m_clRecordIdLayout.bIsWholeRow()) return 1;
  if (eKind == WRITE_ADD) return _bLockFollowsWrite(eLock);
  const int bRelease = eKind == WRITE_DELETE || eLock == NA_LOCK_NONE;
  // A write that gives no lock back, asks for none, and cannot have moved
  // its row's name (the steps below) leaves the locks as they are: the
  // connection's table is not looked at.
  if (!bRelease && eLock != NA_LOCK_WRITE && eLock != NA_LOCK_READWRITE &&
      !(bRecordIsRow && pclRow != nullptr && (m_bWriteSetKey || _bServerComputesColumns())))
    return 1;
  CNARecordLocks* pclLocks =
      m_pclConnection != nullptr ? static_cast<CNARecordLocks*>(m_pclConnection->pclGetLocks())
                                 : nullptr;
  const CNARecordLocks::stTable* pTable =
      pclLocks != nullptr && m_clLockNames.bIsSet()
          ? _pFindLockTable(pclLocks, false)
          : nullptr;
  // The lock is named after the row as it was read: by now the record holds
  // the row as written, whose key the write may have changed.
  std::string strMade;
  if (strReadId.empty() &&
      (pclRow == nullptr || !_bRowIdentifier(static_cast<const CNAZBRecord*>(pclRow), &strMade)))
    return 1;
  const std::string& strId = strReadId.empty() ? strMade : strReadId;
  if (bRelease) {
    // Nothing to give back while the connection holds no record lock of the
    // table (a lock lost with the connection is still held there).
    if (m_clLockNames.bIsSet() && (pTable == nullptr || pTable->records.empty())) return 1;
    // The write is made: nothing of the release turns it into a failure
    // (a program told so would write again what the server keeps). The
    // loss of the lock was checked before the write was sent; a lock
    // session lost since took the name with it and marked the connection's
    // other locks, which tell their loss at their next use: the record's
    // entry is forgotten quietly.
    if (!_bUnlockRecord(strId) && m_pclError != nullptr) m_pclError->Reset();
    return 1;
  }
  // A key changed under this context's lock: the lock follows its row, under
  // the new key's name, and the old name goes back (it names no row now).
  // A write that set no column of the identifier, and read nothing back
  // that the server computed, left the name as it was.
  if (pTable != nullptr && bRecordIsRow && pclRow != nullptr && !pTable->records.empty() &&
      (m_bWriteSetKey || _bServerComputesColumns())) {
    const auto found = pTable->records.find(strId);
    std::string strNow;
    if (found != pTable->records.end() && found->second.pOwner == this &&
        found->second.nLost == 0 &&
        _bRowIdentifier(static_cast<const CNAZBRecord*>(pclRow), &strNow) && strNow != strId) {
      const eNA_LOCKTYPE eKeep =
          eLock == NA_LOCK_WRITE || eLock == NA_LOCK_READWRITE ? eLock : NA_LOCK_WRITE;
      if (!bLockAfterWrite(eKeep)) {
        // The row is written under its new key; the old name names nothing
        // any more and no handle of the program holds it: it goes back (its
        // slot too), and the new name's failure stays the one reported.
        const int bLost = m_pclError != nullptr && m_pclError->bLinkLost();
        const unsigned int nNative = bLost ? m_pclError->dwGetDataBaseErrorCode() : 0;
        _GiveRecordNameBack(strId, true);
        // A lost link leaves the program a lock it believes it holds: it is
        // told lost at its next use, and the write made stands.
        if (!bLost || !_bWriteStandsAfterLoss()) return 0;
        _KeepRecordLockAsLost(m_pclRecord->pclGetNAZBRecord(), nNative);
        return 1;
      }
      // The old name's release is no part of the write (as a release
      // above): a session lost meanwhile took it along.
      if (!_bUnlockRecord(strId) && m_pclError != nullptr) m_pclError->Reset();
      return 1;
    }
  }
  if (eLock != NA_LOCK_WRITE && eLock != NA_LOCK_READWRITE) return 1;
  eLockHolder eHolder = eLockHolder::kNone;
  if (!bGetLockHolder(pclRow, &eHolder)) return 0;
  if (eHolder == eLockHolder::kThisContext || !bRecordIsRow) return 1;
  return _bLockFollowsWrite(eLock);
}
