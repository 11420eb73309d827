// kqhost's transactions: begin, commit, rollback (through INADriver with the
// session's connection, as the server ends and begins them) and sleep (a
// pause between the steps of a script, for the tests that race two hosts).
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/harness/browse_session.h"

namespace {

// The longest pause a script may ask for, in seconds.
constexpr double kMaxSleepSeconds = 3600.0;

// Seconds as a decimal number (fractions allowed), 0 to kMaxSleepSeconds.
bool bSeconds(const std::string& str, double* pdSeconds) {
  if (str.empty()) return false;
  char* pszEnd = nullptr;
  errno = 0;
  const double d = std::strtod(str.c_str(), &pszEnd);
  if (errno != 0 || pszEnd == str.c_str() || *pszEnd != '\0' || !std::isfinite(d) || d < 0 ||
      d > kMaxSleepSeconds)
    return false;
  *pdSeconds = d;
  return true;
}

}  // namespace

bool CBrowseSession::_bRunTransactionCommand(const _stCommand& stCommand, bool* pbOk) {
  const std::string& strCommand = stCommand.strCommand;
  if (strCommand == "sleep") {
    double dSeconds = 0;
    if (!bSeconds(stCommand.strArgument, &dSeconds) || !stCommand.strRest.empty()) {
      *pbOk = _bRefuse("usage: sleep SECONDS (a number from 0 to 3600)");
      return true;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
    _Line("ok");
    *pbOk = true;
    return true;
  }
  if (strCommand != "begin" && strCommand != "commit" && strCommand != "rollback") return false;
  // The name is the rest of the line, blanks between its words kept as one.
  std::string strName = stCommand.strArgument;
  if (!stCommand.strRest.empty()) strName += " " + stCommand.strRest;
  if (strCommand == "begin" && strName.empty()) {
    *pbOk = _bRefuse("usage: begin NAME");
    return true;
  }
  const std::wstring strWide = strHostWide(strName);
  const wchar_t* pszName = strName.empty() ? nullptr : strWide.c_str();
  int bResult = 0;
  if (strCommand == "begin")
    bResult = m_piDriver->bTransactionBegin(m_piConnection, pszName);
  else if (strCommand == "commit")
    bResult = m_piDriver->bTransactionCommit(m_piConnection, pszName);
  else
    bResult = m_piDriver->bTransactionRollBack(m_piConnection, pszName);
  if (!bResult) {
    *pbOk = _bDriverFailure();
    return true;
  }
  _Line("ok");
  *pbOk = true;
  return true;
}
