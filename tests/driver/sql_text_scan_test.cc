// The pieces of SQL texts as the server's lexer cuts them, in each reading
// of backslashes and double quotes: comments and their look-alikes, quotes
// doubled, escaped and left open, and the marks of code inside a comment.
#include "driver/sql_text_scan.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The pieces of a text, each as its kind's letter and its characters:
// E end, B blank, C comment, K code mark, L literal, N name, W word, S sign;
// "+" after the letter when the piece is left open.
std::wstring Pieces(const wchar_t* pszText, stSqlReading stReading) {
  std::wstring strOut;
  for (const wchar_t* p = pszText;;) {
    const stSqlPiece st = SqlText_stPiece(p, stReading);
    static const wchar_t kLetters[] = L"EBCKLNWS";
    strOut += kLetters[static_cast<int>(st.eKind)];
    if (st.bUnclosed) strOut += L'+';
    if (st.eKind == eSqlPiece::kEnd) return strOut;
    strOut += L'[' + std::wstring(st.pBegin, st.pEnd) + L"] ";
    p = st.pEnd;
  }
}

constexpr stSqlReading kDefault = kSqlReadings[0];
constexpr stSqlReading kAnsiQuotes = kSqlReadings[1];
constexpr stSqlReading kNoBackslash = kSqlReadings[2];

TEST(SqlTextScan, TextsCutIntoThePiecesTheServerReads) {
  struct Case {
    const wchar_t* text;
    stSqlReading reading;
    const wchar_t* pieces;
  } const cases[] = {
      {L"", kDefault, L"E"},
      {L"SELECT a1$,é", kDefault, L"W[SELECT] B[ ] W[a1$] S[,] W[é] E"},
      // "--" is a comment only before a blank or a control character.
      {L"5--1", kDefault, L"W[5] S[-] S[-] W[1] E"},
      {L"5-- 1\nx", kDefault, L"W[5] C[-- 1] B[\n] W[x] E"},
      {L"5--\t1", kDefault, L"W[5] C[--\t1] E"},
      {L"5--", kDefault, L"W[5] C[--] E"},
      {L"#it's\nx", kDefault, L"C[#it's] B[\n] W[x] E"},
      {L"/* it's */x", kDefault, L"C[/* it's */] W[x] E"},
      {L"x /* open", kDefault, L"W[x] B[ ] C+[/* open] E"},
      // Code inside a comment: the marks alone are pieces.
      {L"/*!50000 x*/", kDefault, L"K[/*!50000] B[ ] W[x] K[*/] E"},
      {L"/*M!100100 x */", kDefault, L"K[/*M!100100] B[ ] W[x] B[ ] K[*/] E"},
      // Literals: doubled quotes, backslashes by the reading.
      {L"'it''s'x", kDefault, L"L['it''s'] W[x] E"},
      {L"'a\\'b'", kDefault, L"L['a\\'b'] E"},
      {L"'a\\'b'", kNoBackslash, L"L['a\\'] W[b] L+['] E"},
      {L"'a\\\\'b", kDefault, L"L['a\\\\'] W[b] E"},
      {L"'open\\", kDefault, L"L+['open\\] E"},
      {L"\"a\\\"b\"", kDefault, L"L[\"a\\\"b\"] E"},
      {L"\"a\\\"b\"", kAnsiQuotes, L"N[\"a\\\"] W[b] N+[\"] E"},
      // Backquoted names take no backslash in any reading.
      {L"`a\\`x", kDefault, L"N[`a\\`] W[x] E"},
      {L"`a``b`", kDefault, L"N[`a``b`] E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(Pieces(c.text, c.reading), c.pieces);
  }
}

TEST(SqlTextScan, TheNextCodeSkipsBlanksAndCommentsButNotMarksOfCode) {
  struct Case {
    const wchar_t* text;
    const wchar_t* code;  // the characters of the next piece of code
  } const cases[] = {
      {L"  -- a\n # b\n /* c */ x", L"x"},
      {L" /*!1 x */", L"/*!1"},
      {L" /* open", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    const stSqlPiece st = SqlText_stNextCode(c.text, kDefault);
    EXPECT_EQ(std::wstring(st.pBegin, st.pEnd), c.code);
  }
}

}  // namespace
