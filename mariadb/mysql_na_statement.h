// CMySQLStatement: the statement of a MariaDB data access. It is the generic
// statement (statements/statement.h) but for the row count: a server that
// runs sub-queries (4.1 on) counts the rows of any SELECT, a table's or a
// query's, with COUNT(*) over it as a derived table; an older one cannot
// take a derived table at all, so its rows are streamed and counted.
//
// Ownership and threads: as its base.
#ifndef KQ230_MARIADB_MYSQL_NA_STATEMENT_H_
#define KQ230_MARIADB_MYSQL_NA_STATEMENT_H_

#include "statements/statement.h"

class CMySQLStatement final : public CNAStatement {
 public:
  CMySQLStatement(CNAStatementsDataAccess* pclDataAccess, CNAError* pclError)
      : CNAStatement(pclDataAccess, pclError) {}

  // COUNT(*) over the command's SELECT (without its window) when the
  // connection runs sub-queries, else the rows streamed and counted. -1
  // with 0 on failure.
  int bGetNbEnr(long long* pllCount) override;
};

#endif  // KQ230_MARIADB_MYSQL_NA_STATEMENT_H_
