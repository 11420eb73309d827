// The command's clause operations without a server: the row limits its
// formatted text receives by server kind, and the names it writes through
// the connection's dialect (quoted, doubled, refused when empty or not
// representable in the connection's code page).
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "driver/na_error.h"
#include "sqlbuilder/command.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/sqlbuilder/backquote_connection.h"
#include "tests/support/bound_framework.h"

namespace kqtest {
namespace {

// Fixture for the clause tests: each test gets one error object shared by every command it builds,
// while New and Release create and drop a single connection and command pair, so a loop must call
// Release before its next New because the members hold only the latest pair.
class CommandClausesTest : public BoundFrameworkTest {
 protected:
  // The error object lives for the whole test; the reference taken here is balanced by the
  // nRelease in TearDown.
  void SetUp() override {
    BoundFrameworkTest::SetUp();
    m_pclError = new CNAError;
    m_pclError->AddRef();
  }
  // Only the error object is released here, so a test must call Release for its last command
  // itself; nothing here drops m_pclCommand or m_pclConnection.
  void TearDown() override {
    m_pclError->nRelease();
    BoundFrameworkTest::TearDown();
  }

  // A command of a new connection of that kind and code page; both released
  // by Release().
  CNACommand* New(int nServerKind = kServerKindMariaDB, int nCodePage = 65001) {
    // The connection is built over the fake host with the requested server kind and code page, and
    // the command is tied to the shared error object and to this connection.
    m_pclConnection = new BackquoteConnection(&m_host, nServerKind, nCodePage);
    m_pclConnection->AddRef();
    m_pclCommand = new CNACommand(m_pclError, m_pclConnection);
    m_pclCommand->AddRef();
    return m_pclCommand;
  }
  // The command is released before the connection it was built on; both members are set back to
  // null so the next New starts from an empty fixture.
  void Release() {
    m_pclCommand->nRelease();
    m_pclConnection->nRelease();
    m_pclCommand = nullptr;
    m_pclConnection = nullptr;
  }

  // The fake host every connection of the test is built over; it outlives each New and Release
  // pair.
  HostConnectionFake m_host;
  CNAError* m_pclError = nullptr;
  BackquoteConnection* m_pclConnection = nullptr;
  CNACommand* m_pclCommand = nullptr;
};

// On MariaDB, a limit of -1 writes nothing, and an offset is written only when a positive limit is
// also set, as the "no limit" and "limit 0" cases show; the clause goes before a trailing
// semicolon, comment or FOR UPDATE, and values past 32 bits are written whole.
TEST_F(CommandClausesTest, TheFormattedTextCarriesTheRowLimitOfAMariadbConnection) {
  struct Case {
    const char* name;
    const wchar_t* text;
    long long limit;
    long long offset;
    const wchar_t* formatted;
    // The limit the command reports afterwards; in the TOP case it stays -1 even though LIMIT 10
    // is written, because the TOP comes from the text and not from SetRowLimit.
    long long limitAfter;
  };
  // For example, "limit and offset" sets limit 100 and offset 200 and gets "LIMIT 200, 100": the
  // offset comes first, then the count.
  const Case cases[] = {
      {"limit", L"SELECT a FROM t", 100, -1, L"SELECT a FROM t LIMIT 100", 100},
      {"limit and offset", L"SELECT a FROM t", 100, 200, L"SELECT a FROM t LIMIT 200, 100", 100},
      {"TOP", L"SELECT TOP 10 a FROM t", -1, -1, L"SELECT  a FROM t LIMIT 10", -1},
      {"2^31", L"SELECT a FROM t", 2147483648LL, -1, L"SELECT a FROM t LIMIT 2147483648",
       2147483648LL},
      {"2^32 + 5 with an offset past 32 bits", L"SELECT a FROM t", 4294967301LL, 4294967297LL,
       L"SELECT a FROM t LIMIT 4294967297, 4294967301", 4294967301LL},
      {"2^63 - 1", L"SELECT a FROM t", LLONG_MAX, -1, L"SELECT a FROM t LIMIT 9223372036854775807",
       LLONG_MAX},
      {"no limit", L"SELECT a FROM t", -1, 5, L"SELECT a FROM t", -1},
      {"limit 0", L"SELECT a FROM t", 0, 5, L"SELECT a FROM t", 0},
      {"before a semicolon and a comment", L"SELECT a FROM t; -- x", 3, -1,
       L"SELECT a FROM t LIMIT 3; -- x", 3},
      {"before FOR UPDATE", L"SELECT a FROM t FOR UPDATE", 3, -1,
       L"SELECT a FROM t LIMIT 3 FOR UPDATE", 3},
      {"multi-byte text before the place", L"SELECT a FROM t WHERE b='\u00e9\u20ac\U0001F600' -- z",
       3, -1, L"SELECT a FROM t WHERE b='\u00e9\u20ac\U0001F600' LIMIT 3 -- z", 3},
  };
  // Every case runs once on the UTF-8 code page and once on the wide one, so the place of the
  // clause must not depend on the connection's character form.
  for (int nCodePage : {65001, kCodePageWide}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (nCodePage == 65001 ? " (UTF-8)" : " (wide)"));
      CNACommand* pclCommand = New(kServerKindMariaDB, nCodePage);
      pclCommand->_SetQueryKind(NA_CMD_SELECT);
      pclCommand->bComplete(c.text);
      pclCommand->SetRowLimit(c.limit);
      pclCommand->SetRowOffset(c.offset);
      // The formatted text is requested only after both the limit and the offset are set; the
      // original text must stay as it was given.
      const wchar_t* pszFormatted = pclCommand->pszGetFormatedSQL(CNACommand::NA_PTC_ALL);
      ASSERT_NE(pszFormatted, nullptr);
      EXPECT_EQ(std::wstring(pszFormatted), c.formatted);
      EXPECT_EQ(pclCommand->llGetRowLimit(), c.limitAfter);
      // The statement text itself is never rewritten.
      EXPECT_EQ(std::wstring(pclCommand->pszGetOriginalSQL()), c.text);
      // Release before the next iteration, because New overwrites the members without releasing
      // them.
      Release();
    }
  }
}

// In the UTF-8 byte form, "é" takes the two bytes C3 A9, and the clause must still land before the
// "#" comment, counted in bytes and not in characters.
TEST_F(CommandClausesTest, TheUtf8FormOfTheFormattedTextHoldsTheClauseAfterMultiByteText) {
  CNACommand* pclCommand = New(kServerKindMariaDB, 65001);
  pclCommand->bComplete(L"SELECT a FROM t WHERE b='\u00e9' # c");
  pclCommand->SetRowLimit(7);
  const char* pszBytes = pclCommand->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
  ASSERT_NE(pszBytes, nullptr);
  EXPECT_STREQ(pszBytes, "SELECT a FROM t WHERE b='\xC3\xA9' LIMIT 7 # c");
  Release();
}

// Checks the byte form both the first time it is written and again after ResetFormatedSQL:
// formatting a second time must give the same bytes with a single LIMIT clause.
TEST_F(CommandClausesTest, TheUtf8FormOfTheFormattedTextEndsWithTheClauseAfterMultiByteText) {
  // The clause added at the end of the text, and the text rewritten around
  // a TOP cut out: the bytes sent are the same either way.
  struct Case {
    const char* name;
    const wchar_t* text;
    long long limit;
    long long offset;
    const char* bytes;
  };
  // The first case ends with a four-byte character (F0 9F 98 80), so the clause is appended after
  // the longest UTF-8 sequence.
  const Case cases[] = {
      {"at the end", L"SELECT a FROM `\u00e9` WHERE b='\u20ac\U0001F600'", 16, -1,
       "SELECT a FROM `\xC3\xA9` WHERE b='\xE2\x82\xAC\xF0\x9F\x98\x80' LIMIT 16"},
      {"with an offset", L"SELECT a FROM `\u00e9`", 16, 32,
       "SELECT a FROM `\xC3\xA9` LIMIT 32, 16"},
      {"a TOP cut out", L"SELECT TOP 2 a FROM `\u00e9`", -1, -1,
       "SELECT  a FROM `\xC3\xA9` LIMIT 2"},
      {"before a lock", L"SELECT a FROM `\u00e9` FOR UPDATE", 5, -1,
       "SELECT a FROM `\xC3\xA9` LIMIT 5 FOR UPDATE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNACommand* pclCommand = New(kServerKindMariaDB, 65001);
    pclCommand->bComplete(c.text);
    pclCommand->SetRowLimit(c.limit);
    pclCommand->SetRowOffset(c.offset);
    const char* pszBytes = pclCommand->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
    ASSERT_NE(pszBytes, nullptr);
    EXPECT_STREQ(pszBytes, c.bytes);
    // Written again after a reset: the same bytes, the clause once.
    pclCommand->ResetFormatedSQL();
    pszBytes = pclCommand->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
    ASSERT_NE(pszBytes, nullptr);
    EXPECT_STREQ(pszBytes, c.bytes);
    Release();
  }
}

// The formatted text follows the limits: setting a limit or an offset after the text was formatted
// changes what the next call returns, with no reset in between.
TEST_F(CommandClausesTest, ALimitSetAfterTheTextWasFormattedReachesTheNextText) {
  CNACommand* pclCommand = New(kServerKindMariaDB, 65001);
  pclCommand->_SetQueryKind(NA_CMD_SELECT);
  pclCommand->bComplete(L"SELECT a FROM t ORDER BY a");
  ASSERT_STREQ(pclCommand->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL),
               "SELECT a FROM t ORDER BY a");
  pclCommand->SetRowLimit(10);
  EXPECT_STREQ(pclCommand->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL),
               "SELECT a FROM t ORDER BY a LIMIT 10");
  pclCommand->SetRowOffset(20);
  EXPECT_STREQ(pclCommand->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL),
               "SELECT a FROM t ORDER BY a LIMIT 20, 10");
  Release();
}

// Kind 2 turns "LIMIT 5" into "TOP 5 ", kind 6 turns a TOP into a LIMIT, and kinds 4 and 0 leave
// the text alone even when a limit of 9 is set.
TEST_F(CommandClausesTest, RowLimitsFollowTheServerKindAndStayOutOfRewrittenQueries) {
  // Kinds 1 to 3 write TOP; kinds other than 1 to 3, 5 and 6 rewrite nothing.
  struct Case {
    int kind;
    const wchar_t* text;
    long long limit;
    const wchar_t* formatted;
  };
  // In the kind 2 case the LIMIT is cut from the end and "TOP 5 " is inserted after SELECT, which
  // leaves the two blanks shown in the expected text.
  const Case cases[] = {
      {2, L"SELECT a FROM t LIMIT 5", -1, L"SELECT TOP 5  a FROM t"},
      {6, L"SELECT TOP 4 a FROM t", -1, L"SELECT  a FROM t LIMIT 4"},
      {4, L"SELECT TOP 4 a FROM t", 9, L"SELECT TOP 4 a FROM t"},
      {0, L"SELECT a FROM t", 9, L"SELECT a FROM t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CNACommand* pclCommand = New(c.kind);
    pclCommand->bComplete(c.text);
    pclCommand->SetRowLimit(c.limit);
    EXPECT_EQ(std::wstring(pclCommand->pszGetFormatedSQL(CNACommand::NA_PTC_ALL)), c.formatted);
    Release();
  }
  // While a parsed query is rewritten as a whole, its own text decides.
  CNACommand* pclCommand = New();
  pclCommand->_SetQueryRewrite(1);
  pclCommand->bComplete(L"SELECT TOP 3 a FROM t");
  pclCommand->SetRowLimit(9);
  EXPECT_EQ(std::wstring(pclCommand->pszGetFormatedSQL(CNACommand::NA_PTC_ALL)),
            L"SELECT TOP 3 a FROM t");
  EXPECT_EQ(pclCommand->llGetRowLimit(), 9);
  Release();
}

// Table names are split at the dot and each part is quoted; inner backquotes are doubled; an item
// already quoted correctly is kept as it is. A refusal returns 0, sets user error 44 and leaves
// the output untouched.
TEST_F(CommandClausesTest, NamesAreQuotedThroughTheDialectAndUnusableOnesRefused) {
  struct Case {
    const char* name;
    int codePage;
    bool table;
    const wchar_t* input;
    const wchar_t* written;  // null: refused
  };
  // For example, "a`b" becomes "`a``b`": the inner backquote is doubled inside the enclosing pair.
  const Case cases[] = {
      {"plain table", 65001, true, L"orders", L"`orders`"},
      {"database and table", 65001, true, L"shop.orders", L"`shop`.`orders`"},
      {"inner backquote doubled", 65001, true, L"a`b", L"`a``b`"},
      {"injection attempt stays a name", 65001, false, L"x` FROM t; DROP TABLE t; -- ",
       L"`x`` FROM t; DROP TABLE t; -- `"},
      {"well-formed quoted name kept", 65001, false, L"`a``b`", L"`a``b`"},
      {"leading backquote only is quoted again", 65001, false, L"`a", L"```a`"},
      {"4-byte character in UTF-8", 65001, false, L"\U0001F600", L"`\U0001F600`"},
      {"Greek in 1252", 1252, false, L"\u03a9mega", nullptr},
      {"euro in 1252", 1252, false, L"\u20ac", L"`\u20ac`"},
      {"lone surrogate", 65001, true, L"a\xD800", nullptr},
      {"empty item", 65001, false, L"", nullptr},
      {"empty table", 65001, true, L"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error is reset on every case so that the code checked belongs to this case alone.
    m_pclError->Reset();
    CNACommand* pclCommand = New(kServerKindMariaDB, c.codePage);
    // The output starts as "before" so that a refused name can be shown to have written nothing.
    CTString csOut(L"before");
    const int bOk = c.table ? pclCommand->_FormatTableName(c.input, &csOut)
                            : pclCommand->_FormatItemName(c.input, &csOut);
    if (c.written != nullptr) {
      EXPECT_EQ(bOk, 1);
      EXPECT_EQ(std::wstring(csOut.pszGet()), c.written);
    } else {
      EXPECT_EQ(bOk, 0);
      EXPECT_EQ(m_pclError->nGetUserErrorCode(), 44u);
      EXPECT_EQ(std::wstring(csOut.pszGet()), L"before");  // nothing written
    }
    Release();
  }
  // A null item name is refused with 0 as well; this case checks only the return value.
  CNACommand* pclCommand = New();
  CTString csOut;
  EXPECT_EQ(pclCommand->_FormatItemName(nullptr, &csOut), 0);
  Release();
}

}  // namespace
}  // namespace kqtest
