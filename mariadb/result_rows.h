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
// for NULL). Both stay good until the next row is appended or the rows are
// cleared.
//
// Ownership: the block is its own (the core allocator's).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_MARIADB_RESULT_ROWS_H_
#define KQ230_MARIADB_RESULT_ROWS_H_

#include <cstdint>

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
  // no larger than kResultRowsKeptBytes. 0 when memory runs out for the
  // row's cell pointers (no rows then either).
  int bClear(unsigned int nColumns);
  // Appends a row: nColumns (as cleared) cells and their lengths. 0 when
  // memory runs out or the rows would pass what a block can hold; the rows
  // are then as they were.
  // REQUIRES: ppCells and pnLengths hold the columns' entries; a null cell
  // has length 0.
  int bAppend(const char* const* ppCells, const unsigned long* pnLengths);
  long long llGetCount() const { return m_nRows; }
  // Bytes of the block held (for tests of what is kept).
  uint32_t nGetBlockBytes() const { return m_nCapacity; }
  // Row nRow: its cell pointers (one per column, in a table of the rows'
  // own, written again at each call) and its lengths through *ppnLengths.
  // REQUIRES: 0 <= nRow < llGetCount().
  char** ppGetRow(long long nRow, unsigned long** ppnLengths);

 private:
  // Room for nBytes more in the block and one more row in the row starts.
  int _bReserve(uint32_t nBytes);

  unsigned int m_nColumns = 0;
  // Rows, each starting aligned: its lengths, its cells' offsets, its cells
  // (bAppend).
  unsigned char* m_pbyBlock = nullptr;
  uint32_t m_nUsed = 0;
  uint32_t m_nCapacity = 0;
  // Where each row starts in the block.
  uint32_t* m_pnRowStart = nullptr;
  int m_nRows = 0;
  int m_nRowSlots = 0;
  // The cell pointers of the row handed out last.
  char** m_ppCells = nullptr;
  unsigned int m_nCellSlots = 0;
};

#endif  // KQ230_MARIADB_RESULT_ROWS_H_
