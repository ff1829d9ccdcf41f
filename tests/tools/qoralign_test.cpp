// qoralign end to end: its A2M equals fitseq's for every local mode and decoding; its Stockholm
// holds the input sequences, posterior lines that agree with fitseq's path posteriors, and is read
// back by hmmbuild; every option (output file, formats, profile names, threads, parameters passed
// through, standard input) and every error, with nothing written when it fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::RunResult;
using qortest::Workdir;

const char kUsageHint[] =
    "Usage: qoralign [options] MODELFILE SEQFILE\nRun 'qoralign --help' for the options.\n";

// The model and sequence fixtures of a test, copied into the work directory.
struct Fixture {
  const char *model;
  const char *seqs;
};
const Fixture kGlobins{"globins4.hmm", "globins45.fa"};
const Fixture kDna{"fitseq_dna3.mod", "fitseq_dna.fa"};

void copy(Workdir &dir, const Fixture &f) {
  dir.copy_fixture(f.model);
  dir.copy_fixture(f.seqs);
}

RunResult qoralign(Workdir &dir, const std::vector<std::string> &args, const std::string &input = "") {
  return dir.run("qoralign", args, {}, input);
}

// The records of a FASTA text: id (first word of the header) and the text without line breaks.
std::vector<std::pair<std::string, std::string>> fasta_records(const std::string &text) {
  std::vector<std::pair<std::string, std::string>> records;
  for (const std::string &line : qortest::lines_of(text)) {
    if (!line.empty() && line[0] == '>')
      records.push_back(
          {line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1), ""});
    else if (!records.empty())
      records.back().second += line;
  }
  return records;
}

// A Stockholm alignment as read line by line: rows and per-row markup by name (blocks joined),
// column markup, file markup, in the order the names first appear.
struct Stockholm {
  std::vector<std::string> names;
  std::map<std::string, std::string> rows, pp, gs;
  std::map<std::string, std::string> gc, gf;
  bool header = false, end = false;
};

Stockholm parse_stockholm(const std::string &text) {
  Stockholm s;
  for (const std::string &line : qortest::lines_of(text)) {
    std::istringstream in(line);
    std::string first, second, third, rest;
    in >> first;
    if (line == "# STOCKHOLM 1.0") {
      s.header = true;
    } else if (line == "//") {
      s.end = true;
    } else if (first == "#=GF") {
      in >> second >> rest;
      s.gf[second] = rest;
    } else if (first == "#=GC") {
      in >> second >> rest;
      s.gc[second] += rest;
    } else if (first == "#=GR") {
      in >> second >> third >> rest;
      if (third == "PP") s.pp[second] += rest;
    } else if (first == "#=GS") {
      in >> second >> third;
      std::getline(in, rest);
      s.gs[second] = rest.substr(1);
    } else if (!first.empty() && first[0] != '#') {
      in >> rest;
      if (!s.rows.count(first)) s.names.push_back(first);
      s.rows[first] += rest;
    }
  }
  return s;
}

// The residues of a row in upper case, gaps dropped.
std::string residues(const std::string &row) {
  std::string r;
  for (char c : row)
    if (c != '-' && c != '.') r += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return r;
}

// The rank of the posterior code of p, as HMMER writes it: 0 to 9 for the digits, 10 for '*'.
int rank_of(double p) {
  return p >= 0.95 ? 10 : static_cast<int>(std::floor((p + 0.05) * 10));
}
int rank_of(char code) {
  return code == '*' ? 10 : code - '0';
}

// ---- Two fronts on one engine -----------------------------------------------------------------

// Every local mode and every decoding: qoralign's A2M is fitseq's <run>.a2m byte for byte, on a
// profile of the field and on a small DNA model of the toolkit's own format.
TEST(Qoralign, A2mEqualsFitseqForEveryModeAndDecoding) {
  const std::pair<const char *, const char *> modes[] = {
      {"global", "0"}, {"semi-local", "1"}, {"local", "2"}, {"domain", "3"}};
  const std::pair<const char *, const char *> decodings[] = {
      {"viterbi", "1"}, {"posterior", "4"}, {"posterior-emissions", "5"}};
  for (const Fixture &f : {kGlobins, kDna}) {
    Workdir dir;
    copy(dir, f);
    for (const auto &mode : modes)
      for (const auto &decoding : decodings) {
        SCOPED_TRACE(std::string(f.model) + " " + mode.first + " " + decoding.first);
        RunResult fit = dir.run("fitseq", {"r", "-model_file", f.model, "-db", f.seqs, "-SW", mode.second,
                                           "-adpstyle", decoding.second});
        ASSERT_EQ(fit.status, 0) << fit.err;
        RunResult q = qoralign(
            dir, {"--outformat", "a2m", "--mode", mode.first, "--decoding", decoding.first, f.model, f.seqs});
        EXPECT_EQ(q.status, 0);
        EXPECT_EQ(q.err, "");
        EXPECT_EQ(q.out, dir.read("r.a2m"));
      }
  }
}

// The defaults are domain mode and posterior decoding, and the A2M dots follow a2mdots.
TEST(Qoralign, DefaultsAndParametersPassedThrough) {
  Workdir dir;
  copy(dir, kGlobins);
  ASSERT_EQ(dir.run("fitseq", {"r", "-model_file", "globins4.hmm", "-db", "globins45.fa", "-SW", "3",
                               "-adpstyle", "4", "-a2mdots", "0", "-id", "MYG_HORSE", "-id", "MYG_LYCPI"})
                .status,
            0);
  RunResult q = qoralign(dir, {"--outformat=a2m", "--option", "a2mdots=0", "--option=id=MYG_HORSE",
                               "--option", "id=MYG_LYCPI", "globins4.hmm", "globins45.fa"});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.err, "");
  EXPECT_EQ(q.out, dir.read("r.a2m"));
  EXPECT_EQ(fasta_records(q.out).size(), 2u);
  // A parameter set through --option gives way to no default of qoralign's.
  ASSERT_EQ(dir.run("fitseq", {"r", "-model_file", "globins4.hmm", "-db", "globins45.fa", "-SW", "1"}).status,
            0);
  q = qoralign(dir, {"--outformat", "a2m", "--decoding", "viterbi", "--option", "sw=1", "globins4.hmm",
                     "globins45.fa"});
  EXPECT_EQ(q.out, dir.read("r.a2m"));
  // The default-parameter file is read as fitseq reads it; it does not override the command line.
  dir.write("rc", "a2mdots 0\nSW 0\n");
  ASSERT_EQ(dir.run("fitseq",
                    {"r", "-model_file", "globins4.hmm", "-db", "globins45.fa", "-SW", "3", "-adpstyle", "4"},
                    {{"QORRC", "rc"}})
                .status,
            0);
  q = dir.run("qoralign", {"--outformat", "a2m", "globins4.hmm", "globins45.fa"}, {{"QORRC", "rc"}});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.out, dir.read("r.a2m"));
  EXPECT_EQ(q.out.find('.'), std::string::npos);
}

// Constraint files and constraints_out pass through as well: the constrained alignment and the
// saved constraints are fitseq's.
TEST(Qoralign, ConstraintsPassThrough) {
  Workdir dir;
  dir.copy_fixture("constr_dna3.mod");
  dir.copy_fixture("constr_dna.fa");
  dir.write("one.cons", "constraints:\nag 2:2\nc 1:3\n");
  ASSERT_EQ(dir.run("fitseq", {"r", "-model_file", "constr_dna3.mod", "-db", "constr_dna.fa", "-SW", "0",
                               "-constraints", "one.cons", "-constraints_out", "fitseq.cons"})
                .status,
            0);
  RunResult q = qoralign(dir, {"--outformat", "a2m", "--mode", "global", "--decoding", "viterbi", "--option",
                               "constraints=one.cons", "--option", "constraints_out=saved.cons",
                               "constr_dna3.mod", "constr_dna.fa"});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.err, "");
  EXPECT_EQ(q.out, dir.read("r.a2m"));
  EXPECT_NE(q.out.find(">ag\n..AG-..\n"), std::string::npos) << q.out;
  EXPECT_EQ(dir.read("saved.cons"), dir.read("fitseq.cons"));
}

// ---- Stockholm --------------------------------------------------------------------------------

// The Stockholm output: header, ID, one row per input sequence in input order holding exactly its
// residues, the reference line of the model's 149 match columns, and per row a posterior line of
// one character per column, '.' exactly at the gaps, the codes of fitseq's path posteriors
// (fitseq -pptrim 1 -ppscale 10 writes floor(-10 ln P) for every match residue).
TEST(Qoralign, StockholmHoldsTheSequencesAndTheirPathPosteriors) {
  Workdir dir;
  copy(dir, kGlobins);
  RunResult q = qoralign(dir, {"globins4.hmm", "globins45.fa"});
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.err, "");
  Stockholm s = parse_stockholm(q.out);
  EXPECT_TRUE(s.header);
  EXPECT_TRUE(s.end);
  EXPECT_EQ(q.out.compare(0, 34, "# STOCKHOLM 1.0\n#=GF ID globins4\n\n"), 0);
  EXPECT_EQ(s.gf["ID"], "globins4");

  auto input = fasta_records(dir.read("globins45.fa"));
  ASSERT_EQ(s.names.size(), input.size());
  const std::string &rf = s.gc["RF"];
  EXPECT_EQ(std::count(rf.begin(), rf.end(), 'x'), 149);
  EXPECT_EQ(rf.find_first_not_of("x."), std::string::npos);

  ASSERT_EQ(dir.run("fitseq", {"r", "-model_file", "globins4.hmm", "-db", "globins45.fa", "-SW", "3",
                               "-adpstyle", "4", "-pptrim", "1", "-ppscale", "10", "-a2mdots", "0"})
                .status,
            0);
  auto digits = fasta_records(dir.read("r.pa2m"));
  int checked = 0;
  for (size_t i = 0; i < input.size(); i++) {
    const std::string &name = s.names[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(name, input[i].first);
    const std::string &row = s.rows[name], &pp = s.pp[name];
    EXPECT_EQ(residues(row), input[i].second);
    ASSERT_EQ(row.size(), rf.size());
    ASSERT_EQ(pp.size(), row.size());
    std::string match_codes;
    for (size_t c = 0; c < row.size(); c++) {
      const bool gap = row[c] == '-' || row[c] == '.';
      EXPECT_EQ(pp[c] == '.', gap) << "column " << c;
      EXPECT_NE(std::string("0123456789*.").find(pp[c]), std::string::npos);
      EXPECT_EQ(rf[c] == 'x', row[c] == '-' || (row[c] >= 'A' && row[c] <= 'Z')) << "column " << c;
      if (rf[c] == 'x' && !gap) match_codes += pp[c];
    }
    // The digits of the match residues in fitseq's posterior row (odd records) bound each code.
    std::string fitseq_digits;
    for (char c : digits[2 * i + 1].second)
      if (c >= '0' && c <= '9') fitseq_digits += c;
    ASSERT_EQ(fitseq_digits.size(), match_codes.size());
    for (size_t k = 0; k < match_codes.size(); k++) {
      int d = fitseq_digits[k] - '0';
      if (d == 9) continue;  // 9 stands for every posterior below e^-0.9
      int low = rank_of(std::exp(-(d + 1) / 10.0)), high = rank_of(std::exp(-d / 10.0));
      EXPECT_TRUE(rank_of(match_codes[k]) >= low && rank_of(match_codes[k]) <= high)
          << "residue " << k << ": code " << match_codes[k] << ", fitseq digit " << d;
      checked++;
    }
  }
  EXPECT_GT(checked, 5000);
  const std::string &cons = s.gc["PP_cons"];
  EXPECT_EQ(cons.size(), rf.size());
}

// hmmbuild (HMMER) reads the Stockholm output: by its reference line (--hand) it finds the 149
// match columns and the 45 sequences, and the alignment it saves again holds the input sequences.
// Skipped without hmmbuild, failed under CI (where .ci/run installs it).
TEST(Qoralign, HmmbuildReadsTheStockholmOutput) {
  std::string hmmbuild;
  const char *path = getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; hmmbuild.empty() && std::getline(dirs, d, ':');)
    if (!d.empty() && access((d + "/hmmbuild").c_str(), X_OK) == 0) hmmbuild = d + "/hmmbuild";
  if (hmmbuild.empty()) {
    const char *ci = getenv("CI");
    if (ci != nullptr && ci[0] != '\0')
      FAIL() << "hmmbuild is not installed; .ci/run installs it (Debian package hmmer)";
    GTEST_SKIP() << "hmmbuild is not installed (Debian package hmmer)";
  }
  Workdir dir;
  copy(dir, kGlobins);
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, {"--no-pp"}, {"--mode", "local"}}) {
    SCOPED_TRACE(options.empty() ? "defaults" : options[0]);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "out.sto", "globins4.hmm", "globins45.fa"});
    ASSERT_EQ(qoralign(dir, args).status, 0);
    RunResult b = dir.run(hmmbuild, {"--hand", "--amino", "-O", "again.sto", "out.hmm", "out.sto"});
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    std::string summary;
    for (const std::string &line : qortest::lines_of(b.out))
      if (line.compare(0, 1, "1") == 0) summary = line;
    std::istringstream fields(summary);
    std::string idx, name;
    int nseq = 0, alen = 0, mlen = 0;
    fields >> idx >> name >> nseq >> alen >> mlen;
    Stockholm ours = parse_stockholm(dir.read("out.sto"));
    EXPECT_EQ(name, "globins4");
    EXPECT_EQ(nseq, 45);
    EXPECT_EQ(mlen, 149);
    EXPECT_EQ(static_cast<size_t>(alen), ours.gc["RF"].size());
    Stockholm again = parse_stockholm(dir.read("again.sto"));
    auto input = fasta_records(dir.read("globins45.fa"));
    ASSERT_EQ(again.names.size(), input.size());
    for (size_t i = 0; i < input.size(); i++) {
      EXPECT_EQ(again.names[i], input[i].first);
      EXPECT_EQ(residues(again.rows[again.names[i]]), input[i].second);
    }
  }
}

// --no-pp leaves out the posterior lines only; aligned FASTA pads every record to the full column
// set, as the Stockholm rows are; descriptions become #=GS DE lines.
TEST(Qoralign, FormatsShareOneAlignment) {
  Workdir dir;
  copy(dir, kDna);
  dir.write("described.fa", ">x first sequence\nACG\n>y\nTTACGTT\n");
  RunResult with = qoralign(dir, {"fitseq_dna3.mod", "described.fa"});
  RunResult without = qoralign(dir, {"--no-pp", "fitseq_dna3.mod", "described.fa"});
  RunResult afa = qoralign(dir, {"--outformat", "afa", "fitseq_dna3.mod", "described.fa"});
  ASSERT_EQ(with.status, 0);
  ASSERT_EQ(without.status, 0);
  ASSERT_EQ(afa.status, 0);
  Stockholm a = parse_stockholm(with.out), b = parse_stockholm(without.out);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.gc["RF"], b.gc["RF"]);
  EXPECT_EQ(b.pp.size(), 0u);
  EXPECT_EQ(b.gc.count("PP_cons"), 0u);
  EXPECT_EQ(a.pp.size(), 2u);
  EXPECT_EQ(a.gs["x"], "first sequence");
  EXPECT_EQ(a.gf["ID"], "three");
  auto records = fasta_records(afa.out);
  ASSERT_EQ(records.size(), 2u);
  for (const auto &r : records) EXPECT_EQ(r.second, a.rows[r.first]);
  EXPECT_NE(afa.out.find(">x first sequence\n"), std::string::npos);
}

// ---- Input and output -------------------------------------------------------------------------

// SEQFILE '-' (or MODELFILE '-') reads standard input; -o writes a file and nothing to standard
// output; the thread count does not change the output; a compressed database is read.
TEST(Qoralign, StandardStreamsFilesAndThreads) {
  Workdir dir;
  copy(dir, kGlobins);
  RunResult base = qoralign(dir, {"globins4.hmm", "globins45.fa"});
  ASSERT_EQ(base.status, 0);
  const std::string fasta = dir.read("globins45.fa"), profile = dir.read("globins4.hmm");
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"sequences from standard input", {"globins4.hmm", "-"}, fasta},
      {"profile from standard input", {"-", "globins45.fa"}, profile},
      {"one thread", {"--cpu", "1", "globins4.hmm", "globins45.fa"}, ""},
      {"three threads", {"--cpu=3", "globins4.hmm", "globins45.fa"}, ""},
      {"--cpu 0 as one thread", {"--cpu", "0", "globins4.hmm", "globins45.fa"}, ""},
      {"options after the files", {"globins4.hmm", "globins45.fa", "--cpu", "2"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = qoralign(dir, c.args, c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, base.out);
  }
  dir.write("out.sto", "an earlier result\n");
  RunResult to_file = qoralign(dir, {"-o", "out.sto", "globins4.hmm", "globins45.fa"});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(dir.read("out.sto"), base.out);
  EXPECT_EQ(dir.files(), (std::set<std::string>{"globins4.hmm", "globins45.fa", "out.sto"}));
  if (system(("gzip -n '" + dir.file("globins45.fa") + "'").c_str()) != 0)
    GTEST_SKIP() << "gzip not available";
  RunResult gz = qoralign(dir, {"globins4.hmm", "globins45.fa.gz"});
  EXPECT_EQ(gz.out, base.out);
}

// A file of several profiles needs --name, which picks one; the alignment is the one of that
// profile alone.
TEST(Qoralign, ProfilesChosenByName) {
  Workdir dir;
  copy(dir, kGlobins);
  dir.copy_fixture("fn3.hmm");
  dir.write("two.hmm", dir.read("fn3.hmm") + dir.read("globins4.hmm"));
  RunResult alone = qoralign(dir, {"globins4.hmm", "globins45.fa"});
  RunResult named = qoralign(dir, {"--name", "globins4", "two.hmm", "globins45.fa"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(named.out, alone.out);
  RunResult first = qoralign(dir, {"--name=fn3", "--outformat", "a2m", "two.hmm", "globins45.fa"});
  EXPECT_EQ(first.out, qoralign(dir, {"--outformat", "a2m", "fn3.hmm", "globins45.fa"}).out);
}

// ---- Errors -----------------------------------------------------------------------------------

// Every error: one "qoralign: error:" line (command-line errors add the usage hint), status 1,
// nothing on standard output, no file left behind; an earlier output file is kept as it was.
TEST(Qoralign, ErrorsWriteNothing) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"no arguments", {}, std::string("qoralign: error: MODELFILE and SEQFILE are missing\n") + kUsageHint},
      {"one file", {"globins4.hmm"}, std::string("qoralign: error: SEQFILE is missing\n") + kUsageHint},
      {"three files",
       {"globins4.hmm", "globins45.fa", "x"},
       std::string("qoralign: error: one MODELFILE and one SEQFILE expected; also given: x\n") + kUsageHint},
      {"both from standard input",
       {"-", "-"},
       std::string("qoralign: error: MODELFILE and SEQFILE cannot both be standard input\n") + kUsageHint},
      {"unknown option",
       {"-x", "globins4.hmm", "globins45.fa"},
       std::string("qoralign: error: no such option: -x\n") + kUsageHint},
      {"unknown long option",
       {"--trim", "globins4.hmm", "globins45.fa"},
       std::string("qoralign: error: no such option: --trim\n") + kUsageHint},
      {"option without value",
       {"globins4.hmm", "globins45.fa", "-o"},
       std::string("qoralign: error: option -o needs a value\n") + kUsageHint},
      {"unknown format",
       {"--outformat", "pfam", "globins4.hmm", "globins45.fa"},
       std::string("qoralign: error: unknown output format 'pfam' (stockholm, a2m or afa)\n") + kUsageHint},
      {"unknown mode",
       {"--mode", "glocal", "globins4.hmm", "globins45.fa"},
       std::string("qoralign: error: unknown mode 'glocal' (domain, local, semi-local or global)\n") +
           kUsageHint},
      {"unknown decoding",
       {"--decoding=map", "globins4.hmm", "globins45.fa"},
       std::string("qoralign: error: unknown decoding 'map' (posterior, posterior-emissions or viterbi)\n") +
           kUsageHint},
      {"bad thread count",
       {"--cpu", "-2", "globins4.hmm", "globins45.fa"},
       std::string("qoralign: error: option --cpu needs a whole number of threads, not '-2'\n") + kUsageHint},
      {"--option without =",
       {"--option", "maxmem", "globins4.hmm", "globins45.fa"},
       std::string("qoralign: error: option --option needs NAME=VALUE, not 'maxmem'\n") + kUsageHint},
      {"unknown parameter",
       {"--option", "maxmen=5", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --option maxmen=5: no parameter is named maxmen\n"},
      {"parameter without value",
       {"--option", "maxmem=", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --option maxmem=: the value is missing\n"},
      {"not a whole number",
       {"--option", "maxmem=5e6", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --option maxmem=5e6: maxmem takes a whole number\n"},
      {"not a number",
       {"--option", "jump_in_prob=half", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --option jump_in_prob=half: jump_in_prob takes a number\n"},
      {"a value out of its domain",
       {"--option", "jump_in_prob=2", "globins4.hmm", "globins45.fa"},
       "qoralign: error: jump_in_prob must be a probability between 0 and 1, not 2\n"},
      {"a query-sequence model",
       {"--option", "query=globins45.fa", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --option query=globins45.fa: qoralign aligns to the profile of MODELFILE; a "
       "query-sequence model has no posteriors (fitseq -query aligns to one)\n"},
      {"a trimming parameter, which qoralign has no output for",
       {"--option", "pptrim=0.5", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --option pptrim=0.5: qoralign writes no trimmed alignment; its PP lines carry the "
       "posteriors (fitseq -pptrim writes the trimmed files)\n"},
      {"the posterior scale, which qoralign has no output for",
       {"--option", "ppscale=10", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --option ppscale=10: qoralign writes no trimmed alignment; its PP lines carry the "
       "posteriors (fitseq -pptrim writes the trimmed files)\n"},
      {"a model block",
       {"--option", "MODEL=x", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --option MODEL=x: model blocks are read from parameter files (--option "
       "insert=FILE)\n"},
      {"--mode against --option SW",
       {"--mode", "local", "--option", "SW=1", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --mode local and --option SW=... both set SW\n"},
      {"--mode against the other name of SW",
       {"--mode", "global", "--option", "sw_score=2", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --mode global and --option SW=... both set SW\n"},
      {"--decoding against --option adpstyle",
       {"--option", "adpstyle=1", "--decoding", "posterior", "globins4.hmm", "globins45.fa"},
       "qoralign: error: --decoding posterior and --option adpstyle=... both set adpstyle\n"},
      {"missing profile file",
       {"none.hmm", "globins45.fa"},
       "qoralign: error: cannot open none.hmm: No such file or directory\n"},
      {"missing sequence file",
       {"globins4.hmm", "none.fa"},
       "qoralign: error: Couldn't open file none.fa: No such file or directory\n"},
      {"no profile in the file",
       {"globins45.fa", "globins45.fa"},
       "qoralign: error: no model in globins45.fa\n"},
      {"several profiles without --name",
       {"two.hmm", "globins45.fa"},
       "qoralign: error: two.hmm holds 2 models; choose one with --name: fn3, globins4\n"},
      {"a name the file lacks",
       {"--name", "pfam1", "two.hmm", "globins45.fa"},
       "qoralign: error: no model named pfam1 in two.hmm (it holds fn3, globins4)\n"},
      {"a name used twice",
       {"-o", "out.sto", "globins4.hmm", "twice.fa"},
       "qoralign: error: print_stockholm_alignment: the sequence name a appears twice; Stockholm needs "
       "distinct "
       "names\n"},
      {"output into a missing directory",
       {"-o", "no/such/dir.sto", "globins4.hmm", "globins45.fa"},
       "qoralign: error: cannot create no/such/dir.sto: No such file or directory\n"},
      {"output over the input",
       {"-o", "globins45.fa", "globins4.hmm", "globins45.fa"},
       "qoralign: error: Output file globins45.fa is the same file as the input globins45.fa\n"},
  };
  Workdir dir;
  copy(dir, kGlobins);
  dir.copy_fixture("fn3.hmm");
  dir.write("two.hmm", dir.read("fn3.hmm") + dir.read("globins4.hmm"));
  dir.write("twice.fa", ">a\nVLSEGEWQLVLHVWAKVEAD\n>a\nVLSEGEWQLV\n");
  dir.write("out.sto", "an earlier result\n");
  const std::set<std::string> before = dir.files();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = qoralign(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.files(), before);
    EXPECT_EQ(dir.read("out.sto"), "an earlier result\n");
    EXPECT_EQ(qortest::slurp(dir.file("globins45.fa")),
              qortest::slurp(std::string(QOR_TEST_DATA) + "/globins45.fa"));
  }
}

// --help lists every option with its default on standard output; --version names the program.
TEST(Qoralign, HelpAndVersion) {
  Workdir dir;
  for (const char *flag : {"-h", "--help"}) {
    RunResult r = qoralign(dir, {flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: qoralign [options] MODELFILE SEQFILE\n", 0), 0u);
    for (const char *listed : {"-o FILE", "--outformat FORMAT", "--mode MODE", "--decoding DECODING",
                               "--name NAME", "--no-pp", "--cpu N", "--option NAME=VALUE", "-h, --help",
                               "--version", "[standard output]", "[stockholm]", "[domain]", "[posterior]"})
      EXPECT_NE(r.out.find(listed), std::string::npos) << listed;
  }
  RunResult v = qoralign(dir, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "QOR: qoralign v3.5\n");
  EXPECT_EQ(dir.files(), std::set<std::string>{});
}

}  // namespace
