// Installation: `cmake --install` into a fresh prefix puts the programs, the substitution matrices, a
// manual page per program, the documentation and the example data in place, and the installed
// programs find their own matrices and models with no environment variable set.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <regex>
#include <set>

#include <string>
#include <vector>

#include "support/requirements.h"
#include "tools/harness.h"
#include "util/util.h"

namespace {

using qortest::Workdir;

const char *const kPrograms[] = {"fitseq",  "fnfpbal",      "lensplit", "hssptpl",
                                 "a2mjoin", "convertmodel", "qoralign"};

bool is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Installs the build tree the tests belong to under prefix; returns cmake's exit status.
int install_into(Workdir &dir, const std::string &prefix) {
  auto r = dir.run(QOR_CMAKE, {"--install", QOR_BIN_DIR, "--prefix", prefix});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return r.status;
}

// The unmoved build uses the directory configured from the install prefix.
TEST(Install, DefaultDataDirectoryIsTheConfiguredOne) {
  Workdir dir;
  dir.write("q.fa", ">q\nMKVLAAGIV\n");
  auto r = dir.run("fitseq", {"q", "-query", "q.fa", "-db", "q.fa"});
  std::string configured = std::string(qor::configured_data_dir()) + "/matrix/aa/blosum62";
  if (is_file(configured))
    QOR_SKIP_OR_FAIL_UNDER_CI(
        "an installation in the configured prefix hides the missing matrix: " << configured);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("or using $BLASTMAT " + configured + "\nError: Couldn't open file blosum62"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("% Cost matrix:  File Not Found (blosum62)\n"), std::string::npos) << r.out;
}

TEST(Install, InstalledProgramsFindTheirMatricesAndModels) {
  Workdir dir;
  const std::string prefix = dir.home() + "/prefix";
  ASSERT_EQ(install_into(dir, prefix), 0);
  for (const char *p : kPrograms) {
    EXPECT_EQ(access((prefix + "/bin/" + p).c_str(), X_OK), 0) << p;
    EXPECT_TRUE(is_file(prefix + "/share/man/man1/" + p + ".1")) << p;
    EXPECT_TRUE(is_file(prefix + "/share/doc/qor/" + p + ".md")) << p;
  }
  for (const char *f : {"lib/qor/matrix/aa/blosum62", "share/doc/qor/README.md", "share/doc/qor/models.md",
                        "share/doc/qor/examples/globins4.hmm", "share/doc/qor/examples/globins45.fa"})
    EXPECT_TRUE(is_file(prefix + "/" + f)) << f;

  // A query alignment: blosum62 from <prefix>/lib/qor/matrix/aa, no BLASTMAT set.
  dir.write("q.fa", ">q\nMKVLAAGIVGLLLAQ\n");
  dir.copy_fixture("globins45.fa");
  auto query = dir.run(prefix + "/bin/fitseq", {"q", "-query", "q.fa", "-db", "globins45.fa"});
  ASSERT_EQ(query.status, 0) << query.err;
  EXPECT_NE(query.out.find("% Cost matrix:  " + prefix + "/lib/qor/matrix/aa/blosum62\n"), std::string::npos)
      << query.out;
  EXPECT_EQ(qortest::lines_of(dir.read("q.a2m")).size() > 45, true);

  // A public profile, named with a path and, once placed in <prefix>/lib/qor, by its name alone.
  auto profile =
      dir.run(prefix + "/bin/fitseq",
              {"p", "-model_file", prefix + "/share/doc/qor/examples/globins4.hmm", "-db", "globins45.fa"});
  ASSERT_EQ(profile.status, 0) << profile.err;
  dir.copy_fixture("globins4.hmm", "../home/prefix/lib/qor/globins4.hmm");
  auto by_name = dir.run(prefix + "/bin/fitseq", {"n", "-model_file", "globins4.hmm", "-db", "globins45.fa"});
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(dir.read("n.a2m"), dir.read("p.a2m"));
  dir.copy_fixture("model_globins4.mod");
  ASSERT_EQ(dir.run("fitseq", {"m", "-model_file", "model_globins4.mod", "-db", "globins45.fa"}).status, 0);
  EXPECT_EQ(dir.read("m.a2m"), dir.read("p.a2m"));
}

// A heading's anchor as the Markdown viewers make it: lower case, blanks to '-', punctuation dropped.
std::string anchor_of(const std::string &heading) {
  std::string a;
  for (char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
      a += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (c == ' ')
      a += '-';
  }
  return a;
}

// The anchors of the headings of a Markdown text (outside code blocks).
std::set<std::string> anchors_of(const std::string &text) {
  std::set<std::string> anchors;
  bool code = false;
  for (const std::string &line : qortest::lines_of(text)) {
    if (line.compare(0, 3, "```") == 0) code = !code;
    if (code || line.empty() || line[0] != '#') continue;
    const size_t start = line.find_first_not_of('#');
    if (start != std::string::npos && line[start] == ' ') anchors.insert(anchor_of(line.substr(start + 1)));
  }
  return anchors;
}

// The installed documentation is one a newcomer can follow: every relative link of every page
// (the README included, which lies beside the pages of docs/) leads to an installed file, and every
// anchor to a heading of it; the README counts the programs its table lists; the sharded workflow
// is installed beside the documentation.
TEST(Install, DocumentationLinksWorkAndTheWorkflowIsInstalled) {
  Workdir dir;
  const std::string prefix = dir.home() + "/prefix";
  ASSERT_EQ(install_into(dir, prefix), 0);
  const std::string doc = prefix + "/share/doc/qor";
  std::vector<std::string> pages = {"README.md", "examples/README.md"};
  DIR *d = opendir(doc.c_str());
  ASSERT_NE(d, nullptr);
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0 && name != "README.md") pages.push_back(name);
  }
  closedir(d);
  ASSERT_GT(pages.size(), 10u);
  const std::regex link("\\]\\(([^)\\s]+)\\)");
  int links = 0;
  for (const std::string &page : pages) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(is_file(doc + "/" + page));
    const std::string text = qortest::slurp(doc + "/" + page);
    const std::string here = page.find('/') == std::string::npos ? doc : doc + "/" + page.substr(0, page.find('/'));
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1].str();
      if (target.find("://") != std::string::npos || target.compare(0, 7, "mailto:") == 0) continue;
      links++;
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const std::string path = file.empty() ? doc + "/" + page : here + "/" + file;
      EXPECT_EQ(access(path.c_str(), R_OK), 0) << "a link to " << target << " leads nowhere";
      if (hash != std::string::npos && access(path.c_str(), R_OK) == 0) {
        EXPECT_TRUE(anchors_of(qortest::slurp(path)).count(target.substr(hash + 1))) << "no heading for " << target;
      }
    }
  }
  EXPECT_GT(links, 20);

  // "N programs are built on it", N the rows of the programs' table.
  const std::string readme = qortest::slurp(doc + "/README.md");
  const char *const numbers[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
  int rows = 0;
  for (const std::string &line : qortest::lines_of(readme))
    if (line.compare(0, 3, "| `") == 0) rows++;
  ASSERT_GT(rows, 0);
  ASSERT_LE(rows, 10);
  EXPECT_NE(readme.find(std::string(numbers[rows]) + " programs are built on it"), std::string::npos)
      << rows << " programs in the table";

  for (const char *f : {"Snakefile", "config.yaml", "profiles/slurm/config.yaml"})
    EXPECT_TRUE(is_file(prefix + "/share/qor/workflows/" + f)) << f;
}

// Every manual page renders without a warning.
TEST(Install, ManualPagesRender) {
  if (access("/usr/bin/man", X_OK) != 0)
    QOR_SKIP_OR_FAIL_UNDER_CI("man is not installed (Debian package man-db)");
  Workdir dir;
  const std::string prefix = dir.home() + "/prefix";
  ASSERT_EQ(install_into(dir, prefix), 0);
  for (const char *p : kPrograms) {
    SCOPED_TRACE(p);
    auto r = dir.run("/usr/bin/man", {"--warnings", "-l", prefix + "/share/man/man1/" + p + ".1"},
                     {{"MANWIDTH", "80"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("NAME"), std::string::npos);
    EXPECT_NE(r.out.find(std::string(p) + " - "), std::string::npos) << r.out.substr(0, 300);
    EXPECT_NE(r.out.find("SYNOPSIS"), std::string::npos);
  }
}

}  // namespace
