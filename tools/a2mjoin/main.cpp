// a2mjoin: runs one alignment over many machines. It splits sequence databases into shards of
// consecutive sequences for separate fitseq runs, and joins the alignments of those runs into the
// files that one fitseq run over all the sequences writes, byte for byte.
//
//   a2mjoin split <shards> <prefix> [-option value]*
//       reads the model (for its alphabet) and the databases (-db, and -id, -not_id, -NscoreSeq)
//       exactly as fitseq does and writes
//       <prefix>.1.fa ... <prefix>.<shards>.fa in FASTA form: the sequences in run order, shard k
//       holding the k-th run of consecutive sequences.
//   a2mjoin join <shards> <prefix> <run> [-option value]*
//       reads <prefix>.<k>.a2m (and .pa2m, .ta2m when -pptrim is non-zero), written by fitseq
//       with -a2mdots 0, and writes <run>.a2m (.pa2m, .ta2m), padded with dots over all shards
//       when -a2mdots is non-zero.
//
// The options are read by the same frame as fitseq's (parameter files, QORRC), so the same
// options give both programs the same settings.
//
// Sections: helpers | split: checks and records | split: reading | split: writing shards |
//           join: reading records | join: every shard file against its shard database |
//           join: the three files | the program
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "init/init.h"
#include "seqfile/seqfile.h"
#include "sequence/sequence.h"
#include "util/util.h"

using namespace qor;

// ---- Helpers ----------------------------------------------------------------------------------

static void usage() {
  fprintf(stderr,
          "    a2mjoin split <shards> <prefix> -modelfile model_file -db seq_file [-db seq_filen]*\n");
  fprintf(stderr, "        writes <prefix>.1.fa ... <prefix>.<shards>.fa\n");
  fprintf(stderr, "    a2mjoin join <shards> <prefix> <run> [-option value]*\n");
  fprintf(stderr,
          "        joins <prefix>.<k>.a2m (.pa2m, .ta2m with -pptrim) into <run>.a2m (.pa2m, .ta2m)\n");
  fprintf(stderr, "See documentation for additional options.\n");
}

// The shard count of the command line: a whole number from 1 to 100000.
static int parse_shards(const char *text) {
  char *end = nullptr;
  errno = 0;
  long n = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || n < 1 || n > 100000)
    error("(a2mjoin):  The shard count must be a whole number from 1 to 100000, not '%s'", text);
  return static_cast<int>(n);
}

static std::string shard_name(const char *prefix, int k, const char *suffix) {
  return std::string(prefix) + "." + std::to_string(k) + suffix;
}

// Outputs go through the toolkit's output files (open_outputfile, close_output): each is written
// under a temporary name and appears under its own name only when the whole split or join has
// succeeded, so a failed or interrupted run leaves no partial output behind; a failed write is
// fatal, naming the file and the reason.

// ---- Split: checks and records ----------------------------------------------------------------

// The characters a FASTA shard carries through unchanged: the FASTA reader keeps letters, digits,
// '-' and '.' as they are and drops every other character.
static bool fasta_keeps(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// For every character that a FASTA shard would not carry (a '?' of a PAUP file, ...), one that it
// carries and that the letter conversion of track 0 reads as the same letter; 0 when there is none.
// Characters that a shard carries stand for themselves.
static unsigned char stand_in[256];

static void make_stand_ins(const Alphabet *a) {
  for (int c = 0; c < 256; c++) {
    stand_in[c] = 0;
    if (fasta_keeps(static_cast<unsigned char>(c))) {
      stand_in[c] = static_cast<unsigned char>(c);
      continue;
    }
    if (c == 0) continue;
    // Letters first: a digit at the start of a line can make a shard look like NBRF.
    static const char kCandidates[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (const char *k = kCandidates; *k != '\0' && stand_in[c] == 0; k++)
      if (a->translate[static_cast<unsigned char>(*k)] == a->translate[c])
        stand_in[c] = static_cast<unsigned char>(*k);
  }
}

// Makes a sequence ready for a shard, or refuses one that a FASTA shard would not give back as it
// was read: a model sequence, an id that the FASTA reader would cut or replace, an annotation it
// would cut, a character without a stand-in.
static void prepare_for_shard(Sequence *seq, const char *db) {
  const char *id = seq->id != nullptr ? seq->id : "";
  if (seq->tracks[0].probs != nullptr)
    error("(a2mjoin):  %s holds model sequences (%s), which cannot be split into shards", db, id);
  size_t n = strlen(id);
  if (n == 0 || n >= SEQFILE_LINE_BUFFER || strpbrk(id, " \t\n\r\v\f,") != nullptr)
    error("(a2mjoin):  %s: the id '%s' cannot be written to a shard unchanged", db, id);
  if (seq->annotation != nullptr && strlen(seq->annotation) >= SEQFILE_LINE_BUFFER)
    error("(a2mjoin):  %s (%s): the annotation is too long to be written to a shard unchanged", db, id);
  unsigned char *text = seq->tracks[0].letters;
  for (int i = 0; i < seq->length; i++) {
    unsigned char c = stand_in[text[i]];
    if (c == 0)
      error("(a2mjoin):  %s (%s): the character '%c' cannot be written to a shard", db, id, text[i]);
    text[i] = c;
  }
}

// One sequence as a FASTA record: ">id[ annotation]", then the text as read (unconverted) on one
// line, so that no line starts with digits (which would make a shard look like NBRF).
static void write_record(FILE *out, const Sequence *seq) {
  if (seq->annotation != nullptr)
    fprintf(out, ">%s %s\n", seq->id, seq->annotation);
  else
    fprintf(out, ">%s\n", seq->id);
  if (seq->length > 0) {
    fwrite(seq->tracks[0].letters, 1, static_cast<size_t>(seq->length), out);
    putc('\n', out);
  }
}

// ---- Split: reading ---------------------------------------------------------------------------

// Reads every database as fitseq does (in order, at most `limit` sequences in all, unconverted)
// and writes each sequence to out as it comes. Returns the number written.
static int stream_databases(FILE *out, int limit) {
  int count = 0;
  for (int i = 0; i < dblistcount; i++) {
    OpenSeqTracks *source = open_sequences(dblist[i]);
    if (source->num_files != 1)
      error("(a2mjoin):  '%s' names several track files; such a database cannot be split", dblist[i]);
    while (count < limit) {
      Sequence *seq = read_sequence(source, 0);
      if (seq == nullptr) break;
      prepare_for_shard(seq, dblist[i]);
      write_record(out, seq);
      free_sequence(seq);
      count++;
    }
    close_sequences(source);
  }
  return count;
}

// Reads every database into one table, selects by -id and -not_id as fitseq does, and writes the
// selected sequences to out in their order. Returns (found, selected).
static std::pair<int, int> select_databases(FILE *out, int limit) {
  SequenceTable *table = alloc_sequence_table();
  for (int i = 0; i < dblistcount; i++) {
    if (strpbrk(dblist[i], " \t\n,") != nullptr)
      error("(a2mjoin):  '%s' names several track files; such a database cannot be split", dblist[i]);
    read_sequences(dblist[i], nullptr, limit - table->count, table, 0);
  }
  int found = table->count;
  int selected = 0;
  table = select_sequences(table, &selected, idlist, idlistcount, notidlist, notidlistcount, 0);
  for (int i = 0; i < table->count; i++) {
    prepare_for_shard(table->items[i], "the databases");
    write_record(out, table->items[i]);
  }
  free_sequence_table(table);
  return {found, selected};
}

static const char *plural(int n) {
  return n == 1 || n == -1 ? "" : "s";
}

// ---- Split: writing shards --------------------------------------------------------------------

// Copies the `total` records of the scratch copy `all` into shards 1..shards: shard k gets records
// [(k-1)*total/shards, k*total/shards). A record starts with the only line of it that starts with '>'
// (ids and annotations may hold a '>', texts never do).
static void write_shards(FILE *all, int total, const char *prefix, int shards) {
  // The first record of shard k (1-based); shards + 1 gives total.
  auto first_of = [total, shards](int k) { return static_cast<long long>(k - 1) * total / shards; };
  rewind(all);
  int k = 1;
  std::string out_name = shard_name(prefix, k, ".fa");
  FILE *out = open_outputfile(out_name.c_str(), "");
  long long record = -1;
  bool line_start = true;
  for (int c = getc(all); c != EOF; line_start = c == '\n', c = getc(all)) {
    if (c == '>' && line_start) {
      record++;
      while (record >= first_of(k + 1)) {  // shard k is full (or takes no record at all)
        close_output(out);
        k++;
        out_name = shard_name(prefix, k, ".fa");
        out = open_outputfile(out_name.c_str(), "");
      }
    }
    putc(c, out);
  }
  while (k < shards) {
    close_output(out);
    k++;
    out_name = shard_name(prefix, k, ".fa");
    out = open_outputfile(out_name.c_str(), "");
  }
  close_output(out);
}

// Every shard must be read back as FASTA; when one would not be, every shard is removed again.
static void check_shard_formats(const char *prefix, int shards) {
  for (int k = 1; k <= shards; k++) {
    std::string name = shard_name(prefix, k, ".fa");
    int format = 0;
    seqfile_format_type(name.c_str(), &format, nullptr, nullptr);
    if (format != SEQFORMAT_PEARSON) {
      for (int i = 1; i <= shards; i++) remove(shard_name(prefix, i, ".fa").c_str());
      error("(a2mjoin):  The shard %s would be read as format %d, not as FASTA; choose another shard count",
            name.c_str(), format);
    }
  }
}

static void split(int shards, const char *prefix) {
  if (dblistcount <= 0) error("No sequence databases provided.  Use -db");
  if (dbguidelistcount > 0) error("(a2mjoin):  Databases with guide sources (-dbguide) cannot be split");
  if (base_model == nullptr)
    error("(a2mjoin):  Splitting needs the model file (-modelfile), whose alphabet reads the databases");
  if (trackmodfilenames != nullptr)
    error("(a2mjoin):  Databases of several tracks (-trackmod) cannot be split");
  check_alphabet(dblist[0]);
  const Alphabet *a = alphabets[0] != nullptr ? alphabets[0] : alphabet;
  if (a == nullptr || a->letters == nullptr)
    error("(a2mjoin):  Sequences of a numeric alphabet cannot be split");
  make_stand_ins(a);
  int limit = NscoreSeq <= 0 ? MAX_DB_SEQUENCES : NscoreSeq;

  // The selected sequences, as FASTA records, in an anonymous temporary file.
  FILE *all = tmpfile();
  if (all == nullptr) error("(a2mjoin):  Could not create a temporary file: %s", strerror(errno));
  int found = 0;
  int selected = 0;
  if (idlistcount > 0 || notidlistcount > 0) {
    std::pair<int, int> counts = select_databases(all, limit);
    found = counts.first;
    selected = counts.second;
  } else {
    found = selected = stream_databases(all, limit);
  }
  if (fflush(all) != 0 || ferror(all))
    error("(a2mjoin):  Could not write a temporary file: %s", strerror(errno != 0 ? errno : EIO));

  list_strings(stderr, dblist, dblistcount, "Database Files: ", "");
  if (idlistcount > 0) list_strings(stderr, idlist, idlistcount, "Select IDs: ", "");
  if (notidlistcount > 0) list_strings(stderr, notidlist, notidlistcount, "Exclude IDs: ", "");
  fprintf(stderr, "Found %d sequence%s in %d file%s; selected %d sequence%s\n", found, plural(found),
          dblistcount, plural(dblistcount), selected, plural(selected));

  write_shards(all, selected, prefix, shards);
  fclose(all);
  commit_outputs();
  check_shard_formats(prefix, shards);
  fprintf(stderr, "Wrote %d shard%s of %s.<k>.fa\n", shards, plural(shards), prefix);
}

// ---- Join: reading records --------------------------------------------------------------------

// One record as fitseq writes it to an A2M file, or as split writes it to a shard database: the
// header line without its '>', the text of the lines that follow, joined, and the header's line.
struct A2mRecord {
  std::string header;
  std::string text;
  long line = 0;
};

// Reads the records of one shard file in order. The file must be a readable regular file (each is
// read more than once) of complete lines, the first starting with '>' (an empty file holds no
// record). It counts as an input of the run: no output may replace it.
class RecordReader {
 public:
  RecordReader(const std::string &name, const char *kind)
      : name_(name), kind_(kind), file_(open_input(name)) {}
  ~RecordReader() { fclose(file_); }
  RecordReader(const RecordReader &) = delete;
  RecordReader &operator=(const RecordReader &) = delete;

  const std::string &name() const { return name_; }
  long line() const { return line_; }

  // The next record, false at the end of the file. Fatal: a file that does not start with '>',
  // that ends inside a line (a shard run that was cut short), or that cannot be read.
  bool next(A2mRecord *rec) {
    int c = get();
    if (c == EOF) return false;
    if (c != '>') error("(a2mjoin):  %s, line %ld: not an %s record", name_.c_str(), line_ + 1, kind_);
    rec->line = line_ + 1;
    rec->header.clear();
    read_line(&rec->header);
    rec->text.clear();
    while ((c = get()) != EOF && c != '>') {
      ungetc(c, file_);
      read_line(&rec->text);
    }
    if (c == '>') ungetc(c, file_);
    return true;
  }

 private:
  static FILE *open_input(const std::string &name) {
    // Not blocking on a FIFO: it is refused below.
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) error("(a2mjoin):  Could not open %s: %s", name.c_str(), strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      bool directory = S_ISDIR(st.st_mode);
      close(fd);
      if (directory) error("(a2mjoin):  Could not open %s: %s", name.c_str(), strerror(EISDIR));
      error("(a2mjoin):  %s is not a regular file", name.c_str());
    }
    FILE *f = fcntl(fd, F_SETFL, 0) == 0 ? fdopen(fd, "rb") : nullptr;
    if (f == nullptr) error("(a2mjoin):  Could not open %s: %s", name.c_str(), strerror(errno));
    note_input_stream(name.c_str(), f);
    return f;
  }

  int get() {
    int c = getc(file_);
    if (c == EOF && ferror(file_))
      error("(a2mjoin):  Could not read %s: %s", name_.c_str(), strerror(errno != 0 ? errno : EIO));
    return c;
  }

  // Appends the rest of the current line (without its newline) to out.
  void read_line(std::string *out) {
    line_++;
    int c;
    while ((c = get()) != EOF && c != '\n') out->push_back(static_cast<char>(c));
    if (c == EOF) error("(a2mjoin):  %s, line %ld: the file ends inside a line", name_.c_str(), line_);
  }

  std::string name_;
  const char *kind_;
  FILE *file_;
  long line_ = 0;
};

// An alignment text of a shard: letters and '-' only. A '.' means the shard was written with dots,
// digits or blanks a record of a numeric alphabet.
static void check_alignment_text(const RecordReader &in, const A2mRecord &rec) {
  for (char ch : rec.text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '.')
      error("(a2mjoin):  %s (%s): the text holds dots; run the shards with -a2mdots 0", in.name().c_str(),
            rec.header.c_str());
    if (c <= ' ' || c == '>' || (c >= '0' && c <= '9') || c >= 127)
      error("(a2mjoin):  %s (%s): not an alignment text of a letter alphabet", in.name().c_str(),
            rec.header.c_str());
  }
}

// The posterior row that follows an alignment record in a .pa2m file: as long as the text.
static void next_posterior_row(RecordReader *in, const A2mRecord &aligned, A2mRecord *row) {
  if (!in->next(row))
    error("(a2mjoin):  %s: the alignment of %s has no posterior row", in->name().c_str(),
          aligned.header.c_str());
  if (row->text.size() != aligned.text.size())
    error("(a2mjoin):  %s, line %ld: the posterior row (%s) is not as long as its alignment",
          in->name().c_str(), in->line(), row->header.c_str());
}

// A new malloc'd copy of s, as the padding functions take.
static char *new_copy(const std::string &s) {
  char *t = static_cast<char *>(mem_alloc(static_cast<int>(s.size()) + 1));
  memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// ---- Join: every shard file against its shard database ----------------------------------------
//
// Each alignment file of shard k must hold exactly the sequences of the shard database
// <prefix>.<k>.fa, in its order: the same ids, and as residues (the text without '-', case
// folded) the sequence's letters and digits (the characters the FASTA reader keeps as residues).
// A residue may differ where the model's alphabet reads the sequence's character as another
// letter (U as X in protein, a digit as the wildcard): where the character is not a letter of
// the alphabet. Without the model, the alphabet's letters are taken to be those the alignment
// texts of the run print: a character that no alignment text prints is not one of them. Every
// record of every file must also have as many match columns (upper-case letters and '-') as the
// first: shards aligned to different models cannot be joined.

static std::string shard_id(const std::string &header) {
  return header.substr(0, header.find_first_of(" \t"));
}

static unsigned char folded(char c) {
  return static_cast<unsigned char>(toupper(static_cast<unsigned char>(c)));
}

static int match_columns(const std::string &text) {
  int n = 0;
  for (char c : text) n += c == '-' || (c >= 'A' && c <= 'Z');
  return n;
}

struct ShardCheck {
  int columns = -1;            // the match columns of every record; -1 before the first
  std::string columns_record;  // the record that set them, for messages
  bool letter[256] = {};       // the letters some alignment text prints (folded)
  // For a character not (yet) known as a letter: the first record that reads it as another one,
  // with the message should it turn out to be a letter after all.
  std::string pending[256];
  long long pending_order[256] = {};
};

// Checks one alignment record of in against the sequence seq of the shard database db; order is
// the record's place in the run. letters_known: every letter of the run's texts is in check->letter.
static void check_record(ShardCheck *check, const RecordReader &in, const A2mRecord &rec,
                         const RecordReader &db, const A2mRecord &seq, long long order, bool letters_known) {
  int columns = match_columns(rec.text);
  if (check->columns < 0) {
    check->columns = columns;
    check->columns_record = in.name() + " (" + rec.header + ")";
  } else if (columns != check->columns) {
    error(
        "(a2mjoin):  %s, line %ld (%s): %d match columns, but %s has %d; the shards were aligned to "
        "different models",
        in.name().c_str(), rec.line, rec.header.c_str(), columns, check->columns_record.c_str(),
        check->columns);
  }
  if (shard_id(rec.header) != shard_id(seq.header))
    error(
        "(a2mjoin):  %s, line %ld (%s): the shard database %s has %s there; the alignment is not of this "
        "shard",
        in.name().c_str(), rec.line, rec.header.c_str(), db.name().c_str(), shard_id(seq.header).c_str());
  std::string residues;
  for (char c : seq.text)
    if (isalnum(static_cast<unsigned char>(c))) residues.push_back(c);
  size_t at = 0;
  for (char c : rec.text) {
    if (c == '-') continue;
    check->letter[folded(c)] = true;
    if (at < residues.size() && folded(c) != folded(residues[at])) {
      unsigned char read = folded(residues[at]);
      if (check->letter[read] || (!letters_known && check->pending[read].empty())) {
        std::string message = "(a2mjoin):  " + in.name() + ", line " + std::to_string(rec.line) + " (" +
                              rec.header + "): residue " + std::to_string(at + 1) + " is " + c +
                              ", but the sequence in the shard database " + db.name() + " has " + residues[at];
        if (check->letter[read]) error("%s", message.c_str());
        check->pending[read] = message;
        check->pending_order[read] = order;
      }
    }
    at++;
  }
  if (at != residues.size())
    error("(a2mjoin):  %s, line %ld (%s): %zu residues, but the sequence in the shard database %s has %zu",
          in.name().c_str(), rec.line, rec.header.c_str(), at, db.name().c_str(), residues.size());
}

// Once every text of the run has been seen: the first record whose residue differs from a
// character that turned out to be a letter.
static void check_pending_residues(const ShardCheck &check) {
  int first = -1;
  for (int c = 0; c < 256; c++)
    if (check.letter[c] && !check.pending[c].empty() &&
        (first < 0 || check.pending_order[c] < check.pending_order[first]))
      first = c;
  if (first >= 0) error("%s", check.pending[first].c_str());
}

// The next record of the shard database for the alignment record rec; fatal when there is none.
static void next_sequence(RecordReader *db, const RecordReader &in, const A2mRecord &rec, long count,
                          A2mRecord *seq) {
  if (!db->next(seq))
    error("(a2mjoin):  %s, line %ld (%s): the shard database %s holds only %ld sequence%s", in.name().c_str(),
          rec.line, rec.header.c_str(), db->name().c_str(), count, count == 1 ? "" : "s");
}

// Fatal when the shard database holds more sequences than the alignment file (count records).
static void expect_database_end(RecordReader *db, const RecordReader &in, long count) {
  A2mRecord seq;
  if (db->next(&seq))
    error(
        "(a2mjoin):  %s holds %ld sequence%s, but the shard database %s holds more: %s (line %ld) has no "
        "alignment",
        in.name().c_str(), count, count == 1 ? "" : "s", db->name().c_str(), shard_id(seq.header).c_str(),
        seq.line);
}

// ---- Join: the three files --------------------------------------------------------------------
//
// Every shard file is read twice: first to check it against its shard database and to gather the
// column control table of all texts in run order (as the writers do over one table), then to pad
// and write the texts. Every input is checked, and every output opened, before the first output
// is written.

// The padded length of a column control table (0 without a table, or after a column mismatch).
static int padded_length(const int *control) {
  long long padded = 0;
  if (control != nullptr && control[0] != -1)
    for (int k = 0; control[k] != -1; k++) padded += control[k] + 1;
  if (padded > 0x7ffffff0LL) error("(a2mjoin):  padded alignment too long");
  return static_cast<int>(padded);
}

// The first pass over the shards' files of one suffix (.a2m, .pa2m with its posterior rows,
// .ta2m): checks every record and, with dots, adds its alignment text to *control. Returns the
// number of sequences of all shards.
static long gather_alignments(int shards, const char *prefix, const char *suffix, int dots, int **control,
                              ShardCheck *check, bool letters_known) {
  bool posteriors = strcmp(suffix, ".pa2m") == 0;
  long total = 0;
  A2mRecord rec, row, seq;
  for (int k = 1; k <= shards; k++) {
    RecordReader in(shard_name(prefix, k, suffix), "A2M");
    RecordReader db(shard_name(prefix, k, ".fa"), "FASTA");
    long n = 0;
    for (; in.next(&rec); n++) {
      check_alignment_text(in, rec);
      if (posteriors) next_posterior_row(&in, rec, &row);
      next_sequence(&db, in, rec, n, &seq);
      check_record(check, in, rec, db, seq, static_cast<long long>(k) << 40 | n, letters_known);
      if (dots != 0) add_control(rec.text.c_str(), control);
    }
    expect_database_end(&db, in, n);
    total += n;
  }
  return total;
}

// The second pass: every record of the shards' files (suffix), padded with dots by control when
// dots is non-zero, to out.
static void write_alignments(FILE *out, int shards, const char *prefix, const char *suffix, int dots,
                             const int *control) {
  int padded = padded_length(control);
  A2mRecord rec;
  for (int k = 1; k <= shards; k++) {
    RecordReader in(shard_name(prefix, k, suffix), "A2M");
    while (in.next(&rec)) {
      char *text = new_copy(rec.text);
      if (dots != 0) text = add_dots(text, padded, control);
      print_string(out, text, rec.header.c_str(), nullptr);
      free(text);
    }
  }
  close_output(out);
}

// The second pass over the .pa2m files: each posterior row is padded by the pattern of its own
// alignment text, before that text is padded.
static void write_posteriors(FILE *out, int shards, const char *prefix, int dots, const int *control) {
  int padded = padded_length(control);
  A2mRecord rec, row;
  for (int k = 1; k <= shards; k++) {
    RecordReader in(shard_name(prefix, k, ".pa2m"), "A2M");
    while (in.next(&rec)) {
      next_posterior_row(&in, rec, &row);
      char *text = new_copy(rec.text);
      char *posteriors = new_copy(row.text);
      if (dots != 0) {
        posteriors = add_dots_by_second_seq(posteriors, text, padded, control);
        text = add_dots(text, padded, control);
      }
      print_string(out, text, rec.header.c_str(), nullptr);
      print_string(out, posteriors, row.header.c_str(), nullptr);
      free(text);
      free(posteriors);
    }
  }
  close_output(out);
}

static void join(int shards, const char *prefix, const char *run) {
  int *a2m_control = nullptr, *pa2m_control = nullptr, *ta2m_control = nullptr;
  ShardCheck check;
  long total = gather_alignments(shards, prefix, ".a2m", a2mdots, &a2m_control, &check, false);
  check_pending_residues(check);
  bool posteriors = pptrim != 0.0;  // a value that is not a number counts as non-zero, as in fitseq
  if (posteriors) {
    gather_alignments(shards, prefix, ".pa2m", a2mdots, &pa2m_control, &check, true);
    gather_alignments(shards, prefix, ".ta2m", a2mdots, &ta2m_control, &check, true);
  }
  // Every output is opened (and checked against every input) before any is written.
  FILE *a2m_out = open_outputfile(run, ".a2m");
  FILE *pa2m_out = posteriors ? open_outputfile(run, ".pa2m") : nullptr;
  FILE *ta2m_out = posteriors ? open_outputfile(run, ".ta2m") : nullptr;
  write_alignments(a2m_out, shards, prefix, ".a2m", a2mdots, a2m_control);
  if (posteriors) {
    write_posteriors(pa2m_out, shards, prefix, a2mdots, pa2m_control);
    write_alignments(ta2m_out, shards, prefix, ".ta2m", a2mdots, ta2m_control);
  }
  free(a2m_control);
  free(pa2m_control);
  free(ta2m_control);
  fprintf(stderr, "Joined %ld sequence%s from %d shard%s into %s.a2m\n", total, total == 1 ? "" : "s", shards,
          plural(shards), run);
}

// ---- The program ------------------------------------------------------------------------------

// The reference after the usage text on "--help".
static const HelpOption kOptions[] = {
    {"-model_file FILE", "split: the model, read as fitseq reads it, whose\n"
                         "alphabet reads the databases (also -modelfile)"},
    {"-db FILE", "split: a sequence database; repeat for several"},
    {"-id ID, -not_id ID", "split: the sequences to take, or to leave out"},
    {"-NscoreSeq N", "split: [1000000] the most sequences read"},
    {"-pptrim T", "join: [0] non-zero: join the .pa2m and .ta2m too"},
    {"-a2mdots N", "join: [1] non-zero: pad with dots over all shards"},
    {"-i FILE", "a parameter file of 'name value' lines"},
    {nullptr, nullptr},
};
static const ProgramHelp kHelp = {"a2mjoin", kOptions, 22, HELP_QORRC | HELP_PRIOR_PATH | HELP_BLASTMAT};

int main(int argc, char **argv) {
  char banner[200];
  snprintf(banner, sizeof banner, "QOR: %s v%s %s compiled %s", "a2mjoin", "3.5", "(July 15, 2005)",
           "07/19/05_11:12:14");
  // The version and the usage text on request go to standard output, status 0.
  if (argc == 2 && (strcmp(argv[1], "-v") == 0 || strcmp(argv[1], "--version") == 0)) {
    printf("%s\n", banner);
    return 0;
  }
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    print_help(banner, "Usage:\n", usage, &kHelp);
    return 0;
  }
  bool is_split = argc >= 4 && strcmp(argv[1], "split") == 0;
  bool is_join = argc >= 5 && strcmp(argv[1], "join") == 0;
  if (!is_split && !is_join) {
    fprintf(stderr, "%s\nUsage:\n", banner);
    usage();
    return 1;
  }
  int shards = parse_shards(argv[2]);
  const char *prefix = argv[3];
  // The frame reads "<program> <run name> [-option value]*": the run name is the prefix when
  // splitting and the run when joining.
  int first = is_split ? 3 : 4;
  std::vector<char *> frame_args{argv[0]};
  for (int i = first; i < argc; i++) frame_args.push_back(argv[i]);
  static char run_name[RUN_NAME_BUFFER];
  // Splitting reads the model as fitseq does, for the alphabet that reads the databases.
  basic_command_line(frame_args.data(), static_cast<int>(frame_args.size()), run_name, nullptr,
                     is_split ? WANT_MODEL : 0, is_split ? WANT_ANY_MODEL : 0, banner, usage);
  if (is_split)
    split(shards, prefix);
  else
    join(shards, prefix, run_name);
  commit_outputs();
  return 0;
}
