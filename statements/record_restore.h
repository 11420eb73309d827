// Putting a row of a record cache back into a record: the original record
// takes the stored row and its state, the current record a copy of it with
// the same identifier, and the memos come back into the current record's
// holders. The statement's moves and the table cache restore rows this one
// way.
//
// Ownership: borrows both; nothing is kept.
// Thread-safety: as the record and the cache (one thread at a time).
#ifndef KQ230_STATEMENTS_RECORD_RESTORE_H_
#define KQ230_STATEMENTS_RECORD_RESTORE_H_

class CNARecord;
class CNARecordCache;

// Restores row llRow of clRows into pclRecord, its state word without the
// bits nDropState (marks that are the cache's own). Answers 0 when the row
// is not held, the record has no original or current value, or a memo
// cannot be set (the record is then partly the new row: the caller reads it
// again or fails the move).
int bRestoreStoredRow(const CNARecordCache& clRows, long long llRow, int nDropState,
                      CNARecord* pclRecord);

#endif  // KQ230_STATEMENTS_RECORD_RESTORE_H_
