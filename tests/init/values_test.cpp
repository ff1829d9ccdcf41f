// Parameter values outside their domain are refused by the frame, naming the parameter and the
// value; values at the edges of a domain are accepted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "init/init.h"

namespace {

using namespace qor;

// NaN fails both the probability check and the finiteness checks, and the expected messages show
// it printed as "nan".
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(ParameterValues, OutsideTheirDomainAreFatal) {
  struct Case {
    std::function<void()> set;
    const char *message;
  };
  // Each case changes one parameter after the defaults are restored. Its message is the whole
  // stderr line after "Error: ".
  const Case cases[] = {
      {[] { jump_in_prob = 1.5; }, "jump_in_prob must be a probability between 0 and 1, not 1.5"},
      {[] { jump_in_prob = -0.25; }, "jump_in_prob must be a probability between 0 and 1, not -0.25"},
      {[] { jump_out_prob = kNaN; }, "jump_out_prob must be a probability between 0 and 1, not nan"},
      {[] { maxmem = -1; }, "maxmem must not be negative, not -1"},
      {[] { maxposdecodemem = -5; }, "maxposdecodemem must not be negative, not -5"},
      {[] { pptrim = kNaN; }, "pptrim must be a finite number, not nan"},
      {[] { pptrim = kInf; }, "pptrim must be a finite number, not inf"},
      {[] { pptrim = -0.5; }, "pptrim must not be negative, not -0.5"},
      {[] { ppscale = 0.0; }, "ppscale must be greater than 0, not 0"},
      {[] { ppscale = -kInf; }, "ppscale must be a finite number, not -inf"},
      {[] { fimtrans = kNaN; }, "fimtrans must be a finite number, not nan"},
      {[] { fimstrength = kInf; }, "fimstrength must be a finite number, not inf"},
      {[] { max_seq_length = -2; }, "max_seq_length must not be negative, not -2"},
  };
  for (const Case &c : cases) {
    // EXPECT_EXIT runs the block in a child process, so the global changed by c.set() never
    // reaches the next case. The ^ and \n$ anchors require the error line to be the only stderr
    // output.
    EXPECT_EXIT(
        {
          initialize_variables();
          c.set();
          check_parameter_values();
        },
        testing::ExitedWithCode(1), std::string("^Error: ") + c.message + "\n$")
        << c.message;
  }
}

TEST(ParameterValues, EdgesOfTheDomainsAreAccepted) {
  // The defaults are checked first, so a failure there is not blamed on the edge values. The final
  // exit(0) is required because a block that returns without exiting fails EXPECT_EXIT. ppscale
  // 1e-300 sits just above 0, which is refused. fimtrans -3.0 passes because only its finiteness
  // is checked.
  EXPECT_EXIT(
      {
        initialize_variables();
        check_parameter_values();  // the defaults
        jump_in_prob = 0.0;
        jump_out_prob = 1.0;
        maxmem = 0;
        maxposdecodemem = 0;
        pptrim = 0.0;
        ppscale = 1e-300;
        fimtrans = -3.0;
        fimstrength = 0.0;
        max_seq_length = 0;
        check_parameter_values();
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
