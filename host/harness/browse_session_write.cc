// kqhost's record writes: set, sethex, setnull, add, modify, delete, write.
//
// Values go into the current record as the server puts them there: a text
// through the value maker into the item's slot of the record buffer
// (INATable::bGetRecord, then the buffer's conversion), raw bytes into the
// slot as they stand; a memo through bSetBLOB, or, for bytes, from a file
// attached with bHAttacheMemo. The writes then run on the current record.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "host/harness/browse_session.h"
#include "host/parser/standin_value_maker.h"
#include "kq230/item_description_interface.h"
#include "kq230/zb_record.h"

namespace {

// Turns pairs of hex digits, either case, into bytes: "0aFF" gives 0x0a then 0xff. An odd length
// or any other character fails, and an empty text gives no bytes and true.
bool bHexBytes(const std::string& strHex, std::string* pstrBytes) {
  if (strHex.size() % 2 != 0) return false;
  pstrBytes->clear();
  for (size_t i = 0; i < strHex.size(); i += 2) {
    int n = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const char c = strHex[j];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      // The first digit of a pair is the high one: "a5" gives 10 * 16 + 5 = 165.
      n = n * 16 + d;
    }
    *pstrBytes += static_cast<char>(n);
  }
  return true;
}

}  // namespace

// The set commands change one item of the current record; the write commands then act on the
// current record as a whole, or on record N for write.
bool CBrowseSession::_bRunWriteCommand(const _stCommand& stCommand, bool* pbOk) {
  const std::string& strCommand = stCommand.strCommand;
  const bool bSetting = strCommand == "set" || strCommand == "sethex" || strCommand == "setnull";
  const bool bWriting = strCommand == "add" || strCommand == "modify" ||
                        strCommand == "delete" || strCommand == "write";
  if (!bSetting && !bWriting) return false;
  if (!_bNeedTable()) {
    *pbOk = false;
    return true;
  }
  INAContext* piContext = _piContext();
  if (bWriting) {
    int bDone = 0;
    if (strCommand == "write") {
      errno = 0;
      char* pEnd = nullptr;
      const long long llRecNum = std::strtoll(stCommand.strArgument.c_str(), &pEnd, 10);
      // The empty test is needed because strtoll on "" returns 0 and leaves pEnd at the
      // terminator. Any whole number strtoll reads fully without overflow is passed on, a signed
      // one included.
      if (stCommand.strArgument.empty() || errno != 0 || *pEnd != 0 || !stCommand.strRest.empty()) {
        *pbOk = _bRefuse("usage: write N");
        return true;
      }
      bDone = m_piTable->bHEcrit(piContext, llRecNum, 0, NA_LOCK_DEFAULT);
    } else if (!stCommand.strRest.empty() ||
               (!stCommand.strArgument.empty() &&
                (stCommand.strArgument != "lock" || strCommand == "delete"))) {
      *pbOk = _bRefuse("usage: " + strCommand + (strCommand == "delete" ? "" : " [lock]"));
      return true;
    } else if (strCommand == "add") {
      bDone = m_piTable->bHAjoute(piContext, 0,
                                  stCommand.strArgument.empty() ? NA_LOCK_DEFAULT : NA_LOCK_WRITE);
    } else if (strCommand == "modify") {
      bDone = m_piTable->bHModifie(piContext, 0, 0,
                                   stCommand.strArgument.empty() ? NA_LOCK_DEFAULT : NA_LOCK_WRITE);
    } else {
      bDone = m_piTable->bHSupprime(piContext, 0, NA_LOCK_DEFAULT);
    }
    if (!bDone) {
      *pbOk = _bTableFailure();
      return true;
    }
    _Line("ok");
    *pbOk = true;
    return true;
  }

  // set COL TEXT, sethex COL HEX, setnull COL.
  const std::wstring strItem = strHostWide(stCommand.strArgument);
  // setnull must have no value, while set and sethex must have one: the != rejects both "setnull
  // COL X" and "set COL".
  if (strItem.empty() || (strCommand == "setnull") != stCommand.strRest.empty()) {
    *pbOk = _bRefuse("usage: " + strCommand + (strCommand == "setnull" ? " COL" : " COL VALUE"));
    return true;
  }
  const _stItem* pItem = nullptr;
  // Names are compared without regard to case. There is no break, so if two items match, the last
  // one wins.
  for (const _stItem& st : m_aItems) {
    const wchar_t* pszName = st.pi->pszGetName();
    if (pszName != nullptr && wcscasecmp(pszName, strItem.c_str()) == 0) pItem = &st;
  }
  if (pItem == nullptr) {
    *pbOk = _bRefuse("no item " + stCommand.strArgument);
    return true;
  }
  INAItemDescription* piItem = pItem->pi;
  // A memo never goes through the record buffer: it is written with bSetBLOB or bHAttacheMemo. So
  // the current record is fetched only for other items.
  const bool bMemo = piItem->bMemo() != 0;
  CNAZBRecordBase* pclRecord = nullptr;
  if (!bMemo) {
    if (!m_piTable->bGetRecord(piContext, &pclRecord)) {
      *pbOk = _bTableFailure();
      return true;
    }
    if (pclRecord == nullptr) {
      *pbOk = _bRefuse("the driver gave no current record");
      return true;
    }
  }
  IStandInValueMaker* piMaker = StandInGetValueMaker();
  if (strCommand == "sethex") {
    std::string strBytes;
    if (!bHexBytes(stCommand.strRest, &strBytes)) {
      *pbOk = _bRefuse("not hexadecimal digits: " + stCommand.strRest);
      return true;
    }
    if (!bMemo) {
      pclRecord->vSetItemValue(piItem, reinterpret_cast<const unsigned char*>(strBytes.data()),
                               static_cast<unsigned int>(strBytes.size()), -1);
      _Line("ok");
      *pbOk = true;
      return true;
    }
    // A memo's bytes come from a file, as the server attaches one.
    char szPath[] = "/tmp/kqhost_memo_XXXXXX";
    // mkstemp writes the file's unique name into szPath in place, so the same buffer serves the
    // write, the attach and the unlink.
    const int nFile = mkstemp(szPath);
    bool bWritten = nFile >= 0;
    if (bWritten) {
      const auto nSize = static_cast<ssize_t>(strBytes.size());
      // Empty bytes skip the write, so an empty file is attached.
      bWritten = strBytes.empty() || write(nFile, strBytes.data(), strBytes.size()) == nSize;
      close(nFile);
    }
    if (!bWritten) {
      if (nFile >= 0) unlink(szPath);
      *pbOk = _bRefuse("cannot write a temporary file");
      return true;
    }
    const std::wstring strPath = strHostWide(szPath);
    const int bAttached = m_piTable->bHAttacheMemo(piContext, pItem->nIndex, strPath.c_str());
    // The file is removed whether or not the attach succeeded.
    unlink(szPath);
    if (!bAttached) {
      *pbOk = _bTableFailure();
      return true;
    }
    _Line("ok");
    *pbOk = true;
    return true;
  }
  if (piMaker == nullptr) {
    *pbOk = _bRefuse("no value maker: this kqhost cannot make values");
    return true;
  }
  // For setnull, the null value is used only by a memo; other items are marked undefined through
  // vSetItemValueDefined instead.
  CAny* pValue = piMaker->pclNew(strCommand == "set"
                                     ? StandInValue::Text(strHostWide(stCommand.strRest))
                                     : StandInValue::Null());
  if (pValue == nullptr) {
    *pbOk = _bRefuse("the value maker made no value");
    return true;
  }
  bool bSet = true;
  if (bMemo) {
    bSet = m_piTable->bSetBLOB(piContext, pItem->nIndex, pValue) != 0;
  } else if (strCommand == "setnull") {
    pclRecord->vSetItemValueDefined(piItem, 0, -1);
  } else {
    bSet = pclRecord->vSetItemValue(piItem, pValue, -1) != 0;
  }
  // The value goes back to the maker that made it on every path, before the result is checked.
  piMaker->Delete(pValue);
  if (!bSet) {
    *pbOk = bMemo ? _bTableFailure() : _bRefuse("the item cannot hold " + stCommand.strRest);
    return true;
  }
  _Line("ok");
  *pbOk = true;
  return true;
}
