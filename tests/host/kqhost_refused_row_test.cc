// A row the record cache cannot hold (a memo longer than a cache chunk)
// whose key the record cannot take either, browsed through kqhost (the
// built driver in the stand-in server) on the fixture's server. The key is
// made so the way the server's programs meet it: the table changes under
// the description the program opened it with (its integer key becomes a
// text, and the refused row's key a text no integer reads). The browse
// leaves the cache at that row and goes on over the stored result; its
// read fails with the conversion error, and every other row comes once, in
// order, forwards, backwards and in a browse rebuilt from its row as read
// once its cache was freed (numbered from that row, so that leaving the
// cache counts the rows before it on the server).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_process.h"
#include "tests/mariadb/server_env.h"

namespace {

using kq230::test_support::KqhostProcess;
using kq230::test_support::Quoted;

// Longer than the record cache's largest chunk (2 MiB).
constexpr int kLargeBytes = 2 * 1024 * 1024 + 4096;
// Ids 11 to 24 (two digits each: the text order is the number order); the
// refused row is 17 until the table changes.
constexpr int kFirstId = 11;
constexpr int kLastId = 24;
constexpr int kRefusedId = 17;

class KqhostRefusedRowTest : public testing::Test {
 protected:
  void SetUp() override {
    m_strEnv = kq230::test_support::ServerEnvFile(KQ_DEFAULT_MARIADB_ENV);
    std::string strError;
    ASSERT_TRUE(kq230::test_support::ReadMariadbServer(m_strEnv.c_str(), &m_server, &strError))
        << strError;
    m_strDir = kq230::test_support::MakeScratchDir("/tmp/kqhost_refused_row.XXXXXX");
    ASSERT_FALSE(m_strDir.empty());
    m_strTable = "kqrr_" + std::to_string(getpid());
    ASSERT_EQ(Client("DROP TABLE IF EXISTS " + m_strTable + "; CREATE TABLE " + m_strTable +
                     " (id INT NOT NULL PRIMARY KEY, body LONGTEXT) ENGINE=InnoDB"
                     " CHARACTER SET latin1; INSERT INTO " + m_strTable +
                     " WITH RECURSIVE n(i) AS (SELECT " + std::to_string(kFirstId) +
                     " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kLastId) +
                     ") SELECT i, IF(i = " + std::to_string(kRefusedId) + ", REPEAT('x', " +
                     std::to_string(kLargeBytes) + "), CONCAT('b', i)) FROM n;"),
              "");
  }
  void TearDown() override {
    if (m_strDir.empty()) return;
    Client("DROP TABLE IF EXISTS " + m_strTable + ";");
    std::system(("rm -rf " + Quoted(m_strDir)).c_str());
  }

  std::string Client(const std::string& strSql) {
    return kq230::test_support::RunClient(m_server.socket, m_server.database, m_strDir, strSql);
  }

  // A kqhost of its own, windows of five rows, with the table open; then
  // the table changes under the description the program opened it with:
  // its integer key becomes a text, and row nId's key a text no integer
  // reads. Null (a failure reported) when either step fails.
  std::unique_ptr<KqhostProcess> OpenThenMakeKeyUnreadable(int nId) {
    auto host = std::make_unique<KqhostProcess>(m_strEnv, "KQ Cache Size=5",
                                                m_strDir + "/kqhost.err");
    const std::string strId = std::to_string(nId);
    if (!host->bStarted() || host->Run("open " + m_strTable) != "" ||
        Client("ALTER TABLE " + m_strTable + " MODIFY id VARCHAR(10) NOT NULL; UPDATE " +
               m_strTable + " SET id = '" + strId + "x' WHERE id = '" + strId + "';") != "") {
      ADD_FAILURE() << "kqhost or the table change failed";
      return nullptr;
    }
    return host;
  }

  std::string m_strEnv;
  kq230::test_support::MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
};

// What a read of id n prints: its row, or for the refused row the
// conversion error (a regular expression).
std::string Answer(int nId) {
  if (nId == kRefusedId) return "error 53 [0-9]+: .*\n";
  return std::to_string(nId) + "\tb" + std::to_string(nId) + "\n";
}

TEST_F(KqhostRefusedRowTest, ARefusedRowWithAnUnreadableKeyLeavesNoRowSkippedOrRepeated) {
  // The moves of each case and the id each lands on (0: out of range, -1:
  // "ok").
  struct Step {
    std::string command;
    int id;
  };
  auto Forward = [](int nFrom, int nTo) {
    std::vector<Step> steps;
    for (int i = nFrom; i <= nTo; ++i) steps.push_back({"next id", i});
    steps.push_back({"next id", 0});
    return steps;
  };
  auto Backward = [](int nFrom, int nTo) {
    std::vector<Step> steps;
    for (int i = nFrom; i >= nTo; --i) steps.push_back({"prev id", i});
    steps.push_back({"prev id", 0});
    return steps;
  };
  auto Join = [](std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A browse walked to id n, its cache freed there: the next move
  // rebuilds it from that row.
  auto RebuiltAt = [](int nId) {
    std::vector<Step> steps = {{"first id", kFirstId}};
    for (int i = kFirstId + 1; i <= nId; ++i) steps.push_back({"next id", i});
    steps.push_back({"freecache", -1});
    return steps;
  };
  auto RebuiltBackAt = [](int nId) {
    std::vector<Step> steps = {{"last id", kLastId}};
    for (int i = kLastId - 1; i >= nId; --i) steps.push_back({"prev id", i});
    steps.push_back({"freecache", -1});
    return steps;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"forwards from the first row, then back",
       Join(Join({{"first id", kFirstId}}, Forward(kFirstId + 1, kLastId)),
            Backward(kLastId, kFirstId))},
      {"backwards from the last row, then forwards",
       Join(Join({{"last id", kLastId}}, Backward(kLastId - 1, kFirstId)),
            Forward(kFirstId, kLastId))},
      {"rebuilt before the refused row, forwards past it, then back to the start",
       Join(Join(RebuiltAt(13), Forward(14, kLastId)), Backward(kLastId, kFirstId))},
      {"rebuilt on the row before the refused one, forwards past it, then back",
       Join(Join(RebuiltAt(16), Forward(17, kLastId)), Backward(kLastId, kFirstId))},
      {"rebuilt after the refused row, backwards past it, then forwards to the end",
       Join(Join(RebuiltBackAt(20), Backward(19, kFirstId)), Forward(kFirstId, kLastId))},
      {"rebuilt on the row after the refused one, backwards past it, then forwards",
       Join(Join(RebuiltBackAt(18), Backward(kRefusedId, kFirstId)), Forward(kFirstId, kLastId))},
  };
  const std::string strRefused = std::to_string(kRefusedId);
  bool bChanged = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A program of its own for each case, opened on the table as it was:
    // the browse that leaves the cache leaves it for good. Windows of five
    // rows: the refused row comes inside a window each way.
    if (bChanged) {
      ASSERT_EQ(Client("UPDATE " + m_strTable + " SET id = '" + strRefused + "' WHERE id = '" +
                       strRefused + "x'; ALTER TABLE " + m_strTable + " MODIFY id INT NOT NULL;"),
                "");
    }
    auto host = OpenThenMakeKeyUnreadable(kRefusedId);
    ASSERT_NE(host, nullptr);
    bChanged = true;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("move " + std::to_string(i) + ": " + step.command);
      const std::string strAnswer = host->Run(step.command);
      const std::string strWanted = step.id == -1  ? "ok\n"
                                    : step.id == 0 ? "out of range\n"
                                                   : Answer(step.id);
      ASSERT_TRUE(std::regex_match(strAnswer, std::regex(strWanted)))
          << "wanted " << strWanted << "got " << strAnswer.substr(0, 200) << "\n"
          << kq230::test_support::ReadFile(m_strDir + "/kqhost.err").substr(0, 4000);
    }
  }
}

// A row the cache holds whose key the record cannot take (read as NULL
// there): a window anchored on it compares on the server's own bytes, so
// the browse neither starts again from its first row nor stops short.
TEST_F(KqhostRefusedRowTest, AHeldRowWithAnUnreadableKeyAnchorsTheNextWindowOnTheServersBytes) {
  constexpr int kUnreadableId = 15;
  ASSERT_EQ(Client("UPDATE " + m_strTable + " SET body = 'b" + std::to_string(kRefusedId) +
                   "' WHERE id = " + std::to_string(kRefusedId) + ";"),
            "");
  auto host = OpenThenMakeKeyUnreadable(kUnreadableId);
  ASSERT_NE(host, nullptr);
  // Windows of five rows: the first ends on the unreadable row, and going
  // back, the window before it starts there.
  std::vector<std::pair<std::string, int>> steps = {{"first id", kFirstId}};
  for (int i = kFirstId + 1; i <= kLastId; ++i) steps.push_back({"next id", i});
  steps.push_back({"next id", 0});
  steps.push_back({"last id", kLastId});
  for (int i = kLastId - 1; i >= kFirstId; --i) steps.push_back({"prev id", i});
  steps.push_back({"prev id", 0});
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& [strCommand, nId] = steps[i];
    SCOPED_TRACE("move " + std::to_string(i) + ": " + strCommand);
    const std::string strWanted =
        nId == 0               ? "out of range\n"
        : nId == kUnreadableId ? "error 53 [0-9]+: .*\n"
                               : std::to_string(nId) + "\tb" + std::to_string(nId) + "\n";
    const std::string strAnswer = host->Run(strCommand);
    ASSERT_TRUE(std::regex_match(strAnswer, std::regex(strWanted)))
        << "wanted " << strWanted << "got " << strAnswer.substr(0, 200) << "\n"
        << kq230::test_support::ReadFile(m_strDir + "/kqhost.err").substr(0, 4000);
  }
}

}  // namespace
