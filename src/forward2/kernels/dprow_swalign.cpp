// Query-sequence alignment kernel: as the query-sequence Viterbi kernel, with trace codes. Scalar reference.
// The recurrence itself is written once, in dprow_impl.h; dprow_min_fast.cpp holds the kernel by the
// plain name, which runs the vector form where the processor has it.
#include "forward2/kernels/dprow_impl.h"
#include "forward2/kernels/dprow_variants.h"

namespace qor {

DPcell *dprow_swalign_ref(const DProwArgs &args) {
  return dprow::dprow_kernel<dprow::SWAlignOptions>(args);
}

}  // namespace qor
