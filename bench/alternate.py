#!/usr/bin/env python3
"""Runs shell commands in turn and prints each one's median wall time and
its ratio to the first.

Usage: alternate.py RUNS COMMAND...
Each command runs under /bin/sh, so it may redirect its output. Each round
runs every command once, the order turning by one from round to round
(A B C, B C A, C A B, ...), since the first of a round measures slower
here. One warm-up round is not counted.
"""
import os
import statistics
import sys
import time

runs = int(sys.argv[1])
commands = sys.argv[2:]
times = {command: [] for command in commands}

for round_ in range(runs + 1):
    turn = round_ % len(commands)
    for command in commands[turn:] + commands[:turn]:
        start = time.perf_counter()
        pid = os.posix_spawn("/bin/sh", ["sh", "-c", "exec " + command], os.environ)
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"failed: {command}")
        if round_ > 0:
            times[command].append(elapsed)

first = statistics.median(times[commands[0]])
for command in commands:
    median = statistics.median(times[command])
    print(f"{median * 1000:.2f}\t{median / first:.3f}\t{command}")
