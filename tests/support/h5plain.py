"""Reading kvz7-osc recordings with h5py for the tests' checking scripts: opening a file (also
while a writer appends) and turning HDF5 values into plain JSON values."""
import math

import h5py
import numpy as np


def open_recording(path, swmr):
    """Opens path for reading; with swmr, as a reader beside a writer that appends (or after it
    was killed)."""
    return h5py.File(path, 'r', libver='latest', swmr=True) if swmr else h5py.File(path, 'r')


def plain(v):
    """v as a JSON value: bytes as text, arrays as lists, NaN as null."""
    if isinstance(v, bytes):
        return v.decode('utf-8')
    if isinstance(v, np.ndarray):
        return [plain(x) for x in v.tolist()]
    if isinstance(v, np.generic):
        v = v.item()
    if isinstance(v, float) and math.isnan(v):
        return None
    if isinstance(v, list):
        return [plain(x) for x in v]
    return v


def attributes(obj):
    """The attributes of a file, group or data set as plain values."""
    return {k: plain(v) for k, v in obj.attrs.items()}
