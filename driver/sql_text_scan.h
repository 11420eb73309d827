// The pieces of an SQL text as MariaDB's lexer cuts it: blanks, comments,
// quoted literals and names, words and single signs. The driver reads a
// program's own SQL with it where it must reason about the text without
// parsing it: where a locking clause can go, which literals of an error's
// dump hold a secret.
//
// How the server cuts a text depends on the session's sql_mode, which a
// program may change at any moment: a backslash takes the next character
// into '...' and "..." unless NO_BACKSLASH_ESCAPES is on, and "..." is a
// quoted name rather than a literal under ANSI_QUOTES. A reading names one
// such choice; a caller that must be right whatever the session does reads
// the text in each reading of kSqlReadings.
//
// Ownership: a piece points into the caller's text, which must outlive it.
// Threads: pure functions; no state.
#ifndef KQ230_DRIVER_SQL_TEXT_SCAN_H_
#define KQ230_DRIVER_SQL_TEXT_SCAN_H_

struct stSqlReading {
  bool bBackslashEscapes;   // "\" takes the next character into a literal
  bool bDoubleQuotedNames;  // "..." is a name (ANSI_QUOTES), not a literal
};

// The server's default, then ANSI_QUOTES, then NO_BACKSLASH_ESCAPES (where
// "..." reads alike as a literal or as a name).
inline constexpr stSqlReading kSqlReadings[] = {{true, false}, {true, true}, {false, false}};
inline constexpr stSqlReading kSqlDefaultReading = kSqlReadings[0];

enum class eSqlPiece {
  kEnd,          // the text's end (an empty piece)
  kBlank,        // spaces and control characters
  kComment,      // "/* ... */", "-- ..." or "#..." up to the line's end
  kCodeComment,  // "/*!" or "/*M!" with the version digits after it, or any
                 // "*/" outside a comment: what the server runs as code
  kLiteral,      // '...', or "..." unless read as a name
  kName,         // `...`, or "..." under ANSI_QUOTES
  kWord,         // a run of letters, digits, "_", "$" and characters past
                 // 0x7F: keywords, names, numbers, "0x..."
  kSign,         // any other single character
};

struct stSqlPiece {
  eSqlPiece eKind = eSqlPiece::kEnd;
  const wchar_t* pBegin = nullptr;
  const wchar_t* pEnd = nullptr;  // past the piece's last character
  bool bUnclosed = false;         // a literal, name or comment the text's end cuts
};

// The piece that starts at p.
// REQUIRES: p non-null, inside a zero-terminated text.
stSqlPiece SqlText_stPiece(const wchar_t* p, stSqlReading stReading);

// The first piece at or after p that is neither a blank nor a comment
// (kCodeComment pieces are code and are returned).
// REQUIRES: p non-null, inside a zero-terminated text.
stSqlPiece SqlText_stNextCode(const wchar_t* p, stSqlReading stReading);

// Whether c belongs to a word piece.
bool SqlText_bIsWordChar(wchar_t c);

#endif  // KQ230_DRIVER_SQL_TEXT_SCAN_H_
