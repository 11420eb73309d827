// The language's decimal form of a DECIMAL cell (CellText_bDecimalForm)
// against a reference model written the slow, plain way: every digit into a
// 16-byte coefficient by schoolbook multiplication, the sign by two's
// complement. The table holds the shapes a server sends and the ones it
// never sends; the sweep every count of digits on both sides of the point,
// with leading zeros, up to and past the 38 digits the form holds.
// Texts: the ASCII start and the UTF-8 to UTF-16 conversion, read a word
// at a time, against plain byte-by-byte models, with the byte that stops a
// word at every place of the first words and tails of every length.
#include "items/cell_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "items/slot_writer.h"

namespace {

using Form = std::array<unsigned char, 18>;

// The form the language gives, or none where the text is refused.
std::optional<Form> ModelDecimalForm(const std::string& s) {
  size_t i = 0;
  bool bNegative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) bNegative = s[i++] == '-';
  std::string strDigits;
  int nDecimals = 0;
  bool bPoint = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '.' && !bPoint) {
      bPoint = true;
    } else if (s[i] >= '0' && s[i] <= '9') {
      strDigits += s[i];
      if (bPoint) ++nDecimals;
    } else {
      return std::nullopt;
    }
  }
  if (strDigits.empty() || nDecimals > 38) return std::nullopt;
  const size_t nFirst = strDigits.find_first_not_of('0');
  const std::string strSignificant = nFirst == std::string::npos ? "" : strDigits.substr(nFirst);
  if (strSignificant.size() > 38) return std::nullopt;
  Form f{};
  for (char c : strSignificant) {
    unsigned int nCarry = static_cast<unsigned int>(c - '0');
    for (size_t k = 2; k < f.size(); ++k) {
      const unsigned int v = f[k] * 10u + nCarry;
      f[k] = static_cast<unsigned char>(v);
      nCarry = v >> 8;
    }
  }
  if (strSignificant.empty()) {
    nDecimals = 0;
    bNegative = false;
  }
  if (bNegative) {
    unsigned int nCarry = 1;
    for (size_t k = 2; k < f.size(); ++k) {
      const unsigned int v = static_cast<unsigned char>(~f[k]) + nCarry;
      f[k] = static_cast<unsigned char>(v);
      nCarry = v >> 8;
    }
  }
  f[0] = 38;
  f[1] = static_cast<unsigned char>(nDecimals);
  return f;
}

void ExpectFormAsModel(const std::string& s) {
  SCOPED_TRACE("cell \"" + s + "\"");
  Form f;
  f.fill(0xCC);
  const bool bOk = CellText_bDecimalForm(s.data(), s.size(), f.data());
  const std::optional<Form> model = ModelDecimalForm(s);
  ASSERT_EQ(bOk, model.has_value());
  if (bOk) {
    EXPECT_EQ(f, *model);
  } else {
    // Refused: the form untouched.
    for (unsigned char c : f) EXPECT_EQ(c, 0xCC);
  }
}

TEST(CellText, DecimalFormHoldsTheDigitsAsTheModelDoes) {
  const char* const cases[] = {
      "0", "-0", "+0", "0.00", "-0.00", "00012.3400", "-12345678.90", "123.456", ".5", "5.", "-.5",
      "+.5", "999999999", "1000000000", "4294967295", "4294967296", "18446744073709551616",
      "-170141183460469231731687303715884105727", "99999999999999999999999999999999999999",
      "0.00000000000000000000000000000000000001", "-0.99999999999999999999999999999999999999",
      // Refused: no digit, a second point, other bytes, too many digits.
      "", "-", "+", ".", "-.", "1..2", "1.2.3", " 1", "1 ", "1e5", "0x10", "--1", "+-1", "1-",
      "999999999999999999999999999999999999999", "0.000000000000000000000000000000000000001",
  };
  for (const char* psz : cases) ExpectFormAsModel(psz);
  ExpectFormAsModel(std::string("1\0" "2", 3));
  EXPECT_FALSE(CellText_bDecimalForm(nullptr, 0, nullptr));
}

TEST(CellText, DecimalFormHoldsEveryCountOfDigitsOnBothSidesOfThePoint) {
  for (int nZeros : {0, 1, 3}) {
    for (int nInt = 0; nInt <= 40; ++nInt) {
      for (int nDec : {-1, 0, 1, 2, 9, 10, 18, 29, 38, 39}) {
        std::string s(static_cast<size_t>(nZeros), '0');
        for (int k = 0; k < nInt; ++k) s += static_cast<char>('1' + (k * 7) % 9);
        if (nDec >= 0) {
          s += '.';
          for (int k = 0; k < nDec; ++k) s += static_cast<char>('0' + (k * 3 + 1) % 10);
        }
        ExpectFormAsModel(s);
        ExpectFormAsModel("-" + s);
      }
    }
  }
}

TEST(CellText, DecimalFormHoldsTheDigitsAsTheModelDoesWhereverAnotherByteStopsARun) {
  // Digits are read four at a time: a byte that is no digit (either side of
  // '0' and '9', high, NUL, a point, a sign) at each place of short cells.
  const char aOthers[] = {'/', ':', 'a', '\x80', '\0', '.', '-', ' '};
  for (size_t nLength = 1; nLength <= 12; ++nLength) {
    for (size_t nAt = 0; nAt < nLength; ++nAt) {
      for (char c : aOthers) {
        std::string s;
        for (size_t k = 0; k < nLength; ++k) s += static_cast<char>('0' + (k * 7 + 3) % 10);
        s[nAt] = c;
        ExpectFormAsModel(s);
        ExpectFormAsModel("-" + s);
      }
    }
  }
}

TEST(CellText, DecimalFormOfTwoDecimalsHoldsTheModelsDigitsWhateverByteStandsAtEachPlace) {
  // The amounts of two decimals (none to eight digits before the point,
  // each sign, zeros) are read by a road of their own: every place of them
  // holding a digit of each value, a byte that is no digit, or a point.
  const char aBytes[] = {'0', '5', '9', '/', ':', 'a', '\x80', '\0', '.', '-', '+', ' '};
  for (const char* pszSign : {"", "-", "+"}) {
    for (size_t nInt = 0; nInt <= 8; ++nInt) {
      std::string strForm = pszSign;
      for (size_t k = 0; k < nInt; ++k) strForm += static_cast<char>('1' + (k * 5) % 9);
      strForm += ".07";
      ExpectFormAsModel(strForm);
      for (size_t nAt = 0; nAt < strForm.size(); ++nAt) {
        for (char c : aBytes) {
          std::string s = strForm;
          s[nAt] = c;
          ExpectFormAsModel(s);
        }
      }
    }
  }
  for (const char* psz : {"0.00", "-0.00", "+0.00", "-0000000.00", "9999999.99", "-9999999.99",
                          "99999999.99", "0000001.00", "-0.01"})
    ExpectFormAsModel(psz);
}

// The bytes 1 to 127 the text starts with, one at a time.
size_t ModelAsciiPrefix(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] != '\0' && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The text's UTF-16 units up to its first NUL, at most nMax of them, no
// character cut; none when it is not well-formed UTF-8.
std::optional<std::vector<unsigned char>> ModelUTF16(const std::string& s, unsigned int nMax) {
  std::vector<unsigned int> aChars;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t nLen = 0;
    unsigned int v = 0, nMin = 0;
    if (c < 0x80) nLen = 1, v = c;
    else if (c >= 0xC0 && c < 0xE0) nLen = 2, v = c & 0x1Fu, nMin = 0x80;
    else if (c >= 0xE0 && c < 0xF0) nLen = 3, v = c & 0x0Fu, nMin = 0x800;
    else if (c >= 0xF0 && c < 0xF8) nLen = 4, v = c & 0x07u, nMin = 0x10000;
    else return std::nullopt;
    if (s.size() - i < nLen) return std::nullopt;
    for (size_t k = 1; k < nLen; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return std::nullopt;
      v = (v << 6) | (t & 0x3Fu);
    }
    if (v < nMin || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    aChars.push_back(v);
    i += nLen;
  }
  std::vector<unsigned char> aby;
  for (unsigned int v : aChars) {
    if (v == 0) break;
    std::vector<unsigned int> aUnits;
    if (v >= 0x10000) {
      aUnits = {0xD800 + ((v - 0x10000) >> 10), 0xDC00 + ((v - 0x10000) & 0x3FF)};
    } else {
      aUnits = {v};
    }
    if (aby.size() / 2 + aUnits.size() > nMax) break;
    for (unsigned int u : aUnits) {
      aby.push_back(static_cast<unsigned char>(u));
      aby.push_back(static_cast<unsigned char>(u >> 8));
    }
  }
  return aby;
}

// Texts of ASCII with one other byte or character at every place of the
// first two blocks of sixteen bytes and the word after them (and none),
// tails of every length after it.
std::vector<std::string> TextsStoppingAtEveryPlace() {
  const std::string aOthers[] = {"",         "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                 std::string("\0", 1), "\x80",     "\xFF",     "\xC3"};
  std::vector<std::string> aTexts;
  for (const std::string& strOther : aOthers) {
    for (size_t nAt = 0; nAt <= 35; ++nAt) {
      for (size_t nTail : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u}) {
        std::string s;
        // Bytes across the whole ASCII range, its two ends included.
        for (size_t k = 0; k < nAt; ++k)
          s += static_cast<char>(k % 3 == 0 ? 0x7F : 0x01 + k * 37 % 0x7F);
        s += strOther;
        for (size_t k = 0; k < nTail; ++k) s += static_cast<char>('a' + k);
        aTexts.push_back(s);
      }
    }
  }
  return aTexts;
}

TEST(CellText, AsciiPrefixStopsAtTheFirstNulOrHighByteWhereverItStands) {
  for (const std::string& s : TextsStoppingAtEveryPlace()) {
    // At each alignment: words are read where they stand.
    for (size_t nShift = 0; nShift < 4; ++nShift) {
      const std::string strBuffer = std::string(nShift, 'x') + s;
      SCOPED_TRACE(testing::Message() << "text of " << s.size() << " bytes, shifted " << nShift);
      EXPECT_EQ(CellText_nAsciiPrefix(strBuffer.data() + nShift, s.size()), ModelAsciiPrefix(s));
    }
  }
  EXPECT_EQ(CellText_nAsciiPrefix(nullptr, 0), 0u);
}

TEST(CellText, FewDigitsReadsEveryTextOfFourToEightDigitsAsTheirValue) {
  // Each length with each digit at each place (the others a run that
  // changes with the place), all zeros and all nines.
  for (size_t n = 4; n <= 8; ++n) {
    std::vector<std::string> aTexts = {std::string(n, '0'), std::string(n, '9')};
    for (size_t nAt = 0; nAt < n; ++nAt) {
      for (char c = '0'; c <= '9'; ++c) {
        std::string s;
        for (size_t k = 0; k < n; ++k) s += static_cast<char>('0' + (k * 7 + nAt) % 10);
        s[nAt] = c;
        aTexts.push_back(s);
      }
    }
    for (const std::string& s : aTexts) {
      SCOPED_TRACE(s);
      uint32_t v = 12345;
      ASSERT_TRUE(CellText_bFewDigits(s.data(), s.size(), &v));
      EXPECT_EQ(v, static_cast<uint32_t>(std::stoul(s)));
    }
  }
}

TEST(CellText, FewDigitsRefusesATextWithAnyOtherByteWhereverItStands) {
  for (size_t n = 4; n <= 8; ++n) {
    for (size_t nAt = 0; nAt < n; ++nAt) {
      for (char c : {'/', ':', '.', ' ', '-', '+', 'x', '\x80', '\xB0', '\xFF', '\0'}) {
        std::string s = std::string("12345678").substr(0, n);
        s[nAt] = c;
        SCOPED_TRACE(testing::Message() << n << " bytes, byte " << int(c) << " at " << nAt);
        uint32_t v = 0;
        EXPECT_FALSE(CellText_bFewDigits(s.data(), s.size(), &v));
      }
    }
  }
}

// The roads the processor running the tests has: the plain one always, the
// SSE2 one where it has SSE2 (every x86 processor of this century).
std::vector<eCELLTEXTROAD> AvailableRoads() {
  std::vector<eCELLTEXTROAD> aRoads = {CELLTEXT_PLAIN};
  if (CellText_bRoadAvailable(CELLTEXT_SSE2)) aRoads.push_back(CELLTEXT_SSE2);
  return aRoads;
}

const char* RoadName(eCELLTEXTROAD eRoad) { return eRoad == CELLTEXT_SSE2 ? "sse2" : "plain"; }

// The copy of s by eRoad at each alignment of the text and of the copy,
// with guard bytes before and after the copy's bytes: the whole text when
// it is ASCII; declined otherwise, having written only the text's own
// bytes at their places.
void ExpectAsciiCopyAtEveryAlignment(eCELLTEXTROAD eRoad, const std::string& s) {
  for (size_t nShift = 0; nShift < 4; ++nShift) {
    SCOPED_TRACE(testing::Message() << "text of " << s.size() << " bytes, shifted " << nShift);
    const std::string strBuffer = std::string(nShift, 'x') + s;
    std::string strOut(3 - nShift + s.size() + 8, '\xCC');
    char* const pOut = strOut.data() + (3 - nShift);
    const bool bAscii = ModelAsciiPrefix(s) == s.size();
    ASSERT_EQ(CellText_bCopyAsciiBy(eRoad, pOut, strBuffer.data() + nShift, s.size()), bAscii);
    EXPECT_EQ(strOut.substr(0, 3 - nShift), std::string(3 - nShift, '\xCC'));
    EXPECT_EQ(strOut.substr(3 - nShift + s.size()), std::string(8, '\xCC'));
    if (bAscii) {
      EXPECT_EQ(std::string(pOut, s.size()), s);
      continue;
    }
    for (size_t i = 0; i < s.size(); ++i) {
      if (pOut[i] != '\xCC') {
        EXPECT_EQ(pOut[i], s[i]) << "byte " << i;
      }
    }
  }
}

TEST(CellText, AsciiCopyTakesExactlyTheTextsThatAreAsciiAndWritesOnlyTheirOwnBytes) {
  for (const eCELLTEXTROAD eRoad : AvailableRoads()) {
    SCOPED_TRACE(RoadName(eRoad));
    for (const std::string& s : TextsStoppingAtEveryPlace()) {
      ExpectAsciiCopyAtEveryAlignment(eRoad, s);
    }
    EXPECT_TRUE(CellText_bCopyAsciiBy(eRoad, nullptr, nullptr, 0));
  }
  EXPECT_TRUE(CellText_bCopyAscii(nullptr, nullptr, 0));
}

TEST(CellText, AsciiCopyTakesLongTextsWhicheverBlockAByteThatIsNoAsciiStandsIn) {
  // Texts of four blocks and more are read four blocks a step, then two,
  // one and the last: a NUL or a high byte at the edges of each block of
  // texts of every such shape, and none, at each alignment of the copy.
  const char aStray[] = {'\0', '\x80', '\xFF'};
  for (const eCELLTEXTROAD eRoad : AvailableRoads()) {
    SCOPED_TRACE(RoadName(eRoad));
    for (size_t nLength : {64u, 65u, 79u, 80u, 95u, 96u, 111u, 112u, 127u, 128u, 129u, 153u,
                           200u}) {
      std::string strText;
      for (size_t k = 0; k < nLength; ++k) strText += static_cast<char>(0x01 + k * 37 % 0x7F);
      std::vector<std::string> texts = {strText};
      for (size_t nAt : {0u, 15u, 16u, 31u, 32u, 47u, 48u, 63u, 64u, 79u, 80u, 95u, 96u, 127u,
                         128u}) {
        for (char c : aStray) {
          if (nAt >= nLength) continue;
          texts.push_back(strText);
          texts.back()[nAt] = c;
        }
      }
      for (char c : aStray) {
        for (size_t nBack : {1u, 16u, 17u}) {
          texts.push_back(strText);
          texts.back()[nLength - nBack] = c;
        }
      }
      for (const std::string& s : texts) ExpectAsciiCopyAtEveryAlignment(eRoad, s);
    }
  }
}

TEST(CellText, UTF8ToUTF16WritesTheModelsUnitsAndNothingPastTheRoom) {
  for (const eCELLTEXTROAD eRoad : AvailableRoads()) {
    SCOPED_TRACE(RoadName(eRoad));
    for (const std::string& s : TextsStoppingAtEveryPlace()) {
      for (unsigned int nMax :
           {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 24u, 33u, 64u}) {
        SCOPED_TRACE(testing::Message() << "text of " << s.size() << " bytes, room " << nMax);
        const std::optional<std::vector<unsigned char>> model = ModelUTF16(s, nMax);
        // Guard bytes after the room: nothing is written there.
        std::vector<unsigned char> aby(2 * nMax + 8, 0xCC);
        unsigned int nUnits = 12345;
        const bool bOk =
            CellText_bUTF8ToUTF16By(eRoad, s.data(), s.size(), aby.data(), nMax, &nUnits);
        ASSERT_EQ(bOk, model.has_value());
        for (size_t k = 2 * nMax; k < aby.size(); ++k) ASSERT_EQ(aby[k], 0xCC) << "byte " << k;
        if (!bOk) continue;
        ASSERT_EQ(nUnits, model->size() / 2);
        EXPECT_EQ(std::vector<unsigned char>(aby.begin(), aby.begin() + model->size()), *model);
        std::vector<unsigned char> abyAgain(2 * nMax + 8, 0xCC);
        EXPECT_EQ(CellText_nUTF8ToUTF16(s.data(), s.size(), abyAgain.data(), nMax), nUnits);
        EXPECT_EQ(std::vector<unsigned char>(abyAgain.begin(), abyAgain.begin() + model->size()),
                  *model);
      }
    }
  }
}

// Where a text is refused, the units written stand only over its ASCII
// start: a caller that takes another road for the text finds nothing of
// the refused text past it.
TEST(CellText, UTF8ToUTF16RefusedWritesNoUnitPastTheAsciiStart) {
  for (const eCELLTEXTROAD eRoad : AvailableRoads()) {
    SCOPED_TRACE(RoadName(eRoad));
    for (const std::string& s : TextsStoppingAtEveryPlace()) {
      if (ModelUTF16(s, 64).has_value()) continue;
      SCOPED_TRACE(testing::Message() << "text of " << s.size() << " bytes");
      std::vector<unsigned char> aby(2 * 64 + 8, 0xCC);
      unsigned int nUnits = 12345;
      ASSERT_FALSE(CellText_bUTF8ToUTF16By(eRoad, s.data(), s.size(), aby.data(), 64, &nUnits));
      for (size_t k = 2 * ModelAsciiPrefix(s); k < aby.size(); ++k)
        ASSERT_EQ(aby[k], 0xCC) << "byte " << k;
    }
  }
}

// The slot form of the SSE2 road: the units, then zeros up to the slot's
// end (every length of rest a short slot leaves), nothing past it.
TEST(CellText, UTF8ToUTF16SlotHoldsTheModelsUnitsThenZerosToItsEnd) {
  if (!CellText_bRoadAvailable(CELLTEXT_SSE2)) GTEST_SKIP() << "the processor lacks SSE2";
  for (const std::string& s : TextsStoppingAtEveryPlace()) {
    for (unsigned int nCapacity = 0; nCapacity <= 150; nCapacity += nCapacity < 72 ? 1 : 13) {
      SCOPED_TRACE(testing::Message() << "text of " << s.size() << " bytes, slot " << nCapacity);
      const unsigned int nMax = nCapacity > 2 ? (nCapacity - 2) / 2 : 0;
      const std::optional<std::vector<unsigned char>> model = ModelUTF16(s, nMax);
      std::vector<unsigned char> aby(nCapacity + 8, 0xCC);
      const int nBytes =
          CellText_nUTF8ToUTF16SlotSSE2(stSlotWriter(), s.data(), s.size(), aby.data(), nCapacity);
      for (size_t k = nCapacity; k < aby.size(); ++k) ASSERT_EQ(aby[k], 0xCC) << "byte " << k;
      if (!model.has_value()) {
        EXPECT_EQ(nBytes, -1);
        continue;
      }
      ASSERT_EQ(nBytes, static_cast<int>(model->size()));
      std::vector<unsigned char> want = *model;
      want.resize(nCapacity, 0);
      EXPECT_EQ(std::vector<unsigned char>(aby.begin(), aby.begin() + nCapacity), want);
    }
  }
}

}  // namespace
