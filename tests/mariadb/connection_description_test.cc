// The connection description without a server: keywords of the extended
// information, the connection string, the values asked of the server's
// description, server-kind answers, versions, name quoting and the
// connection's native information in errors.
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/error_object.h"
#include "core/mixed_width_concat.h"
#include "driver/na_error.h"
#include "driver/sql_dialect.h"
#include "mariadb/mysql_connection.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/support/bound_framework.h"

namespace kqtest {
namespace {

// The generic base, as it is before a back end sets its kind.
class GenericConnection : public CNAConnectionDescription {
 public:
  using CNAConnectionDescription::CNAConnectionDescription;
  // The four overrides give fixed answers in place of opening and closing, so the base can be made
  // and asked its defaults with no server behind it.
  int bOpen(CNAError*) override { return 0; }
  int bIsOpen() const override { return 0; }
  int bClose(CNAError*) override { return 1; }
  void _InitZB2NativeType() override {}
};

// Each test gets a fresh m_host, so host values set by one test never reach another; descriptions
// made by Make read m_host and must be released before the fixture ends.
class ConnectionDescriptionTest : public BoundFrameworkTest {
 protected:
  // A MariaDB connection on the fake, holding one reference.
  CMySQLConnection* Make(const wchar_t* pszExtended) {
    // A null text leaves m_host.extended as it was, so a test can let the description read the
    // host's own value; any other text replaces it for this and later Make calls in the same test.
    if (pszExtended != nullptr) m_host.extended = pszExtended;
    auto* p = new CMySQLConnection(L"Connection=test", &m_host);
    // Make returns the object holding the reference taken here; every test balances it with
    // nRelease, which the reference-count test on m_host depends on.
    p->AddRef();
    return p;
  }

  HostConnectionFake m_host;
};

TEST_F(ConnectionDescriptionTest, ReadsKeywordsAndLeavesTheRestOfTheExtendedInformation) {
  struct Case {
    const char* name;
    const wchar_t* extended;
    // Read from the rows: cursor is 0 when not given, 1 for client and 2 for server in any letter
    // case; lockTimeout is -1 when not given; connectionTimeout is 15 and unicode 1 when not
    // given.
    int cursor, lockTimeout, connectionTimeout, unicode;
    // 1234 is what every row expects when no KQ Cache Size is given.
    long long cacheSize;
    const wchar_t* rest;
    // Only the row whose lock wait is not a number sets this, so every other row compares against
    // the empty default.
    const wchar_t* invalidLockTimeout = L"";  // kept for the opening to refuse
  };
  const Case cases[] = {
      {"blanks around = and server in lower case", L"KQ Cursor Location = server ;Other=1", 2, -1,
       15, 1, 1234, L"Other=1"},
      {"client, then a number", L"KQ Cursor Location=Client;KQ Lock Timeout=7", 1, 7, 15, 1, 1234,
       L""},
      {"a keyword without = is no keyword", L"KQ Lock Timeout;A=b", 0, -1, 15, 1, 1234,
       L"KQ Lock Timeout;A=b"},
      {"empty values take the server's", L"KQ Connection Timeout=;KQ Lock Timeout=", 0, -1, 15, 1,
       1234, L""},
      {"a non-numeric value reads as far as it is a number, but a lock wait's is kept as bad",
       L"KQ Connection Timeout=12abc;KQ Lock Timeout=abc;KQ Cache Size=99x", 0, -1, 12, 1, 99, L"",
       L"abc"},
      {"a lock wait of 0 seconds, blanks around", L"KQ Lock Timeout= 0 ", 0, 0, 15, 1, 1234, L""},
      {"a keyword inside another's value is not read",
       L"Application=x KQ Lock Timeout=5;Note=KQ Unicode Support=0", 0, -1, 15, 1, 1234,
       L"Application=x KQ Lock Timeout=5;Note=KQ Unicode Support=0"},
      {"Unicode switched off", L"KQ Unicode Support=0", 0, -1, 15, 0, 1234, L""},
  };
  // Each case builds its own connection, so a keyword read in one row cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMySQLConnection* p = Make(c.extended);
    EXPECT_EQ(p->eGetCursorLocation(), c.cursor);
    EXPECT_EQ(p->nGetLockTimeout(), c.lockTimeout);
    EXPECT_EQ(p->nGetConnectionTimeout(), c.connectionTimeout);
    // No row sets a command timeout, so 30 is expected throughout.
    EXPECT_EQ(p->nGetCommandTimeout(), 30);
    EXPECT_EQ(p->bUnicodeSupport(), c.unicode);
    EXPECT_EQ(p->llGetCacheSize(), c.cacheSize);
    // Recognised keywords are taken out; unknown pairs, and a keyword written without "=", stay
    // verbatim. For "KQ Cursor Location = server ;Other=1" only "Other=1" is left.
    EXPECT_STREQ(p->pszGetExtendedInfo(), c.rest);
    // For "KQ Lock Timeout=abc" the number stays at -1 while the text "abc" is kept here, whereas
    // "12abc" for the connection timeout simply reads as 12.
    EXPECT_STREQ(p->csGetInvalidLockTimeout().pszGet(), c.invalidLockTimeout);
    p->nRelease();
  }
}

TEST_F(ConnectionDescriptionTest, TextKeywordsAreKeptAsText) {
  CMySQLConnection* p = Make(
      L"SSL Key=/k.pem; SSL CA = /ca.pem;KQ CLIENT LIBRARY=/opt/lib/libmariadb.so.3;"
      L"KQ RECORD LOCK=FOR UPDATE;Unix Socket=/tmp/s.sock;Server Port=3307;Client Flag=32");
  EXPECT_STREQ(p->csGetSSLKey().pszGet(), L"/k.pem");
  EXPECT_STREQ(p->csGetSSLCA().pszGet(), L"/ca.pem");
  EXPECT_STREQ(p->csGetSSLCert().pszGet(), L"");
  EXPECT_STREQ(p->csGetClientLibraryWanted().pszGet(), L"/opt/lib/libmariadb.so.3");
  // The KQ RECORD LOCK value comes back through pszGetNoLockHint, and is taken out of the extended
  // text like the other KQ and SSL keywords.
  EXPECT_STREQ(p->pszGetNoLockHint(), L"FOR UPDATE");
  // The back end's own keywords stay in the extended information.
  EXPECT_STREQ(p->pszGetExtendedInfo(), L"Unix Socket=/tmp/s.sock;Server Port=3307;Client Flag=32");
  CTString csSocket;
  // Unix Socket, Server Port and Client Flag are still read from the text that stays in the
  // extended information.
  EXPECT_TRUE(p->bGetUnixSocket(&csSocket));
  EXPECT_STREQ(csSocket.pszGet(), L"/tmp/s.sock");
  EXPECT_EQ(p->nGetPort(), 3307);
  EXPECT_EQ(p->nGetClientFlag(), 32);
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, NotesAKeywordGivenTwiceWithValuesThatReadDifferently) {
  struct Case {
    const wchar_t* extended;
    const wchar_t* twice;  // the keyword noted; "" for none
  };
  // From the rows: keyword names match ignoring case and blanks; values are compared as read, so
  // "5" and "005" agree, "7" and "7x" both read 7, server and Server agree, but "7" and an empty
  // value differ, and SSL CA paths differ by letter case.
  const Case cases[] = {
      {L"SSL Mode=DISABLED;SSL Mode=REQUIRED", L"SSL Mode"},
      {L"SSL Mode=DISABLED;A=1; ssl mode = disabled", L""},
      {L"KQ Lock Timeout=5;KQ Lock Timeout=6", L"KQ Lock Timeout"},
      {L"KQ Lock Timeout=5;KQ Lock Timeout=005", L""},
      {L"KQ Lock Timeout=abc;KQ Lock Timeout=5", L"KQ Lock Timeout"},
      {L"KQ Cache Size=7;KQ Cache Size=7x", L""},
      {L"KQ Cache Size=7;KQ Cache Size=", L"KQ Cache Size"},
      {L"KQ Cursor Location=server;KQ Cursor Location=Server", L""},
      {L"KQ Cursor Location=server;KQ Cursor Location=client", L"KQ Cursor Location"},
      {L"SSL CA=/a.pem;SSL CAPath=/b;SSL CA=/a.pem", L""},
      {L"SSL CA=/a.pem;SSL CA=/A.pem", L"SSL CA"},
      {L"Initial Catalog=x;Initial Catalog=y", L"Initial Catalog"},
      // The first conflict in the reading order is named.
      {L"SSL Cipher=a;KQ Command Timeout=1;SSL Cipher=b;KQ Command Timeout=2",
       L"KQ Command Timeout"},
      // A keyword inside another's value is not a copy.
      {L"KQ Unicode Support=1;Note=KQ Unicode Support=0", L""},
      // The back end's own keywords are its to check.
      {L"Server Port=1;Server Port=2", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.extended)));
    CMySQLConnection* p = Make(c.extended);
    // An empty text means no keyword was given twice with values that read differently.
    EXPECT_STREQ(p->csGetKeywordGivenTwice().pszGet(), c.twice);
    p->nRelease();
  }
}

TEST(ConnectionPorts, APortIsAWholeNumberFromOneTo65535) {
  struct Case {
    const wchar_t* text;
    int bRead;
    int port;
  };
  // s_bParsePort writes the port only when it accepts the text, so every refused row expects the
  // -5 set before the call. Blanks around the number and leading zeros are accepted; a sign, an
  // inner blank, trailing letters, 0 and anything above 65535 are not. 4294967297 is 2^32+1, so a
  // reading that wrapped at 32 bits would give 1 and pass; the row expects refusal.
  const Case cases[] = {
      {L"3306", 1, 3306},  {L" 1\t", 1, 1},  {L"65535", 1, 65535}, {L"007", 1, 7},
      {L"0", 0, -5},       {L"65536", 0, -5}, {L"-1", 0, -5},       {L"", 0, -5},
      {L"abc", 0, -5},     {L"33 06", 0, -5}, {L"+80", 0, -5},      {L"80x", 0, -5},
      {L"4294967297", 0, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    int nPort = -5;
    EXPECT_EQ(CMySQLConnection::s_bParsePort(c.text, &nPort), c.bRead);
    EXPECT_EQ(nPort, c.port);
  }
}

TEST_F(ConnectionDescriptionTest, CacheSizeAndCursorComeFromTheServerWhenNotGiven) {
  // With nVersion 3 and cursor options 2 the description expects cache size -2 and cursor 1; the
  // second pair of host values gives 1234 and 2.
  m_host.nVersion = 3;
  m_host.lCursorOptions = 2;
  CMySQLConnection* p = Make(L"");
  EXPECT_EQ(p->llGetCacheSize(), -2);
  EXPECT_EQ(p->eGetCursorLocation(), 1);
  p->nRelease();
  m_host.nVersion = 4;
  m_host.lCursorOptions = 3;
  p = Make(L"");
  EXPECT_EQ(p->llGetCacheSize(), 1234);
  EXPECT_EQ(p->eGetCursorLocation(), 2);
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, ConnectionStringWritesAbsentValuesAsNULL) {
  m_host.dataSource = L"db.example";
  m_host.user = L"bob";
  m_host.password = L"pw";
  // Provider is never set on m_host, so it is written as NULL, while the extended text, data
  // source, user and password appear as given.
  CMySQLConnection* p = Make(L"A=1");
  EXPECT_STREQ(p->pszGetConnectionString(),
               L"Provider=NULL;ExtendedInformation=A=1;Data source=db.example;user id=bob;"
               L"password=pw");
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, DefaultDatabaseIsLookedUpOnceInItsThreePlaces) {
  m_host.defaultDatabase = L"hostdb";
  CMySQLConnection* p = Make(L"");
  EXPECT_STREQ(p->pszGetDefaultDataBaseEx(), L"hostdb");
  // The second call must not ask the host again: nDefaultDatabaseCalls stays at 1, so the first
  // answer is kept.
  EXPECT_STREQ(p->pszGetDefaultDataBaseEx(), L"hostdb");
  EXPECT_EQ(m_host.nDefaultDatabaseCalls, 1);
  p->nRelease();

  // m_host.defaultDatabase still holds "hostdb" here, so this shows an Initial Catalog in the
  // provider text winning over the host's value; blanks around "=" are allowed.
  m_host.provider = L"Driver=x;Initial Catalog = provdb";
  p = Make(L"");
  EXPECT_STREQ(p->pszGetDefaultDataBaseEx(), L"provdb");
  p->nRelease();

  // The provider text still names provdb, so an Initial Catalog in the extended information wins
  // over both other places.
  p = Make(L"Initial Catalog=extdb");
  EXPECT_STREQ(p->pszGetDefaultDataBaseEx(), L"extdb");
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, HoldsOneReferenceOnTheServersDescriptionForItsLife) {
  CMySQLConnection* p = Make(L"");
  EXPECT_EQ(m_host.nAddRefs, 1);
  EXPECT_EQ(m_host.nOutstanding(), 1);
  // nAddRefs stays 1 while nOutstanding falls to 0: releasing the connection gives back the one
  // reference it took, and takes no other.
  p->nRelease();
  EXPECT_EQ(m_host.nAddRefs, 1);
  EXPECT_EQ(m_host.nOutstanding(), 0);
}

TEST_F(ConnectionDescriptionTest, ConnectionNameIsReadInlineAfterTheFirstWord) {
  m_host.name = L"MyCnx";
  CMySQLConnection* p = Make(L"");
  // The name comes straight from m_host.name.
  EXPECT_STREQ(p->pszGetConnectionName(), L"MyCnx");
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, ServerKindAnswersOfTheBaseAndOfMariaDB) {
  auto* pGeneric = new GenericConnection(L"g", &m_host);
  pGeneric->AddRef();
  // The base answers kind 0, no sub-queries, no LIMIT or TOP, -1 for both maximum text lengths and
  // INT_MAX for ORDER BY expressions.
  EXPECT_EQ(pGeneric->nGetServerKind(), 0);
  EXPECT_EQ(pGeneric->bSupportSubQuery(), 0);
  EXPECT_EQ(pGeneric->bSupportLimitOrTop(), 0);
  EXPECT_EQ(pGeneric->nGetVarCharMaxLen(), -1);
  EXPECT_EQ(pGeneric->nGetNVarCharMaxLen(), -1);
  EXPECT_STREQ(pGeneric->pszGetVarCharType(), L"VARCHAR");
  EXPECT_STREQ(pGeneric->pszGetCLOBType(), L"CLOB");
  EXPECT_EQ(pGeneric->nGetOrderByMaxExpressionNbr(), INT_MAX);
  pGeneric->nRelease();

  CMySQLConnection* p = Make(L"");
  EXPECT_EQ(p->nGetServerKind(), 5);
  // A MariaDB connection made by Make has not been told a server version, so it answers no
  // sub-queries, as the empty-version row of the next test shows.
  EXPECT_EQ(p->bSupportSubQuery(), 0);
  EXPECT_EQ(p->bSupportLimitOrTop(), 1);
  EXPECT_EQ(p->nGetVarCharMaxLen(), 255);
  EXPECT_STREQ(p->pszGetOpeningQuote(), L"`");
  EXPECT_STREQ(p->pszGetClosingQuote(), L"`");
  EXPECT_EQ(p->bSupportOrderByMemo(), 1);
  p->nRelease();
}

// A MariaDB connection whose server told its version: only the version
// decides about sub-queries.
class VersionedMariaDBConnection : public GenericConnection {
 public:
  VersionedMariaDBConnection(const wchar_t* pszVersion, INAConnectionDescription* piHost)
      : GenericConnection(L"v", piHost) {
    // Kind first, then the version text, then its decomposition into numbers, all before
    // bSupportSubQuery is asked; no error object is passed, and the decomposition test below
    // returns 1 for every text it tries, the empty one included.
    _SetServerKind(kServerKindMariaDB);
    _SetServerVersion(pszVersion);
    _bDecomposeServerVersion(nullptr);
  }
};

TEST_F(ConnectionDescriptionTest, MariaDBRunsSubQueriesFromServerVersionFourPointOneOn) {
  struct Case {
    const wchar_t* version;
    int bSubQueries;
  };
  // The line falls between 4.0.27 and 4.1.0: any major above 4, or major 4 with minor at least 1,
  // answers 1; a suffix after the release number does not matter.
  const Case cases[] = {
      {L"3.23.58", 0},
      {L"4.0.27", 0},
      {L"4.1.0", 1},
      {L"5.0.96", 1},
      {L"10.11.19-MariaDB-0+deb12u1", 1},
      {L"", 0},  // not told yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.version)));
    auto* p = new VersionedMariaDBConnection(c.version, &m_host);
    p->AddRef();
    EXPECT_EQ(p->bSupportSubQuery(), c.bSubQueries);
    p->nRelease();
  }
}

TEST(ConnectionVersions, ServerVersionTextsDecomposeIntoTheirNumbers) {
  struct Case {
    const wchar_t* text;
    int major, minor, release;
  };
  // g_bDecomposeVersion writes only the parts it finds: "5.0" leaves the release at the -7 set
  // before the call, and the empty text leaves all three, yet it returns 1 each time.
  const Case cases[] = {
      {L"10.11.19-MariaDB-0+deb12u1", 10, 11, 19},
      {L"5.0", 5, 0, -7},  // the release is left as it was
      {L"3.23.58", 3, 23, 58},
      {L"", -7, -7, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    int major = -7, minor = -7, release = -7;
    CTString cs(c.text);
    EXPECT_EQ(CNAConnectionDescription::g_bDecomposeVersion(nullptr, &cs, &major, &minor,
                                                            &release),
              1);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(release, c.release);
  }
}

TEST(ConnectionVersions, ClientVersionTextsScanDigitByDigit) {
  struct Case {
    const wchar_t* text;
    int major, minor, revision;
  };
  // Unlike the server decomposition, missing parts come back as 0: "5.0" gives revision 0 and the
  // empty text gives 0, 0, 0. Digits are read until a non-digit, so "10.5.12-MariaDB" gives 10, 5,
  // 12.
  const Case cases[] = {
      {L"3.3.20", 3, 3, 20},          {L"5.0", 5, 0, 0},
      {L"3.23.58", 3, 23, 58},        {L"10.5.12-MariaDB", 10, 5, 12},
      {L"4.0.27", 4, 0, 27},          {L"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    int major = -1, minor = -1, revision = -1;
    CMySQLConnection::s_ScanClientVersion(c.text, &major, &minor, &revision);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(revision, c.revision);
  }
}

TEST_F(ConnectionDescriptionTest, ASetOfTheLockWaitIsToldFromEveryOtherText) {
  // The texts after which the lock session takes the session's lock wait
  // again: a SET naming it, in any case, after any blanks and comments
  // (an executable comment's words count); anything else leaves it.
  struct Case {
    const char* text;
    bool sets;
  };
  const Case cases[] = {
      {"SET SESSION innodb_lock_wait_timeout=1", true},
      {"  set @@session.INNODB_LOCK_WAIT_TIMEOUT = 5", true},
      {"\n\tSet innodb_lock_wait_timeout=DEFAULT", true},
      {"SET sql_mode='', innodb_lock_wait_timeout=3", true},
      {"/* tag */ SET SESSION innodb_lock_wait_timeout=1", true},
      {"-- note\nSET innodb_lock_wait_timeout=1", true},
      {"# note\n  SET innodb_lock_wait_timeout=1", true},
      {"/*!40101 SET innodb_lock_wait_timeout=1 */", true},
      {"/*M! SET innodb_lock_wait_timeout=1 */", true},
      {"/* SET innodb_lock_wait_timeout=1 */ SELECT 1", false},
      {"-- SET innodb_lock_wait_timeout=1", false},
      {"/* unclosed SET innodb_lock_wait_timeout=1", false},
      {"SET NAMES 'utf8mb4'", false},
      {"SELECT @@SESSION.innodb_lock_wait_timeout", false},
      {"UPDATE t SET innodb_lock_wait_timeout=1", false},
      {"SETTINGS innodb_lock_wait_timeout", false},
      {"SET innodb_lock_wait_timeou", false},
      {"SET", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The length comes from strlen, so the text is read by its byte count.
    EXPECT_EQ(CMySQLConnection::s_bSetsLockWait(c.text, std::strlen(c.text)), c.sets);
  }
}

TEST_F(ConnectionDescriptionTest, NamesAreQuotedSoThatNoneCanLeaveItsIdentifier) {
  struct Case {
    const wchar_t* name;
    const wchar_t* item;   // bFormatItemName
    const wchar_t* table;  // bFormatTableName
  };
  // An item name is quoted as one identifier with each backtick doubled, unless it already is one
  // well-formed quoted identifier such as "`a``b`". For "`db`.`client`" the whole text is not one
  // identifier, so its four backticks double and an outer pair is added, giving
  // "```db``.``client```"; as a table name it splits at the dot between quotes instead.
  const Case cases[] = {
      {L"client", L"`client`", L"`client`"},
      {L"db.client", L"`db.client`", L"`db`.`client`"},
      {L"`client`", L"`client`", L"`client`"},
      {L"`db`.`client`", L"```db``.``client```", L"`db`.`client`"},
      {L"`a.b`.c", L"```a.b``.c`", L"`a.b`.`c`"},
      {L"x`; DROP TABLE t; --", L"`x``; DROP TABLE t; --`", L"`x``; DROP TABLE t; --`"},
      {L"`abc", L"```abc`", L"```abc`"},
      {L"`a``b`", L"`a``b`", L"`a``b`"},
      {L"`a`b`", L"```a``b```", L"```a``b```"},
      {L"", L"``", L"``"},
      {L"``", L"``````", L"``````"},
  };
  CMySQLConnection* p = Make(L"");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    CTString csItem, csTable;
    EXPECT_EQ(p->bFormatItemName(nullptr, c.name, &csItem), 1);
    EXPECT_STREQ(csItem.pszGet(), c.item);
    EXPECT_EQ(p->bFormatTableName(nullptr, c.name, &csTable), 1);
    EXPECT_STREQ(csTable.pszGet(), c.table);
    // Every quoted item name reads back as the name (the empty name has
    // no identifier to read back: the server refuses "``" itself).
    CTString csBack;
    p->UnFormatItemName(csItem.pszGet(), &csBack);
    // Names already quoted come back quoted again rather than as given, so the round trip is
    // checked only for names that are neither empty nor quoted.
    if (*c.name != L'\0' && !SqlName_bIsQuoted(c.name, L"`", L"`")) {
      EXPECT_STREQ(csBack.pszGet(), c.name);
    }
  }
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, UnquotingStripsOnlyAWellFormedQuotedName) {
  CMySQLConnection* p = Make(L"");
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // Stripping happens only when the whole text is one quoted identifier, doubled backticks
  // becoming single; "``" holds no name and "`a`b`" has a lone inner backtick, so both come back
  // as given.
  const Case cases[] = {{L"`abc`", L"abc"}, {L"`a``b`", L"a`b"}, {L"abc", L"abc"},
                        {L"`abc", L"`abc"}, {L"``", L"``"},      {L"`a`b`", L"`a`b`"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.in)));
    CTString cs(c.in);
    p->UnFormatItemName(cs.pszGet(), &cs);  // in place
    EXPECT_STREQ(cs.pszGet(), c.out);
  }
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, TableNamesSplitOneWayAndTheSQLNamesTheSameParts) {
  struct Case {
    const wchar_t* name;
    bool bRead;
    const wchar_t *database, *table;  // as bSplitTableName gives them
    const wchar_t* sql;               // bFormatTableName
  };
  const Case cases[] = {
      {L"t", true, L"", L"t", L"`t`"},
      {L"db.t", true, L"db", L"t", L"`db`.`t`"},
      {L"`db`.`t`", true, L"db", L"t", L"`db`.`t`"},
      {L" db . t ", true, L"db", L"t", L"`db`.`t`"},
      {L"`t.x`", true, L"", L"t.x", L"`t.x`"},
      {L"db.`t.x`", true, L"db", L"t.x", L"`db`.`t.x`"},
      {L"`a``b`", true, L"", L"a`b", L"`a``b`"},
      {L"a`b", true, L"", L"a`b", L"`a``b`"},
      {L"````.`x`", true, L"`", L"x", L"````.`x`"},
      {L"`t", false, L"", L"", L"```t`"},
      {L"t`", true, L"", L"t`", L"`t```"},
      {L"`db`.`t", false, L"", L"", L"`db`.```t`"},
      {L"`t`x", false, L"", L"", L"```t``x`"},
      {L"db.", false, L"", L"", L"`db`.``"},
      {L".t", false, L"", L"", L"``.`t`"},
      {L"", false, L"", L"", L"``"},
      {L"``", false, L"", L"", L"``````"},
      {L"a.b.c", false, L"", L"", L"`a`.`b`.`c`"},
  };
  CMySQLConnection* p = Make(L"");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    // Both parts start as "x" so the rows that fail to split show that a refused split clears them
    // to empty.
    CTString csDatabase(L"x"), csTable(L"x"), csSQL;
    // The rows read: one dot outside quotes divides database from table, blanks around each part
    // are trimmed, and a quoted part may hold dots or doubled backticks; "````" is a database
    // named by a single backtick. A missing part, an unclosed quote, text after a closing quote or
    // a second dot makes the split fail.
    EXPECT_EQ(SqlName_bSplitTableName(c.name, L"`", L"`", &csDatabase, &csTable), c.bRead);
    EXPECT_STREQ(csDatabase.pszGet(), c.database);
    EXPECT_STREQ(csTable.pszGet(), c.table);
    CNAError clError;
    // The connection's own split agrees with SqlName_bSplitTableName case by case, and on refusal
    // records user error 88 in clError.
    EXPECT_EQ(p->bSplitTableName(&clError, c.name, &csDatabase, &csTable), c.bRead ? 1 : 0);
    EXPECT_EQ(clError.nGetUserErrorCode(), c.bRead ? 0u : 88u);
    // Names the server gives are written whatever they hold; the ones that
    // split are written from their parts.
    EXPECT_EQ(p->bFormatTableName(nullptr, c.name, &csSQL), 1);
    EXPECT_STREQ(csSQL.pszGet(), c.sql);
  }
  p->nRelease();
}

TEST(ConnectionNames, TableNamesDecomposeIntoTheirParts) {
  struct Case {
    const wchar_t* name;
    const wchar_t *first, *second, *table;
  };
  // A name with one part fills only the table; with more than three parts the first two dots
  // divide and the rest stays in the table, so "a.b.c.d" gives a, b and "c.d". Blanks around parts
  // are trimmed.
  const Case cases[] = {{L"t", L"", L"", L"t"},
                        {L" o . t ", L"", L"o", L"t"},
                        {L"a.b.c.d", L"a", L"b", L"c.d"}};
  for (const Case& c : cases) {
    CTString a(L"x"), b(L"x"), t(L"x");
    CNAConnectionDescription::DecomposeTableName(&a, &b, &t, c.name);
    EXPECT_STREQ(a.pszGet(), c.first);
    EXPECT_STREQ(b.pszGet(), c.second);
    EXPECT_STREQ(t.pszGet(), c.table);
  }
}

TEST(ConnectionNames, ProviderTextsHideTheirPasswords) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // The value of a Password or pwd keyword becomes five stars whatever its length, even when
  // empty, and the blanks after it go too; a keyword that appears only inside another's value, as
  // in "Note=password=x", is left alone.
  const Case cases[] = {
      {L"Driver=x;Password=Secret1;Port=1", L"Driver=x;Password=*****;Port=1"},
      {L" pwd = Secret1 ", L" pwd =*****"},
      {L"PASSWORD=;A=b", L"PASSWORD=*****;A=b"},
      {L"Note=password=x", L"Note=password=x"},
      {L"A=b", L"A=b"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.in)));
    CTString cs;
    SqlDialect_MaskProvider(&cs, c.in);
    EXPECT_STREQ(cs.pszGet(), c.out);
  }
  CTString cs;
  // A null provider text is written as NULL, like the absent provider in the connection string.
  SqlDialect_MaskProvider(&cs, nullptr);
  EXPECT_STREQ(cs.pszGet(), L"NULL");
}

TEST(ConnectionNames, ALockingClauseFollowsTheQuerysLastCodeWhateverEndsTheText) {
  // A comment, a ";" or blanks at the end never take the clause in.
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // The clause goes right after the last code: trailing comments, semicolons and blanks are
  // dropped, while comments before that point stay. A "--" ending the text counts as a comment,
  // but "5--1" is code; an unclosed plain comment at the end is dropped; text inside quotes is
  // never read as a comment or an end.
  const Case cases[] = {
      {L"SELECT * FROM t WHERE id = 1", L"SELECT * FROM t WHERE id = 1 FOR UPDATE"},
      {L"SELECT * FROM t WHERE id = 1 -- lock row 1", L"SELECT * FROM t WHERE id = 1 FOR UPDATE"},
      {L"SELECT * FROM t WHERE id = 1 # lock", L"SELECT * FROM t WHERE id = 1 FOR UPDATE"},
      {L"SELECT * FROM t WHERE id = 1--", L"SELECT * FROM t WHERE id = 1 FOR UPDATE"},
      {L"SELECT * FROM t WHERE id = 1;", L"SELECT * FROM t WHERE id = 1 FOR UPDATE"},
      {L"SELECT * FROM t WHERE id = 1 ; -- done\n ;\n", L"SELECT * FROM t WHERE id = 1 FOR UPDATE"},
      {L"SELECT * FROM t WHERE id = 1 /* lock", L"SELECT * FROM t WHERE id = 1 FOR UPDATE"},
      {L"SELECT * FROM t /* it's */ WHERE id = 1 /* x */", L"SELECT * FROM t /* it's */ WHERE id = 1 FOR UPDATE"},
      {L"SELECT * FROM t -- a\nWHERE id = 1\n", L"SELECT * FROM t -- a\nWHERE id = 1 FOR UPDATE"},
      // Code inside a comment is code: the clause follows it.
      {L"SELECT /*!40001 SQL_NO_CACHE */ * FROM t", L"SELECT /*!40001 SQL_NO_CACHE */ * FROM t FOR UPDATE"},
      {L"SELECT * FROM t /*M!100000 WHERE id = 1 */ -- x", L"SELECT * FROM t /*M!100000 WHERE id = 1 */ FOR UPDATE"},
      // Signs and quotes that only look like a comment or an end.
      {L"SELECT 5--1 FROM t", L"SELECT 5--1 FROM t FOR UPDATE"},
      {L"SELECT * FROM t WHERE v = '-- ;#'", L"SELECT * FROM t WHERE v = '-- ;#' FOR UPDATE"},
      {L"SELECT * FROM `a -- ;` WHERE v = \"#\"", L"SELECT * FROM `a -- ;` WHERE v = \"#\" FOR UPDATE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.in)));
    // The output starts as "old" so each row shows it fully replaced, not appended to.
    CTString cs(L"old");
    EXPECT_TRUE(SqlDialect_bLockingQuery(&cs, c.in));
    EXPECT_STREQ(cs.pszGet(), c.out);
  }
}

TEST(ConnectionNames, ALockingClauseThatMightNotLockWhatTheQueryReadsIsRefused) {
  const wchar_t* const cases[] = {
      L"",
      L"  -- nothing\n",
      L";",
      L"SELECT 1 FROM t; SELECT * FROM u",      // it would lock the second only
      L"SELECT * FROM t WHERE v = 'open",       // it would go into the literal
      L"SELECT * FROM `t",
      L"SELECT * FROM t /*!50000 WHERE id = 1",  // code inside a comment left open
      L"SELECT * FROM t /*M! WHERE id = 1 -- */",
      L"SELECT * FROM t /*! /*!1 */ */",
      L"SELECT * FROM t WHERE id = 1 */",
      L"SELECT 1 FROM t /*!50000 ; SELECT * FROM u */",
      // The readings of backslashes or of "..." disagree on where the
      // literal ends: one of them would read the clause inside a comment.
      L"SELECT * FROM t WHERE v = 'a\\' -- '",
      L"SELECT * FROM t WHERE v = \"a\\\" -- \"",
  };
  for (const wchar_t* pszQuery : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(pszQuery)));
    CTString cs(L"old");
    EXPECT_FALSE(SqlDialect_bLockingQuery(&cs, pszQuery));
    EXPECT_STREQ(cs.pszGet(), L"");
  }
  CTString cs(L"old");
  EXPECT_FALSE(SqlDialect_bLockingQuery(&cs, nullptr));
  EXPECT_STREQ(cs.pszGet(), L"");
}

TEST_F(ConnectionDescriptionTest, NativeInformationListsTheParametersButNeverThePassword) {
  // The password appears both in the provider text and in m_host.password, so the dump must hide
  // it in both places.
  m_host.provider = L"Driver=x;Password=Secret1";
  m_host.user = L"bob";
  m_host.password = L"Secret1";
  m_host.dataSource = L"127.0.0.1";
  m_host.defaultDatabase = L"kqtest";
  CMySQLConnection* p = Make(L"KQ Lock Timeout=9;KQ Cursor Location=Server;KQ RECORD LOCK=tag");
  CNAError clError;
  // The connection is passed in with the error, so StringDump lists its parameters: the masked
  // provider, user, data source, default database and the KQ values Server, tag and 9.
  clError.AddError(eNA_ERRORTYPE(0), kNAFileConnection, 99, p, 8u);
  CTString csDump = clError.StringDump();
  std::wstring dump = csDump.pszGet();
  EXPECT_EQ(dump.find(L"Secret1"), std::wstring::npos) << csDump.pszGet();
  for (const wchar_t* want : {L"Driver=x;Password=*****", L"bob", L"127.0.0.1", L"kqtest",
                              L"Server", L"tag", L"9"})
    EXPECT_NE(dump.find(want), std::wstring::npos) << "missing " << testing::PrintToString(
                                                          std::wstring(want));
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, NullServerTextsReadAsNULLInTheNativeInformation) {
  // No extended text is given and m_host texts are left unset, so the dump must still show NULL
  // for them.
  CMySQLConnection* p = Make(nullptr);
  CNAError clError;
  clError.AddError(eNA_ERRORTYPE(0), kNAFileConnection, 99, p, 8u);
  std::wstring dump = clError.StringDump().pszGet();
  EXPECT_NE(dump.find(L"NULL"), std::wstring::npos);
  p->nRelease();
}

TEST_F(ConnectionDescriptionTest, AClientLibraryOtherThanTheLoadedOneIsRefused) {
  // The loaded library path is held in a static of the base, so it is set here and reset at the
  // end of the test, or it would stay set for later tests in the same program.
  CNAConnectionDescription::m_csClientLibrary = L"/usr/lib/i386-linux-gnu/libmariadb.so.3";
  struct Case {
    const wchar_t* wanted;
    int ok;
  };
  // A wanted library passes when empty, when it is the loaded path with letter case ignored, or
  // when it is just the loaded file name; another directory or another file name is refused with
  // user error 74.
  const Case cases[] = {{L"", 1},
                        {L"/USR/lib/i386-linux-gnu/libmariadb.so.3", 1},
                        {L"libmariadb.so.3", 1},
                        {L"/opt/libmariadb.so.3", 0},
                        {L"libmysqlclient.so", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.wanted)));
    std::wstring extended = std::wstring(L"KQ CLIENT LIBRARY=") + c.wanted;
    CMySQLConnection* p = Make(extended.c_str());
    CNAError clError;
    EXPECT_EQ(p->_bCheckClientLibraryWanted(&clError), c.ok);
    EXPECT_EQ(clError.nGetUserErrorCode(), c.ok ? 0u : 74u);
    p->nRelease();
  }
  CNAConnectionDescription::g_ResetClientLibraryInfo();
}

}  // namespace
}  // namespace kqtest

namespace kqtest {
namespace {
// A character the session's 8-bit code page lacks would reach the server
// as "?": the literal is refused with user error 44 naming it.
TEST_F(ConnectionDescriptionTest, ALiteralTheSessionsCodePageCannotHoldIsRefused) {
  CMySQLConnection* p = Make(L"");
  // A connection never opened writes in code page 1252; the rows below depend on that.
  ASSERT_EQ(p->nGetLanguageCodePage(), 1252) << "a connection not opened writes in 1252";
  struct Case {
    std::wstring text;
    bool ok;
  };
  // "café €" fits in code page 1252; the CJK character and the Greek capital delta have no place
  // in it, so they must be refused.
  const Case cases[] = {{L"caf\u00e9 \u20ac", true}, {L"\u4e2d", false}, {L"a\u0394b", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    CNAError clError;
    CTStringConcatAW clOut;
    // The wide text goes in as raw bytes, its length in bytes being the character count times
    // sizeof(wchar_t).
    const int bDone = p->_bEscapeString(&clError, &clOut, 16,
                                        reinterpret_cast<unsigned char*>(const_cast<wchar_t*>(
                                            c.text.c_str())),
                                        static_cast<unsigned int>(c.text.size() * sizeof(wchar_t)));
    EXPECT_EQ(bDone != 0, c.ok);
    if (!c.ok) {
      EXPECT_EQ(clError.nGetUserErrorCode(), 44u);
      // The error text must name the session's code page, 1252, as well as carry user error 44.
      EXPECT_NE(std::wstring(clError.pszGetError()).find(L"1252"), std::wstring::npos)
          << clError.pszGetError();
    }
  }
  p->nRelease();
}
}  // namespace
}  // namespace kqtest
