#include "statements/obj_alloc.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/xmalloc.h"

// The chunk's header is the start of its block (aligned by the heap); its
// slots follow at a stride of object size + link word, possibly unaligned,
// so link words go through memcpy.
class CTObjAlloc::CChunk {
 public:
  static CChunk* pclCreateChunk(CTObjAlloc& clPool) {
    const size_t nBytes = clPool.nGetChunkBytes();
    void* pBlock = s_pNewBlock(clPool.m_pHeap, static_cast<unsigned int>(nBytes));
    if (pBlock == nullptr) return nullptr;
    CChunk* pclChunk = static_cast<CChunk*>(pBlock);
    pclChunk->m_nFree = 0;
    pclChunk->m_pbyRing = nullptr;
    pclChunk->m_pclNext = nullptr;
    pclChunk->m_pclPrev = nullptr;
    pclChunk->m_pclOwner = &clPool;
    pclChunk->bInit();
    return pclChunk;
  }

  // Links slot i to slot i + 1, the last back to the first; the ring
  // pointer names the first slot, so the first handed out is the second.
  int bInit() {
    const int n = m_pclOwner->m_nObjPerChunk;
    for (int i = 0; i < n; ++i) SetLink(pbySlot(i), pbySlot(i + 1 < n ? i + 1 : 0));
    m_pbyRing = pbySlot(0);
    m_nFree = n;
    return 1;
  }

  void DestroyChunk() { s_DelBlock(m_pclOwner->m_pHeap, this); }

  // Puts this chunk in front of pclNext (which may be null); answers this.
  CChunk* pclInsertBefore(CChunk* pclNext) {
    m_pclNext = pclNext;
    m_pclPrev = pclNext != nullptr ? pclNext->m_pclPrev : nullptr;
    if (pclNext != nullptr) {
      if (pclNext->m_pclPrev != nullptr) pclNext->m_pclPrev->m_pclNext = this;
      pclNext->m_pclPrev = this;
    }
    return this;
  }
  // Takes this chunk off its list; answers its former next.
  CChunk* pclRemove() {
    CChunk* pclNext = m_pclNext;
    if (m_pclPrev != nullptr) m_pclPrev->m_pclNext = m_pclNext;
    if (m_pclNext != nullptr) m_pclNext->m_pclPrev = m_pclPrev;
    m_pclNext = nullptr;
    m_pclPrev = nullptr;
    return pclNext;
  }

  // Unlinks one free slot and marks it handed out.
  // REQUIRES: m_nFree > 0.
  void* pAllocate() {
    unsigned char* pbySlot = __puAlloc();
    --m_nFree;
    SetLink(pbySlot, reinterpret_cast<unsigned char*>(this));
    return pbySlot + mg_nSpaceCostPerObj;
  }
  unsigned char* __puAlloc() {
    unsigned char* pbyR = m_pbyRing;
    unsigned char* pbyS = pbyLink(pbyR);
    if (pbyS == pbyR) {
      m_pbyRing = nullptr;
    } else {
      SetLink(pbyR, pbyLink(pbyS));
    }
    return pbyS;
  }
  // Puts the slot back into the ring; answers the new free count.
  int pclFree(unsigned char* pbySlot) {
    if (m_pbyRing == nullptr) {
      SetLink(pbySlot, pbySlot);
      m_pbyRing = pbySlot;
    } else {
      SetLink(pbySlot, pbyLink(m_pbyRing));
      SetLink(m_pbyRing, pbySlot);
    }
    return ++m_nFree;
  }

  int m_nFree;
  unsigned char* m_pbyRing;
  CChunk* m_pclNext;
  CChunk* m_pclPrev;
  CTObjAlloc* m_pclOwner;

  static unsigned char* pbyLink(const unsigned char* pbySlot) {
    unsigned char* pby;
    std::memcpy(&pby, pbySlot, sizeof pby);
    return pby;
  }
  static void SetLink(unsigned char* pbySlot, unsigned char* pbyTo) {
    std::memcpy(pbySlot, &pbyTo, sizeof pbyTo);
  }

 private:
  unsigned char* pbySlot(int i) {
    return reinterpret_cast<unsigned char*>(this) + mg_nSpaceCostPerChunk +
           static_cast<size_t>(i) * (m_pclOwner->m_nObjSize + mg_nSpaceCostPerObj);
  }
};

static_assert(sizeof(void*) != 4 || CTObjAlloc::mg_nSpaceCostPerChunk == 20,
              "the chunk header is five 4-byte words on i386");

int CTObjAlloc::nObjectsPerChunk(unsigned int nObjectSize) {
  const uint64_t n = 4096u / (uint64_t(nObjectSize) + mg_nSpaceCostPerObj);
  return n < 2 ? 2 : static_cast<int>(n);
}

CTObjAlloc::CTObjAlloc(int nObjectsPerChunk, unsigned int nObjectSize, IObjAllocHeap* pHeap)
    : m_nObjPerChunk(nObjectsPerChunk < 1 ? 1 : nObjectsPerChunk),
      m_nObjSize(nObjectSize),
      m_pHeap(pHeap) {}

void* CTObjAlloc::s_pNewBlock(IObjAllocHeap* pHeap, unsigned int nSize) {
  return pHeap == nullptr ? XMALLOC_pNew_(nSize) : pHeap->pNew(nSize);
}

void CTObjAlloc::s_DelBlock(IObjAllocHeap* pHeap, void* pBlock) {
  if (pHeap == nullptr)
    XMALLOC_Del_(pBlock);
  else
    pHeap->Del(pBlock);
}

CTObjAlloc::~CTObjAlloc() {
  // Every chunk goes, on both lists: an owner that kept objects would
  // otherwise leak the full chunks holding them.
  assert(m_nNumObjects == 0);
  for (CChunk* pclList : {m_pclAvailable, m_pclFull}) {
    while (pclList != nullptr) {
      CChunk* pclNext = pclList->m_pclNext;
      pclList->DestroyChunk();
      pclList = pclNext;
    }
  }
}

size_t CTObjAlloc::nGetChunkBytes() const {
  return (size_t(m_nObjSize) + mg_nSpaceCostPerObj) * size_t(m_nObjPerChunk) +
         mg_nSpaceCostPerChunk;
}

void* CTObjAlloc::pAllocate() {
  if (m_pclAvailable == nullptr) {
    CChunk* pclChunk = CChunk::pclCreateChunk(*this);
    if (pclChunk == nullptr) return nullptr;
    ++m_nNumChunks;
    m_pclAvailable = pclChunk;
  }
  CChunk* pclChunk = m_pclAvailable;
  void* pObject = pclChunk->pAllocate();
  if (pclChunk->m_nFree == 0) {
    m_pclAvailable = pclChunk->pclRemove();
    m_pclFull = pclChunk->pclInsertBefore(m_pclFull);
  }
  ++m_nNumObjects;
  return pObject;
}

void CTObjAlloc::Free(void* pObject) {
  unsigned char* pbySlot = static_cast<unsigned char*>(pObject) - mg_nSpaceCostPerObj;
  CChunk* pclChunk = reinterpret_cast<CChunk*>(CChunk::pbyLink(pbySlot));
  const int nFree = pclChunk->pclFree(pbySlot);
  if (nFree == m_nObjPerChunk &&
      (pclChunk->m_pclNext != nullptr || pclChunk->m_pclPrev != nullptr)) {
    // A chunk that is wholly free is on the available list (or, with one
    // object per chunk, on the full list).
    if (m_pclAvailable == pclChunk) m_pclAvailable = pclChunk->m_pclNext;
    if (m_pclFull == pclChunk) m_pclFull = pclChunk->m_pclNext;
    pclChunk->pclRemove();
    pclChunk->DestroyChunk();
    --m_nNumChunks;
  } else if (nFree == 1) {
    if (m_pclFull == pclChunk) m_pclFull = pclChunk->m_pclNext;
    pclChunk->pclRemove();
    m_pclAvailable = pclChunk->pclInsertBefore(m_pclAvailable);
  }
  --m_nNumObjects;
}

int CTObjAlloc::TEST_nFullChunks() const {
  int n = 0;
  for (const CChunk* p = m_pclFull; p != nullptr; p = p->m_pclNext) ++n;
  return n;
}

int CTObjAlloc::TEST_nAvailableChunks() const {
  int n = 0;
  for (const CChunk* p = m_pclAvailable; p != nullptr; p = p->m_pclNext) ++n;
  return n;
}

int CTObjAlloc::TEST_nHeadFreeCount() const {
  return m_pclAvailable != nullptr ? m_pclAvailable->m_nFree : -1;
}
