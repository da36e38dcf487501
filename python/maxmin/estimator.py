"""MaxMinFactorization: the factorization as a scikit-learn style transformer."""

import numbers

import numpy as np

from . import _core, _engine

try:  # scikit-learn is optional: with it the estimator is a BaseEstimator and TransformerMixin.
    from sklearn.base import BaseEstimator, TransformerMixin
    from sklearn.exceptions import NotFittedError
except ImportError:  # pragma: no cover - exercised only where scikit-learn is missing
    import inspect

    class NotFittedError(ValueError, AttributeError):
        """Raised when an estimator is used before fit."""

    class BaseEstimator:
        """get_params/set_params from the constructor's keyword arguments, as scikit-learn does."""

        @classmethod
        def _get_param_names(cls):
            return sorted(name for name, parameter in inspect.signature(cls.__init__).parameters.items()
                          if name != "self" and parameter.kind != parameter.VAR_KEYWORD)

        def get_params(self, deep=True):
            """The constructor's parameters and their values."""
            return {name: getattr(self, name) for name in self._get_param_names()}

        def set_params(self, **params):
            """Sets constructor parameters; returns the estimator."""
            valid = self._get_param_names()
            for name, value in params.items():
                if name not in valid:
                    raise ValueError(f"invalid parameter {name!r} for estimator {type(self).__name__}")
                setattr(self, name, value)
            return self

    class TransformerMixin:
        """fit_transform as fit followed by transform."""

        def fit_transform(self, X, y=None, **fit_params):
            return self.fit(X, y, **fit_params).transform(X)


class MaxMinFactorization(TransformerMixin, BaseEstimator):
    """Max-min factorization X ≈ U ∘ B as a transformer: rows of X become their usage rows U.

    Parameters are those of :func:`maxmin.factorize`: ``n_components`` (k), ``levels`` (s; default
    the training data's largest value + 1), ``random_state`` (an int seed, a
    numpy RandomState to draw one from, or None for the clock), ``thorough``, ``rounds``,
    ``binary_usage``, ``threads``, ``time_limit``.

    After ``fit``: ``components_`` (the basis B, k × m), ``usage_`` (the fitted U, n × k),
    ``reconstruction_err_`` (the exact Σ |X − U ∘ B| of the fitted pair), ``objective_``,
    ``levels_``, ``seed_``, ``n_features_in_``, ``n_components_``. ``transform`` gives new rows
    their usage against the fixed basis by the engine's usage pass alone (the greedy cover of each
    row), ``inverse_transform`` maps usage rows back to U ∘ B, and ``score`` is the negative
    error of reconstructing X from its transform (higher is better, for GridSearchCV).
    """

    def __init__(self, n_components=2, *, levels=None, random_state=None, thorough=False, rounds=20,
                 binary_usage=False, threads=None, time_limit=None):
        self.n_components = n_components
        self.levels = levels
        self.random_state = random_state
        self.thorough = thorough
        self.rounds = rounds
        self.binary_usage = binary_usage
        self.threads = threads
        self.time_limit = time_limit

    def _seed(self):
        state = self.random_state
        if state is None or isinstance(state, numbers.Integral):
            return state
        if isinstance(state, np.random.RandomState):
            return int(state.randint(0, 2**32, dtype=np.uint64))
        raise TypeError(f"invalid random_state {state!r}: expected None, an int or a numpy RandomState")

    def fit(self, X, y=None):
        """Factorizes X (n × m, values 0..s−1); returns the estimator."""
        result = _core.factorize(X, self.n_components, levels=self.levels, seed=self._seed(), rounds=self.rounds,
                                 thorough=self.thorough, binary_usage=self.binary_usage, threads=self.threads,
                                 time_limit=self.time_limit)
        self._set_fitted(result)
        return self

    def fit_transform(self, X, y=None):
        """Fits and returns the fitted usage U (n × k)."""
        return self.fit(X, y).usage_

    def _set_fitted(self, result):
        self.usage_ = np.asarray(result.usage)
        self.components_ = np.asarray(result.basis)
        self.reconstruction_err_ = result.error
        self.objective_ = result.objective
        self.levels_ = result.levels
        self.seed_ = result.seed
        self.n_components_ = self.components_.shape[0]
        self.n_features_in_ = self.components_.shape[1]

    def _check_fitted(self):
        if not hasattr(self, "components_"):
            raise NotFittedError(f"This {type(self).__name__} instance is not fitted yet; call fit first")

    def _check_features(self, X):
        array, _ = _core._as_table(X)
        if array.shape[1] != self.n_features_in_:
            raise ValueError(f"X has {array.shape[1]} columns; the estimator was fitted with {self.n_features_in_}")
        return array

    def transform(self, X):
        """Usage rows of X (n' × m, values 0..s−1) against the fitted basis: an n' × k array."""
        self._check_fitted()
        array = self._check_features(X)
        threads = 0 if self.threads is None else _core._check_int("threads", self.threads, 1, _core._MAX_THREADS, "threads")
        raw = _engine.fit_usage(array, self.components_, self.levels_,
                                _core._check_flag("binary_usage", self.binary_usage), threads)
        return raw["usage"]

    def inverse_transform(self, X):
        """U ∘ B for usage rows X (n' × k) and the fitted basis: an n' × m array."""
        self._check_fitted()
        return _core.reconstruct(X, self.components_)

    def score(self, X, y=None):
        """−Σ |X − inverse_transform(transform(X))|: higher is better."""
        array = self._check_features(X)
        return -float(np.abs(array.astype(np.int64) - self.inverse_transform(self.transform(array))).sum())
