"""Shared fixtures of the qor tests: where the sources and the built programs are, a controlled
environment (as the end-to-end tests of the programs have it), and fitseq run on the same inputs as
a call of qor.align."""

import os
import pathlib
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("QOR_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BIN_DIR = pathlib.Path(os.environ.get("QOR_BIN_DIR", SOURCE_DIR / "build"))
DATA = SOURCE_DIR / "tests" / "data"
EXAMPLES = SOURCE_DIR / "examples"
MATRICES = SOURCE_DIR / "data"  # BLASTMAT: the matrices lie in its matrix/aa and matrix/nt


@pytest.fixture(autouse=True)
def controlled_environment(tmp_path, monkeypatch):
    """Every test runs in its own directory, with HOME pointed at an empty folder, no default
    parameter file and no search paths but the toolkit's matrices."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.delenv("QORRC", raising=False)
    monkeypatch.delenv("PRIOR_PATH", raising=False)
    monkeypatch.delenv("QOR_THREADS", raising=False)
    monkeypatch.setenv("BLASTMAT", str(MATRICES))
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    return work


def option_words(options):
    """fitseq's command-line words for the keyword options of qor.align."""
    words = []
    for name, value in options.items():
        values = value if isinstance(value, (list, tuple)) and name in ("constraints", "id", "not_id") else [value]
        for v in values:
            if isinstance(v, (list, tuple)):
                v = ",".join(str(x) for x in v)
            words += ["-" + name, str(v)]
    return words


def run_fitseq(directory, model, db, options):
    """Runs the built fitseq as `fitseq run -model_file MODEL -db DB -options...` in directory and
    returns {suffix: bytes} of the files it wrote (a2m, pa2m, ta2m) and its result."""
    args = [str(BIN_DIR / "fitseq"), "run"]
    if model is not None:
        args += ["-model_file", str(model)]
    args += ["-db", str(db)] + option_words(options)
    result = subprocess.run(args, cwd=directory, capture_output=True, env=dict(os.environ, QOR_THREADS="2"))
    assert result.returncode == 0, result.stderr.decode()
    files = {}
    for suffix in ("a2m", "pa2m", "ta2m"):
        path = pathlib.Path(directory) / ("run." + suffix)
        if path.exists():
            files[suffix] = path.read_bytes()
    return files, result


def written_by_qor(directory, alignments):
    """The files of an Alignments written into directory, as {suffix: bytes}."""
    files = {}
    for suffix in ("a2m", "pa2m", "ta2m"):
        path = pathlib.Path(directory) / ("qor." + suffix)
        try:
            getattr(alignments, "write_" + suffix)(path)
        except ValueError:
            continue
        files[suffix] = path.read_bytes()
    return files
