// CNAWindowCursor: where a statement's browse stands in its result and
// which window of it is read: the record cache holding the rows read, the
// bounds of the window open in the back end, the current row over the
// whole result, what is known of the result's start and end, and how many
// rows the next window takes (the window policy, given when the browse
// opens, and the windows that start small after a seek).
//
// The statement (CNAStatement) runs the windows and converts their rows;
// it hands the cursor each window run and each row stored, and asks it
// where the next window starts and how many rows it reads. The cursor
// itself never reaches the server.
//
// Rows are numbered over the whole ordered result, from 0 (see
// statements/statement.h).
//
// Ownership: one reference on its record cache; the policy is lent (the
// data access's, which outlives the statement holding the cursor).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_STATEMENTS_WINDOW_CURSOR_H_
#define KQ230_STATEMENTS_WINDOW_CURSOR_H_

#include <climits>

#include "statements/window_policy.h"

class CNARecordCache;
class INADataSourceDescription;
class INARecordCacheHeap;

// The most bytes a cache kept empty for the next browse may hold: the
// blocks a seek and a few reads fill; a cache grown by a long browse is let
// go rather than kept idle.
inline constexpr long long kSpareCacheMaxBytes = 64 * 1024;

class CNAWindowCursor {
 public:
  CNAWindowCursor() = default;
  ~CNAWindowCursor();
  CNAWindowCursor(const CNAWindowCursor&) = delete;
  CNAWindowCursor& operator=(const CNAWindowCursor&) = delete;

  // ---- The window policy
  // The policy the browse's windows follow (null: every window at the
  // command's own count). Not owned.
  void SetPolicy(CNAWindowPolicy* pPolicy) { m_pPolicy = pPolicy; }
  CNAWindowPolicy* pGetPolicyNoRef() const { return m_pPolicy; }
  // A row of nBytes of the server's bytes was read: the policy's longest
  // row follows it. (Inline: asked for every row a browse stores.)
  void OnRowBytes(int nBytes) {
    if (m_pPolicy != nullptr) m_pPolicy->RaiseLongestRow(nBytes);
  }
  // Windows that start small: the next window reads llRows rows, each one
  // after it twice as many, until the policy's count is reached (0: every
  // window at the policy's count).
  void SetFirstWindowRows(long long llRows) { m_llGrowingWindowRows = llRows > 0 ? llRows : 0; }
  // The count of the next window: llPolicy rows (<= 0: no limit), or
  // fewer while windows grow.
  long long llWindowCount(long long llPolicy) const;
  // A window ran: the next one, while windows grow, reads twice as many.
  void GrowWindows();
  // The count of the next window that goes on from a row's keys: the
  // command's limit llCommandLimit as the policy sizes it now, no more than
  // a cache cut by its cap held, fewer while windows grow.
  long long llKeysetWindowCount(long long llCommandLimit) const;
  // Where a window that ends on row llTarget starts: as many rows back as
  // the command's limit llCommandLimit (<= 0: no limit: the result's start),
  // or as a cache cut by its cap held.
  long long llEarlierWindowStart(long long llTarget, long long llCommandLimit) const;

  // ---- The record cache
  // Made on first need for the layout of piSource (one reference), its cap
  // set: 1 on; 0 when memory ran out; -1 when piSource gives no layout
  // (the browse stays on the server's result). *pbFresh: the cache holds no
  // row yet.
  int nEnableCache(INADataSourceDescription* piSource, int* pbFresh);
  // Off, the cache let go.
  void DisableCache();
  // Off, as DisableCache, but the cache, emptied, is kept aside when it
  // holds no more than kSpareCacheMaxBytes: the next nEnableCache takes it
  // with its blocks instead of making one (a statement run again at once,
  // as a seek after a seek: the layout is the statement's, which never
  // changes, and its blocks serve the next few rows without the heap).
  // DisableCache lets the one kept go.
  void DisableCacheKeepingBlocks();
  // (Both words read together: asked on every move.)
  int bIsCacheEnabled() const { return (m_pclCache != nullptr) & (m_bCacheEnabled != 0); }
  CNARecordCache* pclGetCacheNoRef() const { return m_pclCache; }
  // The cache when it is on, else null: both asked in one read.
  CNARecordCache* pclGetEnabledCacheNoRef() const { return m_bCacheEnabled ? m_pclCache : nullptr; }
  // Whether the cache is on and holds the current row.
  int bCacheHoldsCurrentRow() const;
  // The byte cap of the caches this cursor makes (-1: kRecordCacheDefaultCap).
  void SetCacheByteCap(long long llBytes);
  long long llGetCacheByteCap() const;
  void SetCacheDropsOldestRows(int bDrop) { m_bCacheDropsOldest = bDrop != 0; }
  int bCacheDropsOldestRows() const { return m_bCacheDropsOldest != 0; }
  void SetCacheHeapForTest(INARecordCacheHeap* pHeap) { m_pCacheHeap = pHeap; }
  // Whether rows can still be read: a window open in the back end, or rows
  // held by the cache.
  int bHasRows() const;
  // A window read forwards whose rows go before the rows held is stored
  // first in a cache of its own (the staging cache: made on first need with
  // piSource's layout, kept for the next such window), then moved into the
  // cache row by row, nearest first. bStageWindow puts the staging cache,
  // empty from row llFirstRow, in the cache's place and sets the cache
  // aside: 1; 0 when memory ran out (nothing changed). pclEndStaging puts
  // the cache back and answers the staging cache with the window's rows
  // (the cursor's; null when the cache was let go meanwhile). With
  // bKeepStaged the staging cache stays the cache instead, and the cache
  // set aside is emptied for the next window to stage (null answered).
  // REQUIRES: the cache is on (bStageWindow); a window staged
  // (pclEndStaging).
  int bStageWindow(INADataSourceDescription* piSource, long long llFirstRow);
  CNARecordCache* pclEndStaging(int bKeepStaged);

  // ---- The window open in the back end
  // An execution starts: no row, nothing known past the result's start,
  // no window cut.
  void OnExecution();
  // The result is closed: no window, back at the first row.
  void OnClose();
  // A window whose first row is llFirstRow ran and is open in the back end.
  void OnWindowRan(long long llFirstRow);
  // The window was read off or closed. A window closed before the browse
  // took all its rows leaves rows after the last row held to a later window.
  void OnWindowClosed() {
    if (m_bRowsPending) m_bMoreAfter = 1;
    m_bRowsPending = 0;
    m_bWindowOpen = 0;
  }
  // The open window is a stored result whose rows go into the cache as the
  // browse reaches them (1), or all of it has been taken (0).
  void SetRowsPending(int bPending) { m_bRowsPending = bPending; }
  // The rows of the window stopped at the cache's cap; llHeld: the rows
  // the cache held then.
  void OnCutByCap(long long llHeld);
  // The cache gave up rows at one end for the window just read (or a
  // window read backwards stopped at its cap) and holds llHeld: a later
  // window reaches about as far.
  void OnRowsGivenUp(long long llHeld) {
    if (llHeld > m_llCapRows) m_llCapRows = llHeld;
  }
  // The browse runs again from its first row, the command starting at
  // llCommandOffset.
  void OnRestart(long long llCommandOffset);
  int bIsWindowOpen() const { return m_bWindowOpen; }
  long long llGetWindowBase() const { return m_llWindowBase; }
  int bWindowAtFirstRow() const { return m_bWindowAtFirstRow; }
  int bWindowCutByCap() const { return m_bWindowCutByCap; }
  void SetWindowCutByCap(int bCut) { m_bWindowCutByCap = bCut; }
  // The row count at which the last window was cut by its limit; -1 when
  // it was not.
  long long llGetLimitReached() const { return m_llLimitReached; }
  void SetLimitReached(long long ll) { m_llLimitReached = ll; }
  // Where first counts from: the command's own start offset (the window the
  // data access chose), 0 without one.
  long long llFirstRowOfCommand() const { return m_llCommandOffset > 0 ? m_llCommandOffset : 0; }
  void SetCommandOffset(long long ll) { m_llCommandOffset = ll; }
  // Whether a later window can bring rows (one was cut by its limit or by
  // the cap, or one before the rows held replaced them).
  int bMoreWindows() const { return m_llLimitReached >= 0 || m_bWindowCutByCap || m_bMoreAfter; }

  // ---- Where the browse stands
  // The current row (-1: none, also after a move ran off either end).
  long long llGetCurrentRow() const { return m_llCurrentRow; }
  void SetCurrentRow(long long ll) { m_llCurrentRow = ll; }
  // Out of range, the row the browse stands at (one past the last row, or
  // one before the first); LLONG_MIN: none.
  long long llGetOutsideRow() const { return m_llOutsideRow; }
  void SetOutsideRow(long long ll) { m_llOutsideRow = ll; }
  // Where a relative move starts: the current row, else where the browse
  // left its rows.
  long long llMovesFrom() const {
    return m_llCurrentRow >= 0 || m_llOutsideRow == LLONG_MIN ? m_llCurrentRow : m_llOutsideRow;
  }
  // No move since the last execution: next starts at the command's first
  // row.
  int bMovedSinceExecute() const { return m_bMovedSinceExecute; }
  void SetMovedSinceExecute() { m_bMovedSinceExecute = 1; }

  // ---- Keyset windows
  // Whether where the result starts is known (llGetStartRow: no row below).
  int bStartKnown() const { return m_bStartKnown; }
  long long llGetStartRow() const { return m_llStartRow; }
  void SetStart(int bKnown, long long llStartRow) {
    m_bStartKnown = bKnown;
    m_llStartRow = llStartRow;
  }
  // Where the result starts is no longer known (every row number moved).
  void ForgetStart() { m_bStartKnown = 0; }
  // Rows after the last row held are still to be read (a window before
  // the rows held replaced them).
  int bMoreAfter() const { return m_bMoreAfter; }
  void SetMoreAfter(int bMore) { m_bMoreAfter = bMore; }
  // The row a browse was rebuilt from was deleted meanwhile.
  int bKeptRowGone() const { return m_bKeptRowGone; }
  void SetKeptRowGone(int bGone) { m_bKeptRowGone = bGone; }
  // Every row number moved up by llShift (a window before the rows held).
  void ShiftRowNumbers(long long llShift);
  // How far row numbers moved in all since the cursor was made: a caller
  // holding a row number across a window adds what it moved meanwhile.
  long long llGetNumbersShift() const { return m_llNumbersShift; }

 private:
  // A cache of piSource's layout (one reference, the caller's), with the
  // test's heap; null with *pnStatus 0 when memory ran out, -1 without a
  // layout.
  CNARecordCache* _pclNewCache(INADataSourceDescription* piSource, int* pnStatus);

  CNAWindowPolicy* m_pPolicy = nullptr;
  // The record cache and the rules it is made with.
  CNARecordCache* m_pclCache = nullptr;
  int m_bCacheEnabled = 0;
  long long m_llCacheCap = -1;  // -1: the cache's default
  bool m_bCacheDropsOldest = true;
  INARecordCacheHeap* m_pCacheHeap = nullptr;
  // The staging cache (one reference), and while a window is staged the
  // cache set aside (the reference m_pclCache held).
  CNARecordCache* m_pclStaging = nullptr;
  CNARecordCache* m_pclAside = nullptr;
  // The cache of the browse closed last, empty, for the next one (one
  // reference; DisableCacheKeepingBlocks).
  CNARecordCache* m_pclSpare = nullptr;
  // The window open in the back end: its first row over the whole result,
  // whether it was cut by its limit or by the cache's cap, and the command's
  // own start offset (what the first window began at).
  long long m_llWindowBase = 0;
  int m_bWindowOpen = 0;
  int m_bRowsPending = 0;
  int m_bWindowAtFirstRow = 1;
  int m_bWindowCutByCap = 0;
  long long m_llLimitReached = -1;
  long long m_llCommandOffset = -1;
  // Rows one filling of the cache up to its cap held: how far back an
  // earlier window starts.
  long long m_llCapRows = 0;
  // The count of the next window while windows grow; 0: the policy's.
  long long m_llGrowingWindowRows = 0;
  long long m_llCurrentRow = -1;
  long long m_llOutsideRow = LLONG_MIN;
  int m_bMovedSinceExecute = 0;
  int m_bStartKnown = 1;
  long long m_llStartRow = 0;
  int m_bMoreAfter = 0;
  int m_bKeptRowGone = 0;
  long long m_llNumbersShift = 0;
};

#endif  // KQ230_STATEMENTS_WINDOW_CURSOR_H_
