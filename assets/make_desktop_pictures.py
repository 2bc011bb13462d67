#!/usr/bin/env python3
"""Draws the desktop program's pictures (no outside artwork, standard library only):

    desktop/splash.png   473 x 337  the start-up window's picture
    desktop/banner.png   408 x 36   the strip under the tool bar of the main window
    desktop/marnox.gif   100 x 63   the small animation at the right of the tool bar,
                                    installed beside the program in bin/

    python3 assets/make_desktop_pictures.py assets/desktop

Letters come from the 5x7 pixel font of make_logo.py; the GIF frames use its literal-only
LZW writer. The banner's ground is the main window's strip colour, Delphi colour 5723482
= 0x0057555A, which is stored as 0x00BBGGRR: red 0x5A, green 0x55, blue 0x57.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_logo import FONT as LOGO_FONT, lzw  # noqa: E402

FONT = dict(LOGO_FONT)
FONT.update({
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    " ": ["00000"] * 7,
})

STRIP = (0x5A, 0x55, 0x57)
WHITE = (255, 255, 255)
BLUE = (35, 78, 112)
ACCENT = (120, 170, 210)
GREY = (200, 200, 204)


class Canvas:
    def __init__(self, width, height, ground):
        self.width, self.height = width, height
        self.pixels = [[ground] * width for _ in range(height)]

    def fill(self, left, top, width, height, colour):
        for y in range(max(0, top), min(self.height, top + height)):
            row = self.pixels[y]
            for x in range(max(0, left), min(self.width, left + width)):
                row[x] = colour

    def text(self, word, left, top, scale, colour):
        for i, ch in enumerate(word):
            for gy, row in enumerate(FONT[ch]):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        self.fill(left + (i * 6 + gx) * scale, top + gy * scale, scale, scale, colour)

    @staticmethod
    def text_width(word, scale):
        return (len(word) * 6 - 1) * scale

    def centred_text(self, word, top, scale, colour):
        self.text(word, (self.width - self.text_width(word, scale)) // 2, top, scale, colour)

    def png(self):
        raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in self.pixels)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def monitor(canvas, left, top, width, height, frame_colour, screen_colour):
    canvas.fill(left, top, width, height, frame_colour)
    canvas.fill(left + 4, top + 4, width - 8, height - 8, screen_colour)
    canvas.fill(left + width // 2 - 6, top + height, 12, 6, frame_colour)
    canvas.fill(left + width // 2 - 18, top + height + 6, 36, 4, frame_colour)


def splash():
    c = Canvas(473, 337, WHITE)
    c.fill(0, 0, 473, 120, BLUE)
    c.fill(0, 120, 473, 6, ACCENT)
    c.centred_text("TALLYVANE", 32, 7, WHITE)
    c.centred_text("COMPUTER INVENTORY", 150, 3, BLUE)
    monitor(c, 186, 195, 100, 70, STRIP, ACCENT)
    for i in range(4):
        c.fill(200, 212 + i * 11, 40 + i * 12, 5, WHITE)
    c.fill(0, 317, 473, 20, STRIP)
    c.text("MARNOX", 10, 321, 2, WHITE)
    return c.png()


def banner():
    c = Canvas(408, 36, STRIP)
    c.fill(0, 32, 408, 4, ACCENT)
    c.text("TALLYVANE", 12, 8, 3, WHITE)
    c.text("COMPUTER INVENTORY", 12 + Canvas.text_width("TALLYVANE", 3) + 12, 12, 2, GREY)
    return c.png()


def animation(frames=40):
    """A small screen whose scan bar sweeps down while the rows of an inventory fill in;
    the program stops it at frame 30, when every row is there."""
    width, height = 100, 63
    palette = [WHITE, STRIP, ACCENT, BLUE]
    images = []
    for n in range(frames):
        px = [[0] * width for _ in range(height)]

        def fill(left, top, w, h, index):
            for y in range(max(0, top), min(height, top + h)):
                for x in range(max(0, left), min(width, left + w)):
                    px[y][x] = index

        fill(22, 4, 56, 44, 1)
        fill(26, 8, 48, 36, 3)
        fill(44, 48, 12, 5, 1)
        fill(34, 53, 32, 4, 1)
        shown = min(6, n // 5 + 1)
        for row in range(shown):
            fill(30, 11 + row * 5, 12 + ((row * 7 + 9) % 28), 3, 0)
        if n < 30:
            fill(26, 8 + (n * 36 // 30), 48, 2, 2)
        images.append([p for row in px for p in row])

    min_code_size = 2
    colour_table = b"".join(bytes(c) for c in palette)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | 0x01, 0, 0) + colour_table)
    for image in images:
        out += b"\x21\xf9\x04\x00" + struct.pack("<H", 8) + b"\x00\x00"  # 80 ms per frame
        data = lzw(image, min_code_size)
        blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
        out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([min_code_size]) + blocks + b"\x00"
    out += b";"
    return bytes(out)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(target, exist_ok=True)
    for name, data in (("splash.png", splash()), ("banner.png", banner()), ("marnox.gif", animation())):
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
