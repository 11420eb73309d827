// The record cache of a browse learns of the rows its data access wrote: a
// modified row is refreshed where it stands as the record now holds it, a
// deleted one is marked so that the moves step over it (the rows keep their
// numbers: the browse's place in the cache stays valid). A row not held yet
// is read from the server when the browse reaches it.

#include "statements/statement.h"

#include <new>

#include "items/convert_variant.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "statements/record_cache.h"
#include "statements/record_id.h"

namespace {

// Identifiers and memos of a written row that take no heap (the common
// row); a longer one takes the store's general road.
constexpr unsigned int kRefreshIdBytes = 256;
constexpr int kRefreshMemos = 8;

}  // namespace

int CNAStatement::bOnRowWritten(const unsigned char* pbyId, unsigned int nId, int bDeleted,
                                const CNARecordValueBase* pclRow) {
  const long long llRow = _llWrittenRow(pbyId, nId);
  if (llRow < 0) return 0;
  if (bDeleted) {
    if (_pclCache()->eSetState(llRow, kRowStateDeleted) != RCS_OK) return 0;
    m_bDeletedRowsHeld = 1;
    return 1;
  }
  // A row the cache cannot take again is marked deleted rather than shown
  // as it was before the write.
  const CNARecordValueBase* pclValue =
      pclRow != nullptr ? pclRow : m_pclRecord->pclGetCurrentRecordNoRef();
  int nStatus = _nRefreshRow(llRow, pclValue);
  if (nStatus == RCS_BAD_ARGUMENT && pclValue != nullptr)
    nStatus = _nCacheRecordValue(llRow, pclValue, 0);
  if (nStatus != RCS_OK) {
    if (_pclCache()->eSetState(llRow, kRowStateDeleted) == RCS_OK) m_bDeletedRowsHeld = 1;
    return 1;
  }
  return 1;
}

int CNAStatement::bHoldsWrittenRow(const unsigned char* pbyId, unsigned int nId) {
  return _llWrittenRow(pbyId, nId) >= 0 ? 1 : 0;
}

long long CNAStatement::_llWrittenRow(const unsigned char* pbyId, unsigned int nId) {
  if (pbyId == nullptr || nId == 0 || m_pclRecord == nullptr) return -1;
  if (!bIsCacheEnabled()) {
    // The stored window of a browse without the record cache may hold the
    // row as it was: the next read goes on from the row as read, by its
    // keys, so that a deleted row is stepped over and a modified one read
    // as it is now.
    if (m_bParseStarted && m_nParseNeedUpdate == 0 && m_pclTableCache == nullptr &&
        !m_bOutOfRange && m_clCursor.bIsWindowOpen() && bKeysetWindows() &&
        pclGetOriginalRecordValueNoRef() != nullptr)
      m_nParseNeedUpdate = 2;
    return -1;
  }
  const long long llRow = _pclCache()->llFindRow(pbyId, nId);
  if (llRow >= 0) return llRow;
  // The row may still wait in the window read row by row, as it was
  // before the write. A browse that goes on from a row's keys closes that
  // window: the rows it did not take come from a later window, as they
  // stand now. (A browse by the rank of its rows keeps it: a later window
  // counts from the result's start, which deletes made since have moved.)
  if (bKeysetWindows()) _EndLazyWindow();
  return -1;
}

int CNAStatement::_nRefreshRow(long long llRow, const CNARecordValueBase* pclValue) {
  if (pclValue == nullptr) return RCS_BAD_ARGUMENT;
  const auto* pclBuffer = static_cast<const CNAZBRecord*>(pclValue->pclGetNAZBRecord());
  if (pclBuffer == nullptr) return RCS_BAD_ARGUMENT;
  if (!m_bIdLayoutReady) {
    if (m_pIdLayout == nullptr) m_pIdLayout = new (std::nothrow) CNARecordIdLayout;
    if (m_pIdLayout == nullptr || !m_pIdLayout->bInit(m_pclRecord)) return RCS_OUT_OF_MEMORY;
    m_bIdLayoutReady = 1;
  }
  // The row's identifier now (the write may have changed its key).
  unsigned char abyId[kRefreshIdBytes];
  const unsigned int nId = m_pIdLayout->nBuild(pclBuffer, abyId, sizeof abyId);
  const int nMemos = pclValue->nGetMemoCount();
  if (nId == 0 || nMemos > kRefreshMemos) return RCS_BAD_ARGUMENT;
  // The memos live in their holders, not in the buffer.
  _stRecordCacheMemo aMemos[kRefreshMemos];
  for (int i = 0; i < nMemos; ++i) {
    CNAConvertVariant* pclMemo = pclValue->pclGetMemoValueNoRef(i);
    if (pclMemo == nullptr || pclMemo->bIsNull() || pclMemo->eGetVarType() == NA_VT_EMPTY) continue;
    aMemos[i].pbyData = static_cast<const unsigned char*>(pclMemo->pGetData());
    aMemos[i].nSize = aMemos[i].pbyData != nullptr ? pclMemo->nGetUtilDataSize() : 0;
    aMemos[i].bPresent = 1;
  }
  const eRECORDCACHESTATUS eStatus =
      _pclCache()->eRefresh(llRow, pclBuffer, abyId, nId, aMemos, nMemos);
  // The row as written is a row read: neither crossed out nor unreadable.
  if (eStatus == RCS_OK) {
    _pclCache()->eSetState(llRow, 0);
    m_bRefreshedRowsHeld = true;
  }
  return eStatus;
}
