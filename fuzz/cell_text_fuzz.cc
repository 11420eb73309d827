// The readers of fetched cells (items/cell_text.h) over any bytes, at any
// alignment, against byte-at-a-time models: the ASCII start, the digit
// runs, the decimal form, and UTF-8 to UTF-16 into a room with guard bytes
// after it (nothing may be written past the room, whatever the text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "items/cell_text.h"

namespace {

void Check(bool b) {
  if (!b) std::abort();
}

size_t ModelAsciiPrefix(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] >= 1 && p[i] <= 127) ++i;
  return i;
}

// The decimal form as the contract states it, a digit at a time.
bool bModelDecimalForm(const unsigned char* p, size_t n, unsigned char* pForm) {
  size_t i = 0;
  bool bNegative = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) bNegative = p[i++] == '-';
  uint32_t a[4] = {0, 0, 0, 0};
  int nDigits = 0, nSignificant = 0, nDecimals = 0;
  bool bPoint = false;
  for (; i < n; ++i) {
    if (p[i] == '.' && !bPoint) {
      bPoint = true;
      continue;
    }
    if (p[i] < '0' || p[i] > '9') return false;
    ++nDigits;
    if (bPoint) ++nDecimals;
    if (nSignificant > 0 || p[i] != '0') ++nSignificant;
    if (nSignificant > 38) return false;
    uint64_t carry = p[i] - '0';
    for (uint32_t& w : a) {
      const uint64_t v = uint64_t(w) * 10 + carry;
      w = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
  }
  if (nDigits == 0 || nDecimals > 38) return false;
  if (nSignificant == 0) {
    bNegative = false;
    nDecimals = 0;
  }
  pForm[0] = 38;
  pForm[1] = static_cast<unsigned char>(nDecimals);
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) pForm[2 + 4 * w + b] = static_cast<unsigned char>(a[w] >> (8 * b));
  // Two's complement byte by byte: every bit turned, then one added.
  if (bNegative) {
    for (int b = 2; b < 18; ++b) pForm[b] = static_cast<unsigned char>(~pForm[b]);
    for (int b = 2; b < 18 && ++pForm[b] == 0; ++b) {
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte: the alignment and the room; the rest: the cell.
  const size_t nShift = data[0] & 3;
  const unsigned int nRoom = data[0] >> 2;
  const size_t n = size - 1;
  // The cell alone in a buffer of its own size, so that a read past it shows.
  std::vector<unsigned char> buffer(nShift + n);
  if (n > 0) std::memcpy(buffer.data() + nShift, data + 1, n);
  const unsigned char* p = buffer.data() + nShift;
  const char* psz = reinterpret_cast<const char*>(p);

  Check(CellText_nAsciiPrefix(psz, n) == ModelAsciiPrefix(p, n));
  {
    // The copy that checks: taken exactly for ASCII, never past its n bytes.
    std::vector<unsigned char> copy(n + 4, 0xCC);
    const bool bAscii = ModelAsciiPrefix(p, n) == n;
    Check(CellText_bCopyAscii(reinterpret_cast<char*>(copy.data()), psz, n) == bAscii);
    Check(std::memcmp(copy.data() + n, "\xCC\xCC\xCC\xCC", 4) == 0);
    if (bAscii) Check(n == 0 || std::memcmp(copy.data(), p, n) == 0);
  }

  for (size_t nFrom = 0; nFrom <= n && nFrom < 24; ++nFrom) {
    size_t i = nFrom, k = nFrom;
    uint32_t v = 0;
    while (k < n && p[k] >= '0' && p[k] <= '9') v = v * 10 + (p[k++] - '0');
    Check(CellText_dwDigitRun(psz, n, &i) == v && i == k);
  }

  unsigned char abyForm[18], abyModel[18];
  std::memset(abyForm, 0xCC, sizeof abyForm);
  const bool bForm = CellText_bDecimalForm(psz, n, abyForm);
  Check(bForm == bModelDecimalForm(p, n, abyModel));
  if (bForm) Check(std::memcmp(abyForm, abyModel, sizeof abyForm) == 0);

  // Guard bytes past the room.
  std::vector<unsigned char> out(2 * nRoom + 8, 0xCC), again(2 * nRoom + 8, 0xCC);
  unsigned int nUnits = 0;
  const bool bWellFormed = CellText_bWellFormedUTF8(psz, n);
  Check(CellText_bUTF8ToUTF16(psz, n, out.data(), nRoom, &nUnits) == bWellFormed);
  for (size_t k = 2 * nRoom; k < out.size(); ++k) Check(out[k] == 0xCC);
  if (bWellFormed) {
    Check(nUnits <= nRoom);
    Check(CellText_nUTF8ToUTF16(psz, n, again.data(), nRoom) == nUnits);
    Check(std::memcmp(out.data(), again.data(), 2 * nUnits) == 0);
  }

  // Each road of the copy and the widening (the SSE2 one where the
  // processor has it) alike: the same answers and bytes, nothing read or
  // written past its bytes.
  for (const eCELLTEXTROAD eRoad : {CELLTEXT_PLAIN, CELLTEXT_SSE2}) {
    std::vector<unsigned char> copy(n + 4, 0xCC);
    const bool bAscii = ModelAsciiPrefix(p, n) == n;
    Check(CellText_bCopyAsciiBy(eRoad, reinterpret_cast<char*>(copy.data()), psz, n) == bAscii);
    Check(std::memcmp(copy.data() + n, "\xCC\xCC\xCC\xCC", 4) == 0);
    if (bAscii) Check(n == 0 || std::memcmp(copy.data(), p, n) == 0);
    std::vector<unsigned char> byRoad(2 * nRoom + 8, 0xCC);
    unsigned int nRoadUnits = 0;
    Check(CellText_bUTF8ToUTF16By(eRoad, psz, n, byRoad.data(), nRoom, &nRoadUnits) ==
          bWellFormed);
    for (size_t k = 2 * nRoom; k < byRoad.size(); ++k) Check(byRoad[k] == 0xCC);
    if (bWellFormed) {
      Check(nRoadUnits == nUnits);
      Check(std::memcmp(byRoad.data(), out.data(), 2 * nUnits) == 0);
    }
  }
  return 0;
}
