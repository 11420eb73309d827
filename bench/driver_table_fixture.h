// The driver set up as the server runs it, for the benchmarks that read
// tables through it beside the client library's own loop:
//   - DriverSetup: the fetch reference and its connection (the reference
//     table made when missing), tables kqbench.<name> holding the reference
//     table's first rows, the driver loaded by the stand-in host and one
//     connection of the host to the kqbench database with the record cache
//     at its default size ("KQ Cache Size=-2");
//   - DriverTable: one table of that database opened by a context of its
//     own, as the server holds it; everything let go by its destructor (the
//     table closed, the context closed in the driver).
//
// Ownership: DriverSetup owns the loaded driver, the host's connection and
// the reference's connection, and lets them go in End (or its destructor):
// the reference's connection first, since the driver's stop ends the client
// library's global state. A DriverTable borrows its setup, which outlives it.
// Threads: one benchmark thread at a time.
#ifndef KQ230_BENCH_DRIVER_TABLE_FIXTURE_H_
#define KQ230_BENCH_DRIVER_TABLE_FIXTURE_H_

#include <string>
#include <vector>

#include "bench/fetch_reference.h"
#include "host/harness/host_harness.h"
#include "host/harness/standin_connection.h"
#include "host/harness/standin_descriptions.h"
#include "host/harness/standin_objects.h"
#include "kq230/na_table_interface.h"

namespace kqbench {

struct DriverSetup {
  CFetchReference reference;
  MYSQL* pReference = nullptr;
  CHostHarness harness;
  INADriver* piDriver = nullptr;
  CStandInConnection* piHost = nullptr;
  // The context number of the next table opened.
  unsigned int dwNextContext = 1;
  std::string strError;

  DriverSetup() = default;
  ~DriverSetup() { End(); }
  DriverSetup(const DriverSetup&) = delete;
  DriverSetup& operator=(const DriverSetup&) = delete;

  // A table kqbench.<pszName> of the reference table's first llRows rows.
  struct SizedTable {
    const char* pszName;
    long long llRows;
  };
  struct Options {
    std::vector<SizedTable> sizedTables;
    // The host connection's "KQ Cache Size".
    const wchar_t* pszCacheSize = L"-2";
    // Run after the host's library is loaded and before the driver starts
    // (a bench whose values are the stand-in server's binds to it there);
    // false fails the setup.
    bool (*pfnBeforeStart)() = nullptr;
  };
  // The reference server and table and the sized tables, then the driver
  // and the host's connection. false with strError (*pbNoServer when no
  // server was configured: the caller skips rather than fails).
  bool bMake(bool* pbNoServer, const Options& options);
  // kqbench.<pszName>: the first llRows rows of the reference table, made
  // when missing or of another size (the reference table itself when
  // llRows is all of it). false with strError.
  bool bPrepareSizedTable(const char* pszName, long long llRows);
  // The SELECTs the server ran so far, every session's (this asking
  // included), or -1 with strError.
  long long llSelects();
  // Lets everything go; a second call does nothing.
  void End();
};

class DriverTable {
 public:
  DriverTable(DriverSetup* s, const wchar_t* pszTable);
  ~DriverTable();
  DriverTable(const DriverTable&) = delete;
  DriverTable& operator=(const DriverTable&) = delete;

  bool bReady() const { return m_bReady; }
  const std::string& Error() const { return m_strError; }
  INATable* Table() const { return m_piTable; }
  INAContext* Context() { return &m_ctx; }
  // The driver's last error on the table, or why it could not be opened.
  std::string LastError();
  unsigned int nLastErrorId();

 protected:
  DriverSetup* m_s;
  CStandInContext m_ctx;
  CStandInDescription* m_piSource = nullptr;
  INAItemDescription* m_piId = nullptr;  // the table's item "id"
  INATable* m_piTable = nullptr;
  bool m_bReady = false;
  std::string m_strError;
};

}  // namespace kqbench

#endif  // KQ230_BENCH_DRIVER_TABLE_FIXTURE_H_
