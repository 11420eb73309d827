// TIME, YEAR, BIT and fractional date-time columns browsed through kqhost,
// which loads kq230maria.so as the server does: every row reads (a TIME past
// a day or negative included), forward and backward, by the key and by the
// TIME column, and prints as the mariadb client prints the same SELECT with
// --batch (BIT as b+0; a fraction of more than 3 digits cut to the
// milliseconds the record keeps, compared with the client's text cut there).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/mariadb/client_library.h"
#include "tests/host/kqhost_files.h"
#include "tests/mariadb/server_env.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;
using kq230::test_support::Quoted;
using kq230::test_support::RunClient;

class KqhostTemporalTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(
        kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    char szDir[] = "/tmp/kqhost_temporal.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strTable = "kqhost_temporal_" + std::to_string(getpid());
  }

  void TearDown() override {
    int nStatus = 0;
    Client("DROP TABLE IF EXISTS " + m_strTable + ";\n", &nStatus);
    std::system(("rm -rf " + Quoted(m_strDir)).c_str());
  }

  // The mariadb client as root over the socket, the SQL on its input.
  std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(m_server.socket, m_server.database, m_strDir, strSql, pnStatus);
  }

  std::string Rows(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    return strOut;
  }

  std::string Kqhost(const std::string& strCommands, int* pnStatus,
                     const std::string& strOptions = "") {
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, strCommands,
        strOptions, pnStatus);
  }

  kq230::test_support::MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
};

TEST_F(KqhostTemporalTest, EveryRowBrowsesBothWaysAsTheClientPrintsIt) {
  int nStatus = 0;
  const std::string strMade = Client(
      "DROP TABLE IF EXISTS " + m_strTable + ";\nCREATE TABLE " + m_strTable +
          " (id INT PRIMARY KEY, tm TIME NULL, tm3 TIME(3) NULL, yr YEAR NULL, b1 BIT(1) NULL,"
          " b9 BIT(9) NULL, b64 BIT(64) NULL, dt3 DATETIME(3) NULL, dt6 DATETIME(6) NULL,"
          " ts6 TIMESTAMP(6) NULL, KEY tm_k (tm)) ENGINE=InnoDB;\n"
          "INSERT INTO " + m_strTable + " VALUES\n"
          " (1, '-838:59:59', '-00:00:01.500', '0000', b'0', b'100000001',"
          " CAST(18446744073709551615 AS UNSIGNED), '2024-02-29 13:45:07.125',"
          " '2024-02-29 13:45:07.123456', '2038-01-19 03:14:07.999999'),\n"
          " (2, '838:59:59', '838:59:59.999', 1901, b'1', b'0', 0, '1000-01-01 00:00:00',"
          " '9999-12-31 23:59:59.999999', '1970-01-02 00:00:00.000001'),\n"
          " (3, '24:00:00', '-838:59:59.999', 2155, b'1', b'111111111',"
          " b'1000000000000000000000000000000000000000000000000000000000000000',"
          " '1000-01-01 00:00:00.001', '2024-02-29 00:00:00.000999', NULL),\n"
          " (4, '23:59:59', '12:34:56.789', 2024, NULL, NULL, NULL, NULL, NULL, NULL),\n"
          " (5, '-00:00:01', '00:00:00', NULL, b'0', b'1', 1, '2000-01-01 12:00:00.5', NULL,"
          " NULL),\n"
          " (6, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);\n",
      &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;

  const std::string strSelect = "SELECT id, tm, tm3, yr, b1 + 0, b9 + 0, b64 + 0, dt3, "
                                "LEFT(dt6, 23), LEFT(ts6, 23) FROM " + m_strTable;
  const std::string strExpected =
      Rows(strSelect + " ORDER BY id") + "out of range\n" + Rows(strSelect + " ORDER BY id DESC") +
      "out of range\n" + Rows(strSelect + " ORDER BY tm, id") + "out of range\n" +
      Rows(strSelect + " ORDER BY tm DESC, id DESC") + "out of range\n";
  // In one window, and in windows of 2 rows, each going on from the keys of
  // the row read last (a TIME among them).
  for (const char* pszOptions : {"", "--extended 'KQ Cache Size=2'"}) {
    SCOPED_TRACE(pszOptions);
    const std::string strOut = Kqhost(
        "open " + m_strTable + "\nall id\nallback id\nall tm\nallback tm\n", &nStatus, pszOptions);
    EXPECT_EQ(strOut, strExpected);
    EXPECT_EQ(nStatus, 0);
  }
}

}  // namespace
