// qoralign: aligns the sequences of a database to a profile and writes the alignment, by default
// as Stockholm with posterior probabilities on standard output: the toolkit's aligner with the
// command line its field is used to.
//
//   qoralign [options] MODELFILE SEQFILE
//
// The run, in order: the command line; the parameters (fitseq's, through the parameter table);
// the output, opened before anything long is done; the model; the fit (models of all tracks,
// constraints, sequences, alignment, path posteriors); the alignment written (and, on request,
// saved as constraints); the outputs put in place. Every fatal error is reported as
// "qoralign: error: MESSAGE" with exit status 1, and nothing is written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "forward2/fit_run.h"
#include "forward2/forward2.h"
#include "init/init.h"
#include "models/models.h"
#include "sequence/sequence.h"
#include "util/util.h"

using namespace qor;

static const char kVersion[] = "QOR: qoralign v3.5";

// ---- Messages ---------------------------------------------------------------------------------

static void print_help() {
  printf("Usage: qoralign [options] MODELFILE SEQFILE\n");
  printf("Aligns every sequence of SEQFILE to the profile of MODELFILE and writes the alignment, by\n");
  printf("default as Stockholm 1.0 with posterior probabilities, to standard output.\n");
  printf("MODELFILE: a HMMER 3 profile or a model file of the toolkit (text or binary), possibly\n");
  printf("compressed. SEQFILE: a sequence database in any format the toolkit reads, possibly\n");
  printf("compressed; '-' reads standard input.\n");
  printf("\nOptions (default in brackets):\n");
  printf("  -o FILE              write the alignment to FILE      [standard output]\n");
  printf("  --outformat FORMAT   stockholm, a2m or afa             [stockholm]\n");
  printf("  --mode MODE          domain, local, semi-local or global\n");
  printf("                       (fitseq's SW 3, 2, 1, 0)          [domain]\n");
  printf("  --decoding DECODING  posterior, posterior-emissions or viterbi\n");
  printf("                       (fitseq's adpstyle 4, 5, 1)       [posterior]\n");
  printf("  --name NAME          the profile named NAME of MODELFILE\n");
  printf("                       [the only one; a file of several needs --name]\n");
  printf("  --no-pp              no posterior lines in Stockholm   [#=GR PP and #=GC PP_cons written]\n");
  printf("  --cpu N              threads, as QOR_THREADS (0: one)  [QOR_THREADS, else every processor]\n");
  printf("  --option NAME=VALUE  sets the fitseq parameter NAME; repeatable  [none]\n");
  printf("  -h, --help           show this text and exit\n");
  printf("  --version            show the version and exit\n");
}

// "qoralign: error: MESSAGE" (a final newline of the message dropped), then exit status 1.
[[noreturn]] static void fail(const std::string &message) {
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  fflush(stdout);
  fprintf(stderr, "qoralign: error: %s\n", text.c_str());
  fflush(stderr);
  abandon_outputs();
  exit(1);
}

// The fatal errors of the library, reported in the program's own form.
static void hand_over_error(const char *message) {
  fail(message);
}

// A command-line error: the message, the usage line and where the options are listed.
[[noreturn]] static void usage_error(const std::string &message) {
  fprintf(stderr, "qoralign: error: %s\n", message.c_str());
  fprintf(stderr, "Usage: qoralign [options] MODELFILE SEQFILE\n");
  fprintf(stderr, "Run 'qoralign --help' for the options.\n");
  exit(1);
}

// ---- The command line -------------------------------------------------------------------------

enum class Format { STOCKHOLM, A2M, AFA };

struct Options {
  const char *model_file = nullptr;
  const char *seq_file = nullptr;
  const char *output = nullptr;  // null: standard output
  Format format = Format::STOCKHOLM;
  const char *mode = nullptr;      // null: the default, domain
  const char *decoding = nullptr;  // null: the default, posterior
  const char *name = nullptr;
  bool pp = true;
  const char *cpu = nullptr;
  std::vector<std::string> parameters;  // --option values, NAME=VALUE, in order
};

// A word of the table (name and number), or -1.
struct Choice {
  const char *word;
  int value;
};
static int choose(const char *word, const Choice *choices, int count) {
  for (int i = 0; i < count; i++)
    if (strcmp(word, choices[i].word) == 0) return choices[i].value;
  return -1;
}

static const Choice kModes[] = {{"global", 0}, {"semi-local", 1}, {"local", 2}, {"domain", 3}};
static const Choice kDecodings[] = {
    {"viterbi", DP_STYLE_VITERBI}, {"posterior", DP_STYLE_DECODE}, {"posterior-emissions", DP_STYLE_DECODE_STATES}};
static const Choice kFormats[] = {{"stockholm", static_cast<int>(Format::STOCKHOLM)},
                                  {"a2m", static_cast<int>(Format::A2M)},
                                  {"afa", static_cast<int>(Format::AFA)}};

static Options parse_command_line(int argc, char **argv) {
  Options o;
  std::vector<const char *> files;
  bool options_end = false;
  for (int i = 1; i < argc; i++) {
    std::string word = argv[i];
    if (options_end || word.empty() || word[0] != '-' || word == "-") {
      files.push_back(argv[i]);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    if (word == "-h" || word == "--help") {
      print_help();
      exit(0);
    }
    if (word == "--version") {
      printf("%s\n", kVersion);
      exit(0);
    }
    if (word == "--no-pp") {
      o.pp = false;
      continue;
    }
    // Options with a value: "--opt VALUE" or "--opt=VALUE" ("-o FILE" only).
    std::string key = word, value;
    bool inline_value = false;
    size_t eq = word.find('=');
    if (word.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      key = word.substr(0, eq);
      value = word.substr(eq + 1);
      inline_value = true;
    }
    static const char *const kValued[] = {"-o",     "--outformat", "--mode",  "--decoding",
                                          "--name", "--cpu",       "--option"};
    bool known = false;
    for (const char *k : kValued) known = known || key == k;
    if (!known) usage_error("no such option: " + word);
    if (!inline_value) {
      if (i + 1 >= argc) usage_error("option " + key + " needs a value");
      value = argv[++i];
    }
    if (key == "-o") {
      if (value.empty()) usage_error("option -o needs a file name");
      o.output = argv[i];
    } else if (key == "--outformat") {
      int f = choose(value.c_str(), kFormats, 3);
      if (f < 0) usage_error("unknown output format '" + value + "' (stockholm, a2m or afa)");
      o.format = static_cast<Format>(f);
    } else if (key == "--mode") {
      if (choose(value.c_str(), kModes, 4) < 0)
        usage_error("unknown mode '" + value + "' (domain, local, semi-local or global)");
      o.mode = inline_value ? strchr(argv[i], '=') + 1 : argv[i];
    } else if (key == "--decoding") {
      if (choose(value.c_str(), kDecodings, 3) < 0)
        usage_error("unknown decoding '" + value + "' (posterior, posterior-emissions or viterbi)");
      o.decoding = inline_value ? strchr(argv[i], '=') + 1 : argv[i];
    } else if (key == "--name") {
      if (value.empty()) usage_error("option --name needs a profile name");
      o.name = inline_value ? strchr(argv[i], '=') + 1 : argv[i];
    } else if (key == "--cpu") {
      char *end = nullptr;
      long n = value.empty() || value[0] < '0' || value[0] > '9' ? -1 : strtol(value.c_str(), &end, 10);
      if (n < 0 || *end != '\0')
        usage_error("option --cpu needs a whole number of threads, not '" + value + "'");
      o.cpu = inline_value ? strchr(argv[i], '=') + 1 : argv[i];
    } else {  // --option
      size_t at = value.find('=');
      if (at == std::string::npos || at == 0)
        usage_error("option --option needs NAME=VALUE, not '" + value + "'");
      o.parameters.push_back(value);
    }
  }
  if (files.size() < 2)
    usage_error(files.empty() ? "MODELFILE and SEQFILE are missing" : "SEQFILE is missing");
  if (files.size() > 2)
    usage_error(std::string("one MODELFILE and one SEQFILE expected; also given: ") + files[2]);
  if (strcmp(files[0], "-") == 0 && strcmp(files[1], "-") == 0)
    usage_error("MODELFILE and SEQFILE cannot both be standard input");
  o.model_file = strcmp(files[0], "-") == 0 ? "/dev/stdin" : files[0];
  o.seq_file = strcmp(files[1], "-") == 0 ? "/dev/stdin" : files[1];
  return o;
}

// ---- Parameters -------------------------------------------------------------------------------

// The row of the parameter table that name sets (as a parameter file would match it), or null.
static OptionEntry *parameter_row(const std::string &name) {
  for (OptionEntry *row = read_vars; row->type != VAR_END; row++)
    if (row->type != VAR_MODEL && capscomp(name.c_str(), row->name) == 0) return row;
  return nullptr;
}

// Applies "name value" as a command-line entry in the given mode.
static void apply_parameter(const std::string &name, const std::string &value, int mode, int index) {
  std::string line = name + " " + value + "\n";
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  int number = index;
  process_init_entry(nullptr, text.data(), mode, "--option", &number, WANT_MODEL);
}

// The --option values, in order. Refused: a name the table does not have, a model block, an empty
// value, the trimming parameters (qoralign writes no trimmed files, so they would do nothing); the model and the databases come from MODELFILE and SEQFILE.
static void apply_option_parameters(const Options &o) {
  for (size_t i = 0; i < o.parameters.size(); i++) {
    const std::string &entry = o.parameters[i];
    size_t at = entry.find('=');
    std::string name = entry.substr(0, at), value = entry.substr(at + 1);
    for (const char *model_row : {"MODEL", "REGULARIZER", "FREQUENCIES", "NULLMODEL"})
      if (name.compare(0, strlen(model_row), model_row) == 0)
        fail("--option " + entry + ": model blocks are read from parameter files (--option insert=FILE)");
    const OptionEntry *row = parameter_row(name);
    if (row == nullptr) fail("--option " + entry + ": no parameter is named " + name);
    if (row->var == &Score.query)
      fail("--option " + entry + ": qoralign aligns to the profile of MODELFILE; a query-sequence model " +
           "has no posteriors (fitseq -query aligns to one)");
    if (row->var == &pptrim || row->var == &ppscale)
      fail("--option " + entry + ": qoralign writes no trimmed alignment; its PP lines carry the posteriors " +
           "(fitseq -pptrim writes the trimmed files)");
    if (value.empty()) fail("--option " + entry + ": the value is missing");
    char *end = nullptr;
    errno = 0;
    if (row->type == VAR_INT) {
      long n = strtol(value.c_str(), &end, 10);
      if (*end != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX)
        fail("--option " + entry + ": " + row->name + " takes a whole number");
    } else if (row->type == VAR_DOUBLE) {
      strtod(value.c_str(), &end);
      if (*end != '\0' || errno != 0) fail("--option " + entry + ": " + row->name + " takes a number");
    }
    apply_parameter(name, value, MODE_WARN, static_cast<int>(i));
  }
}

// A setting of qoralign's own (--mode, --decoding) into its parameter. Given on the command line
// it must not contradict a --option of the same parameter; left at its default it gives way to one.
static void apply_setting(const char *given, const char *fallback, const Choice *choices, int count,
                          const char *option, const char *parameter, void *variable) {
  bool set = false;  // through any of the parameter's names (SW and SW_score share one variable)
  for (const OptionEntry *row = read_vars; row->type != VAR_END; row++)
    set = set || (row->var == variable && row->changed != 0);
  if (set) {
    if (given != nullptr)
      fail(std::string(option) + " " + given + " and --option " + parameter + "=... both set " + parameter);
    return;
  }
  const char *word = given != nullptr ? given : fallback;
  apply_parameter(parameter, std::to_string(choose(word, choices, count)), MODE_SILENT, 0);
}

// The alphabet background files named by alphbackfile, each read after the model chose the alphabet.
static void read_alphabet_backfiles() {
  for (int k = 0; k < alphbackfilecount; k++) {
    FILE *f = open_read(alphbackfile[k], OPEN_REQUIRED);
    process_alphabet_backfile(f, alphbackfile[k]);
    close_read(f);
  }
}

// ---- The model --------------------------------------------------------------------------------

static std::string joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// The profile of the file (the one named, else the only one) into base_model; returns its name.
static std::string read_model(const Options &o) {
  FILE *probe = open_read_env(o.model_file, "PRIOR_PATH", default_data_dir(), nullptr, nullptr, OPEN_QUIET);
  if (probe == nullptr) fail(std::string("cannot open ") + o.model_file + ": " + strerror(errno));
  close_read(probe);
  if (o.name == nullptr) {
    std::vector<std::string> first = model_names(o.model_file, 2);
    if (first.empty()) fail(std::string("no model in ") + o.model_file);
    if (first.size() > 1) {
      std::vector<std::string> all = model_names(o.model_file, 0);
      fail(std::string(o.model_file) + " holds " + std::to_string(all.size()) +
           " models; choose one with --name: " + joined(all));
    }
  }
  std::vector<char> kind(MODEL_LINE_BUFFER), text(MODEL_LINE_BUFFER);
  if (read_named_rmodel(o.model_file, o.name, 0, &base_model, kind.data(), text.data()) != 1)
    fail(std::string("no model named ") + o.name + " in " + o.model_file + " (it holds " +
         joined(model_names(o.model_file, 0)) + ")");
  return std::string(text.data(), strcspn(text.data(), " \t,"));
}

// ---- The run ----------------------------------------------------------------------------------

int main(int argc, char **argv) {
  // 1. The command line; from here on the library's fatal errors are the program's.
  Options o = parse_command_line(argc, argv);
  error_handover = hand_over_error;
  if (o.cpu != nullptr) setenv("QOR_THREADS", strcmp(o.cpu, "0") == 0 ? "1" : o.cpu, 1);

  // 2. The parameters: defaults; SEQFILE as the first database; the --option values; the local
  //    mode and the decoding; the default-parameter file; quiet unless verbose is asked for.
  initialize_variables();
  init_alphabets();
  verbout = nullptr;
  for (OptionEntry *row = read_vars; row->type != VAR_END; row++)
    if (row->var == &dblist) {
      add_to_string_list(row, o.seq_file);
      row->changed = 1;
      break;
    }
  apply_option_parameters(o);
  apply_setting(o.mode, "domain", kModes, 4, "--mode", "SW", &SW_score);
  apply_setting(o.decoding, "posterior", kDecodings, 3, "--decoding", "adpstyle", &Score.adpstyle);
  read_default_inits(0, nullptr, WANT_MODEL);

  // 3. The output, created (under a temporary name) before the long work.
  FILE *out = o.output != nullptr ? create_output(o.output) : stdout;
  if (out == nullptr) fail(std::string("cannot create ") + o.output + ": " + strerror(errno));

  // 4. The model, then what depends on its alphabet.
  std::string model_name = read_model(o);
  check_parameter_values();
  read_alphabet_backfiles();

  // 5. The fit: models of all tracks (no preparation notes), constraints, the sequences (no
  //    database report), the alignment, and the path posteriors when PP lines are written.
  //    The preparation notes are for the progress stream (verbose), and never go to standard output.
  const bool pp = o.format == Format::STOCKHOLM && o.pp;
  FILE *notes = verbout != nullptr ? verbout : fopen("/dev/null", "w");
  FitRun *run = fit_sequences(o.model_file, notes != nullptr ? notes : stderr, verbout, pp ? 1 : 0);
  if (notes != nullptr && notes != verbout) fclose(notes);

  // 6. The alignment.
  switch (o.format) {
    case Format::STOCKHOLM:
      print_stockholm_alignment(out, run->sequences, 0, model_name.c_str(), pp ? 1 : 0, 0);
      break;
    case Format::A2M:
      print_seqalignment(out, run->sequences, a2mdots, 0);
      break;
    case Format::AFA:
      print_aligned_fasta(out, run->sequences, 0);
      break;
  }
  close_output(out);

  // 7. With constraints_out set (through --option), the alignments of the constrained sequences
  //    saved as a constraint file, as fitseq saves them.
  fit_save_constraints(run);

  // 8. The memory released where a leak checker watches; then the output in place.
  fit_release_at_exit(run);
  commit_outputs();
  return 0;
}
