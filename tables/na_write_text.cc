// The text of a write in the connection's form.
#include "tables/na_write_text.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "core/sql_literal.h"
#include "core/unicode.h"
#include "driver/connection_description.h"
#include "driver/item_services.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "items/item_types.h"
#include "kq230/item_description_interface.h"
#include "kq230/item_type.h"
#include "platform/broken_down_time.h"
#include "sqlbuilder/command.h"
#include "statements/record_buffer.h"
#include "values/any.h"
#include "values/date_time_base.h"

namespace {

// The width and sign of the language's integer types; false for the others.
struct stIntegerType {
  bool bSigned = false;
  int nBytes = 0;
};
bool bIntegerType(unsigned short nType, stIntegerType* pOut) {
  switch (nType) {
    case VX_UI1: *pOut = {false, 1}; return true;
    case VX_UI2: *pOut = {false, 2}; return true;
    case VX_UI4: *pOut = {false, 4}; return true;
    case VX_UI8: *pOut = {false, 8}; return true;
    case VX_I1: *pOut = {true, 1}; return true;
    case VX_I2: *pOut = {true, 2}; return true;
    case VX_I4: *pOut = {true, 4}; return true;
    case VX_I8: *pOut = {true, 8}; return true;
    default: return false;
  }
}

// Whether every value of the type "from" is one of the type "to": a cast
// between them then keeps the number, and its digits.
bool bHoldsEvery(const stIntegerType& to, const stIntegerType& from) {
  if (to.bSigned == from.bSigned) return to.nBytes >= from.nBytes;
  return to.bSigned && to.nBytes > from.nBytes;
}

// Whether llValue is a value of the type.
bool bInRange(const stIntegerType& type, long long llValue) {
  // The usual widths against constant bounds: a 64-bit shift by a variable
  // is a branchy sequence on i386.
  switch (type.nBytes) {
    case 1:
      return type.bSigned ? llValue >= -128 && llValue <= 127 : llValue >= 0 && llValue <= 255;
    case 2:
      return type.bSigned ? llValue >= -32768 && llValue <= 32767
                          : llValue >= 0 && llValue <= 65535;
    case 4:
      return type.bSigned ? llValue >= -2147483648LL && llValue <= 2147483647LL
                          : llValue >= 0 && llValue <= 4294967295LL;
    default:
      break;
  }
  if (type.nBytes >= 8) return type.bSigned || llValue >= 0;
  const int nBits = type.nBytes * 8;
  if (!type.bSigned) return llValue >= 0 && llValue < (1LL << nBits);
  return llValue >= -(1LL << (nBits - 1)) && llValue < (1LL << (nBits - 1));
}

// Two decimal digits of n (below 100) at p: a copy from a table of the
// hundred pairs, where a digit at a time takes a division each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
inline char* PutPair(char* p, unsigned int n) {
  std::memcpy(p, kDigitPairs + 2 * n, 2);
  return p + 2;
}

// The decimal digits of n at p (room for ten), and where they end: their
// count told by comparisons, then written from the right a pair at a time.
// Inlined where it is used: a call costs as much as a short number's digits.
[[gnu::always_inline]] inline char* PutDigits32(char* p, uint32_t n) {
  const unsigned int nCount =
      n < 10000u ? (n < 100u ? (n < 10u ? 1 : 2) : (n < 1000u ? 3 : 4))
                 : (n < 100000000u
                        ? (n < 1000000u ? (n < 100000u ? 5 : 6) : (n < 10000000u ? 7 : 8))
                        : (n < 1000000000u ? 9 : 10));
  char* const pEnd = p + nCount;
  char* q = pEnd;
  while (n >= 100) {
    const uint32_t nRest = n / 100;
    q -= 2;
    PutPair(q, n - 100 * nRest);
    n = nRest;
  }
  if (n >= 10)
    PutPair(q - 2, n);
  else
    q[-1] = static_cast<char>('0' + n);
  return pEnd;
}

// The decimal digits of a 64-bit magnitude, with '-' before them when
// bNegative. i386 divides a 64-bit number by a call: a magnitude of 32 bits
// is written as one, a larger one split once at 10^9 into two that are.
char* PutMagnitude64(char* p, char* pEnd, unsigned long long u, bool bNegative) {
  if (bNegative) *p++ = '-';
  if (u <= 0xFFFFFFFFull) return PutDigits32(p, static_cast<uint32_t>(u));
  constexpr unsigned int kBillion = 1000000000u;
  const unsigned long long nHigh = u / kBillion;
  if (nHigh > 0xFFFFFFFFull) return std::to_chars(p, pEnd, u).ptr;
  unsigned int nLow = static_cast<unsigned int>(u - nHigh * kBillion);
  p = PutDigits32(p, static_cast<uint32_t>(nHigh));
  // The nine low digits two at a time, from the right: half the divisions.
  for (int i = 7; i >= 1; i -= 2) {
    const unsigned int nRest = nLow / 100;
    PutPair(p + i, nLow - 100 * nRest);
    nLow = nRest;
  }
  p[0] = static_cast<char>('0' + nLow);
  return p + 9;
}

// Where an integer of nTypeBytes bytes is read in a slot of nSlot bytes at
// p (little-endian, as the record's value is read; 1, 2 or 4 bytes, else
// 8): the slot itself when it is as wide as the read (a copy of known size,
// no call), else aby, which the caller gave zeroed, with the slot's bytes
// copied in (a slot shorter than the type read as if padded with zeros).
const unsigned char* pbyIntegerAt(const unsigned char* p, unsigned int nSlot, int nTypeBytes,
                                  unsigned char (&aby)[8]) {
  const unsigned int nRead =
      nTypeBytes == 1 || nTypeBytes == 2 || nTypeBytes == 4 ? static_cast<unsigned int>(nTypeBytes)
                                                            : 8u;
  if (nSlot >= nRead) return p;
  std::memcpy(aby, p, nSlot);
  return aby;
}

// The decimal digits of the integer of the given type at p (the slot's
// first bytes, read as the record's value is read).
size_t nIntegerDigits(const unsigned char* p, unsigned int nSlot, const stIntegerType& type,
                      char* pszOut, size_t nOut) {
  unsigned char aby[8] = {};
  p = pbyIntegerAt(p, nSlot, type.nBytes, aby);
  auto Read = [p](auto v) {
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  char* pEnd = pszOut + nOut;
  // A value of at most 32 bits as its magnitude and sign, written as one.
  auto Put32 = [pszOut](long long llValue) {
    const bool bNegative = llValue < 0;
    const auto nMagnitude = static_cast<uint32_t>(bNegative ? -llValue : llValue);
    char* q = pszOut;
    if (bNegative) *q++ = '-';
    return static_cast<size_t>(PutDigits32(q, nMagnitude) - pszOut);
  };
  if (type.bSigned) {
    switch (type.nBytes) {
      case 1: return Put32(Read(static_cast<signed char>(0)));
      case 2: return Put32(Read(static_cast<short>(0)));
      case 4: return Put32(Read(0));
      default: {
        const long long ll = Read(0LL);
        // The magnitude of the smallest value is its own bits, unsigned.
        const unsigned long long u =
            ll < 0 ? 0ull - static_cast<unsigned long long>(ll) : static_cast<unsigned long long>(ll);
        return static_cast<size_t>(PutMagnitude64(pszOut, pEnd, u, ll < 0) - pszOut);
      }
    }
  }
  switch (type.nBytes) {
    case 1: return Put32(Read(static_cast<unsigned char>(0)));
    case 2: return Put32(Read(static_cast<unsigned short>(0)));
    case 4: return Put32(Read(0U));
    default: return static_cast<size_t>(PutMagnitude64(pszOut, pEnd, Read(0ULL), false) - pszOut);
  }
}

// The UTF-16 units at p before the first zero one, of at most nMax: two
// units to a word (a text slot holds some forty of them, and every add
// writes one), the word's zero unit found by the borrow it leaves.
unsigned int nUtf16UnitsBeforeZero(const unsigned char* p, unsigned int nMax) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a word's first unit is its low half");
  unsigned int n = 0;
  // Four units a turn while they last: one test of both words' marks.
  for (; n + 4 <= nMax; n += 4) {
    uint32_t w0 = 0, w1 = 0;
    std::memcpy(&w0, p + 2 * n, sizeof w0);
    std::memcpy(&w1, p + 2 * n + 4, sizeof w1);
    const uint32_t nZero0 = (w0 - 0x00010001u) & ~w0 & 0x80008000u;
    const uint32_t nZero1 = (w1 - 0x00010001u) & ~w1 & 0x80008000u;
    if ((nZero0 | nZero1) == 0) continue;
    if (nZero0 != 0) return (w0 & 0xFFFFu) == 0 ? n : n + 1;
    return (w1 & 0xFFFFu) == 0 ? n + 2 : n + 3;
  }
  for (; n + 2 <= nMax; n += 2) {
    uint32_t w = 0;
    std::memcpy(&w, p + 2 * n, sizeof w);
    // A unit's top bit set in the mask only where some unit of the word is
    // zero; the lower unit then decides (a zero one borrows from above it).
    if (((w - 0x00010001u) & ~w & 0x80008000u) != 0) return (w & 0xFFFFu) == 0 ? n : n + 1;
  }
  if (n < nMax && (p[2 * n] | p[2 * n + 1]) != 0) ++n;
  return n;
}

// MariaDB's date-time literal of a date-time's eight bytes, every field as
// it stands (zero ones included): 'YYYY-MM-DD HH:MM:SS.mmm', the same text
// as the connection's writer of date-times; its length (at most 25).
// REQUIRES: bMariaDBDateTimeFields(dt); psz has room for 25 characters.
size_t nMariaDBDateTime(const CDateTimeBase& dt, char* psz) {
  // Every field is below 100 but the year (below 10,000) and the
  // milliseconds (below 1,000): a pair each, the time of day split once.
  const unsigned int nYear = static_cast<unsigned int>(dt.nGetAnnee());
  const unsigned int nMilliOfDay = dt.dwGetMilli();
  const unsigned int nSecondsOfDay = nMilliOfDay / 1000u;
  const unsigned int nMinutesOfDay = nSecondsOfDay / 60u;
  const unsigned int nHour = nMinutesOfDay / 60u;
  const unsigned int nMilli = nMilliOfDay - 1000u * nSecondsOfDay;
  char* p = psz;
  *p++ = '\'';
  p = PutPair(p, nYear / 100u);
  p = PutPair(p, nYear % 100u);
  *p++ = '-';
  p = PutPair(p, static_cast<unsigned int>(dt.nGetMois()));
  *p++ = '-';
  p = PutPair(p, static_cast<unsigned int>(dt.nGetJour()));
  *p++ = ' ';
  p = PutPair(p, nHour);
  *p++ = ':';
  p = PutPair(p, nMinutesOfDay - 60u * nHour);
  *p++ = ':';
  p = PutPair(p, nSecondsOfDay - 60u * nMinutesOfDay);
  *p++ = '.';
  *p++ = static_cast<char>('0' + nMilli / 100u);
  p = PutPair(p, nMilli % 100u);
  *p++ = '\'';
  return static_cast<size_t>(p - psz);
}

// The language type the general writer casts a value to before writing it
// for a column of eDatabase: 0 when it casts nothing (no database type).
// REQUIRES: pclServices non-null.
unsigned short nCastTarget(const CNAItemServices* pclServices, eNA_ITEMTYPE eDatabase) {
  if (eDatabase == NA_IT_EMPTY) return 0;
  return static_cast<unsigned short>(pclServices->eGetLanguageType(eDatabase));
}

// The unquoted number forms the general writer lets through (a sign,
// digits, a point and digits, an exponent): the same test as its own.
bool bIsSQLNumber(const char* p, size_t n) {
  size_t i = 0;
  if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  size_t nDigits = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++nDigits;
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++nDigits;
  }
  if (nDigits == 0) return false;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    size_t nExponent = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') ++i, ++nExponent;
    if (nExponent == 0) return false;
  }
  return i == n;
}

bool bDateTarget(unsigned short nTarget) {
  return nTarget == VX_DATEA || nTarget == VX_TIMEA || nTarget == VX_DATETIME;
}

}  // namespace

int CNAWriteText::s_bMakePiece(CNAConnectionDescription* pclConnection, const wchar_t* pszText,
                               stPiece* pOut) {
  *pOut = stPiece();
  if (pszText == nullptr) pszText = L"";
  const int n = static_cast<int>(std::wcslen(pszText));
  pOut->strWide.assign(pszText, static_cast<size_t>(n));
  unsigned int nRefused = 0;
  if (!CNACommand::s_bTextFitsCodePage(pszText, n, pclConnection->nGetConnectionCodePage(),
                                       &nRefused))
    pOut->nRefused = nRefused != 0 ? nRefused : 0xFFFD;
  CTStringConcatAW clBytes(pclConnection->nGetConnectionCodePage(),
                           pclConnection->nGetLanguageCodePage());
  if (clBytes.bWideMode()) return 1;
  if (n > 0) clBytes.Add(pszText, n);
  if (clBytes.bEchec()) return 0;
  pOut->strBytes.assign(clBytes._Ansi().pszGet(), clBytes._Ansi().nGetLength());
  return 1;
}

void CNAWriteText::s_AppendPiece(const stPiece& piece, stPiece* pOut) {
  if (pOut->nRefused == 0) pOut->nRefused = piece.nRefused;
  pOut->strWide += piece.strWide;
  pOut->strBytes += piece.strBytes;
}

void CNAWriteText::s_AppendAscii(const char* pszText, stPiece* pOut) {
  // ASCII is the same bytes in every code page a connection uses.
  for (const char* p = pszText; *p != 0; ++p) pOut->strWide.push_back(static_cast<wchar_t>(*p));
  pOut->strBytes += pszText;
}

void CNAWriteText::Begin(CNAConnectionDescription* pclConnection) {
  m_pclConnection = pclConnection;
  const int nMode = pclConnection->nGetConnectionCodePage();
  const int nCodePage = pclConnection->nGetLanguageCodePage();
  // A refused append marks a builder until it is freed: a new text starts
  // from a sound one.
  if (m_clText.bEchec()) m_clText.Libere();
  if (m_clLiteral.bEchec()) m_clLiteral.Libere();
  if (m_clText.nGetMode() != nMode || m_clText.nGetCodePage() != nCodePage) {
    m_clText.Vide();
    m_clText.SetMode(nMode, nCodePage);
    m_clLiteral.SetMode(nMode, nCodePage);
  }
  m_bBytes = !m_clText.bWideMode();
  // The builder holds the text only on a wide connection; on another one
  // it only converts a wide literal, and is emptied for each.
  if (!m_bBytes) m_clText.Vide();
  m_bRefused = false;
  m_nBytes = 0;
  m_bAfterLiteral = false;
  m_bShaping = false;
}

char* CNAWriteText::_pGrow(size_t n) {
  if (m_bRefused) return nullptr;
  if (m_nRoom - m_nBytes <= n) {
    size_t nRoom = m_nRoom < 256 ? 256 : m_nRoom;
    while (nRoom - m_nBytes <= n) {
      if (nRoom > (static_cast<size_t>(-1) >> 2)) {
        m_bRefused = true;
        return nullptr;
      }
      nRoom *= 2;
    }
    std::unique_ptr<char[]> pBytes(new (std::nothrow) char[nRoom]);
    if (pBytes == nullptr) {
      m_bRefused = true;
      return nullptr;
    }
    if (m_nBytes > 0) std::memcpy(pBytes.get(), m_pBytes.get(), m_nBytes);
    m_pBytes = std::move(pBytes);
    m_nRoom = nRoom;
  }
  return m_pBytes.get() + m_nBytes;
}

void CNAWriteText::_SpaceAfterLiteral(wchar_t cNext) {
  m_bAfterLiteral = false;
  if (cNext == L' ') return;
  if (m_bBytes) {
    if (m_nBytes > 0 && m_pBytes[m_nBytes - 1] != ' ') {
      if (m_bShaping && !m_spans.empty() && m_spans.back().nEnd == m_nBytes)
        m_spans.back().bSpaceAfter = true;
      _Put(" ", 1);
    }
    return;
  }
  const unsigned int n = m_clText.nGetLength();
  if (n == 0 || m_clText.bIsCharSpace(static_cast<int>(n) - 1)) return;
  Ascii(" ", 1);
}

void CNAWriteText::_MarkLiteral() {
  stSpan span;
  span.nStart = m_nLiteralStart;
  span.nEnd = m_nBytes;
  try {
    m_spans.push_back(span);
  } catch (const std::bad_alloc&) {
    // Unmarked, the shape is not kept: the text itself is sound.
    m_bShaping = false;
    m_spans.clear();
  }
}

void CNAWriteText::StartShape() {
  m_spans.clear();
  m_bShaping = m_bBytes;
}

void CNAWriteText::EndShape(std::vector<long long>* pKey, size_t nLiterals, stShape* pShape) {
  const bool bMarked = m_bShaping;
  m_bShaping = false;
  pShape->bMade = false;
  if (!bMarked || m_bRefused || m_spans.size() != nLiterals) return;
  try {
    pShape->runs.clear();
    size_t nFrom = 0;
    for (const stSpan& span : m_spans) {
      pShape->runs.emplace_back(m_pBytes.get() + nFrom, span.nStart - nFrom);
      nFrom = span.nEnd + (span.bSpaceAfter ? 1 : 0);
    }
    pShape->runs.emplace_back(m_pBytes.get() + nFrom, m_nBytes - nFrom);
    pShape->key.swap(*pKey);
    pShape->bMade = true;
  } catch (const std::bad_alloc&) {
    pShape->runs.clear();
  }
}

void CNAWriteText::_WideAscii(const char* pszText, size_t nLength) {
  m_strWide.assign(pszText, pszText + nLength);
  m_clText.Add(m_strWide.data(), static_cast<int>(nLength));
}

int CNAWriteText::bPiece(const stPiece& piece, unsigned int* pnRefused) {
  *pnRefused = piece.nRefused;
  if (piece.nRefused != 0) return 0;
  if (piece.strWide.empty()) return 1;
  _SpaceBefore(piece.strWide[0]);
  if (m_bBytes)
    _Put(piece.strBytes.data(), piece.strBytes.size());
  else
    m_clText.Add(piece.strWide.data(), static_cast<int>(piece.strWide.size()));
  return 1;
}

int CNAWriteText::bLiteral(CNAError* pclError, CNAColumn* pclColumn, const CAny* pValue) {
  // Two literals in a row are apart, as the command writes them.
  _LiteralStart();
  // The holder a command's parameter of the column gets: typed after the
  // column, then given the value (which it converts to that type).
  CNAConvertVariant* pclHolder =
      CNADriver::s_pclDriver != nullptr
          ? static_cast<CNAConvertVariant*>(
                CNADriver::s_pclDriver->pclAllocVariant(pclError, m_pclConnection))
          : nullptr;
  if (pclHolder == nullptr) {
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclHolder->AddRef();
  pclColumn->bInitVariant_NV_Any(pclError, pclHolder, 0);
  CAny clValue;
  int bOk = pclHolder->bSetValue(pValue) && pclHolder->bGetValue(&clValue);
  const eNA_ITEMTYPE eDatabase = pclColumn->eNAGetItemTypeOnDatabase();
  eNA_ITEMTYPE eAnalysis = pclColumn->eNAGetItemType();
  if (eAnalysis == NA_IT_EMPTY) eAnalysis = pclHolder->eNAGetItemTypeValue();
  if (bOk)
    bOk = m_pclConnection->bConvertValueToString(pclError, &m_clLiteral, &clValue, eDatabase,
                                                 eAnalysis, 0, 0);
  pclHolder->nRelease();
  return _bAppendLiteral(bOk);
}

int CNAWriteText::_bAppendLiteral(int bOk) {
  if (!bOk) return 0;
  if (!m_bBytes) {
    const wchar_t* pszWide = m_clLiteral.pszGetW();
    m_clText.Add(pszWide, static_cast<int>(std::wcslen(pszWide)));
  } else if (!m_clLiteral.bWideMode() && m_clText.nGetMode() == m_clLiteral.nGetMode()) {
    // The bytes the server receives, as the writer made them.
    _Put(m_clLiteral._Ansi().pszGet(), m_clLiteral._Ansi().nGetLength());
  } else {
    // A wide literal: the text's builder (idle on such a connection) makes
    // its bytes; refused memory refuses the text, as an append would.
    const wchar_t* pszWide = m_clLiteral.pszGetW();
    m_clText.Vide();
    m_clText.Add(pszWide, static_cast<int>(std::wcslen(pszWide)));
    if (m_clText.bEchec())
      m_bRefused = true;
    else
      _Put(m_clText._Ansi().pszGet(), m_clText._Ansi().nGetLength());
  }
  _LiteralEnd();
  return 1;
}

void CNAWriteText::_AsciiLiteral(const char* pszText, size_t nLength) {
  _LiteralStart();
  Ascii(pszText, nLength);
  _LiteralEnd();
}

const char* CNAWriteText::pszGetA() {
  if (m_bBytes) {
    char* psz = _pRoom(0);
    if (psz == nullptr || m_clLiteral.bEchec()) return nullptr;
    *psz = 0;
    return m_pBytes.get();
  }
  if (m_clText.bEchec() || m_clLiteral.bEchec()) return nullptr;
  const char* psz = m_clText.pszGetA();
  return m_clText.bEchec() ? nullptr : psz;
}

// ---------------------------------------------------------------------------
// Literals from record slots
//
// Each direct form below stands for the road of bLiteral with the value
// GetItemValue reads from the slot: the holder typed after the column (of
// the item's language type, as the value is: it hands the value on
// unchanged), then the connection's bConvertValueToString with the
// column's database type, which first casts the value to that type's
// language type. A form is taken only where that cast keeps the value as it
// is (same type, a wider integer, a binary, a date-time for a date column)
// and the writer's form of the value is known: anything else takes the
// general road.

CNAWriteText::stSlotForm CNAWriteText::s_stSlotForm(CNAColumn* pclColumn,
                                                   const CNAConnectionDescription* pclConnection) {
  stSlotForm stForm;
  // Without the item services the general road reports the error.
  const CNAItemServices* pclServices =
      CNADriver::s_pclDriver != nullptr ? CNADriver::s_pclDriver->pclGetItemServices() : nullptr;
  // A memo's slot holds no value; a composed key's value is its parts'.
  if (pclServices == nullptr || pclConnection == nullptr || pclColumn == nullptr ||
      pclColumn->bIsComposedKey() || pclColumn->bIsMemo())
    return stForm;
  INAItemDescription* piItem = pclColumn->piGetItemNoRef();
  if (piItem == nullptr) return stForm;
  const eNA_ITEMTYPE eAnalysis = piItem->eNAGetItemType();
  const unsigned short nType = ConverteItemToVXType(eAnalysis);
  const unsigned short nTarget = nCastTarget(pclServices, pclColumn->eNAGetItemTypeOnDatabase());
  const bool bKept = nTarget == 0 || nTarget == nType;

  stIntegerType stType;
  if (bIntegerType(nType, &stType)) {
    stIntegerType stTarget;
    if (!bKept && !(bIntegerType(nTarget, &stTarget) && bHoldsEvery(stTarget, stType)))
      return stForm;
    stForm.eForm = kSlotInteger;
    stForm.nIntegerBytes = static_cast<unsigned char>(stType.nBytes);
    stForm.bIntegerSigned = stType.bSigned;
    return stForm;
  }
  switch (nType) {
    case VX_DSTRA:
      if (bKept) stForm.eForm = kSlotAnsi;
      break;
    case VX_DSTRW:
      if (bKept && eAnalysis == NA_IT_UNICODE) stForm.eForm = kSlotUnicode;
      break;
    case VX_BIN:
      if (eAnalysis == NA_IT_BINAIRE && !(!bKept && bDateTarget(nTarget))) stForm.eForm = kSlotBinary;
      break;
    case VX_R8:
      if (bKept) stForm.eForm = eAnalysis == NA_IT_R8 ? kSlotDouble : kSlotDoubleValue;
      break;
    case VX_R4:
      if (bKept && eAnalysis == NA_IT_R4) {
        stForm.eForm = kSlotFloat;
        break;
      }
      [[fallthrough]];
    case VX_CY:
    case VX_DECIMAL:
      if (bKept) {
        stForm.eForm = kSlotNumberText;
        stForm.nType = nType;
      }
      break;
    case VX_DATETIME:
      if (eAnalysis == NA_IT_DATETIME && (bKept || bDateTarget(nTarget)) &&
          pclConnection->nGetServerKind() == kServerKindMariaDB &&
          pclColumn->eNAGetItemTypeOnDatabase() != NA_IT_HEURE)
        stForm.eForm = kSlotDateTime;
      break;
    default:
      break;
  }
  return stForm;
}

int CNAWriteText::_nDirectSlotLiteral(CNAError* pclError, CNAColumn* pclColumn,
                                      const CNAZBRecordBase* pclBufferBase) {
  const stSlotForm stForm = s_stSlotForm(pclColumn, m_pclConnection);
  if (stForm.eForm == kSlotGeneral) return -1;
  INAItemDescription* piItem = pclColumn->piGetItemNoRef();
  unsigned int nSlot = 0;
  const unsigned char* p =
      static_cast<const CNAZBRecord*>(pclBufferBase)->_pbyGetItemPtrAndSize(piItem, -1, &nSlot);
  if (p == nullptr) return -1;
  return _nFormSlotLiteral(pclError, stForm, p, nSlot, pclBufferBase, piItem);
}

int CNAWriteText::_nFormSlotLiteral(CNAError* pclError, const stSlotForm& stForm,
                                    const unsigned char* p, unsigned int nSlot,
                                    const CNAZBRecordBase* pclBufferBase,
                                    INAItemDescription* piItem) {
  // The forms of every add's values are written here, in a frame of a few
  // words; the forms that need a value holder or wide copies on the stack
  // have functions of their own (a frame sized for them would be set up
  // and its arguments spilled for every value).
  switch (stForm.eForm) {
    case kSlotInteger: {
      const stIntegerType stType{stForm.bIntegerSigned, stForm.nIntegerBytes};
      constexpr size_t kIntegerMax = 24;
      if (char* pTo = _pAsciiLiteralRoom(kIntegerMax)) {
        _EndAsciiLiteral(nIntegerDigits(p, nSlot, stType, pTo, kIntegerMax));
        return 1;
      }
      char sz[kIntegerMax];
      _AsciiLiteral(sz, nIntegerDigits(p, nSlot, stType, sz, sizeof sz));
      return 1;
    }
    case kSlotAnsi: {
      // The 8-bit text of the slot up to its first zero byte.
      const size_t n = strnlen(reinterpret_cast<const char*>(p), nSlot);
      _LiteralStart();
      return _bAppendLiteral(m_pclConnection->_bEscapeString(
          pclError, &m_clLiteral, VX_DSTRA, n > 0 ? const_cast<unsigned char*>(p) : nullptr,
          static_cast<unsigned int>(n)));
    }
    case kSlotUnicode: {
      // The UTF-16 units up to the first zero one, as wide characters.
      const unsigned int nUnits = nUtf16UnitsBeforeZero(p, nSlot / 2);
      if (m_bBytes) {
        // Straight from the units into the bytes sent, where the
        // connection writes them so.
        _LiteralStart();
        char* pTo = _pRoom(kSqlUtf16LiteralRoom(nUnits));
        if (pTo == nullptr) {
          if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
          return 0;
        }
        const int nWritten = m_pclConnection->_nUtf16Literal(p, nUnits, pTo);
        if (nWritten >= 0) {
          m_nBytes += static_cast<size_t>(nWritten);
          _LiteralEnd();
          return 1;
        }
      }
      return _nWideUnicodeLiteral(pclError, p, nUnits);
    }
    case kSlotBinary: {
      // A 16-bit length, then the bytes (the length bounded by the slot).
      unsigned int nLength = nSlot >= 2 ? (p[0] | (p[1] << 8)) : 0;
      if (nSlot < 2 || nLength > nSlot - 2) nLength = nSlot >= 2 ? nSlot - 2 : 0;
      _LiteralStart();
      return _bAppendLiteral(m_pclConnection->_bEscapeString(
          pclError, &m_clLiteral, VX_BIN, nLength > 0 ? const_cast<unsigned char*>(p + 2) : nullptr,
          nLength));
    }
    case kSlotDouble:
    case kSlotDoubleValue:
    case kSlotFloat: {
      // The writer's own form of a double (core/sql_literal.h); NaN and the
      // infinities take the general road and its refusal.
      double d = 0;
      if (stForm.eForm == kSlotDouble && nSlot >= sizeof d) {
        std::memcpy(&d, p, sizeof d);
      } else if (stForm.eForm == kSlotFloat && nSlot >= sizeof(float)) {
        float f = 0;
        std::memcpy(&f, p, sizeof f);
        d = f;
      } else if (stForm.eForm == kSlotFloat || !s_bRecordDouble(pclBufferBase, piItem, &d)) {
        return -1;
      }
      // Only NaN and the infinities have no literal: they are known before
      // anything is written.
      if (!std::isfinite(d)) return -1;
      if (char* pTo = _pAsciiLiteralRoom(kSqlDoubleLiteralMax)) {
        const size_t n = nSqlDoubleLiteral(d, pTo);
        _EndAsciiLiteral(n);
        return 1;
      }
      char sz[kSqlDoubleLiteralMax];
      const size_t n = nSqlDoubleLiteral(d, sz);
      if (n == 0) return -1;
      _AsciiLiteral(sz, n);
      return 1;
    }
    case kSlotNumberText:
      return _nNumberTextLiteral(stForm, pclBufferBase, piItem);
    case kSlotDateTime: {
      CDateTimeBase dt;
      unsigned char aby[sizeof dt] = {};
      std::memcpy(aby, p, nSlot < sizeof aby ? nSlot : sizeof aby);
      std::memcpy(&dt, aby, sizeof dt);
      // Fields no DATETIME holds: the general writer refuses them with its
      // error.
      if (!bMariaDBDateTimeFields(dt)) return -1;
      constexpr size_t kDateTimeMax = 32;
      if (char* pTo = _pAsciiLiteralRoom(kDateTimeMax)) {
        _EndAsciiLiteral(nMariaDBDateTime(dt, pTo));
        return 1;
      }
      char sz[kDateTimeMax];
      _AsciiLiteral(sz, nMariaDBDateTime(dt, sz));
      return 1;
    }
    default:
      return -1;
  }
}

int CNAWriteText::_nWideUnicodeLiteral(CNAError* pclError, const unsigned char* p,
                                       unsigned int nUnits) {
  constexpr unsigned int kStackUnits = 256;
  unsigned short aUnits[kStackUnits];
  wchar_t awText[kStackUnits];
  std::unique_ptr<unsigned short[]> units;
  std::unique_ptr<wchar_t[]> text;
  unsigned short* pUnits = aUnits;
  wchar_t* pText = awText;
  if (nUnits > kStackUnits) {
    units.reset(new (std::nothrow) unsigned short[nUnits]);
    text.reset(new (std::nothrow) wchar_t[nUnits]);
    if (units == nullptr || text == nullptr) return -1;
    pUnits = units.get();
    pText = text.get();
  }
  std::memcpy(pUnits, p, 2 * static_cast<size_t>(nUnits));
  int nDone = nUnits > 0 ? UTF16ToWideChar(pUnits, static_cast<int>(nUnits), pText,
                                           static_cast<int>(nUnits))
                         : 0;
  if (nDone < 0) nDone = 0;
  _LiteralStart();
  return _bAppendLiteral(m_pclConnection->_bEscapeString(
      pclError, &m_clLiteral, VX_DSTRW,
      nDone > 0 ? reinterpret_cast<unsigned char*>(pText) : nullptr,
      static_cast<unsigned int>(nDone) * static_cast<unsigned int>(sizeof(wchar_t))));
}

bool CNAWriteText::s_bRecordDouble(const CNAZBRecordBase* pclBufferBase,
                                   INAItemDescription* piItem, double* pd) {
  // Another item of the type: its value as the record reads it.
  const auto* pclBuffer = static_cast<const CNAZBRecord*>(pclBufferBase);
  CAny clValue;
  pclBuffer->GetItemValue(&clValue, piItem);
  if (clValue.bIsNull() || clValue.nGetTypeCode() != VX_R8) return false;
  std::memcpy(pd, clValue.pbyGetValeur(), sizeof *pd);
  return true;
}

int CNAWriteText::_nNumberTextLiteral(const stSlotForm& stForm,
                                      const CNAZBRecordBase* pclBufferBase,
                                      INAItemDescription* piItem) {
  // The language's text of the number (the writer's own cast), a decimal
  // comma made a point; only a text that is a number is written, anything
  // else takes the general road and its error.
  const auto* pclBuffer = static_cast<const CNAZBRecord*>(pclBufferBase);
  CAny clValue;
  pclBuffer->GetItemValue(&clValue, piItem);
  if (clValue.bIsNull() || clValue.nGetTypeCode() != stForm.nType ||
      clValue.__nCastTo(VX_DSTRW, nullptr, 1) > kVXLastSuccess ||
      clValue.nGetTypeCode() != VX_DSTRW)
    return -1;
  const wchar_t* psz = nullptr;
  unsigned int nLength = 0;
  clValue.pclGetIntern()->nGetPCWSTR(&psz);
  clValue.pclGetIntern()->nGetSTRLEN(&nLength);
  char sz[96];
  if (psz == nullptr || nLength == 0 || nLength >= sizeof sz) return -1;
  for (unsigned int i = 0; i < nLength; ++i) {
    const wchar_t c = psz[i] == L',' ? L'.' : psz[i];
    if (c <= 0 || c >= 0x80) return -1;
    sz[i] = static_cast<char>(c);
  }
  if (!bIsSQLNumber(sz, nLength)) return -1;
  _AsciiLiteral(sz, nLength);
  return 1;
}

int CNAWriteText::bSlotLiteral(CNAError* pclError, CNAColumn* pclColumn,
                               const CNAZBRecordBase* pclBuffer) {
  INAItemDescription* piItem = pclColumn->piGetItemNoRef();
  if (!pclBuffer->bItemValueDefined(piItem)) {
    Ascii("NULL");
    return 1;
  }
  const int nDirect = _nDirectSlotLiteral(pclError, pclColumn, pclBuffer);
  if (nDirect >= 0) return nDirect;
  return _bValueSlotLiteral(pclError, pclColumn, pclBuffer);
}

int CNAWriteText::bLayoutSlotInteger(const stColumnFacts& stFacts,
                                     const CNAZBRecordBase* pclBuffer, long long* pllValue,
                                     bool bUnsignedBits) const {
  if (stFacts.form.eForm != kSlotInteger) return 0;
  bool bDefined = false;
  const unsigned char* p = pbyLayoutSlot(stFacts, pclBuffer, &bDefined);
  if (p == nullptr) return 0;
  // Read as the literal reads it.
  unsigned char aby[8] = {};
  p = pbyIntegerAt(p, static_cast<unsigned int>(stFacts.nSlotSize), stFacts.form.nIntegerBytes,
                   aby);
  auto Read = [p](auto v) {
    std::memcpy(&v, p, sizeof v);
    return static_cast<long long>(v);
  };
  const bool bSigned = stFacts.form.bIntegerSigned;
  switch (stFacts.form.nIntegerBytes) {
    case 1:
      *pllValue = bSigned ? Read(static_cast<signed char>(0)) : Read(static_cast<unsigned char>(0));
      return 1;
    case 2:
      *pllValue = bSigned ? Read(static_cast<short>(0)) : Read(static_cast<unsigned short>(0));
      return 1;
    case 4:
      *pllValue = bSigned ? Read(0) : Read(0U);
      return 1;
    default: {
      unsigned long long u = 0;
      std::memcpy(&u, p, sizeof u);
      if (!bSigned && !bUnsignedBits && u > 0x7FFFFFFFFFFFFFFFULL) return 0;
      *pllValue = static_cast<long long>(u);
      return 1;
    }
  }
}

int CNAWriteText::bSlotLiteral(CNAError* pclError, CNAColumn* pclColumn,
                               const stColumnFacts& stFacts, const CNAZBRecordBase* pclBuffer) {
  bool bDefined = false;
  const unsigned char* pbySlot =
      stFacts.form.eForm != kSlotGeneral ? pbyLayoutSlot(stFacts, pclBuffer, &bDefined) : nullptr;
  if (pbySlot == nullptr) return bSlotLiteral(pclError, pclColumn, pclBuffer);
  return _bFoundSlotLiteral(pclError, pclColumn, stFacts, pbySlot, bDefined, pclBuffer);
}

bool CNAWriteText::bSlotDefined(CNAColumn* pclColumn, const stColumnFacts& stFacts,
                                const CNAZBRecordBase* pclBuffer) const {
  // The same test as bSlotLiteral's, in the same order.
  bool bDefined = false;
  if (stFacts.form.eForm != kSlotGeneral && pbyLayoutSlot(stFacts, pclBuffer, &bDefined) != nullptr)
    return bDefined;
  return pclBuffer->bItemValueDefined(pclColumn->piGetItemNoRef()) != 0;
}

int CNAWriteText::_bValueSlotLiteral(CNAError* pclError, CNAColumn* pclColumn,
                                     const CNAZBRecordBase* pclBuffer) {
  INAItemDescription* piItem = pclColumn->piGetItemNoRef();
  CAny clValue;
  pclBuffer->GetItemValue(&clValue, piItem);
  const eNA_ITEMTYPE eAnalysis = pclColumn->eNAGetItemType();
  const unsigned short nType = clValue.nGetTypeCode();
  if (CNADriver::s_pclDriver == nullptr || eAnalysis == NA_IT_EMPTY || nType == 0 ||
      clValue.bIsNull() || nType != ConverteItemToVXType(eAnalysis) || pclColumn->bIsComposedKey() ||
      pclColumn->bIsMemo())
    return bLiteral(pclError, pclColumn, &clValue);
  // The holder would take the value as it is and hand it back unchanged:
  // the writer gets it directly.
  _LiteralStart();
  return _bAppendLiteral(m_pclConnection->bConvertValueToString(
      pclError, &m_clLiteral, &clValue, pclColumn->eNAGetItemTypeOnDatabase(), eAnalysis, 0, 0));
}

int CNAWriteText::bIntegerLiteral(CNAError* pclError, CNAColumn* pclColumn, long long llValue) {
  // The holder converts the number to the column's integer type, which
  // keeps it when it is one of that type's values; the cast to the
  // database's type keeps it when that type holds all of them.
  const CNAItemServices* pclServices =
      CNADriver::s_pclDriver != nullptr ? CNADriver::s_pclDriver->pclGetItemServices() : nullptr;
  const eNA_ITEMTYPE eAnalysis = pclColumn->eNAGetItemType();
  stIntegerType stType;
  stIntegerType stTarget;
  if (pclServices != nullptr && !pclColumn->bIsComposedKey() && !pclColumn->bIsMemo() &&
      bIntegerType(ConverteItemToVXType(eAnalysis), &stType) && bInRange(stType, llValue)) {
    const unsigned short nTarget = nCastTarget(pclServices, pclColumn->eNAGetItemTypeOnDatabase());
    if (nTarget == 0 || nTarget == ConverteItemToVXType(eAnalysis) ||
        (bIntegerType(nTarget, &stTarget) && bHoldsEvery(stTarget, stType))) {
      _IntegerLiteral(llValue);
      return 1;
    }
  }
  CAny clValue;
  clValue.SetI8(llValue);
  return bLiteral(pclError, pclColumn, &clValue);
}

bool CNAWriteText::bFormIntegerLiteral(const stSlotForm& stForm, long long llValue) {
  if (stForm.eForm != kSlotInteger ||
      !bInRange(stIntegerType{stForm.bIntegerSigned, stForm.nIntegerBytes}, llValue))
    return false;
  _IntegerLiteral(llValue);
  return true;
}

void CNAWriteText::_IntegerLiteral(long long llValue) {
  // Written where it goes when the text is of bytes.
  const unsigned long long u = llValue < 0 ? 0ull - static_cast<unsigned long long>(llValue)
                                           : static_cast<unsigned long long>(llValue);
  constexpr size_t kIntegerMax = 24;
  if (char* pTo = _pAsciiLiteralRoom(kIntegerMax)) {
    _EndAsciiLiteral(static_cast<size_t>(PutMagnitude64(pTo, pTo + kIntegerMax, u, llValue < 0) - pTo));
    return;
  }
  char sz[kIntegerMax];
  _AsciiLiteral(sz, static_cast<size_t>(PutMagnitude64(sz, sz + kIntegerMax, u, llValue < 0) - sz));
}

int CNAWriteText::s_bSlotInteger(const CNAZBRecordBase* pclBuffer, CNAColumn* pclColumn,
                                 long long* pllValue, bool bUnsignedBits) {
  if (pclBuffer == nullptr || pclColumn->bIsComposedKey() || pclColumn->bIsMemo()) return 0;
  INAItemDescription* piItem = pclColumn->piGetItemNoRef();
  stIntegerType stType;
  if (piItem == nullptr || !bIntegerType(ConverteItemToVXType(piItem->eNAGetItemType()), &stType))
    return 0;
  unsigned int nSlot = 0;
  const unsigned char* p =
      static_cast<const CNAZBRecord*>(pclBuffer)->_pbyGetItemPtrAndSize(piItem, -1, &nSlot);
  if (p == nullptr) return 0;
  // Read as the literal reads it: little-endian, a short slot padded.
  unsigned char aby[8] = {};
  std::memcpy(aby, p, nSlot < sizeof aby ? nSlot : sizeof aby);
  unsigned long long u = 0;
  for (int i = stType.nBytes - 1; i >= 0; --i) u = (u << 8) | aby[i];
  if (stType.bSigned && stType.nBytes < 8 && (u >> (8 * stType.nBytes - 1)) != 0)
    u |= ~0ULL << (8 * stType.nBytes);  // the sign carried up
  if (!stType.bSigned && !bUnsignedBits && stType.nBytes == 8 && u > 0x7FFFFFFFFFFFFFFFULL)
    return 0;
  *pllValue = static_cast<long long>(u);
  return 1;
}

namespace {

// s_bIntegerBytes's bytes of llValue for an integer type.
int bPutIntegerBytes(const stIntegerType& stType, long long llValue, unsigned char* pOut,
                     unsigned int* pnBytes) {
  if (!bInRange(stType, llValue)) return 0;
  // Little-endian, the record's order: the low bytes of the value, a copy
  // of known size each (no loop of 64-bit shifts on i386).
  const auto u = static_cast<unsigned long long>(llValue);
  const auto n32 = static_cast<uint32_t>(u);
  switch (stType.nBytes) {
    case 1: pOut[0] = static_cast<unsigned char>(n32); break;
    case 2: {
      const auto n16 = static_cast<uint16_t>(n32);
      pOut[0] = static_cast<unsigned char>(n16);
      pOut[1] = static_cast<unsigned char>(n16 >> 8);
      break;
    }
    case 4:
      for (int i = 0; i < 4; ++i) pOut[i] = static_cast<unsigned char>(n32 >> (8 * i));
      break;
    default: {
      const auto nHigh = static_cast<uint32_t>(u >> 32);
      for (int i = 0; i < 4; ++i) {
        pOut[i] = static_cast<unsigned char>(n32 >> (8 * i));
        pOut[4 + i] = static_cast<unsigned char>(nHigh >> (8 * i));
      }
      break;
    }
  }
  *pnBytes = static_cast<unsigned int>(stType.nBytes);
  return 1;
}

}  // namespace

int CNAWriteText::s_bIntegerBytes(int eItemType, long long llValue, unsigned char* pOut,
                                  unsigned int* pnBytes) {
  stIntegerType stType;
  if (!bIntegerType(ConverteItemToVXType(static_cast<eNA_ITEMTYPE>(eItemType)), &stType))
    return 0;
  return bPutIntegerBytes(stType, llValue, pOut, pnBytes);
}

int CNAWriteText::s_bIntegerBytes(const stSlotForm& stForm, long long llValue,
                                  unsigned char* pOut, unsigned int* pnBytes) {
  if (stForm.eForm != kSlotInteger) return 0;
  return bPutIntegerBytes(stIntegerType{stForm.bIntegerSigned, stForm.nIntegerBytes}, llValue,
                          pOut, pnBytes);
}
