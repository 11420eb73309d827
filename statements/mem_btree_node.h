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
inline void MoveBytes(void* pTo, const void* pFrom, size_t n) {
  byte* d = static_cast<byte*>(pTo);
  const byte* s = static_cast<const byte*>(pFrom);
  if (n > 1024) {
    std::memmove(d, s, n);
    return;
  }
  // Two words at a time, both read before either is written.
  if (d <= s) {
    for (; n >= 8; n -= 8, d += 8, s += 8) {
      uint32_t w[2];
      std::memcpy(w, s, 8);
      std::memcpy(d, w, 8);
      __asm__("" : "+r"(d));
    }
    for (; n >= 4; n -= 4, d += 4, s += 4) {
      uint32_t w;
      std::memcpy(&w, s, 4);
      std::memcpy(d, &w, 4);
      __asm__("" : "+r"(d));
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
      uint32_t w[2];
      std::memcpy(w, s, 8);
      std::memcpy(d, w, 8);
      __asm__("" : "+r"(d));
    }
    for (; n >= 4; n -= 4) {
      d -= 4;
      s -= 4;
      uint32_t w;
      std::memcpy(&w, s, 4);
      std::memcpy(d, &w, 4);
      __asm__("" : "+r"(d));
    }
    for (; n > 0; --n) {
      *--d = *--s;
      __asm__("" : "+r"(d));
    }
  }
}

// Copies of keys and slots: the usual sizes inline.
inline void CopyBytes(byte* d, const void* s, unsigned int n) {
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

// Entries of a leaf, or of the scratch area that stands for one while a
// full leaf's order + 1 entries are shared out. pbyId is what the cursor
// names (the leaf itself, or the scratch area).
struct LeafView {
  byte* pbyId;
  byte* pbyKeys;
  byte* pbySlots;  // null: keys only
  byte* pbyBits;
};

// Bit i % 32 of the little-endian word i / 32.
inline bool bBit(const byte* pbyBits, int i) {
  return (pbyBits[(i / 32) * 4 + (i % 32) / 8] >> (i % 8)) & 1;
}
inline void SetBit(byte* pbyBits, int i, bool b) {
  byte& c = pbyBits[(i / 32) * 4 + (i % 32) / 8];
  const byte m = static_cast<byte>(1u << (i % 8));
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

// Adds d to the record counts of the path's first nLevels index nodes.
inline void AddPathRecords(const Path& p, int nLevels, int32_t d) {
  for (int i = 0; i < nLevels; ++i) {
    byte* x = p.apbyNode[i] + kIndexRecords;
    Store<int32_t>(x, Load<int32_t>(x) + d);
  }
}

}  // namespace membtree

// The tree's algorithms over its raw nodes.
class CMemBTreeOps {
 public:
  typedef membtree::byte byte;
  explicit CMemBTreeOps(CMemBTree& clTree) : t(clTree) {}
  CMemBTree& t;

  unsigned int K() const { return t.m_nKeySize; }
  unsigned int S() const { return t.m_nSlotSize; }
  bool bValues() const { return t.m_nSlotSize != 0; }
  int Order() const { return t.m_nOrder; }

  // ---- Index nodes
  byte* IKey(byte* n, int i) const { return n + membtree::kIndexKeys + size_t(i) * K(); }
  byte* ChildAddr(byte* n, int i) const {
    return n + membtree::kIndexKeys + size_t(Order()) * K() + size_t(i) * membtree::kPtr;
  }
  byte* Child(byte* n, int i) const { return membtree::LoadPtr(ChildAddr(n, i)); }
  void SetChild(byte* n, int i, byte* c) const { membtree::Store<byte*>(ChildAddr(n, i), c); }

  // ---- Leaves
  membtree::LeafView View(byte* l) const {
    membtree::LeafView v;
    v.pbyId = l;
    v.pbyKeys = l + membtree::kLeafKeys;
    v.pbySlots = bValues() ? v.pbyKeys + size_t(Order()) * K() : nullptr;
    v.pbyBits = bValues() ? v.pbySlots + size_t(Order()) * S() : nullptr;
    return v;
  }
  membtree::LeafView ScratchLeaf() const;
  // The scratch area's other parts: an index node of order + 1 keys and
  // order + 2 children, the separator carried up a split, and a key and
  // value kept aside.
  byte* ScratchIndexKeys() const;
  byte* ScratchIndexChildren() const;
  byte* CarryKey() const;
  byte* AsideKey() const;
  byte* AsideValue() const;
  // A copy of the greatest key, when t.m_bLastKeyKnown.
  byte* LastKey() const { return t.m_pbyLastKey; }
  void KeepLastKey(const void* pKey) {
    membtree::CopyBytes(LastKey(), pKey, K());
    t.m_bLastKeyKnown = 1;
  }
  bool bMemcmpKeys() const { return t.m_pfnCompareKey == CMemBTree::nCompareBytes; }
  int nCompareKeyBytes(const void* a, const void* b) const {
    if (bMemcmpKeys())
      return membtree::nCompareMemory(static_cast<const byte*>(a), static_cast<const byte*>(b),
                                      K());
    return t.m_pfnCompareKey(a, b, K());
  }
  byte* LKey(const membtree::LeafView& v, int i) const { return v.pbyKeys + size_t(i) * K(); }
  byte* Slot(const membtree::LeafView& v, int i) const { return v.pbySlots + size_t(i) * S(); }
  bool bBucket(const membtree::LeafView& v, int i) const {
    return v.pbyBits != nullptr && membtree::bBit(v.pbyBits, i);
  }
  byte* Bucket(const membtree::LeafView& v, int i) const { return membtree::LoadPtr(Slot(v, i)); }
  // Records of entry i: its bucket's values, else 1.
  int nEntryRecords(const membtree::LeafView& v, int i) const;
  // Whether a bit is set in the words that hold the bits of entries
  // [nFrom, nFrom + nCount). REQUIRES: nCount >= 1, a leaf with values.
  bool bAnyBitWord(const membtree::LeafView& v, int nFrom, int nCount) const;
  // Sum over entries [0, n), and over [nFrom, nFrom + n).
  int nSumEntries(const membtree::LeafView& v, int n) const;
  int nSumRange(const membtree::LeafView& v, int nFrom, int n) const;
  // Entries a full leaf passes in a rotation to a sibling of nSibling keys:
  // the two then share the order + 1 entries about evenly.
  int nShare(int nSibling) const {
    const int nTarget = (nSibling + Order() + 2) / 2;
    return (nTarget > Order() ? Order() : nTarget) - nSibling;
  }
  int nSumChildren(byte* n) const;

  // Moves nCount entries (key, slot, bucket bit) from src[nSrc] to
  // dst[nDst]; ranges may overlap within one leaf. The cursor follows its
  // entry.
  void MoveEntries(const membtree::LeafView& dst, int nDst, const membtree::LeafView& src,
                   int nSrc, int nCount);
  // Moves entries [nPos, n) of a leaf one up (MoveEntries(v, nPos + 1, v,
  // nPos, n - nPos), in the few steps of the commonest change).
  void OpenGap(const membtree::LeafView& v, int nPos, int n);
  // Writes entry i: key, value (or bucket pointer), bucket bit.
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
  void FixSeparator(const membtree::Path& p, int nLevel, const byte* pbyFirstKey) const;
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
  int bDelete(const void* pKey, const void* pValue);
  int bLoadBulk(const byte* pKeys, const byte* pValues, int nCount);

  // ---- Verification
  int bVerifyNode(byte* n, int nLevel, int nLeafLevel, const byte* pbyLow, const byte* pbyHigh,
                  byte** ppbyPrevLeaf, int* pbCursorSeen) const;

 private:
  int bInsertIntoFullLeaf(membtree::Path& p, int nPos, const void* pKey, const void* pValue);
  int bAddDuplicate(membtree::Path& p, int nPos, const void* pValue, int* pbHeld);
  int bRemoveEntry(membtree::Path& p, int nPos);
  void RebalanceIndex(membtree::Path& p);
  // Takes key nKey and child nChild out of an index node.
  void RemoveFromIndex(byte* x, int nKey, int nChild) const;
};

// The entry moves of every insertion and deletion, inline.

inline bool CMemBTreeOps::bAnyBitWord(const membtree::LeafView& v, int nFrom, int nCount) const {
  for (int w = nFrom / 32; w <= (nFrom + nCount - 1) / 32; ++w)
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

inline void CMemBTreeOps::OpenGap(const membtree::LeafView& v, int nPos, int n) {
  using namespace membtree;
  if (nPos >= n) return;
  const size_t nMoved = size_t(n - nPos);
  byte* pbyKey = LKey(v, nPos);
  MoveBytes(pbyKey + K(), pbyKey, nMoved * K());
  if (bValues()) {
    byte* pbySlot = Slot(v, nPos);
    MoveBytes(pbySlot + S(), pbySlot, nMoved * S());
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

inline void CMemBTreeOps::SetEntry(const membtree::LeafView& v, int i, const void* pKey,
                                   const void* pValue) const {
  membtree::CopyBytes(LKey(v, i), pKey, K());
  if (bValues()) {
    byte* pbySlot = Slot(v, i);
    membtree::CopyBytes(pbySlot, pValue, t.m_nValueSize);
    if (S() > t.m_nValueSize) std::memset(pbySlot + t.m_nValueSize, 0, S() - t.m_nValueSize);
    membtree::SetBit(v.pbyBits, i, false);
  }
}

#endif  // KQ230_STATEMENTS_MEM_BTREE_NODE_H_
