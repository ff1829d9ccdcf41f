// The sharded-alignment workflow (workflows/Snakefile) run by Snakemake with two cores on a
// generated database of a few thousand sequences in four shards: its joined .a2m, .pa2m and .ta2m
// must equal those of one fitseq run byte for byte. Without snakemake on PATH the test is skipped
// in a developer's tree and fails under CI (the environment variable CI set), where .ci/run
// installs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/requirements.h"
#include "tools/harness.h"

namespace {

// 3,000 sequences take a few seconds in an optimised build; the sanitizer build, some twenty times
// slower, aligns 1,000.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSequences = 1000;
#else
constexpr int kSequences = 3000;
#endif

using qortest::RunResult;
using qortest::Workdir;

// The full name of an executable found on PATH, or "".
std::string find_on_path(const std::string &name) {
  const char *path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

// A database of `count` sequences drawn from the 45 globins with a fixed seed: substitutions,
// deletions, inserts of random widths and unaligned flanks, so that the dot padding depends on
// sequences in every shard; every 500th sequence is empty.
std::string generated_database(int count, unsigned seed) {
  std::vector<std::string> globins;
  for (const std::string &line :
       qortest::lines_of(qortest::slurp(std::string(QOR_SHARED_EXAMPLES) + "/globins45.fa"))) {
    if (!line.empty() && line[0] == '>')
      globins.emplace_back();
    else if (!globins.empty())
      globins.back() += line;
  }
  const std::string residues = "ACDEFGHIKLMNPQRSTVWY";
  std::mt19937 rng(seed);
  auto residue = [&]() { return residues[rng() % residues.size()]; };
  auto random_text = [&](unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; i++) s += residue();
    return s;
  };
  std::string db;
  for (int i = 0; i < count; i++) {
    std::string text;
    if (i % 500 != 499) {
      const std::string &g = globins[rng() % globins.size()];
      text = random_text(rng() % 12);
      for (char c : g) {
        unsigned r = rng() % 100;
        if (r < 3) continue;                               // deletion
        text += r < 12 ? residue() : c;                    // substitution
        if (r >= 98) text += random_text(1 + rng() % 25);  // insert
      }
      text += random_text(rng() % 12);
    }
    db += ">gen" + std::to_string(i) + " generated from seed " + std::to_string(seed) + "\n";
    for (size_t j = 0; j < text.size(); j += 60) db += text.substr(j, 60) + "\n";
  }
  return db;
}

// Sets *snakemake to snakemake on PATH; when there is none, leaves it empty and marks the test
// skipped (a developer's tree) or failed (under CI).
void find_snakemake(std::string *snakemake) {
  *snakemake = find_on_path("snakemake");
  if (snakemake->empty()) QOR_SKIP_OR_FAIL_UNDER_CI("snakemake is not installed (Debian package snakemake)");
}

std::string snakefile() {
  return std::string(QOR_TEST_DATA) + "/../../workflows/Snakefile";
}

TEST(Workflow, ShardedSnakemakeRunEqualsOneRun) {
  std::string snakemake;
  find_snakemake(&snakemake);
  if (snakemake.empty()) return;
  const unsigned seed = 20;
  SCOPED_TRACE("database seed " + std::to_string(seed));
  Workdir dir;
  dir.write("globins4.mod", qortest::slurp(std::string(QOR_SHARED_EXAMPLES) + "/globins4.mod"));
  dir.write("db.fa", generated_database(kSequences, seed));
  dir.write("run.yaml",
            "run: sharded\n"
            "model: globins4.mod\n"
            "databases: [db.fa]\n"
            "shards: 4\n"
            "options: [\"-pptrim\", \"1\"]\n"
            "bin: " QOR_BIN_DIR "\n");
  RunResult r = dir.run(snakemake, {"--cores", "2", "--snakefile", snakefile(), "--configfile", "run.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int k = 1; k <= 4; k++) EXPECT_TRUE(dir.exists("sharded.shards/align." + std::to_string(k) + ".log"));
  EXPECT_FALSE(dir.exists("sharded.shards/shard.1.fa"));  // the shards are removed once joined

  r = dir.run("fitseq", {"one", "-modelfile", "globins4.mod", "-db", "db.fa", "-pptrim", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string n = std::to_string(kSequences);
  EXPECT_NE(r.err.find("Found " + n + " sequences in 1 file; selected " + n + " sequences\n"),
            std::string::npos);
  for (const char *suffix : {".a2m", ".pa2m", ".ta2m"}) {
    SCOPED_TRACE(suffix);
    std::string one = dir.read(std::string("one") + suffix);
    EXPECT_TRUE(one == dir.read(std::string("sharded") + suffix));  // files of megabytes: no diff printed
    EXPECT_NE(one.find('.'), std::string::npos);                    // padded with dots
  }
}

// A run name with a blank used to send the split's log to a stray file `my` and fail in the split:
// the log was the one word of the commands left unquoted. Names with blanks and shell characters
// now reach the programs as they are, and run no command; the results equal one fitseq run.
TEST(Workflow, NamesWithBlanksAndShellCharacters) {
  std::string snakemake;
  find_snakemake(&snakemake);
  if (snakemake.empty()) return;
  Workdir dir;
  const std::string run = "my run; touch ran1 'q' \"dq\" $(touch ran2) `touch ran3` & |x";
  const std::string model = "the model (globins) & $HOME.mod";
  const std::string db = "db;touch>ran4|'x'$(id)&.fa";  // no blanks: the programs read a list of files
  dir.write(model, qortest::slurp(std::string(QOR_SHARED_EXAMPLES) + "/globins4.mod"));
  dir.write(db, qortest::slurp(std::string(QOR_SHARED_EXAMPLES) + "/globins45.fa"));
  ASSERT_EQ(symlink(QOR_BIN_DIR, dir.file("bin dir; touch ran5").c_str()), 0);
  // YAML double-quoted scalars: every character as it is but '"' and '\'.
  auto yaml = [](const std::string &text) {
    std::string q = "\"";
    for (char c : text) q += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return q + "\"";
  };
  dir.write("run.yaml",
            "run: " + yaml(run) + "\nmodel: " + yaml(model) + "\ndatabases: [" + yaml(db) +
                "]\nshards: 2\noptions: [\"-pptrim\", \"1\"]\nbin: " + yaml("bin dir; touch ran5") + "\n");
  RunResult r = dir.run(snakemake, {"--cores", "2", "--snakefile", snakefile(), "--configfile", "run.yaml"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The shards' directory spells the blanks of the run name as %20: the programs would read the
  // shard databases' names as lists of files.
  std::string shards;
  for (char c : run) shards += c == ' ' ? std::string("%20") : std::string(1, c);
  shards += ".shards";
  EXPECT_EQ(dir.files(), (std::set<std::string>{model, db, "bin dir; touch ran5", "run.yaml", ".snakemake",
                                                shards, run + ".a2m", run + ".pa2m", run + ".ta2m"}));
  for (const char *log : {"split.log", "align.1.log", "align.2.log", "join.log"})
    EXPECT_TRUE(dir.exists(shards + "/" + log)) << log;
  r = dir.run("fitseq", {"one", "-modelfile", model, "-db", db, "-pptrim", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *suffix : {".a2m", ".pa2m", ".ta2m"})
    EXPECT_EQ(dir.read(run + suffix), dir.read(std::string("one") + suffix)) << suffix;
}

// Names that cannot reach the programs as they are stop the workflow before any job runs.
TEST(Workflow, RefusesNamesItCannotPassOn) {
  std::string snakemake;
  find_snakemake(&snakemake);
  if (snakemake.empty()) return;
  struct Case {
    const char *run, *database;
    const char *message;
  };
  const Case cases[] = {
      {"r{k}", "db.fa", "run 'r{k}': Snakemake reads braces in a file name as wildcards; rename it"},
      {"-v", "db.fa", "run '-v': a run name beginning with '-' would be read as an option; rename it"},
      {"r", "my db.fa",
       "database 'my db.fa': the programs read blanks and commas in a database name as a list of track "
       "files"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    Workdir dir;
    dir.write("m.mod", "");
    dir.write(c.database, ">a\nACDE\n");
    dir.write("run.yaml", std::string("run: \"") + c.run + "\"\nmodel: m.mod\ndatabases: [\"" + c.database +
                              "\"]\nshards: 2\nbin: " QOR_BIN_DIR "\n");
    RunResult r =
        dir.run(snakemake, {"--cores", "1", "--snakefile", snakefile(), "--configfile", "run.yaml"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_EQ(dir.files(), (std::set<std::string>{"m.mod", c.database, "run.yaml", ".snakemake"}));
  }
}

// Options that a sharded run cannot reproduce, or that the workflow sets itself, stop it before any
// job runs; the option names are matched as the programs match them.
TEST(Workflow, RefusesOptionsItCannotShard) {
  std::string snakemake;
  find_snakemake(&snakemake);
  if (snakemake.empty()) return;
  struct Case {
    const char *options;
    const char *message;
  };
  const Case cases[] = {
      {"[\"-DB_guide\", \"g.fa\"]", "option -DB_guide: databases with guide sources cannot be split"},
      {"[\"-constraints_out\", \"c.cons\"]",
       "option -constraints_out: each shard would save the constraints"},
      {"[\"-db\", \"other.fa\"]", "option -db: give the databases under 'databases'"},
      {"[\"-pptrim\"]", "options must be pairs of an option and its value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    Workdir dir;
    dir.write("m.mod", "");
    dir.write("db.fa", ">a\nACDE\n");
    dir.write("run.yaml", std::string("run: r\nmodel: m.mod\ndatabases: [db.fa]\nshards: 2\noptions: ") +
                              c.options + "\nbin: " QOR_BIN_DIR "\n");
    RunResult r =
        dir.run(snakemake, {"--cores", "1", "--snakefile", snakefile(), "--configfile", "run.yaml"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(dir.exists("r.shards"));
  }
}

}  // namespace
