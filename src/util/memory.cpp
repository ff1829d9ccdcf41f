// Memory and fatal errors: allocation that never returns null, row arrays, and the error routine
// (which also removes the run's unfinished output files).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "util/util.h"

namespace qor {

// ---- The fatal-error routine ------------------------------------------------------------------

void (*error_exit_hook)() = nullptr;

// Never returns. When error_handover is set, the message is first formatted into a string: one
// vsnprintf pass with a null buffer measures it, and a second pass fills it using a va_copy,
// because the first pass consumes args. Stdout is then flushed and the progress line erased so the
// message starts on its own line. Unfinished outputs are abandoned before the hook runs and the
// process exits with status 1.
void error(const char *format, ...) {
  if (error_handover != nullptr) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    error_handover(text.c_str());
  }
  fflush(stdout);
  progress_interrupt();
  fputs("Error: ", stderr);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  fflush(stderr);
  abandon_outputs();
  if (error_exit_hook != nullptr) error_exit_hook();
  exit(1);
}

// ---- Allocation -------------------------------------------------------------------------------

void *mem_alloc(int size) {
  // A negative size is reported as out of memory. Every block gets 4 bytes beyond size, zeroed
  // here.
  void *p = size < 0 ? nullptr : calloc(static_cast<size_t>(size) + 4, 1);
  if (p == nullptr) error("out of memory allocating %d bytes", size);
  return p;
}

void *mem_alloc_uncleared(int size) {
  void *p = size < 0 ? nullptr : malloc(static_cast<size_t>(size) + 4);
  if (p == nullptr) error("out of memory allocating %d bytes", size);
  return p;
}

void *mem_realloc(void *ptr, int size) {
  void *p = size < 0 ? nullptr : realloc(ptr, static_cast<size_t>(size) + 4);
  if (p == nullptr) error("out of memory reallocating %d bytes", size);
  return p;
}

// ---- Row arrays -------------------------------------------------------------------------------

void advise_huge_pages(void *p, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole 2 MiB pages inside the block are advised. The start is rounded up and the end
  // rounded down, so p=0x1F0000 with n=0x400000 advises 0x200000 through 0x400000.
  const uintptr_t page = uintptr_t(1) << 21;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p, (void)n;
#endif
}

void **double_alloc(int n, int m, int elsize) {
  long long rowbytes = static_cast<long long>(m) * elsize;
  // These limits keep the row size and the pointer array within an int, so the casts below cannot
  // wrap.
  if (n < 0 || rowbytes < 0 || rowbytes > 0x7ffffff0LL ||
      static_cast<long long>(n) * static_cast<long long>(sizeof(void *)) > 0x7ffffff0LL)
    error("out of memory allocating %lld bytes", static_cast<long long>(n) * rowbytes);
  void **rows = static_cast<void **>(mem_alloc(n * static_cast<int>(sizeof(void *))));
  for (int i = 0; i < n; i++) rows[i] = mem_alloc(static_cast<int>(rowbytes));
  return rows;
}

// Accepts a null rows pointer. n must not exceed the row count given to double_alloc.
void double_free(void **rows, int n) {
  if (rows == nullptr) return;
  for (int i = 0; i < n; i++) {
    if (rows[i] != nullptr) {
      free(rows[i]);
      rows[i] = nullptr;
    }
  }
  free(rows);
}

}  // namespace qor
