// CNATableCacheIndex: the order of one item over the rows of a table cache
// (CNATableCache): an in-memory B+tree (CMemBTree) of (the item's key, the
// row's number), and the cursor of the browse that walks it.
//
// Keys are the record cache's column-index keys (statements/index_key_form.h:
// a lead byte that puts NULL first, then the sortable key that
// CIndexFixedSizeItem or CIndexItem builds from the item's slot). The rows of
// a table cache are numbered in the unique order of the table's default
// browse item, and the tree orders equal keys by row number, so a walk
// forwards gives `ORDER BY item, key` and a walk backwards `ORDER BY item
// DESC, key DESC`, as the server gives them.
//
// The cursor stands on one record, or outside the rows: before the first
// (a browse not yet begun, or one that ran off the front) or after the last.
// A move from outside goes on as a browse does: next from before the first
// reads the first row, previous from after the last reads the last one.
//
// Ownership: the index owns its tree and its key builder. Made by pclCreate
// (from keys given) or pclBuild (from the rows of a record cache); deleted
// by its table cache.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_STATEMENTS_TABLE_CACHE_INDEX_H_
#define KQ230_STATEMENTS_TABLE_CACHE_INDEX_H_

#include <cstddef>

#include "kq230/parse_direction.h"
#include "statements/obj_alloc.h"
#include "statements/record_cache.h"

class CMemBTree;
class CIndexFixedSizeItem;
class CIndexItem;
class CNAItemDescription;
class CNAZBRecord;

class CNATableCacheIndex {
 public:
  // Where the cursor stands.
  enum ePLACE : int { PLACE_BEFORE_FIRST = -1, PLACE_ON_RECORD = 0, PLACE_AFTER_LAST = 1 };

  ~CNATableCacheIndex();
  CNATableCacheIndex(const CNATableCacheIndex&) = delete;
  CNATableCacheIndex& operator=(const CNATableCacheIndex&) = delete;

  // An index of nRows keys of nKeySize bytes each, key i being row i's
  // (pKeys holds nRows * nKeySize bytes). Null, with *peStatus
  // RCS_BAD_ARGUMENT (no key size, a negative count, rows past 2^31 - 1)
  // or RCS_OUT_OF_MEMORY.
  // Every block of the index (the row numbers and keys of its build, given
  // back before it returns; the tree's nodes, pools and work areas, kept)
  // comes from pHeap (null: the default heap), which must outlive it.
  static CNATableCacheIndex* pclCreate(const unsigned char* pKeys, unsigned int nKeySize,
                                       long long nRows, eRECORDCACHESTATUS* peStatus,
                                       INARecordCacheHeap* pHeap = nullptr);
  // The index of pclItem over every row of pclRows, each row read into
  // pclScratch (a buffer of the rows' layout) and keyed from its slot.
  // Null, with *peStatus: RCS_BAD_ARGUMENT for an item that has no key
  // (a memo, an array, a composed key), RCS_OUT_OF_MEMORY, or the record
  // cache's own status for a row it cannot give back.
  static CNATableCacheIndex* pclBuild(const CNARecordCache* pclRows, CNAItemDescription* pclItem,
                                      CNAZBRecord* pclScratch, eRECORDCACHESTATUS* peStatus,
                                      INARecordCacheHeap* pHeap = nullptr);

  // ---- The browse
  // Moves the cursor as a browse moves (first: the llStep-th row from the
  // front; last: from the back; next, previous: llStep rows on; current:
  // stays) and gives the row reached in *pllRow, or -1 when the move ran
  // off an end (the cursor then stands outside the rows on that side).
  // REQUIRES: llStep >= 1 (0 for current).
  int bGetRecordPosition(eNA_PARSEDIRECTION eDirection, long long llStep, long long* pllRow);
  // The cursor on the first record whose key is not below pKey's first
  // nKeyBytes bytes (the rest of the key as if all 0: a prefix finds the
  // first key that begins with it); *pllRow its row, -1 (after the last)
  // when every key is below.
  // REQUIRES: pKey holds nKeyBytes bytes (may be null for none).
  int bSeek(const unsigned char* pKey, unsigned int nKeyBytes, long long* pllRow);
  // The cursor's key (null outside the rows).
  const unsigned char* pGetCurrentKey();
  // The cursor's rank (from 0), -1 outside the rows.
  long long llGetRank();
  // The cursor to rank llRank; *pllRow its row. 0, cursor unchanged, when
  // there is no such rank.
  int bMoveToRank(long long llRank, long long* pllRow);
  // The cursor to row llRow, whose key is pKey (built from the row). 0,
  // cursor unchanged, when the index holds no such record.
  int bMoveToRow(const unsigned char* pKey, long long llRow);
  // The first row (in row order) among those whose key is pKey that pfnIs
  // accepts (asked row by row, pContext passed on), -1 when none does. The
  // cursor stays where it stood: the index may be a browse's.
  // REQUIRES: pKey holds nGetKeySize() bytes.
  long long llFindRow(const unsigned char* pKey, int (*pfnIs)(void* pContext, long long llRow),
                      void* pContext);
  // The cursor outside the rows, on that side.
  void SetOutside(ePLACE ePlace);
  ePLACE eGetPlace() const { return m_ePlace; }

  // ---- Keys of the item (indexes made by pclBuild only)
  unsigned int nGetKeySize() const { return m_nKeySize; }
  // Writes the key of the item's value in the buffer. 0 for an index
  // made from keys given.
  // REQUIRES: pKey holds nGetKeySize() bytes.
  int bBuildKey(const CNAZBRecord* pclRecord, unsigned char* pKey) const;
  // Bytes of the key that hold a text's first nUnits units (of a text or
  // Unicode item; the whole key for any other): what a generic seek
  // compares.
  unsigned int nGetPrefixBytes(unsigned int nUnits) const;
  // Whether the key items are texts (a generic seek compares a prefix).
  int bIsTextKey() const { return m_nUnitBytes != 0; }

  long long llGetCount() const;
  // Bytes the tree holds (the index object itself not counted).
  size_t nGetBytes() const;
  int bVerify();

 private:
  // The tree's blocks from a record cache heap.
  class CTreeHeap final : public IObjAllocHeap {
   public:
    void* pNew(unsigned int nSize) override { return m_pHeap->pNew(nSize); }
    void Del(void* pBlock) override {
      if (pBlock != nullptr) m_pHeap->Del(pBlock);
    }
    INARecordCacheHeap* m_pHeap = nullptr;
  };

  CNATableCacheIndex() = default;
  int _bRowOfCursor(long long* pllRow);

  // Set before the tree is made, kept until it goes (declared first: it
  // outlives the tree).
  CTreeHeap m_clTreeHeap;
  CMemBTree* m_pclTree = nullptr;
  unsigned int m_nKeySize = 0;
  // Bytes a text unit takes in the key (1 for an 8-bit text, 2 for a
  // Unicode one); 0 for any other item.
  unsigned int m_nUnitBytes = 0;
  CIndexFixedSizeItem* m_pclFixed = nullptr;
  CIndexItem* m_pclText = nullptr;
  ePLACE m_ePlace = PLACE_BEFORE_FIRST;
  unsigned char* m_pbySeekKey = nullptr;
};

#endif  // KQ230_STATEMENTS_TABLE_CACHE_INDEX_H_
