"""Missing cells (NaN, masked arrays) against packed-factorizer --missing and factorization-score --missing."""

import json

import numpy as np
import pytest

import maxmin
from conftest import planted, result_file


def table_with_missing(seed=4):
    """A planted 40 × 15 table, s = 4, about 30 % of its cells NaN."""
    table = planted(40, 15, 3, 4, seed=seed).astype(float)
    rng = np.random.default_rng(seed)
    table[rng.random(table.shape) < 0.3] = np.nan
    return table


def write_csv(path, table):
    path.write_text("".join(",".join("NA" if np.isnan(v) else str(int(v)) for v in row) + "\n" for row in table))


def test_nan_and_masked_cells_fit_as_the_program_fits_missing_cells(tmp_path, programs):
    table = table_with_missing()
    write_csv(tmp_path / "d.csv", table)
    out = programs("packed-factorizer-serial", "-s", tmp_path / "d.csv", "--missing", "NA", "--levels", 4, "-k", 3, "--seed",
                   5, "--rounds", 3, "-D", tmp_path / "u.txt", "-b", tmp_path / "b.txt").stdout
    observed = int(np.sum(~np.isnan(table)))
    assert f"(observed cells: {observed})" in out
    masked = np.ma.masked_array(np.nan_to_num(table).astype(np.int64), mask=np.isnan(table))
    for data in (table, masked):
        result = maxmin.factorize(data, 3, levels=4, seed=5, rounds=3, threads=1)
        assert result_file(result.usage, 3, 4) == (tmp_path / "u.txt").read_text()
        assert result_file(result.basis.T, 3, 4) == (tmp_path / "b.txt").read_text()
        assert f"Done: best result={result.objective:.6g} " in out
        reconstruction = maxmin.reconstruct(result.usage, result.basis)
        seen = ~np.isnan(table)
        assert result.error == int(np.abs(reconstruction[seen] - table[seen]).sum())
        assert sum(result.cells_by_difference.values()) == observed


def test_score_counts_the_observed_cells_as_factorization_score_does(tmp_path, programs):
    table = table_with_missing(seed=7)
    write_csv(tmp_path / "d.csv", table)
    programs("packed-factorizer-serial", "-s", tmp_path / "d.csv", "--missing", "NA", "--levels", 4, "-k", 2, "--seed", 1,
             "-D", tmp_path / "u.txt", "-b", tmp_path / "b.txt")
    programs("factorization-score", "-s", tmp_path / "d.csv", "--missing", "NA", "--levels", 4, "-D", tmp_path / "u.txt",
             "-b", tmp_path / "b.txt", "--report", tmp_path / "s.json")
    expected = json.loads((tmp_path / "s.json").read_text())
    usage = np.array((tmp_path / "u.txt").read_text().split()[3:], dtype=np.int64).reshape(40, 2)
    basis = np.array((tmp_path / "b.txt").read_text().split()[3:], dtype=np.int64).reshape(15, 2).T
    figures = maxmin.score(table, usage, basis, levels=4)
    assert figures.observed_cells == expected["observed_cells"]
    assert (figures.error, figures.empty_error) == (expected["error"], expected["empty_error"])
    assert figures.cells_by_difference == {c["difference"]: c["cells"] for c in expected["cells_by_difference"]}


def test_without_a_missing_cell_nothing_changes_and_bad_values_are_refused():
    table = planted(30, 12, 2, 3, seed=3)
    plain = maxmin.factorize(table, 2, seed=2, rounds=2, threads=1)
    for same in (table.astype(float), np.ma.masked_array(table, mask=False)):
        again = maxmin.factorize(same, 2, seed=2, rounds=2, threads=1)
        assert (again.usage == plain.usage).all() and (again.basis == plain.basis).all() and again.error == plain.error
    assert maxmin.score(table, plain.usage, plain.basis).observed_cells == 30 * 12
    with_negative = table.astype(float)
    with_negative[0, 0], with_negative[1, 1] = np.nan, -1.0
    with pytest.raises(ValueError, match="value -1 at row 1, column 1 is negative"):
        maxmin.factorize(with_negative, 1)
    with pytest.raises(ValueError, match="not a whole number"):
        maxmin.factorize(np.where(table == 0, np.inf, table), 1)
