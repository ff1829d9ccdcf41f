// Interrupted runs: a program ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE while it writes
// its outputs removes every temporary output and ends by that signal, so that a shell or a workflow
// engine sees the signal; the earlier results of the same names stay as they were. Each program is
// held mid-run without any timing: once its first temporary output exists it blocks opening a FIFO
// that nothing opens from the other side (an input it reads next, or an output written in place).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::RunResult;
using qortest::Workdir;

std::string example(const std::string &name) {
  return qortest::slurp(std::string(QOR_SHARED_EXAMPLES) + "/" + name);
}

// One program held mid-run.
struct Held {
  const char *name;
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // inputs and earlier results; each must stay unchanged
  std::string fifo;                          // the FIFO it blocks on
  std::string first_output;                  // the output whose temporary shows it is mid-run
};

std::vector<Held> held_programs() {
  const std::string model = example("globins4.mod"), db = example("globins45.fa");
  const std::string shard = ">a\nAc-DE\n", shard_db = ">a\nACDE\n";
  return {
      // The alignment file is opened first; the database is read after the model.
      {"fitseq, reading its database",
       "fitseq",
       {"run", "-modelfile", "globins4.mod", "-db", "db.fa"},
       {{"globins4.mod", model}, {"run.a2m", "earlier alignment\n"}},
       "db.fa",
       "run.a2m"},
      {"lensplit, opening its second output",
       "lensplit",
       {"run", "-max_seq_length", "150", "-db", "globins45.fa"},
       {{"globins45.fa", db}, {"runA.seq", "earlier short part\n"}},
       "runB.seq",
       "runA.seq"},
      {"a2mjoin split, opening its second shard",
       "a2mjoin",
       {"split", "2", "part", "-modelfile", "globins4.mod", "-db", "globins45.fa"},
       {{"globins4.mod", model}, {"globins45.fa", db}, {"part.1.fa", "earlier shard\n"}},
       "part.2.fa",
       "part.1.fa"},
      {"a2mjoin join, opening its second output",
       "a2mjoin",
       {"join", "1", "s", "run", "-pptrim", "1"},
       {{"s.1.a2m", shard},
        {"s.1.pa2m", shard + ">a p\n0c-10\n"},
        {"s.1.ta2m", shard},
        {"s.1.fa", shard_db},
        {"run.a2m", "earlier alignment\n"}},
       "run.pa2m",
       "run.a2m"},
      // OUT is opened before IN is read.
      {"convertmodel, reading its input",
       "convertmodel",
       {"in.mod", "out.mod"},
       {{"out.mod", "earlier model\n"}},
       "in.mod",
       "out.mod"},
  };
}

// Starts the program in dir and returns once its first temporary output exists; the program is
// then blocked on the FIFO. Fails (and kills it) if that never happens within a minute.
pid_t start_held(const Workdir &dir, const Held &h) {
  for (const auto &f : h.files) dir.write(f.first, f.second);
  EXPECT_EQ(mkfifo(dir.file(h.fifo).c_str(), 0644), 0);
  pid_t pid = dir.start(h.program, h.args, {}, "", 120);
  const std::string temp_start = "." + h.first_output + ".";
  for (int tries = 0; tries < 6000; tries++) {
    for (const std::string &f : dir.files())
      if (f.compare(0, temp_start.size(), temp_start) == 0) return pid;
    usleep(10000);
  }
  ADD_FAILURE() << "no temporary " << temp_start << "XXXXXX appeared";
  kill(pid, SIGKILL);
  return pid;
}

// The files of the work directory before the run: the inputs, the earlier results, the FIFO.
std::set<std::string> files_before(const Held &h) {
  std::set<std::string> names{h.fifo};
  for (const auto &f : h.files) names.insert(f.first);
  return names;
}

// Before, a run ended by a signal left its hidden temporary (.run.a2m.XXXXXX) behind.
TEST(Interrupted, EveryProgramRemovesItsTemporariesAndEndsByTheSignal) {
  for (const Held &h : held_programs()) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
      SCOPED_TRACE(std::string(h.name) + ", " + strsignal(sig));
      Workdir dir;
      pid_t pid = start_held(dir, h);
      ASSERT_EQ(kill(pid, sig), 0);
      RunResult r = dir.wait(pid);
      EXPECT_EQ(r.signal, sig) << r.err;
      EXPECT_EQ(dir.files(), files_before(h));
      for (const auto &f : h.files) EXPECT_EQ(dir.read(f.first), f.second) << f.first;
    }
  }
}

// A signal the program was started with ignored (nohup's SIGHUP) stays ignored: the run goes on,
// and a later SIGTERM still removes the temporaries. SIGHUP, the lower number, is delivered first.
TEST(Interrupted, IgnoredSignalStaysIgnored) {
  const Held h = held_programs()[0];
  Workdir dir;
  dir.ignore_signal(SIGHUP);
  pid_t pid = start_held(dir, h);
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  RunResult r = dir.wait(pid);
  EXPECT_EQ(r.signal, SIGTERM) << r.err;
  EXPECT_EQ(dir.files(), files_before(h));
}

}  // namespace
