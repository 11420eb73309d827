// Slot writers against the holder's road: every cell of the table below is
// written into a slot by its column's writer (SlotWriter_bWrite, the road a
// fetched row takes) and into a slot of the same item by the holder's road
// (SlotWriter_bThroughHolder, the road every cell took before the writers);
// both must leave the same bytes, used length, NULL mark, answer and error,
// at the item's own size and at sizes that cut the value. Each case also
// says whether a writer takes the cell itself, so that a writer that always
// gave up (and so always agreed) is caught. Then the common cells are
// counted: a writer makes no heap call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "items/item_types.h"
#include "items/slot_writer.h"
#include "kq230/vm_values.h"
#include "tests/items/holder_test_support.h"
#include "tests/support/heap_call_count.h"
#include "tests/values/bound_values.h"

namespace {

class SlotWriters : public kqtest::BoundValuesTest {};

std::string HexOf(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : s) {
    r += kDigits[c >> 4];
    r += kDigits[c & 15];
  }
  return r;
}

std::string Times(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

stCellFacts Facts(eCELLKIND e, bool bBinary = false) {
  stCellFacts st;
  st.eKind = e;
  st.bBinaryCharset = bBinary;
  return st;
}

struct WriterCase {
  const char* name;
  stCellFacts facts;
  eNA_ITEMTYPE item;
  unsigned int size;       // the item's slot
  int digits, decimals;    // a decimal item's
  unsigned int codePage;   // the connection's (the language's is 1252)
  std::optional<std::string> cell;
  bool writerTakesIt;      // false: the holder's road (no writer, or it gives up)
  unsigned short vx = 0;   // the holder's language type (0: the item's)
};

struct Road {
  int answer;
  std::string bytes;
  unsigned int used;
  bool null;
  unsigned int error;
};

// The holder of a record's column over a slot of nCap bytes, as the record
// sets it up.
void Prepare(const WriterCase& c, const kqtest::TestItem& item, CNAConvertVariant* h,
             kqtest::TestSlot* pSlot) {
  const unsigned short nVX = c.vx != 0 ? c.vx : ConverteItemToVXType(c.item);
  ASSERT_TRUE(h->bInitTypeVariant(NA_VT_BUFFER, pSlot->p(), pSlot->n, nVX));
  // A holder given its type stands without an item (which would retype it).
  if (c.vx == 0) h->SetItemDesc(item.p, nullptr);
}

Road ByHolder(const WriterCase& c, unsigned int nCap) {
  kqtest::TestError err;
  kqtest::TestItem item(c.item, static_cast<int>(c.size), c.digits, c.decimals);
  kqtest::TestSlot slot(nCap);
  kqtest::TestHolder h(err.p);
  Prepare(c, item, h.p, &slot);
  Road r;
  r.answer = SlotWriter_bThroughHolder(h.p, c.facts, c.cell ? c.cell->data() : nullptr,
                                       c.cell ? c.cell->size() : 0, c.codePage, 1252);
  r.bytes = slot.bytes();
  r.used = h->nGetUsedLength();
  r.null = h->bIsNull();
  r.error = err.p->nGetUserErrorCode();
  return r;
}

Road ByWriter(const WriterCase& c, unsigned int nCap, bool* pbTaken) {
  kqtest::TestError err;
  kqtest::TestItem item(c.item, static_cast<int>(c.size), c.digits, c.decimals);
  kqtest::TestSlot slot(nCap), probe(nCap);
  kqtest::TestHolder h(err.p);
  Prepare(c, item, h.p, &slot);
  const stSlotWriter w = SlotWriter_stChoose(c.facts, h.p, c.codePage);
  *pbTaken = w.pfnWrite != nullptr && c.cell && !c.cell->empty() &&
             w.pfnWrite(w, c.cell->data(), c.cell->size(), probe.p(), probe.n) >= 0;
  Road r;
  r.answer = SlotWriter_bWrite(w, h.p, c.facts, c.cell ? c.cell->data() : nullptr,
                               c.cell ? c.cell->size() : 0, c.codePage, 1252);
  r.bytes = slot.bytes();
  r.used = h->nGetUsedLength();
  r.null = h->bIsNull();
  r.error = err.p->nGetUserErrorCode();
  return r;
}

// Both roads into a slot of nCap bytes; *pbTaken: the writer took the cell.
void ExpectRoadsAgreeAt(const WriterCase& c, unsigned int nCap, bool* pbTaken) {
  SCOPED_TRACE(testing::Message() << c.name << ": cell "
                                  << (c.cell ? HexOf(*c.cell) : "NULL") << ", slot of " << nCap);
  const Road holder = ByHolder(c, nCap);
  const Road writer = ByWriter(c, nCap, pbTaken);
  EXPECT_EQ(writer.answer, holder.answer);
  EXPECT_EQ(HexOf(writer.bytes), HexOf(holder.bytes));
  EXPECT_EQ(writer.used, holder.used);
  EXPECT_EQ(writer.null, holder.null);
  EXPECT_EQ(writer.error, holder.error);
}

// bCheckTaken false: a case whose taker is not the point (a cell the
// general reading may or may not take), only that the roads agree.
void ExpectBothRoadsAgree(const WriterCase& c, bool bCheckTaken = true) {
  // The item's own size, then sizes that cut it.
  std::vector<unsigned int> caps = {c.size};
  for (unsigned int n : {1u, 2u, 3u, 5u, 7u})
    if (n < c.size) caps.push_back(n);
  for (unsigned int nCap : caps) {
    bool bTaken = false;
    ExpectRoadsAgreeAt(c, nCap, &bTaken);
    if (nCap == c.size && bCheckTaken) {
      EXPECT_EQ(bTaken, c.writerTakesIt) << c.name << ", slot of " << nCap;
    }
  }
}

// Each form with each byte put at each of its places in turn:
// f(the cell, the byte the form had there, the byte put).
template <class F>
void ForEachByteAtEachPlace(const std::vector<std::string>& forms, const std::vector<char>& bytes,
                            F f) {
  for (const std::string& strForm : forms) {
    for (size_t nAt = 0; nAt < strForm.size(); ++nAt) {
      for (char c : bytes) {
        std::string strCell = strForm;
        strCell[nAt] = c;
        f(strCell, strForm[nAt], c);
      }
    }
  }
}

const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600: 4 bytes, a pair in UTF-16

TEST_F(SlotWriters, WriteTheBytesTheHoldersRoadWritesForEveryTypeOfTheMap) {
  const stCellFacts num = Facts(CELL_NUMBER), text = Facts(CELL_TEXT), date = Facts(CELL_DATE),
                    time = Facts(CELL_TIME), bit = Facts(CELL_BIT), blob = Facts(CELL_BLOB),
                    bin = Facts(CELL_TEXT, true), binblob = Facts(CELL_BLOB, true);
  const WriterCase cases[] = {
      // Integers of every width, their extremes and one past them.
      {"TINYINT", num, NA_IT_I1, 1, 0, 0, 65001, "-128", true},
      {"TINYINT max", num, NA_IT_I1, 1, 0, 0, 65001, "127", true},
      {"TINYINT past max", num, NA_IT_I1, 1, 0, 0, 65001, "128", false},
      {"TINYINT UNSIGNED", num, NA_IT_UI1, 1, 0, 0, 65001, "255", true},
      {"SMALLINT", num, NA_IT_I2, 2, 0, 0, 65001, "-32768", true},
      {"SMALLINT UNSIGNED", num, NA_IT_UI2, 2, 0, 0, 65001, "65535", true},
      {"MEDIUMINT", num, NA_IT_I4, 4, 0, 0, 65001, "-8388608", true},
      {"INT", num, NA_IT_I4, 4, 0, 0, 65001, "-2147483648", true},
      {"INT UNSIGNED", num, NA_IT_UI4, 4, 0, 0, 65001, "4294967295", true},
      {"BIGINT min", num, NA_IT_I8, 8, 0, 0, 65001, "-9223372036854775808", true},
      {"BIGINT max", num, NA_IT_I8, 8, 0, 0, 65001, "9223372036854775807", true},
      {"BIGINT UNSIGNED max", num, NA_IT_UI8, 8, 0, 0, 65001, "18446744073709551615", true},
      {"BIGINT UNSIGNED past max", num, NA_IT_UI8, 8, 0, 0, 65001, "18446744073709551616",
       false},
      {"no number", num, NA_IT_I4, 4, 0, 0, 65001, "4x2", false},
      {"INT NULL", num, NA_IT_I4, 4, 0, 0, 65001, std::nullopt, false},
      {"INT empty", num, NA_IT_I4, 4, 0, 0, 65001, "", false},
      {"YEAR", num, NA_IT_UI2, 2, 0, 0, 65001, "2024", true},
      {"YEAR 0000", num, NA_IT_UI2, 2, 0, 0, 65001, "0000", true},
      {"FLOAT", num, NA_IT_R4, 4, 0, 0, 65001, "3.40282e38", true},
      {"DOUBLE", num, NA_IT_R8, 8, 0, 0, 65001, "-1.7976931348623157e308", true},
      {"DOUBLE small", num, NA_IT_R8, 8, 0, 0, 65001, "12.5", true},
      {"a number from a text column", text, NA_IT_I4, 4, 0, 0, 65001, "42", true},
      // Integers of nine digits or fewer are read in one pass: its edges,
      // and the forms it leaves to the general reading.
      {"nine digits", num, NA_IT_UI4, 4, 0, 0, 65001, "999999999", true},
      {"nine digits negative", num, NA_IT_I8, 8, 0, 0, 65001, "-999999999", true},
      {"ten digits", num, NA_IT_I8, 8, 0, 0, 65001, "1234567890", true},
      {"ten digits with zeros", num, NA_IT_I1, 1, 0, 0, 65001, "0000000042", true},
      {"INT max", num, NA_IT_I4, 4, 0, 0, 65001, "2147483647", true},
      {"INT past max", num, NA_IT_I4, 4, 0, 0, 65001, "2147483648", false},
      {"INT past min", num, NA_IT_I4, 4, 0, 0, 65001, "-2147483649", false},
      {"TINYINT past min", num, NA_IT_I1, 1, 0, 0, 65001, "-129", false},
      {"TINYINT UNSIGNED past max", num, NA_IT_UI1, 1, 0, 0, 65001, "256", false},
      {"SMALLINT past max", num, NA_IT_I2, 2, 0, 0, 65001, "32768", false},
      {"SMALLINT UNSIGNED past max", num, NA_IT_UI2, 2, 0, 0, 65001, "65536", false},
      {"negative into unsigned", num, NA_IT_UI1, 1, 0, 0, 65001, "-1", false},
      {"minus zero into unsigned", num, NA_IT_UI8, 8, 0, 0, 65001, "-0", true},
      {"a sign alone", num, NA_IT_I4, 4, 0, 0, 65001, "-", false},
      {"plus sign", num, NA_IT_I4, 4, 0, 0, 65001, "+5", true},
      {"blanks around", num, NA_IT_I4, 4, 0, 0, 65001, " 42 ", true},
      {"a fraction dropped", num, NA_IT_I2, 2, 0, 0, 65001, "-12.7", true},
      {"BIGINT negative nine digits", num, NA_IT_I8, 8, 0, 0, 65001, "-1", true},
      // Ten to twenty digits are read in runs of nine.
      {"BIGINT of ten digits", num, NA_IT_I8, 8, 0, 0, 65001, "5000001003", true},
      {"BIGINT of nineteen digits", num, NA_IT_I8, 8, 0, 0, 65001, "-1234567890123456789", true},
      {"BIGINT UNSIGNED of twenty digits", num, NA_IT_UI8, 8, 0, 0, 65001,
       "10000000000000000000", true},
      {"INT UNSIGNED of ten digits", num, NA_IT_UI4, 4, 0, 0, 65001, "4000000000", true},
      {"zeros in front", num, NA_IT_I1, 1, 0, 0, 65001, "-00000000000000000128", true},
      {"past INT UNSIGNED", num, NA_IT_UI4, 4, 0, 0, 65001, "4294967296", false},
      {"past BIGINT", num, NA_IT_I8, 8, 0, 0, 65001, "9223372036854775808", false},
      {"negative into BIGINT UNSIGNED", num, NA_IT_UI8, 8, 0, 0, 65001, "-5000001003", false},
      // BIT: the bytes of the number, most significant first.
      {"BIT(1)", bit, NA_IT_UI1, 1, 0, 0, 65001, std::string("\x01", 1), true},
      {"BIT(16)", bit, NA_IT_UI2, 2, 0, 0, 65001, std::string("\x01\x00", 2), true},
      {"BIT(64) max", bit, NA_IT_UI8, 8, 0, 0, 65001, Times("\xFF", 8), true},
      {"BIT past its slot", bit, NA_IT_UI1, 1, 0, 0, 65001, std::string("\x01\x00", 2), false},
      {"BIT into a binary", bit, NA_IT_BINAIRE, 10, 0, 0, 65001, std::string("\x01\x02", 2),
       false},
      // DECIMAL at the item's digits, and in the language's form.
      {"DECIMAL(10,2)", num, NA_IT_DECIMAL, 5, 8, 2, 65001, "-12345678.90", true},
      {"DECIMAL(18,2) zero", num, NA_IT_DECIMAL, 8, 16, 2, 65001, "-0.00", true},
      {"DECIMAL(20,0)", num, NA_IT_DECIMAL, 9, 20, 0, 65001, "99999999999999999999", true},
      {"DECIMAL rounded", num, NA_IT_DECIMAL, 5, 8, 2, 65001, "1.005", false},
      {"DECIMAL without digits", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "123.456", true},
      {"DECIMAL(65,30) as text", num, NA_IT_TEXTE, 68, 0, 0, 65001,
       Times("9", 35) + "." + Times("9", 30), true},
      // The language's form of nine digits or fewer is read in one pass:
      // its edges, and the cells it leaves to the general reading.
      {"DECIMAL form nine digits", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "-9999999.99", true},
      {"DECIMAL form ten digits", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "12345678.90", true},
      {"DECIMAL form plus", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "+1.50", true},
      {"DECIMAL form point first", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "-.5", true},
      {"DECIMAL form point last", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "5.", true},
      {"DECIMAL form minus zero", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "-0.000", true},
      {"DECIMAL form leading zeros", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "00001.10", true},
      {"DECIMAL form two points", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "1.2.3", false},
      {"DECIMAL form a sign alone", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "-", false},
      {"DECIMAL form a point alone", num, NA_IT_DECIMAL, 18, 0, 0, 65001, ".", false},
      {"DECIMAL form a letter", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "12a", false},
      {"DECIMAL form sign inside", num, NA_IT_DECIMAL, 18, 0, 0, 65001, "1-2", false},
      // Dates, date-times and times.
      {"DATE", date, NA_IT_DATE8, 9, 0, 0, 65001, "2024-02-29", true},
      {"DATE zero", date, NA_IT_DATE8, 9, 0, 0, 65001, "0000-00-00", true},
      {"DATE last", date, NA_IT_DATE8, 9, 0, 0, 65001, "9999-12-31", true},
      {"DATETIME", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-02-29 23:59:59", true},
      {"DATETIME(3)", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-02-29 12:34:56.789", true},
      {"DATETIME(6) last", date, NA_IT_DATETIME, 8, 0, 0, 65001, "9999-12-31 23:59:59.999999",
       true},
      {"DATETIME zero", date, NA_IT_DATETIME, 8, 0, 0, 65001, "0000-00-00 00:00:00", true},
      // The server's own date-time forms are read at fixed places: every
      // field's edge, and the forms left to the general reading.
      {"DATETIME last second", date, NA_IT_DATETIME, 8, 0, 0, 65001, "9999-12-31 23:59:59", true},
      {"DATETIME from a DATE", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-02-29", true},
      {"DATETIME zero date", date, NA_IT_DATETIME, 8, 0, 0, 65001, "0000-00-00", true},
      {"DATETIME day 31 of February", date, NA_IT_DATETIME, 8, 0, 0, 65001,
       "2024-02-31 00:00:00", true},
      {"DATETIME hour 24", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-02-29 24:00:00", false},
      {"DATETIME minute 60", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-02-29 23:60:00", false},
      {"DATETIME second 60", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-02-29 23:59:60", false},
      {"DATETIME month 13", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-13-01 00:00:00", false},
      {"DATETIME day 32", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-01-32 00:00:00", false},
      {"DATETIME a letter", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-0a-01 00:00:00", false},
      {"DATETIME a letter in the time", date, NA_IT_DATETIME, 8, 0, 0, 65001,
       "2024-01-01 00:0x:00", false},
      {"DATETIME another separator", date, NA_IT_DATETIME, 8, 0, 0, 65001,
       "2024-01-01_00:00:00", false},
      {"DATETIME colons misplaced", date, NA_IT_DATETIME, 8, 0, 0, 65001, "2024-01-01 0:000:00",
       false},
      {"DATETIME in a wide slot", date, NA_IT_DATETIME, 12, 0, 0, 65001, "2024-02-29 01:02:03",
       true},
      {"TIMESTAMP into a time", date, NA_IT_HEURE, 10, 0, 0, 65001, "2024-02-29 12:34:56.789",
       true},
      {"a DATE into a text", date, NA_IT_TEXTE, 11, 0, 0, 65001, "2024-02-29", false},
      {"no date", date, NA_IT_DATE8, 9, 0, 0, 65001, "2024-13-01", false},
      {"TIME", time, NA_IT_TIMELENGHT, 8, 0, 0, 65001, "-838:59:59", true},
      {"TIME max", time, NA_IT_TIMELENGHT, 8, 0, 0, 65001, "838:59:59.999999", true},
      {"TIME(3)", time, NA_IT_TIMELENGHT, 8, 0, 0, 65001, "12:34:56.5", true},
      // UTF-8 into UTF-16: 4-byte characters, NUL inside, cut, ill-formed.
      {"VARCHAR utf8mb4", text, NA_IT_UNICODE, 22, 0, 0, 65001, "\xC3\xA9t\xC3\xA9 " + kSmile,
       true},
      {"4-byte characters past the slot", text, NA_IT_UNICODE, 8, 0, 0, 65001, Times(kSmile, 5),
       true},
      {"NUL inside a text", text, NA_IT_UNICODE, 22, 0, 0, 65001, std::string("ab\0cd", 5),
       true},
      {"text longer than its slot", text, NA_IT_UNICODE, 12, 0, 0, 65001,
       "abcdefghijklmnopqrstuvwxyz", true},
      {"ill-formed UTF-8", text, NA_IT_UNICODE, 22, 0, 0, 65001, "ab\xC3", false},
      {"CHAR latin1", text, NA_IT_UNICODE, 22, 0, 0, 1252, "caf\xE9", true},
      {"text NULL", text, NA_IT_UNICODE, 22, 0, 0, 65001, std::nullopt, false},
      {"text empty", text, NA_IT_UNICODE, 22, 0, 0, 65001, "", false},
      // UTF-8 into the language's 8-bit code page, and 8-bit copied.
      {"VARCHAR ASCII", text, NA_IT_TEXTE, 11, 0, 0, 65001, "Dupont", true},
      {"VARCHAR accents", text, NA_IT_TEXTE, 11, 0, 0, 65001, "caf\xC3\xA9 cr\xC3\xA8me", true},
      {"VARCHAR past its slot", text, NA_IT_TEXTE, 11, 0, 0, 65001, Times("\xC3\xA9", 40),
       true},
      {"VARCHAR 4-byte character", text, NA_IT_TEXTE, 11, 0, 0, 65001, "a" + kSmile + "b",
       true},
      {"8-bit NUL inside", text, NA_IT_TEXTE, 11, 0, 0, 65001, std::string("ab\0cd", 5), true},
      {"8-bit NUL first", text, NA_IT_TEXTE, 11, 0, 0, 65001, std::string("\0abc", 4), true},
      {"8-bit long", text, NA_IT_TEXTE, 301, 0, 0, 65001, Times("\xC3\xA9", 400), true},
      {"8-bit ill-formed", text, NA_IT_TEXTE, 11, 0, 0, 65001, "\xC3(", false},
      {"8-bit in its own code page", text, NA_IT_TEXTE, 11, 0, 0, 1252,
       std::string("caf\xE9\0x", 6), true},
      {"ENUM", text, NA_IT_TEXTE, 11, 0, 0, 65001, "small", true},
      {"one character", text, NA_IT_CHAR, 1, 0, 0, 65001, "x", false},
      // Binaries, and blobs, which keep the holder's road.
      {"VARBINARY", bin, NA_IT_BINAIRE, 10, 0, 0, 65001, std::string("\x00\x01\xFF", 3), true},
      {"VARBINARY past its slot", bin, NA_IT_BINAIRE, 6, 0, 0, 65001, Times("\x7F", 20), true},
      {"TEXT in a slot", blob, NA_IT_TEXTE, 11, 0, 0, 65001, "a text", false},
      {"BLOB in a binary slot", binblob, NA_IT_BINAIRE, 10, 0, 0, 65001, "bytes", false},
  };
  for (const WriterCase& c : cases) ExpectBothRoadsAgree(c);
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadWhereverAWordOfATextStopsBeingASCII) {
  // Texts are read eight, then four bytes at a time while they are ASCII,
  // their last four bytes at once: a character of each length, a NUL and a
  // stray byte at every place of the first words, into wide and 8-bit slots
  // that hold the text, cut it, or cut it inside the character.
  const stCellFacts text = Facts(CELL_TEXT);
  const std::string aOthers[] = {"\xC3\xA9", "\xE2\x82\xAC", kSmile, std::string("\0", 1),
                                 "\x80", "\x7F"};
  for (const std::string& strOther : aOthers) {
    for (size_t nAt = 0; nAt <= 17; ++nAt) {
      // Cells of ten bytes and more; past the tenth place, tails of seven
      // bytes down to none.
      const size_t nTail = nAt <= 9 ? 9 - nAt : 17 - nAt;
      const std::string strCell = std::string(nAt, 'a') + strOther + std::string(nTail, 'b');
      const bool bUTF8 = strOther != "\x80";
      for (unsigned int nSize : {22u, 2u * static_cast<unsigned int>(nAt) + 2u, 12u}) {
        ExpectBothRoadsAgree(
            {"wide", text, NA_IT_UNICODE, nSize, 0, 0, 65001, strCell, bUTF8});
      }
      ExpectBothRoadsAgree({"8-bit", text, NA_IT_TEXTE, 21, 0, 0, 65001, strCell, bUTF8});
      ExpectBothRoadsAgree(
          {"8-bit cut", text, NA_IT_TEXTE, static_cast<unsigned int>(nAt) + 1, 0, 0, 65001,
           strCell, bUTF8});
    }
  }
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadForShortAsciiTextsInWideSlotsAroundTheirUnits) {
  // An ASCII text of 8 to 32 bytes whose units and terminator fit the slot
  // is widened by whole blocks after the slot's rest is zeroed from its end
  // down: each such length, in slots one short of its units and terminator,
  // just holding them, a little and far past them (the rest by memset), and
  // with a byte that is no ASCII (the general road then) at its first and
  // last places and at either side of the sixteenth.
  const stCellFacts text = Facts(CELL_TEXT);
  for (size_t nLength = 7; nLength <= 33; ++nLength) {
    std::string strCell;
    for (size_t k = 0; k < nLength; ++k) strCell += static_cast<char>(k % 3 == 0 ? 0x7F : 0x21 + k);
    std::vector<std::pair<std::string, bool>> cells = {{strCell, true}};
    for (size_t nAt : {size_t{0}, size_t{15}, size_t{16}, nLength - 1}) {
      if (nAt >= nLength) continue;
      for (const char* pszOther : {"\x80", "\xC3\xA9"}) {
        std::string s = strCell;
        s.replace(nAt, 1, pszOther);
        cells.push_back({s, std::string(pszOther) != "\x80"});
      }
      std::string s = strCell;
      s[nAt] = '\0';
      cells.push_back({s, true});
    }
    const unsigned int nUnits = 2 * static_cast<unsigned int>(nLength);
    for (const auto& [strText, bTaken] : cells) {
      for (unsigned int nSize : {nUnits + 1, nUnits + 2, nUnits + 3, nUnits + 18, nUnits + 47,
                                 nUnits + 150}) {
        ExpectBothRoadsAgree({"wide", text, NA_IT_UNICODE, nSize, 0, 0, 65001, strText, bTaken});
      }
    }
  }
}

TEST_F(SlotWriters, ZeroTheWholeRestOfAWideSlotWhateverItsLength) {
  // The rest of a wide slot past its text is zeroed in steps of sixteen,
  // eight and four bytes ending on overlapping stores: every rest from none
  // to past the longest short rest, after texts of even and odd lengths and
  // one that starts with a character of two bytes, over a slot filled before.
  const stCellFacts text = Facts(CELL_TEXT);
  const std::string aCells[] = {"abc", "abcd", "\xC3\xA9t\xC3\xA9 ok"};
  for (const std::string& strCell : aCells) {
    for (unsigned int nSize = 2; nSize <= 90; ++nSize)
      ExpectBothRoadsAgree({"wide", text, NA_IT_UNICODE, nSize, 0, 0, 65001, strCell, true},
                           false);
  }
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadForTheDecimalFormInSlotsOfEverySize) {
  // The language's 18-byte form goes into a slot shorter than it, of its
  // own size or longer: copies of sixteen, eight and four bytes that
  // overlap, and zeros past the form. A holder of the language's decimals
  // without an item's digits (the form, not the digits).
  const stCellFacts num = Facts(CELL_NUMBER);
  for (const char* pszCell : {"-918920.81", "0.00", "12345678901234567890.123", "-0.00", "-0.01",
                              "9999999.99", "-9999999.99", "+655.36", "-655.35", "65536.00"}) {
    for (unsigned int nCap = 1; nCap <= 40; ++nCap) {
      bool bTaken = false;
      ExpectRoadsAgreeAt(
          {"decimal form", num, NA_IT_DECIMAL, 18, 0, 0, 65001, pszCell, true, VX_DECIMAL}, nCap,
          &bTaken);
      EXPECT_TRUE(bTaken) << pszCell << ", slot of " << nCap;
    }
  }
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadWhateverByteStandsAtEachPlaceOfAnAmount) {
  // An amount of two decimals is read by its point and decimals as one
  // word and the digits before them: each place of amounts of one to seven
  // digits, signed or not, holding another byte, in the item's own eight
  // bytes, the whole form and a slot shorter than either.
  const stCellFacts num = Facts(CELL_NUMBER);
  ForEachByteAtEachPlace(
      {"1.05", "-12.34", "+123.45", "1234.56", "-12345.67", "123456.78", "-1234567.89", "0.00",
       "-0.00", "12345678.90"},
      {'/', ':', '.', ' ', '-', '+', 'x', '\x80', '\0', '0', '9'},
      [&](const std::string& strCell, char, char) {
        for (unsigned int nSize : {8u, 18u, 6u}) {
          bool bTaken = false;
          ExpectRoadsAgreeAt(
              {"decimal form", num, NA_IT_DECIMAL, 18, 0, 0, 65001, strCell, true, VX_DECIMAL},
              nSize, &bTaken);
        }
      });
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadForEveryTwoDigitsOfEachFieldOfADateTime) {
  // Each field's bound is checked with the others at once: every value 00
  // to 99 of month, day, hour, minute and second in turn, and years at the
  // edges of each digit, in the item's own slot and cut ones.
  const stCellFacts date = Facts(CELL_DATE);
  const std::string strForm = "2024-06-15 12:30:45";
  for (size_t nAt : {5u, 8u, 11u, 14u, 17u}) {
    for (int v = 0; v < 100; ++v) {
      std::string strCell = strForm;
      strCell[nAt] = static_cast<char>('0' + v / 10);
      strCell[nAt + 1] = static_cast<char>('0' + v % 10);
      ExpectBothRoadsAgree({"DATETIME field", date, NA_IT_DATETIME, 8, 0, 0, 65001, strCell, true},
                           false);
    }
  }
  for (const char* pszYear : {"0000", "0001", "0009", "0099", "0999", "1000", "9990", "9999"}) {
    const std::string strCell = pszYear + strForm.substr(4);
    ExpectBothRoadsAgree({"DATETIME year", date, NA_IT_DATETIME, 8, 0, 0, 65001, strCell, true});
  }
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadWhateverByteStandsAtEachPlaceOfADateTime) {
  // The server's date-time forms are read a word at a time against their
  // pattern: every place of a 19-byte and a 10-byte cell holding a byte
  // just outside the digits, a separator of another place, a high byte or
  // a NUL. A zero for a digit keeps a valid date-time: the writer takes it.
  const stCellFacts date = Facts(CELL_DATE);
  ForEachByteAtEachPlace(
      {"2024-02-29 23:59:59", "1999-12-31 00:00:00", "2024-02-29"},
      {'/', ':', '0', '9', '-', ' ', 'x', '\x80', '\0'},
      [&](const std::string& strCell, char cWas, char c) {
        const bool bDigitForDigit = c == '0' && cWas >= '0' && cWas <= '9';
        ExpectBothRoadsAgree({"DATETIME", date, NA_IT_DATETIME, 8, 0, 0, 65001, strCell, true},
                             false);
        if (bDigitForDigit)
          ExpectBothRoadsAgree(
              {"DATETIME digit", date, NA_IT_DATETIME, 8, 0, 0, 65001, strCell, true});
      });
}

TEST_F(SlotWriters, LeaveADateCellWithATBeforeItsTimeToTheHoldersRoad) {
  // The holder's road reads a date cell without its "-", where a "T"
  // between date and time reads as no date: it refuses the cell with its
  // error, and the writer gives no value of its own for it, whatever the
  // item and whether the time has a fraction.
  const stCellFacts date = Facts(CELL_DATE);
  struct Item {
    eNA_ITEMTYPE item;
    unsigned int size;
  };
  const Item aItems[] = {{NA_IT_DATETIME, 8}, {NA_IT_DATE8, 9}, {NA_IT_HEURE, 10}};
  for (const Item& it : aItems) {
    for (const char* psz : {"2024-02-29T23:59:59", "2024-02-29T12:34:56.789", "0000-00-00T00:00:00",
                            "2024-02-29T01:02"}) {
      ExpectBothRoadsAgree({"DATETIME with a T", date, it.item, it.size, 0, 0, 65001, psz, false});
      EXPECT_NE(ByHolder({"", date, it.item, it.size, 0, 0, 65001, psz, false}, it.size).error, 0u)
          << psz;
    }
  }
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadForIntegerCellsOfTenToTwentyDigits) {
  // Cells of 10 to 20 digits are read in runs of nine: the smallest and
  // largest of each length, signed, into every integer width; the 64-bit
  // edges and one past them; a cell of zeros in front.
  const stCellFacts num = Facts(CELL_NUMBER);
  struct Width {
    eNA_ITEMTYPE item;
    unsigned int size;
  };
  const Width aWidths[] = {{NA_IT_I1, 1}, {NA_IT_UI2, 2}, {NA_IT_I4, 4}, {NA_IT_UI4, 4},
                           {NA_IT_I8, 8}, {NA_IT_UI8, 8}};
  std::vector<std::string> cells;
  for (int nDigits = 10; nDigits <= 20; ++nDigits) {
    for (const std::string& strDigits :
         {"1" + std::string(nDigits - 1, '0'), std::string(nDigits, '9'),
          std::string(nDigits - 2, '0') + "42", std::string("12345678901234567890")}) {
      cells.push_back(strDigits.substr(0, nDigits));
      cells.push_back("-" + strDigits.substr(0, nDigits));
    }
  }
  for (const char* psz :
       {"2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616",
        "18446744073709551620", "18446744074000000000", "18446744072999999999",
        "-18446744073709551615", "00000000000000000000", "-0000000000",
        "000000000000000000042", "-000000000000000000001"}) {
    cells.push_back(psz);
  }
  for (const Width& w : aWidths) {
    for (const std::string& strCell : cells) {
      ExpectBothRoadsAgree({"integer", num, w.item, w.size, 0, 0, 65001, strCell, true}, false);
    }
  }
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadWhateverByteStandsAtEachPlaceOfALongIntegerCell) {
  // A run of nine stops at a byte that is no digit: each place of a cell of
  // 20, 19 and 10 digits holding such a byte (the writer leaves it to the
  // general reading, which refuses it, or reads the fraction or blank).
  const stCellFacts num = Facts(CELL_NUMBER);
  ForEachByteAtEachPlace(
      {"12345678901234567890", "-1234567890123456789", "1234567890"},
      {'/', ':', '.', ' ', '-', '+', 'x', '\x80', '\0'},
      [&](const std::string& strCell, char, char) {
        ExpectBothRoadsAgree({"BIGINT UNSIGNED", num, NA_IT_UI8, 8, 0, 0, 65001, strCell, true},
                             false);
        ExpectBothRoadsAgree({"BIGINT", num, NA_IT_I8, 8, 0, 0, 65001, strCell, true}, false);
      });
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadWhateverByteStandsAtEachPlaceOfAShortIntegerCell) {
  // Four to eight digits are read by two words that overlap: each place of
  // such cells, signed or not, holding another byte, into integers of each
  // width (an INT's own slot takes its 32 bits alone, a cut slot does not).
  const stCellFacts num = Facts(CELL_NUMBER);
  struct Width {
    const char* name;
    eNA_ITEMTYPE item;
    unsigned int size;
  };
  const Width widths[] = {{"SMALLINT", NA_IT_I2, 2},
                          {"INT", NA_IT_I4, 4},
                          {"INT UNSIGNED", NA_IT_UI4, 4},
                          {"BIGINT", NA_IT_I8, 8}};
  ForEachByteAtEachPlace(
      {"1234", "-1234", "98765", "-00042", "1000000", "-9999999", "12345678", "-87654321",
       "0000", "-0000", "00000001"},
      {'/', ':', '.', ' ', '-', '+', 'x', '\x80', '\0', '0', '9'},
      [&](const std::string& strCell, char, char) {
        for (const Width& w : widths)
          ExpectBothRoadsAgree({w.name, num, w.item, w.size, 0, 0, 65001, strCell, true}, false);
      });
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadForDoubleCellsOfEveryLengthWithThePointAtEachPlace) {
  // A double's cell of up to fifteen digits and no exponent is read by one
  // division: cells of 1 to 17 digits (past fifteen the general reading
  // takes them), the point before, between and after the digits or none,
  // signed or not, into the item's own slot and slots that cut it.
  const stCellFacts num = Facts(CELL_NUMBER);
  std::vector<std::string> cells;
  for (int nDigits = 1; nDigits <= 17; ++nDigits) {
    for (const std::string& strAll :
         {std::string("12345678901234567890"), std::string(20, '9'),
          "1" + std::string(19, '0'), std::string(19, '0') + "7",
          std::string("90071992547409919999")}) {
      const std::string strDigits = strAll.substr(0, static_cast<size_t>(nDigits));
      for (int nPoint = -1; nPoint <= nDigits; ++nPoint) {
        std::string strCell = strDigits;
        if (nPoint >= 0) strCell.insert(static_cast<size_t>(nPoint), ".");
        cells.push_back(strCell);
        cells.push_back("-" + strCell);
      }
    }
  }
  for (const std::string& strCell : cells)
    ExpectBothRoadsAgree({"DOUBLE", num, NA_IT_R8, 8, 0, 0, 65001, strCell, true});
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadForDoubleCellsOfEveryOtherForm) {
  // Forms the one division does not read, left to the general reading
  // (which reads some and refuses the rest), and its edges.
  const stCellFacts num = Facts(CELL_NUMBER);
  for (const char* psz :
       {"0", "-0", "0.0", "-0.000", ".5", "5.", "-.5", "-5.", ".", "-", "-.", "+1", "+1.5",
        " 1.5", "1.5 ", "1e5", "1E-5", "-1.5e+300", "1e400", "-1e-400", "1.2.3", "1..2",
        "1-2", "--1", "0x10", "inf", "nan", "123456789012345.6", "0.000000000000001",
        "0.0000000000000001", "999999999999999", "9999999999999999", "4272168417158686e13",
        "1234567890.12345"}) {
    ExpectBothRoadsAgree({"DOUBLE", num, NA_IT_R8, 8, 0, 0, 65001, std::string(psz), true},
                         false);
  }
}

TEST_F(SlotWriters, AgreeWithTheHoldersRoadWhateverByteStandsAtEachPlaceOfADoubleCell) {
  // A byte that is no digit, or a second point, anywhere in a double's
  // cell of the one division's form: the writer leaves the cell to the
  // general reading, which reads or refuses it.
  const stCellFacts num = Facts(CELL_NUMBER);
  ForEachByteAtEachPlace(
      {"-1234.5625", "123456789.012345", "0.125"},
      {'.', '-', '+', 'e', 'E', ' ', 'x', '/', ':', '\x80', '\0'},
      [&](const std::string& strCell, char, char) {
        ExpectBothRoadsAgree({"DOUBLE", num, NA_IT_R8, 8, 0, 0, 65001, strCell, true}, false);
      });
}

TEST_F(SlotWriters, ReadADoubleCellBitForBitAsTheCLibrarysReaderReadsIt) {
  // Decimal texts of 1 to 15 significant digits of values across the
  // double's range of fixed notation (the server writes such values so),
  // each read by the writer and by strtod (correctly rounded): the same
  // bits.
  const stCellFacts num = Facts(CELL_NUMBER);
  kqtest::TestError err;
  kqtest::TestItem item(NA_IT_R8, 8, 0, 0);
  kqtest::TestSlot slot(8);
  kqtest::TestHolder h(err.p);
  const WriterCase c = {"DOUBLE", num, NA_IT_R8, 8, 0, 0, 65001, std::string(), true};
  Prepare(c, item, h.p, &slot);
  const stSlotWriter w = SlotWriter_stChoose(num, h.p, 65001);
  ASSERT_NE(w.pfnWrite, nullptr);
  uint64_t x = 0x9E3779B97F4A7C15ULL;
  int nChecked = 0;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const int nSignificant = static_cast<int>(x % 15) + 1;
    const int nAfterPoint = static_cast<int>((x >> 8) % 16);
    if (nAfterPoint > nSignificant) continue;
    const int nBefore = nSignificant - nAfterPoint;
    std::string strCell = (x >> 20) & 1 ? "-" : "";
    uint64_t y = x >> 21;
    for (int k = 0; k < nSignificant; ++k) {
      if (k == nBefore) strCell += '.';
      strCell += static_cast<char>('0' + (k == 0 && nBefore > 1 ? 1 + y % 9 : y % 10));
      y = y / 10 + (y % 7) * 0x1000000000ULL;
    }
    const double dExpected = std::strtod(strCell.c_str(), nullptr);
    std::memset(slot.p(), 0xAB, 8);
    ASSERT_EQ(w.pfnWrite(w, strCell.data(), strCell.size(), slot.p(), 8), 8) << strCell;
    double dRead;
    std::memcpy(&dRead, slot.p(), 8);
    uint64_t qwRead, qwExpected;
    std::memcpy(&qwRead, &dRead, 8);
    std::memcpy(&qwExpected, &dExpected, 8);
    EXPECT_EQ(qwRead, qwExpected) << strCell;
    ++nChecked;
  }
  EXPECT_GT(nChecked, 5000);
}

TEST_F(SlotWriters, LeaveACellToTheHoldersRoadOnceItsHolderStandsOnNoBuffer) {
  // A writer chosen while the holder stood on its slot, the holder then set
  // up again over no buffer of the same type: the fill loop's call writes
  // nothing (no slot to write) and leaves the holder as it was.
  const WriterCase cases[] = {
      {"INT", Facts(CELL_NUMBER), NA_IT_I4, 4, 0, 0, 65001, "42", true},
      {"DATETIME", Facts(CELL_DATE), NA_IT_DATETIME, 8, 0, 0, 65001, "2024-02-29 12:34:56",
       true},
      {"DECIMAL", Facts(CELL_NUMBER), NA_IT_DECIMAL, 8, 16, 2, 65001, "-123.45", true},
      {"VARCHAR", Facts(CELL_TEXT), NA_IT_UNICODE, 42, 0, 0, 65001, "abcdefghij", true},
      {"8-bit", Facts(CELL_TEXT), NA_IT_TEXTE, 21, 0, 0, 65001, "abc", true},
      {"DOUBLE", Facts(CELL_NUMBER), NA_IT_R8, 8, 0, 0, 65001, "12.5", true},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    kqtest::TestError err;
    kqtest::TestItem item(c.item, static_cast<int>(c.size), c.digits, c.decimals);
    kqtest::TestSlot slot(c.size);
    kqtest::TestHolder h(err.p);
    Prepare(c, item, h.p, &slot);
    const stSlotWriter w = SlotWriter_stChoose(c.facts, h.p, c.codePage);
    ASSERT_NE(w.pfnWrite, nullptr);
    ASSERT_TRUE(h->bInitTypeVariant(NA_VT_BUFFER, nullptr, 0, w.nVXType));
    h->SetNull();
    EXPECT_EQ(h->nWriteSlot(w, c.cell->data(), c.cell->size()), -1);
    EXPECT_EQ(SlotWriter_nWriteInSlot(w, h.p, c.cell->data(), c.cell->size()), -1);
    EXPECT_TRUE(h->bIsNull());
  }
}

TEST_F(SlotWriters, MakeNoHeapCallForTheCommonCells) {
  const WriterCase cases[] = {
      {"INT", Facts(CELL_NUMBER), NA_IT_I4, 4, 0, 0, 65001, "-2147483648", true},
      {"DATETIME", Facts(CELL_DATE), NA_IT_DATETIME, 8, 0, 0, 65001, "2024-02-29 12:34:56.789",
       true},
      {"DECIMAL", Facts(CELL_NUMBER), NA_IT_DECIMAL, 8, 16, 2, 65001, "-123.45", true},
      {"VARCHAR", Facts(CELL_TEXT), NA_IT_UNICODE, 42, 0, 0, 65001, "caf\xC3\xA9" + kSmile, true},
      {"8-bit", Facts(CELL_TEXT), NA_IT_TEXTE, 301, 0, 0, 65001, Times("\xC3\xA9", 400), true},
      {"DOUBLE", Facts(CELL_NUMBER), NA_IT_R8, 8, 0, 0, 65001, "-12345678.9012345", true},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    kqtest::TestError err;
    kqtest::TestItem item(c.item, static_cast<int>(c.size), c.digits, c.decimals);
    kqtest::TestSlot slot(c.size);
    kqtest::TestHolder h(err.p);
    Prepare(c, item, h.p, &slot);
    const stSlotWriter w = SlotWriter_stChoose(c.facts, h.p, c.codePage);
    ASSERT_NE(w.pfnWrite, nullptr);
    int nAnswers = 0;
    int nCalls = -1;
    {
      kqtest::HeapCallCount count;
      for (int i = 0; i < 100; ++i)
        nAnswers += SlotWriter_bWrite(w, h.p, c.facts, c.cell->data(), c.cell->size(),
                                      c.codePage, 1252);
      nCalls = count.nCalls();
    }
    EXPECT_EQ(nAnswers, 100);
    EXPECT_EQ(nCalls, 0);
  }
}

// The columns of a row as the fetch's plan hands them to the row writer:
// each with its item, slot and holder, its writer chosen over them.
struct RowColumn {
  explicit RowColumn(const WriterCase& c)
      : item(c.item, static_cast<int>(c.size), c.digits, c.decimals), slot(c.size), h(err.p) {}
  kqtest::TestError err;
  kqtest::TestItem item;
  kqtest::TestSlot slot;
  kqtest::TestHolder h;
  stSlotWriter w;
};

// A row's columns set up afresh: writers chosen, the last column without
// one (a column of the holder's road stops the row writer as well).
std::vector<std::unique_ptr<RowColumn>> MakeRow(const std::vector<WriterCase>& columns) {
  std::vector<std::unique_ptr<RowColumn>> row;
  for (const WriterCase& c : columns) {
    row.push_back(std::make_unique<RowColumn>(c));
    RowColumn& col = *row.back();
    Prepare(c, col.item, col.h.p, &col.slot);
    col.w = SlotWriter_stChoose(c.facts, col.h.p, c.codePage);
  }
  return row;
}

TEST_F(SlotWriters, RowWriterWritesEachColumnAsTheCellRoadAndStopsWhereverThatRoadDeclines) {
  const std::vector<WriterCase> columns = {
      {"INT", Facts(CELL_NUMBER), NA_IT_I4, 4, 0, 0, 65001, "", true},
      {"DATETIME", Facts(CELL_DATE), NA_IT_DATETIME, 8, 0, 0, 65001, "", true},
      {"DECIMAL form", Facts(CELL_NUMBER), NA_IT_DECIMAL, 8, 0, 0, 65001, "", true},
      {"DECIMAL digits", Facts(CELL_NUMBER), NA_IT_DECIMAL, 8, 16, 2, 65001, "", true},
      {"VARCHAR", Facts(CELL_TEXT), NA_IT_UNICODE, 42, 0, 0, 65001, "", true},
      {"8-bit", Facts(CELL_TEXT), NA_IT_TEXTE, 21, 0, 0, 65001, "", true},
      {"DOUBLE", Facts(CELL_NUMBER), NA_IT_R8, 8, 0, 0, 65001, "", true},
      {"no writer", Facts(CELL_BLOB), NA_IT_I4, 4, 0, 0, 65001, "", false},
  };
  using Cell = std::optional<std::string>;
  const std::vector<Cell> good = {"-123456",  "2024-02-29 12:34:56", "-123.45", "98765.43",
                                  "caf\xC3\xA9" + kSmile, "abc", "-1234.5625", "7"};
  // Each column's cell that its writer declines: not its form, or out of
  // the slot's range.
  const std::vector<Cell> bad = {"12x", "2024-13-45 99:00:00", "1.2.3", "1e5",
                                 "ab\xC3", "\xFF", "1e400", "8"};
  struct RowCase {
    std::string name;
    std::vector<Cell> cells;
  };
  std::vector<RowCase> rows = {{"every cell its writer's", good}};
  for (size_t k = 0; k < columns.size(); ++k) {
    std::vector<Cell> nulls = good, empties = good, bads = good;
    nulls[k] = std::nullopt;
    empties[k] = std::string();
    bads[k] = bad[k];
    rows.push_back({std::string("NULL in ") + columns[k].name, nulls});
    rows.push_back({std::string("empty in ") + columns[k].name, empties});
    rows.push_back({std::string("declined in ") + columns[k].name, bads});
  }
  rows.push_back({"every cell NULL", std::vector<Cell>(columns.size())});

  for (eCELLTEXTROAD eRoad : {CELLTEXT_PLAIN, CELLTEXT_SSE2}) {
    for (const RowCase& r : rows) {
      SCOPED_TRACE(testing::Message() << r.name << (eRoad == CELLTEXT_SSE2 ? ", sse2" : ""));
      std::vector<const char*> apCells;
      std::vector<unsigned long> anLengths;
      for (const Cell& c : r.cells) {
        apCells.push_back(c ? c->data() : nullptr);
        anLengths.push_back(c ? c->size() : 0);
      }
      // The cell road, column by column, each declined cell passed over as
      // the fetch's fill passes it to the column's road.
      auto reference = MakeRow(columns);
      unsigned char abyReferenceFlags[2] = {0, 0};
      std::vector<size_t> referenceStops;
      for (size_t k = 0; k < columns.size(); ++k) {
        RowColumn& col = *reference[k];
        if (SlotWriter_nWriteInSlot(col.w, col.h.p, apCells[k], anLengths[k]) >= 0)
          abyReferenceFlags[k % 2] |= static_cast<unsigned char>(1u << k);
        else
          referenceStops.push_back(k);
      }
      // The row writer, called again past each column it stops at.
      auto row = MakeRow(columns);
      std::vector<stSlotStep> steps(columns.size());
      for (size_t k = 0; k < columns.size(); ++k) {
        steps[k].pWriter = row[k]->w.pfnWrite != nullptr ? &row[k]->w : nullptr;
        steps[k].pclHolder = row[k]->h.p;
        steps[k].nCell = static_cast<unsigned int>(k);
        steps[k].nFlagByte = static_cast<int>(k % 2);
        steps[k].byFlagMask = static_cast<unsigned char>(1u << k);
      }
      const PFN_SLOT_WRITE_ROW pfnRow = SlotWriter_pfnRowWriter(eRoad);
      unsigned char abyFlags[2] = {0, 0};
      std::vector<size_t> stops;
      for (size_t i = 0;; ++i) {
        i = pfnRow(steps.data(), i, steps.size(), apCells.data(), anLengths.data(), abyFlags,
                   nullptr, 0);
        if (i == steps.size()) break;
        stops.push_back(i);
      }
      EXPECT_EQ(stops, referenceStops);
      EXPECT_EQ(abyFlags[0], abyReferenceFlags[0]);
      EXPECT_EQ(abyFlags[1], abyReferenceFlags[1]);
      for (size_t k = 0; k < columns.size(); ++k) {
        SCOPED_TRACE(columns[k].name);
        EXPECT_EQ(HexOf(row[k]->slot.bytes()), HexOf(reference[k]->slot.bytes()));
        EXPECT_EQ(row[k]->h->nGetUsedLength(), reference[k]->h->nGetUsedLength());
        EXPECT_EQ(row[k]->h->bIsNull(), reference[k]->h->bIsNull());
      }
    }
  }
}

TEST_F(SlotWriters, RowWriterLeavesTheColumnsFromTheFirstItDoesNotTakeOnUntouched) {
  // A NULL INT cell between two columns the writers take: the row writer
  // answers its place, writes the column before it and neither it nor the
  // one after (the fill then takes that column's road and goes on from the
  // next).
  const std::vector<WriterCase> columns = {
      {"VARCHAR", Facts(CELL_TEXT), NA_IT_UNICODE, 42, 0, 0, 65001, "", true},
      {"INT", Facts(CELL_NUMBER), NA_IT_I4, 4, 0, 0, 65001, "", true},
      {"DATETIME", Facts(CELL_DATE), NA_IT_DATETIME, 8, 0, 0, 65001, "", true},
  };
  const std::string strText = "abc", strDate = "2024-02-29 12:34:56";
  const char* const apCells[] = {strText.data(), nullptr, strDate.data()};
  const unsigned long anLengths[] = {strText.size(), 0, strDate.size()};
  for (eCELLTEXTROAD eRoad : {CELLTEXT_PLAIN, CELLTEXT_SSE2}) {
    SCOPED_TRACE(eRoad == CELLTEXT_SSE2 ? "sse2" : "plain");
    auto row = MakeRow(columns);
    std::vector<stSlotStep> steps(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
      ASSERT_NE(row[k]->w.pfnWrite, nullptr);
      steps[k].pWriter = &row[k]->w;
      steps[k].pclHolder = row[k]->h.p;
      steps[k].nCell = static_cast<unsigned int>(k);
      steps[k].byFlagMask = static_cast<unsigned char>(1u << k);
    }
    const std::string strUntouched(42, static_cast<char>(kqtest::kTestSlotFill));
    const bool bIntNull = row[1]->h->bIsNull(), bDateNull = row[2]->h->bIsNull();
    unsigned char byFlags = 0;
    EXPECT_EQ(SlotWriter_pfnRowWriter(eRoad)(steps.data(), 0, steps.size(), apCells, anLengths,
                                             &byFlags, nullptr, 0),
              1u);
    EXPECT_EQ(byFlags, 1u);
    EXPECT_NE(row[0]->slot.bytes(), strUntouched);
    EXPECT_EQ(row[1]->slot.bytes(), strUntouched.substr(0, 4));
    EXPECT_EQ(row[2]->slot.bytes(), strUntouched.substr(0, 8));
    EXPECT_EQ(row[1]->h->bIsNull(), bIntNull);
    EXPECT_EQ(row[2]->h->bIsNull(), bDateNull);
  }
}

}  // namespace
