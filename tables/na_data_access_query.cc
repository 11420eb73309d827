// The data access of a query: a parsed query run under its name, whose
// result becomes the data access's description and record, browsed as a
// table is (tables/na_data_access_read.cc, the statement's SELECT over the
// query: statements/statement_select.cc).
//
// Choices made here:
// - The run that learns the columns of a query the browses run again reads
//   none of its rows (" LIMIT 0" after it): reading a result of millions of
//   rows only to learn its columns would cost as much as the browse. A
//   query that limits its rows itself, or ends with a clause of its own,
//   runs as it is: a second LIMIT would be no statement, and wrapping it in
//   a derived table fails for a join whose columns share a name (MariaDB's
//   1060).
// - A query read as given is run once: its browse starts on the rows of
//   that run. Running it again for the browse would repeat what a CALL
//   does.
#include <cwchar>
#include <new>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_context.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/data_source_description.h"
#include "items/record.h"
#include "kq230/query_parameters_interface.h"
#include "kq230/sql_parser_interface.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/parsed_query_info.h"
#include "statements/statement.h"
#include "statements/statement_sql.h"
#include "tables/na_data_access.h"

namespace {

// Debug sites of this file (the data access's file number).
constexpr int kSiteQueryOnTable = 40;
constexpr int kSiteQueryNoConnection = 41;
constexpr int kSiteQueryNotParsed = 42;

bool bEmpty(const wchar_t* psz) { return psz == nullptr || psz[0] == 0; }

}  // namespace

CNAParsedQuery* CNADataAccess::pclGetSourceQueryNoRef() const { return m_pclQuery; }

int CNADataAccess::bIsQueryReadAsGiven() const {
  return m_pclQuery != nullptr && (m_nAccessFlags & kAccessQueryAsGiven) != 0 ? 1 : 0;
}

int CNADataAccess::bHPrepareRequeteCalled() const {
  return m_pclQuery != nullptr && m_pclQuery->bHPrepareRequeteCalled() ? 1 : 0;
}

void CNADataAccess::_SetQueryOptions(CNAStatement* pclStatement) const {
  if (pclStatement == nullptr || m_pclQuery == nullptr) return;
  unsigned int nOptions = pclStatement->nGetOptions() &
                          ~(CNAStatement::kOptionQueryWithoutCorrection |
                            CNAStatement::kOptionQueryAsGiven);
  if ((m_nAccessFlags & kAccessQueryRunAsWritten) != 0)
    nOptions |= CNAStatement::kOptionQueryWithoutCorrection;
  if ((m_nAccessFlags & kAccessQueryAsGiven) != 0) nOptions |= CNAStatement::kOptionQueryAsGiven;
  pclStatement->SetOptions(nOptions);
}

void CNADataAccess::_DropQuery() {
  m_pclQueryRowsHeld = nullptr;
  CSQLParserInfo* pclQuery = m_pclQuery;
  m_pclQuery = nullptr;
  if (pclQuery != nullptr) pclQuery->nRelease();
}

int CNADataAccess::bExecuteQuery(int* pbResultSet, const wchar_t* pszQuery,
                                 ISQLParserInformation* piQuery, unsigned int dwMode,
                                 const INAQueryExecution*) {
  if (pbResultSet != nullptr) *pbResultSet = 0;
  if (m_piSource != nullptr) return _nRaise(kSiteQueryOnTable, kNAErrNotOffered, nullptr);
  if (m_pclConnection == nullptr) return _nRaise(kSiteQueryNoConnection, kNAErrNotOffered, nullptr);
  // What ran here before goes, the query's rows and columns with it.
  bHFerme();
  m_csLogicalName = pszQuery != nullptr ? pszQuery : L"";
  if (m_csAliasName.nTaille() == 0) m_csAliasName = m_csLogicalName;
  if (piQuery == nullptr || bEmpty(piQuery->pszGetRequete())) {
    _nRaise(kSiteQueryNotParsed, kNAErrNotOffered, nullptr);
    if (m_pclError != nullptr) m_pclError->AddDebugMessageNoFormat(L"a query without its text");
    return 0;
  }
  if (!m_pclConnection->bIsOpen() && !m_pclConnection->bOpen(m_pclError)) return 0;

  INAQueryParametersValue* piValues = piQuery->piGetParametersValue();
  CSQLParserInfo* pclQuery = new (std::nothrow) CSQLParserInfo(m_pclError, piQuery, piValues, 0);
  if (piValues != nullptr) piValues->Release();  // the digest holds its own
  if (pclQuery == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclQuery->AddRef();
  m_pclQuery = pclQuery;
  const bool bSplit = piQuery->piGetInfoRequete() != nullptr;
  int nAccess = static_cast<int>(dwMode) & (kAccessQueryAsGiven | kAccessQueryRunAsWritten);
  if (!bSplit && (nAccess & kAccessQueryRunAsWritten) == 0) nAccess |= kAccessQueryAsGiven;
  SetAccessFlags(nAccess);
  const bool bAsGiven = (nAccess & kAccessQueryAsGiven) != 0;
  const bool bAsWritten = (nAccess & kAccessQueryRunAsWritten) != 0;

  // The run: on the statement of the default browse (the query's own order).
  CNAStatement* pclStatement = _pclInitStatement(L"");
  if (pclStatement == nullptr) return 0;
  _SetQueryOptions(pclStatement);
  pclStatement->EnableCache(0);
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  CNACommand* pclCommand = refCommand.pGet();
  if (pclCommand == nullptr) return 0;
  const eTYPEREQUETE eKind = pclQuery->eGetTypeRequete();
  const bool bSelect = bSplit && eKind == TYPEREQUETE_SELECT;
  // A text read as given may give rows whatever its words (SHOW, CALL):
  // the statement learns columns from any result that has them.
  const int nCommandKind = bSplit && eKind == TYPEREQUETE_UPDATE ? NA_CMD_UPDATE : NA_CMD_SELECT;
  pclCommand->_SetSQLParserInfo(pclQuery);
  pclCommand->_SetQueryKind(nCommandKind);
  int bBuilt = 0;
  const bool bLearnOnly = bSelect && !bAsGiven;
  if (bLearnOnly) {
    bBuilt = pclStatement->bWriteQueryToLearnColumns(pclCommand, pclQuery);
  } else if (bAsWritten || !bSplit) {
    bBuilt = bAsWritten ? pclCommand->bComplete(piQuery->pszGetRequete())
                        : pclCommand->bComplete(piQuery) && pclCommand->bUpdateParametersValues();
  } else {
    bBuilt = pclStatement->bWriteQueryAsGiven(pclCommand, pclQuery);
  }
  if (!bBuilt) return 0;
  pclCommand->_SetQueryKind(nCommandKind);
  if (!pclStatement->bExecuteDirectNewCommand(pclCommand, 0, 0)) return 0;
  // The imported description came from a result with columns: the record
  // is laid out after it and the table aliases of its columns are set.
  if (piGetDataSourceNoRef() == nullptr) {
    // No columns: a statement that changed rows, or a CALL without rows.
    pclStatement->Close();
    return 1;
  }
  if (!_bInitCurrentRecord()) {
    pclStatement->Close();
    return 0;
  }
  _InitAliasFichierColonne();
  pclStatement->SetRecord(m_pclRecord);
  pclStatement->SetDataSource(piGetDataSourceNoRef());
  if (bLearnOnly) {
    pclStatement->Close();
  } else {
    // Its rows are the browse's: into the record cache as it reads them.
    pclStatement->EnableCache(1);
    m_pclQueryRowsHeld = pclStatement;
  }
  m_bOpened = 1;
  if (pbResultSet != nullptr) *pbResultSet = 1;
  return 1;
}

void CNADataAccess::_InitAliasFichierColonne() {
  if (m_pclRecord == nullptr || m_pclQuery == nullptr) return;
  // A column of a FROM table that the query gave an alias is named through
  // that alias: MariaDB refuses the table's own name once it has one.
  const int nColumns = m_pclRecord->nGetColumnNbr();
  for (int i = 0; i < nColumns; ++i) {
    IInfoRubrique* piOut = m_pclQuery->piGetRubriqueOUT(i);
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
    if (piOut == nullptr || pclColumn == nullptr || piOut->bCalcul()) continue;
    const wchar_t* pszAlias = piOut->pszGetNomTableAlias();
    const wchar_t* pszTable = piOut->pszGetNomFichier();
    if (bEmpty(pszAlias) || CHashTableBounce::nStringLogiqueCompare(pszAlias, pszTable) == 0)
      continue;
    pclColumn->bSetAliasNomTable(pszAlias);
  }
}
