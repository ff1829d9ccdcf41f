// The four programs answer "-v" and "--version" with their own banner line, and "--help" with their
// usage text on standard output; as the sole argument neither writes a file. With further words
// "--help" is a run name like any other.
#include <gtest/gtest.h>

#include "tools/harness.h"

namespace {

struct BannerCase {
  const char *program;
  const char *expected;  // the line printed for "-v"
};

TEST(ProgramBanner, VersionArgumentPrintsBannerAndSucceeds) {
  const std::string bin = QOR_BIN_DIR;
  const BannerCase cases[] = {
      {"fitseq", "QOR: fitseq v3.5 (July 15, 2005) compiled 07/19/05_11:12:14\n"},
      {"fnfpbal", "QOR: {BIN}/fnfpbal v3.5 (July 15, 2005) compiled 07/19/05_11:12:36\n"},
      {"lensplit", "QOR: {BIN}/lensplit v3.5 (July 15, 2005) compiled 07/19/05_11:12:48\n"},
      {"hssptpl", "QOR: {BIN}/hssptpl v3.5 (July 15, 2005) compiled 07/19/05_11:12:40\n"},
  };
  for (const auto &c : cases) {
    qortest::Workdir dir;
    std::string expected = c.expected;
    auto at = expected.find("{BIN}");
    if (at != std::string::npos) expected.replace(at, 5, bin);
    for (const char *arg : {"-v", "--version"}) {
      auto r = dir.run(c.program, {arg});
      EXPECT_EQ(r.status, 0) << c.program << " " << arg;
      EXPECT_EQ(r.out, expected) << c.program << " " << arg;
      EXPECT_EQ(r.err, "") << c.program << " " << arg;
    }
    EXPECT_TRUE(dir.files().empty()) << c.program;
  }
}

// "--help" prints what a run without arguments prints to standard error (banner, usage line, usage
// text), but to standard output and with status 0, followed by the program's reference
// (help_test.cpp).
TEST(ProgramBanner, HelpArgumentPrintsUsageToStandardOutput) {
  for (const char *program : {"fitseq", "fnfpbal", "lensplit", "hssptpl"}) {
    qortest::Workdir dir;
    auto bare = dir.run(program, {});
    ASSERT_EQ(bare.status, 1) << program;
    ASSERT_NE(bare.err.find("Usage: "), std::string::npos) << program;
    auto r = dir.run(program, {"--help"});
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(r.out.substr(0, bare.err.size()), bare.err) << program;
    EXPECT_NE(r.out.find("\nOptions " + std::string(program) + " uses"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << program;
    EXPECT_TRUE(dir.files().empty()) << program;
  }
}

TEST(ProgramBanner, HelpWithFurtherWordsIsARunName) {
  qortest::Workdir dir;
  dir.write("x.fa", ">a\nACGT\n>b\nACGTACGT\n");
  auto r = dir.run("lensplit", {"--help", "-max_seq_length", "5", "-db", "x.fa"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.files(), (std::set<std::string>{"x.fa", "--helpA.seq", "--helpB.seq"}));
  EXPECT_EQ(dir.read("--helpA.seq"), ">a\nACGT\n");
}

}  // namespace
