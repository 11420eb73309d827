// The browse's SELECT as a value: its parts and the one writer of its text
// (see sqlbuilder/browse_select.h).
#include "sqlbuilder/browse_select.h"

#include <new>

#include "driver/connection_description.h"
#include "items/column.h"
#include "items/item_types.h"
#include "kq230/sql_parser_interface.h"
#include "sqlbuilder/parameter.h"

namespace {

// The code page of a connection that speaks utf8mb4.
constexpr int kCodePageUTF8 = 65001;

// The last version given to a value (used under the driver lock, as the
// values are).
unsigned long long g_llLastBrowseSelectVersion = 0;

}  // namespace

void CNABrowseSelect::_NewVersion() { m_llVersion = ++g_llLastBrowseSelectVersion; }

void CNABrowseSelect::Clear() {
  m_refHead.Reset();
  m_refCondition.Reset();
  m_tabOrder.clear();
  m_bOrderGoesOn = 0;
  m_bKeysetOrder = 0;
  m_strEnd.clear();
  m_llRowLimit = -1;
  m_llRowOffset = -1;
  m_eKeyset = KEYSET_NONE;
  m_tabAnchor.clear();
  m_bRaw = 0;
  _NewVersion();
}

void CNABrowseSelect::SetCondition(CNACommand* pclCondition) {
  m_refCondition.Reset(pclCondition != nullptr && !pclCondition->bIsEmpty() ? pclCondition
                                                                              : nullptr);
  _NewVersion();
}

int CNABrowseSelect::bAddOrderItem(CNAColumn* pclColumn, const wchar_t* pszText, int bAscending) {
  _NewVersion();
  try {
    stOrderItem item;
    item.pclColumn = pclColumn;
    item.strText = pszText != nullptr ? pszText : L"";
    item.bAscending = bAscending ? 1 : 0;
    m_tabOrder.push_back(std::move(item));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int CNABrowseSelect::bSetEnd(const wchar_t* pszEnd) {
  _NewVersion();
  try {
    m_strEnd = pszEnd != nullptr ? pszEnd : L"";
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int CNABrowseSelect::bSetKeyset(eKEYSET eRelation, const CAny* aValues, const stRawKeys* pRaw) {
  m_eKeyset = KEYSET_NONE;
  m_tabAnchor.clear();
  m_bRaw = 0;
  if (eRelation == KEYSET_NONE) return 1;
  const int nItems = nGetOrderItemNbr();
  if (nItems > kMaxKeyItems || aValues == nullptr) return 0;
  try {
    m_tabAnchor.assign(aValues, aValues + nItems);
    if (pRaw != nullptr) {
      for (int i = 0; i < nItems; ++i) {
        m_stRaw.aCells[i] = pRaw->aCells[i];
        m_stRaw.abNull[i] = pRaw->abNull[i];
      }
      m_bRaw = 1;
    }
  } catch (const std::bad_alloc&) {
    m_tabAnchor.clear();
    return 0;
  }
  m_eKeyset = eRelation;
  return 1;
}

// ---------------------------------------------------------------------------
// Writers

CNABrowseSelect::stWindow CNABrowseSelect::_stKeptWindow() const {
  stWindow stWin;
  stWin.eRelation = m_eKeyset;
  // An anchor kept before order items were added or dropped is no anchor
  // of this order: the condition is then refused.
  stWin.aAnchor = !m_tabAnchor.empty() && m_tabAnchor.size() == m_tabOrder.size()
                      ? m_tabAnchor.data()
                      : nullptr;
  stWin.pRaw = m_bRaw ? &m_stRaw : nullptr;
  stWin.llRowLimit = m_llRowLimit;
  stWin.llRowOffset = m_llRowOffset;
  return stWin;
}

int CNABrowseSelect::bWrite(CNACommand* pclOut) const {
  return bWriteWindow(pclOut, _stKeptWindow());
}

int CNABrowseSelect::bWriteWindow(CNACommand* pclOut, const stWindow& stWin) const {
  if (!_bWriteHeadAndWhere(pclOut, stWin) || !_bWriteOrderAndEnd(pclOut, stWin)) return 0;
  pclOut->SetRowLimit(stWin.llRowLimit);
  pclOut->SetRowOffset(stWin.llRowOffset);
  return 1;
}

int CNABrowseSelect::bWriteHeadAndWhere(CNACommand* pclOut) const {
  return _bWriteHeadAndWhere(pclOut, _stKeptWindow());
}

int CNABrowseSelect::bWriteOrderAndEnd(CNACommand* pclOut) const {
  return _bWriteOrderAndEnd(pclOut, _stKeptWindow());
}

int CNABrowseSelect::bWriteKeysetCondition(CNACommand* pclOut) const {
  return _bWriteKeysetCondition(pclOut, _stKeptWindow());
}

int CNABrowseSelect::_bWriteHeadAndWhere(CNACommand* pclOut, const stWindow& stWin) const {
  if (pclOut == nullptr) return 0;
  // The fragments' parameters are cloned: shared, they would move to their
  // place in this text and put their values in the wrong places of the next
  // window's.
  if (m_refHead.pGet() != nullptr && !pclOut->bAdd(m_refHead.pGet(), CNACommand::NA_ADD_CLONE))
    return 0;
  CNACommand* pclCondition = m_refCondition.pGet();
  const bool bKeyset = stWin.eRelation != KEYSET_NONE;
  if (pclCondition != nullptr) {
    // The browse's own condition stays whole in parentheses beside the
    // keys': its OR must not bind with theirs.
    if (!pclOut->bComplete(bKeyset ? L" WHERE (" : L" WHERE ") ||
        !pclOut->bAdd(pclCondition, CNACommand::NA_ADD_CLONE) ||
        !pclOut->bCopyColumnValuesNullSelected(pclCondition->pclGetNullValueExcludedNoRef()))
      return 0;
    if (bKeyset && !pclOut->bComplete(L") AND (")) return 0;
  } else if (bKeyset && !pclOut->bComplete(L" WHERE (")) {
    return 0;
  }
  if (bKeyset && (!_bWriteKeysetCondition(pclOut, stWin) || !pclOut->bComplete(L")"))) return 0;
  return 1;
}

int CNABrowseSelect::_bWriteOrderAndEnd(CNACommand* pclOut, const stWindow& stWin) const {
  if (pclOut == nullptr) return 0;
  // A window before its anchor reads its rows nearest first.
  const bool bTurned = stWin.eRelation == KEYSET_BEFORE;
  for (size_t i = 0; i < m_tabOrder.size(); ++i) {
    const stOrderItem& item = m_tabOrder[i];
    const wchar_t* pszBefore = i > 0 || m_bOrderGoesOn ? L"," : L"\r\nORDER BY ";
    const int bAscending = bTurned ? !item.bAscending : item.bAscending;
    if (!pclOut->bComplete(pszBefore) || !pclOut->bComplete(item.strText.c_str()) ||
        (!bAscending && !pclOut->bComplete(L" DESC")))
      return 0;
  }
  if (!m_strEnd.empty() && !pclOut->bComplete(m_strEnd.c_str())) return 0;
  return 1;
}

int CNABrowseSelect::_bWriteKeysetCondition(CNACommand* pclOut, const stWindow& stWin) const {
  if (stWin.eRelation == KEYSET_NONE) return 1;
  const int nItems = nGetOrderItemNbr();
  if (stWin.aAnchor == nullptr || nItems > kMaxKeyItems) return 0;
  const int bAfter = stWin.eRelation != KEYSET_BEFORE;
  int nTerms = 0;
  for (int i = 0; i < nItems; ++i) {
    // Whether this term can hold at all (nothing is after NULL descending).
    const bool bGreater = bAfter == m_tabOrder[static_cast<size_t>(i)].bAscending;
    if (_bAnchorIsNull(stWin, i) && !bGreater) continue;
    if (nTerms > 0 && !pclOut->bComplete(L" OR ")) return 0;
    if (!pclOut->bComplete(L"(")) return 0;
    for (int j = 0; j < i; ++j) {
      if (!_bWriteEquality(pclOut, stWin, j) || !pclOut->bComplete(L" AND ")) return 0;
    }
    int bWritten = 0;
    if (!_bWriteComparison(pclOut, stWin, i, bAfter, &bWritten)) return 0;
    if (!pclOut->bComplete(L")")) return 0;
    ++nTerms;
  }
  if (stWin.eRelation == KEYSET_FROM) {
    // The row itself.
    if (nTerms > 0 && !pclOut->bComplete(L" OR ")) return 0;
    if (!pclOut->bComplete(L"(")) return 0;
    for (int j = 0; j < nItems; ++j) {
      if (j > 0 && !pclOut->bComplete(L" AND ")) return 0;
      if (!_bWriteEquality(pclOut, stWin, j)) return 0;
    }
    if (!pclOut->bComplete(L")")) return 0;
    ++nTerms;
  }
  // No row can lie there: a condition that holds for none.
  if (nTerms == 0) return pclOut->bComplete(L"1=0");
  return 1;
}

int CNABrowseSelect::_bWriteComparison(CNACommand* pclOut, const stWindow& stWin, int i,
                                       int bAfter, int* pbWritten) const {
  // "After" in a descending order is "smaller": NULL sorts first ascending
  // and last descending in MariaDB.
  const stOrderItem& item = m_tabOrder[static_cast<size_t>(i)];
  const wchar_t* pszColumn = item.pclColumn->pszGetFormatedName();
  const bool bGreater = bAfter == item.bAscending;
  const bool bNullable = item.pclColumn->bIsNullableOnDataBase() != 0;
  *pbWritten = 1;
  if (_bAnchorIsNull(stWin, i)) {
    // Nothing sorts before NULL ascending, nor after it descending.
    if (!bGreater) {
      *pbWritten = 0;
      return 1;
    }
    // On a NOT NULL column every row follows; no NULL test is written there
    // (see _bWriteEquality).
    if (!bNullable) return pclOut->bComplete(L"1=1");
    return pclOut->bComplete(pszColumn) && pclOut->bComplete(L" IS NOT NULL");
  }
  if (bGreater || !bNullable) {
    return pclOut->bComplete(pszColumn) && pclOut->bComplete(bGreater ? L">" : L"<") &&
           _bWriteValue(pclOut, stWin, i, bGreater ? OPEXP_SUPERIEUR : OPEXP_INFERIEUR);
  }
  // Smaller, on a column that holds NULL: its NULL rows sort before too.
  return pclOut->bComplete(L"(") && pclOut->bComplete(pszColumn) && pclOut->bComplete(L"<") &&
         _bWriteValue(pclOut, stWin, i, OPEXP_INFERIEUR) && pclOut->bComplete(L" OR ") &&
         pclOut->bComplete(pszColumn) && pclOut->bComplete(L" IS NULL)");
}

int CNABrowseSelect::_bWriteEquality(CNACommand* pclOut, const stWindow& stWin, int i) const {
  CNAColumn* pclColumn = m_tabOrder[static_cast<size_t>(i)].pclColumn;
  const wchar_t* pszColumn = pclColumn->pszGetFormatedName();
  if (_bAnchorIsNull(stWin, i)) {
    // MariaDB reads "IS NULL" on a NOT NULL date or date-time column as a
    // test for the zero date: such a column has no NULL row to match.
    if (!pclColumn->bIsNullableOnDataBase()) return pclOut->bComplete(L"1=0");
    return pclOut->bComplete(pszColumn) && pclOut->bComplete(L" IS NULL");
  }
  return pclOut->bComplete(pszColumn) && pclOut->bComplete(L"=") &&
         _bWriteValue(pclOut, stWin, i, OPEXP_EGAL);
}

int CNABrowseSelect::_bAnchorIsNull(const stWindow& stWin, int i) {
  if (stWin.pRaw != nullptr) return stWin.pRaw->abNull[i] != 0;
  return stWin.aAnchor[i].bIsNull();
}

int CNABrowseSelect::_bWriteValue(CNACommand* pclOut, const stWindow& stWin, int i,
                                  int nOperator) const {
  CNAColumn* pclColumn = m_tabOrder[static_cast<size_t>(i)].pclColumn;
  const CAny& clValue = stWin.aAnchor[i];
  CNAConnectionDescription* pclConnection = pclOut->pclGetCnx();
  const stRawKeys* pRaw = stWin.pRaw;
  const bool bUtf8 =
      pclConnection != nullptr && pclConnection->nGetConnectionCodePage() == kCodePageUTF8;
  // A cell the record could not take (NULL there, not on the server: the
  // table changed under the description) and a text the record can hold
  // cut (ended at its first NUL, or short of characters beyond U+FFFF)
  // are written from the server's own bytes: an anchor written from the
  // record would start the browse again from its first row, or skip or
  // repeat the rows that share the text's first part (a window after the
  // last of them reads them again, for ever).
  const bool bFromRaw =
      pRaw != nullptr && !pRaw->abNull[i] &&
      (clValue.bIsNull() ||
       (bUtf8 && bIsTextAW(pclColumn->eNAGetItemType()) &&
        s_bTextReadsCut(reinterpret_cast<const unsigned char*>(pRaw->aCells[i].data()),
                        pRaw->aCells[i].size())));
  if (bFromRaw) {
    // Hexadecimal digits read alike in every sql_mode; with the connection's
    // character set named, the text compares in the column's collation.
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    const std::string& strCell = pRaw->aCells[i];
    std::wstring strLiteral;
    try {
      strLiteral.reserve(strCell.size() * 2 + 16);
      strLiteral = bUtf8 ? L"_utf8mb4 X'" : L"X'";
      for (unsigned char c : strCell) {
        strLiteral += kHex[c >> 4];
        strLiteral += kHex[c & 15];
      }
      strLiteral += L"'";
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return pclOut->bComplete(strLiteral.c_str());
  }
  return pclOut->bAddParameter(&clValue, static_cast<eOPEXPRESSION>(nOperator), 0, pclColumn, 0,
                               CNAParameter::NA_PARAM_IN);
}
