// The rules of local jumps every kernel takes from one place: which rows grant jumps in and out
// by the local mode (for one sequence, for the backward pass and for lanes of sequences of
// different lengths), and the traceback's walk through a jump out and a jump in, with the
// walker's say at a code that leaves the ordinary paths.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "forward2/kernels/jump_rows.h"
#include "forward2/kernels/trace_walk.h"

namespace {

struct RowCase {
  const char *what;
  int mode, j, n;
  bool in, out;
};

const RowCase kRows[] = {
    {"global, first row", 0, 0, 5, false, false},
    {"global, last row", 0, 4, 5, false, false},
    {"semi-local, first row", 1, 0, 5, true, false},
    {"semi-local, middle row", 1, 2, 5, false, false},
    {"semi-local, last row", 1, 4, 5, false, true},
    {"semi-local, one residue", 1, 0, 1, true, false},
    {"local, middle row", 2, 2, 5, true, true},
    {"local, one residue", 2, 0, 1, true, true},
    {"domain mode, as global", 3, 0, 5, false, false},
};

TEST(JumpRows, EachModeGrantsItsRows) {
  for (const RowCase &c : kRows) {
    SCOPED_TRACE(c.what);
    bool in, out, back_in, back_out;
    qor::jumps_of_row(c.mode, c.j, c.n, &in, &out);
    EXPECT_EQ(in, c.in);
    EXPECT_EQ(out, c.out);
    qor::backward_jumps_of_row(c.mode, c.j, c.n, &back_in, &back_out);
    EXPECT_EQ(back_in, c.out);  // the reversed model jumps in where the forward one jumps out
    EXPECT_EQ(back_out, c.in);
  }
}

// Rows j and j+1 share one loop only when they grant the same jumps: in semi-local mode never
// across the first or the last row.
TEST(JumpRows, PairedRowsShareTheirJumpsOnlyAwayFromTheEnds) {
  const int n = 6;
  for (int mode = 0; mode <= 2; mode++)
    for (int j = 0; j + 1 < n; j++) {
      const bool expected = mode != 1 || (j != 0 && j + 1 != n - 1);
      EXPECT_EQ(qor::same_row_jumps(mode, j, j + 1, n), expected) << "mode " << mode << " row " << j;
    }
}

// A group of lanes holds sequences of different lengths (one residue and none included): at every
// row each lane's bit is the one-sequence rule for its own length.
TEST(JumpRows, LanesTakeTheRuleOfTheirOwnLength) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; trial++) {
    const int count = 1 + static_cast<int>(rng() % 16);
    std::vector<int> length(count);
    unsigned live = 0, last_of[8] = {}, single = 0;
    for (int s = 0; s < count; s++) {
      length[s] = static_cast<int>(rng() % 7);
      if (length[s] > 0) live |= 1u << s, last_of[length[s] - 1] |= 1u << s;
      if (length[s] == 1) single |= 1u << s;
    }
    for (int mode = 0; mode <= 3; mode++)
      for (int j = 0; j < 7; j++) {
        unsigned expected = 0;
        for (int s = 0; s < count; s++)
          if (qor::row_jumps_out(mode, j, length[s])) expected |= 1u << s;
        EXPECT_EQ(qor::lanes_jumping_out(mode, j, count, [&](int s) { return length[s]; }), expected) << "mode " << mode;
        // The mask form, as a pass keeps its lanes: of the live lanes, only those with residues left
        // matter (the others have ended).
        EXPECT_EQ(qor::lanes_jumping_out(mode, live, last_of[j], single) & live, expected & live)
            << "mode " << mode << " row " << j;
      }
  }
}

// Trace rows of a model of length 4 as a kernel writes them, row by row (index: node).
struct Row {
  int32_t D[6], M[6], I[6];
};

int32_t code_of(const Row &r, int k, int32_t state) {
  return state == qor::TRACE_D ? r.D[k] : state == qor::TRACE_M ? r.M[k] : r.I[k];
}

// One residue aligned by a jump in to M_3 and a jump out of it. From the end state D_5: D_4, entered
// by the jump out of M_3 (code 3; the jump passes no node between them), M_3, entered by the jump
// in from D_1 (code TRACE_JUMP_IN; over node 2), and D_1, which closes the path. The path codes,
// end first: D_5, D_4, the jump out (0), the jump in (2) in place of M_3's code, D_1.
TEST(TraceWalk, JumpOutThenJumpIn) {
  const int L = 4;
  Row r{};
  for (int k = 0; k <= L + 1; k++) r.D[k] = r.M[k] = r.I[k] = qor::TRACE_M;
  r.D[L + 1] = qor::TRACE_D;    // the end from D_4
  r.D[L] = 3;                   // D_4 by the jump out of M_3
  r.M[3] = qor::TRACE_JUMP_IN;  // M_3 by the jump in from D_1
  int32_t path[32];
  qor::TraceWalk w{path, 0, qor::TRACE_D, L + 1};
  auto never = [](qor::TraceFault, int32_t) { return false; };
  ASSERT_TRUE(qor::trace_row(w, [&](int k, int32_t st) { return code_of(r, k, st); }, never));
  EXPECT_EQ(w.node, 1);
  EXPECT_EQ(w.state, qor::TRACE_D);
  const int len = qor::trace_close(path, w.len, qor::trace_close_node(1, L, w.node));
  const std::vector<int32_t> expected{qor::TRACE_D, qor::TRACE_D, 0, 2, qor::TRACE_D, qor::PATH_END};
  EXPECT_EQ(std::vector<int32_t>(path, path + len + 1), expected);
}

// A match whose code is a node other than the jump in's leaves the ordinary paths: a walker that
// stops there gets false with the walk where it was; one that walks through takes it as a jump in.
TEST(TraceWalk, TheWalkerDecidesAtAFault) {
  const int L = 4;
  Row r{};
  for (int k = 0; k <= L + 1; k++) r.D[k] = r.M[k] = r.I[k] = qor::TRACE_M;
  r.M[L] = 3;  // not TRACE_JUMP_IN
  for (bool go_on : {false, true}) {
    int32_t path[32];
    qor::TraceWalk w{path, 0, qor::TRACE_M, L};
    qor::TraceFault seen = qor::TraceFault::state;
    int32_t seen_code = 0;
    auto fault = [&](qor::TraceFault f, int32_t c) {
      seen = f, seen_code = c;
      return go_on;
    };
    EXPECT_EQ(qor::trace_row(w, [&](int k, int32_t st) { return code_of(r, k, st); }, fault), go_on);
    EXPECT_EQ(seen, qor::TraceFault::jump_code);
    EXPECT_EQ(seen_code, 3);
    if (go_on) {
      EXPECT_EQ(w.node, 1);
      EXPECT_EQ(path[0], L - 1);  // the match's code became a jump's
    } else {
      EXPECT_EQ(w.node, L);
    }
  }
}

}  // namespace
