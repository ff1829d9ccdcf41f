"""The installed package: `cmake --install` into a fresh prefix puts qor under
<prefix>/lib/pythonX.Y/{dist,site}-packages, where the interpreter imports it from that directory
alone, and the installed module finds the matrices of its installation (no BLASTMAT)."""

import os
import subprocess
import sys

import pytest

from conftest import BIN_DIR, EXAMPLES


def test_installed_package_imports_and_finds_its_matrices(tmp_path, monkeypatch):
    cmake = os.environ.get("QOR_CMAKE", "cmake")
    prefix = tmp_path / "prefix"
    result = subprocess.run([cmake, "--install", str(BIN_DIR), "--prefix", str(prefix)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    packages = [p for p in (prefix / "lib").glob("python3*/*-packages") if (p / "qor").is_dir()]
    assert len(packages) == 1
    assert packages[0].parent.name == "python%d.%d" % sys.version_info[:2]
    assert sorted(p.name.split(".")[0] for p in (packages[0] / "qor").iterdir()) == ["__init__", "_qor"]

    monkeypatch.delenv("BLASTMAT", raising=False)
    (tmp_path / "q.fa").write_text(">q\nMKVLAAGIVGLLLAQ\n")
    script = (
        "import qor, sys\n"
        "assert qor.__file__.startswith(sys.argv[1]), qor.__file__\n"
        "r = qor.align(None, qor.read_sequences(sys.argv[2]), query='q.fa')\n"
        "print(len(r)); print(r.report)\n"
    )
    env = dict(os.environ, PYTHONPATH=str(packages[0]))
    run = subprocess.run([sys.executable, "-c", script, str(packages[0]), str(EXAMPLES / "globins45.fa")],
                         cwd=tmp_path, env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("45\n")
    assert "%% Cost matrix:  %s/lib/qor/matrix/aa/blosum62\n" % prefix in run.stdout
