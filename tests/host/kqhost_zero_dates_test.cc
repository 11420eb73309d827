// Browses by date and date-time items that hold MariaDB's zero date, dates
// with a zero month or day, and NULLs, through kqhost (the built driver in
// the stand-in server) on the fixture's server: each window goes on from the
// keys of the row read last, so every such value must come back as the
// literal of that very date. The rows are made with an empty sql_mode (the
// default one refuses zero dates in new rows only where NO_ZERO_DATE is
// set; the driver's session keeps the default, which compares them).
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

using kq230::test_support::MariadbServer;

class KqhostZeroDatesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    char szDir[] = "/tmp/kqhost_zero_dates.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strTable = "kqhost_zero_" + std::to_string(getpid());
  }

  void TearDown() override {
    if (!m_strTable.empty()) Client("DROP TABLE IF EXISTS " + m_strTable + ";\n");
    if (!m_strDir.empty()) std::system(("rm -rf " + Quoted(m_strDir)).c_str());
  }

  // The mariadb client as root over the socket; its standard output.
  std::string Client(const std::string& strSql, int* pnStatus = nullptr) {
    return RunClient(m_server.socket, m_server.database, m_strDir, strSql, pnStatus);
  }

  std::string Rows(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    return strOut;
  }

  // kqhost browse with the commands on its standard input.
  std::string Kqhost(const std::string& strCommands, const std::string& strOptions, int* pnStatus) {
    // A browse that loops never ends: the time limit stops it.
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, strCommands,
        strOptions, pnStatus, "timeout 120 ");
  }

  MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
};

TEST_F(KqhostZeroDatesTest, BrowsesByZeroDatesGiveEveryRowOnceInTheClientsOrderWhateverTheWindows) {
  // Zero dates, zero months and days, NULLs and ordinary dates, each several
  // times, so that windows of 1, 2 and 7 rows end on every kind of value.
  // dt is NOT NULL (MariaDB reads "dt IS NULL" there as a test for the zero
  // date); dn and d take NULL.
  const char* const kDateTimes[] = {"0000-00-00 00:00:00", "2024-00-15 00:00:00",
                                    "2024-01-02 03:04:05", "0000-00-00 10:00:00",
                                    "1999-12-31 23:59:59", "2024-03-00 12:00:00"};
  const char* const kDates[] = {"0000-00-00", "2024-00-00", "2024-00-15", "2024-01-01",
                                "1970-01-01", "0000-01-00"};
  std::string strSql = "SET SESSION sql_mode = '';\nDROP TABLE IF EXISTS " + m_strTable +
                       ";\nCREATE TABLE " + m_strTable +
                       " (id INT PRIMARY KEY, dt DATETIME NOT NULL, dn DATETIME NULL,"
                       " d DATE NULL, KEY(dt), KEY(dn), KEY(d)) ENGINE=InnoDB;\nINSERT INTO " +
                       m_strTable + " VALUES ";
  for (int i = 1; i <= 20; ++i) {
    if (i > 1) strSql += ",";
    const std::string strDn = i % 4 == 0 ? "NULL" : "'" + std::string(kDateTimes[(i * 5) % 6]) + "'";
    const std::string strD = i % 3 == 0 ? "NULL" : "'" + std::string(kDates[(i * 7) % 6]) + "'";
    strSql += "(" + std::to_string(i) + ",'" + kDateTimes[i % 6] + "'," + strDn + "," + strD + ")";
  }
  strSql += ";\n";
  int nStatus = 0;
  const std::string strMade = Client(strSql, &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;

  const std::string strAll = "SELECT * FROM " + m_strTable;
  std::string strCommands = "open " + m_strTable + "\n";
  std::string strExpected;
  for (const char* pszItem : {"dt", "dn", "d"}) {
    strCommands += std::string("all ") + pszItem + "\nallback " + pszItem + "\n";
    strExpected += Rows(strAll + " ORDER BY " + pszItem + ", id") + "out of range\n" +
                   Rows(strAll + " ORDER BY " + pszItem + " DESC, id DESC") + "out of range\n";
  }
  for (const char* pszCache : {"1", "2", "7", ""}) {
    SCOPED_TRACE(std::string("KQ Cache Size=") + pszCache);
    const std::string strOptions =
        *pszCache != 0 ? std::string("--extended 'KQ Cache Size=") + pszCache + "'" : "";
    const std::string strOut = Kqhost(strCommands, strOptions, &nStatus);
    EXPECT_EQ(strOut, strExpected);
    EXPECT_EQ(nStatus, 0);
  }
}

}  // namespace
