#!/usr/bin/env python3
"""Draws the desktop program's pictures (no outside artwork, standard library only):

    desktop/splash.png   473 x 337  the start-up window's picture
    desktop/banner.png   408 x 36   the strip under the tool bar of the main window
    desktop/marnox.gif   100 x 63   the small animation at the right of the tool bar,
                                    installed beside the program in bin/
    desktop/about.png    360 x 120  the picture at the top of the About window
    desktop/actions/*.png 32 x 32   the commands' pictures for the menus and the tool bar,
                                    used where the icon theme has none

    python3 assets/make_desktop_pictures.py assets/desktop

The program's icon, desktop/tallyvane.png (window and tray), is not drawn here: it is the
32-pixel rendering of the vector picture desktop/tallyvane.svg, which every desktop icon
comes from (packaging/make_icons.cpp).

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
    "?": ["01110", "10001", "00001", "00110", "00100", "00000", "00100"],
    "i": ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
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


# The About window's panel colour, Delphi colour 11391731 = 0x00ADD2F3: red 0xF3, green
# 0xD2, blue 0xAD.
ABOUT_GROUND = (0xF3, 0xD2, 0xAD)
CLEAR = (0, 0, 0, 0)
DARK = (40, 40, 48, 255)
GREEN = (12, 194, 44, 255)
RED = (200, 40, 40, 255)
SKY = (50, 110, 190, 255)
PAPER = (250, 250, 250, 255)
SILVER = (170, 172, 180, 255)
GOLD = (230, 170, 40, 255)


class Icon:
    """A 32 x 32 picture with a transparent ground."""

    def __init__(self, size=32):
        self.size = size
        self.pixels = [[CLEAR] * size for _ in range(size)]

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def fill(self, left, top, width, height, colour):
        for y in range(top, top + height):
            for x in range(left, left + width):
                self.put(x, y, colour)

    def frame(self, left, top, width, height, colour):
        self.fill(left, top, width, 1, colour)
        self.fill(left, top + height - 1, width, 1, colour)
        self.fill(left, top, 1, height, colour)
        self.fill(left + width - 1, top, 1, height, colour)

    def disc(self, cx, cy, outer, inner, colour, skip=None):
        for y in range(self.size):
            for x in range(self.size):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if inner <= d <= outer and not (skip and skip(x + 0.5 - cx, y + 0.5 - cy)):
                    self.put(x, y, colour)

    def glyph(self, ch, left, top, scale, colour):
        for gy, row in enumerate(FONT[ch]):
            for gx, bit in enumerate(row):
                if bit == "1":
                    self.fill(left + gx * scale, top + gy * scale, scale, scale, colour)

    def png(self):
        raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in self.pixels)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def screen(icon, colour=DARK, inside=SKY):
    icon.fill(3, 4, 26, 18, colour)
    icon.fill(5, 6, 22, 14, inside)
    icon.fill(13, 22, 6, 3, colour)
    icon.fill(9, 25, 14, 2, colour)


def action_pictures():
    pictures = {}

    i = Icon()  # refresh: a ring with an arrow head
    i.disc(16, 16, 12, 8, GREEN, skip=lambda x, y: x > 0 and y < 0 and abs(y) > x * 0.3)
    for row in range(7):
        i.fill(18 + row, 3 + row, 8 - row, 1, GREEN)
        i.fill(18, 3 + row, 1 + row, 1, GREEN) if row < 1 else None
    pictures["refresh"] = i

    i = Icon()  # save: a disc cartridge
    i.fill(4, 4, 24, 24, SKY)
    i.fill(9, 4, 14, 9, PAPER)
    i.fill(18, 6, 3, 5, DARK)
    i.fill(8, 18, 16, 10, SILVER)
    i.frame(4, 4, 24, 24, DARK)
    pictures["save"] = i

    i = Icon()  # close: a cross on a red tile
    i.fill(4, 4, 24, 24, RED)
    for k in range(14):
        i.fill(9 + k, 9 + k, 2, 2, PAPER)
        i.fill(21 - k, 9 + k, 2, 2, PAPER)
    pictures["close"] = i

    i = Icon()  # software: a disc
    i.disc(16, 16, 13, 4, SILVER)
    i.disc(16, 16, 9, 6, SKY)
    i.disc(16, 16, 13.5, 12.6, DARK)
    pictures["software"] = i

    i = Icon()  # hardware: a screen
    screen(i)
    pictures["hardware"] = i

    i = Icon()  # resolution: a screen with a diagonal double arrow
    screen(i, DARK, PAPER)
    for k in range(12):
        i.fill(9 + k, 17 - k * 8 // 12, 2, 2, RED)
    i.fill(19, 8, 5, 2, RED)
    i.fill(22, 8, 2, 5, RED)
    pictures["resolution"] = i

    i = Icon()  # reports: a page with lines
    i.fill(6, 3, 20, 26, PAPER)
    i.frame(6, 3, 20, 26, DARK)
    for k in range(6):
        i.fill(9, 7 + k * 3, 14 - (k % 3) * 3, 1, SKY)
    i.fill(9, 25, 6, 2, GREEN)
    pictures["reports"] = i

    i = Icon()  # general options: a gear
    i.disc(16, 16, 10, 4, SILVER)
    for dx, dy in ((0, -1), (1, 0), (0, 1), (-1, 0), (1, 1), (-1, 1), (1, -1), (-1, -1)):
        i.fill(16 + dx * 11 - 2, 16 + dy * 11 - 2, 4, 4, SILVER)
    i.disc(16, 16, 10.5, 9.6, DARK)
    pictures["general"] = i

    i = Icon()  # help: a question mark on a blue disc
    i.disc(16, 16, 14, 0, SKY)
    i.glyph("?", 11, 6, 2, PAPER)
    pictures["help"] = i

    i = Icon()  # home page: a house
    for row in range(10):
        i.fill(16 - row - 2, 4 + row, 2 * row + 4, 1, RED)
    i.fill(7, 14, 18, 14, PAPER)
    i.frame(7, 14, 18, 14, DARK)
    i.fill(14, 19, 5, 9, SKY)
    pictures["home"] = i

    i = Icon()  # questions and answers: a speech bubble
    i.fill(3, 5, 26, 17, GOLD)
    for row in range(5):
        i.fill(8, 22 + row, 5 - row, 1, GOLD)
    i.glyph("?", 11, 7, 2, DARK)
    pictures["faq"] = i

    i = Icon()  # about: an "i" on a blue disc
    i.disc(16, 16, 14, 0, SKY)
    i.glyph("i", 11, 6, 2, PAPER)
    pictures["about"] = i
    return pictures


def about_picture():
    c = Canvas(360, 120, ABOUT_GROUND)
    monitor(c, 14, 18, 80, 60, BLUE, ACCENT)
    for k in range(4):
        c.fill(26, 30 + k * 10, 30 + k * 8, 4, WHITE)
    c.text("TALLYVANE", 116, 30, 4, BLUE)
    c.text("COMPUTER INVENTORY", 116, 74, 2, STRIP)
    return c.png()


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(target, exist_ok=True)
    files = [("splash.png", splash()), ("banner.png", banner()), ("marnox.gif", animation()),
             ("about.png", about_picture())]
    files += [(os.path.join("actions", name + ".png"), icon.png()) for name, icon in action_pictures().items()]
    os.makedirs(os.path.join(target, "actions"), exist_ok=True)
    for name, data in files:
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
