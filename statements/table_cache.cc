// The table cache: its rows taken from a finished load, its indexes made on
// demand, rows given back into the record.
#include "statements/table_cache.h"

#include <new>

#include "core/hash_table_bounce.h"
#include "items/item_description.h"
#include "statements/record_buffer.h"
#include "statements/record_restore.h"
#include "statements/table_cache_index.h"

CNATableCache::CNATableCache() = default;

// Deletes every index the cache owns, then drops the single reference on the rows taken in
// eTakeRows; before a load the rows pointer is null and only the index list is walked.
CNATableCache::~CNATableCache() {
  for (stIndex& st : m_aIndexes) delete st.pclIndex;
  if (m_pclRows != nullptr) m_pclRows->nRelease();
}

// Rows are taken at most once. The whole-result and cap checks run before AddRef, so a refused
// store gets no extra reference and the cache stays empty.
eRECORDCACHESTATUS CNATableCache::eTakeRows(CNARecordCache* pclRows, CNAFilter* pclFilter) {
  if (pclRows == nullptr || m_pclRows != nullptr) return RCS_BAD_ARGUMENT;
  if (!pclRows->bHoldsWholeResult() || pclRows->llGetBytesUsed() > m_llCap) return RCS_CAP_REACHED;
  pclRows->AddRef();
  m_pclRows = pclRows;
  m_clFilterSave.SetFilter(pclFilter);
  return RCS_OK;
}

eRECORDCACHESTATUS CNATableCache::eGetIndex(const wchar_t* pszItem, CNAItemDescription* pclItem,
                                            INADataSourceDescription* piSource,
                                            CNATableCacheIndex** ppIndex) {
  *ppIndex = nullptr;
  // A null name is treated as the empty name, so it finds or makes the same row-order index.
  if (pszItem == nullptr) pszItem = L"";
  // Lookup is a linear scan by name; an index already made is returned without the cap being
  // checked again.
  for (const stIndex& st : m_aIndexes) {
    if (CHashTableBounce::nStringLogiqueCompare(st.strItem.c_str(), pszItem) == 0) {
      *ppIndex = st.pclIndex;
      return RCS_OK;
    }
  }
  // A new index needs the rows, so asking for one before eTakeRows fails here.
  if (m_pclRows == nullptr) return RCS_BAD_ARGUMENT;
  CNATableCacheIndex* pclIndex = nullptr;
  // Returned if a builder gives back null without setting another status.
  eRECORDCACHESTATUS eStatus = RCS_OUT_OF_MEMORY;
  if (pszItem[0] == 0) {
    // No item: the rows' own order, row numbers as big-endian keys.
    pclIndex = _pclNewRowOrderIndex(&eStatus);
  } else {
    if (pclItem == nullptr || piSource == nullptr || !pclItem->bTextKeysLikeServer())
      return RCS_BAD_ARGUMENT;
    pclIndex = _pclNewItemIndex(pclItem, piSource, &eStatus);
  }
  if (pclIndex == nullptr) return eStatus;
  // The cap counts the rows and every index: one that passes it goes.
  if (llGetBytes() + static_cast<long long>(pclIndex->nGetBytes()) > m_llCap) {
    delete pclIndex;
    return RCS_CAP_REACHED;
  }
  try {
    // If storing the name and pointer throws, the index is deleted, so the list never holds a
    // half-added entry.
    m_aIndexes.push_back(stIndex{pszItem, pclIndex});
  } catch (const std::bad_alloc&) {
    delete pclIndex;
    return RCS_OUT_OF_MEMORY;
  }
  *ppIndex = pclIndex;
  return RCS_OK;
}

CNATableCacheIndex* CNATableCache::_pclNewRowOrderIndex(eRECORDCACHESTATUS* peStatus) const {
  const long long llRows = m_pclRows->llGetCount();
  INARecordCacheHeap* pHeap = m_pHeap != nullptr ? m_pHeap : INARecordCacheHeap::pGetDefault();
  // The 0x1FFFFFFF bound keeps llRows * 4 within unsigned int; at or above it no buffer is made
  // and out of memory is reported. Zero rows take no buffer at all.
  unsigned char* pKeys =
      llRows > 0 && llRows < 0x1FFFFFFF
          ? static_cast<unsigned char*>(pHeap->pNew(static_cast<unsigned int>(llRows) * 4))
          : nullptr;
  if (llRows > 0 && pKeys == nullptr) {
    *peStatus = RCS_OUT_OF_MEMORY;
    return nullptr;
  }
  // Big-endian bytes make byte order match row order: row 258 gives 00 00 01 02, which compares
  // below row 259's 00 00 01 03.
  for (long long i = 0; i < llRows; ++i) {
    const unsigned long n = static_cast<unsigned long>(i);
    pKeys[i * 4] = static_cast<unsigned char>(n >> 24);
    pKeys[i * 4 + 1] = static_cast<unsigned char>(n >> 16);
    pKeys[i * 4 + 2] = static_cast<unsigned char>(n >> 8);
    pKeys[i * 4 + 3] = static_cast<unsigned char>(n);
  }
  CNATableCacheIndex* pclIndex = CNATableCacheIndex::pclCreate(pKeys, 4, llRows, peStatus, m_pHeap);
  // The key buffer is freed whatever pclCreate returned, on the heap it came from.
  if (pKeys != nullptr) pHeap->Del(pKeys);
  return pclIndex;
}

CNATableCacheIndex* CNATableCache::_pclNewItemIndex(CNAItemDescription* pclItem,
                                                    INADataSourceDescription* piSource,
                                                    eRECORDCACHESTATUS* peStatus) const {
  *peStatus = RCS_OUT_OF_MEMORY;
  CNAZBRecord clScratch;
  // The index build reads each row into this zeroed scratch record; a failed init reports out of
  // memory.
  if (!clScratch.bInit(piSource, INIT_ZEROED)) return nullptr;
  return CNATableCacheIndex::pclBuild(m_pclRows, pclItem, &clScratch, peStatus, m_pHeap);
}

// Zero before the load, so the cap test counts only index bytes then.
long long CNATableCache::llGetRowBytes() const {
  return m_pclRows != nullptr ? m_pclRows->llGetBytesUsed() : 0;
}

long long CNATableCache::llGetIndexBytes() const {
  long long llBytes = 0;
  for (const stIndex& st : m_aIndexes) llBytes += static_cast<long long>(st.pclIndex->nGetBytes());
  return llBytes;
}

long long CNATableCache::llGetBytes() const { return llGetRowBytes() + llGetIndexBytes(); }

int CNATableCache::bRestoreRow(long long llRow, CNARecord* pclRecord) const {
  // Rows that could not be read are never handed to a table cache: no mark
  // of the record cache's own is in their state.
  return m_pclRows != nullptr && bRestoreStoredRow(*m_pclRows, llRow, 0, pclRecord);
}
