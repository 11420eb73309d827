// The one table of the language's text types against the two memberships
// the driver used before it, written out as sets.
#include "values/text_types.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TextTypes, EachTypeCodeBelongsToTheSetsItDid) {
  const std::set<unsigned int> wideTexts = {16, 20, 81, 110};
  const std::set<unsigned int> narrowTexts = {17, 18, 19, 21, 22, 23, 134};
  const std::set<unsigned int> wideDatesAndTimes = {24, 25};
  const std::set<unsigned int> narrowDatesAndTimes = {128, 129};
  for (unsigned int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    const bool bWide = wideTexts.count(n) != 0;
    const bool bNarrow = narrowTexts.count(n) != 0;
    EXPECT_EQ(VX_bIsWideText(n, false), bWide);
    EXPECT_EQ(VX_bIsNarrowText(n, false), bNarrow);
    EXPECT_EQ(VX_bIsWideText(n, true), bWide || wideDatesAndTimes.count(n) != 0);
    EXPECT_EQ(VX_bIsNarrowText(n, true), bNarrow || narrowDatesAndTimes.count(n) != 0);
    EXPECT_EQ(VX_bIsText(n, false), bWide || bNarrow);
    EXPECT_EQ(VX_bIsText(n, true), VX_bIsWideText(n, true) || VX_bIsNarrowText(n, true));
  }
  EXPECT_FALSE(VX_bIsWideText(0x10000u + VX_DSTRW, true)) << "no code past the table";
}

}  // namespace
