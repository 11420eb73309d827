// The statement's cell road without a server: a fake back-end statement
// hands the statement rows of its own, and the statement fills its record
// from them, each column by its slot writer or through its holder. A row
// fills every column (NULL, texts cut to their slot, numbers, dates); a
// result that lacks a column the record reads, or whose column cannot fill
// its item at all, is refused before any column is written: the record's
// bytes stay as the row before left them. A result whose columns the back
// end found described as the last one's keeps that plan; any other, or
// another record, gets a plan of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/user_errors.h"
#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "items/record.h"
#include "kq230/zb_record.h"
#include "statements/statement.h"
#include "tests/items/record_test_support.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/statements/fake_statement_sql.h"
#include "tests/support/standin_items.h"
#include "tests/values/bound_values.h"
#include "values/any.h"

namespace kqtest {
namespace {

using Cells = std::vector<std::optional<std::string>>;

class StatementCellRoad : public BoundValuesTest {
 protected:
  void SetUp() override {
    BoundValuesTest::SetUp();
    m_pclError = new CNAError;
    m_pclError->AddRef();
    m_pclConnection = new ItemsTestConnection(&m_host, kServerKindMariaDB);
    m_pclConnection->AddRef();
    m_pclAccess = new TestItemsDataAccess(m_pclConnection, L"T");
    m_pclAccess->AddRef();
    m_piSource = CStandInDescription::pclNew(L"T", Items(), 12);
    ASSERT_NE(m_piSource, nullptr);
    m_pclRecord = new CNARecord(m_pclError, m_pclAccess);
    m_pclRecord->AddRef();
    ASSERT_EQ(m_pclRecord->bInitRecord(m_piSource, nullptr, m_pclConnection), 1);
    m_pclStatement = new CNAStatement(m_pclConnection, m_pclError);
    m_pclStatement->AddRef();
    m_pclStatement->SetRecord(m_pclRecord);
    m_pclBackEnd = new FakeStatementSQL(m_pclError);
    m_pclStatement->SetStatementSQLForTest(m_pclBackEnd);
  }
  void TearDown() override {
    m_pclStatement->nRelease();
    m_pclRecord->nRelease();
    m_piSource->nExternalRelease();
    m_pclAccess->nRelease();
    m_pclConnection->nRelease();
    m_pclError->nRelease();
    BoundValuesTest::TearDown();
  }

  // The table's items.
  virtual std::vector<StandInItemDecl> Items() const {
    return {Decl(L"id", NA_IT_I4, 4), Decl(L"name", NA_IT_UNICODE, 12),
            Decl(L"code", NA_IT_TEXTE, 6), Decl(L"day", NA_IT_DATE8, 9),
            Decl(L"at", NA_IT_DATETIME, 8)};
  }
  std::string RecordBytes() {
    const CNAZBRecordBase* pclBuffer = m_pclRecord->pclGetNAZBRecord();
    return std::string(reinterpret_cast<const char*>(pclBuffer->pbyGetBuffer()),
                       static_cast<size_t>(pclBuffer->nGetBufferLength()));
  }
  std::optional<std::wstring> Value(const wchar_t* pszColumn) {
    CNAColumn* c = m_pclRecord->pclGetColumnNoRef(pszColumn);
    CAny v;
    EXPECT_EQ(c->bGetCurrentValue(&v, 0), 1);
    if (v.bIsNull() || !c->bValueDefined()) return std::nullopt;
    return AsText(v);
  }

  HostConnectionFake m_host;
  CNAError* m_pclError = nullptr;
  ItemsTestConnection* m_pclConnection = nullptr;
  TestItemsDataAccess* m_pclAccess = nullptr;
  CStandInDescription* m_piSource = nullptr;
  CNARecord* m_pclRecord = nullptr;
  CNAStatement* m_pclStatement = nullptr;
  FakeStatementSQL* m_pclBackEnd = nullptr;  // the statement's reference
};

stCellFacts Kind(eCELLKIND e, bool bBinary = false) {
  stCellFacts st;
  st.eKind = e;
  st.bBinaryCharset = bBinary;
  return st;
}

TEST_F(StatementCellRoad, ARowFillsEveryColumnTextsCutToTheirSlot) {
  const std::vector<stCellFacts> facts = {Kind(CELL_NUMBER), Kind(CELL_TEXT), Kind(CELL_TEXT),
                                          Kind(CELL_DATE), Kind(CELL_DATE)};
  m_pclBackEnd->SetRow({"42", "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\xC3\xA9", "ABCDEFGHIJ",
                        "2024-02-29", "9999-12-31 23:59:59"},
                       facts);
  ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
  EXPECT_EQ(Value(L"id"), L"42");
  EXPECT_EQ(Value(L"name"), L"caf\u00e9 ");  // 12 bytes: five units and the terminator
  EXPECT_EQ(Value(L"code"), L"ABCDE");       // 6 bytes: five and the terminator
  EXPECT_TRUE(Value(L"day").has_value());
  EXPECT_TRUE(Value(L"at").has_value());

  // The next row of the same result: NULLs and a NUL inside a text.
  m_pclBackEnd->SetRow({"-7", std::nullopt, std::string("a\0b", 3), std::nullopt, "0000-00-00 00:00:00"},
                       facts);
  ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
  EXPECT_EQ(Value(L"id"), L"-7");
  EXPECT_EQ(Value(L"name"), std::nullopt);
  EXPECT_EQ(Value(L"code"), L"a");
  EXPECT_EQ(Value(L"day"), std::nullopt);
}

TEST_F(StatementCellRoad, AResultThatDiffersFromTheDescriptionIsRefusedBeforeAnyColumnIsWritten) {
  const std::vector<stCellFacts> facts = {Kind(CELL_NUMBER), Kind(CELL_TEXT), Kind(CELL_TEXT),
                                          Kind(CELL_DATE), Kind(CELL_DATE)};
  m_pclBackEnd->SetRow({"42", "name", "code", "2024-02-29", "2024-02-29 12:00:00"}, facts);
  ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
  const std::string strBefore = RecordBytes();

  struct Case {
    const char* name;
    Cells cells;
    std::vector<stCellFacts> facts;
    unsigned int error;
  };
  const Case cases[] = {
      {"a column fewer", {"7", "other", "x", "2000-01-01"}, facts, kNAErrNoSuchColumn},
      {"no column at all", {}, {}, kNAErrNoSuchColumn},
      {"a BLOB where the description has an integer",
       {std::string("\x01\x02", 2), "other", "x", "2000-01-01", "2000-01-01 00:00:00"},
       {Kind(CELL_BLOB, true), Kind(CELL_TEXT), Kind(CELL_TEXT), Kind(CELL_DATE), Kind(CELL_DATE)},
       56u},
      {"a BLOB where the description has a date",
       {"7", "other", "x", "2000-01-01", std::string("\x01", 1)},
       {Kind(CELL_NUMBER), Kind(CELL_TEXT), Kind(CELL_TEXT), Kind(CELL_DATE), Kind(CELL_BLOB, true)},
       56u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_pclError->Reset();
    m_pclBackEnd->SetRow(c.cells, c.facts);
    EXPECT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 0);
    EXPECT_EQ(m_pclError->nGetUserErrorCode(), c.error);
    EXPECT_EQ(RecordBytes(), strBefore) << "nothing written into the record";
  }
  // A result like the description again is read.
  m_pclBackEnd->SetRow({"8", "n", "c", "2001-01-01", "2001-01-01 00:00:00"}, facts);
  EXPECT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
  EXPECT_EQ(Value(L"id"), L"8");
}

TEST_F(StatementCellRoad, AResultOfTheLastShapeKeepsThePlanAndAnotherShapeGetsItsOwn) {
  const std::vector<stCellFacts> facts = {Kind(CELL_NUMBER), Kind(CELL_TEXT), Kind(CELL_TEXT),
                                          Kind(CELL_DATE), Kind(CELL_DATE)};
  struct Case {
    const char* name;
    Cells cells;
    std::vector<stCellFacts> facts;
    bool sameColumns;   // described as the last result (the back end's finding)
    unsigned int plans;  // plans made so far
    std::optional<std::wstring> id, code;
  };
  std::vector<stCellFacts> dayAsText = facts;
  dayAsText[3] = Kind(CELL_TEXT);
  const Case cases[] = {
      {"the first result", {"1", "a", "x", "2024-01-01", "2024-01-01 00:00:00"}, facts, false, 1,
       L"1", L"x"},
      {"the same shape", {"2", "b", "y", "2024-01-02", "2024-01-02 00:00:00"}, {}, true, 1, L"2",
       L"y"},
      {"the same shape, NULLs", {"3", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {},
       true, 1, L"3", std::nullopt},
      {"a new table of the same facts", {"4", "d", "z", "2024-01-04", "2024-01-04 00:00:00"},
       facts, false, 2, L"4", L"z"},
      {"a date column now text", {"5", "e", "w", "20240105", "2024-01-05 00:00:00"}, dayAsText,
       false, 3, L"5", L"w"},
      {"that shape again", {"6", "f", "v", "20240106", "2024-01-06 00:00:00"}, {}, true, 3, L"6",
       L"v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_pclBackEnd->SetRow(c.cells, c.facts, c.sameColumns);
    ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
    EXPECT_EQ(m_pclStatement->nGetCellPlansMade(), c.plans);
    EXPECT_EQ(Value(L"id"), c.id);
    EXPECT_EQ(Value(L"code"), c.code);
    EXPECT_EQ(Value(L"day").has_value(), c.code.has_value());
  }
  // Another record for the statement: a plan of its own.
  m_pclStatement->SetRecord(m_pclRecord);
  m_pclBackEnd->SetRow({"7", "g", "u", "20240107", "2024-01-07 00:00:00"}, {}, true);
  ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
  EXPECT_EQ(m_pclStatement->nGetCellPlansMade(), 4u);
  EXPECT_EQ(Value(L"id"), L"7");
}

// A statement whose every cell takes the column's road.
class ColumnRoadStatement : public CNAStatement {
 public:
  using CNAStatement::CNAStatement;
  int _bCellsStraightIntoSlots() const override { return 0; }
};

// The statement's straight road beside a second statement on the same
// record whose every cell takes the column's road.
class StatementCellRoadBothWays : public StatementCellRoad {
 protected:
  void SetUp() override {
    StatementCellRoad::SetUp();
    if (HasFatalFailure()) return;
    m_pclColumnRoad = new ColumnRoadStatement(m_pclConnection, m_pclError);
    m_pclColumnRoad->AddRef();
    m_pclColumnRoad->SetRecord(m_pclRecord);
    m_pclColumnRoadBackEnd = new FakeStatementSQL(m_pclError);
    m_pclColumnRoad->SetStatementSQLForTest(m_pclColumnRoadBackEnd);
  }
  void TearDown() override {
    if (m_pclColumnRoad != nullptr) m_pclColumnRoad->nRelease();
    StatementCellRoad::TearDown();
  }
  // The row read by the statement (bSameColumns: in a result described as
  // the last one), then by the column's road: the same answer, the same
  // error and the same record bytes.
  void ExpectTheColumnsRoadLeavesTheSame(const Cells& row, const std::vector<stCellFacts>& facts,
                                         bool bSameColumns) {
    m_pclError->Reset();
    m_pclBackEnd->SetRow(row, facts, bSameColumns);
    const int bStraight = m_pclStatement->_bUpdateNARecordFromDB();
    const unsigned int nStraightError = m_pclError->nGetUserErrorCode();
    const std::string strStraight = RecordBytes();
    m_pclError->Reset();
    m_pclColumnRoadBackEnd->SetRow(row, facts);
    EXPECT_EQ(m_pclColumnRoad->_bUpdateNARecordFromDB(), bStraight);
    EXPECT_EQ(m_pclError->nGetUserErrorCode(), nStraightError);
    EXPECT_EQ(RecordBytes(), strStraight);
  }

  ColumnRoadStatement* m_pclColumnRoad = nullptr;
  FakeStatementSQL* m_pclColumnRoadBackEnd = nullptr;  // m_pclColumnRoad's reference
};

TEST_F(StatementCellRoadBothWays, CellsStraightIntoSlotsLeaveTheBytesTheColumnsRoadLeaves) {
  const std::vector<stCellFacts> facts = {Kind(CELL_NUMBER), Kind(CELL_TEXT), Kind(CELL_TEXT),
                                          Kind(CELL_DATE), Kind(CELL_DATE)};
  const std::string kSmile = "\xF0\x9F\x98\x80";  // a pair in UTF-16
  // Rows one after the other on one result, each read by both roads.
  const Cells rows[] = {
      {"42", "abcd", "ABCD", "2024-02-29", "2024-02-29 12:00:00"},
      {"2147483647", "abcdefghij", "ABCDEFGHIJ", "9999-12-31", "9999-12-31 23:59:59"},
      {"-2147483648", "ab" + kSmile + "cd", "\xC3\xA9t\xC3\xA9", "0000-00-00",
       "0000-00-00 00:00:00"},
      {"0", "abcd" + kSmile, std::string("a\0b", 3), std::nullopt, std::nullopt},
      {std::nullopt, std::string("abc\0def", 7), "", "2000-01-01", "2000-01-01 00:00:00.5"},
      {"2147483648", "ab\xC3", "x\xC3(", "2000-13-01", "not a date"},
      {"+7", "", std::nullopt, "2001-02-03", "2001-02-03 04:05:06"},
  };
  for (const Cells& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    ExpectTheColumnsRoadLeavesTheSame(row, facts, false);
  }
}

TEST_F(StatementCellRoadBothWays, AHolderRetypedSinceThePlanLeavesTheBytesTheColumnsRoadLeaves) {
  const std::vector<stCellFacts> facts = {Kind(CELL_NUMBER), Kind(CELL_TEXT), Kind(CELL_TEXT),
                                          Kind(CELL_DATE), Kind(CELL_DATE)};
  const Cells first = {"1", "a", "x", "2024-01-01", "2024-01-01 00:00:00"};
  const Cells next = {"-300", "b", "y", "2024-01-02", "2024-01-02 00:00:00"};
  // The id holder on its four-byte slot again, of another integer type:
  // the plan made on the first row chose its writer for the type before.
  const unsigned short retypes[] = {VX_I2, VX_UI2, VX_I1};
  for (unsigned short nVX : retypes) {
    SCOPED_TRACE(nVX);
    m_pclBackEnd->SetRow(first, facts);
    ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
    CNAConvertVariant* pclHolder = m_pclRecord->pclGetColumnNoRef(L"id")->pclGetNAValue();
    unsigned char* const pSlot = pclHolder->pbyGetBuffer();
    const unsigned int nSlot = pclHolder->nGetCapacity();
    const unsigned short nWas = pclHolder->nGetVXType();
    ASSERT_NE(pSlot, nullptr);
    ASSERT_TRUE(pclHolder->bInitTypeVariant(NA_VT_BUFFER, pSlot, nSlot, nVX));
    ExpectTheColumnsRoadLeavesTheSame(next, facts, true);
    ASSERT_TRUE(pclHolder->bInitTypeVariant(NA_VT_BUFFER, pSlot, nSlot, nWas));
  }
}

// Memos of a UTF-8 connection, row after row on one result: the
// straight road writes their texts by the holder's one step where it can
// (an 8-bit memo: plain ASCII written over the text held; a wide one) and
// marks them present by the places its plan learnt. Whatever the record's
// flags and slots held before the row, both roads leave the same bytes and
// the texts the cells hold.
class StatementMemoCellRoad : public StatementCellRoadBothWays {
 protected:
  void SetUp() override {
    StatementCellRoadBothWays::SetUp();
    if (HasFatalFailure()) return;
    m_pclConnection->SetConnectionCodePage(65001);
  }
  std::vector<StandInItemDecl> Items() const override {
    return {Decl(L"id", NA_IT_I4, 4), Decl(L"note", NA_IT_MEMOTEXTE, 8),
            Decl(L"wide", NA_IT_MEMOUNICODE, 8)};
  }
  // Every flag and every byte of the values area set to byFill.
  void FillRecord(unsigned char byFill) {
    CNAZBRecordBase* pclBuffer = m_pclRecord->pclGetNAZBRecord();
    const int nFlags = pclBuffer->nGetFlagFieldSize();
    std::memset(pclBuffer->pbyGetNullValuesFlags(), byFill, static_cast<size_t>(nFlags));
    std::memset(pclBuffer->pbyGetValues(), byFill,
                static_cast<size_t>(pclBuffer->nGetBufferLength() - nFlags));
  }
};

TEST_F(StatementMemoCellRoad, AMemosTextAndPresentMarkAreTheColumnsRoadsWhateverTheRecordHeld) {
  const std::vector<stCellFacts> facts = {Kind(CELL_NUMBER), Kind(CELL_BLOB), Kind(CELL_BLOB)};
  const std::string strLong = "a first note, longer than any after it, to hold their texts";
  struct Row {
    Cells cells;
    std::optional<std::wstring> note;
    std::optional<std::wstring> wide;
  };
  const Row rows[] = {
      {{"1", strLong, strLong}, L"a first note, longer than any after it, to hold their texts",
       L"a first note, longer than any after it, to hold their texts"},
      {{"2", "a second note", "a second note"}, L"a second note", L"a second note"},
      {{"3", "abc", "abc"}, L"abc", L"abc"},
      // Past ASCII late in the cell, then early, then a NUL: the 8-bit step
      // declines part way through its copy and the whole road writes the text.
      {{"4", "plain words then caf\xC3\xA9", "plain words then caf\xC3\xA9"},
       L"plain words then caf\u00E9", L"plain words then caf\u00E9"},
      {{"5", "\xC3\xA9t\xC3\xA9 and more words", "\xC3\xA9t\xC3\xA9"},
       L"\u00E9t\u00E9 and more words", L"\u00E9t\u00E9"},
      {{"6", "plain again", "plain again"}, L"plain again", L"plain again"},
      {{"7", std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
      {{"8", "after NULL", "after NULL"}, L"after NULL", L"after NULL"},
      {{"9", "", ""}, L"", L""},
      {{"10", "after empty", "after empty"}, L"after empty", L"after empty"},
      {{"11", "x", "y"}, L"x", L"y"},
  };
  bool bSameColumns = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.cells));
    for (unsigned char byFill : {0x00, 0xFF}) {
      SCOPED_TRACE(static_cast<int>(byFill));
      m_pclError->Reset();
      FillRecord(byFill);
      m_pclBackEnd->SetRow(row.cells, facts, bSameColumns);
      ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
      const std::string strStraight = RecordBytes();
      EXPECT_EQ(Value(L"note"), row.note);
      EXPECT_EQ(Value(L"wide"), row.wide);
      FillRecord(byFill);
      m_pclColumnRoadBackEnd->SetRow(row.cells, facts, bSameColumns);
      ASSERT_EQ(m_pclColumnRoad->_bUpdateNARecordFromDB(), 1)
          << m_pclError->StringDump().pszGet();
      EXPECT_EQ(RecordBytes(), strStraight);
      EXPECT_EQ(Value(L"note"), row.note);
      EXPECT_EQ(Value(L"wide"), row.wide);
      bSameColumns = true;
    }
  }
}

// A statement whose row writer is the plain one.
class PlainRowWriterStatement : public CNAStatement {
 public:
  using CNAStatement::CNAStatement;
  eCELLTEXTROAD _eRowWriterRoad() const override { return CELLTEXT_PLAIN; }
};

TEST_F(StatementMemoCellRoad, ThePlainRowWriterLeavesTheBytesAndTextsOfTheSSE2One) {
  // Memos between columns the writers take, their texts by the row
  // writer's memo step on either road: ASCII, past ASCII (the step
  // declines), NULL, empty, shorter and longer texts.
  auto* pclPlain = new PlainRowWriterStatement(m_pclConnection, m_pclError);
  pclPlain->AddRef();
  pclPlain->SetRecord(m_pclRecord);
  auto* pclPlainBackEnd = new FakeStatementSQL(m_pclError);
  pclPlain->SetStatementSQLForTest(pclPlainBackEnd);
  const std::vector<stCellFacts> facts = {Kind(CELL_NUMBER), Kind(CELL_BLOB), Kind(CELL_BLOB)};
  const Cells rows[] = {
      {"1", "a first note, longer than the next ones", "a first wide note, longer too"},
      {"2", "short", "short"},
      {"3", "caf\xC3\xA9 at the start of a longer note", "plain"},
      {"4", std::nullopt, "after a NULL memo"},
      {"5", "", std::nullopt},
      {std::nullopt, "after empty", ""},
      {"7", "a note of exactly thirty-two b", "x"},
      {"8", std::string("a\0b", 3), "plain again"},
      {"9", "plain at last", "plain at last"},
  };
  bool bSameColumns = false;
  for (const Cells& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    for (unsigned char byFill : {0x00, 0xFF}) {
      SCOPED_TRACE(static_cast<int>(byFill));
      m_pclError->Reset();
      FillRecord(byFill);
      m_pclBackEnd->SetRow(row, facts, bSameColumns);
      ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
      const std::string strSSE2 = RecordBytes();
      const auto note = Value(L"note"), wide = Value(L"wide");
      FillRecord(byFill);
      pclPlainBackEnd->SetRow(row, facts, bSameColumns);
      ASSERT_EQ(pclPlain->_bUpdateNARecordFromDB(), 1) << m_pclError->StringDump().pszGet();
      EXPECT_EQ(RecordBytes(), strSSE2);
      EXPECT_EQ(Value(L"note"), note);
      EXPECT_EQ(Value(L"wide"), wide);
      bSameColumns = true;
    }
  }
  EXPECT_EQ(pclPlain->nGetCellPlansMade(), 1u);
  pclPlain->nRelease();
}

TEST_F(StatementCellRoad, WithoutACurrentRowNothingIsWritten) {
  m_pclBackEnd->SetRow({"42", "name", "code", "2024-02-29", "2024-02-29 12:00:00"});
  ASSERT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 1);
  const std::string strBefore = RecordBytes();
  m_pclBackEnd->ClearRow();
  m_pclError->Reset();
  EXPECT_EQ(m_pclStatement->_bUpdateNARecordFromDB(), 0);
  EXPECT_EQ(m_pclError->nGetUserErrorCode(), kNAErrNoCurrentRecord);
  EXPECT_EQ(RecordBytes(), strBefore);
}

}  // namespace
}  // namespace kqtest
