// The log-sum table: SUMLOG[d] is the cost correction for adding two probabilities whose costs
// differ by d (d = 0..7600); log05 marks it built.
#include <cmath>

#include "forward2/forward2.h"

namespace qor {

int32_t SUMLOG[SUMLOG_MAX + 1];
int32_t sumlog_padded[SUMLOG_MAX + 2];
int32_t log05 = 0;
PosConstraint noPosConstraint = {-1, 80000, 80000, 0};

void build_sumlog() {
  for (int d = 0; d <= SUMLOG_MAX; d++) {
    float e = static_cast<float>(exp(-d / 1000.0));
    float t = static_cast<float>(1.0 / (1.0 + static_cast<double>(e)));
    SUMLOG[d] = extended_cost(t);
    sumlog_padded[d] = SUMLOG[d];
  }
  sumlog_padded[SUMLOG_MAX + 1] = 0;
  log05 = extended_cost(0.5L);
}

}  // namespace qor
