// Installs the DNA alphabet once per test program (see dp_test_support.h), and starts every test
// program on the fastest kernels the processor has: the kernel tests name the implementation they
// compare, whatever QOR_SIMD says to the programs.
#include "dp_test_support.h"
#include "forward2/kernels/dprow_variants.h"

namespace {
struct FastestKernelsEnvironment : testing::Environment {
  void SetUp() override { qor::dprow_select_path(qor::dprow_supported_path()); }
};
}  // namespace

static testing::Environment *const alphabet_environment =
    testing::AddGlobalTestEnvironment(new dptest::AlphabetEnvironment);
static testing::Environment *const kernel_environment =
    testing::AddGlobalTestEnvironment(new FastestKernelsEnvironment);
