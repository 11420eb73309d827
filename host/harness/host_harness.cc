#include "host/harness/host_harness.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::string DlError(const char* pszWhat, const char* pszPath) {
  // dlerror can return null when no dynamic-loading error is pending, hence the fallback text.
  const char* pszError = dlerror();
  return std::string(pszWhat) + " " + pszPath + ": " + (pszError ? pszError : "unknown error");
}

// The server loads its virtual-machine library once and keeps it for the
// life of the process; so does the stand-in. Loading it before main also keeps
// its lasting state (log, services) out of any one test's leak balance.
void* LoadVMOnce(const char* pszPath, std::string* pstrError) {
  // These statics are shared by every harness. The same path returns the kept handle; another path
  // loads anew and replaces it, and the earlier handle is not closed.
  static void* hVM = nullptr;
  static std::string strPath;
  if (hVM != nullptr && strPath == pszPath) return hVM;
  // RTLD_NOW resolves every symbol now, so a missing one fails here. RTLD_LOCAL keeps the
  // library's symbols out of later global lookups, and RTLD_NODELETE keeps it mapped through any
  // dlclose.
  void* h = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (h == nullptr) {
    *pstrError = DlError("cannot load", pszPath);
    return nullptr;
  }
  auto pfnControl = reinterpret_cast<PFNSTANDINGETCONTROL>(dlsym(h, "StandIn_pGetControl"));
  if (pfnControl == nullptr) {
    *pstrError = DlError("no control panel in", pszPath);
    return nullptr;
  }
  pfnControl()->Reset();
  hVM = h;
  strPath = pszPath;
  return hVM;
}

// Runs during static initialisation, before main. Its error text is dropped, and a failed preload
// is retried by bLoad, since m_hVM is still null then.
const bool gbVMPreloaded = [] {
  std::string strIgnored;
  return LoadVMOnce(CHostHarness::pszDefaultVMPath(), &strIgnored) != nullptr;
}();

}  // namespace

CHostHarness::~CHostHarness() {
  UnloadDriver();
  if (m_pControl != nullptr) m_pControl->Reset();
}

const char* CHostHarness::pszDefaultDriverPath() {
  const char* psz = std::getenv("KQ_DRIVER_PATH");
  return psz && *psz ? psz : KQ_DEFAULT_DRIVER_PATH;
}

const char* CHostHarness::pszDefaultVMPath() {
  const char* psz = std::getenv("KQ_VM_PATH");
  return psz && *psz ? psz : KQ_DEFAULT_VM_PATH;
}

bool CHostHarness::bLoad(std::string* pstrError, const char* pszDriverPath,
                         const char* pszVMPath) {
  if (pszDriverPath == nullptr) pszDriverPath = pszDefaultDriverPath();
  if (pszVMPath == nullptr) pszVMPath = pszDefaultVMPath();
  std::string strError;
  // The panel comes from the same export that LoadVMOnce checked, so it is present whenever m_hVM
  // is set.
  if (m_hVM == nullptr) {
    m_hVM = LoadVMOnce(pszVMPath, &strError);
    if (m_hVM != nullptr)
      m_pControl =
          reinterpret_cast<PFNSTANDINGETCONTROL>(dlsym(m_hVM, "StandIn_pGetControl"))();
  }
  // Opened once per harness, and without RTLD_NODELETE, so the dlclose in UnloadDriver can unmap
  // it.
  if (strError.empty() && m_hDriver == nullptr) {
    m_hDriver = dlopen(pszDriverPath, RTLD_NOW | RTLD_LOCAL);
    if (m_hDriver == nullptr) strError = DlError("cannot load", pszDriverPath);
  }
  if (strError.empty()) {
    // Execution and CommandeComposante are required. The five native-access exports may be absent:
    // they stay null, and bHasNativeAccessExports and each wrapper check for that.
    m_pfnExecution = reinterpret_cast<int (*)(unsigned int, void*)>(dlsym(m_hDriver, "Execution"));
    m_pfnCommandeComposante =
        reinterpret_cast<int (*)(int, void*)>(dlsym(m_hDriver, "CommandeComposante"));
    if (m_pfnExecution == nullptr || m_pfnCommandeComposante == nullptr)
      strError = std::string("the driver does not export Execution and CommandeComposante");
    m_pfnCheckVersion = reinterpret_cast<int (*)()>(dlsym(m_hDriver, "CheckVersion"));
    m_pfnDLLCompatible =
        reinterpret_cast<int (*)(int, unsigned int, int*)>(dlsym(m_hDriver, "bDLLCompatible"));
    m_pfnExternalInitLibrary =
        reinterpret_cast<int (*)(HINSTANCE)>(dlsym(m_hDriver, "bExternalInitLibrary"));
    m_pfnQueryInterface = reinterpret_cast<INADriver* (*)()>(dlsym(m_hDriver, "piQueryInterface"));
    m_pfnExternalTermLibrary = reinterpret_cast<int (*)()>(dlsym(m_hDriver, "ExternalTermLibrary"));
  }
  if (!strError.empty()) {
    if (pstrError) *pstrError = strError;
    return false;
  }
  // The reset happens only on success, so each loaded driver starts with an empty log.
  m_pControl->Reset();
  return true;
}

void CHostHarness::UnloadDriver() {
  if (m_hDriver != nullptr) dlclose(m_hDriver);
  m_hDriver = nullptr;
  m_pfnExecution = nullptr;
  m_pfnCommandeComposante = nullptr;
  m_pfnCheckVersion = nullptr;
  m_pfnDLLCompatible = nullptr;
  m_pfnExternalInitLibrary = nullptr;
  m_pfnQueryInterface = nullptr;
  m_pfnExternalTermLibrary = nullptr;
}

void* CHostHarness::pSymbol(const char* pszName) const {
  return m_hDriver ? dlsym(m_hDriver, pszName) : nullptr;
}

// No null check here: the caller must have a successful bLoad first.
int CHostHarness::nExecution(unsigned int nCode, void* pArgument) const {
  return m_pfnExecution(nCode, pArgument);
}

int CHostHarness::nCommandeComposante(int nCode, void* pArgument) const {
  return m_pfnCommandeComposante(nCode, pArgument);
}

int CHostHarness::nStart(uint32_t nRecordSize, ILibShop* piLibShop, uint32_t nUsage1,
                         uint32_t nUsage2) const {
  _stModuleInitRecord stFull = {nRecordSize, reinterpret_cast<HINSTANCE>(m_hVM), nUsage1, nUsage2,
                                piLibShop};
  // Exactly the announced size, so that ASan sees any read past it.
  std::unique_ptr<unsigned char[]> pRecord(new unsigned char[nRecordSize]);
  // A size below the record's own copies only its head: a size of 8 gives the driver the first 8
  // bytes.
  std::memcpy(pRecord.get(), &stFull, nRecordSize < sizeof stFull ? nRecordSize : sizeof stFull);
  return nExecution(MODULE_CODE_INIT, pRecord.get());
}

int CHostHarness::nStartWithHandle(void* hVM) const {
  // Unlike nStart, this passes a full-size record that carries only the given handle.
  _stModuleInitRecord stRecord = {sizeof stRecord, reinterpret_cast<HINSTANCE>(hVM), 0, 0, nullptr};
  return nExecution(MODULE_CODE_INIT, &stRecord);
}

int CHostHarness::nStop() const { return nExecution(MODULE_CODE_TERM, nullptr); }

bool CHostHarness::bHasNativeAccessExports() const {
  return m_pfnCheckVersion != nullptr && m_pfnDLLCompatible != nullptr &&
         m_pfnExternalInitLibrary != nullptr && m_pfnQueryInterface != nullptr &&
         m_pfnExternalTermLibrary != nullptr;
}

int CHostHarness::nCheckVersion() const { return m_pfnCheckVersion ? m_pfnCheckVersion() : 0; }

int CHostHarness::bDLLCompatible(int nKind, unsigned int nPartnerVersion,
                                 int* pnOwnVersion) const {
  return m_pfnDLLCompatible ? m_pfnDLLCompatible(nKind, nPartnerVersion, pnOwnVersion) : 0;
}

int CHostHarness::bExternalInitLibrary() const {
  return m_pfnExternalInitLibrary
             ? m_pfnExternalInitLibrary(reinterpret_cast<HINSTANCE>(m_hDriver))
             : 0;
}

INADriver* CHostHarness::piQueryInterface() const {
  return m_pfnQueryInterface ? m_pfnQueryInterface() : nullptr;
}

int CHostHarness::nExternalTermLibrary() const {
  return m_pfnExternalTermLibrary ? m_pfnExternalTermLibrary() : 0;
}

INADriver* CHostHarness::piStartNativeAccess(std::string* pstrError) const {
  std::string strIgnored;
  if (pstrError == nullptr) pstrError = &strIgnored;
  if (!bHasNativeAccessExports()) {
    *pstrError = "the driver lacks a native-access export";
    return nullptr;
  }
  // The server's own interface versions: the database engine and the parser.
  constexpr unsigned int kServerVersion = 36;
  // Versions are checked before any init, so a refused driver is never initialised.
  if (nCheckVersion() != 23) {
    *pstrError = "CheckVersion does not answer 23";
    return nullptr;
  }
  bExternalInitLibrary();
  int nOwn = 0;
  // Both compatibility answers must be yes. On a refusal, the library init just done is undone.
  if (!bDLLCompatible(7, kServerVersion, &nOwn) || !bDLLCompatible(28, kServerVersion, &nOwn)) {
    *pstrError = "bDLLCompatible refused the server's modules";
    nExternalTermLibrary();
    return nullptr;
  }
  // Each failure from here undoes the earlier steps in reverse: the library term, plus nStop once
  // the start has succeeded.
  if (!nStart()) {
    *pstrError = "Execution(3985) refused the start";
    nExternalTermLibrary();
    return nullptr;
  }
  // Each binding is called through its own type: a call through a pointer of
  // another function type is undefined, whatever the arguments' layout.
  typedef int (*PFNBINDCONV)(HINSTANCE hLibrary, int nVersion, int nCompat);
  typedef int (*PFNBINDCALC)(void* hLibrary, int nVersion, int nCompat);
  // Both bindings are optional: each is called only if the driver exports it, and its result is
  // ignored.
  if (auto pfnConv = reinterpret_cast<PFNBINDCONV>(pSymbol("bInitVXConvFromVM")))
    pfnConv(static_cast<HINSTANCE>(m_hVM), 2, 2);
  if (auto pfnCalc = reinterpret_cast<PFNBINDCALC>(pSymbol("bInitVXCalcFromVM")))
    pfnCalc(m_hVM, 2, 2);
  INADriver* piDriver = piQueryInterface();
  if (piDriver == nullptr) {
    *pstrError = "piQueryInterface answered null";
    nExternalTermLibrary();
    nStop();
    return nullptr;
  }
  // The driver gets the VM's lib shop and ZB from the control panel before it is handed to the
  // caller.
  piDriver->bSetVMAndLibShop(m_pControl->piGetLibShop(0), nullptr);
  piDriver->bSetZB(m_pControl->piGetZBForNA());
  return piDriver;
}

// Reverse order of piStartNativeAccess. The term call's result is returned, and nStop's is
// dropped.
int CHostHarness::nStopNativeAccess(INADriver* piDriver) const {
  if (piDriver != nullptr) piDriver->nExternalRelease();
  const int nTerm = nExternalTermLibrary();
  nStop();
  return nTerm;
}

std::string CHostHarness::strLog() const {
  std::string str;
  const int n = m_pControl->nGetLogCount();
  for (int i = 0; i < n; ++i) {
    int nCode;
    intptr_t nArgument;
    m_pControl->bGetLogEntry(i, &nCode, &nArgument);
    // Entries are separated by single spaces. A service entry also carries its argument after a
    // colon: a plain entry followed by a service with argument 4 prints as "<code> <service
    // code>:4".
    if (!str.empty()) str += ' ';
    str += std::to_string(nCode);
    if (nCode == VM_CODE_SERVICE) str += ':' + std::to_string(nArgument);
  }
  return str;
}
