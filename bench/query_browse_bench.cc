// A program's query browsed through the driver the server loaded, in
// windows, against the client's own fetch loop over the same rows.
//
// The driver's road is the server's: kq230maria.so loaded by the stand-in
// host and started as the server starts it; a stand-in connection over the
// Unix socket with "KQ Cache Size=1000" (windows of 1,000 rows); the query
// "SELECT id, code, name, amount, created, note FROM REF" parsed by the
// stand-in parser over an analysis whose file REF is the table of the size
// asked (its id the primary key: the query's order, completed by id, is
// unique, so the rows come in windows, one SELECT ... LIMIT start, 1000
// each), run by INADriver::bHExecuteRequeteSQLEx; then INATable::bHLitxxx
// FIRST and NEXT on the default item (read flag 0x20000, the query's own
// order) until out of range, each row asked bHEnDehors and bGetRecord. The
// reference reads "... ORDER BY id" through mysql_use_result and
// mysql_fetch_row (bench/fetch_reference.h).
//
//   QueryCostPerRow/<rows>  the client CPU and the wall time per row of the
//                           query's browse, the reference's CPU per row, and
//                           the windows (SELECTs) the browse ran. Sizes
//                           10^4 and 10^5 by default; KQ_QUERY_BENCH_FULL=1
//                           adds 10^6 (windows by offset: the server skips
//                           more rows for each window, its time grows with
//                           the square of the rows; minutes under qemu).
//
// Figures (emulated: qemu-i386 on a shared 8-core machine whose load was
// 24-35, one run each, so read the ratios, not the times): client CPU per
// row 49.2 us at 10^4 rows (12 SELECTs: 10 windows, the run that learns the
// columns, one more at the end), 35.6 us at 10^5 (102), 22.0 us at 10^6
// (1,004): the query's fixed costs spread over more rows, 0.45 of the 10^4
// figure per row at 10^6; against the client's own loop, cpu_ratio 43, 33
// and 32. Wall time per row 176, 126 and 184 us: at 10^6 the server skips
// half a million rows per window on average before its 1,000 (windows go
// by offset).
//
// Tables: kqbench.fetch_reference (1,000,000 rows) and its first rows copied
// into kqbench.browse_10000 and kqbench.browse_100000 (made once per server,
// as bench/browse_bench.cc makes them).
//
// Running it:
//   scripts/mariadb-server.sh start /tmp/kqbench
//   KQ_MARIADB_ENV=/tmp/kqbench/server.env qemu-i386 build/bench/query_browse_bench
//   scripts/mariadb-server.sh stop /tmp/kqbench
// Without KQ_MARIADB_ENV the program says it skipped and succeeds.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_context.h"
#include "bench/driver_table_fixture.h"
#include "bench/fetch_reference.h"
#include "bench/reference_items.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "host/parser/standin_analysis.h"
#include "host/parser/standin_sql_parser.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/read_flags.h"
#include "kq230/zb_record.h"

namespace {

using kqbench::CFetchReference;


using Setup = kqbench::DriverSetup;
Setup* g_pSetup = nullptr;

const char* pszTableOf(long long llRows) {
  return llRows == 10000 ? "browse_10000" : llRows == 100000 ? "browse_100000" : "fetch_reference";
}

int64_t llWallNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

long long llSelects(Setup* s, std::string* pstrError) {
  const long long ll = s->llSelects();
  if (ll < 0) *pstrError = s->strError;
  return ll;
}

// Runs the query over the table of llRows rows and browses it whole; the
// rows read, or -1 with *pstrError.
long long llBrowseQuery(Setup* s, long long llRows, std::string* pstrError) {
  CStandInDescription* piSource =
      CStandInDescription::pclNew(L"REF", kqbench::ReferenceTableItems(), 12);
  if (piSource == nullptr) {
    *pstrError = "no stand-in description";
    return -1;
  }
  CStandInAnalysis clAnalysis;
  const std::string strTable = pszTableOf(llRows);
  clAnalysis.AddTable(piSource, std::wstring(strTable.begin(), strTable.end()).c_str());
  piSource->nExternalRelease();
  CStandInSQLParser clParser(&clAnalysis);
  CStandInSQLInfo* piParsed =
      clParser.pclParse(L"SELECT id, code, name, amount, created, note FROM REF");
  CStandInContext ctx(s->dwNextContext++, 1);
  INATable* piTable = nullptr;
  const int bRun = s->piDriver->bHExecuteRequeteSQLEx(&piTable, &ctx, L"QBENCH", s->piHost,
                                                      piParsed, 0, nullptr);
  piParsed->Release();
  if (!bRun || piTable == nullptr) {
    *pstrError = "query: " + kqbench::Narrow(s->piDriver->piGetLastError()->pszGetError());
    return -1;
  }
  long long llRead = 0;
  unsigned int nChecksum = 0;
  for (eNA_PARSEDIRECTION e = NA_PARSE_FIRST;; e = NA_PARSE_NEXT) {
    eNA_LOCKTYPE eLock = NA_LOCK_DEFAULT;
    const int bRead = piTable->bHLitxxx(&ctx, L"", e, 0, NA_LOCK_NONE, &eLock, kReadDefaultItem);
    int bOut = 0;
    if (!piTable->bHEnDehors(&ctx, L"", &bOut) || (!bRead && !bOut)) {
      *pstrError = "read: " + kqbench::Narrow(piTable->piGetLastError(&ctx)->pszGetError());
      llRead = -1;
      break;
    }
    if (bOut) break;
    CNAZBRecordBase* pclRecord = nullptr;
    if (!piTable->bGetRecord(&ctx, &pclRecord) || pclRecord == nullptr) {
      *pstrError = "no record";
      llRead = -1;
      break;
    }
    const unsigned char* pby = pclRecord->pbyGetBuffer();
    for (int i = 0; i < pclRecord->nGetBufferLength(); ++i) nChecksum += pby[i];
    ++llRead;
  }
  benchmark::DoNotOptimize(nChecksum);
  s->piDriver->bFreeDataSource(&ctx, L"QBENCH", s->piHost);
  s->piDriver->bCloseContext(&ctx);
  piTable->nExternalRelease();
  return llRead;
}

void QueryCostPerRow(benchmark::State& state) {
  Setup* s = g_pSetup;
  const long long llRows = state.range(0);
  std::string strError;
  double dCpu = 0, dWall = 0, dReference = 0, dWindows = 0;
  for (auto _ : state) {
    kqbench::FetchTally tally;
    const int64_t llR0 = kqbench::llProcessCpuNanoseconds();
    if (!s->reference.bFetchAll(s->pReference,
                                std::string("SELECT id, code, name, amount, created, note FROM "
                                            "kqbench.") +
                                    pszTableOf(llRows) + " ORDER BY id",
                                kqbench::eFetch::kUseResult, llRows, &tally, &strError))
      return state.SkipWithError(("reference: " + strError).c_str());
    const int64_t llR1 = kqbench::llProcessCpuNanoseconds();
    const long long llBefore = llSelects(s, &strError);
    const int64_t llW0 = llWallNanoseconds();
    const int64_t llT0 = kqbench::llProcessCpuNanoseconds();
    const long long llRead = llBrowseQuery(s, llRows, &strError);
    const int64_t llT1 = kqbench::llProcessCpuNanoseconds();
    const int64_t llW1 = llWallNanoseconds();
    const long long llAfter = llSelects(s, &strError);
    if (llRead != llRows)
      return state.SkipWithError(
          ("browse read " + std::to_string(llRead) + " rows: " + strError).c_str());
    dReference += static_cast<double>(llR1 - llR0);
    dCpu += static_cast<double>(llT1 - llT0);
    dWall += static_cast<double>(llW1 - llW0);
    dWindows += static_cast<double>(llAfter - llBefore - 1);
  }
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(llRows);
  state.counters["cpu_ns_per_row"] = dCpu / n;
  state.counters["wall_ns_per_row"] = dWall / n;
  state.counters["reference_cpu_ns_per_row"] = dReference / n;
  state.counters["cpu_ratio"] = dReference > 0 ? dCpu / dReference : 0;
  state.counters["selects"] = dWindows / static_cast<double>(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000);
  const char* psz = std::getenv("KQ_QUERY_BENCH_FULL");
  if (psz != nullptr && std::string(psz) == "1") b->Arg(1000000);
}
BENCHMARK(QueryCostPerRow)->Apply(Sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kqbench::AddEmulationContext();
  auto* s = new Setup;
  bool bNoServer = false;
  Setup::Options options;
  options.sizedTables = {{pszTableOf(10000), 10000}, {pszTableOf(100000), 100000}};
  options.pszCacheSize = L"1000";
  const bool bReady = s->bMake(&bNoServer, options);
  if (bReady) {
    g_pSetup = s;
    benchmark::RunSpecifiedBenchmarks();
    g_pSetup = nullptr;
  } else {
    std::fprintf(stderr, "query_browse_bench: %s%s\n", bNoServer ? "skipped: " : "",
                 s->strError.c_str());
  }
  benchmark::Shutdown();
  s->End();
  delete s;
  return bReady || bNoServer ? 0 : 1;
}
