// Record and file locks: MariaDB named locks (GET_LOCK) that every
// connection of this driver asks for before it locks a record or a table,
// and that its writes check. They are cooperative: a program that writes
// through another client is not held back by them (InnoDB's row locks
// still are: a locked record is read again FOR UPDATE).
//
// Names (the server computes the hash in the statement that uses the name,
// from bytes this file writes as hexadecimal literals):
//   record  "kq1:" + SHA2(schema NUL table NUL identifier, 256)
//   slot k  "kq1:" + SHA2(schema NUL table, 256) + ":" + k, k from 0 to 127
// where schema and table are the names' UTF-8 bytes as the server knows the
// table (the schema asked of the server when the name gives none) and the
// identifier is the record identifier's bytes (statements/record_id.h: per
// key item a presence byte, then its value as the record holds it). Lower-
// case hexadecimal digits; every name is 68 or 70 to 72 characters long.
//
// A connection that locks records of a table holds one slot from 1 to 127
// of it for as long as it holds any of them; a file lock holds every slot,
// 0 to 127, so it waits for the record locks of other connections and they
// wait for it. A write on a record that its connection has not locked
// checks that no other session holds the record's name nor slot 0 (the
// guard below), in the same statement. At most 127 connections lock records
// of one table at a time; the next waits for a slot.
//
// The names are held by the connection's lock session, a session of its
// own (CNAConnectionDescription::pclGetLockSession): "held by this
// connection" is "held by the lock session", whose id the guard names
// while the connection holds a lock of the table; with none held, the
// guard compares with CONNECTION_ID() of the session that writes, which
// holds no named lock (both read "held by nobody" then).
//
// CNARecordLocks is the lock table of one connection's session, shared by
// every context (data access) that works through the connection: it answers
// first, so that a second context of the same connection is refused at once
// (MariaDB would grant the name again to the same session). Owners are the
// data accesses, compared only, never called.
//
// Ownership: the connection owns its CNARecordLocks
// (CNAConnectionDescription::SetLocks). Threads: none; under the driver lock.
#ifndef KQ230_TABLES_NA_RECORD_LOCKS_H_
#define KQ230_TABLES_NA_RECORD_LOCKS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "driver/connection_description.h"

// The SQL of one table's lock names.
class CNALockNames {
 public:
  // The number of slots of a table, slot 0 among them.
  static constexpr int kSlotCount = 128;

  CNALockNames() = default;
  // The schema and table names as the server knows them (no quotes).
  CNALockNames(const wchar_t* pszSchema, const wchar_t* pszTable);

  bool bIsSet() const { return m_pTexts != nullptr; }
  // The table's key in a lock table: schema NUL table, in UTF-8.
  const std::string& strGetKey() const { return m_strKey; }
  // Every text below is ASCII; each comes as wide text and as bytes (the
  // write's text, built in the connection's bytes), both from one writer.
  // REQUIRES: bIsSet() for each of them.
  // The expression of a record's name (n bytes of its identifier at p).
  void AppendRecordName(std::wstring* pOut, const unsigned char* p, size_t n) const;
  void AppendRecordName(std::string* pOut, const unsigned char* p, size_t n) const {
    nAppendRecordName(pOut, p, n);
  }
  // The same, answering where in *pOut the identifier's 2n hexadecimal
  // digits begin.
  size_t nAppendRecordName(std::string* pOut, const unsigned char* p, size_t n) const;
  // The expression of slot k's name.
  // REQUIRES: 0 <= k < kSlotCount.
  void AppendSlotName(std::wstring* pOut, int k) const;
  void AppendSlotName(std::string* pOut, int k) const;
  // Adds a name to "DO RELEASE_LOCK(a),RELEASE_LOCK(b),..." in *pRelease
  // (the statement begun when *pRelease is empty): the record's of
  // identifier *pId, or, pId null, slot nSlot's.
  void AppendRelease(std::wstring* pRelease, const std::string* pId, int nSlot) const;
  // The condition a write carries when its connection holds neither the
  // record's lock nor a file lock: no other session holds the record's name
  // (p null: an add, which has no record yet) nor slot 0. A plain
  // expression: it goes into the WHERE of an UPDATE or DELETE as into the
  // WHERE of an INSERT ... SELECT. "Other" is any session but nHolder, the
  // id of the session that holds the connection's names (written as a
  // number), or, for 0, the session that runs the write (CONNECTION_ID()).
  void AppendWriteGuard(std::wstring* pOut, const unsigned char* p, size_t n,
                        unsigned long long nHolder = 0) const;
  void AppendWriteGuard(std::string* pOut, const unsigned char* p, size_t n,
                        unsigned long long nHolder = 0) const {
    nAppendWriteGuard(pOut, p, n, nHolder);
  }
  // The same, answering where in *pOut the identifier's 2n hexadecimal
  // digits begin (p null: where they would, none written): a write keeps
  // its guard and writes only the next row's digits (CNALockText).
  size_t nAppendWriteGuard(std::string* pOut, const unsigned char* p, size_t n,
                           unsigned long long nHolder = 0) const;

 private:
  std::string m_strKey;
  struct stTexts {
    std::string strTableHex;  // hexadecimal of schema NUL table
    // The fixed parts of the write guard, made with the names: its record
    // test up to the identifier's hexadecimal, and its slot 0 test.
    std::string strGuardRecordHead;
    std::string strGuardSlot0;
    std::string strSlot0;  // slot 0's name, for a guard of a given holder
  };
  // Shared by every copy (a lock table's entry takes one when it is
  // made), never changed once made: a copy costs the key's alone.
  std::shared_ptr<const stTexts> m_pTexts;
};

// A lock statement, or a write's guard (CNALockNames::nAppendWriteGuard),
// kept with the place of a record name's identifier in it: the next text
// of the same shape (what surrounds the name: the slot asked for or given
// back with it) and of an identifier of the same length takes only the
// identifier's digits again, instead of writing the text's some 200
// characters afresh. The names it is made of never
// change for its owner (a data access's names are made once).
//
// Ownership: its text. Threads: none; under the driver lock.
class CNALockText {
 public:
  // The statement for the identifier's n bytes at p, of shape nShape (the
  // caller's number, 0 or more): the kept one with the identifier's digits
  // written again, else made whole by make(std::string* pOut), which
  // answers where the digits begin (CNALockNames::nAppendRecordName).
  // Throws std::bad_alloc, nothing kept then.
  template <class Make>
  const std::string& Get(long long nShape, const unsigned char* p, size_t n, Make make) {
    if (nShape == m_nShape && n == m_nBytes) {
      WriteHex(m_str.data() + m_nAt, p, n);
      return m_str;
    }
    m_nShape = -1;
    m_str.clear();
    m_nAt = make(&m_str);
    m_nBytes = n;
    m_nShape = nShape;
    return m_str;
  }

  // Writes the 2n lower-case hexadecimal digits of n bytes at p to pTo.
  static void WriteHex(char* pTo, const unsigned char* p, size_t n);

 private:
  std::string m_str;
  size_t m_nAt = 0;
  size_t m_nBytes = 0;
  long long m_nShape = -1;  // -1: nothing kept
};

class CNARecordLocks final : public CNAConnectionLocks {
 public:
  struct stRecord {
    const void* pOwner = nullptr;  // the data access (null: its context ended)
    int bInTransaction = 0;        // taken inside a transaction: ends with it
    unsigned int nLost = 0;        // the native code of the session's loss
    long long llRecNum = 0;        // the record number the owner gave it
  };
  using RecordMap = std::unordered_map<std::string, stRecord>;
  struct stTable {
    CNALockNames names;                 // the table's lock names
    int nSlot = 0;                      // the slot held for record locks (0: none)
    const void* pFileOwner = nullptr;   // the file lock's owner (null: none)
    int bFileInTransaction = 0;
    unsigned int nFileLost = 0;         // the file lock was lost with the session
    // By identifier bytes; asked at every write of a record, hashed so
    // that the answer does not grow with the number of locks held.
    RecordMap records;
      // Whether any record lock of the table is held on the server.
    bool bHoldsRecords() const;
    // Whether a file lock is held on the server.
    bool bHoldsFile() const { return pFileOwner != nullptr && nFileLost == 0; }
  };

  // The owner of a lock taken inside a transaction by a data access that
  // has gone: nobody asks for it again; the transaction's end releases it.
  static const void* s_pEndedOwner() {
    static const char cEnded = 0;
    return &cEnded;
  }
  // The connection's lock table, made and handed to it at the first use;
  // null when memory runs out.
  static CNARecordLocks* s_pclOf(CNAConnectionDescription* pclConnection);
  // Runs pszRelease on the connection's lock session; 0 with the error in
  // pclError (null: none told) when it fails. A lock session that is not
  // open holds nothing (the server gave its names back when it ended, or
  // none were taken), and is not opened for this: 1 then.
  static int s_bReleaseOnLockSession(CNAConnectionDescription* pclConnection, CNAError* pclError,
                                     const wchar_t* pszRelease);

  // The table's entry; made when bMake (null otherwise, or no memory).
  // Once made it stays while the session lasts, empty or not: a lock and
  // unlock pair would otherwise make and free it, with its hash table,
  // each time. There are at most as many as tables locked on the session.
  stTable* pGetTable(const std::string& strKey, bool bMake);
  std::map<std::string, stTable>& Tables() { return m_tables; }
  // A number that changes whenever an entry may have gone, and that no
  // other lock table of the process has had: an entry found under it stays
  // where it is while the number stays (a data access keeps the pointer
  // and asks for the entry by name only when the number moved).
  uint64_t nGetGeneration() const { return m_nGeneration; }

  // ---- CNAConnectionLocks
  void SessionLost(unsigned int nNative) override;
  void SessionClosed() override;
  // Every entry taken inside the transaction goes, owned by an open data
  // access or by one that has ended; a table's slot goes with the last
  // record lock held when no file lock of the connection holds the other
  // slots (the file lock's cover of the table needs it). Entries stay made
  // (pGetTable).
  void TransactionEnded(CNAConnectionDescription* pclConnection) override;

 private:
  // Under the driver lock, like every lock table.
  static inline uint64_t s_nLastGeneration = 0;

  std::map<std::string, stTable> m_tables;
  uint64_t m_nGeneration = ++s_nLastGeneration;
};

#endif  // KQ230_TABLES_NA_RECORD_LOCKS_H_
