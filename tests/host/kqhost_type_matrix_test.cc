// The type matrix: every column type of MariaDB that the driver reads, at its
// extremes, zero, NULL and a middle value, browsed through kqhost (the built
// kq230maria.so in the stand-in server) both ways, by the primary key and by
// every column that can be a browse key, with record caches of 1, 2 and 7
// rows and the default. Every row must come exactly once, equal to what the
// mariadb client prints with --batch --skip-column-names for the same ORDER
// BY.
//
// Where the record format loses something by design, the client's field is
// passed through that rule before the comparison (Rule below): a text item
// of a record ends at its first NUL; a fraction of a second is kept to
// milliseconds. BIT columns are compared with the client's b+0, the number
// that kqhost prints for them.
//
// Each kqhost process runs a whole script (every table, each in a context of
// its own so that a failure in one table stays there), its parts marked with
// "echo" lines, and a row limit per browse so that a browse that never ends
// fails at once instead of printing on; the client's rows come from one run
// of the client with the same marks between its SELECTs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/kqhost_files.h"
#include "tests/mariadb/server_env.h"

namespace {

using kq230::test_support::ReadFile;
using kq230::test_support::WriteFile;
using kq230::test_support::Quoted;
using kq230::test_support::RunClient;

using kq230::test_support::MariadbServer;

// What the record format loses of a column's value, by design.
enum class Rule {
  kExact,
  // A text item of a record ends at its first NUL character (memos keep
  // every byte: they are no record text item).
  kTextToFirstNul,
  // Date-times and times keep a second's fraction to milliseconds, cut: the
  // client's .123456 is the record's .123.
  kFractionToMilliseconds,
};

enum class Key { kNone, kUnique, kIndex };

struct Column {
  std::string name;
  std::string type;
  Key key;
  Rule rule;
  // SQL literals, one per row (row n has the identifier n).
  std::vector<std::string> values;
  // What the client selects for it (BIT: its number); empty: the name.
  std::string select = {};
};

struct Table {
  std::string stem;
  // The session's sql_mode while the rows are written: strict, except where
  // zero dates and the empty ENUM value must go in.
  std::string sqlMode;
  std::vector<Column> columns;
};

// DECIMAL(p,s) at its extremes: the largest, its negative, zero, NULL, a
// middle value (digits of pi and e) and the smallest negative step.
Column DecimalColumn(int nPrecision, int nScale) {
  static const char kPi[] = "31415926535897932384626433832795028841971693993751058209749445923";
  static const char kE[] = "27182818284590452353602874713526624977572470936999595749669676277";
  const int nInteger = nPrecision - nScale;
  const std::string strFraction9 = nScale > 0 ? "." + std::string(nScale, '9') : "";
  const std::string strMax = std::string(nInteger, '9') + strFraction9;
  const std::string strMiddle =
      std::string(kPi, nInteger) + (nScale > 0 ? "." + std::string(kE, nScale) : "");
  const std::string strStep = nScale > 0 ? "-0." + std::string(nScale - 1, '0') + "1" : "-1";
  const std::string strName = "d" + std::to_string(nPrecision) + "_" + std::to_string(nScale);
  return {strName,
          "DECIMAL(" + std::to_string(nPrecision) + "," + std::to_string(nScale) + ")",
          Key::kUnique,
          Rule::kExact,
          {strMax, "-" + strMax, "0", "NULL", strMiddle, strStep}};
}

std::vector<Table> MatrixTables() {
  std::vector<Table> aTables;
  // Integers: minimum, maximum, zero (1 where the minimum is 0), NULL, middle.
  aTables.push_back(
      {"int",
       "STRICT_ALL_TABLES",
       {
           {"i1", "TINYINT", Key::kUnique, Rule::kExact, {"-128", "127", "0", "NULL", "42"}},
           {"u1", "TINYINT UNSIGNED", Key::kUnique, Rule::kExact, {"0", "255", "1", "NULL", "128"}},
           {"i2", "SMALLINT", Key::kUnique, Rule::kExact, {"-32768", "32767", "0", "NULL", "-1234"}},
           {"u2",
            "SMALLINT UNSIGNED",
            Key::kUnique,
            Rule::kExact,
            {"0", "65535", "1", "NULL", "32768"}},
           {"i3",
            "MEDIUMINT",
            Key::kUnique,
            Rule::kExact,
            {"-8388608", "8388607", "0", "NULL", "777"}},
           {"u3",
            "MEDIUMINT UNSIGNED",
            Key::kUnique,
            Rule::kExact,
            {"0", "16777215", "1", "NULL", "8388608"}},
           {"i4",
            "INT",
            Key::kUnique,
            Rule::kExact,
            {"-2147483648", "2147483647", "0", "NULL", "-5"}},
           {"u4",
            "INT UNSIGNED",
            Key::kUnique,
            Rule::kExact,
            {"0", "4294967295", "1", "NULL", "2147483648"}},
           {"i8",
            "BIGINT",
            Key::kUnique,
            Rule::kExact,
            {"-9223372036854775808", "9223372036854775807", "0", "NULL", "-4294967296"}},
           {"u8",
            "BIGINT UNSIGNED",
            Key::kUnique,
            Rule::kExact,
            {"0", "18446744073709551615", "1", "NULL", "9223372036854775808"}},
       }});
  // DECIMAL(p,s) for p in 1, 9, 10, 18, 19, 38 and s in 0, 2, 8, 30 where
  // the server allows it (s <= p). A table with a DECIMAL of more digits than
  // the language's decimals hold (DECIMAL(65,s)) is refused when it is
  // described, naming the column (kqhost_browse_test shows it).
  Table stDecimals{"dec", "STRICT_ALL_TABLES", {}};
  for (int nPrecision : {1, 9, 10, 18, 19, 38})
    for (int nScale : {0, 2, 8, 30})
      if (nScale <= nPrecision) stDecimals.columns.push_back(DecimalColumn(nPrecision, nScale));
  aTables.push_back(stDecimals);
  // Reals: the largest and its negative, the smallest normal value, zero,
  // NULL, middle values, and the edges of the server's plain and exponent
  // forms (1e14 is written plainly, 1e15 with an exponent). The client's
  // text of a FLOAT has six digits, the record every digit of the float:
  // its values here have no more than six (kqhost_write_test reads longer
  // ones).
  aTables.push_back(
      {"real",
       "STRICT_ALL_TABLES",
       {
           {"f",
            "FLOAT",
            Key::kUnique,
            Rule::kExact,
            {"3.40282e38", "-3.40282e38", "1.17549e-38", "0", "NULL", "-1.5", "1e14", "1e15",
             "1.5e-7", "1234560"}},
           {"d",
            "DOUBLE",
            Key::kUnique,
            Rule::kExact,
            {"1.7976931348623157e308", "-1.7976931348623157e308", "2.2250738585072014e-308", "0",
             "NULL", "0.1", "1e14", "1e15", "1.5e-7", "1.2345678901234567e-19"}},
       }});
  // Dates and times with zero dates and zero parts (an empty sql_mode lets
  // them in), the types' extremes, NULL, and TIME beyond a day both ways.
  aTables.push_back(
      {"time",
       "",
       {
           {"d",
            "DATE",
            Key::kUnique,
            Rule::kExact,
            {"'0000-00-00'", "'1000-01-01'", "'9999-12-31'", "'2024-00-15'", "NULL",
             "'2024-02-29'"}},
           {"dt0",
            "DATETIME",
            Key::kUnique,
            Rule::kExact,
            {"'0000-00-00 00:00:00'", "'1000-01-01 00:00:00'", "'9999-12-31 23:59:59'",
             "'2024-02-00 12:00:00'", "NULL", "'2024-02-29 13:45:07'"}},
           {"dt3",
            "DATETIME(3)",
            Key::kUnique,
            Rule::kExact,
            {"'0000-00-00 00:00:00'", "'1000-01-01 00:00:00.001'", "'9999-12-31 23:59:59.999'",
             "'2024-00-00 00:00:00.5'", "NULL", "'2024-02-29 13:45:07.125'"}},
           {"dt6",
            "DATETIME(6)",
            Key::kUnique,
            Rule::kFractionToMilliseconds,
            {"'0000-00-00 00:00:00'", "'1000-01-01 00:00:00.000001'",
             "'9999-12-31 23:59:59.999999'", "'2024-02-29 12:34:56.5'", "NULL",
             "'2024-02-29 12:34:56.123456'"}},
           {"ts0",
            "TIMESTAMP",
            Key::kUnique,
            Rule::kExact,
            {"'0000-00-00 00:00:00'", "'1970-01-01 00:00:01'", "'2038-01-19 03:14:07'",
             "'2000-01-01 00:00:00'", "NULL", "'2024-02-29 13:45:07'"}},
           {"ts6",
            "TIMESTAMP(6)",
            Key::kUnique,
            Rule::kFractionToMilliseconds,
            {"'0000-00-00 00:00:00'", "'1970-01-01 00:00:01.000001'",
             "'2038-01-19 03:14:07.999999'", "'2000-01-01 00:00:00.5'", "NULL",
             "'2024-02-29 12:34:56.654321'"}},
           {"t0",
            "TIME",
            Key::kUnique,
            Rule::kExact,
            {"'-838:59:59'", "'838:59:59'", "'00:00:00'", "'24:00:00'", "NULL", "'-00:00:01'"}},
           {"t3",
            "TIME(3)",
            Key::kUnique,
            Rule::kExact,
            {"'-838:59:59.999'", "'838:59:59.999'", "'00:00:00'", "'-00:00:00.5'", "NULL",
             "'12:34:56.789'"}},
           {"y", "YEAR", Key::kUnique, Rule::kExact, {"0", "1901", "2155", "2000", "NULL", "2024"}},
       }});
  // BIT(n) as the client's b+0. BIT(1) holds two values: a plain index.
  aTables.push_back(
      {"bit",
       "STRICT_ALL_TABLES",
       {
           {"b1", "BIT(1)", Key::kIndex, Rule::kExact, {"0", "1", "NULL", "1"}, "b1+0"},
           {"b8", "BIT(8)", Key::kUnique, Rule::kExact, {"0", "255", "NULL", "b'10100101'"},
            "b8+0"},
           {"b64",
            "BIT(64)",
            Key::kUnique,
            Rule::kExact,
            {"0", "18446744073709551615", "NULL",
             "b'1000000000000000000000000000000000000000000000000000000000000001'"},
            "b64+0"},
       }});
  // Texts in utf8mb4 and latin1: empty, NULL, a NUL inside, the client's
  // escapes (tab, newline, backslash) and characters beyond ASCII, full
  // length, and a plain value. TEXT is a memo: no browse key.
  aTables.push_back(
      {"text",
       "STRICT_ALL_TABLES",
       {
           {"cu",
            "CHAR(10) CHARACTER SET utf8mb4",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'n\\0ul'", "'caf\xC3\xA9 \xE2\x82\xAC'",
             "'" + std::string(10, 'z') + "'", "'m'"}},
           {"vu",
            "VARCHAR(20) CHARACTER SET utf8mb4",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'a\\0b'", "'tab\\there\\nnl\\\\bs \xF0\x9F\x98\x80'",
             "'" + std::string(20, '~') + "'", "'m'"}},
           {"tu",
            "TEXT CHARACTER SET utf8mb4",
            Key::kNone,
            Rule::kExact,
            {"''", "NULL", "'n\\0ul'", "'tab\\there\\nnl\\\\bs \xF0\x9F\x98\x80'", "'x'",
             "'m'"}},
           {"cl",
            "CHAR(10) CHARACTER SET latin1",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'n\\0ul'", "'caf\xC3\xA9 \xC3\xBF \xE2\x82\xAC'",
             "'" + std::string(10, 'z') + "'", "'m'"}},
           {"vl",
            "VARCHAR(20) CHARACTER SET latin1",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'a\\0b'", "'tab\\tx\\\\y\\n\xC3\xA9'", "'" + std::string(20, '~') + "'",
             "'m'"}},
           {"tl",
            "TEXT CHARACTER SET latin1",
            Key::kNone,
            Rule::kExact,
            {"''", "NULL", "'n\\0ul'", "'tab\\tx\\\\y\\n\xC3\xA9'", "'x'", "'m'"}},
       }});
  // Texts of character sets whose letters code page 1252 cannot hold, and
  // of characters past U+FFFF filling their column (two UTF-16 units
  // each). The sets' own orders sort them on the server.
  aTables.push_back(
      {"sets",
       "STRICT_ALL_TABLES",
       {
           {"l2",
            "VARCHAR(10) CHARACTER SET latin2",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'\xC5\x82\xC4\x85\xC5\xBC'", "'\xC5\x81\xC3\xB3" "d\xC5\xBA'",
             "'abc'", "'\?\?\?'"}},
           {"cy",
            "CHAR(5) CHARACTER SET cp1251",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'\xD0\xB6\xD0\xB7\xD0\xB8'", "'\xD0\x96\xD0\x97'", "'z'", "'?'"}},
           {"gb",
            "VARCHAR(10) CHARACTER SET gbk",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'\xE4\xB8\xAD\xE6\x96\x87'", "'\xE6\x97\xA5\xE6\x9C\xAC'",
             "'xyz'", "'\?\?'"}},
           {"u16",
            "VARCHAR(4) CHARACTER SET utf16 COLLATE utf16_bin",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80'",
             "'\xF0\x9F\x98\x80\xE6\x97\xA5'", "'a\xF0\x9F\x98\x80'", "'zz'"}},
           {"m4",
            "VARCHAR(4) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
            Key::kUnique,
            Rule::kTextToFirstNul,
            {"''", "NULL", "'\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80'",
             "'\xF0\x9D\x84\x9E\xF0\x9F\x98\x80\xF0\x9D\x84\x9E\xF0\x9F\x98\x80'",
             "'a\xF0\x9F\x98\x80" "b\xF0\x9D\x84\x9E'", "'zzzz'"}},
           {"el",
            "TEXT CHARACTER SET greek",
            Key::kNone,
            Rule::kExact,
            {"''", "NULL", "'\xCE\xB1\xCE\xB2\xCE\xB3'", "'\xCE\xA9'", "'x'", "'m'"}},
       }});
  // UUIDs and network addresses key rows by their values' order on the
  // server (an INET4 by its number, not its text); spatial values are
  // the server's bytes.
  aTables.push_back(
      {"addr",
       "STRICT_ALL_TABLES",
       {
           {"uu",
            "UUID",
            Key::kUnique,
            Rule::kExact,
            {"'123e4567-e89b-12d3-a456-426655440000'", "NULL",
             "'00000000-0000-0000-0000-000000000000'", "'ffffffff-ffff-ffff-ffff-ffffffffffff'",
             "'6ccd780c-baba-1026-9564-5b8c656024db'", "'6ccd780d-baba-1026-9564-5b8c656024db'"}},
           {"i4",
            "INET4",
            Key::kUnique,
            Rule::kExact,
            {"'0.0.0.0'", "NULL", "'255.255.255.255'", "'9.0.0.1'", "'10.0.0.1'", "'100.0.0.1'"}},
           {"i6",
            "INET6",
            Key::kUnique,
            Rule::kExact,
            {"'::'", "NULL", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'", "'::ffff:1.2.3.4'",
             "'::1'", "'2001:db8::ff00:42:8329'"}},
           {"gm",
            "GEOMETRY",
            Key::kNone,
            Rule::kExact,
            {"ST_GeomFromText('POINT(1 -2.5)')", "NULL",
             "ST_GeomFromText('LINESTRING(0 0, 1.5 -2, 3e10 7)')",
             "ST_GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 0))', 4326)",
             "ST_GeomFromText('GEOMETRYCOLLECTION(POINT(1 1), LINESTRING(0 0, 1 1))')",
             "ST_GeomFromText('MULTIPOINT(1 1, 2 2)')"}},
       }});
  // Binaries: BINARY pads with zero bytes; every byte value goes through.
  aTables.push_back({"bin",
                     "STRICT_ALL_TABLES",
                     {
                         {"bi",
                          "BINARY(4)",
                          Key::kUnique,
                          Rule::kExact,
                          {"''", "NULL", "0x00FF0A09", "'ab'", "0xFFFFFFFF"}},
                         {"vb",
                          "VARBINARY(8)",
                          Key::kUnique,
                          Rule::kExact,
                          {"''", "NULL", "0x005C00", "'a\\tb'", "0xFFFFFFFFFFFFFFFF"}},
                         {"bl",
                          "BLOB",
                          Key::kNone,
                          Rule::kExact,
                          {"''", "NULL", "0x00010203FF", "'x\\\\y'", "0xFF"}},
                     }});
  // ENUM and SET (ordered by their numbers, not their texts: the ENUM's
  // members are declared out of alphabetical order), the ENUM's empty value
  // (an empty sql_mode lets it in), and JSON, a memo.
  aTables.push_back(
      {"misc",
       "",
       {
           {"e", "ENUM('b','a','zz')", Key::kUnique, Rule::kExact,
            {"'b'", "'a'", "'zz'", "''", "NULL"}},
           {"s", "SET('x','y','z')", Key::kUnique, Rule::kExact,
            {"''", "'x'", "'y,z'", "'x,y,z'", "NULL"}},
           {"j", "JSON", Key::kNone, Rule::kExact,
            {"'{}'", "'[]'", "'{\"k\": [1, \"t\\\\tx\", null]}'", "NULL", "'\"text\"'"}},
       }});
  return aTables;
}

std::vector<std::string> Split(const std::string& str, char cSeparator) {
  std::vector<std::string> a;
  std::string strPart;
  std::istringstream in(str);
  while (std::getline(in, strPart, cSeparator)) a.push_back(strPart);
  return a;
}

// A field of the client (escaped as --batch escapes it) passed through the
// rule.
std::string ApplyRule(const std::string& strField, Rule eRule) {
  if (strField == "NULL") return strField;
  switch (eRule) {
    case Rule::kExact:
      return strField;
    case Rule::kTextToFirstNul:
      // "\0" is the NUL; "\\" an escaped backslash, which may precede a 0.
      for (size_t i = 0; i < strField.size(); ++i) {
        if (strField[i] != '\\') continue;
        if (i + 1 < strField.size() && strField[i + 1] == '0') return strField.substr(0, i);
        ++i;
      }
      return strField;
    case Rule::kFractionToMilliseconds: {
      const size_t nPoint = strField.find('.');
      if (nPoint == std::string::npos || strField.size() <= nPoint + 4) return strField;
      return strField.substr(0, nPoint + 4);
    }
  }
  return strField;
}

// One part of a script: its mark, the SELECT whose rows kqhost must print
// for it, and the rules of its table's columns.
struct Part {
  std::string mark;
  std::string select;
  std::vector<Rule> rules;
  size_t rows;
};

class KqhostTypeMatrixTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_strFailure.clear();
    std::string strError;
    if (!kq230::test_support::ReadMariadbServer(KQ_DEFAULT_MARIADB_ENV, &s_server, &strError)) {
      s_strFailure = "the fixture's server cannot be read: " + strError;
      return;
    }
    char szDir[] = "/tmp/kqhost_matrix.XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
      s_strFailure = "no temporary directory";
      return;
    }
    s_strDir = szDir;
    s_strSuffix = "_" + std::to_string(getpid());
    std::string strSql = "SET SESSION time_zone='+00:00';\n";
    for (const Table& stTable : MatrixTables()) strSql += CreateSql(stTable);
    int nStatus = 0;
    const std::string strOut = Client(strSql, &nStatus);
    if (nStatus != 0) s_strFailure = "the tables could not be made: " + strOut;
  }

  static void TearDownTestSuite() {
    if (!s_strDir.empty()) {
      std::string strSql;
      for (const Table& stTable : MatrixTables())
        strSql += "DROP TABLE IF EXISTS " + TableName(stTable) + ";\n";
      int nStatus = 0;
      Client(strSql, &nStatus);
      std::system(("rm -rf " + Quoted(s_strDir)).c_str());
    }
    // The program's leak check counts what statics still hold at its end.
    std::string().swap(s_strDir);
    std::string().swap(s_strSuffix);
    std::string().swap(s_strFailure);
    MariadbServer stEmpty;
    std::swap(s_server, stEmpty);
  }

  void SetUp() override { ASSERT_TRUE(s_strFailure.empty()) << s_strFailure; }

  static std::string TableName(const Table& stTable) { return "mx_" + stTable.stem + s_strSuffix; }

  static std::string CreateSql(const Table& stTable) {
    const std::string strName = TableName(stTable);
    std::string strSql = "DROP TABLE IF EXISTS " + strName + ";\nCREATE TABLE " + strName +
                         " (id INT PRIMARY KEY";
    for (const Column& c : stTable.columns) strSql += ", " + c.name + " " + c.type + " NULL";
    for (const Column& c : stTable.columns) {
      if (c.key == Key::kUnique) strSql += ", UNIQUE KEY (" + c.name + ")";
      if (c.key == Key::kIndex) strSql += ", KEY (" + c.name + ")";
    }
    strSql += ") ENGINE=InnoDB CHARACTER SET utf8mb4;\nSET SESSION sql_mode='" + stTable.sqlMode +
              "';\nINSERT INTO " + strName + " VALUES ";
    const size_t nRows = stTable.columns.front().values.size();
    for (size_t nRow = 0; nRow < nRows; ++nRow) {
      strSql += nRow > 0 ? ", (" : "(";
      strSql += std::to_string(nRow + 1);
      for (const Column& c : stTable.columns) strSql += ", " + c.values.at(nRow);
      strSql += ")";
    }
    return strSql + ";\nSET SESSION sql_mode=DEFAULT;\n";
  }

  // The mariadb client as root over the socket (root has no password
  // there), the SQL on its standard input; its standard output.
  static std::string Client(const std::string& strSql, int* pnStatus) {
    return RunClient(s_server.socket, s_server.database, s_strDir, strSql, pnStatus);
  }

  // kqhost browse with the script on its standard input, the extended
  // parameters given; its standard output. A time limit keeps a kqhost
  // that hangs from holding the run (the script's row limits stop a browse
  // that loops long before).
  static std::string Kqhost(const std::string& strScript, const std::string& strExtended,
                            int* pnStatus) {
    const std::string strIn = s_strDir + "/kqhost.in";
    const std::string strOut = s_strDir + "/kqhost.out";
    const std::string strErr = s_strDir + "/kqhost.err";
    WriteFile(strIn, strScript);
    // The server whose facts the test read: KQ_MARIADB_ENV, else the
    // fixture's.
    const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
    const std::string strEnv = pszEnv != nullptr && *pszEnv != 0 ? pszEnv : KQ_DEFAULT_MARIADB_ENV;
    std::string strCommand = "timeout 900 " + std::string(KQ_RUNNER_COMMAND) + " " +
                             Quoted(KQ_KQHOST_PATH) + " browse --env " + Quoted(strEnv);
    if (!strExtended.empty()) strCommand += " --extended " + Quoted(strExtended);
    strCommand += " <" + Quoted(strIn) + " >" + Quoted(strOut) + " 2>" + Quoted(strErr);
    const int nRaw = std::system(strCommand.c_str());
    *pnStatus = WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1;
    return ReadFile(strOut);
  }

  // The parts of one browse per table: by the identifier only, or by every
  // key (the identifier first) both ways.
  static std::vector<Part> Parts(bool bEveryKey) {
    std::vector<Part> aParts;
    for (const Table& stTable : MatrixTables()) {
      std::string strList = "id";
      std::vector<Rule> aRules = {Rule::kExact};
      for (const Column& c : stTable.columns) {
        strList += ", " + (c.select.empty() ? c.name : c.select);
        aRules.push_back(c.rule);
      }
      const std::string strFrom = "SELECT " + strList + " FROM " + TableName(stTable);
      std::vector<std::string> aKeys = {"id"};
      for (const Column& c : stTable.columns)
        if (bEveryKey && c.key != Key::kNone) aKeys.push_back(c.name);
      for (const std::string& strKey : aKeys) {
        const std::string strOrder = strKey == "id" ? "id" : strKey + ", id";
        const std::string strBack = strKey == "id" ? "id DESC" : strKey + " DESC, id DESC";
        const std::string strMark = TableName(stTable) + " " + strKey;
        const size_t nRows = stTable.columns.front().values.size();
        aParts.push_back(
            {"== all " + strMark, strFrom + " ORDER BY " + strOrder, aRules, nRows});
        aParts.push_back(
            {"== allback " + strMark, strFrom + " ORDER BY " + strBack, aRules, nRows});
      }
    }
    return aParts;
  }

  // kqhost's script for the parts: each table in a context of its own, a
  // row limit of twice its rows (a browse that repeats rows fails there).
  static std::string Script(const std::vector<Part>& aParts) {
    std::string strScript;
    std::string strOpen;
    int nContext = 0;
    for (const Part& stPart : aParts) {
      const std::vector<std::string> aWords = Split(stPart.mark, ' ');
      // "==", the command, the table, the key.
      if (aWords[2] != strOpen) {
        strOpen = aWords[2];
        strScript += "context " + std::to_string(++nContext) + "\nopen " + strOpen + "\n";
      }
      strScript += "limit " + std::to_string(2 * stPart.rows) + "\necho " + stPart.mark + "\n" +
                   aWords[1] + " " + aWords[3] + "\n";
    }
    return strScript;
  }

  // What kqhost must print for the parts: the client's rows through the
  // columns' rules, then "out of range", each part after its mark.
  static std::string Expected(const std::vector<Part>& aParts) {
    std::string strSql;
    for (const Part& stPart : aParts)
      strSql += "SELECT '" + stPart.mark + "';\n" + stPart.select + ";\n";
    int nStatus = 0;
    const std::string strRows = Client(strSql, &nStatus);
    EXPECT_EQ(nStatus, 0) << strRows;
    std::string strExpected;
    size_t nPart = 0;
    const std::vector<Rule>* paRules = nullptr;
    for (const std::string& strLine : Split(strRows, '\n')) {
      if (nPart < aParts.size() && strLine == aParts[nPart].mark) {
        if (nPart > 0) strExpected += "out of range\n";
        paRules = &aParts[nPart++].rules;
        strExpected += strLine + "\n";
        continue;
      }
      std::vector<std::string> aFields = Split(strLine, '\t');
      if (strLine.empty() || strLine.back() == '\t') aFields.push_back("");
      std::string strRow;
      for (size_t i = 0; i < aFields.size(); ++i) {
        if (i > 0) strRow += '\t';
        strRow += paRules != nullptr && i < paRules->size() ? ApplyRule(aFields[i], (*paRules)[i])
                                                            : aFields[i];
      }
      strExpected += strRow + "\n";
    }
    if (nPart > 0) strExpected += "out of range\n";
    EXPECT_EQ(nPart, aParts.size()) << "the client's answer lacks parts:\n" << strRows;
    return strExpected;
  }

  // Compares kqhost's output with the expected one part by part: one
  // failure per part that differs, naming its first wrong line.
  static void CompareParts(const std::string& strExpected, const std::string& strActual) {
    std::map<std::string, std::vector<std::string>> mapExpected, mapActual;
    std::vector<std::string> aOrder;
    auto Parse = [](const std::string& str, std::map<std::string, std::vector<std::string>>* pmap,
                    std::vector<std::string>* paOrder) {
      std::string strMark = "(before the first part)";
      for (const std::string& strLine : Split(str, '\n')) {
        if (strLine.rfind("== ", 0) == 0) {
          strMark = strLine;
          if (paOrder != nullptr) paOrder->push_back(strMark);
          (*pmap)[strMark];
          continue;
        }
        (*pmap)[strMark].push_back(strLine);
      }
    };
    Parse(strExpected, &mapExpected, &aOrder);
    Parse(strActual, &mapActual, nullptr);
    if (mapActual.count("(before the first part)") != 0)
      ADD_FAILURE() << "kqhost printed before its script's first part:\n"
                    << mapActual["(before the first part)"].front();
    for (const std::string& strMark : aOrder) {
      const std::vector<std::string>& aWant = mapExpected[strMark];
      if (mapActual.count(strMark) == 0) {
        ADD_FAILURE() << strMark << ": kqhost printed nothing of this part";
        continue;
      }
      const std::vector<std::string>& aGot = mapActual[strMark];
      if (aGot == aWant) continue;
      size_t i = 0;
      while (i < aWant.size() && i < aGot.size() && aWant[i] == aGot[i]) ++i;
      ADD_FAILURE() << strMark << ": line " << i + 1 << " differs (kqhost printed " << aGot.size()
                    << " lines, the client's rows make " << aWant.size() << ")\n  client: "
                    << (i < aWant.size() ? aWant[i] : "(nothing)")
                    << "\n  kqhost: " << (i < aGot.size() ? aGot[i] : "(nothing)");
    }
  }

  static void RunMatrix(bool bEveryKey, const std::string& strExtended) {
    const std::vector<Part> aParts = Parts(bEveryKey);
    const std::string strExpected = Expected(aParts);
    int nStatus = 0;
    const std::string strOut = Kqhost(Script(aParts), strExtended, &nStatus);
    CompareParts(strExpected, strOut);
    if (strOut.empty()) ADD_FAILURE() << "kqhost printed nothing; its standard error:\n"
                                      << ReadFile(s_strDir + "/kqhost.err");
    EXPECT_EQ(nStatus, 0) << "kqhost failed";
  }

  static inline MariadbServer s_server;
  static inline std::string s_strDir;
  static inline std::string s_strSuffix;
  static inline std::string s_strFailure;
};

TEST_F(KqhostTypeMatrixTest, EveryTypeReadsAsTheClientPrintsIt) {
  RunMatrix(false, "");
}

// The guard against a browse that never ends: past its limit a browse stops
// with an error line, and the run fails.
TEST_F(KqhostTypeMatrixTest, ARowLimitStopsABrowseThatGoesOnPastIt) {
  const std::string strTable = "mx_int" + s_strSuffix;
  int nStatus = 0;
  const std::string strOut =
      Kqhost("open " + strTable + "\necho marked\nlimit 3\nall id\nlimit 0\nlast id\n", "",
             &nStatus);
  const std::string strAll = "SELECT * FROM " + strTable + " ORDER BY id";
  int nClient = 0;
  const std::vector<std::string> aRows = Split(Client(strAll + ";\n", &nClient), '\n');
  ASSERT_EQ(nClient, 0);
  ASSERT_EQ(aRows.size(), 5u);
  EXPECT_EQ(strOut, "marked\n" + aRows[0] + "\n" + aRows[1] + "\n" + aRows[2] + "\n" + aRows[3] +
                        "\nerror 0 0: the browse goes on past 3 rows\n" + aRows[4] + "\n");
  EXPECT_NE(nStatus, 0);
}

class KqhostTypeMatrixKeyTest : public KqhostTypeMatrixTest,
                                public testing::WithParamInterface<const char*> {};

TEST_P(KqhostTypeMatrixKeyTest, EveryKeyBrowsesEachRowOnceBothWays) {
  const std::string strCache = GetParam();
  RunMatrix(true, strCache.empty() ? "" : "KQ Cache Size=" + strCache);
}

INSTANTIATE_TEST_SUITE_P(CacheSizes, KqhostTypeMatrixKeyTest,
                         testing::Values("1", "2", "7", ""),
                         [](const testing::TestParamInfo<const char*>& info) {
                           const std::string str = info.param;
                           return str.empty() ? std::string("DefaultCache") : "Cache" + str;
                         });

}  // namespace
