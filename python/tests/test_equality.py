"""qor.align and fitseq are two fronts on one engine: for the same model, sequences and options the
files written through qor are byte for byte fitseq's <run>.a2m, .pa2m and .ta2m (and the saved
constraints), on the demo data, the test fixtures and random cases; the Alignment records agree
with the files."""

import random
import subprocess

import numpy as np
import pytest

import qor
from conftest import BIN_DIR, DATA, EXAMPLES, option_words, run_fitseq, written_by_qor

GLOBIN_MOD = EXAMPLES / "globins4.mod"
GLOBIN_HMM = EXAMPLES / "globins4.hmm"
GLOBINS = EXAMPLES / "globins45.fa"
DNA_MOD = DATA / "fitseq_dna3.mod"
DNA_SEQS = DATA / "fitseq_dna.fa"


def assert_same_as_fitseq(workdir, model_path, db, options, sequences=None, threads=None):
    """Runs fitseq and qor.align on the same inputs; the files must be equal. Returns the result."""
    expected, _ = run_fitseq(workdir, model_path, db, options)
    model = qor.read_model(model_path) if model_path is not None else None
    if sequences is None:
        sequences = qor.read_sequences(db)
    result = qor.align(model, sequences, threads=threads, **options)
    got = written_by_qor(workdir, result)
    assert sorted(got) == sorted(expected)
    for suffix in expected:
        assert got[suffix] == expected[suffix], "%s differs for options %r" % (suffix, options)
    check_records(result, expected, options)
    return result


def a2m_records(text):
    """(id, aligned text without dot padding) of each record of an A2M file."""
    records = []
    for block in text.decode().split(">")[1:]:
        header, _, body = block.partition("\n")
        records.append((header.split(" ")[0], body.replace("\n", "").replace(".", "")))
    return records


def check_records(result, files, options):
    assert [(a.name, a.a2m.replace(".", "")) for a in result] == a2m_records(files["a2m"])
    for a in result:
        residues = sum(1 for c in a.a2m if c not in "-.")
        if "pptrim" in options:
            assert isinstance(a.posteriors, np.ndarray) and a.posteriors.dtype == np.float64
            assert a.posteriors.shape == (residues,)
            assert np.all((a.posteriors >= 0.0) & (a.posteriors <= 1.0))
        else:
            assert a.posteriors is None
        assert np.isfinite(a.cost)


# Every option set the demo and the end-to-end tests of fitseq use, and their combinations with
# posteriors, on the 45 globins and the globin model.
GLOBIN_CASES = [
    {},
    {"SW": 0},
    {"SW": 1},
    {"SW": 3},
    {"SW": 0, "a2mdots": 0},
    {"adpstyle": 4},
    {"adpstyle": 5, "SW": 0},
    {"pptrim": 0.5},
    {"pptrim": 0.5, "adpstyle": 4, "a2mdots": 0},
    {"pptrim": 0.25, "ppscale": 2.0, "SW": 1},
    {"pptrim": 0.5, "adpstyle": 5, "SW": 3},
    {"jump_in_prob": 0.5, "jump_out_prob": 0.2, "SW": 3},
    {"auto_fim": 0, "SW": 0, "pptrim": 0.5},
    {"maxmem": 200000, "pptrim": 0.5},
    {"id": ["MYG_HORSE", "HBA_AILME", "MYG_ESCGI"]},
    {"not_id": "MYG_MOUSE", "SW": 1},
    # No sequence selected: an empty alignment and a warning, as fitseq (the table select_sequences
    # replaces was once released twice here).
    {"id": "NOT_THERE"},
]


@pytest.mark.parametrize("options", GLOBIN_CASES, ids=[repr(c) for c in GLOBIN_CASES])
def test_globins_as_fitseq(controlled_environment, options):
    assert_same_as_fitseq(controlled_environment, GLOBIN_MOD, GLOBINS, options)


@pytest.mark.parametrize("options", [{}, {"pptrim": 0.5, "adpstyle": 4}])
def test_hmmer3_profile_as_fitseq(controlled_environment, options):
    assert_same_as_fitseq(controlled_environment, GLOBIN_HMM, GLOBINS, options)


@pytest.mark.parametrize("sw", [0, 1, 2, 3])
@pytest.mark.parametrize("style", [1, 4, 5])
def test_dna_fixture_every_mode_and_style(controlled_environment, sw, style):
    # The fixture has an empty sequence, two-letter ones and inserts at both ends.
    assert_same_as_fitseq(controlled_environment, DNA_MOD, DNA_SEQS, {"SW": sw, "adpstyle": style, "pptrim": 0.5})


@pytest.mark.parametrize("model_name,db", [("model_Pkinase.mod", "kinase_emitted.fa"), ("model_MADE1.mod", "made1_emitted.fa")])
def test_emitted_sequences_with_posteriors(controlled_environment, model_name, db):
    assert_same_as_fitseq(controlled_environment, DATA / model_name, DATA / db, {"pptrim": 0.5, "adpstyle": 4})


def test_constraints_steer_and_are_saved_as_by_fitseq(controlled_environment):
    work = controlled_environment
    (work / "one.cons").write_text("# the G of ag\nconstraints:\nag 2:2\n")
    (work / "two.cons").write_text("constraints:\nc 1:3\nttacgtt 3-5:1\n")
    options = {"SW": 0, "a2mdots": 0, "constraints": ["one.cons", "two.cons"], "constraints_out": "saved.cons"}
    assert_same_as_fitseq(work, DATA / "constr_dna3.mod", DATA / "constr_dna.fa", options)
    saved_by_fitseq = (work / "saved.cons").read_bytes()
    (work / "saved.cons").unlink()
    qor.align(qor.read_model(DATA / "constr_dna3.mod"), qor.read_sequences(DATA / "constr_dna.fa"), **options)
    assert (work / "saved.cons").read_bytes() == saved_by_fitseq == b"constraints:\nag 2:2\nttacgtt 3-5:1\nc 1:3\n"


@pytest.mark.parametrize("options", [{}, {"gap": 10, "continue": 2, "SW": 0}, {"pptrim": 0.5}])
def test_query_sequence_model_as_fitseq(controlled_environment, options):
    work = controlled_environment
    globins = qor.read_sequences(GLOBINS)
    query = work / "query.fa"
    query.write_text(">%s\n%s\n" % (globins[3].name, globins[3].residues))
    db = work / "some.fa"
    db.write_text("".join(">%s\n%s\n" % (s.name, s.residues) for s in globins[:12]))
    options = dict(options, query=str(query))
    if "pptrim" not in options:
        assert_same_as_fitseq(work, None, db, options)
        return
    # fitseq stops with "print_seqpathalignment: sequence ... has no path posteriors" on a query model
    # with pptrim: the module gives the same outcome, whichever it is.
    args = [str(BIN_DIR / "fitseq"), "run", "-db", str(db)] + option_words(options)
    ran = subprocess.run(args, cwd=work, capture_output=True, text=True)
    if ran.returncode == 0:
        assert_same_as_fitseq(work, None, db, options)
        return
    message = [l for l in ran.stderr.splitlines() if l.startswith("Error: ")][-1][len("Error: "):]
    with pytest.raises(qor.QorError) as raised:
        qor.align(None, qor.read_sequences(db), **options)
    assert str(raised.value) == message


def write_fasta(path, records):
    path.write_text("".join(">%s\n%s\n" % r for r in records))


def test_multitrack_model_as_fitseq(controlled_environment):
    # Two DNA tracks, each with the three-position model: the second track a shuffled copy, so the
    # tracks pull the alignment different ways.
    work = controlled_environment
    rng = random.Random(29)
    first = [("s%d" % i, "".join(rng.choice("ACGT") for _ in range(rng.randint(1, 12)))) for i in range(15)]
    second = [(name, "".join(rng.sample(text, len(text)))) for name, text in first]
    write_fasta(work / "t0.fa", first)
    write_fasta(work / "t1.fa", second)
    options = {"alphabet": "DNA,DNA", "trackmod": [str(DNA_MOD), str(DNA_MOD)], "trackcoeff": "1,0.5"}
    expected, _ = run_fitseq(work, None, "t0.fa,t1.fa", options)
    sequences = qor.read_sequences("t0.fa,t1.fa", alphabet="DNA,DNA")
    assert sequences[0].tracks == (first[0][1], second[0][1])
    result = qor.align(None, sequences, **options)
    assert written_by_qor(work, result) == expected


def test_sequences_given_as_tuples_and_records(controlled_environment):
    """Tuples and Biopython records align as the same sequences read from the file."""
    SeqIO = pytest.importorskip("Bio.SeqIO")
    model = qor.read_model(GLOBIN_MOD)
    from_file = qor.align(model, qor.read_sequences(GLOBINS), pptrim=0.5)
    records = qor.align(model, SeqIO.parse(str(GLOBINS), "fasta"), pptrim=0.5)
    tuples = qor.align(model, [(s.name, s.residues) for s in qor.read_sequences(GLOBINS)], pptrim=0.5)
    for other in (records, tuples):
        assert written_by_qor(controlled_environment, other) == written_by_qor(controlled_environment, from_file)


def random_dna_cases(count, seed):
    rng = random.Random(seed)
    cases = []
    for _ in range(count):
        sequences = [("r%d" % i, "".join(rng.choice("ACGTN") for _ in range(rng.randint(0, 40))))
                     for i in range(rng.randint(1, 25))]
        options = {"SW": rng.randint(0, 3), "adpstyle": rng.choice([1, 4, 5]), "a2mdots": rng.randint(0, 1)}
        if rng.random() < 0.6:
            options["pptrim"] = rng.choice([0.1, 0.5, 2.0])
        if rng.random() < 0.3:
            options["jump_in_prob"] = rng.choice([0.1, 0.9])
            options["jump_out_prob"] = rng.choice([0.1, 0.9])
        cases.append((sequences, options))
    return cases


@pytest.mark.parametrize("seed", range(12))
def test_random_cases_as_fitseq(controlled_environment, seed):
    work = controlled_environment
    for n, (sequences, options) in enumerate(random_dna_cases(3, seed)):
        sub = work / ("case%d" % n)
        sub.mkdir()
        write_fasta(sub / "r.fa", sequences)
        model = DNA_MOD if n % 2 == 0 else DATA / "model_MADE1.mod"
        try:
            assert_same_as_fitseq(sub, model, sub / "r.fa", options)
        except AssertionError:
            print("seed %d case %d options %r" % (seed, n, options))
            raise


# The Stockholm form is the library's, as qoralign writes it: the same bytes for the same fit
# (qoralign's --mode and --decoding are fitseq's SW and adpstyle; its PP lines come with pptrim here).
STOCKHOLM_CASES = [
    (["--mode", "global", "--decoding", "viterbi", "--no-pp"], {"SW": 0}),
    ([], {"SW": 3, "adpstyle": 4, "pptrim": 0.5}),
    (["--mode", "local", "--decoding", "posterior-emissions"], {"SW": 2, "adpstyle": 5, "pptrim": 1.0}),
]


@pytest.mark.parametrize("qoralign_args,options", STOCKHOLM_CASES)
def test_stockholm_as_qoralign(controlled_environment, qoralign_args, options):
    work = controlled_environment
    ran = subprocess.run([str(BIN_DIR / "qoralign"), "-o", "ref.sto"] + qoralign_args + [str(GLOBIN_MOD), str(GLOBINS)],
                         cwd=work, capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    result = qor.align(qor.read_model(GLOBIN_MOD), qor.read_sequences(GLOBINS), **options)
    result.write_stockholm(work / "qor.sto")
    written = (work / "qor.sto").read_bytes()
    assert written == (work / "ref.sto").read_bytes()
    lines = written.decode().splitlines()
    assert lines[0] == "# STOCKHOLM 1.0" and lines[-1] == "//"
    assert "#=GF ID globins4" in lines
    rows = {l.split()[0]: l.split()[1] for l in lines if l and not l.startswith("#") and l != "//"}
    assert list(rows) == [a.name for a in result]
    pp = {l.split()[1]: l.split()[3] for l in lines if l.startswith("#=GR ")}
    assert bool(pp) == ("pptrim" in options)
    for name, row in pp.items():
        assert len(row) == len(rows[name]) and set(row) <= set("0123456789*.")


def test_stockholm_refuses_names_it_cannot_carry(controlled_environment):
    seqs = qor.read_sequences(GLOBINS)[:3]
    result = qor.align(qor.read_model(GLOBIN_MOD), seqs + [qor.Sequence(seqs[0].name, seqs[1].residues)])
    with pytest.raises(qor.QorError, match=seqs[0].name):
        result.write_stockholm(controlled_environment / "x.sto")
    assert not (controlled_environment / "x.sto").exists()
    result.write_a2m(controlled_environment / "x.a2m")  # the other forms stand
