// convertmodel end to end: round trips between the HMMER 3, text and binary forms; selection by
// name from files of several models; standard output; the command line and its errors; a failed
// conversion that leaves no output and an earlier file untouched; outputs refused or cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::Workdir;

const char kUsageLine[] = "Usage: convertmodel [-b] [-n NAME] IN [OUT]\n";

// HMMER 3 -> text -> binary -> text: the two texts are byte for byte the same, and the binary
// written from the text is the binary written from the profile directly (every bit kept).
TEST(Convertmodel, RoundTripsKeepEveryNumber) {
  for (const char *profile : {"globins4.hmm", "MADE1.hmm"}) {
    SCOPED_TRACE(profile);
    Workdir dir;
    dir.copy_fixture(profile);
    for (auto args : std::vector<std::vector<std::string>>{{profile, "a.mod"},
                                                           {"-b", "a.mod", "a.bin"},
                                                           {"a.bin", "b.mod"},
                                                           {"-b", profile, "direct.bin"}}) {
      auto r = dir.run("convertmodel", args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(dir.read("a.mod"), dir.read("b.mod"));
    EXPECT_EQ(dir.read("a.bin"), dir.read("direct.bin"));
    EXPECT_NE(dir.read("a.bin").find("\nBINARY\n"), std::string::npos);
    EXPECT_EQ(dir.files(), (std::set<std::string>{profile, "a.mod", "a.bin", "b.mod", "direct.bin"}));
    // The converted text aligns as the profile does.
    dir.copy_fixture(std::string(profile) == "MADE1.hmm" ? "made1_emitted.fa" : "globins45.fa", "s.fa");
    ASSERT_EQ(dir.run("fitseq", {"p", "-model_file", profile, "-db", "s.fa"}).status, 0);
    ASSERT_EQ(dir.run("fitseq", {"t", "-model_file", "a.mod", "-db", "s.fa"}).status, 0);
    EXPECT_EQ(dir.read("p.a2m"), dir.read("t.a2m"));
  }
}

// -n picks a profile (or a model block) out of a concatenation; without -n the first one is taken;
// a compressed file and standard input are read as well.
TEST(Convertmodel, SelectsByNameFromSeveralModels) {
  Workdir dir;
  std::string all;
  for (const char *f : {"globins4.hmm", "Pkinase.hmm", "fn3.hmm", "MADE1.hmm", "model_fn3.mod"}) {
    dir.copy_fixture(f);
    all += dir.read(f);
  }
  dir.write("all.hmm", all);
  ASSERT_EQ(system(("gzip -c " + dir.file("all.hmm") + " > " + dir.file("all.hmm.gz")).c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> alone;  // the same model converted from its own file
  } cases[] = {
      {{"all.hmm"}, {"globins4.hmm"}},
      {{"-n", "Pkinase", "all.hmm"}, {"Pkinase.hmm"}},
      {{"-n", "fn3", "all.hmm", "-"}, {"fn3.hmm"}},
      {{"-n", "MADE1", "all.hmm.gz"}, {"MADE1.hmm"}},
      {{"-n", "MADE1", "-"}, {"MADE1.hmm"}},
  };
  for (const Case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    auto r = dir.run("convertmodel", c.args, {}, all);
    auto alone = dir.run("convertmodel", c.alone);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, alone.out);
    EXPECT_EQ(r.out.compare(0, 9, "MODEL -- "), 0);
  }
  // A model block's name is the first word of its header text.
  dir.run("convertmodel", {"-n", "MADE1", "all.hmm", "made1.mod"});
  dir.write("two.mod", dir.read("model_fn3.mod") + dir.read("made1.mod"));
  auto block = dir.run("convertmodel", {"-n", "MADE1", "two.mod"});
  ASSERT_EQ(block.status, 0) << block.err;
  EXPECT_EQ(block.out, dir.read("made1.mod"));
}

TEST(Convertmodel, CommandLineAndErrors) {
  Workdir dir;
  dir.copy_fixture("MADE1.hmm");
  dir.write("out.mod", "an earlier result\n");
  std::string bad = dir.read("MADE1.hmm");
  bad.replace(bad.find("LENG  80"), 8, "LENG  81");
  dir.write("bad.hmm", bad);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start, err_start;
  } cases[] = {
      {{"-h"}, 0, kUsageLine, ""},
      {{"--help", "x", "y"}, 0, kUsageLine, ""},
      {{"--version"}, 0, "QOR: convertmodel v3.5\n", ""},
      {{}, 1, "", std::string("convertmodel: no input file given\n") + kUsageLine},
      {{"-x", "MADE1.hmm"}, 1, "", std::string("convertmodel: unknown option -x\n") + kUsageLine},
      {{"MADE1.hmm", "-n"}, 1, "", std::string("convertmodel: option -n needs a model name\n") + kUsageLine},
      {{"MADE1.hmm", "a", "b"},
       1,
       "",
       std::string("convertmodel: more than one output file given: b\n") + kUsageLine},
      {{"missing.hmm", "out.mod"}, 1, "", "Warning:  missing.hmm not found in current directory\n"},
      {{"-n", "globins4", "MADE1.hmm", "out.mod"},
       1,
       "",
       "Error: convertmodel: no model named globins4 in MADE1.hmm\n"},
      {{"bad.hmm", "out.mod"},
       1,
       "",
       "Error: bad.hmm(265): HMMER3 profile: // after node 80, but LENG is 81\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    auto r = dir.run("convertmodel", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.compare(0, c.out_start.size(), c.out_start), 0) << r.out;
    EXPECT_EQ(r.err.compare(0, c.err_start.size(), c.err_start), 0) << r.err;
    if (c.err_start.empty()) {
      EXPECT_EQ(r.err, "");
    }
    if (c.out_start.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(dir.read("out.mod"), "an earlier result\n");
    EXPECT_EQ(dir.files(), (std::set<std::string>{"MADE1.hmm", "bad.hmm", "out.mod"}));
  }
}

// `convertmodel same.hmm same.hmm` used to replace the profile (status 0), and a write cut short
// (a full disk, a file-size limit) stopped with "Could not write the model MODEL: ...", naming
// neither the file nor always the right reason. Now: refused before anything is written, or the
// documented message with OUT and the system's reason; no temporary left, an earlier OUT kept.
TEST(Convertmodel, RefusedAndFailedOutputsLeaveNothing) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string error;
    long file_size_limit = -1;
  };
  const Case cases[] = {
      {"OUT is IN",
       {"MADE1.hmm", "MADE1.hmm"},
       "Error: Output file MADE1.hmm is the same file as the input MADE1.hmm"},
      {"OUT is IN through a link",
       {"-b", "link.hmm", "MADE1.hmm"},
       "Error: Output file MADE1.hmm is the same file as the input link.hmm"},
      {"a file-size limit",
       {"MADE1.hmm", "out.mod"},
       "Error: convertmodel: could not write out.mod: File too large",
       4096},
      {"a full disk",
       {"-b", "MADE1.hmm", "/dev/full"},
       "Error: convertmodel: could not write /dev/full: No space left on device"},
      {"a missing directory",
       {"MADE1.hmm", "nodir/out.mod"},
       "Error: convertmodel: could not write nodir/out.mod: No such file or directory"},
      {"a directory", {"MADE1.hmm", "dir"}, "Error: convertmodel: could not write dir: Is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.copy_fixture("MADE1.hmm");
    dir.write("out.mod", "an earlier result\n");
    ASSERT_EQ(symlink("MADE1.hmm", dir.file("link.hmm").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0755), 0);
    const std::string profile = dir.read("MADE1.hmm");
    dir.limit_file_size(c.file_size_limit);
    auto r = dir.run("convertmodel", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error + "\n");
    EXPECT_EQ(dir.files(), (std::set<std::string>{"MADE1.hmm", "out.mod", "link.hmm", "dir"}));
    EXPECT_EQ(dir.read("MADE1.hmm"), profile);
    EXPECT_EQ(dir.read("out.mod"), "an earlier result\n");
  }
}

}  // namespace
