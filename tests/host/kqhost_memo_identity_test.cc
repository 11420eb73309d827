// Which row a write finds on a table whose rows its memos alone tell apart
// (a key with a memo part, which a TEXT or BLOB key is a prefix of, or no
// key at all), or, without a key, the bytes of texts their collation takes
// alike. The built kqhost reads a target row, then modifies, deletes or
// reads it by number; the mariadb client then reads the table back, each
// memo in hexadecimal. The write changes the row read or fails (user error
// 13, nothing changed): no other row is ever touched.
#include <gtest/gtest.h>

#include <algorithm>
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

class KqhostMemoIdentityTest : public kqtest::KqhostTableTest {
 protected:
  KqhostMemoIdentityTest() : KqhostTableTest("kqhost_memo_id") {}
};

// Each table has a column x (0 in every row) that the modify sets, and the
// client reads x last. The target is the row the read commands land on.
struct MemoRowCase {
  const char* name;
  const char* columns;
  const char* rows;
  const char* read;      // kqhost's commands, one a line, that read the target
  const char* readLine;  // what kqhost prints of the target (checked)
  const char* select;    // the client's columns, x last
  const char* target;    // the client's line of the target
  bool mustSucceed;      // the rows are told apart: the write cannot fail
};

const MemoRowCase kMemoRowCases[] = {
    {"composed unique key with a text memo part",
     "n INT NOT NULL, t TEXT NOT NULL, x INT, UNIQUE KEY knt (n, t(20))",
     "VALUES (1,'a',0),(1,'b',0),(1,'c',0),(2,'d',0)", "first n\nnext n", "1\tb\t0",
     "n, HEX(t), x", "1\t62\t0", false},
    {"composed primary key with a text memo part",
     "n INT NOT NULL, t TEXT NOT NULL, x INT, PRIMARY KEY (n, t(20))",
     "VALUES (1,'a',0),(1,'b',0),(1,'c',0),(2,'d',0)", "first n\nnext n", "1\tb\t0",
     "n, HEX(t), x", "1\t62\t0", false},
    {"composed primary key with a blob part",
     "n INT NOT NULL, b BLOB NOT NULL, x INT, PRIMARY KEY (n, b(8))",
     "VALUES (1,X'01',0),(1,X'02',0)", "last n", "", "n, HEX(b), x", "1\t02\t0", false},
    {"unique key on a text memo alone", "n INT NOT NULL, t TEXT NOT NULL, x INT, UNIQUE KEY (t(50))",
     "VALUES (1,'apple',0),(1,'banana',0),(1,'cherry',0)", "first t\nnext t", "1\tbanana\t0",
     "n, HEX(t), x", "1\t62616E616E61\t0", false},
    {"no key, rows differing in a text and a blob",
     "n INT, name VARCHAR(40), t TEXT, b BLOB, x INT",
     "VALUES (1,'a','first',X'01',0),(1,'a','second',X'02',0)", "first n\nnext n", "",
     "n, name, HEX(t), HEX(b), x", "1\ta\t7365636F6E64\t02\t0", false},
    {"no key, rows differing in a blob alone", "n INT, t TEXT, b BLOB, x INT",
     "VALUES (1,'same',X'0101',0),(1,'same',X'0102',0)", "first n\nnext n", "",
     "n, HEX(t), HEX(b), x", "1\t73616D65\t0102\t0", false},
    {"no key, a NULL memo beside a value", "n INT, t TEXT, x INT",
     "VALUES (1,'v',0),(1,NULL,0)", "first n\nnext n", "1\tNULL\t0", "n, HEX(t), x",
     "1\tNULL\t0", false},
    {"no key, texts that differ only in letter case", "n INT, t TEXT, x INT",
     "VALUES (1,'ABC',0),(1,'abc',0)", "first n\nnext n", "1\tabc\t0", "n, HEX(t), x",
     "1\t616263\t0", false},
    {"no key, blobs that differ past the first 1024 bytes", "n INT, b MEDIUMBLOB, x INT",
     "SELECT 1, CONCAT(REPEAT('z', 3000), 'a'), 0 UNION ALL"
     " SELECT 1, CONCAT(REPEAT('z', 3000), 'b'), 0",
     "first n\nnext n", "", "n, RIGHT(HEX(b), 2), x", "1\t62\t0", false},
    {"no key, varchar texts that differ only in letter case", "n INT, s VARCHAR(10), x INT",
     "VALUES (1,'ABC',0),(1,'abc',0)", "first n\nnext n", "1\tabc\t0", "n, HEX(s), x",
     "1\t616263\t0", false},
    {"no key, varchar texts that differ only in an accent",
     "n INT, s VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci, x INT",
     "VALUES (1,X'C3A9',0),(1,'e',0)", "first n\nnext n", "1\te\t0", "n, HEX(s), x",
     "1\t65\t0", false},
    {"no key, rows told apart by their other columns", "n INT, t TEXT, x INT",
     "VALUES (1,'a',0),(2,'a',0)", "last n", "2\ta\t0", "n, HEX(t), x", "2\t61\t0", true},
    {"composed unique key with a memo part, rows told apart by n",
     "n INT NOT NULL, t TEXT NOT NULL, x INT, UNIQUE KEY knt (n, t(20))",
     "VALUES (1,'a',0),(2,'a',0)", "last n", "2\ta\t0", "n, HEX(t), x", "2\t61\t0", true},
    {"no key, copies of one row (memos too)", "n INT, t TEXT, x INT",
     "VALUES (1,'same',0),(1,'same',0)", "last n", "1\tsame\t0", "n, HEX(t), x",
     "1\t73616D65\t0", true},
};

// The client's rows as they stand, one line each, sorted.
std::vector<std::string> Sorted(const std::string& strRows) {
  std::vector<std::string> lines = Lines(strRows);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The rows with one copy of the target replaced by strNew (empty: gone).
std::vector<std::string> Expected(std::vector<std::string> before, const std::string& strTarget,
                                  const std::string& strNew) {
  auto it = std::find(before.begin(), before.end(), strTarget);
  EXPECT_NE(it, before.end()) << strTarget;
  if (it == before.end()) return before;
  if (strNew.empty())
    before.erase(it);
  else
    *it = strNew;
  std::sort(before.begin(), before.end());
  return before;
}

// The target's line with its x (the last field) set to strX.
std::string WithX(const std::string& strLine, const std::string& strX) {
  return strLine.substr(0, strLine.rfind('\t') + 1) + strX;
}

struct MemoWrite {
  const char* name;
  const char* commands;  // after the read
  const char* x;         // the target's x after the write went on; null: gone
};

const MemoWrite kMemoWrites[] = {
    {"modify", "set x 77\nmodify\n", "77"},
    {"delete", "delete\n", nullptr},
};

TEST_F(KqhostMemoIdentityTest, AWriteChangesTheRowReadOrFailsAndNeverARowThatDiffersInItsMemos) {
  for (const MemoRowCase& c : kMemoRowCases) {
    for (const MemoWrite& w : kMemoWrites) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.name);
      Make(c.columns, c.rows);
      if (HasFatalFailure()) return;
      const std::string strSelect = std::string("SELECT ") + c.select + " FROM " + m_strTable;
      const std::vector<std::string> before = Sorted(Rows(strSelect));
      const std::string strOut =
          Kqhost("open " + m_strTable + "\n" + c.read + "\n" + w.commands);
      const std::vector<std::string> lines = Lines(strOut);
      const size_t nReads = Lines(c.read).size();
      const size_t nWrites = Lines(w.commands).size();
      ASSERT_EQ(lines.size(), nReads + nWrites) << strOut;
      if (c.readLine[0] != 0) {
        EXPECT_EQ(lines[nReads - 1], c.readLine) << strOut;
      }
      const std::string& strAnswer = lines.back();
      const bool bWritten = strAnswer == "ok";
      if (c.mustSucceed) {
        EXPECT_TRUE(bWritten) << strOut;
      }
      if (!bWritten) {
        EXPECT_EQ(strAnswer.rfind("error 13 ", 0), 0u) << strOut;
      }
      const std::string strNew = w.x == nullptr ? "" : WithX(c.target, w.x);
      EXPECT_EQ(Sorted(Rows(strSelect)), bWritten ? Expected(before, c.target, strNew) : before)
          << strOut;
    }
  }
}

// A row's number names it alone or no row: a read by the number of a row
// that shares its other columns with another row never reads that row, and
// a write by it never writes it.
TEST_F(KqhostMemoIdentityTest, ARecordNumberOfARowToldApartByItsMemosNeverReachesTheOtherRow) {
  Make("n INT, t TEXT, x INT", "VALUES (1,'first',0),(1,'second',0),(2,'other',0)");
  if (HasFatalFailure()) return;
  kq230::test_support::KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, "", m_strDir + "/kqhost.err");
  ASSERT_TRUE(host.bStarted());
  ASSERT_EQ(host.Run("open " + m_strTable), "") << host.Log();
  ASSERT_EQ(host.Run("first n"), "1\tfirst\t0\n") << host.Log();
  ASSERT_EQ(host.Run("next n"), "1\tsecond\t0\n") << host.Log();
  std::string strNumber = host.Run("recnum");
  ASSERT_FALSE(strNumber.empty()) << host.Log();
  strNumber.pop_back();
  // The read by number, from a third row: the second row, or none (out of
  // range, the record where it stood); never the first.
  ASSERT_EQ(host.Run("next n"), "2\tother\t0\n") << host.Log();
  const std::string strRead = host.Run("read " + strNumber);
  EXPECT_TRUE(strRead == "1\tsecond\t0\n" ||
              (strRead == "out of range\n" && host.Run("row") == "2\tother\t0\n"))
      << strRead << host.Log();
  // A write by it, from the second row read again: the second row, or none.
  ASSERT_EQ(host.Run("first n"), "1\tfirst\t0\n") << host.Log();
  ASSERT_EQ(host.Run("next n"), "1\tsecond\t0\n") << host.Log();
  EXPECT_EQ(host.Run("set x 5"), "ok\n") << host.Log();
  const std::string strWrite = host.Run("write " + strNumber);
  host.nFinish();
  const std::string strRows = Rows("SELECT t, x FROM " + m_strTable + " ORDER BY t");
  if (strWrite == "ok\n")
    EXPECT_EQ(strRows, "first\t0\nother\t0\nsecond\t5\n") << host.Log();
  else
    EXPECT_EQ(strRows, "first\t0\nother\t0\nsecond\t0\n") << strWrite << host.Log();
}

}  // namespace
