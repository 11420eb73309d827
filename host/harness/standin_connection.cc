#include "host/harness/standin_connection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

int CStandInConnection::g_nLive = 0;

namespace {

// A facts text as wide text; bReadServerFacts let only UTF-8 through, so
// the replacement never shows for facts read from a file.
std::wstring Widen(const std::string& str) {
  std::wstring strWide;
  if (!bWideFromUtf8(str, &strWide)) strWide.assign(1, L'\uFFFD');
  return strWide;
}

}  // namespace

bool bWideFromUtf8(const std::string& str, std::wstring* pstrWide) {
  std::wstring strOut;
  const auto* p = reinterpret_cast<const unsigned char*>(str.data());
  const auto* const pEnd = p + str.size();
  while (p < pEnd) {
    const unsigned int c0 = *p++;
    if (c0 < 0x80) {
      strOut += static_cast<wchar_t>(c0);
      continue;
    }
    // The lead byte tells the length and the smallest character of that
    // length (a longer form than needed is malformed, as are surrogates and
    // anything past U+10FFFF).
    const int nMore = c0 >= 0xF0 && c0 <= 0xF4 ? 3 : c0 >= 0xE0 ? 2 : c0 >= 0xC2 ? 1 : 0;
    if (nMore == 0 || (c0 >= 0xF0 && nMore != 3)) return false;
    static const unsigned int kMin[] = {0, 0x80, 0x800, 0x10000};
    const unsigned int cMin = kMin[nMore];
    unsigned int c = c0 & (0x3Fu >> nMore);
    for (int i = 0; i < nMore; ++i) {
      if (p == pEnd || (*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c < cMin || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    strOut += static_cast<wchar_t>(c);
  }
  pstrWide->swap(strOut);
  return true;
}

bool bReadServerFacts(const char* pszPath, _stServerFacts* pstFacts, std::string* pstrError) {
  if (pszPath == nullptr || *pszPath == 0) {
    *pstrError = "no server facts file (KQ_MARIADB_ENV is not set)";
    return false;
  }
  std::ifstream in(pszPath);
  if (!in) {
    *pstrError = std::string("cannot read ") + pszPath;
    return false;
  }
  std::map<std::string, std::string> values;
  std::string strLine;
  while (std::getline(in, strLine)) {
    const size_t nEquals = strLine.find('=');
    if (nEquals != std::string::npos) values[strLine.substr(0, nEquals)] = strLine.substr(nEquals + 1);
  }
  const struct {
    const char* pszKey;
    std::string* pstrValue;
  } kFields[] = {{"KQ_MARIADB_HOST", &pstFacts->strHost},
                 {"KQ_MARIADB_SOCKET", &pstFacts->strSocket},
                 {"KQ_MARIADB_USER", &pstFacts->strUser},
                 {"KQ_MARIADB_PASSWORD", &pstFacts->strPassword},
                 {"KQ_MARIADB_DATABASE", &pstFacts->strDatabase}};
  for (const auto& field : kFields) {
    auto it = values.find(field.pszKey);
    if (it == values.end() || it->second.empty()) {
      *pstrError = std::string(pszPath) + " has no " + field.pszKey;
      return false;
    }
    // The driver gets wide text: a byte that is no UTF-8 would reach it as
    // some other character (a password that then fails for no visible
    // reason). The value is never named: it may be the password.
    std::wstring strUnused;
    if (!bWideFromUtf8(it->second, &strUnused)) {
      *pstrError = std::string(pszPath) + ": " + field.pszKey + " is not UTF-8";
      return false;
    }
    *field.pstrValue = it->second;
  }
  const unsigned long nPort = std::strtoul(values["KQ_MARIADB_PORT"].c_str(), nullptr, 10);
  if (nPort == 0 || nPort > 65535) {
    *pstrError = std::string(pszPath) + " has no valid KQ_MARIADB_PORT";
    return false;
  }
  pstFacts->nPort = static_cast<unsigned int>(nPort);
  return true;
}

CStandInConnection* CStandInConnection::pclNew(const _stValues& stValues) {
  return new CStandInConnection(stValues);
}

CStandInConnection::_stValues CStandInConnection::stFromFacts(const _stServerFacts& stFacts,
                                                              eRoute eRoute) {
  _stValues stValues;
  stValues.strUser = Widen(stFacts.strUser);
  stValues.strPassword = Widen(stFacts.strPassword);
  stValues.strProvider = L"MariaDB";
  stValues.strDefaultDataBase = Widen(stFacts.strDatabase);
  stValues.strConnectionName = L"KQCNX";
  if (eRoute == ROUTE_TCP) {
    stValues.strDataSource = Widen(stFacts.strHost);
    stValues.strExtendedInfo = L"Server Port=" + std::to_wstring(stFacts.nPort);
  } else {
    stValues.strDataSource = L"localhost";
    stValues.strExtendedInfo = L"Unix Socket=" + Widen(stFacts.strSocket);
  }
  return stValues;
}

CStandInConnection::CStandInConnection(const _stValues& stValues) : m_stValues(stValues) {
  ++g_nLive;
}

CStandInConnection::~CStandInConnection() { --g_nLive; }

void CStandInConnection::ExternalAddRef() {
  ++m_nAddRefCalls;
  ++m_nRefCount;
}

int CStandInConnection::nExternalRelease() {
  ++m_nReleaseCalls;
  if (m_nRefCount <= 0) {
    std::fprintf(stderr, "stand-in connection description: released more often than held\n");
    std::abort();
  }
  const int nCount = --m_nRefCount;
  if (nCount == 0) delete this;
  return nCount;
}

const _stNAHostConnection* CStandInConnection::pclGetConnection() {
  if (!m_stValues.strConnectionName) return nullptr;
  // Rebuilt on each call, as the name may have changed: the first word, then
  // the name and its terminator inline.
  const std::wstring& strName = *m_stValues.strConnectionName;
  m_abyConnection.assign(sizeof(uint32_t) + (strName.size() + 1) * sizeof(wchar_t), 0);
  const uint32_t dwWord = 0x434E5831;  // any value: the driver must not read it
  std::memcpy(m_abyConnection.data(), &dwWord, sizeof dwWord);
  std::memcpy(m_abyConnection.data() + sizeof dwWord, strName.c_str(),
              (strName.size() + 1) * sizeof(wchar_t));
  return reinterpret_cast<const _stNAHostConnection*>(m_abyConnection.data());
}

void CStandInConnection::Unlisted(int nSlot, const char* pszName) {
  std::fprintf(stderr,
               "stand-in connection description: the driver called slot %d (%s), which it is "
               "not known to call\n",
               nSlot, pszName);
  std::abort();
}
