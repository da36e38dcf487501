"""sweep against packed-factorizer-serial --sweep, score against factorization-score, reconstruct."""

import json

import numpy as np
import pytest

import maxmin
from conftest import EXAMPLES, planted, read_table, result_file, write_table


@pytest.mark.parametrize("name, k_min, k_max, seed", [("grades.txt", 0, 4, 3), ("planted", 1, 5, 8)])
def test_sweep_gives_the_programs_steps(tmp_path, programs, name, k_min, k_max, seed):
    path = EXAMPLES / name
    if name == "planted":
        path = tmp_path / "planted.txt"
        write_table(path, planted(50, 20, 3, 3, seed=2), 3)
    table, s = read_table(path)
    lines = programs("packed-factorizer-serial", "-s", path, "--sweep", f"{k_min}:{k_max}", "--seed", seed, "--rounds", 3,
                     "-D", tmp_path / "u.txt", "-b", tmp_path / "b.txt").stdout.splitlines()
    result = maxmin.sweep(table, k_min, k_max, seed=seed, rounds=3, levels=s)
    assert result.ks == list(range(k_min, k_max + 1))
    assert all(later <= earlier for earlier, later in zip(result.errors, result.errors[1:]))
    for line, step in zip(lines, result, strict=True):
        fields = dict(field.split("=") for field in line.split())
        assert (fields["k"], fields["objective"], fields["explained"]) == (
            str(step.k), f"{step.objective:.6g}", f"{step.explained:.6f}")
        assert result_file(step.usage, step.k, s) == (tmp_path / f"u.k{step.k}.txt").read_text()
        assert result_file(step.basis.T, step.k, s) == (tmp_path / f"b.k{step.k}.txt").read_text()


@pytest.mark.parametrize("name, k", [("grades.txt", 2), ("dna.txt", 3)])
def test_score_gives_the_figures_of_factorization_score(tmp_path, programs, name, k):
    path = EXAMPLES / name
    table, s = read_table(path)
    programs("packed-factorizer-serial", "-s", path, "-k", k, "--seed", 1, "--rounds", 2, "-D", tmp_path / "u.txt", "-b",
             tmp_path / "b.txt")
    programs("factorization-score", "-s", path, "-D", tmp_path / "u.txt", "-b", tmp_path / "b.txt", "--report",
             tmp_path / "score.json")
    expected = json.loads((tmp_path / "score.json").read_text())
    usage, _ = read_table_lines(tmp_path / "u.txt")
    basis, _ = read_table_lines(tmp_path / "b.txt")
    figures = maxmin.score(table, usage, basis.T, levels=s)
    assert (figures.rows, figures.columns, figures.factors, figures.levels) == (
        expected["rows"], expected["columns"], expected["factors"], expected["levels"])
    assert (figures.error, figures.empty_error) == (expected["error"], expected["empty_error"])
    assert figures.objective_exact.numerator == expected["objective_exact"]["numerator"]
    assert figures.objective_exact.denominator == expected["objective_exact"]["denominator"]
    assert figures.explained == pytest.approx(expected["explained_fraction"])
    if s == 2:
        assert (figures.false_positives, figures.false_negatives) == (expected["false_positives"],
                                                                      expected["false_negatives"])
    else:
        assert figures.cells_by_difference == {c["difference"]: c["cells"] for c in expected["cells_by_difference"]}


def read_table_lines(path):
    numbers = np.array(path.read_text().split(), dtype=np.int64)
    lines, k, s = (int(x) for x in numbers[:3])
    return numbers[3:].reshape(lines, k), s


def test_score_and_reconstruct_agree_with_plain_loops():
    rng = np.random.default_rng(9)
    data, usage, basis = rng.integers(0, 4, (9, 7)), rng.integers(0, 4, (9, 3)), rng.integers(0, 4, (3, 7))
    expected = np.array([[max(min(usage[i, l], basis[l, j]) for l in range(3)) for j in range(7)] for i in range(9)])
    assert np.array_equal(maxmin.reconstruct(usage, basis), expected)
    figures = maxmin.score(data, usage, basis)
    assert figures.error == np.abs(data - expected).sum() and figures.levels == 4
    assert sum(figures.cells_by_difference.values()) == data.size
    assert maxmin.score(np.zeros((2, 2), int), np.zeros((2, 0), int), np.zeros((0, 2), int)).explained is None
