// The command's column operands: a column with its table through the
// connection's name writers, names the writers refuse, which date and time
// columns are compared as text, and the conversion that makes them text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "kq230/sql_parser_interface.h"
#include "sqlbuilder/command.h"
#include "tests/sqlbuilder/search_fixture.h"

namespace kqtest {
namespace {

// Checks how the command writes column operands. _FormatTableAndItemName joins an optional table
// and an item, each through the connection's backquoting name writer, and refuses bad names with
// kNAErrInvalidValue. eGetFormatExpressionColonne chooses, from clause, item type and operator,
// whether a column is compared as text. FormatExpressionItemName and
// _bFormatAndConvertItemInClause then write the column plain or wrapped in the matching
// conversion. Every test works on the record of five items (N, D, DT, T, S) declared in SetUp and
// releases each command it allocates.
const eOPEXPRESSION kNoOperator = static_cast<eOPEXPRESSION>(-1);
const eOPEXPRESSION kEqual = OPEXP_EGAL;
// 32 and 33 are the same operator codes that the CompareAsText cases label LIKE and IS NULL.
const eOPEXPRESSION kLike = static_cast<eOPEXPRESSION>(32);
const eOPEXPRESSION kIsNull = static_cast<eOPEXPRESSION>(33);
constexpr CNASqlElt::eSQLELT kWhere = CNASqlElt::SQLELT_WHERE;
constexpr CNASqlElt::eSQLELT kSelectList = CNASqlElt::SQLELT_SELECT_LIST;

// Builds one item declaration for the record that Build creates in SetUp.
StandInItemDecl Decl(const wchar_t* pszName, int nType, int nSize) {
  StandInItemDecl decl;
  decl.name = pszName;
  decl.type = nType;
  decl.size = nSize;
  return decl;
}

// A connection (every name in backquotes, as the MariaDB dialect writes them) whose code page and
// support of time items the test chooses.
class OperandConnection : public ItemsTestConnection {
 public:
  // The server kind is fixed so names come out backquoted as the expectations require. The code
  // page decides which characters a name may hold: under 1252 the refused cases' U+0100 is outside
  // it.
  OperandConnection(INAConnectionDescription* piHost, int nCodePage, int bTimeItems)
      : ItemsTestConnection(piHost, kServerKindMariaDB), m_bTimeItems(bTimeItems) {
    _SetConnectionCodePage(nCodePage);
  }
  // With 0, a time column is converted to text in WHERE, GROUP BY, HAVING and ORDER BY whatever
  // the operator. With 1, it is converted only under text operators. The two CompareAsText tests
  // show both.
  int bSupportItemTime() override { return m_bTimeItems; }

 private:
  int m_bTimeItems;
};

class CommandOperands : public SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    // An ASSERT in SetUp fails the test when the record cannot be built, so no case runs with
    // missing items for Item() to look up.
    ASSERT_TRUE(
        Build({Decl(L"N", NA_IT_I4, 4), Decl(L"D", NA_IT_DATE8, 9), Decl(L"DT", NA_IT_DATETIME, 8),
               Decl(L"T", NA_IT_HEURE, 7), Decl(L"S", NA_IT_TEXTE, 20)}));
  }
  void TearDown() override {
    // Set only when a test called CommandOn. Expecting zero checks that nothing, including
    // commands made on it, still holds the connection.
    if (m_pclOther != nullptr) {
      EXPECT_EQ(m_pclOther->nRelease(), 0);
    }
    SearchFixture::TearDown();
  }

  // A command on the record's connection, or on an OperandConnection of
  // that code page and time support.
  CNACommand* CommandOn(int nCodePage, int bTimeItems) {
    // A second call replaces the earlier connection: its reference is dropped first, so only the
    // latest one is left for TearDown.
    if (m_pclOther != nullptr) m_pclOther->nRelease();
    m_pclOther = new OperandConnection(&m_host, nCodePage, bTimeItems);
    // The fixture's own reference, dropped by TearDown or by the next CommandOn.
    m_pclOther->AddRef();
    auto* p = static_cast<CNACommand*>(m_pclDriver->pclAllocCommand(m_pclError, m_pclOther));
    // The caller owns this reference and must nRelease the command.
    p->AddRef();
    return p;
  }

  OperandConnection* m_pclOther = nullptr;
};

// A null or an empty table leaves the item alone. expected is the whole text that replaces csOut.
struct TableAndItemCase {
  const char* what;
  const wchar_t* table;
  const wchar_t* item;
  const wchar_t* expected;
};

TEST_F(CommandOperands, TableAndItemAreJoinedByAPointEachThroughItsWriter) {
  const TableAndItemCase cases[] = {
      {"no table", nullptr, L"NAME", L"`NAME`"},
      {"empty table", L"", L"NAME", L"`NAME`"},
      {"plain names", L"CUSTOMER", L"NAME", L"`CUSTOMER`.`NAME`"},
      {"an item with a blank", L"CUSTOMER", L"FIRST NAME", L"`CUSTOMER`.`FIRST NAME`"},
      {"a reserved word", L"ORDER", L"SELECT", L"`ORDER`.`SELECT`"},
      {"a backquote is doubled", L"T", L"a`b", L"`T`.`a``b`"},
      {"a database and its table", L"shop.orders", L"id", L"`shop`.`orders`.`id`"},
  };
  CNACommand* pclCommand = NewCommand();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // csOut starts non-empty to show the writer replaces its content instead of appending to it.
    CTString csOut(L"previous text");
    // 1 is success. A backquote inside a name is doubled, and a dotted table is split so the
    // database and the table are quoted each on its own.
    EXPECT_EQ(pclCommand->_FormatTableAndItemName(&csOut, c.table, c.item), 1);
    EXPECT_STREQ(csOut.pszGet(), c.expected);
  }
  pclCommand->nRelease();
}

struct RefusedCase {
  const char* what;
  const wchar_t* table;
  const wchar_t* item;
};

TEST_F(CommandOperands, ANameTheWritersRefuseIsAnErrorAndWritesNothing) {
  const RefusedCase cases[] = {
      {"no item", L"CUSTOMER", nullptr},
      {"an empty item after a table", L"CUSTOMER", L""},
      {"an empty item alone", nullptr, L""},
      {"an item outside the code page", L"CUSTOMER", L"NAM\u0100"},
      {"a table outside the code page", L"CUST\u0100", L"NAME"},
  };
  // Code page 1252 is chosen so that the U+0100 in two cases lies outside it.
  CNACommand* pclCommand = CommandOn(1252, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset before each case so the error code read below comes from this case alone.
    m_pclError->Reset();
    CTString csOut(L"previous text");
    // A refusal returns 0 and empties csOut even though it held text. An empty item is refused
    // with or without a table.
    EXPECT_EQ(pclCommand->_FormatTableAndItemName(&csOut, c.table, c.item), 0);
    EXPECT_STREQ(csOut.pszGet(), L"");
    EXPECT_EQ(m_pclError->nGetUserErrorCode(), kNAErrInvalidValue);
  }
  pclCommand->nRelease();
}

TEST_F(CommandOperands, ARefusedNameOfADateColumnIsAnErrorBeforeAnyConversion) {
  CNACommand* pclCommand = CommandOn(1252, 0);
  m_pclError->Reset();
  CTString csOut(L"previous text");
  // LIKE on the date item D would call for a conversion, but the refused name fails first, so
  // csOut holds no part of a conversion.
  EXPECT_EQ(pclCommand->FormatExpressionItemName(&csOut, kWhere, kLike, nullptr, Item(L"D"),
                                                 L"CUSTOMER", L"D\u0100"),
            0);
  EXPECT_STREQ(csOut.pszGet(), L"");
  EXPECT_EQ(m_pclError->nGetUserErrorCode(), kNAErrInvalidValue);
  pclCommand->nRelease();
}

// op is an operator code cast to eOPEXPRESSION. expected is NA_IT_TEXTE when the column is
// compared as text and NA_IT_EMPTY when it is written as it is.
struct CompareAsTextCase {
  const char* what;
  CNASqlElt::eSQLELT kind;
  eNA_ITEMTYPE type;
  int op;
  eNA_ITEMTYPE expected;
};

TEST_F(CommandOperands, DateAndTimeColumnsAreComparedAsTextUnderTextOperatorsAndTimesAlways) {
  // Dates and date-times become text only under some operators: LIKE, 15, 21, 42, 46, 50 and 57
  // here, but never =, <, >=, IS NULL or no operator. Times become text in every clause but the
  // select list, except under IS NULL. In the select list they become text only when an operator
  // applies. Numbers, texts and 6-character dates never do.
  const CompareAsTextCase cases[] = {
      {"date under =", kWhere, NA_IT_DATE8, 9, NA_IT_EMPTY},
      {"date under >=", kWhere, NA_IT_DATE8, 14, NA_IT_EMPTY},
      {"date under LIKE", kWhere, NA_IT_DATE8, 32, NA_IT_TEXTE},
      {"date-time under LIKE", kWhere, NA_IT_DATETIME, 32, NA_IT_TEXTE},
      {"date-time under <", kWhere, NA_IT_DATETIME, 11, NA_IT_EMPTY},
      {"date under a string function (15)", kWhere, NA_IT_DATE8, 15, NA_IT_TEXTE},
      {"date under a string function (21)", kWhere, NA_IT_DATE8, 21, NA_IT_TEXTE},
      {"date under 22 (no time)", kWhere, NA_IT_DATE8, 22, NA_IT_EMPTY},
      {"date under 42", kWhere, NA_IT_DATE8, 42, NA_IT_TEXTE},
      {"date under 46", kWhere, NA_IT_DATE8, 46, NA_IT_TEXTE},
      {"date under 47 (a column)", kWhere, NA_IT_DATE8, 47, NA_IT_EMPTY},
      {"date under 50", kWhere, NA_IT_DATE8, 50, NA_IT_TEXTE},
      {"date under 57", kWhere, NA_IT_DATE8, 57, NA_IT_TEXTE},
      {"date under 58", kWhere, NA_IT_DATE8, 58, NA_IT_EMPTY},
      {"date with no operator", kWhere, NA_IT_DATE8, -1, NA_IT_EMPTY},
      {"time under = in WHERE", kWhere, NA_IT_HEURE, 9, NA_IT_TEXTE},
      {"time with no operator in WHERE", kWhere, NA_IT_HEURE, -1, NA_IT_TEXTE},
      {"time in GROUP BY", CNASqlElt::SQLELT_GROUPBY, NA_IT_HEURE, -1, NA_IT_TEXTE},
      {"time in HAVING", CNASqlElt::SQLELT_HAVING, NA_IT_HEURE, -1, NA_IT_TEXTE},
      {"time in ORDER BY", CNASqlElt::SQLELT_ORDERBY, NA_IT_HEURE, -1, NA_IT_TEXTE},
      {"time in the select list", kSelectList, NA_IT_HEURE, -1, NA_IT_EMPTY},
      {"time compared in the select list", kSelectList, NA_IT_HEURE, 13, NA_IT_TEXTE},
      {"time in a range test (23) of the select list", kSelectList, NA_IT_HEURE, 23, NA_IT_TEXTE},
      {"time IS NULL", kWhere, NA_IT_HEURE, 33, NA_IT_EMPTY},
      {"date IS NULL", kWhere, NA_IT_DATE8, 33, NA_IT_EMPTY},
      {"number under LIKE", kWhere, NA_IT_I4, 32, NA_IT_EMPTY},
      {"text under LIKE", kWhere, NA_IT_TEXTE, 32, NA_IT_EMPTY},
      {"6-character date under LIKE", kWhere, NA_IT_DATE6, 32, NA_IT_EMPTY},
  };
  // The fixture's connection is the one on which times behave as in these cases, converted in
  // WHERE even under =.
  CNACommand* pclCommand = NewCommand();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument is null, so the answer here comes from clause, type and operator alone.
    EXPECT_EQ(pclCommand->eGetFormatExpressionColonne(c.kind, c.type,
                                                      static_cast<eOPEXPRESSION>(c.op), nullptr),
              c.expected);
  }
  pclCommand->nRelease();
}

TEST_F(CommandOperands, ATimeIsComparedAsTextOnlyUnderTextOperatorsWhereTheServerHoldsTimes) {
  const CompareAsTextCase cases[] = {
      {"time under = in WHERE", kWhere, NA_IT_HEURE, 9, NA_IT_EMPTY},
      {"time in ORDER BY", CNASqlElt::SQLELT_ORDERBY, NA_IT_HEURE, -1, NA_IT_EMPTY},
      {"time under LIKE", kWhere, NA_IT_HEURE, 32, NA_IT_TEXTE},
  };
  // Time support 1: a time stays native under = and in ORDER BY, and becomes text only under LIKE,
  // as a date does.
  CNACommand* pclCommand = CommandOn(1252, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pclCommand->eGetFormatExpressionColonne(c.kind, c.type,
                                                      static_cast<eOPEXPRESSION>(c.op), nullptr),
              c.expected);
  }
  pclCommand->nRelease();
}

struct ItemNameCase {
  const char* what;
  const wchar_t* item;  // the record's item, or null for none
  eOPEXPRESSION op;
  const wchar_t* table;
  const wchar_t* name;
  const wchar_t* expected;
};

TEST_F(CommandOperands, AColumnIsWrittenPlainOrConvertedToItsRecordText) {
  const ItemNameCase cases[] = {
      {"number under =", L"N", kEqual, L"CUSTOMER", L"N", L"`CUSTOMER`.`N`"},
      {"number under LIKE", L"N", kLike, L"CUSTOMER", L"N", L"`CUSTOMER`.`N`"},
      {"no description", nullptr, kLike, L"CUSTOMER", L"D", L"`CUSTOMER`.`D`"},
      {"date under =", L"D", kEqual, L"CUSTOMER", L"D", L"`CUSTOMER`.`D`"},
      {"date under LIKE", L"D", kLike, L"CUSTOMER", L"D", L"DATE_FORMAT(`CUSTOMER`.`D`,'%Y%m%d')"},
      {"date under LIKE, no table", L"D", kLike, nullptr, L"D", L"DATE_FORMAT(`D`,'%Y%m%d')"},
      {"date under LIKE, quoted names", L"D", kLike, L"my table", L"my date",
       L"DATE_FORMAT(`my table`.`my date`,'%Y%m%d')"},
      {"date-time under LIKE", L"DT", kLike, L"CUSTOMER", L"DT",
       L"SUBSTR(DATE_FORMAT(`CUSTOMER`.`DT`,'%Y%m%d%H%i%S%f'), 1, 17)"},
      {"date-time under =", L"DT", kEqual, L"CUSTOMER", L"DT", L"`CUSTOMER`.`DT`"},
      {"time under =", L"T", kEqual, L"CUSTOMER", L"T", L"TIME_FORMAT(`CUSTOMER`.`T`,'%H%i%S')"},
      {"time IS NULL", L"T", kIsNull, L"CUSTOMER", L"T", L"`CUSTOMER`.`T`"},
      {"time with no operator", L"T", kNoOperator, L"CUSTOMER", L"T",
       L"TIME_FORMAT(`CUSTOMER`.`T`,'%H%i%S')"},
  };
  CNACommand* pclCommand = NewCommand();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Item returns null for an unknown name. The ASSERT tells a missing record item apart from the
    // null that the "no description" case asks for, whose column is written plain even under LIKE.
    INAItemDescription* piItem = c.item != nullptr ? Item(c.item) : nullptr;
    if (c.item != nullptr) {
      ASSERT_NE(piItem, nullptr);
    }
    CTString csOut(L"previous text");
    // Each conversion follows eGetFormatExpressionColonne. A date gets DATE_FORMAT '%Y%m%d' and a
    // time TIME_FORMAT '%H%i%S'. A date-time gets '%Y%m%d%H%i%S%f', that is 14 digits plus 6 of
    // microseconds, cut by SUBSTR to 17 characters, which keeps the first 3 fraction digits.
    EXPECT_EQ(pclCommand->FormatExpressionItemName(&csOut, kWhere, c.op, nullptr, piItem, c.table,
                                                   c.name),
              1);
    EXPECT_STREQ(csOut.pszGet(), c.expected);
  }
  pclCommand->nRelease();
}

TEST_F(CommandOperands, AnItemWithNoConversionIsWrittenPlainEvenWhenAskedToConvert) {
  // A dialect may ask to convert a column the connection has no text form
  // for: the column is then compared as it is, never dropped.
  CNACommand* pclCommand = NewCommand();
  // S is a 20-character text item with no text conversion. Under LIKE the call still returns 1 and
  // writes the plain backquoted column.
  CTString csOut;
  EXPECT_EQ(pclCommand->_bFormatAndConvertItemInClause(kWhere, Item(L"S"), L"CUSTOMER", L"S",
                                                       &csOut, kLike, nullptr),
            1);
  EXPECT_STREQ(csOut.pszGet(), L"`CUSTOMER`.`S`");
  pclCommand->nRelease();
}

}  // namespace
}  // namespace kqtest
