// The value conversion holder: modes, setters bounded by the capacity, the
// central conversion with its error 53, reading back, copies, comparisons and
// the database form.
#include "items/convert_variant.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <new>

#include "core/binary_buffer.h"
#include "core/codepage_conversion.h"
#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "items/cell_text.h"
#include "items/code_page_converters.h"
#include "items/decimal_slot.h"
#include "kq230/item_description_interface.h"
#include "kq230/platform_types.h"
#include "values/date_time_base.h"
#include "values/money.h"
#include "values/text_types.h"
#include "values/value_calc.h"

namespace {

// Internal number of the conversion failure's debug line.
constexpr int kConversionFile = 12;
// The minor number that _bSetValueByCast passes with kConversionFile to CNAError::g_nRaise when a
// cast fails.
constexpr int kConversionSite = 3;
// A decimal the item's digits cannot hold.
constexpr int kDecimalSlotSite = 4;

// Both pass true to the VX_ text predicates, as bTextType does. nGetUtilDataSize and
// vbChangeVXType pass false instead.
bool bWideType(unsigned int n) { return VX_bIsWideText(n, true); }
bool bAnsiType(unsigned int n) { return VX_bIsNarrowText(n, true); }
// Every text type the 8-bit setters accept.
bool bTextType(unsigned int n) { return VX_bIsText(n, true); }
// Types whose value area holds the value itself (no owned pointer).
bool bFixedType(unsigned int n) {
  // _bInitBufferDB_Any points the database buffer into the value area for these codes and for 13
  // as well.
  return (n >= 1 && n <= 12) || n == 14 || n == 17 || (n >= 24 && n <= 27) || n == 81 ||
         n == 128 || n == 129;
}

unsigned int nMin(unsigned int a, unsigned int b) { return a < b ? a : b; }
// Room left after keeping nKeep bytes, never below 0.
unsigned int nRoom(unsigned int nCapacity, unsigned int nKeep) {
  // Example: capacity 10 keeping 2 leaves 8. Capacity 1 keeping 2 leaves 0 instead of wrapping the
  // unsigned subtraction.
  return nCapacity > nKeep ? nCapacity - nKeep : 0;
}

// Stores n bytes into a value under its current type. Fixed-size types read
// their whole width, so short input goes through a zero-padded copy.
void StoreBytes(CAny& v, const void* p, unsigned int n) {
  if (bFixedType(v.nGetTypeCode())) {
    // The array is zero-filled, so a fixed-size type given fewer than its width reads the missing
    // bytes as 0. The copy never passes kVXValueAreaSize.
    unsigned char aby[kVXValueAreaSize + 8] = {};
    if (p != nullptr) std::memcpy(aby, p, nMin(n, kVXValueAreaSize));
    v.SetValueByte(aby, n);
  } else {
    // A null source is replaced by "" so that SetValueByte always gets an address.
    v.SetValueByte(p != nullptr ? p : "", n);
  }
}

void Retype(CAny& v, unsigned short nType) {
  // Drops the held value and clears the whole type word, flags included, before setting the new
  // code. A NULL mark is lost here, which is why SetItemDesc and SetNull set it again afterwards.
  v.DestroyContent();
  v.SetTypeWord(0);
  v.__SetType(nType, 0);
}

// Whether v alone holds a counted text buffer of other's type, which a copy
// of other can be written into (CAny::bCopyOwnText).
bool bHoldsOwnTextLike(const CAny& v, const CAny& other) {
  // The non-null pointer check makes sure the other value actually holds a text to copy.
  return v.bHoldsOwnText() && other.nGetTypeCode() == v.nGetTypeCode() &&
         other.pGetPointeur() != nullptr;
}

// UTF-16 length of a wide text; nMaxUnits bounds it without splitting a pair.
unsigned int nToUTF16(const wchar_t* psz, unsigned int n, unsigned char* pOut,
                      unsigned int nMaxUnits) {
  // Each wchar_t is taken as one code point and written as little-endian UTF-16 units. Values
  // above 0x10FFFF and surrogate values become U+FFFD. Example: U+1F600 minus 0x10000 is 0xF600,
  // so hi = 0xD800 + 0x3D = 0xD83D and lo = 0xDC00 + 0x200 = 0xDE00.
  unsigned int nUnits = 0;
  for (unsigned int i = 0; i < n; ++i) {
    unsigned int c = static_cast<unsigned int>(psz[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      // A pair needs two units. When only one unit of room is left, the loop stops instead of
      // writing half a pair.
      if (nUnits + 2 > nMaxUnits) break;
      c -= 0x10000;
      unsigned int hi = 0xD800 + (c >> 10), lo = 0xDC00 + (c & 0x3FF);
      pOut[2 * nUnits] = static_cast<unsigned char>(hi);
      pOut[2 * nUnits + 1] = static_cast<unsigned char>(hi >> 8);
      pOut[2 * nUnits + 2] = static_cast<unsigned char>(lo);
      pOut[2 * nUnits + 3] = static_cast<unsigned char>(lo >> 8);
      nUnits += 2;
    } else {
      if (nUnits + 1 > nMaxUnits) break;
      pOut[2 * nUnits] = static_cast<unsigned char>(c);
      pOut[2 * nUnits + 1] = static_cast<unsigned char>(c >> 8);
      nUnits += 1;
    }
  }
  return nUnits;
}

// Wide text from nUnits UTF-16 units; a lone surrogate becomes U+FFFD.
CTString csFromUTF16(const unsigned char* p, unsigned int nUnits) {
  CTString cs;
  for (unsigned int i = 0; i < nUnits; ++i) {
    // Units are read low byte first, the order that nToUTF16 writes them in.
    unsigned int c = p[2 * i] | (p[2 * i + 1] << 8);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < nUnits) {
      unsigned int d = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the
        // low unit is skipped.
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    cs.Add(static_cast<wchar_t>(c));
  }
  return cs;
}

unsigned int nUTF16Units(const unsigned char* p, unsigned int nCapacity) {
  // Stops at the first zero unit or after nCapacity / 2 units. With capacity 7, at most 3 units
  // are read and the odd last byte is ignored.
  unsigned int nMax = nCapacity / 2, i = 0;
  while (i < nMax && (p[2 * i] != 0 || p[2 * i + 1] != 0)) ++i;
  return i;
}

unsigned int nAnsiLength(const unsigned char* p, unsigned int nCapacity) {
  // The bytes before the first NUL; the whole capacity when there is no NUL.
  const void* pz = std::memchr(p, 0, nCapacity);
  return pz != nullptr ? static_cast<unsigned int>(static_cast<const unsigned char*>(pz) - p)
                       : nCapacity;
}

// Two digits of a date-time field as text.
void PutNumber(char* pOut, unsigned int nValue, int nDigits) {
  // Writes exactly nDigits digits from right to left, zero-padded, keeping the low digits and
  // writing no terminator. Examples: (7, 2) gives "07"; (123, 2) gives "23". Callers pass zeroed
  // arrays so that the text ends.
  for (int i = nDigits - 1; i >= 0; --i) {
    pOut[i] = static_cast<char>('0' + nValue % 10);
    nValue /= 10;
  }
}

// Fetched cells are mostly short: those are decoded on the stack, sparing
// the converters' allocations per cell.
constexpr int kShortCell = 256;

// Bytes 1 to 0x7F only: the same text in UTF-8 and in 1252.
bool bPlainAscii(const char* p, unsigned int n) {
  for (unsigned int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) - 1u >= 0x7Fu) return false;
  return true;
}

// A cell of well-formed UTF-8 of at most kShortCell bytes (no code page makes
// more characters than bytes) decoded into pOut: the characters before the
// first NUL, as a converted text's terminator cuts it. -1 for any other text,
// which takes the converters' road (and its lenient reading of ill-formed
// text).
int nDecodeShortUTF8(const char* p, unsigned int n, wchar_t (&aOut)[kShortCell]) {
  // An empty cell and a cell of more than kShortCell bytes both take the converters' road.
  if (n == 0 || n > static_cast<unsigned int>(kShortCell)) return -1;
  // With MB_ERR_INVALID_CHARS, ill-formed input makes the call return 0. Because n is at most
  // kShortCell and UTF-8 gives no more UTF-16 units than bytes, the output fits aOut.
  const int nChars =
      MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, p, static_cast<int>(n), aOut, kShortCell);
  if (nChars <= 0) return -1;
  // Example: "ab\0c" decodes to 4 characters, but 2 is answered.
  const wchar_t* pz = std::wmemchr(aOut, L'\0', static_cast<size_t>(nChars));
  return pz != nullptr ? static_cast<int>(pz - aOut) : nChars;
}

}  // namespace

// ---- Lifetime

CNAConvertVariant::CNAConvertVariant(CNAError* pclError, CNAConnectionDescription* pclConnection)
    : m_pclConnection(pclConnection), m_pclError(pclError) {
  // The error object gets a reference for the holder's lifetime, and the destructor releases it.
  // No reference is taken on the connection.
  if (m_pclError != nullptr) m_pclError->AddRef();
}

CNAConvertVariant::~CNAConvertVariant() {
  ResetVariant();
  if (m_pclError != nullptr) m_pclError->nRelease();
}

CNAConvertVariant* CNAConvertVariant::pclGetCloneVariant() const {
  // The clone shares the error object (its constructor adds a reference) and the connection, and
  // its value is copied through bCopyVariant. The call answers nullptr when allocation fails.
  CNAConvertVariant* pclClone = new (std::nothrow) CNAConvertVariant(m_pclError, m_pclConnection);
  if (pclClone == nullptr) return nullptr;
  pclClone->bCopyVariant(this);
  return pclClone;
}

// ---- Setting up

void CNAConvertVariant::_SetVarType(eNAVARTYPE eMode) {
  m_bNextValueReady = false;
  // Only a buffer the holder made is freed. The pointers of buffer and reference modes belong to
  // the caller and are only forgotten.
  if (m_eMode == NA_VT_OWN_BUFFER) delete[] m_pbyBuffer;
  m_pbyBuffer = nullptr;
  m_nCapacity = 0;
  m_nUsedLength = 0;
  _ReleaseValDB();
  // Releasing both items also clears m_bNextValueReady, so the fast setting-up path is off until
  // _SetUpForNextValue runs again.
  SetItemDesc(nullptr, nullptr);
  Retype(m_clValue, 0);
  m_eMode = eMode;
  // Reference and own-buffer holders already hold their database form (state 1). The others start
  // at 0, and bInitBufferDB sets them up on first use.
  m_nBufferDBState = (eMode == NA_VT_REFERENCE || eMode == NA_VT_OWN_BUFFER) ? 1 : 0;
}

int CNAConvertVariant::bInitTypeVariant(eNAVARTYPE eMode, unsigned char* pBuffer,
                                        unsigned int nSize, unsigned short nVXType) {
  _SetVarType(eMode);
  // _SetVarType leaves type 0, so the requested type is applied after it and before the buffer is
  // laid down.
  Retype(m_clValue, nVXType);
  return _bInitBufferZB(pBuffer, nSize);
}

int CNAConvertVariant::bInitTypeVariantBuffer(unsigned short nVXType, unsigned int nSize) {
  _SetVarType(NA_VT_OWN_BUFFER);
  // The answer is whether the buffer could be made; the result of _bInitTypeBind is not part of
  // it.
  int bOk = _bInitBufferZB(nullptr, nSize);
  Retype(m_clValue, nVXType);
  _bInitTypeBind();
  return bOk;
}

int CNAConvertVariant::_bInitBufferZB(unsigned char* pBuffer, unsigned int nSize) {
  // Buffer and reference modes borrow the caller's pointer, and a null pointer gives capacity 0.
  // Own-buffer mode allocates nSize zeroed bytes; a size of 0 leaves no buffer and still answers
  // 1. The other modes have no storage of their own.
  if (m_eMode == NA_VT_BUFFER || m_eMode == NA_VT_REFERENCE) {
    m_pbyBuffer = pBuffer;
    m_nCapacity = m_nUsedLength = pBuffer != nullptr ? nSize : 0;
  } else if (m_eMode == NA_VT_OWN_BUFFER) {
    if (nSize == 0) return 1;
    m_pbyBuffer = new (std::nothrow) unsigned char[nSize]();
    // The error object records the missing memory, and the call answers 0.
    if (m_pbyBuffer == nullptr) return _SetErrorNoMemory();
    m_nCapacity = m_nUsedLength = nSize;
  }
  return 1;
}

void CNAConvertVariant::InitTypeVariantAny(unsigned short nVXType, unsigned int nSize) {
  _SetVarType(NA_VT_ANY);
  // The size is only recorded, because any mode has no raw buffer. The bind type and the database
  // state are reset, so bInitBufferDB sets them up again.
  m_nCapacity = m_nUsedLength = nSize;
  Retype(m_clValue, nVXType);
  m_nTypeBind = 0;
  m_nBufferDBState = 0;
}

void CNAConvertVariant::InitTypeVariantAnyForNextValue(unsigned short nVXType,
                                                       INAItemDescription* piAnalysis,
                                                       INAItemDescription* piDatabase) {
  // The type code held before _bSetUpForNext, used for the retype when the value is not a text of
  // the holder's own.
  const unsigned char nHeld = m_clValue.nGetTypeCode();
  // When _bSetUpForNext refuses, the holder was not set up for this type and these items, and the
  // full setting up runs instead.
  if (!_bSetUpForNext(nVXType, piAnalysis, piDatabase)) {
    _SetUpForNextValue(nVXType, piAnalysis, piDatabase);
    return;
  }
  // Set up for this before (a memo, row after row): the state the full
  // setting up leaves, its items kept as they are, a text of the type
  // reached that the holder alone holds kept for its buffer.
  _ClearForNextValue();
  // An own text keeps its buffer and gets back the type word that the full setting up recorded.
  // Any other value is dropped by retyping to the held code.
  if (m_clValue.bHoldsOwnText())
    m_clValue.SetTypeWord(m_wNextValueWord);
  else
    Retype(m_clValue, nHeld);
}

int CNAConvertVariant::bSetNextWideText(unsigned short nVXType, INAItemDescription* piAnalysis,
                                        INAItemDescription* piDatabase, const char* p,
                                        unsigned int n) {
  // Only a VX_DSTRW holder that is already set up for this type and these items takes this road.
  // An answer of 0 sends the caller to the general setters.
  if (m_clValue.nGetTypeCode() != VX_DSTRW || !_bSetUpForNext(nVXType, piAnalysis, piDatabase))
    return 0;
  // A NUL keeps the converters' whole text, ill-formed text their lenient
  // reading: both the whole road's.
  const size_t nAscii = CellText_nAsciiPrefix(p, n);
  if (nAscii != n && (std::memchr(p + nAscii, 0, n - nAscii) != nullptr ||
                      !CellText_bWellFormedUTF8(p + nAscii, n - nAscii)))
    return 0;
  if (!_bInitTypeBind()) return 0;
  // No more characters than bytes; a text held that has room for fewer is
  // asked again for the characters the cell has (its bytes that start one).
  unsigned int nRoom = n;
  wchar_t* pw = m_clValue.pwGetOwnWideRoom(nRoom);
  if (pw == nullptr && nAscii != n) {
    nRoom = static_cast<unsigned int>(nAscii);
    for (unsigned int i = static_cast<unsigned int>(nAscii); i < n; ++i)
      nRoom += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80 ? 1u : 0u;
    pw = m_clValue.pwGetOwnWideRoom(nRoom);
  }
  if (pw == nullptr) return 0;
  unsigned int nChars = n;
  if (nAscii == n) {
    // Every byte here is below 0x80, so widening it is the character itself.
    for (unsigned int i = 0; i < n; ++i) pw[i] = static_cast<wchar_t>(p[i]);
  } else {
    nChars = CellText_nUTF8ToWide(p, n, pw, nRoom, nullptr);
  }
  m_clValue.SetOwnWideTextLength(nChars);
  // The recorded word with its flags cleared, so the text is never left marked NULL.
  m_clValue.SetTypeWord(m_wNextValueWord & kVXClearFlagsMask);
  _ClearForNextValue();
  // What bSetValueDB's making of the database buffer leaves for a text.
  m_nBufferDBState = 1;
  return 1;
}

void CNAConvertVariant::_SetUpForNextValue(unsigned short nVXType, INAItemDescription* piAnalysis,
                                           INAItemDescription* piDatabase) {
  // The text is moved aside while the holder is set up (which destroys its
  // value) and comes back when the type reached is its own.
  CAny clKept;
  // Only any and not-read holders hold a value of their own to set aside.
  if ((m_eMode == NA_VT_ANY || m_eMode == NA_VT_NOT_READ) && m_clValue.bHoldsOwnText())
    clKept.swap(m_clValue);
  InitTypeVariantAny(nVXType, 0);
  SetItemDesc(piAnalysis, piDatabase);
  m_bNextValueReady = true;
  m_nNextValueVXType = nVXType;
  // Recorded after SetItemDesc, which may have retyped the value to the analysis item's type. It
  // is the word that the fast path restores.
  m_wNextValueWord = m_clValue.wGetType();
  // The kept text comes back only under the same type code and when the fresh value holds no
  // pointer. Otherwise clKept is destroyed at the end of the scope.
  if (clKept.nGetTypeCode() != 0 && clKept.nGetTypeCode() == m_clValue.nGetTypeCode() &&
      m_clValue.pGetPointeur() == nullptr) {
    // The fresh empty value goes with clKept; the type word stays the fresh one's.
    const unsigned short wType = m_clValue.wGetType();
    m_clValue.swap(clKept);
    m_clValue.SetTypeWord(wType);
  }
}

void CNAConvertVariant::SetItemDesc(INAItemDescription* piAnalysis, INAItemDescription* piDatabase) {
  // Any change of item invalidates the set-up state that _bSetUpForNext relies on.
  if (piAnalysis != m_piItemAnalyse || piDatabase != m_piItemDatabase) m_bNextValueReady = false;
  if (piAnalysis != m_piItemAnalyse) {
    // The new item is referenced before the old one is released.
    if (piAnalysis != nullptr) piAnalysis->ExternalAddRef();
    INAItemDescription* piOld = m_piItemAnalyse;
    m_piItemAnalyse = piAnalysis;
    if (piOld != nullptr) piOld->nExternalRelease();
    if (piAnalysis != nullptr) {
      // Only another type code retypes: the type word's flags (NULL above
      // all) are the value's, not its type's, and a NULL stays NULL under
      // the item's type.
      const unsigned short nType = ConverteItemToVXType(piAnalysis->eNAGetItemType());
      // Example: a NULL value whose code differs from the item's is retyped, which clears the
      // word, and is then marked NULL again under the new type.
      if (m_clValue.nGetTypeCode() != static_cast<unsigned char>(nType)) {
        const bool bNull = m_clValue.bIsNull();
        Retype(m_clValue, nType);
        if (bNull) m_clValue.SetNull(true);
      }
    }
  }
  if (piDatabase != m_piItemDatabase) {
    if (piDatabase != nullptr) piDatabase->ExternalAddRef();
    INAItemDescription* piOld = m_piItemDatabase;
    m_piItemDatabase = piDatabase;
    if (piOld != nullptr) piOld->nExternalRelease();
  }
}

void CNAConvertVariant::SetNull() {
  // Storing NULL counts as a value read, so not-read turns into any.
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  // Retyping to the same code drops the content but keeps the type.
  Retype(m_clValue, m_clValue.nGetTypeCode());
  m_clValue.SetNull(true);
  // Raw buffers the holder writes are zeroed. A reference buffer, which belongs to the caller, is
  // left as it is.
  if ((m_eMode == NA_VT_BUFFER || m_eMode == NA_VT_OWN_BUFFER) && m_pbyBuffer != nullptr)
    std::memset(m_pbyBuffer, 0, m_nCapacity);
}

// ---- Item queries

eNA_ITEMTYPE CNAConvertVariant::eNAGetItemTypeAnalyse() const {
  return m_piItemAnalyse != nullptr ? m_piItemAnalyse->eNAGetItemType() : NA_IT_EMPTY;
}
eNA_ITEMTYPE CNAConvertVariant::eNAGetItemTypeDatabase() const {
  return m_piItemDatabase != nullptr ? m_piItemDatabase->eNAGetItemType() : NA_IT_EMPTY;
}
eNA_ITEMTYPE CNAConvertVariant::eNAGetItemType() const {
  eNA_ITEMTYPE e = eNAGetItemTypeAnalyse();
  // The analysis item first, then the database item; NA_IT_EMPTY when neither exists.
  return e != NA_IT_EMPTY ? e : eNAGetItemTypeDatabase();
}
eNA_ITEMTYPE CNAConvertVariant::eNAGetItemTypeDatabaseEx() const {
  eNA_ITEMTYPE e = eNAGetItemTypeDatabase();
  if (e != NA_IT_EMPTY) return e;
  e = eNAGetItemTypeAnalyse();
  if (e != NA_IT_EMPTY) return e;
  // The database item first, then the analysis item, and without either the type of the value
  // itself.
  return ConvertVXTypeToeItem(m_clValue.nGetTypeCode());
}
unsigned short CNAConvertVariant::eGetVXTypeDB() const {
  return m_piItemDatabase != nullptr ? ConverteItemToVXType(m_piItemDatabase->eNAGetItemType()) : 0;
}
const wchar_t* CNAConvertVariant::pszGetTableName() const {
  if (m_piItemAnalyse != nullptr) return m_piItemAnalyse->pszGetSourceName();
  if (m_piItemDatabase != nullptr) return m_piItemDatabase->pszGetSourceName();
  return nullptr;
}
const wchar_t* CNAConvertVariant::pszGetItemName() const {
  if (m_piItemAnalyse != nullptr) return m_piItemAnalyse->pszGetName();
  if (m_piItemDatabase != nullptr) return m_piItemDatabase->pszGetName();
  return nullptr;
}
int CNAConvertVariant::bUnicodeDB() const {
  // The database item is preferred here. Without any item, the answer comes from the held type
  // code alone.
  INAItemDescription* pi = m_piItemDatabase != nullptr ? m_piItemDatabase : m_piItemAnalyse;
  if (pi != nullptr) return bIsTextUnicode(pi->eNAGetItemType());
  unsigned int n = m_clValue.nGetTypeCode();
  return n == 16 || n == 20 || n == 24 || n == 25 || n == 81 || n == 110;
}
int CNAConvertVariant::s_bTextToBool(const char* psz) {
  // False for null, empty, or a first character of '0', 'F' or 'f'; only that character is looked
  // at. Examples: "false" and "0.5" are false; "no" and "T" are true.
  return !(psz == nullptr || psz[0] == 0 || psz[0] == '0' || psz[0] == 'F' || psz[0] == 'f');
}
int CNAConvertVariant::s_bTextToBool(const wchar_t* psz) {
  return !(psz == nullptr || psz[0] == 0 || psz[0] == L'0' || psz[0] == L'F' || psz[0] == L'f');
}

int CNAConvertVariant::nGetLanguageCodePage() const {
  int n = m_pclConnection != nullptr ? m_pclConnection->nGetLanguageCodePage() : kCodePageUnset;
  // A connection code page that is not positive, and a missing connection, both give 1252.
  return n > 0 ? n : 1252;
}

// ---- Reading

const void* CNAConvertVariant::pGetData() const {
  // Any and not-read read the held value, the raw modes read their buffer, and other modes give
  // nullptr.
  switch (m_eMode) {
    case NA_VT_ANY:
    case NA_VT_NOT_READ:
      return CNAVariant::pGetData();
    case NA_VT_BUFFER:
    case NA_VT_REFERENCE:
    case NA_VT_OWN_BUFFER:
      return m_pbyBuffer;
    default:
      return nullptr;
  }
}

unsigned int CNAConvertVariant::nGetSize() const {
  if (m_eMode == NA_VT_ANY || m_eMode == NA_VT_NOT_READ) return CNAVariant::nGetSize();
  // In raw modes this is the length last written, or the capacity just after setting up.
  return m_nUsedLength;
}

unsigned int CNAConvertVariant::nGetUtilDataSize() const {
  if (m_eMode == NA_VT_ANY || m_eMode == NA_VT_NOT_READ) return CNAVariant::nGetUtilDataSize();
  if (m_pbyBuffer == nullptr) return 0;
  unsigned int nType = m_clValue.nGetTypeCode();
  // Wide text is counted in UTF-16 units up to the terminator, not in bytes; narrow text is
  // counted in bytes up to the first NUL.
  if (VX_bIsWideText(nType, false)) return nUTF16Units(m_pbyBuffer, m_nCapacity);
  if (VX_bIsNarrowText(nType, false)) return nAnsiLength(m_pbyBuffer, m_nCapacity);
  return m_nUsedLength;
}

int CNAConvertVariant::bGetValue(CAny* pOut) const {
  if (pOut == nullptr) return 0;
  if (m_eMode == NA_VT_ANY || m_eMode == NA_VT_NOT_READ) return CNAVariant::bGetValue(pOut);
  // Only buffer and own-buffer slots are decoded. Reference and empty modes answer 0.
  if (m_eMode != NA_VT_BUFFER && m_eMode != NA_VT_OWN_BUFFER) return 0;
  unsigned short nType = m_clValue.nGetTypeCode();
  Retype(*pOut, nType);
  if (m_clValue.bIsNull()) {
    pOut->SetNull(true);
    return 1;
  }
  const unsigned char* p = m_pbyBuffer;
  unsigned int nCap = p != nullptr ? m_nCapacity : 0;
  static const unsigned char kNothing[1] = {0};
  // A missing buffer is read as one zero byte with capacity 0, so each case below sees no data.
  if (p == nullptr) p = kNothing;
  switch (nType) {
    case VX_DECIMAL: {
      unsigned char aby[kVXDecimalFormSize] = {};
      int nPrecision = 0, nScale = 0;
      if (_bSlotDecimalDigits(&nPrecision, &nScale)) {
        // The record form at the item's digits; a slot that holds no such
        // number (or is too short for one) is no value to give.
        if (!DecimalSlot_bToForm(p, nCap, nPrecision, nScale, aby)) {
          pOut->DestroyContent();
          pOut->SetTypeWord(0);
          return 0;
        }
      } else {
        // Without an item's digits the slot holds the language's own form.
        std::memcpy(aby, p, nMin(nCap, sizeof aby));
      }
      pOut->SetValueByte(aby, sizeof aby);
      break;
    }
    case VX_DSTRW:
    case VX_PSTRW: {
      // The slot holds UTF-16, which is turned back into wchar_t text for the value.
      CTString cs = csFromUTF16(p, nUTF16Units(p, nCap));
      pOut->SetValueByte(cs.pszGet(), static_cast<unsigned int>(cs.nTaille()) * sizeof(wchar_t));
      break;
    }
    case VX_PSTRA:
    case VX_DSTRA:
      pOut->SetValueByte(p, nAnsiLength(p, nCap));
      break;
    case VX_DATETIME: {
      eNA_ITEMTYPE eItem = eNAGetItemTypeAnalyse();
      CDateTime clDate;
      // A DATE8 slot is the 8-bit text YYYYMMDD: the year is read from offset 0 (4 digits), the
      // month from 4 and the day from 6 (2 digits each).
      if (eItem == NA_IT_DATE8) {
        char sz[9] = {};
        std::memcpy(sz, p, nMin(nAnsiLength(p, nCap), 8));
        int y = CDateTimeBase::nGetPropDateTime(sz, 0, 4, 0);
        int m = CDateTimeBase::nGetPropDateTime(sz, 4, 2, 0);
        int d = CDateTimeBase::nGetPropDateTime(sz, 6, 2, 0);
        clDate.Set(y, m, d, 0, 0, 0, 0);
        pOut->SetDATETIME(clDate);
      } else if (eItem == NA_IT_HEURE) {
        // A time slot holds at most 9 characters. They set the time part of a date that InitDate
        // has prepared.
        char sz[10] = {};
        std::memcpy(sz, p, nMin(nAnsiLength(p, nCap), 9));
        clDate.InitDate();
        clDate.__SetPartieHeure(sz);
        pOut->SetDATETIME(clDate);
      } else if (eItem == NA_IT_DATETIME || eItem == NA_IT_EMPTY) {
        // A date-time or an item-less slot holds the 8-byte record form. Other item types leave
        // pOut typed with nothing stored.
        StoreBytes(*pOut, p, nMin(nCap, 8));
      }
      break;
    }
    case VX_BIN:
      if (eNAGetItemTypeAnalyse() == NA_IT_BINAIRE && nCap >= 2) {
        // A binary item's slot starts with a little-endian 2-byte length. Example: 05 00 gives the
        // 5 bytes at p + 2, bounded by nCap - 2.
        unsigned int n = p[0] | (p[1] << 8);
        pOut->SetValueByte(p + 2, nMin(n, nCap - 2));
      } else {
        pOut->SetValueByte(p, nCap);
      }
      break;
    default:
      StoreBytes(*pOut, p, nCap);
      break;
  }
  // Whatever the setter left in the flags, the result carries none, so it is never marked NULL
  // here.
  pOut->SetTypeWord(pOut->wGetType() & kVXClearFlagsMask);
  return 1;
}

int CNAConvertVariant::_bSlotDecimalDigits(int* pnPrecision, int* pnScale) const {
  if (eNAGetItemTypeAnalyse() != NA_IT_DECIMAL) return 0;
  const int nScale = m_piItemAnalyse->nGetDecimalPart();
  // Example: 10 integer digits and 2 decimals give precision 12 and scale 2. Digit counts that
  // DecimalSlot_bValidDigits refuses make the slot fall back to the language form.
  const int nPrecision = m_piItemAnalyse->nGetIntegerPart() + nScale;
  if (!DecimalSlot_bValidDigits(nPrecision, nScale)) return 0;
  *pnPrecision = nPrecision;
  *pnScale = nScale;
  return 1;
}

int CNAConvertVariant::bGetDecimalInfo(int* pnDigits, int* pnDecimals) const {
  if (eNAGetItemTypeAnalyse() == NA_IT_DECIMAL) {
    int nInt = m_piItemAnalyse->nGetIntegerPart();
    int nDec = m_piItemAnalyse->nGetDecimalPart();
    // The same sum as _bSlotDecimalDigits, without its validity check.
    if (pnDigits != nullptr) *pnDigits = nInt + nDec;
    if (pnDecimals != nullptr) *pnDecimals = nDec;
    return 1;
  }
  return CNAVariant::bGetDecimalInfo(pnDigits, pnDecimals);
}

// ---- Raw buffer helpers

void CNAConvertVariant::_CopyToBuffer(const void* p, unsigned int n, unsigned int nTerminator) {
  // Without a buffer nothing is stored, and the used length becomes 0.
  if (m_pbyBuffer == nullptr) {
    m_nUsedLength = 0;
    return;
  }
  // nTerminator bytes stay at the end and are always zero. Example: capacity 10, 12 bytes given,
  // terminator 2: 8 bytes are copied and bytes 8 and 9 are zeroed. memmove allows the source to
  // lie inside the buffer, as in _bSetValue.
  unsigned int nCopy = nMin(n, nRoom(m_nCapacity, nTerminator));
  if (nCopy > 0 && p != nullptr) std::memmove(m_pbyBuffer, p, nCopy);
  std::memset(m_pbyBuffer + nCopy, 0, m_nCapacity - nCopy);
  m_nUsedLength = nCopy;
}

void CNAConvertVariant::_CopyBytesToBuffer(const void* p, unsigned int n) {
  // The length prefix is used only for a binary analysis item with room for it. Otherwise the
  // bytes are copied plainly with no terminator.
  if (m_pbyBuffer == nullptr || eNAGetItemTypeAnalyse() != NA_IT_BINAIRE || m_nCapacity < 2) {
    _CopyToBuffer(p, n, 0);
    return;
  }
  unsigned int nCopy = nMin(n, m_nCapacity - 2);
  // The 2-byte prefix cannot count more than 0xFFFF bytes.
  if (nCopy > 0xFFFF) nCopy = 0xFFFF;
  m_pbyBuffer[0] = static_cast<unsigned char>(nCopy & 0xFF);
  m_pbyBuffer[1] = static_cast<unsigned char>(nCopy >> 8);
  if (nCopy > 0 && p != nullptr) std::memmove(m_pbyBuffer + 2, p, nCopy);
  std::memset(m_pbyBuffer + 2 + nCopy, 0, m_nCapacity - 2 - nCopy);
  // The used length counts the prefix as well.
  m_nUsedLength = nCopy + 2;
}

void CNAConvertVariant::_SetWideRaw(const wchar_t* psz, unsigned int n) {
  if (m_pbyBuffer == nullptr) return;
  // Two bytes are kept for a UTF-16 terminator. Example: capacity 9 leaves 7 bytes, which is 3
  // units (6 bytes), and the rest is zeroed.
  unsigned int nUnits = nToUTF16(psz, n, m_pbyBuffer, nRoom(m_nCapacity, 2) / 2);
  std::memset(m_pbyBuffer + 2 * nUnits, 0, m_nCapacity - 2 * nUnits);
  m_nUsedLength = 2 * nUnits;
}

// ---- Setting

int CNAConvertVariant::bSetValue(const unsigned char* p, unsigned int n) {
  // A memo given its stored text again (every move back over the record
  // cache) overwrites the text it holds, its flags (NULL among them)
  // cleared: the whole of what the road below gives it.
  if ((m_eMode == NA_VT_ANY) && m_clValue.bOverwriteOwnText(reinterpret_cast<const char*>(p), n))
    return 1;
  // Every write turns a not-read holder into a read one.
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  m_clValue.SetNull(false);
  switch (m_eMode) {
    case NA_VT_ANY:
      StoreBytes(m_clValue, p, n);
      return 1;
    case NA_VT_REFERENCE:
      // Nothing is copied: the holder points at the caller's bytes, which must outlive it.
      m_pbyBuffer = const_cast<unsigned char*>(p);
      m_nCapacity = m_nUsedLength = p != nullptr ? n : 0;
      return 1;
    default: {
      unsigned int nType = m_clValue.nGetTypeCode();
      if (nType == VX_BIN) {
        _CopyBytesToBuffer(p, n);
        return 1;
      }
      // Wide types keep 2 zero bytes at the end, narrow types 1, other types none.
      _CopyToBuffer(p, n, bWideType(nType) ? 2 : (bAnsiType(nType) ? 1 : 0));
      return 1;
    }
  }
}

int CNAConvertVariant::bSetValue(CVXBIN* pBin) {
  if (pBin == nullptr) return 0;
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  // An any holder of binary type takes the binary object directly; every other case copies its
  // bytes through the byte setter.
  if (m_eMode == NA_VT_ANY && m_clValue.nGetTypeCode() == VX_BIN) {
    m_clValue.pclGetIntern()->SetValue(pBin);
    m_clValue.SetTypeWord(m_clValue.wGetType() & kVXClearFlagsMask);
    return 1;
  }
  return bSetValue(pBin->pbyGet(), static_cast<unsigned int>(pBin->nGetSize()));
}

int CNAConvertVariant::_bSetTyped(unsigned short nVXType, const void* p, unsigned int nBytes,
                                  PfnMakeAny pfnMake) {
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  // Under another type, the value goes through bSetValue(const CAny*) and its conversion.
  if (m_clValue.nGetTypeCode() != nVXType) {
    CAny clTemp;
    pfnMake(&clTemp, p);
    return bSetValue(&clTemp);
  }
  switch (m_eMode) {
    case NA_VT_ANY: {
      CAny clTemp;
      pfnMake(&clTemp, p);
      return CNAVariant::bSetValue(&clTemp);
    }
    case NA_VT_BUFFER:
    case NA_VT_OWN_BUFFER:
      m_clValue.SetNull(false);
      // Under the same type a raw slot takes the value's memory image, with nBytes bounded by the
      // capacity.
      _CopyToBuffer(p, nBytes, 0);
      return 1;
    default:
      // An empty holder and a holder by reference have no storage of their
      // own for a value: saying "stored" would lose it.
      return 0;
  }
}

int CNAConvertVariant::bSetValue(const CMoney& clMoney) {
  return _bSetTyped(VX_CY, &clMoney, sizeof clMoney, [](CAny* v, const void* p) {
    v->__SetType(VX_CY, 0);
    v->pclGetIntern()->SetValue(static_cast<const CMoney*>(p));
  });
}
int CNAConvertVariant::bSetValue(double d) {
  return _bSetTyped(VX_R8, &d, sizeof d,
                    [](CAny* v, const void* p) { v->SetR8(*static_cast<const double*>(p)); });
}
int CNAConvertVariant::bSetValue(float f) {
  return _bSetTyped(VX_R4, &f, sizeof f,
                    [](CAny* v, const void* p) { v->SetR4(*static_cast<const float*>(p)); });
}
int CNAConvertVariant::bSetValue(long long ll) {
  return _bSetTyped(VX_I8, &ll, sizeof ll,
                    [](CAny* v, const void* p) { v->SetI8(*static_cast<const long long*>(p)); });
}
int CNAConvertVariant::bSetValue(unsigned long long ull) {
  return _bSetTyped(VX_UI8, &ull, sizeof ull, [](CAny* v, const void* p) {
    v->SetUI8(*static_cast<const unsigned long long*>(p));
  });
}
int CNAConvertVariant::bSetValue(int n) {
  return _bSetTyped(VX_I4, &n, sizeof n,
                    [](CAny* v, const void* p) { v->SetI4(*static_cast<const int*>(p)); });
}
int CNAConvertVariant::bSetValue(unsigned int n) {
  return _bSetTyped(VX_UI4, &n, sizeof n,
                    [](CAny* v, const void* p) { v->SetUI4(*static_cast<const unsigned int*>(p)); });
}
int CNAConvertVariant::bSetValue(short n) {
  return _bSetTyped(VX_I2, &n, sizeof n,
                    [](CAny* v, const void* p) { v->SetI2(*static_cast<const short*>(p)); });
}
int CNAConvertVariant::bSetValue(unsigned short n) {
  return _bSetTyped(VX_UI2, &n, sizeof n, [](CAny* v, const void* p) {
    v->SetUI2(*static_cast<const unsigned short*>(p));
  });
}
int CNAConvertVariant::bSetValue(char c) {
  return _bSetTyped(VX_I1, &c, sizeof c,
                    [](CAny* v, const void* p) { v->SetI1(*static_cast<const char*>(p)); });
}
int CNAConvertVariant::bSetValue(unsigned char c) {
  return _bSetTyped(VX_UI1, &c, sizeof c, [](CAny* v, const void* p) {
    v->SetUI1(*static_cast<const unsigned char*>(p));
  });
}
int CNAConvertVariant::bSetValue(bool b) {
  const unsigned char by = b ? 1 : 0;
  return _bSetTyped(VX_BOOL, &by, 1, [](CAny* v, const void* p) {
    v->SetBOOL(*static_cast<const unsigned char*>(p) != 0 ? 1 : 0);
  });
}
int CNAConvertVariant::bSetValue(CDateTime* pclDateTime) {
  if (pclDateTime == nullptr) return 0;
  // The date-time's first 8 bytes are its record form.
  return _bSetTyped(VX_DATETIME, pclDateTime, 8, [](CAny* v, const void* p) {
    v->SetDATETIME(static_cast<CDateTime*>(const_cast<void*>(p)));
  });
}

int CNAConvertVariant::bSetValue(const CAny* pv) {
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  // A null pointer, a NULL value and an untyped value all make the holder NULL and answer 1.
  if (pv == nullptr || pv->bIsNull() || pv->nGetTypeCode() == 0) {
    SetNull();
    return 1;
  }
  unsigned short nT = m_clValue.nGetTypeCode();
  unsigned short nS = pv->nGetTypeCode();
  // An untyped any holder takes the source's type, so the copy below is of the same type.
  if (nT == 0 && m_eMode == NA_VT_ANY) {
    // Keep the items and the capacity: only the type is taken from the value.
    Retype(m_clValue, nS);
    nT = nS;
  }
  // Checked after the NULL case, so NULL given to an empty holder still answers 1.
  if (m_eMode == NA_VT_EMPTY) return 0;
  const CAny_Intern* pclIntern = pv->pclGetIntern();
  if (nT == nS) {
    if (m_eMode == NA_VT_ANY) return CNAVariant::bSetValue(pv);
    if (m_eMode == NA_VT_REFERENCE) return 0;
    const bool bWasNull = m_clValue.bIsNull();
    m_clValue.SetNull(false);
    void* pData = nullptr;
    unsigned int nUtil = 0;
    pclIntern->nGetDataAdr(&pData);
    // The useful size is used when it can be had; when that call fails (non-zero), the whole data
    // size is used instead.
    if (pclIntern->nGetUtilDataSize(&nUtil) != 0) pclIntern->nGetDataSize(&nUtil);
    switch (nS) {
      case VX_DATETIME: {
        eNA_ITEMTYPE eItem = eNAGetItemTypeAnalyse();
        CDateTimeBase clDate;
        std::memcpy(&clDate, pv->pbyGetValeur(), sizeof clDate);
        // These slots hold 8-bit text: YYYYMMDD, or HHMMSS followed by three millisecond digits.
        // Example: 9:05:07.042 gives "090507042".
        if (eItem == NA_IT_DATE8 || eItem == NA_IT_HEURE) {
          // The slot's 8-bit text, bounded by its capacity less the terminator.
          char sz[16] = {};
          if (eItem == NA_IT_DATE8) {
            PutNumber(sz, static_cast<unsigned int>(clDate.nGetAnnee()), 4);
            PutNumber(sz + 4, static_cast<unsigned int>(clDate.nGetMois()), 2);
            PutNumber(sz + 6, static_cast<unsigned int>(clDate.nGetJour()), 2);
          } else {
            PutNumber(sz, static_cast<unsigned int>(clDate.nGetHeure()), 2);
            PutNumber(sz + 2, static_cast<unsigned int>(clDate.nGetMinute()), 2);
            PutNumber(sz + 4, static_cast<unsigned int>(clDate.nGetSeconde()), 2);
            PutNumber(sz + 6, static_cast<unsigned int>(clDate.nGetMilliseconde()), 3);
          }
          // One byte is kept for the terminator, so a slot shorter than the text gets a cut text.
          _CopyToBuffer(sz, static_cast<unsigned int>(std::strlen(sz)), 1);
          return 1;
        }
        if (eItem == NA_IT_DATETIME || eItem == NA_IT_EMPTY) {
          _CopyToBuffer(pv->pbyGetValeur(), 8, 0);
          return 1;
        }
        return 1;
      }
      case VX_BOOL: {
        int n = 0;
        std::memcpy(&n, pv->pbyGetValeur(), sizeof n);
        // The result is 1 only when the type word is exactly VX_BOOL, with no flag set, and the
        // stored int is 1.
        unsigned char by = (pv->wGetType() == VX_BOOL && n == 1) ? 1 : 0;
        _CopyToBuffer(&by, 1, 0);
        return 1;
      }
      default:
        if (bWideType(nS)) {
          const wchar_t* psz = static_cast<const wchar_t*>(pData);
          unsigned int nChars = nUtil / sizeof(wchar_t);
          // A VX_CARW holds one character in its value area. Its raw wchar_t bytes are copied
          // without UTF-16 conversion.
          if (nS == VX_CARW) nChars = 1;
          if (psz == nullptr) nChars = 0;
          if (nS == VX_CARW) {
            _CopyToBuffer(pv->pbyGetValeur(), sizeof(wchar_t), 0);
          } else {
            _SetWideRaw(psz, nChars);
          }
          return 1;
        }
        if (nS == VX_DECIMAL) {
          // A decimal object has no address of its 18-byte form: it writes
          // it out on demand.
          unsigned char aby[kVXDecimalFormSize] = {};
          // A non-zero result from nFillDataBuffer is a failure. The earlier NULL mark is put back
          // and a no-memory error is raised.
          if (pclIntern->nFillDataBuffer(aby) != 0) {
            m_clValue.SetNull(bWasNull);
            return _SetErrorNoMemory();
          }
          int nPrecision = 0, nScale = 0;
          // Without valid item digits, the slot takes the raw form through the byte setter.
          if (!_bSlotDecimalDigits(&nPrecision, &nScale))
            return bSetValue(aby, static_cast<unsigned int>(sizeof aby));
          // The item's digits: a value whose integer part does not fit is
          // refused whole rather than cut into the slot.
          if (m_pbyBuffer == nullptr ||
              !DecimalSlot_bFromForm(aby, nPrecision, nScale, m_pbyBuffer, m_nCapacity)) {
            // The earlier NULL mark is restored, and the error carries the value's text and
            // kDecimalSlotSite.
            m_clValue.SetNull(bWasNull);
            CTString csText;
            nGetString(&csText, pv, nullptr, 1);
            return _SetErrorConversionFailed(nS, csText.pszGet(), kConversionFile,
                                             kDecimalSlotSite);
          }
          // The slot's own byte count for that precision, not the capacity.
          m_nUsedLength = static_cast<unsigned int>(DecimalSlot_nBytes(nPrecision));
          return 1;
        }
        // Every other same-type value is copied as raw bytes of its useful size.
        return bSetValue(static_cast<const unsigned char*>(pData), nUtil);
    }
  }
  // Different types.
  void* pData = nullptr;
  unsigned int nUtil = 0;
  pclIntern->nGetDataAdr(&pData);
  if (pclIntern->nGetUtilDataSize(&nUtil) != 0) pclIntern->nGetDataSize(&nUtil);
  // Text into a text target keeps its characters: 8-bit text goes through the code-page setter and
  // wide text through the wide setter.
  if (bAnsiType(nS) && bTextType(nT))
    return bSetValue(pData != nullptr ? static_cast<const char*>(pData) : "", nUtil);
  if (bWideType(nS) && bTextType(nT)) {
    if (nS == VX_CARW) return bSetValue(reinterpret_cast<const wchar_t*>(pv->pbyGetValeur()), 1u);
    return bSetValue(pData != nullptr ? static_cast<const wchar_t*>(pData) : L"",
                     nUtil / static_cast<unsigned int>(sizeof(wchar_t)));
  }
  if ((nT == 135 && nS == VX_I4) || (nT == 136 && nS == VX_BIN))
    return bSetValue(static_cast<const unsigned char*>(pData), nUtil);
  if (nT == VX_DATETIME && (nS == VX_TIMEW || nS == VX_TIMEA)) {
    char sz[16] = {};
    if (nS == VX_TIMEA) {
      std::memcpy(sz, pv->pbyGetValeur(), 9);
    } else {
      const wchar_t* psz = reinterpret_cast<const wchar_t*>(pv->pbyGetValeur());
      // Each wide character is narrowed by a plain cast, and copying stops at a NUL or after 9
      // characters.
      for (int i = 0; i < 9 && psz[i] != 0; ++i) sz[i] = static_cast<char>(psz[i]);
    }
    CDateTime clDate;
    clDate.InitDate();
    clDate.__SetPartieHeure(sz);
    CAny clTemp;
    clTemp.SetDATETIME(clDate);
    // The time, now a date-time, comes back through the same-type road of this function.
    return bSetValue(&clTemp);
  }
  return _bSetValueByCast(pv);
}

int CNAConvertVariant::_bSetValueByCast(const CAny* pv) {
  const unsigned short nT = m_clValue.nGetTypeCode();
  const unsigned short nS = pv->nGetTypeCode();
  unsigned short nTarget = nT;
  // A duration target takes these sources through VX_I8 first.
  if (nT == VX_DUREE &&
      ((nS >= 16 && nS <= 23) || nS == 81 || nS == 110 || nS == 134 || nS == VX_DECIMAL ||
       nS == VX_CY))
    nTarget = VX_I8;
  CAny clCopy(*pv);
  // A cast result of 100 or more, or a cast that lands on another type, is a failure. The error
  // carries the source's text and kConversionSite.
  if (clCopy.__nCastTo(nTarget, nullptr, 1) >= 100 || clCopy.nGetTypeCode() != nTarget) {
    CTString csText;
    nGetString(&csText, pv, nullptr, 1);
    return _SetErrorConversionFailed(nS, csText.pszGet(), kConversionFile, kConversionSite);
  }
  // The cast copy now has the holder's type and takes the same-type road.
  return bSetValue(&clCopy);
}

int CNAConvertVariant::bSetValue(const wchar_t* psz, unsigned int n) {
  if (psz == nullptr) psz = L"";
  // A length of (unsigned)-1 means a NUL-terminated text.
  if (n == static_cast<unsigned int>(-1)) n = static_cast<unsigned int>(std::wcslen(psz));
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  unsigned int nT = m_clValue.nGetTypeCode();
  if (m_eMode == NA_VT_ANY && (nT == 16 || nT == 110)) {
    // These wide types in any mode store the characters as they are, with no conversion.
    m_clValue.SetValueByte(psz, n * static_cast<unsigned int>(sizeof(wchar_t)));
    return 1;
  }
  if (m_eMode == NA_VT_ANY && bAnsiType(nT)) {
    // An 8-bit target in any mode gets the text converted to the language code page.
    CNACodePageCnvIN clCnv(psz, static_cast<int>(n), nGetLanguageCodePage());
    const char* p = clCnv.pszGetForDB();
    if (clCnv.bFailed()) return _SetErrorNoMemory();
    m_clValue.pclGetIntern()->SetValueFromANSI(p, static_cast<unsigned int>(clCnv.nGetLengthForDB()));
    m_clValue.SetTypeWord(m_clValue.wGetType() & kVXClearFlagsMask);
    return 1;
  }
  if (m_eMode == NA_VT_BUFFER || m_eMode == NA_VT_OWN_BUFFER) {
    if (bWideType(nT) || bAnsiType(nT)) {
      m_clValue.SetNull(false);
      // An empty text zeroes the slot and sets its length to 0.
      if (n == 0) {
        _CopyToBuffer(nullptr, 0, 0);
        return 1;
      }
      if (nT == 81) {
        // This type takes exactly one wchar_t as raw bytes.
        _CopyToBuffer(psz, sizeof(wchar_t), 0);
        return 1;
      }
      if (bWideType(nT)) {
        _SetWideRaw(psz, n);
        return 1;
      }
      CNACodePageCnvIN clCnv(psz, static_cast<int>(n), nGetLanguageCodePage());
      const char* p = clCnv.pszGetForDB();
      if (clCnv.bFailed()) return _SetErrorNoMemory();
      unsigned int nLen = static_cast<unsigned int>(clCnv.nGetLengthForDB());
      // This type takes a single byte with no terminator; other 8-bit types keep one zero byte.
      if (nT == 17) nLen = nMin(nLen, 1);
      _CopyToBuffer(p, nLen, nT == 17 ? 0 : 1);
      return 1;
    }
  }
  // Every other road goes through the language's cast, never back through
  // bSetValue(const CAny*): that one hands wide text for a wide target type
  // to this function again.
  CAny clTemp;
  clTemp.__SetType(VX_DSTRW, 0);
  clTemp.SetValueByte(psz, n * static_cast<unsigned int>(sizeof(wchar_t)));
  // An empty holder refuses even after the temporary is made.
  if (m_eMode == NA_VT_EMPTY) return 0;
  // An untyped holder takes VX_DSTRW in bSetValue(const CAny*), so both cases use its same-type
  // road.
  if (m_clValue.nGetTypeCode() == 0 || m_clValue.nGetTypeCode() == VX_DSTRW)
    return bSetValue(&clTemp);
  return _bSetValueByCast(&clTemp);
}

int CNAConvertVariant::bSetValue(const char* psz, unsigned int n) {
  if (psz == nullptr) psz = "";
  if (n == static_cast<unsigned int>(-1)) n = static_cast<unsigned int>(std::strlen(psz));
  // A text target is filled through the language code page. Any other target goes through an 8-bit
  // VX_DSTRA value and its conversion.
  if (bTextType(m_clValue.nGetTypeCode()))
    return _bSetValue(psz, n, static_cast<unsigned int>(nGetLanguageCodePage()));
  CAny clTemp;
  clTemp.__SetType(VX_DSTRA, 0);
  clTemp.SetValueByte(psz, n);
  return bSetValue(&clTemp);
}

int CNAConvertVariant::_bSetValue(const char* psz, unsigned int n, unsigned int nCodePage) {
  if (psz == nullptr) {
    psz = "";
    n = 0;
  }
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  unsigned int nT = m_clValue.nGetTypeCode();
  int nLanguage = nGetLanguageCodePage();
  // UTF-8 input needs conversion only when the language code page is not UTF-8 itself.
  bool bFromUTF8 = nCodePage == 65001 && nLanguage != 65001;
  // ASCII reads the same in both: such a cell needs neither conversion.
  if (bFromUTF8 && nLanguage == 1252 && bAnsiType(nT) && bPlainAscii(psz, n)) bFromUTF8 = false;
  wchar_t aShort[kShortCell];
  // The stack decode is tried only for UTF-8 into a target that is not 8-bit. A result of -1 sends
  // the text to the converters.
  const int nShort = nCodePage == 65001 && !bAnsiType(nT) ? nDecodeShortUTF8(psz, n, aShort) : -1;
  m_clValue.SetNull(false);
  if (m_eMode != NA_VT_ANY) {
    if (m_eMode == NA_VT_REFERENCE || m_eMode == NA_VT_EMPTY) return 0;
    if (n == 0) {
      _CopyToBuffer(nullptr, 0, 0);
      return 1;
    }
    if (bAnsiType(nT)) {
      if (bFromUTF8) {
        // UTF-8 is first read into wide text, then written in the language code page.
        CNACodePageCnvOUTPtr clOut(psz, static_cast<int>(n), 65001);
        CNACodePageCnvIN clIn(clOut.pszGetForZB(), -1, nLanguage);
        const char* p = clIn.pszGetForDB();
        if (clIn.bFailed()) return _SetErrorNoMemory();
        _CopyToBuffer(p, static_cast<unsigned int>(clIn.nGetLengthForDB()), nT == 17 ? 0 : 1);
        // This type keeps only the first converted byte, cut in place: _CopyToBuffer reads from
        // the buffer itself here.
        if (nT == 17) _CopyToBuffer(m_pbyBuffer, nMin(m_nUsedLength, 1), 0);
        return 1;
      }
      if (nT == 17) {
        _CopyToBuffer(psz, 1, 0);
        return 1;
      }
      _CopyToBuffer(psz, n, 1);
      return 1;
    }
    if (nShort >= 0) {
      _SetWideRaw(aShort, static_cast<unsigned int>(nShort));
      return 1;
    }
    // Any other input is read in its code page into wide text, then written as UTF-16.
    CNACodePageCnvOUTPtr clOut(psz, static_cast<int>(n), static_cast<int>(nCodePage));
    const wchar_t* pszWide = clOut.pszGetForZB();
    _SetWideRaw(pszWide != nullptr ? pszWide : L"",
                pszWide != nullptr ? static_cast<unsigned int>(std::wcslen(pszWide)) : 0);
    return 1;
  }
  if (bAnsiType(nT)) {
    if (bFromUTF8) {
      CNACodePageCnvOUTPtr clOut(psz, static_cast<int>(n), 65001);
      CNACodePageCnvIN clIn(clOut.pszGetForZB(), -1, nLanguage);
      const char* p = clIn.pszGetForDB();
      if (clIn.bFailed()) return _SetErrorNoMemory();
      unsigned int nLen = static_cast<unsigned int>(clIn.nGetLengthForDB());
      // VX_DSTRA stores the bytes directly; other 8-bit types go through SetValueFromANSI.
      if (nT == VX_DSTRA)
        m_clValue.SetValueByte(p, nLen);
      else
        m_clValue.pclGetIntern()->SetValueFromANSI(p, nLen);
    } else if (nT == VX_DSTRA) {
      m_clValue.SetValueByte(psz, n);
    } else {
      m_clValue.pclGetIntern()->SetValueFromANSI(psz, n);
    }
  } else if (nShort >= 0) {
    m_clValue.pclGetIntern()->SetValue(aShort,
                                       static_cast<unsigned int>(nShort) * sizeof(wchar_t));
  } else {
    CNACodePageCnvOUTPtr clOut(psz, static_cast<int>(n), static_cast<int>(nCodePage));
    const wchar_t* pszWide = clOut.pszGetForZB();
    if (pszWide == nullptr) pszWide = L"";
    m_clValue.pclGetIntern()->SetValue(
        pszWide, static_cast<unsigned int>(std::wcslen(pszWide) * sizeof(wchar_t)));
  }
  // The stored text carries no flags, so it is not marked NULL.
  m_clValue.SetTypeWord(m_clValue.wGetType() & kVXClearFlagsMask);
  return 1;
}

int CNAConvertVariant::bSetValue(_SYSTEMTIME* pst) {
  if (pst == nullptr) return 0;
  CDateTime clDate;
  clDate.InitDate(pst);
  // A text item receives the time formatted by the holder's size. 5 gives HHMM, 7 gives HHMMSS, 9
  // adds centiseconds (ms / 10), 10 adds three millisecond digits, and any other size gives the
  // date and time as "YYYYMMDD HHMMSS". Example: 13:45:09 at size 7 gives "134509".
  if (eNAGetItemType() == NA_IT_TEXTE) {
    wchar_t sz[32] = {};
    unsigned int nSize = nGetSize();
    int h = clDate.nGetHeure(), mi = clDate.nGetMinute(), s = clDate.nGetSeconde();
    int ms = clDate.nGetMilliseconde();
    if (nSize == 5)
      std::swprintf(sz, 32, L"%02d%02d", h, mi);
    else if (nSize == 7)
      std::swprintf(sz, 32, L"%02d%02d%02d", h, mi, s);
    else if (nSize == 9)
      std::swprintf(sz, 32, L"%02d%02d%02d%02d", h, mi, s, ms / 10);
    else if (nSize == 10)
      std::swprintf(sz, 32, L"%02d%02d%02d%03d", h, mi, s, ms);
    else
      std::swprintf(sz, 32, L"%04d%02d%02d %02d%02d%02d", clDate.nGetAnnee(), clDate.nGetMois(),
                    clDate.nGetJour(), h, mi, s);
    return bSetValue(sz, static_cast<unsigned int>(-1));
  }
  return bSetValue(&clDate);
}

int CNAConvertVariant::bSetValueBinaryString(const unsigned char* p, unsigned int n) {
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  // A raw buffer with room for the 2-byte prefix is needed. Any mode answers 0.
  if (m_pbyBuffer == nullptr || m_nCapacity < 2 || m_eMode == NA_VT_ANY) return 0;
  n = nMin(n, m_nCapacity - 2);
  m_pbyBuffer[0] = static_cast<unsigned char>(n);
  m_pbyBuffer[1] = static_cast<unsigned char>(n >> 8);
  if (n > 0 && p != nullptr) std::memmove(m_pbyBuffer + 2, p, n);
  std::memset(m_pbyBuffer + 2 + n, 0, m_nCapacity - 2 - n);
  // Here the used length counts only the data bytes, not the prefix.
  m_nUsedLength = n;
  m_clValue.SetNull(false);
  return 1;
}

// Pads the text with spaces to n characters or cuts it there; a negative n keeps the current
// length. NULL values are left alone.
void CNAConvertVariant::CompleteSpaces(int n) {
  if (m_clValue.bIsNull()) return;
  unsigned int nT = m_clValue.nGetTypeCode();
  bool bRaw = m_eMode == NA_VT_BUFFER || m_eMode == NA_VT_OWN_BUFFER;
  if (bRaw && m_pbyBuffer != nullptr) {
    if (nT == 16 || nT == 110) {
      // Example: wide slot of capacity 12, n 8: nMax is 5. "ab" becomes "ab" plus 3 spaces, and
      // the used length is 10 bytes.
      unsigned int nMax = nRoom(m_nCapacity, 2) / 2;
      unsigned int nWant = n < 0 ? nUTF16Units(m_pbyBuffer, m_nCapacity) : static_cast<unsigned int>(n);
      nWant = nMin(nWant, nMax);
      unsigned int nHave = nMin(nUTF16Units(m_pbyBuffer, m_nCapacity), nWant);
      for (unsigned int i = nHave; i < nWant; ++i) {
        m_pbyBuffer[2 * i] = ' ';
        m_pbyBuffer[2 * i + 1] = 0;
      }
      std::memset(m_pbyBuffer + 2 * nWant, 0, m_nCapacity - 2 * nWant);
      m_nUsedLength = 2 * nWant;
    } else if (nT == 18 || nT == 19) {
      unsigned int nMax = nRoom(m_nCapacity, 1);
      unsigned int nWant = n < 0 ? nAnsiLength(m_pbyBuffer, m_nCapacity) : static_cast<unsigned int>(n);
      nWant = nMin(nWant, nMax);
      unsigned int nHave = nMin(nAnsiLength(m_pbyBuffer, m_nCapacity), nWant);
      // Example: capacity 6, n 4, text "ab": the slot becomes "ab  " followed by zeros, and the
      // used length is 4.
      std::memset(m_pbyBuffer + nHave, ' ', nWant - nHave);
      std::memset(m_pbyBuffer + nWant, 0, m_nCapacity - nWant);
      m_nUsedLength = nWant;
    }
    return;
  }
  // Reference and empty holders are not padded.
  if (m_eMode != NA_VT_ANY && m_eMode != NA_VT_NOT_READ) return;
  if (nT == 16 || nT == 110) {
    CTString cs;
    const wchar_t* psz = nullptr;
    m_clValue.pclGetIntern()->nGetPCWSTR(&psz);
    cs = psz != nullptr ? psz : L"";
    unsigned int nWant = n < 0 ? static_cast<unsigned int>(cs.nTaille()) : static_cast<unsigned int>(n);
    // Cut to nWant first, then padded up to it.
    CTString csOut(cs.pszGet(), static_cast<int>(nMin(nWant, static_cast<unsigned int>(cs.nTaille()))));
    while (static_cast<unsigned int>(csOut.nTaille()) < nWant) csOut.Add(L' ');
    m_clValue.SetValueByte(csOut.pszGet(), static_cast<unsigned int>(csOut.nTaille()) * sizeof(wchar_t));
  } else if (nT == 18 || nT == 19) {
    const char* psz = nullptr;
    m_clValue.pclGetIntern()->nGetPCASTR(&psz);
    std::string s = psz != nullptr ? psz : "";
    unsigned int nWant = n < 0 ? static_cast<unsigned int>(s.size()) : static_cast<unsigned int>(n);
    s.resize(nWant, ' ');
    m_clValue.SetValueByte(s.data(), static_cast<unsigned int>(s.size()));
  }
}

int CNAConvertVariant::bLoadFile(const wchar_t* pszPath, CNAError* pclError, int bBinary) {
  if (!CNAVariant::bLoadFile(pszPath, pclError, bBinary)) return 0;
  // A loaded file counts as a value read.
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  return 1;
}

// ---- Copies and comparisons

int CNAConvertVariant::bCopyVariant(const CNAConvertVariant* pclSrc) {
  if (pclSrc == this) return 1;
  if (pclSrc == nullptr) {
    SetNull();
    return 1;
  }
  m_pclConnection = pclSrc->m_pclConnection;
  // A holder already set up for the database and of the same type keeps its setup, and only the
  // value is copied.
  if (m_nBufferDBState != 0 && nGetVXType() == pclSrc->nGetVXType()) {
    // A source that was not read makes this holder NULL and not-read as well.
    if (pclSrc->m_eMode == NA_VT_NOT_READ) {
      SetNull();
      if (m_eMode == NA_VT_ANY) m_eMode = NA_VT_NOT_READ;
    } else {
      if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
      if (m_eMode == NA_VT_ANY && pclSrc->m_eMode == NA_VT_ANY) {
        // Writing into this holder's own text buffer is tried first; the base copy is used when
        // that is refused.
        if (!m_clValue.bCopyOwnText(pclSrc->m_clValue)) CNAVariant::bCopyVariant(pclSrc);
      } else {
        CAny clTemp;
        // Raw or mixed modes copy through the decoded value and the setter's conversion.
        pclSrc->bGetValue(&clTemp);
        bSetValue(&clTemp);
      }
    }
    SetItemDesc(pclSrc->m_piItemAnalyse, pclSrc->m_piItemDatabase);
    m_nLengthIndicator = pclSrc->m_nLengthIndicator;
    return 1;
  }
  if (pclSrc->m_eMode == NA_VT_OWN_BUFFER) {
    if (bInitTypeVariantBuffer(pclSrc->nGetVXType(), pclSrc->m_nCapacity)) {
      const unsigned char* p = static_cast<const unsigned char*>(pclSrc->pGetData());
      unsigned int n = pclSrc->nGetSize();
      if (pclSrc->eNAGetItemTypeAnalyse() == NA_IT_BINAIRE && p != nullptr && pclSrc->m_nCapacity >= 2) {
        // The source's 2-byte prefix is skipped here. _CopyBytesToBuffer writes it again once
        // SetItemDesc has given this holder the binary item.
        n = nMin(static_cast<unsigned int>(p[0] | (p[1] << 8)), pclSrc->m_nCapacity - 2);
        p += 2;
      }
      // The type stays: the raw bytes are copied under it (a binary slot's
      // length before them again, the description first so that the copy
      // knows its form).
      SetItemDesc(pclSrc->m_piItemAnalyse, pclSrc->m_piItemDatabase);
      if (pclSrc->m_clValue.bIsNull()) {
        SetNull();
      } else {
        m_clValue.SetNull(false);
        _CopyBytesToBuffer(p, n);
      }
    }
    // Also reached when the buffer could not be made, so the items are copied in both cases.
    SetItemDesc(pclSrc->m_piItemAnalyse, pclSrc->m_piItemDatabase);
  } else {
    // A text this holder alone holds is set aside through the setting up
    // and given the copy: the holder keeps its buffer and the source's
    // stays unshared (a row as read copied at every seek would otherwise
    // make the current row's memo holder let its buffer go at its next row).
    const bool bCopyText =
        pclSrc->m_eMode == NA_VT_ANY && bHoldsOwnTextLike(m_clValue, pclSrc->m_clValue);
    CAny clOwn;
    // What the swap gives the holder for the setting up to let go: nothing.
    std::memset(clOwn.pbyGetValeur(), 0, kVXValueAreaSize);
    if (bCopyText) clOwn.swap(m_clValue);
    // The holder becomes an any holder of the source's type, with the source's capacity recorded.
    InitTypeVariantAny(pclSrc->nGetVXType(), pclSrc->m_nCapacity);
    SetItemDesc(pclSrc->m_piItemAnalyse, pclSrc->m_piItemDatabase);
    if (pclSrc->m_eMode == NA_VT_BUFFER || pclSrc->m_eMode == NA_VT_REFERENCE) {
      CAny clTemp;
      // A raw source is decoded into a value, which is stored in the any holder.
      if (pclSrc->bGetValue(&clTemp)) CNAVariant::bSetValue(&clTemp);
    } else if (bCopyText && m_clValue.nGetTypeCode() == clOwn.nGetTypeCode() &&
               clOwn.bCopyOwnText(pclSrc->m_clValue)) {
      // The kept text buffer, now holding the copy, replaces the fresh empty value.
      m_clValue.swap(clOwn);
    } else {
      CNAVariant::bCopyVariant(pclSrc);
    }
  }
  if (pclSrc->m_eMode == NA_VT_NOT_READ) {
    SetNull();
    if (m_eMode == NA_VT_ANY) m_eMode = NA_VT_NOT_READ;
  }
  // The database length indicator follows the source in every case.
  m_nLengthIndicator = pclSrc->m_nLengthIndicator;
  return 1;
}

int CNAConvertVariant::nCmp(const CNAConvertVariant* pclOther) const {
  if (pclOther == this) return 0;
  if (pclOther == nullptr) return 1;
  unsigned int nA = nGetVXType(), nB = pclOther->nGetVXType();
  unsigned int nSizeA = nGetSize();
  const void* pA = pGetData();
  const void* pB = pclOther->pGetData();
  // Same type and size are compared byte for byte and answer -1, 0 or 1; two empty values are
  // equal.
  if (nA == nB && nSizeA == pclOther->nGetSize()) {
    if (nSizeA == 0) return 0;
    if (pA != nullptr && pB != nullptr) {
      int r = std::memcmp(pA, pB, nSizeA);
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
  }
  CAny clA, clB;
  // When either value cannot be decoded, the order falls back to the type codes.
  if (!bGetValue(&clA) || !pclOther->bGetValue(&clB)) return nA < nB ? -1 : (nA > nB ? 1 : 0);
  if (bAnsiType(nA) && bAnsiType(nB)) {
    const char* pszA = nullptr;
    const char* pszB = nullptr;
    clA.pclGetIntern()->nGetPCASTR(&pszA);
    clB.pclGetIntern()->nGetPCASTR(&pszB);
    int r = std::strcmp(pszA != nullptr ? pszA : "", pszB != nullptr ? pszB : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  if (bWideType(nA) && bWideType(nB)) {
    const wchar_t* pszA = nullptr;
    const wchar_t* pszB = nullptr;
    clA.pclGetIntern()->nGetPCWSTR(&pszA);
    clB.pclGetIntern()->nGetPCWSTR(&pszB);
    // The wcscmp result is given as it is, not reduced to -1, 0 or 1 as in the 8-bit case.
    return std::wcscmp(pszA != nullptr ? pszA : L"", pszB != nullptr ? pszB : L"");
  }
  int nResult = 0;
  nCompare(clA, clB, &nResult, 0);
  return nResult;
}

int CNAConvertVariant::bEqualsNAVariant(const CNAConvertVariant* pclOther) const {
  if (pclOther == this) return 1;
  // Compared with nothing, only a NULL holder is equal.
  if (pclOther == nullptr) return m_clValue.bIsNull();
  if (m_eMode == NA_VT_EMPTY && pclOther->m_eMode == NA_VT_EMPTY) return 1;
  if (m_clValue.bIsNull() && pclOther->m_clValue.bIsNull()) return 1;
  if (m_eMode == pclOther->m_eMode) {
    // Two not-read holders are never equal, since neither value was read.
    if (m_eMode == NA_VT_NOT_READ) return 0;
    if (m_eMode == NA_VT_ANY) return CNAVariant::bEqualsNAVariant(&pclOther->m_clValue);
  }
  return nCmp(pclOther) == 0;
}

// ---- Database form

int CNAConvertVariant::_bInitBufferDB_Ptr() {
  // The slot itself is the database form, so nothing is built.
  m_nBufferDBState = 1;
  return 1;
}

int CNAConvertVariant::_bInitBufferDB_Any() {
  unsigned int nT = m_clValue.nGetTypeCode();
  // An untyped any holder becomes NULL.
  if (nT == 0) {
    SetNull();
  } else if ((nT >= 1 && nT <= 14) || nT == 17 || (nT >= 24 && nT <= 27) || nT == 81 || nT == 128 ||
             nT == 129) {
    // For these codes the database buffer points into the value area. Other types keep their
    // buffer pointer.
    m_pbyBuffer = const_cast<unsigned char*>(static_cast<const unsigned char*>(CNAVariant::pGetData()));
    m_nCapacity = CNAVariant::nGetSize();
  }
  m_nBufferDBState = 1;
  return 1;
}

int CNAConvertVariant::bInitBufferDB() {
  // Once set up (state 1 or 2), nothing is redone.
  if (m_nBufferDBState != 0) return 1;
  if (!_bInitTypeBind()) return 0;
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  if (m_eMode == NA_VT_ANY) return _bInitBufferDB_Any();
  if (m_eMode == NA_VT_BUFFER) return _bInitBufferDB_Ptr();
  // Only any, not-read and buffer modes can be set up here; the other modes answer 0.
  return 0;
}

int CNAConvertVariant::nGetTypeBind() {
  // An answer of 0 means no setup, not a bind type.
  if (!bInitBufferDB()) return 0;
  return m_nTypeBind;
}

int CNAConvertVariant::bGetBufferDB(unsigned char** ppData, unsigned int* pnSize,
                                    unsigned int** ppnLength) {
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  if (m_nBufferDBState == 0 && !bInitBufferDB()) return 0;
  unsigned char* p;
  unsigned int n;
  // State 2 uses the separate database buffer, any mode the value's data, and the raw modes their
  // slot at full capacity.
  if (m_nBufferDBState == 2) {
    p = m_pbyBufferDB;
    n = m_nBufferDBSize;
  } else if (m_eMode == NA_VT_ANY) {
    p = const_cast<unsigned char*>(static_cast<const unsigned char*>(pGetData()));
    n = nGetSize();
  } else {
    p = m_pbyBuffer;
    n = m_nCapacity;
  }
  if (ppData != nullptr) *ppData = p;
  if (pnSize != nullptr) *pnSize = n;
  // The indicator belongs to the holder, and the caller may write through the pointer.
  if (ppnLength != nullptr) *ppnLength = &m_nLengthIndicator;
  return 1;
}

int CNAConvertVariant::bSetValueDB(const unsigned char* p, unsigned int n) {
  if (m_nBufferDBState == 0 && !bInitBufferDB()) return 0;
  // The indicator starts at n and ends at the bytes actually copied when a target exists.
  m_nLengthIndicator = n;
  if (m_nBufferDBState == 2) {
    if (!_bAllocBufferDB(n)) return 0;
  } else if (m_eMode == NA_VT_ANY || m_eMode == NA_VT_NOT_READ) {
    m_eMode = NA_VT_ANY;
    m_clValue.SetNull(false);
    // An any holder stores the bytes in its value under its current type.
    StoreBytes(m_clValue, p, n);
    return 1;
  }
  unsigned char* pTarget = nullptr;
  unsigned int nSize = 0;
  if (!bGetBufferDB(&pTarget, &nSize, nullptr)) return 0;
  // When there is no target, the indicator becomes 0 and the call still succeeds.
  if (pTarget == nullptr) {
    m_nLengthIndicator = 0;
    return 1;
  }
  // The copy is bounded by the target's size, and the rest of the target is zeroed.
  unsigned int nCopy = nMin(n, nSize);
  if (nCopy > 0 && p != nullptr) std::memmove(pTarget, p, nCopy);
  std::memset(pTarget + nCopy, 0, nSize - nCopy);
  m_nLengthIndicator = nCopy;
  m_clValue.SetNull(false);
  return 1;
}

int CNAConvertVariant::_bAllocBufferDB(unsigned int n) {
  // A large enough buffer is reused and zeroed instead of being made again.
  if (m_pbyBufferDB != nullptr && m_nBufferDBSize >= n) {
    std::memset(m_pbyBufferDB, 0, m_nBufferDBSize);
    return 1;
  }
  _ReleaseValDB();
  // A size of 0 leaves no database buffer and answers 1.
  if (n == 0) return 1;
  m_pbyBufferDB = new (std::nothrow) unsigned char[n]();
  if (m_pbyBufferDB == nullptr) return _SetErrorNoMemory();
  m_nBufferDBSize = n;
  m_nLengthIndicator = 0;
  return 1;
}

void CNAConvertVariant::_ReleaseValDB() {
  delete[] m_pbyBufferDB;
  m_pbyBufferDB = nullptr;
  m_nBufferDBSize = 0;
}

int CNAConvertVariant::bConvertDataToDB() {
  if (m_nBufferDBState == 0 && !bInitBufferDB()) return 0;
  // Only state 2 has a separate form to convert from; states 1 and 0 answer 1 after setup.
  if (m_nBufferDBState == 2) return _bConvertDataToDB();
  return 1;
}

int CNAConvertVariant::bConvertDataToZB(CNAZBRecord*) {
  if (m_eMode == NA_VT_NOT_READ) m_eMode = NA_VT_ANY;
  if (m_nBufferDBState == 2) return _bConvertDataToZB();
  // For text on both sides, the bytes after the first NUL are zeroed so that the slot holds one
  // clean text.
  if (m_nBufferDBState == 1 && m_eMode == NA_VT_BUFFER && m_pbyBuffer != nullptr &&
      eNAGetItemTypeAnalyse() == NA_IT_TEXTE && eNAGetItemTypeDatabase() == NA_IT_TEXTE) {
    unsigned int nLen = nAnsiLength(m_pbyBuffer, m_nCapacity);
    std::memset(m_pbyBuffer + nLen, 0, m_nCapacity - nLen);
  }
  // Marking the item defined in the record comes with the record buffer.
  return 1;
}

// ---- Errors

int CNAConvertVariant::_SetErrorConversionFailed(int nSourceVXType, const wchar_t* pszSource,
                                                 int nMajor, int nMinor) {
  // The raised error names the table and item, the source type, the holder's item type and the
  // source text, or "" when there is none.
  return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), nMajor, nMinor, m_pclConnection,
                            pszGetTableName(), pszGetItemName(), kNAErrConversion, nSourceVXType,
                            static_cast<int>(eNAGetItemType()), pszSource != nullptr ? pszSource : L"");
}

int CNAConvertVariant::_SetErrorNoMemory() {
  // Without an error object nothing is recorded, but the call still answers 0.
  if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
  return 0;
}

// ---- Changing the language type

int CNAConvertVariant::vbChangeVXType(unsigned short nType, int bNoFill) {
  CAny clCopy;
  // The value is decoded first; if that fails, the holder is left as it is.
  if (!bGetValue(&clCopy)) return 0;
  const bool bText = VX_bIsText(nType, false);
  // A time item made text is cast to wide text, then cut, or padded with '0' unless bNoFill is
  // set, to the item size minus one. Example: item size 7 with "1345" gives "134500". A size of 1
  // or less gives "".
  if (!clCopy.bIsNull() && bText && eNAGetItemTypeAnalyse() == NA_IT_HEURE) {
    if (clCopy.__nCastTo(VX_PSTRW, nullptr, 1) >= 100) return 0;
    const wchar_t* psz = nullptr;
    clCopy.pclGetIntern()->nGetPCWSTR(&psz);
    std::wstring s = psz != nullptr ? psz : L"";
    int nWant = m_piItemAnalyse->nGetItemSize() - 1;
    if (nWant < 1) {
      s.clear();
    } else if (s.size() > static_cast<size_t>(nWant)) {
      s.resize(static_cast<size_t>(nWant));
    } else if (!bNoFill) {
      s.resize(static_cast<size_t>(nWant), L'0');
    }
    clCopy.DestroyContent();
    clCopy.SetTypeWord(0);
    clCopy.__SetType(VX_PSTRW, 0);
    clCopy.SetValueByte(s.c_str(), static_cast<unsigned int>(s.size() * sizeof(wchar_t)));
  }
  // The holder is reset to any mode under the new type, and the saved value comes back through the
  // conversion.
  InitTypeVariantAny(nType, 0);
  return bSetValue(&clCopy);
}
