// The record commands a data access does not offer yet: queries, counts
// and reindexing. Each answers user error 8.

#include "tables/na_data_access.h"

#include "driver/na_error.h"

int CNADataAccess::bHReindexe(unsigned int, IGaugeControl*) {
  return _nNotBuiltYet(L"CNADataAccess::bHReindexe", 105);
}

int CNADataAccess::bExecuteQuery(int*, const wchar_t*, ISQLParserInformation*, unsigned int, const INAQueryExecution*) {
  return _nNotBuiltYet(L"CNADataAccess::bExecuteQuery", 123);
}

int CNADataAccess::bHNbEnr(long long*, unsigned int, unsigned int) {
  return _nNotBuiltYet(L"CNADataAccess::bHNbEnr", 124);
}

int CNADataAccess::_nNotBuiltYet(const wchar_t* pszOperation, int nSite) {
  _nRaise(nSite, kErrNotOffered, nullptr);
  if (m_pclError != nullptr) {
    CTString csText(pszOperation, L": not built yet", nullptr);
    m_pclError->AddDebugMessageNoFormat(csText.pszGet());
  }
  return 0;
}
