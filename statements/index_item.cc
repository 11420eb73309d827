#include "statements/index_item.h"

#include <cstdint>
#include <cstring>

#include "core/xmalloc.h"
#include "items/item_description.h"
#include "statements/record_buffer.h"
#include "values/general_ci_weights.h"

namespace {

// A unit of the blank that pads a text's key, big-endian.
constexpr unsigned char kBlankHigh = 0x00;
constexpr unsigned char kBlankLow = 0x20;

// A UTF-16 unit of a slot (memory order, any alignment).
unsigned int ReadUnit(const unsigned char* p) {
  uint16_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// UTF-16 units of a slot of nUnits before its first zero unit.
unsigned int nUnitsBeforeZero(const unsigned char* p, unsigned int nUnits) {
  unsigned int n = 0;
  while (n < nUnits && (p[2 * n] != 0 || p[2 * n + 1] != 0)) ++n;
  return n;
}

// A binary collation orders texts by code point; big-endian UTF-16 units
// compared byte by byte put the surrogates (D800-DFFF, the characters beyond
// U+FFFF) below E000-FFFF. Moving the surrogates above and E000-FFFF down
// by 0x800 keeps every unit's order but that one, so the key compares as
// the code points do. The same map on every key: searches agree.
void OrderUnitsByCodePoint(unsigned char* pUnits, unsigned int nBytes) {
  for (unsigned int i = 0; i + 1 < nBytes; i += 2) {
    const unsigned char byHigh = pUnits[i];
    if (byHigh >= 0xE0)
      pUnits[i] = static_cast<unsigned char>(byHigh - 0x08);
    else if (byHigh >= 0xD8)
      pUnits[i] = static_cast<unsigned char>(byHigh + 0x20);
  }
}

}  // namespace

CIndexItem::~CIndexItem() {
  if (m_pclItem != nullptr) m_pclItem->nRelease();
}

int CIndexItem::s_bKeysItemType(int eItemType) {
  return eItemType == NA_IT_UNICODE || eItemType == NA_IT_TEXTE || eItemType == NA_IT_BINAIRE;
}

int CIndexItem::bInit(CNAItemDescription* pclItem) {
  if (pclItem == nullptr || pclItem->nGetDimension() != 1 || pclItem->bIsComposedKey()) return 0;
  const int eType = pclItem->eNAGetItemType();
  if (!s_bKeysItemType(eType)) return 0;
  // The weights are of Unicode characters: an 8-bit text has none.
  if (eType == NA_IT_TEXTE && pclItem->bTextGeneralCi()) return 0;
  const int nSlot = pclItem->nGetItemSize();
  // A key of 2 GB is no key: the sizes below stay far from wrapping.
  if (nSlot < 2 || nSlot > 0x3FFFFFFF) return 0;
  const unsigned int nSlotSize = static_cast<unsigned int>(nSlot);
  unsigned int nFlags = 0;
  unsigned int nValueKey = 0;
  if (eType == NA_IT_BINAIRE) {
    nValueKey = 2 * (nSlotSize - 2) + 2;
  } else {
    // A general_ci text keys by the collation's weights, never by the
    // sort service's folding.
    const bool bWeights = eType == NA_IT_UNICODE && pclItem->bTextGeneralCi();
    if (pclItem->bTextIgnoresCase() && !bWeights) nFlags |= KEY_FLAG_IGNORE_CASE;
    if (pclItem->bTextIgnoresAccents() && !bWeights) nFlags |= KEY_FLAG_NO_ACCENT;
    if (eType == NA_IT_UNICODE) {
      // Big-endian units: memcmp then compares code units. The case switch
      // of the sort service needs it too.
      nFlags |= KEY_FLAG_BIG_ENDIAN;
      nValueKey = nSlotSize + 2;
    } else {
      nValueKey = nSlotSize;
    }
  }
  pclItem->AddRef();
  if (m_pclItem != nullptr) m_pclItem->nRelease();
  m_pclItem = pclItem;
  m_eItemType = eType;
  m_nFlags = nFlags;
  m_nSlotSize = nSlotSize;
  m_nKeySize = kIndexKeyLeadSize + nValueKey;
  m_bNoPad = eType != NA_IT_BINAIRE && pclItem->bTextNoPad();
  m_bGeneralCi = eType == NA_IT_UNICODE && pclItem->bTextGeneralCi();
  return 1;
}

void CIndexItem::BuildKey(const CNAZBRecord* pclRecord, unsigned char* pKey) const {
  const unsigned char* pSlot =
      IndexKey_pSlotOrNullKey(pclRecord, m_pclItem, m_nSlotSize, pKey, m_nKeySize);
  if (pSlot == nullptr) return;
  switch (m_eItemType) {
    case NA_IT_UNICODE: _BuildUnicodeKey(pSlot, pKey); break;
    case NA_IT_TEXTE: _BuildTextKey(pSlot, pKey + kIndexKeyLeadSize); break;
    default: _BuildBinaryKey(pSlot, pKey + kIndexKeyLeadSize); break;
  }
  pKey[0] = kIndexKeyValue;
}

void CIndexItem::_BuildUnicodeKey(const unsigned char* pSlot, unsigned char* pKey) const {
  const unsigned int nValueKey = m_nKeySize - kIndexKeyLeadSize;
  const unsigned int nChars = nUnitsBeforeZero(pSlot, m_nSlotSize / 2);
  if (m_bGeneralCi) {
    _BuildWeightsKey(pSlot, nChars, pKey + kIndexKeyLeadSize);
    return;
  }

  // The sort service reads the text as 16-bit units: a slot at an odd
  // address is handed over through an aligned copy.
  const void* pText = pSlot;
  uint16_t awLocal[512];
  uint16_t* pwHeap = nullptr;
  if ((m_nFlags & (KEY_FLAG_IGNORE_CASE | KEY_FLAG_NO_ACCENT)) != 0 &&
      reinterpret_cast<uintptr_t>(pSlot) % alignof(uint16_t) != 0) {
    uint16_t* pw = awLocal;
    if (nChars > 512) {
      pwHeap = static_cast<uint16_t*>(XMALLOC_pNew_(nChars * 2));
      pw = pwHeap;
    }
    if (pw != nullptr) {
      std::memcpy(pw, pSlot, nChars * 2);
      pText = pw;
    }
  }

  // The encoder writes 16-bit units: it is given an aligned place, the key
  // itself when its value part is aligned, else the key's start (moved one
  // byte on afterwards), so that a long text never takes a heap block of the
  // encoder's.
  unsigned char* pValueKey = pKey + kIndexKeyLeadSize;
  const bool bAligned = reinterpret_cast<uintptr_t>(pValueKey) % alignof(uint16_t) == 0;
  unsigned char* pOut = bAligned ? pValueKey : pKey;
  int nLength = 0;
  if (nChars == 0) {
    std::memset(pOut, 0, nValueKey);
  } else {
    nLength = CZBConvertKey::__nConvertKey(pOut, nValueKey, pText, nChars * 2, KEY_ITEM_DSTRW,
                                           m_nFlags, 0, 0, 0, 0);
  }
  XMALLOC_Del_(pwHeap);
  if (!bAligned) std::memmove(pValueKey, pKey, nValueKey);
  unsigned int nAt = nLength > 0 ? static_cast<unsigned int>(nLength) & ~1u : 0;
  if ((m_nFlags & (KEY_FLAG_IGNORE_CASE | KEY_FLAG_NO_ACCENT)) == 0)
    OrderUnitsByCodePoint(pValueKey, nAt);
  for (; nAt + 1 < nValueKey; nAt += 2) {
    pValueKey[nAt] = m_bNoPad ? 0 : kBlankHigh;
    pValueKey[nAt + 1] = m_bNoPad ? 0 : kBlankLow;
  }
}

unsigned int CIndexItem::s_nWeightCount(const unsigned char* pUnits, unsigned int nUnits) {
  unsigned int nWeights = 0;
  for (unsigned int i = 0; i < nUnits; ++i, ++nWeights) {
    const unsigned int nUnit = ReadUnit(pUnits + 2 * i);
    if (nUnit >= 0xD800 && nUnit <= 0xDBFF && i + 1 < nUnits) {
      const unsigned int nNext = ReadUnit(pUnits + 2 * (i + 1));
      if (nNext >= 0xDC00 && nNext <= 0xDFFF) ++i;
    }
  }
  return nWeights;
}

void CIndexItem::_BuildWeightsKey(const unsigned char* pSlot, unsigned int nChars,
                                  unsigned char* pValueKey) const {
  const unsigned int nValueKey = m_nKeySize - kIndexKeyLeadSize;
  unsigned int nAt = 0;
  // A character beyond U+FFFF (a surrogate pair, or a lone surrogate that
  // stands for none) weighs as U+FFFD: one weight for its two units.
  for (unsigned int i = 0; i < nChars && nAt + 1 < nValueKey; ++i) {
    uint32_t nCode = ReadUnit(pSlot + 2 * i);
    if (nCode >= 0xD800 && nCode <= 0xDFFF) {
      if (nCode <= 0xDBFF && i + 1 < nChars) {
        const unsigned int nNext = ReadUnit(pSlot + 2 * (i + 1));
        if (nNext >= 0xDC00 && nNext <= 0xDFFF) ++i;
      }
      nCode = 0x10000;
    }
    const uint16_t wWeight = GeneralCiWeight(nCode);
    pValueKey[nAt++] = static_cast<unsigned char>(wWeight >> 8);
    pValueKey[nAt++] = static_cast<unsigned char>(wWeight);
  }
  for (; nAt + 1 < nValueKey; nAt += 2) {
    pValueKey[nAt] = m_bNoPad ? 0 : kBlankHigh;
    pValueKey[nAt + 1] = m_bNoPad ? 0 : kBlankLow;
  }
}

void CIndexItem::_BuildTextKey(const unsigned char* pSlot, unsigned char* pValueKey) const {
  const unsigned int nValueKey = m_nKeySize - kIndexKeyLeadSize;
  const auto* pEnd = static_cast<const unsigned char*>(std::memchr(pSlot, 0, m_nSlotSize));
  const unsigned int nBytes =
      pEnd != nullptr ? static_cast<unsigned int>(pEnd - pSlot) : m_nSlotSize;
  // The 8-bit encoder is called itself, not through the dispatcher: the
  // dispatcher keeps a last 0xFF (ÿ in Latin-1) unmapped for the upper
  // bound of a search, which would sort a text ending in ÿ after every
  // other under a mapping that makes it Y.
  int nLength = 0;
  if (nBytes == 0)
    std::memset(pValueKey, 0, nValueKey);
  else
    nLength = CZBConvertKey::_nSTR_to_Key(pValueKey, nValueKey, reinterpret_cast<const char*>(pSlot),
                                          nBytes, m_nFlags, 0);
  for (unsigned int i = nLength > 0 ? static_cast<unsigned int>(nLength) : 0; i < nValueKey; ++i)
    pValueKey[i] = m_bNoPad ? 0 : kBlankLow;
}

void CIndexItem::_BuildBinaryKey(const unsigned char* pSlot, unsigned char* pValueKey) const {
  const unsigned int nMax = m_nSlotSize - 2;
  unsigned int nBytes = static_cast<unsigned int>(pSlot[0]) | (static_cast<unsigned int>(pSlot[1]) << 8);
  if (nBytes > nMax) nBytes = nMax;
  CZBConvertKey::__nConvertKey(pValueKey, 2 * nMax, pSlot + 2, nBytes, KEY_ITEM_BIN, 0, 0, 0, 0, 0);
  pValueKey[2 * nMax] = static_cast<unsigned char>(nBytes >> 8);
  pValueKey[2 * nMax + 1] = static_cast<unsigned char>(nBytes);
}
