// Fetched cells straight into a slot's bytes: see cell_text.h.
#include "items/cell_text.h"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "core/char_conv.h"
#include "items/cell_text_sse2.h"

namespace {

constexpr int kMaxDecimalDigits = 38;

// coefficient = coefficient * m + d over four 32-bit limbs (the build is
// 32-bit: no 128-bit type, and 64-bit division is a library call); m is a
// power of ten, so that nine digits at a time join the coefficient in one
// pass over the limbs.
void MulAdd(uint32_t (&a)[4], uint32_t m, uint32_t d) {
  uint64_t carry = d;
  for (uint32_t& w : a) {
    const uint64_t v = uint64_t(w) * m + carry;
    w = static_cast<uint32_t>(v);
    carry = v >> 32;
  }
}

constexpr uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};

void PutUnit(unsigned char* p, unsigned int c) {
  p[0] = static_cast<unsigned char>(c);
  p[1] = static_cast<unsigned char>(c >> 8);
}

// One character as UTF-16 at unit nUnits; false when it does not fit whole.
bool bPutChar(unsigned int c, unsigned char* pOut, unsigned int nMaxUnits, unsigned int* pnUnits) {
  const unsigned int n = *pnUnits;
  if (c >= 0x10000) {
    if (n + 2 > nMaxUnits) return false;
    c -= 0x10000;
    PutUnit(pOut + 2 * n, 0xD800 + (c >> 10));
    PutUnit(pOut + 2 * n + 2, 0xDC00 + (c & 0x3FF));
    *pnUnits = n + 2;
    return true;
  }
  if (n + 1 > nMaxUnits) return false;
  PutUnit(pOut + 2 * n, c);
  *pnUnits = n + 1;
  return true;
}

// The length of the sequence a lead byte opens (0: not a lead byte).
unsigned int nSequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

namespace {

// The coefficient's 16 bytes, least significant first: a, the sign spread
// over the words above it (the build is little-endian: the words as they
// stand).
void PutCoefficient(const uint32_t (&a)[4], unsigned char* pForm) { std::memcpy(pForm + 2, a, 16); }

// The form of v (nine digits at most) times 10 to the -nScale, negative
// when bNegative. The language drops a zero's decimals with its sign.
[[gnu::always_inline]] inline void PutShortForm(uint32_t v, int nScale, bool bNegative,
                                                unsigned char* pForm) {
  const bool bSigned = bNegative & (v != 0);
  const uint32_t dwHigh = bSigned ? 0xFFFFFFFFu : 0u;
  const uint32_t a[4] = {bSigned ? 0u - v : v, dwHigh, dwHigh, dwHigh};
  pForm[0] = static_cast<unsigned char>(kMaxDecimalDigits);
  pForm[1] = static_cast<unsigned char>(v != 0 ? nScale : 0);
  PutCoefficient(a, pForm);
}

// CellText_bDecimalForm of a cell of at most nine digits (the commonest
// amounts), read in one pass in 32 bits. False, pForm untouched, for any
// other cell: the general reading then decides.
bool bShortDecimalForm(const char* p, size_t n, unsigned char* pForm) {
  size_t i = 0;
  bool bNegative = false;
  if ((p[0] == '-') | (p[0] == '+')) {
    bNegative = p[0] == '-';
    i = 1;
  }
  // The commonest amount first: its reading is inline for the writers.
  if (CellText_bAmountForm(p, n, pForm)) return true;
  const size_t nIntStart = i;
  uint32_t v = CellText_dwDigitRun(p, n, &i);
  size_t nDigits = i - nIntStart;
  int nScale = 0;
  if (i < n && p[i] == '.') {
    const size_t nDecStart = ++i;
    const uint32_t dwDecimals = CellText_dwDigitRun(p, n, &i);
    nScale = static_cast<int>(i - nDecStart);
    nDigits += i - nDecStart;
    if (nDigits > 9) return false;
    v = v * kPowersOfTen[nScale] + dwDecimals;
  }
  // Read for every DECIMAL cell: the facts joined without a branch each.
  if ((i != n) | (nDigits == 0) | (nDigits > 9)) return false;
  PutShortForm(v, nScale, bNegative, pForm);
  return true;
}

}  // namespace

bool CellText_bDecimalForm(const char* p, size_t n, unsigned char* pForm) {
  if (p == nullptr) return false;
  // Eleven bytes hold nine digits, a sign and a point.
  if (((n > 0) & (n <= 11)) && bShortDecimalForm(p, n, pForm)) return true;
  size_t i = 0;
  bool bNegative = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) {
    bNegative = p[i] == '-';
    ++i;
  }
  // The integer digits, then the point and the decimals: where each run
  // starts and ends is found first, so that the digits themselves join the
  // coefficient in a loop that tests nothing else.
  const size_t nIntStart = i;
  while (i < n && static_cast<unsigned char>(p[i]) - unsigned{'0'} <= 9u) ++i;
  const size_t nIntEnd = i;
  size_t nDecStart = i, nDecEnd = i;
  if (i < n && p[i] == '.') {
    nDecStart = ++i;
    while (i < n && static_cast<unsigned char>(p[i]) - unsigned{'0'} <= 9u) ++i;
    nDecEnd = i;
  }
  const size_t nDecimals = nDecEnd - nDecStart;
  if (nIntEnd == nIntStart && nDecimals == 0) return false;
  if (i != n || nDecimals > static_cast<size_t>(kMaxDecimalDigits)) return false;
  // Leading zeros add nothing (the first significant digit may be a
  // decimal one).
  size_t k = nIntStart;
  while (k < nIntEnd && p[k] == '0') ++k;
  if (k == nIntEnd) {
    k = nDecStart;
    while (k < nDecEnd && p[k] == '0') ++k;
  }
  const size_t nSignificant = k < nIntEnd ? (nIntEnd - k) + nDecimals : nDecEnd - k;
  if (nSignificant > static_cast<size_t>(kMaxDecimalDigits)) return false;
  // Significant digits gather in a 32-bit word, nine at most, and join the
  // coefficient together: a DECIMAL cell of up to nine digits costs one
  // pass over the limbs.
  uint32_t a[4] = {0, 0, 0, 0};
  uint32_t nPending = 0;
  int nPendingDigits = 0;
  auto TakeRun = [&](size_t nFrom, size_t nTo) {
    for (size_t j = nFrom; j < nTo; ++j) {
      if (nPendingDigits == 9) {
        MulAdd(a, kPowersOfTen[9], nPending);
        nPending = 0;
        nPendingDigits = 0;
      }
      nPending = nPending * 10 + static_cast<uint32_t>(p[j] - '0');
      ++nPendingDigits;
    }
  };
  if (k < nIntEnd) {
    TakeRun(k, nIntEnd);
    TakeRun(nDecStart, nDecEnd);
  } else {
    TakeRun(k, nDecEnd);
  }
  if (nPendingDigits > 0) MulAdd(a, kPowersOfTen[nPendingDigits], nPending);
  int nScale = static_cast<int>(nDecimals);
  if (nSignificant == 0) {
    // The language drops a zero's decimals with its sign.
    nScale = 0;
    bNegative = false;
  }
  if (bNegative) {
    uint64_t carry = 1;
    for (uint32_t& w : a) {
      const uint64_t v = uint64_t(~w) + carry;
      w = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
  }
  pForm[0] = static_cast<unsigned char>(kMaxDecimalDigits);
  pForm[1] = static_cast<unsigned char>(nScale);
  PutCoefficient(a, pForm);
  return true;
}

namespace {

// Whether a word holds a byte of 0x80 or more, or a NUL (whose "minus one"
// borrows into its high bit; a borrow passes on only from such a byte):
// false exactly when the word is four bytes 1 to 127.
inline bool bStopsAscii(uint32_t w) { return ((w | (w - 0x01010101u)) & 0x80808080u) != 0; }
// Whether any of two (items/cell_text_sse2.h) or four words read in turn
// stops ASCII: the words' stop bits gathered before the one mask and the
// one test.
using kqcelltext::bStops8;
inline bool bStops16(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return ((a | b | c | d | (a - 0x01010101u) | (b - 0x01010101u) | (c - 0x01010101u) |
           (d - 0x01010101u)) &
          0x80808080u) != 0;
}

}  // namespace

size_t CellText_nAsciiPrefix(const char* psz, size_t n) {
  if (psz == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
  size_t i = 0;
  // Sixteen bytes at a time with one test, then eight, then four; the bytes
  // then say where it stops.
  for (; n - i >= 16; i += 16) {
    if (bStops16(CellText_dwWordAt(p + i), CellText_dwWordAt(p + i + 4),
                 CellText_dwWordAt(p + i + 8), CellText_dwWordAt(p + i + 12)))
      break;
  }
  if (n - i >= 8 && !bStops8(CellText_dwWordAt(p + i), CellText_dwWordAt(p + i + 4))) i += 8;
  if (n - i >= 4 && !bStopsAscii(CellText_dwWordAt(p + i))) i += 4;
  // A tail of one to three bytes after ASCII words: the text's last word,
  // which overlaps what was read, answers for it at once.
  // (The facts before the read joined without a branch each.)
  if (((n - i < 4) & (n >= 4) & (i < n)) && !bStopsAscii(CellText_dwWordAt(p + n - 4))) return n;
  while (i < n && p[i] - 1u < 0x7Fu) ++i;
  return i;
}

namespace {

bool bCopyAsciiPlain(char* pOut, const char* psz, size_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
  unsigned char* q = reinterpret_cast<unsigned char*>(pOut);
  // CellText_nAsciiPrefix's steps, each word read once, tested and then
  // stored (a memo's text, row after row: the test and the copy were two
  // passes over it).
  // A block is read into words at once and stored from them whole.
  size_t i = 0;
  uint32_t w[4];
  for (; n - i >= 16; i += 16) {
    std::memcpy(w, p + i, 16);
    if (bStops16(w[0], w[1], w[2], w[3])) return false;
    std::memcpy(q + i, w, 16);
  }
  if (n - i >= 8) {
    std::memcpy(w, p + i, 8);
    if (bStops8(w[0], w[1])) return false;
    std::memcpy(q + i, w, 8);
    i += 8;
  }
  if (n - i >= 4) {
    const uint32_t a = CellText_dwWordAt(p + i);
    if (bStopsAscii(a)) return false;
    std::memcpy(q + i, &a, 4);
    i += 4;
  }
  if (i == n) return true;
  // One to three bytes left: the text's last word, which overlaps what was
  // copied (with the same bytes), when there is one.
  if (n >= 4) {
    const uint32_t a = CellText_dwWordAt(p + n - 4);
    if (bStopsAscii(a)) return false;
    std::memcpy(q + n - 4, &a, 4);
    return true;
  }
  for (; i < n; ++i) {
    if (p[i] - 1u >= 0x7Fu) return false;
    q[i] = p[i];
  }
  return true;
}

}  // namespace

bool CellText_bWellFormedUTF8(const char* psz, size_t n) {
  if (psz == nullptr) return n == 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
  size_t i = CellText_nAsciiPrefix(psz, n);
  while (i < n) {
    // ASCII runs first: most cells are nothing else.
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const unsigned int nLen = nSequenceLength(p[i]);
    if (nLen == 0 || n - i < nLen) return false;
    for (unsigned int k = 1; k < nLen; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    // The second byte's range excludes overlong forms, surrogates and what
    // lies past U+10FFFF.
    if (p[i] == 0xE0 && p[i + 1] < 0xA0) return false;
    if (p[i] == 0xED && p[i + 1] > 0x9F) return false;
    if (p[i] == 0xF0 && p[i + 1] < 0x90) return false;
    if (p[i] == 0xF4 && p[i + 1] > 0x8F) return false;
    i += nLen;
  }
  return true;
}

namespace {

// The character of the well-formed sequence at p, its length in *pnLen.
unsigned int nDecodeChar(const unsigned char* p, unsigned int* pnLen) {
  const unsigned int c = p[0];
  const unsigned int nLen = nSequenceLength(static_cast<unsigned char>(c));
  *pnLen = nLen;
  switch (nLen) {
    case 2: return ((c & 0x1F) << 6) | (p[1] & 0x3F);
    case 3: return ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    case 4:
      return ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    default: return c;
  }
}

}  // namespace

unsigned int CellText_nUTF8ToWide(const char* psz, size_t n, wchar_t* pOut, unsigned int nMax,
                                  size_t* pnUsed) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
  unsigned int nChars = 0;
  size_t i = 0;
  while (i < n && nChars < nMax && p[i] != 0) {
    unsigned int nLen;
    pOut[nChars++] = static_cast<wchar_t>(nDecodeChar(p + i, &nLen));
    i += nLen;
  }
  if (pnUsed != nullptr) *pnUsed = i;
  return nChars;
}

namespace {

using kqcelltext::WidenWord;

// The run of ASCII (bytes 1 to 127) at p[*pi] widened to UTF-16 units at
// unit *pnUnits, up to the end of the text or of the room: sixteen bytes
// checked (one test) and widened at a time, then eight, then four, then the
// run's last four bytes (overlapping what was widened: the same units
// again) where they are ASCII, byte by byte only where a word stops. Stops before the first
// other byte (a NUL, or the lead of a longer sequence).
// Inlined into both callers: its place in and out of the text then stays in
// registers rather than go through memory by pointer.
[[gnu::always_inline]] inline void WidenAscii(const unsigned char* p, size_t n, size_t* pi,
                                              unsigned char* pOut, unsigned int nMaxUnits,
                                              unsigned int* pnUnits) {
  const size_t nStart = *pi;
  const unsigned int nUnits = *pnUnits;
  const size_t nRoom = nMaxUnits - nUnits;
  const size_t nEnd = nStart + (n - nStart < nRoom ? n - nStart : nRoom);
  // The unit of byte nStart: byte i goes to pTo + 2 * (i - nStart).
  unsigned char* const pTo = pOut + 2 * static_cast<size_t>(nUnits);
  size_t i = nStart;
  // Each word read once (a block's words at once), checked, then widened
  // from what was read.
  uint32_t w4[4];
  for (; nEnd - i >= 16; i += 16) {
    std::memcpy(w4, p + i, 16);
    if (bStops16(w4[0], w4[1], w4[2], w4[3])) break;
    unsigned char* const q = pTo + 2 * (i - nStart);
    WidenWord(w4[0], q);
    WidenWord(w4[1], q + 8);
    WidenWord(w4[2], q + 16);
    WidenWord(w4[3], q + 24);
  }
  if (nEnd - i >= 8) {
    std::memcpy(w4, p + i, 8);
    if (!bStops8(w4[0], w4[1])) {
      unsigned char* const q = pTo + 2 * (i - nStart);
      WidenWord(w4[0], q);
      WidenWord(w4[1], q + 8);
      i += 8;
    }
  }
  if (nEnd - i >= 4) {
    const uint32_t w = CellText_dwWordAt(p + i);
    if (!bStopsAscii(w)) {
      WidenWord(w, pTo + 2 * (i - nStart));
      i += 4;
    }
  }
  if ((nEnd - i < 4) & (i < nEnd) & (nEnd - nStart >= 4)) {
    const uint32_t w = CellText_dwWordAt(p + nEnd - 4);
    if (!bStopsAscii(w)) {
      WidenWord(w, pTo + 2 * (nEnd - 4 - nStart));
      i = nEnd;
    }
  }
  for (; i < nEnd && p[i] - 1u < 0x7Fu; ++i) {
    pTo[2 * (i - nStart)] = p[i];
    pTo[2 * (i - nStart) + 1] = 0;
  }
  *pnUnits = nUnits + static_cast<unsigned int>(i - nStart);
  *pi = i;
}

}  // namespace

unsigned int kqcelltext::nUTF8ToUTF16From(const unsigned char* p, size_t n, size_t i,
                                          unsigned int nUnits, unsigned char* pOut,
                                          unsigned int nMaxUnits) {
  for (;;) {
    // A run of ASCII widened as it stands, then one other character.
    WidenAscii(p, n, &i, pOut, nMaxUnits, &nUnits);
    // A converted text ends at its terminator.
    if (i >= n || p[i] == 0 || nUnits >= nMaxUnits) break;
    // A cut or ill-formed sequence (outside the contract) ends the text
    // rather than be read past the cell.
    const unsigned int nLen = nSequenceLength(p[i]);
    if (nLen == 0 || nLen > n - i) break;
    unsigned int nDecoded;
    if (!bPutChar(nDecodeChar(p + i, &nDecoded), pOut, nMaxUnits, &nUnits)) break;
    i += nLen;
  }
  return nUnits;
}

namespace {

using kqcelltext::nUTF8ToUTF16From;

}  // namespace

unsigned int CellText_nUTF8ToUTF16(const char* psz, size_t n, unsigned char* pOut,
                                   unsigned int nMaxUnits) {
  return nUTF8ToUTF16From(reinterpret_cast<const unsigned char*>(psz), n, 0, 0, pOut, nMaxUnits);
}

namespace {

bool bUTF8ToUTF16Plain(const char* psz, size_t n, unsigned char* pOut, unsigned int nMaxUnits,
                       unsigned int* pnUnits) {
  // One pass for the common cell: its ASCII widened as it is read. Only
  // what follows the ASCII start is checked, and converted once checked.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
  size_t i = 0;
  unsigned int nUnits = 0;
  if (p != nullptr) WidenAscii(p, n, &i, pOut, nMaxUnits, &nUnits);
  if (i < n) {
    if (!CellText_bWellFormedUTF8(psz + i, n - i)) return false;
    if (p[i] != 0 && nUnits < nMaxUnits) nUnits = nUTF8ToUTF16From(p, n, i, nUnits, pOut, nMaxUnits);
  }
  *pnUnits = nUnits;
  return true;
}

}  // namespace

unsigned int CellText_nCP1252ToUTF16(const char* p, size_t n, unsigned char* pOut,
                                     unsigned int nMaxUnits) {
  unsigned int nUnits = 0;
  for (size_t i = 0; i < n && p[i] != '\0'; ++i) {
    wchar_t c = 0;
    STR_CP1252ToWideChar(p + i, 1, &c, 1);
    if (!bPutChar(static_cast<unsigned int>(c), pOut, nMaxUnits, &nUnits)) break;
  }
  return nUnits;
}

// ---- The SSE2 roads
//
// The build targets every i386 processor, so SSE2 code is compiled for
// these functions alone and taken only where the processor has it (asked
// once, as the library loads). Each reads sixteen bytes a step, and never a
// byte outside the text: a text shorter than a block is read as two
// overlapping halves (eight bytes, then four), its last block overlapping
// the one before. A byte 1 to 127 is one greater than zero as a signed
// byte: one compare tells a block's sixteen bytes at once.

namespace {

using namespace kqcelltext;

#define KQ_SSE2 __attribute__((target("sse2")))
// The roads' entries, called from code built for any i386: the stack
// realigned on entry, so that a spill of an SSE register to it never
// faults under a caller that keeps only four-byte alignment.
#define KQ_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))

KQ_SSE2_ENTRY bool bCopyAsciiSSE2(char* pOut, const char* psz, size_t n) {
  return kqcelltext::bCopyAsciiBodySSE2(pOut, psz, n);
}

// bUTF8ToUTF16SSE2 for the callers that choose the road by the processor.
KQ_SSE2_ENTRY bool bUTF8ToUTF16SSE2Call(const char* p, size_t n, unsigned char* pOut,
                                        unsigned int nMaxUnits, unsigned int* pnUnits) {
  return bUTF8ToUTF16SSE2(p, n, pOut, nMaxUnits, pnUnits);
}

}  // namespace

KQ_SSE2_ENTRY int CellText_nUTF8ToUTF16SlotSSE2(const stSlotWriter&, const char* p, size_t n,
                                                unsigned char* pSlot, unsigned int nCapacity) {
  return kqcelltext::nUTF8ToUTF16SlotSSE2(p, n, pSlot, nCapacity);
}

namespace {

#undef KQ_SSE2
#undef KQ_SSE2_ENTRY

}  // namespace

// The plain road from the start (set when the image is loaded, before any
// initializer runs): a static initializer of another file that copies a
// text before this file's initializers have run takes it, never a null
// copier. Made this processor's road with g_bSSE2 below.
constinit PFN_CELLTEXT_COPY g_pfnCellTextCopyAscii = bCopyAsciiPlain;

namespace {

bool bProcessorHasSSE2() {
  __builtin_cpu_init();
  const bool bSSE2 = __builtin_cpu_supports("sse2") != 0;
  if (bSSE2) g_pfnCellTextCopyAscii = bCopyAsciiSSE2;
  return bSSE2;
}

// Asked once, as the library loads; read only after (false, the plain
// roads, until then).
const bool g_bSSE2 = bProcessorHasSSE2();

}  // namespace

bool CellText_bRoadAvailable(eCELLTEXTROAD eRoad) { return eRoad == CELLTEXT_PLAIN || g_bSSE2; }

bool CellText_bCopyAscii(char* pOut, const char* p, size_t n) {
  return g_bSSE2 ? bCopyAsciiSSE2(pOut, p, n) : bCopyAsciiPlain(pOut, p, n);
}

bool CellText_bUTF8ToUTF16(const char* p, size_t n, unsigned char* pOut, unsigned int nMaxUnits,
                           unsigned int* pnUnits) {
  return g_bSSE2 ? bUTF8ToUTF16SSE2Call(p, n, pOut, nMaxUnits, pnUnits)
                 : bUTF8ToUTF16Plain(p, n, pOut, nMaxUnits, pnUnits);
}

bool CellText_bCopyAsciiBy(eCELLTEXTROAD eRoad, char* pOut, const char* p, size_t n) {
  return eRoad == CELLTEXT_SSE2 && g_bSSE2 ? bCopyAsciiSSE2(pOut, p, n)
                                           : bCopyAsciiPlain(pOut, p, n);
}

bool CellText_bUTF8ToUTF16By(eCELLTEXTROAD eRoad, const char* p, size_t n, unsigned char* pOut,
                             unsigned int nMaxUnits, unsigned int* pnUnits) {
  return eRoad == CELLTEXT_SSE2 && g_bSSE2 ? bUTF8ToUTF16SSE2Call(p, n, pOut, nMaxUnits, pnUnits)
                                           : bUTF8ToUTF16Plain(p, n, pOut, nMaxUnits, pnUnits);
}
