// The data access's writes in process on the fixture's server: what an add
// and a modify bring back into the record (identifiers of either width,
// defaults, generated values), the automatic identifier's forecast never
// written, writes refused before anything is sent (a table opened
// read-only, an aborted transaction, a record of another layout), and a
// table without unique key, whose writes touch one row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/transaction_interface.h"
#include "statements/record_buffer.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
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

CAny Int(long long n) {
  CAny v;
  v.SetI8(n);
  return v;
}

class DataAccessWriteTest : public DataAccessBrowseTest {
 protected:
  void OpenWith(std::vector<StandInItemDecl> items, _eNA_ACCESS eAccess = static_cast<_eNA_ACCESS>(0)) {
    m_piSource = CStandInDescription::pclNew(m_wtable.c_str(), items, 12);
    m_pclAccess = static_cast<CNADataAccess*>(
        m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
    m_pclAccess->AddRef();
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHOuvre(eAccess, m_wtable.c_str()), 1) << Dump();
  }

  CNAColumn* Column(const wchar_t* pszName) {
    return m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(pszName);
  }
  // Puts the value into the current record's buffer as the server does.
  void Set(const wchar_t* pszName, const CAny& v) {
    CNAZBRecordBase* pclBuffer = m_pclAccess->pclGetRecordNoRef()->pclGetNAZBRecord();
    ASSERT_EQ(pclBuffer->SetItemValue(Column(pszName)->piGetItemNoRef(), &v), 1) << Dump();
  }
  void SetNull(const wchar_t* pszName) {
    m_pclAccess->pclGetRecordNoRef()->pclGetNAZBRecord()->SetItemValueDefined(
        Column(pszName)->piGetItemNoRef(), 0);
  }
  // The record's value as text ("NULL" when not defined).
  std::string Value(const wchar_t* pszName) {
    CNAColumn* pclColumn = Column(pszName);
    if (!pclColumn->bDefinedInCurrent()) return "NULL";
    CAny v;
    EXPECT_EQ(pclColumn->bGetCurrentValue(&v, 0), 1);
    return ValueText(v);
  }
  // The INSERT, UPDATE and DELETE statements this session ran so far.
  long long Writes() {
    long long n = 0;
    for (const auto& row : m_session.Rows("SHOW SESSION STATUS WHERE Variable_name IN "
                                          "('Com_insert','Com_update','Com_delete','Com_insert_select')"))
      n += row[1] ? std::stoll(*row[1]) : 0;
    return n;
  }
  unsigned int UserError() const { return m_pclError->dwGetErrorId(); }
  std::vector<std::string> Table(const std::string& columns) {
    std::vector<std::string> rows;
    for (const auto& row : m_session.Rows("SELECT " + columns + " FROM " + m_table + " ORDER BY 1, 2")) {
      std::string line;
      for (const auto& cell : row) line += (line.empty() ? "" : ",") + (cell ? *cell : "NULL");
      rows.push_back(line);
    }
    return rows;
  }
};

TEST_F(DataAccessWriteTest, IdentifiersDefaultsAndGeneratedValuesComeBackIntoTheRecord) {
  struct Width {
    const char* sql;
    int type;
    int size;
    long long first;
  } const widths[] = {{"INT", NA_IT_IDAUTO4, 4, 70000}, {"BIGINT", NA_IT_IDAUTO, 8, 5000000000LL}};
  for (const Width& w : widths) {
    SCOPED_TRACE(w.sql);
    CreateTable(m_table, std::string("id ") + w.sql +
                             " NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NULL,"
                             " d INT NOT NULL DEFAULT 5, g INT AS (d * 2) VIRTUAL,"
                             " s INT AS (d + 1) PERSISTENT");
    ASSERT_TRUE(m_session.bRun("ALTER TABLE " + m_table + " AUTO_INCREMENT = " + std::to_string(w.first)));
    OpenWith({Decl(L"id", w.type, w.size, kPrimary, false), Decl(L"name", NA_IT_UNICODE, 42),
              Decl(L"d", NA_IT_I4, 4), Decl(L"g", NA_IT_I4, 4), Decl(L"s", NA_IT_I4, 4)});
    EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), -1);
    Set(L"name", WideText(L"x"));
    SetNull(L"d");
    // Values of generated columns the program put in the record are never sent.
    Set(L"g", Int(99));
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Value(L"id"), std::to_string(w.first));
    EXPECT_EQ(Value(L"d"), "5");
    EXPECT_EQ(Value(L"g"), "10");
    EXPECT_EQ(Value(L"s"), "6");
    // A modify reads the generated values back.
    Set(L"d", Int(7));
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Value(L"g"), "14");
    EXPECT_EQ(Value(L"s"), "8");
    // The record read and added again is a new row: the server numbers it.
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Value(L"id"), std::to_string(w.first + 1));
    // The forecast is the driver's guess: another connection takes that
    // number first, and the add still succeeds with the next one.
    ASSERT_EQ(m_pclAccess->bSetNewAutoId(), 1) << Dump();
    const std::string forecast = Value(L"id");
    EXPECT_EQ(forecast, std::to_string(w.first + 2));
    ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " (id, d) VALUES (" + forecast + ", 1)"));
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Value(L"id"), std::to_string(w.first + 3));
    // A value the program sets is written.
    Set(L"id", Int(w.first + 10));
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Value(L"id"), std::to_string(w.first + 10));
    const std::string f = std::to_string(w.first);
    EXPECT_EQ(Table("id, name, d, g, s"),
              (std::vector<std::string>{f + ",x,7,14,8", std::to_string(w.first + 1) + ",x,7,14,8",
                                        forecast + ",NULL,1,2,2",
                                        std::to_string(w.first + 3) + ",x,7,14,8",
                                        std::to_string(w.first + 10) + ",x,7,14,8"}));
    Release();
  }
}

TEST_F(DataAccessWriteTest, AnIdentifierTheProgramSetsIsWrittenWhateverItsIntegerWidthAndSign) {
  // The value is read from the record's slot as its item type reads it:
  // the sign of the narrow types kept, the unsigned ones never negative,
  // an unsigned 64-bit one past the signed range included (set as text).
  struct Case {
    const char* sql;
    int type;
    int size;
    const char* given;
  } const cases[] = {{"TINYINT UNSIGNED", NA_IT_UI1, 1, "200"},
                     {"SMALLINT", NA_IT_I2, 2, "-5"},
                     {"INT UNSIGNED", NA_IT_UI4, 4, "3000000000"},
                     {"BIGINT", NA_IT_I8, 8, "-7000000000"},
                     {"BIGINT UNSIGNED", NA_IT_UI8, 8, "9223372036854775808"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string given = c.given;
    CreateTable(m_table, std::string("id ") + c.sql +
                             " NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NULL");
    OpenWith({Decl(L"id", c.type, c.size, kPrimary, false), Decl(L"name", NA_IT_UNICODE, 42)});
    EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), -1);
    Set(L"name", WideText(L"a"));
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Value(L"id"), "1");
    if (given.size() < 19)
      Set(L"id", Int(std::stoll(given)));
    else
      Set(L"id", WideText(std::wstring(given.begin(), given.end())));
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Value(L"id"), given);
    // The record added again holds the identifier as stored: the server
    // numbers the new row.
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
    const std::string next = Value(L"id");
    EXPECT_NE(next, given);
    std::vector<std::string> expected{"1,a", given + ",a", next + ",a"};
    // long double holds every 64-bit integer exactly on this platform.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return std::stold(a) < std::stold(b);
    });
    EXPECT_EQ(Table("id, name"), expected);
    Release();
  }
}

TEST_F(DataAccessWriteTest, AddsInARowWriteTheIdentifierExactlyWhenTheProgramGivesIt) {
  // Adds follow one another, the program giving the identifier or leaving
  // the one of the row read back, in runs of each: every add writes the
  // identifier when, and only when, it was given, and its own values.
  CreateTable(m_table,
              "id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, a INT NOT NULL, s VARCHAR(20) NOT NULL");
  OpenWith({Decl(L"id", NA_IT_IDAUTO4, 4, kPrimary, false), Decl(L"a", NA_IT_I4, 4),
            Decl(L"s", NA_IT_UNICODE, 42)});
  EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), -1);
  struct Case {
    const char* pszWhat;
    long long llGiven;  // the identifier the program puts (-1: none)
    long long llId;     // the row's identifier after the add
  };
  const Case aCases[] = {
      {"the first add, none given", -1, 1},
      {"none given again", -1, 2},
      {"and again", -1, 3},
      {"one given", 10, 10},
      {"another given", 20, 20},
      {"none given after given ones", -1, 21},
      {"none given again after them", -1, 22},
      {"zero given: the server numbers the row", 0, 23},
      {"one given after zero", 30, 30},
      {"the number of the row read back given: the row is added anew", 30, 31},
  };
  std::vector<std::string> expected;
  int n = 0;
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszWhat);
    ++n;
    if (c.llGiven >= 0) Set(L"id", Int(c.llGiven));
    Set(L"a", Int(n));
    Set(L"s", WideText(L"row" + std::to_wstring(n)));
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Value(L"id"), std::to_string(c.llId));
    EXPECT_EQ(Value(L"a"), std::to_string(n));
    expected.push_back(std::to_string(c.llId) + "," + std::to_string(n) + ",row" + std::to_string(n));
    EXPECT_EQ(Table("id, a, s"), expected);
  }
}

TEST_F(DataAccessWriteTest, AModifyReadsBackWhatTheServerSetOnUpdate) {
  CreateTable(m_table,
              "id INT NOT NULL PRIMARY KEY, n INT NULL, "
              "ts DATETIME(3) NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP(3)");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " (id, n) VALUES (1, 1)"));
  m_session.pclConnection()->SetCacheSize(100);
  OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"n", NA_IT_I4, 4),
            Decl(L"ts", NA_IT_DATETIME, 8)});
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  EXPECT_EQ(Value(L"ts"), "NULL");
  Set(L"n", Int(2));
  ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
  EXPECT_NE(Value(L"ts"), "NULL") << "the server's time of the change";
  // The record now is the row as stored: a modify of it changes nothing
  // else and finds it.
  ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
}

TEST_F(DataAccessWriteTest, AModifySetsTheColumnsWhoseValueOrNullMarkChangedAndNoOther) {
  // Another session changes columns this record leaves as read: they keep
  // its change, whatever the record holds for them (read before it).
  CreateTable(m_table, "id INT NOT NULL PRIMARY KEY, a INT NULL, b INT NULL, c INT NULL");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (1, 10, NULL, 30)"));
  m_session.pclConnection()->SetCacheSize(100);
  OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"a", NA_IT_I4, 4),
            Decl(L"b", NA_IT_I4, 4), Decl(L"c", NA_IT_I4, 4)});
  kq230::test_support::SecondSession other;
  std::string strError;
  ASSERT_TRUE(other.Open(ServerSession::Server(), &strError)) << strError;
  struct Case {
    const char* pszWhat;
    std::function<void()> change;
    const char* pszOther;  // the other session's change after the read
    const char* pszRow;    // the row after the modify
  };
  const Case aCases[] = {
      {"a made NULL (its bytes kept)", [&] { SetNull(L"a"); }, "c=31", "1,NULL,NULL,31"},
      {"b given a value", [&] { Set(L"b", Int(5)); }, "a=11", "1,11,5,31"},
      {"c given the value it holds", [&] { Set(L"c", Int(std::stoi(Value(L"c")))); }, "c=32",
       "1,11,5,32"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszWhat);
    ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    c.change();
    ASSERT_EQ(other.Run("UPDATE " + m_table + " SET " + c.pszOther + " WHERE id=1"), 0u)
        << other.Error();
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Table("id, a, b, c"), std::vector<std::string>{c.pszRow});
  }
}

TEST_F(DataAccessWriteTest, AModifySetsAColumnWhoseNullMarkAloneChangedInEitherByteOfTheMarks) {
  // Eleven items: their marks take two bytes, the first item's mark in the
  // first, the last three items' in the second. A NULL's slot holds zeros:
  // a NULL given 0 changes the column's mark and not its slot's bytes.
  CreateTable(m_table,
              "id INT NOT NULL PRIMARY KEY, c1 INT NULL, c2 INT NULL, c3 INT NULL, c4 INT NULL, "
              "c5 INT NULL, c6 INT NULL, c7 INT NULL, c8 INT NULL, c9 INT NULL, c10 INT NULL");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (1, 1,2,3,4,5,6,7,8,9,10)"));
  m_session.pclConnection()->SetCacheSize(100);
  std::vector<StandInItemDecl> items = {Decl(L"id", NA_IT_I4, 4, kPrimary, false)};
  const wchar_t* const apszColumns[] = {L"c1", L"c2", L"c3", L"c4", L"c5",
                                        L"c6", L"c7", L"c8", L"c9", L"c10"};
  for (const wchar_t* pszColumn : apszColumns) items.push_back(Decl(pszColumn, NA_IT_I4, 4));
  OpenWith(items);
  struct Case {
    const char* pszWhat;
    std::function<void()> change;
    const char* pszRow;  // the row after the modify
  };
  const Case aCases[] = {
      {"the first byte's column made NULL", [&] { SetNull(L"c1"); }, "1,NULL,2,3,4,5,6,7,8,9,10"},
      {"the second byte's column made NULL", [&] { SetNull(L"c10"); },
       "1,NULL,2,3,4,5,6,7,8,9,NULL"},
      {"the second byte's NULL given 0", [&] { Set(L"c10", Int(0)); },
       "1,NULL,2,3,4,5,6,7,8,9,0"},
      {"the first byte's NULL given 0", [&] { Set(L"c1", Int(0)); }, "1,0,2,3,4,5,6,7,8,9,0"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszWhat);
    ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    c.change();
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Table("id, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10"),
              std::vector<std::string>{c.pszRow});
  }
}

TEST_F(DataAccessWriteTest, ATableOpenedReadOnlyRefusesEveryWriteAndSendsNothing) {
  MakePeople(3);
  m_session.pclConnection()->SetCacheSize(100);
  OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"name", NA_IT_UNICODE, 42, kDuplicates),
            Decl(L"n", NA_IT_I4, 4)},
           NA_ACCESS_READ_ONLY);
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  Set(L"n", Int(1000));
  const std::vector<std::string> before = Table("id, name, n");
  const long long llWrites = Writes();
  struct Case {
    const char* name;
    std::function<int()> call;
  } const cases[] = {
      {"bHAjoute", [&] { return m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT); }},
      {"bHModifie", [&] { return m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT); }},
      {"bHEcrit", [&] { return m_pclAccess->bHEcrit(2, 0, NA_LOCK_DEFAULT); }},
      {"bHSupprime", [&] { return m_pclAccess->bHSupprime(0, NA_LOCK_DEFAULT); }},
      {"bHRaye", [&] { return m_pclAccess->bHRaye(0, NA_LOCK_DEFAULT); }},
      {"bSupprimeTout", [&] { return m_pclAccess->bSupprimeTout(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_pclError->Reset();
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(UserError(), 39u) << Dump();
  }
  EXPECT_EQ(Writes(), llWrites);
  EXPECT_EQ(Table("id, name, n"), before);
}

TEST_F(DataAccessWriteTest, AWriteAfterTheTransactionWasAbortedFailsWithTheLossesCode) {
  MakePeople(2);
  Open(100);
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  CMySQLConnection* pclConnection = m_session.pclConnection();
  ASSERT_EQ(pclConnection->bTransactionBegin(m_pclError, L"t"), 1) << Dump();
  pclConnection->_AbortTransaction(2013, L"Lost connection to server during query");
  Set(L"n", Int(77));
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 0);
  EXPECT_NE(Dump().find("2013"), std::string::npos) << Dump();
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 0);
  EXPECT_NE(Dump().find("2013"), std::string::npos) << Dump();
  ASSERT_EQ(pclConnection->bTransactionRollBack(m_pclError, nullptr), 1) << Dump();
  EXPECT_EQ(Table("id, n"), (std::vector<std::string>{"1,3", "2,6"}));
  // The rollback ended it: writes go again.
  m_pclError->Reset();
  ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
  EXPECT_EQ(Table("id, n"), (std::vector<std::string>{"1,77", "2,6"}));
}

TEST_F(DataAccessWriteTest, WritesOfOneFormAfterAnotherLeaveTheRowsOfTheReferenceModel) {
  // Writes of the same columns in the same forms follow one another, then
  // other forms (a value made NULL, NULL given a value, the key changed),
  // by the record read and by its number, each against a model of the
  // table: a text written again from the last one of its form touches the
  // row it names with the values given.
  CreateTable(m_table, "id INT NOT NULL PRIMARY KEY, a INT NULL, s VARCHAR(20) NULL");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table +
                             " VALUES (1,10,'x'), (2,20,NULL), (3,NULL,'z'), (4,40,'w'), (6,60,'v')"));
  m_session.pclConnection()->SetCacheSize(100);
  OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"a", NA_IT_I4, 4),
            Decl(L"s", NA_IT_UNICODE, 42)});
  std::map<long long, std::string> model = {
      {1, "10,x"}, {2, "20,NULL"}, {3, "NULL,z"}, {4, "40,w"}, {6, "60,v"}};
  enum Way { kRead, kNumber };
  enum What { kModify, kDelete };
  struct Case {
    const char* pszWhat;
    long long llRow;
    Way eWay;
    What eWhat;
    std::function<void()> change;
    long long llRowAfter;   // the row's key after the write
    const char* pszAfter;   // the row's other columns after it
  };
  const Case aCases[] = {
      {"a and s by number", 1, kNumber, kModify, [&] { Set(L"a", Int(11)); Set(L"s", WideText(L"one")); },
       1, "11,one"},
      {"a and s by number again", 2, kNumber, kModify,
       [&] { Set(L"a", Int(21)); Set(L"s", WideText(L"it's \\two\\")); }, 2, "21,it's \\two\\"},
      {"a made NULL, s given", 3, kNumber, kModify, [&] { SetNull(L"a"); Set(L"s", WideText(L"three")); },
       3, "NULL,three"},
      {"the same form on a row whose a is set", 4, kNumber, kModify,
       [&] { SetNull(L"a"); Set(L"s", WideText(L"")); }, 4, "NULL,"},
      {"NULL given a value, s made NULL", 3, kNumber, kModify,
       [&] { Set(L"a", Int(-3)); SetNull(L"s"); }, 3, "-3,NULL"},
      {"a alone, the record read", 1, kRead, kModify, [&] { Set(L"a", Int(12)); }, 1, "12,one"},
      {"a alone again, the record read", 2, kRead, kModify, [&] { Set(L"a", Int(22)); }, 2,
       "22,it's \\two\\"},
      {"a alone by number", 6, kNumber, kModify, [&] { Set(L"a", Int(66)); }, 6, "66,v"},
      {"the key changed", 2, kRead, kModify, [&] { Set(L"id", Int(5)); }, 5, "22,it's \\two\\"},
      {"the key changed again", 5, kRead, kModify, [&] { Set(L"id", Int(7)); }, 7, "22,it's \\two\\"},
      {"nothing changed", 7, kRead, kModify, [] {}, 7, "22,it's \\two\\"},
      {"a delete by number", 4, kNumber, kDelete, [] {}, 0, nullptr},
      {"another delete by number", 6, kNumber, kDelete, [] {}, 0, nullptr},
      {"a delete of the record read", 3, kRead, kDelete, [] {}, 0, nullptr},
      {"another delete of the record read", 7, kRead, kDelete, [] {}, 0, nullptr},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszWhat);
    long long llAt = Read(L"id", NA_PARSE_FIRST);
    while (llAt >= 0 && llAt != c.llRow) llAt = Read(L"id", NA_PARSE_NEXT);
    ASSERT_EQ(llAt, c.llRow);
    c.change();
    const long long llWritesBefore = Writes();
    m_pclError->Reset();
    const long long llNumber = c.eWay == kNumber ? c.llRow : 0;
    if (c.eWhat == kModify) {
      ASSERT_EQ(m_pclAccess->bHModifie(llNumber, 0, NA_LOCK_DEFAULT), 1) << Dump();
      model.erase(c.llRow);
      model[c.llRowAfter] = c.pszAfter;
    } else {
      ASSERT_EQ(m_pclAccess->bHSupprime(llNumber, NA_LOCK_DEFAULT), 1) << Dump();
      model.erase(c.llRow);
    }
    EXPECT_EQ(Writes(), llWritesBefore + 1);
    std::vector<std::string> expected;
    for (const auto& row : model) expected.push_back(std::to_string(row.first) + "," + row.second);
    EXPECT_EQ(Table("id, a, s"), expected);
  }
}

TEST_F(DataAccessWriteTest, WithoutAUniqueKeyAModifyAndADeleteTouchOneOfTwoEqualRows) {
  CreateTable(m_table, "a INT NULL, b INT NULL");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (1, 1), (1, 1), (2, NULL)"));
  m_session.pclConnection()->SetCacheSize(100);
  OpenWith({Decl(L"a", NA_IT_I4, 4), Decl(L"b", NA_IT_I4, 4)});
  m_pclError->Reset();
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"a", NA_PARSE_FIRST, 1, kNoLock, &eOut, 0), 1) << Dump();
  Set(L"b", Int(9));
  ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
  EXPECT_EQ(Table("a, b"), (std::vector<std::string>{"1,1", "1,9", "2,NULL"}));
  ASSERT_EQ(m_pclAccess->bHSupprime(0, NA_LOCK_DEFAULT), 1) << Dump();
  EXPECT_EQ(Table("a, b"), (std::vector<std::string>{"1,1", "2,NULL"}));
  // A row with a NULL is found by IS NULL.
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"a", NA_PARSE_LAST, 1, kNoLock, &eOut, 0), 1) << Dump();
  Set(L"a", Int(3));
  ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
  EXPECT_EQ(Table("a, b"), (std::vector<std::string>{"1,1", "3,NULL"}));
}

TEST_F(DataAccessWriteTest, RecordsOfAnotherLayoutAndMemosOfMissingFilesAreRefused) {
  CreateTable(m_table, "id INT NOT NULL PRIMARY KEY, doc BLOB NULL");
  m_session.pclConnection()->SetCacheSize(100);
  OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"doc", NA_IT_MEMOBINAIRE, 8)});
  StandInSource other({Decl(L"id", NA_IT_I4, 4), Decl(L"t", NA_IT_TEXTE, 30)});
  CNAZBRecord foreign;
  ASSERT_EQ(foreign.bInit(other.p, INIT_ZEROED), 1);
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bSetRecord(&foreign), 0);
  EXPECT_EQ(UserError(), 44u);
  // A buffer of the record's own layout is taken whole.
  CNAZBRecordBase* pclOwn = m_pclAccess->pclGetRecordNoRef()->pclGetNAZBRecord()->pclGetCloneBase();
  CAny id = Int(12);
  pclOwn->SetItemValue(Column(L"id")->piGetItemNoRef(), &id);
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bSetRecord(pclOwn), 1) << Dump();
  delete pclOwn;
  EXPECT_EQ(Value(L"id"), "12");
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHAttacheMemo(1, L"/nonexistent/kq/memo.bin"), 0);
  EXPECT_NE(UserError(), 0u);
  // Not a memo: user error 17.
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHAttacheMemo(0, L"/etc/hostname"), 0);
  EXPECT_EQ(UserError(), 17u);
  // The record is still written as it is, the memo NULL.
  m_pclError->Reset();
  ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
  EXPECT_EQ(Table("id, doc"), (std::vector<std::string>{"12,NULL"}));
}

// A failed attach changes nothing: the memo keeps the value it had, read
// or set by the program, and its modified mark, so that the next modify
// neither writes a NULL over the stored memo nor loses the value set.
TEST_F(DataAccessWriteTest, AFailedAttachLeavesTheMemoAsItWasForTheNextModify) {
  char szDir[] = "/tmp/kq_attach_XXXXXX";
  ASSERT_NE(mkdtemp(szDir), nullptr);
  const std::string strDir = szDir;
  const std::string strLoop = strDir + "/loop";
  ASSERT_EQ(symlink(strLoop.c_str(), strLoop.c_str()), 0);
  const std::wstring wstrDir(strDir.begin(), strDir.end());
  const std::wstring wstrLoop(strLoop.begin(), strLoop.end());
  const std::wstring wstrMissing = wstrDir + L"/missing.bin";
  struct Case {
    const char* name;
    unsigned int nItem;     // the memo attached: 2 doc (BLOB), 3 note (TEXT)
    const wchar_t* pszSet;  // the note set by the program first; null: as read
    std::wstring file;
    const char* row;        // the client's row after the modify
  };
  const std::vector<Case> cases = {
      {"a blob as read, a file missing", 2, nullptr, wstrMissing, "1,9,0101,one"},
      {"a blob as read, a directory", 2, nullptr, wstrDir, "1,9,0101,one"},
      {"a blob as read, a symbolic link loop", 2, nullptr, wstrLoop, "1,9,0101,one"},
      {"a text as read, a file missing", 3, nullptr, wstrMissing, "1,9,0101,one"},
      {"a text as read, a directory", 3, nullptr, wstrDir, "1,9,0101,one"},
      {"a text set by the program, a file missing", 3, L"edited", wstrMissing,
       "1,9,0101,edited"},
      {"a text set by the program, a symbolic link loop", 3, L"edited", wstrLoop,
       "1,9,0101,edited"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Release();
    CreateTable(m_table, "id INT NOT NULL PRIMARY KEY, v INT, doc BLOB NULL, note TEXT NULL");
    ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (1, 0, X'0101', 'one')"));
    m_session.pclConnection()->SetCacheSize(100);
    OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"v", NA_IT_I4, 4),
              Decl(L"doc", NA_IT_MEMOBINAIRE, 8), Decl(L"note", NA_IT_MEMOTEXTE, 8)});
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    ASSERT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_FIRST, 1, kNoLock, &eOut, 0), 1) << Dump();
    Set(L"v", Int(9));
    if (c.pszSet != nullptr) {
      const CAny clText = WideText(c.pszSet);
      ASSERT_EQ(m_pclAccess->bSetBLOB(3, &clText), 1) << Dump();
    }
    m_pclError->Reset();
    EXPECT_EQ(m_pclAccess->bHAttacheMemo(c.nItem, c.file.c_str()), 0);
    EXPECT_NE(UserError(), 0u);
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    EXPECT_EQ(Table("id, v, HEX(doc), note"), (std::vector<std::string>{c.row}));
  }
  unlink(strLoop.c_str());
  rmdir(strDir.c_str());
}

TEST_F(DataAccessWriteTest, RefusedWritesCarryTheNativeCodeAndItsKindAndKeepTheRecord) {
  CreateTable(m_table, "id INT NOT NULL PRIMARY KEY, u VARCHAR(3) NOT NULL, UNIQUE KEY (u)");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (1, 'a'), (2, 'b')"));
  m_session.pclConnection()->SetCacheSize(100);
  OpenWith({Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"u", NA_IT_UNICODE, 42, kDuplicates)});
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* native;
    int kind;
  } const cases[] = {
      {"NOT NULL", [&] { Set(L"id", Int(3)); SetNull(L"u"); }, "1048", 8},
      {"duplicate", [&] { Set(L"u", WideText(L"b")); }, "1062", 3},
      {"too long", [&] { Set(L"u", WideText(L"abcd")); }, "1406", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    m_pclError->Reset();
    EXPECT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 0);
    EXPECT_NE(Dump().find(std::string("<") + c.native + ">"), std::string::npos) << Dump();
    EXPECT_EQ(static_cast<int>(m_pclError->eGetErrorType()), c.kind) << Dump();
  }
  // The record keeps what the program put in it, and the browse's rows are
  // the server's.
  EXPECT_EQ(Value(L"id"), "3");
  EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT), 2);
  EXPECT_EQ(Read(L"id", NA_PARSE_NEXT), -1);
  EXPECT_EQ(Table("id, u"), (std::vector<std::string>{"1,a", "2,b"}));
}

TEST_F(DataAccessWriteTest, TheVersionMovesWithEveryWriteOfThisProcessAndOthersCommittedOnes) {
  MakePeople(3);
  Open(100);
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  int nBefore = 0, nAfter = 0;
  ASSERT_EQ(m_pclAccess->bHVersion(&nBefore), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHVersion(&nAfter), 1) << Dump();
  EXPECT_EQ(nAfter, nBefore) << "nothing was written";
  Set(L"n", Int(100));
  ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
  ASSERT_EQ(m_pclAccess->bHVersion(&nAfter), 1) << Dump();
  EXPECT_NE(nAfter, nBefore);
  // Another connection's write, a second later (the server keeps the time
  // of a table's last change to the second).
  nBefore = nAfter;
  ::usleep(1100 * 1000);
  ServerSession other;
  ASSERT_TRUE(other.bOpen(L"Connection=other"));
  ASSERT_TRUE(other.bRun("UPDATE " + m_table + " SET n = n + 1 WHERE id = 2"));
  other.Close();
  ASSERT_EQ(m_pclAccess->bHVersion(&nAfter), 1) << Dump();
  EXPECT_NE(nAfter, nBefore);
}

}  // namespace
}  // namespace kqtest
