// The HSSP reader and the structure-template writer.
//
// Sections: recognising | lines | reading | template
#include "hssp/hssp.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "util/util.h"

namespace qor {

// ---- Recognising ------------------------------------------------------------------------------

int isHSSP(const char *filename) {
  if (filename == nullptr || filename[0] == '\0') return 0;
  FILE *f = do_open_read(filename, 0);
  if (f == nullptr) return 0;
  char head[4];
  size_t got = fread(head, 1, sizeof head, f);
  close_read(f);
  return got == sizeof head && memcmp(head, "HSSP", 4) == 0 ? 1 : 0;
}

// ---- Lines ------------------------------------------------------------------------------------

namespace {
struct HsspLines {
  FILE *f;
  const char *where;  // the file name, or a description of the file for messages
  char line[HSSP_LINE_BUFFER];
  int length;   // characters in line (the newline kept, as read)
  long number;  // lines read
  bool warned_long;
};
}  // namespace

// Reads the next line (at most HSSP_LINE_BUFFER-1 characters, its newline kept); the rest of a
// longer line is passed over with a warning. False at end of file.
static bool next_line(HsspLines *r) {
  int n = 0, c = 0;
  while (n < HSSP_LINE_BUFFER - 1 && (c = getc(r->f)) != EOF) {
    r->line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  r->line[n] = '\0';
  r->length = n;
  if (n == 0) return false;
  r->number++;
  if (n == HSSP_LINE_BUFFER - 1 && r->line[n - 1] != '\n') {
    int skipped = 0;
    while ((c = getc(r->f)) != EOF && c != '\n') skipped++;
    if (skipped > 0 && !r->warned_long) {
      fprintf(stderr, "Warning: line %ld of %s is longer than %d characters; the rest of it is ignored.\n",
              r->number, r->where, HSSP_LINE_BUFFER - 1);
      r->warned_long = true;
    }
  }
  return true;
}

static bool begins(const HsspLines *r, const char *prefix) {
  return strncmp(r->line, prefix, strlen(prefix)) == 0;
}

// Column of the first occurrence of part in the line, or -1.
static int column_of(const HsspLines *r, const char *part) {
  const char *p = strstr(r->line, part);
  return p != nullptr ? static_cast<int>(p - r->line) : -1;
}

// The character at column col, or 0 beyond the line.
static char char_at(const HsspLines *r, long col) {
  return col >= 0 && col < r->length ? r->line[col] : '\0';
}

// ---- Reading ----------------------------------------------------------------------------------

// Largest alignment (NALIGN texts of SEQLENGTH + 2 bytes and their pointers) the reader makes.
constexpr long HSSP_MAX_ALIGNMENT_BYTES = 1L << 30;

namespace {
// The texts of the alignment while it is read: released unless handed on (seqs nulled).
struct Alignment {
  char **seqs = nullptr;
  long count = 0;
  Alignment() = default;
  Alignment(const Alignment &) = delete;
  Alignment &operator=(const Alignment &) = delete;
  ~Alignment() {
    if (seqs == nullptr) return;
    for (long k = 0; k < count; k++) free(seqs[k]);
    free(seqs);
  }
};
}  // namespace

namespace {
struct Columns {
  int aa, structure, acc, ruler;
};
}  // namespace

// Reads the "## ALIGNMENTS first - last" range of the current line.
static void block_range(const HsspLines *r, int *first, int *last) {
  *first = *last = 0;
  if (sscanf(r->line, "%*s %*s %d - %d", first, last) != 2)
    error("%s: line %ld: alignment block header without its sequence range: %.60s", r->where, r->number,
          r->line);
}

static Columns column_header(HsspLines *r, bool check) {
  Columns c = {-1, -1, -1, -1};
  if (!next_line(r))
    error("%s: the file ends after the alignment block header at line %ld", r->where, r->number);
  c.aa = column_of(r, "AA");
  c.structure = column_of(r, "STRUCT");
  c.acc = column_of(r, "ACC");
  c.ruler = column_of(r, ".");
  if (!check) return c;
  const char *missing = c.aa < 0          ? "AA"
                        : c.structure < 0 ? "STRUCT"
                        : c.acc < 0       ? "ACC"
                        : c.ruler < 0     ? "."
                                          : nullptr;
  if (missing != nullptr)
    error("%s: the column header at line %ld has no \"%s\" column", r->where, r->number, missing);
  return c;
}

// An aligned character as it is stored: gaps and blanks become "-", lower case upper case.
static char aligned_char(char c) {
  if (c == '\0' || c == ' ' || c == '_' || c == '.' || c == '\n' || c == '\t' || c == '\r' || c == '\v' ||
      c == '\f')
    return '-';
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

static int32_t accessibility_at(const HsspLines *r, int col) {
  char digits[4] = {0, 0, 0, 0};
  for (int k = 0; k < 3; k++) {
    char c = char_at(r, col + k);
    if (c == '\0') break;
    digits[k] = c;
  }
  return static_cast<int32_t>(atoi(digits));
}

namespace {
// What the header gives: the sizes and the range of the first block.
struct HsspHeader {
  long seqlength = 0, nalign = 0;
  int first = 0, last = 0;  // the sequence range of the current block
  bool block = false;       // a block header was found
};

// A read in progress: the lines, the header, the texts and the template's columns.
struct HsspRead {
  HsspLines *r;
  HsspHeader h;
  int32_t length = 0;  // SEQLENGTH
  Alignment out;       // released on a fatal error; handed to the caller at the end
  HsspTemplate *tpl;   // null: no template wanted
};
}  // namespace

// The header: SEQLENGTH, NALIGN (into *nalign_out as soon as it is read), up to the first block
// header; then the checks of the sizes.
static void read_header(HsspRead *x, int32_t *nalign_out) {
  HsspLines *r = x->r;
  HsspHeader &h = x->h;
  while (next_line(r)) {
    if (begins(r, "SEQLENGTH")) {
      sscanf(r->line, "%*s %ld", &h.seqlength);
    } else if (begins(r, "NALIGN")) {
      sscanf(r->line, "%*s %ld", &h.nalign);
      if (h.nalign < 0 || h.nalign > INT_MAX / 8)
        error("%s: line %ld: NALIGN %ld out of range", r->where, r->number, h.nalign);
      if (nalign_out != nullptr) *nalign_out = static_cast<int32_t>(h.nalign);
    } else if (begins(r, "## ALIGNMENTS")) {
      block_range(r, &h.first, &h.last);
      h.block = true;
      break;
    }
  }
  if (h.seqlength < 0 || h.seqlength > INT_MAX - 16) error("%s: SEQLENGTH %ld out of range", r->where, h.seqlength);
  if (!h.block && (h.nalign > 0 || x->tpl != nullptr))
    error("%s: no alignment block (a line beginning \"## ALIGNMENTS\") in the file", r->where);
  // The header's sizes are bounded; the texts and the template columns then grow with the residue
  // lines actually read, so that a header claiming more than the file holds costs no memory.
  if (h.nalign > 0 && h.seqlength + 2 + static_cast<long>(sizeof(char *)) > HSSP_MAX_ALIGNMENT_BYTES / h.nalign)
    error("%s: NALIGN %ld sequences of SEQLENGTH %ld residues exceed %ld bytes", r->where, h.nalign, h.seqlength,
          HSSP_MAX_ALIGNMENT_BYTES);
}

// One residue line of the first block into the template's columns.
static void template_columns(const HsspLines *r, const Columns &col, HsspTemplate *tpl) {
  char aa = char_at(r, col.aa);
  tpl->residues.push_back(aa == '\0' || aa == '\n' ? ' ' : aa);
  char ss = char_at(r, col.structure);
  tpl->structure.push_back(ss == ' ' || ss == '\0' || ss == '\n' ? '*' : ss);
  tpl->accessibility.push_back(accessibility_at(r, col.acc));
}

// The residue lines of the current block (chain breaks passed over): each existing sequence's
// column into its text, grown as the lines come; the template's columns from the first block.
static void read_block(HsspRead *x, const Columns &col, bool first_block) {
  HsspLines *r = x->r;
  const HsspHeader &h = x->h;
  char **seqs = x->out.seqs;
  const long from = h.first < 1 ? 1 : h.first;  // the block's sequences that exist (1-based)
  const long to = h.last > h.nalign ? h.nalign : h.last;
  const int32_t length = x->length;
  int32_t room = 0;  // rows the block's texts hold so far
  for (int32_t i = 0; i < length;) {
    if (!next_line(r))
      error("%s: the file ends after %d of the %d residue lines of the alignment block %d - %d", r->where, i,
            length, h.first, h.last);
    if (memchr(r->line, '!', static_cast<size_t>(r->length)) != nullptr) continue;  // chain break
    if (first_block && x->tpl != nullptr) template_columns(r, col, x->tpl);
    if (i == room) {
      room = room > length / 2 ? length : (room < 32 ? (length < 64 ? length : 64) : 2 * room);
      for (long n = from; n <= to; n++) seqs[n - 1] = static_cast<char *>(mem_realloc(seqs[n - 1], room + 2));
    }
    for (long n = from; n <= to; n++) seqs[n - 1][i] = aligned_char(char_at(r, col.ruler + (n - h.first) + 1));
    i++;
  }
}

// The next block's header, which must follow the current block without overlap (so that each text
// is written by one block, and the work is bounded by the size of the alignment), and its column
// header.
static void next_block(HsspRead *x) {
  HsspLines *r = x->r;
  HsspHeader &h = x->h;
  bool found = false;
  while (next_line(r)) {
    if (begins(r, "## ALIGNMENTS")) {
      found = true;
      break;
    }
  }
  if (!found)
    error("%s: the file ends after the alignment block %d - %d; NALIGN is %ld", r->where, h.first, h.last,
          h.nalign);
  int next_first = 0, next_last = 0;
  block_range(r, &next_first, &next_last);
  if (next_first <= h.last || next_last <= h.last)
    error("%s: line %ld: alignment block %d - %d does not follow block %d - %d", r->where, r->number,
          next_first, next_last, h.first, h.last);
  h.first = next_first;
  h.last = next_last;
  column_header(r, false);
}

// Every text at its full size: a sequence of a block holds its length characters, one that no
// block covers is empty.
static void complete_texts(HsspRead *x) {
  char **seqs = x->out.seqs;
  const int32_t length = x->length;
  for (long k = 0; k < x->h.nalign; k++) {
    if (seqs[k] == nullptr) {
      seqs[k] = static_cast<char *>(mem_alloc(length + 2));
    } else {
      seqs[k] = static_cast<char *>(mem_realloc(seqs[k], length + 2));
      seqs[k][length] = seqs[k][length + 1] = '\0';
    }
  }
}

char **read_HSSP_alignment(FILE *stream, int32_t *nalign_out, const char *filename, HsspTemplate *tpl) {
  std::unique_ptr<HsspLines> lines(new HsspLines());  // released on every path
  HsspLines *r = lines.get();
  r->f = stream;
  r->where = filename != nullptr && filename[0] != '\0' ? filename : "the HSSP file";
  if (nalign_out != nullptr) *nalign_out = 0;
  HsspRead x;
  x.r = r;
  x.tpl = tpl;
  read_header(&x, nalign_out);
  x.length = static_cast<int32_t>(x.h.seqlength);
  x.out.count = x.h.nalign;
  x.out.seqs =
      static_cast<char **>(mem_alloc(static_cast<int>(sizeof(char *) * static_cast<size_t>(x.h.nalign))));
  if (x.h.block) {
    const Columns col = column_header(r, true);
    for (bool first_block = true;; first_block = false) {
      read_block(&x, col, first_block);
      if (x.h.last >= x.h.nalign) break;
      next_block(&x);
    }
  }
  complete_texts(&x);
  if (tpl != nullptr) tpl->length = x.length;  // the first block's residue lines gave every column
  char **seqs = x.out.seqs;
  x.out.seqs = nullptr;
  return seqs;
}

char **read_HSSP_named(FILE *stream, int32_t *nalign, int template_flag, const char *run_name,
                       const char *filename) {
  HsspTemplate tpl;
  char **seqs = read_HSSP_alignment(stream, nalign, filename, template_flag > 0 ? &tpl : nullptr);
  if (template_flag > 0) write_template(run_name, tpl);
  return seqs;
}

char **read_HSSP(FILE *stream, int32_t *nalign, int template_flag, const char *run_name) {
  return read_HSSP_named(stream, nalign, template_flag, run_name, nullptr);
}

// ---- Template ---------------------------------------------------------------------------------

void PrintTemplate(const char *run_name, const char *residues, const char *structure,
                   const int32_t *accessibility, int32_t length) {
  const char *run = run_name != nullptr ? run_name : "";
  std::string name = std::string(run) + ".tplate";
  FILE *out = create_output(name.c_str());
  if (out == nullptr) error("can not open \"%s\": %s", name.c_str(), strerror(errno));

  char date[64] = "";
  time_t now = time(nullptr);
  struct tm utc;
  if (gmtime_r(&now, &utc) == nullptr || strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &utc) == 0)
    snprintf(date, sizeof date, "(unknown time)\n");

  fprintf(out, "TEMPLATE\n");
  fprintf(out, "%%\n%%\n%%\tTemplate sequence from %s\n%%", run);
  fprintf(out, "\n%%\tFile generated %s%%\n%%", date);
  fprintf(out, "\nSEQLENGTH   %d\nID  %s\n%%\n%%", length, run);
  fprintf(out, "\n%%AA    STRUCTURE    ACCESSIBILITY");
  fprintf(out, "\n%%--   -----------   -------------\n\n");
  for (int32_t i = 0; i < length; i++)
    fprintf(out, " %c         %c          %d\n", residues[i], structure[i], accessibility[i]);
  int reason = finish_output(out);
  if (reason != 0) error("error writing \"%s\": %s", name.c_str(), strerror(reason));
  commit_outputs();
}

void write_template(const char *run_name, const HsspTemplate &tpl) {
  PrintTemplate(run_name, tpl.residues.data(), tpl.structure.data(), tpl.accessibility.data(), tpl.length);
}

}  // namespace qor
