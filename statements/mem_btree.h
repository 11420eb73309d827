// CMemBTree: an ordered in-memory map from fixed-size keys to fixed-size
// values that allows duplicate keys; the record cache's column indexes keep
// one per indexed column (key = the column's sortable key bytes, value = the
// record number).
//
// Keys and values are opaque byte strings compared by the caller's
// functions (left, right, size) -> <0, 0, >0. The records are ordered by key,
// then by value: duplicates of a key iterate in value order. A (key, value)
// pair is held at most once; a tree of value size 0 holds keys only, each
// at most once.
//
// Nodes (every word 4 bytes on i386; nodes come from CTObjAlloc pools and
// may lie at unaligned addresses, so every field is accessed with memcpy):
//   index node: kind (1, or 3 for the root), key count n, records below it
//     (duplicates counted), keys[order], children[order + 1]. Key i
//     separates child i and child i + 1 and equals the first key of the
//     leftmost leaf under child i + 1. Size order * (key + 4) + 16.
//   leaf: kind 2, previous leaf, next leaf (a doubly linked list in key
//     order), key count, records (a key with a bucket counts its values),
//     keys[order]; with values, slots[order] of the slot size and a bucket
//     bit field of (order - 1) / 32 + 1 words (bit i % 32 of word i / 32 set
//     when slot i holds a bucket pointer). Size order * key + 20, with
//     values order * (slot + key) + ((order - 1) / 32) * 4 + 24.
//   The slot size is the value size raised to the size of a pointer (4 on
//   i386), since a slot holds either the value or its key's bucket pointer.
// The root is always an index node; a tree with records has a leaf under it;
// every leaf is at the same depth; keys are unique within the leaves, repeated
// keys keep their values in a bucket (statements/mem_bucket.h). Every node
// but the root (and the only leaf) holds at least half the order of keys.
//
// Insertion prefers passing entries to a sibling with room under the same
// parent over a split (fuller nodes; a full leaf passes one entry to a
// sibling with fewer than order keys); deletion borrows from such a sibling
// when it has more than half the order, else merges with it; separators stay
// equal to the first key of their right subtree throughout.
//
// The cursor (CIterator): leaf, index in the leaf, position in the key's
// bucket, and the rank (record number from 0, or unknown after a change:
// computed again on demand in O(log n) from the record counts). Every
// insertion, rotation, split, merge and deletion keeps the cursor on its
// record; deleting the cursor's own record through bDelete clears it,
// through bDeleteCurrentRecord moves it to the record that followed.
//
// Failures: every operation answers 0 and leaves the tree as it was: bad
// arguments, a pair already held, a pair not held, and memory running out
// (the nodes and buckets an operation needs are taken before anything
// moves).
//
// Ownership: the tree owns its pools, nodes and buckets; keys and values are
// copied in. Pointers from pReadKey / pReadValue stay valid until the next
// change of the tree.
// Threads: none of its own and no lock; one thread at a time.
// Speed: bench/btree_bench, against std::map<int32_t, int32_t> on 1,000,000
// keys, emulated (qemu-i386): insertions take 0.42 of the map's time
// (random) and 0.19 (ascending), lookups 0.38, deletions 0.43, 32-byte keys
// 0.77; 11.2 bytes per key (random) against the map's 32 (figures and
// conditions in that file's header). Trees whose key function is
// nCompareBytes compare keys inline, without a call per comparison; the
// descent, the shift of a leaf and an entry's copy are inlined into bInsert
// and pSearch, and an insertion beyond the greatest key goes down the
// rightmost path. Four-byte keys with four-byte values (an integer column's
// index) insert through a road of their own: one function that starts a
// page of code, calls nothing short of a split and moves entries a word
// at a time (statements/mem_btree_insert.cc says why).
#ifndef KQ230_STATEMENTS_MEM_BTREE_H_
#define KQ230_STATEMENTS_MEM_BTREE_H_

#include <cstddef>
#include <cstdint>

class CTObjAlloc;
class IObjAllocHeap;

// (left, right, size) -> <0, 0, >0.
typedef int (*PFN_MEMBTREE_COMPARE)(const void* pLeft, const void* pRight, unsigned int nSize);

class CMemBTree {
 public:
  static constexpr int kDefaultOrder = 32;
  static constexpr int kBucketClasses = 7;

  // The tree's cursor. Rank -1: not known (computed on demand).
  struct CIterator {
    unsigned char* m_pbyLeaf = nullptr;  // null: no current record
    int m_nIndex = 0;
    int m_nBucketPos = 0;
    int m_nRank = -1;
  };

  // A tree made and initialised (bInit), or null when bInit refuses or
  // memory runs out (the half-made tree is destroyed). Every block of the
  // tree (itself, its pools' chunks, its scratch, a bulk load's work
  // areas) comes from pHeap (null: XMALLOC), which must outlive it.
  static CMemBTree* pclCreate(unsigned int nKeySize, unsigned int nValueSize,
                              PFN_MEMBTREE_COMPARE pfnCompareKey,
                              PFN_MEMBTREE_COMPARE pfnCompareValue, int nOrder = 0,
                              IObjAllocHeap* pHeap = nullptr);
  // Destroys a tree from pclCreate (null accepted).
  static void Destroy(CMemBTree* pclTree);

  // Blocks from pHeap (null: XMALLOC), which must outlive the tree.
  explicit CMemBTree(IObjAllocHeap* pHeap = nullptr);
  ~CMemBTree();
  CMemBTree(const CMemBTree&) = delete;
  CMemBTree& operator=(const CMemBTree&) = delete;

  // Order 0 means 32; any other order d >= 2 has half order d / 2; order 1
  // (a split would move nothing) and negative orders are refused. Key size
  // 0, a missing compare function (the value one only when values are
  // stored), or nodes that would pass 1 GiB are refused. Makes the node
  // pools and, when values are stored, the seven bucket pools. 0 on refusal
  // or when memory runs out; a tree already initialised refuses.
  int bInit(unsigned int nKeySize, unsigned int nValueSize, PFN_MEMBTREE_COMPARE pfnCompareKey,
            PFN_MEMBTREE_COMPARE pfnCompareValue, int nOrder = 0);

  // ---- Changes (0: refused or no memory, tree unchanged)
  // Adds the record. 0 when the pair is held already (keys only: the key).
  // The first record of an empty tree leaves the cursor on it.
  int bInsert(const void* pKey, const void* pValue);
  // Removes the record (keys only: pValue is ignored). 0 when not held.
  int bDelete(const void* pKey, const void* pValue);
  // Removes the cursor's record; the cursor moves to the record that
  // followed (cleared when there was none). 0 without a current record.
  int bDeleteCurrentRecord();
  // Adds nCount pairs (keys: nCount * key size bytes; values: nCount *
  // value size bytes, null for keys only) to what the tree holds, sorted
  // here, and rebuilds it bottom-up with full leaves. 0 (tree unchanged)
  // when a pair is given twice or is held already, or memory runs out.
  // The cursor is cleared.
  int bLoadBulk(const void* pKeys, const void* pValues, int nCount);

  // ---- Lookups (they move the cursor)
  // The cursor goes to the first record whose key is not below pKey; answers
  // its key, or null (cursor cleared) when every key is below. *pbExact
  // (may be null): 1 when that key equals pKey, else 0.
  const void* pSearch(const void* pKey, int* pbExact);
  // The cursor goes to this record; 0 (cursor unchanged) when not held.
  int bFindRecord(const void* pKey, const void* pValue);

  // ---- Cursor
  // 0 (cursor cleared) on an empty tree.
  int GotoFirstRecord();
  // To the last record; 0 (cursor cleared) on an empty tree.
  int GotoEnd();
  // Moves nSteps records forward (negative: backward), or nSteps keys when
  // bByKey (landing on a key's first value). *pnDone (may be null): the
  // steps done. 1 when every step was done; at either end the cursor stays
  // on the last record reached and the answer is 0.
  int bAdvance(int nSteps, int* pnDone, int bByKey);
  // To record number nRank (from 0), in O(log n); 0 (cursor unchanged)
  // when there is no such record.
  int MoveTo(int nRank);
  // The cursor's record number, -1 without a current record.
  int nGetNumRecord();
  // The cursor's key and value (null without a current record; the value
  // also null for a keys-only tree). Unaligned: read them with memcpy.
  const void* pReadKey() const;
  const void* pReadValue() const;
  // Values of the cursor's key (0 without a current record).
  int nNumDuplicates() const;
  int bHasCurrent() const { return m_stCursor.m_pbyLeaf != nullptr; }
  void ClearCursor();

  // ---- State
  int nGetRecordCount() const;
  int nGetOrder() const { return m_nOrder; }
  int nGetHalfOrder() const { return m_nHalfOrder; }
  unsigned int nGetKeySize() const { return m_nKeySize; }
  unsigned int nGetValueSize() const { return m_nValueSize; }
  unsigned int nGetValueSlotSize() const { return m_nSlotSize; }
  IObjAllocHeap* pGetHeap() const { return m_pHeap; }
  // Bytes the tree holds in its pools' chunks (buckets' nested trees
  // included); the tree object itself not counted.
  size_t nGetHeapBytes() const;
  // 1 when key order, separators, record counts, fill, leaf links, bucket
  // bits and buckets (nested trees included) and the cursor all hold.
  int bVerify();

  // Pool objects of an index node and of a leaf (for tests of the sizes).
  unsigned int TEST_nIndexNodeBytes() const;
  unsigned int TEST_nLeafBytes() const;
  const CTObjAlloc* TEST_pclBucketPool(int nClass) const;
  // Depth of the leaves below the root (0 for an empty tree).
  int TEST_nDepth() const;
  // Keys of leaf nLeaf (from the first), -1 beyond the last.
  int TEST_nLeafKeys(int nLeaf) const;

  // memcmp as a compare function.
  static int nCompareBytes(const void* pLeft, const void* pRight, unsigned int nSize);

 private:
  friend class CMemBTreeOps;
  friend class CMemBucket;

  int nCompareKey(const void* pLeft, const void* pRight) const {
    return m_pfnCompareKey(pLeft, pRight, m_nKeySize);
  }
  void DestroyAll();

  IObjAllocHeap* m_pHeap = nullptr;
  CTObjAlloc* m_pclIndexPool = nullptr;
  CTObjAlloc* m_pclLeafPool = nullptr;
  int m_nOrder = 0;
  int m_nHalfOrder = 0;
  PFN_MEMBTREE_COMPARE m_pfnCompareKey = nullptr;
  // 1 when m_pfnCompareKey is nCompareBytes: keys compare inline.
  int m_bMemcmpKeys = 0;
  // 1 when those keys are four bytes long and the values too, in slots of
  // four bytes (an integer column's index, where pointers are four bytes):
  // insertion takes a road of its own (bInsert).
  int m_bWordRoad = 0;
  PFN_MEMBTREE_COMPARE m_pfnCompareValue = nullptr;
  unsigned int m_nKeySize = 0;
  unsigned int m_nValueSize = 0;
  unsigned int m_nSlotSize = 0;
  CTObjAlloc** m_ppclBucketPools = nullptr;
  unsigned char* m_pbyRoot = nullptr;
  CIterator m_stCursor;
  // 1 when the scratch area holds a copy of the greatest key: insertions
  // beyond it (ascending loads) take the rightmost path without a
  // comparison. Learnt from insertions, forgotten when a key goes.
  int m_bLastKeyKnown = 0;
  // Layout of a node, computed at bInit.
  unsigned int m_nIndexBytes = 0;
  unsigned int m_nLeafBytes = 0;
  // Room for the order + 1 keys of an index node being split, for a key
  // and value kept aside, and for the greatest key (m_pbyLastKey).
  unsigned char* m_pbyScratch = nullptr;
  unsigned char* m_pbyLastKey = nullptr;
};

#endif  // KQ230_STATEMENTS_MEM_BTREE_H_
