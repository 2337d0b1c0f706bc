#!/usr/bin/env python3
"""Runs shell commands in turn and prints, for each, its median wall time,
the ratio of that to the first command's, and the spread of its times
(the first and third quartiles).

Usage: alternate.py RUNS COMMAND...
Each command runs under /bin/sh, so it may redirect its output. Each round
runs every command once, the order turning by one from round to round
(A B C, B C A, C A B, ...), since the first of a round measures slower
here. One warm-up round is not counted. A line of output per command:
MEDIAN_MS, RATIO, Q1_MS, Q3_MS and the command, separated by tabs.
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
    q1, _, q3 = statistics.quantiles(times[command], n=4) if len(times[command]) > 1 else (median,) * 3
    print(f"{median * 1000:.2f}\t{median / first:.3f}\t{q1 * 1000:.2f}\t{q3 * 1000:.2f}\t{command}")
