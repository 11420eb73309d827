// CIndexItem: the keys of one text or binary column for the record cache's
// column index, built straight from the item's slot in a record buffer (no
// language value on the way), up to the item's size.
//
//   item type       key after the lead byte                        key size
//   NA_IT_UNICODE   the UTF-16 units big-endian (mapped by the     1 + S + 2
//                   collation), then blanks (U+0020) to the end
//   NA_IT_TEXTE     the bytes (mapped by the collation), then      1 + S
//                   blanks to the end
//   NA_IT_BINAIRE   two lower-case hex digits a byte, "0" to the   1 + 2 (S - 2) + 2
//                   end, then the byte count big-endian
// (S: the item's slot size; see index_key_form.h for the lead byte.)
//
// Why the keys look so:
// - A Unicode text of a general_ci collation (the item's bTextGeneralCi)
//   keys by the collation's own weights (values/general_ci_weights.h), one
//   per character, big-endian: the server's order and equality exactly,
//   whatever the host's sort service does.
// - A text of another collation that ignores case or accents (the item's
//   bTextIgnoresCase / bTextIgnoresAccents, read by the back end from the
//   column's collation) is mapped by the server's text-sorting service
//   (key flags 0x80 and 0x20), so that the index orders it as the server's
//   ORDER BY does; otherwise it keys in code-unit order, as a binary
//   collation sorts.
// - Blanks after the text, not zeros: MariaDB's PAD SPACE collations compare
//   texts as if the shorter were padded with blanks, so "a" equals "a " and
//   sorts after "a\t" (a tab is below a blank). Zeros would put "a" first,
//   which is what a NO PAD collation does (the item's bTextNoPad): its
//   keys end in zeros, and "a" sorts before "a\t" and "a ".
// - The byte count after a binary's digits: a binary compares byte by byte,
//   then the shorter first; the digits alone ("0"-filled) would tie "ab"
//   and "ab\0".
// A key never holds more of a text than the item holds; a Unicode slot full
// to its last unit keys every unit (the key has a unit more than the slot).
//
// Speed (bench/index_slot_key_bench.cc, emulated): a 20-character utf8mb4_bin
// text keys 2.7 times faster than through a language value; one mapped by
// the sort service costs about as much as that road (0.94 times its speed),
// which never mapped it. A general_ci text keyed by its weights takes half
// the instructions of one mapped by the stand-in's sort service, 1.4 times
// those of a utf8mb4_bin text (callgrind, native, 20 characters of ASCII
// and Latin-1).
//
// Ownership: holds one internal reference on its item description.
// Threads: none of its own; used under the driver lock. BuildKey calls the
// server's text-sorting service for a mapped Unicode text, as thread-safe as
// that is.
#ifndef KQ230_STATEMENTS_INDEX_ITEM_H_
#define KQ230_STATEMENTS_INDEX_ITEM_H_

#include "statements/index_key_form.h"
#include "values/index_key.h"

class CNAItemDescription;
class CNAZBRecord;

class CIndexItem {
 public:
  CIndexItem() = default;
  ~CIndexItem();
  CIndexItem(const CIndexItem&) = delete;
  CIndexItem& operator=(const CIndexItem&) = delete;

  // Whether items of that type have keys of this kind.
  static int s_bKeysItemType(int eItemType);

  // Keys the item. 0, the index unchanged, for an item of another type, an
  // array or composed key, a slot too small for its type, or an 8-bit text
  // of a general_ci collation.
  int bInit(CNAItemDescription* pclItem);

  unsigned int nGetKeySize() const { return m_nKeySize; }
  // What the tree keeps per key: the key and the row number.
  unsigned int nGetBytesPerKey() const { return m_nKeySize + kIndexRowNumberSize; }
  // The key flags the texts are built with (values/index_key.h).
  unsigned int nGetKeyFlags() const { return m_nFlags; }

  // The weights a general_ci key holds for the first nUnits UTF-16 units of
  // a text: one per unit, one per surrogate pair.
  // REQUIRES: pUnits holds 2 * nUnits bytes.
  static unsigned int s_nWeightCount(const unsigned char* pUnits, unsigned int nUnits);

  // Writes the key of the item's value in the record (the whole key, every
  // byte defined). A record without the item's slot keys as NULL.
  // REQUIRES: bInit answered 1; pKey holds nGetKeySize() bytes.
  void BuildKey(const CNAZBRecord* pclRecord, unsigned char* pKey) const;

 private:
  void _BuildUnicodeKey(const unsigned char* pSlot, unsigned char* pValueKey) const;
  void _BuildTextKey(const unsigned char* pSlot, unsigned char* pValueKey) const;
  void _BuildWeightsKey(const unsigned char* pSlot, unsigned int nChars,
                        unsigned char* pValueKey) const;
  void _BuildBinaryKey(const unsigned char* pSlot, unsigned char* pValueKey) const;

  CNAItemDescription* m_pclItem = nullptr;
  int m_eItemType = 0;
  unsigned int m_nFlags = 0;
  unsigned int m_nSlotSize = 0;
  unsigned int m_nKeySize = 0;
  // The collation counts blanks after a text: keys end in zeros instead.
  bool m_bNoPad = false;
  // A Unicode text of a general_ci collation: keys of its weights.
  bool m_bGeneralCi = false;
};

#endif  // KQ230_STATEMENTS_INDEX_ITEM_H_
