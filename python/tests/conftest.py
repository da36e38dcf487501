"""Shared fixtures: the example tables, the programs of the build, planted tables."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def read_table(path):
    """A data file in the text form (n m s, then the values) as (array, s)."""
    numbers = np.array(pathlib.Path(path).read_text().split(), dtype=np.int64)
    n, m, s = (int(x) for x in numbers[:3])
    return numbers[3:3 + n * m].reshape(n, m), s


def write_table(path, table, s):
    n, m = table.shape
    lines = [f"{n} {m} {s}"] + [" ".join(str(v) for v in row) for row in table]
    pathlib.Path(path).write_text("\n".join(lines) + "\n")


def result_file(lines, k, s):
    """The text of a usage or basis file: its lines of k values (U, or B transposed)."""
    lines = np.asarray(lines)
    return f"{lines.shape[0]}\n{k}\n{s}\n" + "".join("".join(f"{v} " for v in row) + "\n" for row in lines)


def planted(n, m, k, s, seed, density=0.3):
    """D = U ∘ B for random U, B with about `density` non-zero values."""
    rng = np.random.default_rng(seed)
    u = np.where(rng.random((n, k)) < density, rng.integers(1, s, (n, k)), 0)
    b = np.where(rng.random((k, m)) < density, rng.integers(1, s, (k, m)), 0)
    return np.max(np.minimum(u[:, :, None], b[None, :, :]), axis=1, initial=0)


@pytest.fixture(scope="session")
def programs():
    """Runs a program of the build: programs("packed-factorizer-serial", *args) -> CompletedProcess."""
    directory = os.environ.get("FACTORIZER_BIN_DIR")
    if not directory or not pathlib.Path(directory, "packed-factorizer-serial").exists():
        pytest.skip("FACTORIZER_BIN_DIR does not name a build's bin folder")

    def run(name, *args):
        return subprocess.run([str(pathlib.Path(directory, name)), *map(str, args)], capture_output=True, text=True,
                              check=True)

    return run
