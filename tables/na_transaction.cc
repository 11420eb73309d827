// The levels of a connection's transaction: begin, commit and rollback of the
// outermost level through the connection, of the inner levels as savepoints
// named by depth, and the chain that the server ended under the driver.
#include "tables/na_transaction.h"

#include <new>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_error.h"

namespace {

// Debug points of the levels' errors (file CNATransaction::kErrorFile).
constexpr int kSiteCommitInnerOpen = 1;  // commit of a level whose inner level is open
constexpr int kSiteRollBackOther = 2;    // rollback naming no open level
constexpr int kSiteNested = 3;           // a begin inside an aborted chain
constexpr int kSiteCommitAborted = 4;    // commit inside an aborted chain
constexpr int kSiteCommitOther = 5;      // commit naming no open level
constexpr int kSiteRollBackEnded = 6;    // rollback of a chain a statement ended

// The server's codes of a transaction it rolled back itself, the session
// kept: a deadlock, a lock wait time-out under innodb_rollback_on_timeout.
constexpr unsigned int kErLockWaitTimeout = 1205;
constexpr unsigned int kErDeadlock = 1213;

const wchar_t* pszOrEmpty(const wchar_t* psz) { return psz != nullptr ? psz : L""; }
bool bNoName(const wchar_t* psz) { return psz == nullptr || *psz == L'\0'; }

}  // namespace

CNATransaction::CNATransaction(CNAConnectionDescription* pclConnection)
    : m_pclConnection(pclConnection) {}

CNATransaction::~CNATransaction() {
  if (m_pclInner != nullptr) m_pclInner->nRelease();
}

// ---------------------------------------------------------------------------
// The chain

CNATransaction* CNATransaction::_pclInnermostOpen() {
  if (!m_bOpen) return nullptr;
  CNATransaction* pclLevel = this;
  while (pclLevel->m_pclInner != nullptr && pclLevel->m_pclInner->m_bOpen)
    pclLevel = pclLevel->m_pclInner;
  return pclLevel;
}

CNATransaction* CNATransaction::_pclFindOpen(const wchar_t* pszName) {
  for (CNATransaction* pclLevel = this; pclLevel != nullptr && pclLevel->m_bOpen;
       pclLevel = pclLevel->m_pclInner)
    if (pclLevel->m_csName.bEstEgalI(pszName)) return pclLevel;
  return nullptr;
}

void CNATransaction::_CloseChain() {
  for (CNATransaction* pclLevel = this; pclLevel != nullptr; pclLevel = pclLevel->m_pclInner)
    pclLevel->m_bOpen = 0;
}

int CNATransaction::bInternalTransactionOpened() const {
  return m_pclInner != nullptr && m_pclInner->m_bOpen ? 1 : 0;
}

int CNATransaction::nGetOpenLevelCount() const {
  int nCount = 0;
  for (const CNATransaction* pclLevel = this; pclLevel != nullptr && pclLevel->m_bOpen;
       pclLevel = pclLevel->m_pclInner)
    ++nCount;
  return nCount;
}

// ---------------------------------------------------------------------------
// SQL of a level

int CNATransaction::_bSendSavepoint(CNAError* pclError, const wchar_t* pszStatement) {
  // Only the depth reaches the SQL: the program's name may hold anything.
  CTString csQuery(pszStatement);
  csQuery.Add(L"kq_sp_");
  csQuery.AddI4(m_nDepth);
  return m_pclConnection->bExecuteQueryNoResult(pclError, csQuery.pszGet());
}

int CNATransaction::_bNABegin(CNAError* pclError) {
  if (m_nDepth <= 1) return m_pclConnection->bTransactionBeginDirect(pclError);
  return _bSendSavepoint(pclError, L"SAVEPOINT ");
}

int CNATransaction::_bNACommit(CNAError* pclError) {
  if (m_nDepth <= 1) return m_pclConnection->bTransactionCommitDirect(pclError);
  return _bSendSavepoint(pclError, L"RELEASE SAVEPOINT ");
}

int CNATransaction::_bNARollBack(CNAError* pclError) {
  if (m_nDepth <= 1) return m_pclConnection->bTransactionRollBackDirect(pclError);
  // The savepoint stays after a rollback to it: released, so that the next
  // inner level at this depth sets it anew.
  if (!_bSendSavepoint(pclError, L"ROLLBACK TO SAVEPOINT ")) return 0;
  return _bSendSavepoint(pclError, L"RELEASE SAVEPOINT ");
}

int CNATransaction::_bOpenLevel(CNAError* pclError, const wchar_t* pszName, int nDepth) {
  m_csName = pszOrEmpty(pszName);
  m_nDepth = nDepth;
  // The open flag is set only once the server has begun: a begin that the
  // server refused or the lost connection swallowed leaves the level closed.
  m_bOpen = 0;
  m_bOpen = _bNABegin(pclError) ? 1 : 0;
  return m_bOpen;
}

// ---------------------------------------------------------------------------
// Begin, commit, rollback

// The kind of begin the server names is one for MariaDB: BEGIN.
int CNATransaction::bBegin(CNAError* pclError, const wchar_t* pszName, int) {
  _ClearAbort();
  // A new chain: whatever an earlier one left inside is closed.
  _CloseChain();
  return _bOpenLevel(pclError, pszName, 1);
}

int CNATransaction::bInternalTransactionBegin(CNAError* pclError, const wchar_t* pszName) {
  if (m_bAborted) return nReportAborted(pclError, kErrorFile, kSiteNested);
  CNATransaction* pclOuter = _pclInnermostOpen();
  if (pclOuter == nullptr) return bBegin(pclError, pszName, 0);
  if (pclOuter->m_pclInner == nullptr) {
    CNATransactionBase* pclMade = m_pclConnection->pclAllocTransaction();
    auto* pclInner = dynamic_cast<CNATransaction*>(pclMade);
    if (pclInner == nullptr) {
      if (pclMade != nullptr) {
        pclMade->AddRef();
        pclMade->nRelease();
      }
      if (pclError != nullptr) pclError->pclGetLastXError()->SetErrorNoMemory();
      return 0;
    }
    pclInner->AddRef();
    pclOuter->m_pclInner = pclInner;
  }
  return pclOuter->m_pclInner->_bOpenLevel(pclError, pszName, pclOuter->m_nDepth + 1);
}

int CNATransaction::bCommit(CNAError* pclError, const wchar_t* pszName) {
  CNATransaction* pclLevel = bNoName(pszName) ? _pclInnermostOpen() : _pclFindOpen(pszName);
  if (pclLevel == nullptr)
    return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteCommitOther,
                              m_pclConnection, nullptr, nullptr, kNAErrNoSuchTransaction,
                              pszOrEmpty(pszName));
  if (pclLevel->bInternalTransactionOpened())
    return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteCommitInnerOpen,
                              m_pclConnection, nullptr, nullptr, kNAErrInnerTransactionOpen,
                              pszOrEmpty(pszName), pclLevel->m_pclInner->pszGetName());
  if (m_bAborted) {
    // The server discarded the work: committing must not report it kept.
    nReportAborted(pclError, kErrorFile, kSiteCommitAborted);
    pclLevel->_CloseChain();
    if (pclLevel == this) _ClearAbort();
    return 0;
  }
  pclLevel->m_bOpen = 0;
  return pclLevel->_bNACommit(pclError);
}

int CNATransaction::bRollBack(CNAError* pclError, const wchar_t* pszName) {
  CNATransaction* pclLevel = bNoName(pszName) ? _pclInnermostOpen() : _pclFindOpen(pszName);
  if (pclLevel == nullptr) {
    if (bNoName(pszName)) return 1;  // nothing open: nothing to undo
    return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteRollBackOther,
                              m_pclConnection, nullptr, nullptr, kNAErrNoSuchTransaction,
                              pszName);
  }
  pclLevel->_CloseChain();
  if (m_bAborted) {
    // What the program asks for has happened already, on the server's side;
    // unless a statement ended the transaction, which may have committed.
    const int bResult = m_bEndedByStatement ? nReportAborted(pclError, kErrorFile,
                                                             kSiteRollBackEnded)
                                            : 1;
    if (pclLevel == this) _ClearAbort();
    return bResult;
  }
  // The loss is read from an error of the call's own when the caller's is
  // missing or already marked lost: a stale mark must not turn a refused
  // rollback into success.
  CNAError clOwn;
  const bool bOwn = pclError == nullptr || pclError->bLinkLost();
  CNAError* pclInto = bOwn ? &clOwn : pclError;
  if (pclLevel->_bNARollBack(pclInto)) return 1;
  // The server ends a session's transaction with the session: once the link
  // is lost, the outermost level's work is undone whether or not ROLLBACK
  // reached it, and a failure would have the program retry a rollback of a
  // level that is closed already. An inner level's loss takes the outer
  // levels' work too: that failure stands, and the chain is aborted.
  if (pclLevel == this && pclInto->bLinkLost()) {
    if (!bOwn) pclError->Reset();
    return 1;
  }
  if (bOwn && pclError != nullptr) pclError->Copy(&clOwn);
  return 0;
}

// ---------------------------------------------------------------------------
// Aborted chain

void CNATransaction::SetAborted(unsigned int nNative, const wchar_t* pszMessage) {
  // The first cause is the one reported; nothing to abort when closed.
  if (!m_bOpen || m_bAborted) return;
  m_bAborted = 1;
  m_nAbortNative = nNative;
  m_csAbortMessage = pszOrEmpty(pszMessage);
}

void CNATransaction::SetEndedByStatement() {
  if (!m_bOpen || m_bAborted) return;
  m_bAborted = 1;
  m_bEndedByStatement = 1;
  m_nAbortNative = 0;
  m_csAbortMessage = L"";
}

void CNATransaction::_ClearAbort() {
  m_bAborted = 0;
  m_bEndedByStatement = 0;
  m_nAbortNative = 0;
  m_csAbortMessage = L"";
}

int CNATransaction::nReportAborted(CNAError* pclError, int nFile, int nSite) {
  if (pclError == nullptr) return 0;
  if (m_bEndedByStatement)
    return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), nFile, nSite, m_pclConnection, nullptr,
                              nullptr, kNAErrTransactionEndedByStatement, m_csName.pszGet());
  pclError->_SetDataBaseError(
      eNA_ERRORTYPE(m_pclConnection->eGetNAErrorType(m_nAbortNative)), m_pclConnection,
      kNAErrDataBase, m_nAbortNative, m_csAbortMessage.pszGet(), nullptr, nullptr);
  pclError->AddDebugInfo(nFile, nSite);
  pclError->AddDebugMessageNoFormat(
      m_nAbortNative == kErDeadlock
          ? L"The server rolled the transaction back (deadlock): its work is gone. "
            L"Roll it back before writing again."
      : m_nAbortNative == kErLockWaitTimeout
          ? L"The server rolled the transaction back (lock wait time-out): its work is gone. "
            L"Roll it back before writing again."
          : L"The connection was lost inside the transaction: the server discarded its work. "
            L"Commit or roll it back before the connection is used again.");
  return 0;
}
