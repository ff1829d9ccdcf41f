// The Viterbi driver against an exhaustive enumeration of every path of tiny random models, in
// every local mode, with and without constraints; and byte-identical results whatever maxmem is.
#include <algorithm>
#include <climits>
#include <utility>

#include "dp_test_support.h"
#include "forward2/kernels/dprow_variants.h"
#include "init/init.h"

namespace {

using qor::FBmodel;
using qor::FBtrans;

// Every path from the begin D_0 to the end D_{L+1} consuming all n residues, by depth-first
// search over (state, node, residues consumed); returns the smallest cost. Every path pays the
// constraint-adjusted emission wherever it puts a constrained residue, jumps in included. With a
// placement (per residue k for M_k, -(k+1) for I_k) only the paths that put the residues there count.
struct Enumerator {
  const FBmodel *fb;
  const qor::Sequence *seq;
  int L, n, mode;
  int32_t jin, jout;
  const std::vector<int> *placement = nullptr;
  long long best = LLONG_MAX;
  std::vector<std::string> trail, best_trail;

  bool grants_in(int row) const { return mode == 2 || (mode == 1 && row == 0); }
  bool grants_out(int row) const { return mode == 2 || (mode == 1 && row == n - 1 && n != 1); }
  bool placed(int r, int code) const { return placement == nullptr || (*placement)[r] == code; }

  // Emission cost of residue r at node k, with the constraint adjustment.
  long long emit(int r, int k, bool match) const {
    int c = seq->tracks[0].letters[r];
    int32_t m = fb->mtables[c][k], i = fb->itables[c][k];
    const qor::PosConstraint *pc = seq->constraints ? &seq->constraints[r] : &qor::noPosConstraint;
    if (pc->label != -1) {
      int32_t d = fb->nodeinfo[k].label == pc->label ? pc->satisfied_cost : pc->unsatisfied_cost;
      m = std::min<int32_t>(qor::DP_INFINITY, qor::sumlog(d, m + pc->unconstrained_cost));
      i = i + pc->unconstrained_cost;
    }
    return match ? (k == 0 ? qor::DP_INFINITY : m) : i;
  }

  static int32_t into(const FBtrans &t, int target, int src) {  // target 0 D, 1 M, 2 I; src 0 D, 1 M, 2 I
    const int32_t *e = &t.d2d;
    return e[3 * target + src];
  }

  // st: 0 D, 1 M, 2 I at node k after r residues.
  void walk(int st, int k, int r, long long cost) {
    if (cost >= best) return;  // all costs are non-negative
    if (st == 0 && k == L + 1) {
      if (r == n) best = cost, best_trail = trail;
      return;
    }
    trail.push_back("D" + std::to_string(k + 1));
    if (k + 1 <= L + 1) walk(0, k + 1, r, cost + into(fb->trans[k + 1], 0, st));
    trail.back() = "M" + std::to_string(k + 1);
    if (r < n && k + 1 <= L + 1 && placed(r, k + 1))
      walk(1, k + 1, r + 1, cost + into(fb->trans[k + 1], 1, st) + emit(r, k + 1, true));
    trail.back() = "I" + std::to_string(k);
    if (r < n && k <= L + 1 && placed(r, -(k + 1)))
      walk(2, k, r + 1, cost + into(fb->trans[k], 2, st) + emit(r, k, false));
    // Jump in: from D_1 after r residues straight to M_t emitting residue r.
    if (st == 0 && k == 1 && r < n && grants_in(r))
      for (int t = 2; t <= L - 1; t++) {
        char ty = fb->nodeinfo[t].type;
        if (ty == 'D' || ty == 'E' || !placed(r, t)) continue;
        trail.back() = "jump M" + std::to_string(t);
        walk(1, t, r + 1, cost + jin + emit(r, t, true));
      }
    trail.pop_back();
    // Jump out: from M_k (which emitted residue r-1) to D_L.
    if (st == 1 && k >= 2 && k <= L - 1 && r >= 1 && grants_out(r - 1)) {
      char ty = fb->nodeinfo[k].type;
      if (ty != 'C' && ty != 'D') walk(0, L, r, cost + jout);
    }
  }
};

// Where an alignment string puts each residue: k for M_k, -(k+1) for I_k (local jumps are written
// as deletions, so the string fixes the placement but not always the path).
std::vector<int> placement_of(const unsigned char *a) {
  std::vector<int> out;
  int k = 0;
  for (; *a; a++) {
    int c = *a, runs = c > 200 ? c - 200 : c > 100 ? c - 100 : c;
    for (int x = 0; x < runs; x++) {
      if (c > 200)
        k++;
      else if (c > 100)
        out.push_back(++k);
      else
        out.push_back(-(k + 1));
    }
  }
  return out;
}

// The Viterbi cost of seq by the minimum kernel over the tables set up in FB (the driver reports
// the cost of the encoded path instead, which leaves out the constraint terms).
int32_t viterbi_cost(const qor::Sequence *seq) {
  const int L = qor::dp_thread_engine().FB->length, n = seq->length;
  std::vector<qor::DPcell> a(L + 2), b(L + 2);
  qor::init_dprow(L, a.data(), qor::dp_thread_engine().FB->trans, nullptr);
  for (int j = 0; j < n; j++) {
    const int c = seq->tracks[0].letters[j];
    const qor::PosConstraint *pc = seq->constraints ? &seq->constraints[j] : &qor::noPosConstraint;
    qor::dprow_viterbi(qor::DProwArgs{qor::dp_thread_engine().FB->trans, qor::dp_thread_engine().FB->mtables[c], qor::dp_thread_engine().FB->itables[c], j, n, L,
                                      a.data(), b.data(), nullptr, nullptr, qor::dp_thread_engine().SW_mode, pc,
                                      qor::dp_thread_engine().FB->nodeinfo, qor::dp_thread_engine().jump_in_cost, qor::dp_thread_engine().jump_out_cost});
    std::swap(a, b);
  }
  return a[L + 1].D;
}

struct Mode {
  int sw;
  double jin, jout;
};

// Tiny random models and sequences, a third of them with constrained residues: in every local
// mode, with free and with costly jumps, the Viterbi cost is the best enumerated path's, and the
// returned alignment puts the residues where a best path puts them (for unconstrained sequences
// the reported cost is that best cost too).
TEST(ViterbiBruteForce, CostEqualsBestEnumeratedPathInEveryMode) {
  const Mode modes[] = {{0, 1.0, 1.0}, {1, 1.0, 1.0},  {1, 0.3, 0.05},
                        {2, 1.0, 1.0}, {2, 0.3, 0.05}, {3, 1.0, 1.0}};
  for (unsigned seed = 1; seed <= 300; seed++) {
    std::mt19937 rng(seed);
    int L = 1 + static_cast<int>(rng() % 4);  // 1..4 nodes
    int n = static_cast<int>(rng() % 5);      // 0..4 residues
    qor::Model *model = dptest::random_model(rng, L);
    qor::Sequence *seq = dptest::random_sequence(rng, n);
    bool constrained = n > 0 && rng() % 3 == 0;
    if (constrained) {
      seq->constraints = static_cast<qor::PosConstraint *>(qor::mem_alloc(n * sizeof(qor::PosConstraint)));
      for (int j = 0; j < n; j++) {
        seq->constraints[j] = rng() % 2 ? qor::noPosConstraint
                                        : qor::PosConstraint{static_cast<int32_t>(rng() % (L + 2)), 0,
                                                             static_cast<int32_t>(rng() % 3000),
                                                             static_cast<int32_t>(rng() % 500)};
      }
    }
    for (const Mode &md : modes) {
      qor::maxmem = 20000000;
      qor::init_forward2(model, 1.0f, 4, md.sw, md.jin, md.jout, 1, 0, 2, nullptr);
      testing::internal::CaptureStderr();
      double got = qor::forback2(seq, nullptr, 0);
      std::string err = testing::internal::GetCapturedStderr();
      Enumerator e{qor::dp_thread_engine().FB, seq,       L,  n, qor::dp_thread_engine().SW_mode, qor::dp_thread_engine().jump_in_cost, qor::dp_thread_engine().jump_out_cost,
                   nullptr, LLONG_MAX, {}, {}};
      e.walk(0, 0, 0, 0);
      std::vector<int> where = placement_of(seq->alignment);
      Enumerator on_path = e;
      on_path.placement = &where;
      on_path.best = LLONG_MAX;
      on_path.walk(0, 0, 0, 0);
      std::string context = "seed " + std::to_string(seed) + " mode " + std::to_string(md.sw) + " jumps " +
                            std::to_string(md.jin) + "/" + std::to_string(md.jout) + " L " +
                            std::to_string(L) + " n " + std::to_string(n) + " alignment " +
                            dptest::alignment_bytes(seq) + " best " + testing::PrintToString(e.best_trail) +
                            (constrained ? " constrained" : "");
      ASSERT_EQ(viterbi_cost(seq), e.best) << context;
      ASSERT_EQ(on_path.best, e.best) << context << " placed " << testing::PrintToString(on_path.best_trail);
      if (!constrained) {
        EXPECT_EQ(llround(got * 1000), e.best) << context;
        EXPECT_EQ(err, "") << context;
      }
      qor::free_forward2();
    }
    qor::free_sequence(seq);
    qor::free_model(model);
  }
}

// A residue constrained to a labelled node was placed, in the local modes, at an unlabelled node
// whenever it was the first residue after a jump into the model: the jump paid the residue's plain
// match cost there instead of the cost the constraint puts on every other node. Node 2 matches the
// residue cheaply, node 4 (label 10, the only label) dearly; the residue is constrained to label 10.
TEST(ViterbiBruteForce, JumpInPaysTheConstrainedMatchCost) {
  const int L = 6;
  qor::Model *model = qor::alloc_model(L);
  qor::alloc_mod_weight(model);
  for (int k = 0; k <= L + 1; k++) {
    qor::ModWeight *w = model->weights[k];
    for (int x = 0; x < w->block_length; x++) w->block[x] = 3000;  // emissions of the other letters
    for (int x = 0; x < 9; x++) w->djump[x] = 500;                 // every transition
    w->match[0] = k == 2 ? 0 : 4000;
    model->nodes[k]->type = 0;
    model->nodes[k]->label = k == 4 ? 10 : -1;
  }
  // Local: in from D_1, out to D_6; semi-local with one residue: in, then deletions to the end
  // (written alike: a jump is written as the deletions it passes over).
  struct Case {
    int sw;
    const char *plain, *constrained;
    int32_t cost;
  } cases[] = {{2, "201 101 204 ", "203 101 202 ", 1000}, {1, "201 101 204 ", "203 101 202 ", 2000}};
  for (const Case &c : cases) {
    for (int path : {qor::DPROW_SCALAR, qor::DPROW_AVX2}) {
      qor::dprow_select_path(path);
      qor::Sequence *seq = dptest::sequence_of({0});
      qor::init_forward2(model, 1.0f, 1, c.sw, 1.0, 1.0, 1, 0, 2, nullptr);
      qor::forback2(seq, nullptr, 0);
      EXPECT_EQ(dptest::alignment_bytes(seq), c.plain) << "mode " << c.sw << ", unconstrained: in at node 2";
      seq->constraints = static_cast<qor::PosConstraint *>(qor::mem_alloc(sizeof(qor::PosConstraint)));
      seq->constraints[0] = qor::PosConstraint{10, 0, 80000, 80000};
      qor::forback2(seq, nullptr, 0);
      EXPECT_EQ(dptest::alignment_bytes(seq), c.constrained) << "mode " << c.sw << ": the residue at node 4";
      EXPECT_EQ(viterbi_cost(seq), c.cost) << "mode " << c.sw;
      qor::free_forward2();
      qor::free_sequence(seq);
    }
  }
  qor::dprow_select_path(qor::dprow_supported_path());
  qor::free_model(model);
}

// Alignments and costs do not depend on maxmem: from the minimum row store (maxmem 0) through
// stores that force checkpoints to one that holds every row.
TEST(ViterbiMaxmem, ResultsIdenticalWhateverTheRowStore) {
  for (unsigned seed = 1; seed <= 60; seed++) {
    std::mt19937 rng(1000 + seed);
    int L = 2 + static_cast<int>(rng() % 12);
    int n = static_cast<int>(rng() % 150);
    int sw = static_cast<int>(rng() % 3);
    qor::Model *model = dptest::random_model(rng, L);
    qor::Sequence *seq = dptest::random_sequence(rng, n);
    std::string reference;
    double reference_cost = 0;
    int rowbytes = (L + 4) * static_cast<int>(sizeof(qor::DPcell));
    const int rows[] = {1000000, 0, 25, 40, 80, 160};
    for (int r : rows) {
      qor::maxmem = r * rowbytes;
      if (r == 1000000) qor::maxmem = 100000000;
      testing::internal::CaptureStderr();
      qor::init_forward2(model, 1.0f, n, sw, 1.0, 1.0, 1, 0, 2, nullptr);
      double cost = qor::forback2(seq, nullptr, 0);
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("consistency"), std::string::npos) << "seed " << seed;
      std::string got = dptest::alignment_bytes(seq);
      if (r == 1000000) {
        reference = got;
        reference_cost = cost;
      } else {
        EXPECT_EQ(got, reference) << "seed " << seed << " rows " << r << " rowtot " << qor::dp_thread_engine().rowtot;
        EXPECT_EQ(cost, reference_cost) << "seed " << seed << " rows " << r;
      }
      qor::free_forward2();
    }
    qor::free_sequence(seq);
    qor::free_model(model);
  }
  qor::maxmem = 20000000;
}

}  // namespace
