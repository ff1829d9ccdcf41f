// The extension qor._qor: the toolkit's library as Python functions. Reads models and sequence
// databases, and aligns sequences to a model as fitseq does, with fitseq's options and outputs.
//
// The library keeps its parameters, alphabets and DP engine in process-wide state and ends a run
// through error() on a fatal condition. Here every call takes one lock, releases the interpreter
// lock while the library works, turns error() into a C++ exception on the calling thread (and the
// library's worker threads hand theirs to it), releases what the call allocated, and sets the
// parameters, the alphabets and the engine back to a fresh process's state, whatever happened.
//
// Sections: one library call | parameters | models | sequences | alignment | the module
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "alphabet/alphabet.h"
#include "constraints/constraints.h"
#include "forward2/fit_run.h"
#include "forward2/forward2.h"
#include "init/init.h"
#include "models/models.h"
#include "seqfile/seqfile.h"
#include "sequence/sequence.h"
#include "util/util.h"

namespace py = pybind11;

namespace {

// ---- One library call -------------------------------------------------------------------------

// A fatal error of the library: its message (the text error() writes after "Error: ") and errno as
// error() found it.
struct LibraryFailure {
  std::string message;
  int errno_value;
};

// A call's wrong use of the interface, found before the library runs (raised as ValueError).
struct BadArgument {
  std::string message;
};

[[noreturn]] void throw_failure(const char *message) {
  int saved_errno = errno;
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  throw LibraryFailure{text, saved_errno};
}

std::mutex library_lock;  // one library call at a time, from whatever Python thread

// Sets the process-wide state back to what a fresh process has: no engine, no output pending, no
// input open or remembered, every parameter at its default, no alphabet chosen, no free-insertion
// modules noted, the threads of QOR_THREADS, no progress lines.
void restore_library_state() {
  qor::free_forward2();
  qor::abandon_outputs();
  qor::forget_inputs();
  qor::restore_default_parameters();
  qor::reset_alphabets();
  qor::clear_fims_added();
  qor::set_worker_threads(0);
  qor::verbout = nullptr;
}

// Runs body() under the library lock without the interpreter lock, with the library's fatal errors
// thrown as LibraryFailure on this thread; the state is restored afterwards, also after a failure.
template <typename Body>
auto library_call(Body body) -> decltype(body()) {
  py::gil_scoped_release released;
  std::lock_guard<std::mutex> hold(library_lock);
  struct Restore {
    void (*saved)(const char *);
    ~Restore() {
      restore_library_state();
      qor::error_handover = saved;
    }
  } restore{qor::error_handover};
  qor::error_handover = throw_failure;
  qor::verbout = nullptr;
  return body();
}

// Owners of the library's records for the length of a call: each released by its free_ function,
// also when a fatal error unwinds the call.
struct SequenceTableOwner {
  qor::SequenceTable *table = nullptr;
  ~SequenceTableOwner() { qor::free_sequence_table(table); }
};
struct FitRunOwner {
  qor::FitRun *run = nullptr;
  ~FitRunOwner() { qor::free_fit_run(run); }
};
struct RModelOwner {
  qor::RModel *model = nullptr;
  ~RModelOwner() { qor::free_rmodel(&model); }
};
// A memory stream for text the library writes to a FILE (alignments, the model notes).
struct TextStream {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = nullptr;
  TextStream() {
    stream = open_memstream(&buffer, &size);
    if (stream == nullptr) throw std::bad_alloc();
  }
  std::string take() {
    fflush(stream);
    std::string text(buffer, size);
    fclose(stream);
    stream = nullptr;
    return text;
  }
  ~TextStream() {
    if (stream != nullptr) fclose(stream);
    free(buffer);
  }
};

// ---- Parameters -------------------------------------------------------------------------------

// The row of read_vars a name chooses, as the command line matches it; null when none does.
qor::OptionEntry *parameter_row(const std::string &name) {
  for (qor::OptionEntry *row = qor::read_vars; row->type != qor::VAR_END; row++)
    if (qor::capscomp(name.c_str(), row->name) == 0) return row;
  return nullptr;
}

bool is_list_row(const qor::OptionEntry *row) {
  return (row->type >= qor::VAR_INSERT && row->type <= qor::VAR_INSERT_PROTEIN) ||
         row->type == qor::VAR_STRING_LIST || row->type == qor::VAR_FILE_LIST;
}

// Options a call of align does not take: its sequences and its model are its arguments.
const char *const ARGUMENT_PARAMETERS[] = {"db", "dbguide", "model_file", "MODEL"};

// How an option of align is given to the parameter system: the row's name and its values (one,
// or several for a list parameter), checked against the table.
struct OptionSetting {
  std::string name;
  std::vector<std::string> values;
};

// Checks the options of a call: every name a parameter, a single value for a parameter that is not a
// list, no empty value, none of the parameters the arguments stand for. Throws BadArgument.
void check_options(const std::vector<OptionSetting> &options) {
  for (const OptionSetting &option : options) {
    const qor::OptionEntry *row = parameter_row(option.name);
    if (row == nullptr || row->type == qor::VAR_MODEL)
      throw BadArgument{"unknown option '" + option.name + "': not a parameter of fitseq"};
    for (const char *argument : ARGUMENT_PARAMETERS)
      if (qor::capscomp(row->name, argument) == 0)
        throw BadArgument{"option '" + option.name +
                          "' is not taken by align: the model and the sequences are its arguments"};
    if (option.values.size() != 1 && !is_list_row(row))
      throw BadArgument{"option '" + option.name + "' takes one value"};
    for (const std::string &value : option.values) {
      if (value.empty()) throw BadArgument{"option '" + option.name + "' has an empty value"};
      if (value.find('\n') != std::string::npos)
        throw BadArgument{"option '" + option.name + "' has a value with a line break"};
    }
  }
}

// Applies the options as fitseq's command line does, in order (entry numbers as fitseq counts the
// option words).
void apply_options(const std::vector<OptionSetting> &options) {
  int word = 0;
  for (const OptionSetting &option : options) {
    for (const std::string &value : option.values) {
      std::string line = option.name + " " + value + "\n";
      std::vector<char> text(line.begin(), line.end());
      text.push_back('\0');
      int number = word;
      qor::process_init_entry(nullptr, text.data(), qor::MODE_WARN, "Command line option", &number,
                              qor::WANT_MODEL);
      word += 2;
    }
  }
}

// ---- Models -----------------------------------------------------------------------------------

// What read_model found: the model is read again from its file by every alignment (as fitseq reads
// it), so the record keeps where it is.
struct ModelInfo {
  std::string path;
  std::optional<std::string> wanted;  // the name asked for, or none for the file's first model
  std::string name;
  int length = 0;
  std::optional<std::string> alphabet;
};

// The first word of a model's header text (cut at a blank or ','), its name.
std::string header_name(const char *text) {
  while (*text == ' ' || *text == '-') text++;
  size_t n = strcspn(text, " ,\t\n");
  return std::string(text, n);
}

ModelInfo read_model(const std::string &path, const std::optional<std::string> &name) {
  ModelInfo info;
  info.path = path;
  info.wanted = name;
  library_call([&] {
    RModelOwner held;
    std::vector<char> kind(qor::MODEL_LINE_BUFFER), text(qor::MODEL_LINE_BUFFER);
    int found = qor::read_named_rmodel(path.c_str(), name ? name->c_str() : nullptr, 0, &held.model, kind.data(),
                                       text.data());
    if (found != 1 || held.model == nullptr) {
      if (name) qor::error("%s holds no model named %s", path.c_str(), name->c_str());
      qor::error("%s holds no model", path.c_str());
    }
    info.name = name ? *name : header_name(text.data());
    info.length = held.model->length;
    if (qor::alphabets[0] != nullptr && qor::alphabets[0]->name != nullptr) info.alphabet = qor::alphabets[0]->name;
  });
  return info;
}

// ---- Sequences --------------------------------------------------------------------------------

// A sequence as Python gives it: name, description, one text per track.
struct SequenceData {
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> tracks;
};

char *owned_text(const std::string &s) {
  char *p = static_cast<char *>(qor::mem_alloc(static_cast<int>(s.size() + 1)));
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The sequences of a source (one file, or one file per track separated by commas), each track's
// text as the file holds it (not converted).
std::vector<SequenceData> read_sequences(const std::string &path, const std::optional<std::string> &alphabet) {
  std::vector<SequenceData> result;
  library_call([&] {
    if (alphabet) {
      std::string line = "alphabet " + *alphabet;
      qor::process_alphabet(line.c_str(), -1, "read_sequences");
    } else {
      qor::check_alphabet(path.c_str());
    }
    qor::verify_tracks_with_alphabets(path.c_str());
    SequenceTableOwner table{qor::alloc_sequence_table()};
    qor::read_sequences(path.c_str(), nullptr, INT32_MAX, table.table, 0);
    result.reserve(static_cast<size_t>(table.table->count));
    for (int i = 0; i < table.table->count; i++) {
      const qor::Sequence *seq = table.table->items[i];
      if (seq == nullptr) continue;
      SequenceData data;
      data.name = seq->id != nullptr ? seq->id : "";
      if (seq->annotation != nullptr) data.description = seq->annotation;
      for (int t = 0; t < seq->num_tracks; t++) {
        if (seq->tracks[t].probs != nullptr)
          qor::error("%s: sequence %s is a model sequence, which read_sequences does not return", path.c_str(),
                     data.name.c_str());
        const unsigned char *letters = seq->tracks[t].letters;
        data.tracks.emplace_back(letters != nullptr ? reinterpret_cast<const char *>(letters) : "");
      }
      result.push_back(std::move(data));
    }
  });
  return result;
}

// The alphabet of track 0 guessed from the first sequence, as it is guessed from a database file,
// when neither the model nor the options chose one.
void guess_alphabet(const std::vector<SequenceData> &sequences) {
  if (qor::alphabet != nullptr || sequences.empty() || sequences[0].tracks.empty()) return;
  const std::string &text = sequences[0].tracks[0];
  int type = qor::getseqtype(text.c_str(), static_cast<int>(text.size()));
  const char *name = type == qor::SEQTYPE_DNA || type == qor::SEQTYPE_NUCLEIC ? "DNA"
                     : type == qor::SEQTYPE_RNA                               ? "RNA"
                     : type == qor::SEQTYPE_PROTEIN                           ? "protein"
                                                                               : nullptr;
  if (name == nullptr)
    qor::error("No alphabet specified and sequence %s no help.", sequences[0].name.c_str());
  std::string line = std::string("alphabet ") + name;
  qor::process_alphabet(line.c_str(), -1, "align");
}

// The sequences as a table of converted sequences, as a database read gives them.
qor::SequenceTable *sequence_table(const std::vector<SequenceData> &sequences, SequenceTableOwner &owner) {
  owner.table = qor::alloc_sequence_table();
  for (const SequenceData &data : sequences) {
    if (static_cast<int>(data.tracks.size()) > qor::MAX_TRACKS)
      qor::error("Sequence %s has %zu tracks; at most %d are allowed", data.name.c_str(), data.tracks.size(),
                 qor::MAX_TRACKS);
    qor::Sequence *seq = qor::alloc_sequence(0, static_cast<int>(data.tracks.size()));
    qor::add_seq_to_table(owner.table, seq);
    seq->id = owned_text(data.name);
    if (data.description && qor::keepannotations != 0) seq->annotation = owned_text(*data.description);
    for (size_t t = 0; t < data.tracks.size(); t++) {
      if (qor::alphabets[t] == nullptr)
        qor::error("Sequence %s: no alphabet for sequence track %zu", data.name.c_str(), t);
      seq->tracks[t].letters = reinterpret_cast<unsigned char *>(owned_text(data.tracks[t]));
    }
    seq->num_tracks = static_cast<int>(data.tracks.size());
    seq->length = data.tracks.empty() ? 0 : static_cast<int>(data.tracks[0].size());
    qor::convertseq(seq);
  }
  return owner.table;
}

// ---- Alignment --------------------------------------------------------------------------------

struct AlignmentData {
  std::string name;
  std::string a2m;
  double cost = 0;
  std::vector<double> posteriors;
  bool has_posteriors = false;
};

struct AlignmentsData {
  std::vector<AlignmentData> alignments;
  std::string a2m, pa2m, ta2m;  // the bytes of fitseq's <run>.a2m, .pa2m and .ta2m
  std::string stockholm;        // the Stockholm alignment, or
  std::string stockholm_failure;  // why it cannot be written
  bool has_posteriors = false;
  std::string report;  // the notes fitseq writes to the standard output (model preparation)
};

AlignmentsData align(const std::optional<ModelInfo> &model, const std::vector<SequenceData> &sequences,
                     const std::optional<int> &threads, const std::vector<OptionSetting> &options) {
  check_options(options);
  AlignmentsData out;
  library_call([&] {
    if (threads) qor::set_worker_threads(*threads);
    // 1. Parameters: the model file first (as -model_file), then the options in order; then the
    //    frame's work after a command line (no default-parameter file is read).
    if (model) {
      OptionSetting model_file{"model_file", {model->path}};
      apply_options({model_file});
    }
    apply_options(options);
    if (model && model->wanted) {
      std::vector<char> kind(qor::MODEL_LINE_BUFFER), text(qor::MODEL_LINE_BUFFER);
      if (qor::read_named_rmodel(model->path.c_str(), model->wanted->c_str(), 0, &qor::base_model, kind.data(),
                                 text.data()) != 1)
        qor::error("%s holds no model named %s", model->path.c_str(), model->wanted->c_str());
      // The named model stands for the file's first one, which complete_parameters would read.
      free(qor::model_filename);
      qor::model_filename = nullptr;
    }
    if (!qor::complete_parameters(qor::WANT_MODEL, qor::WANT_ANY_MODEL))
      qor::error("align needs a model: a qor.Model, or the option query or trackmod");
    if (model && model->wanted) qor::model_filename = owned_text(model->path);
    // As fitseq refuses it: a query-sequence model has no path posteriors.
    if (qor::Score.query != nullptr && qor::Score.query[0] != '\0' && qor::pptrim != 0.0)
      qor::error(
          "-query and -pptrim cannot be combined: a query-sequence model scores with a substitution "
          "matrix and gap costs, not probabilities, so its alignments have no path posteriors (leave out "
          "-pptrim, or align to a profile model with -modelfile)");
    guess_alphabet(sequences);

    // 2.-5. The fit, as fitseq makes it: the models of all tracks, prepared for the local mode;
    //    the constraint table; the sequences (selected by id as a database is); their constraints
    //    and the alignment of every sequence. Then the A2M alignment.
    TextStream report;
    FitRunOwner fit{qor::alloc_fit_run()};
    const char *display = qor::model_filename != nullptr && qor::model_filename[0] != '\0' ? qor::model_filename
                          : qor::insert_listcount > 0 && qor::insert_filename != nullptr ? qor::insert_filename[0]
                                                                                           : nullptr;
    qor::fit_load_models(fit.run, display, report.stream);
    qor::fit_read_constraints(fit.run);
    SequenceTableOwner table;
    sequence_table(sequences, table);
    if (qor::idlistcount > 0 || qor::notidlistcount > 0) {
      // As fitseq selects: none left is not an error (the alignment is empty, with a warning).
      int count = 0;
      table.table = qor::select_sequences(table.table, &count, qor::idlist, qor::idlistcount, qor::notidlist,
                                          qor::notidlistcount, 0);
    }
    qor::fit_take_sequences(fit.run, table.table);
    table.table = nullptr;
    qor::fit_align(fit.run);
    const qor::SequenceTable *aligned = fit.run->sequences;
    TextStream a2m;
    qor::print_seqalignment(a2m.stream, aligned, qor::a2mdots, 0);
    out.a2m = a2m.take();

    // 6. With pptrim: the posterior of each residue along its alignment, the annotated and the
    //    trimmed alignments.
    if (qor::pptrim != 0.0) {
      qor::fit_path_posteriors(fit.run);
      TextStream pa2m, ta2m;
      qor::print_seqpathalignment(pa2m.stream, aligned, qor::a2mdots, 0, qor::ppscale);
      qor::print_trimalignment(ta2m.stream, aligned, qor::a2mdots, 0, qor::pptrim);
      out.pa2m = pa2m.take();
      out.ta2m = ta2m.take();
      out.has_posteriors = true;
    }

    // 7. The alignments of the constrained sequences saved as constraints (constraints_out).
    qor::fit_save_constraints(fit.run);

    // 8. The Stockholm alignment, named after the model, with PP lines when the posteriors were
    //    computed. Alignments Stockholm cannot carry (two sequences of one name, ...) are refused
    //    when it is written, not here: the other forms stand.
    try {
      TextStream stockholm;
      qor::print_stockholm_alignment(stockholm.stream, aligned, 0, model ? model->name.c_str() : nullptr,
                                     out.has_posteriors ? 1 : 0, 0);
      out.stockholm = stockholm.take();
    } catch (const LibraryFailure &failure) {
      out.stockholm_failure = failure.message;
    }

    // 9. The records of the result.
    for (int i = 0; i < aligned->count; i++) {
      const qor::Sequence *seq = aligned->items[i];
      if (seq == nullptr) continue;
      AlignmentData a;
      a.name = seq->id != nullptr ? seq->id : "";
      std::unique_ptr<char, decltype(&free)> text(qor::str_w_deletions(seq, 2 * seq->length + 100, 0, 0), &free);
      a.a2m = text.get();
      a.cost = seq->score;
      if (out.has_posteriors && seq->path != nullptr) {
        a.has_posteriors = true;
        a.posteriors.resize(static_cast<size_t>(seq->length));
        for (int r = 0; r < seq->length; r++) a.posteriors[static_cast<size_t>(r)] = std::exp(seq->path[r].log_posterior);
      }
      out.alignments.push_back(std::move(a));
    }
    out.report = report.take();
    qor::commit_outputs();
  });
  return out;
}

// Writes bytes to path as the toolkit writes its outputs: under a temporary name beside it, moved
// into place once complete, so that a failed write leaves nothing (and an earlier file unchanged).
void write_file(const std::string &path, const std::string &bytes) {
  library_call([&] {
    FILE *out = qor::create_output(path.c_str());
    if (out == nullptr) qor::error("(open_outputfile):  Could not open file %s", path.c_str());
    size_t written = fwrite(bytes.data(), 1, bytes.size(), out);
    if (written != bytes.size() && !ferror(out)) qor::error("Could not write file %s", path.c_str());
    qor::close_output(out);  // (fatal when the stream failed: "Could not write file %s: %s")
    qor::commit_outputs();
  });
}

// ---- The module -------------------------------------------------------------------------------

PyObject *qor_error = nullptr;         // qor.QorError
PyObject *qor_missing_file = nullptr;  // qor.QorFileNotFoundError(QorError, FileNotFoundError)

// The file name of "Couldn't open file NAME: reason".
std::optional<std::string> missing_file_name(const LibraryFailure &f) {
  const std::string prefix = "Couldn't open file ";
  if (f.errno_value != ENOENT || f.message.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string rest = f.message.substr(prefix.size());
  const std::string reason = std::string(": ") + strerror(ENOENT);
  if (rest.size() < reason.size() || rest.compare(rest.size() - reason.size(), reason.size(), reason) != 0)
    return std::nullopt;
  return rest.substr(0, rest.size() - reason.size());
}

}  // namespace

PYBIND11_MODULE(_qor, m) {
  m.doc() = "The QOR library: profile hidden Markov models read and sequences aligned as fitseq aligns them.";
  m.attr("__version__") = QOR_VERSION;

  qor_error = PyErr_NewExceptionWithDoc("qor.QorError",
                                        "A fatal condition of the QOR library; the message is the toolkit's own.",
                                        PyExc_Exception, nullptr);
  py::object bases = py::make_tuple(py::handle(qor_error), py::handle(PyExc_FileNotFoundError));
  qor_missing_file = PyErr_NewExceptionWithDoc("qor.QorFileNotFoundError", "An input file that does not exist.",
                                               bases.ptr(), nullptr);
  m.attr("QorError") = py::handle(qor_error);
  m.attr("QorFileNotFoundError") = py::handle(qor_missing_file);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LibraryFailure &f) {
      if (std::optional<std::string> file = missing_file_name(f)) {
        py::object args = py::make_tuple(ENOENT, strerror(ENOENT), *file);
        PyErr_SetObject(qor_missing_file, args.ptr());
      } else {
        PyErr_SetString(qor_error, f.message.c_str());
      }
    } catch (const BadArgument &b) {
      PyErr_SetString(PyExc_ValueError, b.message.c_str());
    }
  });

  // The library's process-wide state as a fresh process has it.
  qor::init_alphabets();
  qor::initialize_variables();
  qor::verbout = nullptr;

  py::class_<ModelInfo>(m, "_ModelInfo")
      .def_readonly("path", &ModelInfo::path)
      .def_readonly("wanted", &ModelInfo::wanted)
      .def_readonly("name", &ModelInfo::name)
      .def_readonly("length", &ModelInfo::length)
      .def_readonly("alphabet", &ModelInfo::alphabet);
  m.def("read_model", &read_model, py::arg("path"), py::arg("name") = py::none());

  m.def(
      "read_sequences",
      [](const std::string &path, const std::optional<std::string> &alphabet) {
        std::vector<SequenceData> read = read_sequences(path, alphabet);
        py::list result;
        for (SequenceData &s : read) {
          py::tuple tracks(s.tracks.size());
          for (size_t t = 0; t < s.tracks.size(); t++) tracks[t] = py::str(s.tracks[t]);
          result.append(py::make_tuple(s.name, s.description, tracks));
        }
        return result;
      },
      py::arg("path"), py::arg("alphabet") = py::none());

  m.def(
      "align",
      [](const std::optional<ModelInfo> &model, const std::vector<std::tuple<std::string, std::optional<std::string>,
                                                                           std::vector<std::string>>> &sequences,
         const std::optional<int> &threads, const std::vector<std::pair<std::string, std::vector<std::string>>> &options) {
        std::vector<SequenceData> data;
        data.reserve(sequences.size());
        for (const auto &s : sequences) data.push_back({std::get<0>(s), std::get<1>(s), std::get<2>(s)});
        std::vector<OptionSetting> settings;
        for (const auto &o : options) settings.push_back({o.first, o.second});
        AlignmentsData result = align(model, data, threads, settings);
        py::list alignments;
        for (AlignmentData &a : result.alignments) {
          py::object posteriors = py::none();
          if (a.has_posteriors) posteriors = py::array_t<double>(static_cast<py::ssize_t>(a.posteriors.size()), a.posteriors.data());
          alignments.append(py::make_tuple(a.name, a.a2m, a.cost, posteriors));
        }
        py::dict files;
        files["a2m"] = py::bytes(result.a2m);
        if (result.has_posteriors) {
          files["pa2m"] = py::bytes(result.pa2m);
          files["ta2m"] = py::bytes(result.ta2m);
        }
        if (result.stockholm_failure.empty())
          files["stockholm"] = py::bytes(result.stockholm);
        else
          files["stockholm"] = py::str(result.stockholm_failure);
        return py::make_tuple(alignments, files, result.report);
      },
      py::arg("model"), py::arg("sequences"), py::arg("threads"), py::arg("options"));

  m.def("write_file", &write_file, py::arg("path"), py::arg("data"));
  // The directory of models and matrices used when PRIOR_PATH and BLASTMAT are unset: the package's
  // installation sets <prefix>/lib/qor.
  m.def("set_data_dir", [](const std::string &dir) {
    std::lock_guard<std::mutex> hold(library_lock);
    qor::set_default_data_dir(dir.c_str());
  });
  // (the row's name, "list", "number" or "text") of the parameter a name chooses, or None.
  m.def("parameter_info", [](const std::string &name) -> std::optional<std::pair<std::string, std::string>> {
    const qor::OptionEntry *row = parameter_row(name);
    if (row == nullptr || row->type == qor::VAR_MODEL) return std::nullopt;
    const char *kind = is_list_row(row)                                             ? "list"
                       : row->type == qor::VAR_INT || row->type == qor::VAR_DOUBLE ? "number"
                                                                                    : "text";
    return std::make_pair(std::string(row->name), std::string(kind));
  });
}
