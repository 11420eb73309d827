// Slot writers on the server's own cells: a table of every column type the
// driver maps (items/sql_type_map, the back end's conversion), at its
// extremes, zero dates, 4-byte characters, a NUL inside a text and NULL, is
// selected through the MariaDB back end's statement; each cell is written
// into a slot of the item the back end gives its column, once by the
// column's slot writer and once by the holder's road, at the item's size and
// at a size that cuts it. Both must leave the same bytes, used length, NULL
// mark and answer; the value read back from the writer's slot must be the
// client library's own cell (dates and date-times in the record's digits,
// zero dates empty); and the
// writers must have taken the cells of the common types themselves.
// (kqhost_type_matrix_test compares the whole driver's records, now written
// by these writers, with the mariadb client's --batch output.)
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "items/convert_variant.h"
#include "items/item_description.h"
#include "items/slot_writer.h"
#include "mariadb/mysql_connection.h"
#include "mariadb/mysql_statement.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/driver_server_fixture.h"
#include "tests/mariadb/server_session.h"
#include "tests/values/bound_values.h"
#include "values/any.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// How the value read back from a slot is written as text, against the
// client's cell.
enum class Shown {
  kNotCompared,
  kSame,      // the client's cell as it stands
  kDate,      // YYYYMMDD (the client's without "-"); the zero date is empty
  kDateTime,  // YYYYMMDDHHMMSSmmm; the zero date-time is empty
};

struct SlotTypeCase {
  const char* name;
  const char* definition;
  std::vector<std::string> values;  // SQL literals, one per row
  Shown shown;
  bool writerTakes;  // a writer takes its non-empty cells itself
};

// The client's cell as the value read back from the record shows it.
std::string AsShown(const std::string& strCell, Shown eShown) {
  if (eShown == Shown::kSame) return strCell;
  if (strCell.rfind("0000-00-00", 0) == 0) return "";
  std::string strDigits;
  for (char c : strCell)
    if (c >= '0' && c <= '9') strDigits += c;
  if (eShown == Shown::kDate) return strDigits;
  strDigits.resize(17, '0');  // the fraction kept to milliseconds
  return strDigits;
}

const SlotTypeCase kSlotTypes[] = {
    {"ti", "TINYINT", {"-128", "127", "0"}, Shown::kSame, true},
    {"tiu", "TINYINT UNSIGNED", {"255", "0", "1"}, Shown::kSame, true},
    {"si", "SMALLINT", {"-32768", "32767", "0"}, Shown::kSame, true},
    {"mi", "MEDIUMINT", {"-8388608", "8388607", "0"}, Shown::kSame, true},
    {"i", "INT", {"-2147483648", "2147483647", "0"}, Shown::kSame, true},
    {"iu", "INT UNSIGNED", {"4294967295", "0", "1"}, Shown::kSame, true},
    {"bi", "BIGINT", {"-9223372036854775808", "9223372036854775807", "0"}, Shown::kSame, true},
    {"biu", "BIGINT UNSIGNED", {"18446744073709551615", "0", "1"}, Shown::kSame, true},
    {"d4", "DECIMAL(4,0)", {"-9999", "9999", "0"}, Shown::kSame, true},
    {"d19", "DECIMAL(19,0)", {"9999999999999999999", "-1", "0"}, Shown::kSame, true},
    {"d102", "DECIMAL(10,2)", {"-12345678.99", "99999999.99", "1.25"}, Shown::kSame, true},
    {"d3010", "DECIMAL(30,10)", {"-12345678901234567890.0123456789", "0.0000000001", "0"}, Shown::kSame, true},
    {"fl", "FLOAT", {"1.5", "-3.40282e38", "0"}, Shown::kNotCompared, true},
    {"db", "DOUBLE", {"-2.25e300", "0.1", "0"}, Shown::kNotCompared, true},
    {"dt", "DATE", {"'2024-02-29'", "'0000-00-00'", "'9999-12-31'"}, Shown::kDate, true},
    {"dtm", "DATETIME", {"'9999-12-31 23:59:59'", "'0000-00-00 00:00:00'", "'1000-01-01 00:00:00'"}, Shown::kDateTime, true},
    {"dtm3", "DATETIME(3)", {"'2024-02-29 12:34:56.789'", "'0000-00-00 00:00:00'",
                             "'9999-12-31 23:59:59.999'"}, Shown::kDateTime, true},
    {"ts", "TIMESTAMP NULL", {"'2038-01-19 03:14:07'", "'0000-00-00 00:00:00'",
                              "'1970-01-01 00:00:01'"}, Shown::kDateTime, true},
    {"tm", "TIME", {"'-838:59:59'", "'838:59:59'", "'00:00:00'"}, Shown::kNotCompared, true},
    {"yr", "YEAR", {"2155", "2000", "1901"}, Shown::kSame, true},
    {"bt", "BIT(9)", {"b'100000001'", "0", "1"}, Shown::kNotCompared, true},
    {"l1", "VARCHAR(20) CHARACTER SET latin1", {"'caf\xC3\xA9 \xC3\xBF'", "'a\\0b'", "'x'"}, Shown::kNotCompared, true},
    {"u8", "VARCHAR(20) CHARACTER SET utf8mb4",
     {"'a\xF0\x9D\x84\x9E\xF0\x9F\x98\x80z'", "'n\\0ul'", "'" + std::string(20, 'z') + "'"}, Shown::kNotCompared, true},
    {"ch", "CHAR(3) CHARACTER SET utf8mb4", {"'xyz'", "'\xE2\x82\xAC'", "'a'"}, Shown::kSame, true},
    {"en", "ENUM('b','a','zz')", {"'zz'", "'a'", "'b'"}, Shown::kSame, true},
    {"se", "SET('x','y','z')", {"'x,z'", "'y'", "'x'"}, Shown::kSame, true},
    {"vb", "VARBINARY(8)", {"x'0001FE'", "x'FF'", "'ab'"}, Shown::kNotCompared, false},
    {"bl", "BLOB", {"x'00FF10'", "'x'", "'y'"}, Shown::kNotCompared, false},
    {"tx", "TEXT CHARACTER SET utf8mb4", {"'t\xF0\x9F\x98\x80xt'", "'a'", "'b'"}, Shown::kNotCompared, false},
    {"d6530", "DECIMAL(65,30)", {"-" + std::string(35, '9') + "." + std::string(30, '9'),
                                 "0." + std::string(29, '0') + "1", "0"}, Shown::kSame, true},
};

class SlotWriterServer : public DriverServerTest {
 protected:
  SlotWriterServer() : DriverServerTest(L"Connection=slot_writers") {}
};

struct RoadResult {
  int answer = 0;
  std::string bytes;
  unsigned int used = 0;
  bool null = false;
  std::string text;  // the value read back, "NULL" for NULL
};

std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r += kDigits[c >> 4];
    r += kDigits[c & 15];
  }
  return r;
}

TEST_F(SlotWriterServer, WritersLeaveTheHoldersBytesForEveryTypeOnTheServersCells) {
  std::string body = "k INT PRIMARY KEY";
  for (const SlotTypeCase& c : kSlotTypes) body += std::string(", ") + c.name + " " + c.definition;
  CreateTable("kq_slot_writer_types", body);
  ASSERT_TRUE(m_session.bRun("SET SESSION sql_mode = ''"));
  for (int r = 0; r < 4; ++r) {
    std::string values = std::to_string(r + 1);
    for (const SlotTypeCase& c : kSlotTypes) values += ", " + (r < 3 ? c.values[r] : "NULL");
    ASSERT_TRUE(m_session.bRun("INSERT INTO kq_slot_writer_types VALUES (" + values + ")"));
  }
  const std::string select = "SELECT * FROM kq_slot_writer_types ORDER BY k";
  const std::vector<ServerSession::Row> rows = m_session.Rows(select);
  ASSERT_EQ(rows.size(), 4u);

  CMySQLStatementSQL* p =
      CMySQLStatementSQL::s_pclAllocStatementSQL(m_session.pclConnection(), m_pclError);
  ASSERT_NE(p, nullptr);
  p->AddRef();
  std::wstring wselect(select.begin(), select.end());
  ASSERT_EQ(p->bExecuteDirect(wselect.c_str(), nullptr, 0), 1) << m_pclError->StringDump().pszGet();
  CMySQLConnection* pclConnection = m_session.pclConnection();
  const unsigned int nCodePage = static_cast<unsigned int>(pclConnection->nGetConnectionCodePage());
  const unsigned int nLanguage = static_cast<unsigned int>(pclConnection->nGetLanguageCodePage());
  std::set<std::string> taken;
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(p->bFetch(0), 1);
    ASSERT_FALSE(p->bIsEndOfData());
    for (size_t i = 0; i < std::size(kSlotTypes); ++i) {
      const SlotTypeCase& c = kSlotTypes[i];
      const int nColumn = static_cast<int>(i) + 1;
      const CNAColumnSQL* col = p->pclGetNAColumnSQL(nColumn);
      ASSERT_NE(col, nullptr);
      const unsigned char* pCell = nullptr;
      unsigned int nCell = 0;
      ASSERT_EQ(p->bGetRawCell(static_cast<unsigned int>(nColumn), &pCell, &nCell), 1);
      const char* pText = reinterpret_cast<const char*>(pCell);
      const eNA_ITEMTYPE eItem = col->eGetItemType();
      if (bIsItemMemo(eItem)) continue;  // memos keep a language value, not a slot
      CNAItemDescription* pclItem = new CNAItemDescription;
      pclItem->AddRef();
      pclItem->bInit(L"item", L"kq_slot_writer_types", L"item", 1, col->nGetItemSize(), eItem, 0,
                     0, 0, col->nGetIntegerDigits(), col->nGetDecimalDigits(), nullptr, nullptr);
      const unsigned int nSize = static_cast<unsigned int>(pclItem->nGetTotalSize());
      for (unsigned int nCap : {nSize, nSize > 3 ? nSize / 2 : nSize}) {
        SCOPED_TRACE(std::string(c.definition) + " row " + std::to_string(r) + " slot of " +
                     std::to_string(nCap));
        auto Run = [&](bool bWriter, bool* pbTaken) {
          RoadResult res;
          std::string slot(nCap, '\xAB');
          CNAConvertVariant* h = new CNAConvertVariant(m_pclError, pclConnection);
          h->AddRef();
          EXPECT_TRUE(h->bInitTypeVariant(NA_VT_BUFFER, reinterpret_cast<unsigned char*>(slot.data()),
                                          nCap, ConverteItemToVXType(eItem)));
          h->SetItemDesc(pclItem, nullptr);
          if (bWriter) {
            const stSlotWriter w = SlotWriter_stChoose(col->GetCellFacts(), h, nCodePage);
            std::string probe(nCap, '\0');
            *pbTaken = w.pfnWrite != nullptr && pText != nullptr && nCell > 0 &&
                       w.pfnWrite(w, pText, nCell, reinterpret_cast<unsigned char*>(probe.data()),
                                  nCap) >= 0;
            res.answer = SlotWriter_bWrite(w, h, col->GetCellFacts(), pText, nCell, nCodePage,
                                           nLanguage);
          } else {
            res.answer = SlotWriter_bThroughHolder(h, col->GetCellFacts(), pText, nCell,
                                                   nCodePage, nLanguage);
          }
          res.bytes = slot;
          res.used = h->nGetUsedLength();
          res.null = h->bIsNull();
          CAny v;
          if (h->bGetValue(&v)) res.text = ValueText(v);
          h->SetItemDesc(nullptr, nullptr);
          h->nRelease();
          return res;
        };
        bool bTaken = false;
        const RoadResult holder = Run(false, &bTaken);
        const RoadResult writer = Run(true, &bTaken);
        EXPECT_EQ(writer.answer, holder.answer);
        EXPECT_EQ(Hex(writer.bytes), Hex(holder.bytes));
        EXPECT_EQ(writer.used, holder.used);
        EXPECT_EQ(writer.null, holder.null);
        EXPECT_EQ(writer.text, holder.text);
        if (bTaken) taken.insert(c.name);
        const std::optional<std::string>& client = rows[r][static_cast<size_t>(nColumn)];
        if (nCap != nSize) continue;
        if (!client) {
          EXPECT_TRUE(writer.null);
        } else if (c.shown != Shown::kNotCompared) {
          EXPECT_EQ(writer.text, AsShown(*client, c.shown));
        }
      }
      pclItem->nRelease();
    }
  }
  p->nRelease();
  for (const SlotTypeCase& c : kSlotTypes) {
    if (c.writerTakes) {
      EXPECT_EQ(taken.count(c.name), 1u) << c.definition << " took the holder's road";
    }
  }
}

}  // namespace
}  // namespace kqtest
