// Loading the models of a run: the track checks, the exclusivity of the model sources, per-track
// files with their coefficients and lengths, the model parameter, and the query-sequence model.
#include <gtest/gtest.h>

#include "prepare_test_support.h"

using namespace qor;
using preptest::exact;
using preptest::in_child;
using preptest::setup;
using preptest::TempDir;

// printf format for the count message the loader writes when the track counts disagree. Its three
// %d fields take, in order, the number of models, the number of coefficients and the number of
// alphabets. Each case fills in its own counts.
static const char *const TRACK_MESSAGE =
    "Track models require matching numbers of alphabet definitions\n"
    "  track model filenames, and track coefficients.  Instead, there\n"
    "  are %d models (-trackmod), %d coefficients (-trackcoeff), and\n"
    "  %d alphabets (-a).  Use comma-separated lists with these options.\n";

// Fills TRACK_MESSAGE with the given counts. The 400-byte buffer holds the roughly 250 characters
// of text plus three numbers; snprintf would cut off anything longer rather than overrun.
static std::string track_message(int models, int coefficients, int alphabets) {
  char buf[400];
  snprintf(buf, sizeof buf, TRACK_MESSAGE, models, coefficients, alphabets);
  return buf;
}

// Parameters, alphabets for `tracks` tracks (protein, then EHL), no progress stream.
static void setup_tracks(int tracks) {
  setup("protein");
  // Only one extra alphabet is ever installed, so callers pass 1 or 2 tracks.
  if (tracks > 1) init_alphabet_by_name("EHL", 1, "test");
  verbout = nullptr;
}

// Writes a model of length L for track t (its alphabet current while the text is made).
static std::string write_track_model(const TempDir &dir, const std::string &name, int L, int t) {
  // model_text takes the alphabet name and the record widths from the current alphabet. Switching
  // to track t makes the file match track t's letters, and restoring afterwards leaves track 0
  // current for the code under test.
  Alphabet *saved = alphabet;
  alphabet = alphabets[t];
  std::string file = dir.write(name, preptest::model_text(L));
  alphabet = saved;
  return file;
}

// Each case runs twice. With failures fatal (last argument 1), the run must exit with code 1 after
// the count message and the error line. With failures not fatal (0), the call must return 0 and
// write only the count message.
TEST(TrackModels, TrackCountsMustMatchTheAlphabets) {
  struct Case {
    int alphabets;
    const char *trackmod, *trackcoeff;
    int require_all;
    // Counts the message should report. For example, "a.mod,b.mod" counts as 2 models, and a null
    // coefficient list counts as 0.
    int models, coefficients;
  } cases[] = {
      {1, "a.mod,b.mod", nullptr, 1, 2, 0},  // more models than alphabets
      {1, "a.mod,b.mod", nullptr, 0, 2, 0},  // even when not every track needs one
      {2, "a.mod", "1,1", 0, 1, 2},          // coefficients do not match the models
      {2, "a.mod", nullptr, 1, 1, 0},        // every track needs a model
  };
  for (const Case &c : cases) {
    std::string expected = track_message(c.models, c.coefficients, c.alphabets);
    // exact() anchors the whole stderr of the death-test child, so any extra output makes the case
    // fail.
    EXPECT_EXIT(
        {
          setup_tracks(c.alphabets);
          Model **models = nullptr;
          float *coefficients = nullptr;
          read_and_process_track_models(nullptr, nullptr, &models, &coefficients, c.trackmod, c.trackcoeff, 1,
                                        2, &Score, stdout, c.require_all, 1);
        },
        testing::ExitedWithCode(1), exact(expected + "Error: Tracks must correspond to alphabets.\n\n"));
    // The case is captured by value because the body runs in a forked child after the loop
    // variable's scope.
    in_child([c, expected] {
      setup_tracks(c.alphabets);
      Model **models = nullptr;
      float *coefficients = nullptr;
      int n = -1;
      std::string err = preptest::stderr_of([&] {
        n = read_and_process_track_models(nullptr, nullptr, &models, &coefficients, c.trackmod, c.trackcoeff,
                                          1, 2, &Score, stdout, c.require_all, 0);
      });
      // A return of 0 is how the loader reports failure when failures are not fatal.
      EXPECT_EQ(n, 0);
      EXPECT_EQ(err, expected);
      // The count is 0 because nothing was loaded.
      free_track_models(&models, &coefficients, 0);
    });
  }
}

TEST(TrackModels, OnlyOneModelSource) {
  TempDir dir;  // made by the parent, which removes it
  // A base model from read_first_rmodel and a query name in Score are given together, so two
  // sources are present and the loader refuses before it reads any track file.
  EXPECT_EXIT(
      {
        setup_tracks(1);
        std::string file = write_track_model(dir, "a.mod", 3, 0);
        RModel *base = nullptr;
        read_first_rmodel(file.c_str(), "initial model", 0, &base, 1);
        Score.query = strdup("query.fa");
        Model **models = nullptr;
        float *coefficients = nullptr;
        read_and_process_track_models(&base, nullptr, &models, &coefficients, nullptr, nullptr, 1, 2, &Score,
                                      stdout, 1, 1);
      },
      testing::ExitedWithCode(1),
      exact("Error: Only one of -modelfile (or -i models), -query sequences,\nand -trackmod may be "
            "specified.\n\n"));
}

// The coefficient list "1,-2" holds a valid first value and a negative second one. The negative
// value is reset to 1.0, and the notice appears both on stderr and, prefixed with "% ", in the
// log.
TEST(TrackModels, CoefficientsAndTheirMessages) {
  in_child([] {
    setup_tracks(2);
    TempDir dir;
    std::string a = write_track_model(dir, "a.mod", 5, 0), b = write_track_model(dir, "b.mod", 5, 1);
    std::string trackmod = a + "," + b;
    Model **models = nullptr;
    float *coefficients = nullptr;
    int n = -1;
    std::string log, err = preptest::stderr_of([&] {
                       log = preptest::output_of([&](FILE *out) {
                         n = read_and_process_track_models(nullptr, nullptr, &models, &coefficients,
                                                           trackmod.c_str(), "1,-2", 1, 2, &Score, out, 1, 1);
                       });
                     });
    // ASSERT stops the test here so the checks below never index arrays that were not returned.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(err, "Track 1 coef < 0 (-2.000).  Resetting to 1.0.\n");
    EXPECT_EQ(log,
              "% Subsequence-submodel (local) (SW = 2)\n"
              "% Simple scores adjusted by +1.5*ln(seq len) (adjust_score = 2)\n"
              "% Track 0 FIMs added (geometric mean of match probabilities (6))\n"
              "% Track 0 Coeff 1.000 File " +
                  a +
                  "\n"
                  "% Track 1 FIMs added (geometric mean of match probabilities (6))\n"
                  "% Track 1 coef < 0 (-2.000).  Resetting to 1.0.\n"
                  "% Track 1 Coeff 1.000 File " +
                  b + "\n");
    EXPECT_EQ(coefficients[0], 1.0f);
    EXPECT_EQ(coefficients[1], 1.0f);
    // Length 5 becomes 6 once free insertion modules are added (the 1 and 2 passed before &Score,
    // local SW mode).
    EXPECT_EQ(models[0]->length, 6);
    EXPECT_EQ(models[1]->length, 6);
    // fill_node writes nine transitions followed by match and insert rows. 2*3+9 = 15 therefore
    // means rows of three letters, which is the width of track 1's alphabet, not protein's.
    EXPECT_EQ(models[1]->nodes[1]->block_length, 2 * 3 + 9) << "track 1's model is in track 1's alphabet";
    EXPECT_EQ(alphabet, alphabets[0]) << "track 0's alphabet is current again";
    // free_track_models clears both caller pointers, as the next two checks show.
    free_track_models(&models, &coefficients, n);
    EXPECT_EQ(models, nullptr);
    EXPECT_EQ(coefficients, nullptr);
  });
}

// "0.5x" begins with a number but has trailing text, and the loader rejects it as a whole. The log
// goes to /dev/null so only stderr is matched.
TEST(TrackModels, BadCoefficientIsFatal) {
  TempDir dir;  // made by the parent, which removes it
  EXPECT_EXIT(
      {
        setup_tracks(1);
        std::string a = write_track_model(dir, "a.mod", 5, 0);
        Model **models = nullptr;
        float *coefficients = nullptr;
        read_and_process_track_models(nullptr, nullptr, &models, &coefficients, a.c_str(), "0.5x", 1, 2,
                                      &Score, fopen("/dev/null", "w"), 1, 1);
      },
      testing::ExitedWithCode(1), "Error: Track 0 coefficient \"0.5x\" \\(-trackcoeff\\) is not a number\n");
}

TEST(TrackModels, TrackModelsOfDifferentLengths) {
  // The reported lengths, 120 and 121, are the file lengths 119 and 120 after the free insertion
  // modules are added.
  const char *expected = "Track model 0 has length 120, while TM 1 has length 121\n";
  TempDir dir;  // made by the parent, which removes it
  EXPECT_EXIT(
      {
        setup_tracks(2);
        std::string trackmod =
            write_track_model(dir, "a.mod", 119, 0) + "," + write_track_model(dir, "b.mod", 120, 1);
        Model **models = nullptr;
        float *coefficients = nullptr;
        read_and_process_track_models(nullptr, nullptr, &models, &coefficients, trackmod.c_str(), nullptr, 1,
                                      2, &Score, fopen("/dev/null", "w"), 1, 1);
      },
      testing::ExitedWithCode(1),
      exact(std::string(expected) + "Error: All track models must have same length.\n"));
  // The same load with failures not fatal returns 0, and it empties each model slot before
  // returning.
  in_child([expected] {
    setup_tracks(2);
    TempDir dir;
    std::string trackmod =
        write_track_model(dir, "a.mod", 119, 0) + "," + write_track_model(dir, "b.mod", 120, 1);
    Model **models = nullptr;
    float *coefficients = nullptr;
    int n = -1;
    std::string err = preptest::stderr_of([&] {
      preptest::output_of([&](FILE *out) {
        n = read_and_process_track_models(nullptr, nullptr, &models, &coefficients, trackmod.c_str(), nullptr,
                                          1, 2, &Score, out, 1, 0);
      });
    });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(err, expected);
    EXPECT_EQ(models[0], nullptr) << "the models loaded so far are released";
    EXPECT_EQ(models[1], nullptr);
    free_track_models(&models, &coefficients, n);
  });
}

TEST(TrackModels, EntryWithoutAModel) {
  // A file that cannot be opened yields no model even when failures are not fatal: refused.
  TempDir dir;  // made by the parent, which removes it
  EXPECT_EXIT(
      {
        setup_tracks(1);
        std::string missing = dir.path + "/missing.mod";
        Model **models = nullptr;
        float *coefficients = nullptr;
        read_and_process_track_models(nullptr, nullptr, &models, &coefficients, missing.c_str(), nullptr, 1,
                                      2, &Score, stdout, 1, 0);
      },
      testing::ExitedWithCode(1),
      "Error: Track 0 model file [^ ]*/missing.mod gave no model \\(-trackmod\\)\n");
  // A file without a model block ends the load quietly apart from the reader's warning.
  in_child([] {
    // A file that opens but holds no MODEL block gives only a warning and a return of 0, unlike
    // the missing file above.
    setup_tracks(1);
    TempDir dir;
    std::string empty = dir.write("empty.mod", "no model here\n");
    Model **models = nullptr;
    float *coefficients = nullptr;
    int n = -1;
    std::string err = preptest::stderr_of([&] {
      n = read_and_process_track_models(nullptr, nullptr, &models, &coefficients, empty.c_str(), nullptr, 1,
                                        2, &Score, stdout, 1, 0);
    });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(err, "Warning:  File or model not found in the track 0 model file " + empty + "\n");
    free_track_models(&models, &coefficients, n);
  });
}

// With no track files, no base model and no query, the fatal path stops at once. The pattern
// anchors only the start, so the rest of the message is free.
TEST(TrackModels, NoSourceIsFatalWhenFailuresAre) {
  EXPECT_EXIT(
      {
        setup_tracks(1);
        Model **models = nullptr;
        float *coefficients = nullptr;
        read_and_process_track_models(nullptr, nullptr, &models, &coefficients, nullptr, nullptr, 1, 2,
                                      &Score, stdout, 1, 1);
      },
      testing::ExitedWithCode(1), "^Error: No model given");
}

// A base model passed as the model parameter becomes the single track. Empty trackmod and
// trackcoeff strings count as no track source.
TEST(TrackModels, ModelParameterSource) {
  in_child([] {
    setup_tracks(1);
    TempDir dir;
    std::string file = write_track_model(dir, "a.mod", 7, 0);
    RModel *base = nullptr;
    ASSERT_EQ(read_first_rmodel(file.c_str(), "initial model", 0, &base, 1), 1);
    Model **models = nullptr;
    float *coefficients = nullptr;
    int n = -1;
    std::string log = preptest::output_of([&](FILE *out) {
      // SW mode 0 (global) adds no free insertion modules and leaves adjust_score at 0, so the
      // length stays 7.
      n = read_and_process_track_models(&base, "a.mod", &models, &coefficients, "", "", 1, 0, &Score, out, 1,
                                        1);
    });
    EXPECT_EQ(n, 1);
    // The loader takes ownership of the bundle and clears the caller's pointer.
    EXPECT_EQ(base, nullptr) << "the model parameter is consumed";
    EXPECT_EQ(log, "% Sequence-model (global) (SW = 0)\n% Single Track Model:  a.mod\n");
    EXPECT_EQ(models[0]->length, 7) << "no FIMs added in global mode";
    EXPECT_EQ(Score.model_length, 7);
    EXPECT_EQ(Score.adjust_score, 0);
    free_track_models(&models, &coefficients, n);
  });
}

// A model as long as the limit passed the loader and stopped later in the allocation of the model
// with its free insertion modules ("alloc_model: model length 1000001 exceeds 1000000"), naming
// neither the file nor the limit. Now the loader stops before preparation when the modules will be
// added; where they will not (global mode, or FIMs at both ends already), the model goes on into
// preparation (where this bundle without nodes 1..L stops).
TEST(TrackModels, ModelTooLongOnceFreeInsertionModulesAreAdded) {
  // Message expected when the added modules push the length past MAX_MODEL_NODES. Here 1000000 + 1
  // exceeds the limit of 1000000.
  const std::string too_long =
      "^Error: big\\.hmm: the model is too long: 1000000 positions, 1000001 with the "
      "free insertion modules added at its ends; the limit is 1000000\n";
  // Message expected when the model passes the length check. The bundle holds only slots 0, L and
  // the end node, so preparation stops at node 1.
  const std::string prepared = "^Error: Destruct_rmodel2model missing node 1 \\(of 1000000\\), no generic";
  // Cases that add modules (add_fims 1 with SW 2 or 3, or add_fims 2 even with SW 0) expect
  // too_long. Cases without modules (SW 0, add_fims 0, or F-typed end slots) expect prepared.
  struct Case {
    int add_fims, mode;
    bool fims_at_ends;
    const std::string &expected;
  } cases[] = {
      {1, 2, false, too_long}, {1, 3, false, too_long}, {2, 0, false, too_long},
      {1, 0, false, prepared}, {0, 2, false, prepared}, {1, 2, true, prepared},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("add " + std::to_string(c.add_fims) + " SW " + std::to_string(c.mode) +
                 (c.fims_at_ends ? " FIMs at both ends" : ""));
    // The exit(0) after the call makes a load that returns normally fail the check for exit code
    // 1.
    EXPECT_EXIT(
        {
          setup_tracks(1);
          RModel *base = preptest::make_rmodel(MAX_MODEL_NODES, {0, MAX_MODEL_NODES, -1});
          if (c.fims_at_ends) base->slots[0]->type = base->slots[MAX_MODEL_NODES]->type = 'F';
          Model **models = nullptr;
          float *coefficients = nullptr;
          FILE *log = fopen("/dev/null", "w");
          read_and_process_track_models(&base, "big.hmm", &models, &coefficients, "", "", c.add_fims, c.mode,
                                        &Score, log, 1, 1);
          exit(0);
        },
        testing::ExitedWithCode(1), c.expected);
  }
}

// ---- The query-sequence model -----------------------------------------------------------------

TEST(QueryModel, FirstSequenceOfTheQueryFile) {
  in_child([] {
    setup_tracks(1);
    // Needed so the query's annotation text appears in the log.
    keepannotations = 1;
    TempDir dir;
    // Copies the matrix file into a private lib/matrix/aa tree under BLASTMAT. The log must then
    // name that copy as the cost matrix.
    std::string matrix_file = std::string(QOR_TEST_DATA) + "/../../data/matrix/aa/blosum62";
    FILE *src = fopen(matrix_file.c_str(), "r");
    ASSERT_NE(src, nullptr) << matrix_file;
    std::string text;
    for (int c; (c = getc(src)) != EOF;) text += static_cast<char>(c);
    fclose(src);
    std::string installed = dir.write("lib/matrix/aa/blosum62", text);
    setenv("BLASTMAT", (dir.path + "/lib").c_str(), 1);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // Only the first record is used. Its two lines join into ACDWKLV, length 7, with W at index 3.
    std::string query = dir.write("q.fa", ">q1 first query\nACDW\nKLV\n>q2\nMMMM\n");
    free(Score.query);
    Score.query = strdup(query.c_str());
    // Marks NLLnull as set by the user. The load negates it, while mdNLLnull, which is left
    // unmarked, keeps its value.
    mark_var_changed(&Score.NLLnull);
    double nll = Score.NLLnull, md = Score.mdNLLnull;

    Model **models = nullptr;
    float *coefficients = nullptr;
    int n = -1;
    // Resets the process-wide count so that fims_added() == 1 below comes from this load alone.
    clear_fims_added();
    std::string log = preptest::output_of([&](FILE *out) {
      n = read_and_process_track_models(nullptr, nullptr, &models, &coefficients, nullptr, nullptr, 1, 2,
                                        &Score, out, 1, 1);
    });
    ASSERT_EQ(n, 1);
    char annotation[80];
    // The log shows the annotation right-aligned in a 50-character field.
    snprintf(annotation, sizeof annotation, "%50s", "first query");
    EXPECT_EQ(log, std::string("% Smith & Waterman Query Sequence:  q1\n% Query Annotation:  ") + annotation +
                       "\n% Cost matrix:  " + installed + "\n% Gap cost 12    Continue cost 1\n");
    Model *m = models[0];
    EXPECT_EQ(m->is_seqmodel, 1);
    // A sequence model has no nodes or weights. Its length lives in the query, and
    // Score.model_length takes 7 from it.
    EXPECT_EQ(m->length, 0);
    EXPECT_EQ(m->nodes[0], nullptr);
    EXPECT_EQ(m->fim_node, nullptr);
    EXPECT_EQ(m->weights, nullptr);
    ASSERT_NE(m->query, nullptr);
    EXPECT_EQ(m->query->length, 7);
    EXPECT_EQ(m->query->tracks[0].letters[3], alphabet->translate['W']);
    // In BLOSUM62, W against W scores 11.
    EXPECT_EQ(m->matrix[alphabet->translate['W']][alphabet->translate['W']], 11);
    EXPECT_EQ(m->gap_cost, 12);
    EXPECT_EQ(m->continue_cost, 1);
    EXPECT_EQ(fims_added(), 1);
    EXPECT_EQ(Score.is_query_model, 1);
    EXPECT_EQ(Score.model_length, 7);
    EXPECT_EQ(Score.NLLnull, -nll) << "set by the user: negated";
    EXPECT_EQ(Score.mdNLLnull, md) << "not set by the user: kept";
    free_track_models(&models, &coefficients, n);
  });
}

// sw_model is called directly here. An empty file has no first record, so the call is fatal and
// names the file.
TEST(QueryModel, EmptyQueryFileIsFatal) {
  TempDir dir;  // made by the parent, which removes it
  EXPECT_EXIT(
      {
        setup_tracks(1);
        std::string query = dir.write("empty.fa", "");
        Score.query = strdup(query.c_str());
        sw_model(&Score, stdout);
      },
      testing::ExitedWithCode(1), "Error: Query sequence not found in file [^ ]*/empty.fa\n");
}
