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
#include <iterator>
#include <string>
#include <vector>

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

// A memo's text follows the record on every move: forwards from the
// server, back over the record cache, after a seek and after a write, its
// rows of one length and of others, NULL and empty between them, each row
// read as the client reads it.
TEST_F(KqhostMemoTest, AMemosTextFollowsEveryMoveOverRowsOfEveryLength) {
  const std::string strLong = "long note " + std::string(290, 'l');
  const std::string aNotes[] = {
      "'" + strLong + "'",
      "'short'",
      "NULL",
      "''",
      "'" + std::string(2000, 'w') + "'",
      "_utf8mb4 X'" + Hex("smile \xF0\x9F\x98\x80 caf\xC3\xA9") + "'",
      "'plain again'",
      "NULL",
  };
  std::string strSql = "DROP TABLE IF EXISTS " + m_strTable + ";\nCREATE TABLE " + m_strTable +
                       " (id INT PRIMARY KEY, note TEXT CHARACTER SET utf8mb4 NULL, v INT NULL)"
                       " ENGINE=InnoDB;\nINSERT INTO " + m_strTable + " VALUES ";
  for (size_t i = 0; i < std::size(aNotes); ++i)
    strSql += std::string(i == 0 ? "" : ", ") + "(" + std::to_string(i + 1) + ", " + aNotes[i] +
              ", " + (i % 3 == 0 ? "NULL" : std::to_string(i)) + ")";
  strSql += ";\n";
  int nStatus = 0;
  const std::string strMade = Client(strSql, &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;

  const std::string strAll = "SELECT * FROM " + m_strTable;
  auto Row = [&](int nId) { return Rows(strAll + " WHERE id = " + std::to_string(nId)); };
  struct Case {
    const char* name;
    std::string commands;
    std::vector<int> rows;  // 0: "out of range"; -1: "found"
  };
  const Case kCases[] = {
      {"forwards then back over the cache", "all id\nallback id\n",
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"to and fro", "first id\nnext id\nnext id\nprev id\nprev id\nnext id\n",
       {1, 2, 3, 2, 1, 2}},
      {"after a seek", "seekexact id 5\nprev id\nnext id\nnext id\nprev id\n",
       {5, -1, 4, 5, 6, 5}},
      {"a seek back into rows read", "all id\nseekexact id 2\nnext id\nprev id\n",
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 2, -1, 3, 2}},
  };
  for (const char* pszCache : {"", "--extended 'KQ Cache Size=2'"}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << pszCache);
      std::string strExpected;
      for (int n : c.rows)
        strExpected += n == 0 ? "out of range\n" : (n < 0 ? "found\n" : Row(n));
      const std::string strOut = Kqhost("open " + m_strTable + "\n" + c.commands, &nStatus, pszCache);
      EXPECT_EQ(strOut, strExpected);
      EXPECT_EQ(nStatus, 0);
    }
  }

  // After a write: the memo written reads back, and the rows around it keep
  // their own.
  std::string strBefore;
  for (int n = 1; n <= 8; ++n) strBefore += Row(n);
  strBefore += "out of range\n" + Row(4) + "found\n";
  const std::string strOut = Kqhost("open " + m_strTable + "\nall id\nseekexact id 4\nset note " +
                                        "written " + std::string(500, 'n') +
                                        "\nmodify\nnext id\nprev id\nprev id\nnext id\n",
                                    &nStatus);
  const std::string strExpected =
      strBefore + "ok\nok\n" + Row(5) + Row(4) + Row(3) + Row(4);
  EXPECT_NE(Row(4).find("written nnn"), std::string::npos);
  EXPECT_EQ(strOut, strExpected);
  EXPECT_EQ(nStatus, 0);
}

}  // namespace
