// CNACommand: the object, its texts, its defines, the formatted text and the
// trace. Parameters: command_parameters.cc; clauses and names:
// command_clauses.cc.
#include "sqlbuilder/command.h"

#include <cwchar>
#include <cwctype>
#include <new>

#include "core/error_object.h"
#include "core/error_table.h"
#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/column_null_selection.h"
#include "items/convert_variant.h"
#include "items/define.h"
#include "items/record.h"
#include "kq230/vm_values.h"
#include "sqlbuilder/clause_location.h"
#include "sqlbuilder/parsed_query_info.h"
#include "values/any.h"

namespace {

// Debug sites of this file.
constexpr int kNAFileCommand = 10;
// Site numbers that go with kNAFileCommand into the debug information of errors raised here: 10
// for the refused NULL-exclusion list, 11 for a text outside the code page.
constexpr int kSiteNullExclusion = 10;
constexpr int kSiteTextCodePage = 11;
// A statement text the connection's code page cannot hold is refused as a
// name of it is (user code 44); the message names the character.
constexpr unsigned int kMessageTextOutsideCodePage = 28640;

// Host query types.
constexpr int kHostSelect1 = 1;
constexpr int kHostSelect2 = 2;
constexpr int kHostUpdate = 3;
constexpr int kHostInsert = 4;
constexpr int kHostType5 = 5;
constexpr int kHostType6 = 6;
constexpr int kHostType7 = 7;

// The primary form of the connection's texts: wide when its code page says
// so, else 8-bit in that code page; the second code page is the language's.
int nTextMode(const CNAConnectionDescription* pclConnection) {
  return pclConnection->nGetConnectionCodePage();
}
int nTextCodePage(const CNAConnectionDescription* pclConnection) {
  return pclConnection->nGetLanguageCodePage();
}

// Whether the text after nFrom holds a character that is no separator (a
// word, a number, a name): the text's end does not lie in a literal written
// at nFrom.
bool bWordFollows(const wchar_t* pszText, unsigned int nFrom, unsigned int nLength) {
  // An empty range (nFrom at or past nLength) answers false, as for a parameter that ends the
  // text.
  for (unsigned int i = nFrom; i < nLength; ++i)
    if (!CNAClauseLocation::s_bSeparateur(pszText[i])) return true;
  return false;
}

// Whether the text before nTo ends with pszWord (any case), the blanks
// before nTo skipped.
bool bEndsWithWord(const wchar_t* pszText, unsigned int nTo, const wchar_t* pszWord) {
  while (nTo > 0 && CNAClauseLocation::s_bSeparateur(pszText[nTo - 1])) --nTo;
  const unsigned int nWord = static_cast<unsigned int>(std::wcslen(pszWord));
  // A text shorter than the word cannot end with it; the test also keeps nTo - nWord from wrapping
  // below zero.
  if (nTo < nWord) return false;
  for (unsigned int i = 0; i < nWord; ++i) {
    // Only the text side is upper-cased, so pszWord must be given in upper case to match.
    if (std::towupper(pszText[nTo - nWord + i]) != static_cast<wint_t>(pszWord[i])) return false;
  }
  return true;
}

}  // namespace

// Case 0 falls to the default and gives NA_CMD_OTHER; types 6 and 7 also give NA_CMD_OTHER here,
// and only SetQueryType maps them otherwise.
int eConvertTypeQuery(eTYPEREQUETE eType) {
  switch (static_cast<int>(eType)) {
    case kHostSelect1:
    case kHostSelect2:
      return NA_CMD_SELECT;
    case kHostUpdate:
      return NA_CMD_UPDATE;
    case kHostInsert:
      return NA_CMD_INSERT;
    case kHostType5:
      return NA_CMD_HOST5;
    default:
      return NA_CMD_OTHER;
  }
}

// Every text takes the same mode and code page from the connection, so their primary forms use the
// same units; pclRewriteFormatedLiteral copies raw units between m_clFormated and m_clLiteralTail
// on that basis. The connection's code pages and server kind are read here, which is why s_pclNew
// refuses a null connection.
CNACommand::CNACommand(CNAError* pclError, CNAConnectionDescription* pclConnection)
    : m_pclError(pclError),
      m_pclConnection(pclConnection),
      m_clText(nTextMode(pclConnection), nTextCodePage(pclConnection)),
      m_clSelectList(nTextMode(pclConnection), nTextCodePage(pclConnection)),
      m_clFormated(nTextMode(pclConnection), nTextCodePage(pclConnection)),
      m_clDump(nTextMode(pclConnection), nTextCodePage(pclConnection)),
      m_clLiteral(nTextMode(pclConnection), nTextCodePage(pclConnection)),
      m_clLiteralTail(nTextMode(pclConnection), nTextCodePage(pclConnection)) {
  // The error object is optional and counted only when given; the destructor releases it under the
  // same test.
  if (m_pclError != nullptr) m_pclError->AddRef();
  KQAddRef(m_pclConnection);
  // The flag that bIsServerKind5 answers is 1 only when the server kind equals kServerKindMariaDB.
  m_bServerKind5 = pclConnection->nGetServerKind() == kServerKindMariaDB ? 1 : 0;
}

CNACommand* CNACommand::s_pclNew(CNAError* pclError, CNAConnectionDescription* pclConnection) {
  if (pclConnection == nullptr) return nullptr;
  // With a driver object installed, its allocator makes the command, so the dialect's overrides of
  // the virtual writers apply.
  if (CNADriver::s_pclDriver != nullptr)
    return static_cast<CNACommand*>(
        CNADriver::s_pclDriver->pclAllocCommand(pclError, pclConnection));
  // With nothrow, a refused allocation answers null instead of throwing, as the header's contract
  // asks.
  return new (std::nothrow) CNACommand(pclError, pclConnection);
}

// Releases what the constructor and setters took: the reference arrays drop their elements, the
// owned NULL-exclusion list is deleted, then the parsed query, error and connection are released.
CNACommand::~CNACommand() {
  m_clDefines.SupprimeTout();
  m_clParameters.SupprimeTout();
  m_clSpareParameters.SupprimeTout();
  delete m_pclNullExcluded;
  KQRelease(m_pclParserInfo);
  if (m_pclError != nullptr) m_pclError->nRelease();
  KQRelease(m_pclConnection);
}

// ---- Kind and parsed query

void CNACommand::SetQueryType(eTYPEREQUETE eType) {
  // Values 6, 7 and 0 are handled before eConvertTypeQuery, which would give NA_CMD_OTHER for 6
  // and 7.
  switch (static_cast<int>(eType)) {
    case kHostType6:
      m_eKind = NA_CMD_NO_RESULT;
      break;
    case kHostType7:
      m_eKind = NA_CMD_HOST7;
      break;
    case 0:
      m_eKind = NA_CMD_OTHER;
      break;
    default:
      m_eKind = eConvertTypeQuery(eType);
  }
}

// AddRef comes before Release so that passing the pointer already stored cannot drop its last
// reference before it is stored again.
void CNACommand::_SetSQLParserInfo(CSQLParserInfo* pclInfo) {
  KQAddRef(pclInfo);
  KQRelease(m_pclParserInfo);
  m_pclParserInfo = pclInfo;
  if (pclInfo == nullptr) return;
  // Without query rewrite, the parsed query only fills a kind not yet set, so a kind from
  // SetQueryType stays. With rewrite, the kind changes only when s_bIsQuerySet sees a SET
  // statement in the query text.
  if (!m_bQueryRewrite) {
    if (m_eKind == NA_CMD_NONE) m_eKind = eConvertTypeQuery(pclInfo->eGetTypeRequete());
  } else if (s_bIsQuerySet(pclInfo->pszGetRequete())) {
    m_eKind = NA_CMD_SET;
  }
}

// bComplete always answers 1, so this does too; the define mode is set whatever the text was.
int CNACommand::bSetInternalQuery(const wchar_t* pszText, unsigned int nLength) {
  const int bResult = bComplete(pszText, nLength);
  m_nDefineMode = 3;
  return bResult;
}

// ---- Texts

int CNACommand::bIsEmpty() { return m_clText.bEstVide(); }

int CNACommand::bComplete(const wchar_t* pszText, unsigned int nLength) {
  if (pszText == nullptr) return 1;
  // Example: bComplete(L"AB") measures 2, while bComplete(L"ABC", 2) appends "AB" only.
  const int n = nLength == static_cast<unsigned int>(-1)
                    ? static_cast<int>(std::wcslen(pszText))
                    : static_cast<int>(nLength);
  // An empty text appends nothing and still answers 1.
  if (n <= 0) return 1;
  _CheckCodePage(pszText, n);
  // During rewrite, a formatted text already started gets the same characters, so the two stay in
  // step. An empty formatted text is left to be built whole later.
  if (m_bQueryRewrite && !m_clFormated.bEstVide()) m_clFormated.Add(pszText, n);
  _AddToText(pszText, n);
  return 1;
}

void CNACommand::_CheckCodePage(const wchar_t* pszText, int n) {
  // Only the first refused character is kept: once the command is marked, later texts are not
  // scanned.
  if (m_nOutsideCodePage != 0) return;
  unsigned int nRefused = 0;
  // A refusal that reports no character is stored as U+FFFD, so that the mark never reads as 0
  // (unmarked).
  if (!s_bTextFitsCodePage(pszText, n, m_pclConnection->nGetConnectionCodePage(), &nRefused))
    m_nOutsideCodePage = nRefused != 0 ? nRefused : 0xFFFD;
}

void CNACommand::_RaiseTextOutsideCodePage() {
  s_RaiseTextOutsideCodePage(m_pclError, m_pclConnection, m_nOutsideCodePage, kSiteTextCodePage);
}

void CNACommand::s_RaiseTextOutsideCodePage(CNAError* pclError,
                                            CNAConnectionDescription* pclConnection,
                                            unsigned int nCharacter, int nSite) {
  // Nothing is built when there is no error object to receive it.
  if (pclError == nullptr) return;
  // The code stays 44 with the table's detail and level for it; the user
  // message is the refusal's own, which names the character.
  _CXErrorModule76 clError;
  // The table's row for code 44 supplies the detail id and level. Without a row, the level falls
  // back to EL_ERROR and no detail id is set.
  clError.SetUserErrorCode(kNAErrInvalidValue);
  if (const _stErrorDef* pRow = ErrorDef_pFind(&gstMyModuleInfo76, kNAErrInvalidValue)) {
    clError.SetDetailId(pRow->nDetailId);
    clError.SetErrorLevel(static_cast<CXError::eERRORLEVEL>(pRow->nLevel));
  } else {
    clError.SetErrorLevel(CXError::EL_ERROR);
  }
  // Example: character 0xE9 is written "00E9". At least four hex digits and at most eight for any
  // unsigned int, which fits the 16 slots with the terminator.
  wchar_t szCharacter[16];
  std::swprintf(szCharacter, 16, L"%04X", nCharacter);
  // The message receives the hex text and the connection's code page (0 without a connection).
  clError.AddUserMessage(&gstMyModuleInfo76, kMessageTextOutsideCodePage, szCharacter,
                         pclConnection != nullptr ? pclConnection->nGetConnectionCodePage() : 0);
  // The native code repeats the user code 44.
  const int nNative = static_cast<int>(kNAErrInvalidValue);
  clError.AddInfo(CXError::EIT_NATIVECODE, &nNative);
  CNAError::g_AddDebugInfo(&clError, kNAFileCommand, nSite);
  pclError->AddError(eNA_ERRORTYPE(0), &clError, pclConnection);
}

void CNACommand::_AddToText(const wchar_t* pszText, int n) {
  if (pszText == nullptr || n <= 0) return;
  // The length before the append is compared with the length after it: an append that gave nothing
  // leaves the wide count unchanged. The count grows by n wide characters, whatever number of
  // primary units the form took.
  const unsigned int nBefore = m_clText.nGetLength();
  m_clText.Add(pszText, n);
  // Each wide character becomes one character of the primary form (one the
  // code page lacks becomes "?"), or the append gave nothing at all.
  if (m_clText.nGetLength() != nBefore) m_nTextLength += static_cast<unsigned int>(n);
}

// Empties both the text and its count, then refills through _AddToText, so the count matches what
// actually went in.
void CNACommand::_SetText(const wchar_t* pszText, unsigned int n) {
  m_clText.Vide();
  m_nTextLength = 0;
  _AddToText(pszText, static_cast<int>(n));
}

// A negative length means up to the terminator. Unlike bComplete, the statement text, its count
// and the parameter positions are untouched.
void CNACommand::_CompleteFormatedSQL(const wchar_t* pszText, int nLength) {
  if (pszText == nullptr) return;
  if (nLength < 0) nLength = static_cast<int>(std::wcslen(pszText));
  _CheckCodePage(pszText, nLength);
  m_clFormated.Add(pszText, nLength);
}

void CNACommand::_AddSpaceBetween(wchar_t cNext) {
  const unsigned int n = m_clFormated.nGetLength();
  // Example: a formatted text ending in "'x'" that resumes with "AND" gets a space, giving "'x'
  // AND"; one that resumes with " AND" gets nothing. A cNext of 0 (the text's end) still gets a
  // space.
  if (n == 0 || cNext == L' ') return;
  if (m_clFormated.bIsCharSpace(static_cast<int>(n) - 1)) return;
  m_clFormated.Add(L" ", 1);
}

// Both accessors read the same statement text, in its wide or its 8-bit form.
const wchar_t* CNACommand::pszGetOriginalSQL() { return m_clText.pszGetW(); }
const char* CNACommand::pszGetOriginalSQLA() { return m_clText.pszGetA(); }

CTStringConcatAW* CNACommand::pclGetFormatedSQL(ePARAMTYPECONV eMode) {
  if (m_nOutsideCodePage != 0) {
    // The 8-bit form would carry "?" in the character's place: another
    // statement than the one written.
    _RaiseTextOutsideCodePage();
    return nullptr;
  }
  // Only an empty formatted text is built; an existing one is reused whatever eMode is asked. The
  // code-page mark is tested before this, so even a text already built is refused while the
  // command is marked.
  if (m_clFormated.bEstVide()) {
    if (!_bBuildFormatedSQL(eMode) || m_clFormated.bEchec()) {
      // A text missing a parameter must never run: the next request builds
      // it again.
      m_clFormated.Vide();
      return nullptr;
    }
  }
  return &m_clFormated;
}

const wchar_t* CNACommand::pszGetFormatedSQL(ePARAMTYPECONV eMode) {
  CTStringConcatAW* pcl = pclGetFormatedSQL(eMode);
  return pcl != nullptr ? pcl->pszGetW() : nullptr;
}

const char* CNACommand::pszGetFormatedSQLA(ePARAMTYPECONV eMode) {
  CTStringConcatAW* pcl = pclGetFormatedSQL(eMode);
  return pcl != nullptr ? pcl->pszGetA() : nullptr;
}

// Forgetting the literal's start together with the text makes the next pclRewriteFormatedLiteral
// fall back to a whole build.
void CNACommand::ResetFormatedSQL() {
  m_clFormated.Vide();
  m_nLiteralStart = -1;
}

CTStringConcatAW* CNACommand::pclRewriteFormatedLiteral(ePARAMTYPECONV eMode) {
  const wchar_t* pszText = m_clText.pszGetW();
  const unsigned int nLength = pszText != nullptr ? m_nTextLength : 0;
  // Only a command with exactly one parameter qualifies; any other count leaves the pointer null
  // and forces a whole build.
  CNAParameter* pclParameter = m_clParameters.nGetNbElement() == 1 ? m_clParameters[0] : nullptr;
  // The build is known only as long as nothing else changed since.
  if (m_nLiteralStart < 0 || pclParameter == nullptr || m_nOutsideCodePage != 0 ||
      m_clFormated.nGetLength() != m_nFormatedLength || nLength != m_nBuiltTextLength ||
      eMode != m_eBuiltMode || m_clFormated.bEchec() ||
      pclParameter->nGetPosition() > nLength) {
    // Emptied first, because pclGetFormatedSQL builds only into an empty formatted text.
    ResetFormatedSQL();
    return pclGetFormatedSQL(eMode);
  }
  // What follows the literal, kept aside while the literal is written.
  const unsigned int nTail = m_nFormatedLength - m_nLiteralTail;
  m_clLiteralTail.Vide();
  // The copy is raw, in the primary form's units, because the recorded offsets are in those units.
  if (m_clFormated.bWideMode()) {
    m_clLiteralTail._Wide().Add(m_clFormated._Wide().pszGet() + m_nLiteralTail,
                                static_cast<int>(nTail));
  } else {
    m_clLiteralTail._Ansi().Add(m_clFormated._Ansi().pszGet() + m_nLiteralTail,
                                static_cast<int>(nTail));
  }
  m_clLiteralTail._Invalidate();
  m_clFormated.Tronque(m_nLiteralStart);
  // Writing starts at the parameter's position, as in the whole build; the writer moves nRead past
  // the text it consumes.
  unsigned int nRead = pclParameter->nGetPosition();
  if (!_bAddParameterFormated(pclParameter, eMode, &nRead) || nRead != m_nLiteralRead ||
      m_clLiteralTail.bEchec()) {
    // A writer that read on another way than the last time: the text after
    // the literal is not the same.
    ResetFormatedSQL();
    return pclGetFormatedSQL(eMode);
  }
  // The same separator rule the whole build applied after the literal, so the tail joins as it did
  // then.
  if (nRead < nLength) _AddSpaceBetween(pszText[nRead]);
  // The tail's start is recorded again because a literal of another length moves it: with start 20
  // and a 7-unit literal, the tail now begins at 27.
  m_nLiteralTail = m_clFormated.nGetLength();
  m_clFormated._Invalidate();
  if (m_clFormated.bWideMode()) {
    m_clFormated._Wide().Add(m_clLiteralTail._Wide().pszGet(), static_cast<int>(nTail));
  } else {
    m_clFormated._Ansi().Add(m_clLiteralTail._Ansi().pszGet(), static_cast<int>(nTail));
  }
  // The new whole length is the reference against which the next rewrite detects other changes.
  m_nFormatedLength = m_clFormated.nGetLength();
  // A failed append leaves no partial text: it is emptied and the literal's place forgotten, so
  // the next request builds the text whole.
  if (m_clFormated.bEchec()) {
    m_clFormated.Vide();
    m_nLiteralStart = -1;
    return nullptr;
  }
  return &m_clFormated;
}

void CNACommand::Insert(unsigned int nPosition, const wchar_t* pszText) {
  if (pszText == nullptr) return;
  const int n = static_cast<int>(std::wcslen(pszText));
  if (n == 0) return;
  _CheckCodePage(pszText, n);
  // Positions are wide characters: insert into the wide form.
  CTStringConcatAW clWide(kConcatModeWide, m_clText.nGetCodePage());
  clWide.Add(m_clText.pszGetW());
  clWide.Insert(pszText, n, static_cast<int>(nPosition));
  const wchar_t* pszNew = clWide.pszGetW();
  _SetText(pszNew, static_cast<unsigned int>(std::wcslen(pszNew)));
  // The formatted text takes the insertion at the same wide index.
  if (m_bQueryRewrite && !m_clFormated.bEstVide()) {
    CTStringConcatAW clFormated(kConcatModeWide, m_clFormated.nGetCodePage());
    clFormated.Add(m_clFormated.pszGetW());
    clFormated.Insert(pszText, n, static_cast<int>(nPosition));
    m_clFormated.Vide();
    m_clFormated.Add(clFormated.pszGetW());
  }
  // Example: inserting "x, " (3 characters) at 10 moves a parameter at 12 to 15.
  _OffsetParameter(nPosition, static_cast<unsigned int>(n));
}

void CNACommand::Replace(unsigned int nPosition, unsigned int nCount, const wchar_t* pszText) {
  // A null text removes characters and inserts nothing.
  if (pszText == nullptr) pszText = L"";
  const unsigned int nNew = static_cast<unsigned int>(std::wcslen(pszText));
  _CheckCodePage(pszText, static_cast<int>(nNew));
  CTString clText(m_clText.pszGetW());
  const unsigned int nLength = static_cast<unsigned int>(clText.nTaille());
  // A position past the end changes neither text nor parameters, but the code-page check above has
  // already run.
  if (nPosition > nLength) return;
  // Example: length 10, position 8, count 5: the count becomes 2.
  if (nCount > nLength - nPosition) nCount = nLength - nPosition;
  clText.Coupe(static_cast<int>(nPosition), static_cast<int>(nCount));
  clText.Insert(pszText, static_cast<int>(nNew), static_cast<int>(nPosition));
  // _SetText recounts the wide length of the rebuilt text.
  _SetText(clText.pszGet(), static_cast<unsigned int>(clText.nTaille()));
  // Moves by the difference, wrapping as an unsigned offset when the text
  // shrinks.
  _OffsetParameter(nPosition, nNew - nCount);
}

void CNACommand::Tronque(unsigned int nLength, int nParameter) {
  CTString clText(m_clText.pszGetW());
  // A cut at or past the current length leaves the text as it is; the parameters are still pruned
  // below.
  if (nLength < static_cast<unsigned int>(clText.nTaille())) {
    clText.Tronque(static_cast<int>(nLength));
    _SetText(clText.pszGet(), static_cast<unsigned int>(clText.nTaille()));
  }
  // Pops from the end while the last parameter lies at or after the cut. Example: positions 3, 8
  // and 12 with a cut at 8: 12 and 8 go, 3 stays.
  if (nParameter < 0) {
    while (m_clParameters.nGetNbElement() > 0) {
      const int nLast = m_clParameters.nGetNbElement() - 1;
      if (m_clParameters[nLast]->nGetPosition() < nLength) break;
      m_clParameters.Supprime(nLast, 1);
    }
  } else if (nParameter < m_clParameters.nGetNbElement()) {
    m_clParameters.Supprime(nParameter, m_clParameters.nGetNbElement() - nParameter);
  }
}

int CNACommand::bAddReturning(const wchar_t* pszText) {
  // A clause lost to a refused allocation must not be reported as written.
  return bComplete(L" RETURNING ", 11) && bComplete(pszText) ? 1 : 0;
}

// A null or empty hint adds nothing and answers 1.
int CNACommand::bAddRecordLock() {
  const wchar_t* pszHint = m_pclConnection->pszGetNoLockHint();
  if (pszHint != nullptr && pszHint[0] != 0) return bComplete(L" ", 1) && bComplete(pszHint) ? 1 : 0;
  return 1;
}

// The number's text goes through bComplete like any other text, so it is checked and counted.
int CNACommand::bCompleteWithNumber(int n) {
  CTString clNumber;
  clNumber.SetI4(n);
  return bComplete(clNumber.pszGet());
}

void CNACommand::ResetForRewrite() {
  // The parameters of values this command alone holds are kept aside for
  // the next writing (see bAddParameter); the others go.
  ResetCommand(1);
  for (int i = 0; i < m_clParameters.nGetNbElement(); ++i) {
    CNAParameter* pclParameter = m_clParameters[i];
    CNAConvertVariant* pclValue = pclParameter->pclGetValueNoRef();
    const wchar_t* pszName = pclParameter->pszGetName();
    // A parameter is kept only when nothing else holds it or its value (both counts 1), its value
    // is of type NA_VT_ANY, it has a column, and it has no name.
    if (pclParameter->nGetRefCount() != 1 || pclValue == nullptr ||
        pclValue->nGetRefCount() != 1 || pclValue->eGetVarType() != NA_VT_ANY ||
        pclParameter->pclGetColumnNoRef() == nullptr || (pszName != nullptr && pszName[0] != 0))
      continue;
    // A refused append stops the sifting; the parameters not yet moved are released with the rest
    // of the list.
    if (!m_clSpareParameters.Ajoute(pclParameter)) break;
  }
  // The kept parameters survive through the spare list's hold, so emptying this list releases only
  // the others.
  m_clParameters.SupprimeTout();
  m_clSelectList.Vide();
  m_clDump.Vide();
  delete m_pclNullExcluded;
  m_pclNullExcluded = nullptr;
  // Passing null releases the parsed query and skips the kind derivation; the kind is reset right
  // after.
  _SetSQLParserInfo(nullptr);
  m_eKind = NA_CMD_NONE;
  m_nDefineMode = 3;
  m_bInvertedOrder = 0;
  m_bLiteralBinding = 1;
  m_piComputedColumn = nullptr;
  m_pclComputedChain = nullptr;
}

void CNACommand::ResetCommand(int bKeepParameters) {
  // The spares are emptied even when the parameters are kept; ResetForRewrite refills them after
  // this call.
  m_clSpareParameters.SupprimeTout();
  m_nSpareNext = 0;
  m_clDefines.SupprimeTout();
  m_clText.Vide();
  m_nTextLength = 0;
  m_nOutsideCodePage = 0;
  // ResetFormatedSQL also forgets the literal's place.
  ResetFormatedSQL();
  if (!bKeepParameters) m_clParameters.SupprimeTout();
  m_llRowLimit = -1;
  m_llRowOffset = -1;
}

int CNACommand::bAdd(CNACommand* pclOther, eADDMMODE eMode) {
  if (pclOther == nullptr) return 1;
  // The base is taken before the append, so each of the other command's positions shifts by this
  // text's length: with an own text of 30 characters, another's parameter at 5 lands at 35.
  const unsigned int nBase = m_nTextLength;
  // The other text has already lost the character its code page lacked.
  if (m_nOutsideCodePage == 0) m_nOutsideCodePage = pclOther->m_nOutsideCodePage;
  if (!bComplete(pclOther->pszGetOriginalSQL())) return 0;
  const int bResult = _bAddParameters(&pclOther->m_clParameters, nBase, eMode);
  if (!bResult) return 0;
  // A refused append answers 0 after the text and parameters have already been added.
  for (int i = 0; i < pclOther->m_clDefines.nGetNbElement(); ++i)
    if (!m_clDefines.Ajoute(pclOther->m_clDefines[i])) return 0;
  return bResult;
}

// wcsncpy pads with zeros up to nSize, and the last slot is forced to 0: size 1 gives an empty
// string, size 2 or more gives "{".
void CNACommand::_GetMotifVariableDebut(wchar_t* pszOut, unsigned int nSize) {
  if (pszOut == nullptr || nSize == 0) return;
  std::wcsncpy(pszOut, L"{", nSize);
  pszOut[nSize - 1] = 0;
}

void CNACommand::_GetMotifVariableFin(wchar_t* pszOut, unsigned int nSize) {
  if (pszOut == nullptr || nSize == 0) return;
  std::wcsncpy(pszOut, L"}", nSize);
  pszOut[nSize - 1] = 0;
}

// ---- Select list and defines

int CNACommand::_bAddColumnInSelect(const wchar_t* pszText) {
  // Whether a comma is written depends on the count of defines, not on the text: any define
  // already present brings a comma.
  if (m_clDefines.nGetNbElement() > 0) bComplete(L",", 1);
  return bComplete(pszText);
}

int CNACommand::bAddSelectColumn(CNAColumn* pclColumn, int nSelectMode) {
  if (pclColumn == nullptr) return 0;
  // A column with no select name in this mode is refused before anything is written.
  const wchar_t* pszName = pclColumn->pszGetFormatedSelectName(nSelectMode);
  if (pszName == nullptr || pszName[0] == 0) return 0;
  if (!_bAddColumnInSelect(pszName)) return 0;
  return AddDefine(pclColumn);
}

// A null record adds nothing and answers 1; columns that the define mode does not select are
// skipped.
int CNACommand::bAddSelectColumns(CNARecord* pclRecord, int nSelectMode) {
  if (pclRecord == nullptr) return 1;
  const int nColumns = pclRecord->nGetColumnNbr();
  for (int i = 0; i < nColumns; ++i) {
    CNAColumn* pclColumn = pclRecord->pclGetColumnNoRef(i);
    if (pclColumn == nullptr || !pclColumn->bMustDefine(m_nDefineMode)) continue;
    if (!bAddSelectColumn(pclColumn, nSelectMode)) return 0;
  }
  return 1;
}

int CNACommand::bAddSelectAdditionnalColumn(const wchar_t* pszText, CNAConvertVariant* pclValue) {
  if (!_bAddColumnInSelect(pszText)) return 0;
  return AddDefine(pszText, pclValue);
}

int CNACommand::bAddSelectAdditionnalColumn(const wchar_t* pszText, unsigned short nVXType) {
  // The allocator is virtual, so a dialect can supply its own variant. The local reference keeps
  // the value alive across the call, and the release gives back only that reference.
  CNAConvertVariant* pclValue = _vpclAllocVariant();
  if (pclValue == nullptr) return 0;
  pclValue->InitTypeVariantAny(nVXType, 0);
  pclValue->AddRef();
  const int bResult = bAddSelectAdditionnalColumn(pszText, pclValue);
  pclValue->nRelease();
  return bResult;
}

// Writes into the separate select list, not the statement text, so no parameter position moves.
// The answer is 1 whatever AddDefine answered.
int CNACommand::bAddSelectAdditionalColumnInQueryFormat(const wchar_t* pszText,
                                                        CNAConvertVariant* pclValue) {
  if (!m_clSelectList.bEstVide()) m_clSelectList.Add(L",", 1);
  if (pszText != nullptr) {
    _CheckCodePage(pszText, static_cast<int>(std::wcslen(pszText)));
    m_clSelectList.Add(pszText);
  }
  AddDefine(pszText, pclValue);
  return 1;
}

// The new define is counted once for the local hold and appended (the list takes its own
// reference), then the local hold is released, leaving the list's reference as the one that
// remains.
int CNACommand::AddDefine(CNAColumn* pclColumn) {
  auto* pclDefine = new (std::nothrow) CNADefine(pclColumn);
  if (pclDefine == nullptr) return 0;
  pclDefine->AddRef();
  const int bResult = m_clDefines.Ajoute(pclDefine);
  pclDefine->nRelease();
  return bResult;
}

int CNACommand::AddDefine(const wchar_t* pszName, CNAConvertVariant* pclValue) {
  auto* pclDefine = new (std::nothrow) CNADefine(pszName, pclValue);
  if (pclDefine == nullptr) return 0;
  pclDefine->AddRef();
  const int bResult = m_clDefines.Ajoute(pclDefine);
  pclDefine->nRelease();
  return bResult;
}

unsigned int CNACommand::nGetDefineNbr() const {
  return static_cast<unsigned int>(m_clDefines.nGetNbElement());
}

// Any index at or past the count answers null; no reference is added.
CNADefine* CNACommand::pclGetDefineNoRef(unsigned int n) const {
  if (n >= nGetDefineNbr()) return nullptr;
  return m_clDefines[static_cast<int>(n)];
}

// ---- The formatted text

int CNACommand::_bBuildFormatedSQL(ePARAMTYPECONV eMode) {
  // Builds only into an empty formatted text; a text already there is kept as it stands.
  if (!m_clFormated.bEstVide()) return 1;
  // The literal's place is forgotten first, and recorded again at the end only when this build
  // qualifies.
  m_nLiteralStart = -1;
  int nLiteralStart = -1;
  unsigned int nLiteralPosition = 0;
  // Read in place: writing a parameter changes the formatted text only,
  // never the statement's (a copy here cost two heap calls a window).
  const wchar_t* pszText = m_clText.pszGetW();
  // A null wide form reads as an empty statement, so only the parameters are written.
  if (pszText == nullptr) pszText = L"";
  const unsigned int nLength = static_cast<unsigned int>(std::wcslen(pszText));
  unsigned int nRead = 0;
  int bResult = 1;
  // Parameters are written in array order; the loop stops at the first writer that fails.
  for (int i = 0; i < m_clParameters.nGetNbElement() && bResult; ++i) {
    CNAParameter* pclParameter = m_clParameters[i];
    unsigned int nPosition = pclParameter->nGetPosition();
    // A position past the text (a text cut behind the parameter's back)
    // writes the parameter at the end.
    if (nPosition > nLength) nPosition = nLength;
    // A position behind what has already been read is moved up, so no text is copied twice.
    // Example: with nRead at 12, a parameter at 8 is written at 12.
    if (nPosition < nRead) nPosition = nRead;
    // The separator goes in before the copied text, and for a parameter at the text's end it goes
    // in with cNext 0.
    _AddSpaceBetween(nRead < nLength ? pszText[nRead] : 0);
    if (nPosition > nRead) m_clFormated.Add(pszText + nRead, static_cast<int>(nPosition - nRead));
    nRead = nPosition;
    // Every literal's start is recorded, but only the last survives the loop; it is used only when
    // there is a single parameter.
    nLiteralStart = static_cast<int>(m_clFormated.nGetLength());
    nLiteralPosition = nPosition;
    bResult = _bAddParameterFormated(pclParameter, eMode, &nRead);
    // A writer that reports reading past the end is held to the end, so the slices taken below
    // stay inside the text.
    if (nRead > nLength) nRead = nLength;
  }
  // On failure the partial formatted text stays for the caller; pclGetFormatedSQL empties it.
  if (!bResult) return 0;
  // Where the literal's reading ended in the statement text, and below where the text after it
  // starts in the formatted text: both are kept for a later rewrite.
  const unsigned int nLiteralRead = nRead;
  if (nRead < nLength) _AddSpaceBetween(pszText[nRead]);
  const unsigned int nLiteralTail = m_clFormated.nGetLength();
  if (nRead < nLength) m_clFormated.Add(pszText + nRead, static_cast<int>(nLength - nRead));
  // Server kinds 1 to 3 go through _RemplaceLimitParTop and never qualify for a literal rewrite.
  // Kinds 5 and 6 qualify when _bRemplaceTopParLimit kept the text before the clause, reporting up
  // to where. Any other kind writes no row clause here.
  const int nKind = m_pclConnection->nGetServerKind();
  int bTextKept = 0;
  unsigned int nKeptUpTo = m_clFormated.nGetLength();
  if (nKind >= 1 && nKind <= 3) {
    _RemplaceLimitParTop();
  } else if (nKind == 5 || nKind == 6) {
    bTextKept = _bRemplaceTopParLimit(&nKeptUpTo);
  } else {
    bTextKept = 1;
  }
  // A failed append in the row-limit writers makes the whole build fail.
  if (m_clFormated.bEchec()) return 0;
  // The literal of a command of one plain parameter, followed by a word of
  // the text (a literal that ends the text could make its "LIMIT 0", which
  // takes no clause), can be written again alone: see
  // pclRewriteFormatedLiteral. The row limit's clause must lie after it
  // (where it goes is then found in the text after the literal), and the
  // literal must not be the count of a LIMIT of the text's own (it could
  // make the "LIMIT 0" that takes no clause).
  if (bTextKept && m_clParameters.nGetNbElement() == 1 && nLiteralStart >= 0 &&
      !m_clParameters[0]->bHasFlag(kNAParamLike) && !m_clParameters[0]->bHasFlag(kNAParamFile) &&
      bWordFollows(pszText, nLiteralRead, nLength) && nKeptUpTo >= nLiteralTail &&
      !bEndsWithWord(pszText, nLiteralPosition, L"LIMIT")) {
    // Example: "SELECT a FROM t WHERE b= ORDER BY a" with its one parameter after "=": a word
    // follows, the place before is not LIMIT, so the six values are stored for
    // pclRewriteFormatedLiteral.
    m_nLiteralStart = nLiteralStart;
    m_nLiteralTail = nLiteralTail;
    m_nFormatedLength = m_clFormated.nGetLength();
    m_nLiteralRead = nLiteralRead;
    m_nBuiltTextLength = nLength;
    m_eBuiltMode = eMode;
  }
  return bResult;
}

// ---- Trace

const wchar_t* CNACommand::pszGetCommandDump() {
  // After the first build the stored dump is returned even if the parameters changed since; only
  // ResetForRewrite empties it.
  if (!m_clDump.bEstVide()) return m_clDump.pszGetW();
  CNADriver* pclDriver = CNADriver::s_pclDriver;
  // Labels come from the installed driver, or from the default table when there is none, so a
  // dialect can rename them.
  auto label = [pclDriver](int eLabel) -> CTString {
    if (pclDriver != nullptr) return CTString(pclDriver->pszGetQueryDumpLabel(eLabel));
    return CNADriver::g_csGetQueryDumpLabel(eLabel);
  };
  m_clDump.Add(label(NAQDL_QUERY_TEXT).pszGet());
  m_clDump.Add(m_clText.pszGetW());
  m_clDump.Add(L"\r\n");
  m_clDump.Add(label(NAQDL_PARAMETER_COUNT).pszGet());
  m_clDump.Add(L"=");
  m_clDump.AddNumber(m_clParameters.nGetNbElement(), -1);
  m_clDump.Add(L"\r\n");
  const CTString csParameter = label(NAQDL_PARAMETER);
  const CTString csType = label(NAQDL_LANGUAGE_TYPE);
  const CTString csFailure = label(NAQDL_CONVERSION_FAILURE);
  for (int i = 0; i < m_clParameters.nGetNbElement(); ++i) {
    CNAParameter* pclParameter = m_clParameters[i];
    m_clDump.Add(csParameter.pszGet());
    m_clDump.Add(L" ");
    m_clDump.AddNumber(i, -1);
    m_clDump.Add(L" :\t");
    // Cursor parameters print a fixed marker and no value.
    if (pclParameter->bHasFlag(kNAParamCursor)) {
      m_clDump.Add(L" = <cursor parameter>>\r\n");
      continue;
    }
    CNAConvertVariant* pclValue = pclParameter->pclGetValueNoRef();
    CAny clValue;
    if (pclValue != nullptr) pclValue->bGetValue(&clValue);
    m_clDump.Add(csType.pszGet());
    m_clDump.AddNumber(pclValue != nullptr ? static_cast<int>(pclValue->nGetVXType()) : 0, -1);
    m_clDump.Add(L" = <");
    // A buffer is shown by its size only, never by its content.
    if (pclValue != nullptr && pclValue->nGetVXType() == VX_BUFFER) {
      m_clDump.Add(L"Buffer, size = ");
      m_clDump.AddNumber(static_cast<int>(pclValue->nGetSize()), -1);
    } else {
      CAny clText(clValue);
      const wchar_t* pszText = nullptr;
      // Null and typeless values keep pszText null and print the failure label. Any other value is
      // cast to text, and a cast result of 100 or more, or a null result, also prints the failure
      // label.
      if (!clValue.bIsNull() && clValue.nGetTypeCode() != VX_NONE &&
          (clText.__nCastToString(&pszText, nullptr) >= 100 || clText.bIsNull()))
        pszText = nullptr;
      m_clDump.Add(pszText != nullptr ? pszText : csFailure.pszGet());
    }
    m_clDump.Add(L">\r\n");
  }
  return m_clDump.pszGetW();
}

// ---- NULL exclusion

int CNACommand::_bInitColumnNullValueExcluded() {
  // The list is made on first need; later calls keep it.
  if (m_pclNullExcluded != nullptr) return 1;
  m_pclNullExcluded = new (std::nothrow) CColumnNullValueExcluded();
  if (m_pclNullExcluded != nullptr) return 1;
  // The refused allocation is reported in the command's error object at site 10, and the answer is
  // 0.
  CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kNAFileCommand, kSiteNullExclusion,
                     m_pclConnection, nullptr, nullptr, kNAErrOutOfMemory);
  return 0;
}

// Without a list, every column's NULL values count as selected.
int CNACommand::bColumnValuesNullSelected(const CNAColumn* pclColumn) {
  if (m_pclNullExcluded == nullptr) return 1;
  return m_pclNullExcluded->bColumnValuesNullSelected(pclColumn);
}

int CNACommand::bCopyColumnValuesNullSelected(CColumnNullValueExcluded* pclSource) {
  // A null source means no exclusion: an existing list is reset rather than deleted, and none is
  // made when there is none.
  if (pclSource == nullptr) {
    if (m_pclNullExcluded != nullptr) m_pclNullExcluded->Reset();
    return 1;
  }
  if (!_bInitColumnNullValueExcluded()) return 0;
  return m_pclNullExcluded->bCopyColumnValuesNullSelected(pclSource, 0);
}

int CNACommand::bCombineColumnValuesNullSelected(eNAOperator eOperator,
                                                 CColumnNullValueExcluded* pclOther) {
  // The list is made only when there is something to combine with; with a null other and no list,
  // nothing happens and the answer is 1.
  if (pclOther != nullptr && m_pclNullExcluded == nullptr && !_bInitColumnNullValueExcluded())
    return 0;
  if (m_pclNullExcluded == nullptr) return 1;
  return m_pclNullExcluded->bCombineColumnValuesNullSelected(eOperator, pclOther);
}
