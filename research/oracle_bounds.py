#!/usr/bin/python3
"""What a canceller and a Wiener gain could reach on the songs if they were told the truth.

Usage (from the repository root):
    /usr/bin/python3 research/oracle_bounds.py parts SONGS [SONGS ...] [--role tuning]
    /usr/bin/python3 research/oracle_bounds.py songs SONGS [SONGS ...] [--role heldout]

Each SONGS is a folder written by tests/separation/make-song-set.py (NAME.mix.wav,
NAME.centre.wav, NAME.sides.wav, NAME.parts/ with parts.txt and each part's stem, manifest.txt
with each song's role). Everything runs on the evaluation's own transform (4096-sample frames,
hop 1024), with M = (L + R)/2 and D = (L − R)/2 of the mix, C the true centre's and S the true
sides' mid; D holds the sides alone.

The estimates (the four after the rule are g·(M − βD) with the β and g given):

    rule        |M| − |D| where positive, with M's phase: the per-bin rule without the
                plug-in's smoothing
    estimated   β the regression of M on D over ±40 frames and ±1 bin, each frame weighted by
                1/(|M|² + |D|²); g the Wiener gain of the rule's power (3 × 3 average) against
                1.4 (1 − |β|²) ⟨|D|²⟩ (±20 frames): the refined method's first fit, without its
                second fit, models, expander or floor
    oracle β    β the regression of S on D over the same window: the one β per bin and window
                that cancels most of the sides
    oracle gain g the Wiener gain of |C|² against |S − βD|², both 3 × 3 averages
    ideal mask  the mid through |C|² / (|C|² + |S|²) per bin, no cancellation
    every part  the multichannel Wiener filter told every side part's own spatial covariance
                (per bin, over the song) and power (3 × 3 average), and the centre's power: the
                best a two-channel model of each part's spectrum and pan could do per bin

`parts`: for each side part panned 60/40 or wider (by level, or by level and a delay), what each
estimate leaves of it in the centre: the estimate of the mix less the estimate of the mix without
the part (every statistic recomputed without it, so this counts what the part does to the
centre's own gain as well), against the part's own level, in dB. Printed per part, then the
median against the rule and how many parts are at least 10 dB under it, per range of pans.

`songs`: the centre SDR of each estimate over the rule's, per song, then the mean and the least.
"""

import argparse
import os
import re
import sys

import numpy as np
from scipy.ndimage import uniform_filter

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "separation")
sys.path.insert(0, HERE)
import evaluate  # noqa: E402
from material_manifest import read_manifest  # noqa: E402

SPAN = 40               # frames either side of each fit
SIDE_POWER_SPAN = 20
UNCANCELLED_WEIGHT = 1.4
TINY = 1e-20


def smooth(values, frames, bins):
    """Box average over frames × bins (spectra are frames by bins)."""
    if np.iscomplexobj(values):
        return smooth(values.real, frames, bins) + 1j * smooth(values.imag, frames, bins)
    return uniform_filter(values, (frames, bins), mode="constant")


def regression(target, side, weights=1.0):
    return (smooth(weights * target * np.conj(side), 2 * SPAN + 1, 3)
            / (smooth(weights * np.abs(side) ** 2, 2 * SPAN + 1, 3) + TINY))


def wiener(centre_power, noise_power):
    return centre_power / (centre_power + noise_power + TINY)


def mid_and_side(stereo):
    return (evaluate.stft(0.5 * (stereo[:, 0] + stereo[:, 1])),
            evaluate.stft(0.5 * (stereo[:, 0] - stereo[:, 1])))


def estimates(C, S, D):
    """Each estimate's centre spectrum for a mix whose centre's mid is C and sides' mid and side
    are S and D."""
    M = C + S
    rule_power = smooth(np.maximum(np.abs(M) - np.abs(D), 0.0) ** 2, 3, 3)
    side_power = smooth(np.abs(D) ** 2, 2 * SIDE_POWER_SPAN + 1, 1)
    centre_power = smooth(np.abs(C) ** 2, 3, 3)
    fitted = regression(M, D, 1.0 / (np.abs(M) ** 2 + np.abs(D) ** 2 + TINY))
    told = regression(S, D)

    def estimated_gain(beta):
        return wiener(rule_power, UNCANCELLED_WEIGHT * np.maximum(0.0, 1.0 - np.abs(beta) ** 2) * side_power)

    def oracle_gain(beta):
        return wiener(centre_power, smooth(np.abs(S - beta * D) ** 2, 3, 3))

    return {
        "rule": np.maximum(np.abs(M) - np.abs(D), 0.0) * np.exp(1j * np.angle(M)),
        "estimated": estimated_gain(fitted) * (M - fitted * D),
        "oracle β": estimated_gain(told) * (M - told * D),
        "oracle gain": oracle_gain(fitted) * (M - fitted * D),
        "both oracles": oracle_gain(told) * (M - told * D),
        "ideal mask": np.abs(C) ** 2 / (np.abs(C) ** 2 + np.abs(S) ** 2 + TINY) * M,
    }


def told_every_part(C, parts_spectra):
    """The centre the multichannel Wiener filter gives of a mix whose centre's mid is C and whose
    side parts' (mid, side) spectra are given."""
    centre_power = smooth(np.abs(C) ** 2, 3, 3)
    mm, md, dd = centre_power.copy(), np.zeros_like(C), np.zeros_like(centre_power)
    for Sj, Dj in parts_spectra:
        power = np.abs(Sj) ** 2 + np.abs(Dj) ** 2
        total = power.sum(axis=0) + TINY
        local = smooth(power, 3, 3)
        mm += local * ((np.abs(Sj) ** 2).sum(axis=0) / total)
        dd += local * ((np.abs(Dj) ** 2).sum(axis=0) / total)
        md += local * ((Sj * np.conj(Dj)).sum(axis=0) / total)
    floor = 1e-12 * (mm.max() + dd.max())
    determinant = (mm + floor) * (dd + floor) - np.abs(md) ** 2
    S, D = sum(Sj for Sj, _ in parts_spectra), sum(Dj for _, Dj in parts_spectra)
    return centre_power * ((dd + floor) * (C + S) - md * D) / determinant


def listed_parts(folder, name):
    """(part, truth, placement) of each part in a song's parts.txt."""
    with open(os.path.join(folder, name + ".parts", "parts.txt")) as listing:
        for line in listing:
            if not line.startswith("#"):
                yield tuple(line.rstrip("\n").split("\t")[:3])


def all_side_parts(folder, name):
    """{part: (mid, side)} of every side part of a song, reverb returns too."""
    return {part: mid_and_side(read(os.path.join(folder, name + ".parts", part + ".wav")))
            for part, truth, _ in listed_parts(folder, name) if truth == "sides"}


def songs_of(folders, role):
    for folder in folders:
        for name, _, song_role in read_manifest(folder):
            if song_role == role:
                yield folder, name


def read(path):
    return evaluate.read(path)[1]


def side_parts(folder, name):
    """(part, placement, its wider share in per cent) of each side part panned 60/40 or wider."""
    for part, truth, placement in listed_parts(folder, name):
        panned = re.fullmatch(r"(\d+)/(\d+)(, .*)?", placement)
        if truth == "sides" and panned and max(int(panned.group(1)), int(panned.group(2))) >= 60:
            yield part, placement, max(int(panned.group(1)), int(panned.group(2)))


def parts(folders, role):
    rows = []
    for folder, name in songs_of(folders, role):
        C, _ = mid_and_side(read(os.path.join(folder, name + ".centre.wav")))
        S, D = mid_and_side(read(os.path.join(folder, name + ".sides.wav")))
        with_all = estimates(C, S, D)
        spectra = all_side_parts(folder, name)
        with_all["every part"] = told_every_part(C, list(spectra.values()))
        for part, placement, share in side_parts(folder, name):
            Sk, Dk = spectra[part]
            without = estimates(C, S - Sk, D - Dk)
            without["every part"] = told_every_part(C, [v for k, v in spectra.items() if k != part])
            own = np.sum(np.abs(Sk) ** 2 + np.abs(Dk) ** 2)
            left = {k: 10 * np.log10(np.sum(np.abs(with_all[k] - without[k]) ** 2) / own) for k in with_all}
            rows.append((share, left))
            print("%-24s %-12s %-28s %s" % (name, part, placement,
                                            "  ".join("%s %6.1f" % (k, v) for k, v in left.items())), flush=True)
    names = [k for k in rows[0][1] if k != "rule"]
    print("\nagainst the rule: median dB, and parts at least 10 dB under it")
    for low, high in ((60, 70), (70, 80), (80, 95), (95, 101), (60, 101)):
        chosen = [left for share, left in rows if low <= share < high]
        if not chosen:
            continue
        cells = []
        for k in names:
            under = np.array([left[k] - left["rule"] for left in chosen])
            cells.append("%s %+5.1f (%d)" % (k, np.median(under), int(np.sum(under <= -10.0))))
        print("%3d/%-3d to %3d: %3d parts  %s" % (low, 100 - low, min(high, 100), len(chosen), "  ".join(cells)))


def songs(folders, role):
    rows = []
    for folder, name in songs_of(folders, role):
        mix = read(os.path.join(folder, name + ".mix.wav"))
        truth = read(os.path.join(folder, name + ".centre.wav"))
        C, _ = mid_and_side(truth)
        S, D = mid_and_side(read(os.path.join(folder, name + ".sides.wav")))
        scores = {}
        spectra = estimates(C, S, D)
        spectra["every part"] = told_every_part(C, list(all_side_parts(folder, name).values()))
        for k, spectrum in spectra.items():
            centre = evaluate.istft(spectrum, len(mix))
            scores[k] = evaluate.sdr(truth, np.stack([centre, centre], axis=1))
        rows.append({k: v - scores["rule"] for k, v in scores.items() if k != "rule"})
        print("%-24s %s" % (name, "  ".join("%s %+5.2f" % item for item in rows[-1].items())), flush=True)
    print("\ncentre SDR over the rule, mean and least over %d songs" % len(rows))
    for k in rows[0]:
        values = np.array([row[k] for row in rows])
        print("%-14s %+5.2f  %+5.2f" % (k, values.mean(), values.min()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("measure", choices=("parts", "songs"))
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--role", default=None, help="tuning for parts, heldout for songs, unless given")
    args = parser.parse_args()
    if args.measure == "parts":
        parts(args.folders, args.role or "tuning")
    else:
        songs(args.folders, args.role or "heldout")


if __name__ == "__main__":
    main()
