#!/usr/bin/python3
"""Writes centre/side separation test material played by sampled instruments.

Usage:
    /usr/bin/python3 tests/separation/make-sampled-mixes.py OUTDIR [--only NAME,...]
                     [--soundfont FILE.sf2]

Every part of every mix is written as MIDI by this script (fixed seeds) and played on its own
by fluidsynth from a General MIDI soundfont, so each part is known separately. The parts are
then panned, levelled and given reverb as records are mixed: bass, kick, snare and the lead
sit dead centre (sample-identical in both channels); everything else is spread, hard or
partly, or kept in the stereo image of its samples; reverb returns are decorrelated left and
right. Two mixes have espeak-ng speech as the lead.

For every mix NAME this writes 48 kHz stereo float32 WAV files in the layout of
make-material.py, which evaluate.py reads:

    OUTDIR/NAME.mix.wav      what the separator is given
    OUTDIR/NAME.centre.wav   the centre parts (left and right sample-identical)
    OUTDIR/NAME.sides.wav    everything else, reverb returns included: mix == centre + sides

and, per part, the truth as it sits in the mix and the MIDI that played it:

    OUTDIR/NAME.parts/PART.wav, OUTDIR/NAME.parts/PART.mid, OUTDIR/NAME.parts/parts.txt

plus OUTDIR/manifest.txt (name, seconds, role: tuning or heldout). Mixes whose names start
with "heldout-" are held out of all tuning.

All files of a mix share one gain that makes the mix peak at -3 dBFS, and every sample is
rounded onto a 2^-24 grid: there float32 holds every part and every sum of parts exactly, so
the centre is the sum of its part files bit for bit, the sides likewise, and
mix == centre + sides.

Deterministic: the same bytes on every run with the same fluidsynth, soundfont and espeak-ng
(fluidsynth's own reverb and chorus are off; float output has no dither).

Pan gains are constant-sum (gL + gR = 1), as in make-material.py: 0.7 is 70/30, leaning left.
Levels are whole-file RMS relative to the mix's lead, before the final scaling.

Needs numpy, scipy, mido, and the fluidsynth and espeak-ng command-line tools; the default
soundfont is FluidR3_GM.sf2 (Debian: fluidsynth fluid-soundfont-gm python3-mido espeak-ng).
"""

import argparse
import dataclasses
import os
import subprocess
import sys
import tempfile
import time
import warnings

import mido
import numpy as np
import scipy.io.wavfile
import scipy.signal

from material_manifest import write_manifest

FS = 48000
PEAK_DBFS = -3.0
GRID = 2.0 ** -24
TAIL_S = 1.5            # after the last bar, for release and reverb tails
FADE_IN_S = 0.01
FADE_OUT_S = 1.0
TICKS = 480             # MIDI ticks per beat
DRUM_CHANNEL = 9
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"

# GM drum notes
KICK, SIDE_STICK, SNARE, CLAP, CLOSED_HAT, PEDAL_HAT, OPEN_HAT = 36, 37, 38, 39, 42, 44, 46
CRASH, RIDE, TAMBOURINE, SHAKER = 49, 51, 54, 82


# ---------------------------------------------------------------------------------------------
# Small helpers

def db(x):
    return 10.0 ** (x / 20.0)


def rms(x):
    return float(np.sqrt(np.mean(np.square(x, dtype=np.float64))))


def lowpass(x, hz, order=2):
    return scipy.signal.sosfilt(scipy.signal.butter(order, hz, "lowpass", fs=FS, output="sos"), x)


def run(cmd):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (cmd[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


# ---------------------------------------------------------------------------------------------
# Harmony

PITCH_CLASS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
QUALITY = {"": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10),
           "maj7": (0, 4, 7, 11), "6": (0, 4, 7, 9), "sus4": (0, 5, 7), "sus2": (0, 2, 7),
           "add9": (0, 4, 7, 14), "5": (0, 7)}


def chord(symbol):
    """'F#m7' -> (6, (0, 3, 7, 10)): root pitch class and intervals."""
    root = PITCH_CLASS[symbol[0]]
    rest = symbol[1:]
    if rest[:1] in ("#", "b"):
        root += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return root % 12, QUALITY[rest]


def nearest(pitch_class, target):
    """The MIDI note of pitch_class closest to target (ties go down)."""
    return target + ((pitch_class - target + 6) % 12) - 6


def close_voicing(symbol, centre, count=None):
    """Chord tones each placed nearest centre, so that successive chords move little."""
    root, intervals = chord(symbol)
    notes = sorted({nearest(root + i, centre) for i in intervals if i < 12})
    if count and len(notes) < count:
        notes.append(notes[0] + 12)
    return notes


def guitar_voicing(symbol):
    """Roughly what a guitarist strums: a root low on the neck, chord tones stacked above."""
    root, intervals = chord(symbol)
    low = nearest(root, 46)
    if intervals == (0, 7):                                 # power chord
        return [low, low + 7, low + 12]
    upper = {nearest(root + i, 57) for i in intervals} | {nearest(root + i, 64) for i in intervals}
    return [low] + sorted(p for p in upper if p > low + 4)[:5]


@dataclasses.dataclass
class Song:
    bpm: float
    bars: int
    progression: list           # chord symbols, one a bar, cycled
    scale: tuple                # pitch classes of the key, for melodies
    beats_per_bar: int = 4

    def chord_at(self, bar):
        return self.progression[bar % len(self.progression)]

    def seconds(self):
        return self.bars * self.beats_per_bar * 60.0 / self.bpm + TAIL_S

    def beats(self, ms):
        return ms / 1000.0 * self.bpm / 60.0


# ---------------------------------------------------------------------------------------------
# Patterns. A pattern is a string of equal steps spanning a number of bars: a letter is a hit,
# '-' holds the previous hit one step longer, '.' is a rest. Drums and chords read the letter
# as a velocity (X loud, x normal, o soft); bass lines read it as a chord degree; strums as a
# stroke direction.

VELOCITY = {"X": 112, "x": 92, "o": 62}


def hits(song, pattern, pattern_bars=1, first=0, last=None):
    """(bar, onset in beats, length in beats, letter) for pattern repeated over bars first..last-1."""
    last = song.bars if last is None else last
    step = pattern_bars * song.beats_per_bar / len(pattern)
    out = []
    for start_bar in range(first, last, pattern_bars):
        for i, letter in enumerate(pattern):
            if letter in ".-":
                continue
            held = len(pattern[i + 1:]) - len(pattern[i + 1:].lstrip("-"))
            onset = start_bar * song.beats_per_bar + i * step
            bar = int(onset // song.beats_per_bar)
            if bar < last:
                out.append((bar, onset, (1 + held) * step, letter))
    return out


def drum(song, pattern, note, pattern_bars=1, first=0, last=None):
    return [(on, length, note, VELOCITY[c]) for _, on, length, c in hits(song, pattern, pattern_bars, first, last)]


def chords(song, pattern, voicing, pattern_bars=1, first=0, last=None, legato=0.95):
    """Block chords on the pattern's hits; voicing(symbol) gives the notes."""
    out = []
    for bar, on, length, c in hits(song, pattern, pattern_bars, first, last):
        out += [(on, length * legato, p, VELOCITY[c]) for p in voicing(song.chord_at(bar))]
    return out


def bassline(song, pattern, low=28, pattern_bars=1, first=0, last=None, legato=0.9):
    """R root, O octave up, 5 fifth, 3 third (the chord's), 7 seventh below the octave;
    downbeats a little louder."""
    out = []
    for bar, on, length, c in hits(song, pattern, pattern_bars, first, last):
        root, intervals = chord(song.chord_at(bar))
        r = low + (root - low) % 12
        third = intervals[1] if len(intervals) > 2 else 4
        pitch = {"R": r, "O": r + 12, "5": r + 7, "3": r + third, "7": r + 10}[c]
        vel = 104 if on % song.beats_per_bar == 0 else 90
        out.append((on, length * legato, pitch, vel))
    return out


def strum(song, pattern, voicing=guitar_voicing, pattern_bars=1, first=0, last=None, spread_ms=11.0):
    """D/U loud down and up strokes, d/u soft ones. Down strokes sweep the strings low to
    high, up strokes catch the top four high to low."""
    out = []
    gap = song.beats(spread_ms)
    for bar, on, length, c in hits(song, pattern, pattern_bars, first, last):
        notes = voicing(song.chord_at(bar))
        notes = notes if c in "Dd" else notes[::-1][:4]
        vel = 100 if c.isupper() else 70
        for i, p in enumerate(notes):
            out.append((on + i * gap, max(length - i * gap, 0.1), p, vel - 3 * i))
    return out


def arpeggio(song, pattern, order, centre, pattern_bars=1, first=0, last=None, ring=1.6):
    """Broken chords: the n-th hit of a bar plays voicing index order[n % len(order)]; notes
    ring on for ring times their step, as on a guitar or a pedalled piano."""
    out = []
    count = {}
    for bar, on, length, c in hits(song, pattern, pattern_bars, first, last):
        notes = close_voicing(song.chord_at(bar), centre, 4)
        k = count.get(bar, 0)
        count[bar] = k + 1
        out.append((on, length * ring, notes[order[k % len(order)] % len(notes)], VELOCITY[c]))
    return out


def sustained(song, centre, first=0, last=None, count=None):
    """Whole-bar chords, as a string section or a pad holds them."""
    return chords(song, "x", lambda s: close_voicing(s, centre, count), 1, first, last, 1.0)


def walking_bass(song, rng, first=0, last=None):
    """Quarter notes: root on one, chord tones in the middle, a half step into the next root."""
    last = song.bars if last is None else last
    out = []
    for bar in range(first, last):
        root, intervals = chord(song.chord_at(bar))
        r = 28 + (root - 28) % 12
        nxt = chord(song.chord_at(bar + 1))[0]
        target = 28 + (nxt - 28) % 12
        tones = [r + i for i in intervals] + [r + 12]
        line = [r, tones[int(rng.integers(1, len(tones)))], tones[int(rng.integers(1, len(tones)))],
                target + (1 if rng.random() < 0.5 else -1)]
        for beat, p in enumerate(line):
            out.append((bar * 4 + beat, 0.92, p, 96 if beat == 0 else 84))
    return out


# Rhythms of a melody bar in 4/4: (onset, length) in beats.
MELODY_RHYTHMS = [
    [(0, 1), (1, 0.5), (1.5, 0.5), (2, 1.5)],
    [(0, 1.5), (1.5, 0.5), (2, 1), (3, 1)],
    [(0.5, 0.5), (1, 1), (2, 0.5), (2.5, 1.5)],
    [(0, 0.5), (0.5, 0.5), (1, 0.5), (1.5, 1.5), (3, 0.5)],
    [(0, 1), (1, 1), (2, 2)],
]
PHRASE_END = [(0, 3)]


def melody(song, rng, low, high, first=0, last=None, legato=0.9):
    """A singable line: four-bar phrases whose first and third bars share a rhythm and whose
    last bar is one long chord tone; chord tones on strong beats, scale steps preferred."""
    last = song.bars if last is None else last
    out = []
    prev = (low + high) // 2
    a, b = rng.choice(len(MELODY_RHYTHMS), 2, replace=False)
    for bar in range(first, last):
        place = (bar - first) % 4
        rhythm = [MELODY_RHYTHMS[a], MELODY_RHYTHMS[b], MELODY_RHYTHMS[a], PHRASE_END][place]
        if bar == last - 1:
            rhythm = PHRASE_END
        root, intervals = chord(song.chord_at(bar))
        chord_pcs = {(root + i) % 12 for i in intervals}
        for onset, length in rhythm:
            strong = onset in (0, 2) or length >= 2
            pcs = chord_pcs if strong else set(song.scale)
            candidates = np.array([p for p in range(low, high + 1) if p % 12 in pcs])
            weights = np.exp(-np.abs(candidates - prev) / 2.5) * np.where(candidates == prev, 0.4, 1.0)
            prev = int(rng.choice(candidates, p=weights / weights.sum()))
            vel = int(96 + 10 * (onset == 0) - 8 * (onset % 1 != 0) + rng.integers(-5, 6))
            out.append((bar * song.beats_per_bar + onset, length * legato, prev, vel))
    return out


def swing(notes, amount=2.0 / 3.0):
    """Moves off-beat eighths to amount of the beat, as jazz is played."""
    out = []
    for on, length, p, v in notes:
        if abs(on % 1 - 0.5) < 1e-9:
            shift = amount - 0.5
            on, length = on + shift, max(length - shift, 0.1)
        out.append((on, length, p, v))
    return out


def humanise(notes, song, rng, ms=6.0, vel=6):
    """Small random timing and velocity deviations, as a player makes."""
    out = []
    for on, length, p, v in notes:
        shift = song.beats(float(rng.normal(0.0, ms))) if ms else 0.0
        out.append((max(on + shift, 0.0), length, p, int(np.clip(v + rng.integers(-vel, vel + 1), 1, 127))))
    return out


def swells(song, bars_each=2, low=70, high=120, first=0, last=None):
    """Expression (CC 11) rising and falling every bars_each bars, as strings and pads breathe."""
    last = song.bars if last is None else last
    out = []
    span = bars_each * song.beats_per_bar
    for k in range(int(first * song.beats_per_bar * 4), int(last * song.beats_per_bar * 4)):
        beat = k / 4.0
        phase = (beat - first * song.beats_per_bar) % span / span
        out.append((beat, 11, int(round(low + (high - low) * np.sin(np.pi * phase)))))
    return out


def pedal(song, first=0, last=None):
    """Sustain pedal (CC 64) down through each bar, lifted just after the next downbeat."""
    last = song.bars if last is None else last
    out = []
    for bar in range(first, last):
        out += [(bar * song.beats_per_bar + 0.05, 64, 127), ((bar + 1) * song.beats_per_bar - 0.02, 64, 0)]
    return out


# ---------------------------------------------------------------------------------------------
# Parts and how they are placed in the mix

@dataclasses.dataclass
class Part:
    name: str
    program: int                # General MIDI program (for drums: the kit)
    notes: list                 # (onset beats, length beats, MIDI note, velocity)
    place: object = "centre"    # "centre", a left gain (constant-sum pan), "stereo" (as sampled),
                                # or Spaced: a left gain and a time difference
    level: float = 0.0          # dB relative to the lead's RMS
    reverb: object = None       # (return dB relative to the dry part, T60 s) or None
    drums: bool = False
    controls: list = dataclasses.field(default_factory=list)   # (beat, controller, value)
    audio: object = None        # a mono signal instead of notes (speech)

    def placement(self):
        if isinstance(self.place, Spaced):
            return "%d/%d, %.2f ms later %s" % (round(100 * self.place.left), round(100 * (1 - self.place.left)),
                                               1000 * self.place.delay_s, "right" if self.place.left >= 0.5 else "left")
        if self.place in ("centre", "stereo"):
            return self.place
        return "%d/%d" % (round(100 * self.place), round(100 * (1 - self.place)))


@dataclasses.dataclass(frozen=True)
class Spaced:
    """A part as a spaced pair of microphones takes it: louder and earlier on the side it is
    nearer (constant-sum gains, left on the left), later by delay_s on the other."""
    left: float
    delay_s: float


def write_midi(path, song, part):
    """One part as a type-0 MIDI file. A note that is struck again before its end is cut just
    before the new strike, so a note-off never silences the new note."""
    channel = DRUM_CHANNEL if part.drums else 0
    tick = lambda beats: int(round(beats * TICKS))
    events = [(0, 0, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(song.bpm))),
              (0, 0, mido.Message("program_change", program=part.program, channel=channel))]
    events += [(tick(b), 1, mido.Message("control_change", control=c, value=v, channel=channel))
               for b, c, v in part.controls]
    starts = {}
    for on, _, p, _ in part.notes:
        starts.setdefault(p, []).append(tick(on))
    for on, length, p, v in part.notes:
        begin = tick(on)
        end = max(begin + 1, tick(on + length))
        later = [s for s in starts[p] if s > begin]
        if later:
            end = max(begin + 1, min(end, min(later) - 1))
        events.append((begin, 3, mido.Message("note_on", note=p, velocity=v, channel=channel)))
        events.append((end, 2, mido.Message("note_off", note=p, velocity=0, channel=channel)))
    events.sort(key=lambda e: (e[0], e[1], getattr(e[2], "note", 0)))
    track = mido.MidiTrack()
    now = 0
    for t, _, message in events:
        track.append(message.copy(time=t - now))
        now = t
    end = tick(song.bars * song.beats_per_bar + song.beats(TAIL_S * 1000.0))
    track.append(mido.MetaMessage("end_of_track", time=max(0, end - now)))
    midi = mido.MidiFile(type=0, ticks_per_beat=TICKS)
    midi.tracks.append(track)
    midi.save(path)


def fluidsynth(midi_path, wav_path, soundfont):
    """Plays a MIDI file dry (no built-in reverb or chorus) into a float WAV at FS."""
    run(["fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-r", str(FS), "-g", "0.5",
         "-O", "float", "-T", "wav", "-o", "synth.dynamic-sample-loading=1",
         "-F", wav_path, soundfont, midi_path])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")      # fluidsynth's PEAK chunk, which scipy skips
        rate, data = scipy.io.wavfile.read(wav_path)
    if rate != FS or data.ndim != 2:
        sys.exit("fluidsynth wrote %s at %d Hz, expected stereo at %d" % (wav_path, rate, FS))
    return data.T.astype(np.float64)


def fit(x, n):
    """x cut or zero-padded to n samples (last axis)."""
    out = np.zeros(x.shape[:-1] + (n,))
    m = min(n, x.shape[-1])
    out[..., :m] = x[..., :m]
    return out


def place(source, part):
    """The part in the mix's two channels. A stereo-sampled instrument is folded to mono
    before a centre or pan placement, so that a centre part is sample-identical left and
    right and a panned one has exactly the stated gains."""
    if part.place == "stereo":
        return source
    mono = source.mean(axis=0) if source.ndim == 2 else source
    if part.place == "centre":
        return np.stack([mono, mono])
    if isinstance(part.place, Spaced):
        later = fractional_delay(mono, part.place.delay_s * FS)
        left, right = (mono, later) if part.place.left >= 0.5 else (later, mono)
        return np.stack([left * part.place.left, right * (1.0 - part.place.left)])
    return np.stack([mono * part.place, mono * (1.0 - part.place)])


def fractional_delay(x, samples):
    """x later by a (fractional) number of samples: a linear phase shift of its spectrum."""
    n = len(x) + int(np.ceil(samples)) + 64
    spectrum = np.fft.rfft(x, n) * np.exp(-2j * np.pi * np.fft.rfftfreq(n) * samples)
    return np.fft.irfft(spectrum, n)[:len(x)]


def loudness(x):
    """RMS of a mono signal, or the power mean of a stereo one's channels."""
    return rms(x) if x.ndim == 1 else float(np.sqrt(np.mean([rms(c) ** 2 for c in x])))


def level_of(source, part):
    """What a part's level is set from: its source before panning, as one would fader it;
    folded to mono unless it keeps its sampled stereo image."""
    if part.place == "stereo" or source.ndim == 1:
        return loudness(source)
    return rms(source.mean(axis=0))


# ---------------------------------------------------------------------------------------------
# Reverb: a convolution with decaying noise, different noise left and right, so the return is
# wide and largely uncorrelated between the channels. Highs die sooner than lows.

def reverb_ir(rng, t60, predelay_s=0.02, hf_ratio=0.45):
    length = int(min(3.0, 1.2 * t60) * FS)
    t = np.arange(length) / FS
    channels = []
    for _ in range(2):
        noise = rng.standard_normal(length)
        low = lowpass(noise, 2500.0)
        ir = low * 10.0 ** (-3.0 * t / t60) + (noise - low) * 10.0 ** (-3.0 * t / (t60 * hf_ratio))
        ir *= 1.0 - np.exp(-t / 0.008)                       # echoes build up rather than click
        ir = np.concatenate([np.zeros(int(predelay_s * FS)), ir])
        channels.append(ir / np.sqrt(np.sum(ir ** 2)))
    return channels


def reverb(mono, rng, t60):
    return np.stack([scipy.signal.fftconvolve(mono, ir)[:len(mono)] for ir in reverb_ir(rng, t60)])


# ---------------------------------------------------------------------------------------------
# Speech as the lead

SENTENCES = [
    "Every evening the lighthouse keeper wrote three lines in a small green notebook.",
    "If the bridge is closed tomorrow, we will take the ferry instead.",
    "The market opens early, so bring a bag and some coins.",
    "Listen.",
    "Nobody knew who had left the bicycle leaning against the library wall.",
    "Turn the radio down a little; I can hardly hear myself think.",
    "Four hundred people signed the letter before the end of the week.",
    "It was the kind of summer that seems to last for years.",
    "Wait for me at the corner, by the red door.",
    "The numbers on the screen kept changing faster than anyone could read them.",
]


def espeak(text, voice, speed, pitch):
    """One utterance, resampled from espeak-ng's rate (read from its WAV header) to FS."""
    raw = run(["espeak-ng", "--stdout", "-v", voice, "-s", str(speed), "-p", str(pitch), text])
    if len(raw) < 44 or raw[:4] != b"RIFF":
        sys.exit("espeak-ng gave no audio for voice %s" % voice)
    rate = int.from_bytes(raw[24:28], "little")
    pos = 12
    while pos + 8 <= len(raw):          # the size fields are placeholders: walk to "data"
        if raw[pos:pos + 4] == b"data":
            data = raw[pos + 8:]
            x = np.frombuffer(data[:len(data) // 2 * 2], dtype="<i2").astype(np.float64) / 32768.0
            loud = np.nonzero(np.abs(x) > 1e-3)[0]
            x = x[max(0, loud[0] - rate // 50):loud[-1] + rate // 50] if len(loud) else x[:0]
            g = np.gcd(FS, rate)
            return scipy.signal.resample_poly(x, FS // g, rate // g)
        pos += 8 + int.from_bytes(raw[pos + 4:pos + 8], "little")
    sys.exit("espeak-ng output has no data chunk")


def speech(n, voice, speed, pitch, first, rng, lead_in=1.0, end_margin=1.8):
    """Sentences one after another from SENTENCES[first] on, with pauses, while they fit."""
    out = np.zeros(n)
    at = int(lead_in * FS)
    for k in range(len(SENTENCES)):
        x = espeak(SENTENCES[(first + k) % len(SENTENCES)], voice, speed, pitch)
        if at + len(x) > n - int(end_margin * FS):
            continue                     # too long for what is left: try the next, shorter one
        out[at:at + len(x)] = x
        at += len(x) + int(rng.uniform(0.4, 0.9) * FS)
    return out


# ---------------------------------------------------------------------------------------------
# The mixes. Each takes a random generator and gives (song, parts); the lead comes first and
# is the level reference. Parts on the drum channel take a kit number as their program.

def pop_band(rng):
    song = Song(104, 10, ["C", "G", "Am", "F"], (0, 2, 4, 5, 7, 9, 11))
    h = lambda notes, ms=6.0: humanise(notes, song, rng, ms)
    return song, [
        Part("lead", 65, h(melody(song, rng, 65, 81, first=1))),                    # alto sax
        Part("bass", 33, h(bassline(song, "R-.R.RO-R-.R.R5-")), level=-3.0),
        Part("kick", 0, h(drum(song, "X.....x.X.......", KICK), 3), level=-4.0, drums=True),
        Part("snare", 0, h(drum(song, "....X.......X..o", SNARE), 3), level=-6.0, drums=True),
        Part("hats", 0, h(drum(song, "x.o.x.o.x.o.x.o.", CLOSED_HAT), 4), 0.6, -13.0, drums=True),
        Part("piano", 0, h(chords(song, "x-.x.-x-x-.x.-x-", lambda s: close_voicing(s, 64, 4))),
             "stereo", -7.0, (-12.0, 1.6), controls=pedal(song)),
        Part("guitar-left", 27, h(strum(song, "D-.UD-UDD-.UD-U.")), 1.0, -7.0),
        Part("guitar-right", 25, h(arpeggio(song, "x.x.x.x.x.x.x.x.", [0, 2, 1, 3], 62)), 0.0, -8.0),
        Part("strings", 48, sustained(song, 67, first=4), 0.25, -9.0, (-9.0, 2.2),
             controls=swells(song, 2, 60, 115, first=4)),
    ]


def ballad_speech(rng):
    song = Song(72, 7, ["Dmaj7", "Bm7", "Gmaj7", "A"], (2, 4, 6, 7, 9, 11, 1))
    h = lambda notes, ms=8.0: humanise(notes, song, rng, ms)
    n = int(round(song.seconds() * FS))
    return song, [
        Part("lead", 0, None, audio=speech(n, "en-us+m3", 150, 45, 0, rng)),
        Part("bass", 32, h(bassline(song, "R--.--5-R---.-3-")), level=-6.0),
        Part("kick", 40, h(drum(song, "x.......x.....o.", KICK), 5), level=-9.0, drums=True),
        Part("snare", 40, h(drum(song, "....x.......x...", SNARE), 5), level=-11.0, drums=True),
        Part("hats", 40, h(drum(song, "o.o.o.o.o.o.o.o.", PEDAL_HAT), 5), 0.35, -21.0, drums=True),
        Part("piano", 0, h(arpeggio(song, "x.x.x.x.x.x.x.x.", [0, 1, 2, 3, 4, 3, 2, 1], 60, ring=3.0)),
             "stereo", -5.0, (-10.0, 2.4), controls=pedal(song)),
        Part("violins", 48, sustained(song, 72, first=2), 0.85, -12.0, (-8.0, 2.4),
             controls=swells(song, 2, 55, 110, first=2)),
        Part("cellos", 42, h(bassline(song, "R-------5-------", low=38, first=1, legato=0.98)),
             0.2, -12.0, (-10.0, 2.4),
             controls=swells(song, 1, 70, 110, first=1)),
        Part("pad", 89, sustained(song, 62), "stereo", -16.0),
    ]


def rock_doubled(rng):
    song = Song(132, 12, ["E5", "C5", "G5", "D5"], (4, 6, 7, 9, 11, 0, 2))
    riff = "D-D-.DD-D-.D-DD-"
    h = lambda notes, ms=5.0: humanise(notes, song, rng, ms)
    return song, [
        Part("lead", 29, h(melody(song, rng, 62, 79, first=4))),                   # overdriven guitar
        Part("bass", 34, h(bassline(song, "RRRRRRRRRRRRRROR", legato=0.8)), level=-2.0),
        Part("kick", 16, h(drum(song, "X.x...x.X.x.....", KICK), 3), level=-3.0, drums=True),
        Part("snare", 16, h(drum(song, "....X.......X...", SNARE), 3), level=-4.0, drums=True),
        Part("hats", 16, h(drum(song, "x.x.x.x.x.x.x.x.", CLOSED_HAT, first=0, last=8)
                           + drum(song, "x.x.x.x.x.x.x.x.", RIDE, first=8), 4), 0.7, -13.0, drums=True),
        Part("crash", 16, drum(song, "X---------------", CRASH, 4), 0.3, -18.0, drums=True),
        # the same riff played twice, one take each side: close to the centre but not in it
        Part("guitar-left", 30, h(strum(song, riff, spread_ms=4.0), 7.0), 1.0, -4.0),
        Part("guitar-right", 30, h(strum(song, riff, spread_ms=4.0), 7.0), 0.0, -4.0),
        Part("organ", 18, sustained(song, 60, first=4), 0.35, -14.0, (-10.0, 1.4)),
    ]


def jazz_quartet(rng):
    song = Song(150, 16, ["Dm7", "G7", "Cmaj7", "A7"], (0, 2, 4, 5, 7, 9, 11))
    h = lambda notes, ms=7.0: humanise(notes, song, rng, ms)
    triplet_ride = "x..x.xx..x.x"                # ding, ding-a ding, ding-a on a triplet grid
    return song, [
        Part("lead", 66, h(swing(melody(song, rng, 58, 75, first=2)))),            # tenor sax
        Part("bass", 32, h(walking_bass(song, rng), 4.0), level=-3.0),
        Part("kick", 32, h(drum(song, "o.......o...o...", KICK), 5), level=-12.0, drums=True),
        Part("snare", 32, h(swing(drum(song, "..o..o.x...o..x.", SNARE, 2)), 9),
             level=-12.0, drums=True),
        Part("hats", 32, h(drum(song, "....x.......x...", PEDAL_HAT)
                           + drum(song, triplet_ride, RIDE), 4), 0.7, -10.0, drums=True),
        Part("piano", 0, h(swing(chords(song, "x-.x-.x.", lambda s: close_voicing(s, 62, 4)))),
             0.2, -5.0, (-12.0, 1.4)),
        Part("vibes", 11, h(swing(arpeggio(song, "x.x.x.x.", [3, 2, 1, 0], 74, ring=1.2)), 5.0),
             0.8, -9.0, (-12.0, 1.4)),
    ]


def heldout_electro(rng):
    song = Song(120, 12, ["Fm", "Db", "Ab", "Eb"], (5, 7, 8, 10, 0, 1, 3))
    n = int(round(song.seconds() * FS))
    return song, [
        Part("lead", 0, None, audio=speech(n, "en-gb+f4", 165, 60, 3, rng, lead_in=2.0)),
        Part("bass", 38, bassline(song, "R.R.O.R.R.R.O.5.", low=29, legato=0.6), level=-4.0),
        Part("kick", 25, drum(song, "X...X...X...X...", KICK), level=-3.0, drums=True),
        Part("snare", 25, drum(song, "....X.......X...", CLAP), level=-7.0, drums=True),
        Part("hats", 25, drum(song, "x.oxx.oxx.oxx.ox", CLOSED_HAT) + drum(song, "..X...X...X...X.", OPEN_HAT),
             0.75, -12.0, drums=True),
        Part("pad", 90, sustained(song, 63), "stereo", -9.0, (-8.0, 2.8),
             controls=swells(song, 4, 60, 120)),
        Part("arpeggio", 80, arpeggio(song, "xoxoxoxoxoxoxoxo", [0, 1, 2, 3, 2, 1], 72, first=4, ring=0.8),
             0.0, -11.0, (-6.0, 1.8)),
        Part("strings", 50, sustained(song, 70, first=6, count=3), 1.0, -11.0),
    ]


def heldout_folk(rng):
    song = Song(96, 10, ["G", "D", "Em", "C"], (7, 9, 11, 0, 2, 4, 6))
    h = lambda notes, ms=9.0: humanise(notes, song, rng, ms)
    return song, [
        Part("lead", 73, h(melody(song, rng, 67, 86, first=2)), reverb=(-11.0, 1.8)),   # flute
        Part("bass", 32, h(bassline(song, "R-.-5-.-R-.-3-.-")), level=-5.0),
        Part("kick", 8, h(drum(song, "x.......x.x.....", KICK), 6), level=-8.0, drums=True),
        Part("snare", 8, h(drum(song, "....x.......x...", SIDE_STICK), 6), level=-12.0, drums=True),
        Part("hats", 8, h(drum(song, "x.o.x.o.x.o.x.o.", TAMBOURINE, first=2), 6), 0.7, -18.0, drums=True),
        Part("guitar-left", 25, h(strum(song, "D-Du.uDuD-Du.uDu")), 1.0, -7.0, (-14.0, 1.8)),
        Part("guitar-right", 24, h(arpeggio(song, "x.x.x.x.x.x.x.x.", [0, 2, 3, 1, 2, 3, 1, 3], 60)),
             0.0, -9.0, (-14.0, 1.8)),
        Part("fiddle", 110, h(melody(song, rng, 62, 74, first=4)), 0.65, -13.0, (-10.0, 1.8)),
        Part("cello", 42, h(bassline(song, "R---------------", low=38, first=2, legato=0.98)), 0.3, -15.0,
             controls=swells(song, 1, 70, 110, first=2)),
    ]


MIXES = [  # name, builder, role, seed
    ("pop-band", pop_band, "tuning", 2101),
    ("ballad-speech", ballad_speech, "tuning", 2202),
    ("rock-doubled", rock_doubled, "tuning", 2303),
    ("jazz-quartet", jazz_quartet, "tuning", 2404),
    ("heldout-electro", heldout_electro, "heldout", 2505),
    ("heldout-folk", heldout_folk, "heldout", 2606),
]


# ---------------------------------------------------------------------------------------------
# Building a mix

def render_parts(song, parts, n, partdir, soundfont, rng):
    """Each part played, placed and levelled: {name: (stereo (2, n), truth "centre"/"sides")}.
    Reverb returns come out as parts of their own, named PART-reverb, always sides."""
    out = {}
    reference = None
    with tempfile.TemporaryDirectory() as tmp:
        for part in parts:
            if part.audio is not None:
                source = part.audio
            else:
                midi_path = os.path.join(partdir, part.name + ".mid")
                write_midi(midi_path, song, part)
                source = fit(fluidsynth(midi_path, os.path.join(tmp, "part.wav"), soundfont), n)
            placed = place(source, part)
            level = level_of(source, part)
            if reference is None:
                reference = level                       # the lead, listed first
            placed *= reference * db(part.level) / level
            out[part.name] = (placed, "centre" if part.place == "centre" else "sides")
            if part.reverb:
                send_db, t60 = part.reverb
                wet = reverb(placed[0] + placed[1], rng, t60)
                wet *= reference * db(part.level + send_db) / loudness(wet)
                out[part.name + "-reverb"] = (wet, "sides")
    return out


def fade(n):
    env = np.ones(n)
    fi, fo = int(FADE_IN_S * FS), int(FADE_OUT_S * FS)
    env[:fi] = np.linspace(0.0, 1.0, fi, endpoint=False)
    env[n - fo:] = 0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, fo))
    return env


def finish(rendered, n):
    """Fades, scales to the peak target and rounds every part onto the grid. Returns the parts
    and the mix, centre and sides, all float32 (n, 2), with the sums exact."""
    env = fade(n)
    total = sum(x for x, _ in rendered.values()) * env
    gain = db(PEAK_DBFS) / float(np.max(np.abs(total)))
    parts = {name: (np.round(x * env * gain / GRID) * GRID, truth) for name, (x, truth) in rendered.items()}
    centre = sum((x for x, t in parts.values() if t == "centre"), np.zeros((2, n)))
    sides = sum((x for x, t in parts.values() if t == "sides"), np.zeros((2, n)))
    mix = centre + sides
    to32 = lambda x: np.ascontiguousarray(x.T, dtype=np.float32)
    everything = [x for x, _ in parts.values()] + [centre, sides, mix]
    if max(float(np.max(np.abs(x))) for x in everything) >= 1.0:
        sys.exit("a file reaches full scale, so float32 would not hold it exactly on the grid")
    m32, c32, s32 = to32(mix), to32(centre), to32(sides)
    if not (np.array_equal(c32[:, 0], c32[:, 1]) and np.array_equal(c32 + s32, m32)
            and np.array_equal(m32 - c32, s32)):
        sys.exit("mix != centre + sides after conversion to float32")
    return {name: (to32(x), t) for name, (x, t) in parts.items()}, m32, c32, s32


def write_parts_list(partdir, parts, rendered_parts, soundfont):
    with open(os.path.join(partdir, "parts.txt"), "w") as f:
        f.write("# soundfont %s; levels are dB RMS relative to the lead\n" % os.path.basename(soundfont))
        f.write("# part\ttruth\tplacement\tsource\tlevel dB\n")
        by_name = {p.name: p for p in parts}
        for name, (_, truth) in rendered_parts.items():
            p = by_name.get(name)
            if p is None:
                dry = by_name[name[:-len("-reverb")]]
                f.write("%s\t%s\treverb return\tT60 %g s\t%g\n" % (
                    name, truth, dry.reverb[1], dry.level + dry.reverb[0]))
            else:
                source = "speech" if p.audio is not None else (
                    "%s %d" % ("kit" if p.drums else "program", p.program))
                f.write("%s\t%s\t%s\t%s\t%g\n" % (name, truth, p.placement(), source, p.level))


def make_mix(name, build, seed, outdir, soundfont):
    rng = np.random.default_rng(seed)
    song, parts = build(rng)
    n = int(round(song.seconds() * FS))
    partdir = os.path.join(outdir, name + ".parts")
    os.makedirs(partdir, exist_ok=True)
    rendered = render_parts(song, parts, n, partdir, soundfont, rng)
    parts32, mix, centre, sides = finish(rendered, n)
    for part, (data, _) in parts32.items():
        scipy.io.wavfile.write(os.path.join(partdir, part + ".wav"), FS, data)
    for suffix, data in (("mix", mix), ("centre", centre), ("sides", sides)):
        scipy.io.wavfile.write(os.path.join(outdir, "%s.%s.wav" % (name, suffix)), FS, data)
    write_parts_list(partdir, parts, parts32, soundfont)
    return n, centre, sides, mix


def main():
    parser = argparse.ArgumentParser(description="Writes separation test material from sampled instruments.")
    parser.add_argument("outdir")
    parser.add_argument("--only", default="", help="comma-separated mix names")
    parser.add_argument("--soundfont", default=SOUNDFONT)
    args = parser.parse_args()

    names = [m[0] for m in MIXES]
    wanted = [w for w in args.only.split(",") if w] or names
    unknown = [w for w in wanted if w not in names]
    if unknown:
        sys.exit("unknown mix %s; known: %s" % (", ".join(unknown), ", ".join(names)))
    if not os.path.exists(args.soundfont):
        sys.exit("no soundfont at %s (Debian: apt-get install fluid-soundfont-gm)" % args.soundfont)

    os.makedirs(args.outdir, exist_ok=True)
    written = {}
    to_db = lambda x: 20.0 * np.log10(max(x, 1e-12))
    print("%-24s %8s %8s %10s %10s" % ("mix", "seconds", "time s", "centre dB", "sides dB"))
    for name, build, role, seed in MIXES:
        if name not in wanted:
            continue
        began = time.perf_counter()
        n, centre, sides, _ = make_mix(name, build, seed, args.outdir, args.soundfont)
        written[name] = ("%g" % round(n / FS, 3), role)
        print("%-24s %8.3f %8.2f %10.2f %10.2f" % (name, n / FS, time.perf_counter() - began,
                                                   to_db(rms(centre)), to_db(rms(sides))))
    write_manifest(args.outdir, written, [m[0] for m in MIXES])


if __name__ == "__main__":
    main()
