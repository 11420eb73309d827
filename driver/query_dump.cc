#include "driver/query_dump.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "driver/sql_dialect.h"
#include "driver/sql_text_scan.h"

namespace {

wchar_t cUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

// Whether the piece is the word pszWord (upper case), without regard to case.
bool bIsWord(const stSqlPiece& st, const wchar_t* pszWord) {
  if (st.eKind != eSqlPiece::kWord) return false;
  const wchar_t* p = st.pBegin;
  for (; *pszWord != L'\0'; ++p, ++pszWord)
    if (p == st.pEnd || cUpper(*p) != *pszWord) return false;
  return p == st.pEnd;
}

// Whether the piece is a word that ends with pszSuffix (upper case) after
// at least one character.
bool bEndsWith(const stSqlPiece& st, const wchar_t* pszSuffix) {
  if (st.eKind != eSqlPiece::kWord) return false;
  const long nSuffix = static_cast<long>(std::wcslen(pszSuffix));
  if (st.pEnd - st.pBegin <= nSuffix) return false;
  const wchar_t* p = st.pEnd - nSuffix;
  for (; *pszSuffix != L'\0'; ++p, ++pszSuffix)
    if (cUpper(*p) != *pszSuffix) return false;
  return true;
}

bool bIsSign(const stSqlPiece& st, wchar_t c) {
  return st.eKind == eSqlPiece::kSign && *st.pBegin == c;
}

// A word that spells a number ("0x5365", "123"): a secret may be written so.
bool bIsNumber(const stSqlPiece& st) {
  return st.eKind == eSqlPiece::kWord && *st.pBegin >= L'0' && *st.pBegin <= L'9';
}

// Characters of the text to show as kMaskedValue.
struct stSecret {
  const wchar_t* pBegin;
  const wchar_t* pEnd;
};

// Whether every literal, quoted name and comment of the text closes in the
// reading: a reading that leaves one open is not the server's for a text
// it could run.
bool bAllClosed(const wchar_t* p, stSqlReading stReading) {
  for (;;) {
    const stSqlPiece st = SqlText_stPiece(p, stReading);
    if (st.eKind == eSqlPiece::kEnd) return true;
    if (st.bUnclosed) return false;
    p = st.pEnd;
  }
}

// Finds the secrets of a text in one reading of it.
class CSecretFinder {
 public:
  CSecretFinder(stSqlReading stReading, std::vector<stSecret>* pSecrets)
      : m_stReading(stReading), m_pSecrets(pSecrets) {}

  // The first piece of code at p: comments are skipped, and so are the
  // marks of code inside a comment ("/*!", "*/"), whose content is code.
  stSqlPiece stNextCode(const wchar_t* p) const {
    for (;;) {
      const stSqlPiece st = SqlText_stNextCode(p, m_stReading);
      if (st.eKind != eSqlPiece::kCodeComment) return st;
      p = st.pEnd;
    }
  }

  // Masks what follows the keywords when it is a value: an optional
  // introducer (_charset, or N, X, B glued to the quote), then one literal
  // or several in a row (the server joins them), or a number. Past the
  // value, or p itself when none follows.
  const wchar_t* pMaskValue(const wchar_t* p) {
    stSqlPiece st = stNextCode(p);
    if (st.eKind == eSqlPiece::kWord) {
      const stSqlPiece stNext = stNextCode(st.pEnd);
      const bool bIntroducer = *st.pBegin == L'_' ||
                               (st.pEnd - st.pBegin == 1 && stNext.pBegin == st.pEnd &&
                                (bIsWord(st, L"N") || bIsWord(st, L"X") || bIsWord(st, L"B")));
      if (bIntroducer && stNext.eKind == eSqlPiece::kLiteral) st = stNext;
    }
    if (bIsNumber(st)) {
      _Mask(st.pBegin, st.pEnd);
      return st.pEnd;
    }
    if (st.eKind != eSqlPiece::kLiteral) return p;
    while (st.eKind == eSqlPiece::kLiteral) {
      _MaskLiteral(st);
      p = st.pEnd;
      st = stNextCode(p);
    }
    return p;
  }

  // Masks every literal and number of a function's arguments, from p just
  // past the opening parenthesis to the one that closes it (or the
  // statement's end). Past the closing parenthesis.
  const wchar_t* pMaskArguments(const wchar_t* p) {
    for (int nDepth = 1;;) {
      const stSqlPiece st = stNextCode(p);
      if (st.eKind == eSqlPiece::kEnd || bIsSign(st, L';')) return p;
      p = st.pEnd;
      if (bIsSign(st, L'(')) ++nDepth;
      if (bIsSign(st, L')') && --nDepth == 0) return p;
      if (st.eKind == eSqlPiece::kLiteral) _MaskLiteral(st);
      if (bIsNumber(st)) _Mask(st.pBegin, st.pEnd);
    }
  }

 private:
  void _MaskLiteral(const stSqlPiece& st) {
    _Mask(st.pBegin + 1, st.bUnclosed ? st.pEnd : st.pEnd - 1);
  }

  void _Mask(const wchar_t* pBegin, const wchar_t* pEnd) { m_pSecrets->push_back({pBegin, pEnd}); }

  const stSqlReading m_stReading;
  std::vector<stSecret>* const m_pSecrets;
};

// The secrets of pszQuery in one reading, added to *pSecrets.
void FindSecrets(const wchar_t* pszQuery, stSqlReading stReading,
                 std::vector<stSecret>* pSecrets) {
  CSecretFinder clFinder(stReading, pSecrets);
  // Inside an account statement, past its IDENTIFIED: where "AS" brings an
  // authentication string.
  bool bIdentified = false;
  for (const wchar_t* p = pszQuery;;) {
    const stSqlPiece st = clFinder.stNextCode(p);
    if (st.eKind == eSqlPiece::kEnd) break;
    p = st.pEnd;
    if (bIsSign(st, L';')) {
      bIdentified = false;
      continue;
    }
    if (st.eKind != eSqlPiece::kWord) continue;
    if (bIsWord(st, L"IDENTIFIED")) {
      bIdentified = true;
      const stSqlPiece stBy = clFinder.stNextCode(p);
      if (!bIsWord(stBy, L"BY")) continue;
      p = stBy.pEnd;
      const stSqlPiece stPassword = clFinder.stNextCode(p);
      if (bIsWord(stPassword, L"PASSWORD")) p = stPassword.pEnd;
      p = clFinder.pMaskValue(p);
    } else if (bIsWord(st, L"USING") || (bIdentified && bIsWord(st, L"AS"))) {
      p = clFinder.pMaskValue(p);
    } else if (bIsWord(st, L"PASSWORD") || bEndsWith(st, L"_PASSWORD")) {
      // PASSWORD('..'), OLD_PASSWORD(..), PASSWORD '..' (a server's
      // options), MASTER_PASSWORD = '..', SET PASSWORD [FOR user] = '..'.
      stSqlPiece stNext = clFinder.stNextCode(p);
      if (bIsSign(stNext, L'(')) {
        p = clFinder.pMaskArguments(stNext.pEnd);
        continue;
      }
      if (bIsWord(stNext, L"FOR")) {
        while (stNext.eKind != eSqlPiece::kEnd && !bIsSign(stNext, L';') &&
               !bIsSign(stNext, L'='))
          stNext = clFinder.stNextCode(stNext.pEnd);
      }
      if (bIsSign(stNext, L'=')) p = stNext.pEnd;
      p = clFinder.pMaskValue(p);
    }
  }
}

}  // namespace

void QueryDump_MaskSecrets(CTString* pOut, const wchar_t* pszQuery) {
  CTString clText;
  if (pszQuery == nullptr) {
    pOut->Transfert(clText);
    return;
  }
  // The session may run without backslash escapes or with "..." as names:
  // a secret of any reading that closes all its quotes is hidden. The
  // server's default reading counts whatever it leaves open.
  std::vector<stSecret> aSecrets;
  FindSecrets(pszQuery, kSqlDefaultReading, &aSecrets);
  for (const stSqlReading& stReading : kSqlReadings) {
    if (&stReading != &kSqlReadings[0] && bAllClosed(pszQuery, stReading))
      FindSecrets(pszQuery, stReading, &aSecrets);
  }
  std::sort(aSecrets.begin(), aSecrets.end(),
            [](const stSecret& a, const stSecret& b) { return a.pBegin < b.pBegin; });
  const wchar_t* pCopied = pszQuery;
  for (size_t i = 0; i < aSecrets.size();) {
    // Secrets that overlap or touch are shown as one.
    const wchar_t* pBegin = aSecrets[i].pBegin;
    const wchar_t* pEnd = aSecrets[i].pEnd;
    for (++i; i < aSecrets.size() && aSecrets[i].pBegin <= pEnd; ++i)
      pEnd = std::max(pEnd, aSecrets[i].pEnd);
    clText.Add(pCopied, static_cast<int>(pBegin - pCopied));
    clText.Add(kMaskedValue);
    pCopied = pEnd;
  }
  clText.Add(pCopied);
  pOut->Transfert(clText);
}
