// CNAQuerySelect: a query of a program (a text the server's parser parsed)
// held as a value of the parts the driver writes it from, and the forms
// in which the driver sends it: the query as a statement of its own, the
// query inside a derived table (its rows sorted or filtered around it),
// and the query that reads no row (to learn its columns).
//
// Parts, taken once from the digest's text shape (the parser's clause
// locations, found when the query was parsed):
//  - the text: the query as written for the server (rewritten for the
//    dialect, or its own characters when it runs as written), without its
//    TOP, without its end, and without its ORDER BY when the browse writes
//    another in its place; a command fragment with its parameters;
//  - its own limit: the count of its TOP, written as a LIMIT wherever the
//    query is written (MariaDB knows no TOP, and a TOP inside a derived
//    table would reach the server as it is);
//  - its end: what follows its last clause (FOR UPDATE and the like),
//    written after its limit.
// Every form is written out whole from the parts; no text is cut out of
// one written before.
//
// A browse's order and window go around these forms through the browse's
// SELECT (sqlbuilder/browse_select.h): the form is its head.
//
// Ownership: the value holds one reference on its text; copies share it (a
// fragment is never changed once set: every write clones its parameters).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_SQLBUILDER_QUERY_SELECT_H_
#define KQ230_SQLBUILDER_QUERY_SELECT_H_

#include <string>

#include "driver/reference_counted.h"
#include "sqlbuilder/command.h"

class CSQLParserInfo;

class CNAQuerySelect {
 public:
  CNAQuerySelect() = default;

  // ---- Building the parts
  // The text of the query as the server's parser gave it, from its start
  // (its TOP left out) to textEnd, its own ORDER BY left out when
  // bDropOrder; its limit and its end from the digest's text shape.
  // pclText receives the characters (an empty command of the query's
  // connection). 1, or 0 when the text could not grow.
  // REQUIRES: pclInfo non-null with a text.
  int bSetWrittenText(CNACommand* pclText, CSQLParserInfo* pclInfo, int bDropOrder);
  // The same from the query rewritten for the dialect: pclWhere (null:
  // none) ANDed into its WHERE, its own ORDER BY dropped unless bKeepSort.
  // The rewriter's failure is in the command's error object.
  int bSetRewrittenText(CNACommand* pclText, CSQLParserInfo* pclInfo, CNACommand* pclWhere,
                        int bKeepSort);

  CNACommand* pclGetTextNoRef() const { return m_refText.pGet(); }
  long long llGetOwnLimit() const { return m_llOwnLimit; }
  const wchar_t* pszGetEnd() const { return m_strEnd.c_str(); }
  // Whether the query limits its rows itself (a LIMIT of its own or a TOP).
  int bLimitsItsRows() const { return m_bLimited; }

  // ---- Writers: each appends to pclOut and sets none of its limits.
  // 1, or 0 at the first step that failed (pclOut then holds what was
  // written before it).
  // The query as a statement of its own: its text, its limit, its end.
  int bWriteQuery(CNACommand* pclOut) const;
  // What follows the text when the browse's order is written after it:
  // its limit and its end ("" when it has neither).
  int bGetTail(std::wstring* pOut) const;
  // The query inside a derived table: "SELECT * FROM (" (DISTINCT after
  // SELECT when asked), the query, ") KQ_SUBQUERY". Every server kind gets
  // the alias: MariaDB refuses a derived table without one (1248).
  int bWriteWrapped(CNACommand* pclOut, int bDistinct) const;
  // The query run to learn its columns: followed by " LIMIT 0", unless it
  // limits its rows itself or has an end of its own (a second LIMIT, or one
  // after FOR UPDATE, would be no statement): then as it is, its rows as
  // few as it says.
  int bWriteToLearnColumns(CNACommand* pclOut) const;

 private:
  // The limit, the end and whether the query limits its rows, from the
  // digest.
  int _bTakeShape(CSQLParserInfo* pclInfo, CNAConnectionDescription* pclConnection);

  CInterfRef<CNACommand> m_refText;
  long long m_llOwnLimit = -1;
  std::wstring m_strEnd;
  int m_bLimited = 0;
};

#endif  // KQ230_SQLBUILDER_QUERY_SELECT_H_
