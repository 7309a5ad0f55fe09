"""Reads a recording of kvz7-record with h5py and prints what the tests check as JSON.

rec_check.py FILE [--swmr]
For every module: its attributes, frame count, frame numbers, statuses, full scales, and for the
first, the middle and the last frame a least-squares fit of a sine (amplitude, frequency, phase and
offset) to each recorded channel, with the RMS of what the fit leaves.
"""
import argparse
import json
import math
import os
import sys

import numpy as np

# The shared reading code lives in tests/support beside the other test helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from h5plain import attributes, open_recording, plain  # noqa: E402


def sine_fit(x, fs):
    """Four-parameter least-squares sine fit: the frequency from the spectrum's peak, then
    Gauss-Newton steps on x = a cos(wt) + b sin(wt) + c."""
    x = np.asarray(x, dtype=float)
    n = x.size
    t = np.arange(n) / fs
    spec = np.abs(np.fft.rfft((x - x.mean()) * np.hanning(n)))
    k = int(np.argmax(spec[1:])) + 1
    if 1 <= k < spec.size - 1:
        l, m, r = np.log(spec[k - 1] + 1e-30), np.log(spec[k] + 1e-30), np.log(spec[k + 1] + 1e-30)
        k = k + 0.5 * (l - r) / (l - 2 * m + r)
    w = 2 * np.pi * k * fs / n
    for _ in range(30):
        basis = np.column_stack([np.cos(w * t), np.sin(w * t), np.ones(n)])
        (a, b, c), *_ = np.linalg.lstsq(basis, x, rcond=None)
        jac = np.column_stack([basis, -a * t * np.sin(w * t) + b * t * np.cos(w * t)])
        res = x - basis @ np.array([a, b, c])
        step, *_ = np.linalg.lstsq(jac, res, rcond=None)
        w += step[3]
        if abs(step[3]) < 1e-12 * w:
            break
    basis = np.column_stack([np.cos(w * t), np.sin(w * t), np.ones(n)])
    (a, b, c), *_ = np.linalg.lstsq(basis, x, rcond=None)
    res = x - basis @ np.array([a, b, c])
    return {'amplitude': float(math.hypot(a, b)), 'frequency_hz': float(w / (2 * np.pi)),
            'offset': float(c), 'rms_residual': float(np.sqrt(np.mean(res ** 2)))}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('path')
    ap.add_argument('--swmr', action='store_true')
    a = ap.parse_args()
    f = open_recording(a.path, a.swmr)
    out = {'attrs': attributes(f), 'modules': {}}
    for serial, g in f['modules'].items():
        n = min(d.shape[0] for d in g.values())
        fs = float(g.attrs['sample_rate_hz'])
        m = {'attrs': attributes(g), 'frames': n,
             'datasets': sorted(g.keys()),
             'frame_number': plain(g['frame_number'][:n]), 'status': plain(g['status'][:n]),
             'full_scale_v': plain(g['full_scale_v'][:n]), 'fits': {}}
        for ch in ('ch1', 'ch2'):
            if ch not in g or n == 0:
                continue
            fits = []
            for row in sorted({0, n // 2, n - 1}):
                fit = sine_fit(g[ch][row, :], fs)
                fit['row'] = row
                fits.append(fit)
            m['fits'][ch] = fits
        out['modules'][serial] = m
    json.dump(out, sys.stdout)


if __name__ == '__main__':
    main()
