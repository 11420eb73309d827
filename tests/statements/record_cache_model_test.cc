// The record cache against reference models: random stores, moves both
// ways, reads by row number, slots and fixed bytes read in place, key
// cells, replaces by longer and shorter rows, deletes, the cap, emptying,
// rows put at either end and given up at the other; bVerify after every
// step.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/harness/standin_descriptions.h"
#include "items/record_value_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/statement.h"
#include "tests/statements/budget_heap.h"
#include "tests/statements/record_cache_test_support.h"
#include "tests/support/standin_items.h"

namespace kqtest {
namespace {

// The reference model: the rows a cache should hold.
struct ModelRow {
  Bytes buffer;
  int state = 0;
  Bytes id;
  std::vector<Memo> memos;
};

// The model's answer to llFindRow: the lowest row holding id, -1 when none.
// The first match, not the answer's sign, ends the search: renumbered rows
// may stand below 0.
template <class Rows>
long long llLowestRowOf(const Rows& model, long long llFirst, const Bytes& id) {
  for (size_t i = 0; i < model.size(); ++i)
    if (model[i].id == id) return llFirst + static_cast<long long>(i);
  return -1;
}

TEST_F(RecordCacheTest, RowsFollowAReferenceModelOverRandomOperations) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 30), ItemDecl(L"b", NA_IT_BINAIRE, 12),
              ItemDecl(L"u", NA_IT_UNICODE, 18), ItemDecl(L"m", NA_IT_MEMOTEXTE, 8), ItemDecl(L"r", NA_IT_R8, 8),
              ItemDecl(L"a", NA_IT_UNICODE, 6, 3), ItemDecl(L"d", NA_IT_DATE8, 9)});
  CNARecordCache cache;
  CNAZBRecord r;
  CNAZBRecord out;
  ASSERT_TRUE(LayOut(src, cache, r, out));
  std::mt19937 rng(22);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned int>(n)); };

  auto randomRow = [&]() {
    ModelRow row;
    if (pick(20) == 0) {
      // Any bytes at all.
      unsigned char* p = r.pbyGetNullValuesFlags();
      for (int i = 0; i < r.nGetBufferLength(); ++i) p[i] = static_cast<unsigned char>(rng());
    } else {
      StoreNumber<int32_t>(r, src.Item(0), static_cast<int32_t>(rng()));
      StoreText(r, src.Item(1), std::string(static_cast<size_t>(pick(35)), static_cast<char>('a' + pick(26))));
      Bytes bin(static_cast<size_t>(pick(12)));
      for (unsigned char& c : bin) c = pick(3) == 0 ? 0 : static_cast<unsigned char>(rng());
      r.SetItemValue(src.Item(2), bin.empty() ? nullptr : bin.data(), static_cast<unsigned int>(bin.size()));
      std::wstring w;
      for (int i = pick(11); i > 0; --i) {
        const int kind = pick(3);
        w += kind == 0 ? static_cast<wchar_t>(1 + pick(0xFF))
             : kind == 1 ? static_cast<wchar_t>(0x100 + pick(0xD700))
                         : static_cast<wchar_t>(0x10000 + pick(0xFFFFF));
      }
      StoreWide(r, src.Item(3), w);
      StoreNumber<double>(r, src.Item(5), static_cast<double>(rng()) / 7.0);
      for (int e = 0; e < 3; ++e) {
        const Bytes b = Wide(std::wstring(static_cast<size_t>(pick(4)), static_cast<wchar_t>(0x41 + pick(0x300))));
        r.SetItemValue(src.Item(6), b.empty() ? nullptr : b.data(), static_cast<unsigned int>(b.size()), e);
      }
      StoreText(r, src.Item(7), "2026121" + std::to_string(pick(10)));
      for (int i = 0; i < 8; ++i) {
        if (pick(4) == 0) r.SetItemValueDefined(src.Item(i), 0);
      }
    }
    row.buffer = BufferBytes(r);
    row.state = pick(4) == 0 ? kRecordValueDeleted : pick(3);
    if (pick(4) != 0) {
      const std::string s = "id" + std::to_string(pick(300));
      row.id.assign(s.begin(), s.end());
    }
    for (int i = pick(3); i > 0; --i) {
      Memo m;
      m.present = pick(3) != 0;
      if (m.present) m.data.resize(static_cast<size_t>(pick(40)), static_cast<unsigned char>(pick(3)));
      row.memos.push_back(m);
    }
    return row;
  };
  auto store = [&](long long llRow, const ModelRow& row) {
    const std::vector<_stRecordCacheMemo> spans = MemoSpans(row.memos);
    return cache.Insere(llRow, &r, row.state, row.id.empty() ? nullptr : row.id.data(),
                        static_cast<unsigned int>(row.id.size()), spans.data(), static_cast<int>(spans.size()));
  };

  std::vector<ModelRow> model;
  long long llFirst = 0;
  bool bComplete = false;
  for (int step = 0; step < 6000; ++step) {
    const int op = pick(100);
    if (op < 55) {
      const ModelRow row = randomRow();
      ASSERT_EQ(store(llFirst + static_cast<long long>(model.size()), row), RCS_OK);
      model.push_back(row);
    } else if (op < 65 && !model.empty()) {
      const int i = pick(static_cast<int>(model.size()));
      const ModelRow row = randomRow();
      ASSERT_EQ(store(llFirst + i, row), RCS_OK);
      model[static_cast<size_t>(i)] = row;
    } else if (op < 70 && !model.empty()) {
      const int i = pick(static_cast<int>(model.size()));
      const int nState = pick(2) ? kRecordValueDeleted : 0;
      ASSERT_EQ(cache.eSetState(llFirst + i, nState), RCS_OK);
      model[static_cast<size_t>(i)].state = nState;
    } else if (op < 72) {
      bComplete = !bComplete;
      cache.SetFetchComplete(bComplete ? 1 : 0);
    } else if (op == 72 && pick(4) == 0) {
      llFirst = pick(2) ? 0 : llFirst + static_cast<long long>(model.size()) / 2;
      cache.EmptyFrom(llFirst);
      model.clear();
      bComplete = false;
    } else if (op < 85 && !model.empty()) {
      const int i = pick(static_cast<int>(model.size()));
      const ModelRow& m = model[static_cast<size_t>(i)];
      int nState = -1;
      ASSERT_EQ(ReadBack(cache, out, llFirst + i, &nState), m.buffer) << "step " << step;
      ASSERT_EQ(nState, m.state);
      ASSERT_EQ(cache.nGetState(llFirst + i), m.state);
      ASSERT_EQ(IdentifierOf(cache, llFirst + i), m.id);
      ASSERT_TRUE(SameMemos(MemosOf(cache, llFirst + i), m.memos));
    } else {
      const std::string s = "id" + std::to_string(pick(300));
      const Bytes id(s.begin(), s.end());
      ASSERT_EQ(cache.llFindRow(id.data(), static_cast<unsigned int>(id.size())),
                llLowestRowOf(model, llFirst, id))
          << s;
    }
    ASSERT_EQ(cache.llGetCount(), static_cast<long long>(model.size()));
    ASSERT_EQ(cache.llGetFirstRow(), llFirst);
    const long long llProbe = llFirst - 2 + pick(static_cast<int>(model.size()) + 4);
    const long long llEnd = llFirst + static_cast<long long>(model.size());
    ASSERT_EQ(cache.bMustFetch(llProbe) != 0, llProbe >= llEnd && !bComplete);
    ASSERT_EQ(cache.bEndehors(llProbe) != 0, llProbe < 0 || (bComplete && llProbe >= llEnd));
    if (step % 250 == 0) {
      ASSERT_TRUE(cache.bVerify()) << "step " << step;
    }
  }
  for (size_t i = 0; i < model.size(); ++i)
    ASSERT_EQ(ReadBack(cache, out, llFirst + static_cast<long long>(i)), model[i].buffer);
  EXPECT_TRUE(cache.bVerify());
}


// Bytes of a varint of v.
long long VarintBytes(unsigned int v) {
  long long n = 1;
  for (; v >= 0x80; v >>= 7) ++n;
  return n;
}

// A variable slot as the layout should find it: offset from the defined
// flags, room, UTF-16 or not.
struct SlotDecl {
  int offset;
  int room;
  bool unicode;
};

// A row of the reference model: the converted row (the record buffer), its
// state, identifier, key cells and memos.
struct StoreRow {
  Bytes buffer;
  int state = 0;
  Bytes id;
  std::vector<Memo> cells;
  std::vector<Memo> memos;
};

// The bytes the stored form of a row takes, as the store's header
// documents it, computed here on its own.
long long StoredSize(const StoreRow& row, const std::vector<SlotDecl>& slots) {
  long long n = static_cast<long long>(row.buffer.size());
  for (const SlotDecl& slot : slots) {
    int used = slot.room;
    while (used > 0 && row.buffer[static_cast<size_t>(slot.offset + used - 1)] == 0) --used;
    if (slot.unicode) used = (used + 1) & ~1;
    // The room goes, its used bytes and a 16-bit end stay.
    n += 2 + used - slot.room;
  }
  n += VarintBytes(static_cast<unsigned int>(row.id.size())) + static_cast<long long>(row.id.size());
  for (const std::vector<Memo>* list : {&row.cells, &row.memos}) {
    n += VarintBytes(static_cast<unsigned int>(list->size()));
    for (const Memo& m : *list)
      n += m.present ? VarintBytes(static_cast<unsigned int>(m.data.size() + 1)) +
                           static_cast<long long>(m.data.size())
                     : 1;
  }
  return n;
}

TEST_F(RecordCacheTest, TheRowStoreFollowsAVectorOfRowsThroughMovesReplacesDeletesTheCapAndEmptying) {
  // Texts, a binary, Unicode slots (one odd-sized, one an array), a key
  // text that holds NULs, fixed slots between them.
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 30), ItemDecl(L"b", NA_IT_BINAIRE, 12),
              ItemDecl(L"u", NA_IT_UNICODE, 18), ItemDecl(L"m", NA_IT_MEMOTEXTE, 8), ItemDecl(L"r", NA_IT_R8, 8),
              ItemDecl(L"a", NA_IT_UNICODE, 6, 3), ItemDecl(L"d", NA_IT_DATE8, 9), ItemDecl(L"o", NA_IT_UNICODE, 7),
              ItemDecl(L"k", NA_IT_TEXTE, 16)});
  kqtest::BudgetHeap heap;
  CNARecordCache cache;
  cache.SetHeapForTest(&heap);
  ASSERT_EQ(cache.eInit(src.p), RCS_OK);
  CNAZBRecord r;
  ASSERT_EQ(r.bInit(src.p, INIT_ZEROED), 1);
  const int nFlags = r.nGetFlagFieldSize();

  // The layout: every text, binary and Unicode slot (each element of the
  // array), Unicode rooms even; everything else is the fixed part.
  std::vector<SlotDecl> slots;
  for (int i = 0; i < 10; ++i) {
    INAItemDescription* piItem = src.Item(i);
    const int type = piItem->eNAGetItemType();
    if (type != NA_IT_TEXTE && type != NA_IT_BINAIRE && type != NA_IT_UNICODE) continue;
    const int size = static_cast<int>(piItem->nGetItemSize());
    for (int e = 0; e < piItem->nGetDimension(); ++e)
      slots.push_back({nFlags + static_cast<int>(piItem->nGetOffset(0)) + e * size,
                       type == NA_IT_UNICODE ? size & ~1 : size, type == NA_IT_UNICODE});
  }
  std::sort(slots.begin(), slots.end(), [](const SlotDecl& a, const SlotDecl& b) { return a.offset < b.offset; });
  ASSERT_EQ(cache.nGetSlotCount(), static_cast<int>(slots.size()));
  for (size_t k = 0; k < slots.size(); ++k) {
    ASSERT_EQ(cache.nGetSlotOffset(static_cast<int>(k)), slots[k].offset);
    ASSERT_EQ(cache.nGetSlotRoom(static_cast<int>(k)), slots[k].room);
  }
  // The fixed items read in place: the number, the real, the date, the
  // memo slot.
  std::vector<std::pair<int, int>> fixedItems;
  for (int i : {0, 4, 5, 7})
    fixedItems.push_back({nFlags + static_cast<int>(src.Item(i)->nGetOffset(0)),
                          static_cast<int>(src.Item(i)->nGetItemSize())});

  std::mt19937 rng(39);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned int>(n)); };
  auto randomBytes = [&](int n, bool withNul) {
    Bytes b(static_cast<size_t>(n));
    for (unsigned char& c : b) c = withNul && pick(4) == 0 ? 0 : static_cast<unsigned char>(1 + pick(255));
    return b;
  };
  // A converted row; a text slot full (longer) or empty (shorter) when asked.
  auto randomRow = [&](int nTextLength) {
    StoreRow row;
    if (pick(25) == 0) {
      unsigned char* p = r.pbyGetNullValuesFlags();
      for (int i = 0; i < r.nGetBufferLength(); ++i) p[i] = static_cast<unsigned char>(rng());
    } else {
      StoreNumber<int32_t>(r, src.Item(0), static_cast<int32_t>(rng()));
      const int nText = nTextLength >= 0 ? nTextLength : pick(31);
      StoreText(r, src.Item(1), std::string(static_cast<size_t>(nText), static_cast<char>('a' + pick(26))));
      const Bytes bin = randomBytes(pick(11), true);
      r.SetItemValue(src.Item(2), bin.empty() ? nullptr : bin.data(), static_cast<unsigned int>(bin.size()));
      std::wstring w;
      for (int i = pick(10); i > 0; --i)
        w += pick(2) ? static_cast<wchar_t>(1 + pick(0xFF)) : static_cast<wchar_t>(0x100 + pick(0xD700));
      StoreWide(r, src.Item(3), w);
      StoreNumber<double>(r, src.Item(5), static_cast<double>(rng()) / 3.0);
      for (int e = 0; e < 3; ++e) {
        const Bytes b = Wide(std::wstring(static_cast<size_t>(pick(4)), static_cast<wchar_t>(0x41 + pick(0x300))));
        r.SetItemValue(src.Item(6), b.empty() ? nullptr : b.data(), static_cast<unsigned int>(b.size()), e);
      }
      StoreText(r, src.Item(7), "2026121" + std::to_string(pick(10)));
      StoreWide(r, src.Item(8), std::wstring(static_cast<size_t>(pick(4)), static_cast<wchar_t>(0x100 * pick(3))));
      StoreText(r, src.Item(9), "k" + std::to_string(pick(50)));
      for (int i = 0; i < 10; ++i) {
        if (pick(5) == 0) r.SetItemValueDefined(src.Item(i), 0);
      }
    }
    row.buffer = BufferBytes(r);
    row.state = pick(5) == 0 ? CNAStatement::kRowStateDeleted : pick(3);
    if (pick(5) != 0) {
      const std::string id = "id" + std::to_string(pick(400));
      row.id.assign(id.begin(), id.end());
    }
    // Key cells: the server's bytes, NULs inside and all.
    for (int i = pick(3); i > 0; --i) {
      Memo cell;
      cell.present = pick(5) != 0;
      if (cell.present) cell.data = randomBytes(pick(20), true);
      row.cells.push_back(cell);
    }
    for (int i = pick(3); i > 0; --i) {
      Memo m;
      m.present = pick(3) != 0;
      if (m.present) m.data = randomBytes(pick(60), true);
      row.memos.push_back(m);
    }
    return row;
  };
  auto store = [&](long long llRow, const StoreRow& row) {
    const std::vector<_stRecordCacheMemo> memos = MemoSpans(row.memos);
    const std::vector<_stRecordCacheCell> cells = MemoSpans(row.cells);
    // The buffer holds the row's bytes whatever filled it last.
    std::memcpy(r.pbyGetNullValuesFlags(), row.buffer.data(), row.buffer.size());
    return cache.Insere(llRow, &r, row.state, row.id.empty() ? nullptr : row.id.data(),
                        static_cast<unsigned int>(row.id.size()), memos.data(),
                        static_cast<int>(memos.size()), cells.data(), static_cast<int>(cells.size()));
  };
  // Everything a row of the store answers, against the model's row.
  CNAZBRecord out;
  ASSERT_EQ(out.bInit(src.p, INIT_ZEROED), 1);
  auto checkRow = [&](long long llRow, const StoreRow& m) {
    int nState = -1;
    ASSERT_EQ(ReadBack(cache, out, llRow, &nState), m.buffer) << "row " << llRow;
    ASSERT_EQ(nState, m.state);
    ASSERT_EQ(IdentifierOf(cache, llRow), m.id);
    ASSERT_TRUE(SameMemos(MemosOf(cache, llRow), m.memos));
    ASSERT_EQ(cache.nGetKeyCellCount(llRow), static_cast<int>(m.cells.size()));
    for (size_t i = 0; i <= m.cells.size(); ++i) {
      _stRecordCacheCell cell;
      ASSERT_EQ(cache.eGetKeyCell(llRow, static_cast<int>(i), &cell), RCS_OK);
      const Memo want = i < m.cells.size() ? m.cells[i] : Memo();
      ASSERT_EQ(cell.bPresent != 0, want.present) << "cell " << i;
      ASSERT_EQ(Bytes(cell.pbyData, cell.pbyData + cell.nSize), want.data) << "cell " << i;
    }
    // Slot k in place: its bytes, then zeros, are the converted row's slot.
    for (size_t k = 0; k < slots.size(); ++k) {
      _stRecordCacheBytes slot;
      ASSERT_EQ(cache.eGetSlot(llRow, static_cast<int>(k), &slot), RCS_OK);
      ASSERT_LE(slot.nSize, static_cast<unsigned int>(slots[k].room));
      Bytes inPlace(slot.pbyData, slot.pbyData + slot.nSize);
      inPlace.resize(static_cast<size_t>(slots[k].room), 0);
      ASSERT_EQ(inPlace, Bytes(m.buffer.begin() + slots[k].offset,
                               m.buffer.begin() + slots[k].offset + slots[k].room))
          << "slot " << k << " of row " << llRow;
    }
    for (const auto& [nOffset, nSize] : fixedItems) {
      const unsigned char* p = nullptr;
      ASSERT_EQ(cache.eGetFixed(llRow, nOffset, nSize, &p), RCS_OK);
      ASSERT_EQ(Bytes(p, p + nSize), Bytes(m.buffer.begin() + nOffset, m.buffer.begin() + nOffset + nSize));
    }
  };

  std::vector<StoreRow> model;
  long long llFirst = 0;
  long long llUsed = 0;
  bool bComplete = false;
  bool bCapReached = false;
  long long llCap = 6000;
  cache.SetByteCap(llCap);
  // The record a browse moves: each move copies a row over the last one.
  CNAZBRecord current;
  ASSERT_EQ(current.bInit(src.p, INIT_ZEROED), 1);
  long long llCurrent = -1;
  // Appends at the cap may give up the rows before this one; rows put
  // before the first row held those after this one.
  long long llDropBefore = LLONG_MIN;
  long long llDropAfter = LLONG_MAX;
  int nCapHits = 0, nOutOfMemory = 0, nLonger = 0, nShorter = 0, nMoves = 0, nDrops = 0;
  int nPrepends = 0, nNewestDrops = 0, nPrependRefused = 0;
  int nRefreshedInPlace = 0, nRefreshedGrown = 0, nRefreshedMoved = 0;
  // An append that gave up the oldest rows: they went from the first row
  // on, none at or after the limit, a whole chunk at a time (the chunk of
  // the last row that went holds none of the rows kept), and the bytes
  // used stay under the cap, at least the rows kept. The model follows.
  auto followDrops = [&](const std::vector<int>& chunksBefore) {
    const long long llDropped = cache.llGetFirstRow() - llFirst;
    if (llDropped == 0) return;
    ASSERT_GT(llDropped, 0);
    ASSERT_LE(llFirst + llDropped, llDropBefore) << "a row at or after the limit went";
    ASSERT_LE(llDropped, static_cast<long long>(model.size()));
    const int nLastChunk = chunksBefore[static_cast<size_t>(llDropped - 1)];
    for (size_t k = static_cast<size_t>(llDropped); k < chunksBefore.size(); ++k)
      ASSERT_NE(chunksBefore[k], nLastChunk) << "the chunk of the last row given up keeps a row";
    model.erase(model.begin(), model.begin() + llDropped);
    llFirst += llDropped;
    bCapReached = true;
    ++nDrops;
    long long llKept = 0;
    for (const StoreRow& row : model) llKept += StoredSize(row, slots) + kRecordCacheEntryBytes;
    ASSERT_LE(cache.llGetBytesUsed(), llCap);
    // (The row appended is not in the model yet.)
    ASSERT_GE(cache.llGetBytesUsed(), llKept);
    llUsed = cache.llGetBytesUsed();
  };
  auto chunksOfRows = [&]() {
    std::vector<int> chunks;
    for (size_t k = 0; k < model.size(); ++k) chunks.push_back(cache.nGetChunkOfRow(llFirst + static_cast<long long>(k)));
    return chunks;
  };
  // A row put before the first row held that gave up the newest rows: they
  // went from the last row on, none at or before the limit, a whole chunk
  // at a time, and the store is no longer complete. The model follows (the
  // new row not in it yet).
  auto followNewestDrops = [&](const std::vector<int>& chunksBefore, long long llDropped) {
    if (llDropped == 0) return;
    ASSERT_GT(llDropped, 0);
    ASSERT_LE(llDropped, static_cast<long long>(model.size()));
    const size_t nKept = model.size() - static_cast<size_t>(llDropped);
    ASSERT_GT(llFirst + static_cast<long long>(nKept), llDropAfter) << "a row at or before the limit went";
    const int nLastChunk = chunksBefore[nKept];
    for (size_t k = 0; k < nKept; ++k)
      ASSERT_NE(chunksBefore[k], nLastChunk) << "the chunk of the last row given up keeps a row";
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(nKept), model.end());
    bComplete = false;
    bCapReached = true;
    ++nNewestDrops;
  };
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE(step);
    const int op = pick(118);
    const long long llEnd = llFirst + static_cast<long long>(model.size());
    if (op < 35) {
      // A store at the end: the cap refuses what would pass it, an empty
      // store takes its first row whatever its size.
      const StoreRow row = randomRow(-1);
      const long long llSize = StoredSize(row, slots);
      const std::vector<int> chunksBefore = chunksOfRows();
      const eRECORDCACHESTATUS e = store(llEnd, row);
      if (!model.empty() && llUsed + llSize + kRecordCacheEntryBytes > llCap) {
        if (e == RCS_OK) {
          // Room made by giving up the oldest rows.
          ASSERT_GT(cache.llGetFirstRow(), llFirst);
          followDrops(chunksBefore);
          if (HasFatalFailure()) return;
          model.push_back(row);
        } else {
          ASSERT_EQ(e, RCS_CAP_REACHED);
          ASSERT_EQ(cache.llGetFirstRow(), llFirst) << "a refused row gives up nothing";
          // Every row may go: the store always makes room.
          ASSERT_LT(llDropBefore, llEnd);
          bCapReached = true;
          ++nCapHits;
        }
      } else {
        ASSERT_EQ(e, RCS_OK);
        model.push_back(row);
        llUsed += llSize + kRecordCacheEntryBytes;
      }
    } else if (op < 47 && !model.empty()) {
      // A row replaced by a longer or a shorter one: in place when it fits
      // the row's room, else at the end, under the cap.
      const int i = pick(static_cast<int>(model.size()));
      const bool bLonger = pick(2) != 0;
      const StoreRow row = randomRow(bLonger ? 30 : 0);
      const long long llSize = StoredSize(row, slots);
      const long long llRoom = cache.nGetRowSize(llFirst + i);
      ASSERT_GE(llRoom, StoredSize(model[static_cast<size_t>(i)], slots));
      const eRECORDCACHESTATUS e = store(llFirst + i, row);
      if (llSize <= llRoom) {
        ASSERT_EQ(e, RCS_OK);
        model[static_cast<size_t>(i)] = row;
        ++nShorter;
      } else if (llUsed + llSize > llCap) {
        ASSERT_EQ(e, RCS_CAP_REACHED);
        bCapReached = true;
      } else {
        ASSERT_EQ(e, RCS_OK);
        model[static_cast<size_t>(i)] = row;
        llUsed += llSize;
        ++nLonger;
      }
    } else if (op < 52 && !model.empty()) {
      const int i = pick(static_cast<int>(model.size()));
      const int nState = pick(3) != 0 ? CNAStatement::kRowStateDeleted : 0;
      ASSERT_EQ(cache.eSetState(llFirst + i, nState), RCS_OK);
      model[static_cast<size_t>(i)].state = nState;
    } else if (op < 72) {
      // A move both ways, steps of one to three rows, from where the last
      // one landed.
      const eNA_PARSEDIRECTION e = pick(2) ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS;
      const long long llTarget = cache.nGetPosition(llCurrent, e, 1 + pick(3));
      if (cache.bHolds(llTarget)) {
        int nState = -1;
        ASSERT_EQ(cache.eGetAt(llTarget, &current, &nState), RCS_OK);
        const StoreRow& m = model[static_cast<size_t>(llTarget - llFirst)];
        ASSERT_EQ(BufferBytes(current), m.buffer) << "move to row " << llTarget;
        ASSERT_EQ(nState, m.state);
        ++nMoves;
        llCurrent = llTarget;
      } else {
        llCurrent = llFirst + pick(static_cast<int>(model.size()) + 1) - 1;
      }
    } else if (op < 84 && !model.empty()) {
      const int i = pick(static_cast<int>(model.size()));
      checkRow(llFirst + i, model[static_cast<size_t>(i)]);
      if (HasFatalFailure()) return;
    } else if (op < 88) {
      // Memory runs out for the next store: a typed failure, nothing
      // changed (or no block was needed). A store that gave its blocks
      // back needs one for its first row.
      const bool bBlocksGiven = pick(2) != 0;
      if (bBlocksGiven) {
        cache.SupprimeTout();
        model.clear();
        llFirst = 0;
        llUsed = 0;
        bComplete = false;
        bCapReached = false;
        llCurrent = -1;
      }
      heap.nBudget = 0;
      const StoreRow row = randomRow(pick(2) ? 30 : -1);
      const long long llSize = StoredSize(row, slots);
      const long long llUsedBefore = cache.llGetBytesUsed();
      const std::vector<int> chunksBefore = chunksOfRows();
      const eRECORDCACHESTATUS e = store(llFirst + static_cast<long long>(model.size()), row);
      heap.nBudget = -1;
      if (bBlocksGiven) {
        ASSERT_EQ(e, RCS_OUT_OF_MEMORY);
      }
      // Rows given up for the row stay given up, whatever became of it.
      const bool bDropped = cache.llGetFirstRow() != llFirst;
      followDrops(chunksBefore);
      if (HasFatalFailure()) return;
      if (e == RCS_OUT_OF_MEMORY) {
        ++nOutOfMemory;
        if (!bDropped) {
          ASSERT_EQ(cache.llGetBytesUsed(), llUsedBefore);
        }
      } else if (e == RCS_CAP_REACHED) {
        ASSERT_FALSE(bDropped);
        bCapReached = true;
      } else {
        ASSERT_EQ(e, RCS_OK);
        model.push_back(row);
        if (bDropped) {
          llUsed = cache.llGetBytesUsed();
        } else {
          llUsed += llSize + kRecordCacheEntryBytes;
        }
      }
    } else if (op < 90) {
      bComplete = !bComplete;
      cache.SetFetchComplete(bComplete ? 1 : 0);
    } else if (op < 92) {
      llCap = 2000 + pick(12000);
      cache.SetByteCap(llCap);
    } else if (op < 94) {
      llFirst = pick(3) == 0 ? 0 : llEnd - pick(5);
      if (llFirst < 0) llFirst = 0;
      cache.EmptyFrom(llFirst);
      model.clear();
      llUsed = 0;
      bComplete = false;
      bCapReached = false;
      llCurrent = llFirst - 1;
    } else if (op < 97) {
      // The oldest rows may go at the cap: none, every one, or those
      // before a row held.
      const int nWay = pick(3);
      llDropBefore = nWay == 0   ? LLONG_MIN
                     : nWay == 1 ? LLONG_MAX
                                 : llFirst + pick(static_cast<int>(model.size()) + 1);
      cache.SetDropOldestBefore(llDropBefore);
    } else if (op >= 100 && op < 108) {
      // A row put before the first row held (a window read backwards, its
      // rows nearest first): at the cap it gives up the newest rows, never
      // the rows after the limit; memory may run out for it.
      // A window of a few rows, each put before the one before it; as a
      // browse, it may give up every row held before it.
      if (pick(2) == 0) {
        llDropAfter = llFirst - 1;
        cache.SetDropNewestAfter(llDropAfter);
      }
      for (int nRow = 1 + pick(8); nRow > 0; --nRow) {
        const bool bNoMemory = pick(8) == 0;
        const StoreRow row = randomRow(-1);
        const long long llSize = StoredSize(row, slots);
        const long long llUsedBefore = cache.llGetBytesUsed();
        const std::vector<int> chunksBefore = chunksOfRows();
        if (bNoMemory) heap.nBudget = 0;
        const eRECORDCACHESTATUS e = store(llFirst - 1, row);
        heap.nBudget = -1;
        const bool bOverCap = !model.empty() && llUsed + llSize + kRecordCacheEntryBytes > llCap;
        const long long llHeldAfter = cache.llGetCount() - (e == RCS_OK ? 1 : 0);
        const long long llDropped = static_cast<long long>(model.size()) - llHeldAfter;
        followNewestDrops(chunksBefore, llDropped);
        if (HasFatalFailure()) return;
        if (e == RCS_OK) {
          model.insert(model.begin(), row);
          --llFirst;
          ++nPrepends;
          if (llDropped > 0) {
            ASSERT_TRUE(bOverCap);
            ASSERT_LE(cache.llGetBytesUsed(), llCap);
            long long llKept = 0;
            for (const StoreRow& m : model) llKept += StoredSize(m, slots) + kRecordCacheEntryBytes;
            ASSERT_GE(cache.llGetBytesUsed(), llKept);
            llUsed = cache.llGetBytesUsed();
          } else {
            ASSERT_FALSE(bOverCap);
            llUsed += llSize + kRecordCacheEntryBytes;
          }
        } else if (e == RCS_CAP_REACHED) {
          ASSERT_TRUE(bOverCap);
          ASSERT_EQ(llDropped, 0) << "a refused row gives up nothing";
          // Every row may go: the store always makes room.
          ASSERT_GE(llDropAfter, llFirst);
          bCapReached = true;
          ++nPrependRefused;
        } else {
          // Rows given up for the row stay given up, whatever became of it.
          ASSERT_EQ(e, RCS_OUT_OF_MEMORY);
          ASSERT_TRUE(bNoMemory);
          ++nOutOfMemory;
          if (llDropped == 0) {
            ASSERT_EQ(cache.llGetBytesUsed(), llUsedBefore);
          }
          llUsed = cache.llGetBytesUsed();
          if (bOverCap) bCapReached = true;
        }
        ASSERT_TRUE(cache.bVerify());
      }
    } else if (op >= 108 && op < 110) {
      // The newest rows may go for a row put before: none, every one,
      // those held now (a window read backwards from the first of them),
      // or those after a row held.
      const int nWay = pick(4);
      llDropAfter = nWay == 0   ? LLONG_MAX
                    : nWay == 1 ? LLONG_MIN
                    : nWay == 2 ? llFirst - 1
                                : llFirst - 1 + pick(static_cast<int>(model.size()) + 1);
      cache.SetDropNewestAfter(llDropAfter);
    } else if (op >= 112 && !model.empty()) {
      // A row refreshed (written through its browse's data access): its
      // state stays, its identifier mostly too, its key cells too; shorter
      // or as long, in its room; longer, grown into the chunk's room when
      // it is the chunk's last row, else at the end, under the cap; memory
      // may run out for new room or a first hash.
      const int i = pick(3) == 0 ? static_cast<int>(model.size()) - 1
                                 : pick(static_cast<int>(model.size()));
      const long long llRow = llFirst + i;
      const StoreRow old = model[static_cast<size_t>(i)];
      StoreRow row = randomRow(pick(3) == 0 ? 30 : pick(2) ? 0 : -1);
      row.state = old.state;
      row.cells = old.cells;
      if (pick(4) != 0) row.id = old.id;
      const long long llSize = StoredSize(row, slots);
      const long long llRoom = cache.nGetRowSize(llRow);
      const int nChunk = cache.nGetChunkOfRow(llRow);
      const int nChunkUsed = cache.nGetChunkUsed(nChunk);
      const bool bNoMemory = pick(8) == 0;
      const std::vector<_stRecordCacheMemo> memos = MemoSpans(row.memos);
      std::memcpy(r.pbyGetNullValuesFlags(), row.buffer.data(), row.buffer.size());
      if (bNoMemory) heap.nBudget = 0;
      const eRECORDCACHESTATUS e =
          cache.eRefresh(llRow, &r, row.id.empty() ? nullptr : row.id.data(),
                         static_cast<unsigned int>(row.id.size()), memos.data(),
                         static_cast<int>(memos.size()));
      heap.nBudget = -1;
      if (e == RCS_OK) {
        if (llSize <= llRoom) {
          ASSERT_EQ(cache.nGetChunkOfRow(llRow), nChunk) << "a row that fits its room stays there";
          ++nRefreshedInPlace;
        } else if (cache.nGetChunkOfRow(llRow) == nChunk &&
                   cache.nGetChunkUsed(nChunk) == nChunkUsed + (llSize - llRoom)) {
          llUsed += llSize - llRoom;
          ++nRefreshedGrown;
          ASSERT_LE(llUsed, llCap);
        } else {
          llUsed += llSize;
          ++nRefreshedMoved;
          ASSERT_LE(llUsed, llCap);
        }
        model[static_cast<size_t>(i)] = row;
      } else {
        // Refused: the row as it was.
        if (e == RCS_CAP_REACHED) {
          ASSERT_GT(llSize, llRoom);
          ASSERT_GT(llUsed + llSize, llCap);
          bCapReached = true;
        } else {
          ASSERT_EQ(e, RCS_OUT_OF_MEMORY);
          ASSERT_TRUE(bNoMemory);
        }
        ASSERT_EQ(cache.nGetChunkOfRow(llRow), nChunk);
        ASSERT_EQ(cache.nGetChunkUsed(nChunk), nChunkUsed);
      }
      checkRow(llRow, model[static_cast<size_t>(i)]);
      if (HasFatalFailure()) return;
    } else if (op >= 110 && op < 112) {
      // Every row number moves (a browse renumbered); the rows stay.
      const long long llShift = pick(7) - 3;
      cache.ShiftRows(llShift);
      llFirst += llShift;
      llCurrent += llShift;
      if (llDropBefore != LLONG_MIN && llDropBefore != LLONG_MAX) llDropBefore += llShift;
      if (llDropAfter != LLONG_MIN && llDropAfter != LLONG_MAX) llDropAfter += llShift;
      ASSERT_EQ(cache.llGetDropOldestBefore(), llDropBefore);
      ASSERT_EQ(cache.llGetDropNewestAfter(), llDropAfter);
    } else {
      const std::string s = "id" + std::to_string(pick(400));
      const Bytes id(s.begin(), s.end());
      ASSERT_EQ(cache.llFindRow(id.data(), static_cast<unsigned int>(id.size())),
                llLowestRowOf(model, llFirst, id))
          << s;
    }
    ASSERT_TRUE(cache.bVerify());
    ASSERT_EQ(cache.llGetCount(), static_cast<long long>(model.size()));
    ASSERT_EQ(cache.llGetFirstRow(), llFirst);
    ASSERT_EQ(cache.llGetBytesUsed(), llUsed);
    ASSERT_EQ(cache.bIsCapReached() != 0, bCapReached);
    ASSERT_EQ(cache.bHoldsWholeResult() != 0, llFirst == 0 && bComplete && !bCapReached);
  }
  for (size_t i = 0; i < model.size(); ++i) checkRow(llFirst + static_cast<long long>(i), model[i]);
  // Every road was taken.
  EXPECT_GT(nCapHits, 10);
  EXPECT_GT(nOutOfMemory, 5);
  EXPECT_GT(nLonger, 10);
  EXPECT_GT(nShorter, 10);
  EXPECT_GT(nMoves, 300);
  EXPECT_GT(nDrops, 10);
  EXPECT_GT(nPrepends, 100);
  EXPECT_GT(nNewestDrops, 10);
  EXPECT_GT(nPrependRefused, 3);
  EXPECT_GT(nRefreshedInPlace, 10);
  EXPECT_GT(nRefreshedGrown, 3);
  EXPECT_GT(nRefreshedMoved, 10);
}

}  // namespace
}  // namespace kqtest
