// MemBTreeModel: runs operations on a CMemBTree and on a std::set of (key,
// value) byte strings side by side, and says where they differ. The tree's
// cursor is followed by a model cursor (the pair it must be on). Shared by
// the B+tree test and its fuzz target, so it reports with strings instead of
// gtest assertions.
//
// Keys and values are byte strings compared with memcmp, as the column
// indexes compare theirs; a key or value is made from a small number drawn
// from the source, so that the same ones come back (duplicates, pairs
// already held, absent pairs near present ones).
#ifndef KQ230_TESTS_STATEMENTS_MEM_BTREE_MODEL_H_
#define KQ230_TESTS_STATEMENTS_MEM_BTREE_MODEL_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "statements/mem_btree.h"

namespace kqtest {

// Where the operations' choices come from: a random generator, or the fuzz
// bytes.
class ChoiceSource {
 public:
  virtual ~ChoiceSource() = default;
  // A number in [0, nBound) (nBound >= 1).
  virtual uint32_t nNext(uint32_t nBound) = 0;
};

struct ModelConfig {
  int nOrder = 0;
  unsigned int nKeySize = 4;
  unsigned int nValueSize = 4;
  // Keys and values are drawn from this many numbers.
  uint32_t nKeyDomain = 100;
  uint32_t nValueDomain = 1000;
  // Percent of keys drawn from two hot keys (long duplicate runs).
  uint32_t nHotPercent = 10;
};

class MemBTreeModel {
 public:
  typedef std::pair<std::string, std::string> Pair;

  explicit MemBTreeModel(const ModelConfig& stConfig);
  ~MemBTreeModel();
  MemBTreeModel(const MemBTreeModel&) = delete;
  MemBTreeModel& operator=(const MemBTreeModel&) = delete;

  // The tree was made.
  bool bReady() const { return m_pclTree != nullptr; }
  // One operation drawn from the source; bGrow favours insertions. Answers
  // "" when the tree agrees with the model (answer, contents count, cursor,
  // bVerify), else what differed.
  std::string Step(ChoiceSource& src, bool bGrow);
  // Every record in order, by the cursor and by record number.
  std::string CheckAll();
  size_t nSize() const { return m_set.size(); }
  CMemBTree& Tree() { return *m_pclTree; }

  std::string Key(uint32_t n) const;
  std::string Value(uint32_t n) const;

 private:
  std::string CheckCursor(bool bRank);
  std::string Pick(ChoiceSource& src, Pair* pOut);
  std::string ReadCursor(Pair* pOut) const;
  long long nRankOf(const Pair& p) const;

  ModelConfig m_stConfig;
  CMemBTree* m_pclTree = nullptr;
  std::set<Pair> m_set;
  std::optional<Pair> m_cursor;
  uint64_t m_nSteps = 0;
};

}  // namespace kqtest

#endif  // KQ230_TESTS_STATEMENTS_MEM_BTREE_MODEL_H_
