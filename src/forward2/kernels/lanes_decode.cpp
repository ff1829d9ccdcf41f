// Posterior decoding in lanes (lanes_decode.h): one sweep over the residues of sixteen sequences
// that combines each residue's posteriors from the rows of the log-sum passes and takes the
// alignment DP's row over them at once; the traceback of each lane.
//
// Rows: the forward rows F (residue j) and P (residue j-1, or the initial row) are indexed by
// forward node k, the backward rows B (residue j) and Q (residue j+1, or the initial backward row)
// by reverse node r = L+1-k. A posterior cost is clamp(x - total) into 0..20000, as combine_rows
// forms it: the state posteriors of node k from F[k] and B at the node's reverse index less the
// emission counted twice, the transition posteriors from a forward row and the transition-flow
// terms of the backward pass, which are formed here from a backward row as that pass forms them.
// Row j of the alignment reads the transitions into D_k of residue j (from F and Q) and those into
// M_k and I_k of residue j-1 (from P and B; at the end node, those of residue j), so every
// posterior is formed where it is read and none is stored. The total is taken off each backward
// entry once, as it is loaded (the sums are the same in 32-bit arithmetic).
//
// Constraints: a residue's emission costs, taken out of the state posteriors, are those the passes
// added, adjusted where the residue is constrained (lanes_constraint.h) by the reversed node labels,
// as forback2 adjusts its posterior columns: every match cost but the end node's, every insert
// cost. A residue where some lane is constrained runs its own instance of the sweep's row.
//
// Traces: the alignment step keeps the compare masks of its minima, not codes (see DecodeWork);
// the traceback turns a lane's bits into the code in the alignment kernels' tie order.
//
// Sections: lane arithmetic | one residue | the initial row | sweep | traceback
#include "forward2/kernels/lanes_decode.h"

#include <algorithm>
#include <cstring>

#include "forward2/kernels/jump_rows.h"
#include "forward2/kernels/lanes_constraint.h"
#include "forward2/kernels/trace_walk.h"
#include "forward2/kernels/lanes_sum_simd.h"

namespace qor {
namespace lanes {

namespace {
constexpr int PREFETCH = 8;  // nodes ahead that the sweep asks the rows from memory for
}  // namespace

int64_t decode_work_bytes(int n, int L) {
  const int64_t W = L + 2;
  return 2 * W * static_cast<int64_t>(sizeof(LaneCell)) +
         static_cast<int64_t>(n) * W * TRACE_SLOTS * static_cast<int64_t>(sizeof(uint16_t)) +
         static_cast<int64_t>(n) * LANES * 4;
}

void size_decode_work(DecodeWork &w, int n, int L) {
  const size_t W = static_cast<size_t>(L) + 2;
  w.align.resize(2 * W);
  if (w.trace.size() < static_cast<size_t>(n) * W * TRACE_SLOTS) {
    w.trace.clear();  // not copied: the store is written before it is read
    w.trace.shrink_to_fit();
    w.trace.resize(static_cast<size_t>(n) * W * TRACE_SLOTS);
  }
  if (w.trace_end.size() < static_cast<size_t>(n)) w.trace_end.resize(n);
}

#if QOR_LANES_X86
namespace {

QOR_AVX512_WARNINGS_OFF

// ---- Lane arithmetic --------------------------------------------------------------------------

QOR_LANES_INLINE W sub(W a, W b) {
  return _mm512_sub_epi32(a, b);
}
// A posterior cost: clamp(x) into 0..PD_MAX_COST.
QOR_LANES_INLINE W clamp_post(W x) {
  return _mm512_min_epi32(_mm512_max_epi32(x, _mm512_setzero_si512()), VT::set1(PD_MAX_COST));
}
// The posterior of a transition: clamp(f + flow), f a forward entry, flow the flow term less the
// total.
QOR_LANES_INLINE W post(W f, W flow) {
  return clamp_post(VT::add(f, flow));
}
// The flow term of the backward pass: a backward entry (less the total) and a transition cost.
QOR_LANES_INLINE W flow(W b, int32_t cost) {
  return VT::add(b, VT::set1(cost));
}
// The posterior of a state: clamp(f + b - e), b a backward entry less the total, the emission e
// counted in both rows.
QOR_LANES_INLINE W post_state(W f, W b, W e) {
  return clamp_post(sub(VT::add(f, b), e));
}

// min(d, m, i) and the masks of the winner in the alignment kernels' tie order: from_d where D is
// strictly below both others, from_i where I is strictly below M; the code is D, else I, else M.
QOR_LANES_INLINE W min3(W d, W m, W i, __mmask16 &from_d, __mmask16 &from_i) {
  const W mi = _mm512_min_epi32(m, i);
  from_d = _mm512_cmplt_epi32_mask(d, mi);
  from_i = _mm512_cmplt_epi32_mask(i, m);
  return _mm512_min_epi32(d, mi);
}

// min3 for a match state, whose masks are never both set but for the jump in: from_i only where D
// does not win.
QOR_LANES_INLINE W min3_m(W d, W m, W i, __mmask16 &from_d, __mmask16 &from_i) {
  const W mi = _mm512_min_epi32(m, i);
  from_d = _mm512_cmplt_epi32_mask(d, mi);
  from_i = _mm512_mask_cmplt_epi32_mask(static_cast<__mmask16>(~from_d), i, m);
  return _mm512_min_epi32(d, mi);
}

// Masks into the trace, in this order (the trace's rows are 4-byte aligned only).
QOR_LANES_INLINE void store_masks(uint16_t *p, __mmask16 a, __mmask16 b) {
  const uint32_t v = _cvtmask32_u32(_mm512_kunpackw(b, a));
  std::memcpy(p, &v, sizeof v);
}
QOR_LANES_INLINE void store_masks(uint16_t *p, __mmask16 a, __mmask16 b, __mmask16 c, __mmask16 d) {
  const uint64_t v = _cvtmask64_u64(_mm512_kunpackd(_mm512_kunpackw(d, c), _mm512_kunpackw(b, a)));
  std::memcpy(p, &v, sizeof v);
}

// Lane s of x.
QOR_LANES_INLINE int32_t lane_of(W x, int s) {
  alignas(64) int32_t v[LANES];
  VT::store(v, x);
  return v[s];
}

// The posteriors of node k at residue j in the tapped lane (tests), laid out as DecodeTap says.
QOR_LANES void tap_node(const DecodeTap *tap, int j, int Wd, int k, W mp, W ip, const W *T9) {
  if (tap == nullptr) return;
  const int s = tap->lane;
  tap->mposterior[j * Wd + k] = lane_of(mp, s);
  tap->iposterior[j * Wd + k] = lane_of(ip, s);
  int32_t *p = &tap->ptrans[(j + 1) * Wd + k].d2d;
  for (int x = 0; x < 9; x++) p[x] = lane_of(T9[x], s);
}

// Asks for the three lines of a lane cell.
QOR_LANES_INLINE void prefetch_cell(const LaneCell *c) {
  const char *p = reinterpret_cast<const char *>(c);
  _mm_prefetch(p, _MM_HINT_T0), _mm_prefetch(p + 64, _MM_HINT_T0), _mm_prefetch(p + 128, _MM_HINT_T0);
}

// ---- One residue ------------------------------------------------------------------------------

// Where a node stands in the row: node 1 (no jumps), nodes 2..L-1 (the local jumps), node L
// (where the jumps out land; node 1 when L is 1), the end node L+1.
enum NodePlace { NODE_FIRST, NODE_JUMPS, NODE_LAND, NODE_END };

// The rows of residue j of a group as the sweep reads and writes them.
struct ResidueRows {
  const LaneCell *P, *F, *B, *Q, *A;
  LaneCell *R;
  uint16_t *tr;
  int32_t *tr_end;
};

// Residue j of every lane: the posteriors from P, F, B and Q (see the head of this file), then the
// alignment row R from A (the row of residue j-1) with its trace masks (tr: residue j's, see DecodeWork) and
// the landing of the jumps out tr_end[s]. idx: each lane's letter; last: the lanes whose last residue
// this is (their flow row of residue j+1 is the initial one); in_lanes, out_lanes: the lanes that
// the local mode grants jumps in and out at this residue. kTrans: style 4 (transition posteriors);
// else style 5, no transitions. kFirstRow: residue 0, whose transitions into the emitting states
// leave the initial forward row, where only D is open. kConstr: some lane's residue is constrained
// (con). Lanes past their last residue compute values that nobody reads.
template <bool kTrans, bool kFirstRow, bool kIn, bool kOut, bool kTap, bool kConstr>
struct ResidueSweep {
  // The lane model's tables, copied out of it so that the row's stores are not taken to change them.
  int L;
  const FBtrans *t;
  const int32_t *match, *insert;
  const FBnodeinfo *info, *rinfo;  // forward node types; reversed node labels
  W idx, tot, jump_in, jump_out;   // the jump costs read once (they are the thread's)
  LaneConstraint con;
  __mmask16 last, in_lanes, out_lanes;
  const LaneCell *P, *F, *B, *Q, *A;
  LaneCell *R;
  uint16_t *tr_dm, *tr_i;  // the masks of D and M, of I (see DecodeWork)
  int32_t *tr_end;
  int j;
  const DecodeTap *tap;
  // Carried from node k-1 to node k: the current alignment row, the jumps.
  W rd{}, rm{}, ri{}, in_base{}, out{}, out_node{};

  QOR_LANES_INLINE ResidueSweep(const LaneModel &rev, const FBnodeinfo *info_, W idx_, W tot_,
                                const LaneConstraint &con_, __mmask16 last_, __mmask16 in_lanes_,
                                __mmask16 out_lanes_, const ResidueRows &x, int j_, const DecodeTap *tap_)
      : L(rev.L),
        t(rev.trans),
        match(rev.match),
        insert(rev.insert),
        info(info_),
        rinfo(rev.info),
        idx(idx_),
        tot(tot_),
        jump_in(VT::set1(rev.jump_in)),
        jump_out(VT::set1(rev.jump_out)),
        con(con_),
        last(last_),
        in_lanes(in_lanes_),
        out_lanes(out_lanes_),
        P(x.P),
        F(x.F),
        B(x.B),
        Q(x.Q),
        A(x.A),
        R(x.R),
        tr_dm(x.tr),
        tr_i(x.tr + 4 * (rev.L + 2)),
        tr_end(x.tr_end),
        j(j_),
        tap(tap_) {}

  // A backward entry less the total.
  QOR_LANES_INLINE W less_total(const int32_t *b) const { return sub(VT::load(b), tot); }
  // The emission costs of each lane's residue at reverse node r as the passes added them: the
  // match cost (adjusted where constrained, but at the end node r = 0) and the insert cost.
  template <bool kEndNode>
  QOR_LANES_INLINE W match_cost(int r) const {
    const W m = emission(match, r, idx);
    if constexpr (kConstr && !kEndNode)  // the log-sum's corrections as the passes took them
      return sumlog_poly_exact ? constrained_match<true>(con, rinfo[r].label, m)
                               : constrained_match<false>(con, rinfo[r].label, m);
    return m;
  }
  QOR_LANES_INLINE W insert_cost(int r) const {
    const W i = emission(insert, r, idx);
    if constexpr (kConstr) return constrained_insert(con, i);
    return i;
  }

  // Node 0: M_0 does not exist; I_0 from the previous alignment row at node 0.
  QOR_LANES_INLINE void first() {
    const W X = VT::set1(PD_MAX_COST), inf = VT::set1(DP_INFINITY);
    const W ad = VT::load(A[0].D), am = VT::load(A[0].M), ai = VT::load(A[0].I);
    const W bi = less_total(B[L].I);
    const W ip = post_state(VT::load(F[0].I), bi, insert_cost(L));
    __mmask16 id, ii;
    if constexpr (kTrans) {  // into I_0 from D_0 and I_0 of the previous residue
      const W d2i = post(VT::load(P[0].D), flow(bi, t[L + 1].i2d));
      const W i2i = kFirstRow ? X : post(VT::load(P[0].I), flow(bi, t[L].i2i));
      ri = VT::add(ip, min3(VT::add(ad, d2i), VT::add(am, X), VT::add(ai, i2i), id, ii));
      if constexpr (kTap) {
        const W T9[9] = {X, X, X, X, X, X, d2i, X, i2i};
        tap_node(tap, j, L + 2, 0, X, ip, T9);
      }
    } else {
      ri = VT::add(ip, min3(ad, am, ai, id, ii));
      const W T9[9] = {X, X, X, X, X, X, X, X, X};
      if constexpr (kTap) tap_node(tap, j, L + 2, 0, X, ip, T9);
    }
    store_masks(tr_i, id, ii);
    VT::store(R[0].D, inf), VT::store(R[0].M, inf), VT::store(R[0].I, ri);
    rd = inf, rm = inf;
    in_base = VT::add(VT::load(A[1].D), jump_in);
    out = inf, out_node = VT::set1(TRACE_D);
  }

  // Node k (1..L+1) at its place in the row.
  template <NodePlace kPlace>
  QOR_LANES_INLINE void node(int k) {
    constexpr bool kEnd = kPlace == NODE_END;
    const int r = L + 1 - k;
    const W X = VT::set1(PD_MAX_COST), inf = VT::set1(DP_INFINITY);
    // The rows that come from memory, a few nodes ahead: F upwards, Q downwards (P, B and A were
    // read a residue ago). Node k-1 of F, P and A is read again (it is in the first level cache):
    // fewer values held from node to node leave more registers to the posteriors.
    prefetch_cell(F + std::min(k + PREFETCH, L + 1));
    prefetch_cell(Q + std::max(r - PREFETCH, 0));
    const LaneCell &f = F[k], &g = F[k - 1], &h = P[k - 1], &a = A[k - 1];
    // State posteriors of M_k and I_k (the end node's insert state is on no path).
    const W bm = less_total(B[r].M), bi = kEnd ? inf : less_total(B[r - 1].I);
    const W mp = post_state(VT::load(f.M), bm, match_cost<kEnd>(r));
    const W ip = kEnd ? X : post_state(VT::load(f.I), bi, insert_cost(r - 1));

    // Transition posteriors: into D_k of this residue, into M_k and I_k of the previous residue
    // (at the end node, of this residue).
    W d2d, m2d, i2d, d2m, m2m, i2m, d2i, m2i, i2i;
    if constexpr (kTrans) {
      const FBtrans &t1 = t[r + 1], &t0 = t[r];
      const W qd = less_total(Q[r].D);
      d2d = post(VT::load(g.D), flow(qd, t1.d2d));
      m2d = post(VT::load(g.M), flow(qd, t1.d2m));
      i2d = post(VT::load(g.I), flow(qd, t0.d2i));
      if constexpr (kEnd) {  // no flow term into I'_0 from the row, no I state on a path
        const W qm = less_total(Q[r].M), none = sub(inf, tot);  // none: no flow term
        d2m = post(VT::load(g.D), _mm512_mask_mov_epi32(flow(qm, t1.m2d), last, none));
        m2m = post(VT::load(g.M), flow(qm, t1.m2m));
        i2m = post(VT::load(g.I), flow(qm, t0.m2i));
        d2i = post(VT::load(f.D), none), m2i = post(VT::load(f.M), none), i2i = X;
      } else {
        d2m = post(VT::load(h.D), flow(bm, t1.m2d));
        d2i = post(VT::load(P[k].D), flow(bi, t0.i2d));
        if constexpr (kFirstRow) {
          m2m = i2m = m2i = i2i = X;
        } else {
          m2m = post(VT::load(h.M), flow(bm, t1.m2m));
          i2m = post(VT::load(h.I), flow(bm, t0.m2i));
          m2i = post(VT::load(P[k].M), flow(bi, t0.i2m));
          i2i = post(VT::load(P[k].I), flow(bi, t[r - 1].i2i));
        }
      }
    } else {
      d2d = m2d = i2d = d2m = m2m = i2m = d2i = m2i = i2i = _mm512_setzero_si512();
    }
    if constexpr (kTap) {
      const W T9[9] = {d2d, m2d, i2d, d2m, m2m, i2m, d2i, m2i, i2i};
      const W Z[9] = {X, X, X, X, X, X, X, X, X};
      tap_node(tap, j, L + 2, k, mp, ip, kTrans ? T9 : Z);
    }

    // The alignment step of node k: D_k within the row; M_k and I_k from the previous row (a at
    // node k-1, A[k] at node k), emitting residue j.
    __mmask16 dd, di, md, mi, id, ii;
    W D = min3(VT::add(rd, d2d), VT::add(rm, m2d), VT::add(ri, i2d), dd, di);
    W M = VT::add(mp, min3_m(VT::add(VT::load(a.D), d2m), VT::add(VT::load(a.M), m2m),
                             VT::add(VT::load(a.I), i2m), md, mi));
    const W I = VT::add(ip, min3(VT::add(VT::load(A[k].D), d2i), VT::add(VT::load(A[k].M), m2i),
                                 VT::add(VT::load(A[k].I), i2i), id, ii));
    if constexpr (kPlace == NODE_JUMPS) {  // local jumps, by the node's type
      const char type = info[k].type;
      if (kIn && type != 'D' && type != 'E') {  // in from D_1 of the previous row, ties to the jump
        const W term = VT::add(in_base, mp);
        const __mmask16 taken = _mm512_mask_cmple_epi32_mask(in_lanes, term, M);
        M = _mm512_mask_min_epi32(M, in_lanes, M, term);
        md = _kor_mask16(md, taken), mi = _kor_mask16(mi, taken);  // both masks: the jump (see min3_m)
      }
      if (kOut && type != 'C' && type != 'D') {  // out towards D_L, the first best node kept
        const W term = VT::add(M, jump_out);
        const __mmask16 take = out_lanes & _mm512_cmplt_epi32_mask(term, out);
        out = _mm512_mask_mov_epi32(out, take, term);
        out_node = _mm512_mask_mov_epi32(out_node, take, VT::set1(k));
      }
    }
    if constexpr (kPlace == NODE_LAND) {  // the jumps out land in D_L where they are cheaper
      if constexpr (kOut) {
        const __mmask16 land = _mm512_mask_cmplt_epi32_mask(out_lanes, out, D);
        D = _mm512_mask_mov_epi32(D, land, out);
        VT::store(tr_end, _mm512_mask_mov_epi32(VT::set1(NO_LANDING), land, out_node));
      } else {
        VT::store(tr_end, VT::set1(NO_LANDING));
      }
    }
    store_masks(tr_dm + 4 * k, dd, di, md, mi);
    store_masks(tr_i + 2 * k, id, ii);
    VT::store(R[k].D, D), VT::store(R[k].M, M), VT::store(R[k].I, I);
    rd = D, rm = M, ri = I;
  }

  // The whole row: node 0, node 1, the nodes that may jump, node L, the end node.
  QOR_LANES_INLINE void row() {
    first();
    if (L == 1) {
      node<NODE_LAND>(1);
    } else if (L > 1) {
      node<NODE_FIRST>(1);
      for (int k = 2; k <= L - 1; k++) node<NODE_JUMPS>(k);
      node<NODE_LAND>(L);
    }
    node<NODE_END>(L + 1);
  }
};

template <bool kTrans, bool kFirstRow, bool kIn, bool kOut, bool kTap, bool kConstr>
QOR_LANES void decode_residue(const LaneModel &rev, const FBnodeinfo *info, W idx, W tot,
                              const LaneConstraint &con, __mmask16 last, __mmask16 in_lanes,
                              __mmask16 out_lanes, const ResidueRows &x, int j, const DecodeTap *tap) {
  ResidueSweep<kTrans, kFirstRow, kIn, kOut, kTap, kConstr> sweep(rev, info, idx, tot, con, last, in_lanes,
                                                                  out_lanes, x, j, tap);
  sweep.row();
}

// decode_residue with the jumps that residue j grants: in (every lane) and out (out_lanes).
template <bool kTrans, bool kFirstRow, bool kTap, bool kConstr>
QOR_LANES void decode_residue_jumps(const LaneModel &rev, const FBnodeinfo *info, W idx, W tot,
                                    const LaneConstraint &con, __mmask16 last, bool in, __mmask16 out_lanes,
                                    const ResidueRows &x, int j, const DecodeTap *tap) {
  const __mmask16 all = 0xffff;
  if (in && out_lanes)
    decode_residue<kTrans, kFirstRow, true, true, kTap, kConstr>(rev, info, idx, tot, con, last, all,
                                                                 out_lanes, x, j, tap);
  else if (in)
    decode_residue<kTrans, kFirstRow, true, false, kTap, kConstr>(rev, info, idx, tot, con, last, all, 0, x,
                                                                  j, tap);
  else if (out_lanes)
    decode_residue<kTrans, kFirstRow, false, true, kTap, kConstr>(rev, info, idx, tot, con, last, 0,
                                                                  out_lanes, x, j, tap);
  else
    decode_residue<kTrans, kFirstRow, false, false, kTap, kConstr>(rev, info, idx, tot, con, last, 0, 0, x, j,
                                                                   tap);
}

// decode_residue_jumps with or without the constraint adjustment (rows with a constrained residue
// are rare: they have their own instances).
template <bool kTrans, bool kFirstRow, bool kTap>
QOR_LANES void decode_residue_constr(const LaneModel &rev, const FBnodeinfo *info, W idx, W tot,
                                     const LaneConstraint &con, __mmask16 last, bool in, __mmask16 out_lanes,
                                     const ResidueRows &x, int j, const DecodeTap *tap) {
  if (con.lanes != 0)
    decode_residue_jumps<kTrans, kFirstRow, kTap, true>(rev, info, idx, tot, con, last, in, out_lanes, x, j,
                                                        tap);
  else
    decode_residue_jumps<kTrans, kFirstRow, kTap, false>(rev, info, idx, tot, con, last, in, out_lanes, x, j,
                                                         tap);
}

// ---- The initial row --------------------------------------------------------------------------

// The alignment's initial row A from the forward initial row F and the backward row Q of residue
// 0: style 4 deletes at the posteriors of the transitions into the delete states; style 5 starts
// from zeros.
template <bool kTrans, bool kTap>
QOR_LANES void decode_initial(const LaneModel &rev, W tot, const LaneCell *F, const LaneCell *Q, LaneCell *A,
                              const DecodeTap *tap) {
  const int L = rev.L;
  const FBtrans *t = rev.trans;
  const W inf = VT::set1(DP_INFINITY), zero = _mm512_setzero_si512();
  VT::store(A[0].D, zero), VT::store(A[0].M, inf), VT::store(A[0].I, inf);
  W d = zero;
  for (int k = 1; k <= L + 1; k++) {
    const int r = L + 1 - k;
    if constexpr (kTrans) {
      const W d2d = post(sub(VT::load(F[k - 1].D), tot), flow(VT::load(Q[r].D), t[r + 1].d2d));
      d = VT::add(d, d2d);
      if constexpr (kTap) tap->ptrans[k].d2d = lane_of(d2d, tap->lane);
    }
    VT::store(A[k].D, d), VT::store(A[k].M, inf), VT::store(A[k].I, inf);
  }
}

// ---- Sweep ------------------------------------------------------------------------------------

// Residue j of every lane over the rows x, the alignment row of residue j-1 in w.align at j mod 2,
// that of residue j written at (j + 1) mod 2; best[s] receives lane s's cost at its last residue.
template <bool kTrans, bool kTap>
QOR_LANES void decode_row(const LaneModel &rev, const FBnodeinfo *info, const LaneGroup &g, int mode,
                          const int32_t *total, int j, const DecodeResidueRows &in, DecodeWork &w, int32_t *best,
                          const DecodeTap *tap) {
  const int L = rev.L, Wd = L + 2;
  alignas(64) int32_t tv[LANES] = {}, letter[LANES] = {};
  LaneConstraintRow c;
  unsigned last = 0, out = 0;
  for (int s = 0; s < g.count; s++) {
    const int n = g.seq[s].n;
    tv[s] = total[s];
    if (j < n) letter[s] = g.seq[s].letters[j], c.note(g.seq[s].constraints, s, j);
    if (j == n - 1) last |= 1u << s;
    if (row_jumps_out(mode, j, n)) out |= 1u << s;
  }
  const bool jump_in = row_jumps_in(mode, j);
  const W tot = VT::load(tv), idx = VT::load(letter);
  ResidueRows x;
  x.P = in.P, x.F = in.F, x.B = in.B, x.Q = in.Q;
  x.A = w.align.data() + (j & 1) * Wd;
  x.R = w.align.data() + ((j + 1) & 1) * Wd;
  x.tr = w.trace.data() + static_cast<int64_t>(j) * Wd * TRACE_SLOTS;
  x.tr_end = w.trace_end[j].v;
  const DecodeTap *tp = kTap && j < g.seq[tap->lane].n ? tap : nullptr;
  const __mmask16 lastm = static_cast<__mmask16>(last), outm = static_cast<__mmask16>(out);
  const LaneConstraint con = c.take();
  if (kTrans && j == 0)
    decode_residue_constr<kTrans, true, kTap>(rev, info, idx, tot, con, lastm, jump_in, outm, x, j, tp);
  else
    decode_residue_constr<kTrans, false, kTap>(rev, info, idx, tot, con, lastm, jump_in, outm, x, j, tp);
  for (int s = 0; s < g.count; s++)
    if (j == g.seq[s].n - 1) best[s] = x.R[L + 1].D[s];
}

// The alignment's initial row into w.align at 0.
template <bool kTrans, bool kTap>
QOR_LANES void decode_start(const LaneModel &rev, const LaneGroup &g, const int32_t *total, const LaneCell *fwd_initial,
                            const LaneCell *back0, DecodeWork &w, const DecodeTap *tap) {
  alignas(64) int32_t tv[LANES] = {};
  for (int s = 0; s < g.count; s++) tv[s] = total[s];
  decode_initial<kTrans, kTap>(rev, VT::load(tv), fwd_initial, back0, w.align.data(), tap);
}

QOR_AVX512_WARNINGS_ON

}  // namespace
#endif

namespace {
bool tapped_lane(const LaneGroup &g, const DecodeTap *tap) {
  return tap != nullptr && tap->lane >= 0 && tap->lane < g.count;
}
}  // namespace

bool lanes_decode_start(const LaneModel &rev, const LaneGroup &g, int style, const int32_t *total,
                        const LaneCell *fwd_initial, const LaneCell *back0, DecodeWork &w, const DecodeTap *tap) {
  if (!lanes_supported()) return false;
  int longest = 0;
  for (int s = 0; s < g.count; s++) longest = std::max(longest, g.seq[s].n);
  size_decode_work(w, longest, rev.L);
#if QOR_LANES_X86
  const bool trans = style == DP_STYLE_DECODE;
  if (tapped_lane(g, tap))
    trans ? decode_start<true, true>(rev, g, total, fwd_initial, back0, w, tap)
          : decode_start<false, true>(rev, g, total, fwd_initial, back0, w, tap);
  else
    trans ? decode_start<true, false>(rev, g, total, fwd_initial, back0, w, nullptr)
          : decode_start<false, false>(rev, g, total, fwd_initial, back0, w, nullptr);
#else
  (void)style, (void)total, (void)fwd_initial, (void)back0, (void)tap;
#endif
  return true;
}

void lanes_decode_residue(const LaneModel &rev, const FBnodeinfo *info, const LaneGroup &g, int style, int mode,
                          const int32_t *total, int j, const DecodeResidueRows &rows, DecodeWork &w, int32_t *best,
                          const DecodeTap *tap) {
#if QOR_LANES_X86
  const bool tapped = tapped_lane(g, tap);
  if (style == DP_STYLE_DECODE)
    tapped ? decode_row<true, true>(rev, info, g, mode, total, j, rows, w, best, tap)
           : decode_row<true, false>(rev, info, g, mode, total, j, rows, w, best, nullptr);
  else
    tapped ? decode_row<false, true>(rev, info, g, 0, total, j, rows, w, best, tap)
           : decode_row<false, false>(rev, info, g, 0, total, j, rows, w, best, nullptr);
#else
  (void)rev, (void)info, (void)g, (void)style, (void)mode, (void)total, (void)j, (void)rows, (void)w, (void)best,
      (void)tap;
#endif
}

bool lanes_decode_sweep(const LaneModel &rev, const FBnodeinfo *info, const LaneGroup &g, int style, int mode,
                        const int32_t *total, const DecodeRows &rows, DecodeWork &w, int32_t *best,
                        const DecodeTap *tap) {
  if (!lanes_decode_start(rev, g, style, total, rows.fwd, rows.back, w, tap)) return false;
  const int Wd = rev.L + 2;
  int longest = 0;
  for (int s = 0; s < g.count; s++) longest = std::max(longest, g.seq[s].n);
  for (int j = 0; j < longest; j++) {
    DecodeResidueRows x;
    x.P = rows.fwd + static_cast<int64_t>(j) * Wd;
    x.F = x.P + Wd;
    x.B = rows.back + static_cast<int64_t>(j) * Wd;
    x.Q = j + 1 < longest ? x.B + Wd : rows.back_initial;
    lanes_decode_residue(rev, info, g, style, mode, total, j, x, w, best, tap);
  }
  return true;
}

// ---- Traceback --------------------------------------------------------------------------------

// The trace code of a state of node k in residue j's masks for lane s, as the one-sequence
// alignment kernels write it (node 0: only I has one): the jump, else D, else I, else M.
static int32_t decode_trace_code(const DecodeWork &w, int L, int s, int j, int k, int32_t state) {
  if (k == 0 && state != TRACE_I) return 0;
  const unsigned bit = 1u << s;
  const uint16_t *row = &w.trace[static_cast<int64_t>(j) * (L + 2) * TRACE_SLOTS];
  if (state == TRACE_D && k == L && w.trace_end[j].v[s] != NO_LANDING) return w.trace_end[j].v[s];
  const uint16_t *m = state == TRACE_I ? row + 4 * (L + 2) + 2 * k : row + 4 * k + (state == TRACE_M ? 2 : 0);
  if (state == TRACE_M && (m[0] & m[1] & bit)) return TRACE_JUMP_IN;
  return (m[0] & bit) ? TRACE_D : (m[1] & bit) ? TRACE_I : TRACE_M;
}

int lanes_decode_traceback(const DecodeWork &w, int L, int s, int n, int32_t *path, int cap) {
  TraceWalk walk{path, 0, TRACE_D, L + 1};
  // A jump in to a node other than 1, or a code that is no state, leaves the lane to the
  // one-sequence traceback, which reports it.
  auto fault = [](TraceFault f, int32_t) { return f == TraceFault::begin_state; };
  for (int j = n - 1; j >= 0; j--) {
    if (walk.node < 0 || walk.len + L + 4 > cap) return -1;
    auto code = [&](int k, int32_t state) { return decode_trace_code(w, L, s, j, k, state); };
    if (!trace_row(walk, code, fault)) return -1;
  }
  if (walk.len + walk.node + 1 > cap) return -1;
  return trace_close(path, walk.len, trace_close_node(n, L, walk.node));
}

}  // namespace lanes
}  // namespace qor
