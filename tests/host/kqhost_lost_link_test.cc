// A browse whose link to the server is lost under a skip, as the server's
// programs meet it: kqhost on a MariaDB server of this program's own, read
// in windows of five rows, the server killed and restarted before each
// skip (or kqhost's sessions killed from a client). The skip finds the link
// gone, connects once more and moves the whole step from the row as read:
// a skip of N rows lands N rows on, and the browse goes on from there.
//
// A browse started by a seek reads the rows found, then those before or
// after them, each part a result of its own: a skip that leaves the rows
// found opens the next part, and when that opening finds the link gone the
// skip made again still moves from the row the browse stood on. A return
// to a position saved on a row found, once the browse left them, reads
// that row again from the server: connected once more, it still does. A
// seek on the table cache whose load finds the link gone loads it again.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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
                     "FROM n WHERE i < 60) SELECT i, CONCAT('n', i) FROM n;"
                     // Six values of ten rows each in every item, the ids
                     // of a value scattered over the table.
                     "CREATE TABLE IF NOT EXISTS sks (id INT PRIMARY KEY, v VARCHAR(10) NOT "
                     "NULL, d DECIMAL(6,2) NOT NULL, n INT NOT NULL, KEY v_k(v), KEY d_k(d), "
                     "KEY n_k(n)) ENGINE=InnoDB; DELETE FROM sks;"
                     "INSERT INTO sks WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                     "FROM r WHERE i < 60), g(i, k) AS (SELECT i, MOD(i * 7, 60) DIV 10 FROM r) "
                     "SELECT i, CONCAT('k0', k), k + 0.5, k * 10 FROM g;") == "";
  }

  // Kills every session but the client's own: kqhost's link. false when
  // there was none to kill or a kill failed.
  static bool bKillOthers() {
    const std::string strIds = Client(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
        "AND COMMAND <> 'Daemon' AND USER <> 'system user';");
    std::istringstream in(strIds);
    std::string strKill;
    for (std::string strId; std::getline(in, strId);)
      if (!strId.empty()) strKill += "KILL " + strId + ";";
    return !strKill.empty() && Client(strKill).empty();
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

TEST_F(KqhostLostLinkTest, ASkipOutOfASeeksFoundRowsThatMeetsALostLinkLandsTheWholeStepOn) {
  struct Case {
    const char* name;
    int nCacheSize;  // the rows of a window
    const char* seek;
    const char* item;
    const char* value;
    int nBefore;  // rows skipped from the row found before the link is lost
    long long llStep;
  };
  // Windows of five rows read the ten rows found in parts, and a move back
  // out of them leaves the rows held; windows of fifty hold every row found,
  // and a move on out of them leaves the rows held too.
  const Case cases[] = {
      {"a text's, back from the second row found to the row before them", 5, "seekexact", "v",
       "k02", 1, -2},
      {"a text's, back from the last row found past the rows before them", 5, "seekexact", "v",
       "k02", 9, -12},
      {"a text's, back to the first row of the table", 5, "seekexact", "v", "k02", 5, -25},
      {"a text's, on from a row before them across them and past the rows after", 5,
       "seekexact", "v", "k02", -1, 25},
      {"a generic text's, back from the fifth row found", 5, "seek", "v", "k02", 4, -5},
      {"a decimal's, back from the ninth row found", 5, "seekexact", "d", "2.5", 8, -9},
      {"an integer's, back from the second row found", 5, "seekexact", "n", "20", 1, -3},
      {"a text's, on from the ninth row found to the second after them", 50, "seekexact", "v",
       "k02", 8, 2},
      {"a text's, on from the row found first", 50, "seekexact", "v", "k02", 0, 12},
      {"a generic text's, on from the fifth row found", 50, "seek", "v", "k02", 4, 9},
      {"a decimal's, on from the sixth row found past the rows after", 50, "seekexact", "d",
       "2.5", 5, 25},
  };
  const int nRows = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string strItem = c.item;
    // The client's row at a place of the item's order, or out of range.
    auto RowAt = [&strItem](long long llAt) -> std::string {
      if (llAt < 0 || llAt >= nRows) return "out of range\n";
      return Client("SELECT * FROM sks ORDER BY " + strItem + ", id LIMIT 1 OFFSET " +
                    std::to_string(llAt) + ";");
    };
    const std::string strFirstFound =
        Client("SELECT COUNT(*) FROM sks WHERE " + strItem + " < '" + c.value + "';");
    const long long llFound = std::stoll(strFirstFound);
    auto host = std::make_unique<KqhostProcess>(
        s_strEnv, "KQ Cache Size=" + std::to_string(c.nCacheSize),
        kqtest::PrivateServerDir() + "/kqhost.err");
    ASSERT_TRUE(host->bStarted());
    ASSERT_EQ(host->Run("open sks"), "");
    ASSERT_EQ(host->Run(std::string(c.seek) + " " + strItem + " " + c.value),
              RowAt(llFound) + "found\n");
    if (c.nBefore != 0) {
      ASSERT_EQ(host->Run("skip " + strItem + " " + std::to_string(c.nBefore)),
                RowAt(llFound + c.nBefore));
    }
    ASSERT_TRUE(bKillOthers());
    const long long llLandsOn = llFound + c.nBefore + c.llStep;
    EXPECT_EQ(host->Run("skip " + strItem + " " + std::to_string(c.llStep)), RowAt(llLandsOn))
        << host->Log();
    const bool bForward = c.llStep > 0;
    EXPECT_EQ(host->Run((bForward ? "next " : "prev ") + strItem),
              RowAt(llLandsOn + (bForward ? 1 : -1)))
        << host->Log();
  }
}

TEST_F(KqhostLostLinkTest, AReturnToARowFoundThatMeetsALostLinkReadsTheRowAgain) {
  // The browse saves its place on a row found, then leaves the rows found
  // (the part it enters is a result of its own, which the rows found are
  // no longer held with); the link is lost before the return, which reads
  // the row again from the server.
  struct Case {
    const char* name;
    const char* seek;
    const char* item;
    const char* value;
    int nSavedAt;    // rows from the row found first to the row saved
    long long llAway;  // the skip from the row saved before the return
  };
  const Case cases[] = {
      {"a text's, left for the rows after them", "seekexact", "v", "k02", 4, 8},
      {"a text's, left for the rows before them", "seekexact", "v", "k02", 4, -8},
      {"a generic text's, left for the rows after them", "seek", "v", "k02", 6, 12},
      {"a decimal's, left for the rows before them", "seekexact", "d", "2.5", 2, -5},
      {"an integer's, left for the rows before them", "seekexact", "n", "20", 3, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string strItem = c.item;
    auto RowAt = [&strItem](long long llAt) {
      return Client("SELECT * FROM sks ORDER BY " + strItem + ", id LIMIT 1 OFFSET " +
                    std::to_string(llAt) + ";");
    };
    const long long llFound =
        std::stoll(Client("SELECT COUNT(*) FROM sks WHERE " + strItem + " < '" + c.value + "';"));
    auto host = std::make_unique<KqhostProcess>(s_strEnv, "KQ Cache Size=5",
                                                kqtest::PrivateServerDir() + "/kqhost.err");
    ASSERT_TRUE(host->bStarted());
    ASSERT_EQ(host->Run("open sks"), "");
    ASSERT_EQ(host->Run(std::string(c.seek) + " " + strItem + " " + c.value),
              RowAt(llFound) + "found\n");
    const long long llSaved = llFound + c.nSavedAt;
    ASSERT_EQ(host->Run("skip " + strItem + " " + std::to_string(c.nSavedAt)), RowAt(llSaved));
    const std::string strPosition = host->Run("save " + strItem);
    ASSERT_EQ(host->Run("skip " + strItem + " " + std::to_string(c.llAway)),
              RowAt(llSaved + c.llAway));
    ASSERT_TRUE(bKillOthers());
    EXPECT_EQ(host->Run("return " + strPosition.substr(0, strPosition.find('\n'))),
              RowAt(llSaved))
        << host->Log();
    // The browse goes on in the rows found, and out of them.
    const int nLeft = 9 - c.nSavedAt;
    EXPECT_EQ(host->Run("skip " + strItem + " " + std::to_string(nLeft + 1)),
              RowAt(llSaved + nLeft + 1))
        << host->Log();
  }
}

// A seek on the table cache whose load finds the link gone (the cache not
// made yet, or to be loaded again under a filter changed since) connects
// once more and loads it, as a read does: the seek finds its row and the
// browse goes on from it.
TEST_F(KqhostLostLinkTest, ASeekOnTheTableCacheWhoseLoadMeetsALostLinkLoadsItAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // kqhost's commands before the link is lost
  };
  const Case cases[] = {
      {"no cache made yet", {}},
      {"a filter changed since the load", {"first id cache", "filterwhere id id > 10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_unique<KqhostProcess>(s_strEnv, "KQ Cache Size=5",
                                                kqtest::PrivateServerDir() + "/kqhost.err");
    ASSERT_TRUE(host->bStarted());
    ASSERT_EQ(host->Run("open sk"), "");
    for (const std::string& strCommand : c.before) ASSERT_NE(host->Run(strCommand), "");
    ASSERT_TRUE(bKillOthers());
    EXPECT_EQ(host->Run("seekexact id 20 cache"), Row(20) + "found\n") << host->Log();
    EXPECT_EQ(host->Run("next id cache"), Row(21)) << host->Log();
  }
}

}  // namespace
