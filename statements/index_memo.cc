/*
 * Builds fixed-size keys for memo columns from the memo's bytes in its holder rather than from the
 * record buffer. bInit reads the item's type and collation into flags and a key size and takes a
 * reference on the item. BuildKey then writes one of three layouts after the lead byte: mapped
 * big-endian UTF-16 units padded with blanks, mapped 8-bit bytes padded with blanks, or hex digits
 * followed by a byte count. bInit must succeed before BuildKey is called, since the key size and
 * type come from it.
 */
#include "statements/index_memo.h"

#include <cstring>

#include "items/item_description.h"
#include "values/index_key.h"

namespace {

// The value part after the lead byte; with the lead byte, the keys are 67, 66 and 130 bytes.
constexpr unsigned int kUnicodeValueKey = CIndexMemo::kPrefixBytes + 2;  // 32 units, terminator
constexpr unsigned int kTextValueKey = CIndexMemo::kPrefixBytes + 1;     // 64 bytes, terminator
constexpr unsigned int kBinaryValueKey = 2 * CIndexMemo::kPrefixBytes + 1;  // digits, count

bool bBinaryMemo(int eType) { return eType == NA_IT_MEMOBINAIRE || eType == NA_IT_MEMOBINAIRE4; }

}  // namespace

CIndexMemo::~CIndexMemo() {
  if (m_pclItem != nullptr) m_pclItem->nRelease();
}

int CIndexMemo::s_bKeysItemType(int eItemType) {
  return eItemType == NA_IT_MEMOUNICODE || eItemType == NA_IT_MEMOTEXTE || bBinaryMemo(eItemType);
}

// A refused item leaves every member as it was, so a memo index that was keyed before keeps its
// old item.
int CIndexMemo::bInit(CNAItemDescription* pclItem) {
  if (pclItem == nullptr || pclItem->bIsComposedKey()) return 0;
  const int eType = pclItem->eNAGetItemType();
  if (!s_bKeysItemType(eType)) return 0;
  unsigned int nFlags = 0;
  unsigned int nValueKey = kBinaryValueKey;
  if (!bBinaryMemo(eType)) {
    // Binary memos take no flags: their digits always sort as raw bytes.
    if (pclItem->bTextIgnoresCase()) nFlags |= KEY_FLAG_IGNORE_CASE;
    if (pclItem->bTextIgnoresAccents()) nFlags |= KEY_FLAG_NO_ACCENT;
    if (eType == NA_IT_MEMOUNICODE) {
      nFlags |= KEY_FLAG_BIG_ENDIAN;
      nValueKey = kUnicodeValueKey;
    } else {
      nValueKey = kTextValueKey;
    }
  }
  // The new item is referenced before the old one is released, so passing the item already held
  // never drops it to zero references in between.
  pclItem->AddRef();
  if (m_pclItem != nullptr) m_pclItem->nRelease();
  m_pclItem = pclItem;
  m_eItemType = eType;
  m_nFlags = nFlags;
  m_nKeySize = kIndexKeyLeadSize + nValueKey;
  return 1;
}

void CIndexMemo::BuildKey(const void* pData, unsigned int nBytes, int bPresent,
                          unsigned char* pKey) const {
  // A null pData with zero bytes is a present empty memo, not NULL: it keys as all blanks for
  // text, or all '0' digits and a count of 0 for binary.
  if (!bPresent || (pData == nullptr && nBytes != 0)) {
    std::memset(pKey, 0, m_nKeySize);
    pKey[0] = kIndexKeyNull;
    return;
  }
  pKey[0] = kIndexKeyValue;
  unsigned char* pValueKey = pKey + kIndexKeyLeadSize;
  const unsigned int nValueKey = m_nKeySize - kIndexKeyLeadSize;
  int nLength = 0;
  // Zeroing first leaves every byte defined, whatever the converter writes.
  std::memset(pValueKey, 0, nValueKey);

  if (bBinaryMemo(m_eItemType)) {
    // Only the first 64 bytes count: a 3-byte memo stores count 3 at byte 128, a 100-byte memo
    // stores 64, so a 100-byte memo ties with a 64-byte memo that has the same first 64 bytes.
    const unsigned int n = nBytes < kPrefixBytes ? nBytes : kPrefixBytes;
    if (n != 0)
      CZBConvertKey::__nConvertKey(pValueKey, 2 * kPrefixBytes, pData, n, KEY_ITEM_BIN, 0, 0, 0, 0, 0);
    else
      std::memset(pValueKey, '0', 2 * kPrefixBytes);
    pValueKey[2 * kPrefixBytes] = static_cast<unsigned char>(n);
    return;
  }

  if (m_eItemType == NA_IT_MEMOUNICODE) {
    // Never more characters than the key has units: a long memo is not read
    // to its end. The copy also gives the encoder aligned characters.
    wchar_t awText[kPrefixBytes / 2];
    unsigned int nChars = 0;
    // The holder's characters are wide characters, so 400 bytes give 100 characters, of which at
    // most 32 are read; a zero character ends the text early.
    const unsigned int nAll = nBytes / sizeof(wchar_t);
    const auto* p = static_cast<const unsigned char*>(pData);
    for (; nChars < nAll && nChars < kPrefixBytes / 2; ++nChars) {
      std::memcpy(&awText[nChars], p + nChars * sizeof(wchar_t), sizeof(wchar_t));
      if (awText[nChars] == 0) break;
    }
    if (nChars != 0)
      nLength = CZBConvertKey::__nConvertKey(pValueKey, nValueKey, awText, nChars * sizeof(wchar_t),
                                             KEY_ITEM_DSTRW, m_nFlags, 0, 0, 0, KEY_SOURCE_WIDE32);
    // Blanks are written as big-endian U+0020 pairs starting at the converter's length rounded
    // down to even; for example, a length of 10 fills bytes 10 to 65 with 28 blank pairs.
    for (unsigned int nAt = nLength > 0 ? static_cast<unsigned int>(nLength) & ~1u : 0;
         nAt + 1 < nValueKey; nAt += 2) {
      pValueKey[nAt] = 0x00;
      pValueKey[nAt + 1] = 0x20;
    }
    return;
  }

  // 8-bit text: up to its first zero byte, at most the prefix.
  const unsigned int nMax = nBytes < kPrefixBytes ? nBytes : kPrefixBytes;
  // The text ends at its first zero byte inside the prefix, so bytes after an embedded zero never
  // reach the key.
  const void* pZero = nMax != 0 ? std::memchr(pData, 0, nMax) : nullptr;
  const unsigned int n =
      pZero != nullptr ? static_cast<unsigned int>(static_cast<const char*>(pZero) -
                                                   static_cast<const char*>(pData))
                       : nMax;
  if (n != 0)
    nLength = CZBConvertKey::_nSTR_to_Key(pValueKey, nValueKey, static_cast<const char*>(pData), n,
                                          m_nFlags, 0);
  // Blanks fill from the converter's length to byte 64, so every byte is overwritten and a shorter
  // text compares as if blank-padded.
  for (unsigned int i = nLength > 0 ? static_cast<unsigned int>(nLength) : 0; i < nValueKey; ++i)
    pValueKey[i] = 0x20;
}
