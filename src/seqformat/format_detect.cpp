// Format detection from a file's first lines: the mail-header skip, the marks each format's lines
// set, the decision, and the vote between interleaved and sequential Phylip.
//
// Sections: line tests | Phylip vote | detection
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "seqformat/reader_state.h"

namespace qor {

// ---- Line tests -------------------------------------------------------------------------------

static bool contains(const char *s, const char *part) {
  return strstr(s, part) != nullptr;
}

// Two positive integers at the start of the line (the Phylip header).
// (strtol: a number beyond the range of long is held at LONG_MAX, where sscanf's is undefined.)
static bool two_positive_ints(const char *s, long *n, long *l) {
  char *end = nullptr;
  *n = strtol(s, &end, 10);
  if (end == s) return false;
  const char *rest = end;
  *l = strtol(rest, &end, 10);
  if (end == rest) return false;
  return *n > 0 && *l > 0;
}

// More than 20 characters in groups of a blank and three non-blanks (the Fitch layout).
static bool fitch_line(const char *s, int32_t length) {
  if (length <= 20) return false;
  for (int32_t i = 0; i < length; i++) {
    bool blank = s[i] == ' ' || s[i] == '\t';
    if ((i % 4 == 0) != blank) return false;
  }
  return true;
}

static int seqtype_of(const char *s, int32_t from, int32_t length) {
  if (from >= length) return getseqtype("", 0);
  return getseqtype(s + from, length - from);
}

// ---- Phylip vote ------------------------------------------------------------------------------

// One line of the vote: the scores of the interleaved and sequential readings.
struct PhylipVote {
  long n, l;  // declared number of sequences and length
  long c;     // characters counted (letters, digits, punctuation, blanks)
  long line;  // lines after the header (the first is 1)
  long i, s;  // the scores
};

// A vote line's features: its leading blanks (up to 10), the sequence type of its first ten
// characters and of the rest.
struct PhylipLine {
  int blanks;
  int head_type, rest_type;
  bool head_nucleic;
};

static PhylipLine phylip_line(const char *text, int32_t length) {
  PhylipLine ln;
  ln.blanks = 0;
  while (ln.blanks < 10 && ln.blanks < length && (text[ln.blanks] == ' ' || text[ln.blanks] == '\t'))
    ln.blanks++;
  int head = length < 10 ? length : 10;
  ln.head_type = getseqtype(text, head);
  ln.rest_type = seqtype_of(text, 10, length);
  ln.head_nucleic = ln.head_type == SEQTYPE_DNA || ln.head_type == SEQTYPE_RNA;
  return ln;
}

// Counts the line's characters (letters, digits, punctuation, blanks; the first line's from column 10).
static void count_vote_chars(PhylipVote *v, const char *text, int32_t length) {
  int32_t from = v->line == 1 ? 10 : 0;
  for (int32_t k = from; k < length; k++) {
    unsigned char ch = static_cast<unsigned char>(text[k]);
    if (isalnum(ch) || ispunct(ch) || ch == ' ' || ch == '\t') v->c++;
  }
}

// One point each for a line whose first ten characters have the type of the rest, and for a line
// whose first ten characters read as nucleic, to *same; otherwise to *other. (Lines 2..n score them
// for the sequential layout, lines n+1..2n for the interleaved one.)
static void vote_by_types(const PhylipLine &ln, long *same, long *other) {
  (ln.rest_type == ln.head_type ? *same : *other) += 1;
  (ln.head_nucleic ? *same : *other) += 1;
}

// Lines 2..n: interleaved files hold names here, sequential ones continue their first sequence.
static void vote_first_lines(PhylipVote *v, const PhylipLine &ln) {
  if (ln.blanks > 8) {
    v->s += 10;
  } else {
    vote_by_types(ln, &v->s, &v->i);
    if (v->c <= v->l) {
      if (ln.head_type == SEQTYPE_UNKNOWN)
        v->i += 10;
      else if (ln.head_nucleic || ln.head_type == SEQTYPE_PROTEIN)
        v->s += 1;
      else
        v->i += 1;
    }
  }
  if (ln.blanks > 8 && v->c > v->l) v->c = 0;
}

// Lines n+1..2n: the second block of an interleaved file, or further sequences of a sequential one.
static void vote_second_lines(PhylipVote *v, const PhylipLine &ln) {
  if (ln.blanks <= 8) {
    if (ln.head_type == SEQTYPE_UNKNOWN) v->s += 10;
    vote_by_types(ln, &v->i, &v->s);
  }
  if (v->c > v->l) {
    if (ln.blanks > 9)
      v->i += 10;
    else if (ln.head_type == SEQTYPE_UNKNOWN)
      v->s += 10;
    v->c = 0;
  }
}

static void vote_line(PhylipVote *v, const char *text, int32_t length) {
  v->line++;
  count_vote_chars(v, text, length);
  const PhylipLine ln = phylip_line(text, length);
  if (v->line >= 2 && v->line <= v->n)
    vote_first_lines(v, ln);
  else if (v->line > v->n && v->line - v->n <= v->n)  // lines n+1..2n, written without 2n
    vote_second_lines(v, ln);
}

// Splits Phylip into interleaved (12) or sequential (11). lines holds the lines read by detection
// from the header on; the vote goes on reading the stream after them when it needs more.
static int16_t phylip_vote(ReadSeqState *st, const std::vector<std::string> &lines) {
  PhylipVote v = {0, 0, 0, 0, 0, 0};
  if (lines.empty() || !two_positive_ints(lines[0].c_str(), &v.n, &v.l)) return SEQFMT_PHYLIP;
  size_t next = 1;
  while (v.line - v.n < v.n) {  // v.line < 2 * v.n for any declared n
    const char *text;
    int32_t length;
    if (next < lines.size()) {
      text = lines[next].c_str();
      length = static_cast<int32_t>(lines[next].size());
      next++;
    } else {
      rs_getline(st);
      if (st->eof) break;
      text = st->s;
      length = st->length;
    }
    if (rs_blank(text)) continue;  // blank lines between interleaved blocks are not counted
    vote_line(&v, text, length);
  }
  return v.i > v.s ? SEQFMT_PHYLIP : SEQFMT_PHYLIP_SEQUENTIAL;
}

// ---- Detection --------------------------------------------------------------------------------

namespace {
struct Marks {
  bool ig, genbank, nbrf, embl, gcg, strider, fitch, pearson, zuker, olsen, msf, asn1, paup, pir;
  bool maybe_phylip, phylip;
};

// What detection has read so far: the lines (the mail header's among them), the limit, the lines
// of no mark by sequence type, the marks, and the Phylip lines kept for the vote.
struct Detection {
  ReadSeqState st;
  Marks m = {};
  int32_t skipped = 0;  // lines of a mail header
  long maxlines = READSEQ_DETECT_LINES;
  long nlines = 0, other_lines = 0, nucleic_lines = 0, protein_lines = 0;
  std::vector<std::string> phylip_lines;  // from the Phylip header on, for the vote
};
}  // namespace

// A mail header ("From " or "Received:" in the first three lines): skipped up to its first blank
// line. False at the end of the file.
static bool skip_mail_header(Detection *d) {
  ReadSeqState &st = d->st;
  while (!st.eof && !rs_blank(st.s)) {
    rs_getline(&st);
    if (!st.eof) d->nlines++;
  }
  d->skipped = static_cast<int32_t>(d->nlines);
  return !st.eof;
}

// The mark a line's opening or contents set, the first in this order that matches. False when
// it sets none.
static bool mark_by_contents(Marks *m, const ReadSeqState *st) {
  const char *s = st->s;
  if (contains(s, "MSF:") && contains(s, "Type:") && contains(s, "Check:"))
    m->msf = true;
  else if (contains(s, "..") && contains(s, "Check:"))
    m->gcg = true;
  else if (contains(s, "identity:   Data:"))
    m->olsen = true;
  else if (contains(s, "::=") &&
           (contains(s, "Bioseq") || contains(s, "Seq-entry") || contains(s, "Seq-submit")))
    m->asn1 = true;
  else if (rs_begins(st, "#NEXUS"))
    m->paup = true;
  else if (rs_begins(st, ";"))
    (contains(s, "Strider") ? m->strider : m->ig) = true;
  else if (rs_begins(st, "LOCUS") || rs_begins(st, "ORIGIN"))
    m->genbank = true;
  else if (rs_begins(st, "ENTRY   ") || rs_begins(st, "SEQUENCE"))
    m->pir = true;
  else if (rs_begins(st, ">"))
    (st->length >= 4 && s[3] == ';' ? m->nbrf : m->pearson) = true;
  else if (rs_begins(st, "ID   ") || rs_begins(st, "SQ   "))
    m->embl = true;
  else if (rs_begins(st, "("))
    m->zuker = true;
  else
    return false;
  return true;
}

// A line without a mark: the Phylip header and first sequence line, the Fitch layout; and its
// sequence type counted.
static void mark_unmarked_line(Detection *d) {
  const ReadSeqState &st = d->st;
  const char *s = st.s;
  long n, l;
  if (d->nlines == d->skipped + 1 && two_positive_ints(s, &n, &l)) {
    d->m.maybe_phylip = true;
    d->phylip_lines.push_back(std::string(s, static_cast<size_t>(st.length)));
  } else if (d->nlines == d->skipped + 2 && d->m.maybe_phylip && isalpha(static_cast<unsigned char>(s[0])) &&
             seqtype_of(s, 10, st.length) != SEQTYPE_UNKNOWN) {
    d->m.phylip = true;
  } else if (fitch_line(s, st.length)) {
    d->m.fitch = true;
  }
  switch (getseqtype(s, st.length)) {
    case SEQTYPE_UNKNOWN:
      d->other_lines++;
      break;
    case SEQTYPE_DNA:
    case SEQTYPE_RNA:
      d->nucleic_lines++;
      break;
    case SEQTYPE_PROTEIN:
      d->protein_lines++;
      break;
    default:
      break;
  }
}

// One line after the mail header: the line limit, the Phylip lines kept, the marks.
static void mark_line(Detection *d) {
  const char *s = d->st.s;
  if (contains(s, "): ")) d->maxlines++;
  if (d->m.maybe_phylip && d->phylip_lines.size() < static_cast<size_t>(2 * READSEQ_DETECT_LINES + 2))
    d->phylip_lines.push_back(std::string(s, static_cast<size_t>(d->st.length)));
  if (rs_blank(s)) return;
  if (!mark_by_contents(&d->m, &d->st)) mark_unmarked_line(d);
}

// The formats a single mark decides at once (s is the line read last); SEQFMT_UNKNOWN for none.
static int16_t immediate_format(const Marks &m, const char *s) {
  if (m.olsen) return SEQFMT_OLSEN;
  if (m.msf) return SEQFMT_MSF;
  if (m.asn1)
    return contains(s, "Bioseq-set")  ? SEQFMT_ASN1_SET
           : contains(s, "Seq-entry") ? SEQFMT_ASN1_ENTRY
                                      : SEQFMT_ASN1;
  if (m.paup) return SEQFMT_PAUP;
  if (m.gcg) return m.ig ? SEQFMT_IG : SEQFMT_GCG;
  return SEQFMT_UNKNOWN;
}

// The format of the marks in their order of precedence once the reading stopped undecided; without
// marks a file of sequence lines only is plain.
static int16_t format_from_marks(const Detection &d) {
  const Marks &m = d.m;
  const struct {
    bool set;
    int16_t format;
  } order[] = {
      {m.strider, SEQFMT_STRIDER}, {m.genbank, SEQFMT_GENBANK}, {m.pir, SEQFMT_PIR},
      {m.embl, SEQFMT_EMBL},       {m.nbrf, SEQFMT_NBRF},       {m.ig, SEQFMT_IG},
      {m.pearson, SEQFMT_PEARSON}, {m.zuker, SEQFMT_ZUKER},     {m.phylip, SEQFMT_PHYLIP},
      {m.fitch, SEQFMT_FITCH},
  };
  for (const auto &o : order)
    if (o.set) return o.format;
  if (d.other_lines > 0) return SEQFMT_UNKNOWN;
  if (d.nucleic_lines > 0 || d.protein_lines > 0) return SEQFMT_PLAIN;
  return SEQFMT_UNKNOWN;
}

// Reads lines until a mark decides, more than one line reads as nucleic, the line limit is reached
// or the file ends; returns the format decided at once, or SEQFMT_UNKNOWN.
static int16_t read_marks(Detection *d) {
  ReadSeqState &st = d->st;
  for (;;) {
    rs_getline(&st);
    if (st.eof) return SEQFMT_UNKNOWN;
    d->nlines++;
    if (d->nlines <= 3 && (rs_begins(&st, "From ") || rs_begins(&st, "Received:"))) {
      if (!skip_mail_header(d)) return SEQFMT_UNKNOWN;
      continue;
    }
    mark_line(d);
    const int16_t format = immediate_format(d->m, st.s);
    if (format != SEQFMT_UNKNOWN || d->nucleic_lines > 1 || d->nlines >= d->maxlines) return format;
  }
}

int16_t seqFileFormatFp(FILE *stream, int32_t *skiplines, int16_t *error) {
  if (skiplines != nullptr) *skiplines = 0;
  if (error != nullptr) *error = 0;
  if (stream == nullptr) {
    if (error != nullptr) *error = READSEQ_FILE_NOT_FOUND;
    return SEQFMT_UNKNOWN;
  }
  Detection d;
  rs_init(&d.st, 1, nullptr, stream, nullptr);
  int16_t format = read_marks(&d);
  if (format == SEQFMT_UNKNOWN) format = format_from_marks(d);
  if (format == SEQFMT_PHYLIP) format = phylip_vote(&d.st, d.phylip_lines);
  rs_release(&d.st, false);
  if (skiplines != nullptr) *skiplines = d.skipped;
  return format;
}

}  // namespace qor
