#!/usr/bin/python3
"""Holds lumora-render's --centre-width and --pan to what they promise.

Usage:
    /usr/bin/python3 tests/separation/check-width.py LUMORA_RENDER

A 30-second mix of make-material.py's instruments: a lead and a bass in the middle, and an
electric-piano part panned 55/45 or 60/40. What the part puts into the centre stem (mix 100) is
the render of the mix with it less the render without it, summed over four ways of playing it
(see DRAWS); it is measured against its own level, for the rule and for the refined method at
three widths:

    52/48 (narrowest)   both parts at least 3 dB quieter than the rule leaves them
    60/40 (default)     the 60/40 part at least 3 dB quieter, the 55/45 part only in part
    80/20 (widest)      the 60/40 part stays about as the rule leaves it (within 2 dB)

and, at 52/48, the 60/40 part recorded as by a spaced pair (its right channel 0.6 ms late) at
least 1.5 dB quieter than the rule leaves it. The figures are about 1 dB past these bounds; the
bounds hold what the method does, not what a user would want (10 dB and more).

--pan 30/70 must give exactly what the method gives for the same mix with its channels weighted so
that a part at 30/70 sits in the middle, weighted back: the renderer's own doing is that weighting.

Exits 1 with the figures when a promise does not hold. Needs numpy and scipy.
"""

import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import scipy.io.wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sibling import load  # noqa: E402

material = load("make-material")

warnings.simplefilter("ignore", scipy.io.wavfile.WavFileWarning)   # libsndfile's PEAK chunk
FS = material.FS


def parts(seconds=30.0):
    """The centre (lead and bass, mono) and the piano part (mono), at the levels of a mix."""
    n = int(seconds * FS)
    total = n / FS
    lead = material.render_line(n, material.A_LEAD, material.A_BEAT, total, material.lead_voice)
    bass = material.lowpass(material.render_line(n, material.A_BASS, material.A_BEAT, total, material.bass, 0.95), 1800.0)
    piano = np.zeros(n)
    for start, (_, tones) in material.cycle_bars(material.A_CHORDS, 4 * material.A_BEAT, total):
        for at, beats in [(0.0, 1.4), (1.5, 1.0), (3.0, 0.9)]:
            for m in tones:
                material.add_at(piano, material.epiano(material.midi_hz(m), beats * material.A_BEAT), start + at * material.A_BEAT)
    reference = material.rms(lead)
    return lead + material.at_level(bass, reference, -4.0), material.at_level(piano, reference, -5.0)


def delayed(signal, seconds):
    """The signal later by a few milliseconds or a fraction of one (a whole-file phase shift)."""
    if not seconds:
        return signal
    spectrum = np.fft.rfft(signal, 2 * len(signal))
    shift = np.exp(-2j * np.pi * np.fft.rfftfreq(2 * len(signal), 1.0 / FS) * seconds)
    return np.fft.irfft(spectrum * shift)[:len(signal)]


# The lead, the bass and the piano are synthesised from the same chords, with every partial
# starting in phase at its note's onset: where the piano and the centre play the same pitch, they
# stay coherent for the whole note, and how much of that note each method leaves depends on the
# phase between them. So each part is played four ways, its polarity either way round and its notes
# 5.1 ms late or not, and what it puts into the centre is summed over the four.
DRAWS = [(1.0, 0.0), (-1.0, 0.0), (1.0, 0.0051), (-1.0, 0.0051)]


def energy(x):
    return float(np.sum(x ** 2))


class Renderer:
    def __init__(self, program, folder):
        self.program, self.folder = program, folder

    def centre(self, stereo, *options):
        """The centre stem (mix 100) of a (2, n) signal. Its files go as soon as it is read: the
        test renders some forty of them, and the disk it runs on may be nearly full."""
        source, target = os.path.join(self.folder, "in.wav"), os.path.join(self.folder, "out.wav")
        scipy.io.wavfile.write(source, FS, np.ascontiguousarray(stereo.T, dtype=np.float32))
        try:
            subprocess.run([self.program, "--jobs", "1", "--mix", "100", *options, "-o", target, "--", source],
                           check=True, stdout=subprocess.DEVNULL)
            return scipy.io.wavfile.read(target)[1].astype(np.float64).T
        finally:
            for name in (source, target):
                if os.path.exists(name):
                    os.remove(name)


def main():
    with tempfile.TemporaryDirectory() as folder:
        check(Renderer(sys.argv[1], folder))


def check(render):
    centre, piano = parts()
    scale = 0.3 / np.max(np.abs(centre))
    middle = np.stack([centre, centre]) * scale
    failures = []
    without = {}   # options: the render of the middle alone

    def part_in_centre(options, left_share, later_right=0.0):
        key = tuple(options)
        if key not in without:
            without[key] = render.centre(middle, *options)
        contributed = played = 0.0
        for polarity, later in DRAWS:
            part = material.pan(polarity * delayed(piano, later), left_share) * scale
            if later_right:
                part[1] = delayed(part[1], later_right)
            contributed += energy(render.centre(middle + part, *options) - without[key])
            played += energy(part)
        return 10 * np.log10(contributed / played)

    by_rule = {share: part_in_centre(["--method", "rule"], share) for share in (0.55, 0.6)}
    promises = {   # width: {part's left share: (lowest, highest) dB against the rule}
        "52/48": {0.55: (None, -3.0), 0.6: (None, -3.0)},
        "60/40": {0.55: (-3.0, None), 0.6: (None, -3.0)},
        "80/20": {0.6: (-2.0, 2.0)},
    }

    for width, expected in promises.items():
        for share, (lowest, highest) in expected.items():
            against_rule = part_in_centre(["--method", "refined", "--centre-width", width], share) - by_rule[share]
            line = "--centre-width %s: a part at %d/%d is %+.1f dB in the centre against the rule" % (
                width, round(share * 100), round(100 - share * 100), against_rule)
            print(line)
            if (lowest is not None and against_rule < lowest) or (highest is not None and against_rule > highest):
                failures.append(line)

    # A spaced pair: the right channel 0.6 ms late turns the part's side against its mid by a phase
    # that passes 90 degrees from 420 Hz on.
    against_rule = (part_in_centre(["--method", "refined", "--centre-width", "52/48"], 0.6, 0.0006)
                    - part_in_centre(["--method", "rule"], 0.6, 0.0006))
    line = "--centre-width 52/48: a part at 60/40, 0.6 ms later right, is %+.1f dB in the centre against the rule" % against_rule
    print(line)
    if against_rule > -1.5:
        failures.append(line)

    # --pan: the mix as the renderer weights it, through the method, weighted back.
    mix = middle + material.pan(piano, 0.3) * scale
    weights = np.array([[0.5 / 0.3], [0.5 / 0.7]])
    panned = render.centre(mix, "--method", "refined", "--pan", "30/70")
    expected = render.centre(mix * weights, "--method", "refined") / weights
    agreement = 10 * np.log10(energy(expected) / energy(expected - panned))
    line = "--pan 30/70 against the method on the weighted mix: %.1f dB" % agreement
    print(line)
    if agreement < 60.0:
        failures.append(line)

    if failures:
        print("\nnot as promised:\n  " + "\n  ".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
