// The browse's SELECT as a value: the exact texts its writer gives for the
// head, the condition, the keyset condition on each side of an anchor row
// (composite orders, nullable and NOT NULL keys, NULL anchors, descending
// items), the ORDER BY (turned round for a window before its row), the end,
// the row limit and offset, names that need quoting, and a text key holding
// a NUL written as the server's bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "items/column.h"
#include "sqlbuilder/browse_select.h"
#include "sqlbuilder/command.h"
#include "tests/sqlbuilder/search_fixture.h"
#include "tests/support/heap_call_count.h"
#include "tests/support/standin_items.h"
#include "values/any.h"

namespace {

constexpr unsigned short kBrowsePrimary = 0x8000, kBrowseDup = 0x2000;

using kqtest::Decl;
using kqtest::HeapCallCount;

// Sets the connection's code page (a setting the connection keeps to
// itself: the server tells it when a real one opens).
struct BrowseSelectCodePage : CNAConnectionDescription {
  static void Set(CNAConnectionDescription* pclConnection, int nCodePage) {
    void (CNAConnectionDescription::*pSet)(int) = &BrowseSelectCodePage::_SetConnectionCodePage;
    (pclConnection->*pSet)(nCodePage);
  }
};

class BrowseSelectTest : public kqtest::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    // A composite order: a nullable text, a nullable integer whose name
    // needs quoting, a NOT NULL date, the NOT NULL primary key.
    ASSERT_TRUE(Build({Decl(L"ID", NA_IT_I4, 4, kBrowsePrimary, false),
                       Decl(L"NAME", NA_IT_TEXTE, 21, kBrowseDup),
                       Decl(L"we`ird", NA_IT_I4, 4, kBrowseDup),
                       Decl(L"D", NA_IT_DATE8, 8, kBrowseDup, false)}));
  }
  void TearDown() override {
    for (CNACommand* p : m_commands) EXPECT_EQ(p->nRelease(), 0);
    m_commands.clear();
    SearchFixture::TearDown();
  }

  CNACommand* Keep(CNACommand* p) {
    m_commands.push_back(p);
    return p;
  }
  // The head of a browse on CUSTOMER: every column, in order.
  CNACommand* Head() {
    CNACommand* pclHead = Keep(NewCommand());
    pclHead->bComplete(L"SELECT ");
    EXPECT_TRUE(pclHead->bAddSelectColumns(m_pclRecord, 1));
    pclHead->bComplete(L" FROM `CUSTOMER`");
    return pclHead;
  }
  // A condition "`ID`<>?" with its value as a parameter.
  CNACommand* Condition(int nNot) {
    CNACommand* pclCondition = Keep(NewCommand());
    pclCondition->bComplete(L"`ID`<>");
    CAny v = Int(nNot);
    EXPECT_TRUE(pclCondition->bAddParameter(&v, OPEXP_DIFFERENT, 0, Column(L"ID"), 0,
                                            CNAParameter::NA_PARAM_IN));
    return pclCondition;
  }
  // The select ordered by the items given (name, ascending), each written
  // by its formatted name.
  void Order(CNABrowseSelect* pSelect, const std::vector<std::pair<const wchar_t*, int>>& items) {
    for (const auto& item : items) {
      CNAColumn* pclColumn = Column(item.first);
      ASSERT_NE(pclColumn, nullptr) << item.first;
      ASSERT_TRUE(pSelect->bAddOrderItem(pclColumn, pclColumn->pszGetFormatedName(), item.second));
    }
  }
  // The whole text written, every parameter written out (the command sets
  // a value apart from what follows it), with its row limit and offset.
  std::wstring Write(const CNABrowseSelect& clSelect) {
    CNACommand* pclOut = Keep(NewCommand());
    if (!clSelect.bWrite(pclOut)) return L"<failed>";
    return Formatted(pclOut);
  }

  static CAny Date(const wchar_t* pszDate) {
    CAny v;
    v.__SetType(VX_DSTRW, 0);
    const std::wstring text(pszDate);
    v.SetValueByte(text.data(), static_cast<unsigned int>(text.size() * sizeof(wchar_t)));
    return v;
  }

  std::vector<CNACommand*> m_commands;
};

TEST_F(BrowseSelectTest, TheWholeSelectIsWrittenFromItsParts) {
  struct Case {
    const char* name;
    bool bCondition;
    std::vector<std::pair<const wchar_t*, int>> order;
    int bGoesOn;
    const wchar_t* pszEnd;
    long long llLimit;
    long long llOffset;
    std::wstring expected;
  };
  const std::wstring head = L"SELECT `ID`,`NAME`,`we``ird`,`D` FROM `CUSTOMER`";
  const Case cases[] = {
      {"the head alone", false, {}, 0, L"", -1, -1, head},
      {"a condition", true, {}, 0, L"", -1, -1, head + L" WHERE `ID`<>7"},
      {"an order of one item", false, {{L"ID", 1}}, 0, L"", -1, -1,
       head + L"\r\nORDER BY `ID`"},
      {"a composite order, a name quoted, directions", true,
       {{L"NAME", 0}, {L"we`ird", 1}, {L"ID", 0}}, 0, L"", -1, -1,
       head + L" WHERE `ID`<>7 \r\nORDER BY `NAME` DESC,`we``ird`,`ID` DESC"},
      {"a list that goes on from the head's own", false, {{L"ID", 1}}, 1, L"", -1, -1,
       head + L",`ID`"},
      {"an end after the order", false, {{L"ID", 1}}, 0, L" LIMIT 5", -1, -1,
       head + L"\r\nORDER BY `ID` LIMIT 5"},
      {"a row limit", false, {{L"ID", 1}}, 0, L"", 10, -1, head + L"\r\nORDER BY `ID` LIMIT 10"},
      {"a row limit and offset", true, {{L"ID", 1}}, 0, L"", 10, 30, 
       head + L" WHERE `ID`<>7 \r\nORDER BY `ID` LIMIT 30, 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNABrowseSelect clSelect;
    clSelect.SetHead(Head());
    if (c.bCondition) clSelect.SetCondition(Condition(7));
    Order(&clSelect, c.order);
    clSelect.SetOrderGoesOn(c.bGoesOn);
    ASSERT_TRUE(clSelect.bSetEnd(c.pszEnd));
    clSelect.SetRowLimit(c.llLimit);
    clSelect.SetRowOffset(c.llOffset);
    EXPECT_EQ(Write(clSelect), c.expected);
  }
}

TEST_F(BrowseSelectTest, KeysetConditionsGoOnFromTheAnchorOnEachSide) {
  using K = CNABrowseSelect;
  struct Case {
    const char* name;
    std::vector<std::pair<const wchar_t*, int>> order;
    K::eKEYSET eRelation;
    std::vector<CAny> anchor;
    std::wstring expected;  // the WHERE and ORDER BY after the head
  };
  const Case cases[] = {
      {"after, one ascending key", {{L"ID", 1}}, K::KEYSET_AFTER, {Int(5)},
       L" WHERE ((`ID`>5 ))\r\nORDER BY `ID`"},
      {"before, one ascending key: the order turned round", {{L"ID", 1}}, K::KEYSET_BEFORE,
       {Int(5)}, L" WHERE ((`ID`<5 ))\r\nORDER BY `ID` DESC"},
      {"from, one key: the row itself too", {{L"ID", 1}}, K::KEYSET_FROM, {Int(5)},
       L" WHERE ((`ID`>5 ) OR (`ID`=5 ))\r\nORDER BY `ID`"},
      {"after, composite", {{L"we`ird", 1}, {L"ID", 1}}, K::KEYSET_AFTER, {Int(2), Int(5)},
       L" WHERE ((`we``ird`>2 ) OR (`we``ird`=2 AND `ID`>5 ))\r\nORDER BY `we``ird`,`ID`"},
      {"before, composite: smaller takes the NULLs of a nullable key",
       {{L"we`ird", 1}, {L"ID", 1}}, K::KEYSET_BEFORE, {Int(2), Int(5)},
       L" WHERE (((`we``ird`<2 OR `we``ird` IS NULL)) OR (`we``ird`=2 AND `ID`<5 ))"
       L"\r\nORDER BY `we``ird` DESC,`ID` DESC"},
      {"after a NULL of a nullable ascending key", {{L"we`ird", 1}, {L"ID", 1}},
       K::KEYSET_AFTER, {Null(), Int(5)},
       L" WHERE ((`we``ird` IS NOT NULL) OR (`we``ird` IS NULL AND `ID`>5 ))"
       L"\r\nORDER BY `we``ird`,`ID`"},
      {"before a NULL of a nullable ascending key: nothing sorts before NULL",
       {{L"we`ird", 1}, {L"ID", 1}}, K::KEYSET_BEFORE, {Null(), Int(5)},
       L" WHERE ((`we``ird` IS NULL AND `ID`<5 ))\r\nORDER BY `we``ird` DESC,`ID` DESC"},
      {"after a NULL of a descending key: nothing sorts after NULL",
       {{L"we`ird", 0}, {L"ID", 0}}, K::KEYSET_AFTER, {Null(), Int(5)},
       L" WHERE ((`we``ird` IS NULL AND `ID`<5 ))\r\nORDER BY `we``ird` DESC,`ID` DESC"},
      {"after, descending: smaller, with the NULLs that sort last",
       {{L"NAME", 0}, {L"ID", 1}}, K::KEYSET_AFTER, {Wide(L"Lee"), Int(5)},
       L" WHERE (((`NAME`<'Lee' OR `NAME` IS NULL)) OR (`NAME`='Lee' AND `ID`>5 ))"
       L"\r\nORDER BY `NAME` DESC,`ID`"},
      {"a NOT NULL date gets no NULL test", {{L"D", 0}, {L"ID", 1}}, K::KEYSET_AFTER,
       {Date(L"20240131"), Int(5)},
       L" WHERE ((`D`<'2024-01-31' ) OR (`D`='2024-01-31' AND `ID`>5 ))"
       L"\r\nORDER BY `D` DESC,`ID`"},
      {"no row can lie after the last NULL descending", {{L"we`ird", 0}}, K::KEYSET_AFTER,
       {Null()}, L" WHERE (1=0)\r\nORDER BY `we``ird` DESC"},
      {"a NULL anchor on a NOT NULL key matches no row as equal", {{L"D", 1}, {L"ID", 1}},
       K::KEYSET_FROM, {Null(), Int(5)},
       L" WHERE ((1=1) OR (1=0 AND `ID`>5 ) OR (1=0 AND `ID`=5 ))\r\nORDER BY `D`,`ID`"},
  };
  const std::wstring head = L"SELECT `ID`,`NAME`,`we``ird`,`D` FROM `CUSTOMER`";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNABrowseSelect clSelect;
    clSelect.SetHead(Head());
    Order(&clSelect, c.order);
    ASSERT_TRUE(clSelect.bSetKeyset(c.eRelation, c.anchor.data(), nullptr));
    EXPECT_EQ(Write(clSelect), head + c.expected);
  }
}

TEST_F(BrowseSelectTest, AWindowKeepsTheBrowsesConditionWholeBesideTheKeys) {
  CNABrowseSelect clBrowse;
  clBrowse.SetHead(Head());
  clBrowse.SetCondition(Condition(7));
  Order(&clBrowse, {{L"we`ird", 1}, {L"ID", 1}});
  clBrowse.SetRowLimit(100);
  const std::wstring head = L"SELECT `ID`,`NAME`,`we``ird`,`D` FROM `CUSTOMER`";
  // Windows are copies with their own keys and limit: the browse's value
  // stays as it was, and each text is whole.
  CNABrowseSelect clAfter(clBrowse);
  const CAny after[] = {Int(2), Int(5)};
  ASSERT_TRUE(clAfter.bSetKeyset(CNABrowseSelect::KEYSET_AFTER, after, nullptr));
  clAfter.SetRowLimit(50);
  CNABrowseSelect clBefore(clBrowse);
  const CAny before[] = {Int(9), Int(1)};
  ASSERT_TRUE(clBefore.bSetKeyset(CNABrowseSelect::KEYSET_BEFORE, before, nullptr));
  EXPECT_EQ(Write(clAfter), head +
                                L" WHERE (`ID`<>7 ) AND ((`we``ird`>2 ) OR (`we``ird`=2 AND `ID`>5 ))"
                                L"\r\nORDER BY `we``ird`,`ID` LIMIT 50");
  EXPECT_EQ(Write(clBefore),
            head +
                L" WHERE (`ID`<>7 ) AND (((`we``ird`<9 OR `we``ird` IS NULL)) OR (`we``ird`=9 AND "
                L"`ID`<1 ))\r\nORDER BY `we``ird` DESC,`ID` DESC LIMIT 100");
  EXPECT_EQ(Write(clBrowse), head + L" WHERE `ID`<>7 \r\nORDER BY `we``ird`,`ID` LIMIT 100");
  // Each text carries its own parameters: the condition's value and the
  // keys' values in their places.
  CNACommand* pclOut = Keep(NewCommand());
  ASSERT_TRUE(clAfter.bWrite(pclOut));
  EXPECT_EQ(pclOut->nGetParameterNbr(), 4u);
  EXPECT_EQ(clBrowse.pclGetConditionNoRef()->nGetParameterNbr(), 1u);
}

TEST_F(BrowseSelectTest, ATextKeyHoldingANulIsComparedOnTheServersBytes) {
  BrowseSelectCodePage::Set(m_pclConnection, 65001);
  CNABrowseSelect clSelect;
  clSelect.SetHead(Head());
  Order(&clSelect, {{L"NAME", 1}, {L"ID", 1}});
  CNABrowseSelect::stRawKeys raw;
  raw.aCells[0] = std::string("a\0b", 3);
  raw.aCells[1] = "5";
  // The record's text stops at its NUL: "a".
  const CAny anchor[] = {Wide(L"a"), Int(5)};
  ASSERT_TRUE(clSelect.bSetKeyset(CNABrowseSelect::KEYSET_AFTER, anchor, &raw));
  EXPECT_EQ(Write(clSelect), L"SELECT `ID`,`NAME`,`we``ird`,`D` FROM `CUSTOMER` WHERE "
                             L"((`NAME`>_utf8mb4 X'610062') OR (`NAME`=_utf8mb4 X'610062' AND "
                             L"`ID`>5 ))\r\nORDER BY `NAME`,`ID`");
  // Without a NUL the value goes as a parameter.
  raw.aCells[0] = "ab";
  const CAny plain[] = {Wide(L"ab"), Int(5)};
  ASSERT_TRUE(clSelect.bSetKeyset(CNABrowseSelect::KEYSET_AFTER, plain, &raw));
  EXPECT_EQ(Write(clSelect), L"SELECT `ID`,`NAME`,`we``ird`,`D` FROM `CUSTOMER` WHERE "
                             L"((`NAME`>'ab' ) OR (`NAME`='ab' AND `ID`>5 ))\r\nORDER BY `NAME`,`ID`");
}

TEST_F(BrowseSelectTest, ATextKeyOfCharactersBeyondU0xFFFFIsComparedOnTheServersBytes) {
  // A VARCHAR(2) of two such characters: the record holds the first alone
  // (two UTF-16 units), which other rows read as too.
  BrowseSelectCodePage::Set(m_pclConnection, 65001);
  CNABrowseSelect clSelect;
  clSelect.SetHead(Head());
  Order(&clSelect, {{L"NAME", 1}, {L"ID", 1}});
  CNABrowseSelect::stRawKeys raw;
  raw.aCells[0] = "\xF0\x9F\x98\x80\xF0\x9F\x98\x81";
  raw.aCells[1] = "5";
  const CAny anchor[] = {Wide(L"\U0001F600"), Int(5)};
  ASSERT_TRUE(clSelect.bSetKeyset(CNABrowseSelect::KEYSET_AFTER, anchor, &raw));
  EXPECT_EQ(Write(clSelect), L"SELECT `ID`,`NAME`,`we``ird`,`D` FROM `CUSTOMER` WHERE "
                             L"((`NAME`>_utf8mb4 X'F09F9880F09F9881') OR "
                             L"(`NAME`=_utf8mb4 X'F09F9880F09F9881' AND `ID`>5 ))\r\n"
                             L"ORDER BY `NAME`,`ID`");
}

TEST_F(BrowseSelectTest, AWindowGivenToTheWriterIsWrittenAsTheSameWindowKeptInTheValue) {
  using K = CNABrowseSelect;
  struct Case {
    const char* name;
    K::eKEYSET eRelation;
    long long llLimit;
    long long llOffset;
    unsigned int nParameters;  // the condition's, then the keys'
  };
  const Case cases[] = {
      {"the browse from its start", K::KEYSET_NONE, -1, -1, 1},
      {"an offset window", K::KEYSET_NONE, 100, 4900, 1},
      {"after a row", K::KEYSET_AFTER, 50, -1, 4},
      {"before a row", K::KEYSET_BEFORE, 50, -1, 4},
      {"from a row", K::KEYSET_FROM, -1, -1, 6},
  };
  const CAny anchor[] = {Int(2), Int(5)};
  // One command written again for every window: emptied, it reads as a
  // new one.
  CNACommand* pclReused = Keep(NewCommand());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNABrowseSelect clSelect;
    clSelect.SetHead(Head());
    clSelect.SetCondition(Condition(7));
    Order(&clSelect, {{L"we`ird", 1}, {L"ID", 1}});
    K::stWindow stWin;
    stWin.eRelation = c.eRelation;
    stWin.aAnchor = anchor;
    stWin.llRowLimit = c.llLimit;
    stWin.llRowOffset = c.llOffset;
    pclReused->ResetForRewrite();
    ASSERT_TRUE(clSelect.bWriteWindow(pclReused, stWin));
    ASSERT_TRUE(clSelect.bSetKeyset(c.eRelation, anchor, nullptr));
    clSelect.SetRowLimit(c.llLimit);
    clSelect.SetRowOffset(c.llOffset);
    EXPECT_EQ(Formatted(pclReused), Write(clSelect));
    EXPECT_EQ(pclReused->nGetParameterNbr(), c.nParameters);
  }
}

TEST_F(BrowseSelectTest, AWindowWrittenAgainIntoItsCommandMakesNoHeapCall) {
  // A browse's windows past its first, written into the command of the
  // window before and formatted for the server: the same SELECT at another
  // offset, or after another row. Once the command's buffers have their
  // room, nothing is taken from the heap: not the texts, not the row
  // limit's clause, not the keys' parameters (taken back with their
  // holders, which only take the new values).
  using K = CNABrowseSelect;
  struct Case {
    const char* name;
    K::eKEYSET eRelation;
    long long llOffset[2];
    const char* expected[2];
  };
  const std::string head = "SELECT `ID`,`NAME`,`we``ird`,`D` FROM `CUSTOMER`";
  const Case cases[] = {
      {"offset windows", K::KEYSET_NONE, {4900, 9800},
       {"\r\nORDER BY `we``ird` DESC,`ID` LIMIT 4900, 4900",
        "\r\nORDER BY `we``ird` DESC,`ID` LIMIT 9800, 4900"}},
      {"keyset windows", K::KEYSET_AFTER, {-1, -1},
       {" WHERE (((`we``ird`<2 OR `we``ird` IS NULL)) OR (`we``ird`=2 AND `ID`>5 ))"
        "\r\nORDER BY `we``ird` DESC,`ID` LIMIT 4900",
        " WHERE (((`we``ird`<3 OR `we``ird` IS NULL)) OR (`we``ird`=3 AND `ID`>6 ))"
        "\r\nORDER BY `we``ird` DESC,`ID` LIMIT 4900"}},
  };
  const CAny anchors[2][2] = {{Int(2), Int(5)}, {Int(3), Int(6)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNABrowseSelect clSelect;
    clSelect.SetHead(Head());
    Order(&clSelect, {{L"we`ird", 0}, {L"ID", 1}});
    CNACommand* pclWindow = Keep(NewCommand());
    K::stWindow stWin;
    stWin.eRelation = c.eRelation;
    stWin.aAnchor = anchors[0];
    stWin.llRowLimit = 4900;
    stWin.llRowOffset = c.llOffset[0];
    ASSERT_TRUE(clSelect.bWriteWindow(pclWindow, stWin));
    const char* pszFirst = pclWindow->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
    ASSERT_NE(pszFirst, nullptr);
    EXPECT_EQ(std::string(pszFirst), head + c.expected[0]);
    // The first writing again takes the command's room for its kept
    // parameters; the ones after it, nothing.
    pclWindow->ResetForRewrite();
    ASSERT_TRUE(clSelect.bWriteWindow(pclWindow, stWin));
    ASSERT_NE(pclWindow->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL), nullptr);
    stWin.aAnchor = anchors[1];
    stWin.llRowOffset = c.llOffset[1];
    int nCalls = -1;
    const char* pszNext = nullptr;
    {
      HeapCallCount count;
      pclWindow->ResetForRewrite();
      if (clSelect.bWriteWindow(pclWindow, stWin))
        pszNext = pclWindow->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
      nCalls = count.nCalls();
    }
    ASSERT_NE(pszNext, nullptr);
    EXPECT_EQ(nCalls, 0);
    EXPECT_EQ(std::string(pszNext), head + c.expected[1]);
  }
}

// A writer may keep a window written for a version: every change of a
// part the text is written from gives a new version, none other does, and
// a copy writes what its original writes.
TEST_F(BrowseSelectTest, EachChangeOfAWrittenPartGivesTheValueANewVersion) {
  struct Case {
    const char* name;
    std::function<void(CNABrowseSelect*)> change;
    bool bNewVersion;
  };
  const Case cases[] = {
      {"the head", [this](CNABrowseSelect* p) { p->SetHead(Head()); }, true},
      {"the condition",
       [this](CNABrowseSelect* p) { p->SetCondition(Condition(3)); }, true},
      {"no condition", [](CNABrowseSelect* p) { p->SetCondition(nullptr); },
       true},
      {"an order item", [this](CNABrowseSelect* p) { Order(p, {{L"NAME", 0}}); },
       true},
      {"the order cleared", [](CNABrowseSelect* p) { p->ClearOrder(); }, true},
      {"the order going on", [](CNABrowseSelect* p) { p->SetOrderGoesOn(1); },
       true},
      {"the end", [](CNABrowseSelect* p) { p->bSetEnd(L" FOR UPDATE"); }, true},
      {"everything cleared", [](CNABrowseSelect* p) { p->Clear(); }, true},
      {"the row limit", [](CNABrowseSelect* p) { p->SetRowLimit(5); }, false},
      {"the row offset", [](CNABrowseSelect* p) { p->SetRowOffset(5); }, false},
      {"the keyset order", [](CNABrowseSelect* p) { p->SetKeysetOrder(1); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNABrowseSelect clSelect;
    clSelect.SetHead(Head());
    clSelect.SetCondition(Condition(7));
    Order(&clSelect, {{L"ID", 1}});
    const unsigned long long llBefore = clSelect.llGetVersion();
    EXPECT_NE(llBefore, 0u);
    const std::wstring strBefore = Write(clSelect);
    const CNABrowseSelect clCopy = clSelect;
    c.change(&clSelect);
    EXPECT_EQ(clSelect.llGetVersion() != llBefore, c.bNewVersion);
    EXPECT_EQ(clCopy.llGetVersion(), llBefore);
    EXPECT_EQ(Write(clCopy), strBefore);
  }
  // Two values made apart never share a version.
  CNABrowseSelect clOne, clOther;
  EXPECT_NE(clOne.llGetVersion(), clOther.llGetVersion());
}

TEST_F(BrowseSelectTest, AKeysetOverMoreItemsThanItComparesIsRefused) {
  CNABrowseSelect clSelect;
  clSelect.SetHead(Head());
  std::vector<CAny> anchor;
  for (int i = 0; i <= CNABrowseSelect::kMaxKeyItems; ++i) {
    ASSERT_TRUE(clSelect.bAddOrderItem(Column(L"ID"), L"`ID`", 1));
    anchor.push_back(Int(i));
  }
  EXPECT_FALSE(clSelect.bSetKeyset(CNABrowseSelect::KEYSET_AFTER, anchor.data(), nullptr));
  // No condition is left half set: the browse from its start.
  EXPECT_EQ(clSelect.eGetKeyset(), CNABrowseSelect::KEYSET_NONE);
}

}  // namespace
