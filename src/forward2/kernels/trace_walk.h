// The Viterbi traceback's walk, written once for every walker: the one-sequence traceback over
// trace rows (viterbi_traceback, also the posterior-decoded path's), the Viterbi lanes' over their
// groups' masks and the decoding sweep's over its masks. A walker supplies the trace code of a
// state of node k in the row it walks, and says what becomes of a walk that leaves the ordinary
// paths; the steps, the jump in, the jump out and the path's end are the same for all.
//
// A path code list runs from the end state backwards: TRACE_D, TRACE_M, TRACE_I for a state, a
// code x >= 0 for a local jump over x nodes, PATH_END after the last.
#ifndef QOR_FORWARD2_KERNELS_TRACE_WALK_H
#define QOR_FORWARD2_KERNELS_TRACE_WALK_H

#include <cstdint>

#include "forward2/dprow.h"

namespace qor {

// Where a walk leaves the ordinary paths.
enum class TraceFault {
  begin_state,  // a delete or match state of node 0 (the begin) inside the path
  jump_code,    // a match's code >= 0 other than TRACE_JUMP_IN
  state,        // a code that is no state and no jump out's node
};

// A walk's position: the path codes so far, the state to enter next and its node.
struct TraceWalk {
  int32_t *path;
  int len;
  int32_t state;
  int node;
};

// The jump in: a match M_k whose trace code is TRACE_JUMP_IN was entered from D_1 by a local jump
// in over nodes 2..k-1. The match's path code becomes the jump's, k - 1, and the walk goes on at
// D_1.
inline void trace_jump_in(TraceWalk &w) {
  w.path[w.len - 1] = w.node - 1;
  w.node = 1;
  w.state = TRACE_D;
}

// The jump out: D_L whose trace code is x >= 0 (now the walk's state) was entered by a local jump
// out of M_x. The path code is the jump's, L - x, and the walk goes on at M_x (at D_1 for x = 1).
inline void trace_jump_out(TraceWalk &w) {
  const int32_t from = w.state;
  w.path[w.len++] = w.node - from;
  w.node = from;
  w.state = from == 1 ? TRACE_D : TRACE_M;
}

// The match state of node w.node: the residue, then node k-1 or a jump in (see trace_row).
template <class Code, class Fault>
inline bool trace_match(TraceWalk &w, Code &code, Fault &fault) {
  const int k = w.node;
  if (k == 0 && !fault(TraceFault::begin_state, 0)) return false;
  w.path[w.len++] = TRACE_M;
  const int32_t c = code(k, TRACE_M);
  if (c < 0) {
    w.state = c;
    w.node--;
  } else {
    if (c != TRACE_JUMP_IN && !fault(TraceFault::jump_code, c)) return false;
    trace_jump_in(w);
  }
  return true;
}

// Walks the trace row of one residue from w.state at w.node until the walk takes the residue (a
// match or an insert) or leaves node 0. code(k, state) is the trace code of the state (TRACE_D,
// TRACE_M or TRACE_I) of node k in the row. At a fault, fault(kind, code) says whether the walk
// goes on as the one-sequence traceback does (true) or stops (false, the result).
template <class Code, class Fault>
inline bool trace_row(TraceWalk &w, Code &&code, Fault &&fault) {
  while (w.node >= 0) {
    const int k = w.node;
    if (w.state == TRACE_D) {  // the delete state of node k: on within the row
      if (k == 0 && !fault(TraceFault::begin_state, 0)) return false;
      w.path[w.len++] = TRACE_D;
      w.state = code(k, TRACE_D);
      w.node--;
      continue;
    }
    if (w.state == TRACE_I) {  // the insert state: the residue, the node stays
      w.path[w.len++] = TRACE_I;
      w.state = code(k, TRACE_I);
      return true;
    }
    if (w.state == TRACE_M) return trace_match(w, code, fault);
    if (w.state < 0 && !fault(TraceFault::state, w.state)) return false;
    trace_jump_out(w);
  }
  return true;
}

// The path's end after its last row: the deletions from node `from` down to node 1 (the walk's
// node, or L + 1 for a sequence without residues), then PATH_END. Returns the list's length.
inline int trace_close(int32_t *path, int len, int from) {
  for (int k = from; k >= 1; k--) path[len++] = TRACE_D;
  path[len] = PATH_END;
  return len;
}

// The node a walk's path ends from: its last node, or L + 1 when the sequence has no residues.
constexpr int trace_close_node(int n, int L, int node) { return n == 0 ? L + 1 : node; }

}  // namespace qor

#endif
