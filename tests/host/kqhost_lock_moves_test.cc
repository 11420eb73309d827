// Browse and search reads that lock the record they reach, when that lock
// fails: held by another program (another connection, whose lock the read
// waits for up to the lock wait time-out of one second) or by another
// context of the same program (refused at once), or the row deleted by
// another program between the browse and its lock. The read comes back to
// the record the program stood on, its unsaved changes kept and its browse
// where it was, so that the next modify writes that record; each case ends
// by reading the table back through the mariadb client. A read whose lock
// is granted holds it until its release.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/host/kqhost_process.h"
#include "tests/host/kqhost_table_fixture.h"

namespace {

using kq230::test_support::KqhostProcess;

const char* const kLocked = "error 71 71: The record is locked by another user \\(error 71\\)\\.\n";
const char* const kGone = "error 93 .*\n";
const char* const kOk = "ok\n";

// A command of the program under test and its whole answer (a regular
// expression); a command that begins with "sql " is run by the mariadb
// client meanwhile (answer unused), %T standing for the table's name.
struct Step {
  const char* command;
  const char* answer;
};

struct Case {
  const char* name;
  int locked;  // the row another holder locks first (0: none)
  std::vector<Step> steps;
  const char* table;  // the rows at the end, as the client prints them
};

// id order 1, 2, 3; name order 2 (a), 1 (b), 3 (c); w order 3, 1, 2.
const char* const kRows = "VALUES (1,'b',1,20),(2,'a',2,30),(3,'c',3,10)";

// Who holds the lock the read meets.
enum class Holder { kOtherProgram, kOtherContext };

// The driver's last error that kqhost logged, for a failure's message.
std::string LastError(const std::string& strLog) {
  const size_t nAt = strLog.rfind("kqhost: the driver's error");
  return nAt == std::string::npos ? std::string() : strLog.substr(nAt, 600);
}

class KqhostLockMovesTest : public kqtest::KqhostTableTest {
 protected:
  KqhostLockMovesTest() : KqhostTableTest("kqhost_lock_moves") {}

  std::unique_ptr<KqhostProcess> NewHost(const char* pszName) {
    auto host = std::make_unique<KqhostProcess>(KQ_DEFAULT_MARIADB_ENV, "KQ Lock Timeout=1",
                                                m_strDir + "/kqhost_" + pszName + ".err");
    EXPECT_TRUE(host->bStarted());
    EXPECT_EQ(host->Run("open " + m_strTable), "");
    return host;
  }

  void RunCase(const Case& c, Holder eHolder) {
    SCOPED_TRACE(std::string(c.name) +
                 (eHolder == Holder::kOtherProgram ? " (another program)" : " (another context)"));
    Make("id INT PRIMARY KEY, name VARCHAR(10) NOT NULL, v INT, w INT NOT NULL", kRows);
    if (HasFatalFailure()) return;
    auto a = NewHost("a");
    std::unique_ptr<KqhostProcess> b;
    if (c.locked != 0) {
      const std::string strLock = "lock " + std::to_string(c.locked);
      if (eHolder == Holder::kOtherProgram) {
        b = NewHost("b");
        ASSERT_EQ(b->Run(strLock), kOk);
      } else {
        ASSERT_EQ(a->Run("context 2"), "");
        ASSERT_EQ(a->Run("open " + m_strTable), "");
        ASSERT_EQ(a->Run(strLock), kOk);
        ASSERT_EQ(a->Run("context 1"), "");
      }
    }
    for (const Step& st : c.steps) {
      SCOPED_TRACE(st.command);
      const std::string strCommand = st.command;
      if (strCommand.rfind("sql ", 0) == 0) {
        std::string strSql = strCommand.substr(4);
        const size_t nAt = strSql.find("%T");
        if (nAt != std::string::npos) strSql.replace(nAt, 2, m_strTable);
        Rows(strSql);
        continue;
      }
      const std::string strAnswer = a->Run(strCommand);
      EXPECT_TRUE(std::regex_match(strAnswer, std::regex(st.answer)))
          << "answer: " << strAnswer << LastError(a->Log());
    }
    // kqhost ends (1: a command failed, as every case asks) with every
    // buffer and reference given back, and, built sanitized, no memory
    // error.
    EXPECT_LE(a->nFinish(), 1);
    const std::string strLog = a->Log();
    EXPECT_EQ(strLog.find("Sanitizer"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("live at the end: 0; connection descriptions still referenced: 0"),
              std::string::npos)
        << strLog;
    if (b != nullptr) b->nFinish();
    EXPECT_EQ(Rows("SELECT * FROM " + m_strTable + " ORDER BY id"), c.table);
  }
};

// Each road of a read that locks, standing on row 1 (or 3) with a change
// not yet written, reaching row 2 (or 1), whose lock another holds.
TEST_F(KqhostLockMovesTest, AFailedLockingReadKeepsTheRecordItStoodOnWithItsChanges) {
  const std::vector<Case> aCases = {
      {"next on the same item",
       2,
       {{"first id", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"next id lock", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"previous on the same item",
       2,
       {{"last id", "3\tc\t3\t10\n"},
        {"set v 50", kOk},
        {"prev id lock", kLocked},
        {"row", "3\tc\t50\t10\n"},
        {"modify", kOk},
        {"prev id", "2\ta\t2\t30\n"}},
       "1\tb\t1\t20\n2\ta\t2\t30\n3\tc\t50\t10\n"},
      {"first of another item",
       2,
       {{"first id", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"first name lock", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"last of another item",
       2,
       {{"first id", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"last w lock", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"an exact seek on the item browsed",
       2,
       {{"first id", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"seekexact id 2 lock", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"an exact seek on another item",
       2,
       {{"first id", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"seekexact name a lock", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"a generic seek",
       2,
       {{"first id", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"seek name a lock", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"a seek that finds nothing stands on the row after the value",
       2,
       {{"first id", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"seekexact name 0 lock", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"next out of a seek's rows into the rows after them",
       1,
       {{"seekexact name a", "2\ta\t2\t30\nfound\n"},
        {"set v 50", kOk},
        {"next name lock", kLocked},
        {"row", "2\ta\t50\t30\n"},
        {"modify", kOk},
        {"next name", "1\tb\t1\t20\n"}},
       "1\tb\t1\t20\n2\ta\t50\t30\n3\tc\t3\t10\n"},
      {"next on the table cache",
       2,
       {{"first id cache", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"next id lock cache", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id cache", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"a seek on the table cache",
       2,
       {{"first id cache", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"seekexact name a lock cache", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id cache", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
      {"the record stood on a read by number",
       1,
       {{"read 3", "3\tc\t3\t10\n"},
        {"set v 50", kOk},
        {"first id lock", kLocked},
        {"row", "3\tc\t50\t10\n"},
        {"recnum", "3\n"},
        {"modify", kOk}},
       "1\tb\t1\t20\n2\ta\t2\t30\n3\tc\t50\t10\n"},
      {"the first read of a browse",
       1,
       {{"first id lock", kLocked},
        {"row", "NULL\tNULL\tNULL\tNULL\n"},
        {"next id", "1\tb\t1\t20\n"},
        {"next id", "2\ta\t2\t30\n"},
        {"set v 50", kOk},
        {"modify", kOk}},
       "1\tb\t1\t20\n2\ta\t50\t30\n3\tc\t3\t10\n"},
      {"the first read of a browse backward",
       3,
       {{"last id lock", kLocked},
        {"row", "NULL\tNULL\tNULL\tNULL\n"},
        {"prev id", "3\tc\t3\t10\n"},
        {"prev id", "2\ta\t2\t30\n"},
        {"set v 50", kOk},
        {"modify", kOk}},
       "1\tb\t1\t20\n2\ta\t50\t30\n3\tc\t3\t10\n"},
      {"the browse of the item read keeps its place too",
       2,
       {{"first name", "2\ta\t2\t30\n"},
        {"next name", "1\tb\t1\t20\n"},
        {"first id", "1\tb\t1\t20\n"},
        {"set v 50", kOk},
        {"prev name lock", kLocked},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"next id", "2\ta\t2\t30\n"},
        {"prev name", "2\ta\t2\t30\n"}},
       "1\tb\t50\t20\n2\ta\t2\t30\n3\tc\t3\t10\n"},
  };
  for (const Holder eHolder : {Holder::kOtherProgram, Holder::kOtherContext})
    for (const Case& c : aCases) RunCase(c, eHolder);
}

// A browse that stood on no row has no row to come back to. Out of range
// after a read of one row from it, it goes back out of range on the side
// it stood: the same read gives the refused row again (a retry does not
// walk past every locked row), the other runs off the end as before. Never
// read, it goes back to never read.
TEST_F(KqhostLockMovesTest, AFailedLockingReadOfABrowseOnNoRowSkipsNoRow) {
  const char* const kUnchanged = "1\tb\t1\t20\n2\ta\t2\t30\n3\tc\t3\t10\n";
  const std::vector<Case> aCases = {
      {"out of range before the first row",
       1,
       {{"first id", "1\tb\t1\t20\n"},
        {"prev id", "out of range\n"},
        {"next id lock", kLocked},
        {"next id", "1\tb\t1\t20\n"}},
       kUnchanged},
      {"out of range before the first row, read back the other way",
       1,
       {{"first id", "1\tb\t1\t20\n"},
        {"prev id", "out of range\n"},
        {"next id lock", kLocked},
        {"prev id", "out of range\n"},
        {"next id", "1\tb\t1\t20\n"}},
       kUnchanged},
      {"out of range past the last row",
       3,
       {{"last id", "3\tc\t3\t10\n"},
        {"next id", "out of range\n"},
        {"prev id lock", kLocked},
        {"prev id", "3\tc\t3\t10\n"}},
       kUnchanged},
      {"out of range past the last row, read on the other way",
       3,
       {{"last id", "3\tc\t3\t10\n"},
        {"next id", "out of range\n"},
        {"prev id lock", kLocked},
        {"next id", "out of range\n"},
        {"prev id", "3\tc\t3\t10\n"}},
       kUnchanged},
      {"never read, the read tried twice",
       1,
       {{"first id lock", kLocked}, {"next id lock", kLocked}, {"next id", "1\tb\t1\t20\n"}},
       kUnchanged},
      {"a seek on a browse never read: the seek's search goes too",
       1,
       {{"seekexact name b lock", kLocked}, {"next name", "2\ta\t2\t30\n"}},
       kUnchanged},
  };
  for (const Holder eHolder : {Holder::kOtherProgram, Holder::kOtherContext})
    for (const Case& c : aCases) RunCase(c, eHolder);
}

// A read that locks and stands on row 2 holds its lock: another program's
// lock of it waits and fails until the read's program releases it.
TEST_F(KqhostLockMovesTest, ALockingReadHoldsTheLockOfTheRowItReaches) {
  struct LockCase {
    const char* name;
    std::vector<Step> steps;  // the last one reaches row 2 with its lock
  };
  const std::vector<LockCase> aCases = {
      {"next", {{"first id", "1\tb\t1\t20\n"}, {"next id lock", "2\ta\t2\t30\n"}}},
      {"first of another item",
       {{"first id", "1\tb\t1\t20\n"}, {"first name lock", "2\ta\t2\t30\n"}}},
      {"a generic seek", {{"seek name a lock", "2\ta\t2\t30\nfound\n"}}},
      {"next on the table cache",
       {{"first id cache", "1\tb\t1\t20\n"}, {"next id lock cache", "2\ta\t2\t30\n"}}},
      {"a seek on the table cache", {{"seekexact name a lock cache", "2\ta\t2\t30\nfound\n"}}},
  };
  for (const LockCase& c : aCases) {
    SCOPED_TRACE(c.name);
    Make("id INT PRIMARY KEY, name VARCHAR(10) NOT NULL, v INT, w INT NOT NULL", kRows);
    if (HasFatalFailure()) return;
    auto a = NewHost("a");
    auto b = NewHost("b");
    for (const Step& st : c.steps) EXPECT_EQ(a->Run(st.command), st.answer) << st.command;
    EXPECT_TRUE(std::regex_match(b->Run("lock 2"), std::regex(kLocked)));
    EXPECT_EQ(a->Run("release"), kOk);
    EXPECT_EQ(b->Run("lock 2"), kOk);
  }
}

// The row the read reaches deleted by another program after the browse
// read it: the lock finds it gone, and the read comes back as from a lock
// that failed, the record not marked deleted.
TEST_F(KqhostLockMovesTest, ALockingReadThatFindsItsRowGoneKeepsTheRecordItStoodOn) {
  const std::vector<Case> aCases = {
      {"next from the browse's rows",
       0,
       {{"first id", "1\tb\t1\t20\n"},
        {"sql DELETE FROM %T WHERE id=2", ""},
        {"set v 50", kOk},
        {"next id lock", kGone},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk}},
       "1\tb\t50\t20\n3\tc\t3\t10\n"},
      {"a seek inside a transaction that began before the delete",
       0,
       {{"begin A", kOk},
        {"first id", "1\tb\t1\t20\n"},
        {"sql DELETE FROM %T WHERE id=2", ""},
        {"set v 50", kOk},
        {"seekexact id 2 lock", kGone},
        {"row", "1\tb\t50\t20\n"},
        {"modify", kOk},
        {"commit", kOk}},
       "1\tb\t50\t20\n3\tc\t3\t10\n"},
  };
  for (const Case& c : aCases) RunCase(c, Holder::kOtherProgram);
}

}  // namespace
