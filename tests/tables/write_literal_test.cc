// The literals of the writes' texts written straight from the record's slots
// (CNAWriteText::bSlotLiteral, bIntegerLiteral) against the road they
// replace: the value read from the slot, given to a holder typed after the
// column, written by the connection's literal writer (bLiteral). For every
// item type of the type map (the column made of the type the map gives it,
// and a few columns of another type than the item's), NULL, the extremes,
// zero dates, quotes, backslashes and NUL inside texts and binaries, 4-byte
// characters: the same bytes, or the same refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/string_concat.h"
#include "statements/record_buffer.h"
#include "tables/na_write_text.h"
#include "tests/mariadb/client_library.h"
#include "tests/tables/data_access_browse_fixture.h"
#include "values/date_time_base.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace kqtest {
namespace {

// A value put into a slot: raw bytes as the server puts them, or a
// language value the buffer converts to the item's type.
struct SlotValue {
  // The label given to SCOPED_TRACE. In the shaped-text test it also names the column the value
  // goes into, so there it must match a column's name.
  std::string name;
  // Set only by Null(). The slot is then marked not defined instead of being written, and raw and
  // value are ignored.
  bool bNull = false;
  // Chooses the byte-wise SetItemValue, which takes raw as the slot's bytes. When false, value
  // goes through the typed SetItemValue.
  bool bRaw = false;
  std::string raw;
  // Read only when neither bNull nor bRaw is set.
  CAny value;
};

// Neither raw bytes nor a typed value: only the flag matters.
SlotValue Null() {
  SlotValue v;
  v.name = "NULL";
  v.bNull = true;
  return v;
}

// Copies the sizeof n bytes of n in the machine's order, so T picks the slot's width: Raw("1",
// short(1)) gives two bytes and Raw("1", 1LL) gives eight.
template <class T>
SlotValue Raw(const std::string& name, T n) {
  SlotValue v;
  v.name = name;
  v.bRaw = true;
  v.raw.assign(reinterpret_cast<const char*>(&n), sizeof n);
  return v;
}

// The length comes from the std::string, so NULs inside the bytes, as in Binary's payloads, are
// kept.
SlotValue Bytes(const std::string& name, const std::string& bytes) {
  SlotValue v;
  v.name = name;
  v.bRaw = true;
  v.raw = bytes;
  return v;
}

// A VX_DSTRW value whose bytes are the text's wchar_t units, text.size() * sizeof(wchar_t) of
// them, with no terminator. The ten characters of L"plain text" give 40 bytes with a 4-byte
// wchar_t.
SlotValue Wide(const std::string& name, const std::wstring& text) {
  SlotValue v;
  v.name = name;
  v.value.__SetType(VX_DSTRW, 0);
  v.value.SetValueByte(text.data(), static_cast<unsigned int>(text.size() * sizeof(wchar_t)));
  return v;
}

// UTF-16 units as a Unicode slot holds them.
SlotValue Utf16(const std::string& name, const std::vector<unsigned short>& units) {
  SlotValue v;
  v.name = name;
  v.bRaw = true;
  // Two bytes per unit in the machine's byte order, and no terminator is added: {0x61, 0xD83D}
  // gives exactly four bytes.
  v.raw.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
  return v;
}

// SetR8 makes a double value, so every real column, c_r4 included, is handed a double such as
// 3.0e38.
SlotValue Real(const std::string& name, double d) {
  SlotValue v;
  v.name = name;
  v.value.SetR8(d);
  return v;
}

SlotValue DateTime(const std::string& name, int y, int m, int d, unsigned int ms) {
  // The record's form: day, month, 16-bit year, milliseconds of the day.
  unsigned char aby[8] = {};
  aby[0] = static_cast<unsigned char>(d);
  aby[1] = static_cast<unsigned char>(m);
  // The year is split low byte first: 2024 = 0x07E8 gives aby[2] = 0xE8 and aby[3] = 0x07, and
  // only 16 bits are kept.
  aby[2] = static_cast<unsigned char>(y & 0xFF);
  aby[3] = static_cast<unsigned char>(y >> 8);
  // The milliseconds go in the machine's byte order. 45296789 ms is 12:34:56.789, and 86400000 ms
  // is a whole day.
  std::memcpy(aby + 4, &ms, 4);
  return Bytes(name, std::string(reinterpret_cast<const char*>(aby), 8));
}

// A binary slot: its 16-bit length, then the bytes.
SlotValue Binary(const std::string& name, const std::string& bytes) {
  // The length goes low byte first: "abc" gives 03 00 'a' 'b' 'c', and an empty payload gives just
  // two zero bytes.
  std::string raw;
  raw.push_back(static_cast<char>(bytes.size() & 0xFF));
  raw.push_back(static_cast<char>(bytes.size() >> 8));
  return Bytes(name, raw + bytes);
}

struct Column {
  // Gives both the column's name and the item type asked of the type map.
  StandInItemDecl decl;
  std::string sqlType;  // empty: the type the connection's type map gives
  // Written into the same slot one after another, each one compared before the next is set.
  std::vector<SlotValue> values;
};

// c_decimal's widest value built on this declaration has 22 digits before the point and 8 after,
// thirty in all.
StandInItemDecl DecimalDecl(const wchar_t* pszName, int nSize, int nInteger, int nDecimals) {
  StandInItemDecl d = Decl(pszName, NA_IT_DECIMAL, nSize);
  d.integerDigits = nInteger;
  d.decimalDigits = nDecimals;
  return d;
}

// Every integer column gets NULL, 0, 1, both extremes and their neighbours. For an unsigned T the
// lowest is 0, so lowest+1 repeats 1. T(lo + 1) is computed in int for the narrow types and cast
// back, so Integers<signed char> gives -127 and 126.
template <class T>
std::vector<SlotValue> Integers(T lo, T hi) {
  return {Null(), Raw("0", T(0)), Raw("1", T(1)), Raw("lowest", lo), Raw("highest", hi),
          Raw("lowest+1", T(lo + 1)), Raw("highest-1", T(hi - 1)),
          // Where the count of digits grows.
          Raw("9", T(9)), Raw("10", T(10)), Raw("99", T(99)), Raw("100", T(100))};
}

// The text list holds quotes, backslashes, a NUL kept by the explicit length 3, Latin letters,
// characters past the 16-bit range and a 40-character run.
std::vector<SlotValue> Texts() {
  return {Null(),
          Wide("empty", L""),
          Wide("plain", L"plain text"),
          Wide("quotes", L"it's \"quoted\" ''"),
          Wide("backslash", L"back\\slash\\"),
          Wide("backslash quote", L"\\'"),
          Wide("NUL inside", std::wstring(L"a\0b", 3)),
          Wide("latin", L"\u00e9t\u00e9 \u00c0 \u00ff"),
          Wide("4-byte characters", L"\U0001F600 x \U00010348"),
          Wide("semicolon and comment", L"'; DROP TABLE t; -- "),
          Wide("long", std::wstring(40, L'z'))};
}

// Uses the session, driver, error object and table names of DataAccessBrowseTest. Each test opens
// its own table with OpenOn before anything else.
class WriteLiteral : public DataAccessBrowseTest {
 protected:
  // The table of the columns (an INT primary key first) and a data access
  // opened on it.
  void OpenOn(const std::vector<Column>& columns) {
    // Every table starts with the INT key id, which BothRoads writes before each column's literal.
    std::vector<StandInItemDecl> items = {Decl(L"id", NA_IT_I4, 4, kPrimary, false)};
    for (const Column& c : columns) items.push_back(c.decl);
    // A description used only to ask the connection which SQL type each item maps to. It is
    // released once the CREATE text is built.
    CStandInDescription* piTypes = CStandInDescription::pclNew(L"types", items, 12);
    std::string body = "id INT NOT NULL PRIMARY KEY";
    for (const Column& c : columns) {
      std::string type = c.sqlType;
      // An empty sqlType takes the type map's answer, so the column is exactly what the map makes
      // of the item.
      if (type.empty()) {
        INAItemDescription* piItem = piTypes->piNAGetItem(c.decl.name.c_str());
        CXYString<wchar_t> clType;
        // EXPECT, not ASSERT: a type the map refuses is reported, and the table is still built
        // with whatever clType holds.
        EXPECT_EQ(m_session.pclConnection()->bGetMatchingSQLType(m_pclError, piItem, &clType), 1)
            << Dump();
        type = Utf8(clType.pszGet());
        // The item came with a reference, which is given back once its type has been read.
        if (piItem != nullptr) piItem->nExternalRelease();
      }
      // Each column is appended as ", name type NULL" after the key's definition.
      body += ", " + Utf8(c.decl.name.c_str()) + " " + type + " NULL";
    }
    piTypes->nExternalRelease();
    CreateTable(m_table, body);
    // A second description on the same items, named after the table, from which the driver
    // allocates the data access.
    m_piSource = CStandInDescription::pclNew(m_wtable.c_str(), items, 12);
    m_pclAccess = static_cast<CNADataAccess*>(
        m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
    m_pclAccess->AddRef();
    // Cleared so that any error Dump shows after the open belongs to the open itself.
    m_pclError->Reset();
    // ASSERT leaves only OpenOn, so callers check HasFatalFailure to stop.
    ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), m_wtable.c_str()), 1) << Dump();
  }

  // Looked up by name on each call through the data access's record.
  CNAColumn* ColumnOf(const std::wstring& name) {
    return m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(name.c_str());
  }
  // The record's slot buffer, shared by both writers and the test's setters.
  CNAZBRecord* Buffer() {
    return static_cast<CNAZBRecord*>(m_pclAccess->pclGetRecordNoRef()->pclGetNAZBRecord());
  }

  // The old road's text and the new one's for the slot's value, each after
  // a text that ends in a literal (so that the space between two literals
  // is compared too). *pbOld / *pbNew: the writers' answers.
  void BothRoads(CNAColumn* pclColumn, std::string* pOld, std::string* pNew, int* pbOld,
                 int* pbNew, unsigned int* pnOldError, unsigned int* pnNewError) {
    CMySQLConnection* pclConnection = m_session.pclConnection();
    CAny clOne;
    // The old road's key value, 1, is the same value id's slot holds, so both texts begin with the
    // same key literal.
    clOne.SetI8(1);
    CNAColumn* pclId = ColumnOf(L"id");

    CNAWriteText clOld;
    clOld.Begin(pclConnection);
    clOld.Ascii("(");
    // The key is written first so that the column's literal follows another literal, and any
    // separator the writer puts between them is compared too.
    ASSERT_EQ(clOld.bLiteral(m_pclError, pclId, &clOne), 1) << Dump();
    m_pclError->Reset();
    // A slot that is not defined never reaches bLiteral on the old road: the word is appended and
    // the answer is taken as success.
    if (!Buffer()->bItemValueDefined(pclColumn->piGetItemNoRef())) {
      // The writes wrote "NULL" as a word for a value not defined.
      clOld.Ascii("NULL");
      *pbOld = 1;
    } else {
      CAny clValue;
      // The slot is read into a value typed after the item, which is the holder bLiteral then
      // writes.
      Buffer()->GetItemValue(&clValue, pclColumn->piGetItemNoRef());
      *pbOld = clOld.bLiteral(m_pclError, pclColumn, &clValue);
    }
    *pnOldError = m_pclError->dwGetErrorId();
    clOld.Ascii(")");
    // A null text becomes a placeholder, so the assignment to std::string never reads a null
    // pointer.
    const char* psz = clOld.pszGetA();
    *pOld = psz != nullptr ? psz : "<no text>";

    // Cleared so the new road's error id is its own, not the old road's.
    m_pclError->Reset();
    CNAWriteText clNew;
    clNew.Begin(pclConnection);
    clNew.Ascii("(");
    // The new road reads the key from id's slot, which ExpectTheSameLiterals has set to 1.
    ASSERT_EQ(clNew.bSlotLiteral(m_pclError, pclId, Buffer()), 1) << Dump();
    *pbNew = clNew.bSlotLiteral(m_pclError, pclColumn, Buffer());
    *pnNewError = m_pclError->dwGetErrorId();
    clNew.Ascii(")");
    psz = clNew.pszGetA();
    *pNew = psz != nullptr ? psz : "<no text>";
    // Left clear for the next value.
    m_pclError->Reset();
  }

  void ExpectTheSameLiterals(const std::vector<Column>& columns) {
    OpenOn(columns);
    // OpenOn's ASSERT returns only from OpenOn; this check stops the test too.
    if (HasFatalFailure()) return;
    // The key the first literal of each text is written from.
    CAny clId;
    clId.SetI8(1);
    // Set once: id's slot is never written again, so every text starts with the same key.
    ASSERT_EQ(Buffer()->SetItemValue(ColumnOf(L"id")->piGetItemNoRef(), &clId), 1);
    for (const Column& c : columns) {
      SCOPED_TRACE(Utf8(c.decl.name.c_str()));
      CNAColumn* pclColumn = ColumnOf(c.decl.name);
      ASSERT_NE(pclColumn, nullptr);
      INAItemDescription* piItem = pclColumn->piGetItemNoRef();
      for (const SlotValue& v : c.values) {
        SCOPED_TRACE(v.name);
        if (v.bNull) {
          // Marked undefined, not written, so BothRoads writes the word NULL on the old road.
          Buffer()->SetItemValueDefined(piItem, 0);
        } else if (v.bRaw) {
          // Its answer is not asserted, unlike the typed branch's, so whatever the slot keeps is
          // still put to both writers.
          Buffer()->SetItemValue(piItem, reinterpret_cast<const unsigned char*>(v.raw.data()),
                                 static_cast<unsigned int>(v.raw.size()));
        } else {
          ASSERT_EQ(Buffer()->SetItemValue(piItem, &v.value), 1);
        }
        std::string strOld, strNew;
        int bOld = 0, bNew = 0;
        unsigned int nOldError = 0, nNewError = 0;
        BothRoads(pclColumn, &strOld, &strNew, &bOld, &bNew, &nOldError, &nNewError);
        // The roads must agree on success and on the error id, and on the text whenever the old
        // road wrote one.
        EXPECT_EQ(bNew, bOld);
        EXPECT_EQ(nNewError, nOldError);
        if (bOld) {
          EXPECT_EQ(strNew, strOld);
        }
      }
    }
  }
};

TEST_F(WriteLiteral, EveryItemTypeOfTheTypeMapIsWrittenAsTheHolderAndTheWriterWroteIt) {
  // Every item type is declared with an empty sqlType, so each column is what the type map makes
  // of it. c_bin's 18 bytes hold the 2-byte length plus 16 bytes, so "full" fills the slot.
  // "length past the slot" claims 255 bytes (FF 00) with only three following. c_unicode's 82
  // bytes are 41 UTF-16 units.
  std::vector<Column> columns = {
      {Decl(L"c_idauto", NA_IT_IDAUTO, 8), "", Integers<long long>(INT64_MIN, INT64_MAX)},
      {Decl(L"c_idauto4", NA_IT_IDAUTO4, 4), "", Integers<int>(INT32_MIN, INT32_MAX)},
      {Decl(L"c_i1", NA_IT_I1, 1), "", Integers<signed char>(-128, 127)},
      {Decl(L"c_i2", NA_IT_I2, 2), "", Integers<short>(-32768, 32767)},
      {Decl(L"c_i4", NA_IT_I4, 4), "",
       [] {
         std::vector<SlotValue> v = Integers<int>(INT32_MIN, INT32_MAX);
         // Values around the ten-digit boundary of a 32-bit int, and two negatives.
         v.push_back(Raw("nine digits", 999999999));
         v.push_back(Raw("ten digits", 1000000000));
         v.push_back(Raw("minus ten digits", -1000000000));
         v.push_back(Raw("minus two digits", -10));
         return v;
       }()},
      {Decl(L"c_i8", NA_IT_I8, 8), "",
       [] {
         // Past 32 bits: the digits are written in two parts, the low one
         // nine digits with its zeros.
         std::vector<SlotValue> v = Integers<long long>(INT64_MIN, INT64_MAX);
         v.push_back(Raw("2^32", 4294967296LL));
         v.push_back(Raw("2^32 - 1", 4294967295LL));
         // 5000000007 splits into 5 and 000000007, so the low part's leading zeros must be
         // written.
         v.push_back(Raw("zeros in the low part", 5000000007LL));
         v.push_back(Raw("a billion billions", 1000000000000000000LL));
         // -4294967297 lies past 32 bits on the negative side, and -2147483648 is the 32-bit
         // lowest held in 64 bits.
         v.push_back(Raw("negative past 32 bits", -4294967297LL));
         v.push_back(Raw("negative 2^31", -2147483648LL));
         return v;
       }()},
      {Decl(L"c_ui1", NA_IT_UI1, 1), "", Integers<unsigned char>(0, 255)},
      {Decl(L"c_ui2", NA_IT_UI2, 2), "", Integers<unsigned short>(0, 65535)},
      {Decl(L"c_ui4", NA_IT_UI4, 4), "", Integers<unsigned int>(0, UINT32_MAX)},
      {Decl(L"c_ui8", NA_IT_UI8, 8), "",
       [] {
         std::vector<SlotValue> v = Integers<unsigned long long>(0, UINT64_MAX);
         v.push_back(Raw("2^32", 4294967296ULL));
         // 4294967295999999999 is 4294967295 * 10^9 + 999999999, the largest value whose high part
         // fits in 32 bits. The next one up, 4294967296000000000, has the high part 4294967296.
         v.push_back(Raw("last split in two", 4294967295999999999ULL));
         v.push_back(Raw("first past the split", 4294967296000000000ULL));
         return v;
       }()},
      {Decl(L"c_bool", NA_IT_BOOLEEN, 1), "",
       {Null(), Raw("false", static_cast<unsigned char>(0)), Raw("true", static_cast<unsigned char>(1))}},
      {Decl(L"c_duration", NA_IT_TIMELENGHT, 8), "",
       {Null(), Raw("0", 0LL), Raw("a day", 86400000LL), Raw("negative", -1234LL),
        Raw("highest", INT64_MAX)}},
      {Decl(L"c_r4", NA_IT_R4, 4), "",
       {Null(), Real("0", 0), Real("-1.5", -1.5), Real("big", 3.0e38), Real("small", 1.0e-30)}},
      {Decl(L"c_r8", NA_IT_R8, 8), "",
       {Null(), Real("0", 0), Real("-0.125", -0.125), Real("big", 1.0e300), Real("tiny", 4.9e-324),
        Real("third", 1.0 / 3.0), Real("-0", -0.0), Real("1e308", 1e308),
        Real("largest", 1.7976931348623157e308), Real("smallest normal", 2.2250738585072014e-308),
        Real("denormal", 1.5e-320), Real("0.1 + 0.2", 0.1 + 0.2), Real("2^53 + 2", 9007199254740994.0),
        Real("21 digits", 123456789012345678901.0), Real("NaN", std::nan("")),
        Real("infinity", HUGE_VAL), Real("-infinity", -HUGE_VAL)}},
      {Decl(L"c_turbo", NA_IT_REELTURBO, 8), "",
       {Null(), Real("2.5", 2.5), Real("third", 1.0 / 3.0), Real("NaN", std::nan(""))}},
      {DecimalDecl(L"c_decimal", 16, 30, 8), "",
       {Null(), Wide("0", L"0"), Wide("negative", L"-12345.6789"),
        Wide("widest", L"9999999999999999999999.99999999"),
        Wide("lowest", L"-9999999999999999999999.99999999"), Wide("fraction", L"0.00000001")}},
      {Decl(L"c_money", NA_IT_MONETAIRE, 10), "",
       {Null(), Wide("0", L"0"), Wide("cents", L"-12.34"), Wide("big", L"123456789012.123456")}},
      {Decl(L"c_texte", NA_IT_TEXTE, 41), "", Texts()},
      {Decl(L"c_image", NA_IT_IMAGE, 11), "", {Null(), Wide("short", L"abc"), Wide("quote", L"'")}},
      {Decl(L"c_char", NA_IT_CHAR, 1), "", {Null(), Wide("a", L"a"), Wide("quote", L"'")}},
      {Decl(L"c_unicode", NA_IT_UNICODE, 82), "",
       [] {
         std::vector<SlotValue> v = Texts();
         v.push_back(Utf16("lone high surrogate", {0x61, 0xD83D, 0x62}));
         v.push_back(Utf16("lone low surrogate", {0xDE00, 0x27}));
         v.push_back(Utf16("pair", {0xD83D, 0xDE00}));
         v.push_back(Utf16("high surrogate last", {0x61, 0xD83D}));
         v.push_back(Utf16("pair and quote", {0xD83D, 0xDE00, 0x27, 0x20AC, 0x4E2D}));
         // 41 units: the slot's 82 bytes hold no terminator.
         v.push_back(Utf16("full slot", std::vector<unsigned short>(41, 0x5C)));
         // Units a byte of which is zero, or whose top bit is set, end
         // nothing: only a zero unit does.
         v.push_back(Utf16("units with a zero byte", {0x0100, 0x4E00, 0x0061, 0x2000, 0x00E9}));
         v.push_back(Utf16("units of the top bit", {0x8000, 0xFF00, 0x00FF, 0x8001}));
         // Units 0 and 1 share the first 4-byte word, so here the zero is second in its word. In
         // the next case the zero is at index 2, the first unit of the second word.
         v.push_back(Utf16("zero unit second of a word", {0x61, 0, 0x62, 0x63}));
         v.push_back(Utf16("zero unit first of a word", {0x61, 0x62, 0, 0x63}));
         return v;
       }()},
      {Decl(L"c_bin", NA_IT_BINAIRE, 18), "",
       {Null(), Binary("empty", ""), Binary("text", "abc"),
        Binary("NUL, quote, backslash", std::string("\0'\\\"\0", 5)),
        Binary("high bytes", "\xFF\x80\x7F\x01"), Binary("full", std::string(16, '\x5C')),
        Bytes("length past the slot", std::string("\xFF\x00" "abc", 5))}},
      {Decl(L"c_datetime", NA_IT_DATETIME, 8), "",
       {Null(), DateTime("zero date", 0, 0, 0, 0), DateTime("zero month", 2024, 0, 15, 1000),
        DateTime("zero day", 2024, 5, 0, 0), DateTime("usual", 2024, 2, 29, 45296789),
        DateTime("highest", 9999, 12, 31, 86399999), DateTime("first", 1, 1, 1, 0),
        DateTime("month 13", 2024, 13, 1, 0), DateTime("30 February", 2023, 2, 30, 0),
        DateTime("hour 24", 2024, 1, 1, 86400000)}},
      {Decl(L"c_date8", NA_IT_DATE8, 9), "",
       {Null(), Bytes("usual", "20240229"), Bytes("zero date", "00000000"), Bytes("empty", ""),
        Bytes("zero day", "20240500")}},
      {Decl(L"c_date6", NA_IT_DATE6, 7), "", {Null(), Bytes("usual", "240229")}},
      {Decl(L"c_heure", NA_IT_HEURE, 10), "",
       {Null(), Bytes("usual", "235959999"), Bytes("midnight", "000000000"), Bytes("short", "1230")}},
  };
  // The date-times include 86399999 ms (23:59:59.999), 86400000 (a full day), month 13 and 30
  // February. The durations include 86400000 and INT64_MAX. Only agreement between the two roads
  // is checked, NaN and infinities included.
  ExpectTheSameLiterals(columns);
}

TEST_F(WriteLiteral, ColumnsOfAnotherTypeThanTheItemsAreWrittenAsBefore) {
  // Each column names its own SQL type, so item and column differ. Examples are negative ints in
  // an unsigned column, a quoted text in an INT, characters latin1 lacks in latin1 columns, and a
  // binary item's digits in a DATE. Whatever one road does, the other must do alike.
  std::vector<Column> columns = {
      // A narrower column: the general road casts (and may refuse).
      {Decl(L"c_i8_in_int", NA_IT_I8, 8), "INT",
       {Null(), Raw("small", 5LL), Raw("past INT", 5000000000LL), Raw("lowest", INT64_MIN)}},
      // A wider one: the same digits.
      {Decl(L"c_i4_in_bigint", NA_IT_I4, 4), "BIGINT", Integers<int>(INT32_MIN, INT32_MAX)},
      {Decl(L"c_ui4_in_bigint", NA_IT_UI4, 4), "BIGINT", Integers<unsigned int>(0, UINT32_MAX)},
      {Decl(L"c_i4_in_unsigned", NA_IT_I4, 4), "INT UNSIGNED", Integers<int>(INT32_MIN, INT32_MAX)},
      {Decl(L"c_i4_in_double", NA_IT_I4, 4), "DOUBLE", Integers<int>(INT32_MIN, INT32_MAX)},
      {Decl(L"c_i4_in_text", NA_IT_I4, 4), "VARCHAR(20)", {Null(), Raw("-7", -7)}},
      {Decl(L"c_text_in_int", NA_IT_UNICODE, 20), "INT", {Null(), Wide("digits", L"42"), Wide("words", L"x'y")}},
      {Decl(L"c_unicode_in_latin1", NA_IT_UNICODE, 82), "VARCHAR(40) CHARACTER SET latin1", Texts()},
      {Decl(L"c_texte_in_binary", NA_IT_TEXTE, 21), "VARBINARY(20)", {Null(), Wide("bytes", L"a\\b'")}},
      // An 8-bit text over an 8-bit column: the slot's bytes to the hook.
      {Decl(L"c_texte_in_latin1", NA_IT_TEXTE, 41), "VARCHAR(40) CHARACTER SET latin1", Texts()},
      {Decl(L"c_bin_in_text", NA_IT_BINAIRE, 10), "VARCHAR(8)",
       {Null(), Binary("bytes", std::string("\0'\\", 3))}},
      {Decl(L"c_bin_in_date", NA_IT_BINAIRE, 10), "DATE", {Null(), Binary("digits", "20240101")}},
      {Decl(L"c_datetime_in_date", NA_IT_DATETIME, 8), "DATE",
       {Null(), DateTime("usual", 2024, 2, 29, 45296789), DateTime("zero date", 0, 0, 0, 0)}},
      {Decl(L"c_datetime_in_time", NA_IT_DATETIME, 8), "TIME",
       {Null(), DateTime("usual", 2024, 2, 29, 45296789)}},
      {Decl(L"c_datetime_in_text", NA_IT_DATETIME, 8), "VARCHAR(30)",
       {Null(), DateTime("usual", 2024, 2, 29, 45296789)}},
  };
  ExpectTheSameLiterals(columns);
}

TEST_F(WriteLiteral, ARecordNumberIsWrittenAsTheHolderAndTheWriterWroteIt) {
  // No values are given: numbers are written straight here, so only the columns are used.
  std::vector<Column> columns = {
      {Decl(L"k_i4", NA_IT_I4, 4), "", {}},     {Decl(L"k_i8", NA_IT_I8, 8), "", {}},
      {Decl(L"k_ui4", NA_IT_UI4, 4), "", {}},   {Decl(L"k_i2", NA_IT_I2, 2), "", {}},
      {Decl(L"k_idauto", NA_IT_IDAUTO, 8), "", {}},
      {Decl(L"k_i4_in_bigint", NA_IT_I4, 4), "BIGINT", {}},
      {Decl(L"k_i8_in_int", NA_IT_I8, 8), "INT", {}},
  };
  OpenOn(columns);
  if (HasFatalFailure()) return;
  // The numbers straddle the 16- and 32-bit limits (32767/32768, 2147483647/2147483648,
  // 4294967295/4294967296). They also cover both 64-bit extremes and the points where the digit
  // count grows.
  const long long numbers[] = {0,          1,           -1,         32767,       32768,
                               -32769,     2147483647,  2147483648, -2147483648, -2147483649LL,
                               4294967295, 4294967296,  INT64_MAX,  INT64_MIN,   9,
                               10,         99,          100,        -100,        999999999,
                               1000000000, 9999999999LL};
  for (const Column& c : columns) {
    SCOPED_TRACE(Utf8(c.decl.name.c_str()));
    CNAColumn* pclColumn = ColumnOf(c.decl.name);
    ASSERT_NE(pclColumn, nullptr);
    for (long long n : numbers) {
      SCOPED_TRACE(n);
      CAny clValue;
      // A 64-bit holder is used for every column, whatever its item's width.
      clValue.SetI8(n);
      CNAWriteText clOld;
      clOld.Begin(m_session.pclConnection());
      m_pclError->Reset();
      // No "(" is written before the literal here, so the texts compared are the literals alone.
      const int bOld = clOld.bLiteral(m_pclError, pclColumn, &clValue);
      const unsigned int nOldError = m_pclError->dwGetErrorId();
      CNAWriteText clNew;
      clNew.Begin(m_session.pclConnection());
      m_pclError->Reset();
      // Takes the number itself, not a slot.
      const int bNew = clNew.bIntegerLiteral(m_pclError, pclColumn, n);
      EXPECT_EQ(bNew, bOld);
      EXPECT_EQ(m_pclError->dwGetErrorId(), nOldError);
      if (bOld) {
        EXPECT_STREQ(clNew.pszGetA(), clOld.pszGetA());
      }
      // From the form of the column's literals, as a write by number
      // writes its key: the same bytes wherever it writes them.
      CNAWriteText clForm;
      clForm.Begin(m_session.pclConnection());
      // The form may decline. Only when it writes must the old road also have written, and the
      // bytes must match.
      if (clForm.bFormIntegerLiteral(
              CNAWriteText::s_stSlotForm(pclColumn, m_session.pclConnection()), n)) {
        EXPECT_TRUE(bOld);
        if (bOld) {
          EXPECT_STREQ(clForm.pszGetA(), clOld.pszGetA());
        }
      }
    }
  }
}

// A text of fixed parts and literals of columns of the record: a word
// (ASCII text, written as is) or the name of a column whose value goes in.
struct TextStep {
  // When true, column names the record's column; when false, word is appended as is.
  bool bLiteral = false;
  std::string word;
  std::wstring column;
};
// Word and Lit fill the step's unused field with an empty string.
TextStep Word(const std::string& word) { return {false, word, L""}; }
TextStep Lit(const std::wstring& column) { return {true, "", column}; }

TEST_F(WriteLiteral, ATextPutFromTheShapeOfAnEarlierOneIsTheTextWrittenWhole) {
  // Four columns of different item types beside the key.
  std::vector<Column> columns = {
      {Decl(L"u", NA_IT_UNICODE, 82), "", {}},
      {Decl(L"r", NA_IT_R8, 8), "", {}},
      {Decl(L"d", NA_IT_DATETIME, 8), "", {}},
      {Decl(L"t", NA_IT_TEXTE, 41), "", {}},
  };
  OpenOn(columns);
  if (HasFatalFailure()) return;
  struct Case {
    const char* pszWhat;
    std::vector<TextStep> steps;
  };
  const Case aCases[] = {
      {"an UPDATE: a comma, a space and a parenthesis after literals",
       {Word("UPDATE `x` SET `u`="), Lit(L"u"), Word(",`r`="), Lit(L"r"), Word(",`d`="), Lit(L"d"),
        Word(" WHERE (`id`="), Lit(L"id"), Word(")")}},
      {"two literals in a row, then one at the end",
       {Word("("), Lit(L"id"), Lit(L"t"), Word(") ="), Lit(L"u")}},
      {"a literal first, a word of several appends between",
       {Lit(L"r"), Word(","), Word("NULL"), Word(" AND"), Word("(`t`="), Lit(L"t"), Word(")")}},
      {"no literal at all", {Word("DELETE FROM `x`"), Word(" WHERE (1)")}},
  };
  // The values the shape is made with, then those written from it: other
  // lengths, quotes and backslashes, another number of digits.
  const std::vector<SlotValue> first = {Raw("id", 7), Wide("u", L"short"), Real("r", 1.5),
                                        DateTime("d", 2024, 2, 29, 45296789), Wide("t", L"a")};
  const std::vector<SlotValue> second = {
      Raw("id", -2147483647 - 1), Wide("u", L"it's a \\longer\\ \U0001F600 text "),
      Real("r", -1.0e-300), DateTime("d", 1999, 12, 31, 0), Wide("t", L"'; --")};
  // Writes each value into its column's slot. Raw answers are not checked; typed ones are
  // asserted.
  auto Put = [&](const std::vector<SlotValue>& values) {
    for (const SlotValue& v : values) {
      // The name is widened byte by byte, so only ASCII names find their column.
      INAItemDescription* piItem = ColumnOf(std::wstring(v.name.begin(), v.name.end()))->piGetItemNoRef();
      if (v.bRaw)
        Buffer()->SetItemValue(piItem, reinterpret_cast<const unsigned char*>(v.raw.data()),
                               static_cast<unsigned int>(v.raw.size()));
      else
        ASSERT_EQ(Buffer()->SetItemValue(piItem, &v.value), 1);
    }
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszWhat);
    // A shape has one run more than there are literals: the fixed text before the first, between
    // each two and after the last. "no literal at all" has a single run, the whole text.
    size_t nLiterals = 0;
    for (const TextStep& step : c.steps) nLiterals += step.bLiteral ? 1 : 0;
    // Writes the case's text in full: words are appended, and literals are read from the slots.
    auto WriteWhole = [&](CNAWriteText* pText) {
      for (const TextStep& step : c.steps) {
        if (!step.bLiteral)
          pText->Ascii(step.word);
        else
          ASSERT_EQ(pText->bSlotLiteral(m_pclError, ColumnOf(step.column), Buffer()), 1) << Dump();
      }
    };
    Put(first);
    CNAWriteText clText;
    clText.Begin(m_session.pclConnection());
    // Without shapes from this connection the test stops here.
    ASSERT_TRUE(clText.bShapes());
    clText.StartShape();
    WriteWhole(&clText);
    CNAWriteText::stShape shape;
    std::vector<long long> key = {1, 2, 3};
    // A count that is not the text's makes no shape.
    clText.EndShape(&key, nLiterals + 1, &shape);
    EXPECT_FALSE(shape.bMade);
    // Begin restarts the text, since the first one was already written, and the shape is made from
    // a fresh pass.
    clText.Begin(m_session.pclConnection());
    clText.StartShape();
    WriteWhole(&clText);
    clText.EndShape(&key, nLiterals, &shape);
    ASSERT_TRUE(shape.bMade);
    // The key passes into the shape unchanged.
    EXPECT_EQ(shape.key, (std::vector<long long>{1, 2, 3}));
    ASSERT_EQ(shape.runs.size(), nLiterals + 1);

    // The second values differ in length and content, so runs taken from the first text must fit
    // literals of other lengths.
    Put(second);
    CNAWriteText clWhole;
    clWhole.Begin(m_session.pclConnection());
    WriteWhole(&clWhole);
    const std::string strWhole = clWhole.pszGetA();
    CNAWriteText clShaped;
    clShaped.Begin(m_session.pclConnection());
    size_t nRun = 0;
    // Run 0 goes first, then each literal followed by the next run. nRun ends at nLiterals + 1,
    // the number of runs.
    clShaped.PutRun(shape.runs[nRun++]);
    for (const TextStep& step : c.steps) {
      if (!step.bLiteral) continue;
      ASSERT_EQ(clShaped.bSlotLiteral(m_pclError, ColumnOf(step.column), Buffer()), 1) << Dump();
      clShaped.PutRun(shape.runs[nRun++]);
    }
    // The text put run by run must match the text written whole byte for byte.
    EXPECT_EQ(std::string(clShaped.pszGetA()), strWhole);
  }
}

}  // namespace
}  // namespace kqtest
