// The texts of the data access's writes: the write layout (the pieces of
// the record's texts, made once per record and connection), the names and
// literals of a text, the condition that finds a row, and the shapes of an
// UPDATE's and a DELETE's texts kept from one write to the next
// (tables/na_write_text.h). The writes themselves are in
// na_data_access_write.cc.

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "items/column.h"
#include "items/item_description.h"
#include "items/record.h"
#include "kq230/connection_description_interface.h"
#include "sqlbuilder/command.h"
#include "statements/record_buffer.h"
#include "statements/record_id.h"
#include "tables/na_data_access.h"
#include "values/any.h"

namespace {

// Debug sites (file CNADataAccess::kErrorFile): the numbers the writes
// give the same failures (na_data_access_write.cc).
constexpr int kSiteTextNotOpened = 201;
constexpr int kSiteTextNoCondition = 205;
constexpr int kSiteTextOutsideCodePage = 211;


}  // namespace

// ---------------------------------------------------------------------------
// The write layout and the pieces of a text

int CNADataAccess::_bMakeWriteLayout() {
  if (m_clWriteText.bIsFor(m_pclRecord, m_pclConnection)) return 1;
  m_clWriteText.Forget();
  if (m_pclConnection == nullptr || m_pclRecord == nullptr)
    return _nRaiseNotOpened(kSiteTextNotOpened, nullptr);
  CNAWriteText::stLayout& stLayout = m_clWriteText.Layout();
  int bOk = 1;
  try {
    bOk = CNAWriteText::s_bMakePiece(m_pclConnection, m_csDBTableName.pszGet(), &stLayout.table);
    const int nColumns = m_pclRecord->nGetColumnNbr();
    stLayout.columns.resize(static_cast<size_t>(nColumns > 0 ? nColumns : 0));
    stLayout.facts.resize(static_cast<size_t>(nColumns > 0 ? nColumns : 0));
    stLayout.bServerComputes = _bServerComputesColumns();
    stLayout.bReturning = _bAddClauseReturning() != 0;
    CNAZBRecordBase* pclBuffer = m_pclRecord->pclGetNAZBRecord();
    const unsigned char* pbyStart = pclBuffer != nullptr ? pclBuffer->pbyGetBuffer() : nullptr;
    if (pbyStart != nullptr) {
      stLayout.nBufferLength = pclBuffer->nGetBufferLength();
      stLayout.nFlagFieldSize = pclBuffer->nGetFlagFieldSize();
    }
    for (int i = 0; i < nColumns && bOk; ++i) {
      CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
      if (pclColumn == nullptr || pclColumn->bIsComposedKey()) continue;
      CNAWriteText::stColumnFacts& stFacts = stLayout.facts[static_cast<size_t>(i)];
      stFacts.bWritable = s_bWritableColumn(pclColumn) != 0;
      stFacts.bAutoId = pclColumn->bIsAutoIncrementOnDataBase() != 0;
      stFacts.bNamesRow = _bNamesTheRow(pclColumn) != 0;
      stFacts.bMemo = pclColumn->bIsMemo() != 0;
      if (stFacts.bMemo) stLayout.bMemos = true;
      INAItemDescription* piItem = pclColumn->piGetItemNoRef();
      const unsigned char* pbySlot =
          pbyStart != nullptr && piItem != nullptr && !stFacts.bMemo
              ? pclBuffer->pbyGetItemValue(piItem, -1)
              : nullptr;
      const long long llSize = pbySlot != nullptr ? piItem->nGetTotalSize() : 0;
      if (pbySlot != nullptr && llSize > 0 && pbySlot >= pbyStart &&
          (pbySlot - pbyStart) + llSize <= stLayout.nBufferLength) {
        stFacts.nSlotOffset = static_cast<int>(pbySlot - pbyStart);
        stFacts.nSlotSize = static_cast<int>(llSize);
        // The mark bItemValueDefined reads, and the literal's form.
        if (pclBuffer->pbyGetNullValuesFlags() != nullptr &&
            !CNAZBRecordBase::s_bDefinedBit(piItem->nGetPhysicalIndice(), stLayout.nFlagFieldSize,
                                            &stFacts.nFlagByte, &stFacts.byFlagMask))
          stFacts.nFlagByte = -1;
        stFacts.form = CNAWriteText::s_stSlotForm(pclColumn, m_pclConnection);
      }
      CNAItemDescription* pclImported = pclColumn->piGetImportedItemDescNoRef();
      const CAny* pDefault =
          pclImported != nullptr ? pclImported->pclGetDefaultValue(0) : nullptr;
      stFacts.bDefault =
          (pclImported != nullptr && pclImported->bServerDefault()) ||
          (pDefault != nullptr && (pDefault->nGetTypeCode() == 0 || !pDefault->bIsNull()));
      bOk = CNAWriteText::s_bMakePiece(m_pclConnection, pclColumn->pszGetFormatedName(),
                                       &stLayout.columns[static_cast<size_t>(i)]);
    }
    const int nIdItems = m_clRecordIdLayout.nGetItemCount();
    stLayout.idColumns.assign(static_cast<size_t>(nIdItems > 0 ? nIdItems : 0), -1);
    for (int k = 0; k < nIdItems; ++k) {
      CNAColumn* pclId = m_clRecordIdLayout.pclGetColumnNoRef(k);
      if (pclId == nullptr || pclId->bIsComposedKey()) continue;
      for (int i = 0; i < nColumns; ++i)
        if (m_pclRecord->pclGetColumnNoRef(i) == pclId) {
          stLayout.idColumns[static_cast<size_t>(k)] = i;
          break;
        }
    }
  } catch (const std::bad_alloc&) {
    bOk = 0;
  }
  if (!bOk) {
    m_clWriteText.Forget();
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  stLayout.pclRecord = m_pclRecord;
  stLayout.pclConnection = m_pclConnection;
  return 1;
}

int CNADataAccess::_bTextPiece(const CNAWriteText::stPiece& piece) {
  unsigned int nRefused = 0;
  if (m_clWriteText.bPiece(piece, &nRefused)) return 1;
  // Sent with "?" in the character's place, it would be another statement.
  CNACommand::s_RaiseTextOutsideCodePage(m_pclError, m_pclConnection, nRefused,
                                         kSiteTextOutsideCodePage);
  return 0;
}

int CNADataAccess::_bTextColumnName(CNAColumn* pclColumn) {
  const CNAWriteText::stLayout& stLayout = m_clWriteText.Layout();
  const int nColumns = static_cast<int>(stLayout.columns.size());
  for (int i = 0; i < nColumns; ++i)
    if (m_pclRecord->pclGetColumnNoRef(i) == pclColumn && !pclColumn->bIsComposedKey())
      return _bTextPiece(stLayout.columns[static_cast<size_t>(i)]);
  // A column outside the record's list: its name made for this text.
  CNAWriteText::stPiece piece;
  try {
    if (!CNAWriteText::s_bMakePiece(m_pclConnection, pclColumn->pszGetFormatedName(), &piece))
      throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return _bTextPiece(piece);
}

int CNADataAccess::_bTextColumnValue(CNAColumn* pclColumn, int nColumn) {
  // A plain item's value is written from its slot (a memo's is no slot's).
  const CNAZBRecordBase* pclCurrent = m_pclRecord->pclGetNAZBRecord();
  const CNAWriteText::stColumnFacts& stFacts =
      m_clWriteText.Layout().facts[static_cast<size_t>(nColumn)];
  if (!stFacts.bMemo && pclCurrent != nullptr)
    return m_clWriteText.bSlotLiteral(m_pclError, pclColumn, stFacts, pclCurrent);
  if (!pclColumn->bIsMemo() && !pclColumn->bDefinedInCurrent()) {
    m_clWriteText.Ascii("NULL");
    return 1;
  }
  CAny clValue;
  // A memo attached from a file is read here (its failure stops the write).
  if (!pclColumn->bGetCurrentValue(&clValue, 0)) return 0;
  if (clValue.bIsNull()) {
    m_clWriteText.Ascii("NULL");
    return 1;
  }
  return m_clWriteText.bLiteral(m_pclError, pclColumn, &clValue);
}

int CNADataAccess::_bTextRowCondition(const _stRowCondition& stCondition, int nSite) {
  if (stCondition.pclNumberKey != nullptr) {
    if (!_bTextColumnName(stCondition.pclNumberKey)) return 0;
    m_clWriteText.Ascii("=");
    return m_clWriteText.bIntegerLiteral(m_pclError, stCondition.pclNumberKey,
                                         stCondition.llNumber);
  }
  const CNAZBRecordBase* pclBuffer = stCondition.pclBuffer;
  const int nItems = m_clRecordIdLayout.nGetItemCount();
  if (nItems <= 0 || pclBuffer == nullptr) return _nRaise(nSite, kNAErrNotOffered, nullptr);
  const CNAWriteText::stLayout& stLayout = m_clWriteText.Layout();
  for (int i = 0; i < nItems; ++i) {
    CNAColumn* pclColumn = m_clRecordIdLayout.pclGetColumnNoRef(i);
    if (i > 0) m_clWriteText.Ascii(" AND ");
    // An item that is one of the record's columns: its name, mark and slot
    // as the layout holds them, its literal's form decided once.
    const int nColumn = static_cast<size_t>(i) < stLayout.idColumns.size()
                            ? stLayout.idColumns[static_cast<size_t>(i)]
                            : -1;
    const CNAWriteText::stColumnFacts* pstFacts = nullptr;
    if (nColumn >= 0 && m_pclRecord->pclGetColumnNoRef(nColumn) == pclColumn &&
        static_cast<size_t>(nColumn) < stLayout.facts.size())
      pstFacts = &stLayout.facts[static_cast<size_t>(nColumn)];
    bool bDefined = false;
    if (pstFacts == nullptr ||
        m_clWriteText.pbyLayoutSlot(*pstFacts, pclBuffer, &bDefined) == nullptr)
      bDefined = pclBuffer->bItemValueDefined(pclColumn->piGetItemNoRef()) != 0;
    // The term the reads of one row write too (CNARecordIdLayout): a value
    // held inexactly is met over every value it stands for.
    for (const CNARecordIdLayout::stTermPiece* p = m_clRecordIdLayout.pGetTermPieces(i, bDefined);
         p->eKind != CNARecordIdLayout::TERM_END; ++p) {
      int bOk = 1;
      switch (p->eKind) {
        case CNARecordIdLayout::TERM_NAME:
          bOk = pstFacts != nullptr ? _bTextPiece(stLayout.columns[static_cast<size_t>(nColumn)])
                                    : _bTextColumnName(pclColumn);
          break;
        case CNARecordIdLayout::TERM_VALUE:
          bOk = pstFacts != nullptr
                    ? m_clWriteText.bSlotLiteral(m_pclError, pclColumn, *pstFacts, pclBuffer)
                    : m_clWriteText.bSlotLiteral(m_pclError, pclColumn, pclBuffer);
          break;
        default:
          m_clWriteText.Ascii(p->pszText);
          break;
      }
      if (!bOk) return 0;
    }
  }
  return 1;
}

int CNADataAccess::_bTextAlikeGuard(const _stRowCondition& stCondition) {
  // Rows alike but for the sub-millisecond or seventh digits of a column
  // the record holds inexactly, or but for their memos or the bytes of
  // texts their collation takes alike, all meet the
  // condition: the write goes on
  // only when those that do are one row, or copies of one row (LIMIT 1
  // then takes any of them), and finds no row otherwise. The same table in
  // the sub-query: MariaDB reads it whole before writing.
  const CNAZBRecordBase* pclBuffer = stCondition.pclBuffer;
  const int nItems = m_clRecordIdLayout.nGetItemCount();
  int nCounted = 0;
  for (int i = 0; i < nItems; ++i) {
    if (m_clRecordIdLayout.eGetInexact(i) == CNARecordIdLayout::INEXACT_NONE) continue;
    CNAColumn* pclColumn = m_clRecordIdLayout.pclGetColumnNoRef(i);
    // A NULL is met by IS NULL alone, exactly; COUNT(DISTINCT) would skip
    // every row for it.
    if (!pclBuffer->bItemValueDefined(pclColumn->piGetItemNoRef())) continue;
    m_clWriteText.Ascii(nCounted++ == 0 ? " AND (SELECT COUNT(DISTINCT " : ",");
    if (!_bTextColumnName(pclColumn)) return 0;
  }
  if (nCounted > 0) {
    m_clWriteText.Ascii(") FROM ");
    if (!_bTextPiece(m_clWriteText.Layout().table)) return 0;
    m_clWriteText.Ascii(" WHERE (");
    if (!_bTextRowCondition(stCondition, kSiteTextNoCondition)) return 0;
    m_clWriteText.Ascii("))=1");
  }
  // The memos are no part of the condition, and the texts are met by their
  // collation: the write goes on only when each is one value, byte for
  // byte, among the rows it meets (a memo's value would be a literal as long
  // as the memo, and a text's compare goes by its collation).
  const int nGuarded = m_clRecordIdLayout.nGetBytesGuardCount();
  if (nGuarded == 0) return 1;
  m_clWriteText.Ascii(" AND (SELECT ");
  for (int k = 0; k < nGuarded; ++k) {
    if (k > 0) m_clWriteText.Ascii(" AND ");
    for (const CNARecordIdLayout::stTermPiece* p = CNARecordIdLayout::s_pBytesGuardPieces();
         p->eKind != CNARecordIdLayout::TERM_END; ++p) {
      if (p->eKind == CNARecordIdLayout::TERM_NAME) {
        if (!_bTextColumnName(m_clRecordIdLayout.pclGetBytesGuardNoRef(k))) return 0;
      } else {
        m_clWriteText.Ascii(p->pszText);
      }
    }
  }
  m_clWriteText.Ascii(" FROM ");
  if (!_bTextPiece(m_clWriteText.Layout().table)) return 0;
  m_clWriteText.Ascii(" WHERE (");
  if (!_bTextRowCondition(stCondition, kSiteTextNoCondition)) return 0;
  m_clWriteText.Ascii("))");
  return 1;
}

int CNADataAccess::_bMakeReturningList() {
  // The list a command's bAddSelectColumns writes for the record: each
  // column it defines, by its select name, joined by commas.
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  if (refCommand.pGet() == nullptr) return 0;
  const unsigned int nDefineMode = static_cast<unsigned int>(refCommand.pGet()->nGetDefineMode());
  CNAWriteText::stLayout& stLayout = m_clWriteText.Layout();
  try {
    std::wstring strList;
    for (int i = 0; i < m_pclRecord->nGetColumnNbr(); ++i) {
      CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
      if (pclColumn == nullptr || !pclColumn->bMustDefine(nDefineMode)) continue;
      const wchar_t* pszName = pclColumn->pszGetFormatedSelectName(1);
      if (pszName == nullptr || pszName[0] == 0) return 0;
      if (!strList.empty()) strList.push_back(L',');
      strList.append(pszName);
    }
    if (!CNAWriteText::s_bMakePiece(m_pclConnection, strList.c_str(), &stLayout.returning))
      throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  stLayout.bReturningMade = true;
  return 1;
}

int CNADataAccess::_bTextRowWhere(const _stRowCondition& stCondition) {
  m_clWriteText.Ascii(" WHERE (");
  if (!_bTextRowCondition(stCondition, kSiteTextNoCondition)) return 0;
  m_clWriteText.Ascii(")");
  if (stCondition.pclNumberKey == nullptr && stCondition.pclBuffer != nullptr &&
      m_clRecordIdLayout.bNeedsAlikeGuard())
    return _bTextAlikeGuard(stCondition);
  return 1;
}

bool CNADataAccess::_bRowConditionShape(const _stRowCondition& stCondition,
                                        std::vector<long long>* pKey, size_t* pnLiterals) {
  if (stCondition.pclNumberKey != nullptr) {
    pKey->push_back(CNAWriteText::kShapeNumberKey);
    pKey->push_back(static_cast<long long>(reinterpret_cast<intptr_t>(stCondition.pclNumberKey)));
    ++*pnLiterals;
    return true;
  }
  const CNAZBRecordBase* pclBuffer = stCondition.pclBuffer;
  const int nItems = m_clRecordIdLayout.nGetItemCount();
  const CNAWriteText::stLayout& stLayout = m_clWriteText.Layout();
  if (nItems <= 0 || pclBuffer == nullptr || stLayout.idColumns.size() < static_cast<size_t>(nItems))
    return false;
  // A condition by the values a record's inexact value stands for, or past
  // memos or texts, with its guard, is written whole every time.
  if (m_clRecordIdLayout.bNeedsAlikeGuard()) return false;
  pKey->push_back(CNAWriteText::kShapeIdItems);
  for (int i = 0; i < nItems; ++i) {
    // Only items that are the record's columns: their names and slots are
    // the layout's (as _bTextRowCondition writes them).
    CNAColumn* pclColumn = m_clRecordIdLayout.pclGetColumnNoRef(i);
    const int nColumn = stLayout.idColumns[static_cast<size_t>(i)];
    if (nColumn < 0 || static_cast<size_t>(nColumn) >= stLayout.facts.size() ||
        m_pclRecord->pclGetColumnNoRef(nColumn) != pclColumn)
      return false;
    bool bDefined = false;
    if (m_clWriteText.pbyLayoutSlot(stLayout.facts[static_cast<size_t>(nColumn)], pclBuffer,
                                    &bDefined) == nullptr)
      bDefined = pclBuffer->bItemValueDefined(pclColumn->piGetItemNoRef()) != 0;
    pKey->push_back(2LL * nColumn + (bDefined ? 1 : 0));
    if (bDefined) ++*pnLiterals;
  }
  return true;
}

int CNADataAccess::_bPutShape(const CNAWriteText::stShape& shape,
                              const CNAZBRecordBase* pclValues,
                              const _stRowCondition& stCondition) {
  CNAWriteText& clText = m_clWriteText;
  const CNAWriteText::stLayout& stLayout = clText.Layout();
  const std::vector<long long>& key = shape.key;
  size_t nRun = 0;
  clText.PutRun(shape.runs[nRun++]);
  // A column's or an item's entry: its record index twice, plus one when
  // its value is a literal (a NULL is in the runs).
  // Each buffer checked once for the layout's shape: a value whose slot
  // the layout placed is then written from it without asking again.
  auto PutSlot = [&](long long llEntry, const CNAZBRecordBase* pclBuffer, bool bPlaced) -> int {
    if ((llEntry & 1) == 0) return 1;
    const auto nColumn = static_cast<size_t>(llEntry >> 1);
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(static_cast<int>(nColumn));
    const CNAWriteText::stColumnFacts& stFacts = stLayout.facts[nColumn];
    if (!(bPlaced && CNAWriteText::s_bPlacedSlot(stFacts)
              ? clText.bPlacedSlotLiteral(m_pclError, pclColumn, stFacts, pclBuffer)
              : clText.bSlotLiteral(m_pclError, pclColumn, stFacts, pclBuffer)))
      return 0;
    clText.PutRun(shape.runs[nRun++]);
    return 1;
  };
  size_t k = 0;
  if (k < key.size() && key[k] >= 0) {
    const bool bPlaced = clText.bLayoutBuffer(pclValues);
    for (; k < key.size() && key[k] >= 0; ++k)
      if (!PutSlot(key[k], pclValues, bPlaced)) return 0;
  }
  ++k;  // the end of the columns
  if (k < key.size() && key[k] == CNAWriteText::kShapeNumberKey) {
    // The key's literal straight from the number where the layout knows
    // the key's form (the one column of the row's identifier).
    const int nKey = stLayout.idColumns.size() == 1 ? stLayout.idColumns[0] : -1;
    const bool bByForm =
        nKey >= 0 && static_cast<size_t>(nKey) < stLayout.facts.size() &&
        m_pclRecord->pclGetColumnNoRef(nKey) == stCondition.pclNumberKey &&
        clText.bFormIntegerLiteral(stLayout.facts[static_cast<size_t>(nKey)].form,
                                   stCondition.llNumber);
    if (!bByForm &&
        !clText.bIntegerLiteral(m_pclError, stCondition.pclNumberKey, stCondition.llNumber))
      return 0;
    clText.PutRun(shape.runs[nRun++]);
    return 1;
  }
  const bool bPlaced = clText.bLayoutBuffer(stCondition.pclBuffer);
  for (++k; k < key.size(); ++k)
    if (!PutSlot(key[k], stCondition.pclBuffer, bPlaced)) return 0;
  return 1;
}
