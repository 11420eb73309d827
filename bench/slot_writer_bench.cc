// The slot writers alone: the cells of the browse benchmark's table
// (bench/browse_bench.cc, kqbench.fetch_reference) written into their
// columns' slots by the writer each column's holder is given, with nothing
// around them (no statement, no column, no holder's checks), against a bare
// memcpy of the same cells into the same slots, bounded by the slot: the
// floor any writer is read against.
//
// The cells are made here as the table's INSERT ... SELECT makes them, for
// 4,096 rows spread over ids 1..1,000,000, and packed one after the other:
//
//   Id       INT             "1" .. "1000000"              NA_IT_I4 (4 bytes)
//   Code     VARCHAR(12)     "K000123456"                  NA_IT_UNICODE (26)
//   Name     VARCHAR(40)     "Customer 1234 North"         NA_IT_UNICODE (82)
//   Amount   DECIMAL(12,2)   "123456.78"                   NA_IT_DECIMAL (18)
//   Created  DATETIME        "2020-01-01 00:00:37"         NA_IT_DATETIME (8)
//   Note     TEXT            "Note for row 1: lorem ..."   a memo: no slot; the
//            ASCII test its road makes of every cell (CellText_nAsciiPrefix)
//   Row      the five slot columns of one row, one after the other
//
// Each benchmark has a /0 (the writer) and a /1 (the memcpy floor) run;
// per_cell is the time per cell, items are cells per second. Under
// qemu-i386 every figure includes the emulation: read the writer's against
// the floor's, not alone.
//
// Running it: qemu-i386 build-<dir>/bench/slot_writer_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/stand_in_binding.h"
#include "items/cell_text.h"
#include "items/slot_writer.h"
#include "kq230/vm_values.h"
#include "tests/items/holder_test_support.h"

namespace {

constexpr int kRows = 4096;

// The date of a day count from 1970-01-01 (the civil calendar).
void CivilFromDays(long long z, int* pnYear, int* pnMonth, int* pnDay) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *pnYear = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *pnMonth = m;
  *pnDay = d;
}

enum eColumn { kId, kCode, kName, kAmount, kCreated, kNote, kColumns };

std::string Cell(eColumn e, long long seq) {
  char sz[256];
  switch (e) {
    case kId: std::snprintf(sz, sizeof sz, "%lld", seq); return sz;
    case kCode: std::snprintf(sz, sizeof sz, "K%09lld", seq); return sz;
    case kName: {
      static const char* const kWhere[] = {"North", "South", "East", "West"};
      std::snprintf(sz, sizeof sz, "Customer %lld %s", seq % 9973, kWhere[seq % 4]);
      return sz;
    }
    case kAmount: {
      const long long v = seq * 7919 % 100000000;
      std::snprintf(sz, sizeof sz, "%lld.%02lld", v / 100, v % 100);
      return sz;
    }
    case kCreated: {
      // 2020-01-01 is day 18262.
      const long long s = seq * 37;
      int y, m, d;
      CivilFromDays(18262 + s / 86400, &y, &m, &d);
      const long long t = s % 86400;
      std::snprintf(sz, sizeof sz, "%04d-%02d-%02d %02lld:%02lld:%02lld", y, m, d, t / 3600,
                    t / 60 % 60, t % 60);
      return sz;
    }
    default: {
      std::string s = "Note for row " + std::to_string(seq) + ": ";
      for (long long i = 0; i < seq % 12; ++i) s += "lorem ipsum ";
      return s;
    }
  }
}

// The amount's holder is a decimal of the language with no item whose
// digits it can use, as the browse's is: its writer gives the language's
// 18-byte form (an item of this process without digits would be a real).
struct ColumnSetUp {
  eNA_ITEMTYPE eItem;  // NA_IT_EMPTY: none
  unsigned short nVX;
  int nSize;
  eCELLKIND eKind;
};
constexpr ColumnSetUp kSetUp[kColumns] = {
    {NA_IT_I4, 8, 4, CELL_NUMBER},         {NA_IT_UNICODE, 16, 26, CELL_TEXT},
    {NA_IT_UNICODE, 16, 82, CELL_TEXT},    {NA_IT_EMPTY, VX_DECIMAL, 18, CELL_NUMBER},
    {NA_IT_DATETIME, 26, 8, CELL_DATE},    {NA_IT_MEMOTEXTE, 19, 8, CELL_BLOB}};

// The cells of a column packed, their starts and lengths; the column's
// writer, chosen by its holder over a slot of the item's size.
struct Column {
  std::string cells;
  std::vector<size_t> starts, lengths;
  stSlotWriter writer;
  unsigned int nSlot = 0;
};

struct Table {
  bool bReady = false;
  std::string strError;
  Column columns[kColumns];
};

const Table& TheTable() {
  static Table t;
  static bool bMade = false;
  if (bMade) return t;
  bMade = true;
  if (!kqbench::bBindToStandIn()) {
    t.strError = "the stand-in virtual machine could not be bound";
    return t;
  }
  kqtest::TestError err;
  for (int c = 0; c < kColumns; ++c) {
    Column& col = t.columns[c];
    for (int r = 0; r < kRows; ++r) {
      const long long seq = 1 + (static_cast<long long>(r) * 244141) % 1000000;
      const std::string s = Cell(static_cast<eColumn>(c), seq);
      col.starts.push_back(col.cells.size());
      col.lengths.push_back(s.size());
      col.cells += s;
    }
    col.nSlot = static_cast<unsigned int>(kSetUp[c].nSize);
    if (c == kNote) continue;
    kqtest::TestItem item(kSetUp[c].eItem, kSetUp[c].nSize);
    kqtest::TestSlot slot(col.nSlot);
    kqtest::TestHolder h(err.p);
    if (!h->bInitTypeVariant(NA_VT_BUFFER, slot.p(), slot.n, kSetUp[c].nVX)) {
      t.strError = "a holder was not set up";
      return t;
    }
    h->SetItemDesc(item.p, nullptr);
    stCellFacts facts;
    facts.eKind = kSetUp[c].eKind;
    col.writer = SlotWriter_stChoose(facts, h.p, 65001);
    if (col.writer.pfnWrite == nullptr) {
      t.strError = "a column was given no writer";
      return t;
    }
    // Every cell must be the writer's: a writer that gave up would time the
    // giving up.
    for (int r = 0; r < kRows; ++r) {
      if (col.writer.pfnWrite(col.writer, col.cells.data() + col.starts[r], col.lengths[r],
                              slot.p(), slot.n) < 0) {
        t.strError = std::string("the ") + col.writer.pszName + " writer gave up a cell";
        return t;
      }
    }
  }
  t.bReady = true;
  return t;
}

// One column's cells, by its writer (floor 0) or by the memcpy (floor 1).
void WriteColumn(benchmark::State& state, eColumn e) {
  const Table& t = TheTable();
  if (!t.bReady) {
    state.SkipWithError(t.strError.c_str());
    return;
  }
  const Column& col = t.columns[e];
  const bool bFloor = state.range(0) != 0;
  std::vector<unsigned char> slot(col.nSlot);
  const char* const pCells = col.cells.data();
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      const char* p = pCells + col.starts[r];
      const size_t n = col.lengths[r];
      if (bFloor) {
        std::memcpy(slot.data(), p, n < col.nSlot ? n : col.nSlot);
      } else if (e == kNote) {
        benchmark::DoNotOptimize(CellText_nAsciiPrefix(p, n));
      } else {
        benchmark::DoNotOptimize(col.writer.pfnWrite(col.writer, p, n, slot.data(), col.nSlot));
      }
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRows),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The five slot columns of each row in turn, as a row fills its record.
void WriteRow(benchmark::State& state) {
  const Table& t = TheTable();
  if (!t.bReady) {
    state.SkipWithError(t.strError.c_str());
    return;
  }
  const bool bFloor = state.range(0) != 0;
  std::vector<unsigned char> record(4 + 26 + 82 + 18 + 8);
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      unsigned char* pSlot = record.data();
      for (int c = 0; c < kNote; ++c) {
        const Column& col = t.columns[c];
        const char* p = col.cells.data() + col.starts[r];
        const size_t n = col.lengths[r];
        if (bFloor)
          std::memcpy(pSlot, p, n < col.nSlot ? n : col.nSlot);
        else
          benchmark::DoNotOptimize(col.writer.pfnWrite(col.writer, p, n, pSlot, col.nSlot));
        pSlot += col.nSlot;
      }
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows * kNote);
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRows * kNote),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Id(benchmark::State& s) { WriteColumn(s, kId); }
void Code(benchmark::State& s) { WriteColumn(s, kCode); }
void Name(benchmark::State& s) { WriteColumn(s, kName); }
void Amount(benchmark::State& s) { WriteColumn(s, kAmount); }
void Created(benchmark::State& s) { WriteColumn(s, kCreated); }
void Note(benchmark::State& s) { WriteColumn(s, kNote); }

BENCHMARK(Id)->Arg(0)->Arg(1);
BENCHMARK(Code)->Arg(0)->Arg(1);
BENCHMARK(Name)->Arg(0)->Arg(1);
BENCHMARK(Amount)->Arg(0)->Arg(1);
BENCHMARK(Created)->Arg(0)->Arg(1);
BENCHMARK(Note)->Arg(0)->Arg(1);
BENCHMARK(WriteRow)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) { return kqbench::nRunBenchmarks(argc, argv); }
