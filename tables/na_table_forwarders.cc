// The table object's record commands that go straight to the calling
// context's data access: each takes the driver lock, finds the data access
// of the context, calls its operation of the same name with the same
// arguments and answers its result unchanged. The data access reports into
// its context's error, so nothing is copied back.
#include "driver/driver_lock.h"
#include "driver/na_error.h"
#include "tables/na_data_access.h"
#include "tables/na_table.h"

namespace {

// Debug points of user error 19 (file CNATable::kErrorFile).
constexpr int kSiteForward = 7;
// Debug point of llGetRecNum's user error 19, the only one in this file that also names the
// table's connection with the error.
constexpr int kSiteRecNum = 8;

// Resets the data access's error unless it is the table's own (the driver
// may give both one object): reset once.
void ResetAccessError(CNADataAccess* pclAccess, CNAError* pclTableError) {
  CNAError* pclError = pclAccess->pclGetError();
  // Both tests are always evaluated (bitwise and). Neither has side effects, so the result is the
  // same as the short-circuit form. A null error is skipped, and so is an error object that is the
  // table's own, which the caller has just reset.
  if ((pclError != nullptr) & (pclError != pclTableError)) pclError->Reset();
}

}  // namespace

// Most forwarders go through here. bHLitxxx and bSkipRecord use _nRead, and bHEnDehors,
// bEvalHTrouve and bGetRecord use _nAnswer; the three differ only in which error is reset and
// whether a reference is taken.
template <class Call>
int CNATable::_nForward(INAContext* piContext, int bWithout, Call&& fnCall) {
  // The frame is held until return, so the lookup, both error resets and the call into the data
  // access all run under one hold of the driver's recursive lock.
  CNADriverLockFrame clLock;
  // (_ResetError's, inline: a clean error costs no call.)
  if (m_pclError != nullptr) m_pclError->Reset();
  // A memo hit answers with no hash lookup. A miss goes through the driver's context and refills
  // the memo, whose reference is the only one on the answer until clHold below.
  CNADataAccess* pclAccess = _pclFindDataAccessNoRef(piContext);
  if (pclAccess == nullptr) {
    // Only bHDesactiveFiltre and bHLiberePosition pass 1. They get it with the table's error just
    // reset and nothing recorded, so the server reads success with no error.
    if (bWithout) return bWithout;
    // No connection is passed, unlike llGetRecNum's error 19.
    return _nNotOpened(piContext, kSiteForward, nullptr);
  }
  // This reset comes after the table's. When the two are one object it is skipped, so the call
  // starts from clean errors either way.
  ResetAccessError(pclAccess, m_pclError);
  // A reference of its own for the call, which may close the data access
  // or clear the memo; released on every way out: an exception from below
  // passes on unchanged and must not leave a reference behind.
  CInterfRef<CNADataAccess> clHold(pclAccess);
  // The callee's answer passes through unchanged. clHold's reference is dropped only after that
  // answer is computed.
  return fnCall(pclAccess);
}

template <class Call>
int CNATable::_nRead(INAContext* piContext, Call&& fnCall) {
  CNADriverLockFrame clLock;
  // Same order as _nForward: the table's error is reset first, then the lookup, then the data
  // access's error. Error 19 and the read's own failure both land on a reset error.
  if (m_pclError != nullptr) m_pclError->Reset();
  CNADataAccess* pclAccess = _pclFindDataAccessNoRef(piContext);
  // A read has no bWithout: without a data access it always answers error 19 and 0.
  if (pclAccess == nullptr) return _nNotOpened(piContext, kSiteForward, nullptr);
  ResetAccessError(pclAccess, m_pclError);
  // No reference of its own: a read moves its data access's browse and
  // calls nothing of the table or the context, so nothing closes or
  // removes a data access under it, and the memo's reference holds it.
  return fnCall(pclAccess);
}

// Unlike the other two forwarders, the table's error is reset only on the failing path. A
// successful answer leaves both errors holding what the preceding read reported.
template <class Call>
int CNATable::_nAnswer(INAContext* piContext, Call&& fnCall) {
  CNADriverLockFrame clLock;
  // No reference of its own: the answers read state and close nothing, so
  // the memo's reference holds the data access for the whole call.
  CNADataAccess* pclAccess = _pclFindDataAccessNoRef(piContext);
  if (pclAccess == nullptr) {
    // This reset keeps error 19 from being added on top of whatever an earlier command left in the
    // table's error.
    _ResetError();
    return _nNotOpened(piContext, kSiteForward, nullptr);
  }
  return fnCall(pclAccess);
}

// The item name is ignored: the answer comes from the data access alone.
int CNATable::bNbEnrNeedParse(INAContext* piContext, int* pbNeed, const wchar_t*) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    // A null pbNeed answers 0 with no error only after a data access was found. Without one, error
    // 19 comes first.
    if (pbNeed == nullptr) return 0;
    *pbNeed = p->bNbEnrNeedParse();
    return 1;
  });
}

int CNATable::bHAjoute(INAContext* piContext, unsigned int dwFlags, eNA_LOCKTYPE eLock) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bHAjoute(dwFlags, eLock); });
}

int CNATable::bHEcrit(INAContext* piContext, long long llRecNum, unsigned int dwFlags,
                      eNA_LOCKTYPE eLock) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHEcrit(llRecNum, dwFlags, eLock); });
}

int CNATable::bHRaye(INAContext* piContext, long long llRecNum, eNA_LOCKTYPE eLock) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bHRaye(llRecNum, eLock); });
}

int CNATable::bHSupprime(INAContext* piContext, long long llRecNum, eNA_LOCKTYPE eLock) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHSupprime(llRecNum, eLock); });
}

int CNATable::bHModifie(INAContext* piContext, long long llRecNum, unsigned int dwFlags,
                        eNA_LOCKTYPE eLock) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHModifie(llRecNum, dwFlags, eLock); });
}

int CNATable::bHRecherche(INAContext* piContext, const wchar_t* pszItem, const CAny* pValue,
                          int bGeneric, int nCompare, eNA_LOCKTYPE eLock,
                          eNA_LOCKTYPE* peLockOut, int nOption, unsigned int dwFlags) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    return p->bHRecherche(pszItem, pValue, bGeneric, nCompare, eLock, peLockOut, nOption,
                          dwFlags);
  });
}

int CNATable::bHLibere(INAContext* piContext) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bHLibere(); });
}

int CNATable::bHLit(INAContext* piContext, long long llRecNum, eNA_LOCKTYPE eLock,
                    eNA_LOCKTYPE* peLockOut) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHLit(llRecNum, eLock, peLockOut); });
}

int CNATable::bHLitxxx(INAContext* piContext, const wchar_t* pszItem,
                       eNA_PARSEDIRECTION eDirection, int nOption, eNA_LOCKTYPE eLock,
                       eNA_LOCKTYPE* peLockOut, unsigned int dwFlags) {
  // This is one of the server's calls per row. Its lookup fills the memo, so the bHEnDehors,
  // bEvalHTrouve and bGetRecord that follow for the same file object hit it.
  return _nRead(piContext, [&](CNADataAccess* p) {
    return p->bHLitxxx(pszItem, eDirection, nOption, eLock, peLockOut, dwFlags);
  });
}

int CNATable::bSkipRecord(INAContext* piContext, const wchar_t* pszItem,
                          eNA_PARSEDIRECTION eDirection, long long llStep, int nOption,
                          eNA_LOCKTYPE eLock, eNA_LOCKTYPE* peLockOut, unsigned int dwFlags) {
  return _nRead(piContext, [&](CNADataAccess* p) {
    return p->bSkipRecord(pszItem, eDirection, llStep, nOption, eLock, peLockOut, dwFlags);
  });
}

int CNATable::bHBloqueFichier(INAContext* piContext, eNA_LOCKTYPE eLock,
                              eNA_LOCKTYPE* peLockOut) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHBloqueFichier(eLock, peLockOut); });
}

int CNATable::bHDebloqueFichier(INAContext* piContext) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bHDebloqueFichier(); });
}

int CNATable::bHBloqueNumEnr(INAContext* piContext, long long llRecNum, eNA_LOCKTYPE eLock,
                             eNA_LOCKTYPE* peLockOut) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    return p->bHBloqueNumEnr(llRecNum, eLock, peLockOut);
  });
}

int CNATable::bHDebloqueNumEnr(INAContext* piContext, long long llRecNum) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHDebloqueNumEnr(llRecNum); });
}

int CNATable::bHEnDehors(INAContext* piContext, const wchar_t* pszItem, int* pbOut) {
  // Through _nAnswer: an out-of-range answer leaves the error of the read before it in place.
  return _nAnswer(piContext, [&](CNADataAccess* p) { return p->bHEndehors(pszItem, pbOut); });
}

int CNATable::bEvalHTrouve(INAContext* piContext, const wchar_t* pszItem, int* pbFound,
                           int* pbEvaluated) {
  return _nAnswer(piContext, [&](CNADataAccess* p) {
    return p->bEvalHTrouve(pszItem, pbFound, pbEvaluated);
  });
}

int CNATable::bSetNextOperation(INAContext* piContext, eNA_OPERATION eOperation) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bSetNextOperation(eOperation); });
}

long long CNATable::llGetRecNum(INAContext* piContext) {
  // Neither error is reset: the record number is read between commands,
  // and must not wipe out what the last command reported.
  CNADriverLockFrame clLock;
  // This is the counted lookup, not the NoRef form, so the answer carries a reference of its own.
  // A memo hit still answers from the memo.
  CNADataAccess* pclAccess = _pclFindDataAccess(piContext);
  if (pclAccess == nullptr) {
    // Site 8 and the table's connection go with the error, so this failure is told apart from a
    // forwarder's in the debug lines. The table's error was not reset first, so error 19 is added
    // to what is already there.
    _nNotOpened(piContext, kSiteRecNum, pclGetConnection());
    return 0;
  }
  // Counting from the lookup's reference: 1, then clHold makes 2, then nRelease brings it back to
  // 1. That last reference is held until after the record number is read and is released on
  // return.
  CInterfRef<CNADataAccess> clHold(pclAccess);
  pclAccess->nRelease();
  return pclAccess->llGetRecNum();
}

int CNATable::bGetRecNumState(INAContext* piContext, long long llRecNum,
                              unsigned int* pdwState) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bGetRecNumState(llRecNum, pdwState); });
}

int CNATable::bHFiltre(INAContext* piContext, ISQLParserInformation* piQuery, wchar_t* pszText) {
  // The parser test runs before any lookup. A parser that fails gives user error 16 and 0, even to
  // a context that never opened the table, which therefore never sees error 19 here.
  if (!_bCheckParser(piContext, piQuery)) return 0;
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bHFiltre(piQuery, pszText); });
}

int CNATable::bHFiltre(INAContext* piContext, const wchar_t* pszItem, const CAny* pMin,
                       int bMinIncluded, const CAny* pMax, int bMaxIncluded,
                       ISQLParserInformation* piQuery) {
  // Same gate as the text filter: the range filter is refused on the parser's answer alone.
  if (!_bCheckParser(piContext, piQuery)) return 0;
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    return p->bHFiltre(pszItem, pMin, bMinIncluded, pMax, bMaxIncluded, piQuery);
  });
}

// The flags are not passed on; the data access activates the filter from the item alone.
// bHDesactiveFiltre does the same.
int CNATable::bHActiveFiltre(INAContext* piContext, const wchar_t* pszItem, unsigned int) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bHActiveFiltre(pszItem); });
}

int CNATable::bHDesactiveFiltre(INAContext* piContext, const wchar_t* pszItem, unsigned int) {
  return _nForward(piContext, 1,
                   [&](CNADataAccess* p) { return p->bHDesactiveFiltre(pszItem); });
}

int CNATable::bHRetourPosition(INAContext* piContext, int nPosition, wchar_t* pszItem,
                               int bKeep, unsigned int dwKind) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    return p->bHRetourPosition(nPosition, pszItem, bKeep, dwKind);
  });
}

int CNATable::bHLiberePosition(INAContext* piContext, int nPosition) {
  return _nForward(piContext, 1,
                   [&](CNADataAccess* p) { return p->bHLiberePosition(nPosition); });
}

int CNATable::bHSauvePosition(INAContext* piContext, const wchar_t* pszItem, int* pnPosition,
                              unsigned int dwKind) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    // The data access takes the position out-pointer before the item, the reverse of the table's
    // argument order.
    return p->bHSauvePosition(pnPosition, pszItem, dwKind);
  });
}

int CNATable::bHVersion(INAContext* piContext, int* pnVersion) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bHVersion(pnVersion); });
}

int CNATable::bHNbEnr(INAContext* piContext, long long* pllCount, unsigned int dwWhat,
                      unsigned int dwFlags) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHNbEnr(pllCount, dwWhat, dwFlags); });
}

int CNATable::bHPositionCourante(INAContext* piContext, const wchar_t* pszItem, int* pnPosition,
                                 eNA_PRECISION ePrecision, unsigned int) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    return p->bHPositionCourante(pnPosition, pszItem, ePrecision);
  });
}

int CNATable::bHPositionne(INAContext* piContext, const wchar_t* pszItem, unsigned int dwPosition,
                           eNA_PRECISION ePrecision, unsigned int dwFlags) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    return p->bHPositionne(pszItem, dwPosition, ePrecision, dwFlags);
  });
}

int CNATable::bGetBLOB(INAContext* piContext, unsigned int nItem, CAny* pValue) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bGetBLOB(nItem, pValue); });
}

int CNATable::bSetBLOB(INAContext* piContext, unsigned int nItem, const CAny* pValue) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bSetBLOB(nItem, pValue); });
}

int CNATable::bGetRecord(INAContext* piContext, CNAZBRecordBase** ppRecord) {
  // Through _nAnswer: the row read last is handed back without either error being reset, and
  // without a reference of its own.
  return _nAnswer(piContext, [&](CNADataAccess* p) { return p->bGetRecord(ppRecord); });
}

int CNATable::bSetRecord(INAContext* piContext, CNAZBRecordBase* pRecord) {
  // Unlike bGetRecord, this goes through _nForward, so both errors are reset and the data access
  // is held by its own reference for the call.
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bSetRecord(pRecord); });
}

int CNATable::bHAttacheMemo(INAContext* piContext, unsigned int nItem, const wchar_t* pszFile) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHAttacheMemo(nItem, pszFile); });
}

int CNATable::bExtraitMemo(INAContext* piContext, unsigned int nItem, const wchar_t* pszFile) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bExtraitMemo(nItem, pszFile); });
}

int CNATable::bHAnnuleRecherche(INAContext* piContext, const wchar_t* pszItem) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bHAnnuleRecherche(pszItem); });
}

int CNATable::bHChangeCle(INAContext* piContext, const wchar_t* pszItem, unsigned int dwFlags) {
  return _nForward(piContext, 0,
                   [&](CNADataAccess* p) { return p->bHChangeCle(pszItem, dwFlags); });
}

int CNATable::bHConstruitValCle(INAContext* piContext, CAny* pOut, const wchar_t* pszItem,
                                unsigned int nCount, CAny** ppValues) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    return p->bHConstruitValCle(pOut, pszItem, nCount, ppValues);
  });
}

// Only the calling context's data access lets its caches go; the other data accesses of the table
// keep theirs.
int CNATable::bFreeCache(INAContext* piContext) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bFreeCache(); });
}

int CNATable::bCompareTablePosition(INAContext* piContext, int nFirst, int nSecond,
                                    int* pnOrder) {
  return _nForward(piContext, 0, [&](CNADataAccess* p) {
    return p->bCompareTablePosition(nFirst, nSecond, pnOrder);
  });
}

int CNATable::bSupprimeTout(INAContext* piContext) {
  // Whatever the delete calls or tells others happens inside the data access's call, under the
  // lock frame and the reference that _nForward holds.
  return _nForward(piContext, 0, [&](CNADataAccess* p) { return p->bSupprimeTout(); });
}
