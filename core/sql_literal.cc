#include "core/sql_literal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/locale_compare.h"
#include "core/sql_char_splitter.h"
#include "core/unicode.h"

namespace {

constexpr int kUtf8 = 65001;
const char kHexDigits[] = "0123456789ABCDEF";

int Resolve(int nCodePage) { return nCodePage == -1 ? STR_nGetCurrentCodePage() : nCodePage; }

// The hexadecimal literal of n bytes, after the introducer when given.
template <class T>
int AddHexLiteral(CXYStringConcat<T>& out, const unsigned char* p, size_t n,
                  const char* pszIntroducer) {
  const size_t nIntro = pszIntroducer == nullptr ? 0 : std::strlen(pszIntroducer);
  const unsigned int nLength = out.nGetLength();
  if (!out.bReserve(static_cast<unsigned long long>(nLength) + nIntro + 1 + 3 + 2ULL * n)) return 0;
  T* d = out.pGetBuffer() + nLength;
  if (nIntro != 0) {
    *d++ = T('_');
    for (size_t i = 0; i < nIntro; ++i) *d++ = static_cast<T>(static_cast<unsigned char>(pszIntroducer[i]));
    *d++ = T(' ');
  }
  *d++ = T('X');
  *d++ = T('\'');
  for (size_t i = 0; i < n; ++i) {
    *d++ = static_cast<T>(kHexDigits[p[i] >> 4]);
    *d++ = static_cast<T>(kHexDigits[p[i] & 0xF]);
  }
  *d++ = T('\'');
  out._SetLength(static_cast<unsigned int>(d - out.pGetBuffer()));
  return 1;
}

// The quoted form: backslash escapes or doubled quotes. nAt gives the units of
// the character at p (several for a double-byte character, whose bytes are
// copied as they are); bOrphan tells a lead byte without its second byte,
// which the backslash form writes escaped ("\" and the byte) so that the
// backslash of a following "\'" cannot complete it into a character.
template <class T, class CharUnits, class Orphan>
int AddQuoted(CXYStringConcat<T>& out, const T* p, size_t n, bool bBackslash, CharUnits nAt,
              Orphan bOrphan) {
  const unsigned int nLength = out.nGetLength();
  // Every unit at most doubled, and the two quotes.
  if (!out.bReserve(static_cast<unsigned long long>(nLength) + 2ULL * n + 2)) return 0;
  T* d = out.pGetBuffer() + nLength;
  const T* const pEnd = p + n;
  *d++ = T('\'');
  while (p < pEnd) {
    const int k = nAt(p, pEnd);
    if (k > 1) {
      for (int i = 0; i < k; ++i) *d++ = *p++;
      continue;
    }
    if (bBackslash && bOrphan(p, pEnd)) {
      *d++ = T('\\');
      *d++ = *p++;
      continue;
    }
    const T c = *p++;
    if (c == T('\'')) {
      *d++ = bBackslash ? T('\\') : T('\'');
      *d++ = c;
    } else if (bBackslash && c == T('\\')) {
      *d++ = c;
      *d++ = c;
    } else if (bBackslash && c == T(0)) {
      *d++ = T('\\');
      *d++ = T('0');
    } else {
      *d++ = c;
    }
  }
  *d++ = T('\'');
  out._SetLength(static_cast<unsigned int>(d - out.pGetBuffer()));
  return 1;
}

template <class T>
int AddQuotedUnits(CXYStringConcat<T>& out, const T* p, size_t n, bool bBackslash) {
  return AddQuoted(
      out, p, n, bBackslash, [](const T*, const T*) { return 1; },
      [](const T*, const T*) { return false; });
}

template <class T>
int AddEmpty(CXYStringConcat<T>& out) {
  const T sz[2] = {T('\''), T('\'')};
  return out.Add(sz, 2);
}

template <class T>
bool HoldsBackslashOrZero(const T* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == T('\\') || p[i] == T(0)) return true;
  return false;
}

// The server takes a zero byte in a query for its end: a quoted literal can
// hold one only as "\0", which needs backslash escapes.
template <class T>
bool HoldsZero(const T* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == T(0)) return true;
  return false;
}

int AddBytes(CXYStringConcat<char>& out, const char* p, size_t n, int nCodePage,
             eSQLLITERALFORM eForm, const char* pszIntroducer) {
  if (n == 0) return AddEmpty(out);
  const CSqlCharSplitter clSplitter(nCodePage);
  const auto* pBytes = reinterpret_cast<const unsigned char*>(p);
  if (!clSplitter.bSupported()) return AddHexLiteral(out, pBytes, n, pszIntroducer);
  if (eForm == eSqlLiteralAnyMode) {
    // Judged on the bytes, not on the characters: the result then stays right
    // even if the server splits the text otherwise than expected.
    if (HoldsBackslashOrZero(p, n)) return AddHexLiteral(out, pBytes, n, pszIntroducer);
    eForm = eSqlLiteralDoubledQuote;
  }
  if (eForm == eSqlLiteralDoubledQuote && HoldsZero(p, n))
    return AddHexLiteral(out, pBytes, n, pszIntroducer);
  const bool bBackslash = eForm == eSqlLiteralBackslash;
  if (clSplitter.bByteWise()) return AddQuotedUnits(out, p, n, bBackslash);
  return AddQuoted(
      out, p, n, bBackslash,
      [&clSplitter](const char* q, const char* pEnd) { return clSplitter.nBytesAt(q, pEnd); },
      [&clSplitter](const char* q, const char* pEnd) { return clSplitter.bOrphanLeadAt(q, pEnd); });
}

int AddWideInCodePage(CXYStringConcat<wchar_t>& out, const wchar_t* p, size_t n, int nCodePage,
                      eSQLLITERALFORM eForm, const char* pszIntroducer) {
  if (n == 0) return AddEmpty(out);
  if (nCodePage == kUtf8) {
    // UTF-8 writes every character from U+0080 up in bytes from 0x80 up: the
    // characters the server will see as quote, backslash and NUL are those
    // of the wide text.
    const bool bHex = (eForm == eSqlLiteralAnyMode && HoldsBackslashOrZero(p, n)) ||
                      (eForm == eSqlLiteralDoubledQuote && HoldsZero(p, n));
    if (!bHex) return AddQuotedUnits(out, p, n, eForm == eSqlLiteralBackslash);
    CXYStringConcat<char> clBytes(static_cast<unsigned int>(n));
    if (!clBytes.AddWide(p, static_cast<int>(n), kUtf8)) {
      out.SetEchec();
      return 0;
    }
    return AddHexLiteral(out, reinterpret_cast<const unsigned char*>(clBytes.pszGet()),
                         clBytes.nGetLength(), pszIntroducer);
  }
  // Another code page: escaped in the bytes the server will receive, then
  // brought back to wide text, which must convert to exactly those bytes.
  CXYStringConcat<char> clBytes(static_cast<unsigned int>(n));
  CXYStringConcat<char> clLiteral(static_cast<unsigned int>(n) + 16);
  CXYStringConcat<wchar_t> clWide(static_cast<unsigned int>(n) + 16);
  CXYStringConcat<char> clCheck(static_cast<unsigned int>(n) + 16);
  if (!clBytes.AddWide(p, static_cast<int>(n), static_cast<unsigned int>(nCodePage)) ||
      !AddBytes(clLiteral, clBytes.pszGet(), clBytes.nGetLength(), nCodePage, eForm,
                pszIntroducer) ||
      !clWide.AddAnsi(clLiteral.pszGet(), static_cast<int>(clLiteral.nGetLength()),
                      static_cast<unsigned int>(nCodePage)) ||
      !clCheck.AddWide(clWide.pszGet(), static_cast<int>(clWide.nGetLength()),
                       static_cast<unsigned int>(nCodePage))) {
    out.SetEchec();
    return 0;
  }
  if (clCheck.nGetLength() == clLiteral.nGetLength() &&
      std::memcmp(clCheck.pszGet(), clLiteral.pszGet(), clLiteral.nGetLength()) == 0)
    return out.Add(clWide.pszGet(), static_cast<int>(clWide.nGetLength()));
  // The code page does not give the same bytes back: the hexadecimal form
  // is ASCII and survives any conversion.
  return AddHexLiteral(out, reinterpret_cast<const unsigned char*>(clBytes.pszGet()),
                       clBytes.nGetLength(), pszIntroducer);
}

// The quoted form of wide text in UTF-8, written straight into the bytes
// sent: the bytes AddBytes writes in the any-mode and doubled-quote forms
// for the text's UTF-8 when that holds neither backslash nor zero (every other byte as it is, a quote
// doubled; a character UTF-8 cannot hold is "?", as the conversion writes
// it). -1, with nothing written, for a text holding a backslash or a zero,
// which takes the general road; 1 written; 0 memory refused.
int AddUtf8Quoted(CXYStringConcat<char>& out, const wchar_t* p, size_t n) {
  const unsigned int nLength = out.nGetLength();
  // At most four bytes a character (a quote takes two), and the two quotes.
  if (!out.bReserve(static_cast<unsigned long long>(nLength) + 4ULL * n + 2)) return 0;
  auto* const pStart = reinterpret_cast<unsigned char*>(out.pGetBuffer());
  unsigned char* d = pStart + nLength;
  *d++ = '\'';
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned int>(p[i]);
    if (c < 0x80) {
      if (c == '\\' || c == 0) {
        out._SetLength(nLength);
        return -1;
      }
      if (c == '\'') *d++ = '\'';
      *d++ = static_cast<unsigned char>(c);
    } else {
      d = pbyPutUTF8Sent(d, c);
    }
  }
  *d++ = '\'';
  out._SetLength(static_cast<unsigned int>(d - pStart));
  return 1;
}

template <class T>
size_t Measure(const T* p, int n) {
  if (p == nullptr || n == 0 || n < -1) return 0;
  if (n > 0) return static_cast<size_t>(n);
  if constexpr (sizeof(T) == 1)
    return std::strlen(p);
  else
    return std::wcslen(p);
}

}  // namespace

int AddSqlStringLiteral(CXYStringConcat<char>& out, const char* pText, int n, int nCodePage,
                        eSQLLITERALFORM eForm, const char* pszIntroducer) {
  return AddBytes(out, pText, Measure(pText, n), Resolve(nCodePage), eForm, pszIntroducer);
}

int AddSqlStringLiteral(CXYStringConcat<wchar_t>& out, const wchar_t* pText, int n, int nCodePage,
                        eSQLLITERALFORM eForm, const char* pszIntroducer) {
  return AddWideInCodePage(out, pText, Measure(pText, n), Resolve(nCodePage), eForm,
                           pszIntroducer);
}

int AddSqlStringLiteral(CTStringConcatAW& out, const wchar_t* pText, int n,
                        eSQLLITERALFORM eForm, const char* pszIntroducer) {
  const size_t nText = Measure(pText, n);
  out._Invalidate();
  if (out.bWideMode())
    return AddWideInCodePage(out._Wide(), pText, nText, Resolve(out.nGetCodePage()), eForm,
                             pszIntroducer);
  const int nCodePage = Resolve(out.nGetMode());
  if (nText == 0) return AddEmpty(out._Ansi());
  if (nCodePage == kUtf8 && eForm != eSqlLiteralBackslash) {
    const int nDone = AddUtf8Quoted(out._Ansi(), pText, nText);
    if (nDone >= 0) return nDone;
  }
  CXYStringConcat<char> clBytes(static_cast<unsigned int>(nText));
  if (!clBytes.AddWide(pText, static_cast<int>(nText), static_cast<unsigned int>(nCodePage))) {
    out._Ansi().SetEchec();
    return 0;
  }
  return AddBytes(out._Ansi(), clBytes.pszGet(), clBytes.nGetLength(), nCodePage, eForm,
                  pszIntroducer);
}

namespace {

// What the quoted any-mode form does with an ASCII character: keeps it,
// doubles it (the quote), or cannot hold it (a backslash or a zero: that
// form writes such a text in hexadecimal). One look per character instead
// of a test for each of the three.
enum : unsigned char { kAsciiKept = 0, kAsciiDoubled = 1, kAsciiRefused = 2 };
struct stAsciiClasses {
  unsigned char aby[0x80];
};
constexpr stAsciiClasses MakeAsciiClasses() {
  stAsciiClasses st{};
  st.aby[0] = kAsciiRefused;
  st.aby[static_cast<unsigned char>('\\')] = kAsciiRefused;
  st.aby[static_cast<unsigned char>('\'')] = kAsciiDoubled;
  return st;
}
constexpr stAsciiClasses kAsciiClasses = MakeAsciiClasses();

}  // namespace

int nSqlUtf16QuotedUtf8(const unsigned char* pUnits, size_t nUnits, char* pszOut) {
  // Three bytes at most a unit: a character below U+0800 takes at most two
  // (a quote two), one of the rest three, a pair four for its two units.
  auto* d = reinterpret_cast<unsigned char*>(pszOut);
  *d++ = '\'';
  const unsigned char* p = pUnits;
  const unsigned char* const pEnd = pUnits + 2 * nUnits;
  while (p < pEnd) {
    // Four ASCII units that are kept as they are, most of most texts: their
    // four bytes at once (two words' tests instead of four units' turns).
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's first unit is its low half");
    if (pEnd - p >= 8) {
      uint32_t w0 = 0, w1 = 0;
      std::memcpy(&w0, p, sizeof w0);
      std::memcpy(&w1, p + 4, sizeof w1);
      if (((w0 | w1) & 0xFF80FF80u) == 0) {
        const unsigned char c0 = static_cast<unsigned char>(w0);
        const unsigned char c1 = static_cast<unsigned char>(w0 >> 16);
        const unsigned char c2 = static_cast<unsigned char>(w1);
        const unsigned char c3 = static_cast<unsigned char>(w1 >> 16);
        if ((kAsciiClasses.aby[c0] | kAsciiClasses.aby[c1] | kAsciiClasses.aby[c2] |
             kAsciiClasses.aby[c3]) == kAsciiKept) {
          d[0] = c0;
          d[1] = c1;
          d[2] = c2;
          d[3] = c3;
          d += 4;
          p += 8;
          continue;
        }
      }
    }
    // ASCII, most of most texts: its byte, or its class's answer.
    if (p[1] == 0 && p[0] < 0x80) {
      const unsigned char c = p[0];
      const unsigned char byClass = kAsciiClasses.aby[c];
      if (byClass != kAsciiKept) {
        if (byClass == kAsciiRefused) return -1;
        *d++ = '\'';
      }
      *d++ = c;
      p += 2;
      continue;
    }
    unsigned int c = p[0] | (static_cast<unsigned int>(p[1]) << 8);
    p += 2;
    if (c >= 0xD800 && c <= 0xDFFF) {
      // A high surrogate and its low one are one character; any other
      // surrogate is refused by the general road.
      if (c > 0xDBFF || p >= pEnd) return -1;
      const unsigned int cLow = p[0] | (static_cast<unsigned int>(p[1]) << 8);
      if (cLow < 0xDC00 || cLow > 0xDFFF) return -1;
      c = 0x10000 + ((c - 0xD800) << 10) + (cLow - 0xDC00);
      p += 2;
    }
    d = pbyPutUTF8Sent(d, c);
  }
  *d++ = '\'';
  return static_cast<int>(d - reinterpret_cast<unsigned char*>(pszOut));
}

namespace {

int nDigits32(unsigned int n) {
  // Told by comparisons: a division a digit costs several times more.
  return n < 10000u ? (n < 100u ? (n < 10u ? 1 : 2) : (n < 1000u ? 3 : 4))
                    : (n < 100000000u
                           ? (n < 1000000u ? (n < 100000u ? 5 : 6) : (n < 10000000u ? 7 : 8))
                           : (n < 1000000000u ? 9 : 10));
}

// The hundred two-digit pairs, "00" to "99".
constexpr char kDoubleDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes nCount decimal digits of n (leading zeros included) leftwards
// before *ppAt, and the point after the digit *pnFraction reaches 0 at.
// Two digits a division where the point does not fall between them.
void PutDigitsLeftward(unsigned int n, int nCount, char** ppAt, int* pnFraction) {
  char* p = *ppAt;
  int nFraction = *pnFraction;
  while (nCount > 0) {
    if (nCount >= 2 && nFraction != 1) {
      const unsigned int nRest = n / 100;
      p -= 2;
      std::memcpy(p, kDoubleDigitPairs + 2 * (n - 100 * nRest), 2);
      n = nRest;
      nCount -= 2;
      nFraction -= 2;
    } else {
      *--p = static_cast<char>('0' + n % 10);
      n /= 10;
      --nCount;
      --nFraction;
    }
    if (nFraction == 0) *--p = '.';
  }
  *ppAt = p;
  *pnFraction = nFraction;
}

constexpr unsigned long long kExactLimit = 1ull << 53;
constexpr int kFivePowers = 23;  // 5^22 < 2^53

struct stFiveTable {
  unsigned long long an[kFivePowers];
  // The largest m with m * 5^s below 2^53.
  unsigned long long anLimit[kFivePowers];
};

constexpr stFiveTable MakeFiveTable() {
  stFiveTable st{};
  unsigned long long n = 1;
  for (int s = 0; s < kFivePowers; ++s) {
    st.an[s] = n;
    st.anLimit[s] = (kExactLimit - 1) / n;
    n *= 5;
  }
  return st;
}

constexpr stFiveTable kFive = MakeFiveTable();

// Trailing zero bits of a nonzero 64-bit word by 32-bit steps (no library
// call on i386).
int nTrailingZeros64(unsigned long long n) {
  const auto nLow = static_cast<unsigned int>(n);
  return nLow != 0 ? __builtin_ctz(nLow) : 32 + __builtin_ctz(static_cast<unsigned int>(n >> 32));
}

// The fixed-point literal of a double that is a short exact decimal (a
// price, a quarter, a count): most of what programs store, written without
// the general shortest-digits search. d is m / 2^s with m odd; its exact
// decimal is then N = m * 5^s with s fraction digits, N odd (its last digit
// is not 0). While N < 2^53 the spacing of doubles around d is below
// 10^-s, so no text of fewer fraction digits reads back as d, and d's exact
// decimal is the shortest text (the one std::to_chars gives). The same
// choice between fixed and scientific forms is made (the shorter, fixed on
// a tie); false, nothing decided, where the scientific form wins or d is
// outside that range (zero, subnormal, not finite, or too many digits).
bool bShortExactDouble(double d, char* pszOut, size_t* pnLength) {
  unsigned long long nBits = 0;
  std::memcpy(&nBits, &d, sizeof nBits);
  const int nBiased = static_cast<int>((nBits >> 52) & 0x7FF);
  if (nBiased == 0 || nBiased == 0x7FF) return false;
  unsigned long long m = (nBits & ((1ull << 52) - 1)) | (1ull << 52);
  const int nExponent = nBiased - 1075;  // d = m * 2^nExponent
  if (nExponent > 0) return false;       // 2^53 and above
  int s = 0;
  if (nExponent < 0) {
    const int nZeros = nTrailingZeros64(m);
    if (nZeros >= -nExponent) {
      m >>= -nExponent;  // an integer
    } else {
      m >>= nZeros;
      s = -nExponent - nZeros;
    }
  }
  if (s >= kFivePowers || m > kFive.anLimit[s]) return false;
  const unsigned long long n = m * kFive.an[s];  // N, below 2^53
  // The digits of N: at most 16, split at 10^8 so that each part is a
  // 32-bit number (no 64-bit division below 2^32).
  unsigned int nHigh = 0;
  unsigned int nLow = 0;
  if (n <= 0xFFFFFFFFull) {
    const auto n32 = static_cast<unsigned int>(n);
    nHigh = n32 / 100000000u;
    nLow = n32 % 100000000u;
  } else {
    nHigh = static_cast<unsigned int>(n / 100000000ull);
    nLow = static_cast<unsigned int>(n - static_cast<unsigned long long>(nHigh) * 100000000ull);
  }
  const int nAll = nHigh != 0 ? nDigits32(nHigh) + 8 : nDigits32(nLow);
  // Significant digits and the power of ten of the last one.
  int nSignificant = nAll;
  int nPower = -s;
  if (s == 0) {
    // An integer: its trailing zeros are a power of ten, not digits.
    unsigned int nPart = nLow;
    int nPartDigits = 8;
    if (nPart == 0) {  // n > 0: the zeros reach into the high part
      nSignificant -= 8;
      nPower += 8;
      nPart = nHigh;
      nPartDigits = nAll - 8;
    }
    for (int i = 1; i < nPartDigits && nPart % 10 == 0; ++i) {
      nPart /= 10;
      --nSignificant;
      ++nPower;
    }
  }
  const int nSciExponent = nPower + nSignificant - 1;
  const int nSciExponentAbs = nSciExponent < 0 ? -nSciExponent : nSciExponent;
  const int nScientific =
      nSignificant + (nSignificant > 1 ? 1 : 0) + 2 + (nSciExponentAbs >= 100 ? 3 : 2);
  const int nFixed = nPower >= 0               ? nSignificant + nPower
                     : nSignificant > -nPower ? nSignificant + 1
                                               : 2 - nPower;
  if (nFixed > nScientific) return false;
  // Written from the right: the digits (with leading zeros when the
  // fraction is longer than N, "0.00123"), the point after s of them.
  const int nWidth = s > 0 && nAll < s + 1 ? s + 1 : nAll;
  char* const pEnd = pszOut + (nBits >> 63) + nWidth + (s > 0 ? 1 : 0);
  char* p = pEnd;
  int nFraction = s;
  if (nWidth > 8) {
    PutDigitsLeftward(nLow, 8, &p, &nFraction);
    PutDigitsLeftward(nHigh, nWidth - 8, &p, &nFraction);
  } else {
    PutDigitsLeftward(nLow, nWidth, &p, &nFraction);
  }
  if (nBits >> 63) *--p = '-';
  *pnLength = static_cast<size_t>(pEnd - pszOut);
  return true;
}

}  // namespace

size_t nSqlDoubleLiteral(double d, char* pszOut) {
  size_t nShort = 0;
  if (bShortExactDouble(d, pszOut, &nShort)) return nShort;
  if (!std::isfinite(d)) return 0;
  // The longest shortest form is 24 characters ("-2.2250738585072014e-308").
  const std::to_chars_result stResult = std::to_chars(pszOut, pszOut + kSqlDoubleLiteralMax, d);
  if (stResult.ec != std::errc()) return 0;
  return static_cast<size_t>(stResult.ptr - pszOut);
}
