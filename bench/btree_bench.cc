// The in-memory B+tree of the column indexes against std::map, in one run,
// on 1,000,000 records: keys of 4 bytes compared with memcmp (an int32
// written big-endian with its sign bit flipped, as the sortable keys are),
// values the 32-bit row number compared as an integer; the map is
// std::map<int32_t, int32_t>.
//
//   Insert/0, /1     1,000,000 random (distinct, shuffled) or ascending keys
//                    into an empty tree / map. Counter bytes_per_key: the
//                    tree's pool chunks over the keys; the map's heap growth
//                    (glibc's mallinfo2, bytes in use) over the keys.
//   Find             every key looked up once, in random order, in the
//                    structure built from random keys (pSearch / find).
//   BulkLoad         the tree from 1,000,000 unsorted pairs (bLoadBulk:
//                    sort, full leaves, levels bottom-up) against the map
//                    built from the same pairs sorted, with the end hint.
//   Iterate          every record in order (GotoFirstRecord, bAdvance /
//                    ++it), reading key and value.
//   Delete           every key removed, in random order.
//   Key32            Insert and Find with 32-byte keys against
//                    std::map<std::array<unsigned char, 32>, int32_t>.
//   Duplicates       1,000,000 records over 1,000 keys (1,000 row numbers
//                    each, in random order) against std::multimap; the
//                    tree's nested buckets keep each key's row numbers
//                    sorted. Counter bytes_per_record.
//
// Each benchmark runs once (one iteration) to stay bounded under the
// emulator. Running it: qemu-i386 build/bench/btree_bench (the "i386" line
// says whether the figures are emulated).
//
// Figures (qemu-i386 on an 8-core machine loaded beyond its cores, CPU
// time, 2026-12-12), tree time over map time (below 1: the tree is
// faster), the median of three runs, each side by side with a run of the
// build before the four-byte road of insertion (statements/
// mem_btree_insert.cc), whose figures follow in brackets:
//   Insert random 0.42 [0.56], ascending 0.19 [0.44]; Find 0.38 [0.40];
//   BulkLoad 1.26 [1.29] (against the map's best road, sorted pairs with
//   the end hint); Iterate 0.53 [0.63]; Delete 0.43 [0.46]; Key32
//   (insert + find, the general road) 0.77 [0.75]; Duplicates 1.18 [1.46]
//   (the tree keeps each key's row numbers sorted, the multimap appends).
//   Bytes per key: 11.2 random, 9.2 ascending, against the map's 32.0
//   (0.35 and 0.29), the same in both builds; 12.0 per duplicate record
//   against 32.0.
//   A full leaf passes a single entry to a sibling with fewer than order
//   keys: leaves end fuller (ascending keys fill them), but a full leaf
//   shifts its entries and its sibling's at each key for it until the
//   sibling is full too. Before the hot paths were reworked: Insert random
//   0.92, ascending 1.10; Find 0.59.
// The load moves single runs by a third either way (Insert random of the
// build before read 0.53 to 0.65 in one set); the ratios of one run hold
// better than its times. Under the emulator every guest instruction costs,
// and so does every call, return and jump to another page of code (a
// look-up of its target): the tree's paths are written to run few of
// them. The four-byte road runs about 4,200 host instructions per random
// insertion into a tree of 100,000 to 400,000 keys, against 6,400 before
// and the map's 7,100, which loses more to its scattered nodes than to
// its instructions (a program making these insertions, run by qemu-i386
// under callgrind: the difference between 100,000 and 400,000 of them).
// The figures come from one run of the whole program, its JSON output
// (--benchmark_format=json): the CSV output stops at the first benchmark
// whose counters differ from the first one's.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_context.h"
#include "statements/mem_btree.h"

namespace {

constexpr int kRecords = 1000000;

int CompareRow(const void* a, const void* b, unsigned int) {
  int32_t x;
  int32_t y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? -1 : x > y ? 1 : 0;
}

struct Key4 {
  unsigned char b[4];
};

Key4 KeyOf(int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n) ^ 0x80000000u;
  return Key4{{static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
               static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)}};
}

struct TreeDeleter {
  void operator()(CMemBTree* p) const { CMemBTree::Destroy(p); }
};
typedef std::unique_ptr<CMemBTree, TreeDeleter> TreePtr;

TreePtr NewTree(unsigned int nKeySize = 4) {
  return TreePtr(
      CMemBTree::pclCreate(nKeySize, 4, CMemBTree::nCompareBytes, CompareRow, 0));
}

// Distinct keys spread over the int32 range, in random order, and the same
// keys ascending.
const std::vector<int32_t>& RandomKeys() {
  static const std::vector<int32_t> keys = [] {
    std::vector<int32_t> v(kRecords);
    for (int i = 0; i < kRecords; ++i)
      v[i] = static_cast<int32_t>(uint32_t(i) * 4099u - 2000000000u);
    std::mt19937 rng(42);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  }();
  return keys;
}

const std::vector<int32_t>& SortedKeys() {
  static const std::vector<int32_t> keys = [] {
    std::vector<int32_t> v = RandomKeys();
    std::sort(v.begin(), v.end());
    return v;
  }();
  return keys;
}

const std::vector<Key4>& EncodedKeys(bool bSorted) {
  static const std::vector<Key4> random = [] {
    std::vector<Key4> v;
    for (int32_t k : RandomKeys()) v.push_back(KeyOf(k));
    return v;
  }();
  static const std::vector<Key4> sorted = [] {
    std::vector<Key4> v;
    for (int32_t k : SortedKeys()) v.push_back(KeyOf(k));
    return v;
  }();
  return bSorted ? sorted : random;
}

size_t nHeapInUse() { return mallinfo2().uordblks; }

void Insert_BTree(benchmark::State& state) {
  const bool bSorted = state.range(0) != 0;
  const std::vector<Key4>& keys = EncodedKeys(bSorted);
  size_t nBytes = 0;
  for (auto _ : state) {
    TreePtr t = NewTree();
    for (int i = 0; i < kRecords; ++i) t->bInsert(keys[i].b, &i);
    nBytes = t->nGetHeapBytes();
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_key"] = double(nBytes) / kRecords;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Insert_Map(benchmark::State& state) {
  const std::vector<int32_t>& keys = state.range(0) != 0 ? SortedKeys() : RandomKeys();
  size_t nBytes = 0;
  for (auto _ : state) {
    const size_t nBefore = nHeapInUse();
    auto m = std::make_unique<std::map<int32_t, int32_t>>();
    for (int i = 0; i < kRecords; ++i) m->emplace(keys[i], i);
    nBytes = nHeapInUse() - nBefore;
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_key"] = double(nBytes) / kRecords;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

CMemBTree& BuiltTree() {
  static TreePtr t = [] {
    TreePtr p = NewTree();
    const std::vector<Key4>& keys = EncodedKeys(false);
    for (int i = 0; i < kRecords; ++i) p->bInsert(keys[i].b, &i);
    return p;
  }();
  return *t;
}

std::map<int32_t, int32_t>& BuiltMap() {
  static std::map<int32_t, int32_t> m = [] {
    std::map<int32_t, int32_t> r;
    const std::vector<int32_t>& keys = RandomKeys();
    for (int i = 0; i < kRecords; ++i) r.emplace(keys[i], i);
    return r;
  }();
  return m;
}

// Lookups in an order of their own.
const std::vector<int>& LookupOrder() {
  static const std::vector<int> order = [] {
    std::vector<int> v(kRecords);
    for (int i = 0; i < kRecords; ++i) v[i] = i;
    std::mt19937 rng(7);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  }();
  return order;
}

void Find_BTree(benchmark::State& state) {
  CMemBTree& t = BuiltTree();
  const std::vector<Key4>& keys = EncodedKeys(false);
  const std::vector<int>& order = LookupOrder();
  long long nFound = 0;
  for (auto _ : state) {
    for (int i : order) {
      int bExact = 0;
      t.pSearch(keys[i].b, &bExact);
      nFound += bExact;
    }
  }
  benchmark::DoNotOptimize(nFound);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Find_Map(benchmark::State& state) {
  std::map<int32_t, int32_t>& m = BuiltMap();
  const std::vector<int32_t>& keys = RandomKeys();
  const std::vector<int>& order = LookupOrder();
  long long nFound = 0;
  for (auto _ : state) {
    for (int i : order) nFound += m.find(keys[i]) != m.end();
  }
  benchmark::DoNotOptimize(nFound);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BulkLoad_BTree(benchmark::State& state) {
  const std::vector<Key4>& keys = EncodedKeys(false);
  std::vector<int32_t> values(kRecords);
  for (int i = 0; i < kRecords; ++i) values[i] = i;
  for (auto _ : state) {
    TreePtr t = NewTree();
    t->bLoadBulk(keys.data(), values.data(), kRecords);
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BulkLoad_Map(benchmark::State& state) {
  const std::vector<int32_t>& keys = RandomKeys();
  for (auto _ : state) {
    // The map's best road: the pairs sorted, each put at the end.
    std::vector<std::pair<int32_t, int32_t>> pairs(kRecords);
    for (int i = 0; i < kRecords; ++i) pairs[i] = {keys[i], i};
    std::sort(pairs.begin(), pairs.end());
    auto m = std::make_unique<std::map<int32_t, int32_t>>();
    for (const auto& p : pairs) m->emplace_hint(m->end(), p);
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Iterate_BTree(benchmark::State& state) {
  CMemBTree& t = BuiltTree();
  long long nSum = 0;
  for (auto _ : state) {
    t.GotoFirstRecord();
    do {
      int32_t v;
      std::memcpy(&v, t.pReadValue(), 4);
      nSum += v + static_cast<const unsigned char*>(t.pReadKey())[3];
    } while (t.bAdvance(1, nullptr, 0));
  }
  benchmark::DoNotOptimize(nSum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Iterate_Map(benchmark::State& state) {
  std::map<int32_t, int32_t>& m = BuiltMap();
  long long nSum = 0;
  for (auto _ : state) {
    for (const auto& kv : m) nSum += kv.second + (kv.first & 0xFF);
  }
  benchmark::DoNotOptimize(nSum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Delete_BTree(benchmark::State& state) {
  const std::vector<Key4>& keys = EncodedKeys(false);
  const std::vector<int>& order = LookupOrder();
  for (auto _ : state) {
    state.PauseTiming();
    TreePtr t = NewTree();
    for (int i = 0; i < kRecords; ++i) t->bInsert(keys[i].b, &i);
    state.ResumeTiming();
    for (int i : order) t->bDelete(keys[i].b, &i);
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Delete_Map(benchmark::State& state) {
  const std::vector<int32_t>& keys = RandomKeys();
  const std::vector<int>& order = LookupOrder();
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<std::map<int32_t, int32_t>>();
    for (int i = 0; i < kRecords; ++i) m->emplace(keys[i], i);
    state.ResumeTiming();
    for (int i : order) m->erase(keys[i]);
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

typedef std::array<unsigned char, 32> Key32;

const std::vector<Key32>& Keys32() {
  static const std::vector<Key32> keys = [] {
    std::vector<Key32> v;
    for (int32_t k : RandomKeys()) {
      Key32 a;
      // A common 28-byte head, as texts of one column often share, then the
      // distinguishing bytes.
      std::memset(a.data(), 'k', 28);
      const Key4 e = KeyOf(k);
      std::memcpy(a.data() + 28, e.b, 4);
      v.push_back(a);
    }
    return v;
  }();
  return keys;
}

void Key32_BTree(benchmark::State& state) {
  const std::vector<Key32>& keys = Keys32();
  long long nFound = 0;
  for (auto _ : state) {
    TreePtr t = NewTree(32);
    for (int i = 0; i < kRecords; ++i) t->bInsert(keys[i].data(), &i);
    for (int i : LookupOrder()) {
      int bExact = 0;
      t->pSearch(keys[i].data(), &bExact);
      nFound += bExact;
    }
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(nFound);
  state.SetItemsProcessed(state.iterations() * kRecords * 2);
}

void Key32_Map(benchmark::State& state) {
  const std::vector<Key32>& keys = Keys32();
  long long nFound = 0;
  for (auto _ : state) {
    auto m = std::make_unique<std::map<Key32, int32_t>>();
    for (int i = 0; i < kRecords; ++i) m->emplace(keys[i], i);
    for (int i : LookupOrder()) nFound += m->find(keys[i]) != m->end();
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(nFound);
  state.SetItemsProcessed(state.iterations() * kRecords * 2);
}

// 1,000 keys, each with 1,000 row numbers, the records in random order.
const std::vector<std::pair<int32_t, int32_t>>& DuplicatePairs() {
  static const std::vector<std::pair<int32_t, int32_t>> pairs = [] {
    std::vector<std::pair<int32_t, int32_t>> v;
    for (int i = 0; i < kRecords; ++i) v.emplace_back((i % 1000) * 7919, i);
    std::mt19937 rng(11);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  }();
  return pairs;
}

void Duplicates_BTree(benchmark::State& state) {
  const auto& pairs = DuplicatePairs();
  size_t nBytes = 0;
  for (auto _ : state) {
    TreePtr t = NewTree();
    for (const auto& p : pairs) {
      const Key4 k = KeyOf(p.first);
      t->bInsert(k.b, &p.second);
    }
    nBytes = t->nGetHeapBytes();
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_record"] = double(nBytes) / kRecords;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Duplicates_Multimap(benchmark::State& state) {
  const auto& pairs = DuplicatePairs();
  size_t nBytes = 0;
  for (auto _ : state) {
    const size_t nBefore = nHeapInUse();
    auto m = std::make_unique<std::multimap<int32_t, int32_t>>();
    for (const auto& p : pairs) m->emplace(p.first, p.second);
    nBytes = nHeapInUse() - nBefore;
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_record"] = double(nBytes) / kRecords;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(Insert_BTree)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Insert_Map)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Find_BTree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Find_Map)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BulkLoad_BTree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BulkLoad_Map)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Iterate_BTree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Iterate_Map)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Delete_BTree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Delete_Map)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Key32_BTree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Key32_Map)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Duplicates_BTree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Duplicates_Multimap)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return kqbench::nRunBenchmarks(argc, argv); }
