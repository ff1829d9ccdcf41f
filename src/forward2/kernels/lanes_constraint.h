// Constrained residues in the log-sum lanes (lanes_sum_forward.cpp, lanes_sum_backward.cpp,
// lanes_decode.cpp): the constraint of each lane's residue in one row, and the emission costs after
// the constraint adjustment of the row kernels (dprow_impl.h): a constrained residue's match cost
// at node k becomes min(INF, d (+) (m + z)), d its satisfied cost when the node's label is the
// constraint's and its unsatisfied cost otherwise, z its unconstrained cost; its insert cost
// becomes i + z. The lanes of an unconstrained residue keep their costs. The row functions take a
// compile-time flag so that rows without a constrained lane run the code they ran before.
//
// Sections: the row's constraints | adjusted emissions
#ifndef QOR_FORWARD2_KERNELS_LANES_CONSTRAINT_H
#define QOR_FORWARD2_KERNELS_LANES_CONSTRAINT_H

#include "forward2/kernels/lanes_sum.h"
#include "forward2/kernels/lanes_sum_simd.h"

#if QOR_LANES_X86
namespace qor {
namespace lanes {

QOR_AVX512_WARNINGS_OFF

// ---- The row's constraints ----------------------------------------------------------------------

// The constraints of one row, lane by lane: bit s of `lanes` where lane s's residue is constrained;
// there label, satisfied and unsatisfied costs and the unconstrained cost z. Every other lane
// holds label -1 and z = 0 (so that adding z leaves its insert cost as it is).
struct LaneConstraint {
  __mmask16 lanes;
  W label, satisfied, unsatisfied, unconstrained;
};

// Collects a row's constraints lane by lane (note), then gives them as vectors (take).
struct LaneConstraintRow {
  alignas(64) int32_t label[LANES], satisfied[LANES], unsatisfied[LANES], unconstrained[LANES];
  unsigned lanes = 0;

  // Lane s at residue j of its sequence (constraints: the sequence's, or null for none).
  void note(const PosConstraint *constraints, int s, int j) {
    if (constraints == nullptr || j < 0 || constraints[j].label == -1) return;
    if (lanes == 0)  // the first constrained lane of the row: every other lane unconstrained
      for (int x = 0; x < LANES; x++) label[x] = -1, satisfied[x] = unsatisfied[x] = unconstrained[x] = 0;
    const PosConstraint &p = constraints[j];
    label[s] = p.label, satisfied[s] = p.satisfied_cost, unsatisfied[s] = p.unsatisfied_cost;
    unconstrained[s] = p.unconstrained_cost;
    lanes |= 1u << s;
  }
  // The vectors (meaningful only when some lane is constrained).
  QOR_LANES_INLINE LaneConstraint take() const {
    LaneConstraint c;
    c.lanes = static_cast<__mmask16>(lanes);
    if (lanes != 0) {
      c.label = VT::load(label), c.satisfied = VT::load(satisfied), c.unsatisfied = VT::load(unsatisfied);
      c.unconstrained = VT::load(unconstrained);
    } else {
      c.label = VT::set1(-1), c.satisfied = c.unsatisfied = c.unconstrained = VT::set1(0);
    }
    return c;
  }
};

// The lanes of g whose sequence has constraints (bit s: seq[s].constraints not null, s < count).
QOR_LANES_INLINE unsigned constrained_lanes(const LaneGroup &g) {
  unsigned set = 0;
  for (int s = 0; s < g.count; s++) set |= unsigned(g.seq[s].constraints != nullptr) << s;
  return set;
}

// The constraints of residue j in every lane of g that has one (a lane whose sequence has no
// residue j: none). Without a constrained lane in g no lane is visited.
QOR_LANES_INLINE LaneConstraint residue_constraints(const LaneGroup &g, int j) {
  LaneConstraintRow c;
  for (unsigned set = constrained_lanes(g); set != 0; set &= set - 1) {
    const int s = __builtin_ctz(set);
    if (j < g.seq[s].n) c.note(g.seq[s].constraints, s, j);
  }
  return c.take();
}

// ---- Adjusted emissions -------------------------------------------------------------------------

// The match cost m at a node labelled node_label, adjusted in the constrained lanes:
// min(INF, d (+) (m + z)), the log-sum exactly sumlog's (kPoly: corrections from the polynomial).
template <bool kPoly>
QOR_LANES_INLINE W constrained_match(const LaneConstraint &c, int32_t node_label, W m) {
  const __mmask16 satisfied = _mm512_cmpeq_epi32_mask(VT::set1(node_label), c.label);
  const W d = _mm512_mask_blend_epi32(satisfied, c.unsatisfied, c.satisfied);
  return _mm512_mask_mov_epi32(m, c.lanes, cap(lsum<kPoly>(d, VT::add(m, c.unconstrained))));
}

// The insert cost i adjusted: i + z (z is 0 in the unconstrained lanes).
QOR_LANES_INLINE W constrained_insert(const LaneConstraint &c, W i) {
  return VT::add(i, c.unconstrained);
}

QOR_AVX512_WARNINGS_ON

}  // namespace lanes
}  // namespace qor
#endif

#endif
