// Which rows of a sequence allow local jumps, by the local mode (0 global, 1 semi-local, 2 local,
// any other as 0): semi-local jumps in (from the begin) at the first residue and out (towards the
// end) at the last, unless the sequence has one residue; local jumps in and out at every residue;
// global none. The backward pass walks the reversed model, so its jumps in are the forward jumps
// out and the other way round.
//
// The one statement of the rule: the row kernels (with_row_case), the paired forward rows, the
// driver, the Viterbi lanes, the log-sum lanes and the decoding sweep all take it from here.
#ifndef QOR_FORWARD2_KERNELS_JUMP_ROWS_H
#define QOR_FORWARD2_KERNELS_JUMP_ROWS_H

namespace qor {

// Whether row j grants jumps in.
constexpr bool row_jumps_in(int mode, int j) { return mode == 2 || (mode == 1 && j == 0); }

// Of a set of lanes at one row, those the row grants jumps out: all of `lanes` in local mode; in
// semi-local mode those of `last` (the lanes whose sequence's last residue the row holds) but those
// of `single` (the lanes whose sequence has one residue); none otherwise.
constexpr unsigned lanes_jumping_out(int mode, unsigned lanes, unsigned last, unsigned single) {
  return mode == 2 ? lanes : mode == 1 ? last & ~single : 0u;
}

// Whether row j of a sequence of n residues grants jumps out.
constexpr bool row_jumps_out(int mode, int j, int n) {
  return lanes_jumping_out(mode, 1u, j == n - 1 ? 1u : 0u, n == 1 ? 1u : 0u) != 0;
}

// Of lanes 0..count-1, lane s holding a sequence of length(s) residues, those whose row j grants
// jumps out.
template <class Length>
inline unsigned lanes_jumping_out(int mode, int j, int count, Length length) {
  unsigned last = 0, single = 0;
  if (mode == 1)
    for (int s = 0; s < count; s++) {
      if (j == length(s) - 1) last |= 1u << s;
      if (length(s) == 1) single |= 1u << s;
    }
  return lanes_jumping_out(mode, (1u << count) - 1, last, single);
}

// The jumps row j of n grants, in *in and *out.
inline void jumps_of_row(int mode, int j, int n, bool *in, bool *out) {
  *in = row_jumps_in(mode, j);
  *out = row_jumps_out(mode, j, n);
}

// The jumps of row j of the backward pass: in where the forward model jumps out, out where it
// jumps in.
inline void backward_jumps_of_row(int mode, int j, int n, bool *in, bool *out) { jumps_of_row(mode, j, n, out, in); }

// Whether rows j and i of a sequence of n residues grant the same jumps (so one loop serves both).
constexpr bool same_row_jumps(int mode, int j, int i, int n) {
  return row_jumps_in(mode, j) == row_jumps_in(mode, i) && row_jumps_out(mode, j, n) == row_jumps_out(mode, i, n);
}

}  // namespace qor

#endif
