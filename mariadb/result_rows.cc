#include "mariadb/result_rows.h"

#include <cstring>

#include "core/short_copy.h"
#include "core/xmalloc.h"

namespace {

// The first block and the first table of row starts: a window of a few
// hundred short rows fits both.
constexpr uint32_t kFirstBlockBytes = 64 * 1024;
constexpr int kFirstRowSlots = 1024;
constexpr uint32_t kRowAlign = alignof(unsigned long);

}  // namespace

CMySQLResultRows::~CMySQLResultRows() {
  XMALLOC_Del_(m_pbyBlock);
  XMALLOC_Del_(m_pnRowStart);
  XMALLOC_Del_(m_ppCells);
}

int CMySQLResultRows::bClear(unsigned int nColumns) {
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
  if (nColumns > m_nCellSlots) {
    if (nColumns > UINT32_MAX / sizeof(char*)) return 0;
    void* p = XMALLOC_pResize_(m_ppCells, nColumns * static_cast<unsigned int>(sizeof(char*)));
    if (p == nullptr) return 0;
    m_ppCells = static_cast<char**>(p);
    m_nCellSlots = nColumns;
  }
  m_nColumns = nColumns;
  return 1;
}

int CMySQLResultRows::_bReserve(uint32_t nBytes) {
  if (nBytes > m_nCapacity - m_nUsed) {
    // Doubling, within what an unsigned int sizes (the core allocator's
    // bound; i386 never holds that much anyway).
    if (nBytes > UINT32_MAX - m_nUsed) return 0;
    const uint32_t nNeed = m_nUsed + nBytes;
    uint32_t nNew = m_nCapacity < kFirstBlockBytes ? kFirstBlockBytes : m_nCapacity;
    while (nNew < nNeed) nNew = nNew > UINT32_MAX / 2 ? UINT32_MAX : nNew * 2;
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
  // A row: its lengths, then each cell's offset from the row's start (0:
  // NULL, which no cell's offset is), then the cells, each with its NUL.
  // The client library reads a row's cells out of one packet, in column
  // order with a byte or more between them: when they stand so, the bytes
  // from the first cell to the last one's end are copied as one block (the
  // bytes between the cells with them); else cell by cell.
  const unsigned int nColumns = m_nColumns;
  const uint32_t nHead = nColumns * static_cast<uint32_t>(sizeof(unsigned long) + sizeof(uint32_t));
  // (Addresses as integers: cells apart are no one array. Sums in 64 bits:
  // nothing a row's lengths add up to passes them.)
  unsigned int nFirstCell = 0;
  while (nFirstCell < nColumns && ppCells[nFirstCell] == nullptr) ++nFirstCell;
  const uintptr_t nFirst =
      nFirstCell < nColumns ? reinterpret_cast<uintptr_t>(ppCells[nFirstCell]) : 0;
  uintptr_t nEnd = nFirst;
  uint64_t nCells = 0;
  unsigned int nOutOfOrder = 0;
  for (unsigned int i = nFirstCell; i < nColumns; ++i) {
    if (ppCells[i] == nullptr) continue;
    const auto nAt = reinterpret_cast<uintptr_t>(ppCells[i]);
    nOutOfOrder |= static_cast<unsigned int>(nAt < nEnd);
    nCells += static_cast<uint64_t>(pnLengths[i]) + 1;
    nEnd = nAt + pnLengths[i] + 1;
  }
  // (The span is no longer than the cells and a length prefix of at most
  // nine bytes each: anything else is not one packet's.)
  const uint64_t nSpan = static_cast<uint64_t>(nEnd - nFirst);
  const bool bInOrder = (nOutOfOrder == 0) & (nEnd >= nFirst) & (nSpan >= nCells) &
                        (nSpan - nCells <= 9ull * nColumns);
  const uint64_t nSize =
      (nHead + (bInOrder ? nSpan : nCells) + kRowAlign - 1) & ~static_cast<uint64_t>(kRowAlign - 1);
  if (nSize > UINT32_MAX - kRowAlign || !_bReserve(static_cast<uint32_t>(nSize))) return 0;
  unsigned char* const pbyRow = m_pbyBlock + m_nUsed;
  auto* const pnRowLengths = reinterpret_cast<unsigned long*>(pbyRow);
  auto* const pnOffsets = reinterpret_cast<uint32_t*>(pbyRow + nColumns * sizeof(unsigned long));
  if (bInOrder) {
    if (nFirstCell < nColumns)
      kqcopy::PutBytes(pbyRow + nHead, reinterpret_cast<const unsigned char*>(ppCells[nFirstCell]),
                       static_cast<unsigned int>(nSpan));
    for (unsigned int i = 0; i < nColumns; ++i) {
      const unsigned long nLength = pnLengths[i];
      pnRowLengths[i] = nLength;
      if (ppCells[i] == nullptr) {
        pnOffsets[i] = 0;
        continue;
      }
      const uint32_t nAt =
          nHead + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ppCells[i]) - nFirst);
      pnOffsets[i] = nAt;
      pbyRow[nAt + nLength] = 0;
    }
  } else {
    uint32_t nAt = nHead;
    for (unsigned int i = 0; i < nColumns; ++i) {
      const unsigned long nLength = pnLengths[i];
      pnRowLengths[i] = nLength;
      if (ppCells[i] == nullptr) {
        pnOffsets[i] = 0;
        continue;
      }
      pnOffsets[i] = nAt;
      kqcopy::PutBytes(pbyRow + nAt, reinterpret_cast<const unsigned char*>(ppCells[i]),
                       static_cast<unsigned int>(nLength));
      pbyRow[nAt + nLength] = 0;
      nAt += static_cast<uint32_t>(nLength) + 1;
    }
  }
  m_pnRowStart[m_nRows++] = m_nUsed;
  m_nUsed += static_cast<uint32_t>(nSize);
  return 1;
}

char** CMySQLResultRows::ppGetRow(long long nRow, unsigned long** ppnLengths) {
  char** const ppCells = m_ppCells;
  char* const pRow = reinterpret_cast<char*>(m_pbyBlock + m_pnRowStart[nRow]);
  const auto* const pnOffsets =
      reinterpret_cast<const uint32_t*>(pRow + m_nColumns * sizeof(unsigned long));
  for (unsigned int i = 0; i < m_nColumns; ++i)
    ppCells[i] = pnOffsets[i] != 0 ? pRow + pnOffsets[i] : nullptr;
  *ppnLengths = reinterpret_cast<unsigned long*>(pRow);
  return ppCells;
}
