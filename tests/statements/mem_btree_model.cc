/*
 * Runs the same operations on a CMemBTree and on a std::set of (key, value) byte-string pairs and
 * reports the first difference as text, or "" when they agree. Step draws an operation from the
 * ChoiceSource, checks the tree's answer against the set, updates the set and m_cursor (the pair
 * the tree's cursor must be on), then checks bVerify, the record count and the cursor. CheckAll
 * walks every record forward, backward and by record number, then clears both cursors. Keys and
 * values come from Bytes over small drawn numbers, so the same pairs recur. Every method but
 * bReady dereferences m_pclTree, so the model is usable only when bReady is true.
 */
#include "tests/statements/mem_btree_model.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace kqtest {
namespace {

// Two lowercase hex digits per byte, high nibble first, so that failure messages show keys and
// values byte by byte.
std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Show(const MemBTreeModel::Pair& p) {
  return "(" + Hex(p.first) + ", " + Hex(p.second) + ")";
}

// The first four bytes are x big-endian, so for sizes up to four the memcmp order is the order of
// x; later bytes mix a byte of x with i * nSalt, keeping only the low 8 bits. The same (x, nSize,
// nSalt) always gives the same string, and sizes below four can map different x to equal strings,
// which the model treats as one key.
std::string Bytes(uint32_t x, unsigned int nSize, uint32_t nSalt) {
  std::string s(nSize, '\0');
  for (unsigned int i = 0; i < nSize; ++i) {
    const uint32_t nByte = i < 4 ? x >> (24 - 8 * i) : (x >> ((i % 4) * 8)) + i * nSalt;
    s[i] = static_cast<char>(nByte & 0xFF);
  }
  return s;
}

}  // namespace

// Keys and values are both compared with CMemBTree::nCompareBytes, so the tree's order matches the
// set's pair order; pclCreate may answer null, which bReady reports.
MemBTreeModel::MemBTreeModel(const ModelConfig& stConfig) : m_stConfig(stConfig) {
  m_pclTree = CMemBTree::pclCreate(stConfig.nKeySize, stConfig.nValueSize,
                                   CMemBTree::nCompareBytes, CMemBTree::nCompareBytes,
                                   stConfig.nOrder);
}

MemBTreeModel::~MemBTreeModel() { CMemBTree::Destroy(m_pclTree); }

std::string MemBTreeModel::Key(uint32_t n) const {
  return Bytes(n * 2654435761u, m_stConfig.nKeySize, 31);
}

std::string MemBTreeModel::Value(uint32_t n) const {
  return Bytes(n * 2246822519u, m_stConfig.nValueSize, 57);
}

// The set's ordering by key, then value, is the tree's record order, so the distance from begin is
// the expected record number; the count is a linear walk over the set.
long long MemBTreeModel::nRankOf(const Pair& p) const {
  return std::distance(m_set.begin(), m_set.find(p));
}

// A keys-only tree leaves the value empty, matching the (key, "") pairs the model holds for such
// trees.
std::string MemBTreeModel::ReadCursor(Pair* pOut) const {
  const void* pKey = m_pclTree->pReadKey();
  if (pKey == nullptr) return "no current record";
  pOut->first.assign(static_cast<const char*>(pKey), m_stConfig.nKeySize);
  pOut->second.clear();
  if (m_stConfig.nValueSize != 0) {
    const void* pValue = m_pclTree->pReadValue();
    if (pValue == nullptr) return "a current key without a value";
    pOut->second.assign(static_cast<const char*>(pValue), m_stConfig.nValueSize);
  }
  return "";
}

// Without a model cursor the tree must have none either and report record number -1; with one, the
// tree must read back exactly that pair.
std::string MemBTreeModel::CheckCursor(bool bRank) {
  if (!m_cursor) {
    if (m_pclTree->bHasCurrent()) return "the cursor should be cleared";
    if (m_pclTree->nGetNumRecord() != -1) return "a record number without a cursor";
    return "";
  }
  Pair p;
  const std::string strError = ReadCursor(&p);
  if (!strError.empty()) return strError + ", expected " + Show(*m_cursor);
  if (p != *m_cursor) return "cursor on " + Show(p) + ", expected " + Show(*m_cursor);
  if (bRank) {
    const long long nRank = nRankOf(*m_cursor);
    if (m_pclTree->nGetNumRecord() != nRank)
      return "record number " + std::to_string(m_pclTree->nGetNumRecord()) + ", expected " +
             std::to_string(nRank);
    // "" sorts before every value, so this lands on the first pair of the cursor's key and the
    // loop counts that key's duplicates.
    auto first = m_set.lower_bound(Pair(p.first, ""));
    int nDups = 0;
    for (auto it = first; it != m_set.end() && it->first == p.first; ++it) ++nDups;
    if (m_pclTree->nNumDuplicates() != nDups) return "duplicates count";
  }
  return "";
}

// Draws below nHotPercent of 100 pick key 0 or 1, building long duplicate runs; with nHotPercent
// 10, draws 0 to 9 go to the hot keys. Keys-only trees get an empty value.
std::string MemBTreeModel::Pick(ChoiceSource& src, Pair* pOut) {
  const uint32_t nHot = src.nNext(100);
  const uint32_t nKey =
      nHot < m_stConfig.nHotPercent ? src.nNext(2) : src.nNext(m_stConfig.nKeyDomain);
  pOut->first = Key(nKey);
  pOut->second = m_stConfig.nValueSize != 0 ? Value(src.nNext(m_stConfig.nValueDomain)) : "";
  return "";
}

// Bands of nWhat below 100: with bGrow, 0-44 insert, 45-49 insert again, 50-69 delete, 70-74
// delete maybe absent, 75-78 delete current, 79-83 search, 84-86 find, 87-88 first or end, 89-94
// advance, 95-96 move to, 97-99 bulk load; shrinking moves the insert band to 0-14 and widens
// delete to 20-69. On an empty set the held-pair bands fall through to delete maybe absent.
std::string MemBTreeModel::Step(ChoiceSource& src, bool bGrow) {
  ++m_nSteps;
  CMemBTree& t = *m_pclTree;
  const bool bKeysOnly = m_stConfig.nValueSize == 0;
  auto ValueOf = [&](const Pair& p) -> const void* {
    return bKeysOnly ? nullptr : p.second.data();
  };
  // Keys-only trees are looked up by (key, ""), the only form the model stores for them.
  auto Held = [&](const Pair& p) {
    if (!bKeysOnly) return m_set.count(p) != 0;
    return m_set.count(Pair(p.first, "")) != 0;
  };
  // What the step did, written out only when it went wrong.
  const char* pszOp = "";
  Pair opPair;
  long long nOpArg = 0;
  auto Op = [&] {
    return std::string(pszOp) + " " + Show(opPair) + " " + std::to_string(nOpArg);
  };
  const uint32_t nWhat = src.nNext(100);
  // Insertions: 45% while growing, 15% while shrinking.
  const uint32_t nInsert = bGrow ? 45 : 15;
  if (nWhat < nInsert) {
    Pair p;
    Pick(src, &p);
    const bool bWasEmpty = m_set.empty();
    const bool bHeld = Held(p);
    const int bOk = t.bInsert(p.first.data(), ValueOf(p));
    pszOp = "insert";
    opPair = p;
    if (bOk != (bHeld ? 0 : 1)) return Op() + ": answered " + std::to_string(bOk);
    if (bOk) m_set.insert(p);
    // Only an insert into an empty tree moves the tree's cursor (onto the new record); other
    // inserts must leave it where it was.
    if (bOk && bWasEmpty) m_cursor = p;
  } else if (nWhat < nInsert + 5 && !m_set.empty()) {
    const Pair p = *std::next(m_set.begin(), src.nNext(static_cast<uint32_t>(m_set.size())));
    pszOp = "insert again";
    opPair = p;
    if (t.bInsert(p.first.data(), ValueOf(p)) != 0) return Op() + ": accepted";
  } else if (nWhat < 70 && !m_set.empty()) {
    const Pair p = *std::next(m_set.begin(), src.nNext(static_cast<uint32_t>(m_set.size())));
    pszOp = "delete";
    opPair = p;
    // Deleting the pair under the cursor must clear the tree's cursor, which CheckCursor then
    // requires.
    if (t.bDelete(p.first.data(), ValueOf(p)) != 1) return Op() + ": refused";
    m_set.erase(p);
    if (m_cursor == p) m_cursor.reset();
  } else if (nWhat < 75) {
    Pair p;
    Pick(src, &p);
    const bool bHeld = Held(p);
    pszOp = "delete maybe absent";
    opPair = p;
    const int bOk = t.bDelete(p.first.data(), ValueOf(p));
    if (bOk != (bHeld ? 1 : 0)) return Op() + ": answered " + std::to_string(bOk);
    if (bOk) {
      const Pair q = bKeysOnly ? Pair(p.first, "") : p;
      m_set.erase(q);
      if (m_cursor == q) m_cursor.reset();
    }
  } else if (nWhat < 79) {
    pszOp = "delete current";
    const int bOk = t.bDeleteCurrentRecord();
    if (bOk != (m_cursor ? 1 : 0)) return Op() + ": answered " + std::to_string(bOk);
    if (m_cursor) {
      // The successor is taken before the erase: the tree's cursor moves to the next pair in
      // order, or is cleared when the deleted pair was the last.
      auto it = m_set.upper_bound(*m_cursor);
      std::optional<Pair> next;
      if (it != m_set.end()) next = *it;
      m_set.erase(*m_cursor);
      m_cursor = next;
    }
  } else if (nWhat < 84) {
    Pair p;
    Pick(src, &p);
    pszOp = "search";
    opPair = p;
    int bExact = -1;
    const void* pFound = t.pSearch(p.first.data(), &bExact);
    // The tree must land on the first pair whose key is not below the searched one, flagging exact
    // only for an equal key.
    auto it = m_set.lower_bound(Pair(p.first, ""));
    if (it == m_set.end()) {
      if (pFound != nullptr) return Op() + ": found a key past the end";
      m_cursor.reset();
    } else {
      if (pFound == nullptr) return Op() + ": found nothing";
      if (bExact != (it->first == p.first ? 1 : 0)) return Op() + ": exact flag";
      m_cursor = *it;
    }
  } else if (nWhat < 87) {
    Pair p;
    if (!m_set.empty() && src.nNext(2) == 0) {
      p = *std::next(m_set.begin(), src.nNext(static_cast<uint32_t>(m_set.size())));
    } else {
      Pick(src, &p);
    }
    pszOp = "find";
    opPair = p;
    const bool bHeld = Held(p);
    const int bOk = t.bFindRecord(p.first.data(), ValueOf(p));
    if (bOk != (bHeld ? 1 : 0)) return Op() + ": answered " + std::to_string(bOk);
    // A failed find keeps the model cursor, so the tree must not move its cursor either.
    if (bOk) m_cursor = bKeysOnly ? Pair(p.first, "") : p;
  } else if (nWhat < 89) {
    const bool bFirst = src.nNext(2) == 0;
    pszOp = bFirst ? "first" : "end";
    const int bOk = bFirst ? t.GotoFirstRecord() : t.GotoEnd();
    if (bOk != (m_set.empty() ? 0 : 1)) return Op() + ": answered " + std::to_string(bOk);
    if (m_set.empty()) {
      m_cursor.reset();
    } else {
      m_cursor = bFirst ? *m_set.begin() : *m_set.rbegin();
    }
  } else if (nWhat < 95) {
    // A third of advances go by key; one in eight of the rest take 65 to 264 steps, the others 0
    // to 6, with a random sign.
    const bool bByKey = src.nNext(3) == 0;
    const bool bLong = !bByKey && src.nNext(8) == 0;
    int nSteps = bLong ? 65 + static_cast<int>(src.nNext(200)) : static_cast<int>(src.nNext(7));
    if (src.nNext(2) == 0) nSteps = -nSteps;
    pszOp = bByKey ? "advance by key" : "advance";
    nOpArg = nSteps;
    int nDone = -1;
    const int bOk = t.bAdvance(nSteps, &nDone, bByKey ? 1 : 0);
    // The model walks the set, stopping at either end. By key, forward skips the rest of the
    // equal-key run and backward lands on the previous key's first pair: from (b,1) over
    // (a,1),(a,2),(b,1), one step back reaches (a,1).
    int nExpected = 0;
    if (m_cursor) {
      auto it = m_set.find(*m_cursor);
      const int nWanted = nSteps < 0 ? -nSteps : nSteps;
      while (nExpected < nWanted) {
        if (nSteps > 0) {
          auto next = std::next(it);
          if (bByKey)
            while (next != m_set.end() && next->first == it->first) ++next;
          if (next == m_set.end()) break;
          it = next;
        } else {
          auto first = bByKey ? m_set.lower_bound(Pair(it->first, "")) : it;
          if (first == m_set.begin()) break;
          auto prev = std::prev(first);
          it = bByKey ? m_set.lower_bound(Pair(prev->first, "")) : prev;
        }
        ++nExpected;
      }
      m_cursor = *it;
      if (bOk != (nExpected == nWanted ? 1 : 0)) return Op() + ": answered " + std::to_string(bOk);
    } else if (bOk != (nSteps == 0 ? 1 : 0)) {
      return Op() + " without a cursor: answered " + std::to_string(bOk);
    }
    if (nDone != nExpected)
      return Op() + ": " + std::to_string(nDone) + " steps, expected " + std::to_string(nExpected);
  } else if (nWhat < 97) {
    // Ranks up to size + 2 are drawn, so with 5 pairs ranks 5, 6 and 7 must be refused and leave
    // the cursor unchanged.
    const uint32_t nRank = src.nNext(static_cast<uint32_t>(m_set.size()) + 3);
    pszOp = "move to";
    nOpArg = nRank;
    const int bOk = t.MoveTo(static_cast<int>(nRank));
    if (bOk != (nRank < m_set.size() ? 1 : 0)) return Op() + ": answered " + std::to_string(bOk);
    if (bOk) {
      m_cursor = *std::next(m_set.begin(), nRank);
      if (t.nGetNumRecord() != static_cast<int>(nRank)) return Op() + ": record number";
    }
  } else {
    // A bulk load of a few unsorted pairs, duplicate keys among them; now
    // and then a pair given twice or one already held.
    const uint32_t n = 1 + src.nNext(40);
    std::vector<Pair> batch;
    for (uint32_t i = 0; i < n; ++i) {
      Pair p;
      Pick(src, &p);
      batch.push_back(p);
    }
    std::set<Pair> seen;
    bool bRepeated = false;
    for (const Pair& p : batch) {
      const Pair q = bKeysOnly ? Pair(p.first, "") : p;
      // A pair repeated inside the batch or already held makes the whole load refused, with the
      // tree unchanged.
      if (!seen.insert(q).second || m_set.count(q)) bRepeated = true;
    }
    std::string keys;
    std::string values;
    for (const Pair& p : batch) {
      keys += p.first;
      values += p.second;
    }
    pszOp = "bulk load";
    nOpArg = n;
    const int bOk = t.bLoadBulk(keys.data(), bKeysOnly ? nullptr : values.data(),
                                static_cast<int>(n));
    if (bOk != (bRepeated ? 0 : 1)) return Op() + ": answered " + std::to_string(bOk);
    if (bOk) {
      for (const Pair& p : batch) m_set.insert(p);
      // A successful bulk load must clear the tree's cursor.
      m_cursor.reset();
    }
  }
  if (!t.bVerify()) return Op() + ": bVerify failed";
  if (t.nGetRecordCount() != static_cast<int>(m_set.size()))
    return Op() + ": " + std::to_string(t.nGetRecordCount()) + " records, expected " +
           std::to_string(m_set.size());
  // The rank and duplicate check walks the set linearly, so it runs on every 16th step only.
  const std::string strCursor = CheckCursor(m_nSteps % 16 == 0);
  if (!strCursor.empty()) return Op() + ": " + strCursor;
  return "";
}

// An empty set needs no walk: the tree must refuse GotoFirstRecord and count 0.
std::string MemBTreeModel::CheckAll() {
  CMemBTree& t = *m_pclTree;
  if (m_set.empty()) {
    if (t.GotoFirstRecord() != 0 || t.nGetRecordCount() != 0) return "records in an empty tree";
    m_cursor.reset();
    return "";
  }
  if (!t.GotoFirstRecord()) return "no first record";
  long long nRank = 0;
  for (auto it = m_set.begin(); it != m_set.end(); ++it, ++nRank) {
    Pair p;
    const std::string strError = ReadCursor(&p);
    if (!strError.empty()) return strError;
    if (p != *it)
      return "record " + std::to_string(nRank) + " is " + Show(p) + ", expected " + Show(*it);
    if (t.nGetNumRecord() != nRank) return "record number while iterating";
    // bAdvance must answer 1 on every record but the last, where it stays put.
    const int bMoved = t.bAdvance(1, nullptr, 0);
    if (bMoved != (std::next(it) != m_set.end() ? 1 : 0)) return "advance at the end";
  }
  // Backward from the end, and by record number.
  nRank = static_cast<long long>(m_set.size()) - 1;
  t.GotoEnd();
  for (auto it = m_set.rbegin(); it != m_set.rend(); ++it, --nRank) {
    Pair p;
    ReadCursor(&p);
    if (p != *it) return "backward record " + std::to_string(nRank);
    t.bAdvance(-1, nullptr, 0);
  }
  // By record number, every seventh of the way.
  const size_t nStride = m_set.size() / 7 + 1;
  size_t i = 0;
  for (auto it = m_set.begin(); i < m_set.size(); i += nStride) {
    if (!t.MoveTo(static_cast<int>(i))) return "move to " + std::to_string(i);
    Pair p;
    ReadCursor(&p);
    if (p != *it) return "record at number " + std::to_string(i);
    // The guard keeps the set iterator from being advanced past end on the last stride.
    if (i + nStride < m_set.size()) std::advance(it, nStride);
  }
  // Both cursors are cleared so the next Step starts with no current record.
  t.ClearCursor();
  m_cursor.reset();
  return "";
}

}  // namespace kqtest
