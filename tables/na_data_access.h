// CNADataAccess: a table (or a query's result) as one server context sees
// it. Its context (driver/na_context.h) keeps it under the server's data
// identifier; the driver makes it through its data-access factory. It owns
// the statements that browse the table, one per browse item, and the
// current record they fill; the statements call back into it through
// CNAStatementsDataAccess (statements/statements_data_access_interface.h).
//
// Opening (bHOuvre): the table's description is read from the database and
// must hold every item of the server's description (user error 20 names the
// first missing one); it becomes the imported description, and the record is
// laid out from the server's description with the imported items beside
// them. A failure leaves the data access closed with the error at level 2.
// Closing (bHFerme) closes and lets go of every statement, their caches and
// the record; closing a closed data access does nothing.
//
// Reading (na_data_access_read.cc): a read of the first, last, next or
// previous record of a browse picks the item's statement, builds and runs
// its SELECT when the browse starts (windows of the connection's cache
// size, kept in the statement's record cache and continued from the keys of
// a row), and moves it; a browse that must be rebuilt (its cache freed, a
// lost link outside a transaction) goes on from its row as read. Record
// numbers and positions (na_data_access_position.cc), searches and keys
// (na_data_access_search.cc); record and file locks
// (na_data_access_lock.cc); counts and reindexing
// (na_data_access_count.cc); queries (na_data_access_query.cc); filters
// (na_data_access_filter.cc).
//
// Writing (na_data_access_write.cc): adds, modifies and deletes of the
// current record (or of a record number) as INSERT, UPDATE and DELETE of
// the connection's literals and quoted names; the record then holds what
// the server stored, and the record caches of this data access see the
// change. Every write goes through two seams that the record locks fill
// in: the condition a write carries, as _nWriteGuardNeeded decides it (an
// add's kept in its layout, a modify's or delete's by _bRowWriteGuard, the
// emptying of the table's by _bWriteLockGuard), and _bAfterWriteLock (what
// a write's lock argument does once it is made; na_data_access_write_after.cc,
// with what a link lost after or during a write leaves).
//
// Internal queries (na_data_access_internal.cc): a data access without
// description runs the driver's own queries for the SQL builder
// (bExecuteQueryInternal, sqlbuilder/internal_query_interface.h): the
// statement learns the columns from the result, the record is laid out
// after them, and the rows are read through the statement without record
// cache. The automatic identifier's object (pclGetIDAuto) is made on first
// use.
//
// Creating (na_data_access_create.cc): the table is made from the server's
// description (bHCreation replaces it: CREATE under a scratch name, then
// RENAME TABLE swaps it in and the old one is dropped; bHCreationSiInexistant
// keeps an existing one) and opened; bSupprimeFichier drops it. None of them
// runs while the connection has a transaction in progress.
//
// Existence (bFichierExiste) asks the server for the table by
// SHOW TABLES LIKE: the name is written as a pattern that matches only
// itself in every sql_mode (see the .cc).
//
// Names: the logical name is the description's (or "" without one); the
// database table name is the description's database name (its logical name
// when it has none) formatted for the connection when the data access is
// made; the alias is the context's next logical name when the data access
// joins a context that has one (again when it opens), else the logical
// name.
//
// Ownership: a CInterf; the context's table holds one reference (the table
// object one more, later). It holds one reference on its connection (given
// back through the driver), one on its error (its context's error for data
// accesses a context made), an external one on the server's description,
// an internal one on the imported description, one on its record and one
// on each statement of its table. Objects answered by the pclAlloc
// operations belong to the caller. The context pointer is not counted: the
// context outlives the data accesses it holds and clears it when it lets
// one go.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_TABLES_NA_DATA_ACCESS_H_
#define KQ230_TABLES_NA_DATA_ACCESS_H_

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/hash_table_bounce.h"
#include "core/wide_string.h"
#include "kq230/connection_description_interface.h"
#include "kq230/parse_direction.h"
#include "kq230/read_flags.h"
#include "kq230/table_types.h"
#include "items/record.h"
#include "sqlbuilder/internal_query_interface.h"
#include "statements/record_id.h"
#include "statements/record_value.h"
#include "statements/statement.h"
#include "statements/statements_data_access_interface.h"
#include "statements/window_policy.h"
#include "tables/kept_reread.h"
#include "tables/kept_seek.h"
#include "tables/na_record_locks.h"
#include "tables/na_write_text.h"

class CNACommand;
class CSQLParserInfo;
class CNAIDAuto;
class CNADataSourceDescription;
class CNARecordValueBase;
class CNAError;
class CNARecord;
class CNATable;
class CNATableBase;
class CNATableCache;
class INARecordCacheHeap;
class CNATableCacheIndex;
class CAny;
class CNAColumn;
class CNATransactionBase;
class CNAZBRecord;
class CNAZBRecordBase;
class CNAStatementSQL;
class INAQueryExecution;
class ISQLParserInformation;
class INADataSourceDescription;

class CNADataAccess : public CNAStatementsDataAccess, public CNAInternalQueryDataAccess {
 public:
  // File number of the data access's errors in their debug line.
  static constexpr int kErrorFile = 23;
  // The error level of a failed opening.
  static constexpr int kOpenFailureLevel = 2;
  // File number of the read's errors in their debug line.
  static constexpr int kReadErrorFile = 3;

  // The read flags that steer a read: include/kq230/read_flags.h.


  // Access flags of a query (the server's query mode, bExecuteQuery). A
  // query source read as the server gives it: its rows are never ordered,
  // limited to windows or wrapped, and a filter on it is refused (user
  // error 35); texts the parser did not split are read so too.
  static constexpr int kAccessQueryAsGiven = 0x4;
  // A query run as it was written: its text goes to the server as the
  // program wrote it (no physical names, no parameters of its literals);
  // a condition is put around it, never into it.
  static constexpr int kAccessQueryRunAsWritten = 0x1;

  // The query mode of an internal query: its rows read as the server gives
  // them (kAccessQueryAsGiven among its bits), no record cache.
  static constexpr int kQueryModeInternal = 132;

  // The connection's cache size that asks for windows of about 1 MiB of
  // the longest row seen, at least kLeastRowLimit rows; kDefaultRowLimit
  // before any row was seen.
  static constexpr long long kCacheSizeByRowLength = CNAWindowPolicy::kCacheSizeByRowLength;
  static constexpr long long kLeastRowLimit = CNAWindowPolicy::kLeastRowLimit;
  static constexpr long long kDefaultRowLimit = CNAWindowPolicy::kDefaultRowLimit;
  // The first window of a browse opened by a seek (a search, its next part,
  // a browse rebuilt from a row: a return to a position, a lost link, a
  // freed cache): a program that seeks mostly reads a few rows. Each window
  // after it doubles up to the policy's count, so that a long browse still
  // runs in large windows.
  static constexpr long long kFirstWindowRowsAfterSeek = 16;

  // The first record number given to a row without an integer key of its
  // own (below it, numbers are key values).
  static constexpr long long kFirstMappedRecNum = 1LL << 40;
  // States of bGetRecNumState.
  static constexpr unsigned int kRecNumPresent = 0;
  static constexpr unsigned int kRecNumDeleted = 1;

  // The description (may be null: a query's data access), the connection and
  // the error (either may be null).
  CNADataAccess(INADataSourceDescription* piSource, CNAConnectionDescription* pclConnection,
                CNAError* pclError);
  // Closes (bHFerme), then lets go of everything it holds.
  ~CNADataAccess() override;
  CNADataAccess(const CNADataAccess&) = delete;
  CNADataAccess& operator=(const CNADataAccess&) = delete;

  // ---- CNADataAccessBase
  // Binds it to its context (null: none) and takes the context's next
  // logical name as its alias when there is one.
  void SetContext(CNAContext* pclContext) override;
  int bIsOpened() override { return m_bOpened; }
  // Closes every statement (its result and cache), lets them go, and drops
  // the record and the imported description. Not opened afterwards; 1, also
  // when it was not open.
  int bHFerme() override;
  // Keeps the mode; 1.
  int bHMode(_eNA_HMODE eMode) override;
  const wchar_t* pszGetLogicalName() override { return m_csLogicalName.pszGet(); }
  const wchar_t* pszGetAliasName() override { return m_csAliasName.pszGet(); }
  const wchar_t* pszGetDBTableName() override { return m_csDBTableName.pszGet(); }
  CNAConnectionDescription* pclGetConnection() override { return m_pclConnection; }

  // ---- CNAItemsDataAccess
  // A query's data access (bExecuteQuery ran one here): 1, with the
  // digest of its parsed query; a table's: 0 and null.
  int bSourceIsQuery() const override { return m_pclQuery != nullptr ? 1 : 0; }
  CNAParsedQuery* pclGetSourceQueryNoRef() const override;
  // A CNAZBRecord laid out for the description; over the server's own
  // description always zeroed (its items are never asked a default).
  CNAZBRecordBase* pclAllocZBRecord(CNAError* pclError, INADataSourceDescription* piSource,
                                    eINITTYPE eInit) override;
  // A CNARecordValue without buffer.
  CNARecordValueBase* pclAllocRecordValue(CNAError* pclError) override;
  // An empty CNARecordId of the record-values kind (MariaDB has no row
  // identifier); null when memory runs out.
  CNARecordIdBase* pclAllocRecordID(const CNARecordValueBase* pclValue) override;

  // ---- CNAStatementsDataAccess
  // The server's description, else the imported one.
  INADataSourceDescription* piGetDataSourceNoRef() const override;
  CNARecord* pclGetRecordNoRef() const override { return m_pclRecord; }
  int bHasDataSourceDescription() const override { return piGetDataSourceNoRef() != nullptr; }
  // A data access with a description has nothing to import: 1. Otherwise the
  // imported description is made from the columns of the statement's
  // result (its logical name the data access's); 0 with the error when the
  // statement has no result or memory runs out.
  int bInitImportedDataSourceDesc(CNAStatement* pclStatement) override;
  // The current statement closing its result stays current (its item is
  // still browsed); nothing else derives from it yet.
  void ClosingStatement(CNAStatement* pclStatement) override;
  // Nothing derives from the record yet: 1.
  int bOnRecordRefreshed(CNAStatement* pclStatement) override;
  CNAWindowPolicy* pclGetWindowPolicyNoRef() override { return &m_clWindowPolicy; }
  unsigned int nGetUserCode() const override { return m_nUserCode; }

  // ---- Opening, closing, existence
  // Opens the table for the context with the access the server asks
  // (pszName, the name the server opens it under, is kept; may be null).
  // An open data access answers 1 at once. 1, or 0 with the error (level 2).
  virtual int bHOuvre(_eNA_ACCESS eAccess, const wchar_t* pszName);
  // Whether the table pszName exists on the connection's database, into
  // *pbExists. 1, or 0 with the server's error (*pbExists then 0).
  // REQUIRES: pbExists non-null.
  virtual int bFichierExiste(const wchar_t* pszName, int* pbExists);
  // Whether counting the rows needs a browse of them. Base: 1.
  virtual int bNbEnrNeedParse() { return 1; }
  // The description of table pszName read from the database, with one
  // (internal) reference for the caller; null with the error. The connection
  // is opened first when it is not open.
  virtual CNADataSourceDescription* pclGetDataSourceDescriptionFromDB(const wchar_t* pszName);
  // Makes the current record: laid out from the server's description (a
  // query's data access: the imported one) with the imported items and the
  // connection, and the record identifier's layout chosen for it. 1, or 0
  // with the error (no record then).
  virtual int _bInitCurrentRecord();
  // The imported description (one internal reference taken; null: none).
  virtual void _SetImportedDataSourceDesc(CNADataSourceDescription* pclImported);
  // A new statement of this data access on its error (count 0): the
  // driver's (pclAllocStatement) when it makes one, else the generic one;
  // null when memory runs out.
  virtual CNAStatement* _pclAllocStatement();
  // A new record of this data access (count 0); null when memory runs out.
  virtual CNARecord* _pclAllocRecord();

  // ---- Creating and deleting the table (tables/na_data_access_create.cc).
  // Each is refused with user error 90, nothing sent, while the connection
  // has a transaction in progress (the server commits it before any DDL).
  // Makes the table from the server's description (see
  // sqlbuilder/create_table.h), then opens it (bHOuvre with pszName). With
  // bReplace an existing table is dropped first (DROP TABLE IF EXISTS, then
  // CREATE TABLE), else a plain CREATE TABLE. 1, or 0 with the error.
  virtual int bHCreation(const wchar_t* pszName, int bReplace);
  // CREATE TABLE IF NOT EXISTS, then opens the table: an existing table is
  // opened as it is, its rows kept. 1, or 0 with the error.
  virtual int bHCreationSiInexistant(_eNA_ACCESS eAccess, const wchar_t* pszPassword);
  // Closes the access and drops the table (DROP TABLE: a table that does
  // not exist is the server's error). 1, or 0 with the error.
  virtual int bSupprimeFichier();

  // ---- The server's record commands, forwarded by the table object (its
  // operations of the same names). Each answers 1 or 0 with the error in
  // the data access's error object. Filters and queries are not offered
  // yet: they answer user error 8. Locks: na_data_access_lock.cc.
  //
  // Counts and reindexing (na_data_access_count.cc):
  //  - bHNbEnr: the rows of the current browse (its active filter counts,
  //    its search does not; no browse: every row) counted on the server
  //    without the browse's window, into *pllCount (-1 on failure). dwWhat
  //    of crossed-out or deleted records alone counts 0 (MariaDB keeps
  //    none); dwFlags changes nothing. The browse stays where it stood. A
  //    count that lost the link outside a transaction is made once more.
  //    A query read as given counts the rows of its run where they are
  //    still held, never running it again (user error 39 once they went).
  //  - bHReindexe: ANALYZE TABLE of the table (also for a context that never
  //    opened it); the gauge goes to 0, then, once done, to its end. A row
  //    of type error fails it with the server's text (user error 22).
  //    Refused (user error 90, nothing sent) while a transaction is in
  //    progress: the server would commit it.
  //
  // Writes (na_data_access_write.cc), each refused before anything is sent
  // when the data access is not open (19), was opened read-only (39) or
  // its connection's transaction was aborted (the loss's native code):
  //  - bHAjoute: INSERT of every column the server can take: generated
  //    columns never, the automatic identifier only when the program set
  //    it (not the value read, not bSetNewAutoId's forecast), a NULL column
  //    the database gives a default to left to that default. The record
  //    then holds the row as stored (RETURNING, else a read by key).
  //  - bHModifie: UPDATE of the changed columns of the row as read (llRecNum
  //    <= 0) or of record number llRecNum, found by its identifier as read
  //    (LIMIT 1 when the identifier is the whole row). No row matched: user
  //    error 13. An unchanged record still asks the row (13 when it is gone).
  //  - bHEcrit: UPDATE of every column of record number llRecNum but its
  //    key, and INSERT when it matches no row; a number never given is
  //    user error 85; llRecNum <= 0 adds. A record read from that row, its
  //    identifier unchanged, sends only its changed columns (as bHModifie):
  //    what it holds in part and the server's ON UPDATE values stay.
  //  - bHSupprime, bHRaye (no crossed-out state: a delete): DELETE of the row
  //    as read or of record number llRecNum; none matched: user error 13.
  //  - bSupprimeTout: DELETE FROM the table.
  // bHVersion: a number that moves with every write of the table: the
  // writes this process made through the driver, plus the time of the
  // table's last committed change as the server keeps it
  // (information_schema.TABLES.UPDATE_TIME, to the second), which others'
  // writes move.
  // A failed write leaves the record as the program made it and the caches
  // as they were.
  virtual int bSupprimeTout();
  virtual int bHReindexe(unsigned int dwOptions, IGaugeControl* piGauge);
  virtual int bHAjoute(unsigned int dwFlags, eNA_LOCKTYPE eLock);
  virtual int bHEcrit(long long llRecNum, unsigned int dwFlags, eNA_LOCKTYPE eLock);
  virtual int bHRaye(long long llRecNum, eNA_LOCKTYPE eLock);
  virtual int bHSupprime(long long llRecNum, eNA_LOCKTYPE eLock);
  virtual int bHModifie(long long llRecNum, unsigned int dwFlags, eNA_LOCKTYPE eLock);
  // Locks (na_data_access_lock.cc): the table (every slot of it), record
  // llRecNum (read, locked, read again FOR UPDATE: it becomes the current
  // record), and their releases; bHLibere releases the current record's
  // lock. A release of what this context does not hold does nothing; of
  // what another context holds, user error 71.
  virtual int bHBloqueFichier(eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut);
  virtual int bHDebloqueFichier();
  virtual int bHBloqueNumEnr(long long llRecNum, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut);
  virtual int bHDebloqueNumEnr(long long llRecNum);
  virtual int bHLibere();
  // Filters (na_data_access_filter.cc).
  // The condition of piQuery on the browse of the item pszText names (read,
  // never written), else the current browse, else the default parse item's;
  // the item form puts pszItem between the bounds (null: open; given in the
  // browse's order), with piQuery's condition (may be null) joined, on the
  // item's browse, which becomes the current one. Either activates the
  // filter; the browse is read again at its next move. User errors: 6 (an
  // item the record does not hold, named), 33 (a condition the parser gave
  // without its tree: nothing is sent), 35 (a query read as given), 19 (not
  // open); the filter in force then stays as it was.
  virtual int bHFiltre(ISQLParserInformation* piQuery, wchar_t* pszText);
  virtual int bHFiltre(const wchar_t* pszItem, const CAny* pMin, int bMinIncluded,
                       const CAny* pMax, int bMaxIncluded, ISQLParserInformation* piQuery);
  // Switch the filter of the item's browse (none named: the current one)
  // on or off; without a browse or a filter there, 1 and nothing done.
  virtual int bHActiveFiltre(const wchar_t* pszItem);
  virtual int bHDesactiveFiltre(const wchar_t* pszItem);
  virtual int bSetBLOB(unsigned int nItem, const CAny* pValue);
  virtual int bSetRecord(CNAZBRecordBase* pRecord);
  virtual int bHAttacheMemo(unsigned int nItem, const wchar_t* pszFile);
  // (tables/na_data_access_query.cc) Runs the parsed query piQuery under
  // the name pszQuery (the query's logical name); dwMode becomes the access
  // flags (kAccessQueryAsGiven, kAccessQueryRunAsWritten); piExecution is
  // the server's and is passed through. A data access opened on a table
  // runs none (user error 8). Whatever ran here before is closed first.
  //  - A result with columns (SELECT, SHOW, CALL): the imported
  //    description, the record and its columns' table aliases are made from
  //    it, the data access is open and *pbResultSet is 1; the rows are read
  //    by the browses. A query read as given keeps the rows of this run for
  //    the browse that starts next on its default item; another query ran
  //    only to learn its columns (LIMIT 0), its browses run it.
  //  - A result without columns (UPDATE, INSERT, DELETE, a CALL without
  //    rows): the statement ran, nothing is kept, *pbResultSet is 0; an
  //    UPDATE that changes no row succeeds.
  // 1, or 0 with the error (the server's for a statement it refused).
  virtual int bExecuteQuery(int* pbResultSet, const wchar_t* pszQuery,
                            ISQLParserInformation* piQuery, unsigned int dwMode,
                            const INAQueryExecution* piExecution);
  // Whether the query source is read as the server gives it (see
  // kAccessQueryAsGiven): a filter on it is refused with user error 35.
  // 0 on a table.
  int bIsQueryReadAsGiven() const;
  // Whether the program prepared the query (its parameter values say so);
  // 0 without query or values.
  int bHPrepareRequeteCalled() const;
  virtual int bHNbEnr(long long* pllCount, unsigned int dwWhat, unsigned int dwFlags);
  virtual int bHVersion(int* pnVersion);
  // The transaction of the connection ended; the transaction's record locks
  // are given up.
  virtual void SetTransactionTermined() {}
  // Work of the connection was rolled back: the rows of every record cache
  // go (bFreeCache); a browse under way goes on from the server. A record
  // marked deleted loses the mark: the rollback may have brought its row
  // back, and a write of it then asks the server.
  virtual void DropRecordCaches();
  // The connection's outermost transaction ended: every lock its contexts
  // took inside it is given back (once; an inner level's end keeps them).
  virtual void CancelRecordLock(INAConnectionDescription* piConnection,
                                CNATransactionBase* pclTransaction);

  // ---- Record and file locks (tables/na_data_access_lock.cc; the names and
  // the connection's lock table: tables/na_record_locks.h)
  // User errors: the record or table is locked by another connection or
  // context (kind kLockErrorType); the table has no key to name its records
  // by; a record to lock was deleted meanwhile.
  static constexpr eNA_ERRORTYPE kLockErrorType = static_cast<eNA_ERRORTYPE>(2);
  // Who holds the lock of a record, as this connection's lock table knows it.
  enum class eLockHolder {
    kNone,          // nobody of this connection: a write carries the guard
    kThisContext,   // this data access (its record or file lock)
    kOtherContext,  // another context of the connection: user error 71
    kLost,          // this data access's lock, lost with the session
  };
  // The holder of the lock of the row in pclRow (null: an add, which only a
  // file lock covers) into *peHolder. 1, or 0 with the error. With
  // bNoticeEnd, a lock of this context is relied on without a statement of
  // the lock session: a lock session the server ended meanwhile is noticed
  // first (CNAConnectionDescription::bLockSessionEnded), the lock then lost.
  int bGetLockHolder(const CNAZBRecordBase* pclRow, eLockHolder* peHolder,
                     bool bNoticeEnd = false);
  // Appends the guard of a write on the row in pclRow (null: an add) that
  // this connection has not locked (tables/na_record_locks.h). 1, or 0 with
  // the error (a table without key: user error 92).
  int bAppendWriteGuard(const CNAZBRecordBase* pclRow, std::string* pOut);
  // The session id a write's guard compares with: the lock session's while
  // the connection holds a record or file lock of this table (which only
  // that session can hold for it), else 0 (the writing session's own
  // CONNECTION_ID(), which holds no named lock). As the last bGetLockHolder
  // found it (every guard is written after it, in the same write).
  unsigned long long nWriteGuardHolder() const { return m_nGuardHolder; }
  // The lock of the row in pclRow was lost with the session: the error of
  // the loss (its native code), once: the mark goes. 0.
  // (This data access's file lock of the table, lost, is the loss told.)
  int nReportLockLost(const CNAZBRecordBase* pclRow);
  // A write whose guard matched no row waits for what holds it back: the
  // record's lock and a slot of the table (pclRow), or slot 0 for an add
  // (null), up to the session's lock wait time-out (then user error 71,
  // kind 2). 1 with them held for the write, which bEndWriteWait gives back
  // (writes never keep a named lock); 0 with the error.
  // REQUIRES: bGetLockHolder answered kNone for the row.
  int bWaitForWriteLock(const CNAZBRecordBase* pclRow);
  int bEndWriteWait(const CNAZBRecordBase* pclRow);
  // The lock argument of a successful write on the current record: NONE
  // (and DEFAULT) keep what is held, 1 releases the record's lock, 2 and 3
  // keep it or take it. 1, or 0 with the error.
  int bLockAfterWrite(eNA_LOCKTYPE eLock);

  // Reading and browsing (tables/na_data_access_read.cc). The read and
  // the two questions the server asks after every row are final: the
  // table reaches them by a direct call, three times a row.
  // The read of nearly every row: NEXT or PREVIOUS on the browse read
  // last, named as it was, that goes on as it stands (no automatic filter
  // pending, no lock to take, no item of the data access's choosing,
  // nothing to rebuild or switch: CNAStatement::bStepsAsItIs): _bSkip would
  // find exactly this statement and move it once, so it is moved here, in
  // the table's call, without the road's other questions. Any other read
  // takes _bSkip's whole road.
  virtual int bHLitxxx(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection, int nOption,
                       eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
                       NA_WRITEPARSEFLAGS nFlags) final {
    CNAStatement* const pclStatement = m_pclCurrentStatement;
    const bool bSteps = (static_cast<unsigned int>(eDirection) - NA_PARSE_NEXT < 2u) &
                        ((nFlags & kReadDefaultItem) == 0) & !s_bReadLocks(eLock) &
                        (m_bFiltreAutoPending == 0) & (m_bOpened != 0) &
                        (pclStatement != nullptr) & (pszItem != nullptr);
    if (bSteps && s_bSameName(pclStatement->pszGetBrowseItem(), pszItem) &&
        pclStatement->bStepsAsItIs())
      return _bStepAsItIs(pclStatement, pszItem, eDirection, nOption, eLock, peLockOut, nFlags);
    return _bSkip(pszItem, eDirection, 1, nOption, eLock, peLockOut, nFlags);
  }
  virtual int bSkipRecord(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection,
                          long long llStep, int nOption, eNA_LOCKTYPE eLock,
                          eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags) final;
  // The row of record number llRecNum (position.cc); its read, when it
  // loses the link outside a transaction, is made once more as a browse's.
  virtual int bHLit(long long llRecNum, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut);
  // Asked after every read, mostly of the browse read last by the name it
  // was read by: answered here from that statement's state, any other name
  // looked up (_bHEndehorsLookedUp).
  virtual int bHEndehors(const wchar_t* pszItem, int* pbOut) final {
    const CNAStatement* pclCurrent = m_pclCurrentStatement;
    if ((pclCurrent != nullptr) & (pszItem != nullptr) &&
        s_bSameName(pclCurrent->pszGetBrowseItem(), pszItem)) {
      if (pbOut != nullptr) *pbOut = pclCurrent->HEndehors();
      return 1;
    }
    return _bHEndehorsLookedUp(pszItem, pbOut);
  }
  virtual int bEvalHTrouve(const wchar_t* pszItem, int* pbFound, int* pbEvaluated) final;
  virtual int bSetNextOperation(eNA_OPERATION eOperation);
  virtual long long llGetRecNum();
  virtual int bGetRecNumState(long long llRecNum, unsigned int* pdwState);
  // Asked after every read too: the current record's buffer, read in
  // place (every record value of the system is a CNARecordValue); without
  // one, _bGetRecordMissing.
  virtual int bGetRecord(CNAZBRecordBase** ppRecord) final {
    CNARecordValueBase* pclCurrent =
        m_pclRecord != nullptr ? m_pclRecord->pclGetCurrentRecordNoRef() : nullptr;
    if ((ppRecord == nullptr) | (pclCurrent == nullptr)) return _bGetRecordMissing(ppRecord);
    *ppRecord = static_cast<CNARecordValue*>(pclCurrent)->pclGetNAZBRecord();
    return *ppRecord != nullptr;
  }
  virtual int bGetBLOB(unsigned int nItem, CAny* pValue);
  virtual int bExtraitMemo(unsigned int nItem, const wchar_t* pszFile);
  virtual int bFreeCache();

  // Searches and keys (tables/na_data_access_search.cc).
  virtual int bHRecherche(const wchar_t* pszItem, const CAny* pValue, int bGeneric,
                          int nCompare, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut, int nOption,
                          NA_WRITEPARSEFLAGS nFlags);
  virtual int bHAnnuleRecherche(const wchar_t* pszItem);
  virtual int bHChangeCle(const wchar_t* pszItem, unsigned int dwFlags);
  virtual int bHConstruitValCle(CAny* pOut, const wchar_t* pszItem, unsigned int nCount,
                                CAny** ppValues);

  // Positions (tables/na_data_access_position.cc).
  // Saves where the browse of the item (none named: the current browse)
  // stands; its number into *pnPosition. An item the record does not have:
  // user error 6, as the reads answer, and no position.
  virtual int bHSauvePosition(int* pnPosition, const wchar_t* pszItem, unsigned int dwKind);
  virtual int bHRetourPosition(int nPosition, wchar_t* pszItem, int bKeep, unsigned int dwKind);
  virtual int bHLiberePosition(int nPosition);
  virtual int bHPositionCourante(int* pnPosition, const wchar_t* pszItem,
                                 eNA_PRECISION ePrecision);
  virtual int bHPositionne(const wchar_t* pszItem, unsigned int dwPosition,
                           eNA_PRECISION ePrecision, unsigned int dwFlags);
  virtual int bCompareTablePosition(int nFirst, int nSecond, int* pnOrder);

  // ---- The read's steps (tables/na_data_access_read.cc)
  // Another data access of the same table object (another context) wrote
  // the row whose identifier as read was the nId bytes at pbyId: the record
  // caches here step over it when it was deleted, or hold pclRow, the row as
  // stored, instead. Rows added elsewhere show when a browse runs again.
  void OnNotifyOperation(const unsigned char* pbyId, unsigned int nId, int bDeleted,
                         const CNARecordValueBase* pclRow);
  // Another data access of the same table object wrote it: the table cache
  // here lets its rows go, and with pbyId (nId bytes: a row's identifier as
  // read) the record caches that hold that row drop their rows too.
  void OnTableWritten(const unsigned char* pbyId, unsigned int nId);

  // ---- Writes: the seams of the record locks (na_data_access_write.cc,
  // na_data_access_write_after.cc)
  enum eWRITEKIND : int { WRITE_ADD = 1, WRITE_MODIFY = 2, WRITE_DELETE = 3, WRITE_DELETE_ALL = 4 };
  // The condition a write of that kind must carry for the row it touches
  // (pclRow: its identifier as read; an add: none), written into *pGuard
  // (ASCII; empty: the write goes as it is). A row this data access
  // has locked, or a table it holds the file lock of, takes none; another
  // context's lock of this connection is user error 71 at once; a lock lost
  // with the session is that loss's error, once; else the test that no
  // other connection holds the row's lock (adds: none) or slot 0 (a file
  // lock). 0 with the error refuses the write before anything is sent.
  // The general road, for the emptying of the table: an add and a modify
  // or delete of a row decide alike through _nWriteGuardNeeded and keep
  // their texts (_bAddOnce, _bRowWriteGuard), so the rule lives there, not
  // in an override of this.
  int _bWriteLockGuard(eWRITEKIND eKind, const CNAZBRecordBase* pclRow, std::string* pGuard);
  // A write matched no row: user error 13. 0.
  virtual int _nWriteMissed(eWRITEKIND eKind, int bGuarded);
  // Called once a write was made, with the write's lock argument and the row
  // written (its identifier as read; an add: the record): 0 keeps the
  // record's lock, 1 releases it, 2 and 3 keep or take it (the latter only
  // when the record holds that row, bRecordIsRow); a delete releases. 1, or
  // 0 with the error (the write stays made).
  // strReadId: the row's identifier as it was read (empty: taken from
  // pclRow), which names its lock when the write changed the key; the
  // record's lock then moves to the new key's name.
  virtual int _bAfterWriteLock(eWRITEKIND eKind, const CNAZBRecordBase* pclRow,
                               const std::string& strReadId, int bRecordIsRow,
                               eNA_LOCKTYPE eLock);

  // Writes the browse's SELECT into pclCommand: the statement's search and
  // filter, its ORDER BY on the item, and the row limit. A skip of
  // *pllStep rows at or beyond the limit reads only the window that ends on
  // its target: the start offset is set and *pllStep becomes the rows left
  // in it.
  virtual int bBuildSelect(CNAStatement* pclStatement, CNACommand* pclCommand,
                           const wchar_t* pszItem, int bAscending, NA_WRITEPARSEFLAGS nFlags,
                           long long* pllStep);
  // Rebuilds the browse of the statement from its row as read and moves it
  // (next: the rows after it, previous: before it, read again: from it).
  virtual int bGoToOriginalRecord(int nPositionMode, CNAStatement* pclStatement, int nOption,
                                  eNA_PARSEDIRECTION eDirection, long long llStep);
  // Applies (lock 2 or 3; others: nothing) or releases the lock of the
  // current record (na_data_access_lock.cc).
  virtual int bLockUnlockRecord(CNAStatement* pclStatement, eNA_LOCKTYPE eLock, int bUnlock,
                                eNA_LOCKTYPE* peLockOut);
  // bHLitxxx's and bSkipRecord's one road, called directly: the server's
  // read of every row goes through no second virtual call.
  int _bSkip(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection, long long llStep,
             int nOption, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
             NA_WRITEPARSEFLAGS nFlags);
  // bHLitxxx's road for a NEXT or PREVIOUS of one row on the current
  // statement when it steps as it is (CNAStatement::bStepsAsItIs), no lock
  // asked: one move, as _bSkip would make it, and the same second chance
  // when it fails.
  int _bStepAsItIs(CNAStatement* pclStatement, const wchar_t* pszItem,
                   eNA_PARSEDIRECTION eDirection, int nOption, eNA_LOCKTYPE eLock,
                   eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags) {
    // As _bSkip, _bFetch and _bMoveStatement do for such a read: the lock
    // word set, the statement held for the call, one move, the lock out
    // told when the move stands on a row (a read out of range leaves it).
    pclStatement->bSetLockType(eLock);
    pclStatement->AddRef();
    int bResult = pclStatement->bStep(eDirection, nOption);
    if (bResult) {
      if ((peLockOut != nullptr) & !pclStatement->HEndehors()) *peLockOut = NA_LOCK_NONE;
    } else {
      // (The table cache's flag is the data access's: _bSkip never passes
      // it on.)
      bResult = _bAfterFailedRead(pclStatement, pszItem, eDirection, 1, eLock, peLockOut,
                                  nFlags & ~kReadTableCache);
    }
    pclStatement->nRelease();
    return bResult;
  }
  // What follows a failed move of a read: the second chance
  // (_bRepriseErreurParcours), and when that fails too, the table cache
  // freed if it is a loaded one or the one loaded for this browse.
  int _bAfterFailedRead(CNAStatement* pclStatement, const wchar_t* pszItem,
                        eNA_PARSEDIRECTION eDirection, long long llStep, eNA_LOCKTYPE eLock,
                        eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags);
  // The fetch of a read: reopens the browse when it starts or must be
  // rebuilt, then moves it.
  int _bFetch(CNAStatement* pclStatement, const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection,
              long long llStep, int nOption, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
              NA_WRITEPARSEFLAGS nFlags, int bRestart);
  // A failed read's second chance: a lost link outside a transaction
  // connects again and the read is made once more, the whole step of llStep
  // rows from the row as read (a failed move leaves the browse where the
  // step began); 0: none.
  virtual int _bRepriseErreurParcours(CNAStatement* pclStatement, const wchar_t* pszItem,
                                      eNA_PARSEDIRECTION eDirection, long long llStep,
                                      eNA_LOCKTYPE eLock,
                                      eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags);
  // The same chance for a read that is made again whole (a read by record
  // number, a count): after a failure that lost the link outside a
  // transaction, and not while such a second try runs, the connection is
  // open again (the link's error gone) and 1 says to try once more; else 0,
  // the failure's error kept.
  int _bLinkBackForRetry();

  // ---- Statements by browse item (names compared without regard to case)
  // The statement of the item; null when it has none.
  CNAStatement* pclGetItemStatementNoRef(const wchar_t* pszItem) const;
  // The statement of the item, made and entered in the table when it has
  // none (it becomes the current statement). Null with the error when it
  // cannot be made.
  CNAStatement* _pclInitStatement(const wchar_t* pszItem);
  int nGetStatementCount() const { return static_cast<int>(m_tabStatements.dwGetNumElement()); }
  CNAStatement* pclGetCurrentStatementNoRef() const { return m_pclCurrentStatement; }

  // ---- Automatic filter and access flags
  // An automatic filter is pending (the next read on the same browse falls
  // back to the table cache).
  virtual void SetFiltreAuto(int bPending) { m_bFiltreAutoPending = bPending ? 1 : 0; }
  int bIsFiltreAutoPending() const { return m_bFiltreAutoPending; }
  void SetAccessFlags(int nFlags) { m_nAccessFlags = nFlags; }
  int nGetAccessFlags() const { return m_nAccessFlags; }

  // ---- Internal queries and automatic identifiers (na_data_access_internal.cc)
  // CNAInternalQueryDataAccess: the text run with the query mode
  // kQueryModeInternal on the record-number statement (its cache off); a
  // data access without description takes pszName as its logical name, and
  // forgets the columns of an earlier internal query first.
  int bExecuteQueryInternal(CNAInternalQueryStatement** ppStatement, const wchar_t* pszName,
                            const wchar_t* pszText) override;
  // The data access's automatic-identifier object, made on first use
  // (_pclAllocIDAuto); null with the out-of-memory error when none can be
  // had. No reference for the caller: the data access keeps it.
  CNAIDAuto* pclGetIDAuto();
  // The next value of the record's automatic identifier into its column:
  // a forecast for the user to see, never to be written by an INSERT (see
  // sqlbuilder/id_auto.h). 1 (also without such a column), or 0 with the
  // error.
  int bSetNewAutoId();
  // A new automatic-identifier object (count 0): the driver's
  // (pclAllocIDAuto) when it makes one, else the generic one; null when
  // memory runs out.
  virtual CNAIDAuto* _pclAllocIDAuto();

  // The table object that holds this data access (set when the table makes
  // it, cleared when the table lets it go; not counted: the table holds the
  // data access, not the other way round). The context keys its data
  // accesses by the server's data identifier alone, so the table checks
  // that what a context gives it is its own.
  // The table object sets itself when it takes the data access in (and
  // null when it lets it go): a data access with a table is one of its own.
  void SetTable(const CNATableBase* pclTable) {
    m_pclTable = pclTable;
    m_pclNotifiedFrom = nullptr;
    m_pclNotifiedTable = nullptr;
  }
  const CNATableBase* pclGetTable() const { return m_pclTable; }

  // ---- Read by tests and the later layers
  CNAContext* pclGetContext() const { return m_pclContext; }
  CNAError* pclGetError() const { return m_pclError; }
  INADataSourceDescription* piGetSource() const { return m_piSource; }
  CNADataSourceDescription* pclGetImportedNoRef() const { return m_pclImported; }
  const CNARecordIdLayout* pclGetRecordIdLayout() const { return &m_clRecordIdLayout; }
  _eNA_HMODE eGetMode() const { return m_eMode; }
  _eNA_ACCESS eGetAccess() const { return m_eAccess; }
  int nGetLongestRow() const { return m_clWindowPolicy.nGetLongestRow(); }
  void SetUserCode(unsigned int nCode) { m_nUserCode = nCode; }

 protected:
  // Every item of the server's description must exist in the database's
  // description; that description becomes the imported one. 1, or 0 with
  // the error (20 for an item the table lacks).
  int _bCheckCompatibility();
  // Closes, detaches and releases every statement.
  void _CloseStatements();
  // The name the database knows the table by: the description's database
  // name, else its logical name.
  const wchar_t* _pszGetRawTableName() const;
  int _nRaise(int nSite, unsigned int nCode, const wchar_t* pszItem);
  int _nRaiseRead(int nLine, unsigned int nCode, const wchar_t* pszItem);
  // The read's helpers (tables/na_data_access_read.cc).
  const wchar_t* _pszGetDefaultParseItem() const;
  // The statement of the item (made when missing), now the current one,
  // with one reference for the caller; null with the error.
  CNAStatement* _pclGetNewItemStatement(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection,
                                        NA_WRITEPARSEFLAGS nFlags);
  int _bEnableRecordLimit(CNAStatement* pclStatement, const wchar_t* pszItem) const;
  CNACommand* _pclNewCommand();
  int _bOpenStatement(CNAStatement* pclStatement, const wchar_t* pszItem, int bAscending,
                      NA_WRITEPARSEFLAGS nFlags, long long* pllStep, int nPrepareMode,
                      eNA_PARSEDIRECTION eFromKeptRow);
  int _bMoveStatement(CNAStatement* pclStatement, const wchar_t* pszItem,
                      eNA_PARSEDIRECTION eDirection, long long llStep, int nOption,
                      eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags);
  // An exact seek on the SELECT the statement holds, its value just put in
  // (tables/kept_seek.h): the browse opened and its first row reached as
  // _bFetch opens a seek's, without building the SELECT.
  int _bSeekOnKeptSelect(CNAStatement* pclStatement, const wchar_t* pszItem, int nOption,
                         eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut, NA_WRITEPARSEFLAGS nFlags);
  int _bUpdateParse(int nPositionMode, CNAStatement* pclStatement, int nOption,
                    eNA_PARSEDIRECTION eDirection, long long llStep);
  // The column of item nItem (the description's order) of the current
  // record, and its place among the memos into *pnMemo (-1: no memo; may be
  // null); null with user error 17 (or 19 not open).
  CNAColumn* _pclGetItemColumn(unsigned int nItem, int* pnMemo);
  // Switches the statement's record cache off; a browse under way is
  // rebuilt from its row as read at its next move.
  void _DropStatementCache(CNAStatement* pclStatement);
  // The statement of the item named, else the current one (may be null).
  CNAStatement* _pclGetAskedStatement(const wchar_t* pszItem) const;
  // bHEndehors for a name other than the current browse's (or none).
  int _bHEndehorsLookedUp(const wchar_t* pszItem, int* pbOut);
  // bGetRecord without a place for the answer or a current record.
  int _bGetRecordMissing(CNAZBRecordBase** ppRecord);
  // Whether two item names are the same text, letter for letter: the name
  // the server reads by is asked of the browse read last on every row, and
  // is that browse's name nearly always.
  // Two characters a turn: a name is a few characters, and each turn's
  // step of both pointers costs as much as a character's compare. (Neither
  // text is read past its end: a character is read only after the one
  // before it matched and was not the end.)
  static bool s_bSameName(const wchar_t* a, const wchar_t* b) {
    for (;; a += 2, b += 2) {
      if (a[0] != b[0]) return false;
      if (a[0] == 0) return true;
      if (a[1] != b[1]) return false;
      if (a[1] == 0) return true;
    }
  }
  // bHActiveFiltre and bHDesactiveFiltre.
  int _bSwitchFilter(const wchar_t* pszItem, int bActive);

  // ---- The table cache (tables/na_data_access_table_cache.cc)
 public:
  // The table cache of the browses that ask for it (null: none).
  CNATableCache* pclGetTableCacheNoRef() const { return m_pclTableCache; }
  // The byte cap of the table caches made from here on (tests and benches
  // lower or raise it; below 0: kTableCacheDefaultCap).
  void SetTableCacheByteCap(long long llBytes) { m_llTableCacheCap = llBytes; }
  // Where the table cache's load and indexes take their blocks (tests make
  // memory run out; null: the default heap). Not owned.
  void SetTableCacheHeapForTest(INARecordCacheHeap* pHeap) { m_pTableCacheHeap = pHeap; }
  // Frees the table cache: a browse on it goes on from its row on the
  // server at its next move.
  void FreeTableCache();

 protected:
  // A new, empty table cache (count 0); null when memory runs out.
  virtual CNATableCache* _AllocTableCache();
  // The old table cache freed, a new one made and held; 0 with the
  // out-of-memory error.
  int _bCreateNewTableCache();
  // Loads the table cache from a browse of the default item under the
  // filter of pclStatement. *pbLoaded 0 (and 1 returned) when the rows pass
  // the cap or memory runs out: the browse then runs on the server. 0 on a
  // failure of the server.
  int _bLoadTableCache(CNAStatement* pclStatement, NA_WRITEPARSEFLAGS nFlags, int* pbLoaded);
  // A browse that starts: on the table cache when bAsked and the cache
  // (loaded now when there is none, or none under the statement's filter)
  // and the item's index can be had (*pbOnCache 1); else on the server,
  // the table cache freed when not asked for or when it cannot hold the
  // browse. 0 with the error (an item not in the description, no memory
  // for the cache, a failure of the server while loading).
  int _bStartOnTableCache(CNAStatement* pclStatement, const wchar_t* pszItem, int bAsked,
                          NA_WRITEPARSEFLAGS nFlags, int* pbOnCache);
  // A seek on the table cache (the statement on it): the value's key
  // sought, exact or as a prefix of a text.
  int _bSeekOnTableCache(CNAStatement* pclStatement, CNAColumn* pclColumn, const CAny* pValue,
                         int bGeneric, int nOption);
  // Whether the item takes the value (put into the record and taken back):
  // 0 with the error when it does not. A seek on the table cache asks it
  // before anything of its browse changes, so that a value the item cannot
  // hold leaves the browse where it stood, as the server's seek does.
  int _bTableCacheSeekValueFits(CNAColumn* pclColumn, const CAny* pValue, int bGeneric);
  // The table cache's index of the item (made at the first ask); null when
  // there is no cache, the item has no key in it, or the index cannot be
  // had (the cache is then freed).
  CNATableCacheIndex* _pclTableCacheIndexOf(const wchar_t* pszItem);
  // A statement on the table cache in force (not one freed under it).
  int _bOnTableCache(const CNAStatement* pclStatement) const;
  // A read by record number served by the table cache: pclStatement (the
  // record-number statement) on the row, one row as on the server, *pbDone 1.
  // *pbDone 0 when the cache cannot tell (none, another filter, a query,
  // no index of the row's identifier, the row not held): the server reads
  // it. 0 with the error for a number never given.
  int _bMoveOnTableCache(CNAStatement* pclStatement, long long llRecNum, int* pbDone);
  CNATableCache* m_pclTableCache = nullptr;
  long long m_llTableCacheCap = -1;
  INARecordCacheHeap* m_pTableCacheHeap = nullptr;

  // ---- Record numbers and positions (tables/na_data_access_position.cc)
  struct stSavedPosition;
  int _nRaiseNumber(int nLine, unsigned int nCode, long long llNumber);
  void _FreePositionsAndNumbers();
  // The one integer column that numbers rows by its value; null when the
  // identifier is another.
  CNAColumn* _pclGetNumberKey() const;
  int _bRowIdentifier(const CNAZBRecord* pclBuffer, std::string* pOut) const;
  // What finds the row of a write: the identifier items of a row
  // (pclBuffer), or the value of the key that numbers rows (pclNumberKey).
  struct _stRowCondition {
    const CNAZBRecordBase* pclBuffer = nullptr;
    CNAColumn* pclNumberKey = nullptr;
    long long llNumber = 0;
  };
  // What finds the row of record number llRecNum (user error 85 for a
  // number never given).
  int _bRecNumRowCondition(long long llRecNum, _stRowCondition* pCondition);
  // The condition that finds the row of record number llRecNum (user
  // error 85 for a number never given).
  int _bWriteRecNumCondition(long long llRecNum, CNACommand* pclCondition);
  // Reads the row of record number llRecNum into the record.
  virtual int _bMove(long long llRecNum, int bRead);
  // The same, FOR UPDATE when bForUpdate (from the server then, never the
  // table cache).
  int _bReadRecNum(long long llRecNum, int bForUpdate);
  // Whether llRecNum numbers the row the record was read from (its
  // original record); 0 without one.
  int _bNumbersRowRead(long long llRecNum) const;
  // The record's current and original rows as they stood before a move
  // (null: none kept; the record is then left as the move made it).
  struct stHeldRecord {
    CInterfRef<CNARecordValueBase> refCurrent;
    CInterfRef<CNARecordValueBase> refOriginal;
  };
  // Puts the statement of the reads by number back on pclRow (null: on no
  // row), read again by its identifier, after a read by number whose lock
  // failed; then the record takes back held, the record as the program held
  // it before the read (its changes kept). The lock's error stays the one
  // reported.
  void _ReadRowBack(CNAStatement* pclStatement, CNARecordValueBase* pclRow,
                    const stHeldRecord& held);
  // Keeps copies of the record's rows in *pHeld; 0 with the error when a
  // copy cannot be had.
  int _bHoldRecord(stHeldRecord* pHeld);
  // The record's rows take back those held (a copy that fails leaves the
  // row as read).
  void _PutRecordBack(const stHeldRecord& held);
  // The rows before pclRow (null: all the rows) in the browse of the item;
  // pKeys (may be null): the server's bytes of its order cells in that
  // browse.
  int _bRowsBefore(const wchar_t* pszItem, CNARecordValueBase* pclRow,
                   const CNAStatement::stRowKeys* pKeys, long long* pllBefore);
  // The item's statement with its SELECT written, one reference for the
  // caller; null with the error (user error 8 when its order does not tell
  // rows apart).
  CNAStatement* _pclGetBuiltStatement(const wchar_t* pszItem);

  // Puts the filter of a saved position back on the statement, in the
  // active state it was saved in. 1, or 0 with the error (memory).
  int _bRestorePositionFilter(CNAStatement* pclStatement, const CNAFilterSave& clSaved);

  // The condition that finds the row in pclRow by the identifier's items,
  // each by the term the writes use (CNARecordIdLayout::s_pTermPieces); on
  // a layout with an item held inexactly or memos left out
  // (bNeedsAlikeGuard), only when the rows it meets are copies of one row
  // (else none), as a write's.
  int _bWriteRowIdCondition(const CNAZBRecord* pclRow, CNACommand* pclCondition);
  // Where a row condition takes its items' values from.
  struct _stRowSource {
    // The row's values (as read, or as added).
    const CNAZBRecordBase* pclRow = nullptr;
    // After an UPDATE: the record, whose values it set (null: every item
    // is pclRow's); bAllColumns as the UPDATE was asked.
    const CNAZBRecordBase* pclWritten = nullptr;
    int bAllColumns = 0;
    // The row as a write left it: the items the server sets itself
    // (s_bSetByServer) are left out of the terms, and the rows the other
    // terms meet must hold one value of each (copies of one row).
    int bAfterWrite = 0;
  };
  // _bWriteRowIdCondition's condition, its values taken from stSource.
  // REQUIRES: for a source after an UPDATE that set only what changed,
  // called before the write marks the record unchanged.
  int _bRowIdCondition(const _stRowSource& stSource, CNACommand* pclCondition);
  // Item i's values in stSource's condition; null when left out.
  const CNAZBRecordBase* _pclItemSource(const _stRowSource& stSource, int i) const;
  // Whether the server gives a column its value on a write whatever was
  // sent (a computed column, one stamped ON UPDATE).
  static int s_bSetByServer(CNAColumn* pclColumn);

  // ---- Locks (na_data_access_lock.cc)
  // The names of the table's locks, made at the first use (the schema asked
  // of the server when the table's name gives none). 1, or 0 with the error.
  int _bReadyLockNames();
  // REQUIRES: _bReadyLockNames() succeeded.
  CNARecordLocks::stTable* _pTakeLockTable();
  // This data access's file lock of pTable was lost with the lock session:
  // it goes, and its loss (native code) is the error, once. 0.
  int _nReportFileLockLost(CNARecordLocks::stTable* pTable);
  // The table's entry in pclLocks (made when bMake), by the pointer kept
  // from the last time while pclLocks and its generation stay; null when
  // pclLocks is null or there is none (or no memory to make it).
  // REQUIRES: _bReadyLockNames() succeeded.
  CNARecordLocks::stTable* _pFindLockTable(CNARecordLocks* pclLocks, bool bMake);
  // The identifier bytes of a row; 0 with user error 92 when the table has
  // no key.
  int _bLockIdentifier(const CNAZBRecordBase* pclRow, std::string* pId);
  // The same without a copy: the identifier of the write being made where
  // it stands, else the row's made in *pBuffer; null with the error.
  const std::string* _pLockIdentifier(const CNAZBRecordBase* pclRow, std::string* pBuffer);
  // The connection's lock table asked first for the record of identifier
  // strId (pclRow's): its file lock lost (told once), another context's
  // file or record lock (71), or this context's record lock lost (told
  // once) give 0 with the error; else 1, *pbHeld saying whether this
  // context holds the record's lock already.
  int _bLockTableAnswers(CNARecordLocks::stTable* pTable, const std::string& strId,
                         const CNAZBRecordBase* pclRow, bool* pbHeld);
  // Locks the current record (bLockUnlockRecord, bHBloqueNumEnr).
  int _bLockCurrentRecord(eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut);
  // Locks the row whose key value is llRecNum, named from the number, and
  // reads it FOR UPDATE as the current record (one read, under the lock).
  int _bLockKeyRecNum(long long llRecNum, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut);
  // Takes a slot of the table when the connection holds none, then the
  // record's name (both waiting up to the session's time-out), and enters
  // the lock in the connection's table. 1, or 0 with the error and
  // nothing taken.
  int _bTakeRecordName(const std::string& strId, long long llRecNum);
  // Forgets the lock of strId, and gives back its name (bName) and the
  // table's slot when no other record of the connection holds it; errors
  // are dropped (the caller reports its own).
  void _GiveRecordNameBack(const std::string& strId, bool bName);
  // Releases this data access's lock of the row with identifier strId.
  int _bUnlockRecord(const std::string& strId);
  // Releases the lock of entry found, this data access's, of pTable.
  int _bUnlockEntry(CNARecordLocks::stTable* pTable, CNARecordLocks::RecordMap::iterator found);
  // Reads the current record again FOR UPDATE by its identifier: the row's
  // lock inside a transaction, and its values as they stand.
  int _bReadForUpdate();
  // Whether a read takes the record's lock (2, 3): such a read moves, then
  // locks (_bBeginLockingRead, _bEndLockingRead). Any other read saves no
  // position and its lock out is none.
  // (One unsigned compare for the two, asked on every read: any other
  // value, a negative one too, falls outside.)
  static bool s_bReadLocks(eNA_LOCKTYPE eLock) {
    static_assert(NA_LOCK_READWRITE == NA_LOCK_WRITE + 1, "the two locking reads are neighbours");
    return static_cast<unsigned int>(eLock) - static_cast<unsigned int>(NA_LOCK_WRITE) < 2u;
  }
  // For a read that locks (2, 3): a saved position of the statement to come
  // back to when the lock fails; 0 for any other read.
  int _nSaveBeforeLock(CNAStatement* pclStatement, eNA_LOCKTYPE eLock);
  // The record lock of a read after its move: on failure the read returns
  // to nPosition (when not 0), which is freed either way.
  int _bLockAfterMove(CNAStatement* pclStatement, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
                      int nPosition);
  // Where a browse or search read that locks (2, 3) comes back to when its
  // lock fails: the record as the program held it, its unsaved changes
  // with it, and saved positions of the browse it stood on and of the
  // browse the read moves, when that is another.
  struct stLockingRead {
    stHeldRecord held;
    int nStoodOn = 0;  // 0: none saved
    int nMoved = 0;    // 0: the browse stood on, or none saved
    // The item read had no browse yet (compared only).
    bool bMovedIsNew = false;
    const CNAStatement* pclStoodOn = nullptr;
    // The browse read, when it stood on no row (out of range, or never
    // read; compared only): no position brings it back to a row, so a
    // failed lock puts it back to never read, with the search and parse
    // flags it had.
    const CNAStatement* pclOutside = nullptr;
    CInterfRef<CNARecherche> refOutsideSearch;
    NA_WRITEPARSEFLAGS nOutsideFlags = 0;
    // It had read rows and ran off an end; the read's direction and step
    // (set by the caller: a move of one row tells the side it stood on).
    bool bOutsideAfterRows = false;
    eNA_PARSEDIRECTION eDirection = NA_PARSE_CURRENT;
    long long llStep = 0;
  };
  // Before the move of such a read on the item pszMoved (its browse's
  // name): fills *pRead. 0 with the error when the record cannot be held.
  int _bBeginLockingRead(const wchar_t* pszMoved, stLockingRead* pRead);
  // A browse back to never read, with the search (may be null) and parse
  // flags given.
  void _PutBackNeverRead(CNAStatement* pclStatement, CNARecherche* pclSearch,
                         NA_WRITEPARSEFLAGS nFlags);
  // After its move, made without a lock (bMoved: the move's result): the
  // lock eLock (none: nothing) of the row the current browse reached. When
  // the lock fails, or finds the row gone, both browses go back to their
  // positions (a browse the read began, to never read) and the record
  // takes back the one held: the lock's error is the one reported. The
  // positions are freed either way.
  int _bEndLockingRead(stLockingRead* pRead, int bMoved, eNA_LOCKTYPE eLock,
                       eNA_LOCKTYPE* peLockOut);
  // Gives back this data access's locks that were taken outside a
  // transaction, and forgets those that were lost (bHFerme); with bEnd (the
  // data access goes), those of the transaction stay until it ends, owned
  // by nobody.
  void _ReleaseOwnLocks(bool bEnd);
  int _nRaiseLock(int nSite, unsigned int nCode);
  // The loss of the session that held a record's (or the table's, bFile)
  // lock: the database error of its native code (2006, 2013). 0.
  int _nRaiseLockLost(unsigned int nNative, bool bFile);
  // Runs a lock statement whose one value is an integer (NULL: *pbNull).
  int _bLockQuery(const std::wstring& strQuery, long long* pllValue, int* pbNull);
  // The same of an ASCII text (the same bytes in every code page the
  // connection uses): sent as it stands, no wide text converted.
  int _bLockQuery(const std::string& strQuery, long long* pllValue, int* pbNull);
  // Runs a lock statement without result (the releases), an ASCII text,
  // its failure in the data access's error.
  int _bLockRun(const std::string& strText);
  // The back-end statement the lock statements run on, made at the first
  // use (null with the error when memory runs out), and its end.
  CNAStatementSQL* _pclLockStatement();
  void _DropLockStatement();

  // ---- Searches (na_data_access_search.cc)
  // The record's column of the item named; null with user error 6 (an
  // unknown item, named in the error) at debug line nSite.
  CNAColumn* _pclGetItemColumn(const wchar_t* pszItem, int nSite);
  // User error 19 (not open), its message given the table's name.
  int _nRaiseNotOpened(int nSite, const wchar_t* pszItem);

  // ---- Creating and deleting (na_data_access_create.cc)
  // A connection without a transaction in progress and a table name that
  // reads one way: 1, or 0 with the error.
  int _bCheckDDLAllowed();
  // Every item of the server's description has a column in the driver's
  // records (else the table made could not be opened): 1, or 0 with user
  // error 91 naming the first that has none.
  int _bCheckRecordColumns();
  // Builds the CREATE text (nothing sent when it cannot be built), closes
  // the access when replacing, sends DROP (bReplace) and CREATE (IF NOT
  // EXISTS with bIfNotExists), then opens the table.
  virtual int _bHCreation(int bReplace, int bIfNotExists, _eNA_ACCESS eAccess,
                          const wchar_t* pszName);

 private:
  void _ReleaseRecord();

  // ---- Writes (na_data_access_write.cc)
  // Checks made before any write: open, not read-only, transaction not
  // aborted. 1, or 0 with the error.
  int _bWritable(int nSite);
  // Whether a column is written by an INSERT or UPDATE: a column of the
  // table that the server does not compute.
  static int s_bWritableColumn(CNAColumn* pclColumn);
  // The pieces of the write texts for the current record (made once for
  // it: the record's layout and the connection's form). 1, or 0 with the
  // error.
  // Inline: every write asks, and the answer is nearly always that the
  // layout stands.
  int _bReadyWriteLayout() {
    return m_clWriteText.bIsFor(m_pclRecord, m_pclConnection) ? 1 : _bMakeWriteLayout();
  }
  // _bReadyWriteLayout's road when no layout stands for the record and
  // the connection.
  int _bMakeWriteLayout();
  // Into the write text: a name piece (user error 44 when the connection's
  // code page cannot hold it); the column's name; the value of the column
  // in the current record as a literal (NULL), nColumn its index in the
  // record (its facts in the write layout); the terms that find a row
  // (nSite: the debug site of a condition that cannot be written).
  int _bTextPiece(const CNAWriteText::stPiece& piece);
  int _bTextColumnName(CNAColumn* pclColumn);
  int _bTextColumnValue(CNAColumn* pclColumn, int nColumn);
  int _bTextRowCondition(const _stRowCondition& stCondition, int nSite);
  // After a whole row's condition whose layout holds a column inexactly or
  // leaves memos out: the write goes on only when the rows it meets are one
  // row's copies.
  int _bTextAlikeGuard(const _stRowCondition& stCondition);
  // The RETURNING list of an add, made once for the record's layout.
  int _bMakeReturningList();
  // Runs the write text (UPDATE, DELETE, INSERT without result); its rows.
  int _bRunWriteText(long long* pllRows);
  // An UPDATE's or DELETE's text goes on with the row it touches:
  // " WHERE (condition)". Then its end: pGuard (_bRowWriteGuard's; null:
  // none), the limit of a row without a key; then it runs; its rows.
  int _bTextRowWhere(const _stRowCondition& stCondition);
  int _bRunRowWriteTail(const std::string* pGuard, long long* pllRows);
  // The lock guard of a modify or delete of pclRow, as _bWriteLockGuard
  // decides it, written as the end of its condition: " AND (" guard ")"
  // into *ppGuard (null: the write goes unguarded), valid until the next
  // write. 0 with the error refuses the write.
  int _bRowWriteGuard(eWRITEKIND eKind, const CNAZBRecordBase* pclRow,
                      const std::string** ppGuard);
  // The shape of a row's condition appended to *pKey (its form, each
  // item's column and whether it is NULL), its literals counted into
  // *pnLiterals; false when the condition is not written from the write
  // layout alone (the text then takes the whole road).
  bool _bRowConditionShape(const _stRowCondition& stCondition, std::vector<long long>* pKey,
                           size_t* pnLiterals);
  // Writes a text of a kept shape: its runs, and between them the literals
  // its key names (the SET values from pclValues, then the condition's).
  // REQUIRES: shape made for a text of these columns and this condition.
  int _bPutShape(const CNAWriteText::stShape& shape, const CNAZBRecordBase* pclValues,
                 const _stRowCondition& stCondition);
  // Runs a text in the connection's code page (nBytes bytes) as a write;
  // its rows.
  int _bRunWriteSQL(const char* pszText, size_t nBytes, long long* pllRows);
  int _bAdd(eNA_LOCKTYPE eLock);
  // One INSERT of the record, guarded or not (bGuard); *pbMissed when it
  // matched nothing (a guard that did not hold).
  int _bAddOnce(int bGuard, int* pbGuarded, int* pbMissed);
  // UPDATE of the row found by stCondition (pclRow: its identifier as
  // read, for the lock guard): the changed columns, or with bAllColumns
  // every column written but those that name the row (the record number
  // names it). *pllRows: rows matched.
  int _bUpdate(const _stRowCondition& stCondition, const CNAZBRecordBase* pclRow,
               int bAllColumns, long long* pllRows);
  int _bUpdateOnce(const _stRowCondition& stCondition, const CNAZBRecordBase* pclRow,
                   int bAllColumns, int bGuard, int* pbGuarded, long long* pllRows);
  // A modify of the row as read (llRecNum <= 0) or of record llRecNum.
  // bAllColumns asks for every column (bHEcrit's), which is narrowed to
  // the changed ones when the record holds record llRecNum as read.
  int _bModify(long long llRecNum, int bAllColumns, eNA_LOCKTYPE eLock);
  // The row a write by record number llRecNum touches, as its identifier
  // items (the data access's own buffer when made here: valid until the
  // next write by number; *ppOwned stays null); null with the error.
  const CNAZBRecordBase* _pclRecNumRow(long long llRecNum, CNAZBRecord** ppOwned);
  // The same, pclKey the number key (_pclGetNumberKey's), pKeyFacts its
  // facts in the write layout where it placed the key's slot (null: not
  // known), pclRecord the record's buffer (m_pclRecord->pclGetNAZBRecord()).
  const CNAZBRecordBase* _pclRecNumRow(long long llRecNum, CNAColumn* pclKey,
                                       const CNAWriteText::stColumnFacts* pKeyFacts,
                                       const CNAZBRecord* pclRecord, CNAZBRecord** ppOwned);
  // The number key (_pclGetNumberKey's) into *ppclKey and its facts in the
  // write layout where it placed the key's slot as a plain integer's (null:
  // not known) into *ppKeyFacts. Asked once per write layout, which keeps
  // both answers: every write by record number needs them.
  void _WriteNumberKey(CNAColumn** ppclKey, const CNAWriteText::stColumnFacts** ppKeyFacts);
  // The row a modify or delete touches: the record's row as read
  // (llRecNum <= 0) or record llRecNum, with the condition that finds it.
  struct _stWriteTarget {
    const CNAZBRecordBase* pclRow = nullptr;  // its identifier items
    std::unique_ptr<CNAZBRecord> owned;       // pclRow, when made here
    int bOtherRow = 0;                        // not the record's own row
    std::string strOldId;                     // its identifier as cached, or empty
    _stRowCondition condition;                // what finds it
  };
  // 1 with *pTarget filled; 0 with the error (a record that stands for a
  // row found gone: as a write of eKind that missed).
  int _bWriteTarget(long long llRecNum, eWRITEKIND eKind, _stWriteTarget* pTarget);
  // Whether the row as read had a key text read cut (kRecordValueKeyCut):
  // its key as the record holds it names another row, or none, so that a
  // write or lock by it is refused (user error 13, nothing sent).
  static int _bRowReadKeyCut(const CNARecordValueBase* pclRead);
  // The condition that finds the row written by an UPDATE again: its
  // identifier items, taken from the record where the UPDATE set them,
  // else from pclRow, those the server set left out (_bRowIdCondition).
  int _bWrittenRowCondition(const CNAZBRecordBase* pclRow, int bAllColumns,
                            CNACommand* pclCondition);
  // After a write that matched: the record reads the row back (found by
  // pclReadBack) when the server may have computed some of it, else takes
  // what was sent; *pbReadBack 1 when it was read, -1 when the read-back
  // lost the link outside a transaction (the write stands, what the server
  // set is not known), else 0.
  int _bAfterUpdate(CNACommand* pclReadBack, int* pbReadBack);
  // After an add or modify: the memos the record sent are unchanged now.
  // Inline: the write layout (made by the write for this record) knows a
  // record without memos, the usual one, at once.
  void _MemosWritten() {
    if (m_clWriteText.bIsFor(m_pclRecord, m_pclConnection) && !m_clWriteText.Layout().bMemos &&
        m_pclRecord != nullptr &&
        m_clWriteText.Layout().facts.size() == static_cast<size_t>(m_pclRecord->nGetColumnNbr()))
      return;
    _MarkMemosWritten();
  }
  // _MemosWritten's walk of the columns.
  void _MarkMemosWritten();
  int _bDelete(const _stRowCondition& stCondition, const CNAZBRecordBase* pclRow,
               long long* pllRows);
  int _bDeleteOnce(const _stRowCondition& stCondition, const CNAZBRecordBase* pclRow, int bGuard,
                   int* pbGuarded, long long* pllRows);
  // The row whose lock a write of that kind on pclRow is about: none for an
  // add or a table whose rows have no key (only the file lock counts).
  const CNAZBRecordBase* _pclLockedRow(eWRITEKIND eKind, const CNAZBRecordBase* pclRow) const;
  // Whether a write of the row pclNamed (_pclLockedRow's; null: none, an
  // add's) carries the lock guard, as _bWriteLockGuard decides it: 1 it
  // does, 0 it goes as it is, -1 refused with the error.
  int _nWriteGuardNeeded(const CNAZBRecordBase* pclNamed);
  // Runs a write's text (UPDATE, DELETE, INSERT without result); its rows.
  int _bRunWrite(CNACommand* pclCommand, long long* pllRows);
  // Reads the row that pclCondition finds into the record (one row). 1 with
  // *pbFound.
  int _bReadBack(CNACommand* pclCondition, int* pbFound);
  // The record stands for a row that was gone when it was read again (its
  // state says deleted): nothing to modify or delete.
  int _bCurrentRowGone() const;
  // The statement the writes read back with (made on first use; null with
  // the error).
  CNAStatement* _pclGetWriteStatement();
  void _ReleaseWriteStatement();
  // Every record cache of this data access, and those of the table's other
  // data accesses, learn that the row of identifier strOldId was changed
  // (the record holds it now) or deleted.
  void _NotifyCaches(const std::string& strOldId, int bDeleted);
  // INSERT ... RETURNING can be written (MariaDB 10.5 on).
  int _bAddClauseReturning() const;
  // Whether the server may set values of a row beyond those written:
  // generated columns, and columns with an ON UPDATE clause.
  // Inline: every modify asks, and the write layout keeps the answer.
  int _bServerComputesColumns() const {
    if (m_clWriteText.bIsFor(m_pclRecord, m_pclConnection))
      return m_clWriteText.Layout().bServerComputes ? 1 : 0;
    return _bAskServerComputesColumns();
  }
  // _bServerComputesColumns's answer asked of the record's columns.
  int _bAskServerComputesColumns() const;
  // Whether the automatic identifier's current value was set by the
  // program (neither NULL, 0, the value as read nor the forecast).
  // pstFacts: the column's facts in the write layout (null: not known).
  int _bAutoIdGiven(CNAColumn* pclColumn, const CNAWriteText::stColumnFacts* pstFacts) const;
  // _bAutoIdGiven's answer where the layout did not place an integer's
  // slot in pclCurrent (the record's buffer): the buffers and the holder
  // asked, in a frame of its own (the placed integer's test every add
  // makes stays small).
  [[gnu::noinline]] int _bAutoIdGivenAsked(CNAColumn* pclColumn,
                                           const CNAWriteText::stColumnFacts* pstFacts,
                                           const CNAZBRecordBase* pclCurrent) const;
  // One more write of this table by this process (bHVersion); the table
  // caches of every context let go of their rows (the other contexts' not
  // told again when bOthersTold: a notification of the row did it).
  void _CountWrite(int bOthersTold = 0);
  // ---- What follows a write (na_data_access_write_after.cc)
  // A later step of a write the server answered failed: 1, with the error
  // cleared, when the failure is a lost link outside a transaction (the
  // write is made for good); else 0, the error kept.
  int _bWriteStandsAfterLoss();
  // A write failed: when its statement was sent (m_bWriteSent) and the link
  // was lost, its outcome is unknown and the caches take it as made (the
  // row of identifier strOldId, empty for an add, dropped from the record
  // caches of every context). 0, the error kept.
  int _nWriteFailed(const std::string& strOldId);
  // The lock asked for after a write (bLockAfterWrite); a lost link outside
  // a transaction leaves the write made and the record's lock lost
  // (_KeepRecordLockAsLost): 1 then.
  int _bLockFollowsWrite(eNA_LOCKTYPE eLock);
  // The record pclRow names is taken as locked by this data access and lost
  // with its session (native code nNative, 0: 2013): its next use reports
  // the loss, once.
  void _KeepRecordLockAsLost(const CNAZBRecordBase* pclRow, unsigned int nNative);
  // Every record cache of this data access, and those of the table's other
  // data accesses, drop the row of identifier strOldId (nothing when empty):
  // a browse holding it goes on from the server.
  void _DropRowFromCaches(const std::string& strOldId);
  // Every row of the table gone (or perhaps gone): the caches of this data
  // access and of the table's others in every context let their rows go.
  void _DropEveryRecordCache();
  // The record caches of this data access that hold the row of identifier
  // pbyId (nId bytes) let their rows go; its other browses let go whatever
  // else may still hold that row as it was (CNAStatement::bHoldsWrittenRow).
  void _DropCachesHolding(const unsigned char* pbyId, unsigned int nId);
  // Whether the current write's statement went to the server.
  int m_bWriteSent = 0;
  // The slot of this table's count among the process's write counts
  // (worked out once: the connection's database and the table's name stay).
  unsigned int _nVersionSlot();
  int m_nVersionSlot = -1;
  // The table object whose other data accesses hear of this one's writes
  // (worked out once from m_pclTable; null: none).
  CNATable* _pclNotifiedTable();
  const CNATableBase* m_pclNotifiedFrom = nullptr;
  CNATable* m_pclNotifiedTable = nullptr;
  // Whether the column is one of the key columns that name a row (or the
  // automatic identifier): a write into a record number keeps them.
  int _bNamesTheRow(CNAColumn* pclColumn) const;
  CNAStatement* m_pclWriteStatement = nullptr;
  // The text of the write being made, and the pieces of the current
  // record's layout (dropped with the record: _ReleaseRecord).
  CNAWriteText m_clWriteText;
  // The guard of a modify or delete of a table whose rows have no key (the
  // file lock's test alone; _bRowWriteGuard).
  std::string m_strWriteGuard;
  // The last guard of a modify or delete of a named row, its identifier's
  // digits written again for the next (the names it is made of stay).
  CNALockText m_clRowGuard;
  // bSetNewAutoId's last forecast (never written by an add).
  int m_bAutoIdForecast = 0;
  long long m_llAutoIdForecast = 0;

  CNAError* m_pclError;
  CNARecord* m_pclRecord = nullptr;
  CNAConnectionDescription* m_pclConnection;
  INADataSourceDescription* m_piSource;
  CNADataSourceDescription* m_pclImported = nullptr;
  int m_bOpened = 0;
  CRefStringHashTable<CNAStatement*> m_tabStatements{7};
  // One of the table's statements (not counted again).
  CNAStatement* m_pclCurrentStatement = nullptr;
  CTString m_csDBTableName;
  CNAContext* m_pclContext = nullptr;
  const CNATableBase* m_pclTable = nullptr;
  unsigned int m_nUserCode = 0;
  _eNA_HMODE m_eMode = static_cast<_eNA_HMODE>(1);
  _eNA_ACCESS m_eAccess = static_cast<_eNA_ACCESS>(0);
  // How many rows its browses' windows read: the longest row of the
  // table seen by any of its statements and the connection's rule.
  CNAWindowPolicy m_clWindowPolicy;
  // The last exact seek's SELECT, for the next seek of its shape.
  CNAKeptSeek m_clKeptSeek;
  // The last record lock's read FOR UPDATE by key number, for the next one.
  CNAKeptReread m_clKeptReread;
  CTString m_csLogicalName;
  CTString m_csAliasName;
  CNARecordIdLayout m_clRecordIdLayout;
  // Record numbers given to rows that have no integer key of their own,
  // and saved positions.
  std::unordered_map<std::string, long long> m_recNumByKey;
  std::unordered_map<long long, CNAZBRecord*> m_rowByRecNum;
  // The numbers of rows whose key text read cut (kRecordValueKeyCut): the
  // key kept for them names another row, or none, so nothing finds a row
  // by them.
  std::unordered_set<long long> m_recNumsKeyCut;
  // The row of a write by record number (_pclRecNumRow), kept from write to
  // write.
  std::unique_ptr<CNAZBRecord> m_pRecNumRow;
  long long m_llNextRecNum = kFirstMappedRecNum;
  std::map<int, stSavedPosition*> m_positions;
  int m_nNextPosition = 1;
  // The read's state.
  int m_nAccessFlags = 0;
  int m_bFiltreAutoPending = 0;
  int m_bResuming = 0;
  // The automatic identifier's object (one reference; null before first use).
  CNAIDAuto* m_pclIDAuto = nullptr;
  // The names of the table's locks (empty before the first lock).
  CNALockNames m_clLockNames;
  // The entry of the table in a connection's lock table as last found
  // (_pFindLockTable): compared, and used only while that lock table has
  // the generation it was found under.
  const CNARecordLocks* m_pclKeptLocks = nullptr;
  uint64_t m_nKeptLocksGeneration = 0;
  CNARecordLocks::stTable* m_pKeptLockTable = nullptr;
  // The expression that takes a free slot of the table (every slot tried
  // in turn, then a wait), and the statement that gives back any slot
  // 1-127 this session holds: made once, with the names they are made of
  // (the expression as ASCII bytes, sent without a conversion).
  std::string m_strSlotQuery;
  // The identifier of the row a modify or delete is writing, made once for
  // the write (its buffer, whose identifier items do not change while the
  // statement is made and sent): the lock steps of that write take it
  // rather than making it again. Null outside such a write.
  const CNAZBRecordBase* m_pclWriteIdRow = nullptr;
  const std::string* m_pstrWriteId = nullptr;
  // The room of that identifier, lent to each modify's or delete's target
  // and taken back after it: an identifier longer than a short string
  // (a text key) takes its room once, not at every write.
  std::string m_strKeptWriteId;
  // The room where a write's lock check and guard make a row's identifier
  // when the write has none made (its lock looked at again after it).
  std::string m_strLockIdRoom;
  // nWriteGuardHolder's answer.
  unsigned long long m_nGuardHolder = 0;
  // Whether the last modify set a column of the row's identifier (or may
  // have: a whole record written); its lock's name is looked at again only
  // then.
  int m_bWriteSetKey = 1;
  std::wstring m_strSlotsRelease;
  // The last statements that took a record's name and gave one back.
  CNALockText m_clLockText;
  CNALockText m_clReleaseText;
  // The slot of the table this data access held last (0: none yet): asked
  // for first, alone, when it takes a slot again.
  int m_nSlotHint = 0;
  // The back-end statement of the lock statements (one reference; null
  // until the first), kept while the data access is open: each answer of
  // the same shape takes the column table the last one described.
  CNAStatementSQL* m_pclLockSQL = nullptr;
  // ---- The query (na_data_access_query.cc)
  // Sets the statement's options for the query source.
  void _SetQueryOptions(CNAStatement* pclStatement) const;
  // Drops the query's digest and what the query's run kept.
  void _DropQuery();
  // Each column of the query's record that belongs to a FROM table the
  // query gave an alias takes that alias as its table's name.
  void _InitAliasFichierColonne();
  // The digest of the query run here (one reference); null on a table.
  CSQLParserInfo* m_pclQuery = nullptr;
  // The statement of the default browse holds the rows of the query's own
  // run (a query read as given): its first browse starts on them.
  CNAStatement* m_pclQueryRowsHeld = nullptr;
};

#endif  // KQ230_TABLES_NA_DATA_ACCESS_H_
