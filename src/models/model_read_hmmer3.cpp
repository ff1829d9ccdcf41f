// Reading HMMER 3 text profiles (the format of Pfam, Dfam and the other public profile databases) as
// model bundles: the header, the emission and transition lines of every node, and the mapping of the
// profile's out-transitions onto the toolkit's nodes, which store the transitions into their states.
//
// Sections: lines | numbers | format versions | the header | the body | the mapping |
//           reading one profile
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "models/models.h"
#include "util/util.h"

namespace qor {

int is_hmmer3_line(const char *line) {
  return line != nullptr && strncmp(line, "HMMER3/", 7) == 0 ? 1 : 0;
}

namespace {

// The seven transitions of a profile node, in file order: all of them leave node k.
enum Transition { MM = 0, MI, MD, IM, II, DM, DD, TRANSITIONS };

// Where a profile is read from, for the messages.
struct ProfileSource {
  FILE *stream;
  const char *name;
  int *line;
};

[[noreturn]] void profile_error(const ProfileSource &src, const std::string &what) {
  error("%s(%d): HMMER3 profile: %s", src.name, *src.line, what.c_str());
}

// ---- Lines ------------------------------------------------------------------------------------

// isspace of the C locale (the toolkit never changes it), without a library call a character.
inline bool is_blank_c(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads and counts the next line into words (split at white space). A line ends at "\n", at
// "\r\n" or at a lone "\r" (old Mac line ends). false at end of file.
// Fatal: a line longer than a model line, a NUL byte.
bool next_line(const ProfileSource &src, std::vector<std::string> *words) {
  std::string line;
  int c;
  bool any = false;
  while ((c = getc_unlocked(src.stream)) != EOF) {  // the stream is this reader's alone
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      int next = getc_unlocked(src.stream);
      if (next != '\n' && next != EOF) ungetc(next, src.stream);
      break;
    }
    if (c == '\0') {
      ++*src.line;
      profile_error(src, "NUL byte in the line");
    }
    if (line.size() >= static_cast<size_t>(MODEL_LINE_BUFFER - 1)) {
      ++*src.line;
      profile_error(src, "line longer than " + std::to_string(MODEL_LINE_BUFFER - 1) + " characters");
    }
    line += static_cast<char>(c);
  }
  if (!any) return false;
  ++*src.line;
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank_c(line[i])) i++;
    size_t start = i;
    while (i < line.size() && !is_blank_c(line[i])) i++;
    if (i > start) words->push_back(line.substr(start, i - start));
  }
  return true;
}

// The next line that is neither blank nor a comment (its first word begins with '#', as the licence
// blocks of some databases' files do); fatal at end of file (the profile has no "//" line).
void next_profile_line(const ProfileSource &src, std::vector<std::string> *words) {
  do {
    if (!next_line(src, words)) profile_error(src, "the file ends before the profile's // line");
  } while (words->empty() || words->front()[0] == '#');
}

// ---- Numbers ----------------------------------------------------------------------------------

// The probability of one field: exp(-x) for a non-negative decimal x, 0 for '*'.
// Fatal: anything else (a word, a negative or out-of-range number).
double probability(const ProfileSource &src, const std::string &field) {
  if (field == "*") return 0.0;
  const char *s = field.c_str();
  // A field of decimal form whose value is a normal double reads the same through from_chars
  // (correctly rounded, as strtod); every other field, zero included, takes strtod's own path.
  const char *last = s + field.size();
  double quick;
  std::from_chars_result r = std::from_chars(*s == '+' ? s + 1 : s, last, quick, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == last && std::isnormal(quick) && quick > 0.0 &&
      strspn(s, "0123456789.eE+-") == field.size())
    return exp(-quick);
  char *end = nullptr;
  errno = 0;
  double x = strtod(s, &end);
  bool decimal = end != s && *end == '\0' && strspn(s, "0123456789.eE+-") == field.size();
  if (!decimal || errno == ERANGE || !std::isfinite(x) || x < 0.0)
    profile_error(src, "bad number \"" + field + "\" (a non-negative decimal or * expected)");
  return exp(-x);
}

// Converts words[first .. first + count - 1]; fatal when the line holds fewer, or (exact set) more.
void probabilities(const ProfileSource &src, const std::vector<std::string> &words, size_t first, int count,
                   bool exact, const char *what, double *out) {
  size_t have = words.size() > first ? words.size() - first : 0;
  if (have < static_cast<size_t>(count) || (exact && have != static_cast<size_t>(count)))
    profile_error(src, std::to_string(count) + " numbers expected on the " + what + " line, " +
                           std::to_string(have) + " found");
  for (int i = 0; i < count; i++) out[i] = probability(src, words[first + static_cast<size_t>(i)]);
}

// Scales v[0..n-1] to sum to 1 (in double); a vector of zeros stays as it is.
void renormalise(double *v, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; i++) sum += v[i];
  if (sum <= 0.0) return;
  for (int i = 0; i < n; i++) v[i] /= sum;
}

// ---- Format versions --------------------------------------------------------------------------

// The annotation columns that follow the emissions on a node's match line: every version writes
// all of its columns on every node ('-' where the header says the profile has no such annotation).
struct FormatVersion {
  char letter;        // the x of "HMMER3/x"
  int columns;        // how many annotation columns
  const char *names;  // their names, for the messages
};

const FormatVersion kVersions[] = {
    {'a', 3, "MAP RF CS"}, {'b', 3, "MAP RF CS"},      {'c', 3, "MAP RF CS"},
    {'d', 3, "MAP RF CS"}, {'e', 4, "MAP CONS RF CS"}, {'f', 5, "MAP CONS RF MM CS"},
};

// The version named by the first word of the profile's first line ("HMMER3/f [3.1b2 | ...]").
// Fatal: a version this reader does not know.
const FormatVersion &format_version(const ProfileSource &src, const char *first_line) {
  std::string word(first_line, strcspn(first_line, " \t\r\n"));
  if (word.size() == 8)
    for (const FormatVersion &v : kVersions)
      if (word[7] == v.letter) return v;
  profile_error(src, "format " + word + " is not one of HMMER3/a to HMMER3/f");
}

// ---- The header -------------------------------------------------------------------------------

struct ProfileHeader {
  std::string name;       // NAME
  std::string leng_text;  // LENG as written, and its line
  int leng_line = 0;
  std::string alph_text;  // ALPH as written, and its line
  int alph_line = 0;
  bool map = false;                // MAP yes: the MAP column holds alignment column numbers
  std::vector<std::string> hmm;    // the words of the HMM line
  int length = 0;                  // LENG
  std::string alphabet_name;       // the toolkit's name of the ALPH alphabet
  std::vector<int> column_letter;  // letter index of each emission column of the HMM line
};

// Reads the header lines through the HMM line: NAME, LENG, ALPH, MAP and the HMM line's words are
// kept, other lines passed over. Fatal: a "//" line or the end of the file before the HMM line.
void read_header_lines(const ProfileSource &src, ProfileHeader *h) {
  std::vector<std::string> words;
  for (;;) {
    next_profile_line(src, &words);
    if (words[0] == "HMM") break;
    if (words[0] == "//") profile_error(src, "// before the HMM line");
    if (words.size() < 2) continue;
    if (words[0] == "NAME" && h->name.empty()) h->name = words[1];
    if (words[0] == "LENG") h->leng_text = words[1], h->leng_line = *src.line;
    if (words[0] == "ALPH") h->alph_text = words[1], h->alph_line = *src.line;
    if (words[0] == "MAP") h->map = strcasecmp(words[1].c_str(), "yes") == 0;
  }
  h->hmm = words;
}

// The emission columns of each alphabet, in the order the format defines (HMMER's, whatever the
// HMM line says), and the toolkit's name of the alphabet.
struct ProfileAlphabet {
  const char *alph;     // the ALPH word, lower case
  const char *name;     // the toolkit's alphabet
  const char *columns;  // the letters of the emission columns, in order
};

const ProfileAlphabet kAlphabets[] = {
    {"amino", "protein", "ACDEFGHIKLMNPQRSTVWY"},
    {"dna", "DNA", "ACGT"},
    {"rna", "RNA", "ACGU"},
};

// The words of v from first on, joined by blanks.
std::string joined_words(const std::vector<std::string> &v, size_t first) {
  std::string s;
  for (size_t i = first; i < v.size(); i++) s += (i > first ? " " : "") + v[i];
  return s;
}

// Checks that the HMM line names exactly the alphabet's columns in their order (upper or lower
// case) and maps each column to the toolkit's letter index. Fatal, at the HMM line: other letters,
// or the same letters in another order (the format does not reorder by them).
void check_hmm_line(const ProfileSource &src, const ProfileAlphabet &pa, ProfileHeader *h) {
  const Alphabet *a = alphabet;
  const std::vector<std::string> &words = h->hmm;
  const size_t count = strlen(pa.columns);
  if (static_cast<int>(count) != a->flength)
    profile_error(src, std::string("alphabet ") + pa.name + " does not have the profile's letters");
  if (words.size() - 1 != count)
    profile_error(src, "the HMM line names " + std::to_string(words.size() - 1) + " letters, " +
                           std::to_string(count) + " expected for alphabet " + h->alphabet_name);
  bool in_order = true;
  for (size_t j = 0; j < count; j++)
    in_order = in_order && words[j + 1].size() == 1 &&
               toupper(static_cast<unsigned char>(words[j + 1][0])) == pa.columns[j];
  if (!in_order) {
    std::vector<std::string> expected;
    for (size_t j = 0; j < count; j++) expected.emplace_back(1, pa.columns[j]);
    profile_error(src, "the letters of the HMM line (" + joined_words(words, 1) +
                           ") are not those of alphabet " + h->alphabet_name + " in its order (" +
                           joined_words(expected, 0) + ")");
  }
  for (size_t j = 0; j < count; j++) {
    int index = a->translate[static_cast<unsigned char>(pa.columns[j])];
    if (index < 0 || index >= a->flength)
      profile_error(src, std::string("alphabet ") + pa.name + " does not have the profile's letters");
    h->column_letter.push_back(index);
  }
}

// Checks the header read by read_header_lines, selects the profile's alphabet for track and reads
// the transition-names line that follows the HMM line.
// Fatal: no LENG or ALPH, a LENG that is not a node count, an unknown alphabet, an HMM line whose
// letters are not those of the alphabet in its order, an alphabet that differs from the track's, a
// missing transition-names line.
void check_header(const ProfileSource &src, int track, ProfileHeader *h) {
  const int hmm_line = *src.line;
  if (h->leng_text.empty()) profile_error(src, "no LENG line before the HMM line");
  if (h->alph_text.empty()) profile_error(src, "no ALPH line before the HMM line");
  char *end = nullptr;
  errno = 0;
  long leng = strtol(h->leng_text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || leng < 1 || leng > MAX_MODEL_NODES) {
    *src.line = h->leng_line;
    profile_error(
        src, "LENG " + h->leng_text + " is not a node count from 1 to " + std::to_string(MAX_MODEL_NODES));
  }
  h->length = static_cast<int>(leng);
  const ProfileAlphabet *pa = nullptr;
  for (const ProfileAlphabet &candidate : kAlphabets)
    if (strcasecmp(h->alph_text.c_str(), candidate.alph) == 0) pa = &candidate;
  if (pa == nullptr) {
    *src.line = h->alph_line;
    profile_error(src, "unknown alphabet " + h->alph_text + " (amino, DNA or RNA expected)");
  }
  h->alphabet_name = pa->name;

  const Alphabet *held = track >= 0 && track < MAX_TRACKS ? alphabets[track] : nullptr;
  if (held != nullptr && held->name != nullptr && h->alphabet_name != held->name) {
    *src.line = h->alph_line;
    profile_error(src, "alphabet " + h->alphabet_name + " differs from the alphabet " + held->name +
                           " of track " + std::to_string(track));
  }
  std::string where = std::string(src.name) + "(" + std::to_string(h->alph_line) + ")";
  std::string line = "alphabet " + h->alphabet_name;
  process_alphabet(line.c_str(), track, where.c_str());
  *src.line = hmm_line;
  check_hmm_line(src, *pa, h);
  std::vector<std::string> names;
  next_profile_line(src, &names);
  if (names.size() != TRANSITIONS)
    profile_error(
        src, "7 transition names expected after the HMM line, " + std::to_string(names.size()) + " found");
}

// ---- The body ---------------------------------------------------------------------------------

// The numbers of a profile as probabilities, emissions in the toolkit's letter order.
struct ProfileBody {
  int flength = 0;
  bool has_compo = false;
  std::vector<double> compo;   // flength
  std::vector<double> match;   // (L + 1) * flength; node 0's row unused
  std::vector<double> insert;  // (L + 1) * flength
  std::vector<double> trans;   // (L + 1) * 7
  double *match_of(int k) { return &match[static_cast<size_t>(k) * flength]; }
  double *insert_of(int k) { return &insert[static_cast<size_t>(k) * flength]; }
  double *trans_of(int k) { return &trans[static_cast<size_t>(k) * TRANSITIONS]; }
};

// Reads flength emission fields from words (from first) into out, reordered into letter order.
void emissions(const ProfileSource &src, const ProfileHeader &h, const std::vector<std::string> &words,
               size_t first, bool exact, const char *what, double *out) {
  int n = static_cast<int>(h.column_letter.size());
  std::vector<double> columns(static_cast<size_t>(n));
  probabilities(src, words, first, n, exact, what, columns.data());
  for (int j = 0; j < n; j++) out[h.column_letter[static_cast<size_t>(j)]] = columns[static_cast<size_t>(j)];
}

// Reads the match line of node k: the node number, exactly the alphabet's count of emissions, then
// exactly the version's annotation columns. With MAP yes the MAP column is a column number.
// Fatal: any other count of fields (a missing or extra emission would shift every later one), a
// bad number, a MAP column that is not a number under MAP yes.
void match_line(const ProfileSource &src, const ProfileHeader &h, const FormatVersion &version,
                const std::vector<std::string> &words, int k, double *out) {
  const size_t letters = h.column_letter.size();
  const size_t expected = letters + static_cast<size_t>(version.columns);
  if (words.size() - 1 != expected)
    profile_error(src, "the match emission line of node " + std::to_string(k) + " holds " +
                           std::to_string(words.size() - 1) + " fields after the node number, " +
                           std::to_string(expected) + " expected: " + std::to_string(letters) +
                           " numbers, then " + version.names);
  emissions(src, h, words, 1, false, "match emission", out);
  const std::string &map = words[1 + letters];
  if (h.map && strspn(map.c_str(), "0123456789") != map.size())
    profile_error(src, "the MAP column of node " + std::to_string(k) + " holds \"" + map +
                           "\", a column number expected (MAP yes)");
}

// Reads the optional COMPO line, node 0 and nodes 1..L, then the "//" line.
// Fatal: a line with the wrong number of fields, a node line numbered out of turn, a bad number,
// no "//" after node L.
void read_body(const ProfileSource &src, const ProfileHeader &h, const FormatVersion &version,
               ProfileBody *b) {
  const int L = h.length;
  b->flength = static_cast<int>(h.column_letter.size());
  // The tables grow with the nodes read, so that a LENG the file does not hold allocates nothing.
  auto grow = [b](int k) {
    b->match.resize(static_cast<size_t>(k + 1) * b->flength, 0.0);
    b->insert.resize(static_cast<size_t>(k + 1) * b->flength, 0.0);
    b->trans.resize(static_cast<size_t>(k + 1) * TRANSITIONS, 0.0);
  };
  b->compo.assign(static_cast<size_t>(b->flength), 0.0);
  grow(0);
  std::vector<std::string> words;

  next_profile_line(src, &words);
  if (words[0] == "COMPO") {
    b->has_compo = true;
    emissions(src, h, words, 1, true, "COMPO", b->compo.data());
    next_profile_line(src, &words);
  }
  emissions(src, h, words, 0, true, "insert emission", b->insert_of(0));
  next_profile_line(src, &words);
  probabilities(src, words, 0, TRANSITIONS, true, "transition", b->trans_of(0));
  for (int k = 1; k <= L; k++) {
    next_profile_line(src, &words);
    if (words[0] != std::to_string(k)) {
      if (words[0] == "//")
        profile_error(src, "// after node " + std::to_string(k - 1) + ", but LENG is " + std::to_string(L));
      profile_error(src, "the match emission line of node " + std::to_string(k) + " expected, found \"" +
                             words[0] + "\"");
    }
    grow(k);
    match_line(src, h, version, words, k, b->match_of(k));
    next_profile_line(src, &words);
    emissions(src, h, words, 0, true, "insert emission", b->insert_of(k));
    next_profile_line(src, &words);
    probabilities(src, words, 0, TRANSITIONS, true, "transition", b->trans_of(k));
  }
  next_profile_line(src, &words);
  if (words[0] != "//")
    profile_error(src, "// expected after node " + std::to_string(L) + " (LENG " + std::to_string(L) +
                           "), found \"" + words[0] + "\"");
}

// Every probability vector sums to 1: each emission vector, and the transitions leaving M_k
// (three), I_k (two) and D_k (two).
void renormalise_body(ProfileBody *b, int L) {
  if (b->has_compo) renormalise(b->compo.data(), b->flength);
  for (int k = 0; k <= L; k++) {
    if (k > 0) renormalise(b->match_of(k), b->flength);
    renormalise(b->insert_of(k), b->flength);
    double *t = b->trans_of(k);
    renormalise(t + MM, 3);
    renormalise(t + IM, 2);
    renormalise(t + DM, 2);
  }
}

// ---- The mapping ------------------------------------------------------------------------------

void store(float *dst, const double *src, int n) {
  for (int i = 0; i < n; i++) dst[i] = static_cast<float>(src[i]);
}

// The toolkit's node k stores the transitions into D_k and M_k (from D, M, I of node k-1) and into
// I_k (from D, M, I of node k); the profile gives each node's transitions out. So node k takes its
// into-D and into-M triples from the line of node k-1 and its into-I triple from its own line.
// Node 0 is the begin node (its match state is the begin state; there is no D_0), node L+1 the end
// node (its match state is the end state).
RModel *build_rmodel(ProfileBody *b, int L) {
  RModel *rm = alloc_rmodel(nullptr);
  rm->length = L;
  rm->neg_count = 0;
  alloc_rmodel(rm);
  for (int k = 0; k <= L + 1; k++) {
    Node *node = alloc_node();
    if (k >= 1) {
      const double *in = b->trans_of(k - 1);
      bool from_begin = k == 1;  // no D_0
      node->djump[0] = static_cast<float>(from_begin ? 0.0 : in[DD]);
      node->djump[1] = static_cast<float>(in[MD]);
      node->mjump[0] = static_cast<float>(from_begin ? 0.0 : in[DM]);
      node->mjump[1] = static_cast<float>(in[MM]);
      node->mjump[2] = static_cast<float>(in[IM]);
    }
    if (k <= L) {
      const double *own = b->trans_of(k);
      node->ijump[1] = static_cast<float>(own[MI]);
      node->ijump[2] = static_cast<float>(own[II]);
      store(node->insert, b->insert_of(k), b->flength);
    }
    if (k >= 1 && k <= L) store(node->match, b->match_of(k), b->flength);
    rm->slots[k] = node;
  }
  rm->begin = rm->slots[0];
  rm->end = rm->end_slots[0];
  if (b->has_compo) {
    rm->freqave = alloc_node();
    store(rm->freqave->match, b->compo.data(), b->flength);
    store(rm->freqave->insert, b->compo.data(), b->flength);
  }
  return rm;
}

// Reads lines through the next "//" line (or the end of the file).
void skip_profile(const ProfileSource &src) {
  std::vector<std::string> words;
  while (next_line(src, &words))
    if (!words.empty() && words[0] == "//") return;
}

}  // namespace

// ---- Reading one profile ----------------------------------------------------------------------

// read_hmmer3_rmodel
//   Reads one HMMER 3 text profile from stream, whose first line first_line ("HMMER3/x ...") has
//   been read and counted in *line_number, through its "//" line; *line_number counts on, so that
//   messages give lines of the whole file. Blank lines and comment lines (first word beginning with
//   '#') are passed over; a line ends at LF, CRLF or a lone CR. The format version x (a to f) says
//   which annotation columns follow the emissions of a match line. The profile's alphabet (ALPH
//   amino, DNA, RNA: the toolkit's protein, DNA, RNA) is selected for track; emissions are
//   reordered from the format's column order into the alphabet's letter order; every value is
//   converted from -ln p ('*': 0) in double precision, each probability vector renormalised to sum
//   to 1 in double precision, and stored in single precision. The bundle holds the begin node
//   (node 0), nodes 1..L, the end node and, when the profile has a COMPO line, a FREQAVE node whose
//   match and insert tables are that composition.
//   name (capacity name_size, may be null) receives the profile's NAME (empty without one). With
//   want_name set, a profile of another NAME is passed over (through its "//" line): nothing is
//   selected or built, and null is returned.
// Returns the bundle, or null for a profile passed over.
// Fatal: a format version other than 3/a to 3/f, no LENG or ALPH, a LENG out of range, an unknown
//   alphabet, an HMM line whose letters are not the alphabet's in its order, a line with the wrong
//   number of fields, nodes out of turn, a bad number, a MAP column that is not a number under MAP
//   yes, a missing "//" line; an alphabet that differs from the track's. Messages name the file and
//   line.
RModel *read_hmmer3_rmodel(FILE *stream, const char *source, int *line_number, const char *first_line,
                           const char *want_name, char *name, int name_size, int track) {
  ProfileSource src{stream, source != nullptr ? source : "", line_number};
  const int version_line = *line_number;
  ProfileHeader header;
  read_header_lines(src, &header);
  if (name != nullptr && name_size > 0)
    snprintf(name, static_cast<size_t>(name_size), "%s", header.name.c_str());
  if (want_name != nullptr && header.name != want_name) {
    skip_profile(src);
    return nullptr;
  }
  const int header_end = *line_number;
  *line_number = version_line;
  const FormatVersion &version = format_version(src, first_line != nullptr ? first_line : "");
  *line_number = header_end;
  check_header(src, track, &header);
  ProfileBody body;
  read_body(src, header, version, &body);
  renormalise_body(&body, header.length);
  return build_rmodel(&body, header.length);
}

}  // namespace qor
