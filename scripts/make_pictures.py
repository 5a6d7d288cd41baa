#!/usr/bin/env python3
"""Draws the program's pictures and writes them as BMP and ICO files.

    make_pictures.py --resources DIR   pictures of SETUP.EXE's resource script:
                                       splash_16k.bmp, splash1_16.bmp, bar.bmp,
                                       setup.ico
    make_pictures.py --package DIR     a package's own pictures, for tests and
                                       examples: SPLASH.BMP, LOGO.BMP,
                                       LOGO256.BMP, LOGO16.BMP

Every picture is computed from the shapes below with integer arithmetic
only, so each run on any machine writes the same bytes (floating-point
library functions may differ in their last bit between platforms). Only
the standard library is used.
"""

import argparse
import os
import struct
import sys

# The 16 colours of a 4-bit display, in the order the system palette has them.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# Ordered-dither thresholds (4x4 Bayer matrix, 0..15).
BAYER4 = [
    [0, 8, 2, 10],
    [12, 4, 14, 6],
    [3, 11, 1, 9],
    [15, 7, 13, 5],
]

# Samples per pixel along each axis: edges of shapes are smoothed by
# averaging SUPER * SUPER samples.
SUPER = 4

# 72 dpi, as most paint programs write it; the system ignores it.
PIXELS_PER_METRE = 2835


# ---------------------------------------------------------------- drawing

def lerp(a, b, num, den):
    """a + (b - a) * num / den, rounded to nearest, for integers."""
    return a + ((b - a) * num * 2 + den) // (2 * den) if den else a


def lerp_rgb(c0, c1, num, den):
    return tuple(lerp(c0[i], c1[i], num, den) for i in range(3))


def blend(base, over, alpha):
    """`over` on top of `base` with opacity alpha/256."""
    return tuple((base[i] * (256 - alpha) + over[i] * alpha) // 256 for i in range(3))


class Scene:
    """An abstract picture of w x h pixels: a vertical gradient sky, a sun of
    two discs, soft diagonal light rays and two rolling hills. All positions
    are fractions of the picture's size, so one scene serves every size.

    Samples are taken in units of 1 / (2 * SUPER) pixel so that sample
    centres fall on integers."""

    def __init__(self, w, h, sky_top, sky_bottom, sun, sun_core, hill_far, hill_near):
        self.w, self.h = w, h
        self.u = 2 * SUPER  # sample units per pixel
        self.sky_top, self.sky_bottom = sky_top, sky_bottom
        self.sun, self.sun_core = sun, sun_core
        self.hill_far, self.hill_near = hill_far, hill_near
        u = self.u
        self.sun_x, self.sun_y = w * 70 // 100 * u, h * 25 // 100 * u
        r = min(w, h)
        self.sun_r2 = (r * 21 // 100 * u) ** 2
        self.core_r2 = (r * 13 // 100 * u) ** 2
        self.halo_r2 = (r * 30 // 100 * u) ** 2

    def sample(self, sx, sy):
        w, h, u = self.w, self.h, self.u
        colour = lerp_rgb(self.sky_top, self.sky_bottom, sy, h * u)
        # Light rays: diagonal stripes, fading out towards the bottom.
        if (sx + sy) % (28 * u) < 7 * u and sy < h * u * 3 // 5:
            fade = 40 - 40 * sy // (h * u * 3 // 5)
            colour = blend(colour, (255, 255, 255), fade)
        dx, dy = sx - self.sun_x, sy - self.sun_y
        d2 = dx * dx + dy * dy
        if d2 <= self.halo_r2 and d2 > self.sun_r2:
            colour = blend(colour, self.sun, 48)
        if d2 <= self.sun_r2:
            colour = self.sun
        if d2 <= self.core_r2:
            colour = self.sun_core
        # Hills: the areas below two parabolas.
        x_far, x_near = w * 28 // 100 * u, w * 85 // 100 * u
        top_far, top_near = h * 70 // 100 * u, h * 80 // 100 * u
        if sy * (w * u) * 2 > top_far * (w * u) * 2 + (sx - x_far) ** 2:
            colour = blend(colour, self.hill_far, 224)
        if sy * (w * u) * 3 > top_near * (w * u) * 3 + (sx - x_near) ** 2:
            colour = self.hill_near
        return colour

    def render(self):
        """Rows top to bottom, each a list of (r, g, b)."""
        u, n = self.u, SUPER * SUPER
        rows = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                total = [0, 0, 0]
                for j in range(SUPER):
                    for i in range(SUPER):
                        c = self.sample(x * u + 2 * i + 1, y * u + 2 * j + 1)
                        total[0] += c[0]
                        total[1] += c[1]
                        total[2] += c[2]
                row.append(tuple((t + n // 2) // n for t in total))
            rows.append(row)
        return rows


def nearest_vga(c):
    best, best_d = 0, None
    for index, p in enumerate(VGA16):
        d = (c[0] - p[0]) ** 2 + (c[1] - p[1]) ** 2 + (c[2] - p[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = index, d
    return best


def dither_to_vga(rows):
    """Palette indices for a 16-colour display, ordered dithering so that the
    gradients survive as patterns instead of hard steps."""
    out = []
    for y, row in enumerate(rows):
        line = []
        for x, c in enumerate(row):
            # Thresholds centred on zero, about half a palette step wide.
            t = (BAYER4[y % 4][x % 4] * 2 - 15) * 4
            shifted = tuple(min(255, max(0, v + t)) for v in c)
            line.append(nearest_vga(shifted))
        out.append(line)
    return out


# ---------------------------------------------------------------- BMP files

def bmp_24(rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels),
                       PIXELS_PER_METRE, PIXELS_PER_METRE, 0, 0)
    offset = 14 + len(info)
    header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    return header + info + pixels


def pack_4bit(indices, w):
    stride = ((w + 1) // 2 + 3) & ~3
    line = bytearray()
    for x in range(0, w, 2):
        hi = indices[x]
        lo = indices[x + 1] if x + 1 < w else 0
        line.append((hi << 4) | lo)
    line += bytes(stride - len(line))
    return bytes(line)


def palette_bytes():
    return b''.join(bytes((b, g, r, 0)) for r, g, b in VGA16)


def bmp_4(index_rows):
    h, w = len(index_rows), len(index_rows[0])
    pixels = b''.join(pack_4bit(row, w) for row in reversed(index_rows))
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 4, 0, len(pixels),
                       PIXELS_PER_METRE, PIXELS_PER_METRE, 16, 0)
    palette = palette_bytes()
    offset = 14 + len(info) + len(palette)
    header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


# ---------------------------------------------------------------- the icon

def icon_shape(px, py):
    """Palette index of the icon at a point of a 64 x 64 design grid, or None
    where the icon is transparent: a teal tile with a dark blue rim, a white
    arrow pointing down into a yellow tray."""
    def in_rounded(half, radius):
        ax, ay = abs(px - 32), abs(py - 32)
        if ax > half or ay > half:
            return False
        cx, cy = ax - (half - radius), ay - (half - radius)
        return cx <= 0 or cy <= 0 or cx * cx + cy * cy <= radius * radius

    if not in_rounded(30, 10):
        return None
    colour = 4  # navy rim
    if in_rounded(26, 7):
        colour = 6  # teal tile
        if py < 32:
            colour = 14 if (px + py) % 16 < 3 else 6  # a glint of aqua
    tray = 14 <= px <= 50 and 48 <= py <= 53
    tray |= (14 <= px <= 19 or 45 <= px <= 50) and 40 <= py <= 53
    if tray:
        colour = 11
    shaft = abs(px - 32) <= 5 and 8 <= py <= 30
    head = 26 <= py <= 44 and abs(px - 32) <= 44 - py
    if shaft or head:
        colour = 15
    return colour


def about_shape(px, py):
    """The About box's own icon: a navy disc with a white "i"."""
    d2 = (px - 32) ** 2 + (py - 32) ** 2
    if d2 > 30 * 30:
        return None
    if d2 > 26 * 26:
        return 4  # navy rim
    dot = (px - 32) ** 2 + (py - 18) ** 2 <= 16
    stem = abs(px - 32) <= 4 and 26 <= py <= 48
    foot = abs(px - 32) <= 9 and 44 <= py <= 48
    return 15 if dot or stem or foot else 12  # white on blue


def homepage_shape(px, py):
    """A globe: a blue disc with green land and white meridians."""
    d2 = (px - 32) ** 2 + (py - 32) ** 2
    if d2 > 28 * 28:
        return None
    if d2 > 25 * 25:
        return 4
    if abs(px - 32) <= 1 or abs(py - 32) <= 1 or abs((px - 32) ** 2 / 4 + (py - 32) ** 2 - 24 * 24 / 4) < 40:
        return 15
    land = (px - 22) ** 2 + (py - 24) ** 2 < 90 or (px - 42) ** 2 + (py - 42) ** 2 < 70
    return 10 if land else 12


def email_shape(px, py):
    """An envelope: white with a grey flap."""
    if not (6 <= px <= 58 and 16 <= py <= 48):
        return None
    if px in (6, 58) or py in (16, 48):
        return 8  # grey edge
    if abs((py - 16) - abs(px - 32) * 16 // 26) <= 1 and py <= 34:
        return 8  # the flap's fold
    return 15


def phone_shape(px, py):
    """A telephone: a dark handset over a red body with white keys."""
    if 10 <= px <= 54 and 12 <= py <= 22:
        return 0 if not (20 <= px <= 44 and py >= 18) else None
    if 16 <= px <= 48 and 24 <= py <= 54:
        if px in (16, 48) or py in (24, 54):
            return 4
        keys = (px - 16) % 10 in (3, 4, 5, 6) and (py - 24) % 10 in (4, 5, 6, 7) and py < 52
        return 15 if keys else 9
    return None


def icon_image(size, shape=icon_shape):
    """One 4-bit image of an icon file: header, palette, colour bits, mask."""
    rows, mask = [], []
    for y in range(size):
        row, bits = [], []
        for x in range(size):
            # The pixel's centre on the 64-unit design grid.
            c = shape((2 * x + 1) * 32 // size, (2 * y + 1) * 32 // size)
            row.append(0 if c is None else c)
            bits.append(1 if c is None else 0)
        rows.append(row)
        mask.append(bits)
    xor = b''.join(pack_4bit(row, size) for row in reversed(rows))
    mask_stride = ((size + 7) // 8 + 3) & ~3
    and_bits = bytearray()
    for bits in reversed(mask):
        line = bytearray((size + 7) // 8)
        for x, bit in enumerate(bits):
            if bit:
                line[x // 8] |= 0x80 >> (x % 8)
        line += bytes(mask_stride - len(line))
        and_bits += line
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0,
                       len(xor) + len(and_bits), 0, 0, 16, 0)
    return info + palette_bytes() + xor + bytes(and_bits)


def ico(sizes, shape=icon_shape):
    images = [icon_image(s, shape) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b''.join(images)


# ---------------------------------------------------------------- pictures

def page_scene(w, h):
    # Night blue into sea green, a warm sun, green hills.
    return Scene(w, h, sky_top=(20, 40, 110), sky_bottom=(40, 150, 160),
                 sun=(250, 190, 70), sun_core=(255, 230, 150),
                 hill_far=(40, 140, 90), hill_near=(20, 95, 70))


def splash_scene(w, h):
    # Dusk: violet into rose, a pale sun, dark hills.
    return Scene(w, h, sky_top=(60, 30, 110), sky_bottom=(220, 120, 130),
                 sun=(255, 220, 160), sun_core=(255, 245, 220),
                 hill_far=(90, 50, 100), hill_near=(40, 25, 60))


def logo_scene(w, h):
    return Scene(w, h, sky_top=(10, 60, 30), sky_bottom=(120, 190, 90),
                 sun=(255, 255, 255), sun_core=(255, 240, 120),
                 hill_far=(30, 90, 40), hill_near=(15, 50, 25))


# The page picture's size: the left column of every wizard page.
PAGE_SIZE = (108, 140)
# The separator line above the page buttons: 285 dialog units are about 428
# pixels with the 8-point dialog font at 96 dpi (6 pixels per 4 units).
BAR_SIZE = (428, 2)


def bar_rows():
    w, _ = BAR_SIZE
    # An etched line: dark above, its highlight below.
    return [[(128, 128, 128)] * w, [(255, 255, 255)] * w]


def resource_pictures():
    page = page_scene(*PAGE_SIZE).render()
    return {
        'splash_16k.bmp': bmp_24(page),
        'splash1_16.bmp': bmp_4(dither_to_vga(page)),
        'bar.bmp': bmp_24(bar_rows()),
        'setup.ico': ico([32, 16]),
        'about.ico': ico([32, 16], about_shape),
        'homepage.ico': ico([32, 16], homepage_shape),
        'email.ico': ico([32, 16], email_shape),
        'phone.ico': ico([32, 16], phone_shape),
    }


# A package's pictures. The sizes differ from each other and from the
# program's own page picture so that a test can tell which one was loaded.
PACKAGE_SIZES = {
    'SPLASH.BMP': (240, 160),
    'LOGO.BMP': (160, 48),
    'LOGO256.BMP': (96, 120),
    'LOGO16.BMP': (96, 120),
}


def package_pictures():
    return {
        'SPLASH.BMP': bmp_24(splash_scene(*PACKAGE_SIZES['SPLASH.BMP']).render()),
        'LOGO.BMP': bmp_24(logo_scene(*PACKAGE_SIZES['LOGO.BMP']).render()),
        'LOGO256.BMP': bmp_24(page_scene(*PACKAGE_SIZES['LOGO256.BMP']).render()),
        'LOGO16.BMP': bmp_4(dither_to_vga(page_scene(*PACKAGE_SIZES['LOGO16.BMP']).render())),
    }


def write_all(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path, 'wb') as f:
            f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description='Draws the program\'s pictures.')
    parser.add_argument('--resources', metavar='DIR', help='write the resource pictures into DIR')
    parser.add_argument('--package', metavar='DIR', help='write example package pictures into DIR')
    args = parser.parse_args(argv)
    if not args.resources and not args.package:
        parser.error('nothing to do: give --resources DIR or --package DIR')
    if args.resources:
        write_all(args.resources, resource_pictures())
    if args.package:
        write_all(args.package, package_pictures())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
