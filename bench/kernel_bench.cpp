// Row-kernel and driver throughput in million DP cells per second (residues x model length /
// CPU seconds), default Viterbi style, for the vector kernels and the scalar reference kernels: the
// log-sum correction by table gather and by polynomial; the forward and backward log-sum passes in lanes;
// single kernels on a random 260-position model, whole forback2 passes on that model and on the real profiles
// of tests/data (the 260-position kinase domain and the 149-position globin profile) prepared in local mode,
// with sequences emitted by the model, random sequences and the 45 globins. The data directory is tests/data
// beside this file, or $QOR_BENCH_DATA.
//
// Sections: models and sequences | single kernels | whole passes
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "fbmodel/fbmodel.h"
#include "forward2/forward2.h"
#include "forward2/kernels/dprow_variants.h"
#include "forward2/kernels/lanes.h"
#include "forward2/kernels/lanes_decode.h"
#include "forward2/lanes_run.h"
#include "forward2/kernels/lanes_sum.h"
#include "forward2/sumlog_poly.h"
#include "init/init.h"
#include "models/models.h"
#include "seqfile/seqfile.h"
#include "util/util.h"

namespace {

// ---- Models and sequences ---------------------------------------------------------------------

constexpr int kModelLength = 260;

void setup_once() {
  static bool ready = false;
  if (ready) return;
  qor::initialize_variables();
  qor::init_alphabets();
  qor::init_alphabet_by_name("protein", 0, "bench");
  qor::alphabet = qor::alphabets[0];
  qor::verbout = nullptr;
  ready = true;
}

std::string data_file(const char *name) {
  const char *dir = getenv("QOR_BENCH_DATA");
  if (dir != nullptr) return std::string(dir) + "/" + name;
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/data/" + name;
}

// A model of length L with random costs 0..6000 (prepared tables only).
qor::Model *random_model(int L) {
  setup_once();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cost(0, 6000);
  qor::Model *m = qor::alloc_model(L);
  qor::alloc_mod_weight(m);
  for (int k = 0; k <= L + 1; k++) {
    for (int x = 0; x < m->weights[k]->block_length; x++) m->weights[k]->block[x] = cost(rng);
    m->nodes[k]->label = k;
  }
  return m;
}

// A model file of tests/data prepared in local mode with its free-insertion modules.
qor::Model *real_model(const char *name) {
  setup_once();
  qor::RModel *rm = nullptr;
  if (qor::read_first_rmodel(data_file(name).c_str(), "benchmark model", 0, &rm, 1) != 1)
    qor::error("cannot read the benchmark model %s", data_file(name).c_str());
  FILE *log = tmpfile();
  qor::Model *m = qor::process_rmodel(&rm, 1, 2, &qor::Score, 0, log);
  fclose(log);
  return m;
}

qor::Sequence *sequence_of(const std::vector<unsigned char> &letters, const char *id) {
  int n = static_cast<int>(letters.size());
  qor::Sequence *s = qor::alloc_sequence(n, 1);
  if (n > 0) memcpy(s->tracks[0].letters, letters.data(), n);
  s->converted = 1;
  s->id = strdup(id);
  return s;
}

// n residues drawn uniformly from the 20 amino acids.
qor::Sequence *random_sequence(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> letters(n);
  for (unsigned char &c : letters) c = static_cast<unsigned char>(rng() % 20);
  return sequence_of(letters, "random");
}

// A sequence emitted by the DP tables of fb: a path from the begin state D_0 to the end state
// D_{L+1} drawn with the transition probabilities exp(-cost/1000), each match or insert state
// drawing its residue with its emission probabilities. Paths longer than max_len are redrawn.
qor::Sequence *emitted_sequence(const qor::FBmodel *fb, std::mt19937 &rng, int max_len) {
  const int L = fb->length, letters = qor::alphabet->length;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto draw = [&](const double *w, int count) {
    double total = 0;
    for (int x = 0; x < count; x++) total += w[x];
    double r = u(rng) * total;
    for (int x = 0; x < count; x++)
      if ((r -= w[x]) < 0) return x;
    return count - 1;
  };
  auto prob = [](int32_t cost) { return cost >= 80000 ? 0.0 : exp(-cost / 1000.0); };
  for (;;) {
    std::vector<unsigned char> out;
    int state = 0, k = 0;  // 0 D, 1 M, 2 I
    while (!(state == 0 && k == L + 1) && static_cast<int>(out.size()) <= max_len) {
      const int32_t *into_next = &fb->trans[k + 1].d2d, *into_here = &fb->trans[k].d2d;
      double w[3] = {prob(into_next[state]), k + 1 <= L ? prob(into_next[3 + state]) : 0.0,
                     k <= L ? prob(into_here[6 + state]) : 0.0};
      int next = draw(w, 3);
      if (next == 0 || next == 1) k++;
      state = next;
      if (state == 0) continue;
      std::vector<double> e(letters);
      for (int c = 0; c < letters; c++) e[c] = prob(state == 1 ? fb->mtables[c][k] : fb->itables[c][k]);
      out.push_back(static_cast<unsigned char>(draw(e.data(), letters)));
    }
    if (static_cast<int>(out.size()) <= max_len) return sequence_of(out, "emitted");
  }
}

// The 45 globins of tests/data/globins45.fa.
std::vector<qor::Sequence *> globins() {
  setup_once();
  std::vector<qor::Sequence *> seqs;
  qor::OpenSeqFile *file = qor::open_sequence_file(data_file("globins45.fa").c_str());
  char *id = nullptr, *text;
  while ((text = qor::next_fasta_string(file, &id, nullptr)) != nullptr) {
    int n = static_cast<int>(strlen(text));
    qor::Sequence *s = qor::alloc_sequence(n, 1);
    memcpy(s->tracks[0].letters, text, n);
    s->id = id;
    qor::convertseq(s);
    seqs.push_back(s);
    free(text);
  }
  qor::close_sequence_file(file);
  return seqs;
}

const char *path_name(int path) {
  return path == qor::DPROW_SCALAR ? "reference" : "vector";
}

// ---- Single kernels ---------------------------------------------------------------------------

// One kernel over n rows, alternating two rows (no traceback storage involved). Arguments: local
// mode, implementation (0 reference, 1 AVX2, 2 AVX-512: the minimum kernels sixteen nodes a vector,
// the log-sum kernels in their AVX2 form), lowered to what the processor has.
template <qor::DPkernel kKernel>
void BM_Kernel(benchmark::State &state) {
  int mode = static_cast<int>(state.range(0));
  int path = qor::dprow_select_path(static_cast<int>(state.range(1)));
  int n = 1000, L = kModelLength;
  qor::Model *model = random_model(L);
  qor::Sequence *seq = random_sequence(n, 11);
  qor::init_forward2(model, 1.0f, n, mode, 1.0, 1.0, 1, 0, 2, nullptr);
  std::vector<qor::DPcell> a(L + 4), b(L + 4), tr(L + 4);
  std::vector<qor::FBtrans> flow(L + 2);
  // The backward kernel runs over the reversed tables and writes a flow row.
  const bool back = kKernel == qor::dprow_backward;
  const qor::FBtrans *T = back ? qor::dp_thread_engine().FB->rtrans : qor::dp_thread_engine().FB->trans;
  int32_t **mt = back ? qor::dp_thread_engine().FB->rmtables : qor::dp_thread_engine().FB->mtables,
          **it = back ? qor::dp_thread_engine().FB->ritables : qor::dp_thread_engine().FB->itables;
  const qor::FBnodeinfo *info = back ? qor::dp_thread_engine().FB->rnodeinfo : qor::dp_thread_engine().FB->nodeinfo;
  for (auto _ : state) {
    qor::init_dprow(L, a.data(), T, nullptr);
    qor::DPcell *prev = a.data(), *cur = b.data();
    for (int j = 0; j < n; j++) {
      int c = seq->tracks[0].letters[j];
      kKernel(qor::DProwArgs{T, mt[c], it[c], j, n, L, prev, cur, flow.data(), tr.data(), mode,
                             &qor::noPosConstraint, info, qor::dp_thread_engine().jump_in_cost, qor::dp_thread_engine().jump_out_cost});
      std::swap(prev, cur);
    }
    benchmark::DoNotOptimize(prev[L + 1].D);
  }
  state.SetLabel(path == qor::DPROW_AVX512 ? "avx512" : path_name(path));
  state.counters["Mcells/s"] =
      benchmark::Counter(static_cast<double>(n) * L * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  qor::free_forward2();
  qor::free_sequence(seq);
  qor::free_model(model);
  qor::dprow_select_path(qor::DPROW_AVX2);
}
void kernel_args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"mode", "path"});
  for (int mode : {0, 2})
    for (int path : {qor::DPROW_SCALAR, qor::DPROW_AVX2, qor::DPROW_AVX512}) b->Args({mode, path});
}
BENCHMARK_TEMPLATE(BM_Kernel, qor::dprow_viterbi)->Apply(kernel_args);
BENCHMARK_TEMPLATE(BM_Kernel, qor::dprow_align)->Apply(kernel_args);
BENCHMARK_TEMPLATE(BM_Kernel, qor::dprow_forward)->Apply(kernel_args);
BENCHMARK_TEMPLATE(BM_Kernel, qor::dprow_backward)->Apply(kernel_args);

// dprow_forward_pair over n rows, two at a time (the rows' serial chains interleaved). Argument:
// local mode.
void BM_ForwardPair(benchmark::State &state) {
  int mode = static_cast<int>(state.range(0));
  int n = 1000, L = kModelLength;
  qor::Model *model = random_model(L);
  qor::Sequence *seq = random_sequence(n, 11);
  qor::init_forward2(model, 1.0f, n, mode, 1.0, 1.0, 1, 0, 2, nullptr);
  std::vector<qor::DPcell> a(L + 4), b(L + 4), c(L + 4);
  for (auto _ : state) {
    qor::init_dprow(L, a.data(), qor::dp_thread_engine().FB->trans, nullptr);
    qor::DPcell *prev = a.data(), *mid = b.data(), *cur = c.data();
    for (int j = 0; j + 1 < n; j += 2) {
      int x = seq->tracks[0].letters[j], y = seq->tracks[0].letters[j + 1];
      const qor::DProwArgs row{qor::dp_thread_engine().FB->trans,
                               qor::dp_thread_engine().FB->mtables[x],
                               qor::dp_thread_engine().FB->itables[x],
                               j,
                               n,
                               L,
                               prev,
                               mid,
                               nullptr,
                               nullptr,
                               mode,
                               &qor::noPosConstraint,
                               qor::dp_thread_engine().FB->nodeinfo,
                               qor::dp_thread_engine().jump_in_cost,
                               qor::dp_thread_engine().jump_out_cost};
      qor::DProwArgs next = row;
      next.mcol = qor::dp_thread_engine().FB->mtables[y], next.icol = qor::dp_thread_engine().FB->itables[y], next.j = j + 1, next.prev = mid,
      next.cur = cur;
      if (!qor::dprow_forward_pair(row, next)) state.SkipWithError("the paired kernel did not run");
      std::swap(prev, cur);
    }
    benchmark::DoNotOptimize(prev[L + 1].D);
  }
  state.counters["Mcells/s"] =
      benchmark::Counter(static_cast<double>(n) * L * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  qor::free_forward2();
  qor::free_sequence(seq);
  qor::free_model(model);
}
BENCHMARK(BM_ForwardPair)->ArgNames({"mode"})->Arg(0)->Arg(2);

// The log-sum correction for 4096 differences drawn over 0..9999 (one in four beyond the table),
// eight or sixteen at a time, summed so that every value is used. Argument: 0 a gather from the
// padded table (AVX2), 1 the polynomial (AVX2), 2 the polynomial (AVX-512), 3 a gather (AVX-512).
#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) int32_t corrections_avx2(const int32_t *d, int count, bool poly) {
  __m256i sum = _mm256_setzero_si256();
  for (int x = 0; x < count; x += 8) {
    __m256i v = _mm256_min_epu32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + x)),
                                 _mm256_set1_epi32(qor::SUMLOG_MAX + 1));
    sum =
        _mm256_add_epi32(sum, poly ? qor::sumlog_poly8(v) : _mm256_i32gather_epi32(qor::sumlog_padded, v, 4));
  }
  return _mm256_extract_epi32(sum, 0);
}
QOR_AVX512_WARNINGS_OFF
QOR_SUMLOG_AVX512 int32_t corrections_avx512(const int32_t *d, int count, bool poly) {
  __m512i sum = _mm512_setzero_si512();
  for (int x = 0; x < count; x += 16) {
    const __m512i v = _mm512_loadu_si512(d + x);  // the polynomial takes any difference as it is
    sum = _mm512_add_epi32(
        sum, poly ? qor::sumlog_poly16(v)
                  : _mm512_i32gather_epi32(_mm512_min_epu32(v, _mm512_set1_epi32(qor::SUMLOG_MAX + 1)),
                                           qor::sumlog_padded, 4));
  }
  return _mm512_reduce_add_epi32(sum);
}
QOR_AVX512_WARNINGS_ON

void BM_SumlogCorrection(benchmark::State &state) {
  const int how = static_cast<int>(state.range(0));
  if (!qor::sumlog_poly_supported(how >= 2 ? qor::SUMLOG_PATH_AVX512 : qor::SUMLOG_PATH_AVX2)) {
    state.SkipWithError("not on this processor");
    return;
  }
  qor::build_sumlog();
  qor::prepare_sumlog_poly();
  std::mt19937 rng(5);
  std::vector<int32_t> d(4096);
  for (int32_t &x : d) x = static_cast<int32_t>(rng() % 10000);
  for (auto _ : state)
    benchmark::DoNotOptimize(how >= 2 ? corrections_avx512(d.data(), 4096, how == 2)
                                      : corrections_avx2(d.data(), 4096, how == 1));
  const char *labels[] = {"table gather, 8 lanes", "polynomial, 8 lanes", "polynomial, 16 lanes",
                          "table gather, 16 lanes"};
  state.SetLabel(labels[how]);
  state.counters["ns/16"] = benchmark::Counter(4096.0 * state.iterations() / 16,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SumlogCorrection)->ArgNames({"how"})->DenseRange(0, 3);
#endif

// The forward or backward log-sum pass over one group of sixteen random sequences in lanes, every
// row (and flow row) stored. Arguments: pass (0 forward, 1 backward), lengths (0: all 300
// residues, 1: 200..387 residues, as a length-sorted run would group them), log-sum corrections
// (0: table gather, 1: polynomial). Counts every lane's residues x model length.
void BM_LanesSum(benchmark::State &state) {
  if (!qor::lanes::lanes_supported()) {
    state.SkipWithError("no AVX-512 on this processor");
    return;
  }
  const int L = kModelLength;
  const bool backward = state.range(0) != 0, poly = state.range(2) != 0;
  qor::Model *model = random_model(L);
  qor::init_forward2(model, 1.0f, 400, 2, 1.0, 1.0, 4, 0, 2, nullptr);
  qor::LaneModel lm;
  qor::LaneTables tables;
  qor::prepare_lane_model(qor::dp_thread_engine().FB, backward ? 1 : 0, qor::dp_thread_engine().jump_in_cost, qor::dp_thread_engine().jump_out_cost, &tables, &lm);
  std::vector<qor::Sequence *> seqs;
  qor::LaneGroup g;
  g.count = qor::lanes::LANES;
  double cells = 0;
  int longest = 0;
  for (int s = 0; s < g.count; s++) {
    const int n = state.range(1) == 0 ? 300 : 200 + s * 200 / g.count;
    seqs.push_back(random_sequence(n, 500 + s));
    g.seq[s].letters = seqs.back()->tracks[0].letters;
    g.seq[s].n = n;
    cells += static_cast<double>(n) * L;
    longest = std::max(longest, n);
  }
  std::vector<qor::lanes::LaneCell> rows(static_cast<size_t>(longest + 1) * (L + 2));
  std::vector<qor::lanes::LaneFlow> flows(backward ? rows.size() : 0);
  int32_t totals[qor::lanes::LANES];
  if (!poly) qor::sumlog_poly_exact = false;
  for (auto _ : state) {
    if (backward)
      qor::lanes::lanes_sum_backward(lm, g, 2, rows.data(), flows.data(), totals);
    else
      qor::lanes::lanes_sum_forward(lm, g, 2, rows.data(), totals);
    benchmark::DoNotOptimize(totals[0]);
  }
  qor::check_sumlog_poly(nullptr);
  state.SetLabel(poly ? "polynomial" : "table gather");
  state.counters["Mcells/s"] =
      benchmark::Counter(cells * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  qor::free_forward2();
  for (qor::Sequence *s : seqs) qor::free_sequence(s);
  qor::free_model(model);
}
BENCHMARK(BM_LanesSum)->ArgNames({"backward", "mixed", "poly"})->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

// ---- Whole passes -----------------------------------------------------------------------------

// forback2 over a set of sequences with the default parameters (maxmem 20000000, local mode 2,
// jump probabilities 1) in the given style (a posterior-decoding style with room for the longest
// sequence's posteriors); Mcells/s counts every sequence's residues x model length.
void run_passes(benchmark::State &state, qor::Model *model, const std::vector<qor::Sequence *> &seqs,
                int path, int style = 1) {
  path = qor::dprow_select_path(path);
  int maxlen = 0;
  double cells = 0;
  for (qor::Sequence *s : seqs) maxlen = std::max(maxlen, s->length);
  qor::maxmem = 20000000;
  const int32_t posterior_bound = qor::maxposdecodemem;
  if (style != 1) qor::maxposdecodemem = 1000000000;
  qor::init_forward2(model, 1.0f, maxlen, 2, 1.0, 1.0, style, 0, 2, nullptr);
  qor::maxposdecodemem = posterior_bound;
  for (qor::Sequence *s : seqs) cells += static_cast<double>(s->length) * qor::dp_thread_engine().FB->length;
  for (auto _ : state)
    for (qor::Sequence *s : seqs) benchmark::DoNotOptimize(qor::forback2(s, nullptr, 0));
  state.SetLabel(std::string(path_name(path)) + ", L " + std::to_string(qor::dp_thread_engine().FB->length) + ", " +
                 std::to_string(seqs.size()) + " sequences, mean length " +
                 std::to_string(static_cast<int>(cells / qor::dp_thread_engine().FB->length / seqs.size() + 0.5)));
  state.counters["Mcells/s"] =
      benchmark::Counter(cells * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  qor::free_forward2();
  qor::dprow_select_path(qor::DPROW_AVX2);
}

// The random 260-position model, one random sequence of n residues. Arguments: n, implementation.
void BM_Forback2Viterbi(benchmark::State &state) {
  qor::Model *model = random_model(kModelLength);
  std::vector<qor::Sequence *> seqs = {random_sequence(static_cast<int>(state.range(0)), 11)};
  run_passes(state, model, seqs, static_cast<int>(state.range(1)));
  for (qor::Sequence *s : seqs) qor::free_sequence(s);
  qor::free_model(model);
}
BENCHMARK(BM_Forback2Viterbi)
    ->ArgNames({"n", "vector"})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Args({5000, 0})
    ->Args({5000, 1});

// The kinase domain profile in local mode. Arguments: sequences (0: 50 emitted by the model, 1: 50
// random of 300 residues, 2: one random of 5000 residues), implementation.
void BM_Forback2Pkinase(benchmark::State &state) {
  qor::Model *model = real_model("model_Pkinase.mod");
  std::vector<qor::Sequence *> seqs;
  int kind = static_cast<int>(state.range(0));
  if (kind == 0) {
    qor::FBmodel *fb = qor::model2fbmodel(model, nullptr, 1.0f);
    std::mt19937 rng(3);
    for (int x = 0; x < 50; x++) seqs.push_back(emitted_sequence(fb, rng, 2000));
    qor::clear_FBmodel(fb);
    free(fb);
  } else if (kind == 1) {
    for (int x = 0; x < 50; x++) seqs.push_back(random_sequence(300, 100 + x));
  } else {
    seqs.push_back(random_sequence(5000, 99));
  }
  run_passes(state, model, seqs, static_cast<int>(state.range(1)));
  for (qor::Sequence *s : seqs) qor::free_sequence(s);
  qor::free_model(model);
}
BENCHMARK(BM_Forback2Pkinase)->ArgNames({"seqs", "vector"})->ArgsProduct({{0, 1, 2}, {0, 1}});

// The one-sequence posterior path on the kinase domain profile: one random sequence of 5500 residues
// (the length of the long bench set) in a posterior-decoding style: the forward and backward
// log-sum passes, the posterior tables and the alignment over them. Arguments: style (4: state
// and transition posteriors, 5: state posteriors), implementation.
void BM_Forback2Posterior(benchmark::State &state) {
  qor::Model *model = real_model("model_Pkinase.mod");
  std::vector<qor::Sequence *> seqs = {random_sequence(5500, 98)};
  run_passes(state, model, seqs, static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
  for (qor::Sequence *s : seqs) qor::free_sequence(s);
  qor::free_model(model);
}
BENCHMARK(BM_Forback2Posterior)->ArgNames({"style", "vector"})->ArgsProduct({{4, 5}, {0, 1}});

// The globin profile in local mode on the 45 globins. Argument: implementation.
void BM_Forback2Globins(benchmark::State &state) {
  qor::Model *model = real_model("model_globins4.mod");
  std::vector<qor::Sequence *> seqs = globins();
  run_passes(state, model, seqs, static_cast<int>(state.range(0)));
  for (qor::Sequence *s : seqs) qor::free_sequence(s);
  qor::free_model(model);
}
BENCHMARK(BM_Forback2Globins)->ArgNames({"vector"})->Arg(0)->Arg(1);

// ---- Viterbi lanes ----------------------------------------------------------------------------

// The kinase profile in local mode and 2000 sequences it emits (the throughput script's kind of
// database), made once.
struct LaneData {
  qor::Model *model = nullptr;
  std::vector<qor::Sequence *> seqs;
  double residues = 0;
};
const LaneData &lane_data() {
  static LaneData d;
  if (d.model != nullptr) return d;
  d.model = real_model("model_Pkinase.mod");
  qor::FBmodel *fb = qor::model2fbmodel(d.model, nullptr, 1.0f);
  std::mt19937 rng(5);
  for (int x = 0; x < 2000; x++) d.seqs.push_back(emitted_sequence(fb, rng, 2000));
  qor::clear_FBmodel(fb);
  free(fb);
  for (qor::Sequence *s : d.seqs) d.residues += s->length;
  return d;
}

// One lane group's forward pass with traces, again and again: the 16 (or 8) sequences of the
// middle of the 2000 by length. Argument: implementation (1 AVX2, 8 lanes; 2 AVX-512, 16 lanes).
void BM_LaneKernel(benchmark::State &state) {
  const LaneData &d = lane_data();
  int path = static_cast<int>(state.range(0));
  if (qor::dprow_supported_path() < path) {
    state.SkipWithError("the processor lacks this instruction set");
    return;
  }
  qor::init_forward2(d.model, 1.0f, 2000, 2, 1.0, 1.0, 1, 0, 2, nullptr);
  const int L = qor::dp_thread_engine().FB->length, W = path == qor::DPROW_AVX512 ? 16 : 8;
  std::vector<qor::Sequence *> sorted = d.seqs;
  std::sort(sorted.begin(), sorted.end(),
            [](qor::Sequence *a, qor::Sequence *b) { return a->length < b->length; });
  // The lane model as the alignment runs build it.
  qor::LaneTables tables;
  qor::LaneModel model;
  qor::prepare_lane_model(qor::dp_thread_engine().FB, 0, qor::dp_thread_engine().jump_in_cost,
                          qor::dp_thread_engine().jump_out_cost, &tables, &model);
  model.mode = 2;
  model.renormalise = 1;
  qor::LaneGroup g;
  g.lanes = W;
  g.count = W;
  g.rows = 0;
  double cells = 0;
  for (int l = 0; l < qor::LANES_MAX; l++)
    g.seq[l] = qor::LaneSeq{nullptr, nullptr, 0, INT64_MAX, INT64_MIN, 0, 0};
  for (int l = 0; l < W; l++) {
    qor::Sequence *s = sorted[sorted.size() / 2 + l];
    g.seq[l] = qor::LaneSeq{s->tracks[0].letters, nullptr, s->length, INT64_MAX, INT64_MIN, 0, 0};
    g.rows = std::max(g.rows, s->length);
    cells += static_cast<double>(s->length) * L;
  }
  std::vector<unsigned char> store(qor::lane_trace_bytes(g.rows, L)), scratch(qor::lane_scratch_bytes(L));
  g.masks = reinterpret_cast<uint16_t *>(store.data());
  g.scratch =
      reinterpret_cast<int32_t *>((reinterpret_cast<uintptr_t>(scratch.data()) + 63) & ~uintptr_t(63));
  for (auto _ : state) {
    if (W == 16)
      qor::lanes_viterbi_avx512(model, g);
    else
      qor::lanes_viterbi_avx2(model, g);
    benchmark::DoNotOptimize(g.end[0]);
  }
  state.SetLabel(std::to_string(W) + " lanes, L " + std::to_string(L) + ", rows " + std::to_string(g.rows));
  state.counters["Mcells/s"] =
      benchmark::Counter(cells * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  qor::free_forward2();
}
BENCHMARK(BM_LaneKernel)->ArgNames({"path"})->Arg(1)->Arg(2);

// The group of the 16 sequences of the middle of the 2000 by length: into g, its DP cells for a
// model of length L into cells; returns its longest sequence's length.
int middle_group(const LaneData &d, int L, qor::LaneGroup *g, double *cells) {
  std::vector<qor::Sequence *> sorted = d.seqs;
  std::sort(sorted.begin(), sorted.end(),
            [](qor::Sequence *a, qor::Sequence *b) { return a->length < b->length; });
  g->count = qor::lanes::LANES;
  *cells = 0;
  int longest = 0;
  for (int s = 0; s < g->count; s++) {
    const qor::Sequence *seq = sorted[sorted.size() / 2 + s];
    g->seq[s].letters = seq->tracks[0].letters;
    g->seq[s].n = seq->length;
    *cells += static_cast<double>(seq->length) * L;
    longest = std::max(longest, seq->length);
  }
  return longest;
}

// The log-sum passes in lanes as the posterior styles run them, on the kinase profile: one group of
// the 16 sequences of the middle of the 2000 by length, the forward pass over two alternating rows,
// the backward pass by residue over two rows without flow rows (a lane whose sequence has ended
// holding the initial row). Arguments: pass (0 forward, 1 backward), local mode (0 global, as
// adpstyle 4 runs them; 2 local, as adpstyle 5 and the path posteriors with the default local mode),
// span (1: each row's lane extremes taken as the row is made, as styles 4 and 5 take them).
void BM_LanesSumPkinase(benchmark::State &state) {
  if (!qor::lanes::lanes_supported()) {
    state.SkipWithError("no AVX-512 on this processor");
    return;
  }
  const LaneData &d = lane_data();
  const bool backward = state.range(0) != 0;
  const int mode = static_cast<int>(state.range(1));
  alignas(64) int32_t hi_store[qor::lanes::LANES], lo_store[qor::lanes::LANES];
  int32_t *hi = state.range(2) != 0 ? hi_store : nullptr, *lo = hi != nullptr ? lo_store : nullptr;
  qor::init_forward2(d.model, 1.0f, 2000, 2, 1.0, 1.0, 4, 0, 2, nullptr);
  qor::prepare_sumlog_poly();
  const int L = qor::dp_thread_engine().FB->length, W = L + 2;
  qor::LaneModel lm;
  qor::LaneTables tables;
  qor::prepare_lane_model(qor::dp_thread_engine().FB, backward ? 1 : 0, qor::dp_thread_engine().jump_in_cost, qor::dp_thread_engine().jump_out_cost, &tables, &lm);
  qor::LaneGroup g;
  double cells = 0;
  const int longest = middle_group(d, L, &g, &cells);
  std::vector<qor::lanes::LaneCell> rows(3 * static_cast<size_t>(W));
  qor::lanes::LaneCell *a = rows.data(), *b = a + W, *initial = b + W;
  qor::lanes::lanes_sum_backward_init(lm, initial, nullptr);
  for (auto _ : state) {
    if (backward) {
      for (int j = longest - 1; j >= 0; j--) {
        qor::lanes::lanes_sum_backward_residue(lm, g, j, mode, j == longest - 1 ? initial : a, b, hi, lo);
        for (int s = 0; s < g.count; s++)
          if (j >= g.seq[s].n)
            for (int k = 0; k < W; k++)
              b[k].D[s] = initial[k].D[s], b[k].M[s] = initial[k].M[s], b[k].I[s] = initial[k].I[s];
        std::swap(a, b);
      }
    } else {
      qor::lanes::lanes_sum_init_row(lm, a);
      for (int j = 0; j < longest; j++) {
        qor::lanes::lanes_sum_forward_row(lm, g, j, mode, a, b, hi, lo);
        std::swap(a, b);
      }
    }
    benchmark::DoNotOptimize(a[L + 1].D[0]);
  }
  state.SetLabel(std::string(backward ? "backward" : "forward") + (mode == 0 ? ", global" : ", local") +
                 (hi != nullptr ? ", span" : "") + ", rows " + std::to_string(longest));
  state.counters["Mcells/s"] =
      benchmark::Counter(cells * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  qor::free_forward2();
}
BENCHMARK(BM_LanesSumPkinase)->ArgNames({"backward", "mode", "span"})->ArgsProduct({{0, 1}, {0, 2}, {0, 1}});

// The posterior-decoding sweep in lanes (-adpstyle 4 and 5) on the kinase profile: the group of
// BM_LanesSumPkinase, its forward and backward rows made once and kept whole, then the sweep over
// them again and again, with (trace 1) or without each lane's traceback. With cached 1 every
// residue reads the same four rows (the costs are meaningless): the sweep's arithmetic without
// waiting for rows from memory. Arguments: style (4 or 5), local mode (0 global, 2 local), trace,
// cached.
void BM_LanesDecodePkinase(benchmark::State &state) {
  if (!qor::lanes::lanes_supported()) {
    state.SkipWithError("no AVX-512 on this processor");
    return;
  }
  const LaneData &d = lane_data();
  const int style = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1));
  const bool trace = state.range(2) != 0, cached = state.range(3) != 0;
  qor::init_forward2(d.model, 1.0f, 2000, mode, 1.0, 1.0, style, 0, 2, nullptr);
  qor::prepare_sumlog_poly();
  const int L = qor::dp_thread_engine().FB->length, W = L + 2;
  qor::LaneModel lm, rlm;
  qor::LaneTables tables, rtables;
  qor::prepare_lane_model(qor::dp_thread_engine().FB, 0, qor::dp_thread_engine().jump_in_cost,
                          qor::dp_thread_engine().jump_out_cost, &tables, &lm);
  qor::prepare_lane_model(qor::dp_thread_engine().FB, 1, qor::dp_thread_engine().jump_in_cost,
                          qor::dp_thread_engine().jump_out_cost, &rtables, &rlm);
  qor::LaneGroup g;
  double cells = 0;
  const int longest = middle_group(d, L, &g, &cells);
  const int pass_mode = style == 4 ? 0 : mode;
  std::vector<qor::lanes::LaneCell> fwd(static_cast<size_t>(longest + 1) * W),
      back(static_cast<size_t>(longest) * W), initial(W);
  int32_t total[qor::lanes::LANES] = {};
  qor::lanes::lanes_sum_forward(lm, g, pass_mode, fwd.data(), total);
  qor::lanes::lanes_sum_backward_init(rlm, initial.data(), nullptr);
  for (int j = longest - 1; j >= 0; j--) {
    qor::lanes::LaneCell *cur = back.data() + static_cast<size_t>(j) * W;
    qor::lanes::lanes_sum_backward_residue(rlm, g, j, pass_mode, j == longest - 1 ? initial.data() : cur + W, cur);
    for (int s = 0; s < g.count; s++)
      if (j >= g.seq[s].n)
        for (int k = 0; k < W; k++)
          cur[k].D[s] = initial[k].D[s], cur[k].M[s] = initial[k].M[s], cur[k].I[s] = initial[k].I[s];
  }
  const qor::lanes::DecodeRows rows{fwd.data(), back.data(), initial.data()};
  qor::lanes::DecodeWork work;
  int32_t best[qor::lanes::LANES] = {};
  std::vector<int32_t> path(static_cast<size_t>(longest) + 2 * L + 4);
  for (auto _ : state) {
    if (cached) {
      qor::lanes::lanes_decode_start(rlm, g, style, total, fwd.data(), back.data(), work);
      const int c = longest / 2;
      for (int j = 0; j < longest; j++) {
        qor::lanes::DecodeResidueRows x;
        x.P = fwd.data() + static_cast<size_t>(c) * W, x.F = x.P + W;
        x.B = back.data() + static_cast<size_t>(c) * W, x.Q = x.B + W;
        qor::lanes::lanes_decode_residue(rlm, qor::dp_thread_engine().FB->nodeinfo, g, style,
                                         qor::dp_thread_engine().SW_mode, total, j, x, work, best);
      }
    } else {
      qor::lanes::lanes_decode_sweep(rlm, qor::dp_thread_engine().FB->nodeinfo, g, style,
                                     qor::dp_thread_engine().SW_mode, total, rows, work, best);
    }
    if (trace)
      for (int s = 0; s < g.count; s++)
        benchmark::DoNotOptimize(qor::lanes::lanes_decode_traceback(work, L, s, g.seq[s].n, path.data(),
                                                                    static_cast<int>(path.size())));
    benchmark::DoNotOptimize(best[0]);
  }
  state.SetLabel("style " + std::to_string(style) + (mode == 0 ? ", global" : ", local") +
                 (trace ? ", traceback" : "") + (cached ? ", rows cached" : "") + ", rows " +
                 std::to_string(longest));
  state.counters["Mcells/s"] =
      benchmark::Counter(cells * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  qor::free_forward2();
}
BENCHMARK(BM_LanesDecodePkinase)
    ->ArgNames({"style", "mode", "trace", "cached"})
    ->Args({4, 0, 0, 0})
    ->Args({4, 2, 0, 0})
    ->Args({4, 2, 1, 0})
    ->Args({5, 2, 0, 0})
    ->Args({4, 2, 0, 1})
    ->Args({5, 2, 0, 1});

// The 2000 sequences aligned as align_sequences aligns a table (default parameters, local mode):
// through the lanes (sorting, groups, traceback, encoding, scores in table order) or, with lanes 0,
// one sequence at a time by forback2. Arguments: implementation (0 reference, 1 AVX2, 2 AVX-512),
// lanes.
void BM_LanesTable(benchmark::State &state) {
  const LaneData &d = lane_data();
  int path = qor::dprow_select_path(static_cast<int>(state.range(0)));
  qor::dp_lanes = static_cast<int>(state.range(1));
  qor::maxmem = 20000000;
  std::vector<qor::Sequence *> seqs = d.seqs;
  qor::SequenceTable table{static_cast<int32_t>(seqs.size()), static_cast<int32_t>(seqs.size()), seqs.data()};
  qor::init_forward2(d.model, 1.0f, 2000, 2, 1.0, 1.0, 1, 0, 2, nullptr);
  int served = 0;
  for (auto _ : state) {
    qor::LaneRun *run = qor::lanes_align_table(qor::dp_thread_engine(), &table);
    served = qor::lanes_served(run);
    for (int i = 0; i < table.count; i++) benchmark::DoNotOptimize(qor::lanes_finish(qor::dp_thread_engine(), run, i, seqs[i], 0));
    qor::free_lane_run(run);
  }
  state.SetLabel(std::string(path == 0   ? "reference"
                             : path == 1 ? "avx2"
                                         : "avx512") +
                 ", " + std::to_string(served) + " of " + std::to_string(table.count) + " in lanes");
  state.counters["Mcells/s"] = benchmark::Counter(d.residues * qor::dp_thread_engine().FB->length * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
  qor::free_forward2();
  qor::dp_lanes = 1;
  qor::dprow_select_path(qor::dprow_supported_path());
}
BENCHMARK(BM_LanesTable)->ArgNames({"path", "lanes"})->Args({0, 0})->Args({1, 0})->Args({1, 1})->Args({2, 1});

}  // namespace

BENCHMARK_MAIN();
