// kqhost's rows: the record buffer as the driver lays it out (CNAZBRecord
// over the stand-in's descriptions), printed as the mariadb client prints a
// row with --batch: escapes, NULL, integers and floats, currency and DECIMAL
// with their scale, dates and times, 8-bit and Unicode texts, binaries,
// memos through their source, and slots the buffer does not hold.
#include "host/harness/batch_row_printer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kq230/item_type.h"
#include "statements/record_buffer.h"
#include "tests/support/bound_framework.h"
#include "tests/support/standin_items.h"

namespace kqtest {
namespace {

// Little-endian bytes of an integer, as the i386 server lays it.
std::string Bytes(uint64_t n, int nBytes) {
  // Each pass takes the lowest remaining byte, so Bytes(0x8000, 2) gives 00 80, and the string's
  // length is always nBytes.
  std::string str;
  for (int i = 0; i < nBytes; ++i) str += static_cast<char>((n >> (8 * i)) & 0xFF);
  return str;
}

// The bytes of a double and of a float.
std::string Real8(double d) {
  // The double's own bytes in host order, not a text form, so each case checks the printer's
  // binary-to-text conversion.
  std::string str(sizeof d, '\0');
  std::memcpy(str.data(), &d, sizeof d);
  return str;
}
std::string Real4(float f) {
  std::string str(sizeof f, '\0');
  std::memcpy(str.data(), &f, sizeof f);
  return str;
}

// A DECIMAL slot: the coefficient at the item's scale, two's complement in
// nBytes bytes (those of the item's digits), then the slot's zero padding.
std::string DecimalSlot(int64_t llCoefficient, int nBytes, int nSlot) {
  // At most 8 bytes come from the coefficient. For DecimalSlot(-5, 9, 18) that gives FB followed
  // by seven FF bytes.
  std::string str = Bytes(static_cast<uint64_t>(llCoefficient), nBytes < 8 ? nBytes : 8);
  // A slot wider than 8 bytes is sign-extended: one more FF for -5, or a zero for a positive
  // value. The two's-complement value then fills all nBytes bytes.
  if (nBytes > 8) str += std::string(static_cast<size_t>(nBytes - 8), llCoefficient < 0 ? '\xFF' : '\0');
  // The rest of the slot is zero padding, 18 - 9 = 9 bytes in the example above. The result always
  // has nSlot bytes.
  return str + std::string(static_cast<size_t>(nSlot - nBytes), '\0');
}

// A date-time slot: day, month, year (16 bits), milliseconds (32 bits).
std::string DateTime(int nYear, int nMonth, int nDay, uint32_t nMs) {
  // For example, DateTime(1999, 12, 31, 86399000) gives the bytes 1F 0C CF 07 and then 86399000
  // little-endian. Those milliseconds are 23:59:59.000.
  return std::string(1, static_cast<char>(nDay)) + std::string(1, static_cast<char>(nMonth)) +
         Bytes(static_cast<uint64_t>(nYear), 2) + Bytes(nMs, 4);
}

// The raw store of a Unicode item takes the server's 4-byte wide characters
// and lays them out as UTF-16.
std::string WideBytes(const std::wstring& str) {
  // The wchar_t units are copied unchanged; converting them to UTF-16 is left to the raw store
  // under test.
  return std::string(reinterpret_cast<const char*>(str.data()), str.size() * sizeof(wchar_t));
}

// The decl is taken and returned by value, so Digits(ItemDecl(...), 8, 2) changes only the copy.
// In these cases the item's digit count is integer plus decimal digits, as the DECIMAL(10,2) case
// below shows.
StandInItemDecl Digits(StandInItemDecl d, int nInteger, int nDecimals) {
  d.integerDigits = nInteger;
  d.decimalDigits = nDecimals;
  return d;
}

// A YEAR column's item: an unsigned 2-byte number with its type text.
StandInItemDecl YearDecl() {
  // The item is only a 2-byte unsigned number; the "year(4)" type text is what the printer can use
  // to print it as a four-digit year.
  StandInItemDecl d = ItemDecl(L"v", NA_IT_UI2, 2);
  d.dbType = L"year(4)";
  return d;
}

using BatchRowPrinterTest = BoundFrameworkTest;

// One item per case: the bytes given to the record buffer's raw store
// (which lays them by the item's type), then the field printed.
TEST_F(BatchRowPrinterTest, PrintsEachItemTypeAsTheClientDoes) {
  // Each case gives its raw bytes and the exact text expected, so a failure names the case through
  // SCOPED_TRACE.
  struct Case {
    const char* name;
    StandInItemDecl decl;
    std::string bytes;
    std::string expected;
  };
  // Currency coefficients carry six decimals, so 1500000 is 1.5. It is shown as "1.50" at the
  // item's 2 decimals, or trimmed to "1.5" without them. The two pad bytes after the 8-byte
  // coefficient follow the sign. The temporal cases work out as follows: 3723004 ms is
  // 01:02:03.004, and 3020399000 ms is 838:59:59.
  const Case cases[] = {
      {"tiny negative", ItemDecl(L"v", NA_IT_I1, 1), Bytes(0xFE, 1), "-2"},
      {"smallint", ItemDecl(L"v", NA_IT_I2, 2), Bytes(0x8000, 2), "-32768"},
      {"int", ItemDecl(L"v", NA_IT_I4, 4), Bytes(2147483647, 4), "2147483647"},
      {"bigint", ItemDecl(L"v", NA_IT_I8, 8), Bytes(0x8000000000000000ull, 8),
       "-9223372036854775808"},
      {"unsigned bigint", ItemDecl(L"v", NA_IT_UI8, 8), Bytes(~0ull, 8), "18446744073709551615"},
      {"unsigned int", ItemDecl(L"v", NA_IT_UI4, 4), Bytes(4294967295u, 4), "4294967295"},
      {"automatic identifier", ItemDecl(L"v", NA_IT_IDAUTO, 8), Bytes(42, 8), "42"},
      {"double", ItemDecl(L"v", NA_IT_R8, 8), Real8(0.1), "0.1"},
      {"double, large", ItemDecl(L"v", NA_IT_R8, 8), Real8(1e20), "1e20"},
      // The server writes a real plainly for decimal exponents -15 to 14,
      // else with an exponent; these are the values its client printed.
      {"double, small", ItemDecl(L"v", NA_IT_R8, 8), Real8(-1.5e-7), "-0.00000015"},
      {"double, a hundred thousand", ItemDecl(L"v", NA_IT_R8, 8), Real8(100000), "100000"},
      {"double, last plain exponent", ItemDecl(L"v", NA_IT_R8, 8), Real8(1e14),
       "100000000000000"},
      {"double, first large exponent", ItemDecl(L"v", NA_IT_R8, 8), Real8(1e15), "1e15"},
      {"double, long digits", ItemDecl(L"v", NA_IT_R8, 8), Real8(123456789012345678.0),
       "1.2345678901234568e17"},
      {"double, last plain small exponent", ItemDecl(L"v", NA_IT_R8, 8), Real8(1.25e-15),
       "0.00000000000000125"},
      {"double, first small exponent", ItemDecl(L"v", NA_IT_R8, 8), Real8(5e-16), "5e-16"},
      {"double, largest", ItemDecl(L"v", NA_IT_R8, 8), Real8(-1.7976931348623157e308),
       "-1.7976931348623157e308"},
      {"double, zero", ItemDecl(L"v", NA_IT_R8, 8), Real8(0.0), "0"},
      {"float, largest", ItemDecl(L"v", NA_IT_R4, 4), Real4(3.40282e38f), "3.40282e38"},
      {"float, rounded by the server", ItemDecl(L"v", NA_IT_R4, 4), Real4(1234570.0f),
       "1234570"},
      {"float", ItemDecl(L"v", NA_IT_R4, 4), Real4(3.14159f), "3.14159"},
      {"currency with its scale", Digits(ItemDecl(L"v", NA_IT_MONETAIRE, 10), 8, 2),
       Bytes(1500000, 8) + Bytes(0, 2), "1.50"},
      {"negative currency", Digits(ItemDecl(L"v", NA_IT_MONETAIRE, 10), 8, 2),
       Bytes(static_cast<uint64_t>(-2250000LL), 8) + "\xFF\xFF", "-2.25"},
      {"currency without a scale", ItemDecl(L"v", NA_IT_MONETAIRE, 10),
       Bytes(1500000, 8) + Bytes(0, 2), "1.5"},
      {"decimal of the item's scale", Digits(ItemDecl(L"v", NA_IT_DECIMAL, 9), 16, 4),
       DecimalSlot(1234500, 9, 9), "123.4500"},
      {"negative decimal", Digits(ItemDecl(L"v", NA_IT_DECIMAL, 9), 16, 4), DecimalSlot(-5, 9, 9),
       "-0.0005"},
      {"decimal in a slot larger than its digits need", Digits(ItemDecl(L"v", NA_IT_DECIMAL, 18), 16, 4),
       DecimalSlot(-5, 9, 18), "-0.0005"},
      {"decimal, large", Digits(ItemDecl(L"v", NA_IT_DECIMAL, 13), 30, 0),
       DecimalSlot(9223372036854775807LL, 13, 13), "9223372036854775807"},
      {"date", ItemDecl(L"v", NA_IT_DATE8, 9), "20240229", "2024-02-29"},
      {"time", ItemDecl(L"v", NA_IT_HEURE, 10), "235958123", "23:59:58"},
      {"time with decimals", Digits(ItemDecl(L"v", NA_IT_HEURE, 10), 0, 3), "235958123",
       "23:59:58.123"},
      {"datetime", ItemDecl(L"v", NA_IT_DATETIME, 8), DateTime(1999, 12, 31, 86399000),
       "1999-12-31 23:59:59"},
      {"datetime with decimals", Digits(ItemDecl(L"v", NA_IT_DATETIME, 8), 0, 6),
       DateTime(2001, 2, 3, 3723004), "2001-02-03 01:02:03.004000"},
      {"duration past a day", ItemDecl(L"v", NA_IT_TIMELENGHT, 8), Bytes(3020399000ull, 8),
       "838:59:59"},
      {"negative duration", ItemDecl(L"v", NA_IT_TIMELENGHT, 8),
       Bytes(static_cast<uint64_t>(-3020399000LL), 8), "-838:59:59"},
      {"negative duration with decimals", Digits(ItemDecl(L"v", NA_IT_TIMELENGHT, 8), 0, 3),
       Bytes(static_cast<uint64_t>(-1500LL), 8), "-00:00:01.500"},
      {"year zero", YearDecl(), Bytes(0, 2), "0000"},
      {"year", YearDecl(), Bytes(2155, 2), "2155"},
      {"8-bit text in the code page", ItemDecl(L"v", NA_IT_TEXTE, 11), "caf\xE9 \x80",
       "caf\xC3\xA9 \xE2\x82\xAC"},
      {"8-bit text cut at its zero", ItemDecl(L"v", NA_IT_TEXTE, 11), std::string("ab\0cd", 5),
       "ab"},
      {"unicode with a pair", ItemDecl(L"v", NA_IT_UNICODE, 12), WideBytes(L"a\u00e9\U0001F600"),
       "a\xC3\xA9\xF0\x9F\x98\x80"},
      {"empty unicode", ItemDecl(L"v", NA_IT_UNICODE, 12), std::string("\0\0", 2), ""},
      {"binary with escapes", ItemDecl(L"v", NA_IT_BINAIRE, 8), std::string("a\0\t\n\\", 5),
       "a\\0\\t\\n\\\\"},
      {"text with escapes", ItemDecl(L"v", NA_IT_TEXTE, 11), "x\ty\nz\\", "x\\ty\\nz\\\\"},
  };
  // A fresh source, record and printer are built for every case, so no slot or printer state leaks
  // from one case into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInSource src({c.decl});
    CNAZBRecord record;
    // INIT_ZEROED starts every slot at zero. bInit returns 1 on success, and the ASSERT stops the
    // whole loop at the first setup failure.
    ASSERT_EQ(record.bInit(src.p, INIT_ZEROED), 1);
    record.vSetItemValue(src.Item(0), reinterpret_cast<const unsigned char*>(c.bytes.data()),
                         static_cast<unsigned int>(c.bytes.size()), -1);
    CBatchRowPrinter printer;
    std::string strField, strError;
    // On failure bFormatField fills strError, which is streamed so the reason shows next to the
    // case name.
    ASSERT_TRUE(printer.bFormatField(record, src.Item(0), &strField, &strError)) << strError;
    EXPECT_EQ(strField, c.expected);
  }
}

// Only id and name are given values. The nick slot is never set, and a slot left unset prints as
// NULL.
TEST_F(BatchRowPrinterTest, SeparatesFieldsWithTabsAndPrintsNullAsTheWordNull) {
  StandInSource src({ItemDecl(L"id", NA_IT_I4, 4), ItemDecl(L"name", NA_IT_TEXTE, 8),
                     ItemDecl(L"nick", NA_IT_UNICODE, 8)});
  CNAZBRecord record;
  ASSERT_EQ(record.bInit(src.p, INIT_ZEROED), 1);
  const std::string strId = Bytes(7, 4);
  record.vSetItemValue(src.Item(0), reinterpret_cast<const unsigned char*>(strId.data()), 4, -1);
  record.vSetItemValue(src.Item(1), reinterpret_cast<const unsigned char*>("NULL"), 4, -1);
  CBatchRowPrinter printer;
  std::string strRow, strError;
  ASSERT_TRUE(
      printer.bFormatRow(record, {src.Item(0), src.Item(1), src.Item(2)}, &strRow, &strError))
      << strError;
  // The text "NULL" and a NULL print alike, as the client prints them.
  EXPECT_EQ(strRow, "7\tNULL\tNULL");
}

// The same bytes read under two code pages. In the Western page 0x80 maps to the euro sign (E2 82
// AC). In Latin-1 it maps to U+0080 (C2 80). 0xE9 is é in both.
TEST_F(BatchRowPrinterTest, ReadsTextsInTheCodePageItIsGiven) {
  const unsigned char aby[] = {'a', 0x80, 0xE9};
  EXPECT_EQ(CBatchRowPrinter::strFromCodePage(aby, 3, CBatchRowPrinter::kCodePageWestern),
            "a\xE2\x82\xAC\xC3\xA9");
  EXPECT_EQ(CBatchRowPrinter::strFromCodePage(aby, 3, CBatchRowPrinter::kCodePageLatin1),
            "a\xC2\x80\xC3\xA9");
  const unsigned char abyUtf8[] = {0xC3, 0xA9};
  EXPECT_EQ(CBatchRowPrinter::strFromCodePage(abyUtf8, 2, CBatchRowPrinter::kCodePageUTF8),
            "\xC3\xA9");
}

// A plain TEST with no bound framework: strScaledDecimal works on raw bytes and needs no record or
// source.
TEST(BatchRowPrinter, ScalesDecimalsToTheScaleShown) {
  struct Case {
    int64_t coefficient;
    int scale;
    int shown;
    const char* expected;
  };
  // Rounding is half away from zero: 123.45 at one decimal gives 123.5, and -123.45 gives -123.5.
  // A carry can add a digit, so 999.95 becomes 1000.0. A result that rounds to zero loses its
  // sign: -0.004 shown at two decimals is "0.00". A shown scale of -1 trims trailing zeros, and
  // the point too when nothing remains, so 2.000000 prints as "2".
  const Case cases[] = {
      {12345, 2, 2, "123.45"}, {12345, 2, 4, "123.4500"}, {12345, 2, 1, "123.5"},
      {12344, 2, 1, "123.4"},  {-12345, 2, 1, "-123.5"},  {99995, 2, 1, "1000.0"},
      {5, 3, 3, "0.005"},      {-4, 3, 2, "0.00"},        {0, 0, 0, "0"},
      {1500000, 6, -1, "1.5"}, {2000000, 6, -1, "2"},     {-1, 0, 0, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Every coefficient is written as 8 little-endian bytes, so negative ones are sign-extended to
    // the full width.
    const std::string str = Bytes(static_cast<uint64_t>(c.coefficient), 8);
    EXPECT_EQ(CBatchRowPrinter::strScaledDecimal(reinterpret_cast<const unsigned char*>(str.data()),
                                                 8, c.scale, c.shown),
              c.expected);
  }
}

TEST(BatchRowPrinter, EscapesAsTheClientsBatchMode) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Only NUL, tab, newline and backslash are escaped. Carriage returns and both quote marks pass
  // through unchanged.
  const Case cases[] = {
      {"plain", "plain"},
      {std::string("a\0b", 3), "a\\0b"},
      {"tab\there", "tab\\there"},
      {"two\nlines", "two\\nlines"},
      {"back\\slash", "back\\\\slash"},
      {"\r and quotes ' \" stay", "\r and quotes ' \" stay"},
  };
  for (const Case& c : cases) EXPECT_EQ(CBatchRowPrinter::strEscape(c.in), c.out) << c.out;
}

// Memos live beside the record: a source answers them.
class FixedMemos : public CBatchRowPrinter::IMemoSource {
 public:
  // Its sign picks the reply: positive gives the memo text, zero means NULL, and negative is a
  // failure with a message.
  int nAnswer = 1;
  int nReadMemo(INAItemDescription*, std::string* pstrBytes, std::string* pstrError) override {
    // The text holds a tab so the tests can check that memo text is escaped like any other field.
    if (nAnswer > 0) *pstrBytes = "memo\ttext";
    if (nAnswer < 0) *pstrError = "the driver refused";
    return nAnswer;
  }
};

// The memo slot is never marked defined here. Even so, the source's answer is printed, so when a
// source is given its reply decides the field.
TEST_F(BatchRowPrinterTest, ReadsMemosThroughTheMemoSource) {
  StandInSource src({ItemDecl(L"memo", NA_IT_MEMOTEXTE, 8)});
  CNAZBRecord record;
  ASSERT_EQ(record.bInit(src.p, INIT_ZEROED), 1);
  FixedMemos memos;
  CBatchRowPrinter printer(CBatchRowPrinter::kCodePageWestern, &memos);
  std::string strField, strError;
  ASSERT_TRUE(printer.bFormatField(record, src.Item(0), &strField, &strError));
  EXPECT_EQ(strField, "memo\\ttext");
  memos.nAnswer = 0;
  ASSERT_TRUE(printer.bFormatField(record, src.Item(0), &strField, &strError));
  EXPECT_EQ(strField, "NULL");
  memos.nAnswer = -1;
  // A failing source makes bFormatField return false. Its message is prefixed with the item's name
  // and a colon.
  EXPECT_FALSE(printer.bFormatField(record, src.Item(0), &strField, &strError));
  EXPECT_EQ(strError, "memo: the driver refused");
}

// Without a source, an unset memo still prints NULL. Once SetItemValueDefined marks it present,
// the printer has no way to read it and must fail.
TEST_F(BatchRowPrinterTest, RefusesAPresentMemoWithoutASource) {
  StandInSource src({ItemDecl(L"memo", NA_IT_MEMOTEXTE, 8)});
  CNAZBRecord record;
  ASSERT_EQ(record.bInit(src.p, INIT_ZEROED), 1);
  CBatchRowPrinter printer;
  std::string strField, strError;
  ASSERT_TRUE(printer.bFormatField(record, src.Item(0), &strField, &strError));
  EXPECT_EQ(strField, "NULL") << "a NULL memo needs no source";
  record.SetItemValueDefined(src.Item(0), 1);
  EXPECT_FALSE(printer.bFormatField(record, src.Item(0), &strField, &strError));
  EXPECT_NE(strError.find("memo"), std::string::npos);
}

// The record is laid out from small, which holds only 4 bytes. The item "far" comes from large,
// and its slot lies past that buffer.
TEST_F(BatchRowPrinterTest, RefusesAnItemOfAnotherRecord) {
  StandInSource small({ItemDecl(L"a", NA_IT_I4, 4)});
  StandInSource large({ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"far", NA_IT_I8, 8)});
  CNAZBRecord record;
  ASSERT_EQ(record.bInit(small.p, INIT_ZEROED), 1);
  record.vSetValues(reinterpret_cast<const unsigned char*>("\1\0\0\0"), 4);
  CBatchRowPrinter printer;
  std::string strRow, strError;
  EXPECT_FALSE(printer.bFormatRow(record, {small.Item(0), large.Item(1)}, &strRow, &strError));
  // rfind with a start position of 0 checks that the error begins with the item's name.
  EXPECT_EQ(strError.rfind("far: ", 0), 0u) << strError;
}

TEST_F(BatchRowPrinterTest, RefusesASlotTooShortForItsType) {
  // A DECIMAL(10,2) takes 5 bytes.
  StandInSource src({Digits(ItemDecl(L"short", NA_IT_DECIMAL, 2), 8, 2)});
  CNAZBRecord record;
  ASSERT_EQ(record.bInit(src.p, INIT_ZEROED), 1);
  // Marking the item defined keeps it from being taken as NULL. The printer then checks the 2-byte
  // slot against the 5 bytes a 10-digit decimal needs.
  record.SetItemValueDefined(src.Item(0), 1);
  CBatchRowPrinter printer;
  std::string strField, strError;
  EXPECT_FALSE(printer.bFormatField(record, src.Item(0), &strField, &strError));
  EXPECT_EQ(strError, "short: slot of 2 bytes, decimal of 10 digits");
}

}  // namespace
}  // namespace kqtest
