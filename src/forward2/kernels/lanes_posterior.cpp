// Posterior-decoded alignment runs (styles 4 and 5) in lanes: the forward and backward log-sum
// passes of sixteen sequences at once (lanes_sum.h), then each sequence's posteriors combined from
// its rows and its posterior-decoded alignment by the one-sequence code (combine_rows,
// posterior_decoded_path), so that every served sequence gets exactly forback2's posteriors in
// PD, alignment and cost.
//
// A group's forward rows are computed in lanes and each lane's rows taken out, as they come, into
// the engine's row store (dpspace) one sequence after the other, laid out as forback2 stores them;
// the backward pass steps all lanes together, each from its own last residue, without flow rows,
// and its rows are taken out likewise into a store of their own. Then, one sequence at a time,
// residue by residue from the last, the flow row is formed again from two backward rows and the
// rows are combined into PD as forback2 combines them; the posterior-decoded alignment follows.
//
// The lanes serve a sequence of letters inside the tables, without constraints or probability
// vectors, on one track, with at least one residue, when the AVX-512 implementation is active, the
// table holds a group's worth of such sequences and the sequence is no longer than forback2
// posterior-decodes without a warning. A sequence is left to forback2 as well when sixteen times
// its rows would not fit (below), when its posterior alignment could leave the 32-bit range or
// reach the DP infinity, and afterwards when one of its rows came near the limits of the driver's
// range guard or its path is not an ordinary one: everything where forback2 warns or stops is left
// to it, and every message comes in table order.
//
// Memory: a group's forward rows in the row store (16 (n+1)(L+2) cells, n the group's longest
// sequence, within maxmem) and its backward rows in a store of 16 n (L+2) cells for the run's
// longest served sequence, within maxposdecodemem less the posterior alignment's own store. Beyond
// those: two lane rows ((L+2) x 192 bytes each), the lane models ((L+2) x 256 bytes), two flow
// rows and the initial backward row ((L+2) x 84 bytes) and about 40 bytes per sequence of the
// table.
//
// Sections: the range guard | rows out of the lanes | serving | groups | runs
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fbmodel/fbmodel.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/lanes_run.h"
#include "forward2/kernels/lanes_sum.h"
#include "forward2/kernels/lanes_sum_simd.h"
#include "init/init.h"
#include "util/util.h"

namespace qor {

namespace {

// ---- The range guard --------------------------------------------------------------------------
//
// forback2 stops a log-sum pass when a row, measured, is so close to the 32-bit limits that the
// next row could leave them. A lane whose every row stays below those bounds can never be stopped
// there, and its rows are exact; a lane that comes near them is left to forback2.

struct Growth {
  int64_t hi = 0, lo = 0;  // how far one row can move the extremes up and down
};

void note_cost(int64_t v, int64_t *pos, int64_t *neg, int *inf) {
  if (v >= DP_INFINITY / 2 || v <= -DP_INFINITY / 2)
    *inf = 1;
  else if (v > *pos)
    *pos = v;
  else if (-v > *neg)
    *neg = -v;
}

// The driver's bound for an unconstrained sequence of one track: the largest finite cost
// magnitudes of both directions' tables plus the jump costs.
Growth row_growth() {
  const int L = FB->length;
  int64_t pos = 0, neg = 0;
  int inf = 0;
  for (int dir = 0; dir < 2; dir++) {
    const FBtrans *T = dir == 0 ? FB->trans : FB->rtrans;
    int32_t **mt = dir == 0 ? FB->mtables : FB->rmtables;
    int32_t **it = dir == 0 ? FB->itables : FB->ritables;
    for (int k = 0; k <= L + 1; k++) {
      const int32_t *e = &T[k].d2d;
      for (int x = k == 0 ? 6 : 0; x < 9; x++) note_cost(e[x], &pos, &neg, &inf);
      for (int c = 0; c < FB->num_letters; c++) {
        note_cost(mt[c][k], &pos, &neg, &inf);
        note_cost(it[c][k], &pos, &neg, &inf);
      }
    }
  }
  const int64_t jmax =
      std::abs(static_cast<int64_t>(jump_in_cost)) + std::abs(static_cast<int64_t>(jump_out_cost));
  pos += jmax;
  neg += jmax;
  Growth g;
  g.hi = 3 * (pos + (inf ? DP_INFINITY : 0));
  g.lo = static_cast<int64_t>(L + 3) * (3 * neg + 1386);
  return g;
}

// ---- Rows out of the lanes --------------------------------------------------------------------

#if QOR_LANES_X86
QOR_AVX512_WARNINGS_OFF
using lanes::W;

// r[i] = column i of the 16 x 16 matrix whose row i was r[i].
QOR_LANES_INLINE void transpose16(W r[16]) {
  W t[16], u[16], v[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 16; i += 4) {
    u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int h = 0; h < 16; h += 8)
    for (int i = 0; i < 4; i++) {
      v[h + i] = _mm512_shuffle_i32x4(u[h + i], u[h + 4 + i], 0x88);
      v[h + 4 + i] = _mm512_shuffle_i32x4(u[h + i], u[h + 4 + i], 0xdd);
    }
  for (int i = 0; i < 8; i++) {
    r[i] = _mm512_shuffle_i32x4(v[i], v[i + 8], 0x88);
    r[i + 8] = _mm512_shuffle_i32x4(v[i], v[i + 8], 0xdd);
  }
}

// The word indices that interleave sixteen D, M and I values into DPcells: output vector c, word
// p holds field (16c + p) % 3 of node (16c + p) / 3; from D (0..15) or M (16..31), I apart.
struct Interleave {
  alignas(64) int32_t dm[3][16], i[3][16];
  __mmask16 imask[3];
  Interleave() {
    for (int c = 0; c < 3; c++) {
      unsigned m = 0;
      for (int p = 0; p < 16; p++) {
        const int w = 16 * c + p, node = w / 3, field = w % 3;
        dm[c][p] = field == 1 ? 16 + node : node;
        i[c][p] = node;
        if (field == 2) m |= 1u << p;
      }
      imask[c] = static_cast<__mmask16>(m);
    }
  }
};
const Interleave interleave;

// Lane s of a lane row (nodes 0..L+1), for the lanes of `live`, written as the DPcell row dst[s];
// the row's largest and smallest values into hi[s], lo[s].
QOR_LANES void take_rows(const lanes::LaneCell *row, int L, unsigned live, DPcell *const *dst, int32_t *hi,
                         int32_t *lo) {
  using namespace lanes;
  W top = load(row[0].D), bottom = top;
  W dm[3], ix[3];
  for (int c = 0; c < 3; c++) dm[c] = load(interleave.dm[c]), ix[c] = load(interleave.i[c]);
  int k = 0;
  for (; k + 16 <= L + 2; k += 16) {
    W d[16], m[16], x[16];
    for (int i = 0; i < 16; i++) {
      d[i] = load(row[k + i].D), m[i] = load(row[k + i].M), x[i] = load(row[k + i].I);
      top = _mm512_max_epi32(top, _mm512_max_epi32(d[i], _mm512_max_epi32(m[i], x[i])));
      bottom = _mm512_min_epi32(bottom, _mm512_min_epi32(d[i], _mm512_min_epi32(m[i], x[i])));
    }
    transpose16(d), transpose16(m), transpose16(x);
    for (int s = 0; s < LANES; s++) {
      if (!((live >> s) & 1)) continue;
      int32_t *out = &dst[s][k].D;
      for (int c = 0; c < 3; c++) {
        const W v = _mm512_permutex2var_epi32(d[s], dm[c], m[s]);
        _mm512_storeu_si512(out + 16 * c, _mm512_mask_permutexvar_epi32(v, interleave.imask[c], ix[c], x[s]));
      }
    }
  }
  for (; k <= L + 1; k++) {
    const W d = load(row[k].D), m = load(row[k].M), x = load(row[k].I);
    top = _mm512_max_epi32(top, _mm512_max_epi32(d, _mm512_max_epi32(m, x)));
    bottom = _mm512_min_epi32(bottom, _mm512_min_epi32(d, _mm512_min_epi32(m, x)));
    for (int s = 0; s < LANES; s++)
      if ((live >> s) & 1) dst[s][k] = DPcell{row[k].D[s], row[k].M[s], row[k].I[s]};
  }
  store(hi, top);
  store(lo, bottom);
}

// The largest and smallest value of each lane in a lane row (nodes 0..L+1).
QOR_LANES void measure_row(const lanes::LaneCell *row, int L, int32_t *hi, int32_t *lo) {
  using namespace lanes;
  W top = load(row[0].D), bottom = top;
  for (int k = 0; k <= L + 1; k++) {
    const W d = load(row[k].D), m = load(row[k].M), x = load(row[k].I);
    top = _mm512_max_epi32(top, _mm512_max_epi32(d, _mm512_max_epi32(m, x)));
    bottom = _mm512_min_epi32(bottom, _mm512_min_epi32(d, _mm512_min_epi32(m, x)));
  }
  store(hi, top);
  store(lo, bottom);
}
QOR_AVX512_WARNINGS_ON
#else
void take_rows(const lanes::LaneCell *, int, unsigned, DPcell *const *, int32_t *, int32_t *) {}
void measure_row(const lanes::LaneCell *, int, int32_t *, int32_t *) {}
#endif

// ---- Serving ----------------------------------------------------------------------------------

int64_t row_store_bytes(int n, int L) {
  return lanes::LANES * static_cast<int64_t>(n + 1) * (L + 2) * static_cast<int64_t>(sizeof(DPcell));
}

// Whether the lanes may take seq (see the head of this file).
bool lane_sequence(const Sequence *seq, int L, int style) {
  const int n = seq->length;
  if (n < 1 || seq->constraints != nullptr || seq->tracks[0].probs != nullptr) return false;
  if (seq->tracks[0].letters == nullptr) return false;
  if (style == 6 || style == 100) {               // the posteriors along the alignment the sequence has
    if (seq->alignment == nullptr) return false;  // forback2 stops there
  } else if (n > posdecodeseqlen || PD == nullptr || n > PD->seqlength) {
    return false;  // forback2 warns
  }
  for (int j = 0; j < n; j++)
    if (seq->tracks[0].letters[j] >= FB->num_letters) return false;
  if (row_store_bytes(n, L) + 64 > dpmemalloc || row_store_bytes(n, L) > maxposdecodemem - pdmemalloc)
    return false;
  if (style == 6 || style == 100) return true;
  // The posterior alignment: its rows rise by at most 3 x 20000 a row from the larger of the
  // infinity and the initial row's deletions, fall by the negative jump costs, and its best path
  // costs at most 20000 per residue and per transition of a path through every node.
  const int64_t top = std::max<int64_t>(DP_INFINITY, static_cast<int64_t>(PD_MAX_COST) * (L + 1));
  int64_t fall = 0;
  if (style == 4) fall = -static_cast<int64_t>(std::min(jump_in_cost, 0)) - std::min(jump_out_cost, 0);
  if (top + 3 * static_cast<int64_t>(PD_MAX_COST) * n > INT32_MAX) return false;
  if (fall * n > static_cast<int64_t>(INT32_MAX)) return false;
  if (static_cast<int64_t>(PD_MAX_COST) * (2 * static_cast<int64_t>(n) + L + 4) >= DP_INFINITY) return false;
  return true;
}

// ---- Groups -----------------------------------------------------------------------------------

// The lane state of a run: models, lane rows, the stores of each lane's rows.
struct Workspace {
  lanes::LaneModel fwd, rev;
  std::vector<lanes::LaneCell> cells;      // two rows of the current pass
  std::vector<lanes::LaneCell> lane_back;  // styles 6 and 100: every backward step in lane form
  DPcell *back = nullptr;                  // each lane's backward rows (residues 0..n-1)
  std::vector<DPcell> back_initial;        // the initial backward row, alike in every lane
  std::vector<FBtrans> flow[2];            // the flow rows of the current and the previous residue
  Growth growth;
};

// The flow row of residue j from the backward rows of residues j (B) and j+1 (Q) over the
// reversed transitions, as the backward kernels write it beside B: the nine terms into each node.
void flow_row(int L, const DPcell *__restrict B, const DPcell *__restrict Q, FBtrans *__restrict F) {
  const FBtrans *T = FB->rtrans;
  constexpr int32_t X = DP_INFINITY;
  F[0] = FBtrans{X, X, X, X, X, X, Q[0].D + T[0].d2i, Q[0].M + T[0].m2i, Q[0].I + T[0].i2i};
  for (int r = 1; r <= L + 1; r++) {
    const FBtrans &t = T[r];
    F[r] = FBtrans{B[r - 1].D + t.d2d, B[r - 1].M + t.m2d, B[r - 1].I + t.i2d,
                   Q[r - 1].D + t.d2m, Q[r - 1].M + t.m2m, Q[r - 1].I + t.i2m,
                   Q[r].D + t.d2i,     Q[r].M + t.m2i,     Q[r].I + t.i2i};
  }
}

// The lane passes of one group: index[s] is the table index of lane s. Leaves each lane's forward
// rows at fwd[s] (the initial row, then residue j at j + 1) and backward rows at ws.back + at
// (residue j at j), fills ok[s] (no row came near the range guard's limits) and total[s] (the
// forward all-paths cost).
void lane_passes(SequenceTable *table, const int *index, int count, int style, Workspace &ws, DPcell **fwd,
                 DPcell **back, bool *ok, int32_t *total) {
  const int L = FB->length, W = L + 2;
  const int mode = style == 4 ? 0 : SW_mode;
  lanes::LaneGroup g;
  g.count = count;
  int longest = 0;
  alignas(64) int32_t hi[lanes::LANES], lo[lanes::LANES];
  DPcell *to[lanes::LANES] = {};
  int64_t fnext = 0, bnext = 0;
  for (int s = 0; s < count; s++) {
    const Sequence *seq = table->items[index[s]];
    g.letters[s] = seq->tracks[0].letters;
    g.length[s] = seq->length;
    longest = std::max(longest, seq->length);
    fwd[s] = dpspace + fnext;
    back[s] = ws.back + bnext;
    fnext += static_cast<int64_t>(seq->length + 1) * W;
    bnext += static_cast<int64_t>(seq->length) * W;
    ok[s] = true;
  }
  auto fits = [&ws](int32_t h, int32_t l) {
    return h + ws.growth.hi <= INT32_MAX && l - ws.growth.lo >= INT32_MIN;
  };

  // The forward pass: row j of lane s goes to fwd[s] + (j + 1) W.
  lanes::LaneCell *a = ws.cells.data(), *b = a + W;
  lanes::lanes_sum_init_row(ws.fwd, a);
  for (int s = 0; s < count; s++) to[s] = fwd[s];
  take_rows(a, L, (1u << count) - 1, to, hi, lo);
  for (int s = 0; s < count; s++) ok[s] = fits(hi[s], lo[s]);
  for (int j = 0; j < longest; j++) {
    lanes::lanes_sum_forward_row(ws.fwd, g, j, mode, a, b);
    unsigned live = 0;
    for (int s = 0; s < count; s++)
      if (j < g.length[s]) live |= 1u << s, to[s] += W;
    take_rows(b, L, live, to, hi, lo);
    for (int s = 0; s < count; s++) {
      if (j < g.length[s] && !fits(hi[s], lo[s])) ok[s] = false;
      if (j + 1 == g.length[s]) total[s] = b[L + 1].D[s];
    }
    std::swap(a, b);
  }

  // The backward pass: step t of lane s (its residue n-1-t) goes to back[s] + (n-1-t) W.
  lanes::lanes_sum_backward_init(ws.rev, a, nullptr);
  for (int s = 0; s < count; s++) {
    const int32_t *v = &ws.back_initial[0].D;
    int32_t h = v[0], l = v[0];
    for (int x = 0; x < 3 * W; x++) h = std::max(h, v[x]), l = std::min(l, v[x]);
    ok[s] = ok[s] && fits(h, l);
    to[s] = back[s] + static_cast<int64_t>(g.length[s]) * W;
  }
  for (int t = 0; t < longest; t++) {
    lanes::lanes_sum_backward_step(ws.rev, g, t, mode, a, b, nullptr);
    unsigned live = 0;
    for (int s = 0; s < count; s++)
      if (t < g.length[s]) live |= 1u << s, to[s] -= W;
    take_rows(b, L, live, to, hi, lo);
    for (int s = 0; s < count; s++)
      if (t < g.length[s] && !fits(hi[s], lo[s])) ok[s] = false;
    std::swap(a, b);
  }
}

// The posteriors of one lane's sequence combined from its rows into PD, residue by residue from
// the last, as forback2 combines them.
void combine_lane(const Sequence *seq, int style, const DPcell *fwd, const DPcell *back, Workspace &ws,
                  int32_t total) {
  const int L = FB->length, W = L + 2, n = seq->length;
  FBtrans *Wj = ws.flow[0].data(), *Wj1 = ws.flow[1].data();
  std::vector<DPcell> scratch(W);
  init_dprow(L, scratch.data(), FB->rtrans, Wj1);
  for (int j = n - 1; j >= 0; j--) {
    const DPcell *B = back + static_cast<int64_t>(j) * W;
    const DPcell *Q = j == n - 1 ? ws.back_initial.data() : B + W;
    if (style == 4) flow_row(L, B, Q, Wj);
    if (j > 0) {  // the rows of the next residue, while this one is combined
      const char *nb = reinterpret_cast<const char *>(B - W),
                 *nf = reinterpret_cast<const char *>(fwd + int64_t(j) * W);
      for (int64_t x = 0; x < static_cast<int64_t>(W * sizeof(DPcell)); x += 64) {
        __builtin_prefetch(nb + x);
        __builtin_prefetch(nf + x);
      }
    }
    const int c = seq->tracks[0].letters[j];
    combine_rows(L, j, c, fwd + static_cast<int64_t>(j + 1) * W, B, FB->rmtables[c], FB->ritables[c], Wj, Wj1,
                 nullptr, style, nullptr, total);
    std::swap(Wj, Wj1);
  }
  combine_rows(L, -1, -1, fwd, back, nullptr, nullptr, Wj1, Wj1, nullptr, style, nullptr, total);
}

// The posteriors along each sequence's alignment (styles 6 and 100) for one group, index[s] the
// table index of lane s: both passes in lanes with every row kept in lane form (forward rows in
// the row store, backward steps in ws.lane_back), then each lane's walk along its alignment reads
// the one state a residue has from them, as forback2 records it. The served ones are noted in run.
void path_group(SequenceTable *table, const int *index, int count, int style, Workspace &ws, LaneRun *run) {
  const int L = FB->length, W = L + 2;
  lanes::LaneGroup g;
  g.count = count;
  int longest = 0;
  for (int s = 0; s < count; s++) {
    const Sequence *seq = table->items[index[s]];
    g.letters[s] = seq->tracks[0].letters;
    g.length[s] = seq->length;
    longest = std::max(longest, seq->length);
  }
  bool ok[lanes::LANES];
  int32_t total[lanes::LANES] = {};
  alignas(64) int32_t hi[lanes::LANES], lo[lanes::LANES];
  auto check = [&](const lanes::LaneCell *row, int from_step) {  // lanes whose row this is
    measure_row(row, L, hi, lo);
    for (int s = 0; s < count; s++)
      if (from_step < g.length[s] && (hi[s] + ws.growth.hi > INT32_MAX || lo[s] - ws.growth.lo < INT32_MIN))
        ok[s] = false;
  };
  for (int s = 0; s < count; s++) ok[s] = true;

  lanes::LaneCell *F =
      reinterpret_cast<lanes::LaneCell *>((reinterpret_cast<uintptr_t>(dpspace) + 63) & ~uintptr_t(63));
  lanes::lanes_sum_init_row(ws.fwd, F);
  check(F, -1);
  for (int j = 0; j < longest; j++) {
    lanes::LaneCell *cur = F + static_cast<int64_t>(j + 1) * W;
    lanes::lanes_sum_forward_row(ws.fwd, g, j, SW_mode, cur - W, cur);
    check(cur, j);
    for (int s = 0; s < count; s++)
      if (j + 1 == g.length[s]) total[s] = cur[L + 1].D[s];
  }
  lanes::LaneCell *B = ws.lane_back.data(), *initial = ws.cells.data();
  lanes::lanes_sum_backward_init(ws.rev, initial, nullptr);
  check(initial, -1);
  for (int t = 0; t < longest; t++) {
    lanes::LaneCell *cur = B + static_cast<int64_t>(t) * W;
    lanes::lanes_sum_backward_step(ws.rev, g, t, SW_mode, t == 0 ? initial : cur - W, cur, nullptr);
    check(cur, t);
  }

  for (int s = 0; s < count; s++) {
    if (!ok[s]) continue;
    const int i = index[s];
    Sequence *seq = table->items[i];
    const int n = seq->length;
    free(seq->path);
    seq->path = static_cast<PathRecord *>(mem_alloc((n + 4) * static_cast<int>(sizeof(PathRecord))));
    backstep_alignment(seq, L, style, nullptr);
    for (int j = n - 1; j >= 0; j--) {
      const lanes::LaneCell *f = F + static_cast<int64_t>(j + 1) * W,
                            *b = B + static_cast<int64_t>(n - 1 - j) * W;
      const int c = seq->tracks[0].letters[j];
      int match = 0;
      const int k = backstep_alignment(nullptr, L, 0, &match);
      const bool placed = path_state_placed(L, k, match);
      int64_t sum = 0;
      if (placed && match)
        sum = int64_t(b[L + 1 - k].M[s]) + f[k].M[s] - FB->rmtables[c][L + 1 - k];
      else if (placed)
        sum = int64_t(b[L - k].I[s]) + f[k].I[s] - FB->ritables[c][L - k];
      path_record(k, match, placed, sum, total[s], &seq->path[j]);
    }
    run->path_cost[i] = total[s];
    run->served[i] = 1;
  }
}

}  // namespace

// ---- Runs -------------------------------------------------------------------------------------

LaneRun *lanes_posterior_table(SequenceTable *table) {
  const int style = DP_style;
  if (dprow_active_path() < DPROW_AVX512 || !lanes::lanes_supported()) return nullptr;
  const bool paths = style == 6 || style == 100;
  if (FB->is_seqmodel || numtracks != 1 || Traceback == 0) return nullptr;
  if (!paths && ((style != 4 && style != 5) || PD == nullptr || posspace == nullptr)) return nullptr;
  if (FB->rtrans == nullptr || FB->rmtables == nullptr || dpspace == nullptr) return nullptr;
  const int L = FB->length, W = L + 2;
  for (const FBtrans *T : {FB->trans, FB->rtrans}) {
    int64_t d = 0;  // the initial rows must be within the DP range (forback2 reports them otherwise)
    for (int k = 1; k <= L + 1; k++) {
      d += T[k].d2d;
      if (d > DP_SAFE_MAX || d < -DP_SAFE_MAX) return nullptr;
    }
  }
  Workspace ws;
  if (!lanes::prepare_lane_model(FB, 0, &ws.fwd) || !lanes::prepare_lane_model(FB, 1, &ws.rev))
    return nullptr;

  std::vector<int> work;
  int longest = 0;
  for (int i = 0; i < table->count; i++) {
    const Sequence *seq = table->items[i];
    if (seq == nullptr || !lane_sequence(seq, L, style)) continue;
    work.push_back(i);
    longest = std::max(longest, seq->length);
  }
  if (static_cast<int>(work.size()) < lanes::LANES) return nullptr;
  // Work in order of length (the table order breaks ties), so that a group's lanes end together.
  std::stable_sort(work.begin(), work.end(),
                   [table](int x, int y) { return table->items[x]->length < table->items[y]->length; });

  ws.growth = row_growth();
  ws.cells.resize(2 * static_cast<size_t>(W));
  ws.back_initial.resize(W);
  ws.flow[0].resize(W);
  ws.flow[1].resize(W);
  init_dprow(L, ws.back_initial.data(), FB->rtrans, ws.flow[0].data());
  std::vector<DPcell> back_store;
  if (paths)
    ws.lane_back.resize(static_cast<size_t>(longest) * W);
  else
    back_store.resize(static_cast<size_t>(lanes::LANES) * longest * W);
  ws.back = back_store.data();

  LaneRun *run = new LaneRun;
  run->posterior = 1;
  run->served.assign(table->count, 0);
  run->dp_cost.assign(table->count, 0);
  run->path_cost.assign(table->count, 0);
  for (size_t first = 0; first < work.size(); first += lanes::LANES) {
    const int count = static_cast<int>(std::min<size_t>(lanes::LANES, work.size() - first));
    if (paths) {
      path_group(table, &work[first], count, style, ws, run);
      continue;
    }
    bool ok[lanes::LANES];
    int32_t total[lanes::LANES] = {};
    DPcell *fwd[lanes::LANES], *back[lanes::LANES];
    lane_passes(table, &work[first], count, style, ws, fwd, back, ok, total);
    for (int s = 0; s < count; s++) {
      if (!ok[s]) continue;
      const int i = work[first + s];
      Sequence *seq = table->items[i];
      combine_lane(seq, style, fwd[s], back[s], ws, total[s]);
      const int len = posterior_decoded_path(seq, style);
      if (len < 0 || !lane_ordinary_path(alignspace, len, seq->length, L)) continue;
      const int32_t path_cost = static_cast<int32_t>(encode_alignment(alignspace, seq, L, nullptr));
      run->dp_cost[i] = total[s];
      run->path_cost[i] = Traceback == 3 ? total[s] : path_cost;
      run->served[i] = 1;
    }
  }
  return run;
}

}  // namespace qor
