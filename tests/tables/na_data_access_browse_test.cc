// The data access's browse against the fixture's server, in process: reads
// of the first, last, next and previous record of a browse on an item, in
// windows of the connection's cache size, compared with the order the
// client library reads with the same ORDER BY; rows written by another
// connection between two windows; a browse rebuilt from its row as read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sqlbuilder/command.h"
#include "statements/record_cache.h"
#include "core/user_errors.h"
#include "tests/mariadb/client_library.h"
#include "tests/mariadb/second_session.h"
#include "tests/tables/data_access_browse_fixture.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

// The INSERT of rows 1 to nRows into table: id i, then the cells
// middleCells gives for row i (each followed by its comma; none without
// it), then a document: nLargeBytes 'x' in row nLargeId, "d" in every
// other.
std::string InsertRowsWithOneLargeDoc(const std::string& table, int nRows, int nLargeId,
                                      int nLargeBytes,
                                      const std::function<std::string(int)>& middleCells = {}) {
  std::string sql = "INSERT INTO " + table + " VALUES ";
  for (int i = 1; i <= nRows; ++i) {
    if (i > 1) sql += ",";
    sql += "(" + std::to_string(i) + "," + (middleCells ? middleCells(i) + "," : "") +
           (i == nLargeId ? "REPEAT('x', " + std::to_string(nLargeBytes) + ")" : "'d'") + ")";
  }
  return sql;
}

struct BrowseCase {
  const char* name;
  long long cacheSize;
  const wchar_t* item;
  const char* orderBy;
};

const BrowseCase kBrowseCases[] = {
    {"primary key, windows of 5", 5, L"id", "id"},
    {"primary key, windows of 100", 100, L"id", "id"},
    {"primary key, windows by row length", -2, L"id", "id"},
    {"nullable item with duplicates, windows of 5", 5, L"name", "name, id"},
    {"nullable item with duplicates, windows of 100", 100, L"name", "name, id"},
    {"nullable item, no windows", -1, L"name", "name, id"},
};

TEST_F(DataAccessBrowseTest, BrowsesBothWaysInTheClientsOrder) {
  MakePeople(300);
  for (const BrowseCase& c : kBrowseCases) {
    SCOPED_TRACE(c.name);
    Open(c.cacheSize);
    std::vector<long long> expected = Ids(c.orderBy);
    const long long llSelectsBefore = Selects();
    std::vector<long long> forward;
    for (long long id = Read(c.item, NA_PARSE_FIRST); id >= 0; id = Read(c.item, NA_PARSE_NEXT))
      forward.push_back(id);
    EXPECT_EQ(forward, expected);
    // The forward browse ran one SELECT per window (and the count query).
    const long long llWindows =
        c.cacheSize > 0 ? static_cast<long long>(expected.size()) / c.cacheSize + 1 : 1;
    EXPECT_GE(Selects() - llSelectsBefore, llWindows);
    EXPECT_LE(Selects() - llSelectsBefore, llWindows + 2);
    std::vector<long long> backward;
    for (long long id = Read(c.item, NA_PARSE_LAST); id >= 0; id = Read(c.item, NA_PARSE_PREVIOUS))
      backward.push_back(id);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    Release();
  }
}

TEST_F(DataAccessBrowseTest, NextAndPreviousMixedAcrossWindowEdgesFollowTheOrder) {
  MakePeople(200);
  for (const BrowseCase& c : kBrowseCases) {
    SCOPED_TRACE(c.name);
    Open(c.cacheSize);
    const std::vector<long long> expected = Ids(c.orderBy);
    ASSERT_EQ(Read(c.item, NA_PARSE_FIRST), expected[0]);
    WalkAtRandom(c.item, expected, 0, 7, 400, 3, 0);
    Release();
  }
}

TEST_F(DataAccessBrowseTest, ABrowseWhoseCacheWasFreedGoesOnFromItsRowAsRead) {
  // Freeing the cache leaves the browse to be rebuilt from the keys of the
  // row read last, forwards or backwards, across windows on both sides.
  MakePeople(120);
  for (const BrowseCase& c : kBrowseCases) {
    SCOPED_TRACE(c.name);
    Open(c.cacheSize);
    const std::vector<long long> expected = Ids(c.orderBy);
    const long long at = static_cast<long long>(expected.size()) - 1;
    ASSERT_EQ(Read(c.item, NA_PARSE_LAST), expected[at]);
    WalkAtRandom(c.item, expected, at, 11, 300, 2, 7);
    Release();
  }
}

TEST_F(DataAccessBrowseTest, AModifyWritesTheRowAsReadWhateverBecameOfTheRowsHeld) {
  // The record's row as read is what a modify compares with and finds the
  // row by: it stays that row when the rows held go (freed, or emptied by a
  // move that left them) between the read and the write.
  struct Case {
    const char* name;
    int nRow;         // the row read (0-based, in id order)
    bool bFreeCache;  // the rows held let go before the write
  };
  const Case cases[] = {
      {"rows held", 6, false},
      {"rows let go", 12, true},
      {"rows let go, the first window's row", 2, true},
  };
  MakePeople(30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(5);
    ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    for (int i = 1; i <= c.nRow; ++i) ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), i + 1);
    if (c.bFreeCache) {
      ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
    }
    CNARecord* pclRecord = m_pclAccess->pclGetRecordNoRef();
    CAny clN;
    clN.SetI4(5000 + c.nRow);
    ASSERT_EQ(pclRecord->pclGetNAZBRecord()->SetItemValue(
                  pclRecord->pclGetColumnNoRef(L"n")->piGetItemNoRef(), &clN),
              1);
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    // Only that row changed, and only its n.
    std::string strGot, strExpected;
    for (int i = 1; i <= 30; ++i) {
      const int n = i == c.nRow + 1 ? 5000 + c.nRow : i * 3;
      strExpected += std::to_string(i) + ":" + std::to_string(n) + " ";
    }
    for (const auto& row : m_session.Rows("SELECT id, n FROM " + m_table + " ORDER BY id"))
      strGot += *row[0] + ":" + *row[1] + " ";
    EXPECT_EQ(strGot, strExpected);
    // Put back for the next case.
    ASSERT_TRUE(m_session.bRun("UPDATE " + m_table + " SET n = id * 3"));
    Release();
  }
}

TEST_F(DataAccessBrowseTest, ABrowseRebuiltAtEitherEndTurnsBackOntoItsRow) {
  // The cache freed on the last (first) row: the next (previous) read is
  // out of range, and the read back the other way gives that row again.
  MakePeople(30);
  for (const BrowseCase& c : kBrowseCases) {
    SCOPED_TRACE(c.name);
    Open(c.cacheSize);
    const std::vector<long long> expected = Ids(c.orderBy);
    ASSERT_EQ(Read(c.item, NA_PARSE_LAST), expected.back());
    ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
    EXPECT_EQ(Read(c.item, NA_PARSE_NEXT), -1);
    EXPECT_EQ(Read(c.item, NA_PARSE_PREVIOUS), expected.back());
    EXPECT_EQ(Read(c.item, NA_PARSE_PREVIOUS), expected[expected.size() - 2]);
    ASSERT_EQ(Read(c.item, NA_PARSE_FIRST), expected.front());
    ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
    EXPECT_EQ(Read(c.item, NA_PARSE_PREVIOUS), -1);
    EXPECT_EQ(Read(c.item, NA_PARSE_NEXT), expected.front());
    EXPECT_EQ(Read(c.item, NA_PARSE_NEXT), expected[1]);
    Release();
  }
}

TEST_F(DataAccessBrowseTest, ASkipReadsTheRowThatManyRowsOnAndTheBrowseGoesOnBothWays) {
  MakePeople(150);
  for (const BrowseCase& c : kBrowseCases) {
    SCOPED_TRACE(c.name);
    Open(c.cacheSize);
    const std::vector<long long> expected = Ids(c.orderBy);
    struct Skip {
      eNA_PARSEDIRECTION direction;
      long long step;
      long long rank;  // -1: out of range
    } const skips[] = {
        {NA_PARSE_FIRST, 1, 0},    {NA_PARSE_FIRST, 77, 76}, {NA_PARSE_NEXT, 30, 106},
        {NA_PARSE_PREVIOUS, 100, 6}, {NA_PARSE_PREVIOUS, 7, -1}, {NA_PARSE_LAST, 1, 149},
        {NA_PARSE_LAST, 40, 110}, {NA_PARSE_FIRST, 151, -1},
    };
    for (const Skip& k : skips) {
      SCOPED_TRACE(k.step);
      m_pclError->Reset();
      eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
      ASSERT_EQ(m_pclAccess->bSkipRecord(c.item, k.direction, k.step, 1, kNoLock, &eOut, 0), 1)
          << Dump();
      int bOut = 0;
      m_pclAccess->bHEndehors(c.item, &bOut);
      if (k.rank < 0) {
        EXPECT_EQ(bOut, 1);
        continue;
      }
      ASSERT_EQ(bOut, 0);
      CAny clId;
      m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
      EXPECT_EQ(std::stoll(ValueText(clId)), expected[k.rank]);
      if (k.rank > 0) {
        EXPECT_EQ(Read(c.item, NA_PARSE_PREVIOUS), expected[k.rank - 1]);
        EXPECT_EQ(Read(c.item, NA_PARSE_NEXT), expected[k.rank]);
      }
    }
    Release();
  }
}

TEST_F(DataAccessBrowseTest, APendingAutomaticFilterMovesOnlyTheSameBrowseOffItsCache) {
  // The decision of a read that meets a pending automatic filter: the
  // current browse, on the same item (whatever its case), with no search,
  // neither the access flag nor the statement's own flag nor the default
  // item asked, falls back (here, with its cache switched off). The browse
  // reads on in order either way.
  MakePeople(40);
  const std::vector<long long> expected = Ids("name, id");
  struct Case {
    const char* name;
    int bAccessQueryAsGiven;
    int bOwnBrowse;
    const wchar_t* pszItem;
    NA_WRITEPARSEFLAGS nExtra;
    bool bFallsBack;
  } const cases[] = {
      {"same browse", 0, 0, L"name", 0, true},
      {"same item in another case", 0, 0, L"NAME", 0, true},
      {"access flag", 1, 0, L"name", 0, false},
      {"statement's own browse", 0, 1, L"name", 0, false},
      {"both flags", 1, 1, L"name", 0, false},
      {"default item asked", 0, 0, L"name", kReadDefaultItem, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(5);
    ASSERT_EQ(Read(L"name", NA_PARSE_FIRST), expected[0]);
    ASSERT_EQ(Read(L"name", NA_PARSE_NEXT), expected[1]);
    CNAStatement* pclStatement = m_pclAccess->pclGetCurrentStatementNoRef();
    ASSERT_TRUE(pclStatement->bIsCacheEnabled());
    m_pclAccess->SetAccessFlags(c.bAccessQueryAsGiven ? CNADataAccess::kAccessQueryAsGiven : 0);
    pclStatement->SetStatementFlags(c.bOwnBrowse ? CNAStatement::kStatementOwnBrowse : 0);
    m_pclAccess->SetFiltreAuto(1);
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHLitxxx(c.pszItem, NA_PARSE_NEXT, 1, kNoLock, &eOut,
                                    kReadCacheOffOnFallback | c.nExtra),
              1)
        << Dump();
    EXPECT_EQ(m_pclAccess->bIsFiltreAutoPending(), 0) << "the read takes the pending filter";
    if (c.nExtra == 0) {
      EXPECT_EQ(pclStatement->bIsCacheEnabled() ? false : true, c.bFallsBack);
      CAny clId;
      m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
      EXPECT_EQ(std::stoll(ValueText(clId)), expected[2]);
      EXPECT_EQ(Read(L"name", NA_PARSE_NEXT), expected[3]);
      EXPECT_EQ(Read(L"name", NA_PARSE_PREVIOUS), expected[2]);
    } else {
      EXPECT_TRUE(pclStatement->bIsCacheEnabled()) << "another browse: this one keeps its rows";
    }
    Release();
  }
}

TEST_F(DataAccessBrowseTest, ATableWithoutUniqueKeyBrowsesBothWaysInOneWindow) {
  const std::string table = m_table + "_nokey";
  const std::wstring wtable(table.begin(), table.end());
  CreateTable(table, "id INT NULL, name VARCHAR(10) NULL");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + table +
                             " VALUES (3,'c'),(1,'a'),(2,'b'),(2,'b'),(NULL,'z'),(5,NULL)"));
  m_session.pclConnection()->SetCacheSize(2);
  m_piSource = CStandInDescription::pclNew(
      wtable.c_str(), {Decl(L"id", NA_IT_I4, 4, kDuplicates), Decl(L"name", NA_IT_TEXTE, 11)}, 12);
  m_pclAccess = static_cast<CNADataAccess*>(
      m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
  m_pclAccess->AddRef();
  ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), wtable.c_str()), 1) << Dump();
  auto Ids = [&](eNA_PARSEDIRECTION eStart, eNA_PARSEDIRECTION eMove) {
    std::vector<std::string> v;
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    for (eNA_PARSEDIRECTION e = eStart;; e = eMove) {
      EXPECT_EQ(m_pclAccess->bHLitxxx(L"id", e, 1, kNoLock, &eOut, 0), 1) << Dump();
      int bOut = 1;
      m_pclAccess->bHEndehors(L"id", &bOut);
      if (bOut || v.size() > 10) break;
      CAny clId;
      m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
      v.push_back(clId.bIsNull() ? "NULL" : ValueText(clId));
    }
    return v;
  };
  const std::vector<std::string> forward = {"NULL", "1", "2", "2", "3", "5"};
  EXPECT_EQ(Ids(NA_PARSE_FIRST, NA_PARSE_NEXT), forward);
  EXPECT_EQ(Ids(NA_PARSE_LAST, NA_PARSE_PREVIOUS),
            std::vector<std::string>(forward.rbegin(), forward.rend()));
  EXPECT_EQ(m_pclAccess->pclGetCurrentStatementNoRef()->bKeysetWindows(), 0);

  // Rebuilt from its row as read: walked to again from the start, unless
  // the read forbids what cannot be rebuilt from keys (user error 83).
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_FIRST, 1, kNoLock, &eOut, 0), 1);
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_NEXT, 1, kNoLock, &eOut, 0), 1);
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_NEXT, 1, kNoLock, &eOut, 0), 1);
  ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
  ASSERT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_NEXT, 1, kNoLock, &eOut, 0), 1) << Dump();
  CAny clId;
  m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
  EXPECT_EQ(ValueText(clId), "2");
  ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHLitxxx(L"id", NA_PARSE_NEXT, 1, kNoLock, &eOut,
                                  kReadCacheOffOnFallback),
            0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrCannotUpdateParse);
}

TEST_F(DataAccessBrowseTest, ABrowseWhoseWindowsCannotGoOnFromKeysKeepsToTheCacheCapAndLosesNoRow) {
  // Browses whose next window cannot start from a row's keys: a table
  // without a unique key (its order does not tell rows apart), and an item
  // whose values the record does not hold as the server compares them (a
  // FLOAT). The record cache never holds more than its cap; past it the
  // browse goes on from the server, both ways, every row once and in the
  // item's order.
  struct Case {
    const char* name;
    const char* columns;
    std::string (*value)(int i);
    eNA_ITEMTYPE eType;
    int nSize;
    unsigned short nKeyOfN;
    const char* orderBy;
    int bUniqueOrder;
  };
  const Case cases[] = {
      {"no unique key, an item with ties", "k VARCHAR(20) CHARACTER SET utf8mb4 NULL, n INT NOT NULL, KEY(k)",
       [](int i) { return PeopleName(i); }, NA_IT_UNICODE, 42, 0, "k", 0},
      {"a FLOAT item", "k FLOAT NULL, n INT NOT NULL PRIMARY KEY, KEY(k)",
       [](int i) { return i % 31 == 0 ? std::string("NULL") : std::to_string(i % 50) + ".1"; },
       NA_IT_R4, 4, kPrimary, "k, n", 1},
  };
  constexpr int kCount = 1500;
  // A few hundred rows' worth: the browse crosses the cap several times.
  constexpr long long kCap = 16384;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = m_table + "_cap" + std::to_string(&c - cases);
    const std::wstring wtable(table.begin(), table.end());
    CreateTable(table, c.columns);
    std::string sql = "INSERT INTO " + table + " (k, n) VALUES ";
    for (int i = 1; i <= kCount; ++i)
      sql += (i > 1 ? ",(" : "(") + c.value(i) + "," + std::to_string(i) + ")";
    ASSERT_TRUE(m_session.bRun(sql));
    // The client's order of the item's values, and each row's value by its
    // number.
    std::vector<std::string> values;
    std::vector<std::string> valueOf(kCount + 1);
    for (const auto& row :
         m_session.Rows("SELECT k, n FROM " + table + " ORDER BY " + c.orderBy)) {
      values.push_back(row[0] ? *row[0] : "NULL");
      valueOf[static_cast<size_t>(std::stoi(*row[1]))] = values.back();
    }
    ASSERT_EQ(values.size(), static_cast<size_t>(kCount));
    Release();
    m_piSource = CStandInDescription::pclNew(
        wtable.c_str(),
        {Decl(L"k", c.eType, c.nSize, kDuplicates), Decl(L"n", NA_IT_I4, 4, c.nKeyOfN, false)}, 12);
    m_pclAccess = static_cast<CNADataAccess*>(
        m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
    m_pclAccess->AddRef();
    ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), wtable.c_str()), 1) << Dump();
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    ASSERT_EQ(m_pclAccess->bHLitxxx(L"k", NA_PARSE_FIRST, 1, kNoLock, &eOut, 0), 1) << Dump();
    CNAStatement* pclStatement = m_pclAccess->pclGetItemStatementNoRef(L"k");
    ASSERT_NE(pclStatement, nullptr);
    ASSERT_EQ(pclStatement->bHasUniqueOrder(), c.bUniqueOrder);
    pclStatement->SetCacheByteCap(kCap);

    struct Way {
      const char* name;
      eNA_PARSEDIRECTION eStart, eMove;
    };
    for (const Way& w : {Way{"forward", NA_PARSE_FIRST, NA_PARSE_NEXT},
                         Way{"backward", NA_PARSE_LAST, NA_PARSE_PREVIOUS}}) {
      SCOPED_TRACE(w.name);
      std::vector<std::string> read;
      std::vector<int> seen(kCount + 1, 0);
      long long llMostHeld = 0;
      for (eNA_PARSEDIRECTION e = w.eStart;; e = w.eMove) {
        ASSERT_EQ(m_pclAccess->bHLitxxx(L"k", e, 1, kNoLock, &eOut, 0), 1) << Dump();
        int bOut = 1;
        m_pclAccess->bHEndehors(L"k", &bOut);
        if (bOut || read.size() > static_cast<size_t>(kCount)) break;
        CAny clN;
        m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"n")->bGetCurrentValue(&clN, 0);
        const int n = std::stoi(ValueText(clN));
        ASSERT_TRUE(n >= 1 && n <= kCount) << n;
        ++seen[static_cast<size_t>(n)];
        read.push_back(valueOf[static_cast<size_t>(n)]);
        CNARecordCache* pclCache = pclStatement->pclGetRecordCacheNoRef();
        ASSERT_NE(pclCache, nullptr) << "the browse keeps its rows in its cache";
        if (pclCache->llGetBytesUsed() > llMostHeld) llMostHeld = pclCache->llGetBytesUsed();
      }
      std::vector<std::string> expected = values;
      if (w.eStart == NA_PARSE_LAST) expected.assign(values.rbegin(), values.rend());
      EXPECT_TRUE(read == expected) << read.size() << " rows read, not in the client's order";
      EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), kCount) << "each row once";
      EXPECT_LE(llMostHeld, kCap);
      EXPECT_GT(llMostHeld, 0);
    }
  }
}

TEST_F(DataAccessBrowseTest, ABrowsePastTheCapKeepsItsNewestRowsAndReadsThemBackWithoutTheServer) {
  // A browse forwards past the record cache's cap, then backwards to its
  // first row: every row once, in the item's order, both ways. At the cap
  // the cache gives up its oldest rows, not the ones just read: the reads
  // back over the rows it still holds run no SELECT, nor do the reads
  // forwards again after the first row. By a unique key (the
  // next window from a row's keys) and by an item with ties on a table
  // without a unique key (offset windows).
  struct Case {
    const char* name;
    const char* columns;
    std::vector<StandInItemDecl> items;
    const wchar_t* item;
    const char* orderBy;
  };
  const Case cases[] = {
      {"a primary key", "k INT NOT NULL PRIMARY KEY, n INT NOT NULL, pad VARCHAR(60) NOT NULL",
       {Decl(L"k", NA_IT_I4, 4, kPrimary, false), Decl(L"n", NA_IT_I4, 4), Decl(L"pad", NA_IT_TEXTE, 61)},
       L"k", "k"},
      {"no unique key, an item with ties",
       "k VARCHAR(20) CHARACTER SET utf8mb4 NULL, n INT NOT NULL, pad VARCHAR(60) NOT NULL, KEY(k)",
       {Decl(L"k", NA_IT_UNICODE, 42, kDuplicates), Decl(L"n", NA_IT_I4, 4), Decl(L"pad", NA_IT_TEXTE, 61)},
       L"k", "k"},
  };
  constexpr int kCount = 2000;
  // About four hundred rows' worth: the browse crosses the cap several
  // times, and the cache gives up an eighth of it at a time.
  constexpr long long kCap = 48 * 1024;
  // Rows read back right after the browse ran out: well within what the
  // cap holds (some 400 rows), and more than a cache emptied at its cap
  // and started again would hold.
  constexpr long long kReadBack = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool bIntKey = c.items[0].type == NA_IT_I4;
    const std::string table = m_table + "_newest" + std::to_string(&c - cases);
    const std::wstring wtable(table.begin(), table.end());
    CreateTable(table, c.columns);
    std::string sql = "INSERT INTO " + table + " (k, n, pad) VALUES ";
    for (int i = 1; i <= kCount; ++i) {
      const std::string k = bIntKey ? std::to_string((i * 7919) % 100003) : PeopleName(i);
      sql += (i > 1 ? ",(" : "(") + k + "," + std::to_string(i) + ",'" + std::string(20 + i % 40, 'p') + "')";
    }
    ASSERT_TRUE(m_session.bRun(sql));
    // The client's order of the item's values, and each row's value by n.
    std::vector<std::string> values;
    std::vector<std::string> valueOf(kCount + 1);
    for (const auto& row : m_session.Rows("SELECT k, n FROM " + table + " ORDER BY " + c.orderBy)) {
      values.push_back(row[0] ? *row[0] : "NULL");
      valueOf[static_cast<size_t>(std::stoi(*row[1]))] = values.back();
    }
    ASSERT_EQ(values.size(), static_cast<size_t>(kCount));
    Release();
    m_session.pclConnection()->SetCacheSize(100);
    m_piSource = CStandInDescription::pclNew(wtable.c_str(), c.items, 12);
    m_pclAccess = static_cast<CNADataAccess*>(
        m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
    m_pclAccess->AddRef();
    ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), wtable.c_str()), 1) << Dump();

    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    CNAStatement* pclStatement = nullptr;
    long long llMostHeld = 0;
    // One read; n of the row read, 0 out of range.
    auto read = [&](eNA_PARSEDIRECTION e) -> int {
      m_pclError->Reset();
      if (!m_pclAccess->bHLitxxx(c.item, e, 1, kNoLock, &eOut, 0)) {
        ADD_FAILURE() << "read failed: " << Dump();
        return -1;
      }
      if (CNARecordCache* pclCache = pclStatement != nullptr ? pclStatement->pclGetRecordCacheNoRef() : nullptr)
        llMostHeld = std::max(llMostHeld, pclCache->llGetBytesUsed());
      int bOut = 1;
      m_pclAccess->bHEndehors(c.item, &bOut);
      if (bOut) return 0;
      CAny clN;
      m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"n")->bGetCurrentValue(&clN, 0);
      return std::stoi(ValueText(clN));
    };

    // The cap, set on the item's statement once its first read made it,
    // holds from the first window on: the rows read so far go.
    ASSERT_GT(read(NA_PARSE_FIRST), 0);
    pclStatement = m_pclAccess->pclGetItemStatementNoRef(c.item);
    ASSERT_NE(pclStatement, nullptr);
    pclStatement->SetCacheByteCap(kCap);
    ASSERT_EQ(m_pclAccess->bFreeCache(), 1);
    llMostHeld = 0;

    // Forwards to the end.
    std::vector<std::string> forward;
    std::vector<int> seen(kCount + 1, 0);
    for (eNA_PARSEDIRECTION e = NA_PARSE_FIRST; forward.size() <= static_cast<size_t>(kCount); e = NA_PARSE_NEXT) {
      const int n = read(e);
      ASSERT_GE(n, 0);
      if (n == 0) break;
      ASSERT_LE(n, kCount);
      ++seen[static_cast<size_t>(n)];
      forward.push_back(valueOf[static_cast<size_t>(n)]);
    }
    EXPECT_TRUE(forward == values) << forward.size() << " rows read forwards, not in the client's order";
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), kCount) << "each row once forwards";
    ASSERT_EQ(m_pclAccess->pclGetItemStatementNoRef(c.item), pclStatement);
    CNARecordCache* pclCache = pclStatement->pclGetRecordCacheNoRef();
    ASSERT_NE(pclCache, nullptr);
    EXPECT_LE(llMostHeld, kCap);
    // The newest rows stay: the last row and the rows before it, a good
    // part of the cap's worth, the first rows given up.
    const long long llHeld = pclCache->llGetCount();
    EXPECT_EQ(pclCache->llGetEndRow(), kCount);
    EXPECT_GT(pclCache->llGetFirstRow(), 0);
    EXPECT_GE(llHeld, kReadBack);
    EXPECT_TRUE(pclCache->bVerify());

    // Backwards: the rows held come from the cache, not one SELECT.
    std::vector<std::string> backward;
    std::fill(seen.begin(), seen.end(), 0);
    const long long llSelectsBefore = Selects();
    for (long long i = 0; i < kReadBack; ++i) {
      const int n = read(NA_PARSE_PREVIOUS);
      ASSERT_GT(n, 0) << "read back " << i;
      ++seen[static_cast<size_t>(n)];
      backward.push_back(valueOf[static_cast<size_t>(n)]);
    }
    EXPECT_EQ(Selects() - llSelectsBefore, 0) << "every read back came from the cache";
    // Then on to the first row, from the server.
    for (;;) {
      const int n = read(NA_PARSE_PREVIOUS);
      ASSERT_GE(n, 0);
      if (n == 0 || backward.size() > static_cast<size_t>(kCount)) break;
      ++seen[static_cast<size_t>(n)];
      backward.push_back(valueOf[static_cast<size_t>(n)]);
    }
    EXPECT_TRUE(backward == std::vector<std::string>(values.rbegin(), values.rend()))
        << backward.size() << " rows read backwards, not in the client's order";
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), kCount) << "each row once backwards";
    EXPECT_LE(llMostHeld, kCap);

    // Turned round at the first row: the rows read backwards last stay
    // held, windows read backwards joining the rows held and giving up the
    // far end at the cap, so that forwards again over them is no SELECT.
    pclCache = pclStatement->pclGetRecordCacheNoRef();
    ASSERT_NE(pclCache, nullptr);
    EXPECT_TRUE(pclCache->bVerify());
    EXPECT_GE(pclCache->llGetCount(), kReadBack);
    const long long llSelectsTurned = Selects();
    for (long long i = 0; i < kReadBack; ++i) {
      const int n = read(NA_PARSE_NEXT);
      ASSERT_GT(n, 0) << "read forwards again " << i;
      ASSERT_EQ(valueOf[static_cast<size_t>(n)], values[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(Selects() - llSelectsTurned, 0) << "every read forwards again came from the cache";
    EXPECT_LE(llMostHeld, kCap);
  }
}

TEST_F(DataAccessBrowseTest, WindowsAfterASeekStartSmallAndGrowToTheCacheSize) {
  // Windows of 100 rows by the cache size. A seek followed by a few reads
  // reads a few rows from the server; a browse that goes on from there
  // soon runs in windows of the cache size again.
  MakePeople(1000);
  Open(100);
  const long long llBefore = Selects();
  CAny clValue;
  clValue.SetI4(500);
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  ASSERT_EQ(m_pclAccess->bHRecherche(L"id", &clValue, 0, 0, kNoLock, &eOut, 1, 0), 1) << Dump();
  for (int i = 501; i <= 510; ++i) ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), i);
  const long long llAfterSeek = Selects();
  // The seek's row, then the rows after it: one window each.
  EXPECT_LE(llAfterSeek - llBefore, 2);
  CNAStatement* pclStatement = m_pclAccess->pclGetCurrentStatementNoRef();
  ASSERT_NE(pclStatement, nullptr);
  ASSERT_NE(pclStatement->pclGetRecordCacheNoRef(), nullptr);
  EXPECT_LE(pclStatement->pclGetRecordCacheNoRef()->llGetCount(),
            CNADataAccess::kFirstWindowRowsAfterSeek);
  for (int i = 511; i <= 810; ++i) ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), i);
  // 300 rows in windows of 32, 64, then 100: four windows, not the
  // nineteen of windows that stayed small.
  EXPECT_LE(Selects() - llAfterSeek, 5);
  // Back over the rows read: all held.
  const long long llHeld = Selects();
  for (int i = 809; i >= 501; --i) ASSERT_EQ(Read(L"id", NA_PARSE_PREVIOUS), i);
  EXPECT_EQ(Selects() - llHeld, 0);
}

TEST_F(DataAccessBrowseTest, ARowLargerThanACacheChunkIsReadWholeBothWays) {
  // Row 1 holds more than a chunk of the record cache. Read backwards in
  // the windows before a seek, and forwards from the first row, it comes
  // whole, and the rows around it in order.
  const std::string table = m_table + "_b";
  const std::wstring wtable(table.begin(), table.end());
  CreateTable(table, "id INT NOT NULL PRIMARY KEY, doc LONGBLOB");
  const int nLarge = kRecordCacheChunkMax + 100000;
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + table + " VALUES (1, REPEAT('x', " +
                             std::to_string(nLarge) + ")), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')"));
  m_session.pclConnection()->SetCacheSize(100);
  OpenOn(wtable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"doc", NA_IT_MEMOBINAIRE, 8)});
  if (HasFatalFailure()) return;
  const auto DocLength = [&]() -> long long {
    CAny clDoc;
    if (m_pclAccess->bGetBLOB(1, &clDoc) != 1) {
      ADD_FAILURE() << Dump();
      return -1;
    }
    unsigned int n = 0;
    clDoc.pclGetIntern()->nGetDataSize(&n);
    return static_cast<long long>(n);
  };
  CAny clValue;
  clValue.SetI4(5);
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  ASSERT_EQ(m_pclAccess->bHRecherche(L"id", &clValue, 0, 0, kNoLock, &eOut, 1, 0), 1) << Dump();
  for (int i = 4; i >= 1; --i) ASSERT_EQ(Read(L"id", NA_PARSE_PREVIOUS), i);
  EXPECT_EQ(DocLength(), nLarge);
  EXPECT_EQ(Read(L"id", NA_PARSE_PREVIOUS), -1);
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  EXPECT_EQ(DocLength(), nLarge);
  for (int i = 2; i <= 5; ++i) ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), i);
  EXPECT_EQ(DocLength(), 1);
  for (int i = 4; i >= 1; --i) ASSERT_EQ(Read(L"id", NA_PARSE_PREVIOUS), i);
  EXPECT_EQ(DocLength(), nLarge);
}

TEST_F(DataAccessBrowseTest, ABrowseThatMeetsARowTooLargeForTheCacheReadsEveryRowOnceBothWays) {
  // One row holds more than a chunk of the record cache. Whichever way the
  // browse meets it (a window read forwards or backwards, numbered from the
  // result's first row or from a row the browse was rebuilt from), the
  // browse goes on past it: every row of the table once, in order, to one
  // end and then the whole table the other way.
  struct Case {
    const char* name;
    int nLarge;  // the id of the large row
    int nFrom;   // the id the browse starts at: 0 from its last row, else
                 // a seek there, the search then cancelled (the browse is
                 // rebuilt from that row)
    bool bNextFirst;  // next to the last row first, else previous to the first
  };
  const Case cases[] = {
      {"from the last row", 3, 0, false},
      {"rebuilt, met backwards in a later window", 3, 25, false},
      {"rebuilt, met backwards first", 24, 25, false},
      {"rebuilt, met backwards as the result's first row", 1, 12, false},
      {"rebuilt, met forwards after the start was found", 30, 25, false},
      {"rebuilt, met forwards first", 26, 25, true},
      {"rebuilt from the large row, forwards", 25, 25, true},
      {"rebuilt from the large row, backwards", 25, 25, false},
  };
  const int nRows = 40;
  const std::string table = m_table + "_l";
  const std::wstring wtable(table.begin(), table.end());
  const int nLarge = kRecordCacheChunkMax + 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateTable(table, "id INT NOT NULL PRIMARY KEY, doc LONGBLOB");
    ASSERT_TRUE(m_session.bRun(InsertRowsWithOneLargeDoc(table, nRows, c.nLarge, nLarge)));
    m_session.pclConnection()->SetCacheSize(5);
    OpenOn(wtable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"doc", NA_IT_MEMOBINAIRE, 8)});
    if (HasFatalFailure()) return;
    // The id of each row read, its document's length checked against the
    // model: the large row's, or one byte.
    const auto Step = [&](eNA_PARSEDIRECTION e) -> long long {
      const long long id = Read(L"id", e);
      if (id > 0) {
        CAny clDoc;
        EXPECT_EQ(m_pclAccess->bGetBLOB(1, &clDoc), 1) << Dump();
        unsigned int n = 0;
        clDoc.pclGetIntern()->nGetDataSize(&n);
        EXPECT_EQ(static_cast<long long>(n), id == c.nLarge ? nLarge : 1) << "row " << id;
      }
      return id;
    };
    int nStart = nRows;
    if (c.nFrom == 0) {
      ASSERT_EQ(Step(NA_PARSE_LAST), nRows);
    } else {
      CAny clValue;
      clValue.SetI4(c.nFrom);
      eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
      ASSERT_EQ(m_pclAccess->bHRecherche(L"id", &clValue, 0, 0, kNoLock, &eOut, 1, 0), 1) << Dump();
      ASSERT_EQ(m_pclAccess->bHAnnuleRecherche(L"id"), 1) << Dump();
      nStart = c.nFrom;
    }
    const eNA_PARSEDIRECTION eFirst = c.bNextFirst ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS;
    const eNA_PARSEDIRECTION eBack = c.bNextFirst ? NA_PARSE_PREVIOUS : NA_PARSE_NEXT;
    std::vector<long long> toEnd, whole, expectedToEnd, expectedWhole;
    for (long long id = Step(eFirst); id >= 0; id = Step(eFirst)) toEnd.push_back(id);
    for (long long id = Step(eBack); id >= 0; id = Step(eBack)) whole.push_back(id);
    if (c.bNextFirst) {
      for (int i = nStart + 1; i <= nRows; ++i) expectedToEnd.push_back(i);
      for (int i = nRows; i >= 1; --i) expectedWhole.push_back(i);
    } else {
      for (int i = nStart - 1; i >= 1; --i) expectedToEnd.push_back(i);
      for (int i = 1; i <= nRows; ++i) expectedWhole.push_back(i);
    }
    EXPECT_EQ(toEnd, expectedToEnd);
    EXPECT_EQ(whole, expectedWhole);
    Release();
  }
}

TEST_F(DataAccessBrowseTest, AModifyOfARowTooLargeForTheCacheReachedForwardsWritesThatRow) {
  // A browse forwards that steps onto a row the record cache cannot hold
  // goes on without the cache: that row is the row as read, never one left
  // in the cache, so a modify right after writes it and only it.
  struct Case {
    const char* name;
    int nLarge;  // the id of the large row, the one modified
  };
  const Case cases[] = {
      {"in the first window", 3},
      {"in a later window", 8},
  };
  const int nRows = 12;
  const std::string table = m_table + "_m";
  const std::wstring wtable(table.begin(), table.end());
  const int nLarge = kRecordCacheChunkMax + 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateTable(table, "id INT NOT NULL PRIMARY KEY, n INT NOT NULL, doc LONGBLOB");
    ASSERT_TRUE(m_session.bRun(InsertRowsWithOneLargeDoc(
        table, nRows, c.nLarge, nLarge, [](int i) { return std::to_string(i * 3); })));
    m_session.pclConnection()->SetCacheSize(5);
    OpenOn(wtable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"n", NA_IT_I4, 4),
                    Decl(L"doc", NA_IT_MEMOBINAIRE, 8)});
    if (HasFatalFailure()) return;
    ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
    for (int i = 2; i <= c.nLarge; ++i) ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), i);
    CNARecord* pclRecord = m_pclAccess->pclGetRecordNoRef();
    CAny clN;
    clN.SetI4(5000);
    ASSERT_EQ(pclRecord->pclGetNAZBRecord()->SetItemValue(
                  pclRecord->pclGetColumnNoRef(L"n")->piGetItemNoRef(), &clN),
              1);
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHModifie(0, 0, NA_LOCK_DEFAULT), 1) << Dump();
    std::string strGot, strExpected;
    for (int i = 1; i <= nRows; ++i)
      strExpected += std::to_string(i) + ":" + std::to_string(i == c.nLarge ? 5000 : i * 3) + " ";
    for (const auto& row : m_session.Rows("SELECT id, n FROM " + table + " ORDER BY id"))
      strGot += *row[0] + ":" + *row[1] + " ";
    EXPECT_EQ(strGot, strExpected);
    Release();
  }
}

TEST_F(DataAccessBrowseTest, WindowsByRowLengthFollowTheLongestRowAnyBrowseOfTheTableRead) {
  // Windows by row length: before any row is read a browse takes the
  // default count; once a browse read rows, a browse on another item of
  // the same table takes about 1 MiB of the longest row seen.
  MakePeople(60);
  Open(CNADataAccess::kCacheSizeByRowLength);
  ASSERT_EQ(m_pclAccess->nGetLongestRow(), 0);
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  CNAStatement* pclById = m_pclAccess->pclGetItemStatementNoRef(L"id");
  ASSERT_NE(pclById, nullptr);
  ASSERT_NE(pclById->pclGetCommandNoRef(), nullptr);
  EXPECT_EQ(pclById->pclGetCommandNoRef()->llGetRowLimit(), CNADataAccess::kDefaultRowLimit);
  for (int i = 2; i <= 60; ++i) ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), i);
  const int nLongest = m_pclAccess->nGetLongestRow();
  ASSERT_GT(nLongest, 0) << "the rows read raise the table's longest row";
  ASSERT_GE(Read(L"name", NA_PARSE_FIRST), -1);
  CNAStatement* pclByName = m_pclAccess->pclGetItemStatementNoRef(L"name");
  ASSERT_NE(pclByName, nullptr);
  ASSERT_NE(pclByName, pclById);
  ASSERT_NE(pclByName->pclGetCommandNoRef(), nullptr);
  long long llExpected = 0x100000LL / nLongest;
  if (llExpected < CNADataAccess::kLeastRowLimit) llExpected = CNADataAccess::kLeastRowLimit;
  EXPECT_EQ(pclByName->pclGetCommandNoRef()->llGetRowLimit(), llExpected);
}

TEST_F(DataAccessBrowseTest, AnEmptyTableIsOutOfRangeEveryWayAndAnUnknownItemIsAnError) {
  MakePeople(0);
  Open(5);
  for (eNA_PARSEDIRECTION e : {NA_PARSE_FIRST, NA_PARSE_NEXT, NA_PARSE_LAST, NA_PARSE_PREVIOUS,
                               NA_PARSE_CURRENT}) {
    SCOPED_TRACE(static_cast<int>(e));
    EXPECT_EQ(Read(L"name", e), -1);
  }
  m_pclError->Reset();
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  EXPECT_EQ(m_pclAccess->bHLitxxx(L"no_such_item", NA_PARSE_FIRST, 1, kNoLock, &eOut, 0), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrUnknownItem);
  EXPECT_NE(Utf8(m_pclError->pszGetError()).find("no_such_item"), std::string::npos);
  // The browse of a known item still reads.
  EXPECT_EQ(Read(L"id", NA_PARSE_FIRST), -1);
}

TEST_F(DataAccessBrowseTest, TheQuestionsAfterAReadByANameThatBeginsLikeTheBrowseReadLastAnswerForTheirOwnBrowse) {
  // Three browses whose names begin alike, of two, three and four letters:
  // each is run past its end, then another one is read, and the questions
  // by the first one's name must answer for it, not for the browse read
  // last, whichever name is the longer.
  CreateTable(m_table,
              "id INT NOT NULL PRIMARY KEY, ab INT, abc INT, abcd INT, KEY(ab), KEY(abc), "
              "KEY(abcd)");
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table +
                             " VALUES (1, 30, 20, 10), (2, 10, 30, 20), (3, 20, 10, 30)"));
  struct Case {
    const wchar_t* ended;  // run past its end first
    const wchar_t* read;   // then read from its first row
  };
  const Case cases[] = {
      {L"abc", L"ab"}, {L"ab", L"abc"}, {L"abcd", L"abc"}, {L"abc", L"abcd"}, {L"abcd", L"ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.ended) + " ended, then " + Utf8(c.read) + " read");
    OpenOn(m_wtable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                      Decl(L"ab", NA_IT_I4, 4, kDuplicates), Decl(L"abc", NA_IT_I4, 4, kDuplicates),
                      Decl(L"abcd", NA_IT_I4, 4, kDuplicates)});
    int nRows = 0;
    for (long long id = Read(c.ended, NA_PARSE_FIRST); id >= 0 && nRows < 10;
         id = Read(c.ended, NA_PARSE_NEXT))
      ++nRows;
    ASSERT_EQ(nRows, 3);
    ASSERT_GE(Read(c.read, NA_PARSE_FIRST), 0);
    int bOut = -1;
    ASSERT_EQ(m_pclAccess->bHEndehors(c.ended, &bOut), 1);
    EXPECT_EQ(bOut, 1);
    bOut = -1;
    ASSERT_EQ(m_pclAccess->bHEndehors(c.read, &bOut), 1);
    EXPECT_EQ(bOut, 0);
    int bFound = -1, bEvaluated = -1;
    ASSERT_EQ(m_pclAccess->bEvalHTrouve(c.ended, &bFound, &bEvaluated), 1);
    EXPECT_EQ(bFound, 0);
    Release();
  }
}

TEST_F(DataAccessBrowseTest, AMemoOfTheRowReadComesWholeAsAValueAndIntoAFile) {
  const std::string table = m_table + "_m";
  const std::wstring wtable(table.begin(), table.end());
  CreateTable(table, "id INT NOT NULL PRIMARY KEY, doc LONGBLOB");
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7) % 256);
  std::string hex;
  for (unsigned char c : bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + table + " VALUES (1, X'" + hex + "'), (2, NULL)"));
  OpenOn(wtable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false), Decl(L"doc", NA_IT_MEMOBINAIRE, 8)});
  if (HasFatalFailure()) return;
  ASSERT_EQ(Read(L"id", NA_PARSE_FIRST), 1);
  CAny clDoc;
  ASSERT_EQ(m_pclAccess->bGetBLOB(1, &clDoc), 1) << Dump();
  EXPECT_FALSE(clDoc.bIsNull());
  const std::string file = std::string(::testing::TempDir()) + "/" + table + ".bin";
  const std::wstring wfile(file.begin(), file.end());
  ASSERT_EQ(m_pclAccess->bExtraitMemo(1, wfile.c_str()), 1) << Dump();
  std::string written;
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) written.append(buf, n);
    std::fclose(f);
  }
  EXPECT_EQ(written, bytes);
  // A NULL memo gives an empty file; a number that is no memo, an error.
  ASSERT_EQ(Read(L"id", NA_PARSE_NEXT), 2);
  ASSERT_EQ(m_pclAccess->bExtraitMemo(1, wfile.c_str()), 1) << Dump();
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), EOF);
  std::fclose(f);
  std::remove(file.c_str());
  // A file that cannot be made: user error 15 naming it, with the reason.
  m_pclError->Reset();
  const std::wstring wbad = L"/nonexistent_kq_dir/memo.bin";
  EXPECT_EQ(m_pclAccess->bExtraitMemo(1, wbad.c_str()), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrFileOpen);
  const std::string strText = Utf8(m_pclError->pszGetError());
  const size_t nAt = strText.find("/nonexistent_kq_dir/memo.bin could not be opened: ");
  ASSERT_NE(nAt, std::string::npos) << strText;
  const size_t nReason = nAt + std::strlen("/nonexistent_kq_dir/memo.bin could not be opened: ");
  EXPECT_TRUE(nReason < strText.size() && strText[nReason] != '\n') << "a reason follows the name";
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bExtraitMemo(0, wfile.c_str()), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrUnknownItemNumber);
  EXPECT_EQ(m_pclAccess->bGetBLOB(9, &clDoc), 0);
  EXPECT_EQ(m_pclError->dwGetErrorId(), kNAErrUnknownItemNumber);
}

TEST_F(DataAccessBrowseTest, RowsWrittenByOthersBetweenWindowsNeverSkipOrRepeatAnUnchangedRow) {
  MakePeople(60);
  Open(5);
  kq230::test_support::SecondSession other;
  std::string strError;
  ASSERT_TRUE(other.Open(ServerSession::Server(), &strError)) << strError;
  std::vector<long long> seen;
  long long id = Read(L"name", NA_PARSE_FIRST);
  for (int i = 0; id >= 0; ++i) {
    seen.push_back(id);
    // Between windows: a row added before, one after, one deleted ahead.
    if (i % 5 == 4) {
      ASSERT_EQ(other.Run("INSERT INTO " + m_table + " VALUES (" + std::to_string(1000 + i) +
                          ",'a',0),(" + std::to_string(2000 + i) + ",'zz',0)"),
                0u)
          << other.Error();
      ASSERT_EQ(other.Run("DELETE FROM " + m_table + " WHERE id=" + std::to_string(60 - i)), 0u)
          << other.Error();
    }
    id = Read(L"name", NA_PARSE_NEXT);
  }
  // Every row that was there from start to end came once, in order.
  std::vector<long long> unchanged;
  for (long long v : Ids("name, id"))
    if (v <= 60) unchanged.push_back(v);
  std::vector<long long> seenUnchanged;
  for (long long v : seen)
    if (v <= 60 && std::find(unchanged.begin(), unchanged.end(), v) != unchanged.end())
      seenUnchanged.push_back(v);
  EXPECT_EQ(seenUnchanged, unchanged);
  std::vector<long long> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a row repeated";
}

TEST_F(DataAccessBrowseTest, KeyTextsThatDifferOnlyAfterANulAreNeitherSkippedNorRepeatedWhenTheBrowseIsRebuilt) {
  // The record holds each name up to its first NUL: the rows below share
  // "a" there. A browse rebuilt from its row as read (the cache freed
  // before a move) goes on from the server's bytes of the name.
  CreateTable(m_table,
              "id INT NOT NULL PRIMARY KEY, name VARCHAR(20) CHARACTER SET utf8mb4 NULL, n INT, "
              "KEY(name)");
  const char* const apszHex[] = {"610062", "610061", "610063", "61",     "6100",
                                 "610000", "61006200", "62",   "61006261", "6100F09F9880"};
  std::string sql = "INSERT INTO " + m_table + " VALUES ";
  int id = 1;
  for (int copy = 0; copy < 2; ++copy) {
    for (const char* pszHex : apszHex) {
      if (id > 1) sql += ",";
      sql += "(" + std::to_string(id) + ",CONVERT(X'" + pszHex + "' USING utf8mb4)," + std::to_string(id) + ")";
      ++id;
    }
  }
  ASSERT_TRUE(m_session.bRun(sql));
  const std::vector<long long> expected = Ids("name, id");
  ASSERT_EQ(expected.size(), 20u);
  for (long long llCache : {2LL, 3LL}) {
    SCOPED_TRACE(llCache);
    Open(llCache);
    ReadBothWaysFreeingTheCache(L"name", expected);
    ASSERT_EQ(Read(L"name", NA_PARSE_FIRST), expected[0]);
    WalkAtRandom(L"name", expected, 0, 39, 120, 2, 2);
    Release();
  }
}

TEST_F(DataAccessBrowseTest, RowsWithAKeyLongerThanAStackBufferAreNeitherSkippedNorRepeatedWhenTheBrowseIsRebuilt) {
  // The identifier of a row keyed by a long text passes 512 bytes: a
  // browse rebuilt from its row as read still finds that row by it.
  CreateTable(m_table,
              "name VARCHAR(300) CHARACTER SET utf8mb4 NOT NULL PRIMARY KEY, id INT NOT NULL");
  std::string sql = "INSERT INTO " + m_table + " VALUES ";
  for (int id = 1; id <= 20; ++id) {
    if (id > 1) sql += ",";
    // Long names that differ in their last characters only.
    sql += "(CONCAT(REPEAT('k', 290), LPAD(" + std::to_string((id * 7) % 20) + ", 3, '0')), " +
           std::to_string(id) + ")";
  }
  ASSERT_TRUE(m_session.bRun(sql));
  const std::vector<long long> expected = Ids("name");
  ASSERT_EQ(expected.size(), 20u);
  OpenOn(m_wtable, {Decl(L"name", NA_IT_UNICODE, 602, kPrimary, false), Decl(L"id", NA_IT_I4, 4)});
  ReadBothWaysFreeingTheCache(L"name", expected);
  ASSERT_EQ(Read(L"name", NA_PARSE_FIRST), expected[0]);
  WalkAtRandom(L"name", expected, 0, 41, 120, 2, 2);
  Release();
}

TEST_F(DataAccessBrowseTest, WorkOnTheSameConnectionBetweenTwoNextReadsLeavesTheBrowseOnTheClientsRows) {
  // Between two reads of a window, the connection serves other statements:
  // a query, a write, a browse of another data access, reads back and on
  // again. The browse still reads every row once, in the client's order.
  MakePeople(120);
  const BrowseCase* pCase = nullptr;
  std::vector<long long> expected;
  struct Step {
    const char* name;
    // Done after read number i (from 0), the browse standing on expected[i].
    std::function<void(size_t)> fn;
  };
  const Step steps[] = {
      {"a query", [&](size_t) { EXPECT_EQ(Ids("id").size(), expected.size()); }},
      {"a write of a row not read yet",
       [&](size_t i) {
         if (i + 2 < expected.size()) {
           EXPECT_TRUE(m_session.bRun("UPDATE " + m_table + " SET n = n + 1 WHERE id = " +
                                      std::to_string(expected[i + 2])));
         }
       }},
      {"a previous read and a next read",
       [&](size_t i) {
         EXPECT_EQ(Read(pCase->item, NA_PARSE_PREVIOUS), i > 0 ? expected[i - 1] : -1);
         EXPECT_EQ(Read(pCase->item, NA_PARSE_NEXT), expected[i]);
       }},
      {"a browse of another data access",
       [&](size_t) {
         CNADataAccess* pclOther = static_cast<CNADataAccess*>(
             m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
         ASSERT_NE(pclOther, nullptr);
         pclOther->AddRef();
         std::swap(pclOther, m_pclAccess);
         EXPECT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), m_wtable.c_str()), 1) << Dump();
         EXPECT_EQ(Read(pCase->item, NA_PARSE_FIRST), expected[0]);
         EXPECT_EQ(Read(pCase->item, NA_PARSE_NEXT), expected[1]);
         std::swap(pclOther, m_pclAccess);
         EXPECT_EQ(pclOther->nRelease(), 0);
       }},
  };
  for (const BrowseCase& c : kBrowseCases) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(c.name) + ", " + step.name);
      pCase = &c;
      Open(c.cacheSize);
      expected = Ids(c.orderBy);
      std::vector<long long> forward;
      for (long long id = Read(c.item, NA_PARSE_FIRST); id >= 0 && forward.size() <= expected.size();
           id = Read(c.item, NA_PARSE_NEXT)) {
        forward.push_back(id);
        // Most reads, so that some fall in the middle of every window.
        if (forward.size() % 3 != 0) step.fn(forward.size() - 1);
      }
      EXPECT_EQ(forward, expected);
      Release();
    }
  }
}

}  // namespace
}  // namespace kqtest
