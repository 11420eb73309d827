// "SSL Mode" through the driver as the server drives it: kq230maria.so
// loaded by the stand-in host opens connections by handle (INADriverSQL) on
// the plain fixture server and on a server of its own fixture that offers
// TLS with a certificate of a throwaway CA for 127.0.0.1 and localhost; the
// session itself says whether it is encrypted (Ssl_cipher).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/harness/standin_connection.h"
#include "kq230/na_driver_sql_interface.h"
#include "kq230/na_error_interface.h"
#include "tests/host/boundary_values.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/client_library.h"
#include "values/any.h"

namespace {

// Before main: see KeepClientLibraryForTheProgram.
KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// Each char becomes one wchar_t unchanged, so only ASCII text keeps its meaning.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The lines KEY=value of a facts file.
std::map<std::string, std::string> ReadFacts(const std::string& strPath) {
  // Each line is split at its first '=', so a value may itself hold '=' (e.g. "A=b=c" gives A →
  // "b=c"), lines without '=' are skipped, a repeated key keeps its last value, and a file that
  // cannot be opened yields an empty map.
  std::map<std::string, std::string> values;
  std::ifstream in(strPath);
  std::string strLine;
  while (std::getline(in, strLine)) {
    const size_t nEquals = strLine.find('=');
    if (nEquals != std::string::npos) values[strLine.substr(0, nEquals)] = strLine.substr(nEquals + 1);
  }
  return values;
}

// Which server a case opens on.
enum class Server { kPlain, kTls };

// Adds the TLS server's facts and the driver's handle-based SQL interface to the native-access
// fixture, so each case can open by handle on either the plain or the TLS server and read the
// session's cipher.
class DriverSsl : public kqtest::NativeAccessTest {
 protected:
  void SetUp() override {
    NativeAccessTest::SetUp();
    // If the base SetUp failed fatally, m_piDriver is not fit to use, so nothing further is read.
    if (HasFatalFailure()) return;
    const char* pszEnv = std::getenv("KQ_MARIADB_TLS_ENV");
    // A set, non-empty KQ_MARIADB_TLS_ENV wins; otherwise the built-in default path is used.
    const std::string strEnv = pszEnv && *pszEnv ? pszEnv : KQ_DEFAULT_MARIADB_TLS_ENV;
    std::string strError;
    ASSERT_TRUE(bReadServerFacts(strEnv.c_str(), &m_stTls, &strError)) << strError;
    // The same file is read a second time as raw lines, because the three TLS keys below are taken
    // from there rather than from the server facts.
    auto tls = ReadFacts(strEnv);
    m_strCA = tls["KQ_MARIADB_TLS_CA"];
    m_strOtherCA = tls["KQ_MARIADB_TLS_OTHER_CA"];
    m_strOtherHost = tls["KQ_MARIADB_TLS_OTHER_HOST"];
    // A facts file of a server started without TLS fails every case here, before anything is
    // opened.
    ASSERT_FALSE(m_strCA.empty() || m_strOtherCA.empty() || m_strOtherHost.empty())
        << strEnv << " is not the facts of a server started with --tls";
    // Interface 1 is cast to INADriverSQL; nullptr means the driver did not give it.
    m_piSQL = static_cast<INADriverSQL*>(m_piDriver->piGetInterface(1));
    ASSERT_NE(m_piSQL, nullptr) << LastError();
  }

  void TearDown() override {
    // The null check covers a SetUp that stopped before the interface was obtained; it is given
    // back before the base teardown, and its count must fall to 0, so this fixture holds the only
    // external reference.
    if (m_piSQL != nullptr) {
      EXPECT_EQ(m_piSQL->nExternalRelease(), 0);
      m_piSQL = nullptr;
    }
    NativeAccessTest::TearDown();
  }

  // A description of a server by TCP, with the SSL keywords added to its
  // extended information; a host other than the facts' when given.
  CStandInConnection* Describe(Server eServer, const std::wstring& strSSL,
                               const std::string& strHost = "") {
    CStandInConnection::_stValues stValues = CStandInConnection::stFromFacts(
        eServer == Server::kTls ? m_stTls : m_stFacts, CStandInConnection::ROUTE_TCP);
    // The data source is replaced only when a host is given; the facts' port is kept either way.
    if (!strHost.empty()) stValues.strDataSource = Wide(strHost);
    // The SSL keywords follow the facts' own extended information after a ';', e.g. "Server
    // Port=<n>;SSL Mode=REQUIRED".
    if (!strSSL.empty()) *stValues.strExtendedInfo += L";" + strSSL;
    return CStandInConnection::pclNew(stValues);
  }

  // Opens a connection by handle; 0 when refused.
  int Open(CStandInConnection* piHost) {
    int nHandle = 0;
    // nHandle stays 0 on refusal, so a return of 0 always means refused.
    return m_piSQL->bOpenConnection(&nHandle, piHost) ? nHandle : 0;
  }

  // The session's Ssl_cipher ("!" when it cannot be read).
  std::string Cipher(int nConnection) {
    int nStatement = 0;
    // "!" is kept apart from "", because an empty Ssl_cipher is the answer of an unencrypted
    // session.
    if (!m_piSQL->bExecute(&nStatement, nConnection, L"SHOW SESSION STATUS LIKE 'Ssl_cipher'",
                           nullptr, 0))
      return "!";
    std::string str = "!";
    CAny clValue;
    // Column 2 is the Value of the Variable_name/Value pair that SHOW STATUS returns.
    if (m_piSQL->bFetch(nConnection, nStatement, 0) &&
        m_piSQL->bGetValue(&clValue, nConnection, nStatement, 2, 0))
      str = kqtest::TextOf(clValue);
    // The statement is freed whether or not the fetch or read succeeded.
    m_piSQL->bFreeStmt(nConnection, nStatement, 0);
    return str;
  }

  std::string SQLError() const { return Narrow(m_piSQL->piGetLastError()->pszGetError()); }

  std::wstring CA() const { return L"SSL CA=" + Wide(m_strCA); }
  std::wstring OtherCA() const { return L"SSL CA=" + Wide(m_strOtherCA); }

  _stServerFacts m_stTls;
  std::string m_strCA, m_strOtherCA, m_strOtherHost;
  INADriverSQL* m_piSQL = nullptr;
};

TEST_F(DriverSsl, EachModeOpensTheSessionItNames) {
  struct Case {
    const char* pszName;
    Server eServer;
    std::wstring strSSL;
    bool bOtherHost;
    bool bEncrypted;
  };
  const Case cases[] = {
      {"DISABLED on the TLS server", Server::kTls, L"SSL Mode=DISABLED", false, false},
      {"DISABLED with a CA given", Server::kTls, L"SSL Mode=DISABLED;" + CA(), false, false},
      {"PREFERRED on the TLS server", Server::kTls, L"SSL Mode=PREFERRED", false, true},
      {"PREFERRED on the plain server", Server::kPlain, L"SSL Mode=PREFERRED", false, false},
      {"REQUIRED", Server::kTls, L"SSL Mode=REQUIRED", false, true},
      {"required, in lower case", Server::kTls, L"SSL Mode = required", false, true},
      {"a CA and no mode", Server::kTls, CA(), false, true},
      {"VERIFY_CA with its CA", Server::kTls, L"SSL Mode=VERIFY_CA;" + CA(), false, true},
      {"VERIFY_CA by a name the certificate lacks", Server::kTls, L"SSL Mode=VERIFY_CA;" + CA(),
       true, true},
      {"VERIFY_IDENTITY with its CA", Server::kTls, L"SSL Mode=VERIFY_IDENTITY;" + CA(), false,
       true},
  };
  // Every case must open, its cipher must be readable, and the cipher must be non-empty exactly
  // when the case expects encryption; e.g. PREFERRED on the plain server opens with an empty
  // cipher.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    // With bOtherHost the data source becomes a name the certificate lacks; VERIFY_CA still opens
    // there, while VERIFY_IDENTITY is refused in the next test.
    CStandInConnection* piHost = Describe(c.eServer, c.strSSL, c.bOtherHost ? m_strOtherHost : "");
    const int nHandle = Open(piHost);
    EXPECT_NE(nHandle, 0) << SQLError();
    if (nHandle != 0) {
      const std::string strCipher = Cipher(nHandle);
      EXPECT_NE(strCipher, "!") << SQLError();
      EXPECT_EQ(!strCipher.empty(), c.bEncrypted) << strCipher;
      EXPECT_EQ(m_piSQL->bCloseConnection(nHandle), 1);
    }
    // The description is released whether or not the opening succeeded.
    piHost->nExternalRelease();
  }
}

TEST_F(DriverSsl, ASessionThatCannotBeEncryptedOrVerifiedIsRefusedWithTheLibrarysError) {
  struct Case {
    const char* pszName;
    Server eServer;
    std::wstring strSSL;
    bool bOtherHost;
  };
  const Case cases[] = {
      {"REQUIRED on the plain server", Server::kPlain, L"SSL Mode=REQUIRED", false},
      {"a CA and no mode on the plain server", Server::kPlain, CA(), false},
      {"VERIFY_CA on the plain server", Server::kPlain, L"SSL Mode=VERIFY_CA;" + CA(), false},
      {"VERIFY_IDENTITY on the plain server", Server::kPlain, L"SSL Mode=VERIFY_IDENTITY;" + CA(),
       false},
      {"VERIFY_CA with another CA", Server::kTls, L"SSL Mode=VERIFY_CA;" + OtherCA(), false},
      {"VERIFY_IDENTITY with another CA", Server::kTls, L"SSL Mode=VERIFY_IDENTITY;" + OtherCA(),
       false},
      {"VERIFY_IDENTITY by a name the certificate lacks", Server::kTls,
       L"SSL Mode=VERIFY_IDENTITY;" + CA(), true},
      {"PREFERRED with another CA", Server::kTls, L"SSL Mode=PREFERRED;" + OtherCA(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CStandInConnection* piHost = Describe(c.eServer, c.strSSL, c.bOtherHost ? m_strOtherHost : "");
    const int nHandle = Open(piHost);
    // An opening that should have been refused is reported with its cipher and then closed, so no
    // session stays behind.
    EXPECT_EQ(nHandle, 0) << "opened, Ssl_cipher " << (nHandle ? Cipher(nHandle) : "");
    if (nHandle != 0) m_piSQL->bCloseConnection(nHandle);
    const std::string strError = SQLError();
    EXPECT_EQ(m_piSQL->piGetLastError()->eGetErrorLevel(), 2);
    // The refusal must carry the client library's 2026 and its "TLS/SSL error" text, at error
    // level 2, and show neither server's password.
    EXPECT_NE(strError.find("2026"), std::string::npos) << strError;
    EXPECT_NE(strError.find("TLS/SSL error"), std::string::npos) << strError;
    EXPECT_EQ(strError.find(m_stFacts.strPassword), std::string::npos) << strError;
    EXPECT_EQ(strError.find(m_stTls.strPassword), std::string::npos) << strError;
    // Nothing of the refused opening stays registered.
    EXPECT_EQ(piHost->nAddRefCalls(), piHost->nReleaseCalls());
    piHost->nExternalRelease();
  }
}

// A mode that is unknown, misspelt (VERIFY-CA), or lacks the CA it needs is refused as user error
// 77 naming the option, and the driver never tries to connect.
TEST_F(DriverSsl, AModeThatCannotBeHonouredIsAUserErrorNamingItAndNothingIsSent) {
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
  // The address was zeroed, so bind took port 0 and the kernel chose a free port; getsockname
  // reads that port back.
  ASSERT_EQ(getsockname(nListener, reinterpret_cast<sockaddr*>(&stAddress), &nLength), 0);
  // Only the port changes, so each description points at the listener and not at a real server.
  _stServerFacts stListener = m_stFacts;
  stListener.nPort = ntohs(stAddress.sin_port);

  struct Case {
    std::wstring strSSL;
    const char* pszNamed;
  };
  const Case cases[] = {
      {L"SSL Mode=SOMETIMES", "SSL Mode=SOMETIMES"},
      {L"SSL Mode=VERIFY-CA;" + CA(), "SSL Mode=VERIFY-CA"},
      {L"SSL Mode=VERIFY_CA", "SSL Mode=VERIFY_CA"},  // no CA to verify against
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.strSSL.c_str()));
    CStandInConnection::_stValues stValues =
        CStandInConnection::stFromFacts(stListener, CStandInConnection::ROUTE_TCP);
    *stValues.strExtendedInfo += L";" + c.strSSL;
    CStandInConnection* piHost = CStandInConnection::pclNew(stValues);
    int nHandle = 0;
    EXPECT_EQ(m_piSQL->bOpenConnection(&nHandle, piHost), 0);
    INAError* piError = m_piSQL->piGetLastError();
    EXPECT_EQ(piError->dwGetErrorId(), 77u);
    const std::string strError = SQLError();
    EXPECT_NE(strError.find(std::string("The connection option ") + c.pszNamed + " is invalid"),
              std::string::npos)
        << strError;
    EXPECT_EQ(strError.find(m_stFacts.strPassword), std::string::npos) << strError;
    // The listener never accepts, so any connect attempt would wait in its queue; poll with a
    // timeout of 0 returning 0 shows nothing arrived.
    pollfd stPoll{nListener, POLLIN, 0};
    EXPECT_EQ(poll(&stPoll, 1, 0), 0) << "the driver connected";
    EXPECT_EQ(piHost->nAddRefCalls(), piHost->nReleaseCalls());
    piHost->nExternalRelease();
  }
  // The listener is closed only after every case has checked it.
  close(nListener);
}

}  // namespace
