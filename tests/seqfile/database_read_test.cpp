// Database files as the programs read them: awkward FASTA files (line ends, blank lines, empty
// entries, NUL bytes, long lines and headers, non-letters, compressed files, several files, several
// tracks) give the sequences, messages and fatal errors the reader has always given them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "seqfile_test_support.h"
#include "support/requirements.h"
#include "util/util.h"

namespace {

using seqfiletest::capture;
using seqfiletest::describe;
using seqfiletest::exactly;
using seqfiletest::InDirectory;

// Drives a table of reading cases through the database reader. Each Case names the files to
// create, and those ending in .gz are gzipped after they are written. It also gives the -db
// entries, the track alphabets to install, the annotation setting, the maximum and the expected
// outcome. write_files fills a temporary directory. read_databases then sets the process-wide
// alphabet and annotation state, calls read_seqfile_list and renders each sequence as describe()
// plus "#length". The test compares that result and the captured standard error with the case. A
// case with a fatal message runs as a death test instead, expecting exit code 1 and exactly err
// followed by fatal.
struct Case {
  const char *what;
  std::vector<std::pair<std::string, std::string>> files;  // name, content (".gz": stored compressed)
  std::vector<std::string> dbs;                            // the -db entries
  // Alphabet names installed on tracks 0, 1, ... by use_alphabets; a name starting with NUM makes
  // a numeric alphabet, and a -db entry naming two files separated by a space is read with one
  // file per track.
  std::vector<const char *> alphabets;
  // Copied into qor::keepannotations; with 0 the annotation part of describe() stays empty, as in
  // "s1||#0".
  int keep_annotations;
  // Handed to the reader by address as the maximum number of sequences; 0 sets no bound, while 3
  // stops after b1 with a warning.
  int max;
  std::vector<std::string> expected;  // describe() of each sequence read
  std::string err;                    // standard error (before the fatal message, when there is one)
  std::string fatal;                  // the fatal message, or empty
};

// Writes the case's files into dir; false when a compressed file cannot be made.
bool write_files(alphatest::TempDir &dir, const Case &c) {
  for (const auto &f : c.files) {
    const std::string &name = f.first;
    // The size check keeps compare in range; a name that is exactly ".gz" is written as plain
    // content.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
      // The plain file is written without the suffix so that gzip, which replaces it by name plus
      // .gz, leaves exactly the file the case names.
      std::string plain = dir.write(name.substr(0, name.size() - 3), f.second);
      // gzip's -n leaves the name and time out of the header; a failure returns false so the
      // caller skips the case (or fails under CI) instead of reading a missing file.
      if (system(("gzip -n '" + plain + "' 2>/dev/null").c_str()) != 0) return false;
      dir.adopt(name);
    } else {
      dir.write(name, f.second);
    }
  }
  return true;
}

// Reads the databases of the case; *err (when given) gets standard error.
std::vector<std::string> read_databases(const Case &c, std::string *err) {
  // Alphabets and the annotation setting are process-wide, so every call sets them from the case;
  // the caller's State restores them afterwards.
  seqfiletest::use_alphabets(c.alphabets);
  qor::alphabet = qor::alphabets[0];
  qor::keepannotations = c.keep_annotations;
  // A local copy supplies writable buffers: the reader takes char* entries, and &s[0] points into
  // these strings, which must stay alive and unchanged until the call returns.
  std::vector<std::string> dbs = c.dbs;
  std::vector<char *> list;
  for (std::string &s : dbs) list.push_back(&s[0]);
  // The reader takes the maximum by address and may change it, so the case's value is copied
  // first.
  int max = c.max;
  qor::SequenceTable *table = nullptr;
  // A lambda lets the same call run with stderr captured or not; in a death test stderr is left
  // alone so EXPECT_EXIT can match it.
  auto read = [&] {
    table = qor::read_seqfile_list(&max, list.data(), static_cast<int>(list.size()), nullptr, 0);
  };
  if (err != nullptr)
    *err = capture(stderr, read);
  else
    read();
  std::vector<std::string> out = describe(table);
  // Appending the stored length checks it against the letters shown, e.g. a header with no letters
  // gives "b||#0".
  for (int i = 0; i < table->count; i++) out[i] += "#" + std::to_string(table->items[i]->length);
  qor::free_sequence_table(table);
  return out;
}

// The bytes of a string literal, NUL bytes included.
template <size_t N>
std::string bytes(const char (&text)[N]) {
  // N counts the literal's closing NUL, so N - 1 keeps every byte including embedded NULs, where
  // the const char* constructor would stop at the first one.
  return std::string(text, N - 1);
}

// A 200000-letter protein line; letters are picked by (i * 7 + i / 11) % 20, e.g. i = 1 gives
// index 7 (I) and i = 2 gives index 14 (R).
const std::string kLongLine = [] {
  std::string s;
  for (int i = 0; i < 200000; i++) s += "ACDEFGHIKLMNPQRSTVWY"[(i * 7 + i / 11) % 20];
  return s;
}();

std::vector<Case> cases() {
  // The expected messages report truncation to 99999 characters; the long-line case appends "jj"
  // and "bb" past that length, so the expected id and annotation are these strings alone.
  const std::string long_id(99999, 'i');
  const std::string long_annotation(99999, 'a');
  return {
      {"CRLF line ends",
       {{"t.fa", ">s1 first one\r\nMKV\r\nLL\r\n>s2\r\nAC\r\n"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"s1|first one|MKVLL#5", "s2||AC#2"},
       "",
       ""},
      {"CR line ends, annotations kept",
       {{"t.fa", ">s1 ann\rMKV\rLL\r>s2\rAC\r"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"s1|ann\rMKV\rLL\r>s2\rAC|#0"},
       "",
       ""},
      {"CR line ends, annotations dropped",
       {{"t.fa", ">s1 ann\rMKV\rLL\r>s2\rAC\r"}},
       {"t.fa"},
       {"protein"},
       0,
       0,
       {"s1||#0"},
       "",
       ""},
      {"CR line ends, id alone",
       {{"t.fa", ">s1\rMKV\rLL\r>s2\rAC\r"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"s1|MKV\rLL\r>s2\rAC|#0"},
       "",
       ""},
      {"no final newline",
       {{"t.fa", ">a\nMKV\n>b\nLLA"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"a||MKV#3", "b||LLA#3"},
       "",
       ""},
      {"header at the end without newline",
       {{"t.fa", ">a\nMK\n>b"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"a||MK#2", "b||#0"},
       "",
       ""},
      {"lone final CR", {{"t.fa", ">a x\nMK\r"}}, {"t.fa"}, {"protein"}, 1, 0, {"a|x|MK#2"}, "", ""},
      {"empty entries",
       {{"t.fa", ">a\n>b\nMK\n>c\n>d\n"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"a||#0", "b||MK#2", "c||#0", "d||#0"},
       "",
       ""},
      {"blank lines and white space",
       {{"t.fa", "\n\n>a x\n\nM K\tV\n\n\v\fL\n\n>b\n\n"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"a|x|MKVL#4", "b||#0"},
       "",
       ""},
      {"empty and odd ids",
       {{"d.fa", ">\nMK\n>,a\tb\nL\n> x y\nV\n>\tz\nW\n"}},
       {"d.fa"},
       {"protein"},
       1,
       0,
       {"d.fa#1||MK#2", "d.fa#2|a\tb|L#1", "d.fa#3|x y|V#1", "d.fa#4|z|W#1"},
       "",
       ""},
      {"> inside a sequence line",
       {{"t.fa", ">a\nMKV>b\nLL\n>c\nMK\r>d\nL\n"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"a||MKV#3", "b||LL#2", "c||MK#2", "d||L#1"},
       "t.fa (a): Newline not present before terminating >\n",
       ""},
      {"NUL bytes",
       {{"t.fa", bytes(">a\0b c\0d\nMK\0V\0\n>e\nL\n")}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"ab|cd|MKV#3", "e||L#1"},
       bytes(
           "t.fa (ab): NUL characters in header line ignored\nt.fa (ab): Strange characters (\0) ignored\n"),
       ""},
      {"non-letters",
       {{"t.fa", ">a\nMK*V#9-.\xc3\xa9LL*\n>b\nmkv*\n>c\nBZJOUX\n"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {"a||MKVXLL#6", "b||MKV#3", "c||XXXXXX#6"},
       "t.fa (a): Strange characters (*) ignored\nt.fa (b): Strange characters (*) ignored\n",
       ""},
      {"protein read as DNA",
       {{"t.fa", ">p\nMKVLLWEEQ\n>d\nACGTU\n"}},
       {"t.fa"},
       {"DNA"},
       1,
       0,
       {"p||XXXXXXXXX#9", "d||ACGTT#5"},
       "Warning: sequence p: 9 of its 9 letters are not letters of the DNA alphabet.\n",
       ""},
      {"long line, id and annotation",
       {{"t.fa", ">" + long_id + "jj " + long_annotation + "bb\n" + kLongLine + "\n>s2 " + long_annotation +
                     "\n" + kLongLine.substr(0, 70000) + "\n"}},
       {"t.fa"},
       {"protein"},
       1,
       0,
       {long_id + "|" + long_annotation + "|" + kLongLine + "#200000",
        "s2|" + long_annotation + "|" + kLongLine.substr(0, 70000) + "#70000"},
       "t.fa (" + long_id + "):  ID truncated to 99999 char.\nt.fa (" + long_id +
           "):  Annotation truncated to 99999 char.\n",
       ""},
      {"several files, one compressed",
       {{"a.fa", ">a1\nMK\n>a2\nLL\n"}, {"b.fa.gz", ">b1 x\nVV\n"}, {"c.fa", ">c1\nW\n"}},
       {"a.fa", "b.fa.gz", "c.fa"},
       {"protein"},
       1,
       0,
       {"a1||MK#2", "a2||LL#2", "b1|x|VV#2", "c1||W#1"},
       "",
       ""},
      {"a compressed file named without its suffix",
       {{"b.fa.gz", ">b1 x\nVV\n>b2\nW"}},
       {"b.fa"},
       {"protein"},
       1,
       0,
       {"b1|x|VV#2", "b2||W#1"},
       "",
       ""},
      {"the maximum stops in the middle",
       {{"a.fa", ">a1\nMK\n>a2\nLL\n"}, {"b.fa", ">b1\nV\n>b2\nW\n"}},
       {"a.fa", "b.fa"},
       {"protein"},
       1,
       3,
       {"a1||MK#2", "a2||LL#2", "b1||V#1"},
       "Warning: only the first 3 sequences of the databases were read (NscoreSeq 3);\nuse -NscoreSeq to "
       "read more.\n",
       ""},
      {"empty file",
       {{"e.fa", ""}, {"a.fa", ">a1\nMK\n"}},
       {"e.fa", "a.fa"},
       {"protein"},
       1,
       0,
       {"a1||MK#2"},
       "",
       ""},
      {"two tracks",
       {{"t0.fa", ">a x\nMKV\n>b\nLL\n"}, {"t1.fa", ">a\r\nACG\r\n>b y\r\nTT"}},
       {"t0.fa t1.fa"},
       {"protein", "DNA"},
       1,
       0,
       {"a|x|MKV|ACG#3", "b|y|LL|TT#2"},
       "",
       ""},
      {"a longer second track",
       {{"t0.fa", ">a\nMKV\n"}, {"t1.fa", ">a\nACG\n>b\nTT\n"}},
       {"t0.fa t1.fa"},
       {"protein", "DNA"},
       1,
       0,
       {"a||MKV|ACG#3"},
       "Warning: sequence file t1.fa longer than other tracks\n",
       ""},
      {"a numeric track",
       {{"t0.fa", ">a\nMKVLL\n>b\nMK\n>c\n"}, {"t1.fa", ">a\r\n3 19 X 25 xx\r\n>b\n1 q\n2>c\n"}},
       {"t0.fa t1.fa"},
       {"protein", "NUM20"},
       1,
       0,
       {"a||MKVLL|3,19,19,19,19#5", "b||MK|1,2#2", "c|||#0"},
       "t1.fa (a): Number 25 is out of range for alphabet NUM20.  Replaced with X (19).\nt1.fa (b): Strange "
       "characters (q) ignored\nt1.fa (b): Newline not present before terminating >\n",
       ""},
      {"ids that differ across tracks",
       {{"t0.fa", ">a\nMK\n>b\nLL\n"}, {"t1.fa", ">a\nAC\n>c\nGT\n"}},
       {"t0.fa t1.fa"},
       {"protein", "DNA"},
       1,
       0,
       {},
       "",
       "Error: Sequence id c from t1.fa does not match id of main sequence (b)\n"},
      {"lengths that differ across tracks",
       {{"t0.fa", ">a\nMK\n>b\nLL\n"}, {"t1.fa", ">a\nAC\n>b\nGTA\n"}},
       {"t0.fa t1.fa"},
       {"protein", "DNA"},
       1,
       0,
       {},
       "",
       "Error: ID b, track 1: length (3) does not match previous track (2)\n"},
      {"a numeric track of another length",
       {{"t0.fa", ">a\nMK\n"}, {"t1.fa", ">a\n1 2 3\n"}},
       {"t0.fa t1.fa"},
       {"protein", "NUM20"},
       1,
       0,
       {},
       "",
       "Error: ID a, track 1: length (3) does not match previous track (2)\n"},
  };
}

TEST(DatabaseFiles, ReadAsAlways) {
  // Every case gets fresh State, a fresh directory and its own working directory, so no file or
  // setting carries over to the next case.
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    seqfiletest::State state;
    alphatest::TempDir dir;
    if (!write_files(dir, c)) QOR_SKIP_OR_FAIL_UNDER_CI("gzip could not compress the files");
    // Reading from inside the directory keeps the file names in the expected messages short and
    // fixed, e.g. "t.fa (a): ...".
    InDirectory in(dir.path(""));
    // A fatal case runs in a child process; it must exit with code 1, and its whole stderr must
    // equal the warnings followed by the fatal message.
    if (!c.fatal.empty()) {
      EXPECT_EXIT(read_databases(c, nullptr), testing::ExitedWithCode(1), exactly(c.err + c.fatal));
      // After a fatal exit there is no table to compare.
      continue;
    }
    std::string err;
    std::vector<std::string> got = read_databases(c, &err);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
