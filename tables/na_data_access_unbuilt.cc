// The record commands a data access does not offer yet: filters. Each
// answers user error 8.

#include "tables/na_data_access.h"

#include "driver/na_error.h"

int CNADataAccess::bHFiltre(ISQLParserInformation*, wchar_t*) {
  return _nNotBuiltYet(L"CNADataAccess::bHFiltre", 116);
}

int CNADataAccess::bHFiltre(const wchar_t*, const CAny*, int, const CAny*, int, ISQLParserInformation*) {
  return _nNotBuiltYet(L"CNADataAccess::bHFiltre", 117);
}

int CNADataAccess::bHActiveFiltre(const wchar_t*) {
  return _nNotBuiltYet(L"CNADataAccess::bHActiveFiltre", 118);
}

int CNADataAccess::bHDesactiveFiltre(const wchar_t*) {
  return _nNotBuiltYet(L"CNADataAccess::bHDesactiveFiltre", 119);
}

int CNADataAccess::_nNotBuiltYet(const wchar_t* pszOperation, int nSite) {
  _nRaise(nSite, kErrNotOffered, nullptr);
  if (m_pclError != nullptr) {
    CTString csText(pszOperation, L": not built yet", nullptr);
    m_pclError->AddDebugMessageNoFormat(csText.pszGet());
  }
  return 0;
}
