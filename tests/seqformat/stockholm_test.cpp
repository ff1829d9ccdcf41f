// The Stockholm reader: a table of files with the sequences they give (one block, interleaved
// blocks, every kind of markup line, several alignments, every gap character, an empty alignment),
// each read with LF and CRLF line ends and with and without a final line end; and a table of
// malformed files with the error each gives (file, line, problem).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "seqformat/seqformat.h"

namespace {

// The sequences of a Stockholm text as "name=letters" items.
std::vector<std::string> read_all(const std::string &text, const char *name = "t.sto") {
  // fmemopen needs a non-const buffer but only reads it in mode "r", so the cast leaves the text
  // unchanged.
  FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  // An empty text is read from an empty temporary file instead, since fmemopen can fail when the
  // size is zero.
  if (text.empty()) f = tmpfile();
  // The name given here is the one the reader's error messages start with, as in "t.sto(3): ...".
  qor::StockholmReader *r = qor::stockholm_open(f, name);
  std::vector<std::string> out;
  char *id = nullptr, *letters = nullptr;
  int32_t length = -1;
  // Each successful call hands back an id and letters that the caller owns and frees below; a zero
  // return marks the end of the last alignment.
  while (qor::stockholm_next(r, &id, &letters, &length)) {
    // The reported length must equal the count of letters left after the gaps are removed, e.g. 3
    // for "AC-E".
    EXPECT_EQ(static_cast<size_t>(length), std::string(letters).size()) << id;
    out.push_back(std::string(id) + "=" + letters);
    free(id);
    free(letters);
  }
  // After the final call the reader leaves id null, so no string is left to free.
  EXPECT_EQ(id, nullptr);
  // A further call past the end must keep returning 0 rather than read again.
  EXPECT_EQ(qor::stockholm_next(r, &id, &letters, &length), 0);  // stays at the end
  // The reader is closed before the stream it reads from is closed.
  qor::stockholm_close(r);
  fclose(f);
  return out;
}

// Only '\n' gains a '\r' in front of it, so "a\nb" becomes "a\r\nb".
std::string with_crlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Only one final '\n' is dropped, so a CRLF text ends in a bare '\r'; that is the fourth form the
// table tests.
std::string without_final_newline(const std::string &text) {
  return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
}

// A death-test pattern matching exactly "Error: " + text + "\n".
std::string error_exactly(const std::string &text) {
  // The pattern is anchored at both ends, and each regex metacharacter gets a backslash, so
  // "t.sto(3)" matches only as "t\.sto\(3\)".
  std::string out = "^";
  for (char c : "Error: " + text + "\n") {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "$";
}

// Each expected sequence is written as "name=letters", the form read_all produces.
struct Case {
  const char *what;
  std::string text;
  std::vector<std::string> sequences;
};

// Every text here must give the same sequences when read as LF, CRLF, without a final line end,
// and both together.
const Case kCases[] = {
    {"one block", "# STOCKHOLM 1.0\n\nseq1 ACDE\nseq2 AC-E\n//\n", {"seq1=ACDE", "seq2=ACE"}},
    {"interleaved blocks joined, names in another order in the second block",
     "# STOCKHOLM 1.0\nseq1  AC.D\nseq2  ACGD\n\nseq2  EF\nseq1  E-\n\nseq1 kk\nseq2 K.\n//\n",
     {"seq1=ACDEkk", "seq2=ACGDEFK"}},
    {"markup and comment lines of every kind passed over",
     "# STOCKHOLM 1.0\n"
     "#=GF ID   fam\n#=GF DE   a family; with words\n#=GF SQ   2\n"
     "# a comment\n#\n"
     "#=GS seq1/1-4 AC P12345.1\n#=GS seq2/3-6 DE second\n"
     "seq1/1-4        AC-DE\n"
     "#=GR seq1/1-4 SS  CC-HH\n#=GR seq1/1-4 PP  98.*9\n"
     "seq2/3-6        ACcD.\n"
     "#=GR seq2/3-6 PP  9999.\n"
     "#=GC SS_cons    CC-HH\n#=GC RF         xx.xx\n#=GC PP_cons    99.99\n"
     "//\n",
     {"seq1/1-4=ACDE", "seq2/3-6=ACcD"}},
    {"several alignments, a name again in the second",
     "# STOCKHOLM 1.0\na AC\nb GT\n//\n\n\n# STOCKHOLM 1.0\nc TT\na G-\n//\n",
     {"a=AC", "b=GT", "c=TT", "a=G"}},
    {"every gap character removed, case kept", "# STOCKHOLM 1.0\ns .a-B_c~D.\n//\n", {"s=aBcD"}},
    {"a row of gaps only is an empty sequence", "# STOCKHOLM 1.0\ns ACG\nt ...\n//\n", {"s=ACG", "t="}},
    {"an alignment without sequences gives none",
     "# STOCKHOLM 1.0\n#=GF ID empty\n//\n# STOCKHOLM 1.0\nx W\n//\n",
     {"x=W"}},
    {"blanks at line ends, blank lines before and between the alignments",
     "\n# STOCKHOLM 1.0  \n  \ns   AC  \n\t\n//  \n \n# STOCKHOLM 1.0\nt G\n//\n\n",
     {"s=AC", "t=G"}},
    {"an empty file holds no sequence", "", {}},
};

// The four forms of each text must give identical results, so line ends must not leak into names
// or letters.
TEST(Stockholm, FilesGiveTheSequencesOfEveryAlignmentInOrder) {
  for (const Case &c : kCases) {
    for (const std::string &text :
         {c.text, with_crlf(c.text), without_final_newline(c.text), without_final_newline(with_crlf(c.text))})
      EXPECT_EQ(read_all(text), c.sequences) << c.what << "\n" << text;
  }
}

// Trailing blanks and CR/LF after the header are accepted, but a changed version, a missing blank
// after '#', or a leading blank is rejected; a null line gives 0.
TEST(Stockholm, HeaderLineIsRecognisedExactly) {
  EXPECT_EQ(qor::is_stockholm_header("# STOCKHOLM 1.0"), 1);
  EXPECT_EQ(qor::is_stockholm_header("# STOCKHOLM 1.0\n"), 1);
  EXPECT_EQ(qor::is_stockholm_header("# STOCKHOLM 1.0 \r\n"), 1);
  EXPECT_EQ(qor::is_stockholm_header("# STOCKHOLM 1.1\n"), 0);
  EXPECT_EQ(qor::is_stockholm_header("#STOCKHOLM 1.0\n"), 0);
  EXPECT_EQ(qor::is_stockholm_header(" # STOCKHOLM 1.0\n"), 0);
  EXPECT_EQ(qor::is_stockholm_header(nullptr), 0);
}

// Each text must make read_all exit with code 1 after printing exactly one line, "Error: "
// followed by the message.
TEST(Stockholm, MalformedFilesNameTheFileTheLineAndTheProblem) {
  struct Bad {
    std::string text;
    std::string message;
  };
  const Bad cases[] = {
      {"# STOCKHOLM 1.0\ns AC\nt GT\n",
       "t.sto(3): the alignment that begins at line 1 does not end with a line \"//\""},
      {"# STOCKHOLM 1.0\ns AC\n\n# STOCKHOLM 1.0\nt GT\n//\n",
       "t.sto(4): a new alignment begins, but the one that begins at line 1 has not ended with a line "
       "\"//\""},
      {"# STOCKHOLM 1.0\ns AC\nt\n//\n", "t.sto(3): sequence t has no aligned text on its line"},
      {"# STOCKHOLM 1.0\ns AC\nt   \n//\n", "t.sto(3): sequence t has no aligned text on its line"},
      {"# STOCKHOLM 1.0\ns AC GT\n//\n",
       "t.sto(2): a sequence line holds a name and its aligned text, but this one goes on after them"},
      {"# STOCKHOLM 1.0\ns AC\nt A*\n//\n",
       "t.sto(3): sequence t holds '*', which is neither a letter nor a gap (. - _ ~)"},
      {"# STOCKHOLM 1.0\ns A1\n//\n",
       "t.sto(2): sequence s holds '1', which is neither a letter nor a gap (. - _ ~)"},
      {std::string("# STOCKHOLM 1.0\ns A\x01\n//\n"),
       "t.sto(2): sequence s holds the byte 0x01, which is neither a letter nor a gap (. - _ ~)"},
      {"# STOCKHOLM 1.0\ns A" + std::string(1, '\0') + "C\n//\n", "t.sto(2): a NUL byte in a Stockholm file"},
      {"# STOCKHOLM 1.0\ns ACG\nt AC-\n\ns T\nt \n//\n",
       "t.sto(6): sequence t has no aligned text on its line"},
      {"# STOCKHOLM 1.0\ns ACG\nt AC-\n\ns T\nt ..\n//\n",
       "t.sto(6): the rows of an alignment must be equally long, but t has 5 columns and s 4"},
      {"# STOCKHOLM 1.0\ns ACG\nt AC\n//\n",
       "t.sto(3): the rows of an alignment must be equally long, but t has 2 columns and s 3"},
      {">s\nACGT\n", "t.sto(1): expected \"# STOCKHOLM 1.0\", the first line of an alignment"},
      {"# STOCKHOLM 1.0\ns A\n//\ns A\n",
       "t.sto(4): expected \"# STOCKHOLM 1.0\", the first line of an alignment"},
  };
  // Each case runs read_all in a death-test child, so the exit does not end this test.
  for (const Bad &b : cases) {
    EXPECT_EXIT(read_all(b.text), testing::ExitedWithCode(1), error_exactly(b.message)) << b.text;
    // The CRLF form must produce the very same message, with the same line numbers and the same
    // reported characters and no '\r' in them.
    EXPECT_EXIT(read_all(with_crlf(b.text)), testing::ExitedWithCode(1), error_exactly(b.message)) << b.text;
  }
}

}  // namespace
