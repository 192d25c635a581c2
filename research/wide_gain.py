#!/usr/bin/python3
"""A centre estimate from a network that sees the whole spectrum and about a third of a second
around each frame: a research prototype in PyTorch (Debian: python3-torch).

Usage:
    wide_gain.py TRAIN... --eval EVAL... --renderer lumora-render --work DIR
                 [--channels 16] [--steps 1500] [--crop 64] [--batch 4] [--rate 3e-3] [--mirror]
                 [--gain-only] [--leave-out NAME,...] [--limit N] [--threads 2]
                 [--save FILE.pt] [--load FILE.pt]

Every TRAIN and EVAL is a folder of material (manifest.txt, NAME.mix.wav, NAME.centre.wav), as
training_corpus.py, make-material.py and make-sampled-mixes.py write them. Each mix is rendered
with the rule and the refined method into DIR (as learned_gain.py does), and the spectra of the
training mixes are cached there: about 170 MB per minute of audio, 11 GB for 160 random songs.

Per bin the network gives three real weights, and the centre is a * refined + b * mid + e * side
(a real weight on the side cancels what a partly panned source puts into the mid). Its last layer
starts at zero, so before fitting it is the refined method exactly. Between its 1x1 layers are
dilated 3x3 convolutions (reach: 16 frames either side, 31 bins either side) and twice a summary
of the whole frame (the mean over frequency) fed back into every bin. Its inputs per bin are log
powers of mid, side and refined centre, their coherence over 3 x 3 bins and over 21 frames, and
the powers at 1/2, 2/3, 3/2, 2 and 3 times the bin's frequency. The fit is least squares
on the centre's spectrum, each mix weighted by the inverse of the refined method's error on it,
on random crops of CROP frames. --mirror swaps the channels of every other crop.
--gain-only drops the mid and side terms: a gain on the refined centre alone.
--leave-out A,B fits on no take of the arrangements A and B; --limit N on the first N mixes of
each TRAIN (with the same folder as --eval: does the network fit what it has heard?).

Printed per EVAL mix: centre SDR of the rule, the refined method and the network, and what the
centre lets through above 2 kHz where the true centre is quiet, against the rule.
"""
import argparse
import os
import pathlib
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from learned_gain import FLOOR, HARMONIC_RATIOS as RATIOS, Mix, manifest, render_missing  # noqa: E402
from evaluate import sdr, stft  # noqa: E402

LONG = 21  # frames of the long-term spatial statistics


def cache_spectra(folder, name, work, cache):
    """The mix's mid, side, refined centre and true centre as one complex64 file (T, F, 4), and
    its scale (mean power of mid and side) and the refined method's mean error per bin."""
    path = os.path.join(cache, name + ".npy")
    meta = os.path.join(cache, name + ".meta.npy")
    if not os.path.exists(meta):
        mix = Mix(folder, name, work)
        np.save(path, np.stack([mix.s, mix.d, mix.f, mix.truth], axis=-1).astype(np.complex64))
        ref = float(np.mean(np.abs(mix.s) ** 2 + np.abs(mix.d) ** 2)) or 1.0
        err = float(np.mean(np.abs(mix.truth - mix.f) ** 2)) or ref * 1e-6
        np.save(meta, np.array([ref, err]))
    return np.load(path, mmap_mode="r"), np.load(meta)


def box(x, size=(3, 3)):
    return F.avg_pool2d(x, size, stride=1, padding=(size[0] // 2, size[1] // 2), count_include_pad=False)


def features(s, d, f, ref):
    """Per-bin inputs (batch, channels, T, F) from the complex spectra (batch, T, F)."""
    ps, pd, pc = s.abs() ** 2, d.abs() ** 2, f.abs() ** 2
    x = (s * d.conj()).real
    r = ref[:, None, None]
    lg = lambda p: torch.log10(p / r + FLOOR)
    s3, d3, x3 = (box(v[:, None])[:, 0] for v in (ps, pd, x))
    sl, dl, xl = (box(v[:, None], (LONG, 1))[:, 0] for v in (ps, pd, x))
    lps, lpd, lpc = lg(ps), lg(pd), lg(pc)
    nbins = s.shape[-1]
    freq = torch.arange(nbins, dtype=torch.float32) / (nbins - 1)
    cols = [lps, lpd, lpc, lg(s3), lg(d3),
            torch.clamp(torch.sqrt(pc / (ps + FLOOR * r)), 0, 2),
            x3 ** 2 / (s3 * d3 + FLOOR * r * r),
            torch.clamp(x3 / (d3 + FLOOR * r), -3, 3),
            lg(sl), lg(dl), xl ** 2 / (sl * dl + FLOOR * r * r), torch.clamp(xl / (dl + FLOOR * r), -3, 3),
            freq.expand_as(lps), (torch.log2(1 + freq * (nbins - 1)) / 11.0).expand_as(lps)]
    for ratio in RATIOS:
        at = torch.clamp(torch.round(torch.arange(nbins) * ratio).long(), 0, nbins - 1)
        cols += [lps[..., at], lpd[..., at], lpc[..., at]]
    return torch.stack(cols, dim=1)


class WideGain(torch.nn.Module):
    INPUTS = 14 + 3 * len(RATIOS)

    def __init__(self, channels, gain_only=False):
        super().__init__()
        self.gain_only = gain_only
        c = channels
        self.inp = torch.nn.Conv2d(self.INPUTS, c, 1)
        self.dilations = [(1, 1), (2, 2), (4, 4), (8, 8), (1, 16)]
        self.convs = torch.nn.ModuleList(torch.nn.Conv2d(c, c, 3, padding=dil, dilation=dil) for dil in self.dilations)
        self.summaries = torch.nn.ModuleList(torch.nn.Linear(c, c) for _ in range(2))
        self.out = torch.nn.Conv2d(c, 3, 1)
        torch.nn.init.zeros_(self.out.weight)
        torch.nn.init.zeros_(self.out.bias)
        self.mean = torch.nn.Parameter(torch.zeros(self.INPUTS), requires_grad=False)
        self.std = torch.nn.Parameter(torch.ones(self.INPUTS), requires_grad=False)

    def weights(self, x):
        x = (x - self.mean[:, None, None]) / self.std[:, None, None]
        h = F.relu(self.inp(x))
        for k, conv in enumerate(self.convs):
            h = h + F.relu(conv(h))
            if k in (1, 3):
                g = self.summaries[k // 2](h.mean(dim=3).transpose(1, 2)).transpose(1, 2)
                h = F.relu(h + g[..., None])
        z = self.out(h)
        return 2 * torch.sigmoid(z[:, 0]), torch.tanh(z[:, 1]), 3 * torch.tanh(z[:, 2])

    def forward(self, s, d, f, ref):
        a, b, e = self.weights(features(s, d, f, ref))
        return a * f if self.gain_only else a * f + b * s + e * d


def crops(songs, count, length, rng, mirror):
    """COUNT random crops of LENGTH frames, songs drawn with equal chance."""
    out = []
    for k in range(count):
        spectra, (ref, err) = songs[rng.integers(len(songs))]
        t0 = rng.integers(max(1, len(spectra) - length))
        block = torch.from_numpy(np.array(spectra[t0:t0 + length]))
        s, d, f, t = block.unbind(-1)
        if mirror and k % 2:
            d = -d
        out.append((s, d, f, t, ref, err))
    s, d, f, t = (torch.stack([c[i] for c in out]) for i in range(4))
    ref, err = (torch.tensor([c[i] for c in out], dtype=torch.float32) for i in (4, 5))
    return s, d, f, t, ref, err


def fit(net, songs, args, rng):
    with torch.no_grad():
        s, d, f, _, ref, _ = crops(songs, 32, args.crop, rng, False)
        x = features(s, d, f, ref)
        net.mean.copy_(x.mean(dim=(0, 2, 3)))
        net.std.copy_(x.std(dim=(0, 2, 3)) + 1e-6)
    optimiser = torch.optim.Adam([p for p in net.parameters() if p.requires_grad], lr=args.rate)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, args.rate, total_steps=args.steps)
    began, running = time.perf_counter(), 0.0
    for step in range(args.steps):
        s, d, f, t, ref, err = crops(songs, args.batch, args.crop, rng, args.mirror)
        c = net(s, d, f, ref)
        loss = ((c - t).real ** 2 + (c - t).imag ** 2).mean(dim=(1, 2)) / err
        loss = loss.mean()
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        running += float(loss)
        if (step + 1) % 100 == 0:
            print("  step %d: loss %.4f of the refined method's (%.0f s)" % (
                step + 1, running / 100, time.perf_counter() - began), flush=True)
            running = 0.0


def centre(net, mix, ref):
    """The network's centre spectrum for a whole mix, in blocks of frames with overlap."""
    as_t = lambda v: torch.from_numpy(np.ascontiguousarray(v, dtype=np.complex64))[None]
    s, d, f = as_t(mix.s), as_t(mix.d), as_t(mix.f)
    T, block, margin = s.shape[1], 256, 32
    out = torch.zeros(s.shape[1:], dtype=torch.complex64)
    with torch.no_grad():
        for t0 in range(0, T, block):
            a, b = max(0, t0 - margin), min(T, t0 + block + margin)
            c = net(s[:, a:b], d[:, a:b], f[:, a:b], torch.tensor([ref], dtype=torch.float32))[0]
            out[t0:min(T, t0 + block)] = c[t0 - a:t0 - a + min(block, T - t0)]
    return out.numpy().astype(np.complex128)


def evaluate(net, sets, args):
    print("%-28s %-8s %7s %7s %7s   over rule: refined network   leakage: refined network" % (
        "mix", "role", "rule", "refined", "network"))
    rows, leaks = [], np.zeros(3)
    for folder, names in sets:
        work = os.path.join(args.work, os.path.basename(folder.rstrip("/")))
        for name, role in names:
            mix = Mix(folder, name, work)
            ref = float(np.mean(np.abs(mix.s) ** 2 + np.abs(mix.d) ** 2)) or 1.0
            c = centre(net, mix, ref)
            rule, refined, learned = sdr(mix.centre_truth, mix.rule), sdr(mix.centre_truth, mix.refined), mix.sdr_of(c)
            leak = np.array([mix.leakage(stft(mix.rule[:, 0])), mix.leakage(mix.f), mix.leakage(c)])
            leaks += leak
            db = lambda v: 10 * np.log10(max(v, 1e-30) / max(leak[0], 1e-30))
            rows.append((role, refined - rule, learned - rule))
            print("%-28s %-8s %7.2f %7.2f %7.2f   %+6.2f %+6.2f   %+6.1f %+6.1f" % (
                name, role, rule, refined, learned, refined - rule, learned - rule, db(leak[1]), db(leak[2])), flush=True)
    for role in ("tuning", "heldout", "all"):
        chosen = [r[1:] for r in rows if role == "all" or r[0] == role]
        if not chosen:
            continue
        a, b = np.array(chosen).T
        print("%-8s refined %+5.2f (least %+5.2f)   network %+5.2f (least %+5.2f)" % (role, a.mean(), a.min(), b.mean(), b.min()))
    print("leakage over the rule, all mixes pooled: refined %+.1f dB, network %+.1f dB" % (
        10 * np.log10(leaks[1] / leaks[0]), 10 * np.log10(leaks[2] / leaks[0])))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("train", nargs="+")
    parser.add_argument("--eval", nargs="+", required=True)
    parser.add_argument("--renderer", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--channels", type=int, default=16)
    parser.add_argument("--steps", type=int, default=1500)
    parser.add_argument("--crop", type=int, default=64)
    parser.add_argument("--batch", type=int, default=4)
    parser.add_argument("--rate", type=float, default=3e-3)
    parser.add_argument("--mirror", action="store_true", help="swap the channels of every other crop")
    parser.add_argument("--leave-out", default="", help="comma-separated arrangements whose takes are not fitted on")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--gain-only", action="store_true", help="a gain on the refined centre alone (no mid, no side)")
    parser.add_argument("--limit", type=int, default=0, help="fit on the first LIMIT mixes of each TRAIN only")
    parser.add_argument("--save", help="the file in DIR to save the fitted network to")
    parser.add_argument("--load", help="a fitted network to evaluate instead of fitting one")
    args = parser.parse_args()
    torch.manual_seed(1)
    torch.set_num_threads(args.threads)
    rng = np.random.default_rng(1)

    left_out = [a for a in args.leave_out.split(",") if a]
    train = [(folder, [(n, r) for n, r in manifest(folder) if not any(n.startswith(a + "-take") for a in left_out)])
             for folder in args.train]
    evals = [(folder, manifest(folder)) for folder in args.eval]
    for folder, names in train + evals:
        work = os.path.join(args.work, os.path.basename(folder.rstrip("/")))
        for method in ("rule", "refined"):
            render_missing(args.renderer, folder, [n for n, _ in names], work, method)

    net = WideGain(args.channels, args.gain_only)
    if args.load:
        net.load_state_dict(torch.load(args.load))
    else:
        songs = []
        for folder, names in train:
            work = os.path.join(args.work, os.path.basename(folder.rstrip("/")))
            cache = os.path.join(work, "spectra")
            os.makedirs(cache, exist_ok=True)
            songs += [cache_spectra(folder, n, work, cache) for n, _ in names[:args.limit or None]]
        print("%d training mixes, %d parameters" % (len(songs), sum(p.numel() for p in net.parameters())), flush=True)
        fit(net, songs, args, rng)
        torch.save(net.state_dict(), os.path.join(args.work, args.save or "wide-%d.pt" % args.channels))
    net.eval()
    evaluate(net, evals, args)


if __name__ == "__main__":
    main()
