// The database text of a duration (a TIME column's cell or default): read
// whole over MariaDB's range -838:59:59 to 838:59:59, fraction truncated to
// milliseconds; into a column's slot (mode 3) and into a language value
// (mode 1) through the 8-bit and the wide entry points. A text that is no
// duration is conversion error 53 and leaves the slot as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "items/convert_variant.h"
#include "items/database_text.h"
#include "items/item_description.h"
#include "tests/items/holder_test_support.h"
#include "tests/values/bound_values.h"

namespace {

class DurationText : public kqtest::BoundValuesTest {};

struct Case {
  const char* text;
  std::optional<int64_t> ms;  // none: refused
};

constexpr int64_t kMaxTime = ((838LL * 60 + 59) * 60 + 59) * 1000;

const Case kCases[] = {
    {"00:00:00", 0},
    {"23:59:59", 86399000},
    {"24:00:00", 86400000},
    {"838:59:59", kMaxTime},
    {"-838:59:59", -kMaxTime},
    {"-838:59:59.999999", -(kMaxTime + 999)},
    {"-00:00:01.5", -1500},
    {"-00:00:00.000999", 0},  // less than a millisecond, cut toward zero
    {"01:02:03.456789", 3723456},
    {"1:02:03", 3723000},
    {"3600000", 3600000},  // whole milliseconds, as an integer column keeps them
    {"-5", -5},
    {"12:60:00", std::nullopt},
    {"12:00:60", std::nullopt},
    {"1234:00:00", std::nullopt},
    {"12:00:00.1234567", std::nullopt},
    {"12:00:00x", std::nullopt},
    {"-", std::nullopt},
    {"abc", std::nullopt},
    {"1.5e3", std::nullopt},
};

TEST_F(DurationText, ReadsEveryTimeOfTheServersRangeAndRefusesTheRest) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int64_t ll = 42;
    const bool bOk = DBText_bParseDuration(c.text, std::strlen(c.text), &ll);
    EXPECT_EQ(bOk, c.ms.has_value());
    EXPECT_EQ(ll, c.ms.value_or(42));
  }
}

TEST_F(DurationText, FillsADurationSlotOrLeavesItAsItWas) {
  for (const Case& c : kCases) {
    for (bool bWide : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.text << (bWide ? " wide" : ""));
      kqtest::TestError err;
      kqtest::TestItem item(NA_IT_TIMELENGHT, 8);
      kqtest::TestSlot slot(8);
      kqtest::TestHolder h(err.p);
      ASSERT_TRUE(h->bInitTypeVariant(NA_VT_BUFFER, slot.p(), slot.n, VX_DUREE));
      h->SetItemDesc(item.p, nullptr);
      const unsigned int n = static_cast<unsigned int>(std::strlen(c.text));
      const std::wstring wide(c.text, c.text + n);
      const int bOk = bWide ? h->bSetValueDB(wide.c_str(), n) : h->bSetValueDB(c.text, n, 65001);
      if (!c.ms) {
        EXPECT_FALSE(bOk);
        EXPECT_EQ(err.p->nGetUserErrorCode(), 53u);
        EXPECT_EQ(slot.bytes(), std::string(8, static_cast<char>(kqtest::kTestSlotFill)));
        continue;
      }
      ASSERT_TRUE(bOk);
      int64_t ll = 0;
      std::memcpy(&ll, slot.p(), 8);
      EXPECT_EQ(ll, *c.ms);
      // Read back through the conversion as the language's duration.
      CAny v;
      ASSERT_TRUE(h->bGetValue(&v));
      EXPECT_EQ(v.nGetTypeCode(), VX_DUREE);
      std::memcpy(&ll, v.pbyGetValeur(), 8);
      EXPECT_EQ(ll, *c.ms);
    }
  }
}

TEST_F(DurationText, BecomesADurationValueAsASchemaDefaultDoes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    kqtest::TestError err;
    kqtest::TestItem item(NA_IT_TIMELENGHT, 8);
    kqtest::TestHolder h(err.p);
    h->InitTypeVariantAny(VX_DUREE, 8);
    h->SetItemDesc(item.p, nullptr);
    h->SetNull();
    const unsigned int n = static_cast<unsigned int>(std::strlen(c.text));
    const std::wstring wide(c.text, c.text + n);
    const int bOk = h->bSetValueFromDB(wide.c_str(), n);
    if (!c.ms) {
      EXPECT_FALSE(bOk);
      EXPECT_TRUE(h->bIsNull());
      continue;
    }
    ASSERT_TRUE(bOk);
    EXPECT_EQ(h->nGetVXType(), VX_DUREE);
    int64_t ll = 0;
    std::memcpy(&ll, h->pGetData(), 8);
    EXPECT_EQ(ll, *c.ms);
  }
}

}  // namespace
