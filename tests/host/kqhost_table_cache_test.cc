// The table cache through kqhost, against the fixture's server: browses
// that end in "cache" (read flag 0x2000) read one table once and
// then browse it in memory; every browse, by every item and both ways, must
// print what the mariadb client prints for `ORDER BY item, id` (DESC both),
// and every seek on the cache what the same seek prints on the server.
//
// The table is made once for the program (10,000 rows; the browses of
// every item make one of 50,000): integers, decimals, dates, binaries, a
// _bin text, a general_ci text of an ASCII and Latin-1 corpus, every one
// nullable with NULLs and duplicates. The seeks of texts near one another
// and of dates by their first digits make small tables of their own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/server_env.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kq230::test_support::MariadbServer;
using kq230::test_support::Quoted;
using kq230::test_support::ReadFile;
using kq230::test_support::RunClient;
using kq230::test_support::WriteFile;

// The table of every test: windows, duplicates and NULLs of every item.
constexpr int kTableRows = 10000;
// The browses of every item: a load of many more windows.
constexpr int kBigTableRows = 50000;

// The SQL that makes the table of nRows rows.
std::string TableSql(const std::string& strTable, int nRows) {
  return "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
         " (id INT PRIMARY KEY, i INT NULL, dc DECIMAL(12,3) NULL, dt DATE NULL,"
         " bn VARBINARY(8) NULL, tb VARCHAR(12) COLLATE utf8mb4_bin NULL,"
         " tg VARCHAR(12) COLLATE utf8mb4_general_ci NULL) CHARACTER SET utf8mb4;\n"
         "INSERT INTO " + strTable + " SELECT seq,"
         " IF(seq%13=0,NULL,CAST((seq*7919)%1000 AS SIGNED) - 500),"
         " IF(seq%11=0,NULL,CAST((seq*104729)%100000 AS SIGNED)/1000 - 50),"
         " IF(seq%17=0,NULL,DATE_ADD('1990-01-01', INTERVAL (seq*31)%20000 DAY)),"
         " IF(seq%19=0,NULL,CAST(CONCAT(CHAR((seq*37)%256),"
         "   IF(seq%3=0,'',CHAR((seq*7)%256))) AS BINARY)),"
         " IF(seq%23=0,NULL,CONCAT(ELT(1+seq%10,'a','B','b','ab','A','\xC3\xA9','E','e',"
         "   '\xC3\x9F','s'), seq%7)),"
         " IF(seq%29=0,NULL,CONCAT(ELT(1+seq%16,'abc','ABC','\xC3\xA0" "bc','Abd','\xC3\xA9','e',"
         "   'E','\xC3\x9F','ss','Zo\xC3\xAB','zoe','\xC3\xB1','n','\xC3\x91','x y','x'),"
         "   IF(seq%5=0,'',seq%3)))"
         " FROM seq_1_to_" + std::to_string(nRows) + ";\n";
}

class KqhostTableCacheTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_table = "kqhost_tcache_" + std::to_string(getpid());
    std::string strError;
    s_bServer = kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &s_server, &strError);
    if (!s_bServer) {
      s_why = strError;
      return;
    }
    char szDir[] = "/tmp/kqhost_tcache.XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
      s_bServer = false;
      s_why = "no temporary directory";
      return;
    }
    s_dir = szDir;
    const std::string strCreate = TableSql(s_table, kTableRows);
    int nStatus = 0;
    const std::string strOut = Client(strCreate, &nStatus);
    if (nStatus != 0) {
      s_bServer = false;
      s_why = "the table could not be made: " + strOut;
    }
  }

  static void TearDownTestSuite() {
    if (s_bServer) {
      int nStatus = 0;
      Client("DROP TABLE IF EXISTS " + s_table + ";\n", &nStatus);
    }
    if (!s_dir.empty()) std::system(("rm -rf " + Quoted(s_dir)).c_str());
    std::string().swap(s_dir);
    std::string().swap(s_why);
    std::string().swap(s_table);
    MariadbServer stEmpty;
    std::swap(s_server, stEmpty);
    s_bServer = false;
  }

  void SetUp() override { ASSERT_TRUE(s_bServer) << "no server: " << s_why; }

  static std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(s_server.socket, s_server.database, s_dir, strSql, pnStatus);
  }
  static std::string Rows(const std::string& strSelect) {
    int nStatus = 0;
    const std::string strOut = Client(strSelect + ";\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strSelect << ": " << strOut;
    return strOut;
  }
  // kqhost browse on the table with these commands after "open"; its
  // standard output.
  static std::string Kqhost(const std::string& strCommands, int* pnStatus,
                            const std::string& strTable = s_table) {
    return kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, s_dir},
        "open " + strTable + "\n" + strCommands, "", pnStatus);
  }
  static bool bHasError(const std::string& strOut) {
    return std::regex_search(strOut, std::regex("(^|\n)error "));
  }

  static bool s_bServer;
  static std::string s_why;
  static MariadbServer s_server;
  static std::string s_dir;
  static std::string s_table;
};

bool KqhostTableCacheTest::s_bServer = false;
std::string KqhostTableCacheTest::s_why;
MariadbServer KqhostTableCacheTest::s_server;
std::string KqhostTableCacheTest::s_dir;
std::string KqhostTableCacheTest::s_table;

TEST_F(KqhostTableCacheTest, BrowsesByEveryItemBothWaysEqualTheServersOrderByItemAndKey) {
  const std::string strTable = s_table + "_big";
  int nMade = 0;
  const std::string strMade = Client(TableSql(strTable, kBigTableRows), &nMade);
  ASSERT_EQ(nMade, 0) << strMade;
  // One program, one load: each item's index is made at its first browse.
  std::string strCommands;
  std::string strExpected;
  for (const char* pszItem : {"id", "i", "dc", "dt", "bn", "tb", "tg"}) {
    const std::string strItem(pszItem);
    strCommands += "all " + strItem + " cache\nallback " + strItem + " cache\n";
    const std::string strKey = strItem == "id" ? "" : ", id";
    const std::string strKeyDesc = strItem == "id" ? "" : ", id DESC";
    strExpected += Rows("SELECT * FROM " + strTable + " ORDER BY " + strItem + strKey) +
                   "out of range\n" +
                   Rows("SELECT * FROM " + strTable + " ORDER BY " + strItem + " DESC" + strKeyDesc) +
                   "out of range\n";
  }
  int nStatus = 0;
  const std::string strOut = Kqhost(strCommands, &nStatus, strTable);
  EXPECT_FALSE(bHasError(strOut)) << strOut.substr(0, 2000);
  EXPECT_TRUE(strOut == strExpected) << "kqhost printed " << strOut.size() << " bytes, the client "
                                     << strExpected.size();
  EXPECT_EQ(nStatus, 0);
  Client("DROP TABLE IF EXISTS " + strTable + ";\n", &nMade);
}

// The same commands with and without "cache" after each: the cache must
// print what the server's browse prints.
std::string WithCache(const std::string& strCommands) {
  std::string strOut;
  size_t n = 0;
  while (n < strCommands.size()) {
    const size_t nEnd = strCommands.find('\n', n);
    strOut += strCommands.substr(n, nEnd - n) + " cache\n";
    n = nEnd + 1;
  }
  return strOut;
}

TEST_F(KqhostTableCacheTest, SeeksOnTheCacheFindAndMoveAsOnTheServer) {
  struct Case {
    const char* name;
    const char* commands;
  };
  const Case cases[] = {
      {"exact integer", "seekexact i 0\nnext i\nnext i\nprev i\nprev i\nprev i\n"},
      {"exact integer not held", "seekexact i 100000\nprev i\n"},
      {"exact general_ci text, case and accents aside",
       "seekexact tg e\nnext tg\nnext tg\nprev tg\nprev tg\n"},
      {"generic general_ci text", "seek tg zo\nnext tg\nnext tg\nprev tg\nprev tg\n"},
      {"generic text of a Latin-1 letter", "seek tg \xC3\xB1\nnext tg\nprev tg\nprev tg\n"},
      {"generic _bin text", "seek tb b\nnext tb\nprev tb\nprev tb\n"},
      {"generic text found nowhere", "seek tg q\nnext tg\nprev tg\n"},
      {"generic text past the last", "seek tg zzz\nprev tg\n"},
      {"exact date", "seekexact dt 20000105\nnext dt\nprev dt\n"},
      {"items switched mid-browse",
       "first tg\nnext tg\nfirst i\nnext tg\nnext i\nlast dc\nprev tg\nprev dc\n"},
  };
  // All cases in one program each way: one load of the cache.
  std::string strCommands;
  for (const Case& c : cases) strCommands += std::string("echo ") + c.name + "\n" + c.commands;
  std::string strCached;
  for (const Case& c : cases)
    strCached += std::string("echo ") + c.name + "\n" + WithCache(c.commands);
  int nStatus = 0;
  const std::string strServer = Kqhost(strCommands, &nStatus);
  ASSERT_FALSE(bHasError(strServer)) << strServer;
  EXPECT_EQ(nStatus, 0);
  const std::string strCache = Kqhost(strCached, &nStatus);
  EXPECT_EQ(strCache, strServer);
  EXPECT_EQ(nStatus, 0);
  EXPECT_NE(strServer.find("\nfound\n"), std::string::npos);
  EXPECT_NE(strServer.find("\nnot found\n"), std::string::npos);
}

// The output of the same lines on the server and on the cache, case by
// case ("echo @@ NAME" before each case's lines).
void ExpectCasesAlike(const std::string& strServer, const std::string& strCache) {
  auto Cases = [](const std::string& strOut) {
    std::vector<std::string> aParts;
    for (size_t n = strOut.find("@@ "); n != std::string::npos;) {
      const size_t nNext = strOut.find("@@ ", n + 3);
      aParts.push_back(strOut.substr(n, nNext == std::string::npos ? nNext : nNext - n));
      n = nNext;
    }
    return aParts;
  };
  const std::vector<std::string> aServer = Cases(strServer);
  const std::vector<std::string> aCache = Cases(strCache);
  ASSERT_EQ(aCache.size(), aServer.size()) << strCache;
  for (size_t i = 0; i < aServer.size(); ++i) EXPECT_EQ(aCache[i], aServer[i]);
}

// Texts near one another: blanks and tabs after them, case and accents,
// values that fill the item (8 characters) and NULLs, in a _bin, a
// general_ci and a latin1_bin text and a binary, each row twice.
std::string NearTextsSql(const std::string& strTable) {
  std::string strRows;
  const char* apszValues[] = {"''",      "' '",        "'\\t'",     "'x'",        "'x '",
                              "'x\\t'",  "'x\\ty'",    "'X'",       "'x y'",      "'x \\ty'",
                              "'xa'",    "'\xC3\xA9'", "'E'",       "'e '",       "'abcdefgh'",
                              "'ABCDEFGH'", "'abcdefg'", "NULL"};
  int nId = 0;
  for (int nCopy = 0; nCopy < 2; ++nCopy) {
    for (const char* psz : apszValues) {
      if (nId > 0) strRows += ",";
      ++nId;
      strRows += "(" + std::to_string(nId) + "," + psz + "," + psz + "," + psz + "," + psz + ")";
    }
  }
  return "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
         " (id INT PRIMARY KEY, b VARCHAR(8) COLLATE utf8mb4_bin NULL,"
         " g VARCHAR(8) COLLATE utf8mb4_general_ci NULL,"
         " l VARCHAR(8) CHARACTER SET latin1 COLLATE latin1_bin NULL, vb VARBINARY(8) NULL)"
         " CHARACTER SET utf8mb4;\n"
         "INSERT INTO " + strTable + " VALUES " + strRows + ";\n";
}

TEST_F(KqhostTableCacheTest, TextSeeksOnTheCacheFindAndMoveAsOnTheServer) {
  const std::string strTable = s_table + "_near";
  int nMade = 0;
  const std::string strMade = Client(NearTextsSql(strTable), &nMade);
  ASSERT_EQ(nMade, 0) << strMade;
  struct Case {
    const char* name;
    const char* seek;
  };
  // Each case's seek, then moves on from it both ways.
  const Case cases[] = {
      // The empty text begins every text, and no NULL.
      {"generic empty text", "seek ITEM "},
      // The item holds 8 characters (bytes): the value must not be cut to them.
      {"exact text longer than the item", "seekexact ITEM abcdefghi"},
      {"generic text longer than the item", "seek ITEM abcdefghi"},
      {"exact text longer than the item, a tab past it", "seekexact ITEM abcdefgh\t\t"},
      {"generic text longer than the item, a tab past it", "seek ITEM abcdefgh\t\t"},
  };
  std::string strCommands, strCached;
  for (const char* pszItem : {"b", "g", "l", "vb"}) {
    for (const Case& c : cases) {
      std::string strSeek = c.seek;
      strSeek.replace(strSeek.find("ITEM"), 4, pszItem);
      const std::string strItem(pszItem);
      const std::string strLines = strSeek + "\nnext " + strItem + "\nnext " + strItem +
                                   "\nprev " + strItem + "\nprev " + strItem + "\nprev " +
                                   strItem + "\n";
      const std::string strName = std::string("echo @@ ") + pszItem + ": " + c.name + "\n";
      strCommands += strName + strLines;
      strCached += strName + WithCache(strLines);
    }
  }
  int nStatus = 0;
  const std::string strServer = Kqhost(strCommands, &nStatus, strTable);
  ASSERT_FALSE(bHasError(strServer)) << strServer;
  EXPECT_EQ(nStatus, 0);
  const std::string strCache = Kqhost(strCached, &nStatus, strTable);
  EXPECT_EQ(nStatus, 0);
  ExpectCasesAlike(strServer, strCache);
  EXPECT_NE(strServer.find("\nfound\n"), std::string::npos);
  EXPECT_NE(strServer.find("\nnot found\n"), std::string::npos);
  Client("DROP TABLE IF EXISTS " + strTable + ";\n", &nMade);
}

TEST_F(KqhostTableCacheTest, SeeksOfADateByItsFirstDigitsOnTheCacheFindAsOnTheServer) {
  const std::string strTable = s_table + "_dates";
  int nMade = 0;
  const std::string strMade = Client(
      "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
          " (id INT PRIMARY KEY, d DATE NULL, t DATETIME NULL);\nINSERT INTO " + strTable +
          " VALUES (1,'1999-12-31','1999-12-31 23:59:59'),(2,'2000-01-01','2000-01-01 00:00:00'),"
          "(3,'2000-01-02','2000-01-01 12:30:00'),(4,'2000-02-01','2000-01-02 00:00:00'),"
          "(5,'2000-10-01','2000-10-01 08:00:00'),(6,NULL,NULL),"
          "(7,'2001-01-01','2001-01-01 00:00:00'),"
          "(8,'2000-01-01','2000-01-01 12:30:00');\n",
      &nMade);
  ASSERT_EQ(nMade, 0) << strMade;
  struct Case {
    const char* name;
    const char* lines;
  };
  // The server reads a date by its first digits completed at its minimum:
  // an exact seek of a date finds that date, a generic seek every value
  // that begins with those digits.
  const Case cases[] = {
      {"generic year of a date", "seek d 2000\nnext d\nprev d\nprev d\n"},
      {"generic year and month of a date", "seek d 200001\nnext d\nnext d\n"},
      {"exact year of a date", "seekexact d 2000\nnext d\nprev d\nprev d\n"},
      {"generic year of a date-time", "seek t 2000\nnext t\nprev t\nprev t\n"},
      {"generic hour of a date-time", "seek t 20000101 12\nnext t\nprev t\n"},
  };
  std::string strCommands, strCached;
  for (const Case& c : cases) {
    strCommands += std::string("echo @@ ") + c.name + "\n" + c.lines;
    strCached += std::string("echo @@ ") + c.name + "\n" + WithCache(c.lines);
  }
  int nStatus = 0;
  const std::string strServer = Kqhost(strCommands, &nStatus, strTable);
  ASSERT_FALSE(bHasError(strServer)) << strServer;
  EXPECT_EQ(nStatus, 0);
  const std::string strCache = Kqhost(strCached, &nStatus, strTable);
  EXPECT_EQ(nStatus, 0);
  ExpectCasesAlike(strServer, strCache);
  EXPECT_NE(strServer.find("\nfound\n"), std::string::npos);
  Client("DROP TABLE IF EXISTS " + strTable + ";\n", &nMade);
}

TEST_F(KqhostTableCacheTest, SeeksOfDatesOffTheCalendarOnTheCacheFindAsOnTheServer) {
  // Year 0, and the dates whose month or day is 0 that MariaDB keeps.
  const std::string strTable = s_table + "_zero_dates";
  int nMade = 0;
  const std::string strMade = Client(
      "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
          " (id INT PRIMARY KEY, d DATE NULL, t DATETIME NULL);\nINSERT INTO " + strTable +
          " VALUES (1,'1999-12-31','1999-12-31 23:59:59'),(2,'2000-01-01','2000-01-01 00:00:00'),"
          "(3,'0000-00-00','0000-00-00 00:00:00'),(4,'0000-01-01','0000-01-01 10:00:00'),"
          "(5,NULL,NULL),(6,'0001-01-01','0001-01-01 00:00:00'),"
          "(7,'0000-00-01','0000-00-00 10:00:00'),(8,'2000-01-00','2000-01-00 00:00:00'),"
          "(9,'2000-00-00','2000-00-00 05:00:00');\n",
      &nMade);
  ASSERT_EQ(nMade, 0) << strMade;
  struct Case {
    const char* name;
    const char* lines;
  };
  // The server compares a date with NULL for the empty text: no row is
  // found, before or after it.
  const Case cases[] = {
      {"generic empty date", "seek d \nnext d\nprev d\nnext d\n"},
      {"exact empty date", "seekexact d \nprev d\nnext d\n"},
      {"empty date, then a browse from an end", "seek d \nlast d\nprev d\n"},
      {"empty date-time", "seek t \nnext t\nprev t\n"},
      {"generic year 0 of a date", "seek d 0000\nnext d\nnext d\nprev d\n"},
      {"exact year 0 of a date", "seekexact d 0000\nnext d\nprev d\n"},
      {"generic year 0 and a month 0 of a date", "seek d 000000\nnext d\n"},
      {"generic year 0 of a date-time", "seek t 0000\nnext t\nnext t\nprev t\n"},
      {"generic year 0 and a month 0 of a date-time", "seek t 000000\nnext t\n"},
      {"generic year 0 and an hour of a date-time", "seek t 00000101 1\nnext t\nprev t\n"},
      {"exact date whose day is 0", "seekexact d 20000100\nnext d\nprev d\nprev d\n"},
      {"exact date whose month is 0", "seekexact d 20000000\nnext d\nprev d\n"},
      {"generic whole date whose day is 0", "seek d 20000100\nnext d\n"},
      {"exact zero date", "seekexact d 00000000\nnext d\nprev d\n"},
  };
  std::string strCommands, strCached;
  for (const Case& c : cases) {
    strCommands += std::string("echo @@ ") + c.name + "\n" + c.lines;
    strCached += std::string("echo @@ ") + c.name + "\n" + WithCache(c.lines);
  }
  int nStatus = 0;
  const std::string strServer = Kqhost(strCommands, &nStatus, strTable);
  ASSERT_FALSE(bHasError(strServer)) << strServer;
  EXPECT_EQ(nStatus, 0);
  const std::string strCache = Kqhost(strCached, &nStatus, strTable);
  EXPECT_EQ(nStatus, 0);
  ExpectCasesAlike(strServer, strCache);
  // Year 0 is sought from its first day, not from year 10.
  EXPECT_NE(strServer.find("@@ generic year 0 of a date\n4\t0000-01-01\t0000-01-01 10:00:00\n"
                           "found\n6\t0001-01-01\t"),
            std::string::npos)
      << strServer;
  Client("DROP TABLE IF EXISTS " + strTable + ";\n", &nMade);
}

TEST_F(KqhostTableCacheTest, SeeksOfAYearByTwoDigitsFindThatYearOnTheServerAndTheCache) {
  // The server reads 1 to 99 compared with a YEAR as a year of two digits:
  // 1 is 2001, 99 is 1999.
  const std::string strTable = s_table + "_years";
  int nMade = 0;
  const std::string strMade = Client(
      "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
          " (id INT PRIMARY KEY, y YEAR NULL);\nINSERT INTO " + strTable +
          " VALUES (1,1990),(2,1999),(3,2001),(4,1999),(5,NULL),(6,2001),(7,2029),(8,0);\n",
      &nMade);
  ASSERT_EQ(nMade, 0) << strMade;
  struct Case {
    const char* name;
    const char* lines;
    const char* found;  // the row found first, as the client prints it
  };
  const Case cases[] = {
      {"exact 1", "seekexact y 1\nnext y\nnext y\nprev y\n", "3\t2001\nfound\n"},
      {"exact 99", "seekexact y 99\nnext y\nnext y\nprev y\n", "2\t1999\nfound\n"},
      {"generic 1", "seek y 1\nnext y\nprev y\n", "3\t2001\nfound\n"},
      {"generic 29", "seek y 29\nnext y\nprev y\n", "7\t2029\nfound\n"},
      {"exact 70, a year no row holds", "seekexact y 70\nnext y\nprev y\n",
       "1\t1990\nnot found\n"},
      {"exact 2001", "seekexact y 2001\nnext y\n", "3\t2001\nfound\n"},
  };
  std::string strCommands, strCached;
  for (const Case& c : cases) {
    strCommands += std::string("echo @@ ") + c.name + "\n" + c.lines;
    strCached += std::string("echo @@ ") + c.name + "\n" + WithCache(c.lines);
  }
  int nStatus = 0;
  const std::string strServer = Kqhost(strCommands, &nStatus, strTable);
  ASSERT_FALSE(bHasError(strServer)) << strServer;
  EXPECT_EQ(nStatus, 0);
  const std::string strCache = Kqhost(strCached, &nStatus, strTable);
  EXPECT_EQ(nStatus, 0);
  ExpectCasesAlike(strServer, strCache);
  for (const Case& c : cases)
    EXPECT_NE(strServer.find(std::string("@@ ") + c.name + "\n" + c.found), std::string::npos)
        << c.name << "\n" << strServer;
  Client("DROP TABLE IF EXISTS " + strTable + ";\n", &nMade);
}

TEST_F(KqhostTableCacheTest, ASeekOfAValueTheItemCannotHoldLeavesTheBrowseOnTheCacheWhereItStood) {
  // A date item's holder keeps any text; the server's SELECT is written
  // only with the language's digits ("20000101", or the first ones of a
  // generic seek), and the cache takes the texts the server takes.
  struct Case {
    const char* name;
    const char* item;
    const char* seek;
    const char* error;
  };
  const Case cases[] = {
      {"exact integer of a text", "i", "seekexact i abc", "\nerror 53 "},
      {"generic integer past the item's type", "i", "seek i 9999999999", "\nerror 53 "},
      {"exact date of letters", "dt", "seekexact dt abc", "\nerror 43 "},
      {"generic date of letters", "dt", "seek dt abc", "\nerror 53 "},
      {"exact date with dashes", "dt", "seekexact dt 2000-01-01", "\nerror 43 "},
      {"generic date with dashes", "dt", "seek dt 2000-01-01", "\nerror 43 "},
      {"generic date of a year and a month with a dash", "dt", "seek dt 2000-01",
       "\nerror 53 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The browse stands on its third row; the failed seek, then moves on.
    const std::string strItem = c.item;
    const std::string strBefore =
        "first " + strItem + "\nnext " + strItem + "\nnext " + strItem + "\n";
    const std::string strAfter =
        "next " + strItem + "\nprev " + strItem + "\nprev " + strItem + "\n";
    const std::string strLines = strBefore + c.seek + "\n" + strAfter;
    int nStatus = 0;
    const std::string strServer = Kqhost(strLines, &nStatus);
    const std::string strCache = Kqhost(WithCache(strLines), &nStatus);
    const size_t nError = strServer.find(c.error);
    ASSERT_NE(nError, std::string::npos) << strServer;
    EXPECT_EQ(strCache, strServer);
    // Around its error line, the client's first four rows of the item's
    // order: the three read, then on from the third as if no seek had been
    // made.
    std::vector<std::string> rows;
    std::istringstream clRows(
        Rows("SELECT * FROM " + s_table + " ORDER BY " + strItem + ", id LIMIT 4"));
    for (std::string strRow; std::getline(clRows, strRow);) rows.push_back(strRow + "\n");
    ASSERT_EQ(rows.size(), 4u);
    const size_t nErrorEnd = strServer.find('\n', nError + 1) + 1;
    EXPECT_EQ(strServer.substr(0, nError + 1), rows[0] + rows[1] + rows[2]);
    EXPECT_EQ(strServer.substr(nErrorEnd), rows[3] + rows[2] + rows[1]);
  }
}

TEST_F(KqhostTableCacheTest, PositionsAndRecordNumbersAmidABrowseOnTheCacheAreTheServers) {
  // The browse's reads on the cache or not; the reads by number, the
  // saved position and its return are asked the same way in both.
  // 49999: a number of no row.
  const char* apszLines[] = {"first tg",  "next tg",  "next tg",    "save tg", "next tg",
                             "read 777",  "recnum",   "read 9999",  "next tg", "return 1",
                             "next tg",   "prev tg",  "read 1",     "last dc", "prev dc",
                             "read 5000", "prev dc",  "read 49999", "prev tg"};
  std::string strServer, strCached;
  for (const char* psz : apszLines) {
    const std::string strLine(psz);
    const bool bBrowse = strLine.rfind("first", 0) == 0 || strLine.rfind("next", 0) == 0 ||
                         strLine.rfind("prev", 0) == 0 || strLine.rfind("last", 0) == 0;
    strServer += strLine + "\n";
    strCached += strLine + (bBrowse ? " cache\n" : "\n");
  }
  int nStatus = 0;
  const std::string strOut = Kqhost(strServer, &nStatus);
  ASSERT_FALSE(bHasError(strOut)) << strOut;
  EXPECT_EQ(nStatus, 0);
  EXPECT_EQ(Kqhost(strCached, &nStatus), strOut);
  EXPECT_EQ(nStatus, 0);
  // The reads by number read those rows.
  for (const char* pszId : {"777", "9999", "1", "5000"})
    EXPECT_NE(strOut.find(Rows("SELECT * FROM " + s_table + " WHERE id = " + pszId)),
              std::string::npos)
        << pszId;
}

TEST_F(KqhostTableCacheTest, ASkipPastTheEndOfASeeksRowsLeavesTheRecordOnTheRowItStoodOn) {
  // The server's browse goes on in the search's next part and reads it
  // through; the record must still be the row the skip started from, as
  // when the skip runs off the end of the seek's own part.
  struct Case {
    const char* name;
    const char* seek;
    const char* skip;
    const char* back;
    const char* rowSql;
  };
  const Case cases[] = {
      {"generic seek of the key, then past the end", "seek id 724", "skip id 100000", "prev id",
       "WHERE id = 724"},
      {"generic seek of the key, then past the front", "seek id 724", "skip id -100000",
       "next id", "WHERE id = 724"},
      {"exact seek of an integer, then past the front", "seekexact i 0", "skip i -100000",
       "next i", "WHERE i = 0 ORDER BY id LIMIT 1"},
      {"exact seek of an integer, then past the end", "seekexact i 0", "skip i 100000",
       "prev i", "WHERE i = 0 ORDER BY id LIMIT 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string strMiddle = std::string(c.skip) + "\nrecnum\nrow\n";
    int nStatus = 0;
    const std::string strServer = Kqhost(
        std::string(c.seek) + "\n" + strMiddle + c.back + "\nrecnum\n", &nStatus);
    EXPECT_EQ(nStatus, 0);
    const std::string strCache =
        Kqhost(WithCache(std::string(c.seek) + "\n") + strMiddle +
                   WithCache(std::string(c.back) + "\n") + "recnum\n",
               &nStatus);
    EXPECT_EQ(strCache, strServer);
    // The row sought, "found", out of range, then that row's number and
    // the row itself again.
    const std::string strRow = Rows("SELECT * FROM " + s_table + " " + c.rowSql);
    const std::string strId = strRow.substr(0, strRow.find('\t'));
    const std::string strExpected = strRow + "found\nout of range\n" + strId + "\n" + strRow;
    EXPECT_EQ(strServer.substr(0, strExpected.size()), strExpected);
  }
}

TEST_F(KqhostTableCacheTest, ABrowseTheCacheNoLongerServesGoesOnAsOnTheServer) {
  // A filter changed, or the cache freed by a browse that does not ask for
  // it: the browse goes on from its row, or from the end it ran off, under
  // the filter now in force.
  struct Case {
    const char* name;
    const char* before;  // browses that read on the cache or the server
    const char* change;  // the filter's change, the same both ways
    const char* after;
  };
  const Case cases[] = {
      {"a filter on the item browsed", "first i\nnext i\n", "filter i -100 100\n",
       "next i\nskip i 50\nprev i\n"},
      {"a filter on another item", "seek dt 2001\nnext dt\n", "filter i 0 100\n",
       "prev dt\nnext dt\nnext dt\n"},
      {"a filter switched off", "filter tg a b\nfirst tg\nnext tg\n", "unfilter tg\n",
       "next tg\nskip tg 30\nprev tg\n"},
      // The move off the end leaves the record on the row read by number.
      {"a filter switched off, then a read off the end", "filter dt 19000101 21000101\nlast id\n",
       "unfilter id\nread 500\n", "next id\nrow\n"},
      {"a filter set past the end", "seek tg zzz\n", "filter i 0 100\n",
       "next tg\nprev tg\nprev tg\n"},
      {"a filter set before the front", "first i\nprev i\n", "filter i 0 100\n",
       "prev i\nnext i\nnext i\n"},
      {"the cache freed past the end", "first tg\nskip tg 100000\n", "last i\n",
       "next tg\nprev tg\nprev tg\n"},
      {"the cache freed before the front", "last dc\nskip dc -100000\n", "first i\n",
       "prev dc\nnext dc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the browses and seeks take "cache".
    auto Cached = [](const std::string& strLines) {
      std::string strOut;
      std::istringstream clLines(strLines);
      for (std::string strLine; std::getline(clLines, strLine);) {
        const std::string strWord = strLine.substr(0, strLine.find(' '));
        const bool bMove = strWord == "first" || strWord == "last" || strWord == "next" ||
                           strWord == "prev" || strWord == "seek" || strWord == "seekexact";
        strOut += bMove ? WithCache(strLine + "\n") : strLine + "\n";
      }
      return strOut;
    };
    int nStatus = 0;
    const std::string strServer =
        Kqhost(std::string(c.before) + c.change + c.after, &nStatus);
    ASSERT_FALSE(bHasError(strServer)) << strServer;
    EXPECT_EQ(nStatus, 0);
    const std::string strCache = Kqhost(Cached(c.before) + c.change + Cached(c.after), &nStatus);
    EXPECT_EQ(strCache, strServer);
    EXPECT_EQ(nStatus, 0);
  }
}

TEST_F(KqhostTableCacheTest, ALoadOfTheCacheByASeekThatFindsNoRowLeavesTheProgramsRecord) {
  // The record stands on a row read from the server, changed by the
  // program; the seek that loads the cache finds nothing, so the record
  // stays as the program held it, as after the same seek on the server.
  const char* apszSeeks[] = {"seekexact tg zzzz", "seek dt ", "seekexact i 100000"};
  for (const char* pszSeek : apszSeeks) {
    SCOPED_TRACE(pszSeek);
    const std::string strBefore = "first i\nset dc 1.5\n";
    const std::string strAfter = "recnum\nrow\n";
    int nStatus = 0;
    const std::string strServer =
        Kqhost(strBefore + pszSeek + "\n" + strAfter, &nStatus);
    ASSERT_FALSE(bHasError(strServer)) << strServer;
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(Kqhost(strBefore + WithCache(std::string(pszSeek) + "\n") + strAfter, &nStatus),
              strServer);
    EXPECT_EQ(nStatus, 0);
    EXPECT_NE(strServer.find("\t1.500\t"), std::string::npos) << strServer;
  }
}

TEST_F(KqhostTableCacheTest, AQueryReadAsGivenIsBrowsedBothWaysOnTheCacheWithoutRunningAgain) {
  // SHOW is read as given: its rows come with its run, and the table cache
  // takes them as they came (the server's browse of another item of such a
  // query has no SELECT to write).
  const std::string strShow = "SHOW COLUMNS FROM " + s_table;
  const std::string strRows = Rows(strShow);
  std::vector<std::string> aLines;
  for (size_t n = 0; n < strRows.size();) {
    const size_t nEnd = strRows.find('\n', n);
    aLines.push_back(strRows.substr(n, nEnd - n + 1));
    n = nEnd + 1;
  }
  // The column names are distinct lower-case ASCII: a byte sort is the
  // server's order.
  std::vector<std::string> aSorted = aLines;
  std::sort(aSorted.begin(), aSorted.end());
  std::string strExpected = strRows;
  for (const std::string& str : aSorted) strExpected += str;
  strExpected += "out of range\n";
  for (auto it = aSorted.rbegin(); it != aSorted.rend(); ++it) strExpected += *it;
  strExpected += "out of range\n";
  // Asked for or not: a browse by an item of a query read as given can
  // only be a browse of the rows its run gave.
  for (const char* pszLast : {" cache", ""}) {
    SCOPED_TRACE(pszLast[0] != 0 ? "asking for the cache" : "not asking");
    int nStatus = 0;
    const std::string strOut = Kqhost("query " + strShow + "\nall Field" + pszLast +
                                          "\nallback Field" + pszLast + "\n",
                                      &nStatus);
    EXPECT_EQ(strOut, strExpected);
    EXPECT_EQ(nStatus, 0);
  }
}

TEST_F(KqhostTableCacheTest, ABrowseByAnItemOfACallReadAsGivenRunsItOnce) {
  // A procedure that writes a row each time it runs, and gives its rows.
  const std::string strLog = s_table + "_calls";
  const std::string strProc = s_table + "_rows";
  Rows("DROP TABLE IF EXISTS " + strLog + ";\nCREATE TABLE " + strLog +
       " (n INT AUTO_INCREMENT PRIMARY KEY);\nDROP PROCEDURE IF EXISTS " + strProc +
       ";\nDELIMITER //\nCREATE PROCEDURE " + strProc + "() BEGIN INSERT INTO " + strLog +
       " VALUES (); SELECT id, tb FROM " + s_table + " WHERE id <= 6 ORDER BY id DESC; END//\n"
       "DELIMITER ;");
  int nStatus = 0;
  const std::string strOut =
      Kqhost("query CALL " + strProc + "()\nall id\nallback id\nall tb\n", &nStatus);
  EXPECT_EQ(nStatus, 0);
  const std::string strById = Rows("SELECT id, tb FROM " + s_table + " WHERE id <= 6 ORDER BY id");
  const std::string strByTb =
      Rows("SELECT id, tb FROM " + s_table + " WHERE id <= 6 ORDER BY tb, id DESC");
  const std::string strByIdBack =
      Rows("SELECT id, tb FROM " + s_table + " WHERE id <= 6 ORDER BY id DESC");
  // The run's own rows, then the three browses of them.
  EXPECT_EQ(strOut, strByIdBack + strById + "out of range\n" + strByIdBack + "out of range\n" +
                        strByTb + "out of range\n");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + strLog), "1\n");
  Rows("DROP PROCEDURE " + strProc + ";\nDROP TABLE " + strLog);
}

}  // namespace

// Texts that collations order and match differently: case and accents in
// and beyond Latin-1, letters that some collations move or expand, Greek
// and Cyrillic case pairs, characters beyond U+FFFF and the replacement
// character, blanks and a tab after a text, the empty text and NULL.
const char* const kHostileTexts[] = {
    "a",  "A",  "ä",  "Ä",  "á",  "z",  "_",  "[",  "ß", "ss", "s",  "æ", "ae", "ø",
    "o",  "ö",  "ð",  "þ",  "ı",  "i",  "İ",  "ÿ",  "y", "€",  "Š",  "ǅ", "DŽ", "ﬁ",
    "fi", "😀", "😁", "\xEF\xBF\xBD", "\xEE\x80\x80", "a ", "a  ", "a\t", "", "Ω", "ω",
    "μ",  "µ",  "я",  "Я",  "١",  "1"};
// The generic seeks: none of a prefix that a text continues with a
// character below the blank ("a" of "a\t"), where the server's own answer
// depends on whether it reads the index.
const char* const kPrefixes[] = {"ä", "ß", "s", "Ω", "😀", "Я", "ﬁ", "D", "_", "€", "q"};

TEST_F(KqhostTableCacheTest, EveryCollationIsBrowsedAndSoughtOnTheCacheAsOnTheServer) {
  const char* const apszCollations[] = {
      "latin1_swedish_ci",  "latin1_german2_ci",        "latin1_general_cs",
      "latin1_bin",         "utf8mb4_general_ci",       "utf8mb4_general_nopad_ci",
      "utf8mb4_unicode_ci", "utf8mb4_uca1400_ai_ci",    "utf8mb4_bin",
      "utf8mb4_nopad_bin"};
  std::string strSql, strCommands, strCached;
  int nTable = 0;
  for (const char* pszCollation : apszCollations) {
    const std::string strCollation(pszCollation);
    const std::string strTable = s_table + "_coll" + std::to_string(nTable++);
    std::string strRows;
    int nId = 0;
    for (const char* psz : kHostileTexts) {
      std::string strValue;
      for (const char* p = psz; *p != 0; ++p)
        strValue += *p == '\t' ? std::string("\\t") : std::string(1, *p);
      strRows += nId > 0 ? ",(" : "(";
      strRows += std::to_string(++nId) + ",'" + strValue + "')";
    }
    strRows += ",(" + std::to_string(++nId) + ",NULL)";
    // A text a character set cannot hold is kept as "?".
    strSql += "DROP TABLE IF EXISTS " + strTable + ";\nCREATE TABLE " + strTable +
              " (id INT PRIMARY KEY, v VARCHAR(10) CHARACTER SET " +
              strCollation.substr(0, strCollation.find('_')) + " COLLATE " + strCollation +
              " NULL, KEY(v));\nINSERT IGNORE INTO " + strTable + " VALUES " + strRows + ";\n";
    std::string strLines = "all v\nallback v\n";
    for (const char* psz : kHostileTexts)
      if (*psz != 0 && std::string(psz).find('\t') == std::string::npos)
        strLines += std::string("seekexact v ") + psz + "\nnext v\n";
    for (const char* psz : kPrefixes)
      strLines += std::string("seek v ") + psz + "\nnext v\nprev v\n";
    const std::string strName = "close\necho @@ " + strCollation + "\nopen " + strTable + "\n";
    strCommands += strName + strLines;
    strCached += strName + WithCache(strLines);
  }
  int nStatus = 0;
  const std::string strMade = Client(strSql, &nStatus);
  ASSERT_EQ(nStatus, 0) << strMade;
  const std::string strServer = Kqhost(strCommands, &nStatus);
  ASSERT_FALSE(bHasError(strServer)) << strServer;
  EXPECT_EQ(nStatus, 0);
  const std::string strCache = Kqhost(strCached, &nStatus);
  EXPECT_EQ(nStatus, 0);
  ExpectCasesAlike(strServer, strCache);
  EXPECT_NE(strServer.find("\nfound\n"), std::string::npos);
  EXPECT_NE(strServer.find("\nnot found\n"), std::string::npos);
  for (int n = 0; n < nTable; ++n)
    Client("DROP TABLE IF EXISTS " + s_table + "_coll" + std::to_string(n) + ";\n", &nStatus);
}
