// Memos holding NUL characters, browsed as the server browses them: the
// built kqhost (the stand-in server's program, loading kq230maria.so) reads
// each record through INATable and its memos through bGetBLOB; its rows must
// equal, byte for byte, what the mariadb client prints with --batch for the
// same order. A memo has its length: unlike a record's text item, it keeps
// every character past a NUL, in utf8mb4 and latin1 TEXT as in a BLOB, read
// from the server and again from the record cache.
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

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

class KqhostMemoTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    char szDir[] = "/tmp/kqhost_memo.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strTable = "kqhost_memo_" + std::to_string(getpid());
  }

  void TearDown() override {
    if (!m_strDir.empty()) {
      int nStatus = 0;
      Client("DROP TABLE IF EXISTS " + m_strTable + ";\n", &nStatus);
      std::system(("rm -rf " + Quoted(m_strDir)).c_str());
    }
  }

  // The mariadb client as root over the socket, the SQL on its standard
  // input; its standard output.
  std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(m_server.socket, m_server.database, m_strDir, strSql, pnStatus);
  }

  std::string Rows(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    return strOut;
  }

  // kqhost browse with the commands on its standard input; its standard
  // output.
  std::string Kqhost(const std::string& strCommands, int* pnStatus,
                     const std::string& strOptions = "") {
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, strCommands,
        strOptions, pnStatus);
  }

  MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
};

TEST_F(KqhostMemoTest, MemosKeepTheCharactersPastANulBothWaysAndAcrossWindows) {
  // Each text goes into a utf8mb4 TEXT, a latin1 TEXT and a BLOB.
  const std::string aTexts[] = {
      std::string("n\0ul", 4),
      std::string(1, '\0'),
      std::string("\0end\0", 5),
      std::string("\xC3\xA9\0\xC3\xA8", 5),
      // Past the 256 bytes that short cells convert on the stack.
      std::string(200, 'a') + std::string("\0\xC3\xA9", 3) + std::string(100, 'b'),
      "no NUL \xC3\xA9",
  };
  std::string strSql = "DROP TABLE IF EXISTS " + m_strTable + ";\nCREATE TABLE " + m_strTable +
                       " (id INT PRIMARY KEY, mu TEXT CHARACTER SET utf8mb4 NULL,"
                       " ml TEXT CHARACTER SET latin1 NULL, mb BLOB NULL) ENGINE=InnoDB;\n"
                       "INSERT INTO " + m_strTable + " VALUES (0, NULL, NULL, NULL)";
  int nId = 1;
  for (const std::string& strText : aTexts) {
    const std::string strLiteral = "_utf8mb4 X'" + Hex(strText) + "'";
    strSql += ", (" + std::to_string(nId++) + ", " + strLiteral + ", " + strLiteral + ", X'" +
              Hex(strText) + "')";
  }
  strSql += ";\n";
  int nStatus = 0;
  const std::string strMade = Client(strSql, &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;

  const std::string strAll = "SELECT * FROM " + m_strTable;
  // Backwards after forwards: the rows come again from the record cache.
  const std::string strExpected = Rows(strAll + " ORDER BY id") + "out of range\n" +
                                  Rows(strAll + " ORDER BY id DESC") + "out of range\n";
  ASSERT_NE(strExpected.find("n\\0ul"), std::string::npos) << strExpected;
  for (const char* pszCache : {"", "--extended 'KQ Cache Size=2'"}) {
    SCOPED_TRACE(pszCache);
    const std::string strOut =
        Kqhost("open " + m_strTable + "\nall id\nallback id\n", &nStatus, pszCache);
    EXPECT_EQ(strOut, strExpected);
    EXPECT_EQ(nStatus, 0);
  }
}

}  // namespace
