// CNATableCache: a whole table (or query result) in memory, for the browses
// of one data access that ask for it (read flag 0x2000): the complete row
// store of one browse, and one index per item browsed on it, so that a
// browse in any item's order, a seek and a move by rank run without a
// round trip to the server.
//
// Rows: a record cache (CNARecordCache) that holds the whole result of the
// browse it was loaded from, row 0 first, in the unique order of the
// table's default browse item (its key without NULL): that order is the tie
// order of every item's index (statements/table_cache_index.h). The cache
// keeps the filter save of that browse and serves no browse under another
// filter (bServesFilter).
//
// Bound: its own byte cap (kTableCacheDefaultCap unless set) counts the
// rows and every index. A load over the cap is refused (eTakeRows), and so
// is an index that would pass it (eGetIndex): the browse then runs on the
// server, the caller frees the cache, nothing half-made is kept.
//
// Freshness: rows that others write after loading are not seen until the
// cache is freed; writes through the data access that owns it free it.
//
// Ownership: counted (CInterf, born at 0); the data access that makes it
// holds the first reference. It holds one reference on its rows and owns
// its indexes; a statement that browses on it holds a reference on the
// cache and borrows the index.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_STATEMENTS_TABLE_CACHE_H_
#define KQ230_STATEMENTS_TABLE_CACHE_H_

#include <string>
#include <vector>

#include "driver/reference_counted.h"
#include "sqlbuilder/filter.h"
#include "statements/record_cache.h"

class CNAItemDescription;
class CNARecord;
class CNATableCacheIndex;
class CNAZBRecord;
class INADataSourceDescription;

// The default cap: the record cache's.
inline constexpr long long kTableCacheDefaultCap = kRecordCacheDefaultCap;

class CNATableCache final : public CInterf {
 public:
  CNATableCache();
  ~CNATableCache() override;
  CNATableCache(const CNATableCache&) = delete;
  CNATableCache& operator=(const CNATableCache&) = delete;

  // The cap on the bytes of rows and indexes (set before the load).
  void SetByteCap(long long llBytes) { m_llCap = llBytes; }
  long long llGetByteCap() const { return m_llCap; }
  // Where its indexes take every block (their builds' work areas and
  // their trees' nodes, pools and buckets; tests make memory run out; null:
  // the default heap). Not owned; must outlive the cache.
  void SetHeapForTest(INARecordCacheHeap* pHeap) { m_pHeap = pHeap; }

  // Takes the rows of a finished load (one reference) and the filter they
  // were read under. RCS_CAP_REACHED, nothing taken, when the store does not
  // hold the whole result (a row refused for its cap, the first row not 0,
  // the fetch not complete) or its bytes pass the cap; RCS_BAD_ARGUMENT for
  // no store or a cache loaded already.
  eRECORDCACHESTATUS eTakeRows(CNARecordCache* pclRows, CNAFilter* pclFilter);
  // The rows once loaded (null before).
  CNARecordCache* pclGetFullCache() const { return m_pclRows; }
  // Whether a browse under this filter (null: none; its active state
  // counts) may run on the cache.
  int bServesFilter(CNAFilter* pclFilter) const { return m_clFilterSave.bFilterEquals(pclFilter); }

  // The index of the item named pszItem (pclItem its description), made
  // on the first ask from every row (read into a buffer laid out by
  // piSource). RCS_BAD_ARGUMENT for an item without a key, or a text whose
  // keys would not order and match as its collation does (the cache
  // unchanged), RCS_CAP_REACHED when the index would take the bytes past
  // the cap, RCS_OUT_OF_MEMORY; *ppIndex null then.
  eRECORDCACHESTATUS eGetIndex(const wchar_t* pszItem, CNAItemDescription* pclItem,
                               INADataSourceDescription* piSource, CNATableCacheIndex** ppIndex);
  int nGetIndexCount() const { return static_cast<int>(m_aIndexes.size()); }

  // Row llRow into the record: its original row, then its current row
  // (memos included). 0 when the row is not held or memory runs out.
  int bRestoreRow(long long llRow, CNARecord* pclRecord) const;

  // The statement whose browse the cache was loaded from (not counted;
  // compared only).
  void SetStatementParse(const void* pStatement) { m_pStatementParse = pStatement; }
  int bIsStatementParse(const void* pStatement) const {
    return pStatement != nullptr && pStatement == m_pStatementParse;
  }

  // Bytes of the rows and of every index.
  long long llGetBytes() const;
  long long llGetRowBytes() const;
  long long llGetIndexBytes() const;

 private:
  CNATableCacheIndex* _pclNewRowOrderIndex(eRECORDCACHESTATUS* peStatus) const;
  CNATableCacheIndex* _pclNewItemIndex(CNAItemDescription* pclItem,
                                       INADataSourceDescription* piSource,
                                       eRECORDCACHESTATUS* peStatus) const;
  struct stIndex {
    std::wstring strItem;
    CNATableCacheIndex* pclIndex;
  };
  CNARecordCache* m_pclRows = nullptr;
  CNAFilterSave m_clFilterSave;
  long long m_llCap = kTableCacheDefaultCap;
  std::vector<stIndex> m_aIndexes;
  const void* m_pStatementParse = nullptr;
  INARecordCacheHeap* m_pHeap = nullptr;
};

#endif  // KQ230_STATEMENTS_TABLE_CACHE_H_
