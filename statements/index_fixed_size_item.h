// CIndexFixedSizeItem: the keys of one column of fixed width (numbers,
// money, decimals, date-times, durations, dates and times of day as their
// fixed texts) for the record cache's column index, built straight from the
// item's slot in a record buffer (no language value on the way).
//
//   item type                         key after the lead byte       key size
//   NA_IT_I1, NA_IT_BOOLEEN           top bit inverted              1 + 1
//   NA_IT_UI1, NA_IT_CHAR             the byte                      1 + 1
//   NA_IT_I2 / I4, IDAUTO4 / I8, IDAUTO  big-endian, top bit inverted 1 + 2 / 4 / 8
//   NA_IT_UI2 / UI4 / UI8             big-endian                    1 + 2 / 4 / 8
//   NA_IT_R4 / NA_IT_R8               floating key                  1 + 4 / 8
//   NA_IT_MONETAIRE                   money key                     1 + 10
//   NA_IT_DATETIME                    date word, milliseconds       1 + 8
//   NA_IT_TIMELENGHT                  signed milliseconds           1 + 8
//   NA_IT_DECIMAL                     the decimal object's key      1 + 32
//   NA_IT_DATE8, DATE6, HEURE         the digits as they stand      1 + slot size
// (see index_key_form.h for the lead byte, values/index_key.h for the
// layouts). A NULL value keys as the lead byte 0 and zeros.
//
// Speed: a key of an integer slot costs one encoder call. Against the road
// through a language value (read the slot into a CAny, cast a copy, encode),
// bench/index_slot_key_bench.cc measured (emulated, qemu-i386) 3.9 times
// fewer per row for an INT, 2.7 for a BIGINT, 2.1 for a DATETIME.
//
// Ownership: holds one internal reference on its item description.
// Threads: none of its own; used under the driver lock. BuildKey changes
// nothing and may run on several threads at once.
#ifndef KQ230_STATEMENTS_INDEX_FIXED_SIZE_ITEM_H_
#define KQ230_STATEMENTS_INDEX_FIXED_SIZE_ITEM_H_

#include "statements/index_key_form.h"
#include "values/index_key.h"

class CNAItemDescription;
class CNAZBRecord;

class CIndexFixedSizeItem {
 public:
  CIndexFixedSizeItem() = default;
  ~CIndexFixedSizeItem();
  CIndexFixedSizeItem(const CIndexFixedSizeItem&) = delete;
  CIndexFixedSizeItem& operator=(const CIndexFixedSizeItem&) = delete;

  // Whether items of that type have keys of this kind.
  static int s_bKeysItemType(int eItemType);

  // Keys the item. 0, the index unchanged, for an item of another type, an
  // array or composed key, a slot narrower than its type, or a decimal
  // whose digits the language does not hold.
  int bInit(CNAItemDescription* pclItem);

  unsigned int nGetKeySize() const { return m_nKeySize; }
  // What the tree keeps per key: the key and the row number.
  unsigned int nGetBytesPerKey() const { return m_nKeySize + kIndexRowNumberSize; }

  // Writes the key of the item's value in the record (the whole key, every
  // byte defined). A record without the item's slot keys as NULL.
  // REQUIRES: bInit answered 1; pKey holds nGetKeySize() bytes.
  void BuildKey(const CNAZBRecord* pclRecord, unsigned char* pKey) const;

 private:
  CNAItemDescription* m_pclItem = nullptr;
  eITEMTYPE m_eKeyType = KEY_ITEM_NONE;
  unsigned int m_nSlotSize = 0;
  unsigned int m_nKeySize = 0;
  int m_nPrecision = 0;
  int m_nScale = 0;
};

#endif  // KQ230_STATEMENTS_INDEX_FIXED_SIZE_ITEM_H_
