/*
 * Prepares a MariaDB server for benchmarks that read tables through the loaded driver, and opens
 * those tables. DriverSetup::bMake connects to the reference server, makes its table and the sized
 * copies, loads and starts the driver through the harness, then builds the host connection. Every
 * DriverTable must be made after bMake succeeds and destroyed before End. Each DriverTable draws
 * its context number from the shared setup, opens one table with that context, and releases it in
 * its destructor.
 */
#include "bench/driver_table_fixture.h"

#include <cstdlib>

#include "bench/reference_items.h"
#include "kq230/na_error_interface.h"

namespace kqbench {

namespace {
const _eNA_ACCESS kReadWrite = static_cast<_eNA_ACCESS>(0);
}  // namespace

bool DriverSetup::bPrepareSizedTable(const char* pszName, long long llRows) {
  // No table named pszName is made in this case, so callers read kqbench.fetch_reference itself.
  if (llRows == kFetchReferenceRows) return true;
  const std::string strTable = std::string("kqbench.") + pszName;
  if (!reference.bExecute(pReference,
                          "CREATE TABLE IF NOT EXISTS " + strTable + " LIKE kqbench.fetch_reference",
                          &strError))
    return false;
  // The row count alone decides reuse. A table holding 10,000 rows, asked for 100,000, is
  // truncated and refilled with the reference rows whose id is at most 100,000.
  const long long llHeld =
      reference.llSelectNumber(pReference, "SELECT COUNT(*) FROM " + strTable, &strError);
  if (llHeld < 0) return false;
  if (llHeld == llRows) return true;
  return reference.bExecute(pReference, "TRUNCATE TABLE " + strTable, &strError) &&
         reference.bExecute(pReference,
                            "INSERT INTO " + strTable +
                                " SELECT * FROM kqbench.fetch_reference WHERE id <= " +
                                std::to_string(llRows),
                            &strError);
}

bool DriverSetup::bMake(bool* pbNoServer, const Options& options) {
  if (!reference.bStart(&strError, pbNoServer)) return false;
  pReference = reference.pConnect(eTransport::kUnixSocket, &strError);
  if (pReference == nullptr || !reference.bPrepareTable(pReference, &strError)) return false;
  for (const SizedTable& t : options.sizedTables)
    if (!bPrepareSizedTable(t.pszName, t.llRows)) return false;
  _stServerFacts stFacts;
  if (!bReadServerFacts(std::getenv("KQ_MARIADB_ENV"), &stFacts, &strError)) return false;
  if (!harness.bLoad(&strError)) return false;
  // The hook runs after the harness has loaded and before the driver starts, so that it can bind
  // values the driver will use.
  if (options.pfnBeforeStart != nullptr && !options.pfnBeforeStart()) {
    strError = "the setup before the driver's start failed";
    return false;
  }
  piDriver = harness.piStartNativeAccess(&strError);
  if (piDriver == nullptr) return false;
  CStandInConnection::_stValues stValues =
      CStandInConnection::stFromFacts(stFacts, CStandInConnection::ROUTE_SOCKET);
  // The tables' database, so that the descriptions name the tables alone;
  // the cache size as a connection's extended parameter.
  stValues.strDefaultDataBase = L"kqbench";
  // value_or keeps any extended info the facts gave and appends to it. With none and the default
  // size, the result is ";KQ Cache Size=-2".
  stValues.strExtendedInfo =
      stValues.strExtendedInfo.value_or(L"") + L";KQ Cache Size=" + options.pszCacheSize;
  piHost = CStandInConnection::pclNew(stValues);
  if (piHost == nullptr) strError = "no stand-in connection";
  return piHost != nullptr;
}

long long DriverSetup::llSelects() {
  return reference.llSelectNumber(
      pReference,
      "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
      "'COM_SELECT'",
      &strError);
}

// Each pointer is nulled after it is released, so a call to End followed by the destructor
// releases nothing twice.
void DriverSetup::End() {
  if (piHost != nullptr) piHost->nExternalRelease();
  piHost = nullptr;
  // The driver's stop ends the client library's global state: the
  // reference's connection goes first.
  if (pReference != nullptr) reference.Library().close(pReference);
  pReference = nullptr;
  if (piDriver != nullptr) harness.nStopNativeAccess(piDriver);
  piDriver = nullptr;
}

DriverTable::DriverTable(DriverSetup* s, const wchar_t* pszTable)
    : m_s(s), m_ctx(s->dwNextContext++, 1) {
  m_piSource = CStandInDescription::pclNew(pszTable, ReferenceTableItems(), 12);
  if (m_piSource == nullptr) {
    m_strError = "no stand-in description";
    return;
  }
  m_piId = m_piSource->piNAGetItem(L"id");
  m_piTable = s->piDriver->piGetTable(s->piHost, m_piSource);
  if (m_piTable == nullptr) {
    m_strError = "piGetTable: " + Narrow(s->piDriver->piGetLastError()->pszGetError());
    return;
  }
  if (m_piTable->bHOuvre(&m_ctx, kReadWrite, nullptr) != 1) {
    m_strError = "bHOuvre: " + LastError();
    return;
  }
  m_bReady = true;
}

// The table is closed only if it opened, but its context is closed and the table released whenever
// piGetTable returned one.
DriverTable::~DriverTable() {
  if (m_piTable != nullptr) {
    if (m_bReady) m_piTable->bHFerme(&m_ctx);
    m_s->piDriver->bCloseContext(&m_ctx);
    m_piTable->nExternalRelease();
  }
  if (m_piId != nullptr) m_piId->nExternalRelease();
  if (m_piSource != nullptr) m_piSource->nExternalRelease();
}

std::string DriverTable::LastError() {
  if (m_piTable == nullptr) return m_strError.empty() ? "(no table)" : m_strError;
  INAError* pi = m_piTable->piGetLastError(&m_ctx);
  return pi != nullptr ? Narrow(pi->pszGetError()) : "(no error)";
}

// 0 when there is no table or no error.
unsigned int DriverTable::nLastErrorId() {
  if (m_piTable == nullptr) return 0;
  INAError* pi = m_piTable->piGetLastError(&m_ctx);
  return pi != nullptr ? pi->dwGetErrorId() : 0;
}

}  // namespace kqbench
