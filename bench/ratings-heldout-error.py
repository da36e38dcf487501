#!/usr/bin/python3
"""Mean absolute error of a factorization (usage and basis files as the factorizers write them)
on the listed cells of a MatrixMarket file, the held-out cells of bench/measure-ratings.sh.

Usage: bench/ratings-heldout-error.py USAGE_FILE BASIS_FILE CELLS.mtx
"""
import sys

import numpy as np
import pandas as pd


def read_result(path):
    """The n × k values of a usage or basis file (numLines, k, s, then the lines)."""
    with open(path) as text:
        lines, k, _ = (int(text.readline()) for _ in range(3))
        values = np.array(text.read().split(), dtype=np.int16)
    return values.reshape(lines, k)


def main():
    usage, basis = read_result(sys.argv[1]), read_result(sys.argv[2])
    cells = pd.read_csv(sys.argv[3], sep=" ", comment="%", header=None, skiprows=2, names=["i", "j", "v"])
    i, j, value = cells["i"].to_numpy() - 1, cells["j"].to_numpy() - 1, cells["v"].to_numpy()
    reconstructed = np.zeros(len(value), dtype=np.int16)
    for l in range(usage.shape[1]):
        np.maximum(reconstructed, np.minimum(usage[i, l], basis[j, l]), out=reconstructed)
    print(f"{np.abs(reconstructed.astype(np.int64) - value).mean():.6f}")


if __name__ == "__main__":
    main()
