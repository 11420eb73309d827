// The table object's queries: the SQL parser's compatibility test that
// every operation taking a parsed query passes first, and bExecuteQuery,
// the road by which the driver object runs a query on a query's table.
#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/driver_lock.h"
#include "driver/na_context.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "kq230/data_source_description_interface.h"
#include "kq230/query_parameters_interface.h"
#include "kq230/sql_parser_interface.h"
#include "tables/na_data_access.h"
#include "tables/na_table.h"

namespace {

// Debug points of user error 16 (file CNATable::kErrorFile): the parser
// refused this driver; the parser is older than the driver needs.
constexpr int kSiteParserRefused = 1;
constexpr int kSiteParserTooOld = 2;
// The table's data access could not be had for a query.
constexpr int kSiteNoQueryAccess = 11;

// The compatibility query's arguments: the driver's module number and the
// parser interface it was built for. A parser that records a version at
// or below kLastRefusedParser lacks what the driver asks of a parsed query.
constexpr int kDriverModule = 76;
constexpr unsigned int kLastRefusedParser = 35;

const wchar_t kDriverLibrary[] = L"kq230maria.so";
const wchar_t kParserLibrary[] = L"kq230sql.so";

}  // namespace

int CNATable::_bCheckParser(INAContext* piContext, ISQLParserInformation* piParsed) {
  CNADriverLockFrame clLock;
  CNADriver* pclDriver = CNADriver::s_pclDriver;
  if (piParsed == nullptr || pclDriver == nullptr || pclDriver->bParserAccepted()) return 1;
  _ResetError();
  // The parser fills in the version it records, as the library handshake
  // does: a later test reads what this one learnt.
  const int bAnswer = piParsed->bCompatible(kDriverModule, kSQLParserVersion, &CNADriver::s_nID_KQSQL);
  if (!bAnswer) {
    CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteParserRefused,
                       m_pclConnection, m_csLogicalName.pszGet(), nullptr, kNAErrIncompatibleVersion,
                       kDriverLibrary, kParserLibrary);
    _SetContextLastNAError(piContext);
    return 0;
  }
  if (CNADriver::s_nID_KQSQL <= kLastRefusedParser) {
    CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteParserTooOld,
                       m_pclConnection, m_csLogicalName.pszGet(), nullptr, kNAErrIncompatibleVersion,
                       kParserLibrary, kDriverLibrary);
    _SetContextLastNAError(piContext);
    return 0;
  }
  pclDriver->SetParserAccepted();
  return 1;
}

void CNATable::_KeepQueryParameters(ISQLParserInformation* piParsed) {
  INAQueryParametersValue* piValues =
      piParsed != nullptr ? piParsed->piGetParametersValue() : nullptr;
  INAQueryParametersValue* piOld = m_piParameters;
  m_piParameters = piValues;  // the reference the parsed query gave
  if (piOld != nullptr) piOld->Release();
}

int CNATable::bQueryPrepared() {
  return m_piParameters != nullptr && m_piParameters->bPrepareRequeteCalled() ? 1 : 0;
}

int CNATable::bExecuteQuery(int* pbKept, INAContext* piContext, const wchar_t* pszQuery,
                            ISQLParserInformation* piParsed, unsigned int dwFlags,
                            const INAQueryExecution* piExecution) {
  if (pbKept != nullptr) *pbKept = 0;
  if (!_bCheckParser(piContext, piParsed)) return 0;
  CNADriverLockFrame clLock;
  _ResetError();
  // Whether the query stays registered after a failure is the program's
  // preparation of this query, whatever ran here before.
  _KeepQueryParameters(piParsed);
  // A run describes its own result: the description of the last one goes,
  // so that a data access made now (the last one was freed) is a query's,
  // made without one.
  if (m_piSource != nullptr) {
    INADataSourceDescription* piOld = m_piSource;
    m_piSource = nullptr;
    piOld->nExternalRelease();
  }
  CNADataAccess* pclAccess = _pclGetDataAccess(piContext, nullptr);
  if (pclAccess == nullptr) {
    // The driver object reads a failed query's reason here: a bare 0 would
    // reach the program as a failure without a word. The context's error
    // holds it when the context made no data access.
    if (m_pclError != nullptr && m_pclError->nGetUserErrorCode() == 0) {
      CNADriver* pclDriver = CNADriver::s_pclDriver;
      CNAContext* pclContext =
          pclDriver != nullptr && piContext != nullptr ? pclDriver->pclFindContext(piContext)
                                                       : nullptr;
      CNAError* pclContextError = pclContext != nullptr ? pclContext->pclGetError() : nullptr;
      if (pclContextError != nullptr && pclContextError != m_pclError &&
          pclContextError->nGetUserErrorCode() != 0) {
        m_pclError->Copy(pclContextError);
      } else {
        CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(7), kErrorFile, kSiteNoQueryAccess,
                           m_pclConnection, pszQuery, nullptr, kNAErrNotOffered);
      }
      if (pclContext != nullptr) pclDriver->nReleaseContext(piContext, pclContext);
    }
    return 0;
  }
  CInterfRef<CNADataAccess> clHold(pclAccess);
  pclAccess->nRelease();
  if (pclAccess->pclGetError() != nullptr) pclAccess->pclGetError()->Reset();
  int bKept = 0;
  const int bResult = pclAccess->bExecuteQuery(&bKept, pszQuery, piParsed, dwFlags, piExecution);
  if (!bResult) {
    if (m_pclError != nullptr && pclAccess->pclGetError() != nullptr &&
        pclAccess->pclGetError() != m_pclError)
      m_pclError->Copy(pclAccess->pclGetError());
    if (!bQueryPrepared()) _RemoveDataAccess(piContext, pclAccess);
    return 0;
  }
  if (bKept) {
    // The query's table describes its result from now on.
    INADataSourceDescription* piSource = pclAccess->piGetDataSourceNoRef();
    if (piSource != nullptr && piSource != m_piSource) {
      piSource->ExternalAddRef();
      if (m_piSource != nullptr) m_piSource->nExternalRelease();
      m_piSource = piSource;
      const wchar_t* pszName = piSource->pszGetLogicalName();
      m_csLogicalName = pszName != nullptr ? pszName : L"";
    }
  }
  if (pbKept != nullptr) *pbKept = bKept;
  return 1;
}
