// The order of one item over the rows of a table cache: the tree built in
// one bulk load, and the moves of its cursor.
#include "statements/table_cache_index.h"

#include <climits>
#include <cstring>
#include <new>

#include "items/item_description.h"
#include "statements/index_fixed_size_item.h"
#include "statements/index_item.h"
#include "statements/index_key_form.h"
#include "statements/mem_btree.h"
#include "statements/record_buffer.h"

namespace {

// Row numbers are kept in 32 bits.
constexpr long long kMostRows = 0x7FFFFFFF;

}  // namespace

// Runs on indexes that pclCreate and pclBuild give up on part way, so any member may still be
// null. The tree goes first, while m_clTreeHeap, which may hand back its blocks, is still a member
// of this object.
CNATableCacheIndex::~CNATableCacheIndex() {
  CMemBTree::Destroy(m_pclTree);
  delete m_pclFixed;
  delete m_pclText;
  delete[] m_pbySeekKey;
}

CNATableCacheIndex* CNATableCacheIndex::pclCreate(const unsigned char* pKeys,
                                                  unsigned int nKeySize, long long nRows,
                                                  eRECORDCACHESTATUS* peStatus,
                                                  INARecordCacheHeap* pHeap) {
  // The default heap keeps the tree on its own (XMALLOC) road.
  const bool bHeapGiven = pHeap != nullptr;
  // Even with no heap given, the row-number buffer of the build comes from the default heap; only
  // the tree is made without one (null passed at the tree's creation).
  if (pHeap == nullptr) pHeap = INARecordCacheHeap::pGetDefault();
  eRECORDCACHESTATUS eDummy;
  // With eDummy, every later step can write the status without checking the caller's pointer.
  if (peStatus == nullptr) peStatus = &eDummy;
  *peStatus = RCS_BAD_ARGUMENT;
  // A count of zero may come with null keys: the index is then an empty tree.
  if (nKeySize == 0 || nRows < 0 || nRows > kMostRows || (nRows > 0 && pKeys == nullptr))
    return nullptr;
  *peStatus = RCS_OUT_OF_MEMORY;
  // From here every failure path reports RCS_OUT_OF_MEMORY, the status already set.
  CNATableCacheIndex* pclIndex = new (std::nothrow) CNATableCacheIndex;
  if (pclIndex == nullptr) return nullptr;
  pclIndex->m_nKeySize = nKeySize;
  pclIndex->m_clTreeHeap.m_pHeap = pHeap;
  // One key's bytes that bSeek fills with the prefix and its zero padding.
  pclIndex->m_pbySeekKey = new (std::nothrow) unsigned char[nKeySize];
  // Records are (key of nKeySize bytes, row number), compared by key and then by row number, so
  // equal keys stand in row order.
  pclIndex->m_pclTree = CMemBTree::pclCreate(nKeySize, kIndexRowNumberSize, IndexKey_nCompareKeys,
                                             IndexKey_nCompareRowNumbers, 0,
                                             bHeapGiven ? &pclIndex->m_clTreeHeap : nullptr);
  // Deleting the half-made index frees whichever of the two was made.
  if (pclIndex->m_pbySeekKey == nullptr || pclIndex->m_pclTree == nullptr) {
    delete pclIndex;
    return nullptr;
  }
  if (nRows > 0) {
    // A count whose numbers pass a block's size has no memory either.
    auto* pnRows = static_cast<unsigned long long>(nRows) * sizeof(IndexRowNumber) < 0x7FFFFFFFull
                       ? static_cast<IndexRowNumber*>(pHeap->pNew(
                             static_cast<unsigned int>(nRows * sizeof(IndexRowNumber))))
                       : nullptr;
    // Null both when the heap fails and when the byte count would not fit the block size checked
    // above.
    if (pnRows == nullptr) {
      delete pclIndex;
      return nullptr;
    }
    // Row number i goes with key i, the i-th block of nKeySize bytes in pKeys.
    for (long long i = 0; i < nRows; ++i) pnRows[i] = static_cast<IndexRowNumber>(i);
    const int bLoaded = pclIndex->m_pclTree->bLoadBulk(pKeys, pnRows, static_cast<int>(nRows));
    // The row numbers are given back whether the load worked or not.
    pHeap->Del(pnRows);
    if (!bLoaded) {
      delete pclIndex;
      return nullptr;
    }
  }
  *peStatus = RCS_OK;
  return pclIndex;
}

CNATableCacheIndex* CNATableCacheIndex::pclBuild(const CNARecordCache* pclRows,
                                                 CNAItemDescription* pclItem,
                                                 CNAZBRecord* pclScratch,
                                                 eRECORDCACHESTATUS* peStatus,
                                                 INARecordCacheHeap* pHeap) {
  // The same heap serves the keys buffer here and is passed on to pclCreate.
  if (pHeap == nullptr) pHeap = INARecordCacheHeap::pGetDefault();
  eRECORDCACHESTATUS eDummy;
  if (peStatus == nullptr) peStatus = &eDummy;
  *peStatus = RCS_BAD_ARGUMENT;
  if (pclRows == nullptr || pclItem == nullptr || pclScratch == nullptr) return nullptr;
  const long long llRows = pclRows->llGetCount();
  // Key i is built from row i, so the rows must be numbered from 0.
  if (pclRows->llGetFirstRow() != 0 || llRows > kMostRows) return nullptr;
  // The key builder of the item's type.
  CIndexFixedSizeItem* pclFixed = new (std::nothrow) CIndexFixedSizeItem;
  CIndexItem* pclText = new (std::nothrow) CIndexItem;
  // Stays 0 when neither builder could be made or neither accepts the item; the index is then
  // refused.
  unsigned int nKeySize = 0;
  // The fixed-size builder is tried first; the text builder is asked only when it refuses, and the
  // builder not used is deleted at once.
  if (pclFixed == nullptr || pclText == nullptr) {
    *peStatus = RCS_OUT_OF_MEMORY;
  } else if (pclFixed->bInit(pclItem)) {
    nKeySize = pclFixed->nGetKeySize();
    delete pclText;
    pclText = nullptr;
  } else if (pclText->bInit(pclItem)) {
    nKeySize = pclText->nGetKeySize();
    delete pclFixed;
    pclFixed = nullptr;
  }
  // Here *peStatus is still RCS_BAD_ARGUMENT when the item has no key, or RCS_OUT_OF_MEMORY when a
  // builder could not be made.
  if (nKeySize == 0) {
    delete pclFixed;
    delete pclText;
    return nullptr;
  }
  // Every row's key, row i at i: the tree sorts them in its bulk load.
  const unsigned long long nBytes = static_cast<unsigned long long>(llRows) * nKeySize;
  unsigned char* pKeys = nullptr;
  // No rows leaves pKeys null, which pclCreate accepts with a count of 0. For example, 1000 rows
  // of 12-byte keys take 12000 bytes.
  if (nBytes > 0 && nBytes < 0x7FFFFFFFull)
    pKeys = static_cast<unsigned char*>(pHeap->pNew(static_cast<unsigned int>(nBytes)));
  if (nBytes > 0 && pKeys == nullptr) {
    delete pclFixed;
    delete pclText;
    *peStatus = RCS_OUT_OF_MEMORY;
    return nullptr;
  }
  for (long long i = 0; i < llRows; ++i) {
    // Each row is read into the one scratch record and keyed before the next read overwrites it. A
    // status other than RCS_OK is reported as the record cache gave it.
    const eRECORDCACHESTATUS eRow = pclRows->eGetAt(i, pclScratch);
    if (eRow != RCS_OK) {
      if (pKeys != nullptr) pHeap->Del(pKeys);
      delete pclFixed;
      delete pclText;
      *peStatus = eRow;
      return nullptr;
    }
    unsigned char* pKey = pKeys + static_cast<size_t>(i) * nKeySize;
    if (pclFixed != nullptr)
      pclFixed->BuildKey(pclScratch, pKey);
    else
      pclText->BuildKey(pclScratch, pKey);
  }
  // pclCreate sets *peStatus for both its success and its failure.
  CNATableCacheIndex* pclIndex = pclCreate(pKeys, nKeySize, llRows, peStatus, pHeap);
  if (pKeys != nullptr) pHeap->Del(pKeys);
  if (pclIndex == nullptr) {
    delete pclFixed;
    delete pclText;
    return nullptr;
  }
  // Exactly one of the two builders is non-null here; the index owns it from now on.
  pclIndex->m_pclFixed = pclFixed;
  pclIndex->m_pclText = pclText;
  const eNA_ITEMTYPE eType = pclItem->eNAGetItemType();
  pclIndex->m_nUnitBytes = eType == NA_IT_TEXTE ? 1u : eType == NA_IT_UNICODE ? 2u : 0u;
  return pclIndex;
}

// Gives 0 only for an index made by pclCreate, which has no builder.
int CNATableCacheIndex::bBuildKey(const CNAZBRecord* pclRecord, unsigned char* pKey) const {
  if (m_pclFixed != nullptr) {
    m_pclFixed->BuildKey(pclRecord, pKey);
    return 1;
  }
  if (m_pclText != nullptr) {
    m_pclText->BuildKey(pclRecord, pKey);
    return 1;
  }
  return 0;
}

// For a Unicode item and nUnits 5, this is the lead bytes plus 10, cut down to the key's size. For
// any other item, the whole key.
unsigned int CNATableCacheIndex::nGetPrefixBytes(unsigned int nUnits) const {
  if (m_nUnitBytes == 0) return m_nKeySize;
  const unsigned long long n = kIndexKeyLeadSize + static_cast<unsigned long long>(nUnits) * m_nUnitBytes;
  return n < m_nKeySize ? static_cast<unsigned int>(n) : m_nKeySize;
}

long long CNATableCacheIndex::llGetCount() const { return m_pclTree->nGetRecordCount(); }

size_t CNATableCacheIndex::nGetBytes() const { return m_pclTree->nGetHeapBytes(); }

int CNATableCacheIndex::bVerify() { return m_pclTree->bVerify(); }

// The row number is copied out of the tree's value bytes, not read through a cast.
int CNATableCacheIndex::_bRowOfCursor(long long* pllRow) {
  const void* pValue = m_pclTree->pReadValue();
  if (pValue == nullptr) return 0;
  IndexRowNumber nRow = 0;
  std::memcpy(&nRow, pValue, sizeof nRow);
  *pllRow = static_cast<long long>(nRow);
  m_ePlace = PLACE_ON_RECORD;
  return 1;
}

void CNATableCacheIndex::SetOutside(ePLACE ePlace) {
  m_pclTree->ClearCursor();
  // PLACE_ON_RECORD is turned into PLACE_BEFORE_FIRST, so a cleared cursor never claims to stand
  // on a record.
  m_ePlace = ePlace == PLACE_ON_RECORD ? PLACE_BEFORE_FIRST : ePlace;
}

long long CNATableCacheIndex::llGetRank() {
  // Both the place and the tree's own cursor must agree that a record is current.
  if (m_ePlace != PLACE_ON_RECORD || !m_pclTree->bHasCurrent()) return -1;
  return m_pclTree->nGetNumRecord();
}

int CNATableCacheIndex::bMoveToRank(long long llRank, long long* pllRow) {
  // The range is checked before the rank is cut to the tree's int.
  if (llRank < 0 || llRank >= llGetCount()) return 0;
  if (!m_pclTree->MoveTo(static_cast<int>(llRank))) return 0;
  return _bRowOfCursor(pllRow);
}

int CNATableCacheIndex::bMoveToRow(const unsigned char* pKey, long long llRow) {
  // The same range as the row numbers pclCreate accepts, so the cast to IndexRowNumber keeps the
  // value.
  if (pKey == nullptr || llRow < 0 || llRow > kMostRows) return 0;
  const IndexRowNumber nRow = static_cast<IndexRowNumber>(llRow);
  // Finds the exact (key, row) pair, not just the key.
  if (!m_pclTree->bFindRecord(pKey, &nRow)) return 0;
  m_ePlace = PLACE_ON_RECORD;
  return 1;
}

long long CNATableCacheIndex::llFindRow(const unsigned char* pKey,
                                        int (*pfnIs)(void* pContext, long long llRow),
                                        void* pContext) {
  if (pKey == nullptr || pfnIs == nullptr) return -1;
  // The search below moves the tree's cursor, so the place and rank are saved first and restored
  // at the end.
  const ePLACE ePlace = m_ePlace;
  const long long llRank = llGetRank();
  long long llFound = -1;
  const void* pAt = m_pclTree->pSearch(pKey, nullptr);
  // Records of equal key stand in row order, so the first one pfnIs accepts is the lowest such
  // row. The walk stops at the first different key.
  while (pAt != nullptr && IndexKey_nCompareKeys(pAt, pKey, m_nKeySize) == 0) {
    IndexRowNumber nRow = 0;
    std::memcpy(&nRow, m_pclTree->pReadValue(), sizeof nRow);
    if (pfnIs(pContext, static_cast<long long>(nRow))) {
      llFound = static_cast<long long>(nRow);
      break;
    }
    // A false result means the walk has run past the last record.
    if (!m_pclTree->bAdvance(1, nullptr, 0)) break;
    pAt = m_pclTree->pReadKey();
  }
  // Back where the browse stood.
  if (llRank >= 0 && m_pclTree->MoveTo(static_cast<int>(llRank)))
    m_ePlace = PLACE_ON_RECORD;
  else
    SetOutside(ePlace == PLACE_ON_RECORD ? PLACE_BEFORE_FIRST : ePlace);
  // The cursor is back on its rank, or outside on the side it stood before.
  return llFound;
}

const unsigned char* CNATableCacheIndex::pGetCurrentKey() {
  if (m_ePlace != PLACE_ON_RECORD) return nullptr;
  return static_cast<const unsigned char*>(m_pclTree->pReadKey());
}

int CNATableCacheIndex::bGetRecordPosition(eNA_PARSEDIRECTION eDirection, long long llStep,
                                           long long* pllRow) {
  *pllRow = -1;
  // Ranks count from 0. FIRST with llStep 1 gives rank 0; LAST with llStep 1 over 10 records gives
  // rank 9.
  const long long llCount = llGetCount();
  long long llRank;
  switch (eDirection) {
    case NA_PARSE_FIRST: llRank = llStep - 1; break;
    case NA_PARSE_LAST: llRank = llCount - llStep; break;
    case NA_PARSE_NEXT:
      // At either end, a move further out stays there and answers 1 with row -1.
      if (m_ePlace == PLACE_AFTER_LAST) return 1;
      // From before the first, NEXT counts as FIRST does.
      if (m_ePlace == PLACE_BEFORE_FIRST) {
        llRank = llStep - 1;
        break;
      }
      if (llStep == 1) {
        // The common move: the next record of the leaf, without a rank.
        if (m_pclTree->bAdvance(1, nullptr, 0)) return _bRowOfCursor(pllRow);
        SetOutside(PLACE_AFTER_LAST);
        return 1;
      }
      // From rank 3, a step of 4 gives rank 7; over 5 records, that rank is caught below as after
      // the last.
      llRank = llGetRank() + llStep;
      break;
    case NA_PARSE_PREVIOUS:
      if (m_ePlace == PLACE_BEFORE_FIRST) return 1;
      if (m_ePlace == PLACE_AFTER_LAST) {
        llRank = llCount - llStep;
        break;
      }
      if (llStep == 1) {
        if (m_pclTree->bAdvance(-1, nullptr, 0)) return _bRowOfCursor(pllRow);
        SetOutside(PLACE_BEFORE_FIRST);
        return 1;
      }
      llRank = llGetRank() - llStep;
      break;
    // NA_PARSE_CURRENT and any other direction read the record the cursor stands on, or give row
    // -1 outside.
    default:
      if (m_ePlace != PLACE_ON_RECORD) return 1;
      return _bRowOfCursor(pllRow);
  }
  // Any rank past either end puts the cursor outside on that side, which is not a failure.
  if (llRank < 0) {
    SetOutside(PLACE_BEFORE_FIRST);
    return 1;
  }
  if (llRank >= llCount) {
    SetOutside(PLACE_AFTER_LAST);
    return 1;
  }
  // Only a failed tree move gives 0, with *pllRow left at -1.
  if (!m_pclTree->MoveTo(static_cast<int>(llRank))) return 0;
  return _bRowOfCursor(pllRow);
}

int CNATableCacheIndex::bSeek(const unsigned char* pKey, unsigned int nKeyBytes,
                              long long* pllRow) {
  *pllRow = -1;
  // A prefix longer than the key is refused.
  if ((pKey == nullptr && nKeyBytes > 0) || nKeyBytes > m_nKeySize) return 0;
  // The rest of the key as low as a key goes: the first record that begins
  // with the bytes given.
  if (nKeyBytes > 0) std::memcpy(m_pbySeekKey, pKey, nKeyBytes);
  // For an 8-byte key and 3 bytes given, the last 5 bytes are zero.
  std::memset(m_pbySeekKey + nKeyBytes, 0, m_nKeySize - nKeyBytes);
  int bExact = 0;
  // Null means no key is at or above the padded key.
  if (m_pclTree->pSearch(m_pbySeekKey, &bExact) == nullptr) {
    SetOutside(PLACE_AFTER_LAST);
    return 1;
  }
  return _bRowOfCursor(pllRow);
}
