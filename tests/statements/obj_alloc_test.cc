// The fixed-size object pool: sizing, the order slots are handed out in,
// chunk moves between the lists, releases, a refused chunk, and objects
// of every small size written and read back (clean under UBSan: link words
// at unaligned addresses).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "statements/obj_alloc.h"
#include "tests/core/failing_heap.h"

namespace kqtest {
namespace {

TEST(ObjAlloc, SizesChunksFromTheObjectSize) {
  struct Case {
    unsigned int nSize;
    int nObjects;
    size_t nChunkBytes;
  };
  const Case cases[] = {
      {100, 39, 4076},   // 4096 / 104; 104 * 39 + 20
      {4000, 2, 8028},   // 4096 / 4004 = 1, raised to 2
      {4, 512, 4116},    // 4096 / 8
      {1, 819, 4115},    // 4096 / 5: slots at odd strides
      {100000, 2, 200028},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nSize);
    EXPECT_EQ(CTObjAlloc::nObjectsPerChunk(c.nSize), c.nObjects);
    CTObjAlloc pool(CTObjAlloc::nObjectsPerChunk(c.nSize), c.nSize);
    EXPECT_EQ(pool.nGetChunkBytes(), c.nChunkBytes);
    EXPECT_EQ(pool.nGetNumChunks(), 0);  // none before the first allocation
  }
  EXPECT_EQ(CTObjAlloc::mg_nSpaceCostPerChunk, 20);
  EXPECT_EQ(CTObjAlloc::mg_nSpaceCostPerObj, 4);
}

TEST(ObjAlloc, HandsOutTheSecondSlotFirstAndTheFirstLast) {
  const unsigned int nSize = 12;
  const int n = 5;
  CTObjAlloc pool(n, nSize);
  std::vector<unsigned char*> got;
  for (int i = 0; i < n; ++i) got.push_back(static_cast<unsigned char*>(pool.pAllocate()));
  // Slot i's object lies at 20 + i * 16 + 4 bytes into the chunk.
  const unsigned char* pbySlot0 = got.back() - 4 - 20;
  for (int i = 0; i < n - 1; ++i) EXPECT_EQ(got[i], pbySlot0 + 20 + (i + 1) * 16 + 4) << i;
  EXPECT_EQ(pool.nGetNumChunks(), 1);
  EXPECT_EQ(pool.TEST_nFullChunks(), 1);
  for (unsigned char* p : got) pool.Free(p);
}

TEST(ObjAlloc, FullChunksMoveBetweenTheListsAndWhollyFreeOnesGoWhenNotAlone) {
  const unsigned int nSize = 100;
  const int n = CTObjAlloc::nObjectsPerChunk(nSize);
  CTObjAlloc pool(n, nSize);
  std::vector<void*> objects;
  for (int i = 0; i < 2 * n; ++i) objects.push_back(pool.pAllocate());
  EXPECT_EQ(pool.nGetNumChunks(), 2);
  EXPECT_EQ(pool.TEST_nFullChunks(), 2);
  EXPECT_EQ(pool.TEST_nAvailableChunks(), 0);
  EXPECT_EQ(pool.nGetNumObjects(), 2 * n);
  EXPECT_EQ(pool.nGetHeapBytes(), 2u * 4076u);

  // Freeing one object moves its chunk to the available list's front.
  pool.Free(objects[0]);
  EXPECT_EQ(pool.TEST_nFullChunks(), 1);
  EXPECT_EQ(pool.TEST_nAvailableChunks(), 1);
  EXPECT_EQ(pool.TEST_nHeadFreeCount(), 1);
  // The next allocation takes that slot again: no new chunk.
  objects[0] = pool.pAllocate();
  EXPECT_EQ(pool.nGetNumChunks(), 2);
  EXPECT_EQ(pool.TEST_nAvailableChunks(), 0);

  // Emptying the first chunk: it has a neighbour (the second chunk moved to
  // the available list first), so it is released.
  pool.Free(objects[n]);  // the second chunk's object: to the available list
  for (int i = 0; i < n; ++i) pool.Free(objects[i]);
  EXPECT_EQ(pool.nGetNumChunks(), 1);
  // Emptying the last chunk keeps it, alone on its list.
  for (int i = n + 1; i < 2 * n; ++i) pool.Free(objects[i]);
  EXPECT_EQ(pool.nGetNumChunks(), 1);
  EXPECT_EQ(pool.nGetNumObjects(), 0);
  EXPECT_EQ(pool.TEST_nAvailableChunks(), 1);
  EXPECT_EQ(pool.TEST_nHeadFreeCount(), n);
}

TEST(ObjAlloc, TheDestructorReleasesTheChunksOfBothLists) {
  // An owner that destroys its pool with objects still handed out: their
  // chunks are on the full list, and the destructor releases them too (the
  // sanitized build's leak check sees any block left behind). A debug build
  // asserts instead, so there the objects go back first.
  CTObjAlloc* pPool = new CTObjAlloc(2, 16);
  std::vector<void*> objects;
  for (int i = 0; i < 5; ++i) objects.push_back(pPool->pAllocate());
  EXPECT_EQ(pPool->TEST_nFullChunks(), 2);
  EXPECT_EQ(pPool->TEST_nAvailableChunks(), 1);
#ifndef NDEBUG
  for (void* p : objects) pPool->Free(p);
#endif
  delete pPool;
}

TEST(ObjAlloc, ARefusedChunkLeavesThePoolAsItWas) {
  CTObjAlloc pool(3, 40);
  void* a = pool.pAllocate();
  void* b = pool.pAllocate();
  void* c = pool.pAllocate();
  ASSERT_NE(c, nullptr);
  FailingHeap::Arm(1);
  void* d = pool.pAllocate();
  EXPECT_EQ(FailingHeap::Disarm(), 1);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(pool.nGetNumChunks(), 1);
  EXPECT_EQ(pool.nGetNumObjects(), 3);
  EXPECT_EQ(pool.TEST_nFullChunks(), 1);
  EXPECT_EQ(pool.TEST_nAvailableChunks(), 0);
  // And it goes on once memory is there again.
  d = pool.pAllocate();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(pool.nGetNumChunks(), 2);
  for (void* p : {a, b, c, d}) pool.Free(p);
}

TEST(ObjAlloc, ObjectsOfEverySmallSizeKeepTheirBytes) {
  for (unsigned int nSize = 1; nSize <= 9; ++nSize) {
    SCOPED_TRACE(nSize);
    CTObjAlloc pool(7, nSize);
    std::vector<unsigned char*> objects;
    for (int i = 0; i < 50; ++i) {
      unsigned char* p = static_cast<unsigned char*>(pool.pAllocate());
      ASSERT_NE(p, nullptr);
      std::memset(p, i, nSize);
      objects.push_back(p);
    }
    // Free every other one, take them again, and check every object.
    for (int i = 0; i < 50; i += 2) pool.Free(objects[i]);
    for (int i = 0; i < 50; i += 2) {
      objects[i] = static_cast<unsigned char*>(pool.pAllocate());
      std::memset(objects[i], i, nSize);
    }
    for (int i = 0; i < 50; ++i)
      for (unsigned int k = 0; k < nSize; ++k) ASSERT_EQ(objects[i][k], i) << i;
    for (unsigned char* p : objects) pool.Free(p);
    EXPECT_EQ(pool.nGetNumChunks(), 1);
  }
}

}  // namespace
}  // namespace kqtest
