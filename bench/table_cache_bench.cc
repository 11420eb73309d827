// The table cache in memory: its rows (a record cache of rows shaped like
// the fetch reference's: id INT, n INT, code and name as Unicode slots),
// the index of a second item (n, random integers with duplicates), a browse
// on it and seeks in it. No server: the rows are made here and stored as a
// load stores them.
//
//   Load/<rows>     the rows stored into the cache (cap raised): time per
//                   row; rows_bytes_per_row (what the cap counts).
//   Index/<rows>    the index of n built from every row's slot (keys read
//                   out of the stored rows, one bulk load): time per row;
//                   index_bytes_per_row.
//   Browse          10^5 rows browsed by n on the index (the next record,
//                   then the row read back into a record buffer) against
//   ReadInRowOrder  the same rows read back in their stored order (the
//                   record cache's cached move): browse_ratio is Browse's
//                   time per row over this one's (goal 1).
//   Seeks           100,000 exact seeks of random keys held, on indexes of
//                   10^4, 10^5 and 10^6 rows: time per seek at each size,
//                   seek_ratio_1e6_over_1e4 (goal <= 2: log n growth).
//   OnTheDriver     the same road through kq230maria.so loaded by the
//                   stand-in host, against a server (KQ_MARIADB_ENV; without
//                   it the benchmark says it skipped): kqbench.browse_100000
//                   (10^5 rows of the fetch reference's six items, a memo
//                   among them) browsed by amount (a second item, its rows
//                   scattered over the load's order) on the table cache, NEXT
//                   from the first row to the last, each row asked as the
//                   server asks it (bHEnDehors, bGetRecord, every byte read);
//                   beside it, in the same run, the cached move of a plain
//                   browse (PREVIOUS on id after a browse to the end, each
//                   row from the record cache, as bench/browse_bench's
//                   previous reads) and the client's loop (mysql_use_result)
//                   over "ORDER BY amount, id": CPU per row of each,
//                   cache_over_cached_move (goal <= 1), cache_over_reference
//                   (goal 1), load_ns_per_row (the FIRST read that loads
//                   the cache and builds amount's index), cache_selects (the
//                   SELECTs the cached browse ran: 0).
//
// Figures (emulated: qemu-i386 on a shared 8-core machine, load about 18,
// one run, RelWithDebInfo): 10^6 rows load in 3.4 us a row (81.8 bytes a
// row, what the cap counts); n's index builds in 4.6 us a row of CPU and
// takes 10.3 bytes a row; the browse by n costs 0.97 us a row against 0.32
// for the rows read in their own order, browse_ratio 3.1 (the goal of 1 is
// not met: the rows come in n's order from all over the chunks, where the
// own order reads them one after the other); a seek takes 1.46 us at 10^4
// rows, 2.49 at 10^5 and 2.53 at 10^6, seek_ratio_1e6_over_1e4 1.7 (goal
// <= 2 met).
// Through the driver (emulated, runs alternating with the build before,
// the same machine): the browse by amount on the cache took 7.2-8.4 us a
// row against 5.0-5.8 us for the cached move, cache_over_cached_move
// 1.12-1.63 (median of five 1.42): each move copied the row as read (every
// item and the memo) into the statement's kept value, a copy the cached
// move leaves until it is asked for. The table cache's moves now leave it
// likewise (the cache holds the row): 5.0-5.6 us a row,
// cache_over_cached_move 0.87-1.07 (median of five 0.97). Against the client's loop (0.68-0.99 us a row)
// cache_over_reference is 6.6-7.4 (7.6-11.3 before): what is left is the
// read's road through the host interface and the data access, the same for
// the cached move, and the scattered rows (the in-memory Browse above:
// 0.65 us a row over the own order). The load and the index of 10^5 rows:
// 14-17 us a row.
//
// Running it: build-<dir>/bench/table_cache_bench (qemu-i386 when the
// machine runs i386 only under emulation).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/driver_table_fixture.h"
#include "bench/fetch_reference.h"
#include "bench/reference_items.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "items/item_description.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/read_flags.h"
#include "kq230/zb_record.h"
#include "statements/record_buffer.h"
#include "statements/record_cache.h"
#include "statements/table_cache_index.h"

namespace {

constexpr int kPatterns = 1024;

struct stColumn {
  const wchar_t* pszName;
  int eType;
  int nSize;
};
constexpr stColumn kColumns[] = {{L"id", NA_IT_I4, 4},
                                 {L"n", NA_IT_I4, 4},
                                 {L"code", NA_IT_UNICODE, 26},
                                 {L"name", NA_IT_UNICODE, 82}};
constexpr int kColumnCount = 4;

struct World {
  CStandInDescription* pSource = nullptr;
  CNAItemDescription* apItems[kColumnCount] = {};
  std::vector<std::unique_ptr<CNAZBRecord>> patterns;
  bool bOk = false;
};

World* pWorld() {
  static World* w = [] {
    auto* p = new World;
    std::vector<StandInItemDecl> decls;
    for (const stColumn& c : kColumns) {
      StandInItemDecl d;
      d.name = c.pszName;
      d.type = c.eType;
      d.size = c.nSize;
      decls.push_back(d);
    }
    p->pSource = CStandInDescription::pclNew(L"t", decls, 12);
    if (p->pSource == nullptr) return p;
    for (int i = 0; i < kColumnCount; ++i) {
      CNAItemDescription* pi = new CNAItemDescription();
      pi->AddRef();
      pi->bInit(kColumns[i].pszName, L"t", kColumns[i].pszName, 1, kColumns[i].nSize,
                kColumns[i].eType, i, -1, 0, 0, 0, nullptr, nullptr);
      pi->SetLayout(p->pSource->pclGetItem(i)->nGetOffset(0), i);
      p->apItems[i] = pi;
    }
    for (int r = 0; r < kPatterns; ++r) {
      auto rec = std::make_unique<CNAZBRecord>();
      if (!rec->bInit(p->pSource, INIT_ZEROED)) return p;
      wchar_t code[16];
      std::swprintf(code, 16, L"K%09d", r);
      const std::wstring name = L"Customer " + std::to_wstring(r * 7919 % 9973);
      rec->SetItemValue(p->apItems[2], reinterpret_cast<const unsigned char*>(code),
                        static_cast<unsigned int>(std::wcslen(code) * sizeof(wchar_t)));
      rec->SetItemValue(p->apItems[3], reinterpret_cast<const unsigned char*>(name.c_str()),
                        static_cast<unsigned int>(name.size() * sizeof(wchar_t)));
      p->patterns.push_back(std::move(rec));
    }
    p->bOk = true;
    return p;
  }();
  return w;
}

// A record cache of nRows rows: id = row, n random (about nRows / 4
// distinct values), texts from the patterns.
CNARecordCache* pclLoad(World* w, int nRows, double* pdSecondsPerRow) {
  auto* pclRows = new CNARecordCache;
  pclRows->AddRef();
  if (pclRows->eInit(w->pSource) != RCS_OK) {
    pclRows->nRelease();
    return nullptr;
  }
  pclRows->SetByteCap(1LL << 40);
  std::mt19937 rng(static_cast<unsigned int>(nRows));
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < nRows; ++i) {
    CNAZBRecord* r = w->patterns[static_cast<size_t>(i % kPatterns)].get();
    const int32_t n = static_cast<int32_t>(rng() % static_cast<unsigned int>(nRows / 4 + 1));
    r->SetItemValue(w->apItems[0], reinterpret_cast<const unsigned char*>(&i), 4);
    r->SetItemValue(w->apItems[1], reinterpret_cast<const unsigned char*>(&n), 4);
    if (pclRows->eAppend(r, 0, reinterpret_cast<const unsigned char*>(&i), sizeof i) != RCS_OK) {
      pclRows->nRelease();
      return nullptr;
    }
  }
  pclRows->SetFetchComplete();
  const auto t1 = std::chrono::steady_clock::now();
  if (pdSecondsPerRow != nullptr)
    *pdSecondsPerRow = std::chrono::duration<double>(t1 - t0).count() / nRows;
  return pclRows;
}

CNATableCacheIndex* pclIndex(World* w, CNARecordCache* pclRows) {
  CNAZBRecord scratch;
  scratch.bInit(w->pSource, INIT_ZEROED);
  eRECORDCACHESTATUS e = RCS_OK;
  return CNATableCacheIndex::pclBuild(pclRows, w->apItems[1], &scratch, &e);
}

void Load(benchmark::State& state) {
  World* w = pWorld();
  const int nRows = static_cast<int>(state.range(0));
  double dLoad = 0;
  long long llBytes = 0;
  for (auto _ : state) {
    CNARecordCache* pclRows = w->bOk ? pclLoad(w, nRows, &dLoad) : nullptr;
    if (pclRows == nullptr) {
      state.SkipWithError("no rows");
      return;
    }
    llBytes = pclRows->llGetBytesUsed();
    pclRows->nRelease();
  }
  state.SetItemsProcessed(state.iterations() * nRows);
  state.counters["load_ns_per_row"] = dLoad * 1e9;
  state.counters["rows_bytes_per_row"] = static_cast<double>(llBytes) / nRows;
}

void Index(benchmark::State& state) {
  World* w = pWorld();
  const int nRows = static_cast<int>(state.range(0));
  CNARecordCache* pclRows = w->bOk ? pclLoad(w, nRows, nullptr) : nullptr;
  if (pclRows == nullptr) {
    state.SkipWithError("no rows");
    return;
  }
  double dBytes = 0;
  for (auto _ : state) {
    CNATableCacheIndex* p = pclIndex(w, pclRows);
    if (p == nullptr) {
      state.SkipWithError("no index");
      break;
    }
    dBytes = static_cast<double>(p->nGetBytes());
    delete p;
  }
  pclRows->nRelease();
  state.SetItemsProcessed(state.iterations() * nRows);
  state.counters["index_bytes_per_row"] = dBytes / nRows;
}

constexpr int kBrowseRows = 100000;
double g_dReadInRowOrder = 0;

void ReadInRowOrder(benchmark::State& state) {
  World* w = pWorld();
  CNARecordCache* pclRows = w->bOk ? pclLoad(w, kBrowseRows, nullptr) : nullptr;
  if (pclRows == nullptr) {
    state.SkipWithError("no rows");
    return;
  }
  CNAZBRecord out;
  out.bInit(w->pSource, INIT_ZEROED);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (long long i = 0; i < kBrowseRows; ++i) pclRows->eGetAt(i, &out);
    benchmark::DoNotOptimize(out.pbyGetBuffer());
  }
  const auto t1 = std::chrono::steady_clock::now();
  g_dReadInRowOrder = std::chrono::duration<double>(t1 - t0).count() /
                      (static_cast<double>(state.iterations()) * kBrowseRows);
  state.SetItemsProcessed(state.iterations() * kBrowseRows);
  pclRows->nRelease();
}

void Browse(benchmark::State& state) {
  World* w = pWorld();
  CNARecordCache* pclRows = w->bOk ? pclLoad(w, kBrowseRows, nullptr) : nullptr;
  CNATableCacheIndex* p = pclRows != nullptr ? pclIndex(w, pclRows) : nullptr;
  if (p == nullptr) {
    state.SkipWithError("no index");
    if (pclRows != nullptr) pclRows->nRelease();
    return;
  }
  CNAZBRecord out;
  out.bInit(w->pSource, INIT_ZEROED);
  long long llRead = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    long long llRow = -1;
    p->bGetRecordPosition(NA_PARSE_FIRST, 1, &llRow);
    while (llRow >= 0) {
      pclRows->eGetAt(llRow, &out);
      ++llRead;
      p->bGetRecordPosition(NA_PARSE_NEXT, 1, &llRow);
    }
    benchmark::DoNotOptimize(out.pbyGetBuffer());
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double dPerRow = std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(llRead);
  state.SetItemsProcessed(llRead);
  state.counters["browse_ns_per_row"] = dPerRow * 1e9;
  if (g_dReadInRowOrder > 0) state.counters["browse_ratio"] = dPerRow / g_dReadInRowOrder;
  delete p;
  pclRows->nRelease();
}

void Seeks(benchmark::State& state) {
  World* w = pWorld();
  constexpr int kSeeks = 100000;
  double adPerSeek[3] = {};
  for (auto _ : state) {
    int nSize = 0;
    for (int nRows : {10000, 100000, 1000000}) {
      CNARecordCache* pclRows = w->bOk ? pclLoad(w, nRows, nullptr) : nullptr;
      CNATableCacheIndex* p = pclRows != nullptr ? pclIndex(w, pclRows) : nullptr;
      if (p == nullptr) {
        state.SkipWithError("no index");
        if (pclRows != nullptr) pclRows->nRelease();
        return;
      }
      // Keys held: those of random rows, built before the clock starts.
      std::mt19937 rng(5);
      CNAZBRecord out;
      out.bInit(w->pSource, INIT_ZEROED);
      std::vector<unsigned char> keys(static_cast<size_t>(kSeeks) * p->nGetKeySize());
      for (int i = 0; i < kSeeks; ++i) {
        pclRows->eGetAt(static_cast<long long>(rng() % static_cast<unsigned int>(nRows)), &out);
        p->bBuildKey(&out, keys.data() + static_cast<size_t>(i) * p->nGetKeySize());
      }
      long long llSum = 0;
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kSeeks; ++i) {
        long long llRow = -1;
        p->bSeek(keys.data() + static_cast<size_t>(i) * p->nGetKeySize(), p->nGetKeySize(), &llRow);
        llSum += llRow;
      }
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(llSum);
      adPerSeek[nSize++] = std::chrono::duration<double>(t1 - t0).count() / kSeeks;
      delete p;
      pclRows->nRelease();
    }
  }
  state.counters["seek_ns_1e4"] = adPerSeek[0] * 1e9;
  state.counters["seek_ns_1e5"] = adPerSeek[1] * 1e9;
  state.counters["seek_ns_1e6"] = adPerSeek[2] * 1e9;
  state.counters["seek_ratio_1e6_over_1e4"] = adPerSeek[2] / adPerSeek[0];
}


// ---- Through the driver, against the server

constexpr long long kDriverRows = 100000;
constexpr int kCachedMoves = 40000;

using kqbench::DriverSetup;

// The table opened by a context of its own, read as the server reads it:
// bHLitxxx, bHEnDehors, bGetRecord, every byte of the record read.
class DriverTable : public kqbench::DriverTable {
 public:
  explicit DriverTable(DriverSetup* s) : kqbench::DriverTable(s, L"browse_100000") {}

  unsigned int nChecksum() const { return m_nChecksum; }

  // One read; the row's id, -1 out of range, -2 failed.
  int nRead(const wchar_t* pszItem, eNA_PARSEDIRECTION eDirection, unsigned int dwFlags) {
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    const int bRead = m_piTable->bHLitxxx(&m_ctx, pszItem, eDirection, 0, NA_LOCK_NONE, &eGot, dwFlags);
    int bOut = 1;
    if (!m_piTable->bHEnDehors(&m_ctx, pszItem, &bOut)) return -2;
    if (bOut) return -1;
    if (!bRead) return -2;
    CNAZBRecordBase* pclRecord = nullptr;
    if (!m_piTable->bGetRecord(&m_ctx, &pclRecord) || pclRecord == nullptr) return -2;
    const unsigned char* pby = pclRecord->pbyGetBuffer();
    const int nLength = pclRecord->nGetBufferLength();
    unsigned int nSum = m_nChecksum;
    for (int i = 0; i + 4 <= nLength; i += 4) {
      uint32_t dw;
      std::memcpy(&dw, pby + i, 4);
      nSum += dw;
    }
    m_nChecksum = nSum;
    const unsigned char* pbyId = pclRecord->vpbyGetItemValue(m_piId, -1);
    int nId = -2;
    if (pbyId != nullptr) std::memcpy(&nId, pbyId, sizeof nId);
    return nId;
  }

 private:
  unsigned int m_nChecksum = 0;
};

// In one run on 10^5 rows of six items (a memo among them), CPU per row:
//   reference_ns_per_row  the client's loop (mysql_use_result) over
//                         "ORDER BY amount, id";
//   cached_move_ns        the cached move of a plain browse: PREVIOUS on id
//                         after a browse to the end, every row from the
//                         record cache (bench/browse_bench's prev reads);
//   cache_browse_ns       the browse by amount (a second item, its rows
//                         scattered over the load's order) on the table
//                         cache, NEXT from the first row to the last;
//   load_ns_per_row       the FIRST read that loads and indexes the cache;
// and cache_over_cached_move (goal <= 1), cache_over_reference. The
// SELECTs run during the cached browse are counted (cache_selects: 0).
void OnTheDriver(benchmark::State& state) {
  // kqbench.browse_100000: the first 10^5 rows of the reference table, as
  // bench/browse_bench makes it.
  DriverSetup s;
  bool bNoServer = false;
  DriverSetup::Options options;
  options.sizedTables.push_back({"browse_100000", kDriverRows});
  if (!s.bMake(&bNoServer, options)) {
    state.SkipWithError(((bNoServer ? "skipped: " : "") + s.strError).c_str());
    return;
  }
  double dReference = 0, dCachedMove = 0, dCacheBrowse = 0, dLoad = 0, dSelects = 0;
  for (auto _ : state) {
    kqbench::FetchTally tally;
    // Twice: the first warms the server's pages.
    for (int nPass = 0; nPass < 2; ++nPass) {
      const int64_t llT0 = kqbench::llProcessCpuNanoseconds();
      if (!s.reference.bFetchAll(s.pReference,
                                 "SELECT id, code, name, amount, created, note FROM "
                                 "kqbench.browse_100000 ORDER BY amount, id",
                                 kqbench::eFetch::kUseResult, kDriverRows, &tally, &s.strError))
        return state.SkipWithError(("reference: " + s.strError).c_str());
      dReference = static_cast<double>(kqbench::llProcessCpuNanoseconds() - llT0);
    }
    benchmark::DoNotOptimize(tally.nChecksum);
    DriverTable table(&s);
    if (!table.bReady()) return state.SkipWithError(("open: " + table.LastError()).c_str());
    // The plain browse to its end, then PREVIOUS from the record cache.
    long long llRows = 0;
    for (int nId = table.nRead(L"id", NA_PARSE_FIRST, 0); nId >= 0;
         nId = table.nRead(L"id", NA_PARSE_NEXT, 0))
      ++llRows;
    if (llRows != kDriverRows) return state.SkipWithError(("browse: " + table.LastError()).c_str());
    const int64_t llT1 = kqbench::llProcessCpuNanoseconds();
    for (int i = 0; i < kCachedMoves; ++i)
      if (table.nRead(L"id", NA_PARSE_PREVIOUS, 0) != kDriverRows - i)
        return state.SkipWithError(("previous: " + table.LastError()).c_str());
    const int64_t llT2 = kqbench::llProcessCpuNanoseconds();
    // The browse by amount on the table cache.
    if (table.nRead(L"amount", NA_PARSE_FIRST, kReadTableCache) < 0)
      return state.SkipWithError(("cache: " + table.LastError()).c_str());
    const int64_t llT3 = kqbench::llProcessCpuNanoseconds();
    const long long llSelectsBefore = s.llSelects();
    const int64_t llT4 = kqbench::llProcessCpuNanoseconds();
    long long llCached = 1;
    while (table.nRead(L"amount", NA_PARSE_NEXT, kReadTableCache) >= 0) ++llCached;
    const int64_t llT5 = kqbench::llProcessCpuNanoseconds();
    const long long llSelectsAfter = s.llSelects();
    if (llCached != kDriverRows)
      return state.SkipWithError(("cached browse: " + std::to_string(llCached) + " rows; " +
                                  table.LastError()).c_str());
    benchmark::DoNotOptimize(table.nChecksum());
    dCachedMove += static_cast<double>(llT2 - llT1) / kCachedMoves;
    dLoad += static_cast<double>(llT3 - llT2) / kDriverRows;
    dCacheBrowse += static_cast<double>(llT5 - llT4) / static_cast<double>(kDriverRows - 1);
    // The second asking counts itself.
    dSelects += static_cast<double>(llSelectsAfter - llSelectsBefore - 1);
  }
  const double n = static_cast<double>(state.iterations());
  const double dRef = dReference / kDriverRows;
  state.counters["reference_ns_per_row"] = dRef;
  state.counters["cached_move_ns"] = dCachedMove / n;
  state.counters["cache_browse_ns"] = dCacheBrowse / n;
  state.counters["load_ns_per_row"] = dLoad / n;
  state.counters["cache_over_cached_move"] = dCacheBrowse / dCachedMove;
  state.counters["cache_over_reference"] = dCacheBrowse / n / dRef;
  state.counters["cache_selects"] = dSelects / n;
}

BENCHMARK(Load)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Index)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadInRowOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(Browse)->Unit(benchmark::kMillisecond);
BENCHMARK(Seeks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OnTheDriver)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kqbench::nRunBenchmarks(argc, argv); }
