// The SQL of the named locks on the fixture's server: the names are the
// server's hash of the bytes the format gives, for hostile names too and in
// any sql_mode; a write's guard matches no row while another session holds
// the record's name or the table's slot 0, and its own locks do not hold
// it back. The other session is a mariadb client run beside the test.
#include "tables/na_record_locks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/mariadb/server_env.h"

namespace {

using kq230::test_support::Quoted;
using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;

std::string Utf8(const std::wstring& str) {
  std::string strOut;
  for (wchar_t w : str) {
    const unsigned long c = static_cast<unsigned long>(w);
    if (c < 0x80) {
      strOut += static_cast<char>(c);
    } else if (c < 0x800) {
      strOut += static_cast<char>(0xC0 | (c >> 6));
      strOut += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      strOut += static_cast<char>(0xE0 | (c >> 12));
      strOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      strOut += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      strOut += static_cast<char>(0xF0 | (c >> 18));
      strOut += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      strOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      strOut += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return strOut;
}

std::string Hex(const std::string& str) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string strOut;
  for (unsigned char c : str) {
    strOut += kDigits[c >> 4];
    strOut += kDigits[c & 0x0F];
  }
  return strOut;
}

std::string Narrow(const std::wstring& str) { return Utf8(str); }

class RecordLockNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string strError;
    ASSERT_TRUE(
        kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &m_server, &strError))
        << strError;
    char szDir[] = "/tmp/kqlock_names.XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    m_strDir = szDir;
    m_strTable = "kqlock_guard_" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!m_strDir.empty()) {
      // A holder session left by a test that stopped early.
      const std::string strKills = Client(
          "SELECT CONCAT('KILL ', ID, ';') FROM information_schema.PROCESSLIST WHERE INFO LIKE "
          "'%SLEEP(600) AS " + m_strTable + "%' AND ID <> CONNECTION_ID();");
      if (!strKills.empty()) Client(strKills);
      Client("DROP TABLE IF EXISTS " + m_strTable + ", " + m_strTable + "_2;");
      std::system(("rm -rf " + Quoted(m_strDir)).c_str());
    }
  }

  std::string ClientCommand(const std::string& strIn, const std::string& strOut) const {
    return "mariadb --no-defaults --protocol=socket --socket=" + Quoted(m_server.socket) +
           " --user=root --default-character-set=utf8mb4 --batch --skip-column-names " +
           Quoted(m_server.database) + " <" + Quoted(strIn) + " >" + Quoted(strOut) + " 2>&1";
  }
  // The mariadb client on the SQL; what it prints.
  std::string Client(const std::string& strSql) const {
    WriteFile(m_strDir + "/in.sql", strSql);
    std::system(ClientCommand(m_strDir + "/in.sql", m_strDir + "/out.txt").c_str());
    return ReadFile(m_strDir + "/out.txt");
  }

  kq230::test_support::MariadbServer m_server;
  std::string m_strDir;
  std::string m_strTable;
};

TEST_F(RecordLockNamesTest, NamesAreTheServersHashOfTheBytesOfTheFormat) {
  struct Case {
    const char* name;
    std::wstring schema;
    std::wstring table;
    std::string id;
  };
  const std::vector<Case> aCases = {
      {"plain", L"kqtest", L"customer", std::string("\x01\x07\x00\x00\x00", 5)},
      {"quotes, backslash, semicolon", L"s'c\\h;", L"t`a\"b'--", std::string("\x01", 1)},
      {"non-ASCII and beyond the BMP", L"\u00e9t\u00e9", L"\u20ac\U0001F600", "\x01\xff\x00"},
      {"an identifier of NULs", L"", L"t", std::string("\x00\x00\x00", 3)},
  };
  std::string strSql = "SET SESSION sql_mode='NO_BACKSLASH_ESCAPES,ANSI_QUOTES';\n";
  std::string strExpected;
  for (const Case& c : aCases) {
    const CNALockNames names(c.schema.c_str(), c.table.c_str());
    std::wstring strRecord;
    names.AppendRecordName(&strRecord, reinterpret_cast<const unsigned char*>(c.id.data()),
                           c.id.size());
    std::wstring strSlot;
    names.AppendSlotName(&strSlot, 127);
    const std::string strTableBytes = Utf8(c.schema) + std::string(1, '\0') + Utf8(c.table);
    strSql += "SELECT " + Narrow(strRecord) + " = CONCAT('kq1:', LOWER(SHA2(UNHEX('" +
              Hex(strTableBytes + std::string(1, '\0') + c.id) + "'), 256))), LENGTH(" +
              Narrow(strRecord) + "), " + Narrow(strSlot) + " = CONCAT('kq1:', SHA2(UNHEX('" +
              Hex(strTableBytes) + "'), 256), ':127');\n";
    strExpected += "1\t68\t1\n";
    EXPECT_EQ(names.strGetKey(), strTableBytes) << c.name;
  }
  EXPECT_EQ(Client(strSql), strExpected);
}

TEST_F(RecordLockNamesTest, AGuardedWriteMatchesNoRowWhileAnotherSessionHoldsItsLocks) {
  const std::wstring strTable(m_strTable.begin(), m_strTable.end());
  const std::wstring strTable2 = strTable + L"_2";
  const CNALockNames names(std::wstring(m_server.database.begin(), m_server.database.end()).c_str(),
                           strTable.c_str());
  const CNALockNames names2(
      std::wstring(m_server.database.begin(), m_server.database.end()).c_str(), strTable2.c_str());
  auto Id = [](int n) { return std::string("\x01", 1) + std::string(1, static_cast<char>(n)); };
  auto Record = [&](const CNALockNames& n, int nId) {
    std::wstring str;
    const std::string strId = Id(nId);
    n.AppendRecordName(&str, reinterpret_cast<const unsigned char*>(strId.data()), strId.size());
    return Narrow(str);
  };
  auto Guard = [&](const CNALockNames& n, int nId) {
    std::wstring str;
    const std::string strId = Id(nId);
    n.AppendWriteGuard(&str,
                       nId == 0 ? nullptr : reinterpret_cast<const unsigned char*>(strId.data()),
                       strId.size());
    return Narrow(str);
  };
  // The guard of a connection whose names another session holds for it
  // (its lock session), named by its id.
  auto GuardFor = [&](const CNALockNames& n, int nId, unsigned long long nHolder) {
    std::string str;
    const std::string strId = Id(nId);
    n.AppendWriteGuard(&str,
                       nId == 0 ? nullptr : reinterpret_cast<const unsigned char*>(strId.data()),
                       strId.size(), nHolder);
    return str;
  };
  auto Slot0 = [&](const CNALockNames& n) {
    std::wstring str;
    n.AppendSlotName(&str, 0);
    return Narrow(str);
  };
  ASSERT_EQ(
      Client("DROP TABLE IF EXISTS " + m_strTable + ", " + m_strTable + "_2;" + "CREATE TABLE " +
             m_strTable + " (id INT PRIMARY KEY, v INT);" + "CREATE TABLE " + m_strTable +
             "_2 (id INT PRIMARY KEY, v INT);" + "INSERT INTO " + m_strTable +
             " VALUES (1,0),(2,0),(3,0);" + "INSERT INTO " + m_strTable + "_2 VALUES (1,0);"),
      "");
  // The other session: record 1 of the first table, slot 0 of the second,
  // held until the test ends that session (a fixed time would be too short
  // for a slow machine, or a waste on a fast one).
  WriteFile(m_strDir + "/holder.sql", "SELECT GET_LOCK(" + Record(names, 1) + ",0), GET_LOCK(" +
                                          Slot0(names2) + ",0);\nSELECT SLEEP(600) AS " +
                                          m_strTable + ";\n");
  const std::string strHolder =
      ClientCommand(m_strDir + "/holder.sql", m_strDir + "/holder.out") + " &";
  ASSERT_EQ(std::system(strHolder.c_str()), 0);
  std::string strHeld;
  for (int i = 0; i < 50 && strHeld != "1\n"; ++i) {
    usleep(100 * 1000);
    strHeld = Client("SELECT IS_USED_LOCK(" + Record(names, 1) + ") IS NOT NULL AND IS_USED_LOCK(" +
                     Slot0(names2) + ") IS NOT NULL;");
  }
  ASSERT_EQ(strHeld, "1\n") << "the other session did not take its locks";

  struct Case {
    const char* name;
    std::string statement;
    const char* rows;
  };
  const std::string& t = m_strTable;
  const std::string t2 = m_strTable + "_2";
  const std::vector<Case> aCases = {
      {"update of the record held elsewhere",
       "UPDATE " + t + " SET v=v+1 WHERE id=1 AND " + Guard(names, 1), "0"},
      {"delete of the record held elsewhere",
       "DELETE FROM " + t + " WHERE id=1 AND " + Guard(names, 1), "0"},
      {"update of a free record", "UPDATE " + t + " SET v=v+1 WHERE id=2 AND " + Guard(names, 2),
       "1"},
      {"add to the table",
       "INSERT INTO " + t + " (id,v) SELECT 9,0 FROM DUAL WHERE " + Guard(names, 0), "1"},
      {"add to a table whose slot 0 is held elsewhere",
       "INSERT INTO " + t2 + " (id,v) SELECT 9,0 FROM DUAL WHERE " + Guard(names2, 0), "0"},
      {"update in a table whose slot 0 is held elsewhere",
       "UPDATE " + t2 + " SET v=1 WHERE id=1 AND " + Guard(names2, 1), "0"},
      {"update of a record this session holds",
       "DO GET_LOCK(" + Record(names, 3) + ",0); UPDATE " + t + " SET v=v+1 WHERE id=3 AND " +
           Guard(names, 3),
       "1"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Client(c.statement + ";\nSELECT ROW_COUNT();\n"), std::string(c.rows) + "\n");
  }
  // A guard that names the holding session lets through what it holds, and
  // only that.
  const std::string strHolderId = Client("SELECT IS_USED_LOCK(" + Record(names, 1) + ");");
  ASSERT_NE(strHolderId, "NULL\n");
  const unsigned long long nHolder = std::stoull(strHolderId);
  const std::vector<Case> aNamed = {
      {"update of the record the named session holds",
       "UPDATE " + t + " SET v=v+1 WHERE id=1 AND " + GuardFor(names, 1, nHolder), "1"},
      {"add to a table whose slot 0 the named session holds",
       "INSERT INTO " + t2 + " (id,v) SELECT 8,0 FROM DUAL WHERE " + GuardFor(names2, 0, nHolder),
       "1"},
      {"update of the record held by a session the guard does not name",
       "UPDATE " + t + " SET v=v+1 WHERE id=1 AND " + GuardFor(names, 1, nHolder + 1000000),
       "0"},
      {"update of the record held by a session whose id differs above 32 bits",
       "UPDATE " + t + " SET v=v+1 WHERE id=1 AND " + GuardFor(names, 1, nHolder + (1ULL << 32)),
       "0"},
      {"update of a free record, the guard naming a session",
       "UPDATE " + t + " SET v=v+1 WHERE id=2 AND " + GuardFor(names, 2, nHolder + 1000000), "1"},
  };
  for (const Case& c : aNamed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Client(c.statement + ";\nSELECT ROW_COUNT();\n"), std::string(c.rows) + "\n");
  }
  // Once the other session is gone, nothing holds the writes back.
  Client("KILL " + strHolderId);
  for (int i = 0; i < 300 && strHeld != "0\n"; ++i) {
    usleep(100 * 1000);
    strHeld = Client("SELECT IS_USED_LOCK(" + Record(names, 1) + ") IS NOT NULL OR IS_USED_LOCK(" +
                     Slot0(names2) + ") IS NOT NULL;");
  }
  ASSERT_EQ(strHeld, "0\n") << "the other session kept its locks";
  EXPECT_EQ(Client("UPDATE " + t + " SET v=v+1 WHERE id=1 AND " + Guard(names, 1) +
                   ";\nSELECT ROW_COUNT();\n"),
            "1\n");
}

}  // namespace

namespace {

TEST(RecordLockTableTest, AnEntryKeepsItsPlaceAndTheGenerationUntilSomeEntryGoes) {
  // A data access keeps the pointer to its table's entry while the lock
  // table's generation stays: the generation must move whenever an entry
  // is freed, and no other lock table may ever have had it.
  CNARecordLocks clLocks;
  const uint64_t nFirst = clLocks.nGetGeneration();
  CNARecordLocks::stTable* pKept = clLocks.pGetTable(std::string("db\0a", 4), true);
  ASSERT_NE(pKept, nullptr);
  pKept->records["lost"].nLost = 2013;
  CNARecordLocks::stTable* pGone = clLocks.pGetTable(std::string("db\0b", 4), true);
  ASSERT_NE(pGone, nullptr);
  pGone->records["held"].pOwner = &clLocks;
  for (int i = 0; i < 50; ++i) clLocks.pGetTable("db" + std::to_string(i), true);
  // Made and found again: the same entries, the same generation.
  EXPECT_EQ(clLocks.pGetTable(std::string("db\0a", 4), false), pKept);
  EXPECT_EQ(clLocks.nGetGeneration(), nFirst);

  // The session ends: the entries holding nothing lost go, the lost lock's
  // entry stays where it was.
  clLocks.SessionClosed();
  const uint64_t nAfterClose = clLocks.nGetGeneration();
  EXPECT_NE(nAfterClose, nFirst);
  EXPECT_EQ(clLocks.pGetTable(std::string("db\0a", 4), false), pKept);
  EXPECT_EQ(clLocks.pGetTable(std::string("db\0b", 4), false), nullptr);

  CNARecordLocks clOther;
  EXPECT_NE(clOther.nGetGeneration(), nFirst);
  EXPECT_NE(clOther.nGetGeneration(), nAfterClose);
}

}  // namespace
