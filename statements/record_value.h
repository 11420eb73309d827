// CNARecordValue: one row's values: its record buffer, its record
// identifier, the holders of its memo items (memos live outside the buffer,
// which keeps only their defined bit) and a state word (128: deleted;
// kRecordValueKeyCut: its key text read cut). The
// record of a data access keeps its original and current row in two of
// them; the items reach it through CNARecordValueBase
// (items/record_value_interface.h).
//
// A value may refer to a row of a record cache (bReferStoredRow) instead of
// holding a copy of it: the record's row as read after a move reads the
// cache's row, so that a move converts the stored row once, into the
// current row. The buffer takes its copy the first time it is asked for
// (pclGetNAZBRecord, a comparison, a clone) or when the cache tells that
// the row goes (emptied, replaced, laid out again, destroyed), whichever
// comes first; a buffer written over forgets the row.
//
// Ownership: counted (CInterf, born at 0). It owns its buffer, holds one
// reference on its identifier and on each memo holder, one on its error
// object. A cache it refers to is not counted: the cache tells it before
// it goes.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_STATEMENTS_RECORD_VALUE_H_
#define KQ230_STATEMENTS_RECORD_VALUE_H_

#include "core/growable_array.h"
#include "items/record_value_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"

class CNAError;

class CNARecordValue final : public CNARecordValueBase, private INARecordCacheReader {
 public:
  // No buffer, no identifier, no memo, state 0; one reference on the error
  // object (may be null).
  explicit CNARecordValue(CNAError* pclError);
  ~CNARecordValue() override;
  CNARecordValue(const CNARecordValue&) = delete;
  CNARecordValue& operator=(const CNARecordValue&) = delete;

  // ---- CNARecordValueBase
  // Asked on every move and every bGetRecord: written here.
  CNAZBRecordBase* pclGetNAZBRecord() const override {
    if (m_pclRows != nullptr) _Settle();
    return m_pclBuffer;
  }
  int bCopyNAZBRecord(const CNAZBRecordBase* pclBuffer) override;
  int bShareRecordID(CNARecordIdBase* pclId) override;
  CNARecordIdBase* pclGetRecordIdNoRef() const override { return m_pclRecordId; }
  CNARecordValueBase* pclGetClone(eCOPYFLAGS eFlags) const override;
  int bCopyRecordValue(const CNARecordValueBase* pclOther, eCOPYFLAGS eFlags) override;
  int bEquals(const CNARecordValueBase* pclOther, int bWithMemos) const override;
  int bShareMemoValue(int nMemo, CNAConvertVariant* pclValue) override;
  CNAConvertVariant* pclGetMemoValueNoRef(int nMemo) const override;
  int nGetState() const override { return m_nState; }
  void SetState(int nState) override { m_nState = nState; }

  int nGetMemoCount() const override { return m_pTabMemos != nullptr ? m_pTabMemos->nGetNbElement() : 0; }
  // The holders of memos 0 .. nGetMemoCount() - 1 (an entry may be null),
  // for a move that sets every memo of the row; *pnCount their number
  // (0 and null: none). Valid until a holder is shared in.
  CNAConvertVariant* const* ppclGetMemoValuesNoRef(int* pnCount) const {
    if (m_pTabMemos == nullptr) {
      *pnCount = 0;
      return nullptr;
    }
    *pnCount = m_pTabMemos->nGetNbElement();
    return m_pTabMemos->pGetData();
  }

  // ---- The row of a cache
  // The buffer's bytes become those of row llRow of the cache, read when
  // first asked for (the state, identifier and memos are not touched). A
  // value that read another cache's row, or this one's, takes its copy of
  // that first; another value reading this cache takes its copy too (a
  // cache has one reader). 0, nothing changed, when the row is not held or
  // the buffer is not laid out as the cache's rows.
  // Asked on every move: the step to another row of the cache it reads
  // already is written here.
  int bReferStoredRow(CNARecordCache* pclRows, long long llRow) {
    if (pclRows == nullptr || !pclRows->bHolds(llRow)) return 0;
    return bReferHeldRow(pclRows, llRow);
  }
  // bReferStoredRow of a row the caller has just found held: the step to
  // another row of the cache it reads already asks the cache nothing.
  // REQUIRES: pclRows holds llRow.
  int bReferHeldRow(CNARecordCache* pclRows, long long llRow) {
    if ((pclRows == m_pclRows) & (pclRows != nullptr)) {
      // It stays the cache's reader, the row read so far is written over.
      // The buffer fitted the cache's rows when it began to read them, and
      // neither changes without its leaving the cache first (a buffer
      // copied in forgets the row; a cache laid out again tells its
      // reader).
      m_llRow = llRow;
      return 1;
    }
    return _bReferAnotherCache(pclRows, llRow);
  }
  // Whether the buffer still reads a row of a cache (tests, traces).
  int bRefersToStoredRow() const { return m_pclRows != nullptr ? 1 : 0; }

 private:
  // INARecordCacheReader: the row goes, the copy is taken now.
  void OnStoredRowLeaving(long long llRow) override;
  // bReferStoredRow when the buffer reads no row of pclRows yet.
  int _bReferAnotherCache(CNARecordCache* pclRows, long long llRow);
  // Takes the copy of the row referred to; no longer a reader.
  void _Settle() const;
  // Forgets the row referred to without a copy (the buffer is about to be
  // written over whole).
  void _Forget() const;

  // Copies the other's memo values into this one's holders (clones where
  // this one has none). 0 when memory runs out.
  int _bCopyMemos(const CNARecordValueBase* pclOther);
  int _bSetError();

  CNAError* m_pclError;
  CNAZBRecord* m_pclBuffer = nullptr;
  CNARecordIdBase* m_pclRecordId = nullptr;
  CRefArray<CNAConvertVariant>* m_pTabMemos = nullptr;
  int m_nState = 0;
  // The row the buffer reads (null: none, the buffer holds its bytes).
  // Taking the copy changes no value the interface shows: both may change
  // under const.
  mutable CNARecordCache* m_pclRows = nullptr;
  mutable long long m_llRow = -1;
};

#endif  // KQ230_STATEMENTS_RECORD_VALUE_H_
