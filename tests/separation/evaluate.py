#!/usr/bin/python3
"""Measures how well each way of finding the centre separates the material of make-material.py.

Usage:
    /usr/bin/python3 tests/separation/evaluate.py MATERIAL RENDERER OUTDIR [--plot FILE.png]
                     [--require NAME=DB ...]

For every mix in MATERIAL/manifest.txt it renders both stems with RENDERER (lumora-render) by the
plug-in's rule and by the refined method, makes the plain mid (L + R) / 2 and the ideal ratio
mask on the mid (which knows the truth: the ceiling for any gain on the mid), and prints the
SDR and scale-invariant SDR of the centre and of the centre-removed stem against the truth.
The centre truth is identical in both channels; every estimate is compared on both.

It also prints what each method's centre lets through where the true centre is silent above
2 kHz (more than 30 dB under the mix there, frame by frame): the sides' leakage, which is heard as
musical noise, in dB against the rule's, per mix and pooled over all of them.

--require NAME=DB fails (exit 1) unless the refined method's centre SDR on mix NAME is at least
DB above the rule's: fixed figures that make a regression show. --require-leakage NAME=DB fails
unless its leakage on NAME is at most DB against the rule's.

Needs numpy, scipy and (for --plot) matplotlib.
"""

import argparse
import os
import subprocess
import sys
import textwrap
import time

import numpy as np
import scipy.io.wavfile

from material_manifest import read_manifest


METHODS = ["rule", "refined", "mid", "ideal mask"]
FRAME, HOP = 4096, 1024


def read(path):
    rate, data = scipy.io.wavfile.read(path)
    return rate, data.astype(np.float64)


def sdr(truth, estimate):
    return 10 * np.log10(np.sum(truth ** 2) / np.sum((truth - estimate) ** 2))


def si_sdr(truth, estimate):
    scaled = truth * (np.sum(truth * estimate) / np.sum(truth ** 2))
    return 10 * np.log10(np.sum(scaled ** 2) / np.sum((scaled - estimate) ** 2))


def window():
    n = np.arange(FRAME)
    return np.sqrt(0.5 - 0.5 * np.cos(2 * np.pi * n / (FRAME - 1)))


def stft(x):
    padded = np.concatenate([np.zeros(FRAME), x, np.zeros(FRAME)])
    count = (len(padded) - FRAME) // HOP + 1
    frames = np.lib.stride_tricks.sliding_window_view(padded, FRAME)[::HOP][:count]
    return np.fft.rfft(frames * window(), axis=1)


def istft(spectra, length):
    w = window()
    frames = np.fft.irfft(spectra, n=FRAME, axis=1) * w
    out = np.zeros((len(frames) - 1) * HOP + FRAME)
    norm = np.zeros_like(out)
    for i, frame in enumerate(frames):
        out[i * HOP:i * HOP + FRAME] += frame
        norm[i * HOP:i * HOP + FRAME] += w * w
    return (out / np.maximum(norm, 1e-9))[FRAME:FRAME + length]


def ideal_mask_centre(mix, centre):
    """The mid signal through the ideal ratio mask |C| / sqrt(|C|² + |M − C|²)."""
    mid = stft(0.5 * (mix[:, 0] + mix[:, 1]))
    truth = stft(centre[:, 0])
    rest = mid - truth
    mask = np.abs(truth) / np.maximum(np.sqrt(np.abs(truth) ** 2 + np.abs(rest) ** 2), 1e-30)
    return istft(mask * mid, len(mix))


def spectral_leakage(rate, mix_power, centre, estimate):
    """The power the spectrum ESTIMATE holds above 2 kHz in the frames where the spectrum CENTRE is
    more than 30 dB under the mix there (MIX_POWER: (|L|² + |R|²) / 2 per frame and bin)."""
    first = int(np.ceil(2000.0 * FRAME / rate))
    band = lambda power: np.sum(power[:, first:], axis=1)
    quiet = band(np.abs(centre) ** 2) < 1e-3 * band(mix_power)
    return float(np.sum(band(np.abs(estimate) ** 2)[quiet]))


def leakage(rate, mix, centre, estimate):
    """spectral_leakage of the signals: MIX stereo, CENTRE and ESTIMATE by their first channel."""
    mix_power = 0.5 * (np.abs(stft(mix[:, 0])) ** 2 + np.abs(stft(mix[:, 1])) ** 2)
    return spectral_leakage(rate, mix_power, stft(centre[:, 0]), stft(estimate[:, 0]))


def render(renderer, method, inputs, folder):
    os.makedirs(folder, exist_ok=True)
    started = time.monotonic()
    subprocess.run([renderer, "--method", method, "--stems", "--force", "--jobs", "1", "-o", folder + "/", "--"] + inputs,
                   check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def scores(centre_truth, sides_truth, centre, removed):
    return [sdr(centre_truth, centre), si_sdr(centre_truth, centre), sdr(sides_truth, removed), si_sdr(sides_truth, removed)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("material")
    parser.add_argument("renderer")
    parser.add_argument("outdir")
    parser.add_argument("--plot")
    parser.add_argument("--require", action="append", default=[])
    parser.add_argument("--require-leakage", action="append", default=[])
    args = parser.parse_args()

    mixes = read_manifest(args.material)

    inputs = [os.path.join(args.material, name + ".mix.wav") for name, _, _ in mixes]
    elapsed = {m: render(args.renderer, m, inputs, os.path.join(args.outdir, m)) for m in ("rule", "refined")}
    audio_seconds = sum(seconds for _, seconds, _ in mixes)

    results = {}   # name -> method -> [centre SDR, centre SI-SDR, removed SDR, removed SI-SDR]
    leaks = {}     # name -> method -> power let through where the centre is silent above 2 kHz
    for name, _, _ in mixes:
        rate, mix = read(os.path.join(args.material, name + ".mix.wav"))
        _, centre = read(os.path.join(args.material, name + ".centre.wav"))
        _, sides = read(os.path.join(args.material, name + ".sides.wav"))
        results[name], leaks[name] = {}, {}
        for method in ("rule", "refined"):
            folder = os.path.join(args.outdir, method)
            _, c = read(os.path.join(folder, name + ".mix.centre.wav"))
            _, r = read(os.path.join(folder, name + ".mix.without-centre.wav"))
            results[name][method] = scores(centre, sides, c, r)
            leaks[name][method] = leakage(rate, mix, centre, c)
        mid = 0.5 * (mix[:, 0] + mix[:, 1])
        mid = np.stack([mid, mid], axis=1)
        results[name]["mid"] = scores(centre, sides, mid, mix - mid)
        ideal = ideal_mask_centre(mix, centre)
        ideal = np.stack([ideal, ideal], axis=1)
        results[name]["ideal mask"] = scores(centre, sides, ideal, mix - ideal)

    print("SDR and SI-SDR in dB against the truth: centre | centre removed")
    print(f"{'mix':20s} {'role':8s} " + " ".join(f"{m:>25s}" for m in METHODS))
    for name, _, role in mixes:
        cells = " ".join("{:5.1f} {:5.1f} | {:5.1f} {:5.1f}".format(*results[name][m]).rjust(25) for m in METHODS)
        print(f"{name:20s} {role:8s} {cells}")

    failures = []
    print("\nRefined over rule, centre SDR (the centre-removed stem gains the same: its error is the centre's):")
    for role in ("tuning", "heldout", "all"):
        names = [n for n, _, r in mixes if role == "all" or r == role]
        if not names:
            continue
        gains = [results[n]["refined"][0] - results[n]["rule"][0] for n in names]
        print(f"  {role:8s} mean {np.mean(gains):+5.2f} dB, least {np.min(gains):+5.2f} dB ({len(names)} mixes)")
    against_rule = lambda rule, refined: 10 * np.log10(max(refined, 1e-30) / max(rule, 1e-30))
    leak_db = {n: against_rule(leaks[n]["rule"], leaks[n]["refined"]) for n in leaks}
    pooled = against_rule(sum(v["rule"] for v in leaks.values()), sum(v["refined"] for v in leaks.values()))
    print("Where the true centre is silent above 2 kHz, the refined centre lets through, against the rule's:")
    listing = ", ".join(f"{n} {leak_db[n]:+.1f}" for n, _, _ in mixes) + f" dB; pooled {pooled:+.1f} dB"
    print(textwrap.fill(listing, 100, initial_indent="  ", subsequent_indent="  ", break_on_hyphens=False))
    for method in ("rule", "refined"):
        print(f"  {method} renders at {audio_seconds / elapsed[method]:.0f}x real time (one job, files read and written)")

    for requirement in args.require:
        name, _, least = requirement.partition("=")
        gain = results[name]["refined"][0] - results[name]["rule"][0]
        if gain < float(least):
            failures.append(f"{name}: refined centre SDR {gain:+.2f} dB over the rule, expected at least {least}")

    for requirement in args.require_leakage:
        name, _, most = requirement.partition("=")
        if leak_db[name] > float(most):
            failures.append(f"{name}: refined centre lets through {leak_db[name]:+.1f} dB against the rule where the centre is silent, expected at most {most}")

    if args.plot:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        figure, axes = plt.subplots(2, 1, figsize=(10, 7), sharex=True)
        positions = np.arange(len(mixes))
        width = 0.2
        for a, (column, title) in enumerate([(0, "centre"), (2, "centre removed")]):
            for k, method in enumerate(METHODS):
                values = [results[n][method][column] for n, _, _ in mixes]
                axes[a].bar(positions + (k - 1.5) * width, values, width, label=method)
            axes[a].set_ylabel(f"SDR of the {title} (dB)")
            axes[a].grid(axis="y", alpha=0.3)
        axes[0].legend(ncol=4, loc="upper left")
        axes[1].set_xticks(positions, [n + ("\n(held out)" if r == "heldout" else "") for n, _, r in mixes], rotation=20)
        figure.suptitle("Separation against the truth, per mix")
        figure.tight_layout()
        figure.savefig(args.plot, dpi=100)
        print(f"\nplot: {args.plot}")

    for failure in failures:
        print("FAILED " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
