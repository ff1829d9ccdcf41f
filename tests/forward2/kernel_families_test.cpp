// The kernel families a run of the suite tests: the library chooses every family the processor
// has (asked of the processor itself, cpuid and xgetbv), so that the tests of a family skip only
// where the processor lacks it; the families are printed once, and .ci/run shows the line.
#include <cstdio>
#include <string>

#include "dp_test_support.h"
#include "forward2/sumlog_poly.h"

namespace {

TEST(KernelFamilies, TheLibraryChoosesEveryFamilyTheProcessorHas) {
  const bool avx2 = qortest::processor_has_avx2(), avx512 = qortest::processor_has_avx512();
  const int want = avx512 ? qor::DPROW_AVX512 : avx2 ? qor::DPROW_AVX2 : qor::DPROW_SCALAR;
  EXPECT_EQ(qor::dprow_supported_path(), want) << "processor: " << qortest::processor_families();
  EXPECT_EQ(qor::sumlog_poly_supported(qor::SUMLOG_PATH_AVX2), avx2);
  EXPECT_EQ(qor::sumlog_poly_supported(qor::SUMLOG_PATH_AVX512), avx512);
  EXPECT_EQ(qor::lanes::lanes_supported(), avx512);
  printf("kernel families tested: %s\n", qortest::processor_families().c_str());
}

}  // namespace
