// Which row a write finds: the built kqhost reads a row whose key the record
// holds inexactly (fractions of a second past the millisecond, a FLOAT read
// from six digits) from a table that holds a second row reading alike, then
// modifies or deletes it; the mariadb client then reads both rows back
// (the key's full value in the server's own text, so that the two stay
// apart). The write changes the row
// read or fails: the other row is never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/server_env.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kq230::test_support::MariadbServer;
using kq230::test_support::Quoted;
using kq230::test_support::RunClient;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class KqhostWriteIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    char szDir[] = "/tmp/kqhost_write_id.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strTable = "kqhost_write_id_" + std::to_string(getpid());
  }

  void TearDown() override {
    if (!m_strDir.empty()) {
      int nStatus = 0;
      Client("DROP TABLE IF EXISTS " + m_strTable + ";\n", &nStatus);
      std::system(("rm -rf " + Quoted(m_strDir)).c_str());
    }
  }

  std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(m_server.socket, m_server.database, m_strDir, strSql, pnStatus);
  }

  std::string Rows(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    return strOut;
  }

  void Make(const std::string& strColumns, const std::string& strRows) {
    int nStatus = 0;
    const std::string strOut =
        Client("DROP TABLE IF EXISTS " + m_strTable + ";\nCREATE TABLE " + m_strTable + " (" +
                   strColumns + ") ENGINE=InnoDB;\nINSERT INTO " + m_strTable + " " + strRows +
                   ";\n",
               &nStatus);
    ASSERT_EQ(nStatus, 0) << strOut;
  }

  std::string Kqhost(const std::string& strCommands) {
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, strCommands, "",
        nullptr);
  }

  MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
};

// Two rows whose keys read alike in the record; the browse's read that
// lands on the row the write is meant for (the one whose value the record
// cuts), and the server's text of each key in full.
struct AlikeCase {
  const char* name;
  const char* columns;  // k is the key held inexactly; n the column set
  const char* rows;     // the target row, whose n is 1, and the other row
  const char* read;     // kqhost's command that reads the target row
  const char* keyText;  // the client's expression of k's every digit
  const char* targetKey;  // the target's key, as keyText gives it
  const char* otherKey;
  const char* otherN;   // the other row's n, which no write may change
  bool mustSucceed;     // the rows are told apart: the write cannot fail
};

// The server's text of a FLOAT has six digits (both keys read 100000): its
// double has them all.
constexpr const char* kDateText = "CAST(k AS CHAR)";
constexpr const char* kFloatText = "k+0e0";

const AlikeCase kAlikeCases[] = {
    {"datetime6 primary key", "k DATETIME(6) PRIMARY KEY, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 2)", "last k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "2", false},
    {"datetime6 primary key, rows alike but for the microseconds",
     "k DATETIME(6) PRIMARY KEY, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 1)", "last k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "1", false},
    {"datetime6 primary key, the row alone in its millisecond",
     "k DATETIME(6) PRIMARY KEY, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.124000', 1)", "first k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.124000", "1", true},
    {"timestamp6 primary key", "k TIMESTAMP(6) NOT NULL PRIMARY KEY, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 1)", "last k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "1", false},
    {"time6 primary key", "k TIME(6) PRIMARY KEY, n INT",
     "VALUES ('10:00:00.123456', 1), ('10:00:00.123000', 1)", "last k", kDateText,
     "10:00:00.123456", "10:00:00.123000", "1", false},
    {"negative time6 primary key", "k TIME(6) PRIMARY KEY, n INT",
     "VALUES ('-10:00:00.123456', 1), ('-10:00:00.123000', 1)", "first k", kDateText,
     "-10:00:00.123456", "-10:00:00.123000", "1", false},
    {"float primary key", "k FLOAT PRIMARY KEY, n INT", "VALUES (100000.3, 1), (100000, 2)",
     "last k", kFloatText, "100000.296875", "100000", "2", false},
    {"float primary key, rows alike but for the seventh digit", "k FLOAT PRIMARY KEY, n INT",
     "VALUES (100000.3, 1), (100000, 1)", "last k", kFloatText, "100000.296875", "100000", "1",
     false},
    {"datetime6 unique key", "k DATETIME(6) NOT NULL, n INT, UNIQUE KEY (k)",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 2)", "last k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "2", false},
    {"composed primary key with a datetime6", "a INT, k DATETIME(6), n INT, PRIMARY KEY (a, k)",
     "VALUES (1, '2024-01-01 00:00:00.123456', 1), (1, '2024-01-01 00:00:00.123000', 1)",
     "last k", kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "1",
     false},
    {"datetime6 primary key beside an exact unique key",
     "k DATETIME(6) PRIMARY KEY, u INT NOT NULL UNIQUE, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 10, 1), ('2024-01-01 00:00:00.123000', 20, 1)",
     "first u", kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "1",
     true},
    {"float primary key beside an exact unique key",
     "k FLOAT PRIMARY KEY, u INT NOT NULL UNIQUE, n INT",
     "VALUES (100000.3, 10, 1), (100000, 20, 1)", "first u", kFloatText, "100000.296875",
     "100000", "1", true},
};

// The row of each key: its n, or "gone".
std::string RowOf(const std::string& strRows, const std::string& strKey) {
  for (const std::string& line : Lines(strRows)) {
    const size_t nTab = line.find('\t');
    if (nTab != std::string::npos && line.substr(0, nTab) == strKey) return line.substr(nTab + 1);
  }
  return "gone";
}

TEST_F(KqhostWriteIdentityTest, AModifyChangesTheRowReadOrFailsAndNeverTheRowThatReadsAlike) {
  for (const AlikeCase& c : kAlikeCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    const std::string strOut =
        Kqhost("open " + m_strTable + "\n" + c.read + "\nset n 77\nmodify\n");
    const std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), 3u) << strOut;
    // The row read is the target (its n is 1), then the set.
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "1") << strOut;
    EXPECT_EQ(lines[1], "ok") << strOut;
    const std::string strRows =
        Rows(std::string("SELECT ") + c.keyText + ", n FROM " + m_strTable + " ORDER BY k");
    const bool bWritten = lines[2] == "ok";
    if (c.mustSucceed) {
      EXPECT_TRUE(bWritten) << strOut;
    }
    if (!bWritten) {
      EXPECT_EQ(lines[2].rfind("error 13 ", 0), 0u) << strOut;
    }
    EXPECT_EQ(RowOf(strRows, c.targetKey), bWritten ? "77" : "1") << strRows;
    EXPECT_EQ(RowOf(strRows, c.otherKey), c.otherN) << strRows;
  }
}

TEST_F(KqhostWriteIdentityTest, ADeleteRemovesTheRowReadOrFailsAndNeverTheRowThatReadsAlike) {
  for (const AlikeCase& c : kAlikeCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    const std::string strOut = Kqhost("open " + m_strTable + "\n" + c.read + "\ndelete\n");
    const std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), 2u) << strOut;
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "1") << strOut;
    const std::string strRows =
        Rows(std::string("SELECT ") + c.keyText + ", n FROM " + m_strTable + " ORDER BY k");
    const bool bWritten = lines[1] == "ok";
    if (c.mustSucceed) {
      EXPECT_TRUE(bWritten) << strOut;
    }
    if (!bWritten) {
      EXPECT_EQ(lines[1].rfind("error 13 ", 0), 0u) << strOut;
    }
    EXPECT_EQ(RowOf(strRows, c.targetKey), bWritten ? "gone" : "1") << strRows;
    EXPECT_EQ(RowOf(strRows, c.otherKey), c.otherN) << strRows;
  }
}

}  // namespace
