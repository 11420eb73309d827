// What a data access's committed writes tell others: the record caches of
// its own statements and of the same table object's data accesses in other
// contexts (a modified row stored again, a deleted one marked, which their
// moves then skip), the table caches of every context (let go), and the
// table's version (this process's writes counted beside the server's time
// of the table's last change). A write a lost link left unknown drops the
// row it may have touched from those record caches instead.
#include <string>

#include "core/user_errors.h"
#include "driver/connection_description.h"
#include "items/record.h"
#include "items/record_value_interface.h"
#include "statements/driver_sql.h"
#include "statements/record_buffer.h"
#include "statements/statement.h"
#include "statements/statement_sql.h"
#include "tables/na_data_access.h"
#include "tables/na_table.h"

namespace {

// Debug sites (file CNADataAccess::kErrorFile): the version's own failures
// keep the numbers the writes give the same failures.
constexpr int kSiteVersionNotOpened = 201;
constexpr int kSiteVersionNoStatement = 207;

}  // namespace

// ---------------------------------------------------------------------------
// Notifications

void CNADataAccess::_NotifyCaches(const std::string& strOldId, int bDeleted) {
  if (strOldId.empty()) return;
  const auto* pbyId = reinterpret_cast<const unsigned char*>(strOldId.data());
  const auto nId = static_cast<unsigned int>(strOldId.size());
  unsigned int nPos = 0;
  void* pValue = nullptr;
  void* pKey = nullptr;
  // As many statements as the table holds (telling one adds or drops
  // none): the walk stops at the last, not at the table's end.
  for (unsigned int nLeft = m_tabStatements.dwGetNumElement(); nLeft > 0; --nLeft) {
    if (!m_tabStatements.bParseTable(&nPos, 0, &pValue, &pKey)) break;  // the walk ended itself
    auto* pclStatement = static_cast<CNAStatement*>(pValue);
    if (pclStatement != nullptr) pclStatement->bOnRowWritten(pbyId, nId, bDeleted);
    if (nLeft == 1) m_tabStatements.StopParsing();
  }
  // The other contexts' data accesses of the same table object (none
  // when this one is its only one).
  CNATable* pclTable = _pclNotifiedTable();
  if (pclTable != nullptr && pclTable->dwGetDataAccessCount() > 1)
    pclTable->NotifyOperation(this, pbyId, nId, bDeleted,
                              bDeleted ? nullptr : m_pclRecord->pclGetCurrentRecordNoRef());
}

void CNADataAccess::_DropRowFromCaches(const std::string& strOldId) {
  if (strOldId.empty()) return;
  const auto* pbyId = reinterpret_cast<const unsigned char*>(strOldId.data());
  const auto nId = static_cast<unsigned int>(strOldId.size());
  _DropCachesHolding(pbyId, nId);
  CNATable* pclTable = _pclNotifiedTable();
  if (pclTable != nullptr && pclTable->dwGetDataAccessCount() > 1)
    pclTable->NotifyTableWritten(this, pbyId, nId);
}

void CNADataAccess::_DropCachesHolding(const unsigned char* pbyId, unsigned int nId) {
  unsigned int nPos = 0;
  void* pValue = nullptr;
  void* pKey = nullptr;
  while (m_tabStatements.bParseTable(&nPos, 0, &pValue, &pKey)) {
    auto* pclStatement = static_cast<CNAStatement*>(pValue);
    if (pclStatement != nullptr && pclStatement->bHoldsWrittenRow(pbyId, nId))
      _DropStatementCache(pclStatement);
  }
}

void CNADataAccess::OnTableWritten(const unsigned char* pbyId, unsigned int nId) {
  if (!m_bOpened) return;
  FreeTableCache();
  if (pbyId != nullptr && nId != 0) _DropCachesHolding(pbyId, nId);
}

CNATable* CNADataAccess::_pclNotifiedTable() {
  if (m_pclNotifiedFrom != m_pclTable) {
    m_pclNotifiedFrom = m_pclTable;
    m_pclNotifiedTable = const_cast<CNATable*>(dynamic_cast<const CNATable*>(m_pclTable));
  }
  return m_pclNotifiedTable;
}

void CNADataAccess::OnNotifyOperation(const unsigned char* pbyId, unsigned int nId, int bDeleted,
                                      const CNARecordValueBase* pclRow) {
  if (!m_bOpened) return;
  unsigned int nPos = 0;
  void* pValue = nullptr;
  void* pKey = nullptr;
  while (m_tabStatements.bParseTable(&nPos, 0, &pValue, &pKey)) {
    auto* pclStatement = static_cast<CNAStatement*>(pValue);
    if (pclStatement == nullptr) continue;
    // A row of another record: stored only when it is of this record's
    // layout (the same table object's description), else stepped over.
    const int bSameLayout =
        pclRow != nullptr && m_pclRecord != nullptr &&
        pclRow->nGetMemoCount() == m_pclRecord->pclGetCurrentRecordNoRef()->nGetMemoCount() &&
        pclRow->pclGetNAZBRecord()->nGetBufferLength() ==
            m_pclRecord->pclGetNAZBRecord()->nGetBufferLength();
    pclStatement->bOnRowWritten(pbyId, nId, bDeleted || !bSameLayout,
                                bSameLayout ? pclRow : nullptr);
  }
}

// ---------------------------------------------------------------------------
// Versions

namespace {

// The writes this process made, by table: a fixed table of counts, a
// table's slot chosen by a hash of its database and name. Two tables that
// share a slot see each other's writes move their version too: a version
// that moves without a change costs a reread, never a change missed.
constexpr unsigned int kVersionSlots = 1024;
int g_anWriteCounts[kVersionSlots] = {};

}  // namespace

unsigned int CNADataAccess::_nVersionSlot() {
  if (m_nVersionSlot >= 0) return static_cast<unsigned int>(m_nVersionSlot);
  unsigned int dwHash = 2166136261u;
  auto Mix = [&dwHash](const wchar_t* psz) {
    for (; psz != nullptr && *psz != 0; ++psz) dwHash = (dwHash ^ static_cast<unsigned int>(*psz)) * 16777619u;
    dwHash = (dwHash ^ 0xFFFFu) * 16777619u;
  };
  if (m_pclConnection != nullptr) Mix(m_pclConnection->pszGetDefaultDataBaseEx());
  Mix(m_csDBTableName.pszGet());
  m_nVersionSlot = static_cast<int>(dwHash % kVersionSlots);
  return static_cast<unsigned int>(m_nVersionSlot);
}

void CNADataAccess::_CountWrite(int bOthersTold) {
  ++g_anWriteCounts[_nVersionSlot()];
  // The table cache holds the rows as they were: a write frees it, here
  // and in the other contexts, whose reads show this one's writes at once.
  FreeTableCache();
  if (bOthersTold) return;
  CNATable* pclTable = _pclNotifiedTable();
  if (pclTable != nullptr && pclTable->dwGetDataAccessCount() > 1)
    pclTable->NotifyTableWritten(this, nullptr, 0);
}

int CNADataAccess::bHVersion(int* pnVersion) {
  if (pnVersion == nullptr) return 0;
  *pnVersion = 0;
  if (!m_bOpened) return _nRaiseNotOpened(kSiteVersionNotOpened, nullptr);
  // The table's name as a hexadecimal literal of its UTF-8 bytes: read the
  // same in every sql_mode, whatever it holds.
  static const char kHex[] = "0123456789ABCDEF";
  std::string strQuery =
      "SELECT UNIX_TIMESTAMP(UPDATE_TIME) FROM information_schema.TABLES WHERE "
      "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = CONVERT(X'";
  for (const wchar_t* p = _pszGetRawTableName(); p != nullptr && *p != 0; ++p) {
    unsigned int c = static_cast<unsigned int>(*p);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    unsigned char ab[4];
    int n = 0;
    if (c < 0x80) {
      ab[n++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      ab[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      ab[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      ab[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      ab[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      ab[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      ab[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      ab[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      ab[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      ab[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    for (int i = 0; i < n; ++i) {
      strQuery += kHex[ab[i] >> 4];
      strQuery += kHex[ab[i] & 15];
    }
  }
  strQuery += "' USING utf8mb4)";
  CNADriverSQL* pclDriverSQL = CNADriverSQL::s_pclGetFromDriver();
  CNAStatementSQL* pclSQL =
      pclDriverSQL != nullptr ? pclDriverSQL->pclAllocStatementSQL(m_pclConnection, m_pclError) : nullptr;
  if (pclSQL == nullptr) return _nRaise(kSiteVersionNoStatement, kNAErrNotOffered, nullptr);
  pclSQL->AddRef();
  long long llTime = 0;
  int bRow = 0;
  const int bResult = pclSQL->bReadFirstRow(strQuery.c_str(), &bRow, [&] {
    // The server's digits (NULL: the table was not changed since it was
    // opened by the server).
    const unsigned char* pCell = nullptr;
    unsigned int nLength = 0;
    if (pclSQL->bGetRawCell(0, &pCell, &nLength) && pCell != nullptr)
      for (unsigned int i = 0; i < nLength && pCell[i] >= '0' && pCell[i] <= '9'; ++i)
        llTime = llTime * 10 + (pCell[i] - '0');
    return 1;
  });
  pclSQL->nRelease();
  if (!bResult) return 0;
  *pnVersion = static_cast<int>(static_cast<unsigned int>(llTime) +
                                static_cast<unsigned int>(g_anWriteCounts[_nVersionSlot()]));
  return 1;
}
