// The language's decimal form of a DECIMAL cell (CellText_bDecimalForm)
// against a reference model written the slow, plain way: every digit into a
// 16-byte coefficient by schoolbook multiplication, the sign by two's
// complement. The table holds the shapes a server sends and the ones it
// never sends; the sweep every count of digits on both sides of the point,
// with leading zeros, up to and past the 38 digits the form holds.
#include "items/cell_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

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

}  // namespace
