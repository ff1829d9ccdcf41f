// The posterior styles in lanes: posterior-decoded alignments (styles 4 and 5) and the posteriors
// along each sequence's alignment (styles 6 and 100), sixteen sequences at once through the
// forward and backward log-sum passes (lanes_sum.h), each lane exactly forback2's result.
//
// Styles 4 and 5: both passes run at once, a forward row and a backward row in turn, and keep
// their rows in lane form as the group's plan says (posterior_row_plan, lanes_run.h): where they
// fit, every row (a lane whose sequence has ended holds the initial backward row, so that each
// lane's last residue sees it); otherwise some forward rows (the others are made in turn, for the
// totals, and remade two at a time by the sweep), the backward rows of the first segment and a
// checkpoint at the start of every later one, whose rows the sweep remakes from it when it reaches
// it. One sweep over the residues (lanes_decode.h) combines each residue's posteriors
// from those rows and takes the alignment DP's row over them at once; each lane's traceback gives
// its path list, encoded as forback2 encodes it. No row leaves the lanes and no posterior table is
// written (PD is not touched).
//
// Styles 6 and 100: a residue's posterior needs the two entries of the one state its alignment
// gives it. Each lane's alignment is walked first and laid out by row (the letters, and where the
// state's entry lies in a forward and a backward row); both passes then run over two rows each and
// take those entries, one gather a row, as the rows are made.
//
// Constrained residues: the passes and the sweep adjust their emission costs in the lanes that
// carry them (lanes_constraint.h), the path posteriors take out the adjusted cost, and the range
// guard and the bounds of the posteriors' sums widen for such a lane as forback2's guard does.
//
// The lanes serve a sequence of letters inside the tables, without probability vectors, with
// constraint costs (if any) within the DP range, on one track, with at least one residue, when the
// AVX-512 implementation is active, the table holds a group's worth of such sequences and the
// sequence is no longer than forback2 posterior-decodes without a warning. A sequence is left to
// forback2 as well when not even its segments fit (below), when its posterior alignment could
// leave the 32-bit range, and afterwards when one of its rows came near the limits of the driver's
// range guard, a posterior's sum could leave the 32-bit range, its alignment costs the DP infinity
// or its path is not an ordinary one: everything where forback2 warns or stops is left to it, and
// every message comes in table order.
//
// Memory, styles 4 and 5: the sweep's traces (12 n (L+2) bytes and 64 n, n the run's longest
// served sequence) within maxposdecodemem less the engine's own posterior store; the lane rows
// (16 (L+2) cells of 12 bytes each) in the row store (within maxmem) and in a lane store, held in
// whole 2 MB pages within what maxposdecodemem leaves beside those traces (the system is asked to
// back both by huge pages). Every row of a group (2n rows) where they fit; else the rows of one
// segment and some forward rows, or k + ceil(n / k) - 1 rows for segments of k residues
// (posterior_row_plan, lanes_run.h), and the sequence is left to forback2 when none fits (about
// 2 sqrt(n) rows). The engine's posterior tables (PD), which only forback2 uses, give up their
// room while the lanes run when the lanes' stores need it, and are made again afterwards. Styles 6
// and 100 keep no rows, but take only sequences whose rows would fit as above. Beyond those a run
// holds a constant: the lane models ((L+2) x 256 bytes each), five lane rows ((L+2) x 192 bytes
// each: four made in turn, the initial forward row) and the initial backward row, about 40 bytes
// per sequence of the table and, for styles 6 and 100, 25 bytes per lane and residue of a group's
// longest sequence.
//
// Sections: the range guard | lane rows | serving | groups | runs
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fbmodel/fbmodel.h"
#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/lanes_decode.h"
#include "forward2/lanes_run.h"
#include "forward2/range_guard.h"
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
  // No value of a row the passes make exceeds this: every D, M and I they make is a log-sum of
  // candidates one of which is capped at the infinity (no larger than that candidate, the
  // corrections being at least 0), plus for M and I at most the largest emission cost. (A
  // constrained residue's costs could go beyond it: a lane whose sequence has constraints has no
  // cap, INT64_MAX.)
  int64_t top = 0;
};

// The tables' cost range as the driver's range guard takes it (one track, both directions), and
// the largest emission cost.
struct TableRange {
  CostRange range;
  int64_t emit = 0;
};

TableRange table_range(const DPEngine &engine) {
  const FBmodel *fb = engine.FB;
  int64_t emit = 0;
  for (int dir = 0; dir < 2; dir++) {
    int32_t **mt = dir == 0 ? fb->mtables : fb->rmtables;
    int32_t **it = dir == 0 ? fb->itables : fb->ritables;
    for (int k = 0; k <= fb->length + 1; k++)
      for (int c = 0; c < fb->num_letters; c++)
        emit = std::max({emit, static_cast<int64_t>(mt[c][k]), static_cast<int64_t>(it[c][k])});
  }
  return TableRange{engine_cost_range(engine), emit};
}

// The driver's bound for a sequence of one track: the table range, widened by the constraint
// costs of a sequence with constraints (cmax: constraint_cost_max) as the driver widens it; the
// cap on its rows' values only for a sequence without constraints.
Growth lane_growth(const DPEngine &engine, const TableRange &r, const Sequence *seq, int64_t cmax) {
  const RowGrowth grow =
      row_growth(r.range, engine.jump_in_cost, engine.jump_out_cost, seq, cmax, engine.FB->length, true);
  Growth g;
  g.hi = grow.hi;
  g.lo = grow.lo;
  g.top = seq->constraints != nullptr ? INT64_MAX : DP_INFINITY + r.emit;
  return g;
}

// ---- Lane rows --------------------------------------------------------------------------------

#if QOR_LANES_X86
QOR_AVX512_WARNINGS_OFF
using lanes::W;

// The largest and smallest value of each lane in a lane row (nodes 0..L+1).
QOR_LANES void measure_row(const lanes::LaneCell *row, int L, int32_t *hi, int32_t *lo) {
  using namespace lanes;
  W top = lanes::VT::load(row[0].D), bottom = top;
  for (int k = 0; k <= L + 1; k++) {
    const W d = lanes::VT::load(row[k].D), m = lanes::VT::load(row[k].M), x = lanes::VT::load(row[k].I);
    top = _mm512_max_epi32(top, _mm512_max_epi32(d, _mm512_max_epi32(m, x)));
    bottom = _mm512_min_epi32(bottom, _mm512_min_epi32(d, _mm512_min_epi32(m, x)));
  }
  lanes::VT::store(hi, top);
  lanes::VT::store(lo, bottom);
}

// The lanes of `lanes` in row take the values of the row `from` (nodes 0..L+1).
QOR_LANES void copy_lanes(const lanes::LaneCell *from, int L, unsigned lanes, lanes::LaneCell *row) {
  using namespace lanes;
  const __mmask16 m = static_cast<__mmask16>(lanes);
  for (int k = 0; k <= L + 1; k++) {
    _mm512_mask_store_epi32(row[k].D, m, lanes::VT::load(from[k].D));
    _mm512_mask_store_epi32(row[k].M, m, lanes::VT::load(from[k].M));
    _mm512_mask_store_epi32(row[k].I, m, lanes::VT::load(from[k].I));
  }
}

// to[s] = the value at[s] of row (its values read as one array, LaneCell by LaneCell) for the
// lanes of `lanes`, 0 for the others.
QOR_LANES void take_entries(const lanes::LaneCell *row, const int32_t *at, unsigned lanes, int32_t *to) {
  const W v = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), static_cast<__mmask16>(lanes),
                                          _mm512_loadu_si512(at), row, 4);
  _mm512_storeu_si512(to, v);
}

// to[s] = from[s] for the lanes of `lanes`.
QOR_LANES void take_lanes(const int32_t *from, unsigned lanes, int32_t *to) {
  _mm512_mask_storeu_epi32(to, static_cast<__mmask16>(lanes), lanes::VT::load(from));
}
QOR_AVX512_WARNINGS_ON
#else
void measure_row(const lanes::LaneCell *, int, int32_t *, int32_t *) {}
void copy_lanes(const lanes::LaneCell *, int, unsigned, lanes::LaneCell *) {}
void take_entries(const lanes::LaneCell *, const int32_t *, unsigned, int32_t *) {}
void take_lanes(const int32_t *, unsigned, int32_t *) {}
#endif

// The range guard over the rows of one pass, lane by lane: bounds on the values of each lane's
// last row carried from row to row as the driver carries them (the upper one never above
// Growth::top), a row measured only when some live lane's bounds come near the limits. Whether a
// row must be measured is known before it is made, so the pass measures it as it makes it. ok[s]
// turns false when a row of lane s is too close to the limits: every row near them is measured,
// its bounds being at least its values.
struct LaneGuard {
  int64_t hi[lanes::LANES], lo[lanes::LANES];

  // The initial row of every lane, measured (h, l); grow[s]: lane s's bound on one row.
  void start(const int32_t *h, const int32_t *l, const LaneGroup &g, const Growth *grow, bool *ok) {
    for (int s = 0; s < g.count; s++) {
      hi[s] = h[s], lo[s] = l[s];
      if (hi[s] + grow[s].hi > INT32_MAX || lo[s] - grow[s].lo < INT32_MIN) ok[s] = false;
    }
  }
  // The bounds of each live lane carried on to its row of residue j; true when the row must be
  // measured (some live lane's bounds near the limits).
  bool advance(int j, const LaneGroup &g, const Growth *grow) {
    bool near = false;
    for (int s = 0; s < g.count; s++) {
      if (j >= g.seq[s].n) continue;
      hi[s] = std::min(hi[s] + grow[s].hi, grow[s].top), lo[s] -= grow[s].lo;
      near = near || hi[s] + grow[s].hi > INT32_MAX || lo[s] - grow[s].lo < INT32_MIN;
    }
    return near;
  }
  // The row of residue j measured (h, l): each live lane's bounds become its values.
  void measured(const int32_t *h, const int32_t *l, int j, const LaneGroup &g, const Growth *grow,
                bool *ok) {
    for (int s = 0; s < g.count; s++) {
      if (j >= g.seq[s].n) continue;
      hi[s] = h[s], lo[s] = l[s];
      if (hi[s] + grow[s].hi > INT32_MAX || lo[s] - grow[s].lo < INT32_MIN) ok[s] = false;
    }
  }
};

// ---- Serving ----------------------------------------------------------------------------------

// How a group keeps its rows: see posterior_row_plan (lanes_run.h).
using RowPlan = PosteriorRowPlan;

int64_t lane_row_bytes(int L) {
  return static_cast<int64_t>(L + 2) * static_cast<int64_t>(sizeof(lanes::LaneCell));
}

// Lane rows the row store holds.
int64_t row_store_slots(const DPEngine &engine, int L) {
  return std::max<int64_t>(0, (static_cast<int64_t>(engine.dpmemalloc) - 64) / lane_row_bytes(L));
}

// A segment's backward rows are remade right before the sweep reads them: kept within this many
// bytes they are still in the processor's cache when it does.
constexpr int64_t kSegmentCacheBytes = int64_t(1) << 20;

// The segment size for n residues in `slots` rows: the largest one that fits at most `most`
// residues, else the smallest one above it that fits; 0 when none does. (k + ceil(n / k) - 1 falls
// as k grows up to about sqrt(n), then rises.)
int64_t segment_within(int64_t n, int64_t most, int64_t slots) {
  auto fits = [&](int64_t k) { return k + (n + k - 1) / k - 1 <= slots; };
  most = std::min(most, n);
  for (int64_t k = most; k >= 1; k--) {
    if (fits(k)) return k;
    if (k * k < n) break;  // only grows from here down
  }
  for (int64_t k = std::max<int64_t>(most, 0) + 1; k <= n && (k - 1) * (k - 1) <= n; k++)
    if (fits(k)) return k;
  return 0;
}

// The plan of a group whose longest sequence has n residues (see posterior_row_plan), the room
// for the lane store within the posterior store's bound, beside the engine's own posterior store
// and, for styles 4 and 5, the sweep's traces, sized for the longer of n and `traced` (the run's
// longest sequence: the sweep's store is made once for it).
bool plan_rows(const DPEngine &engine, int n, int L, int style, RowPlan *plan, int traced = 0) {
  int64_t room = static_cast<int64_t>(maxposdecodemem) - engine.pdmemalloc;
  if (!dp_style_path_posterior(style)) room -= lanes::decode_work_bytes(std::max(n, traced), L);
  return posterior_row_plan(n, lane_row_bytes(L), row_store_slots(engine, L), room, plan);
}

}  // namespace

bool posterior_row_plan(int64_t n, int64_t row_bytes, int64_t store, int64_t room, PosteriorRowPlan *plan) {
  *plan = PosteriorRowPlan{};
  if (room < 0 || n < 1) return false;
  const int64_t page = int64_t(1) << 21;
  const int64_t pool = store + room / page * page / row_bytes;
  int64_t k = 0;
  if (n <= pool) {
    k = n;
    plan->kept = std::min(n, pool - n);
  } else {
    k = segment_within(n, std::max<int64_t>(1, kSegmentCacheBytes / row_bytes), store);
    if (k == 0) k = segment_within(n, pool, pool);
    if (k == 0) return false;
  }
  plan->segment = k, plan->segments = (n + k - 1) / k;
  plan->lane_rows = std::max<int64_t>(0, k + plan->segments - 1 + plan->kept - store);
  return true;
}

namespace {

// Whether the lanes may take seq (see the head of this file).
bool lane_sequence(const DPEngine &engine, const Sequence *seq, int L, int style) {
  const int n = seq->length;
  if (n < 1 || seq->tracks[0].probs != nullptr) return false;
  if (constraint_cost_max(seq) > DP_INFINITY) return false;  // forback2 stops there
  if (seq->tracks[0].letters == nullptr) return false;
  if (dp_style_path_posterior(style)) {             // the posteriors along the alignment the sequence has
    if (seq->alignment == nullptr) return false;  // forback2 stops there
  } else if (n > engine.posdecodeseqlen || engine.PD == nullptr || n > engine.PD->seqlength) {
    return false;  // forback2 warns
  }
  const int letters = engine.FB->num_letters;
  for (int j = 0; j < n; j++)
    if (seq->tracks[0].letters[j] >= letters) return false;
  RowPlan plan;
  if (!plan_rows(engine, n, L, style, &plan)) return false;
  if (dp_style_path_posterior(style)) return true;
  // The posterior alignment within the 32-bit range: its rows rise by at most 3 x 20000 a row from
  // the larger of the infinity and the initial row's deletions, and fall by the negative jump costs.
  // (A lane whose alignment costs the infinity or more is left to forback2 after the sweep.)
  const int64_t top = std::max<int64_t>(DP_INFINITY, static_cast<int64_t>(PD_MAX_COST) * (L + 1));
  int64_t fall = 0;
  if (style == DP_STYLE_DECODE) fall = -static_cast<int64_t>(std::min(engine.jump_in_cost, 0)) - std::min(engine.jump_out_cost, 0);
  if (top + 3 * static_cast<int64_t>(PD_MAX_COST) * n > INT32_MAX) return false;
  if (fall * n > static_cast<int64_t>(INT32_MAX)) return false;
  return true;
}

// ---- Groups -----------------------------------------------------------------------------------

// A run's backward rows: 2 MB aligned and advised as huge pages before their first use, not
// cleared (each row is written by the pass before anything reads it).
struct BackRows {
  lanes::LaneCell *cells = nullptr;
  BackRows() = default;
  BackRows(const BackRows &) = delete;
  BackRows &operator=(const BackRows &) = delete;
  ~BackRows() { free(cells); }
  void allocate(size_t count) {
    if (count == 0) return;
    const size_t page = size_t(1) << 21;
    const size_t bytes = (count * sizeof(lanes::LaneCell) + page - 1) & ~(page - 1);
    cells = static_cast<lanes::LaneCell *>(aligned_alloc(page, bytes));
    if (cells == nullptr) error("out of memory allocating %lld bytes", static_cast<long long>(bytes));
    advise_huge_pages(cells, bytes);
  }
};

// The path states of a group laid out by row for the passes of styles 6 and 100: residue j of lane
// s at [j * LANES + s] (j up to the group's longest sequence), and per row j the lanes that have a
// placed state at j, whose last residue j is, and that have no residue j.
struct PathRows {
  std::vector<int32_t> letter;           // its letter index (0 where the lane has no residue j)
  std::vector<int32_t> step;             // the alignment's node
  std::vector<uint8_t> match;            // and match flag
  std::vector<int32_t> fwd_at, back_at;  // where the state's entry lies in a forward and a backward row
  std::vector<int32_t> fwd, back;        // the entries taken from the passes
  std::vector<uint16_t> placed, ending, ended;
};

// The bytes of the engine's posterior tables.
int64_t posterior_table_bytes(const PDmodel *pd) {
  if (pd == nullptr || pd->mposterior == nullptr || pd->seqlength < 0) return 0;
  const int64_t cells = pd->modlength + 2, n = pd->seqlength;
  return 2 * n * cells * static_cast<int64_t>(sizeof(int32_t)) +
         (pd->ptrans != nullptr ? (n + 2) * cells * static_cast<int64_t>(sizeof(FBtrans)) : 0);
}

// The engine's posterior tables (PD), which only forback2 uses, lend the lanes' stores the room
// they need within maxposdecodemem: rows of them are released while the lanes run, the transition
// rows from the last one down and then the residue rows, until `bytes` are free (every row when
// that takes nearly all of them), and made again as the engine's set-up makes them (every entry
// 20000) when the run ends. The released memory is handed back to the system at once.
struct TablesOnLoan {
  PDmodel *pd = nullptr;
  int L = 0, n = 0, no_trans = 0;
  bool all = false;                   // every row released (clear_PDmodel)
  int trans_from = 0, post_from = 0;  // else transition rows trans_from..n, residue rows post_from..n-1
  int64_t freed = 0;                  // bytes of the rows released
  TablesOnLoan() = default;
  TablesOnLoan(const TablesOnLoan &) = delete;
  TablesOnLoan &operator=(const TablesOnLoan &) = delete;
  void take(PDmodel *tables, int64_t bytes) {
    pd = tables, L = tables->modlength, n = tables->seqlength, no_trans = tables->ptrans == nullptr;
    trans_from = n + 1, post_from = n;
    const int64_t cells = L + 2, trans_row = cells * static_cast<int64_t>(sizeof(FBtrans));
    const int64_t post_rows = 2 * cells * static_cast<int64_t>(sizeof(int32_t));
    // Beyond the rows themselves: the pages at the ends of the freed stretch, the blocks' headers.
    bytes += (int64_t(1) << 16) + bytes / 64;
    if (bytes >= posterior_table_bytes(tables) * 7 / 8) {
      all = true;
      freed = posterior_table_bytes(tables);
      clear_PDmodel(pd);
    } else {
      for (; !no_trans && freed < bytes && trans_from > -1; freed += trans_row) {
        trans_from--;
        free(pd->ptrans[trans_from]);
        pd->ptrans[trans_from] = nullptr;
      }
      for (; freed < bytes && post_from > 0; freed += post_rows) {
        post_from--;
        free(pd->mposterior[post_from]);
        free(pd->iposterior[post_from]);
        pd->mposterior[post_from] = pd->iposterior[post_from] = nullptr;
      }
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
  }
  ~TablesOnLoan() {
    if (pd == nullptr) return;
    if (all) {
      zero_PDmodel(pd, L, n, no_trans);
      return;
    }
    const int cells = L + 2;
    const FBtrans none{PD_MAX_COST, PD_MAX_COST, PD_MAX_COST, PD_MAX_COST, PD_MAX_COST,
                       PD_MAX_COST, PD_MAX_COST, PD_MAX_COST, PD_MAX_COST};
    for (int j = trans_from; j <= n; j++) {
      pd->ptrans[j] = static_cast<FBtrans *>(mem_alloc(cells * static_cast<int>(sizeof(FBtrans))));
      std::fill(pd->ptrans[j], pd->ptrans[j] + cells, none);
    }
    for (int j = post_from; j < n; j++) {
      pd->mposterior[j] = static_cast<int32_t *>(mem_alloc(cells * static_cast<int>(sizeof(int32_t))));
      pd->iposterior[j] = static_cast<int32_t *>(mem_alloc(cells * static_cast<int>(sizeof(int32_t))));
      std::fill(pd->mposterior[j], pd->mposterior[j] + cells, PD_MAX_COST);
      std::fill(pd->iposterior[j], pd->iposterior[j] + cells, PD_MAX_COST);
    }
  }
};

// The lane state of a run: models, the initial rows, every backward row of a group in lane form,
// the decoding sweep's store.
struct Workspace {
  LaneTables fwd_tables, rev_tables;
  LaneModel fwd, rev;
  std::vector<lanes::LaneCell> initial;  // the initial backward row
  BackRows lane_back;                    // styles 4 and 5: the rows of the pool beyond the row store
  std::vector<lanes::LaneCell> roll;     // four rows made in turn (styles 6 and 100: the first two)
  std::vector<lanes::LaneCell> start;    // the initial forward row
  PathRows paths;                        // styles 6 and 100
  // Each lane's largest and smallest value of the initial forward and backward rows.
  alignas(64) int32_t start_hi[lanes::LANES], start_lo[lanes::LANES];
  alignas(64) int32_t initial_hi[lanes::LANES], initial_lo[lanes::LANES];
  lanes::DecodeWork decode;
  TableRange range;
  int64_t cost_max = 0;  // the largest magnitude of a reversed table cost, at least DP_INFINITY
  int traced = 0;        // styles 4 and 5: the sweep's store is sized for sequences this long
};

// What bounds the values of one lane: its range guard's growth per row, and the largest magnitude
// of a table term in its posteriors' sums (the emission costs of a constrained residue widened by
// its constraint costs and the log-sum's correction).
struct LaneBounds {
  Growth grow[lanes::LANES];
  int64_t cost[lanes::LANES];
};

// The largest magnitude of the reversed transitions and emission costs, and of the DP infinity
// that stands in for a missing flow term: the bound of one table term in a posterior's sum.
int64_t reversed_cost_max(const DPEngine &engine) {
  int64_t m = DP_INFINITY;
  auto note = [&m](int64_t v) { m = std::max(m, v < 0 ? -v : v); };
  for (int k = 0; k <= engine.FB->length + 1; k++) {
    const int32_t *e = &engine.FB->rtrans[k].d2d;
    for (int x = 0; x < 9; x++) note(e[x]);
    for (int c = 0; c < engine.FB->num_letters; c++) note(engine.FB->rmtables[c][k]), note(engine.FB->ritables[c][k]);
  }
  return m;
}

// The group of index[0..count-1] (table indices) as lanes, and each lane's bounds.
int group_of(const DPEngine &engine, SequenceTable *table, const int *index, int count, const Workspace &ws, LaneGroup *g,
             LaneBounds *b) {
  g->count = count;
  int longest = 0;
  for (int s = 0; s < count; s++) {
    const Sequence *seq = table->items[index[s]];
    g->seq[s].letters = seq->tracks[0].letters;
    g->seq[s].n = seq->length;
    g->seq[s].constraints = seq->constraints;
    longest = std::max(longest, seq->length);
    const int64_t cmax = constraint_cost_max(seq);
    b->grow[s] = lane_growth(engine, ws.range, seq, cmax);
    b->cost[s] = ws.cost_max + (seq->constraints != nullptr ? cmax + 693 : 0);
  }
  return longest;
}

// The forward row store of the lanes: the row store itself, aligned for the vectors.
lanes::LaneCell *forward_rows(const DPEngine &engine) {
  return reinterpret_cast<lanes::LaneCell *>((reinterpret_cast<uintptr_t>(engine.dpspace) + 63) & ~uintptr_t(63));
}

// The backward row of residue j of group g from the row of residue j+1 (next), the lanes whose
// sequence ends before residue j given the initial backward row; measured when hi is given.
void backward_row(const Workspace &ws, const LaneGroup &g, int j, int mode, const lanes::LaneCell *next,
                  lanes::LaneCell *cur, int32_t *hi, int32_t *lo) {
  lanes::lanes_sum_backward_residue(ws.rev, g, j, mode, next, cur, hi, lo);
  unsigned ended = 0;
  for (int s = 0; s < g.count; s++)
    if (j >= g.seq[s].n) ended |= 1u << s;
  if (ended != 0) copy_lanes(ws.initial.data(), ws.rev.L, ended, cur);
}

// A row of residue j (-1: an initial row) measured (hi, lo): the range guard's test for the lanes
// whose row it is (ok[s] false near the limits), and how far each one's entries reach (r).
void note_row(const int32_t *hi, const int32_t *lo, int j, const LaneGroup &g, const LaneBounds &bounds, bool *ok,
              int64_t *r) {
  for (int s = 0; s < g.count; s++) {
    if (j >= g.seq[s].n) continue;
    const Growth &grow = bounds.grow[s];
    if (hi[s] + grow.hi > INT32_MAX || lo[s] - grow.lo < INT32_MIN) ok[s] = false;
    r[s] = std::max({r[s], static_cast<int64_t>(hi[s]), -static_cast<int64_t>(lo[s])});
  }
}

// Every posterior is a sum of a forward entry, a backward entry, a table term and the total: in
// the 32-bit range, the lanes' sums are those of the one-sequence code. ok[s] false where lane s's
// could leave it.
void posterior_sums_in_range(const LaneGroup &g, const LaneBounds &bounds, const int32_t *total,
                             const int64_t *reach, bool *ok) {
  for (int s = 0; s < g.count; s++)
    if (reach[s] + bounds.cost[s] + std::abs(static_cast<int64_t>(total[s])) > INT32_MAX) ok[s] = false;
}

// Styles 4 and 5 of group g by its plan (RowPlan): both log-sum passes at once, a forward row and
// a backward row in turn (two chains that do not wait for each other), then the sweep with the
// forward rows that were not kept remade two at a time and each later segment's backward rows
// remade from its checkpoint. ok[s]: no row of lane s came near the range guard's limits and its
// posteriors' sums stay in the 32-bit range; total[s]: its forward all-paths cost; best[s]: its
// alignment cost.
void passes_and_sweep(DPEngine &engine, const LaneGroup &g, const LaneBounds &bounds, int longest, int style,
                      const RowPlan &plan, Workspace &ws, bool *ok, int32_t *total, int32_t *best) {
  const int L = engine.FB->length, W = L + 2, k = static_cast<int>(plan.segment), kept = static_cast<int>(plan.kept);
  const int pass_mode = style == DP_STYLE_DECODE ? 0 : engine.SW_mode;
  const int64_t store = row_store_slots(engine, L);
  lanes::LaneCell *rows = forward_rows(engine), *extra = ws.lane_back.cells;
  auto slot = [&](int64_t i) { return i < store ? rows + i * W : extra + (i - store) * W; };
  // The backward row of residue j of the segment being swept (from a) at slot j - a; the checkpoint
  // of residue i k (i = 1 .. segments - 1) at slot k + i - 1; the kept forward row of residue j
  // after them. The rows made in turn: the forward ones in roll's first two, the backward ones in
  // its last two.
  auto checkpoint = [&](int j) { return slot(k + j / k - 1); };
  auto forward_at = [&](int j) {
    return j < kept ? slot(k + plan.segments - 1 + j) : ws.roll.data() + (j & 1) * W;
  };
  const lanes::LaneCell *initial = ws.initial.data();
  alignas(64) int32_t hi[lanes::LANES], lo[lanes::LANES];
  int64_t freach[lanes::LANES] = {}, breach[lanes::LANES] = {};
  int64_t reach[lanes::LANES];
  for (int s = 0; s < g.count; s++) ok[s] = true, total[s] = 0;

  note_row(ws.start_hi, ws.start_lo, -1, g, bounds, ok, freach);
  note_row(ws.initial_hi, ws.initial_lo, -1, g, bounds, ok, breach);
  const lanes::LaneCell *prev = ws.start.data(), *next = initial;
  for (int t = 0; t < longest; t++) {
    lanes::LaneCell *F = forward_at(t);
    lanes::lanes_sum_forward_row(ws.fwd, g, t, pass_mode, prev, F, hi, lo);
    note_row(hi, lo, t, g, bounds, ok, freach);
    for (int s = 0; s < g.count; s++)
      if (t + 1 == g.seq[s].n) total[s] = F[L + 1].D[s];
    prev = F;
    const int j = longest - 1 - t;
    lanes::LaneCell *B = j < k ? slot(j) : j % k == 0 ? checkpoint(j) : ws.roll.data() + (2 + (j & 1)) * W;
    backward_row(ws, g, j, pass_mode, next, B, hi, lo);
    note_row(hi, lo, j, g, bounds, ok, breach);
    next = B;
  }
  for (int s = 0; s < g.count; s++) reach[s] = freach[s] + breach[s];
  posterior_sums_in_range(g, bounds, total, reach, ok);

  lanes::lanes_decode_start(ws.rev, g, style, total, ws.start.data(), slot(0), ws.decode);
  const lanes::LaneCell *P = ws.start.data();
  for (int a = 0; a < longest; a += k) {
    const int b = std::min(longest, a + k);
    const lanes::LaneCell *above = b == longest ? initial : checkpoint(b);
    if (a > 0)
      for (int j = b - 1; j >= a; j--)
        backward_row(ws, g, j, pass_mode, j + 1 == b ? above : slot(j + 1 - a), slot(j - a), nullptr, nullptr);
    for (int j = a; j < b; j++) {
      lanes::LaneCell *F = forward_at(j);
      if (j >= kept) lanes::lanes_sum_forward_row(ws.fwd, g, j, pass_mode, P, F);
      lanes::DecodeResidueRows x;
      x.P = P, x.F = F, x.B = slot(j - a), x.Q = j + 1 == b ? above : slot(j + 1 - a);
      lanes::lanes_decode_residue(ws.rev, engine.FB->nodeinfo, g, style, engine.SW_mode, total, j, x, ws.decode, best);
      P = F;
    }
  }
}

// Posterior-decoded alignments (styles 4 and 5) of one group, index[s] the table index of lane s:
// both passes in lanes, then one sweep that combines each residue's posteriors and aligns over
// them, and each lane's traceback. The served ones are noted in run.
void decode_group(DPEngine &engine, SequenceTable *table, const int *index, int count, int style, Workspace &ws, LaneRun *run) {
  const int L = engine.FB->length;
  LaneGroup g;
  LaneBounds bounds;
  const int longest = group_of(engine, table, index, count, ws, &g, &bounds);
  bool ok[lanes::LANES];
  int32_t total[lanes::LANES], best[lanes::LANES] = {};
  RowPlan plan;
  // (Every lane passed it for its own traces; a group that does not fit beside the run's is left
  // to forback2.)
  if (!plan_rows(engine, longest, L, style, &plan, ws.traced)) return;
  passes_and_sweep(engine, g, bounds, longest, style, plan, ws, ok, total, best);
  run->segmented += plan.segments > 1;
  run->partly_kept += plan.segments == 1 && plan.kept < longest;

  grow_path_list(engine, longest, L);
  for (int s = 0; s < count; s++) {
    if (!ok[s] || best[s] >= DP_INFINITY) continue;
    const int i = index[s];
    Sequence *seq = table->items[i];
    const int len = lanes::lanes_decode_traceback(ws.decode, L, s, seq->length, engine.alignspace, engine.dpalen);
    if (len < 0 || !lane_ordinary_path(engine.alignspace, len, seq->length, L)) continue;
    const int32_t path_cost = static_cast<int32_t>(encode_alignment(engine, engine.alignspace, seq, L, nullptr));
    run->dp_cost[i] = total[s];
    run->path_cost[i] = engine.Traceback == 3 ? total[s] : path_cost;
    run->served[i] = 1;
    progress_done(1, seq->length);
  }
}

// The emission cost of residue letter c at reverse node r that forback2 takes out of a path
// posterior (match: the match cost, else the insert cost): for a constrained residue adjusted as
// the row kernels adjust it (dprow::adjust), but for the match cost at the end node (r = 0), which
// forback2's posterior columns leave as it is.
int32_t taken_out(const FBmodel *fb, const PosConstraint *pc, int r, int c, bool match) {
  int32_t m = fb->rmtables[c][r], i = fb->ritables[c][r];
  if (pc->label == -1) return match ? m : i;
  if (match && r == 0) return m;
  dprow::adjust<true>(m, i, fb->rnodeinfo[r].label, pc, &m, &i);
  return match ? m : i;
}

// The path states of group g (lanes from table index[s]) by row into pr: each lane's alignment
// walked as forback2 walks it, from the last residue.
void path_rows(DPEngine &engine, SequenceTable *table, const int *index, const LaneGroup &g, int longest, int style,
               PathRows &pr) {
  using lanes::LANES;
  const int L = engine.FB->length, C = static_cast<int>(sizeof(lanes::LaneCell) / sizeof(int32_t));
  const size_t slots = static_cast<size_t>(longest) * LANES;
  pr.letter.assign(slots, 0), pr.step.assign(slots, 0), pr.match.assign(slots, 0);
  pr.fwd_at.assign(slots, 0), pr.back_at.assign(slots, 0);
  pr.fwd.resize(slots), pr.back.resize(slots);
  pr.placed.assign(longest, 0), pr.ending.assign(longest, 0), pr.ended.assign(longest, 0);
  for (int s = 0; s < g.count; s++) {
    const unsigned bit = 1u << s;
    const int n = g.seq[s].n;
    pr.ending[n - 1] |= bit;
    for (int j = n; j < longest; j++) pr.ended[j] |= bit;
    for (int j = 0; j < n; j++) pr.letter[static_cast<size_t>(j) * LANES + s] = g.seq[s].letters[j];
    engine.walk.start(table->items[index[s]], L, style);
    for (int j = n - 1; j >= 0; j--) {
      int m = 0;
      const int k = engine.walk.step(&m);
      const size_t x = static_cast<size_t>(j) * LANES + s;
      pr.step[x] = k, pr.match[x] = static_cast<uint8_t>(m);
      if (!path_state_placed(L, k, m)) continue;
      pr.placed[j] |= bit;  // M_k of the forward row, M'_{L+1-k} of the backward row; I_k, I'_{L-k}
      pr.fwd_at[x] = m ? k * C + LANES + s : k * C + 2 * LANES + s;
      pr.back_at[x] = m ? (L + 1 - k) * C + LANES + s : (L - k) * C + 2 * LANES + s;
    }
  }
}

// The posteriors along each sequence's alignment (styles 6 and 100) for one group, index[s] the
// table index of lane s. A residue's posterior needs the forward and backward entries of the one
// state its alignment gives it: each lane's alignment is walked first and laid out by row, then
// both passes run over two rows each, taking those entries from each row as it is made. The
// served ones are noted in run.
void path_group(DPEngine &engine, SequenceTable *table, const int *index, int count, int style, Workspace &ws, LaneRun *run) {
  using lanes::LANES;
  const FBmodel *fb = engine.FB;
  const int L = fb->length, W = L + 2, mode = engine.SW_mode;
  LaneGroup g;
  LaneBounds bounds;  // each lane's growth, with the cap where its sequence has no constraints
  const int longest = group_of(engine, table, index, count, ws, &g, &bounds);
  PathRows &pr = ws.paths;
  path_rows(engine, table, index, g, longest, style, pr);
  g.by_row = pr.letter.data();
  bool ok[LANES];
  for (int s = 0; s < count; s++) ok[s] = true;
  alignas(64) int32_t total[LANES] = {}, hi[LANES], lo[LANES];
  LaneGuard guard;
  const Growth *grow = bounds.grow;

  lanes::LaneCell *a = ws.roll.data(), *b = a + W;
  std::copy(ws.start.begin(), ws.start.end(), a);
  guard.start(ws.start_hi, ws.start_lo, g, grow, ok);
  for (int j = 0; j < longest; j++) {
    const bool near = guard.advance(j, g, grow);
    lanes::lanes_sum_forward_row(ws.fwd, g, j, mode, a, b, near ? hi : nullptr, near ? lo : nullptr);
    if (near) guard.measured(hi, lo, j, g, grow, ok);
    const size_t x = static_cast<size_t>(j) * LANES;
    take_entries(b, &pr.fwd_at[x], pr.placed[j], &pr.fwd[x]);
    if (pr.ending[j] != 0) take_lanes(b[L + 1].D, pr.ending[j], total);
    std::swap(a, b);
  }
  lanes::LaneCell *initial = ws.initial.data();
  guard.start(ws.initial_hi, ws.initial_lo, g, grow, ok);
  for (int j = longest - 1; j >= 0; j--) {
    const bool near = guard.advance(j, g, grow);
    lanes::lanes_sum_backward_residue(ws.rev, g, j, mode, j == longest - 1 ? initial : a, b,
                                      near ? hi : nullptr, near ? lo : nullptr);
    if (pr.ended[j] != 0) copy_lanes(initial, L, pr.ended[j], b);
    if (near) guard.measured(hi, lo, j, g, grow, ok);
    const size_t x = static_cast<size_t>(j) * LANES;
    take_entries(b, &pr.back_at[x], pr.placed[j], &pr.back[x]);
    std::swap(a, b);
  }

  for (int s = 0; s < count; s++) {
    if (!ok[s]) continue;
    const int i = index[s];
    Sequence *seq = table->items[i];
    const int n = seq->length;
    free(seq->path);
    seq->path = static_cast<PathRecord *>(mem_alloc((n + 4) * static_cast<int>(sizeof(PathRecord))));
    for (int j = n - 1; j >= 0; j--) {
      const size_t x = static_cast<size_t>(j) * LANES + s;
      const int k = pr.step[x], m = pr.match[x];
      const bool placed = (pr.placed[j] >> s) & 1u;
      int64_t sum = 0;  // the two entries less the emission, which both hold
      if (placed) {
        const int c = g.seq[s].letters[j];
        const PosConstraint *pc = g.seq[s].constraints != nullptr ? &g.seq[s].constraints[j] : &noPosConstraint;
        sum = int64_t(pr.back[x]) + pr.fwd[x] - taken_out(fb, pc, m ? L + 1 - k : L - k, c, m);
      }
      path_record(k, m, placed, sum, total[s], &seq->path[j]);
    }
    run->path_cost[i] = total[s];
    run->served[i] = 1;
    progress_done(1, seq->length);
  }
}

}  // namespace

// ---- Runs -------------------------------------------------------------------------------------

LaneRun *lanes_posterior_table(DPEngine &engine, SequenceTable *table) {
  const int style = engine.DP_style;
  if (dprow_active_path() < DPROW_AVX512 || !lanes::lanes_supported()) return nullptr;
  const bool paths = dp_style_path_posterior(style);
  if (engine.FB->is_seqmodel || engine.numtracks != 1 || engine.Traceback == 0) return nullptr;
  if (!paths && (!dp_style_decodes(style) || engine.PD == nullptr || engine.posspace == nullptr)) return nullptr;
  if (engine.FB->rtrans == nullptr || engine.FB->rmtables == nullptr || engine.dpspace == nullptr) return nullptr;
  const int L = engine.FB->length, W = L + 2;
  for (const FBtrans *T : {engine.FB->trans, engine.FB->rtrans}) {
    int64_t d = 0;  // the initial rows must be within the DP range (forback2 reports them otherwise)
    for (int k = 1; k <= L + 1; k++) {
      d += T[k].d2d;
      if (d > DP_SAFE_MAX || d < -DP_SAFE_MAX) return nullptr;
    }
  }
  TablesOnLoan loan;  // made again after the workspace is gone
  Workspace ws;
  if (!prepare_lane_model(engine.FB, 0, engine.jump_in_cost, engine.jump_out_cost, &ws.fwd_tables, &ws.fwd) ||
      !prepare_lane_model(engine.FB, 1, engine.jump_in_cost, engine.jump_out_cost, &ws.rev_tables, &ws.rev))
    return nullptr;

  std::vector<int> work;
  for (int i = 0; i < table->count; i++) {
    const Sequence *seq = table->items[i];
    if (seq == nullptr || !lane_sequence(engine, seq, L, style)) continue;
    work.push_back(i);
  }
  if (static_cast<int>(work.size()) < lanes::LANES) return nullptr;
  // Work in order of length (the table order breaks ties), so that a group's lanes end together.
  std::stable_sort(work.begin(), work.end(),
                   [table](int x, int y) { return table->items[x]->length < table->items[y]->length; });
  // A group short of sixteen lanes takes the shortest sequences, where it costs least; one of one
  // or two sequences is left to forback2, which aligns so few faster than a group of lanes would.
  size_t head = work.size() % lanes::LANES;
  if (head != 0 && head <= 2) {
    work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
  // The groups: work[first, first + count) in turn.
  std::vector<std::pair<size_t, int>> groups;
  for (size_t first = 0; first < work.size();) {
    const int count = first == 0 && head != 0 ? static_cast<int>(head) : lanes::LANES;
    groups.emplace_back(first, count);
    first += static_cast<size_t>(count);
  }

  ws.range = table_range(engine);
  ws.cost_max = reversed_cost_max(engine);
  ws.initial.resize(W);
  lanes::lanes_sum_backward_init(ws.rev, ws.initial.data(), nullptr);
  advise_huge_pages(engine.dpspace, static_cast<size_t>(engine.dpmemalloc));  // the forward rows' store
  ws.roll.resize(4 * static_cast<size_t>(W));
  ws.start.resize(W);
  lanes::lanes_sum_init_row(ws.fwd, ws.start.data());
  measure_row(ws.start.data(), L, ws.start_hi, ws.start_lo);
  measure_row(ws.initial.data(), L, ws.initial_hi, ws.initial_lo);
  if (!paths) {  // the lane store for the group that needs most of it
    ws.traced = table->items[work.back()]->length;
    int64_t back = 0;
    for (const auto &group : groups) {
      const int longest = table->items[work[group.first + static_cast<size_t>(group.second) - 1]]->length;
      RowPlan plan;
      if (plan_rows(engine, longest, L, style, &plan, ws.traced)) back = std::max(back, plan.lane_rows);
    }
    ws.lane_back.allocate(static_cast<size_t>(back) * W);
    lanes::size_decode_work(ws.decode, ws.traced, L);
    // The posterior tables give up the room the lanes' stores need.
    const int64_t page = int64_t(1) << 21;
    const int64_t stores = (back * lane_row_bytes(L) + page - 1) / page * page +
                           lanes::decode_work_bytes(ws.traced, L);
    const int64_t beside = static_cast<int64_t>(maxposdecodemem) - engine.pdmemalloc - posterior_table_bytes(engine.PD);
    if (stores > beside) loan.take(engine.PD, stores - beside);
  }

  LaneRun *run = new LaneRun;
  run->posterior = 1;
  run->lent = loan.freed;
  run->served.assign(table->count, 0);
  run->dp_cost.assign(table->count, 0);
  run->path_cost.assign(table->count, 0);
  for (const auto &group : groups) {
    if (paths)
      path_group(engine, table, &work[group.first], group.second, style, ws, run);
    else
      decode_group(engine, table, &work[group.first], group.second, style, ws, run);
  }
  return run;
}

}  // namespace qor
