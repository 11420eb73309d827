// The CREATE TABLE and DROP TABLE texts: see create_table.h.
#include "sqlbuilder/create_table.h"

#include <vector>

#include "core/counted_string.h"
#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "items/decimal_slot.h"
#include "kq230/data_source_description_interface.h"
#include "kq230/item_description_interface.h"
#include "kq230/item_type.h"

namespace {

// Debug sites of this file.
constexpr int kSiteNoItem = 1;
constexpr int kSiteItem = 2;

// The decimals a MariaDB DECIMAL column keeps.
constexpr int kMaxDecimalScale = 30;
// The item types that have a column type: every one from the automatic
// identifier to the combination.
constexpr int kFirstColumnType = NA_IT_IDAUTO;
constexpr int kLastColumnType = NA_IT_COMBINAISON;

enum eKeyKind { KEY_NONE, KEY_PRIMARY, KEY_UNIQUE, KEY_OTHER };

bool bEmpty(const wchar_t* psz) { return psz == nullptr || *psz == L'\0'; }

bool bIsAutoId(int eType) { return eType == NA_IT_IDAUTO || eType == NA_IT_IDAUTO4; }

// The server keys a TEXT or BLOB column only by a prefix of it, which the
// description cannot say: such a key would be refused once the old table of
// a replacement is gone.
bool bIsMemo(int eType) {
  return eType == NA_IT_MEMOTEXTE || eType == NA_IT_MEMOBINAIRE || eType == NA_IT_MEMOBINAIRE4 ||
         eType == NA_IT_MEMOUNICODE;
}

eKeyKind eKeyOf(INAItemDescription* piItem) {
  if (!piItem->bIsKey()) return KEY_NONE;
  if (piItem->bPrimary()) return KEY_PRIMARY;
  if (piItem->bUnique()) return KEY_UNIQUE;
  return KEY_OTHER;
}

// The items of a description, each with the reference the description gave,
// released when the list goes.
class CItemList {
 public:
  ~CItemList() {
    for (INAItemDescription* pi : m_items) pi->nExternalRelease();
  }
  void Add(INAItemDescription* pi) { m_items.push_back(pi); }
  const std::vector<INAItemDescription*>& Items() const { return m_items; }

 private:
  std::vector<INAItemDescription*> m_items;
};

class CBuilder {
 public:
  CBuilder(CNAConnectionDescription* pclConnection, CNAError* pclError,
           const wchar_t* pszLogicalName)
      : m_pclConnection(pclConnection),
        m_pclError(pclError),
        m_pszLogicalName(pszLogicalName != nullptr ? pszLogicalName : L"") {}

  int bBuild(INADataSourceDescription* piSource, const wchar_t* pszTable, int bIfNotExists,
             CTString* pOut);

 private:
  int _nRefuse(INAItemDescription* piItem, const CTString& csReason) {
    const wchar_t* pszItem = piItem->pszGetName();
    if (pszItem == nullptr) pszItem = L"";
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), CNACreateTableText::kErrorFile,
                              kSiteItem, m_pclConnection, m_pszLogicalName, pszItem,
                              kNAErrCannotCreateItem, pszItem, m_pszLogicalName,
                              csReason.pszGet());
  }
  int _bCheckItem(INAItemDescription* piItem);
  int _bAddColumn(INAItemDescription* piItem, int bPrimaryNamed);
  int _bAddComposedKey(INAItemDescription* piItem);
  void _AddKey(eKeyKind eKind, const CTString& csName, const CTString& csColumns);

  CNAConnectionDescription* m_pclConnection;
  CNAError* m_pclError;
  const wchar_t* m_pszLogicalName;
  CTString m_csColumns;
  CTString m_csKeys;
};

// Any failing check returns what _nRefuse gives back, so bBuild stops at the first item that
// cannot become a column and no text is started.
int CBuilder::_bCheckItem(INAItemDescription* piItem) {
  if (bEmpty(piItem->pszGetName())) return _nRefuse(piItem, CTString(L"it has no name"));
  if (piItem->bIsComposedKey()) {
    const int n = piItem->nGetNumComponents();
    if (n < 1) return _nRefuse(piItem, CTString(L"a composed key without components"));
    // Components are numbered from 1 to n inclusive; each piGetItemComponent call hands back a
    // reference that must be released.
    for (int i = 1; i <= n; ++i) {
      INAItemDescription* piComponent = piItem->piGetItemComponent(i);
      if (piComponent == nullptr) return _nRefuse(piItem, CTString(L"a component is missing"));
      const bool bMemo = bIsMemo(static_cast<int>(piComponent->eNAGetItemType()));
      // The component is released before its memo test can return, so neither the passing nor the
      // refusing path keeps its reference.
      piComponent->nExternalRelease();
      if (bMemo) return _nRefuse(piItem, CTString(L"a memo cannot be part of a key"));
    }
    return 1;
  }
  const int eType = static_cast<int>(piItem->eNAGetItemType());
  // The range test relies on the numeric order of the item types: only those from kFirstColumnType
  // to kLastColumnType, both included, have a column type.
  if (eType < kFirstColumnType || eType > kLastColumnType) {
    CTString cs(L"no column type holds the item type ");
    cs.AddI4(eType);
    return _nRefuse(piItem, cs);
  }
  if (bIsMemo(eType) && piItem->bIsKey())
    return _nRefuse(piItem, CTString(L"a memo cannot be a key"));
  if (piItem->nGetDimension() != 1) {
    CTString cs(L"a column holds one value, not an array of ");
    cs.AddI4(piItem->nGetDimension());
    return _nRefuse(piItem, cs);
  }
  if (eType == NA_IT_DECIMAL) {
    // A wider column would hold values the record cannot (and the table
    // could not be opened again); a narrower one would round what the
    // program writes.
    const int nInteger = piItem->nGetIntegerPart();
    const int nDecimals = piItem->nGetDecimalPart();
    // Example: 0 integer and 0 decimal digits fail on the zero total, and 2 integer with 31
    // decimal digits fail on kMaxDecimalScale even when the total fits kDecimalSlotMaxDigits.
    if (nInteger < 0 || nDecimals < 0 || nDecimals > kMaxDecimalScale ||
        nInteger + nDecimals > kDecimalSlotMaxDigits || nInteger + nDecimals == 0) {
      CTString cs(L"a decimal of ");
      cs.AddI4(nInteger);
      cs.Add(L" integer and ");
      cs.AddI4(nDecimals);
      cs.Add(L" decimal digits (a column holds 1 to ");
      cs.AddI4(kDecimalSlotMaxDigits);
      cs.Add(L" digits, at most ");
      cs.AddI4(kMaxDecimalScale);
      cs.Add(L" of them decimals)");
      return _nRefuse(piItem, cs);
    }
  }
  return 1;
}

// Each key starts with ", " because keys are appended after the column list; bBuild only gets here
// once at least one column exists, so the text never opens with a comma.
void CBuilder::_AddKey(eKeyKind eKind, const CTString& csName, const CTString& csColumns) {
  m_csKeys.Add(L", ");
  switch (eKind) {
    // A primary key is written without a name, while unique and other keys carry the formatted
    // item name before their column list.
    case KEY_PRIMARY:
      m_csKeys.Add(L"PRIMARY KEY (");
      break;
    case KEY_UNIQUE:
      m_csKeys.Add(L"UNIQUE KEY ");
      m_csKeys.Add(csName.pszGet());
      m_csKeys.Add(L" (");
      break;
    default:
      m_csKeys.Add(L"KEY ");
      m_csKeys.Add(csName.pszGet());
      m_csKeys.Add(L" (");
      break;
  }
  m_csKeys.Add(csColumns.pszGet());
  m_csKeys.Add(L')');
}

// Appends one "<name> <type> [NOT NULL] [AUTO_INCREMENT]" entry to m_csColumns and, when the item
// is keyed or is an automatic identifier, one key to m_csKeys; a failed name or type lookup
// returns 0 with the connection's error.
int CBuilder::_bAddColumn(INAItemDescription* piItem, int bPrimaryNamed) {
  CTString csName;
  if (!m_pclConnection->bFormatItemName(m_pclError, piItem->pszGetName(), &csName)) return 0;
  CXYString<wchar_t> strType;
  if (!m_pclConnection->bGetMatchingSQLType(m_pclError, piItem, &strType)) return 0;
  // Only the first column goes without a leading separator.
  if (m_csColumns.nTaille() > 0) m_csColumns.Add(L", ");
  m_csColumns.Add(csName.pszGet());
  m_csColumns.Add(L' ');
  m_csColumns.Add(strType);
  strType.ReleaseDynStr();
  const int eType = static_cast<int>(piItem->eNAGetItemType());
  const bool bAuto = bIsAutoId(eType);
  // Items of analyses older than the NULL rule (version 8) are never asked
  // it: their keys and identifiers refuse NULL, their other items allow it.
  const bool bNotNull = bAuto || piItem->bPrimary() ||
                        (piItem->nGetVersion() > 8 && !piItem->vbConstraintNullAllowed());
  if (bNotNull) m_csColumns.Add(L" NOT NULL");
  if (bAuto) m_csColumns.Add(L" AUTO_INCREMENT");
  eKeyKind eKind = eKeyOf(piItem);
  // The server numbers a column only when a key starts with it.
  if (bAuto && eKind == KEY_NONE) eKind = bPrimaryNamed ? KEY_UNIQUE : KEY_PRIMARY;
  if (eKind != KEY_NONE) _AddKey(eKind, csName, csName);
  return 1;
}

// A composed key adds no column, only a key whose list is the formatted names of its components in
// component order, for example KEY <key> (<a>, <b>).
int CBuilder::_bAddComposedKey(INAItemDescription* piItem) {
  CTString csName;
  if (!m_pclConnection->bFormatItemName(m_pclError, piItem->pszGetName(), &csName)) return 0;
  CTString csColumns;
  const int n = piItem->nGetNumComponents();
  for (int i = 1; i <= n; ++i) {
    INAItemDescription* piComponent = piItem->piGetItemComponent(i);
    if (piComponent == nullptr) return _nRefuse(piItem, CTString(L"a component is missing"));
    CTString csComponent;
    const int bOk =
        m_pclConnection->bFormatItemName(m_pclError, piComponent->pszGetName(), &csComponent);
    // The component is released before the format result is tested, so a failed name lookup does
    // not keep its reference.
    piComponent->nExternalRelease();
    if (!bOk) return 0;
    if (i > 1) csColumns.Add(L", ");
    csColumns.Add(csComponent.pszGet());
  }
  eKeyKind eKind = eKeyOf(piItem);
  // A composed key the description does not mark as a key is still written, as a plain KEY.
  if (eKind == KEY_NONE) eKind = KEY_OTHER;
  _AddKey(eKind, csName, csColumns);
  return 1;
}

int CBuilder::bBuild(INADataSourceDescription* piSource, const wchar_t* pszTable, int bIfNotExists,
                     CTString* pOut) {
  const int n = piSource->nGetNumItems();
  CItemList clItems;
  // Null items are skipped and not counted; every item kept is released by clItems whichever way
  // bBuild returns.
  for (int i = 0; i < n; ++i) {
    INAItemDescription* pi = piSource->piNAGetItem(static_cast<unsigned int>(i));
    if (pi != nullptr) clItems.Add(pi);
  }
  // This error is for a description with no usable items; the same error is raised further down
  // when every item is a composed key and no column would exist.
  if (clItems.Items().empty()) {
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), CNACreateTableText::kErrorFile,
                              kSiteNoItem, m_pclConnection, m_pszLogicalName, nullptr,
                              kNAErrNoItemInNamedDescription, m_pszLogicalName);
  }
  // Everything is checked before anything is written: a description that
  // cannot be created gives no text at all.
  int nPrimaries = 0;
  int nAutoIds = 0;
  bool bAnyColumn = false;
  for (INAItemDescription* pi : clItems.Items()) {
    if (!_bCheckItem(pi)) return 0;
    // The primary count comes before the composed-key skip, so a composed primary key counts too,
    // and nPrimaries later tells _bAddColumn whether a primary key is already named.
    if (pi->bIsKey() && pi->bPrimary() && ++nPrimaries > 1)
      return _nRefuse(pi, CTString(L"the table already has a primary key"));
    if (pi->bIsComposedKey()) continue;
    bAnyColumn = true;
    // Only the second automatic identifier is refused; the first one passes and is keyed in
    // _bAddColumn.
    if (bIsAutoId(static_cast<int>(pi->eNAGetItemType())) && ++nAutoIds > 1)
      return _nRefuse(pi, CTString(L"the table already has an automatic identifier"));
  }
  if (!bAnyColumn) {
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), CNACreateTableText::kErrorFile,
                              kSiteNoItem, m_pclConnection, m_pszLogicalName, nullptr,
                              kNAErrNoItemInNamedDescription, m_pszLogicalName);
  }
  for (INAItemDescription* pi : clItems.Items()) {
    // Items are written in description order, so the column order and the key order follow the
    // description.
    const int bOk = pi->bIsComposedKey() ? _bAddComposedKey(pi) : _bAddColumn(pi, nPrimaries > 0);
    if (!bOk) return 0;
  }
  CTString csOut(bIfNotExists ? L"CREATE TABLE IF NOT EXISTS " : L"CREATE TABLE ");
  csOut.Add(pszTable);
  csOut.Add(L" (");
  csOut.Add(m_csColumns.pszGet());
  csOut.Add(m_csKeys.pszGet());
  csOut.Add(L") DEFAULT CHARSET=utf8mb4");
  // *pOut is written only here, after every item has been added, so a failure at any step leaves
  // it as s_bBuildCreate emptied it.
  pOut->Transfert(csOut);
  return 1;
}

}  // namespace

int CNACreateTableText::s_bBuildCreate(CNAConnectionDescription* pclConnection, CNAError* pclError,
                                       INADataSourceDescription* piSource,
                                       const wchar_t* pszLogicalName, const wchar_t* pszTable,
                                       int bIfNotExists, CTString* pOut) {
  // Emptying first keeps the header's promise that *pOut is empty whenever 0 is returned.
  pOut->Vide();
  // A fresh builder per call starts with empty column and key texts, so nothing from an earlier
  // table carries over.
  CBuilder clBuilder(pclConnection, pclError, pszLogicalName);
  return clBuilder.bBuild(piSource, pszTable, bIfNotExists, pOut);
}

void CNACreateTableText::s_BuildDrop(const wchar_t* pszTable, int bIfExists, CTString* pOut) {
  // The table name is appended as given, with no quoting here.
  CTString csOut(bIfExists ? L"DROP TABLE IF EXISTS " : L"DROP TABLE ");
  csOut.Add(pszTable);
  pOut->Transfert(csOut);
}
