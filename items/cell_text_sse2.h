// The SSE2 roads of items/cell_text.h as inline pieces, for the callers
// that put a whole road into a function of their own built for SSE2 (the
// row writer of items/slot_writer.cc: a cell then costs no call). Each reads
// sixteen bytes a step, and never a byte outside the text: a text shorter
// than a block is read as two overlapping halves (eight bytes, then four),
// its last block overlapping the one before. A byte 1 to 127 is one greater
// than zero as a signed byte: one compare tells a block's sixteen bytes at
// once.
//
// Every function here is compiled for SSE2 and may be called only from a
// function compiled for SSE2, reached only where the processor has it
// (CellText_bRoadAvailable(CELLTEXT_SSE2)), whose stack is realigned on
// entry (force_align_arg_pointer) where its caller may keep only four-byte
// alignment.
//
// Ownership: pure functions over the caller's buffers.
// Threads: no state; any thread may call.
#ifndef KQ230_ITEMS_CELL_TEXT_SSE2_H_
#define KQ230_ITEMS_CELL_TEXT_SSE2_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "items/cell_text.h"

#define KQ_CELLTEXT_SSE2 __attribute__((target("sse2")))

namespace kqcelltext {

// Whether any of two words read in turn stops ASCII (holds a byte of 0x80
// or more, or a NUL, whose "minus one" borrows into its high bit): the
// words' stop bits gathered before the one mask and the one test. They take
// the words, not their place, so that a caller that writes them next (the
// widening) reads each word once: a store to the output may alias the
// text, which would make the compiler read a word again after it.
inline bool bStops8(uint32_t a, uint32_t b) {
  return ((a | b | (a - 0x01010101u) | (b - 0x01010101u)) & 0x80808080u) != 0;
}

// Four ASCII bytes as four UTF-16 units at pTo.
inline void WidenWord(uint32_t w, unsigned char* pTo) {
  const uint32_t dwLow = (w & 0xFFu) | ((w & 0xFF00u) << 8);
  const uint32_t dwHigh = ((w >> 16) & 0xFFu) | ((w >> 8) & 0xFF0000u);
  std::memcpy(pTo, &dwLow, 4);
  std::memcpy(pTo + 4, &dwHigh, 4);
}

// The conversion of CellText_nUTF8ToUTF16 from byte i and unit nUnits on
// (items/cell_text.cc).
unsigned int nUTF8ToUTF16From(const unsigned char* p, size_t n, size_t i, unsigned int nUnits,
                              unsigned char* pOut, unsigned int nMaxUnits);

// The mask of the bytes 1 to 127 of v, one bit a byte.
KQ_CELLTEXT_SSE2 inline unsigned int nAsciiMask(__m128i v) {
  return static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_setzero_si128())));
}

KQ_CELLTEXT_SSE2 inline __m128i LoadBlock(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KQ_CELLTEXT_SSE2 inline __m128i LoadHalf(const unsigned char* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
KQ_CELLTEXT_SSE2 inline void StoreBlock(unsigned char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
KQ_CELLTEXT_SSE2 inline void StoreHalf(unsigned char* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// WidenAscii's contract, sixteen bytes a step: a block of ASCII widened
// as two blocks of units (its bytes interleaved with zeros). Where a block
// holds another byte, its ASCII start is widened byte by byte (no unit past
// the run is ever written).
[[gnu::always_inline]] KQ_CELLTEXT_SSE2 inline void WidenAsciiSSE2(const unsigned char* p, size_t n,
                                                         size_t* pi, unsigned char* pOut,
                                                         unsigned int nMaxUnits,
                                                         unsigned int* pnUnits) {
  const size_t nStart = *pi;
  const unsigned int nUnits = *pnUnits;
  const size_t nRoom = nMaxUnits - nUnits;
  const size_t nEnd = nStart + (n - nStart < nRoom ? n - nStart : nRoom);
  // Byte i goes to pTo + 2 * (i - nStart).
  unsigned char* const pTo = pOut + 2 * static_cast<size_t>(nUnits);
  const __m128i zero = _mm_setzero_si128();
  size_t i = nStart;
  size_t nStop = nEnd;  // the run ends at or before this byte
  const size_t nBytes = nEnd - nStart;
  if (nBytes >= 16) {
    for (; nEnd - i >= 16; i += 16) {
      const __m128i v = LoadBlock(p + i);
      const unsigned int nMask = nAsciiMask(v);
      if (nMask != 0xFFFFu) {
        nStop = i + static_cast<size_t>(__builtin_ctz(~nMask));
        break;
      }
      unsigned char* const q = pTo + 2 * (i - nStart);
      StoreBlock(q, _mm_unpacklo_epi8(v, zero));
      StoreBlock(q + 16, _mm_unpackhi_epi8(v, zero));
    }
    if (nStop == nEnd && i < nEnd) {
      const __m128i v = LoadBlock(p + nEnd - 16);
      const unsigned int nMask = nAsciiMask(v);
      if (nMask == 0xFFFFu) {
        unsigned char* const q = pTo + 2 * (nEnd - 16 - nStart);
        StoreBlock(q, _mm_unpacklo_epi8(v, zero));
        StoreBlock(q + 16, _mm_unpackhi_epi8(v, zero));
        i = nEnd;
      } else {
        nStop = nEnd - 16 + static_cast<size_t>(__builtin_ctz(~nMask));
      }
    }
  } else if (nBytes >= 8) {
    const __m128i a = LoadHalf(p + i), b = LoadHalf(p + nEnd - 8);
    if (nAsciiMask(_mm_unpacklo_epi64(a, b)) == 0xFFFFu) {
      StoreBlock(pTo, _mm_unpacklo_epi8(a, zero));
      StoreBlock(pTo + 2 * (nBytes - 8), _mm_unpacklo_epi8(b, zero));
      i = nEnd;
    }
  } else if (nBytes >= 4) {
    const uint32_t a = CellText_dwWordAt(p + i), b = CellText_dwWordAt(p + nEnd - 4);
    if (!bStops8(a, b)) {
      WidenWord(a, pTo);
      WidenWord(b, pTo + 2 * (nBytes - 4));
      i = nEnd;
    }
  }
  for (; i < nStop && p[i] - 1u < 0x7Fu; ++i) {
    pTo[2 * (i - nStart)] = p[i];
    pTo[2 * (i - nStart) + 1] = 0;
  }
  *pnUnits = nUnits + static_cast<unsigned int>(i - nStart);
  *pi = i;
}

[[gnu::always_inline]] KQ_CELLTEXT_SSE2 inline bool bUTF8ToUTF16SSE2(const char* psz, size_t n,
                                                            unsigned char* pOut,
                                                            unsigned int nMaxUnits,
                                                            unsigned int* pnUnits) {
  // bUTF8ToUTF16Plain's steps, the ASCII start by the blocks.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
  size_t i = 0;
  unsigned int nUnits = 0;
  if (p != nullptr) WidenAsciiSSE2(p, n, &i, pOut, nMaxUnits, &nUnits);
  if (i < n) {
    if (!CellText_bWellFormedUTF8(psz + i, n - i)) return false;
    if (p[i] != 0 && nUnits < nMaxUnits) nUnits = nUTF8ToUTF16From(p, n, i, nUnits, pOut, nMaxUnits);
  }
  *pnUnits = nUnits;
  return true;
}

// The n bytes at p zeroed by SSE2 stores of sixteen bytes (eight, four
// below them), the last overlapping bytes already zeroed.
[[gnu::always_inline]] KQ_CELLTEXT_SSE2 inline void ZeroRestSSE2(unsigned char* p, unsigned int n) {
  const __m128i zero = _mm_setzero_si128();
  if (n > 64) {
    std::memset(p, 0, n);
  } else if (n >= 16) {
    // At most four stores, written out: a loop of them is made a call to
    // memset by the compiler.
    StoreBlock(p, zero);
    if (n > 32) StoreBlock(p + 16, zero);
    if (n > 48) StoreBlock(p + 32, zero);
    StoreBlock(p + n - 16, zero);
  } else if (n >= 8) {
    StoreHalf(p, zero);
    StoreHalf(p + n - 8, zero);
  } else if (n >= 4) {
    static constexpr uint32_t kZero = 0;
    std::memcpy(p, &kZero, 4);
    std::memcpy(p + n - 4, &kZero, 4);
  } else {
    for (; n > 0; --n) *p++ = 0;
  }
}

// Bytes nFrom to nCapacity of pSlot zeroed by blocks of sixteen from the
// end down, the last of them reaching below nFrom by up to fifteen bytes
// (a caller writes those next); a long rest by memset.
// REQUIRES: 16 <= nFrom < nCapacity.
[[gnu::always_inline]] KQ_CELLTEXT_SSE2 inline void ZeroFromEndSSE2(unsigned char* pSlot,
                                                                  unsigned int nFrom,
                                                                  unsigned int nCapacity) {
  if (nCapacity - nFrom > 128) {
    std::memset(pSlot + nFrom, 0, nCapacity - nFrom);
    return;
  }
  const __m128i zero = _mm_setzero_si128();
  // nFrom >= 16: every block starts inside the slot.
  for (unsigned int k = nCapacity - 16;; k -= 16) {
    StoreBlock(pSlot + k, zero);
    if (k <= nFrom) break;
  }
}

// CellText_nUTF8ToUTF16SlotSSE2's body: the cell as UTF-16 in a slot of
// nCapacity bytes, zeros to the slot's end; the bytes of the units, or -1
// where the text is not well-formed.
[[gnu::always_inline]] KQ_CELLTEXT_SSE2 inline int nUTF8ToUTF16SlotSSE2(const char* p, size_t n,
                                                                      unsigned char* pSlot,
                                                                      unsigned int nCapacity) {
  // The commonest cell first (a code, a name): 8 to 32 bytes of ASCII whose
  // units and terminator fit the slot. Its rest is zeroed first, by blocks
  // from the slot's end down (the last may reach into the text's place),
  // then the text's two blocks (halves under sixteen bytes), the second
  // ending at the text's end and overlapping the first, write every unit:
  // the bytes the general road below leaves, with none of its reckoning of
  // room and runs. Any other cell, or a byte that is no ASCII, goes on to it.
  if (n - 8 <= 24 && 2 * n + 2 <= nCapacity) {
    const unsigned char* const q = reinterpret_cast<const unsigned char*>(p);
    const unsigned int nBytes = static_cast<unsigned int>(2 * n);
    const __m128i zero = _mm_setzero_si128();
    if (n >= 16) {
      const __m128i a = LoadBlock(q), b = LoadBlock(q + n - 16);
      if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(a, zero), _mm_cmpgt_epi8(b, zero))) ==
          0xFFFF) {
        ZeroFromEndSSE2(pSlot, nBytes, nCapacity);
        StoreBlock(pSlot, _mm_unpacklo_epi8(a, zero));
        StoreBlock(pSlot + 16, _mm_unpackhi_epi8(a, zero));
        StoreBlock(pSlot + nBytes - 32, _mm_unpacklo_epi8(b, zero));
        StoreBlock(pSlot + nBytes - 16, _mm_unpackhi_epi8(b, zero));
        return static_cast<int>(nBytes);
      }
    } else {
      const __m128i a = LoadHalf(q), b = LoadHalf(q + n - 8);
      if (nAsciiMask(_mm_unpacklo_epi64(a, b)) == 0xFFFFu) {
        ZeroFromEndSSE2(pSlot, nBytes, nCapacity);
        StoreBlock(pSlot, _mm_unpacklo_epi8(a, zero));
        StoreBlock(pSlot + nBytes - 16, _mm_unpacklo_epi8(b, zero));
        return static_cast<int>(nBytes);
      }
    }
  }
  unsigned int nUnits = 0;
  if (!bUTF8ToUTF16SSE2(p, n, pSlot, nCapacity > 2 ? (nCapacity - 2) / 2 : 0, &nUnits)) return -1;
  ZeroRestSSE2(pSlot + 2 * nUnits, nCapacity - 2 * nUnits);
  return static_cast<int>(2 * nUnits);
}

// The n bytes at psz copied to pOut while each is 1 to 127 (an ASCII text
// as every code page the driver reads has it): true when all were, false
// at a NUL or a byte past ASCII, a part of pOut then written.
// REQUIRES: pOut holds n bytes and does not overlap psz.
[[gnu::always_inline]] KQ_CELLTEXT_SSE2 inline bool bCopyAsciiBodySSE2(char* pOut, const char* psz,
                                                                  size_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(psz);
  unsigned char* q = reinterpret_cast<unsigned char*>(pOut);
  if (n >= 16) {
    // Four blocks a step while they lie in the text, checked by one mask
    // (a memo's text is most often a few blocks long), then two, then one,
    // then the last block of the text, overlapping the one before.
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; n - i >= 64; i += 64) {
      const __m128i a = LoadBlock(p + i), b = LoadBlock(p + i + 16);
      const __m128i c = LoadBlock(p + i + 32), d = LoadBlock(p + i + 48);
      const __m128i ascii =
          _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(a, zero), _mm_cmpgt_epi8(b, zero)),
                        _mm_and_si128(_mm_cmpgt_epi8(c, zero), _mm_cmpgt_epi8(d, zero)));
      if (_mm_movemask_epi8(ascii) != 0xFFFF) return false;
      StoreBlock(q + i, a);
      StoreBlock(q + i + 16, b);
      StoreBlock(q + i + 32, c);
      StoreBlock(q + i + 48, d);
    }
    if (n - i >= 32) {
      const __m128i a = LoadBlock(p + i), b = LoadBlock(p + i + 16);
      const __m128i ascii = _mm_and_si128(_mm_cmpgt_epi8(a, zero), _mm_cmpgt_epi8(b, zero));
      if (_mm_movemask_epi8(ascii) != 0xFFFF) return false;
      StoreBlock(q + i, a);
      StoreBlock(q + i + 16, b);
      i += 32;
    }
    if (n - i >= 16) {
      const __m128i v = LoadBlock(p + i);
      if (nAsciiMask(v) != 0xFFFFu) return false;
      StoreBlock(q + i, v);
      i += 16;
    }
    if (i == n) return true;
    const __m128i v = LoadBlock(p + n - 16);
    if (nAsciiMask(v) != 0xFFFFu) return false;
    StoreBlock(q + n - 16, v);
    return true;
  }
  if (n >= 8) {
    const __m128i a = LoadHalf(p), b = LoadHalf(p + n - 8);
    if (nAsciiMask(_mm_unpacklo_epi64(a, b)) != 0xFFFFu) return false;
    StoreHalf(q, a);
    StoreHalf(q + n - 8, b);
    return true;
  }
  if (n >= 4) {
    const uint32_t a = CellText_dwWordAt(p), b = CellText_dwWordAt(p + n - 4);
    if (bStops8(a, b)) return false;
    std::memcpy(q, &a, 4);
    std::memcpy(q + n - 4, &b, 4);
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    if (p[i] - 1u >= 0x7Fu) return false;
    q[i] = p[i];
  }
  return true;
}

}  // namespace kqcelltext

#endif  // KQ230_ITEMS_CELL_TEXT_SSE2_H_
