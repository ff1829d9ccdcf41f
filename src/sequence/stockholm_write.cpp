// Stockholm and aligned-FASTA output of a table's alignments to a model: the A2M alignment texts
// padded to the full column set, with the reference line (match and insert columns) and, from the
// path records, the posterior probability of every residue in the field's 0-9 and '*' code.
//
// Sections: posterior codes | names | the padded alignment | Stockholm | aligned FASTA
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sequence/sequence.h"
#include "util/util.h"

namespace qor {

// ---- Posterior codes --------------------------------------------------------------------------

// posterior_code: '*' for p >= 0.95, else the digit of floor((p + 0.05) * 10): '0' is [0, 0.05),
//   '1' [0.05, 0.15), ..., '9' [0.85, 0.95). A value below 0 (or not a number) gives '0'.
char posterior_code(double p) {
  if (p >= 0.95) return '*';
  if (!(p > 0.0)) return '0';
  int digit = static_cast<int>(std::floor((p + 0.05) * 10.0));
  if (digit > 9) digit = 9;  // p just below 0.95 in (p + 0.05) * 10 rounded up
  return static_cast<char>('0' + digit);
}

// ---- Names ------------------------------------------------------------------------------------

static const char *name_of(const Sequence *seq) {
  return seq->id != nullptr ? seq->id : "";
}

// Refuses what a Stockholm reader would take for something else: an empty name, a name with white
// space (it ends the name), one beginning with '#' (a markup line) or equal to "//" (the end of
// the alignment), and a name used twice (its rows would be joined into one sequence).
static void check_stockholm_names(const SequenceTable *table) {
  std::set<std::string> seen;
  for (int i = 0; i < table->count; i++) {
    const Sequence *seq = table->items[i];
    if (seq == nullptr) continue;
    const char *name = name_of(seq);
    if (name[0] == '\0')
      error("print_stockholm_alignment: sequence %d has no name, which Stockholm needs", i + 1);
    for (const char *p = name; *p != '\0'; p++)
      if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        error("print_stockholm_alignment: the sequence name '%s' contains white space", name);
    if (name[0] == '#' || strcmp(name, "//") == 0)
      error("print_stockholm_alignment: the sequence name '%s' would be read as a markup line", name);
    if (!seen.insert(name).second)
      error("print_stockholm_alignment: the sequence name %s appears twice; Stockholm needs distinct names",
            name);
  }
}

// ---- The padded alignment ---------------------------------------------------------------------

namespace {

// The alignment of a table on the full column set: every sequence's padded text, the column kinds
// ('x' match, '.' insert) and the number of rows.
struct PaddedAlignment {
  std::vector<std::string> rows;  // per table entry (empty for a null entry)
  std::string reference;          // 'x' for each match column, '.' for each insert column
};

}  // namespace

// The padded texts of every sequence of table on track (see add_dots) and the reference line.
// Fatal: texts with different numbers of match columns.
static PaddedAlignment pad_alignment(const SequenceTable *table, int track, const char *who) {
  PaddedAlignment a;
  a.rows.resize(static_cast<size_t>(table->count));
  int *control = nullptr;
  std::vector<char *> texts = alignment_texts(table, track, &control);
  if (control == nullptr) return a;
  if (control[0] == -1) {
    for (char *t : texts) free(t);
    free(control);
    error("%s: the alignments do not have the same number of match columns", who);
  }
  long long padded = 0;
  for (int k = 0; control[k] != -1; k++) {
    padded += control[k] + 1;
    a.reference.append(static_cast<size_t>(control[k]), '.');
    if (control[k + 1] != -1) a.reference += 'x';
  }
  if (padded > 0x7ffffff0LL) error("%s: padded alignment too long", who);
  for (int i = 0; i < table->count; i++) {
    if (texts[i] == nullptr) continue;
    char *row = add_dots(texts[i], static_cast<int>(padded), control);
    a.rows[static_cast<size_t>(i)] = row;
    free(row);
  }
  free(control);
  return a;
}

// The posterior line of a padded row: '.' at a gap ('-' or '.'), else the code of the residue's
// path posterior. The path records follow the residues in order. Fatal: no records, or fewer
// records than residues.
static std::string posterior_line(const Sequence *seq, const std::string &row) {
  if (seq->path == nullptr)
    error("print_stockholm_alignment: sequence %s has no path posteriors", name_of(seq));
  std::string line(row.size(), '.');
  int r = 0;
  for (size_t c = 0; c < row.size(); c++) {
    if (row[c] == '-' || row[c] == '.') continue;
    if (r >= seq->length)
      error("print_stockholm_alignment: the alignment of %s has more residues than its length %d",
            name_of(seq), seq->length);
    line[c] = posterior_code(std::exp(static_cast<double>(seq->path[r++].log_posterior)));
  }
  return line;
}

// ---- Stockholm --------------------------------------------------------------------------------

// One labelled line: the label in a field of `margin` characters, a blank, the piece of text.
static void put_line(FILE *stream, const std::string &label, size_t margin, const std::string &text,
                     size_t from, size_t count) {
  fprintf(stream, "%-*s ", static_cast<int>(margin), label.c_str());
  if (from < text.size()) fwrite(text.data() + from, 1, std::min(count, text.size() - from), stream);
  putc('\n', stream);
}

namespace {
// The posterior annotation of a padded alignment: each row's line and the column means.
struct PosteriorAnnotation {
  std::vector<std::string> rows;  // per table entry (empty for a null entry)
  std::string consensus;          // the code of each column's mean, '.' for a column without a residue
};
}  // namespace

static PosteriorAnnotation posterior_annotation(const SequenceTable *table, const PaddedAlignment &aligned) {
  const size_t columns = aligned.reference.size();
  PosteriorAnnotation pp;
  pp.rows.resize(static_cast<size_t>(table->count));
  std::vector<double> sum(columns, 0.0);
  std::vector<int> residues(columns, 0);
  for (int i = 0; i < table->count; i++) {
    const Sequence *seq = table->items[i];
    if (seq == nullptr) continue;
    const std::string &row = aligned.rows[static_cast<size_t>(i)];
    pp.rows[static_cast<size_t>(i)] = posterior_line(seq, row);
    int r = 0;
    for (size_t c = 0; c < row.size() && c < columns; c++) {
      if (row[c] == '-' || row[c] == '.') continue;
      sum[c] += std::exp(static_cast<double>(seq->path[r++].log_posterior));
      residues[c]++;
    }
  }
  pp.consensus.assign(columns, '.');
  for (size_t c = 0; c < columns; c++)
    if (residues[c] > 0) pp.consensus[c] = posterior_code(sum[c] / residues[c]);
  return pp;
}

// The widest sequence name of table.
static size_t widest_name(const SequenceTable *table) {
  size_t width = 0;
  for (int i = 0; i < table->count; i++)
    if (table->items[i] != nullptr) width = std::max(width, strlen(name_of(table->items[i])));
  return width;
}

// The header, the name and, after a blank line, a "#=GS NAME DE text" line per annotated sequence.
static void put_header(FILE *stream, const SequenceTable *table, const char *name, size_t name_width) {
  fprintf(stream, "# STOCKHOLM 1.0\n");
  if (name != nullptr && name[0] != '\0') fprintf(stream, "#=GF ID %s\n", name);
  bool annotated = false;
  for (int i = 0; i < table->count; i++) {
    const Sequence *seq = table->items[i];
    if (seq == nullptr || seq->annotation == nullptr) continue;
    if (!annotated) putc('\n', stream);
    annotated = true;
    fprintf(stream, "#=GS %-*s DE %s\n", static_cast<int>(name_width), name_of(seq), seq->annotation);
  }
}

// The block of columns from..from+step: a blank line, the rows (each followed by its posterior
// line when pp is given), the posterior means and the reference line.
static void put_block(FILE *stream, const SequenceTable *table, const PaddedAlignment &aligned,
                      const PosteriorAnnotation *pp, size_t margin, size_t from, size_t step) {
  putc('\n', stream);
  for (int i = 0; i < table->count; i++) {
    const Sequence *seq = table->items[i];
    if (seq == nullptr) continue;
    put_line(stream, name_of(seq), margin, aligned.rows[static_cast<size_t>(i)], from, step);
    if (pp != nullptr)
      put_line(stream, std::string("#=GR ") + name_of(seq) + " PP", margin, pp->rows[static_cast<size_t>(i)],
               from, step);
  }
  if (pp != nullptr) put_line(stream, "#=GC PP_cons", margin, pp->consensus, from, step);
  put_line(stream, "#=GC RF", margin, aligned.reference, from, step);
}

// print_stockholm_alignment
//   Writes the alignments of every sequence of table on track as one Stockholm 1.0 alignment:
//   "# STOCKHOLM 1.0"; "#=GF ID name" (when name is given and not empty); a "#=GS NAME DE text"
//   line for each sequence with an annotation; then the rows: each sequence's padded A2M text
//   (match columns upper case or '-', insert columns lower case or '.'), with pp set followed by
//   "#=GR NAME PP" (the code of each residue's path posterior, '.' at gaps); then, with pp set,
//   "#=GC PP_cons" (the code of each column's mean posterior over its residues, '.' for a column
//   without one), and "#=GC RF" ('x' match, '.' insert); finally "//". Labels are padded so that
//   every text begins in the same column. width 0 writes the rows as one block; a positive width
//   writes blocks of that many columns, separated by a blank line. Null entries are skipped.
// Fatal: a null stream or table, a track whose alphabet has no letters, texts with different
//   numbers of match columns, names that Stockholm cannot carry (empty, with white space, starting
//   with '#', "//", used twice), with pp set a sequence without path records.
void print_stockholm_alignment(FILE *stream, const SequenceTable *table, int track, const char *name, int pp,
                               int width) {
  if (stream == nullptr) error("print_stockholm_alignment with null file");
  if (table == nullptr) error("print_stockholm_alignment with null table");
  if (track < 0 || track >= MAX_TRACKS) error("print_stockholm_alignment: track %d out of range", track);
  const Alphabet *a = alphabets[track] != nullptr ? alphabets[track] : alphabet;
  if (a == nullptr) error("print_stockholm_alignment: no alphabet set for track %d", track);
  if (a->letters == nullptr) error("print_stockholm_alignment cannot be used with numeric sequences");
  check_stockholm_names(table);
  PaddedAlignment aligned = pad_alignment(table, track, "print_stockholm_alignment");
  const size_t columns = aligned.reference.size();
  PosteriorAnnotation posteriors;
  if (pp) posteriors = posterior_annotation(table, aligned);

  // The label field: as wide as the widest label.
  const size_t name_width = widest_name(table);
  size_t margin = std::max(name_width, strlen("#=GC RF"));
  if (pp) margin = std::max({margin, name_width + strlen("#=GR  PP"), strlen("#=GC PP_cons")});

  put_header(stream, table, name, name_width);
  const size_t step = width > 0 ? static_cast<size_t>(width) : (columns > 0 ? columns : 1);
  bool any_row = false;
  for (int i = 0; i < table->count && !any_row; i++) any_row = table->items[i] != nullptr;
  for (size_t from = 0; any_row && (from < columns || from == 0); from += step)
    put_block(stream, table, aligned, pp ? &posteriors : nullptr, margin, from, step);
  fprintf(stream, "//\n");
}

// ---- Aligned FASTA ----------------------------------------------------------------------------

// print_aligned_fasta: the A2M records of every sequence of table on track, always padded to the
//   full column set ('.' in insert columns), whatever a2mdots says: every record has the same
//   number of characters.
void print_aligned_fasta(FILE *stream, const SequenceTable *table, int track) {
  if (stream == nullptr) error("print_aligned_fasta with null file");
  if (table == nullptr) return;
  print_seqalignment(stream, table, 1, track);
}

}  // namespace qor
