// Helpers of the kernel equality tests (minimum and log-sum kernels): one row problem drawn at
// random (tables, node information, the previous row, the row's position, constraint and jump
// costs) from a description of the value ranges, and the first difference of two memory images.
#ifndef QOR_TESTS_FORWARD2_ROW_TEST_SUPPORT_H
#define QOR_TESTS_FORWARD2_ROW_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dp_test_support.h"
#include "forward2/forward2.h"
#include "forward2/kernels/dprow_variants.h"

// Skips the test body, by name, on a processor without AVX2 (both names would run the reference);
// fails where the processor has it and the kernels do not run it.
#define REQUIRE_VECTOR_PATH() \
  REQUIRE_AVX2_KERNELS();     \
  ASSERT_GE(qor::dprow_active_path(), qor::DPROW_AVX2)

namespace rowtest {

// One row problem: tables, the previous row and the row's circumstances.
struct Row {
  int L, j, n, mode, kind;
  std::vector<qor::FBtrans> T;
  std::vector<int32_t> mcol, icol;
  std::vector<qor::FBnodeinfo> info;
  std::vector<qor::DPcell> prev;
  qor::PosConstraint pc;
  bool null_pc;
  int32_t jin, jout;

  // The kernel arguments of this row problem over the given rows.
  qor::DProwArgs args(const qor::DPcell *prev_row, qor::DPcell *cur, qor::FBtrans *flow,
                      qor::DPcell *trace) const {
    return qor::DProwArgs{T.data(),    mcol.data(), icol.data(), j,     n,    L,
                          prev_row,    cur,         flow,        trace, mode, null_pc ? nullptr : &pc,
                          info.data(), jin,         jout};
  }

  std::string describe() const {
    return "L " + std::to_string(L) + " j " + std::to_string(j) + " n " + std::to_string(n) + " mode " +
           std::to_string(mode) + " value kind " + std::to_string(kind) + " constraint " +
           (null_pc ? std::string("null") : std::to_string(pc.label)) + " jumps " + std::to_string(jin) +
           "/" + std::to_string(jout);
  }
};

// What a test draws its rows from: the number of value kinds, a cost and a previous-row value of a
// kind, the lengths tried besides random ones, the constraint cost far above the infinity, and the
// jump costs.
struct RowDraws {
  int kinds;
  int32_t (*cost)(std::mt19937 &, int kind);
  int32_t (*value)(std::mt19937 &, int kind);
  std::vector<int> lengths;
  int32_t far_constraint;
  std::vector<int32_t> jumps;
};

// A constraint to one of the labels 0..3 (the node labels are -1..3). Satisfied and unsatisfied
// costs near the emissions (log-sum corrections), far from them, or above the DP infinity (the
// adjusted match cost is capped there).
inline qor::PosConstraint random_constraint(std::mt19937 &rng, const RowDraws &d) {
  auto constraint_cost = [&]() {
    switch (rng() % 4) {
      case 0:
        return static_cast<int32_t>(rng() % 4);
      case 1:
        return static_cast<int32_t>(rng() % 20000);
      case 2:
        return qor::DP_INFINITY + static_cast<int32_t>(rng() % 3);
      default:
        return d.far_constraint;
    }
  };
  const int32_t label = static_cast<int32_t>(rng() % 4), satisfied = constraint_cost(),
                unsatisfied = constraint_cost();
  return qor::PosConstraint{label, satisfied, unsatisfied, static_cast<int32_t>(rng() % 500)};
}

inline Row random_row(std::mt19937 &rng, const RowDraws &d) {
  Row r;
  r.L = rng() % 2 ? d.lengths[rng() % d.lengths.size()] : 1 + static_cast<int>(rng() % 300);
  r.kind = static_cast<int>(rng() % d.kinds);
  const int W = r.L + 2;
  r.T.resize(W);
  for (qor::FBtrans &t : r.T) {
    int32_t *e = &t.d2d;
    for (int x = 0; x < 9; x++) e[x] = d.cost(rng, r.kind);
  }
  r.mcol.resize(W);
  r.icol.resize(W);
  for (int k = 0; k < W; k++) r.mcol[k] = d.cost(rng, r.kind), r.icol[k] = d.cost(rng, r.kind);
  // Node information with junk in the padding after the type character.
  r.info.resize(W);
  memset(static_cast<void *>(r.info.data()), 0xA5, W * sizeof(qor::FBnodeinfo));
  const char types[] = {0, 0, 'F', 'C', 'D', 'E'};
  for (qor::FBnodeinfo &f : r.info) {
    f.label = static_cast<int32_t>(rng() % 5) - 1;
    f.type = types[rng() % 6];
  }
  r.prev.resize(W);
  for (qor::DPcell &c : r.prev)
    c = qor::DPcell{d.value(rng, r.kind), d.value(rng, r.kind), d.value(rng, r.kind)};
  r.n = 1 + static_cast<int>(rng() % 4);
  r.j = static_cast<int>(rng() % r.n);
  r.mode = static_cast<int>(rng() % 3);
  r.null_pc = rng() % 6 == 0;
  r.pc = qor::noPosConstraint;
  if (!r.null_pc && rng() % 2) r.pc = random_constraint(rng, d);
  r.jin = d.jumps[rng() % d.jumps.size()];
  r.jout = d.jumps[rng() % d.jumps.size()];
  return r;
}

// Makes r a row whose residue is constrained and that grants the jumps in (local mode, or the
// first residue in semi-local mode, where the backward kernels take the mirrored jump).
inline void constrain_at_jump_in(std::mt19937 &rng, Row &r, const RowDraws &d) {
  r.mode = rng() % 2 ? 2 : 1;
  if (r.mode == 1) r.j = 0;
  r.null_pc = false;
  r.pc = random_constraint(rng, d);
}

// The first difference of two memory images, or "" when equal; `cells` names the cell and state
// of a difference in a row image.
inline std::string first_difference(const std::vector<int32_t> &fast, const std::vector<int32_t> &ref,
                                    bool cells = false) {
  if (fast.size() != ref.size()) return "sizes differ";
  auto at = std::mismatch(fast.begin(), fast.end(), ref.begin());
  if (at.first == fast.end()) return "";
  size_t x = at.first - fast.begin();
  std::string where = cells ? " (cell " + std::to_string(x / 3) + " state " + "DMI"[x % 3] + ")" : "";
  return "value " + std::to_string(x) + where + ": vector " + std::to_string(*at.first) + ", reference " +
         std::to_string(*at.second);
}

}  // namespace rowtest

#endif
