// Stockholm databases end to end: fitseq aligns a tutorial Stockholm alignment (plain and
// compressed) exactly as it aligns the same sequences in FASTA, posterior files included; lensplit
// splits a Pfam-style file as it splits its FASTA; a malformed file stops the run with its file and
// line and nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::RunResult;
using qortest::Workdir;

// Replaces every occurrence of from in text by to.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(StockholmRuns, FitseqAlignsItAsTheSameSequencesInFasta) {
  Workdir dir;
  dir.copy_fixture("model_globins4.mod", "globins4.mod");
  dir.copy_fixture("tutorial_globins4.sto", "globins4.sto");
  dir.copy_fixture("tutorial_globins4.fa", "globins4.fa");
  dir.copy_fixture("tutorial_globins4.sto", "packed.sto");
  ASSERT_EQ(system(("gzip -n '" + dir.file("packed.sto") + "'").c_str()), 0);
  RunResult fasta =
      dir.run("fitseq", {"fa", "-model_file", "globins4.mod", "-db", "globins4.fa", "-pptrim", "1"});
  ASSERT_EQ(fasta.status, 0) << fasta.err;
  for (const char *db : {"globins4.sto", "packed.sto.gz", "packed.sto"}) {
    RunResult sto = dir.run("fitseq", {"sto", "-model_file", "globins4.mod", "-db", db, "-pptrim", "1"});
    ASSERT_EQ(sto.status, 0) << db << "\n" << sto.err;
    EXPECT_EQ(sto.out, fasta.out) << db;
    EXPECT_EQ(sto.err, replaced(fasta.err, "globins4.fa", std::string(db))) << db;
    for (const char *suffix : {".a2m", ".pa2m", ".ta2m"})
      EXPECT_EQ(dir.read(std::string("sto") + suffix), dir.read(std::string("fa") + suffix)) << db << suffix;
  }
  EXPECT_NE(dir.read("sto.a2m").find(">GLB5_PETMA\n"), std::string::npos);
}

TEST(StockholmRuns, LensplitSplitsAPfamStyleFileAsItsFasta) {
  Workdir dir;
  dir.copy_fixture("stockholm_pfam_markup.sto", "pfam.sto");
  dir.copy_fixture("stockholm_pfam_markup.fa", "pfam.fa");
  RunResult fasta = dir.run("lensplit", {"fa", "-db", "pfam.fa", "-max_seq_length", "16"});
  RunResult sto = dir.run("lensplit", {"sto", "-db", "pfam.sto", "-max_seq_length", "16"});
  ASSERT_EQ(fasta.status, 0) << fasta.err;
  ASSERT_EQ(sto.status, 0) << sto.err;
  EXPECT_EQ(sto.out, replaced(replaced(replaced(fasta.out, "pfam.fa", "pfam.sto"), "faA.seq", "stoA.seq"),
                              "faB.seq", "stoB.seq"));
  EXPECT_EQ(dir.read("stoA.seq"), dir.read("faA.seq"));
  EXPECT_EQ(dir.read("stoB.seq"), dir.read("faB.seq"));
  EXPECT_NE(dir.read("stoA.seq").find(">SEQC_YEAST/1-20"), std::string::npos);  // 16 letters
  EXPECT_NE(dir.read("stoB.seq").find(">SEQA_HUMAN/2-25"), std::string::npos);  // 21 letters
}

TEST(StockholmRuns, MalformedFileStopsTheRunWithItsLine) {
  Workdir dir;
  dir.copy_fixture("fitseq_dna3.mod");
  dir.write("bad.sto", "# STOCKHOLM 1.0\n#=GF ID x\ns1 ACG\ns2 AC-\n");
  RunResult r = dir.run("fitseq", {"run", "-model_file", "fitseq_dna3.mod", "-db", "bad.sto"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
            "Error: bad.sto(4): the alignment that begins at line 1 does not end with a line \"//\"\n");
  EXPECT_EQ(dir.files(), (std::set<std::string>{"fitseq_dna3.mod", "bad.sto"}));
}

}  // namespace
