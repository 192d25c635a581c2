#!/usr/bin/python3
"""Writes test material for measuring centre/side separation.

Usage:
    /usr/bin/python3 tests/separation/make-material.py OUTDIR [--seconds 30] [--only NAME,...]

For every mix NAME this writes three 44.1 kHz stereo float32 WAV files:

    OUTDIR/NAME.mix.wav      what the separator is given
    OUTDIR/NAME.centre.wav   everything panned dead centre (left and right sample-identical)
    OUTDIR/NAME.sides.wav    everything else, so that mix == centre + sides

and OUTDIR/manifest.txt, which lists each mix with its length and whether it is for tuning or
held out of tuning.

The three files of a mix are scaled by one common factor so that the mix peaks at -3 dBFS.
Every sample is rounded onto a 2^-24 grid before it is stored: on that grid, with magnitudes
below 1, float32 represents centre, sides, their sum and their difference exactly, so both
mix == centre + sides and sides == mix - centre hold bit for bit.

Everything is deterministic: each mix draws its noise from its own fixed seed (so --only gives
the same bytes as a full run), speech comes from espeak-ng and is resampled by sox in
repeatable mode, and the reverbs are sox's, also repeatable.

Pan gains are constant-sum amplitude gains (gL + gR = 1): "70/30" means the source is
multiplied by 0.7 on the left and 0.3 on the right. Hard left is 1/0. Only sources with
gL == gR belong to the centre truth; a partly panned source is sides truth, all of it.

Source levels are set from whole-file RMS (pauses included), relative to the mix's main centre
source, before the final -3 dBFS scaling.

Needs numpy and scipy, and the espeak-ng and sox command-line tools.
"""

import argparse
import os
import subprocess
import sys
import time

import numpy as np
import scipy.io.wavfile
import scipy.signal

from material_manifest import write_manifest

FS = 44100
PEAK_DBFS = -3.0
GRID = 2.0 ** -24
FADE_IN_S = 0.01
FADE_OUT_S = 0.25


# ---------------------------------------------------------------------------------------------
# Small helpers

def db(x):
    return 10.0 ** (x / 20.0)


def rms(x):
    return float(np.sqrt(np.mean(np.square(x, dtype=np.float64))))


def at_level(x, reference_rms, rel_db):
    """x scaled so that its RMS sits rel_db relative to reference_rms."""
    level = rms(x)
    if level == 0.0:
        return x
    return x * (reference_rms * db(rel_db) / level)


def midi_hz(m):
    return 440.0 * 2.0 ** ((m - 69) / 12.0)


def add_at(buf, sig, start_s):
    """Adds sig into buf from start_s on, cutting whatever runs past the end."""
    start = int(round(start_s * FS))
    if start >= len(buf):
        return
    end = min(len(buf), start + len(sig))
    buf[start:end] += sig[:end - start]


def lowpass(x, hz, order=2):
    return scipy.signal.sosfilt(scipy.signal.butter(order, hz, "lowpass", fs=FS, output="sos"), x)


def highpass(x, hz, order=2):
    return scipy.signal.sosfilt(scipy.signal.butter(order, hz, "highpass", fs=FS, output="sos"), x)


def bandpass(x, lo, hi, order=2):
    return scipy.signal.sosfilt(scipy.signal.butter(order, [lo, hi], "bandpass", fs=FS, output="sos"), x)


def pan(mono, left_gain):
    """Constant-sum amplitude pan: left_gain on the left, 1 - left_gain on the right."""
    return np.stack([mono * left_gain, mono * (1.0 - left_gain)])


def run(cmd, data=None):
    done = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (cmd[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


# ---------------------------------------------------------------------------------------------
# Envelopes and oscillators

def adsr(length, attack, decay, sustain, release_at, release):
    """Linear attack, exponential decay towards sustain, exponential release from release_at.
    Times in seconds; length in samples."""
    t = np.arange(length) / FS
    env = np.where(t < attack, t / max(attack, 1e-6),
                   sustain + (1.0 - sustain) * np.exp(-np.maximum(t - attack, 0.0) / max(decay, 1e-6)))
    held = np.interp(release_at, t, env) if length else 0.0
    after = t >= release_at
    env[after] = held * np.exp(-(t[after] - release_at) / max(release / 4.6, 1e-6))
    return env


def vibrato_phase(f0, length, rate, cents, delay, phase0=0.0):
    """Running phase (radians) of a tone at f0 whose vibrato fades in after delay seconds."""
    t = np.arange(length) / FS
    depth = np.clip((t - delay) / 0.35, 0.0, 1.0) * cents / 1200.0
    f = f0 * 2.0 ** (depth * np.sin(2 * np.pi * rate * t + phase0))
    return 2 * np.pi * np.cumsum(f) / FS


def additive(phase, f0, amps):
    """Sum of harmonics k * phase weighted by amps[k-1], dropping those near Nyquist."""
    out = np.zeros_like(phase)
    for k, a in enumerate(amps, start=1):
        if a == 0.0 or k * f0 * 1.03 > 0.45 * FS:
            continue
        out += a * np.sin(k * phase)
    return out


def saw_blep(phase_cycles, dt):
    """Band-limited sawtooth (polyBLEP) from a phase in cycles and the per-sample increment."""
    p = np.mod(phase_cycles, 1.0)
    out = 2.0 * p - 1.0
    lo = p < dt
    t = p[lo] / dt[lo]
    out[lo] -= t + t - t * t - 1.0
    hi = p > 1.0 - dt
    t = (p[hi] - 1.0) / dt[hi]
    out[hi] -= t * t + t + t + 1.0
    return out


# ---------------------------------------------------------------------------------------------
# Instruments. Each returns a mono float64 note, starting at its onset.

def pluck(f0, dur, rng, t60=None, brightness=0.5, position=0.18, tail=0.08):
    """Karplus-Strong string: a filtered noise burst circulating in a delay line whose loop
    filter is a two-point average followed by a linear-interpolation fractional delay, so the
    pitch is exact. All loop taps are at least one period back, which lets the recursion run a
    whole period per numpy step."""
    if t60 is None:
        t60 = float(np.clip(4.0 * (110.0 / f0) ** 0.5, 1.0, 4.5))
    length = int((dur + tail) * FS)
    delay = FS / f0 - 0.5
    period = int(np.floor(delay))
    frac = delay - period
    c0, c1, c2 = 0.5 * (1.0 - frac), 0.5, 0.5 * frac
    g = 10.0 ** (-3.0 / (f0 * t60))

    burst = rng.standard_normal(period)
    burst = scipy.signal.lfilter([1.0 - brightness], [1.0, -brightness], burst)
    cut = max(1, int(period * position))
    burst = burst - np.concatenate([np.zeros(cut), burst[:-cut]])
    burst -= burst.mean()

    y = np.zeros(length + 2)          # two leading zeros so y[n - period - 2] always exists
    y[2:2 + min(period, length)] = burst[:length]
    for start in range(2 + period, length + 2, period):
        end = min(start + period, length + 2)
        w = end - start
        y[start:end] += g * (c0 * y[start - period:start - period + w]
                             + c1 * y[start - period - 1:start - period - 1 + w]
                             + c2 * y[start - period - 2:start - period - 2 + w])
    y = y[2:]
    t = np.arange(length) / FS
    damp = np.clip((dur + tail - t) / tail, 0.0, 1.0)     # hand on the string at the note's end
    return y * damp


def lead_voice(f0, dur, vib_rate=5.4, vib_cents=28.0, formant=1100.0):
    """Sung-like lead: sawtooth-ish partials with a formant bump, brighter at the attack,
    delayed vibrato."""
    length = int((dur + 0.2) * FS)
    phase = vibrato_phase(f0, length, vib_rate, vib_cents, 0.22)
    k = np.arange(1, 25)
    amps = k ** -1.0 * (0.35 + 1.6 * np.exp(-((k * f0 - formant) / 600.0) ** 2)
                        + 0.5 * np.exp(-((k * f0 - 2600.0) / 700.0) ** 2))
    body = additive(phase, f0, amps)
    bright = additive(phase, f0, np.where(k > 4, amps, 0.0))
    t = np.arange(length) / FS
    sig = body + 0.6 * bright * np.exp(-t / 0.12)
    return sig * adsr(length, 0.035, 0.25, 0.75, dur, 0.15)


def flute(f0, dur, rng):
    """Breathy soft lead: few partials, breath noise following the envelope, gentle vibrato."""
    length = int((dur + 0.2) * FS)
    phase = vibrato_phase(f0, length, 4.8, 18.0, 0.3)
    sig = additive(phase, f0, [1.0, 0.35, 0.18, 0.08, 0.04, 0.02])
    breath = bandpass(rng.standard_normal(length), min(f0 * 2, 3000.0), min(f0 * 6, 12000.0))
    env = adsr(length, 0.07, 0.3, 0.85, dur, 0.18)
    return (sig + 0.08 * breath / (rms(breath) + 1e-12)) * env


def reed(f0, dur):
    """Clarinet-like counter-line: odd partials dominate, soft attack, slow vibrato."""
    length = int((dur + 0.25) * FS)
    phase = vibrato_phase(f0, length, 4.6, 14.0, 0.3, 1.0)
    k = np.arange(1, 16)
    amps = np.where(k % 2 == 1, 1.0 / k, 0.22 / k) / (1.0 + (k * f0 / 2500.0) ** 2)
    return additive(phase, f0, amps) * adsr(length, 0.06, 0.4, 0.8, dur, 0.2)


def epiano(f0, dur):
    """Electric-piano-like chord tone: decaying partials (upper ones faster), a short bell
    partial at the strike, two copies a few cents apart."""
    length = int((dur + 0.4) * FS)
    t = np.arange(length) / FS
    out = np.zeros(length)
    for detune in (-3.0, 3.0):
        f = f0 * 2.0 ** (detune / 1200.0)
        ph = 2 * np.pi * f * t
        for k in range(1, 9):
            if k * f > 0.45 * FS:
                break
            out += (k ** -1.4) * np.exp(-t * (0.9 + 1.3 * k)) * np.sin(k * ph + 0.3 * k)
        if 7.1 * f < 0.45 * FS:
            out += 0.25 * np.exp(-t / 0.03) * np.sin(7.1 * ph)
    return out * adsr(length, 0.003, 10.0, 1.0, dur, 0.3)


def bass(f0, dur):
    """Plucked electric bass: partials decaying faster the higher they are."""
    length = int((dur + 0.12) * FS)
    t = np.arange(length) / FS
    ph = 2 * np.pi * f0 * t
    out = np.zeros(length)
    for k in range(1, 13):
        out += (k ** -1.1) * np.exp(-t * (0.7 + 0.9 * k)) * np.sin(k * ph + 0.2 * k)
    return out * adsr(length, 0.004, 10.0, 1.0, dur, 0.1)


def drone(f0, dur):
    """Soft low sustained tone with slow swell."""
    length = int((dur + 1.0) * FS)
    phase = vibrato_phase(f0, length, 0.3, 4.0, 0.0)
    return additive(phase, f0, [1.0, 0.5, 0.25, 0.12]) * adsr(length, 1.0, 1.0, 1.0, dur, 1.0)


def pad(freqs, dur, detune_cents=7.0, vib_rate=5.0, vib_cents=9.0, attack=0.35, release=0.6,
        vib_phase=0.0):
    """Detuned sawtooth chord (three voices a note) with a slow vibrato; filtered by the caller."""
    length = int((dur + release) * FS)
    t = np.arange(length) / FS
    out = np.zeros(length)
    for i, f0 in enumerate(freqs):
        for j, det in enumerate((-detune_cents, 0.0, detune_cents)):
            vib = vib_cents / 1200.0 * np.sin(2 * np.pi * (vib_rate + 0.13 * j) * t
                                             + vib_phase + 1.7 * i + 2.3 * j)
            f = f0 * 2.0 ** (det / 1200.0 + vib)
            dt = f / FS
            out += saw_blep(np.cumsum(dt) + 0.37 * (i + 3 * j), dt)
    return out * adsr(length, attack, 1.0, 1.0, dur, release)


def organ(freqs, dur, vib_phase=0.0):
    """Soft choir/organ-like chord: additive with a low formant, slow attack."""
    length = int((dur + 0.8) * FS)
    out = np.zeros(length)
    for i, f0 in enumerate(freqs):
        phase = vibrato_phase(f0, length, 4.3 + 0.2 * i, 10.0, 0.2, vib_phase + i)
        k = np.arange(1, 13)
        amps = k ** -1.3 * (0.4 + np.exp(-((k * f0 - 700.0) / 400.0) ** 2))
        out += additive(phase, f0, amps)
    return out * adsr(length, 0.6, 1.0, 1.0, dur, 0.8)


def kick(rng):
    length = int(0.45 * FS)
    t = np.arange(length) / FS
    f = 48.0 + 110.0 * np.exp(-t / 0.035)
    body = np.sin(2 * np.pi * np.cumsum(f) / FS) * np.exp(-t / 0.16)
    click = highpass(rng.standard_normal(length), 2000.0) * np.exp(-t / 0.004) * 0.25
    return np.tanh(1.6 * (body + click)) / np.tanh(1.6)


def snare(rng):
    length = int(0.35 * FS)
    t = np.arange(length) / FS
    tone = (np.sin(2 * np.pi * 185.0 * t) + 0.5 * np.sin(2 * np.pi * 330.0 * t)) * np.exp(-t / 0.05)
    noise = bandpass(rng.standard_normal(length), 1200.0, 9000.0) * np.exp(-t / 0.09)
    return 0.6 * tone + 1.4 * noise / (rms(noise) + 1e-12) * 0.3


def hat(rng, open_=False):
    length = int((0.3 if open_ else 0.08) * FS)
    t = np.arange(length) / FS
    noise = highpass(rng.standard_normal(length), 7000.0, 4)
    return noise * np.exp(-t / (0.09 if open_ else 0.018))


def pink_noise(rng, length):
    """Pinked white noise (a three-pole approximation of 1/f), with the low end rolled off."""
    warm = 4 * FS // 10
    white = rng.standard_normal(length + warm)
    b = [0.049922035, -0.095993537, 0.050612699, -0.004408786]
    a = [1.0, -2.494956002, 2.017265875, -0.522189400]
    return highpass(scipy.signal.lfilter(b, a, white), 30.0)[warm:]


# ---------------------------------------------------------------------------------------------
# Sequencing

def cycle_bars(bars, bar_s, total_s):
    """(bar start, bar contents) for the bars, repeated until total_s is covered."""
    out = []
    i = 0
    while i * bar_s < total_s:
        out.append((i * bar_s, bars[i % len(bars)]))
        i += 1
    return out


def render_line(n, phrase, beat_s, total_s, instrument, legato=0.92):
    """Renders a monophonic line. phrase is a list of bars, each a list of (midi or None, beats)."""
    buf = np.zeros(n)
    bar_beats = sum(b for _, b in phrase[0])
    for bar_start, bar in cycle_bars(phrase, bar_beats * beat_s, total_s):
        at = bar_start
        for note, beats in bar:
            if note is not None and at < total_s:
                add_at(buf, instrument(midi_hz(note), beats * beat_s * legato), at)
            at += beats * beat_s
    return buf


# ---------------------------------------------------------------------------------------------
# Speech and reverb through espeak-ng and sox

SENTENCES = [
    "The harbour was quiet this morning, and the fishing boats had already left before sunrise.",
    "She asked whether the train to the coast would still run after the storm.",
    "Nobody expected the old clock in the square to start working again.",
    "Not yet, but soon.",
    "Please put the blue folders on the top shelf, next to the maps.",
    "We walked for hours along the river, talking about everything and nothing.",
    "The recipe calls for two cups of flour, a pinch of salt, and a little patience.",
    "By the time the lights came on, the whole street was singing.",
    "Good evening, everyone.",
    "He wrote the numbers down carefully: seven, twelve, thirty-one, and forty.",
    "Is it really possible to hear the sea from the top of that hill?",
    "Thank you all for coming; the doors will open again at half past six.",
    "A cold wind moved through the valley, carrying the smell of rain.",
    "Let me think about that for a moment.",
    "Turn left at the bakery, then follow the road until you reach the bridge.",
]


def espeak(text, voice, speed, pitch):
    """One utterance as int16 samples and their rate. The rate is read from espeak-ng's WAV
    header (22050 Hz here); its size fields are placeholders, so only the layout is trusted."""
    raw = run(["espeak-ng", "--stdout", "-v", voice, "-s", str(speed), "-p", str(pitch), text])
    if len(raw) < 44 or raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        sys.exit("espeak-ng gave no audio for voice %s" % voice)
    rate = int.from_bytes(raw[24:28], "little")
    pos = 12
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], int.from_bytes(raw[pos + 4:pos + 8], "little")
        if cid == b"data":
            data = raw[pos + 8:]
            return np.frombuffer(data[:len(data) // 2 * 2], dtype="<i2").astype(np.float64), rate
        pos += 8 + size
    sys.exit("espeak-ng output has no data chunk")


def trim_silence(x, rate, threshold=40.0, margin_s=0.02):
    loud = np.nonzero(np.abs(x) > threshold)[0]
    if len(loud) == 0:
        return x[:0]
    m = int(margin_s * rate)
    return x[max(0, loud[0] - m):loud[-1] + m]


def resample_to_fs(x, rate):
    """int16-scaled samples at rate -> float at FS, by sox's very-high-quality resampler."""
    pcm = np.clip(np.round(x), -32768, 32767).astype("<i2").tobytes()
    out = run(["sox", "-R", "-t", "raw", "-r", str(rate), "-e", "signed-integer", "-b", "16",
               "-c", "1", "-L", "-", "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-",
               "rate", "-v", str(FS)], pcm)
    return np.frombuffer(out, dtype="<f4").astype(np.float64)


def speech(n, voice, speed, pitch, first, rng, lead_in=0.6, gaps=(0.45, 1.1)):
    """Sentences from SENTENCES read one after another with pauses drawn from gaps, starting at
    index first and wrapping. When the next sentence would run past the end, the following ones
    are tried in turn so that the speech reaches close to the end; when none fits, the rest is
    silence. If not even the first sentence fits, it is cut off."""
    total_s = n / FS
    said = {}

    def utterance(i):
        if i not in said:
            x, r = espeak(SENTENCES[i], voice, speed, pitch)
            said[i] = (trim_silence(x, r), r)
        return said[i]

    rate = utterance(first)[1]
    pieces = [np.zeros(int(round(lead_in * rate)))]
    used = lead_in
    nxt = first
    while True:
        chosen = None
        for step in range(len(SENTENCES)):
            i = (nxt + step) % len(SENTENCES)
            x, r = utterance(i)
            if r != rate:
                sys.exit("espeak-ng changed its output rate")
            if used + len(x) / r <= total_s - 0.3:
                chosen = i
                break
        if chosen is None:
            if len(pieces) == 1:
                pieces.append(utterance(first)[0])
            break
        x = utterance(chosen)[0]
        gap = rng.uniform(*gaps)
        pieces.append(x)
        pieces.append(np.zeros(int(round(gap * rate))))
        used += len(x) / rate + gap
        nxt = chosen + 1
    y = resample_to_fs(np.concatenate(pieces), rate)
    out = np.zeros(n)
    out[:min(n, len(y))] = y[:n]
    return out / 32768.0


def sox_reverb(mono, reverberance, hf_damping, room_scale, pre_delay_ms):
    """Wet-only stereo reverb of a mono signal. The signal is fed to both inputs of sox's
    stereo reverb, whose left and right tanks differ, so the wet channels come out largely
    decorrelated. Returned as (2, len(mono))."""
    tail = int(3.0 * FS)
    peak = float(np.max(np.abs(mono))) or 1.0
    x = np.concatenate([mono / peak * 0.25, np.zeros(tail)]).astype("<f4")
    out = run(["sox", "-R", "-t", "raw", "-r", str(FS), "-e", "floating-point", "-b", "32",
               "-c", "1", "-L", "-", "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-",
               "remix", "1", "1",
               "reverb", "-w", str(reverberance), str(hf_damping), str(room_scale), "100",
               str(pre_delay_ms), "0"], x.tobytes())
    wet = np.frombuffer(out, dtype="<f4").astype(np.float64).reshape(-1, 2).T
    res = np.zeros((2, len(mono)))
    m = min(len(mono), wet.shape[1])
    res[:, :m] = wet[:, :m] * (peak / 0.25)
    return res


# ---------------------------------------------------------------------------------------------
# Harmony shared by the A-minor pieces (96 bpm): Am | F | C | G

A_BEAT = 60.0 / 96.0
A_CHORDS = [          # (bass root, chord tones)
    (45, [57, 60, 64]),
    (41, [57, 60, 65]),
    (48, [55, 60, 64]),
    (43, [55, 59, 62]),
]
A_LEAD = [
    [(76, 1), (74, .5), (72, .5), (74, 1), (76, 1)],
    [(77, 1.5), (76, .5), (72, 1), (69, 1)],
    [(67, .5), (69, .5), (72, 1), (76, 1), (79, 1)],
    [(74, 1.5), (71, .5), (74, 1), (None, 1)],
    [(81, 1), (79, .5), (76, .5), (72, 1), (76, 1)],
    [(77, 1), (81, 1), (79, .5), (77, .5), (76, 1)],
    [(76, 1), (72, 1), (67, 1), (72, 1)],
    [(71, 1), (74, 1), (67, 2)],
]
A_BASS = [[(r, 1.5), (r, .5), (r + 7, 1), (r + 12 if r < 45 else r, 1)] for r, _ in A_CHORDS]


def a_pad(n, total_s, voicing_shift=0, **kw):
    buf = np.zeros(n)
    bar_s = 4 * A_BEAT
    for start, (_, tones) in cycle_bars(A_CHORDS, bar_s, total_s):
        add_at(buf, pad([midi_hz(m + voicing_shift) for m in tones], bar_s, **kw), start)
    return buf


# ---------------------------------------------------------------------------------------------
# The mixes. Each returns (centre, sides): centre mono (n,), sides stereo (2, n), float64.

def mix_speech_hardpan(n, rng):
    # Speech in the centre against instruments panned fully to one side each: the plainest case,
    # a plucked arpeggio only on the left and a vibrato chord pad only on the right.
    total = n / FS
    voice = speech(n, "en-us", 160, 50, 0, rng)
    arp = np.zeros(n)
    pattern = [0, 1, 2, 3, 2, 1, 0, 2]
    for start, (_, tones) in cycle_bars(A_CHORDS, 4 * A_BEAT, total):
        notes = [tones[0] - 12, tones[0], tones[1], tones[2]]
        for i, p in enumerate(pattern):
            add_at(arp, pluck(midi_hz(notes[p]), 0.9, rng, brightness=0.45), start + i * A_BEAT / 2)
    arp = highpass(arp, 70.0)
    chords = lowpass(a_pad(n, total, vib_rate=5.2, vib_cents=12.0), 2200.0)
    ref = rms(voice)
    left = at_level(arp, ref, -3.0)
    right = at_level(chords, ref, -6.0)
    return voice, np.stack([left, right])


def mix_melody_partpan(n, rng):
    # Music only. Centre: lead melody and bass. Sides: an electric-piano comp at 70/30 (left
    # leaning) and a reed counter-line at 40/60 (right leaning). These partly panned parts are
    # sides truth even though some of their energy is common to both channels.
    total = n / FS
    lead = render_line(n, A_LEAD, A_BEAT, total, lead_voice)
    bs = lowpass(render_line(n, A_BASS, A_BEAT, total, bass, 0.95), 1800.0)
    comp = np.zeros(n)
    hits = [(0.0, 1.4), (1.5, 1.0), (3.0, 0.9)]
    for start, (_, tones) in cycle_bars(A_CHORDS, 4 * A_BEAT, total):
        for at, beats in hits:
            for m in tones:
                add_at(comp, epiano(midi_hz(m), beats * A_BEAT), start + at * A_BEAT)
    counter_line = [[(64, 2), (60, 2)], [(60, 2), (57, 2)], [(64, 2), (67, 2)], [(62, 2), (59, 2)]]
    counter = render_line(n, counter_line, A_BEAT, total, reed, 0.97)
    ref = rms(lead)
    centre = lead + at_level(bs, ref, -4.0)
    sides = pan(at_level(comp, ref, -5.0), 0.7) + pan(at_level(counter, ref, -7.0), 0.4)
    return centre, sides


def mix_reverb_voice(n, rng):
    # A dry voice in the centre and its own reverb, wet only and decorrelated left/right, about
    # 6 dB down. The reverb is sides truth, so a separator should leave the room out of the
    # centre even though it is the same voice.
    voice = speech(n, "en+f3", 155, 55, 3, rng)
    wet = sox_reverb(voice, 70, 40, 90, 25)
    ref = rms(voice)
    wet *= ref * db(-6.0) / np.sqrt(0.5 * (rms(wet[0]) ** 2 + rms(wet[1]) ** 2))
    return voice, wet


def mix_noise_uncorrelated(n, rng):
    # Centre speech in independent pink noise on each channel, each at the same whole-file RMS as
    # the speech (0 dB). Nothing but the voice is common to both channels.
    voice = speech(n, "en-gb+m3", 170, 45, 6, rng)
    noise_rng_l = np.random.default_rng(4401)
    noise_rng_r = np.random.default_rng(4402)
    ref = rms(voice)
    left = at_level(pink_noise(noise_rng_l, n), ref, 0.0)
    right = at_level(pink_noise(noise_rng_r, n), ref, 0.0)
    return voice, np.stack([left, right])


def mix_mostly_centred(n, rng):
    # Nearly everything is centred (flute melody, bass, kick and snare); only a quiet wide pad,
    # different on each side, 18 dB under the centre. Checks that a separator does not bleed
    # centre material into the sides when there is little else there.
    total = n / FS
    melody = render_line(n, A_LEAD[4:] + A_LEAD[:4], A_BEAT, total,
                         lambda f, d: flute(f, d, rng))
    bs = lowpass(render_line(n, A_BASS, A_BEAT, total, bass, 0.95), 1500.0)
    k, s = np.zeros(n), np.zeros(n)
    beat = 0
    while beat * A_BEAT < total:
        b = beat % 8
        vel = 0.9 + 0.1 * rng.random()
        if b in (0, 4, 5):
            add_at(k, vel * kick(rng), beat * A_BEAT if b != 5 else (beat + 0.5) * A_BEAT)
        if b in (2, 6):
            add_at(s, vel * snare(rng), beat * A_BEAT)
        beat += 1
    drums = k + 0.8 * s
    ref = rms(melody)
    centre = melody + at_level(bs, ref, -3.0) + at_level(drums, ref, -2.0)
    total_ref = rms(centre)
    wide_l = lowpass(a_pad(n, total, 0, detune_cents=9.0, vib_phase=0.0), 1800.0)
    wide_r = lowpass(a_pad(n, total, 12, detune_cents=6.0, vib_phase=1.1), 2600.0)
    sides = np.stack([at_level(wide_l, total_ref, -18.0), at_level(wide_r, total_ref, -18.0)])
    return centre, sides


def mix_heldout_band(n, rng):
    # Held out of tuning. A small band in E minor at 112 bpm: centred kick, snare, bass and lead;
    # hi-hat at 80/20; a strummed guitar hard left and an arpeggiated one at 35/65; and a wet-only
    # decorrelated reverb on the lead, which is sides truth.
    total = n / FS
    beat = 60.0 / 112.0
    chords = [
        (40, [40, 47, 52, 55, 59, 64]),
        (36, [48, 52, 55, 60, 64]),
        (43, [43, 47, 50, 55, 59, 67]),
        (38, [50, 57, 62, 66]),
    ]
    lead_phrase = [
        [(71, 1), (67, .5), (69, .5), (71, 1.5), (76, .5)],
        [(76, 1), (74, .5), (72, .5), (67, 2)],
        [(71, .5), (74, .5), (79, 1), (78, 1), (74, 1)],
        [(69, 1.5), (66, .5), (69, 1), (None, 1)],
        [(76, 1), (74, .5), (71, .5), (67, 1), (71, 1)],
        [(72, 1.5), (71, .5), (67, 1), (64, 1)],
        [(74, 1), (71, 1), (74, 1), (79, 1)],
        [(78, 2), (69, 2)],
    ]
    lead = render_line(n, lead_phrase, beat, total,
                       lambda f, d: lead_voice(f, d, 6.0, 32.0, 1500.0))
    bass_phrase = [[(r + 12 * (r < 38), 1), (None, .5), (r, .5), (r + 7, 1), (r + 12, 1)]
                   for r, _ in chords]
    bs = lowpass(render_line(n, bass_phrase, beat, total, bass, 0.9), 1600.0)
    k, s, hh = np.zeros(n), np.zeros(n), np.zeros(n)
    eighth = 0
    while eighth * beat / 2 < total:
        e = eighth % 8
        at = eighth * beat / 2
        if e in (0, 3, 4):
            add_at(k, kick(rng), at)
        if e in (2, 6):
            add_at(s, snare(rng), at)
        add_at(hh, (1.0 if e % 2 == 0 else 0.6) * (0.9 + 0.1 * rng.random()) * hat(rng, e == 7), at)
        eighth += 1
    strum = np.zeros(n)
    arp = np.zeros(n)
    strums = [(0.0, 1, 1.4), (1.5, -1, 0.9), (2.5, 1, 1.4), (3.5, -1, 0.45)]
    arp_order = [0, 2, 1, 3, 2, 1, 3, 2]
    for start, (_, shape) in cycle_bars(chords, 4 * beat, total):
        for at, direction, beats in strums:
            strings = shape if direction > 0 else shape[::-1]
            for i, m in enumerate(strings):
                vel = (0.85 + 0.15 * rng.random()) * (1.0 if direction > 0 else 0.7)
                add_at(strum, vel * pluck(midi_hz(m), beats * beat, rng, brightness=0.35,
                                          position=0.12), start + at * beat + 0.011 * i)
        top = [m + 12 for m in shape[-4:]]
        for i, p in enumerate(arp_order):
            add_at(arp, pluck(midi_hz(top[p]), 0.8 * beat, rng, brightness=0.55, position=0.2),
                   start + i * beat / 2)
    strum = highpass(strum, 80.0)
    arp = highpass(arp, 150.0)
    wet = sox_reverb(lead, 60, 55, 80, 30)
    ref = rms(lead)
    centre = (lead + at_level(bs, ref, -3.0) + at_level(k, ref, -2.0) + at_level(s, ref, -5.0))
    wet *= ref * db(-9.0) / np.sqrt(0.5 * (rms(wet[0]) ** 2 + rms(wet[1]) ** 2))
    sides = (pan(at_level(hh, ref, -12.0), 0.8) + pan(at_level(strum, ref, -5.0), 1.0)
             + pan(at_level(arp, ref, -7.0), 0.35) + wet)
    return centre, sides


def mix_heldout_dialogue(n, rng):
    # Held out of tuning. Film-like: centred speech over a slow music bed whose left and right
    # play different chords (string pad on the left, a choir-like upper voicing on the right),
    # plus a soft exactly-centred low drone (centre truth), and independent room-tone noise per
    # channel about 20 dB under the speech.
    total = n / FS
    voice = speech(n, "en-gb-x-rp+m4", 145, 40, 9, rng, lead_in=1.2, gaps=(0.8, 1.6))
    chord_s = 4.0
    progression = [   # (drone root, left voicing, right voicing)
        (36, [48, 52, 55, 59], [64, 67, 71, 74]),
        (33, [45, 48, 52, 55], [60, 64, 67, 71]),
        (29, [41, 45, 48, 52], [57, 60, 64, 67]),
        (31, [43, 47, 50, 53], [62, 65, 69, 71]),
    ]
    bed_l, bed_r, low = np.zeros(n), np.zeros(n), np.zeros(n)
    for start, (root, lv, rv) in cycle_bars(progression, chord_s, total):
        add_at(bed_l, pad([midi_hz(m) for m in lv], chord_s, 8.0, 4.6, 10.0, 0.9, 1.2), start)
        add_at(bed_r, organ([midi_hz(m) for m in rv], chord_s, 0.7), start)
        add_at(low, drone(midi_hz(root + 12), chord_s), start)
    bed_l = lowpass(highpass(bed_l, 90.0), 1600.0)
    bed_r = lowpass(bed_r, 4000.0)
    room_l = lowpass(pink_noise(np.random.default_rng(7701), n), 5000.0)
    room_r = lowpass(pink_noise(np.random.default_rng(7702), n), 5000.0)
    ref = rms(voice)
    centre = voice + at_level(low, ref, -15.0)
    sides = np.stack([at_level(bed_l, ref, -12.0) + at_level(room_l, ref, -20.0),
                      at_level(bed_r, ref, -12.0) + at_level(room_r, ref, -20.0)])
    return centre, sides


MIXES = [  # name, builder, role, seed
    ("speech-hardpan", mix_speech_hardpan, "tuning", 1101),
    ("melody-partpan", mix_melody_partpan, "tuning", 1202),
    ("reverb-voice", mix_reverb_voice, "tuning", 1303),
    ("noise-uncorrelated", mix_noise_uncorrelated, "tuning", 1404),
    ("mostly-centred", mix_mostly_centred, "tuning", 1505),
    ("heldout-band", mix_heldout_band, "heldout", 1606),
    ("heldout-dialogue", mix_heldout_dialogue, "heldout", 1707),
]


# ---------------------------------------------------------------------------------------------
# Output

def finish(centre, sides):
    """Fades, scales to the peak target and rounds onto the grid. Returns float32 (n, 2) arrays
    mix, centre, sides with mix == centre + sides exactly."""
    n = len(centre)
    fade = np.ones(n)
    fi, fo = int(FADE_IN_S * FS), int(FADE_OUT_S * FS)
    fade[:fi] = np.linspace(0.0, 1.0, fi, endpoint=False)
    fade[n - fo:] = 0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, fo))
    c = centre * fade
    s = sides * fade
    peak = float(np.max(np.abs(s + c)))
    gain = db(PEAK_DBFS) / peak
    c = np.round(c * gain / GRID) * GRID
    s = np.round(s * gain / GRID) * GRID
    m = s + c
    if max(np.max(np.abs(c)), np.max(np.abs(s)), np.max(np.abs(m))) >= 1.0:
        sys.exit("a stem reaches full scale, so float32 would not hold it exactly on the grid")
    c32 = np.ascontiguousarray(np.stack([c, c], axis=1), dtype=np.float32)
    s32 = np.ascontiguousarray(s.T, dtype=np.float32)
    m32 = np.ascontiguousarray(m.T, dtype=np.float32)
    if not (np.array_equal(c32 + s32, m32) and np.array_equal(m32 - c32, s32)):
        sys.exit("mix != centre + sides after conversion to float32")
    return m32, c32, s32


def main():
    parser = argparse.ArgumentParser(description="Writes centre/side separation test material.")
    parser.add_argument("outdir")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--only", default="", help="comma-separated mix names")
    args = parser.parse_args()

    names = [m[0] for m in MIXES]
    wanted = [w for w in args.only.split(",") if w] if args.only else names
    unknown = [w for w in wanted if w not in names]
    if unknown:
        sys.exit("unknown mix %s; known: %s" % (", ".join(unknown), ", ".join(names)))
    if args.seconds < 1.0:
        sys.exit("--seconds must be at least 1")

    os.makedirs(args.outdir, exist_ok=True)
    n = int(round(args.seconds * FS))
    written = {}
    print("%-20s %8s %10s %10s %9s" % ("mix", "time s", "centre dB", "sides dB", "peak dB"))
    for name, build, role, seed in MIXES:
        if name not in wanted:
            continue
        began = time.perf_counter()
        centre, sides = build(n, np.random.default_rng(seed))
        mix, c, s = finish(centre, sides)
        for suffix, data in (("mix", mix), ("centre", c), ("sides", s)):
            scipy.io.wavfile.write(os.path.join(args.outdir, "%s.%s.wav" % (name, suffix)), FS, data)
        written[name] = ("%g" % args.seconds, role)
        to_db = lambda x: 20.0 * np.log10(max(x, 1e-12))
        print("%-20s %8.2f %10.2f %10.2f %9.2f" % (
            name, time.perf_counter() - began, to_db(rms(c)), to_db(rms(s)),
            to_db(float(np.max(np.abs(mix))))))
    write_manifest(args.outdir, written, [m[0] for m in MIXES])


if __name__ == "__main__":
    main()
