// What a test may leave unchecked, and why: the kernel families the processor offers, asked of the
// processor itself (cpuid, and xgetbv for the operating system's saving of the vector registers)
// rather than of the library's own detection, and the skips that CI turns into failures.
//
// Sections: processor features | skipping
#ifndef QOR_TESTS_SUPPORT_REQUIREMENTS_H
#define QOR_TESTS_SUPPORT_REQUIREMENTS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QOR_TEST_X86 1
#else
#define QOR_TEST_X86 0
#endif

namespace qortest {

// ---- Processor features -----------------------------------------------------------------------

#if QOR_TEST_X86
// The register state the operating system saves (XCR0), or 0 when it does not use XSAVE.
inline uint64_t os_saved_state() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return 0;
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

// Leaf 7 of cpuid: ebx (the AVX2 and AVX-512 bits), or 0.
inline unsigned extended_features() {
  unsigned a, b, c, d;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  return b;
}
#endif

// AVX2 and FMA, with the YMM registers saved by the operating system: the AVX2 kernels (row
// kernels, eight-lane Viterbi, the AVX2 log-sum polynomial).
inline bool processor_has_avx2() {
#if QOR_TEST_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool avx_fma = (c & bit_AVX) && (c & bit_FMA);
  return avx_fma && (os_saved_state() & 0x6) == 0x6 && (extended_features() & bit_AVX2);
#else
  return false;
#endif
}

// AVX-512 F, BW and VL beside AVX2, with the opmask and ZMM registers saved by the operating
// system: the sixteen-lane kernels.
inline bool processor_has_avx512() {
#if QOR_TEST_X86
  const unsigned want = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
  return processor_has_avx2() && (os_saved_state() & 0xe6) == 0xe6 && (extended_features() & want) == want;
#else
  return false;
#endif
}

// The kernel families this processor runs, best last: "scalar", "scalar avx2" or "scalar avx2 avx512".
inline std::string processor_families() {
  std::string f = "scalar";
  if (processor_has_avx2()) f += " avx2";
  if (processor_has_avx512()) f += " avx512";
  return f;
}

// ---- Skipping ---------------------------------------------------------------------------------

// True when the environment variable CI is set (and not empty): a CI run.
inline bool under_ci() {
  const char *ci = getenv("CI");
  return ci != nullptr && ci[0] != '\0';
}

}  // namespace qortest

// Skips the rest of the test body with `reason` (a tool or package that is missing); under CI
// fails instead, since a CI machine installs what the suite needs and a skip would hide a check.
#define QOR_SKIP_OR_FAIL_UNDER_CI(reason)                                              \
  do {                                                                                 \
    if (qortest::under_ci()) FAIL() << reason << " (CI is set: a check may not skip)"; \
    GTEST_SKIP() << reason;                                                            \
  } while (0)

// Skips the rest of the test body, by name, when the processor lacks AVX2; the only skip a CI run
// allows, since no installation can mend it.
#define QOR_REQUIRE_PROCESSOR_AVX2() \
  if (!qortest::processor_has_avx2()) GTEST_SKIP() << "the processor lacks AVX2 and FMA (cpuid)"

// The same for AVX-512 (F, BW and VL).
#define QOR_REQUIRE_PROCESSOR_AVX512() \
  if (!qortest::processor_has_avx512()) GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VL (cpuid)"

#endif
