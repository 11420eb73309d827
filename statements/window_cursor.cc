// The window cursor of a statement (see statements/window_cursor.h).
#include "statements/window_cursor.h"

#include <initializer_list>
#include <new>

#include "statements/record_cache.h"
#include "statements/window_policy.h"

// Releases the cache, the staging and aside caches, and any spare one.
CNAWindowCursor::~CNAWindowCursor() { DisableCache(); }

// The growing count applies only while it is below a positive policy count. With growing 50 and
// policy 200, the window reads 50. A policy of 0 or less (no limit) is returned as it stands.
long long CNAWindowCursor::llWindowCount(long long llPolicy) const {
  if (m_llGrowingWindowRows <= 0 || llPolicy <= 0 || m_llGrowingWindowRows >= llPolicy)
    return llPolicy;
  return m_llGrowingWindowRows;
}

// From 50, the counts go 100, then 200. The cap before doubling keeps the value from overflowing.
void CNAWindowCursor::GrowWindows() {
  if (m_llGrowingWindowRows <= 0) return;
  // Past any policy's count the doubling stops: every window then takes
  // the policy's.
  m_llGrowingWindowRows = m_llGrowingWindowRows < (LLONG_MAX >> 2) ? m_llGrowingWindowRows * 2 : 0;
}

long long CNAWindowCursor::llKeysetWindowCount(long long llCommandLimit) const {
  long long llCount = llCommandLimit;
  if (m_pPolicy != nullptr) llCount = m_pPolicy->llNextWindowRows(llCount);
  // A cache cut by its cap holds about m_llCapRows rows.
  if (m_llCapRows > 0 && (llCount <= 0 || llCount > m_llCapRows)) llCount = m_llCapRows;
  return llWindowCount(llCount);
}

long long CNAWindowCursor::llEarlierWindowStart(long long llTarget,
                                                long long llCommandLimit) const {
  long long llSpan = llCommandLimit;
  // A cache cut by its cap holds about m_llCapRows rows: a window that ends
  // on the target refills it without passing the cap again.
  if (m_bCacheEnabled && m_llCapRows > 0 && (llSpan <= 0 || llSpan > m_llCapRows))
    llSpan = m_llCapRows;
  // A span of 0 or less means no limit, so the window starts at the result's first row.
  if (llSpan <= 0) return 0;
  // For target 999 and a span of 300, the window starts at 700; the start is never below 0.
  const long long llStart = llTarget - llSpan + 1;
  return llStart > 0 ? llStart : 0;
}

CNARecordCache* CNAWindowCursor::_pclNewCache(INADataSourceDescription* piSource, int* pnStatus) {
  *pnStatus = 0;
  CNARecordCache* pclCache = new (std::nothrow) CNARecordCache;
  if (pclCache == nullptr) return nullptr;
  // The reference taken here is the caller's; on failure its release is the one that gives the
  // cache back.
  pclCache->AddRef();
  if (piSource == nullptr || pclCache->eInit(piSource) != RCS_OK) {
    // Without a layout there is nothing to cache rows by.
    pclCache->nRelease();
    *pnStatus = -1;
    return nullptr;
  }
  if (m_pCacheHeap != nullptr) pclCache->SetHeapForTest(m_pCacheHeap);
  *pnStatus = 1;
  return pclCache;
}

int CNAWindowCursor::nEnableCache(INADataSourceDescription* piSource, int* pbFresh) {
  *pbFresh = 0;
  // A spare cache kept by DisableCacheKeepingBlocks is used before a new one is made.
  if (m_pclCache == nullptr && m_pclSpare != nullptr) {
    m_pclCache = m_pclSpare;
    m_pclSpare = nullptr;
  }
  if (m_pclCache == nullptr) {
    int nStatus = 0;
    m_pclCache = _pclNewCache(piSource, &nStatus);
    if (m_pclCache == nullptr) return nStatus;
  }
  // The cap is set again, since it may have changed while the cache was kept aside.
  m_pclCache->SetByteCap(llGetCacheByteCap());
  m_bCacheEnabled = 1;
  *pbFresh = m_pclCache->llGetCount() == 0 ? 1 : 0;
  return 1;
}

void CNAWindowCursor::DisableCache() {
  m_bCacheEnabled = 0;
  for (CNARecordCache** ppclCache : {&m_pclCache, &m_pclAside, &m_pclStaging, &m_pclSpare}) {
    if (*ppclCache != nullptr) (*ppclCache)->nRelease();
    *ppclCache = nullptr;
  }
}

// The current cache is detached so that DisableCache lets go of the others but not this one.
void CNAWindowCursor::DisableCacheKeepingBlocks() {
  CNARecordCache* pclKept = m_pclCache;
  m_pclCache = nullptr;
  DisableCache();
  if (pclKept == nullptr) return;
  if (pclKept->llGetBytesHeld() > kSpareCacheMaxBytes) {
    pclKept->nRelease();
    return;
  }
  // Emptied now, so that no row of the browse closed outlives it (a record
  // still reading one of them takes its copy); the next browse finds it as
  // a cache just made finds itself.
  pclKept->EmptyFrom(0);
  // The drop bounds are widened to every row number, as a new cache would have them.
  pclKept->SetDropOldestBefore(LLONG_MIN);
  pclKept->SetDropNewestAfter(LLONG_MAX);
  m_pclSpare = pclKept;
}

int CNAWindowCursor::bStageWindow(INADataSourceDescription* piSource, long long llFirstRow) {
  if (m_pclStaging == nullptr) {
    int nStatus = 0;
    m_pclStaging = _pclNewCache(piSource, &nStatus);
    if (m_pclStaging == nullptr) return 0;
  }
  m_pclStaging->SetByteCap(llGetCacheByteCap());
  m_pclStaging->EmptyFrom(llFirstRow);
  // The cache's reference moves to m_pclAside. The AddRef below gives the staged cache a second
  // reference, since m_pclStaging also holds one.
  m_pclAside = m_pclCache;
  m_pclCache = m_pclStaging;
  m_pclCache->AddRef();
  return 1;
}

CNARecordCache* CNAWindowCursor::pclEndStaging(int bKeepStaged) {
  // No cache set aside means no window is staged, or the cache was let go meanwhile.
  if (m_pclAside == nullptr) return nullptr;
  CNARecordCache* pclStaged = m_pclCache;
  if (bKeepStaged) {
    // The roles change: the rows set aside go, their blocks stage the next.
    m_pclStaging->nRelease();
    m_pclStaging = m_pclAside;
    m_pclAside = nullptr;
    m_pclStaging->EmptyFrom(0);
    return nullptr;
  }
  m_pclCache = m_pclAside;
  m_pclAside = nullptr;
  // Gives back the extra reference; the pointer answered stays valid through m_pclStaging's
  // reference.
  pclStaged->nRelease();
  return pclStaged;
}

void CNAWindowCursor::SetCacheByteCap(long long llBytes) {
  m_llCacheCap = llBytes;
  // Only the current cache takes the new cap now; the staging cache takes it at its next
  // bStageWindow.
  if (m_pclCache != nullptr) m_pclCache->SetByteCap(llGetCacheByteCap());
}

long long CNAWindowCursor::llGetCacheByteCap() const {
  return m_llCacheCap >= 0 ? m_llCacheCap : kRecordCacheDefaultCap;
}

int CNAWindowCursor::bCacheHoldsCurrentRow() const {
  return m_bCacheEnabled && m_pclCache != nullptr && m_pclCache->bHolds(m_llCurrentRow) ? 1 : 0;
}

int CNAWindowCursor::bHasRows() const {
  return m_bWindowOpen || (m_pclCache != nullptr && m_pclCache->llGetCount() > 0) ? 1 : 0;
}

// The window state, command offset and row-number shift are left as they were.
void CNAWindowCursor::OnExecution() {
  m_llCurrentRow = -1;
  m_bWindowCutByCap = 0;
  m_llLimitReached = -1;
  m_llCapRows = 0;
  m_bMovedSinceExecute = 0;
  m_bMoreAfter = 0;
  m_bRowsPending = 0;
  m_bStartKnown = 1;
  m_llStartRow = 0;
  m_bKeptRowGone = 0;
  m_llOutsideRow = LLONG_MIN;
}

void CNAWindowCursor::OnClose() {
  m_llCurrentRow = -1;
  m_bWindowAtFirstRow = 1;
  m_bWindowOpen = 0;
  m_bRowsPending = 0;
  m_bWindowCutByCap = 0;
  m_llLimitReached = -1;
  m_llWindowBase = 0;
}

void CNAWindowCursor::OnWindowRan(long long llFirstRow) {
  // Each window run doubles the next one's count while windows grow.
  GrowWindows();
  m_bWindowOpen = 1;
  m_bRowsPending = 0;
  m_bMoreAfter = 0;
  m_llWindowBase = llFirstRow;
  m_bWindowAtFirstRow = llFirstRow <= 0;
}

void CNAWindowCursor::OnCutByCap(long long llHeld) {
  m_bWindowCutByCap = 1;
  m_llCapRows = llHeld;
}

void CNAWindowCursor::OnRestart(long long llCommandOffset) {
  m_llCommandOffset = llCommandOffset;
  m_bStartKnown = 1;
  m_llStartRow = 0;
  m_llCurrentRow = -1;
  m_bWindowCutByCap = 0;
  m_llLimitReached = -1;
}

void CNAWindowCursor::ShiftRowNumbers(long long llShift) {
  // The sentinels -1 and LLONG_MIN are not shifted, so they keep meaning "none".
  if (m_llCurrentRow >= 0) m_llCurrentRow += llShift;
  if (m_llOutsideRow != LLONG_MIN) m_llOutsideRow += llShift;
  m_llStartRow += llShift;
  m_llWindowBase += llShift;
  m_llNumbersShift += llShift;
}
