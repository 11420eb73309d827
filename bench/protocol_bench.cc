// The text protocol against the binary protocol for the road of a row into
// the record's slots: the same rows of kqbench.fetch_reference (id INT,
// code VARCHAR(12), name VARCHAR(40), amount DECIMAL(12,2), created
// DATETIME, note TEXT; utf8mb4) read by raw client loops over the same Unix
// socket, each cell then put into the slot the driver gives it (id a 4-byte
// integer, code and name UTF-16 slots, amount the decimal slot of its
// digits, created the date word and milliseconds, note UTF-16 text).
//
//   Text/raw       mysql_real_query, mysql_use_result, mysql_fetch_row and
//                  mysql_fetch_lengths, every cell touched: the floor.
//   Text/slots     the same, each cell through the readers of items/ that
//                  the slot writers call (the driver's road).
//   Binary/raw     mysql_stmt_prepare, mysql_stmt_execute, result bound to
//                  buffers (INT to a 4-byte integer, DATETIME to MYSQL_TIME,
//                  the rest to byte buffers: DECIMAL comes as its text in
//                  both protocols), mysql_stmt_fetch row by row (streamed,
//                  as use_result is).
//   Binary/slots   the same, then the slots: the integer copied, the
//                  MYSQL_TIME packed, texts and the decimal read as in
//                  Text/slots.
// Counter: cpu_ns_per_row, the process's CPU time per row (the client's
// own: the server is another process).
//
// Figures (qemu-i386 on a loaded shared 8-core machine, RelWithDebInfo,
// 100,000 rows, one run): client CPU per row Text/raw 0.78 us,
// Binary/raw 1.68 us (2.2x the text loop); Text/slots 4.49 us,
// Binary/slots 4.92 us (1.10x); wall time per pass 323 ms against 732 ms
// raw. The binary protocol saves the integer and date-time parsing but pays
// more in the client library's own row decoding (every cell copied into its
// bound buffer, lengths and null flags written, MYSQL_TIME filled) than the
// text road spends parsing; DECIMAL and texts cost the same in both (the
// decimal comes as text, texts still need UTF-16). So the driver keeps the
// text protocol: its cells are handed over in place, without a copy.
// With the readers made faster (ASCII a word at a time, UTF-8 checked and
// widened in one pass, a DECIMAL's digits nine at a time, integers in 32
// bits to their ninth digit), the same machine, one run: Text/raw 1.10 us,
// Binary/raw 2.52 us; Text/slots 2.93 us, Binary/slots 2.87 us (0.98x):
// the text road's parsing now costs what the binary road's decoding does,
// and the choice stands.
//
// Running it (KQ_PROTOCOL_BENCH_ROWS, default 100,000, rows per pass):
//   scripts/mariadb-server.sh start /tmp/kqbench
//   KQ_MARIADB_ENV=/tmp/kqbench/server.env build/bench/protocol_bench
//   scripts/mariadb-server.sh stop /tmp/kqbench
// Without KQ_MARIADB_ENV the program says it skipped and succeeds.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include <benchmark/benchmark.h>

#include "bench/bench_context.h"
#include "bench/fetch_reference.h"
#include "items/cell_text.h"
#include "items/database_text.h"
#include "items/decimal_slot.h"
#include "kq230/vm_values.h"

namespace {

using kqbench::eTransport;

kqbench::CFetchReference* g_pReference = nullptr;

// The prepared-statement entries, bound from the library the reference
// loaded (the reference's table binds the text ones only).
struct StmtApi {
  decltype(&mysql_stmt_init) init = nullptr;
  decltype(&mysql_stmt_prepare) prepare = nullptr;
  decltype(&mysql_stmt_execute) execute = nullptr;
  decltype(&mysql_stmt_bind_result) bind_result = nullptr;
  decltype(&mysql_stmt_fetch) fetch = nullptr;
  decltype(&mysql_stmt_close) close = nullptr;
  decltype(&mysql_stmt_error) error = nullptr;
  bool Bind(std::string* pstrError) {
    void* h = dlopen("libmariadb.so", RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) h = dlopen("libmariadb.so.3", RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
      *pstrError = "the client library is not loaded";
      return false;
    }
    bool bOk = true;
    auto Get = [&](auto* pfn, const char* pszName) {
      *pfn = reinterpret_cast<std::remove_reference_t<decltype(*pfn)>>(dlsym(h, pszName));
      if (*pfn == nullptr) bOk = false;
    };
    Get(&init, "mysql_stmt_init");
    Get(&prepare, "mysql_stmt_prepare");
    Get(&execute, "mysql_stmt_execute");
    Get(&bind_result, "mysql_stmt_bind_result");
    Get(&fetch, "mysql_stmt_fetch");
    Get(&close, "mysql_stmt_close");
    Get(&error, "mysql_stmt_error");
    dlclose(h);  // the reference keeps its own reference
    if (!bOk) *pstrError = "a mysql_stmt_* entry is missing";
    return bOk;
  }
};

long long RowsPerPass() {
  const char* psz = std::getenv("KQ_PROTOCOL_BENCH_ROWS");
  const long long ll = psz != nullptr ? std::atoll(psz) : 0;
  return ll > 0 && ll <= kqbench::kFetchReferenceRows ? ll : 100000;
}

std::string Select(long long llRows) {
  return std::string(kqbench::kFetchReferenceSelect) + " WHERE id <= " + std::to_string(llRows) +
         " ORDER BY id";
}

// The record's slots of one row, as the driver lays them out.
constexpr int kAmountDigits = 12, kAmountScale = 2;
struct Slots {
  unsigned char id[4];
  unsigned char code[26];
  unsigned char name[82];
  unsigned char amount[8];
  unsigned char created[8];
  unsigned char note[2 * 400];
};

bool TextToUTF16(const char* p, size_t n, unsigned char* pSlot, unsigned int nSlot) {
  unsigned int nUnits = 0;
  if (!CellText_bUTF8ToUTF16(p, n, pSlot, (nSlot - 2) / 2, &nUnits)) return false;
  std::memset(pSlot + 2 * nUnits, 0, nSlot - 2 * nUnits);
  return true;
}

bool DateTimeText(const char* p, size_t n, unsigned char* pSlot) {
  stDBTemporal st;
  return DBText_bParseTemporal(p, n, &st) && DBText_bWriteTemporal(NA_IT_DATETIME, st, pSlot, 8);
}

bool TextRowIntoSlots(MYSQL_ROW row, const unsigned long* an, Slots* s) {
  return DBText_bParseNumber(row[0], an[0], VX_I4, s->id) &&
         TextToUTF16(row[1], an[1], s->code, sizeof s->code) &&
         TextToUTF16(row[2], an[2], s->name, sizeof s->name) &&
         DecimalSlot_bFromText(row[3], an[3], kAmountDigits, kAmountScale, s->amount,
                               sizeof s->amount) &&
         DateTimeText(row[4], an[4], s->created) &&
         TextToUTF16(row[5], an[5], s->note, sizeof s->note);
}

void Text(benchmark::State& state, bool bSlots) {
  kqbench::CFetchReference& ref = *g_pReference;
  std::string strError;
  MYSQL* pMySQL = ref.pConnect(eTransport::kUnixSocket, &strError);
  if (pMySQL == nullptr || !ref.bPrepareTable(pMySQL, &strError)) {
    state.SkipWithError(strError.c_str());
    if (pMySQL != nullptr) ref.Library().close(pMySQL);
    return;
  }
  const long long llRows = RowsPerPass();
  const std::string sql = Select(llRows);
  auto& lib = ref.Library();
  long long llRead = 0;
  unsigned int nCheck = 0;
  Slots slots;
  int64_t llCpu = 0;
  for (auto _ : state) {
    const int64_t llStart = kqbench::llProcessCpuNanoseconds();
    if (lib.real_query(pMySQL, sql.data(), sql.size()) != 0) {
      state.SkipWithError(lib.error_of(pMySQL));
      break;
    }
    MYSQL_RES* pResult = lib.use_result(pMySQL);
    while (MYSQL_ROW row = lib.fetch_row(pResult)) {
      const unsigned long* an = lib.fetch_lengths(pResult);
      if (bSlots) {
        if (!TextRowIntoSlots(row, an, &slots)) {
          state.SkipWithError("a cell did not reach its slot");
          break;
        }
        nCheck += slots.id[0] + slots.created[0];
      } else {
        for (int i = 0; i < 6; ++i) nCheck += an[i] != 0 ? static_cast<unsigned char>(row[i][0]) : 0;
      }
      ++llRead;
    }
    lib.free_result(pResult);
    llCpu += kqbench::llProcessCpuNanoseconds() - llStart;
  }
  benchmark::DoNotOptimize(nCheck);
  if (llRead > 0) state.counters["cpu_ns_per_row"] = static_cast<double>(llCpu) / llRead;
  ref.Library().close(pMySQL);
}

void Binary(benchmark::State& state, bool bSlots) {
  kqbench::CFetchReference& ref = *g_pReference;
  std::string strError;
  StmtApi api;
  MYSQL* pMySQL = ref.pConnect(eTransport::kUnixSocket, &strError);
  if (pMySQL == nullptr || !ref.bPrepareTable(pMySQL, &strError) || !api.Bind(&strError)) {
    state.SkipWithError(strError.c_str());
    if (pMySQL != nullptr) ref.Library().close(pMySQL);
    return;
  }
  const long long llRows = RowsPerPass();
  const std::string sql = Select(llRows);
  MYSQL_STMT* pStmt = api.init(pMySQL);
  if (pStmt == nullptr || api.prepare(pStmt, sql.data(), sql.size()) != 0) {
    state.SkipWithError(pStmt != nullptr ? api.error(pStmt) : "mysql_stmt_init failed");
    if (pStmt != nullptr) api.close(pStmt);
    ref.Library().close(pMySQL);
    return;
  }
  int32_t nId = 0;
  char acCode[64], acName[192], acAmount[32], acNote[1024];
  MYSQL_TIME stCreated;
  unsigned long anLength[6] = {};
  my_bool abNull[6] = {}, abError[6] = {};
  MYSQL_BIND aBind[6];
  std::memset(aBind, 0, sizeof aBind);
  auto Bind = [&](int i, enum_field_types e, void* p, unsigned long n) {
    aBind[i].buffer_type = e;
    aBind[i].buffer = p;
    aBind[i].buffer_length = n;
    aBind[i].length = &anLength[i];
    aBind[i].is_null = &abNull[i];
    aBind[i].error = &abError[i];
  };
  Bind(0, MYSQL_TYPE_LONG, &nId, sizeof nId);
  Bind(1, MYSQL_TYPE_STRING, acCode, sizeof acCode);
  Bind(2, MYSQL_TYPE_STRING, acName, sizeof acName);
  Bind(3, MYSQL_TYPE_STRING, acAmount, sizeof acAmount);
  Bind(4, MYSQL_TYPE_DATETIME, &stCreated, sizeof stCreated);
  Bind(5, MYSQL_TYPE_STRING, acNote, sizeof acNote);
  long long llRead = 0;
  unsigned int nCheck = 0;
  Slots slots;
  int64_t llCpu = 0;
  for (auto _ : state) {
    const int64_t llStart = kqbench::llProcessCpuNanoseconds();
    if (api.execute(pStmt) != 0 || api.bind_result(pStmt, aBind) != 0) {
      state.SkipWithError(api.error(pStmt));
      break;
    }
    int nStatus;
    while ((nStatus = api.fetch(pStmt)) == 0) {
      if (bSlots) {
        std::memcpy(slots.id, &nId, sizeof nId);
        const uint32_t dwDate = (uint32_t(stCreated.year) << 16) |
                                (uint32_t(stCreated.month) << 8) | uint32_t(stCreated.day);
        const uint32_t dwMs = ((stCreated.hour * 60 + stCreated.minute) * 60 + stCreated.second) *
                                  1000u +
                              static_cast<uint32_t>(stCreated.second_part / 1000);
        std::memcpy(slots.created, &dwDate, 4);
        std::memcpy(slots.created + 4, &dwMs, 4);
        if (!TextToUTF16(acCode, anLength[1], slots.code, sizeof slots.code) ||
            !TextToUTF16(acName, anLength[2], slots.name, sizeof slots.name) ||
            !DecimalSlot_bFromText(acAmount, anLength[3], kAmountDigits, kAmountScale,
                                   slots.amount, sizeof slots.amount) ||
            !TextToUTF16(acNote, anLength[5], slots.note, sizeof slots.note)) {
          state.SkipWithError("a cell did not reach its slot");
          break;
        }
        nCheck += slots.id[0] + slots.created[0];
      } else {
        nCheck += static_cast<unsigned int>(nId) + static_cast<unsigned char>(acCode[0]) +
                  static_cast<unsigned char>(acName[0]) + static_cast<unsigned char>(acAmount[0]) +
                  stCreated.day + static_cast<unsigned char>(acNote[0]);
      }
      ++llRead;
    }
    if (nStatus != MYSQL_NO_DATA && !state.error_occurred()) {
      state.SkipWithError(nStatus == MYSQL_DATA_TRUNCATED ? "a cell was cut by its buffer"
                                                          : api.error(pStmt));
      break;
    }
    llCpu += kqbench::llProcessCpuNanoseconds() - llStart;
  }
  benchmark::DoNotOptimize(nCheck);
  if (llRead > 0) state.counters["cpu_ns_per_row"] = static_cast<double>(llCpu) / llRead;
  api.close(pStmt);
  ref.Library().close(pMySQL);
}

BENCHMARK_CAPTURE(Text, raw, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Binary, raw, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Text, slots, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Binary, slots, true)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kqbench::AddEmulationContext();

  kqbench::CFetchReference reference;
  std::string strError;
  bool bNoServer = false;
  if (!reference.bStart(&strError, &bNoServer)) {
    std::fprintf(stderr, "protocol_bench: %s%s\n", bNoServer ? "skipped: " : "",
                 strError.c_str());
    return bNoServer ? 0 : 1;
  }
  g_pReference = &reference;

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
