// Sequence and A2M alignment output: letters of an alphabet, A2M records, alignment texts from the
// run-length alignment code, column control and dot padding, plain sequences, numeric records.
//
// Sections: letters | records | alignment texts | column control and padding | tables |
//           numeric records | plain sequences
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sequence/sequence.h"
#include "util/util.h"

namespace qor {

// ---- Letters ----------------------------------------------------------------------------------

// The character for an index that the alphabet's letter string has no character for.
static char wildcard_char(const Alphabet *a) {
  const char *letters = a->letters != nullptr ? a->letters : "";
  if (strchr(letters, 'X') == nullptr) return 'X';
  for (int c = 'A'; c <= 'Z'; c++)
    if (strchr(letters, c) == nullptr && a->translate[c] == a->wild_length - 1) return static_cast<char>(c);
  return 'X';
}

// alphabet_letter: the output character of letter index `index` of a; see the header for the
// character of an index without a letter.
char alphabet_letter(const Alphabet *a, int index) {
  size_t n = a->letters != nullptr ? strlen(a->letters) : 0;
  if (index >= 0 && static_cast<size_t>(index) < n) return a->letters[index];
  return wildcard_char(a);
}

// Output characters of all 256 letter indices of a (upper case).
static void letter_table(const Alphabet *a, char table[256]) {
  char wild = wildcard_char(a);
  size_t n = a->letters != nullptr ? strlen(a->letters) : 0;
  for (int i = 0; i < 256; i++) table[i] = static_cast<size_t>(i) < n ? a->letters[i] : wild;
}

// The alphabet of a track: alphabets[track], else the current alphabet. Fatal when neither is set.
static const Alphabet *track_alphabet(int track, const char *who) {
  if (track < 0 || track >= MAX_TRACKS) error("%s: track %d out of range", who, track);
  const Alphabet *a = alphabets[track] != nullptr ? alphabets[track] : alphabet;
  if (a == nullptr) error("%s: no alphabet set for track %d", who, track);
  return a;
}

static const char *id_text(const Sequence *seq) {
  return seq->id != nullptr ? seq->id : "";
}

// ">id annotation\n" or ">id\n" when there is no annotation.
static void print_header_line(FILE *stream, const Sequence *seq) {
  if (seq->annotation != nullptr)
    fprintf(stream, ">%s %s\n", id_text(seq), seq->annotation);
  else
    fprintf(stream, ">%s\n", id_text(seq));
}

// ---- Records ----------------------------------------------------------------------------------

static bool is_insert(char c) {
  return c >= 'a' && c <= 'z';
}

namespace {

// The characters of an A2M record's text, written in lines of 50, each preceded by a newline.
struct RecordLines {
  char *w;       // the next character
  int room = 0;  // characters left on the current line; 0: a newline comes first

  void put(const char *from, size_t n) {
    while (n > 0) {
      if (room == 0) *w++ = '\n', room = 50;
      const size_t k = n < static_cast<size_t>(room) ? n : static_cast<size_t>(room);
      memcpy(w, from, k);
      w += k, from += k, n -= k, room -= static_cast<int>(k);
    }
  }
  // n characters letters[from[i]] + shift.
  void put(const unsigned char *from, int n, const char letters[256], int shift) {
    while (n > 0) {
      if (room == 0) *w++ = '\n', room = 50;
      const int k = n < room ? n : room;
      for (int i = 0; i < k; i++) w[i] = static_cast<char>(letters[from[i]] + shift);
      w += k, from += k, n -= k, room -= k;
    }
  }
  void fill(char c, int n) {
    while (n > 0) {
      if (room == 0) *w++ = '\n', room = 50;
      const int k = n < room ? n : room;
      memset(w, c, static_cast<size_t>(k));
      w += k, n -= k, room -= k;
    }
  }
};

// The characters of a text of `length` characters in lines of 50: a newline before each line and
// one at the end.
size_t lined_length(long long length) {
  return static_cast<size_t>(length + (length + 49) / 50 + 1);
}

}  // namespace

// print_string: one A2M record: the header, then the text in pieces of 50 characters, each
//   preceded by a newline, then a final newline (an empty text gives the header line alone).
void print_string(FILE *stream, const char *text, const char *id, const char *annotation) {
  if (stream == nullptr) error("print_string with null file");
  if (id == nullptr) id = "";
  if (annotation != nullptr)
    fprintf(stream, ">%s %s", id, annotation);
  else
    fprintf(stream, ">%s", id);
  size_t n = text != nullptr ? strlen(text) : 0;
  for (size_t i = 0; i < n; i += 50) {
    putc('\n', stream);
    fwrite(text + i, 1, n - i < 50 ? n - i : 50, stream);
  }
  putc('\n', stream);
}

// append_a2m_record: the record print_string writes, appended to out.
void append_a2m_record(std::string &out, const char *text, size_t length, const char *id,
                       const char *annotation) {
  out += '>';
  out += id != nullptr ? id : "";
  if (annotation != nullptr) {
    out += ' ';
    out += annotation;
  }
  const size_t at = out.size();
  out.resize(at + length + (length + 49) / 50 + 1);
  char *w = &out[at];
  for (size_t i = 0; i < length; i += 50) {
    size_t piece = length - i < 50 ? length - i : 50;
    *w++ = '\n';
    memcpy(w, text + i, piece);
    w += piece;
  }
  *w = '\n';
}

// The bytes of records a chunk of a table's records collects before it is written (or one
// sequence's records, when wider).
constexpr size_t A2M_CHUNK_BYTES = 128 * 1024;

// append_padded_a2m_record: the A2M record (see print_string) of row padded by the insert pattern
//   of text, appended to out: an empty text when control[0] is -1; otherwise per control region the
//   row's characters at the text's inserts (a '.' for each where the row has ended), '.' up to the
//   region's entry, then the row's character at the text's column (see add_dots_by_second_seq;
//   row == text: add_dots).
void append_padded_a2m_record(std::string &out, const char *text, const char *row, const int *control,
                              const char *id, const char *annotation) {
  if (control == nullptr) error("append_padded_a2m_record with null control table");
  out += '>';
  out += id != nullptr ? id : "";
  if (annotation != nullptr) {
    out += ' ';
    out += annotation;
  }
  const char *p = text != nullptr ? text : "";
  const char *q = row != nullptr ? row : "";
  size_t left = strlen(q);  // characters of the row not yet used
  long long length = 0;     // the padded text: at most every region's entry and every character
  if (control[0] != -1)
    for (int k = 0; control[k] != -1; k++) length += control[k] + 1;
  length += static_cast<long long>(strlen(p));
  const size_t at = out.size();
  out.resize(at + lined_length(length));
  RecordLines lines{&out[at]};
  // n characters of the row ('.' beyond its end).
  auto from_row = [&](size_t n) {
    const size_t m = n < left ? n : left;
    lines.put(q, m);
    lines.fill('.', static_cast<int>(n - m));
    q += m, left -= m;
  };
  if (control[0] != -1) {
    for (int k = 0; control[k] != -1; k++) {
      const char *e = p;
      while (is_insert(*e)) e++;
      const int inserts = static_cast<int>(e - p);
      from_row(static_cast<size_t>(inserts));
      p = e;
      if (inserts < control[k]) lines.fill('.', control[k] - inserts);
      if (*p != '\0') {
        from_row(1);
        p++;
      }
    }
  }
  *lines.w++ = '\n';
  out.resize(static_cast<size_t>(lines.w - &out[0]));
}

// a2m_chunk_length: enough chunks to share among the threads, few enough sequences in each for the
//   records waiting to be written to stay small: 1 to 64, and no more than A2M_CHUNK_BYTES of
//   records at sequence_bytes a sequence.
int a2m_chunk_length(int count, int threads, size_t sequence_bytes) {
  int n = count / (8 * threads);
  if (n > 64) n = 64;
  if (sequence_bytes > 0 && static_cast<size_t>(n) > A2M_CHUNK_BYTES / sequence_bytes)
    n = static_cast<int>(A2M_CHUNK_BYTES / sequence_bytes);
  return n < 1 ? 1 : n;
}

// ---- Alignment texts --------------------------------------------------------------------------

// A text buffer that doubles when full.
struct TextBuffer {
  char *data;
  int size;
  int used;
};

static void text_reserve(TextBuffer *b, long long extra) {
  long long need = static_cast<long long>(b->used) + extra + 1;
  if (need <= b->size) return;
  long long size = b->size;
  while (size < need) size *= 2;
  if (size > 0x7ffffff0LL) error("alignment text too long (%lld characters)", need);
  b->data = static_cast<char *>(mem_realloc(b->data, static_cast<int>(size)));
  b->size = static_cast<int>(size);
}

static void text_repeat(TextBuffer *b, char c, int n) {
  text_reserve(b, n);
  memset(b->data + b->used, c, static_cast<size_t>(n));
  b->used += n;
}

// The A2M text of seq's alignment on track into b (see str_w_deletions), with the output characters
// of every letter index in letters. False when the alignment uses more letters than the sequence
// has; b then holds the text up to that point.
static bool render_alignment(const Sequence *seq, int track, int numeric, const char letters[256],
                             TextBuffer *b) {
  const unsigned char *seqletters = seq->tracks[track].letters;
  int next = 0;  // next letter of the sequence
  const unsigned char *code = seq->alignment;
  for (; code != nullptr && *code != 0; code++) {
    int c = *code;
    if (c > 200) {
      text_repeat(b, '-', c - 200);
      continue;
    }
    bool match = c > 100;
    int n = match ? c - 100 : c;
    if (n > seq->length - next || (seqletters == nullptr && n > 0)) {
      b->data[b->used] = '\0';
      return false;
    }
    text_reserve(b, n);
    char *out = b->data + b->used;
    if (numeric) {
      memset(out, match ? 'X' : 'x', static_cast<size_t>(n));
    } else if (match) {
      for (int i = 0; i < n; i++) out[i] = letters[seqletters[next + i]];
    } else {
      for (int i = 0; i < n; i++) out[i] = static_cast<char>(letters[seqletters[next + i]] + 32);
    }
    next += n;
    b->used += n;
  }
  b->data[b->used] = '\0';
  return true;
}

// A new text buffer for the alignment text of seq.
static TextBuffer alignment_buffer(const Sequence *seq, int initial_size) {
  long long size = initial_size < 100 ? 100 : initial_size;
  if (2LL * seq->length > size) size = 2LL * seq->length;
  if (size > 0x7ffffff0LL) size = 0x7ffffff0LL;
  return TextBuffer{static_cast<char *>(mem_alloc_uncleared(static_cast<int>(size))), static_cast<int>(size),
                    0};
}

[[noreturn]] static void too_many_letters(const Sequence *seq) {
  error("str_w_deletions: the alignment of %s uses more letters than its length %d", id_text(seq),
        seq->length);
}

// str_w_deletions: the A2M text of seq's alignment on track, as a new text.
//   Deletes give '-'; matches the letters in upper case ('X' when numeric); inserts the letters in
//   lower case, formed by adding 32 ('x' when numeric). A null alignment gives an empty text.
//   Fatal: an alignment that uses more letters than the sequence has.
char *str_w_deletions(const Sequence *seq, int initial_size, int track, int numeric) {
  if (seq == nullptr) error("str_w_deletions with null sequence");
  const Alphabet *a = track_alphabet(track, "str_w_deletions");
  char letters[256];
  letter_table(a, letters);
  TextBuffer b = alignment_buffer(seq, initial_size);
  if (!render_alignment(seq, track, numeric, letters, &b)) too_many_letters(seq);
  return b.data;
}

// print_alignment: one aligned sequence of track, as an A2M record (letter alphabets) or as a
//   numeric record (alphabets without letters).
void print_alignment(FILE *stream, const Sequence *seq, int track) {
  if (seq == nullptr) return;
  const Alphabet *a = track_alphabet(track, "print_alignment");
  bool numeric = a->letters == nullptr;
  char *text = str_w_deletions(seq, 0, track, numeric);
  if (numeric)
    print_num_alignment(stream, seq, text, track);
  else
    print_string(stream, text, seq->id, seq->annotation);
  free(text);
}

// ---- Column control and padding ---------------------------------------------------------------

// Number of column characters (anything but a lower-case insert) in text.
static int count_columns(const char *text) {
  int n = 0;
  for (const char *p = text; *p != '\0'; p++)
    if (!is_insert(*p)) n++;
  return n;
}

// Raises control[k] (k = 0..columns) to the inserts before the k-th column of text (a text of
// exactly `columns` columns; the last entry: inserts after the last column).
static void raise_control(const char *text, int *control) {
  int k = 0, inserts = 0;
  for (const char *p = text;; p++) {
    if (*p != '\0' && is_insert(*p)) {
      inserts++;
      continue;
    }
    if (inserts > control[k]) control[k] = inserts;
    if (*p == '\0') break;
    inserts = 0;
    k++;
  }
}

// add_control: raises each entry k of *control to the number of inserts before the k-th column
//   of text (the last entry: inserts after the last column). The first call makes the table of
//   strlen(text) + 5 entries and ends it with -1 after the last entry. A later text with another
//   number of columns is reported and sets entry 0 to -1; once entry 0 is -1 it stays so.
void add_control(const char *text, int **control) {
  if (control == nullptr) error("add_control with null control table");
  if (text == nullptr) text = "";
  int columns = count_columns(text);
  int *table = *control;
  if (table == nullptr) {
    long long entries = static_cast<long long>(strlen(text)) + 5;
    if (entries * static_cast<long long>(sizeof(int)) > 0x7ffffff0LL) error("add_control: text too long");
    table = static_cast<int *>(mem_alloc(static_cast<int>(entries * static_cast<long long>(sizeof(int)))));
    table[columns + 1] = -1;
    *control = table;
  } else {
    // The terminator is the first -1 after entry 0 (entry 0 is -1 only after a mismatch).
    int end = 1;
    while (table[end] != -1) end++;
    if (end != columns + 1) {
      fprintf(stderr, "sequence:add_control(): Not all alignments of same length\n");
      table[0] = -1;
      return;
    }
    if (table[0] == -1) return;
  }
  raise_control(text, table);
}

std::vector<char *> alignment_texts(const SequenceTable *table, int track, int **control) {
  std::vector<char *> texts(static_cast<size_t>(table->count), nullptr);
  for (int i = 0; i < table->count; i++) {
    if (table->items[i] == nullptr) continue;
    texts[i] = str_w_deletions(table->items[i], 0, track, 0);
    add_control(texts[i], control);
  }
  return texts;
}

// add_dots: the padded form of text: per control region its inserts, then '.' up to the region's
//   size, then its column character. Releases text; returns a new text (empty when control[0]
//   is -1). Inserts beyond a region's size are kept, so no letter is ever lost.
char *add_dots(char *text, int padded_length, const int *control) {
  if (control == nullptr) error("add_dots with null control table");
  const char *p = text != nullptr ? text : "";
  int size = padded_length < 1 ? 1 : padded_length;
  TextBuffer b{static_cast<char *>(mem_alloc(size)), size, 0};
  if (control[0] != -1) {
    for (int k = 0; control[k] != -1; k++) {
      int n = 0;
      while (is_insert(*p)) {
        text_reserve(&b, 1);
        b.data[b.used++] = *p++;
        n++;
      }
      if (n < control[k]) text_repeat(&b, '.', control[k] - n);
      if (*p != '\0') {
        text_reserve(&b, 1);
        b.data[b.used++] = *p++;
      }
    }
  }
  text_reserve(&b, 0);
  b.data[b.used] = '\0';
  free(text);
  return b.data;
}

// ---- Tables -----------------------------------------------------------------------------------

// The records of a table of letter alignments. No alignment text is kept: a first pass over the
// alignment codes, in table order, finds an alignment that uses more letters than its sequence has
// (fatal, after the messages of the sequences before it), reports the sequences of another column
// count (they pad every text to nothing) and finds the padding of every column. Then the records are
// made straight from the codes, on the run's threads, chunk by chunk into a few buffers of about
// A2M_CHUNK_BYTES that are reused from chunk to chunk, and written in table order; so the memory
// does not grow with the number of sequences or the width of their lines, beyond one record.
// Every padded record has the same length and line breaks: it starts as a copy of the record of
// nothing but dots, and the sequence's letters are set at their places. (The letters of a letter
// alphabet are A..Z, so its matches and deletes are the columns of a text and its inserts the
// lower-case letters: the columns follow from the codes.)

namespace {

// What the first pass finds of one sequence's alignment.
struct AlignmentShape {
  long long length = 0;   // characters of its text
  int columns = 0;        // matches and deletes
  bool complete = false;  // false: the alignment uses more letters than the sequence has
};

// The shape of seq's alignment on track (see render_alignment).
AlignmentShape alignment_shape(const Sequence *seq, int track) {
  AlignmentShape shape;
  const bool has_letters = seq->tracks[track].letters != nullptr;
  int next = 0;  // next letter of the sequence
  for (const unsigned char *code = seq->alignment; code != nullptr && *code != 0; code++) {
    const int c = *code;
    if (c > 200) {
      shape.length += c - 200;
      shape.columns += c - 200;
      continue;
    }
    const bool match = c > 100;
    const int n = match ? c - 100 : c;
    if (n > seq->length - next || (!has_letters && n > 0)) return shape;
    next += n;
    shape.length += n;
    if (match) shape.columns += n;
  }
  if (shape.length >= 0x7ffffff0LL) error("alignment text too long (%lld characters)", shape.length + 1);
  shape.complete = true;
  return shape;
}

// Raises control[k] (k = 0..columns) to the inserts of seq's alignment before its k-th column (the
// last entry: after its last column); the alignment has exactly `columns` columns.
void raise_regions(const Sequence *seq, int *control) {
  int k = 0, inserts = 0;
  for (const unsigned char *code = seq->alignment; code != nullptr && *code != 0; code++) {
    const int c = *code;
    if (c > 100) {
      for (int n = c > 200 ? c - 200 : c - 100; n > 0; n--, k++) {
        if (inserts > control[k]) control[k] = inserts;
        inserts = 0;
      }
    } else {
      inserts += c;
    }
  }
  if (inserts > control[k]) control[k] = inserts;
}

// A table of letter alignments being written.
struct LetterTable {
  const SequenceTable *table;
  int dots, track;
  char letters[256];
  std::vector<AlignmentShape> shapes;
  int columns = -1;                 // the column count of the first alignment, -1 before it
  std::vector<int> control;         // the padding of each region, entries 0..columns
  bool same_columns = true;         // false once an alignment had another column count
  bool padded = false;              // records padded by control
  std::string dots_body;            // the text of a padded record of nothing but dots, in its lines
  std::vector<int> chunk_first;     // the first sequence of each chunk of records; then count
  std::vector<size_t> chunk_bytes;  // the bytes of each chunk's records
};

// The first pass, in table order (see above). Fatal: an alignment with too many letters; a padded
// text too long.
void shape_table(LetterTable *t) {
  const SequenceTable *table = t->table;
  t->shapes.resize(static_cast<size_t>(table->count));
  for (int i = 0; i < table->count; i++) {
    const Sequence *seq = table->items[i];
    if (seq == nullptr) continue;
    AlignmentShape &shape = t->shapes[static_cast<size_t>(i)];
    shape = alignment_shape(seq, t->track);
    if (!shape.complete) too_many_letters(seq);
    if (t->dots == 0) continue;
    if (t->columns < 0) {
      t->columns = shape.columns;
      t->control.assign(static_cast<size_t>(t->columns) + 1, 0);
    } else if (shape.columns != t->columns) {
      fprintf(stderr, "sequence:add_control(): Not all alignments of same length\n");
      t->same_columns = false;
    }
    if (t->same_columns) raise_regions(seq, t->control.data());
  }
  if (t->dots == 0 || t->columns < 0 || !t->same_columns) return;
  long long padded = 0, regions = 0;
  for (int k : t->control) padded += k + 1, regions += k;
  if (padded > 0x7ffffff0LL) error("print_seqalignment: padded alignment too long");
  t->padded = true;
  const long long length = regions + t->columns;
  t->dots_body.assign(lined_length(length), '.');
  for (size_t at = 0; at < t->dots_body.size(); at += 51) t->dots_body[at] = '\n';
  t->dots_body.back() = '\n';
}

// The bytes of the record of sequence i.
size_t record_bytes(const LetterTable *t, int i) {
  const Sequence *seq = t->table->items[i];
  size_t header = 1 + strlen(id_text(seq));
  if (seq->annotation != nullptr) header += 1 + strlen(seq->annotation);
  if (t->padded) return header + t->dots_body.size();
  if (t->dots != 0) return header + 1;  // texts of other column counts: no text
  return header + lined_length(t->shapes[static_cast<size_t>(i)].length);
}

// The table cut into chunks of consecutive sequences of about A2M_CHUNK_BYTES bytes of records.
void cut_chunks(LetterTable *t) {
  size_t bytes = 0;
  for (int i = 0; i < t->table->count; i++) {
    if (t->table->items[i] == nullptr) continue;
    const size_t record = record_bytes(t, i);
    if (t->chunk_first.empty() || (bytes > 0 && bytes + record > A2M_CHUNK_BYTES)) {
      if (!t->chunk_first.empty()) t->chunk_bytes.push_back(bytes);
      t->chunk_first.push_back(i);
      bytes = 0;
    }
    bytes += record;
  }
  if (!t->chunk_first.empty()) t->chunk_bytes.push_back(bytes);
  t->chunk_first.push_back(t->table->count);
}

// The letters of seq's alignment set into body, a copy of the dots record: the inserts of region k
// from its first place on, its column character after the region's padding.
void set_padded_letters(const LetterTable *t, const Sequence *seq, char *body) {
  const unsigned char *from = seq->tracks[t->track].letters;
  const int *control = t->control.data();
  long long region = 0;  // the place of region k's first character in the padded text
  int k = 0, inserts = 0;
  auto place = [body](long long p) -> char & { return body[p + p / 50 + 1]; };
  for (const unsigned char *code = seq->alignment; code != nullptr && *code != 0; code++) {
    const int c = *code;
    if (c > 100) {
      const bool deletes = c > 200;
      for (int n = deletes ? c - 200 : c - 100; n > 0; n--, k++) {
        place(region + control[k]) = deletes ? '-' : t->letters[*from++];
        region += control[k] + 1;
        inserts = 0;
      }
      continue;
    }
    if (inserts + c > control[k]) error("print_seqalignment: inserts beyond the column table");
    for (int n = 0; n < c; n++) place(region + inserts + n) = static_cast<char>(t->letters[*from++] + 32);
    inserts += c;
  }
}

// The record of sequence i written at w (record_bytes(t, i) bytes); returns the end.
char *write_record(const LetterTable *t, int i, char *w) {
  const Sequence *seq = t->table->items[i];
  *w++ = '>';
  const char *id = id_text(seq);
  const size_t id_length = strlen(id);
  memcpy(w, id, id_length);
  w += id_length;
  if (seq->annotation != nullptr) {
    *w++ = ' ';
    const size_t n = strlen(seq->annotation);
    memcpy(w, seq->annotation, n);
    w += n;
  }
  if (t->padded) {
    memcpy(w, t->dots_body.data(), t->dots_body.size());
    set_padded_letters(t, seq, w);
    return w + t->dots_body.size();
  }
  RecordLines lines{w};
  if (t->dots == 0) {
    const unsigned char *from = seq->tracks[t->track].letters;
    for (const unsigned char *code = seq->alignment; code != nullptr && *code != 0; code++) {
      const int c = *code;
      if (c > 200) {
        lines.fill('-', c - 200);
        continue;
      }
      const int n = c > 100 ? c - 100 : c;
      lines.put(from, n, t->letters, c > 100 ? 0 : 32);
      from += n;
    }
  }
  *lines.w++ = '\n';
  return lines.w;
}

}  // namespace

// The records of a table of a letter alphabet (see print_seqalignment).
static void print_letter_alignments(FILE *stream, const SequenceTable *table, int dots, int track,
                                    const Alphabet *a) {
  LetterTable t;
  t.table = table;
  t.dots = dots;
  t.track = track;
  letter_table(a, t.letters);
  shape_table(&t);
  cut_chunks(&t);

  // The records, chunk by chunk into the buffer of the chunk's slot, written in table order. At most
  // `slots` chunks are made and not yet written, so chunk c's slot is free again when it starts.
  const int chunks = static_cast<int>(t.chunk_bytes.size());
  const int threads = worker_threads();
  const int slots = threads <= 1 ? 1 : 2 * threads;
  std::vector<std::vector<char>> buffers(static_cast<size_t>(slots));
  ordered_parallel(
      chunks, threads, slots,
      [&](int c) {
        const size_t k = static_cast<size_t>(c);
        std::vector<char> &buffer = buffers[k % static_cast<size_t>(slots)];
        if (buffer.size() < t.chunk_bytes[k]) buffer.resize(t.chunk_bytes[k]);
        char *w = buffer.data();
        for (int i = t.chunk_first[k]; i < t.chunk_first[k + 1]; i++)
          if (table->items[i] != nullptr) w = write_record(&t, i, w);
      },
      [&](int c) {
        const size_t k = static_cast<size_t>(c);
        fwrite(buffers[k % static_cast<size_t>(slots)].data(), 1, t.chunk_bytes[k], stream);
        return true;
      });
}

// print_seqalignment: the alignments of every sequence of table on track, in table order; with
//   dots non-zero the texts are padded with add_dots to equal lengths. An empty or null table
//   writes nothing; null entries are skipped. Fatal: a null stream.
void print_seqalignment(FILE *stream, const SequenceTable *table, int dots, int track) {
  if (table == nullptr || table->count == 0) return;
  if (stream == nullptr) error("print_seqalignment with null file\n");
  const Alphabet *a = track_alphabet(track, "print_seqalignment");
  if (a->letters != nullptr) {
    print_letter_alignments(stream, table, dots, track, a);
    return;
  }
  if (dots == 0) {
    for (int i = 0; i < table->count; i++) print_alignment(stream, table->items[i], track);
    return;
  }
  char **texts = static_cast<char **>(mem_alloc(table->count * static_cast<int>(sizeof(char *))));
  int *control = nullptr;
  for (int i = 0; i < table->count; i++) {
    if (table->items[i] == nullptr) continue;
    texts[i] = str_w_deletions(table->items[i], 0, track, 1);
    add_control(texts[i], &control);
  }
  long long padded = 0;
  if (control != nullptr && control[0] != -1)
    for (int k = 0; control[k] != -1; k++) padded += control[k] + 1;
  if (padded > 0x7ffffff0LL) error("print_seqalignment: padded alignment too long");
  for (int i = 0; i < table->count; i++) {
    const Sequence *seq = table->items[i];
    if (seq == nullptr) continue;
    char *text = add_dots(texts[i], static_cast<int>(padded), control);
    print_num_alignment(stream, seq, text, track);
    free(text);
  }
  free(control);
  free(texts);
}

// ---- Numeric records --------------------------------------------------------------------------

// Writes value v in d decimal digits, most significant first, with leading zeros.
static void put_digits(FILE *stream, const Alphabet *a, int v, int d) {
  bool from_table = a->digit_table != nullptr && a->num_digits == d && v <= a->wild_length;
  int scale = 1;
  for (int j = 1; j < d; j++) scale *= 10;
  for (int j = d - 1; j >= 0; j--, scale /= 10) {
    int digit = from_table ? a->digit_table[v * d + j] : (v / scale) % 10;
    putc('0' + digit, stream);
  }
}

// A numeric record of track written with the digits of alphabet a (see print_num_alignment).
static void print_num_record(FILE *stream, const Sequence *seq, const char *text, int track,
                             const Alphabet *a) {
  if (stream == nullptr) error("print_num_alignment with null file");
  if (seq == nullptr) return;
  int d = a->num_digits;
  if (d <= 0) {  // not a numeric alphabet: digits of the largest index
    d = 1;
    for (int v = a->wild_length - 1; v >= 10; v /= 10) d++;
  }
  int bound = ((60 / (d + 1)) / 5) * 5;
  if (bound < 1) bound = 1;
  print_header_line(stream, seq);
  const unsigned char *values = seq->tracks[track].letters;
  int length = values != nullptr ? seq->length : 0;
  int next = 0;
  const char *p = text;
  bool text_done = false;
  while (next < length && !text_done) {
    int column = 0;
    bool wrote = false;
    while (column < bound && next < length) {
      char c = 0;
      if (p != nullptr) {
        if (*p == '\0') {
          text_done = true;
          break;
        }
        c = *p++;
      }
      char mark = p == nullptr ? ' ' : c == 'x' ? '.' : c == 'X' ? '*' : c == '-' ? '-' : ' ';
      putc(mark, stream);
      wrote = true;
      if (p == nullptr || c == 'X' || c == 'x') {
        put_digits(stream, a, values[next++], d);
        column += d;
      } else {
        for (int j = 0; j < d; j++) putc(' ', stream);
      }
      column += d + 1;
    }
    if (wrote) putc('\n', stream);
  }
}

// print_num_alignment: a record of the numeric alphabet of track (digit count d, line bound
//   b = ((60 / (d+1)) / 5) * 5). Each alignment position writes a mark ('.' insert, '*' match,
//   '-' delete, a blank otherwise or without text) and either the next value in d digits (inserts,
//   matches, no text) or d blanks; a value advances the line counter by 2d+1, another position by
//   d+1. Positions after the last value are not written; the end of the text ends the record.
//   The digit count and the digits come from the track's alphabet (the current alphabet when the
//   track has none), so that they always belong to one alphabet.
void print_num_alignment(FILE *stream, const Sequence *seq, const char *text, int track) {
  print_num_record(stream, seq, text, track, track_alphabet(track, "print_num_alignment"));
}

// ---- Plain sequences --------------------------------------------------------------------------

// pretty_print_sequence: track 0 of a converted sequence: the header line, then the letters of
//   the current alphabet, 50 per line, each line ended by a newline; a numeric current alphabet
//   writes a numeric record without alignment text. Fatal: no current alphabet.
void pretty_print_sequence(FILE *stream, const Sequence *seq) {
  if (stream == nullptr) error("pretty_print_sequence with null file");
  if (seq == nullptr) return;
  if (alphabet == nullptr) error("pretty_print_sequence: no alphabet set");
  if (alphabet->letters == nullptr) {
    print_num_record(stream, seq, nullptr, 0, alphabet);
    return;
  }
  char letters[256];
  letter_table(alphabet, letters);
  print_header_line(stream, seq);
  const unsigned char *s = seq->tracks[0].letters;
  if (s == nullptr) return;
  char line[51];
  for (int i = 0; i < seq->length; i += 50) {
    int n = seq->length - i < 50 ? seq->length - i : 50;
    for (int j = 0; j < n; j++) line[j] = letters[s[i + j]];
    line[n] = '\n';
    fwrite(line, 1, static_cast<size_t>(n) + 1, stream);
  }
}

// print_sequence_table: every sequence of table with pretty_print_sequence (null entries skipped).
//   Fatal: a null stream or a null table.
void print_sequence_table(FILE *stream, const SequenceTable *table) {
  if (stream == nullptr) error("Print_sequence_table called with no file!");
  if (table == nullptr) error("Print_sequence_table called with no sequence file!");
  for (int i = 0; i < table->count; i++) pretty_print_sequence(stream, table->items[i]);
}

}  // namespace qor
