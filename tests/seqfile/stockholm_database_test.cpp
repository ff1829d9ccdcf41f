// Stockholm files as sequence databases: their detection (format and sequence type), the
// sequences read from them compared with the same sequences read from FASTA (public tutorial
// alignments and their sequence files, a Pfam-style file with every kind of markup line), and
// compressed Stockholm files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "alphabet/alphabet_test_support.h"
#include "seqfile/seqfile.h"
#include "seqfile/seqfile_test_support.h"

namespace {

using seqfiletest::State;

std::string fixture(const std::string &name) {
  return std::string(QOR_TEST_DATA) + "/" + name;
}

// The sequences of a database as read (letters not converted), as "id=letters" items.
std::vector<std::string> read_texts(const std::string &db) {
  qor::SequenceTable *table = qor::alloc_sequence_table();
  qor::read_sequences(db.c_str(), nullptr, 100000, table, 0);
  std::vector<std::string> out;
  for (int i = 0; i < table->count; i++) {
    const qor::Sequence *s = table->items[i];
    out.push_back(std::string(s->id) + "=" +
                  std::string(reinterpret_cast<const char *>(s->tracks[0].letters), s->length));
  }
  qor::free_sequence_table(table);
  return out;
}

// The letters of item "id=letters" of a list, or "" when the id is not there.
std::string letters_of(const std::vector<std::string> &items, const std::string &id) {
  for (const std::string &item : items)
    if (item.compare(0, id.size() + 1, id + "=") == 0) return item.substr(id.size() + 1);
  return "";
}

TEST(StockholmDatabase, DetectedByItsFirstLineWithTheTypeOfItsFirstSequence) {
  alphatest::TempDir dir;
  struct Case {
    std::string path;
    int type;
  } cases[] = {
      {fixture("tutorial_globins4.sto"), qor::SEQTYPE_PROTEIN},
      {dir.write("dna.sto", "# STOCKHOLM 1.0\n#=GF ID x\ns1 ACGT..TTGA\ns2 AC-TGGTTGA\n//\n"),
       qor::SEQTYPE_DNA},
  };
  for (const Case &c : cases) {
    int format = -1, type = -1;
    EXPECT_STREQ(qor::seqfile_format_type(c.path.c_str(), &format, &type, nullptr), "stockholm");
    EXPECT_EQ(format, qor::SEQFORMAT_STOCKHOLM);
    EXPECT_EQ(type, c.type) << c.path;
  }
  // Only the first line counts: a header further down is not a Stockholm file.
  std::string late = dir.write("late.sto", "\n# STOCKHOLM 1.0\ns1 ACGT\n//\n");
  int format = -1;
  qor::seqfile_format_type(late.c_str(), &format, nullptr, nullptr);
  EXPECT_NE(format, qor::SEQFORMAT_STOCKHOLM);
}

// The tutorial alignments give the sequences of their FASTA files (written from the alignments
// by another Stockholm reader, gaps removed), in the same order; and the tutorial's own sequence
// files of two of their members give those members' letters.
TEST(StockholmDatabase, TutorialAlignmentsGiveTheSequencesOfTheirSequenceFiles) {
  State state;
  seqfiletest::use_alphabets({"protein"});
  const char *pairs[][2] = {
      {"tutorial_globins4.sto", "tutorial_globins4.fa"},
      {"tutorial_fn3.sto", "tutorial_fn3.fa"},
      {"hmmer_20aa_alitest.sto", "hmmer_20aa_alitest.fa"},
      {"stockholm_pfam_markup.sto", "stockholm_pfam_markup.fa"},
  };
  for (const auto &p : pairs) {
    std::vector<std::string> from_sto = read_texts(fixture(p[0]));
    EXPECT_FALSE(from_sto.empty()) << p[0];
    EXPECT_EQ(from_sto, read_texts(fixture(p[1]))) << p[0];
  }
  EXPECT_EQ(read_texts(fixture("tutorial_fn3.sto")).size(), 98u);

  // HBB_HUMAN in FASTA, whole.
  std::vector<std::string> hbb = read_texts(fixture("tutorial_HBB_HUMAN.fa"));
  ASSERT_EQ(hbb.size(), 1u);
  EXPECT_EQ("HBB_HUMAN=" + letters_of(read_texts(fixture("tutorial_globins4.sto")), "HBB_HUMAN"), hbb[0]);
  // 7LESS_DROME as a Swiss-Prot entry: the domain is residues 1800-1891 of it.
  std::vector<std::string> sevenless = read_texts(fixture("tutorial_7LESS_DROME.swiss"));
  ASSERT_EQ(sevenless.size(), 1u);
  std::string whole = sevenless[0].substr(sevenless[0].find('=') + 1);
  ASSERT_EQ(whole.size(), 2554u);
  EXPECT_EQ(letters_of(read_texts(fixture("tutorial_fn3.sto")), "7LESS_DROME/1800-1891"),
            whole.substr(1799, 92));
}

TEST(StockholmDatabase, CompressedFilesReadAsTheirPlainForm) {
  State state;
  seqfiletest::use_alphabets({"protein"});
  alphatest::TempDir dir;
  const std::vector<std::string> expected = read_texts(fixture("stockholm_pfam_markup.fa"));
  std::string path = dir.path("pfam.sto");
  std::string copy =
      "cp '" + fixture("stockholm_pfam_markup.sto") + "' '" + path + "' && gzip -n '" + path + "'";
  ASSERT_EQ(system(copy.c_str()), 0);
  dir.adopt("pfam.sto.gz");
  // Detected and read through the decompressor, with and without the suffix in the name.
  for (const std::string &name : {path + ".gz", path}) {
    int format = -1, type = -1;
    qor::seqfile_format_type(name.c_str(), &format, &type, nullptr);
    EXPECT_EQ(format, qor::SEQFORMAT_STOCKHOLM) << name;
    EXPECT_EQ(type, qor::SEQTYPE_PROTEIN) << name;
    EXPECT_EQ(read_texts(name), expected) << name;
  }
}

}  // namespace
