// The browse's SELECT of a statement: select list, FROM, WHERE and the ORDER
// BY completed to a unique order (see statements/statement.h).
//
// Why the order must be unique: the data access reads a browse in windows
// (a row limit) and goes on from the last row read with a condition on the
// order columns. Rows that tie on every order column may come back in any
// order from one execution to the next, so a window boundary between them
// would skip or repeat rows.
#include <climits>
#include <cwchar>
#include <new>
#include <string>
#include <utility>

#include "core/growable_array.h"
#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/column_null_selection.h"
#include "items/define.h"
#include "items/items_data_access_interface.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "kq230/item_description_interface.h"
#include "kq230/sql_parser_interface.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/filter.h"
#include "sqlbuilder/parameter.h"
#include "sqlbuilder/parsed_query_info.h"
#include "sqlbuilder/query_select.h"
#include "sqlbuilder/record_search.h"
#include "statements/statement.h"

namespace {

// File number of these errors in their debug line, and the sites.
constexpr int kErrorFile = 4;
constexpr int kSiteUnknownItem = 9;
constexpr int kSiteNotBuilt = 10;
constexpr int kSiteNoRecord = 11;
constexpr int kSiteNeverRead = 4;
constexpr int kSiteNoCondition = 12;
constexpr int kSiteNeedsSubQuery = 6;
constexpr int kSiteFilterItem = 13;
constexpr int kSiteOwnOrder = 14;

bool bSameText(const wchar_t* pszA, const wchar_t* pszB) {
  return std::wcscmp(pszA != nullptr ? pszA : L"", pszB != nullptr ? pszB : L"") == 0;
}

// Whether no parameter of the command stands at or after nAt: a cut there
// would take its value away from the text before it.
bool bNoParameterFrom(CNACommand* pclCommand, unsigned int nAt) {
  const unsigned int n = pclCommand->nGetParameterNbr();
  if (n == 0) return true;
  const CNAParameter* pclLast = pclCommand->pclGetParameterNoRef(n - 1);
  return pclLast == nullptr || pclLast->nGetPosition() < nAt;
}

}  // namespace

// ---- Fields

CNACommand* CNAStatement::pclGetCommandNoRef() const {
  return static_cast<CNACommand*>(m_refCommand.pGet());
}
void CNAStatement::SetRecherche(CNARecherche* pclSearch) { m_refRecherche.Reset(pclSearch); }
CNARecherche* CNAStatement::pclGetRechercheNoRef() const {
  return static_cast<CNARecherche*>(m_refRecherche.pGet());
}
void CNAStatement::SetFilter(CNAFilter* pclFilter) { m_refFilter.Reset(pclFilter); }
CNAFilter* CNAStatement::pclGetFilterNoRef() const {
  return static_cast<CNAFilter*>(m_refFilter.pGet());
}

void CNAStatement::SetOriginalRecordValue(CNARecordValueBase* pclValue) {
  m_refOriginalValue.Reset(pclValue);
  m_llKeptCachedRow = -1;
  m_llKeptTableCacheRow = -1;
  // A value from elsewhere: the server's bytes of its keys are not known.
  m_pKeptRawOf = nullptr;
}
void CNAStatement::_ParkOriginalValue() {
  CInterf* pclValue = m_refOriginalValue.pGet();
  // Held elsewhere (a saved position, another browse), it is theirs.
  if (pclValue != nullptr && pclValue->nGetRefCount() == 1) m_refSpareOriginal.Reset(pclValue);
  m_refOriginalValue.Reset(nullptr);
}

int CNAStatement::_bTakeRowAsRead(const CNARecordValueBase* pclCurrent) {
  CInterfRef<CInterf> refSpare(std::move(m_refSpareOriginal));
  auto* pclSpare = static_cast<CNARecordValueBase*>(refSpare.pGet());
  // A copy that failed part way leaves the spare half written: it goes.
  if (pclSpare != nullptr && pclSpare->bCopyRecordValue(pclCurrent, COPY_ALL)) {
    SetOriginalRecordValue(pclSpare);
    return 1;
  }
  CNARecordValueBase* pclClone = pclCurrent->pclGetClone(COPY_ALL);
  SetOriginalRecordValue(pclClone);
  return pclClone != nullptr;
}

CNARecordValueBase* CNAStatement::pclGetOriginalRecordValueNoRef() const {
  if (m_llKeptCachedRow >= 0) const_cast<CNAStatement*>(this)->_KeepCachedRow();
  if (m_llKeptTableCacheRow >= 0) const_cast<CNAStatement*>(this)->_KeepTableCacheRow();
  return static_cast<CNARecordValueBase*>(m_refOriginalValue.pGet());
}

CNAFilter* CNAStatement::pclAllocFilter(CNAError* pclError) {
  return new (std::nothrow) CNAFilter(pclError, m_pclConnection);
}

int CNAStatement::bSetFilter(const wchar_t* pszItem, const CAny* pMin, int bMinIncluded,
                             const CAny* pMax, int bMaxIncluded,
                             ISQLParserInformation* piCondition) {
  INAItemDescription* piItem = nullptr;
  if (pszItem != nullptr && pszItem[0] != 0) {
    CNAColumn* pclColumn = m_pclRecord != nullptr ? m_pclRecord->pclGetColumnNoRef(pszItem) : nullptr;
    piItem = pclColumn != nullptr ? pclColumn->piGetItemNoRef() : nullptr;
    if (piItem == nullptr) return _nRaiseSelect(kSiteFilterItem, kNAErrUnknownItem, pszItem);
  }
  // Always a new filter: the one in force may be shared (another browse,
  // a saved position, the filter save), and a set that fails halfway (a
  // bound the item cannot hold) must not leave a filter without its
  // condition in force, which would let every row through.
  CInterfRef<CNAFilter> refFilter(pclAllocFilter(m_pclError));
  if (refFilter.pGet() == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (!refFilter.pGet()->bSetFilter(m_pclRecord, piItem, pMin, bMinIncluded, pMax, bMaxIncluded,
                                    piCondition, 0))
    return 0;
  CNAFilter* pclOld = pclGetFilterNoRef();
  if (pclOld != nullptr && pclOld->bIsFilterActive()) refFilter.pGet()->ActivateFilter(1);
  SetFilter(refFilter.pGet());
  return 1;
}

CNARecherche* CNAStatement::pclAllocRecherche() {
  return new (std::nothrow) CNARecherche(m_pclError, m_pclConnection);
}

int CNAStatement::_bAddDistinct(unsigned int) const { return 0; }

int CNAStatement::_nRaiseSelect(int nSite, unsigned int nCode, const wchar_t* pszItem) {
  const wchar_t* pszTable = m_pclRecord != nullptr ? m_pclRecord->pszGetTableName() : L"";
  if (nCode == kNAErrUnknownItem) {
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, nSite, m_pclConnection,
                              pszTable, pszItem, nCode, pszItem != nullptr ? pszItem : L"");
  }
  // The table is the insert of the messages that take one ("The query on %s
  // needs sub-queries ..."); the others leave it unread. A message whose
  // insert is missing would read past the arguments given.
  CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, nSite, m_pclConnection, pszTable,
                     nullptr, nCode, pszTable != nullptr ? pszTable : L"");
  if (m_pclError != nullptr && pszItem != nullptr) m_pclError->AddDebugMessageNoFormat(pszItem);
  return 0;
}

// ---- SELECT

int CNAStatement::bBuildQuerySELECT(CNACommand* pclCommand, unsigned int nFlags,
                                    const wchar_t* pszItem, int bAscending,
                                    CNACommand* pclWhere) {
  m_refValueCommand.Reset();
  const int bResult = _bBuildQuerySELECT(pclCommand, nFlags, pszItem, bAscending, pclWhere);
  if (bResult) _KeepCommandOfValue(pclCommand);
  return bResult;
}

void CNAStatement::_KeepCommandOfValue(CNACommand* pclCommand) {
  // A command written some other way (a LIMIT cut out of its text) keeps
  // its windows on the command.
  if (m_clBrowseSelect.pclGetHeadNoRef() == nullptr || !m_bValueIsWhole) return;
  m_refValueCommand.Reset(pclCommand);
  m_nValueTextLength = pclCommand->nGetTextLength();
  m_nValueChecked = -1;
}

int CNAStatement::bValueWritesCommand(CNACommand* pclCommand) {
  // A command changed since (a text or a parameter added to it) is no
  // longer the value's.
  if (pclCommand == nullptr || m_refValueCommand.pGet() != pclCommand ||
      pclCommand->nGetTextLength() != m_nValueTextLength)
    return 0;
  if (m_nValueChecked >= 0) return m_nValueChecked;
  // Checked once, when a window first needs it, by writing the value and
  // reading it against the command's text: a browse that never leaves its
  // first window (a seek and a few reads) never pays for it.
  m_nValueChecked = 0;
  CInterfRef<CNACommand> refCheck(_pclWindowCommand());
  CNACommand* pclCheck = refCheck.pGet();
  if (pclCheck == nullptr) return 0;
  CNABrowseSelect::stWindow stWin;
  if (!m_clBrowseSelect.bWriteWindow(pclCheck, stWin)) return 0;
  const wchar_t* pszValue = pclCheck->pszGetOriginalSQL();
  const wchar_t* pszCommand = pclCommand->pszGetOriginalSQL();
  if (pszValue == nullptr || pszCommand == nullptr || std::wcscmp(pszValue, pszCommand) != 0 ||
      pclCheck->nGetParameterNbr() != pclCommand->nGetParameterNbr())
    return 0;
  m_nValueChecked = 1;
  return 1;
}

int CNAStatement::_bRunValueWindow(long long llFirstRow, long long llOffset, long long llCount,
                                   int bOtherWindow) {
  CNACommand* pclCommand = pclGetCommandNoRef();
  CNABrowseSelect::stWindow stWin;
  stWin.llRowOffset = llOffset;
  stWin.llRowLimit = llCount;
  // MariaDB writes a start only with a count: "all the rows after it".
  if (bOtherWindow && llOffset > 0 && llCount <= 0) stWin.llRowLimit = LLONG_MAX;
  // The window's properties, as the command has them: its parsed query
  // gives the values of the query's "{name}" parameters when the text is
  // formatted.
  stValueWindow stNow;
  stNow.llVersion = m_clBrowseSelect.llGetVersion();
  stNow.llRowLimit = stWin.llRowLimit;
  stNow.llRowOffset = stWin.llRowOffset;
  stNow.pclFor = pclCommand;
  stNow.pclParserInfo = pclCommand->pclGetSQLParserInfoNoRef();
  stNow.eKind = pclCommand->eGetQueryType();
  stNow.nDefineMode = pclCommand->nGetDefineMode();
  stNow.bInvertedOrder = pclCommand->bGetInvertedOrder();
  stNow.bLiteralBinding = pclCommand->bGetLiteralBinding();
  auto* pclKept = static_cast<CNACommand*>(m_refWindowCommand.pGet());
  if (pclKept != nullptr && pclKept->nGetRefCount() == 1 &&
      pclKept->pclGetCnx() == m_pclConnection && m_stValueWindow.bSame(stNow)) {
    // The text the value would write again (the same window of the same
    // SELECT, as an exact seek after the last one runs it): only the
    // values of its parameters may have changed since.
    CInterfRef<CNACommand> refKept(pclKept);
    if (pclKept->pclRewriteFormatedLiteral(CNACommand::NA_PTC_ALL) == nullptr) return 0;
    return _bRunWindowCommand(pclKept, llFirstRow);
  }
  CInterfRef<CNACommand> refWindow(_pclWindowCommand());
  CNACommand* pclWindow = refWindow.pGet();
  if (pclWindow == nullptr) return 0;
  pclWindow->_SetSQLParserInfo(pclCommand->pclGetSQLParserInfoNoRef());
  pclWindow->_SetQueryKind(pclCommand->eGetQueryType());
  pclWindow->SetDefineMode(pclCommand->nGetDefineMode());
  pclWindow->SetInvertedOrder(pclCommand->bGetInvertedOrder());
  pclWindow->_SetLiteralBinding(pclCommand->bGetLiteralBinding());
  if (!m_clBrowseSelect.bWriteWindow(pclWindow, stWin)) return 0;
  m_stValueWindow = stNow;
  return _bRunWindowCommand(pclWindow, llFirstRow);
}

int CNAStatement::_bBuildQuerySELECT(CNACommand* pclCommand, unsigned int nFlags,
                                     const wchar_t* pszItem, int bAscending,
                                     CNACommand* pclWhere) {
  if (pclCommand == nullptr) return 0;
  m_refCommand.Reset(pclCommand);
  m_bValueIsWhole = 1;
  SetUniqueOrder(0);
  m_clBrowseSelect.Clear();
  if (m_pclRecord == nullptr || m_pclRecord->pclGetDataAccessNoRef() == nullptr)
    return _nRaiseSelect(kSiteNoRecord, kNAErrNoCurrentRecord, nullptr);
  if (m_pclRecord->bSourceIsQuery()) {
    auto* pclInfo = dynamic_cast<CSQLParserInfo*>(m_pclRecord->pclGetSourceQueryNoRef());
    if (pclInfo == nullptr || pclInfo->pszGetRequete() == nullptr)
      return _nRaiseSelect(kSiteNotBuilt, kNAErrNotOffered, L"a query data access without query");
    // The query's select list is its own: the record's columns are its
    // output columns, in order, and receive them. Composed keys are no
    // output column (and would shift the positions ORDER BY refers to).
    for (int i = 0; i < m_pclRecord->nGetColumnNbr(); ++i) {
      CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
      if (pclColumn->bIsComposedKey()) continue;
      if (!pclCommand->AddDefine(pclColumn)) {
        if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
    }
    return _bBuildQuerySELECTFromQuery(pclCommand, pclInfo, nFlags, pszItem, bAscending,
                                       pclWhere);
  }

  // The head: "SELECT", the select list (with its defines, which the
  // ORDER BY's positions refer to), FROM and the table, the lock hint.
  CInterfRef<CNACommand> refHead(CNACommand::s_pclNew(m_pclError, pclCommand->pclGetCnx()));
  CNACommand* pclHead = refHead.pGet();
  if (pclHead == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclHead->SetDefineMode(pclCommand->nGetDefineMode());
  if (!pclHead->bComplete(L"SELECT ")) return 0;
  if (_bAddDistinct(nFlags) && !pclHead->bComplete(L"DISTINCT ")) return 0;
  // Table columns are selected by their formatted names (no alias to add).
  if (!pclHead->bAddSelectColumns(m_pclRecord, 1)) return 0;
  return _bBuildQuerySELECTFromTable(pclCommand, pclHead, nFlags, pszItem, bAscending, pclWhere,
                                     1);
}

int CNAStatement::_bBuildQuerySELECTFromTable(CNACommand* pclCommand, CNACommand* pclHead,
                                              unsigned int nFlags, const wchar_t* pszItem,
                                              int bAscending, CNACommand* pclWhere,
                                              int bOrderBy) {
  pclCommand->_SetQueryKind(NA_CMD_SELECT);
  CNAItemsDataAccess* pclAccess = m_pclRecord->pclGetDataAccessNoRef();
  const wchar_t* pszTable = pclAccess->pszGetDBTableName();
  // A SELECT with nothing after FROM is no statement the server could run.
  if (pszTable == nullptr || pszTable[0] == 0)
    return _nRaiseSelect(kSiteNoRecord, kNAErrNotOffered, L"the data access has no table text");
  if (!pclHead->bComplete(L" FROM ") || !pclHead->bComplete(pszTable)) return 0;

  CNAConnectionDescription* pclConnection = pclCommand->pclGetCnx();
  const bool bNoLockClause =
      pclConnection->nGetServerKind() == 8 && pclConnection->nGetServerVersionMajor() >= 10;
  if (!bNoLockClause && !pclHead->bAddRecordLock()) return 0;

  // The SELECT's parts, kept for the windows written after this one. The
  // condition's parameters come along with it (its text alone would leave
  // their places empty).
  m_clBrowseSelect.SetHead(pclHead);
  m_clBrowseSelect.SetCondition(pclWhere);
  m_clBrowseSelect.SetRowLimit(pclCommand->llGetRowLimit());
  m_clBrowseSelect.SetRowOffset(pclCommand->llGetRowOffset());
  // The order is chosen once the head and condition are written: it reads
  // their defines and the columns whose NULL rows the condition leaves out.
  if (!m_clBrowseSelect.bWriteHeadAndWhere(pclCommand)) return 0;
  if (!bOrderBy) return 1;
  return _bFormatOrderBy(pclCommand, 1, nullptr, nFlags, pszItem, bAscending, 0);
}

int CNAStatement::_bBuildQuerySELECTFromQuery(CNACommand* pclCommand, CSQLParserInfo* pclInfo,
                                              unsigned int nFlags, const wchar_t* pszItem,
                                              int bAscending, CNACommand* pclWhere) {
  if (pclCommand == nullptr || pclInfo == nullptr) return 0;
  pclCommand->_SetSQLParserInfo(pclInfo);
  if (pclCommand->eGetQueryType() == NA_CMD_NONE) pclCommand->_SetQueryKind(NA_CMD_SELECT);
  CNAConnectionDescription* pclConnection = pclCommand->pclGetCnx();
  const CSQLParserInfo::stTextShape& stShape = pclInfo->GetTextShape(pclConnection);
  if (stShape.nLength == 0)
    return _nRaiseSelect(kSiteNotBuilt, kNAErrNotOffered, L"a query data access without query");

  const bool bWhere = pclWhere != nullptr && !pclWhere->bIsEmpty();
  const bool bLimited = pclInfo->bQueryResultsetLimited(pclConnection) != 0;
  ISQLParserInformation* piInfo = pclInfo->piGetParserInformationNoRef();
  const bool bSplit = piInfo != nullptr && piInfo->piGetInfoRequete() != nullptr;
  const bool bAsWritten = bRequeteSansCorrection() != 0;
  const bool bAsGiven = (m_nOptions & kOptionQueryAsGiven) != 0 || (!bSplit && !bAsWritten);
  const int nHaving = piInfo != nullptr ? piInfo->nGetDebutHaving() : -1;
  const bool bGroups = pclInfo->nGetRubriqueClauseGroupeNbr() > 0 ||
                       (nHaving > 0 && nHaving < stShape.nLength);
  const bool bKeepOrder = (nFlags & kReadKeepQueryOrder) != 0;
  const wchar_t* pszBrowse = pszItem;
  if ((pszBrowse == nullptr || pszBrowse[0] == 0) && !bKeepOrder) pszBrowse = pszGetBrowseItem();
  const bool bByItem = !bKeepOrder && pszBrowse != nullptr && pszBrowse[0] != 0;

  if (bAsGiven) {
    // Its rows as the server gives them: nothing around it, nothing in it.
    if (bWhere)
      return _nRaiseSelect(kSiteNeedsSubQuery, kNAErrFilterOnQuery, nullptr);
    pclCommand->SetInvertedOrder(0);
    return _bWriteQueryAsGiven(pclCommand, pclInfo, 1);
  }
  // Rows a query limits itself are chosen in its own order: another order
  // is put outside it. A condition goes outside a query whose meaning it
  // would change inside.
  const bool bWrap = (bLimited && bByItem) || (bWhere && (bAsWritten || bGroups || bLimited));
  if (bWrap && (!pclConnection->bSupportSubQuery() || pclCommand->eGetQueryType() != NA_CMD_SELECT))
    return _nRaiseSelect(kSiteNeedsSubQuery, kNAErrNeedsSubQuery, nullptr);
  // In place, the query's own ORDER BY goes when another is to be written:
  // two would be no statement, and the new one would not be the first.
  const bool bWriteOrder = !bWrap && !bLimited && (bKeepOrder ? !bAsWritten : bByItem);

  CNAQuerySelect clQuery;
  CInterfRef<CNACommand> refText(CNACommand::s_pclNew(m_pclError, pclConnection));
  CInterfRef<CNACommand> refHead(CNACommand::s_pclNew(m_pclError, pclConnection));
  if (refText.pGet() == nullptr || refHead.pGet() == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  refText.pGet()->SetDefineMode(pclCommand->nGetDefineMode());
  refHead.pGet()->SetDefineMode(pclCommand->nGetDefineMode());
  // The condition goes into the query's own WHERE when it stays in place.
  CNACommand* pclInside = bWhere && !bWrap ? pclWhere : nullptr;
  const int bText = bAsWritten ? clQuery.bSetWrittenText(refText.pGet(), pclInfo, bWriteOrder)
                               : clQuery.bSetRewrittenText(refText.pGet(), pclInfo, pclInside,
                                                           !bWriteOrder);
  if (!bText) return 0;

  if (bWrap) {
    // Around the query: the condition and the order as the browse's SELECT
    // writes them, on the query's output names.
    if (!clQuery.bWriteWrapped(refHead.pGet(), _bAddDistinct(nFlags))) return 0;
    m_clBrowseSelect.SetHead(refHead.pGet());
    m_clBrowseSelect.SetCondition(bWhere ? pclWhere : nullptr);
    if (!m_clBrowseSelect.bWriteHeadAndWhere(pclCommand)) return 0;
    return _bFormatOrderBy(pclCommand, 0, pclInfo, nFlags, pszItem, bAscending, 1);
  }

  // In place: the query's text is the head; its limit and end follow the
  // order written, or the text itself when none is.
  m_clBrowseSelect.SetHead(refText.pGet());
  m_clBrowseSelect.SetCondition(nullptr);
  if (!m_clBrowseSelect.bWriteHeadAndWhere(pclCommand)) return 0;
  if (bWhere && !bAsWritten &&
      !pclCommand->bCopyColumnValuesNullSelected(pclWhere->pclGetNullValueExcludedNoRef()))
    return 0;
  std::wstring strTail;
  if (!clQuery.bGetTail(&strTail)) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (bWriteOrder)
    return _bFormatOrderBy(pclCommand, 0, pclInfo, nFlags, pszItem, bAscending, 0,
                           strTail.c_str());
  pclCommand->SetInvertedOrder(0);
  m_clBrowseSelect.ClearOrder();
  if (!m_clBrowseSelect.bSetEnd(strTail.c_str())) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return m_clBrowseSelect.bWriteOrderAndEnd(pclCommand);
}

int CNAStatement::bWriteQueryAsGiven(CNACommand* pclCommand, CSQLParserInfo* pclInfo) {
  return _bWriteQueryAsGiven(pclCommand, pclInfo, 0);
}

int CNAStatement::_bWriteQueryAsGiven(CNACommand* pclCommand, CSQLParserInfo* pclInfo,
                                      int bIntoValue) {
  if (pclCommand == nullptr || pclInfo == nullptr) return 0;
  ISQLParserInformation* piInfo = pclInfo->piGetParserInformationNoRef();
  if (piInfo != nullptr && piInfo->piGetInfoRequete() == nullptr && !bRequeteSansCorrection()) {
    // A text the parser did not split: its tokens (names, parameters) as
    // it gives them, the rest as written, without the ";" and blanks that
    // end it.
    CInterfRef<CNACommand> refText(CNACommand::s_pclNew(m_pclError, pclCommand->pclGetCnx()));
    if (refText.pGet() == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    refText.pGet()->_SetSQLParserInfo(pclInfo);
    if (!refText.pGet()->bComplete(piInfo) || !refText.pGet()->bUpdateParametersValues())
      return 0;
    const wchar_t* pszText = refText.pGet()->pszGetOriginalSQL();
    const unsigned int nWritten = refText.pGet()->nGetTextLength();
    unsigned int nKept = nWritten;
    while (pszText != nullptr && nKept > 0 &&
           (CNACommand::s_bEspaceSQL(pszText[nKept - 1]) || pszText[nKept - 1] == L';'))
      --nKept;
    if (!bNoParameterFrom(refText.pGet(), nKept)) nKept = nWritten;
    if (nKept < nWritten) refText.pGet()->Tronque(nKept, -1);
    if (bIntoValue) m_clBrowseSelect.SetHead(refText.pGet());
    return pclCommand->bAdd(refText.pGet(), CNACommand::NA_ADD_CLONE);
  }
  CNAQuerySelect clQuery;
  CInterfRef<CNACommand> refText(CNACommand::s_pclNew(m_pclError, pclCommand->pclGetCnx()));
  if (refText.pGet() == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  const int bText = bRequeteSansCorrection() || piInfo == nullptr
                        ? clQuery.bSetWrittenText(refText.pGet(), pclInfo, 0)
                        : clQuery.bSetRewrittenText(refText.pGet(), pclInfo, nullptr, 1);
  if (!bText) return 0;
  if (bIntoValue) {
    // The query's text is the head, its limit and end the SELECT's end.
    std::wstring strTail;
    if (!clQuery.bGetTail(&strTail) || !m_clBrowseSelect.bSetEnd(strTail.c_str())) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    m_clBrowseSelect.SetHead(refText.pGet());
  }
  return clQuery.bWriteQuery(pclCommand);
}

int CNAStatement::bWriteQueryToLearnColumns(CNACommand* pclCommand, CSQLParserInfo* pclInfo) {
  if (pclCommand == nullptr || pclInfo == nullptr) return 0;
  CNAQuerySelect clQuery;
  CInterfRef<CNACommand> refText(CNACommand::s_pclNew(m_pclError, pclCommand->pclGetCnx()));
  if (refText.pGet() == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  const int bText = bRequeteSansCorrection()
                        ? clQuery.bSetWrittenText(refText.pGet(), pclInfo, 0)
                        : clQuery.bSetRewrittenText(refText.pGet(), pclInfo, nullptr, 1);
  return bText && clQuery.bWriteToLearnColumns(pclCommand);
}

// ---- WHERE

int CNAStatement::bGetClauseWHERE(CNACommand* pclCommand) {
  if (pclCommand == nullptr) return 0;
  CNAFilter* pclFilter = pclGetFilterNoRef();
  if (pclFilter != nullptr && !pclFilter->bIsFilterActive()) pclFilter = nullptr;
  CNARecherche* pclSearch = pclGetRechercheNoRef();
  const bool bSearchActive = pclSearch != nullptr && pclSearch->nGetState() != 0;
  if (pclFilter == nullptr && !bSearchActive) return 1;
  if (pclSearch == nullptr) {
    // A filter alone is written by a search with nothing of its own.
    pclSearch = pclAllocRecherche();
    if (pclSearch == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    SetRecherche(pclSearch);
  }
  return pclSearch->bGetSQL(pclCommand, pclFilter, m_pclRecord);
}

int CNAStatement::_bAddWHERELatestRead(CNACommand* pclCommand, int bAddWhere,
                                       const CNARefArray<CNAColumn>* pTabColumns) {
  if (pclCommand == nullptr) return 0;
  CNARecordValueBase* pclRead = pclGetOriginalRecordValueNoRef();
  if (m_pclRecord == nullptr || pclRead == nullptr ||
      m_pclRecord->pclGetCurrentRecordNoRef() == nullptr) {
    const wchar_t* pszTable = m_pclRecord != nullptr ? m_pclRecord->pszGetTableName() : L"";
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteNeverRead,
                              m_pclConnection, pszTable, nullptr, kNAErrNoCurrentRecord);
  }
  // The whole current row is kept, memos included: the caller may be
  // editing it, and it must come back as it was whatever happens.
  CInterfRef<CNARecordValueBase> refKept(
      m_pclRecord->pclGetCurrentRecordNoRef()->pclGetClone(COPY_ALL));
  if (refKept.pGet() == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  int bResult = m_pclRecord->bCopyToCurrentRecord(pclRead);
  m_pclRecord->OnNAZBRecordChanged();
  if (bResult) bResult = _bAddWHERECurrentRecord(pclCommand, bAddWhere, pTabColumns);
  const int bBack = m_pclRecord->bCopyToCurrentRecord(refKept.pGet());
  m_pclRecord->OnNAZBRecordChanged();
  return bResult && bBack ? 1 : 0;
}

int CNAStatement::_bAddWHERECurrentRecord(CNACommand* pclCommand, int bAddWhere,
                                          const CNARefArray<CNAColumn>* pTabColumns) {
  if (pclCommand == nullptr || m_pclRecord == nullptr) return 0;
  CInterfRef<CNARecherche> refSearch(pclAllocRecherche());
  CNARecherche* pclSearch = refSearch.pGet();
  if (pclSearch == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  // No item: a search positioned on the record takes the row's unique key.
  if (!pclSearch->bRechercheEnreg(m_pclRecord, nullptr, NA_PARSE_FIRST, 1, pTabColumns))
    return 0;
  // The condition's command comes from the driver, so that the back end's
  // dialect writes it as it writes every other.
  CNAConnectionDescription* pclConnection = pclCommand->pclGetCnx();
  CInterfRef<CNACommand> refCondition(CNACommand::s_pclNew(m_pclError, pclConnection));
  CNACommand* pclCondition = refCondition.pGet();
  if (pclCondition == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (!pclSearch->bGetSQL(pclCondition, nullptr, m_pclRecord)) return 0;
  if (pclCondition->bIsEmpty())
    return _nRaiseSelect(kSiteNoCondition, kNAErrNotOffered,
                         L"no unique key with a value tells the row");
  if (bAddWhere && !pclCommand->bComplete(L" WHERE ")) return 0;
  return pclCommand->bAdd(pclCondition, CNACommand::NA_ADD_CLONE);
}

// ---- ORDER BY

int CNAStatement::_bFormatOrderBy(CNACommand* pclCommand, int bOnTable, CSQLParserInfo* pclInfo,
                                  unsigned int nFlags, const wchar_t* pszItem, int bAscending,
                                  int bFormatedNames, const wchar_t* pszEnd) {
  m_clBrowseSelect.ClearOrder();
  m_clBrowseSelect.SetOrderGoesOn(0);
  if (!m_clBrowseSelect.bSetEnd(pszEnd)) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (!_bChooseOrderBy(pclCommand, bOnTable, pclInfo, nFlags, pszItem, bAscending,
                       bFormatedNames))
    return 0;
  return m_clBrowseSelect.bWriteOrderAndEnd(pclCommand);
}

int CNAStatement::_bChooseOrderBy(CNACommand* pclCommand, int bOnTable, CSQLParserInfo* pclInfo,
                                  unsigned int nFlags, const wchar_t* pszItem, int bAscending,
                                  int bFormatedNames) {
  const bool bOnQuery = !bOnTable && pclInfo != nullptr;
  const bool bKeepOrder = bOnQuery && (nFlags & kReadKeepQueryOrder) != 0;
  if (bOnQuery && !bKeepOrder && (pszItem == nullptr || pszItem[0] == 0))
    pszItem = pszGetBrowseItem();
  // Rows a query limits itself are those of its own order: sorted the
  // other way round they would come from the other end.
  if (bOnQuery && !bAscending && pclInfo->bQueryResultsetLimited(pclCommand->pclGetCnx()))
    bAscending = 1;
  if (pszItem == nullptr || pszItem[0] == 0 || bKeepOrder) {
    if (bKeepOrder && !bRequeteSansCorrection()) {
      const int bResult = _bAddQueryOwnOrder(pclCommand, pclInfo, bFormatedNames, bAscending);
      if (bResult &&
          !_FormatORDERBYList(pclCommand, nullptr, bAscending, pclInfo, bFormatedNames, nFlags))
        return 0;
      pclCommand->SetInvertedOrder(!bAscending);
      return bResult;
    }
    pclCommand->SetInvertedOrder(0);
    return 1;
  }
  // The record holds one column per item of the data source, found by the
  // description's rule (case and accents ignored).
  CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(pszItem);
  if (pclColumn == nullptr) return _nRaiseSelect(kSiteUnknownItem, kNAErrUnknownItem, pszItem);

  // A descending item's browse runs from its greatest value: its rows come
  // sorted descending, which is the browse's own order, not one against it.
  // The inverted-order flag says whether the rows come against the browse
  // (a browse that starts from its end), whatever the SQL's direction.
  const int bWithTheBrowse = bAscending;
  INAItemDescription* piItem = pclColumn->piGetItemNoRef();
  if (!bOnQuery && piItem != nullptr && piItem->bGetDescendant(-1)) bAscending = !bAscending;
  if (pclColumn->bIsMemo() && !pclCommand->pclGetCnx()->bSupportOrderByMemo())
    pclColumn = nullptr;
  const int bResult =
      _FormatORDERBYList(pclCommand, pclColumn, bAscending, pclInfo, bFormatedNames, nFlags);
  pclCommand->SetInvertedOrder(!bWithTheBrowse);
  return bResult;
}

int CNAStatement::_bAddQueryOwnOrder(CNACommand* pclCommand, CSQLParserInfo* pclInfo,
                                     int bFormatedNames, int bAscending) {
  // The query's own items, each as the query names it (its output column's
  // formatted name, or the text the query wrote), in the browse's
  // direction: the first items of the SELECT's order.
  if (pclInfo == nullptr || pclInfo->nGetRubriqueClauseOrderNbr() == 0) return 1;
  const wchar_t* pszQuery = pclInfo->pszGetRequete();
  const int nLength = pszQuery != nullptr ? static_cast<int>(std::wcslen(pszQuery)) : 0;
  CTString csItem;
  for (IInfoOrderBy* piOrder = pclInfo->piEnumRubriqueClauseOrder(1); piOrder != nullptr;
       piOrder = pclInfo->piEnumRubriqueClauseOrder(0)) {
    const int nIndex = piOrder->nGetIndiceRubriqueOUT();
    IInfoRubrique* piColumn = bFormatedNames ? pclInfo->piGetRubriqueOUT(nIndex) : nullptr;
    if (piColumn != nullptr) {
      if (!pclCommand->_FormatItemName(piColumn->pszGetNom(), &csItem)) return 0;
    } else {
      // An item that names no output column (a hidden one, a number past
      // the list) is written as the query wrote it.
      const _stPositionSQL st = piOrder->stGetPosition();
      if (st.nDebut < 0 || st.nFin < st.nDebut || st.nFin >= nLength)
        return _nRaiseSelect(kSiteOwnOrder, kNAErrInvalidValue,
                             L"ORDER BY item outside the query's text");
      csItem.Set(pszQuery + st.nDebut, static_cast<unsigned int>(st.nFin - st.nDebut + 1));
    }
    const bool bDescending = piOrder->eGetSensTri() == SENSTRI_DESCENDANT;
    const int bItemAscending = bDescending == (bAscending != 0) ? 0 : 1;
    CNAColumn* pclColumn = nIndex >= 0 && nIndex < m_pclRecord->nGetColumnNbr()
                               ? m_pclRecord->pclGetColumnNoRef(nIndex)
                               : nullptr;
    if (!m_clBrowseSelect.bAddOrderItem(pclColumn, csItem.pszGet(), bItemAscending)) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
  }
  return 1;
}

int CNAStatement::_bAddOrderItem(CNACommand* pclCommand, CTTableau<stOrderItem>* pTabItems,
                                 CNAColumn* pclColumn, int bAscending, int* pbUnique) {
  const int nItems = pTabItems->nGetNbElement();
  for (int i = 0; i < nItems; ++i) {
    const CNAColumn* pclPlaced = (*pTabItems)[i].pclColumn;
    if (pclPlaced == pclColumn ||
        (bSameText(pclPlaced->pszGetSourceName(), pclColumn->pszGetSourceName()) &&
         bSameText(pclPlaced->pszGetName(), pclColumn->pszGetName())))
      return 1;
  }
  CNAConnectionDescription* pclConnection = pclCommand->pclGetCnx();
  if (pclColumn->bIsMemo() && !pclConnection->bSupportOrderByMemo()) return 1;
  if (!pTabItems->Ajoute(stOrderItem{pclColumn, bAscending})) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }

  // On a query, what the result's columns say of their keys is the keys of
  // their tables: a join repeats a key's value. Only the digest of the
  // query tells a column that tells its rows apart (one table read, not
  // grouped).
  if (m_pclRecord->bSourceIsQuery()) {
    auto* pclInfo = dynamic_cast<CSQLParserInfo*>(m_pclRecord->pclGetSourceQueryNoRef());
    if (pclInfo != nullptr && pclInfo->nGetRubriqueClauseGroupeNbr() == 0) {
      for (int i = 0; i < m_pclRecord->nGetColumnNbr(); ++i) {
        if (m_pclRecord->pclGetColumnNoRef(i) != pclColumn) continue;
        IInfoRubrique* piOut = pclInfo->piGetRubriqueOUT(i);
        if (piOut != nullptr && !piOut->bCalcul() && pclInfo->bRubriqueUniqueNotNull(piOut))
          *pbUnique = 1;
        break;
      }
    }
    return 1;
  }
  // NULLs tie with each other: a unique column orders every row only when
  // it holds none, or the condition leaves its NULL rows out.
  if (pclColumn->bIsUnique() &&
      (!pclColumn->bIsNullableOnDataBase() || !pclCommand->bColumnValuesNullSelected(pclColumn))) {
    *pbUnique = 1;
    return 1;
  }
  const CNARefArray<CNAColumn>* pTabKeys = m_pclRecord->pclGetTabUniqueComposedKey();
  for (int k = 0; k < pTabKeys->nGetNbElement(); ++k) {
    CNAColumn* pclKey = (*pTabKeys)[k];
    const CNARefArray<CNAColumn>* pTabComponents = pclKey->pclGetTabComponent();
    if (pTabComponents == nullptr || pTabComponents->nGetNbElement() == 0 ||
        pclKey->bIsNullableOnDataBase() || !pclKey->bIsComposedKeyComponent(pclColumn))
      continue;
    bool bAllPlaced = true;
    for (int c = 0; c < pTabComponents->nGetNbElement() && bAllPlaced; ++c) {
      bool bPlaced = false;
      for (int i = 0; i < pTabItems->nGetNbElement() && !bPlaced; ++i)
        bPlaced = (*pTabItems)[i].pclColumn == (*pTabComponents)[c];
      bAllPlaced = bPlaced;
    }
    if (bAllPlaced) {
      *pbUnique = 1;
      return 1;
    }
  }
  return 1;
}

int CNAStatement::_FormatORDERBYList(CNACommand* pclCommand, CNAColumn* pclColumn,
                                     int bAscending, CSQLParserInfo* pclInfo,
                                     int bFormatedNames, unsigned int nFlags) {
  CTTableau<stOrderItem> tabItems(10, 30);
  int bUnique = 0;
  CNAConnectionDescription* pclConnection = pclCommand->pclGetCnx();
  const int nOwnItems = pclInfo != nullptr ? pclInfo->nGetRubriqueClauseOrderNbr() : 0;
  // The query's own list was just written again: ours goes on after it.
  const bool bGoesOn = pclInfo != nullptr && pclColumn == nullptr && nOwnItems > 0 &&
                       (nFlags & kReadKeepQueryOrder) != 0 && !bRequeteSansCorrection();
  int nPlaced = 0;  // the own list's columns, counted as placed, not written
  if (bGoesOn) {
    const int nColumns = m_pclRecord->nGetColumnNbr();
    for (IInfoOrderBy* piOrder = pclInfo->piEnumRubriqueClauseOrder(1); piOrder != nullptr;
         piOrder = pclInfo->piEnumRubriqueClauseOrder(0)) {
      const int nIndex = piOrder->nGetIndiceRubriqueOUT();
      if (nIndex < 0 || nIndex >= nColumns) continue;
      const int nBefore = tabItems.nGetNbElement();
      if (!_bAddOrderItem(pclCommand, &tabItems, m_pclRecord->pclGetColumnNoRef(nIndex),
                          piOrder->eGetSensTri() == SENSTRI_DESCENDANT ? !bAscending : bAscending,
                          &bUnique))
        return 0;
      nPlaced += tabItems.nGetNbElement() - nBefore;
    }
  }

  if (pclColumn != nullptr) {
    const CNARefArray<CNAColumn>* pTabComponents =
        pclColumn->bIsComposedKey() ? pclColumn->pclGetTabComponent() : nullptr;
    if (pTabComponents != nullptr) {
      for (int k = 0; k < pTabComponents->nGetNbElement(); ++k) {
        // Components are numbered from 1 in the key's direction flags, as
        // the search's continuation conditions read them: the two must
        // agree for a browse to go on where it stopped.
        const int bComponentAscending =
            pclColumn->bGetDescendantComponent(k + 1) ? !bAscending : bAscending;
        if (!_bAddOrderItem(pclCommand, &tabItems, (*pTabComponents)[k], bComponentAscending,
                            &bUnique))
          return 0;
      }
    } else if (!pclColumn->bIsComposedKey()) {
      if (!_bAddOrderItem(pclCommand, &tabItems, pclColumn, bAscending, &bUnique)) return 0;
    }
  }

  const unsigned int nOption =
      bAscending ? kOptionUniqueOrderAscending : kOptionUniqueOrderDescending;
  if (!bUnique && (nFlags & kReadNoUniqueOrder) == 0 && (m_nOptions & nOption) != 0) {
    const int nOrder = m_pclRecord->nGetColumnOrderNbr();
    for (int i = 0; i < nOrder && !bUnique; ++i) {
      CNAColumn* pclOrder = m_pclRecord->pclGetColumnOrderNoRef(i);
      if (pclOrder == nullptr || pclOrder == pclColumn || pclOrder->bIsComposedKey()) continue;
      if (!_bAddOrderItem(pclCommand, &tabItems, pclOrder, bAscending, &bUnique)) return 0;
    }
  }

  // "ORDER BY" with no item after it is no statement: a memo browse item on
  // a connection that cannot sort memos, without completion, writes none.
  const int nItems = tabItems.nGetNbElement() - nPlaced;
  int nWrite = nItems;
  if (nWrite == 0) {
    if (bUnique) SetUniqueOrder(1);
    return 1;
  }
  int nMax = pclConnection->nGetOrderByMaxExpressionNbr();
  if (nMax >= 0) nMax = nMax > nOwnItems ? nMax - nOwnItems : 0;
  if (nMax >= 0 && nWrite > nMax) nWrite = nMax;
  if (nWrite == 0) return 1;

  // A LIMIT at the end of the text reads the rows in their order: the list
  // goes before it.
  CTString csLimit;
  if (pclInfo != nullptr) {
    const wchar_t* pszText = pclCommand->pszGetOriginalSQL();
    const int nLimit = CNACommand::s_nGetClauseStart(pclConnection, pszText, L"LIMIT", -1);
    // Only a LIMIT of the statement itself, not one in a sub-query.
    if (nLimit > 0 && CNACommand::s_bQueryResultsetLimited(pclConnection, pszText)) {
      csLimit.Set(L" ", pszText + nLimit, m_clBrowseSelect.pszGetEnd(), nullptr);
      int nCut = nLimit;
      while (nCut > 0 && CNACommand::s_bEspaceSQL(pszText[nCut - 1])) --nCut;
      pclCommand->Tronque(static_cast<unsigned int>(nCut), -1);
      // The head still holds the LIMIT: the value no longer writes this
      // text.
      m_bValueIsWhole = 0;
    }
  }
  // The items go into the browse's SELECT, which writes them (and, for a
  // table, every window's again). The query's own items are its first
  // ones when it holds them; else the list goes on from the command's.
  m_clBrowseSelect.SetOrderGoesOn(bGoesOn && m_clBrowseSelect.nGetOrderItemNbr() == 0);
  if (csLimit.nTaille() > 0 && !m_clBrowseSelect.bSetEnd(csLimit.pszGet())) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  CTString csItem;
  for (int i = 0; i < nWrite; ++i) {
    const stOrderItem& item = tabItems[nPlaced + i];
    if (!_FormatItemORDERBY(pclCommand, item.pclColumn, bFormatedNames, &csItem)) return 0;
    int bItemAscending = item.bAscending;
    // A column of a corrected query's own ORDER BY keeps that order's
    // direction for it (a browse by it follows the query).
    if (pclInfo != nullptr && !bGoesOn && !bRequeteSansCorrection()) {
      IInfoOrderBy* piOrder = pclInfo->piGetRubriqueClauseOrder(item.pclColumn);
      if (piOrder != nullptr && piOrder->eGetSensTri() == SENSTRI_DESCENDANT)
        bItemAscending = !bItemAscending;
    }
    if (!m_clBrowseSelect.bAddOrderItem(item.pclColumn, csItem.pszGet(), bItemAscending)) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
  }
  // Unique only when every item that made it so is written.
  if (bUnique && nWrite == nItems) {
    SetUniqueOrder(1);
    // On a table, with the order written last, windows can go on from the
    // keys of a row: the order items just added are those keys.
    if (pclInfo == nullptr && !bGoesOn && csLimit.nTaille() == 0 &&
        m_clBrowseSelect.pclGetHeadNoRef() != nullptr)
      m_clBrowseSelect.SetKeysetOrder(1);
  }
  return 1;
}

int CNAStatement::_FormatItemORDERBY(CNACommand* pclCommand, CNAColumn* pclColumn,
                                     int bFormatedNames, CTString* pOut) {
  if (pclColumn == nullptr || pOut == nullptr) return 0;
  if (bFormatedNames) {
    pOut->Set(pclColumn->pszGetFormatedName());
  } else {
    int nPosition = -1;
    if (pclCommand->pclGetCnx()->bOrderByIndiceAllowed()) {
      const unsigned int nDefines = pclCommand->nGetDefineNbr();
      for (unsigned int i = 0; i < nDefines && nPosition < 0; ++i) {
        CNADefine* pclDefine = pclCommand->pclGetDefineNoRef(i);
        if (pclDefine != nullptr && pclDefine->pclGetColumnNoRef() == pclColumn)
          nPosition = static_cast<int>(i) + 1;
      }
    }
    if (nPosition > 0) {
      pOut->SetI4(nPosition);
    } else {
      // A column outside the select list (a memo not defined) is sorted
      // by its name.
      pOut->Set(pclColumn->pszGetFormatedSelectName(1));
    }
  }
  return pOut->pszGet()[0] != 0 ? 1 : 0;
}
