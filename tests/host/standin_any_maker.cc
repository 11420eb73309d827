#include "tests/host/standin_any_maker.h"

#include <cstdint>
#include <cstring>

#include "values/any.h"
#include "values/value_conversion.h"

namespace kqtest {

namespace {

// The 18-byte form of the language's decimals (precision, scale, then the
// coefficient as a 128-bit two's-complement integer, least significant byte
// first) of a number written as digits ("-" first when negative, at most
// one "."); false for another text and for a number of more digits than a
// decimal holds.
bool bDecimalForm(const std::wstring& strDigits, unsigned char* pbyForm) {
  constexpr int kMaxDigits = 38;
  size_t i = 0;
  const bool bNegative = !strDigits.empty() && strDigits[0] == L'-';
  if (bNegative) ++i;
  uint32_t adwCoefficient[4] = {0, 0, 0, 0};  // least significant word first
  int nDigits = 0, nScale = 0;
  bool bPoint = false, bAnyDigit = false;
  for (; i < strDigits.size(); ++i) {
    const wchar_t c = strDigits[i];
    if (c == L'.') {
      if (bPoint) return false;
      bPoint = true;
      continue;
    }
    if (c < L'0' || c > L'9') return false;
    bAnyDigit = true;
    if (bPoint) ++nScale;
    // Leading zeros of the whole part add no digit to the precision.
    if (nDigits == 0 && c == L'0' && !bPoint) continue;
    if (++nDigits > kMaxDigits) return false;
    uint64_t ullCarry = static_cast<uint64_t>(c - L'0');
    for (uint32_t& dw : adwCoefficient) {
      const uint64_t ull = static_cast<uint64_t>(dw) * 10 + ullCarry;
      dw = static_cast<uint32_t>(ull);
      ullCarry = ull >> 32;
    }
  }
  if (!bAnyDigit) return false;
  if (bNegative) {
    // Two's complement: every bit inverted, then one added.
    uint64_t ullCarry = 1;
    for (uint32_t& dw : adwCoefficient) {
      const uint64_t ull = static_cast<uint64_t>(static_cast<uint32_t>(~dw)) + ullCarry;
      dw = static_cast<uint32_t>(ull);
      ullCarry = ull >> 32;
    }
  }
  pbyForm[0] = static_cast<unsigned char>(nDigits > nScale ? nDigits : (nScale > 0 ? nScale : 1));
  pbyForm[1] = static_cast<unsigned char>(nScale);
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b)
      pbyForm[2 + 4 * w + b] = static_cast<unsigned char>(adwCoefficient[w] >> (8 * b));
  }
  return true;
}

}  // namespace

int StandInAnyMaker::bSet(CAny* pclDest, const StandInValue& value) {
  if (pclDest == nullptr) return 0;
  switch (value.eKind) {
    case StandInValue::Kind::kText:
      pclDest->__SetType(VX_PSTRW, 0);
      pclDest->pclGetIntern()->SetValue(value.strText.c_str());
      return 1;
    case StandInValue::Kind::kInteger:
      if (value.llInteger >= -2147483648LL && value.llInteger <= 2147483647LL)
        pclDest->SetI4(static_cast<int>(value.llInteger));
      else
        pclDest->SetI8(value.llInteger);
      return 1;
    case StandInValue::Kind::kReal:
      pclDest->SetR8(value.dReal);
      return 1;
    case StandInValue::Kind::kUnsigned:
      pclDest->SetUI8(value.ullUnsigned);
      return 1;
    case StandInValue::Kind::kDecimal: {
      unsigned char abyForm[18];
      if (gpiVMFactory == nullptr || !bDecimalForm(value.strText, abyForm)) return 0;
      pclDest->__SetType(VX_DECIMAL, 0);
      auto* piDecimal = static_cast<IVXDecimal*>(pclDest->pGetPointeur());
      if (piDecimal == nullptr) return 0;
      piDecimal->SetFromForm(abyForm);
      return 1;
    }
    case StandInValue::Kind::kNull:
      pclDest->__SetType(VX_PSTRW, 0);
      pclDest->pclGetIntern()->SetValue(L"");
      pclDest->SetNull(true);
      return 1;
  }
  return 0;
}

CAny* StandInAnyMaker::pclNew(const StandInValue& value) {
  CAny* p = new CAny;
  if (!bSet(p, value)) {
    delete p;
    return nullptr;
  }
  ++m_nLive;
  return p;
}

void StandInAnyMaker::Delete(CAny* pclValue) {
  if (pclValue == nullptr) return;
  --m_nLive;
  delete pclValue;
}

}  // namespace kqtest
