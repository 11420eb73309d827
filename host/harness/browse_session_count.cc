// kqhost's count, reindex, freecache and deleteall: "count" prints the number of
// records of the current browse (bHNbEnr) alone on its line; "reindex"
// reindexes the open table (bHReindexe, with the stand-in's gauge) and prints
// "ok"; "freecache" lets the table's record caches go (bFreeCache), as the
// server does when it needs the memory, and prints "ok"; "deleteall"
// deletes every row of the table (bSupprimeTout) and prints "ok". Each
// prints the error line of its failure instead.
#include <string>

#include "host/harness/browse_session.h"
#include "host/harness/standin_gauge.h"

bool CBrowseSession::_bRunCountCommand(const _stCommand& stCommand, bool* pbOk) {
  const std::string& strCommand = stCommand.strCommand;
  if (strCommand != "count" && strCommand != "reindex" && strCommand != "freecache" &&
      strCommand != "deleteall")
    return false;
  if (!stCommand.strArgument.empty()) {
    *pbOk = _bRefuse("usage: " + strCommand);
    return true;
  }
  if (!_bNeedTable()) {
    *pbOk = false;
    return true;
  }
  INAContext* piContext = _piContext();
  if (strCommand == "count") {
    long long llCount = -1;
    if (!m_piTable->bHNbEnr(piContext, &llCount, NA_NBENR_ACTIVE, NA_NBENR_FLAGS_NONE)) {
      *pbOk = _bTableFailure();
      return true;
    }
    _Line(std::to_string(llCount));
  } else if (strCommand == "freecache" || strCommand == "deleteall") {
    if (!(strCommand == "freecache" ? m_piTable->bFreeCache(piContext)
                                    : m_piTable->bSupprimeTout(piContext))) {
      *pbOk = _bTableFailure();
      return true;
    }
    _Line("ok");
  } else {
    CStandInGauge clGauge;
    if (!m_piTable->bHReindexe(piContext, NA_REINDEX_DEFAULT, &clGauge)) {
      *pbOk = _bTableFailure();
      return true;
    }
    _Line("ok");
  }
  *pbOk = true;
  return true;
}
