// The server's browse of a table through the driver it loaded, against the
// client's own fetch loop on the same rows, in one process and one run.
//
// The driver's road is the server's: kq230maria.so loaded by the stand-in
// host (host/harness/host_harness.h) and started as the server starts it;
// a stand-in connection over the Unix socket with "KQ Cache Size=-2" in its
// extended information (windows of about 1 MiB of the longest row seen); the
// table object from INADriver::piGetTable over a stand-in description of the
// six items (id the primary key), opened for a context of its own; then
// INATable::bHLitxxx FIRST and NEXT on id until out of range, each row asked
// bHEnDehors and bGetRecord as the server asks them, and every byte of the
// record buffer read. The reference runs "SELECT ... ORDER BY id" on its own
// connection over the same socket in utf8mb4 through mysql_real_query,
// mysql_use_result, mysql_fetch_row and mysql_fetch_lengths
// (bench/fetch_reference.h). Tables: kqbench.fetch_reference (1,000,000
// rows, ids 1..N) and its first 10,000 and 100,000 rows copied into
// kqbench.browse_10000 and kqbench.browse_100000 (made once per server).
//
//   FullBrowse     1,000,000 rows: the client CPU per row of the browse over
//                  the reference's -> cpu_ratio (goal <= 1.5). Then, from
//                  where the browse ran out, 40,000 PREVIOUS reads: CPU per
//                  read over the reference's per row -> prev_ratio; beside
//                  it the client's own road back, mysql_data_seek then
//                  mysql_fetch_row over a stored result of the last 40,000
//                  rows read backwards (data_seek_ns_per_read; the client's
//                  data_seek walks its row list from the start each time).
//                  prev_selects: the SELECTs those reads ran (0 when every
//                  row came from the record cache).
//   BackBrowse     1,000,000 rows read backwards by a fresh context: LAST,
//                  then PREVIOUS until out of range, each row looked at as
//                  the server does; client CPU per row over the reference's
//                  forward loop per row -> back_ratio (a backward browse
//                  should cost what a forward one does), back_selects the
//                  SELECTs it ran. Then, turned round at the first row, NEXT
//                  to the last: the rows the record cache still holds come
//                  from it, the others in windows read the other way, each
//                  put before the rows held -> turn_ratio, turn_selects.
//   CacheBytes     a browse of 200,000 rows by a fresh context: the heap's
//                  growth (mallinfo2, bytes in use) from before its first
//                  read to after its last, per row, over the client's
//                  buffered bytes per row of the same 200,000 rows stored
//                  (mysql_store_result) -> bytes_ratio (goal <= 1.2). The
//                  record cache's own count (llGetBytesHeld) lives behind
//                  the host boundary: the growth is everything the driver
//                  keeps for the browse, its cache first.
//   CostPerRow     full browses of 10^4, 10^5 and 10^6 rows, CPU per row of
//                  each (the curve is printed) -> flat_ratio, 10^6 over 10^4
//                  (goal <= 1.25), with the reference's per row at each size.
//   Seek/<rows>    2,000 bHRecherche, exact on id, of ids spread over the
//                  table, on 10^4 and 10^6 rows: wall and CPU time per seek;
//                  then, in the same run, 2,000 exact seeks each followed by
//                  10 NEXT reads on id, beside the client's own point SELECT
//                  of the same row and the 10 after it ("WHERE id >= ? ORDER
//                  BY id LIMIT 11", mysql_use_result, every row fetched) on
//                  its connection over the same socket: wall time of the
//                  driver's over the client's -> seek_ratio (goal <= 2);
//                  selects_per_seek: the SELECTs a seek and its reads ran.
//                  A driver that answers user error 8 (not offered) skips it.
//   HeapCalls      a steady browse of 10^5 rows (its first 2,000 rows read
//                  first, so that the windows have their size): the calls of
//                  malloc, calloc, realloc and free (non-null) per row made
//                  anywhere in the process while the rest is read ->
//                  heap_calls_per_row (goal 0), beside the client loop's own
//                  per row over the same rows. The bench counts them by
//                  standing in for the C library's allocator entry points
//                  (each passes on to glibc's own), which the driver and the
//                  client library, loaded later, bind to.
//   PreviousCounted/<n>  600 rows of browse_10000 read forwards, then n
//                  PREVIOUS reads, every one from the record cache: for
//                  counting, not timing (qemu-i386's block log of a run
//                  with n = 500 less one with n = 200, over 300 reads).
//   SeekCounted/<n>/<rows>  n exact seeks of the table of 10^4 or 10^6
//                  rows, each followed by 10 NEXT reads: for counting (n =
//                  300 less n = 100, over 200).
//
// Figures (i386 native, Release, a shared 8-core machine: CPU figures vary
// by some 10-20% from run to run, six runs): FullBrowse 2.2-2.8 us of client
// CPU per row against 0.21-0.26 us for the reference, cpu_ratio 9.1-13.6
// (about 11); the browse ran 1,001 SELECTs (windows of 1,000 rows: the first
// browse of a data access sizes its windows before any row is seen, and
// keyset windows keep that count). PREVIOUS 0.7-1.4 us per read, prev_ratio
// 2.8-6.6 (about 3.2); the client's data_seek road back 260-330 us per read.
// CacheBytes 177.2 bytes per row against the client's 208.7, bytes_ratio
// 0.85. CostPerRow 2.3 / 2.4-2.6 / 2.1-2.7 us per row at 10^4 / 10^5 / 10^6,
// flat_ratio 0.90-1.15. Seek 140-190 us of wall time and 49-68 us of client
// CPU per exact seek at both sizes.
// Under emulation (qemu-i386 on a loaded 8-core machine, one run each, so
// only the ratios within a run mean anything): before windows started small
// after a seek, a seek and 10 NEXT reads on 10^4 rows took 330 ms of wall
// time against the client's 0.73 ms, seek_ratio 450 (the rows after the
// seek came in a window of the browse's size, thousands of rows); with
// windows of 16 rows after a seek, doubling, 7.9 ms against 0.47 ms,
// seek_ratio 17 (13 on 10^6 rows): two SELECTs of a few rows, the rest the
// driver's CPU, which emulation magnifies against the server's. cpu_ratio
// 21.7 (24.9 before), prev_ratio 4.8 (8.0). With an exact seek's first
// window holding the rows after the row found ("id >= N ... LIMIT 16"),
// one SELECT per seek and its ten reads (selects_per_seek 1, 2 before):
// seek_ratio 4.7-6.4 on 10^4 rows and 4.8-5.9 on 10^6, against 9.4-10.5
// and 7.4-10.8 before (two runs each, builds alternated, one server); the
// seek and its reads 0.75-1.28 ms of wall time, 1.29-1.69 before. A seek
// alone now converts the 16 rows of that window (0.88-1.04 ms against
// 0.39-0.64 before): each row of a window is converted as it is drained.
// What the SELECT itself costs, about 270 us of client CPU under
// emulation (16 rows about 190): the SELECT written whole for every
// window, its text scanned for its clauses and turned into UTF-8, the
// search's trees and parameters built afresh for every seek. HeapCalls: 3.9 heap calls per
// row in a steady browse against the client loop's 0.0001.
// Those were the memo's: its holder was set up afresh for every row, its
// text's buffer given back and taken again (two calls each way, the string
// allocator's block and its bookkeeping). Kept across rows, a steady browse
// makes none per row: 0.041 per row is the windows' own (about 200 each,
// one window per 4,900 rows: the SELECT written, the client library's
// result, the result's column descriptions), against 3.9 before.
// PREVIOUS after a browse of 10^6 rows reads from the record cache only
// while it holds the rows: the cache, at its 64 MiB cap, is emptied and
// starts again from the next window, so it holds the rows after the last
// such cut. At about 193 bytes a row (the row store's form) the cap cuts
// every ~320,000 rows and the last cut falls ~35,000 rows before the end:
// the last ~5,000 of the 40,000 reads go back past it, and each window
// before (~4,900 rows) is read, stored and converted, ~28 us a read under
// emulation against 4.6-5.3 us for a read from the cache. With the former
// packed form (~165 bytes) the cut fell, by the same arithmetic, some
// 258,000 rows before the end and no read left the cache: that, not a
// slower read, is the difference between 5.8 and 8-10 us. prev_selects shows it (1 here); stored rows of other
// sizes move the cut (a run without the key cells: 8 windows, 35 us a read).
// Since the cache gives up its oldest rows at the cap (a chunk of at most
// 2 MiB, an eighth of the cap or less, at a time) instead of emptying, it
// holds the last ~320,000 rows of the browse whatever the row's size, and
// the 40,000 reads back all come from it: prev_selects 0. Under emulation
// (qemu-i386, a loaded machine, the two builds run alternately on the same
// server, three runs each): prev_ratio 13.7 / 9.8 / 13.8 before, 8.7 / 8.2
// / 7.0 after (12.7-8.1 us a read back before, 5.3-5.8 after), prev_selects
// 1 and 0. The browse itself is unchanged within the noise (16.5 and 16.6
// us of CPU per row on average; cpu_ratio 20.2-21.8 and 23.4-23.8, the
// reference's own loop varying from 640 to 920 ns a row between runs): the
// giving up is a few index entries per row and one scan per chunk.
// Where the browse's instructions go (callgrind over CacheBytes' 200,000
// rows, about 19,000 instructions per row): the cells converted into the
// record through the conversion holder as each window is drained, 43%; the
// row packed into the record cache, 11%, and restored from it by the move,
// 12%; the three server calls per row (bHLitxxx, bHEnDehors, bGetRecord)
// with their error resets (six per row), 8%, and the browse item's statement
// found by name twice per row with the locale's comparison, 10%; the client
// library's own fetch, about 4%.
// The fill (cells into slots, the row into the cache) made cheaper: ASCII
// read a word at a time, UTF-8 checked and widened in one pass, a DECIMAL's
// digits nine at a time, integers in 32 bits to their ninth digit, an ASCII
// memo read without a second scan, a cell its writer takes marked present
// by the column directly. Under emulation (qemu-i386, a heavily loaded
// machine, the two builds alternately on the same server, two runs each):
// 18.2 / 19.1 us of CPU per row before, 15.8 / 16.8 after (-12%), cpu_ratio
// 20.8 / 26.2 before, 18.5 / 23.6 after (the reference's loop 0.71-0.87 us
// a row). Counted blocks per row of the driver (clang's execution counts
// over HeapCalls' 100,000 rows): 2,574 before, 1,910 after; the text
// conversions from 1,427 to 804, the per-cell loop and columns from 292 to
// 242, the cache's store unchanged at 187.
// Read backwards (BackBrowse), under emulation (qemu-i386, a heavily
// loaded machine, the two builds alternately on the same server, two runs
// each): LAST then PREVIOUS over 10^6 rows, 13.9-16.9 us of CPU a row,
// back_ratio 16.0-21.2 against FullBrowse's cpu_ratio 19.1-21.1 in the same
// runs: a browse opened from the end reads its windows with the order
// turned round, forwards. Turned round at the first row, NEXT to the last:
// the ~320,000 rows held come from the record cache, the rest in 141
// windows read backwards. Those windows were stored whole by the client
// library, put into the cache row by row through mysql_data_seek (which
// walks the stored rows from the first each time) and the cache emptied
// for each: 20.4 / 23.1 us a row, turn_ratio 19.3 / 35.3. A window read
// backwards now streams into the store before the rows held, which give
// way from their far end at the cap: 10.1 / 10.8 us a row, turn_ratio 12.9
// / 15.8, the same SELECTs. prev_ratio 9.2 / 6.1 before, 5.8 / 5.8 after
// (the same road: noise); bytes_ratio 1.05 both.

// The fill again: each result column's writer called straight from the
// cell plan into its slot (no virtual call, no column, no second try of
// the writer per cell), UTF-8 widened into UTF-16 as it is checked, four
// bytes at a time, a memo's holder set up once and kept from row to row,
// an 8-bit memo of ASCII read in one scan, the store's trailing room found
// sixteen bytes at a time. Counted blocks per row (clang's execution
// counts over HeapCalls' 100,000 rows): 1,847 before, 1,582 after; the
// text conversions 815 -> 638, the cell loop 195 -> 141, the store's side
// 290 -> 287. Under emulation (qemu-i386, a heavily loaded machine, the
// two builds alternately on the same server, two runs each): cpu_ratio
// 13.5 / 18.4 before, 12.8 / 16.4 after (15.2 / 12.2 us of CPU per row
// before, 10.7 / 11.0 after); heap calls per row 0.012 both (the windows').
// The server's three calls per row and the move into the record, counted
// under emulation (qemu-i386's log of the blocks it ran, restricted to the
// driver, the stand-in server's library and the C library, a run of 1,000
// PREVIOUS reads from the cache less a run without them; the same for NEXT
// inside a window): 3,290 instructions, 734 blocks and 212 indirect jumps
// (returns, calls through a table or the C library's entry points, each
// about 12-15 ns under emulation, some 30 instructions' worth) per read
// before; 3,000, 653 and 130 after: the data access found without a
// reference of its own for the calls that only answer, the driver lock's
// frame written inline, the record buffer's copy of a row done by word
// loops in place of seven calls of memcpy and memset, the memos of a row
// read in one walk, the original record kept on the store when it moves on,
// the column's holder read without a call. Timed (emulated, a machine
// loaded 4x over, the two builds alternately, two runs each): PREVIOUS 5.0
// / 5.3 us a read before, 3.5 / 3.5 after (prev_ratio 4.5 / 8.1 before, 4.5
// / 4.2 after, the reference's loop 0.66-1.1 us a row); the browse 17.4 /
// 16.4 us a row before, 13.4 / 13.6 after (cpu_ratio 15.8 / 24.9, 17.3 /
// 16.4). Left per read: the three lock frames (a recursive mutex each,
// about 300 instructions), i386's position-independent prologues (some 35
// calls of __x86.get_pc_thunk), the memo's text assigned into its holder
// (about 250), the buffer's copy (430).
// HeapCalls, December 2026 (emulated, qemu-i386; counts, not times, so
// one run each): the counter now tells the client library's own calls
// (its code the caller) from the rest, per window of the steady browse (20
// windows of ~4,900 rows). Before: 58.5 per window, 10 of them the client
// library's (mysql_real_query, mysql_use_result, mysql_free_result), ~10.5
// the record cache's index and chunks growing as it fills towards its cap,
// ~38 the window's SELECT (a new command and its buffers, a copy of the
// SELECT's value, the anchor row's clone, the TOP-to-LIMIT rewriting's
// temporaries, the key's parameter and its holder). After: 20.6 per window,
// the client library's 10 and the cache's growth; the SELECT is written
// into the statement's one window command, its buffers and its key
// parameters kept from window to window: none. heap_calls_per_row 0.0119
// before, 0.0042 after.
//
// Seek, 2026-12-13: the exact seek's SELECT kept (tables/kept_seek.h). Where
// a seek and its ten reads went before (emulated, CPU per seek timed around
// each step, one run): the search set up 32-43 us, its condition written
// 47, the SELECT around it 100 (select list 16, head and condition copied
// 19, the order), the text formatted 37-52 (its clauses scanned again for
// the LIMIT's place, turned into UTF-8), the client library's query 90-130,
// the window's 16 rows drained 150-190, each read from the cache 8-11.
// Counted (clang's region counts over Seek/10000, per seek with its share of
// the reads): 58,700 before, 15,300 of them writing the search and the SQL;
// 49,500 after, 8,500 of them (the LIMIT's scan of the text, 3,200, the
// text's formatting and the search's set-up left). A seek of the same item
// as the last, nothing else of the browse changed, now runs the last one's
// SELECT with its value put into the parameter it shares with the condition
// (the command's own literal writer writes it). Timed on a machine loaded
// 3x to 5x over (load average 25-42 on 8 cores), the two builds alternated,
// eight runs each at each size, medians: a seek and its ten reads 669 us
// of client CPU before, 518 after (seek_cpu_ratio 9.5 / 10.2 before, 7.2 /
// 7.6 after, at 10^4 / 10^6 rows); a seek alone 561 us before, 431 after;
// selects_per_seek 1. Wall time under that load says little: seek_ratio
// 7.4 / 8.5 before, 5.6 / 4.6 after (runs from 1.9 to 13, the reference's
// own 115-640 us); on the machine loaded 1.5x over, before: seek_ratio
// 4.0 at both sizes. Left, by count: the rows, 67% (all 16 of the window
// converted and stored as it is drained, 11 read), and the LIMIT's scan.
// The seek's first window keeps its text: a window of the same SELECT value
// and count as the last one written is not written again, only its one
// literal is, the text around it and its LIMIT clause kept. Counted
// (qemu-i386's log of the blocks it ran in the driver's code, Seek/10000's
// seek-and-read loop of 200 seeks less one of 100): 64,363 blocks per seek
// and its ten reads before, 58,007 after (-9.9%); the SQL text's share 5,545
// -> 1,168 (gone: the LIMIT's scan, 1,950; the window's text written from
// the value, turned into UTF-8 and read back as wide text, 4,400). Left, the
// rows': the window's 16 rows filled 16,100, stored in the record cache
// 13,300 (5,200 of them the storing call's own), the record's holders 8,700,
// the 11 read back 3,800; the server's calls 4,200; the search set up 1,300.
// The server's side is not the gap: the driver's SELECT ("... WHERE `id`>=N
// ORDER BY 1 LIMIT 16") and the reference's take one plan (a range on the
// primary key) and, by the server's SHOW PROFILES, 747 and 705 us on that
// loaded server (175 of each, interleaved). Timed, emulated, on a machine
// loaded about 5x over (load average 38-40 on 8 cores), the two builds
// alternated, four runs each: seek_ratio 12.9 / 8.7 / 4.1 / 4.7 before, 7.5
// / 7.3 / 3.2 / 3.1 after on 10^4 rows, 9.2 / 8.3 / 4.1 / 7.2 and 7.7 / 8.5
// / 7.0 / 11.8 on 10^6; seek_cpu_ratio 5.8-10.5 and 4.1-11.4: under that
// load the runs differ by more than the change, which the counts measure.
// A seek that runs the kept SELECT again sizes its first window by what
// the last two seeks' browses read (tables/kept_seek.h): the seek's row
// and its ten reads, 11 rows, where 16 were read, converted and stored.
// Counted (qemu-i386's log of the translated blocks it ran, Seek/10000's
// seek-and-read loop of 200 seeks less one of 100, the seek-alone and
// reference loops left out): 26,244 blocks per seek and its ten reads in
// the driver before, 21,595 after (-18%); the cells converted 12,096 ->
// 9,270, the rows stored 4,292 -> 2,978, the rows restored 2,390 -> 2,315,
// the seek, its kept SELECT and its run 618 -> 624; outside the driver
// (the C library, the client library) 12,500 -> 11,329. selects_per_seek
// 1 both. Timed (emulated, load average 33-37 on 8 cores, the two builds
// alternately on one server, three runs each): seek_ratio 7.3 / 8.6 / 4.8
// before, 10.3 / 6.4 / 5.2 after on 10^4 rows, 4.3 / 9.2 / 4.8 and 7.1 /
// 3.4 / 13.2 on 10^6; seek_cpu_ratio 6.4-7.5 and 5.1-10.4: noise.
//
// A PREVIOUS read from the record cache, instruction by instruction
// (qemu-i386's log of the blocks it ran, restricted to the driver, the
// stand-in server's library and the C library: a browse of 1,500 rows of
// browse_10000 then 1,000 PREVIOUS reads, less the same with 500; a NEXT
// read inside a window, its rows already stored, counts the same within a
// few instructions): 3,004 instructions per read. Where they went: the
// stored row copied into the current record 430; the memo's bytes found in
// the row (160) and given to its holder (about 230); the three lock frames
// 280 in the C library's recursive mutex and its bookkeeping, besides the
// frames' own code; the calling context's data access found three times
// 140; the record's defined bits told to the columns' holders 134; the
// statement's move (bFetch, the cache's position and state) about 380; the
// data access's read (the statement, the lock type, the move) about 330;
// the original record referred to the stored row and the memos' walk set
// up 215; the answers (out of range, the record) about 240; this bench's
// own look at the id through the record 94. The lock is now a word and an
// owner (driver/driver_lock.h): a frame is a compare and exchange inline,
// and the C library's share fell from 373 to 80 instructions (its memcpy
// and memset); the original record moved on to another row of the store
// it reads without checking the layout again, and the memos' walk set up
// for four at a time: 2,724 instructions per read after.
// Timed (emulated, a machine loaded three to four times over, the two
// builds alternately on the same server, two runs each): PREVIOUS 4.1 /
// 2.9 us a read before, 2.7 / 2.9 after (prev_ratio 5.4 / 2.9 before, 3.7
// / 4.1 after, the reference's loop 0.70-0.99 us a row between runs); the
// browse 14.0 / 14.3 us a row before, 12.8 / 12.0 after (cpu_ratio 18.1 /
// 14.5, 17.6 / 17.2): on a machine this loaded the runs differ by more
// than the change, which the counts above measure. bench/connect_bench,
// emulated: a lock frame 26 ns of CPU against 111 for the bare recursive
// mutex, three nested 34 against 227. Left: the row's copy (the runs of
// fixed slots and the variable slots as they are: unrolled further it
// counted the same), the memo given to its holder on every move (it could
// wait for the first read of the memo only if every road that writes the
// holders let go of the row first), the defined bits.
//
// The window's fill once more: a date or date-time cell in the server's own
// form read with fixed places, a decimal cell's digits found first and then
// gathered in a loop that tests nothing else, a memo of ASCII set on its
// holder in one step, the cell plan checked once per window. Counted blocks
// per row (clang's execution counts over HeapCalls' 100,000 rows): 1,609
// before, 1,471 after; the date-time cell 87 -> 63, the decimal 83 -> 58,
// the memo's road 335 -> 319 (that count takes in the read side's copy of
// the memo), the cell loop and plan 106 -> 93, the store's side 184 both.
// Emulated (qemu-i386, a loaded machine, the two builds alternately on one
// server, two runs each): 13.7 / 13.0 us of CPU a row before, 12.7 / 12.8
// after; cpu_ratio 14.3 / 13.9 before, 13.9 / 14.6 after (the reference's
// loop 0.88-0.96 us a row: within the runs' noise).
//
// The cells into their slots once more (HeapCalls' 100,000 rows, clang's
// execution regions of a Release build, per row, the bench's reference
// loop and look included): 1,020.5 before, 980.6 after; PREVIOUS 355.5
// both. A slot write reads the holder's type word once and writes it once
// (the NULL flag cleared) instead of three calls: 5.1 fewer over the five
// slot cells. A wide text's words are read once, checked and widened from
// what was read (a store to the slot may alias the cell, which made the
// compiler read each word again), its tail's tests joined: the widening
// 20.4 -> 11.2, 6.1 fewer word reads. The tests before a read in the other
// readers (a short decimal's shape, an integer's length, the memo's ASCII
// tail, its holder's facts and its mark) joined without a branch each:
// 19.3 fewer. Not timed: 4% of a row, below the emulated runs' noise.
//
// PREVIOUS from the record cache counted again (PreviousCounted, qemu-i386's
// log of the blocks it ran restricted to the driver, the stand-in server's
// library and the C library; the run of 500 reads less the run of 200):
// 2,783 instructions per read before, 2,708 after. The row's copy and the
// finding of its memos 591 -> 553 (runs and slots copied four words a
// step; the memos found from where the copy ends, the row's entry and
// sections not looked up a second time), the C library's share 128 -> 98
// (fewer of the copies go to memcpy and memset). Left, by
// count: the memo given to its holder (the text assigned into its value,
// about 240), the three server calls' frames and finding of the data
// access (141 for the three), the statement's move (bFetch, the cache's
// position and the row's state looked up apart from its copy, about 280),
// the data access's read (about 330), the defined bits (134), this bench's
// own look at the id (94). Timed (emulated, a machine loaded five times
// over, the builds alternately, two runs each): prev_ratio 1.9 / 3.4
// before, 4.0 / 3.4 after (the reference's loop 0.79-1.54 us a row): the
// runs differ by more than the change.
//
// An exact seek and its ten reads counted (SeekCounted, clang's execution
// counts of a Release build, the run of 300 seeks less the run of 100, per
// seek): 22,104 regions before, 21,336 after. A seek of the item of the
// last one, its browse unchanged, now puts its value into that seek's
// search as well as its SELECT (tables/kept_seek.h) instead of setting up a
// new search (its four trees, holder and parameter, the read-together
// clone) only to take the SELECT's value from it: the search and the kept
// seek 421 -> 212; heap calls per seek and its reads, every caller's, 87.9
// -> 68.1. Most of the rest is the rows' (the 11 rows filled, stored and
// restored), the server's calls, and the window's set-up (the record cache
// made again for each seek's browse, the result's columns compared). Timed (emulated, load
// average about 40 on 8 cores, the builds alternately on one server, six
// runs each, medians): seek_ratio 3.2 before, 3.7 after on 10^4 rows, 3.8
// and 3.2 on 10^6; seek_cpu_ratio 5.0 / 5.1 and 5.5 / 4.9: the runs (1.4
// to 7.6) differ by more than the change.
//
// A seek's record cache kept (SeekCounted, the run of 300 seeks less the
// run of 100, per seek and its ten reads). Counted first (clang's
// execution counts of a Release build): 19,653 regions; the calls made
// once a seek are a few hundred of them (the result's columns compared
// with the last result's about 260, the cache's layout made again 78, the
// kept search and SELECT about 100); the rest is the rows: the 11 filled
// (_bFillCells 803, its cell converters), stored and restored (the
// cache's copies 370, its storing 306), the server's calls and their
// frames (finding the data access 374), the bench's own look at each row
// (418). Heap calls, every
// caller's (a Release build, the bench's counter; the callers found by a
// stack walk at each call): 68.2 before. The cache was let go at each
// seek's closing and made again for its browse (the cache object, its
// layout, first chunk, chunk table, index block and table, hash buckets:
// each taken and given back, about 18 calls); now the seek that runs the
// last seek's SELECT again closes the browse keeping that cache, emptied,
// and its blocks take the new rows (a cache grown past 64 KiB by a long
// browse is let go as before): 50.2 after. Of those left, per seek: the
// memo's text given to its holder as each row is restored (about 1.8 a
// read, 20), the client library's own (10), the row as read cloned for
// the new browse and the last one's let go (about 11), the record
// identifiers' layout made again for each execution (2). Timed
// (emulated, load average about 50 on 8 cores, the two builds alternately
// on one server, five runs each, medians): seek_ratio 5.9 before, 3.8
// after on 10^4 rows, 4.0 and 3.6 on 10^6; seek_cpu_ratio 6.7 / 5.1 and
// 5.6 / 4.6; the runs (2.3 to 8.3) differ by more than the change, which
// the heap calls measure.
//
// A seek's row as read and record identifier layout kept (SeekCounted, the
// run of 300 seeks less the run of 100, per seek and its ten reads). Each
// execution let go of the statement's row as read and its first row was
// cloned anew (the value, its buffer, its memo holder and their tables),
// and the identifier layout's item block was given back and taken again.
// Now the last execution's row as read, held by nothing else, takes the
// new first row, and the layout keeps its block. Heap calls, every
// caller's (a Release build, the bench's counter): 50.3-50.7 before,
// 36.4-36.8 after. Counted (clang's execution counts of a Release build):
// 19,550 regions before, 19,483 after; the rows are still most of them.
// The result's columns compared with the last result's cost about 270 of
// them (1.4%), compared in place already. Timed (emulated, load average
// 10-30 on 8 cores, the two builds alternately on one server, six runs
// each, medians): seek_ratio 4.0 before, 3.1 after on 10^4 rows, 5.2 and
// 3.5 on 10^6; seek_cpu_ratio 4.8 / 4.2 and 6.3 / 4.6; the runs (1.9 to
// 10.6) differ by more than the change, which the heap calls measure.
//
// A seek's heap calls by caller (SeekCounted, the run of 300 seeks, each
// call's stack taken): of 36.4 per seek and its ten reads, about 24 were
// the memo's text given to its holder as rows were restored (the holder's
// string outgrown by a longer note about one row in two, each time moved
// to a buffer of exactly the new length: the stand-in server's string
// allocator moves on every regrowth, four heap calls with its
// bookkeeping), about 10 the client library's own per result; one
// SELECT per seek, sent and read in one round trip. An outgrown string
// now grows by half again: 5.5 regrowths per seek before, 2.1 after; heap
// calls per seek 36.4 before, 23.4 after. Counted (clang's execution
// counts of a Release build, 300 seeks less 100, per seek): 18,429
// regions before, 17,467 after. Timed (emulated, load average 7-15 on 8
// cores, the builds alternately on one server, five runs each, medians):
// seek_ratio 2.60 / 2.50 before, 2.60 / 2.81 after at 10^4 / 10^6 rows,
// seek_cpu_ratio 3.80 / 3.72 and 4.40 / 3.62; the runs (1.98 to 3.70)
// differ by more than the change, which the counts measure. Left, by
// count: the rows (11 filled, stored in the record cache and restored,
// about 1,450 regions each), the server's calls and their frames; the
// seek's own road (the kept SELECT, its window, the result's columns
// compared) about 600.
//
// Does a seek cost more on a larger table? One timed run had said so
// (seek_read_cpu_us 141 on 10^4 rows, 248 on 10^6). Counted, it does not
// (SeekCounted at both sizes, the run of 300 seeks less the run of 100,
// per seek and its ten reads): clang's execution counts of a Release build
// 16,343 regions on 10^4 rows, 16,391 on 10^6 (+0.3%: the longer table
// name compared in the result's description, the value's two more
// digits); the same rows filled (11), one SELECT, one round trip
// (qemu-i386 -strace: one send per seek, the answer in one receive); heap
// calls, every caller's, 22.5 and 22.3. Of those, about 9.8 are the memo's
// text given to its holder as rows are restored (a longer note outgrows
// the holder's string), 2 the row as read's memo holder letting its text
// go when it takes the seek's first row (made again by the next restore),
// about 9 the client library's own for its result; none is the seek's
// own road. Timed (emulated, qemu-i386, load average 25-28 on 8 cores,
// main's Release build, each size alone and both in one process, three
// rounds, six runs a size, medians): seek_ratio 2.96 on 10^4 rows, 2.51 on
// 10^6 (runs 2.0-5.7 and 2.0-4.6); seek_read_cpu_us 355 and 292 against
// the reference's 85 and 80: no growth with the table. On a loaded machine
// the wall time of the driver's CPU is stretched by the wait for a core,
// which is why its wall difference runs about twice its CPU difference.
// Where a seek and its reads go by count: the cells filled 18%, the record
// cache's store and restore 15%, values and strings (the memo's holder
// first) 22%, the record's columns 9%, the server's calls and their frames
// 5%, the seek's own road (the kept SELECT, its literal, its window) 4%,
// the result's description compared 2%, this bench's own look 3%, the
// rest (the moves, small helpers) 23%.
//
// A seek's memo holders keep their buffers (SeekCounted, the run of 300
// seeks less the run of 100, per seek and its ten reads). The row as read,
// copied from the seek's first row, shared the memo holder's counted
// buffer: the holder, shared, could not write the next row's text over it
// and took a new buffer of exactly that text's length, outgrown again by
// the longer notes after it (about 10 heap calls a seek with the stand-in
// allocator's bookkeeping), and the row as read let its own text go (2).
// Now a holder given a copy writes it into the buffer it alone holds
// (CAny::bCopyOwnText; a buffer that a value handed out still holds is
// never written): neither is shared, both keep their room. Heap calls per
// seek, every caller's (gcc Release build, the bench's counter): 22.5 and
// 22.3 before on 10^4 and 10^6 rows, 10.0 after on both, all of them
// now the client library's own for its result (a stack walk at each call
// finds no other caller); the driver's own 0. Counted (clang's execution
// counts of a Release build): 15,209 regions before, 14,131 after on 10^4
// rows; 15,256 and 14,191 on 10^6. The same change writes a memo's text
// over its holder's buffer in one function over the buffer's header
// (CAny::bOverwriteOwnText, tried first by the holder's bSetValue): 20
// regions a memo restored before, 8 after; PREVIOUS from the record cache
// 355.5 regions a read before, 343.5 after (PreviousCounted), NEXT 1020.5
// a row before, 1008.1 after (HeapCalls; the fill's own overwrite takes
// the same road). Heap calls per window of a steady browse (HeapCalls):
// 80.7, 69.35 of them the client library's; the driver's 11.35 are all
// the record cache's growth as it stores the browse's rows (new index
// blocks 9.8 a window, bucket table 0.6, chunk room 0.6), but one call in
// 20 windows (the command's spare parameter table grown once); none is the
// window's SELECT, its result or its column plan.
//
// The server's three calls per row and the statement's move, counted
// (clang's execution counts of a Release build, HeapCalls per NEXT row,
// PreviousCounted per PREVIOUS read, bench included): NEXT 1020.5 regions
// before, 970.7 after; PREVIOUS 355.5 before, 325.5 after. The lock's
// outermost frame takes the free word first (no load to ask whose it is),
// a step of one tells its road apart with one test of its facts (17 to 4
// a NEXT row, 12 to 4 a PREVIOUS read), the data access's move likewise
// (10 to 5), and a step onto the row just taken into the cache says it is
// held instead of asking the cache again.
//
// The row stored into the record cache once more (HeapCalls, clang's
// execution counts per NEXT row of the 100,000, emulated): the next row's
// lists judged as they are written instead of summed first, its copies and
// slot trims without a step per sixteen bytes or a library template's call
// per word (std::countl_zero was two calls a slot), its slots written in
// the row's own walk, the entry and hash link set where the row is
// appended, a larger hash table emptied in one fill, the identifier's
// buffer areas and a memo's facts masked, the row's bytes summed four
// cells a step: the whole NEXT row 1,020.5 -> 952.3 counted regions; the
// store's side with the identifier and the statement's hand-over
// (including the std::countl_zero calls) 137 -> 68. PREVIOUS unchanged
// (355.5).
//
// The row put back into the record on a PREVIOUS read from the cache:
// the store's check of the buffer's layout reads the buffer's counters in
// one test (three facts, no branch each), the record's defined bits take
// their road in one test, the copies and zero-fills of 16 to 64 bytes four
// sixteen-byte moves at most with no loop, the memos one walk of their
// holders, an item's slot bounded without a branch per fact. Counted
// (clang's execution counts of a Release build, PreviousCounted's 500
// reads less 200, per read): 355.5 regions before, 329.5 after; the
// layout check 10 -> 4, the defined bits 14 -> 9, the restore's own 7 -> 2,
// the copies 19 -> 15, the original's reference 4 -> 2, the bench's look
// at the id through the buffer 6 -> 2. NEXT (HeapCalls, per row) 1,020.5
// -> 1,008.6: the store's copies and the look at the id. Not timed: the
// move is too small for an emulated run on this machine to show.
//
// A memo's text checked as it is copied, and marked by the fill plan
// (HeapCalls per NEXT row, PreviousCounted per PREVIOUS read, clang's
// execution counts of a Release build, bench included): NEXT 918.4 regions
// before, 876.4 after; PREVIOUS 313.5 and 314.5 (the overwrite's one test
// of its copier). The note's ASCII test and then its copy over the
// holder's buffer were two passes (CellText_nAsciiPrefix, its word reads,
// CAny::bOverwriteOwnText: about 35 a row); now one (CellText_bCopyAscii,
// a block's words read at once: about 12); a byte past ASCII stops the
// copy and the whole road writes the text whole. The memo's present mark
// went through the column and the buffer's getters (about 12); the plan
// now holds its flag and slot as it holds a slot cell's (about 2). The
// UTF-16 widening of slot texts reads its blocks the same way (6 fewer).
//
// The record cache's index blocks taken a slab at a time, each slab as
// large as the index already is (up to 256 blocks, 2 MiB): a long browse's
// index takes a heap call per doubling, not one per 500 rows (HeapCalls,
// gcc Release, emulated): heap calls per window 80.7 before, 71.05 after,
// 69.35 of them the client library's: the driver's 11.35 -> 1.7 (the
// index's 9.8 -> about 0.45, the table of block pointers grown for two
// slabs at a time; the bucket table's 0.6 and chunk room's 0.6 as they
// were); heap_calls_per_row 0.0165 -> 0.0145. Counted regions unchanged:
// NEXT 850.2 a row, PREVIOUS 313.5 a read, before and after.
//
// 2026-12-14, native (i386 natively, Release, callgrind for counts, the
// builds alternated on one quiet server for times, five runs each,
// medians). Two roads of the browse changed. (1) The record cache builds
// its identifier hash at the first look for a row by its identifier, not
// as each row is stored: a browse never looks, so no row touches a bucket
// picked at random among some 2^20 (4 MiB), and no row given up at the cap
// walks its bucket's chain. Counted, it is 40 instructions a row (4,983 ->
// 4,944 per NEXT row); timed (scripts/time-profile.sh), the cache's three
// functions had taken 26% of the browse's wall time, the giving up alone
// 9.7%: browse 805 -> 602 ns a row over three runs. (2) A store-mode
// result is read at once through mysql_use_result into a block the
// statement keeps from window to window (mariadb/result_rows.h), a row's
// cells copied as one span when they stand in one packet: the client
// library's own stored result took and freed some 60 heap blocks a window
// and its fetch measured the cells' lengths again per row. Counted: the
// client library's share of a NEXT row 939 -> 574 instructions, the
// driver's copy and hand-out 430 more, NEXT 4,944 -> 4,977 in all; timed,
// its road 7.2% -> 4.6% of the browse's wall time. Both, against main
// before them, five alternations: browse 721 -> 579 ns a row (reference
// loop 173-182), cpu_ratio 4.08 -> 3.38; prev_ratio 0.64 -> 0.63;
// bytes_ratio 1.098 -> 1.082; flat_ratio 1.37 -> 1.06; seek_ratio 1.84 ->
// 1.75; heap calls 0.0145 -> 0.0023 a row (69.35 -> 10.15 a window, every
// one the client library's making and freeing of the window's result and
// its field descriptions; none a row).
// Then, the same day, four roads in fewer instructions (callgrind, NEXT
// per row, 4,977 before): a row's cells written by one row writer call,
// the integer, decimal, UTF-16 and date-time writers inlined into it
// (items/slot_writer.h; -141); the back end's current row read in place by
// the statement base, the row block handing out its cell pointers and
// byte sum as stored (-296); the next row stored by an SSE2 writer of the
// row store, its identifier hashed only when the hash is built (-271).
// NEXT 4,269 a row, PREVIOUS 1,406 a read (unchanged). Against main at
// the start of the day, five alternations: browse 723 -> 539 ns a row,
// cpu_ratio 3.95 -> 3.10, prev_ratio 0.61 -> 0.58, bytes_ratio 1.098 ->
// 1.082, flat_ratio 1.21 -> 1.14, seek_ratio 1.72 and 1.72 (sixteen runs
// each; single runs 0.96-2.5), heap calls 0.0145 -> 0.0023 a row.
//
// 2026-12-14, later (native, Release, callgrind for counts; the builds
// alternated on one server for times, the machine not quiet: medians of
// five and eight runs). NEXT 4,275 -> 3,943 instructions a row, PREVIOUS
// 1,406 -> 1,386 a read. Where it came from: a window's rows walked once
// as they are read at once, lengths and cell pointers written as the
// packet is checked and the span copied by SSE2 blocks (bAppend and its
// copy 405 -> 307); the step reading its window's next row inline and
// asking nothing its caller's one test answered (bStep with the row's
// taking 397 -> 332); the next row checked, written and counted by one
// function of the record cache's road (_eInsereSSE2), a key of one number
// building its identifier inline (the store's own 937 -> 859), the
// cache's blocks of 256 KiB or more mapped whole when taken (22,769 page
// faults of FullBrowse's process -> 2,796; the time moves into one kernel
// call more than it goes); the row writer taking a memo's text by its
// holder's step and the fill's front one short call (-49). Timed:
// browse 628 -> 599 ns a row, cpu_ratio 3.16 -> 2.96 (eight runs; five
// runs with every figure: 677 -> 624, 3.12 -> 2.99), prev_ratio 0.69 and
// 0.68 (prev 135 and 139 ns a read: the same), bytes_ratio 1.082 both,
// flat_ratio 1.04 -> 1.00, seek_ratio 1.26 -> 1.33 (single runs 1.1-2.9:
// noise), heap calls 0.0023 a row both. The goal of 1.5 is not met: what
// is left is spread over the row writer (about 37 instructions a cell of
// fixed cost on i386's few registers), the cache's store (about 860), the
// server's three calls (about 840) and the client library (about 575).
//
// 2026-12-14, afternoon (native, Release, callgrind for counts; six
// alternations on one server for times, the machine not quiet). NEXT
// 3,943 -> 3,598 instructions a row, PREVIOUS 1,386 both. Where it came
// from: the cache's next row asking only what is its own, what rows share
// (chunk, index entry, room under the cap) kept from one row to the next
// (_eInsereSSE2 600 -> 449); the commonest cells in fewer steps, an INT of
// four to eight digits by two words, an ASCII text of 8 to 32 bytes
// widened by whole blocks, a DATETIME's fields weighed by two multiply-adds,
// an amount's point and decimals read as one word (the row writer with its
// memo copy 882 -> 757); the step forwards reading its window's next row
// in place, without the back end's virtual fetch, and a row of four cells
// or more appended four cells at a time (-59). Timed: browse 645 -> 580 ns
// a row, cpu_ratio 3.02 -> 2.85, prev_ratio 0.79 and 0.85 (the same reads:
// noise), bytes_ratio 1.082 both, seek_ratio 1.40 and 1.42. The goal of 1.5
// is not met. A time profile puts a tenth of the browse's time at the
// driver lock's compare-and-exchange and exchange, three frames a row;
// a build without the lock ran no faster (ten alternations, cpu_ratio
// medians 2.76 and 2.74): the samples there are the stores of the row just
// written draining at the lock's fence, a cost that moves, not one the
// lock adds. What is left is the rows' memory: each row is written into
// fresh memory of the cache (about three cache lines a row missing every
// level, cache-simulated) and copied through the window's block of about
// 1 MiB, which the client library's own loop never touches.
//
// 2026-12-14, where the server runs (native, main as above, three runs
// each). A browse's figures follow where the server's thread runs against
// the client's, as the writes' do (bench/write_bench.cc says why). On one
// CPU (scripts/bench-one-cpu.sh) the client library's own loop reads rows
// the server has just written into the same CPU's caches: 85-128 ns a row
// against 207-245 where the scheduler puts it, while the browse gains less
// (314-355 against 495-612 ns): cpu_ratio 2.76-3.74 on one CPU against
// 2.39-2.51, prev_ratio 0.78-1.20 against 0.53-0.78 (the same reads over a
// faster loop), bytes_ratio 1.082 both, seek_ratio 1.14-1.28 against
// 1.13-1.95. So the browse's cost over the loop is some 230 ns a row on one
// CPU and 290-370 where it lands; the goal of 1.5 is not met either way.
//
// 2026-12-14, evening (native, Release, the bench and the server on one
// CPU by scripts/bench-one-cpu.sh, other sessions loading the machine:
// load average about 30 on 8 cores). main: cpu_ratio 2.24-3.20 over ten
// runs, median 2.80 (browse 320-633 ns a row, the reference's loop
// 121-206), prev_ratio 0.64-1.38, median 0.88: under that load a single
// run says little. Counted (callgrind, HeapCalls' 100,000 rows, the
// server's three calls collected): 3,334 instructions per NEXT row; the
// row writer 689 and its memo copy 66, the store's road 449 and the
// statement's hand-over 258, the step 326, the window's block 288 with
// the read loop 32, the server's calls 354, the client library about
// 600 (which the reference's loop pays as well). Every one of those is
// spread over its lines, a few instructions each: no step of a row is
// left that one change takes off. Tried, timed against main alternately
// (three or four runs each) and left out: (1) a store capped at 6 MiB,
// its rows written into blocks already touched instead of fresh memory
// (a bound on what the rows' memory costs, not a change to keep): cpu_ratio
// 2.51-2.89 against 2.63-3.20 (medians 2.60 and 2.85, three runs each),
// under a tenth; (2) the store's next four cache lines, 1 KiB ahead,
// fetched before the row is written: 2.25-2.88 against 2.62-3.09 (medians
// 2.76 and 2.85, four runs each), inside the noise; (3) the chunks of 2
// MiB aligned and given huge pages (the kernel's transparent huge pages
// on request): worse, 3.82-4.07 against 2.24-3.00 (browse 488-666 ns a
// row against 332-501, three runs each); (4) the store's call made inline
// in the step: 13 instructions a row more, counted (the step's registers
// spill). What 1.5 asks for, on the median runs here (the loop 173 ns a
// row, the browse 450), is the browse at about 260 ns: the driver's own
// 277 ns, some 2,700 instructions a row, cut to under a third, which no
// part of one pass gives; it needs passes gone. A window read at once
// keeps its rows somewhere until the steps take them (the connection
// serves nothing else until they are read off): raw in the block, as now,
// or converted into the store as they are read, each step then copying
// its row back into the record (the move back's copy, about as many
// instructions as the block's). What is left to try is the cells written
// once, into the store's form, and the record filled from it by the copy
// a move back makes, in place of the record written and then packed.
//
// CPU times are the process's (CLOCK_PROCESS_CPUTIME_ID): the client's own,
// the server being another process; the driver runs in this process. One
// iteration each; --benchmark_repetitions for more. The "i386" line says
// whether the figures are native.
//
// Running it:
//   scripts/mariadb-server.sh start /tmp/kqbench
//   KQ_MARIADB_ENV=/tmp/kqbench/server.env build/bench/browse_bench
//   scripts/mariadb-server.sh stop /tmp/kqbench
// (scripts/bench-one-cpu.sh 2 build /tmp/kqbench/server.env browse_bench
// runs it and the server on one CPU.)
// The first run against a server generates the tables (some seconds).
// Without KQ_MARIADB_ENV the program says it skipped and succeeds.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/driver_table_fixture.h"
#include "bench/fetch_reference.h"
#include "bench/reference_items.h"
#include "core/user_errors.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "kq230/item_type.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/zb_record.h"
#include "tests/support/standin_items.h"
#include "values/any.h"

// The heap's entry points counted: the executable's definitions come first
// in the process's symbol search, so the driver and the client library bind
// to them; each passes on to glibc's own.
extern "C" {
void* __libc_malloc(size_t nBytes);
void* __libc_calloc(size_t nCount, size_t nBytes);
void* __libc_realloc(void* p, size_t nBytes);
void __libc_free(void* p);
}

namespace {

unsigned long long g_llHeapCalls = 0;
// The calls made by the client library's own code: told by the caller's
// address, inside the library's executable segments once it is loaded
// (FindClientLibrary). The rest are the driver's (directly, or through the
// C++ runtime's operator new), the host harness's and the C library's.
unsigned long long g_llClientHeapCalls = 0;
uintptr_t g_nClientCodeStart = 0;
uintptr_t g_nClientCodeEnd = 0;

inline void CountHeapCall(void* pCaller) {
  ++g_llHeapCalls;
  const uintptr_t n = reinterpret_cast<uintptr_t>(pCaller);
  if (n >= g_nClientCodeStart && n < g_nClientCodeEnd) ++g_llClientHeapCalls;
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* malloc(size_t nBytes) {
  CountHeapCall(__builtin_return_address(0));
  return __libc_malloc(nBytes);
}
void* calloc(size_t nCount, size_t nBytes) {
  CountHeapCall(__builtin_return_address(0));
  return __libc_calloc(nCount, nBytes);
}
void* realloc(void* p, size_t nBytes) {
  CountHeapCall(__builtin_return_address(0));
  return __libc_realloc(p, nBytes);
}
void free(void* p) {
  if (p != nullptr) CountHeapCall(__builtin_return_address(0));
  __libc_free(p);
}
}
#endif

namespace {

using kqbench::CFetchReference;

constexpr long long kBytesRows = 200000;
constexpr int kPreviousReads = 40000;
constexpr int kSeeks = 2000;
// The NEXT reads after each seek of the seek-and-read measure.
constexpr int kReadsAfterSeek = 10;
// HeapCalls: rows read before counting, on the table of 10^5 rows.
constexpr long long kHeapWarmRows = 2000;

struct SizedTable {
  long long llRows;
  const char* pszName;
  const wchar_t* pszWide;
};
const SizedTable kTables[] = {{10000, "browse_10000", L"browse_10000"},
                              {100000, "browse_100000", L"browse_100000"},
                              {1000000, "fetch_reference", L"fetch_reference"}};
const SizedTable& TableOf(long long llRows) {
  for (const SizedTable& t : kTables)
    if (t.llRows == llRows) return t;
  return kTables[2];
}

std::string SelectById(const SizedTable& t) {
  return std::string("SELECT id, code, name, amount, created, note FROM kqbench.") + t.pszName +
         " ORDER BY id";
}


size_t nHeapBytesInUse() {
  const struct mallinfo2 stInfo = mallinfo2();
  return stInfo.uordblks + stInfo.hblkhd;
}

int64_t llWallNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The reference, the driver loaded by the stand-in host and its connection,
// made once by main; kqbench.browse_<n>, the first n rows of the reference
// table, made when missing or of another size.
using Setup = kqbench::DriverSetup;

Setup* g_pSetup = nullptr;

bool bMakeSetup(Setup* s, bool* pbNoServer) {
  Setup::Options options;
  for (const SizedTable& t : kTables) options.sizedTables.push_back({t.pszName, t.llRows});
  return s->bMake(pbNoServer, options);
}

void EndSetup(Setup* s) { s->End(); }

// One table opened by a context of its own, as the server holds it, and the
// looks the measures take at its rows.
class HostTable : public kqbench::DriverTable {
 public:
  HostTable(Setup* s, const wchar_t* pszTable) : kqbench::DriverTable(s, pszTable) {}

  unsigned int nChecksum() const { return m_nChecksum; }

  // The server's look at the row a command left current: out of range,
  // else the record, every byte of it read; *pnId the row's id (-1 out).
  bool bLookAtCurrent(int* pnId) {
    int bOut = 1;
    if (!m_piTable->bHEnDehors(&m_ctx, L"id", &bOut)) return bFail("bHEnDehors");
    if (bOut) {
      *pnId = -1;
      return true;
    }
    CNAZBRecordBase* pclRecord = nullptr;
    if (!m_piTable->bGetRecord(&m_ctx, &pclRecord) || pclRecord == nullptr)
      return bFail("bGetRecord");
    const unsigned char* pby = pclRecord->pbyGetBuffer();
    const int nLength = pclRecord->nGetBufferLength();
    unsigned int nSum = m_nChecksum;
    int i = 0;
    for (; i + 4 <= nLength; i += 4) {
      uint32_t dw;
      std::memcpy(&dw, pby + i, 4);
      nSum += dw;
    }
    for (; i < nLength; ++i) nSum += pby[i];
    m_nChecksum = nSum;
    const unsigned char* pbyId = pclRecord->vpbyGetItemValue(m_piId, -1);
    if (pbyId == nullptr) return bFail("no id in the record");
    std::memcpy(pnId, pbyId, sizeof(int));
    return true;
  }

  // One bHLitxxx on id; *pnId as bLookAtCurrent.
  bool bRead(eNA_PARSEDIRECTION eDirection, int* pnId) {
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    if (!m_piTable->bHLitxxx(&m_ctx, L"id", eDirection, 0, NA_LOCK_NONE, &eGot, 0)) {
      // A read past an end may answer 0 without an error.
      int bOut = 0;
      if (nLastErrorId() == 0 && m_piTable->bHEnDehors(&m_ctx, L"id", &bOut) && bOut) {
        *pnId = -1;
        return true;
      }
      return bFail("bHLitxxx");
    }
    return bLookAtCurrent(pnId);
  }

  // FIRST, then NEXT until out of range or llMax rows; each row's id must be
  // its rank + 1. The rows read, or -1 with Error().
  long long llBrowse(long long llMax) {
    long long llRows = 0;
    int nId = 0;
    if (!bRead(NA_PARSE_FIRST, &nId)) return -1;
    while (nId >= 0) {
      if (nId != llRows + 1) return llWrong(llRows, nId);
      if (++llRows >= llMax) break;
      if (!bRead(NA_PARSE_NEXT, &nId)) return -1;
    }
    return llRows;
  }

  // LAST, then PREVIOUS until out of range or llMax rows; each row's id
  // must be the table's row count less its rank. The rows read, or -1 with
  // Error().
  long long llBrowseBack(long long llRows, long long llMax) {
    long long llRead = 0;
    int nId = 0;
    if (!bRead(NA_PARSE_LAST, &nId)) return -1;
    while (nId >= 0) {
      if (nId != llRows - llRead) return llWrong(llRead, nId);
      if (++llRead >= llMax) break;
      if (!bRead(NA_PARSE_PREVIOUS, &nId)) return -1;
    }
    return llRead;
  }

  // llCount NEXT reads from the row of id nFromId; each must give the id
  // after the last. False with Error().
  bool bReadOn(long long llCount, int nFromId) {
    int nId = 0;
    for (long long i = 1; i <= llCount; ++i) {
      if (!bRead(NA_PARSE_NEXT, &nId)) return false;
      if (nId != nFromId + i) {
        m_strError = "NEXT " + std::to_string(i) + " after id " + std::to_string(nFromId) +
                     " read id " + std::to_string(nId);
        return false;
      }
    }
    return true;
  }

  // An exact seek of id nId that must find it. *pbNotOffered when the driver
  // answers user error 8. False with Error().
  bool bSeek(int nId, bool* pbNotOffered) {
    *pbNotOffered = false;
    CAny clValue;
    clValue.SetI4(nId);
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    if (!m_piTable->bHRecherche(&m_ctx, L"id", &clValue, 0, 0, NA_LOCK_NONE, &eGot, 0, 0)) {
      *pbNotOffered = nLastErrorId() == kNAErrNotBuiltYet;
      return bFail("bHRecherche");
    }
    int bFound = 0, bEvaluated = 0;
    int nGot = -1;
    if (!m_piTable->bEvalHTrouve(&m_ctx, L"id", &bFound, &bEvaluated) || !bFound ||
        !bLookAtCurrent(&nGot) || nGot != nId) {
      m_strError = "seek of id " + std::to_string(nId) + " found " + std::to_string(nGot) + " " +
                   m_strError;
      return false;
    }
    return true;
  }

  // llCount PREVIOUS reads; the first must give nFirstId, each next the id
  // before. False with Error().
  bool bPrevious(int llCount, int nFirstId) {
    int nId = 0;
    for (int i = 0; i < llCount; ++i) {
      if (!bRead(NA_PARSE_PREVIOUS, &nId)) return false;
      if (nId != nFirstId - i) {
        m_strError = "PREVIOUS " + std::to_string(i) + " read id " + std::to_string(nId) +
                     ", expected " + std::to_string(nFirstId - i);
        return false;
      }
    }
    return true;
  }

 private:
  bool bFail(const char* pszWhat) {
    m_strError = std::string(pszWhat) + " failed: " + LastError();
    return false;
  }
  long long llWrong(long long llRows, int nId) {
    m_strError = "row " + std::to_string(llRows) + " has id " + std::to_string(nId);
    return -1;
  }

  unsigned int m_nChecksum = 0;
};

// The reference loop over every row of the table in the browse's order; its
// CPU in ns, or -1 with *pstrError.
double dReferencePass(Setup* s, const SizedTable& t, std::string* pstrError) {
  kqbench::FetchTally tally;
  const int64_t llT0 = kqbench::llProcessCpuNanoseconds();
  if (!s->reference.bFetchAll(s->pReference, SelectById(t), kqbench::eFetch::kUseResult, t.llRows,
                              &tally, pstrError))
    return -1;
  const int64_t llT1 = kqbench::llProcessCpuNanoseconds();
  benchmark::DoNotOptimize(tally.nChecksum);
  return static_cast<double>(llT1 - llT0);
}

// The client's own road back: a stored result of the last nReads rows of
// the reference table, read backwards by mysql_data_seek + mysql_fetch_row.
// CPU ns per read (the store not counted), or -1 with *pstrError.
double dDataSeekNsPerRead(Setup* s, int nReads, std::string* pstrError) {
  using DataSeek = void (*)(MYSQL_RES*, my_ulonglong);
  static DataSeek pfnDataSeek = [] {
    void* h = dlopen("libmariadb.so.3", RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) h = dlopen("libmariadb.so", RTLD_NOW | RTLD_NOLOAD);
    return h != nullptr ? reinterpret_cast<DataSeek>(dlsym(h, "mysql_data_seek")) : nullptr;
  }();
  if (pfnDataSeek == nullptr) {
    *pstrError = "the client library has no mysql_data_seek";
    return -1;
  }
  auto& lib = s->reference.Library();
  const std::string sql =
      "SELECT id, code, name, amount, created, note FROM kqbench.fetch_reference WHERE id > " +
      std::to_string(kqbench::kFetchReferenceRows - nReads) + " ORDER BY id";
  if (!s->reference.bExecute(s->pReference, sql, pstrError)) return -1;
  MYSQL_RES* pResult = lib.store_result(s->pReference);
  if (pResult == nullptr) {
    *pstrError = std::string("no stored result: ") + lib.error_of(s->pReference);
    return -1;
  }
  const unsigned int nFields = lib.num_fields(pResult);
  unsigned int nChecksum = 0;
  int nRead = 0;
  const int64_t llT0 = kqbench::llProcessCpuNanoseconds();
  for (int i = nReads - 1; i >= 0; --i) {
    pfnDataSeek(pResult, static_cast<my_ulonglong>(i));
    MYSQL_ROW row = lib.fetch_row(pResult);
    if (row == nullptr) break;
    const unsigned long* anLengths = lib.fetch_lengths(pResult);
    for (unsigned int c = 0; c < nFields; ++c)
      if (anLengths[c] != 0) nChecksum += static_cast<unsigned char>(row[c][0]);
    ++nRead;
  }
  const int64_t llT1 = kqbench::llProcessCpuNanoseconds();
  lib.free_result(pResult);
  benchmark::DoNotOptimize(nChecksum);
  if (nRead != nReads) {
    *pstrError = "data_seek read " + std::to_string(nRead) + " rows";
    return -1;
  }
  return static_cast<double>(llT1 - llT0) / nReads;
}

// The SELECTs the server ran so far, every session's (this asking
// included), or -1 with *pstrError.
long long llSelects(Setup* s, std::string* pstrError) {
  const long long ll = s->llSelects();
  if (ll < 0) *pstrError = s->strError;
  return ll;
}

// Tells a sampling profiler preloaded into the process (bench/time_sampler.cc)
// which phase runs: 1 the reference loop, 2 the browse, 3 the reads back,
// 0 none. Without it, nothing.
void Phase(int nPhase) {
  using PhaseFn = void (*)(int);
  static const PhaseFn pfn = reinterpret_cast<PhaseFn>(dlsym(RTLD_DEFAULT, "kqbench_phase"));
  if (pfn != nullptr) pfn(nPhase);
}

void FullBrowse(benchmark::State& state) {
  Setup* s = g_pSetup;
  const SizedTable& t = TableOf(kqbench::kFetchReferenceRows);
  double dReference = 0, dBrowse = 0, dPrevious = 0, dWindows = 0, dPreviousWindows = 0;
  std::string strError;
  for (auto _ : state) {
    HostTable table(s, t.pszWide);
    if (!table.bReady()) return state.SkipWithError(table.Error().c_str());
    Phase(1);
    const double dRef = dReferencePass(s, t, &strError);
    Phase(0);
    if (dRef < 0) return state.SkipWithError(("reference: " + strError).c_str());
    const long long llSelectsBefore = llSelects(s, &strError);
    const int64_t llT0 = kqbench::llProcessCpuNanoseconds();
    Phase(2);
    const long long llRows = table.llBrowse(t.llRows + 1);
    Phase(0);
    const int64_t llT1 = kqbench::llProcessCpuNanoseconds();
    if (llRows != t.llRows)
      return state.SkipWithError(("browse: " + std::to_string(llRows) + " rows; " + table.Error()).c_str());
    const long long llSelectsAfter = llSelects(s, &strError);
    if (llSelectsBefore < 0 || llSelectsAfter < 0)
      return state.SkipWithError(("Com_select: " + strError).c_str());
    // The second asking counts itself.
    dWindows += static_cast<double>(llSelectsAfter - llSelectsBefore - 1);
    // Out of range after the last row: PREVIOUS reads the last row first.
    Phase(3);
    if (!table.bPrevious(kPreviousReads, static_cast<int>(t.llRows)))
      return state.SkipWithError(("previous: " + table.Error()).c_str());
    Phase(0);
    const int64_t llT2 = kqbench::llProcessCpuNanoseconds();
    // Reads back past the first row the record cache still holds (the
    // cache emptied at its cap, the last time less than kPreviousReads rows
    // before the end) read windows before it from the server.
    const long long llSelectsBack = llSelects(s, &strError);
    if (llSelectsBack < 0) return state.SkipWithError(("Com_select: " + strError).c_str());
    dPreviousWindows += static_cast<double>(llSelectsBack - llSelectsAfter - 1);
    benchmark::DoNotOptimize(table.nChecksum());
    dReference += dRef;
    dBrowse += static_cast<double>(llT1 - llT0);
    dPrevious += static_cast<double>(llT2 - llT1);
  }
  const double dDataSeek = dDataSeekNsPerRead(s, kPreviousReads, &strError);
  if (dDataSeek < 0) return state.SkipWithError(("data_seek: " + strError).c_str());

  const double n = static_cast<double>(state.iterations());
  const double dRows = static_cast<double>(t.llRows) * n;
  const double dRefPerRow = dReference / dRows;
  state.counters["reference_cpu_ms"] = dReference / n / 1e6;
  state.counters["browse_cpu_ms"] = dBrowse / n / 1e6;
  state.counters["reference_ns_per_row"] = dRefPerRow;
  state.counters["browse_ns_per_row"] = dBrowse / dRows;
  state.counters["cpu_ratio"] = dBrowse / dReference;
  state.counters["browse_selects"] = dWindows / n;
  const double dPrevPerRead = dPrevious / (kPreviousReads * n);
  state.counters["prev_ns_per_read"] = dPrevPerRead;
  state.counters["prev_ratio"] = dPrevPerRead / dRefPerRow;
  state.counters["prev_selects"] = dPreviousWindows / n;
  state.counters["data_seek_ns_per_read"] = dDataSeek;
  state.counters["data_seek_ratio"] = dDataSeek / dRefPerRow;
}

void BackBrowse(benchmark::State& state) {
  Setup* s = g_pSetup;
  const SizedTable& t = TableOf(kqbench::kFetchReferenceRows);
  double dReference = 0, dBack = 0, dTurn = 0, dBackSelects = 0, dTurnSelects = 0;
  std::string strError;
  for (auto _ : state) {
    HostTable table(s, t.pszWide);
    if (!table.bReady()) return state.SkipWithError(table.Error().c_str());
    const double dRef = dReferencePass(s, t, &strError);
    if (dRef < 0) return state.SkipWithError(("reference: " + strError).c_str());
    const long long llSelects0 = llSelects(s, &strError);
    const int64_t llT0 = kqbench::llProcessCpuNanoseconds();
    const long long llRows = table.llBrowseBack(t.llRows, t.llRows + 1);
    const int64_t llT1 = kqbench::llProcessCpuNanoseconds();
    if (llRows != t.llRows)
      return state.SkipWithError(("back: " + std::to_string(llRows) + " rows; " + table.Error()).c_str());
    const long long llSelects1 = llSelects(s, &strError);
    // Out of range before the first row: NEXT reads the first row first.
    const int64_t llT2 = kqbench::llProcessCpuNanoseconds();
    if (!table.bReadOn(t.llRows, 0)) return state.SkipWithError(("turned round: " + table.Error()).c_str());
    const int64_t llT3 = kqbench::llProcessCpuNanoseconds();
    const long long llSelects2 = llSelects(s, &strError);
    if (llSelects0 < 0 || llSelects1 < 0 || llSelects2 < 0)
      return state.SkipWithError(("Com_select: " + strError).c_str());
    benchmark::DoNotOptimize(table.nChecksum());
    dReference += dRef;
    dBack += static_cast<double>(llT1 - llT0);
    dTurn += static_cast<double>(llT3 - llT2);
    // Each asking counts itself.
    dBackSelects += static_cast<double>(llSelects1 - llSelects0 - 1);
    dTurnSelects += static_cast<double>(llSelects2 - llSelects1 - 1);
  }
  const double n = static_cast<double>(state.iterations());
  const double dRows = static_cast<double>(t.llRows) * n;
  state.counters["reference_ns_per_row"] = dReference / dRows;
  state.counters["back_ns_per_row"] = dBack / dRows;
  state.counters["back_ratio"] = dBack / dReference;
  state.counters["back_selects"] = dBackSelects / n;
  state.counters["turn_ns_per_row"] = dTurn / dRows;
  state.counters["turn_ratio"] = dTurn / dReference;
  state.counters["turn_selects"] = dTurnSelects / n;
}

void CacheBytes(benchmark::State& state) {
  Setup* s = g_pSetup;
  const SizedTable& t = TableOf(kqbench::kFetchReferenceRows);
  double dGrowth = 0;
  std::string strError;
  for (auto _ : state) {
    HostTable table(s, t.pszWide);
    if (!table.bReady()) return state.SkipWithError(table.Error().c_str());
    const size_t nBefore = nHeapBytesInUse();
    const long long llRows = table.llBrowse(kBytesRows);
    const size_t nAfter = nHeapBytesInUse();
    if (llRows != kBytesRows)
      return state.SkipWithError(("browse: " + std::to_string(llRows) + " rows; " + table.Error()).c_str());
    dGrowth += static_cast<double>(nAfter) - static_cast<double>(nBefore);
  }
  long long llStored = 0;
  const double dClient = s->reference.dStoredBytesPerRow(
      s->pReference, SelectById(t) + " LIMIT " + std::to_string(kBytesRows), &llStored, &strError);
  if (dClient <= 0 || llStored != kBytesRows)
    return state.SkipWithError(("store_result: " + strError).c_str());
  const double dDriver = dGrowth / static_cast<double>(state.iterations()) / kBytesRows;
  state.counters["driver_heap_bytes_per_row"] = dDriver;
  state.counters["client_buffered_bytes_per_row"] = dClient;
  state.counters["bytes_ratio"] = dDriver / dClient;
}

void CostPerRow(benchmark::State& state) {
  Setup* s = g_pSetup;
  // Small tables browse more often, so that each figure rests on a second or so.
  const int anPasses[] = {40, 6, 1};
  double adBrowse[3] = {}, adReference[3] = {};
  std::string strError;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const SizedTable& t = kTables[k];
      HostTable table(s, t.pszWide);
      if (!table.bReady()) return state.SkipWithError(table.Error().c_str());
      for (int p = 0; p < anPasses[k]; ++p) {
        const double dRef = dReferencePass(s, t, &strError);
        if (dRef < 0) return state.SkipWithError(("reference: " + strError).c_str());
        const int64_t llT0 = kqbench::llProcessCpuNanoseconds();
        const long long llRows = table.llBrowse(t.llRows + 1);
        const int64_t llT1 = kqbench::llProcessCpuNanoseconds();
        if (llRows != t.llRows)
          return state.SkipWithError(
              ("browse: " + std::to_string(llRows) + " rows; " + table.Error()).c_str());
        adBrowse[k] += static_cast<double>(llT1 - llT0);
        adReference[k] += dRef;
      }
    }
  }
  const char* apszLabel[] = {"1e4", "1e5", "1e6"};
  double adPerRow[3];
  std::printf("browse cost per row (client CPU):\n");
  for (int k = 0; k < 3; ++k) {
    const double dRows =
        static_cast<double>(kTables[k].llRows) * anPasses[k] * static_cast<double>(state.iterations());
    adPerRow[k] = adBrowse[k] / dRows;
    const double dRefPerRow = adReference[k] / dRows;
    std::printf("  %8lld rows  driver %8.1f ns/row  reference %7.1f ns/row  ratio %5.2f\n",
                kTables[k].llRows, adPerRow[k], dRefPerRow, adPerRow[k] / dRefPerRow);
    state.counters[std::string("ns_per_row_") + apszLabel[k]] = adPerRow[k];
    state.counters[std::string("reference_ns_per_row_") + apszLabel[k]] = dRefPerRow;
  }
  std::fflush(stdout);
  state.counters["flat_ratio"] = adPerRow[2] / adPerRow[0];
}

// The client's own point SELECT of the row of nId and the kReadsAfterSeek
// rows after it, every row fetched; false with *pstrError.
bool bReferenceSeek(Setup* s, const SizedTable& t, int nId, unsigned int* pnChecksum,
                    std::string* pstrError) {
  kqbench::FetchTally tally;
  tally.nChecksum = *pnChecksum;
  const std::string sql = "SELECT id, code, name, amount, created, note FROM kqbench." +
                          std::string(t.pszName) + " WHERE id >= " + std::to_string(nId) +
                          " ORDER BY id LIMIT " + std::to_string(kReadsAfterSeek + 1);
  if (!s->reference.bFetchAll(s->pReference, sql, kqbench::eFetch::kUseResult,
                              kReadsAfterSeek + 1, &tally, pstrError))
    return false;
  *pnChecksum = tally.nChecksum;
  return true;
}

// The id of the i-th seek: ids spread over the whole table (a fixed stride
// prime to its size), each with kReadsAfterSeek rows after it.
int nSpreadId(int i, const SizedTable& t) {
  return static_cast<int>((static_cast<long long>(i) * 7919 * 131 + 17) %
                          (t.llRows - kReadsAfterSeek)) +
         1;
}

void Seek(benchmark::State& state) {
  Setup* s = g_pSetup;
  const SizedTable& t = TableOf(state.range(0));
  std::vector<int> anIds;
  for (int i = 0; i < kSeeks; ++i) anIds.push_back(nSpreadId(i, t));
  double dWall = 0, dCpu = 0, dReadWall = 0, dReadCpu = 0, dRefWall = 0, dRefCpu = 0;
  double dSelects = 0;
  std::string strError;
  for (auto _ : state) {
    HostTable table(s, t.pszWide);
    if (!table.bReady()) return state.SkipWithError(table.Error().c_str());
    bool bNotOffered = false;
    const int64_t llW0 = llWallNanoseconds();
    const int64_t llC0 = kqbench::llProcessCpuNanoseconds();
    for (int nId : anIds) {
      if (!table.bSeek(nId, &bNotOffered)) break;
    }
    const int64_t llC1 = kqbench::llProcessCpuNanoseconds();
    const int64_t llW1 = llWallNanoseconds();
    if (bNotOffered) {
      const std::string strSkip =
          "skipped: bHRecherche is not offered by this driver yet (" + table.Error() + ")";
      std::fprintf(stderr, "browse_bench: Seek/%lld %s\n", t.llRows, strSkip.c_str());
      return state.SkipWithError(strSkip.c_str());
    }
    if (!table.Error().empty()) return state.SkipWithError(table.Error().c_str());
    // A seek and the rows after it, as a program reads a few records from
    // a key; beside it the client's own point SELECT of the same rows.
    HostTable reads(s, t.pszWide);
    if (!reads.bReady()) return state.SkipWithError(reads.Error().c_str());
    unsigned int nChecksum = 0;
    const long long llSelectsBefore = llSelects(s, &strError);
    const int64_t llW2 = llWallNanoseconds();
    const int64_t llC2 = kqbench::llProcessCpuNanoseconds();
    for (int nId : anIds) {
      if (!reads.bSeek(nId, &bNotOffered) || !reads.bReadOn(kReadsAfterSeek, nId))
        return state.SkipWithError(("seek and read: " + reads.Error()).c_str());
    }
    const int64_t llC3 = kqbench::llProcessCpuNanoseconds();
    const int64_t llW3 = llWallNanoseconds();
    const long long llSelectsAfter = llSelects(s, &strError);
    if (llSelectsBefore < 0 || llSelectsAfter < 0)
      return state.SkipWithError(("Com_select: " + strError).c_str());
    // (The count asked after the loop is one of them.)
    dSelects += static_cast<double>(llSelectsAfter - llSelectsBefore - 1);
    for (int nId : anIds) {
      if (!bReferenceSeek(s, t, nId, &nChecksum, &strError))
        return state.SkipWithError(("reference seek: " + strError).c_str());
    }
    const int64_t llC4 = kqbench::llProcessCpuNanoseconds();
    const int64_t llW4 = llWallNanoseconds();
    benchmark::DoNotOptimize(nChecksum);
    dWall += static_cast<double>(llW1 - llW0);
    dCpu += static_cast<double>(llC1 - llC0);
    dReadWall += static_cast<double>(llW3 - llW2);
    dReadCpu += static_cast<double>(llC3 - llC2);
    dRefWall += static_cast<double>(llW4 - llW3);
    dRefCpu += static_cast<double>(llC4 - llC3);
  }
  const double dSeeks = static_cast<double>(kSeeks) * static_cast<double>(state.iterations());
  state.counters["seek_wall_us"] = dWall / dSeeks / 1e3;
  state.counters["seek_cpu_us"] = dCpu / dSeeks / 1e3;
  state.counters["seek_read_wall_us"] = dReadWall / dSeeks / 1e3;
  state.counters["seek_read_cpu_us"] = dReadCpu / dSeeks / 1e3;
  state.counters["reference_wall_us"] = dRefWall / dSeeks / 1e3;
  state.counters["reference_cpu_us"] = dRefCpu / dSeeks / 1e3;
  state.counters["seek_ratio"] = dReadWall / dRefWall;
  state.counters["seek_cpu_ratio"] = dReadCpu / dRefCpu;
  state.counters["selects_per_seek"] = dSelects / dSeeks;
}

// The client library's executable segments, once the driver has loaded it.
int nFindClientCode(struct dl_phdr_info* pInfo, size_t, void*) {
  const char* pszName = pInfo->dlpi_name != nullptr ? pInfo->dlpi_name : "";
  if (std::strstr(pszName, "libmariadb") == nullptr &&
      std::strstr(pszName, "libmysqlclient") == nullptr)
    return 0;
  for (int i = 0; i < pInfo->dlpi_phnum; ++i) {
    const auto& h = pInfo->dlpi_phdr[i];
    if (h.p_type != PT_LOAD || (h.p_flags & PF_X) == 0) continue;
    const uintptr_t nStart = pInfo->dlpi_addr + h.p_vaddr;
    if (g_nClientCodeEnd == 0 || nStart < g_nClientCodeStart) g_nClientCodeStart = nStart;
    if (nStart + h.p_memsz > g_nClientCodeEnd) g_nClientCodeEnd = nStart + h.p_memsz;
  }
  return 1;
}

void HeapCalls(benchmark::State& state) {
  Setup* s = g_pSetup;
  const SizedTable& t = TableOf(100000);
  double dDriverCalls = 0, dClientCalls = 0, dReferenceCalls = 0, dWindows = 0;
  std::string strError;
  for (auto _ : state) {
    HostTable table(s, t.pszWide);
    if (!table.bReady()) return state.SkipWithError(table.Error().c_str());
    if (table.llBrowse(kHeapWarmRows) != kHeapWarmRows)
      return state.SkipWithError(("warm browse: " + table.Error()).c_str());
    dl_iterate_phdr(nFindClientCode, nullptr);
    const long long llSelectsBefore = llSelects(s, &strError);
    const unsigned long long llBefore = g_llHeapCalls;
    const unsigned long long llClientBefore = g_llClientHeapCalls;
    if (!table.bReadOn(t.llRows - kHeapWarmRows, static_cast<int>(kHeapWarmRows)))
      return state.SkipWithError(("steady browse: " + table.Error()).c_str());
    const unsigned long long llAfter = g_llHeapCalls;
    const unsigned long long llClientAfter = g_llClientHeapCalls;
    const long long llSelectsAfter = llSelects(s, &strError);
    if (llSelectsBefore < 0 || llSelectsAfter < 0)
      return state.SkipWithError(("Com_select: " + strError).c_str());
    // The second asking counts itself.
    dWindows += static_cast<double>(llSelectsAfter - llSelectsBefore - 1);
    dDriverCalls += static_cast<double>(llAfter - llBefore);
    dClientCalls += static_cast<double>(llClientAfter - llClientBefore);
    const unsigned long long llRefBefore = g_llHeapCalls;
    if (dReferencePass(s, t, &strError) < 0)
      return state.SkipWithError(("reference: " + strError).c_str());
    dReferenceCalls += static_cast<double>(g_llHeapCalls - llRefBefore);
  }
  const double n = static_cast<double>(state.iterations());
  const double dRows = static_cast<double>(t.llRows - kHeapWarmRows);
  state.counters["heap_calls_per_row"] = dDriverCalls / n / dRows;
  state.counters["reference_heap_calls_per_row"] = dReferenceCalls / n / static_cast<double>(t.llRows);
  // Per window of the steady browse: every call, and those of the client
  // library's own code (the rest: the driver's, with its C++ runtime).
  state.counters["windows"] = dWindows / n;
  if (dWindows > 0) {
    state.counters["heap_calls_per_window"] = dDriverCalls / dWindows;
    state.counters["client_heap_calls_per_window"] = dClientCalls / dWindows;
  }
  state.counters["client_code_found"] = g_nClientCodeEnd > g_nClientCodeStart ? 1 : 0;
}

// PREVIOUS reads from the record cache alone, to be counted rather than
// timed: 600 rows of browse_10000 read forwards by a fresh context, then
// state.range(0) PREVIOUS reads (every row held). Run twice under
// qemu-i386's block log with two counts of reads; the difference over the
// difference of reads is the work of one read, free of the set-up.
void PreviousCounted(benchmark::State& state) {
  Setup* s = g_pSetup;
  const SizedTable& t = TableOf(10000);
  constexpr long long kForward = 600;
  const int nReads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    HostTable table(s, t.pszWide);
    if (!table.bReady()) return state.SkipWithError(table.Error().c_str());
    if (table.llBrowse(kForward) != kForward)
      return state.SkipWithError(("browse: " + table.Error()).c_str());
    // The first PREVIOUS after the last NEXT reads the row before it.
    if (!table.bPrevious(nReads, static_cast<int>(kForward) - 1))
      return state.SkipWithError(("previous: " + table.Error()).c_str());
    benchmark::DoNotOptimize(table.nChecksum());
  }
}

// Exact seeks each followed by kReadsAfterSeek NEXT reads, to be counted
// rather than timed: state.range(0) seeks of the ids Seek spreads over the
// table of state.range(1) rows (the first of them), by a fresh context. Run
// twice under a counter (clang's execution counts, qemu-i386's block log)
// with two counts of seeks; the difference over the difference of seeks is
// the work of one seek and its reads, free of the set-up. The two sizes
// tell whether a seek's cost depends on the table's.
void SeekCounted(benchmark::State& state) {
  Setup* s = g_pSetup;
  const SizedTable& t = TableOf(state.range(1));
  const int nSeeks = static_cast<int>(state.range(0));
  double dHeapCalls = 0;
  for (auto _ : state) {
    HostTable reads(s, t.pszWide);
    if (!reads.bReady()) return state.SkipWithError(reads.Error().c_str());
    bool bNotOffered = false;
    const unsigned long long llBefore = g_llHeapCalls;
    for (int i = 0; i < nSeeks; ++i) {
      const int nId = nSpreadId(i, t);
      if (!reads.bSeek(nId, &bNotOffered) || !reads.bReadOn(kReadsAfterSeek, nId))
        return state.SkipWithError(("seek and read: " + reads.Error()).c_str());
    }
    dHeapCalls += static_cast<double>(g_llHeapCalls - llBefore);
  }
  // Every heap call of the process while the seeks ran, the client
  // library's among them.
  state.counters["heap_calls_per_seek"] =
      dHeapCalls / static_cast<double>(nSeeks) / static_cast<double>(state.iterations());
}

// One pass of 10^6 rows is seconds: one iteration each.
BENCHMARK(FullBrowse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BackBrowse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CacheBytes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CostPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Seek)->Arg(10000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HeapCalls)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PreviousCounted)->Arg(200)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SeekCounted)
    ->Args({100, 10000})
    ->Args({300, 10000})
    ->Args({100, 1000000})
    ->Args({300, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kqbench::AddEmulationContext();

  auto* s = new Setup;
  bool bNoServer = false;
  if (!bMakeSetup(s, &bNoServer)) {
    std::fprintf(stderr, "browse_bench: %s%s\n", bNoServer ? "skipped: " : "", s->strError.c_str());
    EndSetup(s);
    delete s;
    return bNoServer ? 0 : 1;
  }
  g_pSetup = s;
  // The server's pages of the table warm before any figure is taken.
  std::string strError;
  if (dReferencePass(s, TableOf(kqbench::kFetchReferenceRows), &strError) < 0) {
    std::fprintf(stderr, "browse_bench: %s\n", strError.c_str());
    EndSetup(s);
    delete s;
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndSetup(s);
  delete s;
  g_pSetup = nullptr;
  return 0;
}
