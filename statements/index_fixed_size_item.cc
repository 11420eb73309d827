/*
 * Turns one fixed-width column value in a record buffer into a comparable index key. The
 * kFixedKeys table maps each item type to an encoder key type and a least slot width. bInit
 * rejects arrays, composed keys, types missing from the table and slots too narrow for their type.
 * It then keeps a reference on the item and fixes the key type, slot size and key size. BuildKey,
 * valid only after bInit answers 1, writes the lead byte and the encoder's output taken from the
 * record's slot.
 */
#include "statements/index_fixed_size_item.h"

#include <cstring>

#include "items/decimal_slot.h"
#include "items/item_description.h"
#include "statements/record_buffer.h"

namespace {

struct stFixedKeyRow {
  int eItemType;
  eITEMTYPE eKeyType;
  unsigned int nWidth;  // the slot's least width; 0: the key is the whole slot
};

// One row per item type this index keys.
constexpr stFixedKeyRow kFixedKeys[] = {
    {NA_IT_I1, KEY_ITEM_I1, 1},          {NA_IT_BOOLEEN, KEY_ITEM_I1, 1},
    {NA_IT_UI1, KEY_ITEM_UI1, 1},        {NA_IT_CHAR, KEY_ITEM_UI1, 1},
    {NA_IT_I2, KEY_ITEM_I2, 2},          {NA_IT_UI2, KEY_ITEM_UI2, 2},
    {NA_IT_I4, KEY_ITEM_I4, 4},          {NA_IT_IDAUTO4, KEY_ITEM_I4, 4},
    {NA_IT_UI4, KEY_ITEM_UI4, 4},        {NA_IT_I8, KEY_ITEM_I8, 8},
    {NA_IT_IDAUTO, KEY_ITEM_I8, 8},      {NA_IT_UI8, KEY_ITEM_UI8, 8},
    {NA_IT_R4, KEY_ITEM_R4, 4},          {NA_IT_R8, KEY_ITEM_R8, 8},
    {NA_IT_MONETAIRE, KEY_ITEM_CY, 10},  {NA_IT_DATETIME, KEY_ITEM_DATETIME, 8},
    {NA_IT_TIMELENGHT, KEY_ITEM_DUREE, 8},
    {NA_IT_DECIMAL, KEY_ITEM_DECIMAL, 0},
    // Dates and times of day are fixed texts of digits (YYYYMMDD, HHMMSSmmm,
    // a terminator): their bytes sort as their values.
    {NA_IT_DATE8, KEY_ITEM_STRA, 0},     {NA_IT_DATE6, KEY_ITEM_STRA, 0},
    {NA_IT_HEURE, KEY_ITEM_STRA, 0},
};

// Linear scan of the table: the first row with that item type wins, and a type with no row gives
// nullptr.
const stFixedKeyRow* pFind(int eItemType) {
  for (const stFixedKeyRow& row : kFixedKeys)
    if (row.eItemType == eItemType) return &row;
  return nullptr;
}

}  // namespace

CIndexFixedSizeItem::~CIndexFixedSizeItem() {
  if (m_pclItem != nullptr) m_pclItem->nRelease();
}

int CIndexFixedSizeItem::s_bKeysItemType(int eItemType) { return pFind(eItemType) != nullptr; }

int CIndexFixedSizeItem::bInit(CNAItemDescription* pclItem) {
  if (pclItem == nullptr || pclItem->nGetDimension() != 1 || pclItem->bIsComposedKey()) return 0;
  const stFixedKeyRow* pRow = pFind(pclItem->eNAGetItemType());
  if (pRow == nullptr) return 0;
  const int nSlot = pclItem->nGetItemSize();
  // The width is a minimum, not an exact size: an NA_IT_I4 slot of 2 bytes is refused, while one
  // of 4 or more is keyed.
  if (nSlot <= 0 || static_cast<unsigned int>(nSlot) < pRow->nWidth) return 0;
  unsigned int nValueKey = pRow->nWidth;
  int nPrecision = 0, nScale = 0;
  if (pRow->eKeyType == KEY_ITEM_DECIMAL) {
    nPrecision = pclItem->nGetPrecision();
    nScale = pclItem->nGetScale();
    // The slot must hold DecimalSlot_nBytes(nPrecision) bytes, and the key then takes the fixed
    // size kDecimalKeySize whatever the slot's width.
    if (!DecimalSlot_bValidDigits(nPrecision, nScale) ||
        static_cast<unsigned int>(nSlot) < static_cast<unsigned int>(DecimalSlot_nBytes(nPrecision)))
      return 0;
    nValueKey = kDecimalKeySize;
  } else if (pRow->eKeyType == KEY_ITEM_STRA) {
    // Digit texts key as the whole slot: a 9-byte slot gives a key of kIndexKeyLeadSize + 9 bytes.
    nValueKey = static_cast<unsigned int>(nSlot);
  }
  // AddRef comes before the release, so calling bInit again with the same item never drops its
  // last reference.
  pclItem->AddRef();
  if (m_pclItem != nullptr) m_pclItem->nRelease();
  m_pclItem = pclItem;
  m_eKeyType = pRow->eKeyType;
  m_nSlotSize = static_cast<unsigned int>(nSlot);
  m_nKeySize = kIndexKeyLeadSize + nValueKey;
  m_nPrecision = nPrecision;
  m_nScale = nScale;
  return 1;
}

void CIndexFixedSizeItem::BuildKey(const CNAZBRecord* pclRecord, unsigned char* pKey) const {
  const unsigned char* pSlot =
      IndexKey_pSlotOrNullKey(pclRecord, m_pclItem, m_nSlotSize, pKey, m_nKeySize);
  // A null pSlot means the helper has already written the whole NULL key, so nothing is left to
  // do.
  if (pSlot == nullptr) return;
  pKey[0] = kIndexKeyValue;
  // The value part is the key minus its lead: an I4 key of 1 + 4 bytes leaves 4.
  const unsigned int nValueKey = m_nKeySize - kIndexKeyLeadSize;
  const int nWritten =
      CZBConvertKey::__nConvertKey(pKey + kIndexKeyLeadSize, nValueKey, pSlot, m_nSlotSize,
                                   m_eKeyType, 0, m_nPrecision, m_nScale, 0, 0);
  // The encoders write their whole width; whatever one leaves (a decimal
  // without the server's decimal objects) is zero, never a former key's.
  if (nWritten >= 0 && static_cast<unsigned int>(nWritten) < nValueKey)
    std::memset(pKey + kIndexKeyLeadSize + nWritten, 0, nValueKey - static_cast<unsigned int>(nWritten));
}
