// The table cache's index of one item against a reference model: a vector
// of rows sorted by (key, row number), walked by rank. Every move of the
// index's cursor (first, last, next, previous with any step, current,
// seeks of whole keys and of prefixes, ranks) lands where the model says.
#include "statements/table_cache_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/statements/budget_heap.h"

namespace {

constexpr unsigned int kIndexModelKeySize = 5;

struct IndexModelRow {
  std::vector<unsigned char> key;
  long long row;
};

// The model: rows sorted by key, then row number; the cursor a rank, or
// -1 before the first, size after the last.
class IndexModel {
 public:
  explicit IndexModel(const std::vector<std::vector<unsigned char>>& keys) {
    for (size_t i = 0; i < keys.size(); ++i) rows_.push_back({keys[i], static_cast<long long>(i)});
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const IndexModelRow& a, const IndexModelRow& b) { return a.key < b.key; });
  }
  long long Size() const { return static_cast<long long>(rows_.size()); }
  // The row reached, -1 outside.
  long long Move(eNA_PARSEDIRECTION e, long long step) {
    long long rank = rank_;
    switch (e) {
      case NA_PARSE_FIRST: rank = step - 1; break;
      case NA_PARSE_LAST: rank = Size() - step; break;
      case NA_PARSE_NEXT:
        if (rank_ >= Size()) return -1;
        rank = rank_ + step;
        break;
      case NA_PARSE_PREVIOUS:
        if (rank_ < 0) return -1;
        rank = rank_ - step;
        break;
      default:
        return rank_ >= 0 && rank_ < Size() ? rows_[rank_].row : -1;
    }
    return Land(rank);
  }
  long long Seek(const std::vector<unsigned char>& prefix) {
    long long rank = 0;
    while (rank < Size() &&
           std::lexicographical_compare(rows_[rank].key.begin(),
                                        rows_[rank].key.begin() + prefix.size(), prefix.begin(),
                                        prefix.end()))
      ++rank;
    return Land(rank);
  }
  long long Rank() const { return rank_ >= 0 && rank_ < Size() ? rank_ : -1; }

 private:
  long long Land(long long rank) {
    if (rank < 0) {
      rank_ = -1;
      return -1;
    }
    if (rank >= Size()) {
      rank_ = Size();
      return -1;
    }
    rank_ = rank;
    return rows_[rank].row;
  }
  std::vector<IndexModelRow> rows_;
  long long rank_ = -1;
};

std::vector<std::vector<unsigned char>> RandomIndexKeys(std::mt19937* rng, int n, int alphabet) {
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  std::vector<std::vector<unsigned char>> keys;
  for (int i = 0; i < n; ++i) {
    std::vector<unsigned char> key(kIndexModelKeySize);
    for (unsigned char& b : key) b = static_cast<unsigned char>(pick(*rng));
    keys.push_back(key);
  }
  return keys;
}

std::unique_ptr<CNATableCacheIndex> BuildIndexOf(const std::vector<std::vector<unsigned char>>& keys) {
  std::vector<unsigned char> flat;
  for (const auto& k : keys) flat.insert(flat.end(), k.begin(), k.end());
  eRECORDCACHESTATUS e = RCS_BAD_ARGUMENT;
  std::unique_ptr<CNATableCacheIndex> index(CNATableCacheIndex::pclCreate(
      flat.empty() ? nullptr : flat.data(), kIndexModelKeySize, static_cast<long long>(keys.size()), &e));
  EXPECT_EQ(e, RCS_OK);
  return index;
}

TEST(TableCacheIndex, RandomMovesLandWhereTheModelLands) {
  std::mt19937 rng(40);
  struct Case {
    const char* name;
    int rows;
    int alphabet;
  };
  const Case cases[] = {{"empty", 0, 4},          {"one row", 1, 4},
                        {"many duplicates", 700, 2}, {"few duplicates", 3000, 200},
                        {"all equal", 100, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto keys = RandomIndexKeys(&rng, c.rows, c.alphabet);
    std::unique_ptr<CNATableCacheIndex> index = BuildIndexOf(keys);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->llGetCount(), c.rows);
    IndexModel model(keys);
    std::uniform_int_distribution<int> op(0, 6);
    std::uniform_int_distribution<int> small(1, 3);
    for (int i = 0; i < 2000; ++i) {
      const int o = op(rng);
      long long got = -2;
      long long want = -3;
      if (o <= 4) {
        const eNA_PARSEDIRECTION e = static_cast<eNA_PARSEDIRECTION>(o);
        long long step = e == NA_PARSE_CURRENT ? 0 : (rng() % 8 == 0 ? 1 + rng() % 50 : small(rng));
        if (e != NA_PARSE_CURRENT && rng() % 3 != 0) step = 1;
        ASSERT_TRUE(index->bGetRecordPosition(e, step, &got));
        want = model.Move(e, step);
        ASSERT_EQ(got, want) << "move " << o << " step " << step << " at op " << i;
      } else if (o == 5) {
        std::vector<unsigned char> prefix(rng() % (kIndexModelKeySize + 1));
        for (unsigned char& b : prefix) b = static_cast<unsigned char>(rng() % (c.alphabet + 1));
        ASSERT_TRUE(index->bSeek(prefix.data(), static_cast<unsigned int>(prefix.size()), &got));
        want = model.Seek(prefix);
        ASSERT_EQ(got, want) << "seek at op " << i;
      }
      ASSERT_EQ(index->llGetRank(), model.Rank()) << "op " << i;
      if (got >= 0) {
        const unsigned char* key = index->pGetCurrentKey();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(std::memcmp(key, keys[static_cast<size_t>(got)].data(), kIndexModelKeySize), 0);
      }
    }
    EXPECT_TRUE(index->bVerify());
  }
}

TEST(TableCacheIndex, AWalkEachWayGivesTheRowsByKeyThenRowNumber) {
  std::mt19937 rng(7);
  const auto keys = RandomIndexKeys(&rng, 5000, 30);
  std::unique_ptr<CNATableCacheIndex> index = BuildIndexOf(keys);
  ASSERT_NE(index, nullptr);
  std::vector<long long> want(keys.size());
  for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<long long>(i);
  std::stable_sort(want.begin(), want.end(),
                   [&](long long a, long long b) { return keys[a] < keys[b]; });
  std::vector<long long> forward, backward;
  long long row = -1;
  for (index->bGetRecordPosition(NA_PARSE_FIRST, 1, &row); row >= 0;
       index->bGetRecordPosition(NA_PARSE_NEXT, 1, &row))
    forward.push_back(row);
  for (index->bGetRecordPosition(NA_PARSE_LAST, 1, &row); row >= 0;
       index->bGetRecordPosition(NA_PARSE_PREVIOUS, 1, &row))
    backward.push_back(row);
  EXPECT_EQ(forward, want);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, want);
}

TEST(TableCacheIndex, RanksAndRowsFindTheirRecord) {
  std::mt19937 rng(3);
  const auto keys = RandomIndexKeys(&rng, 400, 5);
  std::unique_ptr<CNATableCacheIndex> index = BuildIndexOf(keys);
  ASSERT_NE(index, nullptr);
  IndexModel model(keys);
  for (long long rank = 0; rank < 400; rank += 37) {
    long long row = -1;
    ASSERT_TRUE(index->bMoveToRank(rank, &row));
    EXPECT_EQ(index->llGetRank(), rank);
    // The row found again by its key and number stands at the same rank.
    index->SetOutside(CNATableCacheIndex::PLACE_AFTER_LAST);
    ASSERT_TRUE(index->bMoveToRow(keys[static_cast<size_t>(row)].data(), row));
    EXPECT_EQ(index->llGetRank(), rank);
  }
  long long row = 0;
  EXPECT_FALSE(index->bMoveToRank(400, &row));
  EXPECT_FALSE(index->bMoveToRank(-1, &row));
  // A row under another key is not held.
  std::vector<unsigned char> other(kIndexModelKeySize, 0xFF);
  EXPECT_FALSE(index->bMoveToRow(other.data(), 3));
}

TEST(TableCacheIndex, FindingARowAsksTheRowsOfItsKeyInRowOrderAndLeavesTheCursorWhereItStood) {
  std::mt19937 rng(9);
  const auto keys = RandomIndexKeys(&rng, 600, 2);  // about 19 rows a key
  std::unique_ptr<CNATableCacheIndex> index = BuildIndexOf(keys);
  ASSERT_NE(index, nullptr);
  struct Asked {
    std::vector<long long> rows;
    long long accept;
  };
  auto Is = [](void* p, long long row) -> int {
    auto* a = static_cast<Asked*>(p);
    a->rows.push_back(row);
    return row == a->accept;
  };
  // Where the cursor stands: outside on either side, or on a record.
  const long long placesRank[] = {-1, -2, 0, 311, 599};
  for (long long placeRank : placesRank) {
    SCOPED_TRACE(placeRank);
    long long row = -1;
    if (placeRank == -1) index->SetOutside(CNATableCacheIndex::PLACE_BEFORE_FIRST);
    if (placeRank == -2) index->SetOutside(CNATableCacheIndex::PLACE_AFTER_LAST);
    if (placeRank >= 0) {
      ASSERT_TRUE(index->bMoveToRank(placeRank, &row));
    }
    const CNATableCacheIndex::ePLACE ePlace = index->eGetPlace();
    for (size_t target : {size_t{0}, size_t{17}, size_t{598}}) {
      // The rows of the target's key, by row number, up to the target.
      std::vector<long long> want;
      for (size_t i = 0; i <= target; ++i)
        if (keys[i] == keys[target]) want.push_back(static_cast<long long>(i));
      Asked asked{{}, static_cast<long long>(target)};
      EXPECT_EQ(index->llFindRow(keys[target].data(), Is, &asked), static_cast<long long>(target));
      EXPECT_EQ(asked.rows, want);
      EXPECT_EQ(index->eGetPlace(), ePlace);
      if (placeRank >= 0) {
        EXPECT_EQ(index->llGetRank(), placeRank);
      }
    }
    // None accepted, or a key not held: -1, the cursor unmoved.
    Asked none{{}, -5};
    EXPECT_EQ(index->llFindRow(keys[3].data(), Is, &none), -1);
    std::vector<unsigned char> other(kIndexModelKeySize, 0xFF);
    EXPECT_EQ(index->llFindRow(other.data(), Is, &none), -1);
    EXPECT_EQ(index->eGetPlace(), ePlace);
    if (placeRank >= 0) {
      EXPECT_EQ(index->llGetRank(), placeRank);
    }
  }
}

TEST(TableCacheIndex, RefusesWhatItCannotIndex) {
  struct Case {
    const char* name;
    const unsigned char* keys;
    unsigned int keySize;
    long long rows;
  };
  const unsigned char k[4] = {1, 2, 3, 4};
  const Case cases[] = {{"no key size", k, 0, 1},
                        {"a negative count", k, 4, -1},
                        {"rows without keys", nullptr, 4, 2},
                        {"more rows than 32-bit row numbers", k, 4, 0x80000000LL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eRECORDCACHESTATUS e = RCS_OK;
    EXPECT_EQ(CNATableCacheIndex::pclCreate(c.keys, c.keySize, c.rows, &e), nullptr);
    EXPECT_EQ(e, RCS_BAD_ARGUMENT);
  }
}

TEST(TableCacheIndex, MemoryRunningOutAtAnyBlockOfItsBuildIsOutOfMemoryAndNoIndex) {
  // Distinct keys, and keys of a few values each held by hundreds of rows
  // (their row numbers in buckets, then in trees of their own): every
  // block of the build, its tree's pools and buckets included, fails in
  // turn, and nothing of a failed build stays.
  struct Case {
    const char* name;
    long long rows;
    unsigned int values;
  };
  const Case cases[] = {{"distinct", 600, 0}, {"duplicates", 3000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> keys(static_cast<size_t>(c.rows) * 4);
    for (long long i = 0; i < c.rows; ++i) {
      const unsigned long v = static_cast<unsigned long>(c.values == 0 ? (i * 7919) % c.rows
                                                                       : i % c.values);
      keys[static_cast<size_t>(i) * 4] = static_cast<unsigned char>(v >> 24);
      keys[static_cast<size_t>(i) * 4 + 1] = static_cast<unsigned char>(v >> 16);
      keys[static_cast<size_t>(i) * 4 + 2] = static_cast<unsigned char>(v >> 8);
      keys[static_cast<size_t>(i) * 4 + 3] = static_cast<unsigned char>(v);
    }
    kqtest::BudgetHeap heap;
    eRECORDCACHESTATUS e = RCS_OK;
    int nBudget = 0;
    std::unique_ptr<CNATableCacheIndex> index;
    for (; nBudget < 4096 && index == nullptr; ++nBudget) {
      heap.nBudget = nBudget;
      index.reset(CNATableCacheIndex::pclCreate(keys.data(), 4, c.rows, &e, &heap));
      if (index == nullptr) {
        ASSERT_EQ(e, RCS_OUT_OF_MEMORY) << "blocks given: " << nBudget;
        ASSERT_EQ(heap.nLive, 0) << "blocks given: " << nBudget;
      }
    }
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(e, RCS_OK);
    // The row numbers and the tree's object, pools, scratch and chunks: far
    // more than the build's own blocks.
    EXPECT_GT(nBudget, 8);
    EXPECT_EQ(index->llGetCount(), c.rows);
    EXPECT_TRUE(index->bVerify());
    // The build's own blocks are back: what the heap still gives out is the
    // tree's, until the index goes.
    EXPECT_GT(heap.nLive, 0);
    index.reset();
    EXPECT_EQ(heap.nLive, 0);
  }
}

}  // namespace
