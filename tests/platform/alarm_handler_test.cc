// The alarm handler, installed on request, in a forked sub-test of a program
// of its own: the child's end runs the sanitizer's stack lookup, which under
// qemu-i386 fails once the process has forked and reaped many children
// before it (the other process tests), and the child then dies of the
// sanitizer's check instead of answering.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/processes.h"
#include "tests/platform/child_process.h"

namespace {

TEST(Processes, AlarmHandlerIsInstalledOnRequest) {
  EXPECT_EQ(kqtest::RunInChild([] {
              InitAlarmHandler(nullptr);
              alarm(1);
              struct timespec ts = {5, 0};
              const int r = nanosleep(&ts, &ts);  // interrupted, not restarted
              return r == -1 && errno == EINTR ? 0 : 1;
            }),
            0);
}

}  // namespace
