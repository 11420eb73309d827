// KQ_HAS_ASAN: defined (as 1) when this unit is compiled under
// AddressSanitizer, by gcc (which defines __SANITIZE_ADDRESS__) or by clang
// (which answers __has_feature(address_sanitizer) and, in the versions this
// project builds with, defines nothing). Test support that replaces the
// allocator, or sizes a test for the sanitized run, asks this one question.
//
// Ownership: none (a macro). Threads: none.
#ifndef KQ230_TESTS_SUPPORT_SANITIZER_H_
#define KQ230_TESTS_SUPPORT_SANITIZER_H_

#if defined(__SANITIZE_ADDRESS__)
#define KQ_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_HAS_ASAN 1
#endif
#endif

#endif  // KQ230_TESTS_SUPPORT_SANITIZER_H_
