"""factorize against packed-factorizer-serial, argument checking, dtypes and DataFrames."""

import json

import numpy as np
import pytest

import maxmin
from conftest import EXAMPLES, planted, read_table, result_file, write_table


def random_table(path):
    rng = np.random.default_rng(5)
    table = np.where(rng.random((70, 23)) < 0.5, rng.integers(0, 5, (70, 23)), 0)
    write_table(path, table, 5)
    return path


@pytest.mark.parametrize("name, k, seed, rounds, thorough, binary, init", [
    ("grades.txt", 2, 7, 20, False, False, "farthest"),
    ("grades.txt", 2, 3, 5, True, False, "farthest"),
    ("dna.txt", 8, 12345, 3, False, False, "farthest"),
    ("dna.txt", 8, 12345, 3, False, False, "gain"),
    ("dna.txt", 4, 99, 1, True, False, "farthest"),
    ("random", 4, 11, 6, False, True, "gain"),
    ("random", 3, 2024, 4, True, False, "farthest"),
])
def test_same_seed_gives_the_programs_files(tmp_path, programs, name, k, seed, rounds, thorough, binary, init):
    path = random_table(tmp_path / "random.txt") if name == "random" else EXAMPLES / name
    table, s = read_table(path)
    options = ["--thorough"] if thorough else []
    options += ["-e"] if binary else []
    options += ["--init", init]
    programs("packed-factorizer-serial", "-s", path, "-k", k, "--seed", seed, "--rounds", rounds, "-D",
             tmp_path / "u.txt", "-b", tmp_path / "b.txt", "--report", tmp_path / "r.json", *options)
    report = json.loads((tmp_path / "r.json").read_text())
    result = maxmin.factorize(table, k, levels=s, seed=seed, rounds=rounds, thorough=thorough, binary_usage=binary,
                              threads=2, init=init)
    assert result_file(result.usage, k, s) == (tmp_path / "u.txt").read_text()
    assert result_file(result.basis.T, k, s) == (tmp_path / "b.txt").read_text()
    best = report["best"]
    assert (result.error, result.empty_error, result.seed) == (best["error"], best["empty_error"], report["seed"])
    assert result.objective == pytest.approx(best["objective"])
    assert result.round_objectives == [r["objective"] for r in report["round_results"]]
    if s == 2:
        assert (result.false_positives, result.false_negatives) == (best["false_positives"], best["false_negatives"])
    else:
        assert result.false_positives is None
        assert result.cells_by_difference == {c["difference"]: c["cells"] for c in best["cells_by_difference"]}


def test_result_figures_and_reconstruction():
    table = planted(40, 30, 3, 4, seed=1)
    result = maxmin.factorize(table, 3, seed=5, rounds=4)
    reconstruction = result.reconstruct()
    assert result.error == np.abs(table - reconstruction).sum()
    assert result.empty_error == table.sum()
    assert result.explained == pytest.approx(1 - result.error / table.sum())
    assert result.levels == table.max() + 1
    assert result.usage.shape == (40, 3) and result.basis.shape == (3, 30)
    assert len(result.rounds) == 4 and min(result.round_objectives) == result.objective


def test_every_dtype_gives_the_same_pair():
    table = planted(30, 12, 2, 2, seed=3)
    expected = maxmin.factorize(table.astype(np.int64), 2, seed=1, rounds=3)
    strided = np.zeros((30, 24), np.int16)
    strided[:, ::2] = table
    for data in (table.astype(bool), table.astype(np.uint8), table.astype(np.int8), table.astype(np.uint64),
                 table.astype(np.float32), table.astype(">i4"), np.asfortranarray(table), strided[:, ::2],
                 table.tolist()):
        result = maxmin.factorize(data, 2, seed=1, rounds=3)
        assert np.array_equal(result.usage, expected.usage) and np.array_equal(result.basis, expected.basis)
        assert result.error == expected.error


def test_data_frame_gives_labelled_results():
    pandas = pytest.importorskip("pandas", reason="pandas (python3-pandas) is not installed")
    table = planted(12, 5, 2, 3, seed=4)
    frame = pandas.DataFrame(table, index=[f"person {i}" for i in range(12)], columns=list("abcde"))
    result = maxmin.factorize(frame, 2, seed=2, rounds=2)
    plain = maxmin.factorize(table, 2, seed=2, rounds=2)
    assert list(result.usage.index) == list(frame.index) and list(result.basis.columns) == list("abcde")
    assert list(result.usage.columns) == [0, 1] == list(result.basis.index)
    assert np.array_equal(result.usage.to_numpy(), plain.usage)
    reconstruction = result.reconstruct()
    assert list(reconstruction.index) == list(frame.index) and list(reconstruction.columns) == list("abcde")


GRID = np.array([[0, 1, 2], [2, 1, 0]])


@pytest.mark.parametrize("call, error, message", [
    (lambda: maxmin.factorize(np.array([[0, 1], [3, 0]]), 1, levels=3), ValueError,
     r"^data: value 3 at row 1, column 0 is outside 0\.\.2$"),
    (lambda: maxmin.factorize(np.array([[0, -1]]), 1), ValueError, r"value -1 at row 0, column 1 is outside"),
    (lambda: maxmin.factorize(GRID, 3), ValueError,
     r"^the number of factors k is 3; it must lie between 0 and the number of data rows n = 2$"),
    (lambda: maxmin.factorize(GRID, -1), ValueError, r"the number of factors k is -1"),
    (lambda: maxmin.factorize(GRID, 2**70), ValueError, r"the number of factors k is 1180591620717411303424;"),
    (lambda: maxmin._engine.factorize(GRID, 2**40, None, 1, 1, False, False, 0, None), ValueError,
     r"the number of factors k is 1099511627776; it must lie between 0"),
    (lambda: maxmin._engine.factorize(GRID.astype(">i4"), 1, None, 1, 1, False, False, 0, None), TypeError,
     r"the machine's byte order"),
    (lambda: maxmin._engine.factorize(GRID.astype(object), 1, None, 1, 1, False, False, 0, None), TypeError,
     r"integers or booleans, not of dtype object"),
    (lambda: maxmin._engine.factorize([[0, 1]], 1, None, 1, 1, False, False, 0, None), TypeError, r"incompatible"),
    (lambda: maxmin.factorize(np.zeros((0, 3), int), 0), ValueError, r"the number of rows n is 0; it must be at least 1"),
    (lambda: maxmin.factorize(np.zeros(4, int), 1), ValueError, r"must be a 2-D array, not one of 1 dimensions"),
    (lambda: maxmin.factorize(np.zeros((2, 2, 2), int), 1), ValueError, r"not one of 3 dimensions"),
    (lambda: maxmin.factorize(np.array([[0.5, 1.0]]), 1), ValueError, r"value 0\.5 at row 0, column 0 is not a whole"),
    (lambda: maxmin.factorize(np.array([[np.inf, 1.0]]), 1), ValueError, r"is not a whole number"),
    (lambda: maxmin.factorize(np.array([["a", "b"]]), 1), TypeError, r"integers or booleans, not of dtype <U1"),
    (lambda: maxmin.factorize(GRID, 1.5), TypeError, r"invalid k 1\.5"),
    (lambda: maxmin.factorize(GRID, 1, levels=1), ValueError, r"^invalid number of levels '1' \(an integer from 2"),
    (lambda: maxmin.factorize(GRID, 1, levels=2**64), ValueError, r"^invalid number of levels '18446744073709551616'"),
    (lambda: maxmin.factorize(GRID, 1, rounds=0), ValueError,
     r"^invalid rounds 0: expected a whole number of rounds from 1 to 1000000$"),
    (lambda: maxmin.factorize(GRID, 1, threads=0), ValueError, r"expected a whole number of threads from 1 to 1024"),
    (lambda: maxmin.factorize(GRID, 1, seed=2**32), ValueError, r"expected a whole number from 0 to 4294967295"),
    (lambda: maxmin.factorize(GRID, 1, seed="1"), TypeError, r"invalid seed '1'"),
    (lambda: maxmin.factorize(GRID, 1, time_limit=-1), ValueError, r"a number of seconds from 0 to 1000000000"),
    (lambda: maxmin.factorize(GRID, 1, thorough=1), TypeError, r"invalid thorough 1: expected True or False"),
    (lambda: maxmin.factorize(GRID, 1, init="gains"), ValueError, r"^invalid init 'gains': expected 'farthest' or 'gain'$"),
    (lambda: maxmin.factorize(GRID, 1, init=None), TypeError, r"^invalid init None: expected 'farthest' or 'gain'$"),
    (lambda: maxmin.factorize(GRID, 1, time_limit=0), TimeoutError, r"no round finished within the time limit of 0"),
    (lambda: maxmin.sweep(GRID, 2, 1), ValueError, r"^invalid value '2:1' for option --sweep: the first factor count 2"),
    (lambda: maxmin.sweep(GRID, 0, 3), ValueError, r"the last factor count is above the number of rows n = 2"),
    (lambda: maxmin.score(GRID, np.zeros((2, 1), int), np.zeros((2, 3), int)), ValueError,
     r"^the basis has 2 rows; expected the usage's columns k = 1$"),
    (lambda: maxmin.score(GRID, np.zeros((3, 1), int), np.zeros((1, 3), int)), ValueError,
     r"^the usage has 3 rows; expected the data's rows n = 2$"),
    (lambda: maxmin.score(GRID, np.zeros((2, 1), int), np.full((1, 3), 3), levels=3), ValueError,
     r"^basis: value 3 at row 0, column 0 is outside 0\.\.2$"),
    (lambda: maxmin.reconstruct(np.zeros((2, 2), int), np.zeros((3, 2), int)), ValueError, r"must agree"),
])
def test_bad_arguments_raise_with_the_programs_wording(call, error, message):
    with pytest.raises(error, match=message):
        call()
