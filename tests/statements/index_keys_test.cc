// The keys of the record cache's column indexes, in memory: what each index
// keeps per key, the items each index refuses, the row-number comparison
// the tree is handed, memo keys that tie on their first 64 bytes and then
// follow their row numbers, and how a collation's name reads.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "items/item_description.h"
#include "mariadb/mysql_data_source_description.h"
#include "statements/index_fixed_size_item.h"
#include "statements/index_item.h"
#include "statements/index_key_form.h"
#include "statements/index_memo.h"
#include "tests/values/bound_values.h"
#include "values/index_key.h"

namespace kqtest {
namespace {

// A lone item description, as a table's description makes it.
class Item {
 public:
  // Builds item 1, named v in table t, with nSize bytes and type eType, and takes a reference that
  // the destructor's nRelease gives back. bInit's result is kept rather than asserted, so a test
  // can also build an item it expects an index to refuse, such as an 8-byte integer in a 4-byte
  // slot.
  Item(int eType, int nSize, int nIntegerDigits = 0, int nDecimals = 0) {
    m_p = new CNAItemDescription();
    m_p->AddRef();
    m_bInit = m_p->bInit(L"v", L"t", L"v", 1, nSize, eType, 0, -1, 0, nIntegerDigits, nDecimals,
                         nullptr, nullptr);
  }
  ~Item() { m_p->nRelease(); }
  // A copy would share m_p, and both destructors would release the one description.
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  CNAItemDescription* operator->() const { return m_p; }
  CNAItemDescription* get() const { return m_p; }
  int bInit() const { return m_bInit; }

 private:
  CNAItemDescription* m_p;
  int m_bInit;
};

// Row numbers are compared as unsigned values: 0 against 0xFFFFFFFF gives -1 and 0x80000000
// against 0x7FFFFFFF gives 1. A signed view of either pair, or their difference cast to int, would
// flip the sign.
TEST(IndexKeyForm, RowNumbersCompareAsUnsignedIntegersWhateverTheirDistance) {
  struct Case {
    IndexRowNumber left, right;
    int sign;
  };
  const Case cases[] = {
      {0, 0, 0},          {0, 1, -1},          {1, 0, 1},
      {0, 0xFFFFFFFFu, -1}, {0xFFFFFFFFu, 0, 1}, {0x80000000u, 0x7FFFFFFFu, 1},
      {0x7FFFFFFFu, 0x80000000u, -1}, {123456, 123456, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " vs " + std::to_string(c.right));
    // Unaligned, as the tree's value slots may be.
    unsigned char ab[9];
    // The two 4-byte values sit at offsets 1 and 5 of the 9-byte buffer, so neither starts on a
    // 4-byte boundary.
    std::memcpy(ab + 1, &c.left, 4);
    std::memcpy(ab + 5, &c.right, 4);
    const int n = IndexKey_nCompareRowNumbers(ab + 1, ab + 5, kIndexRowNumberSize);
    // Folding n to -1, 0 or 1 checks only its sign, whatever magnitude the comparison returns.
    EXPECT_EQ((n > 0) - (n < 0), c.sign);
  }
  // The assignment fails to compile unless the key comparison matches the tree's function type. In
  // the call, the first bytes 0x00 and 0x01 decide the result, even though the second byte 0xFF is
  // above 0x00.
  IndexCompareFunction pfnKeys = IndexKey_nCompareKeys;
  EXPECT_LT(pfnKeys("\x00\xFF", "\x01\x00", 2), 0);
}

class IndexKeysTest : public BoundValuesTest {};

// Bytes per key are the key plus 4 for the row number kept with it. For example, an INT's 4-byte
// slot gives a 5-byte key (lead byte included) and 9 bytes per key.
TEST_F(IndexKeysTest, EachIndexAnswersItsBytesPerKey) {
  struct Case {
    const char* name;
    int type;
    int size;
    int intDigits, decimals;
    unsigned int keySize;  // lead byte included
  };
  const Case cases[] = {
      {"TINYINT", NA_IT_I1, 1, 0, 0, 2},
      {"TINYINT UNSIGNED", NA_IT_UI1, 1, 0, 0, 2},
      {"SMALLINT", NA_IT_I2, 2, 0, 0, 3},
      {"INT", NA_IT_I4, 4, 0, 0, 5},
      {"INT UNSIGNED", NA_IT_UI4, 4, 0, 0, 5},
      {"BIGINT", NA_IT_I8, 8, 0, 0, 9},
      {"BIGINT UNSIGNED", NA_IT_UI8, 8, 0, 0, 9},
      {"automatic identifier", NA_IT_IDAUTO, 8, 0, 0, 9},
      {"DOUBLE", NA_IT_R8, 8, 0, 0, 9},
      {"FLOAT", NA_IT_R4, 4, 0, 0, 5},
      {"money", NA_IT_MONETAIRE, 10, 0, 0, 11},
      {"DATETIME", NA_IT_DATETIME, 8, 0, 0, 9},
      {"TIME", NA_IT_TIMELENGHT, 8, 0, 0, 9},
      {"DATE", NA_IT_DATE8, 9, 0, 0, 10},
      {"DECIMAL(30,5)", NA_IT_DECIMAL, 13, 25, 5, 33},
      {"VARCHAR(20) utf8mb4", NA_IT_UNICODE, 42, 0, 0, 45},
      {"VARCHAR(20) latin1", NA_IT_TEXTE, 21, 0, 0, 22},
      {"VARBINARY(8)", NA_IT_BINAIRE, 10, 0, 0, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Item item(c.type, c.size, c.intDigits, c.decimals);
    ASSERT_EQ(item.bInit(), 1);
    unsigned int nKey = 0, nPerKey = 0;
    CIndexFixedSizeItem clFixed;
    CIndexItem clItem;
    // Each type is offered to the fixed-size index first and then to the general one. A type that
    // both refuse leaves nKey at 0, and the expectation then fails with the case's name.
    if (clFixed.bInit(item.get())) {
      nKey = clFixed.nGetKeySize();
      nPerKey = clFixed.nGetBytesPerKey();
    } else if (clItem.bInit(item.get())) {
      nKey = clItem.nGetKeySize();
      nPerKey = clItem.nGetBytesPerKey();
    }
    EXPECT_EQ(nKey, c.keySize);
    EXPECT_EQ(nPerKey, c.keySize + 4);
  }
  for (int eType : {NA_IT_MEMOTEXTE, NA_IT_MEMOUNICODE, NA_IT_MEMOBINAIRE}) {
    SCOPED_TRACE(eType);
    Item item(eType, 8);
    CIndexMemo clMemo;
    ASSERT_EQ(clMemo.bInit(item.get()), 1);
    // Expected memo key sizes are 66 for 8-bit text, 67 for Unicode and 130 for binary; each key
    // again carries 4 more bytes for the row number.
    const unsigned int nExpected = eType == NA_IT_MEMOTEXTE ? 66 : eType == NA_IT_MEMOUNICODE ? 67 : 130;
    EXPECT_EQ(clMemo.nGetKeySize(), nExpected);
    EXPECT_EQ(clMemo.nGetBytesPerKey(), nExpected + 4);
  }
}

// Besides the refusals, the final checks show that a refused bInit, or one given nullptr, leaves
// the index's key size at 0.
TEST_F(IndexKeysTest, AnIndexRefusesItemsOfAnotherKind) {
  Item text(NA_IT_UNICODE, 42), number(NA_IT_I4, 4), memo(NA_IT_MEMOTEXTE, 8),
      narrow(NA_IT_I8, 4);
  CIndexFixedSizeItem clFixed;
  CIndexItem clItem;
  CIndexMemo clMemo;
  EXPECT_EQ(clFixed.bInit(text.get()), 0);
  EXPECT_EQ(clFixed.bInit(memo.get()), 0);
  EXPECT_EQ(clFixed.bInit(narrow.get()), 0) << "a slot narrower than its type";
  EXPECT_EQ(clFixed.bInit(nullptr), 0);
  EXPECT_EQ(clItem.bInit(number.get()), 0);
  EXPECT_EQ(clItem.bInit(memo.get()), 0);
  EXPECT_EQ(clMemo.bInit(text.get()), 0);
  EXPECT_EQ(clFixed.nGetKeySize(), 0u);
  EXPECT_EQ(clItem.nGetKeySize(), 0u);
  EXPECT_EQ(clMemo.nGetKeySize(), 0u);
}

// The order of memo keys, ties by row number.
template <class Memo>
std::vector<IndexRowNumber> MemoOrder(const CIndexMemo& clIndex, const std::vector<Memo>& memos,
                                      unsigned int nUnit) {
  // Each memo gets a key of the index's size, built from its bytes (its length times nUnit, e.g.
  // 33 wide characters times sizeof(wchar_t)). The keys are then stable-sorted by memcmp, with
  // ties broken by row number as the tree does.
  struct Built {
    std::vector<unsigned char> key;
    IndexRowNumber row;
  };
  std::vector<Built> keys;
  for (size_t i = 0; i < memos.size(); ++i) {
    Built b{std::vector<unsigned char>(clIndex.nGetKeySize(), 0xEE), static_cast<IndexRowNumber>(i)};
    // Only an empty memo at row 0 is built as NULL. An empty memo at any other row is passed as
    // present, with 0 bytes.
    const bool bNull = memos[i].empty() && i == 0;  // row 0 is the NULL memo
    clIndex.BuildKey(memos[i].data(), static_cast<unsigned int>(memos[i].size() * nUnit), !bNull,
                     b.key.data());
    keys.push_back(std::move(b));
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Built& a, const Built& b) {
    int n = IndexKey_nCompareKeys(a.key.data(), b.key.data(), static_cast<unsigned int>(a.key.size()));
    if (n == 0) n = IndexKey_nCompareRowNumbers(&a.row, &b.row, kIndexRowNumberSize);
    return n < 0;
  });
  std::vector<IndexRowNumber> rows;
  for (const Built& b : keys) rows.push_back(b.row);
  return rows;
}

TEST_F(IndexKeysTest, LongMemosSharingTheirFirst64BytesTieAndFollowTheirRowNumbers) {
  // The control's interface is handed to CZBConvertKey for the key building below and set back to
  // null at the end, so later tests do not see it.
  CZBConvertKey::SetZBForNA(Control().piGetZBForNA());
  const std::string x64(64, 'x');
  // Row 0 is NULL; rows 1, 3 and 5 share their first 64 bytes and differ
  // after them (in falling order); row 2 sorts below them, row 4 above.
  const std::vector<std::string> texts = {
      "", x64 + "c" + std::string(5000, 'z'), "w", x64 + "b", "y", x64 + "a"};
  // Expected order: NULL row 0 first, then "w" (row 2), then rows 1, 3 and 5, which tie on their
  // first 64 bytes and so follow their row numbers rather than c, b, a, and "y" (row 4) last.
  const std::vector<IndexRowNumber> expected = {0, 2, 1, 3, 5, 4};
  {
    SCOPED_TRACE("8-bit text memo");
    Item item(NA_IT_MEMOTEXTE, 8);
    CIndexMemo clMemo;
    ASSERT_EQ(clMemo.bInit(item.get()), 1);
    EXPECT_EQ(MemoOrder(clMemo, texts, 1), expected);
  }
  {
    SCOPED_TRACE("binary memo");
    Item item(NA_IT_MEMOBINAIRE, 8);
    CIndexMemo clMemo;
    ASSERT_EQ(clMemo.bInit(item.get()), 1);
    EXPECT_EQ(MemoOrder(clMemo, texts, 1), expected);
  }
  // A Unicode memo's 64 bytes are 32 UTF-16 units; under general_ci the
  // case of the shared part does not count.
  const std::wstring x32(32, L'x'), X32(32, L'X');
  const std::vector<std::wstring> wide = {
      L"", x32 + L"c" + std::wstring(5000, L'z'), L"w", X32 + L"b", L"y", x32 + L"a"};
  // The one flag is given for both case and accents, as a general_ci column would be described.
  for (int bIgnoresCase : {0, 1}) {
    SCOPED_TRACE(bIgnoresCase ? "Unicode memo, general_ci" : "Unicode memo, binary");
    Item item(NA_IT_MEMOUNICODE, 8);
    item->SetTextComparison(bIgnoresCase, bIgnoresCase);
    CIndexMemo clMemo;
    ASSERT_EQ(clMemo.bInit(item.get()), 1);
    // Case counted, "XX..." sorts before "w" (an upper-case letter is below
    // every lower-case one).
    const std::vector<IndexRowNumber> expectedWide =
        bIgnoresCase ? expected : std::vector<IndexRowNumber>{0, 3, 2, 1, 5, 4};
    // Wide memos are measured in wchar_t units, so a 32-character prefix fills the 64 key bytes.
    EXPECT_EQ(MemoOrder(clMemo, wide, sizeof(wchar_t)), expectedWide);
  }
  CZBConvertKey::SetZBForNA(nullptr);
}

// Both flags start at -1, so each case also shows that the call writes them, even for "", "ci" and
// null. "ci" alone and "utf8mb4_cinema" yield 0 because only whole words after the character set
// count. The ai/as and ci/cs words set accents and case apart, and upper-case names read alike.
TEST(MariaDBCollationNames, ReadCaseAndAccentsFromTheWordsAfterTheCharacterSet) {
  struct Case {
    const wchar_t* name;
    int ignoresCase, ignoresAccents;
  };
  const Case cases[] = {
      {L"utf8mb4_general_ci", 1, 1},     {L"utf8mb4_bin", 0, 0},
      {L"utf8mb4_unicode_ci", 1, 1},     {L"latin1_swedish_ci", 1, 1},
      {L"utf8mb4_uca1400_ai_ci", 1, 1},  {L"utf8mb4_uca1400_as_ci", 1, 0},
      {L"utf8mb4_uca1400_as_cs", 0, 0},  {L"utf8mb4_uca1400_ai_cs", 0, 1},
      {L"utf8mb4_general_nopad_ci", 1, 1}, {L"utf8mb4_nopad_bin", 0, 0},
      {L"latin1_general_cs", 0, 0},      {L"UTF8MB4_GENERAL_CI", 1, 1},
      {L"binary", 0, 0},                 {L"", 0, 0},
      {L"ci", 0, 0},                     {L"utf8mb4_cinema", 0, 0},
      {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? std::string(c.name, c.name + std::wcslen(c.name)) : "null");
    int bCase = -1, bAccents = -1;
    CMySQLDataSourceDescription::s_ReadCollation(c.name, &bCase, &bAccents);
    EXPECT_EQ(bCase, c.ignoresCase);
    EXPECT_EQ(bAccents, c.ignoresAccents);
  }
}

// Only the collations whose order and equality the keys reproduce are kept
// in memory; any other name, one unknown included, goes to the server.
TEST(MariaDBCollationNames, KeepInMemoryOnlyTheCollationsTheKeysReproduce) {
  // The keys are said to match the server only for utf8mb4_bin and utf8mb4_general_ci, with or
  // without nopad, and for "binary", "" and null. The no-pad flag is still reported for a name
  // kept on the server, such as utf8mb4_unicode_nopad_ci.
  struct Case {
    const wchar_t* name;
    int keysLikeServer, noPad, generalCi;
  };
  const Case cases[] = {
      {L"utf8mb4_bin", 1, 0, 0},          {L"UTF8MB4_NOPAD_BIN", 1, 1, 0},
      {L"utf8mb4_general_ci", 1, 0, 1},   {L"utf8mb4_general_nopad_ci", 1, 1, 1},
      {L"utf8mb4_unicode_ci", 0, 0, 0},   {L"utf8mb4_uca1400_ai_ci", 0, 0, 0},
      {L"utf8mb4_unicode_nopad_ci", 0, 1, 0}, {L"latin1_swedish_ci", 0, 0, 0},
      {L"latin1_bin", 0, 0, 0},           {L"utf8mb3_general_ci", 0, 0, 0},
      {L"utf8mb4_bin_x", 0, 0, 0},        {L"utf8mb4_bi", 0, 0, 0},
      {L"binary", 1, 0, 0},               {L"", 1, 0, 0},
      {nullptr, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? std::string(c.name, c.name + std::wcslen(c.name)) : "null");
    // All three outputs start at -1 so that every case checks they were written.
    int bKeys = -1, bNoPad = -1, bGeneralCi = -1;
    CMySQLDataSourceDescription::s_ReadCollationKeying(c.name, &bKeys, &bNoPad, &bGeneralCi);
    EXPECT_EQ(bKeys, c.keysLikeServer);
    EXPECT_EQ(bNoPad, c.noPad);
    EXPECT_EQ(bGeneralCi, c.generalCi);
  }
}

}  // namespace
}  // namespace kqtest
