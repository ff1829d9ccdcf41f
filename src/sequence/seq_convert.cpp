// Letter conversion: the characters of a sequence's tracks become letter indices of the tracks'
// alphabets, with the track-length check and the optional echo of converted sequences.
#include <cstdio>
#include <cstring>

#include "init/init.h"
#include "sequence/sequence.h"
#include "util/util.h"

namespace qor {

// Marks in known[] the characters that are letters of the alphabet: its letters (the wildcard
// included) and the sources of its conversion pairs, in both cases.
static void mark_alphabet_letters(const Alphabet *a, bool known[256]) {
  for (int c = 0; c < 256; c++) known[c] = false;
  auto mark = [&](unsigned char c) {
    known[c] = true;
    if (c >= 'A' && c <= 'Z') known[c + 32] = true;
    if (c >= 'a' && c <= 'z') known[c - 32] = true;
  };
  for (const char *p = a->letters; *p != '\0'; p++) mark(static_cast<unsigned char>(*p));
  if (a->convert == nullptr) return;
  for (const char *p = a->convert; p[0] != '\0' && p[1] != '\0'; p += p[2] == '\0' ? 2 : 3)
    mark(static_cast<unsigned char>(p[0]));
}

// convert_seq_track: turns the text on `track` into letter indices of alphabets[track], in place.
//   length becomes the text length less the dropped '-' and '.'; num_tracks is raised to track+1;
//   every other character goes through the alphabet's translate table (case, conversion pairs,
//   unknown characters to the wildcard). Warning: more than half of the letters are not letters of
//   the alphabet (protein read as DNA, say). More than 500 dropped characters shrink the letter
//   array. With sequence_warning -2 the sequence is echoed on standard output. A track without
//   text is left alone. Fatal: a track out of range or without an alphabet with letters.
void convert_seq_track(Sequence *seq, int track) {
  if (seq == nullptr) return;
  if (track < 0 || track >= MAX_TRACKS) error("convert_seq_track: track %d out of range", track);
  const Alphabet *a = alphabets[track];
  if (a == nullptr || a->letters == nullptr)
    error("convert_seq_track: track %d of %s has no letter alphabet", track,
          seq->id != nullptr ? seq->id : "");
  unsigned char *s = seq->tracks[track].letters;
  if (s == nullptr) return;
  size_t text_length = strlen(reinterpret_cast<char *>(s));
  if (text_length > 0x7ffffff0u) error("convert_seq_track: sequence %s too long", seq->id ? seq->id : "");
  if (seq->num_tracks < track + 1) seq->num_tracks = track + 1;
  const unsigned char *translate = a->translate;
  bool known[256];
  mark_alphabet_letters(a, known);
  size_t out = 0, foreign = 0;
  if (memchr(s, '-', text_length) == nullptr && memchr(s, '.', text_length) == nullptr) {
    // No gaps (the usual database text): every character stays in its place.
    for (size_t i = 0; i < text_length; i++) {
      const unsigned char c = s[i];
      foreign += !known[c];
      s[i] = translate[c];
    }
    out = text_length;
  } else {
    for (size_t i = 0; i < text_length; i++) {
      const unsigned char c = s[i];
      if (c == '-' || c == '.') continue;
      foreign += !known[c];
      s[out++] = translate[c];
    }
  }
  if (2 * foreign > out)
    fprintf(stderr, "Warning: sequence %s: %zu of its %zu letters are not letters of the %s alphabet.\n",
            seq->id != nullptr ? seq->id : "", foreign, out, a->name != nullptr ? a->name : "");
  size_t dropped = text_length - out;
  s[out] = 0;
  seq->length = static_cast<int32_t>(out);
  if (dropped > 500) {
    seq->tracks[track].letters = static_cast<unsigned char *>(mem_realloc(s, seq->length + 2));
    seq->tracks[track].letters[seq->length + 1] = 0;
  }
  if (sequence_warning == -2) pretty_print_sequence(stdout, seq);
}

// convertseq: converts every track below num_tracks that holds text of a letter alphabet (tracks
//   without letters, numeric tracks and probability tracks are left as they are) and sets
//   converted to 1. After each track holding letters its length must equal that of the earlier
//   ones. A sequence already converted is left alone (its letters are indices, not text).
//   Fatal: "ID %s, track %d: length (%d) does not match previous track (%d)".
void convertseq(Sequence *seq) {
  if (seq == nullptr || seq->converted) return;
  int known = -1;
  int tracks = seq->num_tracks;
  for (int t = 0; t < tracks && t < MAX_TRACKS; t++) {
    const SequenceTrack &tr = seq->tracks[t];
    if (tr.letters == nullptr) continue;
    const Alphabet *a = alphabets[t];
    if (a != nullptr && a->letters != nullptr && tr.probs == nullptr) convert_seq_track(seq, t);
    if (known >= 0 && seq->length != known)
      error("ID %s, track %d: length (%d) does not match previous track (%d)",
            seq->id != nullptr ? seq->id : "", t, seq->length, known);
    known = seq->length;
  }
  seq->converted = 1;
}

}  // namespace qor
