// The secrets of an SQL text, hidden for an error's dump of it.
//
// An SQL text that a program runs may carry a password as a literal: the
// account statements' IDENTIFIED BY '...' (also IDENTIFIED BY PASSWORD
// '...', and IDENTIFIED VIA|WITH ... USING|AS '...'), the PASSWORD('...')
// and OLD_PASSWORD('...') functions, a server's OPTIONS (PASSWORD '...'),
// CHANGE MASTER's MASTER_PASSWORD = '...', SET PASSWORD [FOR u] = '...'. The
// query dump that goes into an error shows the text with such secrets
// replaced by kMaskedValue; the statement run is not changed.
//
// Recognition errs toward masking: after the keywords (whole words without
// regard to case; blanks and comments between them), a value is one literal
// or several in a row, a character set introducer before them ignored, or a
// number; inside the parentheses of PASSWORD(...) every literal and number
// is masked; PASSWORD and any word ending in _PASSWORD followed by a value
// or by "=" and a value mask it (so does a column of that name compared to
// a value). The text is cut into pieces as the server cuts it
// (driver/sql_text_scan.h): keywords inside literals, quoted names and
// comments are no keywords, code inside "/*!...*/" is code, and a secret
// inside a plain comment is not masked (the server never reads it). The
// session may have backslash escapes off or "..." as names: the secrets of
// the default reading (a literal ends at its quote not doubled and not
// escaped by a backslash, or at the text's end) are masked, and those of
// each other reading that closes every quote and comment of the text.
//
// Threads: pure function; no state.
#ifndef KQ230_DRIVER_QUERY_DUMP_H_
#define KQ230_DRIVER_QUERY_DUMP_H_

#include "core/wide_string.h"

// pszQuery with the secrets masked into *pOut (null query: empty).
void QueryDump_MaskSecrets(CTString* pOut, const wchar_t* pszQuery);

#endif  // KQ230_DRIVER_QUERY_DUMP_H_
