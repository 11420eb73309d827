// Record identifiers and the layout that builds them from a row.
#include "statements/record_id.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/counted_string.h"
#include "core/string_concat.h"
#include "core/xmalloc.h"
#include "items/record.h"
#include "kq230/item_description_interface.h"
#include "kq230/item_type.h"
#include "kq230/zb_record.h"

// ---------------------------------------------------------------------------
// CNARecordId

CNARecordId::~CNARecordId() { XMALLOC_Del_(m_pBytes); }

int CNARecordId::bSetBytes(const unsigned char* p, unsigned int n) {
  if (p == nullptr) n = 0;
  unsigned char* pNew = nullptr;
  if (n > kInlineBytes) {
    pNew = static_cast<unsigned char*>(XMALLOC_pNew_(n));
    if (pNew == nullptr) return 0;
    std::memcpy(pNew, p, n);
  }
  XMALLOC_Del_(m_pBytes);
  m_pBytes = pNew;
  if (pNew == nullptr && n > 0) std::memcpy(m_abyInline, p, n);
  m_nSize = n;
  return 1;
}

int CNARecordId::bEquals(const CNARecordId* pclOther) const {
  if (pclOther == nullptr || pclOther->m_eKind != m_eKind || pclOther->m_nSize != m_nSize)
    return 0;
  return m_nSize == 0 || std::memcmp(pbyGetBytes(), pclOther->pbyGetBytes(), m_nSize) == 0;
}

void CNARecordId::RecordIdToString(CXYString<wchar_t>* pOut, const wchar_t* pszPrefix,
                                   int) const {
  if (pOut == nullptr) return;
  CXYStringConcat<wchar_t> clText(2 * m_nSize + 16);
  if (pszPrefix != nullptr) clText.Add(pszPrefix, static_cast<int>(std::wcslen(pszPrefix)));
  if (m_eKind == KIND_ROWID)
    clText.Add(L"rowid ", 6);
  else
    clText.Add(L"values ", 7);
  const unsigned char* p = pbyGetBytes();
  for (unsigned int i = 0; i < m_nSize; ++i) clText.AddNumberHexa(p[i]);
  // A trace that could not be built whole says nothing rather than a part.
  *pOut = CXYString<wchar_t>(clText.bEchec() ? L"" : clText.pszGet());
}

// ---------------------------------------------------------------------------
// CNARecordIdLayout

namespace {

// Room an item may take in an identifier besides its slot: the defined byte
// and a text's byte count.
constexpr unsigned int kItemOverhead = 1 + 4;

void PutLength(unsigned char* p, unsigned int n) {
  p[0] = static_cast<unsigned char>(n);
  p[1] = static_cast<unsigned char>(n >> 8);
  p[2] = static_cast<unsigned char>(n >> 16);
  p[3] = static_cast<unsigned char>(n >> 24);
}

}  // namespace

CNARecordIdLayout::~CNARecordIdLayout() {
  _Clear();
  XMALLOC_Del_(m_pItems);
}

void CNARecordIdLayout::_Clear() {
  // The items' block stays for the next bInit: a statement chooses its
  // layout again for every execution (each seek), mostly of as many items.
  m_nItems = 0;
  m_tabColumns.SupprimeTout();
  m_tabMemos.SupprimeTout();
  m_tabBytesGuard.SupprimeTout();
  m_bWholeRow = 1;
  m_bInexact = 0;
  m_nMaxSize = 0;
  m_bMaxSizeExact = false;
  m_nWholeSlot = 0;
}

CNARecordIdLayout::eINEXACT CNARecordIdLayout::s_eHeldInexactly(const CNAColumn* pclColumn) {
  if (pclColumn == nullptr) return INEXACT_NONE;
  const wchar_t* apszTypes[2] = {nullptr, nullptr};
  if (pclColumn->piGetImportedItemDescNoRef() != nullptr)
    apszTypes[0] = pclColumn->piGetImportedItemDescNoRef()->pszGetDBType();
  if (pclColumn->piGetItemNoRef() != nullptr)
    apszTypes[1] = pclColumn->piGetItemNoRef()->pszGetDBType();
  const wchar_t* psz = nullptr;
  for (const wchar_t* pszType : apszTypes) {
    if (pszType == nullptr) continue;
    while (*pszType == L' ') ++pszType;
    if (*pszType != 0) {
      psz = pszType;
      break;
    }
  }
  if (psz == nullptr) return INEXACT_NONE;
  // The type's first word, case aside: "float", "float(7,3)" and
  // "float unsigned" alike.
  auto nWord = [psz](const wchar_t* pszWord) -> size_t {
    size_t i = 0;
    while (pszWord[i] != 0 && (psz[i] | 0x20) == pszWord[i]) ++i;
    if (pszWord[i] == 0 && (psz[i] == L'(' || psz[i] == L' ' || psz[i] == 0)) return i;
    return 0;
  };
  // A FLOAT is met within its sixth significant digit.
  if (nWord(L"float") != 0) return INEXACT_SIX_DIGITS;
  // Fractions of a second are kept to the millisecond.
  for (const wchar_t* pszWord : {L"datetime", L"timestamp", L"time"}) {
    const size_t n = nWord(pszWord);
    if (n != 0)
      return psz[n] == L'(' && psz[n + 1] >= L'4' && psz[n + 1] <= L'9' ? INEXACT_MILLISECONDS
                                                                         : INEXACT_NONE;
  }
  return INEXACT_NONE;
}

bool CNARecordIdLayout::s_bKeyHeldInexactly(const CNAColumn* pclKey) {
  if (pclKey == nullptr) return false;
  if (!pclKey->bIsComposedKey()) return s_bHeldInexactly(pclKey);
  const CNARefArray<CNAColumn>* pTab = pclKey->pclGetTabComponent();
  if (pTab == nullptr) return false;
  for (int k = 0; k < pTab->nGetNbElement(); ++k)
    if (s_bHeldInexactly((*pTab)[k])) return true;
  return false;
}

bool CNARecordIdLayout::s_bKeyHasMemo(const CNAColumn* pclKey) {
  if (pclKey == nullptr) return false;
  if (!pclKey->bIsComposedKey()) return pclKey->bIsMemo() != 0;
  const CNARefArray<CNAColumn>* pTab = pclKey->pclGetTabComponent();
  if (pTab == nullptr) return false;
  for (int k = 0; k < pTab->nGetNbElement(); ++k)
    if ((*pTab)[k] != nullptr && (*pTab)[k]->bIsMemo()) return true;
  return false;
}

const CNARecordIdLayout::stTermPiece* CNARecordIdLayout::s_pTermPieces(eINEXACT e,
                                                                         bool bDefined) {
  // A NULL is met by IS NULL alone, exactly, however the item is held.
  static const stTermPiece kNull[] = {{TERM_NAME, nullptr}, {TERM_TEXT, " IS NULL"}, {}};
  static const stTermPiece kEqual[] = {
      {TERM_NAME, nullptr}, {TERM_TEXT, "="}, {TERM_VALUE, nullptr}, {}};
  // Every value the record's millisecond stands for, whichever way it was
  // cut (toward zero: a negative TIME's runs the other way); or the value
  // itself, which a zero date is (the server's time arithmetic gives NULL
  // for it). Both a range of the column's index.
  static const stTermPiece kMilliseconds[] = {{TERM_TEXT, "("},
                                              {TERM_NAME, nullptr},
                                              {TERM_TEXT, ">SUBTIME("},
                                              {TERM_VALUE, nullptr},
                                              {TERM_TEXT, ",'00:00:00.001') AND "},
                                              {TERM_NAME, nullptr},
                                              {TERM_TEXT, "<ADDTIME("},
                                              {TERM_VALUE, nullptr},
                                              {TERM_TEXT, ",'00:00:00.001') OR "},
                                              {TERM_NAME, nullptr},
                                              {TERM_TEXT, "="},
                                              {TERM_VALUE, nullptr},
                                              {TERM_TEXT, ")"},
                                              {}};
  // Every value whose six digits the record's are (within 1e-5 of it).
  static const stTermPiece kSixDigits[] = {{TERM_NAME, nullptr},
                                           {TERM_TEXT, " BETWEEN "},
                                           {TERM_VALUE, nullptr},
                                           {TERM_TEXT, "-ABS("},
                                           {TERM_VALUE, nullptr},
                                           {TERM_TEXT, ")*1e-5 AND "},
                                           {TERM_VALUE, nullptr},
                                           {TERM_TEXT, "+ABS("},
                                           {TERM_VALUE, nullptr},
                                           {TERM_TEXT, ")*1e-5"},
                                           {}};
  if (!bDefined) return kNull;
  switch (e) {
    case INEXACT_MILLISECONDS:
      return kMilliseconds;
    case INEXACT_SIX_DIGITS:
      return kSixDigits;
    default:
      return kEqual;
  }
}

const CNARecordIdLayout::stTermPiece* CNARecordIdLayout::s_pBytesGuardPieces() {
  // COUNT(DISTINCT) compares the whole values (not the first
  // max_sort_length bytes) and skips NULL: a NULL beside a value is one
  // more value.
  static const stTermPiece kGuard[] = {{TERM_TEXT, "COUNT(DISTINCT CAST("},
                                       {TERM_NAME, nullptr},
                                       {TERM_TEXT, " AS BINARY))+MAX("},
                                       {TERM_NAME, nullptr},
                                       {TERM_TEXT, " IS NULL)=1"},
                                       {}};
  return kGuard;
}

int CNARecordIdLayout::_bAdd(CNAColumn* pclColumn) {
  if (pclColumn == nullptr || pclColumn->bIsMemo() || pclColumn->bIsComposedKey()) return 1;
  // A column named twice (a component of two keys) would only lengthen
  // every identifier.
  for (int i = 0; i < m_tabColumns.nGetNbElement(); ++i) {
    if (m_tabColumns[i] == pclColumn) return 1;
  }
  return m_tabColumns.Ajoute(pclColumn);
}

int CNARecordIdLayout::_bAddKey(CNAColumn* pclColumn) {
  if (!pclColumn->bIsComposedKey()) return _bAdd(pclColumn);
  const CNARefArray<CNAColumn>* pTab = pclColumn->pclGetTabComponent();
  if (pTab == nullptr) return 1;
  for (int k = 0; k < pTab->nGetNbElement(); ++k) {
    if (!_bAdd((*pTab)[k])) return 0;
  }
  return 1;
}

int CNARecordIdLayout::bInit(const CNARecord* pclRecord) {
  _Clear();
  if (pclRecord == nullptr) return 0;
  const int n = pclRecord->nGetColumnNbr();
  // A key the record holds a value of inexactly (to the millisecond, to six
  // digits) names two rows alike: a write through it would find the other
  // one. A key with a memo part would be found by its other parts alone,
  // which several rows may share: a write would change every one of them.
  // The next key is taken, else the whole row.
  CNAColumn* pclKey = nullptr;
  for (int i = 0; i < n && pclKey == nullptr; ++i) {
    CNAColumn* pclColumn = pclRecord->pclGetColumnNoRef(i);
    if (pclColumn->bPrimary() && !s_bKeyHasMemo(pclColumn) && !s_bKeyHeldInexactly(pclColumn))
      pclKey = pclColumn;
  }
  // A unique key that refuses NULL tells rows apart as well as a primary
  // one; a nullable one does not (several rows may hold NULL).
  for (int nPass = 0; nPass < 2 && pclKey == nullptr; ++nPass) {
    const bool bComposed = nPass == 1;
    for (int i = 0; i < n && pclKey == nullptr; ++i) {
      CNAColumn* pclColumn = pclRecord->pclGetColumnNoRef(i);
      if ((pclColumn->bIsComposedKey() != 0) != bComposed || s_bKeyHasMemo(pclColumn)) continue;
      if (pclColumn->bIsUnique() && pclColumn->bUniqueNotNull() &&
          !s_bKeyHeldInexactly(pclColumn))
        pclKey = pclColumn;
    }
  }
  int bOk = 1;
  if (pclKey != nullptr) {
    bOk = _bAddKey(pclKey);
    // A key whose components could not be found identifies nothing.
    m_bWholeRow = m_tabColumns.nGetNbElement() == 0;
  }
  if (bOk && m_tabColumns.nGetNbElement() == 0) {
    m_bWholeRow = 1;
    for (int i = 0; i < n && bOk; ++i) {
      CNAColumn* pclColumn = pclRecord->pclGetColumnNoRef(i);
      bOk = pclColumn != nullptr && pclColumn->bIsMemo() ? m_tabMemos.Ajoute(pclColumn)
                                                         : _bAdd(pclColumn);
    }
  }
  const int nItems = m_tabColumns.nGetNbElement();
  if (bOk && nItems > m_nItemsRoom) {
    XMALLOC_Del_(m_pItems);
    m_nItemsRoom = 0;
    m_pItems = static_cast<stItem*>(
        XMALLOC_pNew_(static_cast<unsigned int>(sizeof(stItem)) * static_cast<unsigned int>(nItems)));
    bOk = m_pItems != nullptr;
    if (bOk) m_nItemsRoom = nItems;
  }
  if (!bOk) {
    _Clear();
    return 0;
  }
  uint64_t nMax = 0;
  for (int i = 0; i < nItems; ++i) {
    INAItemDescription* piItem = m_tabColumns[i]->piGetItemNoRef();
    stItem& item = m_pItems[i];
    item.piItem = piItem;
    const int nSize = piItem != nullptr ? piItem->nGetTotalSize() : 0;
    item.nSlot = nSize > 0 ? static_cast<unsigned int>(nSize) : 0;
    item.llOffset = piItem != nullptr ? piItem->nGetOffset(0) : -1;
    item.llAreaNeeded = item.nSlot > 0 && item.llOffset >= 0
                            ? item.llOffset + static_cast<long long>(item.nSlot)
                            : LLONG_MAX;
    const int nPhysical = piItem != nullptr ? piItem->nGetPhysicalIndice() : -1;
    // As CNAZBRecordBase::s_bDefinedBit finds it for a field large enough.
    const int nBit = nPhysical < 0 ? 0 : nPhysical;
    item.nFlagByte = nBit / 8;
    item.byFlagMask = static_cast<unsigned char>(0x80 >> (nBit % 8));
    // Asked of a whole row's columns alone (a key's were judged already).
    item.byInexact = m_bWholeRow ? s_eHeldInexactly(m_tabColumns[i]) : INEXACT_NONE;
    if (item.byInexact != INEXACT_NONE) m_bInexact = 1;
    switch (piItem != nullptr ? piItem->eNAGetItemType() : NA_IT_EMPTY) {
      case NA_IT_TEXTE:
        item.eSlot = SLOT_TEXT;
        break;
      case NA_IT_UNICODE:
        item.eSlot = SLOT_UNICODE;
        break;
      case NA_IT_DATE6:
      case NA_IT_HEURE:
      case NA_IT_DATE8:
        item.eSlot = SLOT_TERMINATED;
        break;
      case NA_IT_BINAIRE:
        item.eSlot = SLOT_BINARY;
        break;
      default:
        item.eSlot = SLOT_WHOLE;
        break;
    }
    nMax += kItemOverhead + item.nSlot;
  }
  // A whole row's memos and texts: the rows its condition meets must hold
  // their bytes alike.
  if (m_bWholeRow) {
    bool bRoom = true;
    for (int k = 0; k < m_tabMemos.nGetNbElement() && bRoom; ++k)
      bRoom = m_tabBytesGuard.Ajoute(m_tabMemos[k]) != 0;
    for (int i = 0; i < nItems && bRoom; ++i) {
      if (m_pItems[i].eSlot == SLOT_TEXT || m_pItems[i].eSlot == SLOT_UNICODE)
        bRoom = m_tabBytesGuard.Ajoute(m_tabColumns[i]) != 0;
    }
    if (!bRoom) {
      _Clear();
      return 0;
    }
  }
  m_nItems = nItems;
  m_nMaxSize = nMax > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<unsigned int>(nMax);
  m_bMaxSizeExact = nMax <= 0xFFFFFFF0u;
  m_nWholeSlot = 0;
  if (nItems == 1 && m_pItems[0].eSlot == SLOT_WHOLE && m_pItems[0].llAreaNeeded != LLONG_MAX &&
      (m_pItems[0].nSlot == 4 || m_pItems[0].nSlot == 8))
    m_nWholeSlot = m_pItems[0].nSlot;
  return 1;
}

template <bool kCheckRoom>
unsigned int CNARecordIdLayout::_nBuildItems(const CNAZBRecordBase* pclBuffer,
                                             unsigned char* pbyOut, unsigned int nCap) const {
  // The buffer's slot and defined bit of each item, as the buffer finds
  // them: null for a slot outside its values area, not defined without
  // its flags or for a bit past them.
  // (Masks for the defined bit rather than choices: each choice is a
  // counted step per row. The values area below is a choice that every row
  // takes the same way.)
  const unsigned char* const pbyValues = pclBuffer->pbyGetValues();
  const unsigned char* const pbyFlags = pclBuffer->pbyGetNullValuesFlags();
  const int nFlagField =
      pclBuffer->nGetFlagFieldSize() & -static_cast<int>(pbyFlags != nullptr);
  // -1 without values: no slot lies within. (A choice, which every row
  // takes the same way, rather than a 64-bit product.)
  const long long llArea = pbyValues != nullptr
                               ? static_cast<long long>(pclBuffer->nGetBufferLength()) - nFlagField
                               : -1;
  unsigned int nAt = 0;
  for (int i = 0; i < m_nItems; ++i) {
    const stItem& item = m_pItems[i];
    // The slot and the bit within the buffer, judged together; the flag
    // read only then.
    const bool bDefined = ((item.llAreaNeeded <= llArea) & (item.nFlagByte < nFlagField)) &&
                          (pbyFlags[item.nFlagByte] & item.byFlagMask) != 0;
    if (kCheckRoom && nAt >= nCap) return 0;
    pbyOut[nAt++] = static_cast<unsigned char>(bDefined);
    if (!bDefined) continue;
    const unsigned char* const pSlot = pbyValues + item.llOffset;
    unsigned int nUsed = item.nSlot;
    bool bCounted = false;
    // (The usual key, a number, asks one question, not the switch's tree.)
    if (item.eSlot != SLOT_WHOLE) switch (item.eSlot) {
      case SLOT_TEXT: {
        const void* pEnd = std::memchr(pSlot, 0, item.nSlot);
        if (pEnd != nullptr) nUsed = static_cast<unsigned int>(static_cast<const unsigned char*>(pEnd) - pSlot);
        while (nUsed > 0 && pSlot[nUsed - 1] == ' ') --nUsed;
        bCounted = true;
        break;
      }
      case SLOT_UNICODE: {
        // UTF-16 units, little-endian, byte by byte: the slot need not be
        // aligned.
        unsigned int nUnits = 0;
        while (nUnits < item.nSlot / 2 && (pSlot[2 * nUnits] != 0 || pSlot[2 * nUnits + 1] != 0))
          ++nUnits;
        while (nUnits > 0 && pSlot[2 * nUnits - 2] == ' ' && pSlot[2 * nUnits - 1] == 0) --nUnits;
        nUsed = 2 * nUnits;
        bCounted = true;
        break;
      }
      case SLOT_TERMINATED: {
        const void* pEnd = std::memchr(pSlot, 0, item.nSlot);
        if (pEnd != nullptr) nUsed = static_cast<unsigned int>(static_cast<const unsigned char*>(pEnd) - pSlot);
        bCounted = true;
        break;
      }
      case SLOT_BINARY: {
        // The length word, then only the bytes it counts (never past the
        // slot, whatever the word says).
        if (item.nSlot >= 2) {
          const unsigned int nLength = static_cast<unsigned int>(pSlot[0]) |
                                       (static_cast<unsigned int>(pSlot[1]) << 8);
          nUsed = 2 + (nLength < item.nSlot - 2 ? nLength : item.nSlot - 2);
        }
        break;
      }
      case SLOT_WHOLE:
        break;
    }
    if (bCounted) {
      if (kCheckRoom && nCap - nAt < 4) return 0;
      PutLength(pbyOut + nAt, nUsed);
      nAt += 4;
    }
    if (kCheckRoom && nCap - nAt < nUsed) return 0;
    if (nUsed == 4) {
      // The usual key, a 32-bit number: one word moved rather than a call
      // of the C library for every row read (the same for a 64-bit one).
      uint32_t w;
      std::memcpy(&w, pSlot, sizeof w);
      std::memcpy(pbyOut + nAt, &w, sizeof w);
    } else if (nUsed == 8) {
      uint32_t aw[2];
      std::memcpy(aw, pSlot, sizeof aw);
      std::memcpy(pbyOut + nAt, aw, sizeof aw);
    } else {
      std::memcpy(pbyOut + nAt, pSlot, nUsed);
    }
    nAt += nUsed;
  }
  return nAt;
}

// nBuild's two walks (nBuild itself is inline: one call per row read).
template unsigned int CNARecordIdLayout::_nBuildItems<true>(const CNAZBRecordBase*, unsigned char*,
                                                            unsigned int) const;
template unsigned int CNARecordIdLayout::_nBuildItems<false>(const CNAZBRecordBase*, unsigned char*,
                                                             unsigned int) const;

CNARowIdBytes::~CNARowIdBytes() { XMALLOC_Del_(m_pbyHeap); }

int CNARowIdBytes::bBuild(const CNARecordIdLayout& clLayout, const CNAZBRecordBase* pclBuffer) {
  XMALLOC_Del_(m_pbyHeap);
  m_pbyHeap = nullptr;
  m_nSize = clLayout.nBuild(pclBuffer, m_aby, kStackBytes);
  const unsigned int nMax = clLayout.nGetMaxSize();
  if (m_nSize != 0 || nMax <= kStackBytes) return 1;
  m_pbyHeap = static_cast<unsigned char*>(XMALLOC_pNew_(nMax));
  if (m_pbyHeap == nullptr) return 0;
  m_nSize = clLayout.nBuild(pclBuffer, m_pbyHeap, nMax);
  return 1;
}

int CNARowIdBytes::bSameAs(const unsigned char* pby, unsigned int n) const {
  return m_nSize != 0 && n == m_nSize && std::memcmp(pbyGet(), pby, n) == 0 ? 1 : 0;
}
