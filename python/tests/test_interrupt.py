"""Ctrl-C during a long run raises KeyboardInterrupt within a second; the module stays usable."""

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
