// The typed value holder: setters, comparisons, checksum, emptiness tests and
// the file road of memo contents.
#include "items/na_variant.h"

#include <cstring>
#include <new>

#include "core/binary_buffer.h"
#include "core/user_errors.h"
#include "driver/na_error.h"
#include "items/convert_variant.h"
#include "platform/file_object.h"
#include "values/money.h"
#include "values/text_types.h"
#include "values/value_calc.h"

namespace {

// Debug sites of this file.
constexpr int kSiteFileOpen = 1;
constexpr int kSiteReadBlock = 2;

// Files are read in chunks of this many bytes through a heap scratch block, and each chunk is
// copied on into the binary buffer.
constexpr unsigned int kReadBlock = 16384;
// The largest binary buffer the language makes.
constexpr long long kMaxBinSize = 2147483391;


// The value's internal object reports the size; a nonzero status from that query is a failure, and
// a failure reads as 0.
unsigned int nDataSize(const CAny& v) {
  unsigned int n = 0;
  if (v.pclGetIntern()->nGetDataSize(&n) != 0) return 0;
  return n;
}
// The address comes the same way as the size: a nonzero status from the query gives null.
const void* pDataAdr(const CAny& v) {
  void* p = nullptr;
  if (v.pclGetIntern()->nGetDataAdr(&p) != 0) return nullptr;
  return p;
}

// Raises user error 15 for a file that cannot be opened, with the stream's
// system message.
void RaiseFileOpen(CNAError* pclError, const wchar_t* pszPath, CXFile& clFile) {
  // A stream without an error object gives an empty system message, so the raise always has two
  // text arguments.
  const CXError* pclX = clFile.pclGetXError();
  const wchar_t* pszSystem = pclX != nullptr ? pclX->pszGetSystemErrorMessage() : L"";
  CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kNAFileVariant, kSiteFileOpen, nullptr, nullptr,
                     nullptr, kNAErrFileOpen, pszPath != nullptr ? pszPath : L"", pszSystem);
}

}  // namespace

CNAVariant::~CNAVariant() = default;

// The cast works in place with option 1, and answers of 100 or more count as failure. bIsNumeric0
// uses the same threshold. The second argument is ignored here.
int CNAVariant::vbChangeVXType(unsigned short nType, int) {
  return m_clValue.__nCastTo(nType, nullptr, 1) < 100;
}
int CNAVariant::vbGetValue(CAny* pOut) const { return bGetValue(pOut); }
int CNAVariant::vbIsEmpty() const { return m_clValue.nGetTypeCode() == 0; }
const void* CNAVariant::vpGetData() const { return pGetData(); }
unsigned int CNAVariant::vnGetSize() const { return nGetSize(); }
CNAConnectionDescription* CNAVariant::pclGetCnx() { return nullptr; }

// ---- Typed setters

int CNAVariant::bSetValue(const CMoney& clMoney) {
  // The type is set to VX_CY before the money is stored, so the internal object takes it as money.
  // Masking the type word afterwards clears the flags, as every setter does.
  m_clValue.__SetType(VX_CY, 0);
  m_clValue.pclGetIntern()->SetValue(&clMoney);
  m_clValue.SetTypeWord(m_clValue.wGetType() & kVXClearFlagsMask);
  return 1;
}
int CNAVariant::bSetValue(double d) { m_clValue.SetR8(d); return 1; }
int CNAVariant::bSetValue(float f) { m_clValue.SetR4(f); return 1; }
int CNAVariant::bSetValue(long long ll) { m_clValue.SetI8(ll); return 1; }
int CNAVariant::bSetValue(unsigned long long ull) { m_clValue.SetUI8(ull); return 1; }
int CNAVariant::bSetValue(int n) { m_clValue.SetI4(n); return 1; }
int CNAVariant::bSetValue(unsigned int n) { m_clValue.SetUI4(n); return 1; }
int CNAVariant::bSetValue(short n) { m_clValue.SetI2(n); return 1; }
int CNAVariant::bSetValue(unsigned short n) { m_clValue.SetUI2(n); return 1; }
int CNAVariant::bSetValue(char c) { m_clValue.SetI1(c); return 1; }
int CNAVariant::bSetValue(unsigned char c) { m_clValue.SetUI1(c); return 1; }
int CNAVariant::bSetValue(bool b) { m_clValue.SetBOOL(b ? 1 : 0); return 1; }

int CNAVariant::bSetValue(const unsigned char* p, unsigned int n) {
  m_clValue.SetValueByte(p, n);
  return 1;
}

// Copying a value onto itself is skipped, because DestroyContent would empty the source before
// Duplique reads it. The order matters: destroy, zero the type word to drop type and flags, take
// the source's type code, then duplicate its data.
int CNAVariant::bSetValue(const CAny* pv) {
  if (pv == nullptr || pv == &m_clValue) return 1;
  m_clValue.DestroyContent();
  m_clValue.SetTypeWord(0);
  m_clValue.__SetType(pv->nGetTypeCode(), 0);
  pv->pclGetIntern()->Duplique(&m_clValue);
  return 1;
}

// This mirrors bSetValue(const CAny*) with the roles swapped: the target is emptied and retyped to
// this value's type code before the data is duplicated into it.
int CNAVariant::bGetValue(CAny* pOut) const {
  if (pOut == nullptr || pOut == &m_clValue) return 1;
  pOut->DestroyContent();
  pOut->SetTypeWord(0);
  pOut->__SetType(m_clValue.nGetTypeCode(), 0);
  m_clValue.pclGetIntern()->Duplique(pOut);
  return 1;
}
// The holder's own value is handed out, not a copy. It stays valid only while the holder lives.
int CNAVariant::bGetValue(const CAny** ppv) const {
  if (ppv != nullptr) *ppv = &m_clValue;
  return 1;
}
int CNAVariant::bGetValue(CAny** ppv) {
  if (ppv != nullptr) *ppv = &m_clValue;
  return 1;
}

// A null source keeps the current type code but makes the value NULL. For example, an I4 holder
// becomes a NULL I4.
int CNAVariant::bCopyVariant(const CNAVariant* pclSrc) {
  if (pclSrc == this) return 1;
  if (pclSrc == nullptr) {
    unsigned short nType = m_clValue.nGetTypeCode();
    m_clValue.DestroyContent();
    m_clValue.SetTypeWord(0);
    m_clValue.__SetType(nType, 0);
    m_clValue.SetNull(true);
    return 1;
  }
  return bSetValue(&pclSrc->m_clValue);
}

// The clone is typed before the copy. The qualified call binds statically to this class's copy
// rather than to any override.
CNAConvertVariant* CNAVariant::pclGetCloneVariant() const {
  CNAConvertVariant* pclClone = new (std::nothrow) CNAConvertVariant(nullptr, nullptr);
  if (pclClone == nullptr) return nullptr;
  pclClone->InitTypeVariantAny(m_clValue.nGetTypeCode(), 0);
  pclClone->CNAVariant::bCopyVariant(this);
  return pclClone;
}

// Type 0 answers null even when the address query would give an address.
const void* CNAVariant::pGetData() const {
  if (m_clValue.nGetTypeCode() == 0) return nullptr;
  return pDataAdr(m_clValue);
}
unsigned int CNAVariant::nGetSize() const { return nDataSize(m_clValue); }
unsigned int CNAVariant::nGetUtilDataSize() const {
  unsigned int n = 0;
  if (m_clValue.pclGetIntern()->nGetUtilDataSize(&n) != 0) return 0;
  return n;
}

// Bytes are added four at a time as little-endian words, then singly, and the sum wraps modulo
// 2^32. Example: the bytes 01 02 03 04 05 give 0x04030201 + 5 = 0x04030206.
unsigned int CNAVariant::nChecksum32() const {
  const unsigned char* p = static_cast<const unsigned char*>(vpGetData());
  unsigned int n = vnGetSize();
  if (p == nullptr || n == 0) return 0;
  unsigned int nSum = 0;
  unsigned int i = 0;
  // i only advances while at least four bytes remain, so the unsigned n - i never wraps.
  for (; n - i >= 4; i += 4) {
    nSum += static_cast<unsigned int>(p[i]) | static_cast<unsigned int>(p[i + 1]) << 8 |
            static_cast<unsigned int>(p[i + 2]) << 16 | static_cast<unsigned int>(p[i + 3]) << 24;
  }
  for (; i < n; ++i) nSum += p[i];
  return nSum;
}

// ---- Emptiness

namespace {
// A NULL value or type 0 counts as empty text, and any type that the text tests reject counts as
// not empty. bWithDates is passed to those tests, which decide whether more types count as text.
int bEmptyText(const CNAVariant& v, const CAny& clValue, bool bWithDates) {
  if (clValue.bIsNull() || v.vbIsEmpty()) return 1;
  unsigned int nType = clValue.nGetTypeCode();
  bool bWide = VX_bIsWideText(nType, bWithDates);
  bool bAnsi = VX_bIsNarrowText(nType, bWithDates);
  if (!bWide && !bAnsi) return 0;
  const void* p = v.vpGetData();
  if (p == nullptr || v.vnGetSize() == 0) return 1;
  if (bAnsi) return *static_cast<const char*>(p) == 0;
  // A raw buffer holds UTF-16, a language value 4-byte characters: either way
  // the first unit is zero exactly when the first two bytes are.
  const unsigned char* pb = static_cast<const unsigned char*>(p);
  return v.vnGetSize() < 2 || (pb[0] == 0 && pb[1] == 0);
}
}  // namespace

int CNAVariant::bIsEmptyString() const { return bEmptyText(*this, m_clValue, false); }
int CNAVariant::bIsEmptyStringEx() const { return bEmptyText(*this, m_clValue, true); }

// NULL or type 0 count as zero. Only type codes 1 to 14 are tested, on a copy cast to R8. A failed
// or incomplete cast answers "not zero". memcpy reads the double without assuming alignment.
// Example: an I4 0 casts to 0.0 and gives true.
int CNAVariant::bIsNumeric0() const {
  if (m_clValue.bIsNull() || vbIsEmpty()) return 1;
  unsigned int nType = m_clValue.nGetTypeCode();
  if (nType < 1 || nType > 14) return 0;
  CAny clCopy;
  if (!vbGetValue(&clCopy)) return 1;
  if (clCopy.__nCastTo(VX_R8, nullptr, 1) >= 100) return 0;
  if (clCopy.wGetType() != VX_R8) return 0;
  double d = 0;
  std::memcpy(&d, clCopy.pbyGetValeur(), sizeof d);
  return d == 0.0;
}

// ---- Ordering and equality

int CNAVariant::nCmp(const CAny* pv) const {
  // A missing other value orders this one after it. Same type and same size compare raw bytes, and
  // two empty values are equal. Any other case, including same type with different sizes, goes to
  // the language comparison.
  if (pv == nullptr) return 1;
  if (pv->nGetTypeCode() == m_clValue.nGetTypeCode()) {
    unsigned int n = nGetSize();
    if (n == nDataSize(*pv)) {
      if (n == 0) return 0;
      const void* pA = pGetData();
      const void* pB = pDataAdr(*pv);
      if (pA != nullptr && pB != nullptr) {
        int r = std::memcmp(pA, pB, n);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
      }
    }
  }
  int nResult = 0;
  nCompare(m_clValue, *pv, &nResult, 0);
  return nResult;
}
int CNAVariant::nCmp(const CNAVariant* pclOther) const {
  if (pclOther == this) return 0;
  if (pclOther == nullptr) return 1;
  return nCmp(&pclOther->m_clValue);
}

// NULL and type 0 both count as null, and two nulls are equal. A missing other value with a
// non-null own value is unequal. Otherwise language equality decides, and a failing comparison
// counts as unequal.
int CNAVariant::bEqualsNAVariant(const CAny* pv) const {
  bool bOwnNull = m_clValue.bIsNull() || m_clValue.nGetTypeCode() == 0;
  bool bOtherNull = pv == nullptr || pv->bIsNull() || pv->nGetTypeCode() == 0;
  if (bOwnNull && bOtherNull) return 1;
  if (pv == nullptr) return 0;
  int bEqual = 0;
  if (nEgalite(m_clValue, *pv, &bEqual, 0) != 0) return 0;
  return bEqual != 0;
}
int CNAVariant::bEqualsNAVariant(const CNAVariant* pclOther) const {
  if (pclOther == this) return 1;
  return bEqualsNAVariant(pclOther != nullptr ? &pclOther->m_clValue : nullptr);
}

// Only the NULL flag and missing holders are checked here. Type 0 is left to the member comparison
// called last.
int CNAVariant::g_bEqualsNAVariant(const CNAConvertVariant* pA, const CNAConvertVariant* pB) {
  bool bNullA = pA == nullptr || pA->pclGetValue()->bIsNull();
  bool bNullB = pB == nullptr || pB->pclGetValue()->bIsNull();
  if (bNullA && bNullB) return 1;
  if (bNullA || bNullB) return 0;
  return pA->bEqualsNAVariant(pB);
}

// The call goes through the virtual cast, so a derived holder's version runs.
int CNAVariant::bChangeItemType(eNA_ITEMTYPE eType, int bNoFill) {
  return vbChangeVXType(ConverteItemToVXType(eType), bNoFill);
}
eNA_ITEMTYPE CNAVariant::eNAGetItemTypeValue() const {
  return ConvertVXTypeToeItem(m_clValue.nGetTypeCode());
}

void CNAVariant::GetString(CXYString<wchar_t>* pOut, const wchar_t* pszFormat, int nOption) const {
  if (pOut == nullptr) return;
  CAny clCopy;
  vbGetValue(&clCopy);
  nGetString(pOut, clCopy, pszFormat, nOption);
}
void CNAVariant::GetString(CTString* pOut, const wchar_t* pszFormat, int nOption) const {
  if (pOut == nullptr) return;
  CAny clCopy;
  vbGetValue(&clCopy);
  nGetString(pOut, clCopy, pszFormat, nOption);
}

// This class always answers zero digits, zero decimals and false.
int CNAVariant::bGetDecimalInfo(int* pnDigits, int* pnDecimals) const {
  // The server's decimal objects offer no query of their digits through the
  // interface the driver binds: only a holder whose item says so knows them
  // (CNAConvertVariant::bGetDecimalInfo).
  if (pnDigits != nullptr) *pnDigits = 0;
  if (pnDecimals != nullptr) *pnDecimals = 0;
  return 0;
}

// ---- Files

int CNAVariant::bLoadFile(const wchar_t* pszPath, CNAError* pclError, int bBinary) {
  return gbLoadFile(&m_clValue, pszPath, pclError, bBinary);
}
int CNAVariant::bStoreFile(const wchar_t* pszPath, CNAError* pclError) {
  return gbStoreFile(&m_clValue, pszPath, pclError);
}

// The file is opened read-only, unshared and only if it exists. A null path also raises user error
// 15, with an empty path. No step changes *pValue until the whole file is in the buffer.
int CNAVariant::gbLoadFile(CAny* pValue, const wchar_t* pszPath, CNAError* pclError, int bBinary) {
  if (pValue == nullptr) return 0;
  CXFile clFile;
  if (pszPath == nullptr ||
      !clFile.bOpen(pszPath, IXStream::eACCESS_READ, IXStream::eSHARE_NONE,
                    IXStream::eCREATE_EXISTING, IXStream::eFLAG_NONE, nullptr)) {
    RaiseFileOpen(pclError, pszPath, clFile);
    return 0;
  }
  long long llSize = clFile.oGetSize();
  // A negative size or one above the largest binary buffer is reported as lack of memory.
  if (llSize < 0 || llSize > kMaxBinSize) {
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  unsigned int nSize = static_cast<unsigned int>(llSize);
  // An empty file is an empty memo, not a failure.
  CVXBIN clBin;
  // An empty file skips both the allocation and the read loop.
  if (nSize > 0 && (clBin._nNew(static_cast<int>(nSize), nullptr, static_cast<int>(nSize), 0) != 0 ||
                    clBin.pbyGet() == nullptr)) {
    if (pclError != nullptr) pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  if (nSize > 0) {
    unsigned char* pbyBlock = new (std::nothrow) unsigned char[kReadBlock];
    if (pbyBlock == nullptr) {
      CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kNAFileVariant, kSiteReadBlock, nullptr,
                         nullptr, nullptr, kNAErrOutOfMemory);
      return 0;
    }
    unsigned int nOffset = 0;
    for (;;) {
      unsigned int nRead = 0;
      // A failing read answers false without raising an error.
      if (!clFile.bRead(pbyBlock, kReadBlock, &nRead)) {
        delete[] pbyBlock;
        return 0;
      }
      if (nRead == 0) break;
      // Each chunk is clamped to the room left, so a file that has grown since its size was read
      // cannot overrun the buffer. Example: 40000 bytes read as 16384, 16384 and 7232, and the
      // offset then reaches nSize. A read of 0 bytes ends the loop early, and the value still
      // takes all nSize bytes.
      unsigned int nCopy = nRead < nSize - nOffset ? nRead : nSize - nOffset;
      std::memcpy(clBin.pbyGet() + nOffset, pbyBlock, nCopy);
      nOffset += nCopy;
      if (nOffset == nSize) break;
    }
    delete[] pbyBlock;
  }
  // Binary loads hand over the buffer as a BIN. Text loads copy nSize bytes as DSTRA, with a
  // non-null address passed when no buffer was made.
  if (bBinary) {
    pValue->__SetType(VX_BIN, 0);
    pValue->pclGetIntern()->SetValue(&clBin);
  } else {
    pValue->__SetType(VX_DSTRA, 0);
    pValue->pclGetIntern()->SetValue(clBin.pbyGet() != nullptr ? clBin.pbyGet()
                                                               : reinterpret_cast<const unsigned char*>(""),
                                     nSize);
  }
  pValue->SetTypeWord(pValue->wGetType() & kVXClearFlagsMask);
  return 1;
}

// The file is opened read-write and shared, and is created or truncated. The queries that fail
// afterwards answer false without raising.
int CNAVariant::gbStoreFile(CAny* pValue, const wchar_t* pszPath, CNAError* pclError) {
  if (pValue == nullptr) return 0;
  CXFile clFile;
  if (pszPath == nullptr ||
      !clFile.bOpen(pszPath, IXStream::eACCESS_READWRITE, IXStream::eSHARE_SHARED,
                    IXStream::eCREATE_CREATE_OR_EMPTY, IXStream::eFLAG_NONE, nullptr)) {
    RaiseFileOpen(pclError, pszPath, clFile);
    return 0;
  }
  void* p = nullptr;
  unsigned int n = 0;
  // The useful size: a text's terminator is no part of the memo's contents.
  if (pValue->pclGetIntern()->nGetDataAdr(&p) != 0) return 0;
  // The useful size is tried first. The full data size is used only when that query fails, and
  // false comes only when both fail.
  if (pValue->pclGetIntern()->nGetUtilDataSize(&n) != 0 &&
      pValue->pclGetIntern()->nGetDataSize(&n) != 0)
    return 0;
  // An empty value leaves the file empty and succeeds.
  if (n == 0) return 1;
  if (p == nullptr) return 0;
  unsigned int nWritten = 0;
  // A short write counts as failure.
  return clFile.bWrite(p, n, &nWritten) && nWritten == n;
}
