#!/usr/bin/python3
"""A baseline to beat in the open: the per-bin comparator of the two channels' magnitudes and
phases, with time smoothing, that real-time centre extractors are commonly described as using,
tuned on the tuning mixes and reported beside the rule and the refined method on every mix.

Usage (from the repository root):
    /usr/bin/python3 research/comparator.py RENDERER WORKDIR MATERIAL [MATERIAL ...] [--widths 52/48,80/20]

Each MATERIAL is a folder written by tests/separation/make-material.py or make-sampled-mixes.py
(NAME.mix.wav, NAME.centre.wav, NAME.sides.wav, manifest.txt with each mix's role). RENDERER is
lumora-render; its rule and refined centres are written under WORKDIR (and the refined method's
at each --centre-width of --widths).

The comparator, per bin of a 4096-sample frame (hop 1024, the evaluation's own transform):
the channels' powers and cross-spectrum are smoothed over frames by a one-pole average of
`frames` frames' time constant; their similarity 2|<L R*>| / (<|L|²> + <|R|²>) is 1 only where
the two channels agree in level and phase over that time, and falls with a level difference,
with a phase difference that wanders, and with uncorrelated content. The centre is the mid
(L + R)/2 through the gain ((similarity − floor) / (1 − floor))^power, taken as 0 where the
smoothed phase difference is beyond 90 degrees. (This is the inter-channel coherence and
similarity analysis of the frequency-domain upmix literature, e.g. Avendano and Jot, 2002.)

frames, floor and power are chosen by grid search for the best mean centre SDR over the tuning
mixes alone; the held-out mixes are scored once, with the chosen values.
"""

import argparse
import itertools
import os
import subprocess
import sys

import numpy as np

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "separation")
sys.path.insert(0, HERE)
import evaluate  # noqa: E402
from material_manifest import read_manifest  # noqa: E402

FRAMES = [1, 2, 4, 8, 16]
FLOORS = [0.0, 0.5, 0.8, 0.9]
POWERS = [1, 2, 4, 8]


def smoothed(values, frames):
    """A one-pole average along the frames (axis 0) with a time constant of `frames` frames."""
    if frames <= 1:
        return values
    a = np.exp(-1.0 / frames)
    out = np.empty_like(values)
    acc = values[0]
    for i in range(len(values)):
        acc = a * acc + (1 - a) * values[i]
        out[i] = acc
    return out


class Analysis:
    """What every setting of the comparator needs from one mix, worked out once per time constant."""

    def __init__(self, mix):
        self.left, self.right = evaluate.stft(mix[:, 0]), evaluate.stft(mix[:, 1])
        self.mid = 0.5 * (self.left + self.right)
        self.length = len(mix)
        self.cache = {}

    def similarity(self, frames):
        if frames not in self.cache:
            ll = smoothed(np.abs(self.left) ** 2, frames)
            rr = smoothed(np.abs(self.right) ** 2, frames)
            lr = smoothed(self.left * np.conj(self.right), frames)
            similarity = 2 * np.abs(lr) / np.maximum(ll + rr, 1e-30)
            in_phase = np.real(lr) > 0
            self.cache[frames] = np.where(in_phase, similarity, 0.0)
        return self.cache[frames]

    def centre(self, frames, floor, power):
        gain = np.clip((self.similarity(frames) - floor) / (1 - floor), 0.0, 1.0) ** power
        c = evaluate.istft(gain * self.mid, self.length)
        return np.stack([c, c], axis=1)


def render_centre(renderer, workdir, label, source, options):
    out = os.path.join(workdir, label)
    os.makedirs(out, exist_ok=True)
    subprocess.run([renderer, "--mix", "100", "--force", "--jobs", "1", *options, "-o", out + "/", "--", source],
                   check=True, stdout=subprocess.DEVNULL)
    return evaluate.read(os.path.join(out, os.path.basename(source).replace(".mix.wav", ".mix.centre.wav")))[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("renderer")
    parser.add_argument("workdir")
    parser.add_argument("material", nargs="+")
    parser.add_argument("--widths", default="", help="also the refined method at these --centre-width values, comma-separated")
    args = parser.parse_args()
    widths = [w for w in args.widths.split(",") if w]
    methods = {"rule": ["--method", "rule"], "refined": ["--method", "refined"]}
    methods.update({"refined " + w: ["--method", "refined", "--centre-width", w] for w in widths})

    mixes = []   # (material folder, name, role)
    for folder in args.material:
        mixes += [(folder, name, role) for name, _, role in read_manifest(folder)]

    def truth_and_mix(folder, name):
        return (evaluate.read(os.path.join(folder, name + ".centre.wav"))[1],
                evaluate.read(os.path.join(folder, name + ".mix.wav"))[1])

    # Tuned on the tuning mixes alone, their analyses kept for the grid.
    tuning = {}
    for folder, name, role in mixes:
        if role == "tuning":
            centre, mix = truth_and_mix(folder, name)
            tuning[name] = (centre, Analysis(mix))
    best, best_mean = None, -np.inf
    for setting in itertools.product(FRAMES, FLOORS, POWERS):
        mean = np.mean([evaluate.sdr(centre, analysis.centre(*setting)) for centre, analysis in tuning.values()])
        if mean > best_mean:
            best, best_mean = setting, mean
    tuning.clear()
    print("comparator tuned on %d mixes: time constant %d frames, floor %.2f, power %d (mean centre SDR %.2f dB)"
          % (sum(r == "tuning" for *_, r in mixes), best[0], best[1], best[2], best_mean), flush=True)

    scores = {}
    print("\ncentre SDR in dB against the truth; the others as their lead over the rule")
    print(f"{'mix':24s} {'role':8s} {'rule':>7s} " + " ".join(f"{m:>15s}" for m in list(methods)[1:] + ["comparator"]))
    for folder, name, role in sorted(mixes, key=lambda m: (m[2] != "heldout", m[1])):
        centre, mix = truth_and_mix(folder, name)
        source = os.path.join(folder, name + ".mix.wav")
        s = {m: evaluate.sdr(centre, render_centre(args.renderer, args.workdir, m.replace(" ", "-").replace("/", "-"), source, o))
             for m, o in methods.items()}
        s["comparator"] = evaluate.sdr(centre, Analysis(mix).centre(*best))
        scores[name] = s
        print(f"{name:24s} {role:8s} {s['rule']:7.2f} " + " ".join(f"{s[m] - s['rule']:+15.2f}" for m in list(methods)[1:] + ["comparator"]),
              flush=True)

    for role in ("heldout", "tuning"):
        names = [n for _, n, r in mixes if r == role]
        if not names:
            continue
        print(f"\n{role} ({len(names)} mixes), lead over the rule in centre SDR:")
        for m in list(methods)[1:] + ["comparator"]:
            leads = np.array([scores[n][m] - scores[n]["rule"] for n in names])
            ahead = sum(scores[n]["refined"] > scores[n]["comparator"] for n in names)
            print(f"  {m:15s} mean {leads.mean():+.2f} dB, least {leads.min():+.2f}, {int(np.sum(leads < -0.1))} more than 0.1 dB below the rule"
                  + (f"; ahead of the comparator on {ahead}" if m == "refined" else ""))


if __name__ == "__main__":
    main()
