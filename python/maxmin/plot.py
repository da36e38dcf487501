"""Pictures of factorizations with matplotlib; each function returns its Figure.

As a command, draws a packed-factorizer ``--report`` file:

    python3 -m maxmin.plot REPORT.json -o FILE.png|FILE.svg

A round report is drawn as :func:`plot_rounds`, from its fields ``round_results`` (each entry's
``round`` and ``objective``; entries with ``"finished": false`` are drawn hollow), ``best``
(``round`` and ``objective``), and ``program``, ``rows``, ``columns``, ``levels``, ``factors``
for the title. A ``--sweep`` report is drawn as :func:`plot_sweep`, from its ``steps`` (each
step's ``factors``, its ``best`` ``error`` and ``explained_fraction``, taken as 0 when it is
null) and ``data_file`` for the title; the knee is the one ``--sweep-table`` names.
"""

import argparse
import json
import sys

import numpy as np

__all__ = ["plot_factors", "plot_rounds", "plot_sweep", "main"]


def _figure(width, height):
    from matplotlib.figure import Figure

    return Figure(figsize=(width, height), layout="constrained")


def plot_sweep(result, *, title=None):
    """Error and explained fraction against k for a :class:`maxmin.Sweep`, the knee marked.

    ``result`` is a Sweep, or a sequence of (k, error, explained) triples. The error is drawn on
    the left axis, the explained fraction on the right one; the knee (:attr:`Sweep.knee`) is a
    dashed vertical line with a marker, drawn as the line labelled ``knee``.
    """
    from ._core import _knee

    if hasattr(result, "ks"):
        ks, errors, explained, knee = list(result.ks), list(result.errors), list(result.explained), result.knee
    else:
        ks, errors, explained = (list(column) for column in zip(*result))
        knee = _knee(ks, explained)
    figure = _figure(6.4, 4.0)
    axes = figure.add_subplot()
    axes.plot(ks, errors, "o-", color="tab:blue", label="error")
    axes.set_xlabel("factors k")
    axes.set_ylabel("error Σ|D − R|", color="tab:blue")
    axes.set_xticks(ks if len(ks) <= 20 else np.linspace(ks[0], ks[-1], 11).round().astype(int))
    right = axes.twinx()
    right.plot(ks, explained, "s--", color="tab:orange", label="explained fraction")
    right.set_ylabel("explained fraction", color="tab:orange")
    right.set_ylim(min(0.0, min(explained)), 1.02)
    if knee is not None:
        axes.axvline(knee, color="tab:red", linestyle=":", linewidth=1.5)
        axes.plot([knee], [errors[ks.index(knee)]], "*", color="tab:red", markersize=16, label="knee")
        axes.annotate(f"knee: k = {knee}", (knee, errors[ks.index(knee)]), textcoords="offset points", xytext=(10, 12),
                      color="tab:red")
    axes.set_title(title or "error and explained fraction by k")
    return figure


def _order(usage, basis):
    """Row and column orders grouping the rows and columns of each factor, and each factor's spans."""
    n, k = usage.shape
    m = basis.shape[1]
    if k == 0:
        return np.arange(n), np.arange(m), []
    row_factor = np.where(usage.max(axis=1) > 0, usage.argmax(axis=1), k)
    col_factor = np.where(basis.max(axis=0) > 0, basis.argmax(axis=0), k)
    rows = np.lexsort((-usage.max(axis=1), row_factor))
    cols = np.lexsort((-basis.max(axis=0), col_factor))
    spans = []
    for factor in range(k):
        r = np.flatnonzero(row_factor[rows] == factor)
        c = np.flatnonzero(col_factor[cols] == factor)
        if r.size and c.size:
            spans.append((factor, r[0], r[-1] + 1, c[0], c[-1] + 1))
    return rows, cols, spans


def plot_factors(data, usage, basis, *, title=None):
    """D, R = U ∘ B and the residual D − R as heat maps side by side.

    Rows are ordered by the factor with their largest usage value, columns by the factor with
    their largest basis value (factor 0 first, rows and columns of no factor last), and each
    factor's block of rows × columns is outlined and numbered in all three maps.
    """
    from matplotlib.patches import Rectangle

    from ._core import _as_table, reconstruct

    d, _ = _as_table(data)
    u, _ = _as_table(usage, "usage")
    b, _ = _as_table(basis, "basis")
    r = reconstruct(u, b)
    rows, cols, spans = _order(u, b)
    d, r = d[np.ix_(rows, cols)].astype(np.int64), r[np.ix_(rows, cols)]
    top = max(int(d.max(initial=1)), int(r.max(initial=1)), 1)
    limit = max(int(np.abs(d - r).max(initial=1)), 1)
    figure = _figure(12.0, 4.2)
    panels = figure.subplots(1, 3, sharex=True, sharey=True)
    for axes, matrix, name, cmap, low, high in ((panels[0], d, "data D", "Greys", 0, top),
                                                (panels[1], r, "reconstruction R = U ∘ B", "Greys", 0, top),
                                                (panels[2], d - r, "residual D − R", "RdBu_r", -limit, limit)):
        image = axes.imshow(matrix, cmap=cmap, vmin=low, vmax=high, aspect="auto", interpolation="nearest")
        figure.colorbar(image, ax=axes, shrink=0.8)
        axes.set_title(name)
        axes.set_xlabel("columns (by factor)")
        for factor, r0, r1, c0, c1 in spans:
            axes.add_patch(Rectangle((c0 - 0.5, r0 - 0.5), c1 - c0, r1 - r0, fill=False, edgecolor="tab:orange",
                                     linewidth=1.5))
            axes.text(c0, r0, str(factor), color="tab:orange", fontsize=8, va="top", ha="left")
    panels[0].set_ylabel("rows (by factor)")
    if title:
        figure.suptitle(title)
    return figure


def plot_rounds(result, *, title=None):
    """The objective of every round of a :class:`maxmin.Factorization` (or a list of objectives), the best marked."""
    objectives = list(result.round_objectives) if hasattr(result, "round_objectives") else list(result)
    unfinished = [not entry.get("finished", True) for entry in getattr(result, "rounds", [])] or [False] * len(objectives)
    return _draw_rounds(list(range(len(objectives))), objectives, unfinished, title)


def _draw_rounds(rounds, objectives, unfinished, title):
    from matplotlib.ticker import MaxNLocator

    figure = _figure(6.4, 4.0)
    axes = figure.add_subplot()
    axes.plot(rounds, objectives, "-", color="tab:gray", linewidth=0.8)
    done = [i for i, cut in enumerate(unfinished) if not cut]
    cut = [i for i, c in enumerate(unfinished) if c]
    axes.plot([rounds[i] for i in done], [objectives[i] for i in done], "o", color="tab:blue", label="round")
    if cut:
        axes.plot([rounds[i] for i in cut], [objectives[i] for i in cut], "o", mfc="none", color="tab:blue",
                  label="stopped early")
    if objectives:
        best = int(np.argmin(objectives))
        axes.plot([rounds[best]], [objectives[best]], "*", color="tab:red", markersize=16,
                  label=f"best: {objectives[best]:.6g}")
    axes.set_xlabel("round")
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes.set_ylabel("objective (error / (s − 1))")
    axes.legend()
    axes.set_title(title or "objective per round")
    return figure


def _figure_of_report(report):
    if "steps" in report:
        steps = report["steps"]
        ks = [step["factors"] for step in steps]
        errors = [step["best"]["error"] for step in steps]
        explained = [step["best"]["explained_fraction"] or 0.0 for step in steps]
        title = steps[0].get("data_file") if steps else None
        return plot_sweep(list(zip(ks, errors, explained)), title=f"{title}: error and explained fraction by k")
    records = report["round_results"]
    shape = (f"{report.get('program', '')}: {report.get('rows')} × {report.get('columns')}, "
             f"s = {report.get('levels')}, k = {report.get('factors')}")
    return _draw_rounds([r["round"] for r in records], [r["objective"] for r in records],
                        [not r.get("finished", True) for r in records], shape)


def main(argv=None):
    """python3 -m maxmin.plot REPORT.json -o FILE.png|svg: draws a --report file."""
    parser = argparse.ArgumentParser(prog="python3 -m maxmin.plot", description="Draw a packed-factorizer --report file.")
    parser.add_argument("report", help="the JSON report (- for standard input)")
    parser.add_argument("-o", "--output", required=True, help="the picture to write (.png or .svg)")
    options = parser.parse_args(argv)
    try:
        with (sys.stdin if options.report == "-" else open(options.report, encoding="utf-8")) as stream:
            report = json.load(stream)
        figure = _figure_of_report(report)
    except (OSError, ValueError, KeyError, TypeError) as error:
        print(f"maxmin.plot: {options.report}: {error}", file=sys.stderr)
        return 1
    figure.savefig(options.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
