#!/usr/bin/python3
"""Blocks matched, error, wall time and peak memory of packed-factorizer on planted block tables.

    bench/planted-blocks.py BUILD_DIR [--work DIR] [--family tune|held-out|growth|smoke]
                            [--only TEXT[,TEXT]] [--modes default,thorough,gain,thorough-gain]
                            [--runs 3] [--seeds 1] [--threads 8] [--rounds 20]
                            [--time-limit SECONDS] [--file FILE:K ...] [--json FILE]
                            [--program PATH] [--baseline PATH]

Planted tables. A case is n × m with s levels and k overlapping blocks. Block l has a row set R_l
(|R_l| rows drawn without replacement) and a column set C_l, and values u_i (i in R_l) and b_j
(j in C_l) drawn uniformly from 1..s−1 (all 1 when s = 2); the planted pair's cell is
max over l of min(u_i, b_j), its usage and basis supports R_l and C_l. The data is the planted
cells with noise: 1 % of the block cells (cells of any block) set to 0 ("dropped"), and a few
cells anywhere — one per 1000 block cells, at least one — given a different value drawn uniformly
("flipped"). The planted error is Σ |D − planted pair| over all cells. Rows and columns of a
block are random, so blocks overlap as random sets do (on 100,000 × 50,000 with 20 blocks of
1500 × 200, about 22,500 rows lie in exactly one block and a few dozen in four). The tables are
MatrixMarket files (coordinate, sorted by row and column) written into the work directory with
numpy from a fixed seed per case, and kept there: a later run reuses them.

Matching rule. Factor f's usage support is {i : U(i, f) > 0}, its basis support
{j : B(f, j) > 0}. A planted block is matched when some factor's usage support has Jaccard index
|A ∩ R_l| / |A ∪ R_l| ≥ 0.9 with R_l and the same factor's basis support ≥ 0.9 with C_l. Two
blocks cannot both match one factor unless their row sets and column sets are each within
Jaccard 0.8 of each other, which random blocks of these sizes never are, so the count is that of
a one-to-one matching.

Modes: default (no option), thorough (--thorough), gain (--init gain), thorough-gain (--thorough
--init gain). The default mode list is default and thorough, plus gain when the program's --help
names --init. Each mode runs --runs times per program seed (--seeds, default 1) on --threads
threads (default 8) with --rounds rounds (default 20); a run with the same seed gives the same
result, so the repeats measure the spread of the wall time and peak memory. Wall time is measured
around the process (reading the file and writing U and B included); peak memory is GNU time's
maximum resident set size. The error is the report's best.error (Σ |D − U∘B|).

Families: tune (the large cases, 100,000 × 50,000 s = 2 k = 20, 30,000 × 20,000 s = 5 k = 12,
and dna-like and digits-like shapes of the shipped examples), held-out (other shapes and planted
seeds, for checking choices made on the tune family), growth (s = 5 tables of blocks n/10 × m/10:
2000² at k = 5, 10, 20 and 1000², 2000², 4000² at k = 10), smoke (one tiny case for CI). With
the growth family the script ends with the fitted exponents of the median wall time per mode: the
least-squares slope of log time against log k (at 2000²) and against log n·m (at k = 10).
--only selects cases whose name contains one of the comma-separated texts (a text no name holds:
no case). --file FILE:K adds a data file at k (errors and times only; no planted blocks); files
are run after the cases, whatever --only says.

--baseline PATH runs a second program (e.g. the same program built before a change) on every case
and mode too, its runs alternating with the first program's, and prints its line below (mode
marked "base") with the ratio of the medians of the wall times (program / baseline).

Prints one line per case, mode and seed: blocks matched (min–max over the runs), error and the
planted error, wall seconds (median, min–max), peak MiB (min–max), and the load average before and
after. The exit status is 1 when a run fails (non-zero exit, no report).
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

# name, n, m, s, k, rows per block, columns per block, planted seed
TUNE = [
    ("1000x1000 s=5 k=20", 1000, 1000, 5, 20, 80, 80, 11),
    ("4000x4000 s=5 k=10", 4000, 4000, 5, 10, 300, 300, 12),
    ("4000x4000 s=5 k=20", 4000, 4000, 5, 20, 200, 200, 13),
    ("16000x16000 s=2 k=20", 16000, 16000, 2, 20, 800, 400, 14),
    ("16000x16000 s=5 k=10", 16000, 16000, 5, 10, 800, 400, 15),
    ("100000x40000 s=2 k=20", 100000, 40000, 2, 20, 1500, 200, 16),
    ("100000x50000 s=2 k=20", 100000, 50000, 2, 20, 1500, 200, 17),
    ("30000x20000 s=5 k=12", 30000, 20000, 5, 12, 1000, 300, 18),
    ("dna-like 3186x180 s=2 k=10", 3186, 180, 2, 10, 300, 20, 19),
    ("digits-like 1797x64 s=17 k=10", 1797, 64, 17, 10, 250, 10, 20),
]
HELD_OUT = [
    ("held 1200x900 s=3 k=8", 1200, 900, 3, 8, 120, 90, 1001),
    ("held 2000x3000 s=2 k=15", 2000, 3000, 2, 15, 150, 200, 1002),
    ("held 6000x2500 s=4 k=12", 6000, 2500, 4, 12, 400, 150, 1003),
    ("held 20000x8000 s=2 k=16", 20000, 8000, 2, 16, 900, 300, 1004),
    ("held 2500x120 s=2 k=8", 2500, 120, 2, 8, 250, 15, 1005),
    ("held 1500x48 s=9 k=8", 1500, 48, 9, 8, 200, 8, 1006),
]
# Growth: time against k at 2000², and against the cells at k = 10; blocks n/10 × m/10.
GROWTH = [
    ("growth 2000x2000 s=5 k=5", 2000, 2000, 5, 5, 200, 200, 2001),
    ("growth 2000x2000 s=5 k=10", 2000, 2000, 5, 10, 200, 200, 2002),
    ("growth 2000x2000 s=5 k=20", 2000, 2000, 5, 20, 200, 200, 2003),
    ("growth 1000x1000 s=5 k=10", 1000, 1000, 5, 10, 100, 100, 2004),
    ("growth 4000x4000 s=5 k=10", 4000, 4000, 5, 10, 400, 400, 2005),
]
SMOKE = [("smoke 300x200 s=3 k=4", 300, 200, 3, 4, 40, 30, 7)]
FAMILIES = {"tune": TUNE, "held-out": HELD_OUT, "growth": GROWTH, "smoke": SMOKE}
MODES = {"default": [], "thorough": ["--thorough"], "gain": ["--init", "gain"],
         "thorough-gain": ["--thorough", "--init", "gain"]}
JACCARD = 0.9


def file_stem(name):
    return "".join(c if c.isalnum() else "_" for c in name)


def plant(case, work):
    """Writes (once) the case's MatrixMarket file and block file; returns their paths."""
    name, n, m, s, k, block_rows, block_cols, seed = case
    stem = work / f"{file_stem(name)}_seed{seed}"
    mtx, blocks = stem.with_suffix(".mtx"), stem.with_suffix(".npz")
    if mtx.exists() and blocks.exists():
        return mtx, blocks
    rng = np.random.default_rng(seed)
    row_sets = [np.sort(rng.choice(n, block_rows, replace=False)) for _ in range(k)]
    col_sets = [np.sort(rng.choice(m, block_cols, replace=False)) for _ in range(k)]
    cells, values = [], []
    for rows, cols in zip(row_sets, col_sets):
        u = rng.integers(1, s, size=rows.size)
        b = rng.integers(1, s, size=cols.size)
        cells.append((rows[:, None].astype(np.int64) * m + cols[None, :]).ravel())
        values.append(np.minimum(u[:, None], b[None, :]).ravel())
    cells, values = np.concatenate(cells), np.concatenate(values)
    # The planted cell is the largest value of the blocks that hold it.
    order = np.lexsort((-values, cells))
    cells, values = cells[order], values[order]
    first = np.ones(cells.size, dtype=bool)
    first[1:] = cells[1:] != cells[:-1]
    planted_cells, planted_values = cells[first], values[first]
    data_values = planted_values.copy()
    num_block_cells = planted_cells.size
    dropped = rng.choice(num_block_cells, num_block_cells // 100, replace=False)
    data_values[dropped] = 0
    num_flips = max(1, num_block_cells // 1000)
    flip_cells = np.unique(rng.integers(0, n * m, size=num_flips, dtype=np.int64))
    # Cells of the table after the drops, flipped cells included (value 0 where not a block cell).
    position = np.searchsorted(planted_cells, flip_cells)
    position_clipped = np.minimum(position, num_block_cells - 1)
    in_blocks = planted_cells[position_clipped] == flip_cells
    old = np.where(in_blocks, data_values[position_clipped], 0)
    new = (old + rng.integers(1, s, size=flip_cells.size)) % s  # a different value, uniform
    data_values[position_clipped[in_blocks]] = new[in_blocks]
    all_cells = np.concatenate([planted_cells, flip_cells[~in_blocks]])
    all_values = np.concatenate([data_values, new[~in_blocks]])
    all_planted = np.concatenate([planted_values, np.zeros((~in_blocks).sum(), dtype=planted_values.dtype)])
    planted_error = int(np.abs(all_values.astype(np.int64) - all_planted).sum())
    keep = all_values != 0
    all_cells, all_values = all_cells[keep], all_values[keep]
    order = np.argsort(all_cells, kind="stable")
    all_cells, all_values = all_cells[order], all_values[order]
    entries = np.column_stack([all_cells // m + 1, all_cells % m + 1, all_values])
    temporary = mtx.with_suffix(".mtx.tmp")
    with open(temporary, "w") as out:
        out.write("%%MatrixMarket matrix coordinate integer general\n")
        out.write(f"{n} {m} {entries.shape[0]}\n")
        np.savetxt(out, entries, fmt="%d")
    np.savez(blocks, planted_error=planted_error, **{f"rows{l}": r for l, r in enumerate(row_sets)},
             **{f"cols{l}": c for l, c in enumerate(col_sets)})
    os.replace(temporary, mtx)
    return mtx, blocks


def read_matrix(path):
    """Rows × k values of a usage file (rows = n) or a transposed basis file (rows = m)."""
    tokens = np.array(path.read_text().split(), dtype=np.int64)
    rows, k = int(tokens[0]), int(tokens[1])
    return tokens[3:3 + rows * k].reshape(rows, k)


def supports(matrix):
    return [np.flatnonzero(matrix[:, f] > 0) for f in range(matrix.shape[1])]


def jaccard(a, b):
    union = np.union1d(a, b).size
    return np.intersect1d(a, b, assume_unique=True).size / union if union else 1.0


def blocks_matched(blocks, usage_path, basis_path):
    k = sum(1 for key in blocks.files if key.startswith("rows"))
    usage, basis = supports(read_matrix(usage_path)), supports(read_matrix(basis_path))
    matched = 0
    for l in range(k):
        rows, cols = blocks[f"rows{l}"], blocks[f"cols{l}"]
        if any(jaccard(rows, u) >= JACCARD and jaccard(cols, b) >= JACCARD for u, b in zip(usage, basis)):
            matched += 1
    return matched, k


def run_once(program, data, levels, k, mode, args, work):
    """(wall seconds, peak MiB, error, usage path, basis path) of one run, or raises RuntimeError."""
    usage, basis, report = work / "usage.txt", work / "basis.txt", work / "report.json"
    command = ["/usr/bin/time", "-f", "%M", program, "-s", str(data), "-k", str(k), "-D", str(usage),
               "-b", str(basis), "--report", str(report), "--rounds", str(args.rounds), "--threads",
               str(args.threads), "--seed", str(args.seed_now), "--no-progress", *MODES[mode]]
    if levels is not None:
        command += ["--levels", str(levels)]
    if args.time_limit is not None:
        command += ["--time-limit", str(args.time_limit)]
    env = dict(os.environ, OMP_WAIT_POLICY="passive")
    start = time.monotonic()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    wall = time.monotonic() - start
    lines = done.stderr.strip().splitlines()
    if done.returncode != 0 or not lines:
        raise RuntimeError(f"{' '.join(command[3:])}: exit status {done.returncode}: {done.stderr.strip()}")
    peak_mib = int(lines[-1]) / 1024.0
    error = json.loads(report.read_text())["best"]["error"]
    return wall, peak_mib, error, usage, basis


def program_modes(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    modes = ["default", "thorough"]
    if "--init" in text:
        modes.append("gain")
    return modes


def summarise(name, mode, seed, walls, peaks, errors, matched, planted_error, ratio_to=None):
    median = statistics.median(walls)
    counts = [count for count, _ in matched]
    if not counts:
        blocks = "-"
    elif min(counts) == max(counts):
        blocks = f"{counts[0]}/{matched[0][1]}"
    else:
        blocks = f"{min(counts)}–{max(counts)}/{matched[0][1]}"
    error = f"{min(errors)}" if min(errors) == max(errors) else f"{min(errors)}–{max(errors)}"
    ratio = f"{min(errors) / planted_error:6.3f}" if planted_error else "     -"
    peak = f"{min(peaks):.1f}–{max(peaks):.1f}"
    versus = f" {median / ratio_to:6.3f}" if ratio_to else ""
    print(f"{name:<32} {mode:<14} {seed:>4} {blocks:>7} {error:>12} {planted_error if planted_error is not None else '-':>10} "
          f"{ratio} {median:9.2f} {min(walls):8.2f}–{max(walls):<8.2f} {peak:>13}{versus}", flush=True)
    return {"case": name, "mode": mode, "seed": seed, "matched": counts, "blocks": matched[0][1] if matched else None,
            "errors": errors, "planted_error": planted_error, "walls": walls, "peak_mib": peaks}


def fitted_exponent(points):
    """Least-squares slope of log y against log x over (x, y) points; None with fewer than two x."""
    if len({x for x, _ in points}) < 2:
        return None
    xs = np.log([x for x, _ in points])
    ys = np.log([y for _, y in points])
    return float(np.polyfit(xs, ys, 1)[0])


def print_growth(records):
    """The fitted exponents of the growth family's median wall times, per mode and program."""
    by_case = {c[0]: c for c in GROWTH}
    for mode in sorted({r["mode"] for r in records if r["case"] in by_case}):
        chosen = [r for r in records if r["mode"] == mode and r["case"] in by_case]
        in_k = [(by_case[r["case"]][4], statistics.median(r["walls"])) for r in chosen
                if by_case[r["case"]][1] == 2000]
        in_cells = [(by_case[r["case"]][1] * by_case[r["case"]][2], statistics.median(r["walls"])) for r in chosen
                    if by_case[r["case"]][4] == 10]
        k_exponent, cell_exponent = fitted_exponent(in_k), fitted_exponent(in_cells)
        def shown(value):
            return "-" if value is None else f"{value:.2f}"
        print(f"# growth {mode:<14} time ~ k^{shown(k_exponent)} (2000², k = 5, 10, 20)   "
              f"time ~ (n·m)^{shown(cell_exponent)} (1000², 2000², 4000², k = 10)", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--work", help="directory for the planted files (default: a temporary one, removed)")
    parser.add_argument("--family", choices=FAMILIES, default="tune")
    parser.add_argument("--only", help="comma-separated texts; run the cases whose name holds one")
    parser.add_argument("--modes", help="comma-separated: " + ", ".join(MODES))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seeds", default="1", help="comma-separated program seeds")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--time-limit", type=float)
    parser.add_argument("--file", action="append", default=[], help="FILE:K, a data file at k")
    parser.add_argument("--json", help="also write every run's figures as JSON to this file")
    parser.add_argument("--program", help="the packed-factorizer to run (default: BUILD_DIR/bin/packed-factorizer)")
    parser.add_argument("--baseline", help="a second packed-factorizer run alternately with the first, for time ratios")
    args = parser.parse_args()
    program = args.program or str(pathlib.Path(args.build) / "bin" / "packed-factorizer")
    modes = args.modes.split(",") if args.modes else program_modes(program)
    for mode in modes:
        if mode not in MODES:
            parser.error(f"unknown mode {mode}")
    seeds = [int(x) for x in args.seeds.split(",")]
    cases = FAMILIES[args.family]
    if args.only:
        cases = [c for c in cases if any(text in c[0] for text in args.only.split(","))]
    files = args.file
    temporary = None
    if args.work:
        work = pathlib.Path(args.work)
        work.mkdir(parents=True, exist_ok=True)
    else:
        temporary = tempfile.TemporaryDirectory()
        work = pathlib.Path(temporary.name)

    print(f"# {program}: threads {args.threads}, rounds {args.rounds}, runs {args.runs}, seeds {args.seeds}, "
          f"load {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}", flush=True)
    if args.baseline:
        print(f"# baseline: {args.baseline}", flush=True)
    print(f"{'case':<32} {'mode':<14} {'seed':>4} {'matched':>7} {'error':>12} {'planted':>10} {'ratio':>6} "
          f"{'wall s':>9} {'min–max':>17} {'peak MiB':>13}{' vs base' if args.baseline else ''}", flush=True)
    records, failures = [], 0
    jobs = []
    for case in cases:
        start = time.monotonic()
        mtx, block_file = plant(case, work)
        if time.monotonic() - start > 1:
            print(f"# wrote {mtx.name} in {time.monotonic() - start:.1f} s", flush=True)
        jobs.append((case[0], mtx, case[3], case[4], np.load(block_file)))
    for file_and_k in files:
        path, _, k = file_and_k.rpartition(":")
        jobs.append((path, pathlib.Path(path), None, int(k), None))
    for name, data, levels, k, blocks in jobs:
        planted_error = int(blocks["planted_error"]) if blocks is not None else None
        for mode in modes:
            for seed in seeds:
                args.seed_now = seed
                programs = [program] + ([args.baseline] if args.baseline else [])
                figures = {p: ([], [], [], []) for p in programs}  # walls, peaks, errors, matched
                try:
                    for _ in range(args.runs):
                        for runner in programs:
                            wall, peak, error, usage, basis = run_once(runner, data, levels, k, mode, args, work)
                            walls, peaks, errors, matched = figures[runner]
                            walls.append(wall)
                            peaks.append(peak)
                            errors.append(error)
                            if blocks is not None:
                                matched.append(blocks_matched(blocks, usage, basis))
                except RuntimeError as problem:
                    print(f"{name:<32} {mode:<14} {seed:>4} FAILED: {problem}", flush=True)
                    failures += 1
                    continue
                base_median = statistics.median(figures[args.baseline][0]) if args.baseline else None
                records.append(summarise(name, mode, seed, *figures[program], planted_error, base_median))
                if args.baseline:
                    record = summarise(name, "base " + mode, seed, *figures[args.baseline], planted_error)
                    record["program"] = "baseline"
                    records.append(record)
    if args.family == "growth":
        print_growth([r for r in records if r.get("program") != "baseline"])
    print(f"# load {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}", flush=True)
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(records, indent=1) + "\n")
    if temporary:
        temporary.cleanup()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
