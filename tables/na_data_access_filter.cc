// The filters of a data access: an item between two bounds (with a parsed
// condition joined to them, or a parsed condition alone) on the statement
// of a browse, and switching it off and on.
//
// A filter belongs to the statement of one browse item. Setting it never
// changes the filter in force in place (CNAStatement::bSetFilter makes a new
// one): another browse may share it (read flag 0x8000), a saved position
// keeps it, and the statement's filter save compares against it. The
// browse does not move here: its next read finds that the filter in force
// differs from the one its rows were read under, and a continuing read is
// rebuilt from its row as read, a starting read starts over
// (na_data_access_read.cc).
//
// Bounds are given in the browse's order: on a descending item the first
// bound is the greater value (sqlbuilder/filter.h). Bounds that cross select
// no row; a bound at its type's extreme is no bound. A bound the item cannot
// take (a date item's "2020-01-01": its texts are its digits) fails the
// filter call with the error a read would give, and the filter in force
// stays, as it stays for any refused filter.
#include "core/user_errors.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/record.h"
#include "kq230/sql_parser_interface.h"
#include "sqlbuilder/filter.h"
#include "tables/na_data_access.h"

namespace {

// Debug lines of the filters' errors (file CNADataAccess::kErrorFile).
constexpr int kSiteConditionNotOpened = 150;
constexpr int kSiteBoundsNotOpened = 151;
constexpr int kSiteBoundsItem = 152;
constexpr int kSiteConditionItem = 153;
constexpr int kSiteSwitchItem = 154;
constexpr int kSiteOnQueryAsGiven = 155;
constexpr int kSiteConditionUnreadable = 156;

// Whether the parser's condition can be written as SQL: it must come with
// its tree. A condition the parser did not split into parts would be
// written as its bare text, which is the program's text and no SQL the
// driver vouches for.
bool bConditionWritable(ISQLParserInformation* piCondition) {
  if (piCondition == nullptr) return false;
  IExpOpExpression* piTree = piCondition->piGetConditionWhere();
  if (piTree == nullptr) return false;
  piTree->Release();
  return true;
}

}  // namespace

int CNADataAccess::bHFiltre(const wchar_t* pszItem, const CAny* pMin, int bMinIncluded,
                            const CAny* pMax, int bMaxIncluded, ISQLParserInformation* piQuery) {
  if (pszItem == nullptr) pszItem = L"";
  if (!m_bOpened) return _nRaiseNotOpened(kSiteBoundsNotOpened, pszItem);
  if (bIsQueryReadAsGiven()) return _nRaise(kSiteOnQueryAsGiven, kNAErrFilterOnQuery, pszItem);
  if (_pclGetItemColumn(pszItem, kSiteBoundsItem) == nullptr) return 0;
  if (piQuery != nullptr && !bConditionWritable(piQuery))
    return _nRaise(kSiteConditionUnreadable, kNAErrInvalidFilter, pszItem);
  // The item's statement, made when it has none: the browse the filter
  // is for becomes the current one.
  CNAStatement* pclStatement = _pclGetNewItemStatement(pszItem, NA_PARSE_FIRST, 0);
  if (pclStatement == nullptr) return 0;
  CInterfRef<CNAStatement> refStatement(pclStatement);
  pclStatement->nRelease();
  if (!pclStatement->bSetFilter(pszItem, pMin, bMinIncluded, pMax, bMaxIncluded, piQuery))
    return 0;
  pclStatement->pclGetFilterNoRef()->ActivateFilter(1);
  return 1;
}

int CNADataAccess::bHFiltre(ISQLParserInformation* piQuery, wchar_t* pszText) {
  // The text names the item whose browse takes the condition; it is read,
  // never written.
  const wchar_t* pszItem = pszText != nullptr ? pszText : L"";
  if (!m_bOpened) return _nRaiseNotOpened(kSiteConditionNotOpened, pszItem);
  if (bIsQueryReadAsGiven()) return _nRaise(kSiteOnQueryAsGiven, kNAErrFilterOnQuery, pszItem);
  if (pszItem[0] != 0 && _pclGetItemColumn(pszItem, kSiteConditionItem) == nullptr) return 0;
  // Checked before any statement is made: nothing of a refused filter
  // stays, and nothing is sent.
  if (!bConditionWritable(piQuery))
    return _nRaise(kSiteConditionUnreadable, kNAErrInvalidFilter, pszItem);
  // The item named, else the browse read last, else the item every row is
  // told apart by.
  if (pszItem[0] == 0 && m_pclCurrentStatement != nullptr)
    pszItem = m_pclCurrentStatement->pszGetBrowseItem();
  else if (pszItem[0] == 0)
    pszItem = _pszGetDefaultParseItem();
  CNAStatement* pclStatement = _pclGetNewItemStatement(pszItem, NA_PARSE_FIRST, 0);
  if (pclStatement == nullptr) return 0;
  CInterfRef<CNAStatement> refStatement(pclStatement);
  pclStatement->nRelease();
  if (!pclStatement->bSetFilter(nullptr, nullptr, 0, nullptr, 0, piQuery)) return 0;
  pclStatement->pclGetFilterNoRef()->ActivateFilter(1);
  return 1;
}

int CNADataAccess::bHActiveFiltre(const wchar_t* pszItem) { return _bSwitchFilter(pszItem, 1); }

int CNADataAccess::bHDesactiveFiltre(const wchar_t* pszItem) { return _bSwitchFilter(pszItem, 0); }

int CNADataAccess::_bSwitchFilter(const wchar_t* pszItem, int bActive) {
  if (pszItem == nullptr) pszItem = L"";
  // An item named must be one the record holds; no browse or no filter
  // there has nothing to switch.
  if (pszItem[0] != 0 && m_bOpened && _pclGetItemColumn(pszItem, kSiteSwitchItem) == nullptr)
    return 0;
  CNAStatement* pclStatement = _pclGetAskedStatement(pszItem);
  CNAFilter* pclFilter = pclStatement != nullptr ? pclStatement->pclGetFilterNoRef() : nullptr;
  if (pclFilter == nullptr) return 1;
  if ((pclFilter->bIsFilterActive() != 0) == (bActive != 0)) return 1;
  if (pclFilter->nGetRefCount() > 1) {
    // Held elsewhere too (another browse, a saved position, the filter
    // save): the switch is this browse's alone.
    CInterfRef<CNAFilter> refCopy(pclFilter->pclCloneFilter());
    if (refCopy.pGet() == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    refCopy.pGet()->ActivateFilter(bActive);
    pclStatement->SetFilter(refCopy.pGet());
    return 1;
  }
  pclFilter->ActivateFilter(bActive);
  return 1;
}
