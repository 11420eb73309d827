// The string-literal writer: each form read back by the server's rules
// (tests/core/mariadb_literal_lexer.h) in the modes it is meant for, texts
// with every character that matters to a literal, zeros included, and code
// pages whose characters hold the byte 0x5C.
#include "core/sql_literal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/codepage_conversion.h"
#include "tests/core/mariadb_literal_lexer.h"

namespace {

using kqtest::LexCharset;
using kqtest::LexOneLiteral;

// Each wchar_t unit is encoded on its own: below 0x80 as one byte, below 0x800 as two, otherwise
// as three. For example U+00E9 (233) gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string Utf8(const std::wstring& w) {
  std::string s;
  for (wchar_t wc : w) {
    const auto c = static_cast<unsigned int>(wc);
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// Measures with a null output first, then converts into a string of exactly that size. An empty
// text returns before either call, so a zero count is never passed to the conversion.
std::string In(int nCodePage, const std::wstring& w) {
  if (w.empty()) return "";
  const int n = WideCharToMultiByte(static_cast<unsigned>(nCodePage), 0, w.data(),
                                    static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(static_cast<unsigned>(nCodePage), 0, w.data(), static_cast<int>(w.size()),
                      s.data(), n, nullptr, nullptr);
  return s;
}

// Wraps the 8-bit writer. A result other than 1 is recorded as a test failure, but whatever the
// builder holds is still returned, so the caller's own comparison also reports.
std::string Literal(const std::string& text, int nCodePage, eSQLLITERALFORM eForm,
                    const char* pszIntroducer = nullptr) {
  CXYStringConcat<char> out(16);
  EXPECT_EQ(AddSqlStringLiteral(out, text.data(), static_cast<int>(text.size()), nCodePage, eForm,
                                pszIntroducer),
            1);
  return std::string(out.pszGet(), out.nGetLength());
}

// The wide twin of the overload above. Its result is wide text, which callers bring to bytes with
// Utf8 or In before the lexer reads it.
std::wstring Literal(const std::wstring& text, int nCodePage, eSQLLITERALFORM eForm,
                     const char* pszIntroducer = nullptr) {
  CXYStringConcat<wchar_t> out(16);
  EXPECT_EQ(AddSqlStringLiteral(out, text.data(), static_cast<int>(text.size()), nCodePage, eForm,
                                pszIntroducer),
            1);
  return std::wstring(out.pszGet(), out.nGetLength());
}

// The same seed always gives the same texts, so a failure can be replayed. Lengths run from 0 to
// 23.
std::vector<std::wstring> RandomTexts(unsigned seed, int nCount) {
  const wchar_t kAlphabet[] = {L'\'', L'\\', L'%', L'_', L'"', L'e', L'a', L'\u00E9', 0};
  std::mt19937 rng(seed);
  std::vector<std::wstring> texts;
  for (int k = 0; k < nCount; ++k) {
    std::wstring s;
    const size_t n = rng() % 24;
    // The modulus of 9 includes the array's final 0, so zero characters land inside texts as
    // ordinary picks.
    for (size_t i = 0; i < n; ++i) s += kAlphabet[rng() % 9];
    texts.push_back(s);
  }
  return texts;
}

// One form paired with one lexer mode it must be read correctly in.
struct FormInMode {
  const char* name;
  eSQLLITERALFORM eForm;
  // True means the lexer treats backslashes as escapes, as the server's default sql_mode does;
  // false stands for NO_BACKSLASH_ESCAPES.
  bool bBackslashEscapes;
};
// Every form in every mode it promises to be right in.
const FormInMode kPromises[] = {
    {"backslash form, default mode", eSqlLiteralBackslash, true},
    {"doubled-quote form, NO_BACKSLASH_ESCAPES", eSqlLiteralDoubledQuote, false},
    {"any-mode form, default mode", eSqlLiteralAnyMode, true},
    {"any-mode form, NO_BACKSLASH_ESCAPES", eSqlLiteralAnyMode, false},
};

// Each of the 20000 random texts must give identical bytes from the wide and the 8-bit writer.
// Those bytes must then lex as exactly one literal whose value is the text.
TEST(SqlLiteral, EachFormLexesAsOneLiteralHoldingTheTextInTheModesItPromises) {
  for (const auto& promise : kPromises) {
    SCOPED_TRACE(promise.name);
    for (const std::wstring& w : RandomTexts(29, 20000)) {
      const std::string text = Utf8(w);
      // Wide text sent in UTF-8, and the same text as 8-bit UTF-8.
      const std::string fromWide = Utf8(Literal(w, 65001, promise.eForm, "utf8mb4"));
      const std::string fromBytes = Literal(text, 65001, promise.eForm, "utf8mb4");
      EXPECT_EQ(fromWide, fromBytes);
      const auto lexed = LexOneLiteral(fromBytes, promise.bBackslashEscapes, LexCharset::kUtf8);
      ASSERT_TRUE(lexed.bOk) << testing::PrintToString(text) << " -> " << fromBytes << ": "
                             << lexed.error;
      ASSERT_EQ(lexed.value, text) << fromBytes;
    }
  }
}

// The backslash form writes '\\\'; DROP TABLE t; --'. Read without backslash escapes, the literal
// closes after \\\' and "; DROP..." is left over. The doubled form writes '\''; DROP TABLE t; --'.
// Read with backslash escapes, \' is a quote, the next quote closes the literal, and text again
// trails. Either way the lexer refuses it.
TEST(SqlLiteral, TheSingleModeFormsAreWrongInTheOtherMode) {
  // Why the any-mode form exists: a text holding «\'» read in the wrong mode.
  const std::string text = R"(\'; DROP TABLE t; --)";
  const std::string backslash = Literal(text, 65001, eSqlLiteralBackslash);
  EXPECT_FALSE(LexOneLiteral(backslash, false, LexCharset::kUtf8).bOk) << backslash;
  const std::string doubled = Literal(text, 65001, eSqlLiteralDoubledQuote);
  EXPECT_FALSE(LexOneLiteral(doubled, true, LexCharset::kUtf8).bOk) << doubled;
}

// The cases pin the exact output of each form. The backslash form escapes quote, backslash and
// zero (as \0). The doubled-quote form doubles quotes and leaves backslashes alone. The any-mode
// form stays quoted until a backslash or zero appears, then switches to hexadecimal, with "_name "
// in front when an introducer is given. An empty text is '' in every form.
TEST(SqlLiteral, WritesTheDocumentedForms) {
  struct Case {
    const char* name;
    std::string text;
    eSQLLITERALFORM eForm;
    const char* pszIntroducer;
    std::string expected;
  };
  const Case cases[] = {
      {"backslash form", std::string("it's a\\b\0c", 10), eSqlLiteralBackslash, nullptr,
       R"('it\'s a\\b\0c')"},
      {"doubled-quote form", "it's a\\b", eSqlLiteralDoubledQuote, nullptr, R"('it''s a\b')"},
      {"any mode without backslash", "it's", eSqlLiteralAnyMode, "utf8mb4", R"('it''s')"},
      {"any mode with backslash", "a\\'", eSqlLiteralAnyMode, "utf8mb4", "_utf8mb4 X'615C27'"},
      {"any mode with a zero, no introducer", std::string("a\0", 2), eSqlLiteralAnyMode, nullptr,
       "X'6100'"},
      {"empty text", "", eSqlLiteralAnyMode, "utf8mb4", "''"},
      {"empty text, backslash form", "", eSqlLiteralBackslash, nullptr, "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Literal(c.text, 65001, c.eForm, c.pszIntroducer), c.expected);
  }
}

TEST(SqlLiteral, ShiftJisTextIsEscapedAsTheServerSplitsIt) {
  // «ソ'» is 0x83 0x5C 0x27: the 0x5C belongs to the character, the quote
  // stands alone.
  const std::string text = "\x83\x5C'\x83\x5C";
  // Only the standalone quote is escaped; each 0x83 0x5C pair is copied through untouched in both
  // single-mode forms.
  EXPECT_EQ(Literal(text, 932, eSqlLiteralBackslash), "'\x83\x5C\\'\x83\x5C'");
  EXPECT_EQ(Literal(text, 932, eSqlLiteralDoubledQuote), "'\x83\x5C''\x83\x5C'");
  // The any-mode form does not trust the split: any byte 0x5C makes it hex.
  EXPECT_EQ(Literal(text, 932, eSqlLiteralAnyMode, "cp932"), "_cp932 X'835C27835C'");
  // Each literal is then read back by the lexer that splits Shift-JIS as the server does, in each
  // promised mode.
  for (const auto& promise : kPromises) {
    SCOPED_TRACE(promise.name);
    const std::string literal = Literal(text, 932, promise.eForm, "cp932");
    const auto lexed = LexOneLiteral(literal, promise.bBackslashEscapes, LexCharset::kSjis);
    ASSERT_TRUE(lexed.bOk) << lexed.error;
    EXPECT_EQ(lexed.value, text);
  }
}

TEST(SqlLiteral, WideTextIsEscapedInTheBytesItWillBeSentIn) {
  // glibc writes U+00A5 as 0x5C in code page 932: escaped as wide text, «¥'»
  // would become «\'» on the wire after the escaping, closing nothing and
  // escaping the quote. The writer escapes the bytes and brings the result
  // back to wide text.
  const std::wstring text = L"\u00A5'; DROP TABLE t; --";
  // This is the premise of the test: without the mapping of U+00A5 to 0x5C there would be no
  // hidden backslash to guard against.
  ASSERT_EQ(In(932, L"\u00A5"), "\x5C");
  for (const auto& promise : kPromises) {
    SCOPED_TRACE(promise.name);
    const std::wstring literal = Literal(text, 932, promise.eForm, "cp932");
    // The wide literal is converted to the bytes that would actually be sent, and those bytes are
    // what get lexed.
    const std::string wire = In(932, literal);
    const auto lexed = LexOneLiteral(wire, promise.bBackslashEscapes, LexCharset::kSjis);
    ASSERT_TRUE(lexed.bOk) << wire << ": " << lexed.error;
    // The expected value is the text's own code page 932 bytes, so ¥ must come back as 0x5C inside
    // the value.
    EXPECT_EQ(lexed.value, In(932, text));
  }
}

TEST(SqlLiteral, WideTextInShiftJisKeepsItsValueInEveryPromisedMode) {
  // The eight entries include the trailing 0, so zeros are drawn like any other character. The
  // array mixes characters holding 0x5C in code page 932 with a plain quote and a backslash.
  const wchar_t kAlphabet[] = {L'\'', L'\\', L'%', L'a', L'\u30BD', L'\u8868', L'\u00A5', 0};
  std::mt19937 rng(932);
  for (int k = 0; k < 3000; ++k) {
    std::wstring w;
    const size_t n = rng() % 12;
    for (size_t i = 0; i < n; ++i) w += kAlphabet[rng() % 8];
    for (const auto& promise : kPromises) {
      const std::string wire = In(932, Literal(w, 932, promise.eForm, "cp932"));
      const auto lexed = LexOneLiteral(wire, promise.bBackslashEscapes, LexCharset::kSjis);
      ASSERT_TRUE(lexed.bOk) << promise.name << ": " << wire << ": " << lexed.error;
      ASSERT_EQ(lexed.value, In(932, w)) << promise.name;
    }
  }
}

TEST(SqlLiteral, CodePagesWhoseAsciiIsNotAsciiAreWrittenInHexadecimal) {
  // Even the backslash and doubled-quote forms come out hexadecimal here. With an introducer the
  // hex text gains a "_x " prefix.
  EXPECT_EQ(Literal(std::string("a'"), 1047, eSqlLiteralBackslash), "X'6127'");
  EXPECT_EQ(Literal(std::string("a'"), 50220, eSqlLiteralDoubledQuote, "x"), "_x X'6127'");
}

TEST(SqlLiteral, TheMixedBuilderWritesInItsMode) {
  const std::wstring text = L"\u00E9'\\";
  struct Case {
    const char* name;
    int nMode;
    int nCodePage;
  };
  // A mode of -2 builds wide text that is sent in nCodePage; any other mode builds 8-bit text in
  // that code page.
  const Case cases[] = {{"wide, sent in UTF-8", -2, 65001},
                        {"UTF-8", 65001, 65001},
                        {"1252", 1252, 1252},
                        {"wide, sent in 1252", -2, 1252}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTStringConcatAW sql(c.nMode, c.nCodePage);
    sql.Add(L"SELECT ");
    ASSERT_EQ(AddSqlStringLiteral(sql, text.c_str(), -1, eSqlLiteralBackslash, nullptr), 1);
    const std::string wire = sql.pszGetA();
    // The code page the 8-bit side of the builder is in, used to compute the expected value.
    const int nWire = c.nMode == -2 ? c.nCodePage : c.nMode;
    ASSERT_EQ(wire.substr(0, 7), "SELECT ");
    // A byte-wise lexer is enough here: é is C3 A9 in UTF-8 and E9 in 1252, and neither holds a
    // quote or a backslash. Backslash escapes are on, to match the backslash form.
    const auto lexed = LexOneLiteral(wire.substr(7), true, LexCharset::kSingleByte);
    ASSERT_TRUE(lexed.bOk) << lexed.error;
    EXPECT_EQ(lexed.value, In(nWire, text));
    // The wide side holds the same literal in every case, whichever mode and code page the 8-bit
    // side uses.
    EXPECT_STREQ(sql.pszGetW(), L"SELECT '\u00E9\\'\\\\'");
  }
}

TEST(SqlLiteral, TheMixedBuilderInUtf8WritesTheBytesOfTheTextsUtf8Literal) {
  // Straight into the UTF-8 builder, against the 8-bit writer given the
  // text's UTF-8: every character that matters to a literal, characters of
  // two, three and four bytes, and what UTF-8 cannot hold (lone
  // surrogates, past U+10FFFF: "?" as the conversion writes them).
  std::vector<std::wstring> texts = {
      L"", L"plain", L"'", L"''", L"a'b", L"\\", L"a\\b'c", std::wstring(L"a\0b", 3),
      std::wstring(1, L'\0'), L"\u00E9\u20AC\U0001F600'", std::wstring(1, static_cast<wchar_t>(0xD83D)),
      std::wstring(1, static_cast<wchar_t>(0xDE00)) + L"'", std::wstring(1, static_cast<wchar_t>(0x110000)),
      std::wstring(1, static_cast<wchar_t>(0x10FFFF)), std::wstring(300, L'\''),
  };
  for (const std::wstring& t : RandomTexts(7, 200)) texts.push_back(t);
  for (const eSQLLITERALFORM eForm :
       {eSqlLiteralAnyMode, eSqlLiteralDoubledQuote, eSqlLiteralBackslash}) {
    // Each form is tried both without an introducer and with one.
    for (const char* pszIntroducer : {static_cast<const char*>(nullptr), "utf8mb4"}) {
      for (const std::wstring& text : texts) {
        SCOPED_TRACE(Utf8(text));
        SCOPED_TRACE(static_cast<int>(eForm));
        CXYStringConcat<char> bytes(16);
        // The expected literal is built from the very bytes the builder's own conversion writes,
        // including the "?" it puts for characters UTF-8 cannot hold.
        bytes.AddWide(text.data(), static_cast<int>(text.size()), 65001);
        const std::string expected =
            "x=" + Literal(std::string(bytes.pszGet(), bytes.nGetLength()), 65001, eForm,
                           pszIntroducer);
        // "x=" is added first, so the literal must be appended after existing content rather than
        // replace it.
        CTStringConcatAW sql(65001, 65001);
        sql.Add(L"x=");
        ASSERT_EQ(AddSqlStringLiteral(sql, text.data(), static_cast<int>(text.size()), eForm,
                                      pszIntroducer),
                  1);
        EXPECT_EQ(std::string(sql.pszGetA()), expected);
      }
    }
  }
}

// UTF-16 units as a record slot holds them, little-endian.
std::string Utf16Bytes(const std::vector<unsigned short>& units) {
  std::string s;
  for (unsigned short u : units) {
    // The low byte comes first: 0x20AC becomes 0xAC 0x20.
    s += static_cast<char>(u & 0xFF);
    s += static_cast<char>(u >> 8);
  }
  return s;
}

// Every ASCII unit a quoted literal can hold, in order.
std::vector<unsigned short> AsciiUnits() {
  std::vector<unsigned short> units;
  // Starting at 1 leaves out zero, and the backslash is skipped, which gives 126 units.
  for (unsigned short u = 1; u < 0x80; ++u)
    if (u != '\\') units.push_back(u);
  return units;
}

TEST(SqlLiteral, Utf16UnitsAreQuotedAsTheMixedBuilderQuotesTheirText) {
  // Against the any-mode literal of the same characters in a UTF-8 builder:
  // the same bytes, within the room promised, for characters of one to four
  // bytes and quotes; no literal (-1) wherever the builder would write
  // hexadecimal or the general road refuses the text.
  struct Case {
    const char* name;
    std::vector<unsigned short> units;
    bool bQuoted;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"plain", {'a', 'b', 'c'}, true},
      {"quotes", {'\'', 'x', '\'', '\''}, true},
      {"two and three bytes", {0xE9, 0x20AC, 0x4E2D, 0xFFFD}, true},
      {"a pair", {0xD83D, 0xDE00, '\''}, true},
      {"only quotes", std::vector<unsigned short>(50, '\''), true},
      {"only three-byte characters", std::vector<unsigned short>(50, 0x4E2D), true},
      {"every ASCII character but zero and backslash", AsciiUnits(), true},
      {"quotes between wider characters", {0xE9, '\'', 0x4E2D, '\'', 0xD83D, 0xDE00, '\''}, true},
      {"a unit whose low byte is ASCII", {0x0127, 0x015C, 0x0100, 0x2027}, true},
      {"a quote at each place of a run of plain characters",
       {'a', 'b', 'c', '\'', 'd', 'e', '\'', 'f', 'g', '\'', 'h', 'i', '\'', 'j', 'k', 'l', 'm'},
       true},
      {"a wider character at each place of a run of plain characters",
       {'a', 'b', 'c', 0xE9, 'd', 'e', 0x4E2D, 'f', 'g', 0x0127, 'h', 'i', 0x100, 'j', 'k', 'l'},
       true},
      {"a pair across a run of plain characters", {'a', 'b', 'c', 0xD83D, 0xDE00, 'd', 'e', 'f', 'g'},
       true},
      {"a backslash late in a run of plain characters",
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', '\\', 'h'}, false},
      {"a zero unit late in a run of plain characters", {'a', 'b', 'c', 'd', 'e', 'f', 0, 'h'},
       false},
      {"backslash", {'a', '\\', 'b'}, false},
      {"backslash after wider characters", {0x4E2D, 0xE9, '\\'}, false},
      {"zero unit", {'a', 0, 'b'}, false},
      {"high surrogate alone", {'a', 0xD83D, 'b'}, false},
      {"high surrogate last", {'a', 0xD83D}, false},
      {"low surrogate alone", {0xDE00, 'a'}, false},
      {"low before high", {0xDE00, 0xD83D}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string units = Utf16Bytes(c.units);
    // The output buffer gets exactly the room the size function promises for this many units, so
    // writing past it would be caught under a memory checker.
    std::string out(kSqlUtf16LiteralRoom(c.units.size()), '\0');
    // Returns the number of bytes written, or -1 when the units are to be refused.
    const int n = nSqlUtf16QuotedUtf8(reinterpret_cast<const unsigned char*>(units.data()),
                                      c.units.size(), out.data());
    if (!c.bQuoted) {
      EXPECT_EQ(n, -1);
      continue;
    }
    ASSERT_GE(n, 0);
    std::wstring text;
    for (size_t i = 0; i < c.units.size(); ++i) {
      unsigned int u = c.units[i];
      // A high surrogate is combined with the unit after it, and i is advanced past that unit. For
      // example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Only cases with
      // well-formed pairs reach this line.
      if (u >= 0xD800 && u <= 0xDBFF) u = 0x10000 + ((u - 0xD800) << 10) + (c.units[++i] - 0xDC00);
      text += static_cast<wchar_t>(u);
    }
    CTStringConcatAW expected(65001, 65001);
    ASSERT_EQ(AddSqlStringLiteral(expected, text.data(), static_cast<int>(text.size()),
                                  eSqlLiteralAnyMode, "utf8mb4"),
              1);
    // Only the first n bytes are compared, because the buffer is sized for the worst case.
    EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), std::string(expected.pszGetA()));
  }
}

std::string DoubleLiteral(double d) {
  char sz[kSqlDoubleLiteralMax];
  // The returned length bounds the string. A length of 0, as for NaN and infinities, gives an
  // empty string.
  return std::string(sz, nSqlDoubleLiteral(d, sz));
}

std::string ShortestText(double d) {
  char sz[64];
  // Without a format argument, to_chars gives the shortest text that round-trips. Between fixed
  // and scientific notation it takes the shorter one.
  const std::to_chars_result r = std::to_chars(sz, sz + sizeof sz, d);
  return std::string(sz, r.ptr);
}

TEST(SqlLiteral, ADoubleIsWrittenAsItsShortestTextInTheFormsGiven) {
  struct Case {
    double d;
    const char* pszText;
  };
  // For example, 1000 stays "1000" (four characters against five for "1e+03"), while 100000
  // becomes "1e+05" (five characters against six).
  const Case cases[] = {
      {12.375, "12.375"},
      {-0.125, "-0.125"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1000, "1000"},
      {100000, "1e+05"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {0.0, "0"},
      {-0.0, "-0"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {4503599627370495.5, "4503599627370495.5"},
      {1e300, "1e+300"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
      {4.9406564584124654e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszText);
    EXPECT_EQ(DoubleLiteral(c.d), c.pszText);
  }
}

TEST(SqlLiteral, ADoubleWithoutALiteralWritesNothing) {
  for (double d : {std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(DoubleLiteral(d), "");
}

// Short exact decimals take a road of their own: every power of two and
// ten around it, the fixed and scientific forms' border, and random bits
// give the text std::to_chars gives.
TEST(SqlLiteral, EveryDoubleIsWrittenAsStdToCharsWritesIt) {
  std::vector<double> values;
  for (long i = -20000; i <= 20000; ++i) {
    // Quarters plus an eighth, thousandths, thousands and 1024ths across a wide range, mixing
    // exact binary fractions with inexact decimal ones.
    values.push_back(static_cast<double>(i) * 0.25 + 0.125);
    values.push_back(static_cast<double>(i) / 1000.0);
    values.push_back(static_cast<double>(i) * 1000.0);
    values.push_back(static_cast<double>(i) / 1024.0);
  }
  for (int e = -60; e <= 60; ++e)
    for (int k = 1; k < 200; ++k) {
      values.push_back(std::ldexp(static_cast<double>(k), e));
      // e / 2 is integer division, so the powers of ten run from 10^-30 to 10^30.
      values.push_back(static_cast<double>(k) * std::pow(10.0, e / 2));
    }
  // Powers of two up to 1e20, with their neighbours and reciprocals. Above 2^53, p + 1 and p + 0.5
  // round back onto representable values.
  for (double p = 1; p < 1e20; p *= 2)
    for (double d : {p - 1, p, p + 1, p + 0.5, 1 / p}) values.push_back(d);
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    const unsigned long long nBits = random();
    double d = 0;
    // Random bit patterns may be NaN or infinite; those are dropped at the next line.
    std::memcpy(&d, &nBits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    // Shifting right by 0 to 63 bits gives mantissas with fewer significant bits, which are then
    // scaled by 2^-60 through 2^39.
    const unsigned long long nMantissa = random() >> (random() % 64);
    values.push_back(std::ldexp(static_cast<double>(nMantissa), static_cast<int>(random() % 100) - 60));
  }
  for (double d : values) ASSERT_EQ(DoubleLiteral(d), ShortestText(d)) << d;
}

}  // namespace
