"""Failures through qor: the toolkit's own messages as QorError, missing files as FileNotFoundError,
wrong options as ValueError; the interpreter goes on, nothing is written by a call that raised, the
next call starts from the defaults, and failing calls do not grow the memory in use."""

import ctypes
import gc
import os

import pytest

import qor
from conftest import BIN_DIR, DATA, EXAMPLES, written_by_qor

GLOBIN_MOD = EXAMPLES / "globins4.mod"
GLOBINS = EXAMPLES / "globins45.fa"
BAD_MODEL = "MODEL -- broken\nalphabet DNA\nBegin\n 0 0 0   0 0 0\n"


def write_bad_inputs(work):
    """A malformed model, a constraint file with a bad label, and two tracks whose second entries
    have different ids."""
    (work / "bad.mod").write_text(BAD_MODEL)
    (work / "bad.cons").write_text("constraints:\nMYG_HORSE x:2\n")
    (work / "two.fa").write_text(">a\nACGT\n>b\nAC\n")
    (work / "other.fa").write_text(">a\nACGT\n>c\nAC\n")


def fitseq_error(workdir, args):
    """The message fitseq gives after "Error: " for the same inputs."""
    import subprocess

    result = subprocess.run([str(BIN_DIR / "fitseq"), "run"] + args, cwd=workdir, capture_output=True, text=True)
    assert result.returncode == 1
    return result.stderr[result.stderr.rindex("Error: ") + len("Error: "):]


def test_fatal_errors_carry_the_toolkits_message(controlled_environment):
    work = controlled_environment
    write_bad_inputs(work)
    cases = [
        (lambda: qor.read_model("bad.mod"), ["-model_file", "bad.mod", "-db", "two.fa"]),
        (lambda: qor.align(qor.read_model(GLOBIN_MOD), qor.read_sequences(GLOBINS), jump_in_prob=2),
         ["-model_file", str(GLOBIN_MOD), "-db", str(GLOBINS), "-jump_in_prob", "2"]),
        (lambda: qor.align(qor.read_model(GLOBIN_MOD), qor.read_sequences(GLOBINS), constraints="bad.cons"),
         ["-model_file", str(GLOBIN_MOD), "-db", str(GLOBINS), "-constraints", "bad.cons"]),
        (lambda: qor.read_sequences("two.fa,other.fa", alphabet="DNA,DNA"),
         ["-a", "DNA,DNA", "-trackmod",
          "%s,%s" % (DATA / "fitseq_dna3.mod", DATA / "fitseq_dna3.mod"), "-db", "two.fa,other.fa"]),
    ]
    for call, args in cases:
        expected = fitseq_error(work, args)
        with pytest.raises(qor.QorError) as raised:
            call()
        assert str(raised.value) == expected.rstrip("\n")
        assert not isinstance(raised.value, FileNotFoundError)


def test_option_value_that_is_not_a_number(controlled_environment):
    with pytest.raises(qor.QorError, match=r"^Command line option\(0\):  Incorrect type or missing value for maxmem$"):
        qor.align(qor.read_model(GLOBIN_MOD), qor.read_sequences(GLOBINS), maxmem="lots")


def test_missing_files_raise_file_not_found(controlled_environment):
    model = qor.read_model(GLOBIN_MOD)
    calls = [
        (lambda: qor.read_model("nowhere.mod"), "nowhere.mod"),
        (lambda: qor.read_sequences("nowhere.fa"), "nowhere.fa"),
        (lambda: qor.align(model, [("a", "ACDE")], constraints="nowhere.cons"), "nowhere.cons"),
        (lambda: qor.align(None, [("a", "ACDE")], query="nowhere.fa"), "nowhere.fa"),
    ]
    for call, name in calls:
        with pytest.raises(FileNotFoundError) as raised:
            call()
        assert isinstance(raised.value, qor.QorError)
        assert raised.value.filename == name


def test_unknown_and_misplaced_options_raise_value_error(controlled_environment):
    model = qor.read_model(GLOBIN_MOD)
    seqs = [("a", "ACDEFGHIKL")]
    for options, text in [
        ({"no_such_option": 1}, "no_such_option"),
        ({"sw": 0, "pptrimm": 0.5}, "pptrimm"),
        ({"db": "x.fa"}, "'db'"),
        ({"model_file": "x.mod"}, "model_file"),
        ({"MODEL": "x"}, "MODEL"),
        ({"SW": [0, 1]}, "takes one value"),
        ({"matrix": ""}, "empty value"),
    ]:
        with pytest.raises(ValueError, match=text):
            qor.align(model, seqs, **options)
    with pytest.raises(ValueError, match="threads"):
        qor.align(model, seqs, threads=0)
    with pytest.raises(TypeError):
        qor.align(model, "ACDEFG")


def test_nothing_is_written_by_a_call_that_raised(controlled_environment):
    work = controlled_environment
    model = qor.read_model(GLOBIN_MOD)
    seqs = qor.read_sequences(GLOBINS)
    before = sorted(os.listdir(work))
    with pytest.raises(FileNotFoundError):
        qor.align(model, seqs, constraints="nowhere.cons", constraints_out="saved.cons")
    with pytest.raises(qor.QorError):
        qor.align(model, seqs, jump_out_prob=-1, constraints_out="saved.cons")
    result = qor.align(model, seqs)
    with pytest.raises(qor.QorError, match="Could not"):
        result.write_a2m(work / "no_such_dir" / "x.a2m")
    with pytest.raises(ValueError, match="pptrim"):
        result.write_pa2m(work / "x.pa2m")
    assert sorted(os.listdir(work)) == before
    # An earlier file of the name is left as it was when a write fails.
    (work / "kept.a2m").write_text("earlier\n")
    os.chmod(work, 0o500)
    try:
        if os.access(work, os.W_OK):
            pytest.skip("the directory stays writable (run as a user who ignores permissions)")
        with pytest.raises(qor.QorError):
            result.write_a2m(work / "kept.a2m")
    finally:
        os.chmod(work, 0o700)
    assert (work / "kept.a2m").read_text() == "earlier\n"


def test_each_call_starts_from_the_defaults(controlled_environment):
    work = controlled_environment
    model = qor.read_model(GLOBIN_MOD)
    seqs = qor.read_sequences(GLOBINS)
    first = written_by_qor(work, qor.align(model, seqs))
    # Options, a failure half-way, another alphabet and a user-defined one in between.
    qor.align(model, seqs, SW=0, a2mdots=0, pptrim=0.5, adpstyle=4)
    with pytest.raises(qor.QorError):
        qor.align(model, seqs, SW=1, jump_in_prob=2)
    dna = qor.read_sequences(DATA / "fitseq_dna.fa")
    qor.align(qor.read_model(DATA / "fitseq_dna3.mod"), dna, SW=0)
    with pytest.raises(qor.QorError):
        qor.read_sequences(DATA / "fitseq_dna.fa", alphabet="ABC")
    assert written_by_qor(work, qor.align(model, seqs)) == first


def allocated_bytes():
    """The bytes the C allocator holds for the process (glibc's mallinfo2)."""

    class MallInfo2(ctypes.Structure):
        _fields_ = [(name, ctypes.c_size_t) for name in
                    ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                     "keepcost")]

    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    gc.collect()
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def test_failing_calls_do_not_grow_memory(controlled_environment):
    work = controlled_environment
    write_bad_inputs(work)
    model = qor.read_model(GLOBIN_MOD)
    seqs = qor.read_sequences(GLOBINS)[:5]
    failing = [
        lambda: qor.read_model("bad.mod"),
        lambda: qor.read_model("nowhere.mod"),
        lambda: qor.read_sequences("nowhere.fa"),
        lambda: qor.read_sequences(DATA / "fitseq_dna.fa", alphabet="ABC"),
        lambda: qor.align(model, seqs, jump_in_prob=2, pptrim=0.5),
        lambda: qor.align(model, seqs, constraints="nowhere.cons"),
        lambda: qor.align(model, seqs, constraints="bad.cons"),
        lambda: qor.read_sequences("two.fa,other.fa", alphabet="DNA,DNA"),
        lambda: qor.align(model, seqs, pptrim=0.5, maxmem="lots"),
        lambda: qor.align(None, seqs, query="nowhere.fa"),
        lambda: qor.align(qor.read_model(DATA / "fitseq_dna3.mod"), seqs, trackmod="x.mod,y.mod"),
    ]

    def fail(times):
        for _ in range(times):
            for call in failing:
                try:
                    call()
                except (qor.QorError, ValueError):
                    pass
                else:
                    raise AssertionError("the call did not fail")

    fail(20)
    after_20 = allocated_bytes()
    descriptors = sorted(os.listdir("/proc/self/fd"))
    fail(200)
    after_220 = allocated_bytes()
    # 2000 failing calls: a leak of even 16 bytes a call would show as 32000 bytes.
    assert after_220 - after_20 < 16000, "memory grew by %d bytes" % (after_220 - after_20)
    # The files the failed readers had open are closed.
    assert sorted(os.listdir("/proc/self/fd")) == descriptors
