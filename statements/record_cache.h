// CNARecordCache: the row store of a statement. The rows a statement has
// fetched, each converted once into the record's form and kept so that a
// browse can move forwards and backwards, read any row by its number, and
// find a row again by its identifier, without going back to the server.
//
// Rows. Each row is the record buffer (CNAZBRecord) of one result row, with
// its state word (kRecordValueDeleted: crossed out since it was read), its
// identifier bytes, the server's own bytes of its key columns and the
// contents of its memos. Row numbers are the result's (signed 64-bit, 0 =
// the first row of the result); the store holds the consecutive rows
// llGetFirstRow() .. llGetEndRow() - 1 and reaches any of them in constant
// time. The first row held need not be 0: a statement may start the store
// at any row (EmptyFrom), and a browse gives up rows at the byte cap
// (below), keeping the numbers of the rows it keeps. Rows come at either
// end: after the last row held (a browse going forwards) or before the
// first (a browse going backwards, its rows nearest first), so that the
// rows read stay readable both ways whichever way they were read.
//
// The layout (eInit) splits the record buffer in two: the variable slots
// (8-bit texts, binaries and Unicode texts, each element of an array item
// one slot; memos, composed keys and overlapping items excepted) and the
// fixed part, every other byte of the buffer (the defined-flags field,
// numbers, dates, decimals, memo slots, padding) as runs between them.
//
// Stored form of one row, written into chunks (blocks of at most
// kRecordCacheChunkMax bytes that are never moved, the first one small,
// each next one twice the last); a row never straddles two chunks:
//   the slot table: per variable slot, in offset order, the end of its bytes
//     counted from the start of the variable area, 16-bit little-endian
//     when the buffer is shorter than 64 KiB, else 32-bit;
//   the fixed part: its runs one after the other, as they are;
//   the variable area: each slot's bytes as the record holds them (UTF-16
//     for a Unicode slot), without their trailing zeros (whole units for a
//     Unicode slot);
//   the tail: varint memo count, per memo a varint (0: none, else size +
//     1) and its bytes; varint identifier length and its bytes; varint
//     key-cell count, per cell a varint (0: NULL, else length + 1) and the
//     server's bytes. (The memos come first: a move reads them back and
//     nothing else of the tail.)
// A move (eGetAt) copies the fixed part run by run (one block per run of
// fixed slots between two variable ones) and each variable slot through
// the slot table, zero-filling its room: no varint, no loop per character,
// no walk of the row. Slot k of a row is read in place (eGetSlot): its
// bytes are the record's own, trailing zeros left off. Every buffer reads
// back byte for byte as it was stored, whatever its slots hold.
//
// Chunks grow up to kRecordCacheChunkMax, and to no more than an eighth of
// the cap (never below kRecordCacheChunkMin), so that giving up a chunk
// gives up a small part of the rows held whatever the cap.
//
// Row index: one entry per row (position in the chunks, state, hash chain)
// in blocks of kRecordCacheIndexStep entries; rows never move in it. A
// block whose rows were all given up goes round to the end, for the rows
// to come. Blocks are taken from the heap several at a time (a slab as
// large as the index already is, up to kRecordCacheSlabBlocksMax blocks),
// so that a long store's index takes a few heap calls, not one per block.
// Identifiers: a chained hash that grows (prime sizes) as rows come, so
// that finding a row by its identifier stays a few comparisons. It is
// built at the first look for an identifier and kept from then on: a
// browse that never looks (nearly every one) pays for no bucket touched at
// random as a row comes, nor for a chain walked as one goes at the cap,
// nor for hashing its identifier (the build hashes the rows held from
// their identifier bytes).
// The identifier is the values of the primary key, else of the first
// unique key that allows no NULL, else of every column; the caller builds
// the bytes, the store keeps and compares them.
//
// Key cells: a text of the record ends at its first NUL, so a condition
// written from the record alone cannot find a row whose key text holds
// one. The statement hands the server's bytes of its order's columns with
// each row; a window written from a row held reads them (eGetKeyCell).
//
// Heap: chunks, index blocks and hash buckets are the only blocks, taken
// from the heap given (the core allocator unless a test gives its own);
// storing a row takes none of its own (one block per 500 rows, one per
// chunk, the buckets as they grow once built), and none at all while the
// blocks kept by EmptyFrom, or freed by giving up the oldest rows, last (a
// browse that goes on past the cap takes none); reading a row, a slot, its
// memos, cells or identifier take none, and finding a row none once the
// hash is built (the first look builds it; without memory for it each
// look walks the rows and tries again). The core allocator's blocks of a
// quarter of a MiB or more (the chunks and index slabs of a long browse)
// have their pages mapped when they are taken, by one call of the kernel
// (Linux's MADV_POPULATE_WRITE), not by a fault per page as the rows reach
// each one: browse_bench's FullBrowse (a browse of a million rows) took
// 22,769 page faults in all before, 2,796 after. The faults' time was
// counted in the rows' write (9.7% of the browse's time sampled before,
// 5.4% after, native, scripts/time-profile.sh); the kernel's call takes
// most of it back, in one step: 64 MiB of 200-byte rows written into
// 2 MiB blocks took 34 ms with a fault a page, 27 ms with the pages mapped
// first (native, best of five), about 1% of that browse's time.
//
// Speed (bench/record_cache_bench, 100,000 rows of the fetch reference's six
// columns, under qemu-i386 on a heavily loaded machine, best of five): a row
// read back with its memo 0.47 us against 0.53 for the former packed form
// (varints, Unicode narrowed to a byte per unit) and 0.15-0.18 for memcpy
// of the whole buffer and memo; stored into kept blocks 2.6 us against 3.3.
// 196 bytes per row against the buffer's 221 (the former form 165: the
// UTF-16 of a text is kept as the record holds it, so that a slot reads in
// place); bench/browse_bench's bytes_ratio 1.05 of the client library's
// buffered bytes (0.85 before). Counted (clang execution counts of
// browse_bench's steady browse and its reads back, emulated): short moves
// by words from both ends of the bytes, one-byte lengths read inline and
// the slot table's width chosen once per row took the store's and the
// identifier's code from about 270 counted regions per row stored and
// read to 213, and from 105 to 66 per row read back.
// A new row whose largest form fits the current chunk's free room (nearly
// every row of a browse) is written there in one walk of the layout, each
// slot trimmed as it is copied, and measured by where it ends, instead of
// measured and then written: with the hash's growth asked inline and
// identifiers hashed a word a step, the store's write side and the
// identifier's code went from 169 to 158 counted regions per row of a
// steady browse. The next row of a forward browse appended in one step
// (its checks judged together, no general road), both tail lists summed in
// one pass without a branch per entry, and a slot's trailing zeros read off
// the last sixteen bytes looked at took the write side, the identifier and
// the statement's step that hands them the row from 132 counted regions
// per row to 83 (the whole NEXT row 1,051 to 1,013, emulated).
// The next row's lists judged as they are written (a row whose lists are
// not good or do not fit takes the general road, which judges it again
// from the start), copies without a step per sixteen bytes and trims
// without a library call per word took the same code from 137 counted
// regions per row to 68 (the whole NEXT row 1,020 to 952, emulated).
// A move back (callgrind, native i386, instructions per PREVIOUS read of
// browse_bench's PreviousCounted): the row's copy-out and memos 407 -> 287,
// each word of a run or slot written as it is read (a block of words read
// first went onto the stack and was copied twice) and the library's copy
// and fill out of line (the short copies keep the register its table
// took); finding the row 66 -> 47 in unsigned 32-bit steps.
// The next row of a browse by the SSE2 road where the processor has it
// (sixteen bytes a move up to 256 bytes without the library's call, a
// slot's trailing zeros by a mask per sixteen bytes; the plain road above
// on any other i386), its identifier hashed only when the table is built,
// its room's test against a bound made with the layout (callgrind, native
// i386, instructions per NEXT row of browse_bench's steady browse): the
// row's write with the library's copies it called 545 -> 411, the whole
// NEXT row (with the statement's calls that hand the row over taken
// inline) 4,977 -> 4,707. (A move back by the same road took more, 289 ->
// 309: its copies were already a few words each and the road's entry
// realigns the stack.) A move back by the SSE2 road whose copies up to 64
// bytes are two blocks from each end (no loop), whose empty room is zeroed
// by blocks, and whose memo text goes into its holder by the same road
// instead of the C library's copy (callgrind, native i386, instructions per
// PREVIOUS read): the row's copy-out and memos 289 -> 267, the memo's copy
// 64 (the library's) -> 45, the whole read 1,388 -> 1,340.
// The next row of a browse checked, written and counted in one function of
// its road (Insere, written in this header, calls the road: no frame of its
// own between the statement and the road, and the row's parts handed down
// once), its identifier of one number built inline (record_id.h), took the
// store's part of a NEXT row (the row's write, Insere, the statement's
// _nCacheRecordValue and the identifier's build) from 937 instructions to
// 859, the whole NEXT row 4,276 -> 4,197 (callgrind, native i386). Its
// share of a browse's time (the write, Insere, _nCacheRecordValue, the
// identifier and the rows given up) went from 17.3% to 12.0% (native,
// scripts/time-profile.sh, three runs each), partly the page faults'
// time moved into the kernel's one call (see Heap above).
// The next row of a browse then asked only what is its own (its buffer,
// number, lists and identifier, and the chunk's room): what the rows of a
// browse share (the current chunk, the entry of the next row and those
// left in its block, the bytes left under the cap) is looked up once and
// kept until the store changes by another road (bVerify checks it);
// the layout's counts read once a row, not again after each byte written
// (any of which may be the store's own, to the compiler); the lists walked
// by pointer; sixteen to thirty-two bytes copied as a block from each end;
// the entry takes the store and the row's number in registers, and, a row
// hashed out of line, no table address. The row's checks, write and count
// (_eInsereSSE2) went from 600 instructions per NEXT row to 449, the whole
// NEXT row 3,943 -> 3,785 (callgrind, native i386); its share of the
// browse's time 8.6% -> 6.4% (native, scripts/time-profile.sh, three runs
// each, the same hour).
//
// Bound: the bytes used (stored rows, including the room of rows replaced
// by longer ones, plus one index entry per row) never pass the byte cap
// (kRecordCacheDefaultCap unless set); a row that would pass it is refused
// with RCS_CAP_REACHED and nothing changes. An empty store always takes its
// first row, so that a statement that restarts after the cap always moves.
//
// The far end at the cap. While SetDropOldestBefore(llRow) is in force,
// an append that would pass the cap first gives up the oldest rows held
// (lowest numbers first), a whole chunk at a time: rows go until a chunk
// holds none of the rows kept, and its bytes are free again (the block is
// kept for the rows to come). It gives up no row at or after llRow: a
// store that cannot make room without one refuses the row with
// RCS_CAP_REACHED as above, and gives up nothing. SetDropNewestAfter(llRow)
// is the same for a row put before the first row held: it gives up the
// newest rows (highest numbers first), none at or before llRow, and the
// store is no longer complete (rows after the last row held are to be read
// again). The rows kept keep their numbers; a row given up is a row not
// held (RCS_NO_SUCH_ROW, llFindRow -1). A browse sets them to the window it
// reads (forwards: the window's first row; backwards: its last), so that
// the rows just read stay and the rows read before give way from the end
// farthest from them; a store that must hold a whole result never sets
// them.
//
// A whole result (first row 0, every row stored, the cap never reached) is
// what bHoldsWholeResult answers: a store that must hold a complete result
// is given a cap of its own and asked that once its load ends.
//
// Failures are typed (eRECORDCACHESTATUS): a row larger than a chunk, an
// identifier that can never fit, a buffer of another layout, a row number
// outside the rows held or memory running out leave the store as it was
// (except the oldest rows given up for the row, which stay given up). A
// row written ahead into free room and then refused leaves only bytes that
// no row counts.
//
// Ownership: counted (CInterf, born at 0); the statement that creates it
// takes the first reference. The store owns its chunks and index; slot,
// memo, cell and identifier bytes it hands out stay valid until the store
// is emptied or that row replaced.
// Threads: none of its own; used by one statement under the driver lock.
#ifndef KQ230_STATEMENTS_RECORD_CACHE_H_
#define KQ230_STATEMENTS_RECORD_CACHE_H_

#include <climits>
#include <cstring>

#include "driver/reference_counted.h"
#include "kq230/parse_direction.h"
#include "statements/record_buffer.h"

class INADataSourceDescription;

// The largest chunk: no packed row is longer.
inline constexpr int kRecordCacheChunkMax = 0x200000;
// The first chunk: small, for the many statements that read a few rows.
inline constexpr int kRecordCacheFirstChunk = 0x4000;
// Rows per block of the row index.
inline constexpr int kRecordCacheIndexStep = 500;
// The most index blocks one heap call takes (2 MiB of entries, the largest
// chunk's size).
inline constexpr int kRecordCacheSlabBlocksMax = 256;
// The smallest size of the identifier hash (the first one built is the
// smallest of its sizes that holds the rows at two a bucket).
inline constexpr int kRecordCacheFirstBuckets = 7;
// The smallest chunk that a small cap makes (a row larger takes a chunk of
// its own size).
inline constexpr int kRecordCacheChunkMin = 0x400;
// Default byte cap of one cache.
inline constexpr long long kRecordCacheDefaultCap = 64LL * 1024 * 1024;
// Bytes of one row's index entry, counted against the cap with the row.
inline constexpr int kRecordCacheEntryBytes = 16;

enum eRECORDCACHESTATUS : int {
  RCS_OK = 0,
  // The row would take the bytes used past the cap: nothing stored.
  RCS_CAP_REACHED = 1,
  RCS_OUT_OF_MEMORY = 2,
  // The packed row would be longer than a chunk.
  RCS_ROW_TOO_LARGE = 3,
  // The identifier alone is longer than a chunk can hold.
  RCS_IDENTIFIER_TOO_LARGE = 4,
  // The buffer is not of the cache's layout, or the cache has none yet.
  RCS_LAYOUT_MISMATCH = 5,
  // The row number is outside the rows held (or, storing, neither one of
  // them nor the next).
  RCS_NO_SUCH_ROW = 6,
  // A null pointer with a length, a negative count, a null buffer.
  RCS_BAD_ARGUMENT = 7,
};

// The name of a status ("RCS_CAP_REACHED"), for traces; "?" for others.
const char* pszRecordCacheStatusName(eRECORDCACHESTATUS eStatus);

// Bytes a row stores or gives back: one memo's contents, one key cell.
// Absent (bPresent 0) is NULL; present with nSize 0 empty.
struct _stRecordCacheBytes {
  const unsigned char* pbyData = nullptr;
  unsigned int nSize = 0;
  int bPresent = 0;
};
using _stRecordCacheMemo = _stRecordCacheBytes;
using _stRecordCacheCell = _stRecordCacheBytes;

// A row held, as one look at its index entry found it (bFindHeld): a move
// reads its state, then its bytes and memos, without looking it up again.
// Stands for the row until the store next changes.
struct _stRecordCacheHeldRow {
  long long llRow = -1;
  const unsigned char* pbyRow = nullptr;
  int nState = 0;
};

// Where a store takes its blocks. The core allocator's (pGetDefault) unless
// a test hands one that runs out when it chooses. A failed pNew or pResize
// answers null and leaves the block given as it was.
class INARecordCacheHeap {
 public:
  virtual void* pNew(unsigned int nSize) = 0;
  virtual void* pResize(void* pBlock, unsigned int nSize) = 0;
  virtual void Del(void* pBlock) = 0;
  static INARecordCacheHeap* pGetDefault();

 protected:
  ~INARecordCacheHeap() = default;
};

// A value that reads one row of a store in place of a copy of its own (the
// record's row as read after a move). The store tells it before a row it
// holds changes or goes (llRow: that row; -1: every row, the store emptied,
// laid out again or destroyed), so that it takes its copy first; then it
// is no longer the store's reader.
class INARecordCacheReader {
 public:
  virtual void OnStoredRowLeaving(long long llRow) = 0;

 protected:
  ~INARecordCacheReader() = default;
};

class CNARecordCache final : public CInterf {
 public:
  CNARecordCache();
  ~CNARecordCache() override;
  CNARecordCache(const CNARecordCache&) = delete;
  CNARecordCache& operator=(const CNARecordCache&) = delete;

  // ---- Layout
  // Takes the layout of the description's records (bit field, values area,
  // which slots are texts, binaries and Unicode texts) and empties the
  // cache. Items that overlap another or lie outside the values area are
  // kept as plain bytes. RCS_LAYOUT_MISMATCH for a null description or
  // negative sizes, RCS_OUT_OF_MEMORY; the cache keeps its former layout
  // and rows then.
  eRECORDCACHESTATUS eInit(INADataSourceDescription* piSource);
  int bHasLayout() const { return m_nBufferLength >= 0; }
  // Whether the buffer is laid out as the cache's rows (what eGetAt takes).
  // Asked on every move: written here, one test of the buffer's counters.
  int bFitsLayout(const CNAZBRecord* pclRecord) const {
    return pclRecord != nullptr && pclRecord->bLaidOutAs(m_nBufferLength, m_nFlagFieldSize);
  }

  // ---- Rows
  // Stores the buffer under row llRow: the next row (llGetEndRow()) is
  // appended, the row before the first (llGetFirstRow() - 1) put before it
  // (an empty store takes either), a row held is replaced (in place when
  // its packed form is not longer, else at the end of the chunks).
  // pbyId/nIdSize: the row's identifier (none when nIdSize is 0); pMemos:
  // nMemos memo contents (copied in). Every failure leaves the cache
  // unchanged (but for rows given up at the cap, above).
  // pCells/nCells: the server's bytes of the row's key cells (copied in).
  // REQUIRES: pbyId holds nIdSize bytes; each present memo's and cell's
  // pbyData holds its nSize bytes; none of them lies in this store (a row
  // written again in its place is copied over its former bytes, and the
  // copies, the C library's among them, take source and target apart).
  // (Written here, the road's choice: the caller calls the road itself,
  // the row's parts handed down once.)
  eRECORDCACHESTATUS Insere(long long llRow, const CNAZBRecord* pclRecord, int nState,
                            const unsigned char* pbyId = nullptr, unsigned int nIdSize = 0,
                            const _stRecordCacheMemo* pMemos = nullptr, int nMemos = 0,
                            const _stRecordCacheCell* pCells = nullptr, int nCells = 0) {
    if (m_bSSE2Road)
      return _eInsereSSE2(llRow, pclRecord, nState, pbyId, nIdSize, pMemos, nMemos, pCells, nCells);
    return _eInserePlain(llRow, pclRecord, nState, pbyId, nIdSize, pMemos, nMemos, pCells, nCells);
  }
  // Insere at llGetEndRow().
  eRECORDCACHESTATUS eAppend(const CNAZBRecord* pclRecord, int nState,
                             const unsigned char* pbyId = nullptr, unsigned int nIdSize = 0,
                             const _stRecordCacheMemo* pMemos = nullptr, int nMemos = 0,
                             const _stRecordCacheCell* pCells = nullptr, int nCells = 0) {
    return Insere(llGetEndRow(), pclRecord, nState, pbyId, nIdSize, pMemos, nMemos, pCells,
                  nCells);
  }
  // Refreshes row llRow held with the buffer as it is now (a row written
  // through the statement's own data access): the row keeps its number and
  // its state, takes the identifier pbyId/nIdSize (the same one keeps its
  // place in the identifier hash: no hashing) and the memos given, and
  // keeps its key cells (the server's bytes of the row as it was read: a
  // browse goes on from the order values the row was read with). It
  // stays where it stands in the chunks when its new form is not longer
  // than the stored one, and when longer too if it is the last row of its
  // chunk and the chunk has the room after it; else it takes room at the
  // end of the chunks, as a longer row given to Insere does (the former
  // room counted until its chunk is freed). The bytes it adds count against
  // the cap (RCS_CAP_REACHED; no row is given up for them). Every failure
  // leaves the store as it was: the row not held, another layout, a bad
  // argument, a row too large, the cap, memory.
  // REQUIRES: pbyId holds nIdSize bytes; each present memo's pbyData holds
  // its nSize bytes; none of them lies in this store.
  eRECORDCACHESTATUS eRefresh(long long llRow, const CNAZBRecord* pclRecord,
                              const unsigned char* pbyId, unsigned int nIdSize,
                              const _stRecordCacheMemo* pMemos = nullptr, int nMemos = 0);
  // Writes row llRow into the buffer (bit field and values, byte for byte
  // as stored) and its state into *pnState (may be null). The buffer must
  // be laid out for the cache's description (RCS_LAYOUT_MISMATCH, buffer
  // untouched, otherwise).
  eRECORDCACHESTATUS eGetAt(long long llRow, CNAZBRecord* pclOut, int* pnState = nullptr) const;
  int bGetAt(long long llRow, CNAZBRecord* pclOut) const { return eGetAt(llRow, pclOut) == RCS_OK; }
  // eGetAt, and memos 0 .. nMemos - 1 of the row into pMemos[0 .. nMemos -
  // 1] as eGetMemos gives them, from the one look at the row (a move puts
  // both back). On a failure neither the buffer nor pMemos is touched.
  // REQUIRES: pMemos holds nMemos entries.
  eRECORDCACHESTATUS eGetAtWithMemos(long long llRow, CNAZBRecord* pclOut, int* pnState,
                                     int nMemos, _stRecordCacheMemo* pMemos) const;
  // Whether row llRow is held; when it is, *pHeld names it, its state read
  // (*pHeld untouched otherwise).
  int bFindHeld(long long llRow, _stRecordCacheHeldRow* pHeld) const;
  // eGetAtWithMemos of the row bFindHeld named (its state is in held).
  // REQUIRES: the store has not changed since bFindHeld; pMemos holds
  // nMemos entries (nMemos >= 0).
  // (Written here, the road's choice: a move back calls the road itself.)
  eRECORDCACHESTATUS eGetHeldWithMemos(const _stRecordCacheHeldRow& held, CNAZBRecord* pclOut,
                                       int nMemos, _stRecordCacheMemo* pMemos) const {
    if (m_bSSE2Road) return _eGetHeldSSE2(held, pclOut, nMemos, pMemos);
    return _eGetHeldPlain(held, pclOut, nMemos, pMemos);
  }
  // Copies n bytes the store gave (a memo's contents) to pTo by the store's
  // road: on the SSE2 road sixteen bytes a move up to its longest move
  // (a memo of a few dozen bytes takes no call of the C library, whose
  // choice of its method costs more steps than the copy), else the C
  // library's copy.
  // REQUIRES: pFrom holds n bytes, pTo has their room, and they do not
  // overlap.
  void CopyBytesOut(unsigned char* pTo, const unsigned char* pFrom, unsigned int n) const {
    if (m_bSSE2Road) {
      _CopyBytesOutSSE2(pTo, pFrom, n);
      return;
    }
    std::memcpy(pTo, pFrom, n);
  }
  // ---- Slots read in place
  // Variable slots of the layout (texts, binaries, Unicode texts), in
  // offset order; the buffer offset (from the start of the defined-flags
  // field) and room of slot k (0 outside).
  int nGetSlotCount() const { return m_nSegments; }
  int nGetSlotOffset(int nSlot) const;
  int nGetSlotRoom(int nSlot) const;
  // The bytes of slot k of row llRow as the record holds them, without the
  // trailing zeros of its room (pOut->bPresent 1; nSize 0 for an empty
  // slot).
  eRECORDCACHESTATUS eGetSlot(long long llRow, int nSlot, _stRecordCacheBytes* pOut) const;
  // The nSize bytes of the fixed part of row llRow that stand at buffer
  // offset nOffset in the record; RCS_BAD_ARGUMENT unless they lie within
  // one run of the fixed part.
  eRECORDCACHESTATUS eGetFixed(long long llRow, int nOffset, int nSize,
                               const unsigned char** ppbyOut) const;

  // Number of key cells stored with row llRow (0 for a row not held).
  int nGetKeyCellCount(long long llRow) const;
  // Key cell nCell of row llRow; absent (NULL) when the row stored fewer.
  eRECORDCACHESTATUS eGetKeyCell(long long llRow, int nCell, _stRecordCacheCell* pOut) const;

  // Number of memos stored with row llRow (0 for a row not held).
  int nGetMemoCount(long long llRow) const;
  // Memo nMemo of row llRow; absent when the row stored fewer memos.
  eRECORDCACHESTATUS eGetMemo(long long llRow, int nMemo, _stRecordCacheMemo* pOut) const;
  // Memos nFirst .. nFirst + nCount - 1 of row llRow into pOut[0 .. nCount
  // - 1], the row read once (a move puts every memo back); absent past the
  // memos stored.
  // REQUIRES: pOut holds nCount entries.
  eRECORDCACHESTATUS eGetMemos(long long llRow, int nFirst, int nCount,
                               _stRecordCacheMemo* pOut) const;
  // The identifier bytes of row llRow (size 0: none).
  eRECORDCACHESTATUS eGetIdentifier(long long llRow, const unsigned char** ppbyId,
                                    unsigned int* pnIdSize) const;
  // The lowest row held whose identifier is these bytes; -1 when none (an
  // empty identifier finds nothing; a browse numbers its rows from 0 up, so
  // that no row it holds is -1). The first call builds the hash (a walk of
  // the rows held; without memory for it, each call walks them).
  long long llFindRow(const unsigned char* pbyId, unsigned int nIdSize);

  // State word of a row (kRecordValueDeleted: crossed out); -1 for a row
  // not held.
  int nGetState(long long llRow) const;
  // Whether row llRow is held, its state word into *pnState when it is:
  // one look at its entry for a move that asks both.
  int bGetHeldState(long long llRow, int* pnState) const;
  eRECORDCACHESTATUS eSetState(long long llRow, int nState);

  // ---- The reader (one at a time; null: none)
  // REQUIRES: a reader given stays alive until it is told to leave or sets
  // another (a reader that dies first clears itself here).
  void SetReader(INARecordCacheReader* piReader) { m_piReader = piReader; }
  INARecordCacheReader* piGetReader() const { return m_piReader; }

  // ---- Positions
  long long llGetCount() const { return m_nCount; }
  long long llGetFirstRow() const { return m_llFirstRow; }
  long long llGetEndRow() const { return m_llFirstRow + m_nCount; }
  // (Unsigned: a row before the first wraps past the count. The count is
  // never negative, so the distance is held when its high word is zero and
  // its low word below the count: two 32-bit tests, no 64-bit compare.)
  int bHolds(long long llRow) const {
    const unsigned long long ullFromFirst =
        static_cast<unsigned long long>(llRow) - static_cast<unsigned long long>(m_llFirstRow);
    return static_cast<int>(((ullFromFirst >> 32) == 0) &
                            (static_cast<unsigned int>(ullFromFirst) <
                             static_cast<unsigned int>(m_nCount)));
  }
  // Every row of the result has been stored (the fetch ran out).
  void SetFetchComplete(int bComplete = 1) { m_bComplete = bComplete != 0; }
  int bIsFetchComplete() const { return m_bComplete ? 1 : 0; }
  // The store holds the whole result: its first row is row 0, every row was
  // stored and none was refused for the cap.
  int bHoldsWholeResult() const {
    return m_llFirstRow == 0 && m_bComplete && !m_bCapReached ? 1 : 0;
  }
  // Row llRow lies beyond the rows held and more may come.
  int bMustFetch(long long llRow) const { return llRow >= llGetEndRow() && !m_bComplete; }
  // Row llRow is outside the result: before its first row, or past the last
  // row of a complete cache.
  int bEndehors(long long llRow) const {
    return llRow < 0 || (m_bComplete && llRow >= llGetEndRow());
  }
  // The row a move reaches from llCurrent: first counts from before row 0,
  // last back from the end of the rows held, next and previous from
  // llCurrent, the current row stays. An unknown direction stays too.
  long long nGetPosition(long long llCurrent, eNA_PARSEDIRECTION eDirection, long long llStep) const;

  // ---- Emptying
  // No rows, not complete, cap not reached, rows start again at 0; the
  // layout and the cap stay. Gives the chunks, the index and the hash back.
  void SupprimeTout();
  // No rows, not complete, cap not reached, the next row stored being row
  // llFirstRow (a statement going on after the cap from its current row).
  // Chunks, index blocks and buckets are kept for the rows to come.
  void EmptyFrom(long long llFirstRow);

  // ---- Bytes
  // The cap on the bytes used (at least one row is always taken).
  void SetByteCap(long long llBytes) {
    m_llCap = llBytes;
    _ForgetNextRow();
  }
  long long llGetByteCap() const { return m_llCap; }
  // A row was refused, or rows given up, for the cap since the cache was
  // last emptied.
  int bIsCapReached() const { return m_bCapReached ? 1 : 0; }
  // Appends at the cap give up the oldest rows before llRow (LLONG_MIN, the
  // default: none, the append is refused). Stays in force until set again;
  // emptying the store does not change it.
  void SetDropOldestBefore(long long llRow) { m_llDropBefore = llRow; }
  long long llGetDropOldestBefore() const { return m_llDropBefore; }
  // Rows put before the first row held at the cap give up the newest rows
  // after llRow (LLONG_MAX, the default: none, the row is refused). As
  // SetDropOldestBefore otherwise.
  void SetDropNewestAfter(long long llRow) { m_llDropAfter = llRow; }
  long long llGetDropNewestAfter() const { return m_llDropAfter; }
  // Rows given up for the cap (at either end) since the cache was last
  // emptied.
  long long llGetDroppedRows() const { return m_llDropped; }
  // Every row number moves by llShift (rows keep their place; the limits
  // of the two settings above move with them). A reader takes its copy.
  // REQUIRES: the numbers stay within the signed 64-bit range.
  void ShiftRows(long long llShift);
  // Stored rows (with the room of replaced rows) plus one index entry per
  // row: what the cap bounds.
  long long llGetBytesUsed() const {
    return m_llStoredBytes + static_cast<long long>(m_nCount) * kRecordCacheEntryBytes;
  }
  // Every block the cache holds (chunks whole, kept ones too, index blocks
  // whole, buckets, layout).
  long long llGetBytesHeld() const;

  // ---- Inspection (tests, traces)
  int nGetChunkCount() const { return m_nChunks; }
  int nGetChunkCapacity(int nChunk) const;
  int nGetChunkUsed(int nChunk) const;
  // The chunk that holds row llRow; -1 for a row not held.
  int nGetChunkOfRow(long long llRow) const;
  // Stored bytes of row llRow; 0 for a row not held.
  int nGetRowSize(long long llRow) const;
  // Rows the index can take before its next block.
  int nGetIndexCapacity() const {
    return m_nBlocks * kRecordCacheIndexStep - (m_nSeqFirst - m_nSeqBase);
  }
  // 0 until the hash is built.
  int nGetBucketCount() const { return m_nBuckets; }
  // The hash of identifier bytes (its bucket is the hash modulo the count).
  static unsigned int dwHashIdentifier(const unsigned char* pbyId, unsigned int nIdSize);
  // Checks every invariant of chunks, index, rows and hash; 1 when they
  // hold.
  int bVerify() const;
  // The heap the store's blocks come from from now on (the layout's since
  // its next eInit). REQUIRES: the store holds no row block (new, or after
  // SupprimeTout), and pHeap outlives it.
  void SetHeapForTest(INARecordCacheHeap* pHeap) { m_pHeap = pHeap; }
  // Whether the next row of a browse is written by the SSE2 road (the
  // processor has it) or the plain one; a test sets the plain road to hold
  // both to the same bytes.
  int bTakesSSE2RoadForTest() const { return m_bSSE2Road ? 1 : 0; }
  void SetPlainRoadForTest() { m_bSSE2Road = false; }

 private:
  struct _stSegment;
  struct _stRun;
  struct _stEntry;
  struct _stChunk;
  struct _stRowView;
  struct _stSlab;
  // The identifier's varint in the most bytes it can take.
  static constexpr int kRowBoundTail = 5;

  // The entry of the row of sequence number nSeq (see m_nSeqFirst).
  _stEntry* _pEntry(int nSeq) const;
  _stEntry* _pRowEntry(long long llRow) const {
    return _pEntry(m_nSeqFirst + static_cast<int>(llRow - m_llFirstRow));
  }
  long long _llRowOfSeq(int nSeq) const { return m_llFirstRow + (nSeq - m_nSeqFirst); }
  // The entry of row llRow when the store holds it, else null: bHolds and
  // _pRowEntry in unsigned 32-bit steps, for the look every move takes.
  const _stEntry* _pHeldEntry(long long llRow) const;
  // The largest chunk the cap allows.
  int _nChunkLimit() const;
  // Gives up the oldest rows (bNewest: the newest), a chunk at a time,
  // until nSize more bytes and one more entry fit under the cap; 0 (nothing
  // given up) when that would give up a row at or after m_llDropBefore (at
  // or before m_llDropAfter).
  int _bDropForRoom(long long nSize, bool bNewest);
  // Gives up the first (bNewest: the last) nRows rows held and frees every
  // chunk that then holds no row (the current one is started again).
  void _DropRows(int nRows, bool bNewest);
  // The end of _DropRows, once the rows going are unhashed and out of their
  // chunks' counts: the numbers, the count, the chunks left with no row
  // freed, the index blocks whose rows all went round to the end.
  void _LeaveRows(int nRows, bool bNewest);
  // An index entry for the row before the first row held (a block put in
  // front when the first block has no room left before it).
  int _bGrowIndexFront();
  const unsigned char* _pbyRow(const _stEntry* pEntry) const;
  // The sections of a stored row.
  void _View(const unsigned char* pbyRow, _stRowView* pView) const;
  // Writes the stored row at pbyTable into the buffer (runs, then slots
  // zero-filled to their room); answers where the row's tail starts.
  // REQUIRES: the buffer fits the layout.
  const unsigned char* _pbyCopyOut(const unsigned char* pbyTable, CNAZBRecord* pclOut) const;
  // The variable slots of _pbyCopyOut, their table's entries of type Word;
  // answers the end of the variable area.
  template <typename Word>
  const unsigned char* _pbyCopySlotsOut(const unsigned char* pbyTable,
                                        const unsigned char* pbyVariable,
                                        unsigned char* pbyBuffer) const;
  // The same by the SSE2 road (sixteen bytes a move): the same bytes
  // written, the same answer. Built for SSE2 alone, taken only on a
  // processor that has it, inline in _eGetHeldSSE2.
  __attribute__((target("sse2"))) const unsigned char* _pbyCopyOutSSE2(
      const unsigned char* pbyTable, CNAZBRecord* pclOut) const;
  template <typename Word>
  __attribute__((target("sse2"))) const unsigned char* _pbyCopySlotsOutSSE2(
      const unsigned char* pbyTable, const unsigned char* pbyVariable,
      unsigned char* pbyBuffer) const;
  // eGetHeldWithMemos by the plain road's copies, and by the SSE2 road's
  // on a processor that has it (the stack aligned on entry for its
  // blocks).
  [[gnu::regparm(3)]] eRECORDCACHESTATUS _eGetHeldPlain(const _stRecordCacheHeldRow& held,
                                                        CNAZBRecord* pclOut, int nMemos,
                                                        _stRecordCacheMemo* pMemos) const;
  __attribute__((target("sse2"), force_align_arg_pointer, regparm(3))) eRECORDCACHESTATUS
  _eGetHeldSSE2(const _stRecordCacheHeldRow& held, CNAZBRecord* pclOut, int nMemos,
                _stRecordCacheMemo* pMemos) const;
  // CopyBytesOut's SSE2 road.
  __attribute__((target("sse2"), force_align_arg_pointer, regparm(3))) static void
  _CopyBytesOutSSE2(unsigned char* pTo, const unsigned char* pFrom, unsigned int n);
  // The end of slot k's bytes in the variable area.
  unsigned int _nSlotEnd(const unsigned char* pbyTable, int nSlot) const;
  // The stored size of the row (runs, slots without their trailing zeros,
  // the identifier); llListBytes: the tail's key cells and memos, measured
  // as they were checked.
  long long _llMeasure(const CNAZBRecord* pclRecord, unsigned int nIdSize,
                       long long llListBytes) const;
  // The most bytes the row can take whatever its slots hold: room written
  // into before the row is measured.
  long long _llRowBound(unsigned int nIdSize, long long llListBytes) const {
    return static_cast<long long>(m_nSegments) * m_nSlotWidth + m_nBufferLength +
           kRowBoundTail + nIdSize + llListBytes;
  }
  // Writes the row into pbyOut in one walk of the layout, each slot
  // measured as it is copied; answers the end of the bytes written (the
  // row's stored size from pbyOut).
  // kCheck: the lists were not checked before; they are judged as they are
  // written, and null answered for lists that are not good or do not fit
  // before pbyEnd (the bytes written are then nobody's).
  // REQUIRES: kCheck false: the lists passed the checks, and pbyOut has the
  // room of _llRowBound (or of the size measured). kCheck true: fewer than
  // 128 entries in each list, a list given for each count, and the room
  // up to pbyEnd at least _llRowBound(nIdSize, 2).
  template <bool kCheck>
  unsigned char* _pbyPutRow(const CNAZBRecord* pclRecord, const unsigned char* pbyId,
                            unsigned int nIdSize, const _stRecordCacheMemo* pMemos, int nMemos,
                            const _stRecordCacheCell* pCells, int nCells, unsigned char* pbyOut,
                            const unsigned char* pbyEnd) const;
  // _pbyPutRow<true> by the SSE2 road (sixteen bytes a move, a mask per
  // sixteen bytes of a slot's trim): the same bytes, the same answer. Built
  // for SSE2 alone and taken only on a processor that has it, inline in
  // _eInsereSSE2.
  __attribute__((target("sse2"))) unsigned char* _pbyPutNextRowSSE2(
      const CNAZBRecord* pclRecord, const unsigned char* pbyId, unsigned int nIdSize,
      const _stRecordCacheMemo* pMemos, int nMemos, const _stRecordCacheCell* pCells, int nCells,
      unsigned char* pbyOut, const unsigned char* pbyEnd) const;
  int _nRowSize(const unsigned char* pbyRow) const;
  // Insere's next row of a browse (see record_cache.cc): the current
  // chunk when the row is such a row and its largest form fits the chunk's
  // free room, else null (the general road).
  _stChunk* _pNextRowChunk(long long llRow, const CNAZBRecord* pclRecord,
                           const unsigned char* pbyId, unsigned int nIdSize,
                           const _stRecordCacheMemo* pMemos, int nMemos,
                           const _stRecordCacheCell* pCells, int nCells);
  // Looks up what the next rows of a browse share (the current chunk, the
  // entry of the next row and the entries left in its block, the bytes
  // left under the cap) for _pNextRowChunk; false when the next row cannot
  // take that road (no layout or chunk yet, no entry left in the last
  // block).
  [[gnu::noinline]] bool _bReadyNextRow();
  // What _bReadyNextRow found no longer holds: every change of the store
  // by another road than the next row's calls it.
  void _ForgetNextRow() { m_nNextRows = 0; }
  // The row written at the end of *pChunk (ending at pbyEnd; null: its
  // lists were not good or did not fit) counted as the next row, unless it
  // would pass the cap: false, and nothing changed.
  bool _bCountNextRow(_stChunk* pChunk, const unsigned char* pbyEnd, int nState,
                      const unsigned char* pbyId, unsigned int nIdSize);
  // The identifier of the row just counted hashed and linked, the table
  // grown if it must (out of line: only a store that has been looked in
  // for an identifier has a table).
  [[gnu::noinline]] void _HashNextRow(_stEntry* pEntry, const unsigned char* pbyId,
                                      unsigned int nIdSize);
  // Insere on a processor without SSE2, by the plain road's copies.
  [[gnu::noinline]] eRECORDCACHESTATUS _eInserePlain(
      long long llRow, const CNAZBRecord* pclRecord, int nState, const unsigned char* pbyId,
      unsigned int nIdSize, const _stRecordCacheMemo* pMemos, int nMemos,
      const _stRecordCacheCell* pCells, int nCells);
  // Insere on a processor with SSE2: the next row of a browse and its write
  // in one function (a call and the row's parts handed down once fewer),
  // the stack aligned on entry for its spills; any other row by the
  // general road.
  __attribute__((target("sse2"), force_align_arg_pointer, regparm(3))) eRECORDCACHESTATUS
  _eInsereSSE2(
      long long llRow, const CNAZBRecord* pclRecord, int nState, const unsigned char* pbyId,
      unsigned int nIdSize, const _stRecordCacheMemo* pMemos, int nMemos,
      const _stRecordCacheCell* pCells, int nCells);
  // Insere of any row, every argument judged (out of line: the two roads'
  // entries stay short).
  [[gnu::noinline]] eRECORDCACHESTATUS _eInsereGeneral(
      long long llRow, const CNAZBRecord* pclRecord, int nState, const unsigned char* pbyId,
      unsigned int nIdSize, const _stRecordCacheMemo* pMemos, int nMemos,
      const _stRecordCacheCell* pCells, int nCells);
  // Room for nSize bytes at the end of the chunks (a new chunk when the
  // current one lacks it); the position through *pdwPosition.
  unsigned char* _pbyReserve(int nSize, unsigned int* pdwPosition);
  int _bGrowIndex();
  // A new block of index entries, with room for its pointer among the
  // blocks (not yet put there: the caller puts it there without a step
  // that can fail), from the last slab or a new one; nullptr, the store
  // as it was, when memory runs out.
  _stEntry* _pNewIndexBlock();
  // Room for at least nAtLeast block pointers (doubling); 0 when memory
  // runs out (the room as it was).
  int _bGrowBlockSlots(int nAtLeast);
  // Whether pBlock is the start of a block of one of the slabs.
  int _bIsSlabBlock(const _stEntry* pBlock) const;
  // Fills the entry of the row of sequence number nSeq (unhashed before)
  // and hashes its identifier (none when nIdSize is 0).
  void _SetEntry(int nSeq, _stEntry* pEntry, unsigned int dwPosition, int nState,
                 const unsigned char* pbyId, unsigned int nIdSize);
  void _HashLink(int nSeq, _stEntry* pEntry);
  void _HashUnlink(int nSeq, _stEntry* pEntry);
  // The hash grows when it holds twice as many rows as buckets: asked on
  // every row hashed, the table rebuilt only then (and never before it is
  // built).
  void _MaybeGrowBuckets() {
    if ((m_pnBuckets != nullptr) & (m_nHashed > 2 * m_nBuckets)) _GrowBuckets();
  }
  // Builds the table (the rows with an identifier linked) or grows it to the
  // next size of the ladder that holds every row at two a bucket; the table
  // as it was when memory runs out.
  void _GrowBuckets();
  void _FreeRows();
  void _FreeLayout();

  INARecordCacheHeap* m_pHeap = INARecordCacheHeap::pGetDefault();
  // The heap the layout's blocks came from.
  INARecordCacheHeap* m_pLayoutHeap = m_pHeap;

  // Layout (-1: none yet).
  int m_nBufferLength = -1;
  int m_nFlagFieldSize = 0;
  // Variable slots in offset order; the runs of the fixed part between
  // them; bytes of one slot-table entry (2 or 4).
  _stSegment* m_pSegments = nullptr;
  int m_nSegments = 0;
  _stRun* m_pRuns = nullptr;
  int m_nRuns = 0;
  int m_nFixedBytes = 0;
  int m_nSlotWidth = 2;
  // _llRowBound(0, 2), the room the next row of a browse asks for besides
  // its identifier, made once with the layout; past a chunk it stands at
  // a chunk and a byte (no row fits), so that it is an int and the room's
  // test a 32-bit one.
  int m_nNextRowBound = 0;

  // The next row of a browse going forwards, as _bReadyNextRow found the
  // store: how many more may be appended before it looks again (0: look
  // first), its number, the entry and chunk it takes (its position's chunk
  // bits), and the bytes (rows and entries) they may add under the cap.
  int m_nNextRows = 0;
  long long m_llNextRow = 0;
  int m_nNextCapRoom = 0;
  _stEntry* m_pNextEntry = nullptr;
  _stChunk* m_pNextChunk = nullptr;
  unsigned int m_dwNextChunk = 0;

  // Chunks.
  // Chunks 0 .. m_nChunks - 1 hold rows, except those freed when their rows
  // were given up (kept for the rows to come); those up to m_nChunksKept - 1
  // are kept empty from before the cache was last emptied. Rows are
  // appended to chunk m_nCurrentChunk (-1: none yet).
  _stChunk* m_pChunks = nullptr;
  int m_nChunks = 0;
  int m_nCurrentChunk = -1;
  int m_nChunksKept = 0;
  int m_nChunkSlots = 0;

  // Index. Each row has a sequence number, counted from the first row
  // stored since the cache was last emptied (kSeqOrigin; a row put before
  // the first takes the number below it; rows given up keep theirs): the
  // first row held has m_nSeqFirst, the first entry of block 0 m_nSeqBase.
  // The hash chains link sequence numbers, which stay valid when rows go
  // at either end.
  _stEntry** m_ppBlocks = nullptr;
  int m_nBlocks = 0;
  int m_nBlockSlots = 0;
  // The heap blocks the index blocks lie in, the newest first, each
  // linking the one before (no table of them: the first block of a store
  // takes no more heap calls than a lone block did). The newest slab's
  // last m_nSlabSpare blocks are not yet among m_ppBlocks; every other
  // block is (m_nBlocks is the slabs' blocks less the spare ones).
  _stSlab* m_pSlabs = nullptr;
  int m_nSlabSpare = 0;
  int m_nCount = 0;
  // Where sequence numbers start: room below for rows put before, room
  // above for far more rows than the cap lets a store hold.
  static constexpr int kSeqOrigin = 0x20000000;
  int m_nSeqFirst = kSeqOrigin;
  int m_nSeqBase = kSeqOrigin;
  long long m_llFirstRow = 0;

  // Identifier hash: the first row of each bucket's chain (-1: none); no
  // table until it is built. m_nHashed counts the rows with an identifier,
  // linked or waiting for the table.
  int* m_pnBuckets = nullptr;
  int m_nBuckets = 0;
  int m_nHashed = 0;

  long long m_llStoredBytes = 0;
  long long m_llCap = kRecordCacheDefaultCap;
  long long m_llDropBefore = LLONG_MIN;
  long long m_llDropAfter = LLONG_MAX;
  long long m_llDropped = 0;
  bool m_bComplete = false;
  bool m_bCapReached = false;
  // The next row of a browse is written by the SSE2 road (set from the
  // processor when the store is made).
  bool m_bSSE2Road = false;
  INARecordCacheReader* m_piReader = nullptr;

  // Tells the reader (if any) that row llRow (-1: every row) goes.
  void _TellReader(long long llRow) {
    if (m_piReader == nullptr) return;
    INARecordCacheReader* piReader = m_piReader;
    m_piReader = nullptr;
    piReader->OnStoredRowLeaving(llRow);
  }
};

#endif  // KQ230_STATEMENTS_RECORD_CACHE_H_
