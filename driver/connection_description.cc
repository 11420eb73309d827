// The connection description: construction from the server's description,
// the extended keywords, the connection string and the values asked of the
// server. The dialect hooks are in sql_dialect.cc.
#include "driver/connection_description.h"

#include <cwchar>
#include <cwctype>
#include <new>

#include "core/code_pages.h"
#include "core/locale_compare.h"
#include "core/string_parameter.h"
#include "core/user_errors.h"
#include "driver/item_services.h"
#include "driver/na_error.h"
#include "driver/transaction_interface.h"
#include "kq230/connection_description_interface.h"
#include "platform/environment.h"

namespace {

// The two process-wide texts live in storage that the library builds when it
// is loaded and destroys when it is unloaded (constructor and destructor
// functions, which run from the library's own tables). A static CTString
// would register an exit handler at every load of the library, and the C
// library never gives the room of those handlers back.
alignas(CTString) unsigned char g_abClientLibrary[sizeof(CTString)];
// Each buffer is raw bytes, sized and aligned for one CTString; no object lives in it until
// MakeClientTexts builds one there with placement new.
alignas(CTString) unsigned char g_abClientVersion[sizeof(CTString)];

// Runs when the library is loaded. The references m_csClientLibrary and m_csClientVersion are
// bound to these buffers, so they refer to live objects only once this has run.
__attribute__((constructor)) void MakeClientTexts() {
  new (g_abClientLibrary) CTString;
  new (g_abClientVersion) CTString;
}

// Runs at unload. std::launder turns the buffer's address back into a pointer to the object that
// placement new built there, so its destructor can run on it.
__attribute__((destructor)) void DestroyClientTexts() {
  std::launder(reinterpret_cast<CTString*>(g_abClientLibrary))->~CTString();
  std::launder(reinterpret_cast<CTString*>(g_abClientVersion))->~CTString();
}

}  // namespace

// Starts at 0, and the constructor pre-increments it, so the first connection gets ID 1 and the
// second ID 2.
int CNAConnectionDescription::m_gnCnxGenerator = 0;
// Binding the reference does not touch the buffer; the object behind it is built by
// MakeClientTexts.
CTString& CNAConnectionDescription::m_csClientLibrary =
    *reinterpret_cast<CTString*>(g_abClientLibrary);
CTString& CNAConnectionDescription::m_csClientVersion =
    *reinterpret_cast<CTString*>(g_abClientVersion);

namespace {

// Site numbers of this file's raises (file kNAFileConnection).
constexpr int kSiteNotBuilt = 4;
// Paired with kNAFileConnection in g_nRaise, these mark the raise point: kSiteClientLibrary in
// _bCheckClientLibraryWanted, kSiteNotBuilt in _nNotBuiltYet.
constexpr int kSiteClientLibrary = 17;

// Makes a value the host does not give appear as the text NULL in the connection string, instead
// of passing a null pointer.
const wchar_t* pszOrNULL(const wchar_t* psz) { return psz != nullptr ? psz : L"NULL"; }

// The file-name part of a path (after the last "/" or "\").
const wchar_t* pszFileNameOf(const wchar_t* pszPath) {
  // Example: for "C:\dir/lib.dll" pszName ends at "lib.dll". A path with no separator returns
  // pszPath itself, which _bCheckClientLibraryWanted uses to tell a bare name.
  const wchar_t* pszName = pszPath;
  for (const wchar_t* p = pszPath; *p != L'\0'; ++p)
    if (*p == L'/' || *p == L'\\') pszName = p + 1;
  return pszName;
}

// A keyword's decimal value as strtol reads it from the start (0 when nothing
// reads): a number that does not read is no error.
long nDecimal(const CTString& csValue) { return std::wcstol(csValue.pszGet(), nullptr, 10); }

// "KQ Cursor Location" as it reads: SERVER or CLIENT in any case, anything
// else the default.
int eCursorLocationOf(const CTString& csValue) {
  // wcscasecmp ignores case, so "server" and "Server" both give CL_SERVER, while "srv" or "" give
  // CL_DEFAULT.
  if (wcscasecmp(csValue.pszGet(), L"SERVER") == 0) return CL_SERVER;
  if (wcscasecmp(csValue.pszGet(), L"CLIENT") == 0) return CL_CLIENT;
  return CL_DEFAULT;
}

// Two values of one keyword compared as its reading compares them (the
// reader trims them). An empty value reads as the keyword not given, so it
// differs from any other.
bool bSameText(const CTString& a, const CTString& b) {
  return std::wcscmp(a.pszGet(), b.pszGet()) == 0;
}
bool bSameTextAnyCase(const CTString& a, const CTString& b) {
  return wcscasecmp(a.pszGet(), b.pszGet()) == 0;
}
bool bBothOrNeitherEmpty(const CTString& a, const CTString& b) {
  // The decimal and cursor comparisons need this test: "" and "0" would otherwise read alike,
  // since wcstol gives 0 for both.
  return (a.nTaille() == 0) == (b.nTaille() == 0);
}
bool bSameDecimal(const CTString& a, const CTString& b) {
  // Example: "10" and "10s" match because both read 10, and " 10" matches too because wcstol skips
  // leading blanks. "" and "0" do not match.
  return bBothOrNeitherEmpty(a, b) && nDecimal(a) == nDecimal(b);
}
bool bSameDecimal64(const CTString& a, const CTString& b) {
  // Cache sizes compare as 64-bit values, the same reading wcstoll gives when it fills
  // m_llCacheSize.
  return bBothOrNeitherEmpty(a, b) &&
         std::wcstoll(a.pszGet(), nullptr, 10) == std::wcstoll(b.pszGet(), nullptr, 10);
}
bool bSameCursorLocation(const CTString& a, const CTString& b) {
  return bBothOrNeitherEmpty(a, b) && eCursorLocationOf(a) == eCursorLocationOf(b);
}
bool bSameLockTimeout(const CTString& a, const CTString& b) {
  // Two valid values compare as seconds, so "5" and " 5 " match. Two invalid values compare as raw
  // text, so "5x" and "5y" differ. A valid value and an invalid one always differ.
  int nA = -1, nB = -1;
  const int bA = CNAConnectionDescription::s_bParseLockTimeout(a.pszGet(), &nA);
  const int bB = CNAConnectionDescription::s_bParseLockTimeout(b.pszGet(), &nB);
  if (!bBothOrNeitherEmpty(a, b) || bA != bB) return false;
  return bA ? nA == nB : bSameText(a, b);
}

}  // namespace

CNAConnectionDescription::CNAConnectionDescription(const wchar_t* pszIdentification,
                                                   INAConnectionDescription* piHost)
    : m_nID(++m_gnCnxGenerator), m_piHost(piHost) {
  // Order matters here. The host reference is taken first, the connection string is built from the
  // host's values, and m_csExtendedInfo is filled before _ReadKeywords, which both checks it for
  // duplicates and removes the keywords it reads.
  m_piHost->ExternalAddRef();
  _InitCodePageFromVX();
  m_csIdentification = pszIdentification;
  _BuildConnexionString();
  m_csExtendedInfo = m_piHost->pszGetExtendedInfo();
  _ReadKeywords();
}

CNAConnectionDescription::~CNAConnectionDescription() {
  // Releases in turn the transaction reference, the locks object the connection owns through
  // SetLocks, the type map's reference, and last the host reference taken in the constructor.
  _CloseTransactions();
  delete m_pclLocks;
  m_pclLocks = nullptr;
  // The map is the item layer's object: the services that made it drop the
  // connection's reference.
  if (m_pclNativeTypeMap != nullptr && m_pclTypeMapServices != nullptr)
    m_pclTypeMapServices->pclAsInterf(m_pclNativeTypeMap)->nRelease();
  m_pclNativeTypeMap = nullptr;
  if (m_piHost != nullptr) {
    m_piHost->nExternalRelease();
    m_piHost = nullptr;
  }
}

void CNAConnectionDescription::SetLocks(CNAConnectionLocks* pclLocks) {
  // Handing back the object already held does nothing; deleting it first would leave m_pclLocks
  // pointing at freed memory. Any other value, null included, deletes the former object.
  if (pclLocks == m_pclLocks) return;
  delete m_pclLocks;
  m_pclLocks = pclLocks;
}

void CNAConnectionDescription::_BuildConnexionString() {
  // Vide empties the text first, so a second call rebuilds the string rather than appending to it.
  // The ExtendedInformation part is the host's full text, not m_csExtendedInfo with its keywords
  // removed.
  m_csConnectionString.Vide();
  m_csConnectionString.Add(L"Provider=", pszOrNULL(m_piHost->pszGetProvider()), nullptr);
  m_csConnectionString.Add(L";ExtendedInformation=", pszOrNULL(m_piHost->pszGetExtendedInfo()),
                           nullptr);
  m_csConnectionString.Add(L";Data source=", pszOrNULL(m_piHost->pszGetDataBase()), nullptr);
  m_csConnectionString.Add(L";user id=", pszOrNULL(m_piHost->pszGetUserName()), nullptr);
  m_csConnectionString.Add(L";password=", pszOrNULL(m_piHost->pszGetPassword()), nullptr);
}

void CNAConnectionDescription::_ReadKeywords() {
  CTString csValue;
  int bFound = 0;
  // Reads and removes the keyword. The lambda answers true only for a non-empty value, so "KQ
  // Command Timeout=" falls back to the host's value as if absent. csValue holds the last value
  // read.
  auto bRead = [&](const wchar_t* pszKeyword) {
    _bGetExtendedParameter(&csValue, &bFound, pszKeyword, 1);
    return bFound && csValue.nTaille() > 0;
  };

  // Looked for in the whole text, before any copy is removed.
  static const struct {
    const wchar_t* pszKeyword;
    SameKeywordValue bSame;
  } kOnce[] = {
      {L"KQ Connection Timeout", bSameDecimal}, {L"KQ Command Timeout", bSameDecimal},
      {L"KQ Lock Timeout", bSameLockTimeout},   {L"KQ Cache Size", bSameDecimal64},
      {L"KQ Cursor Location", bSameCursorLocation},
      {L"KQ Unicode Support", bSameDecimal},    {L"KQ RECORD LOCK", bSameText},
      {L"KQ CLIENT VERSION", bSameText},        {L"KQ CLIENT LIBRARY", bSameText},
      {L"Application Name", bSameText},         {L"SSL Mode", bSameTextAnyCase},
      {L"SSL Key", bSameText},                  {L"SSL Cert", bSameText},
      {L"SSL CA", bSameText},                   {L"SSL CAPath", bSameText},
      {L"SSL Cipher", bSameText},               {L"Initial Catalog", bSameText},
  };
  // Runs before any bRead: each read removes the copy it finds, so a later check could no longer
  // compare copies. Only the first conflicting keyword in kOnce is recorded.
  m_csKeywordTwice.Vide();
  for (const auto& k : kOnce) {
    if (_bKeywordGivenTwice(k.pszKeyword, k.bSame)) {
      m_csKeywordTwice = k.pszKeyword;
      break;
    }
  }

  // Example: "KQ Connection Timeout=30" gives 30, and "=abc" gives 0 because wcstol reads nothing.
  // Neither uses the host's value.
  m_nConnectionTimeout = bRead(L"KQ Connection Timeout") ? static_cast<int>(nDecimal(csValue))
                                                         : m_piHost->nGetConnectionTimeout();
  m_nCommandTimeout = bRead(L"KQ Command Timeout") ? static_cast<int>(nDecimal(csValue))
                                                   : m_piHost->nGetCommandTimeout();
  // The lock wait is set on the server for every session: a value that is
  // no whole number of seconds is kept as given, for the opening to refuse
  // it rather than send it or wait for the server's default unnoticed.
  m_nLockTimeout = -1;
  m_csLockTimeoutInvalid.Vide();
  // Example: " 10 " gives 10. "10 s" fails, so -1 stays and the text is kept for the opening to
  // report. An absent keyword leaves -1 and an empty text.
  if (bRead(L"KQ Lock Timeout") && !s_bParseLockTimeout(csValue.pszGet(), &m_nLockTimeout)) {
    m_nLockTimeout = -1;
    m_csLockTimeoutInvalid = csValue;
  }

  // Hosts of version 3 or below are not asked for a cache size and get -2.
  if (bRead(L"KQ Cache Size"))
    m_llCacheSize = std::wcstoll(csValue.pszGet(), nullptr, 10);
  else if (m_piHost->nGetVersion() > 3)
    m_llCacheSize = m_piHost->llGetCacheSize();
  else
    m_llCacheSize = -2;

  m_eCursorLocation = CL_DEFAULT;
  if (bRead(L"KQ Cursor Location")) {
    m_eCursorLocation = eCursorLocationOf(csValue);
  } else {
    int32_t lOptions = m_piHost->lGetCursorOptions();
    // Bit 1 takes precedence: options 3 give CL_SERVER, 2 gives CL_CLIENT, and 0 or 4 give
    // CL_DEFAULT. A given keyword that reads as neither SERVER nor CLIENT gives CL_DEFAULT without
    // asking the host.
    m_eCursorLocation = (lOptions & 1) ? CL_SERVER : (lOptions & 2) ? CL_CLIENT : CL_DEFAULT;
  }

  // An absent or empty keyword keeps support on (1). Any value given is read as a decimal, so "no"
  // gives 0.
  m_bUnicodeSupport = bRead(L"KQ Unicode Support") ? static_cast<int>(nDecimal(csValue)) : 1;

  struct TextKeyword {
    const wchar_t* pszKeyword;
    CTString CNAConnectionDescription::*pField;
  };
  static const TextKeyword kTexts[] = {
      {L"KQ RECORD LOCK", &CNAConnectionDescription::m_csRecordLockHint},
      {L"KQ CLIENT VERSION", &CNAConnectionDescription::m_csClientVersionWanted},
      {L"KQ CLIENT LIBRARY", &CNAConnectionDescription::m_csClientLibraryWanted},
      {L"Application Name", &CNAConnectionDescription::m_csApplicationName},
      {L"SSL Mode", &CNAConnectionDescription::m_csSSLMode},
      {L"SSL Key", &CNAConnectionDescription::m_csSSLKey},
      {L"SSL Cert", &CNAConnectionDescription::m_csSSLCert},
      {L"SSL CA", &CNAConnectionDescription::m_csSSLCA},
      {L"SSL CAPath", &CNAConnectionDescription::m_csSSLCAPath},
      {L"SSL Cipher", &CNAConnectionDescription::m_csSSLCipher},
  };
  // this->*k.pField picks the member named by the table entry; each keyword is removed from
  // m_csExtendedInfo as it is read.
  for (const TextKeyword& k : kTexts) _bGetExtendedParameter(&(this->*k.pField), k.pszKeyword, 1);
}

void CNAConnectionDescription::_InitCodePageFromVX() {
  // Converts the character set reported by STR_nGetCurrentChangeCharset to a code-page number and
  // stores it as the language code page.
  m_nLanguageCodePage = static_cast<int>(dwGetCodePageFromCharset(STR_nGetCurrentChangeCharset()));
}

void CNAConnectionDescription::_SetQuotes(const wchar_t* pszOpening, const wchar_t* pszClosing) {
  m_csOpeningQuote = pszOpening;
  // Each length is stored next to its text; this setter writes both together, so the two stay in
  // step.
  m_nOpeningQuoteLength = m_csOpeningQuote.nTaille();
  m_csClosingQuote = pszClosing;
  m_nClosingQuoteLength = m_csClosingQuote.nTaille();
}

// ---------------------------------------------------------------------------
// Values asked of the server's description

const wchar_t* CNAConnectionDescription::pszGetUserName() const {
  // Nothing is copied: the pointer returned is the one the host returns.
  return m_piHost->pszGetUserName();
}
const wchar_t* CNAConnectionDescription::pszGetPassword() const {
  return m_piHost->pszGetPassword();
}
const wchar_t* CNAConnectionDescription::pszGetDataBase() const {
  return m_piHost->pszGetDataBase();
}
const wchar_t* CNAConnectionDescription::pszGetDescription() const {
  return m_piHost->pszGetDescription();
}
int CNAConnectionDescription::eGetAccess() const { return m_piHost->eGetAccess(); }
const wchar_t* CNAConnectionDescription::pszGetProvider() const {
  return m_piHost->pszGetProvider();
}
int CNAConnectionDescription::lGetCursorOptions() const { return m_piHost->lGetCursorOptions(); }
const wchar_t* CNAConnectionDescription::pszGetDefaultDataBase() const {
  return m_piHost->pszGetDefaultDataBase();
}
const wchar_t* CNAConnectionDescription::pszGetLogicalConnectionName() const {
  return m_piHost->pszGetLogicalConnectionName();
}
const wchar_t* CNAConnectionDescription::pszGetConnectionName() const {
  // Asks the host for its connection object and lets _stNAHostConnection::pszNameOf read the name
  // from it.
  return _stNAHostConnection::pszNameOf(m_piHost->pclGetConnection());
}

// ---------------------------------------------------------------------------
// Values of the connection

const wchar_t* CNAConnectionDescription::pszGetConnectionString() const {
  return m_csConnectionString.pszGet();
}

int CNAConnectionDescription::bAutoCloseEnabled() const {
  // Example: with m_bAutoClose set to 1 and a transaction open, the answer is 0.
  return m_bAutoClose && !_bTransactionOpened();
}

int CNAConnectionDescription::_bTransactionOpened() const {
  // m_pclTransaction is null before the first begin, which answers 0; once the object exists, its
  // own open state decides.
  return m_pclTransaction != nullptr && m_pclTransaction->bIsOpened() ? 1 : 0;
}
int CNAConnectionDescription::bResumeCurrentTransaction(CNAError* pclError) {
  if (!_bTransactionOpened()) return 1;
  // Without an open transaction there is nothing to resume, so the answer is 1. The & 1 keeps only
  // the lowest bit, so the result is 0 or 1.
  return m_pclTransaction->bResume(pclError) & 1;
}
int CNAConnectionDescription::bActiveCurrentTransaction(CNAError* pclError, int bActive) {
  if (!_bTransactionOpened()) return 1;
  return m_pclTransaction->bSetActive(pclError, bActive) & 1;
}
void CNAConnectionDescription::_CloseTransactions() {
  // The member is cleared before the release, so anything that asks _bTransactionOpened during it
  // gets 0.
  CNATransactionBase* pclTransaction = m_pclTransaction;
  m_pclTransaction = nullptr;
  if (pclTransaction != nullptr) pclTransaction->nRelease();
}

const wchar_t* CNAConnectionDescription::s_pszGetCursorLocation(int eLocation) {
  switch (eLocation) {
    case CL_DEFAULT: return L"Default";
    case CL_CLIENT: return L"Client";
    case CL_SERVER: return L"Server";
    // Values outside the enum give "Unknown" rather than failing.
    default: return L"Unknown";
  }
}

const wchar_t* CNAConnectionDescription::pszGetDefaultDataBaseEx() {
  // Only an empty cached value starts the search: first the extended information, read without
  // removal, then the provider text, then the host's default. A result that is still empty is
  // searched for again on the next call.
  if (m_csDefaultDataBase.nTaille() == 0) {
    _bGetExtendedParameter(&m_csDefaultDataBase, L"Initial Catalog", 0);
    if (m_csDefaultDataBase.nTaille() == 0)
      bGetDataBaseHiddenInProvider(&m_csDefaultDataBase, L"Initial Catalog");
    if (m_csDefaultDataBase.nTaille() == 0) m_csDefaultDataBase = m_piHost->pszGetDefaultDataBase();
  }
  return m_csDefaultDataBase.pszGet();
}

const wchar_t* CNAConnectionDescription::pszGetApplicationName() {
  // An empty name is filled with the program's file name, or with a fixed text when that cannot be
  // read. The value is stored, so later calls return it unchanged.
  if (m_csApplicationName.nTaille() == 0 && !g_bGetExeName(&m_csApplicationName))
    m_csApplicationName = L"Varnholt Morvex";
  return m_csApplicationName.pszGet();
}

int CNAConnectionDescription::_bGetExtendedParameter(CTString* pValue, const wchar_t* pszKeyword,
                                                     int bRemove) {
  int bFound = 0;
  // The found flag is dropped, so callers of this form cannot tell an absent keyword from an empty
  // one.
  return _bGetExtendedParameter(pValue, &bFound, pszKeyword, bRemove);
}

int CNAConnectionDescription::_bGetExtendedParameter(CTString* pValue, int* pbFound,
                                                     const wchar_t* pszKeyword, int bRemove) {
  // With bRemove, the search runs on m_csExtendedInfo itself, cutting the pair out of what
  // pszGetExtendedInfo answers. Without it, the search runs on a throwaway copy.
  if (bRemove) return CStringParameter::s_bGetParameterValue(pValue, pbFound, &m_csExtendedInfo,
                                                             pszKeyword, 1);
  CTString csCopy(m_csExtendedInfo);
  return CStringParameter::s_bGetParameterValue(pValue, pbFound, &csCopy, pszKeyword, 0);
}

int CNAConnectionDescription::_bKeywordGivenTwice(const wchar_t* pszKeyword,
                                                  SameKeywordValue bSame) const {
  // Each read removes the copy it found from the scratch text: the next one
  // finds the copy after it, and the loop ends when none is left.
  CTString csRest(m_csExtendedInfo), csFirst, csOther;
  int bFound = 0;
  CStringParameter::s_bGetParameterValue(&csFirst, &bFound, &csRest, pszKeyword, 1);
  while (bFound) {
    CStringParameter::s_bGetParameterValue(&csOther, &bFound, &csRest, pszKeyword, 1);
    // Example: "SSL Mode=a;SSL Mode=A" with bSameTextAnyCase finds no conflict, while "KQ Command
    // Timeout=5;KQ Command Timeout=6" returns 1. A single copy ends the loop at the first read.
    if (bFound && !bSame(csFirst, csOther)) return 1;
  }
  return 0;
}

int CNAConnectionDescription::bGetDataBaseHiddenInProvider(CTString* pValue,
                                                           const wchar_t* pszKeyword) const {
  const wchar_t* pszProvider = m_piHost->pszGetProvider();
  // A null or empty provider leaves *pValue as it was. The answer is 1 whether the keyword was
  // found or not, so callers check pValue's length.
  if (pszProvider != nullptr && *pszProvider != L'\0') {
    CTString csProvider(pszProvider);
    int bFound = 0;
    CStringParameter::s_bGetParameterValue(pValue, &bFound, &csProvider, pszKeyword, 0);
  }
  return 1;
}

int CNAConnectionDescription::_bCheckClientLibraryWanted(CNAError* pclError) {
  const CTString& csWanted = m_csClientLibraryWanted;
  // No library wanted, or the exact loaded path in any case, is accepted at once.
  if (csWanted.nTaille() == 0 || wcscasecmp(csWanted.pszGet(), m_csClientLibrary.pszGet()) == 0)
    return 1;
  const wchar_t* pszWantedName = pszFileNameOf(csWanted.pszGet());
  // A bare file name also matches the loaded library's file name, so "libx.so" matches
  // "/opt/lib/libx.so". A full path that differs from the loaded one is refused.
  if (pszWantedName == csWanted.pszGet() &&
      wcscasecmp(pszWantedName, pszFileNameOf(m_csClientLibrary.pszGet())) == 0)
    return 1;
  // The error carries both the loaded path and the wanted text.
  return CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kNAFileConnection, kSiteClientLibrary,
                            nullptr, nullptr, nullptr, kNAErrOtherClientLoaded, L"MariaDB",
                            m_csClientLibrary.pszGet(), csWanted.pszGet());
}

int CNAConnectionDescription::_nNotBuiltYet(CNAError* pclError, const wchar_t* pszWhat) {
  CNAError::g_nRaise(pclError, eNA_ERRORTYPE(0), kNAFileConnection, kSiteNotBuilt, nullptr,
                     nullptr, nullptr, kNAErrNotBuiltYet);
  // The raise fills the error. The debug line naming the hook is added only when an error object
  // was passed.
  if (pclError != nullptr) {
    CTString csText(pszWhat, L": not built yet", nullptr);
    pclError->AddDebugMessageNoFormat(csText.pszGet());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Server kind tables

namespace {

// Column of a kind in the tables (kinds 1 to 13), or -1 for "other".
template <size_t N>
int nKindValue(const int (&anTable)[N], int nKind, int nOther) {
  // Kind nKind reads index nKind-1. In a six-entry table, kind 5 reads the fifth entry, while kind
  // 0 or 7 gives nOther.
  return (nKind >= 1 && nKind <= static_cast<int>(N)) ? anTable[nKind - 1] : nOther;
}

}  // namespace

int CNAConnectionDescription::bSupportSubQuery() const {
  // MariaDB and MySQL run sub-queries, derived tables among them, from 4.1
  // on: answering 0 for every server of the kind would count a query's rows
  // by fetching each of them. Before the server told its version: 0.
  if (m_nServerKind == kServerKindMariaDB)
    return m_nServerVersionMajor > 4 || (m_nServerVersionMajor == 4 && m_nServerVersionMinor >= 1)
               ? 1
               : 0;
  // m_nServerVersionMajor starts at -1, so kServerKindMariaDB answers 0 until a version is read.
  // Then 4.1 gives 1 and 4.0 gives 0. The other kinds read this table, and kinds outside 1 to 13
  // give 0.
  static const int k[] = {1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1};
  return nKindValue(k, m_nServerKind, 0);
}
int CNAConnectionDescription::bSupportLimitOrTop() const {
  static const int k[] = {1, 1, 1, 0, 1, 1};
  return nKindValue(k, m_nServerKind, 0);
}
int CNAConnectionDescription::nGetVarCharMaxLen() const {
  static const int k[] = {4000, 8000, -1, -1, 255, -1};
  return nKindValue(k, m_nServerKind, -1);
}
int CNAConnectionDescription::nGetNVarCharMaxLen() const {
  static const int k[] = {2000, 4000, -1, -1, 255, -1};
  return nKindValue(k, m_nServerKind, -1);
}
const wchar_t* CNAConnectionDescription::pszGetVarCharType() const {
  // Only kind 1 gets the names ending in 2.
  return m_nServerKind == 1 ? L"VARCHAR2" : L"VARCHAR";
}
const wchar_t* CNAConnectionDescription::pszGetNVarCharType() const {
  return m_nServerKind == 1 ? L"NVARCHAR2" : L"NVARCHAR";
}
const wchar_t* CNAConnectionDescription::pszGetCLOBType() const {
  if (m_nServerKind != kServerKindMariaDB) return L"CLOB";
  // A major below 4 gets LONGBLOB; a major still at -1, before the version is read, counts as
  // below 4.
  return m_nServerVersionMajor < 4 ? L"LONGBLOB" : L"LONGTEXT";
}
const wchar_t* CNAConnectionDescription::pszGetNCLOBType() const {
  if (m_nServerKind != kServerKindMariaDB) return L"NCLOB";
  if (m_nServerVersionMajor < 4) return L"LONGBLOB";
  // ucs2 holds 16-bit characters only: the wide strings carry characters
  // beyond them, which utf8mb4 (from 5.5.3 on) keeps.
  const bool bUtf8mb4 =
      m_nServerVersionMajor > 5 ||
      (m_nServerVersionMajor == 5 &&
       (m_nServerVersionMinor > 5 || (m_nServerVersionMinor == 5 && m_nServerVersionRelease >= 3)));
  // Example: 5.5.3 and 10.0.0 give utf8mb4, while 5.5.2 gives ucs2.
  return bUtf8mb4 ? L"LONGTEXT CHARACTER SET utf8mb4" : L"LONGTEXT CHARACTER SET ucs2";
}

// ---------------------------------------------------------------------------
// Statics

int CNAConnectionDescription::g_bDecomposeVersion(CNAError*, const CTString* pText, int* pnMajor,
                                                  int* pnMinor, int* pnRelease) {
  // Example: "10.6.12-log" gives 10, 6 and 12, because %d stops at the dash. "8.0" sets major and
  // minor and leaves release untouched, and in "abc.2" the major is untouched.
  int* apOut[] = {pnMajor, pnMinor, pnRelease};
  const wchar_t* p = pText->pszGet();
  for (int i = 0; i < 3 && p != nullptr; ++i) {
    const wchar_t* pEnd = std::wcschr(p, L'.');
    CTString csPiece(p, pEnd != nullptr ? static_cast<int>(pEnd - p) : std::wcslen(p));
    int n = 0;
    if (std::swscanf(csPiece.pszGet(), L"%d", &n) == 1) *apOut[i] = n;
    // After the last piece p becomes null, which ends the loop early when the text has fewer than
    // two dots.
    p = pEnd != nullptr ? pEnd + 1 : nullptr;
  }
  return 1;
}

int CNAConnectionDescription::_bDecomposeServerVersion(CNAError* pclError) {
  // Writes straight into the fields; a piece that does not read leaves its field as it was.
  return g_bDecomposeVersion(pclError, &m_csServerVersion, &m_nServerVersionMajor,
                             &m_nServerVersionMinor, &m_nServerVersionRelease);
}

int CNAConnectionDescription::g_bGetExeName(CTString* pOut) {
  wchar_t szPath[1044];
  // Fails when the path cannot be read or comes back empty.
  if (!GetModuleFileNameW(nullptr, szPath, 1044) || szPath[0] == L'\0') return 0;
  const wchar_t* pszName = pszFileNameOf(szPath);
  const wchar_t* pszDot = std::wcsrchr(pszName, L'.');
  // A dot at the start of the name is not taken as an extension: ".profile" stays whole, while
  // "app.exe" gives "app".
  pOut->Set(pszName, pszDot != nullptr && pszDot != pszName
                         ? static_cast<unsigned int>(pszDot - pszName)
                         : static_cast<unsigned int>(std::wcslen(pszName)));
  // An empty result counts as failure, which makes pszGetApplicationName fall back to its fixed
  // text.
  return pOut->nTaille() > 0;
}

void CNAConnectionDescription::s_DateStandardise(CTString* pText) {
  CTString csOut;
  // Drops every ':', '-', ' ', '/' and '.', so "12:30:45.5" becomes "1230455".
  for (const wchar_t* p = pText->pszGet(); *p != L'\0'; ++p)
    if (std::wcschr(L":- /.", *p) == nullptr) csOut.Add(*p);
  pText->Transfert(csOut);
}

void CNAConnectionDescription::g_ResetClientLibraryInfo() {
  // Only empties the texts; the objects themselves live until DestroyClientTexts runs at unload.
  m_csClientLibrary.Vide();
  m_csClientVersion.Vide();
}

int CNAConnectionDescription::s_bParseLockTimeout(const wchar_t* pszText, int* pnSeconds) {
  if (pszText == nullptr) return 0;
  while (*pszText == L' ' || *pszText == L'\t') ++pszText;
  long long llSeconds = 0;
  int nDigits = 0;
  // Example: " 30\t" gives 30, while "", "-5", "3.5" and "31536001" give 0. A null text gives 0 at
  // once.
  for (; *pszText >= L'0' && *pszText <= L'9'; ++pszText, ++nDigits) {
    llSeconds = llSeconds * 10 + (*pszText - L'0');
    // The limit is checked after each digit, so a long run of digits stops before llSeconds can
    // overflow.
    if (llSeconds > kMaxLockTimeout) return 0;
  }
  while (*pszText == L' ' || *pszText == L'\t') ++pszText;
  // No digit at all, or any character other than a trailing blank after the digits, fails.
  // *pnSeconds is written only on success.
  if (nDigits == 0 || *pszText != L'\0') return 0;
  *pnSeconds = static_cast<int>(llSeconds);
  return 1;
}
