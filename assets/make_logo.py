#!/usr/bin/env python3
"""Writes images/logo.gif, the logo at the top of every report page.

The picture is drawn here from a 5x7 pixel font (no outside artwork): the word
TALLYVANE in white on a dark blue band, with a light accent line below. The GIF is
written by hand (GIF89a, one image, LZW with a clear code before the code size grows),
so the script needs nothing beyond the standard library.

    python3 assets/make_logo.py assets/images/logo.gif
"""
import struct
import sys

FONT = {
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
}

WIDTH, HEIGHT = 240, 60
SCALE = 3
# Palette: 0 white, 1 band blue, 2 text white, 3 accent.
PALETTE = [(255, 255, 255), (35, 78, 112), (255, 255, 255), (120, 170, 210)]


def draw():
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]
    for y in range(6, 48):
        for x in range(0, WIDTH):
            pixels[y][x] = 1
    for y in range(51, 54):
        for x in range(0, WIDTH):
            pixels[y][x] = 3
    word = "TALLYVANE"
    glyph_w = 5 * SCALE + SCALE  # one column of space between letters
    left = (WIDTH - (len(word) * glyph_w - SCALE)) // 2
    top = 6 + (42 - 7 * SCALE) // 2
    for i, ch in enumerate(word):
        for gy, row in enumerate(FONT[ch]):
            for gx, bit in enumerate(row):
                if bit != "1":
                    continue
                for dy in range(SCALE):
                    for dx in range(SCALE):
                        pixels[top + gy * SCALE + dy][left + i * glyph_w + gx * SCALE + dx] = 2
    return [p for row in pixels for p in row]


def lzw(indices, min_code_size):
    """Literal-only LZW: every pixel is sent as its own code, with a clear code before
    the code table would need a wider code, so every code has min_code_size + 1 bits."""
    clear = 1 << min_code_size
    end = clear + 1
    bits = min_code_size + 1
    limit = (1 << bits) - 2 - clear  # codes a decoder adds before it widens
    out, acc, nacc = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, nacc
        acc |= code << nacc
        nacc += bits
        while nacc >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8

    emit(clear)
    run = 0
    for index in indices:
        if run == limit:
            emit(clear)
            run = 0
        emit(index)
        run += 1
    emit(end)
    if nacc:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(indices):
    min_code_size = 2
    data = lzw(indices, min_code_size)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    palette = b"".join(bytes(c) for c in PALETTE)
    return (b"GIF89a" + struct.pack("<HHBBB", WIDTH, HEIGHT, 0x80 | 0x01, 0, 0) + palette +
            b"," + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0) +
            bytes([min_code_size]) + blocks + b"\x00" + b";")


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "logo.gif"
    with open(target, "wb") as f:
        f.write(gif(draw()))
