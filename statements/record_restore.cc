#include "statements/record_restore.h"

#include "items/convert_variant.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_value.h"

eRECORDCACHESTATUS eRestoreStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                                     CNARecord* pclRecord) {
  if (pclRecord == nullptr || pclRecord->pclGetOriginalRecordNoRef() == nullptr ||
      pclRecord->pclGetCurrentRecordNoRef() == nullptr)
    return RCS_BAD_ARGUMENT;
  _stRecordCacheHeldRow held;
  if (!clRows.bFindHeld(llRow, &held)) return RCS_NO_SUCH_ROW;
  return eRestoreHeldRow(clRows, held, nDropState, pclRecord);
}

eRECORDCACHESTATUS eRestoreHeldRow(CNARecordCache& clRows, const _stRecordCacheHeldRow& held,
                                   int nDropState, CNARecord* pclRecord) {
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
    // alone holds, inline (what its bSetValue tries first); any other
    // holder, or a text that does not fit there, takes bSetValue's road.
    if ((pclMemo->eGetVarType() == NA_VT_ANY) &&
        pclMemo->pclGetValue()->bRestoreOwnText(aMemos[k].pbyData, aMemos[k].nSize))
      continue;
    if (!pclMemo->bSetValue(aMemos[k].pbyData, aMemos[k].nSize)) return RCS_OUT_OF_MEMORY;
  }
  pclRecord->OnNAZBRecordChanged(pclBuffer);
  return RCS_OK;
}

eRECORDCACHESTATUS eAdoptStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                                   CNARecord* pclRecord) {
  // (Its questions in eAdoptFilledRow's order: the record, then the row.)
  int nState = 0;
  if (pclRecord != nullptr && pclRecord->pclGetOriginalRecordNoRef() != nullptr &&
      pclRecord->pclGetCurrentRecordNoRef() != nullptr && !clRows.bGetHeldState(llRow, &nState))
    return RCS_NO_SUCH_ROW;
  return eAdoptFilledRow(clRows, llRow, nState, nDropState, pclRecord);
}
