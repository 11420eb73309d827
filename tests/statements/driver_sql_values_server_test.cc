// What the handle-level SQL interface hands back, as the server drives it
// (kq230maria.so through the stand-in host, INADriverSQL from
// piGetInterface(1)) against the fixture's server:
// - values of VARCHAR, TEXT (utf8mb4 and latin1) and BLOB columns keep every
//   byte through bGetValue, a NUL inside included (only a record's text item
//   ends at its first NUL); strings of the binary character set (BINARY,
//   VARBINARY, binary expressions) read as a BLOB's bytes do, texts of a
//   binary collation as texts;
// - a table list's condition that would leave its parentheses (an unbalanced
//   ")", a ";", a comment, a quote left open, in either reading of
//   backslashes) is refused before anything reaches the server, and a
//   balanced one, quotes holding ")" and ";" included, narrows the list;
//   a column list's table name stays one name.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/harness/standin_connection.h"
#include "kq230/na_driver_sql_interface.h"
#include "tests/host/boundary_values.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "values/any.h"

namespace {

using kq230::test_support::SecondSession;

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// UTF-8 of the cases below (ASCII, NUL and two-byte characters only) as wide
// text.
std::wstring FromUtf8(const std::string& bytes) {
  std::wstring out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<wchar_t>(c);
    } else {
      out += static_cast<wchar_t>(((c & 0x1F) << 6) | (bytes[++i] & 0x3F));
    }
  }
  return out;
}

// A test's view of a wide text: printable ASCII as it is, anything else as
// \u{hex}, so that a failure shows where the NULs are.
std::string Shown(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char sz[16];
      std::snprintf(sz, sizeof sz, "\\u{%X}", static_cast<unsigned int>(c));
      out += sz;
    }
  }
  return out;
}

class DriverSQLValues : public kqtest::NativeAccessTest {
 protected:
  void SetUp() override {
    NativeAccessTest::SetUp();
    if (HasFatalFailure()) return;
    m_piSQL = static_cast<INADriverSQL*>(m_piDriver->piGetInterface(1));
    ASSERT_NE(m_piSQL, nullptr) << LastError();
    m_piHost = NewConnection(CStandInConnection::ROUTE_TCP);
    kq230::test_support::MariadbServer stServer;
    stServer.host = m_stFacts.strHost;
    stServer.port = m_stFacts.nPort;
    stServer.socket = m_stFacts.strSocket;
    stServer.user = m_stFacts.strUser;
    stServer.password = m_stFacts.strPassword;
    stServer.database = m_stFacts.strDatabase;
    std::string strError;
    ASSERT_TRUE(m_second.Open(stServer, &strError)) << strError;
    m_strTable = kq230::test_support::UniqueName("kq_sqlv");
    m_strCanary = kq230::test_support::UniqueName("kq_sqlv_canary");
    for (const std::string& strName : {m_strTable, m_strCanary})
      ASSERT_EQ(m_second.Run("DROP TABLE IF EXISTS " + strName), 0u) << m_second.Error();
    ASSERT_EQ(m_second.Run("CREATE TABLE " + m_strCanary + " (id INT PRIMARY KEY) ENGINE=InnoDB"),
              0u)
        << m_second.Error();
    m_nConnection = 0;
    ASSERT_EQ(m_piSQL->bOpenConnection(&m_nConnection, m_piHost), 1) << SQLError();
  }

  void TearDown() override {
    if (m_piSQL != nullptr) {
      if (m_nConnection > 0) {
        EXPECT_EQ(m_piSQL->bCloseConnection(m_nConnection), 1);
      }
      EXPECT_EQ(m_piSQL->nExternalRelease(), 0);
      m_piSQL = nullptr;
    }
    if (m_piHost != nullptr) m_piHost->nExternalRelease();
    m_piHost = nullptr;
    for (const std::string& strName : {m_strTable, m_strCanary})
      m_second.Run("DROP TABLE IF EXISTS " + strName);
    m_second.Close();
    NativeAccessTest::TearDown();
  }

  std::string SQLError() const { return Narrow(m_piSQL->piGetLastError()->pszGetError()); }
  unsigned int SQLCode() const { return m_piSQL->piGetLastError()->dwGetErrorId(); }

  bool bCanaryThere() {
    long long n = 0;
    return m_second.Number("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA ="
                           " DATABASE() AND TABLE_NAME = '" +
                               m_strCanary + "'",
                           &n) &&
           n == 1;
  }

  INADriverSQL* m_piSQL = nullptr;
  CStandInConnection* m_piHost = nullptr;
  SecondSession m_second;
  std::string m_strTable;
  std::string m_strCanary;
  int m_nConnection = 0;
};

TEST_F(DriverSQLValues, TextAndBinaryValuesKeepTheirNulCharactersThroughGetValue) {
  ASSERT_EQ(m_second.Run("CREATE TABLE " + m_strTable +
                         " (id INT PRIMARY KEY,"
                         " vu VARCHAR(400) CHARACTER SET utf8mb4, tu TEXT CHARACTER SET utf8mb4,"
                         " vl VARCHAR(400) CHARACTER SET latin1, tl TEXT CHARACTER SET latin1,"
                         " b BLOB) ENGINE=InnoDB"),
            0u)
      << m_second.Error();
  struct Case {
    const char* name;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {"a NUL inside", std::string("n\0ul", 4)},
      {"a NUL alone", std::string(1, '\0')},
      {"NULs at both ends", std::string("\0end\0", 5)},
      {"accented letters around a NUL", std::string("\xC3\xA9\0\xC3\xA8", 5)},
      // Past the 256 bytes that short cells convert on the stack.
      {"a long text", std::string(200, 'a') + std::string("\0\xC3\xA9", 3) + std::string(100, 'b')},
      {"no NUL", "plain \xC3\xA9"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string strText = "_utf8mb4 X'" + Hex(cases[i].utf8) + "'";
    ASSERT_EQ(m_second.Run("INSERT INTO " + m_strTable + " VALUES (" + std::to_string(i) + ", " +
                           strText + ", " + strText + ", " + strText + ", " + strText + ", X'" +
                           Hex(cases[i].utf8) + "')"),
              0u)
        << m_second.Error();
  }
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, m_nConnection,
                              Wide("SELECT vu, tu, vl, tl, b FROM " + m_strTable + " ORDER BY id")
                                  .c_str(),
                              nullptr, 0),
            1)
      << SQLError();
  const char* const kColumns[] = {"VARCHAR utf8mb4", "TEXT utf8mb4", "VARCHAR latin1",
                                  "TEXT latin1", "BLOB"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m_piSQL->bFetch(m_nConnection, nStatement, 0), 1) << SQLError();
    const std::wstring strText = FromUtf8(c.utf8);
    // Through a text value, a BLOB's bytes read as characters of the
    // language's code page (1252: the same code for these bytes).
    std::wstring strBytes;
    for (unsigned char b : c.utf8) strBytes += static_cast<wchar_t>(b);
    for (unsigned int nColumn = 1; nColumn <= 5; ++nColumn) {
      SCOPED_TRACE(kColumns[nColumn - 1]);
      CAny clValue;
      ASSERT_EQ(m_piSQL->bGetValue(&clValue, m_nConnection, nStatement, nColumn, 0), 1)
          << SQLError();
      EXPECT_EQ(Shown(kqtest::WideTextOf(clValue)), Shown(nColumn == 5 ? strBytes : strText));
    }
  }
  EXPECT_EQ(m_piSQL->bFreeStmt(m_nConnection, nStatement, 0), 1);
}

TEST_F(DriverSQLValues, BinaryStringsReadThroughGetValueAsTheBytesABlobGives) {
  // A string of the binary character set holds bytes, no UTF-8: read as a
  // text value it gives what a BLOB of the same bytes gives, a character
  // of the language's code page for each byte.
  ASSERT_EQ(m_second.Run("CREATE TABLE " + m_strTable +
                         " (id INT PRIMARY KEY, b BLOB, vb VARBINARY(16), bn BINARY(6))"
                         " ENGINE=InnoDB"),
            0u)
      << m_second.Error();
  struct Case {
    const char* name;
    std::string expression;  // what the query selects besides the BLOB
    std::string bytes;       // its bytes, in hexadecimal
  };
  const Case cases[] = {
      {"a VARBINARY column", "vb", "818D8F909D41"},
      {"a VARBINARY column of UTF-8's bytes", "vb", "C3A9F09F9880"},
      {"a BINARY column, padded with NULs", "bn", "C3A9FF000000"},
      {"a hexadecimal literal", "X'80'", "80"},
      {"UNHEX", "UNHEX('00FF')", "00FF"},
      {"a cast to BINARY", "CAST(X'C0FFEE' AS BINARY(3))", "C0FFEE"},
      {"the binary introducer", "_binary X'E9E8'", "E9E8"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string strBytes = "X'" + c.bytes + "'";
    ASSERT_EQ(m_second.Run("INSERT INTO " + m_strTable + " VALUES (" + std::to_string(i) + ", " +
                           strBytes + ", " + strBytes + ", " + strBytes + ")"),
              0u)
        << m_second.Error();
    int nStatement = 0;
    ASSERT_EQ(m_piSQL->bExecute(&nStatement, m_nConnection,
                                Wide("SELECT b, " + c.expression + " FROM " + m_strTable +
                                     " WHERE id = " + std::to_string(i))
                                    .c_str(),
                                nullptr, 0),
              1)
        << SQLError();
    ASSERT_EQ(m_piSQL->bFetch(m_nConnection, nStatement, 0), 1) << SQLError();
    CAny clBlob;
    CAny clValue;
    ASSERT_EQ(m_piSQL->bGetValue(&clBlob, m_nConnection, nStatement, 1, 0), 1) << SQLError();
    ASSERT_EQ(m_piSQL->bGetValue(&clValue, m_nConnection, nStatement, 2, 0), 1) << SQLError();
    EXPECT_EQ(clValue.wGetType(), clBlob.wGetType());
    const std::wstring strBlob = kqtest::WideTextOf(clBlob);
    EXPECT_EQ(strBlob.size(), c.bytes.size() / 2);  // one character a byte
    EXPECT_EQ(Shown(kqtest::WideTextOf(clValue)), Shown(strBlob));
    EXPECT_EQ(m_piSQL->bFreeStmt(m_nConnection, nStatement, 0), 1);
  }
}

TEST_F(DriverSQLValues, TextsOfABinaryCollationStayTextsThroughGetValue) {
  // utf8mb4_bin compares by code point; the column still holds characters.
  ASSERT_EQ(m_second.Run("CREATE TABLE " + m_strTable +
                         " (id INT PRIMARY KEY,"
                         " v VARCHAR(16) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin,"
                         " t TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin) ENGINE=InnoDB"),
            0u)
      << m_second.Error();
  // e acute, then U+1F600 (one unit of the wide text).
  const std::string strText = "_utf8mb4 X'C3A9F09F9880'";
  ASSERT_EQ(m_second.Run("INSERT INTO " + m_strTable + " VALUES (1, " + strText + ", " + strText +
                         ")"),
            0u)
      << m_second.Error();
  int nStatement = 0;
  ASSERT_EQ(m_piSQL->bExecute(&nStatement, m_nConnection,
                              Wide("SELECT v, t, CAST(v AS CHAR) COLLATE utf8mb4_bin FROM " +
                                   m_strTable)
                                  .c_str(),
                              nullptr, 0),
            1)
      << SQLError();
  ASSERT_EQ(m_piSQL->bFetch(m_nConnection, nStatement, 0), 1) << SQLError();
  for (unsigned int nColumn = 1; nColumn <= 3; ++nColumn) {
    SCOPED_TRACE(nColumn);
    CAny clValue;
    ASSERT_EQ(m_piSQL->bGetValue(&clValue, m_nConnection, nStatement, nColumn, 0), 1)
        << SQLError();
    EXPECT_EQ(Shown(kqtest::WideTextOf(clValue)), Shown(std::wstring{0xE9, 0x1F600}));
  }
  EXPECT_EQ(m_piSQL->bFreeStmt(m_nConnection, nStatement, 0), 1);
}

TEST_F(DriverSQLValues, ATableListConditionThatWouldLeaveItsParenthesesIsRefusedUnsent) {
  const std::wstring strCanary = Wide(m_strCanary);
  struct Case {
    const char* name;
    std::wstring condition;
  };
  const Case cases[] = {
      {"a closing parenthesis that opens an OR", L"1=1) OR (1=1"},
      {"a second statement", L"1=1); DROP TABLE " + strCanary + L"; --"},
      {"a statement end alone", L"TABLE_NAME = 'x';"},
      {"a parenthesis left open", L"(1=1"},
      {"a line comment", L"1=1 -- x"},
      {"a hash comment", L"1=1 # x"},
      {"a block comment hiding a parenthesis", L"1=1 /* ) */"},
      {"an executable comment", L"1=1 /*!) OR (1=1*/"},
      {"a quote left open", L"TABLE_NAME = 'x"},
      {"backquoted names take no backslash", L"`a\\`) OR (`b`"},
      // Read with backslash escapes, one text; without (NO_BACKSLASH_ESCAPES
      // may be on), the ")" stands outside it.
      {"a backslash before a quote", L"TABLE_NAME = 'a\\') OR (1=1 OR ''='"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAny clList;
    EXPECT_EQ(m_piSQL->bGetTableList(&clList, m_nConnection, c.condition.c_str(), 0x03), 0);
    EXPECT_EQ(SQLCode(), 33u) << SQLError();
    // Refused before the connection was asked: so also with no type bit.
    EXPECT_EQ(m_piSQL->bGetTableList(&clList, m_nConnection, c.condition.c_str(), 0), 0);
    EXPECT_EQ(SQLCode(), 33u) << SQLError();
    EXPECT_TRUE(bCanaryThere());
  }
}

TEST_F(DriverSQLValues, AColumnListsTableNameStaysOneNameWhateverItHolds) {
  // The column list takes a name, never a condition: the name is quoted (a
  // name already in backquotes keeps them), so nothing in it runs.
  const std::wstring strDrop = L"DROP TABLE " + Wide(m_strCanary);
  const std::wstring kNames[] = {
      L"`x`; " + strDrop + L"; -- `",
      L"x`; " + strDrop + L"; -- ",
      L"x; " + strDrop,
      L"x') OR ('1'='1",
  };
  for (const std::wstring& strName : kNames) {
    SCOPED_TRACE(Narrow(strName.c_str()));
    CAny clList;
    EXPECT_EQ(m_piSQL->bGetColumnList(&clList, m_nConnection, strName.c_str(), 0), 0);
    EXPECT_TRUE(bCanaryThere());
  }
}

TEST_F(DriverSQLValues, ABalancedTableListConditionNarrowsTheListWhateverItsQuotesHold) {
  ASSERT_EQ(m_second.Run("CREATE TABLE " + m_strTable + " (id INT PRIMARY KEY) ENGINE=InnoDB"),
            0u)
      << m_second.Error();
  const std::wstring strTable = Wide(m_strTable);
  const std::wstring strCanary = Wide(m_strCanary);
  // The canary's name sorts after the table's ("kq_sqlv_<pid>" before
  // "kq_sqlv_canary_<pid>").
  const std::wstring strBoth = strTable + L"\r\n" + strCanary;
  struct Case {
    const char* name;
    std::wstring condition;
    std::wstring list;
  };
  const Case cases[] = {
      {"an OR stays inside its parentheses",
       L"TABLE_NAME = '" + strTable + L"' OR TABLE_NAME = '" + strCanary + L"'", strBoth},
      {"quotes holding a parenthesis and a statement end",
       L"TABLE_NAME IN ('" + strTable + L"', ') ; DROP TABLE " + strCanary + L"; --')", strTable},
      {"double quotes and backquotes holding them",
       L"`TABLE_NAME` IN (\"" + strCanary + L"\", \");(\") OR TABLE_NAME = '" + strTable + L"'",
       strBoth},
      {"a doubled quote", L"TABLE_NAME IN ('it''s);', '" + strCanary + L"')", strCanary},
      {"an escaped backslash reads alike in both modes",
       L"TABLE_NAME IN ('a\\\\', '" + strTable + L"')", strTable},
      {"nested parentheses", L"((TABLE_NAME = '" + strTable + L"'))", strTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAny clList;
    ASSERT_EQ(m_piSQL->bGetTableList(&clList, m_nConnection, c.condition.c_str(), 0x03), 1)
        << SQLError();
    EXPECT_EQ(Shown(kqtest::WideTextOf(clList)), Shown(c.list));
  }
  EXPECT_TRUE(bCanaryThere());
}

}  // namespace
