#!/usr/bin/env python3
"""Writes the code page tables of the simulated desktop and the builder as a C++ source.

Each table is read off Python's codecs (Microsoft's published mappings) and completed where
Windows answers for bytes those mappings leave out: single bytes without a character become the
control character of the same number, and the double-byte code pages' ranges of user-defined
characters map in order into the private use area. A pair Windows has no character for reads
as the code page's default character (the reader's business: the tables hold 0). The capitals
of the Basic Multilingual Plane, as names are compared without regard to case, come from
Python's Unicode data.

Usage: make_code_page_tables.py OUTPUT.cpp
"""
import sys
import unicodedata

SINGLE = {437: "cp437", 850: "cp850", 874: "cp874"}
for n in range(1250, 1259):
    SINGLE[n] = "cp%d" % n
DOUBLE = {932: "cp932", 936: "gbk", 949: "cp949", 950: "cp950"}

# Bytes and pairs that the published mappings leave out or read otherwise than Windows does.
SINGLE_EXTRA = {
    874: {0xDB: 0xF8C1, 0xDC: 0xF8C2, 0xDD: 0xF8C3, 0xDE: 0xF8C4, 0xFC: 0xF8C5, 0xFD: 0xF8C6,
          0xFE: 0xF8C7, 0xFF: 0xF8C8},
    936: {0x80: 0x20AC, 0xFF: 0xF8F5},
    949: {0x80: 0x0080, 0xFF: 0xF8F7},
    950: {0x80: 0x0080, 0xFF: 0xF8F8},
    1253: {0xAA: 0xF8F9, 0xD2: 0xF8FA, 0xFF: 0xF8FB},
    1255: {0xCA: 0x05BA, 0xD9: 0xF88D, 0xDA: 0xF88E, 0xDB: 0xF88F, 0xDC: 0xF890, 0xDD: 0xF891,
           0xDE: 0xF892, 0xDF: 0xF893, 0xFB: 0xF894, 0xFC: 0xF895, 0xFF: 0xF896},
    1257: {0xA1: 0xF8FC, 0xA5: 0xF8FD},
}


# Characters that two pairs of code page 950 read as, written as Windows writes them; elsewhere
# the first pair in order is written (code page 932 passes over rows ED and EE for another).
PREFERRED = [(0x2550, 0xF9F9), (0x255E, 0xF9E9), (0x2561, 0xF9EB), (0x256A, 0xF9EA),
             (0x5341, 0xA451), (0x5345, 0xA4CA)]


def user_defined(code_page):
    """The pairs of the user-defined ranges, in the order their characters follow U+E000."""
    pairs = []

    def block(leads, trails):
        for lead in leads:
            for trail in trails:
                pairs.append(lead << 8 | trail)

    big5_trails = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
    if code_page == 949:
        block([0xC9], range(0xA1, 0xFF))
        block([0xFE], range(0xA1, 0xFF))
    elif code_page == 950:
        block(range(0xFA, 0xFF), big5_trails)
        block(range(0x8E, 0xA1), big5_trails)
        block(range(0x81, 0x8E), big5_trails)
        # C6A1-C8FE: the rest of the user-defined area, after the characters of C6
        pairs.extend(p for p in range(0xC6A1, 0xC900) if (p & 0xFF) in big5_trails and
                     (p >> 8 != 0xC6 or (p & 0xFF) >= 0xA1))
    elif code_page == 936:
        block(range(0xAA, 0xB0), range(0xA1, 0xFF))
        block(range(0xF8, 0xFF), range(0xA1, 0xFF))
        block(range(0xA1, 0xA8), list(range(0x40, 0x7F)) + list(range(0x80, 0xA1)))
        # then the holes of the symbol rows A1-A7, in order
        for lead in range(0xA1, 0xA8):
            for trail in range(0xA1, 0xFF):
                try:
                    bytes([lead, trail]).decode("gbk")
                except UnicodeDecodeError:
                    pairs.append(lead << 8 | trail)
        # and last every other pair without a character, in order
        taken = set(pairs)
        for lead in range(0x81, 0xFF):
            for trail in range(0x40, 0xFF):
                pair = lead << 8 | trail
                if trail == 0x7F or pair in taken:
                    continue
                try:
                    bytes([lead, trail]).decode("gbk")
                except UnicodeDecodeError:
                    pairs.append(pair)
    return pairs


def lead_bytes(code_page):
    if code_page == 932:
        return list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
    return list(range(0x81, 0xFF))


def single_table(code_page, codec):
    table = []
    for b in range(256):
        if b < 0x80:
            table.append(b)
            continue
        extra = SINGLE_EXTRA.get(code_page, {})
        if b in extra:
            table.append(extra[b])
            continue
        try:
            text = bytes([b]).decode(codec)
            table.append(ord(text) if len(text) == 1 else 0)
        except UnicodeDecodeError:
            table.append(b)  # the control character of the same number
    return table


def double_tables(code_page, codec):
    leads = lead_bytes(code_page)
    rows = {lead: [0] * 256 for lead in leads}
    for lead in leads:
        for trail in range(256):
            try:
                text = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(text) == 1:
                rows[lead][trail] = ord(text)
    for n, pair in enumerate(user_defined(code_page)):
        if pair >> 8 in rows:
            rows[pair >> 8][pair & 0xFF] = 0xE000 + n
    singles = []
    for b in range(256):
        if b < 0x80:
            singles.append(b)
        elif b in rows:
            singles.append(0)
        else:
            extra = SINGLE_EXTRA.get(code_page, {})
            if b in extra:
                singles.append(extra[b])
                continue
            try:
                text = bytes([b]).decode(codec)
                singles.append(ord(text) if len(text) == 1 else 0)
            except UnicodeDecodeError:
                singles.append(0)
    return singles, leads, rows


def capitals():
    """A letter's one-character capital (its title form where the capital is more than one
    character, as for the Greek letters with ypogegrammeni), kept only where the capital's small
    letter is the letter again: Windows takes the dotless i, the long s, the final sigma, the
    micro sign, the title-case digraphs and the symbol forms of Greek letters as names of their
    own."""
    pairs = []
    for c in range(0x80, 0x10000):
        if 0xD800 <= c < 0xE000:
            continue
        letter = chr(c)
        capital = letter.upper()
        if len(capital) != 1:
            capital = letter.title()
        if (len(capital) == 1 and capital != letter and ord(capital) < 0x10000 and
                capital.lower() == letter):
            pairs.append((c, ord(capital)))
    return pairs


def words(values, per_line=16):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join("0x%04X" % v for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    out = ["// Made by platform/host/make_code_page_tables.py; do not edit.",
           '#include "platform/host/code_page_tables.h"', "", "namespace code_page_tables {", ""]
    pages = []
    for code_page in sorted(list(SINGLE) + list(DOUBLE)):
        if code_page in SINGLE:
            table = single_table(code_page, SINGLE[code_page])
            out.append("static const uint16_t bytes_%d[256] = {\n%s\n};" % (code_page, words(table)))
            pages.append("    {%d, 0x003F, bytes_%d, nullptr, nullptr}," % (code_page, code_page))
            continue
        default = 0x30FB if code_page == 932 else 0x003F
        singles, leads, rows = double_tables(code_page, DOUBLE[code_page])
        out.append("static const uint16_t bytes_%d[256] = {\n%s\n};" % (code_page, words(singles)))
        row_of = [0] * 256
        for n, lead in enumerate(leads):
            row_of[lead] = n + 1
        out.append("static const uint8_t rows_of_%d[256] = {\n%s\n};" %
                   (code_page, "\n".join("    " + ", ".join(str(v) for v in row_of[i:i + 32]) + ","
                                         for i in range(0, 256, 32))))
        flat = []
        for lead in leads:
            flat.extend(rows[lead])
        out.append("static const uint16_t pairs_%d[%d][256] = {\n%s\n};" %
                   (code_page, len(leads), words(flat)))
        pages.append("    {%d, 0x%04X, bytes_%d, rows_of_%d, pairs_%d}," %
                     (code_page, default, code_page, code_page, code_page))
    out.append("")
    out.append("const Page pages[] = {\n%s\n};" % "\n".join(pages))
    out.append("const size_t page_count = sizeof pages / sizeof pages[0];")
    for name, pairs in (("capitals", capitals()), ("preferred", PREFERRED)):
        flat = [v for pair in pairs for v in pair]
        out.append("const uint16_t %s[][2] = {\n%s\n};" % (name, words(flat)))
        out.append("const size_t %s_count = %d;" % (name, len(pairs)))
    out.append("")
    out.append("}  // namespace code_page_tables")
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
