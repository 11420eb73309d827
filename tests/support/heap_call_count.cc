// Heap calls counted below the project's allocators
// (tests/support/heap_call_count.h).
#include "tests/support/heap_call_count.h"

#include <atomic>
#include <cstddef>

#include "tests/support/sanitizer.h"

namespace {
std::atomic<int> g_nHeapCalls{0};
std::atomic<bool> g_bCountHeap{false};
void NoteHeapCall() {
  if (g_bCountHeap.load(std::memory_order_relaxed)) g_nHeapCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#ifdef KQ_HAS_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void AllocHook(const volatile void*, size_t) { NoteHeapCall(); }
void FreeHook(const volatile void*) {}
const int g_nHookInstalled = __sanitizer_install_malloc_and_free_hooks(AllocHook, FreeHook);
}  // namespace
#else
// The replacements are exported (default visibility, against the build's
// hidden default) so that the C++ runtime's operator new, a shared library,
// reaches them too: clang does not export a hidden definition of malloc, and
// the runtime's calls would then go to the C library uncounted.
#define KQ_HEAP_EXPORT __attribute__((visibility("default")))
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
KQ_HEAP_EXPORT void* malloc(size_t n) {
  NoteHeapCall();
  return __libc_malloc(n);
}
KQ_HEAP_EXPORT void* calloc(size_t n, size_t m) {
  NoteHeapCall();
  return __libc_calloc(n, m);
}
KQ_HEAP_EXPORT void* realloc(void* p, size_t n) {
  NoteHeapCall();
  return __libc_realloc(p, n);
}
KQ_HEAP_EXPORT void free(void* p) { __libc_free(p); }
}
#endif

namespace kqtest {

HeapCallCount::HeapCallCount() {
  g_bCountHeap = false;
  g_nHeapCalls = 0;
  g_bCountHeap = true;
}

HeapCallCount::~HeapCallCount() { g_bCountHeap = false; }

int HeapCallCount::nCalls() const { return g_nHeapCalls.load(); }

}  // namespace kqtest
