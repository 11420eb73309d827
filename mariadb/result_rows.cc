#include "mariadb/result_rows.h"

#include <emmintrin.h>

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
  // The processor's answer never changes: asked again only for another
  // road (a write's RETURNING row clears the rows twice an add).
  if (!m_bRoadKnown || eRoad != m_eRoad) {
    m_eRoad = eRoad;
    m_bRoadSSE2 = eRoad == CELLTEXT_SSE2 && CellText_bRoadAvailable(CELLTEXT_SSE2);
    m_bRoadKnown = true;
  }
  m_bSSE2 = m_bRoadSSE2;
  m_bPacketRoad = false;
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
  m_bPacketRoad = m_bSSE2 && nColumns >= 4;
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

int CMySQLResultRows::_bAppendWalk(const char* const* ppCells, const unsigned long* pnLengths) {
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
  if (nFirstCell > 0) m_bPacketRoad = false;
  for (unsigned int i = nFirstCell; i < nColumns; ++i) {
    const auto nAt = reinterpret_cast<uintptr_t>(ppCells[i]);
    const unsigned long nLength = pnLengths[i];
    pnRowLengths[i] = nLength;
    if (nAt == 0) {
      ppRowCells[i] = nullptr;
      m_bPacketRoad = false;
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

__attribute__((target("sse2"), force_align_arg_pointer)) int
CMySQLResultRows::_nAppendPacketSSE2(const char* const* ppCells, const unsigned long* pnLengths) {
  // bAppend's walk four cells a step: each row's pointers and lengths are
  // loaded, written where the row will stand (the pointers as they will
  // point) and checked together, one packet's cells in column order, none
  // NULL; the NUL after each cell and the sum of the lengths one cell at a
  // time, once the cells are known to stand in the packet. (On i386 the
  // walk cell by cell spills its words: about 28 instructions a cell, here
  // about 13; bench/browse_bench.cc, HeapCalls, six columns: the read of a
  // row into the block from 334 to 316 instructions with the read loop,
  // counted by callgrind. A wider row gains the more.)
  static_assert(sizeof(unsigned long) == 4 && sizeof(char*) == 4, "four cells a block");
  const unsigned int nColumns = m_nColumns;
  const uint32_t nHead = m_nHead;
  // Room for the lengths and pointers first: they are written as the cells
  // are checked.
  if (nHead > m_nCapacity - m_nUsed && !_bReserve(nHead)) return 0;
  unsigned char* pbyRow = m_pbyBlock + m_nUsed;
  auto* const pnRowLengths = reinterpret_cast<unsigned long*>(pbyRow + kRowBytesWord);
  auto* const ppRowCells = reinterpret_cast<char**>(pnRowLengths + nColumns);
  const auto nFirst = reinterpret_cast<uintptr_t>(ppCells[0]);
  const __m128i vShift =
      _mm_set1_epi32(static_cast<int>(reinterpret_cast<uintptr_t>(pbyRow + nHead) - nFirst));
  const __m128i vOne = _mm_set1_epi32(1);
  const __m128i vZero = _mm_setzero_si128();
  // Each cell's gap from the end of the NUL of the cell before it (none
  // for the first), or'ed: under kPacketGapBound when the cells stand as
  // one packet's. (Unsigned: a cell before the end of the one before it is
  // far past any gap.) Every bit of a NULL's lane set in vNull.
  __m128i vOdd = vZero;
  __m128i vNull = vZero;
  // The end of the NUL of the cell before the four (the first cell's start
  // for the first four).
  uintptr_t nBefore = nFirst;
  // The last four end at the last column, over cells of the four before
  // them: their words are written and checked twice, the same.
  for (unsigned int i = 0;;) {
    const __m128i vCells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ppCells + i));
    const __m128i vLengths = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pnLengths + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pnRowLengths + i), vLengths);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ppRowCells + i), _mm_add_epi32(vCells, vShift));
    const __m128i vEnds = _mm_add_epi32(_mm_add_epi32(vCells, vLengths), vOne);
    const __m128i vBefore = _mm_or_si128(_mm_slli_si128(vEnds, 4),
                                         _mm_cvtsi32_si128(static_cast<int>(nBefore)));
    vOdd = _mm_or_si128(vOdd, _mm_sub_epi32(vCells, vBefore));
    vNull = _mm_or_si128(vNull, _mm_cmpeq_epi32(vCells, vZero));
    if (i + 4 >= nColumns) break;
    i = i + 8 <= nColumns ? i + 4 : nColumns - 4;
    nBefore = reinterpret_cast<uintptr_t>(ppCells[i - 1]) + pnLengths[i - 1] + 1;
  }
  vOdd = _mm_or_si128(vOdd, _mm_srli_si128(vOdd, 8));
  vOdd = _mm_or_si128(vOdd, _mm_srli_si128(vOdd, 4));
  if (_mm_movemask_epi8(vNull) != 0) {
    // A result whose rows have NULLs: its rows take the walk at once.
    m_bPacketRoad = false;
    return -1;
  }
  if (static_cast<uint32_t>(_mm_cvtsi128_si32(vOdd)) >= kPacketGapBound) return -1;
  // Every cell stands in the packet: its NUL is readable.
  uint32_t nBytes = 0;
  unsigned int nNul = 0;
  for (unsigned int i = 0; i < nColumns; ++i) {
    const unsigned long nLength = pnLengths[i];
    nNul |= reinterpret_cast<const unsigned char*>(ppCells[i])[nLength];
    nBytes += nLength;
  }
  if (nNul != 0) return -1;
  const uintptr_t nEnd =
      reinterpret_cast<uintptr_t>(ppCells[nColumns - 1]) + pnLengths[nColumns - 1] + 1;
  const uint32_t nSpan = static_cast<uint32_t>(nEnd - nFirst);
  if (nSpan > UINT32_MAX - nHead - kRowAlign) return 0;
  const uint32_t nSize = (nHead + nSpan + kRowAlign - 1) & ~(kRowAlign - 1);
  if (!_bRoomFor(nSize)) return 0;
  if (m_pbyBlock + m_nUsed != pbyRow) {
    // The block moved to make room (seldom): the lengths and pointers
    // written are written again where the row stands now.
    pbyRow = m_pbyBlock + m_nUsed;
    auto* const pnMoved = reinterpret_cast<unsigned long*>(pbyRow + kRowBytesWord);
    auto* const ppMoved = reinterpret_cast<char**>(pnMoved + nColumns);
    const uintptr_t nShift = reinterpret_cast<uintptr_t>(pbyRow + nHead) - nFirst;
    for (unsigned int i = 0; i < nColumns; ++i) {
      pnMoved[i] = pnLengths[i];
      ppMoved[i] = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(ppCells[i]) + nShift);
    }
  }
  const int nRowBytes = nCappedBytes(nBytes);
  std::memcpy(pbyRow, &nRowBytes, sizeof nRowBytes);
  kqcopy::PutBytesSSE2(pbyRow + nHead, reinterpret_cast<const unsigned char*>(nFirst), nSpan);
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
