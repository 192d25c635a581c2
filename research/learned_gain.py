#!/usr/bin/python3
"""A per-bin gain learned from mixes with known centres: a research prototype in NumPy.

Usage:
    learned_gain.py TRAIN EVAL... --renderer lumora-render --work DIR
                    [--base mid|refined] [--hidden 48] [--epochs 6] [--per-mix 120000] [--stages 1]
                    [--mirror] [--context] [--harmonics] [--leave-out NAME,...]

TRAIN and every EVAL are folders of material (manifest.txt, NAME.mix.wav, NAME.centre.wav; TRAIN
from training_corpus.py, EVAL from make-material.py or make-sampled-mixes.py). Every mix is
rendered by the renderer with the rule and the refined method into DIR. A small network (two
hidden ReLU layers, a sigmoid out) maps features of each bin and its neighbours (log powers of
mid, side and the refined centre, their local averages, the local coherence of mid and side) to a
real gain on a base spectrum (the mid, or the refined method's centre). It is fitted on TRAIN by
weighted least squares on the centre's spectrum, each mix weighted by the inverse of the refined
method's error on it (so the fit follows the mean SDR in dB), then applied to every EVAL mix.

--mirror also fits every training mix with its channels swapped; --context adds wider
neighbourhoods as features; --harmonics adds the bins at 1/2, 2/3, 3/2, 2 and 3 times the
frequency; --stages 2 feeds a second network with the first one's estimate; --leave-out A,B fits
on no take of the arrangements A and B, so their evaluation mixes are unseen.
Printed per EVAL mix: centre SDR of the rule, the refined method, the ideal clipped gain on the
base and the learned gain, and what the centre lets through above 2 kHz where the true centre is
quiet, against the rule. The fitted networks are saved in DIR.
"""
import argparse
import os
import pathlib
import sys
import time

import numpy as np
import scipy.ndimage

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "separation"))
from evaluate import read, render, spectral_leakage, stft, istft, sdr  # noqa: E402
from material_manifest import read_manifest  # noqa: E402

FLOOR = 1e-8
HARMONIC_RATIOS = (0.5, 2.0 / 3.0, 1.5, 2.0, 3.0)  # an octave and a fifth either way, a twelfth up


def manifest(folder):
    return [(name, role) for name, _, role in read_manifest(folder)]


def render_missing(renderer, folder, names, work, method):
    """Renders with METHOD into WORK/METHOD those of NAMES not rendered there yet."""
    target = os.path.join(work, method)
    missing = [os.path.join(folder, n + ".mix.wav") for n in names
               if not os.path.exists(os.path.join(target, n + ".mix.centre.wav"))]
    if missing:
        render(renderer, method, missing, target)


def box(x, size):
    return scipy.ndimage.uniform_filter(x, size=size, mode="nearest")


def shifted(x, dt, df):
    """x at (t + dt, f + df), edges repeated."""
    T, F = x.shape
    t = np.clip(np.arange(T) + dt, 0, T - 1)
    f = np.clip(np.arange(F) + df, 0, F - 1)
    return x[t][:, f]


def at_ratio(x, ratio):
    """x at bin round(f * ratio): what sits a harmonic interval (an octave, a fifth) away."""
    F = x.shape[1]
    return x[:, np.clip(np.round(np.arange(F) * ratio).astype(int), 0, F - 1)]


class Mix:
    context = False
    harmonics = False

    def __init__(self, folder, name, work):
        self.rate, mix = read(os.path.join(folder, name + ".mix.wav"))
        _, centre = read(os.path.join(folder, name + ".centre.wav"))
        _, refined = read(os.path.join(work, "refined", name + ".mix.centre.wav"))
        _, rule = read(os.path.join(work, "rule", name + ".mix.centre.wav"))
        self.mix, self.centre_truth, self.rule, self.refined = mix, centre, rule, refined
        L, R = stft(mix[:, 0]), stft(mix[:, 1])
        self.s = 0.5 * (L + R)                 # the mid, per channel
        self.d = 0.5 * (L - R)
        self.f = stft(refined[:, 0])           # the refined centre
        self.truth = stft(centre[:, 0])

    def estimate(self, nets, kind):
        """The centre spectrum after the stages NETS (the base itself with none)."""
        c = self.base(kind)
        for k, net in enumerate(nets):
            c = net.apply(self.features(nets[:k])) * self.base(kind)
        return c

    def features(self, nets=(), kind="refined"):
        cols = self.own_features()
        if nets:
            e = self.estimate(nets, kind)
            pe = np.abs(e) ** 2
            ref = float(np.mean(np.abs(self.s) ** 2 + np.abs(self.d) ** 2)) or 1.0
            lg = lambda p: np.log10(p / ref + FLOOR)
            lpe = lg(pe)
            extra = [lpe, lg(box(pe, 3)), shifted(lpe, -1, 0), shifted(lpe, 1, 0), shifted(lpe, 0, -1),
                     shifted(lpe, 0, 1), lg(box(np.abs(self.s - e) ** 2, 3)),
                     np.clip(np.sqrt(pe / (np.abs(self.s) ** 2 + FLOOR * ref)), 0, 2)]
            cols = np.concatenate([cols, np.stack([np.asarray(c, np.float32) for c in extra], axis=-1)], axis=-1)
        return cols

    def own_features(self):
        s, d, c = self.s, self.d, self.f
        ps, pd, pc = np.abs(s) ** 2, np.abs(d) ** 2, np.abs(c) ** 2
        ref = float(np.mean(ps + pd)) or 1.0
        lg = lambda p: np.log10(p / ref + FLOOR)
        x = np.real(s * np.conj(d))
        s3, d3, x3 = box(ps, 3), box(pd, 3), box(x, 3)
        s41, d41, x41 = box(ps, (41, 1)), box(pd, (41, 1)), box(x, (41, 1))
        T, F = ps.shape
        freq = np.broadcast_to(np.arange(F)[None, :] / (F - 1), (T, F))
        lps, lpd, lpc = lg(ps), lg(pd), lg(pc)
        cols = [
            lps, lpd, lpc, lg(s3), lg(d3), lg(box(pc, 3)), lg(s41), lg(d41),
            np.clip(np.sqrt(pc / (ps + FLOOR * ref)), 0, 2),
            np.clip((np.sqrt(ps) - np.sqrt(pd)) / np.sqrt(ps + FLOOR * ref), 0, 1),
            x3 ** 2 / (s3 * d3 + FLOOR * ref * ref), np.clip(x3 / (d3 + FLOOR * ref), -3, 3),
            x41 ** 2 / (s41 * d41 + FLOOR * ref * ref), np.clip(x41 / (d41 + FLOOR * ref), -3, 3),
            shifted(lps, -2, 0), shifted(lps, -1, 0), shifted(lps, 1, 0), shifted(lps, 2, 0),
            shifted(lpd, -1, 0), shifted(lpd, 1, 0), shifted(lpc, -1, 0), shifted(lpc, 1, 0),
            shifted(lps, 0, -1), shifted(lps, 0, 1), shifted(lpc, 0, -1), shifted(lpc, 0, 1),
        ]
        if self.context:
            cols += [shifted(lps, -4, 0), shifted(lps, 4, 0), shifted(lpd, -2, 0), shifted(lpd, 2, 0),
                     shifted(lpc, -2, 0), shifted(lpc, 2, 0), shifted(lps, 0, -2), shifted(lps, 0, 2),
                     shifted(lpd, 0, -1), shifted(lpd, 0, 1), lg(box(ps, (9, 1))), lg(box(pd, (9, 1))),
                     lg(box(ps, (1, 9))), lg(box(pd, (1, 9)))]
        if self.harmonics:
            cols += [at_ratio(p, r) for p in (lps, lpd, lpc) for r in HARMONIC_RATIOS]
        cols += [
            freq, np.log2(1 + freq * (F - 1)) / 11.0,
        ]
        return np.stack([np.asarray(c, dtype=np.float32) for c in cols], axis=-1)

    def base(self, kind):
        return self.s if kind == "mid" else self.f

    def ideal_gain(self, kind):
        b = self.base(kind)
        return np.real(self.truth * np.conj(b)) / np.maximum(np.abs(b) ** 2, 1e-30)

    def leakage(self, spectrum):
        """What SPECTRUM lets through above 2 kHz in frames where the true centre there is more
        than 30 dB under the mix."""
        return spectral_leakage(self.rate, np.abs(self.s) ** 2 + np.abs(self.d) ** 2, self.truth, spectrum)

    def sdr_of(self, spectrum):
        c = istft(spectrum, len(self.mix))
        return sdr(self.centre_truth, np.stack([c, c], axis=1))


class Network:
    def __init__(self, inputs, hidden, top, rng):
        he = lambda a, b: (rng.standard_normal((a, b)) * np.sqrt(2.0 / a)).astype(np.float32)
        self.p = [he(inputs, hidden), np.zeros(hidden, np.float32), he(hidden, hidden),
                  np.zeros(hidden, np.float32), he(hidden, 1) * 0.1, np.zeros(1, np.float32)]
        self.top = top
        self.mean = None
        self.std = None

    def forward(self, x, keep=False):
        x = (x - self.mean) / self.std
        w1, b1, w2, b2, w3, b3 = self.p
        h1 = np.maximum(x @ w1 + b1, 0)
        h2 = np.maximum(h1 @ w2 + b2, 0)
        z = (h2 @ w3 + b3)[:, 0]
        y = self.top / (1 + np.exp(-z))
        return (y, (x, h1, h2, y)) if keep else y

    def fit(self, x, target, weight, epochs, rng, batch=4096, rate=2e-3):
        self.mean = x.mean(0)
        self.std = x.std(0) + 1e-6
        m = [np.zeros_like(p) for p in self.p]
        v = [np.zeros_like(p) for p in self.p]
        step = 0
        for epoch in range(epochs):
            order = rng.permutation(len(x))
            total = 0.0
            lr = rate * (0.5 ** max(0, epoch - epochs // 2))
            for start in range(0, len(x), batch):
                i = order[start:start + batch]
                y, (xn, h1, h2, _) = self.forward(x[i], keep=True)
                w = weight[i]
                err = y - target[i]
                total += float(np.sum(w * err * err))
                gy = (2 * w * err / len(i)).astype(np.float32)
                gz = gy * y * (1 - y / self.top)
                w1, b1, w2, b2, w3, b3 = self.p
                g3 = h2.T @ gz[:, None]
                gb3 = np.array([gz.sum()], np.float32)
                gh2 = gz[:, None] @ w3.T * (h2 > 0)
                g2 = h1.T @ gh2
                gb2 = gh2.sum(0)
                gh1 = gh2 @ w2.T * (h1 > 0)
                g1 = xn.T @ gh1
                gb1 = gh1.sum(0)
                step += 1
                for k, g in enumerate((g1, gb1, g2, gb2, g3, gb3)):
                    m[k] = 0.9 * m[k] + 0.1 * g
                    v[k] = 0.999 * v[k] + 0.001 * g * g
                    mh = m[k] / (1 - 0.9 ** step)
                    vh = v[k] / (1 - 0.999 ** step)
                    self.p[k] -= (lr * mh / (np.sqrt(vh) + 1e-8)).astype(np.float32)
            print("  epoch %d: loss %.5f" % (epoch + 1, total / len(x)), flush=True)

    def apply(self, feats):
        T, F, K = feats.shape
        return self.forward(feats.reshape(-1, K)).reshape(T, F)


def samples(mix, kind, count, rng, mirrored=False, nets=()):
    """COUNT bins drawn with probability growing with the base's power, with the weights that make
    the fit least squares on the centre's spectrum. MIRRORED: the mix with left and right swapped
    (the side's sign turned; mid, refined centre and truth stay)."""
    if mirrored:
        mix.d = -mix.d
    feats = mix.features(nets, kind)
    if mirrored:
        mix.d = -mix.d
    b = mix.base(kind)
    power = np.abs(b) ** 2
    # each mix weighs by the inverse of the refined method's error on it, so the fit follows the
    # mean SDR in dB rather than the mixes with the most error
    w = (power / np.mean(np.abs(mix.truth - mix.f) ** 2)).ravel()
    p = np.sqrt(w)
    p /= p.sum()
    i = rng.choice(len(p), size=count, p=p)
    g = np.clip(mix.ideal_gain(kind).ravel()[i], -1, 3)
    return feats.reshape(-1, feats.shape[-1])[i], g.astype(np.float32), (w[i] / (p[i] * len(p))).astype(np.float32)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("train")
    parser.add_argument("eval", nargs="+")
    parser.add_argument("--renderer", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--base", default="mid", choices=("mid", "refined"))
    parser.add_argument("--hidden", type=int, default=48)
    parser.add_argument("--epochs", type=int, default=6)
    parser.add_argument("--per-mix", type=int, default=120000)
    parser.add_argument("--top", type=float, default=1.0)
    parser.add_argument("--mirror", action="store_true", help="also fit on every mix with its channels swapped")
    parser.add_argument("--stages", type=int, default=1)
    parser.add_argument("--context", action="store_true", help="wider neighbourhoods as features")
    parser.add_argument("--harmonics", action="store_true", help="bins a harmonic interval away as features")
    parser.add_argument("--leave-out", default="", help="comma-separated arrangements whose takes are not fitted on")
    args = parser.parse_args()
    Mix.context = args.context
    Mix.harmonics = args.harmonics
    rng = np.random.default_rng(1)

    left_out = [a for a in args.leave_out.split(",") if a]
    fitted = [(n, r) for n, r in manifest(args.train) if not any(n.startswith(a + "-take") for a in left_out)]
    sets = [(args.train, fitted)] + [(e, manifest(e)) for e in args.eval]
    for folder, names in sets:
        work = os.path.join(args.work, os.path.basename(folder.rstrip("/")))
        for method in ("rule", "refined"):
            render_missing(args.renderer, folder, [n for n, _ in names], work, method)

    began = time.perf_counter()
    work = os.path.join(args.work, os.path.basename(args.train.rstrip("/")))
    nets = []
    for stage in range(args.stages):
        xs, gs, ws = [], [], []
        for name, _ in sets[0][1]:
            mix = Mix(args.train, name, work)
            for mirrored in (False, True) if args.mirror else (False,):
                x, g, w = samples(mix, args.base, args.per_mix, rng, mirrored, nets)
                xs.append(x), gs.append(g), ws.append(w)
        x, g, w = np.concatenate(xs), np.concatenate(gs), np.concatenate(ws)
        w /= w.mean()
        print("stage %d: %d samples of %d features (%.0f s)" % (
            stage + 1, len(x), x.shape[1], time.perf_counter() - began), flush=True)
        net = Network(x.shape[1], args.hidden, args.top, rng)
        net.fit(x, g, w, args.epochs, rng)
        nets.append(net)
        print("fitted (%.0f s)" % (time.perf_counter() - began), flush=True)

    print("%-28s %-8s %7s %7s %7s %7s   over rule: refined learned" % ("mix", "role", "rule", "refined", "ideal", "learned"))
    gains = {}
    leak_totals = [0.0, 0.0, 0.0]
    for folder, names in sets[1:]:
        work = os.path.join(args.work, os.path.basename(folder.rstrip("/")))
        for name, role in names:
            mix = Mix(folder, name, work)
            rule = sdr(mix.centre_truth, mix.rule)
            refined = sdr(mix.centre_truth, mix.refined)
            b = mix.base(args.base)
            ideal = mix.sdr_of(np.clip(mix.ideal_gain(args.base), 0, args.top) * b)
            first = mix.sdr_of(nets[0].apply(mix.features()) * b)
            gain = nets[-1].apply(mix.features(nets[:-1], args.base))
            learned = mix.sdr_of(gain * b)
            gains[name] = (role, refined - rule, learned - rule, first - rule)
            leaks = [mix.leakage(stft(mix.rule[:, 0])), mix.leakage(mix.f), mix.leakage(gain * b)]
            for k, v in enumerate(leaks):
                leak_totals[k] += v
            leak_db = lambda v: 10 * np.log10(max(v, 1e-30) / max(leaks[0], 1e-30))
            print("%-28s %-8s %7.2f %7.2f %7.2f %7.2f   %+6.2f %+6.2f  first stage %+6.2f  leakage %+6.1f %+6.1f" % (
                name, role, rule, refined, ideal, learned, refined - rule, learned - rule, first - rule,
                leak_db(leaks[1]), leak_db(leaks[2])), flush=True)
    for role in ("tuning", "heldout", "all"):
        v = [g for r, *g in gains.values() if role == "all" or r == role]
        a, b, c = np.array(v).T
        print("%-8s refined %+5.2f (least %+5.2f)   learned %+5.2f (least %+5.2f)   first stage %+5.2f (least %+5.2f)" % (
            role, a.mean(), a.min(), b.mean(), b.min(), c.mean(), c.min()))
    print("leakage over the rule, all mixes pooled: refined %+.1f dB, learned %+.1f dB" % (
        10 * np.log10(leak_totals[1] / leak_totals[0]), 10 * np.log10(leak_totals[2] / leak_totals[0])))
    for k, net in enumerate(nets):
        np.savez(os.path.join(args.work, "network-%s-%d-%d.npz" % (args.base, args.hidden, k + 1)),
                 *net.p, mean=net.mean, std=net.std)


if __name__ == "__main__":
    main()
