// CMemBTree deletion.
//
// Choices made here:
// - A value goes from its key's bucket first; the key leaves its leaf only
//   with its last value. A bucket left with one value gives it back to the
//   leaf slot (no allocation); a class move down takes its smaller bucket
//   before anything changes, so running out of memory refuses the deletion.
// - A node below half the order borrows one entry from a sibling under the
//   same parent that has more than half, the left one first; else it merges
//   with that sibling (left into it, or it into the right one). Merging
//   takes no memory, so a deletion that reaches the nodes cannot fail.
// - A leaf whose first key changes sets the separator above it before the
//   index levels are rebalanced: index rotations and merges then move
//   separators that already equal the first keys of their right subtrees.
// - The root collapses when its last separator goes: its only child, an
//   index node, becomes the root. When the last record goes the tree is
//   empty (no root) and the cursor is cleared.
#include <cstring>

#include "statements/mem_btree.h"
#include "statements/mem_btree_node.h"
#include "statements/mem_bucket.h"

using namespace membtree;

int CMemBTreeOps::bDelete(const void* pKey, const void* pValue) {
  if (t.m_pbyRoot == nullptr || pKey == nullptr) return 0;
  if (bValues() && pValue == nullptr) return 0;
  Path p;
  int bFound = 0;
  const int nPos = nDescendAndSearch(pKey, p, &bFound);
  byte* l = p.pbyLeaf;
  const LeafView v = View(l);
  if (!bFound) return 0;
  CMemBTree::CIterator& c = t.m_stCursor;
  const bool bCursorHere = c.m_pbyLeaf == l && c.m_nIndex == nPos;
  if (bBucket(v, nPos)) {
    byte* pbyBucket = Bucket(v, nPos);
    int bHeld = 0;
    const int nAt = CMemBucket::nFind(t, pbyBucket, pValue, &bHeld);
    if (!bHeld) return 0;
    if (CMemBucket::nCount(pbyBucket) == 2) {
      // The other value goes back into the slot.
      byte* pbySlot = Slot(v, nPos);
      std::memset(pbySlot, 0, S());
      MoveBytes(pbySlot, CMemBucket::pbyValueAt(t, pbyBucket, 1 - nAt), t.m_nValueSize);
      SetBit(v.pbyBits, nPos, false);
      CMemBucket::Destroy(t, pbyBucket);
      if (bCursorHere) {
        if (c.m_nBucketPos == nAt) {
          t.ClearCursor();
        } else {
          c.m_nBucketPos = 0;
        }
      }
    } else {
      byte* pbyNew = CMemBucket::pbyRemove(t, pbyBucket, nAt, pValue);
      if (pbyNew == nullptr) return 0;
      if (pbyNew != pbyBucket) SetBucketEntry(v, nPos, pbyNew);
      if (bCursorHere) {
        if (c.m_nBucketPos == nAt) {
          t.ClearCursor();
        } else if (c.m_nBucketPos > nAt) {
          --c.m_nBucketPos;
        }
      }
    }
    AddRecords(l, -1);
    AddPathRecords(p, p.nDepth, -1);
    InvalidateRank();
    return 1;
  }
  if (bValues() && t.m_pfnCompareValue(pValue, Slot(v, nPos), t.m_nValueSize) != 0) return 0;
  if (bCursorHere) t.ClearCursor();
  return bRemoveEntry(p, nPos);
}

int CMemBTreeOps::bRemoveEntry(Path& p, int nPos) {
  t.m_bLastKeyKnown = 0;
  byte* l = p.pbyLeaf;
  const LeafView v = View(l);
  int n = N(l);
  MoveEntries(v, nPos, v, nPos + 1, n - nPos - 1);
  --n;
  ClearBits(v, n, n + 1);
  SetN(l, n);
  AddRecords(l, -1);
  AddPathRecords(p, p.nDepth, -1);
  InvalidateRank();

  const int d = p.nDepth;
  byte* q = p.apbyNode[d - 1];
  const int c = p.anChild[d - 1];
  if (d == 1 && N(q) == 0) {
    // The only leaf.
    if (n == 0) {
      FreeNode(l);
      FreeNode(q);
      t.m_pbyRoot = nullptr;
      t.ClearCursor();
    }
    return 1;
  }
  const int nHalf = t.m_nHalfOrder;
  if (n >= nHalf) {
    if (nPos == 0) FixSeparator(p, d, LKey(v, 0));
    return 1;
  }
  if (c > 0 && N(Child(q, c - 1)) > nHalf) {
    // Borrow the left sibling's last entry.
    byte* s = Child(q, c - 1);
    const LeafView vs = View(s);
    const int ns = N(s);
    MoveEntries(v, 1, v, 0, n);
    MoveEntries(v, 0, vs, ns - 1, 1);
    ClearBits(vs, ns - 1, ns);
    SetN(s, ns - 1);
    SetN(l, n + 1);
    const int nMoved = nEntryRecords(v, 0);
    AddRecords(s, -nMoved);
    AddRecords(l, nMoved);
    MoveBytes(IKey(q, c - 1), LKey(v, 0), K());
    return 1;
  }
  if (c < N(q) && N(Child(q, c + 1)) > nHalf) {
    // Borrow the right sibling's first entry.
    byte* r = Child(q, c + 1);
    const LeafView vr = View(r);
    const int nr = N(r);
    MoveEntries(v, n, vr, 0, 1);
    MoveEntries(vr, 0, vr, 1, nr - 1);
    ClearBits(vr, nr - 1, nr);
    SetN(r, nr - 1);
    SetN(l, n + 1);
    const int nMoved = nEntryRecords(v, n);
    AddRecords(r, -nMoved);
    AddRecords(l, nMoved);
    MoveBytes(IKey(q, c), LKey(vr, 0), K());
    if (nPos == 0) FixSeparator(p, d, LKey(v, 0));
    return 1;
  }
  if (c > 0) {
    // Merge into the left sibling; the leaf goes.
    byte* s = Child(q, c - 1);
    const LeafView vs = View(s);
    const int ns = N(s);
    MoveEntries(vs, ns, v, 0, n);
    SetN(s, ns + n);
    AddRecords(s, Records(l));
    SetNext(s, Next(l));
    if (Next(l) != nullptr) SetPrev(Next(l), s);
    RemoveFromIndex(q, c - 1, c);
    FreeNode(l);
  } else {
    // Merge the right sibling into the leaf.
    byte* r = Child(q, c + 1);
    const LeafView vr = View(r);
    const int nr = N(r);
    MoveEntries(v, n, vr, 0, nr);
    SetN(l, n + nr);
    AddRecords(l, Records(r));
    SetNext(l, Next(r));
    if (Next(r) != nullptr) SetPrev(Next(r), l);
    RemoveFromIndex(q, c, c + 1);
    FreeNode(r);
    if (nPos == 0) FixSeparator(p, d, LKey(v, 0));
  }
  RebalanceIndex(p);
  return 1;
}

void CMemBTreeOps::RemoveFromIndex(byte* x, int nKey, int nChild) const {
  const int n = N(x);
  MoveBytes(IKey(x, nKey), IKey(x, nKey + 1), size_t(n - nKey - 1) * K());
  MoveBytes(ChildAddr(x, nChild), ChildAddr(x, nChild + 1), size_t(n - nChild) * kPtr);
  SetN(x, n - 1);
}

void CMemBTreeOps::RebalanceIndex(Path& p) {
  const int nHalf = t.m_nHalfOrder;
  for (int lv = p.nDepth - 1; lv >= 1; --lv) {
    byte* x = p.apbyNode[lv];
    const int nx = N(x);
    if (nx >= nHalf) break;
    byte* g = p.apbyNode[lv - 1];
    const int gi = p.anChild[lv - 1];
    if (gi > 0 && N(Child(g, gi - 1)) > nHalf) {
      // The left sibling's last child comes to the front.
      byte* ls = Child(g, gi - 1);
      const int nls = N(ls);
      MoveBytes(IKey(x, 1), IKey(x, 0), size_t(nx) * K());
      MoveBytes(ChildAddr(x, 1), ChildAddr(x, 0), size_t(nx + 1) * kPtr);
      MoveBytes(IKey(x, 0), IKey(g, gi - 1), K());
      byte* pbyMoved = Child(ls, nls);
      SetChild(x, 0, pbyMoved);
      MoveBytes(IKey(g, gi - 1), IKey(ls, nls - 1), K());
      SetN(ls, nls - 1);
      SetN(x, nx + 1);
      AddRecords(ls, -Records(pbyMoved));
      AddRecords(x, Records(pbyMoved));
      break;
    }
    if (gi < N(g) && N(Child(g, gi + 1)) > nHalf) {
      // The right sibling's first child comes to the end.
      byte* rs = Child(g, gi + 1);
      const int nrs = N(rs);
      MoveBytes(IKey(x, nx), IKey(g, gi), K());
      byte* pbyMoved = Child(rs, 0);
      SetChild(x, nx + 1, pbyMoved);
      MoveBytes(IKey(g, gi), IKey(rs, 0), K());
      MoveBytes(IKey(rs, 0), IKey(rs, 1), size_t(nrs - 1) * K());
      MoveBytes(ChildAddr(rs, 0), ChildAddr(rs, 1), size_t(nrs) * kPtr);
      SetN(rs, nrs - 1);
      SetN(x, nx + 1);
      AddRecords(rs, -Records(pbyMoved));
      AddRecords(x, Records(pbyMoved));
      break;
    }
    // Merge: left sibling + separator + this node, or this node +
    // separator + right sibling.
    byte* a = gi > 0 ? Child(g, gi - 1) : x;
    byte* b = gi > 0 ? x : Child(g, gi + 1);
    const int nSep = gi > 0 ? gi - 1 : gi;
    const int na = N(a);
    const int nb = N(b);
    MoveBytes(IKey(a, na), IKey(g, nSep), K());
    MoveBytes(IKey(a, na + 1), IKey(b, 0), size_t(nb) * K());
    MoveBytes(ChildAddr(a, na + 1), ChildAddr(b, 0), size_t(nb + 1) * kPtr);
    SetN(a, na + 1 + nb);
    AddRecords(a, Records(b));
    RemoveFromIndex(g, nSep, nSep + 1);
    FreeNode(b);
  }
  byte* pbyRoot = t.m_pbyRoot;
  if (N(pbyRoot) == 0 && !bIsLeaf(Child(pbyRoot, 0))) {
    byte* pbyChild = Child(pbyRoot, 0);
    SetKind(pbyChild, kRootNode);
    FreeNode(pbyRoot);
    t.m_pbyRoot = pbyChild;
  }
}
