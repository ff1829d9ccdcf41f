// Stockholm alignments read as sequences: the sequences of every alignment of a file, one after the
// other, each as its name and its letters with the gaps taken out.
//
// A file holds one or more alignments, each opened by the line "# STOCKHOLM 1.0" and closed by a
// line "//". Inside an alignment a sequence line is a name and its aligned text; a long alignment
// comes in blocks that give the same names again, and a sequence's text is the concatenation of its
// lines. Lines beginning with '#' (the markup lines #=GF, #=GS, #=GR, #=GC and comments) and blank
// lines are passed over. The gap characters are '.', '-', '_' and '~'.
//
// Sections: lines | one alignment | the reader
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "seqformat/seqformat.h"
#include "util/util.h"

namespace qor {

namespace {

// One sequence of the alignment being read: its letters so far, its aligned columns so far and
// the line it was last given on.
struct StockholmRow {
  std::string name;
  std::string letters;
  long long columns = 0;
  int32_t last_line = 0;
};

}  // namespace

struct StockholmReader {
  FILE *stream = nullptr;
  std::string source;              // the file name, for messages
  int32_t line_number = 0;         // lines read so far
  std::string line;                // the line last read, without its line end
  std::vector<StockholmRow> rows;  // the alignment being handed out, in order of first appearance
  size_t next = 0;                 // the row handed out next
  bool at_end = false;             // the file holds no further alignment
  char *buffer = nullptr;          // getline's buffer
  size_t capacity = 0;
  ~StockholmReader() { free(buffer); }
};

// ---- Lines ------------------------------------------------------------------------------------

static bool is_blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Reads the next line into r->line without its line end (a "\r" before the "\n" is dropped too).
// Returns false at the end of the file. Fatal: a NUL byte in the line.
static bool next_line(StockholmReader *r) {
  r->line.clear();
  ssize_t n = getline(&r->buffer, &r->capacity, r->stream);
  if (n < 0) return false;
  r->line_number++;
  if (memchr(r->buffer, '\0', static_cast<size_t>(n)) != nullptr)
    error("%s(%d): a NUL byte in a Stockholm file", r->source.c_str(), r->line_number);
  r->line.assign(r->buffer, static_cast<size_t>(n));
  if (!r->line.empty() && r->line.back() == '\n') r->line.pop_back();
  if (!r->line.empty() && r->line.back() == '\r') r->line.pop_back();
  return true;
}

static bool is_blank_line(const std::string &line) {
  for (char c : line)
    if (!is_blank_char(c)) return false;
  return true;
}

// The line without the blanks at its end equals text.
static bool line_is(const std::string &line, const char *text) {
  size_t n = line.size();
  while (n > 0 && is_blank_char(line[n - 1])) n--;
  return n == strlen(text) && line.compare(0, n, text) == 0;
}

int is_stockholm_header(const char *line) {
  if (line == nullptr) return 0;
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || is_blank_char(text.back()))) text.pop_back();
  return text == "# STOCKHOLM 1.0" ? 1 : 0;
}

// ---- One alignment ----------------------------------------------------------------------------

static bool is_gap_char(char c) {
  return c == '.' || c == '-' || c == '_' || c == '~';
}

static bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Adds a sequence line ("NAME ALIGNED_TEXT") of the alignment to its row.
// Fatal: a name without a text, more than two words, a character that is neither letter nor gap.
static void add_sequence_line(StockholmReader *r, std::unordered_map<std::string, size_t> *index) {
  const std::string &line = r->line;
  const char *source = r->source.c_str();
  size_t p = 0;
  while (p < line.size() && is_blank_char(line[p])) p++;
  size_t name_end = p;
  while (name_end < line.size() && !is_blank_char(line[name_end])) name_end++;
  std::string name = line.substr(p, name_end - p);
  size_t text_start = name_end;
  while (text_start < line.size() && is_blank_char(line[text_start])) text_start++;
  size_t text_end = text_start;
  while (text_end < line.size() && !is_blank_char(line[text_end])) text_end++;
  if (text_start == text_end)
    error("%s(%d): sequence %s has no aligned text on its line", source, r->line_number, name.c_str());
  size_t rest = text_end;
  while (rest < line.size() && is_blank_char(line[rest])) rest++;
  if (rest < line.size())
    error("%s(%d): a sequence line holds a name and its aligned text, but this one goes on after them",
          source, r->line_number);

  auto found = index->find(name);
  if (found == index->end()) {
    found = index->emplace(name, r->rows.size()).first;
    r->rows.emplace_back();
    r->rows.back().name = name;
  }
  StockholmRow &row = r->rows[found->second];
  for (size_t i = text_start; i < text_end; i++) {
    char c = line[i];
    if (is_letter(c)) {
      row.letters.push_back(c);
    } else if (!is_gap_char(c)) {
      if (isprint(static_cast<unsigned char>(c)))
        error("%s(%d): sequence %s holds '%c', which is neither a letter nor a gap (. - _ ~)", source,
              r->line_number, name.c_str(), c);
      error("%s(%d): sequence %s holds the byte 0x%02x, which is neither a letter nor a gap (. - _ ~)",
            source, r->line_number, name.c_str(), static_cast<unsigned char>(c));
    }
  }
  if (row.letters.size() > static_cast<size_t>(INT_MAX / 2))
    error("%s(%d): sequence %s is too long to be read", source, r->line_number, name.c_str());
  row.columns += static_cast<long long>(text_end - text_start);
  row.last_line = r->line_number;
}

// Reads the next alignment of the file into r->rows (which it replaces).
// Returns false when the file holds no further alignment (only blank lines were left).
// Fatal: anything but blank lines between alignments; an alignment without its closing "//" (the
//   end of the file, or the header of another alignment, comes first); rows of different lengths;
//   the errors of the sequence lines.
static bool read_alignment(StockholmReader *r) {
  r->rows.clear();
  r->next = 0;
  const char *source = r->source.c_str();
  bool found = false;
  while (!found && next_line(r)) {
    if (is_blank_line(r->line)) continue;
    if (!is_stockholm_header(r->line.c_str()))
      error("%s(%d): expected \"# STOCKHOLM 1.0\", the first line of an alignment", source, r->line_number);
    found = true;
  }
  if (!found) return false;
  const int32_t header_line = r->line_number;
  std::unordered_map<std::string, size_t> index;
  for (;;) {
    if (!next_line(r))
      error("%s(%d): the alignment that begins at line %d does not end with a line \"//\"", source,
            r->line_number, header_line);
    if (line_is(r->line, "//")) break;
    if (is_stockholm_header(r->line.c_str()))
      error(
          "%s(%d): a new alignment begins, but the one that begins at line %d has not ended with a line "
          "\"//\"",
          source, r->line_number, header_line);
    if (is_blank_line(r->line) || r->line[0] == '#') continue;
    add_sequence_line(r, &index);
  }
  for (const StockholmRow &row : r->rows)
    if (row.columns != r->rows[0].columns)
      error("%s(%d): the rows of an alignment must be equally long, but %s has %lld columns and %s %lld",
            source, row.last_line, row.name.c_str(), row.columns, r->rows[0].name.c_str(),
            r->rows[0].columns);
  return true;
}

// ---- The reader -------------------------------------------------------------------------------

static char *copy_out(const std::string &s) {
  char *p = static_cast<char *>(mem_alloc(static_cast<int>(s.size()) + 1));
  memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

StockholmReader *stockholm_open(FILE *stream, const char *name) {
  StockholmReader *r = new StockholmReader;
  r->stream = stream;
  r->source = name != nullptr ? name : "";
  return r;
}

// stockholm_next
//   The next sequence: the rows of an alignment are handed out in the order in which their names
//   first appear, then the next alignment is read.
// Returns 1 with new texts in *id and *text (its length in *length; each may be null), 0 after the
//   last sequence of the file.
// Fatal: the errors of a malformed file (read_alignment), naming the file and the line.
int stockholm_next(StockholmReader *r, char **id, char **text, int32_t *length) {
  if (id != nullptr) *id = nullptr;
  if (text != nullptr) *text = nullptr;
  if (length != nullptr) *length = 0;
  if (r == nullptr || r->stream == nullptr) return 0;
  while (r->next >= r->rows.size()) {
    if (r->at_end || !read_alignment(r)) {
      r->at_end = true;
      r->rows.clear();
      return 0;
    }
  }
  StockholmRow &row = r->rows[r->next++];
  if (id != nullptr) *id = copy_out(row.name);
  if (text != nullptr) *text = copy_out(row.letters);
  if (length != nullptr) *length = static_cast<int32_t>(row.letters.size());
  std::string().swap(row.letters);  // handed out: its memory is not needed any more
  return 1;
}

void stockholm_close(StockholmReader *r) {
  delete r;
}

}  // namespace qor
