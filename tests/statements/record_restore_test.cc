// A stored row put back into a record: the current row is the stored row,
// and the original row reads the store in place of a copy of its own until
// it is asked for its bytes. Whatever the store does next (emptied, the row
// replaced by a longer or a shorter one, laid out again, let go, read by
// another value), the original row stays the row as it was read, and an
// edit of the current row never reaches it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "items/column.h"
#include "items/convert_variant.h"
#include "items/record.h"
#include "kq230/item_type.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/record_restore.h"
#include "statements/record_value.h"
#include "tests/items/record_test_support.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/statements/stand_in_record_fixture.h"
#include "tests/support/standin_items.h"
#include "tests/values/bound_values.h"

namespace {

constexpr unsigned short kPrimary = 0x8000;

using kqtest::Decl;
using RestoreBytes = std::vector<unsigned char>;

RestoreBytes BytesOf(const CNAZBRecordBase* p) {
  return RestoreBytes(p->pbyGetBuffer(), p->pbyGetBuffer() + p->nGetBufferLength());
}

class StoredRowRestore : public kqtest::StandInRecordTest {
 public:
  void SetUp() override {
    kqtest::StandInRecordTest::SetUp();
    ASSERT_TRUE(BuildRecord({Decl(L"ID", NA_IT_I4, 4, kPrimary, false),
                             Decl(L"NAME", NA_IT_TEXTE, 31), Decl(L"N", NA_IT_I4, 4)}));
    NewStore();
  }
  void TearDown() override {
    DropStore();
    kqtest::StandInRecordTest::TearDown();
  }

  void NewStore() {
    DropStore();
    m_pclRows = new CNARecordCache;
    m_pclRows->AddRef();
    ASSERT_EQ(m_pclRows->eInit(m_piSource), RCS_OK);
  }
  void DropStore() {
    if (m_pclRows != nullptr) {
      EXPECT_EQ(m_pclRows->nRelease(), 0);
    }
    m_pclRows = nullptr;
  }

  // A row of the table (N NULL when n < 0), kept until the test ends.
  CNAZBRecord* Row(int nId, const std::string& name, int n) {
    CNAZBRecord* p = KeptRow();
    p->SetItemValue(ItemOf(L"ID"), reinterpret_cast<const unsigned char*>(&nId), sizeof nId);
    p->SetItemValue(ItemOf(L"NAME"), reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<unsigned int>(name.size()));
    if (n >= 0) {
      p->SetItemValue(ItemOf(L"N"), reinterpret_cast<const unsigned char*>(&n), sizeof n);
    } else {
      p->SetItemValueDefined(ItemOf(L"N"), 0);
    }
    return p;
  }
  // Rows 0 .. 4 in the store; the bytes of each as stored.
  std::vector<RestoreBytes> FillStore() {
    std::vector<RestoreBytes> rows;
    for (int i = 0; i < 5; ++i) {
      CNAZBRecord* p = Row(i + 1, "name " + std::to_string(i), i % 2 == 0 ? i * 10 : -1);
      EXPECT_EQ(m_pclRows->eAppend(p, i == 2 ? 7 : 0), RCS_OK);
      rows.push_back(BytesOf(p));
    }
    return rows;
  }
  CNARecordValue* Original() const {
    return static_cast<CNARecordValue*>(m_pclRecord->pclGetOriginalRecordNoRef());
  }
  CNARecordValueBase* Current() const { return m_pclRecord->pclGetCurrentRecordNoRef(); }

  CNARecordCache* m_pclRows = nullptr;
};

TEST_F(StoredRowRestore, TheOriginalRowStaysTheRowAsReadWhateverTheStoreDoesNext) {
  struct Case {
    const char* name;
    // What the store (or another value) does after the row is restored.
    void (*pAct)(StoredRowRestore*, const std::vector<RestoreBytes>&);
    // Whether the original still reads the store afterwards.
    int bStillRefers;
  };
  const Case cases[] = {
      {"nothing", [](StoredRowRestore*, const std::vector<RestoreBytes>&) {}, 1},
      {"emptied from a row",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) { t->m_pclRows->EmptyFrom(3); },
       0},
      {"emptied whole",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) { t->m_pclRows->SupprimeTout(); },
       0},
      {"the row replaced by a longer one",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) {
         ASSERT_EQ(t->m_pclRows->Insere(2, t->Row(99, std::string(30, 'x'), 5), 0), RCS_OK);
       },
       0},
      {"the row replaced by a shorter one",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) {
         ASSERT_EQ(t->m_pclRows->Insere(2, t->Row(98, "", -1), 0), RCS_OK);
       },
       0},
      {"another row replaced",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) {
         ASSERT_EQ(t->m_pclRows->Insere(3, t->Row(97, "other", 1), 0), RCS_OK);
       },
       1},
      {"a row appended",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) {
         ASSERT_EQ(t->m_pclRows->eAppend(t->Row(96, "after", 2), 0), RCS_OK);
       },
       1},
      {"the row's state changed",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) {
         ASSERT_EQ(t->m_pclRows->eSetState(2, kRecordValueDeleted), RCS_OK);
       },
       1},
      {"laid out again",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) {
         ASSERT_EQ(t->m_pclRows->eInit(t->m_piSource), RCS_OK);
       },
       0},
      {"let go", [](StoredRowRestore* t, const std::vector<RestoreBytes>&) { t->DropStore(); }, 0},
      {"its oldest rows dropped at the cap",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>&) {
         CNARecordCache* p = t->m_pclRows;
         p->SetByteCap(p->llGetBytesUsed());
         p->SetDropOldestBefore(5);
         for (int i = 0; p->llGetDroppedRows() < 3; ++i) {
           ASSERT_LT(i, 100) << "the store never dropped a row";
           ASSERT_EQ(p->eAppend(t->Row(200 + i, "newer " + std::to_string(i), i), 0), RCS_OK);
         }
       },
       0},
      {"another value reads the store",
       [](StoredRowRestore* t, const std::vector<RestoreBytes>& rows) {
         auto* pclOther = new CNARecordValue(t->m_pclError);
         pclOther->AddRef();
         ASSERT_EQ(pclOther->bCopyNAZBRecord(t->m_pclRecord->pclGetTemplateNoRef()), 1);
         ASSERT_EQ(pclOther->bReferStoredRow(t->m_pclRows, 4), 1);
         EXPECT_EQ(BytesOf(pclOther->pclGetNAZBRecord()), rows[4]);
         EXPECT_EQ(pclOther->nRelease(), 0);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewStore();
    const std::vector<RestoreBytes> rows = FillStore();
    ASSERT_EQ(bRestoreStoredRow(*m_pclRows, 2, 4, m_pclRecord), 1);
    EXPECT_EQ(BytesOf(Current()->pclGetNAZBRecord()), rows[2]);
    EXPECT_EQ(Current()->nGetState(), 3) << "the state without the bits dropped";
    EXPECT_EQ(Original()->nGetState(), 3);
    EXPECT_EQ(Original()->bRefersToStoredRow(), 1) << "no copy of its own yet";
    // The program edits the current row: the original never sees it.
    const int nEdited = 12345;
    Current()->pclGetNAZBRecord()->vSetItemValue(
        ItemOf(L"N"), reinterpret_cast<const unsigned char*>(&nEdited), sizeof nEdited, -1);

    c.pAct(this, rows);
    EXPECT_EQ(Original()->bRefersToStoredRow(), c.bStillRefers);
    EXPECT_EQ(Original()->nGetState(), 3);
    EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), rows[2]);
    EXPECT_EQ(Original()->bRefersToStoredRow(), 0) << "asked once, the copy is its own";
    EXPECT_NE(BytesOf(Current()->pclGetNAZBRecord()), rows[2]);
    EXPECT_EQ(m_pclRecord->bEquals(Original(), 0), 0);
  }
}

TEST_F(StoredRowRestore, TheOriginalRowFollowsEachMoveAndAWriteOfItsOwnEndsTheReference) {
  const std::vector<RestoreBytes> rows = FillStore();
  for (long long llRow : {0LL, 4LL, 1LL, 1LL, 3LL}) {
    SCOPED_TRACE(llRow);
    ASSERT_EQ(bRestoreStoredRow(*m_pclRows, llRow, 0, m_pclRecord), 1);
    EXPECT_EQ(BytesOf(Current()->pclGetNAZBRecord()), rows[llRow]);
    EXPECT_EQ(m_pclRecord->bEquals(Original(), 0), 1);
    EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), rows[llRow]);
  }
  // The row written: the current row becomes the original, which then
  // keeps it whatever the store does.
  ASSERT_EQ(bRestoreStoredRow(*m_pclRows, 2, 0, m_pclRecord), 1);
  const int nEdited = 777;
  Current()->pclGetNAZBRecord()->vSetItemValue(
      ItemOf(L"N"), reinterpret_cast<const unsigned char*>(&nEdited), sizeof nEdited, -1);
  const RestoreBytes written = BytesOf(Current()->pclGetNAZBRecord());
  ASSERT_EQ(m_pclRecord->bCopyCurrentRecordToOriginalRecord(), 1);
  EXPECT_EQ(Original()->bRefersToStoredRow(), 0);
  m_pclRows->SupprimeTout();
  EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), written);
  // A row not held leaves the record as it was.
  EXPECT_EQ(bRestoreStoredRow(*m_pclRows, 0, 0, m_pclRecord), 0);
  EXPECT_EQ(BytesOf(Current()->pclGetNAZBRecord()), written);
  EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), written);
}

TEST_F(StoredRowRestore, AReaderAskedForARowItsCacheDoesNotHoldKeepsReadingItsRow) {
  const std::vector<RestoreBytes> rows = FillStore();
  ASSERT_EQ(bRestoreStoredRow(*m_pclRows, 3, 0, m_pclRecord), 1);
  ASSERT_EQ(Original()->bRefersToStoredRow(), 1);
  for (long long llRow : {-1LL, 5LL, 9LL, -9LL}) {
    SCOPED_TRACE(llRow);
    EXPECT_EQ(Original()->bReferStoredRow(m_pclRows, llRow), 0);
    EXPECT_EQ(Original()->bRefersToStoredRow(), 1);
    EXPECT_EQ(bRestoreStoredRow(*m_pclRows, llRow, 0, m_pclRecord), 0);
  }
  EXPECT_EQ(Original()->bReferStoredRow(nullptr, 3), 0);
  EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), rows[3]);
  EXPECT_EQ(BytesOf(Current()->pclGetNAZBRecord()), rows[3]);
}

TEST_F(StoredRowRestore, AnOriginalMovedOnWithoutBeingReadKeepsTheLastRowWhenTheStoreChanges) {
  // Moves one after the other, the original never asked for its bytes in
  // between (a browse read row after row): it reads the last row moved to,
  // whatever the store does to that row or to the others.
  const std::vector<RestoreBytes> rows = FillStore();
  for (long long llRow : {0LL, 3LL, 1LL}) {
    SCOPED_TRACE(llRow);
    ASSERT_EQ(bRestoreStoredRow(*m_pclRows, llRow, 0, m_pclRecord), 1);
    EXPECT_EQ(Original()->bRefersToStoredRow(), 1);
  }
  // Another row replaced: still the reader of row 1.
  ASSERT_EQ(m_pclRows->Insere(3, Row(40, "a longer name than before", 4), 0), RCS_OK);
  EXPECT_EQ(Original()->bRefersToStoredRow(), 1);
  // Its own row replaced: it takes its copy of the row as read first.
  ASSERT_EQ(m_pclRows->Insere(1, Row(20, "x", 2), 0), RCS_OK);
  EXPECT_EQ(Original()->bRefersToStoredRow(), 0);
  EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), rows[1]);
  // On again, then the store emptied: the last row moved to, not an
  // earlier one.
  ASSERT_EQ(bRestoreStoredRow(*m_pclRows, 4, 0, m_pclRecord), 1);
  ASSERT_EQ(bRestoreStoredRow(*m_pclRows, 2, 0, m_pclRecord), 1);
  EXPECT_EQ(Original()->bRefersToStoredRow(), 1);
  m_pclRows->SupprimeTout();
  EXPECT_EQ(Original()->bRefersToStoredRow(), 0);
  EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), rows[2]);
  EXPECT_EQ(BytesOf(Current()->pclGetNAZBRecord()), rows[2]);
}

TEST_F(StoredRowRestore, ARowAdoptedWithItsStateGivenBecomesTheRowAsReadWithoutCopyingItBack) {
  // The record holds row 2 as it was just stored (state 7, bit 4 the
  // store's own): taken with the state given, nothing is copied back, the
  // original reads the stored row and both values take the state without
  // the bits dropped.
  const std::vector<RestoreBytes> rows = FillStore();
  ASSERT_EQ(bRestoreStoredRow(*m_pclRows, 0, 0, m_pclRecord), 1);
  ASSERT_EQ(m_pclRecord->bSetNAZBRecord(Row(3, "name 2", 20)), 1);
  const RestoreBytes held = BytesOf(Current()->pclGetNAZBRecord());
  ASSERT_EQ(held, rows[2]);
  ASSERT_EQ(eAdoptFilledRow(*m_pclRows, 2, 7, 4, m_pclRecord), RCS_OK);
  EXPECT_EQ(BytesOf(Current()->pclGetNAZBRecord()), held);
  EXPECT_EQ(Current()->nGetState(), 3);
  EXPECT_EQ(Original()->nGetState(), 3);
  EXPECT_EQ(Original()->bRefersToStoredRow(), 1) << "no copy of its own yet";
  EXPECT_EQ(Current()->pclGetRecordIdNoRef(), Original()->pclGetRecordIdNoRef());
  EXPECT_EQ(m_pclRecord->bEquals(Original(), 0), 1);
  // The store then lets the row go: the original keeps it.
  m_pclRows->SupprimeTout();
  EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), rows[2]);
}

TEST_F(StoredRowRestore, AnAdoptionTheStoreOrRecordCannotTakeLeavesTheRecordAsItWas) {
  struct Case {
    const char* name;
    long long llRow;
    bool bRecord;
    eRECORDCACHESTATUS eWant;
  };
  const Case cases[] = {
      {"a row before the rows held", -1, true, RCS_NO_SUCH_ROW},
      {"a row past the rows held", 5, true, RCS_NO_SUCH_ROW},
      {"a row far past them", 1LL << 33, true, RCS_NO_SUCH_ROW},
      {"no record", 2, false, RCS_BAD_ARGUMENT},
  };
  const std::vector<RestoreBytes> rows = FillStore();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(bRestoreStoredRow(*m_pclRows, 1, 0, m_pclRecord), 1);
    EXPECT_EQ(eAdoptFilledRow(*m_pclRows, c.llRow, 0, 0, c.bRecord ? m_pclRecord : nullptr),
              c.eWant);
    EXPECT_EQ(eAdoptStoredRow(*m_pclRows, c.llRow, 0, c.bRecord ? m_pclRecord : nullptr),
              c.eWant);
    EXPECT_EQ(BytesOf(Current()->pclGetNAZBRecord()), rows[1]);
    EXPECT_EQ(BytesOf(Original()->pclGetNAZBRecord()), rows[1]);
    EXPECT_EQ(Current()->nGetState(), 0);
  }
}

TEST_F(StoredRowRestore, TheColumnsNullFlagsFollowTheRowRestored) {
  // Rows 1 and 3 hold N NULL, rows 0, 2 and 4 a value: the column's holder
  // tells which after each move, and its value is the row's. The orders:
  // each move changing the flags, and runs of rows with the same flags (a
  // move that changes no flag leaves every holder as the row says, and the
  // first move that changes one still sets its holder).
  const std::vector<long long> aOrders[] = {{0, 1, 2, 3, 4, 3, 0},
                                            {0, 2, 4, 2, 1, 3, 1, 4, 0, 3}};
  FillStore();
  CNAColumn* pclN = m_pclRecord->pclGetColumnNoRef(L"N");
  CNAColumn* pclName = m_pclRecord->pclGetColumnNoRef(L"NAME");
  for (const std::vector<long long>& order : aOrders) {
    for (long long llRow : order) {
      SCOPED_TRACE(llRow);
      ASSERT_EQ(bRestoreStoredRow(*m_pclRows, llRow, 0, m_pclRecord), 1);
      const bool bNull = llRow % 2 == 1;
      ASSERT_NE(pclN->pclGetNAValue(), nullptr);
      EXPECT_EQ(pclN->pclGetNAValue()->bIsNull(), bNull);
      EXPECT_EQ(pclN->bDefinedInCurrent() != 0, !bNull);
      EXPECT_FALSE(pclName->pclGetNAValue()->bIsNull());
    }
  }
}

// A record of more memos than one read of the store gives back at once: each
// memo comes back into its own holder whichever read it falls in, present
// or absent, and a row that stored fewer memos leaves the rest NULL.
class StoredMemosRestore : public StoredRowRestore {
 public:
  static constexpr int kMemos = 9;
  void SetUp() override {
    kqtest::StandInRecordTest::SetUp();
    std::vector<StandInItemDecl> items = {Decl(L"ID", NA_IT_I4, 4, kPrimary, false)};
    for (int i = 0; i < kMemos; ++i) items.push_back(Decl(MemoName(i).c_str(), NA_IT_MEMOTEXTE, 8));
    ASSERT_TRUE(BuildRecord(items));
    NewStore();
  }
  static std::wstring MemoName(int i) { return L"M" + std::to_wstring(i); }
};

TEST_F(StoredMemosRestore, EveryMemoComesBackIntoItsHolderWhicheverReadOfTheStoreItFallsIn) {
  struct Case {
    const char* name;
    int nStored;                 // memos the row stored
    bool (*pPresent)(int nMemo);  // which of them hold a text
  };
  const Case cases[] = {
      {"every memo a text", kMemos, [](int) { return true; }},
      {"every other memo absent", kMemos, [](int i) { return i % 2 == 0; }},
      {"only the last of each read present", kMemos, [](int i) { return i % 4 == 3; }},
      {"five memos stored of nine", 5, [](int) { return true; }},
      {"no memo stored", 0, [](int) { return true; }},
  };
  std::vector<std::vector<std::string>> texts;
  for (int nRow = 0; nRow < static_cast<int>(std::size(cases)); ++nRow) {
    const Case& c = cases[nRow];
    CNAZBRecord* p = KeptRow();
    const int nId = nRow + 1;
    p->SetItemValue(ItemOf(L"ID"), reinterpret_cast<const unsigned char*>(&nId), sizeof nId);
    std::vector<std::string> row(kMemos);
    std::vector<_stRecordCacheMemo> memos(kMemos);
    for (int i = 0; i < c.nStored; ++i) {
      if (!c.pPresent(i)) continue;
      row[i] = "memo " + std::to_string(i) + " of row " + std::to_string(nRow);
      memos[i] = {reinterpret_cast<const unsigned char*>(row[i].data()),
                  static_cast<unsigned int>(row[i].size()), 1};
    }
    texts.push_back(row);
    ASSERT_EQ(m_pclRows->eAppend(p, 0, nullptr, 0, memos.data(), c.nStored), RCS_OK);
    // (The texts the store copied in are kept for the comparison.)
  }
  // Each row after each other: a holder NULL on one row holds a text on
  // the next, and back.
  for (long long llRow : {0LL, 1LL, 2LL, 0LL, 3LL, 4LL, 1LL, 0LL}) {
    SCOPED_TRACE(cases[llRow].name);
    ASSERT_EQ(bRestoreStoredRow(*m_pclRows, llRow, 0, m_pclRecord), 1);
    for (int i = 0; i < kMemos; ++i) {
      SCOPED_TRACE(i);
      CNAConvertVariant* pclMemo =
          m_pclRecord->pclGetColumnNoRef(MemoName(i).c_str())->pclGetNAValue();
      ASSERT_NE(pclMemo, nullptr);
      const std::string& expected = texts[static_cast<size_t>(llRow)][static_cast<size_t>(i)];
      if (expected.empty()) {
        EXPECT_TRUE(pclMemo->bIsNull());
        continue;
      }
      ASSERT_FALSE(pclMemo->bIsNull());
      CAny value;
      ASSERT_EQ(pclMemo->bGetValue(&value), 1);
      EXPECT_EQ(kqtest::AsText(value), std::wstring(expected.begin(), expected.end()));
    }
  }
}

}  // namespace
