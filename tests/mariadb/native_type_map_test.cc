// The MariaDB final type map against the fixture's server: one column per
// item type, made from the connection's map, stores each type's extreme
// values and gives them back unchanged; values past a type's range are
// refused by the server, never clipped. Each test has its own table: CTest
// runs them in parallel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/na_error.h"
#include "items/sql_type_map.h"
#include "mariadb/mysql_connection.h"
#include "mariadb/mysql_driver.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/driver_server_fixture.h"
#include "tests/mariadb/server_session.h"
#include "tests/support/bound_framework.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// Each byte becomes one wide character unchanged, so this serves only ASCII text: the memo's 'm's
// and the hex digits; UTF-8 literals go through FromUtf8 instead.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring FromUtf8(const std::string& s) {
  CXYString<wchar_t> w;
  w.nAffecteUTF8(s.data(), static_cast<int>(s.size()));
  // A null buffer from pszGet gives L"", so empty input yields an empty literal; the std::wstring
  // copies the characters before the buffer is released below.
  std::wstring r = w.pszGet() != nullptr ? w.pszGet() : L"";
  w.ReleaseDynStr();
  return r;
}

// The session, the driver and the connection are all set up afresh for each test and torn down
// after it.
class NativeTypeMap : public ServerSuite<BoundFrameworkTest> {
 protected:
  void SetUp() override {
    BoundFrameworkTest::SetUp();
    // The connection makes its map through the item layer's services, which
    // the back end's driver object holds.
    m_pclDriver = new CMySQLDriver;
    // A fatal failure here returns from SetUp, so gtest skips the test body and m_pcl stays null.
    ASSERT_TRUE(m_session.bOpen(L"Connection=typemap"));
    m_pcl = m_session.pclConnection();
  }
  // Undoes SetUp in reverse: the session closes while the driver it was opened with still exists,
  // then the client library ends, then the base fixture.
  void TearDown() override {
    m_session.Close();
    delete m_pclDriver;
    ServerSession::EndClientLibrary();
    BoundFrameworkTest::TearDown();
  }

  // ASSERT inside a helper returns only from Run, so a failed statement is reported but the
  // calling test goes on to its next step.
  void Run(const std::wstring& sql) { ASSERT_TRUE(m_session.bRun(sql)); }

  // Gets the connection's own type map and formats one item's facts as column type text, such as
  // "INT UNSIGNED"; on any failure it records the error and returns whatever text it has, possibly
  // empty.
  std::wstring TypeText(const stNATypeItemFacts& st) {
    CNAError clError;
    CNAMapConvertType* map = m_pcl->pclGetNativeTypeMap(&clError);
    EXPECT_NE(map, nullptr) << clError.StringDump().pszGet();
    // An empty type makes the later CREATE TABLE fail and report, rather than dereferencing null.
    if (map == nullptr) return L"";
    CXYString<wchar_t> out;
    EXPECT_TRUE(map->bFormat(st, &out)) << st.eItemType;
    std::wstring s = out.pszGet() != nullptr ? out.pszGet() : L"";
    out.ReleaseDynStr();
    return s;
  }

  ServerSession m_session;
  // Owned by the fixture: created in SetUp, deleted in TearDown.
  CMySQLDriver* m_pclDriver = nullptr;
  // Borrowed from m_session; valid only until the session closes.
  CMySQLConnection* m_pcl = nullptr;
};

// Sizes default to 8; for DECIMAL the integer and decimal parts add to the precision, so
// Item(NA_IT_DECIMAL, 20, 0, 30, 8) gives DECIMAL(38,8), since 30 + 8 = 38.
stNATypeItemFacts Item(eNA_ITEMTYPE e, int nSize = 8, int nLogical = 8, int nInt = 0, int nDec = 0) {
  stNATypeItemFacts st;
  st.eItemType = e;
  st.nItemSize = nSize;
  st.nLogicalSize = nLogical;
  st.nIntegerPart = nInt;
  st.nDecimalPart = nDec;
  return st;
}

TEST_F(NativeTypeMap, EveryItemTypeHasAColumnTypeOfMariaDB) {
  // Every item type value from 1 to 33 except 8, each with sizes 10/10/10/2, must format to text
  // holding none of the three names checked.
  for (int e = 1; e <= 33; ++e) {
    if (e == 8) continue;
    const std::wstring s = TypeText(Item(static_cast<eNA_ITEMTYPE>(e), 10, 10, 10, 2));
    EXPECT_EQ(s.find(L"NTEXT"), std::wstring::npos);
    EXPECT_EQ(s.find(L"TIMESTAMP"), std::wstring::npos);
    EXPECT_EQ(s.find(L"NVARCHAR"), std::wstring::npos);
  }
  EXPECT_EQ(TypeText(Item(NA_IT_R8)), L"DOUBLE");
  EXPECT_EQ(TypeText(Item(NA_IT_UI4)), L"INT UNSIGNED");
  EXPECT_EQ(TypeText(Item(NA_IT_DATETIME)), L"DATETIME(3)");
  EXPECT_EQ(TypeText(Item(NA_IT_DECIMAL, 20, 0, 30, 8)), L"DECIMAL(38,8)");
  // The length comes from the logical size: item size 82 with logical size 40 gives VARCHAR(40).
  EXPECT_EQ(TypeText(Item(NA_IT_UNICODE, 82, 40)), L"VARCHAR(40) CHARACTER SET utf8mb4");
}

TEST_F(NativeTypeMap, EachTypesExtremesAreStoredAndReadBackUnchanged) {
  std::string sAllBytes, sAllHex;
  // Hex of each byte 0 to 255 in order, "00" through "FF", 512 characters in all.
  for (int i = 0; i < 256; ++i) {
    sAllBytes.push_back(static_cast<char>(i));
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", i);
    sAllHex += hex;
  }
  // Longer than 65535 bytes.
  const std::string sMemo(70000, 'm');
  const std::string sEmoji = "\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC";  // 4-, 2- and 3-byte characters
  std::string sMemoUnicode;
  while (sMemoUnicode.size() < 70000 * 4) sMemoUnicode += "\xF0\x9F\x98\x80";
  struct Case {
    stNATypeItemFacts st;
    std::wstring literal;  // SQL literal inserted
    std::string expected;  // the text fetched back
    // Binary cases compare the server's HEX() text against sAllHex, not the raw bytes.
    bool bHex = false;     // fetched through HEX()
  };
  const Case cases[] = {
      {Item(NA_IT_I8), L"-9223372036854775808", "-9223372036854775808"},
      {Item(NA_IT_I8), L"9223372036854775807", "9223372036854775807"},
      {Item(NA_IT_IDAUTO), L"9223372036854775807", "9223372036854775807"},
      {Item(NA_IT_UI8), L"18446744073709551615", "18446744073709551615"},
      {Item(NA_IT_UI4), L"4294967295", "4294967295"},
      {Item(NA_IT_UI2), L"65535", "65535"},
      {Item(NA_IT_UI1), L"255", "255"},
      {Item(NA_IT_I4), L"-2147483648", "-2147483648"},
      {Item(NA_IT_IDAUTO4), L"2147483647", "2147483647"},
      {Item(NA_IT_I2), L"-32768", "-32768"},
      {Item(NA_IT_I1), L"-128", "-128"},
      {Item(NA_IT_ENUMERATION), L"-2147483648", "-2147483648"},
      {Item(NA_IT_TIMELENGHT), L"-9223372036854775808", "-9223372036854775808"},
      {Item(NA_IT_BOOLEEN), L"1", "1"},
      {Item(NA_IT_R8), L"0.1234567890123", "0.1234567890123"},
      {Item(NA_IT_R8), L"-1.7976931348623157e308", "-1.7976931348623157e308"},
      {Item(NA_IT_REELTURBO), L"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {Item(NA_IT_MONETAIRE), L"-604462909807314587.353088", "-604462909807314587.353088"},
      {Item(NA_IT_DECIMAL, 20, 0, 30, 8), L"-123456789012345678901234567890.12345678",
       "-123456789012345678901234567890.12345678"},
      {Item(NA_IT_DATETIME), L"'9999-12-31 23:59:59.999'", "9999-12-31 23:59:59.999"},
      {Item(NA_IT_DATETIME), L"'1000-01-01 00:00:00.001'", "1000-01-01 00:00:00.001"},
      {Item(NA_IT_HEURE, 10), L"'23:59:59.999'", "23:59:59.999"},
      {Item(NA_IT_DATE8, 9), L"'9999-12-31'", "9999-12-31"},
      {Item(NA_IT_DATE6, 7), L"'0001-01-01'", "0001-01-01"},
      {Item(NA_IT_CHAR, 1, 1), L"'z'", "z"},
      {Item(NA_IT_TEXTE, 41, 40), L"'ends with blanks  '", "ends with blanks  "},
      {Item(NA_IT_IMAGE, 11, 10), L"'img  '", "img  "},
      {Item(NA_IT_MEMOTEXTE), L"'" + Wide(sMemo) + L"'", sMemo},
      {Item(NA_IT_UNICODE, 20, 3), L"'" + FromUtf8(sEmoji) + L"'", sEmoji},
      {Item(NA_IT_MEMOUNICODE), L"'" + FromUtf8(sMemoUnicode) + L"'", sMemoUnicode},
      {Item(NA_IT_BINAIRE, 258, 256), L"X'" + Wide(sAllHex) + L"'", sAllHex, true},
      {Item(NA_IT_MEMOBINAIRE), L"X'" + Wide(sAllHex) + L"'", sAllHex, true},
      {Item(NA_IT_MEMOBINAIRE4), L"X'" + Wide(sAllHex) + L"'", sAllHex, true},
      {Item(NA_IT_COMBINAISON, 10, 8), L"X'FFFFFFFFFFFFFFFF'", "FFFFFFFFFFFFFFFF", true},
  };
  // Each case drops and recreates the one table with that case's mapped type, so a single table
  // name serves the whole loop.
  for (const Case& c : cases) {
    const std::wstring type = TypeText(c.st);
    SCOPED_TRACE(std::string(type.begin(), type.end()) + " <- " + c.expected.substr(0, 40));
    Run(L"DROP TABLE IF EXISTS kq_type_map_extremes");
    // Latin1 applies only to columns without their own character set; the Unicode types carry
    // utf8mb4 in their type text.
    Run(L"CREATE TABLE kq_type_map_extremes (c " + type + L") CHARACTER SET latin1");
    Run(L"INSERT INTO kq_type_map_extremes VALUES (" + c.literal + L")");
    const auto rows = m_session.FirstCells(c.bHex ? "SELECT HEX(c) FROM kq_type_map_extremes" : "SELECT c FROM kq_type_map_extremes");
    ASSERT_EQ(rows.size(), 1u);
    // Sizes are compared first and the strings then checked with ==, so a mismatch prints only the
    // first 80 bytes instead of a diff of up to 280000 bytes.
    EXPECT_EQ(rows[0].size(), c.expected.size());
    EXPECT_TRUE(rows[0] == c.expected) << rows[0].substr(0, 80);
  }
  Run(L"DROP TABLE IF EXISTS kq_type_map_extremes");
}

TEST_F(NativeTypeMap, OutOfRangeValuesAreRefusedNotClipped) {
  // Strict mode: a value the column cannot hold is an error, never a silent
  // change; the map's columns are as wide as their item types and no wider.
  const struct {
    eNA_ITEMTYPE e;
    const wchar_t* literal;
  } cases[] = {{NA_IT_UI4, L"4294967296"}, {NA_IT_UI2, L"-1"}, {NA_IT_I1, L"128"}};
  for (const auto& c : cases) {
    Run(L"DROP TABLE IF EXISTS kq_type_map_range");
    Run(L"CREATE TABLE kq_type_map_range (c " + TypeText(Item(c.e)) + L")");
    CNAError clError;
    const std::wstring sql = std::wstring(L"INSERT INTO kq_type_map_range VALUES (") + c.literal + L")";
    // The insert goes through the connection rather than Run, because Run asserts success; 0 means
    // the server refused the value, and the message names the item type's number.
    EXPECT_EQ(m_pcl->bExecuteQueryNoResult(&clError, sql.c_str()), 0) << static_cast<int>(c.e);
  }
  Run(L"DROP TABLE IF EXISTS kq_type_map_range");
}

}  // namespace
}  // namespace kqtest
