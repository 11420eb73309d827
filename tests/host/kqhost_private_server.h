// A MariaDB server of the test program's own (tests/tables/private_server_dir.h)
// for kqhost tests that kill and restart it or change its globals: the
// suite starts it (a few tries: servers started side by side may race for a
// port), reads its facts for kqhost and the mariadb client, and stops it. A
// test whose server did not start fails.
//
// Ownership: the suite starts and stops the server.
// Threads: one test at a time.
#ifndef KQ230_TESTS_HOST_KQHOST_PRIVATE_SERVER_H_
#define KQ230_TESTS_HOST_KQHOST_PRIVATE_SERVER_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/host/kqhost_files.h"
#include "tests/mariadb/server_env.h"
#include "tests/tables/private_server_dir.h"

namespace kqtest {

class KqhostPrivateServerTest : public testing::Test {
 protected:
  // Starts the server and reads its facts; a suite prepares its tables
  // after it. false when the server did not start.
  static bool bStartServer() {
    s_bStarted = false;
    for (int i = 0; i < 3 && !s_bStarted; ++i) s_bStarted = bPrivateServer("start");
    if (!s_bStarted) return false;
    s_strEnv = PrivateServerDir() + "/server.env";
    std::string strError;
    s_bStarted = kq230::test_support::ReadMariadbServer(s_strEnv.c_str(), &s_server, &strError);
    return s_bStarted;
  }
  static void TearDownTestSuite() {
    bPrivateServer("stop");
    std::string().swap(s_strEnv);
    kq230::test_support::MariadbServer stEmpty;
    std::swap(s_server, stEmpty);
  }
  void SetUp() override { ASSERT_TRUE(s_bStarted) << "the program's own server did not start"; }

  // The mariadb client's output of the statements on the server ("" when
  // they succeeded and printed nothing).
  static std::string Client(const std::string& strSql) {
    return kq230::test_support::RunClient(s_server.socket, s_server.database, PrivateServerDir(),
                                          strSql);
  }

  static inline bool s_bStarted = false;
  static inline std::string s_strEnv;
  static inline kq230::test_support::MariadbServer s_server;
};

}  // namespace kqtest

#endif  // KQ230_TESTS_HOST_KQHOST_PRIVATE_SERVER_H_
