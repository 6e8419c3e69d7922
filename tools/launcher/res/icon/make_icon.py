#!/usr/bin/python3
"""Renders mark.json into ../Torvane.ico.

Everything is integer arithmetic so the output is the same bytes on every
machine; --check exits 1 when the committed icon is out of date.
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "mark.json")
OUTPUT = os.path.join(HERE, "..", "Torvane.ico")

# The order is fixed on purpose: 32 px, the size shown most, comes first.
SIZES = (32, 24, 48, 16, 64)


def load_mark(path):
    with open(path, encoding="utf-8") as f:
        mark = json.load(f)
    shapes = []
    for s in mark["shapes"]:
        box = tuple(s[k] for k in ("x0", "y0", "x1", "y1", "radius"))
        if not all(type(v) is int for v in box):
            raise ValueError("%s: coordinates must be integers" % s["name"])
        c = s["colour"]
        rgb = (int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16))
        shapes.append((box, rgb))
    return mark["grid"], mark["samples"], shapes


def snap(edge, q, centre):
    # Edges go to the nearest pixel boundary, ties towards the middle, so
    # every size stays crisp and left/right stay mirror images.
    if edge < centre:
        return (edge + q // 2) // q * q
    return -((q // 2 - edge) // q) * q


def inside(x, y, rect):
    x0, y0, x1, y1, r = rect
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    dx = x - min(max(x, x0 + r), x1 - r)
    dy = y - min(max(y, y0 + r), y1 - r)
    return dx * dx + dy * dy <= r * r


def render(size, grid, ss, shapes):
    """Returns rows of (r, g, b, a), top row first."""
    # One pixel is q fine units; sample centres sit on odd multiples of grid
    # and never touch a snapped edge.
    q = 2 * ss * grid
    centre = size * q // 2
    rects = []
    for (x0, y0, x1, y1, r), rgb in shapes:
        edges = [snap(v * size * 2 * ss, q, centre) for v in (x0, y0, x1, y1)]
        r = min(r * size * 2 * ss, (edges[2] - edges[0]) // 2, (edges[3] - edges[1]) // 2)
        rects.append((tuple(edges) + (r,), rgb))

    n = ss * ss
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            bx0, by0, bx1, by1 = px * q, py * q, px * q + q, py * q + q
            # Shapes are convex: all four pixel corners inside means the whole
            # pixel is, so only edge pixels need supersampling.
            colour, mixed = None, False
            for rect, rgb in rects:
                x0, y0, x1, y1, _ = rect
                if bx1 <= x0 or bx0 >= x1 or by1 <= y0 or by0 >= y1:
                    continue
                corners = [(bx0, by0), (bx1, by0), (bx0, by1), (bx1, by1)]
                if all(inside(x, y, rect) for x, y in corners):
                    colour = rgb
                else:
                    mixed = True
            if not mixed:
                row.append(colour + (255,) if colour else (0, 0, 0, 0))
                continue
            hit, sr, sg, sb = 0, 0, 0, 0
            for ky in range(ss):
                y = by0 + (2 * ky + 1) * grid
                for kx in range(ss):
                    x = bx0 + (2 * kx + 1) * grid
                    top = None
                    for rect, rgb in rects:
                        if inside(x, y, rect):
                            top = rgb
                    if top:
                        hit += 1
                        sr, sg, sb = sr + top[0], sg + top[1], sb + top[2]
            if hit == 0:
                row.append((0, 0, 0, 0))
                continue
            # Plain (not premultiplied) alpha: colour is the mean of the
            # covered samples, alpha is the covered fraction.
            row.append(((sr * 2 + hit) // (2 * hit), (sg * 2 + hit) // (2 * hit),
                        (sb * 2 + hit) // (2 * hit), (hit * 510 + n) // (2 * n)))
        rows.append(row)
    return rows


def dib(size, rows):
    mask_stride = 4 * ((size + 31) // 32)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # DIBs are stored bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def build():
    grid, ss, shapes = load_mark(SOURCE)
    images = [dib(s, render(s, grid, ss, shapes)) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main(argv):
    data = build()
    if "--check" in argv:
        try:
            with open(OUTPUT, "rb") as f:
                current = f.read()
        except OSError:
            current = None
        if current != data:
            print("Torvane.ico is out of date; run make_icon.py", file=sys.stderr)
            return 1
        return 0
    with open(OUTPUT, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
