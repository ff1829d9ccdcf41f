// Traceback and alignment encoding: the walk over trace rows into a path code list, the
// run-length encoding of that list into the sequence's alignment string with the path's cost,
// and the backward walk over an existing alignment string.
//
// Sections: traceback | encoding | backward walk
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alphabet/alphabet.h"
#include "forward2/forward2.h"
#include "forward2/kernels/trace_walk.h"
#include "util/util.h"

namespace qor {

// ---- Traceback --------------------------------------------------------------------------------

void viterbi_traceback(const DPcell *trace, int32_t *path, int *path_length, int *state, int j, int *node) {
  (void)j;
  TraceWalk w{path, *path_length, *state, *node};
  auto code = [trace](int k, int32_t st) { return st == TRACE_D ? trace[k].D : st == TRACE_M ? trace[k].M : trace[k].I; };
  // Every fault is walked through; a jump in to a node other than 1 is reported.
  auto fault = [](TraceFault f, int32_t c) {
    if (f == TraceFault::jump_code) message(stderr, "Internal Error: vtb: jump to node other than 1 (%d)\n", c);
    return true;
  };
  trace_row(w, code, fault);
  path[w.len] = PATH_END;
  *path_length = w.len;
  *state = w.state;
  *node = w.node;
}

void fast_viterbi(int32_t *path, int *path_length, int s) {
  int len = *path_length;
  for (int j = s; j >= 0; j--) path[len++] = TRACE_I;
  path[len] = PATH_END;
  *path_length = len;
}

// ---- Encoding ---------------------------------------------------------------------------------

// Run kinds of the alignment string.
enum RunKind { RUN_INSERT = 0, RUN_MATCH = 100, RUN_DELETE = 200 };

// Extends the last byte when it is of this kind and below its maximum (insert 98, match 198,
// delete 254), else appends a new byte 1, 101 or 201.
static inline void extend_run(unsigned char *a, int *len, RunKind kind) {
  int maximum = kind == RUN_DELETE ? 254 : kind + 98;
  if (*len > 0 && a[*len - 1] > kind && a[*len - 1] <= maximum && (kind != RUN_INSERT || a[*len - 1] < 100))
    a[*len - 1]++;
  else
    a[(*len)++] = static_cast<unsigned char>(kind + 1);
}

static inline void start_run(unsigned char *a, int *len, RunKind kind) {
  a[(*len)++] = static_cast<unsigned char>(kind + 1);
}

// The emission tables of a sequence's tracks, looked up once per encoding: the engine's tables
// and the letters of every track, so that the per-residue costs read plain locals.
struct EmissionTracks {
  int count;                                 // tracks summed over
  const FBmodel *fb[MAX_TRACKS];             // each track's tables (FB where the track has none)
  const Sequence *seq;                       // letters read through dp_letter_index for codon tracks
  const unsigned char *letters[MAX_TRACKS];  // the track's letters, or null for a codon track
};

static void emission_tracks(EmissionTracks *e, const DPEngine &engine, const Sequence *seq) {
  FBmodel *fb0 = engine.FB;
  int tracks = engine.numtracks > 0 ? engine.numtracks : 1;
  e->count = tracks;
  e->seq = seq;
  for (int t = 0; t < tracks; t++) {
    e->fb[t] = engine.FBtrack[t] != nullptr ? engine.FBtrack[t] : fb0;
    const Alphabet *a = alphabets[t] != nullptr ? alphabets[t] : alphabet;
    e->letters[t] = a != nullptr && a->internal_id == CODON_ID ? nullptr : seq->tracks[t].letters;
  }
}

// Emission cost of residue r at node k over every track (match or insert tables); a letter
// without a table adds nothing.
static inline int64_t emission_cost(const EmissionTracks &e, int r, int k, bool match) {
  if (e.count == 1 && e.letters[0] != nullptr) {  // one track of letters: one table entry
    const FBmodel *fb = e.fb[0];
    int letter = e.letters[0][r];
    if (letter >= fb->num_letters) return 0;
    return match ? fb->mtables[letter][k] : fb->itables[letter][k];
  }
  int64_t c = 0;
  for (int t = 0; t < e.count; t++) {
    const FBmodel *fb = e.fb[t];
    int letter = e.letters[t] != nullptr ? e.letters[t][r] : dp_letter_index(e.seq, t, r, 0);
    if (letter < 0 || letter >= fb->num_letters) continue;
    c += match ? fb->mtables[letter][k] : fb->itables[letter][k];
  }
  return c;
}

// Transition cost entry 1, 2 or 3 (into D), 4..6 (into M) or 7..9 (into I) for a previous state p.
static inline int32_t trans_from(const FBtrans &t, int base, int p) {
  const int32_t *e = &t.d2d + base;
  return p == TRACE_D ? e[0] : p == TRACE_M ? e[1] : e[2];
}

int64_t encode_alignment(const int32_t *path, Sequence *seq, int L, Model *count_model) {
  return encode_alignment(dp_thread_engine(), path, seq, L, count_model);
}

// The encoding of one path list: the alignment string as it grows, the node and the next
// residue reached, and the path's cost so far.
struct PathEncoder {
  const FBtrans *T;
  int64_t jump_in, jump_out;
  EmissionTracks tracks;
  int n, L;
  int capacity;  // room beyond L + n + 2 for the byte splits of long runs: one byte a code
  unsigned char *a;
  int len = 0;
  int node = 0;     // the current node
  int residue = 0;  // the next residue
  int64_t cost = 0;

  // An encoder of a path of e codes for seq, with the tables and jump costs of engine.
  PathEncoder(const DPEngine &engine, const Sequence *seq, int model_length, int e)
      : T(engine.FB->trans),
        jump_in(engine.jump_in_cost),
        jump_out(engine.jump_out_cost),
        n(seq->length),
        L(model_length),
        capacity(L + n + 2 + e),
        a(static_cast<unsigned char *>(mem_alloc_uncleared(capacity))) {
    emission_tracks(&tracks, engine, seq);
  }

  // A residue emitted at the current node (match or insert tables); past the last residue a
  // malformed path emits nothing.
  void emit(bool match) {
    if (residue < n) cost += emission_cost(tracks, residue, node, match);
    residue++;
  }

  // The path's first state after the begin (the list's last code).
  void first(int32_t c) {
    if (c == TRACE_I) {
      start_run(a, &len, RUN_INSERT);
      cost += T[0].d2i;
      emit(false);
    } else if (c == TRACE_D) {
      start_run(a, &len, RUN_DELETE);
      node = 1;
      cost += T[1].d2d;
    } else {
      start_run(a, &len, RUN_MATCH);
      node = 1;
      cost += T[1].d2m;
      emit(true);
    }
  }

  // Whether code c stays within nodes 0..L+1, the residues and the string's room.
  bool fits(int32_t c) const { return len + 2 < capacity && node + (c >= 0 ? c : 1) <= L + 1 && residue <= n; }

  // A local jump over c nodes: in (from D_1: deletions up to node j + c - 1, then a match, which
  // it returns) or out (deletions of the skipped nodes; returns c).
  int32_t jump(int32_t c) {
    if (node > 1) {
      cost += jump_out;
      for (int x = 0; x < c; x++) extend_run(a, &len, RUN_DELETE);
      node += c;
      return c;
    }
    cost += jump_in;
    for (int x = 0; x < c - 1; x++) extend_run(a, &len, RUN_DELETE);
    node += c - 1;
    start_run(a, &len, RUN_MATCH);
    node++;
    emit(true);
    return TRACE_M;
  }

  // Path code c after code p (a transition's cost only from a state); returns the code that
  // stands for c as the next one's predecessor.
  int32_t step(int32_t c, int32_t p) {
    if (c == TRACE_I) {
      extend_run(a, &len, RUN_INSERT);
      if (p < 0) cost += trans_from(T[node], 6, p);
      emit(false);
    } else if (c == TRACE_M) {
      extend_run(a, &len, RUN_MATCH);
      node++;
      if (p < 0) cost += trans_from(T[node], 3, p);
      emit(true);
    } else if (c == TRACE_D) {
      extend_run(a, &len, RUN_DELETE);
      node++;
      if (p < 0) cost += trans_from(T[node], 0, p);
    } else {
      return jump(c);
    }
    return c;
  }
};

// The number of codes before PATH_END.
static int path_codes(const int32_t *path) {
  int e = 0;
  while (path[e] != PATH_END) e++;
  return e;
}

// A path list of e >= 1 codes starts at the end state's D and ends with a state's code.
static void check_path_ends(const int32_t *path, int e) {
  if (path[0] != TRACE_D) message(stderr, "Error in forward2:encode_algnment\n");
  assert(path[e - 1] < 0);
  if (path[e - 1] >= 0) {
    fprintf(stderr, "Assertion failed: align[i] < 0\n");
    abort();
  }
}

int64_t encode_alignment(const DPEngine &engine, const int32_t *path, Sequence *seq, int L,
                         Model *count_model) {
  (void)count_model;
  const int e = path_codes(path);
  free(seq->alignment);
  seq->alignment = nullptr;
  PathEncoder enc(engine, seq, L, e);
  if (e == 0) {
    enc.a[0] = enc.a[1] = 0;
    seq->alignment = enc.a;
    return 0;
  }
  check_path_ends(path, e);
  enc.first(path[e - 1]);
  int32_t p = path[e - 1];
  for (int i = e - 2; i >= 1; i--) {
    // A path of this model and sequence never leaves nodes 0..L+1 or runs past its residues or the
    // buffer; a malformed list is reported instead of read beyond the tables.
    if (!enc.fits(path[i])) {
      message(stderr, "Internal error in encode_alignment\n");
      break;
    }
    p = enc.step(path[i], p);
  }
  // Into the end state.
  const int j = enc.node;
  if (e >= 2 && path[1] < 0 && path[1] >= TRACE_I && j + 1 <= L + 1)
    enc.cost += trans_from(enc.T[j + 1], 0, path[1]);
  else
    message(stderr, "Internal error in encode_alignment\n");
  unsigned char *a = enc.a;
  a[enc.len] = a[enc.len + 1] = 0;
  void *shrunk = realloc(a, static_cast<size_t>(enc.len) + 2);
  seq->alignment = shrunk != nullptr ? static_cast<unsigned char *>(shrunk) : a;
  return enc.cost;
}

// ---- Backward walk ----------------------------------------------------------------------------

void AlignmentWalk::end() {
  free(bytes);
  bytes = nullptr;
}

int AlignmentWalk::start(const Sequence *seq, int L, int style) {
  end();
  const unsigned char *al = seq->alignment != nullptr ? seq->alignment : reinterpret_cast<const unsigned char *>("");
  int len = static_cast<int>(strlen(reinterpret_cast<const char *>(al)));
  bytes = static_cast<unsigned char *>(mem_alloc(len + 2));
  int w = 0;
  if (style == DP_STYLE_PATH_POSTERIOR_FIMS) bytes[w++] = 201;
  for (int i = len - 1; i >= 0; i--) bytes[w++] = al[i];
  bytes[w] = 100;
  pos = 0;
  node = L;
  residue = seq->length;
  return L;
}

int AlignmentWalk::step(int *match) {
  for (;;) {
    if (bytes == nullptr) return -1;
    unsigned char b = bytes[pos];
    if (b == 100 || node < 0) {
      end();
      return -1;
    }
    if (b > 200) {
      node -= b - 200;
      pos++;
      continue;
    }
    int result = node;
    if (b > 100) {
      node--;
      residue--;
      if (--bytes[pos] == 100) pos++;
      if (match != nullptr) *match = 1;
    } else {
      residue--;
      if (--bytes[pos] == 0) pos++;
      if (match != nullptr) *match = 0;
    }
    return result;
  }
}

int backstep_alignment(Sequence *seq, int L, int style, int *match) {
  AlignmentWalk &walk = dp_thread_engine().walk;
  return seq != nullptr ? walk.start(seq, L, style) : walk.step(match);
}

}  // namespace qor
