// The data access's table cache against the fixture's server, in process:
// browses that ask for it (read flag 0x2000) read the table once, in
// windows, then browse it by any item, both ways, without a statement on
// the server (the session's Com_select); the cache follows the filter it
// was read under, gives way to the server over its cap, and a browse whose
// cache is freed goes on from its row on the server.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/user_errors.h"
#include "kq230/read_flags.h"
#include "statements/table_cache.h"
#include "tests/mariadb/client_library.h"
#include "tests/statements/budget_heap.h"
#include "tests/tables/data_access_browse_fixture.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

class TableCacheTest : public DataAccessBrowseTest {
 protected:
  // One read with the flags; the id of the row read, -1 out of range, -2
  // failed.
  long long ReadWith(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection,
                     NA_WRITEPARSEFLAGS nFlags = kReadTableCache) {
    m_pclError->Reset();
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    if (!m_pclAccess->bHLitxxx(pszItem, eDirection, 1, kNoLock, &eOut, nFlags)) return -2;
    int bOut = 1;
    m_pclAccess->bHEndehors(pszItem, &bOut);
    if (bOut) return -1;
    CAny clId;
    m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
    return std::stoll(ValueText(clId));
  }
  // The whole browse, forwards or backwards.
  std::vector<long long> Browse(const wchar_t* pszItem, bool bForward,
                                NA_WRITEPARSEFLAGS nFlags = kReadTableCache) {
    std::vector<long long> ids;
    for (long long id = ReadWith(pszItem, bForward ? NA_PARSE_FIRST : NA_PARSE_LAST, nFlags);
         id >= 0; id = ReadWith(pszItem, bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS, nFlags))
      ids.push_back(id);
    EXPECT_EQ(m_pclError->nGetUserErrorCode(), 0u) << Dump();
    return ids;
  }
  static CAny Text(const std::string& s) {
    const std::wstring w(s.begin(), s.end());
    CAny v;
    v.__SetType(VX_DSTRW, 0);
    v.SetValueByte(w.data(), static_cast<unsigned int>(w.size() * sizeof(wchar_t)));
    return v;
  }
};

TEST_F(TableCacheTest, BrowsesByEveryItemBothWaysAsTheServerOrdersWithoutAStatement) {
  MakePeople(300);
  Open(40);  // the load reads windows of 40 rows
  ASSERT_EQ(ReadWith(L"id", NA_PARSE_FIRST), 1) << Dump();
  ASSERT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  const long long llBefore = Selects();
  struct Case {
    const wchar_t* item;
    const char* forward;
    const char* backward;
  };
  const Case cases[] = {{L"id", "id", "id DESC"},
                        {L"name", "name, id", "name DESC, id DESC"},
                        {L"n", "n, id", "n DESC, id DESC"}};
  std::vector<std::vector<long long>> want;
  for (const Case& c : cases) {
    want.push_back(Ids(c.forward));
    want.push_back(Ids(c.backward));
  }
  const long long llAfterAsking = Selects();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(Utf8(cases[i].item));
    EXPECT_EQ(Browse(cases[i].item, true), want[2 * i]);
    EXPECT_EQ(Browse(cases[i].item, false), want[2 * i + 1]);
  }
  // No statement ran during the cached browses; the test's own did count.
  EXPECT_EQ(Selects(), llAfterAsking);
  EXPECT_EQ(llAfterAsking - llBefore, 6);
  // The check can fail: the same browse on the server runs its SELECTs.
  EXPECT_EQ(Browse(L"name", true, 0), want[2]);
  EXPECT_GT(Selects(), llAfterAsking);
}

// The program's description of name holds 20 units where the server's
// column holds 40: the cache cannot key the record's slots by the server's
// item, and the browse goes to the server, in its order.
TEST_F(TableCacheTest, AnItemDescribedNarrowerThanItsColumnBrowsesInTheServersOrder) {
  MakePeople(120);
  m_session.pclConnection()->SetCacheSize(40);
  OpenOn(m_wtable, {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                    Decl(L"name", NA_IT_UNICODE, 42, kDuplicates), Decl(L"n", NA_IT_I4, 4)});
  ASSERT_EQ(ReadWith(L"id", NA_PARSE_FIRST), 1) << Dump();
  EXPECT_EQ(Browse(L"name", true), Ids("name, id"));
  EXPECT_EQ(Browse(L"name", false), Ids("name DESC, id DESC"));
}

TEST_F(TableCacheTest, ItemsSwitchedMidBrowseEachGoOnInTheirOwnOrder) {
  MakePeople(200);
  Open(30);
  const std::vector<long long> byName = Ids("name, id");
  const std::vector<long long> byId = Ids("id");
  std::mt19937 rng(11);
  // Two browses side by side on one cache: each item's statement keeps its
  // place in its own order.
  long long atName = 0, atId = 0;
  ASSERT_EQ(ReadWith(L"name", NA_PARSE_FIRST), byName[0]) << Dump();
  ASSERT_EQ(ReadWith(L"id", NA_PARSE_FIRST), byId[0]) << Dump();
  for (int i = 0; i < 400; ++i) {
    const bool bName = rng() % 2 == 0;
    const std::vector<long long>& want = bName ? byName : byId;
    long long& at = bName ? atName : atId;
    const bool bNext = rng() % 3 != 0 || at == 0;
    if (bNext && at + 1 >= static_cast<long long>(want.size())) continue;
    at += bNext ? 1 : -1;
    ASSERT_EQ(ReadWith(bName ? L"name" : L"id", bNext ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS),
              want[static_cast<size_t>(at)])
        << "move " << i;
  }
}

TEST_F(TableCacheTest, ATableOverTheCapIsBrowsedFromTheServer) {
  MakePeople(120);
  Open(25);
  m_pclAccess->SetTableCacheByteCap(2000);
  EXPECT_EQ(Browse(L"name", true), Ids("name, id"));
  EXPECT_EQ(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  EXPECT_EQ(Browse(L"name", false), Ids("name DESC, id DESC"));
  EXPECT_EQ(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
}

TEST_F(TableCacheTest, MemoryRunningOutWhileLoadingOrIndexingLeavesNoCacheAndTheServerBrowses) {
  MakePeople(400);
  Open(40);  // the load reads windows of 40 rows
  // The blocks of the load and of the index of the item browsed (its
  // build's work areas and its tree's object, node pools, chunks and
  // buckets) come from a heap that refuses them once its budget is spent:
  // at each block they ask for in turn, until they need no more.
  static kqtest::BudgetHeap s_heap;
  m_pclAccess->SetTableCacheHeapForTest(&s_heap);
  const std::vector<long long> forward = Ids("name, id");
  const std::vector<long long> backward = Ids("name DESC, id DESC");
  int nBudget = 0;
  for (; nBudget < 512; ++nBudget) {
    SCOPED_TRACE("blocks given: " + std::to_string(nBudget));
    s_heap.nBudget = nBudget;
    EXPECT_EQ(Browse(L"name", true), forward);
    if (m_pclAccess->pclGetTableCacheNoRef() != nullptr) break;
    // Nothing half-made is kept.
    EXPECT_EQ(s_heap.nLive, 0);
    EXPECT_EQ(Browse(L"name", false), backward);
    EXPECT_EQ(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
    EXPECT_EQ(s_heap.nLive, 0);
  }
  // Loading and indexing took more than one block: memory ran out part way
  // too, in the rows and in the index's tree.
  EXPECT_GT(nBudget, 1);
  EXPECT_LT(nBudget, 512);
  // Loaded, the cache browses without the server.
  s_heap.nBudget = -1;
  const long long llBefore = Selects();
  EXPECT_EQ(Browse(L"name", false), backward);
  EXPECT_EQ(Selects(), llBefore);
  // A second item's index, memory failing at each of its blocks: the cache
  // goes and the browse is the server's, every row once.
  const std::vector<long long> byN = Ids("n, id");
  const int nLoaded = s_heap.nLive;
  int nIndexBudget = 0;
  for (; nIndexBudget < 512; ++nIndexBudget) {
    SCOPED_TRACE("index blocks given: " + std::to_string(nIndexBudget));
    if (m_pclAccess->pclGetTableCacheNoRef() == nullptr) {
      // Loaded again (the rows) before the index is asked for.
      s_heap.nBudget = -1;
      ASSERT_EQ(Browse(L"name", true), forward);
      ASSERT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
    }
    s_heap.nBudget = nIndexBudget;
    EXPECT_EQ(Browse(L"n", true), byN);
    if (m_pclAccess->pclGetTableCacheNoRef() != nullptr) break;
  }
  EXPECT_GT(nIndexBudget, 1);
  EXPECT_LT(nIndexBudget, 512);
  ASSERT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  s_heap.nBudget = -1;
  const long long llIndexed = Selects();
  EXPECT_EQ(Browse(L"n", false), Ids("n DESC, id DESC"));
  EXPECT_GE(s_heap.nLive, nLoaded);
  EXPECT_EQ(Selects(), llIndexed + 1);  // the test's own
  // The cache's rows and trees go back to the heap they came from before
  // it goes.
  m_pclAccess->FreeTableCache();
  EXPECT_EQ(Browse(L"name", true, 0), forward);
  EXPECT_EQ(Browse(L"n", true, 0), byN);
  EXPECT_EQ(s_heap.nLive, 0);
  m_pclAccess->SetTableCacheHeapForTest(nullptr);
}

TEST_F(TableCacheTest, AnEmptyTableIsCachedAndOutOfRange) {
  MakePeople(0);
  Open(10);
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_FIRST), -1) << Dump();
  EXPECT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_LAST), -1) << Dump();
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_PREVIOUS), -1) << Dump();
}

TEST_F(TableCacheTest, AnItemNotInTheDescriptionIsUserError6) {
  MakePeople(5);
  Open(10);
  EXPECT_EQ(ReadWith(L"nosuchitem", NA_PARSE_FIRST), -2);
  EXPECT_EQ(m_pclError->nGetUserErrorCode(), static_cast<unsigned int>(kNAErrUnknownItem));
}

TEST_F(TableCacheTest, AFailedReadFreesTheCacheAndTheBrowseOnItGoesOnFromTheServer) {
  MakePeople(120);
  Open(20);
  for (bool bForward : {true, false}) {
    SCOPED_TRACE(bForward ? "forwards" : "backwards");
    const std::vector<long long> want = Ids(bForward ? "name, id" : "name DESC, id DESC");
    std::vector<long long> got;
    long long id = ReadWith(L"name", bForward ? NA_PARSE_FIRST : NA_PARSE_LAST);
    for (int i = 0; id >= 0; ++i) {
      got.push_back(id);
      if (i == 45) {
        ASSERT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
        // A read that fails, with or without asking for the cache.
        EXPECT_EQ(ReadWith(L"nosuchitem", NA_PARSE_FIRST, bForward ? kReadTableCache : 0), -2);
        EXPECT_EQ(m_pclError->nGetUserErrorCode(), static_cast<unsigned int>(kNAErrUnknownItem));
        EXPECT_EQ(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
      }
      id = ReadWith(L"name", bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS);
    }
    EXPECT_EQ(id, -1) << Dump();
    // Every row once, in order, the rows after the failure from the server.
    EXPECT_EQ(got, want);
  }
}

TEST_F(TableCacheTest, ACacheFreedMidBrowseGoesOnFromItsRowOnTheServer) {
  MakePeople(150);
  Open(20);
  for (bool bForward : {true, false}) {
    SCOPED_TRACE(bForward ? "forwards" : "backwards");
    const std::vector<long long> want = Ids(bForward ? "name, id" : "name DESC, id DESC");
    std::vector<long long> got;
    long long id = ReadWith(L"name", bForward ? NA_PARSE_FIRST : NA_PARSE_LAST);
    for (int i = 0; id >= 0; ++i) {
      got.push_back(id);
      if (i == 60) m_pclAccess->FreeTableCache();
      id = ReadWith(L"name", bForward ? NA_PARSE_NEXT : NA_PARSE_PREVIOUS);
    }
    EXPECT_EQ(id, -1) << Dump();
    EXPECT_EQ(got, want);
  }
}

TEST_F(TableCacheTest, AFilterChangedAfterLoadingIsNotServedByTheOldCache) {
  MakePeople(200);
  Open(30);
  EXPECT_EQ(Browse(L"name", true), Ids("name, id"));
  const CNATableCache* pclUnfiltered = m_pclAccess->pclGetTableCacheNoRef();
  ASSERT_NE(pclUnfiltered, nullptr);
  const CAny clLow = Text("n12");
  const CAny clHigh = Text("n5");
  ASSERT_EQ(m_pclAccess->bHFiltre(L"name", &clLow, 1, &clHigh, 1, nullptr), 1) << Dump();
  auto Filtered = [&](const char* order) {
    std::vector<long long> ids;
    for (const std::string& v : m_session.FirstCells("SELECT id FROM " + m_table +
                                                     " WHERE name >= 'n12' AND name <= 'n5'"
                                                     " ORDER BY " + order))
      ids.push_back(std::stoll(v));
    return ids;
  };
  // The cache read without the filter is not reused: the rows are read
  // again under it (statements on the server), then browsed on the cache.
  const long long llBefore = Selects();
  EXPECT_EQ(Browse(L"name", true), Filtered("name, id"));
  EXPECT_GT(Selects(), llBefore);
  const std::vector<long long> backward = Filtered("name DESC, id DESC");
  const long long llLoaded = Selects();
  EXPECT_EQ(Browse(L"name", false), backward);
  EXPECT_EQ(Selects(), llLoaded);
  // Switched off, the filter no longer holds: the whole table again.
  ASSERT_EQ(m_pclAccess->bHDesactiveFiltre(L"name"), 1) << Dump();
  EXPECT_EQ(Browse(L"name", true), Ids("name, id"));
  (void)pclUnfiltered;
}

TEST_F(TableCacheTest, AReadWithoutTheFlagFreesTheCacheAndMakesNone) {
  MakePeople(80);
  Open(20);
  EXPECT_EQ(Browse(L"name", true), Ids("name, id"));
  ASSERT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  // A browse that starts without asking: the cache goes, none is made, and
  // the browse is the server's.
  EXPECT_EQ(Browse(L"n", true, 0), Ids("n, id"));
  EXPECT_EQ(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  EXPECT_EQ(Browse(L"id", false, 0), Ids("id DESC"));
  EXPECT_EQ(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
}

TEST_F(TableCacheTest, AWriteThroughTheDataAccessFreesTheCache) {
  MakePeople(60);
  Open(20);
  ASSERT_EQ(ReadWith(L"id", NA_PARSE_FIRST), 1) << Dump();
  ASSERT_EQ(ReadWith(L"id", NA_PARSE_NEXT), 2) << Dump();
  ASSERT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  ASSERT_EQ(m_pclAccess->bHSupprime(0, NA_LOCK_DEFAULT), 1) << Dump();
  EXPECT_EQ(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  // Read again, the cache holds the table as it now is.
  EXPECT_EQ(Browse(L"name", true), Ids("name, id"));
  EXPECT_EQ(Browse(L"id", true).size(), 59u);
}

TEST_F(TableCacheTest, APendingAutomaticFilterFallsBackOnTheCache) {
  MakePeople(90);
  Open(20);
  const std::vector<long long> want = Ids("name, id");
  ASSERT_EQ(ReadWith(L"name", NA_PARSE_FIRST, 0), want[0]) << Dump();
  ASSERT_EQ(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  // The flag set directly: the next browse of the same item asks for the
  // table cache although its read does not.
  m_pclAccess->SetFiltreAuto(1);
  ASSERT_EQ(ReadWith(L"name", NA_PARSE_FIRST, 0), want[0]) << Dump();
  EXPECT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  const long long llBefore = Selects();
  std::vector<long long> got{want[0]};
  for (long long id = ReadWith(L"name", NA_PARSE_NEXT, 0); id >= 0;
       id = ReadWith(L"name", NA_PARSE_NEXT, 0))
    got.push_back(id);
  EXPECT_EQ(got, want);
  EXPECT_EQ(Selects(), llBefore);
}

TEST_F(TableCacheTest, PositionsAndThousandthsOnTheCacheComeFromTheIndex) {
  MakePeople(101);
  Open(20);
  const std::vector<long long> want = Ids("name, id");
  ASSERT_EQ(ReadWith(L"name", NA_PARSE_FIRST), want[0]) << Dump();
  for (int i = 1; i <= 40; ++i) ASSERT_EQ(ReadWith(L"name", NA_PARSE_NEXT), want[i]) << Dump();
  const long long llBefore = Selects();
  // The thousandths of row 40 of 101: 400.
  int nThousandths = -1;
  ASSERT_EQ(m_pclAccess->bHPositionCourante(&nThousandths, L"name", static_cast<eNA_PRECISION>(0)), 1)
      << Dump();
  EXPECT_EQ(nThousandths, 400);
  int nSaved = 0;
  ASSERT_EQ(m_pclAccess->bHSauvePosition(&nSaved, L"name", 0), 1) << Dump();
  for (int i = 41; i <= 70; ++i) ASSERT_EQ(ReadWith(L"name", NA_PARSE_NEXT), want[i]) << Dump();
  wchar_t szItem[64] = L"name";
  ASSERT_EQ(m_pclAccess->bHRetourPosition(nSaved, szItem, 0, 0), 1) << Dump();
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_NEXT), want[41]);
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_PREVIOUS), want[40]);
  // Half way: row 50 of 0..100.
  ASSERT_EQ(m_pclAccess->bHPositionne(L"name", 500, static_cast<eNA_PRECISION>(0), 0), 1) << Dump();
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_NEXT), want[51]);
  ASSERT_EQ(m_pclAccess->bHPositionne(L"name", 1000, static_cast<eNA_PRECISION>(0), 0), 1) << Dump();
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_NEXT), -1);
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_PREVIOUS), want[100]);
  EXPECT_EQ(Selects(), llBefore);
}

TEST_F(TableCacheTest, ReadsByRecordNumberTakeTheRowFromTheCacheAndLeaveTheBrowsesWhereTheyStood) {
  MakePeople(300);
  Open(40);
  const std::vector<long long> byName = Ids("name, id");
  // Browses by the key (whose index finds the numbers) and by a second
  // item, part way.
  ASSERT_EQ(ReadWith(L"id", NA_PARSE_FIRST), 1) << Dump();
  for (long long id = 2; id <= 40; ++id) ASSERT_EQ(ReadWith(L"id", NA_PARSE_NEXT), id) << Dump();
  ASSERT_EQ(ReadWith(L"name", NA_PARSE_FIRST), byName[0]) << Dump();
  for (size_t i = 1; i <= 70; ++i) ASSERT_EQ(ReadWith(L"name", NA_PARSE_NEXT), byName[i]);
  const long long llBefore = Selects();
  for (long long llNumber : {1LL, 57LL, 300LL, 40LL, 41LL, 150LL}) {
    SCOPED_TRACE(llNumber);
    eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
    m_pclError->Reset();
    ASSERT_EQ(m_pclAccess->bHLit(llNumber, kNoLock, &eOut), 1) << Dump();
    int bOut = 1;
    m_pclAccess->bHEndehors(L"", &bOut);
    ASSERT_EQ(bOut, 0);
    CAny clId, clN;
    m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
    m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"n")->bGetCurrentValue(&clN, 0);
    EXPECT_EQ(ValueText(clId), std::to_string(llNumber));
    EXPECT_EQ(ValueText(clN), std::to_string(llNumber * 3));
    EXPECT_EQ(m_pclAccess->llGetRecNum(), llNumber);
    // One row, as a read by number on the server is.
    EXPECT_EQ(ReadWith(L"", NA_PARSE_NEXT), -1);
  }
  // No statement ran on the server; the browses go on from their rows.
  EXPECT_EQ(Selects(), llBefore);
  EXPECT_EQ(ReadWith(L"id", NA_PARSE_NEXT), 41);
  EXPECT_EQ(ReadWith(L"name", NA_PARSE_NEXT), byName[71]);
  EXPECT_EQ(ReadWith(L"id", NA_PARSE_PREVIOUS), 40);
  // A row written since the load is not in the cache: the server reads it.
  ASSERT_TRUE(m_session.bRun("INSERT INTO " + m_table + " VALUES (301, 'late', 903)"));
  const long long llWritten = Selects();
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  ASSERT_EQ(m_pclAccess->bHLit(301, kNoLock, &eOut), 1) << Dump();
  CAny clId;
  m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
  EXPECT_EQ(ValueText(clId), "301");
  EXPECT_GT(Selects(), llWritten);
  // And a number held by the cache again after it: from the cache.
  const long long llAgain = Selects();
  ASSERT_EQ(m_pclAccess->bHLit(7, kNoLock, &eOut), 1) << Dump();
  m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
  EXPECT_EQ(ValueText(clId), "7");
  EXPECT_EQ(Selects(), llAgain);
}

TEST_F(TableCacheTest, ReadsByTheNumbersOfRowsWithoutAnIntegerKeyComeFromTheCache) {
  // A text key: the numbers are the data access's own, each kept with its
  // row's identifier.
  const std::string table = m_table + "_c";
  const std::wstring wtable(table.begin(), table.end());
  // A collation the cache's keys reproduce, described as the server does.
  CreateTable(table,
              "code VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL PRIMARY KEY, "
              "v INT");
  std::string sql = "INSERT INTO " + table + " VALUES ";
  for (int i = 0; i < 120; ++i)
    sql += std::string(i > 0 ? "," : "") + "('c" + std::to_string((i * 37) % 120) + "'," +
           std::to_string(i % 9) + ")";
  ASSERT_TRUE(m_session.bRun(sql));
  m_piSource = CStandInDescription::pclNew(
      wtable.c_str(),
      {Decl(L"code", NA_IT_UNICODE, 42, kPrimary, false), Decl(L"v", NA_IT_I4, 4, kDuplicates)},
      12);
  m_pclAccess = static_cast<CNADataAccess*>(
      m_pclDriver->pclAllocDataAccess(m_piSource, m_session.pclConnection(), m_pclError));
  m_pclAccess->AddRef();
  ASSERT_EQ(m_pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), wtable.c_str()), 1) << Dump();
  auto Code = [&] {
    CAny clCode;
    m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"code")->bGetCurrentValue(&clCode, 0);
    return ValueText(clCode);
  };
  // The browse by v on the cache hands out the numbers.
  std::vector<long long> numbers;
  std::vector<std::string> codes;
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  for (eNA_PARSEDIRECTION e = NA_PARSE_FIRST;; e = NA_PARSE_NEXT) {
    ASSERT_EQ(m_pclAccess->bHLitxxx(L"v", e, 1, kNoLock, &eOut, kReadTableCache), 1) << Dump();
    int bOut = 0;
    m_pclAccess->bHEndehors(L"v", &bOut);
    if (bOut) break;
    numbers.push_back(m_pclAccess->llGetRecNum());
    codes.push_back(Code());
  }
  ASSERT_EQ(numbers.size(), 120u);
  ASSERT_NE(m_pclAccess->pclGetTableCacheNoRef(), nullptr);
  const long long llBefore = Selects();
  std::mt19937 rng(3);
  for (int i = 0; i < 60; ++i) {
    const size_t k = rng() % numbers.size();
    SCOPED_TRACE(codes[k]);
    ASSERT_EQ(m_pclAccess->bHLit(numbers[k], kNoLock, &eOut), 1) << Dump();
    EXPECT_EQ(Code(), codes[k]);
    EXPECT_EQ(m_pclAccess->llGetRecNum(), numbers[k]);
  }
  EXPECT_EQ(Selects(), llBefore);
  // A number never given is still the error that names it.
  m_pclError->Reset();
  EXPECT_EQ(m_pclAccess->bHLit(CNADataAccess::kFirstMappedRecNum + 777, kNoLock, &eOut), 0);
  EXPECT_EQ(m_pclError->nGetUserErrorCode(), static_cast<unsigned int>(kNAErrUnknownRecNum));
}

}  // namespace
}  // namespace kqtest
