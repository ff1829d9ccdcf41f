// Emission-only alignment kernel: minimum with trace codes, no transition costs (posterior costs).
// The recurrence itself is written once, in dprow_impl.h.
#include "forward2/kernels/dprow_impl.h"

namespace qor {

DPcell *dprow_zalign(const DProwArgs &args) {
  return dprow::dprow_kernel<dprow::ZAlignOptions>(args);
}

}  // namespace qor
