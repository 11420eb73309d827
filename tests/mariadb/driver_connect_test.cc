// Connections through the driver as the server drives it: kq230maria.so
// loaded by the stand-in server, its driver object opening and closing
// connections described by the stand-in (INAConnectionDescription) on the
// fixture's real server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cwctype>
#include <string>

#include <gtest/gtest.h>

#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "kq230/na_error_interface.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/client_library.h"

namespace {

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

class DriverConnectTest : public kqtest::NativeAccessTest {
 protected:
  CStandInConnection* New(CStandInConnection::eRoute eRoute) { return NewConnection(eRoute); }
  std::wstring Dump() { return m_piDriver->piGetLastError()->pszGetError(); }

  // A description by TCP with the extended information strExtended in place
  // of the facts' own ("Server Port=<n>").
  CStandInConnection* WithExtended(const std::wstring& strExtended) {
    CStandInConnection::_stValues stValues =
        CStandInConnection::stFromFacts(m_stFacts, CStandInConnection::ROUTE_TCP);
    stValues.strExtendedInfo = strExtended;
    return CStandInConnection::pclNew(stValues);
  }

  // The opening is refused with user error 77 naming strOption, the
  // password never shown, and nothing of it stays registered.
  void ExpectOptionRefused(CStandInConnection* p, const std::string& strOption) {
    EXPECT_EQ(m_piDriver->bOpenConnection(p), 0);
    EXPECT_EQ(m_piDriver->piGetLastError()->dwGetErrorId(), 77u);
    const std::string strError = LastError();
    EXPECT_NE(strError.find("The connection option " + strOption + " is invalid"),
              std::string::npos)
        << strError;
    EXPECT_EQ(strError.find(m_stFacts.strPassword), std::string::npos) << strError;
    EXPECT_EQ(p->nAddRefCalls(), p->nReleaseCalls());
  }
};

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST_F(DriverConnectTest, EqualDescriptionsShareOneSessionUntilTheLastClose) {
  for (auto eRoute : {CStandInConnection::ROUTE_TCP, CStandInConnection::ROUTE_SOCKET}) {
    SCOPED_TRACE(eRoute == CStandInConnection::ROUTE_TCP ? "tcp" : "socket");
    CStandInConnection* pA = New(eRoute);
    CStandInConnection* pB = New(eRoute);
    ASSERT_EQ(m_piDriver->bOpenConnection(pA), 1) << testing::PrintToString(Dump());
    ASSERT_EQ(m_piDriver->bOpenConnection(pB), 1) << testing::PrintToString(Dump());
    // One connection, made for the first description and held by it alone.
    EXPECT_EQ(pA->nAddRefCalls(), 1);
    EXPECT_EQ(pB->nAddRefCalls(), 0);
    EXPECT_EQ(m_piDriver->bCloseConnection(pB), 1);
    EXPECT_EQ(pA->nGetRefCount(), 2);  // still open for pA's opening
    EXPECT_EQ(m_piDriver->bCloseConnection(pA), 1);
    // The last close closed and unregistered it: its reference is back.
    EXPECT_EQ(pA->nGetRefCount(), 1);
    EXPECT_EQ(pA->nAddRefCalls(), pA->nReleaseCalls());
    pA->nExternalRelease();
    pB->nExternalRelease();
  }
}

TEST_F(DriverConnectTest, PasswordsAndUsersDifferingInCaseAreDifferentSessions) {
  CStandInConnection* pA = New(CStandInConnection::ROUTE_SOCKET);
  CStandInConnection* pB = New(CStandInConnection::ROUTE_SOCKET);
  std::wstring strPassword = *pA->Values().strPassword;
  for (wchar_t& c : strPassword)
    c = static_cast<wchar_t>(towupper(c) == static_cast<wint_t>(c) ? towlower(c) : towupper(c));
  pB->Values().strPassword = strPassword;
  ASSERT_EQ(m_piDriver->bOpenConnection(pA), 1);
  if (strPassword != *pA->Values().strPassword) {
    EXPECT_EQ(m_piDriver->bOpenConnection(pB), 0);  // not the shared session
    EXPECT_EQ(pB->nAddRefCalls(), pB->nReleaseCalls());
    EXPECT_EQ(m_piDriver->piGetLastError()->eGetErrorLevel(), 2);
  }
  EXPECT_EQ(m_piDriver->bCloseConnection(pA), 1);
  pA->nExternalRelease();
  pB->nExternalRelease();
}

TEST_F(DriverConnectTest, AWrongPasswordAnswersZeroAtLevelTwoAndLeavesNothingBehind) {
  CStandInConnection* p = New(CStandInConnection::ROUTE_TCP);
  p->Values().strPassword = L"Wrong-Secret-1";
  EXPECT_EQ(m_piDriver->bOpenConnection(p), 0);
  INAError* piError = m_piDriver->piGetLastError();
  EXPECT_EQ(piError->eGetErrorLevel(), 2);
  std::wstring dump = Dump();
  EXPECT_NE(dump.find(L"<1045>"), std::wstring::npos) << testing::PrintToString(dump);
  EXPECT_EQ(dump.find(L"Wrong-Secret-1"), std::wstring::npos);
  std::wstring strReal(m_stFacts.strPassword.begin(), m_stFacts.strPassword.end());
  EXPECT_EQ(dump.find(strReal), std::wstring::npos);
  // Unregistered: the connection gave its reference back.
  EXPECT_EQ(p->nAddRefCalls(), p->nReleaseCalls());
  EXPECT_EQ(p->nGetRefCount(), 1);
  p->nExternalRelease();
}

TEST_F(DriverConnectTest, AKeywordGivenTwiceWithDifferentValuesIsRefusedBeforeAnythingIsSent) {
  // A listener of the test's own stands for the server: a connection the
  // driver tried would wait in its queue.
  const int nListener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(nListener, 0);
  sockaddr_in stAddress{};
  stAddress.sin_family = AF_INET;
  stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLength = sizeof stAddress;
  ASSERT_EQ(bind(nListener, reinterpret_cast<sockaddr*>(&stAddress), sizeof stAddress), 0);
  ASSERT_EQ(listen(nListener, 4), 0);
  ASSERT_EQ(getsockname(nListener, reinterpret_cast<sockaddr*>(&stAddress), &nLength), 0);
  const std::wstring strPort = std::to_wstring(ntohs(stAddress.sin_port));
  const std::wstring strOtherPort = std::to_wstring(ntohs(stAddress.sin_port) % 60000 + 1);

  struct Case {
    std::wstring strTwice;  // after "Server Port=<the listener's>;"
    const char* pszKeyword;
  };
  const Case cases[] = {
      {L"SSL Mode=DISABLED;SSL Mode=REQUIRED", "SSL Mode"},
      {L"SSL Mode=PREFERRED;ssl mode = verify_identity", "SSL Mode"},
      {L"KQ Lock Timeout=5;KQ Lock Timeout=6", "KQ Lock Timeout"},
      {L"KQ Lock Timeout=5;KQ Lock Timeout=", "KQ Lock Timeout"},  // empty: the server's
      {L"Server Port=" + strOtherPort, "Server Port"},
      {L"Unix Socket=/tmp/a.sock;Unix Socket=/tmp/b.sock", "Unix Socket"},
      {L"Client Flag=0;Client Flag=32", "Client Flag"},
      {L"KQ Cache Size=5;KQ Cache Size=6", "KQ Cache Size"},
      {L"KQ Connection Timeout=5;KQ Connection Timeout=", "KQ Connection Timeout"},
      {L"KQ Command Timeout=5;KQ Command Timeout=7", "KQ Command Timeout"},
      {L"KQ Cursor Location=Server;KQ Cursor Location=Client", "KQ Cursor Location"},
      {L"KQ Unicode Support=1;KQ Unicode Support=0", "KQ Unicode Support"},
      {L"Initial Catalog=a;Initial Catalog=b", "Initial Catalog"},
      {L"SSL CA=/a/ca.pem;SSL Cipher=X;SSL CA=/b/ca.pem", "SSL CA"},
      {L"KQ RECORD LOCK=;KQ RECORD LOCK=FOR UPDATE", "KQ RECORD LOCK"},
      {L"Application Name=a;Application Name=A", "Application Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.strTwice.c_str()));
    CStandInConnection* p = WithExtended(L"Server Port=" + strPort + L";" + c.strTwice);
    ExpectOptionRefused(p, c.pszKeyword);
    pollfd stPoll{nListener, POLLIN, 0};
    EXPECT_EQ(poll(&stPoll, 1, 0), 0) << "the driver connected";
    p->nExternalRelease();
  }
  close(nListener);
}

TEST_F(DriverConnectTest, AKeywordGivenTwiceWithValuesThatReadAlikeOpens) {
  const std::wstring strPort = std::to_wstring(m_stFacts.nPort);
  const std::wstring strDatabase = Wide(m_stFacts.strDatabase);
  const std::wstring cases[] = {
      L"Server Port= 0" + strPort,
      L"SSL Mode=DISABLED;ssl mode = disabled",
      L"KQ Lock Timeout=5;KQ Lock Timeout= 05",
      L"KQ Cache Size=5;KQ Cache Size=5 rows",  // read as far as it is a number
      L"KQ Cursor Location=server;KQ Cursor Location=SERVER",
      L"KQ Cursor Location=nowhere;KQ Cursor Location=elsewhere",  // both the default
      L"Client Flag=0;Client Flag=none",                            // unreadable is 0
      L"Initial Catalog=" + strDatabase + L";Initial Catalog=" + strDatabase,
  };
  for (const std::wstring& strTwice : cases) {
    SCOPED_TRACE(Narrow(strTwice.c_str()));
    CStandInConnection* p = WithExtended(L"Server Port=" + strPort + L";" + strTwice);
    EXPECT_EQ(m_piDriver->bOpenConnection(p), 1) << LastError();
    EXPECT_EQ(m_piDriver->bCloseConnection(p), 1);
    EXPECT_EQ(p->nAddRefCalls(), p->nReleaseCalls());
    p->nExternalRelease();
  }
}

TEST_F(DriverConnectTest, AServerPortThatIsNoPortIsRefused) {
  // Read as "%d", these went to the client library's default port (0) or
  // to another port (-1 as 4294967295).
  const wchar_t* cases[] = {L"abc",   L"",      L"-1",         L"0",   L"65536",
                            L"99999", L"4294967297", L"3306.5", L"+3306", L"0x10",
                            L"33 06"};
  for (const wchar_t* pszPort : cases) {
    SCOPED_TRACE(Narrow(pszPort));
    CStandInConnection* p = WithExtended(std::wstring(L"Server Port=") + pszPort);
    ExpectOptionRefused(p, "Server Port=" + Narrow(pszPort));
    p->nExternalRelease();
  }
}

TEST_F(DriverConnectTest, AServerPortWithBlanksAroundItOpens) {
  CStandInConnection* p =
      WithExtended(L"Server Port = " + std::to_wstring(m_stFacts.nPort) + L"\t ");
  EXPECT_EQ(m_piDriver->bOpenConnection(p), 1) << LastError();
  EXPECT_EQ(m_piDriver->bCloseConnection(p), 1);
  p->nExternalRelease();
}

}  // namespace
