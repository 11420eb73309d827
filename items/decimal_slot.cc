// The record form of DECIMAL items: see decimal_slot.h.
#include "items/decimal_slot.h"

#include <cstdint>
#include <cstring>

namespace {

// Byte sizes of a decimal of n digits, n = 0 to 38: ceil((n log2(10) + 1) / 8),
// the table the server's decimals use.
constexpr unsigned char kBytesOfDigits[kDecimalSlotMaxDigits + 1] = {
    0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9,
    9, 9, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16};

constexpr int kFormSize = 18;

// An unsigned magnitude over five 32-bit limbs, least significant first: one
// limb above the 128 bits of a coefficient, so that a product past 10^38 is
// seen rather than wrapped (the build is 32-bit: no 128-bit type).
struct Magnitude {
  uint32_t w[5] = {0, 0, 0, 0, 0};

  bool bIsZero() const { return (w[0] | w[1] | w[2] | w[3] | w[4]) == 0; }

  // *this = *this * 10 + d; false when the result leaves the five limbs.
  bool bMulTenAdd(unsigned int d) {
    uint64_t carry = d;
    for (uint32_t& x : w) {
      const uint64_t v = uint64_t(x) * 10u + carry;
      x = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    return carry == 0;
  }

  // *this /= 10; the remainder.
  unsigned int nDivTen() {
    uint64_t rest = 0;
    for (int i = 4; i >= 0; --i) {
      const uint64_t v = (rest << 32) | w[i];
      w[i] = static_cast<uint32_t>(v / 10u);
      rest = v % 10u;
    }
    return static_cast<unsigned int>(rest);
  }

  bool bLess(const Magnitude& o) const {
    for (int i = 4; i >= 0; --i)
      if (w[i] != o.w[i]) return w[i] < o.w[i];
    return false;
  }

  static Magnitude PowerOfTen(int n) {
    Magnitude m;
    m.w[0] = 1;
    for (int i = 0; i < n; ++i) m.bMulTenAdd(0);
    return m;
  }
};

// 10^n for n = 0 to 38, made once: every check of a precision compares with
// one of them.
const Magnitude& PowerOfTen(int n) {
  static const struct Table {
    Magnitude a[kDecimalSlotMaxDigits + 1];
    Table() {
      for (int i = 0; i <= kDecimalSlotMaxDigits; ++i) a[i] = Magnitude::PowerOfTen(i);
    }
  } table;
  return table.a[n];
}

// The two's complement of a sign and magnitude in nBytes bytes at p, least
// significant first. REQUIRES: the magnitude is below 2^(8 nBytes - 1).
void WriteTwosComplement(bool bNegative, const Magnitude& m, unsigned char* p, int nBytes) {
  uint32_t a[5];
  std::memcpy(a, m.w, sizeof a);
  if (bNegative && !m.bIsZero()) {
    uint64_t carry = 1;
    for (uint32_t& x : a) {
      const uint64_t v = uint64_t(static_cast<uint32_t>(~x)) + carry;
      x = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
  }
  for (int i = 0; i < nBytes; ++i) p[i] = static_cast<unsigned char>(a[i / 4] >> (8 * (i % 4)));
}

// The sign and magnitude of the nBytes-byte two's complement at p.
void ReadTwosComplement(const unsigned char* p, int nBytes, bool* pbNegative, Magnitude* pm) {
  const bool bNegative = nBytes > 0 && (p[nBytes - 1] & 0x80) != 0;
  uint32_t a[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 20; ++i) {
    const unsigned int b = i < nBytes ? p[i] : (bNegative ? 0xFFu : 0u);
    a[i / 4] |= static_cast<uint32_t>(b) << (8 * (i % 4));
  }
  if (bNegative) {
    uint64_t carry = 1;
    for (uint32_t& x : a) {
      const uint64_t v = uint64_t(static_cast<uint32_t>(~x)) + carry;
      x = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
  }
  std::memcpy(pm->w, a, sizeof a);
  *pbNegative = bNegative && !pm->bIsZero();
}

// Writes the value at pSlot when it fits nPrecision digits and the slot.
bool bWriteSlot(bool bNegative, const Magnitude& m, int nPrecision, unsigned char* pSlot,
                unsigned int nSlot) {
  const int nBytes = DecimalSlot_nBytes(nPrecision);
  if (nBytes == 0 || nSlot < static_cast<unsigned int>(nBytes)) return false;
  if (!m.bLess(PowerOfTen(nPrecision))) return false;
  WriteTwosComplement(bNegative, m, pSlot, nBytes);
  std::memset(pSlot + nBytes, 0, nSlot - static_cast<unsigned int>(nBytes));
  return true;
}

}  // namespace

int DecimalSlot_nBytes(int nDigits) {
  if (nDigits < 1 || nDigits > kDecimalSlotMaxDigits) return 0;
  return kBytesOfDigits[nDigits];
}

bool DecimalSlot_bValidDigits(int nPrecision, int nScale) {
  return nPrecision >= 1 && nPrecision <= kDecimalSlotMaxDigits && nScale >= 0 &&
         nScale <= nPrecision;
}

bool DecimalSlot_bFromForm(const unsigned char* pForm, int nPrecision, int nScale,
                           unsigned char* pSlot, unsigned int nSlot) {
  if (pForm == nullptr || pSlot == nullptr || !DecimalSlot_bValidDigits(nPrecision, nScale))
    return false;
  const int nFormScale = pForm[1];
  if (pForm[0] < 1 || pForm[0] > kDecimalSlotMaxDigits || nFormScale > pForm[0]) return false;
  bool bNegative = false;
  Magnitude m;
  ReadTwosComplement(pForm + 2, kFormSize - 2, &bNegative, &m);
  if (nFormScale < nScale) {
    for (int i = nFormScale; i < nScale; ++i)
      if (!m.bMulTenAdd(0) || !m.bLess(PowerOfTen(nPrecision))) return false;
  } else if (nFormScale > nScale) {
    // Half away from zero: the first dropped digit decides (the ones after
    // it cannot lift a digit below 5 to the half).
    unsigned int nFirstDropped = 0;
    for (int i = nScale; i < nFormScale; ++i) nFirstDropped = m.nDivTen();
    if (nFirstDropped >= 5) {
      uint64_t carry = 1;
      for (uint32_t& x : m.w) {
        const uint64_t v = uint64_t(x) + carry;
        x = static_cast<uint32_t>(v);
        carry = v >> 32;
      }
    }
    if (m.bIsZero()) bNegative = false;
  }
  return bWriteSlot(bNegative, m, nPrecision, pSlot, nSlot);
}

bool DecimalSlot_bFromText(const char* p, size_t n, int nPrecision, int nScale,
                           unsigned char* pSlot, unsigned int nSlot) {
  if (p == nullptr || pSlot == nullptr || !DecimalSlot_bValidDigits(nPrecision, nScale))
    return false;
  size_t i = 0;
  bool bNegative = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) {
    bNegative = p[i] == '-';
    ++i;
  }
  const int nBytes = DecimalSlot_nBytes(nPrecision);
  if (nSlot < static_cast<unsigned int>(nBytes)) return false;
  // A cell's digits are counted rather than compared with 10^precision: a
  // number of k significant digits is below 10^k. The first nine fit one
  // limb, which is where most cells end.
  Magnitude m;
  int nSignificant = 0;
  auto bTake = [&](unsigned int d) {
    if (nSignificant == 0 && d == 0) return true;  // a leading zero adds nothing
    if (++nSignificant > nPrecision) return false;
    if (nSignificant <= 9) {
      m.w[0] = m.w[0] * 10u + d;
      return true;
    }
    return m.bMulTenAdd(d);
  };
  bool bDigit = false;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    bDigit = true;
    if (!bTake(static_cast<unsigned int>(p[i] - '0'))) return false;
  }
  int nDecimals = 0;
  if (i < n && p[i] == '.') {
    for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
      bDigit = true;
      if (nDecimals == nScale) {
        // Past the scale only zeros leave the value as it is.
        if (p[i] != '0') return false;
        continue;
      }
      ++nDecimals;
      if (!bTake(static_cast<unsigned int>(p[i] - '0'))) return false;
    }
  }
  if (!bDigit || i != n) return false;
  for (; nDecimals < nScale; ++nDecimals)
    if (!bTake(0)) return false;
  WriteTwosComplement(bNegative && nSignificant > 0, m, pSlot, nBytes);
  std::memset(pSlot + nBytes, 0, nSlot - static_cast<unsigned int>(nBytes));
  return true;
}

bool DecimalSlot_bToForm(const unsigned char* pSlot, unsigned int nSlot, int nPrecision,
                         int nScale, unsigned char* pForm) {
  if (pSlot == nullptr || pForm == nullptr || !DecimalSlot_bValidDigits(nPrecision, nScale))
    return false;
  const int nBytes = DecimalSlot_nBytes(nPrecision);
  if (nSlot < static_cast<unsigned int>(nBytes)) return false;
  bool bNegative = false;
  Magnitude m;
  ReadTwosComplement(pSlot, nBytes, &bNegative, &m);
  if (!m.bLess(PowerOfTen(nPrecision))) return false;
  pForm[0] = static_cast<unsigned char>(nPrecision);
  pForm[1] = static_cast<unsigned char>(nScale);
  WriteTwosComplement(bNegative, m, pForm + 2, kFormSize - 2);
  return true;
}
