// CNARecordId and CNARecordIdLayout: how the driver finds a row again.
//
// A record identifier is the record cache's and the record values' name for
// one row: either the server's own row identifier (row-id kind, for servers
// that have one) or bytes built from the row's values (record-values kind:
// MariaDB and MySQL give no row identifier). The layout says which items
// make those bytes for a record and builds them from a record buffer; equal
// identifiers mean the same row as far as the server's keys can tell.
//
// Layout choice, strongest first: the primary key (a composed one by its
// components); else the first unique key that refuses NULL (plain keys
// first, then composed ones); else every column that is neither a memo nor
// a composed key, and then the identifier names the whole row: two rows with
// the same values cannot be told apart, so a write through it must add
// LIMIT 1 (bIsWholeRow). A key with a column whose values the record holds
// inexactly (s_bHeldInexactly: a FLOAT, fractions of a second past the
// millisecond) is passed over: two of its rows can read alike, and a write
// found by the one's value would change the other. So is a composed key
// with a memo part (a TEXT or BLOB key is a prefix of it): the identifier
// holds no memo, and the key's other parts alone need not tell its rows
// apart. (A prefix part of a text item is no matter: rows unique in a
// prefix are unique in their whole values, which the identifier holds.)
// A whole row's memos are no part of the identifier either: the layout
// lists them (nGetMemoCount), and a write through it goes on only when the
// rows that meet its condition hold one value of each (bNeedsAlikeGuard).
// So for a whole row's texts: the condition meets them by their collation
// ('a' meets 'A', 'e' may meet an accented one), so the rows it meets must
// hold the same bytes of each.
// The choice is made once per layout from the columns' types, never per
// row.
//
// Bytes of an identifier: per item of the layout, in order, one byte 1 or 0
// (a value is present or NULL), then for a present value its slot: a text
// (8-bit or Unicode) up to its terminator with trailing blanks dropped,
// behind its 32-bit little-endian byte count so that two texts can never
// shift into each other; a binary item its length word and the bytes it
// counts; a date or time text up to its terminator; any other item its
// whole slot. Whatever follows a value in its slot therefore never changes
// the bytes, and blanks the server's PAD SPACE comparison ignores do not
// either.
//
// Heap: nBuild calls no allocator (it runs once per row read); bInit takes
// one block for the item table, kept by the next bInit when it has room.
//
// Ownership: a CNARecordId is counted through CKQUnknown (born at 0) and owns
// a copy of its bytes. A layout holds one reference on each column it uses
// (the columns keep their items), none on the record.
// Threads: none of their own; used under the driver lock.
#ifndef KQ230_STATEMENTS_RECORD_ID_H_
#define KQ230_STATEMENTS_RECORD_ID_H_

#include <cstdint>
#include <cstring>

#include "core/growable_array.h"
#include "items/column.h"
#include "items/record_value_interface.h"
#include "kq230/zb_record.h"

class CNARecord;
class CNAZBRecordBase;
class INAItemDescription;

class CNARecordId final : public CNARecordIdBase {
 public:
  enum eKIND : int { KIND_ROWID = 1, KIND_RECORD_VALUES = 2 };
  // Bytes up to this size are kept inside the object (no block).
  static constexpr unsigned int kInlineBytes = 32;

  explicit CNARecordId(eKIND eKind) : m_eKind(eKind) {}
  ~CNARecordId() override;
  CNARecordId(const CNARecordId&) = delete;
  CNARecordId& operator=(const CNARecordId&) = delete;

  // "<prefix><kind> <hex bytes>", kind "rowid" or "values".
  void RecordIdToString(CXYString<wchar_t>* pOut, const wchar_t* pszPrefix,
                        int bFlag) const override;

  eKIND eGetKind() const { return m_eKind; }
  // Replaces the bytes by a copy of n bytes at p (null: none). 0, the
  // identifier unchanged, when the block cannot be had.
  int bSetBytes(const unsigned char* p, unsigned int n);
  const unsigned char* pbyGetBytes() const { return m_pBytes != nullptr ? m_pBytes : m_abyInline; }
  unsigned int nGetSize() const { return m_nSize; }
  // Same kind and same bytes; 0 for null.
  int bEquals(const CNARecordId* pclOther) const;

 private:
  eKIND m_eKind;
  unsigned int m_nSize = 0;
  unsigned char* m_pBytes = nullptr;  // null: the bytes are inline
  unsigned char m_abyInline[kInlineBytes] = {};
};

class CNARecordIdLayout {
 public:
  CNARecordIdLayout() = default;
  ~CNARecordIdLayout();
  CNARecordIdLayout(const CNARecordIdLayout&) = delete;
  CNARecordIdLayout& operator=(const CNARecordIdLayout&) = delete;

  // How the record holds a column's values when not exactly, as its type
  // (the server's type text) tells: two rows can then read alike.
  enum eINEXACT : unsigned char {
    INEXACT_NONE = 0,
    // A DATETIME, TIMESTAMP or TIME of more than three fraction digits:
    // kept to the millisecond, cut toward zero.
    INEXACT_MILLISECONDS,
    // A FLOAT: met within its sixth significant digit, as when the record
    // held only the server's text of six (a FLOAT key's reads and writes
    // meet the rows they met then).
    INEXACT_SIX_DIGITS,
  };
  static eINEXACT s_eHeldInexactly(const CNAColumn* pclColumn);
  static bool s_bHeldInexactly(const CNAColumn* pclColumn) {
    return s_eHeldInexactly(pclColumn) != INEXACT_NONE;
  }
  // The same for a key: a plain one, or any component of a composed one.
  static bool s_bKeyHeldInexactly(const CNAColumn* pclKey);
  // Whether a key is a memo or has one among its components.
  static bool s_bKeyHasMemo(const CNAColumn* pclKey);

  // The term of a row's condition for one item: its pieces in order, each
  // the item's column name, the record's value of it (a literal or a
  // parameter, as the writer of the condition puts values), or ASCII text.
  // The reads and the writes that find one row both write these, so that
  // they meet the same rows: "name IS NULL", "name=value", or, for a value
  // held inexactly, every value the record's stands for.
  enum eTERMPIECE : unsigned char { TERM_END = 0, TERM_NAME, TERM_VALUE, TERM_TEXT };
  struct stTermPiece {
    eTERMPIECE eKind;
    const char* pszText;  // TERM_TEXT's; null for the others
  };
  // The pieces of the term for an item held as e whose value is present
  // (bDefined) or NULL, ended by TERM_END. Never null.
  static const stTermPiece* s_pTermPieces(eINEXACT e, bool bDefined);
  // The pieces of one column's part of a whole row's guard (see
  // nGetBytesGuardCount), ended by TERM_END: true exactly when the rows it
  // is asked of hold one value of the column, byte for byte (a text's
  // collation would take 'a' and 'A' for one value), NULL counted as a
  // value. Never null; holds no TERM_VALUE.
  static const stTermPiece* s_pBytesGuardPieces();
  // Item n's: as held in this layout (a key's items are exact).
  // REQUIRES: 0 <= n < nGetItemCount().
  const stTermPiece* pGetTermPieces(int n, bool bDefined) const {
    return s_pTermPieces(m_bInexact ? eGetInexact(n) : INEXACT_NONE, bDefined);
  }

  // Chooses the identifier items of the record (see the top of this file).
  // 1, or 0 when memory runs out or the record is null (the layout is then
  // empty and names the whole row).
  int bInit(const CNARecord* pclRecord);
  // Whether no key identifies a row: writes through the identifier then
  // touch at most one row (LIMIT 1).
  int bIsWholeRow() const { return m_bWholeRow; }
  int nGetItemCount() const { return m_nItems; }
  // Column n of the layout. REQUIRES: 0 <= n < nGetItemCount().
  CNAColumn* pclGetColumnNoRef(int n) const { return m_tabColumns[n]; }
  // Whether a layout of the whole row holds a column inexactly (a key never
  // does: such keys are passed over). Its rows can then read alike while
  // they differ; a write must find its row by the values the record's value
  // can stand for, and only when they name no two rows.
  int bHasInexactItem() const { return m_bInexact; }
  // A whole row's memos (none for a key): no part of the identifier, nor
  // of a row's condition. Two rows that differ only in them read alike, so
  // a write goes on only when the rows that meet the condition hold one
  // value of each (copies of one row), as for a column held inexactly.
  int nGetMemoCount() const { return m_tabMemos.nGetNbElement(); }
  // REQUIRES: 0 <= n < nGetMemoCount().
  CNAColumn* pclGetMemoNoRef(int n) const { return m_tabMemos[n]; }
  // The columns of a whole row whose bytes the rows that meet its
  // condition must share: its memos (left out of the condition) and its
  // texts (met by their collation). None for a key.
  int nGetBytesGuardCount() const { return m_tabBytesGuard.nGetNbElement(); }
  // REQUIRES: 0 <= n < nGetBytesGuardCount().
  CNAColumn* pclGetBytesGuardNoRef(int n) const { return m_tabBytesGuard[n]; }
  // Whether the rows that meet a row's condition may be different rows
  // (an item held inexactly, a memo left out, a text met by its
  // collation): a write or a read by number then checks that they are
  // copies of one row.
  bool bNeedsAlikeGuard() const {
    return m_bInexact != 0 || m_tabBytesGuard.nGetNbElement() > 0;
  }
  // How item n is held. REQUIRES: 0 <= n < nGetItemCount().
  eINEXACT eGetInexact(int n) const { return static_cast<eINEXACT>(m_pItems[n].byInexact); }
  // The characters item n's slot holds when it is a text (an 8-bit text's
  // bytes, a Unicode text's UTF-16 units), its terminator left out; 0 for
  // any other item. A read of a longer text is cut to fit.
  // REQUIRES: 0 <= n < nGetItemCount().
  unsigned int nTextRoom(int n) const {
    const stItem& item = m_pItems[n];
    if (item.eSlot == SLOT_TEXT) return item.nSlot > 1 ? item.nSlot - 1 : 0;
    if (item.eSlot == SLOT_UNICODE) return item.nSlot > 2 ? (item.nSlot - 2) / 2 : 0;
    return 0;
  }
  // Whether item n's slot is a Unicode text. REQUIRES: as nTextRoom.
  bool bUnicodeText(int n) const { return m_pItems[n].eSlot == SLOT_UNICODE; }
  // The largest identifier any row can give: a buffer of this size is
  // always enough for nBuild.
  unsigned int nGetMaxSize() const { return m_nMaxSize; }

  // Writes the identifier bytes of the row in pclBuffer to pbyOut and
  // answers their count; 0 when they need more than nCap bytes (nothing
  // useful written: the caller retries with nGetMaxSize()), the buffer is
  // null, or the layout has no item. A slot that lies outside the buffer
  // counts as NULL. No heap call.
  // REQUIRES: pbyOut holds nCap bytes; the buffer is laid out for the
  // record the layout was made for.
  unsigned int nBuild(const CNAZBRecordBase* pclBuffer, unsigned char* pbyOut,
                      unsigned int nCap) const {
    // (Each answer a bit, judged together: a step per row fewer.)
    if ((pclBuffer == nullptr) | ((pbyOut == nullptr) & (nCap > 0))) return 0;
    // A key of one number (nearly every table's): its defined byte and its
    // word or two, inline, without the walk of the items.
    if ((m_nWholeSlot != 0) & (nCap >= kWholeSlotMax + 1))
      return _nBuildWholeSlot(pclBuffer, pbyOut);
    // Room for the largest identifier any row gives (the caller's usual
    // case): no item checks the room left. (The room counted only when
    // short: only a test taken is a counted step.)
    if (!(m_bMaxSizeExact & (nCap >= m_nMaxSize)))
      return _nBuildItems<true>(pclBuffer, pbyOut, nCap);
    return _nBuildItems<false>(pclBuffer, pbyOut, nCap);
  }

 private:
  enum eSLOT : int { SLOT_WHOLE = 0, SLOT_TEXT, SLOT_UNICODE, SLOT_TERMINATED, SLOT_BINARY };
  // The item's place, read from its description once: nBuild runs for
  // every row read and asks the buffer for nothing but its areas.
  struct stItem {
    INAItemDescription* piItem;  // the column's (the column holds it)
    unsigned int nSlot;          // bytes of the slot
    eSLOT eSlot;
    long long llOffset;          // the slot's offset in the values area
    // The values area's least length that holds the slot (LLONG_MAX: no
    // area does, the slot has no room or no place): one compare per row.
    long long llAreaNeeded;
    // The item's defined bit (from its physical index): the byte of the
    // flags field and the mask within it, whatever the buffer's field size.
    int nFlagByte;
    unsigned char byFlagMask;
    unsigned char byInexact;  // eINEXACT (only a whole row's items are asked)
  };

  // The largest slot of a key of one number that nBuild builds inline.
  static constexpr unsigned int kWholeSlotMax = 8;
  // nBuild for a layout of one item taken whole, of 4 or 8 bytes
  // (m_nWholeSlot): the same bytes as _nBuildItems.
  // REQUIRES: pclBuffer non-null; pbyOut holds kWholeSlotMax + 1 bytes.
  unsigned int _nBuildWholeSlot(const CNAZBRecordBase* pclBuffer, unsigned char* pbyOut) const {
    const unsigned char* const pbyValues = pclBuffer->pbyGetValues();
    const unsigned char* const pbyFlags = pclBuffer->pbyGetNullValuesFlags();
    const int nFlagField = pclBuffer->nGetFlagFieldSize() & -static_cast<int>(pbyFlags != nullptr);
    const long long llArea = pbyValues != nullptr
                                 ? static_cast<long long>(pclBuffer->nGetBufferLength()) - nFlagField
                                 : -1;
    const stItem& item = m_pItems[0];
    const bool bDefined = ((item.llAreaNeeded <= llArea) & (item.nFlagByte < nFlagField)) &&
                          (pbyFlags[item.nFlagByte] & item.byFlagMask) != 0;
    pbyOut[0] = static_cast<unsigned char>(bDefined);
    if (!bDefined) return 1;
    const unsigned char* const pSlot = pbyValues + item.llOffset;
    uint32_t w;
    std::memcpy(&w, pSlot, sizeof w);
    std::memcpy(pbyOut + 1, &w, sizeof w);
    if (m_nWholeSlot == 8) {
      std::memcpy(&w, pSlot + 4, sizeof w);
      std::memcpy(pbyOut + 5, &w, sizeof w);
    }
    return 1 + m_nWholeSlot;
  }
  void _Clear();
  // nBuild's walk; kCheckRoom false when nCap is known to hold any row's
  // identifier (nGetMaxSize()), so that no item checks the room left.
  template <bool kCheckRoom>
  unsigned int _nBuildItems(const CNAZBRecordBase* pclBuffer, unsigned char* pbyOut,
                            unsigned int nCap) const;
  int _bAdd(CNAColumn* pclColumn);
  // A key column, or its components for a composed key.
  int _bAddKey(CNAColumn* pclColumn);

  CNARefArray<CNAColumn> m_tabColumns{4, 30};
  // A whole row's memos (see nGetMemoCount).
  CNARefArray<CNAColumn> m_tabMemos{2, 8};
  // A whole row's memos and texts (see nGetBytesGuardCount).
  CNARefArray<CNAColumn> m_tabBytesGuard{2, 8};
  stItem* m_pItems = nullptr;
  int m_nItems = 0;
  // The items m_pItems has room for (it is kept across bInit).
  int m_nItemsRoom = 0;
  int m_bWholeRow = 1;
  // A whole row's layout with an item held inexactly.
  int m_bInexact = 0;
  unsigned int m_nMaxSize = 0;
  // Whether m_nMaxSize is the true bound (not cut to fit 32 bits).
  bool m_bMaxSizeExact = false;
  // The slot's size (4 or 8) when the layout is one item taken whole,
  // whose slot has a place: nBuild's inline road. 0 otherwise.
  unsigned int m_nWholeSlot = 0;
};

// CNARowIdBytes: the identifier bytes of one row, built by a layout on the
// stack's room when they fit and in a block of the layout's bound when they
// do not (a long text key), so that a caller comparing rows never takes an
// identifier too long for its room for another row's.
// Heap: one block (XMALLOC_pNew_) for an identifier past the stack's room.
// Ownership: owns its block. Threads: one caller.
class CNARowIdBytes {
 public:
  CNARowIdBytes() = default;
  ~CNARowIdBytes();
  CNARowIdBytes(const CNARowIdBytes&) = delete;
  CNARowIdBytes& operator=(const CNARowIdBytes&) = delete;

  // Builds the identifier of the row in pclBuffer: 1, nGetSize() then its
  // byte count (0 when the layout builds none); 0 when memory ran out for
  // its block, and then no bytes at all. The two must stay apart: a caller
  // that took a refused block for "no identifier" would take the row for
  // another one.
  // REQUIRES: as CNARecordIdLayout::nBuild.
  int bBuild(const CNARecordIdLayout& clLayout, const CNAZBRecordBase* pclBuffer);
  const unsigned char* pbyGet() const { return m_pbyHeap != nullptr ? m_pbyHeap : m_aby; }
  unsigned int nGetSize() const { return m_nSize; }
  // Whether both were built and hold the same bytes.
  int bSameAs(const unsigned char* pby, unsigned int n) const;

 private:
  static constexpr unsigned int kStackBytes = 512;
  unsigned char m_aby[kStackBytes];
  unsigned char* m_pbyHeap = nullptr;
  unsigned int m_nSize = 0;
};

#endif  // KQ230_STATEMENTS_RECORD_ID_H_
