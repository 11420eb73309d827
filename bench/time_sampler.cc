// A sampling profiler preloaded into a benchmark process (LD_PRELOAD, or
// qemu-i386's -E LD_PRELOAD=): the program counter of the running code,
// taken every KQPROF_NS nanoseconds of wall time (100,000 unless set), and
// the benchmark's phase at that moment. At exit it writes the samples and
// the process's mappings (as they were when the last phase began, while
// the driver is loaded) to KQPROF_OUT; scripts/time-profile.py names the
// functions.
//
// Why a profiler of our own: i386 programs run here under qemu-i386, where
// neither perf nor valgrind sees the guest's code, and clang's execution
// counts say how often code ran, not what it cost (a copy of the C library
// or the client library's own work never shows there). A timer signal is
// delivered to the guest with the guest's registers, so the sample is the
// guest's program counter, natively and under emulation alike.
//
// Phases: a benchmark marks them by calling kqbench_phase (found with
// dlsym, so that it runs unchanged without the profiler); samples in phase
// 0 are dropped. The stack's first 16 words go with each sample, from
// which the report guesses the caller of a C library function.
//
// Ownership: static buffers only. Threads: samples the process's one
// benchmark thread (a signal goes to any thread; the benchmark runs one).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kMaxSamples = 1 << 20;
constexpr int kStackWords = 16;

unsigned int g_adwPc[kMaxSamples];
unsigned int g_adwStack[kMaxSamples][kStackWords];
unsigned char g_abyPhase[kMaxSamples];
volatile int g_nSamples;
volatile int g_nPhase;
char g_szMaps[1 << 20];
int g_nMaps;

void OnTick(int, siginfo_t*, void* pContext) {
  if (g_nPhase == 0) return;
  const int n = g_nSamples;
  if (n >= kMaxSamples) return;
  const auto* pUc = static_cast<const ucontext_t*>(pContext);
  g_adwPc[n] = static_cast<unsigned int>(pUc->uc_mcontext.gregs[REG_EIP]);
  const auto* pdwSp = reinterpret_cast<const unsigned int*>(pUc->uc_mcontext.gregs[REG_ESP]);
  for (int k = 0; k < kStackWords; ++k) g_adwStack[n][k] = pdwSp[k];
  g_abyPhase[n] = static_cast<unsigned char>(g_nPhase);
  g_nSamples = n + 1;
}

void ReadMaps() {
  const int fd = open("/proc/self/maps", O_RDONLY);
  if (fd < 0) return;
  g_nMaps = 0;
  ssize_t r;
  while ((r = read(fd, g_szMaps + g_nMaps, sizeof g_szMaps - 1 - g_nMaps)) > 0) g_nMaps += r;
  close(fd);
}

__attribute__((constructor)) void Start() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnTick;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGPROF, &sa, nullptr);
  struct sigevent ev;
  memset(&ev, 0, sizeof ev);
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = SIGPROF;
  timer_t timer;
  // Wall time, not CPU time: CPU-time timers tick at the kernel's rate
  // (4 ms), too coarse for a phase of a second. Samples taken while the
  // process waits land in the system-call entry and are told apart there.
  if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return;
  const char* pszNs = getenv("KQPROF_NS");
  struct itimerspec its;
  its.it_interval.tv_sec = 0;
  its.it_interval.tv_nsec = pszNs != nullptr ? atol(pszNs) : 100000;
  its.it_value = its.it_interval;
  timer_settime(timer, 0, &its, nullptr);
}

__attribute__((destructor)) void Stop() {
  g_nPhase = 0;
  const char* pszOut = getenv("KQPROF_OUT");
  FILE* f = fopen(pszOut != nullptr ? pszOut : "kqprof.out", "w");
  if (f == nullptr) return;
  fputs("MAPS\n", f);
  fwrite(g_szMaps, 1, static_cast<size_t>(g_nMaps), f);
  fprintf(f, "SAMPLES %d\n", g_nSamples);
  for (int i = 0; i < g_nSamples; ++i) {
    fprintf(f, "%d %x", g_abyPhase[i], g_adwPc[i]);
    for (int k = 0; k < kStackWords; ++k) fprintf(f, " %x", g_adwStack[i][k]);
    fputc('\n', f);
  }
  fclose(f);
}

}  // namespace

// Marks the phase of the samples to come (0: not sampled). A phase also
// takes the mappings, while every library of the benchmark is loaded.
extern "C" __attribute__((visibility("default"))) void kqbench_phase(int nPhase) {
  if (nPhase != 0) ReadMaps();
  g_nPhase = nPhase;
}
