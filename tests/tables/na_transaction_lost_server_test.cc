// Nested transactions whose server is killed and restarted, on a server of
// this program's own: the loss aborts the whole chain, nothing reconnects
// under it, a commit of any level is refused with the loss's code, the
// rollback of the outermost level clears it, and nothing of its work is left
// or written twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mariadb/client_library.h"
#include "tests/tables/private_server_fixture.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

class TransactionLostServerTest : public PrivateServerBrowseTest {
 protected:
  CMySQLConnection* Connection() { return m_session.pclConnection(); }
  bool bLoss(unsigned int nNative) { return nNative == 2006 || nNative == 2013; }
};

TEST_F(TransactionLostServerTest, AChainOpenWhenTheServerDiesIsRefusedUntilItsRollback) {
  CreateTable(m_table, "id INT NOT NULL PRIMARY KEY");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (1)"));
  ASSERT_EQ(Connection()->bTransactionBegin(m_pclError, L"A"), 1) << Dump();
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (2)"));
  ASSERT_EQ(Connection()->bTransactionBegin(m_pclError, L"B"), 1) << Dump();
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (3)"));

  ASSERT_TRUE(bPrivateServer("kill"));
  ASSERT_TRUE(bPrivateServer("restart"));
  // The next statement meets the loss; the chain carries its code.
  m_pclError->Reset();
  const std::wstring insert = L"INSERT INTO " + m_wtable + L" VALUES (4)";
  EXPECT_EQ(Connection()->bExecuteQueryNoResult(m_pclError, insert.c_str()), 0);
  const unsigned int nLost = m_pclError->dwGetDataBaseErrorCode();
  EXPECT_TRUE(bLoss(nLost)) << nLost;
  unsigned int nNative = 0;
  EXPECT_EQ(Connection()->_bTransactionAborted(&nNative), 1);
  EXPECT_EQ(nNative, nLost);
  // Nothing reconnects under it: not a statement, not a new level.
  m_pclError->Reset();
  EXPECT_EQ(Connection()->bExecuteQueryNoResult(m_pclError, L"DO 1"), 0);
  EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), nLost);
  EXPECT_EQ(Connection()->bIsOpen(), 0);
  m_pclError->Reset();
  EXPECT_EQ(Connection()->bTransactionBegin(m_pclError, L"C"), 0);
  EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), nLost);
  // Commits are refused with the loss; the inner one ends, the chain stays.
  m_pclError->Reset();
  EXPECT_EQ(Connection()->bTransactionCommit(m_pclError, L"b"), 0);
  EXPECT_EQ(m_pclError->dwGetDataBaseErrorCode(), nLost);
  EXPECT_EQ(Connection()->_bTransactionAborted(nullptr), 1);
  // The rollback clears it, sending nothing; then the connection reconnects.
  m_pclError->Reset();
  EXPECT_EQ(Connection()->bTransactionRollBack(m_pclError, L"A"), 1) << Dump();
  EXPECT_EQ(Connection()->_bTransactionOpened(), 0);
  ASSERT_TRUE(m_session.bRun(std::string("DO 1")));
  EXPECT_EQ(m_session.FirstCells("SELECT id FROM " + m_table + " ORDER BY id"),
            std::vector<std::string>{"1"});
  // A new chain works on the new session, each row once.
  ASSERT_EQ(Connection()->bTransactionBegin(m_pclError, L"A"), 1) << Dump();
  ASSERT_EQ(Connection()->bTransactionBegin(m_pclError, L"B"), 1) << Dump();
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (2)"));
  ASSERT_EQ(Connection()->bTransactionCommit(m_pclError, nullptr), 1) << Dump();
  ASSERT_EQ(Connection()->bTransactionCommit(m_pclError, nullptr), 1) << Dump();
  EXPECT_EQ(m_session.FirstCells("SELECT id FROM " + m_table + " ORDER BY id"),
            (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace kqtest
