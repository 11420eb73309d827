// The keys of the record cache's column indexes against the server's own
// order: per case a column of one type on the fixture's server, its values
// (NULLs among them) put in out of order, the rows read back through the
// driver's statement into the record as a browse reads them, and a key
// built from each row's slot. The keys sorted with memcmp, ties by row
// number, must give MariaDB's ORDER BY of the same column, ascending and
// (walked backwards) descending, row for row. Memo keys, built from the
// row's memo holder, tie on their first 32 characters as ORDER BY LEFT(v,
// 32) does, and no further.
//
// Before that the test shows that its check can fail: keys built the way
// the record cache keyed columns before (through a language value, flags
// 0x2800) put a NULL integer among the values as 0 and a general_ci text in
// binary order, and the check catches both.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "items/item_description.h"
#include "statements/index_fixed_size_item.h"
#include "statements/index_item.h"
#include "statements/index_key_form.h"
#include "statements/index_memo.h"
#include "items/convert_variant.h"
#include "items/record_value_interface.h"
#include "statements/record_buffer.h"
#include "tests/mariadb/client_library.h"
#include "tests/statements/statement_test_support.h"
#include "tests/support/utf8_reference.h"
#include "values/any.h"
#include "values/index_key.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// One column's case: its SQL type and its values as SQL literals ("NULL"
// for NULL), inserted in this order (row numbers 0, 1, ...).
struct KeyCase {
  const char* name;
  const char* type;
  std::vector<const char*> values;
};

// Latin-1 and ASCII texts whose order differs between a binary collation,
// general_ci and a plain code-point order: case, accents, letters that
// general_ci keeps apart (Ø, Æ, Ð, Þ), ß as s, ÿ as y, µ, signs, blanks at
// the end (equal under PAD SPACE) and a tab (below a blank).
const std::vector<const char*> kLatinTexts = {
    "'b'",  "'A'",  "'\xC3\xA1'",  "'a'",     "'\xC3\x80'", "NULL",      "'\xC3\x85'",
    "'\xC3\xA6'", "'\xC3\x86'", "'ae'", "'\xC3\x9F'",  "'s'", "'S'",  "'ss'", "'\xC3\xB8'",
    "'\xC3\x98'", "'o'", "'\xC3\x96'", "'\xC3\xB0'", "'\xC3\x90'", "'d'", "'\xC3\xBE'",
    "'\xC3\x9E'", "'t'", "'\xC3\xBF'", "'y'", "'Y'", "'\xC2\xB5'", "'\xC3\x97'", "'\xC3\xB7'",
    "'\xC2\xBF'", "'\xC2\xAA'", "'a '", "'a\t'", "''", "' '", "'e'", "'\xC3\xA9'",
    "'\xC3\x89'", "'\xC3\xAB'", "'z'", "'Z'", "'_'", "'^'", "'['", "NULL", "'1'", "'10'",
    "'9'", "'~'", "'A\xC3\x9F'", "'As'", "'a\xC3\xA9'", "'AE'", "'\xC3\xBF '",
};

const KeyCase kCases[] = {
    {"tinyint", "TINYINT", {"5", "-128", "NULL", "127", "-1", "0", "NULL", "1"}},
    {"smallint", "SMALLINT", {"300", "-32768", "NULL", "32767", "-1", "0", "-300"}},
    {"int", "INT", {"7", "-2147483648", "NULL", "2147483647", "-1", "0", "NULL", "-7", "7"}},
    {"bigint", "BIGINT",
     {"42", "-9223372036854775808", "NULL", "9223372036854775807", "-1", "0", "-42", "NULL",
      "4294967296", "-4294967296"}},
    {"tinyint unsigned", "TINYINT UNSIGNED", {"128", "0", "NULL", "255", "127", "1"}},
    {"smallint unsigned", "SMALLINT UNSIGNED", {"32768", "0", "NULL", "65535", "32767"}},
    {"int unsigned", "INT UNSIGNED",
     {"2147483648", "0", "NULL", "4294967295", "2147483647", "1", "NULL"}},
    {"bigint unsigned", "BIGINT UNSIGNED",
     {"9223372036854775808", "0", "NULL", "18446744073709551615", "9223372036854775807", "1"}},
    {"decimal(12,2)", "DECIMAL(12,2)",
     {"123.45", "-9999999999.99", "NULL", "9999999999.99", "-0.01", "0", "0.01", "-123.45", "100",
      "-100", "NULL", "123.45"}},
    {"decimal(30,5)", "DECIMAL(30,5)",
     {"1e20", "-1e20", "NULL", "0.00001", "-0.00001", "0", "12345678901234567890.12345",
      "-12345678901234567890.12345"}},
    {"double", "DOUBLE",
     {"1.5", "-1e300", "NULL", "1e300", "-0.5", "0", "-2.25", "0.001", "-0.001", "1e-300"}},
    {"time(3)", "TIME(3)",
     {"'12:00:00'", "'-838:59:59'", "NULL", "'838:59:59'", "'-00:00:00.001'", "'00:00:00'",
      "'00:00:00.001'", "'-12:00:00'"}},
    {"year", "YEAR", {"2024", "1901", "NULL", "2155", "1999", "2000"}},
    {"date", "DATE",
     {"'2024-02-29'", "'1000-01-01'", "NULL", "'9999-12-31'", "'1970-01-01'", "'2024-02-28'",
      "'2023-12-31'"}},
    {"datetime(3)", "DATETIME(3)",
     {"'2024-01-15 12:00:00.000'", "'2024-01-15 12:00:00.001'", "NULL", "'1000-01-01 00:00:00'",
      "'9999-12-31 23:59:59.999'", "'2024-01-15 11:59:59.999'", "'2024-01-14 23:00:00'",
      "NULL"}},
    {"varbinary", "VARBINARY(8)",
     {"x'6100'", "x''", "NULL", "x'00'", "x'61'", "x'610000'", "x'6101'", "x'FF'", "x'FF00FF'",
      "x'0000'", "x'60FF'"}},
    {"binary", "BINARY(3)", {"x'61'", "x''", "NULL", "x'00'", "x'FFFFFF'", "x'6100'", "x'0001'"}},
    {"utf8mb4_bin", "VARCHAR(12) COLLATE utf8mb4_bin", kLatinTexts},
    {"utf8mb4_general_ci", "VARCHAR(12) COLLATE utf8mb4_general_ci", kLatinTexts},
    {"latin1_bin", "VARCHAR(12) CHARACTER SET latin1 COLLATE latin1_bin", kLatinTexts},
    // Characters beyond U+FFFF (two UTF-16 units) among those of E000-FFFF:
    // a binary collation orders them by code point, above the rest.
    {"utf8mb4_bin beyond U+FFFF", "VARCHAR(12) COLLATE utf8mb4_bin",
     {"'\xF0\x9F\x98\x80'", "'\xEE\x80\x80'", "'z'", "'\xEF\xBC\xA1'", "NULL",
      "'\xF0\x90\x80\x80'", "'\xEF\xBF\xBD'", "'a\xF0\x9F\x98\x80'", "'a'",
      "'a\xEE\x80\x80'", "'\xED\x9F\xBF'", "'\xF4\x8F\xBF\xBF'", "'a\xF0\x9F\x98\x80" "b'"}},
};

// A built key and its row.
struct BuiltKey {
  std::vector<unsigned char> key;
  IndexRowNumber row;
};

// The row numbers in the keys' order: memcmp, then the row number as the
// tree compares it.
std::vector<IndexRowNumber> KeyOrder(std::vector<BuiltKey> keys) {
  std::stable_sort(keys.begin(), keys.end(), [](const BuiltKey& a, const BuiltKey& b) {
    int n = IndexKey_nCompareKeys(a.key.data(), b.key.data(), static_cast<unsigned int>(a.key.size()));
    if (n == 0) n = IndexKey_nCompareRowNumbers(&a.row, &b.row, kIndexRowNumberSize);
    return n < 0;
  });
  std::vector<IndexRowNumber> rows;
  for (const BuiltKey& k : keys) rows.push_back(k.row);
  return rows;
}

std::string Show(const std::vector<IndexRowNumber>& rows) {
  std::string s;
  for (IndexRowNumber n : rows) s += std::to_string(n) + " ";
  return s;
}

class IndexKeysServerTest : public StatementServerTest {
 protected:
  void SetUp() override {
    StatementServerTest::SetUp();
    if (HasFatalFailure()) return;
    // The server hands its database-engine interface to the driver object;
    // general_ci texts are mapped by its text-sorting service.
    ASSERT_EQ(m_pclDriver->bSetZB(Control().piGetZBForNA()), 1);
    ASSERT_NE(CZBConvertKey::piGetZBForNA(), nullptr);
  }

  // The case's table, made afresh: id is the row number.
  void MakeTable(const KeyCase& c, const std::string& table) {
    CreateTable(table, std::string("id INT NOT NULL PRIMARY KEY, v ") + c.type + " NULL");
    if (HasFatalFailure()) return;
    std::string sql = "INSERT INTO " + table + " (id, v) VALUES ";
    for (size_t i = 0; i < c.values.size(); ++i)
      sql += (i ? ", (" : "(") + std::to_string(i) + ", " + c.values[i] + ")";
    ASSERT_TRUE(Run(sql));
  }

  // MariaDB's order of the rows, as their row numbers.
  std::vector<IndexRowNumber> ServerOrder(const std::string& table, const char* orderBy) {
    std::vector<IndexRowNumber> rows;
    for (const Row& r : ClientRows("SELECT id FROM " + table + " ORDER BY " + orderBy))
      rows.push_back(static_cast<IndexRowNumber>(std::stoul(r.at(0).value())));
    return rows;
  }

  // Reads every row through a browse of the table by id into the record,
  // and hands each row's buffer and number to build.
  template <class Build>
  void ReadRows(const std::wstring& table, Build build) {
    ASSERT_TRUE(OpenTable(table));
    CNAStatement* s = NewStatement();
    CNACommand* pclCommand = BuildSelect(s, L"id", 1);
    ASSERT_NE(pclCommand, nullptr);
    m_pclError->Reset();
    ASSERT_EQ(s->bExecute(0, 0), 1) << ErrorDump();
    ASSERT_EQ(s->bFetch(NA_PARSE_FIRST, 0, 1, nullptr), 1) << ErrorDump();
    while (!s->HEndehors()) {
      const auto* pclBuffer = static_cast<const CNAZBRecord*>(m_pclRecord->pclGetNAZBRecord());
      ASSERT_NE(pclBuffer, nullptr);
      build(pclBuffer, static_cast<IndexRowNumber>(s->llGetCurrentRow()));
      ASSERT_EQ(s->bFetch(NA_PARSE_NEXT, 0, 1, nullptr), 1) << ErrorDump();
    }
  }

  // Gives back what OpenTable and ReadRows made, for the next case.
  void CloseTable() {
    for (CNAStatement* p : m_statements) {
      p->DetachDataAccess();
      EXPECT_EQ(p->nRelease(), 0) << "a statement kept alive";
    }
    m_statements.clear();
    for (CNACommand* p : m_commands) p->nRelease();
    m_commands.clear();
    if (m_pclRecord != nullptr) {
      EXPECT_EQ(m_pclRecord->nRelease(), 0);
    }
    m_pclRecord = nullptr;
    if (m_pclDescription != nullptr) m_pclDescription->nExternalRelease();
    m_pclDescription = nullptr;
    if (m_pclAccess != nullptr) m_pclAccess->nRelease();
    m_pclAccess = nullptr;
  }

  // The value column's description.
  CNAItemDescription* ValueItem() { return m_pclDescription->pclGetItem(1); }
};

TEST_F(IndexKeysServerTest, TheCheckCatchesKeysBuiltThroughALanguageValueAsBefore) {
  struct Old {
    const char* name;
    const char* type;
    std::vector<const char*> values;
    unsigned int nKeySize;
  };
  const Old cases[] = {
      {"a NULL integer as 0", "INT", {"5", "-3", "NULL", "0", "7"}, 4},
      {"a general_ci text in binary order", "VARCHAR(12) COLLATE utf8mb4_general_ci",
       {"'b'", "'A'", "'a'", "'B'", "NULL"}, 40},
  };
  for (const Old& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "kq_index_keys_old";
    MakeTable({c.name, c.type, c.values}, table);
    std::vector<BuiltKey> keys;
    ReadRows(L"kq_index_keys_old", [&](const CNAZBRecord* pclBuffer, IndexRowNumber nRow) {
      CNAItemDescription* pclItem = ValueItem();
      CAny v;
      pclBuffer->GetItemValue(&v, pclItem);
      if (!pclBuffer->bItemValueDefined(pclItem)) v.SetNull(true);
      BuiltKey k{std::vector<unsigned char>(c.nKeySize), nRow};
      CConvertKey::nConvertKeyAndGetSize(&v, k.key.data(), c.nKeySize, pclItem->eGetItemVXType(),
                                         0x2800, 0, 0);
      keys.push_back(std::move(k));
    });
    if (HasFatalFailure()) return;
    EXPECT_NE(Show(KeyOrder(keys)), Show(ServerOrder(table, "v, id")));
    CloseTable();
  }
}

TEST_F(IndexKeysServerTest, KeysSortAsTheServersOrderByBothWays) {
  for (const KeyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string table = "kq_index_keys";
    MakeTable(c, table);
    if (HasFatalFailure()) return;
    std::vector<BuiltKey> keys;
    CIndexFixedSizeItem clFixed;
    CIndexItem clItem;
    unsigned int nKeySize = 0;
    ReadRows(L"kq_index_keys", [&](const CNAZBRecord* pclBuffer, IndexRowNumber nRow) {
      if (nKeySize == 0) {
        CNAItemDescription* pclItem = ValueItem();
        if (clFixed.bInit(pclItem))
          nKeySize = clFixed.nGetKeySize();
        else if (clItem.bInit(pclItem))
          nKeySize = clItem.nGetKeySize();
        ASSERT_NE(nKeySize, 0u) << "item type " << pclItem->eNAGetItemType();
      }
      BuiltKey k{std::vector<unsigned char>(nKeySize, 0xEE), nRow};
      if (clFixed.nGetKeySize() != 0)
        clFixed.BuildKey(pclBuffer, k.key.data());
      else
        clItem.BuildKey(pclBuffer, k.key.data());
      keys.push_back(std::move(k));
    });
    if (HasFatalFailure()) return;
    ASSERT_EQ(keys.size(), c.values.size());
    std::vector<IndexRowNumber> ascending = KeyOrder(keys);
    EXPECT_EQ(Show(ascending), Show(ServerOrder(table, "v, id")));
    std::reverse(ascending.begin(), ascending.end());
    EXPECT_EQ(Show(ascending), Show(ServerOrder(table, "v DESC, id DESC")));
    CloseTable();
  }
}

TEST_F(IndexKeysServerTest, MemoKeysFromTheRowsHoldersTieOnTheirFirst32Characters) {
  // Memos of more than 32 characters: rows 0, 2 and 4 share their first 32
  // (case aside, under general_ci) and differ after them; the others differ
  // inside them. A Unicode memo's 64 key bytes are 32 UTF-16 units.
  const std::string x32(32, 'x'), X32(32, 'X');
  const std::vector<std::string> memos = {
      x32 + "c" + std::string(3000, 'z'), "xw", X32 + "b", "y\xC3\xA9", x32 + "a", "NULL",
      "\xC3\xBF", x32.substr(0, 31) + "w" + std::string(100, 'q')};
  CreateTable("kq_index_keys_memo", "id INT NOT NULL PRIMARY KEY, v TEXT COLLATE utf8mb4_general_ci");
  std::string sql = "INSERT INTO kq_index_keys_memo (id, v) VALUES ";
  for (size_t i = 0; i < memos.size(); ++i)
    sql += (i ? ", (" : "(") + std::to_string(i) + ", " +
           (memos[i] == "NULL" ? memos[i] : "'" + memos[i] + "'") + ")";
  ASSERT_TRUE(Run(sql));
  CIndexMemo clMemo;
  std::vector<BuiltKey> keys;
  ReadRows(L"kq_index_keys_memo", [&](const CNAZBRecord*, IndexRowNumber nRow) {
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(L"v");
    ASSERT_NE(pclColumn, nullptr);
    if (clMemo.nGetKeySize() == 0) {
      ASSERT_EQ(clMemo.bInit(ValueItem()), 1);
    }
    CNAConvertVariant* pclHolder =
        m_pclRecord->pclGetCurrentRecordNoRef()->pclGetMemoValueNoRef(pclColumn->nGetMemoIndice());
    ASSERT_NE(pclHolder, nullptr);
    const bool bPresent = !pclHolder->bIsNull() && pclHolder->eGetVarType() != NA_VT_EMPTY;
    BuiltKey k{std::vector<unsigned char>(clMemo.nGetKeySize(), 0xEE), nRow};
    clMemo.BuildKey(bPresent ? pclHolder->pGetData() : nullptr,
                    bPresent ? pclHolder->nGetUtilDataSize() : 0, bPresent, k.key.data());
    keys.push_back(std::move(k));
  });
  if (HasFatalFailure()) return;
  std::vector<IndexRowNumber> ascending = KeyOrder(keys);
  EXPECT_EQ(Show(ascending), Show(ServerOrder("kq_index_keys_memo", "LEFT(v, 32), id")));
  EXPECT_NE(Show(ascending), Show(ServerOrder("kq_index_keys_memo", "v, id")))
      << "the memos do not tie on their prefix";
  std::reverse(ascending.begin(), ascending.end());
  EXPECT_EQ(Show(ascending), Show(ServerOrder("kq_index_keys_memo", "LEFT(v, 32) DESC, id DESC")));
}

TEST_F(IndexKeysServerTest, TheTableDescriptionTellsEachTextColumnsCollation) {
  CreateTable("kq_index_keys_collations",
              "id INT NOT NULL PRIMARY KEY, general VARCHAR(4) COLLATE utf8mb4_general_ci,"
              " bin VARCHAR(4) COLLATE utf8mb4_bin, latin VARCHAR(4) CHARACTER SET latin1,"
              " memo TEXT COLLATE utf8mb4_unicode_ci, n INT");
  ASSERT_TRUE(OpenTable(L"kq_index_keys_collations"));
  struct Case {
    int item;
    int ignoresCase;
    int ignoresAccents;
  };
  const Case cases[] = {{1, 1, 1}, {2, 0, 0}, {3, 1, 1}, {4, 1, 1}, {5, 0, 0}};
  for (const Case& c : cases) {
    CNAItemDescription* pclItem = m_pclDescription->pclGetItem(c.item);
    SCOPED_TRACE(Utf8(pclItem->pszGetName()));
    EXPECT_EQ(pclItem->bTextIgnoresCase(), c.ignoresCase);
    EXPECT_EQ(pclItem->bTextIgnoresAccents(), c.ignoresAccents);
  }
}

}  // namespace
}  // namespace kqtest
