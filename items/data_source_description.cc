/*
 * Keeps the description of a data source, a table or a query's result: an ordered array of items,
 * with the key items and the memo items also listed in arrays of their own, and the record layout
 * those items take. A description is filled from the database's schema, from a statement's result
 * columns, by bAddItem calls, or completed from a parsed query. Each route adds items through
 * _AddItem, which names an unnamed item, makes a duplicate name unique and keeps physical and key
 * indices in step with the arrays; UpdateRecordSize then lays the record out. Two reference
 * counts, internal and external, govern its life: a release that brings one to zero while the
 * other is already zero deletes it. The best parse item is cached with one external reference of
 * its own, chosen from the keys on first request unless set before.
 */
#include "items/data_source_description.h"

#include <cstdint>
#include <cwchar>
#include <new>

#include "core/error_object.h"
#include "core/error_table.h"
#include "core/locale_compare.h"
#include "core/string_concat.h"
#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column_sql.h"
#include "items/parsed_query.h"
#include "items/result_columns.h"
#include "kq230/sql_parser_interface.h"

namespace {

// Site numbers given with kErrorFile to the raised errors' debug information, one per raising
// method: _RaiseItemMissingHere, _RaiseItemNotFound and _RaiseNoColumn.
constexpr int kSiteIncompatible = 1;
constexpr int kSiteNoItem = 2;
constexpr int kSiteNoColumn = 3;

// User errors of the module's table, and the message of an item lookup that
// finds nothing (user code 26 keeps its table text for the packet limit).
constexpr unsigned int kMessageItemNotFound = 28637;

// Names compare without regard to case and accents.
constexpr unsigned int kNameCompare = 3;

// A copy of the text without its trailing blanks.
CTString WithoutTrailingBlanks(const wchar_t* psz) {
  // A null text gives an empty string, so callers compare it like any other name.
  if (psz == nullptr) return CTString();
  // Only spaces are taken off, and only from the end: L"AB  " gives L"AB", L" AB" stays as it is,
  // and an all-blank name becomes empty.
  size_t n = std::wcslen(psz);
  while (n > 0 && psz[n - 1] == L' ') --n;
  return CTString(psz, static_cast<int>(n));
}

// True for a null pointer as for an empty text; used where a missing name falls back to another.
bool bEmpty(const wchar_t* psz) { return psz == nullptr || *psz == 0; }

}  // namespace

// One reference is taken on the connection and one on the error object, each given back by the
// destructor; either may be null.
CNADataSourceDescription::CNADataSourceDescription(CNAConnectionDescription* pclConnection,
                                                   CNAError* pclError)
    : m_pclError(pclError), m_pclConnection(pclConnection) {
  if (m_pclConnection != nullptr) m_pclConnection->AddRef();
  if (m_pclError != nullptr) m_pclError->AddRef();
}

// While a driver exists the connection goes back through the driver's nReleaseConnection;
// otherwise it is released directly.
CNADataSourceDescription::~CNADataSourceDescription() {
  if (m_pclConnection != nullptr) {
    if (CNADriver::s_pclDriver != nullptr) {
      CNADriver::s_pclDriver->nReleaseConnection(m_pclConnection);
    } else {
      m_pclConnection->nRelease();
    }
  }
  if (m_pclError != nullptr) m_pclError->nRelease();
  if (m_piBestItem != nullptr) m_piBestItem->nExternalRelease();
  // The arrays are emptied last, after the best item's external reference is given back; keys and
  // memos are items also listed in m_tabItems.
  m_tabMemos.SupprimeTout();
  m_tabKeys.SupprimeTout();
  m_tabItems.SupprimeTout();
}

// Releasing at zero or below changes nothing and answers 0. The object is deleted only when this
// count reaches zero while the internal one is already zero: external 1, internal 0 deletes it and
// answers 0; external 1, internal 2 answers 0 and keeps it.
int CNADataSourceDescription::nExternalRelease() {
  if (m_nExternalRefCount <= 0) return 0;
  const int n = --m_nExternalRefCount;
  if (n == 0 && m_nRefCount == 0) delete this;
  return n;
}

// The internal count's twin of nExternalRelease: deletion happens only when both counts stand at
// zero.
int CNADataSourceDescription::nRelease() {
  if (m_nRefCount <= 0) return 0;
  const int n = --m_nRefCount;
  if (n == 0 && m_nExternalRefCount == 0) delete this;
  return n;
}

// ---------------------------------------------------------------------------
// Server-facing getters

INAItemDescription* CNADataSourceDescription::piNAGetItem(const wchar_t* pszName) {
  // Option 2 leaves bit 0 clear, so whole names are compared, trailing blanks included; the item
  // found is handed out with an external reference the caller gives back.
  CNAItemDescription* p = pclNAGetItem(pszName, 2);
  return p != nullptr ? p->ExternalAddRef() : nullptr;
}

INAItemDescription* CNADataSourceDescription::piNAGetItem(unsigned int n) {
  // Indices at or past the item count, compared unsigned, answer null; the keys and memos getters
  // below follow the same rule on their own arrays.
  if (n >= static_cast<unsigned int>(m_tabItems.nGetNbElement())) return nullptr;
  return m_tabItems[static_cast<int>(n)]->ExternalAddRef();
}

INAItemDescription* CNADataSourceDescription::piNAGetKey(unsigned int n) {
  if (n >= static_cast<unsigned int>(m_tabKeys.nGetNbElement())) return nullptr;
  return m_tabKeys[static_cast<int>(n)]->ExternalAddRef();
}

INAItemDescription* CNADataSourceDescription::piNAGetMemo(unsigned int n) {
  if (n >= static_cast<unsigned int>(m_tabMemos.nGetNbElement())) return nullptr;
  return m_tabMemos[static_cast<int>(n)]->ExternalAddRef();
}

const wchar_t* CNADataSourceDescription::pszGetDefaultDatabase() {
  return m_pclConnection != nullptr ? m_pclConnection->pszGetDefaultDataBase() : nullptr;
}

// ---------------------------------------------------------------------------
// Finding

CNAItemDescription* CNADataSourceDescription::pclNAGetItem(const wchar_t* pszName, int nOptions) {
  // Unlike the key and index lookups, this answers the item found without a reference. Bit 0 of
  // nOptions strips trailing blanks from both names before the comparison; no other bit is read
  // here, so options 2 and 3 differ only by it.
  if (pszName == nullptr) return nullptr;
  const bool bStrip = (nOptions & 1) != 0;
  const CTString strWanted = bStrip ? WithoutTrailingBlanks(pszName) : CTString(pszName);
  for (int i = 0; i < m_tabItems.nGetNbElement(); ++i) {
    CNAItemDescription* p = m_tabItems[i];
    const wchar_t* pszItem = p->pszGetName();
    const CTString strItem = bStrip ? WithoutTrailingBlanks(pszItem) : CTString(pszItem);
    // Names compare ignoring case and accents; the first match in array order wins, so of two
    // names equal by that rule the earlier item is the one found.
    if (STR_nCompareW(strItem.pszGet(), strWanted.pszGet(), kNameCompare) == 0) return p;
  }
  return nullptr;
}

// Trailing blanks are always stripped from both names here, and the key found carries an external
// reference for the caller.
CNAItemDescription* CNADataSourceDescription::pclNAGetKey(const wchar_t* pszName) {
  if (pszName == nullptr) return nullptr;
  const CTString strWanted = WithoutTrailingBlanks(pszName);
  for (int i = 0; i < m_tabKeys.nGetNbElement(); ++i) {
    CNAItemDescription* p = m_tabKeys[i];
    const CTString strKey = WithoutTrailingBlanks(p->pszGetName());
    if (STR_nCompareW(strKey.pszGet(), strWanted.pszGet(), kNameCompare) == 0) {
      p->ExternalAddRef();
      return p;
    }
  }
  return nullptr;
}

// Items whose database index is negative never match; the first item with index n is answered with
// an external reference.
CNAItemDescription* CNADataSourceDescription::pclNAGetItemByPhysicalIndiceDB(unsigned int n) {
  for (int i = 0; i < m_tabItems.nGetNbElement(); ++i) {
    CNAItemDescription* p = m_tabItems[i];
    if (p->nGetDBIndice() >= 0 && static_cast<unsigned int>(p->nGetDBIndice()) == n) {
      p->ExternalAddRef();
      return p;
    }
  }
  return nullptr;
}

// The lookup of pclNAGetItem with whole names. It adds the item-not-found error when nothing
// matches and an external reference on a match, which the name-taking setters below give back.
CNAItemDescription* CNADataSourceDescription::pclNAGetCorrespondingItem(const wchar_t* pszName) {
  CNAItemDescription* p = pclNAGetItem(pszName, 2);
  if (p == nullptr) {
    _RaiseItemNotFound(pszName);
    return nullptr;
  }
  p->ExternalAddRef();
  return p;
}

// The description's logical name stands both as the error's name and as the first text of the
// message; a null item name is given as an empty text.
void CNADataSourceDescription::_RaiseItemMissingHere(const wchar_t* pszItem) {
  const wchar_t* pszName = m_strLogicalName.pszGet();
  CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteIncompatible, m_pclConnection,
                     pszName, nullptr, kNAErrDescriptionLacksItem, pszName,
                     pszItem != nullptr ? pszItem : L"");
}

void CNADataSourceDescription::_RaiseItemNotFound(const wchar_t* pszItem) {
  // Without an error object there is nowhere to add the error, and nothing is done.
  if (m_pclError == nullptr) return;
  // The module's table gives user code 26 the text of a query past the
  // server's packet limit, whose inserts a lookup does not have. The code
  // stays 26 (callers test it) and the text is the lookup's own message,
  // with the table's detail and level for the code.
  const wchar_t* pszTable = m_strDBName.pszGet();
  if (pszItem == nullptr) pszItem = L"";
  _CXErrorModule76 clError;
  clError.SetUserErrorCode(kNAErrNoItemNamed);
  if (const _stErrorDef* pRow = ErrorDef_pFind(&gstMyModuleInfo76, kNAErrNoItemNamed)) {
    clError.SetDetailId(pRow->nDetailId);
    clError.SetErrorLevel(static_cast<CXError::eERRORLEVEL>(pRow->nLevel));
  } else {
    clError.SetErrorLevel(CXError::EL_ERROR);
  }
  // The message's texts name the database table first, then the item.
  clError.AddUserMessage(&gstMyModuleInfo76, kMessageItemNotFound, pszTable, pszItem);
  CNAError::g_SetInfoNames(&clError, pszTable, pszItem);
  const int nNative = static_cast<int>(kNAErrNoItemNamed);
  // The native code carries the same user code, passed through an int.
  clError.AddInfo(CXError::EIT_NATIVECODE, &nNative);
  CNAError::g_AddDebugInfo(&clError, kErrorFile, kSiteNoItem);
  // The built error is added to the description's error object together with the connection.
  m_pclError->AddError(eNA_ERRORTYPE(0), &clError, m_pclConnection);
}

// Raised when a schema import leaves no item: the logical name fills both the error's name and the
// message.
void CNADataSourceDescription::_RaiseNoColumn() {
  const wchar_t* pszName = m_strLogicalName.pszGet();
  CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteNoColumn, m_pclConnection,
                     pszName, nullptr, kNAErrNoItemInNamedDescription, pszName);
}

// ---------------------------------------------------------------------------
// Building

void CNADataSourceDescription::MakeNewName(CTString* pOut, const wchar_t* pszName, int n) {
  // Sixteen wide characters hold any int in decimal with its sign and terminator. Name L"PRICE"
  // with n = 3 gives L"PRICE3".
  wchar_t szNumber[16];
  std::swprintf(szNumber, 16, L"%d", n);
  CTString str(pszName);
  str.Add(szNumber);
  pOut->Transfert(str);
}

// Null answers 0. The name is settled first, then the item is placed in m_tabItems, then listed
// among keys and memos as its flags say; a failure at any step answers 0 with the earlier steps
// kept.
int CNADataSourceDescription::_AddItem(CNAItemDescription* pclItem) {
  if (pclItem == nullptr) return 0;
  if (bEmpty(pclItem->pszGetName())) {
    CTString strName;
    // An unnamed item takes a name generated from m_nElementCount, the element count of the last
    // layout, not from the item count.
    CNADriver::g_GenerateItemName(&strName, m_nElementCount);
    pclItem->bSetName(strName.pszGet());
  }
  // A taken name gets the first free suffix from 2: with ID and ID2 present, a new ID becomes ID3.
  // The bound stays below the int maximum so that ++n never overflows; should every suffix be
  // taken, the name stays as it was.
  if (pclNAGetItem(pclItem->pszGetName(), 2) != nullptr) {
    const CTString strBase(pclItem->pszGetName());
    for (int n = 2; n <= 2147483646; ++n) {
      CTString strName;
      MakeNewName(&strName, strBase.pszGet(), n);
      if (pclNAGetItem(strName.pszGet(), 2) == nullptr) {
        pclItem->bSetName(strName.pszGet());
        break;
      }
    }
  }
  const int nCount = m_tabItems.nGetNbElement();
  // Physical index 0, with items already present, puts the item in front and renumbers the others
  // from 1: items at 0, 1, 2 move to 1, 2, 3. The first item of an empty description is simply
  // appended.
  if (pclItem->nGetPhysicalIndice() == 0 && nCount > 0) {
    if (!m_tabItems.Insere(pclItem, 0)) return 0;
    for (int i = 1; i <= nCount; ++i) m_tabItems[i]->SetPhysicalIndice(i);
  } else {
    // Index -1 means the next place, the old item count; any other index is kept as given, and the
    // item is appended at the end whatever its number.
    if (pclItem->nGetPhysicalIndice() == -1) pclItem->SetPhysicalIndice(nCount);
    if (!m_tabItems.Ajoute(pclItem)) return 0;
  }
  if (pclItem->bIsKey() && !_AddKey(pclItem)) return 0;
  if (pclItem->bMemo() && !m_tabMemos.Ajoute(pclItem)) return 0;
  return 1;
}

// The key array's form of the item placement: key index 0 with keys present goes in front and
// renumbers the rest, -1 takes the key count, and any other index is appended as given.
int CNADataSourceDescription::_AddKey(CNAItemDescription* pclItem) {
  if (pclItem == nullptr) return 0;
  const int nCount = m_tabKeys.nGetNbElement();
  if (pclItem->nGetKeyIndice() == 0 && nCount > 0) {
    if (!m_tabKeys.Insere(pclItem, 0)) return 0;
    for (int i = 1; i <= nCount; ++i) m_tabKeys[i]->bSetKeyIndice(i);
    return 1;
  }
  if (pclItem->nGetKeyIndice() == -1) pclItem->bSetKeyIndice(nCount);
  return m_tabKeys.Ajoute(pclItem);
}

// Only the first occurrence is removed, and the keys after it take their new positions as key
// indices: removing B from keys A, B, C leaves C at 1. The removed item's own key index is left to
// the caller.
void CNADataSourceDescription::_RemoveKey(CNAItemDescription* pclItem) {
  for (int i = 0; i < m_tabKeys.nGetNbElement(); ++i) {
    if (m_tabKeys[i] != pclItem) continue;
    m_tabKeys.Supprime(i, 1);
    for (int k = i; k < m_tabKeys.nGetNbElement(); ++k) m_tabKeys[k]->bSetKeyIndice(k);
    return;
  }
}

// A primary item is left as it is and counts as done, its flags unchanged. An item that is already
// a key with an index keeps that index and takes the new flags; any other becomes a key at the
// index nGetNumKeys answers and is added to the key array.
int CNADataSourceDescription::_bSetKeyType(CNAItemDescription* pclItem,
                                           unsigned short wKeyFlags) {
  if (pclItem == nullptr) return 0;
  if (pclItem->bPrimary()) return 1;
  if (pclItem->nGetKeyIndice() >= 0 && pclItem->bIsKey()) {
    pclItem->bSetKey(pclItem->nGetKeyIndice(), wKeyFlags);
    return 1;
  }
  pclItem->bSetKey(nGetNumKeys(), wKeyFlags);
  return _AddKey(pclItem);
}

int CNADataSourceDescription::_bSetKeyType(unsigned int nIndex, unsigned short wKeyFlags) {
  // An index outside the items answers 0 with no error raised, unlike the name form below.
  if (nIndex >= static_cast<unsigned int>(m_tabItems.nGetNbElement())) return 0;
  return _bSetKeyType(m_tabItems[static_cast<int>(nIndex)], wKeyFlags);
}

int CNADataSourceDescription::_bSetKeyType(const wchar_t* pszName, unsigned short wKeyFlags) {
  // A name not found raises the item-not-found error; the reference taken by the lookup is given
  // back after the change.
  CNAItemDescription* p = pclNAGetCorrespondingItem(pszName);
  if (p == nullptr) return 0;
  const int b = _bSetKeyType(p, wKeyFlags);
  p->nExternalRelease();
  return b;
}

// Makes the item at nIndex a component of pclKey; a null key or an index outside the items answers
// 0.
int CNADataSourceDescription::_bAddItemComponent(CNAItemDescription* pclKey, unsigned int nIndex) {
  if (pclKey == nullptr || nIndex >= static_cast<unsigned int>(m_tabItems.nGetNbElement()))
    return 0;
  return pclKey->bAddComponent(m_tabItems[static_cast<int>(nIndex)]);
}

int CNADataSourceDescription::_bAddItemComponent(CNAItemDescription* pclKey,
                                                 const wchar_t* pszName) {
  if (pclKey == nullptr) return 0;
  CNAItemDescription* p = pclNAGetCorrespondingItem(pszName);
  if (p == nullptr) return 0;
  const int b = pclKey->bAddComponent(p);
  p->nExternalRelease();
  return b;
}

int CNADataSourceDescription::UpdateRecordSize() {
  // Two passes: the totals are checked first, and only when they fit is any item given an offset.
  long long llOffset = 0, llDisk = 0, llElements = 0;
  const long long kMax = CNAItemDescription::kMaxSize;
  // Checked first, laid out after: a refused record leaves no item with a
  // wrapped offset.
  for (int i = 0; i < m_tabItems.nGetNbElement(); ++i) {
    CNAItemDescription* p = m_tabItems[i];
    llOffset += p->llGetTotalSize();
    llElements += p->nGetDimension();
    // Past kMax, in bytes or in elements, every size is set to zero and the no-memory error is
    // raised when there is an error object. The method then answers 0 with no item's layout
    // changed.
    if (llOffset > kMax || llElements > kMax) {
      m_nElementCount = m_nDiskRecordSize = m_nMemoryRecordSize = 0;
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
  }
  llOffset = 0;
  llElements = 0;
  for (int i = 0; i < m_tabItems.nGetNbElement(); ++i) {
    CNAItemDescription* p = m_tabItems[i];
    // Each item starts where the ones before it end, in bytes and in elements. Items of total
    // sizes 4 and 20 (dimension 2), then a composed key of 8, sit at 0/0, 4/1 and 24/3; the record
    // then takes 32 bytes in memory, 4 elements, and 24 bytes on disk.
    p->SetLayout(static_cast<int>(llOffset), static_cast<int>(llElements));
    const long long llSize = p->llGetTotalSize();
    llOffset += llSize;
    llElements += p->nGetDimension();
    // A composed key takes room in the memory record but none on disk.
    if (!p->bIsComposedKey()) llDisk += llSize;
  }
  m_nElementCount = static_cast<int>(llElements);
  m_nMemoryRecordSize = static_cast<int>(llOffset);
  m_nDiskRecordSize = static_cast<int>(llDisk);
  return 1;
}

// ---------------------------------------------------------------------------
// Best item

void CNADataSourceDescription::_SetBestParseItem(INAItemDescription* piItem) {
  // Setting the cached item again changes nothing. Otherwise the new item's reference is taken
  // before the old one is given back, and null clears the cache.
  if (piItem == m_piBestItem) return;
  if (piItem != nullptr) piItem->ExternalAddRef();
  if (m_piBestItem != nullptr) m_piBestItem->nExternalRelease();
  m_piBestItem = piItem;
}

// A name that finds no item answers 0 and leaves the cache and the error object as they were.
int CNADataSourceDescription::_SetBestParseItem(const wchar_t* pszName) {
  CNAItemDescription* p = pclNAGetItem(pszName, 2);
  if (p == nullptr) return 0;
  _SetBestParseItem(p);
  return 1;
}

INAItemDescription* CNADataSourceDescription::piGetBestParseItemDesc() {
  // The choice is made once; later calls answer the cached item until a setter replaces it. When
  // the choice finds nothing, it is tried again on the next call.
  if (m_piBestItem == nullptr) {
    INAItemDescription* pi = _piChooseBestItem();  // one reference, now the cache's
    m_piBestItem = pi;
  }
  // The caller gets a reference of its own, separate from the cache's.
  return m_piBestItem != nullptr ? m_piBestItem->ExternalAddRef() : nullptr;
}

// The item answered carries an external reference the caller owns. Without items the answer is
// null; without keys it is the first item that is not a memo, else the first item.
INAItemDescription* CNADataSourceDescription::_piChooseBestItem() {
  const int nItems = m_tabItems.nGetNbElement();
  if (nItems == 0) return nullptr;
  const int nKeys = m_tabKeys.nGetNbElement();
  if (nKeys == 0) {
    for (int i = 0; i < nItems; ++i) {
      if (!m_tabItems[i]->bMemo()) return m_tabItems[i]->ExternalAddRef();
    }
    return m_tabItems[0]->ExternalAddRef();
  }
  INAItemDescription* piNotNull = nullptr;
  INAItemDescription* piUnique = nullptr;
  // With keys, the first primary key wins at once; else the first unique key that excludes NULL;
  // else the first other unique key; else the first key. Each key is fetched with a reference, and
  // one not kept is released at once. Keys K0 with duplicates, K1 unique allowing NULL and K2
  // unique excluding NULL give K2, with K1's reference released.
  for (unsigned int k = 0; k < static_cast<unsigned int>(nKeys); ++k) {
    INAItemDescription* pi = piNAGetKey(k);
    if (pi->bPrimary()) {
      if (piNotNull != nullptr) piNotNull->nExternalRelease();
      if (piUnique != nullptr) piUnique->nExternalRelease();
      return pi;
    }
    bool bKept = false;
    if (pi->bUnique()) {
      // Older items say nothing of NULL: only automatic identifiers exclude it.
      const int nType = static_cast<int>(pi->eNAGetItemType());
      // Items above version 8 answer from their NULL constraint; older ones count only item types
      // 1 and 28 as excluding NULL.
      const bool bExcludesNull = pi->nGetVersion() > 8 ? !pi->vbConstraintNullAllowed()
                                                       : (nType == 1 || nType == 28);
      if (bExcludesNull && piNotNull == nullptr) {
        piNotNull = pi;
        bKept = true;
      } else if (piUnique == nullptr) {
        piUnique = pi;
        bKept = true;
      }
    }
    if (!bKept) pi->nExternalRelease();
  }
  if (piNotNull != nullptr) {
    if (piUnique != nullptr) piUnique->nExternalRelease();
    return piNotNull;
  }
  if (piUnique != nullptr) return piUnique;
  return piNAGetKey(0);
}

// ---------------------------------------------------------------------------
// Copy and comparison

CNADataSourceDescription* CNADataSourceDescription::s_pclNew(
    CNAConnectionDescription* pclConnection, CNAError* pclError) {
  // The driver object's factory answers a CNADataSourceDescription* as
  // void* (the driver core cannot name the items' classes).
  CNADataSourceDescription* pclNew = nullptr;
  // With a driver, the object comes from the driver's allocator; without one it is built here,
  // null on failure rather than a throw.
  if (CNADriver::s_pclDriver != nullptr) {
    pclNew = static_cast<CNADataSourceDescription*>(
        CNADriver::s_pclDriver->pclAllocDataSourceDescription(pclConnection, pclError));
  } else {
    pclNew = new (std::nothrow) CNADataSourceDescription(pclConnection, pclError);
  }
  if (pclNew == nullptr) {
    // A failed allocation raises the no-memory error when there is an error object, and null is
    // answered.
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  // The new object carries one internal reference for the caller.
  pclNew->AddRef();
  return pclNew;
}

CNADataSourceDescription* CNADataSourceDescription::pclGetCloneDataSourceDescription(
    CNAItemDescription::eCLONEDESC eKind) {
  // The copy shares the connection and the error object and copies names and sizes. It then clones
  // each item for the copy and adds it through _AddItem, so names and indices go through the same
  // rules as any added item.
  CNADataSourceDescription* pclNew = s_pclNew(m_pclConnection, m_pclError);
  if (pclNew == nullptr) return nullptr;
  // (held while it is filled)
  pclNew->m_strLogicalName = m_strLogicalName.pszGet();
  pclNew->m_strDBName = m_strDBName.pszGet();
  pclNew->m_strExtendedInfo = m_strExtendedInfo.pszGet();
  pclNew->m_strType = m_strType.pszGet();
  pclNew->m_strOwner = m_strOwner.pszGet();
  pclNew->m_nDiskRecordSize = m_nDiskRecordSize;
  pclNew->m_nMemoryRecordSize = m_nMemoryRecordSize;
  pclNew->m_nElementCount = m_nElementCount;
  bool bOk = true;
  for (int i = 0; bOk && i < m_tabItems.nGetNbElement(); ++i) {
    // Each clone is made for pclNew and held by one reference while it is added.
    CNAItemDescription* p = m_tabItems[i]->pclGetCloneItemDescription(pclNew, eKind);
    if (p == nullptr) {
      bOk = false;
      break;
    }
    p->AddRef();
    bOk = pclNew->_AddItem(p) != 0;
    p->nRelease();
  }
  // The best item is found again by name among the copy's own items, so the copy's cache points
  // into its own array.
  if (bOk && m_piBestItem != nullptr) pclNew->_SetBestParseItem(m_piBestItem->pszGetName());
  // The layout is made again over the cloned items.
  if (bOk) bOk = pclNew->UpdateRecordSize() != 0;
  if (!bOk) {
    // On failure the single reference from s_pclNew is released, which deletes the half-filled
    // copy when no external reference was taken.
    pclNew->nRelease();
    return nullptr;
  }
  // Handed over without a reference, as the factory's objects are.
  pclNew->m_nRefCount = 0;
  return pclNew;
}

// The other description is compatible when each of its items, composed keys aside, has an item of
// the same name here; items found only here do not matter. Option 3 strips trailing blanks, and
// names compare ignoring case and accents.
int CNADataSourceDescription::bAreDescriptionCompatible(INADataSourceDescription* piOther) {
  if (piOther == nullptr) return 0;
  const int n = piOther->nGetNumItems();
  for (int i = 0; i < n; ++i) {
    INAItemDescription* pi = piOther->piNAGetItem(static_cast<unsigned int>(i));
    if (pi == nullptr) continue;
    const bool bMissing = !pi->bIsComposedKey() && pclNAGetItem(pi->pszGetName(), 3) == nullptr;
    if (bMissing) {
      // The first missing item raises the incompatibility error naming it and ends the check with
      // 0.
      _RaiseItemMissingHere(pi->pszGetName());
      pi->nExternalRelease();
      return 0;
    }
    pi->nExternalRelease();
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Filling from the database

int CNADataSourceDescription::bInitDataSourceDescriptionFromDB(const wchar_t* pszName,
                                                               int nOption) {
  // The name serves as both the logical and the database name; the items, then the keys, come from
  // the schema queries.
  m_strLogicalName = pszName;
  m_strDBName = pszName;
  m_nOrigin = ORIGIN_DATABASE;
  return _bGetDataSourceInfo(nOption);
}

// ---------------------------------------------------------------------------
// Filling from a statement's result

int CNADataSourceDescription::bInitDataSourceDescriptionFromStatement(
    CNAResultColumns* piStatement) {
  m_nOrigin = ORIGIN_STATEMENT;
  if (bEmpty(m_strLogicalName.pszGet())) {
    // A result nobody named: the statement's address names it, unique while
    // the statement lives.
    wchar_t szName[24];
    std::swprintf(szName, 24, L"%lu",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(piStatement)));
    m_strLogicalName = szName;
    m_strDBName = szName;
  }
  // The layout is made whatever _bInitItems answered, over the items added before any failure.
  const int bResult = _bInitItems(piStatement);
  UpdateRecordSize();
  return bResult;
}

int CNADataSourceDescription::_bInitItems(CNAResultColumns* piStatement) {
  // One item is made per result column, in column order, with physical index i; the first failure
  // answers 0 and keeps the items added before it.
  if (piStatement == nullptr) return 0;
  int nCount = 0;
  if (!piStatement->bGetColumnNbr(&nCount, 0)) return 0;
  int nKeysMet = 0;
  for (int i = 0; i < nCount; ++i) {
    CNAColumnSQL* pclColumn = piStatement->pclGetNAColumnSQL(i);
    if (pclColumn == nullptr) return 0;
    CNAItemDescription* pclItem = _pclNewItem();
    if (pclItem == nullptr) return 0;
    pclItem->AddRef();  // held while it is filled
    const wchar_t* pszSource = pclColumn->pszGetTableName();
    // A column without a table takes this description's physical name; one without a name in its
    // table takes its own name.
    if (bEmpty(pszSource)) pszSource = pszGetPhysicalName();
    const wchar_t* pszNameInSource = pclColumn->pszGetNameInTable();
    if (bEmpty(pszNameInSource)) pszNameInSource = pclColumn->pszGetName();
    const unsigned short wKeyFlags = pclColumn->wGetKeyFlags();
    // Key indices follow the key columns in the order met: columns A (no key flags), B and C
    // (keys) get -1, 0 and 1.
    const int nKeyIndex = wKeyFlags != 0 ? nKeysMet++ : -1;
    int bOk = pclItem->bInit(pclColumn->pszGetName(), pszSource, pszNameInSource, 1,
                             pclColumn->nGetItemSize(), pclColumn->eGetItemType(), i, nKeyIndex,
                             wKeyFlags, pclColumn->nGetIntegerDigits(),
                             pclColumn->nGetDecimalDigits(), nullptr, nullptr);
    if (bOk) {
      pclItem->SetNativeType(pclColumn->pszGetNativeTypeName(), pclColumn->nGetNativeTypeCode());
      bOk = _AddItem(pclItem);
      // Only a failed add raises the no-memory error; a refused bInit answers 0 with no error
      // raised here.
      if (!bOk && m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    }
    // The filling reference is given back on every path before a failure answers.
    pclItem->nRelease();
    if (!bOk) return 0;
  }
  return 1;
}

// A failed allocation raises the no-memory error when there is an error object; callers only test
// for null.
CNAItemDescription* CNADataSourceDescription::_pclNewItem() {
  CNAItemDescription* p = CNAItemDescription::s_pclNew();
  if (p == nullptr && m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
  return p;
}

int CNADataSourceDescription::bAddItem(const wchar_t* pszName, const wchar_t* pszSourceName,
                                       const wchar_t* pszNameInSource, int nDimension,
                                       int nItemSize, int nType, int nPhysicalIndex,
                                       int nKeyIndex, unsigned short wKeyFlags,
                                       int nIntegerDigits, int nDecimalDigits) {
  CNAItemDescription* pclItem = _pclNewItem();
  if (pclItem == nullptr) return 0;
  // Index -1 gives the place after the current items.
  if (nPhysicalIndex == -1) nPhysicalIndex = nGetNumItems();
  pclItem->AddRef();
  const int bResult =
      pclItem->bInit(pszName, pszSourceName, pszNameInSource, nDimension, nItemSize, nType,
                     nPhysicalIndex, nKeyIndex, wKeyFlags, nIntegerDigits, nDecimalDigits,
                     nullptr, nullptr);
  // Added whatever bInit answered, so that the item count still follows the
  // caller's calls: a refused item stays empty (a generated name, type 0,
  // size 0: it takes no room in the record).
  if (!_AddItem(pclItem) && m_pclError != nullptr) {
    m_pclError->pclGetXError()->SetErrorNoMemory();
    pclItem->nRelease();
    return 0;
  }
  pclItem->nRelease();
  return bResult;
}

int CNADataSourceDescription::_bGetDataSourceInfo(int nOption) {
  // The keys are read only when the items were.
  if (!_bImportItems(nOption)) return 0;
  return _bImportIndex();
}

int CNADataSourceDescription::_bImportItems(int nOption) {
  // The query is built, then run with kind 0 and the caller's option; a run that leaves no item
  // raises the no-column error.
  CXYStringConcat<wchar_t> clQuery(1024);
  if (!_bGetQueryShowColumns(&clQuery)) return 0;
  if (!_bRunSchemaQuery(clQuery.pszGet(), 0, nOption)) return 0;
  if (nGetNumItems() == 0) {
    _RaiseNoColumn();
    return 0;
  }
  return 1;
}

int CNADataSourceDescription::_bImportIndex() {
  CXYStringConcat<wchar_t> clQuery(1024);
  if (!_bGetQueryShowIndex(&clQuery)) return 0;
  // Kind 1 runs the index query, with option 0.
  return _bRunSchemaQuery(clQuery.pszGet(), 1, 0);
}

// The base schema hooks answer fixed values: the runner reports success without running anything,
// and the query builders and fillers answer 0. _bImportItems and _bImportIndex therefore end at
// their first step with 0.
int CNADataSourceDescription::_bRunSchemaQuery(const wchar_t*, int, int) { return 1; }
int CNADataSourceDescription::_bGetQueryShowColumns(CXYStringConcat<wchar_t>*) { return 0; }
int CNADataSourceDescription::_bInitItemFromQueryShowColumns(CNAStatementSQL*, int) { return 0; }
int CNADataSourceDescription::_bGetQueryShowIndex(CXYStringConcat<wchar_t>*) { return 0; }
int CNADataSourceDescription::_bInitKeysFromQueryShowIndex(CNAStatementSQL*) { return 0; }

// ---------------------------------------------------------------------------
// Engine type codes

int CNADataSourceDescription::g_eGetNAItemType(int eZBType) {
  static constexpr unsigned char kMap[44] = {
      0,  15, 2,  3,  4,  5,  6,  7,  3,  9,  10, 11, 26, 13, 14, 15, 15, 17, 18, 15, 15, 15,
      15, 21, 1,  19, 22, 20, 23, 15, 18, 15, 15, 5,  24, 25, 12, 27, 28, 29, 30, 31, 5,  23};
  // Codes outside the table's range of 0 to 43 answer 15, the code the table also gives to several
  // engine types.
  if (eZBType < 0 || eZBType > 43) return 15;
  return kMap[eZBType];
}

// ---------------------------------------------------------------------------
// Completing from a parsed query

namespace {

bool bSameName(const wchar_t* pszA, const wchar_t* pszB) {
  // Null names count as empty, so two missing names are the same name.
  if (pszA == nullptr) pszA = L"";
  if (pszB == nullptr) pszB = L"";
  return STR_nCompareW(pszA, pszB, kNameCompare) == 0;
}

// The key flags of a query item from the server's item: a unique key stays
// unique only when the query reads one table (exact); over a join its values
// repeat.
unsigned short wQueryKeyFlags(INAItemDescription* piServer, int bExact) {
  // Over one table the server's flags carry over; over a join, primary is dropped and unique
  // becomes duplicates. A unique ascending key read through two tables gives duplicates and
  // ascending.
  unsigned short w = 0;
  if (bExact && piServer->bPrimary()) w |= CNAItemDescription::kKeyPrimary;
  if (piServer->bUnique()) {
    w |= bExact ? CNAItemDescription::kKeyUnique : CNAItemDescription::kKeyDuplicates;
  }
  if (piServer->bDuplicates()) w |= CNAItemDescription::kKeyDuplicates;
  if (piServer->bIsComposedKey()) w |= CNAItemDescription::kKeyComposed;
  if (piServer->bGetAscendant(-1)) w |= CNAItemDescription::kKeyAscending;
  if (piServer->bGetDescendant(-1)) w |= CNAItemDescription::kKeyDescending;
  if (piServer->bGetIgnoreCase(-1)) w |= CNAItemDescription::kKeyIgnoreCase;
  if (piServer->bGetIgnorePunctuation(-1)) w |= CNAItemDescription::kKeyIgnorePunctuation;
  if (piServer->bGetIgnoreAccent(-1)) w |= CNAItemDescription::kKeyIgnoreAccent;
  // A key the server names without saying its kind is at least a key with
  // duplicates, so that the item is counted among the keys.
  if (w <= 0x0FFF) w |= CNAItemDescription::kKeyDuplicates;
  return w;
}

}  // namespace

int CNADataSourceDescription::bCompleteDescription(CNAParsedQuery* pclInfo) {
  // The description becomes a statement's even when the parser has nothing to give; in that case
  // nothing else changes and 1 is answered.
  m_nOrigin = ORIGIN_STATEMENT;
  ISQLParserInformation* piInfo =
      pclInfo != nullptr ? pclInfo->piGetParserInformationNoRef() : nullptr;
  if (piInfo == nullptr || piInfo->piGetInfoRequete() == nullptr) return 1;
  // Exact when the query reads at most one table, so that the keys' unicity holds for the result.
  const int bExact = pclInfo->nGetFichierFromNbr() <= 1 ? 1 : 0;
  int bResult = 1;
  const int nColumns = pclInfo->nGetRubriqueOUTNbr();
  // Output column i completes item i when it exists, else adds one; the first failure stops the
  // loop.
  for (int i = 0; bResult && i < nColumns; ++i) {
    bResult = _bCompleteItemDescription(pclInfo, bExact, pclInfo->piGetRubriqueOUT(i), i);
  }
  bool bFirst = true;
  // The enumeration starts with 1 and goes on with 0. Only the first ORDER BY entry can name the
  // best parse item: when its column is not an item, no later entry takes its place. Every entry
  // that is an item takes its sort direction.
  for (IInfoOrderBy* piOrder = pclInfo->piEnumRubriqueClauseOrder(1); piOrder != nullptr;
       piOrder = pclInfo->piEnumRubriqueClauseOrder(0)) {
    const int n = piOrder->nGetIndiceRubriqueOUT();
    CNAItemDescription* pclItem = (n >= 0 && n < nGetNumItems()) ? m_tabItems[n] : nullptr;
    if (bFirst && pclItem != nullptr) _SetBestParseItem(pclItem);
    bFirst = false;
    if (pclItem != nullptr) pclItem->SetSensTri(static_cast<int>(piOrder->eGetSensTri()));
  }
  // A layout that does not fit turns the answer to 0.
  if (!UpdateRecordSize()) bResult = 0;
  return bResult;
}

int CNADataSourceDescription::_bCompleteItemDescription(CNAParsedQuery* pclInfo, int bExact,
                                                        IInfoRubrique* piColumn, int i) {
  if (piColumn == nullptr) return 0;
  // piServer, the server's item behind the column, comes with a reference that is given back at
  // the end; it may be null.
  INAItemDescription* piServer = pclInfo->piGetItemDescription(piColumn);
  int bResult;
  // An item already at place i is completed. A place past the items takes a new item made from the
  // server's item, or from the column alone when there is none.
  if (i < nGetNumItems()) {
    bResult = _bCompleteExistingItem(pclInfo, bExact, piColumn, piServer, m_tabItems[i]);
  } else if (piServer != nullptr) {
    // A composed key of the server is no column of the result.
    bResult = piServer->bIsComposedKey()
                  ? 1
                  : _bAjouteItemDescription(piServer, pclInfo, piColumn, bExact);
  } else {
    bResult = _bAjouteItemDescription(piColumn);
  }
  if (piServer != nullptr) piServer->nExternalRelease();
  return bResult;
}

int CNADataSourceDescription::_bCompleteExistingItem(CNAParsedQuery* pclInfo, int bExact,
                                                     IInfoRubrique* piColumn,
                                                     INAItemDescription* piServer,
                                                     CNAItemDescription* pclItem) {
  // The item's place among the keys is noted before completing, since completing may change
  // whether it is a key.
  int nKeyPlace = -1;
  for (int k = 0; k < m_tabKeys.nGetNbElement(); ++k) {
    if (m_tabKeys[k] == pclItem) nKeyPlace = k;
  }
  // Whether it was a memo is kept for the same reason.
  const bool bWasMemo = pclItem->bMemo() != 0;
  pclItem->SetCalculated(piColumn->bCalcul());
  int bResult = 1;
  if (piServer != nullptr) {
    // An item already among the keys keeps its place there.
    const int nKeyIndex = nKeyPlace >= 0 ? nKeyPlace : nGetNumKeys();
    bResult = pclItem->bCompleteDescription(piServer, bExact, static_cast<unsigned int>(nKeyIndex));
  } else if (piColumn->bCalcul()) {
    // A calculated column without a server item completes from the column; any other keeps its
    // description.
    bResult = pclItem->bCompleteDescriptionCalcul(piColumn);
  }
  const bool bIsKey = pclItem->bIsKey() != 0;
  // The key array follows the item's new state: a new key is appended with the next key index, and
  // an item that is no longer a key is removed with its index set to -1.
  if (bIsKey && nKeyPlace < 0) {
    pclItem->bSetKeyIndice(nGetNumKeys());
    if (!_AddKey(pclItem)) bResult = 0;
  } else if (!bIsKey && nKeyPlace >= 0) {
    _RemoveKey(pclItem);
    pclItem->bSetKeyIndice(-1);
  }
  const bool bIsMemo = pclItem->bMemo() != 0;
  // The memo array follows the memo flag in the same way.
  if (bIsMemo && !bWasMemo) {
    if (!m_tabMemos.Ajoute(pclItem)) bResult = 0;
  } else if (!bIsMemo && bWasMemo) {
    _RemoveMemo(pclItem);
  }
  // On failure, the no-memory error is raised only when the item is left a key or a memo.
  if (!bResult && m_pclError != nullptr && (bIsKey || bIsMemo)) {
    m_pclError->pclGetXError()->SetErrorNoMemory();
  }
  // The source table is set only after a successful completion.
  if (bResult) _SetSourceTable(pclItem, pclInfo, piColumn);
  return bResult;
}

void CNADataSourceDescription::_RemoveMemo(CNAItemDescription* pclItem) {
  for (int i = 0; i < m_tabMemos.nGetNbElement(); ++i) {
    if (m_tabMemos[i] == pclItem) {
      m_tabMemos.Supprime(i, 1);
      return;
    }
  }
}

int CNADataSourceDescription::_bAjouteItemDescription(INAItemDescription* piServer,
                                                      CNAParsedQuery* pclInfo,
                                                      IInfoRubrique* piColumn, int bExact) {
  CNAItemDescription* pclItem = _pclNewItem();
  if (pclItem == nullptr) return 0;
  pclItem->AddRef();  // held while it is filled
  // The new item takes the column's name, else the server item's, and is appended with the item
  // count as its physical index.
  const wchar_t* pszName = piColumn->pszGetNom();
  if (bEmpty(pszName)) pszName = piServer->pszGetName();
  int nKeyIndex = -1;
  unsigned short wKeyFlags = 0;
  // A key of the server becomes a key at the next key index, its flags adjusted for a join by
  // wQueryKeyFlags.
  if (piServer->bIsKey()) {
    nKeyIndex = nGetNumKeys();
    wKeyFlags = wQueryKeyFlags(piServer, bExact);
  }
  int bResult = pclItem->bInit(
      pszName, piServer->pszGetSourceName(), piServer->pszGetNameInSource(),
      piServer->nGetDimension(), piServer->nGetItemSize(),
      static_cast<int>(piServer->eNAGetItemType()), nGetNumItems(), nKeyIndex, wKeyFlags,
      piServer->nGetIntegerPart(), piServer->nGetDecimalPart(), piServer->vpiGetEnumerationVM(),
      piServer->vpiGetCombinaisonVM());
  if (bResult) {
    // Caption and source table are set before the add, so the item is complete when it enters the
    // arrays.
    pclItem->SetCaption(piServer->pszGetCaption());
    _SetSourceTable(pclItem, pclInfo, piColumn);
    if (!_AddItem(pclItem)) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      bResult = 0;
    }
  }
  pclItem->nRelease();
  return bResult;
}

int CNADataSourceDescription::_bAjouteItemDescription(IInfoRubrique* piColumn) {
  CNAItemDescription* pclItem = _pclNewItem();
  if (pclItem == nullptr) return 0;
  pclItem->AddRef();  // held while it is filled
  // Built from the column alone, without a server item: size and type come from the column, the
  // type mapped by g_eGetNAItemType, with dimension 1, and the item is never a key.
  int bResult = pclItem->bInit(piColumn->pszGetNom(), nullptr, nullptr, 1,
                               piColumn->nGetTaille(),
                               g_eGetNAItemType(static_cast<int>(piColumn->eGetZBType())),
                               nGetNumItems(), -1, 0, 0, 0, nullptr, nullptr);
  if (bResult) {
    pclItem->SetCalculated(piColumn->bCalcul());
    if (!_AddItem(pclItem)) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      bResult = 0;
    }
  }
  pclItem->nRelease();
  return bResult;
}

void CNADataSourceDescription::_SetSourceTable(CNAItemDescription* pclItem,
                                               CNAParsedQuery* pclInfo,
                                               IInfoRubrique* piColumn) {
  // A calculated column has no source table.
  if (piColumn->bCalcul()) return;
  const wchar_t* pszTable = piColumn->pszGetNomFichier();
  // A column read through an alias: its table is named as such.
  if (!bSameName(pszTable, piColumn->pszGetNomTableAlias())) {
    // Taken whenever the two names differ: ORDERS read as O, and also ORDERS read with no alias,
    // since a null alias compares as empty. Only a table whose alias is its own name, or an empty
    // pair, reaches the lookups below.
    pclItem->SetSourceTable(pszTable);
    return;
  }
  // The parsed query's physical name for the table is tried first.
  if (const wchar_t* pszPhysical = pclInfo->pszGetPhysicalName(pszTable)) {
    pclItem->SetSourceTable(pszPhysical);
    return;
  }
  // Otherwise the table's own description gives its database name, used when not empty; its
  // reference is given back once it is found.
  INADataSourceDescription* piSource = pclInfo->piGetNADataSourceDescription(pszTable);
  if (piSource == nullptr) return;
  const wchar_t* pszDBName = piSource->pszGetDBTableName();
  if (!bEmpty(pszDBName)) pclItem->SetSourceTable(pszDBName);
  piSource->nExternalRelease();
}
