// The record cache over the stand-in server's descriptions: rows of every
// item type back byte for byte, trimmed slots, chunk boundaries, the index's
// blocks, the byte cap, the identifier hash, heap calls per row, bad input,
// memory running out at each block. The reference models are
// record_cache_model_test.cc.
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

// Every kind of slot the cache packs differently, and the fixed-width ones.
std::vector<StandInItemDecl> EveryKindOfItem() {
  return {ItemDecl(L"text", NA_IT_TEXTE, 12),    ItemDecl(L"bin", NA_IT_BINAIRE, 10),
          ItemDecl(L"uni", NA_IT_UNICODE, 12),   ItemDecl(L"num", NA_IT_I4, 4),
          ItemDecl(L"real", NA_IT_R8, 8),        ItemDecl(L"big", NA_IT_I8, 8),
          ItemDecl(L"day", NA_IT_DATE8, 9),      ItemDecl(L"memo", NA_IT_MEMOTEXTE, 8),
          ItemDecl(L"blob", NA_IT_MEMOBINAIRE, 8), ItemDecl(L"arr", NA_IT_TEXTE, 4, 3),
          ItemDecl(L"odd", NA_IT_UNICODE, 7),    ItemDecl(L"dec", NA_IT_DECIMAL, 17)};
}

TEST_F(RecordCacheTest, EveryItemTypeReadsBackByteForByte) {
  Source src(EveryKindOfItem());
  struct Case {
    const char* name;
    std::function<void(CNAZBRecord&)> fill;
    std::vector<Memo> memos;
  };
  auto memoNull = [&](CNAZBRecord& r) {
    r.SetItemValueDefined(src.Item(7), 0);
    r.SetItemValueDefined(src.Item(8), 0);
  };
  const Case cases[] = {
      {"every item NULL", memoNull, {{}, {}}},
      {"text at full slot", [&](CNAZBRecord& r) { StoreText(r, src.Item(0), "ABCDEFGHIJKLMNOP"); }, {}},
      {"empty text, present", [&](CNAZBRecord& r) { StoreText(r, src.Item(0), ""); }, {}},
      {"binary with zeros inside and at its end",
       [&](CNAZBRecord& r) { r.SetItemValue(src.Item(1), U("\0\x01\0\0\x02\0\0\0"), 8); }, {}},
      {"binary with a trailing zero byte",
       [&](CNAZBRecord& r) { r.SetItemValue(src.Item(1), U("\x05\0"), 2); }, {}},
      {"Unicode with a non-BMP character at the slot's end",
       [&](CNAZBRecord& r) { StoreWide(r, src.Item(2), L"abcd\U0001F600"); }, {}},
      {"Unicode all below 0x100",
       [&](CNAZBRecord& r) { StoreWide(r, src.Item(2), L"caf\u00e9\u00ff"); }, {}},
      {"Unicode with one unit above 0xFF",
       [&](CNAZBRecord& r) { StoreWide(r, src.Item(2), L"\u00e9t\u20ac"); }, {}},
      {"odd-sized Unicode slot", [&](CNAZBRecord& r) { StoreWide(r, src.Item(10), L"xyz"); }, {}},
      {"numbers at their limits",
       [&](CNAZBRecord& r) {
         StoreNumber<int32_t>(r, src.Item(3), INT32_MIN);
         StoreNumber<double>(r, src.Item(4), -0.0);
         StoreNumber<int64_t>(r, src.Item(5), INT64_MAX);
         StoreText(r, src.Item(6), "20261211");
         unsigned char dec[17];
         for (int i = 0; i < 17; ++i) dec[i] = static_cast<unsigned char>(i * 15);
         r.SetItemValue(src.Item(11), dec, sizeof dec);
       },
       {}},
      {"memos with contents, empty and absent",
       [&](CNAZBRecord& r) {
         r.SetItemValueDefined(src.Item(7), 1);
         r.SetItemValueDefined(src.Item(8), 1);
       },
       {{true, {'m', 0, 'e', 0}}, {true, {}}, {false, {}}}},
      {"array elements, one left empty",
       [&](CNAZBRecord& r) {
         StoreText(r, src.Item(9), "ab", 0);
         StoreText(r, src.Item(9), "xyzw", 2);
       },
       {}},
      {"bytes after a text's terminator and in an odd slot's last byte",
       [&](CNAZBRecord& r) {
         StoreText(r, src.Item(0), "ab");
         r.pbyGetItemValue(src.Item(0))[7] = 0x5A;
         r.pbyGetItemValue(src.Item(10))[6] = 0x77;
         r.pbyGetItemValue(src.Item(2))[5] = 0x01;
       },
       {}},
      {"random bytes everywhere",
       [&](CNAZBRecord& r) {
         std::mt19937 rng(7);
         unsigned char* p = r.pbyGetNullValuesFlags();
         for (int i = 0; i < r.nGetBufferLength(); ++i) p[i] = static_cast<unsigned char>(rng());
       },
       {{true, {1, 2, 3}}}},
  };

  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  std::vector<Bytes> stored;
  CNAZBRecord out;
  ASSERT_EQ(out.bInit(src.p, INIT_ZEROED), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNAZBRecord r;
    ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
    c.fill(r);
    const std::vector<_stRecordCacheMemo> spans = MemoSpans(c.memos);
    const long long llRow = cache.llGetEndRow();
    ASSERT_EQ(cache.eAppend(&r, static_cast<int>(llRow), nullptr, 0, spans.data(),
                            static_cast<int>(spans.size())),
              RCS_OK);
    stored.push_back(BufferBytes(r));
    int nState = -1;
    EXPECT_EQ(ReadBack(cache, out, llRow, &nState), stored.back());
    EXPECT_EQ(nState, llRow);
    EXPECT_TRUE(SameMemos(MemosOf(cache, llRow), c.memos));
  }
  // Later rows leave the earlier ones as they were.
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(ReadBack(cache, out, static_cast<long long>(i)), stored[i]);
  }
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, TextAndUnicodeSlotsTakeOnlyTheirUsedBytes) {
  Source src({ItemDecl(L"t", NA_IT_TEXTE, 200), ItemDecl(L"u", NA_IT_UNICODE, 200), ItemDecl(L"n", NA_IT_I4, 4)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  auto size = [&](const std::function<void()>& fill) {
    fill();
    EXPECT_EQ(cache.eAppend(&r, 0), RCS_OK);
    return cache.nGetRowSize(cache.llGetEndRow() - 1);
  };
  // Empty slots: the slot table (two 16-bit ends), the fixed part (flags,
  // the number), identifier length, key-cell count, memo count.
  const int nEmpty = size([] {});
  EXPECT_EQ(nEmpty, 2 + 2 + 1 + 4 + 1 + 1 + 1);
  EXPECT_EQ(size([&] { StoreText(r, src.Item(0), "hello"); }), nEmpty + 5);
  // Unicode slots keep the record's UTF-16, so that a slot reads in place:
  // two bytes per unit whatever the characters, never the slot's room.
  const int nLatin = size([&] { StoreWide(r, src.Item(1), L"abcdefghi\u00e9"); });
  const int nWide = size([&] { StoreWide(r, src.Item(1), L"abcdefghi\u0151"); });
  EXPECT_EQ(nLatin, nEmpty + 5 + 20);
  EXPECT_EQ(nWide, nLatin);
  // A last unit whose high byte is zero stays whole.
  EXPECT_EQ(size([&] { StoreWide(r, src.Item(1), L"\u0100A"); }), nEmpty + 5 + 4);
}

TEST_F(RecordCacheTest, ASlotKeepsItsBytesUpToItsLastNonZeroOneWhereverThatFalls) {
  // A room that is no multiple of a word, a value ending at every byte of
  // it: zeros inside a value stay, only those after its last other byte go.
  // The longer room is looked at in blocks from its end, with whole blocks
  // of zeros inside a value.
  for (const int nDeclared : {37, 101}) {
    SCOPED_TRACE("room " + std::to_string(nDeclared));
    Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"b", NA_IT_BINAIRE, nDeclared)});
    CNARecordCache cache;
    ASSERT_EQ(cache.eInit(src.p), RCS_OK);
    ASSERT_EQ(cache.nGetSlotCount(), 1);
    const int nRoom = cache.nGetSlotRoom(0);
    ASSERT_GE(nRoom, nDeclared);
    CNAZBRecord r;
    ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
    unsigned char* pbySlot = r.pbyGetNullValuesFlags() + cache.nGetSlotOffset(0);
    struct Case {
      const char* name;
      unsigned char byFill;  // the bytes before the last one
      int nZeroRun;          // the value's bytes also zero in runs this long
    };
    const Case cases[] = {{"zeros before it", 0x00, 0},
                          {"bytes before it", 0x5A, 0},
                          {"runs of 40 zeros before it", 0x5A, 40}};
    for (const Case& c : cases) {
      for (int nLast = -1; nLast < nRoom; ++nLast) {
        std::memset(pbySlot, 0, static_cast<size_t>(nRoom));
        for (int i = 0; i < nLast; ++i) {
          const bool bInRun = c.nZeroRun > 0 && (i / c.nZeroRun) % 2 == 1;
          pbySlot[i] = i % 3 == 1 || bInRun ? 0 : c.byFill;
        }
        if (nLast >= 0) pbySlot[nLast] = static_cast<unsigned char>(0x80 | nLast);
        const Bytes want = BufferBytes(r);
        ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
        const long long llRow = cache.llGetEndRow() - 1;
        _stRecordCacheBytes slot;
        ASSERT_EQ(cache.eGetSlot(llRow, 0, &slot), RCS_OK);
        EXPECT_EQ(slot.nSize, static_cast<unsigned int>(nLast + 1))
            << c.name << ", last byte " << nLast;
        CNAZBRecord out;
        ASSERT_EQ(out.bInit(src.p, INIT_ZEROED), 1);
        std::memset(out.pbyGetNullValuesFlags(), 0xEE, static_cast<size_t>(out.nGetBufferLength()));
        ASSERT_EQ(cache.eGetAt(llRow, &out), RCS_OK);
        EXPECT_EQ(BufferBytes(out), want) << c.name << ", last byte " << nLast;
      }
    }
    EXPECT_TRUE(cache.bVerify());
  }
}

TEST_F(RecordCacheTest, SlotsAndFixedRunsOfEveryLengthAroundTheShortMoveSizesReadBackWhole) {
  // A move copies and zero-fills short lengths by words from both ends of
  // the bytes and longer ones by the C library: each room and fixed run
  // below sits on either side of a step of that (a word, two, sixteen
  // bytes, the longest short move), with every used length of the slot.
  struct Case {
    int nRoom;   // the binary slot's room
    int nFixed;  // a fixed item after it (with the flags and the number:
                 // the fixed run before the slot is five bytes or more)
  };
  const Case cases[] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 7},   {7, 8},
                        {8, 9},   {9, 11},  {15, 12}, {16, 15}, {17, 16}, {31, 17},
                        {32, 31}, {33, 32}, {47, 33}, {63, 59}, {64, 60}, {65, 61},
                        {66, 62}, {80, 63}, {129, 64}, {200, 65}};
  for (const Case& c : cases) {
    SCOPED_TRACE("room " + std::to_string(c.nRoom) + ", fixed item " + std::to_string(c.nFixed));
    Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"b", NA_IT_BINAIRE, c.nRoom),
                ItemDecl(L"f", NA_IT_DECIMAL, c.nFixed)});
    CNARecordCache cache;
    CNAZBRecord r;
    CNAZBRecord out;
    ASSERT_TRUE(LayOut(src, cache, r, out));
    ASSERT_EQ(cache.nGetSlotCount(), 1);
    const int nRoom = cache.nGetSlotRoom(0);
    unsigned char* pbyBuffer = r.pbyGetNullValuesFlags();
    unsigned char* pbySlot = pbyBuffer + cache.nGetSlotOffset(0);
    std::vector<Bytes> stored;
    for (int nUsed = 0; nUsed <= nRoom; ++nUsed) {
      // Every byte outside the slot distinct from its neighbours and from
      // the 0xCC a read starts on, the slot's bytes non-zero up to nUsed.
      for (int i = 0; i < r.nGetBufferLength(); ++i)
        pbyBuffer[i] = static_cast<unsigned char>(1 + (i * 7 + nUsed) % 200);
      for (int i = 0; i < nRoom; ++i)
        pbySlot[i] = i < nUsed ? static_cast<unsigned char>(0x10 + (i * 13 + nUsed) % 0xE0) : 0;
      ASSERT_EQ(cache.eAppend(&r, nUsed), RCS_OK);
      stored.push_back(BufferBytes(r));
    }
    for (int nUsed = 0; nUsed <= nRoom; ++nUsed) {
      int nState = -1;
      ASSERT_EQ(ReadBack(cache, out, nUsed, &nState), stored[static_cast<size_t>(nUsed)])
          << "used " << nUsed;
      ASSERT_EQ(nState, nUsed);
      _stRecordCacheBytes slot;
      ASSERT_EQ(cache.eGetSlot(nUsed, 0, &slot), RCS_OK);
      ASSERT_EQ(slot.nSize, static_cast<unsigned int>(nUsed));
    }
    EXPECT_TRUE(cache.bVerify());
  }
}

TEST_F(RecordCacheTest, TheNextRowOfABrowseIsStoredAsTheSameBytesByThePlainAndTheSSE2Road) {
  // The next row of a browse takes the SSE2 road where the processor has
  // it: its trims look at sixteen bytes a step from the end of a room and
  // its copies move sixteen bytes a step, up to the longest block move.
  // Every room about those steps, a value ending at each byte of it (and
  // zeros inside it), memos and cells about the block sizes: both roads
  // store each row in as many bytes, and it reads back whole from either.
  CNARecordCache probe;
  ASSERT_TRUE(probe.bTakesSSE2RoadForTest()) << "this machine's processor has SSE2";
  struct Case {
    int nRoom;
    int bUnicode;
  };
  const Case cases[] = {{1, 0},  {7, 0},  {15, 0}, {16, 0}, {17, 0}, {31, 0},  {32, 0},
                        {33, 0}, {47, 0}, {48, 0}, {49, 0}, {82, 0}, {101, 0}, {16, 1},
                        {26, 1}, {34, 1}, {82, 1}, {99, 1}};
  const unsigned int anEntry[] = {0, 1, 3, 8, 15, 16, 17, 33, 64, 65, 100, 255, 256, 257, 300};
  for (const Case& c : cases) {
    SCOPED_TRACE("room " + std::to_string(c.nRoom) + (c.bUnicode ? " (Unicode)" : ""));
    Source src({ItemDecl(L"n", NA_IT_I4, 4),
                ItemDecl(L"s", c.bUnicode ? NA_IT_UNICODE : NA_IT_BINAIRE, c.nRoom),
                ItemDecl(L"f", NA_IT_DECIMAL, c.nRoom % 23 + 1)});
    CNARecordCache plain;
    CNARecordCache blocks;
    CNAZBRecord r;
    CNAZBRecord out;
    ASSERT_TRUE(LayOut(src, plain, r, out));
    ASSERT_EQ(blocks.eInit(src.p), RCS_OK);
    plain.SetPlainRoadForTest();
    ASSERT_FALSE(plain.bTakesSSE2RoadForTest());
    ASSERT_EQ(blocks.nGetSlotCount(), 1);
    const int nRoom = blocks.nGetSlotRoom(0);
    unsigned char* pbyBuffer = r.pbyGetNullValuesFlags();
    unsigned char* pbySlot = pbyBuffer + blocks.nGetSlotOffset(0);
    std::vector<Bytes> stored;
    std::vector<Memo> entries;
    for (int nLast = -1; nLast < nRoom; ++nLast) {
      for (int i = 0; i < r.nGetBufferLength(); ++i)
        pbyBuffer[i] = static_cast<unsigned char>(1 + (i * 5 + nLast + 1) % 211);
      for (int i = 0; i < nRoom; ++i)
        pbySlot[i] = i < nLast && i % 17 != 3 ? static_cast<unsigned char>(0x20 + i % 90) : 0;
      if (nLast >= 0) pbySlot[nLast] = static_cast<unsigned char>(0x80 | nLast);
      Memo m;
      m.present = nLast % 5 != 4;
      const unsigned int nEntry = anEntry[static_cast<size_t>(nLast + 1) % std::size(anEntry)];
      for (unsigned int i = 0; m.present && i < nEntry; ++i)
        m.data.push_back(static_cast<unsigned char>(1 + (i * 11 + nEntry) % 253));
      entries.push_back(m);
      const std::vector<Memo> list = {m};
      const std::vector<_stRecordCacheMemo> spans = MemoSpans(list);
      const Bytes id(static_cast<size_t>(nLast + 1) % 40, static_cast<unsigned char>(nLast));
      for (CNARecordCache* pCache : {&plain, &blocks})
        ASSERT_EQ(pCache->eAppend(&r, 0, id.data(), static_cast<unsigned int>(id.size()),
                                  spans.data(), 1, spans.data(), 1),
                  RCS_OK)
            << "last byte " << nLast;
      stored.push_back(BufferBytes(r));
    }
    for (size_t i = 0; i < stored.size(); ++i) {
      const long long llRow = static_cast<long long>(i);
      SCOPED_TRACE("row " + std::to_string(llRow));
      EXPECT_EQ(blocks.nGetRowSize(llRow), plain.nGetRowSize(llRow));
      _stRecordCacheBytes a;
      _stRecordCacheBytes b;
      ASSERT_EQ(plain.eGetSlot(llRow, 0, &a), RCS_OK);
      ASSERT_EQ(blocks.eGetSlot(llRow, 0, &b), RCS_OK);
      EXPECT_EQ(Bytes(b.pbyData, b.pbyData + b.nSize), Bytes(a.pbyData, a.pbyData + a.nSize));
      for (CNARecordCache* pCache : {&plain, &blocks}) {
        EXPECT_EQ(ReadBack(*pCache, out, llRow), stored[i]);
        EXPECT_TRUE(SameMemos(MemosOf(*pCache, llRow), {entries[i]}));
        EXPECT_TRUE(SameMemos(KeyCellsOf(*pCache, llRow), {entries[i]}));
        EXPECT_EQ(IdentifierOf(*pCache, llRow), IdentifierOf(plain, llRow));
      }
    }
    EXPECT_TRUE(plain.bVerify());
    EXPECT_TRUE(blocks.bVerify());
  }
}

TEST_F(RecordCacheTest, BytesCopiedOutByEitherRoadAreTheSourceAndNothingAroundThemChanges) {
  // A memo's contents go into its holder by the store's road: sixteen
  // bytes a move, from both ends, in a loop, or the C library's copy,
  // depending on the length. Every length about those steps, at every
  // alignment of source and target, writes the source's bytes and not one
  // byte before or after them.
  const unsigned int anLength[] = {0,  1,  2,  3,  4,  7,  8,  15, 16,  17,  31,  32,  33,
                                   47, 48, 49, 63, 64, 65, 95, 96, 97,  127, 128, 129, 255,
                                   256, 257, 300, 511, 4097};
  constexpr unsigned int kGuard = 24;
  CNARecordCache blocks;
  CNARecordCache plain;
  plain.SetPlainRoadForTest();
  ASSERT_TRUE(blocks.bTakesSSE2RoadForTest()) << "this machine's processor has SSE2";
  for (const CNARecordCache* pCache : {&plain, &blocks}) {
    for (const unsigned int n : anLength) {
      for (unsigned int nShift = 0; nShift < 4; ++nShift) {
        SCOPED_TRACE(std::string(pCache == &plain ? "plain road" : "SSE2 road") + ", " +
                     std::to_string(n) + " bytes, shifted " + std::to_string(nShift));
        Bytes from(n + nShift + 1);
        for (size_t i = 0; i < from.size(); ++i)
          from[i] = static_cast<unsigned char>(1 + (i * 7 + n) % 251);
        Bytes to(n + 2 * kGuard + nShift, 0xEE);
        pCache->CopyBytesOut(to.data() + kGuard + nShift, from.data() + nShift, n);
        Bytes expected(n + 2 * kGuard + nShift, 0xEE);
        std::copy(from.begin() + nShift, from.begin() + nShift + n,
                  expected.begin() + kGuard + nShift);
        EXPECT_EQ(to, expected);
      }
    }
  }
}

TEST_F(RecordCacheTest, SlotsOfABufferPast64KiBEndPast65535AndReadBackWhole) {
  // A buffer of 64 KiB or more keeps its slots' ends in 32 bits: the
  // second slot's end passes 65,535 when both are full.
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"a", NA_IT_BINAIRE, 40000),
              ItemDecl(L"b", NA_IT_BINAIRE, 40000)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  ASSERT_GE(r.nGetBufferLength(), 0x10000);
  ASSERT_EQ(cache.nGetSlotCount(), 2);
  struct Case {
    int nFirst;   // bytes used of the first slot
    int nSecond;  // of the second
  };
  const int nRoom0 = cache.nGetSlotRoom(0);
  const int nRoom1 = cache.nGetSlotRoom(1);
  const Case cases[] = {{0, 0},          {nRoom0, nRoom1}, {nRoom0 - 1, 1},
                        {1, nRoom1},     {nRoom0, 0},      {30000, 35536}};
  unsigned char* pbyBuffer = r.pbyGetNullValuesFlags();
  std::vector<Bytes> stored;
  for (const Case& c : cases) {
    std::memset(pbyBuffer, 0, static_cast<size_t>(r.nGetBufferLength()));
    StoreNumber<int32_t>(r, src.Item(0), c.nFirst);
    unsigned char* pby0 = pbyBuffer + cache.nGetSlotOffset(0);
    unsigned char* pby1 = pbyBuffer + cache.nGetSlotOffset(1);
    for (int i = 0; i < c.nFirst; ++i) pby0[i] = static_cast<unsigned char>(1 + i % 251);
    for (int i = 0; i < c.nSecond; ++i) pby1[i] = static_cast<unsigned char>(1 + i % 241);
    ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
    stored.push_back(BufferBytes(r));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::to_string(cases[i].nFirst) + " and " + std::to_string(cases[i].nSecond) +
                 " bytes");
    const long long llRow = static_cast<long long>(i);
    EXPECT_EQ(ReadBack(cache, out, llRow), stored[i]);
    _stRecordCacheBytes slot;
    ASSERT_EQ(cache.eGetSlot(llRow, 0, &slot), RCS_OK);
    EXPECT_EQ(slot.nSize, static_cast<unsigned int>(cases[i].nFirst));
    ASSERT_EQ(cache.eGetSlot(llRow, 1, &slot), RCS_OK);
    EXPECT_EQ(slot.nSize, static_cast<unsigned int>(cases[i].nSecond));
  }
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, TailLengthsOnEitherSideOfEachVarintWidthReadBack) {
  // The identifier's, each cell's and each memo's length are stored in one
  // byte below 128 and in more above: every length on both sides of the
  // first two steps, and a row's lists as long as those steps too.
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 10)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  struct Case {
    unsigned int nLength;  // of the identifier, the cell and the memo
    int nEntries;          // cells and memos of the row
  };
  const Case cases[] = {{0, 0},   {1, 1},     {126, 2},   {127, 1},   {128, 1},     {129, 127},
                        {40, 128}, {16383, 2}, {16384, 1}, {16385, 2}, {300000, 1}};
  struct Stored {
    Bytes buffer;
    Bytes id;
    std::vector<Memo> lists;
  };
  std::vector<Stored> rows;
  for (const Case& c : cases) {
    Stored row;
    StoreNumber<int32_t>(r, src.Item(0), static_cast<int32_t>(c.nLength));
    StoreText(r, src.Item(1), "row" + std::to_string(rows.size()));
    row.buffer = BufferBytes(r);
    row.id.resize(c.nLength);
    for (unsigned int i = 0; i < c.nLength; ++i) row.id[i] = static_cast<unsigned char>(i * 31 + 1);
    for (int i = 0; i < c.nEntries; ++i) {
      Memo m;
      // Every third entry absent, one empty, the rest of the case's length.
      m.present = i % 3 != 2;
      if (m.present && i % 3 == 0) m.data.assign(c.nLength, static_cast<unsigned char>(0x40 + i % 50));
      row.lists.push_back(m);
    }
    const std::vector<_stRecordCacheMemo> spans = MemoSpans(row.lists);
    ASSERT_EQ(cache.eAppend(&r, 0, row.id.empty() ? nullptr : row.id.data(), c.nLength, spans.data(),
                            c.nEntries, spans.data(), c.nEntries),
              RCS_OK)
        << "length " << c.nLength;
    rows.push_back(row);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("length " + std::to_string(cases[i].nLength));
    const long long llRow = static_cast<long long>(i);
    EXPECT_EQ(ReadBack(cache, out, llRow), rows[i].buffer);
    EXPECT_EQ(IdentifierOf(cache, llRow), rows[i].id);
    EXPECT_TRUE(SameMemos(MemosOf(cache, llRow), rows[i].lists));
    ASSERT_EQ(cache.nGetKeyCellCount(llRow), cases[i].nEntries);
    EXPECT_TRUE(SameMemos(KeyCellsOf(cache, llRow), rows[i].lists));
    if (!rows[i].id.empty()) {
      EXPECT_EQ(cache.llFindRow(rows[i].id.data(), static_cast<unsigned int>(rows[i].id.size())),
                llRow);
    }
  }
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, ARowsMemosAndKeyCellsReadBackApartWhateverTheCountOfEither) {
  // The two lists of a row's tail hold different bytes and counts (either
  // empty, either past a one-byte count): every reader of one list finds
  // its own entries, never the other's, and a row refreshed keeps both.
  struct Case {
    int nMemos;
    int nCells;
  };
  const Case cases[] = {{0, 0}, {0, 2}, {3, 0}, {1, 1}, {2, 5}, {130, 1}, {1, 130}, {129, 128}};
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 10)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  auto ListOf = [](int nCount, unsigned char byBase, size_t nLength) {
    std::vector<Memo> list;
    for (int i = 0; i < nCount; ++i) {
      Memo m;
      m.present = i % 4 != 3;
      if (m.present) m.data.assign(nLength + static_cast<size_t>(i % 3), static_cast<unsigned char>(byBase + i % 17));
      list.push_back(m);
    }
    return list;
  };
  std::vector<std::vector<Memo>> memos;
  std::vector<std::vector<Memo>> cells;
  for (const Case& c : cases) {
    memos.push_back(ListOf(c.nMemos, 0x61, 7));
    cells.push_back(ListOf(c.nCells, 0x30, 2));
    const std::vector<_stRecordCacheMemo> memoSpans = MemoSpans(memos.back());
    const std::vector<_stRecordCacheCell> cellSpans = MemoSpans(cells.back());
    StoreNumber<int32_t>(r, src.Item(0), c.nMemos * 1000 + c.nCells);
    ASSERT_EQ(cache.eAppend(&r, 0, U("id"), 2, memoSpans.data(), c.nMemos, cellSpans.data(),
                            c.nCells),
              RCS_OK);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::to_string(cases[i].nMemos) + " memos, " + std::to_string(cases[i].nCells) +
                 " cells");
    const long long llRow = static_cast<long long>(i);
    ReadBack(cache, out, llRow);  // the move's memos against eGetMemos
    EXPECT_TRUE(SameMemos(MemosOf(cache, llRow), memos[i]));
    ASSERT_EQ(cache.nGetKeyCellCount(llRow), cases[i].nCells);
    EXPECT_TRUE(SameMemos(KeyCellsOf(cache, llRow), cells[i]));
    EXPECT_EQ(IdentifierOf(cache, llRow), Bytes({'i', 'd'}));
  }
  // A refresh keeps the cells as read (a few bytes, or many) and the memos
  // it is given.
  for (const long long llRow : {4LL, 7LL}) {
    SCOPED_TRACE("refresh of row " + std::to_string(llRow));
    const size_t i = static_cast<size_t>(llRow);
    const std::vector<_stRecordCacheMemo> memoSpans = MemoSpans(memos[i]);
    StoreNumber<int32_t>(r, src.Item(0), 77);
    ASSERT_EQ(cache.eRefresh(llRow, &r, U("id"), 2, memoSpans.data(), cases[i].nMemos), RCS_OK);
    ASSERT_EQ(cache.nGetKeyCellCount(llRow), cases[i].nCells);
    EXPECT_TRUE(SameMemos(KeyCellsOf(cache, llRow), cells[i]));
    EXPECT_TRUE(SameMemos(MemosOf(cache, llRow), memos[i]));
    EXPECT_EQ(ReadBack(cache, out, llRow), BufferBytes(r));
  }
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, MemosAndKeyCellsOfEveryLengthPastTheShortMoveReadBackWhole) {
  // Past the longest short move a list entry goes to the C library's copy:
  // every length about that size, each residue of a word, with bytes that
  // differ along the entry (a byte out of place shows).
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 10)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  auto EntryOf = [](size_t nLength, int nSeed) {
    Memo m;
    m.present = true;
    for (size_t i = 0; i < nLength; ++i)
      m.data.push_back(static_cast<unsigned char>(1 + (i * 7 + static_cast<size_t>(nSeed)) % 251));
    return m;
  };
  std::vector<std::vector<Memo>> memos;
  std::vector<std::vector<Memo>> cells;
  for (int nLength = 60; nLength <= 140; ++nLength) {
    memos.push_back({EntryOf(static_cast<size_t>(nLength), nLength)});
    cells.push_back({EntryOf(static_cast<size_t>(200 - nLength), nLength + 1)});
    const std::vector<_stRecordCacheMemo> memoSpans = MemoSpans(memos.back());
    const std::vector<_stRecordCacheCell> cellSpans = MemoSpans(cells.back());
    StoreNumber<int32_t>(r, src.Item(0), nLength);
    ASSERT_EQ(cache.eAppend(&r, 0, U("id"), 2, memoSpans.data(), 1, cellSpans.data(), 1), RCS_OK);
  }
  for (size_t i = 0; i < memos.size(); ++i) {
    SCOPED_TRACE("memo of " + std::to_string(memos[i][0].data.size()) + " bytes");
    const long long llRow = static_cast<long long>(i);
    ReadBack(cache, out, llRow);
    EXPECT_TRUE(SameMemos(MemosOf(cache, llRow), memos[i]));
    EXPECT_TRUE(SameMemos(KeyCellsOf(cache, llRow), cells[i]));
  }
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, ARowThatWouldStraddleAChunkStartsTheNextOne) {
  Source src({ItemDecl(L"t", NA_IT_TEXTE, 60000), ItemDecl(L"m", NA_IT_MEMOTEXTE, 8)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  std::vector<Bytes> stored;
  std::mt19937 rng(3);
  for (int i = 0; i < 120; ++i) {
    // Rows of varying length, most near the slot's size.
    std::string s(59999 - rng() % 3000, static_cast<char>('a' + i % 26));
    StoreText(r, src.Item(0), s);
    ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK) << i;
    stored.push_back(BufferBytes(r));
  }
  int nFullChunks = 0;
  for (int k = 0; k < cache.nGetChunkCount(); ++k) {
    EXPECT_LE(cache.nGetChunkCapacity(k), kRecordCacheChunkMax);
    if (cache.nGetChunkCapacity(k) == kRecordCacheChunkMax) ++nFullChunks;
  }
  EXPECT_GE(nFullChunks, 2);
  for (long long i = 1; i < 120; ++i) {
    const int nChunk = cache.nGetChunkOfRow(i);
    const int nBefore = cache.nGetChunkOfRow(i - 1);
    ASSERT_GE(nChunk, nBefore);
    if (nChunk != nBefore) {
      EXPECT_EQ(nChunk, nBefore + 1);
      EXPECT_GT(cache.nGetChunkUsed(nBefore) + cache.nGetRowSize(i), cache.nGetChunkCapacity(nBefore))
          << "row " << i << " would have fitted the chunk before";
    }
  }
  for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(ReadBack(cache, out, static_cast<long long>(i)), stored[i]);
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, ANextRowWhoseMemoOrCellEndsAtTheChunksLastByteOrPastItReadsBackWhole) {
  // The next row's lists are judged as they are written into the current
  // chunk's free room: a memo or key cell that takes the row to the
  // chunk's last byte keeps the row there, a byte more sends it to the
  // next chunk, and either reads back whole.
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 10),
              ItemDecl(L"m", NA_IT_MEMOTEXTE, 8)});
  struct Case {
    int nDelta;  // the row's size past the chunk's free room
    bool bCell;  // the long bytes are a key cell, else a memo
  };
  const Case cases[] = {{-7, false}, {-1, false}, {0, false}, {1, false}, {5, false},
                        {-1, true},  {0, true},   {1, true}};
  const Bytes id = {7, 8, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bCell ? "cell" : "memo") + ", past the room by " +
                 std::to_string(c.nDelta));
    CNARecordCache cache;
    CNAZBRecord r;
    CNAZBRecord out;
    ASSERT_TRUE(LayOut(src, cache, r, out));
    StoreText(r, src.Item(1), "first");
    std::vector<Memo> memos = {Memo{true, {}}};
    std::vector<Memo> cells = {Memo{true, {}}};
    std::vector<_stRecordCacheMemo> memoSpans = MemoSpans(memos);
    std::vector<_stRecordCacheCell> cellSpans = MemoSpans(cells);
    ASSERT_EQ(cache.eAppend(&r, 0, id.data(), 3, memoSpans.data(), 1, cellSpans.data(), 1), RCS_OK);
    // An empty entry's mark is one byte; one of 127 to 16,382 bytes two.
    const int nBase = cache.nGetRowSize(0);
    const int nFree = cache.nGetChunkCapacity(0) - cache.nGetChunkUsed(0);
    const int nLength = nFree + c.nDelta - nBase - 1;
    ASSERT_GT(nLength, 200);
    Memo& m = c.bCell ? cells[0] : memos[0];
    m.data.assign(static_cast<size_t>(nLength), 0x41);
    m.data.back() = 0x5A;
    memoSpans = MemoSpans(memos);
    cellSpans = MemoSpans(cells);
    StoreText(r, src.Item(1), "later");
    const Bytes want = BufferBytes(r);
    ASSERT_EQ(cache.eAppend(&r, 1, id.data(), 3, memoSpans.data(), 1, cellSpans.data(), 1), RCS_OK);
    EXPECT_EQ(cache.nGetRowSize(1), nFree + c.nDelta);
    EXPECT_EQ(cache.nGetChunkOfRow(1), c.nDelta <= 0 ? 0 : 1);
    EXPECT_EQ(ReadBack(cache, out, 1), want);
    EXPECT_TRUE(SameMemos(MemosOf(cache, 1), memos));
    EXPECT_TRUE(SameMemos(KeyCellsOf(cache, 1), cells));
    EXPECT_EQ(IdentifierOf(cache, 1), id);
    EXPECT_EQ(cache.llFindRow(id.data(), 3), 0);
    EXPECT_TRUE(cache.bVerify());
  }
}

TEST_F(RecordCacheTest, ARowFillingAWholeChunkFitsAndOneByteMoreIsRefused) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"m", NA_IT_MEMOBINAIRE, 8)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  StoreNumber<int32_t>(r, src.Item(0), 5);
  _stRecordCacheMemo memo;
  memo.bPresent = 1;
  ASSERT_EQ(cache.eAppend(&r, 0, nullptr, 0, &memo, 1), RCS_OK);
  // The empty memo's length takes one byte, a memo of about 2 MB three.
  const int nBase = cache.nGetRowSize(0);
  Bytes data(static_cast<size_t>(kRecordCacheChunkMax - nBase - 1), 0xAB);
  memo.pbyData = data.data();
  memo.nSize = static_cast<unsigned int>(data.size());
  EXPECT_EQ(cache.eAppend(&r, 0, nullptr, 0, &memo, 1), RCS_ROW_TOO_LARGE);
  EXPECT_EQ(cache.llGetCount(), 1);
  memo.nSize -= 1;
  ASSERT_EQ(cache.eAppend(&r, 0, nullptr, 0, &memo, 1), RCS_OK);
  EXPECT_EQ(cache.nGetRowSize(1), kRecordCacheChunkMax);
  EXPECT_EQ(cache.nGetChunkCapacity(cache.nGetChunkOfRow(1)), kRecordCacheChunkMax);
  _stRecordCacheMemo back;
  ASSERT_EQ(cache.eGetMemo(1, 0, &back), RCS_OK);
  ASSERT_EQ(back.nSize, memo.nSize);
  EXPECT_EQ(std::memcmp(back.pbyData, data.data(), back.nSize), 0);
  // An identifier no chunk can hold.
  Bytes id(static_cast<size_t>(kRecordCacheChunkMax), 1);
  EXPECT_EQ(cache.eAppend(&r, 0, id.data(), static_cast<unsigned int>(id.size())),
            RCS_IDENTIFIER_TOO_LARGE);
  EXPECT_EQ(cache.llGetCount(), 2);
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, TheIndexGrowsByBlocksOf500Rows) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  for (int i = 0; i < 1234; ++i) {
    StoreNumber<int32_t>(r, src.Item(0), i * 7);
    ASSERT_EQ(cache.eAppend(&r, i), RCS_OK);
    ASSERT_EQ(cache.nGetIndexCapacity(), (i / kRecordCacheIndexStep + 1) * kRecordCacheIndexStep) << i;
  }
  CNAZBRecord out;
  ASSERT_EQ(out.bInit(src.p, INIT_ZEROED), 1);
  for (int i = 0; i < 1234; ++i) {
    int nState = -1;
    ASSERT_EQ(cache.eGetAt(i, &out, &nState), RCS_OK);
    int32_t v;
    std::memcpy(&v, out.pbyGetItemValue(src.Item(0)), sizeof v);
    ASSERT_EQ(v, i * 7);
    ASSERT_EQ(nState, i);
  }
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, ALongStoresIndexTakesAHeapCallPerDoublingNotPerBlock) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  constexpr int kBlocks = 200;
  constexpr int kRows = kBlocks * kRecordCacheIndexStep;
  HeapCallCount count;
  for (int i = 0; i < kRows; ++i) {
    StoreNumber<int32_t>(r, src.Item(0), i);
    ASSERT_EQ(cache.eAppend(&r, i), RCS_OK);
  }
  // The chunks' own calls, and a few for the index: 200 blocks in 9 slabs
  // and their table grown as often, against one call a block.
  EXPECT_LE(count.nCalls(), 2 * cache.nGetChunkCount() + 2 * 10);
  EXPECT_LT(count.nCalls(), kBlocks / 4);
  EXPECT_TRUE(cache.bVerify());
  for (int i = 0; i < kRows; i += 499) {
    int nState = -1;
    ASSERT_EQ(cache.eGetAt(i, &out, &nState), RCS_OK);
    int32_t v;
    std::memcpy(&v, out.pbyGetItemValue(src.Item(0)), sizeof v);
    ASSERT_EQ(v, i);
    ASSERT_EQ(nState, i);
  }
}

TEST_F(RecordCacheTest, AnIndexSlabTheHeapRefusesGivesWayToABlockAtATime) {
  // A heap that refuses every block of two index blocks or more (those
  // sizes only: chunks are powers of two, far from a multiple of a block).
  class NoSlabHeap final : public INARecordCacheHeap {
   public:
    void* pNew(unsigned int nSize) override {
      constexpr unsigned int kBlock = kRecordCacheIndexStep * kRecordCacheEntryBytes;
      if (nSize >= 2 * kBlock && nSize % kBlock < 64) {
        ++nRefused;
        return nullptr;
      }
      return std::malloc(nSize);
    }
    void* pResize(void* pBlock, unsigned int nSize) override { return std::realloc(pBlock, nSize); }
    void Del(void* pBlock) override { std::free(pBlock); }
    int nRefused = 0;
  } heap;
  Source src({ItemDecl(L"n", NA_IT_I4, 4)});
  CNARecordCache cache;
  cache.SetHeapForTest(&heap);
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  constexpr int kRows = 8 * kRecordCacheIndexStep + 1;
  for (int i = 0; i < kRows; ++i) {
    StoreNumber<int32_t>(r, src.Item(0), i);
    ASSERT_EQ(cache.eAppend(&r, i, reinterpret_cast<const unsigned char*>(&i), sizeof i), RCS_OK) << i;
  }
  EXPECT_GT(heap.nRefused, 0);
  EXPECT_EQ(cache.nGetIndexCapacity(), 9 * kRecordCacheIndexStep);
  ASSERT_TRUE(cache.bVerify());
  for (int i = 0; i < kRows; ++i) {
    ASSERT_EQ(cache.eGetAt(i, &out), RCS_OK);
    int32_t v;
    std::memcpy(&v, out.pbyGetItemValue(src.Item(0)), sizeof v);
    ASSERT_EQ(v, i);
    ASSERT_EQ(cache.llFindRow(reinterpret_cast<const unsigned char*>(&i), sizeof i), i);
  }
}

TEST_F(RecordCacheTest, StoringAndReadingRowsCallsNoAllocatorPerRow) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 40), ItemDecl(L"u", NA_IT_UNICODE, 40),
              ItemDecl(L"m", NA_IT_MEMOTEXTE, 8)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  StoreText(r, src.Item(1), "some text of a row");
  StoreWide(r, src.Item(2), L"\u00e9t\U0001F600");
  const unsigned char memoBytes[] = "memo";
  _stRecordCacheMemo memo;
  memo.bPresent = 1;
  memo.pbyData = memoBytes;
  memo.nSize = 4;
  constexpr int kRows = 5000;
  {
    HeapCallCount count;
    for (int i = 0; i < kRows; ++i) {
      StoreNumber<int32_t>(r, src.Item(0), i);
      ASSERT_EQ(cache.eAppend(&r, 0, reinterpret_cast<const unsigned char*>(&i), sizeof i, &memo, 1),
                RCS_OK);
    }
    // Index blocks, chunks and the hash's growth only.
    EXPECT_LE(count.nCalls(), kRows / kRecordCacheIndexStep + 40);
  }
  {
    HeapCallCount count;
    for (int i = 0; i < kRows; ++i) {
      ASSERT_EQ(cache.eGetAt(i, &out), RCS_OK);
      _stRecordCacheMemo back;
      ASSERT_EQ(cache.eGetMemo(i, 0, &back), RCS_OK);
      ASSERT_EQ(cache.llFindRow(reinterpret_cast<const unsigned char*>(&i), sizeof i), i);
    }
    // The hash, built at the first look for an identifier; nothing per row.
    EXPECT_EQ(count.nCalls(), 1);
  }
  // The counter does see the allocator.
  HeapCallCount control;
  cache.SupprimeTout();
  ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
  EXPECT_GE(control.nCalls(), 2);
}

TEST_F(RecordCacheTest, EmptyingFromARowKeepsTheBlocksForTheRowsToCome) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 40000)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  StoreText(r, src.Item(1), "a short row");
  auto fill = [&](int nRows) {
    for (int i = 0; i < nRows; ++i) {
      StoreNumber<int32_t>(r, src.Item(0), i);
      ASSERT_EQ(cache.eAppend(&r, 0, reinterpret_cast<const unsigned char*>(&i), sizeof i), RCS_OK);
    }
  };
  fill(3000);
  const long long llHeld = cache.llGetBytesHeld();
  const int nChunks = cache.nGetChunkCount();
  ASSERT_GE(nChunks, 2);
  cache.EmptyFrom(3000);
  EXPECT_EQ(cache.nGetChunkCount(), 0);
  EXPECT_EQ(cache.llGetBytesUsed(), 0);
  EXPECT_EQ(cache.llGetBytesHeld(), llHeld);
  EXPECT_TRUE(cache.bVerify());
  {
    HeapCallCount count;
    fill(3000);
    EXPECT_EQ(count.nCalls(), 0) << "the same rows again take no block";
  }
  EXPECT_EQ(cache.nGetChunkCount(), nChunks);
  EXPECT_EQ(cache.llFindRow(U("\x07\0\0\0"), 4), 3007);
  // A row larger than the first kept chunk takes a larger one in its place.
  cache.EmptyFrom(0);
  StoreText(r, src.Item(1), std::string(39000, 'x'));
  ASSERT_EQ(cache.eAppend(&r, 5), RCS_OK);
  EXPECT_GE(cache.nGetChunkCapacity(0), cache.nGetRowSize(0));
  EXPECT_EQ(ReadBack(cache, out, 0), BufferBytes(r));
  EXPECT_TRUE(cache.bVerify());
  // SupprimeTout gives every block back.
  cache.SupprimeTout();
  EXPECT_LT(cache.llGetBytesHeld(), 1024);
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, IdentifiersFindTheirRowAmongCollisionsInSevenBuckets) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  // Identifiers that all fall into one of the seven buckets.
  std::vector<std::string> ids;
  for (int i = 0; ids.size() < 13; ++i) {
    const std::string s = "key" + std::to_string(i);
    if (CNARecordCache::dwHashIdentifier(U(s.data()), static_cast<unsigned int>(s.size())) % 7 == 3)
      ids.push_back(s);
  }
  auto find = [&](const std::string& s) {
    return cache.llFindRow(U(s.data()), static_cast<unsigned int>(s.size()));
  };
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(cache.eAppend(&r, 0, U(ids[i].data()), static_cast<unsigned int>(ids[i].size())), RCS_OK);
    // A row without an identifier between them.
    ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
  }
  // No hash until the first look; then the smallest that holds them.
  ASSERT_EQ(cache.nGetBucketCount(), 0);
  EXPECT_TRUE(cache.bVerify());
  ASSERT_EQ(find(ids[0]), 0);
  ASSERT_EQ(cache.nGetBucketCount(), kRecordCacheFirstBuckets);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(find(ids[i]), static_cast<long long>(2 * i)) << ids[i];
  // Same bucket, other bytes; a prefix; nothing.
  std::string absent;
  for (int i = 1000;; ++i) {
    absent = "key" + std::to_string(i);
    if (CNARecordCache::dwHashIdentifier(U(absent.data()), static_cast<unsigned int>(absent.size())) % 7 == 3)
      break;
  }
  EXPECT_EQ(find(absent), -1);
  EXPECT_EQ(find("key"), -1);
  EXPECT_EQ(cache.llFindRow(nullptr, 0), -1);
  EXPECT_EQ(cache.llFindRow(U("x"), 0), -1) << "an empty identifier finds nothing";
  // A second row with an identifier already held: the first row is found.
  ASSERT_EQ(cache.eAppend(&r, 0, U(ids[4].data()), static_cast<unsigned int>(ids[4].size())), RCS_OK);
  EXPECT_EQ(find(ids[4]), 8);
  // A replaced row takes its new identifier; the old one is gone with it.
  ASSERT_EQ(cache.Insere(8, &r, 0, U(absent.data()), static_cast<unsigned int>(absent.size())), RCS_OK);
  EXPECT_EQ(find(absent), 8);
  EXPECT_EQ(find(ids[4]), cache.llGetEndRow() - 1);
  EXPECT_TRUE(cache.bVerify());
  // The hash grows with its rows; every identifier is still found.
  for (int i = 0; i < 1000; ++i) {
    const std::string s = "more" + std::to_string(i);
    ASSERT_EQ(cache.eAppend(&r, 0, U(s.data()), static_cast<unsigned int>(s.size())), RCS_OK);
  }
  EXPECT_GT(cache.nGetBucketCount(), kRecordCacheFirstBuckets);
  EXPECT_EQ(find(absent), 8);
  EXPECT_EQ(find("more999"), cache.llGetEndRow() - 1);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i != 4) {
      EXPECT_EQ(find(ids[i]), static_cast<long long>(2 * i));
    }
  }
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, BadInputIsATypedErrorAndChangesNothing) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 8)});
  Source other({ItemDecl(L"n", NA_IT_I4, 4)});
  CNARecordCache cache;
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  CNAZBRecord foreign;
  ASSERT_EQ(foreign.bInit(other.p, INIT_ZEROED), 1);
  CNAZBRecord empty;
  EXPECT_EQ(cache.eAppend(&r, 0), RCS_LAYOUT_MISMATCH) << "no layout yet";
  EXPECT_EQ(cache.eInit(nullptr), RCS_LAYOUT_MISMATCH);
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  ASSERT_EQ(cache.eAppend(&r, 128), RCS_OK);
  const long long llUsed = cache.llGetBytesUsed();

  _stRecordCacheMemo nullMemo;
  nullMemo.bPresent = 1;
  nullMemo.nSize = 3;
  // A length past any chunk (its bytes are never read), then a length
  // without bytes.
  static const unsigned char kByte = 0;
  _stRecordCacheMemo hugeThenNull[2];
  hugeThenNull[0].pbyData = &kByte;
  hugeThenNull[0].nSize = static_cast<unsigned int>(kRecordCacheChunkMax) + 1;
  hugeThenNull[0].bPresent = 1;
  hugeThenNull[1] = nullMemo;
  struct Case {
    const char* name;
    std::function<eRECORDCACHESTATUS()> call;
    eRECORDCACHESTATUS expected;
  };
  const Case cases[] = {
      {"null buffer", [&] { return cache.eAppend(nullptr, 0); }, RCS_BAD_ARGUMENT},
      {"buffer never laid out", [&] { return cache.eAppend(&empty, 0); }, RCS_LAYOUT_MISMATCH},
      {"buffer of another layout", [&] { return cache.eAppend(&foreign, 0); }, RCS_LAYOUT_MISMATCH},
      {"identifier length without bytes", [&] { return cache.eAppend(&r, 0, nullptr, 4); }, RCS_BAD_ARGUMENT},
      {"memo length without bytes",
       [&] { return cache.eAppend(&r, 0, nullptr, 0, &nullMemo, 1); }, RCS_BAD_ARGUMENT},
      {"memos without their array", [&] { return cache.eAppend(&r, 0, nullptr, 0, nullptr, 2); }, RCS_BAD_ARGUMENT},
      {"negative memo count", [&] { return cache.eAppend(&r, 0, nullptr, 0, &nullMemo, -1); }, RCS_BAD_ARGUMENT},
      {"memo length without bytes after a memo past a chunk",
       [&] { return cache.eAppend(&r, 0, nullptr, 0, hugeThenNull, 2); }, RCS_BAD_ARGUMENT},
      {"key cell past a chunk",
       [&] { return cache.eAppend(&r, 0, nullptr, 0, nullptr, 0, hugeThenNull, 1); }, RCS_ROW_TOO_LARGE},
      {"negative key cell count",
       [&] { return cache.eAppend(&r, 0, nullptr, 0, nullptr, 0, &nullMemo, -1); }, RCS_BAD_ARGUMENT},
      {"row past the next one", [&] { return cache.Insere(5, &r, 0); }, RCS_NO_SUCH_ROW},
      {"row before the one before the first", [&] { return cache.Insere(-2, &r, 0); }, RCS_NO_SUCH_ROW},
      {"read of a row not held", [&] { return cache.eGetAt(1, &r); }, RCS_NO_SUCH_ROW},
      {"read of row -1", [&] { return cache.eGetAt(-1, &r); }, RCS_NO_SUCH_ROW},
      {"read into another layout", [&] { return cache.eGetAt(0, &foreign); }, RCS_LAYOUT_MISMATCH},
      {"read into a buffer never laid out", [&] { return cache.eGetAt(0, &empty); }, RCS_LAYOUT_MISMATCH},
      {"read into nothing", [&] { return cache.eGetAt(0, nullptr); }, RCS_BAD_ARGUMENT},
      {"state of a row not held", [&] { return cache.eSetState(3, 1); }, RCS_NO_SUCH_ROW},
      {"memo of a row not held",
       [&] {
         _stRecordCacheMemo m;
         return cache.eGetMemo(2, 0, &m);
       },
       RCS_NO_SUCH_ROW},
      {"negative memo number",
       [&] {
         _stRecordCacheMemo m;
         return cache.eGetMemo(0, -1, &m);
       },
       RCS_BAD_ARGUMENT},
      {"memos of a row not held",
       [&] {
         _stRecordCacheMemo m;
         return cache.eGetMemos(2, 0, 1, &m);
       },
       RCS_NO_SUCH_ROW},
      {"memos from a negative number",
       [&] {
         _stRecordCacheMemo m;
         return cache.eGetMemos(0, -1, 1, &m);
       },
       RCS_BAD_ARGUMENT},
      {"memos into nothing", [&] { return cache.eGetMemos(0, 0, 1, nullptr); }, RCS_BAD_ARGUMENT},
      {"a row with memos into nothing",
       [&] { return cache.eGetAtWithMemos(0, &r, nullptr, 1, nullptr); }, RCS_BAD_ARGUMENT},
      {"a row with a negative count of memos",
       [&] {
         _stRecordCacheMemo m;
         return cache.eGetAtWithMemos(0, &r, nullptr, -1, &m);
       },
       RCS_BAD_ARGUMENT},
      {"a row with memos into no buffer",
       [&] {
         _stRecordCacheMemo m;
         return cache.eGetAtWithMemos(0, nullptr, nullptr, 1, &m);
       },
       RCS_BAD_ARGUMENT},
      {"a row not held with its memos",
       [&] {
         _stRecordCacheMemo m;
         return cache.eGetAtWithMemos(2, &r, nullptr, 1, &m);
       },
       RCS_NO_SUCH_ROW},
      {"a row with its memos into another layout",
       [&] {
         _stRecordCacheMemo m;
         return cache.eGetAtWithMemos(0, &foreign, nullptr, 1, &m);
       },
       RCS_LAYOUT_MISMATCH},
      {"a row named by a look into another layout",
       [&] {
         _stRecordCacheHeldRow held;
         _stRecordCacheMemo m;
         if (!cache.bFindHeld(0, &held)) return RCS_NO_SUCH_ROW;
         return cache.eGetHeldWithMemos(held, &foreign, 1, &m);
       },
       RCS_LAYOUT_MISMATCH},
      {"identifier of a row not held",
       [&] {
         const unsigned char* p;
         unsigned int n;
         return cache.eGetIdentifier(9, &p, &n);
       },
       RCS_NO_SUCH_ROW},
      {"refresh of a row not held", [&] { return cache.eRefresh(1, &r, nullptr, 0); }, RCS_NO_SUCH_ROW},
      {"refresh of row -1", [&] { return cache.eRefresh(-1, &r, nullptr, 0); }, RCS_NO_SUCH_ROW},
      {"refresh from nothing", [&] { return cache.eRefresh(0, nullptr, nullptr, 0); }, RCS_BAD_ARGUMENT},
      {"refresh from another layout", [&] { return cache.eRefresh(0, &foreign, nullptr, 0); },
       RCS_LAYOUT_MISMATCH},
      {"refresh from a buffer never laid out", [&] { return cache.eRefresh(0, &empty, nullptr, 0); },
       RCS_LAYOUT_MISMATCH},
      {"refresh with an identifier length without bytes",
       [&] { return cache.eRefresh(0, &r, nullptr, 4); }, RCS_BAD_ARGUMENT},
      {"refresh with a memo length without bytes",
       [&] { return cache.eRefresh(0, &r, nullptr, 0, &nullMemo, 1); }, RCS_BAD_ARGUMENT},
      {"refresh with a negative memo count",
       [&] { return cache.eRefresh(0, &r, nullptr, 0, &nullMemo, -1); }, RCS_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected) << pszRecordCacheStatusName(c.call());
    EXPECT_EQ(cache.llGetCount(), 1);
    EXPECT_EQ(cache.llGetBytesUsed(), llUsed);
    EXPECT_EQ(cache.nGetState(0), 128);
    EXPECT_TRUE(cache.bVerify());
  }
  EXPECT_EQ(foreign.pbyGetBuffer()[0], 0) << "a refused read leaves the buffer as it was";
  EXPECT_EQ(cache.nGetState(1), -1);
  EXPECT_EQ(cache.nGetMemoCount(1), 0);
  // A memo the row did not store reads as absent.
  _stRecordCacheMemo m;
  m.bPresent = 1;
  EXPECT_EQ(cache.eGetMemo(0, 3, &m), RCS_OK);
  EXPECT_EQ(m.bPresent, 0);
  // A failed layout keeps the former layout and its rows.
  EXPECT_EQ(cache.eInit(nullptr), RCS_LAYOUT_MISMATCH);
  EXPECT_EQ(cache.llGetCount(), 1);
}

// A reader that records what the store told it.
struct ToldReader final : INARecordCacheReader {
  std::vector<long long> told;
  void OnStoredRowLeaving(long long llRow) override { told.push_back(llRow); }
};

TEST_F(RecordCacheTest, ABufferAsLongAsTheRowsButWithAnotherBitFieldIsAnotherLayout) {
  // One text of ten bytes (a byte of bits) against nine bytes of one byte
  // each (two bytes of bits): both buffers eleven bytes, the values area
  // starting one byte apart. A row written into the other would put its
  // bits into a value.
  Source src({ItemDecl(L"t", NA_IT_TEXTE, 10)});
  std::vector<StandInItemDecl> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(ItemDecl((L"b" + std::to_wstring(i)).c_str(), NA_IT_I1, 1));
  Source other(nine);
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  CNAZBRecord foreign;
  ASSERT_EQ(foreign.bInit(other.p, INIT_ZEROED), 1);
  ASSERT_EQ(foreign.nGetBufferLength(), r.nGetBufferLength());
  ASSERT_NE(foreign.nGetFlagFieldSize(), r.nGetFlagFieldSize());
  ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
  std::memset(foreign.pbyGetNullValuesFlags(), 0x5A, static_cast<size_t>(foreign.nGetBufferLength()));
  const Bytes before = BufferBytes(foreign);
  _stRecordCacheMemo memo;
  EXPECT_EQ(cache.eGetAt(0, &foreign), RCS_LAYOUT_MISMATCH);
  EXPECT_EQ(cache.eGetAtWithMemos(0, &foreign, nullptr, 1, &memo), RCS_LAYOUT_MISMATCH);
  EXPECT_EQ(cache.eAppend(&foreign, 0), RCS_LAYOUT_MISMATCH);
  EXPECT_EQ(BufferBytes(foreign), before);
  EXPECT_EQ(cache.llGetEndRow(), 1) << "the store as it was";
}

TEST_F(RecordCacheTest, ARefreshedRowKeepsItsNumberStatePlaceAndKeyCellsAsRead) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 40)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  const Bytes cellBytes = {'k', 0, 'x'};
  _stRecordCacheCell cell;
  cell.pbyData = cellBytes.data();
  cell.nSize = static_cast<unsigned int>(cellBytes.size());
  cell.bPresent = 1;
  std::vector<Bytes> rows;
  const char* const apszIds[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    StoreNumber<int32_t>(r, src.Item(0), i);
    StoreText(r, src.Item(1), std::string(static_cast<size_t>(10), static_cast<char>('a' + i)));
    ASSERT_EQ(cache.eAppend(&r, i == 1 ? 128 : 0, U(apszIds[i]), 1, nullptr, 0, &cell, 1), RCS_OK);
    rows.push_back(BufferBytes(r));
  }
  // Row 1 written shorter, under its identifier: in its room, its state,
  // hash place and key cells kept; the reader of that row told first.
  ToldReader reader;
  cache.SetReader(&reader);
  const int nChunk = cache.nGetChunkOfRow(1);
  const long long llUsed = cache.llGetBytesUsed();
  StoreText(r, src.Item(1), "short");
  ASSERT_EQ(cache.eRefresh(1, &r, U("b"), 1), RCS_OK);
  rows[1] = BufferBytes(r);
  EXPECT_EQ(reader.told, std::vector<long long>{1});
  EXPECT_EQ(cache.llGetBytesUsed(), llUsed);
  EXPECT_EQ(cache.nGetChunkOfRow(1), nChunk);
  EXPECT_EQ(cache.nGetState(1), 128);
  EXPECT_EQ(cache.llFindRow(U("b"), 1), 1);
  EXPECT_TRUE(cache.bVerify());
  // The last row of the chunk written longer: grown where it stands.
  const int nUsed = cache.nGetChunkUsed(nChunk);
  const int nRoom = cache.nGetRowSize(2);
  StoreText(r, src.Item(1), std::string(40, 'C'));
  ASSERT_EQ(cache.eRefresh(2, &r, U("c"), 1), RCS_OK);
  rows[2] = BufferBytes(r);
  const int nGrowth = cache.nGetRowSize(2) - nRoom;
  EXPECT_GT(nGrowth, 0);
  EXPECT_EQ(cache.nGetChunkUsed(nChunk), nUsed + nGrowth);
  EXPECT_EQ(cache.llGetBytesUsed(), llUsed + nGrowth);
  // A row inside the chunk written longer: new room at the end, the rows
  // after it unmoved.
  const long long llBefore = cache.llGetBytesUsed();
  StoreText(r, src.Item(1), std::string(40, 'A'));
  ASSERT_EQ(cache.eRefresh(0, &r, U("a"), 1), RCS_OK);
  rows[0] = BufferBytes(r);
  EXPECT_EQ(cache.llGetBytesUsed(), llBefore + cache.nGetRowSize(0));
  EXPECT_TRUE(cache.bVerify());
  // Another identifier: the row is found by it, no longer by the old one.
  StoreText(r, src.Item(1), "renamed");
  ASSERT_EQ(cache.eRefresh(1, &r, U("zz"), 2), RCS_OK);
  rows[1] = BufferBytes(r);
  EXPECT_EQ(cache.llFindRow(U("b"), 1), -1);
  EXPECT_EQ(cache.llFindRow(U("zz"), 2), 1);
  // At the cap a longer row is refused and the row stays as it was.
  cache.SetByteCap(cache.llGetBytesUsed());
  const long long llAtCap = cache.llGetBytesUsed();
  const Bytes kept = rows[1];
  StoreText(r, src.Item(1), std::string(40, 'Z'));
  EXPECT_EQ(cache.eRefresh(1, &r, U("zz"), 2), RCS_CAP_REACHED);
  EXPECT_EQ(cache.llGetBytesUsed(), llAtCap);
  // Every row, refreshed in its room, grown or moved, keeps its cells.
  for (long long llRow = 0; llRow < 3; ++llRow) {
    EXPECT_EQ(ReadBack(cache, out, llRow), rows[static_cast<size_t>(llRow)]) << "row " << llRow;
    _stRecordCacheCell kept;
    ASSERT_EQ(cache.nGetKeyCellCount(llRow), 1) << "row " << llRow;
    ASSERT_EQ(cache.eGetKeyCell(llRow, 0, &kept), RCS_OK);
    EXPECT_EQ(Bytes(kept.pbyData, kept.pbyData + kept.nSize), cellBytes) << "row " << llRow;
  }
  EXPECT_EQ(cache.nGetState(0), 0);
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, ARowRefusedAfterItsBytesWereLaidOutLeavesNoTraceAndTheNextRowFollowsTheLast) {
  // A new row is laid out in the current chunk's free room before the
  // checks that may still refuse it: refused, it must leave the chunk's
  // bytes used, the rows held and the room for the next row as they were.
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 300)});
  enum eREFUSAL { CAP, INDEX_BLOCK };
  const struct {
    eREFUSAL eRefusal;
    int nRowsBefore;
    eRECORDCACHESTATUS eExpected;
  } kCases[] = {
      {CAP, 5, RCS_CAP_REACHED},
      {INDEX_BLOCK, kRecordCacheIndexStep, RCS_OUT_OF_MEMORY},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.eRefusal);
    kqtest::BudgetHeap heap;
    CNARecordCache cache;
    cache.SetHeapForTest(&heap);
    CNAZBRecord r;
    CNAZBRecord out;
    ASSERT_TRUE(LayOut(src, cache, r, out));
    std::vector<Bytes> stored;
    for (int i = 0; i < c.nRowsBefore; ++i) {
      StoreNumber<int32_t>(r, src.Item(0), i);
      StoreText(r, src.Item(1), "row " + std::to_string(i));
      const std::string id = std::to_string(i);
      ASSERT_EQ(cache.eAppend(&r, 0, U(id.data()), static_cast<unsigned int>(id.size())), RCS_OK);
      stored.push_back(BufferBytes(r));
    }
    const int nChunk = cache.nGetChunkOfRow(c.nRowsBefore - 1);
    const int nUsed = cache.nGetChunkUsed(nChunk);
    const long long llBytes = cache.llGetBytesUsed();
    StoreText(r, src.Item(1), std::string(290, 'x'));
    if (c.eRefusal == CAP) cache.SetByteCap(llBytes + 100);
    if (c.eRefusal != CAP) heap.nBudget = 0;
    EXPECT_EQ(cache.eAppend(&r, 0, U("refused"), 7), c.eExpected);
    heap.nBudget = -1;
    cache.SetByteCap(kRecordCacheDefaultCap);
    EXPECT_EQ(cache.llGetCount(), c.nRowsBefore);
    EXPECT_EQ(cache.llGetBytesUsed(), llBytes);
    EXPECT_EQ(cache.nGetChunkUsed(nChunk), nUsed);
    EXPECT_EQ(cache.llFindRow(U("refused"), 7), -1);
    ASSERT_TRUE(cache.bVerify());
    // The next row takes the room right after the last row held.
    StoreText(r, src.Item(1), "after");
    ASSERT_EQ(cache.eAppend(&r, 0, U("after"), 5), RCS_OK);
    stored.push_back(BufferBytes(r));
    EXPECT_EQ(cache.nGetChunkOfRow(c.nRowsBefore), nChunk);
    EXPECT_EQ(cache.nGetChunkUsed(nChunk), nUsed + cache.nGetRowSize(c.nRowsBefore));
    EXPECT_EQ(cache.llFindRow(U("after"), 5), c.nRowsBefore);
    for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(ReadBack(cache, out, static_cast<long long>(i)), stored[i]);
    EXPECT_TRUE(cache.bVerify());
  }
}

TEST_F(RecordCacheTest, AFirstLookWithoutMemoryForTheHashStillFindsItsRowAndALaterOneBuildsIt) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4)});
  kqtest::BudgetHeap heap;
  CNARecordCache cache;
  cache.SetHeapForTest(&heap);
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  for (int i = 0; i < 100; ++i) {
    const std::string id = "id" + std::to_string(i % 50);
    ASSERT_EQ(cache.eAppend(&r, 0, U(id.data()), static_cast<unsigned int>(id.size())), RCS_OK);
    ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
  }
  heap.nBudget = 0;
  // The lowest row of an identifier held twice, as the hash would answer.
  EXPECT_EQ(cache.llFindRow(U("id7"), 3), 14);
  EXPECT_EQ(cache.llFindRow(U("id70"), 4), -1);
  EXPECT_EQ(cache.nGetBucketCount(), 0);
  EXPECT_TRUE(cache.bVerify());
  heap.nBudget = -1;
  EXPECT_EQ(cache.llFindRow(U("id7"), 3), 14);
  // The smallest size that holds the 100 identifiers at two a bucket.
  EXPECT_EQ(cache.nGetBucketCount(), 79);
  EXPECT_TRUE(cache.bVerify());
  // Rows replaced and stored after the build are found by it; emptied, it
  // finds none of them.
  ASSERT_EQ(cache.Insere(14, &r, 0, U("moved"), 5), RCS_OK);
  ASSERT_EQ(cache.eAppend(&r, 0, U("new"), 3), RCS_OK);
  EXPECT_EQ(cache.llFindRow(U("moved"), 5), 14);
  EXPECT_EQ(cache.llFindRow(U("id7"), 3), 114);
  EXPECT_EQ(cache.llFindRow(U("new"), 3), 200);
  EXPECT_TRUE(cache.bVerify());
  cache.EmptyFrom(300);
  EXPECT_EQ(cache.llFindRow(U("new"), 3), -1);
  ASSERT_EQ(cache.eAppend(&r, 0, U("new"), 3), RCS_OK);
  EXPECT_EQ(cache.llFindRow(U("new"), 3), 300);
  EXPECT_TRUE(cache.bVerify());
}

TEST_F(RecordCacheTest, IdentifiersOfConsecutiveKeysSpreadOverTheBucketsAndEveryByteCounts) {
  // The identifiers a browse hashes: one key of consecutive values, as the
  // identifier layout writes them (the defined byte, then the slot; a text
  // behind its byte count).
  auto intKey = [](int n) {
    Bytes b = {1};
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(static_cast<unsigned int>(n) >> (8 * k)));
    return b;
  };
  auto textKey = [](int n) {
    const std::string s = "customer-" + std::to_string(n);
    Bytes b = {1, static_cast<unsigned char>(s.size()), 0, 0, 0};
    b.insert(b.end(), s.begin(), s.end());
    return b;
  };
  auto pairKey = [&](int n) {
    Bytes b = intKey(n / 100);
    const Bytes second = intKey(n % 100);
    b.insert(b.end(), second.begin(), second.end());
    return b;
  };
  const struct {
    const char* pszKind;
    std::function<Bytes(int)> key;
  } kKinds[] = {{"integer", intKey}, {"text", textKey}, {"two integers", pairKey}};
  constexpr int kRows = 20000;
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.pszKind);
    // At the bucket counts the hash passes through up to twice as many rows
    // as buckets: no chain much longer than the mean.
    for (const unsigned int nBuckets : {7u, 163u, 1361u, 10949u}) {
      SCOPED_TRACE(nBuckets);
      const int nRows = std::min<int>(kRows, static_cast<int>(2 * nBuckets));
      std::vector<int> chains(nBuckets, 0);
      for (int i = 0; i < nRows; ++i) {
        const Bytes b = kind.key(i);
        ++chains[CNARecordCache::dwHashIdentifier(b.data(), static_cast<unsigned int>(b.size())) % nBuckets];
      }
      EXPECT_LE(*std::max_element(chains.begin(), chains.end()), 12);
    }
    // A change of any one byte changes the hash.
    const Bytes base = kind.key(12345);
    const unsigned int dwBase = CNARecordCache::dwHashIdentifier(base.data(), static_cast<unsigned int>(base.size()));
    for (size_t k = 0; k < base.size(); ++k) {
      for (const unsigned char byFlip : {0x01, 0x80}) {
        Bytes b = base;
        b[k] ^= byFlip;
        EXPECT_NE(CNARecordCache::dwHashIdentifier(b.data(), static_cast<unsigned int>(b.size())), dwBase)
            << "byte " << k;
      }
    }
  }
}

TEST_F(RecordCacheTest, MemoryRunningOutAtEachBlockLeavesTheStoreAsItWas) {
  // Every allocation a store can need, failed in turn: the layout's, the
  // index's, the hash's, a chunk's, a larger hash (which only lengthens
  // the chains).
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 3000)});
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  kqtest::BudgetHeap heap;
  for (int nBudget = 0; nBudget < 40; ++nBudget) {
    SCOPED_TRACE(nBudget);
    CNARecordCache cache;
    cache.SetHeapForTest(&heap);
    heap.nBudget = nBudget;
    if (cache.eInit(src.p) != RCS_OK) {
      EXPECT_FALSE(cache.bHasLayout());
      heap.nBudget = -1;
      continue;
    }
    std::vector<Bytes> rows;
    for (int i = 0; i < 600; ++i) {
      StoreText(r, src.Item(1), std::string(static_cast<size_t>(i % 7 == 0 ? 2900 : 20), 'x') + std::to_string(i));
      const std::string id = std::to_string(i);
      const long long llUsed = cache.llGetBytesUsed();
      const eRECORDCACHESTATUS e =
          cache.eAppend(&r, 0, reinterpret_cast<const unsigned char*>(id.data()), static_cast<unsigned int>(id.size()));
      ASSERT_TRUE(cache.bVerify());
      if (e != RCS_OK) {
        ASSERT_EQ(e, RCS_OUT_OF_MEMORY);
        ASSERT_EQ(cache.llGetCount(), static_cast<long long>(rows.size()));
        ASSERT_EQ(cache.llGetBytesUsed(), llUsed);
        break;
      }
      rows.push_back(BufferBytes(r));
    }
    CNAZBRecord out;
    ASSERT_EQ(out.bInit(src.p, INIT_ZEROED), 1);
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(ReadBack(cache, out, static_cast<long long>(i)), rows[i]);
      const std::string id = std::to_string(i);
      ASSERT_EQ(cache.llFindRow(reinterpret_cast<const unsigned char*>(id.data()), static_cast<unsigned int>(id.size())),
                static_cast<long long>(i));
    }
    // Memory back: the store goes on.
    heap.nBudget = -1;
    ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
    ASSERT_TRUE(cache.bVerify());
  }
}

TEST_F(RecordCacheTest, ABadSlotOrFixedRangeIsATypedError) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 8), ItemDecl(L"r", NA_IT_R8, 8)});
  CNARecordCache cache;
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  ASSERT_EQ(cache.eAppend(&r, 0), RCS_OK);
  const int nFlags = r.nGetFlagFieldSize();
  _stRecordCacheBytes slot;
  const unsigned char* p = nullptr;
  _stRecordCacheCell cell;
  struct Case {
    const char* name;
    std::function<eRECORDCACHESTATUS()> call;
    eRECORDCACHESTATUS expected;
  };
  const Case cases[] = {
      {"slot -1", [&] { return cache.eGetSlot(0, -1, &slot); }, RCS_BAD_ARGUMENT},
      {"slot past the last", [&] { return cache.eGetSlot(0, 1, &slot); }, RCS_BAD_ARGUMENT},
      {"slot into nothing", [&] { return cache.eGetSlot(0, 0, nullptr); }, RCS_BAD_ARGUMENT},
      {"slot of a row not held", [&] { return cache.eGetSlot(1, 0, &slot); }, RCS_NO_SUCH_ROW},
      {"fixed bytes across a text slot", [&] { return cache.eGetFixed(0, nFlags, 8, &p); }, RCS_BAD_ARGUMENT},
      {"fixed bytes inside a text slot", [&] { return cache.eGetFixed(0, nFlags + 5, 2, &p); }, RCS_BAD_ARGUMENT},
      {"fixed bytes past the buffer", [&] { return cache.eGetFixed(0, nFlags + 12, 9, &p); }, RCS_BAD_ARGUMENT},
      {"negative offset", [&] { return cache.eGetFixed(0, -1, 1, &p); }, RCS_BAD_ARGUMENT},
      {"fixed bytes of a row not held", [&] { return cache.eGetFixed(2, nFlags, 4, &p); }, RCS_NO_SUCH_ROW},
      {"cell -1", [&] { return cache.eGetKeyCell(0, -1, &cell); }, RCS_BAD_ARGUMENT},
      {"cell of a row not held", [&] { return cache.eGetKeyCell(1, 0, &cell); }, RCS_NO_SUCH_ROW},
      {"cell length without bytes",
       [&] {
         _stRecordCacheCell bad;
         bad.bPresent = 1;
         bad.nSize = 2;
         return cache.eAppend(&r, 0, nullptr, 0, nullptr, 0, &bad, 1);
       },
       RCS_BAD_ARGUMENT},
      {"negative cell count", [&] { return cache.eAppend(&r, 0, nullptr, 0, nullptr, 0, &cell, -1); }, RCS_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(cache.llGetCount(), 1);
    EXPECT_TRUE(cache.bVerify());
  }
  // The number and the real read in place; a cell the row does not have
  // is NULL.
  EXPECT_EQ(cache.eGetFixed(0, nFlags, 4, &p), RCS_OK);
  EXPECT_EQ(cache.eGetFixed(0, nFlags + 12, 8, &p), RCS_OK);
  EXPECT_EQ(cache.eGetFixed(0, 0, nFlags + 4, &p), RCS_OK) << "the flags and the number are one run";
  cell.bPresent = 1;
  EXPECT_EQ(cache.eGetKeyCell(0, 3, &cell), RCS_OK);
  EXPECT_EQ(cell.bPresent, 0);
}

}  // namespace
}  // namespace kqtest
