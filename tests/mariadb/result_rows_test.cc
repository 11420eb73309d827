// The rows of a result read at once (mariadb/result_rows.h): every row back
// as the client library handed it, whether its cells stand in one packet or
// apart; no heap call per row once the block has grown; a large block given
// back at the next result.
#include "mariadb/result_rows.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/heap_call_count.h"

namespace {

// A row as the client library hands it: cells (std::nullopt-like: bNull) in
// one packet, each after a length byte and followed by a NUL, as its text
// protocol reads them; or each in a buffer of its own.
struct Row {
  std::vector<std::string> cells;
  std::vector<bool> nulls;
};

class Handed {
 public:
  Handed(const Row& row, bool bOnePacket) {
    const size_t n = row.cells.size();
    lengths_.assign(n, 0);
    cells_.assign(n, nullptr);
    if (bOnePacket) {
      for (size_t i = 0; i < n; ++i) {
        packet_.push_back(static_cast<char>(0xFB));  // the length prefix's place
        if (!row.nulls[i]) packet_ += row.cells[i];
      }
      packet_.push_back('\0');
      size_t at = 0;
      for (size_t i = 0; i < n; ++i) {
        ++at;
        if (row.nulls[i]) continue;
        cells_[i] = &packet_[at];
        lengths_[i] = row.cells[i].size();
        at += row.cells[i].size();
        packet_[at] = '\0';
      }
    } else {
      // Apart, and the later columns first in memory.
      own_.resize(n);
      for (size_t i = n; i-- > 0;) {
        if (row.nulls[i]) continue;
        own_[i] = row.cells[i];
        cells_[i] = own_[i].data();
        lengths_[i] = row.cells[i].size();
      }
    }
  }
  const char* const* Cells() const { return cells_.data(); }
  const unsigned long* Lengths() const { return lengths_.data(); }

 private:
  std::string packet_;
  std::vector<std::string> own_;
  std::vector<const char*> cells_;
  std::vector<unsigned long> lengths_;
};

void ExpectRow(CMySQLResultRows& rows, long long n, const Row& want) {
  unsigned long* pnLengths = nullptr;
  int nBytes = -1;
  char** ppCells = rows.ppGetRow(n, &pnLengths, &nBytes);
  for (size_t i = 0; i < want.cells.size(); ++i) {
    SCOPED_TRACE(i);
    if (want.nulls[i]) {
      EXPECT_EQ(ppCells[i], nullptr);
      EXPECT_EQ(pnLengths[i], 0u);
      continue;
    }
    ASSERT_NE(ppCells[i], nullptr);
    EXPECT_EQ(std::string(ppCells[i], pnLengths[i]), want.cells[i]);
    EXPECT_EQ(ppCells[i][pnLengths[i]], '\0') << "each cell ends with a NUL";
  }
  long long llWant = 0;
  for (size_t i = 0; i < want.cells.size(); ++i)
    if (!want.nulls[i]) llWant += static_cast<long long>(want.cells[i].size());
  EXPECT_EQ(nBytes, llWant) << "the row's sum of lengths";
}

TEST(ResultRows, EveryRowComesBackAsHandedWhetherItsCellsStandInOnePacketOrApart) {
  const std::string kLong(300, 'L');
  const std::vector<Row> kRows = {
      {{"1", "abc", "12.50", "2026-12-14 08:00:00"}, {false, false, false, false}},
      {{"", "", "", ""}, {false, true, false, true}},
      {{"", "", "", ""}, {true, true, true, true}},
      {{"42", kLong, std::string("a\0b", 3), "x"}, {false, false, false, false}},
      {{"-7", "", kLong + kLong, ""}, {false, false, false, true}},
  };
  for (bool bOnePacket : {true, false}) {
    SCOPED_TRACE(bOnePacket ? "one packet" : "apart");
    CMySQLResultRows rows;
    ASSERT_EQ(rows.bClear(4), 1);
    for (const Row& r : kRows) {
      Handed h(r, bOnePacket);
      ASSERT_EQ(rows.bAppend(h.Cells(), h.Lengths()), 1);
    }
    ASSERT_EQ(rows.llGetCount(), static_cast<long long>(kRows.size()));
    // Back in any order: each row stands by itself.
    for (long long n = static_cast<long long>(kRows.size()); n-- > 0;) {
      SCOPED_TRACE(n);
      ExpectRow(rows, n, kRows[static_cast<size_t>(n)]);
    }
  }
}

TEST(ResultRows, RowsAppendedBeforeTheBlockGrewReadBackAfterIt) {
  // Each row different, some of one packet and some apart, a NULL among
  // them, until the block has grown from its first size many times over
  // (and moved, as a block that grows mostly does): every row reads back.
  CMySQLResultRows rows;
  ASSERT_EQ(rows.bClear(3), 1);
  std::vector<Row> kept;
  const uint32_t nFirstBlock = [&] {
    Row r{{"first", "", "row"}, {false, true, false}};
    Handed h(r, true);
    EXPECT_EQ(rows.bAppend(h.Cells(), h.Lengths()), 1);
    kept.push_back(r);
    return rows.nGetBlockBytes();
  }();
  for (int n = 1; rows.nGetBlockBytes() < 16 * nFirstBlock; ++n) {
    Row r{{std::to_string(n), std::string(static_cast<size_t>(n % 97), 'a' + n % 26),
           n % 5 == 0 ? std::string() : "z" + std::to_string(n)},
          {false, false, n % 5 == 0}};
    Handed h(r, n % 3 != 0);
    ASSERT_EQ(rows.bAppend(h.Cells(), h.Lengths()), 1);
    kept.push_back(r);
  }
  ASSERT_EQ(rows.llGetCount(), static_cast<long long>(kept.size()));
  for (size_t n = 0; n < kept.size(); ++n) {
    SCOPED_TRACE(n);
    ExpectRow(rows, static_cast<long long>(n), kept[n]);
    if (HasFailure()) break;
  }
}

TEST(ResultRows, AResultLikeTheLastTakesNoHeapCallAndALargeBlockIsGivenBack) {
  CMySQLResultRows rows;
  const Row kRow = {{"123456", "a name of some length", "1234.56"}, {false, false, false}};
  auto fill = [&](int nRows) {
    if (!rows.bClear(3)) return false;
    for (int i = 0; i < nRows; ++i) {
      Handed h(kRow, true);
      if (!rows.bAppend(h.Cells(), h.Lengths())) return false;
    }
    return true;
  };
  ASSERT_TRUE(fill(5000));
  {
    kqtest::HeapCallCount count;
    // (The rows handed are made outside the count's reach: Handed uses the
    // heap itself.)
    ASSERT_TRUE(rows.bClear(3));
    Handed h(kRow, true);
    const int nBefore = count.nCalls();
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(rows.bAppend(h.Cells(), h.Lengths()), 1);
    EXPECT_EQ(count.nCalls(), nBefore);
  }
  ExpectRow(rows, 4999, kRow);
  // Past the block kept: the next result starts from a small block again,
  // and still reads every row.
  const uint32_t nKept = rows.nGetBlockBytes();
  EXPECT_LE(nKept, kResultRowsKeptBytes);
  ASSERT_TRUE(rows.bClear(3));
  EXPECT_EQ(rows.nGetBlockBytes(), nKept) << "a block no larger than the one kept stays";
  ASSERT_TRUE(fill(static_cast<int>(kResultRowsKeptBytes / 40)));
  ASSERT_GT(rows.nGetBlockBytes(), kResultRowsKeptBytes);
  ASSERT_TRUE(rows.bClear(0));
  EXPECT_EQ(rows.nGetBlockBytes(), 0u);
  ASSERT_TRUE(fill(3));
  EXPECT_EQ(rows.llGetCount(), 3);
  ExpectRow(rows, 2, kRow);
}

// Emptying the rows (a result's close) is a clear to no column: no row is
// left, a block past the one kept is given back, a smaller one stays, and
// the next result reads every row on the road chosen before.
TEST(ResultRows, EmptyingLeavesNoRowAndKeepsOnlyTheBlockAClearKeeps) {
  struct Case {
    const char* name;
    eCELLTEXTROAD road;
    int rows;        // rows of the result emptied
    bool blockKept;  // the block stays as it was
  };
  const Case kCases[] = {
      {"a few rows, SSE2 road", CELLTEXT_SSE2, 3, true},
      {"a few rows, plain road", CELLTEXT_PLAIN, 3, true},
      {"past the block kept, SSE2 road", CELLTEXT_SSE2,
       static_cast<int>(kResultRowsKeptBytes / 40), false},
      {"past the block kept, plain road", CELLTEXT_PLAIN,
       static_cast<int>(kResultRowsKeptBytes / 40), false},
  };
  const Row kRow = {{"123456", "a name of some length", "1234.56", "x"},
                    {false, false, false, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CMySQLResultRows rows;
    ASSERT_TRUE(rows.bClear(4, c.road));
    Handed h(kRow, true);
    for (int i = 0; i < c.rows; ++i) ASSERT_EQ(rows.bAppend(h.Cells(), h.Lengths()), 1);
    const uint32_t nBlock = rows.nGetBlockBytes();
    ASSERT_EQ(nBlock > kResultRowsKeptBytes, !c.blockKept);
    rows.Empty();
    EXPECT_EQ(rows.llGetCount(), 0);
    EXPECT_TRUE(rows.bIsBare());
    EXPECT_EQ(rows.nGetBlockBytes(), c.blockKept ? nBlock : 0u);
    ASSERT_TRUE(rows.bClear(4, c.road));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rows.bAppend(h.Cells(), h.Lengths()), 1);
    EXPECT_EQ(rows.llGetCount(), 3);
    ExpectRow(rows, 2, kRow);
  }
}

TEST(ResultRows, CellsOfOneBufferOutOfOrderOrOverlappingAreCopiedOneByOne) {
  // Within the bound of one packet, but not a packet's order: the later
  // column first, or a cell inside another. Copied as one block, a cell's
  // NUL would be written into the cell before it.
  const std::string kBuffer = "abcdefghijklmnop";
  struct Case {
    const char* name;
    size_t at[3];
    unsigned long length[3];
  } kCases[] = {
      // (Each spans no more bytes than its cells and their NULs: only the
      // order tells them from a packet.)
      {"a later column first", {0, 10, 5}, {1, 1, 1}},
      {"a cell inside another", {0, 1, 8}, {4, 1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string buffer = kBuffer;
    const char* cells[3];
    Row want{{}, {false, false, false}};
    for (int i = 0; i < 3; ++i) {
      cells[i] = buffer.data() + c.at[i];
      want.cells.push_back(buffer.substr(c.at[i], c.length[i]));
    }
    CMySQLResultRows rows;
    ASSERT_EQ(rows.bClear(3), 1);
    ASSERT_EQ(rows.bAppend(cells, c.length), 1);
    ExpectRow(rows, 0, want);
  }
}

TEST(ResultRows, EitherCopyRoadGivesBackCellsOfEveryLengthAroundItsSteps) {
  // The bytes of a packet are copied by sixteen-byte blocks up to a few
  // hundred bytes on one road, by words up to 64 on the other, longer ones
  // by the C library: cells whose span falls on each side of each step.
  const size_t kLengths[] = {0,  1,  2,  3,  4,  7,  8,  9,  15, 16,  17,  31,  32,
                             33, 47, 48, 49, 62, 63, 64, 65, 240, 255, 256, 257, 1000};
  for (eCELLTEXTROAD eRoad : {CELLTEXT_PLAIN, CELLTEXT_SSE2}) {
    SCOPED_TRACE(eRoad == CELLTEXT_SSE2 ? "sse2 road" : "plain road");
    CMySQLResultRows rows;
    ASSERT_EQ(rows.bClear(2, eRoad), 1);
    std::vector<Row> kept;
    for (size_t n : kLengths) {
      std::string cell;
      for (size_t i = 0; i < n; ++i) cell.push_back(static_cast<char>('a' + (n + i) % 26));
      for (const Row& r : {Row{{cell, "x"}, {false, false}}, Row{{"", cell}, {true, false}}}) {
        Handed h(r, true);
        ASSERT_EQ(rows.bAppend(h.Cells(), h.Lengths()), 1);
        kept.push_back(r);
      }
    }
    for (size_t n = 0; n < kept.size(); ++n) {
      SCOPED_TRACE(n);
      ExpectRow(rows, static_cast<long long>(n), kept[n]);
    }
  }
}

TEST(ResultRows, CellsInPacketOrderWithoutTheirNulsReadBackEndedByOne) {
  // A caller whose cells stand in one buffer in column order, but whose
  // bytes after a cell are not NULs (the next cell's length, say): each
  // cell still reads back ended by a NUL, its bytes unchanged.
  const std::string kBuffer = "1abc2de3fghi4";
  const char* cells[3] = {kBuffer.data() + 1, kBuffer.data() + 5, kBuffer.data() + 8};
  const unsigned long lengths[3] = {3, 2, 4};
  const Row want{{"abc", "de", "fghi"}, {false, false, false}};
  for (eCELLTEXTROAD eRoad : {CELLTEXT_PLAIN, CELLTEXT_SSE2}) {
    SCOPED_TRACE(eRoad == CELLTEXT_SSE2 ? "sse2 road" : "plain road");
    CMySQLResultRows rows;
    ASSERT_EQ(rows.bClear(3, eRoad), 1);
    ASSERT_EQ(rows.bAppend(cells, lengths), 1);
    ExpectRow(rows, 0, want);
    EXPECT_EQ(kBuffer, "1abc2de3fghi4") << "the caller's bytes stay as they were";
  }
}

// Rows of four columns or more, which the SSE2 road checks and writes four
// cells a step: on either road, of one packet or apart, with NULLs anywhere
// (a row with one leaves the rows after it to the walk cell by cell), each
// reads back as handed, also after the block grew and moved under them.
TEST(ResultRows, RowsOfFourColumnsOrMoreReadBackAsHandedOnEitherRoad) {
  for (eCELLTEXTROAD eRoad : {CELLTEXT_PLAIN, CELLTEXT_SSE2}) {
    for (size_t nColumns : {4u, 5u, 6u, 7u, 8u, 9u, 13u}) {
      SCOPED_TRACE(std::string(eRoad == CELLTEXT_SSE2 ? "sse2 road, " : "plain road, ") +
                   std::to_string(nColumns) + " columns");
      CMySQLResultRows rows;
      ASSERT_EQ(rows.bClear(static_cast<unsigned int>(nColumns), eRoad), 1);
      const uint32_t nFirstBlock = 64 * 1024;
      std::vector<Row> kept;
      // Small blocks taken between the appends and kept: the block cannot
      // grow where it stands, but moves.
      std::vector<std::string> fences;
      auto append = [&](int n, int nNullAt) {
        Row r;
        for (size_t i = 0; i < nColumns; ++i)
          r.cells.push_back(std::string(static_cast<size_t>((n * 7 + i * 13) % 300),
                                        static_cast<char>('a' + (n + i) % 26)));
        r.nulls.assign(nColumns, false);
        if (nNullAt >= 0) {
          r.nulls[static_cast<size_t>(nNullAt)] = true;
          r.cells[static_cast<size_t>(nNullAt)].clear();
        }
        Handed h(r, n % 7 != 3);
        kept.push_back(r);
        fences.emplace_back(48, 'f');
        return rows.bAppend(h.Cells(), h.Lengths());
      };
      // Rows without a NULL until the block has grown and moved, then one
      // NULL per row at every place, then rows without again.
      int n = 0;
      while (rows.nGetBlockBytes() <= 4 * nFirstBlock) ASSERT_EQ(append(n++, -1), 1);
      for (size_t i = 0; i < nColumns; ++i) ASSERT_EQ(append(n++, static_cast<int>(i)), 1);
      for (int i = 0; i < 5; ++i) ASSERT_EQ(append(n++, -1), 1);
      ASSERT_EQ(rows.llGetCount(), static_cast<long long>(kept.size()));
      for (size_t n = 0; n < kept.size(); ++n) {
        SCOPED_TRACE(n);
        ExpectRow(rows, static_cast<long long>(n), kept[n]);
        if (HasFailure()) return;
      }
    }
  }
}

// Cells of one buffer that are not a packet's, or whose bytes after them
// are not NULs, in rows of four columns or more: on either road each cell
// reads back whole and ended by a NUL, and the caller's bytes stay.
TEST(ResultRows, WideRowsOfOneBufferNotInPacketOrderOrWithoutNulsReadBackWhole) {
  const std::string kBuffer = "0abc1de2fghi3jk4lmnop5q6rs7";
  struct Case {
    const char* name;
    size_t at[5];
    unsigned long length[5];
  } kCases[] = {
      {"in packet order without their NULs", {1, 5, 8, 13, 16}, {3, 2, 4, 2, 5}},
      {"a later column first", {5, 1, 8, 13, 16}, {2, 3, 4, 2, 5}},
      {"a cell inside another", {1, 2, 8, 13, 16}, {6, 1, 4, 2, 5}},
      {"the last column before the others", {5, 8, 13, 16, 1}, {2, 4, 2, 5, 3}},
  };
  for (eCELLTEXTROAD eRoad : {CELLTEXT_PLAIN, CELLTEXT_SSE2}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(eRoad == CELLTEXT_SSE2 ? "sse2 road, " : "plain road, ") + c.name);
      const std::string buffer = kBuffer;
      const char* cells[5];
      Row want{{}, std::vector<bool>(5, false)};
      for (int i = 0; i < 5; ++i) {
        cells[i] = buffer.data() + c.at[i];
        want.cells.push_back(buffer.substr(c.at[i], c.length[i]));
      }
      CMySQLResultRows rows;
      ASSERT_EQ(rows.bClear(5, eRoad), 1);
      ASSERT_EQ(rows.bAppend(cells, c.length), 1);
      ExpectRow(rows, 0, want);
      EXPECT_EQ(buffer, kBuffer) << "the caller's bytes stay as they were";
    }
  }
}

TEST(ResultRows, AResultWithoutColumnsCountsItsRows) {
  CMySQLResultRows rows;
  ASSERT_EQ(rows.bClear(0), 1);
  ASSERT_EQ(rows.bAppend(nullptr, nullptr), 1);
  EXPECT_EQ(rows.llGetCount(), 1);
}

}  // namespace
