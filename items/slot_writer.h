// Slot writers: a fetched cell (the server's text bytes and their length)
// written straight into its column's slot of the record buffer, chosen once
// per result for each column by what the cell is (its kind, from the
// server's column type), what the slot holds (the holder's language type and
// analysis item) and the code pages (the connection's, the language's).
//
// The other road, the holder's (SlotWriter_bThroughHolder: the cell as
// database text into the value holder, CNAConvertVariant::bSetValueDB), is
// the reference: a writer leaves in the slot exactly the bytes, the used
// length and the NULL mark that road leaves, and answers "not here" (-1) for
// any cell whose result it cannot give so; the caller then takes the
// holder's road, which keeps its errors, its rounding and its lenient
// reading of ill-formed text. tests/items/slot_writer_test.cc runs both roads
// over a table of cases and compares the record bytes.
//
// What has a writer (a non-empty cell; an empty one, NULL and everything
// else keeps the holder's road):
//   integers, reals, money (cells of any kind but date, BIT and blob); a
//     double's commonest texts by one SSE2 division where the processor has it
//   BIT cells into integer slots
//   DECIMAL into decimal slots (the item's digits, or the language's form)
//   TIME (or any duration text) into duration slots
//   DATE, DATETIME and TIMESTAMP into date, time and date-time slots
//   UTF-8 or 1252 into UTF-16 slots (well-formed UTF-8 only)
//   8-bit slots: bytes of the language's own code page copied, UTF-8 into
//     code page 1252 converted once
//   binary slots (BINARY, VARBINARY cells)
// Without one: memos (their holders keep a language value, not a slot; the
// row writer takes a memo's text by its holder's one step, stSlotStep),
// blob cells in slots, BIT into non-integer slots, dates into text slots
// (the holder's road reshapes them), one-character types, code pages other
// than 1252 and UTF-8 for wide slots, 8-bit conversions other than UTF-8 to
// 1252.
//
// Ownership: pure functions over the caller's buffers; a chosen writer holds
// no pointer.
// Threads: no state; any thread may call.
#ifndef KQ230_ITEMS_SLOT_WRITER_H_
#define KQ230_ITEMS_SLOT_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "items/cell_text.h"
#include "items/item_types.h"

class CNAColumn;
class CNAConvertVariant;

// What a result column's cells are, as the back end tells it from the
// server's column type.
enum eCELLKIND : unsigned char {
  CELL_TEXT = 0,  // characters or bytes: CHAR, VARCHAR, BINARY, ENUM, SET, ...
  CELL_NUMBER,    // integers, decimals, reals, YEAR: decimal text
  CELL_DATE,      // DATE, DATETIME, TIMESTAMP: YYYY-MM-DD[ HH:MM:SS[.f]]
  CELL_TIME,      // TIME: [-]H..HHH:MM:SS[.f]
  CELL_BIT,       // BIT: the bytes of an unsigned number, most significant first
  CELL_BLOB,      // TEXT and BLOB columns
};

struct stCellFacts {
  eCELLKIND eKind = CELL_TEXT;
  // The column's character set is the binary one (BLOB, BINARY, VARBINARY).
  bool bBinaryCharset = false;
};

struct stSlotWriter;
// Writes the cell p..p+n (n > 0) into the slot of nCapacity bytes. Answers
// the holder's used length, or -1 when the cell is not this writer's to
// give: the slot as it was, but that a UTF-8 text's ASCII start may stand
// in it already (checked and widened in one pass); the holder's road, which
// follows, writes the slot whole.
typedef int (*PFN_SLOT_WRITE)(const stSlotWriter& stWriter, const char* p, size_t n,
                              unsigned char* pSlot, unsigned int nCapacity);

// The writers whose body the row writer (SlotWriter_pfnRowWriter) holds a
// copy of, so that their cells cost it no call; any other it calls by its
// function.
enum eSLOTINLINE : unsigned char {
  SLOTINLINE_CALL = 0,
  SLOTINLINE_INTEGER,
  SLOTINLINE_DECIMAL_FORM,
  SLOTINLINE_UTF16_SSE2,    // chosen only where the processor has SSE2
  SLOTINLINE_DATETIME_SSE2, // the same
};

struct stSlotWriter {
  PFN_SLOT_WRITE pfnWrite = nullptr;  // null: the holder's road
  const char* pszName = "holder";     // which writer, for tests and dumps
  // pfnWrite's body as the row writer knows it (SLOTINLINE_CALL: none).
  eSLOTINLINE eInline = SLOTINLINE_CALL;
  unsigned short nVXType = 0;
  eNA_ITEMTYPE eItem = NA_IT_EMPTY;  // the analysis item (temporal layouts)
  int nPrecision = 0;                // a decimal item's digits (0: none)
  int nScale = 0;
  // An integer slot's range for a cell of at most nine digits (read in 32
  // bits): the largest value, and the largest magnitude of a negative one
  // (0: the slot is unsigned).
  unsigned int nShortMax = 0;
  unsigned int nShortNegativeMax = 0;
  // An integer slot's value bytes (DBText_nNumberSize of nVXType).
  unsigned int nNumberBytes = 0;
};

// The writer of a column's slot, or one without pfnWrite when its cells keep
// the holder's road. The holder must be set up on its slot (mode 3, its
// analysis item given); its database buffer is made here if it was not.
// nCodePage: the connection's code page of the cells.
stSlotWriter SlotWriter_stChoose(const stCellFacts& stFacts, CNAConvertVariant* pclHolder,
                                 unsigned int nCodePage);

// Whether cells of this kind can ever give a value of a slot of language
// type nVXType: false for binary blobs into numbers, decimals, durations,
// dates and times (a column that changed from a number to a BLOB under a
// description read before: every row would fail alone).
bool SlotWriter_bCellsCanFill(const stCellFacts& stFacts, unsigned short nVXType);

// The cell through the value holder (the road of every holder, memos and
// language values included): NULL for a null p; the rules by kind first
// (dates lose their "-" for the holders' YYYYMMDD form, a BIT cell is its
// number unless the item is binary, a blob goes as bytes to a binary item,
// as wide text of its bytes or text of the language's code page when the
// database item is binary; a string cell of the binary character set into
// a holder no item describes takes the blob's road, its bytes being no
// text of the connection), then the holder's database text in the
// connection's code page. 1, or 0 with the holder's error.
int SlotWriter_bThroughHolder(CNAConvertVariant* pclHolder, const stCellFacts& stFacts,
                              const char* p, size_t n, unsigned int nCodePage,
                              unsigned int nLanguageCodePage);

// Whether SlotWriter_bThroughHolder hands a non-null cell of this kind to
// the holder as it stands (its database text in the connection's code
// page), no rule of its kind reshaping it: false for dates, BIT cells and
// the blobs and binary strings it gives as bytes or as the language's text.
bool SlotWriter_bCellAsDatabaseText(const CNAConvertVariant* pclHolder, const stCellFacts& stFacts);

// The writer's half of SlotWriter_bWrite: the cell p..p+n into the holder's
// slot when the writer takes it (the holder then reads it as its value);
// the used length, or -1 (see PFN_SLOT_WRITE) when the cell keeps the holder's
// road (no writer, NULL, empty, a holder not on its slot, or a cell the
// writer does not give).
int SlotWriter_nWriteInSlot(const stSlotWriter& stWriter, CNAConvertVariant* pclHolder,
                            const char* p, size_t n);

// One column of a row as the row writer reads it: its slot's writer (null:
// the column is not the row writer's, unless it is a memo's text step
// below), the holder over the slot (not counted), the cell's place in the
// row, and the column's defined flag in the record's flag field.
struct stSlotStep {
  const stSlotWriter* pWriter = nullptr;
  CNAConvertVariant* pclHolder = nullptr;
  unsigned int nCell = 0;
  int nFlagByte = 0;
  unsigned char byFlagMask = 0;
  // A memo's text step (pWriter null): the memo's one step of its holder
  // (CNAColumn::bSetMemoTextByStep) by the road its column chose, while the
  // column's road serial is the one read with that road; the memo then
  // marked present by the places its column gave: its flag above, and the
  // first eight bytes of its slot (nMemoSlotOffset, ending at
  // dwMemoSlotEnd, at least eight bytes long) zeroed where the slot lies in
  // the row's values area. Null: not such a step.
  CNAColumn* pclMemo = nullptr;  // the record's (not counted)
  unsigned int nMemoRoadSerial = 0;
  unsigned char eMemoRoad = 0;   // CNAColumn::eMemoRoad
  unsigned int nMemoSlotOffset = 0;
  uint32_t dwMemoSlotEnd = 0;
};

// Writes the cells of aSteps[i..nEnd) in order, each as
// SlotWriter_nWriteInSlot writes it, the column's flag then set in
// pbyFlags, or a memo's text by its step, up to the first step that is not
// the writer's (no writer and no memo step, a NULL or empty cell, a holder
// off its slot, a cell the writer or the memo's step declines, a memo's
// road chosen anew): its index, the steps after it untouched (a declined
// memo's step may have left its holder as a declined step leaves it: the
// memo's whole road writes it). nEnd when every step was written. One call
// for the columns of a row, where each cell cost one. pbyValues and
// dwValuesBytes: the record's values area of the row (null and 0: none),
// where memo slots are marked.
// REQUIRES: i <= nEnd; apCells and anLengths hold every step's nCell;
// pbyFlags holds every step's flag byte.
typedef size_t (*PFN_SLOT_WRITE_ROW)(const stSlotStep* aSteps, size_t i, size_t nEnd,
                                     const char* const* apCells, const unsigned long* anLengths,
                                     unsigned char* pbyFlags, unsigned char* pbyValues,
                                     uint32_t dwValuesBytes);
// The row writer of a road: CELLTEXT_SSE2 the one with the SSE2 writers'
// bodies inlined where the processor has SSE2 (the plain one where it has
// not), CELLTEXT_PLAIN the one that calls those writers' functions. Either
// takes cells of any writer: a writer it holds no copy of is called.
PFN_SLOT_WRITE_ROW SlotWriter_pfnRowWriter(eCELLTEXTROAD eRoad);

// The cell by the writer when it takes it, else through the holder: the
// whole road of one cell of a slot. 1, or 0 with the holder's error.
int SlotWriter_bWrite(const stSlotWriter& stWriter, CNAConvertVariant* pclHolder,
                      const stCellFacts& stFacts, const char* p, size_t n,
                      unsigned int nCodePage, unsigned int nLanguageCodePage);

#endif  // KQ230_ITEMS_SLOT_WRITER_H_
