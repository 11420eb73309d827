/*
 * Counts a statement's rows with a sub-query when its connection supports one, else by streaming
 * them.
 */
#include "mariadb/mysql_na_statement.h"

#include "driver/connection_description.h"

int CMySQLStatement::bGetNbEnr(long long* pllCount) {
  CNAConnectionDescription* pclConnection = pclGetConnection();
  if (pclConnection != nullptr && pclConnection->bSupportSubQuery())
    return _bCountWithSubQuery(pllCount);
  // Also taken when there is no connection.
  return _bCountByStreaming(pllCount);
}
