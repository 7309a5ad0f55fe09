"""Reads a kvz7-osc recording with h5py and prints what the tests check as JSON.

h5read.py FILE [--swmr] [--rows 0,5,last] [--watch SECONDS]
  --swmr    open for reading while a writer appends (or after it was killed)
  --rows    frame rows whose samples and data bits are printed
  --watch   poll the first module's frame count while the file grows; prints the counts seen
"""
import argparse
import json
import os
import sys
import time

# The shared reading code lives in tests/support beside the other test helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from h5plain import attributes, open_recording, plain  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('path')
    ap.add_argument('--swmr', action='store_true')
    ap.add_argument('--rows', default='')
    ap.add_argument('--watch', type=float, default=0.0)
    a = ap.parse_args()
    f = open_recording(a.path, a.swmr)
    out = {'attrs': attributes(f), 'modules': {}}
    if a.watch > 0:
        first = sorted(f['modules'].keys())[0]
        ds = f['modules'][first]['frame_number']
        sizes = []
        end = time.monotonic() + a.watch
        while time.monotonic() < end and len(set(sizes)) < 4:
            ds.refresh()
            sizes.append(int(ds.shape[0]))
            time.sleep(0.15)
        out['sizes'] = sizes
    for serial, g in f['modules'].items():
        sets = {}
        for name, ds in g.items():
            if a.swmr:
                ds.refresh()
            sets[name] = {'shape': list(ds.shape), 'dtype': str(ds.dtype),
                          'chunks': list(ds.chunks or []), 'maxshape': [plain(x) for x in ds.maxshape]}
        n = min(g[name].shape[0] for name in g.keys())
        m = {'attrs': attributes(g), 'sets': sets, 'frames': n}
        for name in ('frame_number', 'time_ns', 'status', 'full_scale_v', 'sample_count', 'proc_flags'):
            m[name] = plain(g[name][:n])
        rows = {}
        for r in [x for x in a.rows.split(',') if x]:
            row = n - 1 if r == 'last' else int(r)
            if row < 0 or row >= n:
                continue
            entry = {}
            for name in ('ch1', 'ch2', 'databit'):
                if name in g:
                    entry[name] = plain(g[name][row, :].astype(float) if name != 'databit'
                                        else g[name][row, :].astype(int))
            rows[str(row)] = entry
        m['rows'] = rows
        out['modules'][serial] = m
    json.dump(out, sys.stdout)


if __name__ == '__main__':
    main()
