// a2mjoin end to end: a database split into shards, each shard aligned by its own fitseq run with
// -a2mdots 0, and the shards joined, gives the .a2m, .pa2m and .ta2m files of one fitseq run over
// the whole database byte for byte: with one-sequence and empty shards, empty sequences and ids,
// inserts of different widths in different shards, several databases cut by NscoreSeq, id
// selection, constraint files, and a database of another format. Then the padding of hand-made
// shards, and the inputs that split and join refuse without leaving any file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::RunResult;
using qortest::Workdir;

const char kModel[] = "globins4.mod";

std::string example(const std::string &name) {
  return qortest::slurp(std::string(QOR_SHARED_EXAMPLES) + "/" + name);
}

struct RunFiles {
  std::string a2m, pa2m, ta2m;
};

RunFiles files_of(const Workdir &dir, const std::string &run) {
  RunFiles f;
  f.a2m = dir.read(run + ".a2m");
  if (dir.exists(run + ".pa2m")) f.pa2m = dir.read(run + ".pa2m");
  if (dir.exists(run + ".ta2m")) f.ta2m = dir.read(run + ".ta2m");
  return f;
}

std::vector<std::string> db_args(const std::vector<std::string> &dbs) {
  std::vector<std::string> args;
  for (const std::string &db : dbs) args.insert(args.end(), {"-db", db});
  return args;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The files of one fitseq run "one" over the databases.
RunFiles one_run(const Workdir &dir, const std::string &model, const std::vector<std::string> &dbs,
                 const std::vector<std::string> &options) {
  RunResult r = dir.run("fitseq", joined(joined({"one", "-modelfile", model}, db_args(dbs)), options));
  EXPECT_EQ(r.status, 0) << r.err;
  return files_of(dir, "one");
}

// The options of the shard runs: the selection (-id, -not_id) is the split's alone.
std::vector<std::string> shard_options(const std::vector<std::string> &options) {
  std::vector<std::string> kept;
  for (size_t i = 0; i + 1 < options.size(); i += 2)
    if (options[i] != "-id" && options[i] != "-not_id") kept.insert(kept.end(), {options[i], options[i + 1]});
  return kept;
}

// The same through the shards: split, one fitseq run per shard without dots, join into "all".
RunFiles sharded_run(const Workdir &dir, const std::string &model, const std::vector<std::string> &dbs,
                     const std::vector<std::string> &options, int shards) {
  std::string n = std::to_string(shards);
  RunResult r =
      dir.run("a2mjoin", joined(joined({"split", n, "shard", "-modelfile", model}, db_args(dbs)), options));
  EXPECT_EQ(r.status, 0) << r.err;
  for (int k = 1; k <= shards; k++) {
    std::string shard = "shard." + std::to_string(k);
    r = dir.run("fitseq",
                joined(joined({shard, "-modelfile", model, "-db", shard + ".fa"}, shard_options(options)),
                       {"-a2mdots", "0"}));
    EXPECT_EQ(r.status, 0) << r.err;
  }
  r = dir.run("a2mjoin", joined({"join", n, "shard", "all"}, options));
  EXPECT_EQ(r.status, 0) << r.err;
  return files_of(dir, "all");
}

// The records of a FASTA text: header line and text (line breaks removed).
std::vector<std::pair<std::string, std::string>> records_of(const std::string &fasta) {
  std::vector<std::pair<std::string, std::string>> records;
  for (const std::string &line : qortest::lines_of(fasta)) {
    if (!line.empty() && line[0] == '>')
      records.push_back({line, ""});
    else if (!records.empty())
      records.back().second += line;
  }
  return records;
}

// A database that holds what depends on the whole run: an empty sequence alone in the first shard
// and another at the end, ids made from the file name, two sequences of one id, annotations with commas,
// characters the reader drops or reads as wildcards, lower case, and inserts of different widths in different
// shards (so that no shard alone decides the dot padding).
std::string edge_database() {
  auto globins = records_of(example("globins45.fa"));
  std::string db = ">empty-first an annotation, with commas\n";
  for (int i = 0; i < 9; i++) {
    std::string text = globins[static_cast<size_t>(i)].second;
    if (i == 1) text.insert(40, "wwwwwwwwwwwwwwwwwwww");  // a wide insert in the second shard
    if (i == 6) text.insert(70, "PPPP");                  // a narrow one further on, in a later shard
    if (i == 3) text.insert(12, "*7");                    // dropped with a message; a digit
    if (i == 4) text = "lower" + text;
    db += globins[static_cast<size_t>(i)].first + "\n";
    for (size_t j = 0; j < text.size(); j += 60) db += text.substr(j, 60) + "\n";
    if (i == 5) db += ">\n" + text.substr(0, 30) + "\n>,comma only\n" + text.substr(30, 40) + "\n";
    if (i == 7) db += ">twin first\n" + text.substr(20) + "\n>twin second\n" + text.substr(0, 50) + "\n";
  }
  return db + ">empty-last\n";
}

TEST(A2mjoin, ShardedRunEqualsOneRun) {
  struct Case {
    const char *name;
    std::vector<std::string> dbs;
    std::vector<std::string> options;
    int shards;
    const char *model = kModel;
  };
  const Case cases[] = {
      {"the globins in three shards", {"globins45.fa"}, {"-pptrim", "1"}, 3},
      // 15 sequences in 10 shards: shards of one and of two sequences, the first holding only an empty one.
      {"edge cases in ten shards", {"edge.fa"}, {"-pptrim", "1"}, 10},
      // maxposdecodemem leaves the sequences longer than 150 to the Viterbi alignment, in every run.
      {"edge cases without dots, posterior decoding, scaled posteriors",
       {"edge.fa"},
       {"-pptrim", "2.5", "-ppscale", "2", "-a2mdots", "0", "-adpstyle", "4", "-maxposdecodemem", "285000"},
       3},
      {"edge cases, alignment file only", {"edge.fa"}, {}, 4},
      // NscoreSeq stops the reading inside the second database; more shards than sequences.
      {"two databases cut by NscoreSeq",
       {"edge.fa", "globins45.fa"},
       {"-NscoreSeq", "18", "-pptrim", "1"},
       20},
      {"selected and excluded ids, in list order",
       {"globins45.fa", "edge.fa"},
       {"-id",    "HBA_PONPY", "-id",       "MYG_HORSE", "-id",       "HBA_PONPY", "-id",
        "absent", "-id",       "edge.fa#8", "-id",       "HBB_RABIT", "-id",       "MYG_PROGU",
        "-id",    "twin",      "-not_id",   "MYG_PROGU", "-pptrim",   "1"},
       3},
      // Excluding one of two sequences of one id, which leaves the table in id order: a shard run
      // that excluded the id again would lose the other one.
      {"an excluded id that two sequences share", {"edge.fa"}, {"-not_id", "twin", "-pptrim", "1"}, 4},
      {"another format, with characters FASTA drops", {"fmt_paup.nex"}, {"-pptrim", "1"}, 2},
      // Every shard run reads all constraint files; each sequence takes its own by id.
      {"constraints",
       {"constr_dna.fa"},
       {"-SW", "0", "-constraints", "dna.cons", "-pptrim", "1"},
       3,
       "constr_dna3.mod"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write(kModel, example("globins4.mod"));
    dir.write("globins45.fa", example("globins45.fa"));
    dir.write("edge.fa", edge_database());
    dir.copy_fixture("fmt_paup.nex");
    dir.copy_fixture("constr_dna3.mod");
    dir.copy_fixture("constr_dna.fa");
    dir.write("dna.cons", "constraints:\nag 2:2\nc 1:3\nttacgtt 3-5:1\n");
    RunFiles one = one_run(dir, c.model, c.dbs, c.options);
    RunFiles all = sharded_run(dir, c.model, c.dbs, c.options, c.shards);
    EXPECT_FALSE(one.a2m.empty());
    EXPECT_EQ(all.a2m, one.a2m);
    EXPECT_EQ(all.pa2m, one.pa2m);
    EXPECT_EQ(all.ta2m, one.ta2m);
    EXPECT_EQ(dir.exists("all.pa2m"), dir.exists("one.pa2m"));
  }
}

TEST(A2mjoin, SplitWritesConsecutiveShardsAndReportsTheDatabase) {
  Workdir dir;
  dir.write(kModel, example("globins4.mod"));
  // An annotation and an id that hold a '>', an id made from the file name, an empty sequence.
  dir.write("db.fa", ">a first>x\nACDE\n>\nkk*lm\n>c>d\n\n>d\nWWW\n>e\nY\n");
  RunResult r = dir.run("a2mjoin", {"split", "3", "part", "-modelfile", kModel, "-db", "db.fa"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(qortest::lines_of(r.err).back(), "Wrote 3 shards of part.<k>.fa");
  EXPECT_NE(r.err.find("db.fa (db.fa#2): Strange characters (*) ignored\n"
                       "Database Files:  db.fa\n"
                       "Found 5 sequences in 1 file; selected 5 sequences\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.files(), (std::set<std::string>{kModel, "db.fa", "part.1.fa", "part.2.fa", "part.3.fa"}));
  EXPECT_EQ(dir.read("part.1.fa"), ">a first>x\nACDE\n");
  EXPECT_EQ(dir.read("part.2.fa"), ">db.fa#2\nkklm\n>c>d\n");
  EXPECT_EQ(dir.read("part.3.fa"), ">d\nWWW\n>e\nY\n");
}

// Hand-made shards of two runs and their shard databases: inserts of width 1 and 2 before the
// second column and 3 after the last one, in different shards.
const std::string a2m1 = ">a desc\nAc-DE\n", a2m2 = ">b\nKvw-DE\n>c\nA-DEyyy\n";
const std::string pa2m1 = ">a desc\nAc-DE\n>a Alignment posteriors -ln(P)\n0c-10\n";
const std::string pa2m2 =
    ">b\nKvw-DE\n>b Alignment posteriors -ln(P)\n3vw-12\n>c\nA-DEyyy\n>c Alignment posteriors "
    "-ln(P)\n1-99yyy\n";
const std::string ta2m1 = ">a desc\nAc-d-E\n", ta2m2 = ">b\nKvw-DE\n>c\nA-DEyyy\n";
const std::string fa1 = ">a desc\nACDE\n", fa2 = ">b\nKVWDE\n>c\nADEYYY\n";

void write_hand_made_shards(const Workdir &dir) {
  for (const auto &f : std::vector<std::pair<const char *, std::string>>{{"s.1.a2m", a2m1},
                                                                         {"s.2.a2m", a2m2},
                                                                         {"s.1.pa2m", pa2m1},
                                                                         {"s.2.pa2m", pa2m2},
                                                                         {"s.1.ta2m", ta2m1},
                                                                         {"s.2.ta2m", ta2m2},
                                                                         {"s.1.fa", fa1},
                                                                         {"s.2.fa", fa2}})
    dir.write(f.first, f.second);
}

// The posterior rows padded by their alignments; the trimmed texts by a control table of their own.
TEST(A2mjoin, JoinPadsOverAllShards) {
  struct Case {
    const char *dots;
    std::string a2m, pa2m, ta2m;
  };
  const Case cases[] = {
      {"1", ">a desc\nAc.-DE...\n>b\nKvw-DE...\n>c\nA..-DEyyy\n",
       ">a desc\nAc.-DE...\n>a Alignment posteriors -ln(P)\n0c.-10...\n>b\nKvw-DE...\n"
       ">b Alignment posteriors -ln(P)\n3vw-12...\n>c\nA..-DEyyy\n>c Alignment posteriors "
       "-ln(P)\n1..-99yyy\n",
       ">a desc\nAc.-d-E...\n>b\nKvw-.DE...\n>c\nA..-.DEyyy\n"},
      {"0", a2m1 + a2m2, pa2m1 + pa2m2, ta2m1 + ta2m2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("a2mdots ") + c.dots);
    Workdir dir;
    write_hand_made_shards(dir);
    RunResult r = dir.run("a2mjoin", {"join", "2", "s", "run", "-a2mdots", c.dots, "-pptrim", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "QOR: a2mjoin v3.5 (July 15, 2005) compiled 07/19/05_11:12:14\n"
              "Joined 3 sequences from 2 shards into run.a2m\n");
    EXPECT_EQ(dir.read("run.a2m"), c.a2m);
    EXPECT_EQ(dir.read("run.pa2m"), c.pa2m);
    EXPECT_EQ(dir.read("run.ta2m"), c.ta2m);
  }
  // Without -pptrim only the alignment is joined; a text longer than 50 characters is written in lines of 50.
  Workdir dir;
  std::string text(120, 'A');
  dir.write("s.1.a2m", ">long\n" + text + "\n");
  dir.write("s.1.fa", ">long\n" + text + "\n");
  RunResult r = dir.run("a2mjoin", {"join", "1", "s", "run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.files(), (std::set<std::string>{"s.1.a2m", "s.1.fa", "run.a2m"}));
  EXPECT_EQ(dir.read("run.a2m"),
            ">long\n" + text.substr(0, 50) + "\n" + text.substr(50, 50) + "\n" + text.substr(100) + "\n");
}

// A join used to write whatever the shard files held: `join 2 s s.2` replaced shard 2 by the
// joined file, a shard missing its last record, two shards swapped, a .pa2m of another shard and
// shards aligned to models of different lengths all joined with status 0, and a directory counted
// as an empty shard. Each is now refused before anything is written, naming the file and the
// first record that does not match; the earlier result stays.
TEST(A2mjoin, JoinRefusesShardsThatDoNotMatch) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;  // written over the hand-made shards
    std::string error;                                       // the last line of the standard error stream
    std::vector<std::string> args = {"join", "2", "s", "run", "-pptrim", "1"};
    std::vector<std::pair<std::string, std::string>> links = {};  // name, target
    std::string directory = "", fifo = "";                        // made in place of a file of that name
    std::string removed = "";                                     // a file of the hand-made shards removed
  };
  const std::vector<std::string> kJoin = {"join", "2", "s", "run", "-pptrim", "1"};
  const Case cases[] = {
      {"the run is a shard",
       {},
       "Error: Output file s.2.a2m is the same file as the input s.2.a2m",
       {"join", "2", "s", "s.2"}},
      {"an output is a shard database",
       {},
       "Error: Output file run.ta2m is the same file as the input s.1.fa",
       {"join", "2", "s", "run", "-pptrim", "1"},
       {{"run.ta2m", "s.1.fa"}}},
      {"a shard missing its last record",
       {{"s.2.a2m", ">b\nKvw-DE\n"}},
       "Error: (a2mjoin):  s.2.a2m holds 1 sequence, but the shard database s.2.fa holds more: c (line 3) "
       "has no "
       "alignment"},
      {"two shards swapped",
       {{"s.1.a2m", a2m2}, {"s.2.a2m", a2m1}},
       "Error: (a2mjoin):  s.1.a2m, line 1 (b): the shard database s.1.fa has a there; the alignment is not "
       "of "
       "this shard"},
      {"a .pa2m of another shard",
       {{"s.2.pa2m", pa2m1}},
       "Error: (a2mjoin):  s.2.pa2m, line 1 (a desc): the shard database s.2.fa has b there; the alignment "
       "is "
       "not of this shard"},
      {"a record more than the shard database",
       {{"s.1.ta2m", ta2m1 + ">z\nA--E\n"}},
       "Error: (a2mjoin):  s.1.ta2m, line 3 (z): the shard database s.1.fa holds only 1 sequence"},
      {"other residues under the same id",
       {{"s.2.fa", ">b\nKVWDE\n>c\nADEYWY\n"}},
       "Error: (a2mjoin):  s.2.a2m, line 3 (c): residue 5 is y, but the sequence in the shard database "
       "s.2.fa "
       "has W"},
      {"a residue short",
       {{"s.1.fa", ">a desc\nACD\n"}},
       "Error: (a2mjoin):  s.1.a2m, line 1 (a desc): 4 residues, but the sequence in the shard database "
       "s.1.fa "
       "has 3"},
      // L is not known as a letter of the alphabet when shard 1 is read (a character the alphabet
      // reads as another letter, like U as X, is no mismatch); shard 2 prints it.
      {"a residue that a later shard shows to be a letter",
       {{"s.1.fa", ">a desc\nLCDE\n"},
        {"s.2.fa", ">b\nKVWDE\n>c\nLDEYYY\n"},
        {"s.2.a2m", ">b\nKvw-DE\n>c\nL-DEyyy\n"}},
       "Error: (a2mjoin):  s.1.a2m, line 1 (a desc): residue 1 is A, but the sequence in the shard database "
       "s.1.fa has L"},
      {"shards aligned to models of different lengths",
       {{"s.2.a2m", ">b\nKvw-DE\n>c\nA-DEyyyG\n"}, {"s.2.fa", ">b\nKVWDE\n>c\nADEYYYG\n"}},
       "Error: (a2mjoin):  s.2.a2m, line 3 (c): 5 match columns, but s.1.a2m (a desc) has 4; the shards were "
       "aligned to different models"},
      {"trimmed texts of another model",
       {{"s.1.ta2m", ">a desc\nAc-d-EW\n"}},
       "Error: (a2mjoin):  s.1.ta2m, line 1 (a desc): 5 match columns, but s.1.a2m (a desc) has 4; the "
       "shards "
       "were aligned to different models"},
      {"a shard that is a directory",
       {},
       "Error: (a2mjoin):  Could not open s.2.a2m: Is a directory",
       kJoin,
       {},
       "s.2.a2m"},
      {"a shard database that is a FIFO",
       {},
       "Error: (a2mjoin):  s.1.fa is not a regular file",
       kJoin,
       {},
       "",
       "s.1.fa"},
      {"a missing shard database",
       {},
       "Error: (a2mjoin):  Could not open s.2.fa: No such file or directory",
       kJoin,
       {},
       "",
       "",
       "s.2.fa"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    write_hand_made_shards(dir);
    dir.write("run.a2m", "earlier result\n");
    for (const auto &f : c.files) dir.write(f.first, f.second);
    for (const auto &l : c.links) ASSERT_EQ(symlink(l.second.c_str(), dir.file(l.first).c_str()), 0);
    for (const std::string &name : {c.directory, c.fifo}) {
      if (name.empty()) continue;
      unlink(dir.file(name).c_str());
      ASSERT_EQ(
          name == c.directory ? mkdir(dir.file(name).c_str(), 0755) : mkfifo(dir.file(name).c_str(), 0644),
          0);
    }
    if (!c.removed.empty()) unlink(dir.file(c.removed).c_str());
    std::set<std::string> before = dir.files();
    std::map<std::string, std::string> contents;
    for (const std::string &f : before)
      if (f != c.directory && f != c.fifo) contents[f] = dir.read(f);
    RunResult r = dir.run("a2mjoin", c.args, {}, "", 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(qortest::lines_of(r.err).back(), c.error);
    EXPECT_EQ(dir.files(), before);
    for (const auto &f : contents) EXPECT_EQ(dir.read(f.first), f.second) << f.first;
  }
}

// As every other program: the usage text and the version on request, on standard output.
TEST(A2mjoin, HelpAndVersionOnStandardOutput) {
  const std::string banner = "QOR: a2mjoin v3.5 (July 15, 2005) compiled 07/19/05_11:12:14\n";
  Workdir dir;
  for (const char *option : {"-h", "--help", "-v", "--version"}) {
    SCOPED_TRACE(option);
    RunResult r = dir.run("a2mjoin", {option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (option[1] == 'v' || option[2] == 'v') {
      EXPECT_EQ(r.out, banner);
    } else {
      EXPECT_EQ(r.out.compare(0, banner.size() + 7, banner + "Usage:\n"), 0) << r.out;
      EXPECT_NE(r.out.find("a2mjoin join <shards> <prefix> <run>"), std::string::npos) << r.out;
    }
  }
  EXPECT_TRUE(dir.files().empty());
}

TEST(A2mjoin, RefusedInputsLeaveNoOutput) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string error;  // the last line of the standard error stream
  };
  const std::string model = example("globins4.mod");
  const Case cases[] = {
      {"a shard written with dots",
       {{"s.1.a2m", ">a\nA.c-DE\n"}, {"s.1.fa", ">a\nACDE\n"}},
       {"join", "1", "s", "run"},
       "Error: (a2mjoin):  s.1.a2m (a): the text holds dots; run the shards with -a2mdots 0"},
      {"a shard cut short",
       {{"s.1.a2m", ">a\nAc-DE\n>b\nKv"}, {"s.1.fa", ">a\nACDE\n>b\nKV\n"}},
       {"join", "1", "s", "run"},
       "Error: (a2mjoin):  s.1.a2m, line 4: the file ends inside a line"},
      {"a record of a numeric alphabet",
       {{"s.1.a2m", ">a\n*07 *12\n"}, {"s.1.fa", ">a\nA\n"}},
       {"join", "1", "s", "run"},
       "Error: (a2mjoin):  s.1.a2m (a): not an alignment text of a letter alphabet"},
      {"a file that is not A2M",
       {{"s.1.a2m", "ACDE\n"}, {"s.1.fa", ">a\nACDE\n"}},
       {"join", "1", "s", "run"},
       "Error: (a2mjoin):  s.1.a2m, line 1: not an A2M record"},
      {"a missing posterior file",
       {{"s.1.a2m", ">a\nA\n"}, {"s.1.ta2m", ">a\nA\n"}, {"s.1.fa", ">a\nA\n"}},
       {"join", "1", "s", "run", "-pptrim", "1"},
       "Error: (a2mjoin):  Could not open s.1.pa2m: No such file or directory"},
      {"a posterior row of another length",
       {{"s.1.a2m", ">a\nAc\n"},
        {"s.1.pa2m", ">a\nAc\n>a p\n0\n"},
        {"s.1.ta2m", ">a\nAc\n"},
        {"s.1.fa", ">a\nAC\n"}},
       {"join", "1", "s", "run", "-pptrim", "1"},
       "Error: (a2mjoin):  s.1.pa2m, line 4: the posterior row (a p) is not as long as its alignment"},
      {"shard files of different runs",
       {{"s.1.a2m", ">a\nA\n>b\nC\n"},
        {"s.1.pa2m", ">a\nA\n>a p\n0\n>b\nC\n>b p\n0\n"},
        {"s.1.ta2m", ">a\nA\n"},
        {"s.1.fa", ">a\nA\n>b\nC\n"}},
       {"join", "1", "s", "run", "-pptrim", "1"},
       "Error: (a2mjoin):  s.1.ta2m holds 1 sequence, but the shard database s.1.fa holds more: b (line 3) "
       "has "
       "no alignment"},
      {"a shard count of 0",
       {},
       {"join", "0", "s", "run"},
       "Error: (a2mjoin):  The shard count must be a whole number from 1 to 100000, not '0'"},
      // A query-sequence model would pass the frame, but the alphabet must be that of a model file.
      {"splitting without the model file",
       {{"db.fa", ">a\nACDE\n"}},
       {"split", "2", "s", "-query", "db.fa", "-db", "db.fa"},
       "Error: (a2mjoin):  Splitting needs the model file (-modelfile), whose alphabet reads the databases"},
      {"a database with guide sources",
       {{kModel, model}, {"db.fa", ">a\nACDE\n"}},
       {"split", "2", "s", "-modelfile", kModel, "-db", "db.fa", "-dbguide", "db.fa"},
       "Error: (a2mjoin):  Databases with guide sources (-dbguide) cannot be split"},
      {"a database of model sequences",
       {{kModel, model}},
       {"split", "2", "s", "-modelfile", kModel, "-db", kModel},
       "Error: (a2mjoin):  globins4.mod holds model sequences (globins4.mod), which cannot be split into "
       "shards"},
      // The database reads as FASTA (a digit follows a letter); the second shard would start with
      // digits before any letter, which the format detection takes for NBRF line numbers.
      {"a shard that would not read as FASTA",
       {{kModel, model}, {"db.fa", ">a\nAC1DE\n>b\n12ACDE\n"}},
       {"split", "2", "s", "-modelfile", kModel, "-db", "db.fa"},
       "Error: (a2mjoin):  The shard s.2.fa would be read as format 3, not as FASTA; choose another shard "
       "count"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    std::set<std::string> inputs;
    for (const auto &f : c.files) {
      dir.write(f.first, f.second);
      inputs.insert(f.first);
    }
    RunResult r = dir.run("a2mjoin", c.args);
    EXPECT_EQ(r.status, 1);
    auto lines = qortest::lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.error);
    EXPECT_EQ(dir.files(), inputs);
  }
}

}  // namespace
