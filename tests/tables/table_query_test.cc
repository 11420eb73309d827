// Queries on a table object, as the server runs them: kq230maria.so loaded
// by the stand-in host against the fixture's MariaDB, each query parsed by
// the stand-in parser over an analysis whose files have logical names that
// differ from their tables' names, run through
// INADriver::bHExecuteRequeteSQLEx on a connection with "KQ Cache Size" 5,
// and its rows read through INATable both ways, each equal to what the
// mariadb client prints for the same SQL with --batch.
//
// Also: the SQL parser's compatibility test (as a table: bExecuteQuery and
// bHFiltre), prepared queries run again with new values and kept after a
// failure, hostile parameter values in both readings of backslashes, and
// the failures a program meets (a syntax error, a parameter without value).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/harness/batch_row_printer.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "host/parser/standin_analysis.h"
#include "host/parser/standin_query_parameters.h"
#include "host/parser/standin_sql_parser.h"
#include "kq230/item_type.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/read_flags.h"
#include "tests/host/kqhost_files.h"
#include "tests/host/native_access_fixture.h"
#include "tests/host/standin_any_maker.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "tests/support/standin_items.h"

namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

using kq230::test_support::MariadbServer;
using kq230::test_support::RunClient;
using kq230::test_support::SecondSession;
using kq230::test_support::UniqueName;
using kqtest::Decl;

constexpr unsigned short kPrimary = 0x8000;
constexpr unsigned short kDup = 0x2000;
constexpr unsigned int kIncompatible = 16;

std::wstring Wide(const std::string& s) {
  std::wstring w;
  // UTF-8 to wide (the tests' texts are valid UTF-8).
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned int cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    w += static_cast<wchar_t>(cp);
    i += n;
  }
  return w;
}

std::string Hex(const std::string& s) {
  static const char k[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += k[c >> 4];
    out += k[c & 15];
  }
  return out;
}

// The rows of a text, one a line (its last newline dropped).
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class QueryThroughTheHost : public kqtest::NativeAccessTest {
 protected:
  void SetUp() override {
    kqtest::NativeAccessTest::SetUp();
    if (HasFatalFailure()) return;
    const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
    const char* pszPath = pszEnv != nullptr && *pszEnv ? pszEnv : KQ_DEFAULT_MARIADB_ENV;
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(pszPath, &m_server, &strError))
        << strError;
    ASSERT_TRUE(m_other.Open(m_server, &strError)) << strError;
    m_bOtherOpen = true;
    m_strDir = "/tmp/kqquery_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p " + m_strDir).c_str()), 0);
    m_cust = UniqueName("kqq_cust");
    m_ord = UniqueName("kqq_ord");
    m_proc = UniqueName("kqq_proc");
    ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + m_cust +
                          " (id INT NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL,"
                          " city VARCHAR(30) NULL, score DECIMAL(12,0) NULL,"
                          " big BIGINT UNSIGNED NULL) CHARACTER SET utf8mb4"),
              0u);
    ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + m_ord +
                          " (id INT NOT NULL PRIMARY KEY, cust_id INT NOT NULL,"
                          " amount DECIMAL(10,2) NOT NULL)"),
              0u);
    std::string strCust = "INSERT INTO " + m_cust + " VALUES ";
    const char* apszNames[] = {"Ada", "Bo", "Cy", "Dora", "Eve", "Finn", "Gus", "Hal",
                               "Ivy", "Jo", "Kai", "Lu", "Mo", "Ned", "O'Hara", "Pia"};
    const char* apszCities[] = {"Oslo", "Rome", nullptr, "Lima"};
    for (int i = 0; i < 16; ++i) {
      if (i > 0) strCust += ",";
      const char* pszCity = apszCities[i % 4];
      strCust += "(" + std::to_string(i + 1) + ",'" +
                 (i == 14 ? std::string("O''Hara") : std::string(apszNames[i])) + "'," +
                 (pszCity != nullptr ? "'" + std::string(pszCity) + "'" : std::string("NULL")) +
                 "," + std::to_string(9000000000LL * (i % 3) - 4) + "," +
                 (i == 3 ? std::string("18446744073709551615") : std::to_string(i * 7)) + ")";
    }
    ASSERT_EQ(m_other.Run(strCust), 0u);
    std::string strOrd = "INSERT INTO " + m_ord + " VALUES ";
    for (int i = 0; i < 40; ++i) {
      if (i > 0) strOrd += ",";
      strOrd += "(" + std::to_string(100 + i) + "," + std::to_string(1 + (i * 7) % 11) + "," +
                std::to_string(i * 3) + "." + std::to_string(i % 10) + "5)";
    }
    ASSERT_EQ(m_other.Run(strOrd), 0u);
    ASSERT_EQ(m_other.Run("CREATE OR REPLACE PROCEDURE " + m_proc + "() SELECT id, name FROM " +
                          m_cust + " WHERE id <= 5 ORDER BY id"),
              0u);

    m_analysis.AddTable(Source(L"CUSTOMER", {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                             Decl(L"name", NA_IT_UNICODE, 41),
                                             Decl(L"city", NA_IT_UNICODE, 31),
                                             Decl(L"score", NA_IT_I8, 8),
                                             Decl(L"big", NA_IT_UI8, 8)}),
                        Wide(m_cust).c_str());
    m_analysis.AddTable(Source(L"ORDERS", {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                           Decl(L"cust_id", NA_IT_I4, 4, kDup, false),
                                           Decl(L"amount", NA_IT_R8, 8)}),
                        Wide(m_ord).c_str());
    CStandInConnection::_stValues stValues =
        CStandInConnection::stFromFacts(m_stFacts, CStandInConnection::ROUTE_TCP);
    stValues.strExtendedInfo = stValues.strExtendedInfo.value_or(L"") + L";KQ Cache Size=5";
    m_piHost = CStandInConnection::pclNew(stValues);
  }

  void TearDown() override {
    for (INATable* pi : m_tables) pi->nExternalRelease();
    m_tables.clear();
    for (CStandInDescription* p : m_sources) p->nExternalRelease();
    m_sources.clear();
    if (m_piHost != nullptr) m_piHost->nExternalRelease();
    kqtest::NativeAccessTest::TearDown();
    if (m_bOtherOpen) {
      m_other.Run("DROP TABLE IF EXISTS " + m_cust);
      m_other.Run("DROP TABLE IF EXISTS " + m_cust + "_away");
      m_other.Run("DROP TABLE IF EXISTS " + m_ord);
      m_other.Run("DROP PROCEDURE IF EXISTS " + m_proc);
      m_other.Close();
    }
    std::system(("rm -rf " + m_strDir).c_str());
  }

  CStandInDescription* Source(const wchar_t* pszName, const std::vector<StandInItemDecl>& items) {
    CStandInDescription* p = CStandInDescription::pclNew(pszName, items, 12);
    m_sources.push_back(p);
    return p;
  }

  // The logical names of the query text replaced by the tables' names, for
  // the client.
  std::string Physical(std::string s) const {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"CUSTOMER", m_cust},
                                   std::pair<std::string, std::string>{"ORDERS", m_ord},
                                   std::pair<std::string, std::string>{"PROC", m_proc}}) {
      for (size_t n = s.find(from); n != std::string::npos; n = s.find(from, n + to.size()))
        s.replace(n, from.size(), to);
    }
    return s;
  }

  // Parses (values may be null) and runs the query under its name; the kept
  // table, if any, is released by the fixture.
  int Run(const std::string& strQuery, INATable** ppiTable,
          CStandInQueryParameters* pclValues = nullptr, const wchar_t* pszName = L"Q1",
          unsigned int dwFlags = 0, CStandInSQLInfo** ppiParsed = nullptr) {
    CStandInSQLParser clParser(&m_analysis);
    CStandInSQLInfo* piParsed = clParser.pclParse(Wide(strQuery).c_str(), pclValues);
    if (ppiParsed != nullptr) *ppiParsed = piParsed;
    return RunParsed(piParsed, ppiTable, pszName, dwFlags, ppiParsed == nullptr);
  }
  int RunParsed(CStandInSQLInfo* piParsed, INATable** ppiTable, const wchar_t* pszName,
                unsigned int dwFlags, bool bRelease) {
    // As the server does, each query name has a file object of its own.
    auto found = m_dataIDs.find(pszName);
    if (found == m_dataIDs.end())
      found = m_dataIDs.emplace(pszName, static_cast<unsigned int>(m_dataIDs.size() + 10)).first;
    m_context.SetDataID(found->second);
    INATable* piTable = nullptr;
    const int bResult = m_piDriver->bHExecuteRequeteSQLEx(&piTable, &m_context, pszName, m_piHost,
                                                          piParsed, dwFlags, nullptr);
    if (bRelease) piParsed->Release();
    if (piTable != nullptr) m_tables.push_back(piTable);
    if (ppiTable != nullptr) *ppiTable = piTable;
    return bResult;
  }

  // Every row of the table in the item's order ("" with the default item
  // flag: the query's own), forward or backward, one a line.
  std::string Rows(INATable* piTable, const wchar_t* pszItem, bool bForward,
                   unsigned int dwFlags) {
    std::vector<std::string> rows;
    INADataSourceDescription* piSource = piTable->piGetDataSourceDescription();
    if (piSource == nullptr) return "<no description>";
    std::vector<INAItemDescription*> items;
    for (int i = 0; i < piSource->nGetNumItems(); ++i)
      items.push_back(piSource->piNAGetItem(static_cast<unsigned int>(i)));
    CBatchRowPrinter printer;
    std::string strOut;
    for (int n = 0; n < 1000; ++n) {
      const eNA_PARSEDIRECTION e = n == 0 ? (bForward ? NA_PARSE_FIRST : NA_PARSE_LAST)
                                          : (bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS);
      eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
      const int bRead =
          piTable->bHLitxxx(&m_context, pszItem, e, 0, NA_LOCK_DEFAULT, &eLock, dwFlags);
      int bOut = 0;
      if (!piTable->bHEnDehors(&m_context, pszItem, &bOut)) {
        strOut = "<bHEnDehors failed>";
        break;
      }
      // A read that failed is a failure whatever the browse says of its
      // place after it: only a read past an end may answer 0 without an
      // error. (Asked the other way round, a refused SELECT passed for an
      // empty result.)
      INAError* piError = piTable->piGetLastError(&m_context);
      if (!bRead && (!bOut || (piError != nullptr && piError->dwGetErrorId() != 0))) {
        strOut = "<read failed: " + Narrow(piError != nullptr ? piError->pszGetError() : L"") +
                 ">";
        break;
      }
      if (bOut) break;
      CNAZBRecordBase* pclRecord = nullptr;
      std::string strRow, strError;
      if (!piTable->bGetRecord(&m_context, &pclRecord) || pclRecord == nullptr ||
          !printer.bFormatRow(*pclRecord, items, &strRow, &strError)) {
        strOut = "<no row: " + strError + ">";
        break;
      }
      rows.push_back(strRow);
    }
    for (INAItemDescription* pi : items)
      if (pi != nullptr) pi->nExternalRelease();
    piSource->nExternalRelease();
    if (!strOut.empty()) return strOut;
    if (!bForward) std::reverse(rows.begin(), rows.end());
    for (const std::string& s : rows) strOut += s + "\n";
    return strOut;
  }

  std::string Client(const std::string& strSql) {
    return RunClient(m_server.socket, m_server.database, m_strDir, Physical(strSql) + ";\n");
  }

  std::string DriverError() { return Narrow(m_piDriver->piGetLastError()->pszGetError()); }

  MariadbServer m_server;
  SecondSession m_other;
  bool m_bOtherOpen = false;
  std::string m_strDir, m_cust, m_ord, m_proc;
  CStandInAnalysis m_analysis;
  std::vector<CStandInDescription*> m_sources;
  std::vector<INATable*> m_tables;
  CStandInConnection* m_piHost = nullptr;
  CStandInContext m_context{1, 7};
  std::map<std::wstring, unsigned int> m_dataIDs;
  kqtest::StandInAnyMakerScope m_maker;
};

// ---------------------------------------------------------------------------
// Rows, both ways, against the client

TEST_F(QueryThroughTheHost, RowsOfQueriesAreTheClientsBothWays) {
  struct Case {
    const char* name;
    std::string query;      // what the program writes (logical names)
    const wchar_t* item;    // browse item; "" with the default item flag
    std::string reference;  // the client's SQL for the same rows in that order
  };
  const Case cases[] = {
      {"WHERE, ORDER BY and LIMIT",
       "SELECT id, name, city FROM CUSTOMER WHERE id > 2 ORDER BY name DESC LIMIT 9", L"",
       "SELECT id, name, city FROM CUSTOMER WHERE id > 2 ORDER BY name DESC LIMIT 9"},
      {"a query without order, in its own order completed by its key",
       "SELECT id, name, score, big FROM CUSTOMER WHERE city IS NOT NULL", L"",
       "SELECT id, name, score, big FROM CUSTOMER WHERE city IS NOT NULL ORDER BY id"},
      {"a browse by an item of the query", "SELECT id, name, city FROM CUSTOMER", L"name",
       "SELECT id, name, city FROM CUSTOMER ORDER BY name, id"},
      {"GROUP BY with HAVING",
       "SELECT cust_id, COUNT(*) AS n, SUM(amount) AS total FROM ORDERS GROUP BY cust_id "
       "HAVING COUNT(*) > 3 ORDER BY cust_id",
       L"",
       "SELECT cust_id, COUNT(*) AS n, SUM(amount) AS total FROM ORDERS GROUP BY cust_id "
       "HAVING COUNT(*) > 3 ORDER BY cust_id"},
      {"a limited query browsed by another item",
       "SELECT id, name FROM CUSTOMER ORDER BY id LIMIT 7", L"name",
       "SELECT * FROM (SELECT id, name FROM CUSTOMER ORDER BY id LIMIT 7) t ORDER BY name"},
      {"an alias of a table", "SELECT c.id, c.name FROM CUSTOMER c WHERE c.id < 12 ORDER BY c.name",
       L"", "SELECT c.id, c.name FROM CUSTOMER c WHERE c.id < 12 ORDER BY c.name"},
      {"no rows", "SELECT id, name FROM CUSTOMER WHERE id < 0", L"",
       "SELECT id, name FROM CUSTOMER WHERE id < 0"},
      {"a TOP of its own, in its order", "SELECT TOP 4 id, name FROM CUSTOMER ORDER BY id", L"",
       "SELECT id, name FROM CUSTOMER ORDER BY id LIMIT 4"},
      {"a TOP of its own, browsed by another item",
       "SELECT TOP 6 id, name FROM CUSTOMER ORDER BY id", L"name",
       "SELECT * FROM (SELECT id, name FROM CUSTOMER ORDER BY id LIMIT 6) t ORDER BY name"},
      {"SHOW, read as given", "SHOW COLLATION LIKE 'utf8mb4_bin'", L"",
       "SHOW COLLATION LIKE 'utf8mb4_bin'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    INATable* piTable = nullptr;
    ASSERT_TRUE(Run(c.query, &piTable)) << DriverError();
    ASSERT_NE(piTable, nullptr);
    const unsigned int dwFlags = c.item[0] == 0 ? kReadDefaultItem : 0;
    const std::string expected = Client(c.reference);
    EXPECT_EQ(Rows(piTable, c.item, true, dwFlags), expected);
    EXPECT_EQ(Rows(piTable, c.item, false, dwFlags), expected);
  }
}

TEST_F(QueryThroughTheHost, AWindowTheServerRefusesIsAnErrorNotAnEmptyBrowse) {
  // The query's columns are learnt while its table is there; then the
  // table goes away (renamed), and the SELECT of a browse window is
  // refused (1146). The read fails with the server's error, at the first
  // window and at a later one, in both directions: never an end of the
  // rows.
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("SELECT id, name FROM CUSTOMER", &piTable)) << DriverError();
  ASSERT_NE(piTable, nullptr);
  const std::string strAway = m_cust + "_away";
  auto read = [&](eNA_PARSEDIRECTION e, int* pbOut) {
    eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
    const int bRead = piTable->bHLitxxx(&m_context, L"name", e, 0, NA_LOCK_DEFAULT, &eLock, 0);
    *pbOut = -1;
    EXPECT_TRUE(piTable->bHEnDehors(&m_context, L"name", pbOut));
    return bRead;
  };
  auto expectRefused = [&](int bRead) {
    EXPECT_EQ(bRead, 0);
    INAError* piError = piTable->piGetLastError(&m_context);
    ASSERT_NE(piError, nullptr);
    EXPECT_NE(piError->dwGetErrorId(), 0u);
    EXPECT_NE(Narrow(piError->pszGetError()).find("1146"), std::string::npos)
        << Narrow(piError->pszGetError());
  };
  for (bool bForward : {true, false}) {
    SCOPED_TRACE(bForward ? "forward" : "backward");
    const eNA_PARSEDIRECTION eStart = bForward ? NA_PARSE_FIRST : NA_PARSE_LAST;
    const eNA_PARSEDIRECTION eOn = bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS;
    // The first window.
    ASSERT_EQ(m_other.Run("RENAME TABLE " + m_cust + " TO " + strAway), 0u);
    int bOut = 0;
    expectRefused(read(eStart, &bOut));
    // A later one: the cache holds 5 rows, the sixth read runs a window.
    ASSERT_EQ(m_other.Run("RENAME TABLE " + strAway + " TO " + m_cust), 0u);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(read(i == 0 ? eStart : eOn, &bOut))
          << Narrow(piTable->piGetLastError(&m_context)->pszGetError());
      ASSERT_EQ(bOut, 0);
    }
    ASSERT_EQ(m_other.Run("RENAME TABLE " + m_cust + " TO " + strAway), 0u);
    expectRefused(read(eOn, &bOut));
    ASSERT_EQ(m_other.Run("RENAME TABLE " + strAway + " TO " + m_cust), 0u);
  }
}

TEST_F(QueryThroughTheHost, TheDefaultItemBitAlsoKeepsAQuerysOwnOrder) {
  // 0x20000 asks the data access for the default item and the statement
  // for the query's own ORDER BY: a query read so comes in its own order,
  // both ways, though no item names it.
  const std::string strQuery = "SELECT id, name FROM CUSTOMER ORDER BY name DESC, id DESC";
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run(strQuery, &piTable)) << DriverError();
  ASSERT_NE(piTable, nullptr);
  const std::string expected = Client(strQuery);
  EXPECT_EQ(Rows(piTable, L"", true, kReadDefaultItem), expected);
  EXPECT_EQ(Rows(piTable, L"", false, kReadDefaultItem), expected);
}

TEST_F(QueryThroughTheHost, AJoinBrowsedByTheKeyOfItsOneSideReadsEveryRowOnce) {
  // The result says its column is a primary key; in the join it repeats:
  // windows going on from its values would skip rows.
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("SELECT c.id AS cid, c.name, o.id AS oid, o.amount FROM CUSTOMER c "
                  "JOIN ORDERS o ON o.cust_id = c.id",
                  &piTable))
      << DriverError();
  ASSERT_NE(piTable, nullptr);
  std::vector<std::string> expected = Lines(Client(
      "SELECT c.id AS cid, c.name, o.id AS oid, o.amount FROM CUSTOMER c JOIN ORDERS o ON "
      "o.cust_id = c.id"));
  ASSERT_EQ(expected.size(), 40u);
  std::sort(expected.begin(), expected.end());
  for (bool bForward : {true, false}) {
    SCOPED_TRACE(bForward ? "forward" : "backward");
    std::vector<std::string> rows = Lines(Rows(piTable, L"cid", bForward, 0));
    // In the item's order...
    long long llLast = -1;
    for (const std::string& row : rows) {
      const long long ll = std::stoll(row.substr(0, row.find('\t')));
      EXPECT_GE(ll, llLast) << row;
      llLast = ll;
    }
    // ...each row once.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
  }
}

TEST_F(QueryThroughTheHost, ParametersOfEveryKindTakeTheServersValues) {
  CStandInQueryParameters* pclValues = CStandInQueryParameters::pclNew();
  pclValues->SetValue(L"lo", StandInValue::Integer(2));
  pclValues->SetValue(L"hi", StandInValue::Real(13.5));
  pclValues->SetValue(L"nm", StandInValue::Text(L"O'Hara"));
  pclValues->SetValue(L"ct", StandInValue::Null());
  INATable* piTable = nullptr;
  const int bRun = Run(
      "SELECT id, name, city FROM CUSTOMER WHERE id >= {lo} AND id <= {hi} AND name <> {nm} "
      "AND (city IS NULL OR city <> 'Rome' OR {ct} IS NULL) ORDER BY id",
      &piTable, pclValues);
  pclValues->Release();
  ASSERT_TRUE(bRun) << DriverError();
  ASSERT_NE(piTable, nullptr);
  const std::string expected = Client(
      "SELECT id, name, city FROM CUSTOMER WHERE id >= 2 AND id <= 13.5 AND name <> 'O''Hara' "
      "AND (city IS NULL OR city <> 'Rome' OR NULL IS NULL) ORDER BY id");
  EXPECT_EQ(Rows(piTable, L"", true, kReadDefaultItem), expected);
  EXPECT_EQ(Rows(piTable, L"", false, kReadDefaultItem), expected);
}

TEST_F(QueryThroughTheHost, ACallGivesItsRowsOnceAndTheConnectionServesTheNextQuery) {
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("CALL " + m_proc + "()", &piTable, nullptr, L"QCALL")) << DriverError();
  ASSERT_NE(piTable, nullptr);
  const std::string expected =
      Client("SELECT id, name FROM CUSTOMER WHERE id <= 5 ORDER BY id");
  EXPECT_EQ(Rows(piTable, L"", true, kReadDefaultItem), expected);
  EXPECT_EQ(Rows(piTable, L"", false, kReadDefaultItem), expected);
  INATable* piNext = nullptr;
  ASSERT_TRUE(Run("SELECT id FROM CUSTOMER WHERE id = 3", &piNext, nullptr, L"QNEXT"))
      << DriverError();
  ASSERT_NE(piNext, nullptr);
  EXPECT_EQ(Rows(piNext, L"", true, kReadDefaultItem), "3\n");
}

TEST_F(QueryThroughTheHost, ACallAskedForTheTableCacheByItsDefaultItemBrowsesItsRunsRowsAndRunsOnce) {
  // A procedure that logs each run and gives its rows: read as given, its
  // rows are those of its one run, whichever way a browse asks for them.
  const std::string strLog = m_proc + "_log";
  const std::string strProc = m_proc + "_logged";
  ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + strLog +
                        " (n INT AUTO_INCREMENT PRIMARY KEY)"),
            0u);
  ASSERT_EQ(m_other.Run("CREATE OR REPLACE PROCEDURE " + strProc + "() BEGIN INSERT INTO " +
                        strLog + " VALUES (); SELECT id, name FROM " + m_cust +
                        " WHERE id <= 9 ORDER BY city, id DESC; END"),
            0u);
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("CALL " + strProc + "()", &piTable, nullptr, L"QCALLCACHE")) << DriverError();
  ASSERT_NE(piTable, nullptr);
  const std::string strRun =
      Client("SELECT id, name FROM " + m_cust + " WHERE id <= 9 ORDER BY city, id DESC");
  const std::string strByName =
      Client("SELECT id, name FROM " + m_cust + " WHERE id <= 9 ORDER BY name");
  // By an item on the cache, then by the default item with the cache (a
  // cache made for the item browse is not reused for it), then both again.
  const unsigned int dwOwnOrder = kReadDefaultItem | kReadTableCache;
  EXPECT_EQ(Rows(piTable, L"name", true, kReadTableCache), strByName);
  EXPECT_EQ(Rows(piTable, L"", true, dwOwnOrder), strRun);
  EXPECT_EQ(Rows(piTable, L"", false, dwOwnOrder), strRun);
  EXPECT_EQ(Rows(piTable, L"name", false, kReadTableCache), strByName);
  EXPECT_EQ(Rows(piTable, L"", true, dwOwnOrder), strRun);
  EXPECT_EQ(Client("SELECT COUNT(*) FROM " + strLog), "1\n");
  m_other.Run("DROP PROCEDURE IF EXISTS " + strProc);
  m_other.Run("DROP TABLE IF EXISTS " + strLog);
}

// A query read as given is never run again for its count (a CALL would do
// its work twice; a SHOW takes no sub-query around it): its count is the
// rows of its one run, before any read (the result as the client library
// stored it), from the middle of a browse of them (which goes on from the
// row it stood on) and after the last row.
TEST_F(QueryThroughTheHost, ACountOfACallIsTheRowsOfItsOneRunAndMovesNoBrowse) {
  const std::string strLog = m_proc + "_clog";
  const std::string strProc = m_proc + "_counted";
  ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + strLog +
                        " (n INT AUTO_INCREMENT PRIMARY KEY)"),
            0u);
  ASSERT_EQ(m_other.Run("CREATE OR REPLACE PROCEDURE " + strProc + "() BEGIN INSERT INTO " +
                        strLog + " VALUES (); SELECT id, name FROM " + m_cust +
                        " WHERE id <= 12 ORDER BY id; END"),
            0u);
  const std::vector<std::string> rows =
      Lines(Client("SELECT id, name FROM " + m_cust + " WHERE id <= 12 ORDER BY id"));
  ASSERT_EQ(rows.size(), 12u);
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("CALL " + strProc + "()", &piTable, nullptr, L"QCALLCOUNT")) << DriverError();
  ASSERT_NE(piTable, nullptr);
  auto Count = [&]() -> long long {
    long long llCount = -9;
    if (!piTable->bHNbEnr(&m_context, &llCount, NA_NBENR_ACTIVE, NA_NBENR_FLAGS_NONE))
      return -2;
    return llCount;
  };
  auto TableError = [&]() -> std::string {
    INAError* piError = piTable->piGetLastError(&m_context);
    return piError != nullptr ? Narrow(piError->pszGetError()) : std::string();
  };
  // The row a read of the run's own order gives, printed.
  INADataSourceDescription* piSource = piTable->piGetDataSourceDescription();
  ASSERT_NE(piSource, nullptr);
  std::vector<INAItemDescription*> items;
  for (int i = 0; i < piSource->nGetNumItems(); ++i)
    items.push_back(piSource->piNAGetItem(static_cast<unsigned int>(i)));
  auto Read = [&](eNA_PARSEDIRECTION e) -> std::string {
    eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
    if (!piTable->bHLitxxx(&m_context, L"", e, 0, NA_LOCK_DEFAULT, &eLock, kReadDefaultItem))
      return "<read failed>";
    int bOut = 0;
    if (!piTable->bHEnDehors(&m_context, L"", &bOut)) return "<bHEnDehors failed>";
    if (bOut) return "<out>";
    CNAZBRecordBase* pclRecord = nullptr;
    std::string strRow, strError;
    CBatchRowPrinter printer;
    if (!piTable->bGetRecord(&m_context, &pclRecord) || pclRecord == nullptr ||
        !printer.bFormatRow(*pclRecord, items, &strRow, &strError))
      return "<no row: " + strError + ">";
    return strRow;
  };
  EXPECT_EQ(Count(), 12) << "before any read: " << TableError();
  EXPECT_EQ(Read(NA_PARSE_FIRST), rows[0]);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(Read(NA_PARSE_NEXT), rows[i]);
  EXPECT_EQ(Count(), 12) << "in the middle: " << TableError();
  EXPECT_EQ(Read(NA_PARSE_NEXT), rows[5]);
  EXPECT_EQ(Read(NA_PARSE_PREVIOUS), rows[4]);
  for (size_t i = 5; i < rows.size(); ++i) EXPECT_EQ(Read(NA_PARSE_NEXT), rows[i]);
  EXPECT_EQ(Read(NA_PARSE_NEXT), "<out>");
  EXPECT_EQ(Count(), 12) << "after the last row: " << TableError();
  EXPECT_EQ(Read(NA_PARSE_PREVIOUS), rows.back());
  EXPECT_EQ(Client("SELECT COUNT(*) FROM " + strLog), "1\n") << "the procedure ran once";
  for (INAItemDescription* pi : items)
    if (pi != nullptr) pi->nExternalRelease();
  piSource->nExternalRelease();
  m_other.Run("DROP PROCEDURE IF EXISTS " + strProc);
  m_other.Run("DROP TABLE IF EXISTS " + strLog);
}

// Once the rows of a CALL's one run are let go (bFreeCache), a browse of
// its own order that starts, or goes on from a row read before, is refused
// with user error 39 rather than read as no rows, and the procedure is not
// run again.
TEST_F(QueryThroughTheHost, ACallWhoseRowsWereLetGoIsNotBrowsedInItsOwnOrderNorRunAgain) {
  const std::string strLog = m_proc + "_glog";
  const std::string strProc = m_proc + "_gone";
  ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + strLog +
                        " (n INT AUTO_INCREMENT PRIMARY KEY)"),
            0u);
  ASSERT_EQ(m_other.Run("CREATE OR REPLACE PROCEDURE " + strProc + "() BEGIN INSERT INTO " +
                        strLog + " VALUES (); SELECT id, name FROM " + m_cust +
                        " WHERE id <= 6 ORDER BY id; END"),
            0u);
  struct Case {
    const char* name;
    // Rows read in the run's own order before the rows are let go.
    int nReadBefore;
    eNA_PARSEDIRECTION eAfter;
  } const cases[] = {
      {"starts from the first row", 0, NA_PARSE_FIRST},
      {"starts from the last row", 0, NA_PARSE_LAST},
      {"goes on from a row read", 3, NA_PARSE_NEXT},
      {"goes back from a row read", 3, NA_PARSE_PREVIOUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m_other.Run("DELETE FROM " + strLog), 0u);
    INATable* piTable = nullptr;
    ASSERT_TRUE(Run("CALL " + strProc + "()", &piTable, nullptr, L"QCALLGONE")) << DriverError();
    ASSERT_NE(piTable, nullptr);
    eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
    for (int i = 0; i < c.nReadBefore; ++i)
      ASSERT_TRUE(piTable->bHLitxxx(&m_context, L"", i == 0 ? NA_PARSE_FIRST : NA_PARSE_NEXT, 1,
                                    NA_LOCK_DEFAULT, &eLock, kReadDefaultItem));
    ASSERT_TRUE(piTable->bFreeCache(&m_context));
    EXPECT_FALSE(
        piTable->bHLitxxx(&m_context, L"", c.eAfter, 1, NA_LOCK_DEFAULT, &eLock, kReadDefaultItem));
    INAError* piError = piTable->piGetLastError(&m_context);
    ASSERT_NE(piError, nullptr);
    EXPECT_EQ(piError->dwGetErrorId(), 39u) << Narrow(piError->pszGetError());
    EXPECT_EQ(Client("SELECT COUNT(*) FROM " + strLog), "1\n") << "the procedure ran once";
    EXPECT_TRUE(m_piDriver->bFreeDataSource(&m_context, L"QCALLGONE", m_piHost));
  }
  m_other.Run("DROP PROCEDURE IF EXISTS " + strProc);
  m_other.Run("DROP TABLE IF EXISTS " + strLog);
}

TEST_F(QueryThroughTheHost, AQueryFreedRunsAgainUnderItsName) {
  for (int nRun = 0; nRun < 2; ++nRun) {
    SCOPED_TRACE(nRun);
    INATable* piTable = nullptr;
    ASSERT_TRUE(Run("SELECT id FROM CUSTOMER WHERE id < " + std::to_string(3 + nRun) +
                        " ORDER BY id",
                    &piTable, nullptr, L"QAGAIN"))
        << DriverError();
    ASSERT_NE(piTable, nullptr);
    EXPECT_EQ(Rows(piTable, L"", true, kReadDefaultItem), nRun == 0 ? "1\n2\n" : "1\n2\n3\n");
    EXPECT_TRUE(m_piDriver->bFreeDataSource(&m_context, L"QAGAIN", m_piHost));
  }
}

TEST_F(QueryThroughTheHost, ASeekOnAQueryFindsItsRow) {
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("SELECT id, name, city FROM CUSTOMER WHERE id > 1", &piTable)) << DriverError();
  ASSERT_NE(piTable, nullptr);
  CAny* pValue = StandInGetValueMaker()->pclNew(StandInValue::Text(L"Dora"));
  ASSERT_NE(pValue, nullptr);
  eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
  const int bSought =
      piTable->bHRecherche(&m_context, L"name", pValue, 0, 0, NA_LOCK_DEFAULT, &eLock, 0, 0);
  StandInGetValueMaker()->Delete(pValue);
  ASSERT_TRUE(bSought) << Narrow(piTable->piGetLastError(&m_context)->pszGetError());
  int bFound = 0, bEvaluated = 0;
  ASSERT_TRUE(piTable->bEvalHTrouve(&m_context, L"name", &bFound, &bEvaluated));
  EXPECT_TRUE(bFound);
  INADataSourceDescription* piSource = piTable->piGetDataSourceDescription();
  ASSERT_NE(piSource, nullptr);
  std::vector<INAItemDescription*> items;
  for (int i = 0; i < piSource->nGetNumItems(); ++i)
    items.push_back(piSource->piNAGetItem(static_cast<unsigned int>(i)));
  CNAZBRecordBase* pclRecord = nullptr;
  std::string strRow, strError;
  ASSERT_TRUE(piTable->bGetRecord(&m_context, &pclRecord));
  ASSERT_TRUE(CBatchRowPrinter().bFormatRow(*pclRecord, items, &strRow, &strError)) << strError;
  EXPECT_EQ(strRow + "\n", Client("SELECT id, name, city FROM CUSTOMER WHERE name = 'Dora'"));
  for (INAItemDescription* pi : items) pi->nExternalRelease();
  piSource->nExternalRelease();
}

TEST_F(QueryThroughTheHost, TheQuerysTableDescribesItsResult) {
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("SELECT c.id, c.name AS who, o.amount FROM CUSTOMER c JOIN ORDERS o ON "
                  "o.cust_id = c.id WHERE o.id < 0",
                  &piTable, nullptr, L"QDESC"))
      << DriverError();
  ASSERT_NE(piTable, nullptr);
  INADataSourceDescription* piSource = piTable->piGetDataSourceDescription();
  ASSERT_NE(piSource, nullptr);
  EXPECT_STREQ(piSource->pszGetLogicalName(), L"QDESC");
  ASSERT_EQ(piSource->nGetNumItems(), 3);
  const wchar_t* apszNames[] = {L"id", L"who", L"amount"};
  for (unsigned int i = 0; i < 3; ++i) {
    INAItemDescription* pi = piSource->piNAGetItem(i);
    ASSERT_NE(pi, nullptr);
    EXPECT_STREQ(pi->pszGetName(), apszNames[i]);
    pi->nExternalRelease();
  }
  piSource->nExternalRelease();
}

TEST_F(QueryThroughTheHost, ResultColumnsKeepTheirRange) {
  // DECIMAL(12,0) past 32 bits, a BIGINT UNSIGNED at its top; then, in a
  // table the analysis does not know (a text read as given), DECIMAL(x,0)
  // and DECIMAL UNSIGNED at their extremes and an INT UNSIGNED past the
  // signed range.
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("SELECT id, score, big FROM CUSTOMER WHERE id IN (3, 4, 6) ORDER BY id",
                  &piTable))
      << DriverError();
  ASSERT_NE(piTable, nullptr);
  EXPECT_EQ(Rows(piTable, L"", true, kReadDefaultItem),
            Client("SELECT id, score, big FROM CUSTOMER WHERE id IN (3, 4, 6) ORDER BY id"));
  const std::string strRange = UniqueName("kqq_range");
  ASSERT_EQ(m_other.Run("CREATE OR REPLACE TABLE " + strRange +
                        " (id INT PRIMARY KEY, d0 DECIMAL(4,0), du DECIMAL(6,2) UNSIGNED,"
                        " d18 DECIMAL(18,0) UNSIGNED, u INT UNSIGNED, s SMALLINT UNSIGNED)"),
            0u);
  ASSERT_EQ(m_other.Run("INSERT INTO " + strRange +
                        " VALUES (1, 9999, 9999.99, 999999999999999999, 4294967295, 65535),"
                        " (2, -9999, 0.01, 0, 0, 0), (3, NULL, NULL, NULL, NULL, NULL)"),
            0u);
  const std::string strSql = "SELECT id, d0, du, d18, u, s FROM " + strRange + " ORDER BY id";
  INATable* piRange = nullptr;
  ASSERT_TRUE(Run(strSql, &piRange, nullptr, L"QRANGE")) << DriverError();
  ASSERT_NE(piRange, nullptr);
  EXPECT_EQ(Rows(piRange, L"", true, kReadDefaultItem), Client(strSql));
  m_other.Run("DROP TABLE IF EXISTS " + strRange);
}

TEST_F(QueryThroughTheHost, AQueryRunAsWrittenGoesAsTheProgramWroteIt) {
  // The mode's bit: no physical names, no parameters of its literals. The
  // logical name the analysis knows is then no table of the server's.
  constexpr unsigned int kRunAsWritten = 0x1;
  INATable* piTable = nullptr;
  EXPECT_FALSE(Run("SELECT id FROM CUSTOMER WHERE id < 4", &piTable, nullptr, L"QW1",
                   kRunAsWritten));
  EXPECT_NE(DriverError().find("EIT_BASECODE : <1146>"), std::string::npos) << DriverError();
  ASSERT_TRUE(Run("SELECT id, name FROM " + m_cust + " WHERE id < 6", &piTable, nullptr, L"QW2",
                  kRunAsWritten))
      << DriverError();
  ASSERT_NE(piTable, nullptr);
  // Its own order as it comes, and an order of the browse put after it.
  const std::string ordered = Client("SELECT id, name FROM CUSTOMER WHERE id < 6 ORDER BY name, id");
  EXPECT_EQ(Rows(piTable, L"name", true, 0), ordered);
  EXPECT_EQ(Rows(piTable, L"name", false, 0), ordered);
}

// ---------------------------------------------------------------------------
// Statements without rows

TEST_F(QueryThroughTheHost, AnUpdateKeepsNothingAndChangesItsRows) {
  INATable* piTable = nullptr;
  ASSERT_TRUE(Run("UPDATE CUSTOMER SET city = 'Bergen' WHERE id = 2", &piTable, nullptr, L"QU"))
      << DriverError();
  EXPECT_EQ(piTable, nullptr);
  EXPECT_EQ(Client("SELECT city FROM CUSTOMER WHERE id = 2"), "Bergen\n");
  // One that changes no row is no failure: user error 13 is a record's.
  ASSERT_TRUE(Run("UPDATE CUSTOMER SET city = 'Bergen' WHERE id = -5", &piTable, nullptr, L"QU"))
      << DriverError();
  EXPECT_EQ(piTable, nullptr);
}

// ---------------------------------------------------------------------------
// Prepared queries

TEST_F(QueryThroughTheHost, APreparedQueryRunAgainTakesItsNewValues) {
  CStandInQueryParameters* pclValues = CStandInQueryParameters::pclNew();
  pclValues->SetPrepared(true);
  pclValues->SetValue(L"lo", StandInValue::Integer(3));
  CStandInSQLParser clParser(&m_analysis);
  CStandInSQLInfo* piParsed =
      clParser.pclParse(L"SELECT id, name FROM CUSTOMER WHERE id > {lo} ORDER BY id", pclValues);
  INATable* piTable = nullptr;
  ASSERT_TRUE(RunParsed(piParsed, &piTable, L"QP", 0, false)) << DriverError();
  ASSERT_NE(piTable, nullptr);
  EXPECT_EQ(Rows(piTable, L"", true, kReadDefaultItem),
            Client("SELECT id, name FROM CUSTOMER WHERE id > 3 ORDER BY id"));
  pclValues->SetValue(L"lo", StandInValue::Integer(12));
  INATable* piAgain = nullptr;
  ASSERT_TRUE(RunParsed(piParsed, &piAgain, L"QP", 0, false)) << DriverError();
  ASSERT_EQ(piAgain, piTable) << "the query's table of the context";
  EXPECT_EQ(Rows(piAgain, L"", true, kReadDefaultItem),
            Client("SELECT id, name FROM CUSTOMER WHERE id > 12 ORDER BY id"));
  piParsed->Release();
  pclValues->Release();
}

TEST_F(QueryThroughTheHost, AfterAFailureAPreparedQueryStaysAndAnUnpreparedOneGoes) {
  for (bool bPrepared : {true, false}) {
    SCOPED_TRACE(bPrepared ? "prepared" : "not prepared");
    CStandInQueryParameters* pclValues = CStandInQueryParameters::pclNew();
    pclValues->SetPrepared(bPrepared);
    pclValues->SetValue(L"v", StandInValue::Integer(1));
    INATable* piTable = nullptr;
    EXPECT_FALSE(Run("SELECT id FROM CUSTOMER WHERE no_such_column = {v}", &piTable, pclValues,
                     bPrepared ? L"QF1" : L"QF2"));
    EXPECT_EQ(piTable, nullptr);
    EXPECT_NE(DriverError().find("EIT_BASECODE : <1054>"), std::string::npos) << DriverError();
    // The registered table keeps the query's values (its data access's
    // parsed query too); a table that went gave them back.
    if (bPrepared)
      EXPECT_GT(pclValues->nGetRefCount(), 1);
    else
      EXPECT_EQ(pclValues->nGetRefCount(), 1);
    EXPECT_TRUE(m_piDriver->bFreeDataSource(&m_context, bPrepared ? L"QF1" : L"QF2", m_piHost));
    EXPECT_EQ(pclValues->nGetRefCount(), 1) << "closing the query gives its values back";
    pclValues->Release();
  }
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(QueryThroughTheHost, ASyntaxErrorIsTheServersAndLeavesNoQueryBehind) {
  INATable* piTable = nullptr;
  EXPECT_FALSE(Run("SELECT id FROM CUSTOMER WHERE", &piTable));
  EXPECT_EQ(piTable, nullptr);
  EXPECT_NE(DriverError().find("EIT_BASECODE : <1064>"), std::string::npos) << DriverError();
  EXPECT_NE(DriverError().find("You have an error in your SQL syntax"), std::string::npos)
      << DriverError();
  // The next query of the context starts afresh.
  ASSERT_TRUE(Run("SELECT id FROM CUSTOMER WHERE id = 1", &piTable)) << DriverError();
  EXPECT_EQ(Rows(piTable, L"", true, kReadDefaultItem), "1\n");
}

TEST_F(QueryThroughTheHost, AParameterWithoutValueIsAnErrorNamingIt) {
  CStandInQueryParameters* pclValues = CStandInQueryParameters::pclNew();
  pclValues->SetNoValue(L"missing");
  INATable* piTable = nullptr;
  EXPECT_FALSE(
      Run("SELECT id FROM CUSTOMER WHERE id = {missing}", &piTable, pclValues, L"QMISS"));
  pclValues->Release();
  EXPECT_EQ(piTable, nullptr);
  EXPECT_NE(DriverError().find("missing"), std::string::npos) << DriverError();
}

// ---------------------------------------------------------------------------
// Hostile parameter values, in both readings of backslashes

TEST_F(QueryThroughTheHost, HostileParameterValuesFindTheirRowsInBothSqlModes) {
  const std::vector<std::string> hostile = {
      "it's",       "back\\slash", "\\'; DROP TABLE x; --", "semi;colon", "/* comment */",
      "-- dash",    "# hash",      "quote\\\\'",            "\xF0\x9F\x98\x80 smile",
      "x' OR '1'='1"};
  int nId = 1000;
  for (const std::string& s : hostile)
    ASSERT_EQ(m_other.Run("INSERT INTO " + m_cust + " (id, name) VALUES (" +
                          std::to_string(nId++) + ", CONVERT(0x" + Hex(s) + " USING utf8mb4))"),
              0u);
  for (const char* pszMode : {"default", "NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(pszMode);
    if (std::string(pszMode) != "default") {
      INATable* piNone = nullptr;
      ASSERT_TRUE(Run("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')",
                      &piNone, nullptr, L"QMODE"))
          << DriverError();
      EXPECT_EQ(piNone, nullptr);
    }
    nId = 1000;
    for (const std::string& s : hostile) {
      SCOPED_TRACE(s);
      CStandInQueryParameters* pclValues = CStandInQueryParameters::pclNew();
      pclValues->SetValue(L"v", StandInValue::Text(Wide(s)));
      INATable* piTable = nullptr;
      const int bRun = Run("SELECT id FROM CUSTOMER WHERE name = {v}", &piTable, pclValues,
                           L"QH");
      pclValues->Release();
      ASSERT_TRUE(bRun) << DriverError();
      ASSERT_NE(piTable, nullptr);
      EXPECT_EQ(Rows(piTable, L"", true, kReadDefaultItem), std::to_string(nId++) + "\n");
    }
  }
  // Nothing was dropped or changed by a value.
  EXPECT_EQ(Client("SELECT COUNT(*) FROM CUSTOMER"), std::to_string(16 + hostile.size()) + "\n");
}

// ---------------------------------------------------------------------------
// The SQL parser's compatibility

class ParserCompatibility : public QueryThroughTheHost {
 protected:
  CStandInSQLInfo* Parse(const wchar_t* pszText) {
    CStandInSQLParser clParser(&m_analysis);
    return clParser.pclParse(pszText);
  }
  unsigned int LastUserError() { return m_piDriver->piGetLastError()->dwGetErrorId(); }
};

TEST_F(ParserCompatibility, AQueryPassesOnlyAParserThatAnswersAndIsRecentEnough) {
  struct Case {
    const char* name;
    int bAnswer;
    unsigned int nVersion;
    bool bPasses;
    const char* message;  // the user message of user error 16
  };
  const Case cases[] = {
      {"refused", 0, 36, false, "kq230maria.so cannot work with this version of kq230sql.so"},
      {"version 35", 1, 35, false, "kq230sql.so cannot work with this version of kq230maria.so"},
      {"version 36", 1, 36, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStandInSQLInfo* piParsed = Parse(L"SELECT id FROM CUSTOMER WHERE id = 1");
    piParsed->SetCompatibility(c.bAnswer, c.nVersion);
    INATable* piTable = nullptr;
    const int bRun = RunParsed(piParsed, &piTable, L"QG", 0, false);
    EXPECT_EQ(piParsed->nGetCompatibleCalls(), 1) << "asked again after a refusal";
    EXPECT_EQ(piParsed->nGetCompatibleModule(), 76);
    EXPECT_EQ(piParsed->nGetCompatibleAsked(), 36);
    piParsed->Release();
    EXPECT_EQ(bRun != 0, c.bPasses) << DriverError();
    if (!c.bPasses) {
      EXPECT_EQ(LastUserError(), kIncompatible);
      EXPECT_NE(DriverError().find(c.message), std::string::npos) << DriverError();
    }
  }
  // Once passed, never asked again.
  CStandInSQLInfo* piLater = Parse(L"SELECT id FROM CUSTOMER WHERE id = 2");
  piLater->SetCompatibility(0, 0);
  INATable* piTable = nullptr;
  EXPECT_TRUE(RunParsed(piLater, &piTable, L"QG2", 0, false)) << DriverError();
  EXPECT_EQ(piLater->nGetCompatibleCalls(), 0);
  piLater->Release();
}

TEST_F(ParserCompatibility, AFilterOfATableIsTestedToo) {
  // The table object of the customers' table by its own name.
  CStandInDescription* piTableSource =
      Source(Wide(m_cust).c_str(), {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                    Decl(L"name", NA_IT_TEXTE, 41)});
  INATable* piTable = m_piDriver->piGetTable(m_piHost, piTableSource);
  ASSERT_NE(piTable, nullptr) << DriverError();
  m_tables.push_back(piTable);
  ASSERT_TRUE(piTable->bHOuvre(&m_context, _eNA_ACCESS(0), nullptr))
      << Narrow(piTable->piGetLastError(&m_context)->pszGetError());
  CStandInSQLParser clParser(&m_analysis);
  wchar_t szCondition[] = L"id > 3";
  // Without a parsed query: no test (the filter goes to the data access).
  EXPECT_NE(piTable->piGetLastError(&m_context)->dwGetErrorId(), kIncompatible);
  piTable->bHFiltre(&m_context, nullptr, szCondition);
  EXPECT_NE(piTable->piGetLastError(&m_context)->dwGetErrorId(), kIncompatible);
  // Both forms refuse a parser that refuses the driver, and ask it again.
  for (int nForm = 0; nForm < 2; ++nForm) {
    SCOPED_TRACE(nForm);
    CStandInSQLInfo* piParsed = clParser.pclParseCondition(L"CUSTOMER", L"id > 3");
    piParsed->SetCompatibility(0, 36);
    const int bFiltered =
        nForm == 0 ? piTable->bHFiltre(&m_context, piParsed, szCondition)
                   : piTable->bHFiltre(&m_context, L"id", nullptr, 1, nullptr, 1, piParsed);
    EXPECT_FALSE(bFiltered);
    EXPECT_EQ(piTable->piGetLastError(&m_context)->dwGetErrorId(), kIncompatible);
    EXPECT_EQ(piParsed->nGetCompatibleCalls(), 1);
    piParsed->Release();
  }
  piTable->bHFerme(&m_context);
}

}  // namespace
