// The form of the record cache's column indexes: what an in-memory B+tree of
// one indexed column holds per row, and the two comparison functions it is
// made with.
//
//   key    [lead byte][the value's sortable key]          compared with memcmp
//          lead byte 0x00: NULL (the rest of the key zero), 0x01: a value
//   value  the row's number, 32 bits in memory order      compared as an
//                                                         unsigned integer
//
// The lead byte puts NULL before every value, as MariaDB sorts NULL first
// in an ascending order. The value's part is CZBConvertKey's layout of the
// item's record slot (values/index_key.h), built by CIndexFixedSizeItem,
// CIndexItem or CIndexMemo. Keys are the same whichever way the index is
// read: a descending browse walks the tree backwards, so rows of equal keys
// come in falling row numbers, as `ORDER BY v DESC, row DESC` gives them.
//
// Ownership: functions only.
// Threads: no state; any thread may call.
#ifndef KQ230_STATEMENTS_INDEX_KEY_FORM_H_
#define KQ230_STATEMENTS_INDEX_KEY_FORM_H_

#include <cstdint>

class CNAZBRecord;
class INAItemDescription;

// The lead byte of a key.
inline constexpr unsigned char kIndexKeyNull = 0x00;
inline constexpr unsigned char kIndexKeyValue = 0x01;
// A lead byte that no key has: a prefix of it is found nowhere.
inline constexpr unsigned char kIndexKeyNone = 0x02;
inline constexpr unsigned int kIndexKeyLeadSize = 1;

// The value the tree keeps per key: the row's number in the record cache.
using IndexRowNumber = uint32_t;
inline constexpr unsigned int kIndexRowNumberSize = sizeof(IndexRowNumber);

// The comparison functions as the tree takes them: <0, 0 or >0.
using IndexCompareFunction = int (*)(const void* pLeft, const void* pRight, unsigned int nSize);

// Keys: memcmp over nSize bytes.
// REQUIRES: both hold nSize bytes.
int IndexKey_nCompareKeys(const void* pLeft, const void* pRight, unsigned int nSize);

// Row numbers: the two 32-bit numbers (any alignment) as unsigned integers;
// nSize is the tree's value size and must be kIndexRowNumberSize.
// REQUIRES: both hold kIndexRowNumberSize bytes.
int IndexKey_nCompareRowNumbers(const void* pLeft, const void* pRight, unsigned int nSize);

// The item's slot of nSlotSize bytes in the record, ready for its value's
// key; or null, after writing the NULL key (lead byte and nKeySize - 1
// zeros), when the record holds no such slot or no value for the item.
// REQUIRES: pKey holds nKeySize bytes, nKeySize >= kIndexKeyLeadSize.
const unsigned char* IndexKey_pSlotOrNullKey(const CNAZBRecord* pclRecord, INAItemDescription* piItem,
                                             unsigned int nSlotSize, unsigned char* pKey,
                                             unsigned int nKeySize);

#endif  // KQ230_STATEMENTS_INDEX_KEY_FORM_H_
