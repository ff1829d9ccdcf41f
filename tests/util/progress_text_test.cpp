// The text of the progress line: the longest form that leaves the terminal's last column free, the
// time left only once enough work is done for it to mean something.
#include <gtest/gtest.h>

#include "util/util.h"

namespace {

struct TextCase {
  int width, pass;
  int64_t items, total_items, units, total_units;
  double elapsed;
  const char *expected;
};

TEST(ProgressText, LongestFormThatFitsTheTerminal) {
  const TextCase cases[] = {
      // The start of a run: nothing done, no estimate.
      {80, 1, 0, 20000, 0, 5000000, 0.0, "Aligned 0 of 20,000 sequences (0%), 0:00 elapsed"},
      {40, 1, 0, 20000, 0, 5000000, 0.0, "Aligned 0/20,000 seqs  0%  0:00"},
      {20, 1, 0, 20000, 0, 5000000, 0.0, "0/20,000  0%"},
      // One sequence done after a second: far too little for an estimate (it once read 16:10:13).
      {80, 1, 1, 20000, 310, 5000000, 1.0, "Aligned 1 of 20,000 sequences (0%), 0:01 elapsed"},
      // Enough done, but too soon.
      {80, 1, 9000, 20000, 2500000, 5000000, 2.9, "Aligned 9,000 of 20,000 sequences (50%), 0:03 elapsed"},
      // 62% after 14 s: 9 s left.
      {66, 1, 12345, 20000, 3100000, 5000000, 14.0,
       "Aligned 12,345 of 20,000 sequences (62%), 0:14 elapsed, 0:09 left"},
      {65, 1, 12345, 20000, 3100000, 5000000, 14.0, "Aligned 12,345/20,000 seqs  62%  0:14, 0:09 left"},
      {49, 1, 12345, 20000, 3100000, 5000000, 14.0, "Aligned 12,345/20,000 seqs  62%  0:14, 0:09 left"},
      {48, 1, 12345, 20000, 3100000, 5000000, 14.0, "12,345/20,000 seqs  62%  0:14, 0:09 left"},
      {41, 1, 12345, 20000, 3100000, 5000000, 14.0, "12,345/20,000 seqs  62%  0:14, 0:09 left"},
      {40, 1, 12345, 20000, 3100000, 5000000, 14.0, "12,345/20,000  62%  0:09 left"},
      {15, 1, 12345, 20000, 3100000, 5000000, 14.0, "62%  0:09 left"},
      {14, 1, 12345, 20000, 3100000, 5000000, 14.0, "62%"},
      {3, 1, 12345, 20000, 3100000, 5000000, 14.0, "62"},
      {1, 1, 12345, 20000, 3100000, 5000000, 14.0, ""},
      // Exactly 5% after 3 s: 57 s left; hours from 3600 s on.
      {80, 1, 50, 1000, 5000, 100000, 3.0, "Aligned 50 of 1,000 sequences (5%), 0:03 elapsed, 0:57 left"},
      {80, 1, 1000000, 2000000, 50000000, 100000000, 4000.0,
       "Aligned 1,000,000 of 2,000,000 sequences (50%), 1:06:40 elapsed, 1:06:40 left"},
      // The second pass says so in every form that has room for it.
      {80, 2, 0, 45, 0, 6519, 0.0, "Second pass, path posteriors: 0 of 45 sequences (0%), 0:00 elapsed"},
      {80, 2, 12345, 20000, 3100000, 5000000, 14.0,
       "Second pass, path posteriors: 12,345/20,000 seqs  62%  0:14, 0:09 left"},
      {40, 2, 12345, 20000, 3100000, 5000000, 14.0, "2nd pass: 12,345/20,000  62%  0:09 left"},
      {40, 2, 0, 45, 0, 6519, 0.0, "2nd pass: 0/45 seqs  0%  0:00"},
  };
  for (const auto &c : cases) {
    const std::string text =
        qor::progress_text(c.width, c.pass, c.items, c.total_items, c.units, c.total_units, c.elapsed);
    EXPECT_EQ(text, c.expected) << "width " << c.width << ", pass " << c.pass << ", " << c.items << " items";
    EXPECT_LT(text.size(), static_cast<size_t>(std::max(c.width, 1))) << text;
  }
}

}  // namespace
