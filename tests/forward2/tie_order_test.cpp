// The tie order of the alignment kernels, case by case. For each of the delete, match and insert
// states, every ordering of its three candidates, strict or with equal costs, gives the state's
// cost and the trace code the order prescribes: the delete candidate only when it is strictly
// below both others, else the insert candidate when it is strictly below the match candidate,
// else the match candidate. Checked on the scalar reference kernels themselves and on the forms
// that run by the kernels' plain names (the vector forms where the processor has them), at nodes
// of the row's head, its vector body and its tail. Then the jumps' ties: a jump in that equals the
// match value is taken, a jump out that equals the delete chain at D_L is not, and of equal jumps
// out the lowest node's is.
#include <algorithm>
#include <vector>

#include "dp_test_support.h"
#include "init/init.h"

namespace {

using qor::DPcell;
using qor::FBtrans;

// Three candidate costs of one state and the code the tie order gives them.
struct Ordering {
  const char *name;
  int32_t d, m, i;
  int32_t code;
};

// Every ordering of three candidates: six strict, six with two equal, one with all equal.
const Ordering kOrderings[] = {
    {"D < M < I", 1, 2, 3, qor::TRACE_D}, {"D < I < M", 1, 3, 2, qor::TRACE_D},
    {"M < D < I", 2, 1, 3, qor::TRACE_M}, {"M < I < D", 3, 1, 2, qor::TRACE_M},
    {"I < D < M", 2, 3, 1, qor::TRACE_I}, {"I < M < D", 3, 2, 1, qor::TRACE_I},
    {"D = M < I", 1, 1, 2, qor::TRACE_M}, {"D = I < M", 1, 2, 1, qor::TRACE_I},
    {"M = I < D", 2, 1, 1, qor::TRACE_M}, {"D < M = I", 1, 2, 2, qor::TRACE_D},
    {"M < D = I", 2, 1, 2, qor::TRACE_M}, {"I < D = M", 2, 2, 1, qor::TRACE_I},
    {"D = M = I", 1, 1, 1, qor::TRACE_M},
};

struct Kernel {
  const char *name;
  qor::DPkernel run;
};

// Every kernel that writes trace codes, in both forms where it has two.
const Kernel kKernels[] = {
    {"dprow_align_ref", qor::dprow_align_ref},     {"dprow_align", qor::dprow_align},
    {"dprow_swalign_ref", qor::dprow_swalign_ref}, {"dprow_swalign", qor::dprow_swalign},
    {"dprow_zalign", qor::dprow_zalign},
};

enum State { kDelete, kMatch, kInsert };

// One row of a model of length L with every transition and emission cost 0 and a previous row of
// zeros, changed so that the state `s` of node k sees the candidates (d, m, i) scaled by 7:
//   M_k reads the previous row at k-1, I_k the previous row at k;
//   D_k reads the current row at k-1, whose D is 0 (the minimum of zeros at k-2), whose M is the
//   match cost of node k-1 (set to m - d) and whose I is the previous row at k-1 (set to i - d).
// Returns the state's cost; *code receives its trace code.
int32_t run_row(const Kernel &kernel, const Ordering &o, State s, int k, int L, int32_t *code) {
  const int32_t d = 7 * o.d, m = 7 * o.m, i = 7 * o.i;
  std::vector<FBtrans> T(L + 2, FBtrans{0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<int32_t> mcol(L + 2, 0), icol(L + 2, 0);
  std::vector<qor::FBnodeinfo> info(L + 2, qor::FBnodeinfo{-1, 0});
  std::vector<DPcell> Q(L + 2, DPcell{0, 0, 0}), R(L + 2), Tr(L + 2, DPcell{99, 99, 99});
  if (s == kMatch) Q[k - 1] = DPcell{d, m, i};
  if (s == kInsert) Q[k] = DPcell{d, m, i};
  if (s == kDelete) {
    mcol[k - 1] = m - d;
    Q[k - 1] = DPcell{i - d, i - d, i - d};
  }
  kernel.run(qor::DProwArgs{T.data(), mcol.data(), icol.data(), 1, 3, L, Q.data(), R.data(), nullptr,
                            Tr.data(), 0, &qor::noPosConstraint, info.data(), 80000, 80000});
  *code = s == kDelete ? Tr[k].D : s == kMatch ? Tr[k].M : Tr[k].I;
  return s == kDelete ? R[k].D + d : s == kMatch ? R[k].M : R[k].I;
}

TEST(TieOrder, EveryOrderingOfTheCandidatesOfEveryState) {
  qor::build_sumlog();
  const int L = 40;
  const char *state_names[] = {"D", "M", "I"};
  for (const Kernel &kernel : kKernels)
    for (State s : {kDelete, kMatch, kInsert})
      // Node 0 (insert only), node 1, the nodes of the row's body, L-1, L and the end node L+1.
      for (int k : {0, 1, 2, 9, 17, L - 1, L, L + 1}) {
        if (k == 0 && s != kInsert) continue;  // D_0 and M_0 are impossible
        if (k == 1 && s == kDelete) continue;  // D_1's candidates come from node 0's impossible D, M
        for (const Ordering &o : kOrderings) {
          int32_t code = 0;
          const int32_t cost = run_row(kernel, o, s, k, L, &code);
          const int32_t want = 7 * std::min(o.d, std::min(o.m, o.i));
          EXPECT_EQ(code, o.code) << kernel.name << " " << state_names[s] << k << " " << o.name;
          EXPECT_EQ(cost, want) << kernel.name << " " << state_names[s] << k << " " << o.name;
        }
      }
}

// A local row of zeros, jump-in cost 0: every jump in to M_2..M_{L-1} equals the ordinary match
// value and is taken (code 1). Jump-out cost 0: every jump out equals the delete chain at D_L,
// which keeps its own code. Jump-out cost -5: the jumps out are strictly better, and of those
// equal ones node 2's is taken.
TEST(TieOrder, JumpInTakenAtEqualityJumpOutOnlyWhenStrictlyBetter) {
  const int L = 30;
  for (const Kernel &kernel : {kKernels[0], kKernels[1], kKernels[4]})
    for (int32_t out_cost : {0, -5}) {
      std::vector<FBtrans> T(L + 2, FBtrans{0, 0, 0, 0, 0, 0, 0, 0, 0});
      std::vector<int32_t> zero(L + 2, 0);
      std::vector<qor::FBnodeinfo> info(L + 2, qor::FBnodeinfo{-1, 0});
      std::vector<DPcell> Q(L + 2, DPcell{0, 0, 0}), R(L + 2), Tr(L + 2, DPcell{99, 99, 99});
      kernel.run(qor::DProwArgs{T.data(), zero.data(), zero.data(), 1, 3, L, Q.data(), R.data(), nullptr,
                                Tr.data(), 2, &qor::noPosConstraint, info.data(), 0, out_cost});
      SCOPED_TRACE(testing::Message() << kernel.name << ", jump-out cost " << out_cost);
      for (int k = 2; k <= L - 1; k++) EXPECT_EQ(Tr[k].M, qor::TRACE_JUMP_IN) << "M" << k;
      EXPECT_EQ(R[L].D, out_cost);
      EXPECT_EQ(Tr[L].D, out_cost == 0 ? qor::TRACE_M : 2);
    }
}

}  // namespace
