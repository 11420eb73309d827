/*
 * Restores or adopts a row held in the record cache into a record, either by its row number or
 * from a held row already found. The by-number entries check that the record has both its original
 * and current records before asking the cache. They then hand the work to the inline restore or to
 * eAdoptFilledRow.
 */
#include "statements/record_restore.h"

#include "items/convert_variant.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_value.h"

eRECORDCACHESTATUS eRestoreStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                                     CNARecord* pclRecord) {
  // An incomplete record is refused before the cache is searched, so a bad argument is never
  // reported as a missing row.
  if (pclRecord == nullptr || pclRecord->pclGetOriginalRecordNoRef() == nullptr ||
      pclRecord->pclGetCurrentRecordNoRef() == nullptr)
    return RCS_BAD_ARGUMENT;
  _stRecordCacheHeldRow held;
  if (!clRows.bFindHeld(llRow, &held)) return RCS_NO_SUCH_ROW;
  return eRestoreHeldRow(clRows, held, nDropState, pclRecord);
}

eRECORDCACHESTATUS eRestoreHeldRow(CNARecordCache& clRows, const _stRecordCacheHeldRow& held,
                                   int nDropState, CNARecord* pclRecord) {
  return eRestoreHeldRowInline(clRows, held, nDropState, pclRecord);
}

eRECORDCACHESTATUS eAdoptStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                                   CNARecord* pclRecord) {
  // (Its questions in eAdoptFilledRow's order: the record, then the row.)
  int nState = 0;
  // The row's state is looked up only for a complete record. Otherwise nState stays 0, and
  // eAdoptFilledRow judges the record first.
  if (pclRecord != nullptr && pclRecord->pclGetOriginalRecordNoRef() != nullptr &&
      pclRecord->pclGetCurrentRecordNoRef() != nullptr && !clRows.bGetHeldState(llRow, &nState))
    return RCS_NO_SUCH_ROW;
  return eAdoptFilledRow(clRows, llRow, nState, nDropState, pclRecord);
}
