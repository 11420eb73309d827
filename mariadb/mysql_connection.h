// CMySQLConnection: the MariaDB/MySQL connection. It owns one client-library
// handle (the MYSQL* of mysql_init), opens it with mysql_real_connect over TCP
// ("Server Port") or a Unix socket ("Unix Socket"), learns the client
// library's and the server's versions, and answers the version questions of
// the rest of the back end. The client library is loaded at the first opening
// of the process by the loader (driver/function_loader.h) and every call goes
// through its entry table, guarded: a stand-by entry's CTString becomes user
// error 37 naming the function, any other fault user error 23 "MariaDB" with
// the driver's fatal-error debug message.
//
// Text: the connection's code page is 65001 (UTF-8, character set utf8mb4,
// checked when it is set) whenever Unicode is on and the client library has
// the current interface (it exports mariadb_get_infov, or reports 4.1 or
// later), and 1252 otherwise. Parameters go to the library in that code page.
//
// Create mode (bOpenCreate) on a database that does not exist: connects
// without a database, runs CREATE DATABASE and USE with the quoted name on the
// same handle, and leaves the error empty on success. A handle whose opening
// fails is closed at once: nothing of it is kept.
//
// SSL: "SSL Mode" says what the session must be (case does not matter):
//   DISABLED         plain text, whatever else is given;
//   PREFERRED        encrypted when the server offers TLS, else plain text;
//   REQUIRED         encrypted, or refused;
//   VERIFY_CA        encrypted with a certificate that "SSL CA" or
//                    "SSL CAPath" (one of them required) vouches for;
//   VERIFY_IDENTITY  as VERIFY_CA (the system's CAs when none is given),
//                    and the certificate names the host connected to.
// Without a mode, any other SSL setting means REQUIRED and none means plain
// text. Another mode is user error 77 naming it, before anything is sent. The
// client library refuses what it can before the login (a failed check, and
// for VERIFY_IDENTITY a server without TLS); a session that still ends up in
// plain text where encryption was required is closed and refused with 2026.
//
// Transactions and locks: the connection's transaction is the table layer's
// CNATransaction, nested levels as savepoints; a table lock is a locking read
// held until the transaction ends. A connection lost inside a transaction
// aborts it and is not reopened under it; a deadlock (1213) or a lock wait
// time-out (1205, under innodb_rollback_on_timeout) that the server answered
// by rolling the transaction back aborts it too (@@in_transaction is asked
// after either). A statement of the session that ended the server's
// transaction itself (one that commits implicitly, failing or not, or a
// COMMIT or ROLLBACK in a program's text) marks the chain ended by a
// statement: seen in the server's status flags after a statement that
// succeeded, asked by @@in_transaction after one that failed.
//
// "KQ Lock Timeout": every opening (a reconnection too) sets the session's
// innodb_lock_wait_timeout to it; absent, nothing is sent; a value that is
// no whole number of seconds is user error 77 before anything is sent.
//
// The lock session (driver/connection_description.h): a second
// CMySQLConnection made from the same description (host, port or socket,
// user, password, SSL, character set), opened at the connection's first
// lock statement and closed with the connection. Its lock wait is the
// connection's session's: when it opens (a reopening too), the driver reads
// @@SESSION.innodb_lock_wait_timeout on the connection's session and sets
// it on the lock session; a SET statement naming innodb_lock_wait_timeout
// that the connection's session runs afterwards (through
// bExecuteQueryNoResult or a statement of the connection) is copied the
// same way before the lock session's next statement. A SET hidden in a
// procedure or behind another statement of the same text is not seen.
// The named locks are marked lost when either session is lost (the lost
// lock session is closed; a lost connection's session closes the lock
// session, freeing its names) and forgotten when the connection closes. A
// lock session the server ended while idle is noticed by its next
// statement, or before a write that relies on its lock by a look at its
// socket (no round trip, and mostly no system call: bLockSessionEnded,
// mariadb/socket_watch.h).
// A deadlock between named locks of lock sessions is still the server's
// 1213; a cycle through a row lock of a connection's session and a named
// lock is no longer seen by the server and ends at the lock wait time-out.
//
// Errors: failures answer 0 with the server's native code and message in the
// error (bInitError) under the driver's user error; no text holds the
// password.
//
// Ownership: a CInterf (driver/reference_counted.h), held by the driver's
// connection table; the handle is its own and is closed by bClose and by the
// destructor.
// Threads: none; every operation runs under the driver lock. The process-wide
// statics are written at the first load only.
#ifndef KQ230_MARIADB_MYSQL_CONNECTION_H_
#define KQ230_MARIADB_MYSQL_CONNECTION_H_

#include "driver/connection_description.h"
#include "mariadb/socket_watch.h"

struct st_mysql;  // MYSQL of the client library

// The client library's codes of a link lost to the server: gone away
// (CR_SERVER_GONE_ERROR), lost during the query (CR_SERVER_LOST). The back
// end alone reads them: it marks such an error as a lost link
// (CNAError::SetLinkLost), which is what the layers above ask.
inline constexpr unsigned int kCrServerGone = 2006;
inline constexpr unsigned int kCrServerLost = 2013;
inline bool bIsLinkLostCode(unsigned int nNative) {
  return nNative == kCrServerGone || nNative == kCrServerLost;
}

// The server's errors after which the session's transaction may be gone
// though the session stays: a deadlock (ER_LOCK_DEADLOCK) of a write or a
// locking read rolls it back, and so does a lock wait time-out
// (ER_LOCK_WAIT_TIMEOUT) on a server run with innodb_rollback_on_timeout.
// Only the server knows which (@@in_transaction).
inline constexpr unsigned int kErLockWaitTimeout = 1205;
inline constexpr unsigned int kErLockDeadlock = 1213;
inline bool bMayEndTransactionCode(unsigned int nNative) {
  return nNative == kErLockWaitTimeout || nNative == kErLockDeadlock;
}

class CMySQLConnection : public CNAConnectionDescription {
 public:
  // Server kind 5, the backquote as both quotes.
  CMySQLConnection(const wchar_t* pszIdentification, INAConnectionDescription* piHost);
  ~CMySQLConnection() override;

  // ---- Opening and closing
  // _bOpenCreate(error, 0): 1, or 0 with the error filled.
  int bOpen(CNAError* pclError) override;
  int bIsOpen() const override { return m_bOpen; }
  // Closes the handle; 1 unless the client library faulted.
  int bClose(CNAError* pclError) override;
  // _bOpenCreate(error, 1): creates the database when the server says it
  // does not exist (1049).
  int bOpenCreate(CNAError* pclError) override;

  // ---- Dialect hooks of the back end
  // MariaDB sorts on memo columns.
  int bSupportOrderByMemo() override { return 1; }
  // A computed column of MariaDB takes no NOT NULL: 0 for an item that
  // reports itself computed (asked of items above version 8), else 1.
  int vbNotNullSupported(INAItemDescription* piItem) override;
  // "BEGIN". A session that was lost while idle (the server's idle time-out,
  // a restart, a kill) is reopened once and asked again: nothing had begun
  // in it, so nothing is lost by starting afresh.
  int bTransactionBeginDirect(CNAError* pclError) override;
  // For any statement of this connection that the server refused (its
  // error nNative and message; not a client library's error, 2000 to 2999),
  // while the chain is open: whether the server's transaction survived is
  // asked (@@in_transaction, a round trip). After a deadlock or a lock wait
  // time-out (bMayEndTransactionCode) that it did not survive, the server
  // rolled it back: the chain is aborted with the error (_AbortTransaction;
  // also when the server cannot be asked, so that nothing runs outside it).
  // After any other error it did not survive, the statement ended it before
  // failing (a DDL statement commits first): SetEndedByStatement. A deadlock
  // of GET_LOCK, or a time-out without innodb_rollback_on_timeout, leaves it
  // running. bExecuteQueryNoResult calls it itself; statements call it with
  // their own error. Nothing without an open chain, or with an aborted one.
  void _NoteTransactionAfterError(unsigned int nNative, const wchar_t* pszMessage);
  // After a statement of this connection's session that succeeded, its
  // answer read: when the server reports no transaction running (its
  // status flags, no round trip) while the chain is open, the statement
  // ended it (one that commits implicitly, a COMMIT or ROLLBACK of a
  // program's text), and the chain is marked so (SetEndedByStatement).
  // Nothing without mariadb_get_infov, an open chain, or with an aborted
  // one.
  void _NoteTransactionAfterStatement();
  // A new closed transaction level (tables/na_transaction.h), no reference
  // taken; null when memory runs out.
  CNATransactionBase* pclAllocTransaction() override;
  // Locks the whole table until the transaction ends: a locking read of it,
  // "SELECT 1 FROM <quoted name> FOR UPDATE", its rows drained. MariaDB has
  // no "LOCK TABLE", and "LOCK TABLES" would commit the transaction. Only
  // inside an open transaction: without one, user error 29 with the table's
  // name (nothing is sent); inside an aborted chain, the abort's error
  // (nothing is sent). A lock that waits longer than the server's lock
  // wait time-out fails with 1205. The read locks every row and the gaps
  // between them: others can neither change, lock nor insert rows until the
  // transaction ends (on an empty table only inserts wait, InnoDB's gap
  // locks not conflicting with each other).
  int bSQLBloque(CNAError* pclError, const wchar_t* pszTable) override;
  // The lock of a parsed query's tables: user error 29 outside a
  // transaction; inside one, not built yet (user error 8).
  int bSQLBloque(CNAError* pclError, ISQLParserInformation* piQuery) override;
  // The handle's mysql_errno and mysql_error into the error: user error 22
  // with the server's code (item 15) and message (item 18), error type from
  // eGetNAErrorType, debug line (nFile, nSite). 1 when the handle held an
  // error, 0 when it held none or there is no handle.
  int bInitError(CNAError* pclError, unsigned int nFile, unsigned int nSite) override;
  // 1062 -> 3 (duplicate), 1205 and 1213 -> 2 (lock), 1048 -> 8 (NULL), else 0.
  int eGetNAErrorType(unsigned int nNativeError) override;
  // The MariaDB name of a field-type code of the client library (MYSQL_TYPE_*
  // of a result's fields: "INT", "VARCHAR", "DATETIME" ...) into *pOut; 0,
  // *pOut untouched, for a code the library does not define.
  int bDBTypeToString(CTString* pOut, int nType) const override;
  // Text and binary literals that read back the same whatever the session's
  // sql_mode (mariadb/mysql_escaping.cc): a text holding a backslash or a
  // zero in the connection's code page as _<character set> X'...', any other
  // text quoted with its quotes doubled, a binary whole as X'...'. nSize
  // bytes exactly (no terminator counted). 1, or 0 with an out-of-memory
  // error.
  int _bEscapeString(CNAError* pclError, CTStringConcatAW* pclOut, unsigned short nType,
                     unsigned char* pData, unsigned int nSize) override;
  // The quoted form of a text with neither backslash nor zero, when the
  // literals and the builder's bytes are both UTF-8.
  int _nUtf16Literal(const unsigned char* pUnits, unsigned int nUnits, char* pszOut) override;
  // A duration (DUREE) compared with or written to a TIME column (the
  // database item is NA_IT_TIMELENGHT, as the table description makes it for
  // TIME only) goes as the TIME text '[-]HH:MM:SS.mmm', which the server reads
  // as that time; a duration of any other column as its milliseconds, the
  // integer a BIGINT keeps (the native type map's column for durations).
  // The generic literal, the language's duration digits, is neither. Every
  // other value as the generic connection writes it.
  int bConvertValueToString(CNAError* pclError, CTStringConcatAW* pclOut, const CAny* pValue,
                            int eItemType, int eItemType2, int bDateFlag, int nUnused) override;
  // mysql_real_query in the connection's code page; every result set stored
  // and freed (through mysql_next_result when it is bound). 2006/2013 (server
  // gone, connection lost) close the handle. Outside a transaction the next
  // opening reconnects; inside one the transaction ends as aborted with that
  // code, and nothing reconnects until the program has ended it (replaying
  // its later statements outside any transaction would commit part of it).
  // The client library's own reconnection is kept off for the same reason.
  // 1, or 0 with the error filled (bInitError).
  int bExecuteQueryNoResult(CNAError* pclError, const wchar_t* pszQuery) override;
  int bExecuteQueryIgnoreResult(CNAError* pclError, const wchar_t* pszQuery) override;
  // The MariaDB final type map, over the generic defaults of the
  // connection's one map (CNAConnectionDescription::pclGetNativeTypeMap):
  // every item type's column holds every value of the item type (64-bit and
  // unsigned integers in their own types, DOUBLE for double precision,
  // DATETIME(3) and TIME(3) for milliseconds without TIMESTAMP's 1970-2038
  // range and its automatic updates, LONGTEXT/LONGBLOB for memos, utf8mb4 for
  // Unicode items). Servers without fractional seconds get DATETIME and TIME.
  void _InitZB2NativeType() override;

  // The handle's last error number (mysql_errno); 0 without a handle. 1 when
  // it could be read.
  int bGetLastError(unsigned int* pnError);

  // ---- Parameters from the extended information
  // "Client Flag" read as "%d"; 0 when absent or unreadable.
  int nGetClientFlag();
  // "Server Port": 0 when absent (the client library's default port), else
  // the port it names. The opening refuses one that s_bParsePort does not
  // read, so 0 never stands for a wrong value there.
  int nGetPort();
  // Reads a port: a whole number from 1 to 65535, blanks around it allowed.
  // 1 with *pnPort, or 0 (untouched).
  static int s_bParsePort(const wchar_t* pszText, int* pnPort);
  // The settings of the extended information that the opening reads as one:
  // 1 when none is given twice with different values and "Server Port",
  // when given, is a port; else user error 77 naming the keyword (and the
  // port's text, never another value) and 0.
  int _bCheckExtendedKeywords(CNAError* pclError);
  // "Unix Socket"; answers whether it is there.
  int bGetUnixSocket(CTString* pSocket);

  // ---- Versions
  int bClientVersionGreaterThan4_1() const;
  int bServerVersionGreaterThan4_1() const;
  int bServerVersionGreaterThan4_1_2() const;
  int bServerIsMariaDB() const { return m_bMariaDB; }
  int bServerMySQLVersionGreaterThan5_7_6() const;
  int bServerMySQLVersionGreaterThan5_6_4OrMariaDBVersionGreaterThan5_3() const;
  int bMultipleRecordsetEnabled() const;

  st_mysql* pGetHandle() const { return m_pMySQL; }

  // ---- The lock session
  CNAConnectionDescription* pclGetLockSession(CNAError* pclError) override;
  CNAConnectionDescription* pclGetOpenLockSession() override;
  // Asks the kernel, without a round trip, whether the server sent the
  // idle lock session anything (it only does when it ends the session: a
  // kill, its idle time-out, its shutdown); if so the lock session is
  // closed and the connection's locks are marked lost (2013). The lock
  // session's socket watch answers, mostly without a system call
  // (mariadb/socket_watch.h). Nothing when the client library does not
  // export mysql_get_socket. 1 when it found the session ended.
  int bLockSessionEnded() override;
  // A text this connection's session ran (its bytes as sent): a SET of
  // innodb_lock_wait_timeout is copied to the lock session before its next
  // statement. Only a test of a pointer while no lock session exists.
  void NoteSessionText(const char* pszText, size_t nBytes) {
    if (m_pclLockSession != nullptr && s_bSetsLockWait(pszText, nBytes)) m_bLockWaitToCopy = 1;
  }
  // Whether a text is a SET statement that names innodb_lock_wait_timeout
  // (first word SET, any case, after blanks and comments, an executable
  // comment's words counting; the name anywhere after it, any case).
  static bool s_bSetsLockWait(const char* pszText, size_t nBytes);

  // ---- Process-wide
  // Ends the back end's use of the client library: the versions and flags
  // learnt at load are forgotten. The loader closes the library afterwards.
  static void g_TermNativeLibrary();
  // Scans a client version text: digits accumulate into major, then minor,
  // then revision; a non-digit moves on, and ends the scan in the revision
  // ("10.5.12-x" gives 10, 5, 12).
  static void s_ScanClientVersion(const wchar_t* pszText, int* pnMajor, int* pnMinor,
                                  int* pnRevision);
  // 1 once the library is loaded and mysql_next_result is bound.
  static int gbUseNextResult;
  // The library has the current interface (mariadb_get_infov exported by the
  // object that also gives mysql_get_client_info).
  static int gbCurrentClientInterface;
  static int m_nClientVersionMajor;
  static int m_nClientVersionMinor;
  static int m_nClientVersionRevision;
  // mysql_get_socket of the library loaded, null when it has none.
  using GetSocketFunction = int (*)(st_mysql*);
  static GetSocketFunction s_pfnGetSocket;
  // mariadb_get_infov of a library with the current interface, else null.
  using GetInfovFunction = char (*)(st_mysql*, int, void*, ...);
  static GetInfovFunction s_pfnGetInfov;

 private:
  int _bOpenCreate(CNAError* pclError, int bCreate);
  int _bLoadClientLibrary(CNAError* pclError);
  static int _bGetClientLibraryVersion();
  int _bProcessUnicodeCnxParameters(CNAError* pclError, const CTString* apParams[], int nParams,
                                    int bSSL);
  // What "SSL Mode" asks (absent: decided by the other SSL settings).
  enum class eSSLMode { kAbsent, kDisabled, kPreferred, kRequired, kVerifyCA, kVerifyIdentity };
  // The mode of the description: 1, or 0 with user error 77 naming the value.
  int _bGetSSLMode(CNAError* pclError, eSSLMode* peMode);
  // The SSL settings and the mode's options on the handle. REQUIRES: the mode
  // is one that uses TLS.
  int _bSetSSLParameters(CNAError* pclError, eSSLMode eMode);
  // DISABLED: TLS off, even where a client library would use it by default.
  int _bDisableSSL(CNAError* pclError);
  int _bOpenCreateDatabase(CNAError* pclError, int bCreate, const wchar_t* pszServer,
                           const wchar_t* pszUser, const wchar_t* pszPassword,
                           const wchar_t* pszDatabase, const wchar_t* pszSocket);
  int _bGetServerVersion(CNAError* pclError);
  // SSL was asked for: 1 when the session is encrypted, else a 2026 error.
  int _bCheckEncrypted(CNAError* pclError);
  // Closes and forgets the handle without touching any error.
  void _DropHandle();
  void _CloseLockSession() override;
  // The lock session's session opened (REQUIRES: called on the connection
  // it serves): the connection's lock wait copied to it, its id learnt.
  // 1, or 0 with the error.
  int _bLockSessionOpened(CMySQLConnection* pclLock, CNAError* pclError);
  // The connection's @@SESSION.innodb_lock_wait_timeout set on the open
  // lock session. 1, or 0 with the error.
  int _bCopyLockWait(CNAError* pclError);
  // Runs a query on the handle, every result set stored and freed: 0 on
  // success, else the client's error number (the handle's error state left
  // for bInitError). Lets the client entries' exceptions through: callers
  // guard it.
  unsigned int _nRunQuery(const char* pszQuery, unsigned long nLength);
  // The handle's last error message as wide text ("" without one).
  CTString _csLastErrorMessage();
  // Whether the session's transaction still runs (@@in_transaction): 1, 0,
  // or -1 when the server could not be asked.
  int _nInTransaction();
  // Reports a fault thrown by a client call (37 for a stand-by entry's
  // CTString, else 23 and the fatal-error debug message). 0.
  int _nReportFault(CNAError* pclError, const CTString* pStandByName);

  // The code page the server reads literals in, and the name of its
  // character set for a hexadecimal literal's introducer (null: none).
  int _nLiteralCodePage() const;
  const char* _pszCharsetIntroducer(int nCodePage) const;
  // The literal of n wide characters, escaped in nCodePage, into the builder.
  int _bAddTextLiteral(CNAError* pclError, CTStringConcatAW* pclOut, const wchar_t* pText,
                       int n, int nCodePage, const char* pszIntroducer);

  int m_bMariaDB = 0;
  int m_bOpen = 0;
  st_mysql* m_pMySQL = nullptr;
  // The lock session (one reference), made at the first lock statement.
  CMySQLConnection* m_pclLockSession = nullptr;
  // On a lock session: the watch of its idle socket (bLockSessionEnded),
  // reset whenever its handle goes.
  CSocketWatch m_clSocketWatch;
  // A SET of the lock wait ran on this session since the lock session
  // took its value.
  int m_bLockWaitToCopy = 0;
};

#endif  // KQ230_MARIADB_MYSQL_CONNECTION_H_
