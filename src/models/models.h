// Models: node, environment, cost-table, model and model-bundle records with their allocation,
// copying and release; the model file reader (text and binary bodies) and the model file writer;
// model preparation: the cost of a probability, assembly of a model read from a file,
// normalisation, the integer cost tables; free insertion modules (FIMs), insert methods and local
// modes; loading the models of a run (model parameter, per-track model files, query sequence);
// substitution matrices.
//
// Sections: records | allocation and release | shared insert tables | reading | writing |
//           costs | assembly, normalisation, cost tables | FIMs, insert methods, local modes |
//           loading | substitution matrices
#ifndef QOR_MODELS_MODELS_H
#define QOR_MODELS_MODELS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "init/init.h"
#include "sequence/sequence.h"

namespace qor {

// ---- Records ----------------------------------------------------------------------------------

// Structural environment of a node; a fresh record holds -1, -1, 0.
struct NodeEnv {
  int32_t acc;   // accessibility class
  int32_t env;   // environment class
  int32_t code;  // combined environment code
};

// One model node. The five tables are views into block, laid out in file order: into D_k from
// D, M, I of node k-1; into M_k from D, M, I of node k-1; into I_k from D, M, I of node k; then
// flength match and flength insert emissions (flength of the alphabet current at allocation).
struct Node {
  char type;             // 0 ordinary, 'F' FIM, '$' FIM-to-be, 'C', 'D', 'E' codon nodes
  float *block;          // 2 * flength + 9 numbers, owned
  int32_t block_length;  // 2 * flength + 9
  float *djump;          // block + 0
  float *mjump;          // block + 3
  float *ijump;          // block + 6
  float *match;          // block + 9
  float *insert;         // block + 9 + flength
  NodeEnv *env;          // owned, or null
  int32_t label;         // node label, -1 when unlabeled
};

// Integer cost tables of one node (thousandths of a nat), views into block as in Node but with
// fwild_length emission entries.
struct ModWeight {
  int32_t *block;        // 2 * fwild_length + 9 costs, owned
  int32_t block_length;  // 2 * fwild_length + 9
  int32_t *djump;
  int32_t *mjump;
  int32_t *ijump;
  int32_t *match;
  int32_t *insert;
};

// A prepared model: nodes 0 (begin) to length + 1 (end) and the side tables of preparation.
struct Model {
  int32_t length;         // L
  int32_t is_seqmodel;    // 1 for a query-sequence model
  Node *generic;          // owned or null
  Node *lettcount;        // owned or null
  Node *freqave;          // owned or null
  Node **nodes;           // L + 2 owned node pointers
  Node *fim_node;         // owned or null: the FIM insert distribution in effect
  int32_t fim_method;     // method that filled fim_node; FIM_METHOD_NONE when none did
  ModWeight *fim_weight;  // owned or null
  ModWeight **weights;    // null, or L + 2 owned cost tables
  int32_t **matrix;       // owned substitution matrix (fwild_length + 1 rows) or null
  int32_t gap_cost;       // query-sequence models: gap opening cost
  int32_t continue_cost;  // query-sequence models: gap extension cost
  Sequence *query;        // owned query sequence or null
};

// fim_method of a model whose fim_node nobody filled.
constexpr int32_t FIM_METHOD_NONE = 9;

// A model as read from a file: optional nodes indexed by their node numbers.
struct RModel {
  int32_t length;      // highest node number that appeared (-1 if none)
  int32_t neg_count;   // extra slots after the end slot (0 for every file read)
  int32_t slot_count;  // length + neg_count + 2
  Node *generic;       // owned or null
  Node *lettcount;     // owned or null
  Node *freqave;       // owned or null
  Node *begin;         // alias of slots[0], not owned
  Node *end;           // alias of the end slot, not owned
  Node **slots;        // slot_count owned node pointers, each possibly null
  Node **end_slots;    // slots + length + 1: the end node, then the extra slots
};

// ---- Allocation, copying and release ----------------------------------------------------------

// Ensures an alphabet is selected, then returns a node sized by it: type 0, numbers 0, no
// environment, label -1.
Node *alloc_node();
// Releases the node's environment, its block and the node; null does nothing.
void free_node(Node *node);
// Copies type, label and all numbers from src into dst (as many as both blocks hold); copies the
// environment fields only when both nodes have one.
void copy_node(const Node *src, Node *dst);
// A new node holding a copy of node (without its environment); null gives null.
Node *dup_node(const Node *node);
// A fresh environment record: -1, -1, 0.
NodeEnv *alloc_NodeEnv();
// Copies the three fields when both records exist.
void copy_node_env(const NodeEnv *src, NodeEnv *dst);
// Releases an environment record; null does nothing.
void free_NodeEnv(NodeEnv *env);
// The node's environment code, 0 when it has no environment.
int32_t GetEnvCode(const Node *node);

// A cost-table record sized by the current alphabet, all costs 0.
ModWeight *alloc_mod_weight_entry();
// Releases a cost-table record; null does nothing.
void free_mod_weight_entry(ModWeight *weight);
// Gives the model length + 2 fresh cost tables and a fresh fim_weight.
void alloc_mod_weight(Model *model);
// Releases the model's cost tables and fim_weight and nulls both fields.
void free_mod_weight(Model *model);

// A model of length |n| with |n| + 2 node entries, fresh nodes when n > 0 and null otherwise;
// fim_method FIM_METHOD_NONE, everything else 0 or null.
Model *alloc_model(int32_t n);
// Sets every number of nodes 0..L+1 to x and every node's type to 0.
void init_model(Model *model, float x);
// Releases the nodes, the special nodes, fim_node, the cost tables, the matrix and the query,
// then the record; null does nothing.
void free_model(Model *model);

// With null: a new bundle with every field 0 or null. With a bundle whose length and neg_count
// are set: allocates its slot_count empty slots, sets end_slots; returns that bundle.
RModel *alloc_rmodel(RModel *rmodel);
// Releases every slot's node, the special nodes, the slots and the record; nulls *holder.
void free_rmodel(RModel **holder);

// ---- Shared insert tables ---------------------------------------------------------------------

// 1 when the two nodes' insert tables agree exactly in all flength entries, else 0.
int node_ins_is_same(const Node *a, const Node *b);
// Over nodes[0..n] (skipping index skip and null entries): *fim_index is the index of the first
// FIM when every FIM shares its insert table (-1 when they do not, or there is no FIM);
// *other_index likewise for the non-FIM nodes.
void check_node_array(Node *const *nodes, int n, int skip, int *fim_index, int *other_index);

// ---- Reading ----------------------------------------------------------------------------------

constexpr int MODEL_LINE_BUFFER = 100000;    // capacity of a text line of a model block
constexpr int MODEL_BINARY_PREAMBLE = 2000;  // capacity of a line before a binary image
// Largest node number (and node label) a model file may use; bounds every allocation sized by
// numbers read from a file.
constexpr int32_t MAX_MODEL_NODES = 1000000;

// Reads one model block from stream (source names it in messages, *line_number counts its lines).
// header is the block's header line; when null or empty the block is searched for first. kind and
// text, when given, receive the header's kind word and free text; each must hold as many bytes as
// the header line (MODEL_LINE_BUFFER when the header is searched for). Never returns null.
RModel *read_rmodel(FILE *stream, const char *source, int *line_number, const char *header, char *kind,
                    char *text, int track);
// Reads lines into line (capacity size) until one begins with a block header; 1 when found (left
// in line), 0 at end of file. *line_number is not advanced.
int read_to_next_model(FILE *stream, int *line_number, char *line, int size);
// Reads and counts lines through the next line beginning with "ENDMODEL"; at end of file writes a
// message and returns.
void skip_model(FILE *stream, const char *source, int *line_number);
// Reads the first block of stream into *holder (replacing a bundle held there). 1 read, -1 no
// block (fatal with flags bit 1; silent with flags bit 8), 0 for a null stream.
int fread_first_rmodel(FILE *stream, const char *filename, const char *description, int track,
                       RModel **holder, int flags);
// Opens filename along PRIOR_PATH and reads its first block into *holder: 1 read, -1 no block,
// 0 for a null or empty name or a file that cannot be opened.
int read_first_rmodel(const char *filename, const char *description, int track, RModel **holder, int flags);
// 1 when the file (found along PRIOR_PATH) holds a block header line; a null or empty name gives 0.
int is_model_file(const char *filename);
// 1 when filename ends in ".mod", ".mod.Z" or ".mod.gz".
int is_modelfilename(const char *filename);
// 1 once a binary body has been read in this process.
int last_model_read_binary();
// Reads one node record from line (capacity MODEL_LINE_BUFFER) into *holder (created when null),
// continuing over further lines of stream as needed; the record's node number goes to *number and
// a lettered record's identifier letter to *letter (0 for a numbered one); both may be null.
// Returns 1 when line then holds a line that was read but not consumed (the record ended early at
// a line starting with a letter), else 0.
int read_probs(FILE *stream, const char *source, int *line_number, char *line, Node **holder,
               int *number = nullptr, char *letter = nullptr);

// 1 when line begins with "HMMER3/", the first line of a HMMER 3 text profile.
int is_hmmer3_line(const char *line);
// Reads the HMMER 3 text profile whose first line has been read (and counted in *line_number)
// through its "//" line into a new bundle: begin node, nodes 1..L, end node, and a FREQAVE node
// from its COMPO line; the profile's alphabet is selected for track. name (capacity name_size, may
// be null) receives the profile's NAME. With want_name set, a profile of another NAME is passed
// over and null returned. Fatal, naming file and line, for a malformed profile.
RModel *read_hmmer3_rmodel(FILE *stream, const char *source, int *line_number, const char *want_name,
                           char *name, int name_size, int track);
// Reads from filename (along PRIOR_PATH, as read_first_rmodel) the first model named name, or the
// first model when name is null: a model block whose header text begins with the word name (cut at
// a blank or ','), or a HMMER 3 profile whose NAME is name. kind and text (capacity
// MODEL_LINE_BUFFER each) receive the block's kind word and header text ("MODEL" and a text naming
// the profile for a HMMER 3 profile). Returns 1 with *holder set, 0 when no such model is there.
// Fatal: a file that cannot be opened; the readers' errors.
int read_named_rmodel(const char *filename, const char *name, int track, RModel **holder, char *kind,
                      char *text);
// The names of the models of filename (along PRIOR_PATH) that read_named_rmodel selects by, in file
// order; at most limit of them when limit > 0. Fatal: a file that cannot be opened; readers' errors.
std::vector<std::string> model_names(const char *filename, int limit);

// ---- Writing ----------------------------------------------------------------------------------

// Writes rmodel as a block "kind -- text" in text (binary 0) or binary (binary 1) form; format
// (null: " %8.6f ") prints each number of a text body. A null rmodel or another flag writes nothing.
void nice_print_rmodel(FILE *out, const RModel *rmodel, const char *kind, const char *text,
                       const char *format, int binary);
// Writes rmodel as a binary block.
void binary_nice_p_rmodel(FILE *out, const RModel *rmodel, const char *kind, const char *text);
// Writes one text node record, headed by name or (name null) by number.
void print_node(FILE *out, const Node *node, const char *name, int number, const char *format);
// Writes the alphabet line of the current alphabet.
void write_alphabet(FILE *out);
// Writes one binary node image; the insert values are left out when the node's shared table
// (fim_index for a FIM, ins_index otherwise) is not -1. A null node is the word 0.
void binary_p_node(FILE *out, const Node *node, int fim_index, int ins_index);
// Writes the environment part of a binary node image.
void binary_p_nodenv(FILE *out, const Node *node);
// Writes a shared-table index word and, unless it is -1, the insert values of slots[index].
void binary_write_table(Node *const *slots, int index, FILE *out);
// Writes the 32-bit value at word (an integer or a float bit pattern), least significant byte first.
void binary_p_word(const void *word, FILE *out);

// ---- Costs ------------------------------------------------------------------------------------

// Largest probability that counts as impossible (e^-20 to five significant digits).
constexpr float COST_MIN_PROB = 2.0612e-9f;
// Cost of an impossible event in the model's own tables.
constexpr int32_t COST_IMPOSSIBLE = 80000;

// Cost of p in thousandths of a nat: 80000 when p <= 2.0612e-9 (or p is not a number), else the
// integer part of 0.5 - 1000 ln p computed in extended precision.
int32_t prob_cost(float p);

// ---- Assembly, normalisation, cost tables (model_prepare.cpp) ---------------------------------

// Table kinds of log_chartable.
constexpr int CHARTABLE_MATCH = 1;
constexpr int CHARTABLE_INSERT = 2;

// Assembles *holder (consumed, nulled) and prepares it for alignment; returns the prepared model.
Model *process_rmodel(RModel **holder, int add_fims, int local_mode, ScoreParams *score, int track,
                      FILE *log);
// Prepares the assembled model *holder in place (insert methods, local mode and end FIMs,
// normalisation, cost tables); *holder may receive a new, longer model.
void reprocess_model(Model **holder, int add_fims, int local_mode, ScoreParams *score, int track, FILE *log);
// Moves the nodes of *holder (consumed, nulled) into a new dense model, filling missing nodes from
// GENERIC and making '$' nodes FIMs; returns the model.
Model *destruct_rmodel2model(RModel **holder);
// Writes x into the begin and end positions (transitions into/out of node 0, end-node emissions).
void init_begin_end(Model *model, float x);
// Normalises every transition and emission vector of the model in place.
void normalize_model(Model *model);
// Builds the cost tables weights (allocated on first use) and fim_weight from the probabilities.
void log_model(Model *model);
// Fills the match (kind 1) or insert (kind 2) costs of weight from node's table scaled by x,
// wildcards included; a null node writes nothing.
void log_chartable(ModWeight *weight, const Node *node, float x, int kind);
// Exchanges the begin/end cost conventions of the cost tables; twice restores them. Null: nothing.
void swap_match_del(Model *model);

// ---- FIMs, insert methods, local modes (fims.cpp) ---------------------------------------------

// Method numbers of FIM_method_score / Insert_method_score.
constexpr int METHOD_ORIGINAL = 0;           // tables not modified
constexpr int METHOD_LETTCOUNT = 1;          // training letter frequencies
constexpr int METHOD_FREQAVE = 2;            // match frequency arithmetic mean
constexpr int METHOD_FLAT = 3;               // the flat distribution
constexpr int METHOD_TARGET = 4;             // target letter frequencies (invalid here)
constexpr int METHOD_GENERIC = 5;            // the generic node
constexpr int METHOD_GEOMETRIC = 6;          // geometric mean of match probabilities
constexpr int METHOD_FIRST_NODE = 7;         // node 0's insert (recorded only)
constexpr int METHOD_FIRST_FIM = 8;          // the first FIM's insert (recorded only)
constexpr int METHOD_NO_NODE = 9;            // nothing (FIM_METHOD_NONE)
constexpr int I_METHOD_STRING_BUFFER = 100;  // size of the static buffer of I_method_string

// "description (n)" of method |m|, or "Illegal method setting (n)"; one static buffer, overwritten.
const char *I_method_string(int m);
// 0 when m < 0 and automatic is set, else |m|.
int revise_method(int m, int automatic);
// Sets *table to the table of method *method (see the method numbers); an invalid or unavailable
// method writes a message naming name and sets *method to 0.
void set_table(int *method, float **table, float *flat, Node *lettcount, Node *freqave, Node *generic,
               Node *geometric, const char *name);
// A new node holding the normalised geometric means of the model's non-FIM transitions and
// emissions. Fatal when the model has no non-FIM node among 1..L-1.
Node *make_geometric_ave_node(Model *model);
// Normalises the transition columns and the emission tables of one node (positive sums only).
void normalize_node(Node *node);
// Copies a's flength entries from src to dst; nothing when either is null.
void copy_alphlen_table(float *dst, const float *src, const Alphabet *a);
// Makes node k a FIM whose insert table is table (codon-typed nodes: message, unchanged).
void turn_into_fim(Model *model, const float *table, int k);
// Rebuilds FIM nodes that carry match values; warns once per process when warn is set.
void check_fims(Model *model, int warn);
// Adds FIMs at both ends unless nodes 0 and L are FIMs: *holder gets a model one node longer.
// *added (may be null) says whether it did; *method (may be null) the method of the insert table.
void add_fims_at_ends(Model **holder, int *added, int *method);
// 1 when any node 0..L+1 is a FIM.
int has_fim(const Model *model);
// Applies FIM_method / Insert_method to the model's inserts and fills fim_node; 1 when a table
// was found. The effective methods go to *fim_used and *insert_used (both may be null).
int change_inserts_set_fim(Model *model, int fim_method, int insert_method, int automatic, int *fim_used,
                           int *insert_used);
// Local-mode step: reports the mode once, forces *adjust_score to 0 in modes 0 and 3, adds FIMs at
// the ends when the mode and add ask for them, reports FIMs per track. log may be null.
void setup_sw_add_fims(Model **holder, int add, int local_mode, int32_t *adjust_score, int track, FILE *log);
// Sets the process-wide flag that FIMs were added at the ends (or a query model was built).
void set_fims_added();
// Clears that flag.
void clear_fims_added();
// The flag: 1 when FIMs were added at the ends or a query model was built.
int fims_added();
// Takes back the delete step through the appended end FIM from seq's alignment string, when FIMs
// were added; null or unaligned sequences are left alone.
void remove_fim_delete_if_auto(Sequence *seq);

// ---- Loading (model_load.cpp) -----------------------------------------------------------------

// Loads the models of a run from *base_holder (consumed), a query sequence (score->query) or the
// trackmod files; *models and *coefficients get arrays with one entry per track. Returns the number
// of models, 0 after a non-fatal failure (flags bit 1 makes every failure fatal).
int read_and_process_track_models(RModel **base_holder, const char *display_name, Model ***models,
                                  float **coefficients, const char *trackmod, const char *trackcoeff,
                                  int add_fims, int local_mode, ScoreParams *score, FILE *log,
                                  int require_all_tracks, int flags);
// Releases models[0..count-1] and both arrays, nulling both holders; null holders are fine.
void free_track_models(Model ***models, float **coefficients, int count);
// The query-sequence model of score->query, scored with score->matrix and the gap costs.
Model *sw_model(ScoreParams *score, FILE *log);

// ---- Substitution matrices (matrix.cpp) -------------------------------------------------------

constexpr int MATRIX_LINE_BUFFER = 2000;  // capacity of a line of a matrix file

// Reads the substitution matrix file name (along BLASTMAT); fwild_length + 1 rows, release with
// double_free. A null or empty name gives null. reserved1 and reserved2 are unused (pass null).
int32_t **read_matrix(const char *name, void *reserved1, void *reserved2, FILE *log);

}  // namespace qor

#endif
