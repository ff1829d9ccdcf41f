// Stockholm and aligned-FASTA output: the posterior code, a whole alignment with and without
// posterior lines in one block and in blocks, the annotation lines, an empty table, aligned FASTA
// padded whatever a2mdots says, and the fatal paths (names Stockholm cannot carry among them).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "seqtest.h"

namespace {

using namespace qor;
using seqtest::indices;
using seqtest::make_seq;
using seqtest::written;

// Protein is track 1 of the alphabets that the test environment installs once per program; every
// table here is written on it.
constexpr int P = seqtest::PROTEIN_TRACK;

// An aligned sequence whose letters have the path posteriors given, in letter order.
Sequence *aligned(const char *id, const char *annotation, const std::string &letters,
                  const std::vector<unsigned char> &code, const std::vector<double> &posteriors) {
  // The path gets one record per letter, holding the natural log of its posterior as a float (0.9
  // is stored as about -0.105), so each case states plain probabilities.
  Sequence *s = make_seq(id, annotation, P, indices(P, letters), code);
  s->path =
      static_cast<PathRecord *>(mem_alloc(static_cast<int>((posteriors.size() + 4) * sizeof(PathRecord))));
  for (size_t j = 0; j < posteriors.size(); j++)
    s->path[j] = PathRecord{static_cast<float>(std::log(posteriors[j])), static_cast<int32_t>(j + 1), 1};
  return s;
}

// Sequences go in in the order given, and the expected outputs list their rows in that same order.
SequenceTable *table_of(std::vector<Sequence *> seqs) {
  SequenceTable *t = alloc_sequence_table();
  for (Sequence *s : seqs) add_seq_to_table(t, s);
  return t;
}

// Ac-DE (annotated) and Kvw-DE: four match columns, two insert columns after the first, padded to
// Ac.-DE and Kvw-DE.
SequenceTable *two_rows() {
  // Each row has one posterior per letter: four for ACDE and five for KVWDE.
  return table_of({aligned("s1", "a b", "ACDE", {101, 1, 201, 102}, {0.9, 0.3, 0.2, 0.97}),
                   aligned("s2", nullptr, "KVWDE", {101, 2, 201, 102}, {0.01, 0.5, 0.66, 0.6, 0.36})});
}

TEST(PosteriorCode, TenthsAndTheStar) {
  struct Case {
    double p;
    char code;
  } cases[] = {
      {0.0, '0'},  {0.04, '0'}, {0.06, '1'}, {0.14, '1'}, {0.16, '2'},
      {0.5, '5'},  {0.84, '8'}, {0.86, '9'}, {0.94, '9'}, {0.9499, '9'},
      {0.95, '*'}, {1.0, '*'},  {1.3, '*'},  {-0.2, '0'}, {std::numeric_limits<double>::quiet_NaN(), '0'}};
  for (const Case &c : cases) EXPECT_EQ(posterior_code(c.p), c.code) << "p = " << c.p;
}

TEST(PrintStockholmAlignment, WholeAlignments) {
  struct Case {
    const char *what;
    int pp;
    int width;
    std::string expected;
  } cases[] = {
      {"posterior lines, one block", 1, 0,
       "# STOCKHOLM 1.0\n#=GF ID fam\n\n#=GS s1 DE a b\n\n"
       "s1           Ac.-DE\n"
       "#=GR s1 PP   93..2*\n"
       "s2           Kvw-DE\n"
       "#=GR s2 PP   057.64\n"
       "#=GC PP_cons 547.47\n"
       "#=GC RF      x..xxx\n//\n"},
      {"posterior lines, blocks of four columns", 1, 4,
       "# STOCKHOLM 1.0\n#=GF ID fam\n\n#=GS s1 DE a b\n\n"
       "s1           Ac.-\n#=GR s1 PP   93..\ns2           Kvw-\n#=GR s2 PP   057.\n"
       "#=GC PP_cons 547.\n#=GC RF      x..x\n\n"
       "s1           DE\n#=GR s1 PP   2*\ns2           DE\n#=GR s2 PP   64\n"
       "#=GC PP_cons 47\n#=GC RF      xx\n//\n"},
      {"no posterior lines", 0, 0,
       "# STOCKHOLM 1.0\n#=GF ID fam\n\n#=GS s1 DE a b\n\ns1      Ac.-DE\ns2      Kvw-DE\n#=GC RF "
       "x..xxx\n//\n"},
      {"a width beyond the columns is one block", 0, 60,
       "# STOCKHOLM 1.0\n#=GF ID fam\n\n#=GS s1 DE a b\n\ns1      Ac.-DE\ns2      Kvw-DE\n#=GC RF "
       "x..xxx\n//\n"},
  };
  // Each case builds and frees its own table, so no case sees state left by another.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SequenceTable *t = two_rows();
    // A width of 0 keeps one block. Width 4 cuts the six columns into 4 and 2, and each block
    // repeats its PP and RF markup lines.
    EXPECT_EQ(written([&](FILE *f) { print_stockholm_alignment(f, t, P, "fam", c.pp, c.width); }),
              c.expected);
    free_sequence_table(t);
  }
}

// Long names widen the label field; without a model name there is no ID line; without
// annotations no #=GS lines; a sequence of deletes only has a posterior line of dots.
TEST(PrintStockholmAlignment, LabelsFollowTheLongestName) {
  // The label field is the longest label plus one space. "#=GR a_rather_long_name PP" has 26
  // characters, so the sequence text starts at column 27. The row with no letters prints two
  // deletes, and its posterior row prints two dots.
  SequenceTable *t = table_of({aligned("a_rather_long_name", nullptr, "KL", {102}, {0.99, 0.99}),
                               aligned("x", nullptr, "", {202}, {})});
  EXPECT_EQ(written([&](FILE *f) { print_stockholm_alignment(f, t, P, nullptr, 1, 0); }),
            "# STOCKHOLM 1.0\n\n"
            "a_rather_long_name         KL\n"
            "#=GR a_rather_long_name PP **\n"
            "x                          --\n"
            "#=GR x PP                  ..\n"
            "#=GC PP_cons               **\n"
            "#=GC RF                    xx\n//\n");
  free_sequence_table(t);
}

// With no rows there is no annotation block and no RF line, only the header, the ID line and the
// terminator.
TEST(PrintStockholmAlignment, EmptyTableIsAnEmptyAlignment) {
  SequenceTable *t = alloc_sequence_table();
  EXPECT_EQ(written([&](FILE *f) { print_stockholm_alignment(f, t, P, "fam", 1, 0); }),
            "# STOCKHOLM 1.0\n#=GF ID fam\n//\n");
  free_sequence_table(t);
}

// Aligned FASTA pads every record to the full column set, as A2M with dots does.
TEST(PrintAlignedFasta, EveryRecordPadded) {
  SequenceTable *t = two_rows();
  const std::string afa = written([&](FILE *f) { print_aligned_fasta(f, t, P); });
  EXPECT_EQ(afa, ">s1 a b\nAc.-DE\n>s2\nKvw-DE\n");
  // Called with 1, print_seqalignment must produce exactly the same bytes as print_aligned_fasta.
  EXPECT_EQ(afa, written([&](FILE *f) { print_seqalignment(f, t, 1, P); }));
  free_sequence_table(t);
}

// Each EXPECT_EXIT runs in a child process. The ^ and $ anchors require the child's whole standard
// error to equal the message.
TEST(PrintStockholmAlignment, FatalPaths) {
  struct Case {
    const char *what;
    std::vector<const char *> names;
    const char *message;
  } names[] = {
      {"a name used twice",
       {"s1", "s2", "s1"},
       "^Error: print_stockholm_alignment: the sequence name s1 appears twice; Stockholm needs distinct "
       "names\n$"},
      {"an empty name",
       {"s1", ""},
       "^Error: print_stockholm_alignment: sequence 2 has no name, which Stockholm needs\n$"},
      {"a markup name",
       {"#=GC"},
       "^Error: print_stockholm_alignment: the sequence name '#=GC' would be read as a markup line\n$"},
      {"the end line",
       {"//"},
       "^Error: print_stockholm_alignment: the sequence name '//' would be read as a markup line\n$"},
      {"a blank in a name",
       {"a b"},
       "^Error: print_stockholm_alignment: the sequence name 'a b' contains white space\n$"},
  };
  for (const Case &c : names) {
    SCOPED_TRACE(c.what);
    // Every sequence is the same two-letter match row, so the name is the only thing that differs
    // between cases.
    EXPECT_EXIT(
        {
          std::vector<Sequence *> seqs;
          for (const char *n : c.names) seqs.push_back(aligned(n, nullptr, "KL", {102}, {0.5, 0.5}));
          print_stockholm_alignment(stdout, table_of(seqs), P, "fam", 0, 0);
        },
        testing::ExitedWithCode(1), c.message);
  }
  EXPECT_EXIT(print_stockholm_alignment(nullptr, two_rows(), P, "fam", 1, 0), testing::ExitedWithCode(1),
              "^Error: print_stockholm_alignment with null file\n$");
  // A sequence made without aligned() has no path, which fails only because posterior lines are
  // asked for (pp 1).
  EXPECT_EXIT(
      {
        SequenceTable *t = table_of({make_seq("nopath", nullptr, P, indices(P, "AC"), {102})});
        print_stockholm_alignment(stdout, t, P, "fam", 1, 0);
      },
      testing::ExitedWithCode(1),
      "^Error: print_stockholm_alignment: sequence nopath has no path posteriors\n$");
  // Alignment codes of three and two match columns. Standard error must hold the add_control line
  // first and then the writer's own error.
  EXPECT_EXIT(
      {
        SequenceTable *t = table_of({aligned("s1", nullptr, "KLM", {103}, {0.5, 0.5, 0.5}),
                                     aligned("s2", nullptr, "KL", {102}, {0.5, 0.5})});
        print_stockholm_alignment(stdout, t, P, "fam", 0, 0);
      },
      testing::ExitedWithCode(1),
      "^sequence:add_control\\(\\): Not all alignments of same length\n"
      "Error: print_stockholm_alignment: the alignments do not have the same number of match columns\n$");
  // Numeric tracks are refused even without posterior lines.
  EXPECT_EXIT(
      {
        SequenceTable *t = table_of({make_seq("n", nullptr, seqtest::NUM10_TRACK, {1, 2}, {102})});
        print_stockholm_alignment(stdout, t, seqtest::NUM10_TRACK, "fam", 0, 0);
      },
      testing::ExitedWithCode(1),
      "^Error: print_stockholm_alignment cannot be used with numeric sequences\n$");
}

}  // namespace
