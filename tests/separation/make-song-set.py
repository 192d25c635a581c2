#!/usr/bin/python3
"""Writes a set of songs of random arrangement, played by sampled instruments, that covers how
records place their parts: every pan position from hard to 55/45 on either side (level only),
spaced pairs (a level and a time difference), stereo-sampled instruments, double-tracked parts
panned apart, reverbs; a lead instrument or a voice, bass and drums in the middle. Each song is
played by every General MIDI bank given, and the set is split before anything is tuned on it:

    tuning     the odd-numbered arrangements, played by the first bank
    heldout    the even-numbered arrangements in every bank, and every arrangement in the others

Usage (from the repository root):
    /usr/bin/python3 tests/separation/make-song-set.py OUTDIR [--songs 24] [--bank FILE.sf2 ...]
                                                        [--first N --all-tuning]

--first 25 --all-tuning writes further arrangements (25 on), all for tuning: none of them is
held out, whatever the bank.

Default bank: FluidR3 (fluid-soundfont-gm); Debian also has timgm6mb-soundfont and
musescore-general-soundfont-small. The layout is make-sampled-mixes.py's (NAME.mix.wav,
NAME.centre.wav, NAME.sides.wav, NAME.parts/, manifest.txt), which evaluate.py reads. The same
arrangement and seed give the same song in every bank.
"""
import argparse
import os
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from material_manifest import write_manifest  # noqa: E402
from sibling import load  # noqa: E402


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


def random_arrangement(sampled, every=False):
    """A builder for a song of random tempo, key and instrumentation: a lead (an instrument or a
    voice) with bass and usually drums in the centre, and two to five accompanying parts placed
    anywhere (hard, partly, near the centre, in the centre, or as sampled), some with reverb.
    every: placed as every_placement() says instead, and sometimes a double-tracked part too."""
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
            if every:
                place = every_placement(m, rng, sampled_stereo)
            else:
                choice = rng.random()
                place = ("stereo" if sampled_stereo and choice < 0.3 else "centre" if choice < 0.45
                         else float(rng.choice([0.0, 1.0])) if choice < 0.7
                         else float(rng.uniform(0.35, 0.65)) if choice < 0.85 else float(rng.uniform(0.0, 1.0)))
            parts.append(m.Part(name, program, notes(), place, float(rng.uniform(-18, -4)), maybe_reverb()))
        if every and rng.random() < 0.3:
            # A part played twice and the takes panned apart, as double-tracked guitars are.
            program, spread = int(rng.choice([25, 27, 29, 30])), float(rng.choice([0.5, 0.4, 0.3]))
            for k, side in enumerate((-1, 1)):
                parts.append(m.Part("double%d" % (k + 1), program, h(m.strum(song, "D-.UD-UDD-.UD-U.")), 0.5 + side * spread,
                                    float(rng.uniform(-14, -6))))
        return song, parts
    return build


# Level-only pans, as distances from the middle in left gain: hard, 90/10, 75/25, 65/35, 60/40, 55/45.
PAN_DISTANCES = [0.5, 0.4, 0.25, 0.15, 0.1, 0.05]


def every_placement(m, rng, sampled_stereo):
    """Where a part goes in the song set: as sampled, in the middle, at any of the pan positions
    above on either side, or taken by a spaced pair (a level difference of 55/45 to 80/20 and a
    time difference of 0.2 to 1.2 ms)."""
    choice = rng.random()
    side = float(rng.choice([-1.0, 1.0]))
    if sampled_stereo and choice < 0.2:
        return "stereo"
    if choice < 0.3:
        return "centre"
    if choice < 0.5:
        return m.Spaced(0.5 + side * float(rng.uniform(0.05, 0.3)), float(rng.uniform(0.2e-3, 1.2e-3)))
    return 0.5 + side * float(rng.choice(PAN_DISTANCES))



def bank_name(path):
    return pathlib.Path(path).stem.split("_")[0].split("-")[0].lower()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--songs", type=int, default=24)
    parser.add_argument("--bank", action="append", default=[])
    parser.add_argument("--first", type=int, default=1, help="number of the first arrangement")
    parser.add_argument("--all-tuning", action="store_true",
                        help="every song is for tuning (for arrangements past the held-out set's)")
    args = parser.parse_args()
    sampled = load("make-sampled-mixes")
    banks = args.bank or [sampled.SOUNDFONT]
    os.makedirs(args.outdir, exist_ok=True)
    written = {}
    for b, bank in enumerate(banks):
        for k in range(args.first, args.first + args.songs):
            label = "song-%02d-%s" % (k, bank_name(bank))
            n, *_ = sampled.make_mix(label, random_arrangement(sampled, every=True), 271828 + 7919 * k, args.outdir, bank)
            role = "tuning" if args.all_tuning or (b == 0 and k % 2 == 1) else "heldout"
            written[label] = ("%g" % round(n / sampled.FS, 3), role)
            print(label, role, flush=True)
    write_manifest(args.outdir, written, list(written))


if __name__ == "__main__":
    main()
