// The record cache tests' shared parts: the stand-in description of a
// layout, rows and memos as the reference models keep them, and a row read
// back into a scrambled buffer by every road a move takes (each road's
// bytes and memos checked against the others').
#ifndef KQ230_TESTS_STATEMENTS_RECORD_CACHE_TEST_SUPPORT_H_
#define KQ230_TESTS_STATEMENTS_RECORD_CACHE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/harness/standin_descriptions.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "tests/support/standin_items.h"

namespace kqtest {

using Source = StandInSource;

using Bytes = std::vector<unsigned char>;

inline Bytes BufferBytes(const CNAZBRecord& r) {
  return Bytes(r.pbyGetBuffer(), r.pbyGetBuffer() + r.nGetBufferLength());
}

inline const unsigned char* U(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

// Wide characters as the raw store takes them (4 bytes each).
inline Bytes Wide(const std::wstring& s) {
  Bytes b(s.size() * sizeof(wchar_t));
  if (!b.empty()) std::memcpy(b.data(), s.data(), b.size());
  return b;
}

inline void StoreText(CNAZBRecord& r, INAItemDescription* piItem, const std::string& s, int nIndex = -1) {
  r.SetItemValue(piItem, U(s.data()), static_cast<unsigned int>(s.size()), nIndex);
}

inline void StoreWide(CNAZBRecord& r, INAItemDescription* piItem, const std::wstring& s) {
  const Bytes b = Wide(s);
  r.SetItemValue(piItem, b.data(), static_cast<unsigned int>(b.size()));
}

template <class T>
inline void StoreNumber(CNAZBRecord& r, INAItemDescription* piItem, T v) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof v);
  r.SetItemValue(piItem, b, sizeof b);
}

// One memo as the model keeps it.
struct Memo {
  bool present = false;
  Bytes data;
};

inline std::vector<_stRecordCacheMemo> MemoSpans(const std::vector<Memo>& memos) {
  std::vector<_stRecordCacheMemo> spans;
  for (const Memo& m : memos) {
    _stRecordCacheMemo s;
    s.bPresent = m.present ? 1 : 0;
    s.pbyData = m.data.empty() ? nullptr : m.data.data();
    s.nSize = static_cast<unsigned int>(m.data.size());
    spans.push_back(s);
  }
  return spans;
}

// A memo or key cell as the store gave it back, as the model keeps it.
inline Memo EntryAsMemo(const _stRecordCacheBytes& s) {
  Memo m;
  m.present = s.bPresent != 0;
  if (s.nSize > 0) m.data.assign(s.pbyData, s.pbyData + s.nSize);
  return m;
}

inline std::vector<Memo> MemosOf(const CNARecordCache& cache, long long llRow) {
  std::vector<Memo> memos;
  const int n = cache.nGetMemoCount(llRow);
  for (int i = 0; i < n; ++i) {
    _stRecordCacheMemo s;
    EXPECT_EQ(cache.eGetMemo(llRow, i, &s), RCS_OK);
    memos.push_back(EntryAsMemo(s));
  }
  // A move reads them in one walk: from every first memo, and one past the
  // memos stored (absent), the same entries as each read alone.
  if (cache.bHolds(llRow)) {
    for (int nFirst = 0; nFirst <= n; ++nFirst) {
      std::vector<_stRecordCacheMemo> walk(static_cast<size_t>(n - nFirst + 1));
      walk.back().bPresent = 1;
      EXPECT_EQ(cache.eGetMemos(llRow, nFirst, n - nFirst + 1, walk.data()), RCS_OK);
      for (int i = 0; i < n - nFirst; ++i) {
        const Memo& m = memos[static_cast<size_t>(nFirst + i)];
        EXPECT_EQ(walk[i].bPresent != 0, m.present);
        EXPECT_EQ(Bytes(walk[i].pbyData, walk[i].pbyData + walk[i].nSize), m.data);
      }
      EXPECT_EQ(walk.back().bPresent, 0);
    }
  }
  return memos;
}

// The key cells of a row, as the model keeps memos.
inline std::vector<Memo> KeyCellsOf(const CNARecordCache& cache, long long llRow) {
  std::vector<Memo> cells;
  const int n = cache.nGetKeyCellCount(llRow);
  for (int k = 0; k < n; ++k) {
    _stRecordCacheCell cell;
    EXPECT_EQ(cache.eGetKeyCell(llRow, k, &cell), RCS_OK) << "cell " << k;
    cells.push_back(EntryAsMemo(cell));
  }
  return cells;
}

inline bool SameMemos(const std::vector<Memo>& a, const std::vector<Memo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].present != b[i].present || a[i].data != b[i].data) return false;
  }
  return true;
}

inline Bytes IdentifierOf(const CNARecordCache& cache, long long llRow) {
  const unsigned char* p = nullptr;
  unsigned int n = 0;
  EXPECT_EQ(cache.eGetIdentifier(llRow, &p, &n), RCS_OK);
  return n == 0 ? Bytes() : Bytes(p, p + n);
}

// Row llRow read into a buffer first filled with 0xCC, so that a byte the
// cache does not write shows.
inline Bytes ReadBack(const CNARecordCache& cache, CNAZBRecord& out, long long llRow, int* pnState = nullptr) {
  std::memset(out.pbyGetNullValuesFlags(), 0xCC, static_cast<size_t>(out.nGetBufferLength()));
  EXPECT_EQ(cache.eGetAt(llRow, &out, pnState), RCS_OK) << "row " << llRow;
  const Bytes row = BufferBytes(out);
  // A move asks whether the row is held and its state in one look.
  int nHeldState = -7;
  EXPECT_EQ(cache.bGetHeldState(llRow, &nHeldState), 1) << "row " << llRow;
  EXPECT_EQ(nHeldState, cache.nGetState(llRow)) << "row " << llRow;
  // The look a move keeps for the row's copy names the row and its state.
  _stRecordCacheHeldRow held;
  EXPECT_EQ(cache.bFindHeld(llRow, &held), 1) << "row " << llRow;
  EXPECT_EQ(held.llRow, llRow);
  EXPECT_EQ(held.nState, cache.nGetState(llRow)) << "row " << llRow;
  // A move reads the row and its memos in one look: the same buffer and
  // state, and for every count of memos asked (one past those stored
  // absent) the entries eGetMemos gives.
  const int nMemos = cache.nGetMemoCount(llRow);
  for (int nAsked = 0; nAsked <= nMemos + 1; ++nAsked) {
    std::vector<_stRecordCacheMemo> together(static_cast<size_t>(nAsked) + 1);
    std::vector<_stRecordCacheMemo> apart(static_cast<size_t>(nAsked) + 1);
    for (auto& m : together) m.bPresent = 1;
    std::memset(out.pbyGetNullValuesFlags(), 0x5A, static_cast<size_t>(out.nGetBufferLength()));
    int nState = -7;
    EXPECT_EQ(cache.eGetAtWithMemos(llRow, &out, &nState, nAsked, together.data()), RCS_OK)
        << "row " << llRow << ", " << nAsked << " memos";
    EXPECT_EQ(BufferBytes(out), row) << "row " << llRow << ", " << nAsked << " memos";
    EXPECT_EQ(nState, cache.nGetState(llRow));
    // The row the look named reads the same, memos and all.
    std::vector<_stRecordCacheMemo> named(static_cast<size_t>(nAsked) + 1);
    std::memset(out.pbyGetNullValuesFlags(), 0xA5, static_cast<size_t>(out.nGetBufferLength()));
    EXPECT_EQ(cache.eGetHeldWithMemos(held, &out, nAsked, named.data()), RCS_OK);
    EXPECT_EQ(BufferBytes(out), row) << "row " << llRow << ", " << nAsked << " memos, named";
    EXPECT_EQ(cache.eGetMemos(llRow, 0, nAsked, apart.data()), RCS_OK);
    for (int i = 0; i < nAsked; ++i) {
      EXPECT_EQ(together[i].bPresent, apart[i].bPresent) << "memo " << i;
      EXPECT_EQ(together[i].nSize, apart[i].nSize) << "memo " << i;
      EXPECT_EQ(together[i].pbyData, apart[i].pbyData) << "memo " << i;
      EXPECT_EQ(named[i].bPresent, apart[i].bPresent) << "memo " << i;
      EXPECT_EQ(named[i].nSize, apart[i].nSize) << "memo " << i;
      EXPECT_EQ(named[i].pbyData, apart[i].pbyData) << "memo " << i;
    }
    EXPECT_EQ(together[static_cast<size_t>(nAsked)].bPresent, 1) << "an entry past those asked";
  }
  std::memcpy(out.pbyGetNullValuesFlags(), row.data(), row.size());
  return row;
}

// A store laid out for the description, a buffer of its layout to fill
// and one to read rows back into. (An assertion result rather than
// ASSERT_NO_FATAL_FAILURE, whose reporter gtest keeps per thread for the
// program's life: the program's end would hold it.)
inline ::testing::AssertionResult LayOut(const Source& src, CNARecordCache& cache, CNAZBRecord& r,
                                  CNAZBRecord& out) {
  if (cache.eInit(src.p) != RCS_OK) return ::testing::AssertionFailure() << "store not laid out";
  if (r.bInit(src.p, INIT_ZEROED) != 1) return ::testing::AssertionFailure() << "buffer not made";
  if (out.bInit(src.p, INIT_ZEROED) != 1)
    return ::testing::AssertionFailure() << "read-back buffer not made";
  return ::testing::AssertionSuccess();
}

class RecordCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(StandInDescriptionCounts::g_nLive, 0); }
};

}  // namespace kqtest

#endif  // KQ230_TESTS_STATEMENTS_RECORD_CACHE_TEST_SUPPORT_H_
