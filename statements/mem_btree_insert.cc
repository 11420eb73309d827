// CMemBTree insertion.
//
// Choices made here:
// - A full leaf passes one entry to a sibling under the same parent that
//   has fewer than order keys, the right one first, before it splits: the
//   leaves stay fuller than split halves. Into the right sibling goes the
//   new entry when it would be the leaf's last, else the leaf's last entry;
//   the separator of the right sibling becomes its new first key. Into the
//   left sibling goes the leaf's first entry, or the new key when it is
//   below the leaf's first, and the separator of this leaf always becomes
//   its new first key, whatever the position. (Updating that separator only
//   when the position was 1 left it equal to the moved key: that key then
//   looked missing, and could be inserted twice.) Leaves end fuller, 11.2
//   bytes per key from random keys and 9.2 from ascending ones, but a full
//   leaf shifts its own entries and its sibling's at each key for it until
//   the sibling fills.
// - Four-byte memcmp keys with four-byte values (an integer column's
//   index, on a host of four-byte pointers) take a road of their own,
//   CMemBTree::bInsert: the same steps as any other insertion, instantiated
//   with the sizes as constants, so that a copy is one move and a shift
//   moves a key and its slot in one turn. The function starts a page of
//   code and calls nothing but a split, a duplicate and the road of other
//   trees (the count of a moved bucket and the fix of a separator are
//   inline, and nothing it calls needs the position-independent code's
//   table). Under an emulator that translates code a page at a time (as
//   qemu-i386 does), a jump from one page to another, a call and a return
//   each cost a look-up of the target, about as much as moving twenty
//   words: the insertion built as one function over three pages, and with
//   calls to the entry moves, made some twenty of them per random key;
//   this road makes about three (its own call and return, and a share of
//   the splits). Emulated, on 1,000,000
//   keys against std::map (bench/btree_bench.cc, the median of three runs
//   side by side with the build before): random insertions went from 0.56
//   to 0.42 of the map's time, ascending ones from 0.44 to 0.19.
// - A split moves the entries that leave straight to the new leaf and puts
//   the new entry in its place on either side: each entry moves at most
//   once.
// - The nodes a split needs (a leaf, an index node per full level, a new
//   root) are counted and taken from the pools before any entry moves, so
//   that running out of memory leaves the tree as it was.
// - Index nodes split at the middle of their order + 1 keys: (order + 1) / 2
//   stay, the next goes up, order / 2 move, so both halves keep at least
//   half the order.
#include <cstring>

#include "statements/mem_btree.h"
#include "statements/mem_btree_node.h"
#include "statements/mem_bucket.h"
#include "statements/obj_alloc.h"

using namespace membtree;

int CMemBTreeOps::bInsert(const void* pKey, const void* pValue, int* pbHeld) {
  if (pbHeld != nullptr) *pbHeld = 0;
  if (t.m_pclLeafPool == nullptr || pKey == nullptr) return 0;
  if (bValues() && pValue == nullptr) return 0;
  if (t.m_pbyRoot == nullptr) return bInsertFirst(pKey, pValue);
  const unsigned int nKey = K();
  if (bMemcmpKeys()) {
    if (nKey == 4) return bInsertWith(CWordOrder(pKey), pKey, pValue, pbHeld);
    return bInsertWith(CBytesOrder{static_cast<const byte*>(pKey), nKey}, pKey, pValue, pbHeld);
  }
  return bInsertWith(CFunctionOrder{t.m_pfnCompareKey, pKey, nKey}, pKey, pValue, pbHeld);
}

// The tree's own entry: the road of four-byte keys and values (the choices
// above), aligned to start a page of code; every other insertion goes
// through CMemBTreeOps::bInsert.
__attribute__((aligned(4096))) int CMemBTree::bInsert(const void* pKey, const void* pValue) {
  CMemBTreeOps o(*this);
  if (__builtin_expect(m_bWordRoad && m_pbyRoot != nullptr && pKey != nullptr && pValue != nullptr,
                       1))
    return o.bInsertWith<CWordOrder, CWordSizes>(CWordOrder(pKey), pKey, pValue, nullptr);
  return o.bInsert(pKey, pValue, nullptr);
}

int CMemBTreeOps::bInsertFirst(const void* pKey, const void* pValue) {
  byte* pbyRoot = pbyNewIndex(kRootNode);
  byte* l = pbyRoot != nullptr ? pbyNewLeaf() : nullptr;
  if (l == nullptr) {
    if (pbyRoot != nullptr) FreeNode(pbyRoot);
    return 0;
  }
  SetChild(pbyRoot, 0, l);
  SetEntry(View(l), 0, pKey, pValue);
  SetN(l, 1);
  SetRecords(l, 1);
  SetRecords(pbyRoot, 1);
  t.m_pbyRoot = pbyRoot;
  // As the first record goes in, the cursor goes to the tree's end: the
  // one record.
  t.GotoEnd();
  return 1;
}

template <class KeyOrder, class Sz>
MEMBTREE_INLINE int CMemBTreeOps::bInsertWith(const KeyOrder& o, const void* pKey,
                                              const void* pValue, int* pbHeld) {
  if (__builtin_expect(Records(t.m_pbyRoot) == INT32_MAX, 0)) return 0;
  Path p;
  int bFound = 0;
  int nPos;
  if (t.m_bLastKeyKnown && o.bBelow(LastKey())) {
    // Beyond the greatest key: the end of the last leaf.
    byte* x = t.m_pbyRoot;
    int d = 0;
    const size_t nChildren = kIndexKeys + size_t(Order()) * Sz::K(*this);
    while (Kind(x) != kLeaf) {
      const int nChild = Load<int32_t>(x + kIndexN);
      p.apbyNode[d] = x;
      p.anChild[d] = nChild;
      ++d;
      x = LoadPtr(x + nChildren + size_t(nChild) * kPtr);
    }
    p.nDepth = d;
    p.pbyLeaf = x;
    nPos = Load<int32_t>(x + kLeafN);
  } else {
    nPos = nDescendWith(t.m_pbyRoot, Order(), Sz::K(*this), o, &p, &bFound);
  }
  byte* l = p.pbyLeaf;
  const int n = Load<int32_t>(l + kLeafN);
  if (bFound) {
    if (Sz::S(*this) == 0) {
      if (pbHeld != nullptr) *pbHeld = 1;
      return 0;
    }
    return bAddDuplicate(p, nPos, pValue, pbHeld);
  }
  // Whether the key becomes the greatest: kept for the next insertion.
  const bool bLast = nPos == n && Next(l) == nullptr;
  if (n == Order()) {
    // A full leaf passes an entry to a sibling under the same parent with
    // room, the right one first; else it splits.
    const int d = p.nDepth;
    byte* q = p.apbyNode[d - 1];
    const int c = p.anChild[d - 1];
    int nSibling;
    if (c < Load<int32_t>(q + kIndexN) && N(Child<Sz>(q, c + 1)) < n) {
      nSibling = c + 1;
    } else if (c > 0 && N(Child<Sz>(q, c - 1)) < n) {
      nSibling = c - 1;
    } else {
      if (!bSplitFullLeaf(p, nPos, pKey, pValue)) return 0;
      if (bLast) KeepLastKey<Sz>(pKey);
      return 1;
    }
    RotateFullLeaf<Sz>(p, nPos, nSibling, pKey, pValue);
    if (bLast) KeepLastKey<Sz>(pKey);
    return 1;
  }
  if (bLast) KeepLastKey<Sz>(pKey);
  const LeafView v = View<Sz>(l);
  OpenGap<Sz>(v, nPos, n);
  SetEntry<Sz>(v, nPos, pKey, pValue);
  Store<int32_t>(l + kLeafN, n + 1);
  Store<int32_t>(l + kLeafRecords, Load<int32_t>(l + kLeafRecords) + 1);
  AddPathRecords(p, p.nDepth, 1);
  if (nPos == 0) FixSeparator<Sz>(p, p.nDepth, LKey<Sz>(v, 0));
  InvalidateRank();
  return 1;
}

int CMemBTreeOps::bAddDuplicate(Path& p, int nPos, const void* pValue, int* pbHeld) {
  byte* l = p.pbyLeaf;
  const LeafView v = View(l);
  CMemBTree::CIterator& c = t.m_stCursor;
  const bool bCursorHere = c.m_pbyLeaf == l && c.m_nIndex == nPos;
  if (bBucket(v, nPos)) {
    byte* pbyBucket = Bucket(v, nPos);
    int bHeld = 0;
    int nWent = 0;
    byte* pbyNew =
        CMemBucket::pbyInsert(t, pbyBucket, pValue, bCursorHere ? &nWent : nullptr, &bHeld);
    if (pbyNew == nullptr || bHeld) {
      if (bHeld && pbHeld != nullptr) *pbHeld = 1;
      return 0;
    }
    if (pbyNew != pbyBucket) SetBucketEntry(v, nPos, pbyNew);
    if (bCursorHere && c.m_nBucketPos >= nWent) ++c.m_nBucketPos;
  } else {
    const byte* pbyOld = Slot(v, nPos);
    const int nCmp = t.m_pfnCompareValue(pValue, pbyOld, t.m_nValueSize);
    if (nCmp == 0) {
      if (pbHeld != nullptr) *pbHeld = 1;
      return 0;
    }
    byte* pbyNew = nCmp < 0 ? CMemBucket::pbyCreatePair(t, pValue, pbyOld)
                            : CMemBucket::pbyCreatePair(t, pbyOld, pValue);
    if (pbyNew == nullptr) return 0;
    SetBucketEntry(v, nPos, pbyNew);
    if (bCursorHere) c.m_nBucketPos = nCmp < 0 ? 1 : 0;
  }
  AddRecords(l, 1);
  AddPathRecords(p, p.nDepth, 1);
  InvalidateRank();
  return 1;
}

template <class Sz>
MEMBTREE_INLINE void CMemBTreeOps::MoveEntry(const LeafView& dst, int nDst, const LeafView& src,
                                             int nSrc) {
  CopyBytes(LKey<Sz>(dst, nDst), LKey<Sz>(src, nSrc), Sz::K(*this));
  if (Sz::S(*this) != 0) {
    CopyBytes(Slot<Sz>(dst, nDst), Slot<Sz>(src, nSrc), Sz::S(*this));
    SetBit(dst.pbyBits, nDst, bBit(src.pbyBits, nSrc));
  }
  CMemBTree::CIterator& c = t.m_stCursor;
  if (c.m_pbyLeaf == src.pbyId && c.m_nIndex == nSrc) {
    c.m_pbyLeaf = dst.pbyId;
    c.m_nIndex = nDst;
  }
}

template <class Sz>
MEMBTREE_INLINE void CMemBTreeOps::CloseGap(const LeafView& v, int nFrom, int n) {
  if (nFrom >= n) return;
  if constexpr (Sz::kWords) {
    ShiftWordEntriesDown(v.pbyKeys, v.pbySlots, nFrom, n);
  } else {
    const size_t nMoved = size_t(n - nFrom);
    byte* pbyKey = LKey<Sz>(v, nFrom);
    MoveBytes(pbyKey - Sz::K(*this), pbyKey, nMoved * Sz::K(*this));
    if (Sz::S(*this) != 0) {
      byte* pbySlot = Slot<Sz>(v, nFrom);
      MoveBytes(pbySlot - Sz::S(*this), pbySlot, nMoved * Sz::S(*this));
    }
  }
  if (Sz::S(*this) != 0) {
    if (bAnyBitWord(v, nFrom - 1, n - nFrom + 1))
      for (int i = nFrom; i < n; ++i) SetBit(v.pbyBits, i - 1, bBit(v.pbyBits, i));
  }
  CMemBTree::CIterator& c = t.m_stCursor;
  if (c.m_pbyLeaf == v.pbyId && c.m_nIndex >= nFrom && c.m_nIndex < n) --c.m_nIndex;
}

template <class Sz>
MEMBTREE_INLINE void CMemBTreeOps::RotateFullLeaf(Path& p, int nPos, int nSibling,
                                                  const void* pKey, const void* pValue) {
  const int d = p.nDepth;
  byte* l = p.pbyLeaf;
  byte* q = p.apbyNode[d - 1];
  const int c = p.anChild[d - 1];
  const int nOrder = Order();
  InvalidateRank();
  const LeafView v = View<Sz>(l);
  const int nOldRecords = Records(l);
  byte* s = Child<Sz>(q, nSibling);
  const LeafView vs = View<Sz>(s);
  const int ns = N(s);
  if (nSibling > c) {
    // Into the right sibling goes the new entry when it would be this
    // leaf's last, else this leaf's last entry; its separator becomes its
    // new first key.
    OpenGap<Sz>(vs, 0, ns);
    if (nPos == nOrder) {
      SetEntry<Sz>(vs, 0, pKey, pValue);
    } else {
      MoveEntry<Sz>(vs, 0, v, nOrder - 1);
      OpenGap<Sz>(v, nPos, nOrder - 1);
      SetEntry<Sz>(v, nPos, pKey, pValue);
    }
    SetN(s, ns + 1);
    const int nMoved = bBucket(vs, 0) ? CMemBucket::nCount(Bucket<Sz>(vs, 0)) : 1;
    AddRecords(s, nMoved);
    SetRecords(l, nOldRecords + 1 - nMoved);
    CopyBytes(IKey<Sz>(q, c), LKey<Sz>(vs, 0), Sz::K(*this));
    if (nPos == 0) FixSeparator<Sz>(p, d, LKey<Sz>(v, 0));
  } else {
    // Into the left sibling goes this leaf's first entry, or the new key
    // when it is below that one (the leaf then stays as it was); the
    // separator of this leaf becomes its first key whatever the position.
    if (nPos == 0) {
      SetEntry<Sz>(vs, ns, pKey, pValue);
    } else {
      MoveEntry<Sz>(vs, ns, v, 0);
      CloseGap<Sz>(v, 1, nPos);
      SetEntry<Sz>(v, nPos - 1, pKey, pValue);
    }
    SetN(s, ns + 1);
    const int nMoved = bBucket(vs, ns) ? CMemBucket::nCount(Bucket<Sz>(vs, ns)) : 1;
    AddRecords(s, nMoved);
    SetRecords(l, nOldRecords + 1 - nMoved);
    CopyBytes(IKey<Sz>(q, c - 1), LKey<Sz>(v, 0), Sz::K(*this));
  }
  AddPathRecords(p, d, 1);
}

int CMemBTreeOps::bSplitFullLeaf(Path& p, int nPos, const void* pKey, const void* pValue) {
  const int d = p.nDepth;
  byte* l = p.pbyLeaf;
  const int nOrder = Order();

  // Count the index nodes to take: each full level that cannot pass a
  // child to a sibling splits, and a split root makes a new one.
  int nIndexNodes = 0;
  for (int lv = d - 1; lv >= 0; --lv) {
    byte* x = p.apbyNode[lv];
    if (N(x) < nOrder) break;
    if (lv > 0) {
      byte* g = p.apbyNode[lv - 1];
      const int gi = p.anChild[lv - 1];
      if ((gi < N(g) && N(Child(g, gi + 1)) < nOrder) || (gi > 0 && N(Child(g, gi - 1)) < nOrder))
        break;
    }
    ++nIndexNodes;
    if (lv == 0) ++nIndexNodes;  // the new root
  }
  if (d + 1 >= kMaxDepth) return 0;
  byte* apbyTaken[kMaxDepth + 2];
  int nTaken = 0;
  byte* pbyNewLeafNode = pbyNewLeaf();
  bool bOk = pbyNewLeafNode != nullptr;
  for (int i = 0; bOk && i < nIndexNodes; ++i) {
    apbyTaken[nTaken] = pbyNewIndex(kIndexNode);
    bOk = apbyTaken[nTaken] != nullptr;
    if (bOk) ++nTaken;
  }
  if (!bOk) {
    if (pbyNewLeafNode != nullptr) FreeNode(pbyNewLeafNode);
    for (int i = 0; i < nTaken; ++i) FreeNode(apbyTaken[i]);
    return 0;
  }
  InvalidateRank();
  const LeafView v = View(l);

  // Split: the first (order + 1) / 2 entries stay, one more when the new
  // entry is among them; the others go straight to the new leaf.
  const int m = nOrder + 1;
  const int nKept = (nOrder + 1) / 2;
  const int nLeft = nPos <= nKept ? nKept + 1 : nKept;
  byte* nl = pbyNewLeafNode;
  const LeafView vn = View(nl);
  if (nPos <= nKept) {
    MoveEntries(vn, 0, v, nKept, nOrder - nKept);
    MoveEntries(v, nPos + 1, v, nPos, nKept - nPos);
    SetEntry(v, nPos, pKey, pValue);
  } else {
    MoveEntries(vn, 0, v, nKept, nPos - nKept);
    SetEntry(vn, nPos - nKept, pKey, pValue);
    MoveEntries(vn, nPos - nKept + 1, v, nPos, nOrder - nPos);
  }
  ClearBits(v, nLeft, nOrder);
  SetN(l, nLeft);
  SetN(nl, m - nLeft);
  SetRecords(l, nSumEntries(v, nLeft));
  SetRecords(nl, nSumEntries(vn, m - nLeft));
  SetNext(nl, Next(l));
  SetPrev(nl, l);
  if (Next(l) != nullptr) SetPrev(Next(l), nl);
  SetNext(l, nl);
  if (nPos == 0) FixSeparator(p, d, LKey(v, 0));

  // Hand the separator up.
  const byte* pbySep = LKey(vn, 0);
  byte* pbyNewChild = nl;
  byte* ik = ScratchIndexKeys();
  byte* ic = ScratchIndexChildren();
  byte* pbyCarry = CarryKey();
  int nNext = 0;
  for (int lv = d - 1; lv >= 0; --lv) {
    byte* x = p.apbyNode[lv];
    const int ci = p.anChild[lv];
    const int nx = N(x);
    if (nx < nOrder) {
      MoveBytes(IKey(x, ci + 1), IKey(x, ci), size_t(nx - ci) * K());
      MoveBytes(ChildAddr(x, ci + 2), ChildAddr(x, ci + 1), size_t(nx - ci) * kPtr);
      MoveBytes(IKey(x, ci), pbySep, K());
      SetChild(x, ci + 1, pbyNewChild);
      SetN(x, nx + 1);
      AddPathRecords(p, lv + 1, 1);
      return 1;
    }
    // order + 1 keys and order + 2 children in the scratch area.
    const int mk = nOrder + 1;
    const int mc = nOrder + 2;
    MoveBytes(ik, IKey(x, 0), size_t(ci) * K());
    MoveBytes(ik + size_t(ci) * K(), pbySep, K());
    MoveBytes(ik + size_t(ci + 1) * K(), IKey(x, ci), size_t(nx - ci) * K());
    MoveBytes(ic, ChildAddr(x, 0), size_t(ci + 1) * kPtr);
    Store<byte*>(ic + size_t(ci + 1) * kPtr, pbyNewChild);
    MoveBytes(ic + size_t(ci + 2) * kPtr, ChildAddr(x, ci + 1), size_t(nx - ci) * kPtr);
    if (lv > 0) {
      byte* g = p.apbyNode[lv - 1];
      const int gi = p.anChild[lv - 1];
      if (gi < N(g) && N(Child(g, gi + 1)) < nOrder) {
        // The last child goes to the front of the right sibling.
        byte* rs = Child(g, gi + 1);
        const int nr = N(rs);
        MoveBytes(IKey(rs, 1), IKey(rs, 0), size_t(nr) * K());
        MoveBytes(ChildAddr(rs, 1), ChildAddr(rs, 0), size_t(nr + 1) * kPtr);
        MoveBytes(IKey(rs, 0), IKey(g, gi), K());
        byte* pbyMoved = LoadPtr(ic + size_t(mc - 1) * kPtr);
        SetChild(rs, 0, pbyMoved);
        MoveBytes(IKey(g, gi), ik + size_t(mk - 1) * K(), K());
        MoveBytes(IKey(x, 0), ik, size_t(mk - 1) * K());
        MoveBytes(ChildAddr(x, 0), ic, size_t(mc - 1) * kPtr);
        SetN(rs, nr + 1);
        AddRecords(rs, Records(pbyMoved));
        SetRecords(x, nSumChildren(x));
        AddPathRecords(p, lv, 1);
        return 1;
      }
      if (gi > 0 && N(Child(g, gi - 1)) < nOrder) {
        // The first child goes to the end of the left sibling.
        byte* ls = Child(g, gi - 1);
        const int nls = N(ls);
        MoveBytes(IKey(ls, nls), IKey(g, gi - 1), K());
        byte* pbyMoved = LoadPtr(ic);
        SetChild(ls, nls + 1, pbyMoved);
        MoveBytes(IKey(g, gi - 1), ik, K());
        MoveBytes(IKey(x, 0), ik + K(), size_t(mk - 1) * K());
        MoveBytes(ChildAddr(x, 0), ic + kPtr, size_t(mc - 1) * kPtr);
        SetN(ls, nls + 1);
        AddRecords(ls, Records(pbyMoved));
        SetRecords(x, nSumChildren(x));
        AddPathRecords(p, lv, 1);
        return 1;
      }
    }
    // Split at the middle: keys [0, mid) stay, key mid goes up.
    const int mid = (nOrder + 1) / 2;
    byte* nx2 = apbyTaken[nNext++];
    MoveBytes(IKey(x, 0), ik, size_t(mid) * K());
    MoveBytes(ChildAddr(x, 0), ic, size_t(mid + 1) * kPtr);
    SetN(x, mid);
    MoveBytes(IKey(nx2, 0), ik + size_t(mid + 1) * K(), size_t(mk - mid - 1) * K());
    MoveBytes(ChildAddr(nx2, 0), ic + size_t(mid + 1) * kPtr, size_t(mc - mid - 1) * kPtr);
    SetN(nx2, mk - mid - 1);
    SetRecords(x, nSumChildren(x));
    SetRecords(nx2, nSumChildren(nx2));
    MoveBytes(pbyCarry, ik + size_t(mid) * K(), K());
    if (lv == 0) {
      byte* pbyRoot = apbyTaken[nNext++];
      SetKind(pbyRoot, kRootNode);
      SetKind(x, kIndexNode);
      MoveBytes(IKey(pbyRoot, 0), pbyCarry, K());
      SetChild(pbyRoot, 0, x);
      SetChild(pbyRoot, 1, nx2);
      SetN(pbyRoot, 1);
      SetRecords(pbyRoot, Records(x) + Records(nx2));
      t.m_pbyRoot = pbyRoot;
      return 1;
    }
    pbySep = pbyCarry;
    pbyNewChild = nx2;
  }
  return 1;
}
