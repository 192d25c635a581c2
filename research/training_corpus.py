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
import importlib.util
import os
import pathlib
import sys

import numpy as np
import scipy.io.wavfile

HERE = pathlib.Path(__file__).resolve().parent.parent / "tests" / "separation"
sys.path.insert(0, str(HERE))
from material_manifest import write_manifest  # noqa: E402


def load(script):
    spec = importlib.util.spec_from_file_location(script.replace("-", "_"), HERE / (script + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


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


KEYS = [  # progression, scale
    (["C", "G", "Am", "F"], (0, 2, 4, 5, 7, 9, 11)),
    (["Am", "F", "C", "G"], (0, 2, 4, 5, 7, 9, 11)),
    (["Dm7", "G7", "Cmaj7", "A7"], (0, 2, 4, 5, 7, 9, 11)),
    (["G", "D", "Em", "C"], (7, 9, 11, 0, 2, 4, 6)),
    (["Em", "C", "G", "D"], (7, 9, 11, 0, 2, 4, 6)),
    (["Dmaj7", "Bm7", "Gmaj7", "A"], (2, 4, 6, 7, 9, 11, 1)),
    (["Fm", "Db", "Ab", "Eb"], (5, 7, 8, 10, 0, 1, 3)),
    (["E5", "C5", "G5", "D5"], (4, 6, 7, 9, 11, 0, 2)),
]
LEAD_PROGRAMS = [29, 40, 53, 56, 64, 65, 66, 68, 71, 73, 80, 81, 85]
SPEAKERS = ["en-us+m3", "en-gb+f4", "en+f2", "en-us+m1", "en+f3", "en-gb+m2"]
BASS_PATTERNS = ["R-.R.RO-R-.R.R5-", "R--.--5-R---.-3-", "RRRRRRRRRRRRRROR", "R.R.O.R.R.R.O.5.", "R-.-5-.-R-.-3-.-"]
KITS = [0, 8, 16, 24, 25, 32, 40]


def random_arrangement(sampled):
    """A builder for a song of random tempo, key and instrumentation: a lead (an instrument or a
    voice) with bass and usually drums in the centre, and two to five accompanying parts placed
    anywhere (hard, partly, near the centre, in the centre, or as sampled), some with reverb."""
    m = sampled

    def build(rng):
        progression, scale = KEYS[rng.integers(len(KEYS))]
        bpm = float(rng.uniform(70, 150))
        song = m.Song(bpm, max(4, int(round(22.0 * bpm / 240.0))), progression, scale)
        h = lambda notes, ms=6.0: m.humanise(notes, song, rng, ms)
        maybe_reverb = lambda: (float(rng.uniform(-14, -6)), float(rng.uniform(1.2, 2.8))) if rng.random() < 0.5 else None
        if rng.random() < 0.35:
            n = int(round(song.seconds() * m.FS))
            lead = m.Part("lead", 0, None, audio=m.speech(n, SPEAKERS[rng.integers(len(SPEAKERS))],
                                                          int(rng.integers(140, 175)), int(rng.integers(35, 65)),
                                                          int(rng.integers(10)), rng), reverb=maybe_reverb())
        else:
            low = int(rng.integers(55, 68))
            lead = m.Part("lead", int(rng.choice(LEAD_PROGRAMS)), h(m.melody(song, rng, low, low + 17, first=1)),
                          reverb=maybe_reverb())
        parts = [lead, m.Part("bass", int(rng.integers(32, 40)),
                              h(m.bassline(song, BASS_PATTERNS[rng.integers(len(BASS_PATTERNS))])),
                              level=float(rng.uniform(-8, -1)))]
        if rng.random() < 0.8:
            kit = int(rng.choice(KITS))
            drum = lambda name, pattern, note, place, level: m.Part(
                name, kit, h(m.drum(song, pattern, note), 4), place, level, drums=True)
            parts += [drum("kick", "X.....x.X.......", m.KICK, "centre", float(rng.uniform(-10, -3))),
                      drum("snare", "....X.......X...", m.SNARE, "centre", float(rng.uniform(-12, -4))),
                      drum("hats", "x.o.x.o.x.o.x.o.", m.CLOSED_HAT, float(rng.uniform(0.2, 0.8)),
                           float(rng.uniform(-20, -10)))]
        pool = [
            ("piano", 0, lambda: h(m.chords(song, "x-.x.-x-x-.x.-x-", lambda c: m.close_voicing(c, 62, 4)))),
            ("guitar", int(rng.choice([24, 25, 27, 30])), lambda: h(m.strum(song, "D-.UD-UDD-.UD-U."))),
            ("arpeggio", int(rng.choice([0, 11, 25, 46, 80])),
             lambda: h(m.arpeggio(song, "x.x.x.x.x.x.x.x.", [0, 2, 1, 3], int(rng.integers(58, 74))))),
            ("strings", int(rng.choice([48, 49, 42, 40])), lambda: m.sustained(song, int(rng.integers(60, 74)))),
            ("pad", int(rng.integers(88, 96)), lambda: m.sustained(song, int(rng.integers(58, 70)))),
            ("organ", int(rng.integers(16, 20)), lambda: m.sustained(song, int(rng.integers(58, 68)))),
            ("vibes", int(rng.choice([11, 12, 13])),
             lambda: h(m.arpeggio(song, "x.x.x.x.", [3, 2, 1, 0], int(rng.integers(66, 78)), ring=1.2))),
        ]
        for k in rng.permutation(len(pool))[:rng.integers(2, 6)]:
            name, program, notes = pool[k]
            sampled_stereo = program < 8 or 88 <= program < 96
            choice = rng.random()
            place = ("stereo" if sampled_stereo and choice < 0.3 else "centre" if choice < 0.45
                     else float(rng.choice([0.0, 1.0])) if choice < 0.7
                     else float(rng.uniform(0.35, 0.65)) if choice < 0.85 else float(rng.uniform(0.0, 1.0)))
            parts.append(m.Part(name, program, notes(), place, float(rng.uniform(-18, -4)), maybe_reverb()))
        return song, parts
    return build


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
