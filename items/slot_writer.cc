#include "items/slot_writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include <emmintrin.h>

#include "core/codepage_conversion.h"
#include "items/cell_text.h"
#include "items/cell_text_sse2.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "items/database_text.h"
#include "items/decimal_slot.h"
#include "kq230/item_description_interface.h"
#include "kq230/vm_values.h"

// Choices made here:
// - Each writer calls the same readers the holder's road calls
//   (DBText_bParseNumber, DBText_bParseTemporal, DecimalSlot_bFromText,
//   CellText_nUTF8ToUTF16, DBText_WriteBinary), so that a value has one
//   reading in items/, not two kept equal by hand. What the writers drop is
//   the road around them: the statement, the column, the back end and the
//   holder's checks, called for every cell.
// - A writer never reports an error: a cell it cannot give goes to the
//   holder, which reports it (user error 53 naming the item) exactly as
//   before. So a writer checks before it writes, and leaves the slot as it
//   was when it answers -1; the one exception is the ASCII start of a UTF-8
//   text, widened as it is checked, which the holder's road writes over.
// - An empty cell goes to the holder: its rules differ by type (0 for a
//   number, a zero date, an empty text) and it is rare on a browse.
// - The server's own forms of the commonest cells (an integer of up to nine
//   digits, a DATETIME or DATE as YYYY-MM-DD[ HH:MM:SS]) are read in one
//   pass at fixed places before those readers: what such a pass accepts the
//   general reading reads alike (tests/items/slot_writer_test.cc holds the
//   two to each other at every boundary), and anything else goes on to it.

namespace {

constexpr unsigned int kCodePageUTF8 = 65001;
constexpr unsigned int kCodePage1252 = 1252;

unsigned int nRoom(unsigned int nCapacity, unsigned int nKeep) {
  return nCapacity > nKeep ? nCapacity - nKeep : 0;
}

// n bytes of p into the slot, cut to the room before nTerminator bytes,
// zeros after: the holder's copy into its buffer. Answers the bytes kept.
unsigned int nCopyToSlot(const void* p, unsigned int n, unsigned char* pSlot,
                         unsigned int nCapacity, unsigned int nTerminator) {
  const unsigned int nRoomBytes = nRoom(nCapacity, nTerminator);
  const unsigned int nCopy = n < nRoomBytes ? n : nRoomBytes;
  if (nCopy > 0) std::memmove(pSlot, p, nCopy);
  if (nCapacity > nCopy) std::memset(pSlot + nCopy, 0, nCapacity - nCopy);
  return nCopy;
}

// The n bytes at p zeroed: sixteen bytes a step for the short rest of a
// text slot (a call to memset costs more than the stores it makes there),
// the last step's stores overlapping bytes already zeroed rather than
// ending byte by byte.
void ZeroRest(unsigned char* p, unsigned int n) {
  static constexpr uint32_t kZero[4] = {0, 0, 0, 0};
  if (n > 64) {
    std::memset(p, 0, n);
  } else if (n >= 16) {
    unsigned char* const pLast = p + n - 16;
    for (; p < pLast; p += 16) std::memcpy(p, kZero, 16);
    std::memcpy(pLast, kZero, 16);
  } else if (n >= 8) {
    std::memcpy(p, kZero, 8);
    std::memcpy(p + n - 8, kZero, 8);
  } else if (n >= 4) {
    std::memcpy(p, kZero, 4);
    std::memcpy(p + n - 4, kZero, 4);
  } else {
    for (; n > 0; --n) *p++ = 0;
  }
}

bool bWideSlotType(unsigned int n) { return n == VX_DSTRW || n == 20 || n == VX_PSTRW; }
// The 8-bit types a writer copies into; the one-character type keeps one
// byte and no terminator, which the holder's road alone knows.
bool bAnsiSlotType(unsigned int n) {
  return n == VX_PSTRA || n == VX_DSTRA || (n >= 21 && n <= 23) || n == 134;
}
bool bTemporalSlotType(unsigned int n) {
  return n == VX_DATEW || n == VX_TIMEW || n == VX_DATETIME || n == VX_DATEA || n == VX_TIMEA;
}
// Bytes 1 to 127: the same text in every code page the driver reads.
bool bPlainAscii(const char* p, size_t n) { return CellText_nAsciiPrefix(p, n) == n; }

// ---- Writers

int nWriteNumber(const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
                 unsigned int nCapacity) {
  unsigned char aby[16] = {};
  if (!DBText_bParseNumber(p, n, st.nVXType, aby)) return -1;
  return static_cast<int>(nCopyToSlot(
      aby, static_cast<unsigned int>(DBText_nNumberSize(st.nVXType)), pSlot, nCapacity, 0));
}

// The magnitude of the digits p[i..n) (10 to 20 of them, nothing else)
// into *pv: runs of up to nine read in 32 bits, joined in 64 (a digit at a
// time in 64 bits is pairs of registers per digit on i386, and a division to
// test the overflow a library call). False for any other byte or a value
// past 2^64 - 1.
bool bLongDigits(const char* p, size_t n, size_t i, uint64_t* pv) {
  const size_t nDigits = n - i;
  // 10 -> 1 + 9, 18 -> 9 + 9, 19 -> 1 + 9 + 9, 20 -> 2 + 9 + 9.
  size_t nEnd = i + (nDigits % 9 == 0 ? 9 : nDigits % 9);
  uint64_t v = CellText_dwDigitRun(p, nEnd, &i);
  if (i != nEnd) return false;
  while (i < n) {
    nEnd = i + 9;
    const uint32_t dwPart = CellText_dwDigitRun(p, nEnd, &i);
    if (i != nEnd) return false;
    // v * 10^9 + dwPart past 2^64 - 1 (18446744073 709551615): only a
    // twentieth digit can take it there.
    constexpr uint64_t kHighMax = 18446744073u;
    constexpr uint32_t kLowMax = 709551615u;
    if (v > kHighMax || (v == kHighMax && dwPart > kLowMax)) return false;
    v = v * 1000000000u + dwPart;
  }
  *pv = v;
  return true;
}

// An integer cell: the server writes "-" and up to 20 digits, no blank, no
// fraction. Up to nine digits the value is read in 32 bits in one pass and
// checked against the slot's range as the general reading checks it; 10 to
// 20 digits (a BIGINT's common values, an identifier past 10^9) in runs of
// nine, checked by the general reading's own range rule. Any other text, or
// more digits than an integer holds, goes to DBText_bParseNumber, which
// alone reports what it cannot read.
// Inlined into the row writers as well (its function stays for the call).
[[gnu::always_inline]] inline int nWriteInteger(const stSlotWriter& st, const char* p, size_t n,
                                                unsigned char* pSlot, unsigned int nCapacity) {
  // Four to eight digits and no sign (most identifiers and counts) into an
  // INT's own slot first, by two words at once: a sign is no digit, so a
  // signed cell fails that read and takes the road below, as does every
  // other slot.
  if (n - 4 <= 4 && nCapacity == 4 && st.nNumberBytes == 4) {
    uint32_t dw;
    if (CellText_bFewDigits(p, n, &dw)) {
      if (dw > st.nShortMax) return -1;
      std::memcpy(pSlot, &dw, 4);
      return 4;
    }
  }
  const bool bNegative = p[0] == '-';
  const size_t nDigits = n - (bNegative ? 1 : 0);
  if ((nDigits == 0) | (nDigits > 20)) return nWriteNumber(st, p, n, pSlot, nCapacity);
  size_t i = n - nDigits;
  uint64_t v = 0;
  if (nDigits <= 9) {
    // Four to eight digits (most identifiers and counts) by two words at
    // once; fewer or nine by the run.
    uint32_t dw;
    if ((nDigits >= 4) & (nDigits <= 8)) {
      if (!CellText_bFewDigits(p + i, nDigits, &dw))
        return nWriteNumber(st, p, n, pSlot, nCapacity);
    } else {
      dw = CellText_dwDigitRun(p, n, &i);
      if (i != n) return nWriteNumber(st, p, n, pSlot, nCapacity);
    }
    // "-0" is 0, in unsigned slots too.
    if (bNegative && dw != 0) {
      if (dw > st.nShortNegativeMax) return -1;
    } else if (dw > st.nShortMax) {
      return -1;
    }
    // An INT's own slot, the common one: its 32 bits alone (the low word of
    // the 64-bit form below).
    if ((nCapacity == 4) & (st.nNumberBytes == 4)) {
      const uint32_t w32 = bNegative ? 0u - dw : dw;
      std::memcpy(pSlot, &w32, 4);
      return 4;
    }
    v = dw;
  } else {
    if (!bLongDigits(p, n, i, &v)) return nWriteNumber(st, p, n, pSlot, nCapacity);
    if (!DBText_bIntegerInRange(bNegative, v, st.nVXType)) return -1;
  }
  // Two's complement of the magnitude in the slot's width: the low bytes of
  // the 64-bit value (the build is little-endian).
  const uint64_t w = bNegative ? uint64_t{0} - v : v;
  const unsigned int nBytes = st.nNumberBytes;
  if (nCapacity == nBytes) {
    // The slot of the item's own size, the common one: stores of its width.
    switch (nBytes) {
      case 1: std::memcpy(pSlot, &w, 1); return 1;
      case 2: std::memcpy(pSlot, &w, 2); return 2;
      case 4: std::memcpy(pSlot, &w, 4); return 4;
      case 8: std::memcpy(pSlot, &w, 8); return 8;
      default: break;
    }
  }
  return static_cast<int>(nCopyToSlot(&w, nBytes, pSlot, nCapacity, 0));
}

// A DOUBLE cell as the server writes nearly every one: [-]digits[.digits],
// at most nine digits on either side of the point, fifteen in all, and no
// exponent, into a double slot (where the processor has SSE2). Fifteen
// digits make an integer m below 10^15, far below 2^53, and the digits after
// the point a power of ten below 10^16: both exact doubles, so that one IEEE
// division (in SSE2 registers, never the x87's wider ones) rounds the exact
// value once: the double the general reading gives, bit for bit, since it
// reads such a text by the same division. Each side is read in 32 bits,
// four digits a step (a digit in 64 bits costs pairs of registers on
// i386), and m made of them in doubles, exactly. Any other text (a sign
// "+", blanks, an exponent, more digits) takes nWriteNumber. (Not inlined
// into the row writer: its registers would be the other columns' loss, on
// every browse.)
[[gnu::always_inline]] __attribute__((target("sse2"))) inline int nDoubleSSE2(
    const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
    unsigned int nCapacity) {
  // A sign, fifteen digits and a point at most.
  if (n <= 17) {
    const size_t nStart = p[0] == '-' ? 1 : 0;
    size_t i = nStart;
    // (A run wraps past nine digits: counted below, and refused then.)
    const uint32_t dwInt = CellText_dwDigitRun(p, n, &i);
    const size_t nIntDigits = i - nStart;
    uint32_t dwFraction = 0;
    size_t nFractionDigits = 0;
    if ((i < n) && p[i] == '.') {
      const size_t nPoint = ++i;
      dwFraction = CellText_dwDigitRun(p, n, &i);
      nFractionDigits = i - nPoint;
    }
    // Bitwise, not short-circuit: one test for every fact.
    if ((i == n) & (nIntDigits <= 9) & (nFractionDigits <= 9) &
        (nIntDigits + nFractionDigits - 1 < 15)) {
      __m128d v = _mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(dwInt));
      if (nFractionDigits != 0) {
        const __m128d dTen = _mm_set_sd(kDBTextExactTens[nFractionDigits]);
        // m, exact, then the one rounding.
        v = _mm_add_sd(_mm_mul_sd(v, dTen),
                       _mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(dwFraction)));
        v = _mm_div_sd(v, dTen);
      }
      // The sign as the sign bit: "-0" is -0.
      if (nStart != 0) v = _mm_xor_pd(v, _mm_set_sd(-0.0));
      double d;
      _mm_store_sd(&d, v);
      if (nCapacity == 8) {
        std::memcpy(pSlot, &d, 8);
        return 8;
      }
      return static_cast<int>(nCopyToSlot(&d, sizeof d, pSlot, nCapacity, 0));
    }
  }
  return nWriteNumber(st, p, n, pSlot, nCapacity);
}

__attribute__((target("sse2"), force_align_arg_pointer)) int nWriteDoubleSSE2(
    const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
    unsigned int nCapacity) {
  return nDoubleSSE2(st, p, n, pSlot, nCapacity);
}

int nWriteBitNumber(const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
                    unsigned int nCapacity) {
  // The number the bytes make, read as its decimal text is: one rule for
  // the range of the slot's type.
  unsigned long long ull = 0;
  for (size_t i = 0; i < n; ++i) ull = (ull << 8) | static_cast<unsigned char>(p[i]);
  char szNumber[24];
  const auto stResult = std::to_chars(szNumber, szNumber + sizeof szNumber, ull);
  return nWriteNumber(st, szNumber, static_cast<size_t>(stResult.ptr - szNumber), pSlot,
                      nCapacity);
}

int nWriteDecimalDigits(const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
                        unsigned int nCapacity) {
  if (!DecimalSlot_bFromText(p, n, st.nPrecision, st.nScale, pSlot, nCapacity)) return -1;
  return DecimalSlot_nBytes(st.nPrecision);
}

// A slot short of the form takes what fits, as nCopyToSlot gives it: from
// four bytes on by fixed copies that overlap rather than a call; under
// four, byte by byte. Out of line: the row writers take the commonest such
// slot (the item's own eight bytes) by nWriteDecimalForm's own words, and
// keep no form on their stack.
[[gnu::noinline]] int nWriteDecimalFormShort(const char* p, size_t n, unsigned char* pSlot,
                                             unsigned int nCapacity) {
  unsigned char abyForm[kVXDecimalFormSize];
  if (!CellText_bAmountForm(p, n, abyForm) && !CellText_bDecimalForm(p, n, abyForm)) return -1;
  if (nCapacity >= 16) {
    std::memcpy(pSlot, abyForm, 16);
    std::memcpy(pSlot + nCapacity - 16, abyForm + nCapacity - 16, 16);
  } else if (nCapacity >= 8) {
    std::memcpy(pSlot, abyForm, 8);
    std::memcpy(pSlot + nCapacity - 8, abyForm + nCapacity - 8, 8);
  } else if (nCapacity >= 4) {
    std::memcpy(pSlot, abyForm, 4);
    std::memcpy(pSlot + nCapacity - 4, abyForm + nCapacity - 4, 4);
  } else {
    for (unsigned int k = 0; k < nCapacity; ++k) pSlot[k] = abyForm[k];
  }
  return static_cast<int>(nCapacity);
}

// Inlined into the row writers as well (its function stays for the call).
[[gnu::always_inline]] inline int nWriteDecimalForm(const stSlotWriter&, const char* p, size_t n,
                                                    unsigned char* pSlot,
                                                    unsigned int nCapacity) {
  if (nCapacity == 8) {
    // The item's own eight bytes, the commonest slot, asked first: the
    // form's first eight (its digits, its scale, the coefficient's low four
    // bytes and two of the sign spread above them) as two words, the form
    // not made.
    uint32_t dwCoefficient;
    bool bSigned;
    if (CellText_bAmountValue(p, n, &dwCoefficient, &bSigned)) {
      uint32_t dwLow, dwHigh;
      CellText_AmountFormHead(dwCoefficient, bSigned, &dwLow, &dwHigh);
      std::memcpy(pSlot, &dwLow, 4);
      std::memcpy(pSlot + 4, &dwHigh, 4);
      return 8;
    }
  } else if (nCapacity >= kVXDecimalFormSize) {
    // Read straight into a slot that holds the form: a cell not read leaves
    // it untouched.
    if (!CellText_bAmountForm(p, n, pSlot) && !CellText_bDecimalForm(p, n, pSlot)) return -1;
    if (nCapacity > kVXDecimalFormSize)
      ZeroRest(pSlot + kVXDecimalFormSize, nCapacity - kVXDecimalFormSize);
    return static_cast<int>(kVXDecimalFormSize);
  }
  return nWriteDecimalFormShort(p, n, pSlot, nCapacity);
}

int nWriteDuration(const stSlotWriter&, const char* p, size_t n, unsigned char* pSlot,
                   unsigned int nCapacity) {
  int64_t llDuration = 0;
  if (!DBText_bParseDuration(p, n, &llDuration)) return -1;
  return static_cast<int>(nCopyToSlot(&llDuration, sizeof llDuration, pSlot, nCapacity, 0));
}

int nWriteTemporal(const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
                   unsigned int nCapacity) {
  // The holder's road reads a date cell with its "-" taken out, and a "T"
  // between date and time is then no form it knows: it refuses the cell
  // (the server writes a blank there), so the writer leaves it to that road
  // rather than give a value the road would not.
  if (n > 10 && p[10] == 'T') return -1;
  stDBTemporal stValue;
  if (!DBText_bParseTemporal(p, n, &stValue)) return -1;
  // Written aside first: a time the item refuses leaves the slot as it was.
  unsigned char abyTemp[64];
  if (nCapacity > sizeof abyTemp) return -1;
  if (!DBText_bWriteTemporal(st.eItem, stValue, abyTemp, nCapacity)) return -1;
  std::memcpy(pSlot, abyTemp, nCapacity);
  if (st.eItem == NA_IT_DATETIME) return static_cast<int>(nCapacity < 8 ? nCapacity : 8);
  const void* pz = std::memchr(pSlot, 0, nCapacity);
  return pz != nullptr ? static_cast<int>(static_cast<const unsigned char*>(pz) - pSlot)
                       : static_cast<int>(nCapacity);
}

// A word of a date-time's fixed form read against its pattern: *px the word
// less '0' in its digits' bytes (0 to 9 each when they are digits) and less
// the separator in the others (0 when it stands there). Answers the high
// bit of every byte that is neither: adding 0x76 to a digit's byte, 0x7F
// to a separator's, carries into its high bit exactly then (and out of the
// byte only when its own high bit is set already).
uint32_t dwFormMisses(const char* p, uint32_t dwPattern, uint32_t dwAdd, uint32_t* px) {
  const uint32_t x = CellText_dwWordAt(p) ^ dwPattern;
  *px = x;
  return ((x + dwAdd) | x) & 0x80808080u;
}
// The value of two digits at bytes 1 and 2 of a word read by dwFormMisses,
// and at bytes 2 and 3.
uint32_t nPairAt1(uint32_t x) { return ((x >> 8) & 0xFFu) * 10 + ((x >> 16) & 0xFFu); }
uint32_t nPairAt2(uint32_t x) { return ((x >> 16) & 0xFFu) * 10 + (x >> 24); }

// The server's own DATETIME or DATE cell ("YYYY-MM-DD HH:MM:SS" or
// "YYYY-MM-DD", a blank between date and time as the server writes it)
// into a date-time slot, read a word at a time at fixed places (words that
// overlap, so that no byte past the cell is read): months to 12, days to
// 31, hours to 23, minutes and seconds to 59 (the zero date included), the
// slot the date word and the milliseconds, as DBText_bWriteTemporal writes
// them. Any other form takes nWriteTemporal.
int nWriteDateTime(const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
                   unsigned int nCapacity) {
  if ((n != 19 && n != 10) || nCapacity > 64) return nWriteTemporal(st, p, n, pSlot, nCapacity);
  // "YYYY", "-MM-", "M-DD".
  uint32_t x0, x1, x2;
  uint32_t dwMisses = dwFormMisses(p, 0x30303030u, 0x76767676u, &x0) |
                      dwFormMisses(p + 4, 0x2D30302Du, 0x7F76767Fu, &x1) |
                      dwFormMisses(p + 6, 0x30302D30u, 0x76767F76u, &x2);
  uint32_t dwMilli = 0;
  bool bBad = false;
  if (n == 19) {
    // " HH:", ":MM:", "M:SS".
    uint32_t x3, x4, x5;
    dwMisses |= dwFormMisses(p + 10, 0x3A303020u, 0x7F76767Fu, &x3) |
                dwFormMisses(p + 13, 0x3A30303Au, 0x7F76767Fu, &x4) |
                dwFormMisses(p + 15, 0x30303A30u, 0x76767F76u, &x5);
    const uint32_t nHours = nPairAt1(x3), nMinutes = nPairAt1(x4), nSeconds = nPairAt2(x5);
    bBad = (nHours > 23) | (nMinutes > 59) | (nSeconds > 59);
    dwMilli = nHours * 3600000u + nMinutes * 60000u + nSeconds * 1000u;
  }
  const uint32_t nMonth = nPairAt1(x1), nDay = nPairAt2(x2);
  // Bitwise, not short-circuit: one test for every field.
  bBad = bBad | (dwMisses != 0) | (nMonth > 12) | (nDay > 31);
  if (bBad) return nWriteTemporal(st, p, n, pSlot, nCapacity);
  // The year's four digits as two pairs, then the pairs together.
  const uint32_t t = x0 * 10 + (x0 >> 8);
  const uint32_t nYear = (t & 0xFFu) * 100 + ((t >> 16) & 0xFFu);
  const uint32_t adw[2] = {(nYear << 16) | (nMonth << 8) | nDay, dwMilli};
  if (nCapacity == 8) {
    std::memcpy(pSlot, adw, 8);
    return 8;
  }
  const unsigned int nCopy = nCapacity < 8 ? nCapacity : 8;
  std::memcpy(pSlot, adw, nCopy);
  std::memset(pSlot + nCopy, 0, nCapacity - nCopy);
  return static_cast<int>(nCopy);
}

// nWriteDateTime where the processor has SSE2 (compiled for SSE2 alone, the
// build targeting every i386 processor, and chosen only where the
// processor has it): the server's DATETIME form "YYYY-MM-DD hh:mm:ss" into
// a slot of the item's own eight bytes by one word of bytes 0 to 3 (the
// year) and one block of bytes 3 to 18 (no byte past the cell read). Each
// byte less its pattern's: a digit's place holds 0 to 9 and a separator's
// 0 exactly when the byte is one; each place's ten times its own plus the
// next's gives the pairs, whose bounds are checked in the same block by
// one saturated subtraction. The pairs are then weighed in their 16-bit
// lanes by two multiply-adds, the month's and the hour's and the second's
// pairs (low bytes of their lanes) by one, the day's and the minute's (high
// bytes) by the other, so that the sum of neighbouring 32-bit lanes holds
// the month times 256 plus the day, and the second of the day. Every other
// cell or slot (a date alone, a fraction, a form refused) as nWriteDateTime
// takes it. The stack is realigned on entry: the writer is called from
// code built for any i386, and a spill of an SSE register must not fault
// under a caller that keeps only four-byte alignment.
// Its body, inlined into the SSE2 row writer as well.
[[gnu::always_inline]] __attribute__((target("sse2"))) inline int nDateTimeSSE2(
    const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
    unsigned int nCapacity) {
  if ((n != 19) | (nCapacity != 8)) return nWriteDateTime(st, p, n, pSlot, nCapacity);
  // Bytes 3 to 18: "Y-MM-DD hh:mm:ss".
  const __m128i kPattern =
      _mm_setr_epi8('0', '-', '0', '0', '-', '0', '0', ' ', '0', '0', ':', '0', '0', ':', '0', '0');
  const __m128i kMost = _mm_setr_epi8(9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9);
  // The pairs' bounds at their first places: month, day, hour, minute,
  // second.
  const char cAny = static_cast<char>(0xFF);
  const __m128i kPairMost = _mm_setr_epi8(cAny, cAny, 12, cAny, cAny, 31, cAny, cAny, 23, cAny,
                                          cAny, 59, cAny, cAny, 59, cAny);
  const __m128i x =
      _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3)), kPattern);
  // Ten times a place (16-bit shifts: a place of 0 to 9 shifted by 3 stays
  // in its byte) plus the next place.
  const __m128i x10 = _mm_add_epi8(_mm_slli_epi16(x, 3), _mm_slli_epi16(x, 1));
  const __m128i pairs = _mm_add_epi8(x10, _mm_srli_si128(x, 1));
  const __m128i over = _mm_or_si128(_mm_subs_epu8(x, kMost), _mm_subs_epu8(pairs, kPairMost));
  const unsigned int nBlockOk =
      static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())));
  // The year's four digits.
  const uint32_t y = CellText_dwWordAt(p) ^ 0x30303030u;
  const uint32_t dwYearMisses = ((y + 0x76767676u) | y) & 0x80808080u;
  // Bitwise, not short-circuit: one test for every fact.
  if ((nBlockOk != 0xFFFFu) | (dwYearMisses != 0)) return nWriteDateTime(st, p, n, pSlot, nCapacity);
  // Lanes 1, 4 and 7 hold the month's, the hour's and the second's pairs
  // in their low bytes; lanes 2 and 5 the day's and the minute's in their
  // high bytes. 32-bit lanes of the products: the month times 256, the
  // day, the hour's and minute's seconds, the seconds.
  const __m128i kLowWeights = _mm_setr_epi16(0, 256, 0, 0, 3600, 0, 0, 1);
  const __m128i kHighWeights = _mm_setr_epi16(0, 0, 1, 0, 0, 60, 0, 0);
  const __m128i low = _mm_and_si128(pairs, _mm_set1_epi16(0x00FF));
  const __m128i high = _mm_srli_epi16(pairs, 8);
  const __m128i parts =
      _mm_add_epi32(_mm_madd_epi16(low, kLowWeights), _mm_madd_epi16(high, kHighWeights));
  const __m128i sums = _mm_add_epi32(parts, _mm_srli_si128(parts, 4));
  const uint32_t dwMonthDay = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
  const uint32_t dwSeconds = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  const uint32_t adw[2] = {(CellText_nFourDigits(y) << 16) | dwMonthDay, dwSeconds * 1000u};
  std::memcpy(pSlot, adw, 8);
  return 8;
}

__attribute__((target("sse2"), force_align_arg_pointer)) int nWriteDateTimeSSE2(
    const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
    unsigned int nCapacity) {
  return nDateTimeSSE2(st, p, n, pSlot, nCapacity);
}

int nWriteUTF8ToUTF16(const stSlotWriter&, const char* p, size_t n, unsigned char* pSlot,
                      unsigned int nCapacity) {
  // Ill-formed text keeps the converters' lenient reading.
  // The whole rest of the slot is zeroed, not only what the last row wrote
  // past this one's end: the slot is the record buffer's, which the program
  // and a row put back from the record cache write too, so nothing here
  // knows what stands past the text.
  unsigned int nUnits = 0;
  if (!CellText_bUTF8ToUTF16(p, n, pSlot, nRoom(nCapacity, 2) / 2, &nUnits)) return -1;
  ZeroRest(pSlot + 2 * nUnits, nCapacity - 2 * nUnits);
  return static_cast<int>(2 * nUnits);
}

int nWrite1252ToUTF16(const stSlotWriter&, const char* p, size_t n, unsigned char* pSlot,
                      unsigned int nCapacity) {
  const unsigned int nUnits = CellText_nCP1252ToUTF16(p, n, pSlot, nRoom(nCapacity, 2) / 2);
  std::memset(pSlot + 2 * nUnits, 0, nCapacity - 2 * nUnits);
  return static_cast<int>(2 * nUnits);
}

int nWriteAnsiCopy(const stSlotWriter&, const char* p, size_t n, unsigned char* pSlot,
                   unsigned int nCapacity) {
  const unsigned int nBytes = n > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<unsigned int>(n);
  return static_cast<int>(nCopyToSlot(p, nBytes, pSlot, nCapacity, 1));
}

int nWriteUTF8To1252(const stSlotWriter& st, const char* p, size_t n, unsigned char* pSlot,
                     unsigned int nCapacity) {
  // ASCII reads the same in both.
  if (bPlainAscii(p, n)) return nWriteAnsiCopy(st, p, n, pSlot, nCapacity);
  if (!CellText_bWellFormedUTF8(p, n)) return -1;
  // What fits the slot, converted on the stack piece by piece: the rest of a
  // long cell never needs converting. Code page 1252 writes a byte for every
  // character ("?" for those it lacks), so a piece never fails once the
  // text is well-formed.
  constexpr unsigned int kPiece = 256;
  const unsigned int nRoomBytes = nRoom(nCapacity, 1);
  wchar_t awc[kPiece];
  char ach[kPiece];
  unsigned int nDone = 0;
  size_t i = 0;
  while (i < n && nDone < nRoomBytes) {
    size_t nUsed = 0;
    const unsigned int nLeft = nRoomBytes - nDone;
    const unsigned int nChars =
        CellText_nUTF8ToWide(p + i, n - i, awc, nLeft < kPiece ? nLeft : kPiece, &nUsed);
    if (nChars == 0) break;  // the first NUL ends the text
    const int nBytes = WideCharToMultiByte(kCodePage1252, 0, awc, static_cast<int>(nChars), ach,
                                           static_cast<int>(sizeof ach), nullptr, nullptr);
    if (nBytes != static_cast<int>(nChars)) return -1;
    std::memcpy(pSlot + nDone, ach, nChars);
    nDone += nChars;
    i += nUsed;
  }
  std::memset(pSlot + nDone, 0, nCapacity - nDone);
  return static_cast<int>(nDone);
}

int nWriteBinary(const stSlotWriter&, const char* p, size_t n, unsigned char* pSlot,
                 unsigned int nCapacity) {
  DBText_WriteBinary(reinterpret_cast<const unsigned char*>(p), n, pSlot, nCapacity);
  return nCapacity >= 2 ? (pSlot[0] | (pSlot[1] << 8)) : 0;
}

// The range of an integer type of the language (2 UI1 .. 9 I8, 14 UIX) as
// a cell of at most nine digits can reach it: the largest value and the
// largest magnitude of a negative one, both within 32 bits. False for the
// other number types (money, reals).
bool bShortIntegerRange(unsigned short nVX, unsigned int* pnMax, unsigned int* pnNegativeMax) {
  switch (nVX) {
    case 2: *pnMax = 0xFFu; *pnNegativeMax = 0; return true;
    case 3: *pnMax = 0xFFFFu; *pnNegativeMax = 0; return true;
    case 4: case 5: case 14: *pnMax = 0xFFFFFFFFu; *pnNegativeMax = 0; return true;
    case 6: *pnMax = 0x7Fu; *pnNegativeMax = 0x80u; return true;
    case 7: *pnMax = 0x7FFFu; *pnNegativeMax = 0x8000u; return true;
    case 8: *pnMax = 0x7FFFFFFFu; *pnNegativeMax = 0x80000000u; return true;
    case 9: *pnMax = 0xFFFFFFFFu; *pnNegativeMax = 0xFFFFFFFFu; return true;
    default: return false;
  }
}

stSlotWriter Writer(PFN_SLOT_WRITE pfn, const char* pszName, unsigned short nVX,
                    eNA_ITEMTYPE eItem) {
  stSlotWriter st;
  st.pfnWrite = pfn;
  // The row writers' copies, by the function they stand for.
  if (pfn == nWriteInteger) st.eInline = SLOTINLINE_INTEGER;
  if (pfn == nWriteDecimalForm) st.eInline = SLOTINLINE_DECIMAL_FORM;
  if (pfn == CellText_nUTF8ToUTF16SlotSSE2) st.eInline = SLOTINLINE_UTF16_SSE2;
  if (pfn == nWriteDateTimeSSE2) st.eInline = SLOTINLINE_DATETIME_SSE2;
  st.pszName = pszName;
  st.nVXType = nVX;
  st.eItem = eItem;
  return st;
}

}  // namespace

stSlotWriter SlotWriter_stChoose(const stCellFacts& stFacts, CNAConvertVariant* pclHolder,
                                 unsigned int nCodePage) {
  stSlotWriter stNone;
  if (pclHolder == nullptr || pclHolder->eGetVarType() != NA_VT_BUFFER ||
      pclHolder->pbyGetBuffer() == nullptr || !pclHolder->bInitBufferDB())
    return stNone;
  const unsigned short nVX = pclHolder->nGetVXType();
  const eNA_ITEMTYPE eItem = pclHolder->eNAGetItemTypeAnalyse();
  const eCELLKIND eKind = stFacts.eKind;
  // Blob cells and BIT cells have rules of their own on the holder's road;
  // date cells reach non-temporal slots reshaped by it.
  const bool bPlainText = eKind != CELL_BLOB && eKind != CELL_BIT && eKind != CELL_DATE;

  if (DBText_nNumberSize(nVX) != 0) {
    if (eKind == CELL_BIT) return Writer(nWriteBitNumber, "bit number", nVX, eItem);
    if (!bPlainText) return stNone;
    unsigned int nMax = 0, nNegativeMax = 0;
    if (bShortIntegerRange(nVX, &nMax, &nNegativeMax)) {
      stSlotWriter st = Writer(nWriteInteger, "integer", nVX, eItem);
      st.nNumberBytes = static_cast<unsigned int>(DBText_nNumberSize(nVX));
      st.nShortMax = nMax;
      st.nShortNegativeMax = nNegativeMax;
      return st;
    }
    // A double slot where the processor has SSE2: the general reading
    // reads the commonest texts by the same SSE2 division there.
    if (nVX == VX_R8 && CellText_bRoadAvailable(CELLTEXT_SSE2))
      return Writer(nWriteDoubleSSE2, "double", nVX, eItem);
    return Writer(nWriteNumber, "number", nVX, eItem);
  }
  if (nVX == VX_DECIMAL) {
    if (!bPlainText) return stNone;
    INAItemDescription* piItem = pclHolder->piGetItemAnalyse();
    if (eItem == NA_IT_DECIMAL && piItem != nullptr) {
      const int nScale = piItem->nGetDecimalPart();
      const int nPrecision = piItem->nGetIntegerPart() + nScale;
      if (DecimalSlot_bValidDigits(nPrecision, nScale)) {
        stSlotWriter st = Writer(nWriteDecimalDigits, "decimal digits", nVX, eItem);
        st.nPrecision = nPrecision;
        st.nScale = nScale;
        return st;
      }
    }
    return Writer(nWriteDecimalForm, "decimal form", nVX, eItem);
  }
  if (nVX == VX_DUREE) {
    if (bPlainText) return Writer(nWriteDuration, "duration", nVX, eItem);
    return stNone;
  }
  if (bTemporalSlotType(nVX)) {
    // The item says which layout the slot takes; without one the holder
    // refuses the cell.
    if (eKind == CELL_DATE && eItem == NA_IT_DATETIME)
      return Writer(CellText_bRoadAvailable(CELLTEXT_SSE2) ? nWriteDateTimeSSE2 : nWriteDateTime,
                    "date-time", nVX, eItem);
    if (eKind == CELL_DATE && eItem != NA_IT_EMPTY)
      return Writer(nWriteTemporal, "temporal", nVX, eItem);
    return stNone;
  }
  if (!bPlainText) return stNone;
  if (bWideSlotType(nVX)) {
    if (nCodePage == kCodePageUTF8) {
      // Where the processor has SSE2, the text and the rest's zeros by
      // blocks of sixteen bytes, in one call.
      return Writer(CellText_bRoadAvailable(CELLTEXT_SSE2) ? CellText_nUTF8ToUTF16SlotSSE2
                                                           : nWriteUTF8ToUTF16,
                    "utf-8 to utf-16", nVX, eItem);
    }
    if (nCodePage == kCodePage1252) return Writer(nWrite1252ToUTF16, "1252 to utf-16", nVX, eItem);
    return stNone;
  }
  if (bAnsiSlotType(nVX)) {
    const unsigned int nLanguage = static_cast<unsigned int>(pclHolder->nGetLanguageCodePage());
    if (nCodePage == nLanguage) return Writer(nWriteAnsiCopy, "8-bit copy", nVX, eItem);
    if (nCodePage == kCodePageUTF8 && nLanguage == kCodePage1252)
      return Writer(nWriteUTF8To1252, "utf-8 to 1252", nVX, eItem);
    return stNone;
  }
  if (nVX == VX_BIN) return Writer(nWriteBinary, "binary", nVX, eItem);
  return stNone;
}

bool SlotWriter_bCellsCanFill(const stCellFacts& stFacts, unsigned short nVXType) {
  if (stFacts.eKind != CELL_BLOB || !stFacts.bBinaryCharset) return true;
  return DBText_nNumberSize(nVXType) == 0 && nVXType != VX_DECIMAL && nVXType != VX_DUREE &&
         !bTemporalSlotType(nVXType);
}

namespace {

// A blob cell SlotWriter_bThroughHolder gives as bytes (a binary analysis
// item) or as the language's text (a binary database item, or none over a
// binary character set) rather than as database text.
bool bBlobNotAsText(const CNAConvertVariant* pclValue, const stCellFacts& stFacts) {
  const eNA_ITEMTYPE eAnalysis = pclValue->eNAGetItemTypeAnalyse();
  if (eAnalysis == NA_IT_MEMOBINAIRE || eAnalysis == NA_IT_BINAIRE) return true;
  const eNA_ITEMTYPE eDatabase = pclValue->eNAGetItemTypeDatabase();
  return eDatabase == NA_IT_MEMOBINAIRE || eDatabase == NA_IT_BINAIRE ||
         (eDatabase == NA_IT_EMPTY && stFacts.bBinaryCharset);
}

// A cell of bytes that SlotWriter_bThroughHolder gives as a blob's: a blob
// cell by bBlobNotAsText; a string cell of the binary character set
// (BINARY, VARBINARY, X'..', UNHEX(), CAST(.. AS BINARY)) when no item
// describes the holder (the SQL interface's values), where its bytes are
// no UTF-8. A described holder keeps its items' rules.
bool bBytesNotAsText(const CNAConvertVariant* pclValue, const stCellFacts& stFacts) {
  if (stFacts.eKind == CELL_BLOB) return bBlobNotAsText(pclValue, stFacts);
  return stFacts.eKind == CELL_TEXT && stFacts.bBinaryCharset &&
         pclValue->eNAGetItemTypeAnalyse() == NA_IT_EMPTY &&
         pclValue->eNAGetItemTypeDatabase() == NA_IT_EMPTY;
}

}  // namespace

bool SlotWriter_bCellAsDatabaseText(const CNAConvertVariant* pclHolder,
                                    const stCellFacts& stFacts) {
  if (stFacts.eKind == CELL_DATE || stFacts.eKind == CELL_BIT) return false;
  return !bBytesNotAsText(pclHolder, stFacts);
}

int SlotWriter_bThroughHolder(CNAConvertVariant* pclValue, const stCellFacts& stFacts,
                              const char* pCell, size_t nBytes, unsigned int nCodePage,
                              unsigned int nLanguageCodePage) {
  if (pCell == nullptr) {
    pclValue->SetNull();
    return 1;
  }
  const unsigned int n = static_cast<unsigned int>(nBytes);
  if (stFacts.eKind == CELL_DATE) {
    // The holders' date form is YYYYMMDD; both forms read the same into
    // date and date-time items, and a text item keeps the holders' form.
    char szDate[64];
    if (n < sizeof szDate) {
      unsigned int k = 0;
      for (unsigned int i = 0; i < n; ++i)
        if (pCell[i] != '-') szDate[k++] = pCell[i];
      szDate[k] = '\0';
      return pclValue->bSetValueDB(szDate, k, nCodePage);
    }
    std::string clDate;
    for (unsigned int i = 0; i < n; ++i)
      if (pCell[i] != '-') clDate.push_back(pCell[i]);
    return pclValue->bSetValueDB(clDate.data(), static_cast<unsigned int>(clDate.size()),
                                 nCodePage);
  }
  if (stFacts.eKind == CELL_BIT) {
    // A binary item takes the bytes as they come; any other item the number
    // they make, as decimal text (what the holder reads for every number
    // and text type).
    const eNA_ITEMTYPE eItem = pclValue->eNAGetItemType();
    if (eItem != NA_IT_BINAIRE && eItem != NA_IT_MEMOBINAIRE) {
      unsigned long long ull = 0;
      for (unsigned int i = 0; i < n; ++i) ull = (ull << 8) | static_cast<unsigned char>(pCell[i]);
      char szNumber[24];
      const auto stResult = std::to_chars(szNumber, szNumber + sizeof szNumber, ull);
      return pclValue->bSetValueDB(szNumber, static_cast<unsigned int>(stResult.ptr - szNumber),
                                   nCodePage);
    }
  }
  if (bBytesNotAsText(pclValue, stFacts)) {
    const eNA_ITEMTYPE eAnalysis = pclValue->eNAGetItemTypeAnalyse();
    if (eAnalysis == NA_IT_MEMOBINAIRE || eAnalysis == NA_IT_BINAIRE)
      return pclValue->bSetValue(reinterpret_cast<const unsigned char*>(pCell), n);
    // A binary database item.
    const eNA_ITEMTYPE eItem = pclValue->eNAGetItemType();
    if (eItem == NA_IT_UNICODE || eItem == NA_IT_MEMOUNICODE) {
      // The bytes are wide characters as the program stored them.
      std::wstring clWide(n / sizeof(wchar_t), L'\0');
      if (!clWide.empty()) std::memcpy(clWide.data(), pCell, clWide.size() * sizeof(wchar_t));
      return pclValue->bSetValue(clWide.c_str(), static_cast<unsigned int>(clWide.size()));
    }
    return pclValue->bSetValueDB(pCell, n, nLanguageCodePage);
  }
  return pclValue->bSetValueDB(pCell, n, nCodePage);
}

namespace {

// The start of a row writer's step: the cell and the slot it goes to, or
// false when the step is not the writer's (the row writer stops there).
[[gnu::always_inline]] inline bool bStepSlot(const stSlotStep& stStep, const char* const* apCells,
                                             const unsigned long* anLengths, const char** pp,
                                             size_t* pn, unsigned char** ppSlot) {
  const stSlotWriter* const pWriter = stStep.pWriter;
  if (pWriter == nullptr) return false;
  const char* const p = apCells[stStep.nCell];
  const size_t n = anLengths[stStep.nCell];
  if ((p == nullptr) | (n == 0)) return false;
  unsigned char* const pSlot = stStep.pclHolder->pbySlotFor(*pWriter);
  if (pSlot == nullptr) return false;
  *pp = p;
  *pn = n;
  *ppSlot = pSlot;
  return true;
}

// Its end, for a cell written: the holder reads the slot as its value, the
// column's flag set.
[[gnu::always_inline]] inline void MarkStepWritten(const stSlotStep& stStep, int nUsed,
                                                   unsigned char* pbyFlags) {
  stStep.pclHolder->SetWrittenInSlot(static_cast<unsigned int>(nUsed));
  pbyFlags[stStep.nFlagByte] |= stStep.byFlagMask;
}

// A memo's text step (stStep.pclMemo non-null): the cell by the memo's one
// step, the memo marked present; false, for the caller to stop there, when
// the cell is NULL or empty, the memo's road was chosen anew, or the step
// declines. copyAscii copies an ASCII memo's text (PFN_CELLTEXT_COPY's
// form).
template <class FnCopy>
[[gnu::always_inline]] inline bool bMemoTextStep(const stSlotStep& stStep,
                                                 const char* const* apCells,
                                                 const unsigned long* anLengths,
                                                 unsigned char* pbyFlags, unsigned char* pbyValues,
                                                 uint32_t dwValuesBytes, FnCopy copyAscii) {
  CNAColumn* const pclMemo = stStep.pclMemo;
  const char* const p = apCells[stStep.nCell];
  const size_t n = anLengths[stStep.nCell];
  if ((p == nullptr) | (n == 0)) return false;
  if (pclMemo->nGetMemoRoadSerial() != stStep.nMemoRoadSerial) return false;
  if (!pclMemo->bSetMemoTextByStepWith(static_cast<CNAColumn::eMemoRoad>(stStep.eMemoRoad), p, n,
                                       copyAscii))
    return false;
  pbyFlags[stStep.nFlagByte] |= stStep.byFlagMask;
  // The buffer's rule for a memo present: its slot's first eight bytes
  // zeroed where the slot lies in the values area.
  if ((pbyValues != nullptr) & (stStep.dwMemoSlotEnd <= dwValuesBytes)) {
    constexpr uint32_t kZero = 0;
    unsigned char* const pbySlot = pbyValues + stStep.nMemoSlotOffset;
    std::memcpy(pbySlot, &kZero, 4);
    std::memcpy(pbySlot + 4, &kZero, 4);
  }
  return true;
}

size_t nWriteRowPlain(const stSlotStep* aSteps, size_t i, size_t nEnd,
                      const char* const* apCells, const unsigned long* anLengths,
                      unsigned char* pbyFlags, unsigned char* pbyValues, uint32_t dwValuesBytes) {
  // By pointer: the place answered is worked out once, at the end.
  const stSlotStep* pStep = aSteps + i;
  const stSlotStep* const pEnd = aSteps + nEnd;
  for (; pStep != pEnd; ++pStep) {
    const stSlotStep& stStep = *pStep;
    if (stStep.pWriter == nullptr) {
      if ((stStep.pclMemo != nullptr) &&
          bMemoTextStep(stStep, apCells, anLengths, pbyFlags, pbyValues, dwValuesBytes,
                        g_pfnCellTextCopyAscii))
        continue;
      break;
    }
    const char* p;
    size_t n;
    unsigned char* pSlot;
    if (!bStepSlot(stStep, apCells, anLengths, &p, &n, &pSlot)) break;
    const stSlotWriter& st = *stStep.pWriter;
    const unsigned int nCapacity = stStep.pclHolder->nGetCapacity();
    int nUsed;
    switch (st.eInline) {
      case SLOTINLINE_INTEGER: nUsed = nWriteInteger(st, p, n, pSlot, nCapacity); break;
      case SLOTINLINE_DECIMAL_FORM: nUsed = nWriteDecimalForm(st, p, n, pSlot, nCapacity); break;
      default: nUsed = st.pfnWrite(st, p, n, pSlot, nCapacity); break;
    }
    if (nUsed < 0) break;
    MarkStepWritten(stStep, nUsed, pbyFlags);
  }
  return static_cast<size_t>(pStep - aSteps);
}

// The SSE2 copy of a memo's ASCII text, for the SSE2 row writer alone: a
// direct call where the plain road calls through g_pfnCellTextCopyAscii,
// its stack aligned already by the row writer's entry.
struct CopyAsciiSSE2 {
  KQ_CELLTEXT_SSE2 bool operator()(char* pOut, const char* p, size_t n) const {
    return kqcelltext::bCopyAsciiBodySSE2(pOut, p, n);
  }
};

// nWriteRowPlain with the SSE2 writers' bodies too; the stack realigned on
// entry, as every SSE2 entry's.
__attribute__((target("sse2"), force_align_arg_pointer)) size_t nWriteRowSSE2(
    const stSlotStep* aSteps, size_t i, size_t nEnd, const char* const* apCells,
    const unsigned long* anLengths, unsigned char* pbyFlags, unsigned char* pbyValues,
    uint32_t dwValuesBytes) {
  // By pointer: the place answered is worked out once, at the end.
  const stSlotStep* pStep = aSteps + i;
  const stSlotStep* const pEnd = aSteps + nEnd;
  for (; pStep != pEnd; ++pStep) {
    const stSlotStep& stStep = *pStep;
    if (stStep.pWriter == nullptr) {
      if ((stStep.pclMemo != nullptr) &&
          bMemoTextStep(stStep, apCells, anLengths, pbyFlags, pbyValues, dwValuesBytes,
                        CopyAsciiSSE2()))
        continue;
      break;
    }
    const char* p;
    size_t n;
    unsigned char* pSlot;
    if (!bStepSlot(stStep, apCells, anLengths, &p, &n, &pSlot)) break;
    const stSlotWriter& st = *stStep.pWriter;
    const unsigned int nCapacity = stStep.pclHolder->nGetCapacity();
    int nUsed;
    switch (st.eInline) {
      case SLOTINLINE_INTEGER: nUsed = nWriteInteger(st, p, n, pSlot, nCapacity); break;
      case SLOTINLINE_DECIMAL_FORM: nUsed = nWriteDecimalForm(st, p, n, pSlot, nCapacity); break;
      case SLOTINLINE_UTF16_SSE2:
        nUsed = kqcelltext::nUTF8ToUTF16SlotSSE2(p, n, pSlot, nCapacity);
        break;
      case SLOTINLINE_DATETIME_SSE2: nUsed = nDateTimeSSE2(st, p, n, pSlot, nCapacity); break;
      default: nUsed = st.pfnWrite(st, p, n, pSlot, nCapacity); break;
    }
    if (nUsed < 0) break;
    MarkStepWritten(stStep, nUsed, pbyFlags);
  }
  return static_cast<size_t>(pStep - aSteps);
}

}  // namespace

PFN_SLOT_WRITE_ROW SlotWriter_pfnRowWriter(eCELLTEXTROAD eRoad) {
  return eRoad == CELLTEXT_SSE2 && CellText_bRoadAvailable(CELLTEXT_SSE2) ? nWriteRowSSE2
                                                                         : nWriteRowPlain;
}

int SlotWriter_nWriteInSlot(const stSlotWriter& stWriter, CNAConvertVariant* pclHolder,
                            const char* p, size_t n) {
  if (stWriter.pfnWrite == nullptr || p == nullptr || n == 0) return -1;
  // The holder's own test of its slot and type, as the fetch's fill loop
  // calls it: one rule for both roads.
  return pclHolder->nWriteSlot(stWriter, p, n);
}

int SlotWriter_bWrite(const stSlotWriter& stWriter, CNAConvertVariant* pclHolder,
                      const stCellFacts& stFacts, const char* p, size_t n, unsigned int nCodePage,
                      unsigned int nLanguageCodePage) {
  if (SlotWriter_nWriteInSlot(stWriter, pclHolder, p, n) >= 0) return 1;
  return SlotWriter_bThroughHolder(pclHolder, stFacts, p, n, nCodePage, nLanguageCodePage);
}
