// The reader's core: the state of one read call, line reading with the push-back slot, growing the
// sequence text, the entry loop, and the entry points readSeq and readSeqFp with their dispatch.
//
// Sections: state | lines | sequence and id | entry loop | dispatch | entry points
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "seqformat/reader_state.h"
#include "util/util.h"

namespace qor {

// ---- State ------------------------------------------------------------------------------------

void rs_init(ReadSeqState *st, int16_t choice, const char *fname, FILE *f, char *seqid) {
  // The memset zeroes every counter and flag (nseq, seqlen, err, has_unget, eof, allDone,
  // started), so each call starts with no entries seen, no pushed-back line and no error.
  memset(st, 0, sizeof *st);
  st->choice = choice;
  st->fname = fname;
  st->f = f;
  st->seqid = seqid;
  // The id starts empty, so an entry whose reader never sets an id leaves an empty string in the
  // caller's buffer.
  if (seqid != nullptr) seqid[0] = '\0';
  // The buffers are not cleared (700 kB for every call): every reader reads the line buffers only
  // up to their terminating NUL and the sequence only up to its length.
  st->maxseq = READSEQ_SEQ_START;
  // maxseq counts the room for seqlen characters plus the terminating NUL; rs_addchar grows it in
  // READSEQ_SEQ_STEP steps.
  st->seq = static_cast<char *>(mem_alloc_uncleared(st->maxseq));
  st->s = static_cast<char *>(mem_alloc_uncleared(READSEQ_LINE_BUFFER));
  st->unget = static_cast<char *>(mem_alloc_uncleared(READSEQ_LINE_BUFFER));
  st->seq[0] = st->s[0] = st->unget[0] = '\0';
  st->isseqchar = is_seq_char;
}

void rs_release(ReadSeqState *st, bool keep_seq) {
  // With keep_seq the sequence buffer now belongs to the caller (finish returns it), so only the
  // pointer is dropped here.
  if (!keep_seq) free(st->seq);
  st->seq = nullptr;
  free(st->s);
  free(st->unget);
  st->s = st->unget = nullptr;
}

// ---- Lines ------------------------------------------------------------------------------------

void rs_getline(ReadSeqState *st) {
  // A pushed-back line is handed out before anything more is read from the stream, with the
  // continued flag it had when pushed back; lines_read is not counted again.
  if (st->has_unget) {
    const size_t n = strnlen(st->unget, READSEQ_LINE_BUFFER - 1);  // the pushed-back line and its NUL
    memcpy(st->s, st->unget, n);
    st->s[n] = '\0';
    st->continued = st->unget_continued;
    st->length = static_cast<int32_t>(n);
    st->has_unget = 0;
    return;
  }
  st->s[0] = '\0';
  st->length = 0;
  // Once set, eof stays set until rs_rewind; a null stream reads as an immediate end.
  if (st->eof || st->f == nullptr) {
    st->eof = 1;
    st->continued = 0;
    return;
  }
  // A piece following a line cut at the buffer size is marked continued, so rs_begins never
  // matches a header prefix inside it.
  st->continued = st->more_of_line;
  st->more_of_line = 0;
  const int limit = READSEQ_LINE_BUFFER - 1;
  int n = 0, c = 0;
  bool line_ended = false;
  for (;;) {
    c = getc(st->f);
    if (c == EOF) {
      line_ended = true;
      break;
    }
    if (c == '\n') {
      line_ended = true;
      break;
    }
    // NUL bytes are dropped so they cannot end the C string early.
    if (c == '\0') continue;
    st->s[n++] = static_cast<char>(c);
    // At the limit one character is peeked: a line of exactly 99999 characters followed by '\n' or
    // EOF is one complete line, while one of 100000 characters comes back as 99999 characters plus
    // a continued piece of 1.
    if (n == limit) {
      int next = getc(st->f);
      if (next == '\n' || next == EOF) {
        line_ended = true;
        c = next;
      } else {
        ungetc(next, st->f);
        st->more_of_line = 1;
      }
      break;
    }
  }
  // Only an end of stream with nothing read sets eof; an empty line ("\n") comes back as an empty
  // line, and a last line without '\n' is returned now and eof is set by the next call.
  if (c == EOF && n == 0) {
    st->eof = 1;
    st->continued = 0;
    st->s[0] = '\0';
    return;
  }
  // The '\r' is stripped only at a true line end, so a piece cut at the buffer limit keeps a
  // trailing '\r'.
  if (line_ended && n > 0 && st->s[n - 1] == '\r') n--;
  st->s[n] = '\0';
  st->length = n;
  st->lines_read++;
}

// There is one slot: a second push-back before a read overwrites the first. length+1 bytes carry
// the NUL too.
void rs_ungetline(ReadSeqState *st) {
  memcpy(st->unget, st->s, static_cast<size_t>(st->length) + 1);
  st->unget_continued = st->continued;
  st->has_unget = 1;
}

// Returns false for a null or unseekable stream and then leaves the state untouched; a pending
// pushed-back line is dropped because it belongs to the old position. nseq and lines_read are
// kept.
bool rs_rewind(ReadSeqState *st) {
  if (st->f == nullptr || fseek(st->f, 0L, SEEK_SET) != 0) return false;
  clearerr(st->f);
  st->has_unget = 0;
  st->eof = 0;
  st->more_of_line = 0;
  st->continued = 0;
  st->filestart = 1;
  return true;
}

bool rs_begins(const ReadSeqState *st, const char *prefix) {
  return !st->continued && strncmp(st->s, prefix, strlen(prefix)) == 0;
}

// Bytes up to space, and DEL, count as blank; bytes above 127 count as text.
bool rs_blank(const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++)
    if (*p > ' ' && *p != 127) return false;
  return true;
}

// The current line is tested before any read, so a line that already matches stops the skip at
// once.
void rs_skipto(ReadSeqState *st, bool (*pred)(const ReadSeqState *st)) {
  while (!st->eof && !pred(st)) rs_getline(st);
}

// ---- Sequence and id --------------------------------------------------------------------------

int is_seq_char(int c) {
  // The c != '\0' test is needed because strchr finds the string's own terminator when searching
  // for 0.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c != '\0' && strchr("_.-*?", c) != nullptr);
}

int is_any_char(int c) {
  return c > ' ' && c < 127;
}

// Once the text is truncated, later characters are ignored, so what is kept is a prefix of the
// entry.
void rs_addchar(ReadSeqState *st, char c) {
  if (st->err == READSEQ_OUT_OF_MEMORY) return;
  // seqlen+1 >= maxseq leaves room for the character and its NUL: with maxseq 500001 and seqlen
  // 500000 the buffer grows to 1000001.
  if (st->seqlen + 1 >= st->maxseq) {
    if (st->maxseq > INT_MAX - READSEQ_SEQ_STEP - 16) {
      st->err = READSEQ_OUT_OF_MEMORY;  // the text cannot grow further: truncated, and said so
      return;
    }
    st->maxseq += READSEQ_SEQ_STEP;
    st->seq = static_cast<char *>(mem_realloc(st->seq, st->maxseq));
  }
  st->seq[st->seqlen++] = c;
  st->seq[st->seqlen] = '\0';
}

void rs_addseq(ReadSeqState *st, const char *text) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++)
    if (st->isseqchar(*p)) rs_addchar(st, static_cast<char>(*p));
}

int32_t rs_countseq(const ReadSeqState *st, const char *text) {
  int32_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++)
    if (st->isseqchar(*p)) n++;
  return n;
}

// Takes at most n characters of text and cuts them to READSEQ_ID_BUFFER-1, so the id is always
// terminated within the caller's buffer.
void rs_setid_n(ReadSeqState *st, const char *text, size_t n) {
  if (st->seqid == nullptr) return;
  size_t len = strnlen(text, n);
  if (len > static_cast<size_t>(READSEQ_ID_BUFFER - 1)) len = READSEQ_ID_BUFFER - 1;
  memcpy(st->seqid, text, len);
  st->seqid[len] = '\0';
}

void rs_setid(ReadSeqState *st, const char *text) {
  rs_setid_n(st, text, READSEQ_ID_BUFFER);
}

// Acts only on a line cut at the buffer size that is not a pushed-back copy; the loop drops
// continuation pieces until one ends, and that last piece stays in s.
void rs_skip_rest_of_line(ReadSeqState *st) {
  if (!st->more_of_line || st->has_unget) return;
  rs_warn(st, "an id line is longer than %d characters; it is cut there.\n", READSEQ_LINE_BUFFER - 1);
  while (st->more_of_line && !st->eof) rs_getline(st);
}

void rs_take_id(ReadSeqState *st, const char *text) {
  rs_setid(st, text);
  rs_skip_rest_of_line(st);
}

void rs_warn(const ReadSeqState *st, const char *format, ...) {
  if (st->fname != nullptr)
    fprintf(stderr, "ReadSeq (file %s): Warning: ", st->fname);
  else
    fprintf(stderr, "ReadSeq: Warning: ");
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

// ---- Entry loop -------------------------------------------------------------------------------

void rs_readloop(ReadSeqState *st, bool addfirst, EndTest endtest) {
  // nseq counts every entry begun so far; only the entry whose number equals choice is collected,
  // and choice -1 never matches, so entries are only counted.
  st->nseq++;
  st->started = 1;
  bool collect = st->nseq == st->choice;
  st->addit = collect;
  if (collect) {
    st->seqlen = 0;
    st->seq[0] = '\0';
  }
  bool addend = false, ungetend = false;
  st->done = 0;
  // endtest says whether the line ends the entry (its result), whether that line still belongs to
  // the entry (addend) and whether it must be pushed back for the next entry (ungetend).
  if (addfirst && !st->eof) {
    // The current line is the entry's first; it may already end it (an entry without sequence).
    st->done = endtest(st, &addend, &ungetend);
    if (!st->done || addend) {
      if (collect) rs_addseq(st, st->s);
    }
  }
  while (!st->done) {
    rs_getline(st);
    if (st->eof) break;
    addend = ungetend = false;
    st->done = endtest(st, &addend, &ungetend);
    if (collect && st->done && !addend) break;
    if (collect) rs_addseq(st, st->s);
  }
  // allDone records that the chosen entry was read; finish relies on it to tell a missing entry
  // from a found one.
  if (collect) st->allDone = 1;
  // The ending line is pushed back so the next rs_readloop, or the caller through linebuf, sees it
  // as the next entry's first line.
  if (st->done && ungetend && !st->eof) rs_ungetline(st);
}

// ---- Dispatch ---------------------------------------------------------------------------------

static bool readable_format(int16_t format) {
  // The range also excludes code 19 and the detected ASN.1 codes 51 and 52.
  return format >= 1 && format <= 18 && format != SEQFMT_ASN1 && format != SEQFMT_PRETTY;
}

static bool rewinding_format(int16_t format) {
  return format == SEQFMT_MSF || format == SEQFMT_OLSEN || format == SEQFMT_PAUP;
}

static bool phylip_format(int16_t format) {
  return format == SEQFMT_PHYLIP || format == SEQFMT_PHYLIP_SEQUENTIAL;
}

// Skips the given lines, then reads to the first non-empty line and dispatches by format.
static void read_seq_main(ReadSeqState *st, int32_t skiplines, int16_t format) {
  if (!readable_format(format)) {
    st->err = READSEQ_UNKNOWN_FORMAT;
    return;
  }
  // These readers position the stream themselves, so skiplines and the blank-line skip below are
  // not applied to them.
  if (rewinding_format(format)) {
    if (format == SEQFMT_MSF) read_msf(st);
    if (format == SEQFMT_OLSEN) read_olsen(st);
    if (format == SEQFMT_PAUP) read_paup(st);
    return;
  }
  // A Phylip entry after the first is read again from the start of the stream (its header and the
  // layout are needed); the first entry is read from where the caller left the stream.
  if (phylip_format(format) && st->choice != 1) rs_rewind(st);
  // A pushed-back line counts as one of the skipped lines, as it is read first.
  for (int32_t i = 0; i < skiplines && !st->eof; i++) rs_getline(st);
  do {
    rs_getline(st);
  } while (!st->eof && rs_blank(st->s));
  if (st->eof) {
    st->err = READSEQ_NO_DATA;
    return;
  }
  switch (format) {
    case SEQFMT_IG:
      read_ig(st);
      break;
    case SEQFMT_GENBANK:
      read_genbank(st);
      break;
    case SEQFMT_NBRF:
      read_nbrf(st);
      break;
    case SEQFMT_EMBL:
      read_embl(st);
      break;
    case SEQFMT_GCG:
      read_gcg(st);
      break;
    case SEQFMT_STRIDER:
      read_strider(st);
      break;
    case SEQFMT_FITCH:
      read_fitch(st);
      break;
    case SEQFMT_PEARSON:
      read_pearson(st);
      break;
    case SEQFMT_ZUKER:
      read_zuker(st);
      break;
    case SEQFMT_PHYLIP_SEQUENTIAL:
      read_phylip_sequential(st);
      break;
    case SEQFMT_PHYLIP:
      read_phylip_interleaved(st);
      break;
    case SEQFMT_PLAIN:
      read_plain(st);
      break;
    case SEQFMT_PIR:
      read_pir(st);
      break;
    default:
      st->err = READSEQ_UNKNOWN_FORMAT;
      break;
  }
}

// Fills the results and gives back the text (null on an error other than truncation).
static char *finish(ReadSeqState *st, int32_t *seqlen, int16_t *nseq, int16_t *error) {
  // For choice 3 in a file of 2 entries: started is set, allDone is not, so the error is
  // READSEQ_ITEM_NOT_FOUND with nseq 2.
  if (st->err == 0 && st->choice != -1 && !st->allDone)
    st->err = st->started ? READSEQ_ITEM_NOT_FOUND : READSEQ_NO_DATA;
  if (nseq != nullptr) *nseq = st->nseq;
  if (error != nullptr) *error = st->err;
  // A truncated sequence is still handed out together with READSEQ_OUT_OF_MEMORY; counting (-1)
  // never returns text.
  bool keep = (st->err == 0 || st->err == READSEQ_OUT_OF_MEMORY) && st->choice != -1;
  char *text = keep ? st->seq : nullptr;
  if (text != nullptr) text[st->seqlen] = '\0';
  if (seqlen != nullptr) *seqlen = keep ? st->seqlen : 0;
  rs_release(st, keep);
  return text;
}

// 0 and negative values other than -1 select the first entry; -1 passes through to request
// counting only.
static int16_t normal_choice(int16_t whichEntry) {
  return whichEntry <= 0 && whichEntry != -1 ? 1 : whichEntry;
}

// ---- Entry points -----------------------------------------------------------------------------

char *readSeq(int16_t whichEntry, const char *filename, int32_t skiplines, int16_t format, int32_t *seqlen,
              int16_t *nseq, int16_t *error, char *seqid) {
  ReadSeqState st;
  rs_init(&st, normal_choice(whichEntry), filename, nullptr, seqid);
  if (!readable_format(format)) {
    st.err = READSEQ_UNKNOWN_FORMAT;
    return finish(&st, seqlen, nseq, error);
  }
  // MSF, Olsen, PAUP and Phylip reading may rewind, so for them the file is opened seekable.
  int flags = rewinding_format(format) || phylip_format(format) ? OPEN_SEEKABLE : 0;
  // A null or empty name is reported as not found without any attempt to open.
  st.f = filename != nullptr && filename[0] != '\0' ? do_open_read(filename, flags) : nullptr;
  if (st.f == nullptr) {
    st.err = READSEQ_FILE_NOT_FOUND;
    return finish(&st, seqlen, nseq, error);
  }
  st.filestart = 1;
  read_seq_main(&st, skiplines, format);
  close_read(st.f);
  st.f = nullptr;
  return finish(&st, seqlen, nseq, error);
}

char *readSeqFp(int16_t whichEntry, FILE *stream, int32_t skiplines, int16_t format, int32_t *seqlen,
                int16_t *nseq, int16_t *error, char *seqid, char *linebuf) {
  ReadSeqState st;
  rs_init(&st, normal_choice(whichEntry), nullptr, stream, seqid);
  if (stream == nullptr) {
    st.err = READSEQ_FILE_NOT_FOUND;
    return finish(&st, seqlen, nseq, error);
  }
  // The line the previous call left over becomes the pushed-back line and is read before the
  // stream, cut to the buffer size.
  if (linebuf != nullptr && linebuf[0] != '\0') {
    size_t n = strnlen(linebuf, READSEQ_LINE_BUFFER - 1);
    memcpy(st.unget, linebuf, n);
    st.unget[n] = '\0';
    st.has_unget = 1;
  }
  // Cleared before reading so that it ends up empty when this call leaves no line over.
  if (linebuf != nullptr) linebuf[0] = '\0';
  read_seq_main(&st, skiplines, format);
  if (st.has_unget && st.more_of_line) {
    // The line left for the next call (a header line) goes on beyond the buffer: the next call
    // could not tell, so its rest is passed over now.
    rs_warn(&st, "an id line is longer than %d characters; it is cut there.\n", READSEQ_LINE_BUFFER - 1);
    int c;
    while ((c = getc(stream)) != EOF && c != '\n') {
    }
  }
  // The pushed-back line left after the entry goes back to the caller, including its NUL, for the
  // next call.
  if (linebuf != nullptr && st.has_unget) memcpy(linebuf, st.unget, strlen(st.unget) + 1);
  return finish(&st, seqlen, nseq, error);
}

}  // namespace qor
