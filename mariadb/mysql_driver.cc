// The MariaDB driver object: the generic driver with the back end's
// connection factory, record limit and fatal-error note.
#include "mariadb/mysql_driver.h"

#include "mariadb/mysql_driver_sql.h"
#include "mariadb/mysql_na_statement.h"
#include "statements/statements_data_access_interface.h"

#include <new>

#include "core/mixed_width_concat.h"
#include "driver/connection_description.h"
#include "driver/driver_lock.h"
#include "driver/na_error.h"
#include "items/item_services.h"
#include "kq230/vm_values.h"
#include "items/convert_variant.h"
#include "items/data_source_description.h"
#include "items/column.h"
#include "items/item_description.h"
#include "mariadb/mysql_connection.h"
#include "mariadb/mysql_data_access.h"
#include "mariadb/mysql_data_source_description.h"
#include "sqlbuilder/command.h"
#include "sqlbuilder/id_auto.h"
#include "sqlbuilder/parameter.h"
#include "tables/na_data_access.h"
#include "tables/na_table.h"

namespace {

// Debug message: the oldest client library supported, the one loaded.
constexpr unsigned int kMessageClientLibraryFailed = 3355;
constexpr const wchar_t* kOldestClientLibrary = L"3.23.52";
// The browsing record limit that the constructor sets as this driver's default.
constexpr int64_t kDefaultRecordLimit = 100;
// Sites of user error 14 (file 5): the lock of a table, of a parsed query.
constexpr int kSiteLockTable = 1;
constexpr int kSiteLockQuery = 2;

// The lock on the found connection: outside a transaction the connection's
// hook refuses at once (nothing to open for it); inside one the connection
// is opened when needed (refused when the lost connection ended the
// transaction) and locked.
template <class Lock>
int bLockOn(CNAConnectionDescription* pclConnection, CNAError* pclError, Lock lock) {
  // bOpen is called only inside a transaction, and its failure answers 0 without running the lock;
  // outside a transaction lock() runs straight away and the connection's hook gives the refusal.
  if (pclConnection->_bTransactionOpened() && !pclConnection->bOpen(pclError)) return 0;
  return lock();
}

}  // namespace

CMySQLDriver::CMySQLDriver() {
  // The record limit and the item services are set here, once per driver object, before any
  // factory runs.
  _SetDefaultRecordLimit(kDefaultRecordLimit);
  SetItemServices(g_pclGetItemServices());
}

CMySQLDriver::~CMySQLDriver() = default;

// With nothrow new, a failed allocation gives null instead of throwing; every factory below
// follows the same rule.
CNADriverSQLBase* CMySQLDriver::_pclAllocDriverSQL(CNAError* pclError) {
  return new (std::nothrow) CMySQLDriverSQL(this, pclError);
}

int CMySQLDriver::_bTableExists(int* pbExists, const wchar_t* pszTable,
                                CNAConnectionDescription* pclConnection) {
  *pbExists = 0;
  // Servers before INFORMATION_SCHEMA: the description answers.
  const int nMajor = pclConnection->nGetServerVersionMajor();
  // A version not known yet (-1) takes the INFORMATION_SCHEMA path; only majors 0 to 4 go to the
  // base class. For example, 4 goes to the base, while 5 or -1 sends the query.
  if (nMajor >= 0 && nMajor <= 4)
    return CNADriver::_bTableExists(pbExists, pszTable, pclConnection);
  CNAError* pclError = pclGetCurrentError();
  auto* pclSQL = static_cast<CNADriverSQL*>(pclGetDriverSQL());
  // Without the handle-level SQL interface there is no way to send the query, so the
  // description-based check answers instead.
  if (pclSQL == nullptr) return CNADriver::_bTableExists(pbExists, pszTable, pclConnection);

  // The names are compared as values, never spliced in as names: each goes
  // through the connection's literal writer, which no quote, backquote,
  // backslash, ";" or "--" in a name can leave.
  // The name is read as the description reads it: a backquoted part is one
  // name ("`t.x`"), and a name that cannot be read is refused unsent.
  CTString csDatabase;
  CTString csTable;
  // A name that cannot be split returns 0 with *pbExists still 0 and nothing sent.
  if (!pclConnection->bSplitTableName(pclError, pszTable, &csDatabase, &csTable)) return 0;
  CTStringConcatAW clQuery(kConcatModeWide);
  CTStringConcatAW clLiteral(kConcatModeWide);
  // clLiteral is reused for both names, so each escaped literal is appended to clQuery before the
  // next call. The size passed is in bytes: characters times sizeof(wchar_t), matching the wide
  // type VX_PSTRW.
  auto bLiteral = [&](const CTString& cs) {
    return pclConnection->_bEscapeString(
        pclError, &clLiteral, VX_PSTRW,
        reinterpret_cast<unsigned char*>(const_cast<wchar_t*>(cs.pszGet())),
        static_cast<unsigned int>(cs.nTaille()) * sizeof(wchar_t));
  };
  clQuery.Add(L"SELECT 1 FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = ");
  // With no database part, SCHEMA() makes the server compare against the session's current
  // database.
  if (csDatabase.nTaille() == 0) {
    clQuery.Add(L"SCHEMA()");
  } else {
    if (!bLiteral(csDatabase)) return 0;
    clQuery.Add(clLiteral.pszGetW());
  }
  clQuery.Add(L" AND TABLE_NAME = ");
  if (!bLiteral(csTable)) return 0;
  clQuery.Add(clLiteral.pszGetW());
  clQuery.Add(L" LIMIT 1");
  // The builders only record failure as they go, so one check after all appends covers every Add
  // above.
  if (clQuery.bEchec() || clLiteral.bEchec()) {
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  CNAStatementSQL* pclStatement = nullptr;
  int bResult = pclSQL->bExecute(pclError, &pclStatement, pclConnection, clQuery.pszGetW(),
                                 nullptr, 0);
  // A failed execution, or a success that produced no statement, is answered as it is, with
  // *pbExists still 0.
  if (!bResult || pclStatement == nullptr) return bResult;
  bResult = pclStatement->bFetch(0);
  // A single fetch is enough because the query asks for at most one row (LIMIT 1); any row means
  // the table exists.
  if (bResult && !pclStatement->bIsEndOfData()) *pbExists = 1;
  // The statement is reset and released whatever the fetch gave, so this path never keeps it.
  pclStatement->bReset();
  pclStatement->nRelease();
  // A failed fetch reports the table as not found, even if the row test above had set it.
  if (!bResult) *pbExists = 0;
  return bResult;
}

void* CMySQLDriver::pclAllocStatement(CNADataAccessBase* pclAccess, CNAConnectionDescription*,
                                      CNAError* pclError) const {
  // The dynamic_cast makes any data access that is not a CNAStatementsDataAccess get null, with no
  // allocation.
  auto* pclOwner = dynamic_cast<CNAStatementsDataAccess*>(pclAccess);
  if (pclOwner == nullptr) return nullptr;
  // Converting to CNAStatement* before void* makes the pointer the one that callers get back when
  // they cast to CNAStatement*.
  return static_cast<CNAStatement*>(new (std::nothrow) CMySQLStatement(pclOwner, pclError));
}

void CMySQLDriver::OnFatalErrorAddDebugMessage(CNAError* pclError,
                                               CNAConnectionDescription* pclConnection) {
  if (pclError == nullptr) return;
  // The loaded version is the class-wide m_csClientVersion, and is read only when a connection is
  // given; otherwise the second insert is empty.
  const wchar_t* pszLoaded =
      pclConnection != nullptr ? CNAConnectionDescription::m_csClientVersion.pszGet() : L"";
  pclError->AddDebugMessage(kMessageClientLibraryFailed, kOldestClientLibrary, pszLoaded);
}

CNAConnectionDescription* CMySQLDriver::_pclAllocConnectionDescription(
    const wchar_t* pszIdentification, INAConnectionDescription* piHost) {
  // Without the host description nothing is allocated.
  if (piHost == nullptr) return nullptr;
  return new (std::nothrow) CMySQLConnection(pszIdentification, piHost);
}

CNATableBase* CMySQLDriver::_pclAllocTable(const wchar_t* pszIdentification,
                                           INADataSourceDescription* piSource,
                                           CNAConnectionDescription* pclConnection,
                                           CNAError* pclError) {
  return new (std::nothrow) CNATable(pszIdentification, piSource, pclConnection, pclError);
}

CNADataAccessBase* CMySQLDriver::pclAllocDataAccess(INADataSourceDescription* piSource,
                                                    CNAConnectionDescription* pclConnection,
                                                    CNAError* pclError) const {
  return new (std::nothrow) CMySQLDataAccess(piSource, pclConnection, pclError);
}

void* CMySQLDriver::pclAllocVariant(CNAError* pclError, CNAConnectionDescription* pclConnection) {
  // A null error is replaced by the current one, so the out-of-memory note below lands on that
  // error.
  if (pclError == nullptr) pclError = pclGetCurrentError();
  auto* p = new (std::nothrow) CNAConvertVariant(pclError, pclConnection);
  if (p == nullptr && pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
  return p;
}

void* CMySQLDriver::pclAllocDataSourceDescription(CNAConnectionDescription* pclConnection,
                                                  CNAError* pclError) const {
  // Handed over as the base class the callers cast the answer back to.
  CNADataSourceDescription* pclSource =
      new (std::nothrow) CMySQLDataSourceDescription(pclConnection, pclError);
  return pclSource;
}

INADataSourceDescription* CMySQLDriver::_piReadTableDesc(const wchar_t* pszTable,
                                                         CNAConnectionDescription* pclConnection) {
  CNAError* pclError = pclGetCurrentError();
  auto* pclSource = static_cast<CNADataSourceDescription*>(
      pclAllocDataSourceDescription(pclConnection, pclError));
  if (pclSource == nullptr) {
    // An allocation failure is recorded as out of memory on the current error.
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  // The local reference keeps the description alive during the read; on failure, releasing it is
  // the only cleanup.
  pclSource->AddRef();
  if (!pclSource->bInitDataSourceDescriptionFromDB(pszTable, 0)) {
    pclSource->nRelease();
    return nullptr;
  }
  // On success, the external reference is taken before the local one is dropped, so the caller
  // receives exactly one external reference.
  pclSource->ExternalAddRef();
  pclSource->nRelease();
  return pclSource;
}

void* CMySQLDriver::pclAllocItemDescription() {
  return new (std::nothrow) CNAItemDescription();
}

void* CMySQLDriver::pclAllocColumn(CNAError* pclError, void* piItem) const {
  auto* piDescription = static_cast<INAItemDescription*>(piItem);
  if (piDescription == nullptr) return nullptr;
  const int eType = piDescription->eNAGetItemType();
  // Types outside 1 to 31, and type 8, get no column; for example, 8 or 32 give null, while 7 or 9
  // are accepted.
  if (eType < 1 || eType > 31 || eType == 8) return nullptr;
  return new (std::nothrow) CNASQLColumn(pclError, piDescription);
}

void* CMySQLDriver::pclAllocCommand(CNAError* pclError,
                                    CNAConnectionDescription* pclConnection) const {
  // A command cannot be built without a connection.
  if (pclConnection == nullptr) return nullptr;
  return new (std::nothrow) CNACommand(pclError, pclConnection);
}

void* CMySQLDriver::pclAllocIDAuto() { return new (std::nothrow) CNAIDAuto; }

void* CMySQLDriver::pclAllocParameter(void* pclVariant, unsigned int nIndex, unsigned int nFlags,
                                      const wchar_t* pszName) {
  return new (std::nothrow)
      CNAParameter(static_cast<CNAConvertVariant*>(pclVariant), nIndex, nFlags, pszName);
}

int CMySQLDriver::g_NATermModule() {
  // The client library is ended first, then the generic driver's termination runs; its result is
  // the answer.
  CMySQLConnection::g_TermNativeLibrary();
  return CNADriver::g_NATermModule();
}

int CMySQLDriver::bSQLBloqueTable(INAConnectionDescription* piConnection,
                                  const wchar_t* pszTable) {
  // The lock frame lives for the whole call, so the search, the opening and the lock all run under
  // it.
  CNADriverLockFrame clFrame;
  CNAError* pclError = pclGetCurrentError();
  // The reset keeps an earlier error from being reported as this call's.
  if (pclError != nullptr) pclError->Reset();
  CNAConnectionDescription* pclConnection = _pclFindConnection(piConnection);
  // An unregistered connection is answered with _nConnectionNotRegistered's result, at site 1.
  if (pclConnection == nullptr) return _nConnectionNotRegistered(piConnection, kSiteLockTable);
  const int bResult = bLockOn(pclConnection, pclError,
                              [&] { return pclConnection->bSQLBloque(pclError, pszTable); });
  // The found connection is released after the lock on every path past the null check, whatever
  // bLockOn gave.
  pclConnection->nRelease();
  return bResult;
}

int CMySQLDriver::bSQLBloqueRequete(INAConnectionDescription* piConnection,
                                    ISQLParserInformation* piParsed) {
  CNADriverLockFrame clFrame;
  CNAError* pclError = pclGetCurrentError();
  if (pclError != nullptr) pclError->Reset();
  CNAConnectionDescription* pclConnection = _pclFindConnection(piConnection);
  // This is the same path as the table lock, except that the unregistered case is reported at site
  // 2.
  if (pclConnection == nullptr) return _nConnectionNotRegistered(piConnection, kSiteLockQuery);
  const int bResult = bLockOn(pclConnection, pclError,
                              [&] { return pclConnection->bSQLBloque(pclError, piParsed); });
  // As for the table lock, the connection found above is released once the lock attempt returns.
  pclConnection->nRelease();
  return bResult;
}
