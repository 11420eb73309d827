// Reads and locks by record number of a row that the record holds
// inexactly (a FLOAT, found within its sixth digit; fractions of a second
// past the millisecond), on tables whose rows are then told apart by every column:
// the built kqhost reads the row by the number the data access gave it
// while the record stands on another row, and a modify of what it read
// goes to the row the number names; the mariadb client then reads the
// table back, each inexact value in the server's own text of every digit.
#include <gtest/gtest.h>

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

// The first number the data access gives a row it numbers itself.
constexpr const char* kFirstNumber = "1099511627776";

class KqhostInexactRecNumTest : public kqtest::KqhostTableTest {
 protected:
  KqhostInexactRecNumTest() : KqhostTableTest("kqhost_inexact_recnum") {}
};

// A table with the row a number is asked for (the target, v 1) and another
// row (v 2), each reached by a browse command; kqhost's line of each, and
// the client's reading of the table once the target's v is set to 9.
struct NumberedRowCase {
  const char* name;
  const char* columns;
  const char* rows;
  const char* readTarget;  // kqhost's command that reads the target first
  const char* readOther;   // and the one that reads the other row
  const char* target;      // kqhost's line of the target
  const char* other;       // and of the other row
  const char* select;      // the client's reading of the table (ORDER BY v)
  const char* modified;    // its rows after the target's v is set to 9
};

const NumberedRowCase kNumberedRowCases[] = {
    {"no key: a float and a datetime6", "a FLOAT, b DATETIME(6), v INT",
     "VALUES (1.1, '2024-01-01 00:00:00.123456', 1), (3.5, '2024-01-01 00:00:02.5', 2)",
     "first v", "last v", "1.1\t2024-01-01 00:00:00.123\t1", "3.5\t2024-01-01 00:00:02.500\t2",
     "SELECT a+0e0, CAST(b AS CHAR), v",
     "3.5\t2024-01-01 00:00:02.500000\t2\n1.100000023841858\t2024-01-01 00:00:00.123456\t9\n"},
    {"no key: a float NULL beside a datetime6", "a FLOAT, b DATETIME(6), v INT",
     "VALUES (NULL, '2024-01-01 00:00:00.123456', 1), (3.5, '2024-01-01 00:00:02.5', 2)",
     "first v", "last v", "NULL\t2024-01-01 00:00:00.123\t1",
     "3.5\t2024-01-01 00:00:02.500\t2", "SELECT a+0e0, CAST(b AS CHAR), v",
     "3.5\t2024-01-01 00:00:02.500000\t2\nNULL\t2024-01-01 00:00:00.123456\t9\n"},
    {"no key: a zero datetime6", "b DATETIME(6), v INT",
     "VALUES ('0000-00-00 00:00:00', 1), ('2024-01-01 00:00:02.5', 2)", "first v", "last v",
     "0000-00-00 00:00:00.000\t1", "2024-01-01 00:00:02.500\t2", "SELECT CAST(b AS CHAR), v",
     "2024-01-01 00:00:02.500000\t2\n0000-00-00 00:00:00.000000\t9\n"},
    {"no key: copies of one row", "a FLOAT, b DATETIME(6), v INT",
     "VALUES (1.1, '2024-01-01 00:00:00.123456', 1), (1.1, '2024-01-01 00:00:00.123456', 1),"
     " (3.5, '2024-01-01 00:00:02.5', 2)",
     "first v", "last v", "1.1\t2024-01-01 00:00:00.123\t1", "3.5\t2024-01-01 00:00:02.500\t2",
     "SELECT a+0e0, CAST(b AS CHAR), v",
     "1.100000023841858\t2024-01-01 00:00:00.123456\t1\n"
     "3.5\t2024-01-01 00:00:02.500000\t2\n1.100000023841858\t2024-01-01 00:00:00.123456\t9\n"},
    {"datetime6 primary key", "k DATETIME(6) PRIMARY KEY, v INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:02.5', 2)", "first k",
     "last k", "2024-01-01 00:00:00.123\t1", "2024-01-01 00:00:02.500\t2",
     "SELECT CAST(k AS CHAR), v",
     "2024-01-01 00:00:02.500000\t2\n2024-01-01 00:00:00.123456\t9\n"},
    {"negative time6 primary key", "k TIME(6) PRIMARY KEY, v INT",
     "VALUES ('-10:00:00.123456', 1), ('10:00:00', 2)", "first k", "last k",
     "-10:00:00.123\t1", "10:00:00.000\t2", "SELECT CAST(k AS CHAR), v",
     "10:00:00.000000\t2\n-10:00:00.123456\t9\n"},
    {"float primary key", "k FLOAT PRIMARY KEY, v INT", "VALUES (1.1, 1), (100000.3, 2)",
     "first k", "last k", "1.1\t1", "100000.3\t2", "SELECT k+0e0, v",
     "100000.296875\t2\n1.100000023841858\t9\n"},
    {"float primary key past six digits", "k FLOAT PRIMARY KEY, v INT",
     "VALUES (100000.3, 1), (1.1, 2)", "last k", "first k", "100000.3\t1", "1.1\t2",
     "SELECT k+0e0, v", "1.100000023841858\t2\n100000.296875\t9\n"},
    {"composed primary key with a datetime6", "a INT, k DATETIME(6), v INT, PRIMARY KEY (a, k)",
     "VALUES (7, '2024-01-01 00:00:00.123456', 1), (7, '2024-01-01 00:00:02.5', 2)", "first v",
     "last v", "7\t2024-01-01 00:00:00.123\t1", "7\t2024-01-01 00:00:02.500\t2",
     "SELECT a, CAST(k AS CHAR), v",
     "7\t2024-01-01 00:00:02.500000\t2\n7\t2024-01-01 00:00:00.123456\t9\n"},
};

TEST_F(KqhostInexactRecNumTest, AReadByNumberReadsTheRowTheNumberWasGivenFor) {
  for (const NumberedRowCase& c : kNumberedRowCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    if (HasFatalFailure()) return;
    const std::string strOut =
        Kqhost("open " + m_strTable + "\n" + c.readTarget + "\nrecnum\n" + c.readOther +
               "\nread " + kFirstNumber + "\nrow\nset v 9\nmodify\n");
    const std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), 7u) << strOut;
    EXPECT_EQ(lines[0], c.target);
    EXPECT_EQ(lines[1], kFirstNumber);
    EXPECT_EQ(lines[2], c.other);
    EXPECT_EQ(lines[3], c.target) << strOut;
    EXPECT_EQ(lines[4], c.target) << strOut;
    EXPECT_EQ(lines[5], "ok");
    EXPECT_EQ(lines[6], "ok");
    EXPECT_EQ(Rows(std::string(c.select) + " FROM " + m_strTable + " ORDER BY v, 1"), c.modified);
  }
}

// A read by number that locks, on a table whose records cannot be locked
// (no key held exactly): the lock is refused, and the record comes back to
// the row the reads by number stood on.
TEST_F(KqhostInexactRecNumTest, ALockingReadByNumberRefusedComesBackToTheRowItStoodOn) {
  for (const NumberedRowCase& c : kNumberedRowCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    if (HasFatalFailure()) return;
    const std::string strOut =
        Kqhost("open " + m_strTable + "\n" + c.readTarget + "\nrecnum\n" + c.readOther +
               "\nrecnum\nread " + kFirstNumber + "\nread 1099511627777 lock\nrow\n"
               "set v 9\nmodify\n");
    const std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), 9u) << strOut;
    EXPECT_EQ(lines[3], "1099511627777");
    EXPECT_EQ(lines[4], c.target) << strOut;
    EXPECT_EQ(lines[5].rfind("error 92 ", 0), 0u) << strOut;
    EXPECT_EQ(lines[6], c.target) << strOut;
    EXPECT_EQ(lines[8], "ok");
    EXPECT_EQ(Rows(std::string(c.select) + " FROM " + m_strTable + " ORDER BY v, 1"), c.modified);
  }
}

// A zero date, for which the server's time arithmetic gives NULL, in a
// column of more than three fraction digits: a write of the row read finds
// it by the value itself.
TEST_F(KqhostInexactRecNumTest, AWriteOfARowWithAZeroDatetime6FindsIt) {
  struct Case {
    const char* name;
    const char* columns;
    const char* write;  // kqhost's commands after the row is read
    const char* rows;   // the client's reading of the table afterwards
  };
  const Case aCases[] = {
      {"datetime6, modify", "b DATETIME(6), v INT", "set v 9\nmodify\n",
       "0000-00-00 00:00:00.000000\t9\n2024-01-01 00:00:02.500000\t2\n"},
      {"datetime6, delete", "b DATETIME(6), v INT", "delete\n",
       "2024-01-01 00:00:02.500000\t2\n"},
      {"timestamp6, modify", "b TIMESTAMP(6) NULL, v INT", "set v 9\nmodify\n",
       "0000-00-00 00:00:00.000000\t9\n2024-01-01 00:00:02.500000\t2\n"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, "VALUES ('0000-00-00 00:00:00', 1), ('2024-01-01 00:00:02.5', 2)");
    if (HasFatalFailure()) return;
    const std::vector<std::string> lines =
        Lines(Kqhost("open " + m_strTable + "\nfirst v\n" + c.write));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "0000-00-00 00:00:00.000\t1");
    EXPECT_EQ(lines.back(), "ok");
    EXPECT_EQ(Rows("SELECT CAST(b AS CHAR), v FROM " + m_strTable + " ORDER BY b"), c.rows);
  }
}

// Two different rows that read alike (the same millisecond), and a third row the record stands on when the number the two
// share is read: kqhost reaches the alike rows with "next ITEM" twice after
// "first ITEM" (the other row sorts first).
struct AlikeRowsCase {
  const char* name;
  const char* columns;
  const char* rows;    // the alike rows (v 1), then the other row (v 2)
  const char* item;    // browsed (with " cache": on the table cache)
  const char* other;   // kqhost's line of the other row
  const char* select;  // the client's reading of the table (ORDER BY v)
};

const AlikeRowsCase kAlikeRowsCases[] = {
    {"datetime6 primary key", "k DATETIME(6) PRIMARY KEY, v INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 1),"
     " ('2023-12-31 00:00:00', 2)",
     "k", "2023-12-31 00:00:00.000\t2", "SELECT CAST(k AS CHAR), v"},
    {"datetime6 primary key, browsed on the table cache", "k DATETIME(6) PRIMARY KEY, v INT",
     "VALUES ('2024-01-01 00:00:00.123456', 1), ('2024-01-01 00:00:00.123000', 1),"
     " ('2023-12-31 00:00:00', 2)",
     "k cache", "2023-12-31 00:00:00.000\t2", "SELECT CAST(k AS CHAR), v"},
    {"no key", "a FLOAT, b DATETIME(6), v INT",
     "VALUES (1.1, '2024-01-01 00:00:00.123456', 1), (1.1, '2024-01-01 00:00:00.123000', 1),"
     " (0.5, '2023-12-31 00:00:00', 2)",
     "a", "0.5\t2023-12-31 00:00:00.000\t2", "SELECT a+0e0, CAST(b AS CHAR), v"},
};

// The number names both rows: the read takes neither for it (out of range,
// the record stays on the row it stood on), as a write by it touches neither.
TEST_F(KqhostInexactRecNumTest, ANumberOfTwoRowsThatReadAlikeReadsNeither) {
  for (const AlikeRowsCase& c : kAlikeRowsCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    if (HasFatalFailure()) return;
    const std::string strSelect =
        std::string(c.select) + " FROM " + m_strTable + " ORDER BY v, 1";
    const std::string strBefore = Rows(strSelect);
    const std::string strItem = c.item;
    const std::string strOut = Kqhost("open " + m_strTable + "\nfirst " + strItem + "\nnext " +
                                      strItem + "\nrecnum\nnext " + strItem + "\nrecnum\nfirst " +
                                      strItem + "\nread " + kFirstNumber + "\nrow\n");
    const std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), 8u) << strOut;
    // One number for both rows.
    EXPECT_EQ(lines[2], kFirstNumber) << strOut;
    EXPECT_EQ(lines[4], kFirstNumber) << strOut;
    EXPECT_EQ(lines[5], c.other);
    EXPECT_EQ(lines[6], "out of range") << strOut;
    EXPECT_EQ(lines[7], c.other) << strOut;
    EXPECT_EQ(Rows(strSelect), strBefore);
  }
}

// A record lock on a table whose keys all hold a column the record holds
// inexactly is refused, and the refusal says why.
TEST_F(KqhostInexactRecNumTest, ARecordLockOfATableWithOnlyInexactKeysSaysWhyItIsRefused) {
  struct Case {
    const char* name;
    const char* columns;
    const char* rows;
  };
  const Case aCases[] = {
      {"datetime6 primary key", "k DATETIME(6) PRIMARY KEY, v INT",
       "VALUES ('2024-01-01 00:00:00.123456', 1)"},
      {"float primary key", "k FLOAT PRIMARY KEY, v INT", "VALUES (1.1, 1)"},
      {"timestamp6 unique key", "k TIMESTAMP(6) NOT NULL, v INT, UNIQUE KEY (k)",
       "VALUES ('2024-01-01 00:00:00.123456', 1)"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.rows);
    if (HasFatalFailure()) return;
    const std::vector<std::string> lines =
        Lines(Kqhost("open " + m_strTable + "\nfirst v\nlock " + kFirstNumber + "\n"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("error 92 ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("only keys with a column the driver cannot hold exactly"),
              std::string::npos)
        << lines[1];
  }
}

}  // namespace
