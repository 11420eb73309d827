// kqhost answers what the driver answered: the built kqhost (the stand-in
// server's program, loading kq230maria.so) on a table of the fixture's
// server reads by record number and returns to saved positions whatever
// browse it read last, seeks a composed key by its components, and tells
// why an opening failed as the server heard it. Rows are the mariadb client's rows of the same table.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/kqhost_table_fixture.h"
#include "tests/mariadb/client_library.h"

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

namespace {

using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;

class KqhostAnswersTest : public kqtest::KqhostTableTest {
 protected:
  KqhostAnswersTest() : KqhostTableTest("kqhost_answers") {}

  // The table of every case: an integer primary key (record numbers are its
  // values), and a composed unique key of an integer and a text.
  void MakeTable() {
    Make("id INT PRIMARY KEY, a INT NOT NULL, b VARCHAR(12) NOT NULL, v INT NULL, "
         "UNIQUE KEY ab (a, b)",
         "VALUES (1,1,'x',10),(2,1,'y',20),(3,2,'x',30),(4,2,'two words',40),(5,3,'z',50)");
  }

  // kqhost's answers to the script on the table opened; every command
  // succeeds and kqhost ends with everything given back (built sanitized:
  // with no memory error).
  std::string Answers(const std::string& strScript) {
    int nStatus = -1;
    const std::string strOut = kq230::test_support::RunKqhostBrowse(
        {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir},
        "open " + m_strTable + "\n" + strScript, "", &nStatus);
    const std::string strLog = ReadFile(m_strDir + "/kqhost.err");
    EXPECT_EQ(nStatus, 0) << strLog;
    EXPECT_EQ(strLog.find("Sanitizer"), std::string::npos) << strLog;
    return strOut;
  }

  // The client's rows of the table that meet strWhere, in the order of the
  // composed key.
  std::string Where(const std::string& strWhere) {
    return Rows("SELECT * FROM " + m_strTable + " WHERE " + strWhere + " ORDER BY a, b");
  }
};

TEST_F(KqhostAnswersTest, AReadByNumberAnswersWhatItFoundNotWhereTheBrowseReadLastStands) {
  MakeTable();
  const std::string strRow2 = Where("id = 2");
  const std::string strRow5 = Where("id = 5");
  struct Case {
    const char* name;
    std::string script;  // after the opening
    std::string answer;
  };
  const Case cases[] = {
      {"the browse read last is out of range, the number's row is there",
       "last id\nnext id\nread 2\n", strRow5 + "out of range\n" + strRow2},
      {"the browse read last stands on a row, the number names none",
       "first id\nread 99\n", Where("id = 1") + "out of range\n"},
      {"the same read, locking", "last id\nnext id\nread 2 lock\nread 99 lock\n",
       strRow5 + "out of range\n" + strRow2 + "out of range\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answers(c.script), c.answer);
  }
}

TEST_F(KqhostAnswersTest, AReturnToASavedPositionAnswersWhereItCameBackNotWhereTheBrowseReadLastStands) {
  MakeTable();
  const std::string strFirst = Where("id = 1");
  const std::string strLast = Where("id = 5");
  struct Case {
    const char* name;
    std::string script;  // after the opening
    std::string answer;
  };
  const Case cases[] = {
      {"saved on a row, the browse read last out of range",
       "first ab\nsave ab\nlast id\nnext id\nreturn 1\nnext ab\n",
       strFirst + "1\n" + strLast + "out of range\n" + strFirst + Where("id = 2")},
      {"saved out of range, the browse read last on a row",
       "last id\nnext id\nsave id\nfirst ab\nreturn 1\n",
       strLast + "out of range\n1\n" + strFirst + "out of range\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answers(c.script), c.answer);
  }
}

TEST_F(KqhostAnswersTest, ASeekOfAComposedKeyFindsTheRowsOfTheComponentsGiven) {
  MakeTable();
  struct Case {
    const char* name;
    std::string script;  // after the opening
    std::string answer;
  };
  const std::string strTwoX = Where("a = 2 AND b = 'x'");
  const std::string strTwoWords = Where("a = 2 AND b = 'two words'");
  const Case cases[] = {
      {"every component, exact", "seekexact ab 2|x\n", strTwoX + "found\n"},
      {"a text component with a blank", "seekexact ab 2|two words\n", strTwoWords + "found\n"},
      {"the first component alone, generic, then the rows after",
       "seek ab 2\nnext ab\nnext ab\n", strTwoWords + "found\n" + strTwoX + Where("a = 3")},
      // Not found: the browse stands on the row after, in the key's order.
      {"components that name no row", "seekexact ab 2|q\n", strTwoWords + "not found\n"},
      {"locking the row found", "seekexact ab 2|x lock\n", strTwoX + "found\n"},
      // The table cache keeps no index of a composed key: the server seeks.
      {"on the table cache, exact", "seekexact ab 2|x cache\n", strTwoX + "found\n"},
      {"on the table cache, the first component alone, then the rows after",
       "seek ab 2 cache\nnext ab cache\nnext ab cache\n",
       strTwoWords + "found\n" + strTwoX + Where("a = 3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answers(c.script), c.answer);
  }
}

TEST_F(KqhostAnswersTest, AFailedOpeningTellsTheServersOwnCodeAndMessageButNoPassword) {
  const std::string strEnv = ReadFile(kq230::test_support::ServerEnvFile(KQ_DEFAULT_MARIADB_ENV));
  ASSERT_NE(strEnv.find("KQ_MARIADB_PASSWORD="), std::string::npos) << strEnv;
  const std::string strWrong = "kqWrongSecret42";
  struct Case {
    const char* name;
    const char* key;  // the fact given another value
    std::string value;
    const char* inner;  // the inner error's line
  };
  const Case cases[] = {
      {"a wrong password", "KQ_MARIADB_PASSWORD", strWrong,
       "inner error 22 1045: The database server .* refused the request \\(server error "
       "1045\\)\\. Access denied for user 'kqtest'.*"},
      {"a database the user may not see", "KQ_MARIADB_DATABASE", "kq_nowhere",
       "inner error 22 1044: The database server .* refused the request \\(server error "
       "1044\\)\\. Access denied for user 'kqtest'.* to database 'kq_nowhere'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The facts with that one line changed.
    std::istringstream in(strEnv);
    std::string strFacts;
    for (std::string strLine; std::getline(in, strLine);) {
      if (strLine.rfind(std::string(c.key) + "=", 0) == 0)
        strLine = std::string(c.key) + "=" + c.value;
      strFacts += strLine + "\n";
    }
    const std::string strFile = m_strDir + "/refused.env";
    WriteFile(strFile, strFacts);
    int nStatus = 0;
    const std::vector<std::string> lines =
        kqtest::Lines(kq230::test_support::RunKqhostBrowse(
            {KQ_RUNNER_COMMAND, KQ_KQHOST_PATH, KQ_DEFAULT_MARIADB_ENV, m_strDir}, "",
            "--env " + kq230::test_support::Quoted(strFile), &nStatus));
    EXPECT_EQ(nStatus, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("error 79 79: .*"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(c.inner))) << lines[1];
    // The whole dump goes to the log; the password of the opening, wrong or
    // right, nowhere.
    const std::string strLog = ReadFile(m_strDir + "/kqhost.err");
    EXPECT_NE(strLog.find("(server error 10"), std::string::npos) << strLog;
    const size_t nAt = strFacts.find("KQ_MARIADB_PASSWORD=") + 20;
    const std::string strPassword = strFacts.substr(nAt, strFacts.find('\n', nAt) - nAt);
    ASSERT_FALSE(strPassword.empty());
    EXPECT_EQ((lines[0] + lines[1] + strLog).find(strPassword), std::string::npos);
  }
}

}  // namespace
