/*
 * Binds one column of a record to its analysis item description, to the database's imported item
 * when one is given, and to a value holder (a CNAConvertVariant). It reads, sets, compares and
 * formats the column's value. A fixed item's value sits in a slot of the record's current buffer,
 * and the slot's defined bit says whether a value is present. A memo lives only in the holder,
 * with an attached file path and a modified flag. A composed key is built from its component
 * columns. vbInit runs first; bInitVariant builds the holder and caches the item facts read on
 * every row. CNASQLColumn fills the holder from a statement or from a raw cell.
 */
#include "items/column.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "core/counted_string.h"
#include "core/string_concat.h"
#include "core/unicode.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/convert_variant.h"
#include "items/item_description.h"
#include "items/record.h"
#include "items/record_buffer_interface.h"
#include "items/record_value_interface.h"
#include "items/statement_interface.h"
#include "kq230/item_description_interface.h"
#include "values/any.h"
#include "values/text_types.h"
#include "values/value_calc.h"

namespace {

// The server kind whose NULL rules treat empty texts and empty binaries as
// NULL.
constexpr int kServerKindEmptyIsNull = 1;

// The item types that the NULL rules in bNullOrEquivalent treat as text.
bool bIsTextItem(int e) {
  return e == NA_IT_TEXTE || e == NA_IT_MEMOTEXTE || e == NA_IT_UNICODE ||
         e == NA_IT_MEMOUNICODE || e == NA_IT_CHAR;
}

// These family tests let bSameValue compare two narrow text types, or two wide ones, byte by byte
// instead of through a conversion.
bool bIsAnsiTextVX(unsigned int n) {
  return VX_bIsNarrowText(n, true);
}

bool bIsWideTextVX(unsigned int n) {
  return VX_bIsWideText(n, true);
}

// The value's data (address and size) as its behaviour gives it.
void GetData(const CAny& v, const unsigned char** pp, unsigned int* pn) {
  void* p = nullptr;
  unsigned int n = 0;
  // The address is asked before the size. A null address forces the size to 0, so an absent data
  // block reads as empty; bNullOrEquivalent's binary test relies on that.
  v.pclGetIntern()->nGetDataAdr(&p);
  v.pclGetIntern()->nGetDataSize(&n);
  *pp = static_cast<const unsigned char*>(p);
  *pn = p != nullptr ? n : 0;
}

// The value converted to wide text (language type 110); false when the
// conversion fails.
bool bToWideText(const CAny& v, CTString* pOut) {
  // The cast works on a copy so the caller's value keeps its type. A status of 100 or more, or any
  // resulting type other than VX_PSTRW, counts as a failed conversion.
  CAny clCopy(v);
  if (clCopy.__nCastTo(VX_PSTRW, nullptr, 1) >= 100 || clCopy.nGetTypeCode() != VX_PSTRW)
    return false;
  const wchar_t* psz = nullptr;
  // A null pointer from the holder becomes an empty text, so a successful conversion never hands
  // back null.
  clCopy.pclGetIntern()->nGetPCWSTR(&psz);
  *pOut = CTString(psz != nullptr ? psz : L"");
  return true;
}

// Empties the value and clears its type word before setting nType, leaving an empty value of that
// type. Callers then use SetNull(true) to get a typed NULL.
void Retype(CAny* pValue, unsigned short nType) {
  pValue->DestroyContent();
  pValue->SetTypeWord(0);
  pValue->__SetType(nType, 0);
}

}  // namespace

// ---- Lifetime

CNAColumn::CNAColumn(CNAError* pclError, INAItemDescription* piItem)
    : m_piItem(piItem), m_pclError(pclError) {
  // Both references taken here are released in the destructor; the item description uses its
  // external count.
  if (m_pclError != nullptr) m_pclError->AddRef();
  if (m_piItem != nullptr) m_piItem->ExternalAddRef();
}

// Releases every reference the column holds (item, holder, imported item, error) and deletes the
// component array built by AddCompositeKey.
CNAColumn::~CNAColumn() {
  if (m_piItem != nullptr) m_piItem->nExternalRelease();
  if (m_pclValue != nullptr) m_pclValue->nRelease();
  if (m_pclImported != nullptr) m_pclImported->nExternalRelease();
  if (m_pclError != nullptr) m_pclError->nRelease();
  delete m_pTabComponents;
}

// ---- Virtual operations

int CNAColumn::vbInit(CNARecord* pclRecord, CNAItemDescription* pclImported) {
  // The record is stored first because bFormatName reaches the connection through m_pclRecord. The
  // imported item is set before bInitVariant, which hands it to the holder. A composed key gets no
  // holder, since its value is built from its components.
  m_pclRecord = pclRecord;
  int bOk = bFormatName();
  if (bOk && pclImported != nullptr) bOk = bSetImportedItemDesc(pclImported);
  if (bOk && !bIsComposedKey()) bOk = bInitVariant(pclRecord);
  return bOk;
}

int CNAColumn::bInitVariant(CNARecord* pclRecord) {
  // Without an item description there is nothing to bind, so initialisation fails.
  if (m_piItem == nullptr) return 0;
  // The holder's NULL state may change below, so the record must re-apply its defined bits.
  _HolderChanges();
  // Asked of the item on every row read: kept here, and read again whenever
  // the item's type may have changed (this runs again then).
  m_nPhysicalIndex = m_piItem->nGetPhysicalIndice();
  m_nMemo = m_piItem->bMemo() ? 1 : 0;
  m_nComposed = m_piItem->bIsComposedKey() ? 1 : 0;
  m_bItemKnown = 1;
  // Resets the cached memo road and advances its serial, so a road chosen for an earlier item type
  // is not reused.
  m_stMemoRoad = stMemoRoad();
  ++m_nMemoRoadSerial;
  // An offset of -1 means the memo's slot is unknown. A slot is kept only when both offset and
  // size are non-negative; otherwise _MarkSlotDefined and bGetMemoMark fall back to the buffer's
  // own marking.
  m_nMemoSlotOffset = -1;
  m_nMemoSlotSize = 0;
  if (m_nMemo != 0) {
    const int nOffset = m_piItem->nGetOffset(0);
    const int nSize = m_piItem->nGetItemSize();
    if (nOffset >= 0 && nSize >= 0) {
      m_nMemoSlotOffset = nOffset;
      m_nMemoSlotSize = nSize;
    }
  }
  // The holder is built once, by the driver's allocator when a driver exists, otherwise directly.
  // Later calls only re-type it.
  if (m_pclValue == nullptr) {
    CNAConnectionDescription* pclConnection =
        pclRecord != nullptr ? pclRecord->pclGetConnectionNoRef() : nullptr;
    CNADriver* pclDriver = CNADriver::s_pclDriver;
    CNAConvertVariant* pclValue =
        pclDriver != nullptr
            ? static_cast<CNAConvertVariant*>(pclDriver->pclAllocVariant(m_pclError, pclConnection))
            : new (std::nothrow) CNAConvertVariant(m_pclError, pclConnection);
    if (pclValue == nullptr) {
      // The out-of-memory error is raised here only on the direct-allocation path.
      if (pclDriver == nullptr && m_pclError != nullptr)
        m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    // The column's single reference to the holder, released in the destructor.
    pclValue->AddRef();
    m_pclValue = pclValue;
  }
  // A memo's holder owns its value (size 0). Any other holder works on the item's slot in the
  // current buffer, with the item's total size (a negative size becomes 0).
  if (bIsMemo()) {
    m_pclValue->InitTypeVariantAny(eGetVXType(), 0);
  } else {
    CNAZBRecordBase* pclBuffer = pclRecord != nullptr ? pclRecord->pclGetNAZBRecord() : nullptr;
    unsigned char* pSlot = pclBuffer != nullptr ? pclBuffer->pbyGetItemValue(m_piItem, -1) : nullptr;
    // No current buffer or no slot for the item: the holder cannot be bound, so initialisation
    // fails.
    if (pSlot == nullptr) return 0;
    const int nSize = m_piItem->nGetTotalSize();
    if (!m_pclValue->bInitTypeVariant(NA_VT_BUFFER, pSlot, nSize > 0 ? nSize : 0, eGetVXType()))
      return 0;
  }
  // The holder's conversion rules follow these two descriptions. eMemoRoadFor later checks that
  // the holder still holds exactly these.
  m_pclValue->SetItemDesc(m_piItem, m_pclImported);
  if (bIsMemo()) {
    // A memo not read nor set is NULL, as a fresh record's other items are
    // not defined: an add of it then writes NULL (or leaves the column to
    // its default), not an empty text the column may refuse.
    m_pclValue->SetNull();
    // Without a record there is no current memo value to share.
    if (pclRecord == nullptr) return 1;
    return pclRecord->bShareCurrentRecordMemoValue(this, m_pclValue);
  }
  return 1;
}

int CNAColumn::bSetImportedItemDesc(CNAItemDescription* pclImported) {
  // Re-setting the same description changes nothing, so the memo road is not reset either.
  if (pclImported == m_pclImported) return 1;
  // The new reference is taken before the old one is dropped.
  if (pclImported != nullptr) pclImported->ExternalAddRef();
  CNAItemDescription* pclOld = m_pclImported;
  m_pclImported = pclImported;
  if (pclOld != nullptr) pclOld->nExternalRelease();
  // A binary database item changes how a memo's cells read.
  m_stMemoRoad = stMemoRoad();
  ++m_nMemoRoadSerial;
  return 1;
}

// Re-reads the item's facts and re-types the holder after the item's type changed.
int CNAColumn::bUpdateChangedTypeInCurrentRecord() { return bInitVariant(m_pclRecord); }

// Auto-increment is decided by the database's item only; without one the answer is 0.
int CNAColumn::bIsAutoIncrementOnDataBase() const {
  if (m_pclImported == nullptr) return 0;
  const eNA_ITEMTYPE e = m_pclImported->eNAGetItemType();
  return e == NA_IT_IDAUTO4 || e == NA_IT_IDAUTO;
}

const wchar_t* CNAColumn::pszGetAliasNomTable() const { return m_strAlias.pszGet(); }
const wchar_t* CNAColumn::pszGetFormatedAliasNomTable() const {
  return m_strFormattedAlias.pszGet();
}

// Memos come from the holder, composed keys are assembled, and every other item is read from the
// current buffer's slot. The result is always a value or a typed NULL, except when a memo's file
// load, the holder or the key build fails.
int CNAColumn::bGetCurrentValue(CAny* pValue, unsigned int nFlags) {
  if (pValue == nullptr || m_piItem == nullptr) return 0;
  if (bIsMemo()) {
    if (m_pclValue == nullptr) {
      // No holder yet: the memo reads as a NULL of the item's VX type.
      Retype(pValue, eGetVXType());
      pValue->SetNull(true);
      return 1;
    }
    // An attached file is loaded into the holder only while the holder is NULL, so a value set
    // afterwards is not overwritten by the file.
    if (m_strAttachedFile.nTaille() != 0 && m_pclValue->bIsNull()) {
      // The attached file is read only when the value is asked for.
      if (!m_pclValue->bLoadFile(m_strAttachedFile.pszGet(), m_pclError, 1)) return 0;
    }
    // An EMPTY holder (never read nor set) also reads as a typed NULL.
    if (m_pclValue->eGetVarType() == NA_VT_EMPTY) {
      Retype(pValue, eGetVXType());
      pValue->SetNull(true);
      return 1;
    }
    return m_pclValue->bGetValue(pValue);
  }
  if (bIsComposedKey()) return _bGetComposedKeyValue(pValue, nFlags);
  CNAZBRecordBase* pclBuffer = _pclGetCurrentBuffer();
  // An undefined slot reads as a typed NULL rather than as whatever bytes the slot holds.
  if (pclBuffer != nullptr && pclBuffer->bItemValueDefined(m_piItem)) {
    pclBuffer->GetItemValue(pValue, m_piItem, -1);
  } else {
    Retype(pValue, eGetVXType());
    pValue->SetNull(true);
  }
  return 1;
}

// Reads a given row buffer instead of the record's current one. Memos and composed keys are
// refused because their values are not held in a row slot.
int CNAColumn::bGetValueInRow(const CNAZBRecordBase* pclRow, CAny* pValue) const {
  if (pclRow == nullptr || pValue == nullptr || m_piItem == nullptr || bIsMemo() ||
      bIsComposedKey())
    return 0;
  if (pclRow->bItemValueDefined(m_piItem)) {
    pclRow->GetItemValue(pValue, m_piItem, -1);
  } else {
    Retype(pValue, eGetVXType());
    pValue->SetNull(true);
  }
  return 1;
}

// Builds a binary of the key item's total size, laying each component's value at its width in
// component order.
int CNAColumn::_bGetComposedKeyValue(CAny* pValue, unsigned int nFlags) {
  const int nKeySize = m_piItem->nGetTotalSize();
  const unsigned int nSize = nKeySize > 0 ? static_cast<unsigned int>(nKeySize) : 0;
  // The buffer is zero-filled, so NULL, short or skipped components leave zeros. At least one byte
  // is allocated so a zero size never asks new for nothing.
  unsigned char* pKey = new (std::nothrow) unsigned char[nSize > 0 ? nSize : 1]();
  if (pKey == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  int bOk = 1;
  unsigned int nAt = 0;
  const int nComponents = m_piItem->nGetNumComponents();
  // Components are numbered from 1. The column's own component array (index i-1) is tried first,
  // then the record's column for that component's item.
  for (int i = 1; i <= nComponents && bOk; ++i) {
    INAItemDescription* piComponent = m_piItem->piGetItemComponent(i);
    // A missing component is skipped without advancing the position in the key.
    if (piComponent == nullptr) continue;
    CNAColumn* pclComponent = nullptr;
    if (m_pTabComponents != nullptr && i - 1 < m_pTabComponents->nGetNbElement())
      pclComponent = (*m_pTabComponents)[i - 1];
    if (pclComponent == nullptr && m_pclRecord != nullptr)
      pclComponent = m_pclRecord->pclGetColumnNoRef(piComponent);
    // A TEXTE component takes one byte less than its total size and a UNICODE one two bytes less.
    // For example, a UNICODE component of total size 22 takes 20 bytes, which is 10 UTF-16 units.
    long long nWidth = piComponent->nGetTotalSize();
    const eNA_ITEMTYPE eType = piComponent->eNAGetItemType();
    if (eType == NA_IT_TEXTE) nWidth -= 1;
    if (eType == NA_IT_UNICODE) nWidth -= 2;
    if (nWidth < 0) nWidth = 0;
    // Clamps the width so no copy runs past the key. With a key of 10 bytes, nAt at 8 and a width
    // of 4, the width becomes 2.
    if (nAt + nWidth > nSize) nWidth = nSize - nAt;
    CAny clValue;
    // Failing to read any component fails the whole key; a NULL component just leaves zeros.
    if (pclComponent == nullptr || !pclComponent->bGetCurrentValue(&clValue, nFlags)) {
      bOk = 0;
    } else if (!clValue.bIsNull()) {
      const unsigned char* p;
      unsigned int n;
      if (bIsWideTextVX(clValue.nGetTypeCode()) && eType == NA_IT_UNICODE) {
        // The key's form of a Unicode component is UTF-16, as in the record.
        CTString cs;
        bToWideText(clValue, &cs);
        // Whole UTF-16 units only: a 7-byte width holds 3 units and its odd byte stays zero.
        const int nUnits = static_cast<int>(nWidth / 2);
        unsigned short* pUnits = new (std::nothrow) unsigned short[nUnits > 0 ? nUnits : 1];
        if (pUnits == nullptr) {
          bOk = 0;
        } else {
          // No room for one unit: a zero size would make the converter only
          // count, and the count is no bound of this key's room.
          const int nWritten =
              nUnits > 0 ? WideCharToUTF16(cs.pszGet(), cs.nTaille(), pUnits, nUnits) : 0;
          // Copies the nWritten units the converter produced, two bytes each. A failed text
          // conversion leaves cs empty, so nothing is written.
          std::memcpy(pKey + nAt, pUnits, static_cast<size_t>(nWritten) * 2);
          delete[] pUnits;
        }
      } else if (eType == NA_IT_BINAIRE) {
        // As in the record's slot: the 16-bit length, then the bytes. A
        // searched composite value is cut into components by this form.
        GetData(clValue, &p, &n);
        // Binary components need at least 2 bytes for the length. The length is capped at width
        // minus 2: a 12-byte value in a width of 10 writes 08 00, then 8 bytes.
        if (p != nullptr && nWidth >= 2) {
          const size_t nRoom = static_cast<size_t>(nWidth) - 2;
          const size_t nCopy = n < nRoom ? n : nRoom;
          pKey[nAt] = static_cast<unsigned char>(nCopy & 0xFF);
          pKey[nAt + 1] = static_cast<unsigned char>((nCopy >> 8) & 0xFF);
          std::memcpy(pKey + nAt + 2, p, nCopy);
        }
      } else {
        GetData(clValue, &p, &n);
        // Other types are copied raw, truncated to the width, with shorter values padded by the
        // zeroed buffer.
        if (p != nullptr) std::memcpy(pKey + nAt, p, n < nWidth ? n : static_cast<size_t>(nWidth));
      }
    }
    // Releases the reference returned by piGetItemComponent in each iteration.
    piComponent->nExternalRelease();
    nAt += static_cast<unsigned int>(nWidth);
  }
  if (bOk) {
    // The key is a VX_BIN of the full key size, whatever the components filled.
    Retype(pValue, VX_BIN);
    pValue->SetValueByte(pKey, nSize);
    // Clears the flag bits the byte setter left in the type word, keeping only the type.
    pValue->SetTypeWord(pValue->wGetType() & kVXClearFlagsMask);
  }
  delete[] pKey;
  return bOk;
}

// Reads the original record's buffer with the slot rule of bGetCurrentValue; the flags are
// ignored.
int CNAColumn::bGetOriginalValue(CAny* pValue, unsigned int) {
  if (pValue == nullptr || m_piItem == nullptr) return 0;
  CNAZBRecordBase* pclBuffer = _pclGetOriginalBuffer();
  if (pclBuffer != nullptr && pclBuffer->bItemValueDefined(m_piItem)) {
    pclBuffer->GetItemValue(pValue, m_piItem, -1);
  } else {
    Retype(pValue, eGetVXType());
    pValue->SetNull(true);
  }
  return 1;
}

// Writes the current value as text, or as "<name> = <value>" when bWithName is set; for example
// "<Price> = <12.5>".
int CNAColumn::bCurrentValueToString(CXYStringConcat<wchar_t>* pText, int bWithName) {
  if (pText == nullptr) return 0;
  pText->Tronque(0);
  if (bWithName) {
    pText->Add(L'<');
    const wchar_t* pszName = pszGetName();
    pText->Add(pszName, static_cast<int>(std::wcslen(pszName)));
    pText->Add(L"> = <", 5);
  }
  auto AddText = [pText](const wchar_t* psz) {
    pText->Add(psz, static_cast<int>(std::wcslen(psz)));
  };
  int bResult = 1;
  // An unread value is shown as such without triggering a read.
  if (bValueIsUnreadYet()) {
    AddText(L"UNREAD YET");
  } else {
    CAny clValue;
    bResult = bGetCurrentValue(&clValue, 0);
    if (!bResult) {
      // The error text closes the angle bracket itself, because this path returns before the
      // closing '>' is added.
      if (bWithName) AddText(L"ERROR RETRIEVING VALUE>");
      return 0;
    }
    if (clValue.bIsNull()) {
      // NULL is spelled out only in named form; without the name the text stays empty.
      if (bWithName) AddText(L"NULL");
    } else if (bWithName && clValue.nGetTypeCode() == VX_BIN) {
      // A named binary is rendered by nGetString rather than the wide-text cast.
      CTString cs;
      nGetString(&cs, clValue, nullptr, 1);
      AddText(cs.pszGet());
    } else {
      CTString cs;
      if (bToWideText(clValue, &cs)) {
        AddText(cs.pszGet());
      } else if (bWithName) {
        const unsigned char* p;
        unsigned int n;
        GetData(clValue, &p, &n);
        AddText(L"IMPOSSIBLE TEXT CONVERSION (VX Type=");
        pText->AddNumber(static_cast<int>(clValue.nGetTypeCode()), -1);
        AddText(L", Data Size=");
        pText->AddNumber(static_cast<long long>(n), -1);
        pText->Add(L')');
      }
    }
  }
  if (bWithName) pText->Add(L'>');
  return bResult;
}

// A memo is set through its holder, which clears the attached file and the modified flag. Any
// other item is written into the current buffer's slot.
int CNAColumn::bSetValue(const CAny* pValue, unsigned int nFlags) {
  if (m_piItem == nullptr) return 0;
  if (bIsMemo()) {
    m_strAttachedFile.Vide();
    m_bMemoModified = 0;
    if (m_pclValue == nullptr) return 0;
    // A null pointer makes the memo NULL. The slot's defined bit then follows whether the holder
    // ended non-NULL.
    const int bOk = pValue == nullptr ? (m_pclValue->SetNull(), 1) : m_pclValue->bSetValue(pValue);
    if (bOk) _SetItemValueDefinedInZBRecord(!m_pclValue->bIsNull(), nFlags);
    return bOk;
  }
  CNAZBRecordBase* pclBuffer = _pclGetCurrentBuffer();
  if (pclBuffer == nullptr) return 0;
  _HolderChanges();
  // A value counts as NULL when the pointer is null, when its NULL flag is set, or when its type
  // code is 0.
  const bool bNullValue =
      pValue == nullptr || pValue->bIsNull() || pValue->nGetTypeCode() == 0;
  // The holder is on the slot only when its buffer is this very slot of the current buffer. A
  // holder still bound to an earlier buffer must not be written through.
  const bool bHolderOnSlot = m_pclValue != nullptr && m_pclValue->eGetVarType() == NA_VT_BUFFER &&
                             m_pclValue->pbyGetBuffer() == pclBuffer->pbyGetItemValue(m_piItem, -1);
  if (bNullValue || !bHolderOnSlot) {
    // NULL values and holders bound elsewhere go through the buffer's own setter; a refusal is
    // raised as a conversion error.
    if (!pclBuffer->SetItemValue(m_piItem, pValue, -1)) return _SetConversionError(pValue);
  } else {
    // The holder works on the slot itself and reports a value it cannot
    // take (the slot then unchanged) on the column's error.
    if (!m_pclValue->bSetValue(pValue)) return 0;
    pclBuffer->SetItemValueDefined(m_piItem, 1, -1);
  }
  // The holder's NULL flag is made to mirror the slot's defined bit after the write.
  if (m_pclValue != nullptr) {
    if (pclBuffer->bItemValueDefined(m_piItem)) {
      m_pclValue->pclGetValue()->SetNull(false);
    } else {
      m_pclValue->SetNull();
    }
  }
  return 1;
}

// Every change to a holder's NULL state goes through here, so the record forgets the defined bits
// it already applied.
void CNAColumn::_HolderChanges() const {
  if (m_pclRecord != nullptr) m_pclRecord->ForgetAppliedDefinedBits();
}

// The error carries the given value's text (empty when it does not convert), its type code (0
// without a value) and the item's type; the raise's result is returned.
int CNAColumn::_SetConversionError(const CAny* pValue) {
  CTString cs;
  if (pValue != nullptr) bToWideText(*pValue, &cs);
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, 1, pclGetCnx(),
                            pszGetTableName(), pszGetName(), kNAErrConversion,
                            pValue != nullptr ? static_cast<int>(pValue->nGetTypeCode()) : 0,
                            static_cast<int>(eNAGetItemType()), cs.pszGet());
}

// A key is modified when any component is, a memo by its flag, and any other item when its defined
// bits or its slot bytes differ between the current and original buffers.
int CNAColumn::bValueModified() {
  if (m_piItem == nullptr) return 0;
  if (bIsComposedKey()) {
    if (m_pTabComponents == nullptr) return 0;
    for (int i = 0; i < m_pTabComponents->nGetNbElement(); ++i) {
      if ((*m_pTabComponents)[i]->bValueModified()) return 1;
    }
    return 0;
  }
  if (bIsMemo()) return m_bMemoModified;
  CNAZBRecordBase* pclCurrent = _pclGetCurrentBuffer();
  CNAZBRecordBase* pclOriginal = _pclGetOriginalBuffer();
  if (pclCurrent == nullptr || pclOriginal == nullptr) return 0;
  if (pclCurrent->bItemValueDefined(m_piItem) != pclOriginal->bItemValueDefined(m_piItem)) return 1;
  const unsigned char* pA = pclCurrent->pbyGetItemValue(m_piItem, -1);
  const unsigned char* pB = pclOriginal->pbyGetItemValue(m_piItem, -1);
  // When only one buffer has a slot, the value counts as modified; when neither has one, it does
  // not.
  if (pA == nullptr || pB == nullptr) return pA != pB;
  const int nSize = m_piItem->nGetTotalSize();
  // A total size of 0 compares nothing and never counts as modified.
  return nSize > 0 && std::memcmp(pA, pB, static_cast<size_t>(nSize)) != 0;
}

// A key is defined when any component is, and a memo when it has an attached file or a non-NULL
// holder. Any other item is defined unless it is NULL or NULL-equivalent, so under the
// empty-is-NULL server rules an empty text counts as undefined.
int CNAColumn::bValueDefined() {
  if (m_piItem == nullptr) return 0;
  if (bIsComposedKey()) {
    if (m_pTabComponents == nullptr) return 0;
    for (int i = 0; i < m_pTabComponents->nGetNbElement(); ++i) {
      if ((*m_pTabComponents)[i]->bValueDefined()) return 1;
    }
    return 0;
  }
  if (bIsMemo()) {
    return m_strAttachedFile.nTaille() != 0 || (m_pclValue != nullptr && !m_pclValue->bIsNull());
  }
  return !bNullOrEquivalent();
}

// A memo writes NULL when there is no attached file and its holder is absent, EMPTY or NULL.
int CNAColumn::bMemoWritesNull() const {
  if (m_strAttachedFile.nTaille() != 0) return 0;
  return m_pclValue == nullptr || m_pclValue->eGetVarType() == NA_VT_EMPTY ||
         m_pclValue->bIsNull();
}

int CNAColumn::bOriginalValueDefined() {
  CNAZBRecordBase* pclOriginal = _pclGetOriginalBuffer();
  return pclOriginal != nullptr && m_piItem != nullptr && pclOriginal->bItemValueDefined(m_piItem);
}

// Compares the current value with pValue. An undefined fixed slot equals only a NULL given value.
int CNAColumn::bSameValue(const CAny* pValue, unsigned int nFlags) {
  if (m_piItem == nullptr) return 0;
  const bool bGivenNull = pValue == nullptr || pValue->bIsNull() || pValue->nGetTypeCode() == 0;
  if (!bIsComposedKey() && !bIsMemo() && !_bItemDefinedInCurrent()) return bGivenNull;
  if (pValue == nullptr) return 0;
  CAny clCurrent;
  if (!bGetCurrentValue(&clCurrent, nFlags)) return 0;
  // Two NULLs are equal; one NULL and one value are not.
  if (clCurrent.bIsNull() || bGivenNull) return clCurrent.bIsNull() && bGivenNull;
  const unsigned int nA = clCurrent.nGetTypeCode();
  const unsigned int nB = pValue->nGetTypeCode();
  const bool bSameFamily =
      nA == nB || (bIsAnsiTextVX(nA) && bIsAnsiTextVX(nB)) || (bIsWideTextVX(nA) && bIsWideTextVX(nB));
  // Different type families, and decimals, compare by value through nEgalite. A status of 100 or
  // more there means not the same.
  if (!bSameFamily || nA == VX_DECIMAL) {
    int bEqual = 0;
    if (nEgalite(clCurrent, *pValue, &bEqual, 0) >= 100) return 0;
    return bEqual != 0;
  }
  const unsigned char* pOwn;
  unsigned int nOwn;
  const unsigned char* pGiven;
  unsigned int nGiven;
  GetData(clCurrent, &pOwn, &nOwn);
  GetData(*pValue, &pGiven, &nGiven);
  // In one family the comparison is bytewise: the given bytes must prefix the own bytes, and
  // without kSameValuePrefix the rest must be zeros. Own "AB\0\0" equals given "AB", but own
  // "ABC\0" equals it only with the prefix flag.
  if (nOwn < nGiven) return 0;
  if (nGiven > 0 && std::memcmp(pOwn, pGiven, nGiven) != 0) return 0;
  if ((nFlags & kSameValuePrefix) == 0) {
    for (unsigned int i = nGiven; i < nOwn; ++i) {
      if (pOwn[i] != 0) return 0;
    }
  }
  return 1;
}

// Readies values before a write. Keys are left alone, a defined memo has its bit set again, and an
// undefined memo is set NULL through the memo path.
int CNAColumn::bCheckAndCorrectZBRecordValues() {
  if (m_piItem == nullptr) return 0;
  if (bIsComposedKey()) return 1;
  if (bIsMemo()) {
    if (_bItemDefinedInCurrent()) {
      _SetItemValueDefinedInZBRecord(1, 0);
      return 1;
    }
    CAny clNull;
    Retype(&clNull, eGetVXType());
    clNull.SetNull(true);
    return _bSetValueMemoToDB(&clNull, 0);
  }
  // An undefined or NULL-equivalent fixed value becomes NULL. A defined one on a slot holder has
  // the holder's NULL flag cleared.
  if (!bValueDefined()) return bSetValueNULL();
  if (m_pclValue != nullptr && m_pclValue->eGetVarType() == NA_VT_BUFFER) {
    _HolderChanges();
    m_pclValue->pclGetValue()->SetNull(false);
  }
  return 1;
}

// The base column fills nothing from a statement; CNASQLColumn overrides this.
int CNAColumn::bSetValueFromDB(CNAStatementBase*, unsigned int) { return 0; }

// Likewise for raw cells; only CNASQLColumn fills from them.
int CNAColumn::bSetValueFromCell(const stSlotWriter&, const stCellFacts&, const char*, size_t,
                                 unsigned int, unsigned int, bool) {
  return 0;
}

// Stores the path and makes the holder NULL, so bGetCurrentValue loads the file when the value is
// first asked for. A null path stores an empty one, which reads as no file.
int CNAColumn::bHAttacheMemo(const wchar_t* pszPath) {
  m_strAttachedFile = CTString(pszPath != nullptr ? pszPath : L"");
  _HolderChanges();
  if (m_pclValue != nullptr) m_pclValue->SetNull();
  m_bMemoModified = 1;
  return 1;
}

// A memo with a value stores it; otherwise a typed NULL is passed to gbStoreFile.
int CNAColumn::bHExtraitMemo(const wchar_t* pszPath) {
  if (m_pclValue != nullptr && !m_pclValue->bIsNull() &&
      m_pclValue->eGetVarType() != NA_VT_EMPTY)
    return m_pclValue->bStoreFile(pszPath, m_pclError);
  CAny clNull;
  Retype(&clNull, eGetVXType());
  clNull.SetNull(true);
  return CNAVariant::gbStoreFile(&clNull, pszPath, m_pclError);
}

int CNAColumn::bGetBLOB(CAny* pValue) { return bGetCurrentValue(pValue, 0); }

// Keys are never defined, memos only with kStatementMemoDefined, and every other item always.
int CNAColumn::bMustDefine(unsigned int nFlags) {
  if (bIsComposedKey()) return 0;
  if (bIsMemo()) return (nFlags & kStatementMemoDefined) != 0;
  return 1;
}

// Computed columns of a query source (non-zero eGetTypeColonne) and keys are never bound; memos
// only with kStatementMemoBound.
int CNAColumn::bMustBind(unsigned int nFlags) {
  if (bSourceIsQuery() && eGetTypeColonne() != 0) return 0;
  if (bIsComposedKey()) return 0;
  if (!bIsMemo()) return 1;
  return (nFlags & kStatementMemoBound) != 0;
}

int CNAColumn::bGetCacheValue(CAny* pValue, unsigned int nFlags) {
  return bGetCurrentValue(pValue, nFlags);
}

CNAConvertVariant* CNAColumn::pclGetVariantClone() const {
  return m_pclValue != nullptr ? m_pclValue->pclGetCloneVariant() : nullptr;
}

// Copies the original holder back, or makes the value NULL when there is none; the attached file
// and modified flag are cleared either way.
int CNAColumn::bRestaureOriginalValue(CNAConvertVariant* pclOriginal) {
  m_strAttachedFile.Vide();
  m_bMemoModified = 0;
  if (m_pclValue == nullptr) return 1;
  _HolderChanges();
  if (pclOriginal != nullptr) {
    m_pclValue->bCopyVariant(pclOriginal);
  } else {
    m_pclValue->SetNull();
  }
  return 1;
}

// ---- Names

const wchar_t* CNAColumn::pszGetName() const {
  // Never returns null, so callers may measure the name directly.
  const wchar_t* psz = m_piItem != nullptr ? m_piItem->pszGetName() : nullptr;
  return psz != nullptr ? psz : L"";
}

const wchar_t* CNAColumn::pszGetOriginalName() const {
  const wchar_t* psz = m_piItem != nullptr ? m_piItem->pszGetNameInSource() : nullptr;
  // Falls back to the column name when the source name is absent or empty.
  return psz != nullptr && psz[0] != 0 ? psz : pszGetName();
}

const wchar_t* CNAColumn::pszGetSourceName() const {
  const wchar_t* psz = m_piItem != nullptr ? m_piItem->pszGetSourceName() : nullptr;
  return psz != nullptr ? psz : L"";
}

const wchar_t* CNAColumn::pszGetTableName() const {
  return m_pclRecord != nullptr ? m_pclRecord->pszGetTableName() : L"";
}

// Once built, the cached text is returned whatever bFormatedName is, until bSetAliasNomTable
// empties the cache.
const wchar_t* CNAColumn::pszGetFormatedSelectName(int bFormatedName) {
  if (m_strSelectName.nTaille() != 0) return m_strSelectName.pszGet();
  if (bFormatedName) {
    // A FLOAT's text in a result has six significant digits, fewer than the
    // float holds (123456.7 reads 123457): a real item asks for the double
    // the float widens to, whose text keeps every bit, and narrows it back.
    const eNA_ITEMTYPE eItem = eNAGetItemType();
    // Only a database R4 read as R4 or R8 is wrapped, giving "CAST(<formatted name> AS DOUBLE)".
    if (m_pclImported != nullptr && m_pclImported->eNAGetItemType() == NA_IT_R4 &&
        (eItem == NA_IT_R4 || eItem == NA_IT_R8)) {
      m_strSelectName = CTString(L"CAST(", m_strFormattedName.pszGet(), L" AS DOUBLE)");
    } else {
      m_strSelectName = m_strFormattedName;
    }
    return m_strSelectName.pszGet();
  }
  // The unformatted form is the formatted original name. For a query source it is prefixed by the
  // formatted alias, or else the formatted source table, and a dot, giving for example "T1.Col".
  CTString strPrefix;
  if (bSourceIsQuery()) {
    if (m_strFormattedAlias.nTaille() != 0) {
      strPrefix = m_strFormattedAlias;
    } else if (pszGetSourceName()[0] != 0 && pclGetCnx() != nullptr) {
      pclGetCnx()->bFormatTableName(m_pclError, pszGetSourceName(), &strPrefix);
    }
    // Appends the dot (the third part is empty) only when a prefix was found.
    if (strPrefix.nTaille() != 0) strPrefix = CTString(strPrefix.pszGet(), L".", L"");
  }
  m_strSelectName = CTString(strPrefix.pszGet(), m_strFormattedOriginalName.pszGet(), L"");
  return m_strSelectName.pszGet();
}

int CNAColumn::bFormatName() {
  // Formats both the column name and the source name for the connection's syntax; either refusal
  // fails.
  CNAConnectionDescription* pclConnection = pclGetCnx();
  if (pclConnection == nullptr) {
    // No connection to write for: the names as they are.
    m_strFormattedName = CTString(pszGetName());
    m_strFormattedOriginalName = CTString(pszGetOriginalName());
    return 1;
  }
  if (!pclConnection->bFormatItemName(m_pclError, pszGetName(), &m_strFormattedName)) return 0;
  return pclConnection->bFormatItemName(m_pclError, pszGetOriginalName(),
                                        &m_strFormattedOriginalName);
}

// A new alias empties the formatted alias and the select-name cache; an empty alias stops there.
int CNAColumn::bSetAliasNomTable(const wchar_t* pszAlias) {
  m_strAlias = CTString(pszAlias != nullptr ? pszAlias : L"");
  m_strFormattedAlias.Vide();
  m_strSelectName.Vide();
  if (m_strAlias.nTaille() == 0) return 1;
  CNAConnectionDescription* pclConnection = pclGetCnx();
  if (pclConnection == nullptr) {
    m_strFormattedAlias = m_strAlias;
    return 1;
  }
  return pclConnection->bFormatTableName(m_pclError, m_strAlias.pszGet(), &m_strFormattedAlias);
}

// ---- Item properties

int CNAColumn::nGetPhysicalIndice() const {
  // Uses the facts cached by bInitVariant once they are known; before that the item is asked each
  // time.
  if (m_bItemKnown) return m_nPhysicalIndex;
  return m_piItem != nullptr ? m_piItem->nGetPhysicalIndice() : -1;
}
int CNAColumn::bIsComposedKey() const {
  if (m_bItemKnown) return m_nComposed;
  return m_piItem != nullptr && m_piItem->bIsComposedKey();
}
int CNAColumn::bIsMemo() const {
  if (m_bItemKnown) return m_nMemo;
  return m_piItem != nullptr && m_piItem->bMemo();
}
int CNAColumn::bIsMemoText() const { return m_piItem != nullptr && m_piItem->bMemoText(); }
int CNAColumn::bIsMemoBin() const { return m_piItem != nullptr && m_piItem->bMemoBinary(); }
int CNAColumn::bLiteral() const { return m_piItem != nullptr && m_piItem->bLiteral(); }
int CNAColumn::nGetItemSize() const { return m_piItem != nullptr ? m_piItem->nGetItemSize() : 0; }
int CNAColumn::nGetLogicalSize() const {
  return m_piItem != nullptr ? m_piItem->nGetLogicalSize(0) : 0;
}
int CNAColumn::nGetIntegerPart() const {
  return m_piItem != nullptr ? m_piItem->nGetIntegerPart() : 0;
}
int CNAColumn::nGetDecimalPart() const {
  return m_piItem != nullptr ? m_piItem->nGetDecimalPart() : 0;
}
eNA_ITEMTYPE CNAColumn::eNAGetItemType() const {
  return m_piItem != nullptr ? m_piItem->eNAGetItemType() : NA_IT_EMPTY;
}
int CNAColumn::bGetDescendantComponent(int n) const {
  return m_piItem != nullptr && m_piItem->bGetDescendant(n);
}
// Maps the item's type to the language's value type; 0 without an item.
unsigned short CNAColumn::eGetVXType() const {
  return m_piItem != nullptr ? ConverteItemToVXType(m_piItem->eNAGetItemType()) : 0;
}
int CNAColumn::bIsIdAuto() const {
  const eNA_ITEMTYPE e = eNAGetItemType();
  return e == NA_IT_IDAUTO || e == NA_IT_IDAUTO4;
}

// ---- Imported item first

int CNAColumn::bIsMemoDB() const {
  // The database's item wins when there is one; the analysis item is the fallback.
  return m_pclImported != nullptr ? m_pclImported->bMemo() : bIsMemo();
}
// Updatability is known only from the database's item.
int CNAColumn::bUpdatable() const { return m_pclImported != nullptr && m_pclImported->bUpdatable(); }
int CNAColumn::nGetLogicalSizeOnDatabase() const {
  // -1 when no database item is known.
  return m_pclImported != nullptr ? m_pclImported->nGetLogicalSize(0) : -1;
}
eNA_ITEMTYPE CNAColumn::eNAGetItemTypeOnDatabaseEx() const {
  return m_pclImported != nullptr ? m_pclImported->eNAGetItemType() : eNAGetItemType();
}
eNA_ITEMTYPE CNAColumn::eNAGetItemTypeOnDatabase() const {
  if (m_pclImported == nullptr) return NA_IT_EMPTY;
  // The database type comes from the imported item, judged for this connection.
  return static_cast<eNA_ITEMTYPE>(m_pclImported->eNAGetDBType(pclGetCnx()));
}
int CNAColumn::nGetDBType() const {
  return m_pclImported != nullptr ? m_pclImported->nGetNativeTypeCode() : 0;
}
// True when the database type is "year" in any letter case, followed by its end or '('. "YEAR" and
// "year(4)" match; "years" does not. The 0x20 bit folds ASCII capitals to lower case.
int CNAColumn::bIsYearColumn() const {
  const wchar_t* psz = m_pclImported != nullptr ? m_pclImported->pszGetDBType() : nullptr;
  if (psz == nullptr) return 0;
  for (const wchar_t* pszYear = L"year"; *pszYear != 0; ++psz, ++pszYear)
    if ((*psz | 0x20) != *pszYear) return 0;
  return *psz == 0 || *psz == L'(';
}
int CNAColumn::bGetIgnoreCase(int n) const {
  // The database's item decides case folding when there is one.
  if (m_pclImported != nullptr) return m_pclImported->bGetIgnoreCase(n);
  return m_piItem != nullptr && m_piItem->bGetIgnoreCase(n);
}
int CNAColumn::bIsUnique() const {
  // Unique when either description says so.
  return (m_piItem != nullptr && m_piItem->bUnique()) ||
         (m_pclImported != nullptr && m_pclImported->bUnique());
}
int CNAColumn::bPrimary() const {
  // Auto ids count as primary, as does a primary flag on either description.
  return bIsIdAuto() || (m_piItem != nullptr && m_piItem->bPrimary()) ||
         (m_pclImported != nullptr && m_pclImported->bPrimary());
}

// ---- NULL rules

int CNAColumn::bIsNullable() const {
  // No item: nullable. Items above version 8 use their NULL constraint; older ones refuse NULL for
  // primary keys and auto ids.
  if (m_piItem == nullptr) return 1;
  if (m_piItem->nGetVersion() > 8) return m_piItem->vbConstraintNullAllowed() != 0;
  if (m_piItem->bPrimary()) return 0;
  return !bIsIdAuto();
}

int CNAColumn::bIsNullableOnDataBase() const {
  // The database's nullability, else the analysis rules.
  if (m_pclImported != nullptr) return m_pclImported->bNullable();
  return bIsNullable();
}

// True for a primary analysis item, or for a unique one that refuses NULL by constraint (version
// above 8) or is an auto id. Otherwise the database item decides the same way, with nullability
// read directly.
int CNAColumn::bUniqueNotNull() const {
  if (m_piItem != nullptr) {
    if (m_piItem->bPrimary()) return 1;
    if (m_piItem->bUnique()) {
      if (m_piItem->nGetVersion() > 8) {
        if (!m_piItem->vbConstraintNullAllowed()) return 1;
      } else if (bIsIdAuto()) {
        return 1;
      }
    }
  }
  if (m_pclImported == nullptr) return 0;
  if (m_pclImported->bPrimary()) return 1;
  if (!m_pclImported->bUnique()) return 0;
  const eNA_ITEMTYPE e = m_pclImported->eNAGetItemType();
  return !m_pclImported->bNullable() || e == NA_IT_IDAUTO || e == NA_IT_IDAUTO4;
}

// Date-like columns (by either type, a database DATETIME counting unless the analysis type is
// HEURE) treat a zero date-time or an empty text as NULL. Other columns do so only on the
// empty-is-NULL server kind: an empty binary, or an empty text for text items.
int CNAColumn::bNullOrEquivalent(const CAny* pValue) const {
  if (pValue == nullptr || pValue->bIsNull()) return 1;
  const int eA = eNAGetItemType();
  const int eD = eNAGetItemTypeOnDatabase();
  const bool bDateLike = eA == NA_IT_DATE8 || eA == NA_IT_DATE6 || eD == NA_IT_DATE8 ||
                         eD == NA_IT_DATE6 || eA == NA_IT_DATETIME ||
                         (eD == NA_IT_DATETIME && eA != NA_IT_HEURE);
  if (!bDateLike) {
    CNAConnectionDescription* pclConnection = pclGetCnx();
    if (pclConnection == nullptr || pclConnection->nGetServerKind() != kServerKindEmptyIsNull)
      return 0;
    if (!bIsTextItem(eA) && !bIsTextItem(eD)) {
      if (eA == NA_IT_BINAIRE || eA == NA_IT_MEMOBINAIRE || eD == NA_IT_BINAIRE ||
          eD == NA_IT_MEMOBINAIRE) {
        const unsigned char* p;
        unsigned int n;
        GetData(*pValue, &p, &n);
        return n == 0;
      }
      return 0;
    }
  }
  // A date-time's first 8 bytes are read as two words; both zero means no date.
  if (pValue->nGetTypeCode() == VX_DATETIME) {
    unsigned int adw[2];
    std::memcpy(adw, pValue->pbyGetValeur(), sizeof adw);
    return adw[0] == 0 && adw[1] == 0;
  }
  CTString cs;
  if (!bToWideText(*pValue, &cs)) return 0;
  if (cs.nTaille() != 0) return 0;
  // An empty text for a text or time column that the database declares NOT NULL is kept as a
  // value, since NULL could not be written.
  if (!bIsNullableOnDataBase() &&
      (bIsTextItem(eA) || bIsTextItem(eD) || eA == NA_IT_HEURE || eD == NA_IT_HEURE))
    return 0;
  return 1;
}

int CNAColumn::bNullOrEquivalent(const CNAVariant* pclValue) const {
  // The holder's NULL flag is checked before its value is copied out.
  if (pclValue == nullptr || pclValue->pclGetValue()->bIsNull()) return 1;
  CAny clValue;
  pclValue->vbGetValue(&clValue);
  return bNullOrEquivalent(&clValue);
}

// A memo with an attached file is never NULL. A memo without a holder, or undefined with a NULL
// holder, is. A failed read also counts as NULL.
int CNAColumn::bNullOrEquivalent() {
  if (bIsMemo()) {
    if (m_strAttachedFile.nTaille() != 0) return 0;
    if (m_pclValue == nullptr) return 1;
    if (!_bItemDefinedInCurrent() && m_pclValue->bIsNull()) return 1;
  } else if (!_bItemDefinedInCurrent()) {
    return 1;
  }
  CAny clValue;
  if (!const_cast<CNAColumn*>(this)->bGetCurrentValue(&clValue, 0)) return 1;
  return bNullOrEquivalent(&clValue);
}

// Plain NULL test without the equivalence rules; a failed read counts as NULL.
int CNAColumn::bNull() {
  CAny clValue;
  if (!bGetCurrentValue(&clValue, 0)) return 1;
  return clValue.bIsNull();
}

// ---- Composed keys

int CNAColumn::AddCompositeKey(CNAColumn* pclComponent) {
  // The component array is created on the first component; Ajoute's result is returned.
  if (pclComponent == nullptr) return 0;
  if (m_pTabComponents == nullptr) {
    m_pTabComponents = new (std::nothrow) CNARefArray<CNAColumn>(1, 30);
    if (m_pTabComponents == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
  }
  return m_pTabComponents->Ajoute(pclComponent);
}

// Components are matched by identity, not by item.
int CNAColumn::bIsComposedKeyComponent(const CNAColumn* pclColumn) const {
  if (m_pTabComponents == nullptr || pclColumn == nullptr) return 0;
  for (int i = 0; i < m_pTabComponents->nGetNbElement(); ++i) {
    if ((*m_pTabComponents)[i] == pclColumn) return 1;
  }
  return 0;
}

// ---- Links

INAItemDescription* CNAColumn::piGetItem() const {
  // The returned description carries an added external reference for the caller to release.
  return m_piItem != nullptr ? m_piItem->ExternalAddRef() : nullptr;
}

CNAConnectionDescription* CNAColumn::pclGetCnx() const {
  return m_pclRecord != nullptr ? m_pclRecord->pclGetConnectionNoRef() : nullptr;
}

CNAParsedQuery* CNAColumn::pclGetSourceQueryNoRef() const {
  return m_pclRecord != nullptr ? m_pclRecord->pclGetSourceQueryNoRef() : nullptr;
}

int CNAColumn::bSourceIsQuery() const {
  return m_pclRecord != nullptr && m_pclRecord->bSourceIsQuery();
}

int CNAColumn::eGetTypeColonne() const {
  if (!bSourceIsQuery()) return 0;
  // The driver's own description of the item (made from the parsed query)
  // knows whether a column is computed. The analysis item is not asked: it
  // may be the server's object, whose type the driver cannot test.
  return m_pclImported != nullptr ? m_pclImported->bGetCalculated() : 0;
}

// The column's position in the record's memo column list, matched by identity; -1 when absent.
int CNAColumn::nGetMemoIndice() const {
  if (m_pclRecord == nullptr) return -1;
  const CNARefArray<CNAColumn>* pTab = m_pclRecord->pclGetTabColumnMemo();
  if (pTab == nullptr) return -1;
  for (int i = 0; i < pTab->nGetNbElement(); ++i) {
    if ((*pTab)[i] == this) return i;
  }
  return -1;
}

// ---- Values

CNAZBRecordBase* CNAColumn::_pclGetCurrentBuffer() const {
  return m_pclRecord != nullptr ? m_pclRecord->pclGetNAZBRecord() : nullptr;
}

// The original buffer belongs to the record's original value, when one exists.
CNAZBRecordBase* CNAColumn::_pclGetOriginalBuffer() const {
  if (m_pclRecord == nullptr) return nullptr;
  CNARecordValueBase* pclOriginal = m_pclRecord->pclGetOriginalRecordNoRef();
  return pclOriginal != nullptr ? pclOriginal->pclGetNAZBRecord() : nullptr;
}

int CNAColumn::_bItemDefinedInCurrent() const {
  CNAZBRecordBase* pclBuffer = _pclGetCurrentBuffer();
  return pclBuffer != nullptr && m_piItem != nullptr && pclBuffer->bItemValueDefined(m_piItem);
}

unsigned char* CNAColumn::pGetValuePtr(CNAZBRecordBase* pclBuffer) const {
  return pclBuffer != nullptr && m_piItem != nullptr ? pclBuffer->pbyGetItemValue(m_piItem, -1)
                                                     : nullptr;
}

unsigned char* CNAColumn::pGetValuePtr(CNARecord* pclRecord) const {
  // A null record means the column's own record.
  CNARecord* pclFrom = pclRecord != nullptr ? pclRecord : m_pclRecord;
  return pclFrom != nullptr ? pGetValuePtr(pclFrom->pclGetNAZBRecord()) : nullptr;
}

// A memo goes NULL through the memo path so its modified flag is tracked. Any other item has its
// holder made NULL and its defined bit cleared.
int CNAColumn::bSetValueNULL() {
  if (bIsMemo()) {
    CAny clNull;
    Retype(&clNull, eGetVXType());
    clNull.SetNull(true);
    return _bSetValueMemoToDB(&clNull, 0);
  }
  _HolderChanges();
  if (m_pclValue != nullptr) m_pclValue->SetNull();
  _SetItemValueDefinedInZBRecord(0, 0);
  return 1;
}

// Sets the value to be written. Without a holder a fixed item fails; NULLs clear the defined bit
// and values set it.
int CNAColumn::bSetValueToDB(const CAny* pValue, unsigned int nFlags) {
  if (bIsMemo()) return _bSetValueMemoToDB(pValue, nFlags);
  if (m_pclValue == nullptr) return 0;
  _HolderChanges();
  if (pValue == nullptr || pValue->bIsNull() || pValue->nGetTypeCode() == 0) {
    m_pclValue->SetNull();
    _SetItemValueDefinedInZBRecord(0, nFlags);
    return 1;
  }
  if (!m_pclValue->bSetValue(pValue)) return 0;
  _SetItemValueDefinedInZBRecord(1, nFlags);
  return 1;
}

int CNAColumn::_bSetValueMemoToDB(const CAny* pValue, unsigned int nFlags) {
  if (m_pclValue == nullptr) return 0;
  // Besides a real NULL, an empty value (0 bytes of data) counts as NULL when the database column
  // accepts NULL.
  bool bNewNull = pValue == nullptr || pValue->bIsNull() || pValue->nGetTypeCode() == 0;
  if (!bNewNull && bIsNullableOnDataBase()) {
    const unsigned char* p;
    unsigned int n;
    GetData(*pValue, &p, &n);
    bNewNull = n == 0;
  }
  // A non-NULL value marks the slot defined if it was not; this path never clears the bit.
  if (!bNewNull && !_bItemDefinedInCurrent()) _SetItemValueDefinedInZBRecord(1, nFlags);
  m_strAttachedFile.Vide();
  // An unread memo cannot be compared, so any write counts as a change.
  if (m_pclValue->eGetVarType() == NA_VT_NOT_READ) {
    m_bMemoModified = 1;
  } else {
    CNAZBRecordBase* pclOriginal = _pclGetOriginalBuffer();
    const bool bOriginalDefined =
        pclOriginal != nullptr && m_piItem != nullptr && pclOriginal->bItemValueDefined(m_piItem);
    // No original value and a NULL new one: the memo stays NULL and unmodified.
    if (!bOriginalDefined && bNewNull) {
      m_pclValue->SetNull();
      m_bMemoModified = 0;
      return 1;
    }
    // Only the first change is compared; once modified, the flag stays set until cleared
    // elsewhere.
    if (!m_bMemoModified) {
      if (m_pclValue->bIsNull()) {
        m_bMemoModified = bNewNull ? 0 : 1;
        if (!m_bMemoModified) return 1;
      } else {
        CAny clOld;
        m_pclValue->bGetValue(&clOld);
        int bDifferent = 1;
        // A failed comparison, or a missing value, counts as different.
        if (pValue == nullptr || nDifferent(clOld, *pValue, &bDifferent, 0) >= 100) bDifferent = 1;
        m_bMemoModified = bDifferent != 0;
        if (!m_bMemoModified) return 1;
      }
    }
  }
  // Reached with a null pointer only when the new value is NULL.
  if (pValue == nullptr) {
    m_pclValue->SetNull();
    return 1;
  }
  return m_pclValue->bSetValue(pValue);
}

int CNAColumn::bConvertDataToDB() {
  if (m_pclValue == nullptr) return 0;
  // A slot holder's NULL flag is synced with bValueDefined before the holder converts for the
  // database.
  if (m_pclValue->eGetVarType() == NA_VT_BUFFER) {
    _HolderChanges();
    if (bValueDefined()) {
      m_pclValue->pclGetValue()->SetNull(false);
    } else {
      m_pclValue->SetNull();
    }
  }
  return m_pclValue->bConvertDataToDB();
}

// Types a given holder as the column's value type (or nVXType when non-zero), sized by the item,
// with 0 for memos. The error argument is not used.
int CNAColumn::bInitVariant_NV_Any(CNAError*, CNAConvertVariant* pclValue,
                                   unsigned short nVXType) const {
  if (pclValue == nullptr) return 0;
  pclValue->InitTypeVariantAny(nVXType != 0 ? nVXType : eGetVXType(),
                               bIsMemo() ? 0u : static_cast<unsigned int>(nGetItemSize()));
  pclValue->SetItemDesc(m_piItem, m_pclImported);
  return 1;
}

// The holder is made NULL, and an Any holder is marked not read. A memo's file and flag are
// cleared, and the slot is marked defined though nothing has been read yet.
void CNAColumn::SetValueIsUnreadYet() {
  _HolderChanges();
  if (m_pclValue != nullptr) {
    m_pclValue->pclGetValue()->SetNull(true);
    if (m_pclValue->eGetVarType() == NA_VT_ANY) m_pclValue->SetNotRead();
  }
  if (bIsMemo()) {
    m_strAttachedFile.Vide();
    m_bMemoModified = 0;
  }
  _SetItemValueDefinedInZBRecord(1, 0);
}

int CNAColumn::bValueIsUnreadYet() const {
  return m_pclValue != nullptr && m_pclValue->eGetVarType() == NA_VT_NOT_READ;
}

void CNAColumn::_MarkSlotDefined() {
  // Asked for a memo of every row read: the facts joined without a branch
  // each (none has a side effect).
  CNAZBRecordBase* pclBuffer = _pclGetCurrentBuffer();
  if ((pclBuffer == nullptr) | (m_piItem == nullptr)) return;
  // Unknown item facts, or a memo whose slot is unknown, take the buffer's general marking.
  if ((m_bItemKnown == 0) | ((m_nMemo != 0) & (m_nMemoSlotOffset < 0))) {
    pclBuffer->SetItemValueDefined(m_piItem, 1, -1);
    return;
  }
  // The buffer's own rule, by the places read with the item's other facts
  // (a memo's slot outside the values area reads as no slot).
  unsigned char* pbyMemoSlot =
      m_nMemo != 0 ? pclBuffer->pbySlotAt(m_nMemoSlotOffset, m_nMemoSlotSize) : nullptr;
  pclBuffer->MarkItem(m_nPhysicalIndex, true, m_nMemo != 0, pbyMemoSlot,
                      static_cast<unsigned int>(m_nMemoSlotSize));
}

// Gives the byte index and mask of the item's defined bit. Memos, unknown items and buffers
// without a flags field return 0, so the caller must mark through the column instead.
int CNAColumn::bGetDefinedMark(int* pnByte, unsigned char* pbyMask) const {
  CNAZBRecordBase* pclBuffer = _pclGetCurrentBuffer();
  if (pclBuffer == nullptr || m_piItem == nullptr || !m_bItemKnown || m_nMemo != 0 ||
      pclBuffer->pbyGetNullValuesFlags() == nullptr)
    return 0;
  return CNAZBRecordBase::s_bDefinedBit(m_nPhysicalIndex, pclBuffer->nGetFlagFieldSize(), pnByte,
                                        pbyMask)
             ? 1
             : 0;
}

// The chosen road is reused while both code pages and the cell's kind and binary-charset fact are
// unchanged.
CNAColumn::eMemoRoad CNAColumn::eMemoRoadFor(const stCellFacts& stFacts, unsigned int nCodePage,
                                             unsigned int nLanguageCodePage) {
  stMemoRoad& st = m_stMemoRoad;
  if (st.eRoad != kMemoRoadUnchosen && st.nCodePage == nCodePage &&
      st.nLanguageCodePage == nLanguageCodePage && st.stFacts.eKind == stFacts.eKind &&
      st.stFacts.bBinaryCharset == stFacts.bBinaryCharset)
    return st.eRoad;
  // The holder's rules for the cell are read from its items: asked once
  // it holds the column's.
  CNAConvertVariant* pclValue = m_pclValue;
  // A holder not bound to this column's two items yields unchosen, and nothing is cached.
  if (pclValue == nullptr || pclValue->piGetItemAnalyse() != m_piItem ||
      pclValue->piGetItemDatabase() != m_pclImported)
    return kMemoRoadUnchosen;
  // Each new choice advances the serial.
  ++m_nMemoRoadSerial;
  st.stFacts = stFacts;
  st.nCodePage = nCodePage;
  st.nLanguageCodePage = nLanguageCodePage;
  // Whole is the default. Only 65001 (UTF-8) cells taken as database text choose a step road:
  // ASCII for a narrow text whose holder's language code page is 1252, wide for a wide text.
  st.eRoad = kMemoRoadWhole;
  if (nCodePage != 65001 || !SlotWriter_bCellAsDatabaseText(pclValue, stFacts)) return st.eRoad;
  const unsigned short nVXType = eGetVXType();
  if (nVXType == VX_DSTRA && pclValue->nGetLanguageCodePage() == 1252) st.eRoad = kMemoRoadAscii;
  if (nVXType == VX_DSTRW) st.eRoad = kMemoRoadWide;
  return st.eRoad;
}

int CNAColumn::bSetMemoCellByStep(eMemoRoad eRoad, const char* p, size_t n) {
  // The slot is marked defined only after the step succeeds.
  if (!bSetMemoTextByStep(eRoad, p, n)) return 0;
  _MarkSlotDefined();
  return 1;
}

int CNAColumn::bGetMemoMark(int* pnByte, unsigned char* pbyMask, int* pnSlotOffset,
                            int* pnSlotSize) const {
  // _MarkSlotDefined's memo road by MarkItem, its places read out: a memo
  // whose slot is unknown takes the buffer's own marking instead.
  CNAZBRecordBase* pclBuffer = _pclGetCurrentBuffer();
  if (pclBuffer == nullptr || m_piItem == nullptr || !m_bItemKnown || m_nMemo == 0 ||
      m_nMemoSlotOffset < 0 || pclBuffer->pbyGetNullValuesFlags() == nullptr)
    return 0;
  // Fails when the item's defined bit has no place in the flags field.
  if (!CNAZBRecordBase::s_bDefinedBit(m_nPhysicalIndex, pclBuffer->nGetFlagFieldSize(), pnByte,
                                      pbyMask))
    return 0;
  *pnSlotOffset = m_nMemoSlotOffset;
  *pnSlotSize = m_nMemoSlotSize;
  return 1;
}

void CNAColumn::_SetItemValueDefinedInZBRecord(int bDefined, unsigned int) {
  CNAZBRecordBase* pclBuffer = _pclGetCurrentBuffer();
  // The flags argument is not used; the bit follows bDefined.
  if (pclBuffer != nullptr && m_piItem != nullptr)
    pclBuffer->SetItemValueDefined(m_piItem, bDefined ? 1 : 0, -1);
}

// ---- CNASQLColumn

int CNASQLColumn::bSetValueFromDB(CNAStatementBase* pclStatement, unsigned int nFlags) {
  // A memo is marked not modified and its holder re-typed as an Any of the item's type before the
  // read; fixed items only announce the NULL change.
  if (pclStatement == nullptr) return 0;
  CNAConvertVariant* pclValue = pclGetNAValue();
  if (pclValue == nullptr) return 0;
  const bool bMemo = bIsMemo() != 0;
  if (!bMemo) _HolderChanges();
  if (bMemo) {
    SetNotModified();
    pclValue->InitTypeVariantAny(eGetVXType(), 0);
    pclValue->SetItemDesc(piGetItemNoRef(), piGetImportedItemDescNoRef());
  }
  const int nIndex = nGetPhysicalIndice();
  // A negative physical index reads column 0.
  const int bOk = pclStatement->bGetSQLColumnValue(
      pclValue, nIndex >= 0 ? static_cast<unsigned int>(nIndex) : 0u);
  // A failed memo read leaves it NULL; a failed fixed read leaves the slot as it was.
  if (!bOk && bMemo) {
    pclValue->SetNull();
  } else if (bOk) {
    // On success the defined bit follows whether the value read is non-NULL.
    _SetItemValueDefinedInZBRecord(!pclValue->bIsNull(), nFlags);
  }
  return bOk;
}

int CNASQLColumn::bSetValueFromCell(const stSlotWriter& stWriter, const stCellFacts& stFacts,
                                    const char* p, size_t n, unsigned int nCodePage,
                                    unsigned int nLanguageCodePage, bool bMemoStepTried) {
  CNAConvertVariant* pclValue = pclGetNAValue();
  if (pclValue == nullptr) return 0;
  const bool bMemo = bIsMemo() != 0;
  // The writer's result of 0 or more means it wrote the slot; fixed items then only need the
  // defined mark.
  if (!bMemo && SlotWriter_nWriteInSlot(stWriter, pclValue, p, n) >= 0) {
    // The bulk of every row: a value in the slot, the item marked present.
    _MarkSlotDefined();
    return 1;
  }
  // A NULL cell, an empty one or one the writer does not give: the holder
  // may become NULL.
  if (!bMemo) _HolderChanges();
  // A memo is marked not modified, tries the step road first, and otherwise has its holder
  // re-typed for the next value.
  if (bMemo) {
    SetNotModified();
    // A memo's text, row after row, written over the text it held; a step
    // the caller saw decline would decline again.
    if (p != nullptr && n != 0 && !bMemoStepTried) {
      if (bSetMemoCellByStep(eMemoRoadFor(stFacts, nCodePage, nLanguageCodePage), p, n)) return 1;
    }
    pclValue->InitTypeVariantAnyForNextValue(eGetVXType(), piGetItemNoRef(),
                                             piGetImportedItemDescNoRef());
  }
  // The general writer handles NULL, empty and unusual cells, with the code pages passed on.
  const int bOk = SlotWriter_bWrite(stWriter, pclValue, stFacts, p, n, nCodePage, nLanguageCodePage);
  // A failed memo write leaves it NULL; on success the defined bit follows the holder's NULL
  // state.
  if (!bOk && bMemo) {
    pclValue->SetNull();
  } else if (bOk) {
    _SetItemValueDefinedInZBRecord(!pclValue->bIsNull(), 0);
  }
  return bOk;
}
