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

class CNARecord;
class CNARecordCache;

// Restores row llRow of clRows into pclRecord, its state word without the
// bits nDropState (marks that are the cache's own). Answers 0 when the row
// is not held, the record has no original or current value, or a memo
// cannot be set (the record is then partly the new row: the caller reads it
// again or fails the move). A row not held leaves the record as it was.
int bRestoreStoredRow(CNARecordCache& clRows, long long llRow, int nDropState,
                      CNARecord* pclRecord);

#endif  // KQ230_STATEMENTS_RECORD_RESTORE_H_
