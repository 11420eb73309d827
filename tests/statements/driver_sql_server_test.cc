// The handle-level SQL interface as the server drives it: kq230maria.so
// loaded through the stand-in host, INADriverSQL from piGetInterface(1),
// against the fixture's server. Connections and result sets by handle,
// rows, values and BLOBs, transactions and locks seen from a second
// session, bad handles and column numbers, hostile table names, the
// interface outliving the server's release of the driver, eight threads at
// once; the fixture checks at the end that every description and string
// buffer the driver was given came back.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/harness/standin_connection.h"
#include "kq230/na_driver_sql_interface.h"
#include "kq230/tab_val_parser.h"
#include "tests/host/boundary_values.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "values/any.h"

namespace {

using kq230::test_support::SecondSession;
using kqtest::BytesOf;
using kqtest::TextOf;

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// Each char becomes one wchar_t of the same value, so only ASCII text, such as the generated table
// name and the SQL built here, comes through unchanged.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class DriverSQLServer : public kqtest::NativeAccessTest {
 protected:
  void SetUp() override {
    NativeAccessTest::SetUp();
    if (HasFatalFailure()) return;
    // Each call of piGetInterface(1) hands out a reference to the same object. The reference taken
    // here is the one TearDown expects to be the last.
    m_piSQL = static_cast<INADriverSQL*>(m_piDriver->piGetInterface(1));
    ASSERT_NE(m_piSQL, nullptr) << LastError();
    // Every Open() and every worker thread passes this host object to bOpenConnection. The
    // eight-thread test compares its AddRef and Release calls at the end.
    m_piHost = NewConnection(CStandInConnection::ROUTE_TCP);
    std::string strError;
    // The second session talks to the server directly, so committed rows, held locks and living
    // sessions are seen without the driver under test.
    ASSERT_TRUE(m_second.Open(Server(), &strError)) << strError;
    m_strTable = kq230::test_support::UniqueName("kq_sqlh");
    m_wstrTable = Wide(m_strTable);
    // Run answers 0 on success and a server error number otherwise; the lock tests expect 1205
    // from it. The drop clears a table of the same name left by an earlier run.
    ASSERT_EQ(m_second.Run("DROP TABLE IF EXISTS " + m_strTable), 0u);
    ASSERT_EQ(m_second.Run("CREATE TABLE " + m_strTable +
                           " (id INT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20), data BLOB)"
                           " ENGINE=InnoDB CHARACTER SET utf8mb4"),
              0u)
        << m_second.Error();
    // The BLOB test reads these data values in id order: four bytes holding zeros, an empty
    // string, then NULL.
    ASSERT_EQ(m_second.Run("INSERT INTO " + m_strTable +
                           " VALUES (1, 'one', 'x', x'00FF0000'), (2, 'two', NULL, ''),"
                           " (3, 'three', 'z', NULL)"),
              0u)
        << m_second.Error();
  }

  // The interface is released before the host and the table, and the base fixture's TearDown runs
  // last. A test that hands its interface reference over sets m_piSQL to null, so this release is
  // skipped.
  void TearDown() override {
    if (m_piSQL != nullptr) {
      // 0 means no test left an extra reference behind. A test that takes another one, as piAgain
      // does, must release it itself.
      EXPECT_EQ(m_piSQL->nExternalRelease(), 0);
      m_piSQL = nullptr;
    }
    if (m_piHost != nullptr) m_piHost->nExternalRelease();
    m_piHost = nullptr;
    m_second.Run("DROP TABLE IF EXISTS " + m_strTable);
    m_second.Close();
    NativeAccessTest::TearDown();
  }

  // Copies the fixture's connection facts into the form SecondSession::Open takes, so both
  // sessions reach the same server and database.
  kq230::test_support::MariadbServer Server() const {
    kq230::test_support::MariadbServer st;
    st.host = m_stFacts.strHost;
    st.port = m_stFacts.nPort;
    st.socket = m_stFacts.strSocket;
    st.user = m_stFacts.strUser;
    st.password = m_stFacts.strPassword;
    st.database = m_stFacts.strDatabase;
    return st;
  }

  // A new connection by handle (the test fails when none opens).
  int Open() {
    // Starting at -1 makes a call that leaves the handle untouched fail EXPECT_GT as well as one
    // that answers 0.
    int nHandle = -1;
    EXPECT_EQ(m_piSQL->bOpenConnection(&nHandle, m_piHost), 1) << SQLError();
    EXPECT_GT(nHandle, 0);
    return nHandle;
  }

  std::string SQLError() const { return Narrow(m_piSQL->piGetLastError()->pszGetError()); }
  unsigned int SQLCode() const { return m_piSQL->piGetLastError()->dwGetErrorId(); }
  // The tests read an error type of -1 as "no error": a fetch past the last row answers 0 with
  // this state.
  bool SQLErrorEmpty() const { return m_piSQL->piGetLastError()->eGetErrorType() == -1; }

  // The first column of the first row of a query run through the interface.
  std::string Value(int nConnection, const std::wstring& strQuery) {
    int nStatement = 0;
    // "!" marks a failed call and "<no row>" an empty result, so a caller can tell these apart
    // from a real value.
    if (!m_piSQL->bExecute(&nStatement, nConnection, strQuery.c_str(), nullptr, 0)) return "!";
    std::string str = "<no row>";
    if (m_piSQL->bFetch(nConnection, nStatement, 0)) {
      CAny clValue;
      str = m_piSQL->bGetValue(&clValue, nConnection, nStatement, 1, 0) ? TextOf(clValue) : "!";
    }
    // The statement is freed whether or not a row came, so its handle never stays live past this
    // helper.
    m_piSQL->bFreeStmt(nConnection, nStatement, 0);
    return str;
  }

  // Whether a server session of that id is still there, waited for up to
  // five seconds to become bWanted.
  bool bSessionThere(const std::string& strId, bool bWanted) {
    const std::string strSQL =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + strId;
    // 250 tries of 20 ms each make the five seconds. A matching count returns bWanted at once; a
    // timeout returns !bWanted. So bSessionThere(id, false) answers false once the session is
    // gone, and callers write EXPECT_FALSE.
    for (int i = 0; i < 250; ++i) {
      long long nCount = -1;
      // A failed count query counts as "not yet", so it only delays the answer until the timeout.
      if (m_second.Number(strSQL, &nCount) && (nCount == 1) == bWanted) return bWanted;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !bWanted;
  }

  long long RowsOfTable() {
    // -1 is left when the count query fails, and no expectation matches it.
    long long n = -1;
    m_second.Number("SELECT COUNT(*) FROM " + m_strTable, &n);
    return n;
  }

  INADriverSQL* m_piSQL = nullptr;
  CStandInConnection* m_piHost = nullptr;
  SecondSession m_second;
  std::string m_strTable;
  std::wstring m_wstrTable;
};

TEST_F(DriverSQLServer, TheInterfaceAnswersItsVersionsAndIsOnePerDriver) {
  EXPECT_EQ(m_piSQL->nGetVersion(), 4);
  EXPECT_EQ(m_piSQL->nGetCompatSince(), 2);
  EXPECT_EQ(m_piSQL->nGetNAVersion(), -1);
  EXPECT_EQ(m_piSQL->nGetNACompatSince(), -1);
  // The SQL interface offers no further interfaces of its own, unlike the driver it came from.
  EXPECT_EQ(m_piSQL->piGetInterface(1), nullptr);
  EXPECT_EQ(m_piSQL->pReservedFct1(nullptr), nullptr);
  EXPECT_EQ(m_piSQL->bLoadNativeDll(nullptr, 0), 1);
  EXPECT_EQ(m_piSQL->bFreeNativeDll(nullptr, 0), 1);
  auto* piAgain = static_cast<INADriverSQL*>(m_piDriver->piGetInterface(1));
  EXPECT_EQ(piAgain, m_piSQL);
  // 1 and not 0: the fixture still holds the reference it took in SetUp.
  EXPECT_EQ(piAgain->nExternalRelease(), 1);
}

TEST_F(DriverSQLServer, TwoOpeningsAreTwoServerSessionsThatCloseByHandle) {
  const int nFirst = Open();
  const int nSecond = Open();
  EXPECT_NE(nFirst, nSecond);
  // CONNECTION_ID tells server sessions apart, so two different values show that two handles are
  // two sessions, not two names for one.
  const std::string strFirst = Value(nFirst, L"SELECT CONNECTION_ID()");
  const std::string strSecond = Value(nSecond, L"SELECT CONNECTION_ID()");
  ASSERT_NE(strFirst, "!");
  EXPECT_NE(strFirst, strSecond);
  EXPECT_TRUE(bSessionThere(strFirst, true));
  EXPECT_TRUE(bSessionThere(strSecond, true));
  // Closed by handle, the session really ends; the other one stays.
  EXPECT_EQ(m_piSQL->bCloseConnection(nFirst), 1) << SQLError();
  EXPECT_FALSE(bSessionThere(strFirst, false));
  EXPECT_TRUE(bSessionThere(strSecond, true));
  EXPECT_EQ(m_piSQL->bCloseConnection(nSecond), 1);
  EXPECT_FALSE(bSessionThere(strSecond, false));
}

TEST_F(DriverSQLServer, AConnectionClosedWhileAResultIsLiveEndsWhenTheResultIsFreed) {
  const int nConnection = Open();
  const std::string strId = Value(nConnection, L"SELECT CONNECTION_ID()");
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection,
                              (L"SELECT id FROM " + m_wstrTable + L" ORDER BY id").c_str(),
                              nullptr, 0),
            1);
  // The connection is closed while its result set is still unfreed. The later steps show the
  // session stays on the server until bFreeStmt.
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
  // The result stays readable; the handle names nothing open any more.
  EXPECT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 1);
  int nOther = 0;
  // The closed handle names nothing any more. Running new SQL on it fails with code 86, the same
  // code later tests expect for handles that never existed.
  EXPECT_EQ(m_piSQL->bExecute(&nOther, nConnection, L"SELECT 1", nullptr, 0), 0);
  EXPECT_EQ(SQLCode(), 86u);
  EXPECT_EQ(m_piSQL->bFreeStmt(nConnection, nStatement, 0), 1);
  EXPECT_FALSE(bSessionThere(strId, false));
}

TEST_F(DriverSQLServer, AnUpdateSucceedsWithStatementHandleZero) {
  const int nConnection = Open();
  // The 77 shows that bExecute writes 0 for a statement without a result set. Handle 0 then
  // reports zero columns, and fetching from it fails with 87, the code for statement handles that
  // name no result.
  int nStatement = 77;
  EXPECT_EQ(m_piSQL->bExecute(&nStatement, nConnection,
                              (L"UPDATE " + m_wstrTable + L" SET note = 'y' WHERE id = 2").c_str(),
                              nullptr, 0),
            1)
      << SQLError();
  EXPECT_EQ(nStatement, 0);
  int nColumns = -1;
  EXPECT_EQ(m_piSQL->bGetColumnNbr(&nColumns, nConnection, 0, 0), 1);
  EXPECT_EQ(nColumns, 0);
  EXPECT_EQ(m_piSQL->bFetch(nConnection, 0, 0), 0);
  EXPECT_EQ(SQLCode(), 87u);
  long long nChanged = 0;
  EXPECT_TRUE(
      m_second.Number("SELECT COUNT(*) FROM " + m_strTable + " WHERE note = 'y'", &nChanged));
  EXPECT_EQ(nChanged, 1);
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, ASelectIsFetchedRowByRowAndReadByColumn) {
  const int nConnection = Open();
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection,
                              (L"SELECT id, name FROM " + m_wstrTable + L" ORDER BY id").c_str(),
                              nullptr, 0),
            1)
      << SQLError();
  // Handles of statements with results start at 1; 0 stays for "no result".
  EXPECT_GE(nStatement, 1);
  int nColumns = 0;
  EXPECT_EQ(m_piSQL->bGetColumnNbr(&nColumns, nConnection, nStatement, 0), 1);
  EXPECT_EQ(nColumns, 2);
  {
    CAny clName, clList;
    // Column numbers are 1-based, so 2 is name here.
    EXPECT_EQ(m_piSQL->bGetColumnName(&clName, nConnection, nStatement, 2, 0), 1);
    EXPECT_EQ(TextOf(clName), "name");
    EXPECT_EQ(m_piSQL->bGetColumnList(&clList, nConnection, nStatement, 0), 1);
    // The column list joins the names with CRLF, the same separator the catalogue lists use.
    EXPECT_EQ(TextOf(clList), "id\r\nname");
  }
  const char* const kRows[][2] = {{"1", "one"}, {"2", "two"}, {"3", "three"}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row[0]);
    ASSERT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 1) << SQLError();
    CAny clId, clName;
    EXPECT_EQ(m_piSQL->bGetValue(&clId, nConnection, nStatement, 1, 0), 1);
    EXPECT_EQ(m_piSQL->bGetValue(&clName, nConnection, nStatement, 2, 0), 1);
    EXPECT_EQ(TextOf(clId), row[0]);
    EXPECT_EQ(TextOf(clName), row[1]);
  }
  // The end of the rows: 0 with an empty error, again and again.
  EXPECT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 0);
  EXPECT_TRUE(SQLErrorEmpty()) << SQLError();
  EXPECT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 0);
  EXPECT_TRUE(SQLErrorEmpty()) << SQLError();
  EXPECT_EQ(m_piSQL->bFreeStmt(nConnection, nStatement, 0), 1);
  // Freed: the handle names nothing.
  EXPECT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 0);
  EXPECT_EQ(SQLCode(), 87u);
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, ParameterValuesAreWrittenIntoTheText) {
  const int nConnection = Open();
  CAny clValue;
  clValue.SetI4(41);
  const wchar_t* pszQuery = L"SELECT {p} + 1";
  // 7 and 3 are the start and length of "{p}" in the text ("SELECT " is seven characters). The
  // marker's value 41 goes in its place, giving SELECT 41 + 1, which is 42.
  const _stTabValMarqueur stMarker = {&clValue, 7, 3, kTabValFlagUserParameter, L"p"};
  // One marker and no further entries.
  CTabValParser stParser = {1, &stMarker, 0, nullptr};
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection, pszQuery, &stParser, 0), 1) << SQLError();
  ASSERT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 1);
  CAny clResult;
  EXPECT_EQ(m_piSQL->bGetValue(&clResult, nConnection, nStatement, 1, 0), 1);
  EXPECT_EQ(TextOf(clResult), "42");
  m_piSQL->bFreeStmt(nConnection, nStatement, 0);
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, ARowIsOneTextOfItsFirstColumnsUpToTheLimit) {
  const int nConnection = Open();
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection,
                              (L"SELECT id, name, note FROM " + m_wstrTable + L" WHERE id = 1")
                                  .c_str(),
                              nullptr, 0),
            1);
  ASSERT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 1);
  struct Case {
    int nLimit;
    const char* pszRow;
  } const cases[] = {{0, "1|one|x"}, {-1, "1|one|x"}, {1, "1"}, {2, "1|one"}, {3, "1|one|x"},
                     {9, "1|one|x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nLimit);
    CAny clRow;
    EXPECT_EQ(m_piSQL->bGetRow(&clRow, nConnection, nStatement, L"|", c.nLimit, 0), 1);
    EXPECT_EQ(TextOf(clRow), c.pszRow);
  }
  m_piSQL->bFreeStmt(nConnection, nStatement, 0);
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, BlobValuesKeepTheirZeroBytes) {
  const int nConnection = Open();
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection,
                              (L"SELECT data FROM " + m_wstrTable + L" ORDER BY id").c_str(),
                              nullptr, 0),
            1);
  // Rows 1 and 2 must come back byte for byte, zeros included, and the empty value must not read
  // as NULL. Row 3 is the NULL, checked after the loop.
  const std::string kBytes[] = {std::string("\0\xFF\0\0", 4), std::string()};
  for (const std::string& strBytes : kBytes) {
    ASSERT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 1);
    CAny clValue;
    EXPECT_EQ(m_piSQL->bGetBLOBValue(&clValue, nConnection, nStatement, 1, 0), 1) << SQLError();
    EXPECT_EQ(BytesOf(clValue), strBytes);
    EXPECT_FALSE(kqtest::bIsNullValue(clValue));
  }
  ASSERT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 1);
  CAny clNull;
  EXPECT_EQ(m_piSQL->bGetBLOBValue(&clNull, nConnection, nStatement, 1, 0), 1);
  EXPECT_TRUE(kqtest::bIsNullValue(clNull));
  m_piSQL->bFreeStmt(nConnection, nStatement, 0);
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, ColumnNumbersOutsideTheResultAreErrors) {
  const int nConnection = Open();
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection,
                              (L"SELECT id, name FROM " + m_wstrTable + L" ORDER BY id").c_str(),
                              nullptr, 0),
            1);
  ASSERT_EQ(m_piSQL->bFetch(nConnection, nStatement, 0), 1);
  struct Case {
    unsigned int nColumn;
    unsigned int nCode;
  } const cases[] = {{0u, 51u}, {0xFFFFFFFFu, 51u}, {3u, 50u}, {0x80000000u, 50u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nColumn);
    CAny clValue;
    EXPECT_EQ(m_piSQL->bGetValue(&clValue, nConnection, nStatement, c.nColumn, 0), 0);
    EXPECT_EQ(SQLCode(), c.nCode) << SQLError();
    EXPECT_EQ(m_piSQL->bGetBLOBValue(&clValue, nConnection, nStatement, c.nColumn, 0), 0);
    EXPECT_EQ(SQLCode(), c.nCode);
    EXPECT_EQ(m_piSQL->bGetColumnName(&clValue, nConnection, nStatement, c.nColumn, 0), 0);
    EXPECT_NE(SQLCode(), 0u);
  }
  // The result is still there.
  CAny clValue;
  EXPECT_EQ(m_piSQL->bGetValue(&clValue, nConnection, nStatement, 2, 0), 1);
  EXPECT_EQ(TextOf(clValue), "one");
  m_piSQL->bFreeStmt(nConnection, nStatement, 0);
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, ConnectionHandlesThatNameNothingOpenFailNamingTheHandle) {
  const int nClosed = Open();
  ASSERT_EQ(m_piSQL->bCloseConnection(nClosed), 1);
  const std::wstring strLock = L"SELECT id FROM " + m_wstrTable;
  // Zero, never issued, negative and once-valid but closed handles must all fail in the same way.
  for (int nHandle : {0, 987654, -3, nClosed}) {
    SCOPED_TRACE(nHandle);
    const std::string strHandle = std::to_string(nHandle);
    auto expectNamed = [&](int bResult) {
      EXPECT_EQ(bResult, 0);
      EXPECT_EQ(SQLCode(), 86u);
      // The trailing space keeps a longer number from matching a shorter one: "handle 98765" alone
      // would also be found inside "handle 987654".
      EXPECT_NE(SQLError().find("handle " + strHandle + " "), std::string::npos) << SQLError();
      EXPECT_NE(SQLError().find("IEKQMARIA=51.4"), std::string::npos);
    };
    int nStatement = 55;  // a stale handle the failure must clear
    expectNamed(m_piSQL->bExecute(&nStatement, nHandle, L"SELECT 1", nullptr, 0));
    EXPECT_EQ(nStatement, 0);
    int nTransaction = 5;
    expectNamed(m_piSQL->bTrsBegin(&nTransaction, nHandle, 0));
    // Unlike bExecute, which clears its statement handle, bTrsBegin leaves its transaction
    // argument untouched on failure.
    EXPECT_EQ(nTransaction, 5);
    expectNamed(m_piSQL->bTrsCommit(nHandle, 0, 0));
    expectNamed(m_piSQL->bTrsRollBack(nHandle, 0, 0));
    expectNamed(m_piSQL->bSQLBloqueTable(nHandle, m_wstrTable.c_str(), 0));
    expectNamed(m_piSQL->bSQLBloqueRequete(nHandle, strLock.c_str(), 0));
    expectNamed(m_piSQL->bCloseConnection(nHandle));
  }
}

TEST_F(DriverSQLServer, StatementHandlesThatNameNoResultFailNamingTheHandle) {
  const int nConnection = Open();
  int nFreed = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nFreed, nConnection, L"SELECT 1", nullptr, 0), 1);
  ASSERT_EQ(m_piSQL->bFreeStmt(nConnection, nFreed, 0), 1);
  // nFreed was a real handle before bFreeStmt, so a reused or stale handle is covered alongside
  // ones that never existed.
  for (int nHandle : {0, 424242, -1, nFreed}) {
    SCOPED_TRACE(nHandle);
    const std::string strHandle = std::to_string(nHandle);
    auto expectNamed = [&](int bResult) {
      EXPECT_EQ(bResult, 0);
      EXPECT_EQ(SQLCode(), 87u);
      EXPECT_NE(SQLError().find("handle " + strHandle + " "), std::string::npos) << SQLError();
    };
    CAny clValue;
    expectNamed(m_piSQL->bFetch(nConnection, nHandle, 0));
    expectNamed(m_piSQL->bGetValue(&clValue, nConnection, nHandle, 1, 0));
    expectNamed(m_piSQL->bGetBLOBValue(&clValue, nConnection, nHandle, 1, 0));
    expectNamed(m_piSQL->bGetColumnName(&clValue, nConnection, nHandle, 1, 0));
    expectNamed(m_piSQL->bGetColumnList(&clValue, nConnection, nHandle, 0));
    expectNamed(m_piSQL->bGetRow(&clValue, nConnection, nHandle, L",", 0, 0));
    EXPECT_EQ(m_piSQL->piGetTableDesc(nConnection, nHandle, 0), nullptr);
    EXPECT_EQ(SQLCode(), 87u);
    // A non-null value planted beforehand shows that the failure writes nullptr rather than
    // leaving the output alone.
    INAError* piError = reinterpret_cast<INAError*>(1);
    expectNamed(m_piSQL->bGetStmtLastError(&piError, nConnection, nHandle));
    EXPECT_EQ(piError, nullptr);
    // Freeing what is not there is no failure.
    EXPECT_EQ(m_piSQL->bFreeStmt(nConnection, nHandle, 0), 1);
    // Handle 0 is skipped: as the update test shows, handle 0 answers a column count of 0 with
    // success.
    if (nHandle != 0) {
      int nCount = 9;
      expectNamed(m_piSQL->bGetColumnNbr(&nCount, nConnection, nHandle, 0));
      EXPECT_EQ(nCount, 0);
    }
  }
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, AResultSetIsDescribedByItsColumns) {
  const int nConnection = Open();
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection,
                              (L"SELECT id, name FROM " + m_wstrTable).c_str(), nullptr, 0),
            1);
  // With a statement handle, the description covers the result's columns (two here). Its release
  // answering 0 shows the caller held its only reference.
  INADataSourceDescription* piSource = m_piSQL->piGetTableDesc(nConnection, nStatement, 0);
  ASSERT_NE(piSource, nullptr) << SQLError();
  EXPECT_EQ(piSource->nGetNumItems(), 2);
  EXPECT_EQ(piSource->nExternalRelease(), 0);
  m_piSQL->bFreeStmt(nConnection, nStatement, 0);
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, TransactionsAreSeenFromASecondSessionAndLeaveTheirArgument) {
  const int nConnection = Open();
  const std::wstring strInsert = L"INSERT INTO " + m_wstrTable + L" (id, name) VALUES ";
  // The 1234 shows that bTrsBegin does not write the argument and that commit and rollback take it
  // back unchanged.
  int nTransaction = 1234;
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bTrsBegin(&nTransaction, nConnection, 0), 1) << SQLError();
  EXPECT_EQ(nTransaction, 1234);
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection, (strInsert + L"(10, 'ten')").c_str(),
                              nullptr, 0),
            1);
  // Until the commit, the second session still counts only the three rows from SetUp.
  EXPECT_EQ(RowsOfTable(), 3);
  EXPECT_EQ(m_piSQL->bTrsCommit(nConnection, nTransaction, 0), 1) << SQLError();
  EXPECT_EQ(RowsOfTable(), 4);
  ASSERT_EQ(m_piSQL->bTrsBegin(&nTransaction, nConnection, 0), 1);
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection, (strInsert + L"(11, 'eleven')").c_str(),
                              nullptr, 0),
            1);
  EXPECT_EQ(m_piSQL->bTrsRollBack(nConnection, nTransaction, 0), 1) << SQLError();
  // The rollback undoes row 11, so only the committed row 10 has been added.
  EXPECT_EQ(RowsOfTable(), 4);
  EXPECT_EQ(nTransaction, 1234);
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, ALockOutsideATransactionIsUserErrorTwentyNineNamingTheTable) {
  const int nConnection = Open();
  // A lock outside a transaction is refused with code 29, and the error carries the table's name
  // as given.
  EXPECT_EQ(m_piSQL->bSQLBloqueTable(nConnection, m_wstrTable.c_str(), 0), 0);
  EXPECT_EQ(SQLCode(), 29u);
  EXPECT_EQ(Narrow(m_piSQL->piGetLastError()->pszGetLogicalTableName()), m_strTable);
  EXPECT_NE(SQLError().find("IEKQMARIA=51.3"), std::string::npos) << SQLError();
  EXPECT_NE(SQLError().find("23.0.2.0"), std::string::npos);
  EXPECT_EQ(m_piSQL->bSQLBloqueRequete(nConnection, (L"SELECT id FROM " + m_wstrTable).c_str(), 0),
            0);
  EXPECT_EQ(SQLCode(), 29u);
  EXPECT_NE(SQLError().find("IEKQMARIA=51.2"), std::string::npos) << SQLError();
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, ALockInsideATransactionHoldsASecondSessionUntilTheCommit) {
  struct Case {
    const char* name;
    bool bQuery;
  } const cases[] = {{"table", false}, {"query", true}};
  // A one-second wait makes the blocked UPDATE fail quickly with 1205 instead of stalling the
  // test.
  ASSERT_EQ(m_second.Run("SET SESSION innodb_lock_wait_timeout = 1"), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int nConnection = Open();
    int nTransaction = 0;
    ASSERT_EQ(m_piSQL->bTrsBegin(&nTransaction, nConnection, 0), 1);
    const std::wstring strQuery = L"SELECT id FROM " + m_wstrTable + L" WHERE id = 1";
    ASSERT_EQ(c.bQuery ? m_piSQL->bSQLBloqueRequete(nConnection, strQuery.c_str(), 0)
                       : m_piSQL->bSQLBloqueTable(nConnection, m_wstrTable.c_str(), 0),
              1)
        << SQLError();
    const std::string strUpdate = "UPDATE " + m_strTable + " SET note = 'w' WHERE id = 1";
    EXPECT_EQ(m_second.Run(strUpdate), 1205u);  // lock wait timeout
    EXPECT_EQ(m_piSQL->bTrsCommit(nConnection, nTransaction, 0), 1) << SQLError();
    EXPECT_EQ(m_second.Run(strUpdate), 0u) << m_second.Error();
    EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
  }
}

TEST_F(DriverSQLServer, ALockInsideATransactionTheServerEndedIsRefusedAndHoldsNothing) {
  // A statement of the program's own ended the server's transaction: a
  // locking read would run in autocommit and let its locks go at once.
  struct Case {
    const char* name;
    bool bQuery;
  } const cases[] = {{"table", false}, {"query", true}};
  ASSERT_EQ(m_second.Run("SET SESSION innodb_lock_wait_timeout = 1"), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int nConnection = Open();
    int nTransaction = 0;
    ASSERT_EQ(m_piSQL->bTrsBegin(&nTransaction, nConnection, 0), 1);
    int nStatement = 0;
    // COMMIT sent as plain SQL ends the server's transaction, while the driver still holds its own
    // transaction handle open.
    ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection, L"COMMIT", nullptr, 0), 1)
        << SQLError();
    const std::wstring strQuery = L"SELECT id FROM " + m_wstrTable + L" WHERE id = 1";
    EXPECT_EQ(c.bQuery ? m_piSQL->bSQLBloqueRequete(nConnection, strQuery.c_str(), 0)
                       : m_piSQL->bSQLBloqueTable(nConnection, m_wstrTable.c_str(), 0),
              0);
    // The lock is refused with 94, and the second session's UPDATE then goes through at once, so
    // no lock was left behind.
    EXPECT_EQ(SQLCode(), 94u) << SQLError();
    EXPECT_EQ(m_second.Run("UPDATE " + m_strTable + " SET note = 'w' WHERE id = 1"), 0u)
        << m_second.Error();
    // The rollback also fails with 94, because the server's transaction is already over.
    EXPECT_EQ(m_piSQL->bTrsRollBack(nConnection, nTransaction, 0), 0);
    EXPECT_EQ(SQLCode(), 94u) << SQLError();
    EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
  }
}

TEST_F(DriverSQLServer, ALockQueryTakesItsLockWhateverEndsItsText) {
  // What ends the text (a comment, a ";") never takes the locking clause
  // in; code inside a comment is code (the server runs "/*!50000 ..." and
  // skips "/*M!999999 ...", a version past its own).
  ASSERT_EQ(m_second.Run("SET SESSION innodb_lock_wait_timeout = 1"), 0u);
  const std::wstring strQuery = L"SELECT id FROM " + m_wstrTable + L" WHERE id = 1";
  // Each ending gets its own connection and transaction, so a lock held from one case cannot
  // decide the next.
  const std::wstring kEnds[] = {L" -- lock row 1", L" # lock",          L";",
                                L"; -- done\n",    L" /* lock */",       L" /* lock",
                                L"\n",             L" /*!50000 AND 1 */", L" /*M!999999 AND 0 */ -- x"};
  const std::string strUpdate = "UPDATE " + m_strTable + " SET note = 'w' WHERE id = 1";
  for (const std::wstring& strEnd : kEnds) {
    SCOPED_TRACE(Narrow(strEnd.c_str()));
    const int nConnection = Open();
    int nTransaction = 0;
    ASSERT_EQ(m_piSQL->bTrsBegin(&nTransaction, nConnection, 0), 1);
    const int bLocked = m_piSQL->bSQLBloqueRequete(nConnection, (strQuery + strEnd).c_str(), 0);
    EXPECT_EQ(bLocked, 1) << SQLError();
    // Without the lock the UPDATE would just succeed and change row 1, so it is only tried when
    // the lock call succeeded.
    if (bLocked) {
      EXPECT_EQ(m_second.Run(strUpdate), 1205u);  // lock wait timeout
    }
    // Always ended: a transaction left open would hold the table past the test.
    EXPECT_EQ(m_piSQL->bTrsRollBack(nConnection, nTransaction, 0), 1) << SQLError();
    EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
  }
}

TEST_F(DriverSQLServer, ALockQueryNoClauseCanFollowSoundlyIsRefusedUnsent) {
  // Run as they stand, these would answer success with row 1 unlocked, or
  // run a second statement: refused, user error 31, nothing sent.
  const std::wstring strQuery = L"SELECT id FROM " + m_wstrTable + L" WHERE id = 1";
  // None of these texts may be sent: the first adds a second statement, the second leaves a
  // versioned comment open, the third puts a backslash before a quote, and the last has no query
  // at all.
  const std::wstring kTexts[] = {
      strQuery + L"; UPDATE " + m_wstrTable + L" SET note = 'w' WHERE id = 2",
      strQuery + L" /*!99999 AND 0",
      strQuery + L" AND name <> 'a\\' -- '",
      L" -- nothing\n",
  };
  const int nConnection = Open();
  int nTransaction = 0;
  ASSERT_EQ(m_piSQL->bTrsBegin(&nTransaction, nConnection, 0), 1);
  for (const std::wstring& strText : kTexts) {
    SCOPED_TRACE(Narrow(strText.c_str()));
    EXPECT_EQ(m_piSQL->bSQLBloqueRequete(nConnection, strText.c_str(), 0), 0);
    EXPECT_EQ(SQLCode(), 31u) << SQLError();
  }
  EXPECT_EQ(m_piSQL->bTrsCommit(nConnection, nTransaction, 0), 1) << SQLError();
  // After the commit no row has note 'w', so the UPDATE inside the first text never reached the
  // server.
  EXPECT_EQ(Value(nConnection, L"SELECT COUNT(*) FROM " + m_wstrTable + L" WHERE note = 'w'"), "0");
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, AConnectionClosedInsideATransactionLetsItsLocksGo) {
  ASSERT_EQ(m_second.Run("SET SESSION innodb_lock_wait_timeout = 1"), 0u);
  const int nConnection = Open();
  int nTransaction = 0;
  ASSERT_EQ(m_piSQL->bTrsBegin(&nTransaction, nConnection, 0), 1);
  ASSERT_EQ(m_piSQL->bSQLBloqueTable(nConnection, m_wstrTable.c_str(), 0), 1) << SQLError();
  // Closing with the transaction still open must release the table lock: the UPDATE succeeds
  // inside the one-second wait instead of failing with 1205.
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1) << SQLError();
  EXPECT_EQ(m_second.Run("UPDATE " + m_strTable + " SET note = 'v' WHERE id = 1"), 0u)
      << m_second.Error();
}

TEST_F(DriverSQLServer, HostileTableNamesStayOneName) {
  const int nConnection = Open();
  int nTransaction = 0;
  // Each name must reach the server as one quoted identifier. The lock then fails as a missing
  // table, and the real table keeps its three rows.
  const std::wstring kNames[] = {
      L"x`; DROP TABLE " + m_wstrTable + L"; --",
      L"x'; DROP TABLE " + m_wstrTable + L"; --",
      L"x\"; DROP TABLE " + m_wstrTable + L"; --",
      L"x; DROP TABLE " + m_wstrTable,
      L"x -- " + m_wstrTable,
      L"``",
  };
  for (const std::wstring& strName : kNames) {
    SCOPED_TRACE(Narrow(strName.c_str()));
    ASSERT_EQ(m_piSQL->bTrsBegin(&nTransaction, nConnection, 0), 1) << SQLError();
    EXPECT_EQ(m_piSQL->bSQLBloqueTable(nConnection, strName.c_str(), 0), 0);
    EXPECT_NE(SQLError().find("1146"), std::string::npos) << SQLError();  // no such table
    // The rollback's result is not checked; it only ends the transaction so the next name starts
    // clean.
    m_piSQL->bTrsRollBack(nConnection, nTransaction, 0);
    EXPECT_EQ(RowsOfTable(), 3);
  }
  EXPECT_EQ(m_piSQL->bCloseConnection(nConnection), 1);
}

TEST_F(DriverSQLServer, TheInterfaceOutlivesTheServersReleaseOfTheDriver) {
  // The server lets the driver go first: the interface it still holds keeps
  // the driver alive and working.
  EXPECT_EQ(m_piDriver->nExternalRelease(), 1);
  // Cleared so the fixture's TearDown does not release the driver a second time.
  m_piDriver = nullptr;
  const int nConnection = Open();
  EXPECT_EQ(Value(nConnection, L"SELECT 6 * 7"), "42");
  int nStatement = 0;
  // A result and a connection still open when the interface goes.
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, nConnection, L"SELECT 1", nullptr, 0), 1);
  const std::string strId = Value(nConnection, L"SELECT CONNECTION_ID()");
  // Its last release ends the driver and everything it held.
  EXPECT_EQ(m_piSQL->nExternalRelease(), 0);
  m_piSQL = nullptr;
  EXPECT_FALSE(bSessionThere(strId, false));
  // Stopping native access still succeeds after the driver ended through its interface.
  EXPECT_EQ(m_harness.nStopNativeAccess(nullptr), 1);
}

TEST_F(DriverSQLServer, EightThreadsCallAtOnceOnTheirOwnAndOnASharedConnection) {
  const int nShared = Open();
  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  // Workers write only their own slot of aFirstFailure, so that vector needs no lock; the shared
  // failure count is atomic.
  std::atomic<int> nFailures{0};
  std::vector<std::string> aFirstFailure(kThreads);
  auto worker = [&](int nThread) {
    int nOwn = 0;
    if (!m_piSQL->bOpenConnection(&nOwn, m_piHost)) {
      ++nFailures;
      aFirstFailure[nThread] = "open";
      return;
    }
    for (int nRound = 0; nRound < kRounds; ++nRound) {
      for (int nConnection : {nOwn, nShared}) {
        // Thread and round choose 1 to 3 rows. Thread 2 in round 4 asks for id <= 1, since (2+4)%3
        // is 0; thread 1 in round 0 asks for id <= 2.
        const std::wstring strQuery = L"SELECT id, name FROM " + m_wstrTable + L" WHERE id <= " +
                                      std::to_wstring(1 + (nThread + nRound) % 3) +
                                      L" ORDER BY id";
        int nStatement = 0;
        int nRows = 0;
        bool bOk = m_piSQL->bExecute(&nStatement, nConnection, strQuery.c_str(), nullptr, 0) &&
                   nStatement > 0;
        while (bOk && m_piSQL->bFetch(nConnection, nStatement, 0)) {
          CAny clId;
          bOk = m_piSQL->bGetValue(&clId, nConnection, nStatement, 1, 0) &&
                TextOf(clId) == std::to_string(nRows + 1);
          ++nRows;
        }
        bOk = bOk && nRows == 1 + (nThread + nRound) % 3;
        // Freed even after a failure, so that handle does not stay live while the other threads go
        // on.
        m_piSQL->bFreeStmt(nConnection, nStatement, 0);
        if (!bOk) {
          ++nFailures;
          if (aFirstFailure[nThread].empty())
            aFirstFailure[nThread] = "round " + std::to_string(nRound);
        }
      }
    }
    if (!m_piSQL->bCloseConnection(nOwn)) ++nFailures;
  };
  std::vector<std::thread> aThreads;
  for (int i = 0; i < kThreads; ++i) aThreads.emplace_back(worker, i);
  for (std::thread& t : aThreads) t.join();
  EXPECT_EQ(nFailures.load(), 0);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(aFirstFailure[i], "") << "thread " << i;
  // The shared connection is closed last, after every thread has joined.
  EXPECT_EQ(m_piSQL->bCloseConnection(nShared), 1);
  // Every handle is closed: the driver holds no connection of these any
  // more (the fixture's end checks the descriptions came back).
  EXPECT_EQ(m_piHost->nAddRefCalls(), m_piHost->nReleaseCalls());
}

}  // namespace
