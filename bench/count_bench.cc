// Counting the rows of a browse: the two roads of a MariaDB statement's count
// (CMySQLStatement::bGetNbEnr), on the fetch reference's table
// (kqbench.fetch_reference, bench/fetch_reference.h) through a data access
// the driver made and opened in this process:
//
//   Count/0   COUNT(*) over the browse's SELECT as a derived table
//             (_bCountWithSubQuery): the server counts, one row comes back.
//   Count/1   the road of a server without sub-queries
//             (_bCountByStreaming): the same SELECT streamed
//             (mysql_use_result) and its rows counted one by one.
//   Client/0  the client library's own SELECT COUNT(*) over the same text.
//   Client/1  the client library's own streaming loop over the same text
//             (mysql_use_result, mysql_fetch_row, mysql_fetch_lengths): the
//             floor of Count/1.
//
// The SELECT is the browse's: the six columns of the table with
// "WHERE `id` <= N"; N is 100,000 by default (the fetch reference is made
// once, then each size runs in seconds under qemu-i386), --rows=1000000 for
// the whole table. Each iteration is one
// count; the count is checked every time. Counters: the wall time of one
// count (ms; the server's work included), the process's CPU time (ms; the
// client's alone), and for Count/1 the ratio of its wall time to Count/0's.
//
// Figures (i386 under qemu-i386 on a loaded machine, load average above
// 30; the client's figures include the emulation, the server ran natively;
// 3 iterations each):
//   100,000 rows:   Count/0 wall 17.4 ms (client CPU 1.9 ms); Count/1 wall
//                   229 ms (CPU 72 ms): 13x; Client/0 17.5 ms, Client/1
//                   177 ms (CPU 76 ms).
//   1,000,000 rows: Count/0 wall 145 ms (CPU 3.6 ms); Count/1 wall
//                   1,623 ms (CPU 727 ms): 11x; Client/0 253 ms, Client/1
//                   1,899 ms (CPU 893 ms).
// The derived table's count costs the client one row whatever the rows (the
// server merges the derived table and counts on its index); the streamed
// one costs the transfer of every row and a fetch per row, about what the
// client's own loop costs, and holds one row at a time. The whole program
// runs in seconds at either size.
//
// Running it:
//   scripts/mariadb-server.sh start /tmp/kqbench
//   KQ_MARIADB_ENV=/tmp/kqbench/server.env qemu-i386 build/bench/count_bench [--rows=1000000]
// Without KQ_MARIADB_ENV the program says it skipped and succeeds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/fetch_reference.h"
#include "bench/reference_items.h"
#include "bench/stand_in_binding.h"
#include "driver/driver_lock.h"
#include "driver/function_loader.h"
#include "driver/na_error.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "mariadb/mysql_connection.h"
#include "mariadb/mysql_driver.h"
#include "sqlbuilder/command.h"
#include "statements/statement.h"
#include "tables/na_data_access.h"
#include "tests/support/standin_items.h"

namespace {

using kqbench::CFetchReference;

constexpr wchar_t kTable[] = L"fetch_reference";

// The rows counted (--rows).
long long g_llRows = 100000;

// The driver, its connection, a data access of the table, the count's
// statement with its SELECT, and the reference's connection; made once.
struct Setup {
  CFetchReference reference;
  MYSQL* pReferenceConnection = nullptr;
  CMySQLDriver* pclDriver = nullptr;
  CNAError* pclError = nullptr;
  CStandInConnection* piHost = nullptr;
  CNAConnectionDescription* pclConnection = nullptr;
  CStandInDescription* piSource = nullptr;
  CNADataAccess* pclAccess = nullptr;
  CNAStatement* pclStatement = nullptr;
  CNACommand* pclSelect = nullptr;
  std::string strSelect;  // the SELECT's text, for the client
  std::string strError;

  std::string ErrorText(const char* pszWhat) const {
    std::string s = pszWhat;
    if (pclError != nullptr) s += ": " + kqbench::Narrow(pclError->StringDump().pszGet());
    return s;
  }
};

Setup* g_pSetup = nullptr;

bool bMakeSetup(Setup* s) {
  bool bNoServer = false;
  if (!s->reference.bStart(&s->strError, &bNoServer)) return false;
  s->pReferenceConnection = s->reference.pConnect(kqbench::eTransport::kUnixSocket, &s->strError);
  if (s->pReferenceConnection == nullptr ||
      !s->reference.bPrepareTable(s->pReferenceConnection, &s->strError) ||
      !s->reference.bExecute(s->pReferenceConnection, "USE kqbench", &s->strError))
    return false;
  if (!kqbench::bBindToStandIn()) {
    s->strError = "the stand-in server did not bind";
    return false;
  }
  if (!CNADriverLock::g_bExists()) CNADriverLock::g_bCreate();
  s->pclDriver = new CMySQLDriver();
  s->pclDriver->ExternalAddRef();
  s->pclDriver->bInitDriver();
  s->pclError = new CNAError;
  s->pclError->AddRef();

  _stServerFacts stFacts;
  if (!bReadServerFacts(std::getenv("KQ_MARIADB_ENV"), &stFacts, &s->strError)) return false;
  CStandInConnection::_stValues stValues =
      CStandInConnection::stFromFacts(stFacts, CStandInConnection::ROUTE_SOCKET);
  stValues.strDefaultDataBase = L"kqbench";
  s->piHost = CStandInConnection::pclNew(stValues);
  s->pclConnection =
      s->pclDriver->_pclAllocConnectionDescription(L"Connection=count-bench", s->piHost);
  if (s->pclConnection == nullptr) {
    s->strError = "the driver made no connection";
    return false;
  }
  s->pclConnection->AddRef();
  if (s->pclConnection->bOpen(s->pclError) != 1) {
    s->strError = s->ErrorText("the driver's connection did not open");
    return false;
  }
  if (!s->pclConnection->bSupportSubQuery()) {
    s->strError = "the server runs no sub-query: Count/0 would not be the derived table";
    return false;
  }

  s->piSource = CStandInDescription::pclNew(kTable, kqbench::ReferenceTableItems(), 12);
  s->pclAccess = static_cast<CNADataAccess*>(
      s->pclDriver->pclAllocDataAccess(s->piSource, s->pclConnection, s->pclError));
  if (s->pclAccess == nullptr) {
    s->strError = "the driver made no data access";
    return false;
  }
  s->pclAccess->AddRef();
  if (!s->pclAccess->bHOuvre(static_cast<_eNA_ACCESS>(0), kTable)) {
    s->strError = s->ErrorText("the data access did not open");
    return false;
  }
  // The back end's statement, as a count makes it.
  s->pclStatement = s->pclAccess->_pclAllocStatement();
  if (s->pclStatement == nullptr) {
    s->strError = "the data access made no statement";
    return false;
  }
  s->pclStatement->AddRef();
  s->pclStatement->EnableCache(0);
  auto* pclWhere =
      static_cast<CNACommand*>(s->pclDriver->pclAllocCommand(s->pclError, s->pclConnection));
  s->pclSelect =
      static_cast<CNACommand*>(s->pclDriver->pclAllocCommand(s->pclError, s->pclConnection));
  if (pclWhere == nullptr || s->pclSelect == nullptr) {
    s->strError = "the driver made no command";
    return false;
  }
  pclWhere->AddRef();
  s->pclSelect->AddRef();
  const std::wstring strWhere = L"`id` <= " + std::to_wstring(g_llRows);
  const bool bBuilt = pclWhere->bComplete(strWhere.c_str()) &&
                      s->pclStatement->bBuildQuerySELECT(
                          s->pclSelect, kReadNoUniqueOrder, nullptr, 1, pclWhere);
  pclWhere->nRelease();
  const char* pszSelect =
      bBuilt ? s->pclSelect->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL) : nullptr;
  if (pszSelect == nullptr) {
    s->strError = s->ErrorText("the count's SELECT was not built");
    return false;
  }
  s->strSelect = pszSelect;
  return true;
}

void EndSetup() {
  Setup* s = g_pSetup;
  if (s == nullptr) return;
  if (s->pclStatement != nullptr) {
    s->pclStatement->ResetQuery();
    s->pclStatement->DetachDataAccess();
    s->pclStatement->nRelease();
  }
  if (s->pclSelect != nullptr) s->pclSelect->nRelease();
  if (s->pclAccess != nullptr) {
    s->pclAccess->bHFerme();
    s->pclAccess->nRelease();
  }
  if (s->piSource != nullptr) s->piSource->nExternalRelease();
  if (s->pclConnection != nullptr) {
    CNAError clError;
    s->pclConnection->bClose(&clError);
    s->pclConnection->nRelease();
  }
  if (s->piHost != nullptr) s->piHost->nExternalRelease();
  if (s->pclError != nullptr) s->pclError->nRelease();
  if (s->pclDriver != nullptr) s->pclDriver->nExternalRelease();
  if (s->pReferenceConnection != nullptr) s->reference.Library().close(s->pReferenceConnection);
  CMySQLConnection::g_TermNativeLibrary();
  CNAFunctionLoader::g_Term();
  delete s;
  g_pSetup = nullptr;
}

int64_t llWallNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The wall time of Count/0, for Count/1's ratio.
double g_dDerivedWallMs = 0;

void Count(benchmark::State& state) {
  Setup* s = g_pSetup;
  const bool bStreamed = state.range(0) != 0;
  double dWall = 0;
  double dCpu = 0;
  for (auto _ : state) {
    // The SELECT stays the statement's command after a count.
    s->pclError->Reset();
    long long llCount = -1;
    const int64_t llW0 = llWallNanoseconds();
    const int64_t llC0 = kqbench::llProcessCpuNanoseconds();
    const int bOk = bStreamed ? s->pclStatement->_bCountByStreaming(&llCount)
                              : s->pclStatement->_bCountWithSubQuery(&llCount);
    const int64_t llW1 = llWallNanoseconds();
    const int64_t llC1 = kqbench::llProcessCpuNanoseconds();
    if (!bOk || llCount != g_llRows) {
      const std::string strWhy = s->ErrorText(
          ("counted " + std::to_string(llCount) + " rows, expected " + std::to_string(g_llRows))
              .c_str());
      state.SkipWithError(strWhy.c_str());
      break;
    }
    dWall += static_cast<double>(llW1 - llW0);
    dCpu += static_cast<double>(llC1 - llC0);
  }
  if (state.error_occurred()) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = dWall / n / 1e6;
  state.counters["cpu_ms"] = dCpu / n / 1e6;
  state.counters["rows"] = static_cast<double>(g_llRows);
  if (!bStreamed) {
    g_dDerivedWallMs = dWall / n / 1e6;
  } else if (g_dDerivedWallMs > 0) {
    state.counters["wall_ratio_to_derived"] = dWall / n / 1e6 / g_dDerivedWallMs;
  }
}

void Client(benchmark::State& state) {
  Setup* s = g_pSetup;
  const bool bStreamed = state.range(0) != 0;
  double dWall = 0;
  double dCpu = 0;
  std::string strError;
  for (auto _ : state) {
    const int64_t llW0 = llWallNanoseconds();
    const int64_t llC0 = kqbench::llProcessCpuNanoseconds();
    long long llCount = -1;
    if (bStreamed) {
      kqbench::FetchTally tally;
      if (s->reference.bFetchAll(s->pReferenceConnection, s->strSelect,
                                 kqbench::eFetch::kUseResult, g_llRows, &tally, &strError))
        llCount = tally.llRows;
    } else {
      llCount = s->reference.llSelectNumber(
          s->pReferenceConnection, "SELECT COUNT(*) FROM (" + s->strSelect + ") KQ_COUNT",
          &strError);
    }
    const int64_t llW1 = llWallNanoseconds();
    const int64_t llC1 = kqbench::llProcessCpuNanoseconds();
    if (llCount != g_llRows) {
      state.SkipWithError(("client: " + strError).c_str());
      break;
    }
    dWall += static_cast<double>(llW1 - llW0);
    dCpu += static_cast<double>(llC1 - llC0);
  }
  if (state.error_occurred()) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = dWall / n / 1e6;
  state.counters["cpu_ms"] = dCpu / n / 1e6;
}

BENCHMARK(Count)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Client)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // --rows=N is this program's own: taken out before the library reads the
  // rest.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--rows=", 7) == 0) {
      char* pEnd = nullptr;
      const long long ll = std::strtoll(argv[i] + 7, &pEnd, 10);
      if (pEnd == argv[i] + 7 || *pEnd != 0 || ll < 1 || ll > kqbench::kFetchReferenceRows) {
        std::fprintf(stderr, "count_bench: --rows takes 1 to %lld\n",
                     kqbench::kFetchReferenceRows);
        return 1;
      }
      g_llRows = ll;
      continue;
    }
    args.push_back(argv[i]);
  }
  int nArgs = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&nArgs, args.data());
  if (benchmark::ReportUnrecognizedArguments(nArgs, args.data())) return 1;
  kqbench::AddEmulationContext();

  const char* pszEnv = std::getenv("KQ_MARIADB_ENV");
  if (pszEnv == nullptr || *pszEnv == 0) {
    std::fprintf(stderr, "count_bench: skipped: no server (set KQ_MARIADB_ENV)\n");
    return 0;
  }
  g_pSetup = new Setup;
  if (!bMakeSetup(g_pSetup)) {
    std::fprintf(stderr, "count_bench: %s\n", g_pSetup->strError.c_str());
    EndSetup();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndSetup();
  return 0;
}
