// Forward kernel, scalar reference: log-sum over all paths (the vector form is in
// dprow_sum_fast.cpp). The recurrence itself is written once, in dprow_impl.h.
#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/dprow_variants.h"

namespace qor {

DPcell *dprow_forward_ref(const DProwArgs &args) {
  return dprow::dprow_kernel<dprow::ForwardOptions>(args);
}

}  // namespace qor
