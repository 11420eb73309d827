// Which row a write finds: the built kqhost reads a row whose key the record
// holds inexactly (fractions of a second past the millisecond, a FLOAT read
// from six digits) from a table that holds a second row reading alike, then
// modifies or deletes it; the mariadb client then reads both rows back
// (the key's full value in the server's own text, so that the two stay
// apart). The write changes the row
// read or fails: the other row is never touched. The same for a row whose
// key text the record holds cut (a NUL inside, characters past the item's
// UTF-16 units): its writes, its record number and its lock are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

class KqhostWriteIdentityTest : public kqtest::KqhostTableTest {
 protected:
  KqhostWriteIdentityTest() : KqhostTableTest("kqhost_write_id") {}
};

// A write by number of the row read, on a table whose key the record holds
// inexactly: the row is written where it stands (no second row added for a
// read of its value as held, which never finds it), its key kept as stored.
TEST_F(KqhostWriteIdentityTest, AWriteByNumberOfARowWithAnInexactKeyWritesItAndAddsNone) {
  struct Case {
    const char* name;
    const char* columns;
    const char* row;
    const char* keyText;  // the client's text of k's every digit
    const char* key;
  };
  const Case aCases[] = {
      {"datetime6", "k DATETIME(6) PRIMARY KEY, n INT",
       "VALUES ('2020-01-01 00:00:00.000100', 1)", "CAST(k AS CHAR)",
       "2020-01-01 00:00:00.000100"},
      {"float", "k FLOAT PRIMARY KEY, n INT", "VALUES (1.000001, 1)", "k+0e0",
       "1.0000009536743164"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.row);
    if (HasFatalFailure()) return;
    // (The data access numbers the rows it is asked about from 2^40 up.)
    const std::vector<std::string> out = Lines(Kqhost(
        "open " + m_strTable + "\nfirst k\nrecnum\nset n 9\nwrite 1099511627776\n"));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1], "1099511627776");
    EXPECT_EQ(out[2], "ok");
    EXPECT_EQ(out[3], "ok");
    EXPECT_EQ(Rows("SELECT " + std::string(c.keyText) + ", n FROM " + m_strTable),
              std::string(c.key) + "\t9\n");
  }
}

// A record read from one row and given another row's key writes, by that
// row's number, the other row: it meets that row's lock, not the lock of
// the row it was read from.
TEST_F(KqhostWriteIdentityTest, AWriteByNumberOfARecordGivenAnotherKeyMeetsThatRowsLock) {
  Make("id INT PRIMARY KEY, v INT", "VALUES (1, 1), (2, 2)");
  if (HasFatalFailure()) return;
  const std::string strOut =
      Kqhost("context 2\nopen " + m_strTable + "\nlock 2\ncontext 1\nopen " + m_strTable +
             "\nfirst id\nset id 2\nset v 10\nwrite 2\n");
  EXPECT_NE(strOut.find("error 71 71:"), std::string::npos) << strOut;
  EXPECT_EQ(Rows("SELECT id, v FROM " + m_strTable + " ORDER BY id"), "1\t1\n2\t2\n");
}

// Two rows whose keys read alike in the record; the browse's read that
// lands on the row the write is meant for (the one whose value the record
// cuts), and the server's text of each key in full.
struct AlikeCase {
  const char* name;
  const char* columns;  // k is the key held inexactly; n the column set
  const char* rows;     // the target row, whose n is 1, and the other row
  const char* read;     // kqhost's command that reads the target row
  const char* keyText;  // the client's expression of k's every digit
  const char* targetKey;  // the target's key, as keyText gives it
  const char* otherKey;
  const char* otherN;   // the other row's n, which no write may change
  bool mustSucceed;     // the rows are told apart: the write cannot fail
};

// The server's text of a FLOAT has six digits (both keys read 100000): its
// double has them all.
constexpr const char* kDateText = "CAST(k AS CHAR)";
constexpr const char* kFloatText = "k+0e0";

const AlikeCase kAlikeCases[] = {
    {"datetime6 primary key", "k DATETIME(6) PRIMARY KEY, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 2)", "last k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "2", false},
    {"datetime6 primary key, rows alike but for the microseconds",
     "k DATETIME(6) PRIMARY KEY, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 1)", "last k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "1", false},
    {"datetime6 primary key, the row alone in its millisecond",
     "k DATETIME(6) PRIMARY KEY, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.124000', 1)", "first k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.124000", "1", true},
    {"timestamp6 primary key", "k TIMESTAMP(6) NOT NULL PRIMARY KEY, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 1)", "last k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "1", false},
    {"time6 primary key", "k TIME(6) PRIMARY KEY, n INT",
     "VALUES ('10:00:00.123456', 1), ('10:00:00.123000', 1)", "last k", kDateText,
     "10:00:00.123456", "10:00:00.123000", "1", false},
    {"negative time6 primary key", "k TIME(6) PRIMARY KEY, n INT",
     "VALUES ('-10:00:00.123456', 1), ('-10:00:00.123000', 1)", "first k", kDateText,
     "-10:00:00.123456", "-10:00:00.123000", "1", false},
    {"float primary key", "k FLOAT PRIMARY KEY, n INT", "VALUES (100000.3, 1), (100000, 2)",
     "last k", kFloatText, "100000.296875", "100000", "2", false},
    {"float primary key, rows alike but for the seventh digit", "k FLOAT PRIMARY KEY, n INT",
     "VALUES (100000.3, 1), (100000, 1)", "last k", kFloatText, "100000.296875", "100000", "1",
     false},
    {"datetime6 unique key", "k DATETIME(6) NOT NULL, n INT, UNIQUE KEY (k)",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 2)", "last k",
     kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "2", false},
    {"composed primary key with a datetime6", "a INT, k DATETIME(6), n INT, PRIMARY KEY (a, k)",
     "VALUES (1, '2024-01-01 00:00:00.123456', 1), (1, '2024-01-01 00:00:00.123000', 1)",
     "last k", kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "1",
     false},
    {"datetime6 primary key beside an exact unique key",
     "k DATETIME(6) PRIMARY KEY, u INT NOT NULL UNIQUE, n INT",
     "VALUES ('2024-01-01 00:00:00.123456', 10, 1), ('2024-01-01 00:00:00.123000', 20, 1)",
     "first u", kDateText, "2024-01-01 00:00:00.123456", "2024-01-01 00:00:00.123000", "1",
     true},
    {"float primary key beside an exact unique key",
     "k FLOAT PRIMARY KEY, u INT NOT NULL UNIQUE, n INT",
     "VALUES (100000.3, 10, 1), (100000, 20, 1)", "first u", kFloatText, "100000.296875",
     "100000", "1", true},
};

// The row of each key: its n, or "gone".
std::string RowOf(const std::string& strRows, const std::string& strKey) {
  for (const std::string& line : Lines(strRows)) {
    const size_t nTab = line.find('\t');
    if (nTab != std::string::npos && line.substr(0, nTab) == strKey) return line.substr(nTab + 1);
  }
  return "gone";
}

TEST_F(KqhostWriteIdentityTest, AModifyChangesTheRowReadOrFailsAndNeverTheRowThatReadsAlike) {
  for (const AlikeCase& c : kAlikeCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    const std::string strOut =
        Kqhost("open " + m_strTable + "\n" + c.read + "\nset n 77\nmodify\n");
    const std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), 3u) << strOut;
    // The row read is the target (its n is 1), then the set.
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "1") << strOut;
    EXPECT_EQ(lines[1], "ok") << strOut;
    const std::string strRows =
        Rows(std::string("SELECT ") + c.keyText + ", n FROM " + m_strTable + " ORDER BY k");
    const bool bWritten = lines[2] == "ok";
    if (c.mustSucceed) {
      EXPECT_TRUE(bWritten) << strOut;
    }
    if (!bWritten) {
      EXPECT_EQ(lines[2].rfind("error 13 ", 0), 0u) << strOut;
    }
    EXPECT_EQ(RowOf(strRows, c.targetKey), bWritten ? "77" : "1") << strRows;
    EXPECT_EQ(RowOf(strRows, c.otherKey), c.otherN) << strRows;
  }
}

TEST_F(KqhostWriteIdentityTest, ADeleteRemovesTheRowReadOrFailsAndNeverTheRowThatReadsAlike) {
  for (const AlikeCase& c : kAlikeCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    const std::string strOut = Kqhost("open " + m_strTable + "\n" + c.read + "\ndelete\n");
    const std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), 2u) << strOut;
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "1") << strOut;
    const std::string strRows =
        Rows(std::string("SELECT ") + c.keyText + ", n FROM " + m_strTable + " ORDER BY k");
    const bool bWritten = lines[1] == "ok";
    if (c.mustSucceed) {
      EXPECT_TRUE(bWritten) << strOut;
    }
    if (!bWritten) {
      EXPECT_EQ(lines[1].rfind("error 13 ", 0), 0u) << strOut;
    }
    EXPECT_EQ(RowOf(strRows, c.targetKey), bWritten ? "gone" : "1") << strRows;
    EXPECT_EQ(RowOf(strRows, c.otherKey), c.otherN) << strRows;
  }
}

// A table told apart by every column, where the server gives a column its
// value on the UPDATE (stamped, or computed from what was set), or where
// the record holds a column inexactly beside a computed one. After a
// modify the record holds the row as the server stored it, so that a
// second modify of the record finds the row; the client reads the row
// after each.
struct ReadBackCase {
  const char* name;
  const char* columns;  // v is the column set
  const char* rows;
  const char* select;   // the client's columns
  const char* after;    // the client's row after both modifies
};

const ReadBackCase kReadBackCases[] = {
    {"timestamp stamped on update",
     "a INT, v INT, ts TIMESTAMP(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3)"
     " ON UPDATE CURRENT_TIMESTAMP(3)",
     "VALUES (1, 1, '2020-01-01 00:00:00.000')", "a, v, ts > '2020-01-02'", "1\t3\t1\n"},
    {"virtual column", "a INT, v INT, g INT AS (v * 10) VIRTUAL", "(a, v) VALUES (1, 1)",
     "a, v, g", "1\t3\t30\n"},
    {"stored column", "a INT, v INT, g INT AS (v * 10) STORED", "(a, v) VALUES (1, 1)",
     "a, v, g", "1\t3\t30\n"},
    {"float beside a computed column", "a INT, f FLOAT, v INT, g INT AS (v * 10) VIRTUAL",
     "(a, f, v) VALUES (1, 0.1, 1)", "a, f, v, g", "1\t0.1\t3\t30\n"},
    {"datetime6 beside a computed column",
     "a INT, d DATETIME(6), v INT, g INT AS (v * 10) VIRTUAL",
     "(a, d, v) VALUES (1, '2020-01-01 00:00:00.123456', 1)", "a, CAST(d AS CHAR), v, g",
     "1\t2020-01-01 00:00:00.123456\t3\t30\n"},
};

TEST_F(KqhostWriteIdentityTest, ASecondModifyOfARowTheServerChangedOnUpdateFindsTheRow) {
  for (const ReadBackCase& c : kReadBackCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    if (HasFatalFailure()) return;
    const std::string strOut = Kqhost("open " + m_strTable +
                                      "\nfirst a\nset v 2\nmodify\nset v 3\nmodify\n");
    const std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), 5u) << strOut;
    EXPECT_EQ(lines[2], "ok") << strOut;
    EXPECT_EQ(lines[4], "ok") << strOut;
    EXPECT_EQ(Rows("SELECT " + std::string(c.select) + " FROM " + m_strTable), c.after);
  }
}

// The same table with a memo: the row the modify wrote and another that,
// once written, differs from it only in its memo and its stamp. The record
// never takes the other row's memo (it would then stand for that row).
TEST_F(KqhostWriteIdentityTest, AModifysReadBackNeverTakesARowThatDiffersInItsMemo) {
  Make("a INT, v INT, t TEXT, ts TIMESTAMP(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3)"
       " ON UPDATE CURRENT_TIMESTAMP(3)",
       "VALUES (1, 1, 'mine', '2020-01-01 00:00:00.000'),"
       " (1, 2, 'other', '2020-01-01 00:00:00.000')");
  if (HasFatalFailure()) return;
  const std::string strOut =
      Kqhost("open " + m_strTable + "\nfirst v\nset v 2\nmodify\nrow\n");
  const std::vector<std::string> lines = Lines(strOut);
  ASSERT_EQ(lines.size(), 4u) << strOut;
  EXPECT_EQ(lines[2], "ok") << strOut;
  EXPECT_NE(lines[3].find("\tmine\t"), std::string::npos) << strOut;
  EXPECT_EQ(lines[3].find("other"), std::string::npos) << strOut;
}

// A key text the record holds cut: a NUL inside ends the record's text; a
// Unicode item holds two UTF-16 units for each character the column
// declares (a character past U+FFFF takes two), so a key reads cut for
// length only when the column grew under the description the program
// opened the table with. The table also holds the row whose key is the cut
// text (or a row beside it); u is a unique key the browse reads by, n the
// column set.
struct CutCase {
  const char* name;
  const char* columns;
  const char* rows;       // the target row (u 1, n 1), then the other (u 2, n 2)
  const char* read;       // kqhost's commands (one a line) that read the target row
  const char* targetHex;  // HEX(k) of each row
  const char* otherHex;
  bool cut;               // the target's key reads cut: its writes are refused
  // What the client runs once kqhost opened the table ("{t}" its name;
  // null: nothing): the column widened and the target added.
  const char* after = nullptr;
};

// U+1F600 in UTF-8, one to four times (two UTF-16 units each).
#define KQ_EMOJI "F09F9880"
#define KQ_EMOJI4 KQ_EMOJI KQ_EMOJI KQ_EMOJI KQ_EMOJI
constexpr const char* kEmojiKey =
    "k VARCHAR(3) CHARACTER SET utf8mb4 PRIMARY KEY, u INT NOT NULL UNIQUE, n INT";
constexpr const char* kThreeEmojiAndOne =
    "VALUES (X'" KQ_EMOJI KQ_EMOJI KQ_EMOJI "', 1, 1), (X'" KQ_EMOJI "', 2, 2)";
// The other row's key is three emoji; the target's, four, comes once the
// column holds four.
constexpr const char* kThreeEmoji = "VALUES (X'" KQ_EMOJI KQ_EMOJI KQ_EMOJI "', 2, 2)";
constexpr const char* kWidenAndAddFour =
    "ALTER TABLE {t} MODIFY k VARCHAR(4) CHARACTER SET utf8mb4 NOT NULL;"
    " INSERT INTO {t} VALUES (X'" KQ_EMOJI4 "', 1, 1);";

const CutCase kCutCases[] = {
    {"emoji past the item's units", kEmojiKey, kThreeEmoji, "first u", KQ_EMOJI4,
     KQ_EMOJI KQ_EMOJI KQ_EMOJI, true, kWidenAndAddFour},
    {"emoji past the item's units, read by the key",
     "k VARCHAR(3) CHARACTER SET utf8mb4 PRIMARY KEY, n INT",
     "VALUES (X'" KQ_EMOJI KQ_EMOJI KQ_EMOJI "', 2)", "last k", KQ_EMOJI4,
     KQ_EMOJI KQ_EMOJI KQ_EMOJI, true,
     "ALTER TABLE {t} MODIFY k VARCHAR(4) CHARACTER SET utf8mb4 NOT NULL;"
     " INSERT INTO {t} VALUES (X'" KQ_EMOJI4 "', 1);"},
    {"emoji past the item's units, read back from the record cache", kEmojiKey, kThreeEmoji,
     "first u\nnext u\nprev u", KQ_EMOJI4, KQ_EMOJI KQ_EMOJI KQ_EMOJI, true, kWidenAndAddFour},
    {"emoji past the item's units, read on the table cache", kEmojiKey, kThreeEmoji,
     "first u cache", KQ_EMOJI4, KQ_EMOJI KQ_EMOJI KQ_EMOJI, true, kWidenAndAddFour},
    {"NUL inside the key", "k VARCHAR(5) PRIMARY KEY, u INT NOT NULL UNIQUE, n INT",
     "VALUES (CONCAT('a', CHAR(0), 'b'), 1, 1), ('a', 2, 2)", "first u", "610062", "61", true},
    {"NUL inside a latin1 key",
     "k VARCHAR(5) CHARACTER SET latin1 PRIMARY KEY, u INT NOT NULL UNIQUE, n INT",
     "VALUES (CONCAT('a', CHAR(0), 'b'), 1, 1), ('a', 2, 2)", "first u", "610062", "61", true},
    {"emoji in a composed key",
     "a INT, k VARCHAR(3) CHARACTER SET utf8mb4, u INT NOT NULL UNIQUE, n INT,"
     " PRIMARY KEY (a, k)",
     "VALUES (7, X'" KQ_EMOJI KQ_EMOJI KQ_EMOJI "', 2, 2)", "first u", KQ_EMOJI4,
     KQ_EMOJI KQ_EMOJI KQ_EMOJI, true,
     "ALTER TABLE {t} MODIFY k VARCHAR(4) CHARACTER SET utf8mb4 NOT NULL;"
     " INSERT INTO {t} VALUES (7, X'" KQ_EMOJI4 "', 1, 1);"},
    {"emoji in a unique key beside no primary key",
     "k VARCHAR(3) CHARACTER SET utf8mb4 NOT NULL UNIQUE, n INT",
     "VALUES (X'" KQ_EMOJI KQ_EMOJI KQ_EMOJI "', 2)", "last k", KQ_EMOJI4,
     KQ_EMOJI KQ_EMOJI KQ_EMOJI, true,
     "ALTER TABLE {t} MODIFY k VARCHAR(4) CHARACTER SET utf8mb4 NOT NULL;"
     " INSERT INTO {t} VALUES (X'" KQ_EMOJI4 "', 1);"},
    // Read whole: the writes go on.
    {"emoji of the column's whole length", kEmojiKey, kThreeEmojiAndOne, "first u",
     KQ_EMOJI KQ_EMOJI KQ_EMOJI, KQ_EMOJI, false},
    {"emoji of the column's whole length, read by the key",
     "k VARCHAR(3) CHARACTER SET utf8mb4 PRIMARY KEY, n INT",
     "VALUES (X'" KQ_EMOJI KQ_EMOJI KQ_EMOJI "', 1), (X'" KQ_EMOJI "', 2)", "last k",
     KQ_EMOJI KQ_EMOJI KQ_EMOJI, KQ_EMOJI, false},
    {"emoji of half the column's length",
     "k VARCHAR(4) CHARACTER SET utf8mb4 PRIMARY KEY, u INT NOT NULL UNIQUE, n INT",
     "VALUES (X'" KQ_EMOJI KQ_EMOJI "', 1, 1), (X'" KQ_EMOJI "', 2, 2)", "first u",
     KQ_EMOJI KQ_EMOJI, KQ_EMOJI, false},
    {"accented letters longer in bytes than the item's units", kEmojiKey,
     "VALUES (X'C3A9C3A9C3A9', 1, 1), (X'C3A9', 2, 2)", "first u", "C3A9C3A9C3A9", "C3A9", false},
    {"a cut text beside an integer key",
     "k INT PRIMARY KEY, t VARCHAR(3) CHARACTER SET utf8mb4, u INT NOT NULL UNIQUE, n INT",
     "VALUES (1, X'" KQ_EMOJI "', 1, 1), (2, X'" KQ_EMOJI "', 2, 2)", "first u", "1", "2", false,
     "ALTER TABLE {t} MODIFY t VARCHAR(4) CHARACTER SET utf8mb4;"
     " UPDATE {t} SET t = X'" KQ_EMOJI4 "' WHERE k = 1;"},
};
#undef KQ_EMOJI4
#undef KQ_EMOJI

class KqhostCutKeyTest : public KqhostWriteIdentityTest {
 protected:
  // Each row's HEX(k) and n (and HEX(t) where the table has it), by HEX(k).
  std::string Held(const CutCase& c) {
    const bool bText = std::string(c.columns).find(" t VARCHAR") != std::string::npos;
    return Rows(std::string("SELECT HEX(k), n") + (bText ? ", HEX(t)" : "") + " FROM " +
                m_strTable + " ORDER BY HEX(k)");
  }
  // The client's work once kqhost opened the table (c.after).
  void After(const CutCase& c) {
    if (c.after == nullptr) return;
    std::string strSql = c.after;
    for (size_t n; (n = strSql.find("{t}")) != std::string::npos;) strSql.replace(n, 3, m_strTable);
    int nStatus = 0;
    const std::string strOut = Client(strSql + "\n", &nStatus);
    EXPECT_EQ(nStatus, 0) << strOut;
  }
  // Opens the table, runs c.after, keeps the rows held then in *pBefore,
  // reads the target by c.read (checked: its n is 1), then
  // runs each of aWrite; the last answer. kqhost's exit status (1 when a
  // command failed) into *pnExit.
  std::string Write(const CutCase& c, const std::vector<std::string>& aWrite, int* pnExit,
                    std::string* pBefore) {
    kq230::test_support::KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, "", m_strDir + "/kqhost.err");
    EXPECT_TRUE(host.bStarted());
    EXPECT_EQ(host.Run("open " + m_strTable), "") << host.Log();
    After(c);
    *pBefore = Held(c);
    // The read's commands, one a line: the last one's row is the target.
    std::string strRow;
    std::istringstream in(c.read);
    for (std::string strRead; std::getline(in, strRead);) strRow = host.Run(strRead);
    EXPECT_NE(strRow.find("\t1\n"), std::string::npos) << strRow << host.Log();
    std::string strAnswer;
    for (const std::string& strCommand : aWrite) {
      std::string strLine = strCommand;
      // "N" stands for the row's record number.
      if (strLine.size() > 2 && strLine.compare(strLine.size() - 2, 2, " N") == 0) {
        std::string strNumber = host.Run("recnum");
        if (!strNumber.empty()) strNumber.pop_back();
        strLine.replace(strLine.size() - 1, 1, strNumber);
      }
      strAnswer = host.Run(strLine);
    }
    *pnExit = host.nFinish();
    return strAnswer;
  }
};

// The held rows with the target's n (or the target gone) as a write that
// went on leaves them.
std::string Expected(const std::string& strBefore, const CutCase& c, const char* pszN) {
  std::string strOut;
  for (const std::string& line : Lines(strBefore)) {
    if (line.rfind(std::string(c.targetHex) + "\t", 0) == 0) {
      if (pszN == nullptr) continue;
      std::string strLine = line;
      const size_t nAt = strlen(c.targetHex) + 1;
      const size_t nEnd = strLine.find('\t', nAt);
      strLine.replace(nAt, (nEnd == std::string::npos ? strLine.size() : nEnd) - nAt, pszN);
      strOut += strLine + "\n";
      continue;
    }
    strOut += line + "\n";
  }
  return strOut;
}

struct CutWrite {
  const char* name;
  std::vector<std::string> commands;
  const char* n;  // the target's n after the write went on; null: gone
};

const CutWrite kCutWrites[] = {
    {"modify", {"set n 77", "modify"}, "77"},
    {"delete", {"delete"}, nullptr},
    {"write by the row's number", {"set n 77", "write N"}, "77"},
};

TEST_F(KqhostCutKeyTest, AWriteOfARowWhoseKeyReadCutIsRefusedAndNoOtherRowChanges) {
  for (const CutCase& c : kCutCases) {
    for (const CutWrite& w : kCutWrites) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.name);
      Make(c.columns, c.rows);
      std::string strBefore;
      int nExit = 0;
      const std::string strAnswer = Write(c, w.commands, &nExit, &strBefore);
      if (c.cut) {
        EXPECT_EQ(strAnswer.rfind("error 13 ", 0), 0u) << strAnswer;
        EXPECT_EQ(nExit, 1);
        EXPECT_EQ(Held(c), strBefore);
      } else {
        EXPECT_EQ(strAnswer, "ok\n");
        EXPECT_EQ(nExit, 0);
        EXPECT_EQ(Held(c), Expected(strBefore, c, w.n));
      }
    }
  }
}

TEST_F(KqhostCutKeyTest, ARowWhoseKeyReadCutStaysRefusedWhenTheProgramSetsANewKey) {
  // The new key would go in SET, but the row is still found by the key read.
  const CutCase& c = kCutCases[0];
  Make(c.columns, c.rows);
  std::string strBefore;
  int nExit = 0;
  const std::string strAnswer = Write(c, {"set k zz", "set n 77", "modify"}, &nExit, &strBefore);
  EXPECT_EQ(strAnswer.rfind("error 13 ", 0), 0u) << strAnswer;
  EXPECT_EQ(nExit, 1);
  EXPECT_EQ(Held(c), strBefore);
}

TEST_F(KqhostCutKeyTest, ARecordLockOfARowWhoseKeyReadCutIsRefusedAndLocksNoOtherRow) {
  const CutCase& c = kCutCases[0];
  Make(c.columns, c.rows);
  kq230::test_support::KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, "", m_strDir + "/kqhost.err");
  ASSERT_TRUE(host.bStarted());
  ASSERT_EQ(host.Run("open " + m_strTable), "") << host.Log();
  After(c);
  ASSERT_NE(host.Run(c.read).find("\t1\n"), std::string::npos) << host.Log();
  std::string strNumber = host.Run("recnum");
  ASSERT_FALSE(strNumber.empty()) << host.Log();
  strNumber.pop_back();
  const std::string strAnswer = host.Run("lock " + strNumber);
  EXPECT_EQ(strAnswer.rfind("error 13 ", 0), 0u) << strAnswer << host.Log();
  // The record never becomes the row the cut key names.
  EXPECT_EQ(host.Run("row").find("\t2\n"), std::string::npos) << host.Log();
  EXPECT_EQ(host.nFinish(), 1) << host.Log();
}

TEST_F(KqhostCutKeyTest, ARowAddedWhoseKeyTheServerStoresCutIsRefusedByTheNextWrite) {
  // The server's trigger stores a key with a NUL inside: the record, filled
  // from the row the add returns, holds it cut to 'b', the key of the other
  // row. The next write of the record must not reach that row.
  const std::vector<std::vector<std::string>> aWrites = {{"set n 99", "modify"}, {"delete"}};
  for (const std::vector<std::string>& aWrite : aWrites) {
    SCOPED_TRACE(aWrite.back());
    Make("k VARCHAR(10) PRIMARY KEY, n INT", "VALUES ('b', 1)");
    int nStatus = 0;
    const std::string strOut =
        Client("CREATE TRIGGER " + m_strTable + "_bi BEFORE INSERT ON " + m_strTable +
                   " FOR EACH ROW SET NEW.k = CONCAT(NEW.k, CHAR(0), 'z');\n",
               &nStatus);
    ASSERT_EQ(nStatus, 0) << strOut;
    const std::string strHeld = "SELECT HEX(k), n FROM " + m_strTable + " ORDER BY HEX(k)";
    kq230::test_support::KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, "",
                                            m_strDir + "/kqhost.err");
    ASSERT_TRUE(host.bStarted());
    ASSERT_EQ(host.Run("open " + m_strTable), "") << host.Log();
    ASSERT_NE(host.Run("first k").find("\t1\n"), std::string::npos) << host.Log();
    EXPECT_EQ(host.Run("set n 5"), "ok\n") << host.Log();
    EXPECT_EQ(host.Run("add"), "ok\n") << host.Log();
    ASSERT_EQ(Rows(strHeld), "62\t1\n62007A\t5\n");
    std::string strAnswer;
    for (const std::string& strCommand : aWrite) strAnswer = host.Run(strCommand);
    EXPECT_EQ(strAnswer.rfind("error 13 ", 0), 0u) << strAnswer << host.Log();
    EXPECT_EQ(host.nFinish(), 1) << host.Log();
    EXPECT_EQ(Rows(strHeld), "62\t1\n62007A\t5\n");
  }
}

}  // namespace
