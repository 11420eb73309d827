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
//   looked missing, and could be inserted twice.) Emulated, on 1,000,000
//   4-byte keys against std::map (bench/btree_bench.cc): leaves end fuller,
//   11.2 bytes per key from random keys and 9.2 from ascending ones, but a
//   full leaf shifts its entries at each key for it until the sibling
//   fills, so insertions take 0.62 (random) and 0.39 (ascending) of the
//   map's time.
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

namespace {

enum eFullAction { kToRight, kToLeft, kSplit };

}  // namespace

int CMemBTreeOps::bInsert(const void* pKey, const void* pValue, int* pbHeld) {
  return bInsertHere(pKey, pValue, pbHeld);
}

// The tree's own entry: the whole insertion into a leaf with room in this
// one function (a call costs as much as a leaf's shift under an emulator).
int CMemBTree::bInsert(const void* pKey, const void* pValue) {
  return CMemBTreeOps(*this).bInsertHere(pKey, pValue, nullptr);
}

inline int CMemBTreeOps::bInsertHere(const void* pKey, const void* pValue, int* pbHeld) {
  if (pbHeld != nullptr) *pbHeld = 0;
  if (t.m_pclLeafPool == nullptr || pKey == nullptr) return 0;
  if (bValues() && pValue == nullptr) return 0;
  if (t.m_pbyRoot == nullptr) {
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
  if (Records(t.m_pbyRoot) == INT32_MAX) return 0;
  Path p;
  int bFound = 0;
  int nPos;
  if (t.m_bLastKeyKnown && nCompareKeyBytes(pKey, LastKey()) > 0) {
    // Beyond the greatest key: the end of the last leaf.
    byte* x = t.m_pbyRoot;
    int d = 0;
    const size_t nChildren = kIndexKeys + size_t(Order()) * K();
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
    nPos = nDescendAndSearch(pKey, p, &bFound);
  }
  byte* l = p.pbyLeaf;
  const LeafView v = View(l);
  const int n = Load<int32_t>(l + kLeafN);
  // Whether the key becomes the greatest: kept for the next insertion.
  const bool bLast = !bFound && nPos == n && Next(l) == nullptr;
  if (bFound) {
    if (!bValues()) {
      if (pbHeld != nullptr) *pbHeld = 1;
      return 0;
    }
    return bAddDuplicate(p, nPos, pValue, pbHeld);
  }
  if (n == Order()) {
    if (!bInsertIntoFullLeaf(p, nPos, pKey, pValue)) return 0;
    if (bLast) KeepLastKey(pKey);
    return 1;
  }
  if (bLast) KeepLastKey(pKey);
  OpenGap(v, nPos, n);
  SetEntry(v, nPos, pKey, pValue);
  Store<int32_t>(l + kLeafN, n + 1);
  Store<int32_t>(l + kLeafRecords, Load<int32_t>(l + kLeafRecords) + 1);
  AddPathRecords(p, p.nDepth, 1);
  if (nPos == 0) FixSeparator(p, p.nDepth, LKey(v, 0));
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

int CMemBTreeOps::bInsertIntoFullLeaf(Path& p, int nPos, const void* pKey, const void* pValue) {
  const int d = p.nDepth;
  byte* l = p.pbyLeaf;
  byte* q = p.apbyNode[d - 1];
  const int c = p.anChild[d - 1];
  const int nOrder = Order();

  // Plan, bottom-up, what each level does, and count the nodes to take.
  eFullAction eLeaf = kSplit;
  if (c < N(q) && N(Child(q, c + 1)) < nOrder) {
    eLeaf = kToRight;
  } else if (c > 0 && N(Child(q, c - 1)) < nOrder) {
    eLeaf = kToLeft;
  }
  int nIndexNodes = 0;
  if (eLeaf == kSplit) {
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
  }
  byte* apbyTaken[kMaxDepth + 2];
  int nTaken = 0;
  byte* pbyNewLeafNode = nullptr;
  if (eLeaf == kSplit) {
    pbyNewLeafNode = pbyNewLeaf();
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
  }
  InvalidateRank();
  const LeafView v = View(l);
  const int nOldRecords = Records(l);

  // A rotation passes one entry of the order + 1 (the leaf's and the new
  // one) to the sibling.
  if (eLeaf == kToRight) {
    byte* r = Child(q, c + 1);
    const LeafView vr = View(r);
    const int nr = N(r);
    OpenGap(vr, 0, nr);
    if (nPos == nOrder) {
      // The new key would go last: it becomes the right sibling's first.
      SetEntry(vr, 0, pKey, pValue);
    } else {
      MoveEntries(vr, 0, v, nOrder - 1, 1);
      OpenGap(v, nPos, nOrder - 1);
      SetEntry(v, nPos, pKey, pValue);
    }
    SetN(r, nr + 1);
    const int nMoved = bBucket(vr, 0) ? CMemBucket::nCount(Bucket(vr, 0)) : 1;
    AddRecords(r, nMoved);
    SetRecords(l, nOldRecords + 1 - nMoved);
    MoveBytes(IKey(q, c), LKey(vr, 0), K());
    if (nPos == 0) FixSeparator(p, d, LKey(v, 0));
    AddPathRecords(p, d, 1);
    return 1;
  }
  if (eLeaf == kToLeft) {
    byte* s = Child(q, c - 1);
    const LeafView vs = View(s);
    const int ns = N(s);
    if (nPos == 0) {
      // Below the leaf's first key: the new key goes to the end of the left
      // sibling, and the leaf stays as it was.
      SetEntry(vs, ns, pKey, pValue);
    } else {
      MoveEntries(vs, ns, v, 0, 1);
      MoveEntries(v, 0, v, 1, nPos - 1);
      SetEntry(v, nPos - 1, pKey, pValue);
    }
    SetN(s, ns + 1);
    const int nMoved = bBucket(vs, ns) ? CMemBucket::nCount(Bucket(vs, ns)) : 1;
    AddRecords(s, nMoved);
    SetRecords(l, nOldRecords + 1 - nMoved);
    MoveBytes(IKey(q, c - 1), LKey(v, 0), K());
    AddPathRecords(p, d, 1);
    return 1;
  }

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
