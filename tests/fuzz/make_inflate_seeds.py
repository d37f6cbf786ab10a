#!/usr/bin/env python3
# Writes the seed corpus of the decoder's fuzz target into corpus/inflate/.
# The seeds are zlib's raw streams and hand-made ones, each behind the target's five setting
# bytes (see inflate_fuzz.cpp). Inputs the fuzzer found (crash-*) are kept beside them as they are.
import os
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "inflate")

ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def setting(area=None, relative=None, history=0, fetched=0):
    """Five setting bytes: an absolute area size, or one relative to the reference's output."""
    if relative is not None:
        return bytes([1, history, fetched, relative & 0xFF, 0])
    flags = 2 if area >= 0x10000 else 0
    return bytes([flags, history, fetched, area & 0xFF, (area >> 8) & 0xFF])


def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, flushes=()):
    z = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    out = b""
    start = 0
    for end, mode in flushes:
        out += z.compress(data[start:end]) + z.flush(mode)
        start = end
    return out + z.compress(data[start:]) + z.flush()


class Bits:
    """Bits least significant first; Huffman codes go most significant bit first."""

    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> i) & 1 for i in range(n)]
        return self

    def code(self, code, n):
        self.bits += [(code >> i) & 1 for i in reversed(range(n))]
        return self

    def align(self):
        self.bits += [0] * (-len(self.bits) % 8)
        return self

    def bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(b[i + j] << j for j in range(8)) for i in range(0, len(b), 8))


def canonical(lengths):
    """RFC 1951's codes for the lengths: symbol -> (code, length)."""
    codes, code = {}, 0
    for n in range(1, 16):
        for y, l in enumerate(lengths):
            if l == n:
                codes[y] = (code, n)
                code += 1
        code <<= 1
    return codes


def fixed_literal(b, y):
    if y < 144:
        return b.code(0x30 + y, 8)
    if y < 256:
        return b.code(0x190 + y - 144, 9)
    if y < 280:
        return b.code(y - 256, 7)
    return b.code(0xC0 + y - 280, 8)


def dynamic_header(b, sequence, nl, nd, cl_lengths, last=1):
    """A dynamic block header: `sequence` of (code-length symbol, extra value, extra bits)."""
    b.put(last, 1).put(2, 2)
    nc = 19
    while nc > 4 and cl_lengths[ORDER[nc - 1]] == 0:
        nc -= 1
    b.put(nl - 257, 5).put(nd - 1, 5).put(nc - 4, 4)
    for j in range(nc):
        b.put(cl_lengths[ORDER[j]], 3)
    cl = canonical(cl_lengths)
    for symbol, extra, n in sequence:
        b.code(*cl[symbol]).put(extra, n)
    return b


def plain(lengths):
    return [(l, 0, 0) for l in lengths]


def cl_lengths_for(pairs):
    lengths = [0] * 19
    for symbol, l in pairs:
        lengths[symbol] = l
    return lengths


def seeds():
    text = b"".join(b"line %d: the quick brown fox jumps over the lazy dog\n" % i for i in range(12))
    s = {}

    # zlib's own streams: stored, fixed, dynamic, several blocks, past the window's size.
    s["fixed_end_of_block_only"] = setting(relative=0) + deflate(b"")
    s["stored_short"] = setting(relative=0) + deflate(b"hello", level=0)
    s["fixed_repeats"] = setting(relative=0) + deflate(b"abcabcabcabcab" * 5, strategy=zlib.Z_FIXED)
    s["dynamic_text"] = setting(relative=0) + deflate(text, level=9)
    s["dynamic_text_area_one_short"] = setting(relative=-1) + deflate(text, level=9)
    s["huffman_only"] = setting(area=4096) + deflate(text[:300], strategy=zlib.Z_HUFFMAN_ONLY)
    s["blocks_stored_fixed_dynamic"] = setting(area=2000) + deflate(
        text[:200] + bytes(range(256)) + text,
        flushes=((200, zlib.Z_FULL_FLUSH), (456, zlib.Z_SYNC_FLUSH)))
    long_run = b"a" * 40000 + text
    s["past_window_exact_fit"] = setting(relative=0) + deflate(long_run, level=9)
    s["past_window_area_32768"] = setting(area=32768) + deflate(long_run, level=9)
    pattern = bytes((i * 37 + i // 251) & 0xFF for i in range(33000))
    s["match_across_window_end"] = setting(area=70000) + deflate(pattern[:700] * 48, level=1)
    s["trailing_bytes"] = setting(relative=0) + deflate(b"tail") + b"\xde\xad\xbe\xef"

    # Long codes: byte counts that follow the Fibonacci numbers, next to the one end-of-block
    # code, make every merge of the code tree take the deepest node: a 15-bit code.
    fib = [1, 2]
    while len(fib) < 16:
        fib.append(fib[-1] + fib[-2])
    skewed = b"".join(bytes([65 + i]) * f for i, f in enumerate(fib))
    s["fifteen_bit_codes"] = setting(relative=0) + deflate(skewed, strategy=zlib.Z_HUFFMAN_ONLY)

    # Hand-made: what the decoder treats in its own way.
    s["empty_input_stale_byte"] = setting(area=16, fetched=0x07)
    s["distance_before_start"] = setting(relative=0, history=0x3C) + fixed_literal(
        Bits().put(1, 1).put(1, 2), 266).put(1, 1).code(15, 5).put(100, 6).code(0, 7).bytes()
    s["stored_empty_block"] = setting(area=8) + bytes([0x00, 0, 0, 0xFF, 0xFF, 0x03, 0x00])
    stored = setting(area=64) + Bits().put(1, 1).put(0, 2).align().put(5, 16).put(0xFFFF ^ 5, 16).bytes()
    s["stored_truncated"] = stored + b"abc"
    s["stored_bad_complement"] = setting(area=64) + bytes([0x01, 5, 0, 0xFA, 0xFE]) + b"hello"
    s["block_type_3"] = setting(area=64) + bytes([0x07])
    s["fixed_symbol_286"] = setting(area=64) + fixed_literal(Bits().put(1, 1).put(1, 2), 286).bytes()
    s["fixed_distance_30"] = setting(area=64) + fixed_literal(
        fixed_literal(Bits().put(1, 1).put(1, 2), 65), 257).code(30, 5).bytes()
    # Matches of 258 at distance 1 after one 'a' and one 'b' fill the window exactly to its end
    # with a match; a literal and another match follow, then bytes that keep the input long.
    b = fixed_literal(Bits().put(1, 1).put(1, 2), ord("a"))
    for _ in range(126):
        fixed_literal(b, 285).code(0, 5)
    fixed_literal(fixed_literal(b, ord("b")), 285).code(0, 5)
    fixed_literal(fixed_literal(b, ord("c")), 285).code(0, 5)
    s["match_ending_at_window_end"] = setting(relative=0) + fixed_literal(b, 256).bytes() + bytes(16)
    s["truncated_dynamic"] = setting(area=4096) + deflate(text, level=9)[:40]

    # Dynamic blocks: literal 'A' and the end of the block, both one bit long, unless varied.
    cl01 = cl_lengths_for([(0, 1), (1, 1)])
    two_literals = [0] * 65 + [1] + [0] * 190 + [1]
    b = dynamic_header(Bits(), plain(two_literals + [0]), 257, 1, cl01)
    s["dynamic_literals_no_distances"] = setting(relative=0) + b.code(0, 1).code(1, 1).bytes()
    # 'A', a length of 3 at distance 1 through a single one-bit distance code, the end.
    lit = [0] * 65 + [1] + [0] * 190 + [2, 2]
    cl012 = cl_lengths_for([(0, 1), (1, 2), (2, 2)])
    b = dynamic_header(Bits(), plain(lit + [1]), 258, 1, cl012)
    s["single_one_bit_distance"] = setting(relative=0) + b.code(0, 1).code(3, 2).code(0, 1).code(
        2, 2).bytes()
    b = dynamic_header(Bits(), plain(lit + [2]), 258, 1, cl012)
    s["single_two_bit_distance"] = setting(relative=0) + b.code(0, 1).code(3, 2).code(0, 2).code(
        2, 2).bytes()
    # A repeat before any length: this decoder repeats the length 0, zlib refuses it.
    cl = cl_lengths_for([(0, 2), (1, 2), (16, 2), (18, 2)])
    seq = [(16, 0, 2), (18, 62 - 11, 7), (1, 0, 0), (18, 138 - 11, 7), (18, 52 - 11, 7), (1, 0, 0),
           (0, 0, 0)]
    b = dynamic_header(Bits(), seq, 257, 1, cl)
    s["repeat_before_any_length"] = setting(area=64) + b.code(0, 1).code(1, 1).bytes()
    seq = [(1, 0, 0), (16, 3, 2)] + [(18, 127, 7)] * 2
    s["repeat_past_the_lengths"] = setting(area=64) + dynamic_header(Bits(), seq, 257, 1, cl).bytes()
    b = dynamic_header(Bits(), plain([1, 1, 1] + [0] * 253 + [1, 0]), 257, 1, cl01)
    s["oversubscribed_literals"] = setting(area=64) + b.bytes()
    b = dynamic_header(Bits(), plain([1] + [0] * 255 + [2, 0]), 257, 1, cl012)
    s["incomplete_literals"] = setting(area=64) + b.bytes()
    s["too_many_length_codes"] = setting(area=64) + Bits().put(1, 1).put(2, 2).put(30, 5).put(
        0, 5).put(0, 4).bytes()
    return s


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in sorted(seeds().items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    total = sum(len(d) for d in seeds().values())
    print(f"{len(seeds())} seeds, {total} bytes, in {OUT}", file=sys.stderr)


if __name__ == "__main__":
    main()
