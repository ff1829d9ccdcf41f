// The alignment run of a sequence table: setting up the DP engine for the longest sequence and
// aligning every sequence of the table in turn, with the end-FIM delete step taken back.
//
// Sections: set-up | alignment of a table | threads
#ifndef QOR_FORWARD2_ALIGN_RUN_H
#define QOR_FORWARD2_ALIGN_RUN_H

#include <vector>

#include "init/init.h"
#include "models/models.h"
#include "sequence/sequence.h"
#include "util/util.h"

namespace qor {

// ---- Set-up -----------------------------------------------------------------------------------

// Records the nine settings of an alignment run and sets the DP engine up for sequences of at most
// maxlen residues (traceback storage, no output file). A style other than 1, 4 and 5 becomes 1.
void setup_alignment(Model **models, const float *coefficients, int ntracks, int maxlen, int sw,
                     double jump_in_prob, double jump_out_prob, int style, int pseq_method);

// ---- Alignment of a table ---------------------------------------------------------------------

// Aligns every sequence of table (alignment string and score stored in the sequence); with
// score_info also stores each null-model score and returns their mean, else returns 0. Unless
// keep_fim_delete is set, the delete step through an appended end FIM is taken back. An empty table
// gives a warning and 0.
double align_sequences(Model **models, const float *coefficients, int ntracks, SequenceTable *table,
                       const ScoreParams *score_info, int sw, int style, int pseq_method, double jump_in_prob,
                       double jump_out_prob, int track, int keep_fim_delete);

// ---- Threads ----------------------------------------------------------------------------------

// The most threads an alignment run uses.
constexpr int MAX_ALIGNMENT_THREADS = MAX_WORKER_THREADS;
// The threads of an alignment run: QOR_THREADS when it is a whole number from 1 up, else the
// processors this process may run on (sched_getaffinity); at most MAX_ALIGNMENT_THREADS.
int alignment_threads();
// align_sequences' work after the set-up, on `threads` threads: every sequence's alignment, score,
// null score (with score_info) and messages as one thread gives them, the messages written in table
// order; a fatal error ends the run as it would on one thread, once every thread has stopped.
void align_table_threads(Model **models, const float *coefficients, int ntracks, SequenceTable *table,
                         const ScoreParams *score_info, int track, int keep_fim_delete, int threads);
// The smallest number of sequences in a group of an alignment run on threads: enough to fill the
// widest lanes (a group the lanes do not fill runs one sequence at a time).
constexpr int GROUP_MIN = 16;
// The work of an alignment run on `threads` threads: the table's sequences (table indices) in
// groups of like length, each in table order; every group but the last holds a multiple of
// GROUP_MIN sequences, and the last at least GROUP_MIN when the table does.
std::vector<std::vector<int>> work_groups(const SequenceTable *table, int threads);
// forback2 on every sequence of table (costs dropped) on the run's threads, with the engine the
// calling thread has set up; results and messages as on one thread, in table order.
void forback2_table(SequenceTable *table, int track);

}  // namespace qor

#endif
