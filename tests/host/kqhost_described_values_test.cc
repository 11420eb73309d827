// Values whose reading hangs on how a table's schema describes their
// column, read and written back through the built kqhost (kq230maria.so in
// the stand-in server) and checked by the mariadb client: texts of the
// character sets beyond latin1 (whose letters code page 1252 cannot hold),
// texts of characters past U+FFFF (two UTF-16 units each), spatial values
// (the server's bytes) and UUIDs and network addresses (texts that key
// rows).
#include <gtest/gtest.h>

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

std::vector<std::string> Fields(const std::string& strLine) {
  std::vector<std::string> a;
  std::istringstream in(strLine);
  for (std::string str; std::getline(in, str, '\t');) a.push_back(str);
  return a;
}

// U+1F600 and U+1D11E in UTF-8: two UTF-16 units each.
#define KQ_SMILE "\xF0\x9F\x98\x80"
#define KQ_CLEF "\xF0\x9D\x84\x9E"

class KqhostDescribedValuesTest : public kqtest::KqhostTableTest {
 protected:
  KqhostDescribedValuesTest() : KqhostTableTest("kqhost_described") {}
};

struct CopyCase {
  const char* column;
  const char* type;
  const char* value;  // an SQL expression
};

const CopyCase kCopyCases[] = {
    {"l2", "VARCHAR(10) CHARACTER SET latin2", "'\xC5\x82\xC4\x85\xC5\xBC'"},
    {"cy", "CHAR(3) CHARACTER SET cp1251", "'\xD0\xB6\xD0\xB7\xD0\xB8'"},
    {"gb", "VARCHAR(10) CHARACTER SET gbk", "'\xE4\xB8\xAD\xE6\x96\x87'"},
    {"sj", "VARCHAR(4) CHARACTER SET sjis", "'\xE3\x82\xAB\xE3\x83\x8A'"},
    {"el", "TEXT CHARACTER SET greek", "'\xCE\xB1\xCE\xB2\xCE\xB3'"},
    {"en", "ENUM('a','\xC5\x82') CHARACTER SET latin2", "'\xC5\x82'"},
    {"st", "SET('\xCE\xB1','\xCE\xB2') CHARACTER SET greek", "'\xCE\xB1,\xCE\xB2'"},
    {"l1", "VARCHAR(10) CHARACTER SET latin1", "'caf\xC3\xA9'"},
    // Full of characters past U+FFFF.
    {"m4", "VARCHAR(4) CHARACTER SET utf8mb4", "'" KQ_SMILE KQ_SMILE KQ_CLEF KQ_SMILE "'"},
    {"c4", "CHAR(3) CHARACTER SET utf8mb4", "'" KQ_SMILE "a" KQ_SMILE "'"},
    {"u16", "VARCHAR(4) CHARACTER SET utf16", "'" KQ_SMILE "\xE6\x97\xA5" KQ_SMILE KQ_CLEF "'"},
    {"u16le", "CHAR(3) CHARACTER SET utf16le", "'" KQ_SMILE KQ_SMILE KQ_SMILE "'"},
    {"u32", "TINYTEXT CHARACTER SET utf32", "'" KQ_SMILE "z'"},
    // Spatial values: their bytes hold 0x80 and above.
    {"pt", "POINT", "ST_GeomFromText('POINT(1 -2.5)')"},
    {"ls", "LINESTRING", "ST_GeomFromText('LINESTRING(0 0, 1.5 -2, 3e10 7)')"},
    {"gm", "GEOMETRY", "ST_GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 0))', 4326)"},
    {"uu", "UUID", "'123e4567-e89b-12d3-a456-426655440000'"},
    {"i4", "INET4", "'255.255.255.255'"},
    {"i6", "INET6", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'"},
    {"i6m", "INET6", "'::ffff:192.168.100.200'"},
};

TEST_F(KqhostDescribedValuesTest, ARowReadsAsTheClientPrintsItAndACopyByAnAddStoresEveryValue) {
  std::string strColumns = "id INT PRIMARY KEY";
  std::string strValues = "VALUES (1";
  std::string strHex = "id";
  for (const CopyCase& c : kCopyCases) {
    strColumns += std::string(", ") + c.column + " " + c.type;
    strValues += std::string(", ") + c.value;
    strHex += std::string(", HEX(") + c.column + ")";
  }
  Make(strColumns, strValues + ")");
  if (HasFatalFailure()) return;
  const std::vector<std::string> out =
      Lines(Kqhost("open " + m_strTable + "\nseekexact id 1\nset id 2\nadd\n"));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0] + "\n", Rows("SELECT * FROM " + m_strTable + " WHERE id = 1"));
  EXPECT_EQ(out[1], "found");
  EXPECT_EQ(out[2], "ok");
  EXPECT_EQ(out[3], "ok");
  const std::vector<std::string> held =
      Lines(Rows("SELECT " + strHex + " FROM " + m_strTable + " ORDER BY id"));
  ASSERT_EQ(held.size(), 2u);
  // Column by column, so that a failure names the column.
  const std::vector<std::string> first = Fields(held[0]);
  const std::vector<std::string> copy = Fields(held[1]);
  ASSERT_EQ(first.size(), std::size(kCopyCases) + 1);
  ASSERT_EQ(copy.size(), first.size());
  for (size_t i = 1; i < first.size(); ++i)
    EXPECT_EQ(copy[i], first[i]) << kCopyCases[i - 1].column << " " << kCopyCases[i - 1].type;
}

// A table keyed by the column k: the target row (u 1, n 1), read by a seek
// of its key's text, and another row (u 2, n 2) whose key the target's
// could be taken for (the target's letters read as "?", or its characters
// cut to half).
struct KeyCase {
  const char* name;
  const char* type;
  const char* target;  // an SQL literal, and kqhost's text of it
  const char* other;
};

const KeyCase kKeyCases[] = {
    {"latin2", "VARCHAR(10) CHARACTER SET latin2", "\xC5\x82\xC4\x85\xC5\xBC", "???"},
    {"cp1251", "CHAR(5) CHARACTER SET cp1251", "\xD0\xB6\xD0\xB7\xD0\xB8", "???"},
    {"gbk", "VARCHAR(10) CHARACTER SET gbk", "\xE4\xB8\xAD\xE6\x96\x87", "??"},
    {"utf16", "VARCHAR(3) CHARACTER SET utf16 COLLATE utf16_bin", KQ_SMILE KQ_SMILE KQ_SMILE,
     "???"},
    {"utf8mb4 past U+FFFF", "VARCHAR(4) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
     KQ_SMILE KQ_SMILE KQ_SMILE KQ_SMILE, KQ_SMILE KQ_SMILE},
    {"uuid", "UUID", "123e4567-e89b-12d3-a456-426655440000",
     "00000000-0000-0000-0000-000000000001"},
    {"inet4", "INET4", "10.0.0.1", "9.0.0.1"},
    {"inet6", "INET6", "::ffff:1.2.3.4", "::1"},
};

struct KeyWrite {
  const char* name;
  std::vector<std::string> commands;
  const char* n;  // the target's n after the write; null: gone
};

const KeyWrite kKeyWrites[] = {
    {"modify", {"set n 77", "modify"}, "77"},
    {"delete", {"delete"}, nullptr},
    {"write by the row's number", {"set n 77", "write N"}, "77"},
};

TEST_F(KqhostDescribedValuesTest, AWriteOfARowKeyedBySuchAValueChangesThatRowAndNoOther) {
  for (const KeyCase& c : kKeyCases) {
    for (const KeyWrite& w : kKeyWrites) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.name);
      Make(std::string("k ") + c.type + " PRIMARY KEY, u INT NOT NULL UNIQUE, n INT",
           std::string("VALUES ('") + c.target + "', 1, 1), ('" + c.other + "', 2, 2)");
      if (HasFatalFailure()) return;
      const std::string strHeld = "SELECT u, HEX(k), n FROM " + m_strTable + " ORDER BY u";
      const std::vector<std::string> before = Lines(Rows(strHeld));
      ASSERT_EQ(before.size(), 2u);
      kq230::test_support::KqhostProcess host(KQ_DEFAULT_MARIADB_ENV, "",
                                              m_strDir + "/kqhost.err");
      ASSERT_TRUE(host.bStarted());
      ASSERT_EQ(host.Run("open " + m_strTable), "") << host.Log();
      EXPECT_EQ(host.Run(std::string("seekexact k ") + c.target),
                std::string(c.target) + "\t1\t1\nfound\n")
          << host.Log();
      std::string strAnswer;
      for (std::string strCommand : w.commands) {
        // "N" stands for the row's record number.
        if (strCommand.compare(strCommand.size() - 2, 2, " N") == 0) {
          std::string strNumber = host.Run("recnum");
          if (!strNumber.empty()) strNumber.pop_back();
          strCommand.replace(strCommand.size() - 1, 1, strNumber);
        }
        strAnswer = host.Run(strCommand);
      }
      EXPECT_EQ(strAnswer, "ok\n") << host.Log();
      EXPECT_EQ(host.nFinish(), 0) << host.Log();
      std::string strExpected;
      if (w.n != nullptr) {
        const size_t nLastTab = before[0].rfind('\t');
        strExpected = before[0].substr(0, nLastTab + 1) + w.n + "\n";
      }
      EXPECT_EQ(Rows(strHeld), strExpected + before[1] + "\n");
    }
  }
}

#undef KQ_SMILE
#undef KQ_CLEF

}  // namespace
