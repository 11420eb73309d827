// ENAUserError: the user error codes of the driver's module, one name each.
// The code is what the server reads (INAError::dwGetErrorId) and what the
// error table (core/error_table.cc) maps to a numbered message of
// core/messages.txt; the comment above each message there names its code in
// brackets ("# [8]"). Raise a code through its name here, never a number or a
// constant of one's own.
//
// Two codes carry two names, because the server reads one code for two
// different situations:
//   - 8: kNAErrNotOffered is a refusal by design (the operation does not
//     exist for MariaDB); kNAErrNotBuiltYet is an operation this driver will
//     offer and does not yet. The server sees 8 and the same message for
//     both; a "not built yet" raise adds the debug text "<what>: not built
//     yet", by which a dump (and a test) tells the two apart.
//   - 26: the table's message is the packet limit's; an item looked up by
//     name and not found raises 26 with its own message (28637).
//
// Why a hand-written list checked by a test (tests/core/user_errors_test.cc),
// and not one generated from the messages file at build time: the names and
// the notes on them live nowhere else, a reader finds them by grep in the
// source tree, and the test fails the build's tests as surely as a generator
// would on a code without a row, a row without a name, or a message whose
// comment names another code.
//
// Ownership: constants only. Threads: none.
#ifndef KQ230_CORE_USER_ERRORS_H_
#define KQ230_CORE_USER_ERRORS_H_

enum ENAUserError : unsigned int {
  kNAErrNoItemInDescription = 1,
  kNAErrConnectionIncomplete = 2,
  kNAErrUnknownDataSource = 4,
  kNAErrDataSourceIncomplete = 5,
  kNAErrUnknownItem = 6,
  kNAErrNoCurrentRecord = 7,
  kNAErrNotOffered = 8,
  kNAErrNotBuiltYet = 8,
  kNAErrNoSuchTransaction = 9,
  kNAErrInnerTransactionOpen = 10,
  kNAErrTransactionNotStarted = 11,
  kNAErrOutOfMemory = 12,
  kNAErrRecordToUpdateNotFound = 13,
  kNAErrConnectionNotDescribed = 14,
  kNAErrFileOpen = 15,
  kNAErrIncompatibleVersion = 16,
  kNAErrUnknownItemNumber = 17,
  kNAErrUnknownKey = 18,
  kNAErrTableNotOpen = 19,
  kNAErrDescriptionLacksItem = 20,
  kNAErrNextValueWarning = 21,  // a warning
  kNAErrDataBase = 22,
  kNAErrClientFault = 23,
  kNAErrServerNoAnswer = 24,
  kNAErrDumpHeader = 25,
  kNAErrPacketTooLarge = 26,
  kNAErrNoItemNamed = 26,
  kNAErrClientNotLoaded = 27,
  kNAErrUpdateChangedNothing = 28,
  kNAErrLockNeedsTransaction = 29,
  kNAErrNoItemInNamedDescription = 30,
  kNAErrInvalidQuery = 31,
  kNAErrSelfReference = 32,
  kNAErrInvalidFilter = 33,
  kNAErrInvalidSortOrder = 34,
  kNAErrFilterOnQuery = 35,
  kNAErrMissingFunction = 37,
  kNAErrNotThroughConnection = 38,
  kNAErrNotForThisSource = 39,
  kNAErrNotPrepared = 40,
  kNAErrNeedsSubQuery = 41,
  kNAErrUnsupported = 42,
  kNAErrBadDate = 43,
  kNAErrInvalidValue = 44,
  kNAErrInvalidKey = 45,
  kNAErrUnicodeRefused = 46,
  kNAErrDataSourceNotOpened = 47,
  kNAErrInexpressible = 48,
  kNAErrConnectionNotOpened = 49,
  kNAErrNoSuchColumn = 50,
  kNAErrResultHasNoColumn = 51,
  kNAErrConnectionLost = 52,
  kNAErrConversion = 53,
  kNAErrQueryFailed = 54,
  kNAErrNoResultSet = 55,
  kNAErrResultUnreadable = 56,
  kNAErrStatementNotPrepared = 57,
  kNAErrTransactionNotBegun = 58,
  kNAErrNoCurrentMaximum = 59,
  kNAErrValueOperation = 60,
  kNAErrNoRepresentation = 61,
  kNAErrNullValue = 62,
  kNAErrInvalidDate = 63,
  kNAErrOutOfRange = 64,
  kNAErrOperationFailed = 65,
  kNAErrBinarySize = 66,
  kNAErrTooLong = 67,
  kNAErrNotNullable = 68,
  kNAErrReadOnly = 69,
  kNAErrDuplicateKey = 70,
  kNAErrLocked = 71,
  kNAErrChangedByOther = 72,
  kNAErrPartlyDone = 73,  // a warning
  kNAErrOtherClientLoaded = 74,
  kNAErrNoSSL = 75,
  kNAErrNoOptions = 76,
  kNAErrOptionInvalid = 77,
  kNAErrInitFailed = 78,
  kNAErrConnectRefused = 79,
  kNAErrCannotBrowseBack = 80,
  kNAErrValueUnreadable = 81,
  kNAErrCannotMoveBack = 82,
  kNAErrCannotUpdateParse = 83,
  kNAErrUnknownPosition = 84,
  kNAErrUnknownRecNum = 85,
  kNAErrInvalidConnectionHandle = 86,
  kNAErrInvalidStatementHandle = 87,
  kNAErrBadTableName = 88,
  kNAErrOtherTable = 89,
  kNAErrDDLInTransaction = 90,
  kNAErrCannotCreateItem = 91,
  kNAErrNoLockKey = 92,
  kNAErrLockedRowGone = 93,
  kNAErrTransactionEndedByStatement = 94,
  // The module's own codes, with debug texts.
  kNAErrPastPacketLimit = 760101,
  kNAErrClientLibraryFailed = 760102,
};

#endif  // KQ230_CORE_USER_ERRORS_H_
