// Foundation utilities: allocation, the fatal-error routine, input files (compressed, search paths),
// output files, row arrays, name lists, string hashing, and run information (banner, timing, host, user).
#ifndef QOR_UTIL_UTIL_H
#define QOR_UTIL_UTIL_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qor {

// ---- Open flags -------------------------------------------------------------------------------
constexpr int OPEN_REQUIRED = 1;  // failure to open is fatal
constexpr int OPEN_QUIET = 2;     // open_read_env prints no warning when the search fails
constexpr int OPEN_SEEKABLE = 4;  // a compressed file is decompressed into a rewindable temporary file

// Length of the buffers that hold names built here (search-path and output-file names).
constexpr int FILENAME_BUFFER = 2000;

// ---- Memory -----------------------------------------------------------------------------------
// Zero-filled block of size + 4 bytes; never null (fatal "out of memory allocating %d bytes").
void *mem_alloc(int size);
// Resizes ptr (may be null) to size + 4 bytes; new bytes are not cleared; never null.
void *mem_realloc(void *ptr, int size);
// Like mem_alloc without clearing the block: for large buffers whose bytes are always written before
// they are read (the multi-format reader's line and sequence buffers).
void *mem_alloc_uncleared(int size);
// Asks the system to back the whole 2 MB pages within [p, p + n) by huge pages when it next
// provides them: for large stores written and read row after row (fewer faults on first use, fewer
// misses of the address translation). A hint: nothing changes where it is not taken.
void advise_huge_pages(void *p, size_t n);
// n row pointers, each to a zero-filled row of m elements of elsize bytes.
void **double_alloc(int n, int m, int elsize);
// Frees every non-null row (and nulls its slot), then the array; a null array does nothing.
void double_free(void **rows, int n);

// ---- Release at exit --------------------------------------------------------------------------
// Whether a program releases its memory before it ends: only in builds with a leak checker, which
// would report what is still held; otherwise the system takes it back at exit at no cost.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool RELEASE_AT_EXIT = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool RELEASE_AT_EXIT = true;
#else
constexpr bool RELEASE_AT_EXIT = false;
#endif
#else
constexpr bool RELEASE_AT_EXIT = false;
#endif

// ---- Fatal errors -----------------------------------------------------------------------------
// Flushes stdout, writes "Error: " + message + "\n" to stderr, removes the unfinished output files
// (abandon_outputs), exits with status 1.
[[noreturn]] void error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Null in the programs. When set, error calls it after writing the message instead of exiting; it
// must not return (a fuzzing harness throws out of the reader). Should it return, error exits as usual.
extern void (*error_exit_hook)();
// Null but in the worker threads of a parallel run. When set for the calling thread, error hands it
// the formatted message (without "Error: " and the final newline) instead of writing anything; it
// must not return (the worker throws out of its piece of work, and the run reports the message once
// it has stopped every worker). Should it return, error writes the message and exits as usual.
inline thread_local void (*error_handover)(const char *message) = nullptr;

// ---- Messages of parallel work ----------------------------------------------------------------
// The messages written while one piece of work ran (the alignment of one sequence), each with its
// stream, in the order written.
struct MessageLog {
  std::vector<std::pair<FILE *, std::string>> parts;
};
// From now on the calling thread's messages are appended to log; null: written at once again.
void collect_messages(MessageLog *log);
// fprintf(stream, format, ...), or appended to the calling thread's log while it collects: the
// warnings of the DP engine and the alignment run go through here.
void message(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes the messages of a log to their streams in order.
void write_messages(const MessageLog &log);

// ---- Strings ----------------------------------------------------------------------------------
// 0 when a and b are equal ignoring case and the separators '-' and '_', else 1 or -1.
int capscomp(const char *a, const char *b);
// h = 9*h + c over the signed bytes of s, 32-bit wrap-around.
int32_t hash_string(const char *s);

// A list of names split from one text: one allocation holding this header, count + 1 pointers
// (the last null) and a private copy of the text. Release it with free().
struct NameList {
  int32_t count;
  char **names;
};
// Splits s at white space and commas; a null s gives an empty list. Never null.
NameList *parse_name_list(const char *s);

// ---- Input files ------------------------------------------------------------------------------
// Opens name (plain, or through the decompressor for .gz/.Z, or name.gz / name.Z); null on failure.
// A directory fails with EISDIR; a pipe or FIFO is read whole into a temporary copy at its first
// opening, which every opening of that name then reads from its start.
FILE *do_open_read(const char *name, int flags);
// As do_open_read; fatal "Couldn't open file %s: %s\n" when it fails and OPEN_REQUIRED is set, or
// "Couldn't decompress file %s: ..." when a compressed file would not decompress.
FILE *open_read(const char *name, int flags);
// Tries name, then dir/[subdir/]name with dir from the environment variable env or default_dir;
// writes the name used (or "File Not Found (%s)") to log when log is given. A compressed file that
// would not decompress ends the search (fatal "Couldn't decompress file %s: ..." with OPEN_REQUIRED).
FILE *open_read_env(const char *name, const char *env, const char *default_dir, const char *subdir, FILE *log,
                    int flags);
// The default directory of models (PRIOR_PATH unset) and substitution matrices (BLASTMAT unset):
// the lib/qor directory of the installation the running program lies in (P/lib/qor for P/bin/prog)
// when there is one, else the configured <install prefix>/lib/qor (/usr/local/lib/qor by default).
const char *default_data_dir();
// Makes dir the default directory from now on (null or empty: back to the above). For a caller that
// is not a program in P/bin (the Python module, installed under P/lib) and knows its installation.
void set_default_data_dir(const char *dir);
// The configured <install prefix>/lib/qor (generated into the build tree with the prefix).
const char *configured_data_dir();
// The documentation directory: the share/doc/qor of the installation the running program lies in
// when there is one, else the configured <install prefix>/share/doc/qor.
const char *default_doc_dir();
// The configured <install prefix>/share/doc/qor.
const char *configured_doc_dir();
// Closes a stream from the opening functions; checks a decompressor's exit status.
// Returns 1 for a tolerated non-zero status of an abandoned pipe, 0 for a clean pipe, else fclose's result.
int close_read(FILE *stream);

// Closes every input stream still open (a fatal error stopped its reader), the temporary copies of
// inputs that cannot be read twice, and forgets the inputs of the run: for a caller that runs the
// library more than once in one process (the Python module), after each run.
void forget_inputs();

// ---- Output files -----------------------------------------------------------------------------
// Every output is written to a temporary file next to its name and appears under its name only at
// commit_outputs, after every output was closed without error. A fatal error, or an exit without
// commit, removes the temporaries, so a failed run leaves no new file and an earlier result of the
// same name untouched. An output that is the same file as an input of the run is fatal.

// Opens base + suffix for writing; suffix ">" gives stdout, ">&" stderr; never null.
// Fatal: "(open_outputfile):  Could not open file %s".
FILE *open_outputfile(const char *base, const char *suffix);
// Opens name for writing as above; null (errno set) when it cannot be created.
FILE *create_output(const char *name);
// Flushes and closes an output (standard output and error are only flushed).
// Returns 0, or the system's reason (an errno value) when a write or the close failed.
int finish_output(FILE *stream);
// finish_output; fatal "Could not write file %s: %s" (the output's name, the reason) on failure.
void close_output(FILE *stream);
// Closes the outputs still open, then renames every output into place. Fatal when one cannot be
// written, or has become the same file as an input of the run.
void commit_outputs();
// Closes every output not yet committed and removes its temporary file (error and exit call it).
void abandon_outputs();
// Records the open stream as an input of the run read under name (a program that reads a file
// with its own fopen): no output may replace it. The opening functions above record their inputs.
void note_input_stream(const char *name, FILE *stream);

// ---- Ending signals ---------------------------------------------------------------------------
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE end a run: from the first output on, each of them
// (unless the program was started with it ignored or handled) removes the temporary files of the
// outputs not yet committed and then ends the process by the same signal, its default action
// taken again; earlier results of the same names stay as they were. The handler only unlinks
// paths registered before; it runs on the program's own thread, as every thread of the toolkit
// holds these signals back. SIGKILL cannot be handled: it leaves the temporaries.

// Holds the ending signals back on the calling thread; *saved receives the mask to restore. A
// thread started meanwhile inherits the hold: start every thread of a run between the two calls.
void hold_ending_signals(sigset_t *saved);
// Restores the mask saved by hold_ending_signals.
void release_ending_signals(const sigset_t *saved);

// ---- Records under construction ---------------------------------------------------------------
// Releases a record being built (release(record), which must not fail) when the scope ends without
// keep(): on an early return, and when a fatal error unwinds the function building it -- in a
// caller whose error() throws out of the library (the Python module) a failed call then leaves
// nothing allocated; a program ends inside error() and never unwinds. keep() hands the record on.
template <typename T, typename Release>
class ReleaseUnlessKept {
 public:
  ReleaseUnlessKept(T *&record, Release release) : record_(&record), release_(release) {}
  ReleaseUnlessKept(const ReleaseUnlessKept &) = delete;
  ReleaseUnlessKept &operator=(const ReleaseUnlessKept &) = delete;
  ~ReleaseUnlessKept() {
    if (record_ != nullptr && *record_ != nullptr) release_(*record_);
  }
  void keep() { record_ = nullptr; }

 private:
  T **record_;
  Release release_;
};

// ---- Threads ----------------------------------------------------------------------------------
// The most threads a run uses.
constexpr int MAX_WORKER_THREADS = 256;
// The threads of a run: the count set_worker_threads chose, else QOR_THREADS when it is a whole
// number from 1 up, else the processors this process may run on (sched_getaffinity); never more
// than those processors, and at most MAX_WORKER_THREADS.
int worker_threads();
// From now on worker_threads returns `threads` (at most MAX_WORKER_THREADS) whatever QOR_THREADS
// says; 0 or less goes back to QOR_THREADS and the processors. For a caller that sets the thread
// count of each run itself (the Python module), since the environment is not its to change.
void set_worker_threads(int threads);
// Runs work(c) for the chunks c = 0..count-1 on up to `threads` threads (the calling thread one of
// them) and finish(c) on the calling thread in the order of c, each once work(c) and the finish of
// every chunk before it are done; at most `ahead` chunks (at least `threads`) are worked and not yet
// finished. A finish that returns false ends the run after it. A fatal error() inside work(c) ends
// the run through error() on the calling thread, after every chunk before c is finished and every
// thread has stopped. On one thread: work(c), finish(c) in turn. Returns the chunks finished.
int ordered_parallel(int count, int threads, int ahead, const std::function<void(int)> &work,
                     const std::function<bool(int)> &finish);

// ---- Progress line ----------------------------------------------------------------------------
// One line on a terminal, never wider than the terminal, rewritten at most ten times a second and
// erased at the end; nothing at all when the stream is not a terminal. One line at a time.
// Starts the line of a pass (1: the alignment; 2: the second pass, the path posteriors) over
// total_items items (sequences) of total_units units (residues) when stream is a terminal and there
// is at least one item; otherwise every call below does nothing. A line still on show is finished.
void progress_start(FILE *stream, int pass, int64_t total_items, int64_t total_units);
// Counts items and units as done and redraws the line when a tenth of a second has passed since it
// was last drawn. Cheap (no lock unless the line is redrawn) and safe from any thread.
void progress_done(int64_t items, int64_t units);
// Erases the line and ends it.
void progress_finish();
// Erases the progress line on show, if any, so that a message starts on a line of its own; the next
// count draws it again.
void progress_interrupt();
// The text of the line for a terminal `width` columns wide: at most width - 1 characters (the
// longest form that fits, e.g. "12,345/20,000 seqs  62%  0:14, 0:09 left"), the percentage that of
// the units; the time left only once 5% of the units are done and 3 seconds have passed.
std::string progress_text(int width, int pass, int64_t items, int64_t total_items, int64_t units,
                          int64_t total_units, double elapsed_seconds);

// ---- Run information --------------------------------------------------------------------------
// Current local time, e.g. "Wed Dec  9 16:22:12 2026" (static buffer).
const char *get_time();
// "user %3d:%2d:%2d    system %3d:%2d:%2d" of this process (static buffer).
const char *cpu_time();
// Formats a user and system CPU time given in whole seconds into buf (at least 48 bytes).
void format_cpu_time(char *buf, long user_seconds, long system_seconds);
// Host name, at most 199 characters (static buffer; empty when unknown).
const char *get_host_name();
// Login name of the effective user, at most 199 characters (static buffer; empty when unknown).
const char *get_user_name();
// Writes the fourteen-line banner block, each line starting with comment.
void print_copyright(FILE *out, const char *description, char comment);
// Opens base + suffix and writes the run-information header; returns the stream.
FILE *prepare_statfile(const char *base, const char *description, const char *suffix);
// Writes the two timing lines (CPU time, finishing time).
void stat_print_time(FILE *out);

}  // namespace qor

#endif
