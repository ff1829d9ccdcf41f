// The program frame: the special first arguments, the run name, the command line, the one
// default-parameter file, the models named by parameters, the derived settings and the checks of
// the required models.
//
// Sections: the default-parameter file; models named by parameters; the base regularizer; the frame.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alphabet/alphabet.h"
#include "init/init.h"
#include "models/models.h"
#include "util/util.h"

namespace qor {

// ---- The default-parameter file ---------------------------------------------------------------

// Writes the defaults note (when a buffer is given) or else the progress line.
static void note_defaults_file(char *defaults_note, const std::string &note, const std::string &progress) {
  // A caller that passes a buffer gets the note copied into it; otherwise the progress line goes
  // to verbout, and only while verbose output is on. The note must fit with its NUL, so a note of
  // DEFAULTS_NOTE_BUFFER characters or more is fatal rather than cut short.
  if (defaults_note != nullptr) {
    if (note.size() >= static_cast<size_t>(DEFAULTS_NOTE_BUFFER))
      error("The name of the default-parameter file is too long for the defaults note (%zu characters)",
            note.size());
    memcpy(defaults_note, note.c_str(), note.size() + 1);
  } else if (verbout != nullptr) {
    fputs(progress.c_str(), verbout);
  }
}

// Two passes of snprintf: the first only measures, the second writes into a string with one extra
// byte for the NUL, which the resize then drops. For "%s" and "ab", n is 2, the string briefly
// holds 3 bytes and ends with 2. The "%%" in the callers' formats come out as single '%' signs.
static std::string format_text(const char *format, const char *value) {
  int n = snprintf(nullptr, 0, format, value);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  snprintf(&text[0], text.size(), format, value);
  text.resize(static_cast<size_t>(n));
  return text;
}

// Only tests whether the file can be opened for reading, so the search below can move on; the file
// is closed at once and read_init opens it again.
static bool plain_file_opens(const char *name) {
  FILE *f = fopen(name, "r");
  if (f == nullptr) return false;
  fclose(f);
  return true;
}

// The current directory as text; "." when it cannot be determined.
static std::string current_directory() {
  // With a null buffer getcwd allocates the text itself, so it is copied into the string and freed
  // here.
  char *dir = getcwd(nullptr, 0);
  if (dir == nullptr) return ".";
  std::string text = dir;
  free(dir);
  return text;
}

// Reads the first default-parameter file that applies, in MODE_KEEP.
static void read_defaults_file(char *defaults_note, int model_kinds) {
  // The search stops at the first source that applies, so at most one defaults file is read. QORRC
  // wins whenever it is set; when it is empty, read_init returns at once and no other file is
  // tried. All reads use MODE_KEEP, so values set earlier on the command line are kept.
  if (const char *qorrc = getenv("QORRC")) {
    note_defaults_file(defaults_note,
                       format_text("%%\n%%  Additional default parameters from QORRC =\n%%\t%s\n%%\n", qorrc),
                       format_text("Reading default parameters from QORRC=%s\n", qorrc));
    read_init(qorrc, MODE_KEEP, model_kinds);
    return;
  }
  if (plain_file_opens(".qorrc")) {
    std::string dir = current_directory();
    note_defaults_file(
        defaults_note,
        format_text("%%\n%%  Additional default parameters from\n%%\t%s/.qorrc\n%%\n", dir.c_str()),
        format_text("Reading default parameters from %s/.qorrc\n", dir.c_str()));
    read_init(".qorrc", MODE_KEEP, model_kinds);
    return;
  }
  if (const char *home = getenv("HOME")) {
    std::string path = std::string(home) + "/.qorrc";
    if (plain_file_opens(path.c_str())) {
      note_defaults_file(
          defaults_note,
          format_text("%%\n%%  Additional default parameters from\n%%\t%s\n%%\n", path.c_str()),
          format_text("Reading default parameters from %s\n", path.c_str()));
      read_init(path.c_str(), MODE_KEEP, model_kinds);
    }
  }
}

// ---- Models named by parameters ---------------------------------------------------------------

// The first models of the files named by model_file, regularizer_file and nullmodel_file become
// MODEL, REGULARIZER and NULLMODEL, replacing bundles from model blocks; a missing file is fatal.
static void load_models_named_by_parameters(int model_kinds) {
  // Each bit of model_kinds picks one file, and WANT_ANY_MODEL loads model_file as WANT_MODEL
  // does; fatal makes a missing file end the run.
  const int fatal = 1;
  if (model_kinds & (WANT_MODEL | WANT_ANY_MODEL))
    read_first_rmodel(model_filename, "initial model", 0, &base_model, fatal);
  if (model_kinds & WANT_REGULARIZER)
    read_first_rmodel(regularizer_filename, "regularizer", 0, &base_regularizer, fatal);
  if (model_kinds & WANT_NULLMODEL)
    read_first_rmodel(nullmodel_filename, "null model", 0, &users_null, fatal);
}

// ---- The base regularizer ---------------------------------------------------------------------

RModel *make_base_regularizer(int track) {
  // The allocations and loops below work on the global alphabet, so it is switched to the track's
  // alphabet and switched back before returning.
  check_alphabet(nullptr);
  if (track < 0 || track >= MAX_TRACKS || alphabets[track] == nullptr)
    error("make_base_regularizer: track %d has no alphabet", track);
  Alphabet *previous = alphabet;
  alphabet = alphabets[track];
  RModel *bundle = alloc_rmodel(nullptr);
  bundle->length = -1;  // no numbered nodes
  bundle->neg_count = 0;
  alloc_rmodel(bundle);
  Node *node = alloc_node();
  // transition_regularizer holds nine values in three groups of three: 0 to 2 for delete jumps, 3
  // to 5 for match jumps, 6 to 8 for insert jumps; index 4, for example, becomes mjump[1].
  for (int k = 0; k < 3; k++) {
    node->djump[k] = alphabet->transition_regularizer[k];
    node->mjump[k] = alphabet->transition_regularizer[3 + k];
    node->ijump[k] = alphabet->transition_regularizer[6 + k];
  }
  // Only the flength letters of the track's alphabet are copied into match and insert.
  for (int i = 0; i < alphabet->flength; i++) {
    node->match[i] = alphabet->match_regularizer[i];
    node->insert[i] = alphabet->insert_regularizer[i];
  }
  bundle->generic = node;
  bundle->begin = nullptr;  // both shortcuts are empty: the bundle has no numbered nodes
  bundle->end = bundle->end_slots[0];
  alphabet = previous;
  return bundle;
}

// What the default-parameter file's reading leads to: the models named by parameters, the base
// regularizer, the cut-offs and the seeds.
static void settle_models_and_seeds(int build_regularizer, int model_kinds);

void read_default_inits(int build_regularizer, char *defaults_note, int model_kinds) {
  // Cleared first so the note stays empty when no defaults file applies.
  if (defaults_note != nullptr) defaults_note[0] = '\0';
  read_defaults_file(defaults_note, model_kinds);
  settle_models_and_seeds(build_regularizer, model_kinds);
}

static void settle_models_and_seeds(int build_regularizer, int model_kinds) {
  load_models_named_by_parameters(model_kinds);
  // Built from track 0's alphabet only when asked for and when no regularizer came from a model
  // block or regularizer_file.
  if (build_regularizer && base_regularizer == nullptr) base_regularizer = make_base_regularizer(0);
  // 0.5 is the value that leaves the cut-offs alone; any other value, say 0.3, sets both cutmatch
  // and cutinsert to 0.3. The test is an exact comparison.
  if (mainline_cutoff != 0.5) {
    cutmatch = mainline_cutoff;
    cutinsert = mainline_cutoff;
  }
  // A seed of -1 means the process id; srandom is seeded every time, and the seed row is marked
  // with 2 whether or not the seed was derived, while trainseed's row is marked only when its
  // value comes from the process id.
  if (seed == -1) seed = static_cast<int32_t>(getpid());
  srandom(static_cast<unsigned>(seed));
  for (OptionEntry *row = read_vars; row->type != VAR_END; row++)
    if (row->var == &seed) {
      row->changed = 2;
      break;
    }
  if (trainseed == -1) {
    trainseed = static_cast<int32_t>(getpid());
    for (OptionEntry *row = read_vars; row->type != VAR_END; row++)
      if (row->var == &trainseed) {
        row->changed = 2;
        break;
      }
  }
}

// ---- The frame --------------------------------------------------------------------------------

static void usage_or_documentation(void (*usage)()) {
  if (usage != nullptr)
    usage();
  else
    fprintf(stderr, "Please see the QOR documentation for help.\n");
}

// The prior library follows the alphabet when the user named none.
static void choose_prior_library() {
  // Acts only when the alphabet is known and prior_filename is both unchanged and empty: id 3
  // takes protein_prior, ids 1 and 2 take nucleotide_prior, and other ids keep the empty name.
  if (alphabet == nullptr || var_changed(&prior_filename) != 0) return;
  if (prior_filename != nullptr && prior_filename[0] != '\0') return;
  char **source = nullptr;
  if (alphabet->internal_id == 3 && protein_prior != nullptr)
    source = &protein_prior;
  else if ((alphabet->internal_id == 1 || alphabet->internal_id == 2) && nucleotide_prior != nullptr)
    source = &nucleotide_prior;
  if (source == nullptr) return;
  free(prior_filename);
  size_t n = strlen(*source);
  prior_filename = static_cast<char *>(mem_alloc(static_cast<int>(n + 1)));
  memcpy(prior_filename, *source, n + 1);
  // The copy counts as set only when the library it came from was set.
  if (var_changed(source) != 0) mark_var_changed(&prior_filename);
}

static void read_alphabet_backfiles() {
  // Each background file is required and is processed in list order before being closed.
  for (int k = 0; k < alphbackfilecount; k++) {
    FILE *f = open_read(alphbackfile[k], OPEN_REQUIRED);
    process_alphabet_backfile(f, alphbackfile[k]);
    close_read(f);
  }
}

// The checks of the required models; false (after the lines of the first failing one) when a
// required model is missing.
static bool required_models_present(int required) {
  // The checks run in a fixed order and only the first failing one prints its lines.
  // WANT_ANY_MODEL is met by any of the four sources: a model, a query, track model files or a
  // model library.
  if ((required & WANT_ANY_MODEL) && !(base_model != nullptr || Score.query != nullptr ||
                                       trackmodfilenames != nullptr || modlibfilename != nullptr)) {
    fprintf(stderr, "This program requires a QOR model specified as either\n");
    fprintf(stderr, "-i file, which contains a %s, or\n", "MODEL");
    fprintf(stderr, "-model_file file, where file contains any model structure, or\n");
    fprintf(stderr, "-trackmod file1,file2,..., for a multitrack model, or\n");
    fprintf(stderr, "-query sequencefile   for a Smith and Waterman query model.\n");
    return false;
  }
  if ((required & WANT_MODEL) && base_model == nullptr) {
    fprintf(stderr, "This program requires a QOR model specified as either\n");
    fprintf(stderr, "-i file, while file contains a %s, or\n", "MODEL");
    fprintf(stderr, "-model_file file, where file contains any model structure, or\n");
    return false;
  }
  if ((required & WANT_REGULARIZER) && base_regularizer == nullptr) {
    fprintf(stderr, "This program requires a QOR regularizer specified as either\n");
    fprintf(stderr, "-i file, while file contains a %s, or\n", "REGULARIZER");
    fprintf(stderr, "-regularizer_file file, where file contains any model structure.\n");
    return false;
  }
  if ((required & WANT_NULLMODEL) && users_null == nullptr) {
    fprintf(stderr, "This program requires a QOR complex null model specified as either\n");
    fprintf(stderr, "-i file, while file contains a %s, or\n", "NULLMODEL");
    fprintf(stderr, "-nullmodel_file file, where file contains any model structure.\n");
    return false;
  }
  // Any bit outside 0x5F is refused; required = 0x20, for example, fails here even when every
  // model is present, because this check comes after the others.
  if (required & ~(1 | 2 | 4 | 8 | 0x10 | 0x40)) {
    fprintf(stderr, "init: basic_command_line called with illegal required model.\n");
    return false;
  }
  return true;
}

// ---- Values outside their domain --------------------------------------------------------------

static void require_probability(const char *name, double value) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(value >= 0.0 && value <= 1.0)) error("%s must be a probability between 0 and 1, not %g", name, value);
}

static void require_finite(const char *name, double value) {
  if (!std::isfinite(value)) error("%s must be a finite number, not %g", name, value);
}

static void require_not_negative(const char *name, int32_t value) {
  if (value < 0) error("%s must not be negative, not %d", name, value);
}

// Each check ends the run through error at the first bad value. pptrim may be 0, but ppscale must
// be above 0.
void check_parameter_values() {
  require_probability("jump_in_prob", jump_in_prob);
  require_probability("jump_out_prob", jump_out_prob);
  require_not_negative("maxmem", maxmem);
  require_not_negative("maxposdecodemem", maxposdecodemem);
  require_finite("pptrim", pptrim);
  if (pptrim < 0.0) error("pptrim must not be negative, not %g", pptrim);
  require_finite("ppscale", ppscale);
  if (ppscale <= 0.0) error("ppscale must be greater than 0, not %g", ppscale);
  require_finite("fimtrans", fimtrans);
  require_finite("fimstrength", fimstrength);
  require_not_negative("max_seq_length", max_seq_length);
}

// ---- The frame --------------------------------------------------------------------------------

// The frame's steps after the default-parameter file and the models named by parameters: the checks
// of the values, the prior library, the background files, the required models (false, after their
// lines, when one is missing) and the codon reset.
static bool settle_parameters(int required);

char *basic_command_line(char **argv, int argc, char *run_name, char *defaults_note, int model_kinds,
                         int required, const char *banner, void (*usage)()) {
  // The guard makes a second call fatal. verbout is reset to stderr first, so a verbose entry on
  // the command line can still turn progress output off.
  static bool called = false;
  verbout = stderr;
  if (called) error("basic_command_line called twice!");
  called = true;

  // Variables and alphabets are set up before any special argument or entry is looked at.
  initialize_variables();
  init_alphabets();

  const char *program = argc >= 1 && argv[0] != nullptr ? argv[0] : "";
  if (argc <= 1) {
    fprintf(stderr, "%s\nUsage: %s run_name [-option value]*\n", banner, program);
    usage_or_documentation(usage);
    exit(1);
  }
  // Only "-v" or "--version" as the sole argument prints the banner to stdout and exits with 0.
  if (argc == 2 && (strcmp(argv[1], "-v") == 0 || strcmp(argv[1], "--version") == 0)) {
    printf("%s\n", banner);
    exit(0);
  }
  answer_help(argc, argv, banner, usage, nullptr);  // a program without its own reference
  if (argc == 2 && strcmp(argv[1], "-h") == 0) {
    printf("%s\n", banner);
    fflush(stdout);
    usage_or_documentation(usage);
  }
  // The key matches without regard to case, but the value must be exactly "2"; the dump happens
  // before the command line or any defaults file is applied.
  if (argc == 3 && capscomp(argv[1], "-dump_parameters") == 0 && strcmp(argv[2], "2") == 0) {
    dump_params(banner, nullptr);
    exit(0);
  }

  // The run name must fit with its NUL: with a buffer of 100, at most 99 characters are accepted.
  size_t name_len = strlen(argv[1]);
  if (name_len >= static_cast<size_t>(RUN_NAME_BUFFER))
    error("The run name is %zu characters long; at most %d are allowed", name_len, RUN_NAME_BUFFER - 1);
  memcpy(run_name, argv[1], name_len + 1);

  // The words after the run name are read as option and value pairs; a missing hyphen or a missing
  // last value ends the run with the usage line.
  if (!process_args(argc - 2, argv + 2, model_kinds)) {
    fprintf(stderr, "Usage: %s run_name [-option value]*\n", program);
    if (usage != nullptr) usage();
    exit(1);
  }
  // Printed only when the command line has left verbose output on.
  if (verbout != nullptr) fprintf(verbout, "%s\n", banner);

  // The defaults file comes after the command line and is read in MODE_KEEP, so command-line
  // values win. The WANT_REGULARIZER bit doubles as the request to build the base regularizer.
  read_default_inits(required & WANT_REGULARIZER, defaults_note, model_kinds);
  if (!settle_parameters(required)) {
    if (usage != nullptr) usage();
    exit(1);
  }
  return run_name;
}

// Repeats the frame's later steps without the command line or a defaults file, and returns 1 when
// the required models are present, 0 otherwise.
int complete_parameters(int model_kinds, int required) {
  settle_models_and_seeds(required & WANT_REGULARIZER, model_kinds);
  return settle_parameters(required) ? 1 : 0;
}

static bool settle_parameters(int required) {
  check_parameter_values();
  choose_prior_library();
  read_alphabet_backfiles();
  // The result is kept instead of returned at once, so the codon reset below still runs when a
  // model is missing.
  bool models_present = required_models_present(required);

  // For the codon alphabet initNmodels becomes 1 and seq_models 0, and both are marked as set.
  if (alphabet != nullptr && alphabet->internal_id == CODON_ID) {
    fprintf(stderr, "Resetting parameters for experimental codon alphabet\n");
    fprintf(stderr, "Nmodels 1, seq_models = 0\n");
    fprintf(stderr, "Settings for evalues & null scores not yet studied.\n");
    fprintf(stderr, "Character regularizer for codons always\n");
    fprintf(stderr, "taken from the alphabet node.  Use -alphbackfile to set.\n");
    initNmodels = 1;
    seq_models = 0.0;
    mark_var_changed(&initNmodels);
    mark_var_changed(&seq_models);
  }
  return models_present;
}

}  // namespace qor
