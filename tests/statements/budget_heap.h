// BudgetHeap: a record cache heap for tests that refuses blocks once its
// budget of blocks is spent, so that a test can make memory run out at each
// block a cache asks for in turn.
//
// Ownership: the test owns it; it must outlive every cache that uses it.
// Threads: none; one test at a time.
#ifndef KQ230_TESTS_STATEMENTS_BUDGET_HEAP_H_
#define KQ230_TESTS_STATEMENTS_BUDGET_HEAP_H_

#include <cstdlib>

#include "statements/record_cache.h"

namespace kqtest {

class BudgetHeap final : public INARecordCacheHeap {
 public:
  void* pNew(unsigned int nSize) override {
    void* p = bSpend() ? std::malloc(nSize) : nullptr;
    if (p != nullptr) ++nLive;
    return p;
  }
  void* pResize(void* pBlock, unsigned int nSize) override {
    void* p = bSpend() ? std::realloc(pBlock, nSize) : nullptr;
    if (p != nullptr && pBlock == nullptr) ++nLive;
    return p;
  }
  void Del(void* pBlock) override {
    if (pBlock != nullptr) --nLive;
    std::free(pBlock);
  }
  // Blocks still given (-1: never refuses).
  int nBudget = -1;
  // Blocks handed out and not yet given back.
  int nLive = 0;

 private:
  bool bSpend() {
    if (nBudget == 0) return false;
    if (nBudget > 0) --nBudget;
    return true;
  }
};

}  // namespace kqtest

#endif  // KQ230_TESTS_STATEMENTS_BUDGET_HEAP_H_
