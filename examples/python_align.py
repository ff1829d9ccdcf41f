#!/usr/bin/env python3
"""Aligns the 45 example globins to the globin model through the Python module qor, as the demo's
fitseq run does, with the posterior outputs: writes globins.a2m, globins.pa2m and globins.ta2m into
the current directory (the files `fitseq globins -model_file globins4.mod -db globins45.fa -pptrim 0.5`
writes), the same alignment as Stockholm (globins.sto), and prints, per sequence, its cost and how
many residues lie below the trimming threshold.

    PYTHONPATH=build/python /usr/bin/python3 examples/python_align.py
"""
import math
import pathlib

import qor

here = pathlib.Path(__file__).resolve().parent
model = qor.read_model(here / "globins4.mod")
sequences = qor.read_sequences(here / "globins45.fa")
result = qor.align(model, sequences, pptrim=0.5)

result.write_a2m("globins.a2m")
result.write_pa2m("globins.pa2m")
result.write_ta2m("globins.ta2m")
result.write_stockholm("globins.sto")

print("%d sequences aligned to %s (%d positions)" % (len(result), model.name, model.length))
threshold = math.exp(-0.5)
for a in result:
    trimmed = int((a.posteriors < threshold).sum())
    print("%-12s cost %8.2f  %3d residues, %3d below posterior %.2f" % (a.name, a.cost, len(a.posteriors), trimmed, threshold))
