// The lane kernel written once for both vector widths: lanes_avx512.cpp and lanes_avx2.cpp
// include it after defining LANES_TARGET (the instruction-set attribute of every function here),
// the namespace LANES_NS and the vector operations VT (vector V of VT::W costs, lane mask M).
//
// Every lane runs the recurrence of dprow_impl.h node by node in its order: node 0, node 1, the
// nodes 2..L-1 that may take local jumps, node L (where a jump out lands in D_L) and the end node
// L+1, with the same candidates, the same minimum and the same tie-break, so that each lane's
// rows and trace codes are those of dprow_align for its sequence. What differs between lanes is
// carried per lane: the residue (its emission costs picked by a permutation from the node's row of
// letter costs), the constraint of the residue, the rows that grant a jump out (semi-local mode:
// each lane's own last row), the range guard and the renormalisation of the one-sequence driver,
// and the row at which the lane ends.
//
// Row layout: cell s (0 D, 1 M, 2 I) of node k of lane l at row[(3 k + s) W + l].
//
// Sections: one node | one row | the pass (rows by block, the range guard, the sweep over a
// segment, the forward pass, a segment's recomputation)
#ifndef LANES_NS
#error "lanes_impl.h is included by the lane kernel files only"
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "forward2/kernels/jump_rows.h"
#include "forward2/kernels/lanes.h"

namespace qor {
namespace LANES_NS {

typedef VT::V V;
typedef VT::M M;
constexpr int W = VT::W;

// ---- One node ---------------------------------------------------------------------------------

// What is the same for every node of a row: the lanes' letters, constraints, jump-in base and the
// lanes granted a jump out.
struct RowContext {
  VT::Sel sel;    // the lanes' letters, as the emission permutation takes them
  M constrained;  // lanes whose residue carries a constraint (label not -1)
  V label, satisfied, unsatisfied, unconstrained;
  V in_base;    // Q[1].D + jump_in_cost
  M out_lanes;  // lanes granted a jump out in this row
};

// Values carried from node k-1 to node k.
struct Carry {
  V qd, qm, qi;  // previous row at k-1
  V rd, rm, ri;  // current row at k-1
};

// a (+) b, capped at the infinity: the log-sum of the constraint adjustment.
LANES_TARGET inline V sumlog_capped(V a, V b) {
  V lo = VT::min(a, b);
  V diff = VT::abs(VT::sub(a, b));
  V index = VT::min_u(diff, VT::set1(SUMLOG_MAX + 1));  // sumlog_padded[SUMLOG_MAX + 1] is 0
  return VT::min(VT::sub(lo, VT::gather(sumlog_padded, index)), VT::set1(DP_INFINITY));
}

// Minimum of three candidates and its two trace masks: D strictly below both others (that is,
// below the better of M and I); I strictly below M.
LANES_TARGET inline V min3(V d, V m, V i, M *dwin, M *iwin) {
  V p = VT::min(m, i);
  *dwin = VT::lt(d, p);
  *iwin = VT::lt(i, m);
  return VT::min(d, p);
}

// The nodes where the jumps may happen: for node k, in[k] and out[k] hold every lane or none.
struct NodeMasks {
  const VT::MaskWord *in;   // jump in allowed
  const VT::MaskWord *out;  // jump out allowed
};

// Node k >= 1 of a row: D from the current row at k-1, M from the previous row at k-1, I from the
// previous row at k, then the jump in and the jump out the row and the node grant. The masks of
// the node go to tr[0..LANE_MASKS-1].
template <bool kIn, bool kOut, bool kConstr, bool kTrace>
LANES_TARGET inline void node_step(int k, const LaneModel &md, const NodeMasks &nm, const RowContext &rc,
                                   const int32_t *__restrict Q, int32_t *__restrict R,
                                   uint16_t *__restrict tr, Carry &c, V &out, V &out_node) {
  const FBtrans &t = md.trans[k];
  const V qd = VT::load(Q + (3 * k) * W), qm = VT::load(Q + (3 * k + 1) * W),
          qi = VT::load(Q + (3 * k + 2) * W);

  // Emission costs of each lane's residue; a constrained residue's match cost becomes
  // min(INF, d (+) (m + z)) and its insert cost i + z.
  V m = VT::emission(md.match + LANE_LETTERS * k, rc.sel);
  V i = VT::emission(md.insert + LANE_LETTERS * k, rc.sel);
  if constexpr (kConstr) {
    V d = VT::select(VT::eq(VT::set1(md.info[k].label), rc.label), rc.satisfied, rc.unsatisfied);
    m = VT::select(rc.constrained, sumlog_capped(d, VT::add(m, rc.unconstrained)), m);
    i = VT::select(rc.constrained, VT::add(i, rc.unconstrained), i);
  }

  M m_d, m_i, i_d, i_i, d_d;
  // M_k = m_k + pre, pre = min(Q[k-1].D + T.4, Q[k-1].M + T.5, Q[k-1].I + T.6). M's masks are kept
  // exclusive (I wins only where D does not: below M and not above D), so that both set can mean
  // the jump in.
  const V md_ = VT::add(c.qd, VT::set1(t.d2m)), mi_ = VT::add(c.qi, VT::set1(t.i2m));
  V pre = min3(md_, VT::add(c.qm, VT::set1(t.m2m)), mi_, &m_d, &m_i);
  m_i = VT::le_where(m_i, mi_, md_);
  // I_k = i_k + min(Q[k].D + T.7, Q[k].M + T.8, Q[k].I + T.9).
  V I_ = VT::add(i, min3(VT::add(qd, VT::set1(t.d2i)), VT::add(qm, VT::set1(t.m2i)),
                         VT::add(qi, VT::set1(t.i2i)), &i_d, &i_i));
  M jump = VT::none();
  if constexpr (kIn) {
    // Jump in from the begin, Q[1].D + jump_in_cost + m_k (the adjusted match cost), where the node
    // allows it. It replaces M_k = m_k + pre when not above it; both hold m_k, so the test is
    // in_base <= pre (no sum here leaves the 32-bit range: the range guard sees to that).
    if constexpr (VT::JUMPS_BY_MASK) {
      jump = VT::le_where(VT::mask_at(nm.in + k), rc.in_base, pre);
      pre = VT::select(jump, rc.in_base, pre);
    } else if (md.allow[k] & LANE_ALLOW_IN) {
      jump = VT::le(rc.in_base, pre);
      pre = VT::min(pre, rc.in_base);
    }
  }
  V M_ = VT::add(m, pre);
  if constexpr (kOut) {
    // Jump out, where the node allows it: out is the smallest M_k so far (without the jump-out
    // cost, which every term holds) and out_node its node; a node that is strictly below it takes
    // its place, so the lowest node wins ties.
    if constexpr (VT::JUMPS_BY_MASK) {
      const M better = VT::lt_where(VT::mask_at(nm.out + k), M_, out);
      out = VT::select(better, M_, out);
      out_node = VT::select(better, VT::set1(k), out_node);
    } else if (md.allow[k] & LANE_ALLOW_OUT) {
      const M better = VT::lt(M_, out);
      out = VT::min(out, M_);
      out_node = VT::select(better, VT::set1(k), out_node);
    }
  }
  // D_k = min(R[k-1].D + T.1, R[k-1].M + T.2, R[k-1].I + T.3): D only when strictly below the
  // better of the other two, which is I when strictly below M.
  V dd = VT::add(c.rd, VT::set1(t.d2d)), dm = VT::add(c.rm, VT::set1(t.m2d)),
    di = VT::add(c.ri, VT::set1(t.i2d));
  V P = VT::min(dm, di);
  M d_i = VT::lt(di, dm);
  d_d = VT::lt(dd, P);
  V D_ = VT::min(dd, P);

  VT::store(R + (3 * k) * W, D_);
  VT::store(R + (3 * k + 1) * W, M_);
  VT::store(R + (3 * k + 2) * W, I_);
  if constexpr (kTrace) {
    VT::store_mask(tr + MASK_D_D, d_d);
    VT::store_mask(tr + MASK_D_I, d_i);
    if constexpr (kIn) {
      VT::store_mask(tr + MASK_M_D, VT::mor(m_d, jump));
      VT::store_mask(tr + MASK_M_I, VT::mor(m_i, jump));
    } else {
      VT::store_mask(tr + MASK_M_D, m_d);
      VT::store_mask(tr + MASK_M_I, m_i);
    }
    VT::store_mask(tr + MASK_I_D, i_d);
    VT::store_mask(tr + MASK_I_I, i_i);
  }
  c.qd = qd, c.qm = qm, c.qi = qi;
  c.rd = D_, c.rm = M_, c.ri = I_;
}

// ---- One row ----------------------------------------------------------------------------------

// Each lane's jump-out word of a row (see lanes.h) from a vector of them.
LANES_TARGET inline void store_out_nodes(uint16_t *__restrict words, V nodes) {
  alignas(64) int32_t v[W];
  VT::store(v, nodes);
  for (int l = 0; l < W; l++) words[l] = static_cast<uint16_t>(v[l]);
}

// Row j of every lane from Q into R, its trace masks into tr.
template <bool kIn, bool kOut, bool kConstr, bool kTrace>
LANES_TARGET void row(const LaneModel &model, const NodeMasks &masks, const RowContext &context,
                      const int32_t *__restrict Q, int32_t *__restrict R, uint16_t *__restrict tr) {
  // Local copies: no store of the row can change them, so they stay in registers over the nodes.
  const LaneModel md = model;
  const NodeMasks nm = masks;
  const RowContext rc = context;
  const int L = md.L;
  const V inf = VT::set1(DP_INFINITY);
  // Node 0: D and M impossible; I from the previous row at node 0.
  const FBtrans &t = md.trans[0];
  V i = VT::emission(md.insert, rc.sel);
  if constexpr (kConstr) i = VT::select(rc.constrained, VT::add(i, rc.unconstrained), i);
  V qd = VT::load(Q), qm = VT::load(Q + W), qi = VT::load(Q + 2 * W);
  M i_d, i_i;
  V I_ = VT::add(i, min3(VT::add(qd, VT::set1(t.d2i)), VT::add(qm, VT::set1(t.m2i)),
                         VT::add(qi, VT::set1(t.i2i)), &i_d, &i_i));
  VT::store(R, inf);
  VT::store(R + W, inf);
  VT::store(R + 2 * W, I_);
  if constexpr (kTrace) {
    memset(tr, 0, LANE_MASKS * sizeof(uint16_t));
    VT::store_mask(tr + MASK_I_D, i_d);
    VT::store_mask(tr + MASK_I_I, i_i);
  }
  Carry c{qd, qm, qi, inf, inf, I_};
  // The best jump out less jump_out_cost (see node_step).
  V out = VT::set1(DP_INFINITY - md.jump_out);
  V out_node = VT::set1(LANE_OUT_NONE);
  // Node 1: never jumps.
  node_step<false, false, kConstr, kTrace>(1, md, nm, rc, Q, R, tr + LANE_MASKS, c, out, out_node);
  // Nodes 2..L-1: the only nodes where local jumps happen.
  for (int k = 2; k <= L - 1; k++)
    node_step<kIn, kOut, kConstr, kTrace>(k, md, nm, rc, Q, R, tr + LANE_MASKS * k, c, out, out_node);
  // Node L (when L > 1), where the jumps out land in D_L.
  if (L > 1)
    node_step<false, false, kConstr, kTrace>(L, md, nm, rc, Q, R, tr + LANE_MASKS * L, c, out, out_node);
  if constexpr (kOut) {
    out = VT::add(out, VT::set1(md.jump_out));
    M took = VT::mand(rc.out_lanes, VT::lt(out, c.rd));
    c.rd = VT::select(took, out, c.rd);
    VT::store(R + (3 * L) * W, c.rd);
    if constexpr (kTrace) store_out_nodes(tr + LANE_MASKS * (L + 2), VT::zero_unless(took, out_node));
  } else if constexpr (kTrace) {
    memset(tr + LANE_MASKS * (L + 2), 0, LANES_MAX * sizeof(uint16_t));
  }
  // End node L+1.
  node_step<false, false, kConstr, kTrace>(L + 1, md, nm, rc, Q, R, tr + LANE_MASKS * (L + 1), c, out,
                                           out_node);
}

template <bool kIn, bool kOut, bool kTrace>
LANES_TARGET inline void row_by_constraint(bool constrained, const LaneModel &md, const NodeMasks &nm,
                                           const RowContext &rc, const int32_t *Q, int32_t *R, uint16_t *tr) {
  if (constrained)
    row<kIn, kOut, true, kTrace>(md, nm, rc, Q, R, tr);
  else
    row<kIn, kOut, false, kTrace>(md, nm, rc, Q, R, tr);
}

// ---- The pass ---------------------------------------------------------------------------------

// Largest and smallest value of each lane over a whole row.
LANES_TARGET inline void row_extremes(const int32_t *row, int L, int32_t *hi, int32_t *lo) {
  V mx = VT::set1(INT32_MIN), mn = VT::set1(INT32_MAX);
  for (int x = 0; x < 3 * (L + 2); x++) {
    V v = VT::load(row + x * W);
    mx = VT::max(mx, v);
    mn = VT::min(mn, v);
  }
  VT::storeu(hi, mx);
  VT::storeu(lo, mn);
}

// The driver's renormalisation, lane by lane: once a live lane's row has node 0's I and the end
// cell at or above the trigger and its smallest value there too, that minimum is taken from every
// cell below the infinity and added to the lane's offset.
LANES_TARGET inline void renormalise(int32_t *R, int L, M live, int64_t *offset) {
  const V trigger = VT::set1(DP_RENORM_TRIGGER);
  M near = VT::mand(
      live, VT::mand(VT::ge(VT::load(R + 2 * W), trigger), VT::ge(VT::load(R + (3 * (L + 1)) * W), trigger)));
  if (!VT::any(near)) return;
  V mn = VT::set1(INT32_MAX);
  for (int x = 0; x < 3 * (L + 2); x++) mn = VT::min(mn, VT::load(R + x * W));
  M shift = VT::mand(near, VT::ge(mn, trigger));
  if (!VT::any(shift)) return;
  const V inf = VT::set1(DP_INFINITY);
  for (int x = 0; x < 3 * (L + 2); x++) {
    V v = VT::load(R + x * W);
    VT::store(R + x * W, VT::select(VT::mand(shift, VT::lt(v, inf)), VT::sub(v, mn), v));
  }
  alignas(64) int32_t lo[W];
  VT::storeu(lo, mn);
  unsigned bits = VT::bits(shift);
  for (int l = 0; l < W; l++)
    if (bits >> l & 1) offset[l] += lo[l];
}

// The rows of a group as the kernel reads them per lane, a block of rows at a time: each lane's
// letter (row-major, lane by lane), the lanes whose last row it is, the lanes with a constrained
// residue in it.
constexpr int BLOCK_ROWS = 256;
struct RowBlock {
  int first, count;
  alignas(64) int32_t letters[BLOCK_ROWS * W];
  unsigned ending[BLOCK_ROWS], constrained[BLOCK_ROWS];
};

// Rows first..end-1 (at most BLOCK_ROWS) of group g into b.
inline void fill_block(const LaneGroup &g, int first, int end, RowBlock *b) {
  b->first = first;
  b->count = end - first;
  std::fill(b->letters, b->letters + b->count * W, 0);
  std::fill(b->ending, b->ending + b->count, 0u);
  std::fill(b->constrained, b->constrained + b->count, 0u);
  for (int l = 0; l < g.count; l++) {
    const LaneSeq &s = g.seq[l];
    if (s.n <= first) continue;
    const int last = std::min(end, s.n);
    for (int j = first; j < last; j++) b->letters[(j - first) * W + l] = s.letters[j];
    if (s.constraints != nullptr)
      for (int j = first; j < last; j++)
        if (s.constraints[j].label != -1) b->constrained[j - first] |= 1u << l;
    if (s.n <= end) b->ending[s.n - 1 - first] |= 1u << l;
  }
}

// Lanes holding a sequence with more than `rows` residues.
inline unsigned lanes_beyond(const LaneGroup &g, int rows) {
  unsigned lanes = 0;
  for (int l = 0; l < g.count; l++)
    if (g.seq[l].n > rows) lanes |= 1u << l;
  return lanes;
}

// The range guard. From an exact measure h of a lane's row j0 the bound on the extremes of row
// j is h + (j - j0) grow; `due` is the first row before which that bound leaves the lane's limits
// and the previous row must be measured again.
struct Guard {
  int64_t hi[W], lo[W], due[W];

  void set_due(const LaneSeq &s, int l, int j0) {
    if (hi[l] > s.limit_hi || lo[l] < s.limit_lo) {
      due[l] = j0;
      return;
    }
    // The room left (hi and lo are 32-bit values; limits beyond half the 64-bit range never bind).
    const int64_t up = s.limit_hi > INT64_MAX / 2 ? INT64_MAX / 2 : s.limit_hi - hi[l];
    const int64_t down = s.limit_lo < INT64_MIN / 2 ? INT64_MAX / 2 : lo[l] - s.limit_lo;
    int64_t d = INT64_MAX;
    if (s.grow_hi > 0) d = std::min(d, j0 + up / s.grow_hi + 1);
    if (s.grow_lo > 0) d = std::min(d, j0 + down / s.grow_lo + 1);
    due[l] = d;
  }

  // The exact start from the initial row.
  LANES_TARGET void start(const LaneGroup &g, unsigned live, const int32_t *row0, int L) {
    alignas(64) int32_t h[W], l0[W];
    row_extremes(row0, L, h, l0);
    for (int l = 0; l < W; l++) {
      hi[l] = h[l], lo[l] = l0[l];
      due[l] = INT64_MAX;
      if (live >> l & 1) set_due(g.seq[l], l, 0);
    }
  }

  // Before row j: exact extremes of the previous row Q for the live lanes whose bound is due; a
  // lane whose row lies beyond its limits fails.
  LANES_TARGET void check(LaneGroup &g, unsigned live, int j, const int32_t *Q, int L) {
    unsigned check = 0;
    for (unsigned b = live; b != 0; b &= b - 1) {
      int l = __builtin_ctz(b);
      if (due[l] <= j) check |= 1u << l;
    }
    if (check == 0) return;
    alignas(64) int32_t h[W], l0[W];
    row_extremes(Q, L, h, l0);
    for (unsigned b = check; b != 0; b &= b - 1) {
      int l = __builtin_ctz(b);
      const LaneSeq &s = g.seq[l];
      // The bound at row j, as the guard had carried it: unchanged when it is still inside.
      hi[l] = h[l], lo[l] = l0[l];
      if (hi[l] > s.limit_hi || lo[l] < s.limit_lo) {
        g.failed[l] = 1;
        due[l] = INT64_MAX;  // the lane's result is not used; no need to measure it again
      } else {
        set_due(s, l, j);
      }
    }
  }
};

// What a sweep over rows holds besides the group: the nodes where jumps may happen as lane masks
// and the two rows (row j is made from rows[j & 1] into rows[(j + 1) & 1]).
struct Sweep {
  std::vector<VT::MaskWord> allow_in, allow_out;
  NodeMasks nm;
  int32_t *rows[2];
};

inline void start_sweep(const LaneModel &md, const LaneGroup &g, Sweep *sw) {
  const int L = md.L;
  sw->allow_in.resize(L + 2);
  sw->allow_out.resize(L + 2);
  for (int k = 0; k <= L + 1; k++) {
    sw->allow_in[k] = md.allow[k] & LANE_ALLOW_IN ? VT::ALL_LANES : 0;
    sw->allow_out[k] = md.allow[k] & LANE_ALLOW_OUT ? VT::ALL_LANES : 0;
  }
  sw->nm = NodeMasks{sw->allow_in.data(), sw->allow_out.data()};
  const int cells = 3 * (L + 2) * W;
  sw->rows[0] = g.scratch;
  sw->rows[1] = g.scratch + cells;
}

// The row context of row j (entry r of block b): the lanes' residues and constraints, the jump
// in's base; returns the lanes the row grants a jump out.
LANES_TARGET inline unsigned row_context(const LaneModel &md, const LaneGroup &g, const RowBlock &b, int r,
                                         unsigned live, unsigned single, const int32_t *Q, RowContext &rc) {
  const int j = b.first + r;
  rc.sel = VT::select_letters(VT::loadu(b.letters + r * W));
  const unsigned con = b.constrained[r];
  rc.constrained = VT::from_bits(con);
  if (con != 0) {
    alignas(64) int32_t label[W], sat[W], unsat[W], z[W];
    for (int l = 0; l < W; l++) {
      label[l] = -1, sat[l] = unsat[l] = z[l] = 0;
      if (!(con >> l & 1)) continue;
      const PosConstraint &p = g.seq[l].constraints[j];
      label[l] = p.label, sat[l] = p.satisfied_cost, unsat[l] = p.unsatisfied_cost,
      z[l] = p.unconstrained_cost;
    }
    rc.label = VT::loadu(label), rc.satisfied = VT::loadu(sat), rc.unsatisfied = VT::loadu(unsat);
    rc.unconstrained = VT::loadu(z);
  }
  rc.in_base = VT::add(VT::load(Q + 3 * W), VT::set1(md.jump_in));  // Q[1].D + jump_in_cost
  const unsigned out_lanes = lanes_jumping_out(md.mode, live, b.ending[r], single);
  rc.out_lanes = VT::from_bits(out_lanes);
  return out_lanes;
}

// Row j by the instance for the jumps it grants and whether a lane's residue is constrained, with
// its masks into tr (kTrace) or without masks.
template <bool kTrace>
LANES_TARGET inline void make_row(const LaneModel &md, const NodeMasks &nm, const RowContext &rc, int j,
                                  unsigned out_lanes, bool constrained, const int32_t *Q, int32_t *R,
                                  uint16_t *tr) {
  const bool in = row_jumps_in(md.mode, j);
  if (in && out_lanes)
    row_by_constraint<true, true, kTrace>(constrained, md, nm, rc, Q, R, tr);
  else if (in)
    row_by_constraint<true, false, kTrace>(constrained, md, nm, rc, Q, R, tr);
  else if (out_lanes)
    row_by_constraint<false, true, kTrace>(constrained, md, nm, rc, Q, R, tr);
  else
    row_by_constraint<false, false, kTrace>(constrained, md, nm, rc, Q, R, tr);
}

// Rows j0..j1-1 of the group from sw.rows[j0 & 1], the masks of the rows from g.first on into the
// store (the rows before are made without masks). The forward pass (kForward) runs the range
// guard and takes each lane's end cost and renormalisation offset; a recomputation makes the same
// rows and masks and leaves those alone.
template <bool kForward>
LANES_TARGET void sweep(const LaneModel &md, LaneGroup &g, const Sweep &sw, int j0, int j1, Guard *guard) {
  const int L = md.L;
  const int64_t stride = lane_row_words(L);
  unsigned live = lanes_beyond(g, j0);
  const unsigned single = lanes_beyond(g, 0) & ~lanes_beyond(g, 1);
  int64_t offsets[W] = {};  // a recomputation's: the forward pass's are final
  int64_t *offset = kForward ? g.offset : offsets;
  RowContext rc;
  rc.label = VT::set1(-1);  // the constraint fields are read only in rows with a constrained residue
  rc.satisfied = rc.unsatisfied = rc.unconstrained = VT::set1(0);
  RowBlock b;
  b.first = j0, b.count = 0;
  for (int j = j0; j < j1; j++) {
    if (j - b.first == b.count) fill_block(g, j, std::min(j1, j + BLOCK_ROWS), &b);
    const int r = j - b.first;
    const int32_t *Q = sw.rows[j & 1];
    int32_t *R = sw.rows[(j + 1) & 1];
    if constexpr (kForward) guard->check(g, live, j, Q, L);
    const unsigned out_lanes = row_context(md, g, b, r, live, single, Q, rc);
    if (j >= g.first)
      make_row<true>(md, sw.nm, rc, j, out_lanes, b.constrained[r] != 0, Q, R,
                     g.masks + (j - g.first) * stride);
    else  // a row of an earlier segment in the forward pass: its masks come from its recomputation
      make_row<false>(md, sw.nm, rc, j, out_lanes, b.constrained[r] != 0, Q, R, g.masks /* not written */);
    if (md.renormalise) renormalise(R, L, VT::from_bits(live), offset);
    if constexpr (kForward)
      for (unsigned e = b.ending[r]; e != 0; e &= e - 1) {  // each lane ends at its own last row
        int l = __builtin_ctz(e);
        g.end[l] = R[(3 * (L + 1)) * W + l];
        if (g.end[l] >= DP_INFINITY) g.failed[l] = 1;
      }
    live &= ~b.ending[r];
  }
}

// The forward pass: the initial row in every lane, then each segment's rows, its checkpoint kept
// first when there are several; the rows of the last segment are made with their masks, which
// stay in the store, the others without.
LANES_TARGET void pass(const LaneModel &md, LaneGroup &g) {
  const int L = md.L;
  Sweep sw;
  start_sweep(md, g, &sw);
  std::vector<DPcell> initial(L + 2);
  init_dprow(L, initial.data(), md.trans, nullptr);
  for (int k = 0; k <= L + 1; k++) {
    VT::store(sw.rows[0] + (3 * k) * W, VT::set1(initial[k].D));
    VT::store(sw.rows[0] + (3 * k + 1) * W, VT::set1(initial[k].M));
    VT::store(sw.rows[0] + (3 * k + 2) * W, VT::set1(initial[k].I));
  }
  for (int l = 0; l < W; l++) {
    g.end[l] = initial[L + 1].D;
    g.offset[l] = 0;
    g.failed[l] = 0;
  }
  if (g.rows == 0) return;
  Guard guard;
  guard.start(g, lanes_beyond(g, 0), sw.rows[0], L);
  g.first = lane_segment_first(g, g.segments - 1);
  const size_t row_bytes = static_cast<size_t>(lane_checkpoint_bytes(L, W));
  for (int s = 0; s < g.segments; s++) {
    const int j0 = lane_segment_first(g, s), j1 = lane_segment_first(g, s + 1);
    if (g.segments > 1)
      memcpy(g.checkpoints + static_cast<int64_t>(s) * 3 * (L + 2) * W, sw.rows[j0 & 1], row_bytes);
    sweep<true>(md, g, sw, j0, j1, &guard);
  }
}

// Segment s's masks into the store, recomputed from its checkpoint.
LANES_TARGET void recompute(const LaneModel &md, LaneGroup &g, int s) {
  const int L = md.L;
  Sweep sw;
  start_sweep(md, g, &sw);
  const int j0 = lane_segment_first(g, s), j1 = lane_segment_first(g, s + 1);
  memcpy(sw.rows[j0 & 1], g.checkpoints + static_cast<int64_t>(s) * 3 * (L + 2) * W,
         static_cast<size_t>(lane_checkpoint_bytes(L, W)));
  g.first = j0;
  sweep<false>(md, g, sw, j0, j1, nullptr);
}

}  // namespace LANES_NS
}  // namespace qor
