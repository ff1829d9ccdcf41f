// Reading HMMER 3 text profiles: the four tutorial profiles against their converted model files, the
// mapping on a small hand-checked profile (DNA and RNA letter order, begin and end nodes, COMPO),
// profiles found along the model search path and through decompression, selection by name from
// files of several models, and malformed profiles with file and line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "model_test_support.h"

using namespace qor;
using modeltest::in_child;
using modeltest::output_of;

namespace {

std::string fixture(const std::string &name) {
  return std::string(QOR_TEST_DATA) + "/" + name;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the first model of a stream holding text, under the source name "test.hmm".
RModel *read_stream(const std::string &text) {
  FILE *f = qortest::stream_of(text);
  RModel *rm = nullptr;
  fread_first_rmodel(f, "test.hmm", "test model", 0, &rm, 1);
  fclose(f);
  return rm;
}

// The words of a model file after its header line, without '%' comment lines.
std::vector<std::string> body_words(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '%') continue;
    std::istringstream w(line);
    std::string word;
    while (w >> word) words.push_back(word);
  }
  return words;
}

bool as_number(const std::string &word, double *x) {
  char *end = nullptr;
  *x = strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

// ---- The tutorial profiles --------------------------------------------------------------------

// Each profile, written with ten decimals, is its converted model file record for record (same
// records, node numbers and alphabet line); every number differs from the file's by no more than
// the two ten-decimal roundings and the single-precision rounding of the stored value.
TEST(Hmmer3Profiles, EqualTheConvertedModelFilesToTenDecimals) {
  for (const char *name : {"globins4", "Pkinase", "fn3", "MADE1"}) {
    SCOPED_TRACE(name);
    in_child([&] {
      init_alphabets();
      RModel *rm = nullptr;
      ASSERT_EQ(read_first_rmodel(fixture(std::string(name) + ".hmm").c_str(), "profile", 0, &rm, 1), 1);
      std::string ours =
          output_of([&](FILE *out) { nice_print_rmodel(out, rm, "MODEL", name, " %.10f", 0); });
      free_rmodel(&rm);
      std::vector<std::string> got = body_words(ours);
      std::vector<std::string> want = body_words(slurp(fixture(std::string("model_") + name + ".mod")));
      ASSERT_EQ(got.size(), want.size());
      int numbers = 0;
      for (size_t i = 0; i < got.size(); i++) {
        double x, y;
        if (!as_number(want[i], &y) || want[i].find('.') == std::string::npos) {
          ASSERT_EQ(got[i], want[i]) << "word " << i;
          continue;
        }
        ASSERT_TRUE(as_number(got[i], &x)) << got[i];
        double tolerance = 1e-10 + std::numeric_limits<float>::epsilon() * std::max(fabs(x), fabs(y));
        ASSERT_LE(fabs(x - y), tolerance) << "word " << i << ": " << got[i] << " against " << want[i];
        numbers++;
      }
      EXPECT_GT(numbers, 1000);
    });
  }
}

// ---- The mapping on a small profile -----------------------------------------------------------

// A two-node DNA profile: lines 1-6 header, 7 COMPO, 8-9 node 0, 10-15 nodes 1 and 2, 16 "//".
const char *const kTiny[] = {
    "HMMER3/f [test]",
    "NAME  tiny",
    "LENG  2",
    "ALPH  DNA",
    "HMM          A        C        G        T",
    "            m->m     m->i     m->d     i->m     i->i     d->m     d->d",
    "  COMPO   1.00000  2.00000  3.00000  0.50000",
    "          1.38629  1.38629  1.38629  1.38629",
    "          0.10000  2.50000  3.00000  0.70000  0.70000  0.00000        *",
    "      1   0.20000  3.00000  2.00000  4.00000      1 a - - -",
    "          1.00000  2.00000  3.00000  4.00000",
    "          0.10000  3.00000  2.50000  0.50000  1.00000  0.30000  1.40000",
    "      2   4.00000  0.20000  3.00000  2.00000      2 c - - -",
    "          1.38629  1.38629  1.38629  1.38629",
    "          0.20000  1.70000        *  0.60000  0.80000  0.00000        *",
    "//",
};

std::vector<std::string> tiny_lines() {
  return std::vector<std::string>(std::begin(kTiny), std::end(kTiny));
}

std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const auto &l : lines) s += l + "\n";
  return s;
}

// exp(-x) of each value (infinity for '*'), normalised in double, in single precision.
std::vector<float> normalised(std::vector<double> x) {
  double sum = 0;
  for (double &v : x) sum += v = exp(-v);
  std::vector<float> p;
  for (double v : x) p.push_back(static_cast<float>(v / sum));
  return p;
}

const double kStar = std::numeric_limits<double>::infinity();

void expect_triple(const float *got, float d, float m, float i, const char *what) {
  EXPECT_FLOAT_EQ(got[0], d) << what << " from D";
  EXPECT_FLOAT_EQ(got[1], m) << what << " from M";
  EXPECT_FLOAT_EQ(got[2], i) << what << " from I";
}

TEST(Hmmer3Profiles, MapOutTransitionsOntoTheNodesTheyEnterAndReorderDnaLetters) {
  in_child([] {
    init_alphabets();
    RModel *rm = read_stream(joined(tiny_lines()));
    ASSERT_STREQ(alphabet->name, "DNA");
    ASSERT_EQ(rm->length, 2);
    std::vector<float> m0 = normalised({0.1, 2.5, 3.0}), i0 = normalised({0.7, 0.7});
    std::vector<float> m1 = normalised({0.1, 3.0, 2.5}), i1 = normalised({0.5, 1.0}),
                       d1 = normalised({0.3, 1.4});
    std::vector<float> m2 = normalised({0.2, 1.7, kStar}), i2 = normalised({0.6, 0.8});
    const Node *begin = rm->slots[0], *n1 = rm->slots[1], *n2 = rm->slots[2], *end = rm->end_slots[0];
    ASSERT_TRUE(begin && n1 && n2 && end);
    EXPECT_EQ(rm->begin, begin);
    EXPECT_EQ(rm->end, end);
    expect_triple(begin->djump, 0, 0, 0, "begin: into D_0");
    expect_triple(begin->mjump, 0, 0, 0, "begin: into M_0");
    expect_triple(begin->ijump, 0, m0[1], i0[1], "begin: into I_0");
    expect_triple(n1->djump, 0, m0[2], 0, "node 1: into D_1 (no D_0)");
    expect_triple(n1->mjump, 0, m0[0], i0[0], "node 1: into M_1");
    expect_triple(n1->ijump, 0, m1[1], i1[1], "node 1: into I_1");
    expect_triple(n2->djump, d1[1], m1[2], 0, "node 2: into D_2");
    expect_triple(n2->mjump, d1[0], m1[0], i1[0], "node 2: into M_2");
    expect_triple(n2->ijump, 0, m2[1], i2[1], "node 2: into I_2");
    expect_triple(end->djump, 0, 0, 0, "end: into D_3");
    expect_triple(end->mjump, 1, m2[0], i2[0], "end: into the end state");
    expect_triple(end->ijump, 0, 0, 0, "end: into I_3");
    // The file's columns are A C G T, the alphabet's letters A G C T.
    std::vector<float> match1 = normalised({0.2, 3.0, 2.0, 4.0}), insert1 = normalised({1, 2, 3, 4});
    const int order[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; i++) {
      EXPECT_FLOAT_EQ(n1->match[i], match1[order[i]]) << i;
      EXPECT_FLOAT_EQ(n1->insert[i], insert1[order[i]]) << i;
      EXPECT_EQ(begin->match[i], 0.0f);
      EXPECT_FLOAT_EQ(begin->insert[i], 0.25f);
      EXPECT_EQ(end->match[i], 0.0f);
      EXPECT_EQ(end->insert[i], 0.0f);
    }
    EXPECT_FLOAT_EQ(n2->match[2], normalised({4.0, 0.2, 3.0, 2.0})[1]) << "C of node 2";
    ASSERT_NE(rm->freqave, nullptr);
    std::vector<float> compo = normalised({1, 2, 3, 0.5});
    for (int i = 0; i < 9; i++) EXPECT_EQ(rm->freqave->block[i], 0.0f);
    for (int i = 0; i < 4; i++) {
      EXPECT_FLOAT_EQ(rm->freqave->match[i], compo[order[i]]);
      EXPECT_FLOAT_EQ(rm->freqave->insert[i], compo[order[i]]);
    }
    EXPECT_EQ(rm->generic, nullptr);
    EXPECT_EQ(rm->lettcount, nullptr);
    for (int k = 0; k <= 3; k++) EXPECT_EQ(rm->slots[k]->type, 0) << k;
    free_rmodel(&rm);
  });
}

// MADE1's node 1 reads "2.69765 2.44396 2.81521 0.24089" under the columns A C G T.
TEST(Hmmer3Profiles, DnaProfileTakesTheToolkitLetterOrder) {
  in_child([] {
    init_alphabets();
    RModel *rm = nullptr;
    ASSERT_EQ(read_first_rmodel(fixture("MADE1.hmm").c_str(), "profile", 0, &rm, 1), 1);
    ASSERT_STREQ(alphabet->name, "DNA");
    EXPECT_EQ(std::string(alphabet->letters, 4), "AGCT");
    std::vector<float> acgt = normalised({2.69765, 2.44396, 2.81521, 0.24089});
    EXPECT_FLOAT_EQ(rm->slots[1]->match[0], acgt[0]);  // A
    EXPECT_FLOAT_EQ(rm->slots[1]->match[1], acgt[2]);  // G
    EXPECT_FLOAT_EQ(rm->slots[1]->match[2], acgt[1]);  // C
    EXPECT_FLOAT_EQ(rm->slots[1]->match[3], acgt[3]);  // T
    free_rmodel(&rm);
  });
}

TEST(Hmmer3Profiles, RnaLettersWithoutCompoAndLineEndVariants) {
  std::vector<std::string> lines = tiny_lines();
  lines[3] = "ALPH  RNA";
  lines[4] = "HMM          A        C        G        U";
  lines.erase(lines.begin() + 6);  // no COMPO line
  std::string lf = joined(lines);
  std::string bare = lf.substr(0, lf.size() - 1);
  for (const std::string &text : {lf, bare, modeltest::crlf(lf), modeltest::crlf(bare)}) {
    in_child([&] {
      init_alphabets();
      RModel *rm = read_stream(text);
      ASSERT_STREQ(alphabet->name, "RNA");
      EXPECT_EQ(rm->freqave, nullptr);
      std::vector<float> match2 = normalised({4.0, 0.2, 3.0, 2.0});
      const int order[4] = {0, 2, 1, 3};  // A G C U from A C G U
      for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(rm->slots[2]->match[i], match2[order[i]]) << i;
      free_rmodel(&rm);
    });
  }
}

// The decimal forms a field may take: a leading '+', an exponent with or without its sign, no
// digits before or after the point, and zero as 0.0 and -0.
TEST(Hmmer3Profiles, NumberForms) {
  std::vector<std::string> lines = tiny_lines();
  lines[10] = "          +1 2.0e0 .3E+1 4.";  // node 1's insert emissions: 1 2 3 4
  lines[11] = "          0.1e0 3 25e-1 0.5 1.0 -0 +1.4";
  in_child([&] {
    init_alphabets();
    RModel *rm = read_stream(joined(lines));
    const Node *n1 = rm->slots[1], *n2 = rm->slots[2];
    std::vector<float> insert1 = normalised({1, 2, 3, 4}), d1 = normalised({0.0, 1.4});
    const int order[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; i++) EXPECT_EQ(n1->insert[i], insert1[order[i]]) << i;
    std::vector<float> m1 = normalised({0.1, 3.0, 2.5}), i1 = normalised({0.5, 1.0});
    expect_triple(n2->djump, d1[1], m1[2], 0, "node 2: into D_2");
    expect_triple(n2->mjump, d1[0], m1[0], i1[0], "node 2: into M_2");
    free_rmodel(&rm);
  });
}

// ---- Where profiles are read ------------------------------------------------------------------

TEST(Hmmer3Profiles, FoundAlongTheModelPathCompressedAndRecognisedAsModelFiles) {
  in_child([] {
    init_alphabets();
    char dir[] = "/tmp/qorhmm.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string cmd = "gzip -c " + fixture("MADE1.hmm") + " > " + dir + "/made.hmm.gz";
    ASSERT_EQ(system(cmd.c_str()), 0);
    setenv("PRIOR_PATH", dir, 1);
    RModel *rm = nullptr;
    EXPECT_EQ(read_first_rmodel("made.hmm", "model", 0, &rm, 1), 1);
    ASSERT_NE(rm, nullptr);
    EXPECT_EQ(rm->length, 80);
    EXPECT_STREQ(alphabet->name, "DNA");
    EXPECT_EQ(is_model_file("made.hmm"), 1);
    free_rmodel(&rm);
    std::string later = std::string(dir) + "/later.txt";
    FILE *f = fopen(later.c_str(), "w");
    fputs("first line\nHMMER3/f is only a profile on the first line\n", f);
    fclose(f);
    EXPECT_EQ(is_model_file(later.c_str()), 0);
    cmd = std::string("rm -r ") + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
  });
}

// A file of several models: the first profile is read where a first model is read; by name, the
// model blocks and profiles of other names (and other alphabets) are passed over unread.
TEST(Hmmer3Profiles, FirstOfSeveralAndSelectionByName) {
  char path[] = "/tmp/qorhmm.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << slurp(fixture("model_fn3.mod")) << slurp(fixture("MADE1.hmm")) << slurp(fixture("globins4.hmm"))
        << slurp(fixture("Pkinase.hmm"));
  }
  struct Case {
    const char *name;
    int found;
    int length;
    const char *alphabet;
    const char *text;
  } cases[] = {
      {nullptr, 1, 86, "protein", "fn3, L=86 (end core, begin core)"},
      {"fn3", 1, 86, "protein", "fn3, L=86 (end core, begin core)"},
      {"MADE1", 1, 80, "DNA", "MADE1, 80 positions, from a HMMER3/f profile"},
      {"globins4", 1, 149, "protein", "globins4, 149 positions, from a HMMER3/f profile"},
      {"Pkinase", 1, 260, "protein", "Pkinase, 260 positions, from a HMMER3/f profile"},
      {"globins", 0, 0, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(first)");
    in_child([&] {
      init_alphabets();
      RModel *rm = nullptr;
      std::vector<char> kind(MODEL_LINE_BUFFER), text(MODEL_LINE_BUFFER);
      ASSERT_EQ(read_named_rmodel(path, c.name, 0, &rm, kind.data(), text.data()), c.found);
      if (c.found == 0) return;
      EXPECT_EQ(rm->length, c.length);
      EXPECT_STREQ(alphabet->name, c.alphabet);
      EXPECT_STREQ(kind.data(), "MODEL");
      EXPECT_STREQ(text.data(), c.text);
      free_rmodel(&rm);
    });
  }
  in_child([&] {
    init_alphabets();
    std::string profiles = slurp(fixture("globins4.hmm")) + slurp(fixture("MADE1.hmm"));
    RModel *rm = read_stream(profiles);
    EXPECT_EQ(rm->length, 149);
    free_rmodel(&rm);
  });
  unlink(path);
}

// ---- Malformed profiles -----------------------------------------------------------------------

struct BadCase {
  const char *what;
  int line;                 // the line of kTiny changed (1-based); 0: none
  const char *replacement;  // the new line; null deletes it
  int truncate_after;       // >0: the text ends after this many lines
  const char *message;      // expected after "Error: test.hmm(N): HMMER3 profile: "
  int at;                   // N
};

const BadCase kBad[] = {
    {"unknown alphabet", 4, "ALPH  amino-acids", 0, "unknown alphabet amino-acids \\(amino, DNA or RNA", 4},
    {"no LENG", 3, nullptr, 0, "no LENG line before the HMM line", 4},
    {"no ALPH", 4, nullptr, 0, "no ALPH line before the HMM line", 4},
    {"LENG not a count", 3, "LENG  2x", 0, "LENG 2x is not a node count from 1 to", 3},
    {"LENG zero", 3, "LENG  0", 0, "LENG 0 is not a node count", 3},
    {"HMM line with three letters", 5, "HMM A C G", 0,
     "the HMM line names 3 letters, 4 expected for alphabet DNA", 5},
    {"HMM line with a foreign letter", 5, "HMM A C G X", 0,
     "the letters of the HMM line \\(A C G X\\) are not those of alphabet DNA in its order \\(A C G T\\)", 5},
    {"HMM line with a letter twice", 5, "HMM A C A T", 0, "the letters of the HMM line \\(A C A T\\) are not",
     5},
    {"HMM line in the toolkit's letter order", 5, "HMM A G C T", 0,
     "the letters of the HMM line \\(A G C T\\) are not those of alphabet DNA in its order", 5},
    {"a format version not known", 1, "HMMER3/g [test]", 0,
     "format HMMER3/g is not one of HMMER3/a to HMMER3/f", 1},
    {"no transition names", 6, "m->m m->i", 0, "7 transition names expected after the HMM line, 2 found", 6},
    {"COMPO short", 7, "  COMPO 1.0 2.0 3.0", 0, "4 numbers expected on the COMPO line, 3 found", 7},
    {"insert line long", 11, "  1.0 2.0 3.0 4.0 5.0", 0,
     "4 numbers expected on the insert emission line, 5 found", 11},
    {"transition line short", 12, "  0.1 3.0 2.5 0.5 1.0 0.3", 0,
     "7 numbers expected on the transition line, 6 found", 12},
    {"match line short", 10, "      1   0.2 3.0", 0,
     "the match emission line of node 1 holds 2 fields after the node number, 9 expected: 4 numbers, then "
     "MAP CONS RF MM CS",
     10},
    {"a word for a number", 10, "      1   0.2 x 2.0 4.0  1 a - - -", 0, "bad number \"x\"", 10},
    {"a negative number", 8, "  -1.0 1.38629 1.38629 1.38629", 0, "bad number \"-1.0\"", 8},
    {"a number out of range", 12, "  0.1 3.0 2.5 0.5 1.0 0.3 1e999", 0, "bad number \"1e999\"", 12},
    {"a number with trailing letters", 15, "  0.2 1.7 * 0.6 0.8 0.0k *", 0, "bad number \"0.0k\"", 15},
    {"a hexadecimal number", 14, "  0x1p0 1.38629 1.38629 1.38629", 0, "bad number \"0x1p0\"", 14},
    {"a number below the double range", 14, "  1e-400 1.38629 1.38629 1.38629", 0, "bad number \"1e-400\"",
     14},
    {"a subnormal number", 14, "  4e-320 1.38629 1.38629 1.38629", 0, "bad number \"4e-320\"", 14},
    {"two signs", 14, "  +-1.0 1.38629 1.38629 1.38629", 0, "bad number \"\\+-1.0\"", 14},
    {"a sign alone", 14, "  + 1.38629 1.38629 1.38629", 0, "bad number \"\\+\"", 14},
    {"node out of turn", 13, "      3   4.0 0.2 3.0 2.0  2 c - - -", 0,
     "the match emission line of node 2 expected, found \"3\"", 13},
    {"fewer nodes than LENG", 3, "LENG  3", 0, "// after node 2, but LENG is 3", 16},
    {"more nodes than LENG", 3, "LENG  1", 0, "// expected after node 1 \\(LENG 1\\), found \"2\"", 13},
    {"no // line", 16, nullptr, 0, "the file ends before the profile's // line", 15},
    {"the file ends in the header", 0, nullptr, 4, "the file ends before the profile's // line", 4},
    {"// before the HMM line", 5, "//", 0, "// before the HMM line", 5},
};

TEST(Hmmer3ProfilesDeathTest, MalformedProfilesStopWithFileAndLine) {
  for (const BadCase &c : kBad) {
    std::vector<std::string> lines = tiny_lines();
    if (c.line > 0) {
      if (c.replacement != nullptr)
        lines[static_cast<size_t>(c.line - 1)] = c.replacement;
      else
        lines.erase(lines.begin() + (c.line - 1));
    }
    if (c.truncate_after > 0) lines.resize(static_cast<size_t>(c.truncate_after));
    std::string lf = joined(lines);
    std::string bare = lf.substr(0, lf.size() - 1);
    std::string expected =
        "^Error: test\\.hmm\\(" + std::to_string(c.at) + "\\): HMMER3 profile: " + std::string(c.message);
    for (const std::string &text : {lf, bare, modeltest::crlf(lf), modeltest::crlf(bare)}) {
      SCOPED_TRACE(std::string(c.what) + (text.find('\r') != std::string::npos ? ", CRLF" : ", LF") +
                   (text.back() == '\n' ? "" : ", no final line end"));
      EXPECT_EXIT(
          {
            init_alphabets();
            RModel *rm = read_stream(text);
            free_rmodel(&rm);
            exit(0);
          },
          testing::ExitedWithCode(1), expected);
    }
  }
}

TEST(Hmmer3ProfilesDeathTest, NulByteAndAnAlphabetThatDiffersFromTheTrack) {
  std::vector<std::string> lines = tiny_lines();
  std::string text = joined(lines);
  std::string with_nul = text;
  with_nul[with_nul.find("0.20000")] = '\0';
  EXPECT_EXIT(
      {
        init_alphabets();
        RModel *rm = read_stream(with_nul);
        free_rmodel(&rm);
        exit(0);
      },
      testing::ExitedWithCode(1), "^Error: test\\.hmm\\(10\\): HMMER3 profile: NUL byte");
  EXPECT_EXIT(
      {
        modeltest::use_alphabet("protein");
        RModel *rm = read_stream(text);
        free_rmodel(&rm);
        exit(0);
      },
      testing::ExitedWithCode(1),
      "^Error: test\\.hmm\\(4\\): HMMER3 profile: alphabet DNA differs from the alphabet protein of track 0");
}

// ---- Real profiles of every format version ------------------------------------------------

// Profiles written by the peer tools: one DNA profile in each format version (the annotation
// columns after a match line's emissions are MAP RF CS in 3/a to 3/d, MAP CONS RF CS in 3/e,
// MAP CONS RF MM CS in 3/f), a protein one in 3/b, a protein 3/f profile with every annotation
// column in use, and a file of two DNA profiles after a '#' licence block (see tests/data/README.md).
struct RealProfile {
  const char *file;
  int letters;
  const char *columns;
};

const RealProfile kReal[] = {
    {"h3_ecori_3a.hmm", 4, "MAP RF CS"},           {"h3_ecori_3b.hmm", 4, "MAP RF CS"},
    {"h3_ecori_3c.hmm", 4, "MAP RF CS"},           {"h3_ecori_3d.hmm", 4, "MAP RF CS"},
    {"h3_ecori_3e.hmm", 4, "MAP CONS RF CS"},      {"h3_ecori_3f.hmm", 4, "MAP CONS RF MM CS"},
    {"h3_xyppx_3b.hmm", 20, "MAP RF CS"},          {"h3_annotated.hmm", 20, "MAP CONS RF MM CS"},
    {"h3_dfam_style.hmm", 4, "MAP CONS RF MM CS"},
};

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> words_of(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::string unwords(const std::vector<std::string> &words) {
  std::string s;
  for (const std::string &w : words) s += (s.empty() ? "      " : "  ") + w;
  return s;
}

// The index of the first profile's HMM line, and of node k's match line after it.
size_t hmm_line(const std::vector<std::string> &lines) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].compare(0, 4, "HMM ") == 0) return i;
  throw std::runtime_error("no HMM line");
}

size_t match_line_of(const std::vector<std::string> &lines, int k) {
  for (size_t i = hmm_line(lines); i < lines.size(); i++) {
    std::vector<std::string> w = words_of(lines[i]);
    if (!w.empty() && w[0] == std::to_string(k)) return i;
  }
  throw std::runtime_error("no node " + std::to_string(k));
}

// The profile as a file with MAP no: the header says so and every MAP column holds '-'.
std::vector<std::string> without_map(std::vector<std::string> lines, int letters) {
  for (std::string &line : lines) {
    std::vector<std::string> w = words_of(line);
    if (w.size() == 2 && w[0] == "MAP") line = "MAP   no";
    bool node = !w.empty() && w[0].find_first_not_of("0123456789") == std::string::npos;
    if (node && w.size() > static_cast<size_t>(letters) + 1) {
      w[static_cast<size_t>(letters) + 1] = "-";
      line = unwords(w);
    }
  }
  return lines;
}

// The three line ends a file may have: LF, CRLF, and CR alone (old Mac files).
std::vector<std::pair<std::string, std::string>> with_each_line_end(const std::vector<std::string> &lines) {
  std::string lf = joined(lines), cr = lf;
  for (char &c : cr)
    if (c == '\n') c = '\r';
  return {{"LF", lf}, {"CRLF", modeltest::crlf(lf)}, {"CR", cr}};
}

std::string joined_words_of(const std::vector<std::string> &words, size_t first) {
  std::string s;
  for (size_t i = first; i < words.size(); i++) s += (i > first ? " " : "") + words[i];
  return s;
}

std::string escaped(const std::string &text) {
  std::string s;
  for (char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c) != nullptr) s += '\\';
    s += c;
  }
  return s;
}

// Reads the first model of text as the file source; in a death-test child.
void read_as(const std::string &text, const std::string &source) {
  init_alphabets();
  FILE *f = qortest::stream_of(text);
  RModel *rm = nullptr;
  fread_first_rmodel(f, source.c_str(), "test model", 0, &rm, 1);
  free_rmodel(&rm);
  exit(0);
}

// Plants a fault into every real profile, with MAP yes and MAP no and each line end, and expects
// the message with the file and the line of the fault.
void expect_planted_fault(
    const std::function<std::string(std::vector<std::string> *, const RealProfile &, size_t *at)> &plant) {
  for (const RealProfile &p : kReal) {
    for (bool map : {true, false}) {
      std::vector<std::string> lines = split_lines(slurp(fixture(p.file)));
      if (!map) lines = without_map(lines, p.letters);
      size_t at = 0;
      std::string message = plant(&lines, p, &at);
      std::string expected = "^Error: " + escaped(p.file) + "\\(" + std::to_string(at + 1) +
                             "\\): HMMER3 profile: " + escaped(message) + "\n";
      for (const auto &variant : with_each_line_end(lines)) {
        SCOPED_TRACE(std::string(p.file) + (map ? ", MAP yes, " : ", MAP no, ") + variant.first);
        EXPECT_EXIT(read_as(variant.second, p.file), testing::ExitedWithCode(1), expected);
      }
    }
  }
}

// With MAP yes a match line one emission short has as many numbers as the alphabet's letters, the
// MAP column counting as the last: the reader took it for an emission and every later column of the
// node shifted by one letter, silently.
TEST(Hmmer3RealProfilesDeathTest, MissingEmissionIsNotFilledFromTheMapColumn) {
  expect_planted_fault([](std::vector<std::string> *lines, const RealProfile &p, size_t *at) {
    *at = match_line_of(*lines, 2);
    std::vector<std::string> w = words_of((*lines)[*at]);
    w.erase(w.begin() + p.letters);  // the last emission
    (*lines)[*at] = unwords(w);
    int columns = static_cast<int>(words_of(p.columns).size());
    return "the match emission line of node 2 holds " + std::to_string(p.letters - 1 + columns) +
           " fields after the node number, " + std::to_string(p.letters + columns) +
           " expected: " + std::to_string(p.letters) + " numbers, then " + p.columns;
  });
}

// An extra number on a match line was accepted and the annotation columns shifted.
TEST(Hmmer3RealProfilesDeathTest, ExtraEmissionIsRefused) {
  expect_planted_fault([](std::vector<std::string> *lines, const RealProfile &p, size_t *at) {
    *at = match_line_of(*lines, 3);
    std::vector<std::string> w = words_of((*lines)[*at]);
    w.insert(w.begin() + 2, "1.38629");
    (*lines)[*at] = unwords(w);
    int columns = static_cast<int>(words_of(p.columns).size());
    return "the match emission line of node 3 holds " + std::to_string(p.letters + 1 + columns) +
           " fields after the node number, " + std::to_string(p.letters + columns) +
           " expected: " + std::to_string(p.letters) + " numbers, then " + p.columns;
  });
}

// Under MAP yes the MAP column holds an alignment column number; a '-' there means the line does
// not hold what the header declares.
TEST(Hmmer3RealProfilesDeathTest, MapColumnWithoutANumberUnderMapYes) {
  for (const RealProfile &p : kReal) {
    std::vector<std::string> lines = split_lines(slurp(fixture(p.file)));
    size_t at = match_line_of(lines, 1);
    std::vector<std::string> w = words_of(lines[at]);
    w[static_cast<size_t>(p.letters) + 1] = "-";
    lines[at] = unwords(w);
    std::string expected = "^Error: " + escaped(p.file) + "\\(" + std::to_string(at + 1) +
                           "\\): HMMER3 profile: the MAP column of node 1 holds \"-\", a column number "
                           "expected \\(MAP yes\\)\n";
    SCOPED_TRACE(p.file);
    EXPECT_EXIT(read_as(joined(lines), p.file), testing::ExitedWithCode(1), expected);
  }
}

// The emission columns are the alphabet's in its order whatever the HMM line says; the reader
// reordered the columns by the line's letters, so the same file meant different models to it and
// to the tools that wrote it.
TEST(Hmmer3RealProfilesDeathTest, HmmLineLettersOutOfTheAlphabetOrderAreRefused) {
  expect_planted_fault([](std::vector<std::string> *lines, const RealProfile &p, size_t *at) {
    *at = hmm_line(*lines);
    std::vector<std::string> w = words_of((*lines)[*at]);
    std::string order = joined_words_of(w, 1);
    std::swap(w[1], w[2]);
    (*lines)[*at] = "HMM    " + joined_words_of(w, 1);
    return "the letters of the HMM line (" + joined_words_of(w, 1) + ") are not those of alphabet " +
           (p.letters == 4 ? "DNA" : "protein") + " in its order (" + order + ")";
  });
}

// Every format version of a profile, with MAP yes or no, with LF, CRLF or CR-only line ends, after
// blank lines and a '#' block and with comment lines in its header, is the same model.
TEST(Hmmer3RealProfiles, EveryFormatVersionAndLineEndReadsTheSameModel) {
  in_child([] {
    init_alphabets();
    auto printed = [](const std::string &text) {
      RModel *rm = read_stream(text);
      EXPECT_EQ(rm->length, 6);
      std::string s = output_of([&](FILE *out) { nice_print_rmodel(out, rm, "MODEL", "ecori", " %.9g", 0); });
      free_rmodel(&rm);
      return s;
    };
    const std::string reference = printed(slurp(fixture("h3_ecori_3f.hmm")));
    for (char v = 'a'; v <= 'f'; v++) {
      std::vector<std::string> lines = split_lines(slurp(fixture(std::string("h3_ecori_3") + v + ".hmm")));
      std::vector<std::string> commented = lines;
      commented.insert(commented.begin() + 2, "# a comment in the header");
      commented.insert(commented.begin(), {"# a licence block", "#", "", "   "});
      for (const auto &form : {lines, without_map(lines, 4), commented}) {
        for (const auto &variant : with_each_line_end(form)) {
          SCOPED_TRACE(std::string("3/") + v + " " + variant.first);
          EXPECT_EQ(printed(variant.second), reference);
        }
      }
    }
  });
}

// The file of two profiles after a licence block of '#' lines, with comments in the headers and
// blank lines between the profiles: recognised as a model file, both profiles found by name, the
// first read where a first model is read.
TEST(Hmmer3RealProfiles, CommentBlockBeforeTheProfileAndCommentsInItsHeader) {
  const std::string file = fixture("h3_dfam_style.hmm");
  in_child([&] {
    init_alphabets();
    EXPECT_EQ(is_model_file(file.c_str()), 1);
    RModel *rm = nullptr;
    ASSERT_EQ(read_first_rmodel(file.c_str(), "profile", 0, &rm, 1), 1);
    EXPECT_EQ(rm->length, 19);
    EXPECT_STREQ(alphabet->name, "DNA");
    free_rmodel(&rm);
    std::vector<char> kind(MODEL_LINE_BUFFER), text(MODEL_LINE_BUFFER);
    for (auto [name, length] : {std::pair<const char *, int>{"TE_one", 19}, {"TE_two", 22}}) {
      ASSERT_EQ(read_named_rmodel(file.c_str(), name, 0, &rm, kind.data(), text.data()), 1) << name;
      EXPECT_EQ(rm->length, length);
      EXPECT_EQ(std::string(text.data()),
                std::string(name) + ", " + std::to_string(length) + " positions, from a HMMER3/f profile");
      free_rmodel(&rm);
    }
  });
}

// One blank line after "//" hid every later profile: a search for the next model looked for a
// profile's first line only right after the end of the one before.
TEST(Hmmer3RealProfiles, BlankLinesBetweenProfilesHideNoProfile) {
  char path[] = "/tmp/qorhmm.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const char *const names[] = {"globins4", "Pkinase", "fn3"};
  std::string all = "\n  \n";
  for (const char *name : names) all += slurp(fixture(std::string(name) + ".hmm")) + "\n \t\n\n";
  for (const auto &variant : with_each_line_end(split_lines(all))) {
    SCOPED_TRACE(variant.first);
    {
      std::ofstream out(path, std::ios::binary);
      out << variant.second;
    }
    in_child([&] {
      init_alphabets();
      EXPECT_EQ(is_model_file(path), 1);
      const int lengths[] = {149, 260, 86};
      for (int i = 0; i < 3; i++) {
        RModel *rm = nullptr;
        ASSERT_EQ(read_named_rmodel(path, names[i], 0, &rm, nullptr, nullptr), 1) << names[i];
        EXPECT_EQ(rm->length, lengths[i]);
        free_rmodel(&rm);
      }
      // Read on as a database reads: every profile, then no further model.
      FILE *f = fopen(path, "r");
      int line = 0;
      for (int i = 0; i < 3; i++) {
        RModel *rm = nullptr;
        ASSERT_EQ(fread_next_rmodel(f, path, "model sequence", 0, &rm, 10, &line), 1) << i;
        EXPECT_EQ(rm->length, lengths[i]);
        free_rmodel(&rm);
      }
      RModel *none = nullptr;
      EXPECT_EQ(fread_next_rmodel(f, path, "model sequence", 0, &none, 10, &line), -1);
      EXPECT_EQ(line, static_cast<int>(split_lines(all).size()));
      fclose(f);
    });
  }
  unlink(path);
}

}  // namespace
