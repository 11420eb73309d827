// CNATable: the table object that the server holds (as INATable) for one
// database table, or for the kept result of one query, and on which it calls
// every record command. The driver makes it through its table factory and
// keeps it in its table of table objects under its identification
// ("Table=%s;%s" for a table shared by all contexts, "CTX=%u;Table=%s;%s"
// for a query result private to one context).
//
// The table does almost no database work itself. Each server context that
// opens it gets its own data access (tables/na_data_access.h), kept by the
// driver's context under the server's data identifier; nearly every record
// command is a forwarder: take the driver lock, find the calling context's
// data access, call its operation of the same name, answer its result. A
// context that never opened the table gets user error 19 naming the table in
// the table's error (the driver's), and 0. The data access reports into its
// context's error, which piGetLastError (ctx) answers.
//
// The lookup memo: one per process, for all tables. Consecutive commands of
// one file object skip the two hash lookups (driver contexts, then the
// context's data accesses) while the memo holds the pair (context
// identifier, data identifier) and its data access. The memo holds a
// reference on that data access, so it can never answer a freed one, and it
// is valid only while no context lost a data access or was closed or
// dropped since it was filled (CNAContext::g_dwGetEpoch): otherwise a closed
// context, or a context identifier the server reused after closing it, would
// be answered a data access that is no longer its own. It is cleared when
// the data access leaves its table and when the table dies.
//
// One table per file object: a context keeps one data access per data
// identifier whatever the table, so each data access knows the table that
// made it, and a table answers only through its own. A file object that
// holds another table's data access reads as "not open" (user error 19) on
// this table, and opening this table through it fails (user error 89): a
// read never gives another table's rows through this table's layout.
//
// Counts: the internal one is the driver's (its table of table objects holds
// one, each running operation one more), the external one the server's. The
// object dies when both are 0. The server's last release while only the
// driver's table still holds it unregisters it through the driver
// (CNADriver::nReleaseTable), which destroys it. A release past 0 is
// ignored (answers 0, destroys nothing). The server may release it after
// the driver object is gone: then nothing is asked of the driver.
//
// Ownership: one reference on its connection (given back through the driver
// so that a closed connection that only the table kept alive is closed), one
// on the error (the driver's current error when the driver made it), one
// external reference on the description, one on each data access of its
// data-access table, one on the parameter values of the query it ran last.
// Threads: every operation that touches data accesses, contexts or counts
// runs under the driver's recursive lock, including the call into the data
// access; AddRef and nRelease take none (the driver calls them under its
// lock). The memo is read and written only under the lock.
#ifndef KQ230_TABLES_NA_TABLE_H_
#define KQ230_TABLES_NA_TABLE_H_

#include "core/hash_table_bounce.h"
#include "core/wide_string.h"
#include "driver/na_context.h"
#include "driver/na_driver.h"
#include "driver/table_interface.h"
#include "kq230/context_interface.h"

class CNADataAccess;
class CNARecordValueBase;

class CNADataAccess;
class CNAContext;
class INADataSourceDescription;
class INAQueryParametersValue;

class CNATable : public CNATableBase {
 public:
  // The error file number of the table's debug lines.
  static constexpr int kErrorFile = 6;

  // Both counts 0. Takes one reference on the connection and on the error
  // (either may be null) and an external one on the description (null for a
  // query table).
  CNATable(const wchar_t* pszIdentification, INADataSourceDescription* piSource,
           CNAConnectionDescription* pclConnection, CNAError* pclError);
  CNATable(const CNATable&) = delete;
  CNATable& operator=(const CNATable&) = delete;

  // ---- INATable: version head and counts
  int nGetVersion() override { return 11; }
  int nGetCompatSince() override { return 8; }
  // Under the driver lock: one more external reference.
  void ExternalAddRef() override;
  // Under the driver lock: one external reference less (nothing below 0;
  // answers 0 then). At 0 with only the driver's table holding it, it is
  // unregistered and destroyed (0); at 0 with no holder at all it is
  // destroyed. Otherwise the new external count.
  int nExternalRelease() override;

  // ---- INATable: the table as a whole
  // The calling context's error when the driver knows the context, else the
  // table's.
  INAError* piGetLastError(INAContext* piContext) override;
  // Whether the calling context's data access is open; 0 without one.
  int bIsOpened(INAContext* piContext) override;
  // The description with one external reference for the caller; null when
  // the table has none (a query table before its result).
  INADataSourceDescription* piGetDataSourceDescription() override;
  // REQUIRES: pbNeed non-null (else 0).
  int bNbEnrNeedParse(INAContext* piContext, int* pbNeed, const wchar_t* pszItem) override;
  // Not offered: user error 8 (type 7), copied into the context's error; 0.
  int FreeMemory(INAContext* piContext, void** ppMemory) override;

  // ---- INATable: opening and closing
  int bHReindexe(INAContext* piContext, unsigned int dwOptions, IGaugeControl* piGauge) override;
  int bHCreationSiInexistant(INAContext* piContext, _eNA_ACCESS eAccess,
                             const wchar_t* pszPassword) override;
  int bHCreation(INAContext* piContext, const wchar_t* pszName) override;
  // Opens the connection, gets (or makes) the context's data access and
  // opens it. A data access made by a failed call is removed again; one that
  // existed before stays.
  int bHOuvre(INAContext* piContext, _eNA_ACCESS eAccess, const wchar_t* pszPassword) override;
  // The lock mode of this table's name in the context (1 without context).
  int bHMode(INAContext* piContext, _eNA_HMODE eMode) override;
  // Closes the context's data access and removes it, whatever the close
  // answered; 1 when the context has none.
  int bHFerme(INAContext* piContext) override;

  // ---- INATable: the forwarders (see the .h of the data access)
  int bHAjoute(INAContext* piContext, unsigned int dwFlags, eNA_LOCKTYPE eLock) override;
  int bHEcrit(INAContext* piContext, long long llRecNum, unsigned int dwFlags,
              eNA_LOCKTYPE eLock) override;
  int bHRaye(INAContext* piContext, long long llRecNum, eNA_LOCKTYPE eLock) override;
  int bHSupprime(INAContext* piContext, long long llRecNum, eNA_LOCKTYPE eLock) override;
  int bHModifie(INAContext* piContext, long long llRecNum, unsigned int dwFlags,
                eNA_LOCKTYPE eLock) override;
  int bHRecherche(INAContext* piContext, const wchar_t* pszItem, const CAny* pValue, int bGeneric,
                  int nCompare, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut, int nOption,
                  unsigned int dwFlags) override;
  int bHLibere(INAContext* piContext) override;
  int bHLit(INAContext* piContext, long long llRecNum, eNA_LOCKTYPE eLock,
            eNA_LOCKTYPE* peLockOut) override;
  int bHLitxxx(INAContext* piContext, const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection,
               int nOption, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
               unsigned int dwFlags) override;
  int bSkipRecord(INAContext* piContext, const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection,
                  long long llStep, int nOption, eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut,
                  unsigned int dwFlags) override;
  int bHBloqueFichier(INAContext* piContext, eNA_LOCKTYPE eLock,
                      eNA_LOCKTYPE* peLockOut) override;
  int bHDebloqueFichier(INAContext* piContext) override;
  int bHBloqueNumEnr(INAContext* piContext, long long llRecNum, eNA_LOCKTYPE eLock,
                     eNA_LOCKTYPE* peLockOut) override;
  int bHDebloqueNumEnr(INAContext* piContext, long long llRecNum) override;
  int bHEnDehors(INAContext* piContext, const wchar_t* pszItem, int* pbOut) override;
  int bEvalHTrouve(INAContext* piContext, const wchar_t* pszItem, int* pbFound,
                   int* pbEvaluated) override;
  int bSetNextOperation(INAContext* piContext, eNA_OPERATION eOperation) override;
  // Resets neither error; 0 (with user error 19) without a data access.
  long long llGetRecNum(INAContext* piContext) override;
  int bGetRecNumState(INAContext* piContext, long long llRecNum, unsigned int* pdwState) override;
  int bHFiltre(INAContext* piContext, ISQLParserInformation* piQuery, wchar_t* pszText) override;
  int bHFiltre(INAContext* piContext, const wchar_t* pszItem, const CAny* pMin, int bMinIncluded,
               const CAny* pMax, int bMaxIncluded, ISQLParserInformation* piQuery) override;
  int bHActiveFiltre(INAContext* piContext, const wchar_t* pszItem, unsigned int dwFlags) override;
  // 1 without a data access: there is no filter to give up.
  int bHDesactiveFiltre(INAContext* piContext, const wchar_t* pszItem,
                        unsigned int dwFlags) override;
  int bHRetourPosition(INAContext* piContext, int nPosition, wchar_t* pszItem, int bKeep,
                       unsigned int dwKind) override;
  // 1 without a data access: there is no position to free.
  int bHLiberePosition(INAContext* piContext, int nPosition) override;
  int bHSauvePosition(INAContext* piContext, const wchar_t* pszItem, int* pnPosition,
                      unsigned int dwKind) override;
  int bHVersion(INAContext* piContext, int* pnVersion) override;
  int bHNbEnr(INAContext* piContext, long long* pllCount, unsigned int dwWhat,
              unsigned int dwFlags) override;
  int bHPositionCourante(INAContext* piContext, const wchar_t* pszItem, int* pnPosition,
                         eNA_PRECISION ePrecision, unsigned int dwFlags) override;
  int bHPositionne(INAContext* piContext, const wchar_t* pszItem, unsigned int dwPosition,
                   eNA_PRECISION ePrecision, unsigned int dwFlags) override;
  int bGetBLOB(INAContext* piContext, unsigned int nItem, CAny* pValue) override;
  int bSetBLOB(INAContext* piContext, unsigned int nItem, const CAny* pValue) override;
  int bGetRecord(INAContext* piContext, CNAZBRecordBase** ppRecord) override;
  int bSetRecord(INAContext* piContext, CNAZBRecordBase* pRecord) override;
  int bHAttacheMemo(INAContext* piContext, unsigned int nItem, const wchar_t* pszFile) override;
  int bExtraitMemo(INAContext* piContext, unsigned int nItem, const wchar_t* pszFile) override;
  int bHAnnuleRecherche(INAContext* piContext, const wchar_t* pszItem) override;
  int bHChangeCle(INAContext* piContext, const wchar_t* pszItem, unsigned int dwFlags) override;
  int bHConstruitValCle(INAContext* piContext, CAny* pOut, const wchar_t* pszItem,
                        unsigned int nCount, CAny** ppValues) override;
  // Not offered: user error 8 (type 7), copied into the context's error; 0.
  int bHInterditModif(INAContext* piContext) override;
  int bHFinInterditModif(INAContext* piContext) override;
  int bCalculateKeyValue(INAContext* piContext, const wchar_t* pszItem, void** ppKey,
                         const void* pRecord, unsigned int* pnSize, unsigned short wOptions,
                         int nMode) override;
  int bFreeCache(INAContext* piContext) override;
  int bCompareTablePosition(INAContext* piContext, int nFirst, int nSecond,
                            int* pnOrder) override;
  // Virtual moves are not offered: 0, nothing done.
  int bTableVirtualMoveSupported() override { return 0; }
  int bTableVirtualMove(INAContext*, const wchar_t*, long long*, unsigned int, int) override {
    return 0;
  }
  int bSupprimeTout(INAContext* piContext) override;

  // ---- CNATableBase
  void AddRef() override { ++m_nInternalCount; }
  // One internal reference less (nothing below 0). At 0 with no external
  // reference the object is destroyed. The new internal count.
  int nRelease() override;
  const wchar_t* pszGetIdentification() override { return m_csIdentification.pszGet(); }
  CNAConnectionDescription* pclGetConnection() override { return m_pclConnection; }
  CNAError* pclGetError() override { return m_pclError; }
  // The description's logical name, "" without a description.
  const wchar_t* pszGetLogicalName() override;
  // Whether the query last run here was prepared by the program: the mark
  // of its parsed query's parameter values, which the table keeps; 0
  // without them.
  int bQueryPrepared() override;
  // Opens the connection (it may create the database), has the context's
  // data access delete its table, and removes the data access whatever the
  // result.
  int bSupprimeFichier(INAContext* piContext) override;
  // (tables/na_table_query.cc) After the parser's compatibility test,
  // gets (or makes) the context's data access and runs the query on it,
  // keeping the parsed query's parameter values as the table's. None can
  // be had: 0 with the reason on the table's error. A failure's error is
  // copied into the table's, and the data access is removed unless the
  // query was a prepared one. A result kept for browsing gives the table
  // its description (and logical name).
  int bExecuteQuery(int* pbKept, INAContext* piContext, const wchar_t* pszQuery,
                    ISQLParserInformation* piParsed, unsigned int dwFlags,
                    const INAQueryExecution* piExecution) override;
  // Told to every data access of the table (and counted).
  void SetTransactionTermined() override;
  // A data access of the table wrote a row: every other data access of the
  // table (other contexts) hears of it through OnNotifyOperation, with the
  // row's identifier as read before the write (nId bytes at pbyId), whether
  // it was deleted, and the row as stored (null for a delete).
  void NotifyOperation(const CNADataAccess* pclFrom, const unsigned char* pbyId, unsigned int nId,
                       int bDeleted, const CNARecordValueBase* pclRow);
  // A data access of the table wrote it (a write made, or one a lost link
  // left unknown): every other data access of the table lets its table
  // cache go, and with pbyId (nId bytes, a row's identifier as read) drops
  // the record caches that hold that row (OnTableWritten).
  void NotifyTableWritten(const CNADataAccess* pclFrom, const unsigned char* pbyId,
                          unsigned int nId);
  // A data access of the table deleted its every row (or may have, its
  // answer lost): every other data access of the table lets its caches go
  // (bFreeCache), its browses going on from the server.
  void NotifyAllRowsGone(const CNADataAccess* pclFrom);
  // Told to every data access of the table, every context (and counted).
  void DropRecordCaches() override;
  // Told to every data access of the table opened on the host connection
  // (and counted).
  void CancelRecordLock(INAConnectionDescription* piConnection,
                        CNATransactionBase* pclTransaction) override;

  // ---- What the driver core reads besides
  // The table's own error object (no reference added).
  INAError* piGetLastError();
  // The parameter values (no reference added); null: none.
  INAQueryParametersValue* piGetQueryBindVariableNoRef() const { return m_piParameters; }

  // ---- Read by tests
  int nGetInternalCount() const { return m_nInternalCount; }
  int nGetExternalCount() const { return m_nExternalCount; }
  int nGetTransactionTerminatedCount() const { return m_nTransactionTerminated; }
  int nGetCancelRecordLockCount() const { return m_nCancelRecordLock; }
  int nGetDropRecordCachesCount() const { return m_nDropRecordCaches; }
  INADataSourceDescription* piGetSource() const { return m_piSource; }
  // The data accesses the table holds.
  unsigned int dwGetDataAccessCount() const { return m_clDataAccesses.dwGetNumElement(); }
  // Whether the process-wide memo holds a data access.
  static bool g_bMemoHolds();

 protected:
  ~CNATable() override;

  // ---- Data accesses (answers carry one reference)
  // REQUIRES: the caller holds the driver lock (a CNADriverLockFrame).
  // The calling context's data access, from the memo when it names the
  // same context and data identifiers and is still valid, else through the
  // driver's context (then remembered). Null when the context has none, or
  // when what it has under the data identifier is another table's (this
  // table is not open through that file object).
  CNADataAccess* _pclFindDataAccess(INAContext* piContext);
  // The same without a reference of its own: the memo holds one for as
  // long as the driver lock is held and nothing clears it, so that the
  // calls the server makes after every read find their data access
  // without counting it twice. The memo's hit is inline: the server's
  // read, out-of-range question and record question each find it.
  // REQUIRES: the caller holds the driver lock, and whatever it calls on
  // the answer neither closes nor removes a data access.
  CNADataAccess* _pclFindDataAccessNoRef(INAContext* piContext) {
    if (piContext == nullptr) return nullptr;
    const unsigned int dwContextID = piContext->dwGetContextID();
    const unsigned int dwDataID = piContext->dwGetDataID();
    // The memo's table is null while it holds nothing, and its epoch goes
    // stale when the driver ends (its teardown moves the epoch on), so one
    // table compare and the epoch stand for a full and living memo. A pair
    // held for another table goes the long road, which refuses it there.
    // The three words are told apart at once: a branch each would cost the
    // server's three calls per row a dozen branches.
    const unsigned int dwDiffers = (s_stMemo.dwContextID ^ dwContextID) |
                                   (s_stMemo.dwDataID ^ dwDataID) |
                                   (s_stMemo.dwEpoch ^ CNAContext::g_dwGetEpoch());
    if ((dwDiffers == 0) & (s_stMemo.pclTable == this)) return s_stMemo.pclAccess;
    return _pclFindDataAccessMissed(piContext, dwContextID, dwDataID);
  }
  // Find or make the context's data access; a new one enters the table's
  // data-access table and is told its table. *pbCreated (may be null)
  // tells whether it was made. One left under the data identifier by a
  // table object that is gone is closed and replaced; one of another live
  // table is refused: user error 89 (file 6, site 10) on the table's error,
  // copied into the context's. Null when none can be had (the error is on
  // the table's, the context's or the driver's error). The memo is not
  // touched, but for dropping a replaced data access.
  CNADataAccess* _pclGetDataAccess(INAContext* piContext, int* pbCreated);
  // Removes the data access from the context (when the driver still knows
  // the context), from the memo and from the table's data-access table.
  void _RemoveDataAccess(INAContext* piContext, CNADataAccess* pclAccess);

  // ---- Errors
  // User error 19 (the context never opened the table) with the logical
  // name, error type 0, file 6 and nSite, added with pclConnection (may be
  // null) to the table's error, and copied into the calling context's error
  // when the driver knows the context (it may hold data accesses of other
  // tables): the server reads the failure where piGetLastError (ctx) points
  // it. 0.
  int _nNotOpened(INAContext* piContext, int nSite, CNAConnectionDescription* pclConnection);
  // What the four unsupported operations answer: user error 8, type 7, file
  // 6 and nSite, copied into the calling context's error; 0.
  int _nUnsupported(INAContext* piContext, int nSite);
  // Copies the table's error into the calling context's error when the
  // driver knows the context.
  void _SetContextLastNAError(INAContext* piContext);
  // Resets the table's error when there is one.
  void _ResetError();
  // The parser's compatibility test, asked of a parsed query (null: no
  // test) until a parser passed it once for the driver: the parser must
  // answer and record a version above 35. 1, or 0 with user error 16 on
  // the table's error, copied into the calling context's. Under the driver
  // lock.
  int _bCheckParser(INAContext* piContext, ISQLParserInformation* piParsed);
  // Keeps the parsed query's parameter values (null: none) in place of
  // the table's.
  void _KeepQueryParameters(ISQLParserInformation* piParsed);

  // The shared steps of bHOuvre, bHCreation and bHCreationSiInexistant:
  // opens the connection (bOpenCreate when bCreate), gets or makes the data
  // access and calls pfnCall on it. See bHOuvre.
  template <class Call>
  int _bOpenWith(INAContext* piContext, bool bCreate, Call&& fnCall);
  // The forwarding family: lock, reset the table's error, find the
  // context's data access, reset its error and answer fnCall (access);
  // without a data access user error 19 (sites 6 and 7) and 0, or
  // bWithout (no error) when it is not 0.
  template <class Call>
  int _nForward(INAContext* piContext, int bWithout, Call&& fnCall);
  // The reads' forwarder (bHLitxxx, bSkipRecord), three calls of the server
  // per row: as _nForward without bWithout, and without a reference of its
  // own on the data access.
  // REQUIRES: fnCall neither closes nor removes a data access.
  template <class Call>
  int _nRead(INAContext* piContext, Call&& fnCall);
  // The questions the server asks after every read (out of range, found,
  // the record): answered from the data access's state, which records no
  // error on the way, so no error is reset first (a failure resets before
  // it records its own).
  template <class Call>
  int _nAnswer(INAContext* piContext, Call&& fnCall);

 private:
  // Calls tell(access) on every data access of the table but pclFrom, each
  // held while it hears, under the driver lock.
  template <class Tell>
  void _TellOthers(const CNADataAccess* pclFrom, Tell tell);

  // The last data access found, for all tables: the server calls one file
  // object many times in a row. Constant-initialised, trivially destroyed
  // (the library registers no exit handler). Only under the driver lock.
  struct _stDataAccessMemo {
    unsigned int dwContextID;
    unsigned int dwDataID;
    unsigned int dwEpoch;
    CNADataAccess* pclAccess;  // one reference while set
    // pclAccess's table when it was remembered, null while pclAccess is: a
    // data access leaves its table (SetTable) only after the memo let it
    // go, so this stays its table for as long as the memo holds it.
    const CNATable* pclTable;
  };
  static constinit inline _stDataAccessMemo s_stMemo = {0, 0, 0, nullptr, nullptr};

  // _pclFindDataAccessNoRef past the memo (or the memo no longer valid):
  // through the driver's context, then remembered.
  CNADataAccess* _pclFindDataAccessMissed(INAContext* piContext, unsigned int dwContextID,
                                          unsigned int dwDataID);
  // Takes the entry out of the memo, releasing the memo's reference, when
  // it holds pclAccess (null: whatever it holds).
  static void _ClearMemo(CNADataAccess* pclAccess);
  // Removes from the table the data accesses that no context holds any more
  // (their context closed): nothing can reach them again.
  void _DropOrphans();

  int m_nInternalCount = 0;
  int m_nExternalCount = 0;
  CNAError* m_pclError;
  CNAConnectionDescription* m_pclConnection;
  INADataSourceDescription* m_piSource;
  CTString m_csIdentification;
  // Data accesses keyed by their own address, one reference each.
  CNARefHashTable<CNADataAccess*, CNADataAccess*> m_clDataAccesses{7};
  INAQueryParametersValue* m_piParameters = nullptr;
  CTString m_csLogicalName;
  int m_nTransactionTerminated = 0;
  int m_nCancelRecordLock = 0;
  int m_nDropRecordCaches = 0;
};

#endif  // KQ230_TABLES_NA_TABLE_H_
