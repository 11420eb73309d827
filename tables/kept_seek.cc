#include "tables/kept_seek.h"

#include <climits>

#include "items/convert_variant.h"
#include "sqlbuilder/filter.h"
#include "sqlbuilder/parameter.h"
#include "statements/statement.h"
#include "values/any.h"

namespace {

// A filter in force writes its own condition beside the search's.
bool bKeptSeekFilterInForce(const CNAStatement* pclStatement) {
  const CNAFilter* pclFilter = pclStatement->pclGetFilterNoRef();
  return pclFilter != nullptr && pclFilter->bIsFilterActive();
}

}  // namespace

void CNAKeptSeek::Forget() {
  m_pclStatement = nullptr;
  m_refSelect.Reset(nullptr);
  m_refCondition.Reset(nullptr);
  m_refSearch.Reset(nullptr);
  m_pclTreesHolder = nullptr;
  m_llRowsReadBefore = 0;
}

void CNAKeptSeek::Keep(CNAStatement* pclStatement, CNARecherche* pclSearch,
                       NA_WRITEPARSEFLAGS nFlags) {
  Forget();
  if (pclStatement == nullptr || pclSearch == nullptr || bKeptSeekFilterInForce(pclStatement) ||
      pclStatement->pclGetRechercheNoRef() != pclSearch || pclSearch->pGetTogetherValue() == nullptr)
    return;
  CNACommand* pclSelect = pclStatement->pclGetCommandNoRef();
  CNACommand* pclCondition = pclStatement->GetBrowseSelect().pclGetConditionNoRef();
  CNAParameter* pclInSelect = CNAKeptHolder::s_pclOnlyParameter(pclSelect);
  CNAParameter* pclInCondition = CNAKeptHolder::s_pclOnlyParameter(pclCondition);
  // One value, in one holder that the SELECT's parameter shares with the
  // condition's, compared with the column in its own type (a parameter
  // retyped for the comparison takes its value otherwise), and the search's
  // own parameter the condition's.
  if (pclInSelect == nullptr || pclInCondition == nullptr ||
      pclSearch->nGetNbParameter() != 1 || pclInCondition->nGetFlags() != 0 ||
      pclInSelect->pclGetValueNoRef() == nullptr ||
      pclInSelect->pclGetValueNoRef() != pclInCondition->pclGetValueNoRef() ||
      pclInCondition->pclGetColumnNoRef() == nullptr)
    return;
  CNAParameter* pclOfSearch = pclSearch->pclGetParameter(0);
  if (pclOfSearch != nullptr) pclOfSearch->nRelease();
  if (pclOfSearch != pclInCondition) return;
  CAny clHeld;
  if (!pclInCondition->pclGetValueNoRef()->bGetValue(&clHeld) || clHeld.bIsNull() ||
      clHeld.nGetTypeCode() != pclSearch->pGetTogetherValue()->nGetTypeCode())
    return;
  m_pclStatement = pclStatement;
  m_refSelect.Reset(pclSelect);
  m_refCondition.Reset(pclCondition);
  m_refSearch.Reset(pclSearch);
  m_nFlags = nFlags;
  m_llRowLimit = pclSelect->llGetRowLimit();
  m_nValueType = clHeld.nGetTypeCode();
  m_clHolder.Take(pclSelect, pclCondition);
  _TakeTreesHolder();
}

int CNAKeptSeek::_bBrowseUnchanged(const CNAStatement* pclStatement,
                                   const INAItemDescription* piItem, NA_WRITEPARSEFLAGS nFlags,
                                   long long llRowLimit) const {
  if (m_pclStatement == nullptr || pclStatement != m_pclStatement) return 0;
  // The statement still runs what the last seek built, for the search it
  // left, which nothing else holds (the statement and this).
  CNACommand* pclSelect = m_refSelect.pGet();
  CNACommand* pclCondition = m_refCondition.pGet();
  if (pclStatement->pclGetCommandNoRef() != pclSelect ||
      pclStatement->GetBrowseSelect().pclGetConditionNoRef() != pclCondition ||
      pclStatement->pclGetRechercheNoRef() != m_refSearch.pGet() ||
      m_refSearch.pGet()->nGetRefCount() != 2 || bKeptSeekFilterInForce(pclStatement))
    return 0;
  if (nFlags != m_nFlags || llRowLimit != m_llRowLimit || pclSelect->llGetRowLimit() != m_llRowLimit)
    return 0;
  // The same searched item.
  if (piItem == nullptr || piItem != m_refSearch.pGet()->piGetFetchItemNoRef()) return 0;
  // Nobody took the holder or its parameters since.
  return m_clHolder.bUnchanged(pclSelect, pclCondition);
}

int CNAKeptSeek::bFits(const CNAStatement* pclStatement, const CNARecherche* pclNew,
                       NA_WRITEPARSEFLAGS nFlags, long long llRowLimit) const {
  if (pclNew == nullptr) return 0;
  const CAny* pValue = pclNew->pGetTogetherValue();
  if (pValue == nullptr || pValue->bIsNull() || pValue->nGetTypeCode() != m_nValueType) return 0;
  return _bBrowseUnchanged(pclStatement, pclNew->piGetFetchItemNoRef(), nFlags, llRowLimit);
}

int CNAKeptSeek::bSeekAgain(const CNAStatement* pclStatement, INAItemDescription* piItem,
                            const CAny* pValue, NA_WRITEPARSEFLAGS nFlags, long long llRowLimit) {
  if (m_pclStatement == nullptr || pValue == nullptr || pValue->bIsNull() ||
      pValue->nGetTypeCode() != m_nValueType ||
      !_bBrowseUnchanged(pclStatement, piItem, nFlags, llRowLimit))
    return 0;
  CNARecherche* pclSearch = m_refSearch.pGet();
  // The trees' holder, which nobody else took since (a copy of the search
  // shares it).
  CNAConvertVariant* pclTrees = pclSearch->pclGetTreesHolderNoRef();
  if (pclTrees == nullptr || pclTrees != m_pclTreesHolder ||
      pclTrees->nGetRefCount() != m_nTreesHolderRefs)
    return 0;
  CNAConvertVariant* pclInSelect =
      CNAKeptHolder::s_pclOnlyParameter(m_refCondition.pGet())->pclGetValueNoRef();
  // The value the rows are compared with, put back should a holder refuse
  // the new one: the browse the statement stands in still reads with it.
  const CAny* pLast = pclSearch->pGetTogetherValue();
  if (pLast == nullptr) return 0;
  const CAny clLast = *pLast;
  CAny clHeld, clInTrees;
  if (!pclInSelect->bSetValue(pValue) || !pclInSelect->bGetValue(&clHeld) || clHeld.bIsNull() ||
      clHeld.nGetTypeCode() != m_nValueType || !pclTrees->bSetValue(pValue) ||
      !pclTrees->bGetValue(&clInTrees) || clInTrees.nGetTypeCode() != m_nValueType) {
    pclInSelect->bSetValue(&clLast);
    pclTrees->bSetValue(&clLast);
    return 0;
  }
  if (!pclSearch->bSeekAgain(*pValue, clHeld, m_refCondition.pGet())) {
    // The search is left half set: neither it nor the SELECT written for
    // it runs again.
    pclInSelect->bSetValue(&clLast);
    pclTrees->bSetValue(&clLast);
    Forget();
    return 0;
  }
  m_refSelect.pGet()->ResetFormatedSQL();
  return 1;
}

void CNAKeptSeek::_TakeTreesHolder() {
  CNAConvertVariant* pclTrees = m_refSearch.pGet()->pclGetTreesHolderNoRef();
  m_pclTreesHolder = pclTrees;
  m_nTreesHolderRefs = pclTrees != nullptr ? pclTrees->nGetRefCount() : 0;
}

int CNAKeptSeek::bRevalue(CNARecherche* pclNew) {
  CNACommand* pclSelect = m_refSelect.pGet();
  CNAParameter* pclInCondition = CNAKeptHolder::s_pclOnlyParameter(m_refCondition.pGet());
  CNAConvertVariant* pclHolder = pclInCondition->pclGetValueNoRef();
  // The condition's writer puts the value, as the search holds it in the
  // column's type, into the holder typed by the column: so does this.
  CAny clCheck;
  if (!pclHolder->bSetValue(pclNew->pGetTogetherValue()) || !pclHolder->bGetValue(&clCheck) ||
      clCheck.bIsNull() || clCheck.nGetTypeCode() != m_nValueType ||
      !pclNew->bTakeKeptCondition(m_refCondition.pGet())) {
    // The SELECT may hold a part of the value: never run it again.
    Forget();
    return 0;
  }
  pclSelect->ResetFormatedSQL();
  m_refSearch.Reset(pclNew);
  _TakeTreesHolder();
  return 1;
}

long long CNAKeptSeek::llTakeFirstWindowRows(const CNAStatement* pclStatement, long long llDefault) {
  // Rows are numbered from the seek's first row (0): standing on row n,
  // the browse read n + 1 rows.
  const long long llRow = pclStatement->llGetCurrentRow();
  const long long llRead = llRow >= 0 && llRow < LLONG_MAX ? llRow + 1 : 0;
  long long llRows = llRead > m_llRowsReadBefore ? llRead : m_llRowsReadBefore;
  if (llRows <= 0) llRows = llDefault;
  if (m_llRowLimit > 0 && llRows > m_llRowLimit) llRows = m_llRowLimit;
  m_llRowsReadBefore = llRead;
  return llRows;
}
