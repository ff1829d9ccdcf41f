// Fuzz target: a model file carried through to the alignments, as fitseq carries it -- the model read
// and prepared (as fuzz_model does), a few fixed sequences aligned to it by the DP engine and written
// as A2M, and with the second pass the posteriors of the alignments and both posterior files. The
// first byte chooses the alphabet in force (protein or DNA, the sequences' alphabet), FIMs at the
// ends, the local mode and the alignment style (1, 4 or 5); the second the jump probabilities, a
// row store small enough to force checkpoints, and the second pass; the rest is the model file, and
// where it holds a line "//sequences", what follows that line is the sequence file instead of the
// fixed one (so that the sequences are mutated too). Models of more than 150 nodes and sequence
// files of more than 4000 bytes are left unaligned, so that one input stays quick.
#include <algorithm>

#include "forward2/align_run.h"
#include "forward2/forward2.h"
#include "fuzz_common.h"
#include "seqfile/seqfile.h"
#include "sequence/sequence.h"

namespace {

// Sequences of the run in the work directory: globin fragments (protein) or short DNA, with an
// empty sequence and a one-residue one among them.
const char *sequence_file(bool dna) {
  static std::string paths[2];
  std::string &path = paths[dna ? 1 : 0];
  if (path.empty()) {
    const char *text = dna ? ">d1\nACGTTGCAACGTAGCTAGCTAGGATCCA\n>d2\nA\n>d3\n\n>d4\nTTTTGGGGCCCCAAAANACGT\n"
                           : ">g1\nVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHF\n>g2\nW\n>g3\n\n"
                             ">g4\nVHLTPEEKSAVTALWGKVNVDEVGGEALGRLLVVYPWTQRFFESFGDLSTPDAVMGNPKVKAHGKKVLGAF\n";
    path = qor_fuzz::write_input(reinterpret_cast<const uint8_t *>(text), strlen(text),
                                 dna ? "dna.seq" : "prot.seq");
  }
  return path.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::setup();
  if (size < 2) return 0;
  static FILE *sink = fopen("/dev/null", "w");
  const uint8_t mode = data[0], more = data[1];
  const bool dna = mode & 1;
  const char *seqs = sequence_file(dna);
  static const char marker[] = "\n//sequences\n";
  const uint8_t *end = data + size;
  const uint8_t *cut = std::search(data + 2, end, marker, marker + sizeof marker - 1);
  std::string own;
  if (cut != end) {
    const uint8_t *from = cut + sizeof marker - 1;
    if (end - from > 4000) return 0;
    own = qor_fuzz::write_input(from, static_cast<size_t>(end - from), "in.seq");
    seqs = own.c_str();
  }
  const std::string path =
      qor_fuzz::write_input(data + 2, static_cast<size_t>(cut - (data + 2)) + (cut != end), "in.mod");
  qor_fuzz::run_one([&] {
    qor::free_forward2();  // an input that ended in a fatal error leaves the engine set up
    qor::init_alphabet_by_name(dna ? "DNA" : "protein", 0, "fuzz");
    qor::RModel *rm = nullptr;
    if (qor::read_first_rmodel(path.c_str(), "initial model", 0, &rm, 1) != 1 || rm == nullptr ||
        rm->length > 150) {
      qor::free_rmodel(&rm);
      return;
    }
    const int sw = (mode >> 2) & 3, style = (mode >> 4) % 3 == 0 ? 1 : 3 + (mode >> 4) % 3;
    qor::Model **models = nullptr;
    float *coefficients = nullptr;
    int count = qor::read_and_process_track_models(&rm, path.c_str(), &models, &coefficients, nullptr,
                                                   nullptr, (mode >> 1) & 1, sw, &qor::Score, sink, 0, 1);
    qor::SequenceTable *table = qor::alloc_sequence_table();
    qor::read_sequences(seqs, nullptr, 20, table, 1);
    const double jump_in = (more & 1) ? 0.3 : 1.0, jump_out = (more & 2) ? 0.05 : 1.0;
    qor::maxmem = (more & 4) ? 0 : 20000000;
    if (count > 0) {
      qor::align_sequences(models, coefficients, count, table, nullptr, sw, style, 0, jump_in, jump_out, 0,
                           0);
      qor::print_seqalignment(sink, table, 0, 0);
      if (more & 8) {  // the posterior pass of -pptrim
        qor::SeqInfo stats{};
        qor::seq_max_stats(table, &stats, 1, 1);
        qor::free_forward2();
        qor::init_forward2_tracks(models, coefficients, count, stats.max_length, sw, jump_in, jump_out,
                                  qor::fims_added() ? 100 : 6, 0, 2, nullptr);
        for (int i = 0; i < table->count; i++)
          if (table->items[i] != nullptr) qor::forback2(table->items[i], nullptr, 0);
        qor::print_seqpathalignment(sink, table, 0, 0, 1.0);
        qor::print_trimalignment(sink, table, 0, 0, 0.5);
      }
    }
    qor::free_forward2();
    qor::free_sequence_table(table);
    qor::free_track_models(&models, &coefficients, count);
    qor::free_rmodel(&rm);
  });
  return 0;
}
