// A browse read one way and then the other, as the server's programs turn
// round in a list: kqhost on a MariaDB server of this program's own (so
// that the server's count of SELECTs is the browse's alone), read in
// windows of five rows. Every row read either way is the client's row, and
// the rows read before the browse turned round come back from the record
// cache: reading them again runs no SELECT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_private_server.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/server_env.h"
#include "tests/tables/private_server_dir.h"

namespace {

using kq230::test_support::KqhostProcess;

constexpr int kRows = 60;

class KqhostBothWaysTest : public kqtest::KqhostPrivateServerTest {
 protected:
  static void SetUpTestSuite() {
    if (!bStartServer()) return;
    // Ids 1 to 60, each named after its id.
    s_bStarted = Client(
                     "CREATE TABLE IF NOT EXISTS bw (id INT PRIMARY KEY, name VARCHAR(20) NOT "
                     "NULL) ENGINE=InnoDB; DELETE FROM bw;"
                     "INSERT INTO bw WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                     "FROM n WHERE i < 60) SELECT i, CONCAT('n', i) FROM n;") == "";
  }

  // The row of nId as the client prints it.
  static std::string Row(int nId) {
    return std::to_string(nId) + "\tn" + std::to_string(nId) + "\n";
  }

  // The SELECTs the server ran so far (-1 when it does not say).
  static long long Selects() {
    const std::string strOut = Client("SHOW GLOBAL STATUS LIKE 'Com_select';");
    const size_t nTab = strOut.find('\t');
    if (strOut.rfind("Com_select\t", 0) != 0 || nTab == std::string::npos) return -1;
    return std::atoll(strOut.c_str() + nTab + 1);
  }
};

TEST_F(KqhostBothWaysTest, RowsReadBeforeTurningRoundComeBackFromTheRecordCache) {
  struct Case {
    const char* name;
    // Commands that leave the browse before its first row, with what they
    // print, the rows read backwards to the start last.
    std::string setup;
    std::string setupPrints;
    // Read back forwards from the start: ids 1 .. nBackTo come again with
    // no SELECT.
    int nBackTo;
  };
  std::string strLastBack = "last id\n";
  std::string strLastBackPrints = Row(kRows);
  for (int i = kRows - 1; i >= 1; --i) {
    strLastBack += "prev id\n";
    strLastBackPrints += Row(i);
  }
  // A browse rebuilt from a saved position at id 30: its rows before come
  // in windows read backwards from it.
  std::string strRebuilt = "first id\n";
  std::string strRebuiltPrints = Row(1);
  for (int i = 2; i <= 30; ++i) {
    strRebuilt += "next id\n";
    strRebuiltPrints += Row(i);
  }
  strRebuilt += "save id\nfirst id\nreturn 1\n";
  strRebuiltPrints += "1\n" + Row(1) + Row(30);
  for (int i = 29; i >= 1; --i) {
    strRebuilt += "prev id\n";
    strRebuiltPrints += Row(i);
  }
  const Case cases[] = {
      {"from the last row back to the first, then forwards to the end", strLastBack,
       strLastBackPrints, kRows},
      {"a browse rebuilt from a saved row, back to the first row, then forwards past it",
       strRebuilt, strRebuiltPrints, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_unique<KqhostProcess>(s_strEnv, "KQ Cache Size=5",
                                                kqtest::PrivateServerDir() + "/kqhost.err");
    ASSERT_TRUE(host->bStarted());
    ASSERT_EQ(host->Run("open bw"), "");
    std::string strPrinted;
    size_t nAt = 0;
    while (nAt < c.setup.size()) {
      const size_t nEnd = c.setup.find('\n', nAt);
      strPrinted += host->Run(c.setup.substr(nAt, nEnd - nAt));
      nAt = nEnd + 1;
    }
    ASSERT_EQ(strPrinted, c.setupPrints) << host->Log();
    ASSERT_EQ(host->Run("prev id"), "out of range\n");
    const long long llBefore = Selects();
    ASSERT_GE(llBefore, 0);
    for (int i = 1; i <= c.nBackTo; ++i) ASSERT_EQ(host->Run("next id"), Row(i)) << host->Log();
    EXPECT_EQ(Selects() - llBefore, 0) << "rows read before came again from the server";
    // The rows never read come from the server, in order, to the end.
    for (int i = c.nBackTo + 1; i <= kRows; ++i)
      ASSERT_EQ(host->Run("next id"), Row(i)) << host->Log();
    EXPECT_EQ(host->Run("next id"), "out of range\n");
  }
}

}  // namespace
