// kqhost's locks: lock, unlock, lockfile, unlockfile, release. Each prints
// "ok", or the error line of its failure.
#include <cerrno>
#include <cstdlib>

#include "host/harness/browse_session.h"

namespace {

// A whole decimal number of at least 1, or false.
bool bRecordNumber(const std::string& str, long long* pll) {
  // Only digits pass, so a sign, blanks or "+" are refused before strtoll sees them; "0" gets
  // through here but fails the ll < 1 test below.
  if (str.empty() || str.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoll sets errno only when it fails, so it is cleared first; "99999999999999999999"
  // overflows, sets ERANGE and is refused.
  errno = 0;
  char* pEnd = nullptr;
  const long long ll = std::strtoll(str.c_str(), &pEnd, 10);
  if (errno != 0 || *pEnd != 0 || ll < 1) return false;
  *pll = ll;
  return true;
}

}  // namespace

// Returns false for any command other than its five, so the caller can try another handler;
// otherwise returns true, and *pbOk tells whether the command succeeded.
bool CBrowseSession::_bRunLockCommand(const _stCommand& stCommand, bool* pbOk) {
  const std::string& strCommand = stCommand.strCommand;
  long long ll = 0;
  const bool bNumbered = strCommand == "lock" || strCommand == "unlock";
  const bool bPlain =
      strCommand == "lockfile" || strCommand == "unlockfile" || strCommand == "release";
  if (!bNumbered && !bPlain) return false;
  if (bNumbered && (!bRecordNumber(stCommand.strArgument, &ll) || !stCommand.strRest.empty())) {
    *pbOk = _bRefuse("usage: " + strCommand + " N");
    return true;
  }
  if (bPlain && !stCommand.strArgument.empty()) {
    *pbOk = _bRefuse("usage: " + strCommand);
    return true;
  }
  if (!_bNeedTable()) {
    *pbOk = false;
    return true;
  }
  INAContext* piContext = _piContext();
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  int bDone = 0;
  // lock and lockfile ask for a write lock; the driver writes the lock type it granted into eOut,
  // which nothing reads afterwards.
  if (strCommand == "lock")
    bDone = m_piTable->bHBloqueNumEnr(piContext, ll, NA_LOCK_WRITE, &eOut);
  else if (strCommand == "unlock")
    bDone = m_piTable->bHDebloqueNumEnr(piContext, ll);
  else if (strCommand == "lockfile")
    bDone = m_piTable->bHBloqueFichier(piContext, NA_LOCK_WRITE, &eOut);
  else if (strCommand == "unlockfile")
    bDone = m_piTable->bHDebloqueFichier(piContext);
  else
    bDone = m_piTable->bHLibere(piContext);
  if (!bDone) {
    *pbOk = _bTableFailure();
    return true;
  }
  _Line("ok");
  *pbOk = true;
  return true;
}
