// The SQL dialect of a connection: how names are quoted and how the
// connection's parameters are shown in an error. The connection's dialect
// hooks (declared in driver/connection_description.h, written in
// sql_dialect.cc) build on these helpers, which know nothing of a connection
// and are tested on their own.
//
// Names: a quoted identifier is trusted as quoted only when it is well
// formed: it opens with the opening quote, ends with the closing quote, and
// every closing quote inside it is doubled. Anything else is quoted again,
// with each inner closing quote doubled, so that no name can end the
// identifier early and smuggle SQL into a statement (the client runs with
// multiple statements allowed).
//
// Secrets: a provider text (";"-separated "name=value" pairs) may carry a
// password; the text shown in errors has the value of every "password" and
// "pwd" pair replaced by "*****".
//
// Locking: a program's query locks its rows with " FOR UPDATE" placed right
// after the query's last piece of code, never appended to whatever ends the
// text (a "-- " or "#" comment would swallow it and the server would run the
// query without a lock).
//
// Threads: pure functions; no state.
#ifndef KQ230_DRIVER_SQL_DIALECT_H_
#define KQ230_DRIVER_SQL_DIALECT_H_

#include "core/wide_string.h"

// The text that stands for a hidden value.
inline constexpr const wchar_t* kMaskedValue = L"*****";

// Length of a well-formed quoted identifier at the start of pszText (quotes
// included), or 0 when the text does not begin with one.
// REQUIRES: pszOpening and pszClosing non-empty; pszText non-null.
int SqlName_nQuotedLength(const wchar_t* pszText, const wchar_t* pszOpening,
                          const wchar_t* pszClosing);

// Whether the whole of pszName is one well-formed quoted identifier.
bool SqlName_bIsQuoted(const wchar_t* pszName, const wchar_t* pszOpening,
                       const wchar_t* pszClosing);

// Appends opening + the first n characters of pszName (each closing quote in
// them doubled) + closing to pOut.
void SqlName_AddQuoted(CTString* pOut, const wchar_t* pszName, int n, const wchar_t* pszOpening,
                       const wchar_t* pszClosing);

// The body of a well-formed quoted identifier with its doubled quotes undone;
// any other name unchanged. pOut may hold pszName itself.
void SqlName_Unquote(CTString* pOut, const wchar_t* pszName, const wchar_t* pszOpening,
                     const wchar_t* pszClosing);

// Splits a table name at its "." separators, a "." inside a well-formed
// quoted part belonging to that part. Calls fn(part, length) for each part in
// order; stops and answers false when fn does.
template <class Fn>
bool SqlName_bForEachPart(const wchar_t* pszName, const wchar_t* pszOpening,
                          const wchar_t* pszClosing, Fn fn) {
  const wchar_t* p = pszName;
  for (;;) {
    const wchar_t* pStart = p;
    while (*p != L'\0' && *p != L'.') {
      int nQuoted = (*pszOpening != L'\0' && *pszClosing != L'\0')
                        ? SqlName_nQuotedLength(p, pszOpening, pszClosing)
                        : 0;
      p += nQuoted > 0 ? nQuoted : 1;
    }
    if (!fn(pStart, static_cast<int>(p - pStart))) return false;
    if (*p == L'\0') return true;
    ++p;
  }
}

// Reads a table name as a user writes it: "table" or "database.table", each
// part bare or quoted ("`t.x`" is one part, a table whose own name holds a
// dot; a doubled closing quote inside a quoted part stands for one). Blanks
// around a part are dropped. On success *pDatabase ("" when the name names
// none) and *pTable hold the parts without their quotes. False, with both
// emptied, for a name that cannot be read one way only: an empty part, more
// than two parts, a part that opens with the opening quote but is not one
// well-formed quoted identifier, or a bare part that ends with the closing
// quote (a quote without its pair). A bare part may hold a quote inside: it
// is part of the name.
// REQUIRES: pszOpening and pszClosing non-null (both empty: no quoting).
bool SqlName_bSplitTableName(const wchar_t* pszName, const wchar_t* pszOpening,
                             const wchar_t* pszClosing, CTString* pDatabase, CTString* pTable);

// pszProvider with the values of "password" and "pwd" (names compared without
// regard to case, blanks allowed around them) replaced by kMaskedValue.
// A null provider gives "NULL".
void SqlDialect_MaskProvider(CTString* pOut, const wchar_t* pszProvider);

// pszQuery as the statement that locks the rows it reads: its text up to the
// end of its last piece of code, then " FOR UPDATE" (the blanks, comments and
// ";" after that code are dropped). False, *pOut emptied, when the clause
// could not be sure to lock what the query reads, in any reading of the text
// (driver/sql_text_scan.h) or when two readings place it differently: a text
// of no code, a second statement after a ";", a literal or quoted name left
// open, or a comment of code ("/*!", "/*M!") left open.
// REQUIRES: pOut non-null.
bool SqlDialect_bLockingQuery(CTString* pOut, const wchar_t* pszQuery);

#endif  // KQ230_DRIVER_SQL_DIALECT_H_
