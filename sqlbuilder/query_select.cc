// A query of a program as a value of its parts, and the forms the driver
// sends it in (see sqlbuilder/query_select.h).
#include "sqlbuilder/query_select.h"

#include <new>

#include "sqlbuilder/parsed_query_info.h"

int CNAQuerySelect::_bTakeShape(CSQLParserInfo* pclInfo,
                                CNAConnectionDescription* pclConnection) {
  const CSQLParserInfo::stTextShape& stShape = pclInfo->GetTextShape(pclConnection);
  const wchar_t* pszQuery = pclInfo->pszGetRequete();
  m_llOwnLimit = stShape.llTop;
  m_bLimited = pclInfo->bQueryResultsetLimited(pclConnection) ? 1 : 0;
  try {
    m_strEnd.assign(pszQuery + stShape.nBodyEnd,
                    static_cast<size_t>(stShape.nLength - stShape.nBodyEnd));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int CNAQuerySelect::bSetWrittenText(CNACommand* pclText, CSQLParserInfo* pclInfo,
                                    int bDropOrder) {
  m_refText.Reset(pclText);
  if (pclText == nullptr || pclInfo == nullptr || pclInfo->pszGetRequete() == nullptr) return 0;
  if (!_bTakeShape(pclInfo, pclText->pclGetCnx())) return 0;
  const CSQLParserInfo::stTextShape& stShape = pclInfo->GetTextShape(pclText->pclGetCnx());
  const wchar_t* pszQuery = pclInfo->pszGetRequete();
  const int nEnd = bDropOrder && stShape.nOrderStart >= 0 ? stShape.nOrderStart : stShape.nBodyEnd;
  int nFrom = 0;
  if (stShape.nTopStart > 0 && stShape.nTopEnd <= nEnd) {
    if (!pclText->bComplete(pszQuery, static_cast<unsigned int>(stShape.nTopStart))) return 0;
    nFrom = stShape.nTopEnd;
  }
  if (nEnd > nFrom &&
      !pclText->bComplete(pszQuery + nFrom, static_cast<unsigned int>(nEnd - nFrom)))
    return 0;
  return 1;
}

int CNAQuerySelect::bSetRewrittenText(CNACommand* pclText, CSQLParserInfo* pclInfo,
                                      CNACommand* pclWhere, int bKeepSort) {
  m_refText.Reset(pclText);
  if (pclText == nullptr || pclInfo == nullptr || pclInfo->pszGetRequete() == nullptr) return 0;
  if (!_bTakeShape(pclInfo, pclText->pclGetCnx())) return 0;
  if (!pclText->bFormatCondition(pclInfo, pclWhere, bKeepSort, CNACommand::kFormatQueryBody))
    return 0;
  // The server's values of the "{name}" parameters, as they stand now: a
  // query run again takes its new values.
  return pclText->bUpdateParametersValues();
}

int CNAQuerySelect::bGetTail(std::wstring* pOut) const {
  try {
    pOut->clear();
    if (m_llOwnLimit >= 0) {
      *pOut = L" LIMIT ";
      *pOut += std::to_wstring(m_llOwnLimit);
    }
    *pOut += m_strEnd;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int CNAQuerySelect::bWriteQuery(CNACommand* pclOut) const {
  if (pclOut == nullptr) return 0;
  // The text's parameters are cloned: shared, they would move to their
  // place in this text and put their values in the wrong places of the
  // next one's.
  if (m_refText.pGet() != nullptr && !pclOut->bAdd(m_refText.pGet(), CNACommand::NA_ADD_CLONE))
    return 0;
  std::wstring strTail;
  if (!bGetTail(&strTail)) return 0;
  return strTail.empty() || pclOut->bComplete(strTail.c_str());
}

int CNAQuerySelect::bWriteWrapped(CNACommand* pclOut, int bDistinct) const {
  if (pclOut == nullptr) return 0;
  return pclOut->bComplete(bDistinct ? L"SELECT DISTINCT * FROM (" : L"SELECT * FROM (") &&
         bWriteQuery(pclOut) && pclOut->bComplete(L")") && pclOut->bComplete(L" KQ_SUBQUERY");
}

int CNAQuerySelect::bWriteToLearnColumns(CNACommand* pclOut) const {
  if (!bWriteQuery(pclOut)) return 0;
  if (m_bLimited || m_llOwnLimit >= 0 || !m_strEnd.empty()) return 1;
  return pclOut->bComplete(L" LIMIT 0");
}
