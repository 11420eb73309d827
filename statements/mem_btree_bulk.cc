// CMemBTree bulk loading: the pairs held and the pairs given, sorted
// together, become full leaves (the last two shared out so that both keep
// half the order) and the index levels are built over them bottom-up. The
// new nodes are all made before the old ones go, so a failure leaves the
// tree as it was.
#include <algorithm>
#include <cstring>

#include "statements/mem_btree.h"
#include "statements/mem_btree_node.h"
#include "statements/mem_bucket.h"
#include "statements/obj_alloc.h"

using namespace membtree;

namespace {

// A block of nCount elements of nSize bytes from the tree's heap, or null
// (also when the size would pass what one block may hold).
void* pNewArray(IObjAllocHeap* pHeap, uint64_t nCount, uint64_t nSize) {
  const uint64_t nBytes = nCount * nSize;
  if (nBytes > 0x7FFFFFFFu) return nullptr;
  return CTObjAlloc::s_pNewBlock(pHeap, static_cast<unsigned int>(nBytes == 0 ? 1 : nBytes));
}

// Sizes of nGroups groups sharing nItems items, each at most nMax and at
// least nMin (when there are two or more): full groups, the last two shared
// out evenly.
int nGroupSize(int nItems, int nMax, int nMin, int nGroups, int i) {
  const int nLast = nItems - nMax * (nGroups - 1);
  if (nGroups == 1) return nItems;
  if (nLast >= nMin) return i == nGroups - 1 ? nLast : nMax;
  const int nPair = nMax + nLast;
  if (i == nGroups - 2) return nPair - nPair / 2;
  if (i == nGroups - 1) return nPair / 2;
  return nMax;
}

}  // namespace

int CMemBTreeOps::bLoadBulk(const byte* pKeys, const byte* pValues, int nCount) {
  if (t.m_pclLeafPool == nullptr || nCount < 0) return 0;
  if (nCount > 0 && (pKeys == nullptr || (bValues() && pValues == nullptr))) return 0;
  if (nCount == 0) {
    t.ClearCursor();
    return 1;
  }
  const int nHeld = t.nGetRecordCount();
  if (int64_t(nHeld) + nCount > INT32_MAX) return 0;
  const int nAll = nHeld + nCount;
  const unsigned int nK = K();
  const unsigned int nV = t.m_nValueSize;

  byte* pbyHeldKeys = static_cast<byte*>(pNewArray(t.m_pHeap, nHeld, nK));
  byte* pbyHeldValues = static_cast<byte*>(pNewArray(t.m_pHeap, nHeld, nV));
  int32_t* pnOrder = static_cast<int32_t*>(pNewArray(t.m_pHeap, nAll, sizeof(int32_t)));
  byte* pbyKeys = static_cast<byte*>(pNewArray(t.m_pHeap, nAll, nK));
  byte* pbyValues = static_cast<byte*>(pNewArray(t.m_pHeap, nAll, nV));
  auto FreeTemps = [&] {
    CTObjAlloc::s_DelBlock(t.m_pHeap, pbyHeldKeys);
    CTObjAlloc::s_DelBlock(t.m_pHeap, pbyHeldValues);
    CTObjAlloc::s_DelBlock(t.m_pHeap, pnOrder);
    CTObjAlloc::s_DelBlock(t.m_pHeap, pbyKeys);
    CTObjAlloc::s_DelBlock(t.m_pHeap, pbyValues);
  };
  if (pbyHeldKeys == nullptr || pbyHeldValues == nullptr || pnOrder == nullptr ||
      pbyKeys == nullptr || pbyValues == nullptr) {
    FreeTemps();
    return 0;
  }

  // The pairs held, in order.
  if (nHeld > 0) {
    int j = 0;
    for (byte* l = pbyFirstLeaf(t.m_pbyRoot); l != nullptr; l = Next(l)) {
      const LeafView v = View(l);
      for (int i = 0; i < N(l); ++i) {
        const int nValues = nEntryRecords(v, i);
        for (int k = 0; k < nValues; ++k, ++j) {
          std::memcpy(pbyHeldKeys + size_t(j) * nK, LKey(v, i), nK);
          if (nV == 0) continue;
          const byte* pbyValue =
              bBucket(v, i) ? CMemBucket::pbyValueAt(t, Bucket(v, i), k) : Slot(v, i);
          std::memcpy(pbyHeldValues + size_t(j) * nV, pbyValue, nV);
        }
      }
    }
  }
  auto KeyOf = [&](int32_t i) {
    return i < nHeld ? pbyHeldKeys + size_t(i) * nK : pKeys + size_t(i - nHeld) * nK;
  };
  auto ValueOf = [&](int32_t i) {
    return i < nHeld ? pbyHeldValues + size_t(i) * nV : pValues + size_t(i - nHeld) * nV;
  };
  auto Compare = [&](int32_t a, int32_t b) {
    const int c = nCompareKeyBytes(KeyOf(a), KeyOf(b));
    if (c != 0 || nV == 0) return c;
    return t.m_pfnCompareValue(ValueOf(a), ValueOf(b), nV);
  };
  for (int i = 0; i < nAll; ++i) pnOrder[i] = i;
  if (bMemcmpKeys()) {
    // memcmp keys sort by their first 8 bytes as a number, the rest of the
    // key and the value only between equal heads.
    struct Head {
      uint64_t nHead;
      int32_t nIndex;
    };
    Head* pHeads = static_cast<Head*>(pNewArray(t.m_pHeap, nAll, sizeof(Head)));
    if (pHeads == nullptr) {
      FreeTemps();
      return 0;
    }
    const unsigned int nHeadBytes = nK < 8 ? nK : 8;
    for (int i = 0; i < nAll; ++i) {
      const byte* k = KeyOf(i);
      uint64_t n = 0;
      for (unsigned int b = 0; b < 8; ++b) n = n << 8 | (b < nHeadBytes ? k[b] : 0);
      pHeads[i] = Head{n, i};
    }
    const bool bWhole = nK <= 8 && nV == 0;
    std::sort(pHeads, pHeads + nAll, [&](const Head& a, const Head& b) {
      if (a.nHead != b.nHead) return a.nHead < b.nHead;
      return !bWhole && Compare(a.nIndex, b.nIndex) < 0;
    });
    for (int i = 0; i < nAll; ++i) pnOrder[i] = pHeads[i].nIndex;
    CTObjAlloc::s_DelBlock(t.m_pHeap, pHeads);
  } else {
    std::sort(pnOrder, pnOrder + nAll, [&](int32_t a, int32_t b) { return Compare(a, b) < 0; });
  }
  int nGroups = 0;
  for (int i = 0; i < nAll; ++i) {
    if (i > 0 && Compare(pnOrder[i - 1], pnOrder[i]) == 0) {
      // A pair given twice or held already (keys only: a key).
      FreeTemps();
      return 0;
    }
    std::memcpy(pbyKeys + size_t(i) * nK, KeyOf(pnOrder[i]), nK);
    if (nV != 0) std::memcpy(pbyValues + size_t(i) * nV, ValueOf(pnOrder[i]), nV);
    if (i == 0 || nCompareKeyBytes(pbyKeys + size_t(i - 1) * nK, pbyKeys + size_t(i) * nK))
      ++nGroups;
  }

  // Leaves, then the index levels; every node made is listed for a failure.
  const int nOrder = Order();
  const int nHalf = t.m_nHalfOrder;
  const int nLeaves = (nGroups + nOrder - 1) / nOrder;
  byte** ppbyLevel = static_cast<byte**>(pNewArray(t.m_pHeap, nLeaves, sizeof(byte*)));
  byte** ppbyIndex = static_cast<byte**>(pNewArray(t.m_pHeap, uint64_t(nLeaves) + 2, sizeof(byte*)));
  int nIndexMade = 0;
  byte* pbyLeafFailed = nullptr;
  byte* pbyFirstMade = nullptr;
  auto Fail = [&] {
    // The leaves made are linked (the level array is reused above them).
    for (byte* l = pbyFirstMade; l != nullptr;) {
      byte* pbyNext = Next(l);
      DestroySubtree(l);
      l = pbyNext;
    }
    if (pbyLeafFailed != nullptr) DestroySubtree(pbyLeafFailed);
    if (ppbyIndex != nullptr)
      for (int i = 0; i < nIndexMade; ++i) FreeNode(ppbyIndex[i]);
    CTObjAlloc::s_DelBlock(t.m_pHeap, ppbyLevel);
    CTObjAlloc::s_DelBlock(t.m_pHeap, ppbyIndex);
    FreeTemps();
    return 0;
  };
  if (ppbyLevel == nullptr || ppbyIndex == nullptr) return Fail();

  int nItem = 0;
  for (int i = 0; i < nLeaves; ++i) {
    byte* l = pbyNewLeaf();
    if (l == nullptr) return Fail();
    pbyLeafFailed = l;
    const LeafView v = View(l);
    const int nEntries = nGroupSize(nGroups, nOrder, nHalf, nLeaves, i);
    int nRecords = 0;
    for (int e = 0; e < nEntries; ++e) {
      int nSame = 1;
      while (nItem + nSame < nAll && nCompareKeyBytes(pbyKeys + size_t(nItem) * nK,
                                                       pbyKeys + size_t(nItem + nSame) * nK) == 0)
        ++nSame;
      if (nSame == 1) {
        SetEntry(v, e, pbyKeys + size_t(nItem) * nK,
                 nV != 0 ? pbyValues + size_t(nItem) * nV : nullptr);
      } else {
        byte* pbyBucket =
            CMemBucket::pbyCreateSorted(t, pbyValues + size_t(nItem) * nV, nV, nSame);
        if (pbyBucket == nullptr) return Fail();
        std::memcpy(LKey(v, e), pbyKeys + size_t(nItem) * nK, nK);
        SetBucketEntry(v, e, pbyBucket);
      }
      SetN(l, e + 1);
      nRecords += nSame;
      nItem += nSame;
    }
    SetRecords(l, nRecords);
    if (i > 0) {
      SetPrev(l, ppbyLevel[i - 1]);
      SetNext(ppbyLevel[i - 1], l);
    }
    ppbyLevel[i] = l;
    if (i == 0) pbyFirstMade = l;
    pbyLeafFailed = nullptr;
  }

  byte* pbyRoot = nullptr;
  int nNodes = nLeaves;
  if (nNodes == 1) {
    pbyRoot = pbyNewIndex(kRootNode);
    if (pbyRoot == nullptr) return Fail();
    ppbyIndex[nIndexMade++] = pbyRoot;
    SetChild(pbyRoot, 0, ppbyLevel[0]);
    SetRecords(pbyRoot, Records(ppbyLevel[0]));
  }
  // Each level in place over the one below: node j takes children from
  // positions not below j.
  while (nNodes > 1) {
    const int nParents = (nNodes + nOrder) / (nOrder + 1);
    int nChild = 0;
    for (int j = 0; j < nParents; ++j) {
      byte* x = pbyNewIndex(nParents == 1 ? kRootNode : kIndexNode);
      if (x == nullptr) return Fail();
      ppbyIndex[nIndexMade++] = x;
      const int nChildren = nGroupSize(nNodes, nOrder + 1, nHalf + 1, nParents, j);
      for (int k = 0; k < nChildren; ++k) {
        byte* c = ppbyLevel[nChild + k];
        SetChild(x, k, c);
        if (k > 0) std::memcpy(IKey(x, k - 1), LKey(View(pbyFirstLeaf(c)), 0), nK);
      }
      SetN(x, nChildren - 1);
      SetRecords(x, nSumChildren(x));
      nChild += nChildren;
      ppbyLevel[j] = x;
    }
    nNodes = nParents;
    if (nParents == 1) pbyRoot = ppbyLevel[0];
  }

  // Built: the old nodes go.
  if (t.m_pbyRoot != nullptr) DestroySubtree(t.m_pbyRoot);
  t.m_pbyRoot = pbyRoot;
  t.m_bLastKeyKnown = 0;
  t.ClearCursor();
  CTObjAlloc::s_DelBlock(t.m_pHeap, ppbyLevel);
  CTObjAlloc::s_DelBlock(t.m_pHeap, ppbyIndex);
  FreeTemps();
  return 1;
}
