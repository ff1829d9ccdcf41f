// The progress line of fitseq: shown (and erased) only when the standard error stream is a terminal;
// run under a pseudo-terminal here, 80 and 40 columns wide. The line never reaches the terminal's
// last column, so it never wraps and leaves no stale row behind; a warning written while it is on
// show starts on a clean line; the path-posterior pass shows its own line. Everything else the run
// writes is the same bytes as when standard error is a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::Workdir;

// Runs program in dir with standard error on a fresh pseudo-terminal `columns` wide (no output
// processing, so the bytes arrive as written) and standard output in a file; returns the
// terminal's bytes.
std::string stderr_on_terminal(const Workdir &dir, const std::string &program,
                               const std::vector<std::string> &args, int columns, int threads, int *status,
                               std::string *out) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  std::string slave_name = ptsname(master);
  std::string exe = qortest::program_path(program), outpath = dir.file("../stdout.pty");
  std::string home = "HOME=" + dir.home(), thread_count = "QOR_THREADS=" + std::to_string(threads);
  pid_t pid = fork();
  if (pid == 0) {
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    if (slave < 0 || tcgetattr(slave, &t) != 0) _exit(126);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(slave, TIOCSWINSZ, &size) != 0) _exit(126);
    int outfd = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.path().c_str()) != 0 || outfd < 0) _exit(126);
    dup2(outfd, 1);
    dup2(slave, 2);
    close(master);
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), const_cast<char *>(home.c_str()),
                    const_cast<char *>(thread_count.c_str()), nullptr};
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

// What a terminal `columns` wide shows after the bytes (a line feed returns to the first column, as
// it does on a terminal that translates newlines; a character written past the last column wraps
// to a new row): the rows with their trailing blanks removed, trailing empty rows dropped. Bytes
// other than text, "\r", "\n" and the erase "\033[K" fail the test.
std::vector<std::string> screen(const std::string &bytes, int columns) {
  std::vector<std::string> rows(1);
  size_t row = 0, col = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    const char c = bytes[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      row++, col = 0;
    } else if (bytes.compare(i, 3, "\033[K") == 0) {
      if (col < rows[row].size()) rows[row].resize(col);
      i += 2;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      ADD_FAILURE() << "unexpected control byte " << static_cast<int>(c) << " at byte " << i;
    } else {
      if (col == static_cast<size_t>(columns)) row++, col = 0;
      if (rows.size() <= row) rows.resize(row + 1);
      if (rows[row].size() <= col) rows[row].resize(col + 1, ' ');
      rows[row][col++] = c;
    }
    if (rows.size() <= row) rows.resize(row + 1);
  }
  for (auto &r : rows)
    while (!r.empty() && r.back() == ' ') r.pop_back();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The progress lines drawn ("\r", the text, erase to the end of the line), in order.
std::vector<std::string> progress_lines(const std::string &bytes) {
  std::vector<std::string> lines;
  const std::regex drawn("\r([^\r\n\033]+)\033\\[K");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), drawn); it != std::sregex_iterator(); ++it)
    lines.push_back((*it)[1].str());
  return lines;
}

struct TerminalCase {
  const char *name;
  int columns;
  int threads;
  std::vector<std::string> options;  // after the model and the database
  const char *first_line;            // the first line of the alignment pass
  const char *second_pass;           // the first line of the path-posterior pass, or null
  bool warnings;                     // the run writes warnings while the line is on show
};

TEST(Progress, FitsTheTerminalAndLeavesNothingBehind) {
  const TerminalCase cases[] = {
      {"80 columns", 80, 1, {}, "Aligned 0 of 45 sequences (0%), 0:00 elapsed", nullptr, false},
      {"40 columns", 40, 1, {}, "Aligned 0/45 seqs  0%  0:00", nullptr, false},
      {"80 columns, second pass", 80, 1, {"-pptrim", "1"}, "Aligned 0 of 45 sequences (0%), 0:00 elapsed",
       "Second pass, path posteriors: 0 of 45 sequences (0%), 0:00 elapsed", false},
      {"40 columns, second pass, 2 threads", 40, 2, {"-pptrim", "1"}, "Aligned 0/45 seqs  0%  0:00",
       "2nd pass: 0/45 seqs  0%  0:00", false},
      // Each sequence too long for the posterior store is Viterbi aligned with a warning.
      {"80 columns, warnings", 80, 1, {"-adpstyle", "4", "-maxposdecodemem", "200000"},
       "Aligned 0 of 45 sequences (0%), 0:00 elapsed", nullptr, true},
      {"40 columns, warnings, 2 threads", 40, 2, {"-adpstyle", "4", "-maxposdecodemem", "200000"},
       "Aligned 0/45 seqs  0%  0:00", nullptr, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.copy_fixture("model_globins4.mod");
    dir.copy_fixture("globins45.fa");
    std::vector<std::string> args = {"run", "-model_file", "model_globins4.mod", "-db", "globins45.fa"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto plain = dir.run("fitseq", args, {{"QOR_THREADS", std::to_string(c.threads)}});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << "no progress line when standard error is a file";
    EXPECT_EQ(plain.err.find("\033"), std::string::npos);
    EXPECT_EQ(plain.err.find("Warning:") != std::string::npos, c.warnings) << plain.err;
    const std::set<std::string> files = dir.files();
    std::map<std::string, std::string> written;
    for (const auto &f : files) written[f] = dir.read(f);

    int status = -1;
    std::string out;
    const std::string tty = stderr_on_terminal(dir, "fitseq", args, c.columns, c.threads, &status, &out);
    ASSERT_EQ(status, 0) << tty;
    EXPECT_EQ(out, plain.out);
    EXPECT_EQ(dir.files(), files);
    for (const auto &f : written) EXPECT_EQ(dir.read(f.first), f.second) << f.first;

    const std::vector<std::string> lines = progress_lines(tty);
    ASSERT_FALSE(lines.empty()) << tty;
    EXPECT_EQ(lines.front(), c.first_line);
    for (const auto &l : lines) EXPECT_LT(l.size(), static_cast<size_t>(c.columns)) << l;
    if (c.second_pass != nullptr)
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.second_pass), lines.end()) << tty;
    else
      for (const auto &l : lines) EXPECT_EQ(l.find("pass"), std::string::npos) << l;
    // The terminal ends up showing exactly what it shows for the run's usual standard error: no
    // progress row left, no message that starts after a progress text.
    EXPECT_EQ(screen(tty, c.columns), screen(plain.err, c.columns)) << tty;
    // Besides the drawn and erased lines, the bytes are the usual standard error.
    std::string rest = std::regex_replace(tty, std::regex("\r[^\r\n\033]+\033\\[K"), "");
    rest = std::regex_replace(rest, std::regex("\r\033\\[K"), "");
    EXPECT_EQ(rest, plain.err);
    // Without messages at the end, the last bytes erase the line.
    ASSERT_GE(tty.size(), 4u);
    if (!c.warnings) {
      EXPECT_EQ(tty.substr(tty.size() - 4), "\r\033[K");
    }
  }
}

// The progress line is a progress line like the others: "-verbose 0" silences it.
TEST(Progress, SilencedByVerboseZero) {
  Workdir dir;
  dir.copy_fixture("model_globins4.mod");
  dir.copy_fixture("globins45.fa");
  int status = -1;
  std::string out;
  std::string tty = stderr_on_terminal(
      dir, "fitseq", {"run", "-model_file", "model_globins4.mod", "-db", "globins45.fa", "-verbose", "0"}, 80,
      1, &status, &out);
  ASSERT_EQ(status, 0) << tty;
  EXPECT_EQ(tty, "Database Files:  globins45.fa\nFound 45 sequences in 1 file; selected 45 sequences\n");
}

}  // namespace
