// Table names and file objects as the server uses them, through the stand-in
// host and the loaded kq230maria.so, against the throwaway MariaDB server:
//   - a table reached by a qualified or backquoted name ("db.table",
//     "`db`.`table`", "`t.x`" for a table whose own name holds a dot, a
//     doubled backquote, a table of another database) is described, found to
//     exist and read from that table and no other;
//   - a name that reads no way or two ways (a backquote without its pair, an
//     empty part, too many parts) is refused with user error 88 before
//     anything reaches the server;
//   - one file object of a context (one data identifier) answers only for
//     the table that opened it: another table gets an error, never the
//     first table's rows;
//   - a position saved on an unknown item is user error 6, as a read of it;
//   - kqhost, the stand-in server, does the same on its standard input.
//
// Every table's ids lie in a range of its own (101.., 201.., ...), and a
// table with an INT primary key numbers its records by that key, so the
// record number of the first row tells which table a read came from.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kq230/data_source_description_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/parse_direction.h"
#include "kq230/table_types.h"
#include "tests/host/kqhost_files.h"
#include "tests/host/native_access_fixture.h"
#include "tests/mariadb/client_library.h"

namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

using kq230::test_support::Quoted;

class TableNames : public kqtest::NativeAccessTest {
 protected:
  void SetUp() override {
    NativeAccessTest::SetUp();
    if (HasFatalFailure()) return;
    m_p = "kqn" + std::to_string(getpid()) + "_";
    m_otherDb = "kqnames_" + std::to_string(getpid());
    const std::string db = "`" + m_stFacts.strDatabase + "`.";
    const std::string odb = "`" + m_otherDb + "`.";
    std::string sql = "CREATE DATABASE IF NOT EXISTS `" + m_otherDb + "`;";
    for (const char* pszUser : {"'kqtest'@'localhost'", "'kqtest'@'127.0.0.1'"})
      sql += "GRANT ALL PRIVILEGES ON `" + m_otherDb + "`.* TO " + pszUser + ";";
    // The same name in two databases: the database part decides.
    sql += Make(db + "`" + m_p + "one`", 101) + Make(odb + "`" + m_p + "one`", 401) +
           Make(db + "`" + m_p + "t.x`", 201) + Make(db + "`" + m_p + "a``b`", 301);
    ASSERT_TRUE(bRunAsRoot(sql));
    m_bMade = true;
    m_piHost = NewConnection(CStandInConnection::ROUTE_TCP);
    ASSERT_EQ(m_piDriver->bOpenConnection(m_piHost), 1) << LastError();
  }

  void TearDown() override {
    if (m_piHost != nullptr) {
      if (m_piDriver != nullptr) {
        EXPECT_EQ(m_piDriver->bCloseConnection(m_piHost), 1);
      }
      m_piHost->nExternalRelease();
    }
    if (m_bMade) {
      const std::string db = "`" + m_stFacts.strDatabase + "`.";
      EXPECT_TRUE(bRunAsRoot("DROP TABLE IF EXISTS " + db + "`" + m_p + "one`, " + db + "`" +
                             m_p + "t.x`, " + db + "`" + m_p + "a``b`; DROP DATABASE IF EXISTS `" +
                             m_otherDb + "`;"));
    }
    NativeAccessTest::TearDown();
  }

  // Two rows, ids nFirst and nFirst + 1.
  static std::string Make(const std::string& strTable, int nFirst) {
    return "DROP TABLE IF EXISTS " + strTable + "; CREATE TABLE " + strTable +
           " (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB; INSERT INTO " + strTable +
           " VALUES (" + std::to_string(nFirst) + ", 'a'), (" + std::to_string(nFirst + 1) +
           ", 'b');";
  }

  bool bRunAsRoot(const std::string& sql) {
    const std::string command = "mariadb --no-defaults --protocol=socket --socket=" +
                                Quoted(m_stFacts.strSocket) + " --user=root --batch";
    std::FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) return false;
    std::fwrite(sql.data(), 1, sql.size(), pipe);
    return pclose(pipe) == 0;
  }

  unsigned int LastCode() { return m_piDriver->piGetLastError()->dwGetErrorId(); }
  static unsigned int TableCode(INATable* piTable, INAContext* piContext) {
    return piTable->piGetLastError(piContext)->dwGetErrorId();
  }
  static std::string TableError(INATable* piTable, INAContext* piContext) {
    return Narrow(piTable->piGetLastError(piContext)->pszGetError());
  }

  // The table object of a name, as the server gets it (description, then
  // table object); null with the driver's error.
  struct Opened {
    INADataSourceDescription* piSource = nullptr;
    INATable* piTable = nullptr;
  };
  Opened Get(const std::wstring& strName) {
    Opened o;
    o.piSource = m_piDriver->piGetTableDesc(strName.c_str(), m_piHost);
    if (o.piSource != nullptr) o.piTable = m_piDriver->piGetTable(m_piHost, o.piSource);
    return o;
  }
  static void Release(Opened* p) {
    if (p->piTable != nullptr) p->piTable->nExternalRelease();
    if (p->piSource != nullptr) p->piSource->nExternalRelease();
    *p = Opened();
  }

  // Reads the first (or next) row by id; its record number, which is the
  // row's id; -1 with the table's error when the read fails.
  static long long Read(INATable* piTable, INAContext* piContext,
                        eNA_PARSEDIRECTION eDirection = NA_PARSE_FIRST) {
    eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
    if (!piTable->bHLitxxx(piContext, L"id", eDirection, 0, NA_LOCK_DEFAULT, &eLock, 0)) return -1;
    return piTable->llGetRecNum(piContext);
  }

  std::string m_p;
  std::string m_otherDb;
  bool m_bMade = false;
  CStandInConnection* m_piHost = nullptr;
};

TEST_F(TableNames, QualifiedAndQuotedNamesReachTheTableTheyName) {
  const std::wstring p = Widen(m_p);
  const std::wstring db = Widen(m_stFacts.strDatabase);
  const std::wstring odb = Widen(m_otherDb);
  struct Case {
    std::wstring name;
    long long llFirst;  // the first id of the table meant
  };
  const Case cases[] = {
      {p + L"one", 101},
      {db + L"." + p + L"one", 101},
      {L"`" + db + L"`.`" + p + L"one`", 101},
      {L"`" + p + L"one`", 101},
      {L" " + db + L" . " + p + L"one ", 101},
      {L"`" + p + L"t.x`", 201},
      {db + L".`" + p + L"t.x`", 201},
      {L"`" + p + L"a``b`", 301},
      {p + L"a`b", 301},
      {odb + L"." + p + L"one", 401},
      {L"`" + odb + L"`.`" + p + L"one`", 401},
  };
  int nContext = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name.c_str()));
    int bExists = -1;
    EXPECT_EQ(m_piDriver->bTableExists(&bExists, c.name.c_str(), m_piHost), 1) << LastError();
    EXPECT_EQ(bExists, 1);
    Opened o = Get(c.name);
    ASSERT_NE(o.piTable, nullptr) << LastError();
    EXPECT_EQ(o.piSource->nGetNumItems(), 2);
    CStandInContext clContext(++nContext, 1);
    ASSERT_EQ(o.piTable->bHOuvre(&clContext, _eNA_ACCESS(0), nullptr), 1)
        << TableError(o.piTable, &clContext);
    EXPECT_EQ(Read(o.piTable, &clContext), c.llFirst) << TableError(o.piTable, &clContext);
    EXPECT_EQ(Read(o.piTable, &clContext, NA_PARSE_NEXT), c.llFirst + 1);
    EXPECT_EQ(o.piTable->bHFerme(&clContext), 1);
    Release(&o);
  }
}

TEST_F(TableNames, NamesThatCannotBeReadOneWayAreRefusedBeforeAnythingIsSent) {
  const std::wstring p = Widen(m_p);
  const std::wstring db = Widen(m_stFacts.strDatabase);
  const std::wstring aNames[] = {
      L"`" + p + L"one",                     // never closed
      L"`" + db + L"`.`" + p + L"one",       // the table part never closed
      L"`" + p + L"one`x",                   // text after the closing quote
      db + L".",                             // no table
      L"." + p + L"one",                     // no database
      L"",                                   // nothing
      L"``",                                 // an empty quoted name
      L"def." + db + L"." + p + L"one",      // more than database and table
  };
  for (const std::wstring& strName : aNames) {
    SCOPED_TRACE(Narrow(strName.c_str()));
    EXPECT_EQ(m_piDriver->piGetTableDesc(strName.c_str(), m_piHost), nullptr);
    EXPECT_EQ(LastCode(), 88u) << LastError();
    // The driver's own refusal (its code as the native one), no server's.
    EXPECT_NE(LastError().find("EIT_NATIVECODE : <88>"), std::string::npos) << LastError();
    int bExists = -1;
    EXPECT_EQ(m_piDriver->bTableExists(&bExists, strName.c_str(), m_piHost), 0);
    EXPECT_EQ(bExists, 0);
    EXPECT_EQ(LastCode(), 88u) << LastError();
  }
}

TEST_F(TableNames, AFileObjectAnswersOnlyForTheTableThatOpenedIt) {
  Opened a = Get(Widen(m_p) + L"one");
  Opened b = Get(L"`" + Widen(m_p) + L"a``b`");
  ASSERT_NE(a.piTable, nullptr) << LastError();
  ASSERT_NE(b.piTable, nullptr) << LastError();
  CStandInContext clContext(7, 1);
  ASSERT_EQ(a.piTable->bHOuvre(&clContext, _eNA_ACCESS(0), nullptr), 1);
  EXPECT_EQ(Read(a.piTable, &clContext), 101);
  // The same file object for another table: refused, and no read of b
  // comes back with a's rows.
  EXPECT_EQ(b.piTable->bHOuvre(&clContext, _eNA_ACCESS(0), nullptr), 0);
  EXPECT_EQ(TableCode(b.piTable, &clContext), 89u) << TableError(b.piTable, &clContext);
  EXPECT_EQ(Read(b.piTable, &clContext), -1);
  EXPECT_EQ(TableCode(b.piTable, &clContext), 19u) << TableError(b.piTable, &clContext);
  EXPECT_EQ(b.piTable->llGetRecNum(&clContext), 0);
  // b's close leaves a's browse alone.
  EXPECT_EQ(b.piTable->bHFerme(&clContext), 1);
  EXPECT_EQ(Read(a.piTable, &clContext, NA_PARSE_NEXT), 102);
  // Once a let the file object go, b may have it.
  EXPECT_EQ(a.piTable->bHFerme(&clContext), 1);
  ASSERT_EQ(b.piTable->bHOuvre(&clContext, _eNA_ACCESS(0), nullptr), 1)
      << TableError(b.piTable, &clContext);
  EXPECT_EQ(Read(b.piTable, &clContext), 301);
  EXPECT_EQ(Read(a.piTable, &clContext), -1);
  EXPECT_EQ(b.piTable->bHFerme(&clContext), 1);
  Release(&a);
  Release(&b);
}

TEST_F(TableNames, ATableDroppedUnclosedGivesItsFileObjectToTheNextTable) {
  Opened a = Get(Widen(m_p) + L"one");
  ASSERT_NE(a.piTable, nullptr) << LastError();
  CStandInContext clContext(8, 1);
  ASSERT_EQ(a.piTable->bHOuvre(&clContext, _eNA_ACCESS(0), nullptr), 1);
  EXPECT_EQ(Read(a.piTable, &clContext), 101);
  // The server lets the table object go without closing it.
  Release(&a);
  Opened b = Get(L"`" + Widen(m_p) + L"t.x`");
  ASSERT_NE(b.piTable, nullptr) << LastError();
  ASSERT_EQ(b.piTable->bHOuvre(&clContext, _eNA_ACCESS(0), nullptr), 1)
      << TableError(b.piTable, &clContext);
  EXPECT_EQ(Read(b.piTable, &clContext), 201) << TableError(b.piTable, &clContext);
  EXPECT_EQ(Read(b.piTable, &clContext, NA_PARSE_NEXT), 202);
  EXPECT_EQ(b.piTable->bHFerme(&clContext), 1);
  Release(&b);
}

TEST_F(TableNames, SavingThePositionOfAnUnknownItemIsUserErrorSixLikeItsReads) {
  Opened a = Get(Widen(m_p) + L"one");
  ASSERT_NE(a.piTable, nullptr) << LastError();
  CStandInContext clContext(9, 1);
  ASSERT_EQ(a.piTable->bHOuvre(&clContext, _eNA_ACCESS(0), nullptr), 1);
  EXPECT_EQ(Read(a.piTable, &clContext), 101);
  eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
  EXPECT_EQ(a.piTable->bHLitxxx(&clContext, L"nosuchitem", NA_PARSE_FIRST, 0, NA_LOCK_DEFAULT,
                                &eLock, 0),
            0);
  EXPECT_EQ(TableCode(a.piTable, &clContext), 6u);
  int nPosition = -1;
  EXPECT_EQ(a.piTable->bHSauvePosition(&clContext, L"nosuchitem", &nPosition, 0), 0);
  EXPECT_EQ(TableCode(a.piTable, &clContext), 6u) << TableError(a.piTable, &clContext);
  EXPECT_EQ(nPosition, 0);
  // The refused save took no number: the first position saved is 1.
  EXPECT_EQ(a.piTable->bHSauvePosition(&clContext, L"id", &nPosition, 0), 1);
  EXPECT_EQ(nPosition, 1);
  EXPECT_EQ(a.piTable->bHFerme(&clContext), 1);
  Release(&a);
}

// kqhost browse with the commands on its standard input; its standard
// output, *pnStatus its exit status.
std::string Kqhost(const std::string& strCommands, int* pnStatus) {
  char szDir[] = "/tmp/kqnames.XXXXXX";
  if (mkdtemp(szDir) == nullptr) return "no temporary directory";
  const std::string strDir = szDir;
  {
    std::ofstream in(strDir + "/in", std::ios::binary);
    in << strCommands;
  }
  const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
  const std::string strEnv = pszEnv != nullptr && *pszEnv != 0 ? pszEnv : KQ_DEFAULT_MARIADB_ENV;
  const std::string strCommand = std::string(KQ_RUNNER_COMMAND) + " " + Quoted(KQ_KQHOST_PATH) +
                                 " browse --env " + Quoted(strEnv) + " <" +
                                 Quoted(strDir + "/in") + " >" + Quoted(strDir + "/out") +
                                 " 2>/dev/null";
  const int nRaw = std::system(strCommand.c_str());
  *pnStatus = WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1;
  std::ifstream out(strDir + "/out", std::ios::binary);
  std::ostringstream text;
  text << out.rdbuf();
  std::system(("rm -rf " + Quoted(strDir)).c_str());
  return text.str();
}

TEST_F(TableNames, KqhostOpensQualifiedNamesAndGivesEachTableItsOwnFileObject) {
  // kqhost prints a row as the mariadb client does: id, TAB, v.
  const std::string strOne = m_stFacts.strDatabase + "." + m_p + "one";
  int nStatus = 0;
  const std::string strOut =
      Kqhost("open " + strOne + "\nfirst id\nopen `" + m_p + "a``b`\nfirst id\nnext id\nopen " +
                 strOne + "\nfirst id\nopen " + m_otherDb + "." + m_p +
                 "one\nlast id\nsave nosuchitem\nsave id\n",
             &nStatus);
  EXPECT_EQ(strOut,
            "101\ta\n"
            "301\ta\n"
            "302\tb\n"
            "101\ta\n"
            "402\tb\n"
            "error 6 6: The item nosuchitem does not exist in the data source.\n"
            "1\n");
  EXPECT_NE(nStatus, 0) << "the failed save fails the run";
}

}  // namespace
