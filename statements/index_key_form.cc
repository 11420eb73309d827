#include "statements/index_key_form.h"

#include <cstring>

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
