// The in-memory B+tree against a std::set of (key, value) pairs: the first
// bytes choose the order (2 to 32), the key size (1 to 8, 32), the value size
// (0 to 4, 8) and how often the two hot keys come (long duplicate runs up to
// the nested bucket); every further byte or two chooses one operation and
// its arguments (insert, insert again, delete present and absent pairs,
// delete the current record, search, find, first, end, advance either way
// by record or key, move to a record number, bulk load), run on both and
// compared (tests/statements/mem_btree_model.h), with bVerify after each
// and the whole contents at the end. Any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/statements/mem_btree_model.h"

namespace {

class FuzzChoices : public kqtest::ChoiceSource {
 public:
  FuzzChoices(const uint8_t* pData, size_t nSize) : m_p(pData), m_nLeft(nSize) {}
  uint32_t nNext(uint32_t nBound) override {
    uint32_t n = nByte();
    if (nBound > 256) n = n << 8 | nByte();
    return n % nBound;
  }
  bool bDone() const { return m_nLeft == 0; }

 private:
  uint32_t nByte() {
    if (m_nLeft == 0) return 0;
    --m_nLeft;
    return *m_p++;
  }
  const uint8_t* m_p;
  size_t m_nLeft;
};

void Fail(const std::string& strWhat) {
  std::fprintf(stderr, "btree_fuzz: %s\n", strWhat.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 4) return 0;
  FuzzChoices src(pData, nSize);
  static const int kOrders[] = {2, 3, 4, 5, 9, 32};
  static const unsigned int kKeySizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 32};
  static const unsigned int kValueSizes[] = {0, 1, 2, 3, 4, 8};
  kqtest::ModelConfig config;
  config.nOrder = kOrders[src.nNext(6)];
  config.nKeySize = kKeySizes[src.nNext(9)];
  config.nValueSize = kValueSizes[src.nNext(6)];
  config.nKeyDomain = 8 + src.nNext(120);
  config.nValueDomain = config.nValueSize == 0 ? 1 : 300;
  config.nHotPercent = src.nNext(60);
  kqtest::MemBTreeModel model(config);
  if (!model.bReady()) Fail("the tree was not made");
  // Growing and shrinking in turns of 64 steps.
  bool bGrow = true;
  for (int i = 0; i < 4000 && !src.bDone(); ++i) {
    if (i % 64 == 63) bGrow = !bGrow;
    const std::string strError = model.Step(src, bGrow);
    if (!strError.empty()) Fail("step " + std::to_string(i) + ": " + strError);
  }
  const std::string strError = model.CheckAll();
  if (!strError.empty()) Fail("at the end: " + strError);
  return 0;
}
