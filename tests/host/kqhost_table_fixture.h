// A table of the test's own on the CTest fixture's MariaDB server, written
// through the built kqhost and read back by the mariadb client: the facts
// of the server, a scratch folder for kqhost's files, the table's name
// (the test program's pid in it, so that programs run side by side keep
// apart), its making, and a run of kqhost browse. The including target
// defines KQ_RUNNER_COMMAND, KQ_KQHOST_PATH and KQ_DEFAULT_MARIADB_ENV.
//
// Ownership: each test makes its table; TearDown drops it and the folder.
// Threads: one test at a time.
#ifndef KQ230_TESTS_HOST_KQHOST_TABLE_FIXTURE_H_
#define KQ230_TESTS_HOST_KQHOST_TABLE_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/server_env.h"

namespace kqtest {

// The lines of text, without their ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class KqhostTableTest : public testing::Test {
 protected:
  // strName: the table's name before the pid, and the folder's.
  explicit KqhostTableTest(std::string strName) : m_strName(std::move(strName)) {}

  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    std::string strDir = "/tmp/" + m_strName + ".XXXXXX";
    ASSERT_NE(mkdtemp(strDir.data()), nullptr);
    m_strDir = strDir;
    m_strTable = m_strName + "_" + std::to_string(getpid());
  }

  void TearDown() override {
    if (!m_strDir.empty()) {
      int nStatus = 0;
      Client("DROP TABLE IF EXISTS " + m_strTable + ";\n", &nStatus);
      std::system(("rm -rf " + kq230::test_support::Quoted(m_strDir)).c_str());
    }
  }

  // The mariadb client as root over the socket, the SQL on its standard
  // input; its standard output.
  std::string Client(const std::string& strSql, int* pnStatus) {
    return kq230::test_support::RunClient(m_server.socket, m_server.database, m_strDir, strSql,
                                          pnStatus);
  }

  std::string Rows(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    return strOut;
  }

  // The table made anew with these columns, and strRows inserted ("VALUES
  // ..." or a SELECT; empty: none).
  void Make(const std::string& strColumns, const std::string& strRows) {
    int nStatus = 0;
    const std::string strOut =
        Client("DROP TABLE IF EXISTS " + m_strTable + ";\nCREATE TABLE " + m_strTable + " (" +
                   strColumns + ") ENGINE=InnoDB;\n" +
                   (strRows.empty() ? "" : "INSERT INTO " + m_strTable + " " + strRows + ";\n"),
               &nStatus);
    ASSERT_EQ(nStatus, 0) << strOut;
  }

  // kqhost browse with the commands on its standard input; its standard
  // output.
  std::string Kqhost(const std::string& strCommands) {
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, strCommands, "",
        nullptr);
  }

  kq230::test_support::MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;

 private:
  std::string m_strName;
};

}  // namespace kqtest

#endif  // KQ230_TESTS_HOST_KQHOST_TABLE_FIXTURE_H_
