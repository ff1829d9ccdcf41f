"""QOR from Python: profile hidden Markov models read, sequence databases read, and sequences aligned
to a model exactly as the program fitseq aligns them.

    import qor
    model = qor.read_model("globins4.mod")
    seqs = qor.read_sequences("globins45.fa")
    result = qor.align(model, seqs, pptrim=0.5)
    result.write_a2m("globins.a2m")          # the bytes of fitseq's globins.a2m
    result.write_stockholm("globins.sto")    # Stockholm 1.0 with PP lines
    for a in result:
        print(a.name, a.cost, a.posteriors.min())

Every fatal condition of the library raises QorError with the toolkit's message; a missing input
file raises FileNotFoundError (as QorFileNotFoundError, also a QorError). Calls from several threads
run one at a time; each uses every thread it is given, and the interpreter is free meanwhile.
"""

import collections.abc
import os

from . import _qor
from ._qor import QorError, QorFileNotFoundError, __version__

# Installed as <prefix>/lib/pythonX.Y/{dist,site}-packages/qor: the models and substitution matrices
# of that installation are in <prefix>/lib/qor (the programs find them beside their bin directory).
_installed_data = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "qor"))
if os.path.isdir(os.path.join(_installed_data, "matrix")):
    _qor.set_data_dir(_installed_data)

__all__ = [
    "Alignment",
    "Alignments",
    "Model",
    "QorError",
    "QorFileNotFoundError",
    "Sequence",
    "align",
    "read_model",
    "read_sequences",
    "__version__",
]


class Sequence:
    """A sequence: its name, its residues (text) and the description of its header line, if any.

    residues may also be a tuple of texts, one per track, for alignments with one model per track
    (option trackmod); .residues is then the first track's text and .tracks all of them.
    """

    __slots__ = ("name", "residues", "description", "tracks")

    def __init__(self, name, residues, description=None):
        if isinstance(residues, (bytes, bytearray)):
            residues = residues.decode("latin-1")
        if isinstance(residues, str):
            tracks = (residues,)
        else:
            tracks = tuple(str(t) for t in residues)
            if not tracks:
                raise ValueError("a sequence needs at least one track of residues")
        self.name = str(name)
        self.tracks = tracks
        self.residues = tracks[0]
        self.description = None if description is None else str(description)

    def __len__(self):
        return len(self.residues)

    def __eq__(self, other):
        if not isinstance(other, Sequence):
            return NotImplemented
        return (self.name, self.tracks, self.description) == (other.name, other.tracks, other.description)

    def __repr__(self):
        shown = self.residues if len(self.residues) <= 20 else self.residues[:17] + "..."
        return "qor.Sequence(%r, %r)" % (self.name, shown)


class Model:
    """A model of a model file (text, binary, HMMER 3, compressed), as read_model found it.

    .name, .length (the model's positions), .alphabet (the alphabet its file names, or None) and
    .path. Every alignment reads the model again from .path, as fitseq reads its -model_file.
    """

    __slots__ = ("_info",)

    def __init__(self, info):
        self._info = info

    name = property(lambda self: self._info.name)
    length = property(lambda self: self._info.length)
    alphabet = property(lambda self: self._info.alphabet)
    path = property(lambda self: self._info.path)

    def __repr__(self):
        return "qor.Model(%r, length=%d, path=%r)" % (self.name, self.length, self.path)


class Alignment:
    """One aligned sequence: .name, .a2m (its record's text in the A2M alignment, without dot
    padding), .cost (the alignment cost), .posteriors (numpy array: for every residue the posterior
    probability of the state it is aligned to; None unless the option pptrim was given)."""

    __slots__ = ("name", "a2m", "cost", "posteriors")

    def __init__(self, name, a2m, cost, posteriors):
        self.name = name
        self.a2m = a2m
        self.cost = cost
        self.posteriors = posteriors

    def __repr__(self):
        return "qor.Alignment(%r, cost=%g)" % (self.name, self.cost)


class Alignments(collections.abc.Sequence):
    """The alignments of one call of align, in the order of its sequences, and the files fitseq
    writes for them (and a Stockholm form). .report holds the notes fitseq writes to its standard output."""

    def __init__(self, alignments, files, report):
        self._alignments = [Alignment(*a) for a in alignments]
        self._files = files
        self.report = report

    def __len__(self):
        return len(self._alignments)

    def __getitem__(self, index):
        return self._alignments[index]

    def _write(self, path, kind):
        data = self._files.get(kind)
        if data is None:
            raise ValueError("no .%s alignment: it is made when the option pptrim is given" % kind)
        _qor.write_file(os.fspath(path), data)

    def write_a2m(self, path):
        """Writes the A2M alignment: the bytes of fitseq's <run>.a2m."""
        self._write(path, "a2m")

    def write_pa2m(self, path):
        """Writes the posterior-annotated alignment: the bytes of fitseq's <run>.pa2m (needs pptrim)."""
        self._write(path, "pa2m")

    def write_ta2m(self, path):
        """Writes the posterior-trimmed alignment: the bytes of fitseq's <run>.ta2m (needs pptrim)."""
        self._write(path, "ta2m")

    def write_stockholm(self, path):
        """Writes the alignment as Stockholm 1.0, named after the model (#=GF ID): match columns upper
        case, inserts lower case, gaps '-' and '.', a #=GC RF line, and with posteriors (pptrim) a
        #=GR NAME PP line per sequence (0-9 and '*') and #=GC PP_cons. Raises QorError when the
        alignment cannot be written so (two sequences of one name, a name with blanks, ...)."""
        data = self._files["stockholm"]
        if isinstance(data, str):
            raise QorError(data)
        _qor.write_file(os.fspath(path), data)

    def __repr__(self):
        return "<qor.Alignments of %d sequences>" % len(self)


def read_model(path, name=None):
    """The first model of a model file, or the one called name."""
    return Model(_qor.read_model(os.fspath(path), name))


def read_sequences(path, alphabet=None):
    """The sequences of a database in any format the toolkit reads (the alphabet guessed from the
    file unless given; several files separated by commas are the tracks of one source)."""
    return [Sequence(name, tracks, description) for name, description, tracks in _qor.read_sequences(os.fspath(path), alphabet)]


def _sequence_data(item):
    """(name, description, tracks) of a qor.Sequence, a (name, residues[, description]) tuple, or a
    record with .id and .seq (and .description, as Biopython's records)."""
    if isinstance(item, Sequence):
        return item.name, item.description, list(item.tracks)
    if isinstance(item, (tuple, list)):
        if len(item) not in (2, 3):
            raise TypeError("a sequence tuple is (name, residues) or (name, residues, description)")
        s = Sequence(*item)
        return s.name, s.description, list(s.tracks)
    if hasattr(item, "id") and hasattr(item, "seq"):
        name = str(item.id)
        description = getattr(item, "description", None)
        if description is not None:
            description = str(description)
            # A record read from FASTA describes itself with its whole header line.
            if description == name or description == "<unknown description>":
                description = None
            elif description.startswith(name + " "):
                description = description[len(name) + 1:]
        return name, description, [str(item.seq)]
    raise TypeError("a sequence is a qor.Sequence, a (name, residues) tuple or a record with .id and .seq, "
                    "not %s" % type(item).__name__)


def _option_text(name, value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    return str(value)


def _option_settings(options):
    settings = []
    for name, value in options.items():
        info = _qor.parameter_info(name)
        if info is None:
            raise ValueError("unknown option %r: not a parameter of fitseq" % name)
        if value is None:
            continue
        _, kind = info
        if isinstance(value, (list, tuple)):
            values = [_option_text(name, v) for v in value]
            if kind == "text":  # a list of names in one value (trackmod, trackcoeff)
                values = [",".join(values)]
        else:
            values = [_option_text(name, value)]
        settings.append((name, values))
    return settings


def align(model, sequences, threads=None, **options):
    """Aligns the sequences to the model as fitseq does and returns their Alignments.

    model: a qor.Model (or a model file's name), or None with the option query or trackmod.
    sequences: qor.Sequence objects, (name, residues) tuples, or records with .id and .seq.
    threads: the threads of the alignment (default: QOR_THREADS, else every processor).
    options: fitseq's options by their command-line names, e.g. SW=0, adpstyle=4, pptrim=0.5,
    constraints="c.txt", a2mdots=0, query="q.fa"; an unknown name raises ValueError.
    """
    if model is not None and not isinstance(model, Model):
        model = read_model(model)
    if isinstance(sequences, (str, bytes)):
        raise TypeError("sequences is an iterable of sequences; use read_sequences to read a file")
    data = [_sequence_data(s) for s in sequences]
    if threads is not None:
        threads = int(threads)
        if threads < 1:
            raise ValueError("threads must be at least 1, not %d" % threads)
    settings = _option_settings(options)
    alignments, files, report = _qor.align(None if model is None else model._info, data, threads, settings)
    return Alignments(alignments, files, report)
