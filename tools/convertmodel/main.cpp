// convertmodel: reads a model from any model file the toolkit reads (text or binary model blocks,
// HMMER 3 text profiles, compressed files) and writes it in the text or binary model format.
//
//   convertmodel [-b] [-n NAME] IN [OUT]
//
// The run, in order: the command line; OUT opened (a temporary file beside it, renamed into place
// once the model is written whole); the model (the first of IN, or the one named NAME); the model
// written to OUT or to standard output.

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

// Opens OUT before the model is read: it is written under a temporary name beside it and renamed
// into place once complete (commit_outputs), so that a failed or interrupted run leaves no new
// file and an earlier OUT as it was; an IN that is the same file as OUT is refused when opened.
// Fatal: OUT cannot be created.
static FILE *open_model_output(const char *path) {
  FILE *out = create_output(path);
  if (out == nullptr) error("convertmodel: could not write %s: %s", path, strerror(errno));
  return out;
}

// Closes OUT after the model was written to it; fatal (the temporary removed) when a write failed.
static void finish_model_output(FILE *out, const char *path) {
  int reason = finish_output(out);
  if (reason != 0) error("convertmodel: could not write %s: %s", path, strerror(reason));
  commit_outputs();
}

int main(int argc, char **argv) {
  // 1. The command line.
  Options options = parse_command_line(argc, argv);

  // 2. The output file, unless the model goes to standard output.
  FILE *out = options.out != nullptr ? open_model_output(options.out) : nullptr;

  // 3. The model: the first of the file, or the first one named.
  initialize_variables();
  verbout = nullptr;
  init_alphabets();
  RModel *rm = nullptr;
  std::vector<char> kind(MODEL_LINE_BUFFER), text(MODEL_LINE_BUFFER);
  if (read_named_rmodel(options.in, options.name, 0, &rm, kind.data(), text.data()) != 1) {
    if (options.name != nullptr) error("convertmodel: no model named %s in %s", options.name, options.in);
    error("convertmodel: no model in %s", options.in);
  }

  // 4. The model in the text or binary format.
  if (out == nullptr) {
    write_to_stdout(rm, kind.data(), text.data(), options.binary);
  } else {
    nice_print_rmodel(out, rm, kind.data(), text.data(), kNumberFormat, options.binary ? 1 : 0);
    finish_model_output(out, options.out);
  }
  free_rmodel(&rm);
  return 0;
}
