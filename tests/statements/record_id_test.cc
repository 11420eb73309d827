// Record identifiers: which items name a row for each kind of key, and the
// bytes built from a row: equal for rows the key cannot tell apart, whatever
// follows a text in its slot; different for different keys; no heap call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/counted_string.h"
#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "items/column.h"
#include "items/record.h"
#include "kq230/item_type.h"
#include "statements/record_buffer.h"
#include "statements/record_id.h"
#include "tests/items/record_test_support.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/statements/stand_in_record_fixture.h"
#include "tests/support/heap_call_count.h"
#include "tests/support/standin_items.h"
#include "tests/values/bound_values.h"

namespace {

// Key flags handed to Decl: a composed key combines kComposed with kPrimary or kUnique, and an
// item given 0 is only a plain column or a component of a composed key.
constexpr unsigned short kPrimary = 0x8000, kUnique = 0x4000, kDup = 0x2000, kComposed = 0x1000;

using kqtest::Decl;

class RecordIds : public kqtest::StandInRecordTest {
 protected:
  void TearDown() override {
    m_layout.bInit(nullptr);  // gives the columns back before the record goes
    kqtest::StandInRecordTest::TearDown();
  }

  // Clears the layout first so it lets go of the columns of any record built earlier in the same
  // test, then builds the new record and has the layout choose over it; false if either step
  // fails.
  bool Build(const std::vector<StandInItemDecl>& items) {
    m_layout.bInit(nullptr);
    return BuildRecord(items) && m_layout.bInit(m_pclRecord) != 0;
  }
  // Names in the layout's own order, which the cases compare as a list: for a composed key this is
  // its components' order, so a key declared on B then A gives B, A.
  std::vector<std::wstring> LayoutNames() const {
    std::vector<std::wstring> names;
    for (int i = 0; i < m_layout.nGetItemCount(); ++i)
      names.emplace_back(m_layout.pclGetColumnNoRef(i)->pszGetName());
    return names;
  }
  // A new empty row (every item NULL), kept until the test ends.
  CNAZBRecord* Row() {
    // Composed keys are skipped, so only the ordinary items get the cleared defined bit that makes
    // the row start all NULL.
    CNAZBRecord* p = KeptRow();
    for (int i = 0; i < m_pclRecord->nGetColumnNbr(); ++i) {
      CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
      if (!pclColumn->bIsComposedKey()) p->SetItemValueDefined(pclColumn->piGetItemNoRef(), 0);
    }
    return p;
  }
  // Raw bytes into the item's slot (as the server's row put them), then
  // the item is present.
  void SetBytes(CNAZBRecord* p, const wchar_t* pszItem, const std::string& bytes) {
    unsigned int nSlot = 0;
    // The slot's size comes back in nSlot; the bytes must fit, else the assertion ends the helper
    // before any copy.
    unsigned char* pSlot = p->_pbyGetItemPtrAndSize(ItemOf(pszItem), -1, &nSlot);
    ASSERT_NE(pSlot, nullptr);
    ASSERT_LE(bytes.size(), nSlot);
    // Zeroing the whole slot first means nothing from an earlier value follows the given bytes
    // unless the bytes themselves carry it, as the padding cases do.
    std::memset(pSlot, 0, nSlot);
    std::memcpy(pSlot, bytes.data(), bytes.size());
    p->SetItemValueDefined(ItemOf(pszItem), 1);
    std::memcpy(pSlot, bytes.data(), bytes.size());  // a present slot is not cleared
  }
  void SetInt(CNAZBRecord* p, const wchar_t* pszItem, int n) {
    // The int's bytes in memory order: SetInt(p, N, 42) puts 2A 00 00 00 in the slot on a
    // little-endian host, the kN a later test expects.
    SetBytes(p, pszItem, std::string(reinterpret_cast<const char*>(&n), sizeof n));
  }
  std::string Id(const CNAZBRecord* p) {
    // One byte more than nGetMaxSize gives room past the largest identifier; nBuild answers 0 on
    // failure, which EXPECT_GT reports.
    std::vector<unsigned char> out(m_layout.nGetMaxSize() + 1);
    const unsigned int n = m_layout.nBuild(p, out.data(), static_cast<unsigned int>(out.size()));
    EXPECT_GT(n, 0u);
    // Only the n bytes written are kept, so the rest of the buffer never takes part in a
    // comparison.
    return std::string(reinterpret_cast<const char*>(out.data()), n);
  }

  // Chosen again on each Build; TearDown and Build both call bInit(nullptr) on it before the
  // record changes.
  CNARecordIdLayout m_layout;
};

TEST_F(RecordIds, TheLayoutTakesTheStrongestKeyAndTheWholeRowWithoutOne) {
  struct Case {
    const char* name;
    std::vector<StandInItemDecl> items;
    std::vector<std::wstring> expected;
    int bWholeRow;
  };
  // A primary key wins over a unique key declared first; an automatic identifier flagged only
  // unique still wins; a unique key allowing NULL is passed over; with none left the whole row is
  // taken, less memos and composed keys.
  const std::vector<Case> cases = {
      {"a primary key alone",
       {Decl(L"NAME", NA_IT_TEXTE, 21, kUnique, false), Decl(L"ID", NA_IT_I4, 4, kPrimary, false),
        Decl(L"CITY", NA_IT_TEXTE, 21)},
       {L"ID"},
       0},
      {"an automatic identifier is the primary key",
       {Decl(L"CITY", NA_IT_TEXTE, 21), Decl(L"ID", NA_IT_IDAUTO, 8, kUnique, false)},
       {L"ID"},
       0},
      {"a composed primary key by its components",
       {Decl(L"A", NA_IT_I4, 4, 0, false), Decl(L"B", NA_IT_TEXTE, 11, 0, false),
        Decl(L"C", NA_IT_I4, 4), Decl(L"PK", NA_IT_BINAIRE, 15, kComposed | kPrimary, false, {L"B", L"A"})},
       {L"B", L"A"},
       0},
      {"the first unique key that refuses NULL, past a nullable one",
       {Decl(L"NAME", NA_IT_TEXTE, 21, kDup), Decl(L"MAIL", NA_IT_TEXTE, 31, kUnique, true),
        Decl(L"CODE", NA_IT_TEXTE, 11, kUnique, false), Decl(L"N", NA_IT_I4, 4, kUnique, false)},
       {L"CODE"},
       0},
      {"a composed unique key that refuses NULL",
       {Decl(L"MAIL", NA_IT_TEXTE, 31, kUnique, true), Decl(L"A", NA_IT_I4, 4, 0, false),
        Decl(L"B", NA_IT_I4, 4, 0, false),
        Decl(L"AB", NA_IT_BINAIRE, 8, kComposed | kUnique, false, {L"A", L"B"})},
       {L"A", L"B"},
       0},
      {"only nullable unique keys: every column but memos and composed keys",
       {Decl(L"MAIL", NA_IT_TEXTE, 31, kUnique, true), Decl(L"NOTES", NA_IT_MEMOTEXTE, 8),
        Decl(L"A", NA_IT_I4, 4), Decl(L"B", NA_IT_I4, 4),
        Decl(L"AB", NA_IT_BINAIRE, 8, kComposed | kUnique, true, {L"A", L"B"})},
       {L"MAIL", L"A", L"B"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT stops at a failed build, since the checks after it would read the layout of the
    // previous case.
    ASSERT_TRUE(Build(c.items));
    EXPECT_EQ(LayoutNames(), c.expected);
    EXPECT_EQ(m_layout.bIsWholeRow(), c.bWholeRow);
  }
}

// An item whose column the server types as pszType.
StandInItemDecl Typed(StandInItemDecl decl, const wchar_t* pszType) {
  // Sets the server's column type text, which the layout reads to judge whether the record holds
  // the key exactly.
  decl.dbType = pszType;
  return decl;
}

// A key typed datetime(6), timestamp(6), time(4) or FLOAT(7,3) is passed over, while DATETIME(3),
// time and double count as exact; when only the whole row remains, eGetInexact tells per item how
// it is held.
TEST_F(RecordIds, AKeyTheRecordHoldsInexactlyIsPassedOverForTheNextExactOne) {
  using Inexact = CNARecordIdLayout::eINEXACT;
  struct Case {
    const char* name;
    std::vector<StandInItemDecl> items;
    std::vector<std::wstring> expected;
    int bWholeRow;
    // Per item of the layout, how a whole row's holds it.
    std::vector<Inexact> inexact;
  };
  // The three answers these cases expect: kNone for an item held exactly, kMs for the finer time
  // and datetime items of a whole row, kSix for its float item.
  const Inexact kNone = CNARecordIdLayout::INEXACT_NONE;
  const Inexact kMs = CNARecordIdLayout::INEXACT_MILLISECONDS;
  const Inexact kSix = CNARecordIdLayout::INEXACT_SIX_DIGITS;
  const std::vector<Case> cases = {
      {"a datetime(6) primary key, an exact unique key",
       {Typed(Decl(L"K", NA_IT_DATETIME, 8, kPrimary, false), L"datetime(6)"),
        Typed(Decl(L"U", NA_IT_I4, 4, kUnique, false), L"int(11)"), Decl(L"N", NA_IT_I4, 4)},
       {L"U"},
       0,
       {kNone}},
      {"fractions to the millisecond are held exactly",
       {Typed(Decl(L"K", NA_IT_DATETIME, 8, kPrimary, false), L"DATETIME(3)"),
        Typed(Decl(L"U", NA_IT_I4, 4, kUnique, false), L"int(11)")},
       {L"K"},
       0,
       {kNone}},
      {"a time(0) key and a double key are exact",
       {Typed(Decl(L"T", NA_IT_TIMELENGHT, 8, kPrimary, false), L"time"),
        Typed(Decl(L"D", NA_IT_R8, 8, kUnique, false), L"double")},
       {L"T"},
       0,
       {kNone}},
      {"a timestamp(6) primary key alone: the whole row",
       {Typed(Decl(L"K", NA_IT_DATETIME, 8, kPrimary, false), L"timestamp(6)"),
        Typed(Decl(L"N", NA_IT_I4, 4), L"int(11)")},
       {L"K", L"N"},
       1,
       {kMs, kNone}},
      {"a time(4) key and a float key: the whole row",
       {Typed(Decl(L"T", NA_IT_TIMELENGHT, 8, kPrimary, false), L"time(4)"),
        Typed(Decl(L"F", NA_IT_R8, 8, kUnique, false), L"FLOAT(7,3)")},
       {L"T", L"F"},
       1,
       {kMs, kSix}},
      {"a composed primary key with a datetime(6), an exact composed unique key",
       {Typed(Decl(L"A", NA_IT_I4, 4, 0, false), L"int(11)"),
        Typed(Decl(L"K", NA_IT_DATETIME, 8, 0, false), L"datetime(6)"),
        Typed(Decl(L"B", NA_IT_I4, 4, 0, false), L"int(11)"),
        Decl(L"AK", NA_IT_BINAIRE, 12, kComposed | kPrimary, false, {L"A", L"K"}),
        Decl(L"AB", NA_IT_BINAIRE, 8, kComposed | kUnique, false, {L"A", L"B"})},
       {L"A", L"B"},
       0,
       {kNone, kNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Build(c.items));
    EXPECT_EQ(LayoutNames(), c.expected);
    EXPECT_EQ(m_layout.bIsWholeRow(), c.bWholeRow);
    bool bAny = false;
    // The counts must match before c.inexact is indexed by the layout's item number.
    ASSERT_EQ(static_cast<size_t>(m_layout.nGetItemCount()), c.inexact.size());
    for (int i = 0; i < m_layout.nGetItemCount(); ++i) {
      EXPECT_EQ(m_layout.eGetInexact(i), c.inexact[static_cast<size_t>(i)]) << i;
      // bAny ends true when any expected item is inexact, and bHasInexactItem must agree with it.
      bAny = bAny || c.inexact[static_cast<size_t>(i)] != kNone;
    }
    EXPECT_EQ(m_layout.bHasInexactItem() != 0, bAny);
  }
}

// A key with a memo part would find its row by its other parts alone: it is
// passed over for the next key, else the whole row, whose memos the layout
// lists apart (no part of the identifier, each guarded by the writes).
// A key with a memo part would find its row by its other parts alone: it is
// passed over for the next key, else the whole row, whose memos the layout
// lists apart (no part of the identifier). A whole row's memos and texts
// (which its condition meets by their collation) are the columns whose
// bytes the rows a write meets must share; a key's are none.
TEST_F(RecordIds, AKeyWithAMemoPartIsPassedOverAndAWholeRowGuardsItsMemosAndTexts) {
  struct Case {
    const char* name;
    std::vector<StandInItemDecl> items;
    std::vector<std::wstring> expected;
    int bWholeRow;
    std::vector<std::wstring> memos;
    std::vector<std::wstring> guarded;
  };
  // A key's layout lists no memo and guards nothing; a whole row lists its memos apart from its
  // identifying items and guards those memos with its texts, TEXTE or UNICODE alike.
  const std::vector<Case> cases = {
      {"a composed unique key with a text memo part: the whole row",
       {Decl(L"N", NA_IT_I4, 4, 0, false), Decl(L"T", NA_IT_MEMOTEXTE, 8, 0, false),
        Decl(L"X", NA_IT_I4, 4),
        Decl(L"NT", NA_IT_BINAIRE, 8, kComposed | kUnique, false, {L"N", L"T"})},
       {L"N", L"X"},
       1,
       {L"T"},
       {L"T"}},
      {"a composed primary key with a binary memo part: the whole row",
       {Decl(L"N", NA_IT_I4, 4, 0, false), Decl(L"B", NA_IT_MEMOBINAIRE, 8, 0, false),
        Decl(L"NB", NA_IT_BINAIRE, 8, kComposed | kPrimary, false, {L"N", L"B"})},
       {L"N"},
       1,
       {L"B"},
       {L"B"}},
      {"a composed primary key with a memo part, an exact unique key",
       {Decl(L"N", NA_IT_I4, 4, 0, false), Decl(L"T", NA_IT_MEMOUNICODE, 8, 0, false),
        Decl(L"U", NA_IT_I4, 4, kUnique, false),
        Decl(L"NT", NA_IT_BINAIRE, 8, kComposed | kPrimary, false, {L"N", L"T"})},
       {L"U"},
       0,
       {},
       {}},
      {"a unique key on a memo alone, a composed unique key past it",
       {Decl(L"T", NA_IT_MEMOTEXTE, 8, kUnique, false), Decl(L"A", NA_IT_I4, 4, 0, false),
        Decl(L"B", NA_IT_I4, 4, 0, false),
        Decl(L"AB", NA_IT_BINAIRE, 8, kComposed | kUnique, false, {L"A", L"B"})},
       {L"A", L"B"},
       0,
       {},
       {}},
      {"a text key: its texts are not guarded",
       {Decl(L"S", NA_IT_UNICODE, 42, kPrimary, false), Decl(L"N", NA_IT_I4, 4)},
       {L"S"},
       0,
       {},
       {}},
      {"no key: two memos and a text guarded, the other columns identify",
       {Decl(L"N", NA_IT_I4, 4), Decl(L"T", NA_IT_MEMOTEXTE, 8), Decl(L"NAME", NA_IT_TEXTE, 21),
        Decl(L"B", NA_IT_MEMOBINAIRE, 8)},
       {L"N", L"NAME"},
       1,
       {L"T", L"B"},
       {L"T", L"B", L"NAME"}},
      {"no key: a Unicode text guarded, no memo",
       {Decl(L"N", NA_IT_I4, 4), Decl(L"S", NA_IT_UNICODE, 42), Decl(L"D", NA_IT_BINAIRE, 10)},
       {L"N", L"S", L"D"},
       1,
       {},
       {L"S"}},
      {"no key: numbers and binary items alone, nothing guarded",
       {Decl(L"N", NA_IT_I4, 4), Decl(L"D", NA_IT_BINAIRE, 10)},
       {L"N", L"D"},
       1,
       {},
       {}},
  };
  // Collects names through an accessor, so one lambda serves both the memo list and the guard
  // list.
  auto Names = [](int n, const std::function<CNAColumn*(int)>& at) {
    std::vector<std::wstring> names;
    for (int k = 0; k < n; ++k) names.emplace_back(at(k)->pszGetName());
    return names;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Build(c.items));
    EXPECT_EQ(LayoutNames(), c.expected);
    EXPECT_EQ(m_layout.bIsWholeRow(), c.bWholeRow);
    EXPECT_EQ(Names(m_layout.nGetMemoCount(), [&](int k) { return m_layout.pclGetMemoNoRef(k); }),
              c.memos);
    EXPECT_EQ(Names(m_layout.nGetBytesGuardCount(),
                    [&](int k) { return m_layout.pclGetBytesGuardNoRef(k); }),
              c.guarded);
    // bNeedsAlikeGuard must be true exactly when the guard list is not empty.
    EXPECT_EQ(m_layout.bNeedsAlikeGuard(), !c.guarded.empty());
  }
}

// The layout here is CODE alone: a and b share K1 and differ only in N, while c shares N with a
// but not the key.
TEST_F(RecordIds, RowsWithTheSameKeyGiveTheSameBytesWhateverTheirOtherValues) {
  ASSERT_TRUE(Build({Decl(L"CODE", NA_IT_TEXTE, 11, kUnique, false), Decl(L"N", NA_IT_I4, 4)}));
  CNAZBRecord* a = Row();
  CNAZBRecord* b = Row();
  CNAZBRecord* c = Row();
  SetBytes(a, L"CODE", "K1");
  SetInt(a, L"N", 1);
  SetBytes(b, L"CODE", "K1");
  SetInt(b, L"N", 2);
  SetBytes(c, L"CODE", "K2");
  SetInt(c, L"N", 1);
  EXPECT_EQ(Id(a), Id(b));
  EXPECT_NE(Id(a), Id(c));
}

TEST_F(RecordIds, WhatFollowsATextInItsSlotNeverChangesTheBytes) {
  ASSERT_TRUE(Build({Decl(L"CODE", NA_IT_TEXTE, 11, kUnique, false), Decl(L"N", NA_IT_I4, 4)}));
  // The identifier of "abc" written into a zeroed slot; each case below must give these same
  // bytes.
  const std::string clean = Id([&] {
    CNAZBRecord* p = Row();
    SetBytes(p, L"CODE", "abc");
    return p;
  }());
  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"a former longer value after the terminator", std::string("abc\0XYZW", 8)},
      {"trailing blanks", "abc     "},
      {"trailing blanks then a former value", std::string("abc  \0Q", 7)},
      {"the slot full of blanks", "abc        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNAZBRecord* p = Row();
    SetBytes(p, L"CODE", c.bytes);
    EXPECT_EQ(Id(p), clean);
  }
}

TEST_F(RecordIds, TextsThatWouldShiftIntoEachOtherAndNullsStayApart) {
  // No key, so the whole row identifies; each text goes with its own count, so "ab" then "c" and
  // "a" then "bc" cannot give the same bytes.
  ASSERT_TRUE(Build({Decl(L"A", NA_IT_TEXTE, 11), Decl(L"B", NA_IT_TEXTE, 11),
                     Decl(L"U", NA_IT_UNICODE, 12)}));
  ASSERT_EQ(m_layout.bIsWholeRow(), 1);
  CNAZBRecord* ab_c = Row();
  SetBytes(ab_c, L"A", "ab");
  SetBytes(ab_c, L"B", "c");
  CNAZBRecord* a_bc = Row();
  SetBytes(a_bc, L"A", "a");
  SetBytes(a_bc, L"B", "bc");
  EXPECT_NE(Id(ab_c), Id(a_bc));

  CNAZBRecord* empty = Row();
  // An empty text is a defined byte with a zero count; a NULL is the lone zero byte, so the two
  // differ.
  SetBytes(empty, L"A", "");
  CNAZBRecord* null = Row();
  EXPECT_NE(Id(empty), Id(null)) << "an empty text is a value, NULL is none";

  // UTF-16 text: padding after the terminator and trailing blanks count for
  // nothing; another character does.
  CNAZBRecord* u1 = Row();
  // Two UTF-16 code units, little-endian; u2 adds a blank, a terminator and a Z after it, all of
  // which must be dropped.
  SetBytes(u1, L"U", std::string("h\0i\0", 4));
  CNAZBRecord* u2 = Row();
  SetBytes(u2, L"U", std::string("h\0i\0 \0\0\0Z\0", 10));
  CNAZBRecord* u3 = Row();
  SetBytes(u3, L"U", std::string("h\0j\0", 4));
  EXPECT_EQ(Id(u1), Id(u2));
  EXPECT_NE(Id(u1), Id(u3));
}

TEST_F(RecordIds, EachItemGivesItsDefinedByteThenItsSlotFromWhereverItLies) {
  // Items after others in the buffer, each at its own offset and bit.
  ASSERT_TRUE(Build({Decl(L"X", NA_IT_TEXTE, 7), Decl(L"N", NA_IT_I4, 4, 0, false),
                     Decl(L"T", NA_IT_TEXTE, 5), Decl(L"B", NA_IT_BINAIRE, 6)}));
  ASSERT_EQ(m_layout.bIsWholeRow(), 1);
  // A NULL item gives one zero byte and nothing of its slot; a present item gives 1 then its
  // bytes.
  const std::string kNull(1, '\0');
  // N present: 1, then the four bytes of 42.
  const std::string kN = std::string("\1", 1) + std::string("\x2A\0\0\0", 4);
  // T present: 1, a four-byte count of 2, then the two characters, so a text gives its length
  // rather than its whole slot of 5.
  const std::string kT = std::string("\1", 1) + std::string("\2\0\0\0", 4) + "ab";
  // B present: 1, then the five bytes written, without the sixth zeroed byte of its slot.
  const std::string kB = std::string("\1", 1) + std::string("\3\0xyz", 5);
  // X present: 1, a count of 1, then q.
  const std::string kX = std::string("\1", 1) + std::string("\1\0\0\0", 4) + "q";
  struct Case {
    const char* name;
    std::function<void(CNAZBRecord*)> fill;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"every item NULL", [](CNAZBRecord*) {}, kNull + kNull + kNull + kNull},
      {"the number alone", [&](CNAZBRecord* p) { SetInt(p, L"N", 42); }, kNull + kN + kNull + kNull},
      {"the last two",
       [&](CNAZBRecord* p) {
         SetBytes(p, L"T", "ab");
         SetBytes(p, L"B", std::string("\3\0xyz", 5));
       },
       kNull + kNull + kT + kB},
      {"every item",
       [&](CNAZBRecord* p) {
         SetBytes(p, L"X", "q");
         SetInt(p, L"N", 42);
         SetBytes(p, L"T", "ab");
         SetBytes(p, L"B", std::string("\3\0xyz", 5));
       },
       kX + kN + kT + kB},
  };
  for (const Case& c : cases) {
    CNAZBRecord* p = Row();
    c.fill(p);
    EXPECT_EQ(Id(p), c.expected) << c.name;
  }
  // A slot with its bit cleared is NULL whatever its bytes hold.
  CNAZBRecord* p = Row();
  SetInt(p, L"N", 42);
  // The 42 stays in the slot; only the defined bit changes.
  p->SetItemValueDefined(ItemOf(L"N"), 0);
  EXPECT_EQ(Id(p), kNull + kNull + kNull + kNull);
}

TEST_F(RecordIds, AComposedKeysBytesFollowItsComponentsAndTooSmallABufferAnswersZero) {
  ASSERT_TRUE(Build({Decl(L"A", NA_IT_I4, 4, 0, false), Decl(L"B", NA_IT_TEXTE, 11, 0, false),
                     Decl(L"C", NA_IT_I4, 4),
                     Decl(L"PK", NA_IT_BINAIRE, 15, kComposed | kPrimary, false, {L"A", L"B"})}));
  CNAZBRecord* p = Row();
  SetInt(p, L"A", 7);
  SetBytes(p, L"B", "xy");
  SetInt(p, L"C", 1);
  CNAZBRecord* q = Row();
  SetInt(q, L"A", 7);
  SetBytes(q, L"B", "xy");
  SetInt(q, L"C", 2);
  // p and q differ only in C, which is no part of the key, so they must match.
  const std::string id = Id(p);
  EXPECT_EQ(id, Id(q));
  // A, present, 4 bytes; B, present, its count and 2 bytes.
  EXPECT_EQ(id.size(), 1u + 4u + 1u + 4u + 2u);
  EXPECT_LE(id.size(), m_layout.nGetMaxSize());
  // One byte short of the identifier: nBuild answers 0 rather than a cut identifier, and a null
  // row answers 0 as well.
  std::vector<unsigned char> small(id.size() - 1);
  EXPECT_EQ(m_layout.nBuild(p, small.data(), static_cast<unsigned int>(small.size())), 0u);
  EXPECT_EQ(m_layout.nBuild(nullptr, small.data(), static_cast<unsigned int>(small.size())), 0u);
}

TEST_F(RecordIds, AnyRoomFromTheIdentifiersSizeUpGivesTheSameBytesAndLessGivesNone) {
  ASSERT_TRUE(Build({Decl(L"A", NA_IT_TEXTE, 9), Decl(L"N", NA_IT_I4, 4, 0, false),
                     Decl(L"U", NA_IT_UNICODE, 12), Decl(L"B", NA_IT_BINAIRE, 8)}));
  struct Case {
    const char* name;
    std::function<void(CNAZBRecord*)> fill;
  };
  const std::vector<Case> cases = {
      {"every item NULL", [](CNAZBRecord*) {}},
      {"the number alone", [&](CNAZBRecord* p) { SetInt(p, L"N", -5); }},
      {"a text filling its slot", [&](CNAZBRecord* p) { SetBytes(p, L"A", "abcdefgh"); }},
      {"every item",
       [&](CNAZBRecord* p) {
         SetBytes(p, L"A", "xy ");
         SetInt(p, L"N", 9);
         SetBytes(p, L"U", std::string("h\0i\0", 4));
         SetBytes(p, L"B", std::string("\x04\0wxyz", 6));
       }},
  };
  for (const Case& c : cases) {
    CNAZBRecord* p = Row();
    c.fill(p);
    const std::string id = Id(p);
    const unsigned int nMax = m_layout.nGetMaxSize();
    ASSERT_LE(id.size(), nMax) << c.name;
    // Rooms from the identifier's own size to past the largest one.
    for (unsigned int nRoom = static_cast<unsigned int>(id.size()); nRoom <= nMax + 1; ++nRoom) {
      std::vector<unsigned char> out(nRoom, 0xEE);
      const unsigned int n = m_layout.nBuild(p, out.data(), nRoom);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), id)
          << c.name << ", room " << nRoom;
    }
    // id is at least four bytes here (four NULL items), so size minus one never wraps.
    std::vector<unsigned char> short_room(id.size() - 1);
    EXPECT_EQ(m_layout.nBuild(p, short_room.data(), static_cast<unsigned int>(short_room.size())), 0u)
        << c.name;
  }
}

TEST_F(RecordIds, BuildingCallsNoAllocator) {
  ASSERT_TRUE(Build({Decl(L"A", NA_IT_TEXTE, 31), Decl(L"B", NA_IT_I8, 8),
                     Decl(L"C", NA_IT_BINAIRE, 20), Decl(L"D", NA_IT_UNICODE, 20)}));
  CNAZBRecord* p = Row();
  SetBytes(p, L"A", "some text   ");
  SetBytes(p, L"C", std::string("\3\0abc", 5));
  std::vector<unsigned char> out(m_layout.nGetMaxSize());
  unsigned int n = 0;
  {
    // Counts heap calls while in scope; a hundred builds in a row must make none.
    kqtest::HeapCallCount count;
    for (int i = 0; i < 100; ++i)
      n = m_layout.nBuild(p, out.data(), static_cast<unsigned int>(out.size()));
    EXPECT_EQ(count.nCalls(), 0);
  }
  // The last build's answer is checked after the scope so that a failure report is not counted.
  EXPECT_GT(n, 0u);
}

// A statement chooses its layout again at every execution (each seek):
// chosen again for the record, the layout takes no heap call and gives the
// same bytes; after a record of fewer items, more.
TEST_F(RecordIds, ALayoutChosenAgainCallsNoAllocatorAndGivesTheSameBytes) {
  ASSERT_TRUE(Build({Decl(L"A", NA_IT_TEXTE, 21), Decl(L"B", NA_IT_I8, 8), Decl(L"C", NA_IT_I4, 4)}));
  CNAZBRecord* p = Row();
  SetBytes(p, L"A", "first");
  SetInt(p, L"C", 77);
  const std::string strWhole = Id(p);
  // bInit on the same record, each time counted apart: choosing again must reuse what the layout
  // holds.
  for (int i = 0; i < 3; ++i) {
    kqtest::HeapCallCount count;
    ASSERT_EQ(m_layout.bInit(m_pclRecord), 1);
    EXPECT_EQ(count.nCalls(), 0) << "choice " << i;
  }
  // Chosen again three times, the layout still gives the bytes it gave before.
  EXPECT_EQ(Id(p), strWhole);

  // A new record with a primary key ID alone: its identifier is 1 then the four bytes of 5.
  ASSERT_TRUE(Build({Decl(L"ID", NA_IT_I4, 4, kPrimary, false), Decl(L"A", NA_IT_TEXTE, 21)}));
  CNAZBRecord* q = Row();
  SetInt(q, L"ID", 5);
  EXPECT_EQ(Id(q), std::string("\1\5\0\0\0", 5));
  // Four items after two: the layout grows to hold them, the first three give strWhole's bytes and
  // D adds 1 then the four bytes of 9.
  ASSERT_TRUE(Build({Decl(L"A", NA_IT_TEXTE, 21), Decl(L"B", NA_IT_I8, 8), Decl(L"C", NA_IT_I4, 4),
                     Decl(L"D", NA_IT_I4, 4)}));
  CNAZBRecord* r = Row();
  SetBytes(r, L"A", "first");
  SetInt(r, L"C", 77);
  SetInt(r, L"D", 9);
  EXPECT_EQ(m_layout.nGetItemCount(), 4);
  EXPECT_EQ(Id(r), strWhole + std::string("\1\11\0\0\0", 5));
}

// A key of one number, the usual table's: its defined byte then its slot
// whole, NULL a lone zero byte, at every room that holds the identifier.
TEST_F(RecordIds, AKeyOfOneNumberGivesItsDefinedByteThenItsSlotAtAnyRoom) {
  struct Case {
    const char* name;
    StandInItemDecl key;
    std::string value;  // the slot's bytes; empty: NULL
    std::string expected;
  };
  // Its last byte has the top bit set, so its bytes must go through whole whatever sign they read
  // as.
  const std::string k4("\x2A\x00\x00\x80", 4);
  const std::string k8("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  const std::vector<Case> cases = {
      {"a 32-bit key", Decl(L"ID", NA_IT_I4, 4, kPrimary, false), k4, "\1" + k4},
      {"a 64-bit key", Decl(L"ID", NA_IT_I8, 8, kPrimary, false), k8, "\1" + k8},
      {"an automatic identifier", Decl(L"ID", NA_IT_IDAUTO, 8, kUnique, false), k8, "\1" + k8},
      {"a NULL 32-bit key", Decl(L"ID", NA_IT_I4, 4, kPrimary, false), "", std::string(1, '\0')},
      {"a NULL 64-bit key", Decl(L"ID", NA_IT_I8, 8, kPrimary, false), "", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NAME and N around the key are filled, which shows they never reach the identifier.
    ASSERT_TRUE(Build({Decl(L"NAME", NA_IT_TEXTE, 21), c.key, Decl(L"N", NA_IT_I4, 4)}));
    CNAZBRecord* p = Row();
    SetBytes(p, L"NAME", "beside the key");
    SetInt(p, L"N", -1);
    // An empty value leaves ID NULL, as Row made it.
    if (!c.value.empty()) SetBytes(p, L"ID", c.value);
    const unsigned int nMax = m_layout.nGetMaxSize();
    for (unsigned int nRoom = static_cast<unsigned int>(c.expected.size()); nRoom <= nMax + 4;
         ++nRoom) {
      std::vector<unsigned char> out(nRoom, 0xEE);
      const unsigned int n = m_layout.nBuild(p, out.data(), nRoom);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), c.expected)
          << "room " << nRoom;
    }
    // A byte short of it: none.
    std::vector<unsigned char> out(c.expected.size());
    // out is as large as the identifier, but one byte less is offered.
    EXPECT_EQ(m_layout.nBuild(p, out.data(), static_cast<unsigned int>(out.size() - 1)), 0u);
  }
}

TEST_F(RecordIds, AnIdentifierKeepsItsKindAndBytesAndTracesThem) {
  // Each new identifier takes a reference; dwRelease answering 0 at the end shows the count is
  // back to zero.
  CNARecordId* a = new CNARecordId(CNARecordId::KIND_RECORD_VALUES);
  a->dwAddRef();
  CNARecordId* b = new CNARecordId(CNARecordId::KIND_ROWID);
  b->dwAddRef();
  const unsigned char small[] = {1, 0xAB};
  std::vector<unsigned char> large(100, 0x5A);
  ASSERT_TRUE(a->bSetBytes(small, sizeof small));
  ASSERT_TRUE(b->bSetBytes(small, sizeof small));
  // The same two bytes under another kind are not equal.
  EXPECT_FALSE(a->bEquals(b)) << "another kind";
  CXYString<wchar_t> text;
  a->RecordIdToString(&text, L"id=", 0);
  // The trace gives the prefix, the kind's word and the bytes in upper-case hex.
  EXPECT_STREQ(text.pszGet(), L"id=values 01AB");
  // A hundred bytes replace the two, more than the identifier held before.
  ASSERT_TRUE(a->bSetBytes(large.data(), static_cast<unsigned int>(large.size())));
  EXPECT_EQ(a->nGetSize(), 100u);
  EXPECT_EQ(std::memcmp(a->pbyGetBytes(), large.data(), large.size()), 0);
  // A null pointer with a nonzero size still succeeds and leaves the size 0.
  ASSERT_TRUE(b->bSetBytes(nullptr, 5));
  EXPECT_EQ(b->nGetSize(), 0u);
  EXPECT_EQ(a->dwRelease(), 0u);
  EXPECT_EQ(b->dwRelease(), 0u);
}

}  // namespace
