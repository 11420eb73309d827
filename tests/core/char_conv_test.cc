/*
 * Tests the character classification, length, CP1252 table and code-page conversion functions
 * against fixed cases and against iconv as a reference. The helpers move between wstring and raw
 * UTF-32 bytes, and Owned frees the XMALLOC_ blocks that the conversions hand back.
 * kUndefinedBytes lists the five CP1252 bytes that iconv rejects. The last test sets the server's
 * code page through the bound framework fixture before each group of _CurrentCharset calls, so
 * those calls depend on that order.
 */
#include "core/char_conv.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "core/xmalloc.h"
#include "core/codepage_conversion.h"
#include "tests/support/bound_framework.h"
#include "tests/support/iconv_reference.h"

namespace {

using std::string;
using std::wstring;

using kqtest::Iconv;

// Copies every four bytes into one wchar_t and drops a tail that is not a multiple of four, so 9
// bytes give 2 characters. The iconv references are UTF-32LE, so they match only where wchar_t is
// four little-endian bytes.
wstring FromUtf32Bytes(const string& s) {
  wstring w(s.size() / 4, L'\0');
  std::memcpy(w.data(), s.data(), w.size() * 4);
  return w;
}

// The inverse of FromUtf32Bytes: the wide text's memory taken as w.size() * 4 bytes, in host byte
// order.
string ToUtf32Bytes(const wstring& w) { return string(reinterpret_cast<const char*>(w.data()), w.size() * 4); }

// Owns a result of the conversions (XMALLOC_ blocks).
template <typename T>
struct Owned {
  // Frees at scope end, so a failing ASSERT that leaves the test early still releases the block
  // written through &p.
  ~Owned() { XMALLOC_Del_(p); }
  T* p = nullptr;
};

// These bytes get no character from iconv's CP1252; the framework's table reads each one as the C1
// control of the same value.
const unsigned char kUndefinedBytes[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool IsUndefined(unsigned char b) {
  return std::find(std::begin(kUndefinedBytes), std::end(kUndefinedBytes), b) != std::end(kUndefinedBytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Character and text tests

TEST(CharacterTests, ClassifyByFixedRanges) {
  // Each flag is the expected result of one predicate: 1 or 0.
  struct Case {
    wchar_t c;
    int digit, upper, lower, unprintable, punctuation, extended;
  };
  const Case cases[] = {
      {L'0', 1, 0, 0, 0, 0, 0},  {L'9', 1, 0, 0, 0, 0, 0},   {L'A', 0, 1, 0, 0, 0, 0},
      {L'z', 0, 0, 1, 0, 0, 0},  {L'\t', 0, 0, 0, 1, 0, 0},  {L' ', 0, 0, 0, 0, 0, 0},
      {L'!', 0, 0, 0, 0, 1, 0},  {L'/', 0, 0, 0, 0, 1, 0},   {L'@', 0, 0, 0, 0, 1, 0},
      {L'_', 0, 0, 0, 0, 1, 0},  {L'`', 0, 0, 0, 0, 0, 0},   {L'~', 0, 0, 0, 0, 0, 0},
      {0xE9, 0, 0, 0, 0, 0, 1},  {static_cast<wchar_t>(-1), 0, 0, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(bEstUnChiffreW(c.c), c.digit);
    EXPECT_EQ(bMajusculeW(c.c), c.upper);
    EXPECT_EQ(bMinusculeW(c.c), c.lower);
    EXPECT_EQ(bUnprintable(c.c), c.unprintable);
    EXPECT_EQ(bPonctuation(c.c), c.punctuation);
    EXPECT_EQ(bExtendedASCII(c.c), c.extended);
    // The narrow variants take a char, so only ASCII rows are checked; 0xE9 and the cast of -1 are
    // far above 127 and are skipped.
    if (static_cast<unsigned>(c.c) < 128) {
      char b = static_cast<char>(c.c);
      EXPECT_EQ(bEstUnChiffreA(b), c.digit);
      EXPECT_EQ(bMajusculeA(b), c.upper);
      EXPECT_EQ(bMinusculeA(b), c.lower);
    }
  }
  EXPECT_EQ(nGetChiffre(L'7'), 7);
  // A byte above 0x7F is never a digit for the narrow test.
  EXPECT_EQ(bEstUnChiffreA('\xB2'), 0);
}

TEST(CharacterTests, TextPredicates) {
  EXPECT_EQ(bEstUnNombreEntierNaturel(L"0123"), 1);
  // The empty string counts as a natural number, since no character fails.
  EXPECT_EQ(bEstUnNombreEntierNaturel(L""), 1);
  EXPECT_EQ(bEstUnNombreEntierNaturel(L"12a"), 0);

  // Tab, space, CR and LF count as unreadable, but form feed and vertical tab do not, and an empty
  // string holds nothing readable.
  EXPECT_EQ(STR_bNeContientRienDeLisibleW(L"\t \r\n"), 1);
  EXPECT_EQ(STR_bNeContientRienDeLisibleW(L"\t \r\n\f"), 0);
  EXPECT_EQ(STR_bNeContientRienDeLisibleA("\v"), 0);
  EXPECT_EQ(STR_bNeContientRienDeLisibleA(""), 1);

  EXPECT_EQ(STR_bContainSpace(L"a b"), 1);
  // Only the space character counts; a tab does not.
  EXPECT_EQ(STR_bContainSpace(L"a\tb"), 0);
  EXPECT_EQ(STR_bContainSpace(nullptr), 0);

  // The prefix is matched without regard to case, and a cut prefix or a null pointer gives 0; the
  // wide "{\rtf2" is rejected.
  EXPECT_EQ(bEstDuTexteRTF("{\\rtf1\\ansi"), 1);
  EXPECT_EQ(bEstDuTexteRTF(L"{\\RTF{x"), 1);
  EXPECT_EQ(bEstDuTexteRTFW(L"{\\rtf2"), 0);
  EXPECT_EQ(bEstDuTexteRTF(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(bEstDuTexteRTF("{\\rt"), 0);

  EXPECT_EQ(STR_bIsANSI7(L"abc~"), 1);
  EXPECT_EQ(STR_bIsANSI7(L"ab\xE9"), 0);
  // The length 2 stops before the é, so only "ab" is checked.
  EXPECT_EQ(STR_bIsANSI7(L"ab\xE9", 2), 1);
  EXPECT_EQ(STR_bIsANSI7('\x7F'), 1);
  EXPECT_EQ(STR_bIsANSI7('\x80'), 0);
  // Euro, é and U+0178 all have CP1252 bytes; omega has none.
  EXPECT_EQ(STR_bIsCp1252(L"\x20AC\xE9\x178"), 1);
  EXPECT_EQ(STR_bIsCp1252(L"\x3A9"), 0);
}

TEST(Lengths, BoundedAndUtf8Leads) {
  // The bound caps the count; a bound of 0 or -1 gives 0, not an unbounded length, and null gives
  // 0.
  EXPECT_EQ(STR_nLenA("abcdef", 4), 4);
  EXPECT_EQ(STR_nLenW(L"ab", 4), 2);
  EXPECT_EQ(STR_nLen("abc", 0), 0);
  EXPECT_EQ(STR_nLen(L"abc", -1), 0);
  EXPECT_EQ(STR_nLenA(nullptr, 5), 0);

  struct Case {
    unsigned char lead;
    int length;
  };
  // The count comes from the lead byte alone: a continuation byte such as 0xBF counts 2, 0xF8
  // counts 5, 0xFC and 0xFD count 6, and 0xFE and 0xFF count 1.
  const Case cases[] = {{0x41, 1}, {0xBF, 2}, {0xC3, 2}, {0xE2, 3}, {0xF0, 4},
                        {0xF8, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 1}, {0xFF, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lead));
    EXPECT_EQ(STR_nGetNbByteUTF8(c.lead), c.length);
  }
}

// ---------------------------------------------------------------------------
// The CP1252 table

TEST(Cp1252, EveryByteReadsAsOneCharacterThatMapsBack) {
  // Each byte must decode to a character that encodes back to that same byte.
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    unsigned char b = static_cast<unsigned char>(i);
    wchar_t c = STR_FromCP1252(static_cast<char>(b));
    unsigned char back = 0;
    EXPECT_EQ(STR_bIsCp1252(c, back), 1);
    EXPECT_EQ(back, b);
    if (IsUndefined(b)) {
      EXPECT_EQ(c, static_cast<wchar_t>(b));  // the C1 control of the same value
      continue;
    }
    // The defined bytes agree with iconv's CP1252.
    std::optional<string> reference = Iconv("CP1252", "UTF-32LE", string(1, static_cast<char>(b)));
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(FromUtf32Bytes(*reference), wstring(1, c));
  }
}

TEST(Cp1252, OnlyTheTablesCharactersHaveAByte) {
  int nMapped = 0;
  // Scanning 0 to 0x2FFFF finds exactly 256 characters with a byte, each mapping back, so the
  // table pairs bytes and characters one to one.
  for (unsigned int c = 0; c < 0x30000; ++c) {
    unsigned char b = 0;
    if (!STR_bIsCp1252(static_cast<wchar_t>(c), b)) continue;
    ++nMapped;
    ASSERT_EQ(static_cast<unsigned int>(STR_FromCP1252(static_cast<char>(b))), c);
  }
  EXPECT_EQ(nMapped, 256);
  unsigned char b = 0;
  EXPECT_EQ(STR_bIsCp1252(static_cast<wchar_t>(-1), b), 0);
}

TEST(Cp1252, BothRoadsGiveTheSameText) {
  // The table functions and the Win32 emulation's conversion for code page
  // 1252 read every byte alike, the five iconv rejects included.
  string all;
  // Starts at 1 so that no zero byte sits inside the counted text: 255 bytes.
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  wstring byTable(all.size(), L'\0');
  // A counted length gives 255 characters with no terminator counted.
  ASSERT_EQ(STR_CP1252ToWideChar(all.data(), static_cast<int>(all.size()), byTable.data(),
                                 static_cast<int>(byTable.size())),
            255);
  wstring byEmulation(all.size(), L'\0');
  ASSERT_EQ(MultiByteToWideChar(1252, 0, all.data(), static_cast<int>(all.size()), byEmulation.data(),
                                static_cast<int>(byEmulation.size())),
            255);
  EXPECT_EQ(byEmulation, byTable);
  Owned<wchar_t> converted;
  int n = 0;
  ASSERT_EQ(STR_CharToWChar_AnyCodepage(all.data(), static_cast<int>(all.size()), 1252, &converted.p, &n, 0), 1);
  EXPECT_EQ(wstring(converted.p, n), byTable);

  // And back: every byte, the undefined five included.
  Owned<char> bytes;
  // c_str() terminates byTable, so -1 works; n comes back as 255, without the terminator.
  ASSERT_EQ(__STR_WCharToChar(byTable.c_str(), -1, &bytes.p, &n, 1252), 1);
  EXPECT_EQ(string(bytes.p, n), all);
  char viaEmulation[256];
  ASSERT_EQ(WideCharToMultiByte(1252, 0, byTable.data(), 255, viaEmulation, 256, nullptr, nullptr), 255);
  EXPECT_EQ(string(viaEmulation, 255), all);
}

TEST(Cp1252, SingleCharacterConversions) {
  int bReplaced = 0;
  // bReplaced is set when the default is used and is left alone otherwise, so the later 'a' keeps
  // the 1; null is accepted.
  EXPECT_EQ(STR_ToCP1252(0x20AC, '?', &bReplaced), '\x80');
  EXPECT_EQ(bReplaced, 0);
  EXPECT_EQ(STR_ToCP1252(0x0100, '?', &bReplaced), '?');
  EXPECT_EQ(bReplaced, 1);
  EXPECT_EQ(STR_ToCP1252(L'a', '?', &bReplaced), 'a');
  EXPECT_EQ(bReplaced, 1);  // never reset
  EXPECT_EQ(STR_ToCP1252(0x0100, '#', nullptr), '#');

  EXPECT_EQ(STR_FromCP1252('\x81'), 0x81);
  EXPECT_EQ(STR_bIsCp1252(static_cast<wchar_t>(0x81)), 1);
  EXPECT_EQ(STR_ToAnsi7(0xE9, '_'), '_');
  EXPECT_EQ(STR_ToAnsi7(L'x', '_'), 'x');
  EXPECT_EQ(STR_FromAnsi7('\xE9', L'_'), L'_');
  EXPECT_EQ(STR_FromAnsi7('x', L'_'), L'x');

  EXPECT_EQ(STR_WCharToAChar(0x20AC, 0, 1252), '\x80');
  EXPECT_EQ(STR_WCharToAChar(0x3A9, 0, 1253), '\xD9');
  EXPECT_EQ(STR_CharToWChar('\x80', 0, 1252), 0x20AC);
  EXPECT_EQ(STR_CharToWChar('\xD9', 0, 1253), 0x3A9);
  // Code page 932 reads 0x83 as a lead byte, so alone it yields 0.
  EXPECT_EQ(STR_CharToWChar('\x83', 0, 932), 0);  // a lead byte alone is no character
}

TEST(Cp1252, ToWideCharHonoursSizesAndCounts) {
  // With -1 the terminator is counted (3 for "ab"), with a length of 2 it is not; a null output
  // only counts.
  EXPECT_EQ(STR_CP1252ToWideChar("ab", -1, nullptr, 0), 3);
  EXPECT_EQ(STR_CP1252ToWideChar("ab", 2, nullptr, 0), 2);
  wchar_t out[4] = {L'#', L'#', L'#', L'#'};
  // Unlike MultiByteToWideChar in the sibling tests, a too-small buffer is filled up to its size
  // and that count returned: out[1] stays untouched.
  EXPECT_EQ(STR_CP1252ToWideChar("ab", -1, out, 1), 1);
  EXPECT_EQ(out[1], L'#');
  EXPECT_EQ(STR_CP1252ToWideChar("ab", -1, out, 4), 3);
  EXPECT_EQ(out[2], 0);
  // Zero length and null input both give 0.
  EXPECT_EQ(STR_CP1252ToWideChar("ab", 0, out, 4), 0);
  EXPECT_EQ(STR_CP1252ToWideChar(nullptr, -1, out, 4), 0);
  std::vector<char> counted = {'\x80', 'x'};  // no terminator
  // Counted input with no terminator is read for exactly its length; 0x80 becomes U+20AC.
  EXPECT_EQ(STR_CP1252ToWideChar(counted.data(), 2, out, 4), 2);
  EXPECT_EQ(out[0], 0x20AC);
}

// ---------------------------------------------------------------------------
// Conversions into new buffers

TEST(CharToWide, ConvertsAnyCodePageIntoANewTerminatedBuffer) {
  struct Case {
    const char* name;
    string bytes;
    int length;
    unsigned int codePage;
    wstring expected;
  };
  // Unknown code page 12345 decodes as CP1252, and in CP932 the pair 0x83 0x5C is one character
  // even though 0x5C is a backslash.
  const Case cases[] = {
      {"UTF-8", "\xC3\xA9t\xC3\xA9", -1, 65001, L"\xE9t\xE9"},
      {"UTF-8 four-byte", "\xF0\x9F\x98\x80", 4, 65001, wstring(1, 0x1F600)},
      {"UTF-8 counted with a zero byte", string("a\0b", 3), 3, 65001, wstring(L"a\0b", 3)},
      {"CP1252", "\x80\x9D", -1, 1252, L"\x20AC\x9D"},
      {"unknown code page is CP1252", "\x80", -1, 12345, L"\x20AC"},
      {"CP932 trail byte is a backslash", "\x83\x5C\\", -1, 932, L"\x30BD\\"},
      {"CP936", "\xB0\xA1", -1, 936, L"\x554A"},
      {"CP1251", "\xC0\xFF", -1, 1251, L"\x410\x44F"},
      {"empty with -1", "", -1, 65001, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Owned<wchar_t> out;
    // Starts at -7 so the test sees the count overwritten.
    int n = -7;
    ASSERT_EQ(STR_CharToWChar_AnyCodepage(c.bytes.data(), c.length, c.codePage, &out.p, &n, 0), 1);
    EXPECT_EQ(wstring(out.p, n), c.expected);
    // The output is terminated even when the input was counted, or held a zero byte.
    EXPECT_EQ(out.p[n], 0);
  }
}

TEST(CharToWide, NothingToConvertGivesNullAndZero) {
  struct Case {
    const char* name;
    const char* bytes;
    int length;
    unsigned int codePage;
  };
  const Case cases[] = {
      {"null", nullptr, -1, 65001},
      {"zero length", "abc", 0, 1252},
      {"malformed UTF-8", "a\xC3", 2, 65001},
      {"truncated CP932 character", "\x83", 1, 932},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null dummy that is never dereferenced, so the test sees the function set it to null on
    // failure.
    wchar_t* out = reinterpret_cast<wchar_t*>(8);
    int n = 5;
    // Every failure, whether from null, zero length or malformed or cut input, gives 0 with a null
    // pointer and a zero count.
    EXPECT_EQ(__STR_CharToWChar(c.bytes, c.length, c.codePage, &out, &n, 0), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0);
  }
}

TEST(CharToWide, RandomUtf8MatchesIconv) {
  // The road of every fetched column: well-formed text is decoded without
  // iconv, so it is checked against it; anything else goes to the emulation.
  std::mt19937 rng(1163);
  for (int round = 0; round < 400; ++round) {
    string bytes;
    int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
      switch (rng() % 4) {
        case 0:
          // 1 + rng() % 0x7F gives 1 to 0x7F, never a zero byte.
          bytes.push_back(static_cast<char>(1 + rng() % 0x7F));
          break;
        case 1:
          bytes.push_back(static_cast<char>(0x80 + rng() % 0x80));  // often malformed
          break;
        default: {
          // Surrogates have no UTF-8 form, so they are swapped for 'x' before encoding.
          wchar_t c = static_cast<wchar_t>(1 + rng() % 0x10FFFF);
          if (c >= 0xD800 && c <= 0xDFFF) c = L'x';
          char seq[5];
          bytes.append(seq, static_cast<size_t>(UTF32ToUTF8(c, seq)));
        }
      }
    }
    std::optional<string> reference = Iconv("UTF-8", "UTF-32LE", bytes);
    Owned<wchar_t> out;
    int nOut = 0;
    int bOk = STR_CharToWChar_AnyCodepage(bytes.data(), static_cast<int>(bytes.size()), 65001, &out.p, &nOut, 0);
    // Empty input fails here even though iconv accepts it.
    if (!reference || bytes.empty()) {
      EXPECT_EQ(bOk, 0);
      continue;
    }
    ASSERT_EQ(bOk, 1);
    ASSERT_EQ(wstring(out.p, nOut), FromUtf32Bytes(*reference));
  }
}

TEST(WideToChar, ConvertsAndReplacesWhatTheCodePageLacks) {
  struct Case {
    const char* name;
    wstring text;
    int codePage;
    string expected;
  };
  // Characters the code page lacks, lone surrogates and values above 0x10FFFF each become one '?'.
  const Case cases[] = {
      {"CP1252", L"\x20AC\xE9\x3A9", 1252, "\x80\xE9?"},
      {"UTF-8", wstring(L"\xE9") + wchar_t(0x1F600), 65001, "\xC3\xA9\xF0\x9F\x98\x80"},
      {"UTF-8 lone surrogate", wstring(1, 0xD800) + L"a", 65001, "?a"},
      {"UTF-8 past the last code point", wstring(1, 0x110000), 65001, "?"},
      {"CP932", L"\x30BD\\", 932, "\x83\x5C\\"},
      {"CP1251", L"\x410\xE9", 1251, "\xC0?"},
      {"empty", L"", 1252, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Owned<char> out;
    int n = -1;
    ASSERT_EQ(__STR_WCharToChar(c.text.c_str(), -1, &out.p, &n, c.codePage), 1);
    EXPECT_EQ(string(out.p, n), c.expected);
    EXPECT_EQ(out.p[n], 0);
  }
  char* out = nullptr;
  int n = 3;
  // A zero length gives 0 and clears both outputs.
  EXPECT_EQ(STR_WCharToChar_AnyCodepage(L"abc", 0, &out, &n, 1252), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n, 0);
}

TEST(WideToChar, CodePagesMatchIconv) {
  struct Target {
    int codePage;
    const char* iconvName;
    wstring text;
  };
  const Target targets[] = {
      {932, "CP932", L"Tokyo \x6771\x4EAC \x30BD\\ \xFF76"},
      {936, "CP936", L"\x554A\x4E2D 12 \x3002"},
      {1251, "CP1251", L"\x41F\x440\x438\x432\x435\x442 \x2116"},
      {65001, "UTF-8", L"Gr\xFC\xDF \x20AC \x410 \x30BD" + wstring(1, 0x1F600)},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.iconvName);
    // The reference encodes the UTF-32LE bytes of the same text with iconv's name for the code
    // page.
    std::optional<string> reference = Iconv("UTF-32LE", t.iconvName, ToUtf32Bytes(t.text));
    ASSERT_TRUE(reference.has_value());
    Owned<char> out;
    int n = 0;
    ASSERT_EQ(__STR_WCharToChar(t.text.c_str(), static_cast<int>(t.text.size()), &out.p, &n, t.codePage), 1);
    EXPECT_EQ(string(out.p, n), *reference);
  }
}

TEST(CharToChar, CopiesOrConvertsThroughWideText) {
  Owned<char> copy;
  int n = 0;
  // With the same code page on both sides the first 2 bytes are copied and terminated.
  ASSERT_EQ(STR_CharToChar_AnyCodepage("abc", 2, 932, &copy.p, &n, 932), 1);
  EXPECT_STREQ(copy.p, "ab");
  EXPECT_EQ(n, 2);

  Owned<char> utf8;
  // CP1252 0xE9 becomes the two UTF-8 bytes C3 A9, so n is 3 + 2 = 5.
  ASSERT_EQ(STR_CharToChar_AnyCodepage("caf\xE9", -1, 1252, &utf8.p, &n, 65001), 1);
  EXPECT_STREQ(utf8.p, "caf\xC3\xA9");
  EXPECT_EQ(n, 5);

  Owned<char> sjis;
  ASSERT_EQ(STR_CharToChar_AnyCodepage("\xE3\x82\xBD", -1, 65001, &sjis.p, &n, 932), 1);
  EXPECT_STREQ(sjis.p, "\x83\x5C");

  Owned<char> empty;
  ASSERT_EQ(STR_CharToChar_AnyCodepage("", -1, 1252, &empty.p, &n, 65001), 1);
  EXPECT_STREQ(empty.p, "");

  char* none = nullptr;
  // Malformed source text fails and leaves the output null.
  EXPECT_EQ(STR_CharToChar_AnyCodepage("a\xC3", -1, 65001, &none, &n, 1252), 0);
  EXPECT_EQ(none, nullptr);
}

TEST(AnsiCompatible, TrueWhenTheTextSurvivesTheCodePage) {
  struct Case {
    const char* name;
    const wchar_t* text;
    unsigned int codePage;
    int compatible;
  };
  // Compatible means nothing gets replaced: a '?' in the text itself counts as kept, null and
  // empty texts pass, U+0081 maps to its undefined byte but U+0082 has none.
  const Case cases[] = {
      {"euro in 1252", L"\x20AC", 1252, 1},
      {"omega in 1252", L"\x3A9", 1252, 0},
      {"empty", L"", 1252, 1},
      {"null", nullptr, 1252, 1},
      {"C1 control an undefined byte reads as, in 1252", L"\x81", 1252, 1},
      {"other C1 control in 1252", L"\x82", 1252, 0},
      {"question mark itself", L"a?", 1252, 1},
      {"omega in 1253", L"\x3A9", 1253, 1},
      {"katakana in 932", L"\x30BD", 932, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bAnsiCompatible(c.text, c.codePage), c.compatible);
  }
  EXPECT_EQ(bLatin1(L"d\xE9j\xE0"), 1);
  EXPECT_EQ(bLatin1(L"\x141\xF3""d\x17A"), 0);
}

// ---------------------------------------------------------------------------
// The server's current code page

class CurrentCharsetTest : public kqtest::BoundFrameworkTest {};

TEST_F(CurrentCharsetTest, ConversionsFollowTheServersCodePage) {
  // Every _CurrentCharset call below follows the code page set here, until the next
  // SetCurrentCodePage.
  Control().SetCurrentCodePage(65001);
  Owned<wchar_t> wide;
  ASSERT_EQ(STR_CharToWChar_CurrentCharset(&wide.p, "\xC3\xA9", 0, -1), 1);
  EXPECT_EQ(wstring(wide.p), L"\xE9");
  Owned<char> narrow;
  ASSERT_EQ(STR_WCharToChar_CurrentCharset(&narrow.p, L"\xE9", -1), 1);
  EXPECT_STREQ(narrow.p, "\xC3\xA9");
  // 0xE9 alone is half a UTF-8 character, so it gives 0.
  EXPECT_EQ(STR_CharToWChar_CurrentCharset('\xE9', 0), 0);  // half a character

  Control().SetCurrentCodePage(1252);
  EXPECT_EQ(STR_CharToWChar_CurrentCharset('\xE9', 0), 0xE9);
  wchar_t* none = reinterpret_cast<wchar_t*>(8);
  // Null input succeeds with a null result here, where __STR_CharToWChar returns 0 for it.
  EXPECT_EQ(STR_CharToWChar_CurrentCharset(&none, nullptr, 0, -1), 1);
  EXPECT_EQ(none, nullptr);
  Owned<wchar_t> western;
  ASSERT_EQ(STR_CharToWChar(&western.p, "\x80"), 1);
  EXPECT_EQ(wstring(western.p), L"\x20AC");
}
