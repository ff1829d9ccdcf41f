// The lane model made from a model's tables (lane_model.h).
#include "forward2/kernels/lane_model.h"

namespace qor {

bool prepare_lane_model(const FBmodel *fb, int reverse, int32_t jump_in, int32_t jump_out, LaneTables *tables,
                        LaneModel *lm) {
  // Each emission row of the lane model holds LANE_LETTERS letter indices, so a larger alphabet
  // cannot be laid out.
  if (fb->num_letters > LANE_LETTERS) return false;
  if (reverse && (fb->rmtables == nullptr || fb->ritables == nullptr || fb->rnodeinfo == nullptr))
    return false;
  const int L = fb->length;
  int32_t **mt = reverse ? fb->rmtables : fb->mtables, **it = reverse ? fb->ritables : fb->itables;
  *lm = LaneModel{};
  lm->L = L;
  lm->jump_in = jump_in, lm->jump_out = jump_out;
  lm->trans = reverse ? fb->rtrans : fb->trans;
  lm->info = reverse ? fb->rnodeinfo : fb->nodeinfo;
  int far = 0;  // nodes whose D->I and I->D are impossible
  for (int k = 0; k <= L + 1; k++)
    far += lm->trans[k].d2i >= COST_IMPOSSIBLE && (k == 0 || lm->trans[k].i2d >= COST_IMPOSSIBLE);
  // Example: L = 8 gives 10 nodes, so 10 * far >= 90 needs far >= 9.
  lm->far_di = 10 * far >= 9 * (L + 2);
  // Prefilled with DP_INFINITY so letter indices from num_letters up stay impossible.
  tables->match.assign(static_cast<size_t>(L + 2) * LANE_LETTERS, DP_INFINITY);
  tables->insert.assign(static_cast<size_t>(L + 2) * LANE_LETTERS, DP_INFINITY);
  for (int c = 0; c < fb->num_letters; c++)
    for (int k = 0; k <= L + 1; k++) {
      tables->match[LANE_LETTERS * k + c] = mt[c][k];
      tables->insert[LANE_LETTERS * k + c] = it[c][k];
    }
  tables->allow.assign(L + 2, 0);
  // Nodes 0, 1, L and L+1, and every node of the reversed tables, keep allow 0.
  if (!reverse)
    for (int k = 2; k <= L - 1; k++) {
      const char type = fb->nodeinfo[k].type;
      if (type != 'D' && type != 'E') tables->allow[k] |= LANE_ALLOW_IN;
      if (type != 'C' && type != 'D') tables->allow[k] |= LANE_ALLOW_OUT;
    }
  lm->match = tables->match.data();
  lm->insert = tables->insert.data();
  lm->allow = tables->allow.data();
  return true;
}

}  // namespace qor
