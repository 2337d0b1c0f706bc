#!/usr/bin/env python3
"""Turns the hyperfine results of one benchmark run into a Markdown table.

Usage: report.py RESULTS_FOLDER TOOL FLOOR [PEER]
Each N has RESULTS_FOLDER/N.json (hyperfine --export-json, commands in the
order tool, floor, peer) and, on Linux, RESULTS_FOLDER/N.memory with the
maps size in bytes, the tool's peak and the baseline peak in KiB.
"""
import json
import os
import sys

folder, tool, floor = sys.argv[1:4]
peer = sys.argv[4] if len(sys.argv) > 4 else None
sizes = sorted(int(name[:-5]) for name in os.listdir(folder) if name.endswith(".json"))

header = ["regions", f"{tool} (ms)", f"{floor} (ms)", f"{tool} / {floor}"]
if peer:
    header += [f"{peer} (ms)", f"{tool} / {peer}"]
header += [f"{tool} per region (µs)"]
memory = os.path.exists(os.path.join(folder, f"{sizes[0]}.memory"))
if memory:
    header += ["maps text (KiB)", "peak over baseline (KiB)", "peak / maps text"]
print("| " + " | ".join(header) + " |")
print("|" + "---|" * len(header))

per_region = {}
for n in sizes:
    results = json.load(open(os.path.join(folder, f"{n}.json")))["results"]
    means = [r["mean"] * 1000 for r in results]
    row = [f"{n:,}", f"{means[0]:.2f}", f"{means[1]:.2f}", f"{means[0] / means[1]:.2f}"]
    if peer:
        row += [f"{means[2]:.2f}", f"{means[0] / means[2]:.2f}"]
    per_region[n] = means[0] * 1000 / n
    row += [f"{per_region[n]:.3f}"]
    if memory:
        maps_bytes, peak, baseline = map(int, open(os.path.join(folder, f"{n}.memory")).read().split())
        row += [f"{maps_bytes / 1024:.0f}", f"{peak - baseline}", f"{(peak - baseline) * 1024 / maps_bytes:.2f}"]
    print("| " + " | ".join(row) + " |")

if 10000 in per_region:
    largest = sizes[-1]
    print()
    print(f"Time per region at {largest:,} over that at 10,000: {per_region[largest] / per_region[10000]:.2f}")
