// The progress line of a long run: when the progress stream is a terminal, one line saying how many
// items (sequences) of the pass are done, how much of the work (residues) that is, the time elapsed
// and, once enough is done for it to mean something, an estimate of the time left. The line never
// grows wider than the terminal (asked for its width at every redraw), is rewritten at most ten times
// a second and is erased at the end. When the stream is not a terminal nothing is written, so
// pipelines, files and tests see the same bytes as without it.
//
// Workers on any thread count what they finish with progress_done: two atomic additions and a look
// at the clock; only the one that finds the line due redraws it.
//
// Sections: the text | the record | start, count, finish
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "util/util.h"

namespace qor {

// ---- The text ---------------------------------------------------------------------------------

// An estimate of the time left is shown once this share of the work is done and this much time has
// passed: before that, it says more about the run's start than about its speed.
static const int64_t kEstimateAfterPercent = 5;
static const double kEstimateAfterSeconds = 3.0;

// "m:ss", or "h:mm:ss" from one hour on.
static std::string duration(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char buf[48];
  if (s >= 3600)
    snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else
    snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// A count with its thousands grouped: 12,345.
static std::string grouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string progress_text(int width, int pass, int64_t items, int64_t total_items, int64_t units,
                          int64_t total_units, double elapsed) {
  if (width < 2) return "";
  const size_t room = static_cast<size_t>(width) - 1;  // the last column stays free: no line wrap
  const int percent = total_units > 0 ? static_cast<int>(100 * units / total_units) : 0;
  const bool estimate = total_units > 0 && units <= total_units && elapsed >= kEstimateAfterSeconds &&
                        units * 100 >= kEstimateAfterPercent * total_units;
  const std::string spent = duration(elapsed), pc = std::to_string(percent) + "%";
  const std::string left = estimate ? duration(elapsed * static_cast<double>(total_units - units) /
                                               static_cast<double>(units)) +
                                          " left"
                                    : "";
  const std::string done = grouped(items), all = grouped(total_items);
  const std::string label = pass == 2 ? "Second pass, path posteriors:" : "Aligned";
  const std::string tag = pass == 2 ? "2nd pass: " : "";

  const std::string candidates[] = {
      label + " " + done + " of " + all + " sequences (" + pc + "), " + spent + " elapsed" +
          (estimate ? ", " + left : ""),
      label + " " + done + "/" + all + " seqs  " + pc + "  " + spent + (estimate ? ", " + left : ""),
      tag + done + "/" + all + " seqs  " + pc + "  " + spent + (estimate ? ", " + left : ""),
      tag + done + "/" + all + "  " + pc + (estimate ? "  " + left : ""),
      tag + pc + (estimate ? "  " + left : ""),
      tag + pc,
  };
  for (const std::string &text : candidates)
    if (text.size() <= room) return text;
  return candidates[5].substr(0, room);
}

// ---- The record -------------------------------------------------------------------------------

// The one line a run shows at a time.
struct ProgressLine {
  std::atomic<bool> active{false};
  FILE *stream = nullptr;
  int pass = 1;
  int64_t total_items = 0;
  int64_t total_units = 0;
  std::atomic<int64_t> items{0};
  std::atomic<int64_t> units{0};
  std::chrono::steady_clock::time_point started;
  std::atomic<int64_t> due{0};  // nanoseconds from the start at which the line may be redrawn
  std::mutex writing;           // held while the line is written or erased
  bool drawn = false;           // the line stands on the terminal (guarded by writing)
};

static ProgressLine line;

// At most ten lines a second.
static const int64_t kIntervalNs = 100000000;

static int64_t since_start() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - line.started)
      .count();
}

// The terminal's width in columns; 80 when it does not say.
static int terminal_width(FILE *stream) {
  struct winsize size {};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Rewrites the line from its start ("\r", the text, then erase to the end of the line). Called with
// writing held.
static void draw(int64_t now_ns) {
  const std::string text =
      progress_text(terminal_width(line.stream), line.pass, line.items.load(), line.total_items,
                    line.units.load(), line.total_units, static_cast<double>(now_ns) * 1e-9);
  fprintf(line.stream, "\r%s\033[K", text.c_str());
  fflush(line.stream);
  line.drawn = true;
}

// Erases the line when it stands on the terminal. Called with writing held.
static void erase() {
  if (!line.drawn) return;
  fputs("\r\033[K", line.stream);
  fflush(line.stream);
  line.drawn = false;
}

// ---- Start, count, finish ---------------------------------------------------------------------

void progress_start(FILE *stream, int pass, int64_t total_items, int64_t total_units) {
  progress_finish();
  if (stream == nullptr || total_items <= 0 || !isatty(fileno(stream))) return;
  std::lock_guard<std::mutex> lock(line.writing);
  line.stream = stream;
  line.pass = pass;
  line.total_items = total_items;
  line.total_units = total_units;
  line.items.store(0);
  line.units.store(0);
  line.started = std::chrono::steady_clock::now();
  line.due.store(kIntervalNs);
  line.active.store(true);
  draw(0);
}

void progress_done(int64_t items, int64_t units) {
  if (!line.active.load(std::memory_order_acquire)) return;
  line.items.fetch_add(items, std::memory_order_relaxed);
  line.units.fetch_add(units, std::memory_order_relaxed);
  const int64_t now = since_start();
  int64_t due = line.due.load(std::memory_order_relaxed);
  if (now < due || !line.due.compare_exchange_strong(due, now + kIntervalNs)) return;
  std::lock_guard<std::mutex> lock(line.writing);
  if (line.active.load()) draw(now);
}

void progress_interrupt() {
  if (!line.active.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(line.writing);
  erase();
  line.due.store(0);  // drawn again at the next count
}

void progress_finish() {
  if (!line.active.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(line.writing);
  line.active.store(false);
  erase();
}

}  // namespace qor
