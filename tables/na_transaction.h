// CNATransaction: one level of a chain of nested transactions on one
// connection. The connection (driver/connection_description.h) makes the
// outermost level at the first begin through its pclAllocTransaction hook,
// keeps it, and routes the server's begin, commit and rollback to it; a
// begin while a level is open begins an inner level below the innermost open
// one. Each level owns at most one inner level, made on first use and kept
// for later inner begins.
//
// SQL: the outermost level sends "BEGIN", "COMMIT" and "ROLLBACK" through
// the connection's direct transaction hooks (a BEGIN inside a transaction
// would commit it on MariaDB). An inner level is a savepoint named by its
// depth, never by the program's name: the second level is `kq_sp_2`, the
// third `kq_sp_3`, and so on. Its begin sends "SAVEPOINT kq_sp_N", its
// commit "RELEASE SAVEPOINT kq_sp_N" (its work becomes durable only with the
// outermost commit), its rollback "ROLLBACK TO SAVEPOINT kq_sp_N" then
// "RELEASE SAVEPOINT kq_sp_N".
//
// Names: a level's name is the program's, compared without regard to case;
// it reaches error messages only. With no name, commit and rollback address
// the innermost open level; a name addresses the outermost open level of
// that name.
//   - Commit of a level with an open inner level: user error 10 (the level,
//     the inner level), nothing sent.
//   - Commit naming no open level (or with no level open): user error 9
//     naming it, nothing sent.
//   - Rollback of a level ends it with every level inside it. Naming no open
//     level: user error 9, nothing sent; with no name and no level open: 1,
//     nothing sent.
// A level counts as closed once its commit or rollback is sent, even when
// the server refused it. A rollback of the outermost level that meets a lost
// link (2006, 2013) succeeds: the server ends a transaction with its
// session. One of an inner level fails with the loss, which aborts the chain
// (below).
//
// Aborted chain: the server may end the whole transaction under the driver:
// a lost connection (2006, 2013), a deadlock of a write or a locking read
// (1213), or a lock wait time-out on a server run with
// innodb_rollback_on_timeout (1205); after either of the last two the server
// rolled the transaction back and the session runs in autocommit from then
// on. The connection then marks the chain aborted
// (SetAborted on the outermost level). The levels keep their names and
// their open flags so that the program ends them as it began them, but
// nothing more is sent for them: a begin and every write or lock of the
// connection fail with the abort's native code, a commit of any level fails
// with it (the level ends), a rollback of any level succeeds (the level and
// those inside it end). The chain stays aborted until its outermost level
// ends, so that no level inside it can report work that is gone as kept.
//
// Ended by a statement: a statement of the session ended the server's
// transaction (a DDL statement commits first, even when it then fails; a
// program's text may hold COMMIT or ROLLBACK). The chain is
// aborted as above, with user error 94 naming the outermost level in place
// of a native code, and a rollback of any level fails with it as a commit
// does (the level ends): the work is as that statement left it, which a
// rollback answering success would deny.
//
// Ownership: a CInterf; the connection holds one reference on the outermost
// level, each level one on its inner level. The connection pointer is not
// counted: the connection owns the chain and outlives it.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_TABLES_NA_TRANSACTION_H_
#define KQ230_TABLES_NA_TRANSACTION_H_

#include "core/wide_string.h"
#include "driver/transaction_interface.h"

class CNAConnectionDescription;

class CNATransaction : public CNATransactionBase {
 public:
  // The error file number of the transaction's debug lines.
  static constexpr int kErrorFile = 2;

  // A closed level of pclConnection.
  // REQUIRES: pclConnection non-null and alive as long as this level.
  explicit CNATransaction(CNAConnectionDescription* pclConnection);
  ~CNATransaction() override;

  CNATransaction(const CNATransaction&) = delete;
  CNATransaction& operator=(const CNATransaction&) = delete;

  // ---- CNATransactionBase (called on the outermost level)
  // Stores the name and the kind, clears an abort, then begins this level
  // as the outermost one: the open flag becomes the result of "BEGIN".
  int bBegin(CNAError* pclError, const wchar_t* pszName, int nKind) override;
  // See the header comment for the levels addressed and the errors.
  int bCommit(CNAError* pclError, const wchar_t* pszName) override;
  int bRollBack(CNAError* pclError, const wchar_t* pszName) override;
  // Begins a level below the innermost open one ("SAVEPOINT kq_sp_N"). An
  // aborted chain: its native code, nothing sent.
  int bInternalTransactionBegin(CNAError* pclError, const wchar_t* pszName) override;
  int bResume(CNAError*) override { return 1; }
  int bSetActive(CNAError*, int) override { return 1; }
  int bIsOpened() const override { return m_bOpen; }
  void SetAborted(unsigned int nNative, const wchar_t* pszMessage) override;
  void SetEndedByStatement() override;
  int bIsAborted() const override { return m_bAborted; }
  unsigned int nGetAbortNativeCode() const override { return m_bAborted ? m_nAbortNative : 0; }
  int nReportAborted(CNAError* pclError, int nFile, int nSite) override;

  // ---- Read by tests and kqhost
  const wchar_t* pszGetName() const { return m_csName.pszGet(); }
  // 1 for the outermost level, 2 for its inner level, and so on.
  int nGetDepth() const { return m_nDepth; }
  CNAConnectionDescription* pclGetConnection() const { return m_pclConnection; }
  // The inner level's open flag; 0 without an inner level.
  int bInternalTransactionOpened() const;
  // The open levels of the chain from this one down (0 when this one is
  // closed).
  int nGetOpenLevelCount() const;

 protected:
  // The level's SQL: the connection's direct hooks for the outermost level,
  // the savepoint statements for the others.
  virtual int _bNABegin(CNAError* pclError);
  virtual int _bNACommit(CNAError* pclError);
  virtual int _bNARollBack(CNAError* pclError);

 private:
  // The innermost open level from this one down; null when this one is
  // closed.
  CNATransaction* _pclInnermostOpen();
  // The outermost open level from this one down whose name is pszName
  // (without regard to case); null when none.
  CNATransaction* _pclFindOpen(const wchar_t* pszName);
  // Closes this level and every level inside it, without sending anything.
  void _CloseChain();
  // Forgets the abort of the chain.
  void _ClearAbort();
  // Opens this level at nDepth: the open flag becomes _bNABegin's result.
  int _bOpenLevel(CNAError* pclError, const wchar_t* pszName, int nDepth);
  // "SAVEPOINT ", "RELEASE SAVEPOINT " ... + this level's savepoint name.
  int _bSendSavepoint(CNAError* pclError, const wchar_t* pszStatement);

  CNAConnectionDescription* m_pclConnection;
  CTString m_csName;
  CNATransaction* m_pclInner = nullptr;  // one reference owned
  int m_bOpen = 0;
  int m_nDepth = 1;
  // The abort of the chain, kept by the outermost level.
  int m_bAborted = 0;
  int m_bEndedByStatement = 0;  // the abort is SetEndedByStatement's
  unsigned int m_nAbortNative = 0;
  CTString m_csAbortMessage;
};

#endif  // KQ230_TABLES_NA_TRANSACTION_H_
