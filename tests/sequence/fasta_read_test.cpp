// The FASTA/A2M reader: headers, annotations, sequence characters and their messages, each input
// read with LF and CRLF line ends and with and without a final newline; numeric sequences.
#include <string>
#include <vector>

#include "seqtest.h"

namespace {

using namespace qor;
using seqtest::close_bytes;
using seqtest::open_bytes;

// One entry as the reader returned it; has_annotation keeps a null annotation apart from an empty
// one, because read_all turns a null pointer into "" with has_annotation false.
struct Entry {
  std::string id;
  bool has_annotation;
  std::string annotation;
  std::string text;
  // Compares all four fields, so EXPECT_EQ on a vector of entries checks the ids, whether each
  // annotation was present, the annotation texts and the sequence texts.
  bool operator==(const Entry &o) const {
    return id == o.id && has_annotation == o.has_annotation && annotation == o.annotation && text == o.text;
  }
};

// Lets gtest print entries when an expectation fails; a missing annotation prints as "(null)" so
// it can be told from an empty one.
std::ostream &operator<<(std::ostream &os, const Entry &e) {
  return os << "{" << e.id << " | " << (e.has_annotation ? e.annotation : "(null)") << " | " << e.text << "}";
}

// E is an entry whose header gave no annotation; EA is one with an annotation, which may be empty.
Entry E(const std::string &id, const std::string &text) {
  return {id, false, "", text};
}
Entry EA(const std::string &id, const std::string &annotation, const std::string &text) {
  return {id, true, annotation, text};
}

// Entries in file order, all stderr output written while reading, and the file's seq_count taken
// after the last read.
struct ReadResult {
  std::vector<Entry> entries;
  std::string messages;
  int seq_count;
};

// Reads every entry of bytes; block_size (0: the default) is the number of bytes read at a time.
ReadResult read_all(const std::string &bytes, int block_size = 0) {
  ReadResult r;
  OpenSeqFile *f = open_bytes(bytes);
  // The block size is set before the first read so that every byte of the input goes through the
  // same block size.
  f->read_ahead.size = block_size;
  // Only the reading loop runs inside the capture, so messages hold exactly what the reader wrote
  // to stderr.
  r.messages = seqtest::capture(stderr, [&] {
    for (;;) {
      char *id = nullptr;
      char *annotation = nullptr;
      char *text = next_fasta_string(f, &id, &annotation);
      // A null text ends the loop; at that point the reader must also have left id and annotation
      // null.
      if (text == nullptr) {
        EXPECT_EQ(id, nullptr);
        EXPECT_EQ(annotation, nullptr);
        break;
      }
      // The strings are copied into the Entry before the three buffers returned by the reader are
      // freed, so the test owns no reader memory afterwards.
      r.entries.push_back({id, annotation != nullptr, annotation ? annotation : "", text});
      free(id);
      free(annotation);
      free(text);
    }
  });
  // seq_count is read after the loop, and the tests compare it with the number of entries, empty
  // entries included.
  r.seq_count = f->seq_count;
  close_bytes(f);
  return r;
}

// Puts a CR before every LF and leaves other bytes alone, so "a\nb\n" becomes "a\r\nb\r\n"; a CR
// already in the input stays as it is.
std::string crlf(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One parameterised case: a name for the test, the LF input, the entries expected from it, and the
// exact stderr text expected.
struct Case {
  const char *name;
  std::string input;  // LF line ends, ending with a newline
  std::vector<Entry> entries;
  std::string messages;
};

// Strings exactly at the id and annotation limits; the "beyond the limit" cases add three more
// bytes, and the reader must truncate them back to these.
const std::string kLongId(FASTA_MAX_ID, 'i');
const std::string kLongAnnotation(FASTA_MAX_ANNOTATION, 'a');

// Builds a fresh vector on each call, because both the parameterised suite and the block-size test
// read the same cases; empty ids are expected as the file's base name, then '#', then the entry's
// number.
std::vector<Case> cases() {
  return {
      {"two entries",
       ">s1 first seq\nACGT\nacgt\n>s2\nMKV\n",
       {EA("s1", "first seq", "ACGTacgt"), E("s2", "MKV")},
       ""},
      {"comma ends the id", ">abc,def ghi\nAC\n", {EA("abc", "def ghi", "AC")}, ""},
      {"separators before the annotation", ">a ,\t, ann  text \nAC\n", {EA("a", "ann  text ", "AC")}, ""},
      {"only separators after the id", ">a , \nAC\n", {E("a", "AC")}, ""},
      {"empty ids from the file name", ">\nAC\n>\nGT\n", {E("seqs.fa#1", "AC"), E("seqs.fa#2", "GT")}, ""},
      {"empty id with annotation", "> some text\nAC\n", {EA("seqs.fa#1", "some text", "AC")}, ""},
      {"white space and blank lines", "\n  \n>a\n\nA C\tG \n\nT\n", {E("a", "ACGT")}, ""},
      {"gaps and digits kept", ">a\nAC-G.T\n12x\n", {E("a", "AC-G.T12x")}, ""},
      {"strange characters once per entry",
       ">a\nAC*GT*\n>b\nA#C\n",
       {E("a", "ACGT"), E("b", "AC")},
       "dir/seqs.fa (a): Strange characters (*) ignored\ndir/seqs.fa (b): Strange characters (#) ignored\n"},
      {"non-ASCII byte is strange",
       ">a\nAC\xc3\xa9GT\n",
       {E("a", "ACGT")},
       "dir/seqs.fa (a): Strange characters (\xc3) ignored\n"},
      {"NUL byte in a sequence",
       std::string(">a\nAC\0GT\n", 9),
       {E("a", "ACGT")},
       std::string("dir/seqs.fa (a): Strange characters (") + '\0' + ") ignored\n"},
      {"NUL bytes in a header",
       std::string(">a\0b c\0d\nAC\n", 12),
       {EA("ab", "cd", "AC")},
       "dir/seqs.fa (ab): NUL characters in header line ignored\n"},
      {"> inside a sequence line",
       ">a\nACG>b\nTT\n",
       {E("a", "ACG"), E("b", "TT")},
       "dir/seqs.fa (a): Newline not present before terminating >\n"},
      {"> inside a header belongs to it", ">a>b c>d\nAC\n", {EA("a>b", "c>d", "AC")}, ""},
      {"text before the first >",
       "junk\nmore\n>a\nAC\n",
       {E("a", "AC")},
       "Missing > in fasta file dir/seqs.fa after sequence 0\nSkipping to next >\n"},
      {"no > at all",
       "ACGT\n",
       {},
       "Missing > in fasta file dir/seqs.fa after sequence 0\nSkipping rest of file."},
      {"empty file", "", {}, ""},
      {"only white space", "\n\n", {}, ""},
      {"empty entries", ">a\n>b\nAC\n>c\n", {E("a", ""), E("b", "AC"), E("c", "")}, ""},
      {"header at the end of the file", ">a\nAC\n>b x\n", {E("a", "AC"), EA("b", "x", "")}, ""},
      {"id at the limit", ">" + kLongId + " x\nAC\n", {EA(kLongId, "x", "AC")}, ""},
      {"id beyond the limit",
       ">" + kLongId + "jjj x\nAC\n",
       {EA(kLongId, "x", "AC")},
       "dir/seqs.fa (" + kLongId + "):  ID truncated to 99999 char.\n"},
      {"annotation at the limit", ">s " + kLongAnnotation + "\nAC\n", {EA("s", kLongAnnotation, "AC")}, ""},
      {"annotation beyond the limit",
       ">s " + kLongAnnotation + "bbb\nAC\n",
       {EA("s", kLongAnnotation, "AC")},
       "dir/seqs.fa (s):  Annotation truncated to 99999 char.\n"},
  };
}

class FastaReader : public testing::TestWithParam<Case> {};

TEST_P(FastaReader, LineEndsAndFinalNewline) {
  const Case &c = GetParam();
  // Bit 0 of variant selects CRLF line ends and bit 1 removes the final newline, which gives four
  // readings of each input.
  for (int variant = 0; variant < 4; variant++) {
    std::string input = c.input;
    if (variant & 1) input = crlf(input);
    // Only an input that ends in a newline is cut, so the empty case is not changed; for CRLF the
    // CR is removed as well, turning "AC\r\n" into "AC" with no stray CR left.
    bool cut = (variant & 2) && !input.empty() && input.back() == '\n';
    if (cut) {
      input.pop_back();
      if (!input.empty() && input.back() == '\r') input.pop_back();
    }
    SCOPED_TRACE(std::string(variant & 1 ? "CRLF" : "LF") + (variant & 2 ? ", no final newline" : ""));
    ReadResult r = read_all(input);
    EXPECT_EQ(r.entries, c.entries);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.seq_count, static_cast<int>(c.entries.size()));
  }
}

// gtest accepts only letters, digits and underscores in parameter names, so "two entries" becomes
// "two_entries"; the cast to unsigned char keeps isalnum from receiving a negative value.
INSTANTIATE_TEST_SUITE_P(Cases, FastaReader, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                           std::string n;
                           for (const char *p = info.param.name; *p; p++)
                             n += (isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           return n;
                         });

// The file is read in blocks; a block that ends anywhere (inside a CRLF pair, a header, an id at
// its limit, a run of letters, just before a '>') changes no entry and no message.
TEST(FastaReader, BlockBoundariesChangeNothing) {
  // Block sizes are tried on LF and CRLF inputs that keep their final newline; the same expected
  // entries and messages must come out for every size.
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    for (int variant = 0; variant < 2; variant++) {
      const std::string input = variant ? crlf(c.input) : c.input;
      // A size of 1 puts a block boundary after every byte, the small odd sizes move the
      // boundaries around, and 4096 is larger than most of the inputs.
      for (int size : {1, 2, 3, 4, 5, 7, 16, 61, 4096}) {
        SCOPED_TRACE((variant ? "CRLF, block " : "LF, block ") + std::to_string(size));
        ReadResult r = read_all(input, size);
        EXPECT_EQ(r.entries, c.entries);
        EXPECT_EQ(r.messages, c.messages);
        EXPECT_EQ(r.seq_count, static_cast<int>(c.entries.size()));
      }
    }
  }
}

// Every byte value inside a sequence line: letters, digits, '-' and '.' are kept, white space is
// skipped, '>' starts the next header, and anything else is skipped with a message.
TEST(FastaReader, EveryByteInASequenceLine) {
  // Every byte value is placed in the middle of a sequence line, and what is expected for it is
  // worked out from the rules stated above.
  for (int b = 0; b < 256; b++) {
    const char ch = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool kept =
        (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.';
    const bool space = b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f';
    std::vector<Entry> entries{E("a", kept ? std::string("AC") + ch + "GT" : "ACGT")};
    std::string messages;
    // A '>' in a sequence line ends entry a at "AC" and starts a header, so "GT" becomes the id of
    // a second entry whose text is empty.
    if (b == '>') {
      entries = {E("a", "AC"), E("GT", "")};
      messages = "dir/seqs.fa (a): Newline not present before terminating >\n";
    } else if (!kept && !space) {
      messages = std::string("dir/seqs.fa (a): Strange characters (") + ch + ") ignored\n";
    }
    // Sixteen letters come before the byte under test, so the text expected for entry a is given
    // the same prefix.
    const std::string input = std::string(">a\nACGTACGTACGTACGTAC") + ch + "GT\n";
    for (auto &e : entries)
      if (e.id == "a") e.text = "ACGTACGTACGTACGT" + e.text;
    ReadResult r = read_all(input);
    EXPECT_EQ(r.entries, entries);
    EXPECT_EQ(r.messages, messages);
  }
}

TEST(FastaReader, LoneCarriageReturns) {
  // A CR that ends the file ends the header line; a CR inside a line separates like a blank.
  EXPECT_EQ(read_all(">a x\r").entries, std::vector<Entry>{EA("a", "x", "")});
  EXPECT_EQ(read_all(">a\rb\nAC\rGT\r").entries, std::vector<Entry>{EA("a", "b", "ACGT")});
}

TEST(FastaReader, HeaderReaderReturnsLineEnd) {
  OpenSeqFile *f = open_bytes(">a x\r\n>b");
  char *id = nullptr;
  char *annotation = nullptr;
  // For a header ending in CRLF the reader returns '\n', the character that ended the line, and
  // fills in both the id and the annotation.
  EXPECT_EQ(next_fasta_initial(f, &id, &annotation), '\n');
  EXPECT_STREQ(id, "a");
  EXPECT_STREQ(annotation, "x");
  free(id);
  free(annotation);
  // A null annotation pointer is accepted; a header with no line end after it returns -1 but still
  // sets the id.
  EXPECT_EQ(next_fasta_initial(f, &id, nullptr), -1);  // the header line ends the file
  EXPECT_STREQ(id, "b");
  free(id);
  EXPECT_EQ(next_fasta_initial(f, &id, &annotation), -1);  // end of file
  EXPECT_EQ(id, nullptr);
  EXPECT_EQ(annotation, nullptr);
  // Both headers were counted, even though the second one ends the file.
  EXPECT_EQ(f->seq_count, 2);
  close_bytes(f);
}

// A null file and a file whose stream is null both end the process with code 1 and the same
// message.
TEST(FastaReader, MissingStreamIsFatal) {
  EXPECT_EXIT(next_fasta_initial(nullptr, nullptr, nullptr), testing::ExitedWithCode(1),
              "^Error: Bad openseqfile passed to next_fasta_seq\n\n$");
  // The stream is closed and then set to null so that the reader sees a file with no stream.
  EXPECT_EXIT(
      {
        OpenSeqFile *f = open_bytes("");
        fclose(f->stream);
        f->stream = nullptr;
        next_fasta_string(f, nullptr, nullptr);
      },
      testing::ExitedWithCode(1), "^Error: Bad openseqfile passed to next_fasta_seq\n");
}

TEST(FastaReader, SeveralMegabaseSequence) {
  // 6 Mb in lines of 60: the text buffer grows by doubling and keeps every letter in order.
  std::string input = ">chr big one\n";
  std::string expected;
  const char *bases = "ACGTTGCAAN";
  // (i * 7 + i / 13) % 10 picks the bases in a varying order, for example i = 0 gives 'A' and i =
  // 13 gives 92 % 10 = 2, which is 'G', so any letter dropped or swapped would show up.
  for (int i = 0; i < 6000000; i++) {
    expected += bases[(i * 7 + i / 13) % 10];
    input += expected.back();
    // 6,000,000 is a multiple of 60, so the last line of the sequence ends with a newline, and the
    // blank line added afterwards comes before the next header.
    if (i % 60 == 59) input += '\n';
  }
  input += "\n>next\nAC\n";
  ReadResult r = read_all(input);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].text.size(), expected.size());
  // EXPECT_TRUE is used so that a failure does not print two 6 MB strings.
  EXPECT_TRUE(r.entries[0].text == expected);
  EXPECT_EQ(r.entries[1], E("next", "AC"));
  EXPECT_EQ(r.messages, "");
}

TEST(FastaReader, RealDatabaseRoundTripsThroughTheWriter) {
  // 45 globins in lines of 50: reading every entry and writing it back with print_string gives the
  // file again, less the trailing blank of each header line (an empty annotation).
  FILE *in = fopen(QOR_TEST_DATA "/globins45.fa", "rb");
  ASSERT_NE(in, nullptr);
  std::string original;
  // The file is opened in binary mode and copied byte by byte, so its line ends reach the reader
  // unchanged.
  for (int c; (c = getc(in)) != EOF;) original += static_cast<char>(c);
  fclose(in);
  std::string expected;
  // Removes each space that directly precedes a newline; the writer does not reproduce that
  // trailing blank, which the reader returns as an empty annotation.
  for (size_t i = 0; i < original.size(); i++)
    if (!(original[i] == ' ' && i + 1 < original.size() && original[i + 1] == '\n')) expected += original[i];

  ReadResult r = read_all(original);
  ASSERT_EQ(r.entries.size(), 45u);
  EXPECT_EQ(r.entries[0].id, "MYG_ESCGI");
  EXPECT_EQ(r.messages, "");
  std::string out = seqtest::written([&](FILE *f) {
    for (const Entry &e : r.entries)
      print_string(f, e.text.c_str(), e.id.c_str(), e.has_annotation ? e.annotation.c_str() : nullptr);
  });
  EXPECT_EQ(out, expected);
}

// ---- Numeric sequences ------------------------------------------------------------------------

struct NumCase {
  // A numeric case: the track selects the numeric alphabet, and each entry's values are expected
  // as plain ints.
  const char *name;
  int track;
  std::string input;
  std::vector<std::vector<int>> values;
  std::string messages;
};

class NumericReader : public testing::TestWithParam<NumCase> {};

TEST_P(NumericReader, Values) {
  const NumCase &c = GetParam();
  // The alphabet is set from the case's track before any file is opened, and it stays in place for
  // all six variants.
  seqtest::CurrentAlphabet use(c.track);
  for (int variant = 0; variant < 6; variant++) {
    // LF and CRLF line ends, each read at once and in blocks of 1 and 3 bytes.
    std::string input = variant & 1 ? crlf(c.input) : c.input;
    // variant / 2 chooses the block size: 0 gives the default, 1 gives 1 and 2 gives 3, so variant
    // 5 is CRLF read in blocks of 3.
    const int block_size = variant / 2 == 0 ? 0 : variant / 2 == 1 ? 1 : 3;
    SCOPED_TRACE(std::string(variant & 1 ? "CRLF" : "LF") + ", block " + std::to_string(block_size));
    OpenSeqFile *f = open_bytes(input);
    f->read_ahead.size = block_size;
    std::vector<std::vector<int>> got;
    std::string messages = seqtest::capture(stderr, [&] {
      for (;;) {
        char *id = nullptr;
        // length starts at -1 so the check at the end proves the reader itself set it to 0.
        int length = -1;
        unsigned char *v = next_fasta_numstring(f, &id, nullptr, &length);
        if (v == nullptr) {
          EXPECT_EQ(length, 0);
          break;
        }
        // The returned bytes are copied into ints before the buffer is freed; length gives the
        // count, since the values can include 0.
        got.emplace_back(v, v + length);
        free(v);
        free(id);
      }
    });
    EXPECT_EQ(got, c.values);
    EXPECT_EQ(messages, c.messages);
    close_bytes(f);
  }
}

// Out-of-range numbers and X wildcards are read as the alphabet's X value (19 for NUM20, 9 for
// NUM10); each name is already a valid identifier, so it is used as it stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericReader,
    testing::Values(
        NumCase{"OutOfRangeAndWildcards",
                seqtest::NUM20_TRACK,
                ">s\n3 19 X 25 xx\n",
                {{3, 19, 19, 19, 19}},
                "dir/seqs.fa (s): Number 25 is out of range for alphabet NUM20.  Replaced with X (19).\n"},
        NumCase{"LongXRunReportedOnce",
                seqtest::NUM20_TRACK,
                ">s\nxxx 1 XXXX\n>t\nXXX\n",
                {{19, 1, 19}, {19}},
                "dir/seqs.fa (s): X repeated more than the number of digits (2).  Treated as one X.\n"
                "dir/seqs.fa (t): X repeated more than the number of digits (2).  Treated as one X.\n"},
        NumCase{"OneDigitAlphabet",
                seqtest::NUM10_TRACK,
                ">s\n0 9 xx 10\n",
                {{0, 9, 9, 9}},
                "dir/seqs.fa (s): X repeated more than the number of digits (1).  Treated as one X.\n"
                "dir/seqs.fa (s): Number 10 is out of range for alphabet NUM10.  Replaced with X (9).\n"},
        NumCase{"SeparatorsAndLeadingZeros",
                seqtest::NUM20_TRACK,
                ">s\n007.12-3*4\n\n 0025x\n",
                {{7, 12, 3, 4, 19, 19}},
                "dir/seqs.fa (s): Number 25 is out of range for alphabet NUM20.  Replaced with X (19).\n"},
        NumCase{"HugeNumbers",
                seqtest::NUM20_TRACK,
                ">s\n12345678901234567890 " + std::string(43, '9') + " " + std::string(44, '1') + "\n",
                {{19, 19, 19}},
                "dir/seqs.fa (s): Number 12345678901234567890 is out of range for alphabet NUM20.  Replaced "
                "with X (19).\n"
                "dir/seqs.fa (s): Number " +
                    std::string(43, '9') +
                    " is out of range for alphabet NUM20.  Replaced with X (19).\n"
                    "dir/seqs.fa (s): Number of more than 43 digits is out of range for alphabet NUM20.  "
                    "Replaced with X (19).\n"},
        NumCase{"StrangeCharactersOnce",
                seqtest::NUM20_TRACK,
                ">s\n1 q 2 r\n",
                {{1, 2}},
                "dir/seqs.fa (s): Strange characters (q) ignored\n"},
        NumCase{"TerminatingGreaterThan",
                seqtest::NUM20_TRACK,
                ">a\n1 2\n3>b\n4\n>c\n",
                {{1, 2, 3}, {4}, {}},
                "dir/seqs.fa (a): Newline not present before terminating >\n"}),
    [](const testing::TestParamInfo<NumCase> &info) { return std::string(info.param.name); });

}  // namespace
