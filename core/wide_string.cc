/*
 * Implements CTString, a wide-text string that owns at most one malloc block (m_pszBuffer) holding
 * a zero-terminated text; a string without a block reads as empty. Sizing and ownership go through
 * a few helpers: BytesFor and NewBuffer size and allocate n characters plus a terminator,
 * _SetBufferSize reallocs in place, and _SetCopy and SetBuffer swap in a block built beforehand
 * and free the old one. Methods that may receive a piece of their own text either build the result
 * in a fresh block before freeing the old one, or keep an offset across realloc. A refused size or
 * failed allocation makes a method return early, usually before the current text is touched. The
 * rest searches, compares, splits fields, formats printf-style and message texts, and names
 * temporary files.
 */
#include "core/wide_string.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "core/counted_string.h"
#include "core/locale_compare.h"
#include "core/numbered_messages.h"
#include "core/string_templates.h"
#include "core/xmalloc.h"
#include "core/zstring.h"
#include "core/codepage_conversion.h"
#include "core/integer_text.h"
#include "core/message_formatting.h"

namespace {

// Texts longer than this never get a buffer: the byte count of n + 1
// characters must fit the 32-bit heap with room to spare, and every length
// must fit an int.
constexpr uint64_t kMaxChars = INT_MAX - 1;

// The byte size of n characters and a terminator; 0 when it cannot be had.
size_t BytesFor(uint64_t n) {
  // Refusing past kMaxChars keeps every count within an int and keeps (n + 1) * sizeof(wchar_t)
  // from wrapping; with 4-byte wchar_t, n = 3 gives 16 bytes. A real size is never 0, so 0 can
  // mean refusal.
  if (n > kMaxChars) return 0;
  const uint64_t nBytes = (n + 1) * sizeof(wchar_t);
  return nBytes > SIZE_MAX ? 0 : static_cast<size_t>(nBytes);
}

// A new heap buffer for n characters and a terminator; null when refused.
wchar_t* NewBuffer(uint64_t n) {
  // Allocated with malloc, so the string's realloc and free can later take the block over; a
  // refused size gives null without calling malloc.
  const size_t nBytes = BytesFor(n);
  return nBytes == 0 ? nullptr : static_cast<wchar_t*>(std::malloc(nBytes));
}

// A null text measures 0, which is how a string without a block reads as empty everywhere.
int Length(const wchar_t* p) { return p == nullptr ? 0 : static_cast<int>(std::wcslen(p)); }

// The bound of the formatting retries (the printf family's own limit).
constexpr unsigned int kMaxFormattedChars = 10000000;

}  // namespace

// ---------------------------------------------------------------------------
// Construction, assignment, access

CTString::CTString(const wchar_t* pszText) { Set(pszText); }

// An empty or blockless source leaves the copy without a block, as Set frees on an empty text.
CTString::CTString(const CTString& other) { Set(other.m_pszBuffer); }

// Takes the block without copying; the source is left without one, so its destructor frees
// nothing.
CTString::CTString(CTString&& other) noexcept : m_pszBuffer(other.m_pszBuffer) {
  other.m_pszBuffer = nullptr;
}

// A negative n reads as a huge count: the whole text, as Set(text, n) takes it.
CTString::CTString(const wchar_t* pszText, int n) { Set(pszText, static_cast<unsigned int>(n)); }

CTString::CTString(const wchar_t* pszA, const wchar_t* pszB, const wchar_t* pszC) {
  Set(pszA, pszB, pszC, nullptr);
}

CTString::CTString(const char* pszText) { SetANSIEx(pszText, -1, 1252); }

CTString::~CTString() { std::free(m_pszBuffer); }

CTString& CTString::operator=(const wchar_t* pszText) {
  Set(pszText);
  return *this;
}

// Same as the const form: the text is copied, never adopted as SetBuffer would.
CTString& CTString::operator=(wchar_t* pszText) {
  Set(static_cast<const wchar_t*>(pszText));
  return *this;
}

CTString& CTString::operator=(const CTString& other) {
  if (this != &other) Set(other.m_pszBuffer);
  return *this;
}

CTString& CTString::operator=(CTString&& other) noexcept {
  if (this != &other) Transfert(other);
  return *this;
}

CTString& CTString::operator=(wchar_t c) {
  Set(c);
  return *this;
}

// The length up to the first zero character, not the block's size, which may be larger after
// Tronque or other in-place edits.
int CTString::nTaille() const { return Length(m_pszBuffer); }

// The caller keeps i within 0..nTaille(); without a block this reads 0 and SetChar ignores the
// write.
wchar_t CTString::cGetChar(int i) const { return m_pszBuffer != nullptr ? m_pszBuffer[i] : 0; }

void CTString::SetChar(int i, wchar_t c) {
  if (m_pszBuffer != nullptr) m_pszBuffer[i] = c;
}

// Adopts p, which must be a malloc block since it is later realloc'd or freed; passing the current
// block changes and frees nothing.
void CTString::SetBuffer(wchar_t* p) {
  if (p == m_pszBuffer) return;
  std::free(m_pszBuffer);
  m_pszBuffer = p;
}

// The self check matters: Vide would otherwise free the very block about to be taken.
void CTString::Transfert(CTString& other) {
  if (&other == this) return;
  Vide();
  m_pszBuffer = other.m_pszBuffer;
  other.m_pszBuffer = nullptr;
}

void CTString::Vide() {
  std::free(m_pszBuffer);
  m_pszBuffer = nullptr;
}

// Sizes the block for n characters plus a terminator, keeping the content up to the smaller size;
// no terminator is written, so each caller writes one. On refusal or failure the old block stays
// as it was and false comes back. Example: n = 1 asks 8 bytes.
bool CTString::_SetBufferSize(unsigned int n) {
  const size_t nBytes = BytesFor(n);
  if (nBytes == 0) return false;
  void* p = std::realloc(m_pszBuffer, nBytes);
  if (p == nullptr) return false;
  m_pszBuffer = static_cast<wchar_t*>(p);
  return true;
}

// The copy is built before the old block is freed, so p may point into the own text; exactly n
// characters are copied, zeros included, then a terminator.
bool CTString::_SetCopy(const wchar_t* p, unsigned int n) {
  wchar_t* pNew = NewBuffer(n);
  if (pNew == nullptr) return false;
  std::wmemcpy(pNew, p, n);
  pNew[n] = 0;
  std::free(m_pszBuffer);
  m_pszBuffer = pNew;
  return true;
}

// ---------------------------------------------------------------------------
// Setting

void CTString::SetUNICODE(const wchar_t* pszText) { Set(pszText); }

void CTString::Set(wchar_t c) {
  // A zero character is the empty text, so the block is freed rather than holding one.
  if (c == 0) {
    Vide();
    return;
  }
  if (!_SetBufferSize(1)) return;
  m_pszBuffer[0] = c;
  m_pszBuffer[1] = 0;
}

void CTString::Set(const wchar_t* pszText) {
  // An empty text frees the block; a text that is the own buffer needs no work.
  if (pszText == nullptr || *pszText == 0) {
    Vide();
    return;
  }
  if (pszText == m_pszBuffer) return;
  const size_t n = std::wcslen(pszText);
  const int nOld = nTaille();
  // Example: own text abcdef and Set(buffer + 2): cdef and its terminator move to the front, then
  // the block shrinks to 4 characters; a failed shrink keeps the larger block, which already holds
  // the new text.
  if (m_pszBuffer != nullptr && pszText > m_pszBuffer && pszText <= m_pszBuffer + nOld) {
    // A tail of the own text: move it down, then shrink.
    std::wmemmove(m_pszBuffer, pszText, n + 1);
    _SetBufferSize(static_cast<unsigned int>(n));
    return;
  }
  // A text of the same length reuses the block without realloc; otherwise it is resized first, and
  // a refused size leaves the old text.
  if (static_cast<size_t>(nOld) != n || m_pszBuffer == nullptr) {
    if (n > kMaxChars || !_SetBufferSize(static_cast<unsigned int>(n))) return;
  }
  std::wmemcpy(m_pszBuffer, pszText, n + 1);
}

void CTString::Set(const wchar_t* pszText, unsigned int n) {
  if (pszText == nullptr) {
    Vide();
    return;
  }
  // wcsnlen stops at the first zero within n, so Set(L"abc", 10) copies 3. Unlike the one-argument
  // Set, an empty result still gets a block holding just the terminator.
  const size_t nCopy = ::wcsnlen(pszText, n);
  _SetCopy(pszText, static_cast<unsigned int>(nCopy));
}

void CTString::SetFromBinary(const wchar_t* pszText, unsigned int n) {
  if (pszText == nullptr) {
    Vide();
    return;
  }
  // All n characters are copied, zeros included; nTaille and every search then stop at the first
  // zero.
  _SetCopy(pszText, n);
}

void CTString::Set(const wchar_t* pszA, const wchar_t* pszB, const wchar_t* pszC,
                   const wchar_t* pszD) {
  const wchar_t* apsz[4] = {pszA, pszB, pszC, pszD};
  uint64_t nTotal = 0;
  size_t an[4];
  // Lengths are summed in 64 bits so four long pieces cannot wrap; NewBuffer then refuses a total
  // past kMaxChars and the text stays. Example: ab, null, c, null gives abc.
  for (int i = 0; i < 4; ++i) nTotal += an[i] = apsz[i] == nullptr ? 0 : std::wcslen(apsz[i]);
  if (nTotal == 0) {
    Vide();
    return;
  }
  // A fresh buffer, so that the pieces may come from the own text.
  wchar_t* pNew = NewBuffer(nTotal);
  if (pNew == nullptr) return;
  wchar_t* p = pNew;
  for (int i = 0; i < 4; ++i) {
    // A null piece has length 0 and is skipped, so its pointer is never read.
    if (an[i] != 0) std::wmemcpy(p, apsz[i], an[i]);
    p += an[i];
  }
  *p = 0;
  std::free(m_pszBuffer);
  m_pszBuffer = pNew;
}

void CTString::Set(const CXYString<wchar_t>& str) {
  if (str.pGetData() == nullptr) {
    Vide();
    return;
  }
  // At most nGetLongueur characters, fewer if a zero comes first.
  Set(str.pGetData(), static_cast<unsigned int>(str.nGetLongueur()));
}

void CTString::Set(const CXYString<wchar_t>* pstr) {
  if (pstr == nullptr) {
    Vide();
    return;
  }
  Set(*pstr);
}

void CTString::SetI4(int n) { SetI8(n); }

void CTString::SetI8(long long n) {
  // A decimal 64-bit value needs at most 20 digits, a sign and a terminator, well within 72.
  wchar_t sz[72];
  i64tow(n, sz, 10);
  Set(sz);
}

void CTString::SetANSIEx(const char* pszText, int n, unsigned int nCodePage) {
  // Counts below -1 empty the string; for -1 the bytes are measured, and a length past kMaxChars
  // returns with the old text.
  if (pszText == nullptr || n < -1) {
    Vide();
    return;
  }
  if (n == -1) {
    const size_t nLength = std::strlen(pszText);
    if (nLength > kMaxChars) return;
    n = static_cast<int>(nLength);
  }
  if (n == 0) {
    Vide();
    return;
  }
  // Exactly n bytes are converted: converting the whole text into room for n
  // characters would fail for a longer text and leave the buffer unwritten.
  const int nChars = MultiByteToWideChar(nCodePage, 0, pszText, n, nullptr, 0);
  if (nChars <= 0) {
    Vide();
    return;
  }
  wchar_t* pNew = NewBuffer(static_cast<unsigned int>(nChars));
  if (pNew == nullptr) return;
  // The block has room for nChars and a terminator; a conversion yielding nothing empties the
  // string, and the old block is replaced only after success.
  const int nDone = MultiByteToWideChar(nCodePage, 0, pszText, n, pNew, nChars);
  if (nDone <= 0) {
    std::free(pNew);
    Vide();
    return;
  }
  pNew[nDone] = 0;
  SetBuffer(pNew);
}

void CTString::SetStandard(const wchar_t* pszText) {
  if (pszText == nullptr || *pszText == 0) {
    Vide();
    return;
  }
  const int nLength = Length(pszText);
  // The mapped length is measured first so the block fits it; a size of 0 or below leaves the text
  // unchanged.
  const int nSize = STR_nGetMapStringLenEx(3, pszText, nLength);
  if (nSize <= 0) return;
  wchar_t* pNew = NewBuffer(static_cast<unsigned int>(nSize));
  if (pNew == nullptr) return;
  int n = STR_nMapStringEx(3, pNew, static_cast<unsigned int>(nSize), pszText, nLength);
  // The mapper's count is kept within 0..nSize so the terminator lands inside the block.
  if (n < 0) n = 0;
  if (n > nSize) n = nSize;
  pNew[n] = 0;
  SetBuffer(pNew);
}

// ---------------------------------------------------------------------------
// Appending and inserting

void CTString::Add(wchar_t c) {
  // A zero character would end the text at once, so nothing is appended.
  if (c == 0) return;
  if (m_pszBuffer == nullptr) {
    Set(c);
    return;
  }
  const int n = nTaille();
  // Grows the block by one; on failure the text stays as it was.
  if (!_SetBufferSize(static_cast<unsigned int>(n) + 1)) return;
  m_pszBuffer[n] = c;
  m_pszBuffer[n + 1] = 0;
}

void CTString::Insert(wchar_t c) {
  if (c == 0) return;
  if (m_pszBuffer == nullptr) {
    Set(c);
    return;
  }
  const int n = nTaille();
  if (!_SetBufferSize(static_cast<unsigned int>(n) + 1)) return;
  // Moves the text and its terminator up one place; wmemmove because the ranges overlap.
  std::wmemmove(m_pszBuffer + 1, m_pszBuffer, static_cast<size_t>(n) + 1);
  m_pszBuffer[0] = c;
}

void CTString::Add(const wchar_t* pszText, int n) {
  if (pszText == nullptr || n < 1) return;
  // A count whose last character is the terminator loses it, so Add(L"ab", 3) appends 2
  // characters; only that last place is checked, and a zero earlier is copied and ends the text
  // there.
  if (pszText[n - 1] == 0) --n;
  if (n == 0) return;
  if (m_pszBuffer == nullptr) {
    SetFromBinary(pszText, static_cast<unsigned int>(n));
    return;
  }
  const int nOld = nTaille();
  // A piece of the own text survives the move that realloc may make.
  const bool bOwn = pszText >= m_pszBuffer && pszText <= m_pszBuffer + nOld;
  const size_t nOffset = bOwn ? static_cast<size_t>(pszText - m_pszBuffer) : 0;
  // A total past INT_MAX becomes UINT_MAX, which BytesFor refuses, so the text stays instead of
  // the size wrapping.
  if (!_SetBufferSize(static_cast<unsigned int>(
          nOld + static_cast<int64_t>(n) > INT_MAX ? UINT_MAX : nOld + n)))
    return;
  if (bOwn) pszText = m_pszBuffer + nOffset;
  // wmemmove because the source may lie in the same block as the destination.
  std::wmemmove(m_pszBuffer + nOld, pszText, static_cast<size_t>(n));
  m_pszBuffer[nOld + n] = 0;
}

void CTString::Add(const wchar_t* pszText) {
  if (pszText == nullptr) return;
  const size_t n = std::wcslen(pszText);
  if (n > kMaxChars) return;
  Add(pszText, static_cast<int>(n));
}

void CTString::Add(const wchar_t* pszA, const wchar_t* pszB, const wchar_t* pszC) {
  // With a block, the own text becomes Set's first piece, which works because Set copies every
  // piece into a fresh block before freeing the old one.
  if (m_pszBuffer == nullptr) {
    Set(pszA, pszB, pszC, nullptr);
    return;
  }
  // Three empty pieces leave the text as it is rather than rebuilding the same text.
  if (Length(pszA) + static_cast<int64_t>(Length(pszB)) + Length(pszC) == 0) return;
  Set(m_pszBuffer, pszA, pszB, pszC);
}

void CTString::Add(const CXYString<wchar_t>& str) {
  // Add(text, n) drops a final zero, so a length counting the terminator appends just the text.
  if (str.pGetData() != nullptr) Add(str.pGetData(), str.nGetLongueur());
}

void CTString::Add(const CXYString<wchar_t>* pstr) {
  if (pstr != nullptr) Add(*pstr);
}

void CTString::AddI4(int n) { AddI8(n); }

void CTString::AddI8(long long n) {
  wchar_t sz[72];
  i64tow(n, sz, 10);
  Add(sz);
}

void CTString::AddPrintf(const wchar_t* pszFormat, ...) {
  CTString clText;
  va_list args;
  va_start(args, pszFormat);
  // A failed format leaves the temporary without a block, and Add of null appends nothing.
  clText.FormatV(pszFormat, args);
  va_end(args);
  Add(clText.m_pszBuffer);
}

void CTString::Insert(const wchar_t* pszText, int n, int nPos) {
  if (pszText == nullptr || n < -1 || *pszText == 0) return;
  // Never more than the text holds.
  const size_t nText = n == -1 ? std::wcslen(pszText) : ::wcsnlen(pszText, n);
  if (nText == 0 || nText > kMaxChars) return;
  if (m_pszBuffer == nullptr) {
    Set(pszText, static_cast<unsigned int>(nText));
    return;
  }
  const int nOld = nTaille();
  // A position at or past the end appends; a negative one inserts at the front.
  if (nPos >= nOld) {
    Add(pszText, static_cast<int>(nText));
    return;
  }
  if (nPos < 0) nPos = 0;
  // Built in a fresh block: the part before nPos, the piece, then the rest with its terminator.
  // Example: abef, Insert(L"cd", -1, 2) gives abcdef.
  wchar_t* pNew = NewBuffer(uint64_t(nOld) + nText);
  if (pNew == nullptr) return;
  std::wmemcpy(pNew, m_pszBuffer, static_cast<size_t>(nPos));
  std::wmemcpy(pNew + nPos, pszText, nText);
  std::wmemcpy(pNew + nPos + nText, m_pszBuffer + nPos, static_cast<size_t>(nOld - nPos) + 1);
  SetBuffer(pNew);
}

CTString CTString::operator+(const wchar_t* pszText) const {
  CTString clResult;
  clResult.Set(m_pszBuffer, pszText, nullptr, nullptr);
  return clResult;
}

// ---------------------------------------------------------------------------
// Editing in place

void CTString::Tronque(int n) {
  // A terminator at n without shrinking the block; n negative or past the length is ignored.
  if (m_pszBuffer != nullptr && n >= 0 && n <= nTaille()) m_pszBuffer[n] = 0;
}

void CTString::TronqueDebut(int n) {
  if (m_pszBuffer == nullptr || n <= 0) return;
  const int nOld = nTaille();
  if (n > nOld) return;
  // Moves the rest, terminator included, to the front; n equal to the length leaves an empty text
  // in the block. Example: abcdef and 2 give cdef.
  std::wmemmove(m_pszBuffer, m_pszBuffer + n, static_cast<size_t>(nOld - n) + 1);
}

void CTString::Coupe(int nStart, int n) {
  if (m_pszBuffer == nullptr || nStart < 0 || n <= 0) return;
  const int nOld = nTaille();
  if (nStart > nOld) return;
  // A range reaching past the end becomes a truncation at nStart. Otherwise abcdef with Coupe(1,
  // 2) moves def and the terminator, 4 characters, down to give adef.
  if (static_cast<int64_t>(nStart) + n > nOld) {
    Tronque(nStart);
    return;
  }
  std::wmemmove(m_pszBuffer + nStart, m_pszBuffer + nStart + n,
                static_cast<size_t>(nOld - nStart - n) + 1);
}

void CTString::Remplace(wchar_t cOld, wchar_t cNew, int nFrom) {
  if (m_pszBuffer == nullptr) return;
  const int n = nTaille();
  // A negative nFrom counts as 0; a zero cNew ends the text at the first place replaced.
  for (int i = nFrom < 0 ? 0 : nFrom; i < n; ++i)
    if (m_pszBuffer[i] == cOld) m_pszBuffer[i] = cNew;
}

void CTString::Renverse() {
  if (m_pszBuffer != nullptr) std::reverse(m_pszBuffer, m_pszBuffer + nTaille());
}

void CTString::Complete(int n, wchar_t c) {
  if (n < 0) return;
  const int nOld = nTaille();
  // Pads with c up to n characters, or cuts a longer text to n (the block shrinks, the terminator
  // moves to n). Example: ab, Complete(5, '*') gives ab***. A string without a block gets one.
  if (!_SetBufferSize(static_cast<unsigned int>(n))) return;
  for (int i = nOld; i < n; ++i) m_pszBuffer[i] = c;
  m_pszBuffer[n] = 0;
}

void CTString::SansEspace() {
  if (m_pszBuffer == nullptr) return;
  int n = nTaille();
  while (n > 0 && m_pszBuffer[n - 1] == L' ') --n;
  if (n == 0) {
    Vide();
    return;
  }
  m_pszBuffer[n] = 0;
}

void CTString::Trim() {
  if (m_pszBuffer != nullptr) STR_SuppressSideSpaces(m_pszBuffer);
}

void CTString::Trim(wchar_t c) {
  if (m_pszBuffer != nullptr) STR_SuppressSideCar(m_pszBuffer, c);
}

void CTString::LTrim(wchar_t c) {
  if (m_pszBuffer != nullptr) STR_SuppressLeftCar<wchar_t>(m_pszBuffer, c);
}

void CTString::RTrim(wchar_t c) {
  if (m_pszBuffer != nullptr) STR_SuppressRightCar<wchar_t>(m_pszBuffer, c);
}

void CTString::Majuscule() {
  if (m_pszBuffer != nullptr) STR_ToUpper(m_pszBuffer);
}

void CTString::Minuscule() {
  if (m_pszBuffer != nullptr) STR_ToLower(m_pszBuffer);
}

void CTString::MapStringEx(unsigned int dwMapping) {
  if (m_pszBuffer == nullptr) return;
  const int n = nTaille();
  // The buffer is both source and destination, with room for n + 1 characters; a count within 0..n
  // gets a terminator, any other leaves the buffer as the mapper wrote it.
  int nMapped =
      STR_nMapStringEx(dwMapping, m_pszBuffer, static_cast<unsigned int>(n) + 1, m_pszBuffer, n);
  if (nMapped >= 0 && nMapped <= n) m_pszBuffer[nMapped] = 0;
}

void CTString::SansAccent() {
  if (m_pszBuffer == nullptr) return;
  // Each character is mapped alone and in place, up to the terminator.
  for (wchar_t* p = m_pszBuffer; *p != 0; ++p) {
    wchar_t c = *p;
    STR_nMapCharEx(2, &c, *p);
    // A character the mapping drops keeps its place: the text never shortens here.
    if (c != 0) *p = c;
  }
}

// Every plain space becomes U+00A0, the no-break space, over the whole text.
void CTString::Insecable() { Remplace(L' ', static_cast<wchar_t>(0xA0), 0); }

void CTString::Remplace(int nStart, int n, const wchar_t* pszText) {
  if (m_pszBuffer == nullptr || *m_pszBuffer == 0) return;
  const int nOld = nTaille();
  if (nStart < 0 || nStart > nOld) return;
  if (n < 0) n = 0;
  // A range past the end is cut to it; nStart outside 0..nOld or an empty text does nothing.
  if (static_cast<int64_t>(nStart) + n >= nOld) n = nOld - nStart;
  const size_t nText = pszText == nullptr ? 0 : std::wcslen(pszText);
  // Example: abcdef, Remplace(1, 2, L"XYZ") sizes 6 - 2 + 3 = 7 characters and gives aXYZdef; a
  // null text only removes the range.
  wchar_t* pNew = NewBuffer(uint64_t(nOld) - n + nText);
  if (pNew == nullptr) return;
  std::wmemcpy(pNew, m_pszBuffer, static_cast<size_t>(nStart));
  if (nText != 0) std::wmemcpy(pNew + nStart, pszText, nText);
  std::wmemcpy(pNew + nStart + nText, m_pszBuffer + nStart + n,
               static_cast<size_t>(nOld - nStart - n) + 1);
  SetBuffer(pNew);
}

void CTString::Remplace(const wchar_t* pszPattern, const wchar_t* pszText, int nFrom) {
  __Remplace(pszPattern, pszText, nFrom, false);
}

void CTString::RemplaceI(const wchar_t* pszPattern, const wchar_t* pszText, int nFrom) {
  __Remplace(pszPattern, pszText, nFrom, true);
}

// Counting and copying use the same search, so the result is sized exactly
// for what is copied into it (a count made under one case rule and a copy
// made under another would not agree, and the result would overflow).
// Without case, both sides are mapped once, character by character, as
// STR_pszUpStrstr maps them (the locale's upper case), and searched as they
// are; every character maps to one, so positions carry over to the text.
void CTString::__Remplace(const wchar_t* pszPattern, const wchar_t* pszText, int nFrom,
                          bool bIgnoreCase) {
  if (pszPattern == nullptr || *pszPattern == 0 || m_pszBuffer == nullptr) return;
  const int nOld = nTaille();
  // Nothing before nFrom is searched; an empty text or nFrom past the end changes nothing.
  if (nOld == 0 || nFrom > nOld) return;
  if (nFrom < 0) nFrom = 0;
  if (pszText == nullptr) pszText = kEmptyText;
  const size_t nPattern = std::wcslen(pszPattern);
  const size_t nText = std::wcslen(pszText);

  const wchar_t* pszSearched = m_pszBuffer;
  const wchar_t* pszSought = pszPattern;
  wchar_t* pUpText = nullptr;
  wchar_t* pUpPattern = nullptr;
  if (bIgnoreCase) {
    // Upper-case copies of text and pattern; if either allocation fails the text stays unchanged.
    pUpText = NewBuffer(static_cast<unsigned int>(nOld));
    pUpPattern = NewBuffer(nPattern);
    if (pUpText == nullptr || pUpPattern == nullptr) {
      std::free(pUpText);
      std::free(pUpPattern);
      return;
    }
    auto map = [](const wchar_t* pIn, size_t n, wchar_t* pOut) {
      for (size_t i = 0; i < n; ++i) {
        wchar_t c = pIn[i];
        // A character the mapping refuses or maps to 0 stays itself, so each copy keeps its
        // source's length.
        if (STR_nMapCharEx(STR_FLAG_UPPER, &c, pIn[i]) <= 0 || c == 0) c = pIn[i];
        pOut[i] = c;
      }
      pOut[n] = 0;
    };
    map(m_pszBuffer, static_cast<size_t>(nOld), pUpText);
    map(pszPattern, nPattern, pUpPattern);
    pszSearched = pUpText;
    pszSought = pUpPattern;
  }
  // The index of the next occurrence at or after i, or -1.
  auto find = [&](size_t i) -> ptrdiff_t {
    const wchar_t* p = std::wcsstr(pszSearched + i, pszSought);
    // Positions in the mapped copy index the real text too, since both have the same length.
    return p == nullptr ? -1 : p - pszSearched;
  };

  uint64_t nCount = 0;
  // Matches do not overlap: the next search starts after the whole pattern, so aaa with aa counts
  // one.
  for (ptrdiff_t i = find(static_cast<size_t>(nFrom)); i >= 0; i = find(size_t(i) + nPattern))
    ++nCount;
  wchar_t* pNew = nullptr;
  // Example: a-b-c with - replaced by -- needs 5 - 2 * 1 + 2 * 2 = 7 characters, a--b--c. No match
  // or a refused size leaves the text unchanged.
  if (nCount != 0) pNew = NewBuffer(uint64_t(nOld) - nCount * nPattern + nCount * nText);
  if (pNew != nullptr) {
    std::wmemcpy(pNew, m_pszBuffer, static_cast<size_t>(nFrom));
    wchar_t* pOut = pNew + nFrom;
    size_t nIn = static_cast<size_t>(nFrom);
    // Each step copies the real text up to the match, then the replacement; nIn marks the first
    // character not yet copied.
    for (ptrdiff_t i = find(nIn); i >= 0; i = find(nIn)) {
      const size_t nBefore = static_cast<size_t>(i) - nIn;
      std::wmemcpy(pOut, m_pszBuffer + nIn, nBefore);
      pOut += nBefore;
      std::wmemcpy(pOut, pszText, nText);
      pOut += nText;
      nIn = static_cast<size_t>(i) + nPattern;
    }
    // The tail after the last match, with its terminator.
    std::wmemcpy(pOut, m_pszBuffer + nIn, static_cast<size_t>(nOld) - nIn + 1);
    SetBuffer(pNew);
  }
  std::free(pUpText);
  std::free(pUpPattern);
}

void CTString::Ellipse(const wchar_t* pszText, unsigned int nMax, eELLIPSISPOSITION eWhere) {
  // An empty text or nMax 0 empties the string.
  if (pszText == nullptr || *pszText == 0 || nMax == 0) {
    Vide();
    return;
  }
  const size_t nText = std::wcslen(pszText);
  const size_t n = std::min<size_t>(nMax, nText);
  wchar_t* pNew = NewBuffer(n);
  if (pNew == nullptr) return;
  // Example: abcdef with nMax 4 and a known place goes to STR_Ellipsis; with nMax 2 it becomes ab;
  // a text of at most nMax characters is copied whole.
  const bool bKnownPlace =
      eWhere == ELLIPSIS_END || eWhere == ELLIPSIS_MIDDLE || eWhere == ELLIPSIS_START;
  if (nText <= nMax || nMax < 3 || !bKnownPlace) {
    // Too short for "..." or no place for it: the first characters, terminated.
    std::wmemcpy(pNew, pszText, n);
  } else {
    STR_Ellipsis(pNew, pszText, nMax, eWhere);
  }
  // n is at most nMax, so this terminator caps what STR_Ellipsis writes at nMax characters.
  pNew[n] = 0;
  SetBuffer(pNew);
}

// ---------------------------------------------------------------------------
// Searching

int CTString::nPos(const wchar_t* pszPattern, int nFrom) const {
  if (m_pszBuffer == nullptr || pszPattern == nullptr) return -1;
  const int n = nTaille();
  // An empty own text gives -1 even for an empty pattern; otherwise an empty pattern matches at
  // nFrom, as wcsstr does.
  if (n == 0 || nFrom > n) return -1;
  if (nFrom < 0) nFrom = 0;
  const wchar_t* p = std::wcsstr(m_pszBuffer + nFrom, pszPattern);
  return p == nullptr ? -1 : static_cast<int>(p - m_pszBuffer);
}

int CTString::nPos(wchar_t c, int nFrom) const {
  // A zero c is refused, so the terminator is never reported as found.
  if (m_pszBuffer == nullptr || c == 0) return -1;
  const int n = nTaille();
  if (nFrom > n) return -1;
  if (nFrom < 0) nFrom = 0;
  const wchar_t* p = std::wcschr(m_pszBuffer + nFrom, c);
  return p == nullptr ? -1 : static_cast<int>(p - m_pszBuffer);
}

int CTString::nRPos(const wchar_t* pszPattern) const {
  if (m_pszBuffer == nullptr || pszPattern == nullptr || *pszPattern == 0) return -1;
  const wchar_t* pLast = nullptr;
  // Steps one character past each match, so overlapping matches count: aaa with aa gives 1.
  for (const wchar_t* p = std::wcsstr(m_pszBuffer, pszPattern); p != nullptr;
       p = std::wcsstr(p + 1, pszPattern))
    pLast = p;
  return pLast == nullptr ? -1 : static_cast<int>(pLast - m_pszBuffer);
}

int CTString::nRPos(wchar_t c) const {
  if (m_pszBuffer == nullptr || c == 0) return -1;
  const wchar_t* p = std::wcsrchr(m_pszBuffer, c);
  return p == nullptr ? -1 : static_cast<int>(p - m_pszBuffer);
}

int CTString::nUpPos(const wchar_t* pszPattern, int nFrom) const {
  if (m_pszBuffer == nullptr || pszPattern == nullptr || *pszPattern == 0) return -1;
  const int n = nTaille();
  const int nPattern = Length(pszPattern);
  if (nFrom < 0) nFrom = 0;
  // Compares after towupper, in the C library's current locale; the loop runs only where the whole
  // pattern still fits, so a late nFrom gives -1.
  for (int i = nFrom; i <= n - nPattern; ++i) {
    int j = 0;
    while (j < nPattern && std::towupper(m_pszBuffer[i + j]) == std::towupper(pszPattern[j])) ++j;
    if (j == nPattern) return i;
  }
  return -1;
}

int CTString::nPosParmi(const wchar_t* pszSet) const {
  if (m_pszBuffer == nullptr || pszSet == nullptr) return -1;
  const wchar_t* p = std::wcspbrk(m_pszBuffer, pszSet);
  return p == nullptr ? -1 : static_cast<int>(p - m_pszBuffer);
}

int CTString::nNbOcc(const wchar_t* pszPattern) const {
  if (m_pszBuffer == nullptr || pszPattern == nullptr || *pszPattern == 0) return 0;
  const size_t nPattern = std::wcslen(pszPattern);
  int nCount = 0;
  // Steps past the whole pattern, so matches do not overlap: aaaa with aa counts 2.
  for (const wchar_t* p = std::wcsstr(m_pszBuffer, pszPattern); p != nullptr;
       p = std::wcsstr(p + nPattern, pszPattern))
    ++nCount;
  return nCount;
}

// ---------------------------------------------------------------------------
// Comparing

int CTString::bEstEgal(const wchar_t* pszText) const {
  // A null argument compares as the empty text.
  return std::wcscmp(pszGet(), pszText == nullptr ? kEmptyText : pszText) == 0;
}

int CTString::bEstEgalI(const wchar_t* pszText) const {
  if (pszText == nullptr) pszText = kEmptyText;
  // Empty texts are settled here: two empties are equal, one empty and one not are not; only two
  // non-empty texts reach STR_nUpCompareW.
  if (nTaille() == 0 || *pszText == 0) return nTaille() == 0 && *pszText == 0;
  return STR_nUpCompareW(pszText, m_pszBuffer, 2) == 0;
}

int CTString::bEstEgalI(const CTString& other) const { return bEstEgalI(other.pszGet()); }

bool CTString::operator==(const CTString& other) const {
  return std::wcscmp(pszGet(), other.pszGet()) == 0;
}

bool CTString::operator!=(const CTString& other) const { return !(*this == other); }

int CTString::bCommencePar(const wchar_t* pszText) const {
  if (pszText == nullptr) pszText = kEmptyText;
  // The left part as long as the pattern is compared; a pattern longer than the text yields the
  // whole text, which then differs.
  return clGauche(Length(pszText)).bEstEgal(pszText);
}

int CTString::bTerminePar(const wchar_t* pszText) const {
  if (pszText == nullptr) pszText = kEmptyText;
  return clDroite(Length(pszText)).bEstEgal(pszText);
}

int CTString::bCommenceParI(const wchar_t* pszText) const {
  if (pszText == nullptr) pszText = kEmptyText;
  return clGauche(Length(pszText)).bEstEgalI(pszText);
}

int CTString::bTermineParI(const wchar_t* pszText) const {
  if (pszText == nullptr) pszText = kEmptyText;
  return clDroite(Length(pszText)).bEstEgalI(pszText);
}

int CTString::bTerminePar(wchar_t c) const {
  const int n = nTaille();
  // A zero c never matches, since the last character before the terminator is not zero.
  return n > 0 && m_pszBuffer[n - 1] == c;
}

// ---------------------------------------------------------------------------
// Extracting

CTString CTString::clMilieu(int nStart, int n) const {
  CTString clResult;
  const int nLength = nTaille();
  // nStart past the length gives an empty result; a negative nStart counts from 0; a negative or
  // too large n takes the rest. Example: abcdef, clMilieu(2, 3) gives cde.
  if (nLength == 0 || nStart > nLength) return clResult;
  if (nStart < 0) nStart = 0;
  const int nRest = nLength - nStart;
  if (n < 0 || n > nRest) n = nRest;
  if (n > 0) clResult.Set(m_pszBuffer + nStart, static_cast<unsigned int>(n));
  return clResult;
}

CTString CTString::clMilieu(int nStart) const { return clMilieu(nStart, -1); }

CTString CTString::clGauche(int n) const {
  if (n <= 0) return CTString();
  return clMilieu(0, n);
}

CTString CTString::clDroite(int n) const {
  const int nLength = nTaille();
  if (n <= 0 || nLength == 0) return CTString();
  // n at or past the length gives a copy of the whole text.
  if (n >= nLength) return *this;
  return clMilieu(nLength - n, n);
}

CTString CTString::clExclu(const wchar_t* pszSet) const {
  if (m_pszBuffer == nullptr) return CTString();
  // The prefix before the first character of the set; a null set takes the whole text.
  const size_t n = std::wcscspn(m_pszBuffer, pszSet == nullptr ? kEmptyText : pszSet);
  return clMilieu(0, static_cast<int>(n));
}

CTString CTString::clContientUniquement(const wchar_t* pszSet) const {
  if (m_pszBuffer == nullptr) return CTString();
  const size_t n = std::wcsspn(m_pszBuffer, pszSet == nullptr ? kEmptyText : pszSet);
  return clMilieu(0, static_cast<int>(n));
}

long long CTString::nVal(int nBase, int nStart, int n) const {
  const int nLength = nTaille();
  // Digits 0-9 and letters of either case as 10 to 35, stopping at the first character that is not
  // a digit below nBase; no sign, no skipped spaces. Example: 1fz in base 16 gives 31. Overflow
  // wraps modulo 2^64 before the cast.
  if (nLength == 0 || nStart > nLength) return 0;
  if (nStart < 0) nStart = 0;
  const int nRest = nLength - nStart;
  if (n < 0 || n > nRest) n = nRest;
  uint64_t nValue = 0;
  for (const wchar_t* p = m_pszBuffer + nStart; p < m_pszBuffer + nStart + n; ++p) {
    const wchar_t c = *p;
    int nDigit;
    if (c >= L'0' && c <= L'9') {
      nDigit = c - L'0';
    } else if (c >= L'a' && c <= L'z') {
      nDigit = c - L'a' + 10;
    } else if (c >= L'A' && c <= L'Z') {
      nDigit = c - L'A' + 10;
    } else {
      break;
    }
    if (nDigit >= nBase) break;
    nValue = nValue * static_cast<unsigned int>(nBase) + static_cast<unsigned int>(nDigit);
  }
  return static_cast<long long>(nValue);
}

// ---------------------------------------------------------------------------
// Fields

int CTString::bExtraitChainePos(unsigned int k, wchar_t cSep, const wchar_t** ppszStart,
                                int* pn) const {
  if (m_pszBuffer == nullptr) return 0;
  const wchar_t* p = m_pszBuffer;
  // Skips k separators; with fewer there is no such field and 0 comes back. A zero cSep finds
  // none, so only field 0, the whole text, exists. Example: a;b;c with k = 1 starts at b, length
  // 1; k = 3 gives 0; a;;c with k = 1 is an empty field.
  for (unsigned int i = 0; i < k; ++i) {
    const wchar_t* pSep = cSep == 0 ? nullptr : std::wcschr(p, cSep);
    if (pSep == nullptr) return 0;
    p = pSep + 1;
  }
  const wchar_t* pEnd = cSep == 0 ? nullptr : std::wcschr(p, cSep);
  if (pEnd == nullptr) pEnd = p + std::wcslen(p);
  if (ppszStart != nullptr) *ppszStart = p;
  if (pn != nullptr) *pn = static_cast<int>(pEnd - p);
  return 1;
}

int CTString::bExtraitChainePos(int k, const wchar_t* pszSep, const wchar_t** ppszStart,
                                int* pn) const {
  if (m_pszBuffer == nullptr || k < 0) return 0;
  // The same walk with a separator text, stepping past its whole length; a null or empty separator
  // leaves only field 0.
  const bool bSep = pszSep != nullptr && *pszSep != 0;
  const size_t nSep = bSep ? std::wcslen(pszSep) : 0;
  const wchar_t* p = m_pszBuffer;
  for (int i = 0; i < k; ++i) {
    const wchar_t* pSep = bSep ? std::wcsstr(p, pszSep) : nullptr;
    if (pSep == nullptr) return 0;
    p = pSep + nSep;
  }
  const wchar_t* pEnd = bSep ? std::wcsstr(p, pszSep) : nullptr;
  if (pEnd == nullptr) pEnd = p + std::wcslen(p);
  if (ppszStart != nullptr) *ppszStart = p;
  if (pn != nullptr) *pn = static_cast<int>(pEnd - p);
  return 1;
}

int CTString::bExtraitChaine(unsigned int k, wchar_t cSep, CTString* pstrOut) const {
  // An empty text has no field here, not even an empty field 0.
  if (nTaille() == 0) return 0;
  const wchar_t* p = nullptr;
  int n = 0;
  if (!bExtraitChainePos(k, cSep, &p, &n)) return 0;
  if (pstrOut != nullptr) pstrOut->Set(p, static_cast<unsigned int>(n));
  return 1;
}

int CTString::bExtraitChaine(int k, const wchar_t* pszSep, CTString* pstrOut) const {
  const wchar_t* p = nullptr;
  int n = 0;
  if (!bExtraitChainePos(k, pszSep, &p, &n)) return 0;
  // An empty field still leaves a block holding an empty text.
  if (pstrOut != nullptr) pstrOut->Set(p, static_cast<unsigned int>(n));
  return 1;
}

int CTString::bExtraitPosTailleChaine(int k, const wchar_t* pszSep, int* pnPos, int* pn) const {
  const wchar_t* p = nullptr;
  int n = 0;
  if (!bExtraitChainePos(k, pszSep, &p, &n)) return 0;
  if (pnPos != nullptr) *pnPos = static_cast<int>(p - m_pszBuffer);
  if (pn != nullptr) *pn = n;
  return 1;
}

int CTString::bExtraitEtRemplaceChaine(int k, const wchar_t* pszSep, const wchar_t* pszText) {
  int nPosition = 0;
  int n = 0;
  if (!bExtraitPosTailleChaine(k, pszSep, &nPosition, &n)) return 0;
  // A field starting at the end of the text, as the empty last field of a;, is appended to
  // instead: a; with k = 1 and x gives a;x.
  if (nPosition < nTaille()) {
    Remplace(nPosition, n, pszText);
  } else {
    Add(pszText);
  }
  return 1;
}

int CTString::bExtraitChaineTok(int k, const wchar_t* pszDelimiters, CTString* pstrOut) const {
  if (m_pszBuffer == nullptr) return 0;
  // A negative k yields an empty string and success.
  if (k < 0) {
    if (pstrOut != nullptr) pstrOut->Set(kEmptyText, 0u);
    return 1;
  }
  // wcstok writes zeros into what it scans, so it works on a copy.
  CTString clCopy(m_pszBuffer);
  if (clCopy.m_pszBuffer == nullptr) return 0;
  const wchar_t* pszDelims = pszDelimiters == nullptr ? kEmptyText : pszDelimiters;
  wchar_t* pState = nullptr;
  wchar_t* pToken = std::wcstok(clCopy.m_pszBuffer, pszDelims, &pState);
  // Runs of delimiters count as one and leading ones are skipped, so there are no empty fields:
  // a;;b with k = 1 gives b, unlike bExtraitChaine.
  for (int i = 0; i < k && pToken != nullptr; ++i)
    pToken = std::wcstok(nullptr, pszDelims, &pState);
  if (pToken == nullptr) return 0;
  if (pstrOut != nullptr) pstrOut->Set(pToken);
  return 1;
}

// ---------------------------------------------------------------------------
// Setting from the part of a text before or after c
//
//                            c found: string / returns    c absent: string / returns
//   pszSetFinPremier         after first c / after it     whole text / null
//   pszSetFinPremierExistant after first c / after it     empty / text
//   pszSetFinDernier         after last c / after it      whole text / null
//   pszSetFinDernierExistant after last c / after it      empty / text
//   pszSetDebut...           the same with the text before c (returns still the
//                            pointer after c)

namespace {

const wchar_t* FindChar(const wchar_t* pszText, wchar_t c, bool bLast) {
  // A zero c finds nothing, so each pszSet form takes its not-found branch.
  if (pszText == nullptr || c == 0) return nullptr;
  return bLast ? std::wcsrchr(pszText, c) : std::wcschr(pszText, c);
}

}  // namespace

const wchar_t* CTString::pszSetFinPremier(const wchar_t* pszText, wchar_t c) {
  const wchar_t* p = FindChar(pszText, c, false);
  Set(p != nullptr ? p + 1 : pszText);
  // The answer points into pszText just after c, or is null when c is absent.
  return p != nullptr ? p + 1 : nullptr;
}

const wchar_t* CTString::pszSetFinPremierExistant(const wchar_t* pszText, wchar_t c) {
  const wchar_t* p = FindChar(pszText, c, false);
  // When c is absent the string is emptied and pszText itself comes back, never null.
  if (p == nullptr) {
    Vide();
    return pszText;
  }
  Set(p + 1);
  return p + 1;
}

const wchar_t* CTString::pszSetFinDernier(const wchar_t* pszText, wchar_t c) {
  const wchar_t* p = FindChar(pszText, c, true);
  Set(p != nullptr ? p + 1 : pszText);
  return p != nullptr ? p + 1 : nullptr;
}

const wchar_t* CTString::pszSetFinDernierExistant(const wchar_t* pszText, wchar_t c) {
  const wchar_t* p = FindChar(pszText, c, true);
  if (p == nullptr) {
    Vide();
    return pszText;
  }
  Set(p + 1);
  return p + 1;
}

const wchar_t* CTString::pszSetDebutPremier(const wchar_t* pszText, wchar_t c) {
  const wchar_t* p = FindChar(pszText, c, false);
  if (p == nullptr) {
    Set(pszText);
    return nullptr;
  }
  // Copied by length into a fresh block, so pszText may be the own text.
  Set(pszText, static_cast<unsigned int>(p - pszText));
  return p + 1;
}

const wchar_t* CTString::pszSetDebutPremierExistant(const wchar_t* pszText, wchar_t c) {
  const wchar_t* p = FindChar(pszText, c, false);
  if (p == nullptr) {
    Vide();
    return pszText;
  }
  Set(pszText, static_cast<unsigned int>(p - pszText));
  return p + 1;
}

const wchar_t* CTString::pszSetDebutDernier(const wchar_t* pszText, wchar_t c) {
  const wchar_t* p = FindChar(pszText, c, true);
  if (p == nullptr) {
    Set(pszText);
    return nullptr;
  }
  Set(pszText, static_cast<unsigned int>(p - pszText));
  return p + 1;
}

const wchar_t* CTString::pszSetDebutDernierExistant(const wchar_t* pszText, wchar_t c) {
  const wchar_t* p = FindChar(pszText, c, true);
  if (p == nullptr) {
    Vide();
    return pszText;
  }
  Set(pszText, static_cast<unsigned int>(p - pszText));
  return p + 1;
}

// ---------------------------------------------------------------------------
// Formatting

// The length estimate is only a first guess: a text that does not fit (the
// estimate ignores some conversions and positional arguments) is formatted
// again into a buffer twice the size, with the real bound every time.
int CTString::FormatV(const wchar_t* pszFormat, va_list args) {
  if (pszFormat == nullptr) return -1;
  // The buffer starts at estimate + 1 characters, at least 8 and at most kMaxFormattedChars + 1.
  const int nEstimate = STRG_nCalculeLongueurPrintf<wchar_t>(pszFormat, args);
  uint64_t nCapacity = std::min<uint64_t>(uint64_t(nEstimate) + 1, kMaxFormattedChars + 1);
  if (nCapacity < 8) nCapacity = 8;
  wchar_t* pBuffer = nullptr;
  for (;;) {
    // BytesFor(nCapacity - 1) gives room for nCapacity characters counting the terminator, the
    // bound passed on. A failed realloc ends the attempt with the text unchanged.
    void* p = std::realloc(pBuffer, BytesFor(nCapacity - 1));
    if (p == nullptr) break;
    pBuffer = static_cast<wchar_t*>(p);
    const int n = vsnwprintfWin(pBuffer, static_cast<unsigned int>(nCapacity), pszFormat, args);
    // A non-negative count means the whole text fit; the block is shrunk to n + 1 characters, or
    // kept larger if shrinking fails.
    if (n >= 0) {
      // The string keeps no spare room.
      if (void* pExact = std::realloc(pBuffer, BytesFor(static_cast<unsigned int>(n))))
        pBuffer = static_cast<wchar_t*>(pExact);
      SetBuffer(pBuffer);
      return n;
    }
    // Example: an estimate of 5 gives 8 characters; a 12-character result fails and is retried
    // with 16. A failure leaving errno set, or one at the largest capacity, stops the retries.
    if (errno != 0 || nCapacity > kMaxFormattedChars) break;  // not a matter of room
    nCapacity = std::min<uint64_t>(nCapacity * 2, kMaxFormattedChars + 1);
  }
  std::free(pBuffer);
  return -1;
}

int CTString::printf(const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  // FormatV's count, or -1 with the text unchanged.
  const int n = FormatV(pszFormat, args);
  va_end(args);
  return n;
}

int CTString::FormatMessageWin(const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  wchar_t* pszResult = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a block of its own through the pointer
  // passed, hence the cast of &pszResult; its text is copied here and the block freed.
  const unsigned int n =
      ::FormatMessageWin(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING, pszFormat, 0,
                         0, reinterpret_cast<wchar_t*>(&pszResult), 0, &args);
  va_end(args);
  // No result leaves the text unchanged and answers 0; otherwise the count the function reported.
  if (pszResult == nullptr) return 0;
  Set(pszResult);
  std::free(pszResult);
  return static_cast<int>(n);
}

int CTString::FormatMessageW(const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  wchar_t* pszResult = nullptr;
  const unsigned int n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING, pszFormat, 0, 0,
                       reinterpret_cast<wchar_t*>(&pszResult), 0, &args);
  va_end(args);
  if (pszResult == nullptr) return 0;
  Set(pszResult);
  std::free(pszResult);
  return static_cast<int>(n);
}

namespace {

// A name for a temporary file, as tempnam(NULL, prefix) gives one: in
// $TMPDIR when that is a writable directory, else in P_tmpdir, the prefix
// followed by six characters that make a name no file has. The name is taken
// by creating the file exclusively and removing it again, which is what
// tempnam's check for a free name amounts to, without the C library's link
// warning about tempnam. Answers a malloc block, or null.
char* TemporaryName(const char* pszPrefix) {
  // TMPDIR counts only when it names a directory the process may write; otherwise P_tmpdir.
  const char* pszDir = std::getenv("TMPDIR");
  struct stat st;
  if (pszDir == nullptr || ::stat(pszDir, &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(pszDir, W_OK) != 0)
    pszDir = P_tmpdir;
  if (pszPrefix == nullptr) pszPrefix = "file";
  const size_t nDir = std::strlen(pszDir);
  const size_t nPrefix = std::strlen(pszPrefix);
  // Room for the directory, a slash, the prefix, six X and a terminator: /tmp and file give 4 + 1
  // + 4 + 7 = 16 bytes for /tmp/fileXXXXXX.
  char* pszName = static_cast<char*>(std::malloc(nDir + 1 + nPrefix + 7));
  if (pszName == nullptr) return nullptr;
  std::memcpy(pszName, pszDir, nDir);
  size_t n = nDir;
  if (n == 0 || pszName[n - 1] != '/') pszName[n++] = '/';
  std::memcpy(pszName + n, pszPrefix, nPrefix);
  std::memcpy(pszName + n + nPrefix, "XXXXXX", 7);
  // mkstemp replaces the six X and creates the file exclusively; closing and removing it leaves a
  // name that no file holds.
  const int fd = ::mkstemp(pszName);
  if (fd < 0) {
    std::free(pszName);
    return nullptr;
  }
  ::close(fd);
  ::unlink(pszName);
  return pszName;
}

}  // namespace

// The name comes back from UTF-8, the encoding every path takes on its way to
// the system: read in another code page it would name another file.
void CTString::FichierTemporaire(const wchar_t* pszPrefix) {
  // A prefix whose UTF-8 form, terminator included, fits 1024 bytes is converted on the stack; a
  // longer one goes to an XMALLOC block freed once the name is made.
  constexpr int kStackBytes = 1024;
  char szPrefix[kStackBytes];
  char* pszPrefix8 = nullptr;
  char* pHeap = nullptr;
  if (pszPrefix != nullptr) {
    const int nBytes = WideCharToMultiByte(65001, 0, pszPrefix, -1, nullptr, 0, nullptr, nullptr);
    if (nBytes > 0) {
      pszPrefix8 = nBytes <= kStackBytes
                       ? szPrefix
                       : (pHeap = static_cast<char*>(XMALLOC_pNew_(static_cast<unsigned>(nBytes))));
      // A failed conversion passes no prefix, so TemporaryName falls back to file.
      if (pszPrefix8 != nullptr &&
          WideCharToMultiByte(65001, 0, pszPrefix, -1, pszPrefix8, nBytes, nullptr, nullptr) <= 0)
        pszPrefix8 = nullptr;
    }
  }
  char* pszName = TemporaryName(pszPrefix8);
  XMALLOC_Del_(pHeap);
  // No name empties the string.
  if (pszName == nullptr) {
    Vide();
    return;
  }
  SetANSIEx(pszName, -1, 65001);
  std::free(pszName);
}

// ---------------------------------------------------------------------------

CTStringFormatMessage::CTStringFormatMessage(const wchar_t* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  // The formatting is left to DLLRES_dwFormatMessage, which receives this string as its target.
  DLLRES_dwFormatMessage(pszFormat, this, &args);
  va_end(args);
}
