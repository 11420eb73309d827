// The server's writes through the driver it loaded, against the client
// library sending the same statements, in one process and one run.
//
// The driver's road is the server's: kq230maria.so loaded by the stand-in
// host (host/harness/host_harness.h) and started as the server starts it;
// a stand-in connection over the Unix socket ("KQ Cache Size=-2", as the
// browse benchmark has it); the table object from INADriver::piGetTable over
// a stand-in description of the six items, opened read-write for a context
// of its own. Values go into the record as the server puts raw values there
// (bGetRecord, then vSetItemValue of the slot's bytes), then:
//   adds             bHAjoute of the record (the driver sends INSERT ...
//                    RETURNING and takes the stored row back);
//   modifies (read)  bHLitxxx FIRST / NEXT on id, two items changed,
//                    bHModifie of the current record;
//   modifies (num)   two items changed, bHModifie of record number id;
//   deletes          bHSupprime of record number id.
// The reference runs, on its own connection over the same socket, the same
// texts the driver sends, byte for byte, lock guard included
// (mysql_real_query; the RETURNING row stored and fetched,
// mysql_affected_rows read after an UPDATE or DELETE), every text made
// before the clock starts. The guard is the driver's text, not its work:
// the server evaluates it, and the client library sends its bytes on either
// road, so the ratios weigh only what the driver does beside the library.
// Driver and reference each write their own
// table of the same shape in the kqbench schema (made by this program):
//   id INT AUTO_INCREMENT primary key, n INT, big BIGINT, name VARCHAR(40),
//   amount DOUBLE, created DATETIME (all NOT NULL, utf8mb4),
// emptied before each pass, so that both number their rows 1..N, and
// compared after each phase (a run whose tables differ fails). Within a
// phase the two roads take turns over blocks of 50 rows (rows 1-50 the
// reference then the driver, rows 51-100 the driver then the reference,
// and so on; in a transaction each road's spans the whole phase), so that
// the machine's load and the server's state weigh on both alike. The
// server's
// description declares id a plain INT item: the driver takes the value of
// such a key as the record number, which the writes by number use. A short
// untimed cycle warms both roads before the measured one.
//
//   Writes/autocommit   N adds, N modifies after a read, N modifies by
//                       record number, N deletes, each statement its own
//                       transaction (autocommit).
//   Writes/transaction  the same inside one transaction each phase
//                       (bTransactionBegin / bTransactionCommit through the
//                       driver, BEGIN / COMMIT for the reference).
// Per operation: client CPU (CLOCK_PROCESS_CPUTIME_ID: the server is another
// process, the driver runs in this one) and wall time of both roads, in
// microseconds, and the driver's over the reference's: add_ratio,
// modify_ratio (after a read: the read's share is the driver's alone),
// modify_num_ratio, delete_ratio (CPU), *_wall_ratio, and *_block_ratio,
// the median of the blocks' CPU ratios (a burst of load moves a few blocks,
// not the median). Goals: adds at most
// 1.3x, modifies and deletes of unlocked records 2x, of locked ones 1.2x.
// Beside them, the statements each road sent per operation (drv_*_statements,
// ref_*_statements; lock_pair_statements), counted by the server's Questions
// around each phase: a write must send no more than the reference.
//   LockedWrites        N adds, then N lock-and-unlock pairs (bHBloqueNumEnr
//                       + bHDebloqueNumEnr: lock_pairs_per_s), then every
//                       record locked and modified by record number under
//                       its lock (the write then sends the plain UPDATE:
//                       locked_modify_ratio, goal 1.2x), then unlocked.
//                       Registered only when the driver offers record locks:
//                       otherwise the program prints "locks not built on
//                       this branch" and goes on.
//
// N: --write_ops=N or KQ_WRITE_BENCH_OPS; by default 100,000, or 2,000 when
// the program runs under emulation (qemu-i386), where 100,000 would take
// hours. N is printed.
//
// Figures (emulated under qemu-i386, RelWithDebInfo, a shared 8-core
// machine under load, N = 2,000, medians of three runs; under emulation
// ratios, not times, are what counts, and the reference's own figures move
// by 30-40% from run to run at this N). Client CPU per operation, driver
// against reference, and the ratio (wall ratio in brackets):
//                     autocommit                    one transaction
//   add               251 / 59 us   5.2 (3.6)       332 / 82 us   4.3 (3.2)
//   modify, read      379 / 27 us  11.8 (6.2)       502 / 45 us  11.1 (8.6)
//   modify, number    327 / 26 us  12.6 (7.0)       414 / 57 us   7.9 (5.6)
//   delete             55 / 29 us   2.1 (1.5)        68 / 65 us   1.7 (1.4)
// One run at N = 10,000 gave the same picture: add 4.2 / 6.1, modify after a
// read 13.5 / 16.9, by number 14.8 / 15.3, delete 2.3 / 1.6 (autocommit /
// transaction).
// With the record locks joined to the writes, and the row read back after
// an UPDATE only for ON UPDATE or generated columns (one run, N = 1,000, same
// machine): add 5.9 / 6.8, modify after a read 6.3 / 6.0, by number
// 5.6 / 4.5, delete 3.6 / 3.8 (autocommit / transaction; the driver's texts
// now carry the lock guard, which the reference's texts, made before the
// join, do not); LockedWrites: locked modify 3.8 (wall 2.1), 487 lock-and-
// unlock pairs a second.
// Before the change below, each write built its text through the command
// builder (wide texts, then UTF-8) and an add converted its RETURNING row
// into the record.
// With the writes' texts written straight in the connection's bytes (the
// table's and columns' quoted names and the RETURNING list made once per
// record, no command object, parameter or wide text per write, the guard
// written as bytes; the statements sent are unchanged, byte for byte), and
// the reference sending the same guard, four runs of each driver back to
// back with the same program, N = 5,000, emulated under qemu-i386 on the
// shared machine under heavy load (load average 25-35), medians. Client CPU
// of the driver per operation before -> after, reference, ratio before ->
// after (autocommit / transaction; the runs' ratios spread by +-30%):
//   add              363 -> 338 / 353 -> 279 us, ref 52-56   6.2 -> 6.3 / 7.9 -> 5.7
//   modify, read     244 -> 168 / 219 -> 145 us, ref 26-33   7.5 -> 5.6 / 7.3 -> 5.2
//   modify, number   185 -> 132 / 213 -> 117 us, ref 25-34   7.2 -> 4.7 / 7.3 -> 5.0
//   delete           128 ->  84 / 136 ->  67 us, ref 24-30   5.8 -> 2.5 / 5.4 -> 2.4
//   locked modify    153 -> 129 us, ref 21-30                5.2 -> 6.1 (the reference's
//                    own median fell from 30 to 21 us between the two sets)
//   lock-and-unlock  159 -> 180 pairs a second, 1,937 -> 1,853 us of CPU a pair
// Where the cost still goes (cycle counters around the steps in a scratch
// build, wall cycles of the steps that make no server call, N = 1,000):
// each value's literal about 24,000 cycles (the value holder typed after the
// column 6,000, the connection's literal writer 11,500), an add's RETURNING
// row converted into the record 37,000, the row of a write by number (a
// copy of the record) 18,000, the caches told of the write 16,000, the
// guard 7,000. Next: literals of integers and texts written without the
// holder and the general writer, the RETURNING row written straight into
// the record buffer.
// With each literal written from its record slot (integers and MariaDB's
// date-times as their text, texts and binaries handed from the slot to the
// connection's escaping hook, numbers of the other kinds as the writer's own
// text of the value: no holder, no copies of the value; the bytes sent are
// unchanged, tests/tables/write_literal_test.cc) and the row of a write by
// number made in a buffer the data access keeps (no clone, no cast of the
// key), three runs of each driver alternating with the same program,
// N = 2,000, emulated under qemu-i386 on the shared machine under heavy
// load (other builds running), medians. Client CPU of the driver per
// operation before -> after, and the ratio before -> after (autocommit /
// transaction):
//   add              340 -> 290 / 313 -> 217 us   5.6 -> 3.9 / 5.9 -> 4.4
//   modify, read     191 -> 142 / 163 -> 111 us   5.0 -> 3.5 / 4.9 -> 3.8
//   modify, number   153 ->  82 / 140 ->  86 us   4.1 -> 2.4 / 4.0 -> 2.8
//   delete            99 ->  55 /  85 ->  59 us   2.7 -> 1.8 / 2.6 -> 2.0
//   locked modify    138 -> 110 us                 4.3 -> 3.3
// (the reference's own medians: add 50-74, modify 30-41, by number 28-36,
// delete 29-37, locked modify 30-33 us.) Where the cost still goes (cycle
// counters around the steps in a scratch build, N = 1,000, autocommit; the
// steps that make no server call): an add's RETURNING row converted into the
// record by the read road's cell conversions 24,000-32,000 cycles; a
// literal 8,000 on average (an integer 1,900, a Unicode text through the
// escaping hook 8,500, a DOUBLE through the language's conversion entry the
// most); the caches told of the write 7,700; the row of a write (its
// identifier, the row by number) 7,000; the lock guard 4,700; a row's
// condition 4,700. A modify after a read also pays for its read.
// With a result described as the one before taking its column table and
// cell plan again (an add's RETURNING row no longer converts six field
// names and plans six cells), the write layout's per-column facts, the
// version slot and the guard's fixed text made once, the other contexts'
// caches told only when the table has another data access, integer keys
// read from their slots, and the slot-taking statement of a record lock
// made once per data access: three runs of each driver alternating with the
// same program (the driver chosen by KQ_DRIVER_PATH), N = 2,000, emulated
// under qemu-i386 on the shared machine while a sanitized build ran,
// medians. Client CPU of the driver per operation before -> after, and the
// ratio before -> after (autocommit / transaction):
//   add              185 -> 114 / 160 -> 112 us   4.0 -> 2.3 / 3.6 -> 2.6
//   modify, read      96 ->  85 /  87 ->  90 us   2.9 -> 3.7 / 3.5 -> 3.2
//   modify, number    65 ->  62 /  65 ->  71 us   2.4 -> 2.4 / 2.5 -> 2.4
//   delete            46 ->  42 /  45 ->  45 us   1.4 -> 1.7 / 1.7 -> 1.4
//   locked modify     69 ->  69 us                 3.0 -> 2.6
//   lock-and-unlock  376 -> 447 pairs a second, 1,408 -> 1,127 us of CPU a pair
// (the reference's own medians: add 42-53, modify 25-32, by number 26-27,
// delete 25-32, locked modify 24-28 us; the modifies' and deletes' changes
// are within the runs' spread). Statements per operation, both drivers and
// the reference alike: 1 for every write (a modify after a read 1.001-1.002:
// the browse's windows; in a transaction BEGIN and COMMIT over N); 5 per
// lock-and-unlock pair (the record read by number, the slot, GET_LOCK, the
// row FOR UPDATE, one DO RELEASE_LOCK of both names). Cycle counters around
// the steps (a scratch build, N = 1,000, autocommit, steps with no server
// call): the RETURNING row into the record 16,500, the cells alone (the
// column table and the plan, 17,700 for the plan alone, no longer made per
// add), the add's
// column list 11,100 (14,600), the caches told 8,800 (10,400; what is left
// is the browse's own cache storing the row again), the row of a write
// 6,200, the guard 4,200 (5,500), the row's condition 3,500, the version
// count 90 (1,600); a DOUBLE's literal through the language's conversion
// 22,600 and a Unicode text's 6,800 are most of what an add still adds.
// With a double written as its shortest exact text (std::to_chars, no
// conversion through the language), a Unicode text escaped straight into
// the UTF-8 bytes sent (no copy of its bytes first), an add's text up to its
// first value kept while the same columns are written, a write that gives
// its record's lock back skipping the identifier when the connection holds
// no record lock of the table, and a table's first record lock taking its
// slot and the record's name in one statement: two sets of three runs of
// each driver alternating with the same program, N = 2,000, emulated under
// qemu-i386 on the shared machine (load average near 30, the second set
// beside a sanitized build), medians. Client CPU of the driver per
// operation before -> after, and the ratio before -> after (autocommit /
// transaction), first set; the second set in brackets:
//   add              120 -> 102 / 121 -> 97 us   2.7 -> 2.2 / 2.6 -> 1.9  (2.6 -> 2.5 / 2.8 -> 2.4)
//   modify, read     103 ->  97 /  98 -> 92 us   3.8 -> 3.4 / 3.7 -> 3.2  (4.3 -> 3.5 / 3.5 -> 2.9)
//   modify, number    70 ->  63 /  65 -> 68 us   2.4 -> 2.3 / 2.4 -> 2.3  (3.0 -> 2.5 / 2.4 -> 2.9)
//   delete            46 ->  48 /  45 -> 47 us   1.8 -> 1.6 / 1.9 -> 1.5  (2.0 -> 1.6 / 1.9 -> 2.0)
//   locked modify     69 ->  69 us (86 -> 69)    2.4 -> 2.4 (2.7 -> 2.5)
//   lock-and-unlock  5 -> 4 statements a pair; 1,150 -> 1,137 us of CPU a pair
//                    (1,327 -> 1,250), 414 -> 417 pairs a second (186 -> 222)
// (the reference's own medians: add 47-53, modify 27-35, by number 26-30,
// delete 23-31, locked modify 28-34 us; the modifies' and deletes' changes
// are within the runs' spread). Statements per write: 1 on both roads, as
// before. A lock-and-unlock pair: the record read by number, one statement
// for the slot and GET_LOCK, the row FOR UPDATE, one DO RELEASE_LOCK of both
// names; most of its CPU is the slot's CASE of 127 names (some 14,000
// characters) converted and sent each time a pair takes the slot again.
// Where a write's own time went then (cycle counters around the steps in a
// scratch build, N = 2,000, autocommit, the steps that make no server
// call; the machine under heavy load, so within some 20%): an add's values
// 37,000-45,000 cycles (the literals: an INT 4,000, a BIGINT 3,000, a
// Unicode text 5,500-6,200, a DOUBLE 8,700-10,000, a DATETIME 3,400), the
// RETURNING row's cells 14,600-22,000 (the cell plan is kept across adds:
// this is the slot writers' own work), the result's column table found
// again 13,000 and the row's fetch 10,000 (both in the back end's result
// handling), the guard and layout 5,500, the column choice 6,200; a modify
// after a read: its read 39,000-129,000 (the browse's move from its cache),
// the caches told 17,000-26,000 (the browse's cache storing the row
// again), the SET text 22,000 (two literals 10,000), the WHERE 5,000 and
// the guard's copy 4,000; a modify by number: its row 8,500-11,700.
// With a record lock by key number taken first and the row then read once
// FOR UPDATE (no plain read before it), the lock statements sent as ASCII
// bytes (the slot expression made once as bytes, not a wide text of some
// 14,000 characters converted per pair), a modify's changed columns told
// from the two buffers' slots, a write by key number setting only the key
// of the row it names (no copy of the record), the row identifier made
// once per write for its lock steps, and the server's RETURNING answer
// kept: two sets of each driver alternating with the same program,
// N = 2,000, emulated under qemu-i386 on the shared machine at load
// average 35-45 (a sanitized build beside it), client CPU of the driver
// per operation before -> after, and the ratio before -> after
// (autocommit / transaction), first set; the second set in brackets:
//   add              117 -> 113 / 121 -> 129 us   2.6 -> 2.3 / 2.4 -> 2.3  (2.1 -> 1.9 / 2.1 -> 2.5)
//   modify, read      95 -> 124 /  84 -> 119 us   3.6 -> 3.9 / 2.7 -> 2.9  (3.4 -> 3.2 / 3.3 -> 4.1)
//   modify, number    65 ->  73 /  61 ->  77 us   2.7 -> 2.9 / 2.3 -> 2.8  (2.4 -> 2.6 / 2.4 -> 2.5)
//   delete            40 ->  44 /  44 ->  59 us   1.5 -> 1.7 / 2.2 -> 1.3  (1.5 -> 1.4 / 1.6 -> 1.5)
//   locked modify     65 ->  60 us                1.9 -> 2.2 (2.9 -> 2.3)
//   lock-and-unlock  4 -> 3 statements a pair; 1,379 -> 535 us of CPU a pair
//                    (1,277 -> 566), 206 -> 424 pairs a second (232 -> 432)
// (the reference's own figures moved by up to half between runs, a modify
// after a read 25-41 us: at this load the writes' changes, a few thousand
// cycles each, are within the spread; three more alternations of the autocommit writes alone gave the
// same: modify after a read 107 / 97 / 137 us before, 89 / 106 / 116
// after.) Statements per write: 1 on both roads, as before. A
// lock-and-unlock pair: one statement for the slot and GET_LOCK, the row
// FOR UPDATE, one DO RELEASE_LOCK of both names.

// What a write's own steps cost then (cycle counters around the steps in a
// scratch build, wall cycles of the steps that make no server call, N =
// 2,000, autocommit, emulated under qemu-i386 at load average 30-36):
//   add               the RETURNING row's cells 14,900 (six cells of 1,650,
//                     1,350 of them the slot writer's own conversion, 180
//                     the mark: the plan kept across adds leaves the
//                     conversions), the result described again 11,000-
//                     14,000 (its field facts compared with the last
//                     table's 6,000), the result freed 3,900, the record
//                     copied to the row as read 2,200;
//   modify, read      the read 39,000-64,000 (the browse's move: the
//                     statement's move on its cache 18,000, the row
//                     restored from the cache 3,900-4,500), the caches told
//                     17,000 (the row found by its identifier 3,200, stored
//                     again 7,400: a longer row than the one held takes
//                     new room), the row of the write 9,300, the record
//                     copied after it 6,800;
//   every modify      the SET text some 17,000 (the literals), the WHERE,
//                     guard and run around the client library's call some
//                     20,000.
// With the field facts of a result compared where the client library holds
// them (no key written per result) and the memos a write sent found from
// the write layout: four sets of each driver alternating with the same
// program, N = 2,000, emulated under qemu-i386 on the shared machine at
// load average 30-36 (builds beside it), medians of client CPU per
// operation before -> after, and of the ratio (autocommit / transaction):
//   add              100 -> 121 /  137 ->  94 us   1.8 -> 2.6 / 2.0 -> 2.2
//   modify, read     115 ->  90 /  102 ->  83 us   3.4 -> 3.1 / 3.1 -> 3.2
//   modify, number    83 ->  56 /   63 ->  54 us   2.5 -> 2.0 / 2.3 -> 2.2
//   delete            57 ->  43 /   47 ->  41 us   1.6 -> 1.7 / 1.7 -> 1.5
//   locked modify     65 ->  63 us                 2.5 -> 2.5
//   lock-and-unlock  487 -> 442 us of CPU a pair, 636 -> 703 pairs a second
// The runs' own figures spread by 30-50% (the reference's add 44-82 us):
// no change above is beyond that spread; four more runs of the autocommit
// writes at N = 4,000 gave adds of 98 / 102 us before and 103 / 92 after.
// Statements: 1 per write on both roads, 3 per lock-and-unlock pair, as
// before. The counters put the describing of a RETURNING result at
// 13,500-19,900 cycles before and 11,200-16,800 after (two and three runs):
// within the spread too. browse_bench's FullBrowse, one run each: cpu_ratio
// 18.9 before, 18.2 after.
// LockedWrites, 2026-12-13. Where a locked modify and a lock-and-unlock pair
// spent the driver's work (clang's execution counts over the program, the
// phase run once and five times, the difference per operation, N = 500;
// counter units, not cycles): a locked modify 2,623, of which its lock
// steps 544 (the record's entry found in an ordered table of every lock
// held, some 14 string comparisons at 500 locks; the table's entry found
// twice; the identifier copied), the rest the plain modify's road; a pair
// 17,162, more than half of it the read FOR UPDATE through the browse
// statement (its SELECT built as wide text, scanned for the row limit's
// place, converted to UTF-8), the rest the lock statements, among them the
// slot statement of some 14,000 characters sent and parsed again with each
// pair (the slot goes with the table's last lock). With a lock asking first,
// alone, for the slot its data access held last (the long statement only
// when another connection took it), the lock statements naming their one
// column (the server no longer sends the expression's text back), the
// connection's record locks found by hashing, and an unlock by key number
// finding its lock at once: a locked modify's lock steps 349 units of
// 2,429, a pair 17,436 (the slot statement's copy, sending and parsing are
// not counted there). Four runs of each driver alternating with the same
// program, N = 2,000, emulated under qemu-i386, Release, the shared machine
// at load average 30-38 (builds beside it), medians before -> after:
//   locked modify     73 -> 70 us of CPU, ratio 2.8 -> 2.4 (runs 2.4-3.3 /
//                     2.1-3.1; the reference's own 24-38 us)
//   lock-and-unlock  517 -> 407 us of CPU a pair, 474 -> 854 pairs a second,
//                    3 statements a pair, as before
// The locked modify's goal of 1.2 is not reached: what is left of it is the
// plain modify's road, the same as an unlocked modify's less the guard.

// LockedWrites, 2026-12-13, later. With a lock by key number reading its
// row FOR UPDATE through the SELECT its last lock built (kept per data
// access, only the key's value put again into the holder its parameter
// shares with the condition; another statement, command, key or connection
// takes the whole road), the lock statements and the release run on one
// back-end statement the data access keeps (the answer's column table
// described once, the release sent as bytes, no wide text converted), and
// the lock table's entry, made again with each first lock of the table,
// sharing the table's lock texts (only the key copied, not four texts).
// Executed translation blocks of the whole process under qemu-i386 (-d
// nochain,exec; N = 20, the pairs run once and five times, the difference over 80 pairs;
// deterministic, unlike the clock at this load): 27,750 blocks a pair
// before, 16,051 after (-42%, the client library's share included). A
// locked modify (the modify phase run and left out, the difference over N,
// the reference's modify included): 4,405 blocks before, 4,416 after, the
// same: its lock lookup is a small share of it. Three alternations of each
// driver with the same program, N = 2,000, Release, emulated under
// qemu-i386 on the shared machine at load average 30-40, medians before ->
// after (the runs in brackets):
//   lock-and-unlock   356 -> 250 us of CPU a pair (347-395 / 242-284),
//                     1,361 -> 1,632 pairs a second (940-1,609 /
//                     1,528-1,941), 3 statements a pair as before
//   locked modify     ratio 2.56 -> 2.33 (2.21-2.92 / 2.14-2.66; the
//                     reference's own 24-28 us): within the spread.
// What a locked modify adds to the reference is the plain modify's road.

// 2026-12-13, adds and modifies. Where a write's own work went, counted
// blocks of a scratch clang build instrumented for execution counts (the
// driver's library only; Writes/autocommit, N = 2,000 plus the warm-up
// cycle: 8,800 writes and 2,200 reads; deterministic, unlike the clock at
// this load): 23.16 million blocks before, some 2,600 a write. The largest
// write-specific items: a Unicode text put into the record by the server
// (vSetItemValue) 206 blocks, a call into the UTF-16 converter per
// character; a Unicode literal 156 (the slot's UTF-16 made wide, checked
// against the code page, escaped into UTF-8); the RETURNING row's cells
// (the slot writers' own parsing) and the result's field facts compared
// (75 an add); the caches told of a modify 34 for the store alone (the row
// stored again: its identifier hashed, unlinked and linked again); the
// memos looked for after every write 27. With a first-plane character put
// as its one unit in place (the converter only for the others), the
// browse's row refreshed where it stands (CNARecordCache::eRefresh: the
// same identifier keeps its hash place; a longer last row of its chunk
// grows in place) and the memo pass skipped for a record without memos:
// 21.85 million blocks (-5.7%; the text put 44, the caches' store 21, the
// memo pass 6). Statements per write unchanged: 1 on both roads (a modify
// after a read 1.0005, the browse's windows; in a transaction BEGIN and
// COMMIT over N), the texts sent byte for byte as before. The clock, two
// alternations of each driver with the same program, N = 4,000, emulated
// under qemu-i386 on the shared machine at load average 25-30 (builds and
// other helpers' tests beside it): client CPU per operation of the driver
// spread 92-216 us for adds on unchanged code, the reference's own add
// 50-80 us, so that the ratios moved by a factor of two from run to run
// and no change above shows in them. Means of the two alternations
// (autocommit / transaction), before -> after:
//   add              ratio 1.9 / 1.5 -> 2.7 / 2.2, CPU 102 / 102 -> 136 / 152 us
//   modify, read     ratio 3.4 / 4.3 -> 3.6 / 2.9, CPU 107 / 107 -> 101 / 111 us
//   modify, number   ratio 3.3 / 2.1 -> 2.8 / 2.4
//   delete           ratio 1.8 / 1.8 -> 2.3 / 1.1
// (the add's road lost blocks and no step was added to it: its clock
// moved with the machine's load, as the delete's, whose road is the same
// before and after).
// browse_bench's FullBrowse, one run each: cpu_ratio 16.0 before, 13.7
// after (within its spread).

// LockedWrites, 2026-12-13, the lock texts. Counted work (clang's
// execution counts, counter units per operation, not cycles: the phase run
// and left out, N = 300, the difference over N; deterministic): a
// lock-and-unlock pair 6,328 before, 4,027 after (-36%); its string work
// (the lock and release statements written afresh, some 60 appends and 16
// heap blocks a pair, and the lock table's entry made and freed with each
// pair) 2,088 -> 613, no heap block left; what stays is the row's read FOR
// UPDATE (its cells parsed 300, the answer's fields compared with the last
// 160) and the client library. A locked modify 1,913 -> 1,877: its lock
// steps were some 150 of it, the rest the plain modify's road (the SET
// text's literals, the UPDATE run). The change: the last lock statement
// and release of each shape kept, only the identifier's digits written
// again; the table's entry in the lock table kept while the session
// lasts; an unlock by key number released on the entry it found; a
// locked modify that set no key column not making the identifier again.
// Four alternations of each driver with the same program, N = 2,000,
// Release, emulated under qemu-i386 on the shared machine at load average
// 25-30, medians before -> after (runs in brackets):
//   lock-and-unlock   247 -> 199 us of CPU a pair (194-376 / 159-240),
//                     1,982 -> 2,291 pairs a second (1,190-2,727 /
//                     1,906-3,205), 3 statements a pair as before
//   locked modify     ratio 2.34 -> 2.15 (1.56-2.51 / 1.81-2.50), the
//                     reference's own 23-37 us: within the spread.
// The goal of 1.2 for a locked modify is not reached: what it adds to the
// reference is the plain modify's road, not its lock.

// 2026-12-14, the comparison made fair. The reference's own CPU per add
// moved from 49 to 158 us within one run and 36 to 152 us between runs:
// each road ran its whole phase after the other, the reference first, so
// that a change of the machine's load between the two halves (other
// programs' builds starting or ending: the same work's CPU time moves by up
// to half with the load, a process woken from a longer wait for the server
// running on colder caches) went into the ratio whole, and the reference
// always met the server first after the tables were emptied. The roads now
// take turns over blocks of 50 rows, the first changing sides each block,
// and *_block_ratio gives the blocks' median. Five runs of each program
// alternating, the same driver (integ's), N = 2,000, Release, emulated
// under qemu-i386 on the shared machine at load average 5-14 (builds
// beside it), the ratios' spread, then the median (autocommit /
// transaction):
//   add               before 1.58-2.68 / 1.06-2.01, median 2.02 / 1.54
//                     after  1.34-2.51 / 1.31-2.16, median 2.02 / 1.97;
//                     block medians 1.66-2.05 / 1.67-2.13, median 1.88 / 1.82
//   locked modify     before 1.66-2.67, median 2.49
//                     after  2.24-2.54, median 2.31; block medians
//                     2.12-2.31, median 2.20
// (the others after, medians of the overall ratio: modify after a read
// 2.64 / 2.86, by number 1.87 / 2.02, delete 1.75 / 1.71.) The low adds of
// before (1.06, 1.40) were the reference's half run under more load than
// the driver's. Executed translation blocks of the whole process under
// qemu-i386 (-d nochain,exec; N = 20, one road alone, its phase run once and
// three times, the difference per operation; deterministic): an add in a
// transaction 7,530 blocks by the driver, 5,772 by the reference (1.30; the
// client library 2,717 / 2,695, the C library 2,579 / 2,462, the driver's
// library 1,905 / 509: some of its work, resource texts unpacked, ran
// with the reference's road alone, which grows with the run, not with the
// adds; not looked into); a locked modify 2,771 / 1,072 (2.6; the driver's library
// 1,338, spread over some sixty functions, the largest the UPDATE's text
// and its shape 160, a Unicode literal 82, the lock's lookup in the
// connection's table and the identifier some 120). Blocks are not time: a
// DOUBLE cell of the RETURNING row read by the C++ library counts 146
// blocks an add and costs some 0.4 us under emulation, less than a reader
// through the x87's extended format (0.6 us, its arithmetic emulated).
// The goals of 1.3 for adds and 1.2 for locked modifies are not met.
// LockedWrites, 2026-12-14, the locked modify's own road. Counted work of
// the driver's library per locked modify (the modify phase run and left
// out, N = 300, the difference over N; deterministic): clang's execution
// counts 1,616 -> 1,567 units; executed translation blocks under
// qemu-i386 (-d nochain,exec, N = 60) 1,360 -> 1,306, its calls into the C
// library 26 -> 20 (memcmp). Syscalls per modify are the reference's, one
// send and its answer. The change: the row of a record number takes its
// key's bytes and mark where the write layout placed the key's slot (no
// store through the record buffer, 50 blocks); a write that keeps its lock
// and can move no name does not look at the lock table after the UPDATE; a
// modify compares its slots of four and eight bytes in place, asks a
// column nothing when its slot is unchanged in two buffers of the same
// marks, and reads a literal's mark from a buffer of the layout's shape. Reading the record's
// own number from the layout's slot saved 21 blocks but cost 26 counted
// units: left out. What the driver's library still spends per locked
// modify, in blocks: the changed columns and the text's shape
// (_bUpdateOnce 120, _bPutShape 48), the literals (a Unicode text 74 in
// its escaping and 64 in the slot form's writer, the spans and spaces
// around each 47), the WHERE's key (the integer literal's type checks 25),
// the row of the number and its identifier (_pclRecNumRow 37, the
// identifier 29, the number key asked three times 24), the lock table's
// check under the record's own lock (about 70: the holder, the table's
// entry, the identifier hashed and found), the run around the client
// library's calls (about 80: the text run, its result asked, the affected
// rows, the statement reset), the record copied to the row as read (33),
// and the server's own two puts into the record (about 130, a Unicode
// text's among them).
// Three alternations of each driver (base's against this one's, the same
// program), N = 2,000, Release, emulated under qemu-i386, with the whole
// test suite running beside them: driver CPU per locked modify 49 / 58 /
// 47 us before, 48 / 52 / 64 after, the reference's own 9-27 us, so that
// the ratios (block medians 1.5-5.7) say nothing at that load; lock pairs
// 140-243 / 155-205 us of CPU. Statements: 1 per modify, 3 per pair, as
// before. A quieter set (load average 7-9), three alternations each:
// N = 2,000, driver CPU per locked modify 47 / 37 / 46 us before, 37 / 64 /
// 48 after, the reference's 9-17 us; N = 6,000, 83 / 125 / 97 before,
// 96 / 93 / 89 after, the reference's 11-12 us (block ratios 7.5-11.7):
// a locked modify's CPU about doubles from 2,000 to 6,000 locks held,
// while a modify by number without locks does not (Writes/autocommit, 47
// and 41 us at N = 2,000 and 6,000). The driver's counted work does not
// grow with N (1,567 units a modify at N = 300, 1,566 at N = 1,000); in
// executed blocks (N = 400 against 60) its library stays, and the C
// library's allocator grows by some 170 blocks an operation (entered from
// operator new and delete and from the client library): the heap's work
// with N locks' entries held, not the driver's steps. Not looked into
// further.

// 2026-12-14, adds against the reference, where the rest goes. The two
// roads' calls are alike: qemu-i386 -strace (N = 100, in a transaction)
// shows per add 1 send on both, 1.50 receives and 0.50 polls by the
// driver, 1.39 and 0.39 by the reference (a receive that finds the answer
// not yet there polls once more: timing, not work); heap calls per add
// (malloc, free and calloc counted by a preloaded counter, adds alone, one
// road per run, N = 100 against 300) 24.2 / 27.3 / 3.1 on both roads, the
// bench's own texts and the client library's result: the driver adds none.
// Executed blocks (-d exec,nochain, Release, adds alone, one road per run,
// N = 20 against 60, 80 adds, the whole process): the reference's road
// 8,015 an add, the driver's 9,522 (1.19; the driver's library 1,815, the
// client library 2,587 and the C library 3,667, the reference's own
// 2,590 and 3,934). Yet the clock says 2.3-2.5 when the machine is quiet
// (1.6-1.7 under load, the reference's add slower then): blocks are not
// the emulated cost. perf on the emulator puts some 16% of its time in
// looking up the target of an indirect jump (every return, every call
// through a pointer: the driver's many small calls cost more than their
// blocks), and the process's CPU per add (perf stat, N = 1,000 against
// 5,000) is 102 us on the driver's road and 71 us on the reference's (1.45),
// while the timed stretches count 88 and 36: some 35 us an add of the
// reference's process falls outside its timed stretches against 15 of the
// driver's (not explained here; the bench's own texts are made for both).
// The field facts of the RETURNING result compared with the kept ones in
// one expression per field, a field's names a word at a time (the last
// word where the name ends, no byte loop), and an add's values written
// from the slots the layout placed once the record's buffer was checked
// for its shape: the driver's library 1,815 -> 1,684 blocks an add (-7%;
// the facts' comparison 218 -> 163), the whole process 9,522 -> 9,331;
// clang's execution counts of the driver's library (adds alone, both
// roads, N = 100 against 300) 2,065 -> 1,932 an add (-6.4%; the
// comparison with its helpers 287 -> 155). Three alternations of each
// driver (KQ_DRIVER_PATH), adds alone, N = 4,000, Release, emulated under
// qemu-i386, add_block_ratio autocommit / transaction (the first set
// before the names' change): before 2.50 / 2.46,
// 2.35 / 2.37, 2.32 / 2.40; after 2.30 / 2.30, 2.26 / 2.26, 2.27 / 2.18;
// a second set beside a sanitized build, within its spread (before
// 2.32 / 2.50, 2.32 / 1.59, 2.35 / 2.36; after 2.34 / 2.45, 1.68 / 2.44,
// 2.28 / 2.37). The goal of 1.3 is not met.

// LockedWrites, 2026-12-14, why a locked modify grows with the locks held.
// Heap calls (malloc, calloc, realloc, free and operator new and delete
// counted by a preloaded counter in a scratch build, switched on around the
// driver's turns of the modify phase alone, N = 100 against 300): none per
// locked modify, in the driver or in the client library (15 mallocs and 10
// frees over the whole phase, whatever N). The other phases, per operation:
// a lock 7 mallocs, 6 callocs, 12 frees (the driver's one: the lock
// table's entry; the rest the client library's results of the lock
// statements), an unlock 1 free (the entry), a lock-and-unlock pair 7 / 6 /
// 13. So the allocator's growth seen over the whole program lies in those
// phases, not in the modify's timed turns. The growth is the server's: a
// session's named locks are metadata locks of that session, and every
// statement that opens a table looks among all the locks its session holds.
// The same UPDATE by primary key sent by the mariadb client on a session
// holding 0 / 2,000 / 6,000 / 20,000 such names (native, 2,000 UPDATEs
// each): 35 / 185 / 355 / 2,591 us an UPDATE; a statement that opens no
// table (DO 1) 8.5 / 6.8 us at 0 / 6,000. The reference's session holds no
// names, the driver's holds N: at 6,000 and beyond no work of the driver's
// can bring the locked modify to 1.2x of it while the record locks are
// named locks of the writing session (the driver's wall per locked modify
// 215 us at N = 2,000, 690 at 6,000, the reference's 35 and 63; client CPU
// 72 / 122 us, the reference's 9.4 / 15.5, locked_modify_ratio 7.7 / 7.9,
// block ratio 7.9 / 7.6: one run each, RelWithDebInfo, emulated under
// qemu-i386, noisy). What would: the record locks held by a second session
// of the connection, the write's guard naming that session. Beside it, a
// modify or delete of a row whose identifier is longer than a short string
// (a text key) made it on the heap twice per write (the target's
// identifier and the lock check's after the write): both now kept by the
// data access, a locked modify of such a row makes no heap call. The
// bench's INT key never took the heap there: one run after, N = 2,000 and
// 6,000, driver CPU 96 / 114 us, the reference's 10.2 / 11.7, wall 421 /
// 655 against 40 / 44, ratio 9.5 / 9.7 (block 9.5 / 10.0): within the
// runs' spread.
// LockedWrites, 2026-12-14 (native, a quiet machine, N = 3,000): driver
// 23.4 us of CPU and 206 us of wall time a locked modify, the reference
// 9.1 and 47; locked_modify_block_ratio 2.85 (7.6 with builds beside it).
// Counted, a locked modify is 7,663 instructions with the client
// library's: not where the time goes. The server's: it keeps a named lock
// as a metadata lock of the session, and each later statement of that
// session looks among all it holds. The mariadb client alone shows it:
// 2,000 UPDATEs by key 0.07-0.12 s in a session holding no named lock,
// about 0.4 s after the same session took 3,000 (and the 3,000 GET_LOCKs
// themselves 0.19-0.30 s). A modify under a lock of a session that holds
// every record's lock pays that; one holding a few locks does not.
// 2026-12-14, later: the driver's own work per write cut (callgrind,
// native, Release, Writes/autocommit at N = 1,000: 1,200 writes of each
// kind; the client library's and the C library's lines set apart, they are
// the reference's work too): an add (bHAjoute alone) 27,365 -> 26,923
// instructions, its own 7,976 -> 7,489 (a DOUBLE's text of the RETURNING
// row read by one SSE2 multiplication or division instead of the C++
// library's reader, 517 -> about 80); a modify 9,025 -> 7,086, its own
// 6,388 -> 4,812 (-25%); a delete 6,695 -> 4,806, its own 4,203 -> 2,744
// (-35%): the guard kept whole with only the identifier's hex written
// again, the record number read from the key's slot and its literal
// written from the number, the text sent with its length, a write run on
// its statement without a result's set-up and tear-down (an UPDATE or
// DELETE has none), the caches told by walking only the statements the
// data access holds. The server's puts into the record (vSetItemValue, the
// bench's, timed with the driver's road): 327 -> 208 instructions a put
// (a wide text's first-plane characters four at a time, the present bit
// set in place). Timed, five alternations of each build (Writes/autocommit
// and Writes/transaction, N = 20,000, one server, medians of the ten
// block ratios): add 1.32 -> 1.37, modify after a read 1.84 -> 1.76, by
// number 1.50 -> 1.43, delete 1.39 -> 1.42: no move beyond the runs'
// spread (single runs 0.57-2.14). Instructions are not where a write's
// time goes: per delete the driver's road takes some 1.8 us more than the
// reference's at the tenth percentile of blocks (5.4 against 3.6 us),
// where 2,700 instructions of its own would take under 1 us warm; the
// two roads make the same system calls (one send, one receive, a
// receive that finds nothing and a poll on about 40% of writes, alike on
// both connections), and each write starts on caches the server's turn
// has cooled, where the driver's road touches far more code and data than
// the client library's alone. The goal of 1.3 for adds is not met.
//
// 2026-12-14, afternoon (callgrind, native, Release, as above; the
// driver's own lines are those of kq230maria.so and kq230vm.so): an add
// 26,933 -> 25,816 instructions, its own 6,917 -> 6,132 (-11%): the
// columns of the last add taken again when only the automatic identifier
// chose them and it chose alike, an identifier holding the row's bytes as
// read back known as not given at once, the separators between values
// written in one room, a short exact double's digits written two to a
// division; the RETURNING row's DOUBLE cell straight into its double slot
// (311 -> 168), a statement that stands reset not reset again before its
// text, one fresh shape number per add instead of two, the rows' clear and
// close asking the processor's road once. A modify 7,297 -> 7,223, a
// delete 5,031 -> 4,992. Timed, six alternations (Writes/autocommit,
// N = 20,000, medians of the block ratios): add 1.33 -> 1.27, modify after
// a read 1.76 -> 1.82, by number 1.30 -> 1.32, delete 1.12 -> 1.44 (single
// runs 0.29-2.15: no move beyond the spread). Per block of 50 adds the
// reference's CPU is bimodal: runs of 10 to 20 blocks at four to eight
// times its usual 7.6 us an add, while the driver's road stays at 9 to 15
// (so the total add_ratio reads 0.72-0.82 where the block median reads
// 1.3): the median compares the driver with the reference's fast mode.
//
// 2026-12-14, where the spread comes from (native). The client CPU of a
// round trip follows where the scheduler puts the server's thread of the
// session: on the client's CPU the wake-ups are switches of tasks, on
// another they cross CPUs, which in this virtual machine costs several
// times the statement's own work. The plain client library shows it alone:
// two sessions of one C program sending 2,000 UPDATEs by key in alternate
// blocks of 50 came out 0.18 / 5.3 / 2.5 / 3.2 / 2.4 / 0.94 of each other
// in six runs, each session near 5-9 us of client CPU an UPDATE or near
// 30-40; with the server's threads on CPUs apart from the client's both
// sessions pay the crossing (35-43 us, ratio 0.97-1.01), with server and
// client on one CPU neither does (5.0-6.1 us, ratio 0.99-1.01). The
// bimodal reference above, and locked modifies of 2.6 to 7.6, were that.
// scripts/bench-one-cpu.sh runs the bench and the server on one CPU; the
// figures below are from it. The same program shows the named locks' own
// cost (the session's UPDATEs against the other's, on one CPU, wall time
// an UPDATE): 22-29 us holding none, 24 holding 100, 93 holding 3,000 and
// 910 holding 10,000 (client CPU 5.0-5.3 / 5.3 / 7.0 / 18.2); the same
// UPDATEs on a session whose names a second session of the client holds:
// 21.7 us at 3,000 and 23.5 at 10,000, as with none. Main on one CPU:
// add_ratio 1.25-1.27, delete 1.21-1.24, modify after a read 1.73, by
// number 1.30-1.35 (two runs, N = 3,000); locked_modify_ratio 1.38-1.55 at
// N = 300 and 2.3-2.9 at N = 3,000 (wall 4.4x).
//
// LockedWrites, 2026-12-14, the record locks held by a second session of
// the connection (native, one CPU, alternated with the build before it):
// locked_modify_ratio 2.19 / 2.17 -> 1.35 / 1.34 at N = 3,000 (wall 6.4 /
// 3.7x -> 1.07 / 1.04x, 142 / 80 -> 23 us a locked modify), 5.20 / 3.84 ->
// 1.45 / 1.39 at N = 10,000 (wall 763 / 471 -> 24 / 23 us); at N = 100,000,
// the new build alone: ratio 1.17 over the whole phase, block median 1.42,
// wall 1.04x (34 us). What is left over the plain modify by number is the
// lock table's look at the record and, before a write that relies on its
// lock, one poll of the lock session's socket (a session the server ended
// is noticed there): 1.47-1.49 with it against 1.37-1.41 without it (block
// medians, two alternations), kept. Lock-and-unlock pairs 16.0-16.6 ->
// 16.6-18.8 us of CPU (two sessions take turns), 14.4-15.1k -> 12.3-13.9k
// pairs a second. The goal of 1.2 is not met.
//
// LockedWrites, 2026-12-14, evening (native, one CPU, the machine shared):
// the driver's CPU per locked modify grows with the locks held, 5.39-5.42
// us at N = 3,000 and 5.89-5.90 at N = 20,000, while the reference's stays
// at 3.91-4.03 (locked_modify_ratio 1.34-1.38 and 1.48-1.50). Counted
// (callgrind's cache model, N = 20,000): 14.5 first-level misses per locked
// modify, 4.4 of them in the lock table's look-up of the record (a node per
// record lock, found by hashing its identifier); the poll of the lock
// session and that look-up are what a locked modify adds to a modify by
// number (1.20-1.28 in the same runs). After this round's mends (writes by
// number, locks under a file lock, a query's rows refused): add 26,040 ->
// 26,098 instructions, modify 7,075 -> 7,150, delete 4,865 -> 4,903 (the
// driver's own part +10 to +40, the rest the client library's share of the
// server's answers); block ratios, autocommit / in a transaction: add
// 1.23-1.28 / 1.20-1.22, delete 1.28-1.32 / 1.24-1.27, modify 1.61-1.65 /
// 1.51-1.52, by number 1.26-1.28 / 1.20-1.21; locked_modify_ratio 1.45-1.51
// at N = 20,000.
// LockedWrites, 2026-12-14, night (native, one CPU, Release, N = 20,000,
// builds before and after alternating): the look at the lock session before
// a write under its own lock makes no system call while the session's socket
// stays quiet (mariadb/socket_watch.h; a poll() cost some 0.4 us).
// locked_modify_ratio, medians before -> after: 1.24 -> 1.17 (five
// alternations, load average 16-26, runs 1.22-1.29 / 1.17-1.19, driver CPU
// 8.2 -> 7.6 us), 1.25 -> 1.18 (three), 1.28 -> 1.23 (six, load 30-40);
// 6,157 -> 6,195 instructions a locked modify (callgrind), no system call.
// Writes' block ratios alike on both (add 1.11-1.14, delete 1.12-1.15,
// modify 1.24-1.31, by number 1.10-1.14); lock pairs do not look. Dropped:
// the write testing that the lock session holds the name (1.30 against 1.29:
// its text and the server's work cost what the poll did). Left over a modify
// by number without locks (1.10): the lock table's look-up, 3.4 of the 4.5
// L1 misses a locked modify (callgrind's cache model).

// Running it:
//   scripts/mariadb-server.sh start /tmp/kqwb
//   scripts/bench-one-cpu.sh 2 build /tmp/kqwb/server.env write_bench [--write_ops=N]
//   scripts/mariadb-server.sh stop /tmp/kqwb
// (KQ_MARIADB_ENV=/tmp/kqwb/server.env build/bench/write_bench runs it
// where the scheduler puts it: see the note on where the spread comes from.)
// (qemu-i386 -R 0xbf000000 in front where the kernel cannot run i386
// programs.) Without KQ_MARIADB_ENV the program says it skipped and
// succeeds. One iteration each; --benchmark_repetitions for more.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bench/bench_context.h"
#include "bench/fetch_reference.h"
#include "bench/reference_items.h"
#include "core/user_errors.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "kq230/item_description_interface.h"
#include "kq230/item_type.h"
#include "kq230/na_error_interface.h"
#include "kq230/na_table_interface.h"
#include "kq230/zb_record.h"
#include "tests/support/standin_items.h"

namespace {

using kqbench::CFetchReference;

constexpr long long kDefaultOps = 100000;
constexpr long long kEmulatedOps = 2000;
const _eNA_ACCESS kReadWrite = static_cast<_eNA_ACCESS>(0);

const char kDriverTable[] = "write_bench";
const wchar_t kDriverTableWide[] = L"write_bench";
const char kReferenceTable[] = "write_bench_ref";

long long g_llOps = 0;

int64_t llWallNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU and wall time of one stretch.
struct Clock {
  int64_t llCpu0 = kqbench::llProcessCpuNanoseconds();
  int64_t llWall0 = llWallNanoseconds();
  void Stop(double* pdCpu, double* pdWall) const {
    *pdCpu += static_cast<double>(kqbench::llProcessCpuNanoseconds() - llCpu0);
    *pdWall += static_cast<double>(llWallNanoseconds() - llWall0);
  }
};

// ---------------------------------------------------------------------------
// The values of row i (1..N) and of its two modifications, the same on both
// roads.

long long llBigOf(long long i) { return 5000000000LL + i * 1000003LL; }
double dAmountOf(long long i) { return static_cast<double>(i) * 0.25 + 0.125; }
int nMonthOf(long long i) { return 1 + static_cast<int>(i % 12); }
int nDayOf(long long i) { return 1 + static_cast<int>(i % 28); }
int nSecondOfDayOf(long long i) { return static_cast<int>((i * 37) % 86400); }
// Pass 0: the add; 1: the modify after a read; 2: the modify by number.
long long llNOf(long long i, int nPass) { return i + nPass * 10000000LL; }
std::string NameOf(long long i, int nPass) {
  static const char* const apsz[] = {"name-", "modified-", "again-"};
  char sz[48];
  std::snprintf(sz, sizeof sz, "%s%08lld", apsz[nPass], i);
  return sz;
}

std::wstring WideNameOf(long long i, int nPass) {
  const std::string strName = NameOf(i, nPass);
  return std::wstring(strName.begin(), strName.end());
}

// ---------------------------------------------------------------------------
// The reference: the client library on its own connection.

struct ReferenceTexts {
  std::vector<std::string> adds, modifiesRead, modifiesNum, deletes;
  // The modifies by number of rows that the driver has locked: without the
  // guard, as the driver sends them under its own lock.
  std::vector<std::string> lockedModifiesNum;
};

// The driver's literal of a double: its shortest exact text.
std::string DoubleLiteral(double d) {
  char sz[40];
  const std::to_chars_result stResult = std::to_chars(sz, sz + sizeof sz, d);
  return std::string(sz, stResult.ptr);
}

// The lock guard the driver's writes carry when no lock of this connection
// holds their row: no other session holds the row's named lock nor the
// table's slot 0 (README "Record and file locks"), the names hashed by the
// server from hexadecimal bytes. The reference's are those of its own table.
std::string Hex(const std::string& strBytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string str;
  for (unsigned char c : strBytes) {
    str += kDigits[c >> 4];
    str += kDigits[c & 15];
  }
  return str;
}

std::string TableHex() { return Hex(std::string("kqbench") + '\0' + kReferenceTable); }

std::string Slot0Name() { return "CONCAT('kq1:',SHA2(X'" + TableHex() + "',256),':0')"; }

// An add's: the table's slot 0 only.
std::string AddGuard() {
  return "(COALESCE(IS_USED_LOCK(" + Slot0Name() + "),CONNECTION_ID())=CONNECTION_ID())";
}

// The guard of row i: its identifier is a byte 1 (present) and the id's
// 4-byte slot, little-endian.
std::string RowGuard(long long i) {
  const auto n = static_cast<uint32_t>(i);
  std::string strId("\x01", 1);
  for (int k = 0; k < 4; ++k) strId += static_cast<char>((n >> (8 * k)) & 0xFF);
  return "(COALESCE(IS_USED_LOCK(CONCAT('kq1:',SHA2(X'" + TableHex() + "00" + Hex(strId) +
         "',256))),CONNECTION_ID())=CONNECTION_ID() AND COALESCE(IS_USED_LOCK(" + Slot0Name() +
         "),CONNECTION_ID())=CONNECTION_ID())";
}

// The texts the driver sends for the same rows, byte for byte: names
// quoted, each value a literal followed by a space, a date-time to the
// millisecond, the row found by its identifier, and the lock guard (an
// add's values then go as a SELECT of that condition).
ReferenceTexts MakeReferenceTexts(long long llOps) {
  ReferenceTexts t;
  const std::string strTable = std::string("`") + kReferenceTable + "`";
  const std::string strAddGuard = AddGuard();
  for (long long i = 1; i <= llOps; ++i) {
    const int nSecond = nSecondOfDayOf(i);
    char szCreated[40];
    std::snprintf(szCreated, sizeof szCreated, "'2024-%02d-%02d %02d:%02d:%02d.000'", nMonthOf(i),
                  nDayOf(i), nSecond / 3600, nSecond / 60 % 60, nSecond % 60);
    t.adds.push_back("INSERT INTO " + strTable + " (`n`,`big`,`name`,`amount`,`created`) SELECT " +
                     std::to_string(llNOf(i, 0)) + " ," + std::to_string(llBigOf(i)) + " ,'" +
                     NameOf(i, 0) + "' ," + DoubleLiteral(dAmountOf(i)) + " ," + szCreated +
                     " FROM DUAL WHERE " + strAddGuard +
                     " RETURNING `id`,`n`,`big`,`name`,`amount`,`created`");
    const std::string strGuard = " AND (" + RowGuard(i) + ")";
    for (int nPass = 1; nPass <= 2; ++nPass) {
      const std::string strPlain = "UPDATE " + strTable + " SET `n`=" +
                                   std::to_string(llNOf(i, nPass)) + " ,`name`='" +
                                   NameOf(i, nPass) + "' WHERE (`id`=" + std::to_string(i) + " )";
      (nPass == 1 ? t.modifiesRead : t.modifiesNum).push_back(strPlain + strGuard);
      if (nPass == 2) t.lockedModifiesNum.push_back(strPlain);
    }
    t.deletes.push_back("DELETE FROM " + strTable + " WHERE (`id`=" + std::to_string(i) + " )" +
                        strGuard);
  }
  return t;
}

// ---------------------------------------------------------------------------
// The driver loaded by the stand-in host, its connection and the reference,
// made once by main.

struct Setup {
  CFetchReference reference;
  MYSQL* pReference = nullptr;
  my_ulonglong (*pfnAffectedRows)(MYSQL*) = nullptr;
  CHostHarness harness;
  INADriver* piDriver = nullptr;
  CStandInConnection* piHost = nullptr;
  unsigned int dwNextContext = 1;
  std::string strError;
};

Setup* g_pSetup = nullptr;

// The identifier is declared a plain 4-byte integer: the driver numbers
// records by the value of an integer key of those types only (an automatic
// identifier's rows get numbers when read), and the modifies and deletes by
// record number need the number to be the id. The server still leaves the
// column to the database's AUTO_INCREMENT on an add.
std::vector<StandInItemDecl> WriteTableItems() {
  return {kqtest::Decl(L"id", NA_IT_I4, 4, 0x8000 | 0x0800, false),
          kqtest::Decl(L"n", NA_IT_I4, 4, 0, false),
          kqtest::Decl(L"big", NA_IT_I8, 8, 0, false),
          kqtest::Decl(L"name", NA_IT_UNICODE, 82, 0, false),
          kqtest::Decl(L"amount", NA_IT_R8, 8, 0, false),
          kqtest::Decl(L"created", NA_IT_DATETIME, 8, 0, false)};
}

bool bMakeSetup(Setup* s, bool* pbNoServer) {
  if (!s->reference.bStart(&s->strError, pbNoServer)) return false;
  s->pReference = s->reference.pConnect(kqbench::eTransport::kUnixSocket, &s->strError);
  if (s->pReference == nullptr) return false;
  if (!s->reference.bExecute(s->pReference, "CREATE DATABASE IF NOT EXISTS kqbench", &s->strError))
    return false;
  for (const char* pszTable : {kDriverTable, kReferenceTable})
    if (!s->reference.bExecute(s->pReference,
                               std::string("CREATE TABLE IF NOT EXISTS kqbench.") + pszTable +
                                   " ("
                                   "  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                                   "  n INT NOT NULL,"
                                   "  big BIGINT NOT NULL,"
                                   "  name VARCHAR(40) NOT NULL,"
                                   "  amount DOUBLE NOT NULL,"
                                   "  created DATETIME NOT NULL"
                                   ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
                               &s->strError))
      return false;
  // The reference writes its table by the same unqualified name as the
  // driver, whose connection's database is kqbench.
  if (!s->reference.bExecute(s->pReference, "USE kqbench", &s->strError)) return false;
  void* hClient = dlopen("libmariadb.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (hClient == nullptr) hClient = dlopen("libmariadb.so", RTLD_NOW | RTLD_NOLOAD);
  if (hClient != nullptr)
    s->pfnAffectedRows =
        reinterpret_cast<my_ulonglong (*)(MYSQL*)>(dlsym(hClient, "mysql_affected_rows"));
  if (s->pfnAffectedRows == nullptr) {
    s->strError = "the client library has no mysql_affected_rows";
    return false;
  }

  _stServerFacts stFacts;
  if (!bReadServerFacts(std::getenv("KQ_MARIADB_ENV"), &stFacts, &s->strError)) return false;
  if (!s->harness.bLoad(&s->strError)) return false;
  s->piDriver = s->harness.piStartNativeAccess(&s->strError);
  if (s->piDriver == nullptr) return false;
  CStandInConnection::_stValues stValues =
      CStandInConnection::stFromFacts(stFacts, CStandInConnection::ROUTE_SOCKET);
  stValues.strDefaultDataBase = L"kqbench";
  stValues.strExtendedInfo = *stValues.strExtendedInfo + L";KQ Cache Size=-2";
  s->piHost = CStandInConnection::pclNew(stValues);
  return true;
}

void EndSetup(Setup* s) {
  if (s->piHost != nullptr) s->piHost->nExternalRelease();
  s->piHost = nullptr;
  // The driver's stop ends the client library's global state: the
  // reference's connection goes first.
  if (s->pReference != nullptr) s->reference.Library().close(s->pReference);
  s->pReference = nullptr;
  if (s->piDriver != nullptr) s->harness.nStopNativeAccess(s->piDriver);
  s->piDriver = nullptr;
}

// One reference statement; a RETURNING row is stored and fetched, an UPDATE
// or DELETE asked its count. False with *pstrError.
bool bReferenceRun(Setup* s, const std::string& sql, bool bReturning, std::string* pstrError) {
  auto& lib = s->reference.Library();
  if (lib.real_query(s->pReference, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    *pstrError = sql.substr(0, 80) + ": " + lib.error_of(s->pReference);
    return false;
  }
  if (bReturning) {
    MYSQL_RES* pResult = lib.store_result(s->pReference);
    if (pResult == nullptr) {
      *pstrError = std::string("no RETURNING row: ") + lib.error_of(s->pReference);
      return false;
    }
    MYSQL_ROW row = lib.fetch_row(pResult);
    const unsigned long* anLengths = row != nullptr ? lib.fetch_lengths(pResult) : nullptr;
    benchmark::DoNotOptimize(anLengths);
    lib.free_result(pResult);
    if (row == nullptr) {
      *pstrError = "the RETURNING clause gave no row";
      return false;
    }
    return true;
  }
  if (s->pfnAffectedRows(s->pReference) != 1) {
    *pstrError = sql.substr(0, 80) + ": not one row";
    return false;
  }
  return true;
}

// The reference's rows llFirst..llLast of texts' 1..llOps; in one
// transaction over them all when bTransaction: BEGIN sent before row 1,
// COMMIT after row llOps.
bool bReferenceRows(Setup* s, const std::vector<std::string>& texts, long long llFirst,
                    long long llLast, long long llOps, bool bReturning, bool bTransaction,
                    std::string* pstrError) {
  if (bTransaction && llFirst == 1 && !s->reference.bExecute(s->pReference, "BEGIN", pstrError)) return false;
  for (long long i = llFirst; i <= llLast; ++i)
    if (!bReferenceRun(s, texts[static_cast<size_t>(i - 1)], bReturning, pstrError)) return false;
  return !bTransaction || llLast != llOps || s->reference.bExecute(s->pReference, "COMMIT", pstrError);
}

// ---------------------------------------------------------------------------
// The driver's side: the table opened by a context of its own, as the
// server holds it; everything let go by the destructor.

class HostTable {
 public:
  explicit HostTable(Setup* s) : m_s(s), m_ctx(s->dwNextContext++, 1) {
    m_piSource = CStandInDescription::pclNew(kDriverTableWide, WriteTableItems(), 12);
    if (m_piSource == nullptr) {
      m_strError = "no stand-in description";
      return;
    }
    for (int i = 0; i < kItems; ++i) m_apiItems[i] = m_piSource->piNAGetItem(kapszItems[i]);
    m_piTable = s->piDriver->piGetTable(s->piHost, m_piSource);
    if (m_piTable == nullptr) {
      m_strError = "piGetTable: " + kqbench::Narrow(s->piDriver->piGetLastError()->pszGetError());
      return;
    }
    if (m_piTable->bHOuvre(&m_ctx, kReadWrite, nullptr) != 1) {
      m_strError = "bHOuvre: " + LastError();
      return;
    }
    m_bReady = true;
  }
  ~HostTable() {
    if (m_piTable != nullptr) {
      if (m_bReady) m_piTable->bHFerme(&m_ctx);
      m_s->piDriver->bCloseContext(&m_ctx);
      m_piTable->nExternalRelease();
    }
    for (INAItemDescription* pi : m_apiItems)
      if (pi != nullptr) pi->nExternalRelease();
    if (m_piSource != nullptr) m_piSource->nExternalRelease();
  }
  HostTable(const HostTable&) = delete;
  HostTable& operator=(const HostTable&) = delete;

  bool bReady() const { return m_bReady; }
  const std::string& Error() const { return m_strError; }
  INATable* Table() const { return m_piTable; }
  INAContext* Context() { return &m_ctx; }

  std::string LastError() {
    INAError* pi = m_piTable->piGetLastError(&m_ctx);
    return pi != nullptr ? kqbench::Narrow(pi->pszGetError()) : "(no error)";
  }
  unsigned int nLastErrorId() {
    INAError* pi = m_piTable->piGetLastError(&m_ctx);
    return pi != nullptr ? pi->dwGetErrorId() : 0;
  }

  // The values of row i as the server puts them into the record: every
  // item but the identifier (nPass 0), or n and name (the modifies).
  bool bPutValues(long long i, int nPass) {
    CNAZBRecordBase* pclRecord = nullptr;
    if (!m_piTable->bGetRecord(&m_ctx, &pclRecord) || pclRecord == nullptr)
      return bFail("bGetRecord");
    const int nN = static_cast<int>(llNOf(i, nPass));
    pclRecord->vSetItemValue(m_apiItems[kN], reinterpret_cast<const unsigned char*>(&nN), 4, -1);
    // The name made before the clock where the phase made them (MakeNames),
    // as the reference's texts are: formatting it is the program's work,
    // not the driver's.
    std::wstring strMade;
    const std::wstring* pstrName = &strMade;
    if (nPass == m_nNamesPass && i >= 1 && static_cast<size_t>(i) <= m_names.size())
      pstrName = &m_names[static_cast<size_t>(i - 1)];
    else
      strMade = WideNameOf(i, nPass);
    pclRecord->vSetItemValue(m_apiItems[kName],
                             reinterpret_cast<const unsigned char*>(pstrName->data()),
                             static_cast<unsigned int>(pstrName->size() * sizeof(wchar_t)), -1);
    if (nPass != 0) return true;
    const long long llBig = llBigOf(i);
    pclRecord->vSetItemValue(m_apiItems[kBig], reinterpret_cast<const unsigned char*>(&llBig), 8,
                             -1);
    const double dAmount = dAmountOf(i);
    pclRecord->vSetItemValue(m_apiItems[kAmount], reinterpret_cast<const unsigned char*>(&dAmount),
                             8, -1);
    // A date-time slot: year << 16 | month << 8 | day, then milliseconds
    // since midnight.
    const uint32_t adwCreated[2] = {(2024u << 16) | (static_cast<uint32_t>(nMonthOf(i)) << 8) |
                                        static_cast<uint32_t>(nDayOf(i)),
                                    static_cast<uint32_t>(nSecondOfDayOf(i)) * 1000u};
    pclRecord->vSetItemValue(m_apiItems[kCreated],
                             reinterpret_cast<const unsigned char*>(adwCreated), 8, -1);
    return true;
  }

  // The names of rows 1..llOps for pass nPass, made now for bPutValues.
  void MakeNames(long long llOps, int nPass) {
    m_names.clear();
    m_names.reserve(static_cast<size_t>(llOps));
    for (long long i = 1; i <= llOps; ++i) m_names.push_back(WideNameOf(i, nPass));
    m_nNamesPass = nPass;
  }

  // The identifier of the current record, -1 when out of range.
  bool bCurrentId(int* pnId) {
    int bOut = 1;
    if (!m_piTable->bHEnDehors(&m_ctx, L"id", &bOut)) return bFail("bHEnDehors");
    if (bOut) {
      *pnId = -1;
      return true;
    }
    CNAZBRecordBase* pclRecord = nullptr;
    if (!m_piTable->bGetRecord(&m_ctx, &pclRecord) || pclRecord == nullptr)
      return bFail("bGetRecord");
    const unsigned char* pbyId = pclRecord->vpbyGetItemValue(m_apiItems[kId], -1);
    if (pbyId == nullptr) return bFail("no id in the record");
    std::memcpy(pnId, pbyId, sizeof(int));
    return true;
  }

  bool bFail(const std::string& strWhat) {
    m_strError = strWhat + " failed: " + LastError();
    return false;
  }

 private:
  enum { kId, kN, kBig, kName, kAmount, kCreated, kItems };
  static constexpr const wchar_t* kapszItems[kItems] = {L"id",   L"n",      L"big",
                                                        L"name", L"amount", L"created"};

  Setup* m_s;
  CStandInContext m_ctx;
  CStandInDescription* m_piSource = nullptr;
  INAItemDescription* m_apiItems[kItems] = {};
  INATable* m_piTable = nullptr;
  std::string m_strError;
  bool m_bReady = false;
  std::vector<std::wstring> m_names;  // MakeNames's, of pass m_nNamesPass
  int m_nNamesPass = -1;
};

enum class ePhase { kAdd, kModifyRead, kModifyNum, kDelete };

// The driver's rows llFirst..llLast of 1..llOps; in one transaction of the
// driver over them all when bTransaction, begun before row 1 and committed
// after row llOps. The names of the phase's pass were made before
// (HostTable::MakeNames). False with *pstrError.
bool bDriverRows(Setup* s, HostTable* t, ePhase ePhase, long long llFirst, long long llLast,
                 long long llOps, bool bTransaction, std::string* pstrError) {
  INATable* pi = t->Table();
  INAContext* ctx = t->Context();
  if (bTransaction && llFirst == 1 && !s->piDriver->bTransactionBegin(s->piHost, L"write_bench")) {
    *pstrError =
        "bTransactionBegin: " + kqbench::Narrow(s->piDriver->piGetLastError()->pszGetError());
    return false;
  }
  bool bOk = true;
  for (long long i = llFirst; i <= llLast && bOk; ++i) {
    switch (ePhase) {
      case ePhase::kAdd:
        bOk = t->bPutValues(i, 0) && (pi->bHAjoute(ctx, 0, NA_LOCK_DEFAULT) ||
                                      t->bFail("bHAjoute of row " + std::to_string(i)));
        break;
      case ePhase::kModifyRead: {
        eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
        int nId = -1;
        bOk = (pi->bHLitxxx(ctx, L"id", i == 1 ? NA_PARSE_FIRST : NA_PARSE_NEXT, 0, NA_LOCK_NONE,
                            &eGot, 0) ||
               t->bFail("bHLitxxx")) &&
              t->bCurrentId(&nId);
        if (bOk && nId != i) {
          bOk = false;
          t->bFail("the read gave id " + std::to_string(nId) + " for row " + std::to_string(i));
        }
        bOk = bOk && t->bPutValues(i, 1) &&
              (pi->bHModifie(ctx, 0, 0, NA_LOCK_DEFAULT) ||
               t->bFail("bHModifie of the current record"));
        break;
      }
      case ePhase::kModifyNum:
        bOk = t->bPutValues(i, 2) && (pi->bHModifie(ctx, i, 0, NA_LOCK_DEFAULT) ||
                                      t->bFail("bHModifie of " + std::to_string(i)));
        break;
      case ePhase::kDelete:
        bOk = pi->bHSupprime(ctx, i, NA_LOCK_DEFAULT) ||
              t->bFail("bHSupprime of " + std::to_string(i));
        break;
    }
  }
  if (!bOk) {
    *pstrError = t->Error();
    if (bTransaction) s->piDriver->bTransactionRollBack(s->piHost, nullptr);
    return false;
  }
  if (bTransaction && llLast == llOps && !s->piDriver->bTransactionCommit(s->piHost, nullptr)) {
    *pstrError =
        "bTransactionCommit: " + kqbench::Narrow(s->piDriver->piGetLastError()->pszGetError());
    return false;
  }
  return true;
}

bool bEmptyTables(Setup* s, std::string* pstrError) {
  return s->reference.bExecute(s->pReference, std::string("TRUNCATE TABLE ") + kDriverTable,
                               pstrError) &&
         s->reference.bExecute(s->pReference, std::string("TRUNCATE TABLE ") + kReferenceTable,
                               pstrError);
}

// What both tables hold must be alike after each phase: the same rows.
bool bSameRows(Setup* s, long long llExpected, std::string* pstrError) {
  const std::string strSum =
      "SELECT COUNT(*) * 1000000007 + COALESCE(SUM(CRC32(CONCAT_WS(',', "
      "id, n, big, name, amount, created))), 0) FROM ";
  const long long llDriver =
      s->reference.llSelectNumber(s->pReference, strSum + kDriverTable, pstrError);
  const long long llReference =
      s->reference.llSelectNumber(s->pReference, strSum + kReferenceTable, pstrError);
  const long long llRows = s->reference.llSelectNumber(
      s->pReference, std::string("SELECT COUNT(*) FROM ") + kDriverTable, pstrError);
  if (llDriver < 0 || llReference < 0 || llRows < 0) return false;
  if (llDriver != llReference || llRows != llExpected) {
    *pstrError = "the driver's table differs from the reference's (" + std::to_string(llRows) +
                 " rows, expected " + std::to_string(llExpected) + ")";
    return false;
  }
  return true;
}

struct PhaseFigures {
  double dRefCpu = 0, dRefWall = 0, dDrvCpu = 0, dDrvWall = 0;
  // Statements the server received during each road's phase.
  double dRefStatements = 0, dDrvStatements = 0;
  // Each block's CPU ratio, driver over reference (a burst of load on the
  // machine moves a few blocks, not their median).
  std::vector<double> blockRatios;
};

// The statements the server has received from every client
// (Questions, which counts each text statement once, a RETURNING one
// included), -1 with *pstrError. The program's server serves this program
// alone: what moves between two readings is what the road sent, and the
// second reading itself.
long long llQuestions(Setup* s, std::string* pstrError) {
  return s->reference.llSelectNumber(
      s->pReference,
      "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
      "WHERE VARIABLE_NAME = 'QUESTIONS'",
      pstrError);
}

// Counts the statements around a phase: Begin before it, End after it adds
// what the phase sent to *pdStatements.
struct StatementCount {
  long long llBefore = -1;
  bool bBegin(Setup* s, std::string* pstrError) {
    llBefore = llQuestions(s, pstrError);
    return llBefore >= 0;
  }
  bool bEnd(Setup* s, double* pdStatements, std::string* pstrError) const {
    const long long llAfter = llQuestions(s, pstrError);
    if (llAfter < 0) return false;
    // Less the reading that ends the count.
    *pdStatements += static_cast<double>(llAfter - llBefore - 1);
    return true;
  }
};

// Rows per block of a phase. The two roads take turns over the same rows,
// block by block, the first of each block changing sides: run one whole
// after the other, each saw another machine (other programs' load moves
// the CPU time of the same work by half) and another server (the first to
// run wrote into emptier pages and purged less), and the ratio swung with
// the order. 50 rows keep a block's clock well above its readings' cost.
constexpr long long kBlockOps = 50;

// One phase over rows 1..llOps, the reference's texts and the driver's
// writes interleaved in blocks; a transaction per road over the whole
// phase when bTransaction. Adds to *pf. False with *pstrError.
bool bInterleavedPhase(Setup* s, HostTable* t, ePhase e, const std::vector<std::string>& texts,
                       long long llOps, bool bTransaction, PhaseFigures* pf,
                       std::string* pstrError) {
  if (e == ePhase::kAdd) t->MakeNames(llOps, 0);
  if (e == ePhase::kModifyRead) t->MakeNames(llOps, 1);
  if (e == ePhase::kModifyNum) t->MakeNames(llOps, 2);
  long long llBlock = 0;
  for (long long llFirst = 1; llFirst <= llOps; llFirst += kBlockOps, ++llBlock) {
    const long long llLast = llFirst + kBlockOps - 1 < llOps ? llFirst + kBlockOps - 1 : llOps;
    double adCpu[2] = {0, 0};
    for (int nTurn = 0; nTurn < 2; ++nTurn) {
      const bool bDriver = (nTurn == 1) == (llBlock % 2 == 0);
      StatementCount count;
      if (!count.bBegin(s, pstrError)) return false;
      double dWall = 0;
      Clock clock;
      const bool bOk =
          bDriver ? bDriverRows(s, t, e, llFirst, llLast, llOps, bTransaction, pstrError)
                  : bReferenceRows(s, texts, llFirst, llLast, llOps, e == ePhase::kAdd,
                                   bTransaction, pstrError);
      clock.Stop(&adCpu[bDriver ? 1 : 0], &dWall);
      if (!bOk) {
        *pstrError = (bDriver ? "driver: " : "reference: ") + *pstrError;
        return false;
      }
      (bDriver ? pf->dDrvWall : pf->dRefWall) += dWall;
      if (!count.bEnd(s, bDriver ? &pf->dDrvStatements : &pf->dRefStatements, pstrError))
        return false;
    }
    pf->dRefCpu += adCpu[0];
    pf->dDrvCpu += adCpu[1];
    if (adCpu[0] > 0) pf->blockRatios.push_back(adCpu[1] / adCpu[0]);
  }
  return true;
}

double dMedian(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t nMiddle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(nMiddle),
                   values.end());
  return values[nMiddle];
}

void Report(benchmark::State& state, const char* pszName, const PhaseFigures& f, double dOps) {
  const std::string str(pszName);
  state.counters["ref_" + str + "_cpu_us"] = f.dRefCpu / dOps / 1e3;
  state.counters["drv_" + str + "_cpu_us"] = f.dDrvCpu / dOps / 1e3;
  state.counters["ref_" + str + "_wall_us"] = f.dRefWall / dOps / 1e3;
  state.counters["drv_" + str + "_wall_us"] = f.dDrvWall / dOps / 1e3;
  state.counters[str + "_ratio"] = f.dDrvCpu / f.dRefCpu;
  state.counters[str + "_wall_ratio"] = f.dDrvWall / f.dRefWall;
  state.counters[str + "_block_ratio"] = dMedian(f.blockRatios);
  state.counters["ref_" + str + "_statements"] = f.dRefStatements / dOps;
  state.counters["drv_" + str + "_statements"] = f.dDrvStatements / dOps;
}

// One cycle of every phase over rows 1..llOps, each phase the reference's
// and the driver's in turns, both tables compared after it. False with *pstrError.
bool bWriteCycle(Setup* s, const ReferenceTexts& texts, long long llOps, bool bTransaction,
                 PhaseFigures* pFigures, std::string* pstrError) {
  if (!bEmptyTables(s, pstrError)) return false;
  HostTable table(s);
  if (!table.bReady()) {
    *pstrError = table.Error();
    return false;
  }
  const ePhase aePhases[] = {ePhase::kAdd, ePhase::kModifyRead, ePhase::kModifyNum,
                             ePhase::kDelete};
  for (int k = 0; k < 4; ++k) {
    const ePhase e = aePhases[k];
    const std::vector<std::string>& all = e == ePhase::kAdd          ? texts.adds
                                          : e == ePhase::kModifyRead ? texts.modifiesRead
                                          : e == ePhase::kModifyNum  ? texts.modifiesNum
                                                                     : texts.deletes;
    if (!bInterleavedPhase(s, &table, e, all, llOps, bTransaction, &pFigures[k], pstrError))
      return false;
    if (!bSameRows(s, e == ePhase::kDelete ? 0 : llOps, pstrError)) return false;
  }
  return true;
}

void Writes(benchmark::State& state, bool bTransaction) {
  Setup* s = g_pSetup;
  const long long llOps = g_llOps;
  const ReferenceTexts texts = MakeReferenceTexts(llOps);
  PhaseFigures aFigures[4];
  std::string strError;
  // A short cycle first, untimed: the server's pages, the driver's caches
  // and, under emulation, the translated code of both roads are warm before
  // either is measured.
  PhaseFigures aWarm[4];
  if (!bWriteCycle(s, texts, llOps < 200 ? llOps : 200, bTransaction, aWarm, &strError))
    return state.SkipWithError(("warm-up: " + strError).c_str());
  for (auto _ : state)
    if (!bWriteCycle(s, texts, llOps, bTransaction, aFigures, &strError))
      return state.SkipWithError(strError.c_str());
  const double dOps = static_cast<double>(llOps) * static_cast<double>(state.iterations());
  state.counters["ops"] = static_cast<double>(llOps);
  Report(state, "add", aFigures[0], dOps);
  Report(state, "modify", aFigures[1], dOps);
  Report(state, "modify_num", aFigures[2], dOps);
  Report(state, "delete", aFigures[3], dOps);
}

// Whether the driver offers record locks: a lock of a record that does not
// exist answers user error 8 when they are not built.
bool bLocksBuilt(Setup* s, std::string* pstrError) {
  HostTable table(s);
  if (!table.bReady()) {
    *pstrError = table.Error();
    return false;
  }
  eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
  if (table.Table()->bHBloqueNumEnr(table.Context(), 1, NA_LOCK_WRITE, &eGot)) {
    table.Table()->bHDebloqueNumEnr(table.Context(), 1);
    return true;
  }
  return table.nLastErrorId() != kNAErrNotBuiltYet;
}

void LockedWrites(benchmark::State& state) {
  Setup* s = g_pSetup;
  const long long llOps = g_llOps;
  const ReferenceTexts texts = MakeReferenceTexts(llOps);
  PhaseFigures modify;
  double dPairsCpu = 0, dPairsWall = 0, dPairsStatements = 0;
  std::string strError;
  for (auto _ : state) {
    if (!bEmptyTables(s, &strError)) return state.SkipWithError(strError.c_str());
    HostTable table(s);
    if (!table.bReady()) return state.SkipWithError(table.Error().c_str());
    PhaseFigures adds;
    if (!bInterleavedPhase(s, &table, ePhase::kAdd, texts.adds, llOps, true, &adds, &strError))
      return state.SkipWithError(("adds: " + strError).c_str());
    INATable* pi = table.Table();
    INAContext* ctx = table.Context();
    eNA_LOCKTYPE eGot = NA_LOCK_DEFAULT;
    // Lock-and-unlock pairs, then every record locked for the modifies.
    {
      StatementCount count;
      if (!count.bBegin(s, &strError)) return state.SkipWithError(strError.c_str());
      Clock clock;
      for (long long i = 1; i <= llOps; ++i)
        if (!pi->bHBloqueNumEnr(ctx, i, NA_LOCK_WRITE, &eGot) || !pi->bHDebloqueNumEnr(ctx, i))
          return state.SkipWithError(("lock pair: " + table.LastError()).c_str());
      clock.Stop(&dPairsCpu, &dPairsWall);
      if (!count.bEnd(s, &dPairsStatements, &strError))
        return state.SkipWithError(strError.c_str());
    }
    for (long long i = 1; i <= llOps; ++i)
      if (!pi->bHBloqueNumEnr(ctx, i, NA_LOCK_WRITE, &eGot))
        return state.SkipWithError(("lock: " + table.LastError()).c_str());
    if (!bInterleavedPhase(s, &table, ePhase::kModifyNum, texts.lockedModifiesNum, llOps, false,
                           &modify, &strError))
      return state.SkipWithError(("locked modifies: " + strError).c_str());
    for (long long i = 1; i <= llOps; ++i)
      if (!pi->bHDebloqueNumEnr(ctx, i))
        return state.SkipWithError(("unlock: " + table.LastError()).c_str());
    if (!bSameRows(s, llOps, &strError)) return state.SkipWithError(strError.c_str());
  }
  const double dOps = static_cast<double>(llOps) * static_cast<double>(state.iterations());
  state.counters["ops"] = static_cast<double>(llOps);
  Report(state, "locked_modify", modify, dOps);
  state.counters["lock_pairs_per_s"] = dOps / (dPairsWall / 1e9);
  state.counters["lock_pair_cpu_us"] = dPairsCpu / dOps / 1e3;
  state.counters["lock_pair_statements"] = dPairsStatements / dOps;
}

// N from --write_ops=N (taken out of argv), else KQ_WRITE_BENCH_OPS, else
// the default for native or emulated runs; 0 when what was given is no
// positive number.
long long llOpsFromArguments(int* pargc, char** argv) {
  const char* pszGiven = std::getenv("KQ_WRITE_BENCH_OPS");
  int nKept = 1;
  for (int i = 1; i < *pargc; ++i) {
    if (std::strncmp(argv[i], "--write_ops=", 12) == 0)
      pszGiven = argv[i] + 12;
    else
      argv[nKept++] = argv[i];
  }
  *pargc = nKept;
  if (pszGiven == nullptr) return kqbench::bRunsUnderEmulation() ? kEmulatedOps : kDefaultOps;
  char* pEnd = nullptr;
  const long long ll = std::strtoll(pszGiven, &pEnd, 10);
  return pEnd != pszGiven && *pEnd == '\0' && ll > 0 && ll <= 100000000 ? ll : 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_llOps = llOpsFromArguments(&argc, argv);
  if (g_llOps == 0) {
    std::fprintf(stderr, "write_bench: --write_ops / KQ_WRITE_BENCH_OPS: a positive number\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kqbench::AddEmulationContext();
  benchmark::AddCustomContext("write_ops", std::to_string(g_llOps));
  std::printf("write_bench: N = %lld operations of each kind\n", g_llOps);
  std::fflush(stdout);

  auto* s = new Setup;
  bool bNoServer = false;
  if (!bMakeSetup(s, &bNoServer)) {
    std::fprintf(stderr, "write_bench: %s%s\n", bNoServer ? "skipped: " : "", s->strError.c_str());
    EndSetup(s);
    delete s;
    return bNoServer ? 0 : 1;
  }
  g_pSetup = s;
  benchmark::RegisterBenchmark("Writes/autocommit", Writes, false)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Writes/transaction", Writes, true)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  std::string strError;
  if (bLocksBuilt(s, &strError)) {
    benchmark::RegisterBenchmark("LockedWrites", LockedWrites)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  } else if (!strError.empty()) {
    std::fprintf(stderr, "write_bench: %s\n", strError.c_str());
    EndSetup(s);
    delete s;
    return 1;
  } else {
    std::printf(
        "write_bench: locks not built on this branch: locked writes and lock pairs "
        "skipped\n");
    std::fflush(stdout);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndSetup(s);
  delete s;
  g_pSetup = nullptr;
  return 0;
}
