#!/usr/bin/python3
"""Cost per second of audio against block size, for the whole chain (48 kHz, MIX 50, both filters
in) and for the bare transforms it runs, from one run of the benchmark program. Writes a PNG.

    /usr/bin/python3 benchmarks/plot-cost.py [BUILD_DIR] [OUTPUT_PNG]

Needs a build with -DLUMORA_BUILD_BENCHMARKS=ON and Debian's python3-matplotlib.
"""
import json
import subprocess
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt

build = sys.argv[1] if len(sys.argv) > 1 else "build"
output = sys.argv[2] if len(sys.argv) > 2 else "docs/processing-cost.png"

result = subprocess.run([f"{build}/benchmarks/lumora_benchmarks",
                         "--benchmark_filter=ProcessBlock/48000/[0-9]+/1$|BareTransforms/48000$",
                         "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                         "--benchmark_format=json"], check=True, capture_output=True, text=True)
medians = [b for b in json.loads(result.stdout)["benchmarks"] if b.get("aggregate_name") == "median"]

# Microseconds of one core per second of audio: 1e6 / (seconds of audio per second).
chain = sorted((int(b["run_name"].split("/")[2]), 1e6 / b["x_realtime"]) for b in medians if b["run_name"].startswith("ProcessBlock"))
bare = next(1e6 / b["x_realtime"] for b in medians if b["run_name"].startswith("BareTransforms"))

blocks = [block for block, _ in chain]
fig, ax = plt.subplots(figsize=(7, 4), dpi=110)
ax.plot(blocks, [cost for _, cost in chain], "o-", label="whole chain (MIX 50, both filters in)")
ax.plot(blocks, [bare] * len(blocks), "--", label="its three transforms per hop alone")
ax.plot(blocks, [1.5 * bare] * len(blocks), ":", color="grey", label="1.5 x the transforms")
ax.set_xscale("log", base=2)
ax.set_xticks(blocks, [str(b) for b in blocks])
ax.set_xlabel("block size (samples)")
ax.set_ylabel("microseconds of one core per second of audio")
ax.set_ylim(bottom=0)
ax.set_title("Lumora at 48 kHz: cost per second of audio")
ax.grid(True, alpha=0.3)
ax.legend()
fig.tight_layout()
fig.savefig(output)

for block, cost in chain:
    print(f"{block:5d}  {cost:8.0f} us/s  {cost / bare:.2f} x the transforms")
print(f"transforms alone: {bare:.0f} us/s; wrote {output}")
