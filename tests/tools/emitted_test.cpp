// fitseq against the truth: sequences emitted from a public profile along paths drawn by this
// test (a small emitter over the profile's HMMER 3 text, fixed seed), aligned back to the same
// profile, must put most residues on the state that emitted them. Unlike the comparisons of
// kernels and settings with each other, this check fails when every setting is wrong alike.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/harness.h"

namespace {

using qortest::RunResult;
using qortest::Workdir;

// A profile as its HMMER 3 text gives it: the letters, and per node k = 0..L the match and insert
// emission probabilities and the seven transitions m->m, m->i, m->d, i->m, i->i, d->m, d->d.
struct Profile {
  std::string letters;
  std::vector<std::vector<double>> match, insert, trans;
};

// -ln p as the file writes it, "*" for probability 0.
double probability(const std::string &field) {
  return field == "*" ? 0.0 : exp(-std::stod(field));
}

std::vector<double> probabilities(std::istringstream &line, size_t count) {
  std::vector<double> p;
  std::string field;
  while (p.size() < count && line >> field) p.push_back(probability(field));
  return p;
}

Profile read_profile(const std::string &text) {
  Profile prof;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.compare(0, 4, "HMM ") != 0) {
  }
  std::istringstream header(line.substr(4));
  std::string letter;
  while (header >> letter) prof.letters += letter;
  const size_t K = prof.letters.size();
  std::getline(in, line);  // the transitions' names
  while (std::getline(in, line) && line.compare(0, 2, "//") != 0) {
    std::istringstream first(line);
    std::string tag;
    first >> tag;
    if (tag == "COMPO") {
      prof.match.push_back({});  // node 0 emits no match residue
    } else {
      prof.match.push_back(probabilities(first, K));
    }
    std::getline(in, line);
    std::istringstream ins(line);
    prof.insert.push_back(probabilities(ins, K));
    std::getline(in, line);
    std::istringstream tr(line);
    prof.trans.push_back(probabilities(tr, 7));
  }
  return prof;
}

// Draws an index from probabilities that sum to about 1.
size_t draw(std::mt19937 &rng, const std::vector<double> &p) {
  double total = 0;
  for (double x : p) total += x;
  double u = std::uniform_real_distribution<double>(0, total)(rng);
  for (size_t i = 0; i < p.size(); i++)
    if ((u -= p[i]) < 0) return i;
  return p.size() - 1;
}

// One residue's state: node k, and whether M_k (else I_k) emitted it.
struct Emitted {
  int node;
  bool match;
};

// A sequence emitted from begin to end through every node (match or delete), with the state of
// each residue.
std::string emit(std::mt19937 &rng, const Profile &prof, std::vector<Emitted> *states) {
  const int L = static_cast<int>(prof.match.size()) - 1;
  std::string seq;
  enum { M, I, D } s = M;  // M_0 is the begin state
  int k = 0;
  while (k <= L) {
    const std::vector<double> &t = prof.trans[k];
    if (s == M && k >= 1) {
      seq += prof.letters[draw(rng, prof.match[k])];
      states->push_back({k, true});
    }
    if (s == I) {
      seq += prof.letters[draw(rng, prof.insert[k])];
      states->push_back({k, false});
    }
    size_t next = s == M   ? draw(rng, {t[0], t[1], t[2]})
                  : s == I ? draw(rng, {t[3], t[4]})
                           : draw(rng, {t[5], t[6]});
    if (s == M)
      s = next == 0 ? M : next == 1 ? I : D;
    else if (s == I)
      s = next == 0 ? M : I;
    else
      s = next == 0 ? M : D;
    if (s != I) k++;
  }
  return seq;
}

// The state each residue of an A2M text stands on: an upper-case letter is the match state of
// its column, a lower-case letter the insert state after the columns before it.
std::vector<Emitted> aligned_states(const std::string &text) {
  std::vector<Emitted> states;
  int column = 0;
  for (char c : text) {
    if (c == '-') column++;
    if (c >= 'A' && c <= 'Z') states.push_back({++column, true});
    if (c >= 'a' && c <= 'z') states.push_back({column, false});
  }
  return states;
}

struct Case {
  const char *profile;
  unsigned seed;
  const char *sw;
  double at_least;  // the share of residues that must be on their emitting state
};

// The shares required lie a little below those measured, and at or above what hmmalign (HMMER
// 3.3.2) reaches on the same emitted sequences: globins 0.908 and 0.862 measured (hmmalign 0.859,
// global), fibronectin 0.902 and 0.867, MADE1 0.786 and 0.733 (hmmalign 0.654). They stay well
// below 1 because these profiles emit from broad distributions: a residue that a neighbouring
// state likes as much, or an inserted one beside a deletion, has another place as good. A fault
// that misplaces columns, emissions or states drops the share far below them.
TEST(EmittedSequences, MostResiduesAlignToTheStateThatEmittedThem) {
  const Case cases[] = {
      {"globins4.hmm", 31, "0", 0.88}, {"globins4.hmm", 32, "2", 0.84}, {"fn3.hmm", 37, "0", 0.88},
      {"fn3.hmm", 38, "2", 0.84},      {"MADE1.hmm", 33, "0", 0.75},    {"MADE1.hmm", 34, "2", 0.7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.profile << " seed " << c.seed << " SW " << c.sw);
    const std::string text = qortest::slurp(std::string(QOR_TEST_DATA) + "/" + c.profile);
    const Profile prof = read_profile(text);
    ASSERT_EQ(prof.trans.size(), prof.insert.size());
    std::mt19937 rng(c.seed);
    std::vector<std::vector<Emitted>> truth(30);
    std::string fasta;
    for (size_t x = 0; x < truth.size(); x++)
      fasta += ">e" + std::to_string(x) + "\n" + emit(rng, prof, &truth[x]) + "\n";
    Workdir dir;
    dir.write("p.hmm", text);
    dir.write("e.fa", fasta);
    RunResult r = dir.run("fitseq", {"e", "-model_file", "p.hmm", "-db", "e.fa", "-sw_score", c.sw});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> texts;
    for (const std::string &line : qortest::lines_of(dir.read("e.a2m")))
      if (!line.empty() && line[0] == '>')
        texts.push_back("");
      else if (!texts.empty())
        texts.back() += line;
    ASSERT_EQ(texts.size(), truth.size());
    size_t residues = 0, right = 0;
    for (size_t x = 0; x < truth.size(); x++) {
      const std::vector<Emitted> got = aligned_states(texts[x]);
      ASSERT_EQ(got.size(), truth[x].size()) << "e" << x;
      for (size_t j = 0; j < got.size(); j++) {
        residues++;
        right += got[j].node == truth[x][j].node && got[j].match == truth[x][j].match;
      }
    }
    const double share = static_cast<double>(right) / residues;
    printf("%s seed %u SW %s: %zu of %zu residues on their emitting state (%.3f)\n", c.profile, c.seed, c.sw,
           right, residues, share);
    EXPECT_GE(share, c.at_least) << right << " of " << residues;
  }
}

}  // namespace
