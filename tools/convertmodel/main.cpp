// convertmodel: reads a model from any model file the toolkit reads (text or binary model blocks,
// HMMER 3 text profiles, compressed files) and writes it in the text or binary model format.
//
//   convertmodel [-b] [-n NAME] IN [OUT]
//
// The run, in order: the command line; the model (the first of IN, or the one named NAME); the
// model written to OUT (through a temporary file renamed into place) or to standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "init/init.h"
#include "models/models.h"
#include "util/util.h"

using namespace qor;

static const char kVersion[] = "QOR: convertmodel v3.5";

// Text model numbers: nine significant digits give back every single-precision value exactly.
static const char kNumberFormat[] = " %.9g";

static void usage(FILE *out) {
  fprintf(out, "Usage: convertmodel [-b] [-n NAME] IN [OUT]\n");
  fprintf(out,
          "Writes the first model of IN (or the model named NAME) in the text model format, or in the\n");
  fprintf(out, "binary model format with -b, to OUT, or to standard output when OUT is '-' or absent.\n");
  fprintf(out, "IN is a model file (text or binary model blocks) or a HMMER 3 text profile file, possibly\n");
  fprintf(out,
          "compressed (.gz, .Z); it is searched for along PRIOR_PATH like every model file; '-' reads\n");
  fprintf(out, "standard input.\n");
  fprintf(out, "  -b           write the binary model format\n");
  fprintf(out,
          "  -n NAME      the model named NAME: a HMMER 3 profile's NAME, or the first word of a model\n");
  fprintf(out, "               block's header text (after \"MODEL --\")\n");
  fprintf(out, "  -h, --help   show this text\n");
  fprintf(out, "  --version    show the version\n");
}

[[noreturn]] static void usage_error(const char *message, const char *word) {
  fprintf(stderr, "convertmodel: %s%s\n", message, word);
  usage(stderr);
  exit(1);
}

struct Options {
  bool binary = false;
  const char *name = nullptr;
  const char *in = nullptr;
  const char *out = nullptr;  // null: standard output
};

static Options parse_command_line(int argc, char **argv) {
  Options o;
  std::vector<const char *> files;
  bool options_end = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (options_end || a[0] != '-' || strcmp(a, "-") == 0) {
      files.push_back(a);
    } else if (strcmp(a, "--") == 0) {
      options_end = true;
    } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      usage(stdout);
      print_help_environment("convertmodel", HELP_PRIOR_PATH);
      exit(0);
    } else if (strcmp(a, "--version") == 0) {
      printf("%s\n", kVersion);
      exit(0);
    } else if (strcmp(a, "-b") == 0) {
      o.binary = true;
    } else if (strcmp(a, "-n") == 0) {
      if (i + 1 >= argc) usage_error("option -n needs a model name", "");
      o.name = argv[++i];
    } else {
      usage_error("unknown option ", a);
    }
  }
  if (files.empty()) usage_error("no input file given", "");
  if (files.size() > 2) usage_error("more than one output file given: ", files[2]);
  o.in = strcmp(files[0], "-") == 0 ? "/dev/stdin" : files[0];
  if (files.size() == 2 && strcmp(files[1], "-") != 0) o.out = files[1];
  return o;
}

// Writes the model to standard output; a failed write is fatal.
static void write_to_stdout(const RModel *rm, const char *kind, const char *text, bool binary) {
  nice_print_rmodel(stdout, rm, kind, text, kNumberFormat, binary ? 1 : 0);
  if (fflush(stdout) != 0 || ferror(stdout) != 0)
    error("convertmodel: could not write to standard output: %s", strerror(errno));
}

// Writes the model to a temporary file beside path and renames it into place: path appears whole
// or not at all. Fatal (the temporary removed): the file cannot be created, written or renamed.
static void write_to_file(const char *path, const RModel *rm, const char *kind, const char *text,
                          bool binary) {
  std::string temporary = std::string(path) + ".XXXXXX";
  int fd = mkstemp(&temporary[0]);
  if (fd < 0) error("convertmodel: could not create a file beside %s: %s", path, strerror(errno));
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);  // the permissions of a newly created file, not those of a temporary
  FILE *out = fdopen(fd, "w");
  if (out == nullptr) {
    int saved = errno;
    close(fd);
    unlink(temporary.c_str());
    error("convertmodel: could not write %s: %s", path, strerror(saved));
  }
  nice_print_rmodel(out, rm, kind, text, kNumberFormat, binary ? 1 : 0);
  bool failed = fflush(out) != 0 || ferror(out) != 0;
  int saved = errno;
  if (fclose(out) != 0 && !failed) failed = true, saved = errno;
  if (!failed && rename(temporary.c_str(), path) != 0) failed = true, saved = errno;
  if (failed) {
    unlink(temporary.c_str());
    error("convertmodel: could not write %s: %s", path, strerror(saved));
  }
}

int main(int argc, char **argv) {
  // 1. The command line.
  Options options = parse_command_line(argc, argv);

  // 2. The model: the first of the file, or the first one named.
  initialize_variables();
  verbout = nullptr;
  init_alphabets();
  RModel *rm = nullptr;
  std::vector<char> kind(MODEL_LINE_BUFFER), text(MODEL_LINE_BUFFER);
  if (read_named_rmodel(options.in, options.name, 0, &rm, kind.data(), text.data()) != 1) {
    if (options.name != nullptr) error("convertmodel: no model named %s in %s", options.name, options.in);
    error("convertmodel: no model in %s", options.in);
  }

  // 3. The model in the text or binary format.
  if (options.out == nullptr)
    write_to_stdout(rm, kind.data(), text.data(), options.binary);
  else
    write_to_file(options.out, rm, kind.data(), text.data(), options.binary);
  free_rmodel(&rm);
  return 0;
}
