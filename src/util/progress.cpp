// The progress line of a long run: when the progress stream is a terminal, one line saying how
// many items (sequences) and units (residues) of the total are done, the time elapsed and an estimate
// of the time left, rewritten at most ten times a second and erased at the end. When the stream is not
// a terminal nothing is written, so pipelines, files and tests see the same bytes as without it.
//
// Sections: the record | the line | start, advance, finish
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "util/util.h"

namespace qor {

// ---- The record -------------------------------------------------------------------------------

struct ProgressLine {
  FILE *stream;
  int64_t total_items;
  int64_t total_units;
  std::atomic<int64_t> items{0};
  std::atomic<int64_t> units{0};
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point last_shown;
  std::mutex writing;  // one writer at a time; advance from several threads skips a busy line
};

// The line on show (one at a time), for progress_interrupt.
static std::atomic<ProgressLine *> showing{nullptr};

// At most ten lines a second.
static const std::chrono::milliseconds kInterval(100);

// ---- The line ---------------------------------------------------------------------------------

// "m:ss", or "h:mm:ss" from one hour on.
static void format_duration(char *buf, size_t size, double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  if (s >= 3600)
    snprintf(buf, size, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  else
    snprintf(buf, size, "%ld:%02ld", s / 60, s % 60);
}

// Rewrites the line from its start ("\r", the text, then erase to the end of the line).
static void show(ProgressLine *p, std::chrono::steady_clock::time_point now) {
  const int64_t items = p->items.load(), units = p->units.load();
  const double elapsed = std::chrono::duration<double>(now - p->started).count();
  char spent[32], left[32] = "?";
  format_duration(spent, sizeof spent, elapsed);
  if (units > 0 && p->total_units >= units)
    format_duration(left, sizeof left, elapsed * static_cast<double>(p->total_units - units) / units);
  const int percent = p->total_units > 0 ? static_cast<int>(100 * units / p->total_units) : 0;
  fprintf(p->stream,
          "\rAligned %lld of %lld sequences, %lld of %lld residues (%d%%), %s elapsed, %s left\033[K",
          static_cast<long long>(items), static_cast<long long>(p->total_items),
          static_cast<long long>(units), static_cast<long long>(p->total_units), percent, spent, left);
  fflush(p->stream);
  p->last_shown = now;
}

// ---- Start, advance, finish -------------------------------------------------------------------

ProgressLine *progress_start(FILE *stream, int64_t total_items, int64_t total_units) {
  if (stream == nullptr || !isatty(fileno(stream))) return nullptr;
  ProgressLine *p = new ProgressLine();
  p->stream = stream;
  p->total_items = total_items;
  p->total_units = total_units;
  p->started = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(p->writing);
  show(p, p->started);
  showing.store(p);
  return p;
}

void progress_advance(ProgressLine *p, int64_t items, int64_t units) {
  if (p == nullptr) return;
  p->items += items;
  p->units += units;
  std::unique_lock<std::mutex> lock(p->writing, std::try_to_lock);
  if (!lock.owns_lock()) return;
  auto now = std::chrono::steady_clock::now();
  if (now - p->last_shown >= kInterval) show(p, now);
}

void progress_interrupt() {
  ProgressLine *p = showing.load();
  if (p == nullptr) return;
  std::lock_guard<std::mutex> lock(p->writing);
  fprintf(p->stream, "\r\033[K");
  fflush(p->stream);
  p->last_shown = std::chrono::steady_clock::time_point();  // drawn again at the next advance
}

void progress_finish(ProgressLine *p) {
  if (p == nullptr) return;
  showing.store(nullptr);
  {
    std::lock_guard<std::mutex> lock(p->writing);
    fprintf(p->stream, "\r\033[K");
    fflush(p->stream);
  }
  delete p;
}

}  // namespace qor
