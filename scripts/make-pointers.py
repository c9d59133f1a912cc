#!/usr/bin/env python3
"""Draws the two pointers of Quenlow's program folder and writes them as Windows files:

  data/HAND-M.CUR  the hand that shows over push buttons; its hot spot is the tip of the finger
  data/drag.ico    the icon that follows the mouse while an entry of the file list is dragged

Both are 32 x 32, 32-bit colour with a 1-bit mask (the form every Windows and Qt reader takes).
Run it again after changing a picture:  python3 scripts/make-pointers.py [--preview DIR]
--preview also writes each picture as a PNG, 8 times enlarged, to look at.
"""

import os
import struct
import sys
import zlib

# ' ' transparent, 'X' black outline, '.' white, 'g' grey shade, 'b' blue, 'd' dark blue, 'w' paper
HAND = [
    "      XX                        ",
    "     X..X                       ",
    "     X..X                       ",
    "     X..X                       ",
    "     X..X                       ",
    "     X..X                       ",
    "     X..XXX                     ",
    "     X..X..XXX                  ",
    "     X..X..X..XX                ",
    "     X..X..X..X.X               ",
    "XXX  X..X..X..X..X              ",
    "X..X X.........g.X              ",
    "X...XX...........X              ",
    " X...X...........X              ",
    "  X..............X              ",
    "  X.............X               ",
    "   X............X               ",
    "   X...........X                ",
    "    X..........X                ",
    "    X.........X                 ",
    "     X........X                 ",
    "     X........X                 ",
    "     XXXXXXXXXX                 ",
]
HAND_HOTSPOT = (6, 0)  # the finger tip

DRAG = [
    "XXXXXXXXXXXX                    ",
    "XwwwwwwwwwXwX                   ",
    "XwwwwwwwwwXwwX                  ",
    "XwgggggggwXXXXX                 ",
    "XwwwwwwwwwwwwwX                 ",
    "XwggggggggggwwX                 ",
    "XwwwwwwwwwwwwwX                 ",
    "XwggggggggggwwX                 ",
    "XwwwwwwwwwwwwwX                 ",
    "XwgggggggwwwwwX                 ",
    "XwwwwwwwwwwwwwX                 ",
    "XwgggggggXXXXXXX                ",
    "XwwwwwwwwXbbbbbX                ",
    "XwgggggwwXbbbbbX                ",
    "XwwwwwwwwXbbbbbX                ",
    "XwwwwwwwwXbbbbbX                ",
    "XXXXXXXXXXbbbbbX                ",
    "      XXXXbbbbbXXXX             ",
    "       XbbbbbbbbbX              ",
    "        XbbbbbbbX               ",
    "         XbbbbbX                ",
    "          XbbbX                 ",
    "           XbX                  ",
    "            X                   ",
]
DRAG_HOTSPOT = (0, 0)

COLOURS = {  # (blue, green, red, alpha), as the bitmap stores them
    "X": (0, 0, 0, 255),
    ".": (255, 255, 255, 255),
    "w": (255, 255, 255, 255),
    "g": (160, 160, 160, 255),
    "b": (230, 150, 40, 255),
    "d": (150, 80, 10, 255),
}
SIZE = 32


def rows_of(picture):
    rows = [row.ljust(SIZE)[:SIZE] for row in picture]
    return rows + [" " * SIZE] * (SIZE - len(rows))


def bitmap(picture):
    """The image part of an icon or cursor entry: BITMAPINFOHEADER, colour rows, mask rows."""
    rows = rows_of(picture)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b""
    mask = b""
    for row in reversed(rows):  # bottom-up
        bits = 0
        for ch in row:
            colour += bytes(COLOURS.get(ch, (0, 0, 0, 0)))
            bits = (bits << 1) | (1 if ch == " " else 0)
        mask += struct.pack(">I", bits)  # 32 pixels, already a multiple of 4 bytes
    return header + colour + mask


def icon_file(picture, kind, hotspot):
    """One-entry ICO (kind 1) or CUR (kind 2); a cursor keeps its hot spot in the entry."""
    image = bitmap(picture)
    planes_or_x, bits_or_y = hotspot if kind == 2 else (1, 32)
    directory = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, planes_or_x, bits_or_y, len(image), 6 + 16)
    return directory + entry + image


def preview_png(picture, path, scale=8):
    rows = rows_of(picture)
    raw = b""
    for row in rows:
        line = b""
        for ch in row:
            b, g, r, a = COLOURS.get(ch, (255, 0, 255, 0))
            pixel = bytes((r, g, b, 255)) if a else bytes((200, 230, 200, 255))
            line += pixel * scale
        raw += (b"\0" + line) * scale

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE * scale, SIZE * scale, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
    with open(os.path.join(data, "HAND-M.CUR"), "wb") as f:
        f.write(icon_file(HAND, 2, HAND_HOTSPOT))
    with open(os.path.join(data, "drag.ico"), "wb") as f:
        f.write(icon_file(DRAG, 1, DRAG_HOTSPOT))
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        preview_png(HAND, os.path.join(sys.argv[2], "HAND-M.png"))
        preview_png(DRAG, os.path.join(sys.argv[2], "drag.png"))


if __name__ == "__main__":
    main()
