// The record cache under a browse: the byte cap refusing the row that
// would pass it and giving up the oldest chunks going forwards, the next
// rows after another step changed the store between them, and which rows
// are held and must still be fetched. The rest of the store's behaviour is
// record_cache_test.cc; the reference models record_cache_model_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/harness/standin_descriptions.h"
#include "items/record_value_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "tests/statements/budget_heap.h"
#include "statements/statement.h"
#include "tests/support/heap_call_count.h"
#include "tests/support/standin_items.h"
#include "tests/statements/record_cache_test_support.h"

namespace kqtest {
namespace {

TEST_F(RecordCacheTest, TheCapRefusesTheRowThatWouldPassItAndTheCacheGoesOnFromTheCurrentRow) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 20)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  EXPECT_EQ(cache.llGetByteCap(), kRecordCacheDefaultCap);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  StoreText(r, src.Item(1), "0123456789");
  ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
  const long long llPerRow = cache.llGetBytesUsed();
  EXPECT_EQ(llPerRow, cache.nGetRowSize(0) + kRecordCacheEntryBytes);
  // Room for ten rows and one ten bytes shorter.
  cache.SetByteCap(llPerRow * 11 - 10);
  for (int i = 1; i < 10; ++i) ASSERT_EQ(cache.eAppend(&r, i), RCS_OK);
  EXPECT_FALSE(cache.bIsCapReached());
  EXPECT_EQ(cache.eAppend(&r, 10), RCS_CAP_REACHED);
  EXPECT_TRUE(cache.bIsCapReached());
  EXPECT_EQ(cache.llGetCount(), 10);
  EXPECT_LE(cache.llGetBytesUsed(), cache.llGetByteCap());
  EXPECT_TRUE(cache.bVerify());
  // The shorter row still fits, to the byte.
  StoreText(r, src.Item(1), "");
  EXPECT_EQ(cache.eAppend(&r, 10), RCS_OK);
  EXPECT_EQ(cache.llGetBytesUsed(), cache.llGetByteCap());

  // The statement empties the cache and goes on from its current row.
  cache.EmptyFrom(7);
  EXPECT_FALSE(cache.bIsCapReached());
  EXPECT_EQ(cache.llGetCount(), 0);
  EXPECT_EQ(cache.llGetFirstRow(), 7);
  EXPECT_TRUE(cache.bMustFetch(7));
  EXPECT_FALSE(cache.bMustFetch(3)) << "before the rows held: found again another way";
  EXPECT_EQ(cache.Insere(8, &r, 0), RCS_NO_SUCH_ROW);
  StoreNumber<int32_t>(r, src.Item(0), 77);
  ASSERT_EQ(cache.Insere(7, &r, 0), RCS_OK);
  CNAZBRecord out;
  ASSERT_EQ(out.bInit(src.p, INIT_ZEROED), 1);
  EXPECT_EQ(ReadBack(cache, out, 7), BufferBytes(r));
  EXPECT_EQ(cache.eGetAt(6, &out), RCS_NO_SUCH_ROW);
  EXPECT_EQ(cache.llGetEndRow(), 8);

  // A cap below one row: the first row is taken all the same, so that a
  // statement that restarts always moves on.
  cache.SupprimeTout();
  cache.SetByteCap(1);
  EXPECT_EQ(cache.eAppend(&r, 0), RCS_OK);
  EXPECT_EQ(cache.eAppend(&r, 0), RCS_CAP_REACHED);
  EXPECT_EQ(cache.llGetCount(), 1);
}

TEST_F(RecordCacheTest, ABrowsesNextRowsFollowWhatAnotherStepChangedBetweenThem) {
  // The next rows of a browse keep what they share (the chunk, the index
  // entry, the room under the cap) from one row to the next. A step of
  // another kind between two of them (the cap moved, a row refreshed or
  // replaced by a longer one, the numbers shifted, the store emptied from a
  // row) leaves the next row judged by the store as it is now, by either
  // road.
  enum Step { kCapToBytesUsed, kCapRaisedAgain, kRefreshLonger, kReplaceLonger, kShift, kEmptyFrom };
  struct Case {
    Step step;
    // The row stored after the step, relative to the end before it, what
    // it answers, and the row held it replaces (-1: it comes after them).
    long long llNext;
    eRECORDCACHESTATUS eNext;
    int nReplaced = -1;
  };
  const Case cases[] = {{kCapToBytesUsed, 0, RCS_CAP_REACHED}, {kCapRaisedAgain, 0, RCS_OK},
                        {kRefreshLonger, 0, RCS_OK},           {kReplaceLonger, 0, RCS_OK},
                        {kShift, 0, RCS_OK, 1},                {kShift, 5, RCS_OK},
                        {kEmptyFrom, 0, RCS_NO_SUCH_ROW},      {kEmptyFrom, -1, RCS_OK}};
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 30)});
  for (const bool bPlain : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("step " + std::to_string(c.step) + ", next row " + std::to_string(c.llNext) +
                   (bPlain ? ", plain road" : ", SSE2 road"));
      CNARecordCache cache;
      CNAZBRecord r;
      CNAZBRecord out;
      ASSERT_TRUE(LayOut(src, cache, r, out));
      if (bPlain) cache.SetPlainRoadForTest();
      std::vector<Bytes> stored;
      auto fill = [&](int i, int nText) {
        StoreNumber<int32_t>(r, src.Item(0), i);
        StoreText(r, src.Item(1), std::string(static_cast<size_t>(nText), static_cast<char>('a' + i)));
      };
      for (int i = 0; i < 6; ++i) {
        fill(i, 3 + i);
        ASSERT_EQ(cache.eAppend(&r, 0, U("id"), 2), RCS_OK);
        stored.push_back(BufferBytes(r));
      }
      const long long llEnd = cache.llGetEndRow();
      long long llFirst = 0;
      switch (c.step) {
        case kCapToBytesUsed:
          cache.SetByteCap(cache.llGetBytesUsed());
          break;
        case kCapRaisedAgain:
          cache.SetByteCap(cache.llGetBytesUsed());
          fill(9, 3);
          ASSERT_EQ(cache.eAppend(&r, 0), RCS_CAP_REACHED);
          cache.SetByteCap(kRecordCacheDefaultCap);
          break;
        case kRefreshLonger:
          fill(7, 30);
          ASSERT_EQ(cache.eRefresh(2, &r, U("id"), 2), RCS_OK);
          stored[2] = BufferBytes(r);
          break;
        case kReplaceLonger:
          fill(8, 30);
          ASSERT_EQ(cache.Insere(3, &r, 0, U("id"), 2), RCS_OK);
          stored[3] = BufferBytes(r);
          break;
        case kShift:
          cache.ShiftRows(5);
          llFirst = 5;
          break;
        case kEmptyFrom:
          cache.EmptyFrom(llEnd - 1);
          stored.clear();
          llFirst = llEnd - 1;
          break;
      }
      fill(20, 10);
      EXPECT_EQ(cache.Insere(llEnd + c.llNext, &r, 0, U("id"), 2), c.eNext);
      if (c.eNext == RCS_OK && c.nReplaced >= 0) stored[static_cast<size_t>(c.nReplaced)] = BufferBytes(r);
      if (c.eNext == RCS_OK && c.nReplaced < 0) stored.push_back(BufferBytes(r));
      EXPECT_LE(cache.llGetBytesUsed(), cache.llGetByteCap());
      EXPECT_TRUE(cache.bVerify());
      EXPECT_EQ(cache.llGetCount(), static_cast<long long>(stored.size()));
      if (cache.llGetCount() != static_cast<long long>(stored.size())) continue;
      for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(ReadBack(cache, out, llFirst + static_cast<long long>(i)), stored[i]) << i;
      // And the rows after it take the road again.
      fill(21, 12);
      if (c.eNext == RCS_OK) {
        EXPECT_EQ(cache.eAppend(&r, 0, U("id"), 2), RCS_OK);
        EXPECT_TRUE(cache.bVerify());
        EXPECT_EQ(ReadBack(cache, out, cache.llGetEndRow() - 1), BufferBytes(r));
      }
    }
  }
}

TEST_F(RecordCacheTest, AtTheCapABrowseForwardsGivesUpItsOldestChunksAndKeepsTheRowsJustStored) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 40)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  constexpr long long kCap = 64 * 1024;
  cache.SetByteCap(kCap);
  EXPECT_EQ(cache.llGetDropOldestBefore(), LLONG_MIN) << "a store gives up nothing unless told";
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  CNAZBRecord out;
  ASSERT_EQ(out.bInit(src.p, INIT_ZEROED), 1);
  // Row i: its number, a text of a length of its own, its number as its
  // identifier.
  char szText[40];
  auto fillRow = [&](int i) {
    StoreNumber<int32_t>(r, src.Item(0), i);
    std::memset(szText, 'a' + i % 26, sizeof szText);
    r.SetItemValue(src.Item(1), U(szText), static_cast<unsigned int>(5 + i % 30));
  };
  auto rowBytes = [&](int i) {
    fillRow(i);
    return BufferBytes(r);
  };
  auto append = [&](int i) {
    fillRow(i);
    return cache.eAppend(&r, i % 3, reinterpret_cast<const unsigned char*>(&i), sizeof i);
  };
  // Windows of 100 rows, each allowed to give up the rows before it.
  constexpr int kRows = 12000;
  long long llFirstHeld = 0;
  int nSteadyCalls = -1;
  for (int w = 0; w < kRows / 100; ++w) {
    cache.SetDropOldestBefore(w * 100);
    // The last windows run in a steady state: freed chunks and index
    // blocks are used again, the heap is not asked.
    std::unique_ptr<HeapCallCount> count;
    if (w == kRows / 100 - 40) count = std::make_unique<HeapCallCount>();
    for (int i = w * 100; i < (w + 1) * 100; ++i) {
      ASSERT_EQ(append(i), RCS_OK) << i;
      ASSERT_LE(cache.llGetBytesUsed(), kCap) << i;
      ASSERT_GE(cache.llGetFirstRow(), llFirstHeld) << "rows go from the oldest on";
      ASSERT_LE(cache.llGetFirstRow(), w * 100) << "never a row of the window";
      llFirstHeld = cache.llGetFirstRow();
    }
    if (count) nSteadyCalls = count->nCalls();
    ASSERT_TRUE(cache.bVerify()) << "window " << w;
  }
  // Held: the newest rows, most of the cap's worth (an eighth of it goes
  // at a time), every one read back as stored, found by its identifier;
  // the rows given up are rows not held.
  EXPECT_EQ(nSteadyCalls, 0);
  EXPECT_EQ(cache.llGetEndRow(), kRows);
  EXPECT_GT(cache.llGetFirstRow(), 0);
  EXPECT_EQ(cache.llGetDroppedRows(), cache.llGetFirstRow());
  EXPECT_TRUE(cache.bIsCapReached());
  EXPECT_FALSE(cache.bHoldsWholeResult());
  EXPECT_GT(cache.llGetBytesUsed(), kCap * 3 / 4);
  EXPECT_LE(cache.nGetChunkCount(), 12) << "freed chunks are used again";
  for (long long i = cache.llGetFirstRow(); i < kRows; ++i) {
    int nState = -1;
    ASSERT_EQ(ReadBack(cache, out, i, &nState), rowBytes(static_cast<int>(i))) << i;
    ASSERT_EQ(nState, i % 3);
    const int n = static_cast<int>(i);
    ASSERT_EQ(cache.llFindRow(reinterpret_cast<const unsigned char*>(&n), sizeof n), i);
  }
  for (int i : {0, 1, 5000, static_cast<int>(cache.llGetFirstRow()) - 1}) {
    EXPECT_EQ(cache.eGetAt(i, &out), RCS_NO_SUCH_ROW) << i;
    EXPECT_EQ(cache.nGetState(i), -1) << i;
    int nUntouched = 5;
    EXPECT_EQ(cache.bGetHeldState(i, &nUntouched), 0) << i;
    EXPECT_EQ(nUntouched, 5) << i;
    _stRecordCacheHeldRow untouched;
    untouched.nState = 5;
    EXPECT_EQ(cache.bFindHeld(i, &untouched), 0) << i;
    EXPECT_EQ(untouched.llRow, -1) << i;
    EXPECT_EQ(untouched.nState, 5) << i;
    EXPECT_EQ(cache.llFindRow(reinterpret_cast<const unsigned char*>(&i), sizeof i), -1) << i;
  }

  // A window whose own rows fill the cap: the rows before it go (but
  // those sharing a chunk with its first row), then its next row is
  // refused and nothing changes.
  const long long llWindow = cache.llGetEndRow();
  cache.SetDropOldestBefore(llWindow);
  eRECORDCACHESTATUS e = RCS_OK;
  int i = static_cast<int>(llWindow);
  for (; e == RCS_OK; ++i) e = append(i);
  ASSERT_EQ(e, RCS_CAP_REACHED);
  const long long llFirstKept = cache.llGetFirstRow();
  EXPECT_LE(llFirstKept, llWindow);
  for (long long k = llFirstKept; k < llWindow; ++k)
    EXPECT_EQ(cache.nGetChunkOfRow(k), cache.nGetChunkOfRow(llWindow)) << k;
  EXPECT_TRUE(cache.bVerify());
  const long long llUsed = cache.llGetBytesUsed();
  const long long llEnd = cache.llGetEndRow();
  EXPECT_EQ(append(i - 1), RCS_CAP_REACHED);
  EXPECT_EQ(cache.llGetBytesUsed(), llUsed);
  EXPECT_EQ(cache.llGetEndRow(), llEnd);
  EXPECT_EQ(cache.llGetFirstRow(), llFirstKept);
  // Told it may give up every row, the store starts again from the next.
  cache.SetDropOldestBefore(LLONG_MAX);
  ASSERT_EQ(append(i - 1), RCS_OK);
  EXPECT_TRUE(cache.bVerify());
  EXPECT_GT(cache.llGetFirstRow(), llWindow);

  // A load that must hold a whole result gives up nothing: the cap refuses.
  cache.SetDropOldestBefore(LLONG_MIN);
  cache.EmptyFrom(0);
  EXPECT_EQ(cache.llGetDroppedRows(), 0);
  for (i = 0, e = RCS_OK; e == RCS_OK; ++i) e = append(i);
  EXPECT_EQ(e, RCS_CAP_REACHED);
  EXPECT_EQ(cache.llGetFirstRow(), 0);
  EXPECT_EQ(cache.llGetDroppedRows(), 0);
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, MustFetchAndOutOfRangeFollowTheRowsHeldAndTheCompleteFlag) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
  struct Case {
    bool complete;
    long long row;
    int mustFetch;
    int endehors;
  };
  const Case cases[] = {
      {false, -1, 0, 1}, {false, 0, 0, 0}, {false, 4, 0, 0}, {false, 5, 1, 0}, {false, 900, 1, 0},
      {true, -1, 0, 1},  {true, 0, 0, 0},  {true, 4, 0, 0},  {true, 5, 0, 1},  {true, 900, 0, 1},
  };
  for (const Case& c : cases) {
    cache.SetFetchComplete(c.complete ? 1 : 0);
    EXPECT_EQ(cache.bMustFetch(c.row), c.mustFetch) << c.complete << " " << c.row;
    EXPECT_EQ(cache.bEndehors(c.row), c.endehors) << c.complete << " " << c.row;
  }
  struct Move {
    eNA_PARSEDIRECTION direction;
    long long current;
    long long step;
    long long target;
  };
  const Move moves[] = {
      {NA_PARSE_FIRST, 3, 1, 0},      {NA_PARSE_FIRST, 3, 3, 2},    {NA_PARSE_LAST, 0, 1, 4},
      {NA_PARSE_LAST, 0, 2, 3},       {NA_PARSE_NEXT, 2, 1, 3},     {NA_PARSE_NEXT, 4, 1, 5},
      {NA_PARSE_PREVIOUS, 0, 1, -1},  {NA_PARSE_CURRENT, 2, 9, 2},
      {NA_PARSE_NEXT, 2, LLONG_MAX, LLONG_MAX}, {NA_PARSE_PREVIOUS, -2, LLONG_MAX, LLONG_MIN},
  };
  for (const Move& m : moves)
    EXPECT_EQ(cache.nGetPosition(m.current, m.direction, m.step), m.target)
        << m.direction << " " << m.current << " " << m.step;
}

TEST_F(RecordCacheTest, ARowIsHeldOnlyFromTheFirstRowHeldToTheEndHoweverFarItsNumberLies) {
  // Rows 7 .. 11 held. A number 2^32 away from a row held agrees with it in
  // its low word: it is not held for all that.
  Source src({ItemDecl(L"n", NA_IT_I4, 4)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  cache.EmptyFrom(7);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(cache.Insere(7 + i, &r, 0), RCS_OK);
  ASSERT_EQ(cache.llGetFirstRow(), 7);
  ASSERT_EQ(cache.llGetEndRow(), 12);
  struct Case {
    long long row;
    int held;
  };
  const Case cases[] = {
      {7, 1},           {9, 1},           {11, 1},          {6, 0},
      {12, 0},          {-1, 0},          {0, 0},           {(1LL << 32) + 7, 0},
      {(1LL << 32) + 9, 0}, {7 - (1LL << 32), 0}, {LLONG_MIN, 0}, {LLONG_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(cache.bHolds(c.row), c.held);
    int nState = -5;
    EXPECT_EQ(cache.bGetHeldState(c.row, &nState), c.held);
    _stRecordCacheHeldRow held;
    EXPECT_EQ(cache.bFindHeld(c.row, &held), c.held);
    EXPECT_EQ(cache.nGetState(c.row), c.held ? 0 : -1);
  }
}

}  // namespace
}  // namespace kqtest
