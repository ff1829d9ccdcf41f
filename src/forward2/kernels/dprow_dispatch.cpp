// The implementation choice of the row kernels, in one place: which implementation the processor
// runs, the one QOR_SIMD asks for, the one in use (dprow_active_path, dprow_select_path), and the
// kernels by their plain names, each running its vector form from DPROW_AVX2 up (the minimum
// kernels their sixteen-node form at DPROW_AVX512) and its reference otherwise. The lanes (lanes.h)
// and the posterior combination read the same choice.
//
// Sections: implementation choice | kernels
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "forward2/dprow.h"
#include "forward2/kernels/dprow_variants.h"

namespace qor {
namespace {

// ---- Implementation choice --------------------------------------------------------------------

int detect_path() {
#if QOR_KERNELS_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl"))
    return DPROW_AVX512;
  if (__builtin_cpu_supports("avx2")) return DPROW_AVX2;
#endif
  return DPROW_SCALAR;
}

const int supported_path = detect_path();

// The supported implementation, or the one QOR_SIMD names (scalar, avx2, avx512), lowered to the
// supported one. Another value is ignored. With QOR_SIMD_REPORT set, the choice is written to the
// standard error stream ("kernels: avx2"), so that a test can tell which kernels a program runs.
int initial_path() {
  const char *v = getenv("QOR_SIMD");
  int path = supported_path;
  if (v != nullptr) {
    if (strcmp(v, "scalar") == 0) path = DPROW_SCALAR;
    if (strcmp(v, "avx2") == 0) path = DPROW_AVX2;
    if (strcmp(v, "avx512") == 0) path = DPROW_AVX512;
  }
  path = path < supported_path ? path : supported_path;
  if (getenv("QOR_SIMD_REPORT") != nullptr)
    fprintf(stderr, "kernels: %s\n",
            path == DPROW_AVX512 ? "avx512"
            : path == DPROW_AVX2 ? "avx2"
                                 : "scalar");
  return path;
}

// Zero (the reference kernels) until this file's initialisation has run.
int active_path = initial_path();

// Whether the vector forms run.
inline bool vectors() {
  return QOR_KERNELS_X86 && active_path >= DPROW_AVX2;
}

}  // namespace

int dprow_supported_path() {
  return supported_path;
}

int dprow_active_path() {
  return active_path;
}

int dprow_select_path(int path) {
  active_path = path < supported_path ? path : supported_path;
  if (active_path < DPROW_SCALAR) active_path = DPROW_SCALAR;
  return active_path;
}

// ---- Kernels ----------------------------------------------------------------------------------

#if QOR_KERNELS_X86
#define QOR_DISPATCH(vector_call, reference_call) return vectors() ? vector_call : reference_call
// The minimum kernels: sixteen nodes a vector at DPROW_AVX512, eight at DPROW_AVX2.
#define QOR_DISPATCH_MIN(name)                                  \
  return active_path >= DPROW_AVX512 ? name##_avx512(args)     \
         : active_path >= DPROW_AVX2 ? name##_avx2(args)       \
                                     : name##_ref(args)
#else
#define QOR_DISPATCH(vector_call, reference_call) return reference_call
#define QOR_DISPATCH_MIN(name) return name##_ref(args)
#endif

DPcell *dprow_viterbi(const DProwArgs &args) {
  QOR_DISPATCH_MIN(dprow_viterbi);
}

DPcell *dprow_align(const DProwArgs &args) {
  QOR_DISPATCH_MIN(dprow_align);
}

DPcell *dprow_swviterbi(const DProwArgs &args) {
  QOR_DISPATCH_MIN(dprow_swviterbi);
}

DPcell *dprow_swalign(const DProwArgs &args) {
  QOR_DISPATCH_MIN(dprow_swalign);
}

DPcell *dprow_forward(const DProwArgs &args) {
  QOR_DISPATCH(dprow_forward_avx2(args), dprow_forward_ref(args));
}

// No reference: false when the vector form does not run (the caller computes the rows one by one).
bool dprow_forward_pair(const DProwArgs &row, const DProwArgs &next) {
  QOR_DISPATCH(dprow_forward_pair_avx2(row, next), ((void)row, (void)next, false));
}

DPcell *dprow_backward(const DProwArgs &args) {
  QOR_DISPATCH(dprow_backward_avx2(args), dprow_backward_ref(args));
}

#undef QOR_DISPATCH
#undef QOR_DISPATCH_MIN

}  // namespace qor
