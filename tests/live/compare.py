#!/usr/bin/python3
"""Finds a rendered file inside a recording of the live sink and says how closely they agree.

    compare.py RECORDING EXPECTED MIN_SDR_DB [MAX_LAG_SAMPLES]

The recording starts at an unknown moment and carries the live latency: the expected audio is
located in it by cross-correlation (both channels), then the SDR of the aligned recording
against the expected output is measured. Exit 0 when it reaches MIN_SDR_DB.
"""
import sys

import numpy as np
import scipy.io.wavfile
import scipy.signal


def main():
    recording_path, expected_path, least = sys.argv[1], sys.argv[2], float(sys.argv[3])
    _, recording = scipy.io.wavfile.read(recording_path)
    _, expected = scipy.io.wavfile.read(expected_path)
    recording = recording.astype(np.float64)
    expected = expected.astype(np.float64)

    if len(recording) < len(expected):
        print(f"recording of {len(recording)} samples is shorter than the expected {len(expected)}")
        return 1

    correlation = sum(scipy.signal.correlate(recording[:, c], expected[:, c], mode="valid", method="fft") for c in range(2))
    lag = int(np.argmax(correlation))
    aligned = recording[lag:lag + len(expected)]
    error = np.sum((aligned - expected) ** 2)
    sdr = 10 * np.log10(np.sum(expected ** 2) / max(error, 1e-30))
    print(f"expected audio found {lag} samples into the recording; SDR {sdr:.1f} dB (at least {least} wanted)")
    return 0 if sdr >= least else 1


if __name__ == "__main__":
    sys.exit(main())
