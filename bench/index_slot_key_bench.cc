// The keys of the record cache's column indexes: the cost per row of building
// a key from the item's slot in a record buffer (CIndexFixedSizeItem,
// CIndexItem) against building it through a language value, as the record
// cache keyed columns before (CNAZBRecord::GetItemValue into a CAny, then
// CConvertKey with flags 0x2800).
//
//   Slot/<column>   the index's BuildKey on the record
//   Any/<column>    GetItemValue, then CConvertKey::nConvertKeyAndGetSize
// Columns: INT, BIGINT, DATETIME, and a 20-character VARCHAR of
// utf8mb4_bin, of a collation that ignores case and accents (mapped by the
// stand-in's text-sorting service on the slot road; the road through a
// language value never maps it, which is one of the faults the slot road
// mends) and of utf8mb4_general_ci (keyed by the collation's weights on the
// slot road).
//
// Each benchmark builds 100,000 keys from a ring of 1,024 records made once,
// outside the timing. Running it: qemu-i386 build/bench/index_slot_key_bench;
// under the emulator every figure includes the emulation: compare the two
// roads with each other, never with native figures.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/stand_in_binding.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_descriptions.h"
#include "host/vm/standin_control.h"
#include "items/item_description.h"
#include "statements/index_fixed_size_item.h"
#include "statements/index_item.h"
#include "statements/record_buffer.h"
#include "values/any.h"
#include "values/index_key.h"

namespace {

constexpr int kKeys = 100000;
constexpr int kRing = 1024;

enum eColumn {
  COLUMN_INT,
  COLUMN_BIGINT,
  COLUMN_DATETIME,
  COLUMN_BIN,
  COLUMN_CI,
  COLUMN_GENERAL_CI,
  COLUMN_COUNT
};

struct stColumn {
  const wchar_t* pszName;
  int eType;
  int nSize;
};
constexpr stColumn kColumns[COLUMN_COUNT] = {
    {L"i", NA_IT_I4, 4},         {L"b", NA_IT_I8, 8},       {L"d", NA_IT_DATETIME, 8},
    {L"tb", NA_IT_UNICODE, 42},  {L"tc", NA_IT_UNICODE, 42},    {L"tg", NA_IT_UNICODE, 42},
};

// The ring of records and the driver's descriptions of their items, laid
// out as the stand-in description lays the record.
struct Records {
  CStandInDescription* pSource = nullptr;
  CNAItemDescription* apItems[COLUMN_COUNT] = {};
  std::vector<std::unique_ptr<CNAZBRecord>> records;

  Records() {
    std::vector<StandInItemDecl> decls;
    for (const stColumn& c : kColumns) {
      StandInItemDecl d;
      d.name = c.pszName;
      d.type = c.eType;
      d.size = c.nSize;
      decls.push_back(d);
    }
    pSource = CStandInDescription::pclNew(L"file", decls, 12);
    for (int i = 0; i < COLUMN_COUNT; ++i) {
      CNAItemDescription* p = new CNAItemDescription();
      p->AddRef();
      p->bInit(kColumns[i].pszName, L"file", kColumns[i].pszName, 1, kColumns[i].nSize,
               kColumns[i].eType, i, -1, 0, 0, 0, nullptr, nullptr);
      p->SetLayout(pSource->pclGetItem(i)->nGetOffset(0), i);
      apItems[i] = p;
    }
    apItems[COLUMN_CI]->SetTextComparison(1, 1);
    apItems[COLUMN_GENERAL_CI]->SetTextComparison(1, 1);
    apItems[COLUMN_GENERAL_CI]->SetTextKeying(1, 0, 1);
    std::mt19937 rng(42);
    static const char16_t kLetters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\u00e9\u00c9\u00e0\u00df";
    for (int r = 0; r < kRing; ++r) {
      auto rec = std::make_unique<CNAZBRecord>();
      rec->bInit(pSource, INIT_ZEROED);
      int32_t n4 = static_cast<int32_t>(rng());
      int64_t n8 = static_cast<int64_t>((uint64_t{rng()} << 32) | rng());
      uint32_t dt[2] = {(1900u + rng() % 200) << 16 | (1 + rng() % 12) << 8 | (1 + rng() % 28),
                        rng() % 86400000u};
      rec->SetItemValue(apItems[COLUMN_INT], reinterpret_cast<unsigned char*>(&n4), 4);
      rec->SetItemValue(apItems[COLUMN_BIGINT], reinterpret_cast<unsigned char*>(&n8), 8);
      rec->SetItemValue(apItems[COLUMN_DATETIME], reinterpret_cast<unsigned char*>(dt), 8);
      std::wstring text;
      for (int i = 0; i < 20; ++i) text += static_cast<wchar_t>(kLetters[rng() % 56]);
      for (eColumn e : {COLUMN_BIN, COLUMN_CI, COLUMN_GENERAL_CI})
        rec->SetItemValue(apItems[e], reinterpret_cast<const unsigned char*>(text.c_str()),
                          static_cast<unsigned int>(text.size() * sizeof(wchar_t)));
      records.push_back(std::move(rec));
    }
  }
  ~Records() {
    records.clear();
    for (CNAItemDescription* p : apItems) p->nRelease();
    pSource->nExternalRelease();
  }
};

// The process bound to the stand-in, its text-sorting service handed to the
// key builder as the driver object hands it.
Records* pBound() {
  static Records* pRecords = []() -> Records* {
    if (!kqbench::bBindToStandIn()) return nullptr;
    void* hVM = dlopen(CHostHarness::pszDefaultVMPath(), RTLD_NOW | RTLD_NOLOAD);
    if (hVM == nullptr) return nullptr;
    auto pfn = reinterpret_cast<PFNSTANDINGETCONTROL>(dlsym(hVM, "StandIn_pGetControl"));
    if (pfn == nullptr) return nullptr;
    CZBConvertKey::SetZBForNA(pfn()->piGetZBForNA());
    return new Records();
  }();
  return pRecords;
}

void SlotKeys(benchmark::State& state) {
  Records* p = pBound();
  if (p == nullptr) {
    state.SkipWithError("the stand-in server did not bind");
    return;
  }
  const auto eColumnOf = static_cast<eColumn>(state.range(0));
  CIndexFixedSizeItem clFixed;
  CIndexItem clItem;
  const bool bFixed = clFixed.bInit(p->apItems[eColumnOf]) != 0;
  if (!bFixed) clItem.bInit(p->apItems[eColumnOf]);
  std::vector<unsigned char> key(bFixed ? clFixed.nGetKeySize() : clItem.nGetKeySize());
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      const CNAZBRecord* pRecord = p->records[i & (kRing - 1)].get();
      if (bFixed)
        clFixed.BuildKey(pRecord, key.data());
      else
        clItem.BuildKey(pRecord, key.data());
      benchmark::DoNotOptimize(key.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void AnyKeys(benchmark::State& state) {
  Records* p = pBound();
  if (p == nullptr) {
    state.SkipWithError("the stand-in server did not bind");
    return;
  }
  const auto eColumnOf = static_cast<eColumn>(state.range(0));
  CNAItemDescription* pclItem = p->apItems[eColumnOf];
  const unsigned short nType = pclItem->eGetItemVXType();
  // A text's key holds its 20 characters and the terminator, as 4-byte
  // characters of the language; other keys the item's width.
  const unsigned int nKeySize = pclItem->eNAGetItemType() == NA_IT_UNICODE
                                    ? CZBConvertKey::nCalculateKeySize(nType, 21u * 4u)
                                    : static_cast<unsigned int>(pclItem->nGetItemSize());
  std::vector<unsigned char> key(nKeySize);
  for (auto _ : state) {
    for (int i = 0; i < kKeys; ++i) {
      const CNAZBRecord* pRecord = p->records[i & (kRing - 1)].get();
      CAny v;
      pRecord->GetItemValue(&v, pclItem);
      int n = CConvertKey::nConvertKeyAndGetSize(&v, key.data(), nKeySize, nType, 0x2800, 0, 0);
      benchmark::DoNotOptimize(n);
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void Columns(benchmark::internal::Benchmark* b) {
  for (int e = 0; e < COLUMN_COUNT; ++e) b->Arg(e);
}

}  // namespace

BENCHMARK(SlotKeys)->Apply(Columns)->Unit(benchmark::kMillisecond);
BENCHMARK(AnyKeys)->Apply(Columns)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return kqbench::nRunBenchmarks(argc, argv); }
