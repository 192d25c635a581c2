#!/usr/bin/python3
"""Cost per second of audio against block size, for the whole chain (48 kHz, MIX 50, both filters
in) and for the bare transforms it runs, timed alternately by the ChainOverTransforms benchmark so
that both see the same machine at each block size. Writes a PNG.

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
                         "--benchmark_filter=ChainOverTransforms/48000/",
                         "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                         "--benchmark_format=json"], check=True, capture_output=True, text=True)
medians = [b for b in json.loads(result.stdout)["benchmarks"] if b.get("aggregate_name") == "median"]

# (block size, chain, transforms), each in microseconds of one core per second of audio.
rows = sorted((int(b["run_name"].split("/")[2]), b["chain_us_per_s"], b["transforms_us_per_s"]) for b in medians)
blocks = [block for block, _, _ in rows]

fig, ax = plt.subplots(figsize=(7, 4), dpi=110)
ax.plot(blocks, [chain for _, chain, _ in rows], "o-", label="whole chain (MIX 50, both filters in)")
ax.plot(blocks, [bare for _, _, bare in rows], "s--", label="its three transforms per hop alone")
ax.plot(blocks, [1.5 * bare for _, _, bare in rows], ":", color="grey", label="1.5 x the transforms")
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

for block, chain, bare in rows:
    print(f"{block:5d}  chain {chain:6.0f} us/s  transforms {bare:6.0f} us/s  {chain / bare:.2f} x")
print(f"wrote {output}")
