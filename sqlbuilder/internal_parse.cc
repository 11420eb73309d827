// The driver's own queries: made through a data access without description,
// read as language values or as text.
#include "sqlbuilder/internal_parse.h"

#include <cwchar>
#include <new>

#include "core/user_errors.h"
#include "driver/data_access_interface.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/record.h"
#include "kq230/vm_values.h"
#include "sqlbuilder/internal_query_interface.h"
#include "values/any.h"

namespace {

// File number of the internal queries' errors in their debug line, and
// sites.
constexpr int kNAFileInternalParse = 15;
// Site 1 is a data access that cannot run internal queries; site 2 is a process with no driver.
constexpr int kSiteNoInternalQuery = 1;
constexpr int kSiteNoDriver = 2;

// Null and empty count alike: bAppend adds nothing for either, so a NULL field or an empty
// separator leaves the text unchanged.
bool bEmptyText(const wchar_t* psz) { return psz == nullptr || *psz == L'\0'; }

// Length in wide characters for Add; 0 for null, in step with bEmptyText.
int nLength(const wchar_t* psz) { return psz != nullptr ? static_cast<int>(std::wcslen(psz)) : 0; }

}  // namespace

// Error and connection are kept as given, without a reference; the data access and statement come
// later from _bAllocate and _bExecute.
CNAInternalParse::CNAInternalParse(CNAError* pclError, CNAConnectionDescription* pclConnection)
    : m_pclError(pclError), m_pclConnection(pclConnection) {}

CNAInternalParse::~CNAInternalParse() {
  // The statement reads the data access's rows: it goes first.
  CNAInternalQueryStatement* pclStatement = m_pclStatement;
  // Each pointer is cleared before its release, so the object never keeps a pointer it has already
  // released.
  m_pclStatement = nullptr;
  if (pclStatement != nullptr) pclStatement->nRelease();
  CNADataAccessBase* pclDataAccess = m_pclDataAccess;
  m_pclDataAccess = nullptr;
  if (pclDataAccess != nullptr) pclDataAccess->nRelease();
}

// Makes the object, gives it a data access and runs pszQuery; returns it, or null with the error
// recorded when any step fails.
CNAInternalParse* CNAInternalParse::s_pclGetNAInternalParse(
    const wchar_t* pszQuery, CNAError* pclError, CNAConnectionDescription* pclConnection) {
  // A failed allocation is recorded as out of memory instead of throwing.
  CNAInternalParse* pclParse = new (std::nothrow) CNAInternalParse(pclError, pclConnection);
  if (pclParse == nullptr) {
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  // Order matters: _bExecute needs the data access _bAllocate stores, and the && skips running
  // when allocation failed.
  if (pclParse->_bAllocate() && pclParse->_bExecute(pszQuery)) return pclParse;
  // Deleted directly since nothing else holds it yet; the destructor drops whatever _bAllocate and
  // _bExecute took.
  delete pclParse;
  return nullptr;
}

// One-shot read: runs the query, appends every row to pText, then drops the object. 0 when the
// query could not run or a read failed, and pText may then already hold some rows.
int CNAInternalParse::s_bDoInternalParse(const wchar_t* pszQuery, CNAError* pclError,
                                         CNAConnectionDescription* pclConnection,
                                         CXYStringConcat<wchar_t>* pText,
                                         const wchar_t* pszRowSeparator,
                                         const wchar_t* pszColumnSeparator) {
  CNAInternalParse* pclParse = s_pclGetNAInternalParse(pszQuery, pclError, pclConnection);
  if (pclParse == nullptr) return 0;
  // The reference brackets the read and is dropped before returning, whatever the read gave.
  pclParse->dwAddRef();
  const int bResult = pclParse->bFetchAll(pText, pszRowSeparator, pszColumnSeparator);
  pclParse->dwRelease();
  return bResult;
}

// Gets a data access from the process's driver for the stored connection and keeps one reference
// to it.
int CNAInternalParse::_bAllocate() {
  CNADriver* pclDriver = CNADriver::s_pclDriver;
  // Only a back end's driver makes data accesses.
  if (pclDriver == nullptr) {
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kNAFileInternalParse,
                              kSiteNoDriver, m_pclConnection, kQueryName, nullptr,
                              kNAErrNotOffered);
  }
  CNADataAccessBase* pclDataAccess =
      pclDriver->pclAllocDataAccess(nullptr, m_pclConnection, m_pclError);
  if (pclDataAccess == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  // This reference is the one the destructor's nRelease balances.
  pclDataAccess->AddRef();
  m_pclDataAccess = pclDataAccess;
  return 1;
}

// Runs pszQuery through the data access's internal query interface and keeps the statement handed
// back, whether or not the run succeeded.
int CNAInternalParse::_bExecute(const wchar_t* pszQuery) {
  // A data access that does not implement CNAInternalQueryDataAccess cannot run the text and is
  // reported as not offered.
  auto* piRunner = dynamic_cast<CNAInternalQueryDataAccess*>(m_pclDataAccess);
  if (piRunner == nullptr) {
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kNAFileInternalParse,
                              kSiteNoInternalQuery, m_pclConnection, kQueryName, nullptr,
                              kNAErrNotOffered);
  }
  CNAInternalQueryStatement* pclStatement = nullptr;
  // A null query is run as an empty text.
  const int bResult = piRunner->bExecuteQueryInternal(&pclStatement, kQueryName,
                                                      pszQuery != nullptr ? pszQuery : L"");
  // The reference handed out becomes the object's.
  m_pclStatement = pclStatement;
  // The cache is turned off only when the run succeeded and gave a statement.
  if (bResult && m_pclStatement != nullptr) m_pclStatement->EnableCache(0);
  return bResult;
}

// ---------------------------------------------------------------------------
// Reading

int CNAInternalParse::bFetch(eNA_PARSEDIRECTION eDirection, int* pbOutOfRange) {
  // With no statement there is no row: the read succeeds and reports out of range, so a caller's
  // reading loop ends normally.
  if (m_pclStatement == nullptr) {
    if (pbOutOfRange != nullptr) *pbOutOfRange = 1;
    return 1;
  }
  return m_pclStatement->bFetch(eDirection, pbOutOfRange);
}

int CNAInternalParse::bFetchData(eNA_PARSEDIRECTION eDirection, int* pbOutOfRange, CAny* pValues,
                                 int nCount) {
  // Unlike bFetch, a missing statement is a failure here.
  if (m_pclStatement == nullptr) return 0;
  return m_pclStatement->bFetchData(eDirection, pbOutOfRange, pValues, nCount);
}

// Moves one row in eDirection and appends its columns as text; when the move fails or leaves the
// rows, its result is returned and nothing is appended.
int CNAInternalParse::bFetchData(eNA_PARSEDIRECTION eDirection, int* pbOutOfRange,
                                 CXYStringConcat<wchar_t>* pText, const wchar_t* pszRowSeparator,
                                 const wchar_t* pszColumnSeparator) {
  if (m_pclStatement == nullptr || pText == nullptr) return 0;
  // Starts at 1 so a statement that leaves it unset counts as out of range.
  int bOutOfRange = 1;
  const int bMoved = m_pclStatement->bFetch(eDirection, &bOutOfRange);
  if (pbOutOfRange != nullptr) *pbOutOfRange = bOutOfRange;
  if (!bMoved || bOutOfRange) return bMoved;
  // Appends psz; a text that cannot grow is out of memory.
  auto bAppend = [this, pText](const wchar_t* psz) {
    if (bEmptyText(psz) || pText->Add(psz, nLength(psz))) return true;
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return false;
  };
  // A text that already holds rows (or the caller's own data) is set apart
  // from this row.
  if (!pText->bEstVide() && !bAppend(pszRowSeparator)) return 0;
  // Record borrowed without a reference; with no record the row adds nothing beyond its row
  // separator.
  CNARecord* pclRecord = m_pclStatement->pclGetRecordNoRef();
  const int nColumns = pclRecord != nullptr ? pclRecord->nGetColumnNbr() : 0;
  for (int i = 0; i < nColumns; ++i) {
    CAny clValue;
    // A failed read returns 0 with the row partly appended.
    if (!pclRecord->pclGetColumnNoRef(i)->bGetCurrentValue(&clValue, 0)) return 0;
    // A NULL, or a value that has no text, is an empty field.
    const wchar_t* pszField = nullptr;
    if (!clValue.bIsNull() && clValue.__nCastToString(&pszField, nullptr) > kVXLastSuccess)
      pszField = nullptr;
    // Separators go only between columns: values 5, NULL and x with column separator ";" append
    // 5;;x.
    if (i > 0 && !bAppend(pszColumnSeparator)) return 0;
    if (!bAppend(pszField)) return 0;
  }
  return 1;
}

// Reads from the first row on, each row appended by bFetchData, until past the end; an empty
// result appends nothing and returns 1.
int CNAInternalParse::bFetchAll(CXYStringConcat<wchar_t>* pText, const wchar_t* pszRowSeparator,
                                const wchar_t* pszColumnSeparator) {
  if (m_pclStatement == nullptr) return 0;
  int bOutOfRange = 0;
  eNA_PARSEDIRECTION eDirection = NA_PARSE_FIRST;
  for (;;) {
    // A read that fails half-way is a failure: the caller must not take the
    // rows before it for the whole result.
    if (!bFetchData(eDirection, &bOutOfRange, pText, pszRowSeparator, pszColumnSeparator))
      return 0;
    if (bOutOfRange) return 1;
    eDirection = NA_PARSE_NEXT;
  }
}

// Runs the statement again in place; 0 without a statement.
int CNAInternalParse::bReExecute() {
  if (m_pclStatement == nullptr) return 0;
  return m_pclStatement->bReExecute();
}

// Counts come from the statement's current record; 0 without statement or record.
int CNAInternalParse::nGetColumnNbr() const {
  CNARecord* pclRecord = m_pclStatement != nullptr ? m_pclStatement->pclGetRecordNoRef() : nullptr;
  return pclRecord != nullptr ? pclRecord->nGetColumnNbr() : 0;
}

CNAColumn* CNAInternalParse::pclGetColumnNoRef(const wchar_t* pszName) const {
  CNARecord* pclRecord = m_pclStatement != nullptr ? m_pclStatement->pclGetRecordNoRef() : nullptr;
  if (pclRecord == nullptr || pszName == nullptr) return nullptr;
  return pclRecord->pclGetColumnNoRef(pszName);
}

// The index is checked against the record's column count, so a negative or too large index gives
// null.
CNAColumn* CNAInternalParse::pclGetColumnNoRef(int nIndex) const {
  CNARecord* pclRecord = m_pclStatement != nullptr ? m_pclStatement->pclGetRecordNoRef() : nullptr;
  if (pclRecord == nullptr || nIndex < 0 || nIndex >= pclRecord->nGetColumnNbr()) return nullptr;
  return pclRecord->pclGetColumnNoRef(nIndex);
}
