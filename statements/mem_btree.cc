// CMemBTree: making and destroying the tree, node search, the cursor and the
// verification. Insertion, deletion and bulk loading are in
// mem_btree_insert.cc, mem_btree_delete.cc and mem_btree_bulk.cc.
#include "statements/mem_btree.h"

#include <new>

#include "core/xmalloc.h"
#include "statements/mem_btree_node.h"
#include "statements/mem_bucket.h"
#include "statements/obj_alloc.h"

using namespace membtree;

namespace {

// Nodes beyond this are refused at bInit: their sizes then fit any int.
constexpr uint64_t kMaxNodeBytes = uint64_t(1) << 30;

// The pool object itself lives in a block from the same heap and is built in place, with its chunk
// size derived from the object size.
CTObjAlloc* pclNewPool(unsigned int nObjectSize, IObjAllocHeap* pHeap) {
  void* p = CTObjAlloc::s_pNewBlock(pHeap, sizeof(CTObjAlloc));
  if (p == nullptr) return nullptr;
  return new (p) CTObjAlloc(CTObjAlloc::nObjectsPerChunk(nObjectSize), nObjectSize, pHeap);
}

// A null pool is ignored, so a partly made set of pools can be torn down.
void DeletePool(CTObjAlloc* pclPool, IObjAllocHeap* pHeap) {
  if (pclPool == nullptr) return;
  pclPool->~CTObjAlloc();
  CTObjAlloc::s_DelBlock(pHeap, pclPool);
}

// Bytes of the scratch area: an index node of order + 1 keys and order + 2
// children, a carried separator, a key and value kept aside, and the
// tree's last key.
uint64_t nScratchBytes(uint64_t nOrder, uint64_t nKey, uint64_t nSlot) {
  // The order of the terms is the scratch layout that ScratchIndexKeys through AsideValue walk,
  // with the last key placed after the aside value; for example, order 4, key 5 and slot 4 give 25
  // + 6·kPtr + 5 + 5 + 4 + 5 bytes.
  return (nOrder + 1) * nKey + (nOrder + 2) * kPtr + nKey + nKey + nSlot + nKey;
}

}  // namespace

// Its address also serves as a marker: bInit compares the key function against it to switch on the
// memcmp and word search roads.
int CMemBTree::nCompareBytes(const void* pLeft, const void* pRight, unsigned int nSize) {
  return nCompareMemory(static_cast<const byte*>(pLeft), static_cast<const byte*>(pRight), nSize);
}

// Answers null when either the allocation or bInit fails; a tree that failed bInit is destroyed
// here, so the caller never sees half-built state.
CMemBTree* CMemBTree::pclCreate(unsigned int nKeySize, unsigned int nValueSize,
                                PFN_MEMBTREE_COMPARE pfnCompareKey,
                                PFN_MEMBTREE_COMPARE pfnCompareValue, int nOrder,
                                IObjAllocHeap* pHeap) {
  void* p = CTObjAlloc::s_pNewBlock(pHeap, sizeof(CMemBTree));
  if (p == nullptr) return nullptr;
  CMemBTree* pclTree = new (p) CMemBTree(pHeap);
  if (!pclTree->bInit(nKeySize, nValueSize, pfnCompareKey, pfnCompareValue, nOrder)) {
    Destroy(pclTree);
    return nullptr;
  }
  return pclTree;
}

void CMemBTree::Destroy(CMemBTree* pclTree) {
  if (pclTree == nullptr) return;
  // The heap pointer is read before the destructor runs, because the tree's own block is returned
  // to that heap.
  IObjAllocHeap* pHeap = pclTree->m_pHeap;
  pclTree->~CMemBTree();
  CTObjAlloc::s_DelBlock(pHeap, pclTree);
}

CMemBTree::CMemBTree(IObjAllocHeap* pHeap) : m_pHeap(pHeap) {}

CMemBTree::~CMemBTree() { DestroyAll(); }

// The nodes go first, since destroying them hands buckets back to the bucket pools, which must
// still exist; the pools and scratch area follow. Everything is tolerant of null members, so this
// also undoes a bInit that failed partway.
void CMemBTree::DestroyAll() {
  if (m_pbyRoot != nullptr) CMemBTreeOps(*this).DestroySubtree(m_pbyRoot);
  m_pbyRoot = nullptr;
  m_bLastKeyKnown = 0;
  ClearCursor();
  if (m_ppclBucketPools != nullptr) {
    for (int i = 0; i < kBucketClasses; ++i) DeletePool(m_ppclBucketPools[i], m_pHeap);
    CTObjAlloc::s_DelBlock(m_pHeap, m_ppclBucketPools);
    m_ppclBucketPools = nullptr;
  }
  DeletePool(m_pclIndexPool, m_pHeap);
  DeletePool(m_pclLeafPool, m_pHeap);
  m_pclIndexPool = nullptr;
  m_pclLeafPool = nullptr;
  CTObjAlloc::s_DelBlock(m_pHeap, m_pbyScratch);
  m_pbyScratch = nullptr;
  m_pbyLastKey = nullptr;
}

int CMemBTree::bInit(unsigned int nKeySize, unsigned int nValueSize,
                     PFN_MEMBTREE_COMPARE pfnCompareKey, PFN_MEMBTREE_COMPARE pfnCompareValue,
                     int nOrder) {
  // A tree is initialised only once; a second call is refused.
  if (m_pclLeafPool != nullptr) return 0;
  if (nOrder == 0) nOrder = kDefaultOrder;
  // Order 1 would split a full leaf into itself and an empty one.
  if (nOrder < 2 || nOrder > (1 << 20)) return 0;
  if (nKeySize == 0 || pfnCompareKey == nullptr) return 0;
  if (nValueSize != 0 && pfnCompareValue == nullptr) return 0;
  // A slot holds the value or its key's bucket pointer.
  const unsigned int nSlot = nValueSize == 0 ? 0 : (nValueSize < kPtr ? kPtr : nValueSize);
  const uint64_t nIndexBytes =
      kIndexKeys + uint64_t(nOrder) * nKeySize + (uint64_t(nOrder) + 1) * kPtr;
  uint64_t nLeafBytes = kLeafKeys + uint64_t(nOrder) * nKeySize;
  // Leaves with values carry one 32-bit bit word per 32 entries: order 32 gives (31/32 + 1) = 1
  // word, order 64 gives 2 words.
  if (nSlot != 0) nLeafBytes += uint64_t(nOrder) * nSlot + (uint64_t(nOrder - 1) / 32 + 1) * 4;
  // Keeping every size at or below 2^30 makes the casts to unsigned int below exact.
  if (nIndexBytes > kMaxNodeBytes || nLeafBytes > kMaxNodeBytes ||
      nScratchBytes(nOrder, nKeySize, nSlot) > kMaxNodeBytes)
    return 0;
  // The largest bucket holds 64 values.
  if (nValueSize != 0 && uint64_t(nValueSize) * 64 + CMemBucket::kHeaderBytes > kMaxNodeBytes)
    return 0;

  m_nOrder = nOrder;
  // The half order is the fewest keys a non-root node may hold (see bVerifyNode); order 5 gives 2.
  m_nHalfOrder = nOrder / 2;
  m_pfnCompareKey = pfnCompareKey;
  m_bMemcmpKeys = pfnCompareKey == nCompareBytes;
  // The word road is taken only for memcmp order over 4-byte keys and 4-byte values whose slot
  // needs no widening.
  m_bWordRoad = m_bMemcmpKeys && nKeySize == 4 && nValueSize == 4 && nSlot == 4;
  m_pfnCompareValue = pfnCompareValue;
  m_nKeySize = nKeySize;
  m_nValueSize = nValueSize;
  m_nSlotSize = nSlot;
  m_nIndexBytes = static_cast<unsigned int>(nIndexBytes);
  m_nLeafBytes = static_cast<unsigned int>(nLeafBytes);

  m_pclIndexPool = pclNewPool(m_nIndexBytes, m_pHeap);
  m_pclLeafPool = pclNewPool(m_nLeafBytes, m_pHeap);
  m_pbyScratch = static_cast<unsigned char*>(CTObjAlloc::s_pNewBlock(
      m_pHeap, static_cast<unsigned int>(nScratchBytes(nOrder, nKeySize, nSlot))));
  bool bOk = m_pclIndexPool != nullptr && m_pclLeafPool != nullptr && m_pbyScratch != nullptr;
  if (bOk && nValueSize != 0) {
    m_ppclBucketPools =
        static_cast<CTObjAlloc**>(CTObjAlloc::s_pNewBlock(m_pHeap, kBucketClasses * sizeof(CTObjAlloc*)));
    bOk = m_ppclBucketPools != nullptr;
    if (bOk) {
      // Every entry is nulled first so that, if a later pool fails, DestroyAll deletes only the
      // pools that were made.
      for (int i = 0; i < kBucketClasses; ++i) m_ppclBucketPools[i] = nullptr;
      for (int i = 0; i < kBucketClasses && bOk; ++i) {
        m_ppclBucketPools[i] = pclNewPool(CMemBucket::nObjectSize(i, nValueSize), m_pHeap);
        bOk = m_ppclBucketPools[i] != nullptr;
      }
    }
  }
  // The tree's last key sits right after the aside value in the scratch area.
  if (bOk) m_pbyLastKey = CMemBTreeOps(*this).AsideValue() + m_nSlotSize;
  if (!bOk) {
    DestroyAll();
    // After a failure the sizes are zeroed as well, so the tree reads as never initialised.
    m_nOrder = m_nHalfOrder = 0;
    m_nKeySize = m_nValueSize = m_nSlotSize = 0;
    return 0;
  }
  return 1;
}

int CMemBTree::bDelete(const void* pKey, const void* pValue) {
  return CMemBTreeOps(*this).bDelete(pKey, pValue);
}

int CMemBTree::bLoadBulk(const void* pKeys, const void* pValues, int nCount) {
  return CMemBTreeOps(*this).bLoadBulk(static_cast<const unsigned char*>(pKeys),
                                       static_cast<const unsigned char*>(pValues), nCount);
}

int CMemBTree::bDeleteCurrentRecord() {
  if (m_stCursor.m_pbyLeaf == nullptr) return 0;
  // The record's bytes move while the tree changes: keep them aside, step
  // onto the record that follows (the deletion keeps the cursor there), and
  // delete by the copies.
  CMemBTreeOps ops(*this);
  unsigned char* pbyKey = ops.AsideKey();
  unsigned char* pbyValue = ops.AsideValue();
  std::memcpy(pbyKey, pReadKey(), m_nKeySize);
  if (m_nValueSize != 0) std::memcpy(pbyValue, pReadValue(), m_nValueSize);
  // The saved cursor is needed because the step below moves it before the deletion is known to
  // succeed.
  const CIterator stSaved = m_stCursor;
  // A record step moves to the next value of the same key's bucket first; when there is no record
  // after this one, the cursor is cleared, so deleting the last record leaves no current record.
  if (!bAdvance(1, nullptr, 0)) ClearCursor();
  if (!ops.bDelete(pbyKey, m_nValueSize != 0 ? pbyValue : nullptr)) {
    // Only memory can refuse it (a bucket moving down a class): the tree is
    // as it was, and so is the cursor.
    m_stCursor = stSaved;
    return 0;
  }
  return 1;
}

// ---- Search

int CMemBTreeOps::nSearch(const byte* pbyKeys, int n, const void* pKey, int* pbFound) const {
  // Four-byte memcmp keys are compared as words, other memcmp keys by a byte order, and anything
  // else through the tree's key function; all three use the same lower-bound search.
  const unsigned int nKey = K();
  if (bMemcmpKeys()) {
    if (nKey == 4) return nLowerBound(pbyKeys, n, 4, CWordOrder(pKey), pbFound);
    return nLowerBound(pbyKeys, n, nKey, CBytesOrder{static_cast<const byte*>(pKey), nKey},
                       pbFound);
  }
  return nLowerBound(pbyKeys, n, nKey, CFunctionOrder{t.m_pfnCompareKey, pKey, nKey}, pbFound);
}

void CMemBTreeOps::Descend(const void* pKey, Path& p) const {
  int bFound = 0;
  nDescendAndSearch(pKey, p, &bFound);
}

CMemBTreeOps::byte* CMemBTreeOps::pbyFirstLeaf(byte* n) const {
  while (!bIsLeaf(n)) n = Child(n, 0);
  return n;
}

CMemBTreeOps::byte* CMemBTreeOps::pbyLastLeaf(byte* n) const {
  while (!bIsLeaf(n)) n = Child(n, N(n));
  return n;
}

// ---- Entries

CMemBTreeOps::byte* CMemBTreeOps::ScratchIndexKeys() const { return t.m_pbyScratch; }

CMemBTreeOps::byte* CMemBTreeOps::ScratchIndexChildren() const {
  // The scratch area is laid out as order+1 keys, then order+2 child pointers, then the carried
  // key, the aside key and the aside value.
  return ScratchIndexKeys() + size_t(Order() + 1) * K();
}

CMemBTreeOps::byte* CMemBTreeOps::CarryKey() const {
  return ScratchIndexChildren() + size_t(Order() + 2) * kPtr;
}

CMemBTreeOps::byte* CMemBTreeOps::AsideKey() const { return CarryKey() + K(); }

CMemBTreeOps::byte* CMemBTreeOps::AsideValue() const { return AsideKey() + K(); }

int CMemBTreeOps::nEntryRecords(const LeafView& v, int i) const {
  // An entry without a bucket bit holds exactly one record in its slot.
  return bBucket(v, i) ? CMemBucket::nCount(Bucket(v, i)) : 1;
}

int CMemBTreeOps::nSumEntries(const LeafView& v, int n) const {
  // When no bucket bit is set among the first n entries, each entry is one record and the sum is
  // n, with no bucket reads.
  if (!bValues() || n == 0 || !bAnyBitWord(v, 0, n)) return n;
  int nSum = 0;
  for (int i = 0; i < n; ++i) nSum += nEntryRecords(v, i);
  return nSum;
}

int CMemBTreeOps::nSumChildren(byte* n) const {
  int nSum = 0;
  for (int i = 0; i <= N(n); ++i) nSum += Records(Child(n, i));
  return nSum;
}

void CMemBTreeOps::SetBucketEntry(const LeafView& v, int i, byte* pbyBucket) const {
  byte* pbySlot = Slot(v, i);
  // The slot is zeroed before the pointer is stored, so a slot wider than a pointer has no stale
  // bytes.
  std::memset(pbySlot, 0, S());
  Store<byte*>(pbySlot, pbyBucket);
  SetBit(v.pbyBits, i, true);
}

// ---- Nodes

CMemBTreeOps::byte* CMemBTreeOps::pbyNewLeaf() {
  byte* l = static_cast<byte*>(t.m_pclLeafPool->pAllocate());
  if (l == nullptr) return nullptr;
  SetKind(l, kLeaf);
  SetPrev(l, nullptr);
  SetNext(l, nullptr);
  SetN(l, 0);
  SetRecords(l, 0);
  // The bit words are written, not tested first: a fresh object's bytes
  // are not yet values.
  if (bValues()) std::memset(View(l).pbyBits, 0, (size_t(Order() - 1) / 32 + 1) * 4);
  return l;
}

CMemBTreeOps::byte* CMemBTreeOps::pbyNewIndex(int32_t nKind) {
  byte* n = static_cast<byte*>(t.m_pclIndexPool->pAllocate());
  if (n == nullptr) return nullptr;
  SetKind(n, nKind);
  SetN(n, 0);
  SetRecords(n, 0);
  return n;
}

// Leaves and index nodes come from different pools because their sizes differ; the kind stored in
// the node picks the pool.
void CMemBTreeOps::FreeNode(byte* n) {
  if (bIsLeaf(n)) {
    t.m_pclLeafPool->Free(n);
  } else {
    t.m_pclIndexPool->Free(n);
  }
}

void CMemBTreeOps::DestroySubtree(byte* n) {
  // Recursion goes as deep as the tree; a leaf's buckets are returned before the leaf itself.
  if (bIsLeaf(n)) {
    const LeafView v = View(n);
    for (int i = 0; i < N(n); ++i)
      if (bBucket(v, i)) CMemBucket::Destroy(t, Bucket(v, i));
  } else {
    for (int i = 0; i <= N(n); ++i) DestroySubtree(Child(n, i));
  }
  FreeNode(n);
}

// ---- Cursor

void CMemBTree::ClearCursor() {
  m_stCursor.m_pbyLeaf = nullptr;
  m_stCursor.m_nIndex = 0;
  m_stCursor.m_nBucketPos = 0;
  // A rank of -1 means the rank is not known; nGetNumRecord computes it when asked.
  m_stCursor.m_nRank = -1;
}

// The root's count includes every value held in buckets, not just distinct keys.
int CMemBTree::nGetRecordCount() const { return m_pbyRoot == nullptr ? 0 : Records(m_pbyRoot); }

int CMemBTree::GotoFirstRecord() {
  if (m_pbyRoot == nullptr) {
    ClearCursor();
    return 0;
  }
  m_stCursor.m_pbyLeaf = CMemBTreeOps(*this).pbyFirstLeaf(m_pbyRoot);
  m_stCursor.m_nIndex = 0;
  m_stCursor.m_nBucketPos = 0;
  m_stCursor.m_nRank = 0;
  return 1;
}

int CMemBTree::GotoEnd() {
  if (m_pbyRoot == nullptr) {
    ClearCursor();
    return 0;
  }
  CMemBTreeOps ops(*this);
  byte* l = ops.pbyLastLeaf(m_pbyRoot);
  m_stCursor.m_pbyLeaf = l;
  m_stCursor.m_nIndex = N(l) - 1;
  // The cursor lands on the last value of the last entry's bucket, so its rank is the total count
  // less one.
  m_stCursor.m_nBucketPos = ops.nEntryRecords(ops.View(l), N(l) - 1) - 1;
  m_stCursor.m_nRank = Records(m_pbyRoot) - 1;
  return 1;
}

// The descent subtracts whole subtree counts; for example, children holding 10, 7 and 12 records
// with nRank 15 pass child 0 (r becomes 5) and stop in child 1. In the leaf, the last entry takes
// whatever remains as its bucket position.
int CMemBTree::MoveTo(int nRank) {
  if (m_pbyRoot == nullptr || nRank < 0 || nRank >= Records(m_pbyRoot)) return 0;
  CMemBTreeOps ops(*this);
  byte* n = m_pbyRoot;
  int r = nRank;
  while (!bIsLeaf(n)) {
    const int nKeys = N(n);
    int i = 0;
    for (; i < nKeys; ++i) {
      const int nBelow = Records(ops.Child(n, i));
      if (r < nBelow) break;
      r -= nBelow;
    }
    n = ops.Child(n, i);
  }
  const LeafView v = ops.View(n);
  int i = 0;
  for (; i < N(n) - 1; ++i) {
    const int nHere = ops.nEntryRecords(v, i);
    if (r < nHere) break;
    r -= nHere;
  }
  m_stCursor.m_pbyLeaf = n;
  m_stCursor.m_nIndex = i;
  m_stCursor.m_nBucketPos = r;
  m_stCursor.m_nRank = nRank;
  return 1;
}

// The current key is searched again from the root. A separator equal to the key sends the search
// right, because a separator equals its right subtree's first key; the counts of all children to
// the left are added, then the entries before the cursor and its bucket position.
int CMemBTreeOps::nComputeRank() const {
  const CMemBTree::CIterator& c = t.m_stCursor;
  const byte* pbyKey = LKey(View(c.m_pbyLeaf), c.m_nIndex);
  int nRank = 0;
  byte* n = t.m_pbyRoot;
  while (!bIsLeaf(n)) {
    int bFound = 0;
    const int nChild = nSearch(IKey(n, 0), N(n), pbyKey, &bFound) + (bFound ? 1 : 0);
    for (int i = 0; i < nChild; ++i) nRank += Records(Child(n, i));
    n = Child(n, nChild);
  }
  const LeafView v = View(n);
  for (int i = 0; i < c.m_nIndex; ++i) nRank += nEntryRecords(v, i);
  return nRank + c.m_nBucketPos;
}

int CMemBTree::nGetNumRecord() {
  if (m_stCursor.m_pbyLeaf == nullptr) return -1;
  // The rank is cached, so later record steps can update it without a new descent.
  if (m_stCursor.m_nRank < 0) m_stCursor.m_nRank = CMemBTreeOps(*this).nComputeRank();
  return m_stCursor.m_nRank;
}

// Answers whether every step was taken, with pnDone set to the steps actually made. bByKey steps
// over whole entries, counting each distinct key once and ignoring bucket positions, so afterwards
// the rank is left unknown.
int CMemBTree::bAdvance(int nSteps, int* pnDone, int bByKey) {
  if (pnDone != nullptr) *pnDone = 0;
  CIterator& c = m_stCursor;
  // Without a cursor, only a zero-step move succeeds.
  if (c.m_pbyLeaf == nullptr) return nSteps == 0;
  // The count is held as a long long so that negating the most negative int cannot overflow.
  const long long llWanted = nSteps < 0 ? -static_cast<long long>(nSteps) : nSteps;
  // Long record steps go by rank through the counts.
  if (!bByKey && llWanted > 64) {
    const long long llFrom = nGetNumRecord();
    long long llTo = llFrom + nSteps;
    if (llTo < 0) llTo = 0;
    if (llTo >= Records(m_pbyRoot)) llTo = Records(m_pbyRoot) - 1;
    MoveTo(static_cast<int>(llTo));
    const long long llDone = llTo > llFrom ? llTo - llFrom : llFrom - llTo;
    if (pnDone != nullptr) *pnDone = static_cast<int>(llDone);
    return llDone == llWanted;
  }
  CMemBTreeOps ops(*this);
  long long llDone = 0;
  while (llDone < llWanted) {
    LeafView v = ops.View(c.m_pbyLeaf);
    if (nSteps > 0) {
      if (!bByKey && c.m_nBucketPos + 1 < ops.nEntryRecords(v, c.m_nIndex)) {
        ++c.m_nBucketPos;
      } else if (c.m_nIndex + 1 < N(c.m_pbyLeaf)) {
        ++c.m_nIndex;
        c.m_nBucketPos = 0;
      } else if (Next(c.m_pbyLeaf) != nullptr) {
        c.m_pbyLeaf = Next(c.m_pbyLeaf);
        c.m_nIndex = 0;
        c.m_nBucketPos = 0;
      } else {
        break;
      }
    } else {
      if (!bByKey && c.m_nBucketPos > 0) {
        --c.m_nBucketPos;
      } else {
        if (c.m_nIndex > 0) {
          --c.m_nIndex;
        } else if (Prev(c.m_pbyLeaf) != nullptr) {
          c.m_pbyLeaf = Prev(c.m_pbyLeaf);
          c.m_nIndex = N(c.m_pbyLeaf) - 1;
        } else {
          break;
        }
        v = ops.View(c.m_pbyLeaf);
        // Stepping back by record lands on the previous entry's last bucket value; stepping back
        // by key lands on its first.
        c.m_nBucketPos = bByKey ? 0 : ops.nEntryRecords(v, c.m_nIndex) - 1;
      }
    }
    ++llDone;
  }
  if (bByKey) {
    c.m_nRank = -1;
  } else if (c.m_nRank >= 0) {
    c.m_nRank += static_cast<int>(nSteps > 0 ? llDone : -llDone);
  }
  if (pnDone != nullptr) *pnDone = static_cast<int>(llDone);
  return llDone == llWanted;
}

const void* CMemBTree::pReadKey() const {
  if (m_stCursor.m_pbyLeaf == nullptr) return nullptr;
  CMemBTreeOps ops(const_cast<CMemBTree&>(*this));
  return ops.LKey(ops.View(m_stCursor.m_pbyLeaf), m_stCursor.m_nIndex);
}

const void* CMemBTree::pReadValue() const {
  if (m_stCursor.m_pbyLeaf == nullptr || m_nValueSize == 0) return nullptr;
  CMemBTreeOps ops(const_cast<CMemBTree&>(*this));
  const LeafView v = ops.View(m_stCursor.m_pbyLeaf);
  // For a key with several values, the value is the one at the cursor's bucket position; otherwise
  // it is the slot's own value.
  if (ops.bBucket(v, m_stCursor.m_nIndex))
    return CMemBucket::pbyValueAt(*this, ops.Bucket(v, m_stCursor.m_nIndex),
                                  m_stCursor.m_nBucketPos);
  return ops.Slot(v, m_stCursor.m_nIndex);
}

int CMemBTree::nNumDuplicates() const {
  if (m_stCursor.m_pbyLeaf == nullptr) return 0;
  CMemBTreeOps ops(const_cast<CMemBTree&>(*this));
  return ops.nEntryRecords(ops.View(m_stCursor.m_pbyLeaf), m_stCursor.m_nIndex);
}

const void* CMemBTree::pSearch(const void* pKey, int* pbExact) {
  if (pbExact != nullptr) *pbExact = 0;
  if (m_pbyRoot == nullptr || pKey == nullptr) {
    ClearCursor();
    return nullptr;
  }
  CMemBTreeOps ops(*this);
  Path p;
  int bFound = 0;
  const int nPos = ops.nDescendAndSearch(pKey, p, &bFound);
  byte* l = p.pbyLeaf;
  int i = nPos;
  // A search position past the leaf's last key continues at the next leaf's first entry; past the
  // last leaf, the cursor is cleared and null answered.
  if (i == N(l)) {
    l = Next(l);
    i = 0;
    if (l == nullptr) {
      ClearCursor();
      return nullptr;
    }
  }
  m_stCursor.m_pbyLeaf = l;
  m_stCursor.m_nIndex = i;
  m_stCursor.m_nBucketPos = 0;
  m_stCursor.m_nRank = -1;
  if (pbExact != nullptr) *pbExact = bFound;
  return pReadKey();
}

// The key must be present; the value is then looked up in the bucket, or compared with the single
// slot. The cursor moves only when both match.
int CMemBTree::bFindRecord(const void* pKey, const void* pValue) {
  if (m_pbyRoot == nullptr || pKey == nullptr || (m_nValueSize != 0 && pValue == nullptr))
    return 0;
  CMemBTreeOps ops(*this);
  Path p;
  int bFound = 0;
  const int nPos = ops.nDescendAndSearch(pKey, p, &bFound);
  const LeafView v = ops.View(p.pbyLeaf);
  if (!bFound) return 0;
  int nBucketPos = 0;
  if (m_nValueSize != 0) {
    if (ops.bBucket(v, nPos)) {
      int bHeld = 0;
      nBucketPos = CMemBucket::nFind(*this, ops.Bucket(v, nPos), pValue, &bHeld);
      if (!bHeld) return 0;
    } else if (m_pfnCompareValue(pValue, ops.Slot(v, nPos), m_nValueSize) != 0) {
      return 0;
    }
  }
  m_stCursor.m_pbyLeaf = p.pbyLeaf;
  m_stCursor.m_nIndex = nPos;
  m_stCursor.m_nBucketPos = nBucketPos;
  m_stCursor.m_nRank = -1;
  return 1;
}

// ---- State

size_t CMemBTree::nGetHeapBytes() const {
  size_t n = 0;
  if (m_pclIndexPool != nullptr) n += m_pclIndexPool->nGetHeapBytes();
  if (m_pclLeafPool != nullptr) n += m_pclLeafPool->nGetHeapBytes();
  if (m_ppclBucketPools == nullptr) return n;
  for (int i = 0; i < kBucketClasses; ++i) n += m_ppclBucketPools[i]->nGetHeapBytes();
  // Nested bucket memory is summed leaf by leaf, but only when the nested class holds objects,
  // which spares the walk otherwise.
  if (m_pbyRoot == nullptr || m_ppclBucketPools[CMemBucket::kNestedClass]->nGetNumObjects() == 0)
    return n;
  CMemBTreeOps ops(const_cast<CMemBTree&>(*this));
  for (byte* l = ops.pbyFirstLeaf(m_pbyRoot); l != nullptr; l = Next(l)) {
    const LeafView v = ops.View(l);
    for (int i = 0; i < N(l); ++i)
      if (ops.bBucket(v, i)) n += CMemBucket::nNestedHeapBytes(ops.Bucket(v, i));
  }
  return n;
}

unsigned int CMemBTree::TEST_nIndexNodeBytes() const { return m_nIndexBytes; }
unsigned int CMemBTree::TEST_nLeafBytes() const { return m_nLeafBytes; }

const CTObjAlloc* CMemBTree::TEST_pclBucketPool(int nClass) const {
  if (m_ppclBucketPools == nullptr || nClass < 0 || nClass >= kBucketClasses) return nullptr;
  return m_ppclBucketPools[nClass];
}

int CMemBTree::TEST_nDepth() const {
  if (m_pbyRoot == nullptr) return 0;
  CMemBTreeOps ops(const_cast<CMemBTree&>(*this));
  int nDepth = 0;
  // The root is always an index node, so a tree whose root sits directly over one leaf has depth
  // 1.
  for (byte* n = m_pbyRoot; !bIsLeaf(n); n = ops.Child(n, 0)) ++nDepth;
  return nDepth;
}

int CMemBTree::TEST_nLeafKeys(int nLeaf) const {
  if (m_pbyRoot == nullptr) return -1;
  CMemBTreeOps ops(const_cast<CMemBTree&>(*this));
  byte* l = ops.pbyFirstLeaf(m_pbyRoot);
  // Leaves are counted along the next chain from the leftmost; -1 answers a tree or leaf that does
  // not exist.
  for (int i = 0; l != nullptr && i < nLeaf; ++i) l = Next(l);
  return l == nullptr ? -1 : N(l);
}

// ---- Verification

int CMemBTreeOps::bVerifyNode(byte* n, int nLevel, int nLeafLevel, const byte* pbyLow,
                              const byte* pbyHigh, byte** ppbyPrevLeaf,
                              int* pbCursorSeen) const {
  const int nKeys = N(n);
  if (nKeys > Order()) return 0;
  if (nLevel == nLeafLevel) {
    if (Kind(n) != kLeaf || nKeys < 1) return 0;
    // Only the one leaf under a root with no keys may hold fewer than half order keys.
    const bool bOnlyLeaf = nLeafLevel == 1 && N(t.m_pbyRoot) == 0;
    if (!bOnlyLeaf && nKeys < t.m_nHalfOrder) return 0;
    const LeafView v = View(n);
    // Ascending keys, the first equal to the separator handed down (the
    // lower bound), the last below the upper bound.
    for (int i = 0; i < nKeys; ++i) {
      if (i > 0 && nCompareKeyBytes(LKey(v, i - 1), LKey(v, i)) >= 0) return 0;
      if (bBucket(v, i) && !CMemBucket::bVerify(t, Bucket(v, i))) return 0;
    }
    // A leaf's first key must equal the separator that leads to it, since separators are copies of
    // their right leaf's first key.
    if (pbyLow != nullptr && nCompareKeyBytes(LKey(v, 0), pbyLow) != 0) return 0;
    if (pbyHigh != nullptr && nCompareKeyBytes(LKey(v, nKeys - 1), pbyHigh) >= 0) return 0;
    // Bits past the live entries must be clear, or a later insertion would read a stale bucket
    // mark.
    if (bValues())
      for (int i = nKeys; i < Order(); ++i)
        if (bBit(v.pbyBits, i)) return 0;
    if (Records(n) != nSumEntries(v, nKeys)) return 0;
    // Visiting leaves in key order checks the prev and next links against one another.
    if (Prev(n) != *ppbyPrevLeaf) return 0;
    if (*ppbyPrevLeaf != nullptr && Next(*ppbyPrevLeaf) != n) return 0;
    *ppbyPrevLeaf = n;
    if (t.m_stCursor.m_pbyLeaf == n) {
      const CMemBTree::CIterator& c = t.m_stCursor;
      if (c.m_nIndex < 0 || c.m_nIndex >= nKeys) return 0;
      if (c.m_nBucketPos < 0 || c.m_nBucketPos >= nEntryRecords(v, c.m_nIndex)) return 0;
      *pbCursorSeen = 1;
    }
    return 1;
  }
  if (Kind(n) != (nLevel == 0 ? kRootNode : kIndexNode)) return 0;
  if (nLevel > 0 && nKeys < t.m_nHalfOrder) return 0;
  // A root without keys is valid only directly above the leaf level, as the holder of a lone leaf.
  if (nLevel == 0 && nKeys == 0 && nLeafLevel != 1) return 0;
  for (int i = 1; i < nKeys; ++i)
    if (nCompareKeyBytes(IKey(n, i - 1), IKey(n, i)) >= 0) return 0;
  if (nKeys > 0) {
    // An index node's keys must lie strictly above its lower bound, because that bound equals the
    // first key of the leftmost leaf below.
    if (pbyLow != nullptr && nCompareKeyBytes(IKey(n, 0), pbyLow) <= 0) return 0;
    if (pbyHigh != nullptr && nCompareKeyBytes(IKey(n, nKeys - 1), pbyHigh) >= 0) return 0;
  }
  int nSum = 0;
  for (int i = 0; i <= nKeys; ++i) {
    byte* c = Child(n, i);
    if (c == nullptr) return 0;
    if (!bVerifyNode(c, nLevel + 1, nLeafLevel, i == 0 ? pbyLow : IKey(n, i - 1),
                     i == nKeys ? pbyHigh : IKey(n, i), ppbyPrevLeaf, pbCursorSeen))
      return 0;
    nSum += Records(c);
  }
  // Every node's count must equal the sum of its children's counts, which MoveTo and nComputeRank
  // rely on.
  return Records(n) == nSum;
}

int CMemBTree::bVerify() {
  // A tree that was never initialised fails verification.
  if (m_pclLeafPool == nullptr) return 0;
  if (m_pbyRoot == nullptr) return m_stCursor.m_pbyLeaf == nullptr;
  CMemBTreeOps ops(*this);
  if (Kind(m_pbyRoot) != kRootNode) return 0;
  int nLeafLevel = 0;
  for (byte* n = m_pbyRoot; !bIsLeaf(n); n = ops.Child(n, 0)) {
    // A path deeper than kMaxDepth is refused before the recursive walk.
    if (++nLeafLevel >= kMaxDepth) return 0;
  }
  byte* pbyPrevLeaf = nullptr;
  int bCursorSeen = 0;
  if (!ops.bVerifyNode(m_pbyRoot, 0, nLeafLevel, nullptr, nullptr, &pbyPrevLeaf, &bCursorSeen))
    return 0;
  // The last leaf visited must also end the next chain.
  if (pbyPrevLeaf == nullptr || Next(pbyPrevLeaf) != nullptr) return 0;
  if (m_stCursor.m_pbyLeaf != nullptr) {
    if (!bCursorSeen) return 0;
    // A cursor must point into a visited leaf, and a cached rank must match a fresh computation.
    if (m_stCursor.m_nRank >= 0 && m_stCursor.m_nRank != ops.nComputeRank()) return 0;
  }
  return 1;
}
