// The answer to "--help": the usage text a run without arguments writes, then a short reference of
// the options the program uses, the environment variables it reads and where its manual is, all on
// standard output.
//
// Sections: the usage text on standard output | the reference | the answer
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "init/init.h"
#include "util/util.h"

namespace qor {

// ---- The usage text on standard output --------------------------------------------------------

// The usage text (which the usage function writes to the standard error stream) on standard output;
// without a usage function, the documentation line.
static void usage_to_stdout(void (*usage)()) {
  fflush(stdout);
  fflush(stderr);
  int saved = dup(2);
  if (saved < 0 || dup2(1, 2) < 0) error("cannot write the usage text to standard output: %s", strerror(errno));
  if (usage != nullptr)
    usage();
  else
    fprintf(stderr, "Please see the QOR documentation for help.\n");
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
}

// ---- The reference ----------------------------------------------------------------------------

// Rows of two columns: the name, then its meaning, whose further lines ('\n') are indented to
// the second column; a name too wide for its column (two blanks after it) puts the meaning on the
// next line.
static void print_rows(const HelpOption *rows, int column) {
  for (const HelpOption *row = rows; row->option != nullptr; row++) {
    const int written = printf("  %s", row->option);
    if (written + 2 > column)
      printf("\n%*s", column, "");
    else
      printf("%*s", column - written, "");
    for (const char *c = row->meaning; *c != '\0'; c++) {
      putchar(*c);
      if (*c == '\n') printf("%*s", column, "");
    }
    putchar('\n');
  }
}

void print_help_environment(const char *program, int variables) {
  char models[1200], matrices[1200];
  snprintf(models, sizeof models, "directory searched for model files not found as given\n[%s]",
           default_data_dir());
  snprintf(matrices, sizeof matrices, "directory whose matrix/aa and matrix/nt hold the\nsubstitution matrices [%s]",
           default_data_dir());
  const HelpOption all[] = {
      {"QOR_THREADS", "threads of the alignment: a whole number from 1 up\n"
                      "[every processor the run may use]; the output does\n"
                      "not depend on it"},
      {"QOR_SIMD", "the DP kernels: scalar, avx2 or avx512, never beyond\n"
                   "what the processor supports [the best it supports];\n"
                   "the output does not depend on it"},
      {"QORRC", "a default-parameter file, read after the command line;\n"
                "it only sets what is still unset [./.qorrc, else\n"
                "$HOME/.qorrc]"},
      {"PRIOR_PATH", models},
      {"BLASTMAT", matrices},
  };
  HelpOption chosen[6];
  int n = 0;
  for (int i = 0; i < 5; i++)
    if (variables & (1 << i)) chosen[n++] = all[i];
  chosen[n] = HelpOption{nullptr, nullptr};
  if (n > 0) {
    printf("\nEnvironment:\n");
    print_rows(chosen, 15);
  }
  printf("\nManual: man %s; the documentation (%s.md, ...) is in\n  %s\n", program, program, default_doc_dir());
}

// ---- The answer -------------------------------------------------------------------------------

void print_help(const char *banner, const char *usage_line, void (*usage)(), const ProgramHelp *help) {
  printf("%s\n%s", banner, usage_line);
  usage_to_stdout(usage);
  if (help == nullptr) return;
  printf("\nOptions %s uses (names ignore case, '-' and '_'; defaults in brackets):\n", help->program);
  print_rows(help->options, help->column);
  print_help_environment(help->program, help->environment);
}

void answer_help(int argc, char **argv, const char *banner, void (*usage)(), const ProgramHelp *help) {
  if (argc != 2 || strcmp(argv[1], "--help") != 0) return;
  std::string line = std::string("Usage: ") + argv[0] + " run_name [-option value]*\n";
  print_help(banner, line.c_str(), usage, help);
  if (fflush(stdout) != 0 || ferror(stdout)) error("could not write the help text: %s", strerror(errno));
  exit(0);
}

}  // namespace qor
