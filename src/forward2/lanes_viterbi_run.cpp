// Alignment runs in lanes: which sequences of a table the lanes serve, the lane model built from
// the engine's tables, groups of sequences of like length, the traceback of each lane, and the
// scores handed back in table order with the messages the one-sequence driver would write.
//
// The posterior-decoded styles (4 and 5) are handed to lanes_posterior.cpp. Here the lanes serve
// the Viterbi style of an ordinary profile (not a query-sequence model) on one
// track of letters, when the vector kernels are chosen (dprow_select_path, QOR_SIMD) and the
// table holds at least one group's worth of such sequences. A sequence is left to forback2 when it
// has probability vectors, a letter outside the tables, constraint costs beyond the DP range, more
// residues than the row store holds without checkpoints, or a trace store larger than the row
// store; and afterwards when its rows could leave the 32-bit range, its cost reached the DP
// infinity or its traceback left the ordinary paths, where forback2 reports or warns. So every
// sequence gets exactly the one-sequence result, and every message comes in table order.
//
// Memory: the traces of a group live in the engine's row store (dpspace, sized within maxmem);
// beyond it a run holds two rows of a group ((L+2) x 3 x 16 costs), the model's emission costs
// by node ((L+2) x 32 x 2 costs), one path list, the running group's letters and lane sets by row
// (72 bytes a row), and per sequence of the table 17 bytes for the costs handed out in table order
// (about 60 more while the groups are formed and run).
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

// The engine fields lane_sequence reads, taken once from the calling thread's engine.
struct LaneLimits {
  int L;          // model length
  int letters;    // letters in the tables (FB's num_letters)
  int rows;       // rows in the row store (rowtot)
  int64_t bytes;  // bytes of the row store (dpmemalloc)
};

// Whether the lanes may align seq: letters only, every letter inside the tables, every row
// storable without checkpoints, the group's traces within the row store.
static bool lane_sequence(const Sequence *seq, const LaneLimits &limits) {
  if (seq->tracks[0].probs != nullptr) return false;
  if (seq->length > 0 && seq->tracks[0].letters == nullptr) return false;
  if (seq->length + 1 > limits.rows || lane_trace_bytes(seq->length, limits.L) > limits.bytes) return false;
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

LaneRun *lanes_align_table(DPEngine &e, SequenceTable *table) {
  const int W = lane_width();
  const FBmodel *const fb = e.FB;
  if (!dp_lanes || W == 0 || table == nullptr || fb == nullptr) return nullptr;
  if (dp_style_decodes(e.DP_style) || dp_style_path_posterior(e.DP_style)) return lanes_posterior_table(e, table);
  if (fb->is_seqmodel || e.DP_style != DP_STYLE_VITERBI || e.Traceback == 0 || e.numtracks != 1) return nullptr;
  DPcell *const space = e.dpspace;
  if (fb->num_letters > LANE_LETTERS || space == nullptr) return nullptr;
  const int L = fb->length;
  int64_t d = 0;  // the initial row must be within the DP range (forback2 reports it otherwise)
  for (int k = 1; k <= L + 1; k++) {
    d += fb->trans[k].d2d;
    if (d > DP_SAFE_MAX || d < -DP_SAFE_MAX) return nullptr;
  }

  ViterbiTables tables;
  if (!build_tables(&tables, e)) return nullptr;
  const LaneLimits limits{L, fb->num_letters, e.rowtot, e.dpmemalloc};
  std::vector<int> work;
  std::vector<LaneSeq> lane_of(table->count);
  for (int i = 0; i < table->count; i++) {
    Sequence *seq = table->items[i];
    if (seq == nullptr || !lane_sequence(seq, limits)) continue;
    if (!guard_bounds(tables, seq, &lane_of[i])) continue;
    lane_of[i].letters = seq->tracks[0].letters;
    lane_of[i].constraints = seq->constraints;
    lane_of[i].n = seq->length;
    work.push_back(i);
  }
  if (static_cast<int>(work.size()) < W) return nullptr;  // fewer than one group: the one-sequence path
  // Work in order of length (the table order breaks ties), so that a group's lanes end together.
  std::stable_sort(work.begin(), work.end(),
                   [table](int a, int b) { return table->items[a]->length < table->items[b]->length; });

  LaneRun *run = new LaneRun;
  run->served.assign(table->count, 0);
  run->dp_cost.assign(table->count, 0);
  run->path_cost.assign(table->count, 0);
  std::vector<unsigned char> scratch(static_cast<size_t>(lane_scratch_bytes(L)));
  int32_t *rows =
      reinterpret_cast<int32_t *>((reinterpret_cast<uintptr_t>(scratch.data()) + 63) & ~uintptr_t(63));
  std::vector<int32_t> path;

  for (size_t first = 0; first < work.size(); first += W) {
    LaneGroup g;
    g.lanes = W;
    g.count = static_cast<int>(std::min<size_t>(W, work.size() - first));
    g.rows = 0;
    for (int l = 0; l < LANES_MAX; l++) g.seq[l] = LaneSeq{nullptr, nullptr, 0, INT64_MAX, INT64_MIN, 0, 0};
    for (int l = 0; l < g.count; l++) {
      int i = work[first + l];
      Sequence *seq = table->items[i];
      g.seq[l] = lane_of[i];
      g.rows = std::max(g.rows, seq->length);
    }
    g.masks = reinterpret_cast<uint16_t *>(space);  // the traces in the row store
    g.scratch = rows;
    if (W == 16)
      lanes_viterbi_avx512(tables.model, g);
    else
      lanes_viterbi_avx2(tables.model, g);

    for (int l = 0; l < g.count; l++) {
      int i = work[first + l];
      Sequence *seq = table->items[i];
      if (g.failed[l]) continue;
      path.resize(static_cast<size_t>(seq->length) + 2 * L + 8);
      int len = lane_traceback(tables.model, g, l, path.data());
      if (len < 0 || !lane_ordinary_path(path.data(), len, seq->length, L)) continue;
      run->path_cost[i] = encode_alignment(e, path.data(), seq, L, nullptr);
      run->dp_cost[i] = g.end[l] + g.offset[l];
      run->served[i] = 1;
      progress_done(1, seq->length);
    }
  }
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
