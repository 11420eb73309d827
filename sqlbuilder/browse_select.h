// CNABrowseSelect: the SELECT of one browse held as a value of its parts,
// written out whole for every window of the browse.
//
// Parts:
//  - the head: everything before the WHERE ("SELECT", the select list with
//    its defines, " FROM " and the table, the record-lock hint), a command
//    fragment;
//  - the condition: the filter and search of the browse, a command fragment
//    with its parameters and the columns it leaves NULL rows of;
//  - the keyset condition of a window: the row (its key values) a window
//    goes on from and on which side of it the window lies;
//  - the ORDER BY items: each item's text as written and its direction, and
//    whether the list goes on from an ORDER BY of the head; when the order
//    tells every row apart and is written last on the table itself, the
//    same items are the keys a window goes on from (bKeysetOrder): the
//    value is their one copy;
//  - the end: a text written after the order (a LIMIT set aside);
//  - the row limit and offset, carried by the command written.
// A window differs from the browse's first SELECT only by its keyset
// condition, its direction (a window before a row reads the order turned
// round), its limit and its offset: every text is written out whole from the
// parts, never cut out of a text written before or spliced into one.
//
// The keyset condition after a row R of the order (a1, ..., an) is the
// expanded comparison
//   (a1 > r1) OR (a1 = r1 AND a2 > r2) OR ... OR (a1 = r1 AND ... AND an > rn)
// with each comparison turned for a descending item and NULL placed where
// MariaDB sorts it (first ascending, last descending). A NOT NULL column gets
// no NULL test, which MariaDB reads as a test for the zero date on a date
// column. A window before R is the mirror; a window from R adds the term R
// itself matches. Values go in as parameters, except a text key holding a NUL
// on a utf8mb4 connection, written as the server's own bytes in hexadecimal
// (the record's text stops at its first NUL; the server's bytes do not).
//
// Version: every change of a part the writers read (head, condition, order
// items, the order's going on, the end) gives the value a new version, drawn
// from one count shared by all values, and a copy keeps its original's. Two
// values of one version write one text for one window: a writer may keep a
// window written before instead of writing it again. (The values of the
// condition's parameters are no part: they are read when the text is
// formatted.)
//
// Ownership: the value holds one reference on its head and its condition;
// copies share them (a fragment is never changed once set: every write clones
// its parameters). An order item names a column of the statement's record
// (not referenced), which outlives the value.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_SQLBUILDER_BROWSE_SELECT_H_
#define KQ230_SQLBUILDER_BROWSE_SELECT_H_

#include <string>
#include <vector>

#include "driver/reference_counted.h"
#include "sqlbuilder/command.h"
#include "values/any.h"

class CNAColumn;

class CNABrowseSelect {
 public:
  // The most order items a keyset condition compares.
  static constexpr int kMaxKeyItems = 32;

  // Where a window lies against its anchor row: no keyset condition (the
  // browse from its start), after the row, from the row itself on, before
  // the row (read nearest first: the order turned round).
  enum eKEYSET : int { KEYSET_NONE, KEYSET_AFTER, KEYSET_FROM, KEYSET_BEFORE };

  struct stOrderItem {
    CNAColumn* pclColumn = nullptr;
    // The item as ORDER BY writes it (a name, or a position in the list).
    std::wstring strText;
    int bAscending = 1;
  };

  // The server's own bytes of an anchor's key cells, one per order item
  // (abNull: the cell was NULL).
  struct stRawKeys {
    std::string aCells[kMaxKeyItems];
    unsigned char abNull[kMaxKeyItems] = {};
  };

  CNABrowseSelect() { _NewVersion(); }

  // Whether the server's bytes of a text cell (n at p, UTF-8) say more
  // than a record's text of them can: a NUL ends the record's text, and a
  // character beyond U+FFFF (a lead byte from 0xF0) takes two of the
  // item's UTF-16 units, so a text of such characters can read cut for
  // length. A window anchored on such a cell is written from its bytes.
  static bool s_bTextReadsCut(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == 0 || p[i] >= 0xF0) return true;
    }
    return false;
  }

  // Drops every part: no head, condition, order, end, keyset; no limit or
  // offset.
  void Clear();

  // ---- Parts
  // The head (one reference; null: none).
  void SetHead(CNACommand* pclHead) {
    m_refHead.Reset(pclHead);
    _NewVersion();
  }
  CNACommand* pclGetHeadNoRef() const { return m_refHead.pGet(); }
  // The condition (one reference; null or empty: none).
  void SetCondition(CNACommand* pclCondition);
  CNACommand* pclGetConditionNoRef() const { return m_refCondition.pGet(); }

  // Appends an order item. 1, or 0 when memory ran out (the items stay as
  // they were).
  int bAddOrderItem(CNAColumn* pclColumn, const wchar_t* pszText, int bAscending);
  // Drops the order items (and with them the keyset order).
  void ClearOrder() {
    m_tabOrder.clear();
    m_bKeysetOrder = 0;
    _NewVersion();
  }
  int nGetOrderItemNbr() const { return static_cast<int>(m_tabOrder.size()); }
  const stOrderItem& GetOrderItem(int i) const { return m_tabOrder[static_cast<size_t>(i)]; }
  // The list goes on from an ORDER BY the head ends with: no keyword, and a
  // "," before its first item.
  void SetOrderGoesOn(int bGoesOn) {
    m_bOrderGoesOn = bGoesOn ? 1 : 0;
    _NewVersion();
  }
  // Whether windows may go on from the keys of a row, compared on the
  // order items (in their order and directions): set once the order is
  // known to tell every row apart and to be written last on the table
  // itself; a value with no item or more than kMaxKeyItems never is.
  void SetKeysetOrder(int bOn) {
    m_bKeysetOrder =
        bOn && !m_tabOrder.empty() && m_tabOrder.size() <= static_cast<size_t>(kMaxKeyItems) ? 1
                                                                                             : 0;
  }
  int bKeysetOrder() const { return m_bKeysetOrder; }
  // The text after the order (null: none). 1, or 0 when memory ran out.
  int bSetEnd(const wchar_t* pszEnd);
  const wchar_t* pszGetEnd() const { return m_strEnd.c_str(); }

  // Row limit and offset (-1: none).
  void SetRowLimit(long long ll) { m_llRowLimit = ll; }
  void SetRowOffset(long long ll) { m_llRowOffset = ll; }
  long long llGetRowLimit() const { return m_llRowLimit; }
  long long llGetRowOffset() const { return m_llRowOffset; }

  // The keyset condition of a window: aValues holds the anchor row's value
  // of each order item, in order; pRaw (may be null) the server's bytes of
  // its cells. KEYSET_NONE drops the condition. 1, or 0 when there are more
  // order items than kMaxKeyItems or memory ran out (no condition then).
  // REQUIRES: aValues holds nGetOrderItemNbr() values unless eRelation is
  // KEYSET_NONE.
  int bSetKeyset(eKEYSET eRelation, const CAny* aValues, const stRawKeys* pRaw);
  eKEYSET eGetKeyset() const { return m_eKeyset; }

  // One window of the browse, given to the writer rather than kept in the
  // value: where it lies against its anchor row, that row's value of each
  // order item (aAnchor: nGetOrderItemNbr() values, lent for the call) and
  // the server's bytes of its cells (pRaw, may be null), its row limit and
  // offset (-1: none). A window so given copies nothing: writing one makes
  // no heap call of the value's own.
  struct stWindow {
    eKEYSET eRelation = KEYSET_NONE;
    const CAny* aAnchor = nullptr;
    const stRawKeys* pRaw = nullptr;
    long long llRowLimit = -1;
    long long llRowOffset = -1;
  };

  // The version of the parts (see the header); never 0.
  unsigned long long llGetVersion() const { return m_llVersion; }

  // ---- Writers
  // The whole SELECT appended to pclOut: the head, the WHERE, the ORDER BY,
  // the end; the row limit and offset set on it. 1, or 0 at the first step
  // that failed (pclOut then holds what was written before it).
  // REQUIRES: pclOut non-null, on the connection of the parts.
  int bWrite(CNACommand* pclOut) const;
  // The same for the window stWin (the keyset, limit and offset kept in
  // the value are not read). 0 also when the window's anchor is missing or
  // there are more order items than kMaxKeyItems.
  int bWriteWindow(CNACommand* pclOut, const stWindow& stWin) const;
  // Its two halves, for a writer that chooses the order only once the head
  // and condition are written (the order depends on their defines and NULL
  // selection): head and WHERE (with the condition's NULL selection), then
  // ORDER BY and end. Neither touches the row limit and offset of pclOut.
  int bWriteHeadAndWhere(CNACommand* pclOut) const;
  int bWriteOrderAndEnd(CNACommand* pclOut) const;
  // The keyset condition alone (its parameters with it); "1=0" when no row
  // can lie on that side of the anchor. Nothing written without a keyset.
  int bWriteKeysetCondition(CNACommand* pclOut) const;

 private:
  // A version no value had before.
  void _NewVersion();
  // The window the value keeps (bSetKeyset, SetRowLimit, SetRowOffset).
  stWindow _stKeptWindow() const;
  int _bWriteHeadAndWhere(CNACommand* pclOut, const stWindow& stWin) const;
  int _bWriteOrderAndEnd(CNACommand* pclOut, const stWindow& stWin) const;
  int _bWriteKeysetCondition(CNACommand* pclOut, const stWindow& stWin) const;
  int _bWriteComparison(CNACommand* pclOut, const stWindow& stWin, int i, int bAfter,
                        int* pbWritten) const;
  int _bWriteEquality(CNACommand* pclOut, const stWindow& stWin, int i) const;
  int _bWriteValue(CNACommand* pclOut, const stWindow& stWin, int i, int nOperator) const;
  // Whether the anchor's cell i is NULL: on the server when its bytes are
  // given (the record's value is NULL too where it could not take them).
  static int _bAnchorIsNull(const stWindow& stWin, int i);

  unsigned long long m_llVersion = 0;
  CInterfRef<CNACommand> m_refHead;
  CInterfRef<CNACommand> m_refCondition;
  std::vector<stOrderItem> m_tabOrder;
  int m_bOrderGoesOn = 0;
  int m_bKeysetOrder = 0;
  std::wstring m_strEnd;
  long long m_llRowLimit = -1;
  long long m_llRowOffset = -1;
  eKEYSET m_eKeyset = KEYSET_NONE;
  std::vector<CAny> m_tabAnchor;
  // The anchor's raw cells, when given.
  int m_bRaw = 0;
  stRawKeys m_stRaw;
};

#endif  // KQ230_SQLBUILDER_BROWSE_SELECT_H_
