// Model file reading, text bodies: line kinds, node records, types, FIM marking, the reader's
// warnings and its fatal errors, the fixture profile, and the positions the reader leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "model_test_support.h"

using namespace qor;
using modeltest::in_child;
using modeltest::numbers;
using modeltest::read_text;
using modeltest::stderr_of;
using modeltest::use_alphabet;

namespace {

// DNA node records hold 17 numbers: 9 transitions, 4 match and 4 insert values.
const std::string N17 = numbers(17);

// The four line-end variants of one text: LF or CRLF, with or without the final line end.
std::vector<std::string> line_end_variants(const std::string &text) {
  // Only one final "\n" is removed, so the bare variant ends without a line end; for "A\nB\n" the
  // four variants are "A\nB\n", "A\nB", "A\r\nB\r\n" and "A\r\nB". An empty text stays empty in
  // both forms.
  std::string bare = text;
  if (!bare.empty() && bare.back() == '\n') bare.pop_back();
  return {text, bare, modeltest::crlf(text), modeltest::crlf(bare)};
}

// One named model text and the check run on the model read from it. Each case must also read
// without any output on standard error.
struct TextCase {
  const char *what;
  std::string text;
  std::function<void(RModel *)> check;
};

// The checks below assume that the k-th number of numbers(n) reads as k hundredths: djump[0] is
// 0.01, mjump[0] is 0.04 and insert[3] is 0.17.
std::vector<TextCase> text_cases() {
  return {
      {"missing node numbers leave empty slots",
       "MODEL -- gaps\nalphabet DNA\n1" + N17 + "\n2" + N17 + "\n5" + N17 + "\nENDMODEL\n",
       [](RModel *rm) {
         // Length follows the highest node number, 5, even though nodes 3 and 4 never appear.
         EXPECT_EQ(rm->length, 5);
         EXPECT_EQ(rm->neg_count, 0);
         // Slots run from 0 to length + 1 (5 + 2 = 7), so this model has no begin or end record to
         // fill slots 0 and 6.
         EXPECT_EQ(rm->slot_count, 7);
         for (int k = 0; k <= 6; k++) EXPECT_EQ(rm->slots[k] != nullptr, k == 1 || k == 2 || k == 5) << k;
         EXPECT_EQ(rm->begin, nullptr);
         EXPECT_EQ(rm->end, nullptr);
         EXPECT_FLOAT_EQ(rm->slots[5]->insert[3], 0.17f);
       }},
      {"lettered kinds by their first character only",
       "MODEL\nalphabet DNA\ngeneric" + N17 + "\nLettcount" + N17 + "\nF" + N17 + "\nBegin" + N17 + "\nEnd" +
           N17 + "\n 7" + N17 + "\nENDMODEL\n",
       [](RModel *rm) {
         // Only the indented " 7" record counts toward the length. GENERIC, Lettcount, F, Begin
         // and End are chosen by their first letter, whatever follows it.
         EXPECT_EQ(rm->length, 7);
         ASSERT_NE(rm->generic, nullptr);
         ASSERT_NE(rm->lettcount, nullptr);
         ASSERT_NE(rm->freqave, nullptr);
         ASSERT_NE(rm->begin, nullptr);
         ASSERT_NE(rm->end, nullptr);
         // Begin lives in slot 0 and End in end_slots[0], which is slot length + 1 (here 8).
         EXPECT_EQ(rm->begin, rm->slots[0]);
         EXPECT_EQ(rm->end, rm->end_slots[0]);
         EXPECT_EQ(rm->end_slots, rm->slots + 8);
         EXPECT_NE(rm->slots[7], nullptr) << "an indented record is a numbered node";
         EXPECT_FLOAT_EQ(rm->generic->djump[0], 0.01f);
       }},
      {"types from TYPE lines and type words",
       "MODEL\nalphabet DNA\nTYPE 3 f\n3" + N17 + "\n2 c" + N17 + "\nTYPE 4 $\nTYPE 0 D\nBegin" + N17 +
           "\nENDMODEL\n",
       [](RModel *rm) {
         // Length is 4 because the "TYPE 4 $" line alone creates node 4.
         EXPECT_EQ(rm->length, 4);
         // Type letters are stored upper-cased ('f' becomes 'F', 'c' becomes 'C'), while '$' is
         // kept as written.
         EXPECT_EQ(rm->slots[3]->type, 'F') << "the record takes the type of the earlier TYPE line";
         EXPECT_EQ(rm->slots[2]->type, 'C');
         ASSERT_NE(rm->slots[4], nullptr) << "a TYPE line creates its node";
         EXPECT_EQ(rm->slots[4]->type, '$');
         // Node 4 has no record, so its numbers stay zero.
         EXPECT_EQ(rm->slots[4]->djump[0], 0.0f);
         // "TYPE 0 D" names slot 0 before the Begin record exists, and the Begin record keeps that
         // type.
         EXPECT_EQ(rm->slots[0]->type, 'D');
         EXPECT_FLOAT_EQ(rm->slots[0]->mjump[0], 0.04f);
       }},
      {"a first match value below -0.00001 marks a FIM",
       "MODEL\nalphabet DNA\n1" + numbers(9) + " -1" + numbers(7) + "\n2" + numbers(9) + " -0.000001" +
           numbers(7) + "\nENDMODEL\n",
       [](RModel *rm) {
         // Match[0] is the tenth number, after the nine transitions. A value of -1 is below
         // -0.00001, so the node becomes 'F'. A value of -0.000001 is not below it, so the type
         // stays 0.
         EXPECT_EQ(rm->slots[1]->type, 'F');
         EXPECT_EQ(rm->slots[2]->type, 0);
       }},
      {"comments, blank lines and numbers split over lines",
       "MODEL -- split\n\n% a comment\n;another\nalphabet DNA\n1" + numbers(9) + " % nine so far\n" +
           numbers(4, 0.1) + "\n\n%\n" + numbers(4, 0.2) + "\n2" + numbers(9) + numbers(4, 0.1) +
           numbers(4, 0.2) + "\nENDMODEL\n",
       [](RModel *rm) {
         ASSERT_NE(rm->slots[1], nullptr);
         ASSERT_NE(rm->slots[2], nullptr);
         // Record 1 is spread over a trailing comment, blank lines and a bare "%" line; record 2
         // gives the same 17 values on one line. Comparing the blocks byte by byte checks all 17
         // floats.
         EXPECT_EQ(memcmp(rm->slots[1]->block, rm->slots[2]->block, 17 * sizeof(float)), 0)
             << "a record over several lines reads like its one-line form";
       }},
      {"node-label lines are applied after the block",
       "MODEL\nNODELABELS 1-2: 10\nalphabet DNA\n1" + N17 + "\n2" + N17 + "\n3" + N17 +
           "\nN 3 - 3 : 30\nENDMODEL\n",
       [](RModel *rm) {
         // "1-2: 10" numbers the range upward from 10, so node 2 gets 11. This line precedes the
         // nodes it names.
         EXPECT_EQ(rm->slots[1]->label, 10);
         EXPECT_EQ(rm->slots[2]->label, 11);
         // Spaces around "-" and ":" are accepted, and a line starting with "N" takes the same
         // range form.
         EXPECT_EQ(rm->slots[3]->label, 30);
       }},
      {"a repeated record replaces the node and keeps its type",
       "MODEL\nalphabet DNA\n1 C" + N17 + "\n1" + numbers(17, 0.5) + "\nENDMODEL\n",
       [](RModel *rm) {
         // Node 1 gets its numbers from the second record, but its type still comes from the first
         // record.
         EXPECT_EQ(rm->slots[1]->type, 'C');
         EXPECT_FLOAT_EQ(rm->slots[1]->djump[0], 0.5f);
       }},
      {"an empty block has no nodes", "MODEL\nalphabet DNA\nENDMODEL\n",
       [](RModel *rm) {
         // An empty block gives length -1. That leaves one slot, and end_slots equals slots.
         EXPECT_EQ(rm->length, -1);
         EXPECT_EQ(rm->slot_count, 1);
         EXPECT_EQ(rm->end_slots, rm->slots);
         EXPECT_EQ(rm->generic, nullptr);
       }},
  };
}

}  // namespace

// Every case is read under all four line-end variants. Each read runs inside in_child, with DNA
// selected, and must print nothing on standard error.
TEST(ModelReadText, LineKindsAndRecords) {
  for (const TextCase &c : text_cases()) {
    std::vector<std::string> variants = line_end_variants(c.text);
    for (size_t v = 0; v < variants.size(); v++) {
      SCOPED_TRACE(std::string(c.what) + ", line-end variant " + std::to_string(v));
      in_child([&] {
        use_alphabet("DNA");
        std::string err;
        RModel *rm = nullptr;
        err = stderr_of([&] { rm = read_text(variants[v]); });
        EXPECT_EQ(err, "");
        ASSERT_NE(rm, nullptr);
        c.check(rm);
        free_rmodel(&rm);
      });
    }
  }
}

// The stream holds a junk line, then a block whose header has ":x", a "--" comment and a CRLF. A
// second block follows, and then one more plain line.
TEST(ModelReadText, HeaderKindAndTextAndStreamPosition) {
  in_child([] {
    use_alphabet("DNA");
    std::string text = "junk line\nMODEL:x -- globins, 2 sequences\r\nalphabet DNA\n1" + N17 +
                       "\nENDMODEL trailing\nREGULARIZER   ---   second\nGENERIC" + N17 +
                       "\nENDMODEL\nafter\n";
    FILE *f = modeltest::stream_of(text);
    char kind[200], rest[200];
    int line = 0;
    RModel *a = read_rmodel(f, "two.mod", &line, nullptr, kind, rest, 0);
    // The header kind stops before ":x", and rest is the text after "--", with the CRLF removed.
    EXPECT_STREQ(kind, "MODEL");
    EXPECT_STREQ(rest, "globins, 2 sequences");
    EXPECT_EQ(line, 5) << "the search counts the lines it passes";
    EXPECT_EQ(a->length, 1);
    // The stream is left after the ENDMODEL line: the next search finds the second block.
    char header[MODEL_LINE_BUFFER];
    int untouched = 42;
    // This call leaves the counter it is given unchanged (42 before and after). The header line
    // comes back with its newline.
    ASSERT_EQ(read_to_next_model(f, &untouched, header, sizeof header), 1);
    EXPECT_EQ(untouched, 42);
    EXPECT_STREQ(header, "REGULARIZER   ---   second\n");
    // Passing the found header makes read_rmodel start from that line instead of searching for
    // one.
    RModel *b = read_rmodel(f, "two.mod", &line, header, kind, rest, 0);
    EXPECT_STREQ(kind, "REGULARIZER");
    EXPECT_STREQ(rest, "second");
    // A block holding only a GENERIC record has no numbered nodes, so its length is -1.
    EXPECT_EQ(b->length, -1);
    EXPECT_NE(b->generic, nullptr);
    char after[100];
    // The second ENDMODEL is consumed, so the next line read is "after".
    ASSERT_NE(fgets(after, sizeof after, f), nullptr);
    EXPECT_STREQ(after, "after\n");
    // A return of 0 means no further header was found before end of file.
    EXPECT_EQ(read_to_next_model(f, &untouched, header, sizeof header), 0);
    fclose(f);
    free_rmodel(&a);
    free_rmodel(&b);
  });
}

// The reader's warnings, compared whole.
TEST(ModelReadText, Warnings) {
  // Each case gives the whole expected standard-error text, byte for byte, followed by a check of
  // the model that is still returned.
  struct Case {
    const char *what;
    std::string text;
    std::string err;
    std::function<void(RModel *)> check;
  } cases[] = {
      {"too few numbers before ENDMODEL", "MODEL\nalphabet DNA\n1" + numbers(16) + "\nENDMODEL\n",
       "test.mod(3): Too few entries in a regularizer or model node\n"
       "\t check alphabet (was 16 should be 17 for alphabet DNA)\n",
       [](RModel *rm) {
         EXPECT_EQ(rm->length, 1);
         EXPECT_FLOAT_EQ(rm->slots[1]->insert[2], 0.16f) << "the node keeps what was read";
         EXPECT_EQ(rm->slots[1]->insert[3], 0.0f);
       }},
      {"too few numbers before the next record",
       "MODEL\nalphabet DNA\nBegin" + numbers(8) + "\n\nEnd" + N17 + "\nENDMODEL\n",
       "test.mod(3): Too few entries in a regularizer or model node\n"
       "\t check alphabet (was 8 should be 17 for alphabet DNA)\n",
       [](RModel *rm) {
         // The End line closes the short Begin record rather than supplying its missing numbers.
         EXPECT_NE(rm->begin, nullptr);
         EXPECT_NE(rm->end, nullptr) << "the record after the short one is read";
       }},
      {"extra characters, warned once per process",
       "MODEL\nalphabet DNA\n1" + numbers(18) + "\n2" + numbers(17) + " x\nENDMODEL\n",
       "test.mod(3): Extra characters (1" + numbers(18) +
           "\n) in regularizer or model node ignored ---\n"
           "   check alphabet (there should be 17 numbers for alphabet DNA).\n"
           "   Further warnings of this type suppressed.\nNode number 1\n",
       [](RModel *rm) { EXPECT_FLOAT_EQ(rm->slots[2]->insert[3], 0.17f); }},
      {"extra characters after a lettered record", "MODEL\nalphabet DNA\nGENERIC" + N17 + " 9\nENDMODEL\n",
       "test.mod(3): Extra characters (GENERIC" + N17 +
           " 9\n) in regularizer or model node ignored ---\n"
           "   check alphabet (there should be 17 numbers for alphabet DNA).\n"
           "   Further warnings of this type suppressed.\nNode name G\n",
       [](RModel *) {}},
      {"a comment after the last number is no extra character",
       "MODEL\nalphabet DNA\n1" + N17 + " % done\nENDMODEL\n", "", [](RModel *) {}},
      {"invalid lettered node", "MODEL\nalphabet DNA\nXnode" + N17 + "\n1" + N17 + "\nENDMODEL\n",
       "test.mod(3): Invalid node identifier X; node ignored\n",
       [](RModel *rm) {
         // The record with the unknown letter X is skipped, and reading goes on with node 1.
         EXPECT_EQ(rm->length, 1);
         EXPECT_FLOAT_EQ(rm->slots[1]->djump[0], 0.01f);
       }},
      {"two types for one node", "MODEL\nalphabet DNA\n3 F" + N17 + "\nTYPE 3 c\nENDMODEL\n",
       "Warning: test.mod(4):  Node 3 has two types: F and c.\n",
       [](RModel *rm) { EXPECT_EQ(rm->slots[3]->type, 'C'); }},
      {"node type set twice", "MODEL\nalphabet DNA\nTYPE 0 C\nBegin d" + N17 + "\nENDMODEL\n",
       "test.mod(4):  Node type set twice.  Using D\n", [](RModel *rm) { EXPECT_EQ(rm->begin->type, 'D'); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    in_child([&] {
      use_alphabet("DNA");
      RModel *rm = nullptr;
      std::string err = stderr_of([&] { rm = read_text(c.text); });
      EXPECT_EQ(err, c.err);
      ASSERT_NE(rm, nullptr);
      c.check(rm);
      free_rmodel(&rm);
      // Only the "once per process" case reads its text again. The earlier warning still
      // suppresses the second one within the same in_child.
      if (std::string(c.what).find("once per process") != std::string::npos) {
        err = stderr_of([&] { rm = read_text(c.text); });
        EXPECT_EQ(err, "") << "the second model gives no second warning";
        free_rmodel(&rm);
      }
    });
  }
}

// Bad input stops through the error routine, naming the file and the line.
TEST(ModelReadText, FatalErrors) {
  // The text after "%" runs ten characters past MODEL_LINE_BUFFER, so the line cannot fit the
  // reader's buffer.
  std::string long_line(MODEL_LINE_BUFFER + 10, '1');
  // Messages are regular expressions, so the parentheses around the line number are escaped. The
  // NUL case builds its string with an explicit length so that the embedded NUL stays in it.
  struct Case {
    const char *what;
    std::string text;
    const char *message;  // regular expression matched against standard error
  } cases[] = {
      {"no header", "alphabet DNA\n1" + N17 + "\n", "^Error: test.mod\\(2\\):  No model found in file\n\n$"},
      {"no ENDMODEL", "MODEL\nalphabet DNA\n1" + N17 + "\n\n",
       "^Error: test.mod\\(4\\): Incomplete model -- no ENDMODEL\n\n$"},
      {"end of file inside a record", "MODEL\nalphabet DNA\n1 0.5 0.5\n",
       "Too few entries.*\nError: test.mod\\(3\\): Incomplete model -- no ENDMODEL\n"},
      {"the next block starts before ENDMODEL",
       "MODEL\nalphabet DNA\n1" + N17 + "\nMODEL -- next\nENDMODEL\n",
       "^Error: test.mod\\(4\\): Incomplete model -- no ENDMODEL\n"},
      {"node number missing", "MODEL\nalphabet DNA\n*" + N17 + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\):  Node number expected\n"},
      {"node number not an integer", "MODEL\nalphabet DNA\n1.5" + N17 + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\):  Node number expected\n"},
      {"TYPE line without a number", "MODEL\nalphabet DNA\nTYPE F\nENDMODEL\n",
       "^Error: test.mod\\(3\\):  Node number expected\n"},
      {"TYPE line without a type", "MODEL\nalphabet DNA\nTYPE 3\nENDMODEL\n",
       "^Error: test.mod\\(3\\): TYPE line without a node type\n"},
      {"negative node number", "MODEL\nalphabet DNA\n-3" + N17 + "\nENDMODEL\n",
       "^QOR no longer supports negatively-numbered nodes in models\n.*\n.*\nError: Aborting\n$"},
      {"negative node in a TYPE line", "MODEL\nalphabet DNA\nTYPE -1 F\nENDMODEL\n",
       "^QOR no longer supports negatively-numbered nodes in models\n.*Error: Aborting\n$"},
      {"node number beyond the limit", "MODEL\nalphabet DNA\n1000001" + N17 + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\): node number 1000001 exceeds the limit of 1000000\n"},
      {"a word among the numbers", "MODEL\nalphabet DNA\n1 0.1 0.2 abc" + numbers(14) + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\): invalid number \"abc\" in a regularizer or model node\n$"},
      {"a number run into the next", "MODEL\nalphabet DNA\n1 0.1 1.0.0" + numbers(15) + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\): invalid number \"1.0.0\" in a regularizer or model node\n$"},
      {"a comma between numbers", "MODEL\nalphabet DNA\n1 0.1,0.2" + numbers(15) + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\): invalid number \"0.1,0.2\""},
      {"a continuation line of garbage",
       "MODEL\nalphabet DNA\n1" + numbers(9) + "\n;" + numbers(8) + "\nENDMODEL\n",
       "^Error: test.mod\\(4\\): invalid number \";\""},
      {"nan", "MODEL\nalphabet DNA\n1 0.1 nan" + numbers(15) + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\): invalid number \"nan\""},
      {"infinity", "MODEL\nalphabet DNA\n1 0.1 -inf" + numbers(15) + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\): invalid number \"-inf\""},
      {"beyond single precision", "MODEL\nalphabet DNA\n1 0.1 1e39" + numbers(15) + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\): number 1e39 is not a finite single-precision value in a regularizer or "
       "model node\n$"},
      {"a line longer than the buffer", "MODEL\nalphabet DNA\n%" + long_line + "\nENDMODEL\n",
       "^Error: test.mod\\(3\\): line longer than 99999 characters in model definition\n$"},
      {"a NUL byte", std::string("MODEL\nalphabet DNA\n1 0.1\0 0.2\nENDMODEL\n", 36),
       "^Error: test.mod\\(3\\): NUL byte in model definition\n$"},
      {"a bad node-label line", "MODEL\nalphabet DNA\nNODELABELS 1-x: 3\nENDMODEL\n",
       "^Error: test.mod: invalid node label line:\nNODELABELS 1-x: 3\n\n$"},
      {"an alphabet line after the nodes it would resize",
       "MODEL\nalphabet DNA\n1" + N17 + "\nalphabet protein\nENDMODEL\n",
       "^Error: alphabet is DNA, trying to set it to protein.\n"},
  };
  // Each case runs as a death test. A reader that returned normally would reach exit(0), which
  // fails the required exit code 1.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          use_alphabet("DNA");
          read_text(c.text);
          exit(0);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

// An alphabet line for another track must precede the nodes: they are sized by the alphabet
// current when they are made.
TEST(ModelReadText, AlphabetLineAfterNodesOfAnotherSize) {
  // This text has no alphabet line before node 1, so the node is made at DNA size. The later
  // protein line must then stop the read with this message, not the "alphabet is DNA" message seen
  // in FatalErrors.
  EXPECT_EXIT(
      {
        use_alphabet("DNA");
        read_text("MODEL\n1" + N17 + "\nalphabet protein\nENDMODEL\n", nullptr, 1);
        exit(0);
      },
      testing::ExitedWithCode(1),
      "^Error: test.mod\\(3\\): the alphabet line must come before the first node record\n");
}

TEST(ModelReadText, GlobinProfile) {
  in_child([] {
    // No alphabet is chosen here: the fixture's own alphabet line selects protein, which is
    // checked below.
    init_alphabets();
    FILE *f = fopen(QOR_TEST_DATA "/model_globins4.mod", "r");
    ASSERT_NE(f, nullptr);
    RModel *rm = nullptr;
    int line = 0;
    char kind[MODEL_LINE_BUFFER], text[MODEL_LINE_BUFFER];
    std::string err =
        stderr_of([&] { rm = read_rmodel(f, "model_globins4.mod", &line, nullptr, kind, text, 0); });
    fclose(f);
    EXPECT_EQ(err, "");
    ASSERT_NE(rm, nullptr);
    ASSERT_NE(alphabet, nullptr);
    EXPECT_STREQ(alphabet->name, "protein");
    EXPECT_STREQ(kind, "MODEL");
    EXPECT_STREQ(text, "globins4, L=149 (end core, begin core)");
    EXPECT_EQ(rm->length, 149);
    // 1829 is the fixture's total line count, since the reader counts up to and including
    // ENDMODEL.
    EXPECT_EQ(line, 1829) << "every line of the file is counted";
    // A length of 149 means slots 0 (Begin) through 150 (End) must all exist, and none of them
    // carries a type.
    for (int k = 0; k <= 150; k++) {
      ASSERT_NE(rm->slots[k], nullptr) << k;
      EXPECT_EQ(rm->slots[k]->type, 0) << k;
    }
    EXPECT_NE(rm->freqave, nullptr);
    EXPECT_EQ(rm->generic, nullptr);
    // Spot values from the file: node 149's transitions into D and the end node's into M.
    EXPECT_FLOAT_EQ(rm->slots[149]->djump[0], 0.3847724686f);
    EXPECT_FLOAT_EQ(rm->slots[149]->ijump[2], 0.7776735435f);
    EXPECT_FLOAT_EQ(rm->end->mjump[1], 0.8012141261f);
    // insert[19] is the twentieth protein insert value, the last of the Begin node's inserts.
    EXPECT_FLOAT_EQ(rm->begin->insert[19], 0.0269102191f);
    free_rmodel(&rm);
  });
}

// Every number of a node record holds exactly the single-precision value strtof gives for its text
// (bit for bit): the signs and forms the reader accepts, ties and near-ties of the rounding, long
// mantissas, subnormal values and values that underflow to zero, and many random decimals.
TEST(ModelReadText, NumbersRoundLikeStrtof) {
  std::vector<std::string> texts = {
      "0",
      "-0",
      "+0",
      "+1",
      "-1",
      ".5",
      "5.",
      "-.25",
      "+.75",
      "007",
      "1e3",
      "1E3",
      "1e+3",
      "1e-3",
      "1E-03",
      "-2.5e+1",
      "+2.5E-1",
      "0.1",
      "0.2",
      "0.3",
      "3.4028234e38",
      "3.40282356e38",
      "1.17549435e-38",
      "1.4e-45",
      "7e-46",
      "1e-50",
      "-1e-50",
      "1e-40",
      "9.99999e-39",
      "1.000000059604644775390625",            // halfway between 1 and the next float: ties to even
      "1.0000000596046447753906250000000001",  // just above halfway
      "1.0000000596046447753906249999999999",  // just below halfway
      "1.000000178813934326171875",            // halfway, rounding up to the even neighbour
      "0.00000000000000000000000000000000000000000000140129846432481707092372958328991613128026194187651577",
      "123456789012345678901234567890",
      "0.000000000000000000000000000000000000000000000000000001e50"};
  // The fixed seed generates the same 2000 random texts on every run.
  std::mt19937 random(20050715);
  for (int i = 0; i < 2000; i++) {
    // Every third text is negative; of the rest, every seventh is explicitly positive.
    std::string t = (i % 3 == 0) ? "-" : (i % 7 == 0) ? "+" : "";
    // The integer part has 0 to 11 digits and the fraction 0 to 29 digits.
    int whole = static_cast<int>(random() % 12), fraction = static_cast<int>(random() % 30);
    for (int d = 0; d < whole; d++) t += static_cast<char>('0' + random() % 10);
    // With no integer digits, a fraction of at least one digit is forced, so a text never becomes
    // a bare "." or an empty string.
    if (fraction > 0 || whole == 0) {
      t += '.';
      for (int d = 0; d < std::max(fraction, 1); d++) t += static_cast<char>('0' + random() % 10);
    }
    // Even-numbered texts get an exponent from -55 to 24.
    if (i % 2 == 0) t += "e" + std::to_string(static_cast<int>(random() % 80) - 55);
    texts.push_back(t);
  }
  // Records of 17 numbers (DNA); the last is padded.
  std::string text = "MODEL\nalphabet DNA\n";
  // Ceiling division: 36 fixed texts plus 2000 random ones make 2036 texts, and (2036 + 16) / 17 =
  // 120 records. The last record holds 13 texts followed by four "0.5" entries.
  const size_t records = (texts.size() + 16) / 17;
  for (size_t r = 0; r < records; r++) {
    text += std::to_string(r + 1);
    for (size_t j = 0; j < 17; j++) text += " " + (r * 17 + j < texts.size() ? texts[r * 17 + j] : "0.5");
    text += "\n";
  }
  text += "ENDMODEL\n";
  in_child([&] {
    use_alphabet("DNA");
    RModel *rm = nullptr;
    EXPECT_EQ(stderr_of([&] { rm = read_text(text); }), "");
    ASSERT_NE(rm, nullptr);
    ASSERT_EQ(rm->length, static_cast<int>(records));
    for (size_t i = 0; i < texts.size(); i++) {
      // Text i lands in node i / 17 + 1, at block index i % 17. For example, text 40 is node 3,
      // index 6.
      float read = rm->slots[i / 17 + 1]->block[i % 17];
      float wanted = strtof(texts[i].c_str(), nullptr);
      uint32_t read_bits, wanted_bits;
      // Comparing bit patterns separates -0 from +0 and catches a difference in the last bit of
      // rounding, which EXPECT_FLOAT_EQ would allow.
      memcpy(&read_bits, &read, sizeof read);
      memcpy(&wanted_bits, &wanted, sizeof wanted);
      EXPECT_EQ(read_bits, wanted_bits) << texts[i];
    }
    free_rmodel(&rm);
  });
}

TEST(ModelReadText, SkipModel) {
  FILE *f = modeltest::stream_of("MODEL\n1 2 3\nBINARY\nENDMODEL\nnext\n");
  char buf[100];
  // The header line is read first, so skip_model starts inside the block with the count at 1.
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  int line = 1;
  EXPECT_EQ(stderr_of([&] { skip_model(f, "p.txt", &line); }), "");
  EXPECT_EQ(line, 4);
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "next\n");
  fclose(f);

  // Without an ENDMODEL, the two lines up to end of file are counted (7 becomes 9) and the message
  // is printed, but the call returns normally.
  f = modeltest::stream_of("1 2 3\n\n");
  line = 7;
  EXPECT_EQ(stderr_of([&] { skip_model(f, "p.txt", &line); }),
            "p.txt: ENDMODEL not found before end of file in model definition.\n");
  EXPECT_EQ(line, 9);
  fclose(f);
}
