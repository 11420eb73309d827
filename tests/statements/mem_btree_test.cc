// The in-memory B+tree: its sizes and refusals at bInit, duplicates and
// their buckets up to the nested tree and back, the rotations into a left
// sibling, the split, the cursor, bulk loads, every operation on an empty
// tree, allocations refused one by one, and random operations against a
// std::set (tests/statements/mem_btree_model.h) with bVerify after each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "statements/mem_btree.h"
#include "statements/mem_bucket.h"
#include "statements/obj_alloc.h"
#include "tests/core/failing_heap.h"
#include "tests/statements/mem_btree_model.h"
#include "tests/support/sanitizer.h"

namespace kqtest {
namespace {

struct TreeDeleter {
  void operator()(CMemBTree* p) const { CMemBTree::Destroy(p); }
};
typedef std::unique_ptr<CMemBTree, TreeDeleter> TreePtr;

// The record numbers of the column indexes: compared as integers.
int CompareInt32(const void* a, const void* b, unsigned int) {
  int32_t x;
  int32_t y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Big-endian 4-byte keys: memcmp order is number order.
std::string Key4(uint32_t n) {
  const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  return std::string(b, 4);
}

TreePtr MakeTree(int nOrder, unsigned int nKey = 4, unsigned int nValue = 4) {
  return TreePtr(CMemBTree::pclCreate(nKey, nValue, CMemBTree::nCompareBytes, CompareInt32,
                                      nOrder));
}

bool Insert(CMemBTree& t, uint32_t nKey, int32_t nValue) {
  const std::string k = Key4(nKey);
  return t.bInsert(k.data(), &nValue) == 1;
}

int32_t ReadValue(const CMemBTree& t) {
  int32_t v;
  std::memcpy(&v, t.pReadValue(), 4);
  return v;
}

uint32_t ReadKey(const CMemBTree& t) {
  const unsigned char* p = static_cast<const unsigned char*>(t.pReadKey());
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Every (key, value) in cursor order.
std::vector<std::pair<uint32_t, int32_t>> Contents(CMemBTree& t) {
  std::vector<std::pair<uint32_t, int32_t>> out;
  if (!t.GotoFirstRecord()) return out;
  do {
    out.emplace_back(ReadKey(t), ReadValue(t));
  } while (t.bAdvance(1, nullptr, 0));
  t.ClearCursor();
  return out;
}

TEST(MemBTree, InitTakesTheOrderAndSizesTheNodes) {
  struct Case {
    int nOrder;
    unsigned int nKey;
    unsigned int nValue;
    int bMade;
    int nExpectedOrder;
    int nHalf;
    unsigned int nSlot;
    unsigned int nIndexBytes;
    unsigned int nLeafBytes;
  };
  const Case cases[] = {
      // order 0 means 32; index order * (key + 4) + 16, leaf order * (slot +
      // key) + ((order - 1) / 32) * 4 + 24
      {0, 4, 4, 1, 32, 16, 4, 32 * 8 + 16, 32 * 8 + 24},
      {9, 4, 4, 1, 9, 4, 4, 9 * 8 + 16, 9 * 8 + 24},
      {2, 3, 1, 1, 2, 1, 4, 2 * 7 + 16, 2 * 7 + 24},
      {33, 5, 2, 1, 33, 16, 4, 33 * 9 + 16, 33 * 9 + 4 + 24},
      // keys only: order * key + 20
      {0, 7, 0, 1, 32, 16, 0, 32 * 11 + 16, 32 * 7 + 20},
      {5, 8, 8, 1, 5, 2, 8, 5 * 12 + 16, 5 * 16 + 24},
      // refused: order 1 (a split would move nothing), a negative order, key
      // size 0
      {1, 4, 4, 0, 0, 0, 0, 0, 0},
      {-3, 4, 4, 0, 0, 0, 0, 0, 0},
      {0, 0, 4, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.nOrder << " key " << c.nKey << " value "
                                    << c.nValue);
    CMemBTree t;
    ASSERT_EQ(t.bInit(c.nKey, c.nValue, CMemBTree::nCompareBytes, CMemBTree::nCompareBytes,
                      c.nOrder),
              c.bMade);
    if (!c.bMade) continue;
    EXPECT_EQ(t.nGetOrder(), c.nExpectedOrder);
    EXPECT_EQ(t.nGetHalfOrder(), c.nHalf);
    EXPECT_EQ(t.nGetValueSlotSize(), c.nSlot);
    EXPECT_EQ(t.TEST_nIndexNodeBytes(), c.nIndexBytes);
    EXPECT_EQ(t.TEST_nLeafBytes(), c.nLeafBytes);
    EXPECT_EQ(t.TEST_pclBucketPool(0) != nullptr, c.nValue != 0);
    EXPECT_EQ(t.bInit(c.nKey, c.nValue, CMemBTree::nCompareBytes, CMemBTree::nCompareBytes,
                      c.nOrder),
              0);  // once only
  }
  // A missing compare function is refused too.
  CMemBTree t;
  EXPECT_EQ(t.bInit(4, 4, CMemBTree::nCompareBytes, nullptr, 0), 0);
  EXPECT_EQ(CMemBTree::pclCreate(4, 0, nullptr, nullptr, 0), nullptr);
}

TEST(MemBTree, BucketClassesAreSizedPerValueSize) {
  const int aThreshold[] = {0, 1, 2, 6, 9, 18, 56};
  const int aCapacity[] = {2, 4, 8, 16, 32, 64, 0};
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(CMemBucket::mg_stTabSizeThreshold[c].nThreshold, aThreshold[c]);
    EXPECT_EQ(CMemBucket::mg_stTabSizeThreshold[c].nCapacity, aCapacity[c]);
  }
  TreePtr t = MakeTree(0, 4, 3);
  EXPECT_EQ(t->TEST_pclBucketPool(0)->nGetObjectSize(), 8u + 2 * 3);
  EXPECT_EQ(t->TEST_pclBucketPool(5)->nGetObjectSize(), 8u + 64 * 3);
  EXPECT_EQ(t->TEST_pclBucketPool(6)->nGetObjectSize(), 8u + sizeof(void*));
}

TEST(MemBTree, TheSameKeyTwiceKeepsOneEntryWithABucketOfBoth) {
  TreePtr t = MakeTree(0);
  ASSERT_TRUE(Insert(*t, 7, 20));
  ASSERT_TRUE(Insert(*t, 7, 10));
  EXPECT_EQ(t->nGetRecordCount(), 2);
  EXPECT_EQ(t->TEST_nLeafKeys(0), 1);
  EXPECT_EQ(t->TEST_pclBucketPool(0)->nGetNumObjects(), 1);
  ASSERT_TRUE(t->GotoFirstRecord());
  EXPECT_EQ(t->nNumDuplicates(), 2);
  EXPECT_EQ(ReadValue(*t), 10);  // values in value order
  EXPECT_TRUE(t->bVerify());
  // The same pair again is refused, the tree unchanged.
  EXPECT_FALSE(Insert(*t, 7, 10));
  EXPECT_FALSE(Insert(*t, 7, 20));
  EXPECT_EQ(t->nGetRecordCount(), 2);
  // Keys only: a key already held is refused.
  TreePtr k = MakeTree(0, 4, 0);
  const std::string key = Key4(7);
  EXPECT_EQ(k->bInsert(key.data(), nullptr), 1);
  EXPECT_EQ(k->bInsert(key.data(), nullptr), 0);
  EXPECT_EQ(k->nGetRecordCount(), 1);
  EXPECT_EQ(k->pReadValue(), nullptr);
}

TEST(MemBTree, DuplicatesIterateByRowNumberComparedAsIntegers) {
  TreePtr t = MakeTree(3);
  const int32_t values[] = {300, -5, 70, 256, 1, -300};
  for (int32_t v : values) ASSERT_TRUE(Insert(*t, 1, v));
  const auto contents = Contents(*t);
  std::vector<int32_t> got;
  for (const auto& kv : contents) got.push_back(kv.second);
  EXPECT_EQ(got, (std::vector<int32_t>{-300, -5, 1, 70, 256, 300}));
}

TEST(MemBTree, The33rdAscendingKeySplitsSixteenAndSeventeen) {
  TreePtr t = MakeTree(0);
  for (uint32_t i = 0; i < 32; ++i) ASSERT_TRUE(Insert(*t, i, int32_t(i)));
  EXPECT_EQ(t->TEST_nLeafKeys(0), 32);
  EXPECT_EQ(t->TEST_nLeafKeys(1), -1);
  ASSERT_TRUE(Insert(*t, 32, 32));
  EXPECT_EQ(t->TEST_nLeafKeys(0), 16);
  EXPECT_EQ(t->TEST_nLeafKeys(1), 17);
  EXPECT_EQ(t->TEST_nDepth(), 1);
  EXPECT_TRUE(t->bVerify());
}

// A parent over three leaves of order 4: [20 30 40] [50 60 70 80]
// [90 100 110 120]. A key for the full middle leaf, whose right sibling is
// full too, passes the middle leaf's first entry to the left sibling.
TEST(MemBTree, ARotationIntoTheLeftSiblingKeepsEveryKeyFindable) {
  struct Case {
    uint32_t nKey;
    int nPosition;  // in the middle leaf
  };
  const Case cases[] = {{55, 1}, {65, 2}, {75, 3}, {85, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nPosition);
    TreePtr t = MakeTree(4);
    std::string keys;
    std::vector<int32_t> values;
    for (uint32_t k = 10; k <= 120; k += 10) {
      keys += Key4(k);
      values.push_back(int32_t(k));
    }
    ASSERT_TRUE(t->bLoadBulk(keys.data(), values.data(), 12));
    const std::string ten = Key4(10);
    int32_t nTen = 10;
    ASSERT_TRUE(t->bDelete(ten.data(), &nTen));
    ASSERT_EQ(t->TEST_nLeafKeys(0), 3);
    ASSERT_EQ(t->TEST_nLeafKeys(1), 4);
    ASSERT_EQ(t->TEST_nLeafKeys(2), 4);
    // The cursor on 80, which stays in the middle leaf.
    const std::string eighty = Key4(80);
    int32_t nEighty = 80;
    ASSERT_TRUE(t->bFindRecord(eighty.data(), &nEighty));
    ASSERT_TRUE(Insert(*t, c.nKey, int32_t(c.nKey)));
    EXPECT_EQ(t->TEST_nLeafKeys(0), 4);  // 50 went left
    EXPECT_EQ(t->TEST_nLeafKeys(1), 4);
    EXPECT_TRUE(t->bVerify());
    EXPECT_EQ(ReadKey(*t), 80u);
    EXPECT_EQ(t->nGetNumRecord(), c.nKey < 80 ? 7 : 6);
    // Every key is found where the separators send the search, and the moved
    // key cannot be added twice.
    for (uint32_t k = 20; k <= 120; k += 10) {
      const std::string key = Key4(k);
      int32_t v = int32_t(k);
      EXPECT_TRUE(t->bFindRecord(key.data(), &v)) << k;
    }
    EXPECT_FALSE(Insert(*t, 50, 50));
    EXPECT_EQ(t->nGetRecordCount(), 12);
  }
}

// Insertions beyond the greatest key go straight down the rightmost path;
// every change that can make a greater key, or take the greatest away,
// must leave later insertions in order.
TEST(MemBTree, KeysBeyondTheGreatestLandInOrderAfterEveryChangeOfIt) {
  struct Case {
    const char* pszName;
    std::function<void(CMemBTree&, std::set<std::pair<uint32_t, int32_t>>&)> change;
    std::vector<uint32_t> after;  // inserted next, value = key
  };
  auto Remove = [](CMemBTree& t, std::set<std::pair<uint32_t, int32_t>>& m, uint32_t k) {
    const std::string key = Key4(k);
    int32_t v = int32_t(k);
    ASSERT_TRUE(t.bDelete(key.data(), &v));
    m.erase({k, v});
  };
  const Case cases[] = {
      {"greater keys bulk-loaded",
       [](CMemBTree& t, std::set<std::pair<uint32_t, int32_t>>& m) {
         std::string keys;
         std::vector<int32_t> values;
         for (uint32_t k = 500; k <= 900; k += 10) {
           keys += Key4(k);
           values.push_back(int32_t(k));
           m.insert({k, int32_t(k)});
         }
         ASSERT_TRUE(t.bLoadBulk(keys.data(), values.data(), int(values.size())));
       },
       {450, 905, 401, 899}},
      {"the greatest deleted",
       [&](CMemBTree& t, std::set<std::pair<uint32_t, int32_t>>& m) {
         Remove(t, m, 400);
         Remove(t, m, 390);
       },
       {395, 385, 400, 390, 401}},
      {"every key deleted",
       [&](CMemBTree& t, std::set<std::pair<uint32_t, int32_t>>& m) {
         for (uint32_t k = 10; k <= 400; k += 10) Remove(t, m, k);
       },
       {50, 40, 60, 55, 70}},
      {"a second value for the greatest",
       [](CMemBTree& t, std::set<std::pair<uint32_t, int32_t>>& m) {
         ASSERT_TRUE(Insert(t, 400, 7));
         m.insert({400, 7});
       },
       {399, 401, 395, 402}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    TreePtr t = MakeTree(4);
    std::set<std::pair<uint32_t, int32_t>> model;
    for (uint32_t k = 10; k <= 400; k += 10) {
      ASSERT_TRUE(Insert(*t, k, int32_t(k)));
      model.insert({k, int32_t(k)});
    }
    c.change(*t, model);
    ASSERT_TRUE(t->bVerify());
    for (uint32_t k : c.after) {
      ASSERT_TRUE(Insert(*t, k, int32_t(k))) << k;
      model.insert({k, int32_t(k)});
      ASSERT_TRUE(t->bVerify()) << k;
    }
    const std::vector<std::pair<uint32_t, int32_t>> expected(model.begin(), model.end());
    EXPECT_EQ(Contents(*t), expected);
  }
}

TEST(MemBTree, OneKeyGoesUpToTheNestedTreeAndBackDown) {
  TreePtr t = MakeTree(5, 4, 4);
  for (uint32_t k = 0; k < 20; ++k) ASSERT_TRUE(Insert(*t, k, 0));
  const int nCapacities[] = {2, 4, 8, 16, 32, 64};
  // Up: a full class moves up when one more comes.
  int32_t v = 1;
  for (int c = 0; c < 6; ++c) {
    while (v < nCapacities[c]) ASSERT_TRUE(Insert(*t, 9, v++));
    EXPECT_EQ(t->TEST_pclBucketPool(c)->nGetNumObjects(), 1) << c;
  }
  ASSERT_TRUE(Insert(*t, 9, v++));  // the 65th value
  EXPECT_EQ(t->TEST_pclBucketPool(6)->nGetNumObjects(), 1);
  EXPECT_EQ(t->TEST_pclBucketPool(5)->nGetNumObjects(), 0);
  while (v < 1000) ASSERT_TRUE(Insert(*t, 9, v++));
  EXPECT_TRUE(t->bVerify());
  const std::string key = Key4(9);
  ASSERT_NE(t->pSearch(key.data(), nullptr), nullptr);
  EXPECT_EQ(t->nNumDuplicates(), 1000);
  EXPECT_EQ(t->nGetRecordCount(), 19 + 1000);
  // Down: each class's threshold moves it one class down, from the middle
  // of the values.
  const int nDown[] = {56, 18, 9, 6, 2, 1};  // counts at which the class changes
  int nLeft = 1000;
  std::mt19937 rng(5);
  std::vector<int32_t> held(1000);
  for (int i = 0; i < 1000; ++i) held[i] = i;
  int nStep = 0;
  while (nLeft > 1) {
    const size_t i = rng() % held.size();
    int32_t w = held[i];
    ASSERT_EQ(t->bDelete(key.data(), &w), 1);
    held.erase(held.begin() + long(i));
    --nLeft;
    if (nStep < 6 && nLeft == nDown[nStep]) {
      if (nLeft > 1) {
        EXPECT_EQ(t->TEST_pclBucketPool(5 - nStep)->nGetNumObjects(), 1) << nLeft;
        EXPECT_EQ(t->TEST_pclBucketPool(6 - nStep)->nGetNumObjects(), 0) << nLeft;
      }
      ++nStep;
    }
    ASSERT_TRUE(t->bVerify()) << nLeft;
  }
  // One value left: back in the leaf slot, no bucket at all.
  for (int c = 0; c < 7; ++c) EXPECT_EQ(t->TEST_pclBucketPool(c)->nGetNumObjects(), 0) << c;
  ASSERT_TRUE(t->bFindRecord(key.data(), &held[0]));
  EXPECT_EQ(t->nNumDuplicates(), 1);
}

TEST(MemBTree, AHundredThousandDuplicatesOfOneKey) {
#ifdef KQ_HAS_ASAN
  const int32_t n = 20000;
#else
  const int32_t n = 100000;
#endif
  TreePtr t = MakeTree(0);
  ASSERT_TRUE(Insert(*t, 1, -1));
  ASSERT_TRUE(Insert(*t, 3, -1));
  for (int32_t v = n - 1; v >= 0; --v) ASSERT_TRUE(Insert(*t, 2, v));
  EXPECT_TRUE(t->bVerify());
  const std::string key = Key4(2);
  int bExact = 0;
  ASSERT_NE(t->pSearch(key.data(), &bExact), nullptr);
  EXPECT_EQ(bExact, 1);
  EXPECT_EQ(t->nNumDuplicates(), n);
  EXPECT_EQ(t->nGetNumRecord(), 1);
  // In row-number order, one step at a time, and by record number.
  for (int32_t v = 0; v < n; ++v) {
    ASSERT_EQ(ReadValue(*t), v);
    t->bAdvance(1, nullptr, 0);
  }
  EXPECT_EQ(ReadKey(*t), 3u);
  ASSERT_TRUE(t->MoveTo(1 + n / 2));
  EXPECT_EQ(ReadValue(*t), n / 2);
  // By key the whole run is one step.
  ASSERT_TRUE(t->GotoFirstRecord());
  int nDone = 0;
  EXPECT_TRUE(t->bAdvance(2, &nDone, 1));
  EXPECT_EQ(ReadKey(*t), 3u);
  // Deleting one from the middle is a search, not a walk.
  int32_t nMiddle = n / 3;
  EXPECT_EQ(t->bDelete(key.data(), &nMiddle), 1);
  EXPECT_EQ(t->bDelete(key.data(), &nMiddle), 0);
  EXPECT_EQ(t->nGetRecordCount(), n + 1);
  EXPECT_TRUE(t->bVerify());
}

TEST(MemBTree, EveryOperationOnAnEmptyTree) {
  TreePtr t = MakeTree(0);
  const std::string key = Key4(1);
  int32_t v = 1;
  int nDone = -1;
  EXPECT_EQ(t->bDelete(key.data(), &v), 0);
  EXPECT_EQ(t->bDeleteCurrentRecord(), 0);
  EXPECT_EQ(t->bFindRecord(key.data(), &v), 0);
  EXPECT_EQ(t->pSearch(key.data(), nullptr), nullptr);
  EXPECT_EQ(t->GotoFirstRecord(), 0);
  EXPECT_EQ(t->GotoEnd(), 0);
  EXPECT_EQ(t->bAdvance(1, &nDone, 0), 0);
  EXPECT_EQ(nDone, 0);
  EXPECT_EQ(t->bAdvance(-1, &nDone, 1), 0);
  EXPECT_EQ(t->MoveTo(0), 0);
  EXPECT_EQ(t->nGetNumRecord(), -1);
  EXPECT_EQ(t->pReadKey(), nullptr);
  EXPECT_EQ(t->pReadValue(), nullptr);
  EXPECT_EQ(t->nNumDuplicates(), 0);
  EXPECT_EQ(t->nGetRecordCount(), 0);
  EXPECT_EQ(t->bLoadBulk(nullptr, nullptr, 0), 1);
  EXPECT_EQ(t->bLoadBulk(nullptr, nullptr, -1), 0);
  EXPECT_TRUE(t->bVerify());
  // Emptied again after records: the root goes and the cursor is cleared.
  ASSERT_TRUE(Insert(*t, 1, 1));
  EXPECT_EQ(t->nGetNumRecord(), 0);  // the first record leaves the cursor on it
  ASSERT_EQ(t->bDeleteCurrentRecord(), 1);
  EXPECT_FALSE(t->bHasCurrent());
  EXPECT_EQ(t->TEST_nDepth(), 0);
  EXPECT_TRUE(t->bVerify());
}

TEST(MemBTree, TheCursorStopsAtEitherEndAndRefusesRecordsBeyondTheCount) {
  TreePtr t = MakeTree(3);
  for (uint32_t k = 0; k < 10; ++k) ASSERT_TRUE(Insert(*t, k, 5));
  ASSERT_TRUE(Insert(*t, 4, 6));  // 11 records, 10 keys
  ASSERT_TRUE(t->MoveTo(2));
  int nDone = 0;
  EXPECT_EQ(t->bAdvance(-5, &nDone, 0), 0);
  EXPECT_EQ(nDone, 2);
  EXPECT_EQ(t->nGetNumRecord(), 0);
  EXPECT_EQ(t->bAdvance(100, &nDone, 0), 0);  // the long road, by rank
  EXPECT_EQ(nDone, 10);
  EXPECT_EQ(t->nGetNumRecord(), 10);
  EXPECT_EQ(t->bAdvance(-20, &nDone, 1), 0);  // by key
  EXPECT_EQ(nDone, 9);
  EXPECT_EQ(ReadKey(*t), 0u);
  EXPECT_EQ(t->MoveTo(11), 0);
  EXPECT_EQ(t->MoveTo(-1), 0);
  EXPECT_EQ(ReadKey(*t), 0u);  // unchanged
  ASSERT_TRUE(t->MoveTo(10));
  EXPECT_EQ(ReadKey(*t), 9u);
  ASSERT_TRUE(t->MoveTo(5));
  EXPECT_EQ(ReadKey(*t), 4u);
  EXPECT_EQ(ReadValue(*t), 6);
}

TEST(MemBTree, BulkLoadSortsGroupsAndRefusesRepeatedPairs) {
  TreePtr t = MakeTree(4);
  // Unsorted, key 5 three times, key 9 seventy times (the nested class).
  std::vector<uint32_t> keys = {8, 5, 1, 5, 3, 5};
  std::vector<int32_t> values = {0, 30, 0, 10, 0, 20};
  for (int32_t i = 0; i < 70; ++i) {
    keys.push_back(9);
    values.push_back(70 - i);
  }
  for (uint32_t k = 100; k < 160; ++k) {
    keys.push_back(k);
    values.push_back(int32_t(k));
  }
  std::string keyBytes;
  for (uint32_t k : keys) keyBytes += Key4(k);
  ASSERT_TRUE(t->bLoadBulk(keyBytes.data(), values.data(), int(keys.size())));
  EXPECT_TRUE(t->bVerify());
  EXPECT_EQ(t->nGetRecordCount(), int(keys.size()));
  EXPECT_EQ(t->TEST_pclBucketPool(1)->nGetNumObjects(), 1);
  EXPECT_EQ(t->TEST_pclBucketPool(6)->nGetNumObjects(), 1);
  const auto contents = Contents(*t);
  EXPECT_TRUE(std::is_sorted(contents.begin(), contents.end()));
  EXPECT_EQ(contents[2], std::make_pair(5u, 10));
  // A pair given twice, or one already held: refused, tree unchanged.
  const std::string twice = Key4(200) + Key4(200);
  const int32_t same[] = {1, 1};
  EXPECT_EQ(t->bLoadBulk(twice.data(), same, 2), 0);
  const std::string held = Key4(5);
  const int32_t heldValue = 20;
  EXPECT_EQ(t->bLoadBulk(held.data(), &heldValue, 1), 0);
  EXPECT_EQ(Contents(*t), contents);
  // New pairs join those held.
  const std::string more = Key4(5) + Key4(2);
  const int32_t moreValues[] = {15, 2};
  ASSERT_EQ(t->bLoadBulk(more.data(), moreValues, 2), 1);
  EXPECT_EQ(t->nGetRecordCount(), int(keys.size()) + 2);
  EXPECT_TRUE(t->bVerify());
}

TEST(MemBTree, ValueSizesZeroToThreeAndEightRoundTrip) {
  for (unsigned int nValue : {0u, 1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(nValue);
    TreePtr t(CMemBTree::pclCreate(3, nValue, CMemBTree::nCompareBytes, CMemBTree::nCompareBytes,
                                   3));
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 200; ++i) {
      const unsigned char key[3] = {static_cast<unsigned char>(i % 37), 1, 2};
      unsigned char value[8];
      std::memset(value, 255 - i, sizeof value);
      const int bOk = t->bInsert(key, nValue != 0 ? value : nullptr);
      EXPECT_EQ(bOk, nValue != 0 || i < 37 ? 1 : 0) << i;
    }
    EXPECT_TRUE(t->bVerify());
    ASSERT_TRUE(t->GotoEnd());
    if (nValue != 0) {
      const unsigned char* p = static_cast<const unsigned char*>(t->pReadValue());
      for (unsigned int b = 0; b < nValue; ++b) EXPECT_EQ(p[b], 255 - 36);  // the highest value
    }
  }
}

// A tree of large keys and values (two nodes or buckets per chunk, so most
// node and bucket allocations reach the heap), bulk loaded at order 3 with
// 192 keys: every leaf and index node full (64 leaves, 16 + 4 + 1 index
// nodes), so that a new key splits up to a new root. Key 2 holds 64 values
// (a full class 5), key 4 holds 70 (nested), key 6 holds 7 in class 3 (one
// removal from its threshold).
void FillForRefusals(CMemBTree& t) {
  std::vector<unsigned char> keys;
  std::vector<unsigned char> values;
  auto Add = [&](int k, int v) {
    std::vector<unsigned char> key(1000, 0), value(1000, 0);
    key[0] = static_cast<unsigned char>(k);
    value[0] = static_cast<unsigned char>(v);
    keys.insert(keys.end(), key.begin(), key.end());
    values.insert(values.end(), value.begin(), value.end());
  };
  for (int k = 0; k < 192; ++k) Add(k, 0);
  for (int v = 1; v < 64; ++v) Add(2, v);
  for (int v = 1; v < 70; ++v) Add(4, v);
  for (int v = 1; v < 9; ++v) Add(6, v);
  ASSERT_TRUE(t.bLoadBulk(keys.data(), values.data(), int(keys.size() / 1000)));
  std::vector<unsigned char> key(1000, 0), value(1000, 0);
  key[0] = 6;
  for (int v = 7; v < 9; ++v) {
    value[0] = static_cast<unsigned char>(v);
    ASSERT_TRUE(t.bDelete(key.data(), value.data()));
  }
  ASSERT_EQ(t.TEST_pclBucketPool(3)->nGetNumObjects(), 1);
  ASSERT_EQ(t.TEST_nDepth(), 3);
}

std::vector<std::string> Snapshot(CMemBTree& t) {
  std::vector<std::string> out;
  if (!t.GotoFirstRecord()) return out;
  do {
    out.push_back(std::string(static_cast<const char*>(t.pReadKey()), 1000) +
                  std::string(static_cast<const char*>(t.pReadValue()), 1000));
  } while (t.bAdvance(1, nullptr, 0));
  t.ClearCursor();
  return out;
}

TEST(MemBTree, ARefusedAllocationLeavesTheTreeAsItWas) {
  struct Case {
    const char* name;
    std::function<int(CMemBTree&)> op;
  };
  auto KeyValue = [](int k, int v, std::vector<unsigned char>* key,
                     std::vector<unsigned char>* value) {
    key->assign(1000, 0);
    value->assign(1000, 0);
    (*key)[0] = static_cast<unsigned char>(k);
    (*value)[0] = static_cast<unsigned char>(v);
  };
  const Case cases[] = {
      {"a new key that splits up to the root",
       [&](CMemBTree& t) {
         std::vector<unsigned char> k, v;
         KeyValue(100, 0, &k, &v);
         k[1] = 1;  // between keys 100 and 101
         return t.bInsert(k.data(), v.data());
       }},
      {"a second value: a new bucket",
       [&](CMemBTree& t) {
         std::vector<unsigned char> k, v;
         KeyValue(10, 9, &k, &v);
         return t.bInsert(k.data(), v.data());
       }},
      {"the 65th value: the nested tree",
       [&](CMemBTree& t) {
         std::vector<unsigned char> k, v;
         KeyValue(2, 200, &k, &v);
         return t.bInsert(k.data(), v.data());
       }},
      {"a value into the nested tree",
       [&](CMemBTree& t) {
         std::vector<unsigned char> k, v;
         KeyValue(4, 30, &k, &v);
         v[1] = 1;  // between values 30 and 31: a full nested leaf
         return t.bInsert(k.data(), v.data());
       }},
      {"a value out of a class-3 bucket at its threshold",
       [&](CMemBTree& t) {
         std::vector<unsigned char> k, v;
         KeyValue(6, 3, &k, &v);
         return t.bDelete(k.data(), v.data());
       }},
      {"the current record out of a class-3 bucket at its threshold",
       [&](CMemBTree& t) {
         std::vector<unsigned char> k, v;
         KeyValue(6, 3, &k, &v);
         EXPECT_TRUE(t.bFindRecord(k.data(), v.data()));
         const int bOk = t.bDeleteCurrentRecord();
         if (bOk) {
           // The cursor went on to the next value.
           EXPECT_EQ(static_cast<const unsigned char*>(t.pReadValue())[0], 4);
         } else {
           // Refused: the cursor stays on the record.
           EXPECT_EQ(static_cast<const unsigned char*>(t.pReadValue())[0], 3);
         }
         return bOk;
       }},
      {"a bulk load",
       [&](CMemBTree& t) {
         std::vector<unsigned char> keys(3000, 0), values(3000, 0);
         keys[0] = 1;
         keys[1] = 1;
         keys[1000] = 3;
         keys[1001] = 1;
         keys[2000] = 2;  // the 65th value of key 2
         values[2000] = 250;
         return t.bLoadBulk(keys.data(), values.data(), 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreePtr t;
    std::vector<std::string> before;
    int nRefused = 0;
    ForEachRefusedAllocation(
        [&] {
          t.reset(CMemBTree::pclCreate(1000, 1000, CMemBTree::nCompareBytes,
                                       CMemBTree::nCompareBytes, 3));
          FillForRefusals(*t);
          before = Snapshot(*t);
        },
        [&] {
          if (c.op(*t) == 0) ++nRefused;
        },
        [&](int k) {
          SCOPED_TRACE(k);
          EXPECT_TRUE(t->bVerify());
          EXPECT_EQ(Snapshot(*t), before);
        });
    EXPECT_GT(nRefused, 0);
    // With memory, it is done.
    t.reset(CMemBTree::pclCreate(1000, 1000, CMemBTree::nCompareBytes, CMemBTree::nCompareBytes,
                                 3));
    FillForRefusals(*t);
    EXPECT_EQ(c.op(*t), 1);
    EXPECT_TRUE(t->bVerify());
  }
}

// ---- Random operations against the model

class RandomChoices : public ChoiceSource {
 public:
  explicit RandomChoices(uint32_t nSeed) : m_rng(nSeed) {}
  uint32_t nNext(uint32_t nBound) override { return m_rng() % nBound; }

 private:
  std::mt19937 m_rng;
};

// memcmp's order through a function of its own: a tree made with it takes
// the insertion road of any key function, where one made with
// CMemBTree::nCompareBytes, four-byte keys and four-byte values takes the
// road of its own.
int CompareLikeMemcmp(const void* a, const void* b, unsigned int n) {
  return std::memcmp(a, b, n);
}

// The same insertions (and a few deletions) into two trees that differ only
// in the road their insertions take must leave the same trees: the same
// leaves, the same depth, the same answers, and both cursors on the same
// record after every change, whatever the leaf and sibling the change
// touched (rotations right and left at every position, splits, duplicates
// that move with their bucket).
TEST(MemBTree, BothInsertionRoadsBuildTheSameTree) {
  struct Case {
    int nOrder;
    uint32_t nKeyDomain;  // keys 0 .. nKeyDomain - 1, spread
    int nRecords;
  };
  const Case cases[] = {{3, 40, 300}, {4, 400, 600}, {9, 1000, 2000}, {32, 5000, 6000},
                        {32, 200, 3000}, {2, 60, 200}};
  uint32_t nSeed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.nOrder << " keys " << c.nKeyDomain);
    TreePtr road = MakeTree(c.nOrder);
    TreePtr any(CMemBTree::pclCreate(4, 4, CompareLikeMemcmp, CompareInt32, c.nOrder));
    ASSERT_TRUE(road && any);
    std::mt19937 rng(nSeed++);
    for (int i = 0; i < c.nRecords; ++i) {
      // Both cursors somewhere (or nowhere) before the change.
      const int nCount = road->nGetRecordCount();
      ASSERT_EQ(any->nGetRecordCount(), nCount);
      if (nCount > 0 && rng() % 4 != 0) {
        const int nRank = int(rng() % unsigned(nCount));
        ASSERT_TRUE(road->MoveTo(nRank));
        ASSERT_TRUE(any->MoveTo(nRank));
      } else {
        road->ClearCursor();
        any->ClearCursor();
      }
      const uint32_t nKey = (rng() % c.nKeyDomain) * 16 + 8;
      const int32_t nValue = int32_t(rng() % 8);
      const std::string key = Key4(nKey);
      if (rng() % 8 == 0) {
        ASSERT_EQ(road->bDelete(key.data(), &nValue), any->bDelete(key.data(), &nValue)) << i;
      } else {
        ASSERT_EQ(Insert(*road, nKey, nValue), Insert(*any, nKey, nValue)) << i;
      }
      ASSERT_TRUE(road->bVerify()) << i;
      ASSERT_TRUE(any->bVerify()) << i;
      ASSERT_EQ(road->TEST_nDepth(), any->TEST_nDepth()) << i;
      for (int nLeaf = 0;; ++nLeaf) {
        const int nKeys = road->TEST_nLeafKeys(nLeaf);
        ASSERT_EQ(any->TEST_nLeafKeys(nLeaf), nKeys) << i << " leaf " << nLeaf;
        if (nKeys < 0) break;
      }
      ASSERT_EQ(road->bHasCurrent(), any->bHasCurrent()) << i;
      if (road->bHasCurrent()) {
        ASSERT_EQ(road->nGetNumRecord(), any->nGetNumRecord()) << i;
        ASSERT_EQ(ReadKey(*road), ReadKey(*any)) << i;
        ASSERT_EQ(ReadValue(*road), ReadValue(*any)) << i;
      }
    }
    EXPECT_EQ(Contents(*road), Contents(*any));
  }
}

// Runs nSteps operations, growing towards nTarget records and shrinking back
// to empty in turns.
void RunModel(const ModelConfig& config, int nSteps, size_t nTarget, uint32_t nSeed) {
  MemBTreeModel model(config);
  ASSERT_TRUE(model.bReady());
  RandomChoices src(nSeed);
  bool bGrow = true;
  for (int i = 0; i < nSteps; ++i) {
    if (bGrow && model.nSize() >= nTarget) bGrow = false;
    if (!bGrow && model.nSize() == 0) bGrow = true;
    const std::string strError = model.Step(src, bGrow);
    ASSERT_EQ(strError, "") << "step " << i;
    if (i % 512 == 0) {
      ASSERT_EQ(model.CheckAll(), "") << "step " << i;
    }
  }
  ASSERT_EQ(model.CheckAll(), "");
}

#ifdef KQ_HAS_ASAN
// The sanitized build runs every test twice under the emulator.
constexpr int kModelSteps = 60000;
#else
constexpr int kModelSteps = 1000000;
#endif

TEST(MemBTree, RandomOperationsAgreeWithASetOfPairs) {
  const int aOrders[] = {3, 4, 5, 9, 32};
  const unsigned int aKeySizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 32};
  const unsigned int aValueSizes[] = {0, 2, 4, 8};
  const int nConfigs = 5 * 9 * 4;
  const int nSteps = kModelSteps / nConfigs;
  uint32_t nSeed = 1;
  for (int nOrder : aOrders) {
    for (unsigned int nKey : aKeySizes) {
      for (unsigned int nValue : aValueSizes) {
        SCOPED_TRACE(testing::Message() << "order " << nOrder << " key " << nKey << " value "
                                        << nValue);
        ModelConfig config;
        config.nOrder = nOrder;
        config.nKeySize = nKey;
        config.nValueSize = nValue;
        config.nKeyDomain = nKey == 1 ? 64 : 40 + nSeed % 200;
        config.nValueDomain = nValue == 0 ? 1 : 400;
        config.nHotPercent = nSeed % 3 == 0 ? 40 : 10;
        // Enough records for a few index levels at small orders and a
        // nested bucket now and then.
        const size_t nTarget = nOrder <= 5 ? 30 + nSeed % 90 : 80 + nSeed % 200;
        RunModel(config, nSteps, nTarget, nSeed++);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Order 2, the smallest: half order 1, a leaf of one key is full enough,
// index nodes of one key and two children.
TEST(MemBTree, OrderTwoAgreesWithTheModel) {
  const unsigned int aValueSizes[] = {0, 4};
  uint32_t nSeed = 1000;
  for (unsigned int nValue : aValueSizes) {
    SCOPED_TRACE(nValue);
    ModelConfig config;
    config.nOrder = 2;
    config.nKeySize = 4;
    config.nValueSize = nValue;
    config.nKeyDomain = 150;
    config.nValueDomain = nValue == 0 ? 1 : 300;
    config.nHotPercent = 20;
    RunModel(config, kModelSteps / 50, 120, nSeed++);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kqtest
