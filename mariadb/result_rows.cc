#include "mariadb/result_rows.h"

#include <cstring>

#include "core/short_copy.h"
#include "core/xmalloc.h"
#include "items/cell_text.h"

namespace {

// The first block and the first table of row starts: a window of a few
// hundred short rows fits both.
constexpr uint32_t kFirstBlockBytes = 64 * 1024;
constexpr int kFirstRowSlots = 1024;
// The most bytes the client library puts between one cell's NUL and the
// next cell is 8: the longest length prefix (a mark and eight bytes) less
// the byte the NUL took (a NULL between them is a byte of its own, counted
// apart). Gaps of a packet or'ed together stay under this bound, which a
// power of two past 8 makes one test.
constexpr uintptr_t kPacketGapBound = 16;

// A row's sum of lengths, capped at the largest int.
int nCappedBytes(uint64_t nBytes) {
  return nBytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(nBytes);
}

// A row's span by sixteen-byte blocks where the processor has SSE2: a
// function of its own, so that the walk over the cells keeps every
// register (a function built for SSE2 realigns its stack and gives up one)
// and the copy alone pays the realignment.
// REQUIRES: source and target apart.
[[gnu::noinline]] __attribute__((target("sse2"), force_align_arg_pointer)) void PutSpanSSE2(
    unsigned char* pTo, const unsigned char* pFrom, uint32_t n) {
  kqcopy::PutBytesSSE2(pTo, pFrom, n);
}

}  // namespace

CMySQLResultRows::~CMySQLResultRows() {
  XMALLOC_Del_(m_pbyBlock);
  XMALLOC_Del_(m_pnRowStart);
}

int CMySQLResultRows::bClear(unsigned int nColumns, eCELLTEXTROAD eRoad) {
  m_bSSE2 = eRoad == CELLTEXT_SSE2 && CellText_bRoadAvailable(CELLTEXT_SSE2);
  if (m_nCapacity > kResultRowsKeptBytes) {
    XMALLOC_Del_(m_pbyBlock);
    m_pbyBlock = nullptr;
    m_nCapacity = 0;
  }
  if (static_cast<unsigned int>(m_nRowSlots) * sizeof(uint32_t) > kResultRowsKeptBytes) {
    XMALLOC_Del_(m_pnRowStart);
    m_pnRowStart = nullptr;
    m_nRowSlots = 0;
  }
  m_nUsed = 0;
  m_nRows = 0;
  m_nColumns = 0;
  m_nHead = kRowBytesWord;
  constexpr uint32_t kPerColumn = sizeof(unsigned long) + sizeof(char*);
  if (nColumns > (UINT32_MAX - kRowBytesWord - kRowAlign) / kPerColumn) return 0;
  m_nColumns = nColumns;
  m_nHead = kRowBytesWord + nColumns * kPerColumn;
  return 1;
}

void CMySQLResultRows::_RebaseCells(uintptr_t nOld) {
  // (As integers: the old block is gone, only its address is known.)
  const uintptr_t nShift = reinterpret_cast<uintptr_t>(m_pbyBlock) - nOld;
  const uint32_t nPointers = kRowBytesWord + m_nColumns * static_cast<uint32_t>(sizeof(unsigned long));
  for (int nRow = 0; nRow < m_nRows; ++nRow) {
    auto* const ppCells = reinterpret_cast<char**>(m_pbyBlock + m_pnRowStart[nRow] + nPointers);
    for (unsigned int i = 0; i < m_nColumns; ++i)
      if (ppCells[i] != nullptr)
        ppCells[i] = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(ppCells[i]) + nShift);
  }
}

int CMySQLResultRows::_bReserve(uint32_t nBytes) {
  if (nBytes > m_nCapacity - m_nUsed) {
    // Doubling, within what an unsigned int sizes (the core allocator's
    // bound; i386 never holds that much anyway).
    if (nBytes > UINT32_MAX - m_nUsed) return 0;
    const uint32_t nNeed = m_nUsed + nBytes;
    uint32_t nNew = m_nCapacity < kFirstBlockBytes ? kFirstBlockBytes : m_nCapacity;
    while (nNew < nNeed) nNew = nNew > UINT32_MAX / 2 ? UINT32_MAX : nNew * 2;
    const auto nOld = reinterpret_cast<uintptr_t>(m_pbyBlock);
    void* p = XMALLOC_pResize_(m_pbyBlock, nNew);
    // A large result in a 32-bit process: the doubled block may find no
    // room where the bytes it needs still do.
    if (p == nullptr && nNew > nNeed) {
      nNew = nNeed;
      p = XMALLOC_pResize_(m_pbyBlock, nNew);
    }
    if (p == nullptr) return 0;
    m_pbyBlock = static_cast<unsigned char*>(p);
    m_nCapacity = nNew;
    if (reinterpret_cast<uintptr_t>(p) != nOld) _RebaseCells(nOld);
  }
  if (m_nRows == m_nRowSlots) {
    if (m_nRowSlots > INT32_MAX / 2 / static_cast<int>(sizeof(uint32_t))) return 0;
    const int nNew = m_nRowSlots == 0 ? kFirstRowSlots : m_nRowSlots * 2;
    void* p = XMALLOC_pResize_(m_pnRowStart, static_cast<unsigned int>(nNew) * sizeof(uint32_t));
    if (p == nullptr) return 0;
    m_pnRowStart = static_cast<uint32_t*>(p);
    m_nRowSlots = nNew;
  }
  return 1;
}

int CMySQLResultRows::bAppend(const char* const* ppCells, const unsigned long* pnLengths) {
  // The client library reads a row's cells out of one packet, in column
  // order, each after its length prefix, each NULL a byte of its own, and
  // writes a NUL over the byte after each cell: when they stand so, the
  // bytes from the first cell to the last one's NUL are copied as one block
  // (the bytes between the cells and the cells' NULs with them); else cell
  // by cell (_bAppendApart). One walk tells which, sums the lengths and
  // writes the row's lengths and cell pointers where the row will stand,
  // the pointers as they will point once the block is copied.
  // (Addresses as integers: cells apart are no one array.)
  const unsigned int nColumns = m_nColumns;
  unsigned int nFirstCell = 0;
  while (nFirstCell < nColumns && ppCells[nFirstCell] == nullptr) ++nFirstCell;
  if (nFirstCell == nColumns) return _bAppendApart(ppCells, pnLengths);
  const uint32_t nHead = m_nHead;
  // Room for the lengths and pointers first: they are written as the cells
  // are walked.
  if (nHead > m_nCapacity - m_nUsed && !_bReserve(nHead)) return 0;
  unsigned char* pbyRow = m_pbyBlock + m_nUsed;
  auto* const pnRowLengths = reinterpret_cast<unsigned long*>(pbyRow + kRowBytesWord);
  auto* const ppRowCells = reinterpret_cast<char**>(pnRowLengths + nColumns);
  const auto nFirst = reinterpret_cast<uintptr_t>(ppCells[nFirstCell]);
  const uintptr_t nShift = reinterpret_cast<uintptr_t>(pbyRow + nHead) - nFirst;
  // The end of the last cell's NUL, and where the next cell's prefix may
  // start (a NULL's byte past it).
  uintptr_t nEnd = nFirst;
  uintptr_t nNext = nFirst;
  // (32 bits: cells in order within one span of memory sum to less; the
  // sum of cells apart is made again.)
  uint32_t nBytes = 0;
  // Every gap before a cell, or'ed, and every byte after a cell shifted
  // past them: under kPacketGapBound when each gap is one of a packet and
  // each cell ends with a NUL. (Unsigned: a cell before the last one's end
  // is far past any gap.)
  uintptr_t nOdd = 0;
  for (unsigned int i = 0; i < nFirstCell; ++i) {
    pnRowLengths[i] = pnLengths[i];
    ppRowCells[i] = nullptr;
  }
  for (unsigned int i = nFirstCell; i < nColumns; ++i) {
    const auto nAt = reinterpret_cast<uintptr_t>(ppCells[i]);
    const unsigned long nLength = pnLengths[i];
    pnRowLengths[i] = nLength;
    if (nAt == 0) {
      ppRowCells[i] = nullptr;
      ++nNext;
      continue;
    }
    ppRowCells[i] = reinterpret_cast<char*>(nAt + nShift);
    nOdd |= (nAt - nNext) |
            (static_cast<uintptr_t>(*reinterpret_cast<const unsigned char*>(nAt + nLength)) << 4);
    nBytes += nLength;
    nEnd = nAt + nLength + 1;
    nNext = nEnd;
  }
  if (nOdd >= kPacketGapBound) return _bAppendApart(ppCells, pnLengths);
  const uint32_t nSpan = static_cast<uint32_t>(nEnd - nFirst);
  if (nSpan > UINT32_MAX - nHead - kRowAlign) return 0;
  const uint32_t nSize = (nHead + nSpan + kRowAlign - 1) & ~(kRowAlign - 1);
  if (!_bRoomFor(nSize)) return 0;
  if (m_pbyBlock + m_nUsed != pbyRow) {
    // The block moved to make room (seldom): the pointers written follow it.
    const uintptr_t nMoved = reinterpret_cast<uintptr_t>(m_pbyBlock + m_nUsed) -
                             reinterpret_cast<uintptr_t>(pbyRow);
    pbyRow = m_pbyBlock + m_nUsed;
    auto* const ppMoved =
        reinterpret_cast<char**>(pbyRow + kRowBytesWord + nColumns * sizeof(unsigned long));
    for (unsigned int i = 0; i < nColumns; ++i)
      if (ppMoved[i] != nullptr)
        ppMoved[i] = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(ppMoved[i]) + nMoved);
  }
  const int nRowBytes = nCappedBytes(nBytes);
  std::memcpy(pbyRow, &nRowBytes, sizeof nRowBytes);
  if (m_bSSE2) {
    PutSpanSSE2(pbyRow + nHead, reinterpret_cast<const unsigned char*>(nFirst), nSpan);
  } else {
    kqcopy::PutBytes(pbyRow + nHead, reinterpret_cast<const unsigned char*>(nFirst), nSpan);
  }
  m_pnRowStart[m_nRows++] = m_nUsed;
  m_nUsed += nSize;
  return 1;
}

int CMySQLResultRows::_bAppendApart(const char* const* ppCells, const unsigned long* pnLengths) {
  const unsigned int nColumns = m_nColumns;
  // (Sums in 64 bits: nothing a row's lengths add up to passes them.)
  uint64_t nBytes = 0;
  uint64_t nCells = 0;
  for (unsigned int i = 0; i < nColumns; ++i) {
    if (ppCells[i] == nullptr) continue;
    nBytes += pnLengths[i];
    nCells += static_cast<uint64_t>(pnLengths[i]) + 1;
  }
  const uint64_t nSize = (m_nHead + nCells + kRowAlign - 1) & ~static_cast<uint64_t>(kRowAlign - 1);
  if (nSize > UINT32_MAX - kRowAlign || !_bRoomFor(static_cast<uint32_t>(nSize))) return 0;
  unsigned char* const pbyRow = m_pbyBlock + m_nUsed;
  const int nRowBytes = nCappedBytes(nBytes);
  std::memcpy(pbyRow, &nRowBytes, sizeof nRowBytes);
  auto* const pnRowLengths = reinterpret_cast<unsigned long*>(pbyRow + kRowBytesWord);
  auto* const ppRowCells = reinterpret_cast<char**>(pnRowLengths + nColumns);
  uint32_t nAt = m_nHead;
  for (unsigned int i = 0; i < nColumns; ++i) {
    const unsigned long nLength = pnLengths[i];
    pnRowLengths[i] = nLength;
    if (ppCells[i] == nullptr) {
      ppRowCells[i] = nullptr;
      continue;
    }
    ppRowCells[i] = reinterpret_cast<char*>(pbyRow + nAt);
    kqcopy::PutBytes(pbyRow + nAt, reinterpret_cast<const unsigned char*>(ppCells[i]),
                     static_cast<unsigned int>(nLength));
    pbyRow[nAt + nLength] = 0;
    nAt += static_cast<uint32_t>(nLength) + 1;
  }
  m_pnRowStart[m_nRows++] = m_nUsed;
  m_nUsed += static_cast<uint32_t>(nSize);
  return 1;
}
