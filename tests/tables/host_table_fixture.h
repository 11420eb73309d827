// HostTableTest: the fixture of the table tests that drive kq230maria.so as
// the server does on a table of their own: a table made on the fixture's
// server for the test (dropped at its end) through a second session of the
// client library, a stand-in connection whose windows hold a few rows, the
// server's description of the table and the table object the driver gives
// for it.
//
// Ownership: the fixture holds the connection, the description and the
// table object, and releases them in TearDown after CloseContexts (the
// test's contexts close the table there). Threads: one test thread.
#ifndef KQ230_TESTS_TABLES_HOST_TABLE_FIXTURE_H_
#define KQ230_TESTS_TABLES_HOST_TABLE_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "kq230/na_table_interface.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"

namespace kqtest {

class HostTableTest : public NativeAccessTest {
 protected:
  // Makes the table (a name that begins with pszPrefix) with strColumns
  // (the text between the parentheses of CREATE TABLE) and strRows (the
  // VALUES of one INSERT), then the connection with windows of nWindowRows
  // rows, the description of items and the table object.
  void SetUpTable(const char* pszPrefix, const std::string& strColumns,
                  const std::string& strRows, const std::vector<StandInItemDecl>& items,
                  int nItemVersion, int nWindowRows) {
    NativeAccessTest::SetUp();
    if (HasFatalFailure()) return;
    const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(
        pszEnv != nullptr && *pszEnv ? pszEnv : KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    ASSERT_TRUE(m_other.Open(m_server, &strError)) << strError;
    m_bOtherOpen = true;
    m_strTable = kq230::test_support::UniqueName(pszPrefix);
    ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + m_strTable + " (" + strColumns + ")"), 0u);
    ASSERT_EQ(m_other.Run("INSERT INTO " + m_strTable + " VALUES " + strRows), 0u)
        << m_other.Error();
    CStandInConnection::_stValues stValues =
        CStandInConnection::stFromFacts(m_stFacts, CStandInConnection::ROUTE_TCP);
    stValues.strExtendedInfo =
        *stValues.strExtendedInfo + L";KQ Cache Size=" + std::to_wstring(nWindowRows);
    m_piHost = CStandInConnection::pclNew(stValues);
    const std::wstring strName(m_strTable.begin(), m_strTable.end());
    m_piSource = CStandInDescription::pclNew(strName.c_str(), items, nItemVersion);
    ASSERT_NE(m_piSource, nullptr);
    m_piTable = m_piDriver->piGetTable(m_piHost, m_piSource);
    ASSERT_NE(m_piTable, nullptr) << Narrow(m_piDriver->piGetLastError()->pszGetError());
  }

  void TearDown() override {
    if (m_piTable != nullptr) {
      CloseContexts();
      EXPECT_EQ(m_piTable->nExternalRelease(), 0);
    }
    if (m_piSource != nullptr) m_piSource->nExternalRelease();
    if (m_piHost != nullptr) m_piHost->nExternalRelease();
    NativeAccessTest::TearDown();
    if (m_bOtherOpen) {
      m_other.Run("DROP TABLE IF EXISTS " + m_strTable);
      m_other.Close();
    }
  }
  // Closes the table in the test's contexts before it is released.
  virtual void CloseContexts() {}

  kq230::test_support::MariadbServer m_server;
  kq230::test_support::SecondSession m_other;
  bool m_bOtherOpen = false;
  std::string m_strTable;
  CStandInConnection* m_piHost = nullptr;
  CStandInDescription* m_piSource = nullptr;
  INATable* m_piTable = nullptr;
};

}  // namespace kqtest

#endif  // KQ230_TESTS_TABLES_HOST_TABLE_FIXTURE_H_
