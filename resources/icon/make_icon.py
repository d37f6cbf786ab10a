#!/usr/bin/env python3
"""Draws the program's icon (a box with an arrow rising out of it) and writes it as a 4-bit .ico.

Usage: make_icon.py OUTPUT.ico [PREVIEW.png]
The preview shows both sizes, enlarged, on a checkered background that marks transparency.
"""
import struct
import sys
import zlib

# The 16 standard colours, so that the icon looks at home on a 16-colour display as well.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, NAVY, GRAY, BLUE, YELLOW, AQUA = 0, 3, 4, 8, 12, 11, 14
CLEAR = None

# Shapes in a 32-unit square, drawn in order: (fill, outline, polygon).
SHAPES = [
    # the box's open top, its inside in shadow
    (GRAY, BLACK, [(3, 17), (9, 11), (30, 11), (24, 17)]),
    # the arrow, rising out of the opening
    (BLUE, NAVY, [(13.5, 16), (13.5, 9), (9, 9), (16.5, 1), (24, 9), (19.5, 9), (19.5, 16)]),
    # a highlight on the arrow's left edge
    (AQUA, None, [(14.5, 16), (14.5, 8), (11.5, 8), (16.5, 2.5), (15.5, 8), (15.5, 16)]),
    # the front face
    (YELLOW, BLACK, [(3, 17), (24, 17), (24, 31), (3, 31)]),
    # the side face
    (OLIVE, BLACK, [(24, 17), (30, 11), (30, 25), (24, 31)]),
]


def inside(polygon, x, y):
    hit = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        xi, yi = polygon[i]
        xj, yj = polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def draw(size):
    """Returns size rows of palette indices or CLEAR, top row first."""
    scale = 32 / size
    pixels = [[CLEAR] * size for _ in range(size)]
    for fill, outline, polygon in SHAPES:
        mask = [[inside(polygon, (x + 0.5) * scale, (y + 0.5) * scale) for x in range(size)]
                for y in range(size)]
        for y in range(size):
            for x in range(size):
                if not mask[y][x]:
                    continue
                edge = any(not (0 <= x + dx < size and 0 <= y + dy < size and mask[y + dy][x + dx])
                           for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                pixels[y][x] = outline if edge and outline is not None else fill
    return pixels


def bitmap(pixels):
    """The icon image: BITMAPINFOHEADER, palette, 4-bit colour rows and 1-bit mask rows."""
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):  # bottom row first
        nibbles = [0 if p is CLEAR else p for p in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour += line + b'\0' * (-len(line) % 4)
        bits = 0
        for p in row:
            bits = (bits << 1) | (p is CLEAR)
        line = bits.to_bytes(size // 8, 'big')
        mask += line + b'\0' * (-len(line) % 4)
    return header + palette + bytes(colour) + bytes(mask)


def write_ico(path, images):
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b''
    for size, image in images:
        directory += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), offset + len(data))
        data += image
    with open(path, 'wb') as f:
        f.write(directory + data)


def write_preview(path, drawings, zoom=8):
    width = sum(len(p) for p in drawings) * zoom + zoom * (len(drawings) + 1)
    height = max(len(p) for p in drawings) * zoom + 2 * zoom
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            checker = 230 if ((x // 4) + (y // 4)) % 2 else 200
            row += bytes((checker, checker, checker))
        rows.append(row)
    left = zoom
    for pixels in drawings:
        for y in range(len(pixels) * zoom):
            for x in range(len(pixels) * zoom):
                p = pixels[y // zoom][x // zoom]
                if p is not CLEAR:
                    rows[zoom + y][(left + x) * 3:(left + x) * 3 + 3] = bytes(PALETTE[p])
        left += len(pixels) * zoom + zoom

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    raw = b''.join(b'\0' + bytes(r) for r in rows)
    png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
           + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(png)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    drawings = [draw(32), draw(16)]
    write_ico(sys.argv[1], [(len(p), bitmap(p)) for p in drawings])
    if len(sys.argv) == 3:
        write_preview(sys.argv[2], drawings)


if __name__ == '__main__':
    main()
