// The vector forms of the log-sum kernels (dprow_forward, dprow_backward) and the single-pass
// posterior combination (combine_rows) against their scalar references, equality required; the
// log-sum polynomial against the table at every difference:
// single rows (the row, the flow row and every value of the memory around them) over random
// tables and rows in every local mode and row position, with and without constraints, with values
// whose differences fall inside, at the edge of and beyond the log-sum table; the combination of
// hand-drawn rows into the posteriors of every style; and whole posterior passes of the driver
// (styles 4, 5 and 6: costs, alignments, path records and every posterior) with either
// implementation, with and without checkpoints.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dp_test_support.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/sumlog_poly.h"
#include "init/init.h"
#include "row_test_support.h"

namespace {

using qor::DPcell;
using qor::FBnodeinfo;
using qor::FBtrans;
using qor::PosConstraint;

// ---- Single rows ------------------------------------------------------------------------------

// A transition or emission cost of kind 0 (0..2: equal operands everywhere), 1 (0..5999, one in
// ten 80000 or impossible), 2 (-100..99) or 3 (0..9999: differences around the table's end).
int32_t sum_cost(std::mt19937 &rng, int kind) {
  if (kind == 0) return static_cast<int32_t>(rng() % 3);
  if (kind == 2) return static_cast<int32_t>(rng() % 200) - 100;
  if (kind == 3) return static_cast<int32_t>(rng() % 10000);
  unsigned r = rng() % 20;
  if (r == 0) return qor::DP_INFINITY;
  if (r == 1) return 80000;
  return static_cast<int32_t>(rng() % 6000);
}

// A previous-row value: impossible, above impossible, or of the kind (kind 3: 7590..7610 apart).
int32_t sum_value(std::mt19937 &rng, int kind) {
  unsigned r = rng() % 16;
  if (r == 0) return qor::DP_INFINITY;
  if (r == 1) return qor::DP_INFINITY + static_cast<int32_t>(rng() % 3000);
  if (kind == 0) return static_cast<int32_t>(rng() % 4);
  if (kind == 3)
    return 500000 + static_cast<int32_t>(rng() % 4) * 7600 + static_cast<int32_t>(rng() % 21) - 10;
  if (r < 8) return 300000 + static_cast<int32_t>(rng() % 20000);  // log-sum corrections
  return static_cast<int32_t>(rng() % 2000000) - (kind == 2 ? 1000 : 0);
}

const rowtest::RowDraws kSumDraws = {
    4,         sum_cost,
    sum_value, {1, 2, 3, 9, 10, 11, 17, 18, 19, 25, 26, 66, 259, 260, 265, 600},
    80000,     {0, 1, 2, 80000, 1500, 7600}};

// Runs a kernel on the row; returns every value of the row memory and of the flow memory (each
// with four guard cells or records on both sides). Layout 0: separate previous and current rows;
// 1: the current row right after the previous one; 2 (forward only): the current row written
// over the previous row.
std::vector<int32_t> run_sum_row(qor::DPkernel kernel, bool backward, const rowtest::Row &r, int layout) {
  const int G = 4, W = r.L + 2;
  std::vector<DPcell> mem(2 * (W + 2 * G), DPcell{-7, -8, -9});
  std::vector<FBtrans> flow(W + 2 * G, FBtrans{-1, -2, -3, -4, -5, -6, -7, -8, -9});
  DPcell *Q = mem.data() + G;
  DPcell *R = layout == 0 ? Q + W + 2 * G : layout == 1 ? Q + W : Q;
  std::copy(r.prev.begin(), r.prev.end(), Q);
  DPcell *got = kernel(r.args(Q, R, backward ? flow.data() + G : nullptr, nullptr));
  EXPECT_EQ(got, R);
  std::vector<int32_t> values(3 * mem.size() + 9 * flow.size());
  memcpy(values.data(), mem.data(), 3 * mem.size() * sizeof(int32_t));
  memcpy(values.data() + 3 * mem.size(), flow.data(), 9 * flow.size() * sizeof(int32_t));
  return values;
}

TEST(SumKernelEquality, RandomRowsGiveTheReferenceRowsFlowsAndMemory) {
  REQUIRE_VECTOR_PATH();
  qor::build_sumlog();
  struct Pair {
    const char *name;
    qor::DPkernel fast, ref;
    bool backward;
  } pairs[] = {{"dprow_forward", qor::dprow_forward, qor::dprow_forward_ref, false},
               {"dprow_backward", qor::dprow_backward, qor::dprow_backward_ref, true}};
  for (unsigned seed = 1; seed <= 3000; seed++) {
    std::mt19937 rng(seed);
    rowtest::Row r = rowtest::random_row(rng, kSumDraws);
    if (seed % 3 == 0)
      rowtest::constrain_at_jump_in(rng, r, kSumDraws);  // the jump in pays the adjusted cost
    for (const Pair &p : pairs) {
      for (int layout = 0; layout < (p.backward ? 2 : 3); layout++) {
        std::string diff = rowtest::first_difference(run_sum_row(p.fast, p.backward, r, layout),
                                                     run_sum_row(p.ref, p.backward, r, layout));
        ASSERT_EQ(diff, "") << p.name << " seed " << seed << " layout " << layout << " " << r.describe();
      }
    }
  }
}

// ---- The log-sum polynomial -------------------------------------------------------------------

// Every evaluation of the polynomial this processor runs (scalar, AVX2, AVX-512) gives the table's
// correction at every difference 0..7600 and 0 just beyond; the vector kernels then use it.
TEST(SumlogPolynomial, EveryEvaluationGivesTheTableAtEveryDifference) {
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  std::vector<int32_t> values(qor::SUMLOG_MAX + 2);
  std::string untested;
  for (int path = 0; path < qor::SUMLOG_PATHS; path++) {
    const bool runs = path == qor::SUMLOG_PATH_SCALAR ? true
                      : path == qor::SUMLOG_PATH_AVX2 ? qortest::processor_has_avx2()
                                                      : qortest::processor_has_avx512();
    // Evaluated exactly where the processor (asked of it) has the instructions.
    ASSERT_EQ(qor::sumlog_poly_table(path, values.data()), runs) << "evaluation " << path;
    if (!runs) {
      untested += " " + std::to_string(path);
      continue;
    }
    for (int d = 0; d <= qor::SUMLOG_MAX + 1; d++)
      ASSERT_EQ(values[d], d <= qor::SUMLOG_MAX ? qor::SUMLOG[d] : 0) << "evaluation " << path << " d " << d;
  }
  double closest = 0;
  EXPECT_TRUE(qor::check_sumlog_poly(&closest));
  EXPECT_TRUE(qor::sumlog_poly_exact);
  EXPECT_GT(closest, 0.0);
  if (!untested.empty())
    GTEST_SKIP() << "the processor lacks AVX2 or AVX-512 (cpuid): evaluations not run:" << untested;
}

#if defined(__x86_64__)
QOR_AVX512_WARNINGS_OFF
QOR_SUMLOG_AVX512 void sixteen_corrections(const int32_t *t, int32_t *out) {
  _mm512_storeu_si512(out, qor::sumlog_poly16(_mm512_loadu_si512(t)));
}
QOR_AVX512_WARNINGS_ON

// The sixteen-lane form takes a lane's difference as it comes, of either sign and any size: every
// difference beyond the table gives no correction, INT32_MIN (whose magnitude has no 32-bit form)
// and those whose segment would wrap among the coefficients' 32 entries among them, and those
// within it give the table's value whatever their sign.
TEST(SumlogPolynomial, SixteenLanesTakeDifferencesOfAnySignAndSize) {
  QOR_REQUIRE_PROCESSOR_AVX512();
  ASSERT_TRUE(qor::sumlog_poly_supported(qor::SUMLOG_PATH_AVX512)) << "the processor has AVX-512";
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  ASSERT_TRUE(qor::sumlog_poly_exact);
  const int32_t beyond[16] = {7601,      -7601,     7602,       -7602,     8192,       -65536,
                              16777217,  -16777219, 100000000,  -99999999, 1073741824, -1073741825,
                              INT32_MAX, INT32_MIN, -INT32_MAX, 2147483520};
  const int32_t edge[16] = {0,    1,     -1,   255,   -255, 256,   -256, 257,
                            4095, -4096, 7424, -7423, 7599, -7599, 7600, -7600};
  int32_t out[16];
  sixteen_corrections(beyond, out);
  for (int s = 0; s < 16; s++) EXPECT_EQ(out[s], 0) << "difference " << beyond[s];
  sixteen_corrections(edge, out);
  for (int s = 0; s < 16; s++) EXPECT_EQ(out[s], qor::SUMLOG[std::abs(edge[s])]) << "difference " << edge[s];
}
#endif

// The table is built with every engine; the polynomial only when the posterior lanes first need
// it: until then the lanes would take the table (not exact), and it is fitted and checked once per
// table, not again by every run that prepares it.
TEST(SumlogPolynomial, FittedAndCheckedOnceWhenFirstPrepared) {
  qor::build_sumlog();
  EXPECT_FALSE(qor::sumlog_poly_exact);
  qor::prepare_sumlog_poly();
  ASSERT_TRUE(qor::sumlog_poly_exact);
  const float fitted = qor::sumlog_quad[0][0];
  qor::sumlog_quad[0][0] += 1.0f;
  qor::prepare_sumlog_poly();  // already fitted: left as it is
  EXPECT_EQ(qor::sumlog_quad[0][0], fitted + 1.0f);
  qor::build_sumlog();
  qor::prepare_sumlog_poly();  // a new table: fitted and checked again
  EXPECT_EQ(qor::sumlog_quad[0][0], fitted);
  EXPECT_TRUE(qor::sumlog_poly_exact);
}

// Two rows at once (the second from the first) against two reference rows: the same rows and
// memory, or, where the paired form does not apply (a constraint, different jumps), false with
// nothing written; likewise when the second record does not continue from the first row. The
// second residue's columns are the first's read backwards.
TEST(SumKernelEquality, PairedForwardRowsGiveTwoReferenceRows) {
  REQUIRE_VECTOR_PATH();
  qor::build_sumlog();
  int paired = 0;
  for (unsigned seed = 1; seed <= 2000; seed++) {
    std::mt19937 rng(50000 + seed);
    rowtest::Row r = rowtest::random_row(rng, kSumDraws);
    r.n = 2 + static_cast<int>(rng() % 4);
    r.j = static_cast<int>(rng() % (r.n - 1));
    const bool constrained = !r.null_pc && r.pc.label != -1 && rng() % 2;
    const qor::PosConstraint *pa = constrained ? &r.pc : &qor::noPosConstraint;
    const std::vector<int32_t> m2(r.mcol.rbegin(), r.mcol.rend()), i2(r.icol.rbegin(), r.icol.rend());
    const int W = r.L + 2, G = 4;
    std::vector<DPcell> fast(3 * (W + 2 * G), DPcell{-7, -8, -9}), ref = fast;
    auto rows = [&](std::vector<DPcell> &mem, DPcell **q, DPcell **a, DPcell **b) {
      *q = mem.data() + G, *a = *q + W + 2 * G, *b = *a + W + 2 * G;
      std::copy(r.prev.begin(), r.prev.end(), *q);
    };
    DPcell *fq, *fa, *fb, *rq, *ra, *rb;
    rows(fast, &fq, &fa, &fb);
    rows(ref, &rq, &ra, &rb);
    // Row j from q into a, row j+1 from a into b.
    auto first = [&](DPcell *q, DPcell *a) {
      qor::DProwArgs x = r.args(q, a, nullptr, nullptr);
      x.pc = pa;
      return x;
    };
    auto second = [&](DPcell *a, DPcell *b) {
      qor::DProwArgs x = r.args(a, b, nullptr, nullptr);
      x.mcol = m2.data(), x.icol = i2.data(), x.j = r.j + 1, x.pc = &qor::noPosConstraint;
      return x;
    };
    const bool unrelated = seed % 25 == 0;  // the second row's previous row is not the first row
    const bool ran = qor::dprow_forward_pair(first(fq, fa), second(unrelated ? fq : fa, fb));
    bool in0, out0, in1, out1;
    in0 = r.mode == 2 || (r.mode == 1 && r.j == 0), in1 = r.mode == 2 || (r.mode == 1 && r.j + 1 == 0);
    out0 = r.mode == 2 || (r.mode == 1 && r.j == r.n - 1),
    out1 = r.mode == 2 || (r.mode == 1 && r.j + 1 == r.n - 1);
    const bool applies = !constrained && !unrelated && in0 == in1 && out0 == out1;
    ASSERT_EQ(ran, applies) << "seed " << seed << " " << r.describe();
    if (ran) {
      paired++;
      qor::dprow_forward_ref(first(rq, ra));
      qor::dprow_forward_ref(second(ra, rb));
    }
    auto image = [](const std::vector<DPcell> &mem) {
      std::vector<int32_t> v(3 * mem.size());
      memcpy(v.data(), mem.data(), v.size() * sizeof(int32_t));
      return v;
    };
    ASSERT_EQ(rowtest::first_difference(image(fast), image(ref), true), "")
        << "seed " << seed << " " << r.describe();
  }
  EXPECT_GT(paired, 1000);
}

// ---- Posterior combination of drawn rows ------------------------------------------------------

// The posteriors PD holds after one combination: state rows 0..n-1, transition rows -1..n.
std::vector<int32_t> pd_image(int L, int n) {
  std::vector<int32_t> out;
  for (int j = 0; j < n; j++) {
    out.insert(out.end(), qor::dp_thread_engine().PD->mposterior[j], qor::dp_thread_engine().PD->mposterior[j] + L + 2);
    out.insert(out.end(), qor::dp_thread_engine().PD->iposterior[j], qor::dp_thread_engine().PD->iposterior[j] + L + 2);
  }
  if (qor::dp_thread_engine().PD->ptrans != nullptr)
    for (int j = -1; j <= n; j++) {
      const int32_t *t = &qor::dp_thread_engine().PD->ptrans[j][0].d2d;
      out.insert(out.end(), t, t + 9 * (L + 2));
    }
  return out;
}

// Forward, backward and flow rows drawn near the total (posteriors inside 0..20000), far from it
// (clamped at either end) and, in some rows, near the 32-bit limits, combined at every residue j = -1..n-1
// for styles 4 and 5, into posterior storage prefilled with junk; both forms must leave the same posteriors
// everywhere.
TEST(SumKernelEquality, CombinationOfDrawnRowsGivesTheReferencePosteriors) {
  REQUIRE_VECTOR_PATH();
  for (unsigned seed = 1; seed <= 200; seed++) {
    std::mt19937 rng(90000 + seed);
    const int L = 1 + static_cast<int>(rng() % 40), n = 1 + static_cast<int>(rng() % 4);
    const int32_t total = static_cast<int32_t>(rng() % 3000000) - 1000000;
    auto value = [&]() {
      switch (rng() % 6) {
        case 0:
          return qor::DP_INFINITY;
        case 1:  // in one seed of three: sums that leave 32 bits (the vector form hands the row back)
          if (seed % 3 != 0) return total / 2 + static_cast<int32_t>(rng() % 100);
          return static_cast<int32_t>(rng() % 2) ? 1400000000 : -1400000000;
        case 2:
          return static_cast<int32_t>(rng() % 4000000) - 2000000;
        default:
          return total / 2 + static_cast<int32_t>(rng() % 30000) - 5000;
      }
    };
    const int W = L + 2;
    std::vector<DPcell> F(W), B(W);
    std::vector<FBtrans> Wj(W), Wj1(W);
    std::vector<int32_t> rm(W), ri(W);
    for (int k = 0; k < W; k++) {
      F[k] = DPcell{value(), value(), value()};
      B[k] = DPcell{value(), value(), value()};
      int32_t *a = &Wj[k].d2d, *b = &Wj1[k].d2d;
      for (int x = 0; x < 9; x++) a[x] = value(), b[x] = value();
      rm[k] = static_cast<int32_t>(rng() % 10000);
      ri[k] = static_cast<int32_t>(rng() % 10000);
    }
    for (int style : {4, 5}) {
      std::vector<int32_t> image[2];
      for (int path = 0; path < 2; path++) {
        qor::dprow_select_path(path == 0 ? qor::DPROW_AVX2 : qor::DPROW_SCALAR);
        qor::PDmodel *saved = qor::dp_thread_engine().PD;
        qor::dp_thread_engine().PD = qor::alloc_PDmodel();
        qor::size_PDmodel(qor::dp_thread_engine().PD, L, n, style != 4);
        for (int j = 0; j < n; j++) std::fill(qor::dp_thread_engine().PD->mposterior[j], qor::dp_thread_engine().PD->mposterior[j] + W, -5);
        for (int j = -1; style == 4 && j <= n; j++)
          std::fill(qor::dp_thread_engine().PD->ptrans[j], qor::dp_thread_engine().PD->ptrans[j] + W, Wj[0]);
        for (int j = n - 1; j >= -1; j--)
          qor::combine_rows(L, j, 0, F.data(), B.data(), rm.data(), ri.data(), j < 0 ? nullptr : Wj.data(),
                            Wj1.data(), nullptr, style, nullptr, total);
        image[path] = pd_image(L, n);
        qor::clear_PDmodel(qor::dp_thread_engine().PD);
        free(qor::dp_thread_engine().PD);
        qor::dp_thread_engine().PD = saved;
      }
      qor::dprow_select_path(qor::DPROW_AVX2);
      ASSERT_EQ(rowtest::first_difference(image[0], image[1]), "")
          << "seed " << 90000 + seed << " style " << style << " L " << L << " n " << n << " total " << total;
    }
  }
}

// ---- Whole posterior passes -------------------------------------------------------------------

// What one forback2 call gives: the cost, the alignment, the path records and every posterior.
struct SumPass {
  double cost;
  std::string alignment, messages;
  std::vector<float> path_posteriors;
  std::vector<int32_t> path_places, posteriors;
  bool operator==(const SumPass &o) const {
    return cost == o.cost && alignment == o.alignment && messages == o.messages &&
           path_posteriors == o.path_posteriors && path_places == o.path_places && posteriors == o.posteriors;
  }
};

SumPass sum_pass_with(int path, qor::Sequence *seq, int L) {
  qor::dprow_select_path(path);
  SumPass r;
  testing::internal::CaptureStderr();
  r.cost = qor::forback2(seq, nullptr, 0);
  r.messages = testing::internal::GetCapturedStderr();
  r.alignment = dptest::alignment_bytes(seq);
  if (seq->path != nullptr)
    for (int j = 0; j < seq->length; j++) {
      r.path_posteriors.push_back(seq->path[j].log_posterior);
      r.path_places.push_back(seq->path[j].position);
      r.path_places.push_back(seq->path[j].match);
    }
  if (qor::dp_thread_engine().PD != nullptr && qor::dp_thread_engine().PD->seqlength >= seq->length) r.posteriors = pd_image(L, seq->length);
  qor::dprow_select_path(qor::DPROW_AVX2);
  return r;
}

// Random profile models of 8..300 nodes (costs 0..3 for ties, or 0..4000), sequences of 0..300
// residues, every local option, jump probabilities 1 or below, constraints on some residues, a row
// store that holds every row or forces checkpoints; styles 4, 5 and 6 (style 6 over the Viterbi
// alignment of style 1).
TEST(SumKernelEquality, PosteriorPassesOfRandomModelsAreIdentical) {
  REQUIRE_VECTOR_PATH();
  for (unsigned seed = 1; seed <= 60; seed++) {
    std::mt19937 rng(8000 + seed);
    const int L = 8 + static_cast<int>(rng() % 293);
    const int n = static_cast<int>(rng() % 301);
    const int sw = static_cast<int>(rng() % 4);
    const bool ties = rng() % 2, jumps_below_one = rng() % 2;
    qor::Model *model = dptest::random_model(rng, L, ties ? 3 : 4000);
    qor::Sequence *seq = dptest::random_sequence(rng, n);
    if (n > 0 && rng() % 3 == 0) {
      seq->constraints = static_cast<PosConstraint *>(qor::mem_alloc(n * sizeof(PosConstraint)));
      for (int j = 0; j < n; j++)
        seq->constraints[j] =
            rng() % 2 ? qor::noPosConstraint
                      : PosConstraint{static_cast<int32_t>(rng() % (L + 2)), 0,
                                      static_cast<int32_t>(rng() % 3000), static_cast<int32_t>(rng() % 500)};
    }
    const int rowbytes = (L + 4) * static_cast<int>(sizeof(DPcell));
    const int maxmem = rng() % 2 ? 100000000 : static_cast<int>(rng() % 60) * rowbytes;
    for (int style : {1, 4, 5, 6}) {
      qor::maxmem = maxmem;
      qor::maxposdecodemem = 100000000;
      testing::internal::CaptureStderr();
      qor::init_forward2(model, 1.0f, n, sw, jumps_below_one ? 0.3 : 1.0, jumps_below_one ? 0.05 : 1.0, style,
                         0, 2, nullptr);
      testing::internal::GetCapturedStderr();
      SumPass fast = sum_pass_with(qor::DPROW_AVX2, seq, L);
      SumPass ref = sum_pass_with(qor::DPROW_SCALAR, seq, L);
      ASSERT_TRUE(fast == ref) << "seed " << 8000 + seed << " style " << style << " L " << L << " n " << n
                               << " sw " << sw << " rowtot " << qor::dp_thread_engine().rowtot << " costs " << fast.cost << " / "
                               << ref.cost << " alignments " << fast.alignment << " / " << ref.alignment
                               << " posteriors: "
                               << rowtest::first_difference(fast.posteriors, ref.posteriors);
      qor::free_forward2();
    }
    qor::free_sequence(seq);
    qor::free_model(model);
  }
  qor::maxmem = 20000000;
}

}  // namespace
