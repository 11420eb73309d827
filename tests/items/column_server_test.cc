// Columns against the fixture's MariaDB server: a row fetched by the client
// library reaches each column through the statement's current row, and the
// names the columns write for SQL are names the server accepts and
// resolves, whatever quotes they hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "items/item_description.h"
#include "items/record.h"
#include "statements/statement.h"
#include "tests/statements/fake_statement_sql.h"
#include "tests/items/record_test_support.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/driver_server_fixture.h"
#include "tests/mariadb/server_session.h"
#include "tests/support/heap_call_count.h"
#include "tests/support/utf8_reference.h"
#include "tests/values/bound_values.h"
#include "values/any.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

StandInItemDecl Item(const wchar_t* name, int type, int size) {
  StandInItemDecl d;
  d.name = name;
  d.type = type;
  d.size = size;
  return d;
}

class ColumnServer : public ServerSuite<BoundValuesTest> {
 protected:
  void SetUp() override {
    BoundValuesTest::SetUp();
    ASSERT_TRUE(m_session.bOpen(L"Connection=columns"));
    m_pclError = new CNAError;
    m_pclError->AddRef();
  }
  void TearDown() override {
    if (m_pclRecord != nullptr) m_pclRecord->nRelease();
    if (m_pclAccess != nullptr) m_pclAccess->nRelease();
    if (m_piSource != nullptr) m_piSource->nExternalRelease();
    m_pclError->nRelease();
    m_session.Close();
    ServerSession::EndClientLibrary();
    EXPECT_EQ(StandInDescriptionCounts::g_nLive, 0);
    BoundValuesTest::TearDown();
  }

  // A record over the items on the session's connection.
  void Build(const std::vector<StandInItemDecl>& items) {
    m_piSource = CStandInDescription::pclNew(L"people", items, 12);
    ASSERT_NE(m_piSource, nullptr);
    m_pclAccess = new TestItemsDataAccess(m_session.pclConnection(), L"people");
    m_pclAccess->AddRef();
    m_pclRecord = new CNARecord(m_pclError, m_pclAccess);
    m_pclRecord->AddRef();
    ASSERT_EQ(m_pclRecord->bInitRecord(m_piSource, nullptr, m_session.pclConnection()), 1);
  }

  ServerSession m_session;
  CNAError* m_pclError = nullptr;
  CStandInDescription* m_piSource = nullptr;
  TestItemsDataAccess* m_pclAccess = nullptr;
  CNARecord* m_pclRecord = nullptr;
};

TEST_F(ColumnServer, AFetchedRowReachesEachColumnThroughTheStatement) {
  Build({Item(L"name", NA_IT_TEXTE, 11), Item(L"age", NA_IT_I4, 4), Item(L"notes", NA_IT_MEMOTEXTE, 8),
         Item(L"price", NA_IT_R8, 8), Item(L"label", NA_IT_UNICODE, 22), Item(L"missing", NA_IT_I4, 4)});
  std::vector<ServerSession::Row> rows = m_session.Rows(
      "SELECT 'Dupont', 42, 'a long note', 12.5, _utf8mb4 x'C3A974C3A920F09F9880', NULL");
  ASSERT_EQ(rows.size(), 1u);
  const ServerSession::Row& row = rows[0];
  auto* pclStatement = new CNAStatement(m_session.pclConnection(), m_pclError);
  pclStatement->AddRef();
  pclStatement->SetRecord(m_pclRecord);
  auto* pclBackEnd = new FakeStatementSQL(m_pclError, m_session.pclConnection());
  pclStatement->SetStatementSQLForTest(pclBackEnd);
  pclBackEnd->SetRow(std::vector<std::optional<std::string>>(row.begin(), row.end()));
  struct Expected {
    const wchar_t* column;
    const wchar_t* text;  // null: NULL
  };
  const Expected expected[] = {
      {L"name", L"Dupont"},           {L"age", L"42"},
      {L"notes", L"a long note"},     {L"price", L"12.5"},
      {L"label", L"\u00e9t\u00e9 \U0001F600"}, {L"missing", nullptr},
  };
  for (const Expected& e : expected) {
    CNAColumn* c = m_pclRecord->pclGetColumnNoRef(e.column);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->bSetValueFromDB(pclStatement, 0), 1) << Utf8(e.column);
    CAny v;
    ASSERT_EQ(c->bGetCurrentValue(&v, 0), 1);
    if (e.text == nullptr) {
      EXPECT_TRUE(v.bIsNull());
      EXPECT_FALSE(c->bValueDefined());
    } else {
      EXPECT_EQ(AsText(v), e.text) << Utf8(e.column);
      EXPECT_TRUE(c->bValueDefined());
    }
  }
  EXPECT_FALSE(m_pclRecord->pclGetColumnNoRef(L"notes")->bMemoModified());
  // A plain column reads nothing from a statement.
  CNAColumn clPlain(m_pclError, m_piSource->pclGetItem(0));
  clPlain.AddRef();
  EXPECT_EQ(clPlain.CNAColumn::bSetValueFromDB(pclStatement, 0), 0);
  clPlain.SetHold(1);
  clPlain.nRelease();
  pclStatement->nRelease();
}

// Memo cells as the mariadb client library gives them, read row after row
// by each kind of memo column (as a fetch's plan of cells reads them): each
// row leaves the column's holder exactly as the holder's whole road leaves
// a holder set up afresh for it (NULL mark, type, size, bytes), the item
// marked present or NULL in the record as the buffer marks a memo (its
// defined bit; its slot eight zero bytes or eight 0xFF bytes).
TEST_F(ColumnServer, MemoCellsRowAfterRowReadAsTheHoldersWholeRoadReadsThem) {
  Build({Item(L"id", NA_IT_I4, 4), Item(L"note", NA_IT_MEMOTEXTE, 8),
         Item(L"wide", NA_IT_MEMOUNICODE, 8), Item(L"bin", NA_IT_MEMOBINAIRE, 8)});
  struct Case {
    const char* name;
    const char* sql;  // the cell's expression
  };
  // The order matters as much as the cells: shorter after longer, a text
  // after NULL and after an empty one, the first length again.
  const Case kCases[] = {
      {"a first text", "CONCAT('Note for row 7: ', REPEAT('lorem ipsum ', 7))"},
      {"a shorter one", "'Note for row 8: '"},
      {"the first length again", "CONCAT('Note for row 9: ', REPEAT('lorem ipsum ', 7))"},
      {"NULL", "NULL"},
      {"a text after NULL", "'after NULL'"},
      {"empty", "''"},
      {"a text after the empty one", "'after empty'"},
      {"long", "REPEAT('long text ', 300)"},
      {"shorter after the long one", "'short'"},
      {"two-byte characters", "_utf8mb4 x'636166C3A920C3A974C3A9'"},
      {"a character outside code page 1252", "_utf8mb4 x'E4B8AD'"},
      {"4-byte characters", "_utf8mb4 x'736D696C6520F09F988020F09F9880'"},
      {"a long text of 4-byte characters", "REPEAT(_utf8mb4 x'F09F988020', 200)"},
      {"a NUL inside", "CONCAT('with', CHAR(0 USING utf8mb4), 'a NUL')"},
      {"plain after the NUL", "'plain after'"},
      {"control characters", "CONCAT('tab', CHAR(9 USING utf8mb4), 'del', CHAR(127 USING utf8mb4))"},
      {"high bytes only", "_utf8mb4 x'C2A0C3BF'"},
      {"plain at last", "'plain at last'"},
  };
  CNAConnectionDescription* pclConnection = m_session.pclConnection();
  const unsigned int nCodePage = static_cast<unsigned int>(pclConnection->nGetConnectionCodePage());
  const unsigned int nLanguage = static_cast<unsigned int>(pclConnection->nGetLanguageCodePage());
  struct MemoColumn {
    const wchar_t* name;
    const char* cast;  // the column's type on the server
    stCellFacts facts;
  };
  const MemoColumn kColumns[] = {
      {L"note", "CAST(%s AS CHAR CHARACTER SET utf8mb4)", {CELL_BLOB, false}},
      {L"wide", "CAST(%s AS CHAR CHARACTER SET utf8mb4)", {CELL_BLOB, false}},
      {L"bin", "CAST(%s AS BINARY)", {CELL_BLOB, true}},
  };
  CNAZBRecordBase* pclBuffer = m_pclRecord->pclGetNAZBRecord();
  ASSERT_NE(pclBuffer, nullptr);
  for (const MemoColumn& col : kColumns) {
    SCOPED_TRACE(Utf8(col.name));
    CNAColumn* c = m_pclRecord->pclGetColumnNoRef(col.name);
    ASSERT_NE(c, nullptr);
    CNAConvertVariant* h = c->pclGetNAValue();
    ASSERT_NE(h, nullptr);
    for (int nPass = 0; nPass < 2; ++nPass) {
      for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        char szSelect[512];
        std::snprintf(szSelect, sizeof szSelect, col.cast, k.sql);
        std::vector<ServerSession::Row> rows = m_session.Rows(std::string("SELECT ") + szSelect);
        ASSERT_EQ(rows.size(), 1u);
        const std::optional<std::string>& cell = rows[0][0];
        const char* p = cell ? cell->data() : nullptr;
        const size_t n = cell ? cell->size() : 0;
        // The record as another row left it: the marks must be written.
        pclBuffer->SetItemValueDefined(c->piGetItemNoRef(), cell ? 0 : 1, -1);
        const int bOk =
            c->bSetValueFromCell(stSlotWriter(), col.facts, p, n, nCodePage, nLanguage, false);
        struct Whole {
          explicit Whole(CNAError* e, CNAConnectionDescription* c) : p(new CNAConvertVariant(e, c)) {
            p->AddRef();
          }
          ~Whole() {
            p->SetItemDesc(nullptr, nullptr);
            p->nRelease();
          }
          CNAConvertVariant* operator->() const { return p; }
          CNAConvertVariant* p;
        } whole(m_pclError, pclConnection);
        whole->InitTypeVariantAny(c->eGetVXType(), 0);
        whole->SetItemDesc(c->piGetItemNoRef(), c->piGetImportedItemDescNoRef());
        const int bWholeOk = SlotWriter_bThroughHolder(whole.p, col.facts, p, n, nCodePage, nLanguage);
        EXPECT_EQ(bOk, bWholeOk);
        EXPECT_EQ(h->bIsNull(), whole->bIsNull());
        EXPECT_EQ(h->pclGetValue()->wGetType(), whole->pclGetValue()->wGetType());
        EXPECT_EQ(h->eGetVarType(), whole->eGetVarType());
        ASSERT_EQ(h->nGetSize(), whole->nGetSize());
        EXPECT_EQ(std::string(static_cast<const char*>(h->pGetData()), h->nGetSize()),
                  std::string(static_cast<const char*>(whole->pGetData()), whole->nGetSize()));
        EXPECT_EQ(c->bDefinedInCurrent(), cell ? 1 : 0);
        const unsigned char* pSlot = c->pGetValuePtr(pclBuffer);
        ASSERT_NE(pSlot, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pSlot), 8),
                  std::string(8, cell ? '\0' : '\xFF'));
        EXPECT_FALSE(c->bMemoModified());
      }
    }
  }
}

// A statement that sends every cell through its column's road.
class ColumnRoadStatement : public CNAStatement {
 public:
  using CNAStatement::CNAStatement;
  int _bCellsStraightIntoSlots() const override { return 0; }
};

// Memo cells row after row through a statement's plan of cells (which
// keeps the one step each memo's column chose) leave each memo's holder,
// defined mark, slot and modified mark as its column's own road leaves
// them, also when the column's road is forgotten between rows (its item
// read again) and when another statement reads the record in between.
TEST_F(ColumnServer, MemoCellsThroughTheStatementsPlanReadAsTheColumnsRoadReadsThem) {
  Build({Item(L"id", NA_IT_I4, 4), Item(L"note", NA_IT_MEMOTEXTE, 8),
         Item(L"wide", NA_IT_MEMOUNICODE, 8), Item(L"bin", NA_IT_MEMOBINAIRE, 8)});
  // Each row: its cells' expression for every memo, and whether the memos'
  // items are read again before it.
  struct Case {
    const char* name;
    const char* sql;
    bool bItemsAgain;
  };
  const Case kCases[] = {
      {"a first text", "CONCAT('Note for row 7: ', REPEAT('lorem ipsum ', 7))", false},
      {"a shorter one", "'Note for row 8: '", false},
      {"NULL", "NULL", false},
      {"a text after NULL", "'after NULL'", false},
      {"empty", "''", false},
      {"a text after the empty one", "'after empty'", false},
      {"two-byte characters", "_utf8mb4 x'636166C3A920C3A974C3A9'", false},
      {"a character outside code page 1252", "_utf8mb4 x'E4B8AD'", false},
      {"plain with the items read again", "'items again'", true},
      {"4-byte characters", "_utf8mb4 x'736D696C6520F09F988020F09F9880'", false},
      {"a NUL inside", "CONCAT('with', CHAR(0 USING utf8mb4), 'a NUL')", false},
      {"long", "REPEAT('long text ', 300)", false},
      {"short after the long one", "'short'", true},
      {"plain at last", "'plain at last'", false},
  };
  const std::vector<stCellFacts> facts = {
      {CELL_NUMBER, false}, {CELL_BLOB, false}, {CELL_BLOB, false}, {CELL_BLOB, true}};
  const wchar_t* const kMemos[] = {L"note", L"wide", L"bin"};
  CNAConnectionDescription* pclConnection = m_session.pclConnection();
  auto* pclStraight = new CNAStatement(pclConnection, m_pclError);
  pclStraight->AddRef();
  pclStraight->SetRecord(m_pclRecord);
  auto* pclStraightBackEnd = new FakeStatementSQL(m_pclError, pclConnection);
  pclStraight->SetStatementSQLForTest(pclStraightBackEnd);
  auto* pclColumnRoad = new ColumnRoadStatement(pclConnection, m_pclError);
  pclColumnRoad->AddRef();
  pclColumnRoad->SetRecord(m_pclRecord);
  auto* pclColumnRoadBackEnd = new FakeStatementSQL(m_pclError, pclConnection);
  pclColumnRoad->SetStatementSQLForTest(pclColumnRoadBackEnd);
  CNAZBRecordBase* pclBuffer = m_pclRecord->pclGetNAZBRecord();
  ASSERT_NE(pclBuffer, nullptr);
  // What a read leaves of every memo.
  auto Left = [&]() {
    std::vector<std::string> a;
    for (const wchar_t* name : kMemos) {
      CNAColumn* c = m_pclRecord->pclGetColumnNoRef(name);
      CNAConvertVariant* h = c->pclGetNAValue();
      const unsigned char* pSlot = c->pGetValuePtr(pclBuffer);
      a.push_back(std::to_string(h->bIsNull()) + "/" + std::to_string(h->pclGetValue()->wGetType()) +
                  "/" + std::to_string(h->eGetVarType()) + "/" + std::to_string(c->bDefinedInCurrent()) +
                  "/" + std::to_string(c->bMemoModified()) + "/" +
                  std::string(static_cast<const char*>(h->pGetData()), h->nGetSize()) + "/" +
                  (pSlot != nullptr ? std::string(reinterpret_cast<const char*>(pSlot), 8) : "-"));
    }
    return a;
  };
  for (int nPass = 0; nPass < 2; ++nPass) {
    for (const Case& k : kCases) {
      SCOPED_TRACE(k.name);
      std::vector<ServerSession::Row> rows = m_session.Rows(
          std::string("SELECT 7, CAST(") + k.sql + " AS CHAR CHARACTER SET utf8mb4), CAST(" + k.sql +
          " AS CHAR CHARACTER SET utf8mb4), CAST(" + k.sql + " AS BINARY)");
      ASSERT_EQ(rows.size(), 1u);
      const std::vector<std::optional<std::string>> row(rows[0].begin(), rows[0].end());
      if (k.bItemsAgain) {
        for (const wchar_t* name : kMemos)
          ASSERT_EQ(m_pclRecord->pclGetColumnNoRef(name)->bUpdateChangedTypeInCurrentRecord(), 1);
      }
      // The record as another row left it: the marks must be written.
      for (const wchar_t* name : kMemos) {
        CNAColumn* c = m_pclRecord->pclGetColumnNoRef(name);
        pclBuffer->SetItemValueDefined(c->piGetItemNoRef(), row[1] ? 0 : 1, -1);
      }
      // One result for the straight statement, rows after rows on it.
      pclStraightBackEnd->SetRow(row, facts, nPass + (&k - kCases) > 0);
      ASSERT_EQ(pclStraight->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
      const std::vector<std::string> aStraight = Left();
      for (const wchar_t* name : kMemos) {
        CNAColumn* c = m_pclRecord->pclGetColumnNoRef(name);
        pclBuffer->SetItemValueDefined(c->piGetItemNoRef(), row[1] ? 0 : 1, -1);
      }
      pclColumnRoadBackEnd->SetRow(row, facts);
      ASSERT_EQ(pclColumnRoad->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
      EXPECT_EQ(aStraight, Left());
    }
  }
  EXPECT_EQ(pclStraight->nGetCellPlansMade(), 1u);
  pclColumnRoad->nRelease();
  pclStraight->nRelease();
}

// Long memo texts of about one length, row after row, cost no heap call
// once the longest has come: the wide memo's text is decoded into the
// buffer its holder keeps (it used to go through a wide string of its own
// for every row longer than 256 bytes).
TEST_F(ColumnServer, LongMemoTextsRowAfterRowMakeNoHeapCall) {
  Build({Item(L"id", NA_IT_I4, 4), Item(L"note", NA_IT_MEMOTEXTE, 8),
         Item(L"wide", NA_IT_MEMOUNICODE, 8)});
  std::vector<ServerSession::Row> rows = m_session.Rows(
      "SELECT CONCAT('Note for row ', seq, ': ', REPEAT('lorem ipsum ', 30 + seq MOD 3)),"
      " CONCAT(_utf8mb4 x'E2809C', seq, ' ', REPEAT(_utf8mb4 x'636166C3A920F09F988020', 40 + seq MOD 3))"
      " FROM seq_1_to_6");
  ASSERT_EQ(rows.size(), 6u);
  CNAConnectionDescription* pclConnection = m_session.pclConnection();
  const unsigned int nCodePage = static_cast<unsigned int>(pclConnection->nGetConnectionCodePage());
  const unsigned int nLanguage = static_cast<unsigned int>(pclConnection->nGetLanguageCodePage());
  const wchar_t* kColumns[] = {L"note", L"wide"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(Utf8(kColumns[i]));
    CNAColumn* c = m_pclRecord->pclGetColumnNoRef(kColumns[i]);
    ASSERT_NE(c, nullptr);
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(testing::Message() << "row " << r);
      const std::string& cell = *rows[r][static_cast<size_t>(i)];
      ASSERT_GT(cell.size(), 256u);
      int bOk;
      int nCalls;
      {
        HeapCallCount count;
        bOk = c->bSetValueFromCell(stSlotWriter(), {CELL_BLOB, false}, cell.data(), cell.size(),
                                   nCodePage, nLanguage, false);
        nCalls = count.nCalls();
      }
      ASSERT_EQ(bOk, 1);
      // The first rows bring the longest text.
      if (r >= 3) {
        EXPECT_EQ(nCalls, 0);
      }
      CAny v;
      ASSERT_EQ(c->bGetCurrentValue(&v, 0), 1);
      if (i == 1) {
        EXPECT_EQ(Utf8(AsText(v)), cell);
      }
    }
  }
}

TEST_F(ColumnServer, NamesWrittenByColumnsAreResolvedByTheServer) {
  // A name already written as one well-formed quoted name is taken as
  // such (the analysis may hold names written for SQL): "`quoted`" is the
  // column quoted.
  const std::vector<std::wstring> names = {L"plain", L"a`b", L"`", L"x' OR 1=1 --", L"\u00e9t\u00e9",
                                           L"back\\slash", L"`quoted`", L"`a`b`"};
  const std::vector<std::wstring> onServer = {L"plain", L"a`b", L"`", L"x' OR 1=1 --", L"\u00e9t\u00e9",
                                              L"back\\slash", L"quoted", L"`a`b`"};
  std::vector<StandInItemDecl> items;
  for (const auto& n : names) items.push_back(Item(n.c_str(), NA_IT_I4, 4));
  Build(items);
  std::wstring create = L"CREATE TABLE kq_column_names (";
  std::string select = "SELECT ";
  for (size_t i = 0; i < names.size(); ++i) {
    CNAColumn* c = m_pclRecord->pclGetColumnNoRef(static_cast<int>(i));
    create += std::wstring(i ? L", " : L"") + c->pszGetFormatedName() + L" INT";
    select += (i ? ", " : "") + Utf8(c->pszGetFormatedName());
  }
  ASSERT_TRUE(m_session.bRun("DROP TABLE IF EXISTS kq_column_names"));
  ASSERT_TRUE(m_session.bRun(create + L") CHARACTER SET utf8mb4"));
  std::string insert = "INSERT INTO kq_column_names VALUES (";
  for (size_t i = 0; i < names.size(); ++i) insert += (i ? ", " : "") + std::to_string(i + 1);
  ASSERT_TRUE(m_session.bRun(insert + ")"));
  // Every column is there under its own name, each with its own value.
  std::vector<ServerSession::Row> rows = m_session.Rows(select + " FROM kq_column_names");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(rows[0][i].value_or("NULL"), std::to_string(i + 1));
  std::vector<ServerSession::Row> cols = m_session.Rows(
      "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = 'kq_column_names' ORDER BY ORDINAL_POSITION");
  ASSERT_EQ(cols.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(cols[i][0].value_or(""), Utf8(onServer[i]));
  ASSERT_TRUE(m_session.bRun("DROP TABLE kq_column_names"));
}

}  // namespace
}  // namespace kqtest
