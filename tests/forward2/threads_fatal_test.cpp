// A fatal error met by one of several alignment threads: the run ends once, with status 1, after
// the messages of the sequences before the failing one, exactly as one thread ends it, and no thread
// is left waiting. The failing sequence carries constraint costs beyond the DP cost range, which the
// engine refuses, naming the sequence.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dp_test_support.h"
#include "forward2/align_run.h"

namespace {

// Aligns 200 random sequences, the 121st of them refused, with `threads` threads in a child process;
// returns its exit status and what it wrote to the standard error stream.
std::pair<int, std::string> run_with_failure(const char *threads) {
  char name[] = "/tmp/qor_threads_fatal_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {-1, "mkstemp failed"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 2);
    alarm(120);  // a thread left waiting ends the child with SIGALRM instead of hanging the suite
    setenv("QOR_THREADS", threads, 1);
    std::mt19937 rng(20261213);
    qor::Model *model = dptest::random_model(rng, 40, 3);
    std::vector<qor::Sequence *> seqs;
    for (int i = 0; i < 200; i++) {
      const int n = 20 + static_cast<int>(rng() % 200);
      qor::Sequence *s = dptest::random_sequence(rng, n, ("s" + std::to_string(i)).c_str());
      if (i == 120) {
        s->constraints = static_cast<qor::PosConstraint *>(qor::mem_alloc(n * sizeof(qor::PosConstraint)));
        for (int j = 0; j < n; j++) s->constraints[j] = qor::noPosConstraint;
        s->constraints[n / 2] = qor::PosConstraint{3, 0, 2000000000, 0};
      }
      seqs.push_back(s);
    }
    qor::SequenceTable table{200, 200, seqs.data()};
    qor::align_sequences(&model, nullptr, 1, &table, nullptr, 2, 1, 0, 1.0, 1.0, 0, 1);
    _exit(0);
  }
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  FILE *f = fopen(name, "rb");
  std::string err;
  for (int c; f != nullptr && (c = fgetc(f)) != EOF;) err.push_back(static_cast<char>(c));
  if (f != nullptr) fclose(f);
  unlink(name);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, err};
}

TEST(AlignmentThreads, FatalErrorInAWorkerEndsTheRunOnceAsOneThreadDoes) {
  const auto one = run_with_failure("1");
  EXPECT_EQ(one.first, 1);
  const std::string message =
      "Error: Constraint costs of sequence s120 (up to 2000000000) exceed the DP cost range";
  EXPECT_NE(one.second.find(message), std::string::npos) << one.second;
  for (const char *threads : {"2", "7"}) {
    const auto many = run_with_failure(threads);
    EXPECT_EQ(many.first, 1) << threads << " threads";
    EXPECT_EQ(many.second, one.second) << threads << " threads";
  }
}

}  // namespace
