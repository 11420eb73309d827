#include "statements/record_restore.h"

#include "items/convert_variant.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"

int bRestoreStoredRow(const CNARecordCache& clRows, long long llRow, int nDropState,
                      CNARecord* pclRecord) {
  if (pclRecord == nullptr) return 0;
  CNARecordValueBase* pclOriginal = pclRecord->pclGetOriginalRecordNoRef();
  CNARecordValueBase* pclCurrent = pclRecord->pclGetCurrentRecordNoRef();
  if (pclOriginal == nullptr || pclCurrent == nullptr) return 0;
  auto* pclBuffer = static_cast<CNAZBRecord*>(pclOriginal->pclGetNAZBRecord());
  int nState = 0;
  if (clRows.eGetAt(llRow, pclBuffer, &nState) != RCS_OK) return 0;
  nState &= ~nDropState;
  pclOriginal->SetState(nState);
  // The current row takes the original's buffer, state and identifier; its
  // memos come from the cache below, so the original's memo holders are not
  // copied first only to be overwritten.
  if (!pclCurrent->bCopyNAZBRecord(pclOriginal->pclGetNAZBRecord())) return 0;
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
    if (!pclMemo->bSetValue(stMemo.pbyData, stMemo.nSize)) return 0;
  }
  pclRecord->OnNAZBRecordChanged();
  return 1;
}
