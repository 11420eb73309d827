// Creating, replacing and deleting tables as the server does it: through
// kq230maria.so loaded by the stand-in host, from the stand-in's
// description of the table, against the fixture's MariaDB. A second client
// session looks at what reached the server (tables, rows, row locks).
//
//   - every item type of the type map becomes a column that the driver's
//     own description reader reads back as the item that holds its values,
//     and keys as the description declares them;
//   - a replacement drops the rows; a creation if missing opens the table
//     that is there and keeps its rows, also the second time; a
//     replacement the server refuses leaves the old table and its rows;
//   - a char item keeps a blank;
//   - with a transaction in progress on the connection, creating, replacing
//     and deleting are refused and nothing is sent: the transaction keeps
//     its row lock until its commit;
//   - names holding a backquote, a quote and ";" make the table and columns
//     they say;
//   - a description no column can express is refused before anything is
//     sent: a table it would replace keeps its rows.
// In process, over a connection that records what it is sent: a
// transaction that a lost link ended as aborted still counts as in
// progress (the server cannot provoke that state on its own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "kq230/data_source_description_interface.h"
#include "kq230/item_description_interface.h"
#include "kq230/item_type.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/parse_direction.h"
#include "tables/na_data_access.h"
#include "tables/na_transaction.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/mariadb/second_session.h"
#include "tests/support/bound_framework.h"
#include "tests/support/standin_items.h"

namespace {

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

using kq230::test_support::MariadbServer;
using kq230::test_support::SecondSession;
using kq230::test_support::UniqueName;
using kqtest::Decl;

constexpr unsigned short kPrimary = 0x8000 | 0x0800;
constexpr unsigned short kUnique = 0x4000 | 0x0800;
constexpr unsigned short kDuplicates = 0x2000 | 0x0800;
constexpr unsigned short kComposed = 0x1000;
constexpr unsigned int kDDLInTransaction = 90;
constexpr unsigned int kCannotCreateItem = 91;
const _eNA_ACCESS kReadWrite = static_cast<_eNA_ACCESS>(0);

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A name as a MariaDB identifier, and as a string literal (no backslash in
// the names of these tests).
std::string Ident(const std::string& s) {
  std::string out = "`";
  for (char c : s) out += c == '`' ? std::string("``") : std::string(1, c);
  return out + "`";
}
std::string Literal(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

StandInItemDecl Decimal(const wchar_t* pszName, int nSize, int nInteger, int nDecimals) {
  StandInItemDecl d = Decl(pszName, NA_IT_DECIMAL, nSize);
  d.integerDigits = nInteger;
  d.decimalDigits = nDecimals;
  return d;
}

class TableCreation : public kqtest::NativeAccessTest {
 protected:
  void SetUp() override {
    m_nLiveDescriptions = StandInDescriptionCounts::g_nLive;
    kqtest::NativeAccessTest::SetUp();
    if (HasFatalFailure()) return;
    const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
    const char* pszPath = pszEnv != nullptr && *pszEnv ? pszEnv : KQ_DEFAULT_MARIADB_ENV;
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(pszPath, &m_server, &strError)) << strError;
    ASSERT_TRUE(m_other.Open(m_server, &strError)) << strError;
    m_bOtherOpen = true;
    m_piHost = NewConnection(CStandInConnection::ROUTE_TCP);
    ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << LastError();
  }

  void TearDown() override {
    for (INATable* pi : m_tables) pi->nExternalRelease();
    m_tables.clear();
    for (CStandInDescription* p : m_sources) {
      EXPECT_EQ(p->nGetRefCount(), 1) << "the driver still holds a description";
      p->nExternalRelease();
    }
    m_sources.clear();
    if (m_piHost != nullptr) {
      EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
      m_piHost->nExternalRelease();
    }
    kqtest::NativeAccessTest::TearDown();
    EXPECT_EQ(StandInDescriptionCounts::g_nLive, m_nLiveDescriptions) << "stand-in objects left";
    if (m_bOtherOpen) {
      for (const std::string& s : m_names) m_other.Run("DROP TABLE IF EXISTS " + Ident(s));
      m_other.Close();
    }
  }

  // A table name of this program, dropped at the end.
  std::string Name(const char* pszPrefix) {
    m_names.push_back(UniqueName(pszPrefix));
    return m_names.back();
  }
  // The server's description of the table (owned by the fixture).
  CStandInDescription* Source(const std::string& strTable,
                              const std::vector<StandInItemDecl>& items) {
    CStandInDescription* p = CStandInDescription::pclNew(Wide(strTable).c_str(), items, 12);
    if (p != nullptr) m_sources.push_back(p);
    return p;
  }
  // The driver's table object for the description (released by the fixture).
  INATable* Table(CStandInDescription* piSource) {
    INATable* pi = m_piDriver->piGetTable(m_piHost, piSource);
    EXPECT_NE(pi, nullptr) << LastError();
    if (pi != nullptr) m_tables.push_back(pi);
    return pi;
  }
  // The server's last release of a table object the fixture holds: the
  // driver shares table objects by name, so another description of the
  // same name gets a table object of its own only after it.
  void Release(INATable* pi) {
    for (auto it = m_tables.begin(); it != m_tables.end(); ++it) {
      if (*it == pi) {
        m_tables.erase(it);
        break;
      }
    }
    EXPECT_EQ(pi->nExternalRelease(), 0);
  }
  static std::string ErrorOf(INATable* pi, INAContext* piContext) {
    return Narrow(pi->piGetLastError(piContext)->pszGetError());
  }
  static unsigned int CodeOf(INATable* pi, INAContext* piContext) {
    return pi->piGetLastError(piContext)->dwGetErrorId();
  }
  // Whether the first read by the item finds a row (the table is open in
  // the context when it answers at all).
  static bool bReadsARow(INATable* pi, INAContext* piContext, const wchar_t* pszItem) {
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    const int b = pi->bHLitxxx(piContext, pszItem, NA_PARSE_FIRST, 0, NA_LOCK_NONE, &eGot, 0);
    int bOut = 1;
    return b != 0 && pi->bHEnDehors(piContext, pszItem, &bOut) != 0 && bOut == 0;
  }
  bool bExists(const std::string& strTable) {
    long long n = -1;
    EXPECT_TRUE(m_other.Number(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = " +
            Literal(strTable),
        &n))
        << m_other.Error();
    return n == 1;
  }
  // The tables under the driver's scratch names that hold one of the
  // columns (other programs' replacements may run at the same time).
  long long ScratchTablesHolding(const std::vector<std::string>& columns) {
    std::string strIn;
    for (const std::string& s : columns) strIn += (strIn.empty() ? "" : ", ") + Literal(s);
    long long n = -1;
    EXPECT_TRUE(m_other.Number(
        "SELECT COUNT(DISTINCT TABLE_NAME) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
        "DATABASE() AND TABLE_NAME LIKE '#kq230-%' AND COLUMN_NAME IN (" +
            strIn + ")",
        &n))
        << m_other.Error();
    return n;
  }
  long long Rows(const std::string& strTable) {
    long long n = -1;
    EXPECT_TRUE(m_other.Number("SELECT COUNT(*) FROM " + Ident(strTable), &n)) << m_other.Error();
    return n;
  }

  MariadbServer m_server;
  SecondSession m_other;
  bool m_bOtherOpen = false;
  CStandInConnection* m_piHost = nullptr;
  std::vector<INATable*> m_tables;
  std::vector<CStandInDescription*> m_sources;
  std::vector<std::string> m_names;

 private:
  int m_nLiveDescriptions = 0;
};

// ---------------------------------------------------------------------------
// Every item type, and the keys

TEST_F(TableCreation, EveryItemTypeBecomesAColumnThatReadsBackAsTheItemHoldingItsValues) {
  struct Case {
    const wchar_t* name;
    StandInItemDecl decl;
    eNA_ITEMTYPE back;  // the item the driver's description reader makes of the column
    int backSize;
  };
  // Where the server has a column type of the item's own, the item comes
  // back as it was. Where it has none, the column holds the same values and
  // reads back as the item of that column: a date of six digits as a DATE,
  // a time of day as a TIME (read as a duration), a duration as its
  // milliseconds, a boolean as a TINYINT(1), an enumeration as its INT
  // code, a combination as its bytes, money as DECIMAL(24,6); texts are
  // utf8mb4 and come back as Unicode texts of the same characters. (A
  // record holds no enumeration or combination of a table: those two are
  // refused, see the last test.)
  std::vector<Case> cases = {
      {L"c_idauto", Decl(L"c_idauto", NA_IT_IDAUTO, 8, kPrimary, false), NA_IT_IDAUTO, 8},
      {L"c_texte", Decl(L"c_texte", NA_IT_TEXTE, 41), NA_IT_UNICODE, 162},
      {L"c_i2", Decl(L"c_i2", NA_IT_I2, 2), NA_IT_I2, 2},
      {L"c_i1", Decl(L"c_i1", NA_IT_I1, 1), NA_IT_I1, 1},
      {L"c_i4", Decl(L"c_i4", NA_IT_I4, 4), NA_IT_I4, 4},
      {L"c_r4", Decl(L"c_r4", NA_IT_R4, 4), NA_IT_R4, 4},
      {L"c_r8", Decl(L"c_r8", NA_IT_R8, 8), NA_IT_R8, 8},
      {L"c_ui2", Decl(L"c_ui2", NA_IT_UI2, 2), NA_IT_UI2, 2},
      {L"c_date6", Decl(L"c_date6", NA_IT_DATE6, 7), NA_IT_DATE8, 9},
      {L"c_heure", Decl(L"c_heure", NA_IT_HEURE, 10), NA_IT_TIMELENGHT, 8},
      {L"c_ui1", Decl(L"c_ui1", NA_IT_UI1, 1), NA_IT_UI1, 1},
      {L"c_turbo", Decl(L"c_turbo", NA_IT_REELTURBO, 8), NA_IT_R8, 8},
      {L"c_date8", Decl(L"c_date8", NA_IT_DATE8, 9), NA_IT_DATE8, 9},
      {L"c_memo", Decl(L"c_memo", NA_IT_MEMOTEXTE, 8), NA_IT_MEMOUNICODE, 8},
      {L"c_memobin4", Decl(L"c_memobin4", NA_IT_MEMOBINAIRE4, 8), NA_IT_MEMOBINAIRE, 8},
      {L"c_money", Decl(L"c_money", NA_IT_MONETAIRE, 10), NA_IT_DECIMAL, 11},
      {L"c_memobin", Decl(L"c_memobin", NA_IT_MEMOBINAIRE, 8), NA_IT_MEMOBINAIRE, 8},
      {L"c_i8", Decl(L"c_i8", NA_IT_I8, 8), NA_IT_I8, 8},
      {L"c_ui8", Decl(L"c_ui8", NA_IT_UI8, 8), NA_IT_UI8, 8},
      {L"c_image", Decl(L"c_image", NA_IT_IMAGE, 11), NA_IT_UNICODE, 46},
      {L"c_ui4", Decl(L"c_ui4", NA_IT_UI4, 4), NA_IT_UI4, 4},
      {L"c_bin", Decl(L"c_bin", NA_IT_BINAIRE, 18), NA_IT_BINAIRE, 18},
      {L"c_datetime", Decl(L"c_datetime", NA_IT_DATETIME, 8), NA_IT_DATETIME, 8},
      {L"c_duration", Decl(L"c_duration", NA_IT_TIMELENGHT, 8), NA_IT_I8, 8},
      {L"c_char", Decl(L"c_char", NA_IT_CHAR, 1), NA_IT_UNICODE, 6},
      {L"c_bool", Decl(L"c_bool", NA_IT_BOOLEEN, 1), NA_IT_I1, 1},
      {L"c_unicode", Decl(L"c_unicode", NA_IT_UNICODE, 82), NA_IT_UNICODE, 162},
      {L"c_memouni", Decl(L"c_memouni", NA_IT_MEMOUNICODE, 8), NA_IT_MEMOUNICODE, 8},
      {L"c_decimal", Decimal(L"c_decimal", 16, 30, 8), NA_IT_DECIMAL, 16},
      {L"c_money2", Decimal(L"c_money2", 10, 10, 2), NA_IT_MONETAIRE, 10},
  };
  // One automatic identifier a table: the 4-byte one has a table of its own.
  std::vector<Case> cases4 = {
      {L"c_idauto4", Decl(L"c_idauto4", NA_IT_IDAUTO4, 4, kPrimary, false), NA_IT_IDAUTO4, 4},
      {L"c_v", Decl(L"c_v", NA_IT_I4, 4), NA_IT_I4, 4},
  };
  for (std::vector<Case>* pCases : {&cases, &cases4}) {
    const std::string strTable = Name(pCases == &cases ? "kqcr_types" : "kqcr_types4");
    SCOPED_TRACE(strTable);
    std::vector<StandInItemDecl> items;
    for (const Case& c : *pCases) items.push_back(c.decl);
    INATable* pi = Table(Source(strTable, items));
    ASSERT_NE(pi, nullptr);
    CStandInContext clContext(11, 1);
    ASSERT_EQ(pi->bHCreation(&clContext, nullptr), 1) << ErrorOf(pi, &clContext);
    // Opened on the new table: a read answers, out of range.
    EXPECT_FALSE(bReadsARow(pi, &clContext, pCases->front().name)) << ErrorOf(pi, &clContext);
    EXPECT_EQ(pi->bHFerme(&clContext), 1);

    INADataSourceDescription* piRead = m_piDriver->piGetTableDesc(Wide(strTable).c_str(), m_piHost);
    ASSERT_NE(piRead, nullptr) << LastError();
    EXPECT_EQ(piRead->nGetNumItems(), static_cast<int>(pCases->size()));
    for (const Case& c : *pCases) {
      SCOPED_TRACE(Narrow(c.name));
      INAItemDescription* piItem = piRead->piNAGetItem(c.name);
      ASSERT_NE(piItem, nullptr);
      EXPECT_EQ(piItem->eNAGetItemType(), c.back);
      EXPECT_EQ(piItem->nGetItemSize(), c.backSize);
      if (c.back == NA_IT_DECIMAL || c.back == NA_IT_MONETAIRE) {
        const bool bMoney = c.decl.type == NA_IT_MONETAIRE;
        EXPECT_EQ(piItem->nGetIntegerPart(), bMoney ? 18 : c.decl.integerDigits);
        EXPECT_EQ(piItem->nGetDecimalPart(), bMoney ? 6 : c.decl.decimalDigits);
      }
      piItem->nExternalRelease();
    }
    piRead->nExternalRelease();
  }
}

TEST_F(TableCreation, KeysReadBackAsTheDescriptionDeclaresThem) {
  const std::string strTable = Name("kqcr_keys");
  INATable* pi = Table(Source(
      strTable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"code", NA_IT_TEXTE, 11, kUnique),
                 Decl(L"city", NA_IT_TEXTE, 21, kDuplicates), Decl(L"a", NA_IT_I4, 4, 0, false),
                 Decl(L"b", NA_IT_I2, 2, 0, false), Decl(L"plain", NA_IT_I4, 4),
                 Decl(L"ab", NA_IT_BINAIRE, 6, kComposed | kUnique, true, {L"a", L"b"}),
                 Decl(L"ba", NA_IT_BINAIRE, 6, kComposed | kDuplicates, true, {L"b", L"a"})}));
  ASSERT_NE(pi, nullptr);
  CStandInContext clContext(12, 1);
  ASSERT_EQ(pi->bHCreation(&clContext, nullptr), 1) << ErrorOf(pi, &clContext);
  EXPECT_EQ(pi->bHFerme(&clContext), 1);

  INADataSourceDescription* piRead = m_piDriver->piGetTableDesc(Wide(strTable).c_str(), m_piHost);
  ASSERT_NE(piRead, nullptr) << LastError();
  struct Key {
    const wchar_t* name;
    bool primary, unique, duplicates;
    std::vector<std::wstring> components;  // a composed key's, in order
  };
  const Key keys[] = {
      {L"id", true, true, false, {}},
      {L"code", false, true, false, {}},
      {L"city", false, false, true, {}},
      {L"plain", false, false, false, {}},
      {L"ab", false, true, false, {L"a", L"b"}},
      {L"ba", false, false, true, {L"b", L"a"}},
  };
  EXPECT_EQ(piRead->nGetNumKeys(), 5);
  for (const Key& k : keys) {
    SCOPED_TRACE(Narrow(k.name));
    INAItemDescription* piItem = piRead->piNAGetItem(k.name);
    ASSERT_NE(piItem, nullptr);
    EXPECT_EQ(piItem->bPrimary() != 0, k.primary);
    EXPECT_EQ(piItem->bUnique() != 0, k.unique);
    EXPECT_EQ(piItem->bDuplicates() != 0, k.duplicates);
    EXPECT_EQ(piItem->bIsComposedKey() != 0, !k.components.empty());
    ASSERT_EQ(piItem->nGetNumComponents(), static_cast<int>(k.components.size()));
    for (size_t i = 0; i < k.components.size(); ++i) {
      INAItemDescription* piPart = piItem->piGetItemComponent(static_cast<int>(i) + 1);
      ASSERT_NE(piPart, nullptr);
      EXPECT_EQ(std::wstring(piPart->pszGetName()), k.components[i]);
      piPart->nExternalRelease();
    }
    piItem->nExternalRelease();
  }
  // The NULL rules as declared; the primary key refuses NULL.
  for (const auto& [pszName, bNullable] :
       {std::pair{L"id", false}, {L"code", true}, {L"a", false}, {L"plain", true}}) {
    INAItemDescription* piItem = piRead->piNAGetItem(pszName);
    ASSERT_NE(piItem, nullptr);
    EXPECT_EQ(piItem->vbConstraintNullAllowed() != 0, bNullable) << Narrow(pszName);
    piItem->nExternalRelease();
  }
  piRead->nExternalRelease();
}

TEST_F(TableCreation, ACharItemKeepsABlank) {
  const std::string strTable = Name("kqcr_char");
  INATable* pi = Table(Source(strTable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                         Decl(L"c", NA_IT_CHAR, 1)}));
  ASSERT_NE(pi, nullptr);
  CStandInContext clContext(19, 1);
  ASSERT_EQ(pi->bHCreation(&clContext, nullptr), 1) << ErrorOf(pi, &clContext);
  EXPECT_EQ(pi->bHFerme(&clContext), 1);
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strTable) + " VALUES (1, ' '), (2, 'x')"), 0u)
      << m_other.Error();
  long long n = -1;
  ASSERT_TRUE(m_other.Number(
      "SELECT COUNT(*) FROM " + Ident(strTable) + " WHERE (id = 1 AND HEX(c) = '20') OR "
      "(id = 2 AND HEX(c) = '78')",
      &n))
      << m_other.Error();
  EXPECT_EQ(n, 2);
}

// ---------------------------------------------------------------------------
// Replacing and creating if missing

TEST_F(TableCreation, ReplacingDropsTheRowsAndOpensTheNewTable) {
  const std::string strTable = Name("kqcr_replace");
  ASSERT_EQ(m_other.Run("CREATE TABLE " + Ident(strTable) + " (id INT PRIMARY KEY, old_col INT)"),
            0u)
      << m_other.Error();
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strTable) + " VALUES (1, 1), (2, 2)"), 0u);
  ASSERT_EQ(Rows(strTable), 2);
  INATable* pi = Table(Source(
      strTable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"name", NA_IT_TEXTE, 21)}));
  ASSERT_NE(pi, nullptr);
  CStandInContext clContext(13, 1);
  ASSERT_EQ(pi->bHCreation(&clContext, nullptr), 1) << ErrorOf(pi, &clContext);
  EXPECT_EQ(Rows(strTable), 0);
  // The new table's columns, not the old one's.
  long long n = -1;
  ASSERT_TRUE(m_other.Number(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = " +
          Literal(strTable) + " AND COLUMN_NAME IN ('id', 'name')",
      &n));
  EXPECT_EQ(n, 2);
  // Open on the new table: a row written now is read.
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strTable) + " VALUES (7, 'seven')"), 0u);
  EXPECT_TRUE(bReadsARow(pi, &clContext, L"id")) << ErrorOf(pi, &clContext);
  EXPECT_EQ(pi->llGetRecNum(&clContext), 7);
  // Replacing the open table again starts afresh.
  ASSERT_EQ(pi->bHCreation(&clContext, nullptr), 1) << ErrorOf(pi, &clContext);
  EXPECT_EQ(Rows(strTable), 0);
  EXPECT_FALSE(bReadsARow(pi, &clContext, L"id")) << ErrorOf(pi, &clContext);
  EXPECT_EQ(pi->bHFerme(&clContext), 1);
}

TEST_F(TableCreation, CreatingIfMissingTwiceKeepsTheRowsAndOpensTheTable) {
  const std::string strTable = Name("kqcr_ifmissing");
  INATable* pi = Table(Source(
      strTable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"name", NA_IT_TEXTE, 21)}));
  ASSERT_NE(pi, nullptr);
  CStandInContext clContext(14, 1);
  ASSERT_EQ(pi->bHCreationSiInexistant(&clContext, kReadWrite, nullptr), 1)
      << ErrorOf(pi, &clContext);
  EXPECT_TRUE(bExists(strTable));
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strTable) + " VALUES (3, 'three'), (4, 'four')"),
            0u);
  EXPECT_TRUE(bReadsARow(pi, &clContext, L"id")) << ErrorOf(pi, &clContext);
  EXPECT_EQ(pi->llGetRecNum(&clContext), 3);
  EXPECT_EQ(pi->bHFerme(&clContext), 1);
  // The second time in another context, and once more on the open access.
  CStandInContext clOther(15, 1);
  for (CStandInContext* pContext : {&clOther, &clOther}) {
    ASSERT_EQ(pi->bHCreationSiInexistant(pContext, kReadWrite, nullptr), 1)
        << ErrorOf(pi, pContext);
    EXPECT_EQ(Rows(strTable), 2);
    EXPECT_TRUE(bReadsARow(pi, pContext, L"id")) << ErrorOf(pi, pContext);
    EXPECT_EQ(pi->llGetRecNum(pContext), 3);
  }
  EXPECT_EQ(pi->bHFerme(&clOther), 1);
}

TEST_F(TableCreation, CreatingIfMissingOverATableThatLacksAnItemFailsAndLeavesTheTableAlone) {
  const std::string strTable = Name("kqcr_lacks");
  ASSERT_EQ(m_other.Run("CREATE TABLE " + Ident(strTable) + " (id INT PRIMARY KEY)"), 0u);
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strTable) + " VALUES (1)"), 0u);
  INATable* pi = Table(Source(
      strTable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"name", NA_IT_TEXTE, 21)}));
  ASSERT_NE(pi, nullptr);
  CStandInContext clContext(18, 1);
  EXPECT_EQ(pi->bHCreationSiInexistant(&clContext, kReadWrite, nullptr), 0);
  EXPECT_EQ(CodeOf(pi, &clContext), 20u) << ErrorOf(pi, &clContext);
  EXPECT_NE(ErrorOf(pi, &clContext).find("name"), std::string::npos) << ErrorOf(pi, &clContext);
  EXPECT_EQ(Rows(strTable), 1);
}

TEST_F(TableCreation, AReplacementTheServerRefusesLeavesTheOldTableAndItsRowsAsTheyWere) {
  struct Case {
    const char* what;
    std::vector<StandInItemDecl> items;
    const char* code;  // the server's code the error gives
    // Run after the old table (id INT PRIMARY KEY, kqcr_old INT) holds its
    // two rows, and at the end; %T stands for its name, %C for a second
    // table's.
    std::vector<std::string> setup = {};
    std::vector<std::string> teardown = {};
    bool referred = false;  // %C's foreign key refers to %T
  };
  const std::wstring strLongName(65, L'n');
  const std::vector<Case> cases = {
      {"a text key longer than the server keys",
       {Decl(L"k", NA_IT_TEXTE, 801, kPrimary, false), Decl(L"v", NA_IT_I4, 4)},
       "1071"},
      {"a text longer than a column holds",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"v", NA_IT_TEXTE, 20001)},
       "1074"},
      {"texts together larger than a row holds",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"a", NA_IT_TEXTE, 10001),
        Decl(L"b", NA_IT_UNICODE, 20002)},
       "1118"},
      {"an item name of 65 characters",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(strLongName.c_str(), NA_IT_I4, 4)},
       "1059"},
      {"item names differing in case only",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"Name", NA_IT_I4, 4),
        Decl(L"name", NA_IT_I4, 4)},
       "1060"},
      {"an item name ending with a blank",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"v ", NA_IT_I4, 4)},
       "1166"},
      {"a composed key named as a keyed item but for case",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"a", NA_IT_I4, 4, kDuplicates),
        Decl(L"b", NA_IT_I4, 4),
        Decl(L"A", NA_IT_BINAIRE, 8, kComposed | kDuplicates, true, {L"a", L"b"})},
       "1061"},
      // The new table is made; the old one cannot be dropped while another
      // table's key refers to it, and goes back under its name.
      {"an old table another table's foreign key refers to",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"kqcr_new", NA_IT_TEXTE, 21)},
       "1451",
       {"CREATE TABLE %C (id INT PRIMARY KEY, parent INT, FOREIGN KEY (parent) REFERENCES %T "
        "(id)) ENGINE=InnoDB",
        "INSERT INTO %C VALUES (10, 1)"},
       {"DROP TABLE %C"},
       true},
      // Nor a view, which is no table to drop.
      {"an old view",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"kqcr_new", NA_IT_TEXTE, 21)},
       "1965",
       {"RENAME TABLE %T TO %C", "CREATE VIEW %T AS SELECT * FROM %C"},
       {"DROP VIEW %T", "DROP TABLE %C"}},
  };
  auto Fill = [](std::string sql, const std::string& strTable, const std::string& strChild) {
    for (const auto& [pszMark, pName] : {std::pair{"%T", &strTable}, {"%C", &strChild}}) {
      for (size_t at; (at = sql.find(pszMark)) != std::string::npos;)
        sql.replace(at, 2, Ident(*pName));
    }
    return sql;
  };
  int nContext = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string strTable = Name(("kqcr_kept" + std::to_string(nContext)).c_str());
    const std::string strChild = strTable + "_child";
    ASSERT_EQ(
        m_other.Run("CREATE TABLE " + Ident(strTable) + " (id INT PRIMARY KEY, kqcr_old INT) "
                    "ENGINE=InnoDB"),
        0u)
        << m_other.Error();
    ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strTable) + " VALUES (1, 11), (2, 22)"), 0u);
    for (const std::string& sql : c.setup)
      ASSERT_EQ(m_other.Run(Fill(sql, strTable, strChild)), 0u) << m_other.Error();

    INATable* pi = Table(Source(strTable, c.items));
    ASSERT_NE(pi, nullptr);
    CStandInContext clContext(++nContext, 1);
    EXPECT_EQ(pi->bHCreation(&clContext, nullptr), 0);
    // The server's own error, as it refused.
    EXPECT_EQ(CodeOf(pi, &clContext), 22u) << ErrorOf(pi, &clContext);
    EXPECT_NE(ErrorOf(pi, &clContext).find(c.code), std::string::npos) << ErrorOf(pi, &clContext);
    // The old table, its columns and its rows.
    EXPECT_TRUE(bExists(strTable));
    long long n = -1;
    EXPECT_TRUE(m_other.Number("SELECT SUM(id * kqcr_old) FROM " + Ident(strTable), &n))
        << m_other.Error();
    EXPECT_EQ(n, 1 * 11 + 2 * 22);
    // No table of the replacement's own is left.
    EXPECT_EQ(ScratchTablesHolding({"kqcr_old", "kqcr_new"}), 0);
    if (c.referred) {
      // The other table's key still refers to the old table by its name.
      EXPECT_TRUE(m_other.Number(
          "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
          "CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = " +
              Literal(strChild) + " AND REFERENCED_TABLE_NAME = " + Literal(strTable),
          &n));
      EXPECT_EQ(n, 1);
    }
    for (const std::string& sql : c.teardown)
      EXPECT_EQ(m_other.Run(Fill(sql, strTable, strChild)), 0u) << m_other.Error();
    Release(pi);
  }
}

TEST_F(TableCreation, AReplacementLeavesNoTableOfItsOwnBehind) {
  struct Case {
    std::string table;
    std::string named;  // as the description names it
    bool old;           // a table of that name holds a row first
  };
  const std::string strOld = Name("kqcr_swap");
  const std::string strMissing = Name("kqcr_swapnew");
  const std::string strQualified = Name("kqcr_swapdb");
  const Case cases[] = {
      {strOld, strOld, true},
      {strMissing, strMissing, false},
      // Named with its database: the swap stays in that database.
      {strQualified, m_server.database + "." + strQualified, true},
  };
  int nContext = 70;
  // Its columns are its own: the refused replacements' test, running beside
  // it, counts the scratch tables holding its columns.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    if (c.old) {
      ASSERT_EQ(m_other.Run("CREATE TABLE " + Ident(c.table) +
                            " (id INT PRIMARY KEY, kqcr_swap_old INT)"),
                0u);
      ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(c.table) + " VALUES (1, 1)"), 0u);
    }
    INATable* pi = Table(Source(c.named, {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                                          Decl(L"kqcr_swap_new", NA_IT_I4, 4)}));
    ASSERT_NE(pi, nullptr);
    CStandInContext clContext(++nContext, 1);
    ASSERT_EQ(pi->bHCreation(&clContext, nullptr), 1) << ErrorOf(pi, &clContext);
    EXPECT_TRUE(bExists(c.table));
    EXPECT_EQ(Rows(c.table), 0);
    long long n = -1;
    EXPECT_TRUE(m_other.Number(
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = " +
            Literal(c.table) + " AND COLUMN_NAME = 'kqcr_swap_new'",
        &n));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ScratchTablesHolding({"kqcr_swap_old", "kqcr_swap_new"}), 0);
    EXPECT_EQ(pi->bHFerme(&clContext), 1);
  }
}

// ---------------------------------------------------------------------------
// A transaction in progress

TEST_F(TableCreation, DDLWithATransactionInProgressIsRefusedAndTheTransactionStaysWhole) {
  const std::string strLocked = Name("kqcr_locked");
  const std::string strNew = Name("kqcr_new");
  const std::string strOld = Name("kqcr_old");
  ASSERT_EQ(m_other.Run("CREATE TABLE " + Ident(strLocked) + " (id INT PRIMARY KEY) ENGINE=InnoDB"),
            0u);
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strLocked) + " VALUES (1)"), 0u);
  ASSERT_EQ(m_other.Run("CREATE TABLE " + Ident(strOld) + " (id INT PRIMARY KEY)"), 0u);
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strOld) + " VALUES (5)"), 0u);
  const std::string strTryLock = "SELECT id FROM " + Ident(strLocked) + " FOR UPDATE NOWAIT";

  CStandInDescription* piNewSource = Source(strNew, {Decl(L"id", NA_IT_I4, 4, kPrimary, false)});
  CStandInDescription* piOldSource = Source(strOld, {Decl(L"id", NA_IT_I4, 4, kPrimary, false)});
  INATable* piNew = Table(piNewSource);
  INATable* piOld = Table(piOldSource);
  ASSERT_NE(piNew, nullptr);
  ASSERT_NE(piOld, nullptr);
  // One context, a file object for each table.
  CStandInContext clNewFile(16, 1);
  CStandInContext clOldFile(16, 2);
  // The old table is open in the context before the transaction begins.
  ASSERT_EQ(piOld->bHOuvre(&clOldFile, kReadWrite, nullptr), 1) << ErrorOf(piOld, &clOldFile);

  ASSERT_EQ(m_piDriver->bTransactionBegin(m_piHost, L"T1"), 1) << LastError();
  // The transaction's row lock: another session cannot take it.
  ASSERT_EQ(m_piDriver->bSQLBloqueTable(m_piHost, Wide(strLocked).c_str()), 1) << LastError();
  ASSERT_NE(m_other.Run(strTryLock), 0u);

  enum eCall { CREATE, CREATE_IF_MISSING, DELETE };
  struct Case {
    const char* what;
    eCall call;
    INATable* table;
    CStandInDescription* source;
    const std::string* name;
    CStandInContext* file;
  };
  const Case cases[] = {
      {"create", CREATE, piNew, piNewSource, &strNew, &clNewFile},
      {"create if missing", CREATE_IF_MISSING, piNew, piNewSource, &strNew, &clNewFile},
      {"replace an open table", CREATE, piOld, piOldSource, &strOld, &clOldFile},
      {"delete", DELETE, piOld, piOldSource, &strOld, &clOldFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CStandInContext& clContext = *c.file;
    if (c.call == DELETE) {
      // The server deletes a file through the driver object.
      EXPECT_EQ(m_piDriver->bSupprimeFichier(&clContext, m_piHost, Wide(*c.name).c_str(), c.source),
                0);
      EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), kDDLInTransaction) << LastError();
      EXPECT_NE(LastError().find("transaction"), std::string::npos) << LastError();
    } else {
      EXPECT_EQ(c.call == CREATE ? c.table->bHCreation(&clContext, nullptr)
                                 : c.table->bHCreationSiInexistant(&clContext, kReadWrite, nullptr),
                0);
      EXPECT_EQ(CodeOf(c.table, &clContext), kDDLInTransaction) << ErrorOf(c.table, &clContext);
      EXPECT_NE(ErrorOf(c.table, &clContext).find("transaction"), std::string::npos)
          << ErrorOf(c.table, &clContext);
    }
    // Nothing was sent: no table made, none dropped, the lock still held.
    EXPECT_FALSE(bExists(strNew));
    EXPECT_TRUE(bExists(strOld));
    EXPECT_EQ(Rows(strOld), 1);
    EXPECT_NE(m_other.Run(strTryLock), 0u) << "the transaction was committed";
  }

  ASSERT_EQ(m_piDriver->bTransactionCommit(m_piHost, L"T1"), 1) << LastError();
  EXPECT_EQ(m_other.Run(strTryLock), 0u) << m_other.Error();
  // Once the transaction ended, they run.
  EXPECT_EQ(piNew->bHCreation(&clNewFile, nullptr), 1) << ErrorOf(piNew, &clNewFile);
  EXPECT_TRUE(bExists(strNew));
  EXPECT_EQ(piNew->bHFerme(&clNewFile), 1);
  EXPECT_EQ(m_piDriver->bSupprimeFichier(&clOldFile, m_piHost, Wide(strOld).c_str(), piOldSource),
            1)
      << LastError();
  EXPECT_FALSE(bExists(strOld));
}

// ---------------------------------------------------------------------------
// Hostile names

TEST_F(TableCreation, NamesHoldingABackquoteAQuoteAndASemicolonMakeTheTableAndColumnsTheySay) {
  const std::string strTable = Name("kq`cr'x;y");
  INATable* pi = Table(Source(strTable, {Decl(L"i`d'x;", NA_IT_I4, 4, kPrimary, false),
                                         Decl(L"v'al`; DROP TABLE x", NA_IT_TEXTE, 11, kUnique)}));
  ASSERT_NE(pi, nullptr);
  CStandInContext clContext(17, 1);
  ASSERT_EQ(pi->bHCreation(&clContext, nullptr), 1) << ErrorOf(pi, &clContext);
  EXPECT_TRUE(bExists(strTable));
  long long n = -1;
  ASSERT_TRUE(m_other.Number(
      "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = " +
          Literal(strTable) + " AND COLUMN_NAME IN (" + Literal("i`d'x;") + ", " +
          Literal("v'al`; DROP TABLE x") + ")",
      &n))
      << m_other.Error();
  EXPECT_EQ(n, 2);
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strTable) + " VALUES (9, 'nine')"), 0u);
  EXPECT_TRUE(bReadsARow(pi, &clContext, L"i`d'x;")) << ErrorOf(pi, &clContext);
  EXPECT_EQ(pi->llGetRecNum(&clContext), 9);
  EXPECT_EQ(pi->bHFerme(&clContext), 1);
  ASSERT_EQ(pi->bHCreationSiInexistant(&clContext, kReadWrite, nullptr), 1)
      << ErrorOf(pi, &clContext);
  EXPECT_EQ(Rows(strTable), 1);
  EXPECT_EQ(
      m_piDriver->bSupprimeFichier(&clContext, m_piHost, Wide(strTable).c_str(), m_sources.back()),
      1)
      << LastError();
  EXPECT_FALSE(bExists(strTable));
}

// ---------------------------------------------------------------------------
// Descriptions no column expresses

TEST_F(TableCreation, ADescriptionNoColumnCanExpressIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::vector<StandInItemDecl> items;
    const char* item;  // the item the error names
  };
  StandInItemDecl array = kqtest::ItemDecl(L"arr", NA_IT_I4, 4, 3);
  const Case cases[] = {
      {"an item of no type", {Decl(L"id", NA_IT_I4, 4), Decl(L"none", NA_IT_EMPTY, 4)}, "none"},
      {"an item type beyond the map", {Decl(L"id", NA_IT_I4, 4), Decl(L"odd", 40, 4)}, "odd"},
      {"an enumeration, which no record column holds",
       {Decl(L"id", NA_IT_I4, 4), Decl(L"kind", NA_IT_ENUMERATION, 4)},
       "kind"},
      {"a combination, which no record column holds",
       {Decl(L"id", NA_IT_I4, 4), Decl(L"flags", NA_IT_COMBINAISON, 4)},
       "flags"},
      {"an array", {Decl(L"id", NA_IT_I4, 4), array}, "arr"},
      {"a decimal wider than 38 digits", {Decimal(L"wide", 20, 35, 5)}, "wide"},
      {"more decimals than a column keeps", {Decimal(L"fine", 20, 2, 31)}, "fine"},
      {"two primary keys",
       {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"id2", NA_IT_I4, 4, kPrimary, false)},
       "id2"},
      {"two automatic identifiers",
       {Decl(L"id", NA_IT_IDAUTO, 8, kPrimary, false), Decl(L"id2", NA_IT_IDAUTO4, 4, kUnique)},
       "id2"},
      {"a memo as a key",
       {Decl(L"id", NA_IT_I4, 4), Decl(L"note", NA_IT_MEMOTEXTE, 8, kUnique)},
       "note"},
      {"a memo in a composed key",
       {Decl(L"id", NA_IT_I4, 4), Decl(L"blob", NA_IT_MEMOBINAIRE, 8),
        Decl(L"k", NA_IT_BINAIRE, 12, kComposed | kDuplicates, true, {L"id", L"blob"})},
       "k"},
      {"a composed key without components",
       {Decl(L"id", NA_IT_I4, 4), Decl(L"k", NA_IT_BINAIRE, 4, kComposed | kUnique)},
       "k"},
  };
  const std::string strTable = Name("kqcr_refused");
  ASSERT_EQ(m_other.Run("CREATE TABLE " + Ident(strTable) + " (id INT PRIMARY KEY)"), 0u);
  ASSERT_EQ(m_other.Run("INSERT INTO " + Ident(strTable) + " VALUES (1), (2)"), 0u);
  const std::string strMissing = Name("kqcr_missing");
  int nContext = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CStandInContext clContext(++nContext, 1);
    // A replacement keeps the table it would have dropped.
    INATable* pi = Table(Source(strTable, c.items));
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->bHCreation(&clContext, nullptr), 0);
    EXPECT_EQ(CodeOf(pi, &clContext), kCannotCreateItem) << ErrorOf(pi, &clContext);
    EXPECT_NE(ErrorOf(pi, &clContext).find(c.item), std::string::npos) << ErrorOf(pi, &clContext);
    EXPECT_EQ(Rows(strTable), 2);
    // Nor is a missing table made.
    INATable* piMissing = Table(Source(strMissing, c.items));
    ASSERT_NE(piMissing, nullptr);
    EXPECT_EQ(piMissing->bHCreationSiInexistant(&clContext, kReadWrite, nullptr), 0);
    EXPECT_EQ(CodeOf(piMissing, &clContext), kCannotCreateItem) << ErrorOf(piMissing, &clContext);
    EXPECT_FALSE(bExists(strMissing));
    // The failed creation left no data access: the context never opened it.
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    EXPECT_EQ(piMissing->bHLitxxx(&clContext, L"id", NA_PARSE_FIRST, 0, NA_LOCK_NONE, &eGot, 0), 0);
    EXPECT_EQ(CodeOf(piMissing, &clContext), 19u);
    Release(pi);
    Release(piMissing);
  }
}

// ===========================================================================
// In process: a transaction aborted by a lost link

// A connection that is always open and keeps what it is sent.
class RecordingConnection : public CNAConnectionDescription {
 public:
  explicit RecordingConnection(INAConnectionDescription* piHost)
      : CNAConnectionDescription(L"Connection=recording", piHost) {
    _SetQuotes(L"`", L"`");
  }
  int bOpen(CNAError*) override { return 1; }
  int bIsOpen() const override { return 1; }
  int bClose(CNAError*) override { return 1; }
  void _InitZB2NativeType() override {}
  CNATransactionBase* pclAllocTransaction() override { return new CNATransaction(this); }
  int bExecuteQueryNoResult(CNAError*, const wchar_t* pszQuery) override {
    sent.emplace_back(pszQuery);
    return 1;
  }
  std::vector<std::wstring> sent;
};

class TableCreationInProcess : public kqtest::BoundFrameworkTest {};

TEST_F(TableCreationInProcess, ATransactionEndedByALostLinkStillRefusesEveryDDLAndNothingIsSent) {
  kqtest::HostConnectionFake clHost;
  auto* pclConnection = new RecordingConnection(&clHost);
  pclConnection->AddRef();
  auto* pclError = new CNAError;
  pclError->AddRef();
  {
    kqtest::StandInSource clSource({Decl(L"id", NA_IT_I4, 4, kPrimary, false)});
    auto* pclAccess = new CNADataAccess(clSource.p, pclConnection, pclError);
    pclAccess->AddRef();
    ASSERT_EQ(pclConnection->bTransactionBegin(pclError, L"T"), 1);
    pclConnection->_AbortTransaction(2013, L"Lost connection to server during query");
    ASSERT_EQ(pclConnection->_bTransactionAborted(nullptr), 1);
    for (int nCall = 0; nCall < 3; ++nCall) {
      SCOPED_TRACE(nCall);
      pclError->Reset();
      const int b = nCall == 0   ? pclAccess->bHCreation(nullptr, 1)
                    : nCall == 1 ? pclAccess->bHCreationSiInexistant(kReadWrite, nullptr)
                                 : pclAccess->bSupprimeFichier();
      EXPECT_EQ(b, 0);
      EXPECT_EQ(pclError->dwGetErrorId(), kDDLInTransaction);
    }
    EXPECT_EQ(pclConnection->sent, std::vector<std::wstring>{L"BEGIN"});
    // Rolled back, the transaction is over: the DDL goes.
    EXPECT_EQ(pclConnection->bTransactionRollBack(pclError, L"T"), 1);
    pclError->Reset();
    EXPECT_EQ(pclAccess->bSupprimeFichier(), 1);
    ASSERT_FALSE(pclConnection->sent.empty());
    EXPECT_EQ(pclConnection->sent.back(), L"DROP TABLE `file`");
    pclAccess->nRelease();
  }
  pclError->nRelease();
  pclConnection->nRelease();
  EXPECT_EQ(clHost.nOutstanding(), 0);
}

}  // namespace
