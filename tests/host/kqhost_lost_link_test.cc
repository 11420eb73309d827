// A browse whose link to the server is lost under a skip, as the server's
// programs meet it: kqhost on a MariaDB server of this program's own, read
// in windows of five rows, the server killed and restarted before each
// skip. The skip finds the link gone, connects once more and moves the
// whole step from the row as read: a skip of N rows lands N rows on, and
// the browse goes on from there.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_private_server.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/server_env.h"
#include "tests/tables/private_server_dir.h"

namespace {

using kq230::test_support::KqhostProcess;

class KqhostLostLinkTest : public kqtest::KqhostPrivateServerTest {
 protected:
  static void SetUpTestSuite() {
    if (!bStartServer()) return;
    // Rows 0 to 59: ids 1 to 60, each named after its id.
    s_bStarted = Client(
                     "CREATE TABLE IF NOT EXISTS sk (id INT PRIMARY KEY, name VARCHAR(20) NOT "
                     "NULL) ENGINE=InnoDB; DELETE FROM sk;"
                     "INSERT INTO sk WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                     "FROM n WHERE i < 60) SELECT i, CONCAT('n', i) FROM n;") == "";
  }

  static std::string Row(int nId) {
    return std::to_string(nId) + "\tn" + std::to_string(nId) + "\n";
  }
};

TEST_F(KqhostLostLinkTest, ASkipThatMeetsALostLinkLandsTheWholeStepOn) {
  // Each case goes on from where the last one left the browse.
  struct Case {
    const char* name;
    int nReadTo;  // the id the browse stands on before the skip
    long long llStep;
    int nLandsOn;
  };
  const Case cases[] = {
      {"thirty rows forward, past the window held", 3, 30, 33},
      {"twenty forward from a row of a window read again", 34, 20, 54},
      {"forty back", 55, -40, 15},
  };
  auto host = std::make_unique<KqhostProcess>(s_strEnv, "KQ Cache Size=5",
                                              kqtest::PrivateServerDir() + "/kqhost.err");
  ASSERT_TRUE(host->bStarted());
  ASSERT_EQ(host->Run("open sk"), "");
  int nAt = 1;
  ASSERT_EQ(host->Run("first id"), Row(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (; nAt < c.nReadTo; ++nAt) ASSERT_EQ(host->Run("next id"), Row(nAt + 1));
    ASSERT_TRUE(kqtest::bPrivateServer("kill"));
    ASSERT_TRUE(kqtest::bPrivateServer("restart"));
    EXPECT_EQ(host->Run("skip id " + std::to_string(c.llStep)), Row(c.nLandsOn)) << host->Log();
    const bool bForward = c.llStep > 0;
    nAt = c.nLandsOn + (bForward ? 1 : -1);
    EXPECT_EQ(host->Run(bForward ? "next id" : "prev id"), Row(nAt)) << host->Log();
  }
}

}  // namespace
