// CNAWindowPolicy: how many rows a window of a browse reads. The
// connection's cache size says it (taken when a browse's SELECT is built):
// a count of rows, no limit, or "by row length", windows of about 1 MiB of
// the longest row seen on the table. The longest row is kept here and
// nowhere else: the window cursors of the table's browses raise it as they
// read, and the data access asks the policy for the row limit of a browse
// it opens.
//
// Ownership: a value; the data access holds the one of its table and lends
// it to the window cursors of its statements (never counted: the data
// access outlives them and detaches them before it goes).
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_STATEMENTS_WINDOW_POLICY_H_
#define KQ230_STATEMENTS_WINDOW_POLICY_H_

class CNAWindowPolicy {
 public:
  // The connection's cache size that asks for windows of about 1 MiB of
  // the longest row seen, at least kLeastRowLimit rows; kDefaultRowLimit
  // before any row was seen.
  static constexpr long long kCacheSizeByRowLength = -2;
  static constexpr long long kLeastRowLimit = 20;
  static constexpr long long kDefaultRowLimit = 1000;

  // The connection's cache size (rows; <= 0 but kCacheSizeByRowLength: no
  // limit). -1 until set.
  void SetCacheSize(long long llCacheSize) { m_llCacheSize = llCacheSize; }
  long long llGetCacheSize() const { return m_llCacheSize; }

  // The longest row seen: the largest sum of cell bytes the server sent
  // for one row.
  void RaiseLongestRow(int nBytes) {
    if (nBytes > m_nLongestRow) m_nLongestRow = nBytes;
  }
  int nGetLongestRow() const { return m_nLongestRow; }

  // The row limit of a browse's windows.
  long long llRowLimit() const {
    if (m_llCacheSize != kCacheSizeByRowLength) return m_llCacheSize;
    if (m_nLongestRow <= 0) return kDefaultRowLimit;
    const long long llLimit =
        static_cast<long long>(0x100000u / static_cast<unsigned int>(m_nLongestRow));
    return llLimit < kLeastRowLimit ? kLeastRowLimit : llLimit;
  }
  // The rows of the next window of a browse whose windows held llRows: a
  // limit sized by row length follows the rows seen since; any other stays.
  long long llNextWindowRows(long long llRows) const {
    if (llRows <= 0 || m_llCacheSize != kCacheSizeByRowLength || m_nLongestRow <= 0) return llRows;
    return llRowLimit();
  }

 private:
  long long m_llCacheSize = -1;
  int m_nLongestRow = 0;
};

#endif  // KQ230_STATEMENTS_WINDOW_POLICY_H_
