// Leak checks for builds under AddressSanitizer: one per test, one per program.
//
// LeakSanitizer stops the process's threads through ptrace, which qemu's user-
// mode emulator (where the i386 tests run on kernels without 32-bit support)
// does not offer. These checks need no ptrace: they compare the bytes that the
// sanitizer's allocator holds (__sanitizer_get_current_allocated_bytes) at two
// moments, and fail the program when more are held at the second. They cover
// every heap block of the process, those of dlopen'ed libraries included.
//
// The per-test check: a test's first run may fill caches that last for the
// program, so growth there is not yet a leak. The sanitized test main runs
// each test once and, when that run ended holding more bytes than it began
// with, once more at once; that second run must give back all it took. A leak
// grows on every run, so a first run that keeps nothing needs no second (and
// the end-of-program balance below still sees every byte never given back).
// Under gtest's own repeat, the second and later iterations are judged.
//
// The end-of-program check sees those caches too. The test main marks the
// start once gtest is set up; at the end it releases every cache of the
// product and of the tests (program_end.h, lasting_state.h) and then the C
// library's own, and the allocator must hold no more bytes than at the start.
// A cache filled in the first run of a test and never given back fails here.
//
// In builds without ASan both do nothing.
// Threads: called from the test main's thread only.
#ifndef KQ230_TESTS_SUPPORT_LEAK_CHECK_H_
#define KQ230_TESTS_SUPPORT_LEAK_CHECK_H_

#include <gtest/gtest.h>

namespace kqtest {

// Installs the per-test check as a gtest listener. Answers true when the build
// can check (ASan is present).
bool InstallLeakCheck();

// True once a test leaked; the test main then exits non-zero.
bool bLeakFound();

// How the per-test check judges a passing test that ends holding more bytes
// than it began with.
enum class LeakJudging {
  kLaterIterations,  // a leak from gtest's second iteration on (the default)
  kNoteOnly,         // noted for bLastTestGrew, not a leak
  kEveryRun,         // a leak
};
void SetLeakJudging(LeakJudging eJudging);

// True when the last test to end passed and held more bytes at its end than
// at its start, whatever the judging.
bool bLastTestGrew();

// Records the allocator's bytes at the start of the program.
// REQUIRES: gtest is initialised and the per-test check installed (their own
// records are part of the start), no test has run yet.
void MarkProgramStart();

// The end-of-program balance. REQUIRES: every test has run and every cache of
// the product and of the tests has been released. The libraries' own lasting
// state is released here too (the C library's iconv modules, loader tables,
// thread stacks, stdio buffers and environment; OpenSSL's initialisation), so
// nothing may use it afterwards: only the program's exit follows. Answers true, after saying how
// many bytes on stderr, when the allocator holds more than at the start. A
// program whose tests did not all pass is not judged: gtest keeps the records
// of a failure or a skip, and the failure already fails the program.
bool bProgramLeaked();

}  // namespace kqtest

#endif  // KQ230_TESTS_SUPPORT_LEAK_CHECK_H_
