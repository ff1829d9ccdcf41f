// The engine record: a fresh engine has the sizes and settings of the process-wide engine before
// its first set-up; freeing accepts null, a fresh engine and one holding storage (the sanitizer
// build checks that nothing leaks); and an engine of its own, set up and aligning through the
// functions that take it, gives exactly what the calling thread's engine gives, whatever state
// the thread's engine is in.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dp_test_support.h"
#include "init/init.h"

namespace {

TEST(DPEngine, FreshEngineAndNullSafeRelease) {
  qor::free_dp_engine(nullptr);
  qor::DPEngine *e = qor::create_dp_engine();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->FB, nullptr);
  EXPECT_EQ(e->PD, nullptr);
  EXPECT_EQ(e->DP_style, qor::DP_STYLE_FORWARD);
  EXPECT_EQ(e->rowtot, -1);
  EXPECT_EQ(e->rowbytes, -1);
  EXPECT_EQ(e->dpalen, -1);
  EXPECT_EQ(e->dpmemalloc, 0);
  EXPECT_EQ(e->posdecodeseqlen, 0);
  EXPECT_EQ(e->jump_in_cost, 80000);
  EXPECT_EQ(e->jump_out_cost, 80000);
  EXPECT_EQ(e->scalefactor, 1000.0f);
  for (int t = 0; t < qor::MAX_TRACKS; t++) {
    EXPECT_EQ(e->ps_scale[t], 1.0) << t;
    EXPECT_EQ(e->ps_shift[t], 0.0) << t;
  }
  qor::free_dp_engine(e);

  // An engine holding tables, posteriors and rows.
  e = qor::create_dp_engine();
  e->FB = qor::alloc_FBmodel();
  qor::size_FBmodel(e->FB, 3, qor::alphabet->fwild_length, 1);
  e->FBtrack[0] = e->FB;
  e->PD = qor::alloc_PDmodel();
  qor::zero_PDmodel(e->PD, 3, 5, 0);
  e->dpspace = static_cast<qor::DPcell *>(qor::mem_alloc(100 * sizeof(qor::DPcell)));
  e->rowindex = static_cast<int32_t *>(qor::mem_alloc(10 * sizeof(int32_t)));
  qor::free_dp_engine(e);
}

// What one alignment gives: the cost, the alignment, the path posteriors and the messages.
struct Outcome {
  double cost;
  std::string alignment, path, messages;
  bool operator==(const Outcome &o) const {
    return cost == o.cost && alignment == o.alignment && path == o.path && messages == o.messages;
  }
};

std::string show(const Outcome &o) {
  return "cost " + std::to_string(o.cost) + " alignment " + o.alignment + " path " + o.path + " messages [" +
         o.messages + "]";
}

// The sequences of one case, drawn from its seed; for the path-posterior style each carries the
// alignment the thread's engine gives it by Viterbi.
std::vector<qor::Sequence *> case_sequences(unsigned seed, int count, bool aligned, qor::Model *model) {
  std::mt19937 rng(seed);
  std::vector<qor::Sequence *> seqs;
  int longest = 0;
  for (int x = 0; x < count; x++) {
    seqs.push_back(dptest::random_sequence(rng, static_cast<int>(rng() % 160)));
    longest = std::max(longest, seqs.back()->length);
  }
  if (aligned) {
    testing::internal::CaptureStderr();
    qor::init_forward2(model, 1.0f, longest, 2, 1.0, 1.0, qor::DP_STYLE_VITERBI, 0, 2, nullptr);
    for (qor::Sequence *s : seqs) qor::forback2(s, nullptr, 0);
    qor::free_forward2();
    testing::internal::GetCapturedStderr();
  }
  return seqs;
}

Outcome align(qor::DPEngine *e, qor::Sequence *seq) {
  Outcome o;
  testing::internal::CaptureStderr();
  o.cost = e != nullptr ? qor::forback2(*e, seq, nullptr, 0) : qor::forback2(seq, nullptr, 0);
  o.messages = testing::internal::GetCapturedStderr();
  o.alignment = dptest::alignment_bytes(seq);
  if (seq->path != nullptr)
    for (int j = 0; j < seq->length; j++)
      o.path += std::to_string(seq->path[j].log_posterior) + "/" + std::to_string(seq->path[j].position) +
                "/" + std::to_string(seq->path[j].match) + " ";
  return o;
}

// Each case: a random model and sequences aligned first on the thread's engine, then on an engine
// of its own while the thread's engine is set up for another model in another mode and style
// (and aligns a sequence of its own between them). Both give the same outcomes, and the thread's
// engine gives the same outcome for its sequence before and after. A small row store forces
// checkpoints in some cases.
TEST(DPEngine, AnEngineOfItsOwnAlignsAsTheThreadEngine) {
  struct Case {
    int style, sw;
    double jump_in, jump_out;
  } const cases[] = {{1, 0, 1.0, 1.0}, {1, 2, 0.3, 0.05}, {1, 1, 0.2, 0.2},  {4, 2, 0.3, 0.05},
                     {5, 0, 1.0, 1.0}, {6, 2, 0.3, 0.05}, {100, 1, 1.0, 1.0}};
  const int32_t saved_maxmem = qor::maxmem, saved_posmem = qor::maxposdecodemem;
  qor::maxposdecodemem = 100000000;
  unsigned seed = 900;
  for (const Case &c : cases) {
    for (int small_store = 0; small_store < 2; small_store++, seed++) {
      std::mt19937 rng(seed);
      const int L = 5 + static_cast<int>(rng() % 60);
      qor::Model *model = dptest::random_model(rng, L, rng() % 2 ? 3 : 4000);
      qor::Model *other = dptest::random_model(rng, 9);
      qor::maxmem = small_store ? 12 * (L + 4) * static_cast<int>(sizeof(qor::DPcell)) : 20000000;
      const bool aligned = qor::dp_style_path_posterior(c.style);
      const int count = 6;
      const int maxlen = 160;
      auto setup = [&](qor::DPEngine *e) {
        testing::internal::CaptureStderr();
        if (e != nullptr)
          qor::init_forward2(*e, model, 1.0f, maxlen, c.sw, c.jump_in, c.jump_out, c.style, 0, 0, nullptr);
        else
          qor::init_forward2(model, 1.0f, maxlen, c.sw, c.jump_in, c.jump_out, c.style, 0, 0, nullptr);
        return testing::internal::GetCapturedStderr();
      };

      // On the thread's engine.
      std::vector<qor::Sequence *> first = case_sequences(seed, count, aligned, model);
      const std::string thread_setup = setup(nullptr);
      std::vector<Outcome> want;
      for (qor::Sequence *s : first) {
        want.push_back(align(nullptr, s));
        EXPECT_EQ(want.back().messages.find("Viterbi aligned"), std::string::npos) << want.back().messages;
      }
      qor::free_forward2();

      // The thread's engine set up otherwise, an engine of its own beside it.
      qor::Sequence *mine = dptest::random_sequence(rng, 30, "thread");
      testing::internal::CaptureStderr();
      qor::init_forward2(other, 1.0f, 40, 0, 1.0, 1.0, qor::DP_STYLE_VITERBI, 0, 2, nullptr);
      testing::internal::GetCapturedStderr();
      const Outcome thread_before = align(nullptr, mine);
      qor::DPEngine *e = qor::create_dp_engine();
      std::vector<qor::Sequence *> second = case_sequences(seed, count, aligned, model);
      // (case_sequences left the thread's engine released when aligned: set it up again.)
      if (aligned) {
        testing::internal::CaptureStderr();
        qor::init_forward2(other, 1.0f, 40, 0, 1.0, 1.0, qor::DP_STYLE_VITERBI, 0, 2, nullptr);
        testing::internal::GetCapturedStderr();
      }
      EXPECT_EQ(setup(e), thread_setup) << "seed " << seed;
      for (int x = 0; x < count; x++) {
        Outcome got = align(e, second[x]);
        ASSERT_EQ(got, want[x]) << "seed " << seed << " style " << c.style << " sw " << c.sw << " sequence "
                                << x << " (" << second[x]->length << " residues)\nown engine    " << show(got)
                                << "\nthread engine " << show(want[x]);
      }
      // The thread's engine is as it was: its model, and the same outcome for its sequence.
      ASSERT_NE(qor::dp_thread_engine().FB, nullptr);
      EXPECT_EQ(qor::dp_thread_engine().FB->length, 9);
      EXPECT_EQ(align(nullptr, mine), thread_before) << "seed " << seed;

      qor::free_dp_engine(e);
      qor::free_forward2();
      for (qor::Sequence *s : first) qor::free_sequence(s);
      for (qor::Sequence *s : second) qor::free_sequence(s);
      qor::free_sequence(mine);
      qor::free_model(model);
      qor::free_model(other);
    }
  }
  qor::maxmem = saved_maxmem;
  qor::maxposdecodemem = saved_posmem;
}

}  // namespace
