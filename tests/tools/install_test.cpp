// Installation: `cmake --install` into a fresh prefix puts the programs, the substitution matrices, a
// manual page per program, the documentation and the example data in place, and the installed
// programs find their own matrices and models with no environment variable set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tools/harness.h"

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
  std::string configured = std::string(QOR_CONFIGURED_DATA_DIR) + "/matrix/aa/blosum62";
  if (is_file(configured)) GTEST_SKIP() << "an installation in the configured prefix exists: " << configured;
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

// Every manual page renders without a warning.
TEST(Install, ManualPagesRender) {
  if (access("/usr/bin/man", X_OK) != 0) GTEST_SKIP() << "man is not installed (Debian package man-db)";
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
