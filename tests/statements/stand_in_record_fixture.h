// StandInRecordTest: a record of table "T" over a stand-in description of
// the items a test gives, on a connection that reaches no server, with the
// rows a test makes from the record's template kept until it ends. At the
// end it checks that nothing is left: the record, the connection, the
// host's allocations and the stand-in objects all come back to where they
// were.
//
// Ownership: the fixture holds one reference on its error, its connection
// and its record, one external reference on the description, and owns the
// rows it hands out. A derived fixture lets go of what it built on the
// record before calling TearDown here.
// Threads: one test at a time.
#ifndef KQ230_TESTS_STATEMENTS_STAND_IN_RECORD_FIXTURE_H_
#define KQ230_TESTS_STATEMENTS_STAND_IN_RECORD_FIXTURE_H_

#include <gtest/gtest.h>

#include <vector>

#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "items/column.h"
#include "items/record.h"
#include "statements/record_buffer.h"
#include "tests/items/record_test_support.h"
#include "tests/items/stand_in_record.h"
#include "tests/mariadb/host_connection_fake.h"
#include "tests/values/bound_values.h"

namespace kqtest {

// Public, so that a table of cases may act on the fixture from outside it.
class StandInRecordTest : public BoundValuesTest {
 public:
  void SetUp() override {
    BoundValuesTest::SetUp();
    m_nLiveBefore = StandInDescriptionCounts::g_nLive;
    m_pclError = new CNAError;
    m_pclError->AddRef();
    m_pclConnection = new ItemsTestConnection(&m_host, kServerKindMariaDB);
    m_pclConnection->AddRef();
  }
  void TearDown() override {
    for (CNAZBRecord* p : m_buffers) delete p;
    m_buffers.clear();
    DropRecord();
    EXPECT_EQ(m_pclConnection->nRelease(), 0);
    m_pclError->nRelease();
    EXPECT_EQ(m_host.nOutstanding(), 0);
    EXPECT_EQ(StandInDescriptionCounts::g_nLive, m_nLiveBefore) << "stand-in objects left";
    BoundValuesTest::TearDown();
  }

  // A record of table T with these items, in place of the one before.
  bool BuildRecord(const std::vector<StandInItemDecl>& items) {
    return m_record.bBuild(L"T", items, m_pclError, &m_access, m_pclConnection);
  }
  void DropRecord() { m_record.Drop(); }

  // A new row of the record's layout, as its template has it; kept until
  // the test ends.
  CNAZBRecord* KeptRow() {
    auto* p = static_cast<CNAZBRecord*>(m_pclRecord->pclGetTemplateNoRef()->pclGetCloneBase());
    m_buffers.push_back(p);
    return p;
  }
  INAItemDescription* ItemOf(const wchar_t* pszName) {
    return m_pclRecord->pclGetColumnNoRef(pszName)->piGetItemNoRef();
  }

  int m_nLiveBefore = 0;
  HostConnectionFake m_host;
  CNAError* m_pclError = nullptr;
  ItemsTestConnection* m_pclConnection = nullptr;
  TestItemsDataAccess m_access{nullptr, L"T"};
  StandInRecord m_record;
  // The record's parts by the names the tests use.
  CStandInDescription*& m_piSource = m_record.piSource;
  CNARecord*& m_pclRecord = m_record.pclRecord;
  std::vector<CNAZBRecord*> m_buffers;
};

}  // namespace kqtest

#endif  // KQ230_TESTS_STATEMENTS_STAND_IN_RECORD_FIXTURE_H_
