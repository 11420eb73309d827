// The literals of the connection's SQL dialect without a server: every
// language type as a literal for the generic kinds and for MariaDB's kind,
// casts made and skipped, dates and times in every server kind's form, text
// that is no date, and the hexadecimal helpers against a reference model.
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mixed_width_concat.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/item_services.h"
#include "items/item_types.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/values/bound_values.h"
#include "values/date_time_base.h"

namespace kqtest {
namespace {

// The generic connection with a server kind set by the test.
class KindConnection : public CNAConnectionDescription {
 public:
  using CNAConnectionDescription::CNAConnectionDescription;
  // Returning 0 from both open calls leaves the connection closed for the whole test. Every
  // literal, cast and hexadecimal call in this file is made on a connection that never reaches a
  // server.
  int bOpen(CNAError*) override { return 0; }
  int bIsOpen() const override { return 0; }
  int bClose(CNAError*) override { return 1; }
  void _InitZB2NativeType() override {}
  // Exposes the protected kind setter, so one connection can switch dialect before each literal
  // instead of a connection being built per kind.
  void SetKind(int nKind) { _SetServerKind(nKind); }
};

// A driver object that hands the item layer's services over, as the back
// end does.
class ServicesDriver : public CNADriver {
 public:
  // The item layer's services are handed over in the constructor, so they are in place before
  // SetUp builds the connection. The casts to an item type go through them;
  // WithoutTheItemLayersServicesACastIsAClearError clears them to reach error code 8.
  ServicesDriver() { SetItemServices(g_pclGetItemServices()); }
  // Returns null because the tests build their KindConnection directly and never ask the driver
  // for one.
  CNAConnectionDescription* _pclAllocConnectionDescription(const wchar_t*,
                                                           INAConnectionDescription*) override {
    return nullptr;
  }
};

class SqlLiterals : public BoundValuesTest {
 protected:
  void SetUp() override {
    BoundValuesTest::SetUp();
    // The driver is created before the connection and released after it in TearDown, the reverse
    // of creation order.
    m_pclDriver = new ServicesDriver();
    // The driver is counted through its external count. TearDown expects nExternalRelease to bring
    // that count back to 0, so anything still holding the driver after a test fails it.
    m_pclDriver->ExternalAddRef();
    m_pclConnection = new KindConnection(L"Connection=literals", &m_host);
    // This single AddRef is matched by the nRelease in TearDown.
    m_pclConnection->AddRef();
  }
  void TearDown() override {
    m_pclConnection->nRelease();
    // The null check covers a SetUp that stopped before the driver was made.
    if (m_pclDriver != nullptr) {
      EXPECT_EQ(m_pclDriver->nExternalRelease(), 0);
    }
    BoundValuesTest::TearDown();
  }

  // The literal of the value for the kind, or "<failed: code>".
  std::wstring Literal(const CAny& clValue, int nKind = kServerKindNone, int eItem = 0,
                       int bFlag = 0) {
    // The kind is set on every call, so a test that mixes kinds needs no reset. The default
    // kServerKindNone applies to calls that name no kind.
    m_pclConnection->SetKind(nKind);
    // The output is collected in wide characters, which is why the result is read back with
    // pszGetW.
    CTStringConcatAW clOut(kConcatModeWide, -1);
    CNAError clError;
    // A failure becomes the text "<failed: code>" from the user error code, so success and failure
    // compare as one string. For example, a NaN on MariaDB gives "<failed: 44>".
    if (!m_pclConnection->bConvertValueToString(&clError, &clOut, &clValue, eItem, 0, bFlag, 0))
      return L"<failed: " + std::to_wstring(clError.nGetUserErrorCode()) + L">";
    // A success must leave no error behind; an error type of -1 is what an untouched CNAError
    // reports here.
    EXPECT_EQ(clError.eGetErrorType(), -1) << "an error left behind a success";
    return clOut.pszGetW();
  }

  HostConnectionFake m_host;
  ServicesDriver* m_pclDriver = nullptr;
  KindConnection* m_pclConnection = nullptr;
};

// Builds a wide-string value from its characters. The byte length is wcslen times sizeof(wchar_t),
// with no terminator counted: L"42" is 2 characters, so 4 bytes with 2-byte wchar_t and 8 bytes
// with 4-byte wchar_t.
CAny Pstrw(const wchar_t* psz) {
  CAny v;
  v.__SetType(VX_PSTRW, 0);
  v.SetValueByte(psz, static_cast<unsigned int>(std::wcslen(psz) * sizeof(wchar_t)));
  return v;
}

// Fields are set through CDateTimeBase as given, with no check here. Values such as month 13 or
// hour 24 therefore reach the literal writer, and the MariaDB tests show it refusing them.
CAny DateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  CDateTimeBase base;
  base.Set(y, mo, d, h, mi, s, ms);
  CDateTime dt(base);
  CAny v;
  v.SetDATETIME(dt);
  return v;
}

TEST_F(SqlLiterals, EveryLanguageTypeGivesItsLiteral) {
  // The value first holds 7 and then gets the NULL flag. The flag wins, so the literal is NULL
  // rather than 7.
  CAny vNull;
  vNull.SetI4(7);
  vNull.SetNull(true);
  CAny vNone;
  CAny vTrue, vFalse, vI1, vI2, vI4, vI8, vUI8, vR8, vR4, vCY;
  // Any nonzero boolean is written as 1. Here 5 gives "1".
  vTrue.SetBOOL(5);
  vFalse.SetBOOL(0);
  // The smallest value of each signed width and the largest unsigned 64-bit value must be written
  // in full. For example, INT_MIN gives "-2147483648", with no overflow in the sign.
  vI1.SetI1(-128);
  vI2.SetI2(-32768);
  vI4.SetI4(INT_MIN);
  vI8.SetI8(LLONG_MIN);
  vUI8.SetUI8(ULLONG_MAX);
  vR8.SetR8(-1.5e300);
  vR4.SetR4(0.25f);
  CAny vBin;
  // A zero byte first and last, a quote (0x27) and a backslash (0x5C). In the X'...' form each
  // byte becomes two digits, so none of them can end or break the literal: the case expects
  // X'00FF275C00'.
  const unsigned char abyBin[] = {0x00, 0xFF, 0x27, 0x5C, 0x00};
  vBin.SetBIN(abyBin, sizeof abyBin);
  CAny vEmptyBin;
  vEmptyBin.SetBIN(nullptr, 0);
  CAny vCaraZero;
  // A character value of code 0 is written as the empty text ''.
  vCaraZero.__SetType(VX_CARA, 0);
  CAny vPstra;
  vPstra.__SetType(VX_PSTRA, 0);
  // In the generic dialect the apostrophe is doubled inside the quotes, giving 'O''Hara'.
  vPstra.pclGetIntern()->SetValue("O'Hara");
  CAny vDate, vZeroDate, vTime;
  // Dates are YYYYMMDD digits and times are HHMMSS followed by three millisecond digits. So
  // "050607089" reads as 05:06:07.089 in the cases below.
  vDate.SetDATEW(L"20190304");
  vZeroDate.SetDATEW(L"00000000");
  vTime.SetTIMEW(L"050607089");
  const CAny vDateTime = DateTime(2019, 3, 4, 5, 6, 7, 89);

  struct Case {
    const char* name;
    const CAny* value;
    int kind;
    int flag;
    const wchar_t* expected;
  };
  // Flag 1 wraps the same text in the escape clause, such as {d ...}, {t ...} or {ts ...}. Kind 7
  // drops the milliseconds of a time, kind 1 uses TO_DATE/TO_TIMESTAMP with a format, and kind 11
  // uses MDY or DATETIME with a range qualifier.
  const Case cases[] = {
      {"the NULL flag", &vNull, 5, 0, L"NULL"},
      {"type 0", &vNone, 5, 0, L"NULL"},
      {"true", &vTrue, 5, 0, L"1"},
      {"false", &vFalse, 5, 0, L"0"},
      {"smallest I1", &vI1, 5, 0, L"-128"},
      {"smallest I2", &vI2, 5, 0, L"-32768"},
      {"smallest I4", &vI4, 5, 0, L"-2147483648"},
      {"smallest I8", &vI8, 5, 0, L"-9223372036854775808"},
      {"largest UI8", &vUI8, 5, 0, L"18446744073709551615"},
      {"a double", &vR8, 5, 0, L"-1.5e+300"},
      {"a float", &vR4, 5, 0, L"0.25"},
      {"a quote doubled (generic)", &vPstra, 0, 0, L"'O''Hara'"},
      {"binary whole, zeros included (generic)", &vBin, 0, 0, L"X'00FF275C00'"},
      {"binary whole, zeros included (MariaDB)", &vBin, 5, 0, L"X'00FF275C00'"},
      {"empty binary", &vEmptyBin, 0, 0, L"X''"},
      {"a character 0 is empty", &vCaraZero, 0, 0, L"''"},
      {"date", &vDate, 5, 0, L"'2019-03-04'"},
      {"date, escape clause", &vDate, 5, 1, L"{d '2019-03-04'}"},
      {"zero date on MariaDB", &vZeroDate, 5, 0, L"'0000-00-00'"},
      {"zero date, escape clause", &vZeroDate, 5, 1, L"{d '0000-00-00'}"},
      {"date on kind 1", &vDate, 1, 0, L"TO_DATE( '20190304', 'YYYYMMDD')"},
      {"date on kind 11", &vDate, 11, 0, L"MDY(03,04,2019)"},
      {"time", &vTime, 5, 0, L"'05:06:07.089'"},
      {"time, escape clause", &vTime, 5, 1, L"{t '05:06:07.089'}"},
      {"time on kind 7: no milliseconds", &vTime, 7, 0, L"'05:06:07'"},
      {"time on kind 1", &vTime, 1, 0, L"TO_TIMESTAMP( '050607089', 'HH24MISSFF3')"},
      {"time on kind 11", &vTime, 11, 0, L"DATETIME(05:06) HOUR TO MINUTE"},
      {"date-time", &vDateTime, 5, 0, L"'2019-03-04 05:06:07.089'"},
      {"date-time, escape clause", &vDateTime, 5, 1, L"{ts '2019-03-04 05:06:07.089'}"},
      {"date-time on kind 1", &vDateTime, 1, 0,
       L"TO_TIMESTAMP( '20190304050607089', 'YYYYMMDDHH24MISSFF3')"},
      {"date-time on kind 11", &vDateTime, 11, 0,
       L"DATETIME(2019-03-04 05:06:07.089) YEAR TO FRACTION"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE puts the case name on any failing expectation, since all cases share one loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Literal(*c.value, c.kind, 0, c.flag), c.expected);
  }
}

TEST_F(SqlLiterals, TheZeroDateTimeKeepsItsTimeWithAFourDigitYear) {
  // The language's date-time with an empty date and a time of day.
  const CAny v = DateTime(0, 0, 0, 12, 34, 56, 789);
  // All date fields are 0 but the time is not. MariaDB still writes the year as four zeros and
  // keeps the time with its milliseconds.
  EXPECT_EQ(Literal(v, kServerKindMariaDB), L"'0000-00-00 12:34:56.789'");
  EXPECT_EQ(Literal(v, kServerKindMariaDB, 0, 1), L"{ts '0000-00-00 12:34:56.789'}");
}

TEST_F(SqlLiterals, ZeroDatesAndZeroMonthsOrDaysAreWrittenAsTheyStandOnMariaDB) {
  // A value read from a row names that row's date: MariaDB keeps the zero
  // date and zero months and days, and a condition written from such a row
  // must find it again (never NULL, never another date).
  CAny vZeroMonth, vZeroDay, vZeroDayA;
  vZeroMonth.SetDATEW(L"20240015");
  vZeroDay.SetDATEW(L"20240300");
  vZeroDayA.SetDATEA("00000100");
  // Each of these has zero fields that a calendar date lacks. On MariaDB every one is written
  // digit for digit, padded to its width: month 0 of 2024 gives 2024-00-15.
  const CAny vZero = DateTime(0, 0, 0, 0, 0, 0, 0);
  const CAny vZeroMonthTime = DateTime(2024, 0, 15, 10, 0, 0, 5);
  const CAny vZeroDayTime = DateTime(2024, 3, 0, 0, 0, 0, 0);
  struct Case {
    const char* name;
    const CAny* value;
    int flag;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"the zero date-time", &vZero, 0, L"'0000-00-00 00:00:00.000'"},
      {"a date-time with a zero month", &vZeroMonthTime, 0, L"'2024-00-15 10:00:00.005'"},
      {"a date-time with a zero day", &vZeroDayTime, 1, L"{ts '2024-03-00 00:00:00.000'}"},
      {"a date with a zero month", &vZeroMonth, 0, L"'2024-00-15'"},
      {"a date with a zero day", &vZeroDay, 1, L"{d '2024-03-00'}"},
      {"an 8-bit date with a zero year and day", &vZeroDayA, 0, L"'0000-01-00'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Literal(*c.value, kServerKindMariaDB, 0, c.flag), c.expected);
  }
  // Other kinds keep their reading: an empty date-time is no value there.
  EXPECT_EQ(Literal(vZero, 0), L"NULL");
}

TEST_F(SqlLiterals, ADateTimeWhoseFieldsNoDateTimeHoldsIsUserError43OnMariaDB) {
  // These are month 13, February 29 of 2023 (not a leap year) and hour 24. No date-time holds
  // them, and each is refused with code 43 rather than written.
  const CAny aValues[] = {DateTime(2024, 13, 1, 0, 0, 0, 0), DateTime(2023, 2, 29, 0, 0, 0, 0),
                          DateTime(2024, 1, 1, 24, 0, 0, 0)};
  for (const CAny& v : aValues) EXPECT_EQ(Literal(v, kServerKindMariaDB), L"<failed: 43>");
}

TEST_F(SqlLiterals, ADateTimeForATimeItemIsWrittenAsATime) {
  const CAny v = DateTime(2019, 3, 4, 23, 59, 58, 999);
  // A time item makes the writer keep only the time of a date-time. 23:59:58.999 is written with
  // no date.
  EXPECT_EQ(Literal(v, kServerKindMariaDB, NA_IT_HEURE), L"'23:59:58.999'");
  // Kind 2 writes a year 0 as 1900.
  const CAny vYear0 = DateTime(0, 1, 2, 3, 4, 5, 6);
  // Kind 2 writes year 0 as 1900 and keeps the other fields: 0-01-02 becomes 1900-01-02.
  EXPECT_EQ(Literal(vYear0, 2), L"'1900-01-02 03:04:05.006'");
}

TEST_F(SqlLiterals, TextThatIsNoDateOrTimeIsUserError43) {
  struct Case {
    const char* name;
    unsigned short type;
    const wchar_t* text;
  };
  // Each text fails a different check: a non-digit, a quote, a month above 12, a day past the
  // month's end, an hour of 24, a minute of 60, and a blank.
  const Case cases[] = {
      {"a letter in a date", VX_DATEW, L"2019x304"},
      {"a quote in a date", VX_DATEW, L"2019'304"},
      {"month 13", VX_DATEW, L"20191304"},
      {"February 30", VX_DATEW, L"20190230"},
      {"hour 24", VX_TIMEW, L"240000000"},
      {"minute 60", VX_TIMEW, L"126000000"},
      {"a blank in a time", VX_TIMEW, L"12 000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAny v;
    // The type is set first and the text stored raw, so SetDATEW's or SetTIMEW's own reading never
    // sees it; only the literal writer judges it.
    v.__SetType(c.type, 0);
    v.pclGetIntern()->SetValue(c.text);
    // Kinds 1, 5 and 11 each format dates differently, yet each must refuse the text before
    // writing anything.
    for (int nKind : {1, 5, 11}) {
      SCOPED_TRACE(nKind);
      CTStringConcatAW clOut(kConcatModeWide, -1);
      CNAError clError;
      m_pclConnection->SetKind(nKind);
      EXPECT_EQ(m_pclConnection->bConvertValueToString(&clError, &clOut, &v, 0, 0, 0, 0), 0);
      EXPECT_EQ(clError.nGetUserErrorCode(), 43u);
      const std::wstring dump = clError.StringDump().pszGet();
      // The dump must carry a marker naming where the text was refused. Dates and times carry
      // different markers.
      EXPECT_NE(dump.find(c.type == VX_TIMEW ? L"KQMARIA=1.9" : L"KQMARIA=1.8"), std::wstring::npos)
          << dump;
    }
  }
  // A leap day exists in a leap year.
  CAny v;
  // 2024 is a leap year, so February 29 passes the day check that refused February 30.
  v.SetDATEW(L"20240229");
  EXPECT_EQ(Literal(v, kServerKindMariaDB), L"'2024-02-29'");
}

TEST_F(SqlLiterals, ANumberWhoseTextIsNoNumberIsRefused) {
  CAny v;
  // NaN and infinity have no digits a server reads as a number, so both are refused with code 44
  // rather than written.
  v.SetR8(std::nan(""));
  EXPECT_EQ(Literal(v, kServerKindMariaDB), L"<failed: 44>");
  v.SetR8(INFINITY);
  EXPECT_EQ(Literal(v, kServerKindMariaDB), L"<failed: 44>");
}

TEST_F(SqlLiterals, CastsToTheItemTypeBeforeWriting) {
  struct Case {
    const char* name;
    CAny value;
    int item;
    const wchar_t* expected;
  };
  CAny vI8;
  vI8.SetI8(42);
  CAny vR8;
  vR8.SetR8(2.0);
  // A text that an integer item cannot hold stays a text and is quoted ('abc'). A date text for a
  // date item is read as a date and written in date form.
  Case cases[] = {
      {"a text for an integer item", Pstrw(L"42"), NA_IT_I4, L"42"},
      {"a number for a text item", vI8, NA_IT_TEXTE, L"'42'"},
      {"a double for an integer item", vR8, NA_IT_I8, L"2"},
      {"a text the item cannot hold is written as it is", Pstrw(L"abc"), NA_IT_I4, L"'abc'"},
      {"a date text for a date item", Pstrw(L"20190304"), NA_IT_DATE8, L"'2019-03-04'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Literal(c.value, kServerKindMariaDB, c.item), c.expected);
  }
}

TEST_F(SqlLiterals, FlagZeroKeepsNumbersThatFitAndCastsTheRest) {
  struct Case {
    const char* name;
    CAny value;
    int item;
    int flag;
    unsigned short typeAfter;
  };
  CAny vI2, vI4, vI8Small, vI8Big, vR8;
  vI2.SetI2(3);
  vI4.SetI4(3);
  vI8Small.SetI8(3);
  vI8Big.SetI8(3000000000LL);
  vR8.SetR8(3.5);
  // With flag 0, a value that keeps its exact number is left alone. I8 3 fits I4 and is cast, but
  // 3000000000 exceeds INT_MAX (2147483647) and stays I8. R8 3.5 stays unless flag 1 asks for the
  // cast.
  Case cases[] = {
      {"I2 for an I1 item", vI2, NA_IT_I1, 0, VX_I2},
      {"I4 for an R4 item", vI4, NA_IT_R4, 0, VX_I4},
      {"I8 within I4 for an I4 item is cast", vI8Small, NA_IT_I4, 0, VX_I4},
      {"I8 outside I4 for an I4 item stays", vI8Big, NA_IT_I4, 0, VX_I8},
      {"R8 for an I4 item stays", vR8, NA_IT_I4, 0, VX_R8},
      {"R8 for an I4 item with flag 1 is cast", vR8, NA_IT_I4, 1, VX_I4},
      {"I2 for an I4 item is cast", vI2, NA_IT_I4, 0, VX_I4},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNAError clError;
    // The call reports success both when it casts and when it keeps the value's type; only
    // typeAfter tells the two apart.
    EXPECT_EQ(m_pclConnection->bCastCAnyIntoDBType(&clError, &c.value, c.item, 0, c.flag), 1);
    EXPECT_EQ(c.value.nGetTypeCode(), c.typeAfter);
  }
}

TEST_F(SqlLiterals, ARefusedCastLeavesTheValueAndReportsTheLanguagesCode) {
  CAny v = Pstrw(L"abc");
  CNAError clError;
  // A refused cast returns 0 but leaves the value as it was, still the text "abc".
  EXPECT_EQ(m_pclConnection->bCastCAnyIntoDBType(&clError, &v, NA_IT_I4, 0, 1), 0);
  EXPECT_EQ(v.nGetTypeCode(), VX_PSTRW);
  const wchar_t* psz = nullptr;
  v.pclGetIntern()->nGetPCWSTR(&psz);
  EXPECT_STREQ(psz, L"abc");
  // An error type of 0, unlike the -1 of an untouched error. The marker in the dump shows where
  // the cast was refused.
  EXPECT_EQ(clError.eGetErrorType(), 0);
  const std::wstring dump = clError.StringDump().pszGet();
  EXPECT_NE(dump.find(L"KQMARIA=1.16"), std::wstring::npos) << dump;
  // Binaries are never cast.
  CAny vBin;
  const unsigned char aby[] = {1, 2};
  vBin.SetBIN(aby, 2);
  // A binary for a text item returns success and is not converted.
  EXPECT_EQ(m_pclConnection->bCastCAnyIntoDBType(&clError, &vBin, NA_IT_TEXTE, 0, 1), 1);
  EXPECT_EQ(vBin.nGetTypeCode(), VX_BIN);
  // A short time text for a time item becomes a time.
  CAny vTime = Pstrw(L"12");
  CNAError clTimeError;
  // A date-time item with NA_IT_HEURE passed as well: the short text "12" becomes an 8-bit time
  // value.
  EXPECT_EQ(m_pclConnection->bCastCAnyIntoDBType(&clTimeError, &vTime, NA_IT_DATETIME,
                                                 NA_IT_HEURE, 1),
            1);
  EXPECT_EQ(vTime.nGetTypeCode(), VX_TIMEA);
}

TEST_F(SqlLiterals, WithoutTheItemLayersServicesACastIsAClearError) {
  // Without the services, both the cast and the literal for an I4 item fail with code 8.
  m_pclDriver->SetItemServices(nullptr);
  CAny v = Pstrw(L"1");
  CNAError clError;
  EXPECT_EQ(m_pclConnection->bCastCAnyIntoDBType(&clError, &v, NA_IT_I4, 0, 1), 0);
  EXPECT_EQ(clError.nGetUserErrorCode(), 8u);
  CNAError clLiteralError;
  CTStringConcatAW clOut(kConcatModeWide, -1);
  EXPECT_EQ(m_pclConnection->bConvertValueToString(&clLiteralError, &clOut, &v, NA_IT_I4, 0, 0, 0),
            0);
  EXPECT_EQ(clLiteralError.nGetUserErrorCode(), 8u);
  // Without a target item nothing is cast: the literal is written.
  EXPECT_EQ(Literal(v, kServerKindMariaDB), L"'1'");
  // The services are put back before TearDown releases the driver.
  m_pclDriver->SetItemServices(g_pclGetItemServices());
}

TEST_F(SqlLiterals, GenericEscapingDoublesQuotesAndMarksNationalTexts) {
  struct Case {
    const char* name;
    int kind;
    int mode;
    const wchar_t* text;
    const wchar_t* expected;
  };
  // Kind 0 only doubles quotes: a'b'' has three quotes, which become six inside the outer pair.
  // Kinds 1 and 2 add the N prefix. Mode 65001 (UTF-8) shows that a character beyond U+FFFF passes
  // whole.
  const Case cases[] = {
      {"kind 0", 0, kConcatModeWide, L"a'b''", L"'a''b'''''"},
      {"kind 1 national", 1, kConcatModeWide, L"x'\u00e9", L"N'x''\u00e9'"},
      {"kind 2 national in UTF-8", 2, 65001, L"\U0001F600'", L"N'\U0001F600'''"},
      {"empty", 2, kConcatModeWide, L"", L"''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_pclConnection->SetKind(c.kind);
    // The output's mode comes from the case; its second argument is 65001 in every case.
    CTStringConcatAW clOut(c.mode, 65001);
    std::wstring text = c.text;
    // The text goes in as the bytes of the wide string, with its byte length and no error object;
    // the call must return 1.
    ASSERT_EQ(m_pclConnection->_bEscapeString(
                  nullptr, &clOut, VX_PSTRW, reinterpret_cast<unsigned char*>(text.data()),
                  static_cast<unsigned int>(text.size() * sizeof(wchar_t))),
              1);
    EXPECT_EQ(std::wstring(clOut.pszGetW()), c.expected);
  }
}

TEST_F(SqlLiterals, TimeDigitsAreWrittenWithTheirSeparators) {
  struct Case {
    const wchar_t* digits;
    const wchar_t* expected;
  };
  // Digits are taken in pairs separated by ':', then '.' and three milliseconds. Writing stops at
  // the first non-digit or after nine digits. So "1234x6" gives "12:34", a tenth digit is dropped,
  // and "12' OR 1=1 --" gives only "12".
  const Case cases[] = {{L"", L""},           {L"1", L"1"},
                        {L"1234", L"12:34"},  {L"123456", L"12:34:56"},
                        {L"123456789", L"12:34:56.789"}, {L"1234567891", L"12:34:56.789"},
                        {L"12' OR 1=1 --", L"12"}, {L"1234x6", L"12:34"}};
  for (const Case& c : cases) {
    CTStringConcatAW clOut(kConcatModeWide, -1);
    // The call returns 1 for every case, including empty and cut-short texts.
    EXPECT_EQ(CNAConnectionDescription::s_bTimeToStringIncomplete(&clOut, c.digits, L"."), 1);
    EXPECT_EQ(std::wstring(clOut.pszGetW()), c.expected) << c.digits;
  }
}

TEST_F(SqlLiterals, HexadecimalRoundTripsAgainstAModel) {
  std::mt19937 rng(19);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 69 bytes. The 200-character narrow buffer below holds the longest
    // result, 138 digits plus the terminator.
    std::vector<unsigned char> bytes(rng() % 70);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    CTString cs;
    CNAConnectionDescription::s_BinaryToStringHexa(bytes.data(), static_cast<unsigned int>(bytes.size()), &cs);
    std::wstring model;
    for (unsigned char b : bytes) {
      wchar_t sz[3];
      // The model writes each byte as two upper-case digits, which the wide output must match
      // exactly.
      std::swprintf(sz, 3, L"%02X", b);
      model += sz;
    }
    ASSERT_EQ(std::wstring(cs.pszGet()), model);
    char szNarrow[200];
    // The narrow writer returns the number of digits it wrote, which equals the model's length.
    ASSERT_EQ(CNAConnectionDescription::s_BinaryToStringHexa(
                  bytes.data(), static_cast<unsigned int>(bytes.size()), szNarrow, sizeof szNarrow),
              static_cast<int>(model.size()));
    // Lower case reads too.
    std::wstring lower = model;
    for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    // The buffer is 3 bytes larger than needed and filled with 0xAA. The count returned must still
    // be the byte count, showing the reader stops when the digits run out.
    std::vector<unsigned char> back(bytes.size() + 3, 0xAA);
    ASSERT_EQ(CNAConnectionDescription::s_StringHexaToBinary(lower.c_str(), back.data(),
                                                             static_cast<unsigned int>(back.size())),
              static_cast<int>(bytes.size()));
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
    // The second read is given exactly the byte count as its size, and the narrow upper-case
    // digits must decode the same way.
    ASSERT_EQ(CNAConnectionDescription::s_StringHexaToBinary(szNarrow, back.data(),
                                                             static_cast<unsigned int>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
  }
}

TEST_F(SqlLiterals, HexadecimalReadingStopsAtTheBufferAndReportsBadDigits) {
  unsigned char aby[4] = {9, 9, 9, 9};
  // The buffer bounds the writing: a text twice as long stops at its end.
  EXPECT_EQ(CNAConnectionDescription::s_StringHexaToBinary(L"0102030405060708", aby, 2), 2);
  EXPECT_EQ(aby[0], 1);
  EXPECT_EQ(aby[1], 2);
  EXPECT_EQ(aby[2], 9);  // past the size: untouched
  // An odd last digit is left out; a non-hexadecimal digit is reported.
  EXPECT_EQ(CNAConnectionDescription::s_StringHexaToBinary(L"ABC", aby, 4), 1);
  EXPECT_EQ(aby[0], 0xAB);
  EXPECT_EQ(aby[1], 0);  // cleared
  // A G among the digits gives -1. The byte read before it is already written.
  EXPECT_EQ(CNAConnectionDescription::s_StringHexaToBinary(L"01G2", aby, 4), -1);
  EXPECT_EQ(aby[0], 1);
  // "0x12" gives -1 because the x is not a hexadecimal digit. A null text gives 0.
  EXPECT_EQ(CNAConnectionDescription::s_StringHexaToBinary("0x12", aby, 4), -1);
  EXPECT_EQ(CNAConnectionDescription::s_StringHexaToBinary(static_cast<const wchar_t*>(nullptr), aby, 4), 0);
  // The 8-bit writer never passes its buffer.
  char sz[4];
  const unsigned char abyIn[] = {1, 2};
  // Two bytes need 4 digits plus a terminator, which is 5 characters. The 4-character buffer gets
  // -1 and an empty string; the 5-character one gets 4 and "0102".
  EXPECT_EQ(CNAConnectionDescription::s_BinaryToStringHexa(abyIn, 2, sz, sizeof sz), -1);
  EXPECT_STREQ(sz, "");
  char szFit[5];
  EXPECT_EQ(CNAConnectionDescription::s_BinaryToStringHexa(abyIn, 2, szFit, sizeof szFit), 4);
  EXPECT_STREQ(szFit, "0102");
}

}  // namespace
}  // namespace kqtest
