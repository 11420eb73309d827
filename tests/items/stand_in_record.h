// A record over a new stand-in description, as the tests of conditions,
// searches and statements build one: the description of a table name and
// the items a test declares, and a record of it on a test's data access and
// connection. One pair of places makes and drops both, so that every
// fixture checks the same thing when it lets go: the record's last
// reference is the fixture's own.
//
// Ownership: a built record holds one reference (the holder's) and the
// description one external reference; Drop gives both back.
// Threads: one test at a time.
#ifndef KQ230_TESTS_ITEMS_STAND_IN_RECORD_H_
#define KQ230_TESTS_ITEMS_STAND_IN_RECORD_H_

#include <gtest/gtest.h>

#include <vector>

#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "host/harness/standin_descriptions.h"
#include "items/items_data_access_interface.h"
#include "items/record.h"

namespace kqtest {

struct StandInRecord {
  // A record of pszTable with these items, in place of the one before.
  // False when the description or the record could not be made.
  bool bBuild(const wchar_t* pszTable, const std::vector<StandInItemDecl>& items,
              CNAError* pclError, CNAItemsDataAccess* pclAccess,
              CNAConnectionDescription* pclConnection) {
    Drop();
    piSource = CStandInDescription::pclNew(pszTable, items, 12);
    if (piSource == nullptr) return false;
    pclRecord = new CNARecord(pclError, pclAccess);
    pclRecord->AddRef();
    return pclRecord->bInitRecord(piSource, nullptr, pclConnection) != 0;
  }
  void Drop() {
    if (pclRecord != nullptr) {
      EXPECT_EQ(pclRecord->nRelease(), 0);
    }
    pclRecord = nullptr;
    if (piSource != nullptr) piSource->nExternalRelease();
    piSource = nullptr;
  }

  CStandInDescription* piSource = nullptr;
  CNARecord* pclRecord = nullptr;
};

}  // namespace kqtest

#endif  // KQ230_TESTS_ITEMS_STAND_IN_RECORD_H_
