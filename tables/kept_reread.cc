#include "tables/kept_reread.h"

#include "items/column.h"
#include "items/convert_variant.h"
#include "kq230/item_description_interface.h"
#include "sqlbuilder/parameter.h"
#include "statements/statement.h"
#include "tables/na_write_text.h"
#include "values/any.h"

void CNAKeptReread::Forget() {
  m_pclStatement = nullptr;
  m_pclKey = nullptr;
  m_pclConnection = nullptr;
  m_refSelect.Reset(nullptr);
  m_refCondition.Reset(nullptr);
}

void CNAKeptReread::Keep(CNAStatement* pclStatement, CNAColumn* pclKey, long long llValue) {
  Forget();
  if (pclStatement == nullptr || pclKey == nullptr) return;
  CNACommand* pclSelect = pclStatement->pclGetCommandNoRef();
  CNACommand* pclCondition = pclStatement->GetBrowseSelect().pclGetConditionNoRef();
  // One value, in one holder that the SELECT's parameter shares with the
  // condition's, compared with the key column in its own type (a parameter
  // retyped for the comparison takes its value otherwise).
  if (!CNAKeptHolder::s_bShared(pclSelect, pclCondition)) return;
  CNAParameter* pclInSelect = CNAKeptHolder::s_pclOnlyParameter(pclSelect);
  CNAParameter* pclInCondition = CNAKeptHolder::s_pclOnlyParameter(pclCondition);
  if (pclInCondition->nGetFlags() != 0 || pclInSelect->nGetFlags() != 0 ||
      pclInCondition->pclGetColumnNoRef() != pclKey || pclInSelect->pclGetColumnNoRef() != pclKey)
    return;
  // The holder says the value the read was made for: it is the key's.
  CAny clHeld;
  long long llHeld = 0;
  if (!pclInSelect->pclGetValueNoRef()->bGetValue(&clHeld) || clHeld.bIsNull() ||
      clHeld.nGetINT_64(&llHeld) != 0 || llHeld != llValue)
    return;
  m_pclStatement = pclStatement;
  m_refSelect.Reset(pclSelect);
  m_refCondition.Reset(pclCondition);
  m_pclKey = pclKey;
  m_pclConnection = pclSelect->pclGetCnx();
  m_nTextLength = pclSelect->nGetTextLength();
  m_llRowLimit = pclSelect->llGetRowLimit();
  m_llRowOffset = pclSelect->llGetRowOffset();
  m_clHolder.Take(pclSelect, pclCondition);
}

int CNAKeptReread::_bStillRuns(const CNAStatement* pclStatement, const CNAColumn* pclKey) const {
  if (m_pclStatement == nullptr || pclStatement != m_pclStatement || pclKey != m_pclKey) return 0;
  CNACommand* pclSelect = m_refSelect.pGet();
  CNACommand* pclCondition = m_refCondition.pGet();
  // The statement still runs what the last read built, as it built it.
  if (pclStatement->pclGetCommandNoRef() != pclSelect ||
      pclStatement->GetBrowseSelect().pclGetConditionNoRef() != pclCondition ||
      pclSelect->pclGetCnx() != m_pclConnection || pclSelect->nGetTextLength() != m_nTextLength ||
      pclSelect->llGetRowLimit() != m_llRowLimit || pclSelect->llGetRowOffset() != m_llRowOffset)
    return 0;
  // Nobody took the holder or its parameters since.
  return m_clHolder.bUnchanged(pclSelect, pclCondition) &&
                 CNAKeptHolder::s_pclOnlyParameter(pclSelect)->pclGetColumnNoRef() == pclKey
             ? 1
             : 0;
}

int CNAKeptReread::bRevalue(CNAStatement* pclStatement, CNAColumn* pclKey, long long llValue) {
  if (!_bStillRuns(pclStatement, pclKey)) return 0;
  // A value outside the key's type would not convert as the condition's
  // writer converts it: the whole road says what becomes of it.
  unsigned char abyKey[8];
  unsigned int nKey = 0;
  if (!CNAWriteText::s_bIntegerBytes(pclKey->piGetItemNoRef()->eNAGetItemType(), llValue, abyKey,
                                     &nKey))
    return 0;
  CNAConvertVariant* pclHolder =
      CNAKeptHolder::s_pclOnlyParameter(m_refSelect.pGet())->pclGetValueNoRef();
  CAny clValue;
  clValue.SetI8(llValue);
  CAny clCheck;
  long long llCheck = 0;
  if (!pclHolder->bSetValue(&clValue) || !pclHolder->bGetValue(&clCheck) || clCheck.bIsNull() ||
      clCheck.nGetINT_64(&llCheck) != 0 || llCheck != llValue) {
    // The SELECT may hold a part of the value: never run it again.
    Forget();
    return 0;
  }
  // Only the literal is written anew where the last text says it lies. A
  // text that cannot be written is left empty: the run builds it again and
  // reports why it cannot.
  m_refSelect.pGet()->pclRewriteFormatedLiteral(CNACommand::NA_PTC_ALL);
  return 1;
}
