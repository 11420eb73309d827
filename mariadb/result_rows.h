// CMySQLResultRows: the rows of a result read off the connection at once,
// each row's cell lengths and cells copied into one block of the statement's
// own. The block stays from result to result (up to kResultRowsKeptBytes):
// a browse's windows, one after the other, take no heap call per row and
// none per window once the block has grown to a window's size, where the
// client library's own stored result takes one per few rows and frees them
// all again.
//
// A row as handed out is the client library's own form: a pointer per cell
// (null for NULL), each cell followed by a NUL, and the cells' lengths (0
// for NULL); with it the sum of its lengths, worked out as the row was
// appended. The pointers stand in the block with the row, rebased when the
// block moves, so that handing a row out builds nothing: a browse reads its
// window's rows one by one, where a table of pointers rebuilt per row took
// about 80 instructions a row of six cells (bench/browse_bench.cc,
// HeapCalls, counted by callgrind). A row handed out stays good until the
// next row is appended or the rows are cleared.
//
// Ownership: the block is its own (the core allocator's).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_MARIADB_RESULT_ROWS_H_
#define KQ230_MARIADB_RESULT_ROWS_H_

#include <cstdint>

#include "items/cell_text.h"

// The largest block kept for the next result; a larger one (a result of
// many long rows) is given back when the rows are cleared.
inline constexpr unsigned int kResultRowsKeptBytes = 4u * 1024 * 1024;

class CMySQLResultRows {
 public:
  CMySQLResultRows() = default;
  ~CMySQLResultRows();
  CMySQLResultRows(const CMySQLResultRows&) = delete;
  CMySQLResultRows& operator=(const CMySQLResultRows&) = delete;

  // No rows, for a result of nColumns columns; the block is kept when it is
  // no larger than kResultRowsKeptBytes. 0 (and no rows, for no column)
  // when a row of nColumns cells cannot be sized in 32 bits. eRoad: how the
  // rows' bytes are copied (CELLTEXT_SSE2 where the processor has it, the
  // plain road where it has not; tests take each).
  int bClear(unsigned int nColumns, eCELLTEXTROAD eRoad = CELLTEXT_SSE2);
  // bClear(0) on the road last chosen: no row, no column, the block kept
  // as bClear keeps it. A result's close (a write's returned row, every
  // add) takes this road without asking the processor's.
  void Empty() {
    if (m_nCapacity > kResultRowsKeptBytes ||
        static_cast<unsigned int>(m_nRowSlots) * sizeof(uint32_t) > kResultRowsKeptBytes) {
      bClear(0, m_eRoad);
      return;
    }
    m_bPacketRoad = false;
    m_nUsed = 0;
    m_nRows = 0;
    m_nColumns = 0;
    m_nHead = kRowBytesWord;
  }
  // Appends a row: nColumns (as cleared) cells and their lengths. 0 when
  // memory runs out or the rows would pass what a block can hold; the rows
  // are then as they were.
  // REQUIRES: ppCells and pnLengths hold the columns' entries; a null cell
  // has length 0; a cell's bytes and the byte after them are readable (the
  // client library ends each cell with a NUL), and so are the bytes between
  // cells that stand in column order a few bytes apart (one packet's length
  // prefixes: the row is then copied as one span).
  int bAppend(const char* const* ppCells, const unsigned long* pnLengths) {
    if (m_bPacketRoad) {
      const int nTaken = _nAppendPacketSSE2(ppCells, pnLengths);
      if (nTaken >= 0) return nTaken;
    }
    return _bAppendWalk(ppCells, pnLengths);
  }
  long long llGetCount() const { return m_nRows; }
  // No column, no row and no block past what bClear keeps: bClear(0) would
  // change nothing its rows are read by.
  bool bIsBare() const {
    return m_nColumns == 0 && m_nRows == 0 && m_nUsed == 0 &&
           m_nCapacity <= kResultRowsKeptBytes &&
           static_cast<unsigned int>(m_nRowSlots) * sizeof(uint32_t) <= kResultRowsKeptBytes;
  }
  // Where the rows stand, for a row table (statements/statement_sql.h,
  // _SetRowTable): row k at pbyGetBlock() + pnGetRowStarts()[k], its sum of
  // lengths there, its lengths nGetLengthsAt() and its cell pointers
  // nGetCellsAt() bytes past it. Good until the next append or clear.
  const unsigned char* pbyGetBlock() const { return m_pbyBlock; }
  const uint32_t* pnGetRowStarts() const { return m_pnRowStart; }
  static uint32_t nGetLengthsAt() { return kRowBytesWord; }
  uint32_t nGetCellsAt() const {
    return kRowBytesWord + m_nColumns * static_cast<uint32_t>(sizeof(unsigned long));
  }
  // Bytes of the block held (for tests of what is kept).
  uint32_t nGetBlockBytes() const { return m_nCapacity; }
  // Row nRow: its cell pointers (one per column) and, through *ppnLengths,
  // its lengths; through *pnBytes the sum of its lengths (capped at the
  // largest int).
  // REQUIRES: 0 <= nRow < llGetCount().
  char** ppGetRow(long long nRow, unsigned long** ppnLengths, int* pnBytes) const {
    unsigned char* const pbyRow = m_pbyBlock + m_pnRowStart[nRow];
    *pnBytes = *reinterpret_cast<const int*>(pbyRow);
    *ppnLengths = reinterpret_cast<unsigned long*>(pbyRow + kRowBytesWord);
    return reinterpret_cast<char**>(pbyRow + kRowBytesWord + m_nColumns * sizeof(unsigned long));
  }

 private:
  // A row: the sum of its lengths (an int), its lengths, its cell
  // pointers, its cells, each with its NUL; rows start aligned.
  static constexpr uint32_t kRowAlign = alignof(unsigned long) > alignof(char*)
                                            ? alignof(unsigned long)
                                            : alignof(char*);
  static constexpr uint32_t kRowBytesWord = sizeof(int) > kRowAlign ? sizeof(int) : kRowAlign;
  static_assert(kRowBytesWord % kRowAlign == 0, "the lengths after the sum stay aligned");

  // Room for nBytes more in the block and one more row in the row starts:
  // at once when there is, else _bReserve's.
  int _bRoomFor(uint32_t nBytes) {
    if ((nBytes <= m_nCapacity - m_nUsed) & (m_nRows < m_nRowSlots)) return 1;
    return _bReserve(nBytes);
  }
  // _bRoomFor by growing the block or the row starts. A block that moves
  // takes its rows' cell pointers with it.
  int _bReserve(uint32_t nBytes);
  // The cell pointers of every row moved by the block's move from nOld.
  void _RebaseCells(uintptr_t nOld);
  // bAppend cell by cell: any row, on either road.
  int _bAppendWalk(const char* const* ppCells, const unsigned long* pnLengths);
  // bAppend of a row of four cells or more, none NULL, in one packet, on
  // the SSE2 road: four cells a step, checked and written at once. 1 or 0
  // as bAppend; -1 when the row is not such a row (nothing appended: the
  // cell-by-cell walk takes it).
  // REQUIRES: m_nColumns >= 4; the processor has SSE2; bAppend's REQUIRES.
  __attribute__((target("sse2"), force_align_arg_pointer)) int _nAppendPacketSSE2(
      const char* const* ppCells, const unsigned long* pnLengths);
  // bAppend for cells that do not stand as one packet's: copied one by one.
  int _bAppendApart(const char* const* ppCells, const unsigned long* pnLengths);

  unsigned int m_nColumns = 0;
  // bAppend copies a row's span by SSE2 blocks (chosen by bClear).
  bool m_bSSE2 = false;
  // The road bClear was last asked for and whether it is SSE2's on this
  // processor (none asked while m_bRoadKnown is false).
  bool m_bRoadKnown = false;
  bool m_bRoadSSE2 = false;
  eCELLTEXTROAD m_eRoad = CELLTEXT_SSE2;
  // bAppend tries _nAppendPacketSSE2 first: the SSE2 road, four columns or
  // more, and no row of this result with a NULL yet (a result of NULLs
  // pays no try per row: _nAppendPacketSSE2 gives up on a NULL).
  bool m_bPacketRoad = false;
  // kRowBytesWord and a length and a pointer per column.
  uint32_t m_nHead = kRowBytesWord;
  unsigned char* m_pbyBlock = nullptr;
  uint32_t m_nUsed = 0;
  uint32_t m_nCapacity = 0;
  // Where each row starts in the block.
  uint32_t* m_pnRowStart = nullptr;
  int m_nRows = 0;
  int m_nRowSlots = 0;
};

#endif  // KQ230_MARIADB_RESULT_ROWS_H_
