// DECIMAL items in the record: a column's holder (mode 3) over a slot of the
// size the item's digits give writes each value in the record form of the
// item's precision and scale and reads it back unchanged, from a fetched
// cell and from a language value; a value wider than the item is refused
// with the conversion error naming the item and the slot left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/na_error.h"
#include "items/convert_variant.h"
#include "items/decimal_slot.h"
#include "items/item_description.h"
#include "tests/items/holder_test_support.h"
#include "tests/values/bound_values.h"

namespace {

class DecimalSlot : public kqtest::BoundValuesTest {};

// The value's text with the fraction's trailing zeros, a bare point and the
// sign of zero dropped: two texts of the same number compare equal.
std::string Normal(std::string s) {
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string Text(const CAny& v) {
  CTString cs;
  nGetString(&cs, &v, nullptr, 0);
  std::string s;
  for (const wchar_t* p = cs.pszGet(); p != nullptr && *p != 0; ++p) s += static_cast<char>(*p);
  return s;
}

// A holder over a slot of a DECIMAL(p,s) item, as a column sets it up.
struct DecimalColumn {
  DecimalColumn(int nPrecision, int nScale, unsigned int nSlot)
      : item(NA_IT_DECIMAL, static_cast<int>(nSlot), nPrecision - nScale, nScale),
        slot(nSlot),
        h(err.p) {
    EXPECT_TRUE(h->bInitTypeVariant(NA_VT_BUFFER, slot.p(), slot.n, VX_DECIMAL));
    h->SetItemDesc(item.p, nullptr);
    EXPECT_TRUE(h->bInitBufferDB());
  }
  kqtest::TestError err;
  kqtest::TestItem item;
  kqtest::TestSlot slot;
  kqtest::TestHolder h;
};

std::string Nines(int n) { return std::string(static_cast<size_t>(n), '9'); }

// The extremes of DECIMAL(p,s): largest, smallest, one unit of the last
// place both ways, zero.
std::vector<std::string> Extremes(int p, int s) {
  const std::string strMax = s == 0 ? Nines(p) : (p == s ? "0" : Nines(p - s)) + "." + Nines(s);
  const std::string strUnit = s == 0 ? "1" : "0." + std::string(static_cast<size_t>(s - 1), '0') + "1";
  return {strMax, "-" + strMax, strUnit, "-" + strUnit, "0"};
}

TEST_F(DecimalSlot, EveryPrecisionAndScaleRoundTripsItsExtremesThroughASlotOfItsSize) {
  for (int p : {1, 2, 9, 10, 17, 18, 19, 20, 37, 38}) {
    for (int s : {0, 2, 8, 30, p}) {
      if (s > p) continue;
      const unsigned int nSlot = static_cast<unsigned int>(CNAItemDescription::s_nDecimalSize(p));
      ASSERT_GT(nSlot, 0u);
      for (const std::string& strValue : Extremes(p, s)) {
        SCOPED_TRACE(testing::Message() << "DECIMAL(" << p << "," << s << ") " << strValue);
        // From the server's text.
        DecimalColumn fromCell(p, s, nSlot);
        ASSERT_TRUE(fromCell.h->bSetValueDB(strValue.data(),
                                            static_cast<unsigned int>(strValue.size()), 65001u));
        CAny v;
        ASSERT_TRUE(fromCell.h->bGetValue(&v));
        EXPECT_EQ(Normal(Text(v)), Normal(strValue));
        // From the language value just read: the same bytes again.
        DecimalColumn fromValue(p, s, nSlot);
        ASSERT_TRUE(fromValue.h->bSetValue(&v));
        EXPECT_EQ(fromValue.slot.bytes(), fromCell.slot.bytes());
      }
    }
  }
}

TEST_F(DecimalSlot, CellsWithTheServersSpellingsLandAtTheItemsScale) {
  struct Case {
    const char* cell;
    int p, s;
    const char* back;
  };
  const Case cases[] = {
      {"45.12345678", 10, 8, "45.12345678"},  // cut to -0.00725426 once
      {"-5497558138.88", 15, 2, "-5497558138.88"},
      {"5497558138.88", 15, 2, "5497558138.88"},
      {"1.5", 10, 8, "1.5"},            // fewer decimals than the scale
      {"2.50000", 10, 2, "2.5"},        // trailing zeros past the scale
      {"1.005", 10, 2, "1.01"},         // past the scale: rounded half away from zero
      {"-1.005", 10, 2, "-1.01"},
      {"-0.004", 10, 2, "0"},
      {"+7", 3, 0, "7"},
      {"-0.00", 5, 2, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    DecimalColumn col(c.p, c.s, static_cast<unsigned int>(CNAItemDescription::s_nDecimalSize(c.p)));
    ASSERT_TRUE(col.h->bSetValueDB(c.cell, static_cast<unsigned int>(std::strlen(c.cell)), 65001u));
    CAny v;
    ASSERT_TRUE(col.h->bGetValue(&v));
    EXPECT_EQ(Normal(Text(v)), c.back);
  }
}

TEST_F(DecimalSlot, AValueWiderThanTheItemIsRefusedByNameAndLeavesTheSlot) {
  struct Case {
    std::string cell;
    int p, s;
    unsigned int nSlot;
  };
  const std::vector<Case> cases = {
      {"100", 2, 0, 1},
      {"-100.5", 3, 1, 2},
      {"123456789.1", 10, 2, 5},                      // a computed column's wider text
      {"1" + Nines(38), 38, 0, 16},                   // past the language's digits
      {Nines(65) + "." + Nines(30), 38, 8, 16},       // a DECIMAL(65,30) cell
      {"12.5", 10, 2, 4},                             // a slot too small for the item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    DecimalColumn col(c.p, c.s, c.nSlot);
    const std::string before = col.slot.bytes();
    EXPECT_FALSE(col.h->bSetValueDB(c.cell.data(), static_cast<unsigned int>(c.cell.size()), 65001u));
    EXPECT_EQ(col.slot.bytes(), before) << "nothing written past or into the slot";
    EXPECT_EQ(col.err.p->nGetUserErrorCode(), kNAErrConversion);
    const std::wstring strDump = col.err.p->StringDump().pszGet();
    EXPECT_NE(strDump.find(L"item"), std::wstring::npos) << "the error names the item";
  }
}

TEST_F(DecimalSlot, SlotSizesFollowTheDigits) {
  // 1 digit 1 byte, 3 digits 2, 10 digits 5, 19 digits 9, 38 digits 16;
  // no decimal past 38 digits.
  const int kExpected[][2] = {{1, 1}, {2, 1}, {3, 2}, {9, 4}, {10, 5}, {18, 8}, {19, 9}, {38, 16}, {39, 0}, {0, 0}};
  for (const auto& e : kExpected) {
    SCOPED_TRACE(e[0]);
    EXPECT_EQ(CNAItemDescription::s_nDecimalSize(e[0]), e[1]);
  }
  // Nineteen integer digits pass a 64-bit integer: they stay a decimal.
  int nType = 0;
  unsigned int nSize = 0;
  CNAItemDescription::s_GetTypeFromFormat(19, 0, &nType, &nSize);
  EXPECT_EQ(nType, NA_IT_DECIMAL);
  EXPECT_EQ(nSize, 9u);
  CNAItemDescription::s_GetTypeFromFormat(18, 0, &nType, &nSize);
  EXPECT_EQ(nType, NA_IT_I8);
}

}  // namespace
