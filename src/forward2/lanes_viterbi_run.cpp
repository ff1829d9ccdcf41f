// Alignment runs in lanes: which sequences of a table the lanes serve, the lane model built from
// the engine's tables, groups of sequences of like length, the traceback of each lane, and the
// scores handed back in table order with the messages the one-sequence driver would write.
//
// The posterior-decoded styles (4 and 5) are handed to lanes_posterior.cpp. Here the lanes serve
// the Viterbi style of an ordinary profile (not a query-sequence model) on one
// track of letters, when the vector kernels are chosen (dprow_select_path, QOR_SIMD) and the
// table holds at least one group's worth of such sequences. A sequence is left to forback2 when it
// has probability vectors, a letter outside the tables, constraint costs beyond the DP range, or a
// group as long as it could not lay its traces and checkpoints out in the row store (lane_layout);
// and afterwards when its rows could leave the 32-bit range, its cost reached the DP infinity or
// its traceback left the ordinary paths, where forback2 reports or warns. So every sequence gets
// exactly the one-sequence result, and every message comes in table order.
//
// Memory: the traces of a group live in the engine's row store (dpspace, sized within maxmem): all
// its rows' masks when they fit, else checkpoints and one segment's masks at a time, the segments
// recomputed last first as the lanes' walks back reach them. Beyond it a run holds two rows of a
// group ((L+2) x 3 x 16 costs), the model's emission costs by node ((L+2) x 32 x 2 costs), one
// path list per lane, the running group's letters and lane sets for a block of 256 rows, and per
// sequence of the table 17 bytes for the costs handed out in table order (about 60 more while the
// groups are formed and run).
//
// Sections: trace codes | traceback | the lane model | runs
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/lanes.h"
#include "forward2/lanes_run.h"
#include "forward2/range_guard.h"
#include "util/util.h"

namespace qor {

static int lanes_from_environment() {
  const char *v = getenv("QOR_LANES");
  return (v != nullptr && strcmp(v, "0") == 0) ? 0 : 1;
}
int dp_lanes = lanes_from_environment();

bool lane_ordinary_path(const int32_t *path, int e, int n, int L) {
  if (e < 2 || path[0] != TRACE_D || path[e - 1] >= 0 || path[1] >= 0 || path[1] < TRACE_I) return false;
  int j = 0, r = 0;
  int c = path[e - 1];
  if (c == TRACE_I)
    r++;
  else if (c == TRACE_D)
    j = 1;
  else
    j = 1, r++;
  for (int i = e - 2; i >= 1; i--) {
    c = path[i];
    if (c < TRACE_I) return false;
    if (j + (c >= 0 ? c : 1) > L + 1 || r > n) return false;
    if (c == TRACE_I)
      r++;
    else if (c == TRACE_M)
      j++, r++;
    else if (c == TRACE_D)
      j++;
    else if (j <= 1)
      j += c, r++;
    else
      j += c;
  }
  return j == L && r == n;
}

// ---- The lane model ---------------------------------------------------------------------------

// The engine's track-0 tables laid out for the lanes, and the range guard's table bounds.
struct ViterbiTables {
  LaneTables lanes;
  LaneModel model;
  // Largest finite cost magnitudes and whether a table holds an infinite cost: over every table
  // (as the driver's range guard takes them), and over the tables the forward pass reads.
  CostRange all, forward;
};


// The lane model of the engine's forward tables, with its local mode and renormalisation, and the
// tables' cost ranges; false when the tables have more letters than the lane model holds.
static bool build_tables(ViterbiTables *t, const DPEngine &e) {
  const FBmodel *fb = e.FB;
  if (!prepare_lane_model(fb, 0, e.jump_in_cost, e.jump_out_cost, &t->lanes, &t->model)) return false;
  // The tables' cost range as the driver's range guard takes it (one track), and that of the
  // forward tables alone, which are all the rows are made of.
  t->all = engine_cost_range(e);
  t->forward = fbmodel_cost_range(fb, true);
  t->model.mode = e.SW_mode;
  t->model.renormalise = dp_renormalise != 0;
  return true;
}

// ---- Runs -------------------------------------------------------------------------------------



// The range guard of a sequence's lane: the limits from the driver's own bounds (beyond them
// forback2 stops), the growth per row from the forward tables alone, which are all the rows are
// made of. False when the constraint costs are beyond the DP range (forback2 refuses them).
static bool guard_bounds(const ViterbiTables &t, const Sequence *seq, LaneSeq *lane) {
  const int64_t cmax = constraint_cost_max(seq);
  if (cmax > DP_INFINITY) return false;
  const LaneModel &m = t.model;
  const RowGrowth limit = row_growth(t.all, m.jump_in, m.jump_out, seq, cmax, m.L, false);
  lane->limit_hi = INT32_MAX - limit.hi;
  lane->limit_lo = INT32_MIN + limit.lo;
  const RowGrowth grow = row_growth(t.forward, m.jump_in, m.jump_out, seq, cmax, m.L, false);
  lane->grow_hi = grow.hi;
  lane->grow_lo = grow.lo;
  return true;
}

// Walks every lane of group g that has not failed back over its rows: the segments last first,
// each recomputed from its checkpoint but the last (which the forward pass left in the store),
// each lane's walk carried from one segment into the one before.
static void trace_group(const LaneModel &model, LaneGroup &g, LaneWalk *walks,
                        std::vector<std::vector<int32_t>> &paths) {
  unsigned walking = 0;
  for (int l = 0; l < g.count; l++) {
    if (g.failed[l]) continue;
    walking |= 1u << l;
    walks[l] = lane_walk_start(model, g, l);
    paths[l].resize(static_cast<size_t>(g.seq[l].n) + 2 * model.L + 8);
  }
  for (int s = g.segments - 1; s >= 0 && walking != 0; s--) {
    if (s < g.segments - 1) {
      if (g.lanes == 16)
        lanes_recompute_avx512(model, g, s);
      else
        lanes_recompute_avx2(model, g, s);
    }
    for (unsigned b = walking; b != 0; b &= b - 1) {
      const int l = __builtin_ctz(b);
      if (!lane_walk_segment(model, g, l, &walks[l], paths[l].data())) walking &= ~(1u << l);
    }
  }
}

// The engine fields lane_sequence and leave_longest read, taken once from the calling thread's engine.
struct LaneLimits {
  int L;          // model length
  int letters;    // letters in the tables (FB's num_letters)
  int lanes;      // the vector width
  int64_t bytes;  // bytes of the row store (dpmemalloc)
  int rowtot;     // rows of the one-sequence path's store (beyond, it keeps checkpoints)
};

// Whether the lanes may align seq: letters only, every letter inside the tables, a group of
// sequences as long as seq laid out within the row store (lane_layout: with checkpoints where its
// traces do not fit whole).
static bool lane_sequence(const Sequence *seq, const LaneLimits &limits) {
  if (seq->tracks[0].probs != nullptr) return false;
  if (seq->length > 0 && seq->tracks[0].letters == nullptr) return false;
  LaneLayout layout;
  if (!lane_layout(seq->length, limits.L, limits.lanes, limits.bytes, &layout)) return false;
  const auto *letters = seq->tracks[0].letters;
  for (int j = 0; j < seq->length; j++)
    if (letters[j] >= limits.letters) return false;
  return true;
}

// The vector width the lanes run at now: 16, 8, or 0 when they do not run.
static int lane_width() {
  int path = dprow_active_path();
  return path >= DPROW_AVX512 ? 16 : path >= DPROW_AVX2 ? 8 : 0;
}

// Whether the Viterbi lanes may run on engine e at width W: an ordinary one-track profile in the
// Viterbi style with traceback, letters the lane model holds, a row store, and an initial row
// within the DP range (forback2 reports it otherwise).
static bool viterbi_lanes_apply(const DPEngine &e) {
  const FBmodel *const fb = e.FB;
  if (fb->is_seqmodel || e.DP_style != DP_STYLE_VITERBI || e.Traceback == 0 || e.numtracks != 1) return false;
  if (fb->num_letters > LANE_LETTERS || fb->length > LANE_NODES_MAX || e.dpspace == nullptr) return false;
  int64_t d = 0;
  for (int k = 1; k <= fb->length + 1; k++) {
    d += fb->trans[k].d2d;
    if (d > DP_SAFE_MAX || d < -DP_SAFE_MAX) return false;
  }
  return true;
}

// A row of one sequence on the one-sequence path takes about this share of the time of a row of a
// group in lanes (the row kernels on one sequence against the lane kernel, 16 lanes of AVX-512 or 8
// of AVX2, per cell: about 400 against 1,900 and 900 million cells a second).
constexpr double ONE_SEQUENCE_ROW_16 = 0.30, ONE_SEQUENCE_ROW_8 = 0.32;

// The time of the groups the sequences work[0..count-1] (in order of length) form, in rows of a
// group: each group its longest sequence's rows, the rows of segments made twice (every segment but
// the last, where the traces do not fit whole) counted again. The group that is not full takes the
// shortest (as lanes_align_table forms them).
static double group_rows(const std::vector<int> &work, size_t count, const SequenceTable *table, int W,
                         const LaneLimits &limits) {
  double rows = 0;
  const size_t partial = count % W;
  for (size_t last = partial != 0 ? partial - 1 : W - 1; last < count; last += W) {
    const int n = table->items[work[last]]->length;
    LaneLayout layout;
    if (!lane_layout(n, limits.L, W, limits.bytes, &layout)) continue;  // not reached: lane_sequence
    rows += n;
    if (layout.segments > 1) rows += n - layout.segment_rows;
  }
  return rows;
}

// A group costs its longest sequence's rows in every lane. Where the longest sequences of a table
// are much longer than those that would fill the lanes beside them (a long tail of lengths), or
// where a few beyond whole groups would take a group of their own, the one-sequence path aligns some
// of them in less time: the m longest are left to it, m (below W, at least a group's worth staying)
// chosen to make the least of their rows on that path (twice a sequence's rows where that path
// keeps checkpoints) plus the rows of the groups then formed.
// work is in order of length.
static void leave_longest(std::vector<int> &work, const SequenceTable *table, int W, const LaneLimits &limits) {
  const double share = W == 16 ? ONE_SEQUENCE_ROW_16 : ONE_SEQUENCE_ROW_8;
  const size_t count = work.size();
  if (count <= static_cast<size_t>(W)) return;
  double least = group_rows(work, count, table, W, limits), rows = 0;
  size_t leave = 0;
  for (size_t m = 1; m < static_cast<size_t>(W) && count - m >= static_cast<size_t>(W); m++) {
    const int n = table->items[work[count - m]]->length;
    rows += n + 1 <= limits.rowtot ? n : 2 * n;  // there, too, rows beyond the store are made twice
    const double cost = share * rows + group_rows(work, count - m, table, W, limits);
    if (cost < least) least = cost, leave = m;
  }
  work.resize(count - leave);
}

// The sequences of the table the lanes serve, in order of length (the table order breaking ties)
// so that a group's lanes end together; lane_of[i] receives sequence i's lane.
static std::vector<int> lane_work(const DPEngine &e, const SequenceTable *table, const ViterbiTables &tables,
                                  int W, std::vector<LaneSeq> &lane_of) {
  const FBmodel *const fb = e.FB;
  const LaneLimits limits{fb->length, fb->num_letters, W, e.dpmemalloc, e.rowtot};
  std::vector<int> work;
  lane_of.assign(table->count, LaneSeq{});
  for (int i = 0; i < table->count; i++) {
    Sequence *seq = table->items[i];
    if (seq == nullptr || !lane_sequence(seq, limits)) continue;
    if (!guard_bounds(tables, seq, &lane_of[i])) continue;
    lane_of[i].letters = seq->tracks[0].letters;
    lane_of[i].constraints = seq->constraints;
    lane_of[i].n = seq->length;
    work.push_back(i);
  }
  std::stable_sort(work.begin(), work.end(),
                   [table](int a, int b) { return table->items[a]->length < table->items[b]->length; });
  leave_longest(work, table, W, limits);
  return work;
}

// What the groups of a run reuse: the two scratch rows and a row of masks, each lane's path list
// and walk.
struct GroupSpace {
  std::vector<unsigned char> scratch;
  int32_t *rows;
  std::vector<std::vector<int32_t>> paths;
  LaneWalk walks[LANES_MAX];
};

// The group of sequences work[0..used-1] (table indices) in lanes: the forward pass, the walks
// back, and each lane's result into run unless the lane failed or its walk left the ordinary paths.
static void run_group(DPEngine &e, const SequenceTable *table, const ViterbiTables &tables, const int *work,
                      int used, const std::vector<LaneSeq> &lane_of, int W, GroupSpace &space, LaneRun *run) {
  const int L = tables.model.L;
  LaneGroup g;
  g.lanes = W;
  g.count = used;
  g.rows = 0;
  for (int l = 0; l < LANES_MAX; l++) g.seq[l] = LaneSeq{nullptr, nullptr, 0, INT64_MAX, INT64_MIN, 0, 0};
  for (int l = 0; l < used; l++) {
    g.seq[l] = lane_of[work[l]];
    g.rows = std::max(g.rows, g.seq[l].n);
  }
  // The traces (and checkpoints) in the row store: the group's longest sequence was laid out
  // there (lane_sequence); were it not, the group's sequences would be left to forback2.
  if (!lane_group_store(g, L, e.dpspace, e.dpmemalloc)) return;
  g.scratch = space.rows;
  run->checkpointed += g.segments > 1;
  if (W == 16)
    lanes_viterbi_avx512(tables.model, g);
  else
    lanes_viterbi_avx2(tables.model, g);
  trace_group(tables.model, g, space.walks, space.paths);

  for (int l = 0; l < used; l++) {
    const int i = work[l];
    Sequence *seq = table->items[i];
    if (g.failed[l]) continue;
    int32_t *path = space.paths[l].data();
    const int len = lane_walk_finish(tables.model, g, l, &space.walks[l], path);
    if (len < 0 || !lane_ordinary_path(path, len, seq->length, L)) continue;
    run->path_cost[i] = encode_alignment(e, path, seq, L, nullptr);
    run->dp_cost[i] = g.end[l] + g.offset[l];
    run->served[i] = 1;
    progress_done(1, seq->length);
  }
}

LaneRun *lanes_align_table(DPEngine &e, SequenceTable *table) {
  const int W = lane_width();
  if (!dp_lanes || W == 0 || table == nullptr || e.FB == nullptr) return nullptr;
  if (dp_style_decodes(e.DP_style) || dp_style_path_posterior(e.DP_style))
    return lanes_posterior_table(e, table);
  if (!viterbi_lanes_apply(e)) return nullptr;
  const int L = e.FB->length;
  ViterbiTables tables;
  if (!build_tables(&tables, e)) return nullptr;
  std::vector<LaneSeq> lane_of;
  const std::vector<int> work = lane_work(e, table, tables, W, lane_of);
  if (static_cast<int>(work.size()) < W) return nullptr;  // fewer than one group: the one-sequence path

  LaneRun *run = new LaneRun;
  run->served.assign(table->count, 0);
  run->dp_cost.assign(table->count, 0);
  run->path_cost.assign(table->count, 0);
  // The traces' store is written row after row and walked back row by row: with 4 KB pages its
  // first use costs a fault a page and the walks a miss of the address translation every few rows.
  advise_huge_pages(e.dpspace, static_cast<size_t>(e.dpmemalloc));
  GroupSpace space;
  space.scratch.resize(static_cast<size_t>(lane_scratch_bytes(L)));
  space.rows =
      reinterpret_cast<int32_t *>((reinterpret_cast<uintptr_t>(space.scratch.data()) + 63) & ~uintptr_t(63));
  space.paths.resize(W);
  // When the sequences do not fill whole groups, the one group that is not full takes the
  // shortest, so that the longest run in full groups.
  const size_t partial = work.size() % W;
  if (partial != 0)
    run_group(e, table, tables, work.data(), static_cast<int>(partial), lane_of, W, space, run);
  for (size_t first = partial; first < work.size(); first += W)
    run_group(e, table, tables, work.data() + first, W, lane_of, W, space, run);
  return run;
}

double lanes_finish(DPEngine &e, LaneRun *run, int index, Sequence *seq, int track) {
  if (run == nullptr || index < 0 || index >= static_cast<int>(run->served.size()) || !run->served[index]) {
    const double cost = forback2(e, seq, nullptr, track);
    progress_done(1, seq->length);  // the lanes' sequences are counted as they finish
    return cost;
  }
  set_procedures_and_style(e, seq, e.DP_style, e.Prob_seq_method);  // the kernel slots forback2 leaves set
  const float scalefactor = e.scalefactor;
  if (run->posterior) return static_cast<double>(run->path_cost[index]) / static_cast<double>(scalefactor);
  int64_t cost = run->dp_cost[index], path_cost = run->path_cost[index];
  if (seq->constraints == nullptr && path_cost != cost)
    message(stderr, "Warning: Viterbi consistency failed dp %lld ea %lld %s\n", static_cast<long long>(cost),
            static_cast<long long>(path_cost), seq->id ? seq->id : "");
  return static_cast<double>(path_cost) / static_cast<double>(scalefactor);
}

int lanes_served(const LaneRun *run) {
  int count = 0;
  if (run != nullptr)
    for (uint8_t s : run->served) count += s;
  return count;
}

void free_lane_run(LaneRun *run) {
  delete run;
}

}  // namespace qor
