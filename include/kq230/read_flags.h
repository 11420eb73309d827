// The read and parse flags: the bits of the dwFlags word that the server
// passes to a read (INATable::bHLitxxx, bSkipRecord, bHRecherche) and that
// the driver keeps as a statement's parse flags (NA_WRITEPARSEFLAGS). Every
// bit either side reads is listed here, and nowhere else.
//
// The word crosses two layers as it is: the data access reads it for the
// browse, then hands the same word to the statement that writes the SELECT
// (CNAStatement::bBuildQuerySELECT) and keeps it as the statement's parse
// flags. The interface gives two bits a meaning on each side, so that one
// bit asks for both at once:
//   - 0x20000: to the data access, browse on the default item (the unique
//     key) instead of the one named; to the statement, keep a query's own
//     ORDER BY. A read of a query on its default item is read in the
//     query's own order: that is how the server reads a query's rows.
//   - 0x100000: to the data access, drop the record cache when a read falls
//     back from a pending automatic filter; to the statement, write no
//     completion of the ORDER BY to a unique order (and a statement whose
//     parse flags hold it cannot rebuild its browse from a row: user error
//     83).
// tests/tables/read_flags_test.cc shows each coupling.
//
// Ownership: constants only. Threads: none.
#ifndef KQ230_INCLUDE_KQ230_READ_FLAGS_H_
#define KQ230_INCLUDE_KQ230_READ_FLAGS_H_

// Browse on the table cache.
inline constexpr unsigned int kReadTableCache = 0x2000;
// Go on with the current statement when it browses the same item.
inline constexpr unsigned int kReadSameStatement = 0x4000;
// A new statement takes the filter of the previous one.
inline constexpr unsigned int kReadCopyFilter = 0x8000;
// No record cache for the statement.
inline constexpr unsigned int kReadNoRecordCache = 0x10000;
// 0x20000, the data access's meaning: browse on the default item.
inline constexpr unsigned int kReadDefaultItem = 0x20000;
// 0x20000, the statement's meaning: keep a query's own order.
inline constexpr unsigned int kReadKeepQueryOrder = 0x20000;
// Out of range ends a search's browse: no continuation in its next part.
inline constexpr unsigned int kReadNoSearchContinuation = 0x40000;
// 0x100000, the data access's meaning: the record cache goes (and the table
// cache with it) when a read falls back from a pending automatic filter.
inline constexpr unsigned int kReadCacheOffOnFallback = 0x100000;
// 0x100000, the statement's meaning: no completion to a unique order.
inline constexpr unsigned int kReadNoUniqueOrder = 0x100000;

static_assert(kReadDefaultItem == kReadKeepQueryOrder, "one bit, two meanings");
static_assert(kReadCacheOffOnFallback == kReadNoUniqueOrder, "one bit, two meanings");

#endif  // KQ230_INCLUDE_KQ230_READ_FLAGS_H_
