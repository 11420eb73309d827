/*
 * Implements the duplicate-value buckets of a CMemBTree. Each bucket is a pool object holding a
 * count and class header, followed either by a sorted inline array of values or by a pointer to a
 * nested keys-only tree. Creation picks the smallest class that fits the count. Insertion and
 * removal edit the array in place while it fits; otherwise they copy into a bucket one class up or
 * down, and free the old one only once the new one is complete. Lookups bisect the inline array or
 * search the nested tree, and nested reads go through that tree's cursor. Pools come from the
 * owner's m_ppclBucketPools, indexed by class.
 */
#include "statements/mem_bucket.h"

#include <cstdint>
#include <cstring>

#include "statements/mem_btree.h"
#include "statements/mem_btree_node.h"
#include "statements/obj_alloc.h"

using namespace membtree;

// The gap between one class's capacity and the next class's threshold gives hysteresis. A full
// class 3 (16 values) moves to class 4 at 17, and only returns to class 3 when the count falls to
// 9. Capacity 0 marks the nested class.
const CMemBucket::_stSizeClass CMemBucket::mg_stTabSizeThreshold[7] = {
    {0, 2}, {1, 4}, {2, 8}, {6, 16}, {9, 32}, {18, 64}, {56, 0}};

namespace {

byte* pbyValues(byte* b) { return b + CMemBucket::kHeaderBytes; }
CMemBTree* pclNested(const byte* b) {
  // In a nested bucket the tree pointer sits where the values would start, read with LoadPtr since
  // it may be unaligned.
  return reinterpret_cast<CMemBTree*>(LoadPtr(b + CMemBucket::kHeaderBytes));
}
void SetHeader(byte* b, int nCount, int nClass) {
  Store<int32_t>(b, nCount);
  Store<int32_t>(b + 4, nClass);
}

}  // namespace

unsigned int CMemBucket::nObjectSize(int nClass, unsigned int nValueSize) {
  if (nClass == kNestedClass) return kHeaderBytes + kPtr;
  // Example: class 2 with 12-byte values takes 8 + 8 * 12 = 104 bytes.
  return kHeaderBytes + static_cast<unsigned int>(mg_stTabSizeThreshold[nClass].nCapacity) *
                            nValueSize;
}

int CMemBucket::nClassFor(int nCount) {
  // Example: 5 values give class 2 (capacity 8); 65 values run past every capacity and give the
  // nested class.
  for (int c = 0; c < kNestedClass; ++c)
    if (nCount <= mg_stTabSizeThreshold[c].nCapacity) return c;
  return kNestedClass;
}

int CMemBucket::nClass(const byte* b) { return Load<int32_t>(b + 4); }

const byte* CMemBucket::pbyValueAt(const CMemBTree& clTree, byte* b, int nPos) {
  if (nClass(b) != kNestedClass) return pbyValues(b) + size_t(nPos) * clTree.m_nValueSize;
  // Reading the values in turn steps the nested tree's cursor.
  CMemBTree* pclTree = pclNested(b);
  const CMemBTree::CIterator& c = pclTree->m_stCursor;
  // When the cursor sits just before nPos, one step forward suffices; when it is already on nPos
  // it stays; otherwise it is placed by rank. Reading by rising position therefore costs one step
  // each.
  if (c.m_pbyLeaf != nullptr && c.m_nRank >= 0 && c.m_nRank + 1 == nPos) {
    pclTree->bAdvance(1, nullptr, 0);
  } else if (c.m_pbyLeaf == nullptr || c.m_nRank != nPos) {
    pclTree->MoveTo(nPos);
  }
  return static_cast<const byte*>(pclTree->pReadKey());
}

int CMemBucket::nFind(const CMemBTree& clTree, byte* b, const void* pValue, int* pbFound) {
  *pbFound = 0;
  const int n = nCount(b);
  if (nClass(b) == kNestedClass) {
    CMemBTree* pclTree = pclNested(b);
    // The nested tree's search sets *pbFound. With no position found the answer is the count n;
    // otherwise it is the record number the search left.
    if (pclTree->pSearch(pValue, pbFound) == nullptr) return n;
    return pclTree->nGetNumRecord();
  }
  const unsigned int nSize = clTree.m_nValueSize;
  const byte* pbyAll = pbyValues(b);
  // Example: values {10, 20, 30} and 25. mid 1 compares above, so lo becomes 2. mid 2 compares
  // below, so hi becomes 1. The answer is 2, the insertion point.
  int lo = 0;
  int hi = n - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = clTree.m_pfnCompareValue(pValue, pbyAll + size_t(mid) * nSize, nSize);
    if (c > 0) {
      lo = mid + 1;
    } else if (c == 0) {
      *pbFound = 1;
      return mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

byte* CMemBucket::pbyCreatePair(CMemBTree& clTree, const void* pLow, const void* pHigh) {
  byte* b = static_cast<byte*>(clTree.m_ppclBucketPools[0]->pAllocate());
  if (b == nullptr) return nullptr;
  const unsigned int nSize = clTree.m_nValueSize;
  // Class 0 with the lower value first keeps the array sorted, as pbyCreatePair requires.
  SetHeader(b, 2, 0);
  std::memcpy(pbyValues(b), pLow, nSize);
  std::memcpy(pbyValues(b) + nSize, pHigh, nSize);
  return b;
}

namespace {

// A nested tree of the values, keys only, of the owner's order. Null: no
// memory (nothing left allocated).
CMemBTree* pclNewNested(const CMemBTree& clOwner, unsigned int nValueSize,
                        PFN_MEMBTREE_COMPARE pfnCompare) {
  return CMemBTree::pclCreate(nValueSize, 0, pfnCompare, nullptr, clOwner.nGetOrder(),
                              clOwner.pGetHeap());
}

}  // namespace

byte* CMemBucket::pbyCreateSorted(CMemBTree& clTree, const byte* pValues, unsigned int nStride,
                                  int nCount) {
  const int c = nClassFor(nCount);
  byte* b = static_cast<byte*>(clTree.m_ppclBucketPools[c]->pAllocate());
  if (b == nullptr) return nullptr;
  const unsigned int nSize = clTree.m_nValueSize;
  if (c != kNestedClass) {
    for (int i = 0; i < nCount; ++i)
      std::memcpy(pbyValues(b) + size_t(i) * nSize, pValues + size_t(i) * nStride, nSize);
    SetHeader(b, nCount, c);
    return b;
  }
  CMemBTree* pclTree = pclNewNested(clTree, nSize, clTree.m_pfnCompareValue);
  bool bOk = pclTree != nullptr;
  // Bulk loading reads the values contiguously, so it is only used when the stride equals the
  // value size.
  if (bOk && nStride == nSize) {
    bOk = pclTree->bLoadBulk(pValues, nullptr, nCount) != 0;
  } else {
    for (int i = 0; bOk && i < nCount; ++i)
      bOk = pclTree->bInsert(pValues + size_t(i) * nStride, nullptr) != 0;
  }
  // On failure both the nested tree and the bucket are released, so the caller is left with no
  // allocation.
  if (!bOk) {
    CMemBTree::Destroy(pclTree);
    clTree.m_ppclBucketPools[c]->Free(b);
    return nullptr;
  }
  SetHeader(b, nCount, c);
  Store<CMemBTree*>(b + kHeaderBytes, pclTree);
  return b;
}

byte* CMemBucket::pbyInsert(CMemBTree& clTree, byte* b, const void* pValue, int* pnPos,
                            int* pbHeld) {
  *pbHeld = 0;
  const int n = nCount(b);
  const int c = nClass(b);
  const unsigned int nSize = clTree.m_nValueSize;
  if (c == kNestedClass) {
    // One descent: the nested tree tells a value held from no memory.
    CMemBTree* pclTree = pclNested(b);
    // A failed insert with *pbHeld set means the value was already present and the bucket is
    // unchanged; without it, memory ran out.
    if (!CMemBTreeOps(*pclTree).bInsert(pValue, nullptr, pbHeld)) return *pbHeld ? b : nullptr;
    if (pnPos != nullptr) {
      // The position is taken by finding the value again and reading its record number.
      pclTree->bFindRecord(pValue, nullptr);
      *pnPos = pclTree->nGetNumRecord();
    }
    SetHeader(b, n + 1, c);
    return b;
  }
  const int nPos = nFind(clTree, b, pValue, pbHeld);
  if (*pbHeld) return b;
  if (pnPos != nullptr) *pnPos = nPos;
  if (n < mg_stTabSizeThreshold[c].nCapacity) {
    byte* v = pbyValues(b);
    // Example: n 3, nPos 1. Two values move from slots 1..2 to 2..3, opening slot 1.
    std::memmove(v + size_t(nPos + 1) * nSize, v + size_t(nPos) * nSize, size_t(n - nPos) * nSize);
    std::memcpy(v + size_t(nPos) * nSize, pValue, nSize);
    SetHeader(b, n + 1, c);
    return b;
  }
  // Full: up a class.
  const int nc = c + 1;
  // The new bucket is taken before anything is changed, so a failure leaves the old bucket intact.
  byte* nb = static_cast<byte*>(clTree.m_ppclBucketPools[nc]->pAllocate());
  if (nb == nullptr) return nullptr;
  const byte* v = pbyValues(b);
  if (nc != kNestedClass) {
    byte* w = pbyValues(nb);
    std::memcpy(w, v, size_t(nPos) * nSize);
    std::memcpy(w + size_t(nPos) * nSize, pValue, nSize);
    std::memcpy(w + size_t(nPos + 1) * nSize, v + size_t(nPos) * nSize, size_t(n - nPos) * nSize);
  } else {
    CMemBTree* pclTree = pclNewNested(clTree, nSize, clTree.m_pfnCompareValue);
    // The n inline values are already sorted, so they load in bulk; the new value is then inserted
    // into the tree.
    bool bOk = pclTree != nullptr && pclTree->bLoadBulk(v, nullptr, n) != 0 &&
               pclTree->bInsert(pValue, nullptr) != 0;
    if (!bOk) {
      CMemBTree::Destroy(pclTree);
      clTree.m_ppclBucketPools[nc]->Free(nb);
      return nullptr;
    }
    Store<CMemBTree*>(nb + kHeaderBytes, pclTree);
  }
  SetHeader(nb, n + 1, nc);
  // The old bucket is freed only after the new one holds every value.
  clTree.m_ppclBucketPools[c]->Free(b);
  return nb;
}

byte* CMemBucket::pbyRemove(CMemBTree& clTree, byte* b, int nPos, const void* pValue) {
  const int n = nCount(b);
  const int c = nClass(b);
  const unsigned int nSize = clTree.m_nValueSize;
  // Example: class 4 (threshold 9) with 10 values. Removal leaves 9, which moves into class 3
  // (capacity 16). The nested class at 57 drops to 56 values in class 5 (capacity 64).
  if (c > 0 && n - 1 == mg_stTabSizeThreshold[c].nThreshold) {
    // Down a class: the smaller bucket is taken first.
    const int nc = c - 1;
    byte* nb = static_cast<byte*>(clTree.m_ppclBucketPools[nc]->pAllocate());
    if (nb == nullptr) return nullptr;
    byte* w = pbyValues(nb);
    if (c != kNestedClass) {
      const byte* v = pbyValues(b);
      std::memcpy(w, v, size_t(nPos) * nSize);
      std::memcpy(w + size_t(nPos) * nSize, v + size_t(nPos + 1) * nSize,
                  size_t(n - nPos - 1) * nSize);
    } else {
      CMemBTree* pclTree = pclNested(b);
      // A full walk from the first record copies every value except the one at nPos, in order.
      pclTree->GotoFirstRecord();
      int j = 0;
      for (int i = 0; i < n; ++i) {
        if (i != nPos) std::memcpy(w + size_t(j++) * nSize, pclTree->pReadKey(), nSize);
        pclTree->bAdvance(1, nullptr, 0);
      }
      // The nested tree is destroyed only after its values are copied out.
      CMemBTree::Destroy(pclTree);
    }
    SetHeader(nb, n - 1, nc);
    clTree.m_ppclBucketPools[c]->Free(b);
    return nb;
  }
  if (c == kNestedClass) {
    // The nested tree deletes by the value's bytes, not by nPos.
    if (!pclNested(b)->bDelete(pValue, nullptr)) return nullptr;
  } else {
    byte* v = pbyValues(b);
    std::memmove(v + size_t(nPos) * nSize, v + size_t(nPos + 1) * nSize,
                 size_t(n - nPos - 1) * nSize);
  }
  SetHeader(b, n - 1, c);
  return b;
}

void CMemBucket::Destroy(CMemBTree& clTree, byte* b) {
  const int c = nClass(b);
  // A nested bucket owns its tree, so the tree goes before the bucket's pool object.
  if (c == kNestedClass) CMemBTree::Destroy(pclNested(b));
  clTree.m_ppclBucketPools[c]->Free(b);
}

int CMemBucket::bVerify(const CMemBTree& clTree, byte* b) {
  const int c = nClass(b);
  const int n = nCount(b);
  if (c < 0 || c > kNestedClass) return 0;
  // The count must be at least 2 and above the class threshold, mirroring the class-move rules.
  if (n < 2 || n <= mg_stTabSizeThreshold[c].nThreshold) return 0;
  if (c == kNestedClass) {
    CMemBTree* pclTree = pclNested(b);
    return pclTree->nGetKeySize() == clTree.m_nValueSize && pclTree->nGetValueSize() == 0 &&
           pclTree->nGetRecordCount() == n && pclTree->bVerify();
  }
  if (n > mg_stTabSizeThreshold[c].nCapacity) return 0;
  const unsigned int nSize = clTree.m_nValueSize;
  const byte* v = pbyValues(b);
  for (int i = 1; i < n; ++i)
    if (clTree.m_pfnCompareValue(v + size_t(i - 1) * nSize, v + size_t(i) * nSize, nSize) >= 0)
      return 0;
  return 1;
}

size_t CMemBucket::nNestedHeapBytes(const byte* b) {
  if (nClass(b) != kNestedClass) return 0;
  // Counts the CMemBTree object itself along with its heap.
  return pclNested(b)->nGetHeapBytes() + sizeof(CMemBTree);
}
