// CNAStatement: the query engine of one data access: it holds one SQL
// command, runs it through a back-end statement (CNAStatementSQL, made by
// the driver's SQL side for the data access's connection) and moves through
// its rows, filling the data access's current record column by column from
// the current row, either straight on the server's result or through its
// record cache (CNARecordCache).
//
// Rows are numbered over the whole ordered result, from 0, whatever window
// of it the command's row limit and start offset select: a window that
// starts at offset k holds rows k, k+1, ... First counts from the command's
// own start (the data access places a window there to reach a far row), and
// so does the first next after an execution; last is the last row of the
// whole result. A browse with a unique order moves across windows: a move
// past the end of a window cut by its limit runs the next one (the same
// command at the offset after it), a move before its first row runs an
// earlier one.
//
// Without a record cache the result is stored in the client library (store
// mode) and a move seeks in it. With the cache on, each window is read with
// the client's streaming mode and drained into the cache in the same call:
// nothing stays open on the connection and the rows are kept once, packed.
// The cache is bounded (kRecordCacheDefaultCap unless lowered) on every
// browse: a window stops at the cap, and a browse forwards gives up its
// oldest rows; past the cap a browse whose order tells its rows apart goes
// on from the keys of a row, any other by the rank of its rows.
//
// Where the browse stands and which window it reads (the record cache, the
// window's bounds, the current row, the window policy) is the state of its
// window cursor (statements/window_cursor.h): the statement runs the
// windows and converts their rows, and keeps the execution and parse state.
//
// The cell road: when a result is open, each column of the record gets its
// cell's place in the row and its slot writer (items/slot_writer.h), once
// per shape of result (a result whose columns the back end found described
// as the one before keeps the plan: the writes' RETURNING rows, one per
// add, are planned once); each row's cells are then taken from the back end together
// (bGetRowCells) and written into the record's slots, a cell the writer does
// not take going through the column's holder. bGetSQLColumnValue, the road
// of one cell at a time, stays for callers outside the row.
//
// Ownership: counted (CInterf, born at 0). One reference on its connection,
// its error object, its back-end statement, its command, search, filter and
// original record value (its window cursor holds the record cache); the data
// access and its record are not counted (the data access owns both and
// outlives its statements, and detaches itself before it lets one go).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_STATEMENTS_STATEMENT_H_
#define KQ230_STATEMENTS_STATEMENT_H_

#include <memory>
#include <string>
#include <vector>

#include "core/wide_string.h"
#include "driver/reference_counted.h"
#include "items/column.h"
#include "items/slot_writer.h"
#include "items/statement_interface.h"
#include "kq230/parse_direction.h"
#include "kq230/read_flags.h"
#include "sqlbuilder/browse_select.h"
#include "sqlbuilder/filter.h"
#include "statements/record_cache.h"
#include "statements/statement_sql.h"
#include "statements/window_cursor.h"

class CAny;
class CNAColumn;
class CNACommand;
class CNAConnectionDescription;
class CNAError;
class CNARecherche;
class CNARecordCache;
class CNAWindowPolicy;
class INARecordCacheHeap;
class CNATableCache;
class CNATableCacheIndex;
class CNARecordIdLayout;
class CNARowIdBytes;
class CNARecordValueBase;
class CNAStatementsDataAccess;
class CNAZBRecord;
enum eOPEXPRESSION : int;
class CSQLParserInfo;
class INADataSourceDescription;
class ISQLParserInformation;
template <class T>
class CNARefArray;
template <class T>
class CTTableau;

class CNAStatement : public CNAStatementBase {
 public:
  // An UPDATE that touched no row of a record read: user error 13 of the
  // driver's module, added with error type 9, debug message 28591.
  static constexpr unsigned int kTypeUpdateTouchedNothing = 9;
  static constexpr unsigned int kDebugUpdateTouchedNothing = 28591;
  // Query kinds of a command.
  static constexpr int kQuerySelect = 1;
  static constexpr int kQueryUpdate = 2;

  // The statement of a data access: its description's record, its
  // connection; with an error object, the back-end statement is made at
  // once (when none can be had the error says out of memory and the
  // statement is still made: bExecuteDirect tries again).
  CNAStatement(CNAStatementsDataAccess* pclDataAccess, CNAError* pclError);
  // A statement without data access (the record set with SetRecord): the
  // back-end statement is made on the first execution.
  CNAStatement(CNAConnectionDescription* pclConnection, CNAError* pclError);
  ~CNAStatement() override;
  CNAStatement(const CNAStatement&) = delete;
  CNAStatement& operator=(const CNAStatement&) = delete;

  // ---- CNAStatementBase
  // The current row's cell as its column's holder reads it: the back-end
  // statement's bGetValue (user error 7 without a back-end statement).
  int bGetSQLColumnValue(CNAConvertVariant* pclValue, unsigned int nColumn) override;
  unsigned int nGetBindDefineFlag() const override { return m_nBindDefineFlag; }
  CNARecord* pclGetRecordNoRef() const override { return m_pclRecord; }

  void SetRecord(CNARecord* pclRecord) {
    // The windows' command holds the record's columns through its
    // parameters: it goes with the record.
    if (pclRecord != m_pclRecord) m_refWindowCommand.Reset();
    m_pclRecord = pclRecord;
    m_bCellPlanReady = 0;
    m_nCellPlanLazyResult = 0;
  }
  // The description the record cache lays its rows out by (the data
  // access's, taken at construction; not counted).
  void SetDataSource(INADataSourceDescription* piSource) { m_piSource = piSource; }
  void SetBindDefineFlag(unsigned int nFlags) { m_nBindDefineFlag = nFlags; }
  // Tests without a server: the back-end statement this statement runs on
  // (one reference taken; the one it had is let go).
  void SetStatementSQLForTest(CNAStatementSQL* pclStatementSQL);
  CNAConnectionDescription* pclGetConnection() const { return m_pclConnection; }
  CNAError* pclGetError() const { return m_pclError; }
  CNAStatementsDataAccess* pclGetDataAccessNoRef() const { return m_pclDataAccess; }
  // The data access lets the statement go: no call back any more, and no
  // use of its record or description, which go with it.
  void DetachDataAccess() {
    m_pclDataAccess = nullptr;
    m_pclRecord = nullptr;
    m_piSource = nullptr;
    m_clCursor.SetPolicy(nullptr);
    m_bCellPlanReady = 0;
    m_nCellPlanLazyResult = 0;
    m_refWindowCommand.Reset();
  }

  // ---- Lifecycle, execution and fetching (statement.cc, statement_fetch.cc)
  // Close, no longer positioned, the command released.
  virtual void ResetQuery();
  // Frees the result and the record-save state: not started, no current
  // row, cache off, window back at the first row, filter save cleared (the
  // filter itself stays), back-end statement reset.
  virtual void Close();
  // Close, for a browse of the same statement opened at once (a seek after
  // a seek): the record cache, emptied, keeps its blocks for it while they
  // are few (CNAWindowCursor::DisableCacheKeepingBlocks).
  void CloseKeepingCacheBlocks();
  // Runs the current command: Close first when a parse started; an empty
  // command succeeds without a server call. After a SELECT that yields
  // columns, a data access without description builds the imported one
  // from this statement. 1, or 0 with the error.
  virtual int bExecute(NA_WRITEPARSEFLAGS nFlags, int nPrepareMode);
  // Makes pclCommand the current command (one reference), then bExecute.
  // The browse's SELECT built before goes with its keyset windows.
  virtual int bExecuteDirectNewCommand(CNACommand* pclCommand, NA_WRITEPARSEFLAGS nFlags,
                                       int nPrepareMode);
  // Runs the command's text as it stands (an empty text: success, no
  // server call); with the cache on, the window is drained into the cache.
  // An UPDATE that touched no row while a record is current fails (user
  // error 13).
  virtual int bExecuteDirect(NA_WRITEPARSEFLAGS nFlags, int nPrepareMode);
  // Executes, fetches the first row, reads the first nCount columns into
  // pValues and closes in every case. A result without rows succeeds with
  // the values untouched.
  virtual int bExecuteAndFetch(CAny* pValues, int nCount, int nPrepareMode);
  // Executes the current command and reads column nColumn of its first row
  // into pValue; Close in every case. No row: 1, value untouched.
  virtual int bGetRequestedValue(CAny* pValue, unsigned int nColumn);
  int bExecuteAndFetchColumn(CAny* pValue, unsigned int nColumn);
  // Fetches one row of the back-end result and reads column nColumn as a
  // language value. At the end of the rows: user error 7.
  virtual int bGetResultValue(CAny* pValue, unsigned int nColumn);
  // The current row's cell as a language value (the back end's reading).
  virtual int bGetSQLColumnValue(CAny* pValue, unsigned int nColumn);
  // 1: a stored result and the record cache both move backwards.
  virtual int bCanFetchBackward() { return 1; }
  // The number of rows the command selects, without its window (row limit
  // and start offset): a COUNT(*) over it, or, for a query's data access on
  // a connection that runs no sub-query, its rows streamed from the server
  // one by one and counted (none is kept). The query is reset and the cache
  // switched off first; the command stays the current one. -1 with 0 on
  // failure. A query read as given (kOptionQueryAsGiven) is never run again
  // to be counted, by either road: user error 39, nothing sent
  // (bCountRunRows counts it).
  virtual int bGetNbEnr(long long* pllCount);
  // The rows of the result as its run gave them, counted where they are
  // held (the record cache holding the whole result, or the stored result
  // still open), without a move and without a word to the server: 1 with
  // *pllCount; 0 when they are no longer all held (nothing raised).
  int bCountRunRows(long long* pllCount) const;
  // The count as a COUNT(*) over the command's SELECT as a derived table.
  int _bCountWithSubQuery(long long* pllCount);
  // The count by the command's rows streamed and counted (the road of a
  // server without sub-queries).
  int _bCountByStreaming(long long* pllCount);
  // The count a COUNT(*) column gave, whatever language type it came as
  // (an integer of any width, a decimal, a text): its decimal digits, a
  // 64-bit count. 1 with *pllCount; 0 for NULL, a sign, anything that is no
  // whole number, or a count past 2^63 - 1 (*pllCount then untouched).
  static int s_bReadCount(CAny* pValue, long long* pllCount);
  // Whether a browse of this statement wants the record cache; base: 0.
  virtual int bDefaultParseNeedRecordCache() { return 0; }
  // The move without the public bookkeeping: on the cache when it is on,
  // else on the stored result.
  virtual int _bFetch(eNA_PARSEDIRECTION eDirection, long long llStep);
  // Writes into pclCommand "SELECT COUNT(*) FROM (" the current command's
  // text ") KQ_COUNT". 0 without a current command.
  virtual int _bBuildQueryCOUNT(CNACommand* pclCommand);
  // Fills the current record from the current row.
  virtual int _bUpdateNARecord() { return _bUpdateNARecordFromDB(); }
  // Each column in order, up to the first composed key, reads its cell of
  // the current row: by its writer's function straight into its slot when
  // the plan gives it one and the writer takes the cell, else through
  // _bSetColumnFromCell; the first failure stops and is the result. A
  // result without a column the record reads is user error 50 before any
  // column is written.
  virtual int _bUpdateNARecordFromDB();
  // The state word of the row filled last from the current row:
  // kRecordValueKeyCut when an identifier text of it read cut (the record's
  // key then names another row, or none), else 0. A record refilled by
  // _bUpdateNARecordFromDB outside a move takes it as its state.
  int nGetFilledKeyCut() const { return m_nFilledKeyCut; }

  // ---- The cell road (statement.cc)
  // One column of the record and its cell, worked out once per result.
  struct stCellPlan {
    CNAColumn* pclColumn = nullptr;  // the record's (not counted)
    unsigned int nCell = 0;          // its place in the result's row
    stCellFacts stFacts;             // what the result column's cells are
    stSlotWriter stWriter;           // its slot's writer (none: the holder)
    // The straight road of a cell that its writer takes: the holder over the
    // column's slot (not counted) and the column's defined flag in the
    // record's flag field. Null: every cell takes the column's road.
    CNAConvertVariant* pclDirect = nullptr;
    int nFlagByte = 0;
    unsigned char byFlagMask = 0;
  };
  // The part of a plan's column that every row reads on the roads past
  // the row writer, packed apart from the rest (m_aCellSteps, same order as
  // m_aCellPlan); the row writer reads m_aSlotSteps, the same order again.
  struct stCellStep {
    unsigned int nCell = 0;
    // A memo's defined flag, learnt with its road (bMemoMark).
    int nFlagByte = 0;
    unsigned char byFlagMask = 0;
    // A memo's present mark held here, as the column gave it with its road
    // (CNAColumn::bGetMemoMark), its flag above and its slot's place; false:
    // the column marks the memo itself.
    bool bMemoMark = false;
    int nMemoSlotOffset = -1;
    int nMemoSlotSize = 0;
    // Worked out with the places: where the slot ends (offset + size), and
    // whether it can lie in a values area at all (neither negative), so that
    // a row tests only the area's end; the bytes its present mark zeroes.
    uint32_t dwMemoSlotEnd = 0;
    bool bMemoSlot = false;
    unsigned char nMemoMarkBytes = 0;
    // A memo whose non-empty cells take one step of its holder: the road
    // its column chose for this result's cells, learnt from the column's
    // first such cell, and the column's road serial read with it (another
    // serial: the column's road again). Null: not such a memo.
    CNAColumn::eMemoRoad eMemoRoad = CNAColumn::kMemoRoadUnchosen;
    CNAColumn* pclMemo = nullptr;  // the record's (not counted)
    unsigned int nMemoRoadSerial = 0;
  };
  // How many cell plans this statement has worked out (tests, dumps): one
  // per shape of result, not one per result.
  unsigned int nGetCellPlansMade() const { return m_nCellPlansMade; }
  // Writes stCell's column from its cell p (null for NULL) of n bytes. 1, or
  // 0 with the holder's error. The cells a column's writer takes go
  // straight into the slot instead, unless _bCellsStraightIntoSlots says no.
  // bMemoStepTried: a memo's one step was tried on this cell and declined.
  virtual int _bSetColumnFromCell(const stCellPlan& stCell, const char* p, unsigned long n,
                                  bool bMemoStepTried);
  // Whether the plan lets a writer put cells straight into slots (1), or
  // sends every cell through _bSetColumnFromCell (a statement that watches
  // each cell). Asked once per plan.
  virtual int _bCellsStraightIntoSlots() const { return 1; }
  // The road of the plan's row writer (SlotWriter_pfnRowWriter): the SSE2
  // one where the processor has it. Asked once per plan.
  virtual eCELLTEXTROAD _eRowWriterRoad() const { return CELLTEXT_SSE2; }
  // Cached row llRow into the original record, then into the current one.
  virtual int _RestaureRecordFromCache(long long llRow);
  // Base: nothing.
  virtual void _SetBestCacheMethod() {}

  // The public move: directions swapped for a command in inverted order,
  // found and out of range set, the row as read kept as the original record
  // and, with bUpdate, the data access told. *pllMoved (may be null): the
  // rows moved; for a move of more than one row that ran off an end, the
  // rows it passed before it did (0 when it stood on the last one). 1, or 0
  // with the error (out of range then).
  int bFetch(eNA_PARSEDIRECTION eDirection, int bUpdate, long long llStep, long long* pllMoved);
  // bFetch of one row with no count of rows moved: the same move and
  // answers by a shorter road (the data access's for the server's NEXT and
  // PREVIOUS).
  // REQUIRES: bStepsAsItIs(), asked just before (no table cache, search or
  // filter: the road does not look for them).
  int bStep(eNA_PARSEDIRECTION eDirection, int bUpdate);
  // The direction a move takes over the rows of a command that sorts
  // against the browse (first and last, next and previous swapped).
  static eNA_PARSEDIRECTION s_eInvertedDirection(eNA_PARSEDIRECTION e);
  // bFetch by one row, then the first min(nCount, columns) columns of the
  // current record into pValues; *pbOutOfRange (may be null) the verdict.
  int bFetchData(eNA_PARSEDIRECTION eDirection, int* pbOutOfRange, CAny* pValues, int nCount);
  // Cache on: made on first need (one reference); off: emptied and freed.
  void EnableCache(int bOn);
  int bIsCacheEnabled() const { return m_clCursor.bIsCacheEnabled(); }
  CNARecordCache* pclGetRecordCacheNoRef() const { return m_clCursor.pclGetCacheNoRef(); }
  // The byte cap of the record caches this statement makes (tests lower
  // it; the default is kRecordCacheDefaultCap).
  void SetCacheByteCap(long long llBytes);
  // A browse forwards that reaches the cap gives up the oldest rows of its
  // cache, keeping the rows it just read (on, the default). Off: the cache
  // keeps the first rows it took and refuses past the cap (a load that must
  // hold a whole result, or know it cannot).
  void SetCacheDropsOldestRows(int bDrop) { m_clCursor.SetCacheDropsOldestRows(bDrop); }
  int bCacheDropsOldestRows() const { return m_clCursor.bCacheDropsOldestRows(); }
  // Where the record caches this statement makes take their blocks (tests
  // make memory run out; null: the default heap). Not owned.
  void SetCacheHeapForTest(INARecordCacheHeap* pHeap) { m_clCursor.SetCacheHeapForTest(pHeap); }
  // Windows that start small: the next window reads llRows rows, each one
  // after it twice as many as the one before, until the window policy's
  // count (the command's row limit, or the data access's count for the next
  // window) is reached; from there on every window takes the policy's count.
  // 0: every window at the policy's count. Stays until set again (the data
  // access sets it at each opening of a browse).
  void SetFirstWindowRows(long long llRows) { m_clCursor.SetFirstWindowRows(llRows); }
  // The window policy this browse's windows follow (the data access's,
  // given when it opens a browse; null: the command's own count). Not
  // owned.
  void SetWindowPolicy(CNAWindowPolicy* pPolicy) { m_clCursor.SetPolicy(pPolicy); }
  // The windows of this execution go on by the rank of their rows (offset
  // windows), never from a row's keys: the data access's word for an order
  // whose values the record does not hold as the server compares them (a
  // FLOAT or DOUBLE, an ENUM or SET, a time finer than the millisecond).
  // Set after the SELECT is built (which keeps the keys' order anew).
  void ForgoKeysetWindows() { m_clBrowseSelect.SetKeysetOrder(0); }
  // The parts of the browse's SELECT last built (its condition: the search's
  // and filter's, with their parameters).
  const CNABrowseSelect& GetBrowseSelect() const { return m_clBrowseSelect; }

  // ---- The table cache (statement_table_cache.cc)
  // Browses on the table cache in pclIndex's order (one reference on the
  // cache; the index is the cache's): the moves take their rows from it,
  // never from the server, and the statement's own record cache goes. The
  // cursor starts outside the rows; nothing is found by a seek yet. Null
  // leaves the table cache.
  void SetTableCache(CNATableCache* pclCache, CNATableCacheIndex* pclIndex);
  CNATableCache* pclGetTableCacheNoRef() const { return m_pclTableCache; }
  CNATableCacheIndex* pclGetTableCacheIndexNoRef() const { return m_pclTableCacheIndex; }
  // A seek on the table cache: the cursor on the first key not below the
  // first nSeekBytes bytes of pKey; that row and every row the browse
  // reaches after it is found when its key begins with pKey's first
  // nFoundBytes bytes (0: every row), or, with bFindsNone (a value that no
  // row can hold), never. 1 (out of range past the last key), or 0 with
  // the error.
  // REQUIRES: on the table cache; pKey holds the index's key size.
  int bSeekOnTableCache(const unsigned char* pKey, unsigned int nSeekBytes,
                        unsigned int nFoundBytes, int bUpdate, int bFindsNone = 0);
  // The same for a range of keys: the cursor on the first key not below
  // pLow; the rows found are those whose key is not below pLow and is below
  // pHigh (null: no upper bound).
  // REQUIRES: on the table cache; pLow and pHigh hold the index's key size.
  int bSeekRangeOnTableCache(const unsigned char* pLow, const unsigned char* pHigh, int bUpdate);
  // A seek that no row answers in either direction (the server compares
  // the item with NULL): nothing found, out of range, and every move on
  // from it out of range until the browse starts again from an end.
  // REQUIRES: on the table cache.
  int bSeekNoneOnTableCache();
  // The browse on the table cache to row llRow of its rows (a saved
  // position coming back): 0 with the error when the index holds no such
  // row. With bOneRow, the row is the browse's only one (a read by record
  // number): a move on from it is out of range.
  int bGoToTableCacheRow(long long llRow, int bUpdate, int bOneRow = 0);
  // The browse on the table cache to rank llRank of its index (0 first).
  int bGoToTableCacheRank(long long llRank, int bUpdate);
  // The rank of the browse's row in its index and the rows of the index;
  // 0 when not on the table cache or out of range.
  int bGetTableCacheRank(long long* pllRank, long long* pllCount) const;
  // A row of the last load could not be read (a cell the record cannot
  // take): its rows cannot be handed to a table cache.
  int bHasUnreadableRows() const { return !m_aUnreadableRows.empty(); }

  // ---- Parse state
  int HEndehors() const { return m_bOutOfRange; }
  int EvalHTrouve() const { return m_bFound; }
  // Out of range, the end of its rows that a move ran the browse off, in
  // the browse's own order (a command in inverted order changes nothing),
  // with kRanOffBesideRow when it ran off beside its row as read: a step of
  // one from that row, which was the end row then, or a read further out
  // from beside it. A browse rebuilt from its row as read comes back in on
  // that row (beside it) or at that end (not), and goes further out from
  // that row (beside it) or not at all (not); a seek on the table cache
  // past every key stands after its last row too. kRanOffNone on a row,
  // and out of range by any other way (a row read again gone, a state
  // handed to it, a move straight after a rebuild under another filter):
  // the row as read then tells where the browse stands.
  static constexpr int kRanOffNone = 0;
  static constexpr int kRanOffBeforeFirst = 1;
  static constexpr int kRanOffAfterLast = 2;
  static constexpr int kRanOffBesideRow = 4;
  int nGetRanOffEnd() const { return m_bOutOfRange ? m_nRanOffEnd & kRanOffMask : kRanOffNone; }
  // The whole word, to be put back as it was by a move that is undone (a
  // search's step that failed in its next part), or after a rebuild that
  // brings the browse back where it stood.
  int nGetRanOffState() const { return m_nRanOffEnd; }
  void RestoreRanOffState(int nState) { m_nRanOffEnd = nState; }
  int bIsParseStarted() const { return m_bParseStarted; }
  int bIsPositioned() const { return m_bPositioned; }
  // The current row (over the whole result; -1: none, also after a move
  // ran off either end).
  long long llGetCurrentRow() const { return m_clCursor.llGetCurrentRow(); }
  // The row count at which the last window was cut by its limit; -1 when
  // it was not.
  long long llGetLimitReached() const { return m_clCursor.llGetLimitReached(); }
  int bWindowStartsAtFirstRow() const { return m_clCursor.bWindowAtFirstRow(); }
  // The browse item (empty for the record-number statement).
  const wchar_t* pszGetBrowseItem() const { return m_strBrowseItem.pszGet(); }
  void SetBrowseItem(const wchar_t* pszItem);
  // Whether the last SELECT built was completed to a unique order (rows in
  // windows can then be found again).
  int bHasUniqueOrder() const { return m_bUniqueOrder; }
  void SetUniqueOrder(int bUnique) { m_bUniqueOrder = bUnique ? 1 : 0; }
  CNAStatementSQL* pclGetStatementSQLNoRef() const { return m_pclStatementSQL; }

  // ---- What the data access keeps on a browse statement
  // Statement flag: the statement keeps its own browse (a pending
  // automatic filter does not move it to the table cache).
  static constexpr unsigned int kStatementOwnBrowse = 0x2;
  void SetStatementFlags(unsigned int nFlags) { m_nStatementFlags = nFlags; }
  unsigned int nGetStatementFlags() const { return m_nStatementFlags; }
  // The read flags of the browse's start.
  void SetParseFlags(NA_WRITEPARSEFLAGS nFlags) { m_nParseFlags = nFlags; }
  NA_WRITEPARSEFLAGS nGetParseFlags() const { return m_nParseFlags; }
  // The lock the next moves take (the data access applies it).
  int bSetLockType(int nLockType) {
    m_nLockType = nLockType;
    return 1;
  }
  int nGetLockType() const { return m_nLockType; }
  // 0: the browse goes on as it is; 2: it must be rebuilt from the row it
  // read last before the next move.
  int nGetParseNeedUpdate() const { return m_nParseNeedUpdate; }
  void SetParseNeedUpdate(int nCause) { m_nParseNeedUpdate = nCause; }
  // What HEndehors and EvalHTrouve answer until the next move: a browse
  // handed a row it did not read itself (a change of browse item) stands
  // on it.
  void SetBrowseState(int bOutOfRange, int bFound) {
    m_bOutOfRange = bOutOfRange ? 1 : 0;
    m_bFound = bFound ? 1 : 0;
    m_nRanOffEnd = bOutOfRange ? kRanOffNone : kStoodOnRow;
  }
  // Whether a browse can be rebuilt from its row as read: its order tells
  // every row apart.
  int bCanUpdateParse() const { return m_bUniqueOrder; }
  // Whether rows can still be read from the result (open in the back end
  // or held by the cache).
  int bHasOpenResult() const;
  // Whether windows of this browse go on from the keys of a row: a SELECT
  // on the table whose order tells every row apart.
  int bKeysetWindows() const;
  // Runs the browse again from its row as read (pclGetOriginalRecordValueNoRef),
  // its current command as the data access built it: with
  // NA_PARSE_NEXT the rows after that row follow, with NA_PARSE_PREVIOUS
  // those before it precede, with NA_PARSE_CURRENT the next move reads it
  // again (bKeptRowGone tells when it was deleted meanwhile: the next row
  // then comes). Without the record cache or keyset windows the browse runs
  // from its start and walks to the row; the row gone, it stands before its
  // first row in the item's order. A move in the direction asked follows.
  // 1, or 0 with the error (no row read yet: user error 7).
  int bExecuteFromKeptRow(eNA_PARSEDIRECTION eDirection);
  int bKeptRowGone() const { return m_clCursor.bKeptRowGone(); }
  // The rows of the browse (its search and filter, no window), or those
  // before its row as read (by the server's bytes of its order cells when
  // it has them), counted on the server into *pllCount. Only a browse with
  // keyset windows: user error 8 otherwise.
  int bCountRows(int bBeforeKeptRow, long long* pllCount);
  // The server's bytes of a row's order cells, as a saved position keeps
  // them with its row: nCells cells, one per order item of the browse
  // they were read in.
  struct stRowKeys {
    CNABrowseSelect::stRawKeys stCells;
    int nCells = 0;
  };
  // Moves onto the cached row with the identifier of pclRow when the cache
  // holds it (1); 0, and nothing changed, when it does not. Two key texts
  // that differ only where the record cuts them build one identifier: a
  // cached row is pclRow's only when both or neither read cut
  // (kRecordValueKeyCut) and, with pKeys (may be null), of the same order
  // cells.
  int bGoToCachedRow(const CNARecordValueBase* pclRow, const stRowKeys* pKeys = nullptr);
  // ---- Rows the data access wrote (statement_write.cc)
  // The state word of a cached row deleted since it was read: every move
  // steps over it.
  static constexpr int kRowStateDeleted = -2;
  // The row whose identifier (the record's identifier layout, as the cache
  // keys its rows) is the nId bytes at pbyId was written: when the cache
  // holds it, it is refreshed where it stands from the record's current
  // row (its key cells dropped), or, with bDeleted, marked deleted. pclRow
  // (may be null: the record's current row) is the row as written when
  // another data access of the table wrote it. 1 when the cache held it.
  // A row not held is let go as bHoldsWrittenRow tells.
  int bOnRowWritten(const unsigned char* pbyId, unsigned int nId, int bDeleted,
                    const CNARecordValueBase* pclRow = nullptr);
  // The row whose identifier is the nId bytes at pbyId was written, or may
  // have been (its answer lost): 1 when the record cache holds it, for the
  // caller to refresh or let go. Else nothing of the browse may show it as
  // it was: a window read row by row closes (as bOnRowWritten's), and a
  // browse without the record cache, on keyset windows, goes on from its
  // row as read at its next read (nGetParseNeedUpdate).
  int bHoldsWrittenRow(const unsigned char* pbyId, unsigned int nId);

  // The current record, read again by another statement (a record lock's
  // read FOR UPDATE), replaces the cache's copy of the row the browse stands
  // on, so that a move back onto it reads it as it now stands. 1, also when
  // the browse keeps no cache or stands on no row; 0 when the cache refused
  // it (its copy then goes on as it was).
  int bRecacheCurrentRow();
  // The browse stands out of range (a row read again that was deleted).
  void MarkOutOfRange() {
    m_bOutOfRange = 1;
    m_bFound = 0;
    m_nRanOffEnd = kRanOffNone;
  }
  // After a move of one row in eDirection (next or previous, as the data
  // access asked it) that came onto the current row from out of range:
  // back out of range beside that row, on the side the move came from, so
  // that the same move reaches it again and the other runs off the end.
  // 0, nothing changed, for any other move, without a current row, or on
  // the table cache.
  int bStandOutsideBeside(eNA_PARSEDIRECTION eDirection);

  // ---- The browse's SELECT and its ORDER BY (statement_select.cc)
  // The statement writes the SELECT of a browse on its record's table (or
  // on the query of a query data access) into a command: the select list,
  // " FROM " and the data access's table text, the WHERE of a search or
  // filter, and an ORDER BY on the browse item completed with the record's
  // order columns until no two rows can tie, so that a browse cut into
  // windows and continued from its last row neither skips nor repeats one
  // (bHasUniqueOrder tells whether it got there). The data access then sets
  // the row limit and start offset on the same command.

  // Options: complete the ORDER BY to a unique order on an ascending (bit 0)
  // and on a descending (bit 1) browse. Both are set at construction.
  static constexpr unsigned int kOptionUniqueOrderAscending = 0x1;
  static constexpr unsigned int kOptionUniqueOrderDescending = 0x2;
  // Option: the data access's query runs as it was written, without
  // correction (its text is not rewritten: a condition is put around it,
  // never into it, and its own ORDER BY is not written again). Clear at
  // construction; the data access sets it for such a query.
  static constexpr unsigned int kOptionQueryWithoutCorrection = 0x4;
  // Option: the data access's query is read as the server gives it: its
  // text alone, never ordered, windowed or wrapped. Clear at construction.
  static constexpr unsigned int kOptionQueryAsGiven = 0x8;
  // The read flags that act on the ORDER BY (kReadKeepQueryOrder,
  // kReadNoUniqueOrder): include/kq230/read_flags.h.

  // Makes pclCommand the statement's current command (one reference), no
  // unique order yet (SetUniqueOrder(0)), and writes into it, on a table,
  // "SELECT " (no DISTINCT on a table), the record's select list, then
  // _bBuildQuerySELECTFromTable; on a query data access, every column of
  // the record as a define, then _bBuildQuerySELECTFromQuery (a data access
  // without parsed query is user error 8). pszItem (null or empty: no ORDER
  // BY on a table, the browse item on a query) is the browse item's name;
  // pclWhere (may be null) a condition from bGetClauseWHERE. 1, or 0 with
  // the error in the statement's error object; the command then holds what
  // was written before the failure.
  // REQUIRES: pclCommand non-null, on the statement's connection.
  virtual int bBuildQuerySELECT(CNACommand* pclCommand, unsigned int nFlags,
                                const wchar_t* pszItem, int bAscending, CNACommand* pclWhere);
  // Whether the browse's SELECT value (m_clBrowseSelect) writes
  // pclCommand's text whole, as bBuildQuerySELECT last wrote it: its
  // windows are then written from the value with their own limit and
  // offset, the command left as the data access set it.
  int bValueWritesCommand(CNACommand* pclCommand);
  // Writes into pclCommand the condition of the active search joined with
  // the active filter's; without either, 1 and nothing written.
  virtual int bGetClauseWHERE(CNACommand* pclCommand);
  // A new search of the statement's connection (count 0); null when memory
  // runs out.
  virtual CNARecherche* pclAllocRecherche();
  // The text of one ORDER BY item into *pOut: with bFormatedNames the
  // column's formatted name; else its position in the select list (from 1)
  // when the connection sorts by position and the column is selected; else
  // its formatted select name. 0 when no text can be had.
  virtual int _FormatItemORDERBY(CNACommand* pclCommand, CNAColumn* pclColumn,
                                 int bFormatedNames, CTString* pOut);

  // The SELECT on the table, its parts kept in m_clBrowseSelect: the head
  // pclHead ("SELECT" and the select list) completed with " FROM ", the
  // table text and the connection's record-lock hint; the condition
  // pclWhere (may be null); then, with bOrderBy, the ORDER BY. Written into
  // pclCommand (query kind SELECT) from those parts: the head, " WHERE "
  // and pclWhere's text and parameters (with its NULL selection), the order.
  // The window of llCount rows (<= 0: no limit) from llOffset (-1: none)
  // written from the browse's SELECT value and run, its first row numbered
  // llFirstRow; bOtherWindow: not the command's own limit and offset (a
  // start without a count then reads every row after it).
  // REQUIRES: bValueWritesCommand(the statement's command).
  int _bRunValueWindow(long long llFirstRow, long long llOffset, long long llCount,
                       int bOtherWindow);
  // bBuildQuerySELECT's writing; then, on success, _KeepCommandOfValue.
  int _bBuildQuerySELECT(CNACommand* pclCommand, unsigned int nFlags, const wchar_t* pszItem,
                         int bAscending, CNACommand* pclWhere);
  // Remembers pclCommand as the value's when the value was written whole
  // into it (bValueWritesCommand checks the texts once, when a window
  // first needs it).
  void _KeepCommandOfValue(CNACommand* pclCommand);
  int _bBuildQuerySELECTFromTable(CNACommand* pclCommand, CNACommand* pclHead,
                                  unsigned int nFlags, const wchar_t* pszItem, int bAscending,
                                  CNACommand* pclWhere, int bOrderBy);
  // The SELECT over the parsed query pclInfo (the command takes it as its
  // parsed query; kind SELECT when it had none), written from the query's
  // value (sqlbuilder/query_select.h) and the browse's SELECT around it.
  // The query's text is written as the command rewrites it for the
  // connection (bFormatCondition: physical names, quoting, literals as
  // parameters, the server's values of its "{name}" parameters), and a
  // query run without correction as it was written; its TOP n is written
  // as LIMIT n after its text in either form. Two forms:
  //  - in place: the query's text with the condition put into its WHERE
  //    clause, its own ORDER BY kept only when no other is written, then,
  //    when the browse has an item or keeps the query's order and the
  //    query does not limit its rows itself, the ORDER BY (_bFormatOrderBy
  //    on the query), then the query's limit and end (what follows its last
  //    clause). A query that limits its rows keeps its own order: sorting
  //    them again before its LIMIT would change which rows it selects.
  //  - wrapped: "SELECT * FROM (" the query ") KQ_SUBQUERY", " WHERE " and
  //    pclWhere, then the ORDER BY by output names. Taken for a browse by
  //    an item of a query that limits its rows (its rows are chosen inside,
  //    ordered outside), and for a condition on a query that runs without
  //    correction, groups its rows (GROUP BY, HAVING) or limits them: there
  //    a condition inside would change what it means.
  // A query read as given (kOptionQueryAsGiven, or a text the parser did
  // not split) is bWriteQueryAsGiven: no ORDER BY, no wrap; a condition on
  // it is user error 35. A wrap on a connection without sub-queries, or on
  // a command that is not a SELECT, is user error 41.
  int _bBuildQuerySELECTFromQuery(CNACommand* pclCommand, CSQLParserInfo* pclInfo,
                                  unsigned int nFlags, const wchar_t* pszItem, int bAscending,
                                  CNACommand* pclWhere);
  // The query as a statement of its own, as the server gives its rows: a
  // text the parser did not split through its tokens (without the ";" and
  // blanks that end it), else rewritten with its own order (or as written
  // when it runs without correction). 1, or 0 with the error.
  int bWriteQueryAsGiven(CNACommand* pclCommand, CSQLParserInfo* pclInfo);
  // The same; with bIntoValue the query's text also becomes the head of
  // the browse's SELECT (its limit and end the SELECT's end).
  int _bWriteQueryAsGiven(CNACommand* pclCommand, CSQLParserInfo* pclInfo, int bIntoValue);
  // The query run only to learn its columns: rewritten with its own order
  // (or as written when it runs without correction), then " LIMIT 0" unless
  // it limits its rows itself or ends with a clause of its own. 1, or 0
  // with the error.
  // REQUIRES: the parser split the query.
  int bWriteQueryToLearnColumns(CNACommand* pclCommand, CSQLParserInfo* pclInfo);
  // Whether the data access's query runs without correction (the option).
  int bRequeteSansCorrection() const {
    return (m_nOptions & kOptionQueryWithoutCorrection) != 0 ? 1 : 0;
  }
  // The ORDER BY of the browse item and the command's inverted-order flag
  // (set when the rows come sorted descending). An item the record does not
  // hold is user error 6. On a query (bOnTable 0, pclInfo its digest):
  // kReadKeepQueryOrder keeps the query's own order, written again by the
  // command (bFormatORDERBY) and completed, unless the query runs without
  // correction; no item then means the statement's browse item; a
  // descending browse of a query that limits its rows is sorted ascending.
  // The order's items go into the browse's SELECT (m_clBrowseSelect), which
  // writes them, then pszEnd (null: nothing; a query's end), after the text
  // of the command.
  // REQUIRES: on a query, the command holds the query's text without its
  // own ORDER BY whenever one is to be written.
  int _bFormatOrderBy(CNACommand* pclCommand, int bOnTable, CSQLParserInfo* pclInfo,
                      unsigned int nFlags, const wchar_t* pszItem, int bAscending,
                      int bFormatedNames, const wchar_t* pszEnd = nullptr);
  // The items of _bFormatOrderBy, chosen into m_clBrowseSelect (nothing
  // written).
  int _bChooseOrderBy(CNACommand* pclCommand, int bOnTable, CSQLParserInfo* pclInfo,
                      unsigned int nFlags, const wchar_t* pszItem, int bAscending,
                      int bFormatedNames);
  // Chooses the list into m_clBrowseSelect: the column (a composed key: its
  // components), then the completion to a unique order. pclColumn may be
  // null (the completion alone). No item at all when none is left. On a
  // query whose own ORDER BY was just written again (kReadKeepQueryOrder,
  // no column), the list goes on after it with "," and no keyword, its
  // columns counted as placed; a LIMIT clause at the end of the command's
  // text is cut off it and becomes the start of the SELECT's end, written
  // after the list. On a query the server's
  // limit on ORDER BY items is shared with the query's own items, and a
  // column of a corrected query's own ORDER BY marked descending there takes
  // the opposite direction. SetUniqueOrder(1) when every item needed for a
  // unique order was written.
  int _FormatORDERBYList(CNACommand* pclCommand, CNAColumn* pclColumn, int bAscending,
                         CSQLParserInfo* pclInfo, int bFormatedNames, unsigned int nFlags);
  // The query's own ORDER BY items into m_clBrowseSelect, as
  // CNACommand::bFormatORDERBY writes them (by formatted output names with
  // bFormatedNames; each in the browse's direction bAscending). 1, or 0
  // with the error.
  int _bAddQueryOwnOrder(CNACommand* pclCommand, CSQLParserInfo* pclInfo, int bFormatedNames,
                         int bAscending);
  // Whether the SELECT of a table says DISTINCT: never.
  int _bAddDistinct(unsigned int nFlags) const;
  // The condition that finds the row this statement read last again, after
  // " WHERE " when bAddWhere: the row as read is put in the record for the
  // time of the writing, then the record's current values come back. A row
  // never read is user error 7. pTabColumns (may be null) replaces the
  // record's order columns. Identifiers here are never of the row-id kind.
  int _bAddWHERELatestRead(CNACommand* pclCommand, int bAddWhere,
                           const CNARefArray<CNAColumn>* pTabColumns);
  // The condition that finds the record's current row: a search positioned
  // on the record (its unique key) writes it with its parameters. A row no
  // condition can tell (no unique key with a value) is user error 8: an
  // empty condition would find every row.
  int _bAddWHERECurrentRecord(CNACommand* pclCommand, int bAddWhere,
                              const CNARefArray<CNAColumn>* pTabColumns);

  unsigned int nGetOptions() const { return m_nOptions; }
  void SetOptions(unsigned int nOptions) { m_nOptions = nOptions; }
  // The current command; null before the first SELECT was built.
  CNACommand* pclGetCommandNoRef() const;
  // The search and the filter that bGetClauseWHERE writes (one reference
  // each; null: none). The filter counts only while active.
  void SetRecherche(CNARecherche* pclSearch);
  CNARecherche* pclGetRechercheNoRef() const;
  void SetFilter(CNAFilter* pclFilter);
  CNAFilter* pclGetFilterNoRef() const;
  // A new, inactive filter of the statement's connection (count 0); null
  // when memory runs out.
  virtual CNAFilter* pclAllocFilter(CNAError* pclError);
  // Puts the bounds of pszItem (null or empty: none; the record must hold
  // it otherwise) and the parsed condition (may be null) into a new filter
  // that replaces the statement's, its active state taken from the one it
  // replaces (a new filter starts inactive). The filter in force is never
  // changed in place: another browse (read flag 0x8000), a saved position or
  // the filter save may hold it, and a failed set must leave it as it was.
  // 1, or 0 with the error (user error 6 for an item the record does not
  // hold; the filter's own errors) and the statement's filter unchanged.
  int bSetFilter(const wchar_t* pszItem, const CAny* pMin, int bMinIncluded, const CAny* pMax,
                 int bMaxIncluded, ISQLParserInformation* piCondition);
  // Whether the filter in force (with its active state) is the one the
  // browse was read under: the filter save that every move keeps and Close
  // clears.
  int bFilterAsRead() const { return m_clFilterSave.bFilterEquals(pclGetFilterNoRef()); }
  // Whether a move of one row can go on from where the browse stands with
  // nothing to rebuild, switch or ask first: started, not to be rebuilt,
  // on its own record cache (no table cache), with no search, and no
  // filter in force nor one it was read under (so bFilterAsRead holds).
  // The data access asks it on the server's NEXT and PREVIOUS (the read of
  // nearly every row) before it moves the statement straight; any other
  // read takes the whole road. (Plain words, joined without a branch each.)
  bool bStepsAsItIs() const {
    using U = unsigned int;
    return (U(m_bParseStarted != 0) & U(m_nParseNeedUpdate == 0) & U(m_pclTableCache == nullptr) &
            U(m_pclTableCacheIndex == nullptr) & U(m_refRecherche.pGet() == nullptr) &
            U(m_refFilter.pGet() == nullptr) & U(m_clFilterSave.bGetSavedActive() == 0) &
            U(m_clCursor.bIsCacheEnabled() != 0)) != 0;
  }
  const CNAFilterSave& GetFilterSave() const { return m_clFilterSave; }
  // The row as this statement read it last (one reference; null: none
  // read yet).
  void SetOriginalRecordValue(CNARecordValueBase* pclValue);
  CNARecordValueBase* pclGetOriginalRecordValueNoRef() const;
  // The order cells of the row as read, for a saved position: 1 with
  // *pKeys filled when the row came out of the record cache with cells
  // that say more than its record (a text with a NUL, or of characters
  // beyond U+FFFF, which the record can hold cut); 0 when there are none
  // such (the record alone finds the row again) or memory ran out.
  // REQUIRES: pKeys non-null.
  int bGetRowAsReadKeys(stRowKeys* pKeys);
  // Gives the row as read (the value SetOriginalRecordValue set last) the
  // order cells keys, as bGetRowAsReadKeys gave them: a browse rebuilt
  // from the row goes on from them while its order has that many items.
  // Without a row as read, or memory running out, the row keeps none.
  void SetRowAsReadKeys(const stRowKeys& keys);

 private:
  // One item of an ORDER BY being written.
  struct stOrderItem {
    CNAColumn* pclColumn;  // the record's (the record keeps it alive)
    int bAscending;
  };
  // Appends the column unless the list holds it already (same source and
  // column names) or it is a memo the connection cannot sort on; then tells
  // whether the list now orders the rows uniquely. 0 when memory runs out.
  int _bAddOrderItem(CNACommand* pclCommand, CTTableau<stOrderItem>* pTabItems,
                     CNAColumn* pclColumn, int bAscending, int* pbUnique);
  int _nRaiseSelect(int nSite, unsigned int nCode, const wchar_t* pszItem);

  // ---- Execution and moves (statement.cc, statement_fetch.cc)
  int _bAllocStatementSQL();
  int _bCount(int bBySubQuery, long long* pllCount);
  // Runs the command's window starting at row llFirstRow (its offset: the
  // command's own start plus the rows before), drained into the cache when
  // it is on. The command's offset is put back afterwards.
  // llRows > 0: a window of that many rows, whatever the cursor's count.
  int _bRunWindow(long long llFirstRow, long long llRows = 0);
  // The offset window that ends on row llTarget, before the rows held:
  // when it ends just before them, its rows join them (read forwards into
  // the cursor's staging cache, then put before the first row held, nearest
  // first, the rows held giving way from their far end at the cap), so that
  // a browse turned round reads them again from the cache; any other
  // starts the cache again. REQUIRES: the cache is on.
  int _bRunWindowBefore(long long llTarget);
  // Puts the rows of pclStaged (the rows just before llFirstHeld) before
  // the rows held, nearest first, until the cap; pclStaged is emptied.
  int _bJoinStagedRows(CNARecordCache* pclStaged, long long llFirstHeld);
  int _bDrainIntoCache(long long llLimit);
  // How the rows of an open window go into the cache: after the rows held
  // (a window read forwards, numbered from its first row) or each before
  // the first row held (a window read backwards, its rows nearest first).
  struct stWindowFill {
    bool bBefore = false;
    // Where the cache starts again when not one row of the window finds
    // room beside the rows held: forwards the window's first row, backwards
    // the row the window ends before (moved with the row numbers).
    long long llRestartRow = 0;
    // Backwards: the window's count (0 or less: none), by which the row
    // numbers move up when they would reach -1.
    long long llCount = 0;
  };
  // How the window's rows ended: all read; cut by the cap (or by memory
  // running out once a row is held); a row the cache can never hold (too
  // large); memory running out with no row held; a failure (the
  // statement's error says which). The last three store nothing of it.
  enum eWINDOWFILL { FILL_DONE, FILL_CUT, FILL_ROW_REFUSED, FILL_NO_MEMORY, FILL_FAILED };
  // Reads the open window's rows into the cache as stFill says; *pllRows
  // the rows stored, *pllShift (backwards) how far the row numbers moved.
  // The window stays open: the caller closes it.
  eWINDOWFILL _eFillWindowRows(stWindowFill* pstFill, long long* pllRows, long long* pllShift);
  // Runs pclWindow (a SELECT of this browse) as the window whose first row
  // is llFirstRow, drained into the cache when it is on; with m_bLazyWindow
  // set, stored and left open, its rows taken as the browse reaches them.
  int _bRunWindowCommand(CNACommand* pclWindow, long long llFirstRow);
  // A forward window that the next move reads on: set by the move for the
  // windows it runs after the rows held, which take their rows one at a time
  // (_bTakeWindowRow) so that a row is converted into the record once, where
  // a drained window converts every row and the move copies it back out of
  // the cache. Any other window is drained.
  int m_bLazyWindow = 0;
  // The back end's result of the window read row by row (its serial; 0:
  // none): a result the back end opened since is another statement's.
  unsigned int m_nLazyResult = 0;
  // The next row of the open window into the cache, numbered the window's
  // first row plus the back end's; the window ends when it has no more rows
  // for the cache (read off, closed at the cap, or the cache let go for a
  // row it cannot hold: then the browse is on the stored result).
  // *pllFilled: the row taken, which the record holds as it was converted
  // (-1: none), and *pnFillState the state word it is held with
  // (kRowStateUnreadable: a row the record cannot take; kRecordValueKeyCut).
  // 1, or 0 with the error.
  // REQUIRES: pclCache is the cursor's cache, on.
  int _bTakeWindowRow(CNARecordCache* pclCache, long long* pllFilled, int* pnFillState);
  // Its body, inline in the step of one row forwards.
  int _bTakeWindowRowInline(CNARecordCache* pclCache, long long* pllFilled, int* pnFillState);
  // _bTakeWindowRow at the window's end (the back end has no row more;
  // bLazy: the window is read row by row). 1.
  int _bEndWindowRows(CNARecordCache* pclCache, bool bLazy);
  // _bTakeWindowRow when pclCache did not store row llRow (nStatus, not
  // RCS_OK): a cap or memory closes the window, a row the cache can never
  // hold leaves the cache for the stored result; anything else fails with
  // the out-of-memory error.
  int _bWindowRowNotHeld(CNARecordCache* pclCache, int nStatus, bool bLazy, long long llRow);
  // The window read row by row closes before its last row (its rows come
  // from a later window); nothing when none is open.
  void _EndLazyWindow();
  // bHoldsWrittenRow's work: the row's number in the record cache, or -1
  // once a browse that does not hold it was told.
  long long _llWrittenRow(const unsigned char* pbyId, unsigned int nId);
  // Cached row llRow, which the record holds as the row was converted just
  // now and which the cache holds with state nState (as it was stored),
  // becomes the row read as _RestaureRecordFromCache makes it, without its
  // bytes copied back.
  int _bTakeFilledRow(long long llRow, int nState);
  // _RestaureRecordFromCache of the row the cache's bFindHeld named (the
  // move looked it up once). REQUIRES: the cache unchanged since.
  int _bRestoreHeldRow(const _stRecordCacheHeldRow& held);
  // The move stands on the held row, not deleted, that the cache's
  // bFindHeld named: taken as the record holds it when bJustFilled (the
  // window gave it just now), else put back; an unreadable row fails the
  // read with its error. REQUIRES: the cache unchanged since.
  int _bStandOnHeldRow(const _stRecordCacheHeldRow& held, int bJustFilled);
  // Its body, inline where the step of one row stands on a row held.
  int _bStandOnHeldRowInline(const _stRecordCacheHeldRow& held, int bJustFilled);
  // The browse onto row llRow that the window gave just now, as the record
  // holds it (_bTakeFilledRow), its state word nFillState as it was stored:
  // the move fails on a row it cannot read (kRowStateUnreadable), and
  // stands on it otherwise (*pbHeld, may be null, set).
  int _bStandOnFilledRow(long long llRow, int nFillState, int* pbHeld);
  // A browse's step of one row after a move, on the cache in use (pclCache,
  // the cursor's cache when on, else null), the move a browse makes most,
  // told apart up front: onto a neighbour the cache holds and has not
  // marked deleted (put back; *pbHeld 1), or forwards onto the row after
  // the rows held while a window is open (its next row taken, the whole
  // road followed from there when it is not that row; *pbHeld 1 when it
  // stands on a row the cache holds, else 0). Answers 1 and
  // *pbResult the move's result when it took it, 0 (nothing done) when the
  // move is another.
  int _bStepOfOne(eNA_PARSEDIRECTION eDirection, long long llStep, CNARecordCache* pclCache,
                  int* pbResult, int* pbHeld);
  // Its body, inline where the step is the road of nearly every read.
  // bCacheGiven: pclCache is the cursor's cache, known to be on (not asked
  // again).
  int _bStepOfOneInline(eNA_PARSEDIRECTION eDirection, long long llStep,
                        CNARecordCache* pclCache, int* pbResult, int* pbHeld, bool bCacheGiven);
  // The browse from its first row again (after a rebuild from a row).
  int _bRestartFromFirstRow();
  // What an execution starts from.
  void _ResetExecution();
  // Close and EnableCache(0); with bKeepBlocks the cache's blocks are kept
  // for the next browse (CloseKeepingCacheBlocks).
  void _Close(int bKeepCacheBlocks);
  void _DisableCache(int bKeepBlocks);
  // Stores the current record as row llRow of the cache, with its state
  // word; with bKeyCells, the back end's current row is that row and the
  // server's bytes of the order's columns are stored with it.
  int _nCacheCurrentRecord(long long llRow, int nState = 0, int bKeyCells = 0);
  // Refreshes cached row llRow from a row written (bOnRowWritten):
  // RCS_BAD_ARGUMENT when the row is not one it takes without the heap (an
  // identifier or memos past its stack room), for the general road.
  int _nRefreshRow(long long llRow, const CNARecordValueBase* pclValue);
  // The same for a row value of the record's layout (another data access's
  // record of the same table).
  int _nCacheRecordValue(long long llRow, const CNARecordValueBase* pclValue, int nState,
                         int bKeyCells = 0);
  // A row of the cache was marked deleted since the cache was last let go:
  // a skip then counts the rows held one by one (set by bOnRowWritten,
  // cleared with the cache).
  int m_bDeletedRowsHeld = 0;
  // A row of the cache was refreshed after a write since the cache was last
  // let go: its record values may differ from the order cells it was read
  // with, which windows and rebuilds then go on from (set by _nRefreshRow,
  // cleared with the cache). Until then the two agree, and nothing is
  // copied to tell them apart.
  bool m_bRefreshedRowsHeld = false;

  // ---- Rows with a cell that cannot be converted (statement_fetch.cc)
  // Such a row still takes its place in the cache, marked in its state
  // word, its cell undefined (NULL), so that the rows after it stay within
  // reach; reading it fails with the conversion error kept for it, and the
  // browse stands on it, so that the next move goes on past it.
  static constexpr int kRowStateUnreadable = 0x10000;
  struct stUnreadableRow {
    std::string strId;  // the row's identifier in the cache
    CNAError* pclError = nullptr;  // counted
  };
  // Fills the current record from the back end's row as the cache takes it.
  // A cell that cannot be converted (user error 53) leaves its column
  // undefined, the others are still filled: *pnFillState then holds
  // kRowStateUnreadable and the error is taken off the statement's error
  // object into *ppclKept (one reference, the caller's). Any other failure
  // fails. bPlanReady: the cell plan was made for this result and record by
  // an earlier row of the window, and is not checked again. *pnFillState:
  // the state word the row is stored with (kRowStateUnreadable,
  // kRecordValueKeyCut, or 0).
  int _bFillCachedRow(int* pnFillState, CNAError** ppclKept, int bPlanReady = 0);
  // _bFillCachedRow on from plan entry nNext, whose cell _bFillCells could
  // not write: a conversion error spares the row (its error kept), any
  // other fails.
  int _bFillCellsSparingRow(const char* const* apCells, const unsigned long* anLengths,
                            size_t nNext, int* pnFillState, CNAError** ppclKept);
  // Stores the current record as row llRow, as _bFillCachedRow left it,
  // with the state word it gave.
  int _nCacheFilledRow(long long llRow, int nFillState, CNAError* pclKept);
  // The same once more, out of line (a second try after the first found no
  // room), pclKept (may be null) still the caller's.
  int _nCacheFilledRowAgain(long long llRow, int nFillState, CNAError* pclKept);
  // Keeps pclKept (a reference of its own) as the error of stored row llRow,
  // in place of one kept for the same row before.
  void _KeepUnreadableRowError(long long llRow, CNAError* pclKept);
  // Raises the error kept for row llRow into the statement's error; 0.
  int _nRaiseUnreadableRow(long long llRow);
  void _ClearUnreadableRows();
  std::vector<stUnreadableRow> m_aUnreadableRows;
  int _bMoveUncached(eNA_PARSEDIRECTION eDirection, long long llStep);
  int _bMoveCached(eNA_PARSEDIRECTION eDirection, long long llStep);
  // The cached move onto row llTarget, past deleted rows, running the
  // windows that bring it. bPastHeld: llTarget is the row after the rows
  // held, no end reached and a window open (_bStepOfOne), so its first pass
  // takes the window's next row without a lookup. *pbHeld (may be null) is
  // set to 1 when the move stands on a row the cache holds (put back, or
  // the row just taken into it), else left as it was.
  int _bMoveCachedTo(eNA_PARSEDIRECTION eDirection, long long llTarget, int bPastHeld,
                     int* pbHeld = nullptr);
  // One more row or window after the rows held in pclCache (the cursor's):
  // *pbProgress 0 when the result has no more; *pllFilled the row a window
  // read row by row gave, as _bTakeWindowRow. 1, or 0 with the error.
  int _bExtendCache(CNARecordCache* pclCache, int* pbProgress, long long* pllFilled,
                    int* pnFilledState);
  // Onto row llTarget of the window open in the back end (a stored result
  // holding it): a seek unless it is the next row, the row taken and the
  // record filled from it.
  int _bMoveToStoredRow(long long llTarget);
  // Moves to row llTarget of the stored result, running the windows that
  // lead to it.
  int _bSeekTarget(long long llTarget);
  int _bCanRunAnotherWindow() const;
  // The command's row limit (-1: none, or no command).
  long long _llCommandLimit() const;
  int _bCopyBackEndError();
  int _nRaiseStatement(int nSite, unsigned int nCode);

  CNAStatementsDataAccess* m_pclDataAccess = nullptr;
  CNAConnectionDescription* m_pclConnection;
  CNAError* m_pclError;
  CNARecord* m_pclRecord = nullptr;
  INADataSourceDescription* m_piSource = nullptr;
  unsigned int m_nBindDefineFlag = 0;
  // The cell road's plan of the open result's shape (see _bReadyCellPlan).
  std::vector<stCellPlan> m_aCellPlan;
  std::vector<stCellStep> m_aCellSteps;
  // The plan's columns as the row writer reads them (a writer where the
  // plan gives one its slot), and the row writer of this processor: the
  // columns of a row that the writers take cost one call.
  std::vector<stSlotStep> m_aSlotSteps;
  PFN_SLOT_WRITE_ROW m_pfnWriteRow = nullptr;
  // Whether a memo's text step was given to the row writer (it then needs
  // the row's values area).
  bool m_bCellPlanMemoSteps = false;
  // The identifier's text cells that _nKeyCutOfRow reads: the cell and the
  // characters its slot holds. m_nKeyCutCells: 0 not looked for yet (a new
  // execution or plan), 1 none (a row asks nothing more), 2 some.
  struct stKeyTextCell {
    unsigned int nCell = 0;
    unsigned int nRoom = 0;
    bool bUnicode = false;  // the room in UTF-16 units, else in characters
  };
  std::vector<stKeyTextCell> m_aKeyTextCells;
  int m_nKeyCutCells = 0;
  // kRecordValueKeyCut when the row filled last read an identifier text
  // cut, else 0: the state it is stored and read with. Written by
  // _nKeyCutOfRow alone (0 for good once it finds no identifier text).
  int m_nFilledKeyCut = 0;
  int m_bCellPlanReady = 0;
  unsigned int m_nCellPlanResult = 0;  // the shape serial it was made for
  const CNARecord* m_pclCellPlanRecord = nullptr;
  int m_nCellPlanColumns = 0;
  int m_nCellPlanFlagField = -1;  // the record's flag field size it was made for
  // The window read row by row (its result serial) whose rows the plan was
  // found good for (0: none): its later rows trust it, since nothing changes
  // the columns of one result. 0 whenever the plan is not ready (a new
  // record, a new back end).
  unsigned int m_nCellPlanLazyResult = 0;
  unsigned int m_nCellPlansMade = 0;
  unsigned int m_nCellCodePage = 0;
  unsigned int m_nCellLanguageCodePage = 0;
  // The plan of the open result, worked out when it is not yet: 1, or 0
  // with user error 50 when the result lacks a cell the record reads.
  int _bReadyCellPlan();
  // _bReadyCellPlan's work when the plan is not ready: in a frame of its
  // own, so that the test every row of a new result makes stays small.
  [[gnu::noinline]] int _bMakeCellPlan(int nColumns, CNAZBRecordBase* pclBuffer, int nFlagField);
  // The plan ready and the current row's cells: 1, or 0 with the error.
  int _bCurrentRowCells(const char* const** ppCells, const unsigned long** ppnLengths);
  // The row's cells into the record by the plan, from plan entry *pnNext on:
  // 1 when every one is written; 0 at the first that fails (its error on
  // the statement), *pnNext then its entry.
  // REQUIRES: _bCurrentRowCells gave apCells and anLengths.
  int _bFillCells(const char* const* apCells, const unsigned long* anLengths, size_t* pnNext);
  // Whether the row's identifier texts read cut (kRecordValueKeyCut, else
  // 0): a cell of an identifier text with a NUL inside, or with more
  // characters than its slot holds. The identifier's text cells are found
  // at the first row of an execution (m_nKeyCutCells).
  // REQUIRES: as _bFillCells.
  [[gnu::noinline]] int _nKeyCutOfRow(const char* const* apCells, const unsigned long* anLengths);
  // The record's buffer of the row being filled as the row writer takes it:
  // its flags (null: every cell takes the column's road) and its values
  // area (null and 0: none, or no memo step in the plan).
  struct stFillRow {
    CNAZBRecordBase* pclBuffer = nullptr;
    unsigned char* pbyFlags = nullptr;
    unsigned char* pbyValues = nullptr;
    uint32_t dwValuesBytes = 0;
  };
  // _bFillCells past the step nAt where the row writer stopped (or from
  // nAt without flags): the steps it does not take, and the row writer on
  // after each.
  int _bFillCellsPast(const char* const* apCells, const unsigned long* anLengths,
                      const stFillRow& stRow, size_t nAt, size_t* pnNext);
  // The end of every move, bResult its answer: a failed one leaves the
  // browse out of range and not found; the filter in force is noted.
  int _bEndMove(int bResult);
  // _bEndFetch's keeping of the row as read when the cache does not hold
  // it: copied into the original record (made when there is none). 1, or 0
  // with the out-of-memory error.
  int _bKeepRowNotHeldAsRead(CNARecordValueBase* pclCurrent);
  // _bEndMove of a statement without a filter.
  int _bEndMoveWithoutFilter(int bResult);
  // What bFetch does after its move (bResult its answer, bOntoHeld whether
  // the row stood on is known to be held): found, positioned, the row as
  // read kept (or marked as the cache's), the data access told (bUpdate),
  // *pllMoved (may be null) the rows moved from llBefore (-1: llStep), and
  // _bEndMove. bAsItIs: the statement has neither search nor filter
  // (bStepsAsItIs), which are then not asked.
  int _bEndFetch(int bResult, int bOntoHeld, int bUpdate, long long llBefore, long long llStep,
                 long long* pllMoved, bool bAsItIs, eNA_PARSEDIRECTION eAsked);
  // A move of llStep rows in eAsked (the browse's order) that ended out of
  // range: the end it ran off (nGetRanOffEnd).
  void _NoteRanOff(eNA_PARSEDIRECTION eAsked, long long llStep);
  // After a move of eDirection (as the result reads) that ran off an end:
  // the rows it passed before it did, llFrom the row it started from (in
  // the row numbers as they stand now; unused for FIRST and LAST). Rows
  // held and deleted since they were read are no rows: they do not count
  // as passed.
  long long _llRowsPassedToEnd(eNA_PARSEDIRECTION eDirection, long long llFrom) const;
  // The move on the table cache: the target from the index, no direction
  // turned round, found from the seek.
  int _bMoveOnTableCache(eNA_PARSEDIRECTION eDirection, int bUpdate, long long llStep,
                          long long* pllMoved);
  // Row llRow of the table cache becomes the current and original record
  // and the row as read.
  int _bTakeTableCacheRow(long long llRow, int bUpdate);
  // bSeekOnTableCache; with bRange, bSeekRangeOnTableCache (pKey the
  // lower bound, pHigh the upper one or null).
  int _bSeekOnTableCache(const unsigned char* pKey, unsigned int nSeekBytes,
                         unsigned int nFoundBytes, int bUpdate, int bFindsNone, int bRange,
                         const unsigned char* pHigh);
  CNATableCache* m_pclTableCache = nullptr;
  CNATableCacheIndex* m_pclTableCacheIndex = nullptr;
  std::vector<unsigned char> m_aFoundKey;
  // After a seek of a range, the key the rows found are below (m_aFoundKey
  // then the lowest); empty otherwise.
  std::vector<unsigned char> m_aFoundBelow;
  // The browse on the table cache has no row to move on to: it is one row
  // (bGoToTableCacheRow with bOneRow) or none (bSeekNoneOnTableCache).
  int m_bTableCacheNoMoves = 0;
  // A row of the table cache read last whose values are not copied into
  // the kept original value yet (-1: none): copied only when the row as
  // read is asked for, or before the statement lets the cache go.
  long long m_llKeptTableCacheRow = -1;
  void _KeepTableCacheRow();
  CNAStatementSQL* m_pclStatementSQL = nullptr;
  // The window and record cache state of the browse, and its window policy.
  CNAWindowCursor m_clCursor;
  CNARecordCache* _pclCache() const { return m_clCursor.pclGetCacheNoRef(); }

  // Parse state.
  int m_bParseStarted = 0;
  int m_bOutOfRange = 1;
  // nGetRanOffEnd's word; kStoodOnRow on a row, which a step of one can
  // run off beside.
  static constexpr int kRanOffMask = 7;
  static constexpr int kStoodOnRow = 8;
  int m_nRanOffEnd = kRanOffNone;
  int m_bFound = 0;
  int m_nLockType = 1;
  int m_bPositioned = 0;
  int m_nParseNeedUpdate = 0;
  NA_WRITEPARSEFLAGS m_nParseFlags = 0;
  unsigned int m_nStatementFlags = 0;
  CTString m_strBrowseItem;
  int m_bUniqueOrder = 0;
  // A cached row read last whose values are not copied into the kept
  // original value yet (-1: none): a browse on the cache copies them only
  // when the row as read is asked for.
  long long m_llKeptCachedRow = -1;
  void _KeepCachedRow();
  // The row as read of the last execution, held by nothing else: the next
  // browse's first row is copied into it rather than into a new clone (a
  // seek runs a new execution each time).
  CInterfRef<CInterf> m_refSpareOriginal;
  // Lets go of the row as read, kept as the spare when nothing else holds it.
  void _ParkOriginalValue();
  // The row as read set to a copy of pclCurrent, in the spare when there is
  // one. 0 when there is no memory for it (no row as read then).
  int _bTakeRowAsRead(const CNARecordValueBase* pclCurrent);
  // Which items make a row's identifier, chosen once per execution.
  CNARecordIdLayout* m_pIdLayout = nullptr;
  int m_bIdLayoutReady = 0;

  // ---- Keyset windows (statement_keyset.cc)
  static constexpr int kMaxKeysetItems = CNABrowseSelect::kMaxKeyItems;
  // Where _nCacheRecordValue lays out a row's memos and order cells for the
  // cache: members, so that a row writes only the entries it uses rather
  // than the whole of both arrays on the stack each time.
  static constexpr int kCachedMemos = 8;
  _stRecordCacheMemo m_aCacheMemos[kCachedMemos];
  // A row of more memos: a heap array, kept from row to row (its room in
  // m_nCacheMemosRoom) so that a browse of such rows takes it once.
  std::unique_ptr<_stRecordCacheMemo[]> m_pCacheMemosMore;
  int m_nCacheMemosRoom = 0;
  _stRecordCacheCell m_aCacheCells[kMaxKeysetItems];
  // Where a rebuilt browse numbers its row as read: far from 0, so that the
  // rows before it keep numbers above -1.
  static constexpr long long kKeysetOrigin = 1LL << 40;
  // The rows after, from or before a row; every row (KEYSET_NONE: no
  // condition).
  using eKEYSETRELATION = CNABrowseSelect::eKEYSET;
  // The order values of a row as the server sent them: a text of the
  // record ends at its first NUL, so a window that goes on from a value
  // holding one writes the server's bytes. The cache keeps them with each
  // row it drained.
  using stRawAnchor = CNABrowseSelect::stRawKeys;
  // Reads the order cells of cached row llRow into *pRaw; 0 when the row
  // has none (stored without them, or drained without an order).
  int _bReadRawAnchor(long long llRow, stRawAnchor* pRaw) const;
  // Whether an order cell of cached row llRow holds a text the record can
  // only hold cut (a NUL inside, or past its slot): its bytes then say more
  // than the record.
  bool _bKeyCellReadsCut(long long llRow) const;
  // The same from the back end's current row (0 when a cell cannot be read).
  int _bReadBackEndRawAnchor(stRawAnchor* pRaw) const;
  // The order cells of cached row llRow (a copy: the window replaces the
  // rows); null when it has none.
  const stRawAnchor* _pGetRawAnchor(long long llRow);
  stRawAnchor m_stRawAnchor;
  // Writes the order values of cached row llRow as it was read (its order
  // cells, through the record's cell plan) over pclRow, that row's copy: a
  // write since may have given the row other values, and a browse goes on
  // from those it was read with. pclRow is left as it is when the row has
  // no cells, an order item is a memo, or a cell cannot be taken.
  void _OrderAsRead(long long llRow, CNAZBRecord* pclRow);
  // The same from the order cells kept with the row as read.
  void _OrderAsKept(const stRawAnchor& stRaw, CNAZBRecord* pclRow);
  // The nItems order cells aCells (absent: NULL) written over pclRow.
  void _WriteOrderCells(const _stRecordCacheCell* aCells, int nItems, CNAZBRecord* pclRow);
  // The order cells of the row as read, kept with it when it is copied out
  // of the cache: a browse rebuilt from it (the cache freed, a lost link)
  // goes on from the server's bytes. m_pKeptRawOf: the kept value they
  // belong to and m_strKeptRawRow its buffer then; null when none.
  // m_nKeptRawCells: how many cells they hold (an order of as many items
  // reads them).
  stRawAnchor m_stKeptRaw;
  const void* m_pKeptRawOf = nullptr;
  std::string m_strKeptRawRow;
  int m_nKeptRawCells = 0;
  // The kept order cells of the row as read when pclRow is still that row
  // and the order has as many items; null.
  const stRawAnchor* _pGetKeptRawAnchor(const CNAZBRecord* pclRow) const;
  // The order cells of a row as read copied when it was read (not copied
  // out of the cache later), from the cache's current row or, without the
  // cache, the back end's, kept with it when they say more than its record.
  void _KeepRawOfRowNotHeldAsRead();
  // Ties m_stKeptRaw (nCells cells) to pclKept, the row as read, as its
  // bytes are now. 0 when memory ran out (then tied to none).
  int _bTieKeptRaw(const CNARecordValueBase* pclKept, int nCells);
  // The keys a window goes on from: the browse SELECT's order items when
  // its order allows it (bKeysetOrder), else none.
  int _nKeysetItems() const {
    return m_clBrowseSelect.bKeysetOrder() ? m_clBrowseSelect.nGetOrderItemNbr() : 0;
  }
  CNACommand* _pclNewCommand();
  // The command windows are written into, emptied (see m_refWindowCommand);
  // null with the error when none could be made.
  CNACommand* _pclWindowCommand();
  // The SELECT of a window from anchor values aAnchor (the order items'
  // values, unread without a keyset) into the window command.
  CInterfRef<CNACommand> _refWriteKeysetWindow(eKEYSETRELATION eRelation, const CAny* aAnchor,
                                               long long llCount, const stRawAnchor* pRaw);
  // The SELECT of the window from the record's current row, or from
  // pclRow; empty with the error.
  CInterfRef<CNACommand> _refNewKeysetWindow(eKEYSETRELATION eRelation, long long llCount,
                                             const stRawAnchor* pRaw = nullptr);
  CInterfRef<CNACommand> _refNewKeysetWindowFromRow(const CNAZBRecord* pclRow,
                                                    eKEYSETRELATION eRelation, long long llCount,
                                                    const stRawAnchor* pRaw = nullptr);
  long long _llKeysetWindowCount() const;
  // The window after cached row llAnchorRow, drained after it.
  int _bRunKeysetAfter(long long llAnchorRow);
  // The window before cached row llAnchorRow (or pclRow numbered so): its
  // rows go before the rows held as they come, nearest first, so that the
  // rows read stay readable both ways (at the cap the rows held give way
  // from their far end). A window that does not end on the first row held
  // starts the cache again. *pllShift: how far every row number moved up.
  int _bRunKeysetBefore(long long llAnchorRow, long long* pllShift);
  // A row the cache cannot hold leaves the browse without it, on stored
  // offset windows (_bGoOnWithoutCacheBefore).
  int _bRunKeysetBeforeRow(const CNAZBRecord* pclRow, long long llAnchorRow, long long* pllShift,
                           const stRawAnchor* pRaw = nullptr);
  // The cache given up at a window before pclRow (row llAnchorRow): every
  // row number moves (by as much more in *pllShift) to count from the
  // result's first row, as the rows before pclRow counted on the server
  // say, and a stored window that ends just before it runs.
  int _bGoOnWithoutCacheBefore(const CNAZBRecord* pclRow, long long llAnchorRow,
                               const stRawAnchor* pRaw, long long* pllShift);
  // *pbSame: row llRow of the stored result (read into the record) is the
  // row of identifier clRowId (and, with pRaw, of those server bytes of its
  // order cells); 0 when out of range. 0 with the error when
  // the read failed or memory ran out.
  int _bStoredRowIs(long long llRow, const CNARowIdBytes& clRowId, int* pbSame,
                    const stRawAnchor* pRaw = nullptr);
  // The cache let go for a row it cannot hold: every row number moves by
  // *pllShift so that they count from the result's first row, as the
  // stored result's offset windows do. A browse on keyset windows rebuilt
  // from a row learns it from the rows before pclRow (null: the record's
  // current row; pRaw its order's cells), row llRow, counted on the server.
  int _bLeaveCacheNumberedFromStart(const CNAZBRecord* pclRow, long long llRow,
                                    const stRawAnchor* pRaw, long long* pllShift);
  // Whether leaving the cache counts the rows before a row on the server
  // (row numbers that do not count from the result's first row).
  int _bNumbersCountedOnServer() const {
    return bKeysetWindows() && !(m_clCursor.bStartKnown() && m_clCursor.llGetStartRow() == 0);
  }
  // Counts the rows of pclRows (a SELECT of the browse) on the server, on
  // a back-end statement of its own, into *pllCount.
  int _bCountWindowRows(CNACommand* pclRows, long long* pllCount);
  // The window from pclRow itself on (the cache emptied), its first row
  // numbered llFirst.
  int _bRunKeysetFrom(const CNAZBRecord* pclRow, long long llFirst,
                      const stRawAnchor* pRaw = nullptr);
  // The row as read, when the cache holds no row to go on from: its buffer;
  // null without one.
  const CNAZBRecord* _pclKeptRowBuffer();
  void _ShiftRowNumbers(long long llShift);
  CNAZBRecord* _pclScratchRow();
  // Cached row llRow is the row of identifier clRowId and, when pRaw is
  // given and the row has its order cells, of the same server bytes.
  int _bCachedRowIs(long long llRow, const CNARowIdBytes& clRowId,
                    const stRawAnchor* pRaw = nullptr);
  int _bReadyIdLayout();
  // 0 with the driver's error for memory running out.
  int _bNoMemory();
  // The browse run from its start to the row of identifier clKept, left
  // where the move in eDirection that follows reads as bExecuteFromKeptRow
  // says (the row gone: before the browse's first row).
  int _bFindKeptRowByScan(const CNARowIdBytes& clKept, eNA_PARSEDIRECTION eDirection);
  // The same without the record cache on an order that tells rows apart:
  // the row found by its keys (pclRow's values, or pRaw, the server's
  // bytes of its order cells when given), on the stored result's offset
  // windows; the row gone, the browse stands where it stood.
  int _bFindKeptRowByKeys(const CNAZBRecord* pclRow, const CNARowIdBytes& clKept,
                          const stRawAnchor* pRaw, eNA_PARSEDIRECTION eDirection);

  CNAZBRecord* m_pclScratchRow = nullptr;
  // The command the windows of the browse are written into, one after the
  // other (held only here between windows).
  CInterfRef<CInterf> m_refWindowCommand;
  // What _bRunValueWindow last wrote into the window command, kept while
  // nothing else writes it: the browse value's version (0: nothing kept),
  // the window's limit and offset, and the statement's command it was
  // written as (its address and the properties the window takes from it).
  // A window of the same value, limit and offset is the same text: only
  // the values of its parameters are written again.
  struct stValueWindow {
    unsigned long long llVersion = 0;
    long long llRowLimit = -1;
    long long llRowOffset = -1;
    const CNACommand* pclFor = nullptr;
    const CSQLParserInfo* pclParserInfo = nullptr;
    int eKind = 0;
    int nDefineMode = 0;
    int bInvertedOrder = 0;
    int bLiteralBinding = 0;
    bool bSame(const stValueWindow& o) const {
      return llVersion != 0 && llVersion == o.llVersion && llRowLimit == o.llRowLimit &&
             llRowOffset == o.llRowOffset && pclFor == o.pclFor &&
             pclParserInfo == o.pclParserInfo && eKind == o.eKind &&
             nDefineMode == o.nDefineMode && bInvertedOrder == o.bInvertedOrder &&
             bLiteralBinding == o.bLiteralBinding;
    }
  };
  stValueWindow m_stValueWindow;

  // ---- The browse's SELECT (statement_select.cc)
  // Its parts, kept from the SELECT built on a table for the windows
  // written after it (on a query: its ORDER BY items only).
  CNABrowseSelect m_clBrowseSelect;
  // The command the value writes whole (see bValueWritesCommand; one
  // reference, null: none) and its text's length then; whether the value
  // still describes the command being written (a LIMIT cut out of the
  // text leaves it behind).
  CInterfRef<CInterf> m_refValueCommand;
  unsigned int m_nValueTextLength = 0;
  // -1: not checked yet; 0: the texts differ; 1: the value writes it.
  int m_nValueChecked = -1;
  int m_bValueIsWhole = 1;
  unsigned int m_nOptions = kOptionUniqueOrderAscending | kOptionUniqueOrderDescending;
  // Held as CInterf so that this header needs only their declarations.
  CInterfRef<CInterf> m_refCommand;
  CInterfRef<CInterf> m_refRecherche;
  CInterfRef<CInterf> m_refFilter;
  CInterfRef<CInterf> m_refOriginalValue;
  // The filter the rows of the browse were read under (the active one, or
  // none), kept by every move and cleared by Close.
  CNAFilterSave m_clFilterSave;
};

#endif  // KQ230_STATEMENTS_STATEMENT_H_
