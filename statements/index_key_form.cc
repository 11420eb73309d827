/*
 * Holds the comparison functions the column index trees are made with and the helper that gives a
 * record's item slot for key building or, failing that, writes the NULL key.
 */
#include "statements/index_key_form.h"

#include <cstring>

#include "statements/record_buffer.h"

int IndexKey_nCompareKeys(const void* pLeft, const void* pRight, unsigned int nSize) {
  return std::memcmp(pLeft, pRight, nSize);
}

int IndexKey_nCompareRowNumbers(const void* pLeft, const void* pRight, unsigned int) {
  // Compared, never subtracted: a difference of two 32-bit numbers does not
  // fit an int.
  IndexRowNumber nLeft, nRight;
  std::memcpy(&nLeft, pLeft, sizeof nLeft);
  std::memcpy(&nRight, pRight, sizeof nRight);
  return nLeft < nRight ? -1 : (nLeft > nRight ? 1 : 0);
}

const unsigned char* IndexKey_pSlotOrNullKey(const CNAZBRecord* pclRecord, INAItemDescription* piItem,
                                             unsigned int nSlotSize, unsigned char* pKey,
                                             unsigned int nKeySize) {
  unsigned int nSlot = 0;
  const unsigned char* pSlot =
      pclRecord != nullptr ? pclRecord->_pbyGetItemPtrAndSize(piItem, -1, &nSlot) : nullptr;
  // A slot shorter than the item needs, or a value not defined, also keys NULL; the zeros after
  // the lead byte make every NULL key equal under memcmp.
  if (pSlot == nullptr || nSlot < nSlotSize || !pclRecord->bItemValueDefined(piItem)) {
    std::memset(pKey, 0, nKeySize);
    pKey[0] = kIndexKeyNull;
    return nullptr;
  }
  return pSlot;
}
