#!/usr/bin/env python3
"""Renders a program's SVG icon into a Windows icon file: one PNG image a
size (16 to 256 pixels), which Windows Vista and later read from an .ico.
Usage: make_ico.py ICON.svg OUT.ico"""
import pathlib
import struct
import subprocess
import sys
import tempfile

SIZES = (16, 24, 32, 48, 64, 256)
ICONDIR = struct.Struct("<HHH")  # reserved, type (1: icon), count
ICONDIRENTRY = struct.Struct("<BBBBHHII")  # width, height, colours, reserved, planes, bpp, size, offset
ICON_TYPE = 1
PLANES = 1
BITS_PER_PIXEL = 32


def render(svg, size, folder):
    png = pathlib.Path(folder) / f"{size}.png"
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", str(png), svg],
                   check=True)
    return png.read_bytes()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    svg, out = sys.argv[1:]
    with tempfile.TemporaryDirectory() as folder:
        images = [render(svg, size, folder) for size in SIZES]
    offset = ICONDIR.size + ICONDIRENTRY.size * len(images)
    entries = []
    for size, image in zip(SIZES, images):
        side = size % 256  # 0 stands for 256
        entries.append(ICONDIRENTRY.pack(side, side, 0, 0, PLANES, BITS_PER_PIXEL, len(image), offset))
        offset += len(image)
    data = ICONDIR.pack(0, ICON_TYPE, len(images)) + b"".join(entries) + b"".join(images)
    pathlib.Path(out).write_bytes(data)


if __name__ == "__main__":
    main()
