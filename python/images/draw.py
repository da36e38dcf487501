"""Draws the README's pictures: the notebook example on a planted 300 × 60 table with s = 5.

    PYTHONPATH=build/python /usr/bin/python3 python/images/draw.py python/images
"""

import pathlib
import sys

import numpy as np
import pandas

import maxmin

rng = np.random.default_rng(2026)
usage = np.where(rng.random((300, 4)) < 0.4, rng.integers(1, 5, (300, 4)), 0)
basis = np.where(rng.random((4, 60)) < 0.4, rng.integers(1, 5, (4, 60)), 0)
table = maxmin.reconstruct(usage, basis)
noise = rng.random(table.shape) < 0.05
table[noise] = np.clip(table[noise] + rng.choice([-1, 1], noise.sum()), 0, 4)
answers = pandas.DataFrame(table, index=[f"person {i}" for i in range(300)], columns=[f"q{j}" for j in range(60)])

steps = maxmin.sweep(answers, 1, 8, seed=1)
result = maxmin.factorize(answers, steps.knee, seed=1)
print(steps, result)
folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
maxmin.plot_sweep(steps).savefig(folder / "sweep.png", dpi=80)
maxmin.plot_factors(answers, result.usage, result.basis).savefig(folder / "factors.png", dpi=80)
maxmin.plot_rounds(result).savefig(folder / "rounds.png", dpi=80)
