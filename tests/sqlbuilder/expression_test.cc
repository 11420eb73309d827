// The search-condition tree: folding and parentheses, the leaf writers
// (plain, LIKE, text, date ranges, NULL), the simplification of boolean and
// text leaves, the bounds of partial dates and times, NULL selection and the
// continuation transform. Each case writes a tree into a new command of the
// backquote connection and reads the formatted text (every value written
// out as the server would receive it).
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "items/column_null_selection.h"
#include "sqlbuilder/expression.h"
#include "sqlbuilder/record_search.h"
#include "tests/sqlbuilder/search_fixture.h"
#include "tests/support/standin_items.h"
#include "values/date_time_base.h"

namespace kqtest {
namespace {

// Fixture whose record holds eight columns of different item types, all given the table alias
// CUSTOMER. Each test builds condition trees through one factory node and writes them with Write.
// Every node a test creates passes through Hold, which takes one reference per call. TearDown
// gives those references back, so tests never release nodes themselves.
class Expressions : public SearchFixture {
 protected:
  // The base fixture must set up first, because Build, Column and the error object used below all
  // come from it.
  void SetUp() override {
    SearchFixture::SetUp();
    // ID is the only column declared with the two extra arguments. The cases below rely on it
    // writing no IS NULL alternative where AGE, declared without them, does. A failed Build ends
    // the test here instead of letting later lookups return null columns.
    ASSERT_TRUE(Build({Decl(L"ID", NA_IT_I4, 4, 0x8000, false), Decl(L"AGE", NA_IT_I4, 4),
                       Decl(L"NAME", NA_IT_TEXTE, 20), Decl(L"UNAME", NA_IT_UNICODE, 20),
                       Decl(L"BORN", NA_IT_DATE8, 8), Decl(L"SEEN", NA_IT_DATETIME, 8),
                       Decl(L"AT", NA_IT_HEURE, 9), Decl(L"ACTIVE", NA_IT_BOOLEEN, 1)}));
    // The data access names each column's table as the SQL builder writes
    // it.
    for (int i = 0; i < m_pclRecord->nGetColumnNbr(); ++i)
      ASSERT_TRUE(m_pclRecord->pclGetColumnNoRef(i)->bSetAliasNomTable(L"CUSTOMER"));
    // The factory node is only used to allocate other nodes. It holds its own reference from
    // AddRef, which TearDown gives back after the held nodes.
    m_pclFactory = new CNAExpression(m_pclError);
    m_pclFactory->AddRef();
  }
  // Held nodes are released first, then the factory, and only then does the base fixture tear
  // down. The trees still point into its record and columns while they are being released.
  void TearDown() override {
    for (CNAExpression* p : m_held) p->nRelease();
    m_held.clear();
    m_pclFactory->nRelease();
    SearchFixture::TearDown();
  }

  // Nodes are held by the test until its end.
  CNAExpression* Hold(CNAExpression* p) {
    // A null node records a failure without stopping the test. It is returned unchanged so the
    // caller's own check can report it.
    EXPECT_NE(p, nullptr);
    if (p != nullptr) {
      p->AddRef();
      m_held.push_back(p);
    }
    return p;
  }
  // Looks the column up by name and wraps the value in a new holder for the leaf. An unknown name
  // is reported with the name itself, and a null column is still passed on to the factory.
  CNAExpression* Leaf(eNAOperator eOperator, const wchar_t* pszColumn, const CAny& v,
                      unsigned int nFlags = 0) {
    CNAColumn* pclColumn = Column(pszColumn);
    EXPECT_NE(pclColumn, nullptr) << pszColumn;
    return Hold(m_pclFactory->pclAllocExpression(eOperator, pclColumn, NewHolder(v), nFlags));
  }
  // NOT nodes are built through here with a null right operand.
  CNAExpression* Node(eNAOperator eOperator, CNAExpression* pclLeft, CNAExpression* pclRight,
                      unsigned int nFlags = 0) {
    return Hold(m_pclFactory->pclAllocExpression(eOperator, pclLeft, pclRight, nFlags));
  }
  // An argument-less allocation gives an empty node. Setting its operator turns it into a constant
  // (ALWAYS_TRUE or ALWAYS_FALSE) or a PARSED_CONDITION node.
  CNAExpression* Constant(eNAOperator eOperator) {
    CNAExpression* p = Hold(m_pclFactory->pclAllocExpression());
    p->SetOperator(eOperator);
    return p;
  }

  // What one write produced. bOk is bGetSQL's result and bConstant the flag it sets when the tree
  // reduced to a constant. In the cases below, a constant gives an empty text when bConstant is
  // set and "0=1" or "1=1" when it is not.
  struct Written {
    std::wstring text;
    int bConstant = 0;
    int bOk = 0;
    int nParameters = 0;
    // The first parameter's value as the server receives it, whole (the
    // formatted text of this connection is no proof for a character 0).
    std::wstring firstValue;
  };
  // Each call writes into a fresh command, so texts and parameter counts never carry over from an
  // earlier write of the same tree. For example, ID >= 30 gives the text C_ID ">=30", one
  // parameter and bConstant 0.
  Written Write(CNAExpression* pclNode) {
    Written w;
    CNACommand* pclCommand = NewCommand();
    // NA_OP_EMPTY as the parent operator makes the tree a root, which the cases show writes an OR
    // without brackets. No search object is passed, so parameters stay only in the command.
    w.bOk = pclNode->bGetSQL(pclCommand, NA_OP_EMPTY, nullptr, &w.bConstant, m_pclRecord);
    w.nParameters = static_cast<int>(pclCommand->nGetParameterNbr());
    // Only the first parameter is read back. If getting the value or turning it into text fails,
    // firstValue stays empty, and a case that expects a sent value then fails on the comparison.
    if (w.nParameters > 0) {
      CAny v;
      CXYString<wchar_t> text;
      CNAParameter* pclParameter = pclCommand->pclGetParameterNoRef(0);
      if (pclParameter->pclGetValueNoRef()->bGetValue(&v) &&
          v.__nFillString(text, nullptr) <= kVXLastSuccess)
        w.firstValue.assign(text.pszGet(), static_cast<size_t>(text.nGetLongueur()));
    }
    // The text is read before the command is released, because Formatted needs the command alive.
    // The parameters must already be read for the same reason.
    w.text = Formatted(pclCommand);
    pclCommand->nRelease();
    return w;
  }
  std::wstring Text(CNAExpression* pclNode) { return Write(pclNode).text; }

  // The flag is stored as 1 or 0 through SetBOOL.
  static CAny Bool(bool b) {
    CAny v;
    v.SetBOOL(b ? 1 : 0);
    return v;
  }
  // A text-typed value flagged NULL. s_bExpressionTrue treats it differently from Null(): ">=" is
  // always true with this value and not with Null().
  static CAny NullText() {
    CAny v = Wide(L"");
    v.SetNull(true);
    return v;
  }

  // Owned by the fixture through its own reference, created in SetUp and released in TearDown.
  CNAExpression* m_pclFactory = nullptr;
  // One entry per Hold call, so a node held twice appears twice and is released twice.
  std::vector<CNAExpression*> m_held;
};

// Column texts as the command writes them.
#define C_ID L"`CUSTOMER`.`ID`"
// Each column is written as its quoted alias and name, joined by a dot.
#define C_AGE L"`CUSTOMER`.`AGE`"
#define C_NAME L"`CUSTOMER`.`NAME`"
#define C_UNAME L"`CUSTOMER`.`UNAME`"
#define C_BORN L"`CUSTOMER`.`BORN`"
#define C_SEEN L"`CUSTOMER`.`SEEN`"
#define C_ACTIVE L"`CUSTOMER`.`ACTIVE`"

// The prefix-search flag: with it, an equality on text writes LIKE with the value followed by '%'.
// Without it, the same leaf writes a plain comparison.
constexpr unsigned int kGeneric = CNAExpression::kGeneric;

// Formatted shows each value written out, so the bound 30 appears where the command holds a
// parameter.
TEST_F(Expressions, APlainLeafWritesTheColumnTheOperatorAndTheValue) {
  EXPECT_EQ(Text(Leaf(NA_OP_GREATER_OR_EQUAL, L"ID", Int(30))), C_ID L">=30");
}

// ---- Folding and parentheses

TEST_F(Expressions, ConstantsFoldAwayAndOperatorsBracketOnlyUnderAndOrNot) {
  // bConstant is the flag bGetSQL is expected to set, independent of whether the text is empty.
  struct Case {
    const char* name;
    std::function<CNAExpression*()> build;
    std::wstring text;
    int bConstant;
  };
  // Every call makes and holds a new leaf, so no two cases share a node.
  auto id = [this](int n) { return Leaf(NA_OP_EQUAL, L"ID", Int(n)); };
  // AND drops a true operand and becomes constant on a false one; OR drops a false operand and
  // becomes constant on a true one. An OR under AND is bracketed, while an AND under OR is not,
  // since AND already binds tighter in SQL. Trace: AND(ID=1, ALWAYS_TRUE) gives C_ID "=1" with
  // bConstant 0. OR(ID=1, ALWAYS_TRUE) gives an empty text with bConstant 1.
  const Case kCases[] = {
      {"and with a true right", [&] { return Node(NA_OP_AND, id(1), Constant(NA_OP_ALWAYS_TRUE)); },
       C_ID L"=1", 0},
      {"and with a true left", [&] { return Node(NA_OP_AND, Constant(NA_OP_ALWAYS_TRUE), id(1)); },
       C_ID L"=1", 0},
      {"and with a false operand", [&] { return Node(NA_OP_AND, id(1), Constant(NA_OP_ALWAYS_FALSE)); },
       L"", 1},
      {"or with a true operand", [&] { return Node(NA_OP_OR, id(1), Constant(NA_OP_ALWAYS_TRUE)); },
       L"", 1},
      {"or with a false operand", [&] { return Node(NA_OP_OR, Constant(NA_OP_ALWAYS_FALSE), id(1)); },
       C_ID L"=1", 0},
      {"or under and", [&] { return Node(NA_OP_AND, id(1), Node(NA_OP_OR, id(2), id(3))); },
       C_ID L"=1 AND (" C_ID L"=2 OR " C_ID L"=3 )", 0},
      {"and under or", [&] { return Node(NA_OP_OR, id(1), Node(NA_OP_AND, id(2), id(3))); },
       C_ID L"=1 OR " C_ID L"=2 AND " C_ID L"=3", 0},
      {"or at the root", [&] { return Node(NA_OP_OR, id(1), id(2)); }, C_ID L"=1 OR " C_ID L"=2", 0},
      {"not", [&] { return Node(NA_OP_NOT, Node(NA_OP_OR, id(1), id(2)), nullptr); },
       L" NOT ((" C_ID L"=1 OR " C_ID L"=2 ))", 0},
      {">= empty text leaves the other operand",
       [&] { return Node(NA_OP_AND, Leaf(NA_OP_GREATER_OR_EQUAL, L"NAME", Wide(L"")), id(1)); },
       C_ID L"=1", 0},
      {">= NULL leaves the other operand",
       [&] { return Node(NA_OP_AND, id(1), Leaf(NA_OP_GREATER_OR_EQUAL, L"AGE", Null())); },
       C_ID L"=1", 0},
      {"< NULL makes the and false",
       [&] { return Node(NA_OP_AND, id(1), Leaf(NA_OP_LESS, L"AGE", Null())); }, L"", 1},
      {"< NULL under or leaves the left and its value",
       [&] { return Node(NA_OP_OR, id(1), Leaf(NA_OP_LESS, L"AGE", Null())); }, C_ID L"=1", 0},
      {"<= NULL turning true under or",
       [&] { return Node(NA_OP_OR, Leaf(NA_OP_LESS_OR_EQUAL, L"AGE", Null()), id(1)); }, L"", 1},
      {"<= NULL turning true on the left of an and",
       [&] {
         // The inner "<= NULL" leaf turns true while being written. The inner AND reduces to ID=1,
         // and the outer AND writes both equalities joined without brackets.
         return Node(NA_OP_AND, id(9),
                     Node(NA_OP_AND, Leaf(NA_OP_LESS_OR_EQUAL, L"AGE", Null()), id(1)));
       },
       C_ID L"=9 AND " C_ID L"=1", 0},
      {"not over a constant turned while writing",
       [&] { return Node(NA_OP_AND, id(1), Node(NA_OP_NOT, Leaf(NA_OP_LESS, L"AGE", Null()), nullptr)); },
       C_ID L"=1", 0},
      {"not over a constant", [&] { return Node(NA_OP_NOT, Constant(NA_OP_ALWAYS_TRUE), nullptr); },
       L"", 1},
      {"a constant root", [&] { return Constant(NA_OP_ALWAYS_FALSE); }, L"0=1", 0},
      {"an empty node", [&] { return Hold(m_pclFactory->pclAllocExpression()); }, L"", 0},
  };
  // SCOPED_TRACE attaches the case name to any failure inside this iteration.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Written w = Write(c.build());
    EXPECT_TRUE(w.bOk);
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.bConstant, c.bConstant);
  }
}

// The left leaf's value is bound and " OR " written before the right leaf is found false. The cut
// back must remove the separator without dropping the parameter just written, hence the count of
// exactly 1.
TEST_F(Expressions, AnOperandCutBackKeepsTheParametersWrittenBeforeIt) {
  // The right operand turns false after " OR " was written: the left
  // operand's value stands exactly at the cut and must stay.
  CNAExpression* pclTree = Node(NA_OP_OR, Leaf(NA_OP_EQUAL, L"ID", Int(7)),
                                Leaf(NA_OP_LESS, L"AGE", Null()));
  const Written w = Write(pclTree);
  EXPECT_EQ(w.text, C_ID L"=7");
  EXPECT_EQ(w.nParameters, 1);
}

// With a search object passed to bGetSQL, the search receives every parameter that survives in the
// command.
TEST_F(Expressions, ASearchReceivesTheParametersThatStayAfterCuts) {
  auto* pclSearch = new CNARecherche(m_pclError, m_pclConnection);
  pclSearch->AddRef();
  // The right operand of the OR turns false after writing its own text.
  CNAExpression* pclTree =
      Node(NA_OP_AND, Leaf(NA_OP_EQUAL, L"ID", Int(7)),
           Node(NA_OP_OR, Leaf(NA_OP_GREATER, L"AGE", Int(2)), Leaf(NA_OP_LESS, L"AGE", Null())));
  CNACommand* pclCommand = NewCommand();
  int bConstant = 0;
  EXPECT_TRUE(pclTree->bGetSQL(pclCommand, NA_OP_EMPTY, pclSearch, &bConstant, m_pclRecord));
  // The false right operand disappears, but the OR that held it is still bracketed because it sits
  // under AND. That leaves "(AGE>2 )": two parameters, 7 and 2.
  EXPECT_EQ(Formatted(pclCommand), C_ID L"=7 AND (" C_AGE L">2 )");
  EXPECT_EQ(pclCommand->nGetParameterNbr(), 2u);
  ASSERT_EQ(pclSearch->nGetNbParameter(), 2);
  for (int i = 0; i < 2; ++i) {
    CNAParameter* pclParameter = pclSearch->pclGetParameter(i);
    // The search hands out the very parameter objects of the command, not copies.
    EXPECT_EQ(pclParameter, pclCommand->pclGetParameterNoRef(static_cast<unsigned int>(i)));
    // pclGetParameter gives a reference that must be released here, unlike the NoRef getter of the
    // command.
    pclParameter->nRelease();
  }
  pclCommand->nRelease();
  pclSearch->nRelease();
}

// ---- NULL writer

TEST_F(Expressions, TheNullWriterWritesATestOrAConstantPerOperator) {
  // eAfter is the operator the leaf holds after it is written. Writing rewrites the leaf in place,
  // so writing it again uses the new operator.
  struct Case {
    eNAOperator eOperator;
    std::wstring text;
    int bConstant;
    eNAOperator eAfter;
  } const kCases[] = {
      {NA_OP_EQUAL, C_AGE L" IS NULL", 0, NA_OP_EQUAL},
      {NA_OP_DIFFERENT, C_AGE L" IS NOT NULL", 0, NA_OP_DIFFERENT},
      {NA_OP_GREATER, C_AGE L" IS NOT NULL", 0, NA_OP_GREATER},
      {NA_OP_LESS, L"", 1, NA_OP_ALWAYS_FALSE},
      // Simplified before writing (NULL sorts first): the root writes it.
      {NA_OP_GREATER_OR_EQUAL, L"1=1", 0, NA_OP_ALWAYS_TRUE},
      {NA_OP_LESS_OR_EQUAL, L"", 1, NA_OP_ALWAYS_TRUE},
      {NA_OP_IS_NULL, C_AGE L" IS NULL", 0, NA_OP_IS_NULL},
      {NA_OP_IS_NOT_NULL, C_AGE L" IS NOT NULL", 0, NA_OP_IS_NOT_NULL},
  };
  // None of these leaves binds a parameter: a NULL value is written as an IS NULL test or as a
  // constant. "<" turns ALWAYS_FALSE and, as a root, writes nothing with bConstant set. ">=" turns
  // ALWAYS_TRUE and writes "1=1" with bConstant left at 0.
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.eOperator));
    CNAExpression* pclLeaf = Leaf(c.eOperator, L"AGE", Null());
    const Written w = Write(pclLeaf);
    EXPECT_TRUE(w.bOk);
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.bConstant, c.bConstant);
    // Checked after the write, because only writing turns a comparison with NULL into its
    // constant.
    EXPECT_EQ(pclLeaf->eGetOperator(), c.eAfter);
    EXPECT_EQ(w.nParameters, 0);
  }
}

// The value 4 is not written. Each leaf reduces to its NULL test alone.
TEST_F(Expressions, IsNullAndIsNotNullIgnoreTheirValue) {
  EXPECT_EQ(Text(Leaf(NA_OP_IS_NULL, L"AGE", Int(4))), C_AGE L" IS NULL");
  EXPECT_EQ(Text(Leaf(NA_OP_IS_NOT_NULL, L"AGE", Int(4))), C_AGE L" IS NOT NULL");
}

// ---- Plain comparisons and NULL let-through

TEST_F(Expressions, ComparisonsLetNullThroughWhereNullSortsBelowTheValue) {
  // On the nullable AGE, "<" and "<=" add an IS NULL alternative in brackets. On ID the same
  // operators write only the comparison; the other operators never add the alternative.
  struct Case {
    eNAOperator eOperator;
    const wchar_t* pszColumn;
    std::wstring text;
  } const kCases[] = {
      {NA_OP_EQUAL, L"AGE", C_AGE L"=5"},
      {NA_OP_GREATER, L"AGE", C_AGE L">5"},
      {NA_OP_GREATER_OR_EQUAL, L"AGE", C_AGE L">=5"},
      {NA_OP_LESS, L"AGE", L"(" C_AGE L"<5 OR " C_AGE L" IS NULL)"},
      {NA_OP_LESS_OR_EQUAL, L"AGE", L"(" C_AGE L"<=5 OR " C_AGE L" IS NULL)"},
      {NA_OP_DIFFERENT, L"AGE", C_AGE L"<>5"},
      // A primary key holds no NULL.
      {NA_OP_LESS, L"ID", C_ID L"<5"},
      {NA_OP_LESS_OR_EQUAL, L"ID", C_ID L"<=5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.eOperator));
    // Each case writes one new leaf with the value 5.
    EXPECT_EQ(Text(Leaf(c.eOperator, c.pszColumn, Int(5))), c.text);
  }
}

// The text cannot become AGE's number. The write fails before anything reaches the command: no
// text, no parameter, and user error code 53 left on the error object.
TEST_F(Expressions, AValueTheColumnCannotHoldIsAnErrorWithNothingWritten) {
  const Written w = Write(Leaf(NA_OP_EQUAL, L"AGE", Wide(L"not a number")));
  EXPECT_FALSE(w.bOk);
  EXPECT_EQ(w.text, L"");
  EXPECT_EQ(w.nParameters, 0);
  EXPECT_EQ(m_pclError->nGetUserErrorCode(), 53u);
}

// ---- Filter bounds

TEST_F(Expressions, AFilterLowerBoundThatLetsNullThroughMakesItsUpperBoundLetItThrough) {
  // The flags this test gives the leaf in the lower-bound role and the leaf in the upper-bound
  // role.
  constexpr unsigned int kLower = 0x44;
  constexpr unsigned int kUpper = 0x84;
  struct Case {
    const char* name;
    std::function<CNAExpression*()> build;
    std::wstring text;
  };
  // A lower bound of 0 lets NULL through, and its upper partner in the same AND then does too; a
  // lower bound of 3 does neither. An empty-text lower bound folds away, yet its upper partner
  // still adds IS NULL. A lower bound beginning with a character 0 is a real value, so neither
  // side adds it.
  const Case kCases[] = {
      {"zero lower bound",
       [&] {
         return Node(NA_OP_AND, Leaf(NA_OP_GREATER_OR_EQUAL, L"AGE", Int(0), kLower),
                     Leaf(NA_OP_LESS_OR_EQUAL, L"AGE", Int(20), kUpper));
       },
       L"(" C_AGE L">=0 OR " C_AGE L" IS NULL) AND (" C_AGE L"<=20 OR " C_AGE L" IS NULL)"},
      {"other lower bound",
       [&] {
         return Node(NA_OP_AND, Leaf(NA_OP_GREATER_OR_EQUAL, L"AGE", Int(3), kLower),
                     Leaf(NA_OP_LESS_OR_EQUAL, L"AGE", Int(20), kUpper));
       },
       C_AGE L">=3 AND " C_AGE L"<=20"},
      {"strict upper bound alone", [&] { return Leaf(NA_OP_LESS, L"AGE", Int(20), kUpper); },
       C_AGE L"<20"},
      {"empty text lower bound folded away",
       [&] {
         return Node(NA_OP_AND, Leaf(NA_OP_GREATER_OR_EQUAL, L"NAME", Wide(L""), kLower),
                     Leaf(NA_OP_LESS_OR_EQUAL, L"NAME", Wide(L"m"), kUpper));
       },
       L"(" C_NAME L"<='m' OR " C_NAME L" IS NULL)"},
      {"equal bounds at zero", [&] { return Leaf(NA_OP_EQUAL, L"AGE", Int(0), kLower); },
       L"(" C_AGE L"=0 OR " C_AGE L" IS NULL)"},
      // (This connection's formatted text stops at a character 0.)
      {"lower bound beginning with a character 0 is a value",
       [&] {
         // The value has length 2, so it is not the empty text even though the formatted text
         // shows ''.
         return Node(NA_OP_AND,
                     Leaf(NA_OP_GREATER_OR_EQUAL, L"NAME", Wide(std::wstring(L"\0x", 2)), kLower),
                     Leaf(NA_OP_LESS_OR_EQUAL, L"NAME", Wide(L"m"), kUpper));
       },
       C_NAME L">='' AND " C_NAME L"<='m'"},
  };
  // The case name is traced, since the expected texts alone do not tell the cases apart.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.build()), c.text);
  }
}

// The upper leaf takes its NULL alternative from its lower partner while both are written in one
// AND. Written alone afterwards, it has no partner and writes only "<=20", so nothing from the
// first write stays on the leaf.
TEST_F(Expressions, TheUpperBoundLetsNullThroughOnlyWhileItsLowerBoundDoes) {
  CNAExpression* pclUpper = Leaf(NA_OP_LESS_OR_EQUAL, L"AGE", Int(20), 0x84);
  Write(Node(NA_OP_AND, Leaf(NA_OP_GREATER_OR_EQUAL, L"AGE", Int(0), 0x44), pclUpper));
  EXPECT_EQ(Text(pclUpper), C_AGE L"<=20");
}

// ---- Boolean leaves

TEST_F(Expressions, BooleanComparisonsBecomeEqualityDifferenceOrConstants) {
  // The value counts only as false or true, and each comparison becomes equality, difference or a
  // constant. For example, "> false" becomes "<>0", and "> true" can hold for no row and writes
  // "0=1" as the root. Int(7) counts as true, so ">" again gives "0=1". The real 0.5 is nonzero,
  // so ">=" becomes "=1".
  struct Case {
    eNAOperator eOperator;
    CAny value;
    std::wstring text;
  } const kCases[] = {
      {NA_OP_GREATER, Bool(false), C_ACTIVE L"<>0"},
      {NA_OP_GREATER, Bool(true), L"0=1"},
      {NA_OP_LESS, Bool(false), L"0=1"},
      {NA_OP_LESS, Bool(true), C_ACTIVE L"<>1"},
      {NA_OP_GREATER_OR_EQUAL, Bool(false), L"1=1"},
      {NA_OP_GREATER_OR_EQUAL, Bool(true), C_ACTIVE L"=1"},
      {NA_OP_LESS_OR_EQUAL, Bool(false), C_ACTIVE L"=0"},
      {NA_OP_LESS_OR_EQUAL, Bool(true), L"1=1"},
      // Integers of 32 bits, and every other number by the language's truth.
      {NA_OP_GREATER, Int(7), L"0=1"},
      {NA_OP_LESS_OR_EQUAL, Int(0), C_ACTIVE L"=0"},
      {NA_OP_GREATER_OR_EQUAL, [] { CAny v; v.SetR8(0.5); return v; }(), C_ACTIVE L"=1"},
      {NA_OP_LESS, [] { CAny v; v.SetI8(0); return v; }(), L"0=1"},
      {NA_OP_GREATER, [] { CAny v; v.SetUI1(2); return v; }(), L"0=1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.eOperator));
    EXPECT_EQ(Text(Leaf(c.eOperator, L"ACTIVE", c.value)), c.text);
  }
}

// ---- Text writer

TEST_F(Expressions, TextLeavesWriteLikePatternsAndEmptyLiterals) {
  // When sent is empty the whole text is compared. Otherwise the text is compared only up to the
  // value, and the first parameter's value is compared whole.
  struct Case {
    eNAOperator eOperator;
    const wchar_t* pszColumn;
    std::wstring value;
    unsigned int nFlags;
    std::wstring text;
    int nParameters;
    std::wstring sent;  // the parameter's value, when given
  } const kCases[] = {
      {NA_OP_EQUAL, L"NAME", L"ab", kGeneric, C_NAME L" LIKE 'ab%' ESCAPE '!'", 1, L"ab%"},
      {NA_OP_DIFFERENT, L"NAME", L"ab", kGeneric, C_NAME L" NOT LIKE 'ab%' ESCAPE '!'", 1, {}},
      {NA_OP_EQUAL, L"NAME", L"5%_!\\", kGeneric, C_NAME L" LIKE '5!%!_!!\\%' ESCAPE '!'", 1, {}},
      {NA_OP_EQUAL, L"NAME", L"ab", 0, C_NAME L"='ab'", 1, {}},
      // A prefix that ends in a blank is also equal to the texts a PAD
      // SPACE collation pads to it ("a", "A" for "a "), which LIKE misses.
      {NA_OP_EQUAL, L"NAME", L"a ", kGeneric,
       L"(" C_NAME L"='a ' OR " C_NAME L" LIKE 'a %' ESCAPE '!' )", 2, {}},
      {NA_OP_DIFFERENT, L"NAME", L"a ", kGeneric,
       L"(" C_NAME L"<>'a ' AND " C_NAME L" NOT LIKE 'a %' ESCAPE '!' )", 2, {}},
      {NA_OP_EQUAL, L"UNAME", L"a  ", kGeneric,
       L"(" C_UNAME L"='a  ' OR " C_UNAME L" LIKE 'a  %' ESCAPE '!' )", 2, {}},
      {NA_OP_EQUAL, L"NAME", L"a b", kGeneric, C_NAME L" LIKE 'a b%' ESCAPE '!'", 1, {}},
      {NA_OP_EQUAL, L"NAME", L"a ", 0, C_NAME L"='a '", 1, {}},
      // Before a prefix: below it and not beginning with it (under a PAD
      // SPACE collation "x\ty" is below "x").
      {NA_OP_LESS, L"NAME", L"x", kGeneric,
       L"((" C_NAME L"<'x' AND " C_NAME L" NOT LIKE 'x%' ESCAPE '!' ) OR " C_NAME L" IS NULL)", 2,
       {}},
      {NA_OP_LESS, L"UNAME", L"a_", kGeneric,
       L"((" C_UNAME L"<'a_' AND " C_UNAME L" NOT LIKE 'a!_%' ESCAPE '!' ) OR " C_UNAME
       L" IS NULL)",
       2, {}},
      {NA_OP_LESS, L"NAME", L"", kGeneric,
       L"((" C_NAME L"<'' AND " C_NAME L" NOT LIKE '%') OR " C_NAME L" IS NULL)", 0, {}},
      {NA_OP_LESS, L"NAME", L"x", 0, L"(" C_NAME L"<'x' OR " C_NAME L" IS NULL)", 1, {}},
      {NA_OP_GREATER, L"NAME", L"x", kGeneric, C_NAME L">'x'", 1, {}},
      {NA_OP_EQUAL, L"NAME", L"", kGeneric, C_NAME L" LIKE '%'", 0, {}},
      {NA_OP_DIFFERENT, L"NAME", L"", kGeneric, C_NAME L" NOT LIKE '%'", 0, {}},
      {NA_OP_EQUAL, L"NAME", L"", 0, C_NAME L"=''", 0, {}},
      {NA_OP_LESS, L"NAME", L"", 0, L"(" C_NAME L"<'' OR " C_NAME L" IS NULL)", 0, {}},
      {NA_OP_GREATER, L"NAME", L"", 0, C_NAME L">''", 0, {}},
      {NA_OP_EQUAL, L"UNAME", L"", kGeneric, C_UNAME L" LIKE '%' ESCAPE '!'", 1, {}},
      {NA_OP_EQUAL, L"UNAME", L"\u00e9t\u00e9", kGeneric, C_UNAME L" LIKE '\u00e9t\u00e9%' ESCAPE '!'", 1, {}},
      {NA_OP_EQUAL, L"UNAME", L"", 0, C_UNAME L"=''", 1, {}},
      {NA_OP_GREATER_OR_EQUAL, L"NAME", L"", 0, L"1=1", 0, {}},
      // A character 0 is part of the prefix, never its end. (This
      // connection's formatted text stops at a character 0, MariaDB's
      // writes the value in hexadecimal: the text is read up to the value,
      // the parameter's value whole.)
      {NA_OP_EQUAL, L"NAME", std::wstring(L"a\0b", 3), kGeneric, C_NAME L" LIKE '", 1,
       std::wstring(L"a\0b%", 4)},
      {NA_OP_EQUAL, L"NAME", std::wstring(L"\0_", 2), kGeneric, C_NAME L" LIKE '", 1,
       std::wstring(L"\0\\_%", 4)},
      {NA_OP_EQUAL, L"UNAME", std::wstring(L"a\0b", 3), kGeneric, C_UNAME L" LIKE '", 1,
       std::wstring(L"a\0b%", 4)},
      // Not the empty text: a comparison with the value, never always true.
      {NA_OP_GREATER_OR_EQUAL, L"NAME", std::wstring(L"\0x", 2), 0, C_NAME L">='", 1,
       std::wstring(L"\0x", 2)},
  };
  // The trace prints the value and the operator's number, because the cases have no names.
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.value) + " " + std::to_string(c.eOperator));
    const Written w = Write(Leaf(c.eOperator, c.pszColumn, Wide(c.value), c.nFlags));
    EXPECT_TRUE(w.bOk);
    // Without a sent value nothing in the text is a character 0, so the text can be compared
    // whole.
    if (c.sent.empty()) {
      EXPECT_EQ(w.text, c.text);
    } else {
      // The formatted text ends at the character 0, so only the part before the value can be
      // compared.
      EXPECT_EQ(w.text.substr(0, c.text.size()), c.text);
      EXPECT_EQ(w.firstValue, c.sent);
    }
    EXPECT_EQ(w.nParameters, c.nParameters);
  }
}

// s_bExpressionTrue decides from operator, connection and value alone whether a leaf holds for
// every row. ">=" with the empty text and "<=" with the highest character are always true. The
// NULL text with ">=" is always true, while Null(), which has no text, is not. Numbers and "="
// never are.
TEST_F(Expressions, TheHighestTextAndTheEmptyTextAreAlwaysTrueBounds) {
  // The 8-bit text is given its one byte directly instead of being converted from a wide string.
  CAny highest8;
  highest8.__SetType(VX_DSTRA, 0);
  highest8.SetValueByte("\xFF", 1);
  struct Case {
    eNAOperator eOperator;
    CAny value;
    int bTrue;
  } const kCases[] = {
      {NA_OP_GREATER_OR_EQUAL, Wide(L""), 1},
      {NA_OP_GREATER_OR_EQUAL, Wide(L"a"), 0},
      {NA_OP_LESS_OR_EQUAL, Wide(L"\xFFFF"), 1},
      {NA_OP_LESS_OR_EQUAL, Wide(L"z"), 0},
      {NA_OP_LESS_OR_EQUAL, highest8, 1},
      {NA_OP_GREATER_OR_EQUAL, NullText(), 1},  // NULL sorts first
      {NA_OP_LESS_OR_EQUAL, NullText(), 0},
      {NA_OP_GREATER_OR_EQUAL, Null(), 0},  // no text
      {NA_OP_GREATER_OR_EQUAL, Bool(false), 1},
      {NA_OP_LESS_OR_EQUAL, Bool(true), 1},
      {NA_OP_LESS_OR_EQUAL, Bool(false), 0},
      {NA_OP_GREATER_OR_EQUAL, Int(0), 0},  // numbers are never always true
      {NA_OP_EQUAL, Wide(L""), 0},
      // Empty by its length alone.
      {NA_OP_GREATER_OR_EQUAL, Wide(std::wstring(L"\0x", 2)), 0},
      {NA_OP_GREATER_OR_EQUAL, Wide(std::wstring(L"\0", 1)), 0},
  };
  // A running index stands in for case names in the trace.
  int i = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(CNAExpression::s_bExpressionTrue(c.eOperator, m_pclConnection, &c.value), c.bTrue);
  }
}

// ---- Date writer

TEST_F(Expressions, PartialDatesBecomeRangesAndCompleteOnesEqualities) {
  // A partial date becomes the range from its first instant up to the first instant after it; a
  // complete value becomes an equality. For "2024022" the single day digit 2 covers days 20 to 29,
  // giving Feb 20 up to Mar 1. For "2023123123" hour 23 is the day's last hour, so the upper bound
  // carries to 2024-01-01. Values beginning 9999 have no next instant, so only the lower bound is
  // written.
  struct Case {
    eNAOperator eOperator;
    const wchar_t* pszColumn;
    std::wstring value;
    std::wstring text;
  } const kCases[] = {
      {NA_OP_EQUAL, L"SEEN", L"2023",
       C_SEEN L">='2023-01-01 00:00:00.000' AND " C_SEEN L"<'2024-01-01 00:00:00.000'"},
      // Carries into the month and the year.
      {NA_OP_EQUAL, L"SEEN", L"202312",
       C_SEEN L">='2023-12-01 00:00:00.000' AND " C_SEEN L"<'2024-01-01 00:00:00.000'"},
      {NA_OP_EQUAL, L"SEEN", L"2024022",
       C_SEEN L">='2024-02-20 00:00:00.000' AND " C_SEEN L"<'2024-03-01 00:00:00.000'"},
      {NA_OP_EQUAL, L"SEEN", L"2023123123",
       C_SEEN L">='2023-12-31 23:00:00.000' AND " C_SEEN L"<'2024-01-01 00:00:00.000'"},
      {NA_OP_DIFFERENT, L"SEEN", L"2023",
       L"(" C_SEEN L"<'2023-01-01 00:00:00.000' OR " C_SEEN L">='2024-01-01 00:00:00.000' )"},
      // No next value: the lower bound alone, never an equality with the text.
      {NA_OP_EQUAL, L"SEEN", L"9999", C_SEEN L">='9999-01-01 00:00:00.000'"},
      {NA_OP_EQUAL, L"SEEN", L"99991231", C_SEEN L">='9999-12-31 00:00:00.000'"},
      {NA_OP_EQUAL, L"SEEN", L"9999123123595", C_SEEN L">='9999-12-31 23:59:50.000'"},
      {NA_OP_DIFFERENT, L"SEEN", L"9999", C_SEEN L"<'9999-01-01 00:00:00.000'"},
      {NA_OP_EQUAL, L"SEEN", L"20230102030405006", C_SEEN L"='2023-01-02 03:04:05.006'"},
      {NA_OP_EQUAL, L"BORN", L"2023", C_BORN L">='2023-01-01' AND " C_BORN L"<'2024-01-01'"},
      {NA_OP_EQUAL, L"BORN", L"202312", C_BORN L">='2023-12-01' AND " C_BORN L"<'2024-01-01'"},
      {NA_OP_EQUAL, L"BORN", L"9999", C_BORN L">='9999-01-01'"},
      {NA_OP_EQUAL, L"BORN", L"20230102", C_BORN L"='2023-01-02'"},
  };
  // Every leaf here carries the prefix flag; without it the text would not be read as a partial
  // date.
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.value) + " " + std::to_string(c.eOperator));
    const Written w = Write(Leaf(c.eOperator, c.pszColumn, Wide(c.value), kGeneric));
    EXPECT_TRUE(w.bOk);
    EXPECT_EQ(w.text, c.text);
  }
}

// The difference is an OR of two comparisons. Without its brackets, "ID=1 AND a OR b" would mean
// "(ID=1 AND a) OR b".
TEST_F(Expressions, AGenericDifferenceOnAPartialDateStaysOneConditionUnderAnd) {
  CNAExpression* pclTree = Node(NA_OP_AND, Leaf(NA_OP_EQUAL, L"ID", Int(1)),
                                Leaf(NA_OP_DIFFERENT, L"SEEN", Wide(L"2023"), kGeneric));
  EXPECT_EQ(Text(pclTree), C_ID L"=1 AND (" C_SEEN L"<'2023-01-01 00:00:00.000' OR " C_SEEN
                           L">='2024-01-01 00:00:00.000' )");
}

// Each text names no instant: a day digit of 3 in February, a month digit of 4, a non-digit, and
// February 30. The write must fail with nothing in the command and user error code 53.
TEST_F(Expressions, APartialDateThatNamesNoInstantIsAnErrorWithNothingWritten) {
  for (const wchar_t* psz : {L"2023023", L"20234", L"2023-", L"2023021a", L"20230230"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(psz)));
    // The error object is reset so each text's error code is checked on its own.
    m_pclError->Reset();
    const Written w = Write(Leaf(NA_OP_EQUAL, L"SEEN", Wide(psz), kGeneric));
    EXPECT_FALSE(w.bOk);
    EXPECT_EQ(w.text, L"");
    EXPECT_EQ(w.nParameters, 0);
    EXPECT_EQ(m_pclError->nGetUserErrorCode(), 53u);
  }
}

// Only substrings are checked, so the test holds whatever else the time leaf writes around its
// LIKE.
TEST_F(Expressions, AGenericTimeIsComparedAsTextWithLike) {
  const Written w = Write(Leaf(NA_OP_EQUAL, L"AT", Wide(L"12"), kGeneric));
  EXPECT_TRUE(w.bOk);
  EXPECT_NE(w.text.find(L" LIKE '12%' ESCAPE '!'"), std::wstring::npos) << w.text;
  EXPECT_NE(w.text.find(L"`CUSTOMER`.`AT`"), std::wstring::npos) << w.text;
}

// The record is rebuilt with one column and a second Build argument of 2. Under it, the all-zero
// date is written as an IS NULL test and binds no parameter.
TEST_F(Expressions, AZeroDateIsNullWhereTheConnectionTreatsItSo) {
  ASSERT_TRUE(Build({Decl(L"BORN", NA_IT_DATE8, 8)}, 2));
  // Rebuilding replaced the columns, so the alias set in SetUp must be given again.
  ASSERT_TRUE(Column(L"BORN")->bSetAliasNomTable(L"CUSTOMER"));
  const Written w = Write(Leaf(NA_OP_EQUAL, L"BORN", Wide(L"00000000")));
  EXPECT_TRUE(w.bOk);
  EXPECT_EQ(w.nParameters, 0);
  EXPECT_NE(w.text.find(L" IS NULL"), std::wstring::npos) << w.text;
}

// ---- Bounds of partial dates and times

TEST_F(Expressions, BoundsOfPartialDatesAndTimesCarryAndStopAtTheLastInstant) {
  // Dates give bounds as eight digits (yyyymmdd) and times as nine (hhmmss followed by the
  // milliseconds); the upper bound is the first value past the range. Time "1" covers hours 10 to
  // 19: 100000000 up to 200000000. Date "2023013" covers January 30 to 31, giving 20230130 up to
  // 20230201. "2023023" has no lower bound, since February has no day 30 to 39, but still an upper
  // one. Ranges ending at 9999-12-31 or at hour 23 have no upper bound.
  struct Case {
    eNA_ITEMTYPE eType;
    std::wstring value;
    int bMin;
    std::wstring min;
    int bMax;
    std::wstring max;
  } const kCases[] = {
      {NA_IT_DATE8, L"2023", 1, L"20230101", 1, L"20240101"},
      {NA_IT_DATE8, L"202312", 1, L"20231201", 1, L"20240101"},
      {NA_IT_DATE8, L"2024022", 1, L"20240220", 1, L"20240301"},
      {NA_IT_DATE8, L"2023013", 1, L"20230130", 1, L"20230201"},
      {NA_IT_DATE8, L"9999", 1, L"99990101", 0, L""},
      {NA_IT_DATE8, L"9999123", 1, L"99991230", 0, L""},
      {NA_IT_DATE8, L"", 0, L"", 0, L""},
      {NA_IT_DATE8, L"2023023", 0, L"", 1, L"20230301"},
      {NA_IT_DATE8, L"20x3", 0, L"", 0, L""},
      {NA_IT_HEURE, L"12", 1, L"120000000", 1, L"130000000"},
      {NA_IT_HEURE, L"1", 1, L"100000000", 1, L"200000000"},
      {NA_IT_HEURE, L"1959", 1, L"195900000", 1, L"200000000"},
      {NA_IT_HEURE, L"23", 1, L"230000000", 0, L""},
      {NA_IT_HEURE, L"235959999", 1, L"235959999", 0, L""},
      {NA_IT_HEURE, L"25", 0, L"", 0, L""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.value) + " " + std::to_string(c.eType));
    const CAny v = Wide(c.value);
    CAny min;
    CAny max;
    EXPECT_EQ(CNAExpression::s_bGetBorneRechercheDateMin(c.eType, &v, &min), c.bMin);
    EXPECT_EQ(CNAExpression::s_bGetBorneRechercheDateMax(c.eType, &v, &max), c.bMax);
    CXYString<wchar_t> text;
    if (c.bMin) {
      // Lower bounds come back as time values for NA_IT_HEURE and as date values for the other
      // type checked here. The upper bound's type is not checked.
      EXPECT_EQ(min.nGetTypeCode(), c.eType == NA_IT_HEURE ? VX_TIMEW : VX_DATEW);
      min.__nFillString(text, nullptr);
      EXPECT_EQ(std::wstring(text.pszGet()), c.min);
    }
    if (c.bMax) {
      max.__nFillString(text, nullptr);
      EXPECT_EQ(std::wstring(text.pszGet()), c.max);
    }
    // The generic call succeeds exactly when the lower bound exists and reports through bMax
    // whether an upper bound exists. bMax starts at -1 so a call that never sets it fails the
    // check. When the lower bound fails, bMax is expected to be 0 even where the upper bound alone
    // exists, as for "2023023".
    CAny gmin;
    CAny gmax;
    int bMax = -1;
    EXPECT_EQ(CNAExpression::s_bGetBorneRechercheDateGenerique(c.eType, &v, &gmin, &gmax, &bMax),
              c.bMin);
    EXPECT_EQ(bMax, c.bMin ? c.bMax : 0);
  }
}

// For a date-time column both bounds are VX_DATETIME values holding the date and the milliseconds
// since midnight.
TEST_F(Expressions, DateTimeBoundsAreDateTimeValues) {
  const CAny v = Wide(L"2023123123");
  CAny min;
  CAny max;
  ASSERT_TRUE(CNAExpression::s_bGetBorneRechercheDateMin(NA_IT_DATETIME, &v, &min));
  ASSERT_TRUE(CNAExpression::s_bGetBorneRechercheDateMax(NA_IT_DATETIME, &v, &max));
  ASSERT_EQ(min.nGetTypeCode(), VX_DATETIME);
  ASSERT_EQ(max.nGetTypeCode(), VX_DATETIME);
  CDateTimeBase lo;
  CDateTimeBase hi;
  // The value's bytes are read as a CDateTimeBase, so this relies on VX_DATETIME values being
  // stored in exactly that layout.
  std::memcpy(&lo, min.pbyGetValeur(), sizeof lo);
  std::memcpy(&hi, max.pbyGetValeur(), sizeof hi);
  EXPECT_EQ(lo.nGetAnnee(), 2023);
  EXPECT_EQ(lo.nGetMois(), 12);
  EXPECT_EQ(lo.nGetJour(), 31);
  // 23 hours is 23 × 3600 × 1000 = 82,800,000 milliseconds.
  EXPECT_EQ(lo.dwGetMilli(), 23u * 3600u * 1000u);
  EXPECT_EQ(hi.nGetAnnee(), 2024);
  EXPECT_EQ(hi.nGetMois(), 1);
  EXPECT_EQ(hi.nGetJour(), 1);
  EXPECT_EQ(hi.dwGetMilli(), 0u);
  const CAny last = Wide(L"9999123123595999");
  // The last digit, 9, covers milliseconds 900 to 999 of the last second of 9999, so no instant
  // follows and there is no upper bound.
  EXPECT_FALSE(CNAExpression::s_bGetBorneRechercheDateMax(NA_IT_DATETIME, &last, &max));
}

// ---- NULL selection

TEST_F(Expressions, TheSetOfAWrittenConditionTellsWhetherItSelectsTheColumnsNulls) {
  // bColumnValuesNullSelected tells whether the condition can select the rows where the given
  // column is NULL. In every case here, a condition whose leaves do not test a column answers 1
  // for it. An AND of leaves that exclude each column's NULL answers 0 for both columns, while OR
  // and NOT answer 1.
  struct Case {
    const char* name;
    std::function<CNAExpression*()> build;
    int bAge;
    int bName;
  };
  const Case kCases[] = {
      {"= NULL", [&] { return Leaf(NA_OP_EQUAL, L"AGE", Null()); }, 1, 1},
      {"<> NULL", [&] { return Leaf(NA_OP_DIFFERENT, L"AGE", Null()); }, 0, 1},
      {"> 5", [&] { return Leaf(NA_OP_GREATER, L"AGE", Int(5)); }, 0, 1},
      {"<= 5 with its NULL alternative", [&] { return Leaf(NA_OP_LESS_OR_EQUAL, L"AGE", Int(5)); }, 1, 1},
      {"and", [&] { return Node(NA_OP_AND, Leaf(NA_OP_GREATER, L"AGE", Int(5)),
                                Leaf(NA_OP_EQUAL, L"NAME", Wide(L"x"))); }, 0, 0},
      {"or", [&] { return Node(NA_OP_OR, Leaf(NA_OP_GREATER, L"AGE", Int(5)),
                               Leaf(NA_OP_IS_NULL, L"AGE", Null())); }, 1, 1},
      {"not", [&] { return Node(NA_OP_NOT, Leaf(NA_OP_GREATER, L"AGE", Int(5)), nullptr); }, 1, 1},
      {"folded and", [&] { return Node(NA_OP_AND, Constant(NA_OP_ALWAYS_TRUE),
                                       Leaf(NA_OP_GREATER, L"AGE", Int(5))); }, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CNAExpression* pclTree = c.build();
    // The tree is written first, so the answer comes from its written form. For example, "= NULL"
    // has then become an IS NULL test, and the folded AND has kept only its AGE leaf.
    Write(pclTree);
    EXPECT_EQ(pclTree->bColumnValuesNullSelected(Column(L"AGE")), c.bAge);
    EXPECT_EQ(pclTree->bColumnValuesNullSelected(Column(L"NAME")), c.bName);
  }
}

// Without a write, the leaf answers from its operator and value as they were given; the table
// gives the expected answer for each pair. NAME, which the leaf does not test, always answers 1.
TEST_F(Expressions, ALeafNotYetWrittenAnswersFromItsOperatorAndValue) {
  struct Case {
    eNAOperator eOperator;
    CAny value;
    int bSelected;
  } const kCases[] = {
      {NA_OP_EQUAL, Null(), 1},        {NA_OP_EQUAL, Int(5), 0},
      {NA_OP_GREATER, Null(), 1},      {NA_OP_GREATER, Int(5), 0},
      {NA_OP_LESS, Null(), 0},         {NA_OP_LESS, Int(5), 1},
      {NA_OP_DIFFERENT, Int(5), 1},    {NA_OP_DIFFERENT, Null(), 0},
      {NA_OP_LESS_OR_EQUAL, Int(5), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.eOperator));
    CNAExpression* pclLeaf = Leaf(c.eOperator, L"AGE", c.value);
    EXPECT_EQ(pclLeaf->bColumnValuesNullSelected(Column(L"AGE")), c.bSelected);
    EXPECT_EQ(pclLeaf->bColumnValuesNullSelected(Column(L"NAME")), 1);
  }
}

// ---- Continuation

TEST_F(Expressions, EqualitiesContinueBeyondTheSearchedValues) {
  // pclTransformEqualTo turns an equality into the condition for the rows after it (GREATER) or
  // before it (LESS). A number or an exact text only changes its operator, with NULL let through
  // backward on a nullable column. A prefix backward writes "below it and not beginning with it".
  // A prefix forward becomes a new AND of "not beginning with it" and ">".
  struct Case {
    const char* name;
    const wchar_t* pszColumn;
    CAny value;
    unsigned int nFlags;
    eNAOperator eOperator;
    std::wstring text;
  } const kCases[] = {
      {"key forward", L"ID", Int(5), 0, NA_OP_GREATER, C_ID L">5"},
      {"key backward", L"ID", Int(5), 0, NA_OP_LESS, C_ID L"<5"},
      {"nullable backward", L"AGE", Int(5), 0, NA_OP_LESS, L"(" C_AGE L"<5 OR " C_AGE L" IS NULL)"},
      {"exact text forward", L"NAME", Wide(L"ab"), 0, NA_OP_GREATER, C_NAME L">'ab'"},
      {"prefix backward", L"NAME", Wide(L"ab"), kGeneric, NA_OP_LESS,
       L"((" C_NAME L"<'ab' AND " C_NAME L" NOT LIKE 'ab%' ESCAPE '!' ) OR " C_NAME L" IS NULL)"},
      {"prefix forward", L"NAME", Wide(L"ab"), kGeneric, NA_OP_GREATER,
       L" NOT (" C_NAME L" LIKE 'ab%' ESCAPE '!' ) AND " C_NAME L">'ab'"},
      {"prefix ending in a blank backward", L"NAME", Wide(L"a "), kGeneric, NA_OP_LESS,
       L"((" C_NAME L"<'a ' AND " C_NAME L" NOT LIKE 'a %' ESCAPE '!' ) OR " C_NAME L" IS NULL)"},
      {"prefix ending in a blank forward", L"NAME", Wide(L"a "), kGeneric, NA_OP_GREATER,
       L" NOT ((" C_NAME L"='a ' OR " C_NAME L" LIKE 'a %' ESCAPE '!' )) AND " C_NAME L">'a '"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CNAExpression* pclLeaf = Leaf(NA_OP_EQUAL, c.pszColumn, c.value, c.nFlags);
    // No parent is passed, so the result is used directly whether it is the same leaf or a new
    // node.
    CNAExpression* pclNew = pclLeaf->pclTransformEqualTo(m_pclRecord, nullptr, c.eOperator);
    ASSERT_NE(pclNew, nullptr);
    // Hold adds a reference even when the same leaf comes back, and TearDown gives back each one.
    Hold(pclNew);
    EXPECT_EQ(Text(pclNew), c.text);
  }
}

// A browse continued from a partial date goes past the whole range forward
// (nothing lies after a range that reaches the last instant) and below its
// first instant backward; a complete value continues from itself.
TEST_F(Expressions, PartialDatesContinuePastTheirWholeRange) {
  // The transform keeps the same leaf here. Forward, a partial date continues from the first
  // instant after its range: "2024022" gives ">= 2024-03-01". A range that reaches the end of 9999
  // leaves nothing forward, so the leaf becomes ALWAYS_FALSE, writes nothing and reports a
  // constant.
  struct Case {
    const wchar_t* pszColumn;
    std::wstring value;
    eNAOperator eOperator;
    std::wstring text;
    int bConstant;
  } const kCases[] = {
      {L"BORN", L"2023", NA_OP_GREATER, C_BORN L">='2024-01-01'", 0},
      {L"BORN", L"202312", NA_OP_GREATER, C_BORN L">='2024-01-01'", 0},
      {L"BORN", L"2024022", NA_OP_GREATER, C_BORN L">='2024-03-01'", 0},
      {L"BORN", L"9999", NA_OP_GREATER, L"", 1},
      {L"BORN", L"2023", NA_OP_LESS, L"(" C_BORN L"<'2023-01-01' OR " C_BORN L" IS NULL)", 0},
      {L"BORN", L"20230102", NA_OP_GREATER, C_BORN L">'2023-01-02'", 0},
      {L"SEEN", L"2024", NA_OP_GREATER, C_SEEN L">='2025-01-01 00:00:00.000'", 0},
      {L"SEEN", L"2024022", NA_OP_GREATER, C_SEEN L">='2024-03-01 00:00:00.000'", 0},
      {L"SEEN", L"9999", NA_OP_GREATER, L"", 1},
      {L"SEEN", L"9999", NA_OP_LESS,
       L"(" C_SEEN L"<'9999-01-01 00:00:00.000' OR " C_SEEN L" IS NULL)", 0},
      {L"SEEN", L"1000", NA_OP_LESS,
       L"(" C_SEEN L"<'1000-01-01 00:00:00.000' OR " C_SEEN L" IS NULL)", 0},
      {L"SEEN", L"20230102030405006", NA_OP_GREATER, C_SEEN L">'2023-01-02 03:04:05.006'", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.value) + " " + std::to_string(c.eOperator));
    // Reset so that the code streamed when the write fails belongs to this case.
    m_pclError->Reset();
    CNAExpression* pclLeaf = Leaf(NA_OP_EQUAL, c.pszColumn, Wide(c.value), kGeneric);
    CNAExpression* pclNew = pclLeaf->pclTransformEqualTo(m_pclRecord, nullptr, c.eOperator);
    // The transform hands back the leaf it rewrote in place, not a new node.
    ASSERT_EQ(pclNew, pclLeaf);
    const Written w = Write(pclNew);
    EXPECT_TRUE(w.bOk) << m_pclError->nGetUserErrorCode();
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.bConstant, c.bConstant);
    if (c.bConstant) {
      EXPECT_EQ(pclLeaf->eGetOperator(), NA_OP_ALWAYS_FALSE);
    }
  }
}

// A time compared as its digits continues as a text prefix: forward, the
// times that do not begin with it and sort after it.
TEST_F(Expressions, APartialTimeComparedAsTextContinuesAsATextPrefix) {
  CNAExpression* pclForward = Leaf(NA_OP_EQUAL, L"AT", Wide(L"12"), kGeneric);
  CNAExpression* pclNew = pclForward->pclTransformEqualTo(m_pclRecord, nullptr, NA_OP_GREATER);
  ASSERT_NE(pclNew, nullptr);
  Hold(pclNew);
  const Written w = Write(pclNew);
  EXPECT_TRUE(w.bOk);
  // rfind starting at position 0 can only match at the start, so this checks that the text begins
  // with " NOT (".
  EXPECT_EQ(w.text.rfind(L" NOT (", 0), 0u) << w.text;
  EXPECT_NE(w.text.find(L" LIKE '12%' ESCAPE '!' ) AND "), std::wstring::npos) << w.text;
  EXPECT_EQ(w.text.substr(w.text.size() - 5), L">'12'") << w.text;

  CNAExpression* pclBackward = Leaf(NA_OP_EQUAL, L"AT", Wide(L"12"), kGeneric);
  // Backward, the time stays one leaf and is written as a text comparison below '12', with the IS
  // NULL alternative.
  ASSERT_EQ(pclBackward->pclTransformEqualTo(m_pclRecord, nullptr, NA_OP_LESS), pclBackward);
  const Written b = Write(pclBackward);
  EXPECT_TRUE(b.bOk);
  EXPECT_NE(b.text.find(L"<'12' OR `CUSTOMER`.`AT` IS NULL)"), std::wstring::npos) << b.text;
}

TEST_F(Expressions, APrefixContinuedForwardReplacesItsLeafInTheParent) {
  CNAExpression* pclPrefix = Leaf(NA_OP_EQUAL, L"NAME", Wide(L"ab"), kGeneric);
  CNAExpression* pclTree = Node(NA_OP_AND, Leaf(NA_OP_GREATER_OR_EQUAL, L"ID", Int(2)), pclPrefix);
  // With the parent passed, the new AND node takes the leaf's place as the parent's right operand.
  // The written tree then shows the replacement in brackets.
  CNAExpression* pclNew = pclPrefix->pclTransformEqualTo(m_pclRecord, pclTree, NA_OP_GREATER);
  ASSERT_NE(pclNew, nullptr);
  EXPECT_EQ(pclTree->pclGetRightNoRef(), pclNew);
  EXPECT_EQ(pclNew->eGetOperator(), NA_OP_AND);
  EXPECT_EQ(Text(pclTree), C_ID L">=2 AND ( NOT (" C_NAME L" LIKE 'ab%' ESCAPE '!' ) AND " C_NAME
                           L">'ab' )");
}

// On an operator node, each equality leaf below it is transformed. The return value is the
// right-hand leaf, the last one transformed.
TEST_F(Expressions, AnOperatorTreeTransformsEachEqualityLeaf) {
  CNAExpression* pclTree = Node(NA_OP_AND, Leaf(NA_OP_EQUAL, L"ID", Int(2)),
                                Leaf(NA_OP_EQUAL, L"AGE", Int(3)));
  CNAExpression* pclLast = pclTree->pclTransformEqualTo(m_pclRecord, nullptr, NA_OP_GREATER);
  EXPECT_EQ(pclLast, pclTree->pclGetRightNoRef());
  EXPECT_EQ(Text(pclTree), C_ID L">2 AND " C_AGE L">3");
}

// ---- Flags, copies, statics

TEST_F(Expressions, AnEmptyCompositeKeyTextComponentIsNoPrefix) {
  // With the composite-key flag, an empty or NULL text value is no prefix, although a plain prefix
  // flag keeps an empty text generic. A non-text value keeps the flag whatever its content, as AGE
  // with 0 shows.
  constexpr unsigned int kComposite = CNAExpression::kComposedKey | kGeneric;
  EXPECT_FALSE(Leaf(NA_OP_EQUAL, L"NAME", Wide(L""), kComposite)->bIsGenerique());
  EXPECT_FALSE(Leaf(NA_OP_EQUAL, L"NAME", Null(), kComposite)->bIsGenerique());
  EXPECT_TRUE(Leaf(NA_OP_EQUAL, L"NAME", Wide(L"a"), kComposite)->bIsGenerique());
  EXPECT_TRUE(Leaf(NA_OP_EQUAL, L"NAME", Wide(L""), kGeneric)->bIsGenerique());
  EXPECT_TRUE(Leaf(NA_OP_EQUAL, L"AGE", Int(0), kComposite)->bIsGenerique());
}

// The clone copies the nodes (the copied leaf is a new object) but points to the same column and
// the same value holder, so both trees write the same text.
TEST_F(Expressions, ACloneWritesTheSameConditionOverTheSameColumnAndValue) {
  CNAExpression* pclLeaf = Leaf(NA_OP_EQUAL, L"NAME", Wide(L"ab"), kGeneric);
  CNAExpression* pclTree = Node(NA_OP_OR, Leaf(NA_OP_LESS, L"ID", Int(4)), pclLeaf);
  CNAExpression* pclClone = Hold(pclTree->pclClone());
  ASSERT_NE(pclClone, pclTree);
  EXPECT_EQ(Text(pclClone), Text(pclTree));
  CNAExpression* pclLeafCopy = pclClone->pclGetRightNoRef();
  EXPECT_NE(pclLeafCopy, pclLeaf);
  EXPECT_EQ(pclLeafCopy->pclGetColumnNoRef(), pclLeaf->pclGetColumnNoRef());
  EXPECT_EQ(pclLeafCopy->pclGetValueNoRef(), pclLeaf->pclGetValueNoRef());
}

// Checked by raw operator numbers, including the out-of-range 15 and -1, which give an empty text,
// themselves as inverse and -1. The inverse exchanges ">" with "<" and ">=" with "<=" and keeps
// every other operator, including "=" and "<>". The parser number is -1 wherever the operator has
// none.
TEST_F(Expressions, OperatorTextsInversesAndParserOperators) {
  struct Case {
    int eOperator;
    std::wstring text;
    int eInverse;
    int eParser;
  } const kCases[] = {
      {0, L"", 0, -1},          {1, L" OR ", 1, -1},  {2, L" AND ", 2, -1}, {3, L" NOT ", 3, -1},
      {4, L"=", 4, 9},          {5, L">", 6, 13},     {6, L"<", 5, 11},     {7, L">=", 8, 14},
      {8, L"<=", 7, 12},        {9, L"", 9, -1},      {10, L"0=1", 10, -1}, {11, L"1=1", 11, -1},
      {12, L"<>", 12, 10},      {13, L" IS NULL", 13, 33}, {14, L"IS NOT NULL", 14, -1},
      {15, L"", 15, -1},        {-1, L"", -1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.eOperator);
    const auto e = static_cast<eNAOperator>(c.eOperator);
    EXPECT_EQ(std::wstring(CNAExpression::s_pszDumpOp(e)), c.text);
    EXPECT_EQ(CNAExpression::s_eInvertOperator(e), c.eInverse);
    EXPECT_EQ(CNAExpression::Convert_eNAOperator_To_eOPEXPRESSION(e), c.eParser);
  }
}

// The call returns the operator the leaf had and turns a strict comparison inclusive; an equality
// is left as it is.
TEST_F(Expressions, StrictComparisonsBecomeInclusive) {
  CNAExpression* pclLeaf = Leaf(NA_OP_GREATER, L"AGE", Int(1));
  EXPECT_EQ(pclLeaf->InfSupToInfEqualSupEqual(), NA_OP_GREATER);
  EXPECT_EQ(pclLeaf->eGetOperator(), NA_OP_GREATER_OR_EQUAL);
  pclLeaf->SetOperator(NA_OP_LESS);
  EXPECT_EQ(pclLeaf->InfSupToInfEqualSupEqual(), NA_OP_LESS);
  EXPECT_EQ(pclLeaf->eGetOperator(), NA_OP_LESS_OR_EQUAL);
  pclLeaf->SetOperator(NA_OP_EQUAL);
  EXPECT_EQ(pclLeaf->InfSupToInfEqualSupEqual(), NA_OP_EQUAL);
  EXPECT_EQ(pclLeaf->eGetOperator(), NA_OP_EQUAL);
}

// A PARSED_CONDITION node fails to write: nothing is written and user error code 8 is set.
TEST_F(Expressions, ParsedConditionsAreRefusedUntilTheirWriterExists) {
  CNAExpression* pclNode = Constant(NA_OP_PARSED_CONDITION);
  const Written w = Write(pclNode);
  EXPECT_FALSE(w.bOk);
  EXPECT_EQ(w.text, L"");
  EXPECT_EQ(m_pclError->nGetUserErrorCode(), 8u);
}

}  // namespace
}  // namespace kqtest
