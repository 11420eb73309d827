// The node layout of CMemBTree and the operations its source files share
// (statements/mem_btree.h describes the layout). Internal to the tree and its
// buckets.
//
// Every field is read and written with memcpy: pool objects of sizes that
// are not multiples of 4 lie at unaligned addresses.
// Ownership and threads: those of the tree (one thread at a time).
#ifndef KQ230_STATEMENTS_MEM_BTREE_NODE_H_
#define KQ230_STATEMENTS_MEM_BTREE_NODE_H_

#include <cstdint>
#include <cstring>

#include "statements/mem_btree.h"

// The few functions of the hot paths (the descent, the shift of a leaf, an
// entry's copy) are inlined whatever the compiler's estimate: under an
// emulator each call and return costs about as much as a shift.
#define MEMBTREE_INLINE __attribute__((always_inline)) inline

namespace membtree {

typedef unsigned char byte;

constexpr int32_t kIndexNode = 1;
constexpr int32_t kLeaf = 2;
constexpr int32_t kRootNode = 3;
constexpr unsigned int kPtr = sizeof(void*);
// Deeper than any tree of 2^31 records whose nodes are at least half full.
constexpr int kMaxDepth = 48;

template <class T>
inline T Load(const byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void Store(byte* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
inline byte* LoadPtr(const byte* p) { return Load<byte*>(p); }

// memcmp's order, inline: trees whose key function is
// CMemBTree::nCompareBytes compare without a call per key (four bytes at a
// time, read big-endian).
inline uint32_t LoadBigEndian32(const byte* p) { return __builtin_bswap32(Load<uint32_t>(p)); }
inline int nCompareMemory(const byte* a, const byte* b, unsigned int n) {
  for (; n >= 4; n -= 4, a += 4, b += 4) {
    const uint32_t x = LoadBigEndian32(a);
    const uint32_t y = LoadBigEndian32(b);
    if (x != y) return x < y ? -1 : 1;
  }
  for (; n > 0; --n, ++a, ++b)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}

// memmove for the few bytes a node moves at a time (keys, slots, children),
// inline: under an emulator a call to the library's memmove costs more than
// copying a leaf's keys word by word. The empty asm statements keep the
// compiler from turning the loops back into that call.
MEMBTREE_INLINE void MoveBytes(void* pTo, const void* pFrom, size_t n) {
  byte* d = static_cast<byte*>(pTo);
  const byte* s = static_cast<const byte*>(pFrom);
  // Eight bytes a turn, in the direction that reads every word before the
  // store that could overwrite it.
  uint32_t a;
  uint32_t b;
  if (d <= s) {
    for (; n >= 8; n -= 8, d += 8, s += 8) {
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + 4, 4);
      std::memcpy(d, &a, 4);
      std::memcpy(d + 4, &b, 4);
      __asm__("" : "+r"(n));
    }
    if (n >= 4) {
      std::memcpy(&a, s, 4);
      std::memcpy(d, &a, 4);
      n -= 4;
      d += 4;
      s += 4;
    }
    for (; n > 0; --n) {
      *d++ = *s++;
      __asm__("" : "+r"(d));
    }
  } else {
    d += n;
    s += n;
    for (; n >= 8; n -= 8) {
      d -= 8;
      s -= 8;
      std::memcpy(&a, s + 4, 4);
      std::memcpy(&b, s, 4);
      std::memcpy(d + 4, &a, 4);
      std::memcpy(d, &b, 4);
      __asm__("" : "+r"(n));
    }
    if (n >= 4) {
      d -= 4;
      s -= 4;
      n -= 4;
      std::memcpy(&a, s, 4);
      std::memcpy(d, &a, 4);
    }
    for (; n > 0; --n) {
      *--d = *--s;
      __asm__("" : "+r"(d));
    }
  }
}

// Copies of keys and slots: the usual sizes inline.
MEMBTREE_INLINE void CopyBytes(byte* d, const void* s, unsigned int n) {
  switch (n) {
    case 4:
      std::memcpy(d, s, 4);
      break;
    case 8:
      std::memcpy(d, s, 8);
      break;
    default:
      MoveBytes(d, s, n);
  }
}

// Entries [nFrom, nTo) of a leaf of four-byte keys and four-byte slots,
// one place up (opening entry nFrom) or down (onto entry nFrom - 1): key
// and slot of an entry in one turn, two entries a turn.
MEMBTREE_INLINE void MoveWord(byte* p, int nTo, int nFrom) {
  uint32_t a;
  std::memcpy(&a, p + size_t(nFrom) * 4, 4);
  std::memcpy(p + size_t(nTo) * 4, &a, 4);
}
MEMBTREE_INLINE void ShiftWordEntriesUp(byte* pbyKeys, byte* pbySlots, int nFrom, int nTo) {
  int i = nTo;
  for (; i - 2 >= nFrom; i -= 2) {
    MoveWord(pbyKeys, i, i - 1);
    MoveWord(pbySlots, i, i - 1);
    MoveWord(pbyKeys, i - 1, i - 2);
    MoveWord(pbySlots, i - 1, i - 2);
  }
  if (i > nFrom) {
    MoveWord(pbyKeys, i, i - 1);
    MoveWord(pbySlots, i, i - 1);
  }
}
MEMBTREE_INLINE void ShiftWordEntriesDown(byte* pbyKeys, byte* pbySlots, int nFrom, int nTo) {
  int i = nFrom;
  for (; i + 2 <= nTo; i += 2) {
    MoveWord(pbyKeys, i - 1, i);
    MoveWord(pbySlots, i - 1, i);
    MoveWord(pbyKeys, i, i + 1);
    MoveWord(pbySlots, i, i + 1);
  }
  if (i < nTo) {
    MoveWord(pbyKeys, i - 1, i);
    MoveWord(pbySlots, i - 1, i);
  }
}

// Common words.
inline int32_t Kind(const byte* n) { return Load<int32_t>(n); }
inline void SetKind(byte* n, int32_t k) { Store<int32_t>(n, k); }

// Index node: kind, n, records, keys, children.
constexpr unsigned int kIndexN = 4;
constexpr unsigned int kIndexRecords = 8;
constexpr unsigned int kIndexKeys = 12;
// Leaf: kind, prev, next, n, records, keys, slots, bits.
constexpr unsigned int kLeafPrev = 4;
constexpr unsigned int kLeafNext = 4 + kPtr;
constexpr unsigned int kLeafN = 4 + 2 * kPtr;
constexpr unsigned int kLeafRecords = 8 + 2 * kPtr;
constexpr unsigned int kLeafKeys = 12 + 2 * kPtr;

inline bool bIsLeaf(const byte* n) { return Kind(n) == kLeaf; }
inline int32_t N(const byte* n) { return Load<int32_t>(n + (bIsLeaf(n) ? kLeafN : kIndexN)); }
inline void SetN(byte* n, int32_t v) { Store<int32_t>(n + (bIsLeaf(n) ? kLeafN : kIndexN), v); }
inline int32_t Records(const byte* n) {
  return Load<int32_t>(n + (bIsLeaf(n) ? kLeafRecords : kIndexRecords));
}
inline void SetRecords(byte* n, int32_t v) {
  Store<int32_t>(n + (bIsLeaf(n) ? kLeafRecords : kIndexRecords), v);
}
inline void AddRecords(byte* n, int32_t d) { SetRecords(n, Records(n) + d); }

inline byte* Prev(const byte* l) { return LoadPtr(l + kLeafPrev); }
inline byte* Next(const byte* l) { return LoadPtr(l + kLeafNext); }
inline void SetPrev(byte* l, byte* p) { Store<byte*>(l + kLeafPrev, p); }
inline void SetNext(byte* l, byte* p) { Store<byte*>(l + kLeafNext, p); }

// Entries of a leaf. pbyId is what the cursor names (the leaf itself).
struct LeafView {
  byte* pbyId;
  byte* pbyKeys;
  byte* pbySlots;  // null: keys only
  byte* pbyBits;
};

// Bit i % 32 of the little-endian word i / 32 (i >= 0: byte i / 8, bit
// i % 8).
inline bool bBit(const byte* pbyBits, int i) {
  const unsigned int u = static_cast<unsigned int>(i);
  return (pbyBits[u >> 3] >> (u & 7)) & 1;
}
inline void SetBit(byte* pbyBits, int i, bool b) {
  const unsigned int u = static_cast<unsigned int>(i);
  byte& c = pbyBits[u >> 3];
  const byte m = static_cast<byte>(1u << (u & 7));
  c = b ? static_cast<byte>(c | m) : static_cast<byte>(c & ~m);
}

// The descent from the root to a leaf: the index nodes and the child taken
// in each.
struct Path {
  byte* apbyNode[kMaxDepth];
  int anChild[kMaxDepth];
  int nDepth = 0;  // index nodes on the path
  byte* pbyLeaf = nullptr;
};

// The orders a sought key is compared in against the keys of a node:
// bBelow(k) when key k sorts below it, bNotAbove(k) when k sorts below it
// or equals it, bEqual(k) when they are equal. Four-byte keys of memcmp's
// order (the common case: an integer's sortable bytes) load each key once
// as a big-endian word; other memcmp keys compare inline; any other key
// function is called with the sought key on the left, as it always was.
struct CWordOrder {
  uint32_t x;
  explicit CWordOrder(const void* pKey) : x(LoadBigEndian32(static_cast<const byte*>(pKey))) {}
  bool bBelow(const byte* k) const { return LoadBigEndian32(k) < x; }
  bool bNotAbove(const byte* k) const { return LoadBigEndian32(k) <= x; }
  bool bEqual(const byte* k) const { return LoadBigEndian32(k) == x; }
};

struct CBytesOrder {
  const byte* x;
  unsigned int n;
  bool bBelow(const byte* k) const { return nCompareMemory(x, k, n) > 0; }
  bool bNotAbove(const byte* k) const { return nCompareMemory(x, k, n) >= 0; }
  bool bEqual(const byte* k) const { return nCompareMemory(x, k, n) == 0; }
};

struct CFunctionOrder {
  PFN_MEMBTREE_COMPARE pfn;
  const void* x;
  unsigned int n;
  bool bBelow(const byte* k) const { return pfn(x, k, n) > 0; }
  bool bNotAbove(const byte* k) const { return pfn(x, k, n) >= 0; }
  bool bEqual(const byte* k) const { return pfn(x, k, n) == 0; }
};

// How many of the n keys at pbyKeys satisfy bTaken, when those that do are
// a prefix. The bisection narrows the range without a branch on the
// comparison (a conditional move), in steps of powers of two: the first
// test splits off the last k keys (k the greatest power of two not above
// n), then steps of k / 2 down to 1 leave two candidates for the last
// test. The steps are fixed by n, not by the keys; those of orders up to
// 64 are written out (no loop to count).
template <class Taken>
MEMBTREE_INLINE int nCountPrefix(const byte* pbyKeys, int n, unsigned int nKey, Taken bTaken) {
  if (n <= 0) return 0;
  const int k = 1 << (31 - __builtin_clz(static_cast<unsigned int>(n)));
  int lo = bTaken(pbyKeys + size_t(k - 1) * nKey) ? n - k : 0;
  auto Step = [&](int nStep) {
    lo = bTaken(pbyKeys + size_t(lo + nStep - 1) * nKey) ? lo + nStep : lo;
  };
  for (int nStep = k >> 1; nStep > 16; nStep >>= 1) Step(nStep);
  if (k >= 32) Step(16);
  if (k >= 16) Step(8);
  if (k >= 8) Step(4);
  if (k >= 4) Step(2);
  if (k >= 2) Step(1);
  // lo <= n - 1 here: the steps add at most n - k + k - 1.
  return bTaken(pbyKeys + size_t(lo) * nKey) ? lo + 1 : lo;
}

// The position of the first key not below the sought one; *pbFound 1 when
// it equals it.
template <class Order>
MEMBTREE_INLINE int nLowerBound(const byte* pbyKeys, int n, unsigned int nKey, const Order& o,
                       int* pbFound) {
  const int nPos =
      nCountPrefix(pbyKeys, n, nKey, [&o](const byte* k) { return o.bBelow(k); });
  const int bFound = nPos < n && o.bEqual(pbyKeys + size_t(nPos) * nKey);
  if (pbFound != nullptr) *pbFound = bFound;
  return nPos;
}

// From the root to the leaf where the sought key is or would go: in each
// index node the child after the keys not above it. Then the key's position
// in the leaf.
template <class Order>
MEMBTREE_INLINE int nDescendWith(byte* pbyRoot, int nOrder, unsigned int nKey, const Order& o, Path* p,
                        int* pbFound) {
  const size_t nChildren = kIndexKeys + size_t(nOrder) * nKey;
  byte* n = pbyRoot;
  int nDepth = 0;
  while (Kind(n) != kLeaf) {
    const int nChild = nCountPrefix(n + kIndexKeys, Load<int32_t>(n + kIndexN), nKey,
                                    [&o](const byte* k) { return o.bNotAbove(k); });
    p->apbyNode[nDepth] = n;
    p->anChild[nDepth] = nChild;
    ++nDepth;
    n = LoadPtr(n + nChildren + size_t(nChild) * kPtr);
  }
  p->nDepth = nDepth;
  p->pbyLeaf = n;
  return nLowerBound(n + kLeafKeys, Load<int32_t>(n + kLeafN), nKey, o, pbFound);
}

// Adds d to the record counts of the path's first nLevels index nodes.
inline void AddPathRecords(const Path& p, int nLevels, int32_t d) {
  for (int i = 0; i < nLevels; ++i) {
    byte* x = p.apbyNode[i] + kIndexRecords;
    Store<int32_t>(x, Load<int32_t>(x) + d);
  }
}

// The sizes of a tree's entries as the entry moves see them: those the tree
// was made with (CTreeSizes), or constants for the commonest shape of the
// column indexes (CWordSizes: four-byte keys and four-byte values, an
// integer's sortable bytes and a row number), with which a copy of a key or
// a value is one move and a shift a run of words, in the few bytes of code
// that insertion's own road has room for (mem_btree_insert.cc).
struct CTreeSizes;
struct CWordSizes;

}  // namespace membtree

// The tree's algorithms over its raw nodes.
class CMemBTreeOps {
 public:
  typedef membtree::byte byte;
  explicit CMemBTreeOps(CMemBTree& clTree) : t(clTree) {}
  CMemBTree& t;

  typedef membtree::CTreeSizes CTreeSizes;
  unsigned int K() const { return t.m_nKeySize; }
  unsigned int S() const { return t.m_nSlotSize; }
  unsigned int V() const { return t.m_nValueSize; }
  bool bValues() const { return t.m_nSlotSize != 0; }
  int Order() const { return t.m_nOrder; }

  // ---- Index nodes
  template <class Sz = CTreeSizes>
  byte* IKey(byte* n, int i) const {
    return n + membtree::kIndexKeys + size_t(i) * Sz::K(*this);
  }
  template <class Sz = CTreeSizes>
  byte* ChildAddr(byte* n, int i) const {
    return n + membtree::kIndexKeys + size_t(Order()) * Sz::K(*this) + size_t(i) * membtree::kPtr;
  }
  template <class Sz = CTreeSizes>
  byte* Child(byte* n, int i) const {
    return membtree::LoadPtr(ChildAddr<Sz>(n, i));
  }
  void SetChild(byte* n, int i, byte* c) const { membtree::Store<byte*>(ChildAddr(n, i), c); }

  // ---- Leaves
  template <class Sz = CTreeSizes>
  membtree::LeafView View(byte* l) const {
    membtree::LeafView v;
    v.pbyId = l;
    v.pbyKeys = l + membtree::kLeafKeys;
    v.pbySlots = Sz::S(*this) != 0 ? v.pbyKeys + size_t(Order()) * Sz::K(*this) : nullptr;
    v.pbyBits = Sz::S(*this) != 0 ? v.pbySlots + size_t(Order()) * Sz::S(*this) : nullptr;
    return v;
  }
  // The scratch area: an index node of order + 1 keys and order + 2
  // children, the separator carried up a split, and a key and value kept
  // aside.
  byte* ScratchIndexKeys() const;
  byte* ScratchIndexChildren() const;
  byte* CarryKey() const;
  byte* AsideKey() const;
  byte* AsideValue() const;
  // A copy of the greatest key, when t.m_bLastKeyKnown.
  byte* LastKey() const { return t.m_pbyLastKey; }
  template <class Sz = CTreeSizes>
  MEMBTREE_INLINE void KeepLastKey(const void* pKey) {
    membtree::CopyBytes(LastKey(), pKey, Sz::K(*this));
    t.m_bLastKeyKnown = 1;
  }
  bool bMemcmpKeys() const { return t.m_bMemcmpKeys != 0; }
  int nCompareKeyBytes(const void* a, const void* b) const {
    if (bMemcmpKeys())
      return membtree::nCompareMemory(static_cast<const byte*>(a), static_cast<const byte*>(b),
                                      K());
    return t.m_pfnCompareKey(a, b, K());
  }
  template <class Sz = CTreeSizes>
  byte* LKey(const membtree::LeafView& v, int i) const {
    return v.pbyKeys + size_t(i) * Sz::K(*this);
  }
  template <class Sz = CTreeSizes>
  byte* Slot(const membtree::LeafView& v, int i) const {
    return v.pbySlots + size_t(i) * Sz::S(*this);
  }
  bool bBucket(const membtree::LeafView& v, int i) const {
    return v.pbyBits != nullptr && membtree::bBit(v.pbyBits, i);
  }
  template <class Sz = CTreeSizes>
  byte* Bucket(const membtree::LeafView& v, int i) const {
    return membtree::LoadPtr(Slot<Sz>(v, i));
  }
  // Records of entry i: its bucket's values, else 1.
  int nEntryRecords(const membtree::LeafView& v, int i) const;
  // Whether a bit is set in the words that hold the bits of entries
  // [nFrom, nFrom + nCount). REQUIRES: nCount >= 1, a leaf with values.
  bool bAnyBitWord(const membtree::LeafView& v, int nFrom, int nCount) const;
  // Sum over entries [0, n).
  int nSumEntries(const membtree::LeafView& v, int n) const;
  int nSumChildren(byte* n) const;

  // Moves nCount entries (key, slot, bucket bit) from src[nSrc] to
  // dst[nDst]; ranges may overlap within one leaf. The cursor follows its
  // entry.
  void MoveEntries(const membtree::LeafView& dst, int nDst, const membtree::LeafView& src,
                   int nSrc, int nCount);
  // Moves entries [nPos, n) of a leaf one up (MoveEntries(v, nPos + 1, v,
  // nPos, n - nPos), in the few steps of the commonest change).
  template <class Sz = CTreeSizes>
  void OpenGap(const membtree::LeafView& v, int nPos, int n);
  // Writes entry i: key, value (or bucket pointer), bucket bit.
  template <class Sz = CTreeSizes>
  void SetEntry(const membtree::LeafView& v, int i, const void* pKey, const void* pValue) const;
  // Makes slot i hold a bucket pointer (bit set).
  void SetBucketEntry(const membtree::LeafView& v, int i, byte* pbyBucket) const;
  // Clears the bucket bits of slots [nFrom, nTo).
  void ClearBits(const membtree::LeafView& v, int nFrom, int nTo) const;

  // ---- Nodes
  byte* pbyNewLeaf();
  byte* pbyNewIndex(int32_t nKind);
  void FreeNode(byte* n);
  // Releases a subtree with its buckets.
  void DestroySubtree(byte* n);

  // ---- Search
  // Bisection over n keys at pbyKeys: the position of the key, *pbFound 1,
  // or the insertion position with *pbFound 0.
  int nSearch(const byte* pbyKeys, int n, const void* pKey, int* pbFound) const;
  // Descends to the leaf where pKey is or would go.
  void Descend(const void* pKey, membtree::Path& p) const;
  // Descend, then nSearch in the leaf reached. REQUIRES: a root.
  int nDescendAndSearch(const void* pKey, membtree::Path& p, int* pbFound) const;
  // Sets the separator above the path's leaf to its first key (the lowest
  // ancestor entered through a child other than the first).
  template <class Sz = CTreeSizes>
  void FixSeparator(const membtree::Path& p, int nLevel, const byte* pbyFirstKey) const {
    for (int l = nLevel - 1; l >= 0; --l) {
      if (p.anChild[l] > 0) {
        byte* pbySep = IKey<Sz>(p.apbyNode[l], p.anChild[l] - 1);
        if (pbySep != pbyFirstKey) membtree::MoveBytes(pbySep, pbyFirstKey, Sz::K(*this));
        return;
      }
    }
  }
  // The first leaf under a node.
  byte* pbyFirstLeaf(byte* n) const;
  byte* pbyLastLeaf(byte* n) const;

  // ---- Cursor
  void InvalidateRank() { t.m_stCursor.m_nRank = -1; }
  int nComputeRank() const;

  // ---- Insertion and deletion (mem_btree_insert.cc, mem_btree_delete.cc)
  // *pbHeld (may be null): 1 when refused because the pair (keys only: the
  // key) is held already.
  int bInsert(const void* pKey, const void* pValue, int* pbHeld = nullptr);
  // The insertion into a tree that has a root, the sought key compared in
  // o's order: inlined into bInsert for each kind of key, and into
  // CMemBTree::bInsert for four-byte memcmp keys (mem_btree_insert.cc).
  // REQUIRES: a root; pKey, and pValue when values are stored, not null.
  template <class KeyOrder, class Sz = CTreeSizes>
  MEMBTREE_INLINE int bInsertWith(const KeyOrder& o, const void* pKey, const void* pValue,
                                  int* pbHeld);
  int bDelete(const void* pKey, const void* pValue);
  int bLoadBulk(const byte* pKeys, const byte* pValues, int nCount);

  // ---- Verification
  int bVerifyNode(byte* n, int nLevel, int nLeafLevel, const byte* pbyLow, const byte* pbyHigh,
                  byte** ppbyPrevLeaf, int* pbCursorSeen) const;

 private:
  // The first record of an empty tree.
  int bInsertFirst(const void* pKey, const void* pValue);
  // A full leaf passes one entry to a sibling (nSibling: c + 1 or c - 1 of
  // the parent's children, c the leaf's) that has fewer than order keys,
  // and takes the new entry.
  template <class Sz>
  MEMBTREE_INLINE void RotateFullLeaf(membtree::Path& p, int nPos, int nSibling, const void* pKey,
                                      const void* pValue);
  // A full leaf with no sibling to take an entry splits, and the levels
  // above take the separator (0, tree unchanged, when a node cannot be had).
  int bSplitFullLeaf(membtree::Path& p, int nPos, const void* pKey, const void* pValue);
  // One entry (key, slot, bucket bit) from src[nSrc] to dst[nDst], the
  // cursor following it; and entries [nFrom, n) of a leaf one down.
  template <class Sz>
  MEMBTREE_INLINE void MoveEntry(const membtree::LeafView& dst, int nDst,
                                 const membtree::LeafView& src, int nSrc);
  template <class Sz>
  MEMBTREE_INLINE void CloseGap(const membtree::LeafView& v, int nFrom, int n);
  int bAddDuplicate(membtree::Path& p, int nPos, const void* pValue, int* pbHeld);
  int bRemoveEntry(membtree::Path& p, int nPos);
  void RebalanceIndex(membtree::Path& p);
  // Takes key nKey and child nChild out of an index node.
  void RemoveFromIndex(byte* x, int nKey, int nChild) const;
};

// The entry moves of every insertion and deletion, inline.

inline bool CMemBTreeOps::bAnyBitWord(const membtree::LeafView& v, int nFrom, int nCount) const {
  const unsigned int nLast = static_cast<unsigned int>(nFrom + nCount - 1) >> 5;
  for (unsigned int w = static_cast<unsigned int>(nFrom) >> 5; w <= nLast; ++w)
    if (membtree::Load<uint32_t>(v.pbyBits + size_t(w) * 4) != 0) return true;
  return false;
}

inline void CMemBTreeOps::MoveEntries(const membtree::LeafView& dst, int nDst,
                                      const membtree::LeafView& src, int nSrc, int nCount) {
  using namespace membtree;
  if (nCount <= 0) return;
  MoveBytes(LKey(dst, nDst), LKey(src, nSrc), size_t(nCount) * K());
  if (bValues()) {
    MoveBytes(Slot(dst, nDst), Slot(src, nSrc), size_t(nCount) * S());
    // Most leaves hold no bucket: no bit to move when none is set in the
    // words of either range.
    if (bAnyBitWord(src, nSrc, nCount) || bAnyBitWord(dst, nDst, nCount)) {
      if (dst.pbyId == src.pbyId && nDst > nSrc) {
        for (int i = nCount - 1; i >= 0; --i)
          SetBit(dst.pbyBits, nDst + i, bBit(src.pbyBits, nSrc + i));
      } else {
        for (int i = 0; i < nCount; ++i)
          SetBit(dst.pbyBits, nDst + i, bBit(src.pbyBits, nSrc + i));
      }
    }
  }
  CMemBTree::CIterator& c = t.m_stCursor;
  if (c.m_pbyLeaf == src.pbyId && c.m_nIndex >= nSrc && c.m_nIndex < nSrc + nCount) {
    c.m_pbyLeaf = dst.pbyId;
    c.m_nIndex = nDst + (c.m_nIndex - nSrc);
  }
}

template <class Sz>
MEMBTREE_INLINE void CMemBTreeOps::OpenGap(const membtree::LeafView& v, int nPos, int n) {
  using namespace membtree;
  if (nPos >= n) return;
  const size_t nMoved = size_t(n - nPos);
  const unsigned int nKey = Sz::K(*this);
  const unsigned int nSlot = Sz::S(*this);
  if constexpr (Sz::kWords) {
    ShiftWordEntriesUp(v.pbyKeys, v.pbySlots, nPos, n);
  } else {
    byte* pbyKey = LKey<Sz>(v, nPos);
    MoveBytes(pbyKey + nKey, pbyKey, nMoved * nKey);
    if (nSlot != 0) {
      byte* pbySlot = Slot<Sz>(v, nPos);
      MoveBytes(pbySlot + nSlot, pbySlot, nMoved * nSlot);
    }
  }
  if (nSlot != 0) {
    if (bAnyBitWord(v, nPos, n - nPos + 1))
      for (int i = n - 1; i >= nPos; --i) SetBit(v.pbyBits, i + 1, bBit(v.pbyBits, i));
  }
  CMemBTree::CIterator& c = t.m_stCursor;
  if (c.m_pbyLeaf == v.pbyId && c.m_nIndex >= nPos && c.m_nIndex < n) ++c.m_nIndex;
}

inline void CMemBTreeOps::ClearBits(const membtree::LeafView& v, int nFrom, int nTo) const {
  if (!bValues() || nTo <= nFrom || !bAnyBitWord(v, nFrom, nTo - nFrom)) return;
  for (int i = nFrom; i < nTo; ++i) membtree::SetBit(v.pbyBits, i, false);
}

template <class Sz>
MEMBTREE_INLINE void CMemBTreeOps::SetEntry(const membtree::LeafView& v, int i, const void* pKey,
                                   const void* pValue) const {
  membtree::CopyBytes(LKey<Sz>(v, i), pKey, Sz::K(*this));
  const unsigned int nSlot = Sz::S(*this);
  if (nSlot != 0) {
    const unsigned int nValue = Sz::V(*this);
    byte* pbySlot = Slot<Sz>(v, i);
    membtree::CopyBytes(pbySlot, pValue, nValue);
    if (nSlot > nValue) std::memset(pbySlot + nValue, 0, nSlot - nValue);
    membtree::SetBit(v.pbyBits, i, false);
  }
}

MEMBTREE_INLINE int CMemBTreeOps::nDescendAndSearch(const void* pKey, membtree::Path& p,
                                           int* pbFound) const {
  using namespace membtree;
  const unsigned int nKey = K();
  if (bMemcmpKeys()) {
    if (nKey == 4) return nDescendWith(t.m_pbyRoot, Order(), 4, CWordOrder(pKey), &p, pbFound);
    return nDescendWith(t.m_pbyRoot, Order(), nKey,
                        CBytesOrder{static_cast<const byte*>(pKey), nKey}, &p, pbFound);
  }
  return nDescendWith(t.m_pbyRoot, Order(), nKey, CFunctionOrder{t.m_pfnCompareKey, pKey, nKey},
                      &p, pbFound);
}

namespace membtree {

struct CTreeSizes {
  static constexpr bool kWords = false;
  static unsigned int K(const CMemBTreeOps& o) { return o.K(); }
  static unsigned int S(const CMemBTreeOps& o) { return o.S(); }
  static unsigned int V(const CMemBTreeOps& o) { return o.V(); }
};

struct CWordSizes {
  static constexpr bool kWords = true;
  static unsigned int K(const CMemBTreeOps&) { return 4; }
  static unsigned int S(const CMemBTreeOps&) { return 4; }
  static unsigned int V(const CMemBTreeOps&) { return 4; }
};

}  // namespace membtree

#endif  // KQ230_STATEMENTS_MEM_BTREE_NODE_H_
