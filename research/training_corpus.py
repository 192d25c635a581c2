#!/usr/bin/python3
"""Writes mixes for fitting a learned gain: the tuning arrangements of make-material.py and
make-sampled-mixes.py played again with other seeds (other melodies, humanising, noise and
reverbs), in the same layout (NAME.mix.wav, NAME.centre.wav, NAME.sides.wav, manifest.txt).
Takes after the first of a sampled arrangement also move its parts about (see varied()). With
--random N it writes instead N songs of random tempo, key and instrumentation (see
random_arrangement()), none of them an arrangement of the evaluation mixes. The held-out
arrangements are never played here.

Usage: /usr/bin/python3 research/training_corpus.py OUTDIR
           [--takes 8] [--generated-takes 3] [--random N] [--first K] [--soundfont FILE]

--soundfont plays the sampled parts with another General MIDI soundfont than the evaluation
mixes use (Debian: timgm6mb-soundfont, musescore-general-soundfont-small).
"""
import argparse
import dataclasses
import os
import pathlib
import sys

import numpy as np
import scipy.io.wavfile

HERE = pathlib.Path(__file__).resolve().parent.parent / "tests" / "separation"
sys.path.insert(0, str(HERE))
from material_manifest import write_manifest  # noqa: E402
from sibling import load  # noqa: E402


def varied(build, seed):
    """The arrangement BUILD with its parts moved about: every part but the lead a few dB louder
    or quieter, panned parts placed anew, and instruments swapped for others of their family."""
    rng = np.random.default_rng(seed)

    def build_varied(melody_rng):
        song, parts = build(melody_rng)
        out = [parts[0]]
        for part in parts[1:]:
            change = {"level": part.level + rng.uniform(-4.0, 4.0)}
            if not isinstance(part.place, str):
                change["place"] = float(rng.choice([0.0, 1.0, rng.uniform(0.0, 1.0)]))
            if not part.drums and part.audio is None and rng.random() < 0.6:
                change["program"] = int(part.program // 8 * 8 + rng.integers(8))
            out.append(dataclasses.replace(part, **change))
        return song, out
    return build_varied


# The random songs are the song set's, placed as it placed them before it covered every position.
random_arrangement = load("make-song-set").random_arrangement


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--takes", type=int, default=3)
    parser.add_argument("--generated-takes", type=int, default=3)
    parser.add_argument("--random", type=int, default=0, help="this many songs of random arrangement instead")
    parser.add_argument("--first", type=int, default=1, help="the number of the first random song")
    parser.add_argument("--soundfont", help="the soundfont of the sampled parts (default: the evaluation mixes')")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    generated, sampled = load("make-material"), load("make-sampled-mixes")
    soundfont = args.soundfont or sampled.SOUNDFONT
    written = {}
    for k in range(args.first - 1, args.first - 1 + args.random):
        label = "random-%03d" % (k + 1)
        n, *_ = sampled.make_mix(label, random_arrangement(sampled), 31337 + 7919 * k, args.outdir, soundfont)
        written[label] = ("%g" % round(n / sampled.FS, 3), "tuning")
        print(label, flush=True)
    for take in range(1, 0 if args.random else args.takes + 1):
        for name, build, role, seed in generated.MIXES:
            if role != "tuning" or take > args.generated_takes:
                continue
            n = int(round(30.0 * generated.FS))
            mix, c, s = generated.finish(*build(n, np.random.default_rng(seed + 7919 * take)))
            label = "%s-take%d" % (name, take)
            for suffix, data in (("mix", mix), ("centre", c), ("sides", s)):
                scipy.io.wavfile.write(os.path.join(args.outdir, "%s.%s.wav" % (label, suffix)), generated.FS, data)
            written[label] = ("30", "tuning")
            print(label, flush=True)
        for name, build, role, seed in sampled.MIXES:
            if role != "tuning":
                continue
            label = "%s-take%d" % (name, take)
            if take > 1:
                build = varied(build, seed + 104729 * take)
            n, *_ = sampled.make_mix(label, build, seed + 7919 * take, args.outdir, soundfont)
            written[label] = ("%g" % round(n / sampled.FS, 3), "tuning")
            print(label, flush=True)
    write_manifest(args.outdir, written, list(written))


if __name__ == "__main__":
    main()
