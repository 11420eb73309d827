// The record of a data access over the stand-in server's analysis: the
// columns and special columns it makes, the order-list rules, the row
// buffers with their defined and modified tests, memos, composed-key bytes,
// NULL rules by server kind, the unique-composed-key test under
// NULL-selection sets, the trace, and every reference given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/counted_string.h"
#include "core/string_concat.h"
#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "items/column.h"
#include "items/column_null_selection.h"
#include "items/convert_variant.h"
#include "items/items_data_access_interface.h"
#include "items/parsed_query.h"
#include "items/record.h"
#include "items/statement_interface.h"
#include "kq230/sql_parser_interface.h"
#include "tests/items/record_test_support.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/support/standin_items.h"
#include "tests/values/bound_values.h"
#include "values/any_behaviour.h"

namespace {

// Tests CNARecord built over a CStandInDescription. Build makes a TestConnection with a chosen
// server kind and ORDER BY limit, a new description of the declared items and a record tied to
// m_access, then calls bInitRecord. Each test then reads back columns, the order list, row
// buffers, memos, composed-key bytes, NULL rules or the trace. TearDown releases record,
// description, connection and error in that order and checks that nothing is still referenced or
// alive, so a test must release every reference it takes. The four constants are single flag bits
// handed to Decl and joined with |, as in kComposed | kUnique for a composed unique key.
constexpr unsigned short kPrimary = 0x8000, kUnique = 0x4000, kDup = 0x2000, kComposed = 0x1000;

// The items' test connection with an ORDER BY limit of the test's choice.
class TestConnection : public kqtest::ItemsTestConnection {
 public:
  // The host and kind go to the base connection; only the ORDER BY maximum is kept here.
  TestConnection(INAConnectionDescription* piHost, int nKind, int nOrderByMax)
      : kqtest::ItemsTestConnection(piHost, nKind), m_nOrderByMax(nOrderByMax) {}
  // The order-list test passes 0, 2 and 100, and Build defaults to 0x7FFFFFFF, so the list is seen
  // emptied, capped at two columns and uncapped.
  int nGetOrderByMaxExpressionNbr() override { return m_nOrderByMax; }

 private:
  int m_nOrderByMax;
};

// The identifier TestDataAccess hands out when bGiveRecordId is set; the trace test expects its
// text after "<Record ID> : ".
class TestRecordId : public CNARecordIdBase {
 public:
  // The prefix comes first, then the fixed text "row 7"; the third argument is ignored.
  void RecordIdToString(CXYString<wchar_t>* pOut, const wchar_t* pszPrefix, int) const override {
    const std::wstring str = std::wstring(pszPrefix) + L"row 7";
    *pOut = CXYString<wchar_t>(str.c_str());
  }
};

// An ORDER BY item of a parsed query: only its output-column index counts.
class TestOrderBy : public IInfoOrderBy {
 public:
  // Only the index matters: the order-list cases check which columns appear, never their direction
  // or position.
  explicit TestOrderBy(int nIndex) : m_nIndex(nIndex) {}
  virtual ~TestOrderBy() = default;
  // Returns 1 and frees nothing, because the items live in TestQuery's vector and die with it.
  int Release() override { return 1; }
  eSENSTRI eGetSensTri() override { return eSENSTRI(0); }
  int nGetIndiceRubriqueOUT() override { return m_nIndex; }
  _stPositionSQL stGetPosition() override { return _stPositionSQL{}; }

 private:
  int m_nIndex;
};

// A parsed query that answers only its ORDER BY items.
class TestQuery : public CNAParsedQuery {
 public:
  // Each index becomes one TestOrderBy; the vector is never resized afterwards, so pointers handed
  // out by the enumeration stay valid for the query's life.
  explicit TestQuery(const std::vector<int>& indexes) {
    for (int n : indexes) m_items.emplace_back(n);
  }
  ~TestQuery() override = default;
  ISQLParserInformation* piGetParserInformationNoRef() const override { return nullptr; }
  const wchar_t* pszGetRequete() override { return nullptr; }
  int nGetFichierFromNbr() const override { return 1; }
  int nGetRubriqueOUTNbr() const override { return 0; }
  IInfoRubrique* piGetRubriqueOUT(int) const override { return nullptr; }
  IInfoRubrique* piEnumRubriqueOUT(int) override { return nullptr; }
  IInfoFrom* piEnumFichierFrom(int) override { return nullptr; }
  // A nonzero bFirst restarts at the first item; each call then gives the next item and nullptr
  // once past the end. Indexes may match no output column (7 and -1 in one case), and the record
  // must pass over them.
  IInfoOrderBy* piEnumRubriqueClauseOrder(int bFirst) override {
    if (bFirst) m_nCursor = 0;
    if (m_nCursor >= static_cast<int>(m_items.size())) return nullptr;
    return &m_items[static_cast<size_t>(m_nCursor++)];
  }
  INAItemDescription* piGetItemDescription(const IInfoRubrique*) override { return nullptr; }
  const wchar_t* pszGetPhysicalName(const wchar_t*) override { return nullptr; }
  INADataSourceDescription* piGetNADataSourceDescription(const wchar_t*) override {
    return nullptr;
  }
  int bHOperationAllowed() override { return 1; }

 private:
  std::vector<TestOrderBy> m_items;
  // Shared by successive enumeration calls, so only one enumeration can run at a time.
  int m_nCursor = 0;
};

// The items' test data access, which can also give a record identifier and
// tells which initialisation the record asked for.
class TestDataAccess : public kqtest::TestItemsDataAccess {
 public:
  TestDataAccess() : kqtest::TestItemsDataAccess(nullptr, L"CUSTOMER") {}
  bool bGiveRecordId = false;
  // -1 until the record asks for a buffer, so a test can tell whether pclAllocZBRecord was reached
  // at all.
  int nInitAsked = -1;

  // Records which initialisation was asked for, then allocates exactly as the base does.
  CNAZBRecordBase* pclAllocZBRecord(CNAError* pclError, INADataSourceDescription* piSource,
                                    eINITTYPE eInit) override {
    nInitAsked = eInit;
    return kqtest::TestItemsDataAccess::pclAllocZBRecord(pclError, piSource, eInit);
  }
  // By default no identifier, which the trace shows as "NULL"; a new TestRecordId only while
  // bGiveRecordId is true.
  CNARecordIdBase* pclAllocRecordID(const CNARecordValueBase*) override {
    return bGiveRecordId ? new TestRecordId : nullptr;
  }
};

using kqtest::Decl;

class Records : public kqtest::BoundValuesTest {
 protected:
  // The live count is taken before any description is made, so TearDown can compare against it;
  // the error gets its own reference so it outlives every record that reports into it.
  void SetUp() override {
    kqtest::BoundValuesTest::SetUp();
    m_nLiveBefore = StandInDescriptionCounts::g_nLive;
    m_pclError = new CNAError;
    m_pclError->AddRef();
  }
  // Drop must run first: the record may hold the connection, and only once it is gone can the
  // connection's own release reach zero.
  void TearDown() override {
    Drop();
    if (m_pclConnection != nullptr) {
      EXPECT_EQ(m_pclConnection->nRelease(), 0);
    }
    m_pclError->nRelease();
    EXPECT_EQ(m_host.nOutstanding(), 0);
    EXPECT_EQ(StandInDescriptionCounts::g_nLive, m_nLiveBefore) << "stand-in objects left";
    kqtest::BoundValuesTest::TearDown();
  }

  // A record over a new stand-in description of these items.
  bool Build(const std::vector<StandInItemDecl>& items, int nKind = kServerKindMariaDB,
             int nOrderByMax = 0x7FFFFFFF, int nVersion = 12) {
    Drop();
    if (m_pclConnection != nullptr) m_pclConnection->nRelease();
    m_pclConnection = new TestConnection(&m_host, nKind, nOrderByMax);
    m_pclConnection->AddRef();
    m_piSource = CStandInDescription::pclNew(L"CUSTOMER", items, nVersion);
    // A description that cannot be made stops here, before any record exists.
    if (m_piSource == nullptr) return false;
    m_pclRecord = new CNARecord(m_pclError, &m_access);
    m_pclRecord->AddRef();
    return m_pclRecord->bInitRecord(m_piSource, nullptr, m_pclConnection) != 0;
  }
  // The record's release must reach zero; a reference a test took and kept fails the test here.
  void Drop() {
    if (m_pclRecord != nullptr) {
      EXPECT_EQ(m_pclRecord->nRelease(), 0);
    }
    m_pclRecord = nullptr;
    if (m_piSource != nullptr) m_piSource->nExternalRelease();
    m_piSource = nullptr;
  }

  // Gives no reference, so the pointer is valid only while m_pclRecord lives.
  CNAColumn* Column(const wchar_t* pszName) { return m_pclRecord->pclGetColumnNoRef(pszName); }
  std::vector<std::wstring> OrderNames() const {
    std::vector<std::wstring> names;
    for (int i = 0; i < m_pclRecord->nGetColumnOrderNbr(); ++i) {
      names.emplace_back(m_pclRecord->pclGetColumnOrderNoRef(i)->pszGetName());
    }
    return names;
  }
  // A wide dynamic text with no terminator: its byte length is the character count times
  // sizeof(wchar_t), so L"abc" holds 3 * sizeof(wchar_t) bytes.
  static CAny Text(const wchar_t* psz) {
    CAny v;
    v.__SetType(VX_DSTRW, 0);
    v.SetValueByte(psz, static_cast<unsigned int>(std::wcslen(psz) * sizeof(wchar_t)));
    return v;
  }
  static CAny Int(int n) {
    CAny v;
    v.SetI4(n);
    return v;
  }

  int m_nLiveBefore = 0;
  kqtest::HostConnectionFake m_host;
  CNAError* m_pclError = nullptr;
  TestConnection* m_pclConnection = nullptr;
  // One data access serves every Build of a test, so fields a test sets on it must be set back
  // before the next Build.
  TestDataAccess m_access;
  CStandInDescription* m_piSource = nullptr;
  CNARecord* m_pclRecord = nullptr;
};

TEST_F(Records, ADescriptionWithoutItemsIsUserErrorOneNamingTheDataSource) {
  // An empty item list fails initialisation, yet the record exists: no columns, no buffer, and the
  // error names the table and carries the expected tag.
  EXPECT_FALSE(Build({}));
  EXPECT_EQ(m_pclError->dwGetErrorId(), 1u);
  EXPECT_STREQ(m_pclError->pszGetLogicalTableName(), L"CUSTOMER");
  EXPECT_NE(std::wstring(m_pclError->pszGetError()).find(L"IEKQMARIA=11.2"), std::wstring::npos);
  EXPECT_EQ(m_pclRecord->nGetColumnNbr(), 0);
  EXPECT_EQ(m_pclRecord->pclGetNAZBRecord(), nullptr);
}

TEST_F(Records, ColumnsFollowTheItemsWithTheirSpecialColumnsAndMemos) {
  ASSERT_TRUE(Build({Decl(L"ID", NA_IT_IDAUTO4, 4, kUnique, false),
                     Decl(L"NAME", NA_IT_TEXTE, 21, kDup),
                     Decl(L"CODE", NA_IT_TEXTE, 11, kUnique),
                     Decl(L"NOTES", NA_IT_MEMOTEXTE, 8),
                     Decl(L"PHOTO", NA_IT_MEMOBINAIRE, 8),
                     Decl(L"AGE", NA_IT_I4, 4)}));
  // The record asked for its template buffer with default values.
  EXPECT_EQ(m_access.nInitAsked, INIT_DEFAULT_VALUES) << "the template takes the default values";
  ASSERT_EQ(m_pclRecord->nGetColumnNbr(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m_pclRecord->pclGetColumnNoRef(i)->nGetPhysicalIndice(), i);
    EXPECT_EQ(m_pclRecord->pclGetColumnNoRef(i)->pclGetRecordNoRef(), m_pclRecord);
  }
  EXPECT_EQ(m_pclRecord->pclGetColumnIDAutoNoRef(), Column(L"ID"));
  // ID comes before CODE in declaration order, so ID is the unique key even though CODE is unique
  // too.
  EXPECT_EQ(m_pclRecord->pclGetUniqueKeyNoRef(), Column(L"ID")) << "the first unique item";
  EXPECT_EQ(Column(L"name"), m_pclRecord->pclGetColumnNoRef(1)) << "names ignore case";
  EXPECT_EQ(Column(L"MISSING"), nullptr);
  // Only the two memo items, in declaration order, enter the memo table; PHOTO's memo index is its
  // place there.
  ASSERT_EQ(m_pclRecord->pclGetTabColumnMemo()->nGetNbElement(), 2);
  EXPECT_EQ((*m_pclRecord->pclGetTabColumnMemo())[0], Column(L"NOTES"));
  EXPECT_EQ(Column(L"PHOTO")->nGetMemoIndice(), 1);
  EXPECT_STREQ(m_pclRecord->pszGetTableName(), L"CUSTOMER");
  EXPECT_EQ(m_pclRecord->pclGetConnectionNoRef(), m_pclConnection);
  EXPECT_STREQ(Column(L"NAME")->pszGetFormatedName(), L"`NAME`");
  // Over a table an item finds its column by its physical index.
  INAItemDescription* piCode = m_piSource->piNAGetItem(2u);
  EXPECT_EQ(m_pclRecord->pclGetColumnNoRef(piCode), Column(L"CODE"));
  piCode->nExternalRelease();
  ASSERT_NE(m_pclRecord->pclGetNAZBRecord(), nullptr);
  // The current and original rows are separate buffers, so changes to one can be compared with the
  // other.
  ASSERT_NE(m_pclRecord->pclGetCurrentRecordNoRef(), m_pclRecord->pclGetOriginalRecordNoRef());
}

// The order list: which columns, in which order, for each layout.
TEST_F(Records, TheOrderListFollowsTheKeyRules) {
  struct Case {
    const char* name;
    std::vector<StandInItemDecl> items;
    std::vector<int> queryOrder;  // empty: a table
    int nOrderByMax;
    std::vector<std::wstring> expected;
  };
  // For example the fourth case orders by 2, 0, 7 and -1: 2 gives AGE, 0 gives CITY, 7 and -1
  // match nothing, then NAME, the key with duplicates, is added once; AGE and CITY are not
  // repeated.
  const std::vector<Case> cases = {
      {"an automatic identifier alone, whatever the query orders by",
       {Decl(L"NAME", NA_IT_TEXTE, 21, kDup), Decl(L"ID", NA_IT_IDAUTO, 8, kUnique, false),
        Decl(L"CITY", NA_IT_TEXTE, 21)},
       {0, 2},
       100,
       {L"ID"}},
      {"a unique key refusing NULL alone, dropping the ORDER BY columns before it",
       {Decl(L"NAME", NA_IT_TEXTE, 21, kDup), Decl(L"CODE", NA_IT_TEXTE, 11, kUnique, false),
        Decl(L"CITY", NA_IT_TEXTE, 21)},
       {2, 0},
       100,
       {L"CODE"}},
      {"nullable unique keys, then keys with duplicates, then the other non-memos",
       {Decl(L"NOTES", NA_IT_MEMOTEXTE, 8), Decl(L"CITY", NA_IT_TEXTE, 21),
        Decl(L"NAME", NA_IT_TEXTE, 21, kDup), Decl(L"CODE", NA_IT_TEXTE, 11, kUnique),
        Decl(L"AGE", NA_IT_I4, 4)},
       {},
       100,
       {L"CODE", L"NAME", L"CITY", L"AGE"}},
      {"query ORDER BY items come first and are not repeated",
       {Decl(L"CITY", NA_IT_TEXTE, 21), Decl(L"NAME", NA_IT_TEXTE, 21, kDup),
        Decl(L"AGE", NA_IT_I4, 4)},
       {2, 0, 7, -1},
       100,
       {L"AGE", L"CITY", L"NAME"}},
      {"a composed key gives its components, never twice",
       {Decl(L"LAST", NA_IT_TEXTE, 21), Decl(L"FIRST", NA_IT_TEXTE, 21),
        Decl(L"BIRTH", NA_IT_I4, 4, kDup),
        Decl(L"FULL", NA_IT_BINAIRE, 46, kComposed | kUnique, true, {L"LAST", L"FIRST", L"BIRTH"}),
        Decl(L"BYBIRTH", NA_IT_BINAIRE, 25, kComposed | kDup, true, {L"BIRTH", L"LAST"})},
       {},
       100,
       {L"LAST", L"FIRST", L"BIRTH"}},
      {"a composed unique key refusing NULL alone",
       {Decl(L"CITY", NA_IT_TEXTE, 21, kUnique), Decl(L"A", NA_IT_I4, 4),
        Decl(L"B", NA_IT_I4, 4),
        Decl(L"AB", NA_IT_BINAIRE, 8, kComposed | kUnique, false, {L"A", L"B"})},
       {},
       100,
       {L"A", L"B"}},
      {"never more columns than the connection allows",
       {Decl(L"C1", NA_IT_I4, 4), Decl(L"C2", NA_IT_I4, 4), Decl(L"C3", NA_IT_I4, 4),
        Decl(L"K", NA_IT_BINAIRE, 8, kComposed | kDup, true, {L"C3", L"C1"})},
       {},
       2,
       {L"C3", L"C1"}},
      {"a connection that allows no ORDER BY gets an empty list",
       {Decl(L"C1", NA_IT_I4, 4, kUnique, false)},
       {},
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestQuery query(c.queryOrder);
    // m_bQuery and m_pclQuery tell the data access whether the record is over a query; both are
    // cleared after each case so the next Build is over a table.
    m_access.m_bQuery = c.queryOrder.empty() ? 0 : 1;
    m_access.m_pclQuery = c.queryOrder.empty() ? nullptr : &query;
    ASSERT_TRUE(Build(c.items, kServerKindMariaDB, c.nOrderByMax));
    EXPECT_EQ(OrderNames(), c.expected);
    Drop();
    m_access.m_bQuery = 0;
    m_access.m_pclQuery = nullptr;
  }
}

TEST_F(Records, AValueDefinesAndModifiesItsItemUntilTheOriginalTakesIt) {
  ASSERT_TRUE(Build({Decl(L"NAME", NA_IT_TEXTE, 21), Decl(L"AGE", NA_IT_I4, 4)}));
  CNAColumn* pclAge = Column(L"AGE");
  CAny v;
  // A fresh column reads back NULL and is neither defined nor modified.
  ASSERT_TRUE(pclAge->bGetCurrentValue(&v, 0));
  EXPECT_TRUE(v.bIsNull()) << "an item not defined reads as NULL";
  EXPECT_FALSE(pclAge->bValueDefined());
  EXPECT_FALSE(pclAge->bValueModified());

  const CAny five = Int(5);
  ASSERT_TRUE(pclAge->bSetValue(&five, 0));
  EXPECT_TRUE(pclAge->bValueDefined());
  // Modified because the original row does not define AGE at all.
  EXPECT_TRUE(pclAge->bValueModified()) << "defined now, not in the original";
  EXPECT_FALSE(Column(L"NAME")->bValueModified());

  // After the copy both rows hold 5, so nothing counts as modified and the rows compare equal.
  ASSERT_TRUE(m_pclRecord->bCopyCurrentRecordToOriginalRecord());
  EXPECT_FALSE(pclAge->bValueModified());
  EXPECT_TRUE(m_pclRecord->bEquals(m_pclRecord->pclGetOriginalRecordNoRef(), 1));

  const CAny six = Int(6);
  ASSERT_TRUE(pclAge->bSetValue(&six, 0));
  // Current holds 6 and original 5, so the bytes differ.
  EXPECT_TRUE(pclAge->bValueModified()) << "the bytes differ";
  EXPECT_FALSE(m_pclRecord->bEquals(m_pclRecord->pclGetOriginalRecordNoRef(), 1));

  // Copying the original back restores 5 in the current row.
  ASSERT_TRUE(m_pclRecord->bCopyOriginalRecordToCurrentRecord());
  EXPECT_FALSE(pclAge->bValueModified());
  int n = 0;
  ASSERT_TRUE(pclAge->bGetCurrentValue(&v, 0));
  EXPECT_EQ(v.nGetINT(&n), 0);
  EXPECT_EQ(n, 5);

  // A buffer set from outside: the holders' NULL flags follow it.
  CNAZBRecordBase* pclCopy = m_pclRecord->pclGetTemplateNoRef()->pclGetCloneBase();
  ASSERT_NE(pclCopy, nullptr);
  ASSERT_TRUE(m_pclRecord->bSetNAZBRecord(pclCopy));
  delete pclCopy;
  EXPECT_FALSE(pclAge->bValueDefined());
  EXPECT_TRUE(pclAge->pclGetNAValue()->bIsNull());

  // The deleted state is read on the current row, not on the record.
  m_pclRecord->SetDeleted();
  EXPECT_EQ(m_pclRecord->pclGetCurrentRecordNoRef()->nGetState(), kRecordValueDeleted);
}

// Row after row, each holder's NULL flag is the row's defined bit, after
// rows of the same NULL items and of others, and after each road that sets
// a holder between two rows (a program's value or NULL, a value not read
// yet, the original's value, a value for the database, a fetch's slot
// writer, an attached file, new buffers), the row after it of the same
// defined bits as the one before.
TEST_F(Records, EachHoldersNullFlagFollowsTheRowsDefinedBitAfterEveryRoadBetween) {
  // Eleven items make the NULL flags span two bytes, so items 0 and 9 fall in different bytes.
  std::vector<StandInItemDecl> items;
  std::vector<std::wstring> names;
  for (int i = 0; i < 11; ++i) names.push_back(L"I" + std::to_wstring(i));
  for (const std::wstring& name : names) items.push_back(Decl(name.c_str(), NA_IT_I4, 4));
  ASSERT_TRUE(Build(items));
  const int nItems = static_cast<int>(names.size());
  // A row: the items given are NULL, the others defined.
  auto Row = [&](std::vector<int> nulls) {
    CNAZBRecordBase* pclRow = m_pclRecord->pclGetTemplateNoRef()->pclGetCloneBase();
    EXPECT_NE(pclRow, nullptr);
    // EXPECT_NE does not stop the lambda, so the missing clone is handled by returning.
    if (pclRow == nullptr) return;
    for (int i = 0; i < nItems; ++i) {
      const bool bNull = std::find(nulls.begin(), nulls.end(), i) != nulls.end();
      pclRow->SetItemValueDefined(Column(names[i].c_str())->piGetItemNoRef(), bNull ? 0 : 1, -1);
    }
    EXPECT_TRUE(m_pclRecord->bSetNAZBRecord(pclRow));
    delete pclRow;
    for (int i = 0; i < nItems; ++i) {
      SCOPED_TRACE(testing::Message() << "item " << i);
      const bool bNull = std::find(nulls.begin(), nulls.end(), i) != nulls.end();
      CNAColumn* pclColumn = Column(names[i].c_str());
      EXPECT_EQ(pclColumn->pclGetNAValue()->bIsNull(), bNull);
    }
  };
  const CAny five = Int(5);
  const CAny none;
  struct Step {
    const char* name;
    std::function<void()> between;
    std::vector<int> nulls;
  };
  // Each step's action runs before its row. For example a slot writer marks I2 written with 4
  // bytes, then the next row still has I2 NULL, so the holder must turn back to NULL rather than
  // keep the written value.
  const Step kSteps[] = {
      {"a first row", [] {}, {}},
      {"the same row again", [] {}, {}},
      {"NULLs in both bytes of flags", [] {}, {0, 9}},
      {"the same NULLs again", [] {}, {0, 9}},
      {"other NULLs", [] {}, {1, 10}},
      {"none again", [] {}, {}},
      {"a program's NULL", [&] { ASSERT_TRUE(Column(L"I3")->bSetValueNULL()); }, {}},
      {"a program's NULL value", [&] { ASSERT_TRUE(Column(L"I4")->bSetValue(&none, 0)); }, {}},
      {"no value given", [&] { ASSERT_TRUE(Column(L"I4")->bSetValue(nullptr, 0)); }, {}},
      {"a value not read yet", [&] { Column(L"I5")->SetValueIsUnreadYet(); }, {}},
      {"the original's missing value",
       [&] { ASSERT_TRUE(Column(L"I6")->bRestaureOriginalValue(nullptr)); }, {}},
      {"a NULL for the database", [&] { ASSERT_TRUE(Column(L"I7")->bSetValueToDB(nullptr, 0)); },
       {}},
      {"an attached file", [&] { ASSERT_TRUE(Column(L"I8")->bHAttacheMemo(L"/nonexistent")); },
       {}},
      {"a NULL row before a slot writer", [] {}, {2}},
      {"a slot writer's value, then NULL again",
       [&] { Column(L"I2")->pclGetNAValue()->SetWrittenInSlot(4); }, {2}},
      {"a value set and the record's values checked",
       [&] {
         ASSERT_TRUE(Column(L"I9")->bSetValue(&five, 0));
         ASSERT_TRUE(Column(L"I9")->bSetValueNULL());
         ASSERT_TRUE(Column(L"I9")->bCheckAndCorrectZBRecordValues());
       },
       {}},
      {"new buffers",
       [&] { ASSERT_TRUE(m_pclRecord->bUpdateChangedTypeInCurrentRecord(m_piSource)); }, {}},
      {"NULLs after new buffers", [] {}, {0, 10}},
  };
  // Steps run in order and build on each other, so a row repeating the one before shows whether an
  // unchanged row still resets every holder.
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.between();
    Row(step.nulls);
  }
}

TEST_F(Records, AMemoKeepsItsValueInTheHolderTheCurrentRowShares) {
  ASSERT_TRUE(Build({Decl(L"NAME", NA_IT_TEXTE, 21), Decl(L"NOTES", NA_IT_MEMOTEXTE, 8)}));
  CNAColumn* pclNotes = Column(L"NOTES");
  // The memo holder is not copied: the current row's first memo value is the column's own holder.
  EXPECT_EQ(m_pclRecord->pclGetCurrentRecordNoRef()->pclGetMemoValueNoRef(0),
            pclNotes->pclGetNAValue());

  const CAny x = Text(L"first");
  ASSERT_TRUE(pclNotes->bSetValue(&x, 0));
  EXPECT_TRUE(pclNotes->bValueDefined());
  // bSetValue stores a value as read, so the memo is defined but unchanged; only bSetValueToDB
  // with a different value marks it modified.
  EXPECT_FALSE(pclNotes->bValueModified()) << "a value read is not a change";
  ASSERT_TRUE(pclNotes->bSetValueToDB(&x, 0));
  EXPECT_FALSE(pclNotes->bValueModified()) << "the same value again";
  const CAny y = Text(L"second");
  ASSERT_TRUE(pclNotes->bSetValueToDB(&y, 0));
  EXPECT_TRUE(pclNotes->bValueModified());
  CXYStringConcat<wchar_t> text;
  pclNotes->bCurrentValueToString(&text, 0);
  EXPECT_STREQ(text.pszGet(), L"second");
  pclNotes->SetNotModified();
  EXPECT_FALSE(pclNotes->bValueModified());
  // Memos need a define only when the statement flag asks for them.
  EXPECT_FALSE(pclNotes->bMustDefine(0)) << "memos are defined only when asked";
  EXPECT_TRUE(pclNotes->bMustDefine(kStatementMemoDefined));
}

TEST_F(Records, AComposedKeyValueIsItsComponentsBytesZeroFilled) {
  ASSERT_TRUE(Build({Decl(L"CODE", NA_IT_TEXTE, 11), Decl(L"N", NA_IT_I4, 4),
                     Decl(L"K", NA_IT_BINAIRE, 15, kComposed | kUnique, true, {L"CODE", L"N"})}));
  CNAColumn* pclKey = Column(L"K");
  // The key lists its components in the order declared, CODE first.
  ASSERT_NE(pclKey->pclGetTabComponent(), nullptr);
  ASSERT_EQ(pclKey->pclGetTabComponent()->nGetNbElement(), 2);
  EXPECT_EQ((*pclKey->pclGetTabComponent())[0], Column(L"CODE"));
  EXPECT_EQ(m_pclRecord->pclGetTabUniqueComposedKey()->nGetNbElement(), 1);
  const CAny code = Text(L"abc");
  const CAny n = Int(0x01020304);
  ASSERT_TRUE(Column(L"CODE")->bSetValue(&code, 0));
  ASSERT_TRUE(Column(L"N")->bSetValue(&n, 0));
  CAny v;
  ASSERT_TRUE(pclKey->bGetCurrentValue(&v, 0));
  unsigned int nSize = 0;
  void* p = nullptr;
  ASSERT_EQ(v.pclGetIntern()->nGetDataSize(&nSize), 0);
  ASSERT_EQ(v.pclGetIntern()->nGetDataAdr(&p), 0);
  // CODE fills 10 bytes, "abc" then seven zeros, one less than its 11-byte item; N follows in
  // little-endian order, so 0x01020304 becomes 04 03 02 01, 14 bytes within the key's 15.
  const unsigned char expected[14] = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1};
  ASSERT_GE(nSize, 14u);
  EXPECT_EQ(std::memcmp(p, expected, sizeof expected), 0);
  EXPECT_TRUE(pclKey->bValueDefined());
  // Even with every component set, a composed key is never defined on its own.
  EXPECT_FALSE(pclKey->bMustDefine(kStatementMemoDefined)) << "a composed key is never defined";
}

// A binary component enters the key as it lies in the record: its 16-bit
// length, then its bytes, zero-filled; a searched composite value is cut back
// into components by that form, so the two must agree.
TEST_F(Records, ABinaryComponentEntersTheKeyWithItsLength) {
  ASSERT_TRUE(Build({Decl(L"B", NA_IT_BINAIRE, 6), Decl(L"N", NA_IT_I4, 4),
                     Decl(L"K", NA_IT_BINAIRE, 12, kComposed | kUnique, true, {L"B", L"N"})}));
  CAny bin;
  bin.__SetType(VX_BIN, 0);
  // The middle zero byte shows that a binary component cannot end at a NUL: only the length prefix
  // tells how many bytes follow.
  const unsigned char bytes[3] = {0xAA, 0x00, 0xBB};
  bin.SetValueByte(bytes, sizeof bytes);
  const CAny n = Int(7);
  ASSERT_TRUE(Column(L"B")->bSetValue(&bin, 0));
  ASSERT_TRUE(Column(L"N")->bSetValue(&n, 0));
  CAny v;
  ASSERT_TRUE(Column(L"K")->bGetCurrentValue(&v, 0));
  unsigned int nSize = 0;
  void* p = nullptr;
  ASSERT_EQ(v.pclGetIntern()->nGetDataSize(&nSize), 0);
  ASSERT_EQ(v.pclGetIntern()->nGetDataAdr(&p), 0);
  ASSERT_GE(nSize, 2u + sizeof bytes);
  const unsigned char* pKey = static_cast<const unsigned char*>(p);
  // The prefix is little-endian: 3 bytes gives 03 00.
  EXPECT_EQ(pKey[0] | (pKey[1] << 8), 3);
  EXPECT_EQ(std::memcmp(pKey + 2, bytes, sizeof bytes), 0);
}

// Whether a value counts as NULL for a column, by server kind (1 is the
// server that stores empty texts as NULL; every connection of this driver
// is kind 5).
TEST_F(Records, WhatCountsAsNullDependsOnTheServerKind) {
  struct Case {
    const char* name;
    int nKind;
    const wchar_t* pszColumn;
    CAny value;
    int bExpected;
  };
  // A text with its NULL flag set, unlike Text(L""), which is an empty value that is not NULL.
  CAny nullText = Text(L"");
  nullText.SetNull(true);
  CAny emptyBin;
  emptyBin.SetBIN(reinterpret_cast<const unsigned char*>(""), 0);
  const Case cases[] = {
      {"a NULL flag on any server", 5, L"TEXT", nullText, 1},
      {"an empty text on kind 1, nullable text", 1, L"TEXT", Text(L""), 1},
      {"an empty text on kind 1, text refusing NULL", 1, L"TEXTNN", Text(L""), 0},
      {"a text on kind 1", 1, L"TEXT", Text(L"a"), 0},
      {"an empty binary on kind 1", 1, L"BIN", emptyBin, 1},
      {"a zero on kind 1", 1, L"AGE", Int(0), 0},
      {"an empty text on kind 5", 5, L"TEXT", Text(L""), 0},
      {"an empty date on kind 5", 5, L"DAY", Text(L""), 1},
      {"a date on kind 5", 5, L"DAY", Text(L"20240229"), 0},
      {"a zero on kind 5", 5, L"AGE", Int(0), 0},
  };
  for (int nKind : {1, 5}) {
    // The last Decl argument is the NULL rule: TEXTNN refuses NULL, so an empty text on kind 1 is
    // not NULL for it.
    ASSERT_TRUE(Build({Decl(L"TEXT", NA_IT_TEXTE, 11), Decl(L"TEXTNN", NA_IT_TEXTE, 11, 0, false),
                       Decl(L"BIN", NA_IT_BINAIRE, 10), Decl(L"AGE", NA_IT_I4, 4),
                       Decl(L"DAY", NA_IT_DATE8, 9)},
                      nKind));
    // Only the cases of the kind just built are checked; the rest wait for the other kind.
    for (const Case& c : cases) {
      if (c.nKind != nKind) continue;
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Column(c.pszColumn)->bNullOrEquivalent(&c.value), c.bExpected);
    }
  }
}

// In these cases the last column of the array is the one just added: it must be a component, both
// A and B must be among the first count columns, and then a given set decides by whether it
// excludes A's NULLs, otherwise by whether A holds a value.
TEST_F(Records, AUniqueComposedKeyExcludesNullsByItsRuleOrByTheConditionSet) {
  ASSERT_TRUE(Build({Decl(L"A", NA_IT_I4, 4), Decl(L"B", NA_IT_I4, 4), Decl(L"C", NA_IT_I4, 4),
                     Decl(L"AB", NA_IT_BINAIRE, 8, kComposed | kUnique, true, {L"A", L"B"})}));
  CNAColumn* a = Column(L"A");
  CNAColumn* b = Column(L"B");
  CNAColumn* c = Column(L"C");
  CColumnNullValueExcluded excludesA;
  excludesA.bSetColumnValuesNullSelected(a, 0);
  CColumnNullValueExcluded letsThrough;
  letsThrough.bSetColumnValuesNullSelected(a, 1);
  struct Case {
    const char* name;
    std::vector<CNAColumn*> columns;
    CColumnNullValueExcluded* pclSet;
    bool bDefineA;
    int bExpected;
  };
  const Case cases[] = {
      {"a count of one", {a}, &excludesA, true, 0},
      {"both components, the set excludes A's NULLs", {a, b}, &excludesA, false, 1},
      {"both components, the set lets every NULL through", {a, b}, &letsThrough, true, 0},
      {"both components, no set, nothing defined", {a, b}, nullptr, false, 0},
      {"both components, no set, A defined", {b, a}, nullptr, true, 1},
      {"a component missing", {a, c}, &excludesA, true, 0},
      {"the column just added is no component", {a, b, c}, &excludesA, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CAny v;
    // A is set on every case, to 1 or to a NULL-flagged integer, so no state carries over from the
    // case before.
    if (k.bDefineA) {
      v = Int(1);
    } else {
      v.SetI4(0);
      v.SetNull(true);
    }
    ASSERT_TRUE(a->bSetValue(&v, 0));
    CNARefArray<CNAColumn> tab;
    for (CNAColumn* p : k.columns) tab.Ajoute(p);
    EXPECT_EQ(m_pclRecord->bComposedKeyUniqueNotNullAdded(&tab, tab.nGetNbElement(), k.pclSet),
              k.bExpected);
  }
  // A key that refuses NULL needs nothing more.
  ASSERT_TRUE(Build({Decl(L"A", NA_IT_I4, 4), Decl(L"B", NA_IT_I4, 4),
                     Decl(L"AB", NA_IT_BINAIRE, 8, kComposed | kUnique, false, {L"A", L"B"})}));
  CNARefArray<CNAColumn> tab;
  tab.Ajoute(Column(L"B"));
  tab.Ajoute(Column(L"A"));
  // A key that refuses NULL needs neither a set nor a defined value.
  EXPECT_TRUE(m_pclRecord->bComposedKeyUniqueNotNullAdded(&tab, 2, nullptr));
  EXPECT_TRUE(m_pclRecord->bComposedKeyUniqueNotNullAdded(&tab, 5, nullptr))
      << "a count past the array is cut to it";
}

TEST_F(Records, TheUniqueKeyWithAValueIsFoundInItsOrder) {
  ASSERT_TRUE(Build({Decl(L"NAME", NA_IT_TEXTE, 21), Decl(L"CODE", NA_IT_TEXTE, 11, kUnique),
                     Decl(L"MAIL", NA_IT_TEXTE, 31, kUnique)}));
  // CODE is declared before MAIL, so it is the unique key; neither has a value yet, so no not-NULL
  // key exists.
  EXPECT_EQ(m_pclRecord->pclGetUniqueKeyNoRef(), Column(L"CODE"));
  EXPECT_EQ(m_pclRecord->pclGetUniqueKeyNotNullNoRef(), nullptr);
  const CAny mail = Text(L"a@b");
  ASSERT_TRUE(Column(L"MAIL")->bSetValue(&mail, 0));
  EXPECT_EQ(m_pclRecord->pclGetUniqueKeyNotNullNoRef(), Column(L"MAIL"));
  const CAny code = Text(L"X1");
  ASSERT_TRUE(Column(L"CODE")->bSetValue(&code, 0));
  // With both set, CODE wins again by its order.
  EXPECT_EQ(m_pclRecord->pclGetUniqueKeyNotNullNoRef(), Column(L"CODE"));
  EXPECT_EQ(m_pclRecord->pclGetNAColumnIdentityNoRef(), nullptr) << "no imported item";
}

TEST_F(Records, TheTraceShowsTheIdentifierTheDefinedBitsAndEachValue) {
  ASSERT_TRUE(Build({Decl(L"NAME", NA_IT_TEXTE, 21), Decl(L"AGE", NA_IT_I4, 4),
                     // The stand-in places a key after its components: with
                     // no size of its own CITY's slot stays inside the record.
                     Decl(L"K", NA_IT_BINAIRE, 0, kComposed | kDup, true, {L"NAME", L"AGE"}),
                     Decl(L"CITY", NA_IT_TEXTE, 21)}));
  const CAny name = Text(L"Ann");
  ASSERT_TRUE(Column(L"NAME")->bSetValue(&name, 0));
  CXYStringConcat<wchar_t> text;
  text.Add(L"old", 3);
  m_pclRecord->CurrentRecordToString(&text);
  // The text held "old" before the call and the expected result does not contain it, so the trace
  // replaces the content rather than appending. The flags read 10000000: NAME defined, AGE NULL.
  EXPECT_STREQ(text.pszGet(),
               L"<Record ID> : NULL\n<NullValuesFlags (0=NULL)> : 10000000"
               L"\n<NAME> = <Ann>\n<AGE> = <NULL>")
      << "the columns stop at the first composed key";

  // m_access outlives Build, so the flag set here reaches the new record and is cleared again
  // after the check.
  m_access.bGiveRecordId = true;
  ASSERT_TRUE(Build({Decl(L"AGE", NA_IT_I4, 4)}));
  m_pclRecord->CurrentRecordToString(&text);
  // A single undefined item gives all zero flag bits.
  EXPECT_STREQ(text.pszGet(),
               L"<Record ID> : row 7\n<NullValuesFlags (0=NULL)> : 00000000\n<AGE> = <NULL>");
  m_access.bGiveRecordId = false;
}

TEST_F(Records, OverAQueryAnItemFindsItsColumnByTableAndName) {
  StandInItemDecl custName = Decl(L"NAME", NA_IT_TEXTE, 21);
  custName.sourceName = L"CUST";
  custName.nameInSource = L"NAME";
  StandInItemDecl orderName = Decl(L"NAME2", NA_IT_TEXTE, 21);
  orderName.sourceName = L"ORDERS";
  orderName.nameInSource = L"NAME";
  m_access.m_bQuery = 1;
  // Two items come from different sources under the same source name NAME; m_bQuery makes the
  // record match items by source table and name, not by item name alone.
  ASSERT_TRUE(Build({custName, orderName, Decl(L"TOTAL", NA_IT_I4, 4)}));

  StandInItemDecl askedOther = Decl(L"OTHER", NA_IT_TEXTE, 21);
  askedOther.sourceName = L"orders";
  askedOther.nameInSource = L"name";
  StandInItemDecl askedTotal = Decl(L"total", NA_IT_I4, 4);
  CStandInDescription* piAsked =
      CStandInDescription::pclNew(L"ASKED", {orderName, askedOther, askedTotal, custName}, 12);
  ASSERT_NE(piAsked, nullptr);
  struct Case {
    const char* name;
    unsigned int nItem;
    const wchar_t* pszExpected;
  };
  const Case cases[] = {
      {"same table, same name in it, same item name", 0, L"NAME2"},
      {"same table and name in it, another item name: the candidate", 1, L"NAME2"},
      {"no table on either side: the item name", 2, L"TOTAL"},
      {"the other table", 3, L"NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    INAItemDescription* pi = piAsked->piNAGetItem(c.nItem);
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(pi);
    // The item is released at once; the column pointer stays valid because the record owns it.
    pi->nExternalRelease();
    ASSERT_NE(pclColumn, nullptr);
    EXPECT_STREQ(pclColumn->pszGetName(), c.pszExpected);
  }
  piAsked->nExternalRelease();
  m_access.m_bQuery = 0;
}

TEST_F(Records, AnOlderAnalysisIsNeverAskedItsNullRule) {
  // Version-8 items end the process when asked for their NULL rule: the
  // record must decide by primary key and type alone.
  ASSERT_TRUE(Build({Decl(L"CODE", NA_IT_TEXTE, 11, kUnique), Decl(L"NR", NA_IT_I4, 4, kPrimary)},
                    kServerKindMariaDB, 100, 8));
  // Version 8 items are asked nothing about NULL, so only the primary key NR orders the rows, and
  // CODE counts as nullable.
  EXPECT_EQ(OrderNames(), std::vector<std::wstring>{L"NR"});
  EXPECT_TRUE(Column(L"CODE")->bIsNullable());
  EXPECT_FALSE(Column(L"NR")->bIsNullable());
}

TEST_F(Records, NewBuffersAfterATypeChangeStartEmptyAndStillWork) {
  ASSERT_TRUE(Build({Decl(L"NOTES", NA_IT_MEMOTEXTE, 8), Decl(L"AGE", NA_IT_I4, 4)}));
  const CAny five = Int(5);
  ASSERT_TRUE(Column(L"AGE")->bSetValue(&five, 0));
  // The new buffers define nothing, so AGE's earlier value is gone until set again.
  ASSERT_TRUE(m_pclRecord->bUpdateChangedTypeInCurrentRecord(m_piSource));
  EXPECT_FALSE(Column(L"AGE")->bValueDefined());
  ASSERT_TRUE(Column(L"AGE")->bSetValue(&five, 0));
  EXPECT_TRUE(Column(L"AGE")->bValueDefined());
  EXPECT_EQ(m_pclRecord->pclGetCurrentRecordNoRef()->pclGetMemoValueNoRef(0),
            Column(L"NOTES")->pclGetNAValue())
      << "the memo holder is shared with the new current row";
}

TEST_F(Records, AColumnMarksItsValueInTheBufferAsTheBuffersOwnMarkingDoes) {
  StandInItemDecl Codes = Decl(L"CODES", NA_IT_I2, 2);
  Codes.dimension = 3;
  // Memos of two sizes, plain items and a three-element array cover each kind of slot whose mark
  // is compared.
  ASSERT_TRUE(Build({Decl(L"NOTES", NA_IT_MEMOTEXTE, 8), Decl(L"PHOTO", NA_IT_MEMOBINAIRE, 8),
                     Decl(L"WIDE", NA_IT_MEMOUNICODE, 8), Decl(L"SHORT", NA_IT_MEMOTEXTE, 4),
                     Decl(L"NAME", NA_IT_TEXTE, 21), Decl(L"AGE", NA_IT_I4, 4),
                     Codes}));
  CNAZBRecordBase* pclBuffer = m_pclRecord->pclGetNAZBRecord();
  ASSERT_NE(pclBuffer, nullptr);
  const size_t nBytes = static_cast<size_t>(pclBuffer->nGetBufferLength());
  // Every byte of the buffer starts as neither mark, each flag byte with
  // every other bit set, so that a mark touching anything else shows.
  const auto Scramble = [&] {
    unsigned char* pby = pclBuffer->pbyGetNullValuesFlags();
    std::memset(pby, 0x5A, nBytes);
    // Flag bytes get 0xA5 xor their index so no two match, and every other byte is 0x5A, so a mark
    // that touches a wrong bit or byte changes the result.
    for (int i = 0; i < pclBuffer->nGetFlagFieldSize(); ++i) pby[i] = static_cast<unsigned char>(0xA5 ^ i);
  };
  const auto Bytes = [&] {
    return std::string(reinterpret_cast<const char*>(pclBuffer->pbyGetBuffer()), nBytes);
  };
  struct Case {
    const wchar_t* pszColumn;
    bool bDefined;
  };
  const Case cases[] = {
      {L"NOTES", true}, {L"NOTES", false}, {L"PHOTO", true}, {L"PHOTO", false},
      {L"WIDE", true},  {L"WIDE", false},  {L"SHORT", true}, {L"SHORT", false},
      {L"NAME", true},  {L"NAME", false},  {L"AGE", true},   {L"AGE", false},
      {L"CODES", true}, {L"CODES", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pszColumn << (c.bDefined ? " defined" : " NULL"));
    CNAColumn* pclColumn = Column(c.pszColumn);
    ASSERT_NE(pclColumn, nullptr);
    INAItemDescription* piItem = pclColumn->piGetItemNoRef();
    Scramble();
    // The column's own marking, defined or NULL, whose bytes are kept for comparison.
    if (c.bDefined) {
      pclColumn->_MarkSlotDefined();
    } else {
      pclColumn->_SetItemValueDefinedInZBRecord(0, 0);
    }
    const std::string strColumn = Bytes();
    EXPECT_EQ(pclBuffer->bItemValueDefined(piItem) != 0, c.bDefined);
    Scramble();
    // The buffer's own marking from the same scrambled start must produce the same bytes.
    pclBuffer->SetItemValueDefined(piItem, c.bDefined ? 1 : 0, -1);
    EXPECT_EQ(strColumn, Bytes());
  }
}

TEST_F(Records, ARecordWithoutDataAccessHasNoBuffersAndSaysSo) {
  m_pclConnection = new TestConnection(&m_host, kServerKindMariaDB, 10);
  m_pclConnection->AddRef();
  m_piSource = CStandInDescription::pclNew(L"T", {Decl(L"A", NA_IT_I4, 4)}, 12);
  // No data access is given, so initialisation has no way to get buffers.
  m_pclRecord = new CNARecord(m_pclError, nullptr);
  m_pclRecord->AddRef();
  EXPECT_FALSE(m_pclRecord->bInitRecord(m_piSource, nullptr, m_pclConnection));
  EXPECT_NE(m_pclError->dwGetErrorId(), 0u);
  // The failed record keeps no table name and no source query; TearDown still releases it with the
  // others.
  EXPECT_STREQ(m_pclRecord->pszGetTableName(), L"");
  EXPECT_EQ(m_pclRecord->pclGetSourceQueryNoRef(), nullptr);
}

}  // namespace
