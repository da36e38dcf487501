"""Factorization, sweep, scoring and reconstruction of integer tables under max-min composition."""

import numbers
from fractions import Fraction

import numpy as np

from . import _engine

__all__ = ["Factorization", "Score", "Sweep", "SweepStep", "factorize", "reconstruct", "score", "sweep"]

_MAX_ROUNDS = 1000000
_MAX_THREADS = 1024
_MAX_SEED = 4294967295
_MAX_SECONDS = 1000000000


def _is_data_frame(value):
    return type(value).__name__ == "DataFrame" and type(value).__module__.startswith("pandas")


def _as_table(data, what="data"):
    """(2-D integer or bool ndarray, DataFrame or None) for an array, array-like or DataFrame.

    Float arrays are accepted when every value is a whole number; anything else that is not an
    integer or bool array raises TypeError, a shape other than 2-D ValueError.
    """
    frame = data if _is_data_frame(data) else None
    array = frame.to_numpy() if frame is not None else np.asarray(data)
    if array.ndim != 2:
        raise ValueError(f"the {what} must be a 2-D array, not one of {array.ndim} dimensions")
    kind = array.dtype.kind
    if kind == "f":
        bad = ~np.isfinite(array)
        bad[~bad] = array[~bad] != np.floor(array[~bad])
        if bad.any():
            i, j = (int(x) for x in np.argwhere(bad)[0])
            raise ValueError(f"{what}: value {array[i, j]!r} at row {i}, column {j} is not a whole number")
        array = array.astype(np.int64)
    elif kind == "O" and array.size and all(isinstance(v, (numbers.Integral, np.bool_)) for v in array.flat):
        array = array.astype(np.int64)
    elif kind not in "biu":
        raise TypeError(f"the {what} must be an array of integers or booleans, not of dtype {array.dtype}")
    if not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    return array, frame


def _as_observed_table(data, what="data"):
    """(2-D integer ndarray, DataFrame or None, missing) like _as_table, with cells never observed.

    A NaN of a float array or DataFrame, or a masked cell of a numpy masked array, is a missing
    cell: it becomes -1, the engine's missing value, and `missing` is True. Without such a cell
    the result is _as_table's, with `missing` False, so the run is the one without missing cells.
    """
    if np.ma.isMaskedArray(data):
        unobserved = np.ma.getmaskarray(data)
        if unobserved.any():
            array, _ = _as_table(np.ma.filled(data, 0), what)
            return _with_missing(array, unobserved, what), None, True
        data = np.ma.getdata(data)
    frame = data if _is_data_frame(data) else None
    array = frame.to_numpy() if frame is not None else np.asarray(data)
    if array.ndim == 2 and array.dtype.kind == "f":
        unobserved = np.isnan(array)
        if unobserved.any():
            table, _ = _as_table(np.where(unobserved, 0.0, array), what)
            return _with_missing(table, unobserved, what), frame, True
    array, frame = _as_table(data, what)
    return array, frame, False


def _with_missing(array, unobserved, what):
    """`array` (int) with -1 in the unobserved cells; a negative observed value raises ValueError."""
    array = array.astype(np.int64)
    negative = (array < 0) & ~unobserved
    if negative.any():
        i, j = (int(x) for x in np.argwhere(negative)[0])
        raise ValueError(f"{what}: value {array[i, j]} at row {i}, column {j} is negative")
    array[unobserved] = -1
    return array


def _check_int(name, value, low, high, unit):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or not low <= value <= high:
        wording = f"a whole number of {unit} from {low} to {high}" if unit else f"a whole number from {low} to {high}"
        if not isinstance(value, numbers.Integral) or isinstance(value, bool):
            raise TypeError(f"invalid {name} {value!r}: expected {wording}")
        raise ValueError(f"invalid {name} {value!r}: expected {wording}")
    return int(value)


def _check_flag(name, value):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"invalid {name} {value!r}: expected True or False")
    return bool(value)


def _check_init(value):
    if not isinstance(value, str) or value not in ("farthest", "gain"):
        raise (ValueError if isinstance(value, str) else TypeError)(f"invalid init {value!r}: expected 'farthest' or 'gain'")
    return value == "gain"


def _run_options(levels, seed, rounds, threads, time_limit):
    if levels is not None:
        if isinstance(levels, bool) or not isinstance(levels, numbers.Integral):
            raise TypeError(f"invalid number of levels {levels!r} (an integer from 2 to 2147483647)")
        if not 2 <= levels <= 2147483647:
            raise ValueError(f"invalid number of levels '{levels}' (an integer from 2 to 2147483647)")
        levels = int(levels)
    if seed is not None:
        seed = _check_int("seed", seed, 0, _MAX_SEED, "")
    rounds = _check_int("rounds", rounds, 1, _MAX_ROUNDS, "rounds")
    threads = 0 if threads is None else _check_int("threads", threads, 1, _MAX_THREADS, "threads")
    if time_limit is not None:
        if isinstance(time_limit, bool) or not isinstance(time_limit, numbers.Real):
            raise TypeError(f"invalid time_limit {time_limit!r}: expected a number of seconds from 0 to {_MAX_SECONDS}")
        if not 0 <= time_limit <= _MAX_SECONDS:
            raise ValueError(f"invalid time_limit {time_limit!r}: expected a number of seconds from 0 to {_MAX_SECONDS}")
        time_limit = float(time_limit)
    return levels, seed, rounds, threads, time_limit


def _check_k(name, k, n):
    if isinstance(k, bool) or not isinstance(k, numbers.Integral):
        raise TypeError(f"invalid {name} {k!r}: expected a whole number of factors")
    if not 0 <= k <= n and name == "k":
        raise ValueError(f"the number of factors k is {k}; it must lie between 0 and the number of data rows n = {n}")
    return int(k)


def _label(usage, basis, frame):
    """usage (n × k) and basis (k × m) as DataFrames labelled like `frame`, or as they are."""
    if frame is None:
        return usage, basis
    import pandas

    factors = pandas.RangeIndex(usage.shape[1], name="factor")
    return (pandas.DataFrame(usage, index=frame.index, columns=factors),
            pandas.DataFrame(basis, index=factors, columns=frame.columns))


class Score:
    """The figures of a factorization (D, U, B), as factorization-score reports them.

    Attributes: ``rows``, ``columns``, ``factors``, ``levels`` (n, m, k, s); ``error`` (the exact
    integer Σ |D − R| with R = U ∘ B); ``objective`` (error / (s − 1)); ``objective_exact`` (the
    same as a Fraction); ``empty_error`` (Σ D, the error at k = 0); ``explained`` (1 − error /
    empty_error, None when Σ D = 0); ``false_positives`` and ``false_negatives`` (cells with
    R = 1, D = 0 and R = 0, D = 1; None unless s = 2); ``cells_by_difference`` (a dict from every
    difference |D − R| that occurs to its number of cells); ``observed_cells`` (the cells these
    figures count: every cell but the missing ones, NaN or masked in the data).
    """

    def __init__(self, figures, rows, columns, factors):
        self.rows, self.columns, self.factors = rows, columns, factors
        self.levels = int(figures["levels"])
        self.error = int(figures["error"])
        self.objective = self.error / (self.levels - 1)
        self.objective_exact = Fraction(self.error, self.levels - 1)
        self.empty_error = int(figures["empty_error"])
        self.explained = None if self.empty_error == 0 else 1.0 - self.error / self.empty_error
        binary = self.levels == 2
        self.false_positives = int(figures["false_positives"]) if binary else None
        self.false_negatives = int(figures["false_negatives"]) if binary else None
        self.cells_by_difference = {int(d): int(c) for d, c in figures["cells_by_difference"]}
        self.observed_cells = rows * columns - int(figures["missing_cells"])

    def __repr__(self):
        return (f"{type(self).__name__}(error={self.error}, objective={self.objective:.6g}, "
                f"explained={self.explained if self.explained is None else round(self.explained, 6)})")


class Factorization:
    """The best pair of a run of :func:`factorize`, with its figures.

    ``usage`` (n × k) and ``basis`` (k × m) are int32 arrays, or DataFrames labelled with the
    data's index and columns when the data was a DataFrame. ``error`` is the exact integer
    Σ |D − R| of the pair (R = U ∘ B), ``objective`` error / (s − 1), ``objective_exact`` the same
    as a Fraction; ``empty_error``, ``explained``, ``false_positives``, ``false_negatives`` and
    ``cells_by_difference`` are those of :class:`Score`, computed on first access from the data
    array as it is then (the call keeps a reference to it, not a copy).
    ``seed`` is the seed of the first-row draws (the given one, or the clock's):
    ``factorize(..., seed=result.seed)`` repeats the run. ``rounds`` holds one dict per round
    that has a pair, in round order (``round``, ``error``, ``objective``, ``iterations``,
    ``seconds``, ``finished``); ``round_objectives`` their objectives. ``threads`` is the thread
    count used, ``kernel`` the candidate-error kernel variant, ``levels`` the scale s, ``rows``,
    ``columns`` and ``factors`` n, m and k.
    """

    def __init__(self, raw, array, frame, missing=False):
        usage = raw["usage"]
        basis = np.ascontiguousarray(raw["basis_transposed"].T)
        self.rows, self.columns, self.factors = usage.shape[0], basis.shape[1], usage.shape[1]
        self.levels = int(raw["levels"])
        self.error = int(raw["error"])
        self.objective = self.error / (self.levels - 1)
        self.objective_exact = Fraction(self.error, self.levels - 1)
        self._data, self._usage, self._basis, self._score = array, usage, basis, None
        self._missing = missing
        self.usage, self.basis = _label(usage, basis, frame)
        self.seed = int(raw["seed"])
        self.rounds = list(raw["rounds"])
        self.round_objectives = [entry["objective"] for entry in self.rounds]
        self.threads = int(raw["threads"])
        self.kernel = raw["kernel"]

    def _figures(self):
        if self._score is None:
            figures = _engine.score(self._data, self._usage, self._basis, self.levels, self._missing)
            self._score = Score(figures, self.rows, self.columns, self.factors)
        return self._score

    empty_error = property(lambda self: self._figures().empty_error, doc="Σ D, the error at k = 0")
    explained = property(lambda self: self._figures().explained, doc="1 − error / Σ D; None when Σ D = 0")
    false_positives = property(lambda self: self._figures().false_positives, doc="cells with R = 1, D = 0 (s = 2)")
    false_negatives = property(lambda self: self._figures().false_negatives, doc="cells with R = 0, D = 1 (s = 2)")
    cells_by_difference = property(lambda self: self._figures().cells_by_difference,
                                   doc="{|D − R|: number of cells} for every difference that occurs")

    def reconstruct(self):
        """R = U ∘ B, the reconstruction of the data (a DataFrame when the data was one)."""
        return reconstruct(self.usage, self.basis)

    def __repr__(self):
        return f"Factorization(k={self.factors}, error={self.error}, objective={self.objective:.6g}, seed={self.seed})"


def factorize(data, k, *, levels=None, seed=None, rounds=20, thorough=False, binary_usage=False, threads=None,
              time_limit=None, init="farthest"):
    """Factorize a table of values 0..s−1 into usage U (n × k) and basis B (k × m) under max-min composition.

    ``data`` is a 2-D integer or bool array (any dtype and strides; float arrays of whole numbers
    too) or a pandas DataFrame. A NaN, or a masked cell of a numpy masked array, is a cell never
    observed: the fit leaves it out as packed-factorizer --missing does, ``error`` and every
    figure count the observed cells only, and the pair predicts it. ``levels`` is s (default: the
    largest value + 1, at least 2).
    The run is packed-factorizer's: ``rounds`` randomization rounds whose first rows are drawn
    from the C library's generator seeded with ``seed`` (default: the clock), the thorough search
    with ``thorough``, usage values only 0 and s−1 with ``binary_usage``, ``threads`` threads
    (default: OMP_NUM_THREADS, else the free processors), and no round started after
    ``time_limit`` seconds. ``init`` is the rounds' basis start, ``--init``: ``"farthest"`` (the
    farthest-row rule) or ``"gain"`` (rows of largest cover gain). With the same seed the pair
    equals the programs' files byte for byte.

    Returns a :class:`Factorization`. Raises ValueError for a value outside 0..s−1, k outside
    0..n or another invalid argument, TypeError for a wrong type, TimeoutError when no round
    finished within the time limit, and KeyboardInterrupt on Ctrl-C (the engine stops at its
    next safe point). The computation releases the GIL.
    """
    array, frame, missing = _as_observed_table(data)
    k = _check_k("k", k, array.shape[0])
    levels, seed, rounds, threads, time_limit = _run_options(levels, seed, rounds, threads, time_limit)
    raw = _engine.factorize(array, k, levels, seed, rounds, _check_flag("thorough", thorough),
                            _check_flag("binary_usage", binary_usage), threads, time_limit, missing,
                            gain_start=_check_init(init))
    return Factorization(raw, array, frame, missing)


class SweepStep:
    """One k of a :func:`sweep`: ``k``, ``error``, ``objective``, ``explained``, ``seconds``, ``usage``, ``basis``."""

    def __init__(self, raw, levels, frame):
        self.k = int(raw["k"])
        self.error = int(raw["error"])
        self.objective = self.error / (levels - 1)
        self.explained = float(raw["explained"])
        self.seconds = float(raw["seconds"])
        self.usage, self.basis = _label(raw["usage"], np.ascontiguousarray(raw["basis_transposed"].T), frame)

    def __repr__(self):
        return f"SweepStep(k={self.k}, error={self.error}, explained={self.explained:.6f})"


class Sweep:
    """The steps of :func:`sweep`, k increasing (iterable, indexable).

    ``ks``, ``errors``, ``objectives`` and ``explained`` list the figures per k; ``knee`` is the k
    that ``--sweep-table`` suggests, the knee of the explained fraction: with x and y the k and the
    explained fraction scaled to 0..1 over the steps, the step with the largest y − x (the
    smallest such k; the first k when no step lies above the chord): where adding factors stops
    paying.
    """

    def __init__(self, steps):
        self.steps = steps
        self.ks = [step.k for step in steps]
        self.errors = [step.error for step in steps]
        self.objectives = [step.objective for step in steps]
        self.explained = [step.explained for step in steps]
        self.knee = _knee(self.ks, self.explained)

    def __iter__(self):
        return iter(self.steps)

    def __len__(self):
        return len(self.steps)

    def __getitem__(self, index):
        return self.steps[index]

    def __repr__(self):
        return f"Sweep(ks={self.ks}, errors={self.errors}, knee={self.knee})"


def _knee(ks, explained):
    return _engine.knee(list(ks), [float(x) for x in explained]) if len(ks) else None


def sweep(data, k_min, k_max, *, levels=None, seed=None, rounds=20, binary_usage=False, threads=None, time_limit=None):
    """One factorization per k = k_min..k_max, as packed-factorizer --sweep runs them.

    A thorough run at k_min, then for each further k the best pair of k − 1 plus one new factor,
    seeded and improved, so the error never rises with k. The options are those of
    :func:`factorize` (missing cells too). Returns a :class:`Sweep`; raises ValueError with the
    program's wording for k_min > k_max or k_max above the number of rows.
    """
    array, frame, missing = _as_observed_table(data)
    k_min, k_max = _check_k("k_min", k_min, array.shape[0]), _check_k("k_max", k_max, array.shape[0])
    if not 0 <= k_min < 2**31 or not 0 <= k_max < 2**31:
        raise ValueError(f"invalid value '{k_min}:{k_max}' for option --sweep: expected A:B, two factor counts 0 <= A <= B")
    levels, seed, rounds, threads, time_limit = _run_options(levels, seed, rounds, threads, time_limit)
    raw = _engine.sweep(array, k_min, k_max, levels, seed, rounds, _check_flag("binary_usage", binary_usage), threads,
                        time_limit, missing)
    s = levels if levels is not None else _engine.check(array, None, missing)
    return Sweep([SweepStep(step, s, frame) for step in raw])


def _values(table, what):
    array, _ = _as_table(table, what)
    return array


def score(data, usage, basis, *, levels=None):
    """The figures of factorization-score for data D (n × m), usage U (n × k) and basis B (k × m).

    ``levels`` is s (default: the largest value of the three + 1, at least 2); every value must lie
    in 0..s−1 and the shapes must agree. A NaN or masked cell of the data is missing and counted in
    no figure, as factorization-score --missing does. Returns a :class:`Score`.
    """
    d, _, missing = _as_observed_table(data, "data")
    u, b = _values(usage, "usage"), _values(basis, "basis")
    if levels is None:
        levels = max([2] + [int(a.max()) + 1 for a in (d, u, b) if a.size])
    levels = _run_options(levels, None, 1, None, None)[0]
    figures = _engine.score(d, u, b, levels, missing)
    return Score(figures, d.shape[0], d.shape[1], u.shape[1])


def reconstruct(usage, basis):
    """R = U ∘ B: R(i, j) = max over l of min(U(i, l), B(l, j)) for U (n × k) and B (k × m).

    Returns an int array, or a DataFrame labelled by the usage's index and the basis's columns
    when both are DataFrames.
    """
    u, u_frame = _as_table(usage, "usage")
    b, b_frame = _as_table(basis, "basis")
    if u.shape[1] != b.shape[0]:
        raise ValueError(f"the usage has {u.shape[1]} factors and the basis {b.shape[0]}; they must agree")
    u = u.astype(np.int64, copy=False)
    b = b.astype(np.int64, copy=False)
    result = np.zeros((u.shape[0], b.shape[1]), dtype=np.int64)
    for factor in range(u.shape[1]):
        np.maximum(result, np.minimum.outer(u[:, factor], b[factor, :]), out=result)
    if u_frame is not None and b_frame is not None:
        import pandas

        return pandas.DataFrame(result, index=u_frame.index, columns=b_frame.columns)
    return result
