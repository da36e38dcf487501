"""MaxMinFactorization: fit, transform, inverse_transform, parameters, Pipeline and GridSearchCV."""

import numpy as np
import pytest

import maxmin
from conftest import planted


def greedy_usage(row, basis, s):
    """The usage pass of one row: from zeros, repeatedly the single raise that lowers the error most."""
    k = basis.shape[0]
    values = np.zeros(k, dtype=np.int64)

    def error(v):
        return np.abs(row - np.max(np.minimum(v[:, None], basis), axis=0, initial=0)).sum()

    best = error(values)
    while True:
        choice = None
        for factor in range(k):
            for value in range(values[factor] + 1, s):
                candidate = values.copy()
                candidate[factor] = value
                if (e := error(candidate)) < best:
                    best, choice = e, candidate
        if choice is None:
            return values
        values = choice


@pytest.fixture
def table():
    return planted(80, 25, 3, 3, seed=6, density=0.35)


def test_fit_transform_inverse_transform(table):
    model = maxmin.MaxMinFactorization(3, random_state=4, rounds=5)
    usage = model.fit_transform(table)
    result = maxmin.factorize(table, 3, seed=4, rounds=5)
    assert np.array_equal(usage, result.usage) and np.array_equal(model.components_, result.basis)
    assert model.reconstruction_err_ == result.error and model.levels_ == 3 and model.n_features_in_ == 25
    assert np.array_equal(model.inverse_transform(usage), result.reconstruct())
    new = np.random.default_rng(1).integers(0, 3, (15, 25))
    transformed = model.transform(new)
    assert transformed.shape == (15, 3)
    expected = np.array([greedy_usage(row, model.components_, 3) for row in new])
    assert np.array_equal(transformed, expected)
    assert model.score(new) == -np.abs(new - model.inverse_transform(transformed)).sum()


@pytest.mark.parametrize("seed", [0, 3])
def test_transform_of_the_training_data_gives_the_fitted_usage(table, seed):
    # The rounds end at a fixed point of the alternating passes here, whose usage is the usage pass
    # of its own basis.
    model = maxmin.MaxMinFactorization(3, random_state=seed, rounds=2).fit(table)
    assert np.array_equal(model.transform(table), model.usage_)
    assert model.score(table) == -model.reconstruction_err_


@pytest.mark.parametrize("call, error, message", [
    (lambda m: m.transform(np.zeros((2, 25), int)), ValueError, r"not fitted yet"),
    (lambda m: m.fit(np.zeros((3, 4), int)).transform(np.zeros((2, 5), int)), ValueError,
     r"X has 5 columns; the estimator was fitted with 4"),
    (lambda m: m.fit(np.eye(3, dtype=int)).transform(np.full((1, 3), 2)), ValueError, r"value 2 at row 0, column 0 is outside 0\.\.1"),
    (lambda m: m.set_params(n_components=9).fit(np.eye(3, dtype=int)), ValueError, r"the number of factors k is 9"),
    (lambda m: m.set_params(random_state="x").fit(np.eye(3, dtype=int)), TypeError, r"invalid random_state"),
    (lambda m: m.set_params(colour=1), ValueError, r"[Ii]nvalid parameter"),
])
def test_estimator_errors(call, error, message):
    with pytest.raises(error, match=message):
        call(maxmin.MaxMinFactorization(2, rounds=2, random_state=0))


def test_parameters_round_trip():
    model = maxmin.MaxMinFactorization(4, levels=5, random_state=np.random.RandomState(3), thorough=True)
    params = model.get_params()
    assert params["n_components"] == 4 and params["levels"] == 5 and params["thorough"] is True
    assert model.set_params(n_components=2).n_components == 2
    seeded = maxmin.MaxMinFactorization(2, random_state=np.random.RandomState(3), rounds=2).fit(np.eye(4, dtype=int))
    assert seeded.seed_ == np.random.RandomState(3).randint(0, 2**32, dtype=np.uint64)


def test_pipeline_and_grid_search(table):
    sklearn = pytest.importorskip("sklearn", reason="scikit-learn (python3-sklearn) is not installed")
    from sklearn.base import clone
    from sklearn.linear_model import LogisticRegression
    from sklearn.model_selection import GridSearchCV
    from sklearn.pipeline import Pipeline

    assert sklearn and clone(maxmin.MaxMinFactorization(3, levels=3)).get_params()["levels"] == 3
    labels = (table.sum(axis=1) > np.median(table.sum(axis=1))).astype(int)
    pipeline = Pipeline([("factors", maxmin.MaxMinFactorization(levels=3, random_state=1, rounds=2)),
                         ("classify", LogisticRegression())])
    search = GridSearchCV(pipeline, {"factors__n_components": [1, 3]}, cv=2).fit(table, labels)
    assert search.best_params_["factors__n_components"] in (1, 3)
    assert search.predict(table).shape == (80,)
    grid = GridSearchCV(maxmin.MaxMinFactorization(levels=3, random_state=1, rounds=2), {"n_components": [1, 3]}, cv=2)
    assert grid.fit(table).best_params_ == {"n_components": 3}


def test_the_estimator_works_without_scikit_learn():
    import subprocess
    import sys

    script = """
import sys
sys.modules["sklearn"] = None
import numpy as np
import maxmin
model = maxmin.MaxMinFactorization(2, random_state=1, rounds=2)
assert model.set_params(levels=2).get_params()["levels"] == 2
usage = model.fit_transform(np.eye(4, dtype=int))
assert usage.shape == (4, 2) and model.transform(np.eye(4, dtype=int)).shape == (4, 2)
try:
    model.set_params(colour=1)
except ValueError as error:
    print("ok", error)
"""
    output = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert output.startswith("ok invalid parameter 'colour'")
