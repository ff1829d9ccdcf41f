// The implementations behind the row kernels: the scalar reference kernels, their vector (AVX2)
// forms, and the choice between them (dprow_dispatch.cpp) that dprow_viterbi, dprow_align,
// dprow_swviterbi, dprow_swalign, dprow_forward and dprow_backward make on every call.
//
// Sections: reference kernels | vector forms | implementation choice
#ifndef QOR_FORWARD2_KERNELS_DPROW_VARIANTS_H
#define QOR_FORWARD2_KERNELS_DPROW_VARIANTS_H

#include "forward2/dprow.h"
#include "forward2/sumlog.h"

// Whether the vector forms are compiled in (x86 with the GNU compilers' target attributes).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QOR_KERNELS_X86 1
#else
#define QOR_KERNELS_X86 0
#endif

namespace qor {

// ---- Reference kernels ------------------------------------------------------------------------
// The recurrence written node by node (dprow_impl.h); every faster form must give the same rows
// and trace codes. Same arguments as the kernels of forward2.h.

// Minimum (Viterbi) without trace, scalar reference.
DPcell *dprow_viterbi_ref(const DProwArgs &args);
// Minimum with trace codes, scalar reference.
DPcell *dprow_align_ref(const DProwArgs &args);
// Query-sequence minimum without trace, scalar reference.
DPcell *dprow_swviterbi_ref(const DProwArgs &args);
// Query-sequence minimum with trace codes, scalar reference.
DPcell *dprow_swalign_ref(const DProwArgs &args);

// Log-sum over all paths, scalar reference of dprow_forward.
DPcell *dprow_forward_ref(const DProwArgs &args);
// Log-sum over the reversed model with the transition-flow row, scalar reference of dprow_backward.
DPcell *dprow_backward_ref(const DProwArgs &args);

// Two consecutive forward rows at once: `row` (residue j, from row.prev into row.cur) and `next`
// (residue j+1, whose previous row is row.cur), exactly as two calls of dprow_forward. The vector
// form interleaves the rows' serial chains; it runs only when both residues are unconstrained,
// the mode grants both rows the same jumps, the two records describe consecutive rows of one
// pass (same tables, n, L, mode and jump costs) and the AVX2 kernels are active. Returns false,
// having computed nothing, when it does not run.
bool dprow_forward_pair(const DProwArgs &row, const DProwArgs &next);

// ---- Vector forms -----------------------------------------------------------------------------
// The same rows and trace codes as the references, eight nodes a vector (dprow_min_fast.cpp,
// dprow_sum_fast.cpp); call only where the processor has AVX2. The plain names choose.
#if QOR_KERNELS_X86
DPcell *dprow_viterbi_avx2(const DProwArgs &args);
DPcell *dprow_align_avx2(const DProwArgs &args);
DPcell *dprow_swviterbi_avx2(const DProwArgs &args);
DPcell *dprow_swalign_avx2(const DProwArgs &args);
DPcell *dprow_forward_avx2(const DProwArgs &args);
bool dprow_forward_pair_avx2(const DProwArgs &row, const DProwArgs &next);
DPcell *dprow_backward_avx2(const DProwArgs &args);
#endif
// The minimum kernels in their one-sequence AVX-512 form, sixteen nodes a vector
// (dprow_min_avx512.cpp); the plain names run them at DPROW_AVX512. They need a processor with
// AVX-512 F, BW and VL (dprow_supported_path() == DPROW_AVX512); elsewhere they are the references.
DPcell *dprow_viterbi_avx512(const DProwArgs &args);
DPcell *dprow_align_avx512(const DProwArgs &args);
DPcell *dprow_swviterbi_avx512(const DProwArgs &args);
DPcell *dprow_swalign_avx512(const DProwArgs &args);

// ---- Implementation choice --------------------------------------------------------------------

constexpr int DPROW_SCALAR = 0;  // the reference kernels
constexpr int DPROW_AVX2 = 1;    // the AVX2 kernels (x86-64 processors with AVX2); lanes of 8 sequences
constexpr int DPROW_AVX512 = 2;  // as DPROW_AVX2, and lanes of 16 sequences (AVX-512 F, BW and VL)

// The best implementation this processor runs: DPROW_AVX512, DPROW_AVX2 or DPROW_SCALAR.
int dprow_supported_path();
// The implementation the kernels use now: at first the supported one, or the one the environment
// variable QOR_SIMD names (scalar, avx2 or avx512), lowered to what the processor supports. The
// row kernels run their vector form from DPROW_AVX2 up; with DPROW_SCALAR combine_rows runs
// combine_rows_ref too; the Viterbi lanes (kernels/lanes.h) run 8 sequences wide at DPROW_AVX2 and
// 16 wide at DPROW_AVX512.
int dprow_active_path();
// Makes the kernels use `path`, lowered to what the processor supports; returns the implementation
// now in use. For tests and benchmarks that compare them.
int dprow_select_path(int path);

}  // namespace qor

#endif
