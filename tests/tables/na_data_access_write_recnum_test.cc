// Writes by record number and the read-back after a modify, in process on
// the fixture's server: a table numbered by its automatic identifier takes
// modifies and deletes of numbers never read, a modify of another row than
// the record's leaves the record holding that row as stored, and only a
// table whose server sets values on UPDATE (generated columns, ON UPDATE
// clauses) costs a second statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/user_errors.h"
#include "statements/record_buffer.h"
#include "tests/mariadb/client_library.h"
#include "tests/tables/data_access_browse_fixture.h"

// The client library stays loaded for the whole program: what it keeps once
// loaded is no test's leak.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace kqtest {
namespace {

CAny WideText(const std::wstring& text) {
  CAny v;
  v.__SetType(VX_DSTRW, 0);
  v.SetValueByte(text.data(), static_cast<unsigned int>(text.size() * sizeof(wchar_t)));
  return v;
}

class DataAccessWriteRecNumTest : public DataAccessBrowseTest {
 protected:
  void OpenWith(std::vector<StandInItemDecl> items) {
    m_session.pclConnection()->SetCacheSize(100);
    m_piSource = CStandInDescription::pclNew(m_wtable.c_str(), items, 12);
    m_pclAccess = static_cast<CNADataAccess*>(
        m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
    m_pclAccess->AddRef();
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), m_wtable.c_str()), 1) << Dump();
  }
  CNAColumn* Column(const wchar_t* pszName) {
    return m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(pszName);
  }
  void Set(const wchar_t* pszName, const CAny& v) {
    CNAZBRecordBase* pclBuffer = m_pclAccess->pclGetRecordNoRef()->pclGetNAZBRecord();
    ASSERT_EQ(pclBuffer->SetItemValue(Column(pszName)->piGetItemNoRef(), &v), 1) << Dump();
  }
  std::string Value(const wchar_t* pszName) {
    CNAColumn* pclColumn = Column(pszName);
    if (!pclColumn->bDefinedInCurrent()) return "NULL";
    CAny v;
    EXPECT_EQ(pclColumn->bGetCurrentValue(&v, 0), 1);
    return ValueText(v);
  }
  std::vector<std::string> Table(const std::string& columns) {
    std::vector<std::string> rows;
    const std::string sql = "SELECT " + columns + " FROM " + m_table + " ORDER BY 1";
    for (const auto& row : m_session.Rows(sql)) {
      std::string line;
      for (const auto& cell : row) line += (line.empty() ? "" : ",") + (cell ? *cell : "NULL");
      rows.push_back(line);
    }
    return rows;
  }
};

TEST_F(DataAccessWriteRecNumTest, AnAutomaticIdentifierNumbersRowsForModifiesAndDeletesNeverRead) {
  struct Width {
    const char* sql;
    int type;
    int size;
  } const widths[] = {{"INT", NA_IT_IDAUTO4, 4}, {"BIGINT", NA_IT_IDAUTO, 8}};
  for (const Width& w : widths) {
    SCOPED_TRACE(w.sql);
    CreateTable(m_table, std::string("id ") + w.sql +
                             " NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NULL");
    ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " (name) VALUES ('a'),('b'),('c')"));
    OpenWith({Decl(L"id", w.type, w.size, kPrimary, false), Decl(L"name", NA_IT_UNICODE, 42)});
    Set(L"name", WideText(L"z"));
    EXPECT_EQ(m_pclAccess->bHModifie(2, 0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(m_pclAccess->bHSupprime(3, NA_LOCK_DEFAULT), 1) << Dump();
    // The number is the identifier's value, the same once read.
    EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    EXPECT_EQ(m_pclAccess->llGetRecNum(), 1);
    EXPECT_EQ(Table("id, name"), (std::vector<std::string>{"1,a", "2,z"}));
    Release();
  }
}

TEST_F(DataAccessWriteRecNumTest, AModifyOfAnotherRowByNumberLeavesTheRecordHoldingThatRow) {
  CreateTable(m_table,
              "id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NULL, "
              "g VARCHAR(30) AS (CONCAT(name, '!')) VIRTUAL");
  ASSERT_TRUE(
      m_session.bRun("INSERT INTO " + m_table + " (id, name) VALUES (1,'a'),(2,'b'),(3,'c')"));
  OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"name", NA_IT_UNICODE, 42),
            Decl(L"g", NA_IT_UNICODE, 62)});
  struct Case {
    const char* name;
    bool whole;  // bHEcrit (every column) rather than bHModifie (the changed ones)
    long long number;
    const wchar_t* value;
  } const cases[] = {{"modify", false, 2, L"x"}, {"write", true, 3, L"y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    Set(L"name", WideText(c.value));
    ASSERT_EQ(c.whole ? m_pclAccess->bHEcrit(c.number, 0, NA_LOCK_DEFAULT)
                      : m_pclAccess->bHModifie(c.number, 0, NA_LOCK_DEFAULT),
              1)
        << Dump();
    // The server's generated value of the row written, not of row 1.
    EXPECT_EQ(Value(L"id"), std::to_string(c.number));
    EXPECT_EQ(Value(L"g"), Utf8(c.value) + "!");
    // A modify of the record now changes that row.
    Set(L"name", WideText(L"m"));
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
  }
  EXPECT_EQ(Table("id, name, g"), (std::vector<std::string>{"1,a,a!", "2,m,m!", "3,m,m!"}));
}

TEST_F(DataAccessWriteRecNumTest, AModifyByNumberNamesItsOwnRowWhateverTheKeysIntegerType) {
  // From the second write on, the row of a number and the record's own
  // number are read where the write layout placed the key: the row's name
  // must still be the lock's of that row (held by another data access of
  // the connection: refused), and the record's own row must still be told
  // to the browse's cache.
  struct Width {
    const char* sql;
    int type;
    int size;
  } const widths[] = {{"TINYINT UNSIGNED", NA_IT_UI1, 1},
                      {"SMALLINT", NA_IT_I2, 2},
                      {"INT", NA_IT_I4, 4},
                      {"INT UNSIGNED", NA_IT_UI4, 4},
                      {"BIGINT", NA_IT_I8, 8}};
  for (const Width& w : widths) {
    SCOPED_TRACE(w.sql);
    CreateTable(m_table, std::string("id ") + w.sql + " NOT NULL PRIMARY KEY, n INT NULL");
    ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " (id, n) VALUES (1,1),(2,2),(3,3)"));
    OpenWith({Decl(L"id", w.type, w.size, kPrimary, false), Decl(L"n", NA_IT_I4, 4)});
    auto* pclOther = static_cast<CNADataAccess*>(
        m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
    ASSERT_NE(pclOther, nullptr);
    pclOther->AddRef();
    ASSERT_EQ(pclOther->bHOuvre(static_cast<_eNA_ACCESS>(0), m_wtable.c_str()), 1) << Dump();
    eNA_LOCKTYPE eOut = NA_LOCK_NONE;
    ASSERT_EQ(pclOther->bHBloqueNumEnr(3, NA_LOCK_WRITE, &eOut), 1) << Dump();
    // The record stands on row 2 of the browse, its row 1 in the cache.
    ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), 2);
    CAny v;
    for (int k = 0; k < 2; ++k) {
      // Twice: the first write makes the layout, the second reads it.
      SCOPED_TRACE(k);
      v.SetI8(10 + k);
      Set(L"n", v);
      EXPECT_EQ(m_pclAccess->bHModifie(1, 0, NA_LOCK_DEFAULT), 1) << Dump();
      v.SetI8(30 + k);
      Set(L"n", v);
      m_pclError->Reset();
      EXPECT_EQ(m_pclAccess->bHModifie(3, 0, NA_LOCK_DEFAULT), 0);
      EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrLocked) << Dump();
      v.SetI8(20 + k);
      Set(L"n", v);
      EXPECT_EQ(m_pclAccess->bHModifie(2, 0, NA_LOCK_DEFAULT), 1) << Dump();
      // Back and forth in the browse: its cache holds the record's row as
      // written.
      ASSERT_EQ(Read(L"id", NA_PARSE_PREVIOUS), 1);
      ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), 2);
      EXPECT_EQ(Value(L"n"), std::to_string(20 + k));
    }
    EXPECT_EQ(Table("id, n"), (std::vector<std::string>{"1,11", "2,21", "3,3"}));
    ASSERT_EQ(pclOther->bHDebloqueNumEnr(3), 1) << Dump();
    EXPECT_EQ(pclOther->nRelease(), 0);
    Release();
  }
}

TEST_F(DataAccessWriteRecNumTest, OnlyATableWhoseServerSetsValuesOnUpdateReadsAModifyBack) {
  struct Case {
    const char* name;
    const char* columns;
    long long selects;  // the read-backs of one modify
  } const cases[] = {
      {"date-times without ON UPDATE",
       "id INT NOT NULL PRIMARY KEY, n INT NULL, d DATETIME NULL, "
       "t TIMESTAMP NULL DEFAULT NULL",
       0},
      {"an ON UPDATE clause",
       "id INT NOT NULL PRIMARY KEY, n INT NULL, d DATETIME NULL, "
       "t TIMESTAMP NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP",
       1},
      {"a generated column",
       "id INT NOT NULL PRIMARY KEY, n INT NULL, d DATETIME NULL, t INT AS (n + 1) VIRTUAL", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateTable(m_table, c.columns);
    ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " (id, n) VALUES (1, 1)"));
    const bool bTimestamp = std::string(c.columns).find("t TIMESTAMP") != std::string::npos;
    OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"n", NA_IT_I4, 4),
              Decl(L"d", NA_IT_DATETIME, 8),
              bTimestamp ? Decl(L"t", NA_IT_DATETIME, 8) : Decl(L"t", NA_IT_I4, 4)});
    ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    CAny v;
    v.SetI8(2);
    Set(L"n", v);
    // The first write learns the lock names once: counted from the second.
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    v.SetI8(3);
    Set(L"n", v);
    const long long before = Selects();
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Selects() - before, c.selects);
    Release();
  }
}

}  // namespace
}  // namespace kqtest
