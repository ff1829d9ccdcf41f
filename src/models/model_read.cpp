// Model file reading: block headers, text bodies (node records, type lines, alphabet and node-label
// lines), binary bodies (little-endian words and single-precision bit patterns), the first block of
// a named file, and recognising model files by name and by content.
//
// Sections: lines | headers | node records | text bodies | binary bodies | blocks |
//           first block of a file | model files
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "constraints/constraints.h"
#include "init/init.h"
#include "models/models.h"
#include "util/util.h"

namespace qor {

// Set once any binary body has been read; never reset.
static int binary_body_read = 0;
// Set once the extra-characters warning of read_probs has been given.
static int extra_characters_warned = 0;

int last_model_read_binary() {
  return binary_body_read;
}

// ---- Lines ------------------------------------------------------------------------------------

// What get_line found besides the text it stored.
struct LineInfo {
  bool too_long;  // the line did not fit: the rest of it was consumed and dropped
  bool nul;       // the line held a NUL byte (stored as a blank)
};

// Reads one line, newline included, into buf of capacity cap (at most cap - 1 bytes and the
// terminating NUL). false at end of file when nothing was read. A line that does not fit is
// consumed to its end and flagged, never split into two lines. With cr_ends set a lone '\r' (an
// old Mac line end, stored as '\n') ends a line too.
static bool get_line(FILE *stream, char *buf, int cap, LineInfo *info, bool cr_ends = false) {
  info->too_long = false;
  info->nul = false;
  int n = 0, c;
  bool any = false;
  while ((c = getc_unlocked(stream)) != EOF) {  // the stream is this reader's alone
    any = true;
    if (c == '\0') {
      info->nul = true;
      c = ' ';
    }
    if (n < cap - 1)
      buf[n++] = static_cast<char>(c);
    else
      info->too_long = true;
    if (c == '\n') break;
    if (c == '\r' && cr_ends) {  // "\r\n" is stored as read, a lone '\r' as '\n'
      int next = getc_unlocked(stream);
      if (next == '\n') {
        if (n < cap - 1)
          buf[n++] = '\n';
        else
          info->too_long = true;
      } else {
        if (next != EOF) ungetc(next, stream);
        if (!info->too_long) buf[n - 1] = '\n';  // the '\r' just stored
      }
      break;
    }
  }
  buf[n] = '\0';
  return any;
}

// Reads and counts one line of a block body; fatal for a line that does not fit or holds a NUL byte.
static bool body_line(FILE *stream, const char *source, int *line_number, char *buf, int cap) {
  LineInfo info;
  if (!get_line(stream, buf, cap, &info)) return false;
  ++*line_number;
  if (info.too_long)
    error("%s(%d): line longer than %d characters in model definition", source, *line_number, cap - 1);
  if (info.nul) error("%s(%d): NUL byte in model definition", source, *line_number);
  return true;
}

static bool is_blank_line(const char *line) {
  for (const char *p = line; *p != '\0'; p++)
    if (!isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Reads lines until a non-blank one; fatal "Incomplete model" at end of file.
static void next_nonblank_body_line(FILE *stream, const char *source, int *line_number, char *buf) {
  do {
    if (!body_line(stream, source, line_number, buf, MODEL_LINE_BUFFER))
      error("%s(%d): Incomplete model -- no ENDMODEL\n", source, *line_number);
  } while (is_blank_line(buf));
}

// "%s(%d)": the location prefix handed to the alphabet and label readers.
static std::string location(const char *source, int line_number) {
  std::string s = source != nullptr ? source : "";
  s += "(" + std::to_string(line_number) + ")";
  return s;
}

// ---- Headers ----------------------------------------------------------------------------------

// 1 when the line begins with one of the four block-header prefixes (case-sensitive).
static bool is_header_line(const char *line) {
  return strncmp(line, "MODEL", 5) == 0 || strncmp(line, "REGULARIZE", 10) == 0 ||
         strncmp(line, "FREQUENCIES", 11) == 0 || strncmp(line, "NULLMODEL", 9) == 0;
}

// What a search for the next block found.
enum BlockStart { NO_BLOCK = 0, MODEL_BLOCK, HMMER3_PROFILE };

// 1 when the first character other than white space is '#'.
static bool is_comment_line(const char *line) {
  return line[strspn(line, " \t\r\n\f\v")] == '#';
}

// Searches for a header line. With count set every line read advances *line_number, so that it
// then holds the header's own line number; source (may be null) names the stream when the header
// line does not fit into buf. With profiles set, a line beginning with "HMMER3/" that follows only
// blank and comment lines ('#') is the start of a HMMER 3 text profile (left in buf), and a lone
// '\r' ends a line as in the profile reader.
static BlockStart search_block(FILE *stream, int *line_number, char *buf, int size, bool count,
                               const char *source, bool profiles) {
  LineInfo info;
  bool first = true;
  while (get_line(stream, buf, size, &info, profiles)) {
    if (count) ++*line_number;
    if (first && profiles && is_hmmer3_line(buf)) return HMMER3_PROFILE;
    first = first && (is_blank_line(buf) || is_comment_line(buf));
    if (!is_header_line(buf)) continue;
    if (info.too_long)
      error("%s(%d): model header line longer than %d characters", source != nullptr ? source : "model file",
            *line_number, size - 1);
    return MODEL_BLOCK;
  }
  return NO_BLOCK;
}

static bool search_header(FILE *stream, int *line_number, char *buf, int size, bool count,
                          const char *source) {
  return search_block(stream, line_number, buf, size, count, source, false) == MODEL_BLOCK;
}

int read_to_next_model(FILE *stream, int *line_number, char *line, int size) {
  int ignored = line_number != nullptr ? *line_number : 0;
  return search_header(stream, &ignored, line, size, false, nullptr) ? 1 : 0;
}

// Splits a header into its kind word (the first word, cut at its first ':') and its free text
// (after the first word, blanks, a run of '-', blanks; without the final line end). Each output
// receives at most strlen(header) + 1 bytes.
static void split_header(const char *header, char *kind, char *text) {
  const char *p = header;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
  if (kind != nullptr) {
    size_t n = 0;
    while (header + n < p && header[n] != ':') n++;
    memcpy(kind, header, n);
    kind[n] = '\0';
  }
  if (text != nullptr) {
    while (*p == ' ' || *p == '\t') p++;
    while (*p == '-') p++;
    while (*p == ' ' || *p == '\t') p++;
    size_t n = strlen(p);
    if (n > 0 && p[n - 1] == '\n') n--;
    if (n > 0 && p[n - 1] == '\r') n--;
    memcpy(text, p, n);
    text[n] = '\0';
  }
}

// ---- Node records -----------------------------------------------------------------------------

// isspace and isdigit of the C locale (the toolkit never changes it), without a library call each.
static inline bool is_blank_c(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
static inline bool is_digit_c(char c) {
  return c >= '0' && c <= '9';
}

// Length of the decimal real at p (sign, digits, optional fraction, optional exponent); 0 when
// there is none.
static int decimal_real_length(const char *p) {
  const char *s = p;
  if (*s == '+' || *s == '-') s++;
  int digits = 0;
  while (is_digit_c(*s)) s++, digits++;
  if (*s == '.') {
    s++;
    while (is_digit_c(*s)) s++, digits++;
  }
  if (digits == 0) return 0;
  if (*s == 'e' || *s == 'E') {
    const char *e = s + 1;
    if (*e == '+' || *e == '-') e++;
    if (is_digit_c(*e)) {
      while (is_digit_c(*e)) e++;
      s = e;
    }
  }
  return static_cast<int>(s - p);
}

// The decimal real of len characters at p (a form decimal_real_length accepts), rounded to single
// precision exactly as strtof rounds it in the C locale. Values beyond single precision (overflow,
// underflow) take strtof's own result.
static float decimal_real_value(const char *p, int len) {
  const char *s = *p == '+' ? p + 1 : p;  // from_chars takes no '+'
  float value;
  std::from_chars_result r = std::from_chars(s, p + len, value, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == p + len) return value;
  return strtof(p, nullptr);
}

// True where a number or node number may end: white space, a '%' comment, the end of the line.
static bool ends_word(char c) {
  return c == '\0' || c == '%' || is_blank_c(c);
}

static const char *skip_space(const char *p) {
  while (is_blank_c(*p)) p++;
  return p;
}

namespace {
// The identifier of a node record: a letter (upper-cased) or a node number.
struct NodeId {
  char letter = 0;  // 0 for a numbered record
  long number = 0;
};

// The numbers of a node record as they are read.
struct NodeNumbers {
  const char *p;    // the next character of the current line
  int filled = 0;   // numbers read
  int pending = 0;  // 1: a line beginning with a letter ended the numbers
  int last_line;    // the last line that numbers of this record came from
};
}  // namespace

// The identifier at p (the first non-blank of line): a word beginning with a letter (the line's
// first character, upper-cased, names it) or a node number. Returns the position after it.
// Fatal: no node number, or one beyond MAX_MODEL_NODES.
static const char *read_node_id(const char *line, const char *p, const char *source, int line_number,
                                NodeId *id) {
  if (isalpha(static_cast<unsigned char>(*p))) {
    id->letter = static_cast<char>(toupper(static_cast<unsigned char>(line[0])));
    while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) p++;
    return p;
  }
  const char *s = p;
  if (*s == '+' || *s == '-') s++;
  const char *digits = s;
  while (isdigit(static_cast<unsigned char>(*s))) s++;
  if (s == digits || !ends_word(*s)) error("%s(%d):  Node number expected\n", source, line_number);
  errno = 0;
  id->number = strtol(p, nullptr, 10);
  if (errno == ERANGE || id->number > MAX_MODEL_NODES)
    error("%s(%d): node number %.*s exceeds the limit of %d\n", source, line_number, static_cast<int>(s - p),
          p, MAX_MODEL_NODES);
  if (id->number < -MAX_MODEL_NODES) id->number = -1;
  return s;
}

// The optional type word at p: its first letter, upper-cased, becomes node's type (a second type
// is reported). Returns the position of the first number.
static const char *read_node_type(const char *p, Node *node, const char *source, int line_number) {
  if (!isalpha(static_cast<unsigned char>(*p))) return p;
  char type = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  if (node->type != 0)
    fprintf(stderr, "%s(%d):  Node type set twice.  Using %c\n", source, line_number, type);
  node->type = type;
  while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) p++;
  return skip_space(p);
}

// The number at p, of len characters. Fatal: not a decimal real, or not finite in single precision.
static float node_number_value(const char *p, const char *source, int line_number, int *len) {
  *len = decimal_real_length(p);
  if (*len == 0 || !ends_word(p[*len])) {
    int shown = 0;
    while (!ends_word(p[shown]) && shown < 40) shown++;
    error("%s(%d): invalid number \"%.*s\" in a regularizer or model node", source, line_number,
          shown > 0 ? shown : 1, p);
  }
  float value = decimal_real_value(p, *len);
  if (!std::isfinite(value))
    error("%s(%d): number %.*s is not a finite single-precision value in a regularizer or model node", source,
          line_number, *len, p);
  return value;
}

// Reads node's block numbers from r->p on, over further lines as needed, until the block is full,
// the file ends, or a line begins with a letter (left in line: r->pending).
static void read_node_numbers(FILE *stream, const char *source, int *line_number, char *line, Node *node,
                              NodeNumbers *r) {
  while (r->filled < node->block_length) {
    if (*r->p == '\0' || *r->p == '%') {
      if (!body_line(stream, source, line_number, line, MODEL_LINE_BUFFER)) {
        line[0] = '\0';
        r->p = line;
        return;
      }
      if (isalpha(static_cast<unsigned char>(line[0]))) {
        r->pending = 1;
        return;
      }
      r->p = skip_space(line);
      continue;
    }
    int len = 0;
    node->block[r->filled++] = node_number_value(r->p, source, *line_number, &len);
    r->last_line = *line_number;
    r->p = skip_space(r->p + len);
  }
}

// The warnings after a node record: too few numbers, or (once per process) characters after them.
static void warn_node_numbers(const NodeNumbers &r, const Node *node, const NodeId &id, const char *source,
                              int line_number, const char *line) {
  const char *alphabet_name = alphabet != nullptr ? alphabet->name : "";
  if (r.filled < node->block_length) {
    fprintf(stderr, "%s(%d): Too few entries in a regularizer or model node\n", source, r.last_line);
    fprintf(stderr, "\t check alphabet (was %d should be %d for alphabet %s)\n", r.filled, node->block_length,
            alphabet_name);
    return;
  }
  if (*r.p == '\0' || *r.p == '%' || extra_characters_warned) return;
  extra_characters_warned = 1;
  fprintf(stderr, "%s(%d): Extra characters (%s) in regularizer or model node ignored ---\n", source,
          line_number, line);
  fprintf(stderr, "   check alphabet (there should be %d numbers for alphabet %s", node->block_length,
          alphabet_name);
  fprintf(stderr, ").\n   Further warnings of this type suppressed.\n");
  if (id.letter != 0)
    fprintf(stderr, "Node name %c\n", id.letter);
  else
    fprintf(stderr, "Node number %d\n", static_cast<int>(id.number));
}

// read_probs
//   Reads one node record whose first line is in line: an identifier (a word beginning with a
//   letter, or a node number), an optional type word (its first letter, upper-cased, becomes the
//   type), then 2 * flength + 9 numbers in block order, continuing over further lines; '%' ends a
//   line's numbers. The numbered node's number goes to *number and a lettered record's identifier
//   (the line's first character, upper-cased) to *letter (0 for a numbered record); either may be null.
// Returns 1 when the numbers ran short at a line that begins with a letter (the start of the next
//   record, or ENDMODEL): that line is left in line, counted, for the caller. Otherwise 0.
// Warnings: too few numbers (node keeps what was read); characters after the last number (once per
//   process). Fatal: no node number; a node number above MAX_MODEL_NODES; a number that is not a
//   decimal real or not finite in single precision.
int read_probs(FILE *stream, const char *source, int *line_number, char *line, Node **holder, int *number,
               char *letter) {
  if (*holder == nullptr) *holder = alloc_node();
  Node *node = *holder;
  NodeId id;
  const char *p = read_node_id(line, skip_space(line), source, *line_number, &id);
  if (number != nullptr) *number = static_cast<int>(id.number);
  if (letter != nullptr) *letter = id.letter;
  NodeNumbers r;
  r.p = read_node_type(skip_space(p), node, source, *line_number);
  r.last_line = *line_number;
  read_node_numbers(stream, source, line_number, line, node, &r);
  warn_node_numbers(r, node, id, source, *line_number, line);
  return r.pending;
}

// ---- Text bodies ------------------------------------------------------------------------------

// Ends the program for a negatively numbered node.
[[noreturn]] static void negative_node_abort() {
  fprintf(stderr, "QOR no longer supports negatively-numbered nodes in models\n");
  fprintf(stderr, "Convert the model first with the model-conversion program of an earlier QOR release,\n");
  fprintf(stderr, "for example:   convertmodel new_model -i old_model.mod\n");
  error("Aborting");
}

// The growable array of numbered nodes of a text body.
struct NodeArray {
  std::vector<Node *> nodes;  // owned until handed to the bundle (a fatal error releases them)
  int max_node = -1;

  NodeArray() = default;
  NodeArray(const NodeArray &) = delete;
  NodeArray &operator=(const NodeArray &) = delete;
  ~NodeArray() {
    for (Node *node : nodes) free_node(node);
  }

  // Makes room for node n: capacity + max(n, 500), and always past n.
  void reserve_for(int n) {
    if (n < static_cast<int>(nodes.size())) return;
    size_t grown = nodes.size() + static_cast<size_t>(n > 500 ? n : 500);
    if (grown < static_cast<size_t>(n) + 1) grown = static_cast<size_t>(n) + 1;
    nodes.resize(grown, nullptr);
  }
  void raise_max(int n) {
    if (n > max_node) max_node = n;
  }
};

// A 'TYPE n c' line: sets the type of node n (creating it) to c, upper-cased when a lower-case letter.
static void read_type_line(const char *source, int line_number, const char *line, NodeArray *array) {
  const char *p = skip_space(line);
  while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) p++;
  p = skip_space(p);
  const char *s = p;
  if (*s == '+' || *s == '-') s++;
  const char *digits = s;
  while (isdigit(static_cast<unsigned char>(*s))) s++;
  if (s == digits) error("%s(%d):  Node number expected\n", source, line_number);
  errno = 0;
  long n = strtol(p, nullptr, 10);
  if (n < 0) negative_node_abort();
  if (errno == ERANGE || n > MAX_MODEL_NODES)
    error("%s(%d): node number %.*s exceeds the limit of %d\n", source, line_number, static_cast<int>(s - p),
          p, MAX_MODEL_NODES);
  p = skip_space(s);
  if (*p == '\0') error("%s(%d): TYPE line without a node type\n", source, line_number);
  char c = *p;
  int k = static_cast<int>(n);
  array->reserve_for(k);
  array->raise_max(k);
  Node *&node = array->nodes[k];
  if (node == nullptr) node = alloc_node();
  if (node->type != 0)
    fprintf(stderr, "Warning: %s(%d):  Node %d has two types: %c and %c.\n", source, line_number, k,
            node->type, c);
  node->type =
      islower(static_cast<unsigned char>(c)) ? static_cast<char>(toupper(static_cast<unsigned char>(c))) : c;
}

namespace {
// A text body while it is read: the model, its numbered nodes, its end node and node labels, and
// the alphabet its first node was sized by.
struct TextBody {
  RModel *rm = nullptr;
  NodeArray array;
  Node *end_node = nullptr;
  LabelMap *labels = nullptr;
  const Alphabet *node_alphabet = nullptr;

  bool has_nodes() const {
    return array.max_node >= 0 || end_node != nullptr || rm->generic != nullptr || rm->lettcount != nullptr ||
           rm->freqave != nullptr;
  }
};
}  // namespace

// A numbered node record (a lettered one of no known kind is reported and passed over): the node
// replaces an earlier record of its number, keeping that record's type; a node whose first match
// number is negative is a FIM node. Returns read_probs's result.
static int read_numbered_node(FILE *stream, const char *source, int *line_number, char *buf,
                              NodeArray *array) {
  int record_line = *line_number;
  Node *fresh = nullptr;
  ReleaseUnlessKept fresh_guard(fresh, free_node);
  int n = 0;
  char letter = 0;
  int pending = read_probs(stream, source, line_number, buf, &fresh, &n, &letter);
  if (letter != 0) {
    fprintf(stderr, "%s(%d): Invalid node identifier %c; node ignored\n", source, record_line, letter);
    return pending;  // (the node is released by its guard)
  }
  if (n < 0) negative_node_abort();
  fresh_guard.keep();
  array->reserve_for(n);
  array->raise_max(n);
  Node *&slot = array->nodes[n];
  if (slot != nullptr) {
    if (slot->type != 0) fresh->type = slot->type;
    free_node(slot);
  }
  slot = fresh;
  if (fresh->block_length > 9 && fresh->match[0] < -0.00001f) fresh->type = 'F';
  return pending;
}

// The record that the body line in buf begins, by its first letter: the alphabet, node labels, a
// node type, the begin, end, generic, letter-count and average-frequency nodes, or a numbered
// node. Returns 1 when reading it left the next line in buf.
static int read_body_record(FILE *stream, const char *source, int *line_number, char *buf, int track,
                            TextBody *b) {
  Node **target = nullptr;
  switch (toupper(static_cast<unsigned char>(buf[0]))) {
    case 'A':
      process_alphabet(buf, track, location(source, *line_number).c_str());
      if (b->node_alphabet != nullptr && alphabet != b->node_alphabet)
        error("%s(%d): the alphabet line must come before the first node record", source, *line_number);
      return 0;
    case 'N':
      b->labels = parse_model_node_labels(b->labels, source, buf);
      return 0;
    case 'T':
      read_type_line(source, *line_number, buf, &b->array);
      return 0;
    case 'B':
      b->array.reserve_for(0);
      b->array.raise_max(0);
      target = &b->array.nodes[0];
      break;
    case 'E':
      target = &b->end_node;
      break;
    case 'G':
      target = &b->rm->generic;
      break;
    case 'L':
      target = &b->rm->lettcount;
      break;
    case 'F':
      target = &b->rm->freqave;
      break;
    default:
      return read_numbered_node(stream, source, line_number, buf, &b->array);
  }
  return read_probs(stream, source, line_number, buf, target, nullptr, nullptr);
}

// Reads a text body whose first line is in buf, through its ENDMODEL line.
static RModel *read_text_body(FILE *stream, const char *source, int *line_number, char *buf, int track) {
  TextBody b;
  b.rm = alloc_rmodel(nullptr);
  RModel *rm = b.rm;
  ReleaseUnlessKept rm_guard(b.rm, [](RModel *r) { free_rmodel(&r); });
  ReleaseUnlessKept end_guard(b.end_node, free_node);
  ReleaseUnlessKept labels_guard(b.labels, free_label_map);

  while (strncmp(buf, "ENDMODEL", 8) != 0) {
    if (is_header_line(buf)) error("%s(%d): Incomplete model -- no ENDMODEL\n", source, *line_number);
    int pending = 0;
    const char first = buf[0];
    if (first != '\0' && first != '\n' && first != '%' && first != ';') {  // else a comment
      pending = read_body_record(stream, source, line_number, buf, track, &b);
      if (b.node_alphabet == nullptr && b.has_nodes()) b.node_alphabet = alphabet;
    }
    if (!pending) next_nonblank_body_line(stream, source, line_number, buf);
  }

  check_alphabet(nullptr);
  rm->length = b.array.max_node;
  rm->neg_count = 0;
  alloc_rmodel(rm);
  for (int k = 0; k <= rm->length; k++) {
    rm->slots[k] = b.array.nodes[k];
    b.array.nodes[k] = nullptr;
  }
  rm->end_slots[0] = b.end_node;
  end_guard.keep();
  rm->begin = rm->length >= 0 ? rm->slots[0] : nullptr;
  rm->end = b.end_node;
  if (b.labels != nullptr) {
    label_rmodel_from_map(b.labels, rm, source);
    free_label_map(b.labels);
    b.labels = nullptr;
  }
  rm_guard.keep();
  return rm;
}

// ---- Binary bodies ----------------------------------------------------------------------------

// The stream of a binary image and what its messages name.
struct BinaryImage {
  FILE *stream;
  const char *source;
  int line;  // line of the alphabet line that the image follows
};

[[noreturn]] static void image_ends_early(const BinaryImage &img) {
  error("%s(%d): binary model image ends early", img.source, img.line);
}

// One 32-bit word, least significant byte first.
static uint32_t read_word_bits(const BinaryImage &img) {
  unsigned char b[4];
  if (fread(b, 1, 4, img.stream) != 4) image_ends_early(img);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

static int32_t read_word(const BinaryImage &img) {
  uint32_t bits = read_word_bits(img);
  int32_t value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// One IEEE-754 single-precision bit pattern; fatal when it is not a finite number.
static float read_real(const BinaryImage &img) {
  uint32_t bits = read_word_bits(img);
  float value;
  memcpy(&value, &bits, sizeof value);
  if (!std::isfinite(value))
    error("%s(%d): binary model image holds a value that is not finite (bits 0x%08x)", img.source, img.line,
          static_cast<unsigned>(bits));
  return value;
}

// A shared-table word and, unless it is -1, its flength values; returns whether the table exists.
static bool read_table(const BinaryImage &img, std::vector<float> *table, int flength) {
  if (read_word(img) == -1) return false;
  table->resize(static_cast<size_t>(flength));
  for (int i = 0; i < flength; i++) (*table)[static_cast<size_t>(i)] = read_real(img);
  return true;
}

// One node image; null for an absent node. fim_table / ins_table (null when absent) replace the
// insert values of FIM / other nodes.
static Node *read_node_image(const BinaryImage &img, const std::vector<float> *fim_table,
                             const std::vector<float> *ins_table) {
  if (read_word(img) == 0) return nullptr;
  Node *node = alloc_node();
  if (read_word(img) != 0) {
    node->env = alloc_NodeEnv();
    node->env->acc = read_word(img);
    node->env->env = read_word(img);
    node->env->code = read_word(img);
  }
  int c = getc(img.stream);
  if (c == EOF) {
    free_node(node);
    image_ends_early(img);
  }
  node->type = static_cast<char>(c);
  const int flength = (node->block_length - 9) / 2;
  for (int i = 0; i < 9 + flength; i++) node->block[i] = read_real(img);
  const std::vector<float> *shared = node->type == 'F' ? fim_table : ins_table;
  for (int i = 0; i < flength; i++)
    node->insert[i] = shared != nullptr ? (*shared)[static_cast<size_t>(i)] : read_real(img);
  return node;
}

[[noreturn]] static void malformed_image(const BinaryImage &img, const char *what) {
  error("%s(%d): malformed binary model image: %s", img.source, img.line, what);
}

// Reads the word after the image and the rest of its line; it must be ENDMODEL.
static void read_image_end(const BinaryImage &img, int *line_number) {
  int c;
  while ((c = getc(img.stream)) != EOF && isspace(c))
    if (c == '\n') ++*line_number;
  char word[16];
  size_t n = 0;
  bool fits = true;
  while (c != EOF && !isspace(c)) {
    if (n < sizeof word - 1)
      word[n++] = static_cast<char>(c);
    else
      fits = false;
    c = getc(img.stream);
  }
  word[n] = '\0';
  while (c != EOF && c != '\n') c = getc(img.stream);
  if (c == '\n') ++*line_number;
  if (n == 0) image_ends_early(img);
  if (!fits || strcmp(word, "ENDMODEL") != 0) malformed_image(img, "not followed by ENDMODEL");
}

// binary_r_rmodel: reads the preamble (node-label lines, the alphabet line) and the binary image.
static RModel *binary_r_rmodel(FILE *stream, const char *source, int *line_number, int track) {
  std::vector<char> buf(MODEL_BINARY_PREAMBLE);
  LabelMap *labels = nullptr;
  for (;;) {
    if (!body_line(stream, source, line_number, buf.data(), MODEL_BINARY_PREAMBLE))
      error("unexpected EOF on %s", source);
    char first = buf[0];
    if (first == 'N' || first == 'n') labels = parse_model_node_labels(labels, source, buf.data());
    if (first == 'A' || first == 'a') break;
  }
  process_alphabet(buf.data(), track, location(source, *line_number).c_str());
  check_alphabet(nullptr);
  const int flength = alphabet->flength;
  BinaryImage img{stream, source, *line_number};

  int32_t slot_count = read_word(img);
  int32_t length = read_word(img);
  int32_t neg_count = read_word(img);
  if (length < -1 || neg_count < 0 || length > MAX_MODEL_NODES || neg_count > MAX_MODEL_NODES - length)
    malformed_image(img, "impossible model length or extra-slot count");
  if (slot_count > 0 && slot_count != length + neg_count + 2)
    malformed_image(img, "slot count does not fit the length");
  if (slot_count <= 0 && (length > 0 || neg_count > 0))
    malformed_image(img, "no slots for a model with nodes");

  RModel *rm = alloc_rmodel(nullptr);
  ReleaseUnlessKept rm_guard(rm, [](RModel *r) { free_rmodel(&r); });
  rm->length = length;
  rm->neg_count = neg_count;
  if (slot_count > 0) alloc_rmodel(rm);
  std::vector<float> fim_table, ins_table;
  bool has_fim = read_table(img, &fim_table, flength);
  bool has_ins = read_table(img, &ins_table, flength);
  const std::vector<float> *fim = has_fim ? &fim_table : nullptr;
  const std::vector<float> *ins = has_ins ? &ins_table : nullptr;
  rm->generic = read_node_image(img, nullptr, nullptr);
  rm->lettcount = read_node_image(img, nullptr, nullptr);
  rm->freqave = read_node_image(img, nullptr, nullptr);
  for (int k = 0; k <= length + neg_count + 1; k++) {
    Node *node = read_node_image(img, fim, ins);
    if (rm->slots != nullptr) {
      rm->slots[k] = node;
    } else if (node != nullptr) {
      free_node(node);
      malformed_image(img, "a node image in a model without slots");
    }
  }
  read_image_end(img, line_number);

  if (rm->slots != nullptr) {
    rm->begin = length >= 0 ? rm->slots[0] : nullptr;
    rm->end = rm->end_slots[0];
  }
  if (rm->end != nullptr)
    for (int i = 0; i < flength; i++) rm->end->insert[i] = 0.0f;
  if (labels != nullptr) {
    label_rmodel_from_map(labels, rm, source);
    free_label_map(labels);
  }
  rm_guard.keep();
  return rm;
}

// ---- Blocks -----------------------------------------------------------------------------------

// read_rmodel
//   Reads one model block from stream. header is its header line (already read by the caller);
//   when null or empty the next header is searched for (counting the lines passed). The kind word
//   and the free text of the header go to kind and text when given. The body is binary when its
//   first non-blank line begins with "BINARY", else text. The stream is left after ENDMODEL.
// Returns a new bundle; never null.
// Fatal: no header found; end of file inside the block; every fatal condition of the body readers.
RModel *read_rmodel(FILE *stream, const char *source, int *line_number, const char *header, char *kind,
                    char *text, int track) {
  std::vector<char> buf(MODEL_LINE_BUFFER);
  std::string found;
  if (header == nullptr || header[0] == '\0') {
    if (!search_header(stream, line_number, buf.data(), MODEL_LINE_BUFFER, true, source))
      error("%s(%d):  No model found in file\n", source, *line_number);
    found = buf.data();
    header = found.c_str();
  }
  split_header(header, kind, text);
  next_nonblank_body_line(stream, source, line_number, buf.data());
  if (strncmp(buf.data(), "BINARY", 6) == 0) {
    binary_body_read = 1;
    return binary_r_rmodel(stream, source, line_number, track);
  }
  return read_text_body(stream, source, line_number, buf.data(), track);
}

void skip_model(FILE *stream, const char *source, int *line_number) {
  std::vector<char> buf(MODEL_LINE_BUFFER);
  LineInfo info;
  while (get_line(stream, buf.data(), MODEL_LINE_BUFFER, &info)) {
    ++*line_number;
    if (strncmp(buf.data(), "ENDMODEL", 8) == 0) return;
  }
  fprintf(stderr, "%s: %s not found before end of file in model definition.\n", source, "ENDMODEL");
}

// ---- First block of a file --------------------------------------------------------------------

// The name of a model block: the first word of its header text, cut at a blank or ','.
static std::string block_name(const char *text) {
  size_t n = strcspn(text, " \t,");
  return std::string(text, n);
}

// read_next_block
//   Reads the next model of an open stream into *holder, replacing (with a message) a bundle
//   already held there: the next model block, or, when the next line that is neither blank nor a
//   comment begins with "HMMER3/", the HMMER 3 text profile it starts (read_hmmer3_rmodel).
//   *line_number holds the lines of the stream read before and counts on. name (may be null)
//   receives the model's name: a HMMER 3 profile's NAME, or the first word of a model block's
//   header text.
// Returns 1 when a model was read, -1 when the stream holds none, 0 for a null stream.
// Fatal: no model with flags bit 1 ("No model found in the %s file %s\n"); the readers' errors.
static int read_next_block(FILE *stream, const char *filename, const char *description, int track,
                           RModel **holder, int flags, int *line_number, std::string *name) {
  if (stream == nullptr) return 0;
  std::vector<char> header(MODEL_LINE_BUFFER);
  BlockStart start =
      search_block(stream, line_number, header.data(), MODEL_LINE_BUFFER, true, filename, true);
  if (start == NO_BLOCK) {
    if (flags & 1) error("No model found in the %s file %s\n", description, filename);
    if (!(flags & 8))
      fprintf(stderr, "Warning:  File or model not found in the %s file %s\n", description, filename);
    return -1;
  }
  RModel *rm = nullptr;
  if (start == HMMER3_PROFILE) {
    char profile_name[256] = "";
    rm = read_hmmer3_rmodel(stream, filename, line_number, header.data(), nullptr, profile_name,
                            sizeof profile_name, track);
    if (name != nullptr) *name = profile_name;
  } else {
    std::vector<char> text(MODEL_LINE_BUFFER);
    rm = read_rmodel(stream, filename, line_number, header.data(), nullptr, text.data(), track);
    if (name != nullptr) *name = block_name(text.data());
  }
  if (*holder != nullptr) {
    fprintf(stderr, "%s(%d):  Replacing %s with %s", filename, *line_number, description, header.data());
    free_rmodel(holder);
  } else if (verbout != nullptr) {
    fprintf(verbout, "%s(%d):  Reading %s from %s", filename, *line_number, description, header.data());
  }
  *holder = rm;
  return 1;
}

// fread_next_rmodel: the next model of the stream, lines counted on from *line_number.
int fread_next_rmodel(FILE *stream, const char *filename, const char *description, int track, RModel **holder,
                      int flags, int *line_number) {
  return read_next_block(stream, filename, description, track, holder, flags, line_number, nullptr);
}

// fread_first_rmodel: fread_next_rmodel with lines counted from the start of the stream.
int fread_first_rmodel(FILE *stream, const char *filename, const char *description, int track,
                       RModel **holder, int flags) {
  int line_number = 0;
  return fread_next_rmodel(stream, filename, description, track, holder, flags, &line_number);
}

// The number of models (model blocks and HMMER 3 profiles) from the stream's position to its end;
// they are passed over without being read.
static int count_further_models(FILE *stream, const char *filename) {
  std::vector<char> buf(MODEL_LINE_BUFFER);
  int count = 0;
  int line_number = 0;
  for (;;) {
    BlockStart start =
        search_block(stream, &line_number, buf.data(), MODEL_LINE_BUFFER, false, filename, true);
    if (start == NO_BLOCK) return count;
    count++;
    LineInfo info;
    const char *end = start == HMMER3_PROFILE ? "//" : "ENDMODEL";
    while (get_line(stream, buf.data(), MODEL_LINE_BUFFER, &info) &&
           strncmp(buf.data(), end, strlen(end)) != 0) {
    }
  }
}

// The model files already warned about holding several models.
static std::vector<std::string> several_models_warned;

// Search path of model files: the name as given, then the directory named by PRIOR_PATH.
static const char model_path_env[] = "PRIOR_PATH";

// read_first_rmodel
//   Opens filename along PRIOR_PATH and reads its first model (fread_first_rmodel). When the file
//   holds further models, the first is still the one used, and a warning says so, once per file:
//   "Warning: FILE holds N models; using the first, NAME (convertmodel -n NAME extracts another)".
// Returns 1 read, -1 no model in the file, 0 no name or a file that cannot be opened.
int read_first_rmodel(const char *filename, const char *description, int track, RModel **holder, int flags) {
  if (filename == nullptr || filename[0] == '\0') return 0;
  FILE *stream =
      open_read_env(filename, model_path_env, default_data_dir(), nullptr, nullptr, flags | OPEN_SEEKABLE);
  if (stream == nullptr) return 0;
  std::string name;
  int line_number = 0;
  int result = read_next_block(stream, filename, description, track, holder, flags, &line_number, &name);
  if (result == 1) {
    int further = count_further_models(stream, filename);
    bool warned = false;
    for (const std::string &w : several_models_warned) warned = warned || w == filename;
    if (further > 0 && !warned) {
      several_models_warned.push_back(filename);
      fprintf(stderr,
              "Warning: %s holds %d models; using the first, %s (convertmodel -n NAME extracts another)\n",
              filename, further + 1, name.c_str());
    }
  }
  close_read(stream);
  return result;
}

// ---- Models by name ---------------------------------------------------------------------------

// read_named_rmodel
//   Opens filename along PRIOR_PATH (compressed files too) and reads the first model named name
//   (null: the first model): model blocks are named by the first word of their header text, HMMER 3
//   profiles by their NAME. Blocks and profiles of other names are passed over without being read.
//   kind and text (MODEL_LINE_BUFFER bytes each) get the kind word and the header text; for a HMMER
//   3 profile "MODEL" and "NAME, L positions, from a HMMER3/x profile".
// Returns 1 with the bundle in *holder (a bundle held there is released), 0 when there is none.
// Fatal: the file cannot be opened; the readers' errors.
int read_named_rmodel(const char *filename, const char *name, int track, RModel **holder, char *kind,
                      char *text) {
  FILE *stream = open_read_env(filename, model_path_env, default_data_dir(), nullptr, nullptr,
                               OPEN_REQUIRED | OPEN_SEEKABLE);
  std::vector<char> buf(MODEL_LINE_BUFFER);
  std::vector<char> kind_buf(MODEL_LINE_BUFFER), text_buf(MODEL_LINE_BUFFER);
  int line_number = 0;
  RModel *rm = nullptr;
  while (rm == nullptr) {
    BlockStart start =
        search_block(stream, &line_number, buf.data(), MODEL_LINE_BUFFER, true, filename, true);
    if (start == NO_BLOCK) break;
    if (start == HMMER3_PROFILE) {
      char profile_name[256];
      std::string version(buf.data(), strcspn(buf.data(), " \t\r\n"));
      rm = read_hmmer3_rmodel(stream, filename, &line_number, buf.data(), name, profile_name,
                              sizeof profile_name, track);
      if (rm != nullptr) {
        snprintf(kind_buf.data(), kind_buf.size(), "MODEL");
        snprintf(text_buf.data(), text_buf.size(), "%s, %d positions, from a %s profile", profile_name,
                 rm->length, version.c_str());
      }
      continue;
    }
    split_header(buf.data(), kind_buf.data(), text_buf.data());
    if (name != nullptr && block_name(text_buf.data()) != name) {
      skip_model(stream, filename, &line_number);
      continue;
    }
    rm = read_rmodel(stream, filename, &line_number, buf.data(), nullptr, nullptr, track);
  }
  close_read(stream);
  if (rm == nullptr) return 0;
  free_rmodel(holder);
  *holder = rm;
  if (kind != nullptr) memcpy(kind, kind_buf.data(), strlen(kind_buf.data()) + 1);
  if (text != nullptr) memcpy(text, text_buf.data(), strlen(text_buf.data()) + 1);
  return 1;
}

// model_names
//   The names of the models of filename (along PRIOR_PATH, compressed files too), in file order,
//   as read_named_rmodel selects them: model blocks by the first word of their header text, HMMER 3
//   profiles by their NAME. With limit above 0, at most limit names (the file is read no further).
//   Nothing is built: blocks and profiles are passed over.
// Fatal: the file cannot be opened; the readers' errors.
std::vector<std::string> model_names(const char *filename, int limit) {
  FILE *stream = open_read_env(filename, model_path_env, default_data_dir(), nullptr, nullptr,
                               OPEN_REQUIRED | OPEN_SEEKABLE);
  std::vector<char> buf(MODEL_LINE_BUFFER), kind(MODEL_LINE_BUFFER), text(MODEL_LINE_BUFFER);
  std::vector<std::string> names;
  int line_number = 0;
  while (limit <= 0 || static_cast<int>(names.size()) < limit) {
    BlockStart start =
        search_block(stream, &line_number, buf.data(), MODEL_LINE_BUFFER, true, filename, true);
    if (start == NO_BLOCK) break;
    if (start == HMMER3_PROFILE) {
      // A profile NAME is one word, so a wanted name of a blank passes every profile over.
      char profile_name[256];
      read_hmmer3_rmodel(stream, filename, &line_number, buf.data(), " ", profile_name, sizeof profile_name,
                         0);
      names.push_back(profile_name);
      continue;
    }
    split_header(buf.data(), kind.data(), text.data());
    names.push_back(block_name(text.data()));
    skip_model(stream, filename, &line_number);
  }
  close_read(stream);
  return names;
}

// ---- Model files ------------------------------------------------------------------------------

// is_model_file: 1 when the file holds a model block header line, or its first line other than
//   blank and comment ('#') lines begins with "HMMER3/" (a HMMER 3 text profile); 0 for a null or
//   empty name.
int is_model_file(const char *filename) {
  if (filename == nullptr || filename[0] == '\0') return 0;
  FILE *stream = open_read_env(filename, model_path_env, default_data_dir(), nullptr, nullptr,
                               OPEN_REQUIRED | OPEN_SEEKABLE);
  std::vector<char> buf(MODEL_LINE_BUFFER);
  int ignored = 0;
  bool found =
      search_block(stream, &ignored, buf.data(), MODEL_LINE_BUFFER, false, filename, true) != NO_BLOCK;
  close_read(stream);
  return found ? 1 : 0;
}

int is_modelfilename(const char *filename) {
  if (filename == nullptr) return 0;
  size_t n = strlen(filename);
  for (const char *suffix : {".mod", ".mod.Z", ".mod.gz"}) {
    size_t k = strlen(suffix);
    if (n >= k && strcmp(filename + n - k, suffix) == 0) return 1;
  }
  return 0;
}

}  // namespace qor
