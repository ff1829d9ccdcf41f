// The FASTA/A2M reader: header lines (id and annotation), sequence texts, and numeric sequences of
// alphabets whose letters are written as decimal numbers.
//
// The reader takes a file's bytes from its stream in blocks of FASTA_READ_BLOCK into the file's
// read-ahead and parses them there. A sequence line is found with memchr and copied whole when all
// its characters are kept ones (the common case); any other byte goes through a 256-entry class
// table one at a time. A '>' that ends an entry stays in the read-ahead for the next call.
//
// Sections: character classes | reading ahead | header lines | sequence texts | numeric sequences
#include <cstdlib>
#include <cstring>
#include <string>

#include "sequence/sequence.h"
#include "util/util.h"

namespace qor {

// ---- Character classes ------------------------------------------------------------------------

enum CharClass : unsigned char {
  CC_OTHER = 0,  // any character the reader does not expect
  CC_KEEP,       // letters, digits, '-' and '.': kept in a sequence text
  CC_SPACE,      // white space
  CC_GT,         // '>': the start of the next header
  CC_EOF,        // end of file (index 0 of the table)
};

struct ClassTable {
  unsigned char cls[257];  // indexed by character + 1, so that EOF (-1) is entry 0
  ClassTable() : cls() {
    cls[0] = CC_EOF;
    for (int c = 0; c < 256; c++) {
      unsigned char k = CC_OTHER;
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
        k = CC_KEEP;
      else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
        k = CC_SPACE;
      else if (c == '>')
        k = CC_GT;
      cls[c + 1] = k;
    }
  }
};

static const ClassTable char_classes;

static inline unsigned char char_class(int c) {
  return char_classes.cls[c + 1];
}
static inline bool is_space(int c) {
  return c >= 0 && char_class(c) == CC_SPACE;
}

// 1 when c is not a kept character (the test of CC_KEEP written as arithmetic, so that a loop over
// a line compiles to vector instructions).
static inline unsigned char not_kept(unsigned char c) {
  const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
  const bool digit = static_cast<unsigned char>(c - '0') < 10;
  const bool gap = static_cast<unsigned char>(c - '-') < 2;  // '-' or '.'
  return static_cast<unsigned char>(!(letter | digit | gap));
}

static const char *file_name(const OpenSeqFile *file) {
  return file->name != nullptr ? file->name : "";
}

// ---- Reading ahead ----------------------------------------------------------------------------

// The bytes of one file during one call of the reader: p..e is the unread part of the file's
// read-ahead, refilled from the stream when used up. The position goes back into the file's
// read-ahead when the call ends.
class Input {
 public:
  explicit Input(OpenSeqFile *file) : file_(file) {
    const FastaReadAhead &r = file->read_ahead;
    if (r.bytes != nullptr) {
      p = bytes() + r.next;
      e = bytes() + r.end;
    }
  }
  ~Input() {
    if (p != nullptr) file_->read_ahead.next = static_cast<int32_t>(p - bytes());
  }
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  // Reads the next block from the stream when every byte held has been read; false at its end
  // (or a read error, which ends the file as the end does).
  bool refill() {
    if (p != e) return true;
    FastaReadAhead &r = file_->read_ahead;
    if (r.bytes == nullptr) {
      if (r.size <= 0) r.size = FASTA_READ_BLOCK;
      r.bytes = static_cast<char *>(mem_alloc_uncleared(r.size));
    }
    size_t got = fread(r.bytes, 1, static_cast<size_t>(r.size), file_->stream);
    r.next = 0;
    r.end = static_cast<int32_t>(got);
    p = bytes();
    e = p + got;
    return got > 0;
  }
  // The next byte, or EOF.
  int get() { return p != e || refill() ? *p++ : EOF; }
  // Gives back the byte get has just returned (not EOF).
  void unget() { p--; }
  // Reads up to and including the next byte `ch`; returns ch, or EOF when the file ends first.
  int skip_past(unsigned char ch) {
    while (refill()) {
      const void *hit = memchr(p, ch, static_cast<size_t>(e - p));
      if (hit != nullptr) {
        p = static_cast<const unsigned char *>(hit) + 1;
        return ch;
      }
      p = e;
    }
    return EOF;
  }

  const unsigned char *p = nullptr;  // the next byte to read
  const unsigned char *e = nullptr;  // the end of the bytes held

 private:
  const unsigned char *bytes() const {
    return reinterpret_cast<const unsigned char *>(file_->read_ahead.bytes);
  }
  OpenSeqFile *file_;
};

// A carriage return that ends a line (followed by a newline or the end of the file) is read as
// the newline; any other carriage return is given back as it is.
static int fold_line_end(Input &in, int c) {
  if (c != '\r') return c;
  int next = in.get();
  if (next == '\n' || next == EOF) return '\n';
  in.unget();
  return '\r';
}

// ---- Header lines -----------------------------------------------------------------------------

// next_fasta_initial: reads the next header line of file.
//   Skips white space; text before a '>' is skipped with the "Missing >" messages. Counts the
//   entry in seq_count. *id gets the id (up to the first white space or comma, at most
//   FASTA_MAX_ID characters; an empty id becomes "<file name without directory>#<count>").
//   When annotation is not null, *annotation gets the rest of the line after blanks, tabs and
//   commas (at most FASTA_MAX_ANNOTATION characters), or null when that is empty.
//   Returns the character that ended the header line ('\n' or -1); at end of file returns -1 with
//   *id null. A CR before the newline belongs to the line end. NUL bytes in a header and the part
//   of an id beyond FASTA_MAX_ID are dropped with a message.
//   Fatal: a null file or stream.
int next_fasta_initial(OpenSeqFile *file, char **id, char **annotation) {
  if (file == nullptr || file->stream == nullptr) error("Bad openseqfile passed to next_fasta_seq\n");
  if (id != nullptr) *id = nullptr;
  if (annotation != nullptr) *annotation = nullptr;
  Input in(file);
  const char *name = file_name(file);

  int c;
  do c = in.get();
  while (is_space(c));
  if (c == EOF) return -1;
  if (c != '>') {
    fprintf(stderr, "Missing > in fasta file %s after sequence %d\n", name, file->seq_count);
    if (in.skip_past('>') == EOF) {
      fprintf(stderr, "Skipping rest of file.");
      return -1;
    }
    fprintf(stderr, "Skipping to next >\n");
  }
  file->seq_count++;

  // The id, gathered in the line buffer.
  char *buf = file->line_buffer;
  int n = 0;
  bool nul_seen = false;
  bool id_cut = false;
  for (;;) {
    c = fold_line_end(in, in.get());
    if (c == EOF || c == ',' || is_space(c)) break;
    if (c == 0) {
      nul_seen = true;
    } else if (n < FASTA_MAX_ID) {
      buf[n++] = static_cast<char>(c);
    } else {
      id_cut = true;
    }
  }
  buf[n] = '\0';
  char *new_id;
  if (n == 0) {
    const char *slash = strrchr(name, '/');
    const char *base = slash != nullptr ? slash + 1 : name;
    int size = static_cast<int>(strlen(base)) + 16;
    new_id = static_cast<char *>(mem_alloc(size));
    snprintf(new_id, static_cast<size_t>(size), "%s#%d", base, file->seq_count);
  } else {
    new_id = static_cast<char *>(mem_alloc(n + 1));
    memcpy(new_id, buf, static_cast<size_t>(n) + 1);
  }
  if (id_cut) fprintf(stderr, "%s (%s):  ID truncated to %d char.\n", name, new_id, FASTA_MAX_ID);

  // The annotation, gathered in the line buffer too.
  if (annotation != nullptr && c != '\n' && c != EOF) {
    do c = in.get();
    while (c == ' ' || c == '\t' || c == ',');
    n = 0;
    for (;; c = in.get()) {
      c = fold_line_end(in, c);
      if (c == '\n' || c == EOF) break;
      if (c == 0) {
        nul_seen = true;
        continue;
      }
      if (n >= FASTA_MAX_ANNOTATION) {
        fprintf(stderr, "%s (%s):  Annotation truncated to %d char.\n", name, new_id, FASTA_MAX_ANNOTATION);
        break;
      }
      buf[n++] = static_cast<char>(c);
    }
    if (n > 0) {
      *annotation = static_cast<char *>(mem_alloc(n + 1));
      memcpy(*annotation, buf, static_cast<size_t>(n));
      (*annotation)[n] = '\0';
    }
  }
  // The rest of the header line.
  while (c != '\n' && c != EOF) {
    c = in.get();
    if (c == 0) nul_seen = true;
  }
  if (nul_seen) fprintf(stderr, "%s (%s): NUL characters in header line ignored\n", name, new_id);

  if (id != nullptr)
    *id = new_id;
  else
    free(new_id);
  return c;
}

// ---- Sequence texts ---------------------------------------------------------------------------

// The largest buffer (in elements of T) that is still doubled when full.
template <typename T>
static constexpr int largest_doubled() {
  return 0x3ffffff0 / static_cast<int>(sizeof(T));
}

// A buffer of `size` elements of which `used` are filled; doubles whenever fewer than 2 are free.
template <typename T>
static void grow_if_full(T **buf, int *size, int used, OpenSeqFile *file, const char *id) {
  if (*size - used >= 2) return;
  if (*size > largest_doubled<T>())
    error("%s (%s): sequence longer than %d characters", file_name(file), id, used);
  *size *= 2;
  *buf = static_cast<T *>(mem_realloc(*buf, *size * static_cast<int>(sizeof(T))));
}

// Doubles a text buffer of `size` bytes, `used` of them filled, until `more` bytes can be added
// the way grow_if_full adds them one at a time (at most size - 1 filled), as far as it may be
// doubled; returns whether they fit.
static bool reserve_text(char **buf, int *size, int used, size_t more) {
  while (static_cast<size_t>(*size - 1 - used) < more) {
    if (*size > largest_doubled<char>()) return false;
    *size *= 2;
    *buf = static_cast<char *>(mem_realloc(*buf, *size));
  }
  return true;
}

// Copies n bytes from src to dst; true when every one of them is a kept character.
static bool copy_kept(unsigned char *dst, const unsigned char *src, size_t n) {
  unsigned char refused = 0;
  for (size_t i = 0; i < n; i++) {
    dst[i] = src[i];
    refused |= not_kept(src[i]);
  }
  return refused == 0;
}

// Handles the '>' that ends an entry: the message when the last character read after the header
// line is not a line end. The '>' itself is left for the next header.
static void end_at_next_header(bool after_line_end, OpenSeqFile *file, const char *id) {
  if (!after_line_end)
    fprintf(stderr, "%s (%s): Newline not present before terminating >\n", file_name(file), id);
}

// next_fasta_string: reads the next entry of file; returns its sequence characters as a new text
//   (letters, digits, '-' and '.' as they are; white space skipped; other characters skipped, the
//   first of an entry reported), or null at end of file. *id and *annotation as next_fasta_initial.
//   A '>' ends the entry and is left for the next call. The text is followed by three 0 bytes (and
//   at most 64 bytes more are left unused).
char *next_fasta_string(OpenSeqFile *file, char **id, char **annotation) {
  char *new_id = nullptr;
  int end = next_fasta_initial(file, &new_id, annotation);
  if (id != nullptr) *id = nullptr;
  if (new_id == nullptr) return nullptr;
  Input in(file);
  // The text buffer: as large as the rest of the entry when a '>' after it is among the bytes held
  // (the text cannot be longer), else 1000 bytes that double when full.
  int size = 1000;
  if (end != EOF && in.refill()) {
    const void *gt = memchr(in.p, '>', static_cast<size_t>(in.e - in.p));
    if (gt != nullptr) size = static_cast<int>(static_cast<const unsigned char *>(gt) - in.p) + 3;
  }
  int n = 0;
  char *buf = static_cast<char *>(mem_alloc_uncleared(size));
  bool strange_reported = false;
  // Nothing has been read after the header line yet, or the last character read is a line end.
  bool after_line_end = true;

  // Reads p..stop one byte at a time; returns the position of a '>' that ends the entry, or null.
  auto bytewise = [&](const unsigned char *p, const unsigned char *stop) -> const unsigned char * {
    for (; p < stop; p++) {
      const unsigned char c = *p;
      const unsigned char k = char_class(c);
      if (k == CC_KEEP) {
        grow_if_full(&buf, &size, n, file, new_id);
        buf[n++] = static_cast<char>(c);
      } else if (k == CC_GT) {
        return p;
      } else if (k != CC_SPACE && !strange_reported) {
        fprintf(stderr, "%s (%s): Strange characters (%c) ignored\n", file_name(file), new_id, c);
        strange_reported = true;
      }
      after_line_end = c == '\n' || c == '\r';
    }
    return nullptr;
  };

  if (end != EOF) {
    while (in.refill()) {
      // One line, or the part of it in this block: its characters before the line end are copied
      // whole when all are kept; the rest (the line end, or all of it) is read byte by byte.
      const unsigned char *line = in.p;
      const unsigned char *nl = static_cast<const unsigned char *>(memchr(line, '\n', in.e - line));
      const unsigned char *stop = nl != nullptr ? nl + 1 : in.e;
      const unsigned char *text_end = nl != nullptr ? nl : in.e;
      if (text_end > line && text_end[-1] == '\r') text_end--;
      const size_t length = static_cast<size_t>(text_end - line);
      if (length > 0 && line[0] != '>' && reserve_text(&buf, &size, n, length) &&
          copy_kept(reinterpret_cast<unsigned char *>(buf) + n, line, length)) {
        n += static_cast<int>(length);
        after_line_end = false;
        line = text_end;
      }
      const unsigned char *gt = bytewise(line, stop);
      if (gt != nullptr) {
        end_at_next_header(after_line_end, file, new_id);
        in.p = gt;
        break;
      }
      in.p = stop;
    }
  }
  if (size - n > 64) buf = static_cast<char *>(mem_realloc(buf, n + 3));
  memset(buf + n, 0, 3);
  if (id != nullptr)
    *id = new_id;
  else
    free(new_id);
  return buf;
}

// ---- Numeric sequences ------------------------------------------------------------------------

namespace {
// A numeric entry being read: what its messages name, what has been reported, the values so far.
struct NumericEntry {
  OpenSeqFile *file;
  const char *name, *id;
  const Alphabet *a;
  int wild;  // the wildcard's value, wild_length - 1
  bool x_reported = false, strange_reported = false;
  unsigned char *values = nullptr;
  int size = 0, n = 0;
};
}  // namespace

static void append_value(NumericEntry *e, int v) {
  grow_if_full(&e->values, &e->size, e->n, e->file, e->id);
  e->values[e->n++] = static_cast<unsigned char>(v);
}

static const char *alphabet_name(const Alphabet *a) {
  return a->name != nullptr ? a->name : "";
}

// A run of x/X beginning with c: one wildcard (the first run of an entry longer than the
// alphabet's digits reported). Returns the character after the run.
static int read_x_run(Input &in, int c, NumericEntry *e) {
  int run = 0;
  while (c == 'x' || c == 'X') {
    run++;
    c = in.get();
  }
  if (run > e->a->num_digits && !e->x_reported) {
    fprintf(stderr, "%s (%s): X repeated more than the number of digits (%d).  Treated as one X.\n", e->name,
            e->id, e->a->num_digits);
    e->x_reported = true;
  }
  append_value(e, e->wild);
  return c;
}

// A run of digits beginning with c: one decimal number, the wildcard (reported) when above it or
// longer than FASTA_MAX_DIGITS digits. Returns the character after the run.
static int read_number(Input &in, int c, NumericEntry *e) {
  char digits[FASTA_MAX_DIGITS + 1];  // the number without leading zeros
  int nd = 0;
  long long run = 0;
  unsigned long long value = 0;
  while (c >= '0' && c <= '9') {
    run++;
    if (nd > 0 || c != '0') {
      if (nd < FASTA_MAX_DIGITS) digits[nd] = static_cast<char>(c);
      nd++;
    }
    if (value <= 0xffffffffULL) value = value * 10 + static_cast<unsigned>(c - '0');
    c = in.get();
  }
  const int wild = e->wild;
  int v = static_cast<int>(value > static_cast<unsigned long long>(wild) ? wild + 1 : value);
  if (run > FASTA_MAX_DIGITS) {
    fprintf(stderr,
            "%s (%s): Number of more than %d digits is out of range for alphabet %s.  Replaced with X "
            "(%d).\n",
            e->name, e->id, FASTA_MAX_DIGITS, alphabet_name(e->a), wild);
    v = wild;
  } else if (v > wild) {
    digits[nd] = '\0';  // printed as "%d" prints it, for any size of number
    fprintf(stderr, "%s (%s): Number %s is out of range for alphabet %s.  Replaced with X (%d).\n", e->name,
            e->id, digits, alphabet_name(e->a), wild);
    v = wild;
  }
  append_value(e, v);
  return c;
}

// Any other character of an entry: white space, '.', '-' and '*' are skipped silently, the first
// other one of an entry is reported.
static void skip_other(NumericEntry *e, int c) {
  if (is_space(c) || c == '.' || c == '-' || c == '*' || e->strange_reported) return;
  fprintf(stderr, "%s (%s): Strange characters (%c) ignored\n", e->name, e->id, c);
  e->strange_reported = true;
}

// next_fasta_numstring: reads the next entry of file as values of the current alphabet.
//   A run of x/X is one wildcard (wild_length - 1); a run of digits is one decimal number,
//   replaced by the wildcard when above wild_length - 1 (or longer than FASTA_MAX_DIGITS
//   digits); white space, '.', '-' and '*' are skipped; other characters are skipped, the first
//   of an entry reported. Returns a new array of *length values, or null at end of file.
//   Fatal: no current alphabet.
unsigned char *next_fasta_numstring(OpenSeqFile *file, char **id, char **annotation, int *length) {
  if (length != nullptr) *length = 0;
  if (id != nullptr) *id = nullptr;
  char *new_id = nullptr;
  int end = next_fasta_initial(file, &new_id, annotation);
  if (new_id == nullptr) return nullptr;
  if (alphabet == nullptr) error("%s (%s): no alphabet set for a numeric sequence", file_name(file), new_id);
  NumericEntry e;
  e.file = file;
  e.name = file_name(file);
  e.id = new_id;
  e.a = alphabet;
  e.wild = alphabet->wild_length - 1;
  e.size = 1000;
  e.values = static_cast<unsigned char *>(mem_alloc(e.size));
  Input in(file);
  int last = -2;  // the character read before c (-2 at the start)
  int c = end == EOF ? EOF : in.get();
  while (c != EOF) {
    if (c == 'x' || c == 'X') {
      c = read_x_run(in, c, &e);
      last = 'x';
    } else if (c >= '0' && c <= '9') {
      c = read_number(in, c, &e);
      last = '0';
    } else if (c == '>') {
      end_at_next_header(last == -2 || last == '\n' || last == '\r', file, new_id);
      in.unget();
      break;
    } else {
      skip_other(&e, c);
      last = c;
      c = in.get();
    }
  }
  unsigned char *values = static_cast<unsigned char *>(mem_realloc(e.values, e.n + 2));
  if (length != nullptr) *length = e.n;
  if (id != nullptr)
    *id = new_id;
  else
    free(new_id);
  return values;
}

}  // namespace qor
