// The engine record: a fresh engine has the sizes and settings of the process-wide engine before
// its first set-up; freeing accepts null, a fresh engine and one holding storage (the sanitizer
// build checks that nothing leaks).
#include "dp_test_support.h"

namespace {

TEST(DPEngine, FreshEngineAndNullSafeRelease) {
  qor::free_dp_engine(nullptr);
  qor::DPEngine *e = qor::create_dp_engine();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fb, nullptr);
  EXPECT_EQ(e->pd, nullptr);
  EXPECT_EQ(e->style, qor::DP_STYLE_FORWARD);
  EXPECT_EQ(e->rowtot, -1);
  EXPECT_EQ(e->rowbytes, -1);
  EXPECT_EQ(e->dpalen, -1);
  EXPECT_EQ(e->dpmemalloc, 0);
  EXPECT_EQ(e->posdecodeseqlen, 0);
  EXPECT_EQ(e->jump_in_cost, 80000);
  EXPECT_EQ(e->jump_out_cost, 80000);
  EXPECT_EQ(e->scalefactor, 1000.0f);
  qor::free_dp_engine(e);

  // An engine holding tables, posteriors and rows.
  e = qor::create_dp_engine();
  e->fb = qor::alloc_FBmodel();
  qor::size_FBmodel(e->fb, 3, qor::alphabet->fwild_length, 1);
  e->fbtrack[0] = e->fb;
  e->pd = qor::alloc_PDmodel();
  qor::zero_PDmodel(e->pd, 3, 5, 0);
  e->dpspace = static_cast<qor::DPcell *>(qor::mem_alloc(100 * sizeof(qor::DPcell)));
  e->rowindex = static_cast<int32_t *>(qor::mem_alloc(10 * sizeof(int32_t)));
  qor::free_dp_engine(e);
}

}  // namespace
