// A browse whose server is killed and restarted, on a server of this
// program's own (scripts/mariadb-server.sh start, kill, restart): the rows
// the browse holds stay readable while the server is down, a read past them
// fails with the native code of the lost link (or of the connection that
// could not be made again), and once the server is back the browse goes on
// from its row as read, without a row skipped or repeated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/mariadb/client_library.h"
#include "tests/tables/private_server_fixture.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

class LostLinkTest : public PrivateServerBrowseTest {
 protected:
  unsigned int Native() const { return m_pclError->dwGetDataBaseErrorCode(); }

  // A read expected to fail; its native code.
  unsigned int FailingRead(eNA_PARSEDIRECTION eDirection) {
    m_pclError->Reset();
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    EXPECT_EQ(m_pclAccess->bHLitxxx(L"name", eDirection, 1, kNoLock, &eOut, 0), 0);
    return Native();
  }
};

TEST_F(LostLinkTest, ABrowseReadsItsRowsWhileTheServerIsDownAndGoesOnAfterItsRestart) {
  MakePeople(60);
  Open(5);
  const std::vector<long long> expected = Ids("name, id");
  // Rows 0 to 20 read: the windows up to row 24 are held.
  ASSERT_EQ(Read(L"name", NA_PARSE_FIRST), expected[0]);
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(Read(L"name", NA_PARSE_NEXT), expected[i]);

  ASSERT_TRUE(bPrivateServer("kill"));
  for (int i = 19; i >= 0; --i)
    ASSERT_EQ(Read(L"name", NA_PARSE_PREVIOUS), expected[i]) << "held rows, server down";
  for (int i = 1; i <= 24; ++i)
    ASSERT_EQ(Read(L"name", NA_PARSE_NEXT), expected[i]) << "held rows, server down";
  // Past them: the lost link, then the connection that cannot be made.
  const unsigned int nFirst = FailingRead(NA_PARSE_NEXT);
  EXPECT_TRUE(nFirst == 2006 || nFirst == 2013 || nFirst == 2002) << nFirst;
  const unsigned int nSecond = FailingRead(NA_PARSE_NEXT);
  EXPECT_TRUE(nSecond == 2006 || nSecond == 2013 || nSecond == 2002) << nSecond;

  ASSERT_TRUE(bPrivateServer("restart"));
  // The browse goes on after the last row it read.
  for (int i = 25; i < static_cast<int>(expected.size()); ++i)
    ASSERT_EQ(Read(L"name", NA_PARSE_NEXT), expected[i]) << Dump();
  EXPECT_EQ(Read(L"name", NA_PARSE_NEXT), -1);
  EXPECT_EQ(Read(L"name", NA_PARSE_PREVIOUS), expected.back());
}

TEST_F(LostLinkTest, ASkipThatMeetsALostLinkLandsTheWholeStepOn) {
  // The link is lost under a skip that needs the server (past the rows
  // held, or with the rows let go): the second chance moves the whole step
  // from the row as read, not one row.
  struct Case {
    const char* name;
    int nReadTo;           // the row the browse stands on before the skip
    bool bFreeCache;       // rows let go before the link is lost
    eNA_PARSEDIRECTION eDirection;
    long long llStep;
    int nLandsOn;
  };
  const Case cases[] = {
      {"forward past the rows held", 2, false, NA_PARSE_NEXT, 30, 32},
      {"forward from a freed cache", 5, true, NA_PARSE_NEXT, 30, 35},
      {"backward from a freed cache", 45, true, NA_PARSE_PREVIOUS, 30, 15},
  };
  MakePeople(60);
  Open(5);
  const std::vector<long long> expected = Ids("name, id");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Read(L"name", NA_PARSE_FIRST), expected[0]);
    for (int i = 1; i <= c.nReadTo; ++i) ASSERT_EQ(Read(L"name", NA_PARSE_NEXT), expected[i]);
    if (c.bFreeCache) {
      ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
    }
    ASSERT_TRUE(bPrivateServer("kill"));
    ASSERT_TRUE(bPrivateServer("restart"));
    m_pclError->Reset();
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    ASSERT_EQ(m_pclAccess->bSkipRecord(L"name", c.eDirection, c.llStep, 1, kNoLock, &eOut, 0), 1)
        << Dump();
    int bOut = 1;
    m_pclAccess->bHEndehors(L"name", &bOut);
    ASSERT_FALSE(bOut);
    // The record the skip reached, then the browse goes on from it.
    CAny clId;
    m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
    EXPECT_EQ(std::stoll(ValueText(clId)), expected[c.nLandsOn]);
    const int nNext = c.eDirection == NA_PARSE_NEXT ? 1 : -1;
    EXPECT_EQ(Read(L"name", c.eDirection), expected[c.nLandsOn + nNext]) << Dump();
  }
}

TEST_F(LostLinkTest, AReadInsideATransactionIsNotRepeatedOnANewConnection) {
  MakePeople(30);
  Open(5);
  ASSERT_EQ(Read(L"name", NA_PARSE_FIRST), Ids("name, id")[0]);
  ASSERT_TRUE(m_session.pclConnection()->bTransactionBegin(m_pclError, L"T")) << Dump();
  ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
  ASSERT_TRUE(bPrivateServer("kill"));
  ASSERT_TRUE(bPrivateServer("restart"));
  // The link is lost with the transaction's work: the read fails and says
  // so, even though the server is back.
  const unsigned int nNative = FailingRead(NA_PARSE_NEXT);
  EXPECT_TRUE(nNative == 2006 || nNative == 2013) << nNative;
  // The program rolls it back; the connection is then free to connect.
  m_session.pclConnection()->bTransactionRollBack(m_pclError, L"T");
}

}  // namespace
}  // namespace kqtest
