// The progress line of fitseq: shown (and erased) only when the standard error stream is a terminal;
// run under a pseudo-terminal here. Everything else the run writes is the same bytes either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::Workdir;

// Runs program in dir with standard error on a fresh pseudo-terminal (no output processing, so the
// bytes arrive as written) and standard output in a file; returns the terminal's bytes.
std::string stderr_on_terminal(const Workdir &dir, const std::string &program,
                               const std::vector<std::string> &args, int *status, std::string *out) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  std::string slave_name = ptsname(master);
  std::string exe = qortest::program_path(program), outpath = dir.file("../stdout.pty");
  pid_t pid = fork();
  if (pid == 0) {
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    if (slave < 0 || tcgetattr(slave, &t) != 0) _exit(126);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    int outfd = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.path().c_str()) != 0 || outfd < 0) _exit(126);
    dup2(outfd, 1);
    dup2(slave, 2);
    close(master);
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::string home = "HOME=" + dir.home();
    // One thread, so that the alignment's messages are written while the line is on show.
    char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), const_cast<char *>(home.c_str()),
                    const_cast<char *>("QOR_THREADS=1"), nullptr};
    execve(exe.c_str(), argv.data(), envp);
    _exit(127);
  }
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  int w = 0;
  waitpid(pid, &w, 0);
  close(master);
  *status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  *out = qortest::slurp(outpath);
  return bytes;
}

TEST(Progress, LineOnlyOnATerminalAndErasedAtTheEnd) {
  Workdir dir;
  dir.copy_fixture("model_globins4.mod");
  dir.copy_fixture("globins45.fa");
  const std::vector<std::string> args = {"run", "-model_file", "model_globins4.mod", "-db", "globins45.fa"};
  auto plain = dir.run("fitseq", args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find('\r'), std::string::npos) << "no progress line when standard error is a file";
  EXPECT_EQ(plain.err.find("Aligned "), std::string::npos);
  std::string a2m = dir.read("run.a2m");

  int status = -1;
  std::string out;
  std::string tty = stderr_on_terminal(dir, "fitseq", args, &status, &out);
  ASSERT_EQ(status, 0) << tty;
  EXPECT_EQ(out, plain.out);
  EXPECT_EQ(dir.read("run.a2m"), a2m);
  // The first line shows nothing done yet; every line starts with "\r" and ends by erasing the rest
  // of the terminal line; the last write erases the line.
  const std::string first =
      "\rAligned 0 of 45 sequences, 0 of 6519 residues (0%), 0:00 elapsed, ? left\033[K";
  ASSERT_NE(tty.find(first), std::string::npos) << tty;
  const std::string erase = "\r\033[K";
  ASSERT_GE(tty.size(), erase.size());
  EXPECT_EQ(tty.substr(tty.size() - erase.size()), erase);
  std::regex line(
      "\rAligned [0-9]+ of 45 sequences, [0-9]+ of 6519 residues \\([0-9]+%\\), [0-9]+:[0-9][0-9] "
      "elapsed, ([0-9]+:[0-9][0-9]|\\?) left\033\\[K");
  std::string rest = std::regex_replace(tty, line, "");
  rest = rest.substr(0, rest.size() - erase.size());
  EXPECT_EQ(rest, plain.err) << "what remains besides the progress lines is the usual standard error";
}

// A warning written while the line is on show (each sequence too long for the posterior store is
// Viterbi aligned with a warning) starts on a line of its own: the progress line is erased first
// and drawn again afterwards.
TEST(Progress, WarningsDuringTheRunStartOnTheirOwnLine) {
  Workdir dir;
  dir.copy_fixture("model_globins4.mod");
  dir.copy_fixture("globins45.fa");
  const std::vector<std::string> args = {"run", "-model_file",      "model_globins4.mod",
                                         "-db", "globins45.fa",     "-adpstyle",
                                         "4",   "-maxposdecodemem", "200000"};
  auto plain = dir.run("fitseq", args, {{"QOR_THREADS", "1"}});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_NE(plain.err.find(" will be Viterbi aligned.\n"), std::string::npos) << plain.err;

  int status = -1;
  std::string out;
  std::string tty = stderr_on_terminal(dir, "fitseq", args, &status, &out);
  ASSERT_EQ(status, 0) << tty;
  for (size_t at = tty.find("Warning:"); at != std::string::npos; at = tty.find("Warning:", at + 1)) {
    const bool line_start = at == 0 || tty[at - 1] == '\n' || tty.compare(at - 4, 4, "\r\033[K") == 0;
    EXPECT_TRUE(line_start) << "a warning after other text on its line, at byte " << at << ":\n" << tty;
  }
  std::regex line(
      "\rAligned [0-9]+ of 45 sequences, [0-9]+ of 6519 residues \\([0-9]+%\\), [0-9]+:[0-9][0-9] "
      "elapsed, ([0-9]+:[0-9][0-9]|\\?) left\033\\[K");
  std::string rest = std::regex_replace(tty, line, "");
  rest = std::regex_replace(rest, std::regex("\r\033\\[K"), "");
  EXPECT_EQ(rest, plain.err) << "besides the progress line, the usual standard error";
}

// The progress line is a progress line like the others: "-verbose 0" silences it.
TEST(Progress, SilencedByVerboseZero) {
  Workdir dir;
  dir.copy_fixture("model_globins4.mod");
  dir.copy_fixture("globins45.fa");
  int status = -1;
  std::string out;
  std::string tty = stderr_on_terminal(
      dir, "fitseq", {"run", "-model_file", "model_globins4.mod", "-db", "globins45.fa", "-verbose", "0"},
      &status, &out);
  ASSERT_EQ(status, 0) << tty;
  EXPECT_EQ(tty, "Database Files:  globins45.fa\nFound 45 sequences in 1 file; selected 45 sequences\n");
}

}  // namespace
