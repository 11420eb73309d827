// The data access's writes: adds, modifies and deletes of records, the
// values of BLOBs and memos that go with the next add or modify, and the
// emptying of the table.
//
// Every value reaches the server as a literal of the connection (the
// command's parameters, written out by the connection's literal writer) and
// every name as the connection quotes it: nothing of a value is pasted into
// the text. A row is found again by the identifier it had when it was read
// (the record's original buffer), so a key the program changed is updated
// too.
//
// After a write the record holds what the server stored: an add reads the
// row back in the same statement (INSERT ... RETURNING) or, on servers
// without it, by its key; a modify reads it back only when the server may
// have set columns itself (generated columns, columns with an ON UPDATE
// clause, as the table's description read them). Outside a transaction a
// read-back that loses the link leaves the write made and the record as
// sent (na_data_access_write_after.cc). The record caches of this data
// access store a modified row again and mark a deleted one, which their
// moves then skip.
//
// Record locks: a write of a row this connection has not locked (and every
// add) carries, in the same statement, the test that no other connection
// holds the row's lock or the table's file lock. When it matches nothing
// for that reason the write waits for the lock (up to the session's lock
// wait time-out), is made unguarded, and gives the lock back: writes never
// keep a named lock of their own. A guarded UPDATE or DELETE that matched
// nothing keeps no lock of the row, even inside a transaction, so the
// holder of the named lock still writes it while this one waits.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_error.h"
#include "driver/transaction_interface.h"
#include "items/column.h"
#include "items/item_description.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "kq230/connection_description_interface.h"
#include "kq230/item_type.h"
#include "sqlbuilder/command.h"
#include "statements/driver_sql.h"
#include "statements/record_buffer.h"
#include "statements/statement.h"
#include "statements/statement_sql.h"
#include "tables/na_data_access.h"
#include "tables/na_record_locks.h"
#include "tables/na_table.h"
#include "values/any.h"

namespace {

// Debug sites of the writes' errors (file kErrorFile).
constexpr int kSiteWriteNotOpened = 201;
constexpr int kSiteWriteReadOnly = 202;
constexpr int kSiteWriteAborted = 203;
constexpr int kSiteWriteNoRecord = 204;
constexpr int kSiteWriteNoCondition = 205;
constexpr int kSiteWriteMissed = 206;
constexpr int kSiteWriteNoStatement = 207;
constexpr int kSiteSetRecordLayout = 208;
constexpr int kSiteMemoItem = 209;
constexpr int kSiteWriteLocked = 210;
constexpr int kSiteWriteKeyCut = 212;
constexpr int kSiteWriteQuery = 213;

constexpr long long kShapeEndOfColumns = CNAWriteText::kShapeEndOfColumns;

// The write layout's facts of the number key pclKey (the row identifier's
// one item) when the layout is made for this record and connection and
// placed the key's slot and mark as a plain integer's (its slot exactly the
// integer's width): such a slot is read and written in place. Null
// otherwise (the caller then goes through the record buffer).
const CNAWriteText::stColumnFacts* pNumberKeyFacts(const CNAWriteText& clText,
                                                   const CNARecord* pclRecord,
                                                   const CNAConnectionDescription* pclConnection,
                                                   CNAColumn* pclKey) {
  if (pclKey == nullptr || !clText.bIsFor(pclRecord, pclConnection)) return nullptr;
  const CNAWriteText::stLayout& stLayout = clText.Layout();
  if (stLayout.idColumns.size() != 1) return nullptr;
  const int nColumn = stLayout.idColumns[0];
  if (nColumn < 0 || static_cast<size_t>(nColumn) >= stLayout.facts.size() ||
      pclRecord->pclGetColumnNoRef(nColumn) != pclKey)
    return nullptr;
  const CNAWriteText::stColumnFacts& stFacts = stLayout.facts[static_cast<size_t>(nColumn)];
  if (stFacts.bMemo || stFacts.nSlotOffset < 0 || stFacts.nFlagByte < 0 ||
      stFacts.form.eForm != CNAWriteText::kSlotInteger ||
      stFacts.nSlotSize != static_cast<int>(stFacts.form.nIntegerBytes))
    return nullptr;
  return &stFacts;
}

// Whether n bytes at a and b are the same. A modify compares each column's
// slot with the row as read: those of four and eight bytes (integers,
// doubles, date-times) are compared in place, not through the C library,
// and so are the marks of a record of up to sixteen items (one or two
// bytes, compared once per modify).
inline bool bSameBytes(const unsigned char* a, const unsigned char* b, size_t n) {
  if (n == 1) return a[0] == b[0];
  if (n == 2) return a[0] == b[0] && a[1] == b[1];
  if (n == 4) {
    uint32_t x = 0, y = 0;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
  }
  if (n == 8) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x == y;
  }
  return std::memcmp(a, b, n) == 0;
}

// Whether a shape's key is the one just made. Keys hold a few entries (a
// column's, the marks, the condition's): compared in place rather than
// through the C library's memcmp, which std::vector's comparison calls.
inline bool bSameKey(const std::vector<long long>& a, const std::vector<long long>& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The seams of the record locks

const CNAZBRecordBase* CNADataAccess::_pclLockedRow(eWRITEKIND eKind,
                                                   const CNAZBRecordBase* pclRow) const {
  // Rows told apart by every column are never locked one by one.
  if (eKind == WRITE_ADD || m_clRecordIdLayout.bIsWholeRow() ||
      m_clRecordIdLayout.nGetItemCount() <= 0)
    return nullptr;
  return pclRow;
}

int CNADataAccess::_nWriteGuardNeeded(const CNAZBRecordBase* pclNamed) {
  eLockHolder eHolder = eLockHolder::kNone;
  // The write relies on its own lock without a statement of the lock
  // session: a lock session the server ended meanwhile is noticed, and the
  // lock is then lost.
  if (!bGetLockHolder(pclNamed, &eHolder, true)) return -1;
  switch (eHolder) {
    case eLockHolder::kThisContext:
      // Under its own lock nobody else can hold the row: nothing to test.
      return 0;
    case eLockHolder::kOtherContext:
      // The server would grant this session's own names again: the
      // connection's table is the only one that knows.
      _nRaiseLock(kSiteWriteLocked, kNAErrLocked);
      return -1;
    case eLockHolder::kLost:
      nReportLockLost(pclNamed);
      return -1;
    case eLockHolder::kNone:
      break;
  }
  return 1;
}

int CNADataAccess::_bWriteLockGuard(eWRITEKIND eKind, const CNAZBRecordBase* pclRow,
                                    std::string* pGuard) {
  // Emptying the table is no write of a record: no record lock holds it.
  if (eKind == WRITE_DELETE_ALL) return 1;
  const CNAZBRecordBase* pclNamed = _pclLockedRow(eKind, pclRow);
  const int nNeeded = _nWriteGuardNeeded(pclNamed);
  if (nNeeded <= 0) return nNeeded == 0 ? 1 : 0;
  // The test goes in the same statement as the write: a lock taken between
  // a separate test and the write would be written through.
  return bAppendWriteGuard(pclNamed, pGuard);
}

int CNADataAccess::_bRowWriteGuard(eWRITEKIND eKind, const CNAZBRecordBase* pclRow,
                                   const std::string** ppGuard) {
  *ppGuard = nullptr;
  const CNAZBRecordBase* pclNamed = _pclLockedRow(eKind, pclRow);
  const int nNeeded = _nWriteGuardNeeded(pclNamed);
  if (nNeeded <= 0) return nNeeded == 0 ? 1 : 0;
  if (!m_clLockNames.bIsSet() && !_bReadyLockNames()) return 0;
  try {
    if (pclNamed == nullptr) {
      // No row of its own (a table whose rows have no key): the file lock's
      // test alone.
      m_strWriteGuard.assign(" AND (");
      m_clLockNames.AppendWriteGuard(&m_strWriteGuard, nullptr, 0, nWriteGuardHolder());
      m_strWriteGuard.push_back(')');
      *ppGuard = &m_strWriteGuard;
      return 1;
    }
    // Every unlocked modify and delete carries this text: only the row's
    // identifier differs from one to the next (the write's own, read where
    // it stands).
    const std::string* pId =
        pclNamed == m_pclWriteIdRow && m_pstrWriteId != nullptr && !m_pstrWriteId->empty()
            ? m_pstrWriteId
            : _pLockIdentifier(pclNamed, &m_strLockIdRoom);
    if (pId == nullptr) return 0;
    const auto* pbyId = reinterpret_cast<const unsigned char*>(pId->data());
    const size_t nId = pId->size();
    // The text is kept by the session it compares with (its shape).
    const unsigned long long nHolder = nWriteGuardHolder();
    *ppGuard = &m_clRowGuard.Get(nHolder, pbyId, nId, [&](std::string* pOut) {
      pOut->append(" AND (");
      const size_t nAt = m_clLockNames.nAppendWriteGuard(pOut, pbyId, nId, nHolder);
      pOut->push_back(')');
      return nAt;
    });
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  return 1;
}

int CNADataAccess::_nWriteMissed(eWRITEKIND, int) {
  _nRaise(kSiteWriteMissed, kNAErrRecordToUpdateNotFound, nullptr);
  if (m_pclError != nullptr && m_pclRecord != nullptr) {
    m_pclError->AddDebugMessage(CNAStatement::kDebugUpdateTouchedNothing);
    CXYStringConcat<wchar_t> clText;
    m_pclRecord->CurrentRecordToString(&clText);
    m_pclError->AddDebugMessageNoFormat(clText.pszGet());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Helpers

namespace {

// Lends a write's row identifier to the lock steps of that write, for the
// length of a scope.
class CWriteIdScope {
 public:
  CWriteIdScope(const CNAZBRecordBase** ppclRow, const std::string** ppstrId,
                const CNAZBRecordBase* pclRow, const std::string& strId)
      : m_ppclRow(ppclRow), m_ppstrId(ppstrId) {
    *m_ppclRow = pclRow;
    *m_ppstrId = &strId;
  }
  ~CWriteIdScope() {
    *m_ppclRow = nullptr;
    *m_ppstrId = nullptr;
  }
  CWriteIdScope(const CWriteIdScope&) = delete;
  CWriteIdScope& operator=(const CWriteIdScope&) = delete;

 private:
  const CNAZBRecordBase** m_ppclRow;
  const std::string** m_ppstrId;
};

// Lends a kept string's room to a write's identifier for the length of a
// scope, and takes it back with the identifier in it. Declared after the
// target it lends to, so that it is given back first.
class CKeptIdLoan {
 public:
  // A room no larger than the one a string holds in itself is not lent
  // (nor taken back): the target has as much of its own, and the usual
  // identifier, a number's, fits there.
  CKeptIdLoan(std::string* pKept, std::string* pTo) : m_pKept(pKept), m_pTo(pTo) {
    if (m_pKept->capacity() <= s_nOwnRoom()) return;
    m_pTo->swap(*m_pKept);
    m_pTo->clear();
  }
  ~CKeptIdLoan() {
    if (m_pTo->capacity() > s_nOwnRoom()) m_pKept->swap(*m_pTo);
  }
  CKeptIdLoan(const CKeptIdLoan&) = delete;
  CKeptIdLoan& operator=(const CKeptIdLoan&) = delete;

 private:
  static size_t s_nOwnRoom() { return std::string().capacity(); }

  std::string* m_pKept;
  std::string* m_pTo;
};

}  // namespace

int CNADataAccess::_bWritable(int nSite) {
  if (!m_bOpened || m_pclRecord == nullptr || m_pclRecord->pclGetCurrentRecordNoRef() == nullptr)
    return _nRaiseNotOpened(kSiteWriteNotOpened, nullptr);
  if (m_eAccess == NA_ACCESS_READ_ONLY) {
    _nRaise(kSiteWriteReadOnly, kNAErrNotForThisSource, nullptr);
    if (m_pclError != nullptr)
      m_pclError->AddDebugMessageNoFormat(L"The table was opened read-only: nothing is written.");
    return 0;
  }
  // A query's rows name no table to write (its columns may come from
  // several, or from none): a write would send "UPDATE  SET ...".
  if (m_csDBTableName.pszGet()[0] == 0) {
    _nRaise(kSiteWriteQuery, kNAErrNotForThisSource, nullptr);
    if (m_pclError != nullptr)
      m_pclError->AddDebugMessageNoFormat(
          L"A query's rows are not written: write them through the table they come from.");
    return 0;
  }
  // The server rolled the transaction back (or the link was lost in it):
  // a write now would run outside it, as if the rest had been kept.
  if (m_pclConnection != nullptr && m_pclConnection->_bTransactionAborted(nullptr))
    return m_pclConnection->pclGetTransaction()->nReportAborted(m_pclError, kErrorFile, nSite);
  return 1;
}

int CNADataAccess::s_bWritableColumn(CNAColumn* pclColumn) {
  if (pclColumn == nullptr || pclColumn->bIsComposedKey()) return 0;
  // A column the table does not have, or one it computes (virtual or
  // stored): the server refuses any value for the latter.
  CNAItemDescription* pclImported = pclColumn->piGetImportedItemDescNoRef();
  return pclImported != nullptr && !pclImported->vbIsComputedColumnAll();
}

int CNADataAccess::_bAddClauseReturning() const {
  if (m_pclConnection == nullptr) return 0;
  // The server's answer, kept with the write layout of the connection.
  if (m_clWriteText.bIsFor(m_pclRecord, m_pclConnection))
    return m_clWriteText.Layout().bReturning ? 1 : 0;
  const wchar_t* pszVersion = m_pclConnection->pszGetServerVersion();
  bool bMariaDB = false;
  for (const wchar_t* p = pszVersion; p != nullptr && *p != 0; ++p) {
    if ((p[0] == L'M' || p[0] == L'm') && (p[1] == L'a' || p[1] == L'A') &&
        (p[2] == L'r' || p[2] == L'R') && (p[3] == L'i' || p[3] == L'I') &&
        (p[4] == L'a' || p[4] == L'A') && (p[5] == L'D' || p[5] == L'd') &&
        (p[6] == L'B' || p[6] == L'b')) {
      bMariaDB = true;
      break;
    }
  }
  const int nMajor = m_pclConnection->nGetServerVersionMajor();
  const int nMinor = m_pclConnection->nGetServerVersionMinor();
  return bMariaDB && (nMajor > 10 || (nMajor == 10 && nMinor >= 5)) ? 1 : 0;
}

int CNADataAccess::_bAskServerComputesColumns() const {
  for (int i = 0; i < m_pclRecord->nGetColumnNbr(); ++i) {
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
    if (pclColumn == nullptr || pclColumn->bIsComposedKey()) continue;
    CNAItemDescription* pclImported = pclColumn->piGetImportedItemDescNoRef();
    if (pclImported != nullptr &&
        (pclImported->vbIsComputedColumnAll() || pclImported->bOnUpdate()))
      return 1;
  }
  return 0;
}

int CNADataAccess::_bNamesTheRow(CNAColumn* pclColumn) const {
  if (m_clRecordIdLayout.bIsWholeRow()) return 0;
  for (int i = 0; i < m_clRecordIdLayout.nGetItemCount(); ++i)
    if (m_clRecordIdLayout.pclGetColumnNoRef(i) == pclColumn) return 1;
  return pclColumn->bIsAutoIncrementOnDataBase();
}

int CNADataAccess::_bAutoIdGiven(CNAColumn* pclColumn,
                                 const CNAWriteText::stColumnFacts* pstFacts) const {
  const CNAZBRecordBase* pclCurrent = m_pclRecord->pclGetNAZBRecord();
  // An integer whose slot and mark the layout placed, in a record of the
  // layout's shape: both values read where they stand, as the roads below
  // read them (every add asks).
  if (pstFacts != nullptr && pstFacts->form.eForm == CNAWriteText::kSlotInteger &&
      CNAWriteText::s_bPlacedSlot(*pstFacts) && m_clWriteText.bLayoutBuffer(pclCurrent)) {
    const size_t nFlag = static_cast<size_t>(pstFacts->nFlagByte);
    const size_t nSlot = static_cast<size_t>(pstFacts->nSlotOffset);
    if ((pclCurrent->pbyGetNullValuesFlags()[nFlag] & pstFacts->byFlagMask) == 0) return 0;
    CNARecordValueBase* pclOriginal = m_pclRecord->pclGetOriginalRecordNoRef();
    const CNAZBRecordBase* pclRead =
        pclOriginal != nullptr ? pclOriginal->pclGetNAZBRecord() : nullptr;
    const bool bReadPlaced = pclRead != nullptr && m_clWriteText.bLayoutBuffer(pclRead);
    const bool bReadDefined =
        bReadPlaced && (pclRead->pbyGetNullValuesFlags()[nFlag] & pstFacts->byFlagMask) != 0;
    // The row as read holds the same bytes where the value is read (every
    // add after the first: the record holds the row the last add read
    // back): the same value, which no answer below takes as given.
    if (bReadDefined) {
      const unsigned int nBytes = pstFacts->form.nIntegerBytes;
      const unsigned int nRead = nBytes == 1 || nBytes == 2 || nBytes == 4 ? nBytes : 8u;
      const size_t nSame = static_cast<unsigned int>(pstFacts->nSlotSize) < nRead
                               ? static_cast<size_t>(pstFacts->nSlotSize)
                               : nRead;
      if (bSameBytes(pclCurrent->pbyGetBuffer() + nSlot, pclRead->pbyGetBuffer() + nSlot, nSame))
        return 0;
    }
    const long long llValue =
        CNAWriteText::s_llPlacedIntegerBits(*pstFacts, pclCurrent->pbyGetBuffer() + nSlot);
    if (llValue == 0) return 0;
    if (m_bAutoIdForecast && llValue == m_llAutoIdForecast) return 0;
    if (pclRead == nullptr) return 1;
    if (bReadPlaced) {
      if (!bReadDefined) return 1;
      return CNAWriteText::s_llPlacedIntegerBits(*pstFacts, pclRead->pbyGetBuffer() + nSlot) ==
                     llValue
                 ? 0
                 : 1;
    }
  }
  return _bAutoIdGivenAsked(pclColumn, pstFacts, pclCurrent);
}

int CNADataAccess::_bAutoIdGivenAsked(CNAColumn* pclColumn,
                                      const CNAWriteText::stColumnFacts* pstFacts,
                                      const CNAZBRecordBase* pclCurrent) const {
  // Whether a value is there: read off the mark where the write layout
  // placed it (the buffer's own answer, without asking it), else asked.
  bool bDefined = false;
  if (pstFacts == nullptr ||
      m_clWriteText.pbyLayoutSlot(*pstFacts, pclCurrent, &bDefined) == nullptr)
    bDefined = pclColumn->bDefinedInCurrent() != 0;
  if (!bDefined) return 0;
  long long llValue = 0;
  // An integer item's value straight from its slot (where the write layout
  // placed it, else as the buffer finds it); any other through the holder.
  // Values are only compared here: an unsigned one past the largest long
  // long comes as its bits, or a program's identifier there would be taken
  // for none and the server would number the row.
  if (!(pstFacts != nullptr &&
        m_clWriteText.bLayoutSlotInteger(*pstFacts, pclCurrent, &llValue, true)) &&
      !CNAWriteText::s_bSlotInteger(pclCurrent, pclColumn, &llValue, true)) {
    CAny clValue;
    if (!pclColumn->bGetCurrentValue(&clValue, 0) || clValue.bIsNull() ||
        clValue.nGetINT_64(&llValue) != 0)
      return 0;
  }
  if (llValue == 0) return 0;
  if (m_bAutoIdForecast && llValue == m_llAutoIdForecast) return 0;
  // The value of the row as read: an add of a record read and changed is a
  // new row, which the server numbers.
  CNARecordValueBase* pclOriginal = m_pclRecord->pclGetOriginalRecordNoRef();
  CNAZBRecordBase* pclBuffer = pclOriginal != nullptr ? pclOriginal->pclGetNAZBRecord() : nullptr;
  INAItemDescription* piItem = pclColumn->piGetItemNoRef();
  bool bRead = false;
  if (pclBuffer != nullptr &&
      (pstFacts == nullptr || m_clWriteText.pbyLayoutSlot(*pstFacts, pclBuffer, &bRead) == nullptr))
    bRead = pclBuffer->bItemValueDefined(piItem) != 0;
  if (bRead) {
    long long llRead = 0;
    if ((pstFacts != nullptr &&
         m_clWriteText.bLayoutSlotInteger(*pstFacts, pclBuffer, &llRead, true)) ||
        CNAWriteText::s_bSlotInteger(pclBuffer, pclColumn, &llRead, true))
      return llRead == llValue ? 0 : 1;
    CAny clRead;
    pclBuffer->GetItemValue(&clRead, piItem);
    if (!clRead.bIsNull() && clRead.nGetINT_64(&llRead) == 0 && llRead == llValue) return 0;
  }
  return 1;
}

int CNADataAccess::_bCurrentRowGone() const {
  CNARecordValueBase* pclCurrent = m_pclRecord->pclGetCurrentRecordNoRef();
  return pclCurrent != nullptr && (pclCurrent->nGetState() & kRecordValueDeleted) != 0;
}

CNAStatement* CNADataAccess::_pclGetWriteStatement() {
  if (m_pclWriteStatement != nullptr) return m_pclWriteStatement;
  CNAStatement* pclStatement = _pclAllocStatement();
  if (pclStatement == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return nullptr;
  }
  pclStatement->AddRef();
  pclStatement->EnableCache(0);
  m_pclWriteStatement = pclStatement;
  return pclStatement;
}

void CNADataAccess::_ReleaseWriteStatement() {
  CNAStatement* pclStatement = m_pclWriteStatement;
  m_pclWriteStatement = nullptr;
  if (pclStatement == nullptr) return;
  pclStatement->ResetQuery();
  pclStatement->DetachDataAccess();
  pclStatement->nRelease();
}

int CNADataAccess::_bRunWrite(CNACommand* pclCommand, long long* pllRows) {
  *pllRows = 0;
  const char* pszText = pclCommand->pszGetFormatedSQLA(CNACommand::NA_PTC_ALL);
  if (pszText == nullptr) return 0;
  return _bRunWriteSQL(pszText, std::strlen(pszText), pllRows);
}

int CNADataAccess::_bRunRowWriteTail(const std::string* pGuard, long long* pllRows) {
  CNAWriteText& clText = m_clWriteText;
  if (pGuard != nullptr) clText.Ascii(*pGuard);
  // Without a key two rows may be alike: one of them is touched.
  if (m_clRecordIdLayout.bIsWholeRow()) clText.Ascii(" LIMIT 1");
  return _bRunWriteText(pllRows);
}

int CNADataAccess::_bRunWriteText(long long* pllRows) {
  *pllRows = 0;
  const char* pszText = m_clWriteText.pszGetA();
  if (pszText == nullptr) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  // Its length is known: the text is not measured again on its way out.
  return _bRunWriteSQL(pszText, m_clWriteText.nGetLengthA(), pllRows);
}

int CNADataAccess::_bRunWriteSQL(const char* pszText, size_t nBytes, long long* pllRows) {
  *pllRows = 0;
  // The write statement stands reset between uses: its back-end statement
  // runs the text directly.
  CNAStatement* pclStatement = _pclGetWriteStatement();
  if (pclStatement == nullptr) return 0;
  CNAStatementSQL* pclSQL = pclStatement->pclGetStatementSQLNoRef();
  if (pclSQL == nullptr) return _nRaise(kSiteWriteNoStatement, kNAErrNotOffered, nullptr);
  pclSQL->SetStreamMode(0);
  unsigned long long nRows = 0;
  m_bWriteSent = 1;
  if (!pclSQL->bRunWrite(pszText, nBytes, &nRows)) return 0;
  *pllRows = static_cast<long long>(nRows);
  return 1;
}

int CNADataAccess::_bReadBack(CNACommand* pclCondition, int* pbFound) {
  *pbFound = 0;
  CNAStatement* pclStatement = _pclGetWriteStatement();
  if (pclStatement == nullptr) return 0;
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  if (refCommand.pGet() == nullptr) return 0;
  if (!pclStatement->bBuildQuerySELECT(refCommand.pGet(), 0, L"", 1, pclCondition)) return 0;
  refCommand.pGet()->SetRowLimit(1);
  if (!pclStatement->bExecute(0, 1)) return 0;
  const int bFetched = pclStatement->bFetch(NA_PARSE_FIRST, 0, 1, nullptr);
  *pbFound = bFetched && !pclStatement->HEndehors();
  pclStatement->ResetQuery();
  return bFetched;
}

// ---------------------------------------------------------------------------
// Add

int CNADataAccess::bHAjoute(unsigned int, eNA_LOCKTYPE eLock) {
  if (!_bWritable(kSiteWriteAborted)) return 0;
  return _bAdd(eLock);
}

int CNADataAccess::_bAdd(eNA_LOCKTYPE eLock) {
  int bGuarded = 0;
  int bMissed = 0;
  m_bWriteSent = 0;
  if (!_bAddOnce(1, &bGuarded, &bMissed)) return _nWriteFailed(std::string());
  if (bMissed && bGuarded) {
    // Another connection holds the table's file lock: the add waits for
    // it (up to the lock wait time-out), is made, and gives it back.
    m_bWriteSent = 0;
    if (!bWaitForWriteLock(nullptr)) return 0;
    const int bDone = _bAddOnce(0, &bGuarded, &bMissed);
    bEndWriteWait(nullptr);
    if (!bDone) return _nWriteFailed(std::string());
  }
  if (bMissed) return _nWriteMissed(WRITE_ADD, bGuarded);
  _MemosWritten();
  m_bAutoIdForecast = 0;
  _CountWrite();
  return _bAfterWriteLock(WRITE_ADD, nullptr, std::string(), 1, eLock);
}

int CNADataAccess::_bAddOnce(int bGuard, int* pbGuarded, int* pbMissed) {
  *pbGuarded = 0;
  *pbMissed = 0;
  if (!_bReadyWriteLayout()) return 0;
  CNAWriteText& clText = m_clWriteText;
  CNAWriteText::stLayout& stLayout = clText.Layout();
  // The lock guard, as _bWriteLockGuard writes it for an add: its text
  // names no row, only the table (whose lock names a data access makes
  // once), so the layout keeps it and the holder alone is asked each add.
  int bGuarded = 0;
  if (bGuard) {
    const int nNeeded = _nWriteGuardNeeded(nullptr);
    if (nNeeded < 0) return 0;
    // Made again when the session it compares with changed.
    const unsigned long long nHolder = nNeeded > 0 ? nWriteGuardHolder() : 0;
    if (nNeeded > 0 && (!stLayout.bAddGuardMade || stLayout.nAddGuardHolder != nHolder)) {
      stLayout.bAddGuardMade = false;
      stLayout.bAddTailMade = false;
      std::string strGuard;
      try {
        if (!bAppendWriteGuard(nullptr, &strGuard)) return 0;
      } catch (const std::bad_alloc&) {
        if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
      stLayout.addGuard.swap(strGuard);
      stLayout.nAddGuardHolder = nHolder;
      stLayout.bAddGuardMade = true;
    }
    bGuarded = nNeeded > 0 && !stLayout.addGuard.empty();
  }
  *pbGuarded = bGuarded;

  CNAColumn* pclAutoId = nullptr;
  int bAutoIdGiven = 0;
  // The columns first, then their values: a column is left out when the
  // server computes it, when it is the automatic identifier the program did
  // not set, or when it is NULL and the database has a default for it.
  const int nColumns = m_pclRecord->nGetColumnNbr();
  // The columns the last add wrote stand when only the automatic
  // identifier decided them (no column waits on the record's marks) and it
  // decides as it did then: the columns are not gone through again.
  const int* pnWritten = nullptr;
  int nWritten = 0;
  if (stLayout.bAddHeadMade && stLayout.bAddSetFixed && stLayout.nAddSetColumns == nColumns &&
      stLayout.bAddGuarded == (bGuarded != 0)) {
    bool bSame = true;
    if (stLayout.nAddAutoId >= 0) {
      const size_t nAutoId = static_cast<size_t>(stLayout.nAddAutoId);
      pclAutoId = m_pclRecord->pclGetColumnNoRef(stLayout.nAddAutoId);
      bAutoIdGiven = _bAutoIdGiven(pclAutoId, &stLayout.facts[nAutoId]);
      bSame = (bAutoIdGiven != 0) == stLayout.bAddAutoIdGiven;
    }
    if (bSame) {
      pnWritten = stLayout.addColumns.data();
      nWritten = static_cast<int>(stLayout.addColumns.size());
    }
  }
  int anStack[64];
  std::unique_ptr<int[]> indexes;
  if (pnWritten == nullptr) {
    pclAutoId = nullptr;
    bAutoIdGiven = 0;
    int* pnChosen = anStack;
    if (nColumns > 64) {
      indexes.reset(new (std::nothrow) int[static_cast<size_t>(nColumns)]);
      pnChosen = indexes.get();
      if (pnChosen == nullptr) {
        if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
    }
    // Whether the set is decided by the identifier alone, and by which.
    bool bFixed = true;
    int nAutoId = -1;
    for (int i = 0; i < nColumns; ++i) {
      const CNAWriteText::stColumnFacts& stFacts = stLayout.facts[static_cast<size_t>(i)];
      if (!stFacts.bWritable) continue;
      CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
      if (stFacts.bAutoId) {
        if (nAutoId >= 0) bFixed = false;
        nAutoId = i;
        pclAutoId = pclColumn;
        bAutoIdGiven = _bAutoIdGiven(pclColumn, &stFacts);
        if (!bAutoIdGiven) continue;
      } else if (stFacts.bDefault) {
        bFixed = false;
        // A memo's value is its holder's, not its slot's mark.
        if (stFacts.bMemo ? pclColumn->bMemoWritesNull() : !pclColumn->bDefinedInCurrent())
          continue;
      }
      pnChosen[nWritten++] = i;
    }
    // The text up to the first value, made again only when another set of
    // columns is written (or the guard comes or goes).
    if (!stLayout.bAddHeadMade || stLayout.bAddGuarded != (bGuarded != 0) ||
        stLayout.addColumns.size() != static_cast<size_t>(nWritten) ||
        !std::equal(pnChosen, pnChosen + nWritten, stLayout.addColumns.begin())) {
      stLayout.bAddHeadMade = false;
      try {
        CNAWriteText::stPiece head;
        CNAWriteText::s_AppendAscii("INSERT INTO ", &head);
        CNAWriteText::s_AppendPiece(stLayout.table, &head);
        CNAWriteText::s_AppendAscii(" (", &head);
        for (int i = 0; i < nWritten; ++i) {
          if (i > 0) CNAWriteText::s_AppendAscii(",", &head);
          CNAWriteText::s_AppendPiece(stLayout.columns[static_cast<size_t>(pnChosen[i])], &head);
        }
        // A guarded add inserts only when its condition holds: the values
        // as a SELECT with that condition.
        CNAWriteText::s_AppendAscii(bGuarded ? ") SELECT " : ") VALUES (", &head);
        stLayout.addColumns.assign(pnChosen, pnChosen + nWritten);
        stLayout.addHead = std::move(head);
      } catch (const std::bad_alloc&) {
        if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
      stLayout.bAddGuarded = bGuarded != 0;
      stLayout.bAddHeadMade = true;
    }
    stLayout.bAddSetFixed = bFixed;
    stLayout.nAddSetColumns = nColumns;
    stLayout.nAddAutoId = nAutoId;
    stLayout.bAddAutoIdGiven = bAutoIdGiven != 0;
    pnWritten = stLayout.addColumns.data();
  }
  clText.Begin(m_pclConnection);
  // The piece straight into the text; refused, _bTextPiece reports why.
  unsigned int nRefused = 0;
  int bOk = clText.bPiece(stLayout.addHead, &nRefused) || _bTextPiece(stLayout.addHead);
  // The record's buffer checked once for the layout's shape: each value
  // placed there is then written from its slot without asking again.
  const CNAZBRecordBase* pclCurrent = m_pclRecord->pclGetNAZBRecord();
  const bool bPlaced = clText.bLayoutBuffer(pclCurrent);
  for (int i = 0; i < nWritten && bOk; ++i) {
    if (i > 0) clText.Separator(',');
    const CNAWriteText::stColumnFacts& stFacts = stLayout.facts[static_cast<size_t>(pnWritten[i])];
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(pnWritten[i]);
    bOk = bPlaced && CNAWriteText::s_bPlacedSlot(stFacts)
              ? clText.bPlacedSlotLiteral(m_pclError, pclColumn, stFacts, pclCurrent)
              : _bTextColumnValue(pclColumn, pnWritten[i]);
  }
  if (!bOk) return 0;
  // The server's answer, kept with the layout made above for this record
  // and connection (_bAddClauseReturning's).
  const bool bReturning = stLayout.bReturning;
  if (!bReturning) {
    if (bGuarded) {
      clText.Ascii(" FROM DUAL WHERE ");
      clText.Ascii(stLayout.addGuard);
    } else {
      clText.Ascii(")");
    }
  }

  int bFound = 0;
  if (bReturning) {
    // The row as stored comes back with the INSERT: the identifier, the
    // defaults and the generated values, read straight into the record
    // (one row, no browse to keep).
    CNAStatement* pclStatement = _pclGetWriteStatement();
    if (pclStatement == nullptr) return 0;
    if (!stLayout.bReturningMade && !_bMakeReturningList()) return 0;
    // The rest of the text after the values, made again only when the
    // guard comes or goes: one piece, the bytes the parts would write one
    // after the other (no literal stands between them).
    if (!stLayout.bAddTailMade || stLayout.bAddTailGuarded != (bGuarded != 0)) {
      stLayout.bAddTailMade = false;
      try {
        CNAWriteText::stPiece tail;
        if (bGuarded) {
          CNAWriteText::s_AppendAscii(" FROM DUAL WHERE ", &tail);
          CNAWriteText::s_AppendAscii(stLayout.addGuard.c_str(), &tail);
        } else {
          CNAWriteText::s_AppendAscii(")", &tail);
        }
        CNAWriteText::s_AppendAscii(" RETURNING ", &tail);
        CNAWriteText::s_AppendPiece(stLayout.returning, &tail);
        stLayout.bAddTailGuarded = bGuarded != 0;
        stLayout.addTail = std::move(tail);
      } catch (const std::bad_alloc&) {
        if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
        return 0;
      }
      stLayout.bAddTailMade = true;
    }
    if (!clText.bPiece(stLayout.addTail, &nRefused) && !_bTextPiece(stLayout.addTail)) return 0;
    const char* pszText = clText.pszGetA();
    if (pszText == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return 0;
    }
    CNAStatementSQL* pclSQL = pclStatement->pclGetStatementSQLNoRef();
    if (pclSQL == nullptr) return _nRaise(kSiteWriteNoStatement, kNAErrNotOffered, nullptr);
    pclSQL->SetStreamMode(0);
    m_bWriteSent = 1;
    int bRead = pclSQL->bExecuteBytes(pszText, clText.nGetLengthA(), 0) && pclSQL->bFetch(0);
    bFound = bRead && !pclSQL->bIsEndOfData();
    if (bFound) bRead = pclStatement->_bUpdateNARecordFromDB();
    pclSQL->bReset();
    if (!bRead) return 0;
    if (!bFound) {
      *pbMissed = 1;
      return 1;
    }
    // The record is the row the server stored, whatever it stood for
    // before; a key the server stored longer than the record holds, or with
    // a NUL inside, reads cut: it names another row, which no later write of
    // the record may reach.
    m_pclRecord->pclGetCurrentRecordNoRef()->SetState(pclStatement->nGetFilledKeyCut());
    m_pclRecord->bCopyCurrentRecordToOriginalRecord();
  } else {
    long long llRows = 0;
    if (!_bRunWriteText(&llRows)) return 0;
    if (llRows == 0) {
      *pbMissed = 1;
      return 1;
    }
    // The number the server gave is in the INSERT's own answer: kept for a
    // read-back that loses the link.
    CNAStatementSQL* pclSQL = _pclGetWriteStatement()->pclGetStatementSQLNoRef();
    const unsigned long long nInsertId = pclSQL != nullptr ? pclSQL->nGetInsertId() : 0;
    // Read back by its key: the number the server gave, else the values.
    CInterfRef<CNACommand> refCondition(_pclNewCommand());
    if (refCondition.pGet() == nullptr) return 0;
    // The row is added: where nothing can find it again (a table of memos
    // alone), the record keeps what was sent rather than the add failing.
    int bAsk = 1;
    if (pclAutoId != nullptr && !bAutoIdGiven) {
      if (!refCondition.pGet()->bComplete(pclAutoId->pszGetFormatedName()) ||
          !refCondition.pGet()->bComplete(L"=LAST_INSERT_ID()"))
        return 0;
    } else {
      // The values as sent, by the condition a write of the row would use;
      // the columns the server gives values of are left out.
      _stRowSource stSource;
      stSource.pclRow = m_pclRecord->pclGetNAZBRecord();
      stSource.bAfterWrite = 1;
      bAsk = stSource.pclRow != nullptr && m_clRecordIdLayout.nGetItemCount() > 0;
      if (bAsk && !_bRowIdCondition(stSource, refCondition.pGet())) return 0;
    }
    if (bAsk && !_bReadBack(refCondition.pGet(), &bFound)) {
      // Outside a transaction the row is added for good: the record keeps
      // what was sent, and the number the server gave.
      if (!_bWriteStandsAfterLoss()) return 0;
      bFound = 0;
      if (pclAutoId != nullptr && !bAutoIdGiven && nInsertId != 0) {
        CAny clId;
        clId.SetI8(static_cast<long long>(nInsertId));
        m_pclRecord->pclGetNAZBRecord()->vSetItemValue(pclAutoId->piGetItemNoRef(), &clId, -1);
      }
    }
  }
  if (!bFound) {
    // The record is the new row now, whatever it stood for before.
    m_pclRecord->pclGetCurrentRecordNoRef()->SetState(0);
    m_pclRecord->bCopyCurrentRecordToOriginalRecord();
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Modify

int CNADataAccess::_bUpdate(const _stRowCondition& stCondition, const CNAZBRecordBase* pclRow,
                            int bAllColumns, long long* pllRows) {
  int bGuarded = 0;
  if (!_bUpdateOnce(stCondition, pclRow, bAllColumns, 1, &bGuarded, pllRows)) return 0;
  if (*pllRows == 0 && bGuarded) {
    // Another connection holds the row's lock or the table's: the modify
    // waits for them (up to the lock wait time-out), is made, and gives
    // them back. A row that is simply gone matches nothing again.
    const CNAZBRecordBase* pclNamed = _pclLockedRow(WRITE_MODIFY, pclRow);
    m_bWriteSent = 0;
    if (!bWaitForWriteLock(pclNamed)) return 0;
    const int bDone = _bUpdateOnce(stCondition, pclRow, bAllColumns, 0, &bGuarded, pllRows);
    bEndWriteWait(pclNamed);
    if (!bDone) return 0;
  }
  if (*pllRows == 0) return _nWriteMissed(WRITE_MODIFY, bGuarded);
  return 1;
}

int CNADataAccess::_bUpdateOnce(const _stRowCondition& stCondition,
                                const CNAZBRecordBase* pclRow, int bAllColumns, int bGuard,
                                int* pbGuarded, long long* pllRows) {
  *pllRows = 0;
  *pbGuarded = 0;
  if (!_bReadyWriteLayout()) return 0;
  const std::string* pGuard = nullptr;
  if (bGuard && !_bRowWriteGuard(WRITE_MODIFY, pclRow, &pGuard)) return 0;
  const int bGuarded = pGuard != nullptr;
  *pbGuarded = bGuarded;
  CNAWriteText& clText = m_clWriteText;
  CNAWriteText::stLayout& stLayout = clText.Layout();
  clText.Begin(m_pclConnection);
  const int nColumns = static_cast<int>(stLayout.facts.size());
  // The changed columns, told by comparing the record's slots with the
  // original's straight in their buffers when both are of the layout's
  // shape: the marks of every item at once, then each slot (what each
  // column's bValueModified compares, without asking the buffers per item).
  const CNAZBRecordBase* pclCurrent = m_pclRecord->pclGetNAZBRecord();
  CNARecordValueBase* pclOriginalValue = m_pclRecord->pclGetOriginalRecordNoRef();
  const CNAZBRecordBase* pclOriginal =
      pclOriginalValue != nullptr ? pclOriginalValue->pclGetNAZBRecord() : nullptr;
  const unsigned char* pbyCurrent = pclCurrent != nullptr ? pclCurrent->pbyGetBuffer() : nullptr;
  const unsigned char* pbyOriginal = pclOriginal != nullptr ? pclOriginal->pbyGetBuffer() : nullptr;
  const bool bSlots = !bAllColumns && pbyCurrent != nullptr && pbyOriginal != nullptr &&
                      stLayout.nBufferLength > 0 &&
                      pclCurrent->nGetBufferLength() == stLayout.nBufferLength &&
                      pclOriginal->nGetBufferLength() == stLayout.nBufferLength &&
                      pclCurrent->nGetFlagFieldSize() == stLayout.nFlagFieldSize &&
                      pclOriginal->nGetFlagFieldSize() == stLayout.nFlagFieldSize;
  const bool bSameMarks =
      bSlots && bSameBytes(pbyCurrent, pbyOriginal, static_cast<size_t>(stLayout.nFlagFieldSize));
  auto bChanged = [&](const CNAWriteText::stColumnFacts& stFacts, CNAColumn* pclColumn) -> bool {
    if (!bSlots || stFacts.nSlotOffset < 0) return pclColumn->bValueModified() != 0;
    if (!bSameMarks) {
      INAItemDescription* piItem = pclColumn->piGetItemNoRef();
      if (pclCurrent->bItemValueDefined(piItem) != pclOriginal->bItemValueDefined(piItem))
        return true;
    }
    return !bSameBytes(pbyCurrent + stFacts.nSlotOffset, pbyOriginal + stFacts.nSlotOffset,
                       static_cast<size_t>(stFacts.nSlotSize));
  };
  // Whether a column's value goes as a literal (bSlotDefined's answer):
  // its mark read straight in a buffer of the layout's shape.
  const unsigned char* pbyMarks = bSlots ? pclCurrent->pbyGetNullValuesFlags() : nullptr;
  auto bDefinedHere = [&](const CNAWriteText::stColumnFacts& stFacts, CNAColumn* pclColumn) -> bool {
    if (pbyMarks != nullptr && CNAWriteText::s_bPlacedSlot(stFacts))
      return (pbyMarks[stFacts.nFlagByte] & stFacts.byFlagMask) != 0;
    return clText.bSlotDefined(pclColumn, stFacts, pclCurrent);
  };
  // Both buffers of the layout's shape with the same marks: a column
  // whose slot the layout placed changed when its bytes did.
  const bool bSlotsAlone = !bAllColumns && bSlots && bSameMarks;
  // The columns set, as the key of the text's shape: each its index twice,
  // plus one when its value goes as a literal. A memo's value is no slot's:
  // such a text is written whole.
  std::vector<long long>& key = clText.ShapeKey();
  key.clear();
  bool bShape = clText.bShapes() && pclCurrent != nullptr;
  size_t nLiterals = 0;
  try {
    for (int i = 0; i < nColumns; ++i) {
      const CNAWriteText::stColumnFacts& stFacts = stLayout.facts[static_cast<size_t>(i)];
      if (!stFacts.bWritable) continue;
      CNAColumn* pclColumn = nullptr;
      if (bSlotsAlone && stFacts.nSlotOffset >= 0) {
        // Told from the two buffers alone (bChanged's answer): the column
        // is asked only when its slot changed.
        if (bSameBytes(pbyCurrent + stFacts.nSlotOffset, pbyOriginal + stFacts.nSlotOffset,
                       static_cast<size_t>(stFacts.nSlotSize)))
          continue;
        pclColumn = m_pclRecord->pclGetColumnNoRef(i);
      } else {
        pclColumn = m_pclRecord->pclGetColumnNoRef(i);
        if (bAllColumns ? stFacts.bNamesRow : !bChanged(stFacts, pclColumn)) continue;
      }
      if (stFacts.bNamesRow) m_bWriteSetKey = 1;
      const bool bLiteral =
          !stFacts.bMemo && pclCurrent != nullptr && bDefinedHere(stFacts, pclColumn);
      if (stFacts.bMemo) bShape = false;
      if (bLiteral) ++nLiterals;
      key.push_back(2LL * i + (bLiteral ? 1 : 0));
    }
    key.push_back(kShapeEndOfColumns);
    bShape = bShape && _bRowConditionShape(stCondition, &key, &nLiterals);
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  // The same columns in the same forms as the last UPDATE: its fixed bytes,
  // the literals written anew.
  CNAWriteText::stShape& shape = stLayout.update;
  if (bShape && shape.bMade && bSameKey(shape.key, key) && shape.runs.size() == nLiterals + 1) {
    if (!_bPutShape(shape, pclCurrent, stCondition)) return 0;
    return _bRunRowWriteTail(pGuard, pllRows);
  }
  if (bShape) clText.StartShape();
  clText.Ascii("UPDATE ");
  if (!_bTextPiece(stLayout.table)) return 0;
  clText.Ascii(" SET ");
  int nSet = 0;
  for (const long long llEntry : key) {
    if (llEntry < 0) break;
    const int i = static_cast<int>(llEntry >> 1);
    if (nSet++ > 0) clText.Ascii(",");
    if (!_bTextPiece(stLayout.columns[static_cast<size_t>(i)])) return 0;
    clText.Ascii("=");
    if (!_bTextColumnValue(m_pclRecord->pclGetColumnNoRef(i), i)) return 0;
  }
  if (nSet == 0) {
    // Nothing changed: the row is still asked for (found rows count even
    // when unchanged), so that a row deleted meanwhile is reported.
    CNAColumn* pclKey = m_clRecordIdLayout.nGetItemCount() > 0
                            ? m_clRecordIdLayout.pclGetColumnNoRef(0)
                            : nullptr;
    if (pclKey == nullptr) return _nRaise(kSiteWriteNoCondition, kNAErrNotOffered, nullptr);
    if (!_bTextColumnName(pclKey)) return 0;
    clText.Ascii("=");
    if (!_bTextColumnName(pclKey)) return 0;
  }
  if (!_bTextRowWhere(stCondition)) return 0;
  if (bShape) clText.EndShape(&key, nLiterals, &shape);
  return _bRunRowWriteTail(pGuard, pllRows);
}

int CNADataAccess::_bWrittenRowCondition(const CNAZBRecordBase* pclRow, int bAllColumns,
                                         CNACommand* pclCondition) {
  const CNAZBRecordBase* pclRecord = m_pclRecord->pclGetNAZBRecord();
  if (m_clRecordIdLayout.nGetItemCount() <= 0 || pclRow == nullptr || pclRecord == nullptr)
    return _nRaise(kSiteWriteNoCondition, kNAErrNotOffered, nullptr);
  // The row's condition as the write's own (a value held inexactly met
  // over what it stands for, memos and texts guarded), the values the
  // UPDATE set taken from the record, and the columns the server set on
  // the write left out (the row's copies alone may meet the rest).
  _stRowSource stSource;
  stSource.pclRow = pclRow;
  stSource.pclWritten = pclRecord;
  stSource.bAllColumns = bAllColumns;
  stSource.bAfterWrite = 1;
  return _bRowIdCondition(stSource, pclCondition);
}

int CNADataAccess::_bAfterUpdate(CNACommand* pclReadBack, int* pbReadBack) {
  int bFound = 0;
  // A read-back that lost the link after the UPDATE was answered leaves the
  // record as written, as one that cannot tell its row does.
  if (pclReadBack != nullptr && _bServerComputesColumns() &&
      !_bReadBack(pclReadBack, &bFound)) {
    if (!_bWriteStandsAfterLoss()) return 0;
    bFound = -1;
  }
  *pbReadBack = bFound;
  if (bFound <= 0) m_pclRecord->bCopyCurrentRecordToOriginalRecord();
  _MemosWritten();
  return 1;
}

void CNADataAccess::_MarkMemosWritten() {
  // The write layout knows the memos (it was made for this record by the
  // write): the other columns are not asked.
  const int nColumns = m_pclRecord->nGetColumnNbr();
  const bool bKnown = m_clWriteText.bIsFor(m_pclRecord, m_pclConnection) &&
                      m_clWriteText.Layout().facts.size() == static_cast<size_t>(nColumns);
  if (bKnown && !m_clWriteText.Layout().bMemos) return;
  for (int i = 0; i < nColumns; ++i) {
    if (bKnown && !m_clWriteText.Layout().facts[static_cast<size_t>(i)].bMemo) continue;
    CNAColumn* pclColumn = m_pclRecord->pclGetColumnNoRef(i);
    if (pclColumn != nullptr && pclColumn->bIsMemo()) pclColumn->SetNotModified();
  }
}

int CNADataAccess::bHModifie(long long llRecNum, unsigned int, eNA_LOCKTYPE eLock) {
  if (!_bWritable(kSiteWriteAborted)) return 0;
  return _bModify(llRecNum, 0, eLock);
}

void CNADataAccess::_WriteNumberKey(CNAColumn** ppclKey,
                                    const CNAWriteText::stColumnFacts** ppKeyFacts) {
  if (!m_clWriteText.bIsFor(m_pclRecord, m_pclConnection)) {
    *ppclKey = _pclGetNumberKey();
    *ppKeyFacts = pNumberKeyFacts(m_clWriteText, m_pclRecord, m_pclConnection, *ppclKey);
    return;
  }
  // The identifier's layout and the columns' types are the record's: fixed
  // while the write layout made for it stands.
  CNAWriteText::stLayout& stLayout = m_clWriteText.Layout();
  if (!stLayout.bNumberKeyAsked) {
    stLayout.pclNumberKey = _pclGetNumberKey();
    const CNAWriteText::stColumnFacts* pFacts =
        pNumberKeyFacts(m_clWriteText, m_pclRecord, m_pclConnection, stLayout.pclNumberKey);
    stLayout.nNumberKeyFacts =
        pFacts != nullptr ? static_cast<int>(pFacts - stLayout.facts.data()) : -1;
    stLayout.bNumberKeyAsked = true;
  }
  *ppclKey = stLayout.pclNumberKey;
  *ppKeyFacts = stLayout.nNumberKeyFacts >= 0
                    ? &stLayout.facts[static_cast<size_t>(stLayout.nNumberKeyFacts)]
                    : nullptr;
}

const CNAZBRecordBase* CNADataAccess::_pclRecNumRow(long long llRecNum, CNAZBRecord** ppOwned) {
  CNAColumn* pclKey = nullptr;
  const CNAWriteText::stColumnFacts* pKeyFacts = nullptr;
  _WriteNumberKey(&pclKey, &pKeyFacts);
  return _pclRecNumRow(llRecNum, pclKey, pKeyFacts,
                       static_cast<const CNAZBRecord*>(m_pclRecord->pclGetNAZBRecord()), ppOwned);
}

const CNAZBRecordBase* CNADataAccess::_pclRecNumRow(
    long long llRecNum, CNAColumn* pclKey, const CNAWriteText::stColumnFacts* pFacts,
    const CNAZBRecord* pclRecord, CNAZBRecord** ppOwned) {
  *ppOwned = nullptr;
  if (pclKey == nullptr || llRecNum >= kFirstMappedRecNum) {
    auto found = m_rowByRecNum.find(llRecNum);
    if (found == m_rowByRecNum.end())
      return _nRaiseNumber(kSiteWriteNoRecord, kNAErrUnknownRecNum, llRecNum), nullptr;
    return found->second;
  }
  // The number is the key's value: a row of the record's layout that holds
  // it stands for the row. It is made in a buffer the data access keeps
  // from write to write. Of that row only the identifier is ever read, and
  // the key is the identifier's one item: the key's slot is all that is
  // set (the other slots hold whatever they held, never read).
  CNAZBRecord* pclRow = m_pRecNumRow.get();
  const bool bLaidOut = pclRecord != nullptr && pclRow != nullptr &&
                        pclRecord->pbyGetBuffer() != nullptr && pclRow->pbyGetBuffer() != nullptr &&
                        pclRow->nGetBufferLength() == pclRecord->nGetBufferLength() &&
                        pclRow->nGetFlagFieldSize() == pclRecord->nGetFlagFieldSize() &&
                        pclRow->nGetPhysicalItemCount() == pclRecord->nGetPhysicalItemCount();
  if (!bLaidOut) {
    m_pRecNumRow.reset(pclRecord != nullptr ? pclRecord->pclGetClone() : nullptr);
    pclRow = m_pRecNumRow.get();
    if (pclRow == nullptr) {
      if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
      return nullptr;
    }
  }
  INAItemDescription* piKey = pclKey->piGetItemNoRef();
  unsigned char abyKey[8];
  unsigned int nKey = 0;
  // The key's type is known from the write layout where it placed the
  // key's slot (its form's width and sign, those of the item's type).
  if (pFacts != nullptr
          ? CNAWriteText::s_bIntegerBytes(pFacts->form, llRecNum, abyKey, &nKey)
          : CNAWriteText::s_bIntegerBytes(piKey->eNAGetItemType(), llRecNum, abyKey, &nKey)) {
    // An integer of the key's type: its bytes, as the language's cast to
    // that type would store them. Where the write layout placed the key's
    // slot, they go there and its mark is set (what the buffer's store of
    // an integer does, without finding the slot again).
    bool bDefined = false;
    const unsigned char* pbySlot =
        pFacts != nullptr && nKey == static_cast<unsigned int>(pFacts->nSlotSize)
            ? m_clWriteText.pbyLayoutSlot(*pFacts, pclRow, &bDefined)
            : nullptr;
    if (pbySlot != nullptr) {
      // A copy of known size for the usual widths: no call to the C
      // library for four or eight bytes.
      auto* pbyTo = const_cast<unsigned char*>(pbySlot);
      if (nKey == 4)
        std::memcpy(pbyTo, abyKey, 4);
      else if (nKey == 8)
        std::memcpy(pbyTo, abyKey, 8);
      else
        std::memcpy(pbyTo, abyKey, nKey);
      pclRow->pbyGetNullValuesFlags()[pFacts->nFlagByte] |= pFacts->byFlagMask;
    } else {
      pclRow->SetItemValue(piKey, abyKey, nKey);
    }
  } else {
    CAny clValue;
    clValue.SetI8(llRecNum);
    if (!pclRow->SetItemValue(piKey, &clValue))
      return _nRaiseNumber(kSiteWriteNoRecord, kNAErrUnknownRecNum, llRecNum), nullptr;
  }
  return pclRow;
}

int CNADataAccess::_bRowReadKeyCut(const CNARecordValueBase* pclRead) {
  return pclRead != nullptr && (pclRead->nGetState() & kRecordValueKeyCut) != 0;
}

int CNADataAccess::_bWriteTarget(long long llRecNum, eWRITEKIND eKind, _stWriteTarget* pTarget) {
  // The row written, as its identifier items: the record's as read, or
  // that of the number given (the row as read is asked for only where it
  // is the row written).
  CNARecordValueBase* pclOriginal = m_pclRecord->pclGetOriginalRecordNoRef();
  if (llRecNum > 0) {
    // The number key, and its facts where the write layout placed its
    // slot: asked once for the write (once for the layout where it is made).
    CNAColumn* pclKey = nullptr;
    const CNAWriteText::stColumnFacts* pKeyFacts = nullptr;
    _WriteNumberKey(&pclKey, &pKeyFacts);
    // The record's buffer, asked once for the number it holds and the row
    // of the number given.
    const auto* pclCurrent = static_cast<const CNAZBRecord*>(m_pclRecord->pclGetNAZBRecord());
    // The row read decides, not the key the record holds now: a record read
    // from row 1 and given row 2's key writes row 2, whose lock and cached
    // row are row 2's. A number key's value as read is taken where the
    // write layout placed its slot (every write by number asks).
    const CNAZBRecordBase* pclReadRow =
        pclOriginal != nullptr ? pclOriginal->pclGetNAZBRecord() : nullptr;
    bool bDefined = false;
    const unsigned char* pbyReadKey =
        pKeyFacts != nullptr && pclReadRow != nullptr && llRecNum < kFirstMappedRecNum
            ? m_clWriteText.pbyLayoutSlot(*pKeyFacts, pclReadRow, &bDefined)
            : nullptr;
    pTarget->bOtherRow =
        pbyReadKey != nullptr
            ? !bDefined || CNAWriteText::s_llPlacedIntegerBits(*pKeyFacts, pbyReadKey) != llRecNum
            : !_bNumbersRowRead(llRecNum);
    if (pclKey != nullptr && llRecNum < kFirstMappedRecNum) {
      // The number is the key's value (_bRecNumRowCondition's condition).
      pTarget->condition.pclNumberKey = pclKey;
      pTarget->condition.llNumber = llRecNum;
    } else if (!_bRecNumRowCondition(llRecNum, &pTarget->condition)) {
      return 0;
    } else if (!pTarget->bOtherRow && _bRowReadKeyCut(pclOriginal)) {
      // The number's row is the one read, and its key as read names
      // another row.
      return _nRaise(kSiteWriteKeyCut, kNAErrRecordToUpdateNotFound, nullptr);
    }
    if (pTarget->bOtherRow) {
      CNAZBRecord* pclOwned = nullptr;
      pTarget->pclRow = _pclRecNumRow(llRecNum, pclKey, pKeyFacts, pclCurrent, &pclOwned);
      pTarget->owned.reset(pclOwned);
      if (pTarget->pclRow == nullptr) return 0;
    } else {
      pTarget->pclRow = pclOriginal != nullptr ? pclOriginal->pclGetNAZBRecord() : nullptr;
    }
  } else {
    const CNAZBRecordBase* pclRead =
        pclOriginal != nullptr ? pclOriginal->pclGetNAZBRecord() : nullptr;
    pTarget->pclRow = pclRead;
    if (pclRead == nullptr) return _nRaise(kSiteWriteNoRecord, kNAErrNoCurrentRecord, nullptr);
    // Its key read cut finds another row, or none: nothing is sent.
    if (_bRowReadKeyCut(pclOriginal))
      return _nRaise(kSiteWriteKeyCut, kNAErrRecordToUpdateNotFound, nullptr);
    // The record stands for a row found gone when it was read again.
    if (_bCurrentRowGone()) return _nWriteMissed(eKind, 0);
    if (m_clRecordIdLayout.nGetItemCount() <= 0)
      return _nRaise(kSiteWriteNoCondition, kNAErrNotOffered, nullptr);
    pTarget->condition.pclBuffer = pclRead;
  }
  // The cached row that changes, by its identifier as read.
  if (pTarget->pclRow != nullptr &&
      !_bRowIdentifier(static_cast<const CNAZBRecord*>(pTarget->pclRow), &pTarget->strOldId))
    pTarget->strOldId.clear();
  return 1;
}

int CNADataAccess::_bModify(long long llRecNum, int bAllColumns, eNA_LOCKTYPE eLock) {
  _stWriteTarget stTarget;
  const CKeptIdLoan clRoom(&m_strKeptWriteId, &stTarget.strOldId);
  if (!_bWriteTarget(llRecNum, WRITE_MODIFY, &stTarget)) return 0;
  const CNAZBRecordBase* pclRow = stTarget.pclRow;
  const int bOtherRow = stTarget.bOtherRow;
  const std::string& strOldId = stTarget.strOldId;
  // A record read from the row written holds that row as read, with the
  // program's changes (a new key among them): only what the program changed
  // goes, as a modify's would. The values it holds only in part (fractions
  // past the millisecond, text past a NUL or past its slot, bytes its code
  // page has no character for) and those the server sets
  // on UPDATE then stay as stored rather than being written back cut or old.
  if (bAllColumns && !bOtherRow) bAllColumns = 0;
  // Found again after the UPDATE by what it set (a key may change), taken
  // before the write marks the record unchanged.
  const int bReadBack = _bServerComputesColumns() && pclRow != nullptr;
  CInterfRef<CNACommand> refReadBack(bReadBack ? _pclNewCommand() : nullptr);
  if (bReadBack && (refReadBack.pGet() == nullptr ||
                    !_bWrittenRowCondition(pclRow, bAllColumns, refReadBack.pGet())))
    return 0;
  long long llRows = 0;
  m_bWriteSetKey = bAllColumns;
  m_bWriteSent = 0;
  {
    const CWriteIdScope clId(&m_pclWriteIdRow, &m_pstrWriteId, pclRow, strOldId);
    if (!_bUpdate(stTarget.condition, pclRow, bAllColumns, &llRows))
      return _nWriteFailed(strOldId);
  }
  int bFound = 0;
  if (!_bAfterUpdate(bReadBack ? refReadBack.pGet() : nullptr, &bFound))
    return _nWriteFailed(strOldId);
  if (bFound < 0) {
    // What the server set is not known: the caches let the row go rather
    // than show it with the values it had before.
    _DropRowFromCaches(strOldId);
    bFound = 0;
  } else if (!bOtherRow || bFound) {
    // Another row than the record's: the caches learn it only when the
    // record now holds that row as stored.
    _NotifyCaches(strOldId, 0);
  }
  _CountWrite();
  return _bAfterWriteLock(WRITE_MODIFY, pclRow, strOldId, !bOtherRow || bFound, eLock);
}

int CNADataAccess::bHEcrit(long long llRecNum, unsigned int, eNA_LOCKTYPE eLock) {
  if (!_bWritable(kSiteWriteAborted)) return 0;
  if (llRecNum <= 0) return _bAdd(eLock);
  _stRowCondition stCondition;
  if (!_bRecNumRowCondition(llRecNum, &stCondition)) return 0;
  // UPDATE or INSERT: the row of that number as the server holds it at the
  // write decides, not a read before it (inside a transaction a read sees
  // the rows of its start). The record goes into the row (all of it when
  // read from another row, else what changed: see _bModify), and is added
  // when the UPDATE matched no row, nothing written then. Except where an
  // UPDATE matching no row does not mean the row is gone:
  // - a key held inexactly, or a whole row's memos (CNARecordIdLayout): the
  //   UPDATE finds no row when it cannot tell its row, and alone decides
  //   (13, nothing added);
  // - a table told apart by every column: no key refuses a second copy of a
  //   row, so whether the row is there is asked first, as a read sees it;
  // - a record whose key was read cut: refused before anything is sent (its
  //   row is there).
  if (m_clRecordIdLayout.bNeedsAlikeGuard()) return _bModify(llRecNum, 1, eLock);
  if (m_clRecordIdLayout.bIsWholeRow() || m_clRecordIdLayout.nGetItemCount() <= 0) {
    unsigned int dwState = kRecNumDeleted;
    if (!bGetRecNumState(llRecNum, &dwState)) return 0;
    if (dwState == kRecNumDeleted) return _bAdd(eLock);
    return _bModify(llRecNum, 1, eLock);
  }
  if (_bModify(llRecNum, 1, eLock)) return 1;
  if (m_pclError == nullptr || m_pclError->dwGetErrorId() != kNAErrRecordToUpdateNotFound ||
      _bRowReadKeyCut(m_pclRecord->pclGetOriginalRecordNoRef()))
    return 0;
  m_pclError->Reset();
  return _bAdd(eLock);
}

// ---------------------------------------------------------------------------
// Delete

int CNADataAccess::_bDelete(const _stRowCondition& stCondition, const CNAZBRecordBase* pclRow,
                            long long* pllRows) {
  int bGuarded = 0;
  if (!_bDeleteOnce(stCondition, pclRow, 1, &bGuarded, pllRows)) return 0;
  if (*pllRows == 0 && bGuarded) {
    // As a modify: wait for the other connection's lock, delete, give back.
    const CNAZBRecordBase* pclNamed = _pclLockedRow(WRITE_DELETE, pclRow);
    m_bWriteSent = 0;
    if (!bWaitForWriteLock(pclNamed)) return 0;
    const int bDone = _bDeleteOnce(stCondition, pclRow, 0, &bGuarded, pllRows);
    bEndWriteWait(pclNamed);
    if (!bDone) return 0;
  }
  if (*pllRows == 0) return _nWriteMissed(WRITE_DELETE, bGuarded);
  return 1;
}

int CNADataAccess::_bDeleteOnce(const _stRowCondition& stCondition,
                                const CNAZBRecordBase* pclRow, int bGuard, int* pbGuarded,
                                long long* pllRows) {
  *pllRows = 0;
  *pbGuarded = 0;
  if (!_bReadyWriteLayout()) return 0;
  const std::string* pGuard = nullptr;
  if (bGuard && !_bRowWriteGuard(WRITE_DELETE, pclRow, &pGuard)) return 0;
  const int bGuarded = pGuard != nullptr;
  *pbGuarded = bGuarded;
  CNAWriteText& clText = m_clWriteText;
  clText.Begin(m_pclConnection);
  // The same condition's form as the last DELETE: its fixed bytes, the
  // literals written anew.
  std::vector<long long>& key = clText.ShapeKey();
  key.clear();
  size_t nLiterals = 0;
  bool bShape = clText.bShapes();
  try {
    key.push_back(kShapeEndOfColumns);
    bShape = bShape && _bRowConditionShape(stCondition, &key, &nLiterals);
  } catch (const std::bad_alloc&) {
    if (m_pclError != nullptr) m_pclError->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  CNAWriteText::stShape& shape = clText.Layout().remove;
  if (bShape && shape.bMade && bSameKey(shape.key, key) && shape.runs.size() == nLiterals + 1) {
    if (!_bPutShape(shape, nullptr, stCondition)) return 0;
    return _bRunRowWriteTail(pGuard, pllRows);
  }
  if (bShape) clText.StartShape();
  clText.Ascii("DELETE FROM ");
  if (!_bTextPiece(clText.Layout().table)) return 0;
  if (!_bTextRowWhere(stCondition)) return 0;
  if (bShape) clText.EndShape(&key, nLiterals, &shape);
  return _bRunRowWriteTail(pGuard, pllRows);
}

int CNADataAccess::bHSupprime(long long llRecNum, eNA_LOCKTYPE) {
  if (!_bWritable(kSiteWriteAborted)) return 0;
  _stWriteTarget stTarget;
  const CKeptIdLoan clRoom(&m_strKeptWriteId, &stTarget.strOldId);
  if (!_bWriteTarget(llRecNum, WRITE_DELETE, &stTarget)) return 0;
  const CNAZBRecordBase* pclRow = stTarget.pclRow;
  const int bOtherRow = stTarget.bOtherRow;
  const std::string& strOldId = stTarget.strOldId;
  long long llRows = 0;
  m_bWriteSent = 0;
  {
    const CWriteIdScope clId(&m_pclWriteIdRow, &m_pstrWriteId, pclRow, strOldId);
    if (!_bDelete(stTarget.condition, pclRow, &llRows)) return _nWriteFailed(strOldId);
  }
  _NotifyCaches(strOldId, 1);
  if (!bOtherRow && !strOldId.empty()) m_pclRecord->SetDeleted();
  _CountWrite();
  // A delete gives the row's lock back whatever was asked.
  return _bAfterWriteLock(WRITE_DELETE, pclRow, strOldId, !bOtherRow, NA_LOCK_NONE);
}

int CNADataAccess::bHRaye(long long llRecNum, eNA_LOCKTYPE eLock) {
  // MariaDB keeps no crossed-out rows: a crossed-out record is deleted.
  return bHSupprime(llRecNum, eLock);
}

int CNADataAccess::bSupprimeTout() {
  if (!_bWritable(kSiteWriteAborted)) return 0;
  CInterfRef<CNACommand> refCommand(_pclNewCommand());
  CNACommand* pclCommand = refCommand.pGet();
  if (pclCommand == nullptr) return 0;
  std::string strGuard;
  if (!_bWriteLockGuard(WRITE_DELETE_ALL, nullptr, &strGuard)) return 0;
  if (!pclCommand->bComplete(L"DELETE FROM ") || !pclCommand->bComplete(m_csDBTableName.pszGet()))
    return 0;
  if (!strGuard.empty()) {
    const std::wstring strWide(strGuard.begin(), strGuard.end());
    if (!pclCommand->bComplete(L" WHERE ") || !pclCommand->bComplete(strWide.c_str())) return 0;
  }
  long long llRows = 0;
  m_bWriteSent = 0;
  if (!_bRunWrite(pclCommand, &llRows)) {
    // Perhaps emptied: the browses start again from the server.
    if (m_bWriteSent && m_pclError != nullptr && m_pclError->bLinkLost()) _DropEveryRecordCache();
    return _nWriteFailed(std::string());
  }
  // Every cached row is gone, in every context's browses of the table:
  // they start again from the server.
  _DropEveryRecordCache();
  _CountWrite();
  return _bAfterWriteLock(WRITE_DELETE_ALL, nullptr, std::string(), 0, NA_LOCK_NONE);
}

void CNADataAccess::_DropEveryRecordCache() {
  bFreeCache();
  CNATable* pclTable = _pclNotifiedTable();
  if (pclTable != nullptr && pclTable->dwGetDataAccessCount() > 1)
    pclTable->NotifyAllRowsGone(this);
}

// ---------------------------------------------------------------------------
// Values for the next write

int CNADataAccess::bSetBLOB(unsigned int nItem, const CAny* pValue) {
  CNAColumn* pclColumn = _pclGetItemColumn(nItem, nullptr);
  if (pclColumn == nullptr) return 0;
  if (pclColumn->bIsComposedKey())
    return _nRaise(kSiteMemoItem, kNAErrUnknownItemNumber, pclColumn->pszGetName());
  return pclColumn->bSetValueToDB(pValue, 0);
}

int CNADataAccess::bHAttacheMemo(unsigned int nItem, const wchar_t* pszFile) {
  int nMemo = -1;
  CNAColumn* pclColumn = _pclGetItemColumn(nItem, &nMemo);
  if (pclColumn == nullptr) return 0;
  if (nMemo < 0) return _nRaise(kSiteMemoItem, kNAErrUnknownItemNumber, pclColumn->pszGetName());
  // No file: the memo becomes NULL.
  if (pszFile == nullptr || pszFile[0] == 0) return pclColumn->bSetValueToDB(nullptr, 0);
  // The memo as it stands, given back when the file cannot be read: a
  // failed attach changes nothing (a NULL left there would be written over
  // the row's memo by the next modify).
  const int bWasModified = pclColumn->bValueModified();
  CInterfRef<CNAConvertVariant> refBefore(pclColumn->pclGetVariantClone());
  CAny clBefore;
  const bool bBeforeValue = refBefore.pGet() != nullptr &&
                            refBefore.pGet()->eGetVarType() != NA_VT_EMPTY &&
                            !refBefore.pGet()->bIsNull() && refBefore.pGet()->bGetValue(&clBefore);
  auto PutBack = [&]() {
    if (!bWasModified) {
      // As read: its holder's value, not modified, no file.
      pclColumn->bRestaureOriginalValue(refBefore.pGet());
      return;
    }
    // Set by the program: its value, still to be written (the attach
    // marked the memo modified, and the mark stays).
    pclColumn->bSetValueToDB(bBeforeValue ? &clBefore : nullptr, 0);
  };
  if (!pclColumn->bHAttacheMemo(pszFile)) {
    PutBack();
    return 0;
  }
  // The file is read now, so that a missing one fails here and not at the
  // write, and the record holds its bytes.
  CAny clValue;
  if (!pclColumn->bGetCurrentValue(&clValue, 0)) {
    PutBack();
    return 0;
  }
  if (!clValue.bIsNull()) pclColumn->_SetItemValueDefinedInZBRecord(1, 0);
  return 1;
}

int CNADataAccess::bSetRecord(CNAZBRecordBase* pRecord) {
  if (m_pclRecord == nullptr || m_pclRecord->pclGetCurrentRecordNoRef() == nullptr)
    return _nRaiseNotOpened(kSiteWriteNotOpened, nullptr);
  const CNAZBRecordBase* pclCurrent = m_pclRecord->pclGetNAZBRecord();
  // Only a buffer of the record's own layout: its bytes are copied whole.
  if (pRecord == nullptr || pclCurrent == nullptr ||
      pRecord->nGetBufferLength() != pclCurrent->nGetBufferLength() ||
      pRecord->nGetPhysicalItemCount() != pclCurrent->nGetPhysicalItemCount() ||
      pRecord->nGetFlagFieldSize() != pclCurrent->nGetFlagFieldSize()) {
    _nRaise(kSiteSetRecordLayout, kNAErrInvalidValue, nullptr);
    if (m_pclError != nullptr)
      m_pclError->AddDebugMessageNoFormat(L"The record given is not laid out as the table's.");
    return 0;
  }
  return m_pclRecord->bSetNAZBRecord(pRecord);
}
