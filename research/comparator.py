#!/usr/bin/python3
"""A baseline to beat in the open: the per-bin comparator of the two channels' magnitudes and
phases, with time smoothing, that real-time centre extractors are commonly described as using,
tuned on the tuning mixes and reported beside the rule and the refined method on every mix.

Usage (from the repository root):
    /usr/bin/python3 research/comparator.py RENDERER WORKDIR MATERIAL [MATERIAL ...]

Each MATERIAL is a folder written by tests/separation/make-material.py or make-sampled-mixes.py
(NAME.mix.wav, NAME.centre.wav, NAME.sides.wav, manifest.txt with each mix's role). RENDERER is
lumora-render; its rule and refined stems are written under WORKDIR.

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


def main():
    renderer, workdir, materials = sys.argv[1], sys.argv[2], sys.argv[3:]
    mixes = []   # (material folder, name, role)
    for folder in materials:
        mixes += [(folder, name, role) for name, _, role in read_manifest(folder)]

    truth, analyses, scores = {}, {}, {}
    for folder, name, role in mixes:
        _, mix = evaluate.read(os.path.join(folder, name + ".mix.wav"))
        _, centre = evaluate.read(os.path.join(folder, name + ".centre.wav"))
        truth[name], analyses[name] = centre, Analysis(mix)
        for method in ("rule", "refined"):
            out = os.path.join(workdir, method)
            os.makedirs(out, exist_ok=True)
            subprocess.run([renderer, "--method", method, "--stems", "--force", "--jobs", "1", "-o", out + "/", "--",
                            os.path.join(folder, name + ".mix.wav")], check=True, stdout=subprocess.DEVNULL)
            _, estimate = evaluate.read(os.path.join(out, name + ".mix.centre.wav"))
            scores.setdefault(name, {})[method] = evaluate.sdr(centre, estimate)

    tuning = [name for _, name, role in mixes if role == "tuning"]
    best, best_mean = None, -np.inf
    for setting in itertools.product(FRAMES, FLOORS, POWERS):
        mean = np.mean([evaluate.sdr(truth[n], analyses[n].centre(*setting)) for n in tuning])
        if mean > best_mean:
            best, best_mean = setting, mean

    print("comparator tuned on %d mixes: time constant %d frames, floor %.2f, power %d (mean centre SDR %.2f dB)"
          % (len(tuning), best[0], best[1], best[2], best_mean))
    print("\ncentre SDR in dB against the truth")
    print(f"{'mix':20s} {'role':8s} {'rule':>7s} {'refined':>8s} {'comparator':>11s}   refined over comparator")
    for _, name, role in sorted(mixes, key=lambda m: (m[2] != "heldout", m[1])):
        scores[name]["comparator"] = evaluate.sdr(truth[name], analyses[name].centre(*best))
        s = scores[name]
        print(f"{name:20s} {role:8s} {s['rule']:7.2f} {s['refined']:8.2f} {s['comparator']:11.2f}   "
              f"{s['refined'] - s['comparator']:+.2f}")

    for role in ("heldout", "tuning"):
        names = [n for _, n, r in mixes if r == role]
        means = {m: np.mean([scores[n][m] for n in names]) for m in ("rule", "refined", "comparator")}
        print(f"\n{role}: mean rule {means['rule']:.2f}, refined {means['refined']:.2f}, comparator {means['comparator']:.2f} "
              f"({len(names)} mixes)")


if __name__ == "__main__":
    main()
