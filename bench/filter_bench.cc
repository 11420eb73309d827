// A filtered browse through the driver the server loaded, against the same
// browse unfiltered: the cost per row the filter keeps, when it keeps 10% of
// the rows.
//
// The road is the server's (kq230maria.so loaded by the stand-in host, a
// stand-in connection over the Unix socket with "KQ Cache Size=-2"): the
// table object over a stand-in description of the reference table's six
// items, INATable::bHFiltre, then bHLitxxx FIRST and NEXT on id until out of
// range with read flag 0x8000 (the browse takes the filter set on another
// item), each row asked bHEnDehors and bGetRecord. Tables
// kqbench.filter_<n>: the first n rows of kqbench.fetch_reference
// (bench/fetch_reference.h) with one more index, on amount (made once per
// server).
//
//   Unfiltered/<n>     every row by id: CPU and wall time per row.
//   OnBrowseItem/<n>   id in the middle tenth: the server reads the kept
//                      rows by the primary key, window after window.
//   Unindexed/<n>      name from 'Customer 1' up to 'Customer 2' (11.1% of
//                      the rows, spread over the table), no index on name:
//                      each window scans the primary key until it has its
//                      rows.
//   OtherIndex/<n>     amount below 100,000 (10.0%, spread), an index on
//                      amount: the server may read the amount index and sort
//                      the window's rows by id, or scan the primary key.
// Each filtered figure is per kept row, and its ratio to the unfiltered
// figure per row of the same size (cpu_ratio, wall_ratio).
//
// Figures (emulated: qemu-i386 on a loaded 8-core machine, one run; the
// server runs natively, so its share of the wall time is small here): per
// kept row against unfiltered per row, CPU and wall ratios
//   10^4: on the browse item 0.85 / 0.81, unindexed 0.71 / 0.90, other
//         index 0.67 / 0.73 (here the kept rows are the table's first 1,262)
//   10^5: on the browse item 0.91 / 1.15, unindexed 0.86 / 1.02, other
//         index 0.91 / 0.97
//   10^6: on the browse item 1.09 / 1.00, unindexed 1.07 / 1.14, other
//         index 1.05 / 1.14 (unfiltered: 17.8 us CPU, 20.9 us wall per row)
// A kept row costs what an unfiltered row costs: the filter is written into
// the window's WHERE and the server hands over only the kept rows. What the
// server does for them differs: on the browse item it reads the kept range
// of the primary key; unindexed, each window scans the primary key in
// order until it holds its rows (about ten rows read per row kept). On the
// other indexed item the server does the same, not using amount_k: EXPLAIN
// of a window ("amount < 100000 AND id > k ORDER BY id LIMIT n") chooses
// the ordered scan of PRIMARY, which stops at the window's limit, over the
// index range and a sort of a tenth of the table. Natively the server's
// scan would weigh more in the wall ratio of the last two.
//
// CPU times are the process's (CLOCK_PROCESS_CPUTIME_ID): the driver's and
// the client library's, the server being another process; wall time adds
// the server's work. One pass each. The "i386" line says whether the
// figures are native or emulated.
//
// Running it:
//   scripts/mariadb-server.sh start /tmp/kqbench
//   KQ_MARIADB_ENV=/tmp/kqbench/server.env build/bench/filter_bench
//   scripts/mariadb-server.sh stop /tmp/kqbench
// The first run against a server generates the tables (some seconds).
// Without KQ_MARIADB_ENV the program says it skipped and succeeds.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/bench_context.h"
#include "bench/driver_table_fixture.h"
#include "bench/fetch_reference.h"
#include "bench/reference_items.h"
#include "bench/stand_in_binding.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/zb_record.h"
#include "values/any.h"

namespace {

using kqbench::CFetchReference;


int64_t llWallNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

CAny Text(const std::wstring& s) {
  CAny v;
  v.__SetType(VX_DSTRW, 0);
  v.SetValueByte(s.data(), static_cast<unsigned int>(s.size() * sizeof(wchar_t)));
  return v;
}

using Setup = kqbench::DriverSetup;

Setup* g_pSetup = nullptr;

std::string TableName(long long llRows) { return "filter_" + std::to_string(llRows); }

// kqbench.filter_<n>, made when missing or of another size.
bool bPrepareTable(Setup* s, long long llRows) {
  const std::string strTable = "kqbench." + TableName(llRows);
  if (!s->reference.bExecute(s->pReference,
                             "CREATE TABLE IF NOT EXISTS " + strTable +
                                 " LIKE kqbench.fetch_reference",
                             &s->strError))
    return false;
  const long long llIndexes = s->reference.llSelectNumber(
      s->pReference,
      "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'kqbench' AND "
      "TABLE_NAME = '" + TableName(llRows) + "' AND INDEX_NAME = 'amount_k'",
      &s->strError);
  if (llIndexes < 0) return false;
  if (llIndexes == 0 &&
      !s->reference.bExecute(s->pReference, "ALTER TABLE " + strTable + " ADD KEY amount_k (amount)",
                             &s->strError))
    return false;
  const long long llHeld =
      s->reference.llSelectNumber(s->pReference, "SELECT COUNT(*) FROM " + strTable, &s->strError);
  if (llHeld < 0) return false;
  if (llHeld == llRows) return true;
  return s->reference.bExecute(s->pReference, "TRUNCATE TABLE " + strTable, &s->strError) &&
         s->reference.bExecute(s->pReference,
                               "INSERT INTO " + strTable +
                                   " SELECT * FROM kqbench.fetch_reference WHERE id <= " +
                                   std::to_string(llRows),
                               &s->strError);
}

bool bMakeSetup(Setup* s, bool* pbNoServer) {
  Setup::Options options;
  // The bounds are language values: texts are counted strings of the
  // server's allocator.
  options.pfnBeforeStart = kqbench::bBindToStandIn;
  if (!s->bMake(pbNoServer, options)) return false;
  for (long long llRows : {10000LL, 100000LL, 1000000LL})
    if (!bPrepareTable(s, llRows)) return false;
  return true;
}

void EndSetup(Setup* s) { s->End(); }

// The table opened by a context of its own; let go by the destructor.
class HostTable : public kqbench::DriverTable {
 public:
  HostTable(Setup* s, const std::wstring& strTable) : kqbench::DriverTable(s, strTable.c_str()) {}

  bool bFilter(const wchar_t* pszItem, const CAny* pMin, int bMinIn, const CAny* pMax, int bMaxIn) {
    if (m_piTable->bHFiltre(&m_ctx, pszItem, pMin, bMinIn, pMax, bMaxIn, nullptr)) return true;
    m_strError = "bHFiltre: " + LastError();
    return false;
  }
  // The browse by id from FIRST to out of range, every record's bytes read;
  // the rows, or -1 with Error().
  long long llBrowse() {
    long long llRows = 0;
    for (eNA_PARSEDIRECTION e = NA_PARSE_FIRST;; e = NA_PARSE_NEXT) {
      eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
      // Read flag 0x8000: the browse by id takes the filter set on the
      // statement of the filtered item, as the server reads after a filter
      // on another item.
      const int bRead = m_piTable->bHLitxxx(&m_ctx, L"id", e, 0, NA_LOCK_NONE, &eGot, 0x8000);
      int bOut = 1;
      m_piTable->bHEnDehors(&m_ctx, L"id", &bOut);
      if (bOut) return llRows;
      CNAZBRecordBase* pclRecord = nullptr;
      if (!bRead || !m_piTable->bGetRecord(&m_ctx, &pclRecord) || pclRecord == nullptr) {
        m_strError = "read: " + LastError();
        return -1;
      }
      const unsigned char* pby = pclRecord->pbyGetBuffer();
      for (int i = 0; i < pclRecord->nGetBufferLength(); ++i) m_nChecksum += pby[i];
      ++llRows;
    }
  }
  unsigned int nChecksum() const { return m_nChecksum; }

 private:
  unsigned int m_nChecksum = 0;
};

enum eKIND { kUnfiltered, kOnBrowseItem, kUnindexed, kOtherIndex };

struct Pass {
  long long llRows = -1;
  double dCpu = 0;
  double dWall = 0;
};

// One browse of the table of llSize rows under the filter of that kind.
Pass RunPass(Setup* s, long long llSize, eKIND eKind, std::string* pstrError) {
  Pass p;
  HostTable table(s, Wide(TableName(llSize)));
  if (!table.bReady()) {
    *pstrError = table.Error();
    return p;
  }
  CAny lower, upper;
  bool bSet = true;
  switch (eKind) {
    case kUnfiltered:
      break;
    case kOnBrowseItem:
      lower.SetI4(static_cast<int>(llSize * 45 / 100) + 1);
      upper.SetI4(static_cast<int>(llSize * 55 / 100));
      bSet = table.bFilter(L"id", &lower, 1, &upper, 1);
      break;
    case kUnindexed:
      lower = Text(L"Customer 1");
      upper = Text(L"Customer 2");
      bSet = table.bFilter(L"name", &lower, 1, &upper, 0);
      break;
    case kOtherIndex:
      upper = Text(L"100000");
      bSet = table.bFilter(L"amount", nullptr, 1, &upper, 0);
      break;
  }
  if (!bSet) {
    *pstrError = table.Error();
    return p;
  }
  const int64_t llW0 = llWallNanoseconds();
  const int64_t llC0 = kqbench::llProcessCpuNanoseconds();
  p.llRows = table.llBrowse();
  p.dCpu = static_cast<double>(kqbench::llProcessCpuNanoseconds() - llC0);
  p.dWall = static_cast<double>(llWallNanoseconds() - llW0);
  benchmark::DoNotOptimize(table.nChecksum());
  if (p.llRows < 0) *pstrError = table.Error();
  return p;
}

// The rows the client counts for the filter of that kind.
long long llExpectedRows(Setup* s, long long llSize, eKIND eKind, std::string* pstrError) {
  const std::string strFrom = "SELECT COUNT(*) FROM kqbench." + TableName(llSize);
  switch (eKind) {
    case kUnfiltered:
      return llSize;
    case kOnBrowseItem:
      return llSize * 55 / 100 - llSize * 45 / 100;
    case kUnindexed:
      return s->reference.llSelectNumber(
          s->pReference, strFrom + " WHERE name >= 'Customer 1' AND name < 'Customer 2'", pstrError);
    case kOtherIndex:
      return s->reference.llSelectNumber(s->pReference, strFrom + " WHERE amount < 100000",
                                         pstrError);
  }
  return -1;
}

void Filtered(benchmark::State& state, eKIND eKind) {
  Setup* s = g_pSetup;
  const long long llSize = state.range(0);
  std::string strError;
  const long long llExpected = llExpectedRows(s, llSize, eKind, &strError);
  if (llExpected < 0) return state.SkipWithError(("count: " + strError).c_str());
  Pass base, filtered;
  for (auto _ : state) {
    // The unfiltered pass of a size, once per run.
    static std::map<long long, Pass>* s_pBase = new std::map<long long, Pass>;
    auto found = s_pBase->find(llSize);
    if (found == s_pBase->end()) {
      base = RunPass(s, llSize, kUnfiltered, &strError);
      if (base.llRows != llSize)
        return state.SkipWithError(("unfiltered: " + std::to_string(base.llRows) + " rows " + strError).c_str());
      s_pBase->emplace(llSize, base);
    } else {
      base = found->second;
    }
    if (eKind == kUnfiltered) {
      filtered = base;
      continue;
    }
    filtered = RunPass(s, llSize, eKind, &strError);
    if (filtered.llRows != llExpected)
      return state.SkipWithError(("filtered: " + std::to_string(filtered.llRows) + " rows, " +
                                  std::to_string(llExpected) + " expected " + strError)
                                     .c_str());
  }
  const double dBaseCpu = base.dCpu / static_cast<double>(base.llRows);
  const double dBaseWall = base.dWall / static_cast<double>(base.llRows);
  const double dCpu = filtered.dCpu / static_cast<double>(filtered.llRows);
  const double dWall = filtered.dWall / static_cast<double>(filtered.llRows);
  state.counters["kept_rows"] = static_cast<double>(filtered.llRows);
  state.counters["cpu_ns_per_kept_row"] = dCpu;
  state.counters["wall_ns_per_kept_row"] = dWall;
  state.counters["unfiltered_cpu_ns_per_row"] = dBaseCpu;
  state.counters["unfiltered_wall_ns_per_row"] = dBaseWall;
  state.counters["cpu_ratio"] = dCpu / dBaseCpu;
  state.counters["wall_ratio"] = dWall / dBaseWall;
}

void Unfiltered(benchmark::State& state) { Filtered(state, kUnfiltered); }
void OnBrowseItem(benchmark::State& state) { Filtered(state, kOnBrowseItem); }
void Unindexed(benchmark::State& state) { Filtered(state, kUnindexed); }
void OtherIndex(benchmark::State& state) { Filtered(state, kOtherIndex); }

// One pass each (10^6 rows take a minute or more under emulation: select
// the sizes with --benchmark_filter).
BENCHMARK(Unfiltered)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OnBrowseItem)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Unindexed)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OtherIndex)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kqbench::AddEmulationContext();
  auto* s = new Setup;
  bool bNoServer = false;
  if (!bMakeSetup(s, &bNoServer)) {
    std::fprintf(stderr, "filter_bench: %s%s\n", bNoServer ? "skipped: " : "", s->strError.c_str());
    EndSetup(s);
    delete s;
    return bNoServer ? 0 : 1;
  }
  g_pSetup = s;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndSetup(s);
  delete s;
  g_pSetup = nullptr;
  return 0;
}
