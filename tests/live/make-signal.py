#!/usr/bin/python3
"""Writes a 48 kHz stereo float WAV: a centred melody over a part panned hard left and one
panned hard right, with a second of silence at each end.   make-signal.py OUT.wav"""
import sys

import numpy as np
import scipy.io.wavfile

rate = 48000
t = np.arange(4 * rate) / rate
envelope = np.minimum(1.0, np.minimum(t, t[-1] - t) / 0.05)


def tone(f0, harmonics=6):
    return sum(np.sin(2 * np.pi * f0 * k * t) / k for k in range(1, harmonics + 1))


melody = tone(220.0 * 2 ** (np.floor(t * 3) % 5 / 12))   # steps every third of a second
left = 0.5 * tone(330.0) * (0.5 + 0.5 * np.sin(2 * np.pi * 1.5 * t))
right = 0.5 * tone(587.0) * (0.5 + 0.5 * np.cos(2 * np.pi * 1.1 * t))
mix = 0.15 * envelope[:, None] * np.stack([melody + left, melody + right], axis=1)
silence = np.zeros((rate, 2))
scipy.io.wavfile.write(sys.argv[1], rate, np.concatenate([silence, mix, silence]).astype(np.float32))
