// File access: input files that may be compressed, piped or found on a search path, their closing
// with the decompressor's status check, and output files that appear whole or not at all, also
// when a signal ends the run.
//
// Sections: inputs of the run | copies to temporary files | decompressor pipes | opening input |
//           search path | closing input | ending signals | output files
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/util.h"

namespace qor {

// ---- Inputs of the run ------------------------------------------------------------------------

// Every file opened for reading, by device and inode, so that no output can replace one of them.
struct InputFile {
  dev_t dev;
  ino_t ino;
  std::string name;
};

static std::vector<InputFile> &input_files() {
  static std::vector<InputFile> files;
  return files;
}

// An output of the run that has not been renamed into place yet.
struct PendingOutput {
  std::string name;    // the name the program gave, for messages
  std::string target;  // the path renamed onto (a symbolic link is followed)
  std::string temp;    // the temporary file; empty when written in place (a device or FIFO)
  size_t slot;         // the temporary's entry in the table of the signal handler
  FILE *stream;        // open stream; null once closed
  bool exists;         // the target existed when the output was opened: its identity follows
  dev_t dev;
  ino_t ino;
};

static std::vector<PendingOutput> &pending_outputs() {
  static std::vector<PendingOutput> outputs;
  return outputs;
}

// The input of the run that is the file (dev, ino), or null. An input whose name no longer leads
// to that file (removed, its inode perhaps reused) no longer counts.
static const InputFile *input_with_identity(dev_t dev, ino_t ino) {
  for (const InputFile &in : input_files()) {
    struct stat now;
    if (in.dev == dev && in.ino == ino && stat(in.name.c_str(), &now) == 0 && now.st_dev == dev &&
        now.st_ino == ino)
      return &in;
  }
  return nullptr;
}

// Fatal when the output would replace an input of the run.
static void check_output_against_inputs(const PendingOutput &out, dev_t dev, ino_t ino) {
  if (const InputFile *in = input_with_identity(dev, ino))
    error("Output file %s is the same file as the input %s", out.name.c_str(), in->name.c_str());
}

// Records an opened input; fatal when it is a file that a pending output would replace.
static void note_input(const char *name, const struct stat &st) {
  bool known = false;
  for (InputFile &in : input_files())
    if (in.dev == st.st_dev && in.ino == st.st_ino) {
      in.name = name;  // the latest name under which it was read
      known = true;
    }
  if (!known) {
    // A process that reads many files one after another (a fuzzing harness) keeps only those
    // still present under their names.
    auto &files = input_files();
    if (files.size() >= 64) {
      size_t kept = 0;
      for (size_t i = 0; i < files.size(); i++) {
        struct stat now;
        if (stat(files[i].name.c_str(), &now) == 0 && now.st_dev == files[i].dev &&
            now.st_ino == files[i].ino)
          files[kept++] = files[i];
      }
      files.resize(kept);
    }
    files.push_back({st.st_dev, st.st_ino, name});
  }
  for (const PendingOutput &out : pending_outputs())
    if (out.exists && out.dev == st.st_dev && out.ino == st.st_ino)
      check_output_against_inputs(out, out.dev, out.ino);
}

void note_input_stream(const char *name, FILE *stream) {
  struct stat st;
  if (stream != nullptr && fstat(fileno(stream), &st) == 0) note_input(name, st);
}

// ---- Copies to temporary files ----------------------------------------------------------------

// Copies src from where it stands to its end into a new anonymous temporary file, positioned at
// its start. Null on failure (errno set; a stream failure without errno of its own gives EIO).
static FILE *copy_to_temporary(FILE *src) {
  FILE *tmp = tmpfile();
  if (tmp == nullptr) return nullptr;
  char buffer[1024];
  size_t got, put;
  do {
    got = fread(buffer, 1, sizeof buffer, src);
    put = got > 0 ? fwrite(buffer, 1, got, tmp) : 0;
  } while (got == sizeof buffer && put == got);
  int saved = errno;
  if (!ferror(src) && !ferror(tmp) && put == got && fflush(tmp) == 0 && fseek(tmp, 0L, SEEK_SET) == 0)
    return tmp;
  fclose(tmp);
  errno = saved != 0 ? saved : EIO;
  return nullptr;
}

// An input that cannot be read twice (a pipe, FIFO or terminal), copied once when first opened:
// the format detection and the reader each open it again and must see the same bytes.
struct InputCopy {
  std::string name;
  FILE *copy;    // the temporary file, kept open for the run
  FILE *in_use;  // the stream handed out over the copy and not yet closed, or null
};

static std::vector<InputCopy> &input_copies() {
  static std::vector<InputCopy> copies;
  return copies;
}

// A stream of its own over a copy, at its start. The first reader shares the copy's descriptor
// (and so its file position); a reader while that one is open gets a second copy, read with pread
// so that the first reader's position stays where it is.
static FILE *open_copy(InputCopy &c) {
  int fd = fileno(c.copy);
  if (c.in_use == nullptr) {
    int dupfd = dup(fd);
    FILE *f = dupfd >= 0 && lseek(dupfd, 0, SEEK_SET) == 0 ? fdopen(dupfd, "r") : nullptr;
    if (f == nullptr && dupfd >= 0) close(dupfd);
    c.in_use = f;
    return f;
  }
  FILE *second = tmpfile();
  if (second == nullptr) return nullptr;
  char buffer[1024];
  off_t at = 0;
  ssize_t got;
  while ((got = pread(fd, buffer, sizeof buffer, at)) > 0) {
    if (fwrite(buffer, 1, static_cast<size_t>(got), second) != static_cast<size_t>(got)) break;
    at += got;
  }
  int saved = errno;
  if (got == 0 && fflush(second) == 0 && fseek(second, 0L, SEEK_SET) == 0) return second;
  fclose(second);
  errno = saved != 0 ? saved : EIO;
  return nullptr;
}

// The copy of a named input made at an earlier opening, or null.
static InputCopy *find_copy(const char *name) {
  for (InputCopy &c : input_copies())
    if (c.name == name) return &c;
  return nullptr;
}

// Reads the open input f (not a regular file) whole into a temporary copy kept for the run, and
// returns a stream over the copy; f is closed.
static FILE *open_unseekable(const char *name, FILE *f) {
  FILE *copy = copy_to_temporary(f);
  int saved = errno;
  fclose(f);
  if (copy == nullptr) {
    errno = saved;
    return nullptr;
  }
  input_copies().push_back({name, copy, nullptr});
  return open_copy(input_copies().back());
}

// ---- Decompressor pipes -----------------------------------------------------------------------

static const char gunzipcmd[] = "exec gunzip -c ";
static const char uncompcmd[] = "exec uncompress -c ";

// The streams that are decompressor pipes, so that close_read knows which to pclose.
// A plain named pipe opened as a file is thus never mistaken for one.
static std::vector<FILE *> &pipe_streams() {
  static std::vector<FILE *> streams;
  return streams;
}

static bool forget_pipe(FILE *f) {
  auto &v = pipe_streams();
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] == f) {
      v.erase(v.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

static bool ends_with(const char *name, const char *suffix) {
  size_t n = strlen(name), k = strlen(suffix);
  return n >= k && strcmp(name + n - k, suffix) == 0;
}

// The name as one shell word: single-quoted, with each ' written as '\''. No name can run a command.
static std::string shell_quote(const char *name) {
  std::string q = "'";
  for (const char *p = name; *p != '\0'; p++) {
    if (*p == '\'')
      q += "'\\''";
    else
      q += *p;
  }
  q += "'";
  return q;
}

// The compressed file whose decompressor failed (wait status) at the latest do_open_read; an empty
// name when none did.
struct DecompressFailure {
  std::string name;
  int status;
};
static DecompressFailure decompress_failure;

// Starts the decompressor for name; with OPEN_SEEKABLE copies its output into a temporary file.
// A name beginning with '-' is passed as "./-name" so that the decompressor cannot take it for an
// option.
static FILE *open_compressed(const char *name, int flags) {
  if (access(name, R_OK) != 0) return nullptr;
  struct stat st;
  if (stat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    note_input(name, st);
  }
  std::string command = ends_with(name, ".Z") ? uncompcmd : gunzipcmd;
  command += shell_quote(name[0] == '-' ? (std::string("./") + name).c_str() : name);
  fflush(nullptr);
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return nullptr;
  if (!(flags & OPEN_SEEKABLE)) {
    pipe_streams().push_back(pipe);
    return pipe;
  }
  FILE *tmp = copy_to_temporary(pipe);
  int saved = errno;
  int status = pclose(pipe);
  if (tmp != nullptr && status == 0) return tmp;
  if (tmp != nullptr) {
    fclose(tmp);
    decompress_failure = {name, status};
  }
  errno = tmp == nullptr ? saved : EIO;  // a decompressor failure sets no errno of its own
  return nullptr;
}

// Ends an opening that failed because a compressed file would not decompress (it exists, so the
// search for the name ends there): fatal with OPEN_REQUIRED, else a warning unless OPEN_QUIET.
// Returns null with errno EIO.
static FILE *report_decompress_failure(int flags) {
  const DecompressFailure &d = decompress_failure;
  const char *program = ends_with(d.name.c_str(), ".Z") ? "uncompress" : "gunzip";
  char how[128];
  if (WIFSIGNALED(d.status))
    snprintf(how, sizeof how, "%s was killed by signal %d", program, WTERMSIG(d.status));
  else
    snprintf(how, sizeof how, "%s exited with status %d", program, WEXITSTATUS(d.status));
  if (flags & OPEN_REQUIRED) error("Couldn't decompress file %s: %s", d.name.c_str(), how);
  if (!(flags & OPEN_QUIET))
    fprintf(stderr, "Warning:  couldn't decompress file %s: %s\n", d.name.c_str(), how);
  errno = EIO;
  return nullptr;
}

// ---- Opening input ----------------------------------------------------------------------------

// The input streams handed out and not yet closed (close_read forgets them), so that a caller that
// goes on after a fatal error can close what the failed work left open (forget_inputs).
static std::vector<FILE *> &open_inputs() {
  static std::vector<FILE *> streams;
  return streams;
}

static FILE *open_input(const char *name, int flags);

FILE *do_open_read(const char *name, int flags) {
  FILE *f = open_input(name, flags);
  if (f != nullptr) open_inputs().push_back(f);
  return f;
}

// Opens name for reading. A directory is refused (EISDIR); a pipe, FIFO or other stream that
// cannot be read twice is read whole into a temporary copy at its first opening, and every
// opening reads the copy from its start.
static FILE *open_input(const char *name, int flags) {
  decompress_failure = {std::string(), 0};
  if (ends_with(name, ".gz") || ends_with(name, ".Z")) return open_compressed(name, flags);
  if (InputCopy *c = find_copy(name)) return open_copy(*c);
  FILE *f = fopen(name, "r");
  if (f != nullptr) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return f;
    if (S_ISDIR(st.st_mode)) {
      fclose(f);
      errno = EISDIR;
      return nullptr;
    }
    note_input(name, st);
    return S_ISREG(st.st_mode) ? f : open_unseekable(name, f);
  }
  int saved = errno;
  std::string alt = std::string(name) + ".gz";
  f = open_compressed(alt.c_str(), flags);
  if (f != nullptr) return f;
  alt = std::string(name) + ".Z";
  f = open_compressed(alt.c_str(), flags);
  if (f == nullptr && errno == ENOENT) errno = saved;
  return f;
}

FILE *open_read(const char *name, int flags) {
  FILE *f = do_open_read(name, flags);
  if (f == nullptr && !decompress_failure.name.empty()) return report_decompress_failure(flags);
  if (f == nullptr && (flags & OPEN_REQUIRED)) error("Couldn't open file %s: %s\n", name, strerror(errno));
  return f;
}

// ---- Search path ------------------------------------------------------------------------------

FILE *open_read_env(const char *name, const char *env, const char *default_dir, const char *subdir, FILE *log,
                    int flags) {
  if (name == nullptr || name[0] == '\0') {
    if (flags & OPEN_REQUIRED) error("No file name given.\n");
    return nullptr;
  }
  int inner = (flags & OPEN_SEEKABLE) | OPEN_QUIET;
  FILE *f = do_open_read(name, inner);
  if (f != nullptr) {
    if (log != nullptr) fputs(name, log);
    return f;
  }
  if (!decompress_failure.name.empty()) return report_decompress_failure(flags);
  if (errno == EISDIR) {  // a directory of that name is an error, not a reason to search further
    if (flags & OPEN_REQUIRED) error("Couldn't open file %s: %s\n", name, strerror(EISDIR));
    return nullptr;
  }
  if (env == nullptr && default_dir == nullptr) {
    if (log != nullptr) fputs(name, log);
    return nullptr;
  }
  const char *dir = env != nullptr ? getenv(env) : nullptr;
  if (dir == nullptr) dir = default_dir != nullptr ? default_dir : "";
  std::string directory = dir;
  if (!directory.empty() && directory.back() == '/') directory.pop_back();
  std::string full = directory + "/";
  if (subdir != nullptr) full += std::string(subdir) + "/";
  full += name;
  if (full.size() >= static_cast<size_t>(FILENAME_BUFFER))
    error("file name too long (%zu characters, at most %d): %s", full.size(), FILENAME_BUFFER - 1,
          full.c_str());
  f = do_open_read(full.c_str(), inner);
  if (f != nullptr) {
    if (log != nullptr) fputs(full.c_str(), log);
    return f;
  }
  if (!decompress_failure.name.empty()) return report_decompress_failure(flags);
  int saved = errno;
  if (!(flags & OPEN_QUIET)) {
    fprintf(stderr, "Warning:  %s not found in current directory\nor using $%s %s", name,
            env != nullptr ? env : "", full.c_str());
    if (flags & OPEN_REQUIRED) fputc('\n', stderr);  // the "Error: " line starts a line of its own
  }
  if (flags & OPEN_REQUIRED) error("Couldn't open file %s: %s\n", name, strerror(saved));
  if (log != nullptr) fprintf(log, "File Not Found (%s)", name);
  errno = saved;
  return nullptr;
}

// ---- Closing input ----------------------------------------------------------------------------

static void forget_input(FILE *stream) {
  auto &v = open_inputs();
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] == stream) {
      v.erase(v.begin() + static_cast<long>(i));
      return;
    }
  }
}

int close_read(FILE *stream) {
  struct stat st;
  if (stream == nullptr || fstat(fileno(stream), &st) != 0) error("close_read: file not open");
  forget_input(stream);
  if (!forget_pipe(stream)) {
    for (InputCopy &c : input_copies())
      if (c.in_use == stream) c.in_use = nullptr;
    return fclose(stream);
  }
  bool reached_end = feof(stream) != 0;
  int status = pclose(stream);
  if (status == -1) error("pclose failed: %s", strerror(errno));
  if (status == 0) return 0;
  if (status > 0 && reached_end) error("gzcat terminated on an error: %d", status);
  return 1;
}

// ---- Ending signals ---------------------------------------------------------------------------
//
// The handler of the ending signals removes the temporary files of the outputs not yet committed.
// It reads a table of their paths, copies made when each was registered, without a lock: the
// table changes only while the ending signals are held back on the changing thread, and every
// other thread of the toolkit holds them back for its whole life, so the handler never runs
// while the table is half changed. It calls nothing but unlink, sigaction and raise.

static const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The paths of the temporaries; an empty entry is null. Entries from temp_count on are null.
static std::atomic<char **> temp_paths{nullptr};
static std::atomic<size_t> temp_count{0};
static size_t temp_capacity = 0;

void hold_ending_signals(sigset_t *saved) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, saved);
}

void release_ending_signals(const sigset_t *saved) {
  pthread_sigmask(SIG_SETMASK, saved, nullptr);
}

// Removes every registered temporary, then ends the process by sig with its default action.
static void remove_temporaries_and_end(int sig) {
  char **paths = temp_paths.load();
  size_t count = temp_count.load();
  for (size_t i = 0; i < count; i++)
    if (paths[i] != nullptr) unlink(paths[i]);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  raise(sig);  // not blocked (SA_NODEFER): the default action ends the process here
  _exit(128 + sig);
}

// Installs the handler for every ending signal whose action is still the default one: a signal
// the program was started with ignored (nohup, a background job) stays ignored, and a handler
// someone else installed stays in place.
static void catch_ending_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int sig : kEndingSignals) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL)
      continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(sig, &action, nullptr);
  }
}

// Registers the path of a new temporary for the handler; returns its entry.
static size_t register_temporary(const std::string &path) {
  catch_ending_signals();
  char *copy = static_cast<char *>(mem_alloc(static_cast<int>(path.size())));
  memcpy(copy, path.c_str(), path.size() + 1);
  sigset_t saved;
  hold_ending_signals(&saved);
  size_t slot = temp_count.load();
  if (slot == temp_capacity) {
    size_t capacity = temp_capacity == 0 ? 16 : 2 * temp_capacity;
    char **grown = static_cast<char **>(calloc(capacity, sizeof(char *)));
    if (grown == nullptr) {
      release_ending_signals(&saved);
      error("out of memory allocating %zu bytes", capacity * sizeof(char *));
    }
    char **old = temp_paths.load();
    for (size_t i = 0; i < slot; i++) grown[i] = old[i];
    temp_paths.store(grown);
    temp_capacity = capacity;
    free(old);
  }
  temp_paths.load()[slot] = copy;
  temp_count.store(slot + 1);
  release_ending_signals(&saved);
  return slot;
}

// Takes a temporary out of the handler's table (it has been renamed or removed).
static void forget_temporary(size_t slot) {
  sigset_t saved;
  hold_ending_signals(&saved);
  char **paths = temp_paths.load();
  char *path = paths[slot];
  paths[slot] = nullptr;
  size_t count = temp_count.load();
  while (count > 0 && paths[count - 1] == nullptr) count--;
  temp_count.store(count);
  release_ending_signals(&saved);
  free(path);
}

void forget_inputs() {
  for (FILE *f : open_inputs()) {
    if (forget_pipe(f))
      pclose(f);
    else
      fclose(f);
  }
  open_inputs().clear();
  for (InputCopy &c : input_copies()) fclose(c.copy);
  input_copies().clear();
  input_files().clear();
}

// ---- Output files -----------------------------------------------------------------------------
//
// An output is written under a temporary name in the directory of its target and renamed into
// place by commit_outputs once the run has written and closed every output without error. A
// fatal error, an exit without commit, or an ending signal removes the temporaries: a failed or
// interrupted run leaves no new file and an earlier result of the same name untouched. A target
// that exists and is not a regular file (a device, a FIFO) is written in place.

static bool abandon_registered = false;

static PendingOutput *find_output(FILE *stream) {
  for (PendingOutput &out : pending_outputs())
    if (out.stream == stream) return &out;
  return nullptr;
}

// The mode a new file gets from fopen: 0666 less the umask.
static mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

FILE *create_output(const char *name) {
  if (name == nullptr || name[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  PendingOutput out{name, name, "", 0, nullptr, false, 0, 0};
  struct stat st;
  mode_t mode = new_file_mode();
  if (stat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      out.stream = fopen(name, "w");
      if (out.stream == nullptr) return nullptr;
      pending_outputs().push_back(out);
      return out.stream;
    }
    out.exists = true;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    mode = st.st_mode & 07777;
    check_output_against_inputs(out, st.st_dev, st.st_ino);
    struct stat link;
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) {
      char *resolved = realpath(name, nullptr);
      if (resolved != nullptr) {
        out.target = resolved;
        free(resolved);
      }
    }
  }
  size_t slash = out.target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : out.target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
  if (slash == std::string::npos) dir += "/";
  std::string temp = dir + "." + base + ".XXXXXX";
  // Registered before it exists, so that no signal can leave it behind.
  out.slot = register_temporary(temp);
  sigset_t saved_mask;
  hold_ending_signals(&saved_mask);
  int fd = mkstemp(&temp[0]);
  if (fd >= 0) memcpy(temp_paths.load()[out.slot], temp.c_str(), temp.size());
  release_ending_signals(&saved_mask);
  if (fd < 0) {
    int saved = errno;
    forget_temporary(out.slot);
    errno = saved;
    return nullptr;
  }
  if (fchmod(fd, mode) != 0 || (out.stream = fdopen(fd, "w")) == nullptr) {
    int saved = errno;
    close(fd);
    unlink(temp.c_str());
    forget_temporary(out.slot);
    errno = saved;
    return nullptr;
  }
  out.temp = temp;
  if (!abandon_registered) {
    abandon_registered = true;
    atexit(abandon_outputs);
  }
  pending_outputs().push_back(out);
  return out.stream;
}

FILE *open_outputfile(const char *base, const char *suffix) {
  if (suffix != nullptr && suffix[0] == '>') return suffix[1] == '&' ? stderr : stdout;
  std::string name = base != nullptr ? base : "";
  if (suffix != nullptr) name += suffix;
  if (name.size() >= static_cast<size_t>(FILENAME_BUFFER))
    error("(open_outputfile):  Could not open file %s", name.c_str());
  FILE *f = create_output(name.c_str());
  if (f == nullptr) error("(open_outputfile):  Could not open file %s", name.c_str());
  return f;
}

int finish_output(FILE *stream) {
  if (stream == nullptr) return EBADF;
  PendingOutput *out = find_output(stream);
  int reason = 0;
  if (fflush(stream) != 0) {
    reason = errno;
  } else if (ferror(stream)) {
    // An earlier write failed and its reason may since have been overwritten: write one more
    // byte to the temporary (about to be discarded) to learn it again.
    reason = EIO;
    if (out != nullptr && !out->temp.empty() && write(fileno(stream), "\n", 1) != 1 && errno != 0)
      reason = errno;
  }
  if (out == nullptr) return reason;  // standard output or standard error: flushed, not closed
  out->stream = nullptr;
  if (fclose(stream) != 0 && reason == 0) reason = errno;
  return reason;
}

void close_output(FILE *stream) {
  PendingOutput *out = find_output(stream);
  std::string name = out != nullptr ? out->name : stream == stdout ? "standard output" : "standard error";
  int reason = finish_output(stream);
  if (reason != 0) error("Could not write file %s: %s", name.c_str(), strerror(reason));
}

// The outputs are renamed into place with the ending signals held back: a signal during the
// commit takes effect after it, so an interrupted run leaves all of its outputs or none.
void commit_outputs() {
  auto &outputs = pending_outputs();
  for (PendingOutput &out : outputs)
    if (out.stream != nullptr) close_output(out.stream);
  for (const PendingOutput &out : outputs) {
    struct stat st;
    if (!out.temp.empty() && stat(out.target.c_str(), &st) == 0)
      check_output_against_inputs(out, st.st_dev, st.st_ino);
  }
  sigset_t saved;
  hold_ending_signals(&saved);
  for (PendingOutput &out : outputs) {
    if (out.temp.empty()) continue;
    if (rename(out.temp.c_str(), out.target.c_str()) != 0)
      error("Could not write file %s: %s", out.name.c_str(), strerror(errno));
    out.temp.clear();  // in place: no longer a temporary to remove
    forget_temporary(out.slot);
  }
  outputs.clear();
  release_ending_signals(&saved);
}

void abandon_outputs() {
  auto &outputs = pending_outputs();
  sigset_t saved;
  hold_ending_signals(&saved);
  while (!outputs.empty()) {
    PendingOutput out = outputs.back();
    outputs.pop_back();
    if (out.stream != nullptr) fclose(out.stream);
    if (!out.temp.empty()) {
      unlink(out.temp.c_str());
      forget_temporary(out.slot);
    }
  }
  release_ending_signals(&saved);
}

}  // namespace qor
