#!/usr/bin/python3
"""Writes a planted ratings table as MatrixMarket files: ROWS users × COLS items, ratings 1..5
(s = 6, 0 is never a rating), a share OBSERVED of the cells listed and every other cell unlisted.

The planted pair: each user has two of K factors at a level 1..5, each factor covers about a third
of the items at a level 1..5; a user's rating of an item is the max-min composition of the two,
raised to 1 where it is 0, and 10 % of the listed ratings are moved one step up or down (within
1..5) as noise. The listed cells are drawn uniformly.

Files in DIR: ratings.mtx (every listed cell), train.mtx and test.mtx (a random tenth of the listed
cells in test.mtx, the rest in train.mtx), item-mean.txt (the held-out mean absolute error of
predicting each test cell by its item's mean training rating rounded to a level, the global mean
for an item without one) and planted.txt (the planted pair's mean absolute error on test.mtx,
which is the noise's).

Usage: bench/write-planted-ratings.py DIR [ROWS COLS OBSERVED K SEED]
"""
import os
import sys

import numpy as np
import pandas as pd


def write_mtx(path, rows, cols, i, j, v):
    with open(path, "w") as out:
        out.write("%%MatrixMarket matrix coordinate integer general\n")
        out.write(f"{rows} {cols} {len(v)}\n")
        pd.DataFrame({"i": i + 1, "j": j + 1, "v": v}).to_csv(out, sep=" ", header=False, index=False)


def main():
    directory = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    cols = int(sys.argv[3]) if len(sys.argv) > 3 else 5_000
    observed = float(sys.argv[4]) if len(sys.argv) > 4 else 0.02
    k = int(sys.argv[5]) if len(sys.argv) > 5 else 8
    seed = int(sys.argv[6]) if len(sys.argv) > 6 else 1
    rng = np.random.default_rng(seed)
    os.makedirs(directory, exist_ok=True)

    usage = np.zeros((rows, k), dtype=np.int8)
    for _ in range(2):
        usage[np.arange(rows), rng.integers(0, k, rows)] = rng.integers(1, 6, rows)
    basis = np.where(rng.random((k, cols)) < 1 / 3, rng.integers(1, 6, (k, cols)), 0).astype(np.int8)

    # Listed cells: distinct row-major indices, drawn with a little surplus and cut to the count.
    count = int(round(rows * cols * observed))
    cells = np.unique(rng.integers(0, rows * cols, int(count * 1.1) + 16, dtype=np.int64))
    cells = np.sort(rng.permutation(cells)[:count])
    i, j = cells // cols, cells % cols
    planted = np.zeros(len(cells), dtype=np.int8)
    for l in range(k):
        np.maximum(planted, np.minimum(usage[i, l], basis[l, j]), out=planted)
    planted = np.maximum(planted, 1)
    noisy = rng.random(len(cells)) < 0.1
    ratings = planted.copy()
    ratings[noisy] = np.clip(planted[noisy] + rng.choice([-1, 1], int(noisy.sum())), 1, 5)

    write_mtx(os.path.join(directory, "ratings.mtx"), rows, cols, i, j, ratings)
    test = rng.random(len(cells)) < 0.1
    write_mtx(os.path.join(directory, "train.mtx"), rows, cols, i[~test], j[~test], ratings[~test])
    write_mtx(os.path.join(directory, "test.mtx"), rows, cols, i[test], j[test], ratings[test])

    sums = np.bincount(j[~test], weights=ratings[~test], minlength=cols)
    counts = np.bincount(j[~test], minlength=cols)
    global_mean = ratings[~test].mean()
    means = np.where(counts > 0, sums / np.maximum(counts, 1), global_mean)
    predicted = np.clip(np.floor(means + 0.5), 0, 5)
    with open(os.path.join(directory, "item-mean.txt"), "w") as out:
        out.write(f"{np.abs(predicted[j[test]] - ratings[test]).mean():.6f}\n")
    with open(os.path.join(directory, "planted.txt"), "w") as out:
        out.write(f"{np.abs(planted[test].astype(int) - ratings[test]).mean():.6f}\n")


if __name__ == "__main__":
    main()
