#!/usr/bin/env python3
"""Damaged and unusual files, made from FFmpeg's own encodes and edited byte by byte, given to
lumora-render and to FFmpeg: every file either renders to the length FFmpeg decodes of it, or is
refused with one line that says what is wrong. A file FFmpeg decodes to a length other than the
intact file's must not render.

    python3 tests/fuzz/damaged-files-against-ffmpeg.py RENDER_TOOL

Prints a table (file, what FFmpeg decodes, what the renderer did). Exits 77 without FFmpeg."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile


def ogg_crc(page: bytes) -> int:
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def ogg_pages(data: bytes):
    """(start, end) of every page."""
    pages, at = [], 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        segments = data[at + 26]
        end = at + 27 + segments + sum(data[at + 27:at + 27 + segments])
        pages.append((at, end))
        at = end
    return pages


def with_last_granule(data: bytes, granule: int) -> bytes:
    start, end = ogg_pages(data)[-1]
    page = bytearray(data[start:end])
    page[6:14] = struct.pack("<q", granule)
    page[22:26] = b"\0\0\0\0"
    page[22:26] = struct.pack("<I", ogg_crc(bytes(page)))
    return data[:start] + bytes(page)


def wav(rate: int, frames: int) -> bytes:
    samples = b"".join(struct.pack("<hh", (i * 37) % 2000 - 1000, (i * 53) % 2000 - 1000) for i in range(frames))
    header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16)
    return header + b"data" + struct.pack("<I", len(samples)) + samples


def mpeg_frames(data: bytes):
    """(start, end) of every MPEG-1 layer III frame after an ID3v2 tag, the Info frame first."""
    at = 10 + (data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]) if data[:3] == b"ID3" else 0
    kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    rates = [44100, 48000, 32000]
    frames = []
    while at + 4 <= len(data) and data[at] == 0xFF and (data[at + 1] & 0xE0) == 0xE0:
        length = 144000 * kbps[data[at + 2] >> 4] // rates[(data[at + 2] >> 2) & 3] + ((data[at + 2] >> 1) & 1)
        frames.append((at, at + length))
        at += length
    return frames


def ffmpeg_samples(path: str):
    """Samples per channel FFmpeg decodes, and whether it complained."""
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-ac", "1", "-"], capture_output=True)
    return len(run.stdout) // 4, run.returncode != 0 or bool(run.stderr.strip())


def wav_frames(path: str) -> int:
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    channels, bits = 2, 32
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            channels, bits = struct.unpack("<H", data[at + 10:at + 12])[0], struct.unpack("<H", data[at + 22:at + 24])[0]
        if chunk == b"data":
            return min(size, len(data) - at - 8) // (channels * bits // 8)
        at += 8 + size + (size & 1)
    return -1


def main() -> int:
    tool = os.path.realpath(sys.argv[1])
    if shutil.which("ffmpeg") is None:
        print("FFmpeg is not installed: nothing to compare with")
        return 77

    work = tempfile.mkdtemp()
    try:
        def encode(name, *args):
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=440:d=2:r=48000", "-f", "lavfi", "-i", "sine=660:d=2:r=48000",
                            "-filter_complex", "amerge", "-ac", "2", *args, os.path.join(work, name)], check=True)
            with open(os.path.join(work, name), "rb") as f:
                return f.read()

        mp3 = encode("intact.mp3", "-c:a", "libmp3lame", "-b:a", "128k")
        opus = encode("intact.opus", "-c:a", "libopus")
        ogg = encode("intact.ogg", "-c:a", "libvorbis")
        frames = mpeg_frames(mp3)

        cases = {
            "rate-0.wav": wav(0, 4000),
            "rate-1.wav": wav(1, 6000),
            "rate-2822400.wav": wav(2822400, 6000),
            "empty.wav": wav(48000, 0),
            "endless-granule.opus": with_last_granule(opus, 2**63 - 1),
            "headers-only.ogg": ogg[:ogg_pages(ogg)[1][1]],
            "headers-only.opus": opus[:ogg_pages(opus)[1][1]],
            "info-frame-only.mp3": mp3[:frames[0][1]],
            "missing-a-frame.mp3": mp3[:frames[10][0]] + mp3[frames[10][1]:],
            "wrong-bit-rate.mp3": mp3[:frames[20][0] + 2] + bytes([mp3[frames[20][0] + 2] ^ 0x30]) + mp3[frames[20][0] + 3:],
            "tag-flags-damaged.mp3": mp3[:5] + b"\xff" + mp3[6:],
        }
        for cut in (1, 2, 3, 200):
            cases[f"cut-by-{cut}.mp3"] = mp3[:-cut]

        intact_mp3, _ = ffmpeg_samples(os.path.join(work, "intact.mp3"))
        faults = 0
        print(f"{'file':24} {'FFmpeg decodes':>22}   lumora-render")
        for name in ["intact.mp3", "intact.opus", "intact.ogg"] + list(cases):
            path = os.path.join(work, name)
            if name in cases:
                with open(path, "wb") as f:
                    f.write(cases[name])
            decoded, complained = ffmpeg_samples(path)
            output = os.path.join(work, "out.wav")
            render = subprocess.run([tool, "--force", "--mix", "100", path, "-o", output], capture_output=True, text=True)
            said = (render.stdout + render.stderr).strip().splitlines()
            if render.returncode == 0:
                got = wav_frames(output)
                verdict = f"rendered {got} samples"
                # A file that renders gives what FFmpeg decodes, and an MP3 that renders is whole.
                if got != decoded or (name.endswith(".mp3") and decoded != intact_mp3):
                    faults += 1
                    verdict += "   <-- FAULT"
            else:
                verdict = "refused: " + (said[-1].split(": ", 1)[-1] if said else "(nothing said)")
                if render.returncode != 1 or len(said) != 1 or os.path.exists(output):
                    faults += 1
                    verdict += "   <-- FAULT (not one line, or a file left)"
            print(f"{name:24} {str(decoded) + (' (with errors)' if complained else ''):>22}   {verdict}")
            if os.path.exists(output):
                os.remove(output)

        print(f"{faults} faults")
        return 1 if faults else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
