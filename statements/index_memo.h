// CIndexMemo: the keys of one memo column (a TEXT or BLOB) for the record
// cache's column index: a key of the memo's first 64 bytes, so that every
// key of the index has one fixed size however long the memos grow.
//
//   memo type          key after the lead byte                     key size
//   NA_IT_MEMOUNICODE  its first 32 UTF-16 units big-endian        1 + 66
//                      (mapped by the collation), then blanks
//   NA_IT_MEMOTEXTE    its first 64 bytes (mapped by the           1 + 65
//                      collation), then blanks
//   NA_IT_MEMOBINAIRE  its first 64 bytes as hex digits, "0" to    1 + 129
//   (and MEMOBINAIRE4) the end, then min(byte count, 64)
// (see index_item.h for why blanks and the count, index_key_form.h for the
// lead byte). Memos that share their first 64 bytes have equal keys: the
// tree keeps them in the order of their row numbers (its value comparison),
// and a reader that needs their full order compares the memos themselves.
//
// A memo lives outside the record buffer, in the value holder of its row
// (CNAConvertVariant): the key is built from the holder's bytes, which for
// a Unicode memo are the language's 4-byte wide characters.
//
// Ownership: holds one internal reference on its item description.
// Threads: none of its own; used under the driver lock.
#ifndef KQ230_STATEMENTS_INDEX_MEMO_H_
#define KQ230_STATEMENTS_INDEX_MEMO_H_

#include "statements/index_key_form.h"

class CNAItemDescription;

class CIndexMemo {
 public:
  // The bytes of a memo that its key holds.
  static constexpr unsigned int kPrefixBytes = 64;

  CIndexMemo() = default;
  ~CIndexMemo();
  CIndexMemo(const CIndexMemo&) = delete;
  CIndexMemo& operator=(const CIndexMemo&) = delete;

  // Whether items of that type have keys of this kind.
  static int s_bKeysItemType(int eItemType);

  // Keys the memo item. 0, the index unchanged, for an item of another type.
  int bInit(CNAItemDescription* pclItem);

  unsigned int nGetKeySize() const { return m_nKeySize; }
  // What the tree keeps per key: the key and the row number.
  unsigned int nGetBytesPerKey() const { return m_nKeySize + kIndexRowNumberSize; }

  // Writes the key of a memo of nBytes bytes at pData in its holder's form
  // (the whole key, every byte defined); bPresent 0 keys NULL, as does a
  // null pData with bytes to read.
  // REQUIRES: bInit answered 1; pKey holds nGetKeySize() bytes; pData holds
  // nBytes bytes.
  void BuildKey(const void* pData, unsigned int nBytes, int bPresent, unsigned char* pKey) const;

 private:
  CNAItemDescription* m_pclItem = nullptr;
  int m_eItemType = 0;
  unsigned int m_nFlags = 0;
  unsigned int m_nKeySize = 0;
};

#endif  // KQ230_STATEMENTS_INDEX_MEMO_H_
