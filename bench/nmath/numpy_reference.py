#!/usr/bin/python3
"""Reference pipeline in numpy for the math library's benchmark.

For each size given on the command line: mean and AC RMS, the 7-term Blackman-Harris window
(periodic, unit coherent gain, computed once per size as the library caches it), rfft, RMS
magnitudes, peak search with power centroid, SNR/THD/SINAD/SFDR/ENOB with harmonics 2..7 and
+-7-bin lobes, and the conversion to dB. Prints one line per size: "<n> <seconds per call>".
"""
import sys
import time

try:
    import numpy as np
except ImportError:
    print("numpy-missing")
    sys.exit(0)

A = np.array([0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
              0.01081174209837, 0.00077658482522, 0.00001388721735])
L = 7


def window(n):
    t = 2.0 * np.pi * np.arange(n) / n
    w = np.zeros(n)
    for k, a in enumerate(A):
        w += (-1) ** k * a * np.cos(k * t)
    return w / w.mean()


def analyse(x, w, full_scale):
    n = x.size
    dc = x.mean()
    ac = np.sqrt(np.mean((x - dc) ** 2))
    X = np.fft.rfft(x * w)
    amp = np.abs(X) * (np.sqrt(2.0) / n)
    amp[0] /= np.sqrt(2.0)
    if n % 2 == 0:
        amp[-1] /= np.sqrt(2.0)
    p = amp * amp
    m = p.size
    kp = L + 1 + int(np.argmax(p[L + 1:]))
    lo, hi = max(0, kp - L), min(m - 1, kp + L)
    seg = p[lo:hi + 1]
    kf = float(np.dot(np.arange(lo, hi + 1), seg) / seg.sum())
    wgt = np.ones(m)
    wgt[0] = 0.5
    if n % 2 == 0:
        wgt[-1] = 0.5
    claimed = np.zeros(m, dtype=bool)
    regions = []
    for centre in [round(kf), 0] + [round(abs(((h * kf + n / 2) % n) - n / 2)) for h in range(2, 8)]:
        a, b = max(0, centre - L), min(m - 1, centre + L)
        sel = np.arange(a, b + 1)
        sel = sel[~claimed[sel]]
        claimed[sel] = True
        regions.append((p[sel].sum(), wgt[sel].sum()))
    pn = p[~claimed].sum() / wgt[~claimed].sum()
    s = regions[0][0] - pn * regions[0][1]
    harm = sum(max(0.0, pw - pn * ww) for pw, ww in regions[2:])
    noise = pn * n / 2
    fund = np.zeros(m, dtype=bool)
    fund[max(0, round(kf) - L):min(m - 1, round(kf) + L) + 1] = True
    cand = p.copy()
    cand[:L + 1] = -1
    cand[fund] = -1
    ks = int(np.argmax(cand))
    a, b = max(L + 1, ks - L), min(m - 1, ks + L)
    sel = np.arange(a, b + 1)
    sel = sel[~fund[sel]]
    spur = max(0.0, (p[sel] - pn * wgt[sel]).sum())
    snr = 10 * np.log10(s / noise)
    thd = 10 * np.log10(max(harm, 1e-300) / s)
    sinad = 10 * np.log10(s / (noise + harm))
    sfdr = 10 * np.log10(s / max(spur, 1e-300))
    enob = (sinad - 1.76) / 6.02
    with np.errstate(divide="ignore"):
        db = 20 * np.log10(amp / (full_scale / np.sqrt(2.0)))
    return dc, ac, kf, snr, thd, sinad, sfdr, enob, db


def main():
    rng = np.random.default_rng(1)
    for arg in sys.argv[1:]:
        n = int(arg)
        i = np.arange(n)
        x = np.round(12000 * np.sin(2 * np.pi * (n * 0.1234567) * i / n + 0.3) + rng.normal(0, 2, n))
        w = window(n)
        analyse(x, w, 13000.0)  # warm-up
        reps = max(3, min(200, int(2e7 / n)))
        times = []
        for _ in range(reps):
            t0 = time.perf_counter()
            analyse(x, w, 13000.0)
            times.append(time.perf_counter() - t0)
        times.sort()
        print(n, times[len(times) // 2], flush=True)


if __name__ == "__main__":
    main()
