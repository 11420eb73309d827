// The language's value types that hold text, by width, in one table.
//
// Two memberships are in use, both on purpose:
//   - the texts proper (bDatesAndTimes false): where a value's meaning
//     matters, as in an SQL literal (a date held as text is written as a
//     date), a query parameter's type family, or an emptiness test that
//     does not count dates;
//   - the texts and the dates and times held as text (bDatesAndTimes true):
//     where a value's bytes are read as characters, as in a record slot's
//     conversion, a key component or a comparison of text families.
// Types 20 to 23 and 134 are texts of the language without a name in
// kq230/vm_values.h.
//
// Ownership: constants only. Threads: none.
#ifndef KQ230_VALUES_TEXT_TYPES_H_
#define KQ230_VALUES_TEXT_TYPES_H_

#include "kq230/vm_values.h"

struct STextTypeRow {
  unsigned short nType;
  bool bWide;         // wide characters; else 8-bit
  bool bDateOrTime;   // a date or a time held as text
};

inline constexpr STextTypeRow kTextTypeRows[] = {
    {VX_DSTRW, true, false}, {VX_CARA, false, false},  {VX_PSTRA, false, false},
    {VX_DSTRA, false, false}, {20, true, false},        {21, false, false},
    {22, false, false},       {23, false, false},       {VX_DATEW, true, true},
    {VX_TIMEW, true, true},   {VX_CARW, true, false},   {VX_PSTRW, true, false},
    {VX_DATEA, false, true},  {VX_TIMEA, false, true},  {134, false, false},
};

// The rows as flags by type code, for a test on the read road that costs one
// load: bit 0 text, bit 1 wide, bit 2 a date or time held as text.
struct STextTypeFlags {
  unsigned char a[256];
  constexpr STextTypeFlags() : a() {
    for (const STextTypeRow& row : kTextTypeRows)
      a[row.nType] = static_cast<unsigned char>(1 | (row.bWide ? 2 : 0) | (row.bDateOrTime ? 4 : 0));
  }
};
inline constexpr STextTypeFlags kTextTypeFlags;

// Whether nType holds wide text (dates and times held as wide text only
// with bDatesAndTimes).
constexpr bool VX_bIsWideText(unsigned int nType, bool bDatesAndTimes) {
  const unsigned int n = nType < 256 ? kTextTypeFlags.a[nType] : 0;
  return (n & 3) == 3 && (bDatesAndTimes || (n & 4) == 0);
}

// Whether nType holds 8-bit text (dates and times held as 8-bit text only
// with bDatesAndTimes).
constexpr bool VX_bIsNarrowText(unsigned int nType, bool bDatesAndTimes) {
  const unsigned int n = nType < 256 ? kTextTypeFlags.a[nType] : 0;
  return (n & 3) == 1 && (bDatesAndTimes || (n & 4) == 0);
}

// Whether nType holds text of either width (dates and times held as text
// only with bDatesAndTimes).
constexpr bool VX_bIsText(unsigned int nType, bool bDatesAndTimes) {
  return VX_bIsWideText(nType, bDatesAndTimes) || VX_bIsNarrowText(nType, bDatesAndTimes);
}

#endif  // KQ230_VALUES_TEXT_TYPES_H_
