// The server's contexts on one table object, through kq230maria.so loaded
// by the stand-in host against the fixture's server: every context reads
// through its own data access whatever the order of the calls, a context
// the server closed is never answered the data access it had (not even by
// a new context object at the same address), an item name is read anew on
// every call (a buffer the server rewrites in place names another browse;
// a question that names no browse is about the one read last), and a read
// that asks for no lock tells the server it took none.
//
// Reference model: the table's ids 1..kRows in order; a context's browse
// is where its own reads left it, whatever the other context did between.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/harness/batch_row_printer.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "kq230/item_type.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "tests/mariadb/client_library.h"
#include "tests/tables/host_table_fixture.h"
#include "tests/support/standin_items.h"

namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

using kqtest::Decl;

constexpr unsigned short kPrimary = 0x8000;
constexpr unsigned short kDuplicates = 0x2000;
const _eNA_ACCESS kReadWrite = static_cast<_eNA_ACCESS>(0);
constexpr int kRows = 30;
// The user error of a table the calling context never opened.
constexpr unsigned int kNotOpened = 19;

class TableContextsThroughTheHost : public kqtest::HostTableTest {
 protected:
  void SetUp() override {
    std::string strRows;
    for (int i = 1; i <= kRows; ++i)
      strRows += (i > 1 ? ",(" : "(") + std::to_string(i) + "," + std::to_string(i % 7) + ")";
    // Windows of 4 rows: the interleaved browses cross many of them.
    SetUpTable("kqtab_contexts", "id INT NOT NULL PRIMARY KEY, score INT NOT NULL, KEY score_k (score)",
               strRows,
               {Decl(L"id", NA_IT_I4, 4, kPrimary, false),
                Decl(L"score", NA_IT_I4, 4, kDuplicates, false)},
               8, 4);
  }
  void CloseContexts() override {
    for (INAContext* pi : m_opened) m_piTable->bHFerme(pi);
  }

  // A context of the server for the length of the test (closed in
  // TearDown when it opened the table).
  CStandInContext* Context(unsigned int dwContextID, unsigned int dwDataID) {
    m_contexts.push_back(std::make_unique<CStandInContext>(dwContextID, dwDataID));
    return m_contexts.back().get();
  }
  void Open(INAContext* piContext) {
    ASSERT_EQ(m_piTable->bHOuvre(piContext, kReadWrite, nullptr), 1) << Error(piContext);
    m_opened.push_back(piContext);
  }
  void Forget(INAContext* piContext) {
    for (auto it = m_opened.begin(); it != m_opened.end(); ++it) {
      if (*it == piContext) {
        m_opened.erase(it);
        return;
      }
    }
  }
  std::string Error(INAContext* piContext) {
    return Narrow(m_piTable->piGetLastError(piContext)->pszGetError());
  }
  unsigned int ErrorId(INAContext* piContext) {
    return m_piTable->piGetLastError(piContext)->dwGetErrorId();
  }

  // The id of the record the context's last command left current, asked as
  // the server asks after every read (out of range, then the record); -1
  // out of range.
  int Current(INAContext* piContext, const wchar_t* pszItem) {
    int bOut = 0;
    EXPECT_EQ(m_piTable->bHEnDehors(piContext, pszItem, &bOut), 1) << Error(piContext);
    if (bOut) return -1;
    CNAZBRecordBase* pclRecord = nullptr;
    EXPECT_EQ(m_piTable->bGetRecord(piContext, &pclRecord), 1) << Error(piContext);
    if (pclRecord == nullptr) return -1;
    INAItemDescription* piItem = m_piSource->piNAGetItem(0u);
    std::string strField, strError;
    EXPECT_TRUE(m_printer.bFormatField(*pclRecord, piItem, &strField, &strError)) << strError;
    piItem->nExternalRelease();
    return std::atoi(strField.c_str());
  }
  // One read of the context, then its record's id as Current.
  int Read(INAContext* piContext, const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection) {
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    EXPECT_EQ(m_piTable->bHLitxxx(piContext, pszItem, eDirection, 0, NA_LOCK_NONE, &eGot, 0), 1)
        << Error(piContext);
    return Current(piContext, pszItem);
  }

  std::vector<std::unique_ptr<CStandInContext>> m_contexts;
  std::vector<INAContext*> m_opened;
  CBatchRowPrinter m_printer;
};

TEST_F(TableContextsThroughTheHost, TwoContextsReadingInTurnEachGoOnFromTheirOwnRow) {
  // One context forwards, the other backwards, one call of each in turn:
  // the three calls of every row find the caller's own data access.
  CStandInContext& first = *Context(31, 1);
  CStandInContext& second = *Context(32, 1);
  Open(&first);
  Open(&second);
  std::vector<int> forward, backward;
  int nForward = Read(&first, L"id", NA_PARSE_FIRST);
  int nBackward = Read(&second, L"id", NA_PARSE_LAST);
  while (nForward >= 0 || nBackward >= 0) {
    if (nForward >= 0) forward.push_back(nForward);
    if (nBackward >= 0) backward.push_back(nBackward);
    ASSERT_LE(forward.size() + backward.size(), static_cast<size_t>(2 * kRows));
    if (nForward >= 0) nForward = Read(&first, L"id", NA_PARSE_NEXT);
    if (nBackward >= 0) nBackward = Read(&second, L"id", NA_PARSE_PREVIOUS);
  }
  std::vector<int> expectedForward, expectedBackward;
  for (int i = 1; i <= kRows; ++i) {
    expectedForward.push_back(i);
    expectedBackward.push_back(kRows + 1 - i);
  }
  EXPECT_EQ(forward, expectedForward);
  EXPECT_EQ(backward, expectedBackward);
}

TEST_F(TableContextsThroughTheHost, EveryQuestionAfterAReadAnswersForTheContextThatAsks) {
  // The server may ask one context about its record between another's
  // read and that one's questions: each answer is the asker's.
  CStandInContext& first = *Context(41, 1);
  CStandInContext& second = *Context(42, 1);
  Open(&first);
  Open(&second);
  ASSERT_EQ(Read(&first, L"id", NA_PARSE_FIRST), 1);
  ASSERT_EQ(Read(&second, L"id", NA_PARSE_LAST), kRows);
  eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
  ASSERT_EQ(m_piTable->bHLitxxx(&first, L"id", NA_PARSE_NEXT, 0, NA_LOCK_NONE, &eGot, 0), 1);
  EXPECT_EQ(Current(&second, L"id"), kRows) << "the other context's record, not the read's";
  EXPECT_EQ(Current(&first, L"id"), 2);
  // The second one reads past its end; the first is still on its row.
  ASSERT_EQ(m_piTable->bHLitxxx(&second, L"id", NA_PARSE_NEXT, 0, NA_LOCK_NONE, &eGot, 0), 1);
  EXPECT_EQ(Current(&first, L"id"), 2);
  EXPECT_EQ(Current(&second, L"id"), -1);
}

TEST_F(TableContextsThroughTheHost, AClosedContextIsNeverAnsweredItsOldDataAccess) {
  // The server closes a context and makes another context object where the
  // first one lay: with the same identifiers (the server reused them) or
  // with new ones. Neither has opened the table: every call answers that
  // the table is not open, never the closed context's browse.
  struct Case {
    const char* name;
    unsigned int dwContextID, dwDataID;
  };
  const Case cases[] = {
      {"same identifiers", 51, 1},
      {"new identifiers", 52, 7},
  };
  alignas(CStandInContext) unsigned char abyPlace[sizeof(CStandInContext)];
  // Opens the table in the context, reads two rows, and closes the context
  // as the server does, which then gives its place up.
  auto BrowseAndClose = [&](CStandInContext* pcl) {
    Open(pcl);
    EXPECT_EQ(Read(pcl, L"id", NA_PARSE_FIRST), 1);
    EXPECT_EQ(Read(pcl, L"id", NA_PARSE_NEXT), 2);
    EXPECT_EQ(m_piDriver->bCloseContext(pcl), 1);
    Forget(pcl);
    pcl->~CStandInContext();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowseAndClose(new (abyPlace) CStandInContext(51, 1));
    auto* pclNew = new (abyPlace) CStandInContext(c.dwContextID, c.dwDataID);
    ASSERT_EQ(static_cast<void*>(pclNew), static_cast<void*>(abyPlace));
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    EXPECT_EQ(m_piTable->bHLitxxx(pclNew, L"id", NA_PARSE_NEXT, 0, NA_LOCK_NONE, &eGot, 0), 0);
    EXPECT_EQ(ErrorId(pclNew), kNotOpened) << Error(pclNew);
    int bOut = 0;
    EXPECT_EQ(m_piTable->bHEnDehors(pclNew, L"id", &bOut), 0);
    EXPECT_EQ(ErrorId(pclNew), kNotOpened) << Error(pclNew);
    CNAZBRecordBase* pclRecord = nullptr;
    EXPECT_EQ(m_piTable->bGetRecord(pclNew, &pclRecord), 0);
    EXPECT_EQ(pclRecord, nullptr);
    // Opened, it browses from the start as a context of its own.
    BrowseAndClose(pclNew);
  }
}

TEST_F(TableContextsThroughTheHost, AnotherFileObjectOfTheSameContextObjectIsItsOwn) {
  // One context object that names another of the server's file objects
  // (its data identifier) reaches that file object's data access, not the
  // one it reached before.
  CStandInContext& ctx = *Context(61, 1);
  Open(&ctx);
  ASSERT_EQ(Read(&ctx, L"id", NA_PARSE_FIRST), 1);
  ctx.SetDataID(2);
  eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
  EXPECT_EQ(m_piTable->bHLitxxx(&ctx, L"id", NA_PARSE_NEXT, 0, NA_LOCK_NONE, &eGot, 0), 0);
  EXPECT_EQ(ErrorId(&ctx), kNotOpened) << Error(&ctx);
  ASSERT_EQ(m_piTable->bHOuvre(&ctx, kReadWrite, nullptr), 1) << Error(&ctx);
  EXPECT_EQ(Read(&ctx, L"id", NA_PARSE_LAST), kRows);
  m_piTable->bHFerme(&ctx);
  ctx.SetDataID(1);
  EXPECT_EQ(Read(&ctx, L"id", NA_PARSE_NEXT), 2) << "the first file object's browse goes on";
}

TEST_F(TableContextsThroughTheHost, AnItemNameRewrittenInPlaceNamesTheBrowseItNowReads) {
  // The server may pass one buffer for every item name and rewrite it
  // between calls: each call answers for the browse the text names now,
  // not for the one the same address named before.
  CStandInContext& ctx = *Context(81, 1);
  Open(&ctx);
  wchar_t szItem[8] = L"id";
  ASSERT_EQ(Read(&ctx, szItem, NA_PARSE_FIRST), 1);
  std::wcscpy(szItem, L"score");
  ASSERT_EQ(Read(&ctx, szItem, NA_PARSE_FIRST), 7);
  std::wcscpy(szItem, L"id");
  EXPECT_EQ(Read(&ctx, szItem, NA_PARSE_NEXT), 2) << "the id browse goes on from its own row";
  ASSERT_EQ(Read(&ctx, szItem, NA_PARSE_LAST), kRows);
  ASSERT_EQ(Read(&ctx, szItem, NA_PARSE_NEXT), -1);
  std::wcscpy(szItem, L"score");
  int bOut = 1;
  ASSERT_EQ(m_piTable->bHEnDehors(&ctx, szItem, &bOut), 1) << Error(&ctx);
  EXPECT_EQ(bOut, 0) << "the score browse is still on its row";
  EXPECT_EQ(Read(&ctx, szItem, NA_PARSE_NEXT), 14) << "the score browse goes on from its own row";
  std::wcscpy(szItem, L"id");
  ASSERT_EQ(m_piTable->bHEnDehors(&ctx, szItem, &bOut), 1) << Error(&ctx);
  EXPECT_EQ(bOut, 1) << "the id browse is still out of range";
}

TEST_F(TableContextsThroughTheHost, AnOutOfRangeQuestionAnswersForTheBrowseItNamesElseForTheBrowseReadLast) {
  // Two browses of one context: id run out of range, score on its first
  // row. A question that names neither (no name, an empty one, an item the
  // table has no browse of) is about the browse read last.
  struct Case {
    const char* name;
    const wchar_t* pszReadLast;
    const wchar_t* pszAsked;
    int bOut;
  };
  const Case kCases[] = {
      {"its own name, read last in range", L"score", L"score", 0},
      {"the other browse's name, out of range", L"score", L"id", 1},
      {"no name, the browse read last in range", L"score", nullptr, 0},
      {"an empty name, the browse read last in range", L"score", L"", 0},
      {"an item never browsed, the browse read last in range", L"score", L"nosuch", 0},
      {"its own name, read last out of range", L"id", L"id", 1},
      {"the other browse's name, in range", L"id", L"score", 0},
      {"no name, the browse read last out of range", L"id", nullptr, 1},
      {"an empty name, the browse read last out of range", L"id", L"", 1},
      {"a prefix of the name read last", L"id", L"i", 1},
      {"the name read last and more", L"id", L"idx", 1},
  };
  CStandInContext& ctx = *Context(91, 1);
  Open(&ctx);
  ASSERT_EQ(Read(&ctx, L"id", NA_PARSE_LAST), kRows);
  ASSERT_EQ(Read(&ctx, L"id", NA_PARSE_NEXT), -1);
  ASSERT_EQ(Read(&ctx, L"score", NA_PARSE_FIRST), 7);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The reads that make the browse the one read last leave it where it
    // was: past its last row again, or on its first row again.
    if (std::wcscmp(c.pszReadLast, L"id") == 0) {
      ASSERT_EQ(Read(&ctx, L"id", NA_PARSE_LAST), kRows);
      ASSERT_EQ(Read(&ctx, L"id", NA_PARSE_NEXT), -1);
    } else {
      ASSERT_EQ(Read(&ctx, L"score", NA_PARSE_FIRST), 7);
    }
    int bOut = -1;
    ASSERT_EQ(m_piTable->bHEnDehors(&ctx, c.pszAsked, &bOut), 1) << Error(&ctx);
    EXPECT_EQ(bOut, c.bOut);
  }
}

TEST_F(TableContextsThroughTheHost, AReadThatAsksForNoLockAnswersThatItTookNone) {
  CStandInContext& ctx = *Context(71, 1);
  Open(&ctx);
  struct Case {
    const char* name;
    const wchar_t* pszItem;
    eNA_PARSEDIRECTION eDirection;
    int nId;
  };
  const Case cases[] = {
      {"first", L"id", NA_PARSE_FIRST, 1},
      {"next", L"id", NA_PARSE_NEXT, 2},
      {"last", L"id", NA_PARSE_LAST, kRows},
      {"previous", L"id", NA_PARSE_PREVIOUS, kRows - 1},
      {"first of another item", L"score", NA_PARSE_FIRST, 7},
  };
  for (const eNA_LOCKTYPE eAsked : {NA_LOCK_DEFAULT, NA_LOCK_NONE}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (eAsked == NA_LOCK_NONE ? ", none" : ", default"));
      eNA_LOCKTYPE eGot = NA_LOCK_READWRITE;
      ASSERT_EQ(m_piTable->bHLitxxx(&ctx, c.pszItem, c.eDirection, 0, eAsked, &eGot, 0), 1)
          << Error(&ctx);
      EXPECT_EQ(eGot, NA_LOCK_NONE);
      EXPECT_EQ(Current(&ctx, c.pszItem), c.nId);
    }
  }
}

}  // namespace
