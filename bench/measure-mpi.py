#!/usr/bin/env python3
"""Wall time, peak memory per process, bytes exchanged per iteration and the compute/communicate
split of packed-factorizer-mpi against packed-factorizer at the same total thread count.

For a dense 16384 x 16384 text file (s = 2, planted: bench/write-planted-dense.sh) and a
100,000 x 50,000 MatrixMarket file (s = 2, 1 % non-zero: bench/write-sparse-matrix-market.sh), at
P = 1, 2, 4, 8 (or PROCESSES) processes x (T / P) threads, each configuration REPEATS times: wall time (shortest
and longest), the rounds' wall time from the report, rank 0's seconds inside the exchange's MPI
calls, the largest peak resident memory of a process against its target 1.25 x (blocks of D and
D^T + U + B) + 32 MB, and the bytes each iteration hands to the all-gathers (summed over the
processes) against (n + m) * k * (s - 1) / 8. Then weak scaling: 2048 * P rows of 16384 columns.
The one-process reference is packed-factorizer with T threads.

Usage: bench/measure-mpi.py BUILD_DIR [WORK_DIR] [--quick]
Environment: TOTAL_THREADS (T, default 8), PROCESSES (the process counts, default "1,2,4,8"), REPEATS (default 3; 1 with --quick), ONLY (run only the
tables whose name contains it: "dense", "sparse", "weak"), MODE ("thorough": every run with
--thorough; the bytes per iteration then count the local search's exchanges too, over the
alternating starts' iterations). Files are generated into WORK_DIR
(default a new temporary directory) unless they are there already. --quick: small inputs, one
repetition (a smoke run of a few seconds).
"""
import json
import os
import subprocess
import sys
import tempfile

build = os.path.abspath(sys.argv[1])
work = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] != "--quick" else tempfile.mkdtemp()
quick = "--quick" in sys.argv
bench = os.path.dirname(os.path.abspath(__file__))
total_threads = int(os.environ.get("TOTAL_THREADS", "8"))
repeats = int(os.environ.get("REPEATS", "1" if quick else "3"))
mode = os.environ.get("MODE", "")
process_counts = [int(p) for p in os.environ.get("PROCESSES", "1,2,4,8").split(",")]
k, rounds = 10, 2
env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1", OMP_WAIT_POLICY="passive")
MB = 1 << 20
os.makedirs(work, exist_ok=True)


def generate(name, command):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        with open(path + ".part", "w") as out:
            subprocess.run(command, stdout=out, check=True)
        os.rename(path + ".part", path)
    return path


def header(path):
    with open(path) as f:
        for line in f:
            if not line.startswith("%"):
                n, m, *_ = line.split()
                return int(n), int(m)


def timed(command, extra_env=None):
    """Runs command under /usr/bin/time; returns (wall seconds, peak kB of the command itself)."""
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + command, env=dict(env, **(extra_env or {})),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    wall, peak = result.stderr.strip().splitlines()[-1].split()
    return float(wall), int(peak)


def rounds_seconds(report):
    with open(report) as f:
        return sum(r["seconds"] for r in json.load(f)["round_results"])


def run(data, processes, threads):
    report = os.path.join(work, "report.json")
    arguments = ["-s", data, "-k", str(k), "--rounds", str(rounds), "--seed", "1", "--threads", str(threads),
                 "--report", report] + (["--thorough"] if mode == "thorough" else [])
    if processes == 0:  # the one-process program
        wall, peak = timed([os.path.join(build, "bin", "packed-factorizer")] + arguments)
        return {"wall": wall, "rounds": rounds_seconds(report), "mpi": 0.0, "peak": peak * 1024, "peak_others": None,
                "blocks": None, "bytes_per_iteration": None}
    statistics = os.path.join(work, "statistics.json")
    wall, _ = timed(["mpirun", "--bind-to", "none", "-np", str(processes), os.path.join(build, "bin", "packed-factorizer-mpi")]
                    + arguments, {"FACTORIZER_MPI_STATISTICS": statistics})
    with open(statistics) as f:
        ranks = json.load(f)["processes"]
    worst = max(ranks, key=lambda r: r["peak_bytes"])
    others = max((r["peak_bytes"] for r in ranks[1:]), default=None)
    return {"wall": wall, "rounds": rounds_seconds(report), "mpi": ranks[0]["seconds_in_mpi"], "peak": worst["peak_bytes"],
            "peak_others": others, "blocks": worst["block_bytes"],
            "bytes_per_iteration": sum(r["bytes_gathered"] for r in ranks) / max(ranks[0]["iterations"], 1)}


def measure(name, data, configurations):
    if os.environ.get("ONLY", "") not in name:
        return
    n, m = header(data)
    formula = (n + m) * k * 1 / 8
    print(f"\n{name}: {n} x {m}, s = 2, k = {k}, {rounds} rounds{', --thorough' if mode == 'thorough' else ''}, "
          f"{repeats} repetitions, total threads {total_threads}")
    print(f"{'P':>3} {'thr':>4} {'wall s':>14} {'/1 proc':>7} {'rounds s':>14} {'in MPI s':>8} {'peak MB':>15} "
          f"{'target MB':>9} {'others MB':>9} {'bytes/iter':>11} {'formula':>11} {'ratio':>6}")
    reference = None
    for processes, threads in configurations:
        runs = [run(data, processes, threads) for _ in range(repeats)]
        walls = sorted(r["wall"] for r in runs)
        round_times = sorted(r["rounds"] for r in runs)
        best = min(runs, key=lambda r: r["wall"])
        peaks = sorted(r["peak"] for r in runs)
        if processes == 0:
            reference = walls[0]
        target = f"{(1.25 * best['blocks'] + 32 * MB) / MB:9.1f}" if best["blocks"] is not None else f"{'-':>9}"
        exchanged = best["bytes_per_iteration"]
        print(f"{processes or 1:>3}{'*' if processes == 0 else ' '}{threads:>4} {walls[0]:6.2f}-{walls[-1]:<7.2f}"
              f"{walls[0] / reference:7.2f} {round_times[0]:6.2f}-{round_times[-1]:<7.2f}{best['mpi']:8.2f} "
              f"{peaks[0] / MB:7.1f}-{peaks[-1] / MB:<7.1f} {target} "
              + (f"{best['peak_others'] / MB:9.1f} " if best["peak_others"] is not None else f"{'-':>9} ")
              + (f"{exchanged:11.0f} {formula:11.0f} {exchanged / formula:6.3f}" if exchanged is not None else f"{'-':>11} {formula:11.0f}"))
    print("(* = packed-factorizer; wall, rounds and peak: shortest-longest of the repetitions; the other columns:"
          " the repetition with the shortest wall time)")


if quick:
    dense = generate("dense-1024.txt", [os.path.join(bench, "write-planted-dense.sh"), "1024", "1024"])
    sparse = generate("sparse-4000x2000.mtx", [os.path.join(bench, "write-sparse-matrix-market.sh"), "4000", "2000", "2", "1"])
    weak_rows, weak_cols = 256, 1024
else:
    dense = generate("dense-16384.txt", [os.path.join(bench, "write-planted-dense.sh"), "16384", "16384"])
    sparse = generate("sparse-100000x50000.mtx", [os.path.join(bench, "write-sparse-matrix-market.sh"), "100000", "50000", "2", "1"])
    weak_rows, weak_cols = 2048, 16384
print(subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
strong = [(0, total_threads)] + [(p, max(total_threads // p, 1)) for p in process_counts]
measure("dense text", dense, strong)
measure("sparse MatrixMarket", sparse, strong)
for p in process_counts if os.environ.get("ONLY", "weak") in "weak scaling" else ():
    weak = generate(f"weak-{weak_rows * p}.txt", [os.path.join(bench, "write-planted-dense.sh"), str(weak_rows * p), str(weak_cols)])
    measure(f"weak scaling, P = {p}", weak, [(0, total_threads), (p, max(total_threads // p, 1))])
print(subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
