// Putting a row of a record cache back into a record: the current record
// takes the stored row (converted once, straight from the store), its state
// and the original's identifier, and the memos come back into its holders;
// the original record takes the state and reads the stored row in place of
// a copy (statements/record_value.h: it takes its copy when asked for its
// bytes or when the store lets the row go). The statement's moves and the
// table cache restore rows this one way.
//
// Ownership: borrows both; the original record refers to the store's row
// until then (the store tells it before the row goes).
// Thread-safety: as the record and the cache (one thread at a time).
#ifndef KQ230_STATEMENTS_RECORD_RESTORE_H_
#define KQ230_STATEMENTS_RECORD_RESTORE_H_

#include "items/convert_variant.h"
#include "items/record.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_value.h"

// Row llRow, its state nState, becomes the row as read: the original refers
// to the stored row (or, for a buffer of another layout than the store's,
// keeps a copy of the current buffer), both values take the state, and the
// current one shares the original's identifier. RCS_OUT_OF_MEMORY when the
// copy could not be had. The restores' shared last step.
// REQUIRES: clRows holds llRow; both values are not null.
[[gnu::always_inline]] inline eRECORDCACHESTATUS eTakeRowAsRead(CNARecordCache& clRows,
                                                                long long llRow, int nState,
                                                                CNARecordValue* pclOriginal,
                                                                CNARecordValue* pclCurrent) {
  if (!pclOriginal->bReferHeldRow(&clRows, llRow) &&
      !pclOriginal->bCopyNAZBRecord(pclCurrent->pclGetNAZBRecord()))
    return RCS_OUT_OF_MEMORY;
  pclOriginal->SetState(nState);
  pclCurrent->SetState(nState);
  if (pclCurrent->pclGetRecordIdNoRef() != pclOriginal->pclGetRecordIdNoRef())
    pclCurrent->bShareRecordID(pclOriginal->pclGetRecordIdNoRef());
  return RCS_OK;
}

// Restores row llRow of clRows into pclRecord, its state word without the
// bits nDropState (marks that are the cache's own). What the store refuses
// comes back as it said it (RCS_NO_SUCH_ROW: the row is not held;
// RCS_LAYOUT_MISMATCH: the current buffer is not laid out as the store's
// rows), the record as it was. RCS_BAD_ARGUMENT: the record is null or has
// no original or current value. RCS_OUT_OF_MEMORY: the original's copy or a
// memo could not be had (the record is then partly the new row: the caller
// reads it again or fails the move). Raises no error: the caller says what
// the failure means on its road.
eRECORDCACHESTATUS eRestoreStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                                     CNARecord* pclRecord);
// eRestoreStoredRow of the row bFindHeld named in held (the store looked
// at once for the move's question and its copy).
// REQUIRES: clRows has not changed since bFindHeld.
eRECORDCACHESTATUS eRestoreHeldRow(CNARecordCache& clRows, const _stRecordCacheHeldRow& held,
                                   int nDropState, CNARecord* pclRecord);
// Its body, inline where a browse's move back puts its row back.
[[gnu::always_inline]] inline eRECORDCACHESTATUS eRestoreHeldRowInline(
    CNARecordCache& clRows, const _stRecordCacheHeldRow& held, int nDropState,
    CNARecord* pclRecord) {
  if (pclRecord == nullptr) return RCS_BAD_ARGUMENT;
  // Every record value of the system is a CNARecordValue: its calls below
  // go straight to it, none through the table of the interface.
  auto* pclOriginal = static_cast<CNARecordValue*>(pclRecord->pclGetOriginalRecordNoRef());
  auto* pclCurrent = static_cast<CNARecordValue*>(pclRecord->pclGetCurrentRecordNoRef());
  if ((pclOriginal == nullptr) | (pclCurrent == nullptr)) return RCS_BAD_ARGUMENT;
  // The stored row is converted once, into the current row; the original
  // reads the stored row itself until it is asked for its bytes or the row
  // goes.
  auto* pclBuffer = static_cast<CNAZBRecord*>(pclCurrent->pclGetNAZBRecord());
  // The memos of the row, read from the store in one walk (a record has a
  // few; more come a batch at a time, the batch small enough that setting
  // it up costs less than the walk); the first batch with the row itself.
  // The holders are read from the value's own table, not asked one by one.
  int nMemos = 0;
  CNAConvertVariant* const* ppclMemos = pclCurrent->ppclGetMemoValuesNoRef(&nMemos);
  constexpr int kBatch = 4;
  static_assert((kBatch & (kBatch - 1)) == 0, "a memo's place in its batch is a mask");
  // Left unset: every entry read below is written by the store first (a
  // value-initialized batch is a loop of stores on every move).
  union Batch {
    Batch() {}
    _stRecordCacheMemo a[kBatch];
  } batch;
  _stRecordCacheMemo* const aMemos = batch.a;
  const eRECORDCACHESTATUS eStatus =
      clRows.eGetHeldWithMemos(held, pclBuffer, nMemos > kBatch ? kBatch : nMemos, aMemos);
  if (eStatus != RCS_OK) return eStatus;
  if (eTakeRowAsRead(clRows, held.llRow, held.nState & ~nDropState, pclOriginal, pclCurrent) !=
      RCS_OK)
    return RCS_OUT_OF_MEMORY;
  // One walk of the holders; the batch after the first is read as the walk
  // reaches it.
  for (int i = 0; i < nMemos; ++i) {
    const int k = i & (kBatch - 1);
    if ((k == 0) & (i > 0)) {
      // (The row is held: bFindHeld found it.)
      const int nLeft = nMemos - i;
      clRows.eGetMemos(held.llRow, i, nLeft > kBatch ? kBatch : nLeft, aMemos);
    }
    CNAConvertVariant* pclMemo = ppclMemos[i];
    if (pclMemo == nullptr) continue;
    if (!aMemos[k].bPresent) {
      pclMemo->SetNull();
      continue;
    }
    // A holder read as a language value takes the text over the buffer it
    // alone holds, inline (what its bSetValue tries first), copied by the
    // store's road; any other holder, or a text that does not fit there,
    // takes bSetValue's road.
    if ((pclMemo->eGetVarType() == NA_VT_ANY) &&
        pclMemo->pclGetValue()->bOverwriteOwnTextBy(
            reinterpret_cast<const char*>(aMemos[k].pbyData), aMemos[k].nSize,
            [&clRows](char* pTo, const char* pFrom, unsigned int n) {
              clRows.CopyBytesOut(reinterpret_cast<unsigned char*>(pTo),
                                  reinterpret_cast<const unsigned char*>(pFrom), n);
              return true;
            }))
      continue;
    if (!pclMemo->bSetValue(aMemos[k].pbyData, aMemos[k].nSize)) return RCS_OUT_OF_MEMORY;
  }
  // (Mostly the NULL items are those of the row before: no call then.)
  if (!pclRecord->bDefinedBitsAsApplied(pclBuffer->pbyGetNullValuesFlags(),
                                        pclBuffer->nGetFlagFieldSize()))
    pclRecord->OnNAZBRecordChanged(pclBuffer);
  return RCS_OK;
}
// The same for a record whose current buffer and memos hold row llRow as
// it was just stored (converted from the server's row, then packed): the
// current record keeps its bytes and memos; the states, the identifier and
// the original's reference are set as eRestoreStoredRow sets them.
// RCS_NO_SUCH_ROW when the row is not held.
eRECORDCACHESTATUS eAdoptStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                                   CNARecord* pclRecord);
// eAdoptStoredRow of a row its caller has just stored with the state word
// nState: the store is asked only whether it still holds the row, not for
// its state (a browse forwards comes here on every row, inline).
// REQUIRES: nState is the state clRows holds llRow with.
[[gnu::always_inline]] inline eRECORDCACHESTATUS eAdoptFilledRow(CNARecordCache& clRows,
                                                                 long long llRow, int nState,
                                                                 int nDropState,
                                                                 CNARecord* pclRecord) {
  if (pclRecord == nullptr) return RCS_BAD_ARGUMENT;
  // Every record value of the system is a CNARecordValue.
  auto* pclOriginal = static_cast<CNARecordValue*>(pclRecord->pclGetOriginalRecordNoRef());
  auto* pclCurrent = static_cast<CNARecordValue*>(pclRecord->pclGetCurrentRecordNoRef());
  if ((pclOriginal == nullptr) | (pclCurrent == nullptr)) return RCS_BAD_ARGUMENT;
  if (!clRows.bHolds(llRow)) return RCS_NO_SUCH_ROW;
  return eTakeRowAsRead(clRows, llRow, nState & ~nDropState, pclOriginal, pclCurrent);
}
// eRestoreStoredRow, 1 for RCS_OK, else 0.
inline int bRestoreStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                             CNARecord* pclRecord) {
  return eRestoreStoredRow(clRows, llRow, nDropState, pclRecord) == RCS_OK ? 1 : 0;
}

#endif  // KQ230_STATEMENTS_RECORD_RESTORE_H_
