// kqhost's queries: the text runs as the server runs a query of a program
// (INADriver::bHExecuteRequeteSQLEx, with the stand-in parser's parse of
// it), and its result, when it has rows, becomes the session's open table.
#include <memory>
#include <string>

#include "host/harness/browse_session.h"
#include "host/parser/standin_analysis.h"
#include "host/parser/standin_sql_parser.h"
#include "kq230/na_error_interface.h"
#include "kq230/read_flags.h"

namespace {

// The name the session's queries run under.
const wchar_t kQueryName[] = L"KQHOST_QUERY";
// Read flag: browse on the default item, in the query's own order.

}  // namespace

bool CBrowseSession::_bRunQueryCommand(const _stCommand& stCommand, bool* pbOk) {
  if (stCommand.strCommand != "query") return false;
  std::string strText = stCommand.strArgument;
  if (!stCommand.strRest.empty()) strText += " " + stCommand.strRest;
  *pbOk = strText.empty() ? _bRefuse("usage: query SQL") : _bQuery(strText);
  return true;
}

bool CBrowseSession::_bQuery(const std::string& strText) {
  _Close();
  const std::wstring strName(kQueryName);
  auto found = m_mapDataIDs.find(strName);
  if (found == m_mapDataIDs.end())
    found = m_mapDataIDs.emplace(strName, static_cast<unsigned int>(m_mapDataIDs.size() + 1)).first;
  m_dwDataID = found->second;
  // The session knows no analysis: the parser splits what it can without
  // one, and a text it cannot split is read as the server gives it. The
  // empty analysis lives with the session, since the driver keeps the parsed
  // query (and asks it about its tables) for as long as the query's table
  // lives: a count or a browse after this command still reaches it.
  if (!m_pclQueryAnalysis) m_pclQueryAnalysis = std::make_unique<CStandInAnalysis>();
  CStandInSQLParser clParser(m_pclQueryAnalysis.get());
  CStandInSQLInfo* piParsed = clParser.pclParse(strHostWide(strText).c_str());
  INATable* piTable = nullptr;
  const int bRun = m_piDriver->bHExecuteRequeteSQLEx(&piTable, _piContext(), kQueryName,
                                                     m_piConnection, piParsed, 0, nullptr);
  piParsed->Release();
  if (!bRun) return _bDriverFailure();
  if (piTable == nullptr) {
    _Line("ok");
    return true;
  }
  m_piTable = piTable;
  m_strTable = strName;
  m_piSource = m_piTable->piGetDataSourceDescription();
  if (m_piSource == nullptr) return _bRefuse("the query's table has no description");
  const int nItems = m_piSource->nGetNumItems();
  for (int i = 0; i < nItems; ++i) {
    INAItemDescription* pi = m_piSource->piNAGetItem(static_cast<unsigned int>(i));
    if (pi != nullptr) m_aItems.push_back({pi, static_cast<unsigned int>(i)});
  }
  INAContext* piContext = _piContext();
  long long llRows = 0;
  for (eNA_PARSEDIRECTION eDirection = NA_PARSE_FIRST;; eDirection = NA_PARSE_NEXT) {
    eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
    bool bOut = false;
    if (!m_piTable->bHLitxxx(piContext, L"", eDirection, 0, NA_LOCK_DEFAULT, &eLock,
                             kReadDefaultItem)) {
      // A read past the end may answer 0 without an error.
      int bPast = 0;
      INAError* piError = m_piTable->piGetLastError(piContext);
      if ((piError == nullptr || piError->dwGetErrorId() == 0) &&
          m_piTable->bHEnDehors(piContext, L"", &bPast) && bPast)
        break;
      return _bTableFailure();
    }
    if (!_bPrintCurrent(L"", false, &bOut)) return false;
    if (bOut) break;
    if (m_llRowLimit > 0 && ++llRows > m_llRowLimit)
      return _bRefuse("the query goes on past " + std::to_string(m_llRowLimit) + " rows");
  }
  return true;
}
