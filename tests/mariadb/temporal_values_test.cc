// TIME, YEAR, BIT and fractional DATETIME / TIMESTAMP columns against the
// fixture's server: the table description gives each column an item that
// holds every value of its range (TIME a duration, YEAR and BIT unsigned
// numbers, fractions described to the millisecond the record keeps), and
// each value fetched into its record slot has the bytes of the value the
// server holds and reads back through the value conversion as that value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/na_error.h"
#include "items/convert_variant.h"
#include "items/item_description.h"
#include "kq230/item_type.h"
#include "mariadb/mysql_connection.h"
#include "mariadb/mysql_data_source_description.h"
#include "mariadb/mysql_statement.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/driver_server_fixture.h"
#include "tests/mariadb/server_session.h"
#include "tests/support/utf8_reference.h"
#include "tests/values/bound_values.h"
#include "values/any.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

template <typename T>
std::string Le(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
// The record form of a date-time: the date word, then the milliseconds.
std::string Dt(int y, int mo, int d, int h, int mi, int s, int ms) {
  return Le<uint32_t>((uint32_t(y) << 16) | (uint32_t(mo) << 8) | uint32_t(d)) +
         Le<uint32_t>(uint32_t(h) * 3600000u + uint32_t(mi) * 60000u + uint32_t(s) * 1000u +
                      uint32_t(ms));
}
// Signed milliseconds of a duration.
int64_t Ms(int h, int mi, int s, int ms) {
  return ((int64_t(h) * 60 + mi) * 60 + s) * 1000 + ms;
}

// The columns of the table, with the item each must get.
struct ColumnCase {
  const char* name;
  const char* definition;
  eNA_ITEMTYPE item;
  int size;
  int decimals;
};
const ColumnCase kColumns[] = {
    {"tm", "TIME", NA_IT_TIMELENGHT, 8, 0},
    {"tm3", "TIME(3)", NA_IT_TIMELENGHT, 8, 3},
    {"tm6", "TIME(6)", NA_IT_TIMELENGHT, 8, 3},
    {"yr", "YEAR", NA_IT_UI2, 2, 0},
    {"b1", "BIT(1)", NA_IT_UI1, 1, 0},
    {"b8", "BIT(8)", NA_IT_UI1, 1, 0},
    {"b9", "BIT(9)", NA_IT_UI2, 2, 0},
    {"b32", "BIT(32)", NA_IT_UI4, 4, 0},
    {"b33", "BIT(33)", NA_IT_UI8, 8, 0},
    {"b64", "BIT(64)", NA_IT_UI8, 8, 0},
    {"dt", "DATETIME", NA_IT_DATETIME, 8, 0},
    {"dt3", "DATETIME(3)", NA_IT_DATETIME, 8, 3},
    {"dt6", "DATETIME(6)", NA_IT_DATETIME, 8, 3},
    {"ts2", "TIMESTAMP(2) NULL", NA_IT_DATETIME, 8, 2},
};

// How the server itself gives the number a slot holds.
enum ServerNumber {
  kNone,        // not a number
  kDurationMs,  // signed milliseconds: TRUNCATE(TIME_TO_SEC(c) * 1000, 0)
  kNumber,      // c + 0
};

// One value: its column, its SQL literal, the slot it must give.
struct ValueCase {
  const char* column;
  const char* literal;
  std::string slot;
  ServerNumber number;
};

// Built before the program's leak check takes its measure; every slot fits
// a string's own room, so nothing here is on the heap.
const ValueCase kValues[] = {
  // TIME is a duration: both ends of its range, a day and more, and the
  // last second of a day with its last digit.
  {"tm", "'-838:59:59'", Le<int64_t>(-Ms(838, 59, 59, 0)), kDurationMs},
  {"tm", "'838:59:59'", Le<int64_t>(Ms(838, 59, 59, 0)), kDurationMs},
  {"tm", "'24:00:00'", Le<int64_t>(Ms(24, 0, 0, 0)), kDurationMs},
  {"tm", "'23:59:59'", Le<int64_t>(Ms(23, 59, 59, 0)), kDurationMs},
  {"tm", "'00:00:00'", Le<int64_t>(0), kDurationMs},
  {"tm", "'-00:00:01'", Le<int64_t>(-1000), kDurationMs},
  // Fractions to the millisecond, negative ones too.
  {"tm3", "'-00:00:01.500'", Le<int64_t>(-1500), kDurationMs},
  {"tm3", "'-838:59:59.999'", Le<int64_t>(-Ms(838, 59, 59, 999)), kDurationMs},
  {"tm3", "'12:34:56.789'", Le<int64_t>(Ms(12, 34, 56, 789)), kDurationMs},
  {"tm6", "'01:02:03.456789'", Le<int64_t>(Ms(1, 2, 3, 456)), kDurationMs},
  // YEAR is its number.
  {"yr", "'0000'", Le<uint16_t>(0), kNumber},
  {"yr", "1901", Le<uint16_t>(1901), kNumber},
  {"yr", "2024", Le<uint16_t>(2024), kNumber},
  {"yr", "2155", Le<uint16_t>(2155), kNumber},
  // BIT is an unsigned number of the bits, which the client sends most
  // significant byte first.
  {"b1", "b'0'", Le<uint8_t>(0), kNumber},
  {"b1", "b'1'", Le<uint8_t>(1), kNumber},
  {"b8", "b'11111111'", Le<uint8_t>(255), kNumber},
  {"b9", "b'100000001'", Le<uint16_t>(257), kNumber},
  {"b32", "b'10000000000000000000000000000001'", Le<uint32_t>(0x80000001u), kNumber},
  {"b33", "b'100000000000000000000000000000001'", Le<uint64_t>(0x100000001ull), kNumber},
  {"b64", "CAST(18446744073709551615 AS UNSIGNED)", Le<uint64_t>(UINT64_MAX), kNumber},
  {"b64", "b'1000000000000000000000000000000000000000000000000000000000000000'",
   Le<uint64_t>(0x8000000000000000ull), kNumber},
  // Date-times keep their fraction to the millisecond.
  {"dt", "'2024-02-29 13:45:07'", Dt(2024, 2, 29, 13, 45, 7, 0), kNone},
  {"dt3", "'2024-02-29 13:45:07.125'", Dt(2024, 2, 29, 13, 45, 7, 125), kNone},
  {"dt6", "'9999-12-31 23:59:59.999999'", Dt(9999, 12, 31, 23, 59, 59, 999), kNone},
  {"dt6", "'2024-02-29 00:00:00.000999'", Dt(2024, 2, 29, 0, 0, 0, 0), kNone},
  {"ts2", "'2038-01-19 03:14:07.99'", Dt(2038, 1, 19, 3, 14, 7, 990), kNone},
};

class TemporalValues : public DriverServerTest {
 protected:
  TemporalValues() : DriverServerTest(L"Connection=temporal") {}
  void TearDown() override {
    for (CMySQLStatementSQL* p : m_statements) p->nRelease();
    m_statements.clear();
    for (CMySQLDataSourceDescription* p : m_descriptions) EXPECT_EQ(p->nExternalRelease(), 0);
    m_descriptions.clear();
    DriverServerTest::TearDown();
  }

  // The table of every column, one row per value case (k from 1), the
  // other columns NULL.
  void CreateValuesTable(const std::string& table) {
    std::string body = "k INT PRIMARY KEY";
    for (const ColumnCase& c : kColumns) body += std::string(", ") + c.name + " " + c.definition;
    CreateTable(table, body);
    int k = 1;
    for (const ValueCase& v : kValues) {
      ASSERT_TRUE(m_session.bRun("INSERT INTO " + table + " (k, " + v.column + ") VALUES (" +
                                 std::to_string(k++) + ", " + v.literal + ")"))
          << v.column << " " << v.literal;
    }
  }

  CMySQLDataSourceDescription* Describe(const std::string& table) {
    auto* p = new CMySQLDataSourceDescription(m_session.pclConnection(), m_pclError);
    p->ExternalAddRef();
    m_descriptions.push_back(p);
    EXPECT_EQ(p->bInitDataSourceDescriptionFromDB(Widen(table).c_str(), 0), 1)
        << Utf8(m_pclError->StringDump().pszGet());
    return p;
  }

  CMySQLStatementSQL* Execute(const std::string& sql) {
    CMySQLStatementSQL* p =
        CMySQLStatementSQL::s_pclAllocStatementSQL(m_session.pclConnection(), m_pclError);
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return nullptr;
    p->AddRef();
    m_statements.push_back(p);
    EXPECT_EQ(p->bExecuteDirect(Widen(sql).c_str(), nullptr, 0), 1)
        << sql << ": " << Utf8(m_pclError->StringDump().pszGet());
    return p;
  }

  std::vector<CMySQLStatementSQL*> m_statements;
  std::vector<CMySQLDataSourceDescription*> m_descriptions;
};

TEST_F(TemporalValues, TheTableDescriptionGivesEachColumnAnItemThatHoldsItsRange) {
  CreateValuesTable("kq_tv_describe");
  CMySQLDataSourceDescription* p = Describe("kq_tv_describe");
  for (const ColumnCase& c : kColumns) {
    SCOPED_TRACE(c.definition);
    CNAItemDescription* pclItem = p->pclNAGetItem(Widen(c.name).c_str(), 0);
    ASSERT_NE(pclItem, nullptr);
    EXPECT_EQ(pclItem->eNAGetItemType(), c.item);
    EXPECT_EQ(pclItem->nGetItemSize(), c.size);
    EXPECT_EQ(pclItem->nGetDecimalPart(), c.decimals);
  }
}

TEST_F(TemporalValues, AResultSetGivesEachColumnTheItemOfTheTableDescription) {
  CreateValuesTable("kq_tv_result");
  CMySQLStatementSQL* p = Execute("SELECT * FROM kq_tv_result");
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    const ColumnCase& c = kColumns[i];
    SCOPED_TRACE(c.definition);
    CNAColumnSQL* pclColumn = p->pclGetNAColumnSQL(static_cast<int>(i) + 1);
    ASSERT_NE(pclColumn, nullptr);
    EXPECT_EQ(pclColumn->eGetItemType(), c.item);
    EXPECT_EQ(pclColumn->nGetItemSize(), c.size);
    EXPECT_EQ(pclColumn->nGetDecimalDigits(), c.decimals);
  }
}

TEST_F(TemporalValues, EachValueFillsItsSlotAndReadsBackAsTheServersValue) {
  CreateValuesTable("kq_tv_values");
  CMySQLDataSourceDescription* pclTable = Describe("kq_tv_values");
  int k = 1;
  for (const ValueCase& v : kValues) {
    const int nRow = k++;
    SCOPED_TRACE(std::string(v.column) + " " + v.literal);
    CNAItemDescription* pclItem = pclTable->pclNAGetItem(Widen(v.column).c_str(), 0);
    ASSERT_NE(pclItem, nullptr);
    const std::string where = " FROM kq_tv_values WHERE k = " + std::to_string(nRow);
    CMySQLStatementSQL* p = Execute(std::string("SELECT ") + v.column + where);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->bFetch(0), 1);
    ASSERT_FALSE(p->bIsEndOfData());

    // The column's slot in the record, as the columns drive their holders.
    std::string slot(static_cast<size_t>(pclItem->nGetItemSize()), '\xAB');
    auto* h = new CNAConvertVariant(m_pclError, m_session.pclConnection());
    h->AddRef();
    ASSERT_TRUE(h->bInitTypeVariant(NA_VT_BUFFER, reinterpret_cast<unsigned char*>(slot.data()),
                                    static_cast<unsigned int>(slot.size()),
                                    pclItem->eGetItemVXType()));
    h->SetItemDesc(pclItem, pclItem);
    m_pclError->Reset();
    EXPECT_EQ(p->bGetValue(h, 0, 0), 1) << Utf8(m_pclError->StringDump().pszGet());
    EXPECT_EQ(slot, v.slot);

    // Back through the value conversion: a value of the item's language
    // type with the slot's bytes.
    CAny value;
    EXPECT_TRUE(h->bGetValue(&value));
    EXPECT_EQ(value.nGetTypeCode(), pclItem->eGetItemVXType());
    EXPECT_FALSE(value.bIsNull());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.pbyGetValeur()), v.slot.size()),
              v.slot);
    h->SetItemDesc(nullptr, nullptr);
    h->nRelease();

    if (v.number != kNone) {
      // The server's own number of the value, against the slot's.
      const std::string expr = v.number == kDurationMs
                                   ? std::string("TRUNCATE(TIME_TO_SEC(") + v.column + ") * 1000, 0)"
                                   : std::string(v.column) + " + 0";
      const std::vector<std::string> cells = m_session.FirstCells("SELECT " + expr + where);
      ASSERT_EQ(cells.size(), 1u);
      std::string held;
      if (v.number == kDurationMs) {
        int64_t ll;
        std::memcpy(&ll, v.slot.data(), 8);
        held = std::to_string(ll);
      } else {
        uint64_t n = 0;
        std::memcpy(&n, v.slot.data(), v.slot.size());
        held = std::to_string(n);
      }
      EXPECT_EQ(held, cells[0]);
    }
  }
}

TEST_F(TemporalValues, DefaultsOfTheseColumnsAreReadAsTheirValues) {
  CreateTable("kq_tv_defaults",
              "k INT PRIMARY KEY, tm TIME DEFAULT '-24:00:00', yr YEAR DEFAULT 2155, "
              "bt BIT(9) DEFAULT b'100000001'");
  CMySQLDataSourceDescription* p = Describe("kq_tv_defaults");
  struct Case {
    const wchar_t* name;
    std::string bytes;
  } const cases[] = {
      {L"tm", Le<int64_t>(-Ms(24, 0, 0, 0))},
      {L"yr", Le<uint16_t>(2155)},
      {L"bt", Le<uint16_t>(257)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    CNAItemDescription* pclItem = p->pclNAGetItem(c.name, 0);
    ASSERT_NE(pclItem, nullptr);
    CAny* pv = pclItem->pclGetDefaultValue(0);
    ASSERT_NE(pv, nullptr);
    ASSERT_FALSE(pv->bIsNull());
    EXPECT_EQ(pv->nGetTypeCode(), pclItem->eGetItemVXType());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pv->pbyGetValeur()), c.bytes.size()),
              c.bytes);
  }
}

}  // namespace
}  // namespace kqtest
