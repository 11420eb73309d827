// kqhost's filters: filter, filterwhere, unfilter, refilter. Each prints
// "ok", or the error line of its failure.
//
//   filter ITEM MIN MAX [EDGES]   the item between the bounds
//                        (INATable::bHFiltre, item form); a bound "-" is
//                        open; a bound in double quotes may hold blanks
//                        ("" for a quote, "-" for the text -); on a composed
//                        key a bound's components are separated by "|" and
//                        the key value is built by bHConstruitValCle. EDGES,
//                        "[]" when not given: "[" or "(" includes or excludes
//                        the lower bound, "]" or ")" the upper one.
//   filterwhere ITEM CONDITION    the condition (the rest of the line), parsed
//                        by the stand-in SQL parser over the open table, on
//                        the item's browse (bHFiltre, condition form); ITEM
//                        "-" names none (the current browse)
//   unfilter ITEM | refilter ITEM  bHDesactiveFiltre, bHActiveFiltre ("-":
//                        the current browse)
// Once a filter was set, the session's reads pass read flag 0x8000: a read
// on another item keeps the filter of the browse read before it.
#include <memory>
#include <string>
#include <vector>

#include "host/harness/browse_session.h"
#include "host/harness/standin_descriptions.h"
#include "host/parser/standin_analysis.h"
#include "host/parser/standin_sql_parser.h"
#include "host/parser/standin_value_maker.h"
#include "kq230/data_source_description_interface.h"
#include "kq230/read_flags.h"

namespace {

// The next word of strLine from *pn: a quoted one ("..." with "" for a
// quote) or up to the next blank; *pbQuoted says which. False at the end of
// the line or for a quote left open.
bool bNextWord(const std::string& strLine, size_t* pn, std::string* pstrWord, bool* pbQuoted) {
  size_t n = strLine.find_first_not_of(" \t", *pn);
  if (n == std::string::npos) return false;
  pstrWord->clear();
  *pbQuoted = strLine[n] == '"';
  if (!*pbQuoted) {
    const size_t nEnd = std::min(strLine.find_first_of(" \t", n), strLine.size());
    *pstrWord = strLine.substr(n, nEnd - n);
    *pn = nEnd;
    return true;
  }
  for (++n; n < strLine.size(); ++n) {
    if (strLine[n] != '"') {
      *pstrWord += strLine[n];
    } else if (n + 1 < strLine.size() && strLine[n + 1] == '"') {
      *pstrWord += '"';
      ++n;
    } else {
      *pn = n + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

CStandInAnalysis* CBrowseSession::_pclGetAnalysis() {
  // The open table as the stand-in parser's analysis knows it: its items
  // as the driver describes them (composed keys aside: a condition names
  // columns).
  auto found = m_mapAnalyses.find(m_strTable);
  if (found != m_mapAnalyses.end()) return found->second.get();
  std::vector<StandInItemDecl> aDecls;
  for (const _stItem& st : m_aItems) {
    StandInItemDecl decl;
    decl.name = st.pi->pszGetName();
    decl.type = static_cast<int>(st.pi->eNAGetItemType());
    decl.size = st.pi->nGetItemSize();
    aDecls.push_back(decl);
  }
  CStandInDescription* pclTable = CStandInDescription::pclNew(m_strTable.c_str(), aDecls, 12);
  if (pclTable == nullptr) return nullptr;
  auto pAnalysis = std::make_unique<CStandInAnalysis>();
  pAnalysis->AddTable(pclTable, m_strTable.c_str());
  pclTable->nExternalRelease();
  CStandInAnalysis* pclAnalysis = pAnalysis.get();
  m_mapAnalyses.emplace(m_strTable, std::move(pAnalysis));
  return pclAnalysis;
}

bool CBrowseSession::_bRunFilterCommand(const _stCommand& stCommand, bool* pbOk) {
  const std::string& strCommand = stCommand.strCommand;
  if (strCommand != "filter" && strCommand != "filterwhere" && strCommand != "unfilter" &&
      strCommand != "refilter")
    return false;
  *pbOk = false;
  const std::string& strArgument = stCommand.strArgument;
  const std::wstring strItem = strArgument == "-" ? std::wstring() : strHostWide(strArgument);
  if (strCommand == "unfilter" || strCommand == "refilter") {
    if (strArgument.empty() || !stCommand.strRest.empty()) {
      _bRefuse("usage: " + strCommand + " ITEM");
      return true;
    }
    if (!_bNeedTable()) return true;
    const int bDone = strCommand == "unfilter"
                          ? m_piTable->bHDesactiveFiltre(_piContext(), strItem.c_str(), 0)
                          : m_piTable->bHActiveFiltre(_piContext(), strItem.c_str(), 0);
    if (!bDone) return *pbOk = _bTableFailure(), true;
    _Line("ok");
    return *pbOk = true, true;
  }
  if (strCommand == "filterwhere") {
    if (strArgument.empty() || stCommand.strRest.empty()) {
      _bRefuse("usage: filterwhere ITEM CONDITION");
      return true;
    }
    if (!_bNeedTable()) return true;
    CStandInAnalysis* pclAnalysis = _pclGetAnalysis();
    if (pclAnalysis == nullptr) {
      _bRefuse("the table's items give the parser no description");
      return true;
    }
    CStandInSQLParser clParser(pclAnalysis);
    const std::wstring strCondition = strHostWide(stCommand.strRest);
    CStandInSQLInfo* piCondition = clParser.pclParseCondition(m_strTable.c_str(), strCondition.c_str());
    // The item's name as the server hands it: a text the driver may read.
    std::vector<wchar_t> aItem(strItem.begin(), strItem.end());
    aItem.push_back(L'\0');
    const int bDone = m_piTable->bHFiltre(_piContext(), piCondition, aItem.data());
    piCondition->Release();
    if (!bDone) return *pbOk = _bTableFailure(), true;
    m_nReadFlags |= kReadCopyFilter;
    _Line("ok");
    return *pbOk = true, true;
  }

  // filter ITEM MIN MAX [EDGES]
  const std::string& strRest = stCommand.strRest;
  size_t n = 0;
  std::string strMin, strMax, strEdges;
  bool bMinQuoted = false, bMaxQuoted = false, bEdgesQuoted = false;
  const bool bWords = !strArgument.empty() && bNextWord(strRest, &n, &strMin, &bMinQuoted) &&
                      bNextWord(strRest, &n, &strMax, &bMaxQuoted);
  const bool bEdges = bWords && bNextWord(strRest, &n, &strEdges, &bEdgesQuoted);
  const bool bEdgesValid =
      !bEdges || (!bEdgesQuoted && strEdges.size() == 2 && (strEdges[0] == '[' || strEdges[0] == '(') &&
                  (strEdges[1] == ']' || strEdges[1] == ')'));
  if (!bWords || !bEdgesValid || strRest.find_first_not_of(" \t", n) != std::string::npos) {
    _bRefuse("usage: filter ITEM MIN MAX [EDGES]");
    return true;
  }
  if (!_bNeedTable()) return true;
  IStandInValueMaker* piMaker = StandInGetValueMaker();
  if (piMaker == nullptr) {
    _bRefuse("no value maker: this kqhost cannot make filter bounds");
    return true;
  }
  _MadeValues clValues(piMaker);
  CAny* pMin = nullptr;
  CAny* pMax = nullptr;
  if (!(strMin == "-" && !bMinQuoted) && !_bMakeItemValue(strItem, strMin, &clValues, &pMin))
    return true;
  if (!(strMax == "-" && !bMaxQuoted) && !_bMakeItemValue(strItem, strMax, &clValues, &pMax))
    return true;
  const int bMinIncluded = !bEdges || strEdges[0] == '[';
  const int bMaxIncluded = !bEdges || strEdges[1] == ']';
  if (!m_piTable->bHFiltre(_piContext(), strItem.c_str(), pMin, bMinIncluded, pMax, bMaxIncluded,
                           nullptr))
    return *pbOk = _bTableFailure(), true;
  m_nReadFlags |= kReadCopyFilter;
  _Line("ok");
  return *pbOk = true, true;
}
