// The table cache of a data access: made and loaded when a browse that
// starts asks for it (read flag 0x2000), kept while browses under the same
// filter ask for it, freed by a browse that starts without asking, by a
// write through this data access and by closing.
//
// Choices made here:
// - The load is a browse of its own (a statement that no item browse
//   shares) on the default item, read in its windows to the end with the
//   record cache capped at the table cache's cap. Loading through the
//   browsing statement would leave its browse on the default item's order.
// - A table over the cap, or memory running out while loading or indexing,
//   drops the request: the browse runs on the server as without 0x2000 and
//   nothing of the cache is kept. Only a failure of the server fails the
//   read.
// - An item whose values have no key in the index (a memo, a composed key),
//   or a text whose collation the keys do not reproduce, browses and seeks
//   on the server; the cache stays for the items that have one.
// - A browse that starts without 0x2000 frees the cache and makes none: a
//   cache is made only when a browse asks for it.
// - A read by record number finds its row in the cache (the index of the
//   first identifier item, then the identifier compared row by row) and
//   leaves the record-number statement on it, one row as on the server (a
//   move on from it is out of range), its position kept in the rows' own
//   order; a row the cache does not hold (written by another since the
//   load, or outside its filter) is read on the server.
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "core/user_errors.h"
#include "core/wide_string.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/item_description.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "kq230/item_description_interface.h"
#include "platform/broken_down_time.h"
#include "sqlbuilder/filter.h"
#include "statements/index_item.h"
#include "statements/index_key_form.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/table_cache.h"
#include "statements/table_cache_index.h"
#include "tables/na_data_access.h"
#include "values/any.h"
#include "values/text_types.h"

namespace {

// Debug line of an item not in the description (file CNADataAccess::kErrorFile).
constexpr int kSiteTableCacheItem = 147;

// The open of a browse from its end, not from a row as read.
constexpr eNA_PARSEDIRECTION kFromAnEnd = static_cast<eNA_PARSEDIRECTION>(-1);

// A row of the cache against the identifier of a record number.
struct stRecNumMatch {
  const CNADataAccess* pclAccess;
  const CNARecordCache* pclRows;
  CNAZBRecord* pclScratch;
  const std::string* pstrId;
};

// Where a seek value stands from the key of the part of it that a text
// item's slot holds: nHeld units, UTF-16 units of a Unicode item (with
// bUnicode), else bytes of an 8-bit text, counted here a character each
// (a multibyte code page takes more, so a value held whole still reads as
// held whole). The slot cuts a value too long for it, and stops at a NUL
// inside it; the server compares the whole value. Under a PAD SPACE
// collation a text compares as if the shorter were padded with blanks, and
// no row holds more than the slot: the value equals the part held when
// only blanks were cut (0); otherwise no row equals it, and it sorts right
// below (-1) or right above (1) the rows whose text is that part, as the
// first character cut that is not a blank sorts below the blank (a control
// character, a NUL) or above it. Under a NO PAD collation (bNoPad) blanks
// count: a value with anything cut sorts right above the part held.
int nBeyondHeldPart(const CAny* pValue, unsigned int nHeld, bool bUnicode, bool bNoPad) {
  if (pValue == nullptr || pValue->bIsNull()) return 0;
  CXYString<wchar_t> clText;
  if (pValue->__nFillString(clText, nullptr) > kVXLastSuccess) return 0;
  const wchar_t* psz = clText.pszGet();
  const int n = clText.nGetLongueur();
  int i = 0;
  for (unsigned int nUnits = 0; i < n && nUnits < nHeld; ++i)
    nUnits += bUnicode && static_cast<unsigned int>(psz[i]) > 0xFFFF ? 2u : 1u;
  if (bNoPad) return i < n ? 1 : 0;
  for (; i < n; ++i)
    if (psz[i] != L' ') return static_cast<unsigned int>(psz[i]) < 0x20u ? -1 : 1;
  return 0;
}

// A text given for a binary item whose slot it fills (a count of 2 bytes,
// then the bytes): 1 when it has more characters than the slot has bytes,
// each character taking a byte at least. The slot holds its first bytes;
// the server compares every byte, and a binary that begins with another
// sorts after it: right after the rows of the part held, none equal to it.
// 0 for any other value or item.
int nBinaryBeyondSlot(const CNAZBRecord* pclBuffer, INAItemDescription* piItem,
                      const CAny* pValue) {
  if (piItem == nullptr || piItem->eNAGetItemType() != NA_IT_BINAIRE || pValue == nullptr ||
      pValue->bIsNull() || !VX_bIsText(pValue->nGetTypeCode(), false))
    return 0;
  const unsigned char* pSlot = pclBuffer->pbyGetItemValue(piItem);
  const int nSlot = piItem->nGetItemSize();
  if (pSlot == nullptr || !pclBuffer->bItemValueDefined(piItem) || nSlot < 2) return 0;
  const unsigned int nHeld =
      static_cast<unsigned int>(pSlot[0]) | (static_cast<unsigned int>(pSlot[1]) << 8);
  if (nHeld < static_cast<unsigned int>(nSlot - 2)) return 0;
  CXYString<wchar_t> clText;
  if (pValue->__nFillString(clText, nullptr) > kVXLastSuccess) return 0;
  return clText.nGetLongueur() > nSlot - 2 ? 1 : 0;
}

// A seek value of a date item that the server compares as NULL: an empty
// text. No row equals it, nor lies before or after it.
bool bDateSoughtAsNull(INAItemDescription* piItem, const CAny* pValue) {
  if (piItem == nullptr || piItem->eNAGetItemType() != NA_IT_DATE8 || pValue == nullptr ||
      pValue->bIsNull() || !VX_bIsText(pValue->nGetTypeCode(), true))
    return false;
  CXYString<wchar_t> clText;
  return pValue->__nFillString(clText, nullptr) <= kVXLastSuccess && clText.nGetLongueur() == 0;
}

// A whole date text (8 digits) whose month or day is 0 ("20000100"): the
// server keeps such dates and compares them as they stand, and the row's
// slot holds those digits, while the item's slot reads a value given as a
// calendar date (a 0 read as January or the first). 1 with the digits in
// szDigits.
int bZeroPartDate(INAItemDescription* piItem, const CAny* pValue, char (&szDigits)[8]) {
  if (piItem == nullptr || piItem->eNAGetItemType() != NA_IT_DATE8 || pValue == nullptr ||
      pValue->bIsNull() || !VX_bIsText(pValue->nGetTypeCode(), true))
    return 0;
  CXYString<wchar_t> clText;
  if (pValue->__nFillString(clText, nullptr) > kVXLastSuccess || clText.nGetLongueur() != 8)
    return 0;
  const wchar_t* psz = clText.pszGet();
  for (int i = 0; i < 8; ++i) {
    if (psz[i] < L'0' || psz[i] > L'9') return 0;
    szDigits[i] = static_cast<char>(psz[i]);
  }
  return (psz[4] == L'0' && psz[5] == L'0') || (psz[6] == L'0' && psz[7] == L'0');
}

// A number from 1 to 99 sought on a YEAR column (the value the column's
// slot took): the server reads it as a year of two digits (1 is 2001, 70 is
// 1970), while the slot keeps the number as given. 1 with that year in
// *pclYear.
int bTwoDigitYear(CNAColumn* pclColumn, CAny* pclYear) {
  if (!pclColumn->bIsYearColumn()) return 0;
  CAny clHeld;
  long long llValue = 0;
  if (!pclColumn->bGetCurrentValue(&clHeld, 0) || clHeld.bIsNull() ||
      clHeld.nGetINT_64(&llValue) != 0 || llValue < 1 || llValue > 99)
    return 0;
  pclYear->SetI8(llValue < 70 ? 2000 + llValue : 1900 + llValue);
  return 1;
}

// The server's description of the column when the table cache can key the
// record's slots by it: the index reads each row's slot where that item
// says it lies and as long as it says, so it must be the record's own slot,
// of the record's type. The program's description may differ from the
// server's (a text item of n units for a utf8mb4 VARCHAR(n), which holds 2n;
// items in another order): its rows would key wrong, so such an item is
// browsed on the server. Null then.
CNAItemDescription* pclKeyableImported(CNAColumn* pclColumn) {
  CNAItemDescription* pclImported = pclColumn->piGetImportedItemDescNoRef();
  INAItemDescription* piOwn = pclColumn->piGetItemNoRef();
  if (pclImported == nullptr || piOwn == nullptr) return nullptr;
  if (pclImported->eNAGetItemType() != piOwn->eNAGetItemType() ||
      pclImported->nGetTotalSize() != piOwn->nGetTotalSize() ||
      pclImported->nGetOffset(0) != piOwn->nGetOffset(0) ||
      pclImported->nGetPhysicalIndice() != piOwn->nGetPhysicalIndice())
    return nullptr;
  return pclImported;
}

// A text value as a language value.
void SetWideText(CAny* pValue, const wchar_t* psz) {
  pValue->__SetType(VX_PSTRW, 0);
  pValue->SetValueByte(psz, static_cast<unsigned int>(std::wcslen(psz) * sizeof(wchar_t)));
}

// A date (NA_IT_DATE8) or date-time (NA_IT_DATETIME) given by its first
// digits: a year, a year and month, ... (fewer digits than the item's
// nDigits; a date-time's may hold a blank after its eight date digits). The
// server reads it completed at its minimum ("2019" the first of January
// 2019): an exact seek of a date finds that date; a generic seek finds
// every value from there up to the value that the next such prefix begins
// with ("2020"), none when there is none. 1 with the lower bound's text in
// *pLow and the upper one's in *pHigh (*pbHigh 0 for none); 0 for any
// other value.
int bPartialDate(const CAny* pValue, int eItemType, int nDigits, CAny* pLow, CAny* pHigh,
                 int* pbHigh) {
  if (eItemType != NA_IT_DATE8 && eItemType != NA_IT_DATETIME) return 0;
  if (pValue == nullptr || pValue->bIsNull() || !VX_bIsText(pValue->nGetTypeCode(), true)) return 0;
  CXYString<wchar_t> clText;
  if (pValue->__nFillString(clText, nullptr) > kVXLastSuccess) return 0;
  const wchar_t* psz = clText.pszGet();
  const int n = clText.nGetLongueur();
  const bool bDate = eItemType == NA_IT_DATE8;
  if (n <= 0 || (bDate ? n >= nDigits : n > 16)) return 0;
  for (int i = 0; i < n; ++i)
    if ((psz[i] < L'0' || psz[i] > L'9') && (bDate || i != 8 || psz[i] != L' ')) return 0;
  CXTime clTime;
  if (!clTime.bSetVXDateTimeMin(psz, 0)) return 0;
  CTString csText;
  auto Text = [bDate, &csText](const CXTime& cl) {
    if (bDate)
      cl.GetVXDate(csText);
    else
      cl.GetVXTimeAAAAMMJJHHMMSSCCm(csText);
    return csText.pszGet();
  };
  SetWideText(pLow, Text(clTime));
  *pbHigh = clTime.bSetVXDateTimeMax(psz, 0);
  if (*pbHigh) SetWideText(pHigh, Text(clTime));
  return 1;
}

// The value a seek of pValue puts into the item's slot first: a date by its
// first digits completed at its minimum (*pclLow), any other as given; the
// range of a generic seek of such a date in *pbRange, its upper bound in
// *pclHigh (*pbHigh 0 for none).
const CAny* pSoughtValue(INAItemDescription* piItem, const CAny* pValue, int bGeneric,
                         CAny* pclLow, CAny* pclHigh, int* pbHigh, int* pbRange) {
  *pbHigh = 0;
  *pbRange = 0;
  if (piItem == nullptr) return pValue;
  const int eType = piItem->eNAGetItemType();
  // A date-time's exact seek takes the value as it stands, as the server's.
  if ((!bGeneric && eType != NA_IT_DATE8) ||
      !bPartialDate(pValue, eType, piItem->nGetLogicalSize(0), pclLow, pclHigh, pbHigh))
    return pValue;
  *pbRange = bGeneric;
  return pclLow;
}

// The filter a browse of the statement reads under: the active one, or none.
CNAFilter* pclFilterInForce(CNAStatement* pclStatement) {
  CNAFilter* pclFilter = pclStatement->pclGetFilterNoRef();
  return pclFilter != nullptr && pclFilter->bIsFilterActive() ? pclFilter : nullptr;
}

}  // namespace

CNATableCache* CNADataAccess::_AllocTableCache() { return new (std::nothrow) CNATableCache; }

void CNADataAccess::FreeTableCache() {
  if (m_pclTableCache == nullptr) return;
  m_pclTableCache->nRelease();
  m_pclTableCache = nullptr;
}

int CNADataAccess::_bCreateNewTableCache() {
  FreeTableCache();
  CNATableCache* pclCache = _AllocTableCache();
  if (pclCache == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclCache->AddRef();
  pclCache->SetByteCap(m_llTableCacheCap >= 0 ? m_llTableCacheCap : kTableCacheDefaultCap);
  pclCache->SetHeapForTest(m_pTableCacheHeap);
  m_pclTableCache = pclCache;
  return 1;
}

int CNADataAccess::_bLoadTableCache(CNAStatement* pclStatement, NA_WRITEPARSEFLAGS nFlags,
                                    int* pbLoaded) {
  *pbLoaded = 0;
  // The load reads its rows through the record: the record as the program
  // holds it (its changes too) comes back after, whatever the read that
  // asked for the cache then finds.
  stHeldRecord stRecord;
  if (!_bHoldRecord(&stRecord)) return 0;
  if (bSourceIsQuery() && (m_nAccessFlags & kAccessQueryAsGiven) != 0) {
    // A query read as given is never run again here (a CALL would do its
    // work twice): its rows as its own run gave them, read to the end as a
    // move to its last row reads them; without them, no cache.
    CNAStatement* pclHeld = m_pclQueryRowsHeld;
    if (pclHeld == nullptr || !pclHeld->bIsCacheEnabled() || pclHeld->pclGetFilterNoRef() != nullptr)
      return 1;
    const int bRead = pclHeld->bFetch(NA_PARSE_LAST, 0, 1, nullptr);
    _PutRecordBack(stRecord);
    if (!bRead) return 0;
    CNARecordCache* pclRows = pclHeld->pclGetRecordCacheNoRef();
    if (pclRows != nullptr && pclHeld->bIsCacheEnabled() && !pclHeld->bHasUnreadableRows() &&
        m_pclTableCache->eTakeRows(pclRows, nullptr) == RCS_OK)
      *pbLoaded = 1;
    return 1;
  }
  CNAStatement* pclLoader = _pclAllocStatement();
  if (pclLoader == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclLoader->AddRef();
  const wchar_t* pszItem = _pszGetDefaultParseItem();
  pclLoader->SetBrowseItem(pszItem);
  _SetQueryOptions(pclLoader);
  pclLoader->SetFilter(pclStatement->pclGetFilterNoRef());
  pclLoader->SetCacheByteCap(m_pclTableCache->llGetByteCap());
  // The load holds the whole result or gives up: its first rows stay.
  pclLoader->SetCacheDropsOldestRows(0);
  pclLoader->SetCacheHeapForTest(m_pTableCacheHeap);
  // A query keeps its own order: its rows are numbered as it gives them.
  const NA_WRITEPARSEFLAGS nLoadFlags = nFlags & kReadKeepQueryOrder;
  long long llStep = 1;
  int bResult = _bOpenStatement(pclLoader, pszItem, 1, nLoadFlags, &llStep, 1, kFromAnEnd);
  if (bResult) bResult = pclLoader->bFetch(NA_PARSE_FIRST, 0, 1, nullptr);
  // Window after window to the end, unless the rows pass the cap (or
  // memory runs out): then the first rows are given up and the load stops.
  while (bResult && !pclLoader->HEndehors()) {
    CNARecordCache* pclRows = pclLoader->pclGetRecordCacheNoRef();
    if (pclRows == nullptr || !pclLoader->bIsCacheEnabled() || pclRows->bIsCapReached() ||
        pclRows->llGetFirstRow() != 0 || pclRows->bIsFetchComplete())
      break;
    bResult = pclLoader->bFetch(NA_PARSE_NEXT, 0,
                                pclRows->llGetEndRow() - pclLoader->llGetCurrentRow(), nullptr);
  }
  if (bResult) {
    CNARecordCache* pclRows = pclLoader->pclGetRecordCacheNoRef();
    if (pclRows != nullptr && pclLoader->bIsCacheEnabled() && !pclLoader->bHasUnreadableRows() &&
        m_pclTableCache->eTakeRows(pclRows, pclFilterInForce(pclStatement)) == RCS_OK)
      *pbLoaded = 1;
  }
  pclLoader->Close();
  pclLoader->DetachDataAccess();
  pclLoader->nRelease();
  _PutRecordBack(stRecord);
  return bResult;
}

int CNADataAccess::_bStartOnTableCache(CNAStatement* pclStatement, const wchar_t* pszItem,
                                       int bAsked, NA_WRITEPARSEFLAGS nFlags, int* pbOnCache) {
  *pbOnCache = 0;
  pclStatement->SetTableCache(nullptr, nullptr);
  if (!bAsked) {
    FreeTableCache();
    return 1;
  }
  // The item of the browse: none is the rows' own order.
  const wchar_t* pszBrowse = pclStatement->pszGetBrowseItem();
  if (pszBrowse[0] != 0) {
    CNAColumn* pclColumn = _pclGetItemColumn(pszBrowse, kSiteTableCacheItem);
    if (pclColumn == nullptr) return 0;
    // No key in the index for it, or keys that order or match its texts
    // unlike its collation: the server browses it.
    CNAItemDescription* pclItem = pclKeyableImported(pclColumn);
    if (pclItem == nullptr || pclColumn->bIsComposedKey() || !pclItem->bTextKeysLikeServer())
      return 1;
  }
  (void)pszItem;
  // A cache read under another filter is no cache of this browse; nor is
  // one of a query read as given that the read names by its default item.
  // The rows of such a query's run are kept for the new cache, though: the
  // query is never run again, and a browse on the old cache may have let
  // the statement that held them give them up.
  const bool bAsGiven = bSourceIsQuery() && (m_nAccessFlags & kAccessQueryAsGiven) != 0;
  CNARecordCache* pclRunRows = nullptr;
  if (m_pclTableCache != nullptr &&
      (m_pclTableCache->pclGetFullCache() == nullptr ||
       !m_pclTableCache->bServesFilter(pclFilterInForce(pclStatement)) ||
       ((nFlags & kReadDefaultItem) != 0 && (m_nAccessFlags & kAccessQueryAsGiven) != 0))) {
    pclRunRows = bAsGiven && m_pclTableCache->bServesFilter(nullptr)
                     ? m_pclTableCache->pclGetFullCache()
                     : nullptr;
    if (pclRunRows != nullptr) pclRunRows->AddRef();
    FreeTableCache();
  }
  if (m_pclTableCache == nullptr) {
    int bLoaded = 0;
    int bResult = _bCreateNewTableCache();
    if (bResult && pclRunRows != nullptr)
      bLoaded = m_pclTableCache->eTakeRows(pclRunRows, nullptr) == RCS_OK;
    else if (bResult)
      bResult = _bLoadTableCache(pclStatement, nFlags, &bLoaded);
    if (pclRunRows != nullptr) pclRunRows->nRelease();
    if (!bResult || !bLoaded) {
      FreeTableCache();
      return bResult;
    }
    m_pclTableCache->SetStatementParse(pclStatement);
  }
  CNATableCacheIndex* pclIndex = _pclTableCacheIndexOf(pszBrowse);
  if (pclIndex == nullptr) return 1;
  pclStatement->SetTableCache(m_pclTableCache, pclIndex);
  *pbOnCache = 1;
  return 1;
}

int CNADataAccess::_bSeekOnTableCache(CNAStatement* pclStatement, CNAColumn* pclColumn,
                                      const CAny* pValue, int bGeneric, int nOption) {
  CNATableCacheIndex* pclIndex = pclStatement->pclGetTableCacheIndexNoRef();
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  if (pclIndex == nullptr || pclCurrent == nullptr) return 0;
  if (bDateSoughtAsNull(pclColumn->piGetItemNoRef(), pValue))
    return pclStatement->bSeekNoneOnTableCache();
  // The key is built as the index builds its keys: from the value put into
  // the record's slot, the record coming back as it was afterwards.
  CInterfRef<CNARecordValueBase> refSaved(pclCurrent->pclGetClone(COPY_ALL));
  unsigned char* pKey = new (std::nothrow) unsigned char[pclIndex->nGetKeySize()];
  if (refSaved.pGet() == nullptr || pKey == nullptr) {
    delete[] pKey;
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  // A date by its first digits: sought from its first value; an exact seek
  // of a date finds that date, a generic seek the range of the digits.
  CAny clLow, clHigh;
  int bHigh = 0, bRange = 0;
  const CAny* pSought = pSoughtValue(pclColumn->piGetItemNoRef(), pValue, bGeneric, &clLow,
                                     &clHigh, &bHigh, &bRange);
  int bResult = pclColumn->bSetValue(pSought, 0);
  m_pclRecord->OnNAZBRecordChanged();
  const unsigned int nKeySize = pclIndex->nGetKeySize();
  unsigned int nBytes = nKeySize;
  // The upper bound's key of a range (one the item cannot hold bounds
  // nothing: every value is below it).
  std::vector<unsigned char> aHigh;
  if (bResult && bRange && bHigh) {
    auto* pclBuffer = static_cast<CNAZBRecord*>(m_pclRecord->pclGetNAZBRecord());
    try {
      aHigh.resize(nKeySize);
    } catch (const std::bad_alloc&) {
      bResult = 0;
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    }
    if (bResult) {
      bHigh = pclColumn->bSetValue(&clHigh, 0);
      m_pclRecord->OnNAZBRecordChanged();
      bHigh = bHigh && pclIndex->bBuildKey(pclBuffer, aHigh.data());
      bResult = pclColumn->bSetValue(pSought, 0);
      m_pclRecord->OnNAZBRecordChanged();
    }
  }
  // A text the slot does not hold whole: where it stands from the part held.
  int nBeyond = 0;
  if (bResult) {
    auto* pclBuffer = static_cast<CNAZBRecord*>(m_pclRecord->pclGetNAZBRecord());
    bResult = pclIndex->bBuildKey(pclBuffer, pKey);
    if (bResult && pclIndex->bIsTextKey()) {
      // The units the slot holds.
      INAItemDescription* piItem = pclColumn->piGetItemNoRef();
      const unsigned char* pSlot = pclBuffer->pbyGetItemValue(piItem);
      const unsigned int nUnit = piItem->eNAGetItemType() == NA_IT_UNICODE ? 2u : 1u;
      const long long llRoom = piItem->nGetTotalSize();
      unsigned int nUnits = 0;
      if (pSlot != nullptr && pclBuffer->bItemValueDefined(piItem)) {
        while (static_cast<long long>(nUnits + 1) * nUnit <= llRoom &&
               (pSlot[nUnits * nUnit] != 0 || (nUnit == 2 && pSlot[nUnits * nUnit + 1] != 0)))
          ++nUnits;
      }
      const CNAItemDescription* pclText = pclColumn->piGetImportedItemDescNoRef();
      nBeyond = nBeyondHeldPart(pValue, nUnits, nUnit == 2,
                                pclText != nullptr && pclText->bTextNoPad());
      // A generic seek compares the units the value holds (a general_ci
      // key holds a weight per character: one for the two units of a
      // character beyond U+FFFF). The empty text begins every text but no
      // NULL (the server's LIKE '%'): the rows that hold a value.
      if (bGeneric && nBeyond == 0) {
        const unsigned int nKeyUnits =
            nUnit == 2 && pclText != nullptr && pclText->bTextGeneralCi()
                ? CIndexItem::s_nWeightCount(pSlot, nUnits)
                : nUnits;
        nBytes = nUnits > 0                    ? pclIndex->nGetPrefixBytes(nKeyUnits)
                 : pKey[0] == kIndexKeyValue ? kIndexKeyLeadSize
                                             : 0;
      }
    } else if (bResult) {
      CAny clYear;
      if (bTwoDigitYear(pclColumn, &clYear)) {
        bResult = pclColumn->bSetValue(&clYear, 0);
        m_pclRecord->OnNAZBRecordChanged();
        bResult = bResult && pclIndex->bBuildKey(pclBuffer, pKey);
      }
      nBeyond = nBinaryBeyondSlot(pclBuffer, pclColumn->piGetItemNoRef(), pValue);
      char szDigits[8];
      if (bZeroPartDate(pclColumn->piGetItemNoRef(), pValue, szDigits) &&
          nKeySize >= kIndexKeyLeadSize + sizeof szDigits) {
        // The key a row of that date has: its digits as the slot holds them.
        pKey[0] = kIndexKeyValue;
        std::memcpy(pKey + kIndexKeyLeadSize, szDigits, sizeof szDigits);
        std::memset(pKey + kIndexKeyLeadSize + sizeof szDigits, 0,
                    nKeySize - kIndexKeyLeadSize - sizeof szDigits);
      }
    }
  }
  const int bBack = m_pclRecord->bCopyToCurrentRecord(refSaved.pGet());
  m_pclRecord->OnNAZBRecordChanged();
  if (nBeyond > 0) {
    // Past every key of the part held: no key lies between a key and the
    // next one as big-endian numbers.
    for (unsigned int i = nKeySize; i-- > 0;)
      if (++pKey[i] != 0) break;
  }
  if (bResult && bBack && bRange)
    bResult = pclStatement->bSeekRangeOnTableCache(pKey, bHigh ? aHigh.data() : nullptr, nOption);
  else if (bResult && bBack)
    bResult = pclStatement->bSeekOnTableCache(pKey, nBytes, nBytes, nOption, nBeyond != 0);
  delete[] pKey;
  return bResult && bBack;
}

int CNADataAccess::_bTableCacheSeekValueFits(CNAColumn* pclColumn, const CAny* pValue,
                                             int bGeneric) {
  CAny clLow, clHigh;
  int bHigh = 0, bRange = 0;
  const CAny* pSought = pSoughtValue(pclColumn->piGetItemNoRef(), pValue, bGeneric, &clLow,
                                     &clHigh, &bHigh, &bRange);
  CNARecordValueBase* pclCurrent =
      m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
  // No record: the seek itself says so.
  if (pclCurrent == nullptr) return 1;
  CInterfRef<CNARecordValueBase> refSaved(pclCurrent->pclGetClone(COPY_ALL));
  if (refSaved.pGet() == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  const int bFits = pclColumn->bSetValue(pSought, 0);
  m_pclRecord->OnNAZBRecordChanged();
  const int bBack = m_pclRecord->bCopyToCurrentRecord(refSaved.pGet());
  m_pclRecord->OnNAZBRecordChanged();
  if (!bBack && bFits && m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
  return bFits && bBack;
}

CNATableCacheIndex* CNADataAccess::_pclTableCacheIndexOf(const wchar_t* pszItem) {
  if (m_pclTableCache == nullptr) return nullptr;
  if (pszItem == nullptr) pszItem = L"";
  CNAItemDescription* pclItem = nullptr;
  if (pszItem[0] != 0) {
    CNAColumn* pclColumn = m_pclRecord != nullptr ? m_pclRecord->pclGetColumnNoRef(pszItem) : nullptr;
    if (pclColumn == nullptr || pclColumn->bIsComposedKey()) return nullptr;
    pclItem = pclKeyableImported(pclColumn);
    if (pclItem == nullptr) return nullptr;
  }
  CNATableCacheIndex* pclIndex = nullptr;
  const eRECORDCACHESTATUS eStatus =
      m_pclTableCache->eGetIndex(pszItem, pclItem, piGetDataSourceNoRef(), &pclIndex);
  if (eStatus != RCS_OK && eStatus != RCS_BAD_ARGUMENT) {
    // Over the cap, or no memory for the index: nothing half-made stays.
    FreeTableCache();
  }
  return eStatus == RCS_OK ? pclIndex : nullptr;
}

int CNADataAccess::_bOnTableCache(const CNAStatement* pclStatement) const {
  return pclStatement != nullptr && m_pclTableCache != nullptr &&
         pclStatement->pclGetTableCacheNoRef() == m_pclTableCache &&
         pclStatement->pclGetTableCacheIndexNoRef() != nullptr;
}

int CNADataAccess::_bMoveOnTableCache(CNAStatement* pclStatement, long long llRecNum, int* pbDone) {
  *pbDone = 0;
  if (m_pclTableCache == nullptr || m_pclTableCache->pclGetFullCache() == nullptr ||
      bSourceIsQuery() || m_pclRecord == nullptr ||
      !m_pclTableCache->bServesFilter(pclFilterInForce(pclStatement)))
    return 1;
  _stRowCondition stCondition;
  if (!_bRecNumRowCondition(llRecNum, &stCondition)) return 0;
  CNAColumn* pclColumn = stCondition.pclNumberKey;
  if (pclColumn == nullptr && m_clRecordIdLayout.nGetItemCount() > 0)
    pclColumn = m_clRecordIdLayout.pclGetColumnNoRef(0);
  if (pclColumn == nullptr || pclColumn->bIsComposedKey() ||
      pclKeyableImported(pclColumn) == nullptr)
    return 1;
  // The index of the identifier's first item: one over the cap, or without
  // memory, is not made and the cache stays for the browses.
  CNATableCacheIndex* pclIndex = nullptr;
  if (m_pclTableCache->eGetIndex(pclColumn->pszGetName(), pclKeyableImported(pclColumn),
                                 piGetDataSourceNoRef(), &pclIndex) != RCS_OK)
    return 1;
  CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef();
  std::vector<unsigned char> aKey;
  std::string strId;
  CNAZBRecord clScratch;
  try {
    aKey.resize(pclIndex->nGetKeySize());
  } catch (const std::bad_alloc&) {
    return 1;
  }
  if (pclCurrent == nullptr || !clScratch.bInit(piGetDataSourceNoRef(), INIT_ZEROED)) return 1;
  int bKey = 0;
  if (stCondition.pclNumberKey != nullptr) {
    // The number is the key's value: put into the record's slot for the
    // key and the identifier to be built as a row's are, the record coming
    // back as it was afterwards.
    CInterfRef<CNARecordValueBase> refSaved(pclCurrent->pclGetClone(COPY_ALL));
    if (refSaved.pGet() == nullptr) return 1;
    CAny clValue;
    clValue.SetI8(llRecNum);
    CAny clBack;
    long long llBack = 0;
    auto* pclBuffer = static_cast<CNAZBRecord*>(m_pclRecord->pclGetNAZBRecord());
    bKey = pclColumn->bSetValue(&clValue, 0);
    m_pclRecord->OnNAZBRecordChanged();
    // A number the key's type cannot hold is no row of the cache.
    bKey = bKey && pclColumn->bGetCurrentValue(&clBack, 0) && !clBack.bIsNull() &&
           clBack.nGetINT_64(&llBack) == 0 && llBack == llRecNum &&
           pclIndex->bBuildKey(pclBuffer, aKey.data()) && _bRowIdentifier(pclBuffer, &strId);
    const int bBack = m_pclRecord->bCopyToCurrentRecord(refSaved.pGet());
    m_pclRecord->OnNAZBRecordChanged();
    if (!bBack) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
  } else {
    const auto* pclBuffer = static_cast<const CNAZBRecord*>(stCondition.pclBuffer);
    bKey = pclIndex->bBuildKey(pclBuffer, aKey.data()) && _bRowIdentifier(pclBuffer, &strId);
  }
  if (!bKey) return 1;
  stRecNumMatch stMatch{this, m_pclTableCache->pclGetFullCache(), &clScratch, &strId};
  // The rows of that key, each read and its identifier compared (the
  // lambda is this class's: it builds identifiers as the writes do).
  auto bIsRecNumRow = [](void* pContext, long long llRow) -> int {
    auto* p = static_cast<stRecNumMatch*>(pContext);
    std::string strRow;
    return p->pclRows->eGetAt(llRow, p->pclScratch) == RCS_OK &&
           p->pclAccess->_bRowIdentifier(p->pclScratch, &strRow) && strRow == *p->pstrId;
  };
  const long long llRow = pclIndex->llFindRow(aKey.data(), bIsRecNumRow, &stMatch);
  if (llRow < 0) return 1;
  // The record-number statement on the row, in the rows' own order.
  CNATableCacheIndex* pclRowOrder = nullptr;
  if (m_pclTableCache->eGetIndex(L"", nullptr, nullptr, &pclRowOrder) != RCS_OK) return 1;
  pclStatement->SetRecherche(nullptr);
  pclStatement->SetBrowseItem(L"");
  pclStatement->SetTableCache(m_pclTableCache, pclRowOrder);
  if (!pclStatement->bGoToTableCacheRow(llRow, 1, 1)) {
    pclStatement->SetTableCache(nullptr, nullptr);
    return 1;
  }
  *pbDone = 1;
  return 1;
}
