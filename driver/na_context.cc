/*
 * Keeps, for one context, a table of data accesses keyed by each file object's data identifier,
 * and the error object they report into. Lookups hand back a data access with a reference added,
 * which the caller releases. The table holds a reference of its own, taken in __AddDataAccess and
 * dropped on removal, on closing or in the destructor. Lookups and changes run in a frame of the
 * driver lock, and frames nest, as when pclGetDataAccess calls pclFindDataAccess. Removal, closing
 * and destruction call g_NextEpoch.
 */
#include "driver/na_context.h"

#include <new>

#include "core/error_object.h"
#include "core/locale_compare.h"
#include "driver/driver_lock.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"

namespace {

// Names of data accesses compare as the server compares logical names:
// without regard to case and accents.
bool SameName(const wchar_t* pszA, const wchar_t* pszB) {
  return pszA != nullptr && pszB != nullptr && STR_nCompareW(pszA, pszB, 3) == 0;
}

}  // namespace

CNAContext::CNAContext() {
  // Without a driver, m_pclError stays null, and the methods below test it before reporting into
  // it.
  if (CNADriver::s_pclDriver != nullptr) {
    m_pclError = CNADriver::s_pclDriver->pclAllocError();
    if (m_pclError != nullptr) m_pclError->AddRef();
  }
}

CNAContext::~CNAContext() {
  g_NextEpoch();
  // Data accesses first: closing one may still report into the error.
  unsigned int nPos = 0;
  void* pValue = nullptr;
  void* pKey = nullptr;
  // Each pass hands back one stored data access and drops the table's reference to it.
  while (m_clDataAccesses.bParseTable(&nPos, 1, &pValue, &pKey))
    static_cast<CNADataAccessBase*>(pValue)->nRelease();
  if (m_pclError != nullptr) {
    CNAError* pclError = m_pclError;
    // The member is cleared before the release, so nothing reached from the release finds a
    // pointer to an error already released.
    m_pclError = nullptr;
    pclError->nRelease();
  }
}

CNADataAccessBase* CNAContext::_pclAllocDataAccess(INADataSourceDescription* piSource,
                                                   CNAConnectionDescription* pclConnection,
                                                   CNAError* pclError) {
  if (CNADriver::s_pclDriver == nullptr) return nullptr;
  return CNADriver::s_pclDriver->pclAllocDataAccess(piSource, pclConnection, pclError);
}

CNADataAccessBase* CNAContext::pclFindDataAccess(INAContext* piContext) {
  if (piContext == nullptr) return nullptr;
  CNADriverLockFrame clFrame;
  void* pValue = nullptr;
  if (!m_clDataAccesses.bGetElement(m_clDataAccesses.pKeyOf(piContext->dwGetDataID()), &pValue,
                                    nullptr))
    return nullptr;
  auto* pclAccess = static_cast<CNADataAccessBase*>(pValue);
  // This is the caller's own reference, and the caller must release it; the table keeps its own.
  pclAccess->AddRef();
  return pclAccess;
}

CNADataAccessBase* CNAContext::pclGetDataAccess(INAContext* piContext,
                                                CNAConnectionDescription* pclConnection,
                                                INADataSourceDescription* piSource,
                                                int* pbCreated) {
  if (pbCreated != nullptr) *pbCreated = 0;
  if (piContext == nullptr) return nullptr;
  CNADriverLockFrame clFrame;
  // A found data access already carries the caller's reference. The nested frame taken inside
  // pclFindDataAccess only counts on the lock this thread already holds.
  if (CNADataAccessBase* pclFound = pclFindDataAccess(piContext)) return pclFound;
  CNADataAccessBase* pclNew = nullptr;
  try {
    pclNew = _pclAllocDataAccess(piSource, pclConnection, m_pclError);
  } catch (const std::bad_alloc&) {
    pclNew = nullptr;
  }
  // An allocation that throws bad_alloc and one that answers null both end as the same
  // out-of-memory error.
  if (pclNew == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  // This is the caller's reference; __AddDataAccess takes the table's. If adding fails, for
  // example because the identifier is already taken, this reference is dropped again and the
  // failure is reported as lack of memory.
  pclNew->AddRef();
  if (!_AddDataAccess(piContext, pclNew)) {
    pclNew->nRelease();
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  if (pbCreated != nullptr) *pbCreated = 1;
  return pclNew;
}

int CNAContext::_AddDataAccess(INAContext* piContext, CNADataAccessBase* pclAccess) {
  if (piContext == nullptr) return 0;
  return __AddDataAccess(piContext->dwGetDataID(), pclAccess);
}

int CNAContext::__AddDataAccess(unsigned int dwDataID, CNADataAccessBase* pclAccess) {
  if (pclAccess == nullptr) return 0;
  void* pKey = m_clDataAccesses.pKeyOf(dwDataID);
  // One data access per file object: a second one under a taken identifier
  // would shadow the first and leak it.
  if (m_clDataAccesses.bGetElement(pKey, nullptr, nullptr)) return 0;
  if (!m_clDataAccesses.bAddElement(pKey, pclAccess)) return 0;
  pclAccess->AddRef();
  pclAccess->SetContext(this);
  return 1;
}

int CNAContext::RemoveDataAccess(INAContext* piContext, CNADataAccessBase* pclAccess) {
  if (piContext == nullptr || pclAccess == nullptr) return 0;
  CNADriverLockFrame clFrame;
  void* pKey = m_clDataAccesses.pKeyOf(piContext->dwGetDataID());
  void* pValue = nullptr;
  // Only the very object stored under this file object's identifier is removed. A different
  // pointer under that key leaves the table unchanged and answers 0.
  if (!m_clDataAccesses.bGetElement(pKey, &pValue, nullptr) || pValue != pclAccess) return 0;
  m_clDataAccesses.bDeleteElement(pKey, &pValue, nullptr);
  g_NextEpoch();
  pclAccess->SetContext(nullptr);
  pclAccess->nRelease();
  return 1;
}

void CNAContext::CloseAllDataAccess() {
  CNADriverLockFrame clFrame;
  g_NextEpoch();
  unsigned int nPos = 0;
  void* pValue = nullptr;
  void* pKey = nullptr;
  while (m_clDataAccesses.bParseTable(&nPos, 1, &pValue, &pKey)) {
    auto* pclAccess = static_cast<CNADataAccessBase*>(pValue);
    // Each data access is closed if open, then detached so that it no longer points to this
    // context, and then the table's reference is dropped.
    if (pclAccess->bIsOpened()) pclAccess->bHFerme();
    pclAccess->SetContext(nullptr);
    pclAccess->nRelease();
  }
}

CNADataAccessBase* CNAContext::_pclFindByName(CNAConnectionDescription* pclConnection,
                                              const wchar_t* pszName, bool bAlias) {
  if (pszName == nullptr) return nullptr;
  CNADriverLockFrame clFrame;
  unsigned int nPos = 0;
  void* pValue = nullptr;
  void* pKey = nullptr;
  while (m_clDataAccesses.bParseTable(&nPos, 0, &pValue, &pKey)) {
    auto* pclAccess = static_cast<CNADataAccessBase*>(pValue);
    // Only data accesses of the given connection count; the match is by pointer, so a null
    // connection matches only data accesses that have none.
    if (pclAccess->pclGetConnection() != pclConnection) continue;
    const wchar_t* pszOwn = bAlias ? pclAccess->pszGetAliasName() : pclAccess->pszGetDBTableName();
    if (SameName(pszOwn, pszName)) {
      // The parse is ended before the early return, and the match gets a reference for the caller.
      // With no match, nullptr comes back.
      m_clDataAccesses.StopParsing();
      pclAccess->AddRef();
      return pclAccess;
    }
  }
  return nullptr;
}

CNADataAccessBase* CNAContext::pclFindDataAccessByAliasName(
    CNAConnectionDescription* pclConnection, const wchar_t* pszName) {
  return _pclFindByName(pclConnection, pszName, true);
}

CNADataAccessBase* CNAContext::pclFindDataAccessByDBTableName(
    CNAConnectionDescription* pclConnection, const wchar_t* pszName) {
  return _pclFindByName(pclConnection, pszName, false);
}

int CNAContext::bHMode(const wchar_t* pszName, _eNA_HMODE eMode) {
  CNADriverLockFrame clFrame;
  int bResult = 1;
  if (pszName != nullptr) {
    unsigned int nPos = 0;
    void* pValue = nullptr;
    void* pKey = nullptr;
    while (m_clDataAccesses.bParseTable(&nPos, 0, &pValue, &pKey)) {
      auto* pclAccess = static_cast<CNADataAccessBase*>(pValue);
      // The data access stays held while it works: its mode change may end
      // in a release of the context's reference.
      CInterfRef<CNADataAccessBase> clHold(pclAccess);
      // bResult becomes 0 once any matching data access answers 0. With no match or a null name it
      // stays 1, and the default mode below is set in every case.
      if (SameName(pclAccess->pszGetLogicalName(), pszName)) bResult &= pclAccess->bHMode(eMode);
    }
  }
  m_eDefaultMode = eMode;
  return bResult;
}

void CNAContext::SetNextLogicalName(const wchar_t* pszName) {
  CNADriverLockFrame clFrame;
  // A null name is stored as an empty one.
  m_csNextLogicalName = pszName != nullptr ? pszName : L"";
}
