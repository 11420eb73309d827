// The record buffer, the record value and the statement's current row, over
// the stand-in server's descriptions: layout and slots at the boundary, raw
// stores by item type, NULL marks, language values in and out, clones,
// copies and the serialised form, heap calls, memo holders, and cells handed
// to value holders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/user_errors.h"
#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "core/error_object.h"
#include "items/convert_variant.h"
#include "items/record_buffer_interface.h"
#include "statements/record_buffer.h"
#include "statements/record_value.h"
#include "statements/statement.h"
#include "tests/statements/fake_statement_sql.h"
#include "tests/support/heap_call_count.h"
#include "tests/support/standin_items.h"
#include "tests/values/bound_values.h"
#include "values/any.h"
#include "values/date_time_base.h"


namespace kqtest {
namespace {

using Source = StandInSource;

class RecordBufferTest : public BoundValuesTest {
 protected:
  void TearDown() override {
    // Every Source and every description it hands out must be gone by the end of each test, so a
    // description reference that a buffer or value keeps past its owner's release shows up here as
    // a live count above zero; it is checked before the base fixture tears down.
    EXPECT_EQ(StandInDescriptionCounts::g_nLive, 0);
    BoundValuesTest::TearDown();
  }
};

TEST_F(RecordBufferTest, TheFlagFieldHoldsOneBitPerPhysicalItemBeforeTheValues) {
  // The counts cover no items, exactly one flag byte, one item past a byte boundary (9) and one
  // past two (17).
  for (int nItems : {0, 1, 8, 9, 17}) {
    std::vector<StandInItemDecl> items;
    for (int i = 0; i < nItems; ++i) items.push_back(ItemDecl((L"i" + std::to_wstring(i)).c_str(), NA_IT_I4, 4));
    Source src(items);
    CNAZBRecord buffer;
    ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
    // One flag bit per item, rounded up to whole bytes: 8 items give (8-1)/8+1 = 1 byte, 9 give 2,
    // 17 give 3, and no items give no flag field at all.
    const int nFlags = nItems == 0 ? 0 : (nItems - 1) / 8 + 1;
    EXPECT_EQ(buffer.nGetFlagFieldSize(), nFlags) << nItems;
    // Each I4 item takes four bytes after the flags, so 17 items make a buffer of 3 + 68 = 71
    // bytes.
    EXPECT_EQ(buffer.nGetBufferLength(), nFlags + 4 * nItems);
    EXPECT_EQ(buffer.pbyGetValues(), buffer.pbyGetNullValuesFlags() + nFlags);
    // INIT_ZEROED clears the flag field too, so each item starts undefined, that is NULL.
    for (int i = 0; i < nItems; ++i) EXPECT_FALSE(buffer.bItemValueDefined(src.Item(i)));
    // Eighty bytes cover the largest layout tried here (71 bytes); after a whole-buffer store
    // every item reads as defined.
    unsigned char aby[80] = {};
    buffer.vSetValues(aby, sizeof aby);
    for (int i = 0; i < nItems; ++i) EXPECT_TRUE(buffer.bItemValueDefined(src.Item(i)));
  }
}

TEST_F(RecordBufferTest, DefinedBitsFollowAReferenceModelOverRandomOperations) {
  std::vector<StandInItemDecl> items;
  for (int i = 0; i < 21; ++i) items.push_back(ItemDecl((L"i" + std::to_wstring(i)).c_str(), NA_IT_I2, 2));
  Source src(items);
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  std::vector<bool> model(21, false);
  // A fixed seed makes a failing sequence repeat on every run.
  std::mt19937 rng(20);
  for (int step = 0; step < 2000; ++step) {
    const int i = static_cast<int>(rng() % 21);
    const bool b = (rng() & 1) != 0;
    buffer.SetItemValueDefined(src.Item(i), b ? 1 : 0);
    model[static_cast<size_t>(i)] = b;
    // All 21 bits are checked after each step, so a store that also flips a neighbouring bit, in
    // the same byte or across a byte edge, is caught at once.
    for (int k = 0; k < 21; ++k)
      ASSERT_EQ(buffer.bItemValueDefined(src.Item(k)) != 0, model[static_cast<size_t>(k)]);
  }
  // Most significant bit first.
  for (int k = 0; k < 21; ++k) buffer.SetItemValueDefined(src.Item(k), k == 0 || k == 9 ? 1 : 0);
  // Item 0 is the top bit of the first byte (0x80); item 9 is the second bit from the top of the
  // second byte (9 / 8 = 1, 9 % 8 = 1), hence 0x40.
  EXPECT_EQ(buffer.pbyGetNullValuesFlags()[0], 0x80);
  EXPECT_EQ(buffer.pbyGetNullValuesFlags()[1], 0x40);
}

TEST_F(RecordBufferTest, RawStoresFollowTheItemType) {
  Source src({ItemDecl(L"text", NA_IT_TEXTE, 10), ItemDecl(L"bin", NA_IT_BINAIRE, 10),
              ItemDecl(L"uni", NA_IT_UNICODE, 8), ItemDecl(L"num", NA_IT_I4, 4),
              ItemDecl(L"memo", NA_IT_MEMOTEXTE, 8)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);

  // A ten-byte text slot keeps nine characters and a terminator, so the fifteen given bytes are
  // cut to "ABCDEFGHI".
  buffer.vSetItemValue(src.Item(0), reinterpret_cast<const unsigned char*>("ABCDEFGHIJKLMNO"), 15, -1);
  EXPECT_EQ(std::memcmp(buffer.pbyGetItemValue(src.Item(0)), "ABCDEFGHI\0", 10), 0);
  EXPECT_TRUE(buffer.bItemValueDefined(src.Item(0)));

  unsigned char twenty[20];
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<unsigned char>(0xA0 + i);
  buffer.vSetItemValue(src.Item(1), twenty, 20, -1);
  const unsigned char* pBin = buffer.pbyGetItemValue(src.Item(1));
  // A binary slot starts with a two-byte little-endian length, so a ten-byte slot holds eight data
  // bytes and the length reads 8 even though twenty bytes were offered.
  EXPECT_EQ(pBin[0] | (pBin[1] << 8), 8);
  EXPECT_EQ(std::memcmp(pBin + 2, twenty, 8), 0);

  const wchar_t wide[] = L"a\u00e9\U0001F600z";
  // The source is four wide characters (four bytes each), the emoji one of them; the eight-byte
  // slot takes UTF-16 units, and a, é and the emoji's surrogate pair already fill its four units.
  buffer.vSetItemValue(src.Item(2), reinterpret_cast<const unsigned char*>(wide), 4 * sizeof(wchar_t), -1);
  const unsigned short expected[4] = {u'a', 0xE9, 0xD83D, 0xDE00};  // 'z' does not fit
  const unsigned char* pUni = buffer.pbyGetItemValue(src.Item(2));
  ASSERT_NE(pUni, nullptr);
  EXPECT_EQ(std::memcmp(pUni, expected, 8), 0);

  // Never more than the source gives: a short source is not read past its
  // end, the rest of the slot is zeroed.
  buffer.vSetItemValue(src.Item(3), reinterpret_cast<const unsigned char*>("\x01\x02\x03\x04\x05"), 1, -1);
  EXPECT_EQ(std::memcmp(buffer.pbyGetItemValue(src.Item(3)), "\x01\0\0\0", 4), 0);
  buffer.vSetItemValue(src.Item(3), reinterpret_cast<const unsigned char*>("\x01\x02\x03\x04\x05"), 5, -1);
  EXPECT_EQ(std::memcmp(buffer.pbyGetItemValue(src.Item(3)), "\x01\x02\x03\x04", 4), 0) << "cut to the slot";

  // A memo's NULL mark is eight 0xFF bytes and its present mark eight zero bytes, written over the
  // slot whatever it held.
  buffer.SetItemValueDefined(src.Item(4), 0);
  EXPECT_EQ(std::memcmp(buffer.pbyGetItemValue(src.Item(4)), "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), 0);
  buffer.SetItemValueDefined(src.Item(4), 1);
  EXPECT_EQ(std::memcmp(buffer.pbyGetItemValue(src.Item(4)), "\0\0\0\0\0\0\0\0", 8), 0);
  // NULL zeroes a plain slot.
  buffer.SetItemValueDefined(src.Item(3), 0);
  EXPECT_EQ(std::memcmp(buffer.pbyGetItemValue(src.Item(3)), "\0\0\0\0", 4), 0);
}

TEST_F(RecordBufferTest, LanguageValuesGoInAndComeBackThroughTheItemsStorage) {
  Source src({ItemDecl(L"text", NA_IT_TEXTE, 11), ItemDecl(L"num", NA_IT_I4, 4), ItemDecl(L"real", NA_IT_R8, 8),
              ItemDecl(L"uni", NA_IT_UNICODE, 22), ItemDecl(L"day", NA_IT_DATE8, 9),
              ItemDecl(L"arr", NA_IT_I2, 2, 3)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  struct Case {
    int item;
    const wchar_t* in;
    const wchar_t* out;
  };
  // The text item has eleven bytes, so the long text comes back as its first ten characters, one
  // byte being kept for the terminator.
  const Case cases[] = {
      {0, L"hello", L"hello"},
      {0, L"a much longer text", L"a much lon"},
      {1, L"-17", L"-17"},
      {2, L"2.25", L"2.25"},
      {3, L"\u00e9\u20ac", L"\u00e9\u20ac"},
  };
  for (const Case& k : cases) {
    CAny v;
    v.__SetType(VX_PSTRW, 0);
    v.SetValueByte(k.in, static_cast<unsigned int>(std::wcslen(k.in) * sizeof(wchar_t)));
    ASSERT_EQ(buffer.SetItemValue(src.Item(k.item), &v), 1);
    EXPECT_TRUE(buffer.bItemValueDefined(src.Item(k.item)));
    CAny back;
    buffer.GetItemValue(&back, src.Item(k.item));
    EXPECT_EQ(AsText(back), k.out);
  }
  // Elements of an array item.
  CAny n;
  n.SetI4(7);
  // The third argument picks an element: element 2 of the three-element I2 array item.
  ASSERT_EQ(buffer.SetItemValue(src.Item(5), &n, 2), 1);
  CAny e;
  buffer.GetItemValue(&e, src.Item(5), 2);
  EXPECT_EQ(AsText(e), L"7");
  // Element 0 was never written, so it still reads the zero that INIT_ZEROED left.
  buffer.GetItemValue(&e, src.Item(5), 0);
  EXPECT_EQ(AsText(e), L"0");
  // A NULL value, an untyped value: NULL.
  CAny null;
  // A value that has a type but is marked NULL clears the item's defined bit instead of storing
  // its 1.
  null.SetI4(1);
  null.SetNull(true);
  ASSERT_EQ(buffer.SetItemValue(src.Item(1), &null), 1);
  EXPECT_FALSE(buffer.bItemValueDefined(src.Item(1)));
  // A value the item cannot hold: refused, slot unchanged.
  CAny bad;
  // "x1" is no number for the R8 item: the store returns 0 and the 2.25 put in by the cases above
  // stays.
  bad.__SetType(VX_PSTRW, 0);
  bad.SetValueByte(L"x1", 2 * sizeof(wchar_t));
  ASSERT_EQ(buffer.SetItemValue(src.Item(2), &bad), 0);
  CAny back;
  buffer.GetItemValue(&back, src.Item(2));
  EXPECT_EQ(AsText(back), L"2.25");
}

TEST_F(RecordBufferTest, AnItemOfAnotherLayoutIsNeverWrittenOrReadOutsideTheBuffer) {
  Source small({ItemDecl(L"a", NA_IT_I4, 4)});
  Source big({ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"b", NA_IT_TEXTE, 4000)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(small.p, INIT_ZEROED), 1);
  // Item b of the big layout starts past the small buffer's four value bytes, so every access
  // through it must find no slot.
  INAItemDescription* piForeign = big.Item(1);
  EXPECT_EQ(buffer.pbyGetItemValue(piForeign), nullptr);
  // A raw store through the foreign item writes nothing; the test passes if this neither crashes
  // nor trips the sanitizer.
  buffer.vSetItemValue(piForeign, reinterpret_cast<const unsigned char*>("xyz"), 3, -1);
  CAny v;
  v.SetI4(3);
  EXPECT_EQ(buffer.SetItemValue(piForeign, &v), 0);
  CAny back;
  // A read without a slot leaves the value NULL rather than reading outside the buffer.
  buffer.GetItemValue(&back, piForeign);
  EXPECT_TRUE(back.bIsNull());
  // Element 5 of a plain, non-array item has no slot.
  EXPECT_EQ(buffer.pbyGetItemValue(big.Item(0), 5), nullptr) << "element past the item";
}

TEST_F(RecordBufferTest, AWholeItemHasASlotOnlyWhenItLiesWithinTheValuesEndToEnd) {
  // A buffer of one four-byte item, read through items of other layouts
  // placed at either edge of its values, past them, or with a negative size.
  Source own({ItemDecl(L"a", NA_IT_I4, 4)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(own.p, INIT_ZEROED), 1);
  struct Case {
    const char* name;
    std::vector<StandInItemDecl> items;
    int item;
    int offset;  // the slot's place in the values; -1: no slot
    unsigned int size;
  };
  // The buffer's values are four bytes; a slot is given only when its offset plus its size is at
  // most 4, so an empty item at offset 4 qualifies, while a one-byte item there, or a three-byte
  // text at offset 2, does not.
  const Case cases[] = {
      {"the whole area", {ItemDecl(L"a", NA_IT_I4, 4)}, 0, 0, 4},
      {"ends on the area's end", {ItemDecl(L"a", NA_IT_I2, 2), ItemDecl(L"b", NA_IT_I2, 2)}, 1, 2, 2},
      {"runs one byte past it", {ItemDecl(L"a", NA_IT_I2, 2), ItemDecl(L"b", NA_IT_TEXTE, 3)}, 1, -1, 0},
      {"starts on the area's end", {ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"b", NA_IT_I1, 1)}, 1, -1, 0},
      {"empty at the area's end", {ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"b", NA_IT_TEXTE, 0)}, 1, 4, 0},
      {"a negative size", {ItemDecl(L"a", NA_IT_I4, 4, -1)}, 0, -1, 0},
      {"larger than the whole area", {ItemDecl(L"a", NA_IT_TEXTE, 5)}, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source other(c.items);
    // nSize starts at 99 so that a call without a slot is seen to write 0 rather than leave the
    // variable alone.
    unsigned int nSize = 99;
    // Element -1 asks for the whole item, not one element of it.
    const unsigned char* pSlot = buffer._pbyGetItemPtrAndSize(other.Item(c.item), -1, &nSize);
    if (c.offset < 0) {
      EXPECT_EQ(pSlot, nullptr);
      EXPECT_EQ(buffer.vpbyGetItemValue(other.Item(c.item), -1), nullptr);
    } else {
      EXPECT_EQ(pSlot, buffer.pbyGetValues() + c.offset);
      EXPECT_EQ(buffer.vpbyGetItemValue(other.Item(c.item), -1), buffer.pbyGetValues() + c.offset);
    }
    EXPECT_EQ(nSize, c.size);
  }
}

TEST_F(RecordBufferTest, ClonesAndCopiesKeepTheLayoutAndTheBytes) {
  Source src({ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"b", NA_IT_TEXTE, 6)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  buffer.vSetItemValue(src.Item(1), reinterpret_cast<const unsigned char*>("abc"), 3, -1);
  CNAZBRecord* pclClone = buffer.pclGetClone();
  ASSERT_NE(pclClone, nullptr);
  // A clone has the same layout and bytes, so it compares equal to its source.
  EXPECT_TRUE(buffer.bEquals(pclClone));
  // Clearing item b's defined bit on the clone alone changes its flag byte, so the two no longer
  // compare equal until Copy brings the source's bytes back.
  pclClone->SetItemValueDefined(src.Item(1), 0);
  EXPECT_FALSE(buffer.bEquals(pclClone));
  pclClone->Copy(&buffer);
  EXPECT_TRUE(buffer.bEquals(pclClone));
  EXPECT_FALSE(buffer.bEquals(nullptr));
  delete pclClone;
}

// A record identifier that counts its references.
class CountedId : public CNARecordIdBase {
 public:
  // Only the string conversion is overridden, and it does nothing; the reference counting under
  // test is the base class's.
  void RecordIdToString(CXYString<wchar_t>*, const wchar_t*, int) const override {}
};

TEST_F(RecordBufferTest, RecordValuesCloneTheirBufferShareTheirIdentifierAndCopyMemos) {
  Source src({ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"m", NA_IT_MEMOTEXTE, 8)});
  // One error object serves the value and the memo holder and is released last, after everything
  // that holds it.
  CNAError* pclError = new CNAError;
  pclError->AddRef();
  CNAZBRecord tpl;
  ASSERT_EQ(tpl.bInit(src.p, INIT_ZEROED), 1);
  auto* pclValue = new CNARecordValue(pclError);
  pclValue->AddRef();
  // The value takes its own copy of the template buffer's layout and bytes.
  ASSERT_EQ(pclValue->bCopyNAZBRecord(&tpl), 1);
  auto* pclId = new CountedId;
  pclId->dwAddRef();
  // Sharing adds one reference: the test's own plus the value's give 2.
  ASSERT_EQ(pclValue->bShareRecordID(pclId), 1);
  EXPECT_EQ(pclId->nGetRefCount(), 2);
  auto* pclMemo = new CNAConvertVariant(pclError, nullptr);
  pclMemo->AddRef();
  pclMemo->InitTypeVariantAny(VX_PSTRW, 0);
  pclMemo->bSetValue(L"memo text", static_cast<unsigned int>(-1));
  // The holder goes into memo slot 0 by reference (count 2), not as a copy.
  ASSERT_EQ(pclValue->bShareMemoValue(0, pclMemo), 1);
  EXPECT_EQ(pclMemo->nGetRefCount(), 2);
  pclValue->SetState(kRecordValueDeleted);

  // COPY_ALL carries the buffer, the identifier, the memos and the state; the identifier count
  // rising to 3 shows the clone shares it, while its memo holder is a new object.
  CNARecordValueBase* pclClone = pclValue->pclGetClone(COPY_ALL);
  ASSERT_NE(pclClone, nullptr);
  pclClone->AddRef();
  // With 1 the comparison includes memo contents; the checks below show that with 0 a changed memo
  // text is ignored.
  EXPECT_TRUE(pclClone->bEquals(pclValue, 1));
  EXPECT_EQ(pclClone->pclGetRecordIdNoRef(), pclId);
  EXPECT_EQ(pclId->nGetRefCount(), 3);
  EXPECT_NE(pclClone->pclGetMemoValueNoRef(0), pclMemo) << "memo holders are cloned";
  EXPECT_EQ(pclClone->nGetState(), kRecordValueDeleted);

  // A copy into a value that shares a holder keeps sharing it.
  pclMemo->bSetValue(L"changed", static_cast<unsigned int>(-1));
  EXPECT_FALSE(pclClone->bEquals(pclValue, 1));
  EXPECT_TRUE(pclClone->bEquals(pclValue, 0));
  // Copying the clone back keeps the value's own holder in slot 0 and overwrites its text with the
  // clone's "memo text", so the two compare equal again.
  ASSERT_EQ(pclValue->bCopyRecordValue(pclClone, COPY_ALL), 1);
  EXPECT_EQ(pclValue->pclGetMemoValueNoRef(0), pclMemo);
  EXPECT_TRUE(pclClone->bEquals(pclValue, 1));

  pclClone->nRelease();
  pclValue->nRelease();
  // With both values released each object is back to the test's single reference, so each value
  // held exactly one.
  EXPECT_EQ(pclId->nGetRefCount(), 1);
  EXPECT_EQ(pclMemo->nGetRefCount(), 1);
  pclId->dwRelease();
  pclMemo->nRelease();
  pclError->nRelease();
}

TEST_F(RecordBufferTest, TheStatementHandsItsCurrentRowsCellsToValueHolders) {
  CNAError* pclError = new CNAError;
  pclError->AddRef();
  // The statement has no connection description; only the value-fetching path is exercised.
  auto* pclStatement = new CNAStatement(static_cast<CNAConnectionDescription*>(nullptr), pclError);
  pclStatement->AddRef();
  auto* pclHolder = new CNAConvertVariant(pclError, nullptr);
  pclHolder->AddRef();
  pclHolder->InitTypeVariantAny(VX_I4, 0);

  // Without a back-end statement there is no row, and the error object records the
  // no-current-record code.
  EXPECT_EQ(pclStatement->bGetSQLColumnValue(pclHolder, 0), 0) << "no back-end statement";
  EXPECT_EQ(pclError->nGetUserErrorCode(), kNAErrNoCurrentRecord);
  auto* pclBackEnd = new kqtest::FakeStatementSQL(pclError);
  pclStatement->SetStatementSQLForTest(pclBackEnd);
  // The error is reset so the next check sees only the code that call sets.
  pclError->Reset();
  EXPECT_EQ(pclStatement->bGetSQLColumnValue(pclHolder, 0), 0) << "no current row";
  EXPECT_EQ(pclError->nGetUserErrorCode(), kNAErrNoCurrentRecord);
  // The fake row has three columns: a number, a NULL and a text that is not a number.
  pclBackEnd->SetRow({"42", std::nullopt, "4x2"});
  // The holder is typed VX_I4, so column 0's "42" is converted into it.
  ASSERT_EQ(pclStatement->bGetSQLColumnValue(pclHolder, 0), 1);
  CAny v;
  pclHolder->bGetValue(&v);
  EXPECT_EQ(AsText(v), L"42");
  // A NULL column succeeds and leaves the holder NULL rather than failing.
  ASSERT_EQ(pclStatement->bGetSQLColumnValue(pclHolder, 1), 1);
  EXPECT_TRUE(pclHolder->bIsNull());
  // "4x2" cannot become an I4, so the call fails with the conversion's code.
  EXPECT_EQ(pclStatement->bGetSQLColumnValue(pclHolder, 2), 0) << "no number";
  EXPECT_EQ(pclError->nGetUserErrorCode(), 53u);
  // Column 3 is past the three columns of the row.
  EXPECT_EQ(pclStatement->bGetSQLColumnValue(pclHolder, 3), 0) << "no such column";
  EXPECT_EQ(pclError->nGetUserErrorCode(), kNAErrNoSuchColumn);

  pclHolder->nRelease();
  pclStatement->nRelease();
  pclError->nRelease();
}


// ---------------------------------------------------------------------------
// The boundary: slots and fields the server reads.

// The slot of a virtual member function pointer (Itanium ABI: 1 + the slot's
// byte offset); -1 when it is not virtual.
template <class PMF>
int SlotOf(PMF pmf) {
  // Under the Itanium ABI a member function pointer is two words: the function address or the
  // table offset, then the adjustment of this.
  static_assert(sizeof(PMF) == 2 * sizeof(uintptr_t), "Itanium member-function pointer");
  uintptr_t words[2];
  std::memcpy(words, &pmf, sizeof words);
  // An even first word is a plain function address, so the member is not virtual.
  if ((words[0] & 1) == 0) return -1;
  // A virtual member's first word is its byte offset in the table plus one; with four-byte
  // pointers, 17 gives (17 - 1) / 4 = slot 4.
  return static_cast<int>((words[0] - 1) / sizeof(void*));
}

TEST(RecordBufferBoundary, EveryOperationSitsInItsSlot) {
  using B = CNAZBRecordBase;
  using R = CNAZBRecord;
  struct Case {
    const char* name;
    int expected;
    int base;
    int record;
  };
  // Overloaded members need a static_cast to pick the overload whose slot is taken; slots 0 and 1
  // belong to the destructors, so the first operation sits in slot 2.
  const Case cases[] = {
      {"vpclGetClone", 2, SlotOf(&B::vpclGetClone), SlotOf(&R::vpclGetClone)},
      {"vSetValues", 3, SlotOf(&B::vSetValues), SlotOf(&R::vSetValues)},
      {"vpbyGetItemValue", 4,
       SlotOf(static_cast<unsigned char* (B::*)(INAItemDescription*, int)>(&B::vpbyGetItemValue)),
       SlotOf(static_cast<unsigned char* (R::*)(INAItemDescription*, int)>(&R::vpbyGetItemValue))},
      {"vpbyGetItemValue const", 5,
       SlotOf(static_cast<const unsigned char* (B::*)(INAItemDescription*, int) const>(
           &B::vpbyGetItemValue)),
       SlotOf(static_cast<const unsigned char* (R::*)(INAItemDescription*, int) const>(
           &R::vpbyGetItemValue))},
      {"vSetItemValue bytes", 6,
       SlotOf(static_cast<void (B::*)(INAItemDescription*, const unsigned char*, unsigned int, int)>(
           &B::vSetItemValue)),
       SlotOf(static_cast<void (R::*)(INAItemDescription*, const unsigned char*, unsigned int, int)>(
           &R::vSetItemValue))},
      {"vSetItemValue value", 7,
       SlotOf(static_cast<int (B::*)(INAItemDescription*, const CAny*, int)>(&B::vSetItemValue)),
       SlotOf(static_cast<int (R::*)(INAItemDescription*, const CAny*, int)>(&R::vSetItemValue))},
      {"vGetItemValue value", 8,
       SlotOf(static_cast<void (B::*)(CAny*, INAItemDescription*, int) const>(&B::vGetItemValue)),
       SlotOf(static_cast<void (R::*)(CAny*, INAItemDescription*, int) const>(&R::vGetItemValue))},
      {"vGetItemValue bytes", 9,
       SlotOf(static_cast<void (B::*)(unsigned char*, INAItemDescription*, int) const>(
           &B::vGetItemValue)),
       SlotOf(static_cast<void (R::*)(unsigned char*, INAItemDescription*, int) const>(
           &R::vGetItemValue))},
      {"vSetItemValueDefined", 10, SlotOf(&B::vSetItemValueDefined),
       SlotOf(&R::vSetItemValueDefined)},
      {"vbItemValueDefined", 11, SlotOf(&B::vbItemValueDefined), SlotOf(&R::vbItemValueDefined)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The base's slot must be the fixed number, and the implementation must override in that same
    // slot rather than add a new one.
    EXPECT_EQ(k.base, k.expected);
    EXPECT_EQ(k.record, k.expected) << "the implementation adds no slot before it";
  }
  // Slots 0 and 1 are the destructors: the table has exactly these twelve.
  EXPECT_EQ(kCNAZBRecordSlotCount, 12);
}

TEST_F(RecordBufferTest, TheFieldsSitWhereTheServerReadsThem) {
  std::vector<StandInItemDecl> items;
  for (int i = 0; i < 9; ++i) items.push_back(ItemDecl((L"i" + std::to_wstring(i)).c_str(), NA_IT_I4, 4));
  Source src(items);
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  // The object is read word by word, as another module compiled against the same layout would read
  // it.
  const unsigned char* pObject = reinterpret_cast<const unsigned char*>(&buffer);
  auto Word = [&](size_t nAt) {
    uintptr_t w;
    std::memcpy(&w, pObject + nAt * sizeof(void*), sizeof w);
    return w;
  };
  // Every field below is one pointer-sized word only because ints and pointers are both four bytes
  // on i386.
  static_assert(sizeof(int) == sizeof(void*), "32-bit fields and pointers alike on i386");
  // Seven words: word 0, unchecked, is where the Itanium ABI puts the table pointer, then six
  // fields.
  EXPECT_EQ(sizeof(CNAZBRecord), 7 * sizeof(void*));
  EXPECT_EQ(static_cast<int>(Word(1)), buffer.nGetBufferLength());
  EXPECT_EQ(Word(2), reinterpret_cast<uintptr_t>(buffer.pbyGetBuffer()));
  // Word 3 holds the item count, 9, and word 5 the flag field size, (9-1)/8+1 = 2.
  EXPECT_EQ(static_cast<int>(Word(3)), 9);
  EXPECT_EQ(Word(4), reinterpret_cast<uintptr_t>(buffer.pbyGetValues()));
  EXPECT_EQ(static_cast<int>(Word(5)), 2);
  EXPECT_EQ(Word(6), reinterpret_cast<uintptr_t>(buffer.pbyGetNullValuesFlags()));
  // The flag field opens the buffer, so its pointer and the buffer's are the same.
  EXPECT_EQ(buffer.pbyGetNullValuesFlags(), buffer.pbyGetBuffer());
}

// ---------------------------------------------------------------------------
// Raw stores

// A source of exactly its bytes on the heap: a read past its end is caught
// by the sanitizer.
std::vector<unsigned char> Bytes(const void* p, size_t n) {
  // The copy holds exactly n bytes, with no terminator or spare room, so the sanitizer reports any
  // read past the source's end.
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

std::vector<unsigned char> Wide(const wchar_t* psz) {
  // The terminator is left out: only the characters' bytes, four per wchar_t here.
  return Bytes(psz, std::wcslen(psz) * sizeof(wchar_t));
}

TEST_F(RecordBufferTest, RawStoresTakeWhatTheSourceAndTheSlotBothHoldAndZeroTheRest) {
  struct Case {
    const char* name;
    int type;
    int size;
    std::vector<unsigned char> source;
    std::vector<unsigned char> expected;
  };
  const std::vector<unsigned char> twenty = Bytes("ABCDEFGHIJKLMNOPQRST", 20);
  // 0xFFFF and a lone 0xD800 are each kept as one unit, giving FF FF 00 D8 and then 'a'.
  static const wchar_t kPlaneTop[] = {static_cast<wchar_t>(0xFFFF), static_cast<wchar_t>(0xD800),
                                      L'a'};
  // 0x110000 lies past the last code point and -1 is negative as a wchar_t here; each is stored as
  // '?'.
  static const wchar_t kNoCharacter[] = {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)};
  // Worked cases: twenty binary bytes in a ten-byte slot keep eight behind the length 8; "ab" plus
  // a pair needs eight bytes, so a slot of six or seven keeps only a and b, the pair dropped
  // whole; in a memo the whole source goes in and the eight-byte present mark then covers its
  // start, leaving "IJ" or the units of e and f.
  const Case cases[] = {
      {"text longer than its slot", NA_IT_TEXTE, 10, Bytes("ABCDEFGHIJKLMNO", 15),
       Bytes("ABCDEFGHI\0", 10)},
      {"short text", NA_IT_TEXTE, 10, Bytes("abc", 3), Bytes("abc\0\0\0\0\0\0\0", 10)},
      {"text with a zero inside", NA_IT_TEXTE, 6, Bytes("ab\0cd", 5), Bytes("ab\0\0\0\0", 6)},
      {"time text", NA_IT_HEURE, 10, Bytes("134507089", 9), Bytes("134507089\0", 10)},
      {"binary longer than its slot", NA_IT_BINAIRE, 10, twenty, Bytes("\x08\0ABCDEFGH", 10)},
      {"short binary", NA_IT_BINAIRE, 10, Bytes("xyz", 3), Bytes("\x03\0xyz\0\0\0\0\0", 10)},
      {"empty binary", NA_IT_BINAIRE, 6, {}, Bytes("\0\0\0\0\0\0", 6)},
      {"Unicode that fits", NA_IT_UNICODE, 8, Wide(L"ab"), Bytes("a\0b\0\0\0\0\0", 8)},
      {"Unicode pair at the slot's end", NA_IT_UNICODE, 8, Wide(L"ab\U0001F600"),
       Bytes("a\0b\0\x3D\xD8\x00\xDE", 8)},
      {"Unicode pair one unit past the slot", NA_IT_UNICODE, 6, Wide(L"ab\U0001F600"),
       Bytes("a\0b\0\0\0", 6)},
      {"Unicode pair in an odd slot", NA_IT_UNICODE, 7, Wide(L"ab\U0001F600"),
       Bytes("a\0b\0\0\0\0", 7)},
      {"Unicode cut at the slot", NA_IT_UNICODE, 4, Wide(L"abc"), Bytes("a\0b\0", 4)},
      {"Unicode at the top of the first plane and a lone surrogate", NA_IT_UNICODE, 6,
       Bytes(kPlaneTop, sizeof kPlaneTop),
       Bytes("\xFF\xFF\x00\xD8" "a\0", 6)},
      {"Unicode past the last character and negative, each as a question mark", NA_IT_UNICODE, 4,
       Bytes(kNoCharacter, sizeof kNoCharacter),
       Bytes("?\0?\0", 4)},
      {"integer from one byte", NA_IT_I4, 4, Bytes("\x01", 1), Bytes("\x01\0\0\0", 4)},
      {"integer from more than its size", NA_IT_I4, 4, Bytes("\x01\x02\x03\x04\x05", 5),
       Bytes("\x01\x02\x03\x04", 4)},
      // A memo's slot starts with its mark: present, eight zero bytes over
      // what was put.
      {"bytes into a text memo", NA_IT_MEMOTEXTE, 10, Bytes("ABCDEFGHIJ", 10),
       Bytes("\0\0\0\0\0\0\0\0IJ", 10)},
      {"wide text into a Unicode memo", NA_IT_MEMOUNICODE, 12, Wide(L"abcdef"),
       Bytes("\0\0\0\0\0\0\0\0e\0f\0", 12)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The item last in the record: a read or write past its slot leaves the
    // block.
    Source src({ItemDecl(L"before", NA_IT_I2, 2), ItemDecl(L"it", k.type, k.size)});
    CNAZBRecord buffer;
    ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
    // A former value fills the slot: nothing of it may stay behind.
    std::memset(buffer.pbyGetItemValue(src.Item(1)), 0x5A, static_cast<size_t>(k.size));
    // An empty source is passed as a null pointer with length 0.
    buffer.SetItemValue(src.Item(1), k.source.empty() ? nullptr : k.source.data(),
                        static_cast<unsigned int>(k.source.size()));
    // Guards the table itself: each expected image must be exactly one slot long.
    ASSERT_EQ(k.expected.size(), static_cast<size_t>(k.size));
    EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(1)), k.expected.size()), k.expected);
    EXPECT_TRUE(buffer.bItemValueDefined(src.Item(1)));
  }
}

TEST_F(RecordBufferTest, AWideTextGoesInAsItsUnitsWhereverItsPairsAndTheSlotsEndFall) {
  // Texts of every length up to a dozen characters, with a character past
  // the first plane at each place or nowhere, into slots of every size up
  // to 28 bytes: the slot holds the units of the characters up to the last
  // one that fits whole, then zeros. The first-plane characters include the
  // plane's top and the surrogates' range, whose units have their top bit
  // set.
  const auto Units = [](wchar_t c) {
    // A code point below 0x10000 is one unit; above it, 0x1F600 minus 0x10000 is 0xF600, whose top
    // ten bits (0x3D) give 0xD83D and low ten bits (0x200) give 0xDE00.
    const auto dw = static_cast<uint32_t>(c);
    if (dw < 0x10000) return std::vector<uint16_t>{static_cast<uint16_t>(dw)};
    return std::vector<uint16_t>{static_cast<uint16_t>(0xD800 + ((dw - 0x10000) >> 10)),
                                 static_cast<uint16_t>(0xDC00 + ((dw - 0x10000) & 0x3FF))};
  };
  // Sizes 1 to 28 cover odd slots, slots too small for a single unit, and slots that end inside a
  // pair.
  for (int nSlot = 1; nSlot <= 28; ++nSlot) {
    // The item last in the record: a write past its slot leaves the block.
    Source src({ItemDecl(L"before", NA_IT_I2, 2), ItemDecl(L"it", NA_IT_UNICODE, nSlot)});
    CNAZBRecord buffer;
    ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
    for (int nChars = 1; nChars <= 12; ++nChars) {
      // nPair -1 means no character past the first plane; otherwise character nPair is replaced by
      // one.
      for (int nPair = -1; nPair < nChars; ++nPair) {
        std::vector<wchar_t> text;
        for (int i = 0; i < nChars; ++i) {
          // Other positions cycle through a letter, a unit with its top bit set, the plane's top
          // 0xFFFF and a lone low surrogate, each one unit.
          const wchar_t aPlane[] = {static_cast<wchar_t>(L'a' + i), static_cast<wchar_t>(0x8000 + i),
                                    static_cast<wchar_t>(0xFFFF), static_cast<wchar_t>(0xDC00 + i)};
          text.push_back(i == nPair ? static_cast<wchar_t>(0x1F600 + i) : aPlane[i % 4]);
        }
        std::vector<unsigned char> expected;
        for (wchar_t c : text) {
          const std::vector<uint16_t> units = Units(c);
          // Only whole units fit, so a slot of 7 gives 6 bytes; the model stops at the first
          // character that does not fit and tries none after it, so with a slot of 6, "ab" and a
          // pair keep only a and b.
          if (expected.size() + 2 * units.size() > static_cast<size_t>(nSlot / 2 * 2)) break;
          for (uint16_t w : units) {
            expected.push_back(static_cast<unsigned char>(w & 0xFF));
            expected.push_back(static_cast<unsigned char>(w >> 8));
          }
        }
        // The rest of the slot, the odd last byte included, must be zero.
        expected.resize(static_cast<size_t>(nSlot), 0);
        SCOPED_TRACE(::testing::Message() << nChars << " characters, the pair at " << nPair
                                          << ", a slot of " << nSlot);
        // The slot is refilled before each store so a later, shorter text cannot pass on bytes an
        // earlier one left.
        std::memset(buffer.pbyGetItemValue(src.Item(1)), 0x5A, static_cast<size_t>(nSlot));
        const std::vector<unsigned char> source = Bytes(text.data(), text.size() * sizeof(wchar_t));
        buffer.SetItemValue(src.Item(1), source.data(), static_cast<unsigned int>(source.size()));
        ASSERT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(1)), static_cast<size_t>(nSlot)), expected);
        EXPECT_TRUE(buffer.bItemValueDefined(src.Item(1)));
      }
    }
  }
}

TEST_F(RecordBufferTest, ANonBmpCharacterAtTheSlotsEndComesBackWhole) {
  // The one-byte text between the two Unicode items puts v's slot at an odd offset in the values,
  // so reading its units cannot rely on two-byte alignment.
  Source src({ItemDecl(L"u", NA_IT_UNICODE, 8), ItemDecl(L"odd", NA_IT_TEXTE, 1), ItemDecl(L"v", NA_IT_UNICODE, 8)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  // Each eight-byte slot holds a, b and the surrogate pair exactly, with no terminator.
  for (int i : {0, 2}) {  // the second slot starts at an odd offset
    const std::vector<unsigned char> in = Wide(L"ab\U0001F600");
    buffer.SetItemValue(src.Item(i), in.data(), static_cast<unsigned int>(in.size()));
    CAny v;
    buffer.GetItemValue(&v, src.Item(i));
    // A Unicode item reads back as a VX_DSTRW value, the pair joined again into one character.
    EXPECT_EQ(v.nGetTypeCode(), VX_DSTRW);
    EXPECT_EQ(AsText(v), L"ab\U0001F600") << i;
  }
}

TEST_F(RecordBufferTest, AnEightBitTextFillingItsSlotIsReadNoFurther) {
  Source src({ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"t", NA_IT_TEXTE, 6)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  // No terminator anywhere: the slot ends the block.
  unsigned char aby[10];
  std::memset(aby, 'x', sizeof aby);
  // Ten 'x' bytes fill the four-byte number and the six-byte text, which ends the block; the read
  // must stop at the slot's end.
  buffer.SetValues(aby, sizeof aby);
  CAny v;
  buffer.GetItemValue(&v, src.Item(1));
  EXPECT_EQ(AsText(v), L"xxxxxx");
}

TEST_F(RecordBufferTest, MemoMarksAreEightBytesWhateverTheMemosType) {
  // Each of the three memo types uses the same eight-byte mark, whatever its slot holds otherwise.
  for (int type : {NA_IT_MEMOTEXTE, NA_IT_MEMOBINAIRE, NA_IT_MEMOUNICODE}) {
    Source src({ItemDecl(L"m", type, 8)});
    CNAZBRecord buffer;
    ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
    buffer.SetItemValueDefined(src.Item(0), 0);
    EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(0)), 8), Bytes("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8))
        << type;
    EXPECT_FALSE(buffer.bItemValueDefined(src.Item(0)));
    buffer.SetItemValueDefined(src.Item(0), 1);
    EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(0)), 8), Bytes("\0\0\0\0\0\0\0\0", 8)) << type;
    EXPECT_TRUE(buffer.bItemValueDefined(src.Item(0)));
  }
}

TEST_F(RecordBufferTest, ATableOfMarksSetsTheGivenBitsAndClearsTheNullOnes) {
  Source src({ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"m", NA_IT_MEMOTEXTE, 8), ItemDecl(L"c", NA_IT_I2, 2)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  // Fourteen bytes are the 4 + 8 + 2 of the three slots, all set to 0x11.
  unsigned char aby[14];
  std::memset(aby, 0x11, sizeof aby);
  buffer.SetValues(aby, sizeof aby);
  INAItemDescription* const items[] = {src.Item(0), src.Item(1), src.Item(2)};
  const int physical[] = {0, 1, 2};
  const int defined[] = {0, 0, 1};
  // Entry i marks items[i], at physical index physical[i], as defined[i]: here the first two
  // become NULL and the third present.
  buffer.SetTabItemValueDefined(items, 3, physical, defined);
  // The three items own the top three bits of the first byte, 0xE0; only the third is set, giving
  // 0x20.
  EXPECT_EQ(buffer.pbyGetNullValuesFlags()[0] & 0xE0, 0x20);
  // A plain item set to NULL is zeroed, a memo gets the 0xFF mark, and a present item keeps the
  // bytes it had.
  EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(0)), 4), Bytes("\0\0\0\0", 4));
  EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(1)), 8), Bytes("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(2)), 2), Bytes("\x11\x11", 2)) << "present keeps its bytes";
}

// ---------------------------------------------------------------------------
// Language values

TEST_F(RecordBufferTest, ADateTimeGivesATimeItemItsTimeOfDay) {
  Source src({ItemDecl(L"h", NA_IT_HEURE, 10)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  CDateTime clDate;
  // The time of day is 13:45:07.089, which the item stores as the text "134507089" (hours,
  // minutes, seconds, milliseconds) and a terminator.
  clDate.Set(2024, 2, 29, 13, 45, 7, 89);
  CAny v;
  v.SetDATETIME(clDate);
  ASSERT_EQ(buffer.SetItemValue(src.Item(0), &v), 1);
  EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(0)), 10), Bytes("134507089\0", 10));
  EXPECT_TRUE(buffer.bItemValueDefined(src.Item(0)));
  // And a time text cast for the item becomes a date-time of that time.
  CAny t;
  t.__SetType(VX_PSTRA, 0);
  t.SetValueByte("134507089", 9);
  // The static cast reads the item's time text back into a date-time value; 0 is success here.
  ASSERT_EQ(CNAZBRecord::nCastTo(&t, VX_DATETIME, src.Item(0)), 0);
  ASSERT_EQ(t.nGetTypeCode(), VX_DATETIME);
  CDateTimeBase clBack;
  // The date-time's bytes are copied into its base type to compare the millisecond field.
  std::memcpy(&clBack, t.pbyGetValeur(), sizeof clBack);
  EXPECT_EQ(clBack.dwGetMilli(), clDate.dwGetMilli());
}

TEST_F(RecordBufferTest, ADecimalIsStoredAtTheItemsPrecisionAndScale) {
  // DECIMAL(7,2) in the 4 bytes of seven digits: the coefficient at scale 2,
  // two's complement, least significant byte first.
  StandInItemDecl d = ItemDecl(L"d", NA_IT_DECIMAL, 4);
  // Five integer digits and two decimals make the DECIMAL(7,2) of the comment above.
  d.integerDigits = 5;
  d.decimalDigits = 2;
  Source src({d});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  CAny v;
  v.__SetType(VX_PSTRW, 0);
  v.SetValueByte(L"-123.456", 8 * sizeof(wchar_t));
  ASSERT_LT(v.__nCastTo(VX_DECIMAL, nullptr, 1), 100);
  // -123.456 rounds at scale 2 to -123.46, whose coefficient -12346 is stored in the four bytes.
  ASSERT_EQ(buffer.SetItemValue(src.Item(0), &v), 1);
  // -12346 = 0xFFFFCFC6.
  EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(0)), 4), Bytes("\xC6\xCF\xFF\xFF", 4));
  // The caller's value is not changed by the conversion the store makes.
  EXPECT_EQ(AsText(v), L"-123.456") << "the caller's value is not touched";
  CAny back;
  buffer.GetItemValue(&back, src.Item(0));
  EXPECT_EQ(back.nGetTypeCode(), VX_DECIMAL);
  EXPECT_EQ(AsText(back), L"-123.46");
  // Six integer digits do not fit DECIMAL(7,2), nor does 99999.995 once
  // rounded: refused, the slot kept as it was.
  for (const wchar_t* psz : {L"-123456", L"99999.995"}) {
    SCOPED_TRACE(Utf8(psz));
    CAny wide;
    wide.__SetType(VX_PSTRW, 0);
    wide.SetValueByte(psz, static_cast<unsigned int>(std::wcslen(psz) * sizeof(wchar_t)));
    ASSERT_LT(wide.__nCastTo(VX_DECIMAL, nullptr, 1), 100);
    EXPECT_EQ(buffer.SetItemValue(src.Item(0), &wide), 0);
    // The earlier -12346 is still in the slot after each refusal.
    EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(0)), 4), Bytes("\xC6\xCF\xFF\xFF", 4));
  }
}

TEST_F(RecordBufferTest, ADecimalInASlotOfItsDigitsKeepsItsSign) {
  // Slots of 1, 2 and 5 bytes (shorter than the 16 bytes of a decimal of
  // 38 digits): values read back whole, negative ones included.
  struct Case {
    int nInteger, nDecimals;
    unsigned int nSlot;
    const wchar_t* psz;
    const wchar_t* pszBack;
  };
  // Each coefficient fits its slot as a signed integer: -0.9 is -9 in one byte, -99.99 is -9999 in
  // two, and 999999.9999 is 9999999999 in five, below 2^39 = 549755813888.
  const Case cases[] = {
      {1, 1, 1, L"-0.9", L"-0.9"},       {1, 1, 1, L"0.9", L"0.9"},
      {2, 2, 2, L"-99.99", L"-99.99"},   {2, 2, 2, L"-0.01", L"-0.01"},
      {6, 4, 5, L"-0.0005", L"-0.0005"}, {6, 4, 5, L"-12345.6789", L"-12345.6789"},
      {6, 4, 5, L"0.0005", L"0.0005"},   {6, 4, 5, L"999999.9999", L"999999.9999"},
      {6, 4, 5, L"-1", L"-1.0000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.psz));
    StandInItemDecl d = ItemDecl(L"d", NA_IT_DECIMAL, static_cast<int>(c.nSlot));
    d.integerDigits = c.nInteger;
    d.decimalDigits = c.nDecimals;
    Source src({d});
    CNAZBRecord buffer;
    ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
    CAny v;
    v.__SetType(VX_PSTRW, 0);
    v.SetValueByte(c.psz, static_cast<unsigned int>(std::wcslen(c.psz) * sizeof(wchar_t)));
    ASSERT_LT(v.__nCastTo(VX_DECIMAL, nullptr, 1), 100);
    ASSERT_EQ(buffer.SetItemValue(src.Item(0), &v), 1);
    CAny back;
    buffer.GetItemValue(&back, src.Item(0));
    EXPECT_EQ(AsText(back), c.pszBack);
  }
}

// ---------------------------------------------------------------------------
// Whole buffers

TEST_F(RecordBufferTest, ACopyFromAShorterBufferNeverReadsPastIt) {
  Source small({ItemDecl(L"a", NA_IT_I4, 4)});
  Source big({ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"b", NA_IT_TEXTE, 12)});
  CNAZBRecord shortOne;
  CNAZBRecord longOne;
  ASSERT_EQ(shortOne.bInit(small.p, INIT_ZEROED), 1);
  ASSERT_EQ(longOne.bInit(big.p, INIT_ZEROED), 1);
  // The short buffer is five bytes, one flag byte and four value bytes; the long one is one flag
  // byte and sixteen value bytes.
  unsigned char aby[4] = {1, 2, 3, 4};
  shortOne.SetValues(aby, 4);
  longOne.SetValues(reinterpret_cast<const unsigned char*>("zzzzzzzzzzzzzzzz"), 16);
  // Only the short buffer's five bytes are copied: its flag byte 0xFF and its values.
  longOne.Copy(&shortOne);
  EXPECT_EQ(Bytes(longOne.pbyGetBuffer(), 5), Bytes("\xFF\x01\x02\x03\x04", 5));
  // The twelve bytes of b, beyond what the source holds, are zeroed rather than left as 'z'.
  EXPECT_EQ(Bytes(longOne.pbyGetItemValue(big.Item(1)), 12), std::vector<unsigned char>(12, 0));
}

TEST_F(RecordBufferTest, TheSerialisedFormComesBackAsAnEqualBuffer) {
  for (int nItems : {0, 8, 9}) {
    SCOPED_TRACE(nItems);
    std::vector<StandInItemDecl> items;
    for (int i = 0; i < nItems; ++i) items.push_back(ItemDecl((L"i" + std::to_wstring(i)).c_str(), NA_IT_I2, 2));
    Source src(items);
    CNAZBRecord buffer;
    ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
    // Only even items get a value, so the flag field mixes set and clear bits, across two bytes
    // when there are nine items.
    for (int i = 0; i < nItems; i += 2) {
      const unsigned char v[2] = {static_cast<unsigned char>(i), 0x7F};
      buffer.SetItemValue(src.Item(i), v, 2);
    }
    const int n = buffer.nGetBufferLength();
    // The form is the buffer behind a twelve-byte header of three four-byte counters: the length,
    // the item count and the flag field size.
    ASSERT_EQ(buffer.nGetSerializeSize(), n + 12);
    EXPECT_EQ(buffer.nGetSerializeValuesOffset(), buffer.nGetFlagFieldSize() + 12);
    std::vector<unsigned char> form(static_cast<size_t>(n + 12));
    // A target one byte short of the form is refused.
    EXPECT_EQ(buffer.Serialize(form.data(), n + 11), 0) << "too small";
    ASSERT_EQ(buffer.Serialize(form.data(), n + 12), 1);
    CNAZBRecord back;
    // A buffer never initialised takes its layout from the form and returns where its values
    // begin.
    unsigned char* pValues = back.Deserialize(form.data(), n + 12);
    ASSERT_NE(pValues, nullptr);
    EXPECT_EQ(pValues, back.pbyGetValues());
    EXPECT_TRUE(back.bEquals(&buffer));
    EXPECT_EQ(back.nGetPhysicalItemCount(), nItems);
    if (nItems > 0) {
      // In the form the values follow the header and the flag field.
      EXPECT_EQ(std::memcmp(form.data() + back.nGetSerializeValuesOffset(), buffer.pbyGetValues(), 2), 0);
    }
  }
}

TEST_F(RecordBufferTest, DisagreeingCountersAreRefusedAndNothingIsReadPastTheForm) {
  Source src({ItemDecl(L"a", NA_IT_I4, 4), ItemDecl(L"b", NA_IT_I2, 2)});
  CNAZBRecord buffer;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  buffer.SetItemValue(src.Item(1), reinterpret_cast<const unsigned char*>("\x05\x06"), 2);
  // The good form is 19 bytes: the header, then 7 bytes of buffer (1 flag byte, 4 and 2 value
  // bytes).
  std::vector<unsigned char> good(static_cast<size_t>(buffer.nGetSerializeSize()));
  ASSERT_EQ(buffer.Serialize(good.data(), static_cast<int>(good.size())), 1);
  struct Case {
    const char* name;
    int length;
    int physical;
    int flags;
    int cut;  // bytes taken off the end of the form
  };
  // Each case breaks one rule: length 8 with 7 bytes of buffer present; 9 items needing two flag
  // bytes but given one; length 0 while the flag byte lies past it; cutting 9 bytes leaves 10,
  // less than the 12-byte header.
  const Case cases[] = {
      {"length past the form", 8, 2, 1, 0},
      {"form cut short", 7, 2, 1, 1},
      {"negative length", -1, 2, 1, 0},
      {"negative item count", 7, -2, 1, 0},
      {"bit field too small for the items", 7, 9, 1, 0},
      {"bit field for no items", 7, 0, 1, 0},
      {"bit field past the length", 0, 2, 1, 7},
      {"counters cut", 7, 2, 1, 9},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<unsigned char> form = good;
    // Writes a counter's four bytes least significant first, as the form holds them.
    auto Put = [&](size_t at, int v) {
      for (int i = 0; i < 4; ++i) form[at + i] = static_cast<unsigned char>(static_cast<unsigned int>(v) >> (8 * i));
    };
    Put(0, k.length);
    Put(4, k.physical);
    Put(8, k.flags);
    // Exactly the bytes offered, on the heap.
    std::vector<unsigned char> offered(form.begin(), form.end() - k.cut);
    CNAZBRecord target;
    ASSERT_EQ(target.bInit(src.p, INIT_ZEROED), 1);
    // A clone taken before the attempt proves a refused form leaves the target's bytes and layout
    // unchanged.
    CNAZBRecord* pclBefore = target.pclGetClone();
    ASSERT_NE(pclBefore, nullptr);
    EXPECT_EQ(target.Deserialize(offered.data(), static_cast<int>(offered.size())), nullptr);
    EXPECT_TRUE(target.bEquals(pclBefore)) << "left as it was";
    EXPECT_EQ(target.nGetPhysicalItemCount(), 2);
    delete pclBefore;
  }
  // A buffer never initialised accepts the good form and then equals the source.
  CNAZBRecord target;
  EXPECT_NE(target.Deserialize(good.data(), static_cast<int>(good.size())), nullptr) << "the good form";
  EXPECT_TRUE(target.bEquals(&buffer));
}

TEST_F(RecordBufferTest, StoresReadsMarksAndCopiesCallNoAllocator) {
  Source src({ItemDecl(L"t", NA_IT_TEXTE, 12), ItemDecl(L"b", NA_IT_BINAIRE, 10), ItemDecl(L"u", NA_IT_UNICODE, 9),
              ItemDecl(L"n", NA_IT_I4, 4), ItemDecl(L"m", NA_IT_MEMOTEXTE, 8), ItemDecl(L"r", NA_IT_R8, 8),
              ItemDecl(L"x", NA_IT_UNICODE, 2000)});
  CNAZBRecord buffer;
  CNAZBRecord other;
  ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
  ASSERT_EQ(other.bInit(src.p, INIT_ZEROED), 1);
  std::vector<unsigned char> form(static_cast<size_t>(buffer.nGetSerializeSize()));
  // Six characters, one of them past the first plane, as 24 bytes of four-byte wchar_t.
  const std::vector<unsigned char> wide = Wide(L"\u00e9t\U0001F600\u00e9t\u00e9");
  std::vector<unsigned char> longWide;
  // The first four bytes are the single character é, so this is 990 é characters, 1980 bytes of
  // UTF-16 in the 2000-byte slot.
  for (int i = 0; i < 990; ++i) longWide.insert(longWide.end(), wide.begin(), wide.begin() + 4);
  // Two thousand bytes hold the largest slot, the 2000-byte Unicode item.
  unsigned char out[2000];
  CAny n;
  n.SetI4(41);
  CAny r;
  r.SetR8(0.5);
  CAny back;
  back.SetI4(0);
  // The count starts here, after every buffer, value and byte vector the rounds use has been
  // allocated.
  HeapCallCount count;
  for (int round = 0; round < 50; ++round) {
    buffer.SetItemValue(src.Item(0), reinterpret_cast<const unsigned char*>("some text"), 9);
    buffer.SetItemValue(src.Item(1), reinterpret_cast<const unsigned char*>("bytes"), 5);
    buffer.SetItemValue(src.Item(2), wide.data(), static_cast<unsigned int>(wide.size()));
    buffer.SetItemValue(src.Item(6), longWide.data(), static_cast<unsigned int>(longWide.size()));
    buffer.SetItemValue(src.Item(3), &n);
    buffer.SetItemValue(src.Item(5), &r);
    // The memo alternates between NULL and present from round to round.
    buffer.SetItemValueDefined(src.Item(4), round % 2);
    buffer.SetItemValueDefined(src.Item(3), 1);
    buffer.GetItemValue(&back, src.Item(3));
    for (int i = 0; i < 7; ++i) {
      // The raw read copies each slot into the fixed array.
      buffer.GetItemValue(out, src.Item(i));
      (void)buffer.bItemValueDefined(src.Item(i));
    }
    other.Copy(&buffer);
    EXPECT_TRUE(other.bEquals(&buffer));
    buffer.Serialize(form.data(), static_cast<int>(form.size()));
    other.Deserialize(form.data(), static_cast<int>(form.size()));
  }
  const int nCalls = count.nCalls();
  EXPECT_EQ(nCalls, 0);
  EXPECT_EQ(AsText(back), L"41");
  // The counter does see the allocator: a clone takes two blocks.
  HeapCallCount control;
  delete buffer.pclGetClone();
  // At least two calls show the counter does see the allocator, so the zero above is not a counter
  // that sees nothing.
  EXPECT_GE(control.nCalls(), 2);
}


// ---------------------------------------------------------------------------
// Enumeration and combination items: the server's objects do the converting.
// Built once the stand-in has the objects that convert (its header then
// comes with the stand-in's descriptions).
#if defined(KQ230_HOST_HARNESS_STANDIN_ENUMERATION_H_)

// The stand-in's window on language values. An enumeration or combination
// value is a server object (types 135, 136); the test's stands for the
// member number it holds in nMember.
class AnyAccess final : public IStandInValueAccess {
 public:
  // The member number every enumeration or combination value reports.
  long long nMember = 0;
  bool bGetInteger(const CAny* p, long long* pn) override {
    // Only values of types 135 and 136 answer, giving nMember; any other type is refused.
    if (p->nGetTypeCode() != 135 && p->nGetTypeCode() != 136) return false;
    *pn = nMember;
    return true;
  }
  // No value is offered as text, so the objects work only with member numbers.
  bool bGetText(const CAny*, std::wstring*) override { return false; }
  bool bSetInteger(CAny* p, long long n) override {
    // A number from the object comes back as an eight-byte integer.
    p->SetI8(n);
    return true;
  }
  bool bSetText(CAny* p, const std::wstring& str) override {
    p->__SetType(VX_PSTRW, 0);
    p->SetValueByte(str.c_str(), static_cast<unsigned int>(str.size() * sizeof(wchar_t)));
    return true;
  }
  void SetError(CXError* pclError, unsigned int nCode, const std::wstring& str) override {
    // The code and message go on the error the object filled, which the test later finds on the
    // thrown CXError.
    pclError->SetUserErrorCode(nCode);
    pclError->AddDebugMessageNoFormat(str.c_str());
  }
};

TEST_F(RecordBufferTest, AnEnumerationItemAsksItsObjectForTheCodeAndBack) {
  AnyAccess access;
  // The stored code 2 reads back as GREEN, the second name.
  CStandInEnumeration* pclEnum = CStandInEnumeration::pclNew({L"RED", L"GREEN", L"BLUE"}, &access);
  StandInItemDecl d = ItemDecl(L"e", NA_IT_ENUMERATION, 4);
  d.enumeration = pclEnum;
  {
    // The one-byte text before the enumeration puts its four-byte slot at an odd offset.
    Source src({ItemDecl(L"odd", NA_IT_TEXTE, 1), d});
    CNAZBRecord buffer;
    ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
    CAny v;
    v.__SetType(135, 0);
    access.nMember = 2;
    ASSERT_EQ(buffer.SetItemValue(src.Item(1), &v), 1);
    // The store goes through the object's conversion to record bytes exactly once.
    EXPECT_EQ(pclEnum->Calls().nToRecord, 1);
    EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(1)), 4), Bytes("\x02\0\0\0", 4));
    EXPECT_TRUE(buffer.bItemValueDefined(src.Item(1)));
    CAny back;
    buffer.GetItemValue(&back, src.Item(1));
    EXPECT_EQ(pclEnum->Calls().nFromRecord, 1);
    EXPECT_EQ(pclEnum->Calls().lastRecord, Bytes("\x02\0\0\0", 4));
    EXPECT_EQ(AsText(back), L"GREEN");
    // A value the object refuses leaves the slot; bytes it refuses throw
    // the error it filled.
    access.nMember = 9;
    EXPECT_EQ(buffer.SetItemValue(src.Item(1), &v), 0);
    EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(1)), 4), Bytes("\x02\0\0\0", 4));
    // A raw store does not consult the object, so code 7 reaches the slot, and only the read finds
    // that no member has it.
    buffer.SetItemValue(src.Item(1), reinterpret_cast<const unsigned char*>("\x07\0\0\0"), 4);
    try {
      buffer.GetItemValue(&back, src.Item(1));
      ADD_FAILURE() << "no error thrown";
    } catch (const CXError& e) {
      EXPECT_EQ(e.nGetUserErrorCode(), kStandInEnumerationRefused);
    }
  }
  // The enumeration is released only after the Source that referred to it has gone, at the end of
  // the block above.
  pclEnum->nRelease();
}

TEST_F(RecordBufferTest, ACombinationItemAsksItsObjectForItsBytesAndBack) {
  AnyAccess access;
  CStandInCombination* pclComb =
      CStandInCombination::pclNew({L"A", L"B", L"C", L"D", L"E", L"F", L"G", L"H", L"I"}, &access);
  StandInItemDecl d = ItemDecl(L"c", NA_IT_COMBINAISON, 2);
  d.combination = pclComb;
  {
    Source src({d});
    CNAZBRecord buffer;
    ASSERT_EQ(buffer.bInit(src.p, INIT_ZEROED), 1);
    CAny v;
    v.__SetType(136, 0);
    // 0x105 is 261, stored in two bytes least significant first as 05 01.
    access.nMember = 0x105;
    ASSERT_EQ(buffer.SetItemValue(src.Item(0), &v), 1);
    EXPECT_EQ(pclComb->Calls().nToRecord, 1);
    EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(0)), 2), Bytes("\x05\x01", 2));
    CAny back;
    buffer.GetItemValue(&back, src.Item(0));
    EXPECT_EQ(pclComb->Calls().nFromRecord, 1);
    EXPECT_EQ(pclComb->Calls().lastRecord, Bytes("\x05\x01", 2));
    EXPECT_EQ(AsText(back), L"261");
    // 0x400 is 1024, which the object refuses, so the slot keeps 05 01.
    access.nMember = 0x400;  // no such member
    EXPECT_EQ(buffer.SetItemValue(src.Item(0), &v), 0);
    EXPECT_EQ(Bytes(buffer.pbyGetItemValue(src.Item(0)), 2), Bytes("\x05\x01", 2)) << "refused: unchanged";
    // The raw bytes 00 04 store that same 1024 without asking the object; reading them back
    // throws.
    buffer.SetItemValue(src.Item(0), reinterpret_cast<const unsigned char*>("\x00\x04"), 2);
    EXPECT_THROW(buffer.GetItemValue(&back, src.Item(0)), CXError);
  }
  pclComb->nRelease();
}

#endif  // KQ230_HOST_HARNESS_STANDIN_ENUMERATION_H_

}  // namespace
}  // namespace kqtest
