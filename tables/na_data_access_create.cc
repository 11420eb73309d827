// The data access: creating, replacing and deleting its table on the server
// (bHCreation, bHCreationSiInexistant, bSupprimeFichier).
//
// The table is made from the server's description through the connection's
// type map (sqlbuilder/create_table.h). Every statement of these is DDL, and
// MariaDB commits an open transaction before any DDL: while the connection
// has a transaction in progress (one aborted by a lost link included) they
// are refused with user error 90 and nothing is sent, so the transaction
// stays whole. A description that cannot become a table is refused before
// anything is sent too, so a replacement never drops the old table for a
// new one that cannot be made from the text.
//
// Nor for one the server refuses (a key or row too long, a name it will
// not take, ...): a replacement makes the new table under a scratch name
// first, in the old table's database, and only once it is made swaps the
// two in one RENAME TABLE (atomic on the server: another session sees the
// old table or the new one, never none), then drops the old one. Any
// failure on the way drops the scratch table and puts the old one back as
// it was; the server's first error is the one reported. The scratch names
// are the driver's own (a mark, then the session's id, CONNECTION_ID()), so
// that two sessions replacing at once never meet; a scratch table that a
// lost session of the same id left is dropped first. The swap needs ALTER
// and INSERT on the tables besides CREATE and DROP, as RENAME TABLE does.
#include <new>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "driver/na_driver.h"
#include "driver/na_error.h"
#include "driver/reference_counted.h"
#include "items/column.h"
#include "kq230/data_source_description_interface.h"
#include "kq230/item_description_interface.h"
#include "sqlbuilder/create_table.h"
#include "tables/na_data_access.h"

namespace {

// Debug sites of this file (file CNADataAccess::kErrorFile).
constexpr int kSiteCreateNoConnection = 130;
constexpr int kSiteCreateInTransaction = 131;
constexpr int kSiteCreateNoDescription = 132;
constexpr int kSiteCreateNoColumn = 133;
constexpr int kSiteCreateNoSessionId = 134;

// The server's code of a table that is not there.
constexpr unsigned int kNoSuchTable = 1146;

// A scratch name's body: the mark, its role, the session's id. At most 31
// characters, so the name and the names the server derives from it stay
// within its 64.
constexpr const wchar_t* kScratchNew = L"#kq230-new-";
constexpr const wchar_t* kScratchOld = L"#kq230-old-";

// A session id as the server gives it: digits only, 1 to 20 of them.
bool bIsSessionId(const wchar_t* psz) {
  if (psz == nullptr || *psz == 0) return false;
  int n = 0;
  for (; psz[n] != 0; ++n)
    if (psz[n] < L'0' || psz[n] > L'9' || n >= 20) return false;
  return true;
}

// The quoted name of the scratch table pszMark + pszId in the database
// csDatabase ("" for the session's own), into *pOut.
void ScratchName(CNAConnectionDescription* pclConnection, CNAError* pclError,
                 const CTString& csDatabase, const wchar_t* pszMark, const wchar_t* pszId,
                 CTString* pOut) {
  pOut->Vide();
  if (csDatabase.nTaille() > 0) {
    pclConnection->bFormatItemName(pclError, csDatabase.pszGet(), pOut);
    pOut->Add(L'.');
  }
  CTString csTable(pszMark);
  csTable.Add(pszId);
  CTString csQuoted;
  pclConnection->bFormatItemName(pclError, csTable.pszGet(), &csQuoted);
  pOut->Add(csQuoted.pszGet());
}

// "RENAME TABLE a TO b" and, when pszC is given, ", c TO d": one statement,
// which the server runs whole or not at all.
CTString RenameText(const wchar_t* pszA, const wchar_t* pszB, const wchar_t* pszC,
                    const wchar_t* pszD) {
  CTString cs(L"RENAME TABLE ");
  cs.Add(pszA, L" TO ", pszB);
  if (pszC != nullptr) {
    cs.Add(L", ");
    cs.Add(pszC, L" TO ", pszD);
  }
  return cs;
}

// Runs pszQuery with an error object of its own, so that a failure leaves
// pclReport as it was unless it is to be reported: its error is copied
// there when pclReport is given, holds no error yet, and the server's code
// is not nQuietCode (0: none is quiet). The server's code of a failure (0
// when it ran) into *pnCode when given. 1 when it ran.
int bRunAside(CNAConnectionDescription* pclConnection, CNAError* pclReport,
              const wchar_t* pszQuery, unsigned int nQuietCode, unsigned int* pnCode) {
  if (pnCode != nullptr) *pnCode = 0;
  CNAError* pclAside = new (std::nothrow) CNAError();
  if (pclAside == nullptr) {
    if (pclReport != nullptr) pclReport->pclGetXError()->SetErrorNoMemory();
    return 0;
  }
  pclAside->AddRef();
  const int b = pclConnection->bExecuteQueryNoResult(pclAside, pszQuery);
  if (!b) {
    const unsigned int nCode = pclAside->dwGetDataBaseErrorCode();
    if (pnCode != nullptr) *pnCode = nCode;
    const bool bQuiet = nQuietCode != 0 && nCode == nQuietCode;
    if (!bQuiet && pclReport != nullptr && pclReport->dwGetErrorId() == 0)
      pclReport->Copy(pclAside);
  }
  pclAside->nRelease();
  return b;
}

}  // namespace

int CNADataAccess::_bCheckDDLAllowed() {
  if (m_pclConnection == nullptr) return _nRaise(kSiteCreateNoConnection, kNAErrNotOffered, nullptr);
  if (m_pclConnection->_bTransactionOpened()) {
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteCreateInTransaction,
                              m_pclConnection, m_csLogicalName.pszGet(), nullptr,
                              kNAErrDDLInTransaction, m_csLogicalName.pszGet());
  }
  // A name that reads no way or two ways is refused (user error 88) before
  // anything is sent, as the description and existence queries refuse it.
  CTString csDatabase;
  CTString csTable;
  return m_pclConnection->bSplitTableName(m_pclError, _pszGetRawTableName(), &csDatabase, &csTable);
}

int CNADataAccess::_bCheckRecordColumns() {
  // The record of the open table needs a column of the driver for every
  // item: an item it has none for would leave a table made and not opened.
  if (CNADriver::s_pclDriver == nullptr) return 1;
  const int n = m_piSource->nGetNumItems();
  for (int i = 0; i < n; ++i) {
    INAItemDescription* piItem = m_piSource->piNAGetItem(static_cast<unsigned int>(i));
    if (piItem == nullptr) continue;
    int bHeld = 1;
    if (!piItem->bIsComposedKey()) {
      CInterfRef<CNAColumn> clColumn(
          static_cast<CNAColumn*>(CNADriver::s_pclDriver->pclAllocColumn(m_pclError, piItem)));
      bHeld = clColumn ? 1 : 0;
    }
    if (!bHeld) {
      const wchar_t* pszItem = piItem->pszGetName() != nullptr ? piItem->pszGetName() : L"";
      CTString csReason(L"no column of a record holds the item type ");
      csReason.AddI4(static_cast<int>(piItem->eNAGetItemType()));
      CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteCreateNoColumn,
                         m_pclConnection, m_csLogicalName.pszGet(), pszItem,
                         kNAErrCannotCreateItem, pszItem,
                         m_csLogicalName.pszGet(), csReason.pszGet());
    }
    piItem->nExternalRelease();
    if (!bHeld) return 0;
  }
  return 1;
}

int CNADataAccess::_bHCreation(int bReplace, int bIfNotExists, _eNA_ACCESS eAccess,
                                 const wchar_t* pszName) {
  if (!_bCheckDDLAllowed()) return 0;
  if (m_piSource == nullptr) {
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteCreateNoDescription,
                              m_pclConnection, m_csLogicalName.pszGet(), nullptr,
                              kNAErrDataSourceIncomplete);
  }
  if (!_bCheckRecordColumns()) return 0;
  CTString csCreate;
  if (!CNACreateTableText::s_bBuildCreate(m_pclConnection, m_pclError, m_piSource,
                                          m_csLogicalName.pszGet(), m_csDBTableName.pszGet(),
                                          bIfNotExists, &csCreate))
    return 0;
  // The browse, positions and record numbers of an open access belong to
  // the table as it was.
  if (bReplace) bHFerme();
  if (!m_pclConnection->bIsOpen() && !m_pclConnection->bOpen(m_pclError)) return 0;
  if (!bReplace) {
    if (!m_pclConnection->bExecuteQueryNoResult(m_pclError, csCreate.pszGet())) return 0;
    return bHOuvre(eAccess, pszName);
  }

  // The scratch names, in the old table's database (the name was read one
  // way by _bCheckDDLAllowed).
  CTString csDatabase;
  CTString csTable;
  if (!m_pclConnection->bSplitTableName(m_pclError, _pszGetRawTableName(), &csDatabase, &csTable))
    return 0;
  CXYString<wchar_t> strId;
  if (!m_pclConnection->bGetRequestedValueString(m_pclError, &strId, 0, L"SELECT CONNECTION_ID()"))
    return 0;
  if (!bIsSessionId(strId.pszGet())) {
    return CNAError::g_nRaise(m_pclError, eNA_ERRORTYPE(0), kErrorFile, kSiteCreateNoSessionId,
                              m_pclConnection, m_csLogicalName.pszGet(), nullptr,
                              kNAErrQueryFailed);
  }
  CTString csNew;
  CTString csOld;
  ScratchName(m_pclConnection, m_pclError, csDatabase, kScratchNew, strId.pszGet(), &csNew);
  ScratchName(m_pclConnection, m_pclError, csDatabase, kScratchOld, strId.pszGet(), &csOld);
  CTString csDropNew;
  CTString csDropOld;
  CNACreateTableText::s_BuildDrop(csNew.pszGet(), 1, &csDropNew);
  // Without IF EXISTS: a view or a table others' keys still refer to is not
  // dropped, and that failure puts it back.
  CNACreateTableText::s_BuildDrop(csOld.pszGet(), 0, &csDropOld);
  const wchar_t* pszTable = m_csDBTableName.pszGet();

  // What a session of this id left (it cannot be running: the id is ours).
  CTString csDropLeft;
  CNACreateTableText::s_BuildDrop(csOld.pszGet(), 1, &csDropLeft);
  if (!m_pclConnection->bExecuteQueryNoResult(m_pclError, csDropNew.pszGet())) return 0;
  if (!m_pclConnection->bExecuteQueryNoResult(m_pclError, csDropLeft.pszGet())) return 0;

  csCreate.Vide();
  if (!CNACreateTableText::s_bBuildCreate(m_pclConnection, m_pclError, m_piSource,
                                          m_csLogicalName.pszGet(), csNew.pszGet(), 0, &csCreate))
    return 0;
  if (!m_pclConnection->bExecuteQueryNoResult(m_pclError, csCreate.pszGet())) return 0;

  // The swap; a table that is not there is no error: the new one just
  // takes its name.
  unsigned int nCode = 0;
  CTString csSwap = RenameText(pszTable, csOld.pszGet(), csNew.pszGet(), pszTable);
  const int bSwapped =
      bRunAside(m_pclConnection, m_pclError, csSwap.pszGet(), kNoSuchTable, &nCode);
  int bMoved = bSwapped;
  if (!bSwapped && nCode == kNoSuchTable) {
    CTString csMove = RenameText(csNew.pszGet(), pszTable, nullptr, nullptr);
    bMoved = m_pclConnection->bExecuteQueryNoResult(m_pclError, csMove.pszGet());
  }
  if (!bMoved) {
    bRunAside(m_pclConnection, nullptr, csDropNew.pszGet(), 0, nullptr);
    return 0;
  }
  if (bSwapped && !m_pclConnection->bExecuteQueryNoResult(m_pclError, csDropOld.pszGet())) {
    // The old table back under its name, the new one gone.
    CTString csBack = RenameText(pszTable, csNew.pszGet(), csOld.pszGet(), pszTable);
    if (bRunAside(m_pclConnection, nullptr, csBack.pszGet(), 0, nullptr))
      bRunAside(m_pclConnection, nullptr, csDropNew.pszGet(), 0, nullptr);
    return 0;
  }
  return bHOuvre(eAccess, pszName);
}

int CNADataAccess::bHCreation(const wchar_t* pszName, int bReplace) {
  return _bHCreation(bReplace, 0, static_cast<_eNA_ACCESS>(0), pszName);
}

int CNADataAccess::bHCreationSiInexistant(_eNA_ACCESS eAccess, const wchar_t* pszPassword) {
  return _bHCreation(0, 1, eAccess, pszPassword);
}

int CNADataAccess::bSupprimeFichier() {
  if (!_bCheckDDLAllowed()) return 0;
  bHFerme();
  if (!m_pclConnection->bIsOpen() && !m_pclConnection->bOpen(m_pclError)) return 0;
  CTString csDrop;
  CNACreateTableText::s_BuildDrop(m_csDBTableName.pszGet(), 0, &csDrop);
  return m_pclConnection->bExecuteQueryNoResult(m_pclError, csDrop.pszGet());
}
