// CTObjAlloc: hands out objects of one fixed size from chunks of about
// 4 KiB, so that the in-memory B+tree (statements/mem_btree.h) makes and
// drops its nodes and duplicate buckets without one heap call per object.
//
// Chunk: one block from XMALLOC_pNew_ holding a header of five words (free
// count, free ring, next chunk, previous chunk, owner pool: 20 bytes on
// i386) and then exactly as many slots as the pool's objects per chunk. A
// slot is one link word (4 bytes on i386) followed by the object's bytes.
// While a slot is free its link word names the next free slot of the
// chunk's circular ring; while it is handed out it names the chunk, so that
// Free finds the chunk in constant time. The caller receives the address
// just behind the link word.
//
// Alignment: slots lie at 20 + i * (object size + 4) bytes into the block,
// so an object size that is not a multiple of 4 puts link words and objects
// at unaligned addresses. Link words are read and written with memcpy, and
// the owner must access its objects likewise (the tree does).
//
// Lists: a chunk with no free slot is on the full list, any other on the
// available list; allocation takes from the available list's head. A fresh
// chunk hands out its second slot first, then the rest in slot order, the
// first slot last. A chunk that becomes wholly free is released only when
// it has a neighbour on its list, so a pool that empties keeps one chunk
// ready for the next allocation.
//
// Sizing: owners choose objects per chunk with nObjectsPerChunk (4096 /
// (object size + mg_nSpaceCostPerObj), at least 2): object size 100 gives
// 39 objects in a 4076-byte block, 4000 gives 2.
//
// Failures: the only one is a chunk that cannot be allocated: pAllocate
// answers null and the pool is unchanged. Free does not check its argument:
// an address this pool did not hand out is a caller error.
//
// Heap: chunks come from the pool's IObjAllocHeap when one is given (tests
// hand one that runs out; the table cache's indexes hand theirs), else from
// XMALLOC; one pointer test per chunk, nothing per object.
//
// Ownership: the pool owns its chunks; the destructor releases every chunk
// on both lists (in a debug build it asserts that no object is still in
// use: the owner returns them first).
// Threads: none of its own and no lock; one owner, one thread at a time.
// Speed: allocation and freeing are constant time, one heap call per chunk
// (bench/btree_bench measures the tree built on it).
#ifndef KQ230_STATEMENTS_OBJ_ALLOC_H_
#define KQ230_STATEMENTS_OBJ_ALLOC_H_

#include <cstddef>

// Where a pool takes its chunks, and the tree that owns the pool its other
// blocks. Not owned by them; it outlives every pool and tree given it.
class IObjAllocHeap {
 public:
  // A block of nSize bytes, or null when memory runs out.
  virtual void* pNew(unsigned int nSize) = 0;
  // Takes back a block of pNew (null accepted).
  virtual void Del(void* pBlock) = 0;

 protected:
  ~IObjAllocHeap() = default;
};

class CTObjAlloc {
 public:
  // Bytes of a chunk's header (five words) and of a slot's link word.
  static constexpr int mg_nSpaceCostPerChunk = static_cast<int>(5 * sizeof(void*));
  static constexpr int mg_nSpaceCostPerObj = static_cast<int>(sizeof(void*));

  // Objects per chunk for objects of nObjectSize bytes: 4096 / (size + link
  // word), raised to 2 when smaller.
  static int nObjectsPerChunk(unsigned int nObjectSize);

  // No chunk is made yet. Chunks come from pHeap (null: XMALLOC).
  // REQUIRES: nObjectsPerChunk >= 1 (owners pass nObjectsPerChunk(size), at
  // least 2).
  CTObjAlloc(int nObjectsPerChunk, unsigned int nObjectSize, IObjAllocHeap* pHeap = nullptr);
  ~CTObjAlloc();
  CTObjAlloc(const CTObjAlloc&) = delete;
  CTObjAlloc& operator=(const CTObjAlloc&) = delete;

  // A fresh object of the pool's size, contents undefined; null when a new
  // chunk was needed and could not be allocated (pool unchanged).
  void* pAllocate();
  // Takes back an object this pool handed out. REQUIRES: pObject came from
  // this pool's pAllocate and was not freed since.
  void Free(void* pObject);

  int nGetObjectsPerChunk() const { return m_nObjPerChunk; }
  unsigned int nGetObjectSize() const { return m_nObjSize; }
  int nGetNumChunks() const { return m_nNumChunks; }
  int nGetNumObjects() const { return m_nNumObjects; }
  // Bytes of one chunk's block: (object size + 4) * objects + 20 on i386.
  size_t nGetChunkBytes() const;
  // Bytes the pool holds from the heap: chunks * chunk bytes.
  size_t nGetHeapBytes() const { return nGetChunkBytes() * static_cast<size_t>(m_nNumChunks); }

  // A block from pHeap, or from XMALLOC when it is null; and back.
  static void* s_pNewBlock(IObjAllocHeap* pHeap, unsigned int nSize);
  static void s_DelBlock(IObjAllocHeap* pHeap, void* pBlock);

  // Chunks on each list, walked (for tests of the list moves).
  int TEST_nFullChunks() const;
  int TEST_nAvailableChunks() const;
  // Free count of the available list's head (-1 when the list is empty).
  int TEST_nHeadFreeCount() const;

 private:
  class CChunk;

  int m_nObjPerChunk;
  CChunk* m_pclFull = nullptr;
  CChunk* m_pclAvailable = nullptr;
  int m_nNumChunks = 0;
  int m_nNumObjects = 0;
  unsigned int m_nObjSize;
  IObjAllocHeap* m_pHeap;
};

#endif  // KQ230_STATEMENTS_OBJ_ALLOC_H_
