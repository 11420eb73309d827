// The record cache of a browse learns of the rows its data access wrote: a
// modified row is stored again as the record now holds it, a deleted one is
// marked so that the moves step over it (the rows keep their numbers: the
// browse's place in the cache stays valid).

#include "statements/statement.h"

#include "items/record.h"
#include "items/record_value_interface.h"
#include "statements/record_cache.h"
#include "statements/record_id.h"

int CNAStatement::bOnRowWritten(const unsigned char* pbyId, unsigned int nId, int bDeleted,
                                const CNARecordValueBase* pclRow) {
  if (pbyId == nullptr || nId == 0 || !bIsCacheEnabled() || m_pclRecord == nullptr) return 0;
  const long long llRow = _pclCache()->llFindRow(pbyId, nId);
  if (llRow < 0) return 0;
  if (bDeleted) return _pclCache()->eSetState(llRow, kRowStateDeleted) == RCS_OK ? 1 : 0;
  // A row the cache cannot take again is marked deleted rather than shown
  // as it was before the write.
  const int nStatus = pclRow != nullptr ? _nCacheRecordValue(llRow, pclRow, 0)
                                         : _nCacheCurrentRecord(llRow, 0);
  if (nStatus != RCS_OK) {
    _pclCache()->eSetState(llRow, kRowStateDeleted);
    return 1;
  }
  return 1;
}
