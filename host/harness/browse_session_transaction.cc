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

// A transaction's name as the program gives it: UTF-8 read as wide text, a
// malformed byte as U+FFFD.
std::wstring WideName(const std::string& str) {
  std::wstring strOut;
  const auto* p = reinterpret_cast<const unsigned char*>(str.c_str());
  const auto* pEnd = p + str.size();
  while (p < pEnd) {
    unsigned int c = *p++;
    int nMore = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && nMore == 0) {
      strOut += L'\uFFFD';
      continue;
    }
    if (nMore > 0) c &= 0x3Fu >> nMore;
    for (; nMore > 0 && p < pEnd && (*p & 0xC0) == 0x80; --nMore) c = (c << 6) | (*p++ & 0x3F);
    strOut += nMore == 0 ? static_cast<wchar_t>(c) : L'\uFFFD';
  }
  return strOut;
}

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
  const std::wstring strWide = WideName(strName);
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
