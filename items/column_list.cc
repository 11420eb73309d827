// CColumnList: the column-name list of a SELECT, an INSERT or an index.
#include "items/column_list.h"

#include <cstring>
#include <cwchar>

#include "core/xmalloc.h"
#include "items/column.h"
#include "items/record.h"
#include "items/statement_interface.h"

// Frees the text buffer. Copying is deleted, so only one list ever owns a given buffer.
CColumnList::~CColumnList() { XMALLOC_Del_(m_pszText); }

void CColumnList::Empty() {
  m_nLength = 0;
  m_nColumnCount = 0;
  // The buffer and its capacity are kept for reuse. The terminator is written only when a buffer
  // exists; without one, pszGetText already gives "".
  if (m_pszText != nullptr) m_pszText[0] = L'\0';
}

int CColumnList::_bReserve(long long nNeeded) {
  // The terminator needs one more character; capacities are whole growth
  // steps, the next multiple that exceeds the needed length.
  if (nNeeded < m_nCapacity) return 1;
  const long long nStep = kGrowthStep;
  // Example with a step of 1024: nNeeded 1023 gives 1024, which leaves index 1023 for the
  // terminator. nNeeded 1024 gives 2048. nNeeded 0 still gives 1024.
  const long long nCapacity = (nNeeded / nStep + 1) * nStep;
  const long long nBytes = nCapacity * static_cast<long long>(sizeof(wchar_t));
  // The capacity must fit an int and the byte count must fit the unsigned int that
  // XMALLOC_pResize_ takes. Past either bound the call answers 0 and the buffer stays as it was.
  if (nCapacity > 0x7FFFFFFFLL || nBytes > 0xFFFFFFFFLL) return 0;
  void* p = XMALLOC_pResize_(m_pszText, static_cast<unsigned int>(nBytes));
  if (p == nullptr) return 0;
  m_pszText = static_cast<wchar_t*>(p);
  // A first allocation holds no text yet, so it is made "" before anything reads it.
  if (m_nCapacity == 0) m_pszText[0] = L'\0';
  m_nCapacity = static_cast<int>(nCapacity);
  return 1;
}

int CColumnList::_bAppend(const wchar_t* psz, int n) {
  // No bounds check is done here: the callers reserve m_nLength + n + 1 characters through
  // _bReserve beforehand.
  std::memcpy(m_pszText + m_nLength, psz, static_cast<size_t>(n) * sizeof(wchar_t));
  m_nLength += n;
  m_pszText[m_nLength] = L'\0';
  return 1;
}

int CColumnList::AddColumn(const wchar_t* pszName) {
  const bool bComma = m_nColumnCount > 0;
  const size_t nName = pszName != nullptr ? std::wcslen(pszName) : 0;
  const long long nNeeded =
      static_cast<long long>(m_nLength) + (bComma ? 1 : 0) + static_cast<long long>(nName);
  // Stops m_nLength from going past what an int holds; the list is left unchanged.
  if (nNeeded > 0x7FFFFFFELL) return 0;
  // Reserve even for an empty first name, so that the text exists.
  if (!_bReserve(nNeeded)) return 0;
  if (bComma) _bAppend(L",", 1);
  if (nName > 0) _bAppend(pszName, static_cast<int>(nName));
  // The count grows for a null or empty name too, so it can exceed the number of names visible in
  // the text.
  ++m_nColumnCount;
  return 1;
}

int CColumnList::BuildColumnList(CNAStatementBase* pclStatement, int bWithIdAuto) {
  const unsigned int nFlags = pclStatement->nGetBindDefineFlag();
  const CNARecord* pclRecord = pclStatement->pclGetRecordNoRef();
  // A statement without a record adds nothing and still answers 1.
  if (pclRecord == nullptr) return 1;
  const int n = pclRecord->nGetColumnNbr();
  for (int i = 0; i < n; ++i) {
    CNAColumn* pclColumn = pclRecord->pclGetColumnNoRef(i);
    if (!pclColumn->bMustDefine(nFlags)) continue;
    if (!bWithIdAuto && pclColumn->bIsIdAuto()) continue;
    // The first failure ends the walk; the names already appended stay in the list.
    if (!AddColumn(pclColumn->pszGetFormatedName())) return 0;
  }
  return 1;
}
