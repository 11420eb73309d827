// Fetched cells straight into a slot's bytes: the readers the value holder's
// database text (CNAConvertVariant::bSetValueDB) uses so that the common
// cells of a row reach the record buffer with no heap call and no language
// value in between.
//
// Each reader accepts only the shapes whose result it can give exactly as
// the language's own reading would (wide text, then the language's cast);
// for anything else it answers false and the caller takes that slower road,
// which keeps its rounding, its overflow errors and its lenient reading of
// ill-formed text. So a false answer is "not here", never "invalid".
//
// The ASCII copy and the UTF-8 widening have two roads: one of 32-bit
// words, for every i386 processor, and one of SSE2 blocks of sixteen bytes,
// taken where the processor has SSE2 (asked once, as the library loads).
//
// Ownership: pure functions over the caller's buffers.
// Threads: no state but the processor's facts, set before any call; any
// thread may call.
#ifndef KQ230_ITEMS_CELL_TEXT_H_
#define KQ230_ITEMS_CELL_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

struct stSlotWriter;

// The language's 18-byte decimal form (kVXDecimalFormSize) of a DECIMAL
// cell: byte 0 the precision (38, as the language gives a decimal read from
// text), byte 1 the scale, bytes 2..17 the coefficient as a 128-bit two's-
// complement integer, least significant byte first. Zero has scale 0 and no
// sign whatever its text ("-0.00" is 0).
// Answers false (pForm untouched) unless p..p+n is [+-]digits[.digits] with
// a digit somewhere, at most 38 significant digits and at most 38 decimals:
// only then does the language store the digits as they stand, without
// rounding or an overflow to report.
// REQUIRES: pForm holds 18 bytes.
bool CellText_bDecimalForm(const char* p, size_t n, unsigned char* pForm);

// The four bytes at p as a word, the first the lowest (the build is
// little-endian), read where they stand, aligned or not.
inline uint32_t CellText_dwWordAt(const void* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The value of four digits read as a word less '0' in each byte (0 to 9
// each, the first the lowest byte): the pairs formed in place (ten times a
// byte plus the next, no carry out of a byte), then both pairs joined by
// one product whose bits 16 to 31 hold the first pair times 100 plus the
// second (the first alone stays below them).
inline uint32_t CellText_nFourDigits(uint32_t x) {
  const uint32_t t = (x * 10 + (x >> 8)) & 0x00FF00FFu;
  return (t * 0x00640001u) >> 16;
}

// The digits of p..p+n from *pi on, up to the first other byte or the end,
// read four at a time where four digits stand together: their value in 32
// bits (it wraps past nine digits: the caller counts them by how far *pi
// moved, and gives up past nine), *pi moved past them.
// REQUIRES: *pi <= n.
inline uint32_t CellText_dwDigitRun(const char* p, size_t n, size_t* pi) {
  size_t i = *pi;
  uint32_t v = 0;
  while (n - i >= 4) {
    // Each byte less '0': 0 to 9 for a digit only; what else a byte holds
    // sets its high bit after adding 0x76 (a carry out of one byte comes
    // only from a byte already seen as no digit).
    const uint32_t x = CellText_dwWordAt(p + i) ^ 0x30303030u;
    if (((x + 0x76767676u) | x) & 0x80808080u) break;
    v = v * 10000 + CellText_nFourDigits(x);
    i += 4;
  }
  for (; i < n; ++i) {
    const uint32_t d = static_cast<uint32_t>(static_cast<unsigned char>(p[i])) - uint32_t{'0'};
    if (d > 9) break;
    v = v * 10 + d;
  }
  *pi = i;
  return v;
}

// Whether p..p+n (4 to 8 bytes) is all digits, their value in *pv: two
// words that overlap, the first four bytes and the last four, read at
// once (no byte outside the text), the second's bytes that the first
// holds already masked to a '0' of no weight. An integer of a few digits,
// the commonest cell, then costs no loop.
// REQUIRES: 4 <= n <= 8.
inline bool CellText_bFewDigits(const char* p, size_t n, uint32_t* pv) {
  // The second word's bytes kept, by the count of digits past the first
  // four: none to all four (the lowest byte is the text's first).
  static constexpr uint32_t kTail[5] = {0u, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u,
                                        0xFFFFFFFFu};
  static constexpr uint32_t kScale[5] = {1u, 10u, 100u, 1000u, 10000u};
  const uint32_t a = CellText_dwWordAt(p) ^ 0x30303030u;
  const uint32_t b = CellText_dwWordAt(p + n - 4) ^ 0x30303030u;
  if (((a + 0x76767676u) | a | (b + 0x76767676u) | b) & 0x80808080u) return false;
  *pv = CellText_nFourDigits(a) * kScale[n - 4] + CellText_nFourDigits(b & kTail[n - 4]);
  return true;
}

// The commonest amount, inline for the writers that try it first: a sign
// or none, one to seven digits, a point and two decimals ("-123.45"). The
// point and the decimals are checked as one word with the digit before
// them; the digits before the point are read by two words at once where
// there are four or more. Its coefficient (the value in hundredths,
// negated in two's complement when the amount is negative and not zero) in
// *pdwCoefficient, and whether it was negated in *pbSigned. False, nothing
// written, for any other cell (or one of that shape with a byte that is no
// digit).
// REQUIRES: n > 0.
inline bool CellText_bAmountValue(const char* p, size_t n, uint32_t* pdwCoefficient,
                                  bool* pbSigned) {
  const bool bNegative = p[0] == '-';
  const size_t i = (bNegative | (p[0] == '+')) ? 1 : 0;
  // The digits before the point: one to seven (a cell shorter than "d.dd"
  // wraps past them).
  const size_t nIntDigits = n - i - 3;
  if (nIntDigits - 1 > 6) return false;
  // "d.dd": each byte less its pattern's ('0' for a digit, '.' for the
  // point): 0 to 9 in a digit's place and 0 in the point's exactly when the
  // byte is one; adding 0x76 to a digit's, 0x7F to the point's, carries
  // into its high bit otherwise.
  const uint32_t x = CellText_dwWordAt(p + n - 4) ^ 0x30302E30u;
  if (((x + 0x76767F76u) | x) & 0x80808080u) return false;
  uint32_t dwInt = 0;
  if (nIntDigits >= 4) {
    if (!CellText_bFewDigits(p + i, nIntDigits, &dwInt)) return false;
  } else {
    size_t j = i;
    dwInt = CellText_dwDigitRun(p, n - 3, &j);
    if (j != n - 3) return false;
  }
  // Zero has no sign.
  const uint32_t v = dwInt * 100 + ((x >> 16) & 0xFFu) * 10 + (x >> 24);
  const bool bSigned = bNegative & (v != 0);
  *pdwCoefficient = bSigned ? 0u - v : v;
  *pbSigned = bSigned;
  return true;
}

// The decimal form's first eight bytes of an amount CellText_bAmountValue
// read, as two words (little-endian): 38 digits, the scale (none for zero),
// the coefficient's four bytes, two bytes of the sign spread above it.
inline void CellText_AmountFormHead(uint32_t dwCoefficient, bool bSigned, uint32_t* pdwLow,
                                    uint32_t* pdwHigh) {
  *pdwLow = 38u | ((dwCoefficient != 0 ? 2u : 0u) << 8) | (dwCoefficient << 16);
  *pdwHigh = (dwCoefficient >> 16) | (bSigned ? 0xFFFF0000u : 0u);
}

// CellText_bDecimalForm of the amounts CellText_bAmountValue reads: false,
// pForm untouched, for any other cell (CellText_bDecimalForm then reads it).
// REQUIRES: n > 0; pForm holds 18 bytes.
inline bool CellText_bAmountForm(const char* p, size_t n, unsigned char* pForm) {
  uint32_t dwCoefficient;
  bool bSigned;
  if (!CellText_bAmountValue(p, n, &dwCoefficient, &bSigned)) return false;
  // The form: its head, then the rest of the coefficient's 128 bits, the
  // sign spread, word by word.
  uint32_t dwLow, dwHead;
  CellText_AmountFormHead(dwCoefficient, bSigned, &dwLow, &dwHead);
  const uint32_t dwHigh = bSigned ? 0xFFFFFFFFu : 0u;
  std::memcpy(pForm, &dwLow, 4);
  std::memcpy(pForm + 4, &dwHead, 4);
  std::memcpy(pForm + 8, &dwHigh, 4);
  std::memcpy(pForm + 12, &dwHigh, 4);
  std::memcpy(pForm + 16, &dwHigh, 2);
  return true;
}

// The length of the run of bytes 1 to 127 (ASCII without NUL) that p..p+n
// starts with: text that reads the same in UTF-8 and every code page the
// driver reads.
size_t CellText_nAsciiPrefix(const char* p, size_t n);

// Copies p..p+n to pOut when every byte is 1 to 127 (CellText_nAsciiPrefix
// would answer n), in one pass that checks each word (each sixteen-byte
// block on the SSE2 road) as it copies it: true. False at the first word
// or block that holds another byte: some of pOut..pOut+n may have been
// written by then, and the caller must write those bytes whole again or
// not read them.
// REQUIRES: pOut..pOut+n and p..p+n lie apart.
bool CellText_bCopyAscii(char* pOut, const char* p, size_t n);
// CellText_bCopyAscii's road for this processor, for a caller that hands
// the copy on as a function (a text written over in place, row after row):
// one call per text, not a call and then the road's. The plain road until
// the library's initializers have run, this processor's after; written
// only then.
typedef bool (*PFN_CELLTEXT_COPY)(char* pOut, const char* p, size_t n);
extern PFN_CELLTEXT_COPY g_pfnCellTextCopyAscii;

// True when p..p+n is well-formed UTF-8 (RFC 3629: no overlong form, no
// surrogate, nothing past U+10FFFF, no cut sequence).
bool CellText_bWellFormedUTF8(const char* p, size_t n);

// The characters before the first NUL of p..p+n as UTF-16 units, least
// significant byte first, at pOut: at most nMaxUnits units, ending before the
// first character that does not fit whole (a pair is never split). Answers
// the units written.
// REQUIRES: CellText_bWellFormedUTF8(p, n); pOut holds 2 * nMaxUnits bytes.
unsigned int CellText_nUTF8ToUTF16(const char* p, size_t n, unsigned char* pOut,
                                   unsigned int nMaxUnits);

// CellText_nUTF8ToUTF16 of well-formed UTF-8, the units written in
// *pnUnits, in one pass over the cell's ASCII start (checked and widened
// together). False when p..p+n is not well-formed: then no unit past that
// ASCII start has been written, those of it may have been.
// REQUIRES: pOut holds 2 * nMaxUnits bytes.
bool CellText_bUTF8ToUTF16(const char* p, size_t n, unsigned char* pOut, unsigned int nMaxUnits,
                           unsigned int* pnUnits);

// The same characters as wide characters at pOut, at most nMax of them;
// *pnUsed (when given) receives the bytes they took, so that a long text can
// be read in pieces. Answers the characters written.
// REQUIRES: CellText_bWellFormedUTF8(p, n); pOut holds nMax characters.
unsigned int CellText_nUTF8ToWide(const char* p, size_t n, wchar_t* pOut, unsigned int nMax,
                                  size_t* pnUsed);

// The same as CellText_nUTF8ToUTF16 from text of code page 1252 (every byte is a character), read by
// the framework's table.
unsigned int CellText_nCP1252ToUTF16(const char* p, size_t n, unsigned char* pOut,
                                     unsigned int nMaxUnits);

// The two roads of CellText_bCopyAscii and CellText_bUTF8ToUTF16, each
// callable by name so that both are held to the same cases wherever the
// processor has SSE2 (the plain road is taken for CELLTEXT_SSE2 where it has
// not: CellText_bRoadAvailable tells).
enum eCELLTEXTROAD { CELLTEXT_PLAIN, CELLTEXT_SSE2 };
bool CellText_bRoadAvailable(eCELLTEXTROAD eRoad);
bool CellText_bCopyAsciiBy(eCELLTEXTROAD eRoad, char* pOut, const char* p, size_t n);
bool CellText_bUTF8ToUTF16By(eCELLTEXTROAD eRoad, const char* p, size_t n, unsigned char* pOut,
                             unsigned int nMaxUnits, unsigned int* pnUnits);
// The cell as UTF-16 in a slot of nCapacity bytes by the SSE2 road: the
// units CellText_bUTF8ToUTF16 writes with room for all but the slot's last
// two bytes, then zeros to the slot's end. Answers the bytes of the units,
// or -1 where the text is not well-formed (only the units of its ASCII
// start written then, as CellText_bUTF8ToUTF16 leaves them).
// Its signature is a slot writer's (items/slot_writer.h: the writer itself
// unused), so that the writer chosen for a UTF-16 slot is this function and
// a cell costs one call.
// REQUIRES: CellText_bRoadAvailable(CELLTEXT_SSE2); pSlot holds nCapacity
// bytes.
int CellText_nUTF8ToUTF16SlotSSE2(const stSlotWriter&, const char* p, size_t n,
                                  unsigned char* pSlot, unsigned int nCapacity);

#endif  // KQ230_ITEMS_CELL_TEXT_H_
