// CNAError: see na_error.h.
#include "driver/na_error.h"

#include <cstdarg>
#include <cstdint>

#include "core/module_info.h"
#include "driver/connection_description.h"

namespace {

// Everything the framework error can dump.
constexpr uint32_t kDumpAll = 0x80000fffu;

// The module's name in the debug line, and its version.
constexpr const wchar_t* kModuleName = L"KQMARIA";
constexpr const wchar_t* kModuleVersion = L"23.0.2.0";

// The integer value of an information item, 0 when absent.
unsigned int nIntInfo(const CXError& clError, CXError::eERRORINFOTYPE eType) {
  // bGetInfo reporting the item absent answers 0 without reading pValue, so a caller such as
  // dwGetDataBaseErrorCode cannot tell an absent code from a stored 0.
  const void* pValue = nullptr;
  if (!clError.bGetInfo(eType, &pValue)) return 0;
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pValue));
}

// A text item of the error, or null.
const wchar_t* pszTextInfo(const CXError& clError, CXError::eERRORINFOTYPE eType) {
  // An absent item answers null rather than an empty text, which is why pszGetLogicalTableName and
  // pszGetItemName may return null.
  const void* pValue = nullptr;
  if (!clError.bGetInfo(eType, &pValue)) return nullptr;
  return static_cast<const wchar_t*>(pValue);
}

// Null and "" count alike, so g_SetInfoNames and FillDataBaseError treat an absent name or message
// the same as an empty one.
bool bEmpty(const wchar_t* psz) { return psz == nullptr || psz[0] == L'\0'; }

}  // namespace

CNAError::CNAError() = default;

CNAError::~CNAError() = default;

// ---------------------------------------------------------------------------
// INAError

int CNAError::nGetVersion() { return 1; }
int CNAError::nGetCompatSince() { return 1; }
int CNAError::nGetNAVersion() { return -1; }
int CNAError::nGetNACompatSince() { return -1; }
void CNAError::NAVersion_EmptySlot_3() {}

// The dump is rebuilt on every call, even on a clean error, and m_csDump is written each time;
// m_bTouched is set so that Reset runs _Clear, which is what empties that text again.
const wchar_t* CNAError::pszGetError() const {
  m_bTouched = true;
  // Emptying first keeps the previous call's dump out of this call's text.
  m_csDump.Vide();
  m_clError.StringDump(m_csDump, kDumpAll);
  return m_csDump.pszGet();
}

unsigned int CNAError::dwGetErrorId() const {
  // The level is checked first, so an error at level 1 answers 0 whatever user code it carries.
  if (m_clError.eGetErrorLevel() == CXError::EL_NOERROR) return 0;
  return m_clError.nGetUserErrorCode();
}

eNA_ERRORTYPE CNAError::eGetErrorType() const { return static_cast<eNA_ERRORTYPE>(m_eType); }

const wchar_t* CNAError::pszGetLogicalTableName() const {
  return pszTextInfo(m_clError, CXError::EIT_LOGICALTABLENAME);
}

const wchar_t* CNAError::pszGetItemName() const {
  return pszTextInfo(m_clError, CXError::EIT_ITEMNAME);
}

// A const accessor hands out a writable main error; the touch flag records that possible write so
// Reset cannot take its no-call shortcut.
CXError* CNAError::pclGetXError() const {
  // The caller may write through it.
  m_bTouched = true;
  return const_cast<_CXErrorModule76*>(&m_clError);
}

eNAERRORLEVEL CNAError::eGetErrorLevel() const {
  return static_cast<eNAERRORLEVEL>(m_clError.eGetErrorLevel());
}

void CNAError::EmptySlot52() {}
void CNAError::EmptySlot53() {}
void CNAError::EmptySlot54() {}
void CNAError::EmptySlot55() {}
void CNAError::EmptySlot56() {}

// The early return needs every observable field to be clear: no type, no link mark, an empty dump,
// and either nothing handed out or a main error that bIsClear reports clean; any other state takes
// the full clear below.
void CNAError::_Clear() {
  // Touched without anything set (a pointer handed out and not written
  // through, a clean error's dump): nothing to clear.
  if (m_eType == kNoErrorType && !m_bLinkLost && m_csDump.nTaille() == 0 &&
      (!m_bTouched || m_clError.bIsClear())) {
    m_bTouched = false;
    return;
  }
  m_bTouched = false;
  m_clError.RAZ();
  m_eType = kNoErrorType;
  m_bLinkLost = false;
  m_csDump.Vide();
}

// A count of 0 means no holder took a reference: releasing then neither changes the count nor
// destroys the object.
int CNAError::nRelease() {
  if (m_nRefCount == 0) return 0;
  if (--m_nRefCount == 0) {
    // No member may be read after delete this, which is why the literal 0 is answered instead of
    // m_nRefCount.
    delete this;
    return 0;
  }
  return m_nRefCount;
}

// ---------------------------------------------------------------------------
// Recording errors

void CNAError::RaiseInto(_CXErrorModule76& clError, int nFile, int nSite, unsigned int nCode,
                         char** ppArgs) {
  // nCode is recorded twice: as the user error with its inserts, then as the native-code item,
  // before the debug line naming the raising place.
  clError.SetUserErrorList(&gstMyModuleInfo76, nCode, ppArgs);
  const int nNative = static_cast<int>(nCode);
  clError.AddInfo(CXError::EIT_NATIVECODE, &nNative);
  g_AddDebugInfo(&clError, nFile, nSite);
}

// On an empty object the error is taken in with Copy and gets the connection's native information;
// on a non-empty one it is attached with AddSubError and eType is ignored.
void CNAError::AddError(eNA_ERRORTYPE eType, const CXError* pclError,
                        CNAConnectionDescription* pclConnection) {
  m_bTouched = true;
  // The flag is set even when a null pclError records nothing; Reset then calls _Clear, which
  // finds nothing set and returns early.
  if (pclError == nullptr) return;
  if (bIsEmpty()) {
    m_eType = eType;
    m_clError.Copy(pclError);
    g_AddInfoNative(&m_clError, pclConnection);
    return;
  }
  m_clError.AddSubError(const_cast<CXError*>(pclError));
}

void CNAError::AddError(eNA_ERRORTYPE eType, int nFile, int nSite,
                        CNAConnectionDescription* pclConnection, unsigned int nCode, ...) {
  m_bTouched = true;
  va_list args;
  va_start(args, nCode);
  if (bIsEmpty()) {
    m_eType = eType;
    // The argument list is started once and read by exactly one RaiseInto call, whichever branch
    // runs, then ended below.
    RaiseInto(m_clError, nFile, nSite, nCode, reinterpret_cast<char**>(&args));
    g_AddInfoNative(&m_clError, pclConnection);
  } else {
    // A sub-error is built in a local module error and attached; only the main error receives the
    // connection's native information.
    _CXErrorModule76 clError;
    RaiseInto(clError, nFile, nSite, nCode, reinterpret_cast<char**>(&args));
    m_clError.AddSubError(&clError);
  }
  va_end(args);
}

void CNAError::AddError(eNA_ERRORTYPE eType, unsigned int nCode, int nFile, int nSite,
                        CNAConnectionDescription* pclConnection) {
  // The insert-less form forwards with no variable arguments, so nCode's message must have no
  // insert places.
  AddError(eType, nFile, nSite, pclConnection, nCode);
}

void CNAError::AddErrorFirst(eNA_ERRORTYPE eType, int nFile, int nSite,
                             CNAConnectionDescription* pclConnection, unsigned int nCode, ...) {
  m_bTouched = true;
  va_list args;
  va_start(args, nCode);
  if (bIsEmpty()) {
    m_eType = eType;
    RaiseInto(m_clError, nFile, nSite, nCode, reinterpret_cast<char**>(&args));
    g_AddInfoNative(&m_clError, pclConnection);
  } else {
    // The former content, sub-errors and all, goes under the new error.
    _CXErrorModule76 clFormer;
    // The old main error is saved before RAZ wipes it, then attached under the new one: main error
    // A with sub-error B becomes new error N whose sub-error is the copy of A with its B.
    clFormer.Copy(&m_clError);
    // Unlike the empty branch, this one adds no connection native information to the new main
    // error.
    m_eType = eType;
    m_clError.RAZ();
    RaiseInto(m_clError, nFile, nSite, nCode, reinterpret_cast<char**>(&args));
    m_clError.AddSubError(&clFormer);
  }
  va_end(args);
}

void CNAError::SetAnyError(int nKind, int nA, int nB, int nFile, int nSite,
                           CNAConnectionDescription* pclConnection, const wchar_t* pszTable,
                           const wchar_t* pszItem) {
  m_bTouched = true;
  if (bIsEmpty()) {
    // Type 0 is recorded because this call takes no type; the names and debug line are added
    // before the native information.
    m_eType = 0;
    m_clError.SetAnyError(&gstMyModuleInfo76, nKind, nA, nB);
    g_SetInfoNames(&m_clError, pszTable, pszItem);
    g_AddDebugInfo(&m_clError, nFile, nSite);
    g_AddInfoNative(&m_clError, pclConnection);
    return;
  }
  // The sub-error gets names and debug line but, as in the other recorders, no native information.
  _CXErrorModule76 clError;
  clError.SetAnyError(&gstMyModuleInfo76, nKind, nA, nB);
  g_SetInfoNames(&clError, pszTable, pszItem);
  g_AddDebugInfo(&clError, nFile, nSite);
  m_clError.AddSubError(&clError);
}

namespace {

// The database error's content on a module error. The server's message is
// taken verbatim: a "%1" or "%s" in it is text, not an insert.
void FillDataBaseError(CXError& clError, CNAConnectionDescription* pclConnection,
                       unsigned int nCode, unsigned int nNativeCode, const wchar_t* pszMessage,
                       const wchar_t* pszTable, const wchar_t* pszItem) {
  // A missing connection or database name becomes "", so the first insert is always a text.
  const wchar_t* pszDataBase = pclConnection != nullptr ? pclConnection->pszGetDataBase() : nullptr;
  if (pszDataBase == nullptr) pszDataBase = L"";
  clError.SetUserError(&gstMyModuleInfo76, nCode, pszDataBase, nNativeCode);
  // The message is used only when non-empty, and both uses are verbatim.
  if (!bEmpty(pszMessage)) {
    clError.AddUserMessageNoFormat(pszMessage);
    clError.SetSystemErrorMessage(pszMessage);
  }
  // Native code 0 counts as none: the base-code item is left absent rather than stored as 0.
  if (nNativeCode != 0) {
    const int nBase = static_cast<int>(nNativeCode);
    clError.AddInfo(CXError::EIT_BASECODE, &nBase);
  }
  CNAError::g_SetInfoNames(&clError, pszTable, pszItem);
}

}  // namespace

void CNAError::_SetDataBaseError(eNA_ERRORTYPE eType, CNAConnectionDescription* pclConnection,
                                 unsigned int nCode, unsigned int nNativeCode,
                                 const wchar_t* pszMessage, const wchar_t* pszTable,
                                 const wchar_t* pszItem) {
  m_bTouched = true;
  if (bIsEmpty()) {
    m_eType = eType;
    FillDataBaseError(m_clError, pclConnection, nCode, nNativeCode, pszMessage, pszTable, pszItem);
    g_AddInfoNative(&m_clError, pclConnection);
    return;
  }
  _CXErrorModule76 clError;
  FillDataBaseError(clError, pclConnection, nCode, nNativeCode, pszMessage, pszTable, pszItem);
  m_clError.AddSubError(&clError);
}

void CNAError::Copy(const INAError* pclOther) {
  // Null or self returns before anything changes, m_bTouched included.
  if (pclOther == nullptr || pclOther == this) return;
  m_bTouched = true;
  m_eType = pclOther->eGetErrorType();
  m_clError.Copy(pclOther->pclGetXError());
  // Only a CNAError carries a link mark; copying from any other INAError implementation clears it.
  const CNAError* pclOurs = dynamic_cast<const CNAError*>(pclOther);
  m_bLinkLost = pclOurs != nullptr && pclOurs->m_bLinkLost;
}

void CNAError::AddSubError(const CXError* pclError) {
  // A level-1 error is dropped without touching the object, so clean errors passed along add no
  // empty sub-errors.
  if (pclError == nullptr || pclError->eGetErrorLevel() == CXError::EL_NOERROR) return;
  m_bTouched = true;
  m_clError.AddSubError(const_cast<CXError*>(pclError));
}

void CNAError::SetInfoNames(const wchar_t* pszTable, const wchar_t* pszItem) {
  m_bTouched = true;
  g_SetInfoNames(&m_clError, pszTable, pszItem);
}

void CNAError::SetErrorLevel(eNAERRORLEVEL eLevel) {
  m_bTouched = true;
  const int nLevel = static_cast<int>(eLevel);
  // Values outside 1 to 3 return here, but m_bTouched has already been set.
  if (nLevel < 1 || nLevel > 3) return;
  m_clError.SetErrorLevel(static_cast<CXError::eERRORLEVEL>(nLevel));
}

CTString CNAError::StringDump() const {
  CTString clText;
  // Unlike pszGetError, a local text is built and neither m_csDump nor m_bTouched changes.
  m_clError.StringDump(clText, kDumpAll);
  return clText;
}

// ---------------------------------------------------------------------------
// The last framework error

CXError* CNAError::pclGetLastXError() const {
  // The caller may write through it.
  m_bTouched = true;
  // The last sub-error is at index n - 1; with none, or a null answer for that index, the main
  // error is used, so the result is never null.
  const int n = m_clError.nGetNbSubError();
  if (n > 0) {
    CXError* pclLast = m_clError.pclGetSubError(n - 1);
    if (pclLast != nullptr) return pclLast;
  }
  return pclGetXError();
}

void CNAError::SetDataBaseErrorCode(unsigned int nCode) {
  const int nValue = static_cast<int>(nCode);
  // The item goes to the most recent failure; when sub-errors exist, the main error's own item is
  // left as it was.
  pclGetLastXError()->AddInfo(CXError::EIT_BASECODE, &nValue);
}

unsigned int CNAError::dwGetDataBaseErrorCode() const {
  return nIntInfo(*pclGetLastXError(), CXError::EIT_BASECODE);
}

void CNAError::SetDataBaseErrorMessage(const wchar_t* psz) {
  // A null message records nothing and, unlike the other completers, returns without touching the
  // object.
  if (psz == nullptr) return;
  pclGetLastXError()->AddInfo(CXError::EIT_BASEMESSAGE, psz);
}

unsigned int CNAError::dwGetADOErrorCode() const {
  return nIntInfo(*pclGetLastXError(), CXError::EIT_ADOCODE);
}

void CNAError::SetSystemErrorCode(unsigned int nCode) {
  CXError* pclLast = pclGetLastXError();
  // Keep the text already recorded: only the number changes.
  CTString clText(pclLast->pszGetSystemErrorMessage());
  // The text is passed as an owned copy rather than as a pointer into the same error that
  // SetSystemError rewrites.
  pclLast->SetSystemError(nCode, clText.pszGet());
}

unsigned int CNAError::dwGetSystemErrorCode() const {
  // Even these const readers mark the object touched, because pclGetLastXError sets the flag.
  return pclGetLastXError()->dwGetSystemErrorCode();
}

const wchar_t* CNAError::pszGetSystemErrorMessage() const {
  return pclGetLastXError()->pszGetSystemErrorMessage();
}

unsigned int CNAError::nGetUserErrorCode() const {
  return pclGetLastXError()->nGetUserErrorCode();
}

void CNAError::AddDebugInfo(int nFile, int nSite) { g_AddDebugInfo(pclGetLastXError(), nFile, nSite); }

void CNAError::AddDebugMessageNoFormat(const wchar_t* pszText) {
  pclGetLastXError()->AddDebugMessageNoFormat(pszText);
}

void CNAError::AddDebugMessageNoFormatFirst(const wchar_t* pszText) {
  pclGetLastXError()->AddDebugMessageFirst(pszText);
}

void CNAError::AddDebugMessage(unsigned int nNumber, ...) {
  // 0xFFFFFFFF is the header's -1, meaning no message; the check comes before va_start so no
  // argument list is opened.
  if (nNumber == 0xFFFFFFFFu) return;
  va_list args;
  va_start(args, nNumber);
  pclGetLastXError()->AddDebugMessageList(&gstMyModuleInfo76, nNumber,
                                          reinterpret_cast<char**>(&args));
  va_end(args);
}

void CNAError::AddUserMessageNoFormat(const wchar_t* pszText) {
  pclGetLastXError()->AddUserMessageNoFormat(pszText);
}

// No -1 check here, unlike AddDebugMessage: every number goes to the framework.
void CNAError::AddUserMessage(unsigned int nNumber, ...) {
  va_list args;
  va_start(args, nNumber);
  pclGetLastXError()->AddUserMessageList(&gstMyModuleInfo76, nNumber,
                                         reinterpret_cast<char**>(&args));
  va_end(args);
}

void CNAError::AddUserMessageFirst(unsigned int nNumber, ...) {
  va_list args;
  va_start(args, nNumber);
  pclGetLastXError()->AddUserMessageListFirst(&gstMyModuleInfo76, nNumber,
                                              reinterpret_cast<char**>(&args));
  va_end(args);
}

// ---------------------------------------------------------------------------
// Helpers on framework errors

void CNAError::g_SetInfoNames(CXError* pclError, const wchar_t* pszTable, const wchar_t* pszItem) {
  // An empty table name drops both names, even a non-empty item name: an item name is never
  // recorded alone.
  if (pclError == nullptr || bEmpty(pszTable)) return;
  pclError->AddInfo(CXError::EIT_LOGICALTABLENAME, pszTable);
  if (!bEmpty(pszItem)) pclError->AddInfo(CXError::EIT_ITEMNAME, pszItem);
}

CTString CNAError::g_csDebugLine(int nFile, int nSite) {
  CTString clLine;
  // The module name appears twice, in the key and in Module=<>; file and site print as unsigned,
  // so nFile 5 and nSite 12 give "=5.12" after the key, and a negative number prints as its
  // unsigned value.
  clLine.AddPrintf(L"IE%s=%u.%u\r\nModule=<%s>\r\nVersion=<%s>", kModuleName,
                   static_cast<unsigned int>(nFile), static_cast<unsigned int>(nSite), kModuleName,
                   kModuleVersion);
  return clLine;
}

void CNAError::g_AddDebugInfo(CXError* pclError, int nFile, int nSite) {
  if (pclError == nullptr) return;
  // The line goes in unformatted, so its CR LF and angle brackets reach the error exactly as
  // built.
  pclError->AddDebugMessageNoFormat(g_csDebugLine(nFile, nSite).pszGet());
}

void CNAError::g_AddInfoNative(CXError* pclError, CNAConnectionDescription* pclConnection) {
  // Either pointer null leaves the error unchanged.
  if (pclError == nullptr || pclConnection == nullptr) return;
  pclConnection->AddInfoNativeXError(pclError);
}

int CNAError::g_nRaise(CNAError* pclTarget, eNA_ERRORTYPE eType, int nFile, int nSite,
                       CNAConnectionDescription* pclConnection, const wchar_t* pszTable,
                       const wchar_t* pszItem, unsigned int nCode, ...) {
  // The error is built locally and reaches pclTarget only through AddError, which copies it into
  // an empty target or attaches it as a sub-error; the local error is destroyed on return either
  // way.
  _CXErrorModule76 clError;
  va_list args;
  va_start(args, nCode);
  clError.SetUserErrorList(&gstMyModuleInfo76, nCode, reinterpret_cast<char**>(&args));
  // The inserts are read only by SetUserErrorList, so the list is ended right after it.
  va_end(args);
  g_SetInfoNames(&clError, pszTable, pszItem);
  const int nNative = static_cast<int>(nCode);
  clError.AddInfo(CXError::EIT_NATIVECODE, &nNative);
  g_AddDebugInfo(&clError, nFile, nSite);
  // Unlike RaiseInto, the names come before the native-code item; without a target the built error
  // is dropped and 0 is still answered.
  if (pclTarget != nullptr) pclTarget->AddError(eType, &clError, pclConnection);
  return 0;
}
