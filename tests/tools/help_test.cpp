// "--help" answers: the usage text a run without arguments writes, then the options the program
// uses with what their values mean, the environment variables it reads and where its manual is; on
// standard output, status 0, no file written. Every option the help texts and the manual pages name
// is one the programs accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/harness.h"
#include "util/util.h"

namespace {

using qortest::Workdir;

// A parameter name as the frame compares it: case, '-' and '_' ignored.
std::string folded(const std::string &name) {
  std::string out;
  for (char c : name)
    if (c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The names of the parameter table (from the listing of every default, whose model rows and count
// rows are absent), folded; the model key MODEL and the special words of the frame besides.
std::set<std::string> parameter_names() {
  std::set<std::string> names{"model", "v"};
  for (std::string line : qortest::lines_of(qortest::slurp(std::string(QOR_TEST_DATA) + "/default_params_listing.txt"))) {
    line.erase(0, line.find_first_not_of("% "));
    names.insert(folded(line.substr(0, line.find(' '))));
  }
  return names;
}

// The option words of a text: '-' then a name, after a blank, '(' or the line start, and not a
// mathematical expression such as -ln(P).
std::vector<std::string> option_words(const std::string &text) {
  std::vector<std::string> words;
  const std::regex word("(?:^|[\\s(\\[])-([A-Za-z][A-Za-z0-9_]*)(?![A-Za-z0-9_(])");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back((*it)[1].str());
  return words;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The whole answer of the smallest program, byte for byte.
TEST(Help, AnswersWithUsageOptionsEnvironmentAndManual) {
  Workdir dir;
  auto r = dir.run("hssptpl", {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string expected =
      "QOR: {BIN}/hssptpl v3.5 (July 15, 2005) compiled 07/19/05_11:12:40\n"
      "Usage: {BIN}/hssptpl run_name [-option value]*\n"
      "-alignfile filename: Aligned sequences to read.\n"
      "Other options are available -- see documentation.\n"
      "\n"
      "\n"
      "Options hssptpl uses (names ignore case, '-' and '_'; defaults in brackets):\n"
      "  -alignfile FILE   the HSSP file (required; may be compressed)\n"
      "  -i FILE           a parameter file of 'name value' lines\n"
      "\n"
      "Environment:\n"
      "  QORRC        a default-parameter file, read after the command line;\n"
      "               it only sets what is still unset [./.qorrc, else\n"
      "               $HOME/.qorrc]\n"
      "\n"
      "Manual: man hssptpl; the documentation (hssptpl.md, ...) is in\n"
      "  {DOC}\n";
  EXPECT_EQ(r.out, replaced(replaced(expected, "{BIN}", QOR_BIN_DIR), "{DOC}", qor::configured_doc_dir()));
  EXPECT_TRUE(dir.files().empty());
}

struct HelpCase {
  const char *program;
  std::vector<std::string> args;
  const char *usage_end;                 // what the usage text ends with, before the reference
  std::vector<std::string> must_name;    // options and environment variables it must explain
};

TEST(Help, EachProgramExplainsTheOptionsAndVariablesItUses) {
  const HelpCase cases[] = {
      {"fitseq",
       {"--help"},
       "See documentation for additional options.\n",
       {"-model_file FILE", "-db FILE", "-id ID", "-SW N", "-adpstyle N", "-pptrim T", "-ppscale S", "-query FILE",
        "-constraints FILE", "-constraints_out FILE", "-a2mdots N", "-maxmem BYTES", "-maxposdecodemem BYTES",
        "-ln(P) threshold", "QOR_THREADS", "QOR_SIMD", "QORRC", "PRIOR_PATH", "BLASTMAT", "man fitseq"}},
      {"fnfpbal", {"--help"}, "3.  The MER\n", {"-distfile FILE", "-distfile2 FILE", "QORRC", "man fnfpbal"}},
      {"lensplit", {"--help"}, "    <runname>B.seq.\n", {"-max_seq_length N", "-db FILE", "QORRC", "man lensplit"}},
      {"a2mjoin",
       {"--help"},
       "See documentation for additional options.\n",
       {"-model_file FILE", "-db FILE", "-pptrim T", "-a2mdots N", "QORRC", "PRIOR_PATH", "man a2mjoin"}},
      {"convertmodel", {"--help"}, "  --version    show the version\n", {"PRIOR_PATH", "man convertmodel"}},
      {"convertmodel", {"-h"}, "  --version    show the version\n", {"PRIOR_PATH", "man convertmodel"}},
  };
  const std::set<std::string> names = parameter_names();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    Workdir dir;
    auto r = dir.run(c.program, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir.files().empty());
    const size_t reference = r.out.find(c.usage_end);
    ASSERT_NE(reference, std::string::npos) << r.out;
    const std::string rest = r.out.substr(reference + strlen(c.usage_end));
    for (const auto &name : c.must_name) EXPECT_NE(rest.find(name), std::string::npos) << name << "\n" << rest;
    EXPECT_NE(rest.find(qor::configured_doc_dir()), std::string::npos) << rest;
    // The reference fits a terminal of 80 columns (but for the directories of this build).
    for (const auto &line : qortest::lines_of(rest)) {
      if (line.find(QOR_BIN_DIR) == std::string::npos && line.find(qor::configured_doc_dir()) == std::string::npos) {
        EXPECT_LT(line.size(), 80u) << line;
      }
    }
    // Every option the reference names is one the program accepts.
    if (std::string(c.program) == "convertmodel") continue;
    for (const auto &word : option_words(rest.substr(0, rest.find("\nEnvironment:")))) {
      EXPECT_TRUE(names.count(folded(word))) << "-" << word << " is no parameter";
    }
  }
}

// The manual pages name options as the programs accept them: every option word of a page is a
// parameter of the toolkit (or, for convertmodel, one of its own options).
TEST(Help, ManualPagesNameOnlyOptionsTheProgramsAccept) {
  const std::set<std::string> names = parameter_names();
  const std::string man = std::string(QOR_TEST_DATA) + "/../../man/";
  for (const char *program : {"fitseq", "fnfpbal", "lensplit", "hssptpl", "a2mjoin", "convertmodel"}) {
    SCOPED_TRACE(program);
    // roff writes a hyphen as "\-"; "\-\-help" and "\-\-version" are the long options.
    std::string text = replaced(qortest::slurp(man + program + ".1"), "\\-\\-", "--");
    text = replaced(replaced(replaced(text, "\\-", "-"), "\\fB", " "), "\\fR", " ");
    text = replaced(replaced(text, "\\fI", " "), "\"", " ");
    const std::vector<std::string> words = option_words(text);
    EXPECT_FALSE(words.empty());
    for (const auto &word : words) {
      if (word == "option") continue;  // the placeholder of "[-option value]..."
      if (std::string(program) == "convertmodel")
        EXPECT_TRUE(word == "b" || word == "n" || word == "h") << "-" << word;
      else
        EXPECT_TRUE(names.count(folded(word))) << "-" << word << " is no parameter";
    }
  }
}

}  // namespace
