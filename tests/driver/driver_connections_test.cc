// The driver object's connection half in process: identifications, the
// shared connection table and its lifecycle, the current error and the
// placeholders, with connections of the test's own that open without a
// server (the real ones are tested against MariaDB in tests/mariadb and
// through the stand-in host in tests/host).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/user_errors.h"
#include "core/wide_string.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "driver/password_digest.h"
#include "host/harness/standin_connection.h"
#include "tests/support/bound_framework.h"

namespace {

// Counters shared by every CTestConnection, which the driver allocates through CTestDriver. SetUp
// resets gnOpens, gnCloses and gbRefuseOpen but never gnLiveConnections, so each test must leave
// no connection object alive, as TearDown checks.
int gnLiveConnections = 0;
int gnOpens = 0;
int gnCloses = 0;
bool gbRefuseOpen = false;

// A connection that opens unless gbRefuseOpen says no, without a server.
class CTestConnection : public CNAConnectionDescription {
 public:
  // Constructor and destructor keep gnLiveConnections equal to the connection objects the driver
  // has made and not yet destroyed. Tests compare it with nGetConnectionCount() to see that a
  // session leaving the table is also destroyed.
  CTestConnection(const wchar_t* pszIdentification, INAConnectionDescription* piHost)
      : CNAConnectionDescription(pszIdentification, piHost) {
    ++gnLiveConnections;
  }
  ~CTestConnection() override { --gnLiveConnections; }
  // Every call counts in gnOpens, refused or not. That is why a second opening of a shared session
  // shows up as gnOpens == 2.
  int bOpen(CNAError* pclError) override {
    ++gnOpens;
    if (gbRefuseOpen) {
      // The refused opening answers whatever g_nRaise returns.
      // AFailedOpeningLeavesNothingRegisteredAndTheNextStartsAnew expects the driver's last error
      // to read level 2 and id 8 afterwards.
      return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), 9, 99, nullptr, nullptr, nullptr, 8);
    }
    // Set only on success, so bIsOpen() stays 0 after a refusal.
    m_bOpen = 1;
    return 1;
  }
  int bIsOpen() const override { return m_bOpen; }
  // Always succeeds and ignores the error object. gnCloses counts only the driver's real closing
  // of a session, not each bCloseConnection.
  int bClose(CNAError*) override {
    ++gnCloses;
    m_bOpen = 0;
    return 1;
  }
  void _InitZB2NativeType() override {}

 private:
  int m_bOpen = 0;
};

// Overrides the allocation hook, so every entry of the driver's connection table is a
// CTestConnection that opens without a server.
class CTestDriver : public CNADriver {
 public:
  CNAConnectionDescription* _pclAllocConnectionDescription(
      const wchar_t* pszIdentification, INAConnectionDescription* piHost) override {
    return new CTestConnection(pszIdentification, piHost);
  }
};

// Drops wide characters to ASCII, writing '?' for any code of 128 or more; a null pointer gives
// "". For example, L"é1" becomes "?1".
std::string Narrow(const wchar_t* psz) {
  std::string str;
  for (; psz != nullptr && *psz != 0; ++psz) str += *psz < 128 ? char(*psz) : '?';
  return str;
}

// A description with plain values; released by the deleter.
struct ReleaseStandIn {
  // Releases instead of deleting, so a StandIn only gives back its creator's reference. Tests read
  // a final count of 1 as "the driver kept none of its own".
  void operator()(CStandInConnection* p) const { p->nExternalRelease(); }
};
using StandIn = std::unique_ptr<CStandInConnection, ReleaseStandIn>;

// The defaults differ from other calls only where a test passes its own text. For example,
// Values(L"a") and Values(L"A") differ only in the user's case. Provider and connection name are
// fixed, which the identification strings and the lookup by L"cnx" rely on.
CStandInConnection::_stValues Values(const wchar_t* pszUser = L"kq", const wchar_t* pszPassword = L"Secret1",
                                     const wchar_t* pszSource = L"127.0.0.1",
                                     const wchar_t* pszExtended = L"Server Port=3306") {
  CStandInConnection::_stValues st;
  st.strUser = pszUser;
  st.strPassword = pszPassword;
  st.strDataSource = pszSource;
  st.strExtendedInfo = pszExtended;
  st.strProvider = L"MariaDB";
  st.strConnectionName = L"CNX";
  return st;
}

StandIn NewStandIn(const CStandInConnection::_stValues& st) {
  return StandIn(CStandInConnection::pclNew(st));
}

class DriverConnections : public kqtest::BoundFrameworkTest {
 protected:
  // Each test gets a new driver holding one external reference. TearDown's release of that
  // reference must return 0 and clear CNADriver::s_pclDriver.
  void SetUp() override {
    BoundFrameworkTest::SetUp();
    gnOpens = gnCloses = 0;
    gbRefuseOpen = false;
    m_pclDriver = new CTestDriver();
    m_pclDriver->ExternalAddRef();
    m_pclDriver->bInitDriver();
    m_nLiveDescriptions = CStandInConnection::g_nLive;
  }
  void TearDown() override {
    // A test that releases the driver itself sets m_pclDriver to null, so TearDown skips a second
    // release.
    if (m_pclDriver != nullptr) {
      EXPECT_EQ(m_pclDriver->nExternalRelease(), 0);
    }
    EXPECT_EQ(gnLiveConnections, 0);
    EXPECT_EQ(CNADriver::s_pclDriver, nullptr);
    BoundFrameworkTest::TearDown();
  }
  // Reads the error of m_pclDriver, so only tests that still hold the driver may call it.
  std::string LastError() { return Narrow(m_pclDriver->piGetLastError()->pszGetError()); }

  CTestDriver* m_pclDriver = nullptr;
  int m_nLiveDescriptions = 0;
};

TEST_F(DriverConnections, TheIdentificationNamesEveryValueButThePassword) {
  struct Case {
    const char* name;
    CStandInConnection::_stValues values;
    const char* expected;  // with the digest replaced by "#D"
  };
  CStandInConnection::_stValues stNulls;  // every text absent, no connection object
  CStandInConnection::_stValues stReadOnly = Values();
  stReadOnly.eAccess = NA_ACCESS_READ_ONLY;
  const Case cases[] = {
      {"plain", Values(),
       "Connection=CNX;Provider=MariaDB;ExtendedInformation=Server Port=3306;"
       "Data source=127.0.0.1;user id=kq;password=#D;access=RW"},
      {"read only", stReadOnly,
       "Connection=CNX;Provider=MariaDB;ExtendedInformation=Server Port=3306;"
       "Data source=127.0.0.1;user id=kq;password=#D;access=R"},
      {"nothing given", stNulls,
       "Connection=NULL;Provider=NULL;ExtendedInformation=NULL;Data source=NULL;"
       "user id=NULL;password=NULL;access=RW"},
  };
  // For each case, the 32 characters after "password=#" must be lowercase hex and the clear
  // password must not appear. They are then cut to "D" so the rest can be compared exactly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn clHost = NewStandIn(c.values);
    CTString clId;
    ASSERT_EQ(m_pclDriver->bBuildCnxIdentification(&clId, clHost.get()), 1);
    std::string str = Narrow(clId.pszGet());
    const size_t nHash = str.find("password=#");
    if (nHash != std::string::npos) {
      // "password=#" is 10 characters, so the digest starts at nHash + 10. With nHash at 80,
      // characters 90 to 121 are checked and replaced, giving "password=#D".
      const std::string strDigest = str.substr(nHash + 10, 32);
      EXPECT_EQ(strDigest.find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(str.find("Secret1"), std::string::npos);
      str.replace(nHash + 10, 32, "D");
    }
    EXPECT_EQ(str, c.expected);
  }
  // A null description makes the call answer 0 and leave the output string as it was.
  CTString clUntouched(L"x");
  EXPECT_EQ(m_pclDriver->bBuildCnxIdentification(&clUntouched, nullptr), 0);
  EXPECT_STREQ(clUntouched.pszGet(), L"x");
}

TEST_F(DriverConnections, PasswordDigestsTellPasswordsApartExactlyAndChangeWithTheKey) {
  // Each array takes 32 digest characters plus the terminator, the same 32 the identification test
  // cuts out.
  wchar_t a[33], b[33], c[33], e[33];
  CNAPasswordDigest::g_Digest(L"Secret1", a);
  CNAPasswordDigest::g_Digest(L"Secret1", b);
  CNAPasswordDigest::g_Digest(L"secret1", c);
  CNAPasswordDigest::g_Digest(L"", e);
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
  EXPECT_STRNE(a, e);
  CNAPasswordDigest::g_DrawKey();
  CNAPasswordDigest::g_Digest(L"Secret1", b);
  // The key is drawn again here, so digest b now differs from a, which was made under the earlier
  // key.
  EXPECT_STRNE(a, b);  // a new library span draws a new key
  // The digest's core is SipHash-2-4: the reference vectors (key 00..0f).
  unsigned char abyData[15];
  // The input is the bytes 0 to 14; lengths 0 and 15 hash the empty input and all of it.
  for (int i = 0; i < 15; ++i) abyData[i] = static_cast<unsigned char>(i);
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  EXPECT_EQ(CNAPasswordDigest::g_llSipHash24(k0, k1, abyData, 0), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(CNAPasswordDigest::g_llSipHash24(k0, k1, abyData, 15), 0xa129ca6149be45e5ULL);
}

// Equal values in two distinct objects map to one table entry. Closing A only drops A's opening;
// the connection is really closed, with gnCloses reaching 1, when the last opening, B's, is
// closed.
TEST_F(DriverConnections, EqualDescriptionsShareOneSessionAndTheLastCloseEndsIt) {
  StandIn clA = NewStandIn(Values());
  StandIn clB = NewStandIn(Values());  // another object with the same values
  ASSERT_EQ(m_pclDriver->bOpenConnection(clA.get()), 1);
  ASSERT_EQ(m_pclDriver->bOpenConnection(clB.get()), 1);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 1u);
  EXPECT_EQ(gnLiveConnections, 1);
  EXPECT_EQ(gnOpens, 2);  // the second opening asks the open connection again
  EXPECT_EQ(clA->nGetRefCount(), 2);  // the creator's and the connection's
  EXPECT_EQ(clB->nGetRefCount(), 1);  // the shared connection holds A's
  EXPECT_EQ(m_pclDriver->bCloseConnection(clA.get()), 1);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 1u);
  EXPECT_EQ(gnCloses, 0);
  EXPECT_EQ(m_pclDriver->bCloseConnection(clB.get()), 1);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  EXPECT_EQ(gnCloses, 1);
  EXPECT_EQ(gnLiveConnections, 0);
  // The driver's own AddRef and Release calls on A cancel out, leaving only the creator's
  // reference.
  EXPECT_EQ(clA->nAddRefCalls(), clA->nReleaseCalls());  // the driver's are balanced
  EXPECT_EQ(clA->nGetRefCount(), 1);
}

TEST_F(DriverConnections, DescriptionsThatDifferOnlyInCaseAreSeparateSessions) {
  struct Case {
    const char* name;
    CStandInConnection::_stValues other;
  };
  const Case cases[] = {
      {"password", Values(L"kq", L"secret1")},
      {"user", Values(L"KQ", L"Secret1")},
      {"data source", Values(L"kq", L"Secret1", L"LOCALHOST")},
      {"database in the extended information",
       Values(L"kq", L"Secret1", L"127.0.0.1", L"Server Port=3306;Initial Catalog=KQTEST")},
  };
  // clSame copies clBase's values each round, so each case opens three descriptions but expects
  // two sessions: one for base and same, one for the case-changed other.
  StandIn clBase = NewStandIn(Values(L"kq", L"Secret1", L"127.0.0.1",
                                     L"Server Port=3306;Initial Catalog=kqtest"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn clOther = NewStandIn(c.other);
    StandIn clSame = NewStandIn(clBase->Values());
    ASSERT_EQ(m_pclDriver->bOpenConnection(clBase.get()), 1);
    ASSERT_EQ(m_pclDriver->bOpenConnection(clOther.get()), 1);
    ASSERT_EQ(m_pclDriver->bOpenConnection(clSame.get()), 1);
    EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 2u);
    // Everything is closed inside the loop so the next case starts from an empty table.
    m_pclDriver->bCloseConnection(clBase.get());
    m_pclDriver->bCloseConnection(clOther.get());
    m_pclDriver->bCloseConnection(clSame.get());
    EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  }
}

// A refused first opening must destroy the connection it allocated, register nothing and give the
// description's reference back. The later successful opening resets the error type to -1.
TEST_F(DriverConnections, AFailedOpeningLeavesNothingRegisteredAndTheNextStartsAnew) {
  StandIn clHost = NewStandIn(Values());
  gbRefuseOpen = true;
  EXPECT_EQ(m_pclDriver->bOpenConnection(clHost.get()), 0);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  EXPECT_EQ(gnLiveConnections, 0);
  EXPECT_EQ(m_pclDriver->piGetLastError()->eGetErrorLevel(), 2);
  EXPECT_EQ(m_pclDriver->piGetLastError()->dwGetErrorId(), 8u);
  EXPECT_EQ(clHost->nGetRefCount(), 1);  // the dead connection gave its reference back
  gbRefuseOpen = false;
  EXPECT_EQ(m_pclDriver->bOpenConnection(clHost.get()), 1);
  EXPECT_EQ(m_pclDriver->piGetLastError()->eGetErrorType(), -1);  // reset by the opening
  EXPECT_EQ(gnLiveConnections, 1);
  m_pclDriver->bCloseConnection(clHost.get());
  EXPECT_EQ(gnLiveConnections, 0);
}

// The reopening is refused while the session is already open from the first call, so one
// bCloseConnection must still end it.
TEST_F(DriverConnections, AFailedReopeningKeepsTheSessionThatAnotherOpeningHolds) {
  StandIn clHost = NewStandIn(Values());
  ASSERT_EQ(m_pclDriver->bOpenConnection(clHost.get()), 1);
  gbRefuseOpen = true;
  EXPECT_EQ(m_pclDriver->bOpenConnection(clHost.get()), 0);
  // Unregistering it would strand the first opening's reference.
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 1u);
  gbRefuseOpen = false;
  EXPECT_EQ(m_pclDriver->bCloseConnection(clHost.get()), 1);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  EXPECT_EQ(gnLiveConnections, 0);
  EXPECT_EQ(clHost->nGetRefCount(), 1);
}

// Closing an unknown or null description answers 1 without touching references. Opening null
// answers 0.
TEST_F(DriverConnections, ClosingWhatWasNeverOpenedAnswersOneAndRegistersNothing) {
  StandIn clHost = NewStandIn(Values());
  EXPECT_EQ(m_pclDriver->bCloseConnection(clHost.get()), 1);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  EXPECT_EQ(clHost->nAddRefCalls(), 0);
  EXPECT_EQ(m_pclDriver->bCloseConnection(nullptr), 1);
  EXPECT_EQ(m_pclDriver->bOpenConnection(nullptr), 0);
}

TEST_F(DriverConnections, ConnectionsAreFoundByNameWithoutRegardToCaseAndByNumber) {
  StandIn clHost = NewStandIn(Values());
  ASSERT_EQ(m_pclDriver->bOpenConnection(clHost.get()), 1);
  // The name is given in lowercase and the connection was named "CNX", so this lookup only
  // succeeds without regard to case.
  CNAConnectionDescription* pclByName = m_pclDriver->pclGetConnectionByName(L"cnx");
  ASSERT_NE(pclByName, nullptr);
  CNAConnectionDescription* pclByID = m_pclDriver->pclGetConnectionByID(pclByName->nGetID());
  EXPECT_EQ(pclByID, pclByName);
  EXPECT_EQ(m_pclDriver->pclGetConnectionByName(L"other"), nullptr);
  // An ID 1000 above the only open one names no connection here.
  EXPECT_EQ(m_pclDriver->pclGetConnectionByID(pclByName->nGetID() + 1000), nullptr);
  // The two releases match the two lookups, so the close by number that follows leaves
  // gnLiveConnections at 0.
  m_pclDriver->nReleaseConnection(pclByID);
  m_pclDriver->nReleaseConnection(pclByName);
  // Closing by number drops the opening's reference as bCloseConnection does.
  EXPECT_EQ(m_pclDriver->_bCloseConnectionById(pclByName->nGetID()), 1);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  EXPECT_EQ(gnLiveConnections, 0);
}

// Random openings (some refused) and closings of a few descriptions, two of
// which name one session, against a model: per session the openings that
// succeeded and were not closed yet; a session is registered and open
// exactly while that count is above 0.
TEST_F(DriverConnections, TheTableFollowsAModelOverRandomOpeningsAndClosings) {
  // Hosts 0 and 1 share session 0. Hosts 2, 3 and 4 each differ from another host only in case, so
  // they have sessions of their own, as kSession lists.
  std::vector<StandIn> hosts;
  hosts.push_back(NewStandIn(Values(L"a")));
  hosts.push_back(NewStandIn(Values(L"a")));  // the same session as hosts[0]
  hosts.push_back(NewStandIn(Values(L"A")));
  hosts.push_back(NewStandIn(Values(L"b", L"pw")));
  hosts.push_back(NewStandIn(Values(L"b", L"PW")));
  const int kSession[] = {0, 0, 1, 2, 3};
  std::map<int, int> model;
  // The fixed seed makes every run take the same 2000 steps, so a failing step number repeats.
  std::mt19937 rng(1234);
  for (int nStep = 0; nStep < 2000; ++nStep) {
    const int h = static_cast<int>(rng() % hosts.size());
    const int s = kSession[h];
    SCOPED_TRACE(nStep);
    // About half the steps open and a fifth of those are refused. A refused opening must answer 0
    // even when the session is already open, and the model then stays unchanged.
    if (rng() % 2 == 0) {
      gbRefuseOpen = rng() % 5 == 0;
      const int bOpened = m_pclDriver->bOpenConnection(hosts[h].get());
      EXPECT_EQ(bOpened, gbRefuseOpen ? 0 : 1);
      if (bOpened) ++model[s];
    } else if (model[s] > 0) {
      EXPECT_EQ(m_pclDriver->bCloseConnection(hosts[h].get()), 1);
      --model[s];
    }
    // A session counts when at least one opening of it is still unclosed. The table size and the
    // live connection objects must both equal that number after every step.
    unsigned int nOpenSessions = 0;
    for (const auto& [nSession, nCount] : model) nOpenSessions += nCount > 0;
    ASSERT_EQ(m_pclDriver->nGetConnectionCount(), nOpenSessions);
    ASSERT_EQ(gnLiveConnections, static_cast<int>(nOpenSessions));
  }
  gbRefuseOpen = false;
  // Closes the remaining openings through each host in turn, so the model and the table both end
  // empty.
  for (int h = 0; h < static_cast<int>(hosts.size()); ++h)
    while (model[kSession[h]] > 0) {
      m_pclDriver->bCloseConnection(hosts[h].get());
      --model[kSession[h]];
    }
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  // After 2000 mixed steps, each description must be back to its creator's reference alone, with
  // the driver's AddRef and Release calls balanced.
  for (const StandIn& clHost : hosts) {
    EXPECT_EQ(clHost->nGetRefCount(), 1);
    EXPECT_EQ(clHost->nAddRefCalls(), clHost->nReleaseCalls());
  }
}

// Releasing the last driver reference with a session still open must destroy that connection and
// give the description's reference back.
TEST_F(DriverConnections, TheDriverReleasesItsConnectionsWhenItDies) {
  StandIn clHost = NewStandIn(Values());
  ASSERT_EQ(m_pclDriver->bOpenConnection(clHost.get()), 1);
  EXPECT_EQ(m_pclDriver->nExternalRelease(), 0);
  // Cleared so TearDown does not release the driver again.
  m_pclDriver = nullptr;
  EXPECT_EQ(gnLiveConnections, 0);
  EXPECT_EQ(clHost->nGetRefCount(), 1);
}

TEST_F(DriverConnections, TwentyFiveLabelsAreLoadedWithABlankAndThreeStayEmpty) {
  // Indices below NAQDL_LOADED_COUNT hold at least one character plus a trailing blank and match
  // the static table. The rest up to NAQDL_COUNT are empty, and out-of-range indices on either
  // side answer "".
  for (int i = 0; i < NAQDL_COUNT; ++i) {
    SCOPED_TRACE(i);
    const std::wstring str = m_pclDriver->pszGetQueryDumpLabel(i);
    if (i < NAQDL_LOADED_COUNT) {
      ASSERT_GE(str.size(), 2u);
      EXPECT_EQ(str.back(), L' ');
      EXPECT_EQ(CNADriver::g_csGetQueryDumpLabel(i).pszGet(), str);
    } else {
      EXPECT_TRUE(str.empty());
    }
  }
  EXPECT_STREQ(m_pclDriver->pszGetQueryDumpLabel(-1), L"");
  EXPECT_STREQ(m_pclDriver->pszGetQueryDumpLabel(NAQDL_COUNT), L"");
  EXPECT_STREQ(m_pclDriver->pszGetQueryDumpLabel(NAQDL_PROVIDER), L"Provider:  ");
}

TEST_F(DriverConnections, OperationsNotBuiltYetRaiseUserErrorEightAndSaySo) {
  // Each failing list names its operation in the error text, and the next failure replaces the
  // text, as the check that "bGetDatabaseList" is gone shows.
  INADriver* pi = m_pclDriver;
  StandIn clHost = NewStandIn(Values());
  // A driver without a back end has no handle-level SQL interface: the lists
  // it would answer fail and say why (the connection had for them is given
  // back).
  EXPECT_EQ(pi->bGetDatabaseList(nullptr, clHost.get(), 0), 0);
  EXPECT_EQ(pi->piGetLastError()->dwGetErrorId(), 8u);
  EXPECT_EQ(pi->piGetLastError()->eGetErrorType(), 7);
  EXPECT_NE(LastError().find("bGetDatabaseList: not built yet"), std::string::npos);
  EXPECT_EQ(pi->bGetTableList(nullptr, clHost.get(), 0), 0);
  EXPECT_NE(LastError().find("bGetTableList: not built yet"), std::string::npos);
  EXPECT_EQ(LastError().find("bGetDatabaseList"), std::string::npos);
  EXPECT_EQ(pi->piGetTableDesc(L"T", clHost.get()), nullptr);
  EXPECT_NE(LastError().find("piGetTableDesc: not built yet"), std::string::npos);
  int bExists = -1;
  EXPECT_EQ(pi->bTableExists(&bExists, L"T", clHost.get()), 0);
  // The out flag is written as 0 on failure, not left at -1.
  EXPECT_EQ(bExists, 0);
  // What was opened for them is closed again.
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
  // A null description names no connection: user error 2.
  EXPECT_EQ(pi->bTransactionBegin(nullptr, L"t"), 0);
  EXPECT_EQ(pi->piGetLastError()->dwGetErrorId(), 2u);
  // The generic driver makes no table objects.
  INATable* piTable = reinterpret_cast<INATable*>(1);
  EXPECT_EQ(pi->bHExecuteRequeteSQL(&piTable, nullptr, L"Q", clHost.get(), nullptr, 0), 0);
  EXPECT_EQ(piTable, nullptr);
  EXPECT_EQ(pi->piGetInterface(1), nullptr);
  // After piGetInterface the error type reads -1, the same value a successful opening leaves.
  EXPECT_EQ(pi->piGetLastError()->eGetErrorType(), -1);
  // What the interface answers outright.
  EXPECT_EQ(pi->bCopyContext(nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(pi->bValidConnection(nullptr), 1);
  EXPECT_EQ(pi->bSetQueryParameters(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(pi->bGetLinkList(nullptr, L"T", nullptr, clHost.get(), 0), 1);
  // The provider list and bFiltreAuto fail with type 7 and texts carrying fixed markers;
  // bFiltreAuto's text also names the table it was given.
  EXPECT_EQ(pi->bGetProviderList(nullptr), 0);
  EXPECT_EQ(pi->piGetLastError()->eGetErrorType(), 7);
  EXPECT_NE(LastError().find("IEKQMARIA=5.6"), std::string::npos);
  EXPECT_EQ(pi->bFiltreAuto(nullptr, nullptr, 0, L"CUSTOMER", nullptr, nullptr, nullptr), 0);
  EXPECT_NE(LastError().find("IEKQMARIA=5.7"), std::string::npos);
  EXPECT_NE(LastError().find("CUSTOMER"), std::string::npos);
  EXPECT_EQ(m_pclDriver->nGetConnectionCount(), 0u);
}

TEST_F(DriverConnections, ARefusalByDesignIsUserErrorEightWithoutTheNotBuiltYetText) {
  // The server reads 8 for both; the dump tells a refusal from an operation
  // still to come.
  INADriver* pi = m_pclDriver;
  // Both codes are 8, the shared code that user_errors_test allows under two names. Only the text
  // tells the provider list, refused by design, from the database list, still to be built.
  EXPECT_EQ(pi->bGetProviderList(nullptr), 0);
  EXPECT_EQ(pi->piGetLastError()->dwGetErrorId(), static_cast<unsigned int>(kNAErrNotOffered));
  EXPECT_EQ(LastError().find("not built yet"), std::string::npos) << LastError();
  StandIn clHost = NewStandIn(Values());
  EXPECT_EQ(pi->bGetDatabaseList(nullptr, clHost.get(), 0), 0);
  EXPECT_EQ(pi->piGetLastError()->dwGetErrorId(), static_cast<unsigned int>(kNAErrNotBuiltYet));
  EXPECT_NE(LastError().find("not built yet"), std::string::npos) << LastError();
}

TEST_F(DriverConnections, VersionsAndKeptInterfaces) {
  INADriver* pi = m_pclDriver;
  EXPECT_EQ(pi->nGetVersion(), 18);
  EXPECT_EQ(pi->nGetCompatSince(), 17);
  EXPECT_EQ(pi->nGetNAVersion(), -1);
  EXPECT_EQ(pi->nGetNACompatSince(), -1);
  INAError* piError = pi->piGetLastError();
  EXPECT_EQ(piError->nGetVersion(), 1);
  EXPECT_EQ(piError->nGetCompatSince(), 1);
  // Sentinel pointers that are only stored and read back, never used.
  auto* piShop = reinterpret_cast<ILibShop*>(0x10);
  auto* piVM = reinterpret_cast<IVMData*>(0x20);
  EXPECT_EQ(pi->bSetVMAndLibShop(piShop, piVM), 1);
  EXPECT_EQ(m_pclDriver->piGetLibShop(), piShop);
  EXPECT_EQ(m_pclDriver->piGetVMData(), piVM);
  EXPECT_EQ(m_pclDriver->llGetDefaultRecordLimit(), -1);
  // The fixture holds one reference, so the count goes from 2 back to 1 here, and TearDown's
  // release still reaches 0.
  pi->ExternalAddRef();
  EXPECT_EQ(pi->nExternalRelease(), 1);
}

}  // namespace
