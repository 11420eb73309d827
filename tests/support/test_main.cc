// The main of every test program: gtest, plus the leak checks (per test, and
// over the whole program once every cache is released), and the sanitizer
// defaults that every test program carries (so that a program run by
// hand behaves as under CTest; ASAN_OPTIONS and UBSAN_OPTIONS still override).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/lasting_state.h"
#include "tests/support/leak_check.h"
#include "tests/support/program_end.h"

namespace {

#ifdef KQ_LEAK_CHECK_REPEAT
// The tests the command line selects (filter, sharding, disabled ones), in
// the order gtest runs them: gtest's own listing pass decides, with its
// listing sent to /dev/null.
std::vector<std::string> SelectedTests() {
  std::fflush(stdout);
  const int nSaved = dup(STDOUT_FILENO);
  const int nNull = open("/dev/null", O_WRONLY);
  if (nSaved >= 0 && nNull >= 0) dup2(nNull, STDOUT_FILENO);
  GTEST_FLAG_SET(list_tests, true);
  [[maybe_unused]] const int nListed = RUN_ALL_TESTS();  // lists, runs nothing
  GTEST_FLAG_SET(list_tests, false);
  std::fflush(stdout);
  if (nSaved >= 0 && nNull >= 0) dup2(nSaved, STDOUT_FILENO);
  if (nNull >= 0) close(nNull);
  if (nSaved >= 0) close(nSaved);
  std::vector<std::string> aNames;
  const testing::UnitTest& clUnit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < clUnit.total_test_suite_count(); ++i) {
    const testing::TestSuite& clSuite = *clUnit.GetTestSuite(i);
    for (int j = 0; j < clSuite.total_test_count(); ++j) {
      const testing::TestInfo& clInfo = *clSuite.GetTestInfo(j);
      if (clInfo.should_run())
        aNames.push_back(std::string(clSuite.name()) + "." + clInfo.name());
    }
  }
  return aNames;
}

// A test's first run may fill what lasts for the program, so the leak check
// judges a second run of each test whose first run kept memory; a first run
// that kept nothing needs none (leak_check.h). That second run follows its
// first at once: with gtest's repeat it would come after every other test's
// first, so lasting state that a later test tears down and an earlier one
// makes again would count as the earlier one's leak. So each test is a gtest
// run of its own, and the results gtest would have written to
// --gtest_output=xml:PATH are summed up there. Answers the failures.
// REQUIRES: aNames from SelectedTests().
int RunEachTestJudged(const std::vector<std::string>& aNames, const std::string& strXml) {
  // The filter's own string is kept aside and put back at the end: the
  // names below would leave it with a larger buffer than it had.
  std::string strFilter;
  strFilter.swap(testing::GTEST_FLAG(filter));
  // The selection above applied the shard: each test now runs whole.
  unsetenv("GTEST_TOTAL_SHARDS");
  unsetenv("GTEST_SHARD_INDEX");
  std::vector<std::string> aFailed;
  size_t nSecondRuns = 0;
  for (const std::string& strName : aNames) {
    GTEST_FLAG_SET(filter, strName);
    kqtest::SetLeakJudging(kqtest::LeakJudging::kNoteOnly);
    bool bFailed = RUN_ALL_TESTS() != 0;
    if (!bFailed && kqtest::bLastTestGrew()) {
      ++nSecondRuns;
      kqtest::SetLeakJudging(kqtest::LeakJudging::kEveryRun);
      bFailed = RUN_ALL_TESTS() != 0;
    }
    if (bFailed) aFailed.push_back(strName);
  }
  kqtest::SetLeakJudging(kqtest::LeakJudging::kLaterIterations);
  std::printf("\n%zu of %zu tests ran a second time: their first run kept memory.\n", nSecondRuns,
              aNames.size());
  // As it was, for the end-of-program balance.
  testing::GTEST_FLAG(filter).swap(strFilter);
  if (!strXml.empty()) {
    if (std::FILE* p = std::fopen(strXml.c_str(), "w")) {
      std::fprintf(p,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<testsuites tests=\"%zu\" failures=\"%zu\" disabled=\"0\" errors=\"0\" "
                   "name=\"AllTests\">\n",
                   aNames.size(), aFailed.size());
      for (const std::string& strName : aFailed)
        std::fprintf(p, "  <failed name=\"%s\"/>\n", strName.c_str());
      std::fprintf(p, "</testsuites>\n");
      std::fclose(p);
    }
  }
  if (!aFailed.empty()) {
    std::printf("\n%zu of %zu tests failed:\n", aFailed.size(), aNames.size());
    for (const std::string& strName : aFailed) std::printf("  %s\n", strName.c_str());
  }
  return aFailed.empty() ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Nothing may depend on the machine's locales: pin the C locale.
  std::setlocale(LC_ALL, "C");
  testing::InitGoogleTest(&argc, argv);
#ifdef KQ_LEAK_CHECK_REPEAT
  // The leak check judges a second run of each test whose first kept memory
  // (RunEachTestJudged), unless the command line asks for something else.
  std::string strXml;
  const bool bJudged = std::getenv("GTEST_REPEAT") == nullptr &&
                      GTEST_FLAG_GET(repeat) == 1 && !GTEST_FLAG_GET(list_tests);
  if (bJudged) {
    // gtest's own results file would hold only the last test's run.
    const std::string strOutput = GTEST_FLAG_GET(output);
    if (strOutput.rfind("xml:", 0) == 0) strXml = strOutput.substr(4);
    GTEST_FLAG_SET(output, "");
  }
#endif
  kqtest::InstallLeakCheck();
  kqtest::PrepareLastingState();
#ifdef KQ_LEAK_CHECK_REPEAT
  // Before the start: gtest's first run makes what it keeps for the program.
  std::vector<std::string> aNames;
  if (bJudged) aNames = SelectedTests();
#endif
  kqtest::MarkProgramStart();
#ifdef KQ_LEAK_CHECK_REPEAT
  const int nResult = bJudged ? RunEachTestJudged(aNames, strXml) : RUN_ALL_TESTS();
#else
  const int nResult = RUN_ALL_TESTS();
#endif
  // The tests' caches first: they may hold what the product made for them.
  kqtest::RunProgramEndReleases();
  kqtest::ReleaseLastingState();
  const bool bProgramLeaked = kqtest::bProgramLeaked();
  return nResult != 0 || kqtest::bLeakFound() || bProgramLeaked ? 1 : nResult;
}

// A failed allocation answers null, as the C library does: the code under
// test must handle it, and tests provoke it. LeakSanitizer cannot stop the
// world under qemu's user-mode emulator and would hang the program at exit;
// the checks of leak_check.h find leaks there instead.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
#ifdef KQ_NO_LEAK_SANITIZER
  // A small quarantine too: under qemu a large ASan heap can be mapped where
  // its shadow memory cannot describe it.
  return "detect_leaks=0:allocator_may_return_null=1:detect_odr_violation=0:quarantine_size_mb=64";
#else
  return "detect_leaks=1:allocator_may_return_null=1:detect_odr_violation=0";
#endif
}

extern "C" __attribute__((visibility("default"))) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}
