#include "mariadb/mysql_data_source_description.h"

#include <cwchar>
#include <new>

#include "core/counted_string.h"
#include "core/error_object.h"
#include "core/mixed_width_concat.h"
#include "core/string_concat.h"
#include "core/wide_string.h"
#include "driver/na_error.h"
#include "items/convert_variant.h"
#include "items/decimal_slot.h"
#include "items/item_description.h"
#include "kq230/item_type.h"
#include "kq230/vm_values.h"
#include "mariadb/mysql_connection.h"
#include "mariadb/mysql_statement.h"
#include "values/any.h"

namespace {

// The debug line of a DECIMAL column wider than the language's decimals.
constexpr int kSiteDecimalTooWide = 1;

constexpr unsigned short kKeyPrimaryWord = 0x8800;
constexpr unsigned short kKeyUniqueWord = 0x4800;
constexpr unsigned short kKeyDuplicatesWord = 0x2800;

// Digits of a second's fraction that the record keeps (milliseconds).
constexpr int kMaxFractionDigits = 3;
// The client library's type code of TIME columns (MYSQL_TYPE_TIME).
constexpr int kClientTypeTime = 11;

constexpr wchar_t kCatalogueColumns[] =
    L"SELECT COLUMN_NAME, COLUMN_TYPE, COLLATION_NAME, IS_NULLABLE, COLUMN_KEY, "
    L"COLUMN_DEFAULT, EXTRA, GENERATION_EXPRESSION FROM INFORMATION_SCHEMA.COLUMNS WHERE "
    L"table_schema = ";

wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

// Whether pszWord (upper-case ASCII) occurs in pszText, case ignored.
bool bContainsNoCase(const wchar_t* pszText, const wchar_t* pszWord) {
  if (pszText == nullptr) return false;
  const size_t nWord = std::wcslen(pszWord);
  for (const wchar_t* p = pszText; *p != 0; ++p) {
    size_t i = 0;
    while (i < nWord && p[i] != 0 && Upper(p[i]) == pszWord[i]) ++i;
    if (i == nWord) return true;
  }
  return false;
}

bool bEmpty(const wchar_t* psz) { return psz == nullptr || *psz == 0; }

// The escapes the server writes in a quoted literal of its catalogue.
wchar_t Unescaped(wchar_t c) {
  switch (c) {
    case L'0': return 0;
    case L'b': return L'\b';
    case L'n': return L'\n';
    case L'r': return L'\r';
    case L't': return L'\t';
    case L'Z': return 0x1A;
    default: return c;
  }
}

}  // namespace

CMySQLDataSourceDescription::CMySQLDataSourceDescription(CNAConnectionDescription* pclConnection,
                                                         CNAError* pclError)
    : CNADataSourceDescription(pclConnection, pclError) {}

CMySQLDataSourceDescription::~CMySQLDataSourceDescription() = default;

CMySQLConnection* CMySQLDataSourceDescription::_pclMySQL() const {
  return static_cast<CMySQLConnection*>(pclGetConnection());
}

int CMySQLDataSourceDescription::_bCatalogueQuery() const {
  const CMySQLConnection* pcl = _pclMySQL();
  if (pcl == nullptr) return 0;
  if (pcl->bServerMySQLVersionGreaterThan5_7_6()) return 1;
  if (!pcl->bServerIsMariaDB()) return 0;
  // 10.2.7 quotes the catalogue's text defaults (a NULL default is then the
  // bare word, the text 'NULL' quoted) and has the generation expression.
  const int nMajor = pcl->nGetServerVersionMajor();
  const int nMinor = pcl->nGetServerVersionMinor();
  const int nRelease = pcl->nGetServerVersionRelease();
  if (nMajor != 10) return nMajor > 10;
  if (nMinor != 2) return nMinor > 2;
  return nRelease >= 7;
}

// ---------------------------------------------------------------------------
// Key words

unsigned short CMySQLDataSourceDescription::s_nKeyType(const wchar_t* pszKey) {
  if (pszKey == nullptr) return 0;
  wchar_t sz[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (pszKey[i] == 0) return 0;
    sz[i] = Upper(pszKey[i]);
  }
  if (sz[0] == L'P' && sz[1] == L'R' && sz[2] == L'I') return kKeyPrimaryWord;
  if (sz[0] == L'U' && sz[1] == L'N' && sz[2] == L'I') return kKeyUniqueWord;
  return 0;
}

unsigned short CMySQLDataSourceDescription::s_nKeyType(unsigned int nFlags) {
  if (nFlags & kFieldPrimary) return kKeyPrimaryWord;
  if (nFlags & kFieldUnique) return kKeyUniqueWord;
  if (nFlags & kFieldMultiple) return kKeyDuplicatesWord;
  return 0;
}

int CMySQLDataSourceDescription::s_nKeyRank(unsigned short wKey) {
  if (wKey & CNAItemDescription::kKeyPrimary) return 3;
  if (wKey & CNAItemDescription::kKeyUnique) return 2;
  if (wKey & CNAItemDescription::kKeyDuplicates) return 1;
  return 0;
}

int CMySQLDataSourceDescription::s_nGeneratedKind(const wchar_t* pszExtra) {
  if (bContainsNoCase(pszExtra, L"STORED GENERATED") || bContainsNoCase(pszExtra, L"PERSISTENT"))
    return 2;
  if (bContainsNoCase(pszExtra, L"VIRTUAL")) return 1;
  return 0;
}

namespace {

// Whether pszText begins with pszWord (upper-case ASCII), case ignored, and
// the word ends there: at the end, a "(" or a blank.
bool bTypeWord(const wchar_t* pszText, const wchar_t* pszWord) {
  size_t i = 0;
  for (; pszWord[i] != 0; ++i)
    if (Upper(pszText[i]) != pszWord[i]) return false;
  const wchar_t c = pszText[i];
  return c == 0 || c == L'(' || c == L' ';
}

// The number between the "(" after the word and its ")"; nDefault without
// one. Capped at 1000, enough for every length of these types.
int nTypeArgument(const wchar_t* pszText, int nDefault) {
  const wchar_t* p = std::wcschr(pszText, L'(');
  if (p == nullptr) return nDefault;
  int n = 0;
  bool bDigit = false;
  for (++p; *p >= L'0' && *p <= L'9'; ++p) {
    bDigit = true;
    if (n < 1000) n = n * 10 + (*p - L'0');
  }
  return bDigit && *p == L')' ? n : nDefault;
}

// b'0101' (any case of the b) as the decimal text of its number; false for
// anything else, or more than 64 bits.
bool bBitLiteralNumber(const wchar_t* psz, CTString* pOut) {
  if ((psz[0] != L'b' && psz[0] != L'B') || psz[1] != L'\'') return false;
  unsigned long long ll = 0;
  int nBits = 0;
  const wchar_t* p = psz + 2;
  for (; *p == L'0' || *p == L'1'; ++p) {
    if (++nBits > 64) return false;
    ll = (ll << 1) | static_cast<unsigned long long>(*p - L'0');
  }
  if (p[0] != L'\'' || p[1] != 0) return false;
  wchar_t sz[24];
  std::swprintf(sz, 24, L"%llu", ll);
  pOut->Set(sz);
  return true;
}

// [-]digits[.digits][e[+-]digits], as the catalogue writes a number's
// default.
bool bNumberLiteral(const wchar_t* psz) {
  const wchar_t* p = psz;
  if (*p == L'-' || *p == L'+') ++p;
  const wchar_t* pDigits = p;
  while (*p >= L'0' && *p <= L'9') ++p;
  bool bDigits = p != pDigits;
  if (*p == L'.') {
    ++p;
    const wchar_t* pFraction = p;
    while (*p >= L'0' && *p <= L'9') ++p;
    bDigits = bDigits || p != pFraction;
  }
  if (!bDigits) return false;
  if (*p == L'e' || *p == L'E') {
    ++p;
    if (*p == L'-' || *p == L'+') ++p;
    const wchar_t* pExponent = p;
    while (*p >= L'0' && *p <= L'9') ++p;
    if (p == pExponent) return false;
  }
  return *p == 0;
}

}  // namespace

void CMySQLDataSourceDescription::s_ReadMariaDBType(const wchar_t* pszType, eNA_ITEMTYPE* peType,
                                                    int* pnSize, int* pnDecimals) {
  if (pszType == nullptr) return;
  while (*pszType == L' ') ++pszType;
  auto Fraction = [pszType]() {
    const int n = nTypeArgument(pszType, 0);
    return n > kMaxFractionDigits ? kMaxFractionDigits : n;
  };
  if (bTypeWord(pszType, L"TIME")) {
    *peType = NA_IT_TIMELENGHT;
    *pnSize = 8;
    *pnDecimals = Fraction();
  } else if (bTypeWord(pszType, L"DATETIME") || bTypeWord(pszType, L"TIMESTAMP")) {
    *pnDecimals = Fraction();
  } else if (bTypeWord(pszType, L"YEAR")) {
    *peType = NA_IT_UI2;
    *pnSize = 2;
    *pnDecimals = 0;
  } else if (bTypeWord(pszType, L"BIT")) {
    const int nBytes = CMySQLStatementSQL::s_nBitIntegerSize(nTypeArgument(pszType, 1));
    *peType = nBytes == 1   ? NA_IT_UI1
              : nBytes == 2 ? NA_IT_UI2
              : nBytes == 4 ? NA_IT_UI4
                            : NA_IT_UI8;
    *pnSize = nBytes;
    *pnDecimals = 0;
  }
}

void CMySQLDataSourceDescription::s_ReadCollation(const wchar_t* pszCollation,
                                                  int* pbIgnoresCase, int* pbIgnoresAccents) {
  *pbIgnoresCase = 0;
  *pbIgnoresAccents = 0;
  if (pszCollation == nullptr) return;
  // The first word is the character set, whose name may hold a word such as
  // "bin" of its own (binary): only the words after it count.
  const wchar_t* p = std::wcschr(pszCollation, L'_');
  bool bCi = false, bCs = false, bAi = false, bAs = false, bBin = false;
  while (p != nullptr && *p == L'_') {
    ++p;
    const wchar_t* pEnd = p;
    while (*pEnd != L'\0' && *pEnd != L'_') ++pEnd;
    const size_t n = static_cast<size_t>(pEnd - p);
    // pszWord: upper-case ASCII.
    auto Is = [p, n](const wchar_t* pszWord) {
      if (std::wcslen(pszWord) != n) return false;
      for (size_t i = 0; i < n; ++i)
        if (Upper(p[i]) != pszWord[i]) return false;
      return true;
    };
    if (Is(L"CI")) bCi = true;
    else if (Is(L"CS")) bCs = true;
    else if (Is(L"AI")) bAi = true;
    else if (Is(L"AS")) bAs = true;
    else if (Is(L"BIN")) bBin = true;
    p = pEnd;
  }
  if (bBin) return;
  *pbIgnoresCase = bCi && !bCs;
  *pbIgnoresAccents = bAi || (bCi && !bAs);
}

void CMySQLDataSourceDescription::s_ReadCollationKeying(const wchar_t* pszCollation,
                                                        int* pbKeysLikeServer, int* pbNoPad,
                                                        int* pbGeneralCi) {
  *pbKeysLikeServer = 1;
  *pbNoPad = 0;
  *pbGeneralCi = 0;
  if (pszCollation == nullptr || *pszCollation == L'\0') return;
  // pszWord: upper-case ASCII; the name's case is ignored.
  auto Is = [pszCollation](const wchar_t* pszWord) {
    size_t i = 0;
    for (; pszWord[i] != L'\0'; ++i)
      if (Upper(pszCollation[i]) != pszWord[i]) return false;
    return pszCollation[i] == L'\0';
  };
  if (Is(L"BINARY")) return;
  *pbGeneralCi = Is(L"UTF8MB4_GENERAL_CI") || Is(L"UTF8MB4_GENERAL_NOPAD_CI");
  *pbKeysLikeServer = *pbGeneralCi || Is(L"UTF8MB4_BIN") || Is(L"UTF8MB4_NOPAD_BIN");
  // The words after the character set's name.
  for (const wchar_t* p = std::wcschr(pszCollation, L'_'); p != nullptr; p = std::wcschr(p, L'_')) {
    ++p;
    size_t n = 0;
    while (p[n] != L'\0' && p[n] != L'_') ++n;
    if (n == 5 && Upper(p[0]) == L'N' && Upper(p[1]) == L'O' && Upper(p[2]) == L'P' &&
        Upper(p[3]) == L'A' && Upper(p[4]) == L'D')
      *pbNoPad = 1;
  }
}

void CMySQLDataSourceDescription::s_DecodeCatalogueDefault(const wchar_t* pszText, CTString* pOut,
                                                           int* pbNull, int* pbExpression) {
  *pbNull = 0;
  *pbExpression = 0;
  pOut->Vide();
  if (pszText == nullptr) {
    *pbNull = 1;
    return;
  }
  if (std::wcscmp(pszText, L"NULL") == 0) {
    *pbNull = 1;
    return;
  }
  const size_t n = std::wcslen(pszText);
  if (bBitLiteralNumber(pszText, pOut)) return;
  if (n < 2 || pszText[0] != L'\'' || pszText[n - 1] != L'\'') {
    // Unquoted, only a number is a value: anything else the server computes
    // for every row it inserts.
    *pbExpression = bNumberLiteral(pszText) ? 0 : 1;
    pOut->Set(pszText);
    return;
  }
  CTString str;
  for (size_t i = 1; i + 1 < n; ++i) {
    wchar_t c = pszText[i];
    if (c == L'\'' && i + 2 < n && pszText[i + 1] == L'\'') {
      ++i;
    } else if (c == L'\\' && i + 2 < n) {
      c = Unescaped(pszText[++i]);
      // A zero ends a wide text: the rest could not be held anyway.
      if (c == 0) break;
    }
    str.Add(c);
  }
  pOut->Transfert(str);
}

// ---------------------------------------------------------------------------
// Queries

int CMySQLDataSourceDescription::_bAddLiteral(CXYStringConcat<wchar_t>* pclQuery,
                                              const wchar_t* pszText) {
  if (pszText == nullptr) pszText = L"";
  CTStringConcatAW clLiteral(kConcatModeWide);
  const unsigned int nBytes = static_cast<unsigned int>(std::wcslen(pszText) * sizeof(wchar_t));
  if (!_pclMySQL()->_bEscapeString(pclGetError(), &clLiteral, VX_PSTRW,
                                   reinterpret_cast<unsigned char*>(const_cast<wchar_t*>(pszText)),
                                   nBytes))
    return 0;
  const wchar_t* psz = clLiteral.pszGetW();
  return pclQuery->Add(psz, static_cast<int>(std::wcslen(psz)));
}

int CMySQLDataSourceDescription::_bGetQueryShowColumns(CXYStringConcat<wchar_t>* pclQuery) {
  CMySQLConnection* pclConnection = _pclMySQL();
  if (pclQuery == nullptr || pclConnection == nullptr) return 0;
  // The name is read once, the same way for the catalogue, the SHOW
  // statements and the browse's SQL: a name that cannot be read fails here,
  // before anything reaches the server.
  CTString strDatabase;
  CTString strName;
  if (!pclConnection->bSplitTableName(pclGetError(), pszGetDBTableName(), &strDatabase, &strName))
    return 0;
  CTString strTable;
  if (!pclConnection->bFormatTableName(pclGetError(), pszGetDBTableName(), &strTable)) return 0;
  if (_bCatalogueQuery()) {
    pclQuery->Add(kCatalogueColumns, static_cast<int>(std::wcslen(kCatalogueColumns)));
    // The database the name gives, else the connection's.
    const wchar_t* pszBase = strDatabase.nTaille() > 0 ? strDatabase.pszGet()
                                                       : pclConnection->pszGetDefaultDataBase();
    if (!bEmpty(pszBase)) {
      if (!_bAddLiteral(pclQuery, pszBase)) return 0;
    } else {
      pclQuery->Add(L"database()", 10);
    }
    pclQuery->Add(L" AND table_name = ", 18);
    // The name as the table has it, not its quoted form.
    if (!_bAddLiteral(pclQuery, strName.pszGet())) return 0;
    // The catalogue's order is not promised: the columns' order is.
    static constexpr wchar_t kOrder[] = L" ORDER BY ORDINAL_POSITION";
    pclQuery->Add(kOrder, static_cast<int>(std::wcslen(kOrder)));
  } else {
    const wchar_t* pszShow = pclConnection->bServerVersionGreaterThan4_1() ? L"SHOW FULL COLUMNS FROM "
                                                                           : L"SHOW COLUMNS FROM ";
    pclQuery->Add(pszShow, static_cast<int>(std::wcslen(pszShow)));
    pclQuery->Add(strTable.pszGet(), strTable.nTaille());
  }
  if (pclQuery->bEchec()) {
    if (pclGetError() != nullptr) pclGetError()->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return 1;
}

int CMySQLDataSourceDescription::_bGetQueryShowIndex(CXYStringConcat<wchar_t>* pclQuery) {
  CMySQLConnection* pclConnection = _pclMySQL();
  if (pclQuery == nullptr || pclConnection == nullptr) return 0;
  CTString strTable;
  if (!pclConnection->bFormatTableName(pclGetError(), pszGetDBTableName(), &strTable)) return 0;
  pclQuery->Add(L"SHOW INDEX FROM ", 16);
  pclQuery->Add(strTable.pszGet(), strTable.nTaille());
  if (pclQuery->bEchec()) {
    if (pclGetError() != nullptr) pclGetError()->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return 1;
}

int CMySQLDataSourceDescription::_bRunSchemaQuery(const wchar_t* pszQuery, int bIndexQuery,
                                                  int nOption) {
  CMySQLStatementSQL* pclStatement =
      CMySQLStatementSQL::s_pclAllocStatementSQL(pclGetConnection(), pclGetError());
  if (pclStatement == nullptr) {
    if (pclGetError() != nullptr) pclGetError()->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclStatement->AddRef();
  int bResult = pclStatement->bExecuteDirect(pszQuery, nullptr, 0);
  int nColumns = 0;
  if (bResult && pclStatement->bGetColumnNbr(&nColumns, 0) && nColumns > 0) {
    bResult = bIndexQuery ? _bInitKeysFromQueryShowIndex(pclStatement)
                          : _bInitItemFromQueryShowColumns(pclStatement, nOption);
  }
  pclStatement->nRelease();
  return bResult;
}

int CMySQLDataSourceDescription::_bReadCell(CMySQLStatementSQL* pclStatement,
                                            unsigned int nColumn, CTString* pOut, int* pbNull) {
  unsigned char* pCell = nullptr;
  unsigned int nLength = 0;
  if (!pclStatement->bGetValue(&pCell, &nLength, nColumn)) return 0;
  *pbNull = pCell == nullptr;
  pOut->Vide();
  if (pCell == nullptr || nLength == 0) return 1;
  int nCodePage = pclGetConnection()->nGetConnectionCodePage();
  if (nCodePage == kCodePageWide || nCodePage == kCodePageUnset) nCodePage = 65001;
  pOut->SetANSIEx(reinterpret_cast<const char*>(pCell), static_cast<int>(nLength),
                  static_cast<unsigned int>(nCodePage));
  return 1;
}

// ---------------------------------------------------------------------------
// Column rows

int CMySQLDataSourceDescription::_bInitItemFromQueryShowColumns(CNAStatementSQL* pclBase, int) {
  auto* pclStatement = static_cast<CMySQLStatementSQL*>(pclBase);
  CMySQLConnection* pclConnection = _pclMySQL();
  if (pclStatement == nullptr || pclConnection == nullptr) return 0;
  const int bCatalogue = _bCatalogueQuery();
  const int bMariaDBDefaults = bCatalogue && pclConnection->bServerIsMariaDB();
  // The catalogue and SHOW FULL COLUMNS carry the collation in column 2.
  const unsigned int nShift = (bCatalogue || pclConnection->bServerVersionGreaterThan4_1()) ? 1 : 0;
  int nOrdinal = 0;
  int nAutoKeys = 0;
  for (;;) {
    if (!pclStatement->bFetch(2)) return 0;
    if (pclStatement->bIsEndOfData()) break;
    CTString strName, strType, strCollation, strNullable, strKey, strDefault, strExtra, strExpr;
    int bNameNull = 0, bNull = 0, bDefaultNull = 0;
    int bRead = _bReadCell(pclStatement, 0, &strName, &bNameNull) &&
                _bReadCell(pclStatement, 1, &strType, &bNull);
    if (bRead && nShift) bRead = _bReadCell(pclStatement, 2, &strCollation, &bNull);
    if (bRead) bRead = _bReadCell(pclStatement, 2 + nShift, &strNullable, &bNull);
    if (bRead) bRead = _bReadCell(pclStatement, 3 + nShift, &strKey, &bNull);
    if (bRead) bRead = _bReadCell(pclStatement, 4 + nShift, &strDefault, &bDefaultNull);
    if (bRead) bRead = _bReadCell(pclStatement, 5 + nShift, &strExtra, &bNull);
    if (bRead && bCatalogue) bRead = _bReadCell(pclStatement, 6 + nShift, &strExpr, &bNull);
    if (!bRead) return 0;

    eNA_ITEMTYPE eType = NA_IT_EMPTY;
    int nSize = 0, nDigits = 0, nDecimals = 0;
    const wchar_t* pszCollation = strCollation.nTaille() > 0 ? strCollation.pszGet() : nullptr;
    if (!pclConnection->bSQLTypeNameToNAType(pclGetError(), &eType, &nSize, &nDigits, &nDecimals,
                                             strType.pszGet(), pszCollation))
      return 0;
    if (nDigits + nDecimals > kDecimalSlotMaxDigits) {
      // A decimal of more digits than the language's decimals hold would
      // reach the record rounded (as a double): the column is refused by
      // name instead, with its declared type.
      const CTString csColumn(strName.pszGet(), L" ", strType.pszGet());
      return CNAError::g_nRaise(pclGetError(), eNA_ERRORTYPE(0), kFile, kSiteDecimalTooWide,
                                pclGetConnection(), pszGetPhysicalName(), strName.pszGet(),
                                kNAErrConversion, static_cast<int>(VX_DECIMAL),
                                static_cast<int>(NA_IT_DECIMAL), csColumn.pszGet());
    }
    s_ReadMariaDBType(strType.pszGet(), &eType, &nSize, &nDecimals);
    unsigned short wKey = s_nKeyType(strKey.pszGet());
    int nKeyIndex = -1;
    if ((wKey & CNAItemDescription::kKeyPrimary) &&
        bContainsNoCase(strExtra.pszGet(), L"AUTO_INCREMENT")) {
      eType = nSize == 4 ? NA_IT_IDAUTO4 : NA_IT_IDAUTO;
      nKeyIndex = nAutoKeys++;
    } else if (eType != NA_IT_IDAUTO && eType != NA_IT_IDAUTO4) {
      // The other keys come from the index query, with their kind.
      wKey = 0;
    }
    CNAItemDescription* pclItem = CNAItemDescription::s_pclNew();
    if (pclItem == nullptr) {
      if (pclGetError() != nullptr) pclGetError()->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    pclItem->AddRef();  // held while it is filled
    int bOk = pclItem->bInit(strName.pszGet(), pszGetPhysicalName(), strName.pszGet(), 1, nSize,
                             eType, nOrdinal, nKeyIndex, wKey, nDigits, nDecimals, nullptr,
                             nullptr);
    if (bOk) {
      // The column's own type text, for readers that show its values as the
      // server does (a YEAR is a number written in four digits). A TIME
      // column also carries the client's type code: its item then tells a
      // value compared with it to go as a TIME (a duration of any other
      // column goes as its milliseconds).
      pclItem->SetNativeType(strType.pszGet(), eType == NA_IT_TIMELENGHT ? kClientTypeTime : 0);
      pclItem->SetNullable(std::wcscmp(strNullable.pszGet(), L"YES") == 0);
      int bIgnoresCase = 0, bIgnoresAccents = 0;
      s_ReadCollation(pszCollation, &bIgnoresCase, &bIgnoresAccents);
      pclItem->SetTextComparison(bIgnoresCase, bIgnoresAccents);
      int bKeysLikeServer = 1, bNoPad = 0, bGeneralCi = 0;
      s_ReadCollationKeying(pszCollation, &bKeysLikeServer, &bNoPad, &bGeneralCi);
      pclItem->SetTextKeying(bKeysLikeServer, bNoPad, bGeneralCi);
      if (bContainsNoCase(strExtra.pszGet(), L"ON UPDATE")) pclItem->SetOnUpdate();
      const int nGenerated = s_nGeneratedKind(strExtra.pszGet());
      if (nGenerated != 0) {
        const CXYString<wchar_t> strExpression(strExpr.pszGet());
        pclItem->SetComputedColumnExpression(strExpression, nGenerated == 2);
      }
      CTString strValue;
      int bValueNull = bDefaultNull;
      int bExpression = 0;
      if (bMariaDBDefaults) {
        s_DecodeCatalogueDefault(bDefaultNull ? nullptr : strDefault.pszGet(), &strValue,
                                 &bValueNull, &bExpression);
      } else {
        strValue.Transfert(strDefault);
      }
      // Whatever the item makes of it, a default the server has is the
      // server's to fill in: an add leaves such a column out when the
      // program set nothing in it, rather than writing NULL there.
      pclItem->SetServerDefault(!bValueNull);
      const unsigned short wLanguage = pclItem->eGetItemVXType();
      if (bValueNull) {
        CAny clNull;
        clNull.__SetType(wLanguage, 0);
        clNull.SetNull(true);
        pclItem->SetDefaultValue(&clNull, 0);
      } else if (!bExpression) {
        // A default the item's type cannot hold leaves the item without one.
        auto* pclVariant = new (std::nothrow) CNAConvertVariant(nullptr, pclConnection);
        if (pclVariant != nullptr) {
          pclVariant->AddRef();
          pclVariant->InitTypeVariantAny(wLanguage, static_cast<unsigned int>(nSize));
          // A date or time is read by the layout its item gives.
          pclVariant->SetItemDesc(pclItem, pclItem);
          CAny clValue;
          if (pclVariant->bSetValueFromDB(strValue.pszGet(),
                                          static_cast<unsigned int>(strValue.nTaille())) &&
              pclVariant->bGetValue(&clValue)) {
            pclItem->SetDefaultValue(&clValue, 0);
          }
          pclVariant->nRelease();
        }
      }
      bOk = _AddItem(pclItem);
      if (!bOk && pclGetError() != nullptr) pclGetError()->pclGetXError()->SetErrorNoMemory();
    }
    pclItem->nRelease();
    if (!bOk) return 0;
    ++nOrdinal;
  }
  // The catalogue answers no row for a table that does not exist: the
  // server's own verdict (1146) says so better than "no column".
  if (nOrdinal == 0 && bCatalogue && !_bCheckTableExists()) return 0;
  return UpdateRecordSize();
}

int CMySQLDataSourceDescription::_bCheckTableExists() {
  CXYStringConcat<wchar_t> clQuery(256);
  if (!_bGetQueryShowIndex(&clQuery)) return 0;
  CMySQLStatementSQL* pclStatement =
      CMySQLStatementSQL::s_pclAllocStatementSQL(pclGetConnection(), pclGetError());
  if (pclStatement == nullptr) {
    if (pclGetError() != nullptr) pclGetError()->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclStatement->AddRef();
  const int bResult = pclStatement->bExecuteDirect(clQuery.pszGet(), nullptr, 0);
  pclStatement->nRelease();
  return bResult;
}

// ---------------------------------------------------------------------------
// Index rows

int CMySQLDataSourceDescription::_bSettleSingleKey(const wchar_t* pszColumn, unsigned short wKey) {
  CNAItemDescription* pclItem = pclNAGetItem(pszColumn, 2);
  if (pclItem == nullptr) return _bSetKeyType(pszColumn, wKey);  // reports the name
  // A column in a unique and in a non-unique index is unique, whichever
  // index the server lists last.
  if (pclItem->bIsKey() && s_nKeyRank(pclItem->wGetKeyFlags()) >= s_nKeyRank(wKey)) return 1;
  return _bSetKeyType(pclItem, wKey);
}

int CMySQLDataSourceDescription::_bInitKeysFromQueryShowIndex(CNAStatementSQL* pclBase) {
  auto* pclStatement = static_cast<CMySQLStatementSQL*>(pclBase);
  if (pclStatement == nullptr) return 0;
  CTString strPrevKey, strPrevColumn;
  unsigned short wPrevKey = 0;
  bool bHavePrev = false;
  CNAItemDescription* pclComposite = nullptr;
  int bResult = 1;
  // Ends the previous key with its last column.
  auto settle = [&]() -> int {
    if (pclComposite != nullptr) {
      int b = _bAddItemComponent(pclComposite, strPrevColumn.pszGet());
      if (b) {
        // A key over columns that all refuse NULL never holds one: it can
        // identify a row.
        int bNullable = 0;
        for (int i = 0; i < pclComposite->nGetNumComponents(); ++i)
          bNullable |= pclComposite->pclGetComponent(i)->bNullable();
        pclComposite->SetNullable(bNullable);
        pclComposite->SetPhysicalIndice(nGetNumItems());
        b = _AddItem(pclComposite);
        if (!b && pclGetError() != nullptr) pclGetError()->pclGetXError()->SetErrorNoMemory();
      }
      pclComposite->nRelease();
      pclComposite = nullptr;
      return b;
    }
    return _bSettleSingleKey(strPrevColumn.pszGet(), wPrevKey);
  };
  for (;;) {
    if (!pclStatement->bFetch(2)) {
      bResult = 0;
      break;
    }
    if (pclStatement->bIsEndOfData()) break;
    CTString strNonUnique, strKey, strColumn, strUnused;
    int bNull = 0, bColumnNull = 0;
    if (!_bReadCell(pclStatement, 0, &strUnused, &bNull) ||
        !_bReadCell(pclStatement, 1, &strNonUnique, &bNull) ||
        !_bReadCell(pclStatement, 2, &strKey, &bNull) ||
        !_bReadCell(pclStatement, 3, &strUnused, &bNull) ||
        !_bReadCell(pclStatement, 4, &strColumn, &bColumnNull)) {
      bResult = 0;
      break;
    }
    // An index part over an expression names no column: no item to key.
    if (bColumnNull) continue;
    unsigned short wKey =
        std::wcscmp(strNonUnique.pszGet(), L"0") == 0 ? kKeyUniqueWord : kKeyDuplicatesWord;
    if ((wKey & CNAItemDescription::kKeyUnique) && std::wcscmp(strKey.pszGet(), L"PRIMARY") == 0)
      wKey |= CNAItemDescription::kKeyPrimary;
    if (bHavePrev) {
      if (std::wcscmp(strKey.pszGet(), strPrevKey.pszGet()) != 0) {
        if (!settle()) {
          bResult = 0;
          break;
        }
      } else {
        if (pclComposite == nullptr) {
          pclComposite = CNAItemDescription::s_pclNew();
          if (pclComposite == nullptr) {
            if (pclGetError() != nullptr) pclGetError()->pclGetXError()->SetErrorNoMemory();
            bResult = 0;
            break;
          }
          pclComposite->AddRef();
          if (!pclComposite->bInit(strPrevKey.pszGet(), pszGetPhysicalName(), strPrevKey.pszGet(),
                                   1, 0, NA_IT_BINAIRE, nGetNumItems(), nGetNumKeys(),
                                   static_cast<unsigned short>(wPrevKey |
                                                               CNAItemDescription::kKeyComposed),
                                   0, 0, nullptr, nullptr)) {
            bResult = 0;
            break;
          }
        }
        if (!_bAddItemComponent(pclComposite, strPrevColumn.pszGet())) {
          bResult = 0;
          break;
        }
      }
    }
    strPrevKey.Transfert(strKey);
    strPrevColumn.Transfert(strColumn);
    wPrevKey = wKey;
    bHavePrev = true;
  }
  if (bResult && bHavePrev) bResult = settle();
  if (pclComposite != nullptr) pclComposite->nRelease();
  if (!UpdateRecordSize()) bResult = 0;
  return bResult;
}
