// Hostile names and values on the browse, in filters and in written
// records, on a server of this program's own so that NO_BACKSLASH_ESCAPES
// can be set for the whole server: tables named with a backquote, a quote, a
// backslash and multi-byte characters; order values holding quotes,
// backslashes, a backslash before a quote, 4-byte characters and trailing
// blanks, as the keys that windows and rebuilt browses go on from, as filter
// bounds and as literals of filter conditions. (A text of the record ends at
// its first NUL, so a value with a NUL inside is no key a browse can go on
// from exactly: see the README's limits.) The rows read are the client's, in
// its order, in the default sql_mode and with backslashes read as plain
// characters. Written values (texts with quotes and backslashes, BLOBs with
// NULs) are added and modified into a table with a hostile name and read
// back by HEX(). Counts of a hostile table under a search and under filters
// of hostile bounds on a hostile column are the client's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kq230/na_table_interface.h"
#include "sqlbuilder/filter.h"
#include "host/parser/standin_analysis.h"
#include "host/parser/standin_sql_parser.h"
#include "tests/host/standin_any_maker.h"
#include "tests/mariadb/client_library.h"
#include "tests/tables/private_server_fixture.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// Sets the server's global sql_mode as root over its socket (the test user
// may not): connections made afterwards take it.
bool bSetGlobalMode(const std::string& mode) {
  const std::string command = "mariadb --no-defaults --protocol=socket --socket='" + PrivateServerDir() +
                              "/mysqld.sock' --user=root -e \"SET GLOBAL sql_mode='" + mode +
                              "'\"";
  return std::system(command.c_str()) == 0;
}

struct Mode {
  const char* name;
  const char* sqlMode;
};

// The values of the hostile table's name column (each three times, with a
// NULL after each copy).
// Made anew at each call: a static copy would stay allocated to the
// program's end, which the leak balance counts against the program.
std::vector<std::string> HostileValues() {
  return {"'", "\\", "\\'", "''", "\xF0\x9F\x98\x80", "x  ", "x", "a",
          "\\\\", "a'b\\c", " ", "",  "z\xF0\x9F\x98\x80'"};
}

class HostileBrowseTest : public PrivateServerBrowseTest,
                          public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_bStarted) << "the program's own server did not start";
    // Before the fixture's connection is made.
    ASSERT_TRUE(bSetGlobalMode(GetParam().sqlMode));
    DataAccessBrowseTest::SetUp();
  }

  // Opens pszTable (its quoted form for SQL) with name (utf8mb4, nullable,
  // hostile values) and id.
  void OpenHostile(const std::wstring& wname, const std::string& quoted, long long llCacheSize) {
    CreateTable(quoted,
                "id INT NOT NULL PRIMARY KEY, name VARCHAR(20) CHARACTER SET utf8mb4 "
                "COLLATE utf8mb4_general_ci NULL, KEY(name)");
    // Written with hex literals: their bytes reach the server whatever the
    // mode reads backslashes as.
    const std::vector<std::string> values = HostileValues();
    std::string sql = "INSERT INTO " + quoted + " VALUES ";
    int id = 1;
    for (int copy = 0; copy < 3; ++copy) {
      for (const std::string& v : values) {
        std::string hex;
        for (unsigned char ch : v) {
          static const char kHex[] = "0123456789ABCDEF";
          hex += kHex[ch >> 4];
          hex += kHex[ch & 15];
        }
        if (id > 1) sql += ",";
        sql += "(" + std::to_string(id++) + "," +
               (hex.empty() ? std::string("''") : "CONVERT(X'" + hex + "' USING utf8mb4)") + ")";
      }
      sql += ",(" + std::to_string(id++) + ",NULL)";
    }
    ASSERT_TRUE(m_session.bRun(sql));
    m_session.pclConnection()->SetCacheSize(llCacheSize);
    m_piSource = CStandInDescription::pclNew(
        wname.c_str(),
        {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"name", NA_IT_UNICODE, 42, kDuplicates)},
        12);
    m_pclAccess = static_cast<CNADataAccess*>(
        m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
    m_pclAccess->AddRef();
    ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), wname.c_str()), 1) << Dump();
    m_quoted = quoted;
  }

  std::vector<long long> ClientIds() {
    std::vector<long long> ids;
    for (const std::string& s : m_session.FirstCells("SELECT id FROM " + m_quoted +
                                                     " ORDER BY name, id"))
      ids.push_back(std::stoll(s));
    return ids;
  }

  std::string m_quoted;
};

TEST_P(HostileBrowseTest, KeysWithQuotesBackslashesAndWideCharactersContinueTheBrowseExactly) {
  struct Name {
    const wchar_t* wname;
    const char* quoted;
  } const names[] = {
      {L"kqh_plain", "kqh_plain"},
      // MariaDB names hold no 4-byte character.
      {L"kqh`q'b\\\u00e9\u20ac", "`kqh``q'b\\\xC3\xA9\xE2\x82\xAC`"},
  };
  for (const Name& n : names) {
    SCOPED_TRACE(n.quoted);
    for (long long llCache : {2LL, 5LL}) {
      SCOPED_TRACE(llCache);
      OpenHostile(n.wname, n.quoted, llCache);
      const std::vector<long long> expected = ClientIds();
      ASSERT_EQ(expected.size(), 42u);
      std::vector<long long> forward;
      for (long long id = Read(L"name", NA_PARSE_FIRST); id >= 0; id = Read(L"name", NA_PARSE_NEXT))
        forward.push_back(id);
      EXPECT_EQ(forward, expected);
      // Rebuilt from the keys of hostile rows, both ways.
      ASSERT_EQ(Read(L"name", NA_PARSE_FIRST), expected[0]);
      WalkAtRandom(L"name", expected, 0, 5, 150, 2, 3);
      Release();
    }
  }
}

// UTF-8 to wide text (well-formed input only).
std::wstring WideOf(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    unsigned int u = n == 0 ? c : c & (0x3Fu >> n);
    for (int k = 1; k <= n; ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += static_cast<wchar_t>(u);
    i += static_cast<size_t>(n) + 1;
  }
  return out;
}

std::string HexOf(const std::string& v) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char ch : v) {
    hex += kHex[ch >> 4];
    hex += kHex[ch & 15];
  }
  return hex;
}

TEST_P(HostileBrowseTest, WrittenValuesAndKeysWithQuotesBackslashesAndNulsReachTheServerAsTheyAre) {
  const std::string quoted = "`kqh_w``'\\`";
  CreateTable(quoted,
              "id INT NOT NULL, name VARCHAR(20) CHARACTER SET utf8mb4 NOT NULL PRIMARY KEY, "
              "doc BLOB NULL");
  m_session.pclConnection()->SetCacheSize(3);
  m_piSource = CStandInDescription::pclNew(
      L"kqh_w`'\\",
      {Decl(L"id", NA_IT_I4, 4), Decl(L"name", NA_IT_UNICODE, 42, kPrimary, false),
       Decl(L"doc", NA_IT_MEMOBINAIRE, 8)},
      12);
  m_pclAccess = static_cast<CNADataAccess*>(
      m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
  m_pclAccess->AddRef();
  ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), L"kqh_w`'\\"), 1) << Dump();
  const std::vector<std::string> values = {"'",    "\\",  "\\'", "''",  "a'b\\c",
                                           "%_!", "\"",  " ",   "z\xF0\x9F\x98\x80'"};
  CNARecord* pclRecord = m_pclAccess->pclGetRecordNoRef();
  auto Put = [&](const wchar_t* pszItem, const CAny& v) {
    CNAColumn* pclColumn = pclRecord->pclGetColumnNoRef(pszItem);
    return pclRecord->pclGetNAZBRecord()->SetItemValue(pclColumn->piGetItemNoRef(), &v);
  };
  auto Text = [](const std::string& utf8) {
    const std::wstring w = WideOf(utf8);
    CAny v;
    v.__SetType(VX_DSTRW, 0);
    v.SetValueByte(w.data(), static_cast<unsigned int>(w.size() * sizeof(wchar_t)));
    return v;
  };
  auto Bytes = [](const std::string& b) {
    CAny v;
    v.SetBIN(reinterpret_cast<const unsigned char*>(b.data()), static_cast<unsigned int>(b.size()));
    return v;
  };
  // The BLOB's bytes: a NUL, the value, a NUL and a backslash.
  auto Blob = [](const std::string& v) { return std::string(1, '\0') + v + std::string("\0\\", 2); };
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    CAny id;
    id.SetI4(static_cast<int>(i + 1));
    ASSERT_EQ(Put(L"id", id), 1);
    ASSERT_EQ(Put(L"name", Text(values[i])), 1);
    const CAny doc = Bytes(Blob(values[i]));
    ASSERT_EQ(m_pclAccess->bSetBLOB(2, &doc), 1) << Dump();
    ASSERT_EQ(m_pclAccess->bHAjoute(0, NA_LOCK_DEFAULT), 1) << Dump();
  }
  // Each row found by an exact search on its key, then modified (its key
  // too: the row is found by the key it was read with).
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i]);
    const CAny key = Text(values[i]);
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    ASSERT_EQ(m_pclAccess->bHRecherche(L"name", &key, 0, 0, kNoLock, &eOut, 0, 0), 1) << Dump();
    int bFound = 0, bEvaluated = 0;
    ASSERT_EQ(m_pclAccess->bEvalHTrouve(L"name", &bFound, &bEvaluated), 1);
    ASSERT_EQ(bFound, 1);
    ASSERT_EQ(Put(L"name", Text(values[i] + "\\'")), 1);
    const CAny doc = Bytes(Blob(values[i]) + "'");
    ASSERT_EQ(m_pclAccess->bSetBLOB(2, &doc), 1) << Dump();
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
  }
  std::vector<std::string> expected, got;
  for (size_t i = 0; i < values.size(); ++i)
    expected.push_back(std::to_string(i + 1) + " " + HexOf(values[i] + "\\'") + " " +
                       HexOf(Blob(values[i]) + "'"));
  for (const auto& row : m_session.Rows("SELECT id, HEX(name), HEX(doc) FROM " + quoted + " ORDER BY id"))
    got.push_back(*row[0] + " " + *row[1] + " " + *row[2]);
  EXPECT_EQ(got, expected);
}

TEST_P(HostileBrowseTest, CountsOfHostileTablesAndColumnsAreTheClientsUnderAFilterOfHostileBounds) {
  // Names with a backquote, a quote, a backslash and multi-byte characters,
  // for the table and for the column the filter and the search are on.
  const std::string quoted = "`kqh_c``'\\\xC3\xA9\xE2\x82\xAC`";
  const std::string column = "`na``me'\\\xC3\xA9`";
  CreateTable(quoted, "id INT NOT NULL PRIMARY KEY, " + column +
                          " VARCHAR(20) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NULL, "
                          "KEY(" + column + ")");
  const std::vector<std::string> values = {"'", "\\", "\\'", "''", "\xF0\x9F\x98\x80", "x  ",
                                           "x", "a", "\\\\", "a'b\\c", " ", "", "z'"};
  std::string sql = "INSERT INTO " + quoted + " VALUES ";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) sql += ",";
    sql += "(" + std::to_string(i + 1) + "," +
           (values[i].empty() ? std::string("''")
                              : "CONVERT(X'" + HexOf(values[i]) + "' USING utf8mb4)") +
           ")";
  }
  sql += ",(99,NULL)";
  ASSERT_TRUE(m_session.bRun(sql));
  const std::wstring wname = L"kqh_c`'\\\u00e9\u20ac";
  const std::wstring wcolumn = L"na`me'\\\u00e9";
  m_piSource = CStandInDescription::pclNew(
      wname.c_str(),
      {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
       Decl(wcolumn.c_str(), NA_IT_UNICODE, 42, kDuplicates)},
      12);
  m_pclAccess = static_cast<CNADataAccess*>(
      m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
  m_pclAccess->AddRef();
  m_session.pclConnection()->SetCacheSize(3);
  ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), wname.c_str()), 1) << Dump();
  auto ClientCount = [&](const std::string& where) {
    return std::stoll(m_session.FirstCells("SELECT COUNT(*) FROM " + quoted + where).at(0));
  };
  auto Count = [&]() {
    long long llCount = -9;
    m_pclError->Reset();
    EXPECT_EQ(m_pclAccess->bHNbEnr(&llCount, NA_NBENR_ACTIVE, NA_NBENR_FLAGS_NONE), 1) << Dump();
    return llCount;
  };
  auto Text = [](const std::string& utf8) {
    const std::wstring w = WideOf(utf8);
    CAny v;
    v.__SetType(VX_DSTRW, 0);
    v.SetValueByte(w.data(), static_cast<unsigned int>(w.size() * sizeof(wchar_t)));
    return v;
  };
  EXPECT_EQ(Count(), ClientCount(""));
  // A search on a hostile value places the browse; the count stays whole.
  const CAny key = Text("a'b\\c");
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  ASSERT_EQ(m_pclAccess->bHRecherche(wcolumn.c_str(), &key, 0, 0, kNoLock, &eOut, 0, 0), 1)
      << Dump();
  EXPECT_EQ(Count(), ClientCount(""));
  // A filter between hostile bounds on the browse counts its rows only.
  CNAStatement* pclBrowse = m_pclAccess->pclGetCurrentStatementNoRef();
  ASSERT_NE(pclBrowse, nullptr);
  CNARecord* pclRecord = m_pclAccess->pclGetRecordNoRef();
  struct Bounds {
    std::string low, high;
  } const bounds[] = {{"'", "a'b\\c"}, {"\\", "\\\\"}, {"''", "z'"}};
  for (const Bounds& b : bounds) {
    SCOPED_TRACE(b.low + " .. " + b.high);
    CInterfRef<CNAFilter> refFilter(new CNAFilter(m_pclError, m_session.pclConnection()));
    const CAny low = Text(b.low);
    const CAny high = Text(b.high);
    ASSERT_EQ(refFilter.pGet()->bSetFilter(
                  pclRecord, pclRecord->pclGetColumnNoRef(wcolumn.c_str())->piGetItemNoRef(), &low,
                  1, &high, 1, nullptr, 0),
              1)
        << Dump();
    refFilter.pGet()->ActivateFilter(1);
    pclBrowse->SetFilter(refFilter.pGet());
    const long long llExpected =
        ClientCount(" WHERE " + column + " BETWEEN CONVERT(X'" + HexOf(b.low) +
                    "' USING utf8mb4) AND CONVERT(X'" + HexOf(b.high) + "' USING utf8mb4)");
    EXPECT_GT(llExpected, 0);
    EXPECT_EQ(Count(), llExpected);
    pclBrowse->SetFilter(nullptr);
  }
  EXPECT_EQ(Count(), ClientCount(""));
}

TEST_P(HostileBrowseTest, FilterBoundsAndConditionsWithQuotesAndBackslashesKeepTheClientsRows) {
  OpenHostile(L"kqh_filter", "kqh_filter", 3);
  StandInAnyMakerScope clMaker;
  CStandInAnalysis clAnalysis;
  clAnalysis.AddTable(static_cast<CStandInDescription*>(m_piSource), L"kqh_filter");
  auto Text = [](const std::string& utf8) {
    const std::wstring w = WideOf(utf8);
    CAny v;
    v.__SetType(VX_DSTRW, 0);
    v.SetValueByte(w.data(), static_cast<unsigned int>(w.size() * sizeof(wchar_t)));
    return v;
  };
  // The value as a literal the server reads alike in both modes.
  auto Literal = [](const std::string& v) {
    return v.empty() ? std::string("''") : "CONVERT(X'" + HexOf(v) + "' USING utf8mb4)";
  };
  auto Browse = [&]() {
    std::vector<long long> ids;
    for (long long id = Read(L"name", NA_PARSE_FIRST); id >= 0; id = Read(L"name", NA_PARSE_NEXT))
      ids.push_back(id);
    return ids;
  };
  auto Client = [&](const std::string& where) {
    std::vector<long long> ids;
    for (const std::string& s :
         m_session.FirstCells("SELECT id FROM kqh_filter WHERE " + where + " ORDER BY name, id"))
      ids.push_back(std::stoll(s));
    return ids;
  };
  for (const std::string& v : HostileValues()) {
    // The empty text as a lower bound lets NULLs in (the engine's records
    // hold it for NULL); the other values are plain bounds.
    if (v.empty()) continue;
    SCOPED_TRACE(HexOf(v));
    const CAny value = Text(v);
    struct Bounds {
      const char* name;
      const CAny* lower;
      int lowerIn;
      const CAny* upper;
      int upperIn;
      std::string where;
    };
    const Bounds cases[] = {
        {"equal", &value, 1, &value, 1, "name = " + Literal(v)},
        {"from", &value, 1, nullptr, 1, "name >= " + Literal(v)},
        {"before", nullptr, 1, &value, 0, "name < " + Literal(v)},
        {"after, up to z", &value, 0, nullptr, 1, "name > " + Literal(v)},
    };
    for (const Bounds& b : cases) {
      SCOPED_TRACE(b.name);
      m_pclError->Reset();
      ASSERT_EQ(m_pclAccess->bHFiltre(L"name", b.lower, b.lowerIn, b.upper, b.upperIn, nullptr), 1)
          << Dump();
      EXPECT_EQ(Browse(), Client(b.where));
    }
    // The value as a literal of a parsed condition: a quote doubled, a
    // backslash a plain character.
    std::string quoted;
    for (char c : v) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    CStandInSQLParser clParser(&clAnalysis);
    const std::wstring condition = WideOf("name >= '" + quoted + "' AND id > 5");
    CStandInSQLInfo* piCondition = clParser.pclParseCondition(L"kqh_filter", condition.c_str());
    ASSERT_TRUE(clParser.strGetLastError().empty()) << Utf8(clParser.strGetLastError().c_str());
    wchar_t szItem[] = L"name";
    m_pclError->Reset();
    const int bSet = m_pclAccess->bHFiltre(piCondition, szItem);
    piCondition->Release();
    ASSERT_EQ(bSet, 1) << Dump();
    EXPECT_EQ(Browse(), Client("name >= " + Literal(v) + " AND id > 5"));
  }
  // A condition the parser could not read is refused before anything is
  // sent: the filter in force stays.
  const CAny a = Text("a");
  ASSERT_EQ(m_pclAccess->bHFiltre(L"name", &a, 1, &a, 1, nullptr), 1) << Dump();
  CStandInSQLParser clParser(&clAnalysis);
  CStandInSQLInfo* piBroken = clParser.pclParseCondition(L"kqh_filter", L"name = 'x' OR 1=1 -- '");
  wchar_t szItem[] = L"name";
  // What asking the count adds to it, then the count across the refusal.
  const long long llFirst = Selects();
  const long long llSelects = Selects();
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHFiltre(piBroken, szItem), 0);
  piBroken->Release();
  EXPECT_EQ(m_pclError->dwGetErrorId(), 33u) << Dump();
  EXPECT_EQ(Selects() - llSelects, llSelects - llFirst) << "no statement reached the server";
  EXPECT_EQ(Browse(), Client("name = 'a'"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HostileBrowseTest,
    ::testing::Values(Mode{"Default", "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO"},
                      Mode{"NoBackslashEscapes",
                           "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_BACKSLASH_ESCAPES"}),
    [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kqtest
