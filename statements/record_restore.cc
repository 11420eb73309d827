#include "statements/record_restore.h"

#include "items/convert_variant.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_value.h"

eRECORDCACHESTATUS eRestoreStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                                     CNARecord* pclRecord) {
  if (pclRecord == nullptr) return RCS_BAD_ARGUMENT;
  CNARecordValueBase* pclOriginal = pclRecord->pclGetOriginalRecordNoRef();
  CNARecordValueBase* pclCurrent = pclRecord->pclGetCurrentRecordNoRef();
  if (pclOriginal == nullptr || pclCurrent == nullptr) return RCS_BAD_ARGUMENT;
  // The stored row is converted once, into the current row; the original
  // reads the stored row itself until it is asked for its bytes or the row
  // goes. Every record value of the system is a CNARecordValue.
  auto* pclBuffer = static_cast<CNAZBRecord*>(pclCurrent->pclGetNAZBRecord());
  int nState = 0;
  const eRECORDCACHESTATUS eStatus = clRows.eGetAt(llRow, pclBuffer, &nState);
  if (eStatus != RCS_OK) return eStatus;
  nState &= ~nDropState;
  if (!static_cast<CNARecordValue*>(pclOriginal)->bReferStoredRow(&clRows, llRow)) {
    // A buffer of another layout than the store's: a copy of its own.
    if (!pclOriginal->bCopyNAZBRecord(pclBuffer)) return RCS_OUT_OF_MEMORY;
  }
  pclOriginal->SetState(nState);
  pclCurrent->SetState(nState);
  pclCurrent->bShareRecordID(pclOriginal->pclGetRecordIdNoRef());
  const int nMemos = pclCurrent->nGetMemoCount();
  for (int i = 0; i < nMemos; ++i) {
    CNAConvertVariant* pclMemo = pclCurrent->pclGetMemoValueNoRef(i);
    if (pclMemo == nullptr) continue;
    _stRecordCacheMemo stMemo;
    if (clRows.eGetMemo(llRow, i, &stMemo) != RCS_OK || !stMemo.bPresent) {
      pclMemo->SetNull();
      continue;
    }
    if (!pclMemo->bSetValue(stMemo.pbyData, stMemo.nSize)) return RCS_OUT_OF_MEMORY;
  }
  pclRecord->OnNAZBRecordChanged();
  return RCS_OK;
}
