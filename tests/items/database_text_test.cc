// The readers of the database text of values, on their own: temporal text by
// its separators, numbers whatever the locale, booleans and binaries, and
// slots of every small capacity (nothing written past one, under ASan).
#include "items/database_text.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "values/money.h"

namespace {

struct Parsed {
  bool bOk;
  stDBTemporal st;
};

Parsed Parse(const std::string& s) {
  Parsed r;
  r.bOk = DBText_bParseTemporal(s.data(), s.size(), &r.st);
  return r;
}

// Each row gives the expected fields, and the rows show how the separators and digit counts choose
// the reading. A fraction is scaled to milliseconds by its first three digits: ".1" gives 100 and
// ".12" gives 120. Further digits are cut, not rounded, so ".12599" gives 125. Bare digits are
// read by their count: four digits are HHMM, six are HHMMSS, eight are YYYYMMDD and fourteen are a
// date with its time. Negative hours and hours past 23 are accepted on a time without a date.
TEST(DatabaseText, TemporalTextIsReadBySeparators) {
  struct Case {
    const char* psz;
    bool bDate;
    int y, mo, d;
    bool bTime;
    bool bNeg;
    int h, mi, s, ms;
  };
  const Case cases[] = {
      {"2024-02-29", true, 2024, 2, 29, false, false, 0, 0, 0, 0},
      {"2024-02-29 13:45:07", true, 2024, 2, 29, true, false, 13, 45, 7, 0},
      {"2024-02-29 13:45:07.1", true, 2024, 2, 29, true, false, 13, 45, 7, 100},  // was a wrong date
      {"2024-02-29 13:45:07.12", true, 2024, 2, 29, true, false, 13, 45, 7, 120},
      {"2024-02-29 13:45:07.125", true, 2024, 2, 29, true, false, 13, 45, 7, 125},
      {"2024-02-29 13:45:07.1259", true, 2024, 2, 29, true, false, 13, 45, 7, 125},
      {"2024-02-29 13:45:07.12599", true, 2024, 2, 29, true, false, 13, 45, 7, 125},
      {"9999-12-31 23:59:59.999999", true, 9999, 12, 31, true, false, 23, 59, 59, 999},
      {"2024-02-29T01:02:03", true, 2024, 2, 29, true, false, 1, 2, 3, 0},
      {"0000-00-00", true, 0, 0, 0, false, false, 0, 0, 0, 0},
      {"0000-00-00 00:00:00", true, 0, 0, 0, true, false, 0, 0, 0, 0},
      {"13:45:07", false, 0, 0, 0, true, false, 13, 45, 7, 0},
      {"13:45:07.5", false, 0, 0, 0, true, false, 13, 45, 7, 500},
      {"13:45:07.123456", false, 0, 0, 0, true, false, 13, 45, 7, 123},
      {"-01:02:03.5", false, 0, 0, 0, true, true, 1, 2, 3, 500},
      {"100:00:00", false, 0, 0, 0, true, false, 100, 0, 0, 0},
      {"-838:59:59.000000", false, 0, 0, 0, true, true, 838, 59, 59, 0},
      {"13:45", false, 0, 0, 0, true, false, 13, 45, 0, 0},
      {"1345", false, 0, 0, 0, true, false, 13, 45, 0, 0},
      {"134507", false, 0, 0, 0, true, false, 13, 45, 7, 0},
      {"20240229", true, 2024, 2, 29, false, false, 0, 0, 0, 0},
      {"20240229134507", true, 2024, 2, 29, true, false, 13, 45, 7, 0},
      {"20240229 13:45:07.125", true, 2024, 2, 29, true, false, 13, 45, 7, 125},
      // The server's own forms, read with fixed places, at their limits;
      // beside them forms of the same lengths that the general reading takes.
      {"9999-12-31 23:59:59", true, 9999, 12, 31, true, false, 23, 59, 59, 0},
      {"1000-01-01 00:00:00", true, 1000, 1, 1, true, false, 0, 0, 0, 0},
      {"2024-00-31 00:00:59", true, 2024, 0, 31, true, false, 0, 0, 59, 0},
      {"9999-12-31", true, 9999, 12, 31, false, false, 0, 0, 0, 0},
      {"2024-02-29 1:02:03.5", true, 2024, 2, 29, true, false, 1, 2, 3, 500},
      {"2024-02-29 1:02:03", true, 2024, 2, 29, true, false, 1, 2, 3, 0},
  };
  // ASSERT_TRUE stops at the first refused text, because the fields of a refused reading are not
  // checked. SCOPED_TRACE names that text in every failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.psz);
    const Parsed r = Parse(c.psz);
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(r.st.bHasDate, c.bDate);
    EXPECT_EQ(r.st.nYear, c.y);
    EXPECT_EQ(r.st.nMonth, c.mo);
    EXPECT_EQ(r.st.nDay, c.d);
    EXPECT_EQ(r.st.bHasTime, c.bTime);
    EXPECT_EQ(r.st.bNegative, c.bNeg);
    EXPECT_EQ(r.st.nHours, c.h);
    EXPECT_EQ(r.st.nMinutes, c.mi);
    EXPECT_EQ(r.st.nSeconds, c.s);
    EXPECT_EQ(r.st.nMilliseconds, c.ms);
  }
}

// Shapes near the accepted ones are refused: a one-digit month, a trailing space, a point with no
// digits after it, seven fraction digits, out-of-range fields, and five, seven or thirteen bare
// digits.
TEST(DatabaseText, TextOfAnyOtherShapeIsRefused) {
  const char* const bad[] = {
      "", "2024/02/29", "2024-2-29", "2024-02-29 ", "2024-02-29 13:45:07.", "2024-02-29 13:45:07.1234567",
      "2024-13-01", "2024-01-32", "2024-02-29 24:00:00", "2024-02-29 -01:00:00", "13:60:00",
      "13:45:61", "1:2:3", "abcd", "12345", "1234567", "2024022913450", "13:45:07x", "-", "::",
      "2024-02-29 13:45:07.12a", "0000:00:00:00", "x2024-02-29",
      // Each place of the server's forms spoiled.
      "2024-02-29 23:60:00", "2024-02-29 23:59:60", "2024-02-29 13-45-07", "2024-02-29x13:45:07",
      "2024-02-29 13:45:0x", "2024-02-2x 13:45:07", "202x-02-29", "2024-0x-29", "2024-02-29 1x:45:07",
      "2024-02-29 13:4x:07", "2024-02-29 13:45:07x", "2024-12-32 00:00:00", "2024-02-29 -1:02:03",
      "2024-02-29 13:45;07", "2024+02-29", "2024-02+29",
  };
  for (const char* psz : bad) {
    SCOPED_TRACE(psz);
    EXPECT_FALSE(Parse(psz).bOk);
  }
  stDBTemporal st;
  // A null pointer with zero length is refused rather than read as empty text.
  EXPECT_FALSE(DBText_bParseTemporal(nullptr, 0, &st));
  // A NUL inside the text is not a separator.
  EXPECT_FALSE(Parse(std::string("2024-02-29\0 13:45:07", 20)).bOk);
}

// Parses the text, which must succeed, then writes it for item type e into a buffer of exactly
// nCapacity bytes. The buffer is prefilled with 0xCC, so any byte the writer leaves alone stays
// visible as 0xCC.
std::vector<unsigned char> Slot(eNA_ITEMTYPE e, const std::string& text, size_t nCapacity,
                                bool* pbOk) {
  stDBTemporal st;
  EXPECT_TRUE(DBText_bParseTemporal(text.data(), text.size(), &st)) << text;
  // Exactly the capacity: ASan sees any byte written past it.
  std::vector<unsigned char> v(nCapacity, 0xCC);
  *pbOk = DBText_bWriteTemporal(e, st, v.data(), v.size());
  return v;
}

std::string Chars(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

TEST(DatabaseText, TemporalValuesBecomeTheRecordFormOfTheItem) {
  bool bOk;
  // Date-time: the date word and the milliseconds.
  auto v = Slot(NA_IT_DATETIME, "2024-02-29 13:45:07.125", 8, &bOk);
  ASSERT_TRUE(bOk);
  uint32_t adw[2];
  std::memcpy(adw, v.data(), 8);
  // The date word packs the year into the high 16 bits, the month into the next byte and the day
  // into the low byte: 2024*65536 + 2*256 + 29 = 132645405.
  EXPECT_EQ(adw[0], 2024u * 65536 + 2 * 256 + 29);
  // The second word counts milliseconds since midnight: 13*3600000 + 45*60000 + 7*1000 + 125 =
  // 49507125.
  EXPECT_EQ(adw[1], 49507125u);
  // Text holding only a time leaves the date word at zero.
  v = Slot(NA_IT_DATETIME, "13:45:07", 8, &bOk);
  std::memcpy(adw, v.data(), 8);
  EXPECT_EQ(adw[0], 0u);
  EXPECT_EQ(adw[1], 49507000u);
  // Date: YYYYMMDD and its terminator.
  EXPECT_EQ(Chars(Slot(NA_IT_DATE8, "2024-02-29 13:45:07", 9, &bOk)), std::string("20240229\0", 9));
  EXPECT_EQ(Chars(Slot(NA_IT_DATE8, "0000-00-00", 9, &bOk)), std::string("00000000\0", 9));
  // Without a date, all nine bytes are zero, including the place of the terminator.
  EXPECT_EQ(Chars(Slot(NA_IT_DATE8, "13:45:07", 9, &bOk)), std::string(9, '\0'));
  // Time: as many fraction digits as the slot holds before its last byte.
  EXPECT_EQ(Chars(Slot(NA_IT_HEURE, "13:45:07.125", 7, &bOk)), std::string("134507\0", 7));
  EXPECT_EQ(Chars(Slot(NA_IT_HEURE, "13:45:07.125", 10, &bOk)), std::string("134507125\0", 10));
  // Date-only text writes zeros for every time digit.
  EXPECT_EQ(Chars(Slot(NA_IT_HEURE, "2024-02-29", 10, &bOk)), std::string("000000000\0", 10));
  // Other items: zeroed, true.
  EXPECT_EQ(Chars(Slot(NA_IT_DATE6, "2024-02-29", 7, &bOk)), std::string(7, '\0'));
  EXPECT_TRUE(bOk);
}

// Each of these texts parses as a duration, but none is a time of day. Writing it to a time or
// date-time item fails and leaves the whole 10-byte slot zeroed. An empty item type fails as well.
TEST(DatabaseText, TimesThatAreNoTimeOfDayAndHoldersWithoutItemFail) {
  bool bOk;
  for (const char* psz : {"-01:00:00", "100:00:00", "24:00:00"}) {
    for (eNA_ITEMTYPE e : {NA_IT_HEURE, NA_IT_DATETIME}) {
      auto v = Slot(e, psz, 10, &bOk);
      EXPECT_FALSE(bOk) << psz;
      EXPECT_EQ(Chars(v), std::string(10, '\0')) << psz;
    }
  }
  Slot(NA_IT_EMPTY, "2024-02-29", 10, &bOk);
  EXPECT_FALSE(bOk);
}

// Capacities from 0 to 11 cover every cut through the written forms, and writing still reports
// success. Date and time slots keep a NUL in their last byte. The date-time slot has no
// terminator, so its last byte is not checked.
TEST(DatabaseText, SmallSlotsReceiveWhatFitsAndNothingMore) {
  for (eNA_ITEMTYPE e : {NA_IT_DATE8, NA_IT_DATETIME, NA_IT_HEURE}) {
    for (size_t nCap = 0; nCap <= 11; ++nCap) {
      SCOPED_TRACE(nCap);
      bool bOk;
      auto v = Slot(e, "2024-02-29 13:45:07.125", nCap, &bOk);
      EXPECT_TRUE(bOk);
      if (nCap > 0 && e != NA_IT_DATETIME) {
        EXPECT_EQ(v.back(), 0) << "the terminator is kept";
      }
    }
  }
}

// Only the first character decides. '0', 'F', 'f' and empty text read false, and any other first
// character reads true.
TEST(DatabaseText, BooleansFollowTheFirstCharacter) {
  for (const char* psz : {"0", "F", "f", "false", ""}) EXPECT_FALSE(DBText_bBoolean(psz, std::strlen(psz))) << psz;
  for (const char* psz : {"1", "T", "x", "true", "-1"}) EXPECT_TRUE(DBText_bBoolean(psz, std::strlen(psz))) << psz;
  // With an explicit length of 2, a leading NUL reads false even though a '1' follows.
  EXPECT_FALSE(DBText_bBoolean("\0" "1", 2));
}

// T is value-initialized, so a failed read returns zero. The length is taken by strlen, so the
// text cannot hold a NUL. nType selects the target type, and each call pairs it with the matching
// T.
template <class T>
T Number(const char* psz, unsigned short nType, bool* pbOk) {
  T v{};
  *pbOk = DBText_bParseNumber(psz, std::strlen(psz), nType, &v);
  return v;
}

TEST(DatabaseText, IntegersTakeTheirWholeRangeAndNothingBeyond) {
  bool b;
  EXPECT_EQ(Number<int64_t>("-9223372036854775808", 9, &b), std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(b);
  EXPECT_EQ(Number<int64_t>("9223372036854775807", 9, &b), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Number<uint64_t>("18446744073709551615", 5, &b), UINT64_MAX);
  EXPECT_TRUE(b);
  EXPECT_EQ(Number<uint32_t>("4294967295", 4, &b), 4294967295u);
  EXPECT_EQ(Number<int32_t>("-2147483648", 8, &b), INT32_MIN);
  EXPECT_EQ(Number<int16_t>("-32768", 7, &b), -32768);
  EXPECT_EQ(Number<uint16_t>("65535", 3, &b), 65535);
  EXPECT_EQ(Number<int8_t>("-128", 6, &b), -128);
  EXPECT_EQ(Number<uint8_t>("255", 2, &b), 255);
  // Surrounding spaces are allowed, and a fraction is cut toward zero: " 12.99 " gives 12 and
  // "-12.99" gives -12.
  EXPECT_EQ(Number<int32_t>(" 12.99 ", 8, &b), 12);
  EXPECT_TRUE(b);
  EXPECT_EQ(Number<int32_t>("-12.99", 8, &b), -12);
  // "-0" is accepted even for an unsigned target.
  EXPECT_EQ(Number<uint32_t>("-0", 4, &b), 0u);
  EXPECT_TRUE(b);
  // Around the ninth digit, where the reading leaves 32-bit arithmetic for
  // 64-bit: leading zeros count as digits, and a value of ten digits or
  // more keeps every one.
  const struct {
    const char* psz;
    uint64_t v;
  } wide[] = {{"999999999", 999999999u},        {"1000000000", 1000000000u},
              {"4294967295", 4294967295u},      {"4294967296", 4294967296ull},
              {"000000000042", 42},             {"0000000001234567890", 1234567890u},
              {"12345678901234567", 12345678901234567ull},
              {"123456789.987", 123456789u},    {"1234567890.5", 1234567890u}};
  for (const auto& c : wide) {
    EXPECT_EQ(Number<uint64_t>(c.psz, 5, &b), c.v) << c.psz;
    EXPECT_TRUE(b) << c.psz;
    EXPECT_EQ(Number<int64_t>(c.psz, 9, &b), static_cast<int64_t>(c.v)) << c.psz;
    EXPECT_TRUE(b) << c.psz;
  }
  EXPECT_EQ(Number<int64_t>("-1000000000", 9, &b), -1000000000ll);
  EXPECT_TRUE(b);
  // Refused inputs include one past each limit, a negative value for an unsigned type, empty or
  // blank text, exponents, commas, hex, a lone sign or point, an inner space, and type codes that
  // these integer texts cannot be read as.
  const struct {
    const char* psz;
    unsigned short nType;
  } bad[] = {{"9223372036854775808", 9}, {"-9223372036854775809", 9}, {"18446744073709551616", 5},
             {"4294967296", 4}, {"-1", 4}, {"256", 2}, {"128", 6}, {"-129", 6}, {"", 8}, {"  ", 8},
             {"1e3", 8}, {"12,5", 8}, {"0x10", 8}, {"+", 8}, {".", 8}, {"1 2", 8}, {"1", 13}, {"1", 19}};
  for (const auto& c : bad) {
    // The 77 placed first shows that a refused reading writes nothing through the pointer.
    int64_t v = 77;
    EXPECT_FALSE(DBText_bParseNumber(c.psz, std::strlen(c.psz), c.nType, &v)) << c.psz;
    EXPECT_EQ(v, 77) << "nothing written for " << c.psz;
  }
}

TEST(DatabaseText, RealsAndMoneyReadTheDotWhateverTheLocale) {
  // Any decimal-comma locale the machine has; the readers must not care.
  const char* const locales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  for (const char* pszLocale : locales) {
    // Locales missing on the machine are skipped. "C" always exists, so at least one pass runs.
    if (std::setlocale(LC_ALL, pszLocale) == nullptr) continue;
    SCOPED_TRACE(pszLocale);
    bool b;
    EXPECT_EQ(Number<double>("12.5", 12, &b), 12.5);
    EXPECT_EQ(Number<double>("0.1234567890123", 12, &b), 0.1234567890123);
    EXPECT_EQ(Number<double>("-1.7976931348623157e308", 12, &b), -1.7976931348623157e308);
    EXPECT_EQ(Number<double>("2.2250738585072014E-308", 12, &b), 2.2250738585072014e-308);
    EXPECT_EQ(Number<double>("+5", 12, &b), 5.0);
    EXPECT_EQ(Number<float>("3.40282e38", 11, &b), 3.40282e38f);
    EXPECT_TRUE(b);
    EXPECT_EQ(Number<float>("0.1", 11, &b), 0.1f);
    // Starting at 9, d must still be 9 after all the refusals below: a comma, overflow past the
    // double range, inf and nan words, a hex float, a bare exponent, a doubled sign and two
    // points.
    double d = 9;
    for (const char* psz : {"12,5", "1e400", "inf", "nan", "0x1p3", "1e", "--1", "1.2.3"}) {
      EXPECT_FALSE(DBText_bParseNumber(psz, std::strlen(psz), 12, &d)) << psz;
    }
    EXPECT_EQ(d, 9);
    CMoney m;
    // The money reading is compared byte for byte with pstChaineVersMonetaire on the same digits
    // as a wide string.
    ASSERT_TRUE(DBText_bParseNumber("-604462909807314587.353088", 26, 10, &m));
    CMoney ref;
    ASSERT_NE(pstChaineVersMonetaire(&ref, L"-604462909807314587.353088"), nullptr);
    EXPECT_EQ(std::memcmp(&m, &ref, sizeof m), 0);
    // "12.50" must give the same bytes as "12.5", so a trailing zero changes nothing.
    ASSERT_TRUE(DBText_bParseNumber("12.50", 5, 10, &m));
    ASSERT_NE(pstChaineVersMonetaire(&ref, L"12.5"), nullptr);
    EXPECT_EQ(std::memcmp(&m, &ref, sizeof m), 0);
    EXPECT_FALSE(DBText_bParseNumber("12,50", 5, 10, &m));
    // Twenty-one integer digits lie outside what the money reading accepts.
    EXPECT_FALSE(DBText_bParseNumber("999999999999999999999", 21, 10, &m));
  }
  // The global locale is reset so that later tests run in "C".
  std::setlocale(LC_ALL, "C");
}

// The reading of a DOUBLE's text, bit for bit the correctly rounded value
// (the C library's strtod in the C locale): the texts a server sends
// (shortest, 15 and 17 significant digits, fixed decimals, exponents), and
// the edges of the short road (2^53, 10^22, 19 digits, zeros, signs, a
// point without digits after it). The C++ library's from_chars, built for
// the x87, reads some of them one unit in the last place off.
TEST(DatabaseText, ADoubleReadFromItsTextIsItsCorrectlyRoundedValue) {
  // strtod_l with its own C locale gives the reference value no matter what the global locale is.
  const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  ASSERT_NE(c, static_cast<locale_t>(nullptr));
  std::vector<std::string> texts = {
      "0", "-0", "+0", "0.0", "-0.000", "0e5", "-0e-400", "1.", "-1.", ".5", "-.5", "+.5e1",
      "9007199254740991", "9007199254740992", "9007199254740993", "-9007199254740993",
      "900719925474099.3", "0.9007199254740993", "1e22", "1e23", "-1e-22", "1e-23",
      "123456789e22", "123456789e-22", "1234567890123456789", "12345678901234567890",
      "0.000000000000000000001", "00000000000000000000001.25", "1.50000000000000000000",
      "4.35", "0.1", "0.3", "2.675", "1.7976931348623157e308", "4.9e-324", "2.5E+3", "7E-3",
      "4272168417158686e13", "6068883344295342e11", "6596235468661362e6", "9e37", "9e38",
      "900719925474099e24", "900719925474099e25", "0e400"};
  // A fixed seed makes the 20000 random rounds, and so any failing text, the same on every run.
  std::mt19937_64 random(42);
  char sz[64];
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach every exponent. Infinities and NaNs are skipped because their
    // texts are refused by the reader.
    uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    // to_chars without a precision gives the shortest text that round-trips.
    const auto r = std::to_chars(sz, sz + sizeof sz, d);
    texts.emplace_back(sz, r.ptr);
    // dSmall lies in [0, 99999.999] with three decimals, the range of fixed-decimal texts.
    const double dSmall = static_cast<double>(random() % 100000000) / 1000.0;
    std::snprintf(sz, sizeof sz, "%.17g", d);
    texts.emplace_back(sz);
    std::snprintf(sz, sizeof sz, "%.15g", dSmall);
    texts.emplace_back(sz);
    std::snprintf(sz, sizeof sz, "%.3f", -dSmall);
    texts.emplace_back(sz);
    std::snprintf(sz, sizeof sz, "%.6e", dSmall);
    texts.emplace_back(sz);
    // A mantissa of up to 16 digits with an exponent from -30 to 30 probes the region near 2^53
    // and 10^22.
    std::snprintf(sz, sizeof sz, "%llue%d", static_cast<unsigned long long>(random() % 10000000000000000ULL),
                  static_cast<int>(random() % 61) - 30);
    texts.emplace_back(sz);
  }
  for (const std::string& s : texts) {
    char* pEnd = nullptr;
    const double dWanted = strtod_l(s.c_str(), &pEnd, c);
    // The reference must consume the whole text, so every text is known to be a complete number.
    ASSERT_EQ(pEnd, s.c_str() + s.size()) << s;
    double d = 7;
    ASSERT_TRUE(DBText_bParseNumber(s.data(), s.size(), 12, &d)) << s;
    uint64_t nGot, nWanted;
    // Comparing bit patterns tells -0 from +0, which == would not.
    std::memcpy(&nGot, &d, sizeof d);
    std::memcpy(&nWanted, &dWanted, sizeof d);
    EXPECT_EQ(nGot, nWanted) << s;
  }
  freelocale(c);
}

TEST(DatabaseText, BinariesCarryTheirLengthAndAreCutToTheSlot) {
  std::vector<unsigned char> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
  // Capacities run 0 through 8 one at a time, then 71, 134, 197 and 260, the last being wider than
  // the 256 bytes plus their prefix.
  for (size_t nCap = 0; nCap <= 260; nCap += (nCap < 8 ? 1 : 63)) {
    SCOPED_TRACE(nCap);
    std::vector<unsigned char> slot(nCap, 0xCC);
    DBText_WriteBinary(bytes.data(), bytes.size(), slot.data(), slot.size());
    // A two-byte little-endian length comes first, followed by min(nCap-2, 256) bytes. With nCap
    // 71 that is 69 bytes. With nCap 260 it is all 256 bytes, and two bytes remain.
    const size_t nExpected = nCap < 2 ? 0 : std::min<size_t>(nCap - 2, 256);
    if (nCap >= 2) {
      EXPECT_EQ(slot[0] | (slot[1] << 8), static_cast<int>(nExpected));
      EXPECT_EQ(std::memcmp(slot.data() + 2, bytes.data(), nExpected), 0);
    }
    // Every byte after the copied data is zeroed. Below two bytes, the whole slot is zero.
    for (size_t i = (nCap >= 2 ? 2 + nExpected : 0); i < nCap; ++i) EXPECT_EQ(slot[i], 0);
  }
}

}  // namespace
