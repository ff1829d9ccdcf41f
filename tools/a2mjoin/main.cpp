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
//           join: reading records | join: the three files | the program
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

static FILE *open_input(const std::string &name) {
  FILE *f = fopen(name.c_str(), "rb");
  if (f == nullptr) error("(a2mjoin):  Could not open %s: %s", name.c_str(), strerror(errno));
  return f;
}

// Outputs go through the toolkit's output files: each is written under a temporary name and
// appears under its own name only when the whole split or join has succeeded, so a failed run leaves
// no partial output behind.
static FILE *create_output(const char *base, const char *suffix) {
  return open_outputfile(base, suffix);
}

// Closes an output file; a failed write (full disk, ...) is fatal, naming the file and the reason.
static void close_output(FILE *file, const std::string &) {
  qor::close_output(file);
}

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
  FILE *out = create_output(out_name.c_str(), "");
  long long record = -1;
  bool line_start = true;
  for (int c = getc(all); c != EOF; line_start = c == '\n', c = getc(all)) {
    if (c == '>' && line_start) {
      record++;
      while (record >= first_of(k + 1)) {  // shard k is full (or takes no record at all)
        close_output(out, out_name);
        k++;
        out_name = shard_name(prefix, k, ".fa");
        out = create_output(out_name.c_str(), "");
      }
    }
    putc(c, out);
  }
  while (k < shards) {
    close_output(out, out_name);
    k++;
    out_name = shard_name(prefix, k, ".fa");
    out = create_output(out_name.c_str(), "");
  }
  close_output(out, out_name);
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

// One A2M record as fitseq writes it: the header line without its '>' and the text of the lines
// that follow, joined.
struct A2mRecord {
  std::string header;
  std::string text;
};

// Reads the records of one file in order. The file must hold complete lines, the first starting
// with '>' (an empty file holds no record).
class RecordReader {
 public:
  explicit RecordReader(const std::string &name) : name_(name), file_(open_input(name)) {}
  ~RecordReader() { fclose(file_); }
  RecordReader(const RecordReader &) = delete;
  RecordReader &operator=(const RecordReader &) = delete;

  const std::string &name() const { return name_; }
  long line() const { return line_; }

  // The next record, false at the end of the file. Fatal: a file that does not start with '>' or
  // that ends inside a line (a shard run that was cut short).
  bool next(A2mRecord *rec) {
    int c = getc(file_);
    if (c == EOF) return false;
    if (c != '>') error("(a2mjoin):  %s, line %ld: not an A2M record", name_.c_str(), line_ + 1);
    rec->header.clear();
    read_line(&rec->header);
    rec->text.clear();
    while ((c = getc(file_)) != EOF && c != '>') {
      ungetc(c, file_);
      read_line(&rec->text);
    }
    if (c == '>') ungetc(c, file_);
    return true;
  }

 private:
  // Appends the rest of the current line (without its newline) to out.
  void read_line(std::string *out) {
    line_++;
    int c;
    while ((c = getc(file_)) != EOF && c != '\n') out->push_back(static_cast<char>(c));
    if (c == EOF) error("(a2mjoin):  %s, line %ld: the file ends inside a line", name_.c_str(), line_);
  }

  std::string name_;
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

// The next record of in, with its text checked; false at the end.
static bool next_alignment(RecordReader *in, A2mRecord *rec) {
  if (!in->next(rec)) return false;
  check_alignment_text(*in, *rec);
  return true;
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

// ---- Join: the three files --------------------------------------------------------------------
//
// Every shard file is read twice: first to check it and to gather the column control table of all
// texts in run order (as the writers do over one table), then to pad and write the texts. All
// inputs are checked before the first output file is created.

// The padded length of a column control table (0 without a table, or after a column mismatch).
static int padded_length(const int *control) {
  long long padded = 0;
  if (control != nullptr && control[0] != -1)
    for (int k = 0; control[k] != -1; k++) padded += control[k] + 1;
  if (padded > 0x7ffffff0LL) error("(a2mjoin):  padded alignment too long");
  return static_cast<int>(padded);
}

// The first pass over the shards' .a2m or .ta2m files (suffix): checks every record and, with dots,
// adds its text to *control. Returns the number of records of each shard.
static std::vector<long> gather_alignments(int shards, const char *prefix, const char *suffix, int dots,
                                           int **control) {
  std::vector<long> counts;
  A2mRecord rec;
  for (int k = 1; k <= shards; k++) {
    RecordReader in(shard_name(prefix, k, suffix));
    long n = 0;
    for (; next_alignment(&in, &rec); n++)
      if (dots != 0) add_control(rec.text.c_str(), control);
    counts.push_back(n);
  }
  return counts;
}

// As gather_alignments for the .pa2m files: pairs of an alignment and its posterior row; the
// control table comes from the alignment texts alone.
static std::vector<long> gather_posteriors(int shards, const char *prefix, int dots, int **control) {
  std::vector<long> counts;
  A2mRecord rec, row;
  for (int k = 1; k <= shards; k++) {
    RecordReader in(shard_name(prefix, k, ".pa2m"));
    long n = 0;
    for (; next_alignment(&in, &rec); n++) {
      next_posterior_row(&in, rec, &row);
      if (dots != 0) add_control(rec.text.c_str(), control);
    }
    counts.push_back(n);
  }
  return counts;
}

// The second pass: every record of the shards' files (suffix), padded with dots by control when
// dots is non-zero, to <run><suffix>.
static void write_alignments(int shards, const char *prefix, const char *run, const char *suffix, int dots,
                             const int *control) {
  int padded = padded_length(control);
  FILE *out = create_output(run, suffix);
  A2mRecord rec;
  for (int k = 1; k <= shards; k++) {
    RecordReader in(shard_name(prefix, k, suffix));
    while (next_alignment(&in, &rec)) {
      char *text = new_copy(rec.text);
      if (dots != 0) text = add_dots(text, padded, control);
      print_string(out, text, rec.header.c_str(), nullptr);
      free(text);
    }
  }
  close_output(out, std::string(run) + suffix);
}

// The second pass over the .pa2m files: each posterior row is padded by the pattern of its own
// alignment text, before that text is padded.
static void write_posteriors(int shards, const char *prefix, const char *run, int dots, const int *control) {
  int padded = padded_length(control);
  FILE *out = create_output(run, ".pa2m");
  A2mRecord rec, row;
  for (int k = 1; k <= shards; k++) {
    RecordReader in(shard_name(prefix, k, ".pa2m"));
    while (next_alignment(&in, &rec)) {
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
  close_output(out, std::string(run) + ".pa2m");
}

// The three files of one shard run hold the same number of sequences.
static void check_counts(const char *prefix, const std::vector<long> &a2m, const std::vector<long> &other,
                         const char *suffix) {
  for (size_t k = 0; k < a2m.size(); k++)
    if (a2m[k] != other[k])
      error("(a2mjoin):  %s holds %ld sequences but %s holds %ld; the shard files are not of one run",
            shard_name(prefix, static_cast<int>(k) + 1, ".a2m").c_str(), a2m[k],
            shard_name(prefix, static_cast<int>(k) + 1, suffix).c_str(), other[k]);
}

static void join(int shards, const char *prefix, const char *run) {
  int *a2m_control = nullptr, *pa2m_control = nullptr, *ta2m_control = nullptr;
  std::vector<long> counts = gather_alignments(shards, prefix, ".a2m", a2mdots, &a2m_control);
  bool posteriors = pptrim != 0.0;  // a value that is not a number counts as non-zero, as in fitseq
  if (posteriors) {
    check_counts(prefix, counts, gather_posteriors(shards, prefix, a2mdots, &pa2m_control), ".pa2m");
    check_counts(prefix, counts, gather_alignments(shards, prefix, ".ta2m", a2mdots, &ta2m_control), ".ta2m");
  }
  write_alignments(shards, prefix, run, ".a2m", a2mdots, a2m_control);
  if (posteriors) {
    write_posteriors(shards, prefix, run, a2mdots, pa2m_control);
    write_alignments(shards, prefix, run, ".ta2m", a2mdots, ta2m_control);
  }
  free(a2m_control);
  free(pa2m_control);
  free(ta2m_control);
  long total = 0;
  for (long n : counts) total += n;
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
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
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
