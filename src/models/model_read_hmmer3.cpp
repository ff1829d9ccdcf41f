// Reading HMMER 3 text profiles (the format of Pfam, Dfam and the other public profile databases) as
// model bundles: the header, the emission and transition lines of every node, and the mapping of the
// profile's out-transitions onto the toolkit's nodes, which store the transitions into their states.
//
// Sections: lines | numbers | the header | the body | the mapping | reading one profile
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

// Reads and counts the next line into words (split at white space; a final '\r' is white space).
// false at end of file. Fatal: a line longer than a model line, a NUL byte.
bool next_line(const ProfileSource &src, std::vector<std::string> *words) {
  std::string line;
  int c;
  bool any = false;
  while ((c = getc_unlocked(src.stream)) != EOF) {  // the stream is this reader's alone
    any = true;
    if (c == '\n') break;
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

// The next line that is not blank; fatal at end of file (the profile has no "//" line).
void next_profile_line(const ProfileSource &src, std::vector<std::string> *words) {
  do {
    if (!next_line(src, words)) profile_error(src, "the file ends before the profile's // line");
  } while (words->empty());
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

// ---- The header -------------------------------------------------------------------------------

struct ProfileHeader {
  std::string name;       // NAME
  std::string leng_text;  // LENG as written, and its line
  int leng_line = 0;
  std::string alph_text;  // ALPH as written, and its line
  int alph_line = 0;
  std::vector<std::string> hmm;    // the words of the HMM line
  int length = 0;                  // LENG
  std::string alphabet_name;       // the toolkit's name of the ALPH alphabet
  std::vector<int> column_letter;  // letter index of each emission column of the HMM line
};

// Reads the header lines through the HMM line: NAME, LENG, ALPH and the HMM line's words are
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
  }
  h->hmm = words;
}

// Checks the header read by read_header_lines, selects the profile's alphabet for track and reads
// the transition-names line that follows the HMM line.
// Fatal: no LENG or ALPH, a LENG that is not a node count, an unknown alphabet, an HMM line whose
// letters are not those of the alphabet, an alphabet that differs from the track's, a missing
// transition-names line.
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
  std::string alph = h->alph_text;
  for (char &c : alph) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (alph == "amino")
    h->alphabet_name = "protein";
  else if (alph == "dna")
    h->alphabet_name = "DNA";
  else if (alph == "rna")
    h->alphabet_name = "RNA";
  if (h->alphabet_name.empty()) {
    *src.line = h->alph_line;
    profile_error(src, "unknown alphabet " + h->alph_text + " (amino, DNA or RNA expected)");
  }

  const Alphabet *held = track >= 0 && track < MAX_TRACKS ? alphabets[track] : nullptr;
  if (held != nullptr && held->name != nullptr && h->alphabet_name != held->name) {
    *src.line = h->alph_line;
    profile_error(src, "alphabet " + h->alphabet_name + " differs from the alphabet " + held->name +
                           " of track " + std::to_string(track));
  }
  std::string where = std::string(src.name) + "(" + std::to_string(h->alph_line) + ")";
  std::string line = "alphabet " + h->alphabet_name;
  process_alphabet(line.c_str(), track, where.c_str());
  const Alphabet *a = alphabet;
  const std::vector<std::string> &words = h->hmm;
  *src.line = hmm_line;
  if (static_cast<int>(words.size()) - 1 != a->flength)
    profile_error(src, "the HMM line names " + std::to_string(words.size() - 1) + " letters, " +
                           std::to_string(a->flength) + " expected for alphabet " + h->alphabet_name);
  std::vector<char> seen(static_cast<size_t>(a->flength), 0);
  for (size_t j = 1; j < words.size(); j++) {
    unsigned char c = static_cast<unsigned char>(words[j][0]);
    int index = words[j].size() == 1 ? a->translate[c] : a->flength;
    if (index >= a->flength || seen[static_cast<size_t>(index)])
      profile_error(src, "letter " + words[j] + " of the HMM line is not a letter of alphabet " +
                             h->alphabet_name + " or appears twice");
    seen[static_cast<size_t>(index)] = 1;
    h->column_letter.push_back(index);
  }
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

// Reads the optional COMPO line, node 0 and nodes 1..L, then the "//" line.
// Fatal: a line with the wrong number of fields, a node line numbered out of turn, a bad number,
// no "//" after node L.
void read_body(const ProfileSource &src, const ProfileHeader &h, ProfileBody *b) {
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
    emissions(src, h, words, 1, false, "match emission", b->match_of(k));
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
//   Reads one HMMER 3 text profile from stream, whose first line ("HMMER3/...") has been read and
//   counted in *line_number, through its "//" line. The profile's alphabet (ALPH amino, DNA, RNA:
//   the toolkit's protein, DNA, RNA) is selected for track; emissions are reordered into the
//   alphabet's letter order; every value is converted from -ln p ('*': 0) in double precision, each
//   probability vector renormalised to sum to 1 in double precision, and stored in single precision.
//   The bundle holds the begin node (node 0), nodes 1..L, the end node and, when the profile has a
//   COMPO line, a FREQAVE node whose match and insert tables are that composition.
//   name (capacity name_size, may be null) receives the profile's NAME (empty without one). With
//   want_name set, a profile of another NAME is passed over (through its "//" line): nothing is
//   selected or built, and null is returned.
// Returns the bundle, or null for a profile passed over.
// Fatal: no LENG or ALPH, a LENG out of range, an unknown alphabet, letters of the HMM line that are
//   not the alphabet's, a line with the wrong number of fields, nodes out of turn, a bad number, a
//   missing "//" line; an alphabet that differs from the track's. Messages name the file and line.
RModel *read_hmmer3_rmodel(FILE *stream, const char *source, int *line_number, const char *want_name,
                           char *name, int name_size, int track) {
  ProfileSource src{stream, source != nullptr ? source : "", line_number};
  ProfileHeader header;
  read_header_lines(src, &header);
  if (name != nullptr && name_size > 0)
    snprintf(name, static_cast<size_t>(name_size), "%s", header.name.c_str());
  if (want_name != nullptr && header.name != want_name) {
    skip_profile(src);
    return nullptr;
  }
  check_header(src, track, &header);
  ProfileBody body;
  read_body(src, header, &body);
  renormalise_body(&body, header.length);
  return build_rmodel(&body, header.length);
}

}  // namespace qor
