// HMMER 3 text profiles used directly as models: fitseq aligns the same sequences identically
// against a profile and against its converted model file, in each local mode; a file of profiles
// given as a sequence database gives one model sequence per profile.
#include <gtest/gtest.h>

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

}  // namespace
