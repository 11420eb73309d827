#include "driver/sql_text_scan.h"

namespace {

// What MariaDB's lexer skips as space: blanks and every control character.
bool bIsBlank(wchar_t c) { return c != L'\0' && (c <= L' ' || c == 0x7F); }

// The end of a quoted piece opened at p (past the closing quote), or the
// text's end with *pbUnclosed set.
const wchar_t* QuotedEnd(const wchar_t* p, bool bBackslashEscapes, bool* pbUnclosed) {
  const wchar_t cQuote = *p++;
  for (;;) {
    if (*p == L'\0') {
      *pbUnclosed = true;
      return p;
    }
    if (*p == L'\\' && bBackslashEscapes) {
      if (*++p == L'\0') continue;  // the end, reported above
      ++p;
      continue;
    }
    if (*p == cQuote) {
      if (p[1] != cQuote) return p + 1;
      ++p;  // a doubled quote stands for one
    }
    ++p;
  }
}

}  // namespace

bool SqlText_bIsWordChar(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
         c == L'_' || c == L'$' || c >= 0x80;
}

stSqlPiece SqlText_stPiece(const wchar_t* p, stSqlReading stReading) {
  stSqlPiece st;
  st.pBegin = p;
  const wchar_t c = *p;
  if (c == L'\0') {
    st.pEnd = p;
    return st;
  }
  if (bIsBlank(c)) {
    while (bIsBlank(*p)) ++p;
    st.eKind = eSqlPiece::kBlank;
    st.pEnd = p;
    return st;
  }
  // "-- " needs a blank or a control character after the dashes (the end
  // included): "--1" is two minus signs.
  const bool bLineComment =
      c == L'#' || (c == L'-' && p[1] == L'-' && (p[2] <= L' ' || p[2] == 0x7F));
  if (bLineComment) {
    while (*p != L'\0' && *p != L'\n') ++p;
    st.eKind = eSqlPiece::kComment;
    st.pEnd = p;
    return st;
  }
  if (c == L'/' && p[1] == L'*') {
    const bool bCode = p[2] == L'!' || (p[2] == L'M' && p[3] == L'!');
    if (bCode) {
      p += p[2] == L'!' ? 3 : 4;
      while (*p >= L'0' && *p <= L'9') ++p;
      st.eKind = eSqlPiece::kCodeComment;
      st.pEnd = p;
      return st;
    }
    p += 2;
    while (*p != L'\0' && !(*p == L'*' && p[1] == L'/')) ++p;
    st.bUnclosed = *p == L'\0';
    st.eKind = eSqlPiece::kComment;
    st.pEnd = st.bUnclosed ? p : p + 2;
    return st;
  }
  if (c == L'*' && p[1] == L'/') {
    st.eKind = eSqlPiece::kCodeComment;
    st.pEnd = p + 2;
    return st;
  }
  if (c == L'\'' || c == L'"' || c == L'`') {
    const bool bName = c == L'`' || (c == L'"' && stReading.bDoubleQuotedNames);
    st.eKind = bName ? eSqlPiece::kName : eSqlPiece::kLiteral;
    st.pEnd = QuotedEnd(p, !bName && stReading.bBackslashEscapes, &st.bUnclosed);
    return st;
  }
  if (SqlText_bIsWordChar(c)) {
    while (SqlText_bIsWordChar(*p)) ++p;
    st.eKind = eSqlPiece::kWord;
    st.pEnd = p;
    return st;
  }
  st.eKind = eSqlPiece::kSign;
  st.pEnd = p + 1;
  return st;
}

stSqlPiece SqlText_stNextCode(const wchar_t* p, stSqlReading stReading) {
  for (;;) {
    const stSqlPiece st = SqlText_stPiece(p, stReading);
    if (st.eKind != eSqlPiece::kBlank && st.eKind != eSqlPiece::kComment) return st;
    p = st.pEnd;
  }
}
