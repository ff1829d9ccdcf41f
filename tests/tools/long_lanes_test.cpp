// Long sequences through the Viterbi lanes end to end: a group of sequences of thousands of
// residues whose traces do not fit the row store whole keeps checkpoints and one segment of
// traces at a time. fitseq must write the same files and streams whatever the kernels (QOR_SIMD),
// the lanes (QOR_LANES), the threads (QOR_THREADS) and the row store (-maxmem: every group's
// traces whole, in two or three segments, in many, or too small for the long groups' lanes); the
// reference run is the scalar kernels on one thread without lanes.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/requirements.h"
#include "tools/harness.h"

namespace {

using qortest::outcome;
using qortest::RunResult;
using qortest::Workdir;

// `count` sequences l<i> of `shortest` to `longest` residues: a kinase domain (one of the emitted
// ones, a tenth of its residues changed) at a random place between random flanks, and a few short
// ones among them.
std::string long_fasta(unsigned seed, int count, int shortest, int longest) {
  std::mt19937 rng(seed);
  const std::string protein = "ACDEFGHIKLMNPQRSTVWY";
  std::vector<std::string> domains;
  for (const std::string &line :
       qortest::lines_of(qortest::slurp(std::string(QOR_TEST_DATA) + "/kinase_emitted.fa")))
    if (line.empty() || line[0] == '>')
      domains.push_back("");
    else
      domains.back() += line;
  std::string fasta;
  for (int i = 0; i < count; i++) {
    const int n = i % 7 == 3 ? static_cast<int>(rng() % 300)
                             : shortest + static_cast<int>(rng() % (longest - shortest));
    std::string s;
    for (int j = 0; j < n; j++) s += protein[rng() % protein.size()];
    std::string d = domains[rng() % domains.size()];
    for (char &x : d)
      if (rng() % 10 == 0) x = protein[rng() % protein.size()];
    s.insert(n > 0 ? rng() % n : 0, d);
    fasta += ">l" + std::to_string(i) + "\n";
    for (size_t j = 0; j < s.size(); j += 60) fasta += s.substr(j, 60) + "\n";
  }
  return fasta;
}

TEST(LongLanes, LongSequencesGiveTheSameFilesWhateverTheKernelsThreadsAndRowStore) {
  const std::string model = qortest::slurp(std::string(QOR_TEST_DATA) + "/model_Pkinase.mod");
  struct Case {
    const char *what;
    std::string fasta;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      // 20 sequences of 3,000 to 6,500 residues: 16 lanes of the longest need about 21 MB of traces.
      {"long, local", long_fasta(20261214, 20, 3000, 6500), {}},
      {"long, global, jumps",
       long_fasta(20261215, 17, 1500, 5500),
       {"-sw_score", "0", "-jump_in_prob", "0.3", "-jump_out_prob", "0.05"}},
      {"long, semi-local", long_fasta(20261216, 17, 1500, 4500), {"-sw_score", "1"}},
  };
  // Whole traces, a few segments (the default 20 MB), many segments, and a store so small that
  // the long groups stay on the one-sequence path.
  const char *stores[] = {"100000000", "", "3000000", "600000"};
  for (const Case &c : cases) {
    std::set<std::string> names = {"pk.mod", "l.fa"};
    auto run = [&](const char *simd, const char *lanes, const char *threads, const char *maxmem) {
      Workdir dir;
      dir.write("pk.mod", model);
      dir.write("l.fa", c.fasta);
      std::vector<std::string> args = {"pk", "-model_file", "pk.mod", "-db", "l.fa"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (*maxmem != '\0') args.insert(args.end(), {"-maxmem", maxmem});
      RunResult r =
          dir.run("fitseq", args, {{"QOR_SIMD", simd}, {"QOR_LANES", lanes}, {"QOR_THREADS", threads}});
      return outcome(dir, r, names);
    };
    const std::string ref = run("scalar", "0", "1", "");
    ASSERT_NE(ref.find("status 0\n"), std::string::npos) << c.what << "\n" << ref.substr(0, 2000);
    for (const char *simd : {"avx2", "avx512"}) {
      if (std::string(simd) == "avx2" ? !qortest::processor_has_avx2() : !qortest::processor_has_avx512())
        continue;  // named below
      for (const char *store : stores)
        for (const char *lanes : {"0", "1"})
          for (const char *threads : {"1", "2"}) {
            if (*lanes == '0' && *store != '\0') continue;  // the one-sequence path's own tests vary maxmem
            EXPECT_EQ(run(simd, lanes, threads, store), ref)
                << c.what << " under QOR_SIMD=" << simd << " QOR_LANES=" << lanes
                << " QOR_THREADS=" << threads << " -maxmem " << store;
          }
    }
  }
  if (!qortest::processor_has_avx2())
    GTEST_SKIP() << "the processor lacks AVX2 and FMA (cpuid): QOR_SIMD=avx2 and avx512 not tested";
  else if (!qortest::processor_has_avx512())
    GTEST_SKIP() << "the processor lacks AVX-512 F, BW and VL (cpuid): QOR_SIMD=avx512 not tested";
}

}  // namespace
