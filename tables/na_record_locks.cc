// The SQL of the named locks and the connection's lock table.
#include "tables/na_record_locks.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A wide name (UTF-32 on this platform) as UTF-8; a unit that is no
// character becomes U+FFFD, as the server would store it.
void AppendUtf8(std::string* pOut, const wchar_t* psz) {
  if (psz == nullptr) return;
  for (; *psz != 0; ++psz) {
    unsigned long c = static_cast<unsigned long>(*psz);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      pOut->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      pOut->push_back(static_cast<char>(0xC0 | (c >> 6)));
      pOut->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      pOut->push_back(static_cast<char>(0xE0 | (c >> 12)));
      pOut->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      pOut->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      pOut->push_back(static_cast<char>(0xF0 | (c >> 18)));
      pOut->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      pOut->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      pOut->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

void AppendHex(std::string* pOut, const unsigned char* p, size_t n) {
  const size_t nAt = pOut->size();
  pOut->resize(nAt + 2 * n);
  CNALockText::WriteHex(pOut->data() + nAt, p, n);
}

// The wide form of an ASCII text.
void AppendWide(std::wstring* pOut, const std::string& str) {
  pOut->reserve(pOut->size() + str.size());
  for (char c : str) pOut->push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

}  // namespace

namespace {

// The two lower-case hexadecimal digits of each byte value: one copy of
// two bytes per byte written (every unlocked write's guard holds its row's
// identifier so).
struct stHexPairs {
  char ac[512];
  constexpr stHexPairs() : ac() {
    constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      ac[2 * i] = kDigits[i >> 4];
      ac[2 * i + 1] = kDigits[i & 0x0F];
    }
  }
};
constexpr stHexPairs kHexPairs;

}  // namespace

void CNALockText::WriteHex(char* pTo, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i, pTo += 2) std::memcpy(pTo, kHexPairs.ac + 2 * p[i], 2);
}

// ---------------------------------------------------------------------------
// Names

CNALockNames::CNALockNames(const wchar_t* pszSchema, const wchar_t* pszTable) {
  auto pTexts = std::make_shared<stTexts>();
  AppendUtf8(&m_strKey, pszSchema);
  m_strKey.push_back('\0');
  AppendUtf8(&m_strKey, pszTable);
  AppendHex(&pTexts->strTableHex, reinterpret_cast<const unsigned char*>(m_strKey.data()),
            m_strKey.size());
  pTexts->strGuardRecordHead =
      "COALESCE(IS_USED_LOCK(CONCAT('kq1:',SHA2(X'" + pTexts->strTableHex + "00";
  m_pTexts = pTexts;
  AppendSlotName(&pTexts->strSlot0, 0);
  pTexts->strGuardSlot0 =
      "COALESCE(IS_USED_LOCK(" + pTexts->strSlot0 + "),CONNECTION_ID())=CONNECTION_ID())";
}


size_t CNALockNames::nAppendRecordName(std::string* pOut, const unsigned char* p,
                                       size_t n) const {
  // Every byte goes as hexadecimal: no name, however hostile, can leave
  // the literal, and the hash does not depend on the session's character
  // set or sql_mode.
  pOut->append("CONCAT('kq1:',SHA2(X'");
  pOut->append(m_pTexts->strTableHex);
  pOut->append("00");
  const size_t nAt = pOut->size();
  AppendHex(pOut, p, n);
  pOut->append("',256))");
  return nAt;
}

void CNALockNames::AppendSlotName(std::string* pOut, int k) const {
  pOut->append("CONCAT('kq1:',SHA2(X'");
  pOut->append(m_pTexts->strTableHex);
  pOut->append("',256),':");
  pOut->append(std::to_string(k));
  pOut->append("')");
}

size_t CNALockNames::nAppendWriteGuard(std::string* pOut, const unsigned char* p, size_t n,
                                       unsigned long long nHolder) const {
  // A free name answers NULL: COALESCE makes it the holder's. The record
  // test is AppendRecordName's expression inside the same COALESCE as the
  // slot's, written from the parts made with the names.
  char szHolder[24];
  const char* strHolder = "CONNECTION_ID()";
  if (nHolder != 0) {
    std::snprintf(szHolder, sizeof szHolder, "%llu", nHolder);
    strHolder = szHolder;
  }
  pOut->push_back('(');
  size_t nAt = pOut->size();
  if (p != nullptr) {
    pOut->append(m_pTexts->strGuardRecordHead);
    nAt = pOut->size();
    AppendHex(pOut, p, n);
    pOut->append("',256))),").append(strHolder).append(")=").append(strHolder).append(" AND ");
  }
  if (nHolder == 0) {
    pOut->append(m_pTexts->strGuardSlot0);
  } else {
    pOut->append("COALESCE(IS_USED_LOCK(").append(m_pTexts->strSlot0).append("),");
    pOut->append(strHolder).append(")=").append(strHolder).append(")");
  }
  return nAt;
}

void CNALockNames::AppendRecordName(std::wstring* pOut, const unsigned char* p, size_t n) const {
  std::string str;
  nAppendRecordName(&str, p, n);
  AppendWide(pOut, str);
}

void CNALockNames::AppendSlotName(std::wstring* pOut, int k) const {
  std::string str;
  AppendSlotName(&str, k);
  AppendWide(pOut, str);
}

void CNALockNames::AppendRelease(std::wstring* pRelease, const std::string* pId,
                                 int nSlot) const {
  pRelease->append(pRelease->empty() ? L"DO RELEASE_LOCK(" : L",RELEASE_LOCK(");
  if (pId != nullptr)
    AppendRecordName(pRelease, reinterpret_cast<const unsigned char*>(pId->data()), pId->size());
  else
    AppendSlotName(pRelease, nSlot);
  pRelease->push_back(L')');
}

void CNALockNames::AppendWriteGuard(std::wstring* pOut, const unsigned char* p, size_t n,
                                    unsigned long long nHolder) const {
  std::string str;
  AppendWriteGuard(&str, p, n, nHolder);
  AppendWide(pOut, str);
}

// ---------------------------------------------------------------------------
// The lock table

bool CNARecordLocks::stTable::bHoldsRecords() const {
  for (const auto& entry : records)
    if (entry.second.nLost == 0) return true;
  return false;
}

CNARecordLocks* CNARecordLocks::s_pclOf(CNAConnectionDescription* pclConnection) {
  if (pclConnection == nullptr) return nullptr;
  if (pclConnection->pclGetLocks() != nullptr)
    return static_cast<CNARecordLocks*>(pclConnection->pclGetLocks());
  CNARecordLocks* pclLocks = new (std::nothrow) CNARecordLocks;
  if (pclLocks != nullptr) pclConnection->SetLocks(pclLocks);
  return pclLocks;
}

CNARecordLocks::stTable* CNARecordLocks::pGetTable(const std::string& strKey, bool bMake) {
  auto found = m_tables.find(strKey);
  if (found != m_tables.end()) return &found->second;
  if (!bMake) return nullptr;
  try {
    return &m_tables[strKey];
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CNARecordLocks::SessionLost(unsigned int nNative) {
  // Nothing is held on the server any more; what the program believes it
  // holds fails once at its next use, so that it learns of the loss.
  for (auto& table : m_tables) {
    stTable& st = table.second;
    st.nSlot = 0;
    if (st.pFileOwner != nullptr && st.nFileLost == 0) st.nFileLost = nNative;
    for (auto& record : st.records)
      if (record.second.nLost == 0) record.second.nLost = nNative;
  }
}

void CNARecordLocks::SessionClosed() {
  // Locks the session gave up with its end are simply gone; those lost
  // before stay marked.
  for (auto it = m_tables.begin(); it != m_tables.end();) {
    stTable& st = it->second;
    st.nSlot = 0;
    if (st.nFileLost == 0) st.pFileOwner = nullptr;
    for (auto record = st.records.begin(); record != st.records.end();)
      record = record->second.nLost == 0 ? st.records.erase(record) : std::next(record);
    if (st.records.empty() && st.pFileOwner == nullptr) {
      it = m_tables.erase(it);
      m_nGeneration = ++s_nLastGeneration;
    } else {
      ++it;
    }
  }
}

void CNARecordLocks::TransactionEnded(CNAConnectionDescription* pclConnection) {
  // The statement first, then the entries: memory running out leaves the
  // lock table as it was (the names stay held until the connection ends)
  // rather than forgetting names the server still holds. One statement
  // gives back every name.
  std::wstring strRelease;
  auto Add = [&strRelease](const CNALockNames& names, const std::string* pId, int nSlot) {
    names.AppendRelease(&strRelease, pId, nSlot);
  };
  // What stays of a table once the transaction's entries are gone.
  auto bKeepsRecords = [](const stTable& st) {
    for (const auto& record : st.records)
      if (!record.second.bInTransaction && record.second.nLost == 0) return true;
    return false;
  };
  auto bFileGoes = [](const stTable& st) {
    return st.pFileOwner != nullptr && st.bFileInTransaction != 0;
  };
  auto bKeepsFile = [&](const stTable& st) { return st.bHoldsFile() && !bFileGoes(st); };
  try {
    for (const auto& table : m_tables) {
      const stTable& st = table.second;
      // One lost with the session is held by nobody: nothing to send.
      for (const auto& record : st.records)
        if (record.second.bInTransaction && record.second.nLost == 0)
          Add(st.names, &record.first, 0);
      // The file lock holds every slot but the record slot (none: 0).
      if (bFileGoes(st) && st.nFileLost == 0)
        for (int k = 0; k < CNALockNames::kSlotCount; ++k)
          if (st.nSlot == 0 || k != st.nSlot) Add(st.names, nullptr, k);
      // The record slot goes with the last record lock held, unless a file
      // lock of the connection stays: it covers the table with that slot.
      if (st.nSlot != 0 && !bKeepsRecords(st) && !bKeepsFile(st))
        Add(st.names, nullptr, st.nSlot);
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  for (auto& table : m_tables) {
    stTable& st = table.second;
    const bool bSlotGoes = st.nSlot != 0 && !bKeepsRecords(st) && !bKeepsFile(st);
    for (auto it = st.records.begin(); it != st.records.end();)
      it = it->second.bInTransaction ? st.records.erase(it) : std::next(it);
    if (bFileGoes(st)) {
      st.pFileOwner = nullptr;
      st.nFileLost = 0;
      st.bFileInTransaction = 0;
    }
    if (bSlotGoes) st.nSlot = 0;
  }
  if (strRelease.empty()) return;
  // The end of the transaction stays the one reported: a session lost on
  // the way tells this lock table itself (SessionLost).
  s_bReleaseOnLockSession(pclConnection, nullptr, strRelease.c_str());
}

int CNARecordLocks::s_bReleaseOnLockSession(CNAConnectionDescription* pclConnection,
                                            CNAError* pclError, const wchar_t* pszRelease) {
  CNAConnectionDescription* pclLock =
      pclConnection != nullptr ? pclConnection->pclGetOpenLockSession() : nullptr;
  return pclLock != nullptr ? pclLock->bExecuteQueryNoResult(pclError, pszRelease) : 1;
}
