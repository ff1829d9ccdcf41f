// Files a run writes and reads, end to end: outputs appear whole or not at all, an output never
// replaces an input, a full disk names the file cut short and leaves nothing behind; inputs from
// pipes and FIFOs are read whole, directories and hyphenated compressed names are handled.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::RunResult;
using qortest::Workdir;

const char kModel[] = "fitseq_dna3.mod";
const char kSeqs[] = "fitseq_dna.fa";

// The end of a text, as long as expected (the whole text when it is shorter).
std::string tail(const std::string &text, const std::string &expected) {
  return text.size() <= expected.size() ? text : text.substr(text.size() - expected.size());
}

std::string fixture(const std::string &name) {
  return qortest::slurp(std::string(QOR_TEST_DATA) + "/" + name);
}

// A score file of three entries.
std::string scores(const std::string &prefix, int first) {
  std::string s;
  for (int k = 0; k < 3; k++)
    s += prefix + std::to_string(k) + " 10 " + std::to_string(first + 5 * k) + " 0\t:entry\n";
  return s;
}

// One run in a fresh directory: the files it finds, what it is asked to do, what it must say last.
struct Case {
  const char *name;
  std::map<std::string, std::string> files;  // written before the run; each must survive unchanged
  std::string program;
  std::vector<std::string> args;
  std::string err_tail;  // the end of the standard error stream
};

// Runs each case and checks: exit status 1, exactly the files it started with, each unchanged.
void expect_nothing_written(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    Workdir dir;
    std::set<std::string> names;
    for (const auto &f : c.files) {
      dir.write(f.first, f.second);
      names.insert(f.first);
    }
    RunResult r = dir.run(c.program, c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(tail(r.err, c.err_tail), c.err_tail) << c.name;
    EXPECT_EQ(dir.files(), names) << c.name;
    for (const auto &f : c.files) EXPECT_EQ(dir.read(f.first), f.second) << c.name << ": " << f.first;
  }
}

// A failed re-run used to empty the earlier result (the output was truncated when it was opened)
// and a run that failed after writing some outputs left them behind.
TEST(SafeOutputs, FailedRunLeavesEarlierResultsUntouched) {
  const std::map<std::string, std::string> dna = {{kModel, fixture(kModel)}, {kSeqs, fixture(kSeqs)}};
  auto with = [&](std::map<std::string, std::string> extra) {
    extra.insert(dna.begin(), dna.end());
    return extra;
  };
  expect_nothing_written({
      {"fitseq, a database that does not exist",
       with({{"run.a2m", "earlier alignment\n"}}),
       "fitseq",
       {"run", "-model_file", kModel, "-db", "nosuch.fa"},
       "Error: Couldn't open file nosuch.fa: No such file or directory\n\n"},
      {"fitseq, failing after the alignments were written",
       with({{"run.a2m", "earlier alignment\n"}, {"run.pa2m", "earlier posteriors\n"}}),
       "fitseq",
       {"run", "-model_file", kModel, "-db", kSeqs, "-pptrim", "0.5", "-constraints_out", "nodir/saved.cons"},
       "Error: Couldn't open file nodir/saved.cons for writting: No such file or directory\n"},
      {"lensplit, a database that does not exist",
       {{"runA.seq", "earlier short part\n"}},
       "lensplit",
       {"run", "-max_seq_length", "5", "-db", "nosuch.fa"},
       "Error: Couldn't open file nosuch.fa: No such file or directory\n\n"},
      {"fnfpbal, a score file that does not exist",
       {{"run.dat", "earlier balance\n"}, {"a.dist", scores("a", -30)}},
       "fnfpbal",
       {"run", "-distfile", "a.dist", "-distfile2", "nosuch.dist"},
       "Error: Couldn't open file nosuch.dist: No such file or directory\n\n"},
  });
}

// `fitseq r -db r.a2m` used to empty its own database and report "Found 0 sequences" with status 0.
TEST(SafeOutputs, OutputThatIsAnInputStopsTheRun) {
  const std::string model = fixture(kModel), seqs = fixture(kSeqs);
  expect_nothing_written({
      {"fitseq, the database is the alignment file",
       {{kModel, model}, {"r.a2m", seqs}},
       "fitseq",
       {"r", "-model_file", kModel, "-db", "./r.a2m"},
       "Error: Output file r.a2m is the same file as the input ./r.a2m\n"},
      {"fitseq, the model is the constraint output",
       {{kModel, model}, {kSeqs, seqs}},
       "fitseq",
       {"r", "-model_file", kModel, "-db", kSeqs, "-constraints_out", kModel},
       std::string("Error: Output file ") + kModel + " is the same file as the input " + kModel + "\n"},
      {"lensplit, the database is the short part",
       {{"rA.seq", seqs}},
       "lensplit",
       {"r", "-max_seq_length", "5", "-db", "rA.seq"},
       "Error: Output file rA.seq is the same file as the input rA.seq\n"},
      {"fnfpbal, a score file is the balance file",
       {{"r.dat", scores("a", -30)}, {"b.dist", scores("b", -12)}},
       "fnfpbal",
       {"r", "-distfile", "r.dat", "-distfile2", "b.dist"},
       "Error: Output file r.dat is the same file as the input r.dat\n"},
      {"hssptpl, the alignment file is the template",
       {{"t1.tplate", fixture("hssp_two_blocks.hssp")}},
       "hssptpl",
       {"t1", "-alignfile", "t1.tplate"},
       "Error: Output file t1.tplate is the same file as the input t1.tplate\n"},
  });

  // Through a symbolic link: the same file under another name.
  Workdir dir;
  dir.write(kModel, model);
  dir.write("r.a2m", seqs);
  ASSERT_EQ(symlink("r.a2m", dir.file("link.fa").c_str()), 0);
  RunResult r = dir.run("fitseq", {"r", "-model_file", kModel, "-db", "link.fa"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tail(r.err, "Error: Output file r.a2m is the same file as the input link.fa\n"),
            "Error: Output file r.a2m is the same file as the input link.fa\n");
  EXPECT_EQ(dir.files(), (std::set<std::string>{kModel, "r.a2m", "link.fa"}));
  EXPECT_EQ(dir.read("r.a2m"), seqs);
}

// A full disk used to leave partial files, and the message could name .pa2m while .a2m was the
// file cut short. The file size limit makes the first write past it fail as a full disk would.
TEST(SafeOutputs, FullDiskNamesTheFileAndLeavesNothing) {
  struct Limit {
    long bytes;
    const char *file;  // the first output that does not fit
  };
  // The 45 globins give an alignment of 7705 bytes and posteriors of 16670 bytes.
  for (const Limit &l : {Limit{4096, "g.a2m"}, Limit{12288, "g.pa2m"}}) {
    Workdir dir;
    dir.copy_fixture("model_globins4.mod");
    dir.copy_fixture("globins45.fa");
    dir.limit_file_size(l.bytes);
    RunResult r = dir.run(
        "fitseq", {"g", "-model_file", "model_globins4.mod", "-db", "globins45.fa", "-pptrim", "0.5"});
    const std::string message = std::string("Error: Could not write file ") + l.file + ": File too large\n";
    EXPECT_EQ(r.status, 1) << l.file;
    EXPECT_EQ(tail(r.err, message), message);
    EXPECT_EQ(dir.files(), (std::set<std::string>{"model_globins4.mod", "globins45.fa"})) << l.file;
  }
}

// ---- Values -----------------------------------------------------------------------------------

// A value outside its parameter's domain stops the run with status 1 before anything is read or
// written; a value the system gives a meaning to (SW_score 7, adpstyle 3) is still accepted.
TEST(SafeValues, OutOfDomainValuesAreRefused) {
  struct ValueCase {
    std::vector<std::string> option;
    std::string message;  // empty: accepted
  };
  const ValueCase cases[] = {
      {{"-jump_in_prob", "1.5"}, "Error: jump_in_prob must be a probability between 0 and 1, not 1.5\n"},
      {{"-jump_out_prob", "nan"}, "Error: jump_out_prob must be a probability between 0 and 1, not nan\n"},
      {{"-maxmem", "-1"}, "Error: maxmem must not be negative, not -1\n"},
      {{"-pptrim", "inf"}, "Error: pptrim must be a finite number, not inf\n"},
      {{"-ppscale", "0"}, "Error: ppscale must be greater than 0, not 0\n"},
      {{"-fimstrength", "nan"}, "Error: fimstrength must be a finite number, not nan\n"},
      {{"-adpstyle", "3"}, ""},
      {{"-jump_in_prob", "0"}, ""},
  };
  for (const ValueCase &c : cases) {
    Workdir dir;
    dir.copy_fixture(kModel);
    dir.copy_fixture(kSeqs);
    std::vector<std::string> args = {"run", "-model_file", kModel, "-db", kSeqs};
    args.insert(args.end(), c.option.begin(), c.option.end());
    RunResult r = dir.run("fitseq", args);
    std::set<std::string> files = {kModel, kSeqs};
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << c.option[0] << "\n" << r.err;
      files.insert("run.a2m");
    } else {
      EXPECT_EQ(r.status, 1) << c.option[0];
      EXPECT_EQ(tail(r.err, c.message), c.message);
    }
    EXPECT_EQ(dir.files(), files) << c.option[0];
  }
  Workdir dir;
  dir.write("x.fa", ">a\nAC\n");
  RunResult r = dir.run("lensplit", {"run", "-max_seq_length", "-1", "-db", "x.fa"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(tail(r.err, "Error: max_seq_length must not be negative, not -1\n"),
            "Error: max_seq_length must not be negative, not -1\n");
  EXPECT_EQ(dir.files(), (std::set<std::string>{"x.fa"}));
}

// ---- Warnings -----------------------------------------------------------------------------------

// Input that the run cannot use fully used to be dropped in silence: databases cut at NscoreSeq,
// constraints naming labels no node carries (or any label, for a model without labels), protein
// read under a DNA model. Each now gets a warning, and the run goes on.
TEST(SafeWarnings, UnusedInputIsReported) {
  const std::string ag_only = "constraints:\nag 1-2:7\n";
  struct WarnCase {
    const char *name;
    std::string model;
    std::map<std::string, std::string> files;  // besides the model
    std::vector<std::string> options;
    std::string warnings;  // the standard error stream between the model line and the database report
  };
  const WarnCase cases[] = {
      {"databases cut at NscoreSeq",
       kModel,
       {{"a.fa", ">a1\nACG\n>a2\nAC\n"}, {"b.fa", ">b1\nCG\n"}},
       {"-db", "a.fa", "-db", "b.fa", "-NscoreSeq", "2"},
       "Warning: only the first 2 sequences of the databases were read (NscoreSeq 2);\n"
       "use -NscoreSeq to read more.\n"},
      {"databases just filling NscoreSeq",
       kModel,
       {{"a.fa", ">a1\nACG\n>a2\nAC\n"}},
       {"-db", "a.fa", "-NscoreSeq", "2"},
       ""},
      {"a label no node carries",
       "constr_dna3.mod",
       {{"a.fa", ">ag\nAG\n"}, {"c.cons", ag_only}},
       {"-db", "a.fa", "-constraints", "c.cons"},
       "Warning: constraint file c.cons (ag): no node of the model has label 7;\nthat constraint is "
       "ignored.\n"},
      {"labels of the model only",
       "constr_dna3.mod",
       {{"a.fa", ">ag\nAG\n"}, {"c.cons", "constraints:\nag 1-2:2\n"}},
       {"-db", "a.fa", "-constraints", "c.cons"},
       ""},
      {"a model without labels",
       kModel,
       {{"a.fa", ">ag\nAG\n"}, {"c.cons", ag_only}},
       {"-db", "a.fa", "-constraints", "c.cons"},
       "Warning: constraint file c.cons names model label 7, but the model has no node labels;\n"
       "its constraints are ignored.\n"},
      {"protein under a DNA model",
       kModel,
       {{"a.fa", ">p1 protein\nMKVLEEHLAGT\n>d1\nACGTN\n>h1\nACGTMKV\n"}},
       {"-db", "a.fa"},
       "Warning: sequence p1: 8 of its 11 letters are not letters of the DNA alphabet.\n"},
  };
  for (const WarnCase &c : cases) {
    Workdir dir;
    dir.copy_fixture(c.model);
    std::set<std::string> names = {c.model, "run.a2m"};
    for (const auto &f : c.files) {
      dir.write(f.first, f.second);
      names.insert(f.first);
    }
    std::vector<std::string> args = {"run", "-model_file", c.model};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = dir.run("fitseq", args);
    EXPECT_EQ(r.status, 0) << c.name;
    std::vector<std::string> lines = qortest::lines_of(r.err);
    ASSERT_GE(lines.size(), 2u) << c.name;
    std::string between;
    for (size_t k = 2; k < lines.size() && lines[k].rfind("Database Files:", 0) != 0; k++)
      between += lines[k] + "\n";
    EXPECT_EQ(between, c.warnings) << c.name;
    EXPECT_EQ(dir.files(), names) << c.name;
  }
}

// ---- Inputs -----------------------------------------------------------------------------------

// A database, model or parameter file that is a pipe, /dev/stdin, a process substitution or a FIFO
// is read whole. The format detection used to consume the start of the stream (26 of 45 piped
// globins were lost with status 0) and a FIFO hung. Each run goes through `timeout`.
TEST(SafeInputs, PipesAndFifosAreReadWhole) {
  Workdir ref;
  ref.copy_fixture("model_globins4.mod");
  ref.copy_fixture("globins45.fa");
  RunResult plain = ref.run("fitseq", {"g", "-model_file", "model_globins4.mod", "-db", "globins45.fa"});
  ASSERT_EQ(plain.status, 0);
  const std::string expected = ref.read("g.a2m");
  const std::string found = "Found 45 sequences in 1 file; selected 45 sequences\n";

  const std::string fitseq = "timeout 60 " + qortest::program_path("fitseq") + " g ";
  struct Source {
    const char *name;
    std::string script;           // run by sh in the work directory
    std::set<std::string> files;  // left besides the two fixtures and g.a2m
  };
  const Source sources[] = {
      {"database through a pipe",
       "cat globins45.fa | " + fitseq + "-model_file model_globins4.mod -db /dev/stdin",
       {}},
      {"database from a FIFO",
       "mkfifo fifo && { timeout 60 sh -c 'cat globins45.fa > fifo' & } && " + fitseq +
           "-model_file model_globins4.mod -db fifo",
       {"fifo"}},
      {"model through a pipe",
       "cat model_globins4.mod | " + fitseq + "-model_file /dev/stdin -db globins45.fa",
       {}},
      {"parameter file through a pipe",
       "printf 'model_file model_globins4.mod\\ndb globins45.fa\\n' | " + fitseq + "-i /dev/stdin",
       {}},
  };
  for (const Source &src : sources) {
    Workdir dir;
    dir.copy_fixture("model_globins4.mod");
    dir.copy_fixture("globins45.fa");
    RunResult r = dir.run("/bin/sh", {"-c", src.script});
    EXPECT_EQ(r.status, 0) << src.name << "\n" << r.err;
    EXPECT_EQ(tail(r.err, found), found) << src.name;
    std::set<std::string> files = src.files;
    files.insert({"model_globins4.mod", "globins45.fa", "g.a2m"});
    EXPECT_EQ(dir.files(), files) << src.name;
    if (dir.exists("g.a2m")) {
      EXPECT_EQ(dir.read("g.a2m"), expected) << src.name;
    }
  }
}

// A directory given as an input file used to be read as an empty database (status 0).
TEST(SafeInputs, DirectoryIsAnError) {
  const std::map<std::string, std::string> dna = {{kModel, fixture(kModel)}, {kSeqs, fixture(kSeqs)}};
  const std::string is_dir = "Error: Couldn't open file adir: Is a directory\n\n";
  struct DirCase {
    const char *name;
    std::string program;
    std::vector<std::string> args;
  };
  const DirCase cases[] = {
      {"fitseq database", "fitseq", {"run", "-model_file", kModel, "-db", "adir"}},
      {"fitseq model", "fitseq", {"run", "-model_file", "adir", "-db", kSeqs}},
      {"parameter file", "fitseq", {"run", "-i", "adir"}},
      {"lensplit database", "lensplit", {"run", "-max_seq_length", "5", "-db", "adir"}},
      {"fnfpbal score file", "fnfpbal", {"run", "-distfile", "adir", "-distfile2", "adir"}},
  };
  for (const DirCase &c : cases) {
    Workdir dir;
    for (const auto &f : dna) dir.write(f.first, f.second);
    ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
    RunResult r = dir.run(c.program, c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(tail(r.err, is_dir), is_dir) << c.name;
    EXPECT_EQ(dir.files(), (std::set<std::string>{kModel, kSeqs, "adir"})) << c.name;
  }
}

// A compressed file whose name begins with '-' used to reach the decompressor as an option.
TEST(SafeInputs, CompressedNameBeginningWithHyphen) {
  Workdir dir;
  dir.copy_fixture(kModel);
  dir.copy_fixture(kSeqs);
  ASSERT_EQ(system(("gzip -c " + dir.file(kSeqs) + " > " + dir.file("-dna.fa.gz")).c_str()), 0);
  RunResult plain = dir.run("fitseq", {"a", "-model_file", kModel, "-db", kSeqs});
  for (const char *db : {"-dna.fa.gz", "-dna.fa"}) {
    RunResult r = dir.run("fitseq", {"b", "-model_file", kModel, "-db", db});
    EXPECT_EQ(r.status, 0) << db << "\n" << r.err;
    std::string err = plain.err;
    err.replace(err.find(kSeqs), strlen(kSeqs), db);  // the database report names the file
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(dir.read("b.a2m"), dir.read("a.a2m")) << db;
  }
}

}  // namespace
