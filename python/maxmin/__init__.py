"""maxmin: factorize tables of ordered values (Boolean, grades, ratings, levels) under max-min composition.

A table D of values 0..s−1 (n × m) is approximated by a usage matrix U (n × k) and a basis
matrix B (k × m) on the same scale, R(i, j) = max over l of min(U(i, l), B(l, j)), with a small
total error Σ |D − R|. The computation is packed-factorizer's engine, linked into the module:
the same seed gives the same pair as the program.

    import maxmin
    result = maxmin.factorize(table, 3, seed=1)
    result.usage, result.basis, result.error, result.explained

Functions: :func:`factorize`, :func:`sweep` (one run per k, error never rising), :func:`score`
(the figures of factorization-score), :func:`reconstruct`; the estimator
:class:`MaxMinFactorization` (scikit-learn style); the plots in :mod:`maxmin.plot`
(:func:`plot_sweep`, :func:`plot_factors`, :func:`plot_rounds`, also importable from here).
"""

import os as _os

# Idle OpenMP threads sleep rather than spin, as in the programs, unless the caller chose; libgomp
# reads the policy when the engine module loads it.
if "OMP_WAIT_POLICY" not in _os.environ and "GOMP_SPINCOUNT" not in _os.environ:
    _os.environ["OMP_WAIT_POLICY"] = "passive"

from ._core import Factorization, Score, Sweep, SweepStep, factorize, reconstruct, score, sweep


def __getattr__(name):
    # The estimator (which imports scikit-learn when it is there) and the plots load on first use:
    # importing maxmin stays fast, and `python3 -m maxmin.plot` runs the module fresh.
    if name == "MaxMinFactorization":
        from .estimator import MaxMinFactorization

        return MaxMinFactorization
    if name in ("plot_factors", "plot_rounds", "plot_sweep"):
        from . import plot

        return getattr(plot, name)
    raise AttributeError(f"module 'maxmin' has no attribute {name!r}")


__all__ = ["Factorization", "MaxMinFactorization", "Score", "Sweep", "SweepStep", "factorize", "plot_factors",
           "plot_rounds", "plot_sweep", "reconstruct", "score", "sweep"]


def __dir__():
    return sorted(set(globals()) | set(__all__))
