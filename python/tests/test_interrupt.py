"""Ctrl-C during a long run raises KeyboardInterrupt within a second; other Python threads run meanwhile."""

import signal
import subprocess
import sys
import time

SCRIPT = """
import time
import numpy as np
import maxmin
data = np.random.default_rng(1).integers(0, 5, (1500, 1500), dtype=np.uint8)
print("ready", flush=True)
try:
    maxmin.factorize(data, 24, rounds=100000, threads=2, seed=1)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
    print("after", maxmin.factorize(np.eye(3, dtype=int), 3, seed=1).error, flush=True)
"""


def test_sigint_raises_keyboard_interrupt_within_a_second():
    process = subprocess.Popen([sys.executable, "-c", SCRIPT], stdout=subprocess.PIPE, text=True)
    try:
        assert process.stdout.readline() == "ready\n"
        time.sleep(1.0)
        assert process.poll() is None
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        word, when = process.stdout.readline().split()
        assert word == "interrupted" and float(when) - sent < 1.0
        assert process.stdout.readline() == "after 0\n"
        assert process.wait(timeout=10) == 0
    finally:
        process.kill()


def test_the_computation_releases_the_gil_and_uses_the_threads_given():
    import threading

    import numpy as np

    import maxmin

    data = np.random.default_rng(2).integers(0, 5, (600, 600), dtype=np.uint8)
    results = []
    worker = threading.Thread(target=lambda: results.append(
        maxmin.factorize(data, 12, rounds=100000, threads=3, seed=1, time_limit=1.0)))
    worker.start()
    time.sleep(0.2)
    count, end = 0, time.monotonic() + 0.3
    while time.monotonic() < end:
        count += 1
    assert worker.is_alive() and count > 10000
    worker.join()
    assert results[0].threads == 3 and len(results[0].rounds) >= 1
