/*
 * Checks that a SELECT and its condition each have one parameter sharing one value holder, records
 * the reference counts of the condition, both parameters and that holder (Take), and later
 * compares them again (bUnchanged). Take must have been called on the same pair for bUnchanged to
 * mean anything.
 */
#include "tables/kept_holder.h"

#include "items/convert_variant.h"
#include "sqlbuilder/parameter.h"

CNAParameter* CNAKeptHolder::s_pclOnlyParameter(CNACommand* pclCommand) {
  // Zero parameters, two or more, or a null command all give null.
  if (pclCommand == nullptr || pclCommand->nGetParameterNbr() != 1) return nullptr;
  return pclCommand->pclGetParameterNoRef(0);
}

int CNAKeptHolder::s_bShared(CNACommand* pclSelect, CNACommand* pclCondition) {
  CNAParameter* pclInSelect = s_pclOnlyParameter(pclSelect);
  CNAParameter* pclInCondition = s_pclOnlyParameter(pclCondition);
  // The non-null test keeps two parameters with no holder from counting as sharing one.
  return pclInSelect != nullptr && pclInCondition != nullptr &&
                 pclInSelect->pclGetValueNoRef() != nullptr &&
                 pclInSelect->pclGetValueNoRef() == pclInCondition->pclGetValueNoRef()
             ? 1
             : 0;
}

void CNAKeptHolder::Take(CNACommand* pclSelect, CNACommand* pclCondition) {
  CNAParameter* pclInSelect = s_pclOnlyParameter(pclSelect);
  CNAParameter* pclInCondition = s_pclOnlyParameter(pclCondition);
  // Dereferences everything unchecked, relying on s_bShared having answered 1.
  m_nConditionRefs = pclCondition->nGetRefCount();
  m_nConditionParameterRefs = pclInCondition->nGetRefCount();
  m_nSelectParameterRefs = pclInSelect->nGetRefCount();
  m_nHolderRefs = pclInSelect->pclGetValueNoRef()->nGetRefCount();
}

int CNAKeptHolder::bUnchanged(CNACommand* pclSelect, CNACommand* pclCondition) const {
  // Re-checking the sharing first guards the dereferences below.
  if (!s_bShared(pclSelect, pclCondition)) return 0;
  CNAParameter* pclInSelect = s_pclOnlyParameter(pclSelect);
  CNAParameter* pclInCondition = s_pclOnlyParameter(pclCondition);
  // One differing count gives 0: a holder taken at 3 references and now at 4, say.
  return pclCondition->nGetRefCount() == m_nConditionRefs &&
                 pclInCondition->nGetRefCount() == m_nConditionParameterRefs &&
                 pclInSelect->nGetRefCount() == m_nSelectParameterRefs &&
                 pclInSelect->pclGetValueNoRef()->nGetRefCount() == m_nHolderRefs
             ? 1
             : 0;
}
