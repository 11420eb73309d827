// The read flags whose one bit the interface gives two meanings
// (include/kq230/read_flags.h): the data access reads the word for the
// browse and hands the same word to the statement that writes the SELECT,
// so a read that asks for one meaning gets the other too.
#include <gtest/gtest.h>

#include "kq230/read_flags.h"
#include "tests/mariadb/client_library.h"
#include "tests/tables/data_access_browse_fixture.h"

namespace kqtest {
namespace {

KQ_KEEP_CLIENT_LIBRARY_FOR_THE_PROGRAM();

using ReadFlagsTest = DataAccessBrowseTest;

// The statement a read with dwFlags on the item leaves current, after its
// first row was read.
CNAStatement* pclStatementReadWith(CNADataAccess* pclAccess, CNAError* pclError,
                                   const wchar_t* pszItem, unsigned int dwFlags) {
  pclError->Reset();
  eNA_LOCKTYPE eOut = NA_LOCK_DEFAULT;
  EXPECT_EQ(pclAccess->bHLitxxx(pszItem, NA_PARSE_FIRST, 1, kNoLock, &eOut, dwFlags), 1)
      << Utf8(pclError->StringDump().pszGet());
  return pclAccess->pclGetCurrentStatementNoRef();
}

TEST_F(ReadFlagsTest, TheCacheFallbackBitAlsoTakesTheUniqueOrderAway) {
  MakePeople(30);
  Open(5);
  // Without the bit: a cached browse by a name with duplicates, completed
  // by the key to a unique order.
  CNAStatement* pclPlain = pclStatementReadWith(m_pclAccess, m_pclError, L"name", 0);
  ASSERT_NE(pclPlain, nullptr);
  EXPECT_TRUE(pclPlain->bIsCacheEnabled());
  EXPECT_EQ(pclPlain->bHasUniqueOrder(), 1);

  // With it, asked for the cache's meaning: no cache, and the statement
  // read the same bit as "no completion to a unique order".
  CNAStatement* pclFlagged =
      pclStatementReadWith(m_pclAccess, m_pclError, L"name", kReadCacheOffOnFallback);
  ASSERT_NE(pclFlagged, nullptr);
  EXPECT_FALSE(pclFlagged->bIsCacheEnabled());
  EXPECT_EQ(pclFlagged->bHasUniqueOrder(), 0);
  EXPECT_NE(pclFlagged->nGetParseFlags() & kReadNoUniqueOrder, 0u);
}

TEST_F(ReadFlagsTest, TheDefaultItemBitBrowsesTheKeyWhateverItemIsNamed) {
  // The data access's meaning of 0x20000 (the statement's, a query's own
  // order, is shown through the host in table_query_test.cc).
  MakePeople(10);
  Open(5);
  CNAStatement* pclStatement =
      pclStatementReadWith(m_pclAccess, m_pclError, L"name", kReadDefaultItem);
  ASSERT_NE(pclStatement, nullptr);
  EXPECT_STREQ(pclStatement->pszGetBrowseItem(), L"id");
  EXPECT_NE(pclStatement->nGetParseFlags() & kReadKeepQueryOrder, 0u);
  CAny clId;
  m_pclAccess->pclGetRecordNoRef()->pclGetColumnNoRef(L"id")->bGetCurrentValue(&clId, 0);
  EXPECT_EQ(ValueText(clId), "1");
}

}  // namespace
}  // namespace kqtest
