// CMemBucket: the values of one key of a CMemBTree that holds the key more
// than once, in value order (so duplicates iterate by value, and finding
// one value is a bisection).
//
// Seven size classes, (threshold, capacity): (0, 2) (1, 4) (2, 8) (6, 16)
// (9, 32) (18, 64) (56, nested). A bucket of class c holds more than its
// threshold and at most its capacity values, and at least 2 (a key left
// with one value keeps it in its leaf slot). Adding to a full bucket moves
// it up a class; a removal that takes the count down to the class's
// threshold moves it down one. The last class holds a nested CMemBTree of
// the values as keys only (same order as the owning tree).
//
// Layout (one object of the owning tree's pool for its class; words at
// possibly unaligned addresses, read with memcpy): count (4 bytes), class
// (4 bytes), then capacity values of the tree's value size, or for the last
// class the pointer to the nested tree. Object size 8 + capacity * value
// size, the last class 8 + pointer size.
//
// Failures: a class move needs a new bucket (or the nested tree and its
// nodes); when memory runs out the old bucket is left as it was and the
// caller gets null.
// Ownership: buckets belong to the tree whose leaf slot points at them.
// Threads: those of the owning tree (none, one thread at a time).
#ifndef KQ230_STATEMENTS_MEM_BUCKET_H_
#define KQ230_STATEMENTS_MEM_BUCKET_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

class CMemBTree;

class CMemBucket {
 public:
  struct _stSizeClass {
    int nThreshold;
    int nCapacity;  // 0: nested tree
  };
  static const _stSizeClass mg_stTabSizeThreshold[7];
  static constexpr int kNestedClass = 6;
  static constexpr unsigned int kHeaderBytes = 8;

  // Pool object size of a class for values of nValueSize bytes.
  static unsigned int nObjectSize(int nClass, unsigned int nValueSize);
  // The smallest class that holds nCount values (nCount >= 2).
  static int nClassFor(int nCount);

  static int nCount(const unsigned char* pbyBucket) {
    int32_t n;
    std::memcpy(&n, pbyBucket, sizeof n);
    return n;
  }
  static int nClass(const unsigned char* pbyBucket);

  // The value at nPos. REQUIRES: 0 <= nPos < nCount.
  static const unsigned char* pbyValueAt(const CMemBTree& clTree, unsigned char* pbyBucket,
                                         int nPos);
  // Position of the first value not below pValue; *pbFound 1 when equal.
  static int nFind(const CMemBTree& clTree, unsigned char* pbyBucket, const void* pValue,
                   int* pbFound);

  // A class-0 bucket of two values. REQUIRES: pLow < pHigh. Null: no memory.
  static unsigned char* pbyCreatePair(CMemBTree& clTree, const void* pLow, const void* pHigh);
  // A bucket of nCount sorted distinct values (nCount >= 2), each at
  // pValues + i * nStride. Null: no memory (nothing left allocated).
  static unsigned char* pbyCreateSorted(CMemBTree& clTree, const unsigned char* pValues,
                                        unsigned int nStride, int nCount);
  // Adds a value; answers the bucket (another one after a class move, the
  // old one then released) and *pnPos (may be null), where the value went.
  // A value held already: the bucket unchanged, *pbHeld 1. Null: no
  // memory, the bucket unchanged.
  static unsigned char* pbyInsert(CMemBTree& clTree, unsigned char* pbyBucket,
                                  const void* pValue, int* pnPos, int* pbHeld);
  // Removes the value at nPos (pValue: its bytes). REQUIRES: nCount >= 3
  // (the owner dissolves a bucket of two itself). Null: no memory, the
  // bucket unchanged.
  static unsigned char* pbyRemove(CMemBTree& clTree, unsigned char* pbyBucket, int nPos,
                                  const void* pValue);
  // Releases the bucket (and its nested tree).
  static void Destroy(CMemBTree& clTree, unsigned char* pbyBucket);
  // Class, count, order of the values, nested tree.
  static int bVerify(const CMemBTree& clTree, unsigned char* pbyBucket);
  // Heap bytes of a nested tree (0 for the other classes).
  static size_t nNestedHeapBytes(const unsigned char* pbyBucket);
};

#endif  // KQ230_STATEMENTS_MEM_BUCKET_H_
