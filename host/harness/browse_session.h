// CBrowseSession: kqhost's command interpreter. It plays the server's part
// for one table of one connection: opens it as the server does
// (INADriver::piGetTableDesc for the description, INADriver::piGetTable, then
// INATable::bHOuvre), browses and searches it through INATable, and prints
// each record it reads as the mariadb client prints a row with --batch
// --skip-column-names (host/harness/batch_row_printer.h).
//
// Commands, one a line (blank lines and lines that begin with '#' do
// nothing):
//   context N            the calling server context's identifier (1 at first)
//   open TABLE           opens the table in the current context (another
//                        table's object is released first, unclosed, as a
//                        server drops a file object)
//   close                closes it in the current context and releases it
//   first|last|next|prev ITEM   reads in the item's order (bHLitxxx 0-3)
//   first|last|next|prev ITEM lock   the same read, locking the record it
//                        reaches
//   skip ITEM N          moves N rows on in the item's order (bSkipRecord;
//                        N < 0: back), prints the record reached
//   ... cache            as the last word of a read, all, allback, seek or
//                        seekexact: the browse on the table cache (read flag
//                        0x2000): the whole table read once, then browsed,
//                        sought and moved in memory
//   ... nocache          the same place: read flag 0x10000, the browse
//                        without a record cache (its rows on the server's
//                        result, in windows by their rank)
//   all ITEM             first, then next up to the end
//   allback ITEM         last, then previous up to the start
//   limit N              all and allback fail once they print more than N
//                        rows (0, the default: no bound), so that a browse
//                        that never ends fails fast instead of printing on
//   echo TEXT            prints TEXT as it stands (marks a script's parts)
//   seek ITEM VALUE      generic search of a text value (bHRecherche); on
//                        a composed key, VALUE is its components with "|"
//                        between them (a component holds no "|"), the key
//                        value built by bHConstruitValCle; fewer components
//                        than the key has search on those given
//   seekexact ITEM VALUE exact search
//   seek|seekexact ITEM VALUE lock   the search, locking the record found
//   recnum               the current record's number (llGetRecNum)
//   row                  prints the current record as it stands, nothing
//                        read (after an add: the row the server gave back)
//   read N               reads record N (bHLit): its row, or "out of range"
//                        when the read found none
//   read N lock          reads record N and locks it
//   lock N               locks record N (bHBloqueNumEnr), prints "ok"
//   unlock N             releases record N's lock (bHDebloqueNumEnr)
//   lockfile             locks the table (bHBloqueFichier), prints "ok"
//   unlockfile           releases the table's lock (bHDebloqueFichier)
//   release              releases the current record's lock (bHLibere)
//   save ITEM            saves the position and prints its number
//   return N             returns to saved position N: the row it came back
//                        to, or "out of range"
//   free N               frees saved position N
//   set COL TEXT         puts the text into the current record's item, as
//                        the server converts a value into the record (a
//                        memo through bSetBLOB)
//   sethex COL HEX       puts the bytes into the item's slot as they stand
//                        (a memo: from a file attached with bHAttacheMemo)
//   setnull COL          makes the item NULL
//   add | modify | delete  adds the current record, modifies or deletes the
//                        row it was read from (bHAjoute, bHModifie,
//                        bHSupprime)
//   add lock | modify lock  the same, the record locked by the write
//                        (NA_LOCK_WRITE)
//   write N              writes record N (bHEcrit: a modify of that row,
//                        an add when it is gone)
//   begin NAME           begins a transaction on the session's connection
//                        (INADriver::bTransactionBegin); inside an open one,
//                        a nested level. NAME: the rest of the line
//   commit [NAME]        commits the named level (none: the innermost)
//   rollback [NAME]      rolls the named level back with every level inside
//                        it (none: the innermost)
//   sleep SECONDS        pauses (a decimal number, fractions allowed, at
//                        most 3600)
//   count                the number of records of the current browse
//                        (bHNbEnr), alone on its line
//   reindex              reindexes the table (bHReindexe)
//   freecache            lets the table's record caches go (bFreeCache): a
//                        browse under way goes on from the server
//   deleteall            deletes every row of the table (bSupprimeTout)
//   query SQL            runs the rest of the line as a query of the server
//                        (INADriver::bHExecuteRequeteSQLEx, parsed by the
//                        stand-in parser; a text it does not split is read
//                        as given); a result with rows becomes the open
//                        table (its items the result's columns), and every
//                        row is printed in the query's order (bHLitxxx on
//                        the default item, read flag 0x20000); a statement
//                        without rows prints "ok"
//   filter ITEM MIN MAX [EDGES]   filters the item's browse between the
//                        bounds ("-": open; EDGES "[]" by default, "(" or ")"
//                        excludes a bound); see browse_session_filter.cc
//   filterwhere ITEM CONDITION    filters by a condition the stand-in SQL
//                        parser reads
//   unfilter ITEM | refilter ITEM switches the item's filter off or on
// begin, commit, rollback, sleep, reindex, freecache, deleteall and the
// filter commands print "ok" or the error line. Once a filter was set, reads pass read flag 0x8000.
// A record read prints as one row; a read past either end prints
// "out of range"; a search then prints "found" or "not found"; the value
// and write commands print "ok"; a failure
// prints "error USER NATIVE: message" (the driver's user error, the native
// or database server's code or 0, the user message of the driver's error; never
// the connection's password), then a line "inner error USER NATIVE: message"
// for each inner error it holds (where a refusal of the driver carries the
// database server's own code and words); the log, when given, gets the whole dump
// behind "kqhost: the driver's error (kind N):", N the error's kind.
// kqhost's own refusals (an unknown command, no open table) print
// "error 0 0: ...". Output is flushed after every command.
//
// Values: host code sees language values only as CAny pointers. Searches
// make their value through the stand-in's value maker
// (host/parser/standin_value_maker.h) and memos are read back through a
// value reader (below); whoever links the driver's value library installs
// both. Without them, searches and memo items answer an error.
//
// File objects: as the server does, each table name gets a data identifier
// of its own (1 for the first table opened, 2 for the next name, and so
// on), the same in every context; the calling context gives the open
// table's.
//
// Ownership: the session borrows the driver object and the connection
// description (both must outlive it); it holds the table object, its
// description and items, and releases them on close and in its destructor.
// Threads: one thread.
#ifndef KQ230_HOST_HARNESS_BROWSE_SESSION_H_
#define KQ230_HOST_HARNESS_BROWSE_SESSION_H_

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/harness/batch_row_printer.h"
#include "host/harness/standin_objects.h"
#include "host/parser/standin_value_maker.h"
#include "kq230/connection_description_interface.h"
#include "kq230/item_description_interface.h"
#include "kq230/na_driver_interface.h"
#include "kq230/na_table_interface.h"

class CAny;
class CStandInAnalysis;
class INAError;

// Reads a language value back as bytes, for the memos of a row.
class IBrowseValueReader {
 public:
  // 1 with *pstrBytes the value (UTF-8 for a text, the bytes of a binary
  // value), 0 when the value is NULL, -1 when its type has no such form.
  virtual int nReadBytes(const CAny* pValue, std::string* pstrBytes) = 0;

 protected:
  ~IBrowseValueReader() = default;
};

// Installs the process's value reader (null: none); answers the previous one.
IBrowseValueReader* BrowseSetValueReader(IBrowseValueReader* piReader);
IBrowseValueReader* BrowseGetValueReader();

// The error line of a failure: "error USER NATIVE: message", without the
// newline. The native code comes from the main error's "EIT_NATIVECODE :
// <n>" in the dump (else its "EIT_BASECODE : <n>", the database server's
// code), the message from the line after its "User message:" (else its
// first line); every occurrence of pszSecret (the password; null or empty:
// none) is masked. With pstrDump, the whole dump too, masked the same way.
std::string strErrorLine(INAError* piError, const wchar_t* pszSecret,
                         std::string* pstrDump = nullptr);

// The inner errors of a failure (the main error's sub-errors, in the dump's
// order), one line each: "inner error USER NATIVE: message", the codes read
// from the inner error's own part of the dump as strErrorLine reads the
// main error's, the message its whole user message on one line (a database
// server's refusal: the driver's words, then the server's). pszSecret is
// masked as there. None when the failure has no inner error.
std::vector<std::string> InnerErrorLines(INAError* piError, const wchar_t* pszSecret);

class CBrowseSession final : private CBatchRowPrinter::IMemoSource {
 public:
  // Answers go to pOut; the whole dump of each driver error (the password
  // masked) to pLog, when given.
  CBrowseSession(INADriver* piDriver, INAConnectionDescription* piConnection, std::FILE* pOut,
                 std::FILE* pLog = nullptr);
  ~CBrowseSession();
  CBrowseSession(const CBrowseSession&) = delete;
  CBrowseSession& operator=(const CBrowseSession&) = delete;

  // Runs one command line. False when it failed (an error line was printed).
  bool bRun(const std::string& strLine);
  // Runs every line of pIn; the number of commands that failed.
  int nRunAll(std::FILE* pIn);

 private:
  struct _stItem {
    INAItemDescription* pi;
    unsigned int nIndex;  // in the description, as bGetBLOB counts items
  };

  INAContext* _piContext();
  bool _bOpen(const std::string& strTable);
  void _Close();
  bool _bNeedTable();
  // One read in a direction with the lock asked, then its row or "out of
  // range". *pbOut tells whether the read went past an end.
  bool _bReadDirection(const std::wstring& strItem, eNA_PARSEDIRECTION eDirection, bool* pbOut,
                       eNA_LOCKTYPE eLockAsked = NA_LOCK_DEFAULT);
  // bSkipRecord of |llStep| rows, next (llStep > 0) or previous; prints as
  // _bReadDirection.
  bool _bSkip(const std::wstring& strItem, long long llStep, bool* pbOut);
  // After a read or skip that answered 0: "out of range" when it went past
  // an end without an error, else the table's failure.
  bool _bFailedReadOrOut(const std::wstring& strItem, bool* pbOut);
  bool _bSeek(const std::wstring& strItem, const std::string& strValue, bool bGeneric,
              eNA_LOCKTYPE eLock);
  // The values made for one command, given back at its end.
  class _MadeValues {
   public:
    explicit _MadeValues(IStandInValueMaker* piMaker) : m_piMaker(piMaker) {}
    ~_MadeValues() {
      for (CAny* p : m_aValues) m_piMaker->Delete(p);
    }
    _MadeValues(const _MadeValues&) = delete;
    _MadeValues& operator=(const _MadeValues&) = delete;
    // Null when the maker made none.
    CAny* pclText(const std::wstring& str) { return pclKeep(StandInValue::Text(str)); }
    CAny* pclNull() { return pclKeep(StandInValue::Null()); }

   private:
    CAny* pclKeep(const StandInValue& value) {
      CAny* p = m_piMaker->pclNew(value);
      if (p != nullptr) m_aValues.push_back(p);
      return p;
    }
    IStandInValueMaker* m_piMaker;
    std::vector<CAny*> m_aValues;
  };
  // A value of the item as a search or a filter bound takes it: its text,
  // or on a composed key the key value of its components ("|" between
  // them), built by bHConstruitValCle as the server builds it. False when
  // an error line was printed.
  bool _bMakeItemValue(const std::wstring& strItem, const std::string& strText,
                       _MadeValues* pMade, CAny** ppValue);
  // The open table's item of that name, one reference for the caller; null.
  INAItemDescription* _piGetItemOfSource(const std::wstring& strItem);
  // The current record's row, or "out of range" (when bSayOut).
  bool _bPrintCurrent(const wchar_t* pszItem, bool bSayOut, bool* pbOut);
  // The current record's row as the record holds it.
  bool _bPrintRecord();
  bool _bTableFailure();
  bool _bDriverFailure();
  bool _bFailure(INAError* piError);
  bool _bRefuse(const std::string& strWhy);
  void _Line(const std::string& str);
  int nReadMemo(INAItemDescription* piItem, std::string* pstrBytes,
                std::string* pstrError) override;

  // The command families kept in files of their own, each run when the
  // command word is one of theirs: true then, with *pbOk its result; false
  // for a word they do not know.
  struct _stCommand {
    const std::string& strCommand;
    const std::string& strArgument;  // the first word after the command
    const std::string& strRest;      // the rest of the line after it
  };
  // browse_session_write.cc: set, sethex, setnull, add, modify, delete, write.
  bool _bRunWriteCommand(const _stCommand& stCommand, bool* pbOk);
  // browse_session_lock.cc: lock, unlock, lockfile, unlockfile, release.
  bool _bRunLockCommand(const _stCommand& stCommand, bool* pbOk);
  // browse_session_transaction.cc: begin, commit, rollback, sleep.
  bool _bRunTransactionCommand(const _stCommand& stCommand, bool* pbOk);
  // browse_session_count.cc: count, reindex.
  bool _bRunCountCommand(const _stCommand& stCommand, bool* pbOk);
  // browse_session_query.cc: query.
  bool _bRunQueryCommand(const _stCommand& stCommand, bool* pbOk);
  bool _bQuery(const std::string& strText);
  // browse_session_filter.cc: filter, filterwhere, unfilter, refilter.
  bool _bRunFilterCommand(const _stCommand& stCommand, bool* pbOk);
  // The stand-in parser's analysis of the open table (made on first use,
  // kept with the session: the driver's filters keep the parsed conditions).
  CStandInAnalysis* _pclGetAnalysis();

  INADriver* m_piDriver;
  INAConnectionDescription* m_piConnection;
  std::FILE* m_pOut;
  std::FILE* m_pLog;
  std::map<unsigned int, std::unique_ptr<CStandInContext>> m_mapContexts;
  unsigned int m_dwContextID = 1;
  // The data identifier of each table name opened, and the open table's.
  std::map<std::wstring, unsigned int> m_mapDataIDs;
  unsigned int m_dwDataID = 1;
  INADataSourceDescription* m_piSource = nullptr;
  INATable* m_piTable = nullptr;
  std::vector<_stItem> m_aItems;
  // The open table's name.
  std::wstring m_strTable;
  // Rows one all or allback may print (0: no bound).
  long long m_llRowLimit = 0;
  // The read flags of bHLitxxx (0x8000 once a filter was set).
  unsigned int m_nReadFlags = 0;
  // The flags of the command being run ("cache": read flag 0x2000;
  // "nocache": 0x10000).
  unsigned int m_nCommandFlags = 0;
  // The parser's analyses of the tables filtered by a condition, by name.
  std::map<std::wstring, std::unique_ptr<CStandInAnalysis>> m_mapAnalyses;
  // The empty analysis the queries are parsed with; it outlives their parses,
  // which the driver keeps with the query's table.
  std::unique_ptr<CStandInAnalysis> m_pclQueryAnalysis;
  CBatchRowPrinter m_clPrinter;
};

// A wide text of the driver as UTF-8 (a unit that is no character reads as
// U+FFFD); null gives "".
std::string strHostUtf8(const wchar_t* psz);

// UTF-8 text of a command line as the driver's wide text; a malformed byte
// reads as U+FFFD.
std::wstring strHostWide(const std::string& str);

#endif  // KQ230_HOST_HARNESS_BROWSE_SESSION_H_
