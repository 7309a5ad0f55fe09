#!/usr/bin/env python3
"""Draws the six tool bar icons as 8-bit RGBA PNG files (standard library only).

Run from any directory:  python3 app/icons/make_icons.py
The shapes are described in a unit square (0..1, y down) and rasterised with 4x4 supersampling,
so the files stay crisp when the tool bar scales them down to 16-32 px.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(path, size, pixels):
    """pixels: list of rows, each a bytearray of size*4 RGBA bytes."""
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(size, layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b)) painted in order, later ones on top."""
    ss = 4
    rows = []
    for py in range(size):
        row = bytearray(size * 4)
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(ss):
                for sx in range(ss):
                    x = (px + (sx + 0.5) / ss) / size
                    y = (py + (sy + 0.5) / ss) / size
                    col = None
                    for inside, c in layers:
                        if inside(x, y):
                            col = c
                    if col is not None:
                        r += col[0]
                        g += col[1]
                        b += col[2]
                        a += 1.0
            n = ss * ss
            if a > 0:
                row[px * 4:px * 4 + 4] = bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(row)
    return rows


def circle(cx, cy, rad):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded_rect(x0, y0, x1, y1, rad):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + rad), x1 - rad)
        cy = min(max(y, y0 + rad), y1 - rad)
        return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad
    return inside


def polygon(points):
    def inside(x, y):
        res = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                res = not res
            j = i
        return res
    return inside


def ring_arc(cx, cy, r0, r1, a0, a1):
    """Ring between radii r0 and r1, angles a0..a1 in degrees (0 = right, counter-clockwise)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not (r0 <= d <= r1):
            return False
        ang = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return (a0 <= ang <= a1) if a0 <= a1 else (ang >= a0 or ang <= a1)
    return inside


DARK = (40, 40, 40)
GREEN = (30, 170, 60)
RED = (205, 40, 40)
BLUE = (40, 110, 200)
WHITE = (250, 250, 250)
AMBER = (235, 160, 20)


def icon_start():
    # green disc with a white "play" triangle
    return [(circle(0.5, 0.5, 0.47), DARK), (circle(0.5, 0.5, 0.43), GREEN),
            (polygon([(0.38, 0.26), (0.76, 0.5), (0.38, 0.74)]), WHITE)]


def icon_stop():
    # red disc with a white square
    return [(circle(0.5, 0.5, 0.47), DARK), (circle(0.5, 0.5, 0.43), RED),
            (rounded_rect(0.31, 0.31, 0.69, 0.69, 0.04), WHITE)]


def icon_start_frame():
    # one frame started by hand: a play triangle before a bar, on a blue disc
    return [(circle(0.5, 0.5, 0.47), DARK), (circle(0.5, 0.5, 0.43), BLUE),
            (polygon([(0.27, 0.27), (0.6, 0.5), (0.27, 0.73)]), WHITE),
            (rect(0.64, 0.27, 0.74, 0.73), WHITE)]


def icon_refresh():
    # circular arrow (module search again)
    arrow_tip = polygon([(0.62, 0.06), (0.86, 0.25), (0.58, 0.36)])
    return [(ring_arc(0.5, 0.52, 0.26, 0.40, 70, 20), GREEN), (arrow_tip, GREEN),
            (circle(0.5, 0.52, 0.08), DARK)]


def icon_update_adc_cfg():
    # a chip (the ADC) with an arrow down into it: send the settings to the module
    layers = [(rounded_rect(0.2, 0.42, 0.8, 0.92, 0.05), DARK),
              (rounded_rect(0.25, 0.47, 0.75, 0.87, 0.03), (90, 90, 100))]
    for i in range(4):
        x = 0.27 + i * 0.14
        layers.append((rect(x, 0.93, x + 0.06, 0.99), DARK))
    layers.append((rect(0.43, 0.02, 0.57, 0.26), AMBER))
    layers.append((polygon([(0.28, 0.24), (0.72, 0.24), (0.5, 0.44)]), AMBER))
    layers.append((polygon([(0.32, 0.62), (0.44, 0.62), (0.44, 0.72), (0.32, 0.72)]), WHITE))
    return layers


def icon_record():
    # recording to a file: a red dot in a dark ring, the usual sign of a recorder
    return [(circle(0.5, 0.5, 0.47), DARK), (circle(0.5, 0.5, 0.43), (235, 235, 235)),
            (circle(0.5, 0.5, 0.27), RED)]


ICONS = [("start.png", 128, icon_start), ("stop.png", 256, icon_stop),
         ("startFrame.png", 256, icon_start_frame), ("refresh.png", 128, icon_refresh),
         ("updateAdcCfg.png", 128, icon_update_adc_cfg),
         ("record.png", 128, icon_record)]

if __name__ == "__main__":
    for name, size, fn in ICONS:
        write_png(os.path.join(HERE, name), size, render(size, fn()))
        print(name, size)
