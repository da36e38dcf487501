#!/usr/bin/python3
"""Wall time and peak memory of maxmin.factorize against packed-factorizer on the same inputs.

    bench/python-vs-cli.py [--build build] [--repeats 5] [--threads 4] [--quick]

Inputs: examples/dna.txt (k = 8), examples/digits.txt (k = 10) and a random 4096 × 4096 table with
s = 5 (k = 8, 4 rounds), each with a fixed seed. For every input and repeat it runs, each in a
fresh process:

- the program with the run's options, and the same with --time-limit 0 (reading and checking the
  file, no round): the program's compute time is the difference of the two medians;
- a Python process that loads the table as a numpy array (from a .npy file) and times the
  factorize call (packing the array into the engine's matrices included), then the same call with
  time_limit=0, which checks and packs the array and runs no round: the call's compute time is
  the difference of the two medians, the figure that compares with the program's.

Peak memory is the maximum resident set size of each process (GNU time's %M). For the Python process the
table's own bytes and the resident size before the call are printed too, so that the target
"peak ≤ the program's peak + the input array" can be read off. Prints one line per input with the
median and the range (min–max) of every figure, and the load average before and after.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

CHILD = r"""
import json, resource, sys, time
import numpy as np
import maxmin
data = np.load(sys.argv[1])
k, rounds, seed, threads = (int(x) for x in sys.argv[2:6])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
result = maxmin.factorize(data, k, rounds=rounds, seed=seed, threads=threads)
seconds = time.perf_counter() - start
start = time.perf_counter()
try:
    maxmin.factorize(data, k, rounds=rounds, seed=seed, threads=threads, time_limit=0)
except TimeoutError:
    pass
load = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "load": load, "error": result.error, "rss_before_kb": before,
                  "array_bytes": data.nbytes}))
"""


def run(command, env=None):
    """(wall seconds, peak RSS in KiB, stdout) of one process.

    The peak comes from /usr/bin/time (GNU time, Debian package time): a child forked from this
    process would inherit its resident size into its own peak.
    """
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        completed = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, *command], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env)
        seconds = time.perf_counter() - start
        return seconds, int(peak.read().split()[-1]), completed.stdout.decode()


def read_table(path):
    import numpy as np

    numbers = np.array(pathlib.Path(path).read_text().split(), dtype=np.int64)
    n, m, s = (int(x) for x in numbers[:3])
    return numbers[3:3 + n * m].reshape(n, m).astype(np.uint8), s


def spread(values, scale=1.0, digits=3):
    values = [v * scale for v in values]
    return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def main():
    import numpy as np

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--quick", action="store_true", help="one repeat, the large table 1024 × 1024")
    options = parser.parse_args()
    build = pathlib.Path(options.build).resolve()
    program = build / "bin" / "packed-factorizer"
    env = {**os.environ, "PYTHONPATH": str(build / "python"), "OMP_WAIT_POLICY": "passive"}
    repeats = 1 if options.quick else options.repeats
    side = 1024 if options.quick else 4096
    print(f"load before: {os.getloadavg()}", flush=True)
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        rng = np.random.default_rng(1)
        big = np.where(rng.random((side, side)) < 0.5, rng.integers(0, 5, (side, side)), 0).astype(np.uint8)
        big_path = scratch / "big.txt"
        with open(big_path, "w") as stream:
            stream.write(f"{side} {side} 5\n")
            np.savetxt(stream, big, fmt="%d")
        cases = [("dna", ROOT / "examples" / "dna.txt", 8, 20), ("digits", ROOT / "examples" / "digits.txt", 10, 20),
                 (f"{side}x{side} s=5", big_path, 8, 4)]
        for name, path, k, rounds in cases:
            table, s = read_table(path)
            npy = scratch / f"{name.split()[0]}.npy"
            np.save(npy, table)
            common = ["-s", str(path), "-k", str(k), "--rounds", str(rounds), "--seed", "7", "--threads",
                      str(options.threads), "--no-progress"]
            cli, cli_read, py = [], [], []
            for _ in range(repeats):
                cli.append(run([str(program), *common], env))
                cli_read.append(run([str(program), *common, "--time-limit", "0"], env))
                py.append(run([sys.executable, "-c", CHILD, str(npy), str(k), str(rounds), "7", str(options.threads)], env))
            import json

            figures = [json.loads(output) for _, _, output in py]
            cli_compute = statistics.median(s for s, _, _ in cli) - statistics.median(s for s, _, _ in cli_read)
            py_seconds = [f["seconds"] for f in figures]
            print(f"{name}: n×m = {table.shape[0]}×{table.shape[1]}, s = {s}, k = {k}, {rounds} rounds, "
                  f"{options.threads} threads, {repeats} repeats")
            print(f"  program wall {spread([s for s, _, _ in cli])} s, reading only {spread([s for s, _, _ in cli_read])} s,"
                  f" compute (median difference) {cli_compute:.3f} s")
            py_load = [f["load"] for f in figures]
            py_compute = statistics.median(py_seconds) - statistics.median(py_load)
            print(f"  factorize call {spread(py_seconds)} s, of it checking and packing the array (a call with "
                  f"time_limit=0) {spread(py_load)} s; ratio to the program's compute: whole call "
                  f"{statistics.median(py_seconds) / cli_compute:.3f}, without the packing {py_compute / cli_compute:.3f}")
            print(f"  peak RSS: program {spread([r for _, r, _ in cli], 1 / 1024, 1)} MiB; python process "
                  f"{spread([r for _, r, _ in py], 1 / 1024, 1)} MiB (before the call "
                  f"{spread([f['rss_before_kb'] for f in figures], 1 / 1024, 1)} MiB, input array "
                  f"{figures[0]['array_bytes'] / 2**20:.1f} MiB)")
            errors = {f["error"] for f in figures}
            print(f"  error {sorted(errors)} (the program's best objective: {cli[0][2].splitlines()[-1]})", flush=True)
    print(f"load after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
