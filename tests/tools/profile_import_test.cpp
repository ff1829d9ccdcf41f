// HMMER 3 text profiles used directly as models: fitseq aligns the same sequences identically
// against a profile and against its converted model file, in each local mode; a file of profiles
// given as a sequence database gives one model sequence per profile, whatever blank lines stand
// between them, and its errors name the line of the whole file; a compressed profile that does not
// decompress is reported as such.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::Workdir;

int records_in(const std::string &a2m) {
  int n = 0;
  for (const std::string &line : qortest::lines_of(a2m)) n += !line.empty() && line[0] == '>';
  return n;
}

TEST(ProfileImport, AlignmentsAgainstAProfileEqualThoseAgainstItsConvertedModel) {
  struct Case {
    const char *profile, *model, *sequences;
    int count;
  } cases[] = {
      {"globins4.hmm", "model_globins4.mod", "globins45.fa", 45},
      {"Pkinase.hmm", "model_Pkinase.mod", "kinase_emitted.fa", 6},
      {"MADE1.hmm", "model_MADE1.mod", "made1_emitted.fa", 6},
  };
  for (const Case &c : cases) {
    for (const char *mode : {"0", "2"}) {
      SCOPED_TRACE(std::string(c.profile) + " SW " + mode);
      Workdir dir;
      dir.copy_fixture(c.profile);
      dir.copy_fixture(c.model);
      dir.copy_fixture(c.sequences);
      auto from_profile = dir.run("fitseq", {"p", "-model_file", c.profile, "-db", c.sequences, "-sw", mode});
      auto from_model = dir.run("fitseq", {"m", "-model_file", c.model, "-db", c.sequences, "-sw", mode});
      ASSERT_EQ(from_profile.status, 0) << from_profile.err;
      ASSERT_EQ(from_model.status, 0) << from_model.err;
      std::string a2m = dir.read("p.a2m");
      EXPECT_EQ(records_in(a2m), c.count);
      EXPECT_EQ(a2m, dir.read("m.a2m"));
      std::string out = from_profile.out;
      out.replace(out.find(c.profile), strlen(c.profile), c.model);
      EXPECT_EQ(out, from_model.out) << "the model preparation report";
    }
  }
}

// Each profile becomes a sequence of its most probable match letters, as a model block does.
TEST(ProfileImport, ProfilesAsASequenceDatabase) {
  Workdir dir;
  dir.copy_fixture("globins4.hmm");
  dir.copy_fixture("Pkinase.hmm");
  dir.write("two.hmm", dir.read("globins4.hmm") + dir.read("Pkinase.hmm"));
  auto r = dir.run("lensplit", {"run", "-db", "two.hmm", "-alphabet", "protein", "-max_seq_length", "200"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Found 2 sequences in 1 file; selected 2 sequences\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("runA.seq:   N=     1 Length Min= 149"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("runB.seq:   N=     1 Length Min= 260"), std::string::npos) << r.out;
  const std::string start = ">two.hmm two.hmm\nVVLSEAEKTKVKAVWAK";  // the CONS column: v v L s ...
  EXPECT_EQ(dir.read("runA.seq").compare(0, start.size(), start), 0) << dir.read("runA.seq");
}

// Blank lines (and lines of blanks) before, between and after the profiles: one blank line after
// "//" hid every later profile, so convertmodel -n found nothing and a database gave one model
// sequence of two, with status 0.
TEST(ProfileImport, BlankLinesBetweenProfilesHideNoProfile) {
  Workdir dir;
  const char *const names[] = {"globins4", "Pkinase", "fn3"};
  std::string all = "\n";
  for (const char *name : names) {
    dir.copy_fixture(std::string(name) + ".hmm");
    all += dir.read(std::string(name) + ".hmm") + "\n   \n";
  }
  std::string old_mac = all;  // and with the line ends of old Mac files
  for (char &c : old_mac)
    if (c == '\n') c = '\r';
  for (const std::string &text : {all, old_mac}) {
    SCOPED_TRACE(text == all ? "LF" : "CR");
    dir.write("all.hmm", text);
    for (const char *name : names) {
      SCOPED_TRACE(name);
      auto picked = dir.run("convertmodel", {"-n", name, "all.hmm"});
      auto alone = dir.run("convertmodel", {std::string(name) + ".hmm"});
      ASSERT_EQ(picked.status, 0) << picked.err;
      EXPECT_EQ(picked.err, "");
      EXPECT_EQ(picked.out, alone.out);
    }
    auto r = dir.run("lensplit", {"run", "-db", "all.hmm", "-alphabet", "protein", "-max_seq_length", "200"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Found 3 sequences in 1 file; selected 3 sequences\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("runA.seq:   N=     2 Length Min=  86"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("runB.seq:   N=     1 Length Min= 260"), std::string::npos) << r.out;
  }
}

// A file that begins with a licence block of '#' lines (as repeat-element database releases do) was
// not recognised as a model file; '#' lines in a profile's header stopped the reader.
TEST(ProfileImport, CommentBlockBeforeTheFirstProfile) {
  Workdir dir;
  dir.copy_fixture("h3_dfam_style.hmm", "te.hmm");
  auto r = dir.run("lensplit", {"run", "-db", "te.hmm", "-alphabet", "DNA", "-max_seq_length", "20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Found 2 sequences in 1 file; selected 2 sequences\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("runA.seq:   N=     1 Length Min=  19"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("runB.seq:   N=     1 Length Min=  22"), std::string::npos) << r.out;
  auto second = dir.run("convertmodel", {"-n", "TE_two", "te.hmm"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out.compare(0, 47, "MODEL --  TE_two, 22 positions, from a HMMER3/f"), 0) << second.out;
}

// A profile read as a database numbered its lines from its own first line, so an error in the
// second profile of a file named a line that did not hold it.
TEST(ProfileImport, DatabaseErrorsNameTheLineOfTheWholeFile) {
  Workdir dir;
  dir.copy_fixture("globins4.hmm");
  std::string first = dir.read("globins4.hmm") + "\n";
  std::string second = dir.read("globins4.hmm");
  size_t node = second.find("\n      2 ");
  size_t transitions = second.find('\n', second.find('\n', node + 1) + 1);  // node 2's transition line
  size_t end = second.find('\n', transitions + 1);
  second.erase(second.rfind(' ', end - 1), end - second.rfind(' ', end - 1));  // its last number
  dir.write("two.hmm", first + second);
  int line = static_cast<int>(qortest::lines_of(first).size() +
                              qortest::lines_of(second.substr(0, transitions + 1)).size()) +
             1;
  auto r = dir.run("lensplit", {"run", "-db", "two.hmm", "-alphabet", "protein", "-max_seq_length", "200",
                                "-verbose", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: two.hmm(" + std::to_string(line) +
                       "): HMMER3 profile: 7 numbers expected on the transition line, 6 found\n");
  EXPECT_EQ(dir.files(), (std::set<std::string>{"globins4.hmm", "two.hmm"}));
}

// A compressed model that is truncated, or not compressed at all, was reported as "No such file or
// directory" after a search along PRIOR_PATH.
TEST(ProfileImport, CorruptCompressedModelIsADecompressionFailure) {
  Workdir dir;
  dir.copy_fixture("MADE1.hmm");
  dir.copy_fixture("made1_emitted.fa");
  ASSERT_EQ(system(("gzip -c " + dir.file("MADE1.hmm") + " > " + dir.file("whole.hmm.gz")).c_str()), 0);
  std::string whole = dir.read("whole.hmm.gz");
  dir.write("cut.hmm.gz", whole.substr(0, whole.size() / 2));
  dir.write("plain.hmm.gz", dir.read("MADE1.hmm"));
  dir.write("out.mod", "an earlier result\n");
  const std::set<std::string> before = dir.files();
  for (const char *model : {"cut.hmm.gz", "plain.hmm.gz", "cut.hmm"}) {
    const std::string file =
        std::string(model).find(".gz") == std::string::npos ? std::string(model) + ".gz" : model;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"convertmodel", model, "out.mod"},
          std::vector<std::string>{"fitseq", "run", "-model_file", model, "-db", "made1_emitted.fa"}}) {
      SCOPED_TRACE(args[0] + " " + model);
      auto r = dir.run(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
      EXPECT_EQ(r.status, 1);
      const std::string error = "Error: Couldn't decompress file " + file + ": gunzip exited with status 1\n";
      ASSERT_GE(r.err.size(), error.size()) << r.err;
      EXPECT_EQ(r.err.substr(r.err.size() - error.size()), error) << r.err;
      // Before it: the decompressor's own reason (and fitseq's banner), nothing of ours.
      std::string before_error = r.err.substr(0, r.err.size() - error.size());
      EXPECT_NE(before_error.find("gzip: " + file + ": "), std::string::npos) << r.err;
      EXPECT_EQ(before_error.find("Warning"), std::string::npos) << r.err;
      EXPECT_EQ(before_error.find("Error"), std::string::npos) << r.err;
      EXPECT_EQ(dir.files(), before);
      EXPECT_EQ(dir.read("out.mod"), "an earlier result\n");
    }
  }
}

}  // namespace
