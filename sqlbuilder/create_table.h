// CNACreateTableText: the CREATE TABLE and DROP TABLE texts of a table, made
// from the description of its items (the server's analysis) through the
// connection's type map and name quoting.
//
// The CREATE text holds one column per item that is not a composed key, in
// the description's order:
//   <name> <type from the type map> [NOT NULL] [AUTO_INCREMENT]
// then the keys, as the items say: PRIMARY KEY (<name>), UNIQUE KEY <name>
// (<name>), KEY <name> (<name>); a composed key gets its own name and its
// components in their order. Texts are utf8mb4 (DEFAULT CHARSET=utf8mb4), so
// that a column holds every character a program can give it. An automatic
// identifier is AUTO_INCREMENT and keyed (the primary key when the
// description names none, else unique), as the server requires.
//
// What cannot become a column is refused before any text exists (user error
// 91 naming the item and the reason): an item type without column type, an
// array item, a decimal of more digits than the language's decimals hold or
// more decimals than the server keeps, a memo as a key or part of one (the
// server keys those only by a prefix), a second primary key or automatic
// identifier, a composed key without components, an item without a name.
// Nothing reaches the server from here: the caller sends the texts.
//
// Names: every table and item name is quoted by the connection
// (bFormatTableName / bFormatItemName), so no name can end its identifier.
//
// Ownership: nothing is kept; the connection, error and description are
// borrowed for the call. Threads: none; used under the driver lock.
#ifndef KQ230_SQLBUILDER_CREATE_TABLE_H_
#define KQ230_SQLBUILDER_CREATE_TABLE_H_

#include "core/wide_string.h"

class CNAConnectionDescription;
class CNAError;
class INADataSourceDescription;

class CNACreateTableText {
 public:
  // File number of the builder's errors in their debug line.
  static constexpr int kErrorFile = 32;

  // The CREATE TABLE text of piSource under the formatted table name
  // pszTable (as the connection writes it), "CREATE TABLE IF NOT EXISTS"
  // when bIfNotExists, into *pOut. pszLogicalName names the table in
  // errors. 1, or 0 with the error (then *pOut is empty).
  // REQUIRES: pclConnection, piSource, pszTable and pOut non-null.
  static int s_bBuildCreate(CNAConnectionDescription* pclConnection, CNAError* pclError,
                            INADataSourceDescription* piSource, const wchar_t* pszLogicalName,
                            const wchar_t* pszTable, int bIfNotExists, CTString* pOut);

  // "DROP TABLE [IF EXISTS] " + pszTable into *pOut.
  // REQUIRES: pszTable and pOut non-null.
  static void s_BuildDrop(const wchar_t* pszTable, int bIfExists, CTString* pOut);
};

#endif  // KQ230_SQLBUILDER_CREATE_TABLE_H_
