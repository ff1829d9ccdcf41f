// The scalar reference row kernels on fixed random rows, printed as one checksum line per kernel
// and row chain. The build compiles this program, together with the kernels' own source files,
// once at -O0 and once at -O3; compare_outputs.cmake runs both and requires identical output, so
// an optimiser that changes what the recurrence computes (such as GCC 12.2's tree loop
// distribution on loops that fill one row from the row below) is caught by the test suite.
//
// The program stands alone: it defines the few globals the kernels read (the log-sum table and
// the unconstrained residue) instead of linking the library, so that every kernel instruction it
// runs is compiled at the optimisation level under test. (A kernel that read the engine's state
// would not link here: everything else reaches it through its argument record.) Costs are
// drawn so that no sum leaves the 32-bit range (the two builds could differ only by chance then).
//
// Sections: kernel globals | drawn rows | main
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "forward2/forward2.h"
#include "forward2/kernels/dprow_variants.h"

namespace qor {

// ---- Kernel globals ---------------------------------------------------------------------------

int32_t SUMLOG[SUMLOG_MAX + 1];
int32_t sumlog_padded[SUMLOG_MAX + 2];
int32_t log05 = 0;
PosConstraint noPosConstraint = {-1, 80000, 80000, 0};

}  // namespace qor

namespace {

using qor::DPcell;
using qor::FBtrans;

void fill_sumlog() {
  for (int d = 0; d <= qor::SUMLOG_MAX; d++) {
    double t = 1.0 / (1.0 + exp(-d / 1000.0));
    qor::SUMLOG[d] = static_cast<int32_t>(0.5 - 1000.0 * log(t));
    qor::sumlog_padded[d] = qor::SUMLOG[d];
  }
  qor::sumlog_padded[qor::SUMLOG_MAX + 1] = 0;
}

// Also a loop of the shape GCC 12.2 -O3 is known to miscompile (tree loop distribution): every
// cell of a row set to infinity but one state, formed by log-sums from the three states of the
// cell below. Its own small table keeps the shape the compiler trips on.
int32_t chain_table[8000];

inline int32_t chain_sum(int32_t a, int32_t b) {
  const int32_t lo = a < b ? a : b, d = a > b ? a - b : b - a;
  return d <= qor::SUMLOG_MAX ? lo - chain_table[d] : lo;
}

__attribute__((noinline)) int32_t delete_chain(const std::vector<int32_t> &dd, const std::vector<int32_t> &id,
                                               const std::vector<int32_t> &md, int L) {
  std::vector<int32_t> M(L + 1), I(L + 1), D(L + 1);
  M[0] = 0, I[0] = qor::DP_INFINITY, D[0] = qor::DP_INFINITY;
  for (int k = 1; k <= L; k++) {
    M[k] = qor::DP_INFINITY, I[k] = qor::DP_INFINITY;
    D[k] = chain_sum(chain_sum(D[k - 1] + dd[k], I[k - 1] + id[k]), M[k - 1] + md[k]);
  }
  return D[2];
}

// ---- Drawn rows -------------------------------------------------------------------------------

struct Kernel {
  const char *name;
  qor::DPkernel run;
  bool trace, flow;
};

const Kernel kKernels[] = {
    {"dprow_viterbi_ref", qor::dprow_viterbi_ref, false, false},
    {"dprow_align_ref", qor::dprow_align_ref, true, false},
    {"dprow_swviterbi_ref", qor::dprow_swviterbi_ref, false, false},
    {"dprow_swalign_ref", qor::dprow_swalign_ref, true, false},
    {"dprow_zalign", qor::dprow_zalign, true, false},
    {"dprow_forward_ref", qor::dprow_forward_ref, false, false},
    {"dprow_backward_ref", qor::dprow_backward_ref, false, true},
};

// FNV-1a over 32-bit values.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void add(int32_t v) {
    for (int b = 0; b < 4; b++) h = (h ^ ((static_cast<uint32_t>(v) >> (8 * b)) & 0xff)) * 1099511628211ull;
  }
};

// The initial row: D_0 = 0, D_k = D_{k-1} + T[k].1, M and I impossible; the flow row (backward
// kernel) with entry 1 = D_k and every other entry impossible.
void initial_row(int L, const std::vector<FBtrans> &T, std::vector<DPcell> &row, std::vector<FBtrans> *flow) {
  row[0] = DPcell{0, qor::DP_INFINITY, qor::DP_INFINITY};
  for (int k = 1; k <= L + 1; k++)
    row[k] = DPcell{row[k - 1].D + T[k].d2d, qor::DP_INFINITY, qor::DP_INFINITY};
  if (flow == nullptr) return;
  for (int k = 0; k <= L + 1; k++) {
    int32_t *e = &(*flow)[k].d2d;
    for (int x = 0; x < 9; x++) e[x] = qor::DP_INFINITY;
    if (k > 0) e[0] = row[k].D;
  }
}

// One chain of n rows of a model of length L drawn from seed: tables, node information,
// constraints on some residues, the local mode and the jump costs; every kernel runs the chain
// from the same initial row, and its rows (and traces, flows) go into its checksum.
void run_chain(unsigned seed) {
  std::mt19937 rng(seed);
  const int lengths[] = {1, 2, 3, 9, 10, 17, 40, 133};
  const int L = lengths[rng() % 8], n = 1 + static_cast<int>(rng() % 12), W = L + 2;
  const int mode = static_cast<int>(rng() % 3);
  const bool ties = rng() % 2;
  auto cost = [&]() {
    if (ties) return static_cast<int32_t>(rng() % 3);
    return rng() % 10 == 0 ? 80000 : static_cast<int32_t>(rng() % 6000);  // no sum leaves 32 bits
  };
  std::vector<FBtrans> T(W);
  for (FBtrans &t : T) {
    int32_t *e = &t.d2d;
    for (int x = 0; x < 9; x++) e[x] = cost();
  }
  std::vector<std::vector<int32_t>> mcol(n, std::vector<int32_t>(W)), icol = mcol;
  for (int j = 0; j < n; j++)
    for (int k = 0; k < W; k++) mcol[j][k] = cost(), icol[j][k] = cost();
  std::vector<qor::FBnodeinfo> info(W);
  const char types[] = {0, 0, 0, 'C', 'D', 'E'};
  for (qor::FBnodeinfo &f : info) f.label = static_cast<int32_t>(rng() % 5) - 1, f.type = types[rng() % 6];
  std::vector<qor::PosConstraint> pc(n, qor::noPosConstraint);
  for (qor::PosConstraint &p : pc)
    if (rng() % 3 == 0)
      p = qor::PosConstraint{static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 300),
                             static_cast<int32_t>(rng() % 20000), static_cast<int32_t>(rng() % 500)};
  const int32_t jumps[] = {0, 2, 1500, 80000};
  const int32_t jump_in = jumps[rng() % 4], jump_out = jumps[rng() % 4];

  for (const Kernel &kernel : kKernels) {
    std::vector<DPcell> prev(W), cur(W), trace(W);
    std::vector<FBtrans> flow(W);
    initial_row(L, T, prev, kernel.flow ? &flow : nullptr);
    Hash h;
    for (int j = 0; j < n; j++) {
      kernel.run(qor::DProwArgs{T.data(), mcol[j].data(), icol[j].data(), j, n, L, prev.data(), cur.data(),
                                kernel.flow ? flow.data() : nullptr, kernel.trace ? trace.data() : nullptr,
                                mode, &pc[j], info.data(), jump_in, jump_out});
      for (int k = 0; k < W; k++) {
        h.add(cur[k].D), h.add(cur[k].M), h.add(cur[k].I);
        if (kernel.trace) h.add(trace[k].D), h.add(trace[k].M), h.add(trace[k].I);
        if (kernel.flow)
          for (int x = 0; x < 9; x++) h.add((&flow[k].d2d)[x]);
      }
      prev.swap(cur);
    }
    printf("chain %u L %d n %d mode %d %s %016llx end %d\n", seed, L, n, mode, kernel.name,
           static_cast<unsigned long long>(h.h), prev[L + 1].D);
  }
}

}  // namespace

int main() {
  fill_sumlog();
  for (int d = 0; d < 8000; d++) chain_table[d] = d <= qor::SUMLOG_MAX ? 1 + (qor::SUMLOG_MAX - d) / 11 : 0;
  std::vector<int32_t> dd(10, 1348), id(10, 4353), md(10, 3997);
  printf("delete chain %d\n", delete_chain(dd, id, md, 8));
  for (unsigned seed = 1; seed <= 400; seed++) run_chain(seed);
  return 0;
}
