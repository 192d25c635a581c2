#!/usr/bin/python3
"""Offline centre extraction with a multichannel NMF source model: a research prototype in NumPy,
measured and not built (see refined-method-limits.md for its figures).

Usage (stand-alone):  multichannel_nmf.py IN.wav OUT_PREFIX   -> OUT_PREFIX.centre.wav, OUT_PREFIX.without-centre.wav
As a module:          centre_spectrum(L, R) with L, R the (T, F) STFTs of the two channels.

STFT: 4096-point sqrt-Hann frames, hop 1024 (evaluate.py's stft/istft), F = 2049 bins, T frames.

ALGORITHM
---------
0. Mid/side basis per bin (t, f):  s = (L + R)/sqrt2,  d = (L - R)/sqrt2,  x = [s, d]^T.
   A centred source c (same in both channels) is x = [sqrt2 c, 0]; a source y panned with
   constant-sum gains (g, 1-g) has image proportional to a(p) = [1, p]/sqrt(1 + p^2), p = 2g - 1.
   Data statistics per bin (real, because all spatial covariances below are real):
       X11 = |s|^2,  X22 = |d|^2,  X12 = Re(s conj(d)),  all divided by one scalar
       `scale` = mean(X11 + X22) over the file (undone at the end).

1. Model (Sawada-style multichannel IS-NMF with a FIXED dictionary of spatial covariances and a
   HARD assignment of components to directions):
       Sigma(f,t) = eps*I + sum_q A_q * U_q(f,t),      U_q = W_q H_q   (W_q: F x K_q, H_q: K_q x T)
   Groups q (A_q real symmetric 2x2):
       q = 0, centre       : A_0 = a(0) a(0)^T = [[1,0],[0,0]],        K_0 = 32 components
       q = 1..6, panned    : A_q = a(p) a(p)^T, p in {+1,-1,+0.6,-0.6,+0.3,-0.3},  K_q = 4 each
       q = 7, diffuse      : A_7 = I/2,                                  K_7 = 8
   eps = 1e-9 (relative to `scale`) + 1e-12.
   Cost being minimised: sum_ft tr(X Sigma^-1) + log det Sigma (Itakura-Saito / Gaussian ML).

2. Initialisation (deterministic: numpy default_rng(0)):
       W_q = 0.5 + U[0,1)  (F x K_q),  H_q = (0.5 + U[0,1)) / (K_q * Q)   (Q = 8 groups)
   then targets from the plug-in's rule: with a = sqrt(X11), b = sqrt(X22),
       g = clamp(0.70710677 (a - b)/a, 0, 1),  Vc = 2 g^2 X11 + 1e-9,  Vs = max(X11 + X22 - Vc, 0) + 1e-9
   group 0 is fitted to Vc and every other group to Vs/(Q-1) by 10 iterations of KL-NMF
   (H scaled first so mean(W H) = mean(V)):
       M = W H + 1e-12;  W <- W * ((V/M) H^T) / (1 H^T)
       M = W H + 1e-12;  H <- H * (W^T (V/M)) / (W^T 1);   W >= 1e-12, H >= 1e-20

3. 30 iterations of the multiplicative updates (Sawada et al. 2013, IS divergence):
       B = Sigma^-1 (2x2 closed form; det floored at 1e-6 * Sigma11 * Sigma22)
       P_q = max(tr(B X B A_q), 0),   Q_q = tr(B A_q)       (per bin; BXB computed once)
       W_q <- W_q * sqrt( (P_q H_q^T + 1e-30) / (Q_q H_q^T + 1e-30) ),  W_q >= 1e-12
       recompute Sigma, B, P, Q with the new W
       H_q <- H_q * sqrt( (W_q^T P_q + 1e-30) / (W_q^T Q_q + 1e-30) ),  H_q >= 1e-20
       normalise: n_k = mean_f W_q[:,k];  W_q[:,k] /= n_k;  H_q[k,:] *= n_k

4. Centre by the multichannel Wiener filter of group 0, final model:
       c_s = U_0 * (B11 s + B12 d)        (mid component of the centre's image)
       C_mwf = c_s / sqrt2                 (per-channel centre, identical in L and R)

5. Output: below 2 kHz the average with the rule (this halves the losses where the model is
   wrong), from 2 kHz up the MWF alone (this keeps its low leakage where the centre is quiet);
   chosen on the tuning mixes:
       C_rule = clamp(0.70710677 (|s| - |d|)/|s|, 0, 1) * s
       C = 0.5 * (C_mwf + C_rule)   for bins f < ceil(2000 * 4096 / rate)
       C = C_mwf                    for the bins above
   Centre (both channels) = ISTFT(C);  centre-removed = input - centre (per channel), so the
   stems add up to the input exactly. All gains are zero-phase per bin: time-aligned output.
   A mono input (d = 0) gives U_q -> 0 for every group with a side component, C_mwf -> s/sqrt2
   = the input, and C_rule = s/sqrt2 as well.

COST (multiply-adds per second of 44.1 kHz stereo audio; F*T = 2049 * 43.07 = 88.2 k bins/s):
   K = 64 components; per iteration about 6*K*F*T (two model evaluations, two numerator/denominator
   products for W and for H) = 34 M, plus about 200 element-wise ops per bin = 18 M;
   30 iterations = 1.5 G/s, plus the KL initialisation 10 * 4*K*F*T = 0.23 G/s:
   about 1.7 G per second of audio, ~100 G per minute: about 30 times what a method meant to run at ten times real time on one
   core can spend.
"""
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "separation"))
from evaluate import stft, istft  # noqa: E402

PANS = (1.0, -1.0, 0.6, -0.6, 0.3, -0.3)


def _groups(k_centre=32, k_pan=4, k_diffuse=8, pans=PANS):
    def steer(p):
        a = np.array([1.0, p]) / np.sqrt(1.0 + p * p)
        return np.outer(a, a)
    g = [(steer(0.0), k_centre)] + [(steer(p), k_pan) for p in pans]
    if k_diffuse:
        g.append((0.5 * np.eye(2), k_diffuse))
    return g


def rule_spectrum(L, R):
    s = (L + R) / np.sqrt(2.0)
    d = (L - R) / np.sqrt(2.0)
    a = np.abs(s)
    g = np.clip(0.70710677 * (a - np.abs(d)) / np.maximum(a, 1e-30), 0.0, 1.0)
    return g * s


def mwf_spectrum(L, R, iters=30, init_iters=10, k_centre=32, k_pan=4, k_diffuse=8, pans=PANS, seed=0):
    s = ((L + R) / np.sqrt(2.0)).T
    d = ((L - R) / np.sqrt(2.0)).T
    X11, X22, X12 = np.abs(s) ** 2, np.abs(d) ** 2, np.real(s * np.conj(d))
    F, T = X11.shape
    scale = float(np.mean(X11 + X22)) or 1.0
    X11, X22, X12 = X11 / scale, X22 / scale, X12 / scale
    eps = 1e-9 + 1e-12
    groups = _groups(k_centre, k_pan, k_diffuse, pans)
    G = len(groups)
    rng = np.random.default_rng(seed)
    As = [A for A, _ in groups]
    Ws = [0.5 + rng.random((F, k)) for _, k in groups]
    Hs = [(0.5 + rng.random((k, T))) / (k * G) for _, k in groups]

    # initialisation from the rule
    a, b = np.sqrt(X11), np.sqrt(X22)
    g = np.clip(0.70710677 * (a - b) / np.maximum(a, 1e-30), 0, 1)
    Vc = 2 * g * g * X11 + 1e-9
    Vs = np.maximum(X11 + X22 - Vc, 0) + 1e-9
    for q in range(G):
        W, H = Ws[q], Hs[q]
        V = Vc if q == 0 else Vs / (G - 1)
        H *= np.mean(V) / np.mean(W @ H)
        for _ in range(init_iters):
            M = W @ H + 1e-12
            W *= ((V / M) @ H.T) / np.maximum(H.sum(1)[None, :], 1e-30)
            M = W @ H + 1e-12
            H *= (W.T @ (V / M)) / np.maximum(W.sum(0)[:, None], 1e-30)
            np.maximum(W, 1e-12, out=W)
            np.maximum(H, 1e-20, out=H)

    def model():
        Us = [W @ H for W, H in zip(Ws, Hs)]
        s11 = eps + sum(U * A[0, 0] for U, A in zip(Us, As))
        s22 = eps + sum(U * A[1, 1] for U, A in zip(Us, As))
        s12 = sum(U * A[0, 1] for U, A in zip(Us, As))
        det = np.maximum(s11 * s22 - s12 * s12, 1e-6 * s11 * s22)
        return Us, s22 / det, s11 / det, -s12 / det

    def stats(b11, b22, b12):
        t11, t12 = b11 * X11 + b12 * X12, b11 * X12 + b12 * X22
        t21, t22 = b12 * X11 + b22 * X12, b12 * X12 + b22 * X22
        c11, c22, c12 = t11 * b11 + t12 * b12, t21 * b12 + t22 * b22, t11 * b12 + t12 * b22
        Ps = [np.maximum(A[0, 0] * c11 + A[1, 1] * c22 + 2 * A[0, 1] * c12, 0.0) for A in As]
        Qs = [np.maximum(A[0, 0] * b11 + A[1, 1] * b22 + 2 * A[0, 1] * b12, 1e-30) for A in As]
        return Ps, Qs

    for _ in range(iters):
        _, b11, b22, b12 = model()
        Ps, Qs = stats(b11, b22, b12)
        for q in range(G):
            Ws[q] *= np.sqrt((Ps[q] @ Hs[q].T + 1e-30) / (Qs[q] @ Hs[q].T + 1e-30))
            np.maximum(Ws[q], 1e-12, out=Ws[q])
        _, b11, b22, b12 = model()
        Ps, Qs = stats(b11, b22, b12)
        for q in range(G):
            Hs[q] *= np.sqrt((Ws[q].T @ Ps[q] + 1e-30) / (Ws[q].T @ Qs[q] + 1e-30))
            np.maximum(Hs[q], 1e-20, out=Hs[q])
        for q in range(G):
            n = np.mean(Ws[q], axis=0) + 1e-30
            Ws[q] /= n
            Hs[q] *= n[:, None]
    Us, b11, b22, b12 = model()
    cs = Us[0] * (b11 * s + b12 * d)
    return (cs / np.sqrt(2.0)).T


def centre_spectrum(L, R, rate=48000, blend=0.5, split_hz=2000.0, **kw):
    M = mwf_spectrum(L, R, **kw)
    C = blend * M + (1.0 - blend) * rule_spectrum(L, R)
    k0 = int(np.ceil(split_hz * 4096 / rate))
    C[:, k0:] = M[:, k0:]
    return np.where(np.isfinite(C), C, 0.0)


def separate(mix, rate=48000, **kw):
    """mix: (n, 2) float array -> (centre (n, 2), centre-removed (n, 2))."""
    L, R = stft(mix[:, 0]), stft(mix[:, 1])
    c = istft(centre_spectrum(L, R, rate, **kw), len(mix))
    centre = np.stack([c, c], axis=1)
    return centre, mix - centre


if __name__ == "__main__":
    import scipy.io.wavfile
    rate, x = scipy.io.wavfile.read(sys.argv[1])
    x = x.astype(np.float64)
    centre, rest = separate(x, rate)
    scipy.io.wavfile.write(sys.argv[2] + ".centre.wav", rate, centre.astype(np.float32))
    scipy.io.wavfile.write(sys.argv[2] + ".without-centre.wav", rate, rest.astype(np.float32))
