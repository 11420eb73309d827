// The MariaDB statement against the fixture's server: its column table and
// its cells equal what the client library itself reads for every MariaDB
// type; DECIMAL and UNSIGNED columns get items that hold their extremes;
// fetching ends with success and end-of-data; seeks count rows from 0; a
// multi-statement text whose later statement fails fails; bad column
// numbers, a missing table and a query over max_allowed_packet are errors; a
// result described as the one before keeps its column table, no other does.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/function_loader.h"
#include "driver/na_error.h"
#include "kq230/tab_val_parser.h"
#include "items/convert_variant.h"
#include "mariadb/mysql_connection.h"
#include "mariadb/mysql_driver.h"
#include "mariadb/mysql_statement.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/driver_server_fixture.h"
#include "tests/mariadb/server_session.h"
#include "tests/support/utf8_reference.h"
#include "tests/values/bound_values.h"
#include "values/any.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// An ASCII text as wide text.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string WithoutDashes(std::string s) {
  std::erase(s, '-');
  return s;
}

// One column of the every-type table.
struct TypeCase {
  const char* name;        // the column's name
  const char* definition;  // its SQL type
  const char* extreme;     // the value of the first row (SQL)
  eNA_ITEMTYPE item;       // the item type it must get
  int digits;              // DECIMAL: integer digits; else -1 (not checked)
  bool dateText;           // the holder's text drops the "-"
  bool compareText;        // the holder's text must equal the client's cell
};

const TypeCase kTypes[] = {
    {"ti", "TINYINT", "-128", NA_IT_I1, -1, false, true},
    {"tiu", "TINYINT UNSIGNED", "255", NA_IT_UI1, -1, false, true},
    {"si", "SMALLINT", "-32768", NA_IT_I2, -1, false, true},
    {"siu", "SMALLINT UNSIGNED", "65535", NA_IT_UI2, -1, false, true},
    {"mi", "MEDIUMINT", "-8388608", NA_IT_I4, -1, false, true},
    {"miu", "MEDIUMINT UNSIGNED", "16777215", NA_IT_UI4, -1, false, true},
    {"i", "INT", "-2147483648", NA_IT_I4, -1, false, true},
    {"iu", "INT UNSIGNED", "4294967295", NA_IT_UI4, -1, false, true},
    {"bi", "BIGINT", "-9223372036854775808", NA_IT_I8, -1, false, true},
    {"biu", "BIGINT UNSIGNED", "18446744073709551615", NA_IT_UI8, -1, false, true},
    {"d3", "DECIMAL(3,0)", "999", NA_IT_I2, 3, false, true},
    {"d4", "DECIMAL(4,0)", "-9999", NA_IT_I2, 4, false, true},
    {"d5", "DECIMAL(5,0)", "99999", NA_IT_I4, 5, false, true},
    {"d9", "DECIMAL(9,0)", "999999999", NA_IT_I4, 9, false, true},
    {"d10", "DECIMAL(10,0)", "9999999999", NA_IT_I8, 10, false, true},
    {"d18", "DECIMAL(18,0)", "-999999999999999999", NA_IT_I8, 18, false, true},
    {"d19", "DECIMAL(19,0)", "9999999999999999999", NA_IT_DECIMAL, 19, false, true},
    {"d19u", "DECIMAL(19,0) UNSIGNED", "9999999999999999999", NA_IT_UI8, 19, false, true},
    {"d20", "DECIMAL(20,0)", "99999999999999999999", NA_IT_DECIMAL, 20, false, true},
    {"d9u", "DECIMAL(9,0) UNSIGNED", "999999999", NA_IT_I4, 9, false, true},
    {"d102u", "DECIMAL(10,2) UNSIGNED", "99999999.99", NA_IT_MONETAIRE, 8, false, true},
    {"d102n", "DECIMAL(10,2)", "-12345678.99", NA_IT_MONETAIRE, 8, false, true},
    {"d3010n", "DECIMAL(30,10)", "-12345678901234567890.0123456789", NA_IT_DECIMAL, 20, false,
     true},
    {"fl", "FLOAT", "1.5", NA_IT_R4, -1, false, true},
    {"db", "DOUBLE", "-2.25e300", NA_IT_R8, -1, false, false},
    {"dt", "DATE", "'2024-02-29'", NA_IT_DATE8, -1, true, true},
    {"dtm", "DATETIME", "'9999-12-31 23:59:59'", NA_IT_DATETIME, -1, true, true},
    {"ts", "TIMESTAMP NULL", "'2038-01-19 03:14:07'", NA_IT_DATETIME, -1, true, true},
    {"tm", "TIME", "'-838:59:59'", NA_IT_TIMELENGHT, -1, false, true},
    {"yr", "YEAR", "2155", NA_IT_UI2, -1, false, true},
    {"bt", "BIT(9)", "b'100000001'", NA_IT_UI2, -1, false, false},
    {"l1", "VARCHAR(20) CHARACTER SET latin1", "'àéîõü ÿ'", NA_IT_UNICODE, -1, false, true},
    {"u8", "VARCHAR(20) CHARACTER SET utf8mb4", "'a\xF0\x9D\x84\x9E\xF0\x9F\x98\x80z'",
     NA_IT_UNICODE, -1, false, true},
    {"ch", "CHAR(3) CHARACTER SET utf8mb4", "'xyz'", NA_IT_UNICODE, -1, false, true},
    {"bl", "BLOB", "x'00FF10'", NA_IT_MEMOBINAIRE, -1, false, false},
    {"tx", "TEXT CHARACTER SET utf8mb4", "'t\xF0\x9F\x98\x80xt'", NA_IT_MEMOUNICODE, -1, false,
     true},
    {"vb", "VARBINARY(8)", "x'0001FE'", NA_IT_BINAIRE, -1, false, false},
};

// The largest number of integer digits an item type holds whole.
int MaxDigits(eNA_ITEMTYPE e) {
  switch (e) {
    case NA_IT_I1: case NA_IT_UI1: return 2;
    case NA_IT_I2: case NA_IT_UI2: return 4;
    case NA_IT_I4: case NA_IT_UI4: return 9;
    case NA_IT_I8: return 18;
    case NA_IT_UI8: return 19;
    case NA_IT_MONETAIRE: return 18;
    case NA_IT_DECIMAL: return 38;
    default: return 0;
  }
}

class MySQLStatement : public DriverServerTest {
 protected:
  MySQLStatement() : DriverServerTest(L"Connection=statements") {}
  void TearDown() override {
    for (CMySQLStatementSQL* p : m_statements) p->nRelease();
    m_statements.clear();
    DriverServerTest::TearDown();
  }

  CMySQLStatementSQL* NewStatement() {
    CMySQLStatementSQL* p =
        CMySQLStatementSQL::s_pclAllocStatementSQL(m_session.pclConnection(), m_pclError);
    EXPECT_NE(p, nullptr);
    p->AddRef();
    m_statements.push_back(p);
    return p;
  }
  // The every-type table: the extremes in row 1, NULLs in row 2. Each test
  // has its own (tests run at the same time on one server).
  void CreateTypesTable(const std::string& table) {
    std::string body = "k INT PRIMARY KEY", values = "1", nulls = "2";
    for (const TypeCase& c : kTypes) {
      body += std::string(", ") + c.name + " " + c.definition;
      values += std::string(", ") + c.extreme;
      nulls += ", NULL";
    }
    CreateTable(table, body);
    ASSERT_TRUE(m_session.bRun("INSERT INTO " + table + " VALUES (" + values + "), (" + nulls +
                               ")"));
  }
  // The client library's fields of a query, read on the session's handle.
  struct ClientField {
    std::string name, table, nameInTable;
    unsigned long length, maxLength;
    unsigned int flags, decimals, charset;
    int type;
  };
  std::vector<ClientField> ClientFields(const std::string& sql) {
    MYSQL* h = m_session.pclConnection()->pGetHandle();
    std::vector<ClientField> out;
    EXPECT_EQ(__mysql_real_query(h, sql.data(), sql.size()), 0) << __mysql_error(h);
    MYSQL_RES* res = __mysql_store_result(h);
    if (res == nullptr) return out;
    unsigned int n = __mysql_num_fields(res);
    MYSQL_FIELD* f = __mysql_fetch_fields(res);
    for (unsigned int i = 0; i < n; ++i)
      out.push_back({f[i].name, f[i].org_table, f[i].org_name, f[i].length, f[i].max_length,
                     f[i].flags, f[i].decimals, f[i].charsetnr, static_cast<int>(f[i].type)});
    __mysql_free_result(res);
    return out;
  }
  // The cell of the current row through the statement's own holder (wide
  // text), as UTF-8.
  std::string Text(CMySQLStatementSQL* p, unsigned int column) {
    CAny v;
    EXPECT_EQ(p->bGetValue(&v, column, 0), 1) << m_pclError->StringDump().pszGet();
    return ValueText(v);
  }
  std::optional<std::string> Raw(CMySQLStatementSQL* p, unsigned int column) {
    unsigned char* cell = nullptr;
    unsigned int n = 0;
    EXPECT_EQ(p->bGetValue(&cell, &n, column), 1);
    if (cell == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<char*>(cell), n);
  }

  std::vector<CMySQLStatementSQL*> m_statements;
};

TEST_F(MySQLStatement, FieldRecordsAreReadWithTheLoadedLibrarysLayout) {
  // Connector/C calls itself 3.x yet gives the 4.1 records.
  EXPECT_EQ(CMySQLStatementSQL::s_nFieldRecordSize(), static_cast<int>(sizeof(MYSQL_FIELD)));
  EXPECT_EQ(sizeof(MYSQL_FIELD), 84u);
}

TEST_F(MySQLStatement, ColumnFactsEqualTheClientsFieldsForEveryType) {
  CreateTypesTable("kq_stmt_types_facts");
  const std::string select = "SELECT * FROM kq_stmt_types_facts ORDER BY k";
  std::vector<ClientField> client = ClientFields(select);
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(Widen(select).c_str(), nullptr, 0), 1)
      << m_pclError->StringDump().pszGet();
  int count = 0;
  p->bGetColumnNbr(&count, 0);
  ASSERT_EQ(count, static_cast<int>(client.size()));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(client[i].name);
    CNAColumnSQL* c = p->pclGetNAColumnSQL(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Utf8(c->pszGetName()), client[i].name);
    EXPECT_EQ(Utf8(c->pszGetTableName()), client[i].table);
    EXPECT_EQ(Utf8(c->pszGetNameInTable()), client[i].nameInTable);
    EXPECT_EQ(c->nGetNativeTypeCode(), client[i].type);
    EXPECT_EQ(c->llGetLength(), static_cast<long long>(client[i].length != 0
                                                           ? client[i].length
                                                           : client[i].maxLength));
    EXPECT_EQ(c->dwGetFieldFlags(), client[i].flags);
    EXPECT_EQ(c->nGetCharsetNumber(), static_cast<int>(client[i].charset));
    EXPECT_EQ(c->nGetDecimalDigits(), static_cast<int>(client[i].decimals));
  }
}

TEST_F(MySQLStatement, EveryTypeGetsAnItemThatHoldsItsExtremes) {
  CreateTypesTable("kq_stmt_types_items");
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"SELECT * FROM kq_stmt_types_items", nullptr, 0), 1);
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    const TypeCase& c = kTypes[i];
    SCOPED_TRACE(c.definition);
    CNAColumnSQL* col = p->pclGetNAColumnSQL(static_cast<int>(i) + 1);
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->eGetItemType(), c.item);
    if (c.digits >= 0) {
      EXPECT_EQ(col->nGetIntegerDigits(), c.digits);
      EXPECT_LE(c.digits, MaxDigits(col->eGetItemType()));
    }
  }
}

TEST_F(MySQLStatement, CellsEqualTheClientsCellsForEveryTypeAndNull) {
  CreateTypesTable("kq_stmt_types_cells");
  const std::string select = "SELECT * FROM kq_stmt_types_cells ORDER BY k";
  std::vector<ServerSession::Row> rows = m_session.Rows(select);
  ASSERT_EQ(rows.size(), 2u);
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(Widen(select).c_str(), nullptr, 0), 1);
  EXPECT_EQ(p->llGetRowCount(), 2);
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(p->bFetch(0), 1);
    ASSERT_FALSE(p->bIsEndOfData());
    for (size_t i = 0; i < std::size(kTypes); ++i) {
      const TypeCase& c = kTypes[i];
      SCOPED_TRACE(std::string(c.definition) + " row " + std::to_string(r));
      const unsigned int column = static_cast<unsigned int>(i) + 1;
      const std::optional<std::string>& expected = rows[r][column];
      EXPECT_EQ(Raw(p, column), expected);
      if (!expected.has_value()) {
        EXPECT_EQ(Text(p, column), "NULL");
      } else if (c.compareText) {
        EXPECT_EQ(Text(p, column), c.dateText ? WithoutDashes(*expected) : *expected);
      }
    }
  }
  ASSERT_EQ(p->bFetch(0), 1);
  EXPECT_TRUE(p->bIsEndOfData());
}

TEST_F(MySQLStatement, FourByteCharactersReachAUnicodeHolderWhole) {
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"SELECT CONCAT('a', _utf8mb4 x'F09D849E', 'z')", nullptr, 0), 1);
  ASSERT_EQ(p->bFetch(0), 1);
  CAny v;
  ASSERT_EQ(p->bGetValue(&v, 0, 0), 1);
  CXYString<wchar_t> s;
  v.__nFillString(s, nullptr);
  EXPECT_EQ(std::wstring(s.pszGet()), std::wstring(L"a\U0001D11Ez"));
  s.ReleaseDynStr();
}

TEST_F(MySQLStatement, FetchingPastTheLastRowSucceedsWithEndOfDataAndNoCurrentRow) {
  for (int store : {1, 0}) {
    SCOPED_TRACE(store ? "store mode" : "use mode");
    CMySQLStatementSQL* p = NewStatement();
    p->SetStoreMode(store);
    ASSERT_EQ(p->bExecuteDirect(L"SELECT 10 UNION ALL SELECT 11 UNION ALL SELECT 12", nullptr, 0),
              1);
    EXPECT_EQ(p->llGetRowCount(), store ? 3 : -1);  // a stream is not counted
    for (int r = 0; r < 3; ++r) {
      ASSERT_EQ(p->bFetch(0), 1);
      EXPECT_EQ(p->llGetCurrentRow(), r);
      EXPECT_EQ(Text(p, 0), std::to_string(10 + r));
    }
    EXPECT_EQ(p->bFetch(0), 1);
    EXPECT_TRUE(p->bIsEndOfData());
    EXPECT_EQ(p->llGetRowCount(), 3);
    m_pclError->Reset();
    CAny v;
    EXPECT_EQ(p->bGetValue(&v, 0, 0), 0);
    EXPECT_EQ(m_pclError->dwGetErrorId(), 7u);
    m_pclError->Reset();
    p->bReset();
  }
  // The connection serves the next text: nothing was left unread.
  EXPECT_EQ(m_session.FirstCells("SELECT 5"), std::vector<std::string>{"5"});
}

TEST_F(MySQLStatement, SeekingCountsRowsFromZero) {
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2", nullptr, 0), 1);
  struct Case {
    long long seek;
    const char* first;  // nullptr: end of data
    const char* next;
  };
  const Case cases[] = {{0, "0", "1"}, {1, "1", "2"}, {2, "2", nullptr}, {3, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seek);
    ASSERT_EQ(p->bDataSeek(c.seek), 1);
    for (const char* want : {c.first, c.next}) {
      ASSERT_EQ(p->bFetch(0), 1);
      if (want == nullptr) {
        EXPECT_TRUE(p->bIsEndOfData());
        break;
      }
      EXPECT_EQ(Text(p, 0), want);
    }
  }
}

// bFetchNext, the browse's read of the next row, against bFetch and seeks
// mixed in any order: the same rows, row numbers and end of data, in both
// modes (a stream's rows are bFetch's own road).
TEST_F(MySQLStatement, NextRowReadsGiveWhatFetchesAndSeeksGiveInEitherMode) {
  // 'n': bFetchNext, 'f': bFetch, a digit: seek to that row (store mode only).
  struct Case {
    const char* name;
    int store;
    const char* steps;
    std::vector<std::string> want;  // per read step: its cell, or "end"
  };
  const Case cases[] = {
      {"next reads only", 1, "nnnnn", {"10", "11", "12", "end", "end"}},
      {"next and fetch in turn", 1, "nfnf", {"10", "11", "12", "end"}},
      {"a seek back between next reads", 1, "nn0nnnn", {"10", "11", "10", "11", "12", "end"}},
      {"a seek past the rows", 1, "5nf", {"end", "end"}},
      {"a seek to the last row after the end", 1, "nnnn2n", {"10", "11", "12", "end", "12"}},
      {"a stream read by next reads", 0, "nfnn", {"10", "11", "12", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMySQLStatementSQL* p = NewStatement();
    p->SetStoreMode(c.store);
    ASSERT_EQ(p->bExecuteDirect(L"SELECT 10 UNION ALL SELECT 11 UNION ALL SELECT 12", nullptr, 0),
              1);
    size_t read = 0;
    long long row = -1;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step >= '0' && *step <= '9') {
        ASSERT_EQ(p->bDataSeek(*step - '0'), 1);
        row = *step - '0' - 1;
        continue;
      }
      ASSERT_EQ(*step == 'n' ? p->bFetchNext() : p->bFetch(0), 1);
      ASSERT_LT(read, c.want.size());
      const std::string& want = c.want[read++];
      if (want == "end") {
        EXPECT_TRUE(p->bIsEndOfData());
        row = p->llGetCurrentRow();
        continue;
      }
      EXPECT_FALSE(p->bIsEndOfData());
      EXPECT_EQ(p->llGetCurrentRow(), ++row);
      EXPECT_EQ(Raw(p, 0), want);
      EXPECT_EQ(p->nGetRowBytes(), 2);
    }
    EXPECT_EQ(read, c.want.size());
    p->bReset();
  }
  // The connection serves the next text: nothing was left unread.
  EXPECT_EQ(m_session.FirstCells("SELECT 5"), std::vector<std::string>{"5"});
}

// The rows read at once go with their result: a statement reset, or run
// again, never reads a row of the result before.
TEST_F(MySQLStatement, ANextRowReadAfterAResetOrAnotherTextReadsNothingOfTheResultBefore) {
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"SELECT 'a' UNION ALL SELECT 'b'", nullptr, 0), 1);
  ASSERT_EQ(p->bFetchNext(), 1);
  EXPECT_EQ(Raw(p, 0), "a");
  p->bReset();
  ASSERT_EQ(p->bFetchNext(), 1);
  EXPECT_TRUE(p->bIsEndOfData());
  ASSERT_EQ(p->bExecuteDirect(L"SELECT 'c'", nullptr, 0), 1);
  ASSERT_EQ(p->bFetchNext(), 1);
  EXPECT_EQ(Raw(p, 0), "c");
  ASSERT_EQ(p->bFetchNext(), 1);
  EXPECT_TRUE(p->bIsEndOfData());
  // A text without rows after it: no row at all.
  ASSERT_EQ(p->bExecuteDirect(L"DO 1", nullptr, 0), 1);
  ASSERT_EQ(p->bFetchNext(), 1);
  EXPECT_TRUE(p->bIsEndOfData());
}

TEST_F(MySQLStatement, AStreamedResultRefusesSeeks) {
  CMySQLStatementSQL* p = NewStatement();
  p->SetStoreMode(0);
  ASSERT_EQ(p->bExecuteDirect(L"SELECT 1", nullptr, 0), 1);
  EXPECT_EQ(p->bDataSeek(0), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), 38u);
}

TEST_F(MySQLStatement, AStatementWithoutRowsHasNoColumnsInBothModes) {
  CreateTable("kq_stmt_upd", "k INT");
  for (int store : {1, 0}) {
    CMySQLStatementSQL* p = NewStatement();
    p->SetStoreMode(store);
    ASSERT_EQ(p->bExecuteDirect(L"INSERT INTO kq_stmt_upd VALUES (1), (2)", nullptr, 0), 1);
    int count = -1;
    p->bGetColumnNbr(&count, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(p->llGetRowCount(), 0);
    unsigned long long affected = 0;
    EXPECT_EQ(p->bGetAffected_rows(&affected), 1);
    EXPECT_EQ(affected, 2u);
  }
}

// A write's text run as a write: the rows it changed (or, for a text that
// gives rows after all, the rows read, as any text run in store mode), and
// the statement reset after it, ready for any text, the connection in step.
TEST_F(MySQLStatement, AWriteCountsWhatItChangedAndLeavesTheStatementReset) {
  CreateTable("kq_stmt_write", "k INT PRIMARY KEY, v INT");
  struct Case {
    const char* sql;
    unsigned long long rows;
  };
  const Case kCases[] = {
      {"UPDATE kq_stmt_write SET v = v + 1 WHERE k <= 2", 2},
      {"DELETE FROM kq_stmt_write WHERE k = 3", 1},
      {"INSERT INTO kq_stmt_write VALUES (4, 0), (5, 0)", 2},
      {"UPDATE kq_stmt_write SET v = 1 WHERE k = 99", 0},
      {"SELECT 1 UNION ALL SELECT 2", 2},
      // Several statements: the last set's count, or the rows of the first
      // set that gives rows.
      {"DO 1; UPDATE kq_stmt_write SET v = v + 1", 3},
      {"UPDATE kq_stmt_write SET v = v + 1; SELECT 5", 1},
  };
  CMySQLStatementSQL* p = NewStatement();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    ASSERT_TRUE(m_session.bRun("DELETE FROM kq_stmt_write"));
    ASSERT_TRUE(m_session.bRun("INSERT INTO kq_stmt_write VALUES (1, 0), (2, 0), (3, 0)"));
    const std::string sql = c.sql;
    unsigned long long rows = 77;
    ASSERT_EQ(p->bRunWrite(sql.c_str(), sql.size(), &rows), 1)
        << m_pclError->StringDump().pszGet();
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(p->nGetColumnCount(), 0);
    EXPECT_EQ(p->llGetRowCount(), -1);
    EXPECT_TRUE(p->bIsEndOfData());
    EXPECT_EQ(m_session.FirstCells("SELECT 9"), std::vector<std::string>{"9"});
    ASSERT_EQ(p->bExecuteDirect(L"SELECT 6", nullptr, 0), 1) << m_pclError->StringDump().pszGet();
    ASSERT_EQ(p->bFetch(0), 1);
    EXPECT_EQ(Text(p, 0), "6");
    p->bReset();
  }
}

// A result still held when a write comes, its rows not all read in use mode
// or kept in store mode, is closed first: the write runs and is counted.
TEST_F(MySQLStatement, AWriteAfterAResultStillHeldClosesItFirst) {
  CreateTable("kq_stmt_write_held", "k INT PRIMARY KEY, v INT");
  ASSERT_TRUE(m_session.bRun("INSERT INTO kq_stmt_write_held VALUES (1, 0), (2, 0), (3, 0)"));
  for (int store : {1, 0}) {
    SCOPED_TRACE(store ? "store mode" : "use mode");
    CMySQLStatementSQL* p = NewStatement();
    p->SetStoreMode(store);
    ASSERT_EQ(p->bExecuteDirect(L"SELECT k FROM kq_stmt_write_held ORDER BY k", nullptr, 0), 1)
        << m_pclError->StringDump().pszGet();
    ASSERT_EQ(p->bFetch(0), 1);
    const std::string sql = "UPDATE kq_stmt_write_held SET v = v + 1 WHERE k >= 2";
    unsigned long long rows = 0;
    ASSERT_EQ(p->bRunWrite(sql.c_str(), sql.size(), &rows), 1)
        << m_pclError->StringDump().pszGet();
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(p->nGetColumnCount(), 0);
    EXPECT_EQ(m_session.FirstCells("SELECT SUM(v) FROM kq_stmt_write_held"),
              std::vector<std::string>{store ? "2" : "4"});
  }
}

// A write the server refuses, alone or after a statement that ran, is its
// error with its native code and no count; the statement runs the next
// write.
TEST_F(MySQLStatement, ARefusedWriteIsTheServersErrorAndTheNextWriteRuns) {
  CreateTable("kq_stmt_write_refused", "k INT PRIMARY KEY");
  struct Case {
    const char* sql;
    unsigned int native;
  };
  const Case kCases[] = {
      {"UPDATE kq_stmt_missing_table SET k = 1", 1146},
      {"INSERT INTO kq_stmt_write_refused VALUES (1), (1)", 1062},
      {"DO 1; DELETE FROM kq_stmt_missing_table", 1146},
      {"UPDATE kq_stmt_write_refused SET k = k WHERE", 1064},
  };
  CMySQLStatementSQL* p = NewStatement();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    m_pclError->Reset();
    const std::string sql = c.sql;
    unsigned long long rows = 77;
    EXPECT_EQ(p->bRunWrite(sql.c_str(), sql.size(), &rows), 0);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), c.native);
    const std::string next = "DELETE FROM kq_stmt_write_refused";
    ASSERT_EQ(p->bRunWrite(next.c_str(), next.size(), &rows), 1)
        << m_pclError->StringDump().pszGet();
    EXPECT_EQ(m_session.FirstCells("SELECT 9"), std::vector<std::string>{"9"});
  }
}

TEST_F(MySQLStatement, TheFirstResultSetWithRowsIsTheResult) {
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"DO 1; SELECT 7; SELECT 8", nullptr, 0), 1)
      << m_pclError->StringDump().pszGet();
  ASSERT_EQ(p->bFetch(0), 1);
  EXPECT_EQ(Text(p, 0), "7");
  EXPECT_EQ(m_session.FirstCells("SELECT 9"), std::vector<std::string>{"9"});
}

TEST_F(MySQLStatement, AMultiStatementTextWhoseSecondStatementFailsFails) {
  for (int store : {1, 0}) {
    SCOPED_TRACE(store ? "store mode" : "use mode");
    m_pclError->Reset();
    CMySQLStatementSQL* p = NewStatement();
    p->SetStoreMode(store);
    int ok = p->bExecuteDirect(L"SELECT 1; SELECT * FROM kq_stmt_missing_table", nullptr, 0);
    if (!store && ok) {
      ASSERT_EQ(p->bFetch(0), 1);  // the first set's row
      ok = p->bFetch(0);           // its end: the failed statement after it
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(m_pclError->dwGetErrorId(), 22u);
    EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), 1146u);
    p->bReset();
    EXPECT_EQ(m_session.FirstCells("SELECT 2"), std::vector<std::string>{"2"});
  }
}

TEST_F(MySQLStatement, AStoreModeResultsAffectedRowsAreItsRowsAndALaterSeekFindsThem) {
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3", nullptr, 0), 1);
  unsigned long long affected = 0;
  EXPECT_EQ(p->bGetAffected_rows(&affected), 1);
  EXPECT_EQ(affected, 3u);
  // Every row read, then one sought again.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(p->bFetch(0), 1);
  EXPECT_TRUE(p->bIsEndOfData());
  ASSERT_EQ(p->bDataSeek(1), 1);
  ASSERT_EQ(p->bFetch(0), 1);
  EXPECT_EQ(Text(p, 0), "2");
}

TEST_F(MySQLStatement, RowsReadAtOnceGiveEveryCellWhateverItsLengthPrefixAndTheNullsAround) {
  // The server writes a cell's length in one byte below 251, in three
  // below 65,536, in four above, and a NULL as one byte: cells on each side
  // of each step, NULLs between them, and rows enough to move the block
  // they are read into, each cell compared with what was asked.
  const unsigned kLengths[] = {0, 1, 250, 251, 65535, 65536, 70000};
  std::wstring query;
  std::vector<std::vector<std::optional<std::string>>> want;
  for (int nRow = 0; nRow < 6; ++nRow) {
    if (nRow > 0) query += L" UNION ALL ";
    query += L"SELECT ";
    std::vector<std::optional<std::string>> row;
    for (size_t i = 0; i < std::size(kLengths); ++i) {
      if (i > 0) query += L", ";
      // A NULL wherever row and column meet on every third place.
      if ((static_cast<size_t>(nRow) + i) % 3 == 0) {
        query += L"NULL";
        row.push_back(std::nullopt);
        continue;
      }
      const char c = static_cast<char>('a' + (nRow + static_cast<int>(i)) % 26);
      query += L"REPEAT('" + std::wstring(1, static_cast<wchar_t>(c)) + L"', " +
               std::to_wstring(kLengths[i]) + L")";
      row.push_back(std::string(kLengths[i], c));
    }
    want.push_back(row);
  }
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(query.c_str(), nullptr, 0), 1) << m_pclError->StringDump().pszGet();
  ASSERT_EQ(p->llGetRowCount(), static_cast<long long>(want.size()));
  for (size_t r = 0; r < want.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(p->bFetch(0), 1);
    ASSERT_FALSE(p->bIsEndOfData());
    for (size_t i = 0; i < want[r].size(); ++i) {
      SCOPED_TRACE(i);
      // (Compared whole, told short: a cell of 70,000 bytes is no message.)
      const std::optional<std::string> got = Raw(p, static_cast<unsigned int>(i));
      EXPECT_TRUE(got == want[r][i]) << (got ? std::to_string(got->size()) + " bytes" : "NULL");
    }
  }
}

TEST_F(MySQLStatement, RowsThatBreakOffWithTheServersErrorFailTheTextInStoreMode) {
  // Rows 1 and 2 go out before row 3's subquery finds two rows: the text
  // fails whole, as no rows, and the connection serves the next one.
  CreateTable("kq_stmt_break", "k INT PRIMARY KEY");
  ASSERT_TRUE(m_session.bRun("INSERT INTO kq_stmt_break VALUES (1), (2), (3)"));
  CMySQLStatementSQL* p = NewStatement();
  EXPECT_EQ(p->bExecuteDirect(L"SELECT t.k, (SELECT s.k FROM kq_stmt_break s WHERE s.k < t.k) "
                              L"FROM kq_stmt_break t",
                              nullptr, 0),
            0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), 22u);
  EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), 1242u);
  EXPECT_EQ(p->llGetRowCount(), -1);
  p->bReset();
  EXPECT_EQ(m_session.FirstCells("SELECT 3"), std::vector<std::string>{"3"});
}

TEST_F(MySQLStatement, AConnectionKilledWhileItsRowsAreReadFailsTheTextAsALostLink) {
  // Rows of 20,000 bytes, each sent as it is made, one every 50 ms: the
  // kill, from a second connection of the same account, falls while the
  // rows are being read at once, and the result goes before the lost link
  // closes the handle it came from.
  const std::vector<std::string> id = m_session.FirstCells("SELECT CONNECTION_ID()");
  ASSERT_EQ(id.size(), 1u);
  ServerSession killer;
  ASSERT_TRUE(killer.bOpen(L"killer"));
  auto killed = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return killer.bRun("KILL CONNECTION " + id[0]);
  });
  CMySQLStatementSQL* p = NewStatement();
  EXPECT_EQ(p->bExecuteDirect(L"SELECT seq, REPEAT('x', 20000), SLEEP(0.05) FROM seq_1_to_200",
                              nullptr, 0),
            0);
  ASSERT_TRUE(killed.get());
  EXPECT_EQ(m_pclError->dwGetErrorId(), 22u);
  const unsigned int nNative = m_pclError->dwGetDataBaseErrorCode();
  EXPECT_TRUE(nNative == 2013u || nNative == 2006u || nNative == 1927u) << nNative;
  EXPECT_EQ(p->llGetRowCount(), -1);
  p->bReset();
}

TEST_F(MySQLStatement, AMissingTableIsTheServersErrorWithItsNativeCode) {
  CMySQLStatementSQL* p = NewStatement();
  EXPECT_EQ(p->bExecuteDirect(L"SELECT * FROM kq_stmt_missing_table", nullptr, 0), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), 22u);
  EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), 1146u);
  const std::wstring dump = m_pclError->StringDump().pszGet();
  EXPECT_NE(dump.find(L"kq_stmt_missing_table"), std::wstring::npos) << "the query dump";
}

TEST_F(MySQLStatement, ColumnsOutsideTheResultAreErrorsNotReads) {
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"SELECT 1, 2", nullptr, 0), 1);
  ASSERT_EQ(p->bFetch(0), 1);
  struct Case {
    int column;
    unsigned int error;
  };
  for (const Case& c : {Case{-1, 51u}, Case{2, 50u}, Case{1000000, 50u}}) {
    SCOPED_TRACE(c.column);
    m_pclError->Reset();
    EXPECT_EQ(p->pclGetNAColumnSQL(c.column), nullptr);
    EXPECT_EQ(m_pclError->dwGetErrorId(), c.error);
    m_pclError->Reset();
    CAny v;
    EXPECT_EQ(p->bGetValue(&v, static_cast<unsigned int>(c.column), 0), 0);
    EXPECT_EQ(m_pclError->dwGetErrorId(), c.error);
    m_pclError->Reset();
    unsigned char* cell = nullptr;
    unsigned int n = 0;
    EXPECT_EQ(p->bGetValue(&cell, &n, static_cast<unsigned int>(c.column)), 0);
    EXPECT_EQ(m_pclError->dwGetErrorId(), c.error);
    m_pclError->Reset();
    const unsigned char* raw = reinterpret_cast<const unsigned char*>("x");
    EXPECT_EQ(p->bGetRawCell(static_cast<unsigned int>(c.column), &raw, &n), 0);
    EXPECT_EQ(m_pclError->dwGetErrorId(), c.error);
    EXPECT_EQ(raw, nullptr);
  }
}

TEST_F(MySQLStatement, WithoutACurrentRowTheRowsCellsAreAnErrorNotARead) {
  // Before the first fetch, after the last row, after a seek (which
  // leaves no row until the next fetch): no cells, user error 7, no bytes.
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"SELECT 'abc', 'de'", nullptr, 0), 1);
  auto expectNoRow = [&](const char* pszWhen) {
    SCOPED_TRACE(pszWhen);
    m_pclError->Reset();
    const char* const* ppCells = nullptr;
    const unsigned long* pnLengths = nullptr;
    EXPECT_EQ(p->bGetRowCells(&ppCells, &pnLengths), 0);
    EXPECT_EQ(m_pclError->dwGetErrorId(), 7u);
    EXPECT_EQ(ppCells, nullptr);
    m_pclError->Reset();
    const unsigned char* pCell = reinterpret_cast<const unsigned char*>("x");
    unsigned int n = 0;
    EXPECT_EQ(p->bGetRawCell(0, &pCell, &n), 0);
    EXPECT_EQ(m_pclError->dwGetErrorId(), 7u);
    EXPECT_EQ(pCell, nullptr);
    EXPECT_EQ(p->nGetRowBytes(), 0);
  };
  expectNoRow("before the first fetch");
  ASSERT_EQ(p->bFetch(0), 1);
  const unsigned char* pCell = nullptr;
  unsigned int n = 0;
  ASSERT_EQ(p->bGetRawCell(1, &pCell, &n), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pCell), n), "de");
  EXPECT_EQ(p->nGetRowBytes(), 5);
  ASSERT_EQ(p->bDataSeek(0), 1);
  expectNoRow("after a seek");
  ASSERT_EQ(p->bFetch(0), 1);
  ASSERT_EQ(p->bFetch(0), 1);
  ASSERT_EQ(p->bIsEndOfData(), 1);
  expectNoRow("after the last row");
}

TEST_F(MySQLStatement, ARowsBytesAreTheSumOfItsCellsLengthsWhateverItsColumnCount) {
  // Column counts on either side of each step of four the sum takes, a
  // NULL cell counting nothing; no row, no bytes.
  // Rows read at once tell the sum their append worked out, streamed rows
  // are summed when asked: both the same.
  CMySQLStatementSQL* p = NewStatement();
  EXPECT_EQ(p->nGetRowBytes(), 0);
  for (int bStream : {0, 1}) {
    for (int nColumns : {1, 3, 4, 5, 7, 8, 9}) {
      SCOPED_TRACE(std::to_string(nColumns) + " columns" + (bStream ? ", streamed" : ", stored"));
      p->SetStreamMode(bStream);
      std::wstring strQuery = L"SELECT ";
      int nWant = 0;
      for (int i = 0; i < nColumns; ++i) {
        if (i > 0) strQuery += L", ";
        // Cell i holds i + 1 characters, the third is NULL.
        if (i == 2) {
          strQuery += L"NULL";
        } else {
          strQuery += L"'" + std::wstring(static_cast<size_t>(i + 1), L'x') + L"'";
          nWant += i + 1;
        }
      }
      ASSERT_EQ(p->bExecuteDirect(strQuery.c_str(), nullptr, 0), 1)
          << m_pclError->StringDump().pszGet();
      ASSERT_EQ(p->bFetch(0), 1);
      EXPECT_EQ(p->nGetRowBytes(), nWant);
    }
  }
}

TEST_F(MySQLStatement, RowsColumnNamesAndRequestedValuesComeAsText) {
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(L"SELECT 'a' AS x, NULL AS y, 'c' AS z", nullptr, 0), 1);
  CAny list;
  ASSERT_EQ(p->bGetColumnList(&list, 0), 1);
  EXPECT_EQ(ValueText(list), "x\r\ny\r\nz");
  CAny row;
  EXPECT_EQ(p->bGetRow(&row, L";", 0, 0), 0);  // no current row yet
  EXPECT_EQ(m_pclError->dwGetErrorId(), 7u);
  ASSERT_EQ(p->bFetch(0), 1);
  for (int count : {0, 3, 7}) {
    ASSERT_EQ(p->bGetRow(&row, L";", count, 0), 1);
    EXPECT_EQ(ValueText(row), "a;;c");
  }
  ASSERT_EQ(p->bGetRow(&row, L";", 2, 0), 1);
  EXPECT_EQ(ValueText(row), "a;");
  CAny value;
  CMySQLStatementSQL* q = NewStatement();
  ASSERT_EQ(q->bGetRequestedValue(&value, 1, L"SELECT 1, 'two'"), 1);
  EXPECT_EQ(ValueText(value), "two");
  CAny untouched;
  untouched.SetI4(5);
  EXPECT_EQ(q->bGetRequestedValue(&untouched, 0, L"SELECT 1 FROM DUAL WHERE 0"), 1);
  EXPECT_EQ(ValueText(untouched), "5");
}

TEST(MySQLColumnTypes, ClientTypesMapToItemTypesAndSizes) {
  struct Case {
    const char* name;
    int type;
    long long length;
    int precision, decimals, charset, isUnsigned;
    eNA_ITEMTYPE item;
    int size;
  };
  const Case cases[] = {
      // BIT is the unsigned number of its bits, TIME a duration, YEAR a number.
      {"BIT(0)", 16, 0, 0, 0, 63, 0, NA_IT_UI1, 1},
      {"BIT(9)", 16, 9, 0, 0, 63, 0, NA_IT_UI2, 2},
      {"BIT(64)", 16, 64, 0, 0, 63, 0, NA_IT_UI8, 8},
      {"TIME(3)", 11, 14, 0, 3, 63, 0, NA_IT_TIMELENGHT, 8},
      {"YEAR", 13, 4, 0, 0, 63, 1, NA_IT_UI2, 2},
      {"VARCHAR(40000) utf8mb4", 253, 160000, 0, 0, 45, 0, NA_IT_MEMOUNICODE, 8},
      {"VARCHAR(100) latin1", 253, 100, 0, 0, 8, 0, NA_IT_TEXTE, 101},
      {"VARCHAR(10) utf8mb4", 253, 40, 0, 0, 45, 0, NA_IT_UNICODE, 82},
      {"VARCHAR(20000) utf8mb3 (2n past 65534)", 253, 60000, 0, 0, 33, 0, NA_IT_MEMOUNICODE, 8},
      // Strings of the binary character set: their bytes after a 16-bit
      // length, as a table's binary column; past that length a binary memo.
      {"VARBINARY(10)", 253, 10, 0, 0, 63, 0, NA_IT_BINAIRE, 12},
      {"BINARY(6)", 254, 6, 0, 0, 63, 0, NA_IT_BINAIRE, 8},
      {"VARBINARY(65533)", 253, 65533, 0, 0, 63, 0, NA_IT_BINAIRE, 65535},
      {"VARBINARY(65534)", 253, 65534, 0, 0, 63, 0, NA_IT_MEMOBINAIRE, 8},
      {"binary string of no length", 253, 0, 0, 0, 63, 0, NA_IT_MEMOBINAIRE, 8},
      {"LONGBLOB", 251, 0xFFFFFFFFLL, 0, 0, 63, 0, NA_IT_MEMOBINAIRE, 8},
      {"TEXT latin1", 252, 65535, 0, 0, 8, 0, NA_IT_MEMOTEXTE, 8},
      {"TEXT utf8mb4", 252, 262140, 0, 0, 224, 0, NA_IT_MEMOUNICODE, 8},
      {"TINYINT UNSIGNED", 1, 3, 0, 0, 63, 1, NA_IT_UI1, 1},
      {"INT24 UNSIGNED", 9, 8, 0, 0, 63, 1, NA_IT_UI4, 4},
      {"ENUM", 247, 1, 0, 0, 45, 0, NA_IT_I4, 4},
      {"NULL", 6, 0, 0, 0, 63, 0, NA_IT_EMPTY, 0},
      {"DATE", 10, 10, 0, 0, 63, 0, NA_IT_DATE8, 9},
      {"DECIMAL(3,0)", 246, 4, 3, 0, 63, 0, NA_IT_I2, 2},
      {"DECIMAL(19,0) UNSIGNED", 246, 19, 19, 0, 63, 1, NA_IT_UI8, 8},
      {"DECIMAL(19,0)", 246, 20, 19, 0, 63, 0, NA_IT_DECIMAL, 9},
      // Past 38 digits (a SUM of wide decimals): every digit kept as text.
      {"DECIMAL(65,30)", 246, 67, 35, 30, 63, 0, NA_IT_TEXTE, 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eNA_ITEMTYPE e = NA_IT_EMPTY;
    int size = -1;
    CMySQLStatementSQL::s_ConvertItemType(&e, &size, c.type, c.length, c.precision, c.decimals,
                                          c.charset, c.isUnsigned);
    EXPECT_EQ(e, c.item);
    EXPECT_EQ(size, c.size);
  }
}

TEST(MySQLColumnTypes, DecimalIntegerDigitsCountTheSignAndPointOnlyWhenPresent) {
  struct Case {
    long long length;
    int decimals, isUnsigned, digits;
  };
  // DECIMAL(3,0), (20,0), (10,2), (10,2) UNSIGNED, (5,0) UNSIGNED, (30,10).
  const Case cases[] = {{4, 0, 0, 3}, {21, 0, 0, 20}, {12, 2, 0, 8},
                        {11, 2, 1, 8}, {5, 0, 1, 5},  {32, 10, 0, 20}};
  for (const Case& c : cases)
    EXPECT_EQ(CMySQLStatementSQL::s_nDecimalIntegerDigits(c.length, c.decimals, c.isUnsigned),
              c.digits)
        << c.length << "," << c.decimals;
}

TEST(MySQLColumnTypes, UnicodeCharacterSetsAreRecognisedByNumber) {
  for (int n : {12, 17, 33, 35, 45, 46, 54, 55, 56, 60, 61, 62, 76, 83, 90, 91, 99, 224, 2048})
    EXPECT_TRUE(CMySQLStatementSQL::s_bCharsetUnicode(n)) << n;
  for (int n : {0, 1, 8, 11, 13, 47, 63, 77, 84, 98})
    EXPECT_FALSE(CMySQLStatementSQL::s_bCharsetUnicode(n)) << n;
}

TEST_F(MySQLStatement, ParametersAreWrittenIntoTheTextAsLiterals) {
  CAny number, text, null;
  number.SetI4(-42);
  const wchar_t kQuoted[] = L"it's a \\ \U0001F600";
  text.__SetType(VX_PSTRW, 0);
  text.SetValueByte(kQuoted, static_cast<unsigned int>((std::size(kQuoted) - 1) * sizeof(wchar_t)));
  null.SetNull(true);
  const std::wstring sql = L"SELECT {n}, {t}, {z} IS NULL";
  const _stTabValMarqueur markers[] = {{&number, 7, 3, kTabValFlagUserParameter, L"n"},
                                       {&text, 12, 3, kTabValFlagUserParameter, L"t"},
                                       {nullptr, 17, 3, kTabValFlagUserParameter, L"z"}};
  CTabValParser parser{3, markers, 0, nullptr};
  CMySQLStatementSQL* p = NewStatement();
  ASSERT_EQ(p->bExecuteDirect(sql.c_str(), &parser, 0), 1) << m_pclError->StringDump().pszGet();
  ASSERT_EQ(p->bFetch(0), 1);
  EXPECT_EQ(Text(p, 0), "-42");
  EXPECT_EQ(Text(p, 1), Utf8(kQuoted));
  EXPECT_EQ(Text(p, 2), "1");
}

TEST_F(MySQLStatement, TheQueryDumpKeepsFiveThousandCharacters) {
  std::wstring sql = L"SELECT * FROM kq_stmt_missing_table WHERE a = '";
  sql.append(6000 - sql.size() - 1, L'b');
  sql += L"'";
  ASSERT_EQ(sql.size(), 6000u);
  CMySQLStatementSQL* p = NewStatement();
  EXPECT_EQ(p->bExecuteDirect(sql.c_str(), nullptr, 0), 0);
  const std::wstring dump = m_pclError->StringDump().pszGet();
  EXPECT_NE(dump.find(sql.substr(0, 5000)), std::wstring::npos);
  EXPECT_EQ(dump.find(sql.substr(0, 5001)), std::wstring::npos);
}

TEST_F(MySQLStatement, StatementNumbersFollowTheOrderOfConstruction) {
  CMySQLStatementSQL* a = NewStatement();
  CMySQLStatementSQL* b = NewStatement();
  CMySQLStatementSQL* c = NewStatement();
  EXPECT_EQ(b->nGetStatementNumber(), a->nGetStatementNumber() + 1);
  EXPECT_EQ(c->nGetStatementNumber(), b->nGetStatementNumber() + 1);
}

TEST_F(MySQLStatement, AQueryOverMaxAllowedPacketIsUserErrorTwentySixFirst) {
  const std::vector<std::string> limit =
      m_session.FirstCells("SELECT @@global.max_allowed_packet");
  ASSERT_EQ(limit.size(), 1u);
  const unsigned long long packet = std::stoull(limit[0]);
  std::string sql = "SELECT '";
  sql.append(static_cast<size_t>(packet) + 1024, 'a');
  sql += "'";
  CMySQLStatementSQL* p = NewStatement();
  EXPECT_EQ(p->bExecuteDirect(sql.c_str(), 0), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), 26u) << m_pclError->StringDump().pszGet();
  const std::wstring dump = m_pclError->StringDump().pszGet();
  EXPECT_NE(dump.find(std::to_wstring(packet)), std::wstring::npos) << dump;
  EXPECT_NE(dump.find(std::to_wstring(sql.size())), std::wstring::npos) << dump;
  EXPECT_NE(m_pclError->dwGetDataBaseErrorCode(), 0u);
  // The connection serves the next statement.
  m_pclError->Reset();
  CMySQLStatementSQL* q = NewStatement();
  ASSERT_EQ(q->bExecuteDirect(L"SELECT 3", nullptr, 0), 1) << m_pclError->StringDump().pszGet();
}

// A result described as the result before it (names, types, lengths,
// flags, character sets) takes that result's column table again, the
// shape with it; any other gets a table of its own, whose columns are the
// client's fields. A statement without rows in between (a write's UPDATE
// between two adds) leaves the table kept.
TEST_F(MySQLStatement, AResultDescribedAsTheOneBeforeKeepsItsColumnTableAndNoOtherDoes) {
  struct Step {
    const char* sql;
    bool rows;       // a result with rows
    bool sameShape;  // the columns' shape is the last result's with rows
  };
  const Step kSteps[] = {
      {"SELECT 1 AS a, 'x' AS b", true, false},
      {"SELECT 2 AS a, 'y' AS b", true, true},   // other values, same fields
      {"SELECT 2 AS a, 'yy' AS b", true, false},  // a longer column
      {"SELECT 2 AS c, 'yy' AS b", true, false},  // another name
      {"SELECT 2 AS c, 'yy' AS b, 3 AS d", true, false},  // one more column
      {"SELECT 2 AS c, 'yy' AS b", true, false},  // back to two: made again
      {"DO 1", false, false},
      {"SELECT 5 AS c, 'zz' AS b", true, true},  // a statement without rows between
      {"SELECT 5 AS c, CAST('zz' AS BINARY(2)) AS b", true, false},  // bytes
      {"SELECT 5 AS c, CAST(1 AS DECIMAL(5,1)) AS b", true, false},
      {"SELECT 6 AS c, CAST(1 AS DECIMAL(5,2)) AS b", true, false},  // decimals alone
      {"SELECT 7 AS c, CAST(2 AS DECIMAL(5,2)) AS b", true, true},
      {"SELECT 7 AS column_cc, CAST(2 AS DECIMAL(5,2)) AS b", true, false},  // a longer name
      {"SELECT 8 AS column_cd, CAST(2 AS DECIMAL(5,2)) AS b", true, false},  // its last byte
      {"SELECT 8 AS column_cd, CAST(2 AS DECIMAL(5,2)) AS b", true, true},
      {"SELECT 9 AS columnxcd, CAST(2 AS DECIMAL(5,2)) AS b", true, false},  // a middle byte
  };
  CMySQLStatementSQL* p = NewStatement();
  unsigned int nLastShape = 0;
  CNAColumnSQL* pclLastFirst = nullptr;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.sql);
    std::vector<ClientField> client;
    if (step.rows) client = ClientFields(step.sql);
    ASSERT_EQ(p->bExecuteDirect(Widen(step.sql).c_str(), nullptr, 0), 1)
        << m_pclError->StringDump().pszGet();
    int count = -1;
    p->bGetColumnNbr(&count, 0);
    ASSERT_EQ(count, static_cast<int>(client.size()));
    if (step.rows) {
      EXPECT_NE(p->nGetShapeSerial(), 0u);
      EXPECT_EQ(p->nGetShapeSerial() == nLastShape, step.sameShape);
      // The same table, not a copy (a new one may take a freed address).
      CNAColumnSQL* pclFirst = p->pclGetNAColumnSQL(0);
      if (step.sameShape) {
        EXPECT_EQ(pclFirst, pclLastFirst);
      }
      nLastShape = p->nGetShapeSerial();
      pclLastFirst = pclFirst;
      for (int i = 0; i < count; ++i) {
        CNAColumnSQL* c = p->pclGetNAColumnSQL(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Utf8(c->pszGetName()), client[i].name);
        EXPECT_EQ(c->nGetNativeTypeCode(), client[i].type);
        EXPECT_EQ(c->llGetLength(), static_cast<long long>(client[i].length));
        EXPECT_EQ(c->nGetCharsetNumber(), static_cast<int>(client[i].charset));
      }
      ASSERT_EQ(p->bFetch(0), 1);
      // The cells are this result's.
      EXPECT_EQ(Raw(p, 0), std::optional<std::string>(std::string(1, step.sql[7])));
    } else {
      EXPECT_NE(p->nGetShapeSerial(), nLastShape);
    }
    p->bReset();
  }
}

// A result without a column table never shows a shape number shown for
// another result: what was worked out for that one (a plan takes the
// number it asked for) never holds for it, whether the statement was reset
// in between or not.
TEST_F(MySQLStatement, AResultWithoutAColumnTableNeverShowsAShapeShownBefore) {
  for (const bool bReset : {true, false}) {
    SCOPED_TRACE(bReset ? "reset after each" : "never reset");
    CMySQLStatementSQL* p = NewStatement();
    std::vector<unsigned int> shown;
    for (const char* sql : {"DO 1", "DO 2", "SELECT 1 AS a", "DO 3", "SELECT 'x' AS b", "DO 4"}) {
      SCOPED_TRACE(sql);
      ASSERT_EQ(p->bExecuteDirect(Widen(sql).c_str(), nullptr, 0), 1)
          << m_pclError->StringDump().pszGet();
      const unsigned int nShape = p->nGetShapeSerial();
      EXPECT_EQ(std::count(shown.begin(), shown.end(), nShape), 0);
      shown.push_back(nShape);
      if (bReset) p->bReset();
    }
  }
}

// However the texts run (a write run with its count, a text run again
// without a reset, a text run after one, a reset alone), a result with
// columns never shows a shape number shown before for a result of other
// columns: a cell plan kept under that number would read cells that are
// not there. Results of the same columns in a row may share one.
TEST_F(MySQLStatement, AResultOfOtherColumnsNeverShowsAShapeShownBefore) {
  CreateTable("kq_stmt_shape_w", "k INT PRIMARY KEY AUTO_INCREMENT, v INT");
  enum class Run { kWrite, kBytes, kDirect, kReset };
  struct Step {
    Run run;
    const char* sql;
  };
  const Step kSteps[] = {
      {Run::kWrite, "INSERT INTO kq_stmt_shape_w (v) VALUES (1)"},
      {Run::kBytes, "INSERT INTO kq_stmt_shape_w (v) VALUES (2) RETURNING k, v"},
      {Run::kWrite, "UPDATE kq_stmt_shape_w SET v = v + 1"},
      {Run::kBytes, "INSERT INTO kq_stmt_shape_w (v) VALUES (3) RETURNING v"},
      {Run::kReset, nullptr},
      {Run::kBytes, "INSERT INTO kq_stmt_shape_w (v) VALUES (4) RETURNING k, v"},
      {Run::kWrite, "INSERT INTO kq_stmt_shape_w (v) VALUES (5) RETURNING k"},
      {Run::kWrite, "DELETE FROM kq_stmt_shape_w WHERE v = 5"},
      {Run::kBytes, "SELECT k, v, v AS w FROM kq_stmt_shape_w"},
      {Run::kDirect, "SELECT v FROM kq_stmt_shape_w"},
      {Run::kBytes, "DO 1"},
      {Run::kBytes, "SELECT k FROM kq_stmt_shape_w"},
      {Run::kReset, nullptr},
      {Run::kReset, nullptr},
      {Run::kBytes, "SELECT k, v FROM kq_stmt_shape_w"},
  };
  CMySQLStatementSQL* p = NewStatement();
  // Each number shown with the names of the columns it was shown for.
  std::vector<std::pair<unsigned int, std::string>> shown;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.sql != nullptr ? step.sql : "reset");
    const std::string sql = step.sql != nullptr ? step.sql : "";
    unsigned long long rows = 0;
    switch (step.run) {
      case Run::kWrite:
        ASSERT_EQ(p->bRunWrite(sql.c_str(), sql.size(), &rows), 1)
            << m_pclError->StringDump().pszGet();
        break;
      case Run::kBytes:
        ASSERT_EQ(p->bExecuteBytes(sql.c_str(), sql.size(), 0), 1)
            << m_pclError->StringDump().pszGet();
        break;
      case Run::kDirect:
        ASSERT_EQ(p->bExecuteDirect(Widen(sql.c_str()).c_str(), nullptr, 0), 1)
            << m_pclError->StringDump().pszGet();
        break;
      case Run::kReset:
        p->bReset();
        break;
    }
    int count = -1;
    p->bGetColumnNbr(&count, 0);
    std::string columns;
    for (int i = 0; i < count; ++i) {
      CNAColumnSQL* c = p->pclGetNAColumnSQL(i);
      ASSERT_NE(c, nullptr);
      columns += Utf8(c->pszGetName()) + ",";
    }
    const unsigned int nShape = p->nGetShapeSerial();
    EXPECT_NE(nShape, 0u);
    for (const auto& [nSeen, seenColumns] : shown) {
      if (nSeen == nShape) {
        EXPECT_EQ(seenColumns, columns);
      }
    }
    shown.emplace_back(nShape, columns);
  }
}

// The names a result's columns are read by are not all of what makes its
// column table: a column of another table, or another column of the table,
// under the same name and type gets a table of its own, which names them;
// so does a name that differs from the last one in any of its bytes.
TEST_F(MySQLStatement, AResultOfTheSameNamesFromAnotherTableOrColumnGetsATableOfItsOwn) {
  CreateTable("stmt_shape_ta", "k INT PRIMARY KEY, a INT, b INT");
  CreateTable("stmt_shape_tb", "k INT PRIMARY KEY, a INT, b INT");
  ASSERT_TRUE(m_session.bRun("INSERT INTO stmt_shape_ta VALUES (1, 2, 3)"));
  ASSERT_TRUE(m_session.bRun("INSERT INTO stmt_shape_tb VALUES (1, 4, 5)"));
  struct Step {
    const char* sql;
    bool sameShape;  // the columns' shape is the last result's
    const char* name;
    const char* table;
    const char* nameInTable;
  };
  const Step kSteps[] = {
      {"SELECT a AS x FROM stmt_shape_ta", false, "x", "stmt_shape_ta", "a"},
      {"SELECT a AS x FROM stmt_shape_ta", true, "x", "stmt_shape_ta", "a"},
      {"SELECT a AS x FROM stmt_shape_tb", false, "x", "stmt_shape_tb", "a"},  // its last byte
      {"SELECT b AS x FROM stmt_shape_tb", false, "x", "stmt_shape_tb", "b"},
      {"SELECT b AS x FROM stmt_shape_tb", true, "x", "stmt_shape_tb", "b"},
      // Names of two and three bytes that differ in their middle byte.
      {"SELECT b AS xay FROM stmt_shape_tb", false, "xay", "stmt_shape_tb", "b"},
      {"SELECT b AS xby FROM stmt_shape_tb", false, "xby", "stmt_shape_tb", "b"},
      {"SELECT b AS xy FROM stmt_shape_tb", false, "xy", "stmt_shape_tb", "b"},
      {"SELECT b AS xz FROM stmt_shape_tb", false, "xz", "stmt_shape_tb", "b"},
      {"SELECT b AS xz FROM stmt_shape_tb", true, "xz", "stmt_shape_tb", "b"},
      // Five bytes: a word, then the last one overlapping it.
      {"SELECT b AS abcde FROM stmt_shape_tb", false, "abcde", "stmt_shape_tb", "b"},
      {"SELECT b AS abcdf FROM stmt_shape_tb", false, "abcdf", "stmt_shape_tb", "b"},
      {"SELECT b AS abcdf FROM stmt_shape_tb", true, "abcdf", "stmt_shape_tb", "b"},
      // The table read under an alias: its name and column are the same,
      // and so is the table the column names.
      {"SELECT b AS abcdf FROM stmt_shape_tb AS t", true, "abcdf", "stmt_shape_tb", "b"},
      {"SELECT a AS abcdf FROM stmt_shape_tb AS t", false, "abcdf", "stmt_shape_tb", "a"},
      {"SELECT a AS abcdf FROM stmt_shape_ta AS t", false, "abcdf", "stmt_shape_ta", "a"},
  };
  CMySQLStatementSQL* p = NewStatement();
  unsigned int nLastShape = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.sql);
    ASSERT_EQ(p->bExecuteDirect(Widen(step.sql).c_str(), nullptr, 0), 1)
        << m_pclError->StringDump().pszGet();
    EXPECT_EQ(p->nGetShapeSerial() == nLastShape, step.sameShape);
    nLastShape = p->nGetShapeSerial();
    CNAColumnSQL* c = p->pclGetNAColumnSQL(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Utf8(c->pszGetName()), step.name);
    EXPECT_EQ(Utf8(c->pszGetTableName()), step.table);
    EXPECT_EQ(Utf8(c->pszGetNameInTable()), step.nameInTable);
    p->bReset();
  }
}

}  // namespace
}  // namespace kqtest
