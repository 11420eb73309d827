// Records written as the server writes them: the built kqhost (the
// stand-in server's program, loading kq230maria.so) sets values into the
// current record and adds, modifies, deletes and writes it through INATable;
// the mariadb client then reads the rows back (HEX() for bytes and texts),
// and alters the table between two adds of one program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/host/kqhost_process.h"
#include "tests/host/kqhost_table_fixture.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/server_env.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kqtest::Lines;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

class KqhostWriteTest : public kqtest::KqhostTableTest {
 protected:
  KqhostWriteTest() : KqhostTableTest("kqhost_write") {}
};

TEST_F(KqhostWriteTest, EveryColumnTypeIsAddedAndModifiedAsTheServerStoresIt) {
  Make("id INT AUTO_INCREMENT PRIMARY KEY, ti TINYINT UNSIGNED NULL, si SMALLINT NULL,"
       " ub BIGINT UNSIGNED NULL, sb BIGINT NULL, de DECIMAL(38,10) NULL, db DOUBLE NULL,"
       " vc VARCHAR(20) CHARACTER SET utf8mb4 NULL, ch CHAR(5) CHARACTER SET latin1 NULL,"
       " dt DATE NULL, dtm DATETIME(3) NULL, vb VARBINARY(8) NULL,"
       " df INT NOT NULL DEFAULT 42, tx TEXT CHARACTER SET utf8mb4 NULL, bl BLOB NULL",
       "(id) VALUES (1)");
  struct Case {
    const char* column;
    std::string first;     // the command's value for the add ("" with setnull)
    std::string second;    // the value the modify puts back
    const char* command;   // set, sethex or setnull
    std::string expected;  // what the client reads (HEX for texts and bytes)
    bool hex;
  };
  const std::vector<Case> cases = {
      {"ti", "255", "7", "set", "255", false},
      {"si", "-32768", "1", "set", "-32768", false},
      {"ub", "18446744073709551615", "1", "set", "18446744073709551615", false},
      {"sb", "-9223372036854775808", "1", "set", "-9223372036854775808", false},
      {"de", "1234567890123456789012345678.0123456789", "1", "set",
       "1234567890123456789012345678.0123456789", false},
      {"de", "-0.0000000001", "1", "set", "-0.0000000001", false},
      {"db", "0.5", "1", "set", "0.5", false},
      {"vc", "a'b\\c\"\xF0\x9F\x98\x80", "x", "set", Hex("a'b\\c\"\xF0\x9F\x98\x80"), true},
      {"ch", "\xC3\xA9", "x", "set", "E9", true},
      {"dt", "20240229", "20000101", "set", "2024-02-29", false},
      {"dtm", "20240229133705123", "20000101000000000", "set", "2024-02-29 13:37:05.123", false},
      {"vb", "00FF275C", "01", "sethex", "00FF275C", true},
      {"tx", "\xF0\x9F\x98\x80 '\\", "x", "set", Hex("\xF0\x9F\x98\x80 '\\"), true},
      // A BLOB's bytes come from a file attached to the record.
      {"bl", "0001FF5C2700", "01", "sethex", "0001FF5C2700", true},
      {"vc", "", "x", "setnull", "NULL", false},
  };
  // Per case: the seed row read, the value set and added (row A); another
  // value set and added (row B); the first value set again and B modified.
  std::string strScript = "open " + m_strTable + "\n";
  for (const Case& c : cases) {
    const std::string strFirst =
        std::string(c.command) + " " + c.column + (c.first.empty() ? "" : " " + c.first) + "\n";
    const std::string strSecond = std::string(c.command == std::string("sethex") ? "sethex " : "set ") +
                                  c.column + " " + c.second + "\n";
    strScript += "first id\n" + strFirst + "add\n" + strSecond + "add\n" + strFirst + "modify\n";
  }
  // A NULL column the database has a default for is left to it.
  strScript += "set df 7\nadd\nsetnull df\nadd\n";
  const std::string strOut = Kqhost(strScript);
  const std::vector<std::string> lines = Lines(strOut);
  // The seed row, then "ok" for every other command.
  ASSERT_EQ(lines.size(), cases.size() * 7 + 4) << strOut;
  for (size_t j = cases.size() * 7; j < lines.size(); ++j) EXPECT_EQ(lines[j], "ok") << strOut;
  for (size_t i = 0; i < cases.size(); ++i) {
    for (size_t j = 1; j < 7; ++j) EXPECT_EQ(lines[i * 7 + j], "ok") << strOut;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.column) + " " + c.command + " " + c.first);
    const std::string strColumn = c.hex ? "HEX(" + std::string(c.column) + ")" : c.column;
    const long long llA = 2 + 2 * static_cast<long long>(i);
    const std::string strGot = Rows("SELECT " + strColumn + " FROM " + m_strTable +
                                    " WHERE id IN (" + std::to_string(llA) + "," +
                                    std::to_string(llA + 1) + ") ORDER BY id");
    EXPECT_EQ(strGot, c.expected + "\n" + c.expected + "\n");
  }
  const long long llLast = 2 + 2 * static_cast<long long>(cases.size());
  EXPECT_EQ(Rows("SELECT df FROM " + m_strTable + " WHERE id >= " + std::to_string(llLast) +
                 " ORDER BY id"),
            "7\n42\n");
  // The seed row is as it was.
  EXPECT_EQ(Rows("SELECT ti, vc, df FROM " + m_strTable + " WHERE id = 1"), "NULL\tNULL\t42\n");
}

TEST_F(KqhostWriteTest, ADoubleIsStoredAsTheSameSixtyFourBitsAndNaNOrInfinityIsRefused) {
  Make("id INT AUTO_INCREMENT PRIMARY KEY, db DOUBLE NULL", "(id) VALUES (1)");
  struct Case {
    const char* text;      // the program's value (read by the language)
    const char* expected;  // the server's text of what it stored
  };
  // Every value the nearest double to its text: the server must store that
  // double, whose shortest text it prints. A zero of a DOUBLE column is
  // stored +0 whatever the sign written.
  const Case cases[] = {
      {"0.30000000000000004", "0.30000000000000004"},
      {"0.1", "0.1"},
      {"-2.5", "-2.5"},
      {"5e-324", "5e-324"},
      {"1.5e-320", "1.5e-320"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"1e308", "1e308"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"-1.7976931348623157e308", "-1.7976931348623157e308"},
      {"123456789012345678901", "1.2345678901234568e20"},
      {"9007199254740993", "9.007199254740992e15"},
      {"-0", "0"},
  };
  std::string strScript = "open " + m_strTable + "\nfirst id\n";
  for (const Case& c : cases) strScript += std::string("set db ") + c.text + "\nadd\n";
  // No literal stands for these: refused, nothing written.
  strScript += "set db nan\nadd\nset db inf\nadd\nset db -inf\nadd\n";
  // A modify writes the same literal as an add.
  strScript += "read 2\nset db 4.9406564584124654e-324\nmodify\n";
  const std::string strOut = Kqhost(strScript);
  std::string strExpected = "1\tNULL\n";
  for (size_t i = 0; i < std::size(cases); ++i) strExpected += "ok\nok\n";
  const std::string strRefused = "ok\nerror 44 44: The value of the item is invalid (error 44).\n";
  strExpected += strRefused + strRefused + strRefused + "2\t0.30000000000000004\nok\nok\n";
  EXPECT_EQ(strOut, strExpected);
  std::string strRows = "1\tNULL\tNULL\n2\t5e-324\t1\n";
  for (size_t i = 1; i < std::size(cases); ++i)
    strRows += std::to_string(i + 2) + "\t" + cases[i].expected + "\t1\n";
  // The text the server prints, and the stored double equal to the
  // server's own reading of that text.
  EXPECT_EQ(Rows("SELECT id, db, db = CAST(CONCAT(db) AS DOUBLE) FROM " + m_strTable +
                 " ORDER BY id"),
            strRows);
  // Sign and magnitude: the bits as stored, read by the server's arithmetic.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + m_strTable +
                 " WHERE db IN (0.30000000000000004e0, 1e308, 5e-324, 1.5e-320)"),
            "4\n");
}

TEST_F(KqhostWriteTest, AModifyOfARowDeletedElsewhereIsThirteenAndAnUnchangedModifySucceeds) {
  Make("id INT PRIMARY KEY, v INT NULL", "VALUES (1, 1), (2, 2), (3, 3)");
  const std::string strOut = Kqhost("open " + m_strTable +
                                    "\nfirst id\nmodify\n"
                                    // Another context deletes the row this one read.
                                    "context 2\nopen " +
                                    m_strTable +
                                    "\nfirst id\ndelete\ncontext 1\nset v 9\nmodify\ndelete\n"
                                    "next id\nmodify\nset v 20\nmodify\n");
  EXPECT_EQ(strOut,
            "1\t1\nok\n1\t1\nok\nok\n"
            "error 13 13: The record to update was not found: no row was changed.\n"
            "error 13 13: The record to update was not found: no row was changed.\n"
            "2\t2\nok\nok\nok\n");
  EXPECT_EQ(Rows("SELECT id, v FROM " + m_strTable + " ORDER BY id"), "2\t20\n3\t3\n");
}

TEST_F(KqhostWriteTest, RefusedWritesCarryTheServersCodeAndLeaveNothingBehind) {
  Make("u VARCHAR(3) NOT NULL PRIMARY KEY, n INT NULL", "VALUES ('a', 1), ('b', 2)");
  const std::string strOut = Kqhost("open " + m_strTable +
                                    "\nfirst u\nsetnull u\nadd\nset u b\nadd\nset u abcd\nadd\n"
                                    "modify\nwrite 5\nset u c\nadd\nall u\n");
  const std::string strRefused = "error 22 %: The database server 127.0.0.1 refused the request (server error %).\n";
  auto Refused = [&](const std::string& code) {
    std::string s = strRefused;
    for (size_t n = s.find('%'); n != std::string::npos; n = s.find('%')) s.replace(n, 1, code);
    return s;
  };
  EXPECT_EQ(strOut, "a\t1\nok\n" + Refused("1048") + "ok\n" + Refused("1062") + "ok\n" +
                        Refused("1406") + Refused("1406") +
                        "error 85 85: The record number 5 was never given on this table in this "
                        "context.\n"
                        "ok\nok\na\t1\nb\t2\nc\t1\nout of range\n");
  EXPECT_EQ(Rows("SELECT u, n FROM " + m_strTable + " ORDER BY u"), "a\t1\nb\t2\nc\t1\n");
}

// A query's rows name no table: every write of them is refused before
// anything is sent (it was "UPDATE  SET ...", which the server refused as a
// syntax error), and the table keeps its rows.
TEST_F(KqhostWriteTest, WritesOfAQuerysRowsAreRefusedAndTheTableKeepsItsRows) {
  Make("id INT PRIMARY KEY, n INT NULL", "VALUES (1, 1), (2, 2)");
  const std::string strOut =
      Kqhost("open " + m_strTable + "\nquery SELECT id, n FROM " + m_strTable +
             "\nfirst id\nset n 5\nmodify\nset id 7\nadd\nwrite 1\ndelete\nall id\n");
  const std::string strRefused =
      "error 39 39: The operation is not available for this data source (error 39).\n";
  EXPECT_EQ(strOut, "1\t1\n2\t2\n1\t1\nok\n" + strRefused + "ok\n" + strRefused + strRefused +
                        strRefused + "1\t1\n2\t2\nout of range\n");
  EXPECT_EQ(Rows("SELECT id, n FROM " + m_strTable + " ORDER BY id"), "1\t1\n2\t2\n");
}

TEST_F(KqhostWriteTest, WriteOfARecordNumberPutsTheRecordIntoThatRowOrAddsItWhenGone) {
  Make("id INT PRIMARY KEY, v INT NULL, w INT NULL", "VALUES (1, 1, 1), (2, 2, 2), (3, 3, 3)");
  const std::string strOut = Kqhost("open " + m_strTable +
                                    "\nread 1\nset v 50\nwrite 2\nread 3\ndelete\nset id 3\n"
                                    "write 3\n");
  EXPECT_EQ(strOut, "1\t1\t1\nok\nok\n3\t3\t3\nok\nok\nok\n");
  EXPECT_EQ(Rows("SELECT id, v, w FROM " + m_strTable + " ORDER BY id"),
            "1\t1\t1\n2\t50\t1\n3\t3\t3\n");
}

TEST_F(KqhostWriteTest, ADeletedRowIsSkippedByTheBrowseThatReadIt) {
  Make("id INT PRIMARY KEY, v INT NULL", "VALUES (1, 1), (2, 2), (3, 3), (4, 4)");
  const std::string strOut = Kqhost("open " + m_strTable +
                                    "\nfirst id\nnext id\ndelete\nprev id\nnext id\nset v 30\n"
                                    "modify\nallback id\n");
  EXPECT_EQ(strOut, "1\t1\n2\t2\nok\n1\t1\n3\t3\nok\nok\n4\t4\n3\t30\n1\t1\nout of range\n");
  EXPECT_EQ(Rows("SELECT id, v FROM " + m_strTable + " ORDER BY id"), "1\t1\n3\t30\n4\t4\n");
}

TEST_F(KqhostWriteTest, RowsWrittenInOneContextShowInAnotherContextsOpenBrowse) {
  Make("id INT PRIMARY KEY, v INT NULL", "VALUES (1, 1), (2, 2), (3, 3), (4, 4)");
  // Context 1 stands on the first row, the rest in its record cache;
  // context 2 deletes row 2 and modifies row 3 through the same table object.
  const std::string strOut = Kqhost("open " + m_strTable + "\nfirst id\ncontext 2\nopen " +
                                    m_strTable +
                                    "\nread 2\ndelete\nread 3\nset v 30\nmodify\nset id 5\n"
                                    "add\ncontext 1\nnext id\nnext id\nnext id\nprev id\n"
                                    "prev id\nprev id\n");
  EXPECT_EQ(strOut,
            "1\t1\n"
            "2\t2\nok\n3\t3\nok\nok\nok\nok\n"
            // The add shows when the browse runs again, not in the window read.
            "3\t30\n4\t4\nout of range\n4\t4\n3\t30\n1\t1\n");
}

TEST_F(KqhostWriteTest, RowsModifiedLongerShorterOrUnderANewKeyReadBackFromTheBrowseThatHoldsThem) {
  Make("id INT PRIMARY KEY, t VARCHAR(40) NULL",
       "VALUES (1, 'aaaaaaaaaa'), (2, 'bbbbbbbbbb'), (3, 'cccccccccc'), (4, 'dddddddddd')");
  const std::string strLong(40, 'L');
  // The browse's own rows written longer (the row in the middle of its
  // rows, and the last one), shorter, and under a new key; then read
  // again from its cache both ways, and by another context's browse that
  // held them before the writes.
  const std::string strOut = Kqhost(
      "open " + m_strTable + "\nfirst id\ncontext 2\nopen " + m_strTable + "\nfirst id\n" +
      "next id\nset t " + strLong + "\nmodify\nnext id\nset t s\nmodify\nnext id\nset t " +
      strLong + "\nmodify\nset id 40\nmodify\nallback id\ncontext 1\nnext id\nnext id\n" +
      "next id\nprev id\n");
  EXPECT_EQ(strOut, "1\taaaaaaaaaa\n"
                    "1\taaaaaaaaaa\n2\tbbbbbbbbbb\nok\nok\n3\tcccccccccc\nok\nok\n4\tdddddddddd\n"
                    "ok\nok\nok\nok\n"
                    "40\t" + strLong + "\n3\ts\n2\t" + strLong + "\n1\taaaaaaaaaa\nout of range\n"
                    "2\t" + strLong + "\n3\ts\n40\t" + strLong + "\n3\ts\n");
  EXPECT_EQ(Rows("SELECT id, t FROM " + m_strTable + " ORDER BY id"),
            "1\taaaaaaaaaa\n2\t" + strLong + "\n3\ts\n40\t" + strLong + "\n");
}

// Memo columns of every kind the server reads as a memo, nullable and with
// a default; an ENUM NOT NULL with one too.
const char kMemoColumns[] =
    "id INT AUTO_INCREMENT PRIMARY KEY, n INT NULL, t TEXT NULL, b BLOB NULL, j JSON NULL,"
    " e ENUM('a','b') NULL, s SET('x','y') NULL, td TEXT DEFAULT 'tdef', bd BLOB DEFAULT 'bdef',"
    " jd JSON DEFAULT '{\"k\":1}', ed ENUM('a','b') DEFAULT 'b', sd SET('x','y') DEFAULT 'y',"
    " en ENUM('a','b') NOT NULL DEFAULT 'b'";
const char kMemoNames[] = "t, b, j, e, s, td, bd, jd, ed, sd, en";
const char* const kMemoList[] = {"t", "b", "j", "e", "s", "td", "bd", "jd", "ed", "sd", "en"};
// What the client's own INSERT of n alone stores in them.
const char kMemoDefaults[] = "NULL\tNULL\tNULL\tNULL\tNULL\ttdef\tbdef\t{\"k\":1}\tb\ty\tb";

TEST_F(KqhostWriteTest, AnAddOfAFreshRecordStoresItsMemosAsTheClientsInsertOfTheOtherColumns) {
  struct Mode {
    const char* name;
    const char* set;  // the session's sql_mode set first, by both programs ("": as it is)
  };
  const Mode modes[] = {
      {"the server's strict mode", ""},
      {"no sql_mode", "SET SESSION sql_mode=''"},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    Make(kMemoColumns, "");
    const std::string strSet = mode.set;
    const std::string strOut =
        Kqhost((strSet.empty() ? "" : "query " + strSet + "\n") + "open " + m_strTable +
               "\nset n 1\nadd\nset n 2\nadd\n");
    EXPECT_EQ(strOut, strSet.empty() ? "ok\nok\nok\nok\n" : "ok\nok\nok\nok\nok\n");
    int nStatus = 0;
    const std::string strInsert =
        Client((strSet.empty() ? "" : strSet + ";\n") + "INSERT INTO " + m_strTable +
                   " (n) VALUES (3);\n",
               &nStatus);
    ASSERT_EQ(nStatus, 0) << strInsert;
    const std::string strRow = std::string(kMemoDefaults) + "\n";
    EXPECT_EQ(Rows("SELECT " + std::string(kMemoNames) + " FROM " + m_strTable + " ORDER BY id"),
              strRow + strRow + strRow);
  }
}

TEST_F(KqhostWriteTest, AnAddKeepsTheMemosReadFromARowAndLeavesMemosSetNullToTheirDefaults) {
  const char kValues[] = "tv\tbv\t[1]\ta\tx,y\ttv2\tbv2\t[2]\ta\tx\ta";
  Make(kMemoColumns, "(n, " + std::string(kMemoNames) +
                         ") VALUES (1, 'tv', 'bv', '[1]', 'a', 'x,y', 'tv2', 'bv2', '[2]', 'a',"
                         " 'x', 'a')");
  std::string strSetNull;
  for (const char* pszMemo : kMemoList) strSetNull += std::string("setnull ") + pszMemo + "\n";
  // Row 2: the row read, n changed; row 3: the row read again, every memo
  // set NULL.
  const std::string strOut = Kqhost("open " + m_strTable + "\nfirst id\nset n 2\nadd\nfirst id\n" +
                                    strSetNull + "set n 3\nadd\n");
  const std::string strRead = "1\t1\t" + std::string(kValues) + "\n";
  std::string strExpected = strRead + "ok\nok\n" + strRead;
  for (size_t i = 0; i < std::size(kMemoList) + 2; ++i) strExpected += "ok\n";
  EXPECT_EQ(strOut, strExpected);
  EXPECT_EQ(Rows("SELECT n, " + std::string(kMemoNames) + " FROM " + m_strTable + " ORDER BY id"),
            "1\t" + std::string(kValues) + "\n2\t" + kValues + "\n3\t" + kMemoDefaults + "\n");
}

// A record read from a row and written back into that row by its number
// (the row is still there) sends what the program changed: what the record
// holds only in part (a fraction past the millisecond, text after a NUL, a
// FLOAT's digits, a character past its text slot, latin1 bytes without a
// 1252 character) stays as stored, byte for byte, and an ON UPDATE column
// takes the server's time rather than its old value. The same record
// given another row's key still writes every column into that row. Rows
// numbered by an integer key and by a text key (the driver's own numbers).
TEST_F(KqhostWriteTest, WritingTheRowReadBackIntoItKeepsEveryValueTheProgramDidNotChange) {
  struct Case {
    const char* name;
    const char* key;     // the key column's type
    const char* first;   // the key of the row written, as SQL
    const char* second;  // another row's
    const char* given;   // the first row's key, as the program sets it
  };
  const Case cases[] = {{"integer key", "INT", "1", "2", "1"},
                        {"text key", "VARCHAR(8)", "'a'", "'b'", "a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(std::string("k ") + c.key +
             " PRIMARY KEY, d DATETIME(6) NULL, t VARCHAR(10) NULL, f FLOAT NULL,"
             " e VARCHAR(2) CHARACTER SET utf8mb4 NULL, l VARCHAR(5) CHARACTER SET latin1 NULL,"
             " u TIMESTAMP NULL DEFAULT '2001-01-01 00:00:00' ON UPDATE CURRENT_TIMESTAMP,"
             " n INT NULL, m INT NULL",
         std::string("VALUES (") + c.first +
             ", '2024-01-01 00:00:00.123456', CONCAT('a', CHAR(0), 'b'), 1.2345678,"
             " X'F09F9880F09F9881', X'818D8F909D', '2001-01-01 00:00:00', 0, 11), (" +
             c.second + ", '2024-01-02 00:00:00.5', 'c', 2.5, 'x', 'y', '2001-01-01 00:00:00', 0, 22)");
    const std::string strKept = "SELECT HEX(d), HEX(t), CAST(f AS DOUBLE), HEX(e), HEX(l), m FROM " +
                                m_strTable + " WHERE k = ";
    const std::string strFirstBefore = Rows(strKept + c.first);
    const std::string strSecondBefore = Rows(strKept + c.second);
    kq230::test_support::KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, "", m_strDir + "/kqhost.err");
    ASSERT_TRUE(host.bStarted());
    ASSERT_EQ(host.Run("open " + m_strTable), "") << host.Log();
    ASSERT_NE(host.Run("first k"), "") << host.Log();
    std::string strNumber = host.Run("recnum");
    ASSERT_FALSE(strNumber.empty()) << host.Log();
    strNumber.pop_back();
    EXPECT_EQ(host.Run("set n 1"), "ok\n");
    EXPECT_EQ(host.Run("write " + strNumber), "ok\n") << host.Log();
    // Written again unchanged: the row is still found.
    EXPECT_EQ(host.Run("write " + strNumber), "ok\n") << host.Log();
    EXPECT_EQ(Rows(strKept + c.first), strFirstBefore);
    EXPECT_EQ(Rows("SELECT n, u > '2001-01-01 00:00:00' FROM " + m_strTable + " WHERE k = " +
                   c.first),
              "1\t1\n");
    // The second row's record under the first row's key: every column of it
    // goes into the first row (its text as the record holds it).
    ASSERT_NE(host.Run("next k"), "") << host.Log();
    EXPECT_EQ(host.Run(std::string("set k ") + c.given), "ok\n");
    EXPECT_EQ(host.Run("write " + strNumber), "ok\n") << host.Log();
    EXPECT_EQ(host.nFinish(), 0) << host.Log();
    EXPECT_EQ(Rows("SELECT HEX(t), HEX(l), n, m FROM " + m_strTable + " WHERE k = " + c.first),
              "63\t79\t0\t22\n");
    EXPECT_EQ(Rows(strKept + c.second), strSecondBefore);
  }
}

TEST_F(KqhostWriteTest, AFreshRecordWrittenIntoARowByNumberWritesEveryColumn) {
  // Never read, the record stands for no row: the columns the program left
  // empty are written too.
  Make("id INT PRIMARY KEY, n INT NULL, m INT NULL", "VALUES (1, 0, 11), (2, 0, 22)");
  EXPECT_EQ(Kqhost("open " + m_strTable + "\nset id 1\nset n 9\nwrite 1\n"), "ok\nok\nok\n");
  EXPECT_EQ(Rows("SELECT id, n, m FROM " + m_strTable + " ORDER BY id"),
            "1\t9\tNULL\n2\t0\t22\n");
}

TEST_F(KqhostWriteTest, AnAddLeavesEveryColumnWithAServerDefaultToItAsTheClientsInsertDoes) {
  // Defaults the item cannot hold as a value (expressions, the current
  // time) as well as literals of every temporal type; the server's strict
  // mode refuses a NULL written into the NOT NULL ones.
  Make("id INT PRIMARY KEY, d DATE DEFAULT '2020-01-01',"
       " dt DATETIME DEFAULT '2020-01-01 10:00:00',"
       " d6 DATETIME(6) DEFAULT '2020-01-01 10:00:00.123456',"
       " ts TIMESTAMP(6) NULL DEFAULT '2020-01-01 10:00:00.5', tm TIME DEFAULT '-10:11:12',"
       " n INT NOT NULL DEFAULT (1+1), c DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
       " cn TIMESTAMP NULL DEFAULT current_timestamp(),"
       " cd DATE DEFAULT (CURDATE()), r DOUBLE NOT NULL DEFAULT (RAND() + 1),"
       " e VARCHAR(20) DEFAULT (CONCAT('a','b')), u VARCHAR(40) DEFAULT (UUID()),"
       " k INT DEFAULT 5, z INT NULL",
       "(id) VALUES (1)");
  EXPECT_EQ(Kqhost("open " + m_strTable + "\nset id 2\nadd\n"), "ok\nok\n");
  // Every column as the client's INSERT (id) stored it; the computed ones
  // by what they must be.
  const std::string strColumns =
      "d, dt, d6, ts, tm, n, c >= NOW() - INTERVAL 1 DAY, cn >= NOW() - INTERVAL 1 DAY,"
      " cd = CURDATE(), r BETWEEN 1 AND 2, e,"
      " LENGTH(u), k, z";
  const std::string strExpected =
      "2020-01-01\t2020-01-01 10:00:00\t2020-01-01 10:00:00.123456\t2020-01-01 10:00:00.500000"
      "\t-10:11:12\t2\t1\t1\t1\t1\tab\t36\t5\tNULL\n";
  EXPECT_EQ(Rows("SELECT " + strColumns + " FROM " + m_strTable + " WHERE id = 1"), strExpected);
  EXPECT_EQ(Rows("SELECT " + strColumns + " FROM " + m_strTable + " WHERE id = 2"), strExpected);
}

TEST_F(KqhostWriteTest, TheFiveLatin1BytesWithoutACp1252CharacterAreWrittenBackAsThemselves) {
  // The first row's key holds them; the second's holds "?" in their places.
  // A copy of the first row keeps every byte, and a modify of it reaches it.
  const std::string strBytes = "81618D8F909D";
  Make("t VARCHAR(10) CHARACTER SET latin1 PRIMARY KEY, n INT UNIQUE,"
       " v VARCHAR(10) CHARACTER SET latin1 NULL, m TEXT CHARACTER SET latin1 NULL",
       "VALUES (X'" + strBytes + "', 1, X'" + strBytes + "', X'" + strBytes + "'),"
       " (X'3F613F3F3F3F', 2, 'x', 'x')");
  const std::string strRead = "\xC2\x81" "a\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D";
  EXPECT_EQ(Kqhost("open " + m_strTable +
                   "\nfirst n\nset t z\nset n 3\nadd\nfirst n\nset n 5\nmodify\n"),
            strRead + "\t1\t" + strRead + "\t" + strRead + "\nok\nok\nok\n" + strRead + "\t1\t" +
                strRead + "\t" + strRead + "\nok\nok\n");
  EXPECT_EQ(Rows("SELECT HEX(t), n, HEX(v), HEX(m) FROM " + m_strTable + " ORDER BY n"),
            "3F613F3F3F3F\t2\t78\t78\n7A\t3\t" + strBytes + "\t" + strBytes + "\n" + strBytes +
                "\t5\t" + strBytes + "\t" + strBytes + "\n");
}

TEST_F(KqhostWriteTest, AFloatReadsEveryBitTheServerHoldsAndACopyOfItsRowKeepsThem) {
  struct Case {
    const char* sql;     // the value inserted
    const char* shown;   // the record's value, as the shortest text of the float
  };
  const Case cases[] = {
      {"123456.7", "123456.7"},          {"16777216", "16777216"},
      {"1.2345678", "1.2345678"},        {"-3.4028234e38", "-3.4028235e38"},
      {"1.1754944e-38", "1.1754944e-38"}, {"1e-45", "1e-45"},
      {"0.1", "0.1"},                    {"7", "7"},
  };
  std::string strValues;
  std::string strScript = "open " + m_strTable + "\n";
  std::string strExpected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string strId = std::to_string(i + 1);
    strValues += std::string(i ? "," : "") + "(" + strId + "," + cases[i].sql + ")";
    strScript += "seekexact id " + strId + "\nset id " + std::to_string(i + 101) + "\nadd\n";
    strExpected += strId + "\t" + cases[i].shown + "\nfound\nok\nok\n";
  }
  Make("id INT PRIMARY KEY, f FLOAT NULL", "VALUES " + strValues);
  EXPECT_EQ(Kqhost(strScript), strExpected);
  // Bit for bit: each copy as its row.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM " + m_strTable + " a JOIN " + m_strTable +
                 " b ON b.id = a.id + 100 WHERE CAST(a.f AS DOUBLE) = CAST(b.f AS DOUBLE)"),
            std::to_string(std::size(cases)) + "\n");
}

}  // namespace

// The table changes under the program between two adds (the mariadb client
// alters a column's type, the program keeps the description it opened the
// table with): the second add's row, as the server gives it back, reads as
// the new column's cells, not as the old column's would.
TEST_F(KqhostWriteTest, AnAddAfterAnotherConnectionAlteredTheTableReadsItsRowAsTheNewColumnGives) {
  struct Case {
    const char* before;  // v's type when the program opens the table
    const char* after;   // v's type the client gives it between the adds
  };
  const Case cases[] = {
      // An integer's cells are its digits, a BIT's its bits as bytes:
      // read by the other one's rules they give another number.
      {"INT", "BIT(8)"},
      {"BIT(8)", "INT"},
      {"INT", "BIGINT UNSIGNED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
    Make("id INT AUTO_INCREMENT PRIMARY KEY, v " + std::string(c.before) + " NULL",
         "(id) VALUES (1)");
    kq230::test_support::KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, "", m_strDir + "/kqhost.err");
    ASSERT_TRUE(host.bStarted());
    ASSERT_EQ(host.Run("open " + m_strTable), "") << host.Log();
    EXPECT_EQ(host.Run("first id"), "1\tNULL\n") << host.Log();
    EXPECT_EQ(host.Run("set v 5"), "ok\n");
    EXPECT_EQ(host.Run("add"), "ok\n") << host.Log();
    EXPECT_EQ(host.Run("row"), "2\t5\n") << host.Log();
    int nStatus = 0;
    const std::string strAlter =
        Client("ALTER TABLE " + m_strTable + " MODIFY v " + c.after + " NULL;\n", &nStatus);
    ASSERT_EQ(nStatus, 0) << strAlter;
    EXPECT_EQ(host.Run("set v 6"), "ok\n");
    EXPECT_EQ(host.Run("add"), "ok\n") << host.Log();
    EXPECT_EQ(host.Run("row"), "3\t6\n") << host.Log();
    EXPECT_EQ(host.nFinish(), 0) << host.Log();
    EXPECT_EQ(Rows("SELECT id, v + 0 FROM " + m_strTable + " ORDER BY id"),
              "1\tNULL\n2\t5\n3\t6\n");
  }
}
