"""The plots render to PNG and SVG with the Agg backend; the knee of a planted table is its k."""

import json
import re
import subprocess
import sys

import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib", reason="matplotlib (python3-matplotlib) is not installed")
import matplotlib.image  # noqa: E402

import maxmin  # noqa: E402
from conftest import EXAMPLES, planted  # noqa: E402

matplotlib.use("Agg")


def rendered_sizes(figure, tmp_path):
    """(PNG pixels (width, height), SVG points (width, height)) of the figure saved at 100 dpi."""
    figure.savefig(tmp_path / "f.png", dpi=100)
    figure.savefig(tmp_path / "f.svg")
    height, width = matplotlib.image.imread(tmp_path / "f.png").shape[:2]
    svg = (tmp_path / "f.svg").read_text()
    points = tuple(float(re.search(fr'{name}="([0-9.]+)pt"', svg).group(1)) for name in ("width", "height"))
    return (width, height), points


@pytest.fixture(scope="module")
def planted_sweep():
    return maxmin.sweep(planted(120, 40, 4, 2, seed=12, density=0.3), 0, 8, seed=1, rounds=2)


def test_plot_sweep_marks_the_knee_at_the_planted_k(planted_sweep, tmp_path):
    assert planted_sweep.knee == 4 and planted_sweep.errors[4] == 0
    figure = maxmin.plot_sweep(planted_sweep)
    knees = [line for axes in figure.axes for line in axes.get_lines() if line.get_label() == "knee"]
    assert len(knees) == 1 and list(knees[0].get_xdata()) == [4]
    assert rendered_sizes(figure, tmp_path) == ((640, 400), (460.8, 288.0))


def test_plot_factors_and_rounds_render(tmp_path):
    table = planted(60, 30, 3, 4, seed=3)
    result = maxmin.factorize(table, 3, seed=2, rounds=6)
    figure = maxmin.plot_factors(table, result.usage, result.basis)
    assert len([a for a in figure.axes if a.images]) == 3
    assert all(len(axes.patches) >= 1 for axes in figure.axes if axes.images)
    assert rendered_sizes(figure, tmp_path) == ((1200, 420), (864.0, 302.4))
    figure = maxmin.plot_rounds(result)
    points = [line for line in figure.axes[0].get_lines() if line.get_label() == "round"][0]
    assert list(points.get_ydata()) == result.round_objectives
    assert rendered_sizes(figure, tmp_path) == ((640, 400), (460.8, 288.0))


def test_plot_command_draws_a_report(tmp_path, programs):
    programs("packed-factorizer-serial", "-s", EXAMPLES / "grades.txt", "-k", 2, "--seed", 3, "--rounds", 4, "--report",
             tmp_path / "r.json")
    subprocess.run([sys.executable, "-m", "maxmin.plot", tmp_path / "r.json", "-o", tmp_path / "rounds.png"], check=True)
    assert matplotlib.image.imread(tmp_path / "rounds.png").shape[:2] == (400, 640)
    path = tmp_path / "planted.txt"
    table = planted(80, 30, 3, 2, seed=5)
    path.write_text(f"80 30 2\n" + "\n".join(" ".join(map(str, row)) for row in table) + "\n")
    programs("packed-factorizer-serial", "-s", path, "--sweep", "0:6", "--seed", 1, "--rounds", 2, "--report",
             tmp_path / "sweep.json", "--sweep-table", tmp_path / "sweep.csv")
    subprocess.run([sys.executable, "-m", "maxmin.plot", tmp_path / "sweep.json", "-o", tmp_path / "sweep.svg"], check=True)
    suggested = int((tmp_path / "sweep.csv").read_text().split("suggested k=")[1].split()[0])
    assert f"knee: k = {suggested}" in (tmp_path / "sweep.svg").read_text()
    (tmp_path / "bad.json").write_text(json.dumps({"rows": 1}))
    failed = subprocess.run([sys.executable, "-m", "maxmin.plot", tmp_path / "bad.json", "-o", tmp_path / "x.svg"],
                            capture_output=True, text=True)
    assert failed.returncode == 1 and "round_results" in failed.stderr and not (tmp_path / "x.svg").exists()
