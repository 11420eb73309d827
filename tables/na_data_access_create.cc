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
  if (bReplace) {
    CTString csDrop;
    CNACreateTableText::s_BuildDrop(m_csDBTableName.pszGet(), 1, &csDrop);
    if (!m_pclConnection->bExecuteQueryNoResult(m_pclError, csDrop.pszGet())) return 0;
  }
  if (!m_pclConnection->bExecuteQueryNoResult(m_pclError, csCreate.pszGet())) return 0;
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
