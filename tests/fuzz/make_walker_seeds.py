#!/usr/bin/env python3
# Writes the seed corpus of the extraction's fuzz target into corpus/walker/.
# Each seed is the target's four setting bytes (see walker_fuzz.cpp) and an archive: made by
# zip, 7z, bsdtar and Python's zipfile from a small tree of files, or written record by record
# here for what the tools never write. A spanned seed (spanned_*) has seven setting bytes and the
# sizes of its volumes before the archive. Inputs the fuzzer found (crash-*, timeout-*, ...) are kept
# beside them as they are. The encrypted seeds (random encryption headers) and bsdtar's (which
# record the files' change time) come out different on each run.
#
#   tests/fuzz/make_walker_seeds.py [--without-tools]
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "walker")
PASSWORD = b"secret"  # the target's password choice 1
STAMP = "2001-02-03 04:05:06"


def setting(overwrite=False, password=0, encrypted=False, meter=False, folder=0, answers=0,
            total=0, again=False, failure=0, nth=1):
    """The four setting bytes. answers: up to four of 'y', 'n', 'c', used in turn."""
    if isinstance(answers, str):
        code = {"y": 0, "n": 1, "c": 2}
        answers = sum(code[a] << (2 * i) for i, a in enumerate((answers + "yyyy")[:4]))
    failure = {None: 0, 0: 0, "read": 1, "write": 2, "mkdir": 3, "create": 4, "alloc": 5}[failure]
    first = (overwrite | password << 1 | encrypted << 3 | meter << 4 | folder << 5)
    return bytes([first, answers, total | again << 7, failure | (nth - 1) << 3])


def spanned(data, cuts, exe=False, disks="", ignore=False, unlabelled=None, label=b"DATA",
            failure=0, nth=1, **plain):
    """The setting of a spanned input and its archive, cut into volumes at the offsets `cuts`.
    disks: up to four of 'r' (the disk asked for), 'o' (another disk), 'e' (an empty drive), 'g'
    (give up: Abort, Cancel, or Ignore with `ignore`), used in turn; unlabelled: an empty drive is
    a disk with `label` instead, the one asked for ("asked") or another one ("other")."""
    code = {"r": 0, "o": 1, "e": 2, "g": 3}
    answers = sum(code[a] << (2 * i) for i, a in enumerate((disks + "rrrr")[:4]))
    mode = (6 | exe) | ignore << 3 | (unlabelled is not None) << 4 | (unlabelled == "other") << 5
    sizes = [b - a for a, b in zip([0] + cuts, cuts)]
    assert len(sizes) <= 7 and all(0 <= n < 0x10000 for n in sizes) and len(label) < 32
    failure = setting(failure=failure, nth=nth)[3]
    head = setting(**plain)[:3] + bytes([mode, failure, answers, len(sizes) | len(label) << 3])
    return head + b"".join(struct.pack("<H", n) for n in sizes) + label, data


# ---- Records written by hand ----

def crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


CRC = crc_table()


def zip_encrypt(password, header11, check, data):
    """The traditional ZIP encryption of the 12-byte header (11 bytes and the check byte) and
    the data."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(b):
        keys[0] = (keys[0] >> 8) ^ CRC[(keys[0] ^ b) & 0xFF]
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = (keys[2] >> 8) ^ CRC[(keys[2] ^ (keys[1] >> 24)) & 0xFF]

    for b in password:
        update(b)
    out = bytearray()
    for b in header11 + bytes([check]) + data:
        t = (keys[2] | 2) & 0xFFFF
        out.append(b ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(b)
    return bytes(out)


def deflate(data, level=6):
    z = zlib.compressobj(level, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


class Entry:
    def __init__(self, name, data=b"", method=8, flags=0, crc=None, csize=None, usize=None,
                 extra=b"", time=0x2000, date=0x2A43, payload=None, password=None,
                 descriptor=False):
        self.name = name.encode("latin-1") if isinstance(name, str) else name
        self.method = method
        self.time, self.date = time, date
        self.extra = extra
        self.crc = zlib.crc32(data) if crc is None else crc
        body = payload
        if body is None:
            body = deflate(data) if method == 8 else data
        if descriptor:
            flags |= 8
        if password is not None:
            flags |= 1
            check = (time >> 8) if flags & 8 else (self.crc >> 24)
            body = zip_encrypt(password, bytes(range(1, 12)), check & 0xFF, body)
        self.flags = flags
        self.body = body
        self.csize = len(body) if csize is None else csize
        self.usize = len(data) if usize is None else usize
        self.descriptor = descriptor

    def local(self):
        head = struct.pack("<4sHHHHHIIIHH", b"PK\3\4", 20, self.flags, self.method, self.time,
                           self.date, self.crc, self.csize, self.usize, len(self.name),
                           len(self.extra))
        tail = b""
        if self.descriptor:
            tail = struct.pack("<4sIII", b"PK\7\10", self.crc, self.csize, self.usize)
        return head + self.name + self.extra + self.body + tail

    def central(self, offset, comment=b""):
        return struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\1\2", 20, 20, self.flags, self.method,
                           self.time, self.date, self.crc, self.csize, self.usize,
                           len(self.name), 0, len(comment), 0, 0, 0, offset) + self.name + comment


def archive(entries, comment=b"", central=True, end=True):
    out = bytearray()
    offsets = []
    for e in entries:
        offsets.append(len(out))
        out += e if isinstance(e, bytes) else e.local()
    start = len(out)
    count = 0
    if central:
        for e, at in zip(entries, offsets):
            if not isinstance(e, bytes):
                out += e.central(at)
                count += 1
    if end:
        out += struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, count, count, len(out) - start, start,
                           len(comment)) + comment
    return bytes(out)


TEXT = b"".join(b"line %d of a small text that compresses well\r\n" % i for i in range(60))


def handmade():
    seeds = {}
    seeds["climbing_names"] = setting(), archive([
        Entry("../up.txt", b"up"), Entry("a/../../up2.txt", b"up"), Entry(".. /blank.txt", b"x"),
        Entry(".../dots.txt", b"x"), Entry("a/..", b"x"), Entry("kept.txt", b"stays")])
    seeds["absolute_and_drive_names"] = setting(), archive([
        Entry("/rooted.txt", b"r"), Entry("\\back\\rooted.txt", b"r"), Entry("C:/drive.txt", b"c"),
        Entry("D:\\keep.txt", b"d"), Entry("//server/share/unc.txt", b"u"),
        Entry("Z:/tmp/z.txt", b"z")])
    # Under the 248 characters of the long target folder, the joined path outgrows its fields.
    seeds["long_target_folder"] = setting(folder=3), archive([
        Entry("fits.txt", b"fits"), Entry("f/" * 6 + "x", b"deep"), Entry("n" * 40, b"too long")])
    seeds["long_names"] = setting(), archive([
        Entry("n" * 200, b"two hundred"), Entry("d/" * 99 + "x", b"deep"),
        Entry("m" * 201, b"too long")])
    seeds["long_name_in_central"] = setting(), archive([
        Entry("short.txt", b"s"),
        struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\1\2", 20, 20, 0, 0, 0, 0, 0, 0, 0, 201, 0, 0, 0,
                    0, 0, 0) + b"c" * 201], central=False)
    seeds["folders_and_skipped_data"] = setting(meter=True), archive([
        Entry("d1/", method=0), Entry("d1/d2\\", method=0),
        Entry("skipped/", payload=b"\3\0", method=8, usize=0),
        Entry("kept/", payload=b"", method=8, usize=5), Entry("d1/d2/f.txt", TEXT)])
    seeds["duplicates_yes_no_cancel"] = setting(answers="ync"), archive(
        [Entry("same.txt", b"first %d" % i) for i in range(5)])
    seeds["unzip_twice"] = setting(answers="ynyn", again=True), archive([
        Entry("one.txt", b"one"), Entry("d/", method=0), Entry("d/two.txt", TEXT)])
    seeds["duplicates_overwrite"] = setting(overwrite=True, encrypted=True), archive(
        [Entry("same.txt", b"again %d" % i, method=i % 2 * 8) for i in range(3)])
    seeds["duplicates_encrypted_declined"] = setting(answers="n"), archive([
        Entry("e.txt", b"plain"), Entry("e.txt", TEXT, password=PASSWORD), Entry("f.txt", b"f")])
    seeds["encrypted_time_check"] = setting(password=1), archive([
        Entry("t.txt", TEXT, password=PASSWORD, descriptor=True),
        Entry("s.txt", b"stored and encrypted", method=0, password=PASSWORD)])
    seeds["encrypted_wrong_password"] = setting(password=3), archive([
        Entry("w.txt", TEXT, password=PASSWORD)])
    seeds["encrypted_no_password"] = setting(password=0, encrypted=True), archive([
        Entry("w.txt", TEXT, password=PASSWORD)])
    seeds["encrypted_shorter_than_header"] = setting(password=1), archive([
        Entry("short.bin", payload=b"\1\2\3\4\5", method=0, flags=1, crc=0)])
    seeds["bad_crc_and_method"] = setting(), archive([
        Entry("crc.txt", TEXT, crc=0x12345678), Entry("m.bin", b"x", method=12)])
    seeds["unknown_method"] = setting(), archive([Entry("m.bin", b"data", method=14)])
    seeds["empty_entries"] = setting(), archive([
        Entry("zero8.bin", method=8, payload=b""), Entry("zero0.bin", method=0),
        Entry("zero99.bin", method=99, payload=b""), Entry(b"", b"nameless", method=0)])
    seeds["markers_and_spanning_signature"] = setting(), archive(
        [b"PK00", Entry("after.txt", b"a"), b"PK\7\10" + b"\0" * 12])
    seeds["truncated_local_header"] = setting(), archive([Entry("x.txt", TEXT)])[:20]
    seeds["truncated_data"] = setting(), archive([Entry("x.txt", TEXT)])[:200]
    seeds["truncated_end_record"] = setting(), archive([Entry("x.txt", b"x")])[:-10]
    seeds["truncated_name"] = setting(), Entry("n" * 50, b"x").local()[:40]
    seeds["no_end_record"] = setting(), Entry("x.txt", b"x").local()
    # A size past anything a seek can reach sends the walk to the end of the file.
    seeds["huge_size_passed_over"] = setting(), archive(
        [Entry("../x.txt", payload=b"", csize=0xFFFFFFFF), Entry("y.txt", b"y")])
    seeds["encrypted_header_cut"] = setting(password=1), Entry(
        "e.txt", TEXT, password=PASSWORD).local()[:30 + 5 + 7]
    seeds["comments_and_extra"] = setting(), archive(
        [Entry("x.txt", b"x", extra=b"UT\5\0\1\0\0\0\0")], comment=b"an archive comment")
    seeds["descriptor_with_sizes"] = setting(), archive([
        Entry("d.txt", TEXT, descriptor=True), Entry("e.txt", b"e", method=0, descriptor=True)])
    seeds["invalid_name_characters"] = setting(), archive([
        Entry("a:b.txt", b"x"), Entry("q?.txt", b"x"), Entry("tab\there.txt", b"x")])
    seeds["file_where_folder_is_needed"] = setting(), archive([
        Entry("x", b"a file"), Entry("x/y.txt", b"under a file")])
    # More output than the target's disk holds, from a few KB.
    zeros = bytes(5 << 20)
    seeds["bomb_zeros"] = setting(), archive([Entry("zeros.bin", zeros, payload=deflate(zeros, 9))])
    big = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(140000))
    seeds["progress_over_64k"] = setting(meter=True, total=4), archive([Entry("big.bin", big)])
    seeds["failing_read"] = setting(failure="read", nth=2), archive([Entry("r.txt", TEXT)])
    seeds["failing_write"] = setting(failure="write", nth=1), archive([Entry("w.txt", TEXT)])
    seeds["failing_folder"] = setting(failure="mkdir", nth=2), archive([Entry("a/b/c.txt", b"c")])
    # The window fills, and its write fails, in the middle of a block: the block's code tables
    # are still held when the run unwinds.
    seeds["failing_write_inside_block"] = setting(failure="write", nth=1), archive(
        [Entry("z.bin", bytes(40000))])
    seeds["failing_create"] = setting(failure="create", nth=1), archive([Entry("c.txt", b"c")])
    seeds["failing_table"] = setting(failure="alloc", nth=2), archive([Entry("t.txt", TEXT)])
    seeds["nothing_but_end"] = setting(), archive([])
    # A name cut at a NUL reads as a folder; its data holds a whole local entry of its own.
    inner = Entry("smuggled.txt", b"nobody was shown this", method=0).local()
    seeds["smuggled_in_folder_data"] = setting(), archive([
        Entry(b"d/\0x", payload=inner, method=0, usize=1000, crc=0), Entry("after.txt", b"a")])
    seeds["sizes_past_declared"] = setting(), archive([
        Entry("stored.bin", TEXT, method=0, usize=10), Entry("deflated.bin", TEXT, usize=1000),
        Entry("exact.bin", TEXT, usize=len(TEXT))])
    seeds["device_names"] = setting(), archive([
        Entry("CON", b"c"), Entry("nul.txt", b"n"), Entry("a/COM1/b.txt", b"b"),
        Entry("lpt9.log", b"l"), Entry("CONOUT$", b"o"), Entry("con1.txt", b"a file")])
    seeds["empty_components"] = setting(), archive([
        Entry("a//b.txt", b"b"), Entry("/abs/", method=0), Entry("x\\\\y/", method=0)])
    seeds.update(spanned_seeds())
    return seeds


# ---- Spanned sets ----

def spanned_archive(entries, **kwargs):
    """An archive as the builder lays it out on disks: the spanning signature first."""
    return b"PK\7\10" + archive(entries, **kwargs)


def spanned_seeds():
    seeds = {}
    big = bytes((i * 13 + (i >> 7)) & 0xFF for i in range(3000))
    three = spanned_archive([
        Entry("d/", method=0), Entry("d/text.txt", TEXT), Entry("big.bin", big, method=0)])
    # Offsets into `three`: where each record and each entry's data start.
    folder_at = 4
    text_at = folder_at + 30 + 2
    text_data = text_at + 30 + len("d/text.txt")
    big_at = text_data + len(deflate(TEXT))
    big_data = big_at + 30 + len("big.bin")
    central_at = big_data + len(big)
    in_data = [text_data + 100, big_data + 1000, big_data + 2000]
    seeds["spanned_zip_volumes"] = spanned(three, in_data)
    seeds["spanned_exe_volumes"] = spanned(three, in_data, exe=True, meter=True)
    # Records cut by a volume's end go on at the next disk's start.
    seeds["spanned_cut_records"] = spanned(three, [
        folder_at + 2, text_at + 17, big_at + 29, central_at + 3], exe=True)
    seeds["spanned_cut_name"] = spanned(three, [text_at + 30 + 4])
    seeds["spanned_empty_volume"] = spanned(three, [big_data + 10, big_data + 10, big_data + 10])
    seeds["spanned_wrong_disks"] = spanned(three, in_data, disks="oerr")
    seeds["spanned_declined"] = spanned(three, in_data, disks="rg")
    seeds["spanned_declined_wrong_disk"] = spanned(three, in_data, disks="og")
    seeds["spanned_ignore_unlabelled"] = spanned(three, in_data, disks="eg", ignore=True,
                                                 unlabelled="asked")
    seeds["spanned_ignore_other"] = spanned(three, in_data, exe=True, disks="eg", ignore=True,
                                            unlabelled="other")
    seeds["spanned_ignore_empty_drive"] = spanned(three, in_data, disks="eg", ignore=True)
    # Labels that name no disk, and one that names the disk asked for on another disk.
    for name, label in [("no_number", b"PKBACK#"), ("no_digit", b"PKBACK# A"),
                        ("empty", b""), ("dot", b"PKBACK#.3")]:
        seeds["spanned_label_" + name] = spanned(three, in_data, disks="eeeg", ignore=True,
                                                 unlabelled="asked", label=label)
    seeds["spanned_label_names_the_disk_asked_for"] = spanned(
        three, in_data, disks="e", unlabelled="other", label=b"PKBACK# 002")
    seeds["spanned_unzip_twice"] = spanned(three, in_data, again=True, answers="ny")
    seeds["spanned_failing_read"] = spanned(three, in_data, failure="read", nth=4)
    seeds["spanned_failing_open"] = spanned(three, in_data, failure="create", nth=2)
    # Passed over across disks: answered No, then on past the end of the set.
    same = spanned_archive([Entry("same.bin", big, method=0) for _ in range(3)], central=False,
                           end=False)
    seeds["spanned_skipped_across"] = spanned(same, [1500, 4000, 7000, 8500], answers="nyn")
    encrypted = spanned_archive([Entry("e.txt", TEXT, password=PASSWORD),
                                 Entry("s.bin", big[:500], method=0, password=PASSWORD)])
    seeds["spanned_encrypted"] = spanned(encrypted, [4 + 30 + 5 + 12 + 7, 4 + 30 + 5 + 300],
                                         password=1, exe=True)
    return seeds


# ---- Archives made by the tools ----

def make_tree(root):
    os.makedirs(os.path.join(root, "sub", "deeper"))
    os.makedirs(os.path.join(root, "empty_folder"))
    files = {
        "a.txt": b"hello from a\n",
        "sub/b.txt": TEXT,
        "sub/deeper/c.bin": bytes(range(256)) * 4,
        "empty.txt": b"",
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    for folder, _, names in os.walk(root):
        for n in names + [""]:
            subprocess.run(["touch", "-d", STAMP, os.path.join(folder, n)], check=True)
    return sorted(files)


def run(args, cwd, stdin=None):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stdin=stdin)


def tool_seeds(work):
    tree = os.path.join(work, "tree")
    names = make_tree(tree)
    members = ["a.txt", "sub", "empty.txt", "empty_folder"]
    made = {}

    def out(name):
        return os.path.join(work, name + ".zip")

    def have(tool):
        return shutil.which(tool) is not None

    if have("zip"):
        run(["zip", "-q", "-X", "-r", out("zip_deflated"), *members], tree)
        run(["zip", "-q", "-X", "-r", "-0", out("zip_stored"), *members], tree)
        run(["zip", "-q", "-X", "-r", "-P", PASSWORD.decode(), out("zip_encrypted"), *members],
            tree)
        run(["zip", "-q", "-X", out("zip_comment"), "a.txt"], tree)
        subprocess.run(["zip", "-q", "-z", out("zip_comment")], input=b"a comment\n", check=True)
        # Written to a pipe, zip puts data descriptors behind the entries.
        with open(out("zip_streamed"), "wb") as f:
            subprocess.run(["zip", "-q", "-X", "-", "a.txt", "sub/b.txt"], cwd=tree, stdout=f,
                           check=True)
        made["zip_deflated"] = setting()
        made["zip_stored"] = setting(meter=True)
        made["zip_encrypted"] = setting(password=1, encrypted=True)
        made["zip_comment"] = setting()
        made["zip_streamed"] = setting()
    if have("7z"):
        run(["7z", "a", "-tzip", "-bd", out("7z_deflated"), *members], tree)
        run(["7z", "a", "-tzip", "-bd", "-p" + PASSWORD.decode(), "-mem=ZipCrypto",
             out("7z_encrypted"), "a.txt", "sub"], tree)
        made["7z_deflated"] = setting(folder=1)
        made["7z_encrypted"] = setting(password=1)
    if have("bsdtar"):
        run(["bsdtar", "--format", "zip", "-cf", out("bsdtar_deflated"), *members], tree)
        run(["bsdtar", "--format", "zip", "--options", "zip:compression=store", "-cf",
             out("bsdtar_stored"), "a.txt", "sub"], tree)
        run(["bsdtar", "--format", "zip", "--options", "zip:encryption=zipcrypt",
             "--passphrase", PASSWORD.decode(), "-cf", out("bsdtar_encrypted"), "a.txt"], tree)
        made["bsdtar_deflated"] = setting()
        made["bsdtar_stored"] = setting(folder=2)
        made["bsdtar_encrypted"] = setting(password=1)

    # Python's zipfile: to a file, and to a stream that cannot seek (data descriptors).
    def fill(z):
        for n in names:
            method = zipfile.ZIP_STORED if n.endswith(".bin") else zipfile.ZIP_DEFLATED
            info = zipfile.ZipInfo(n, date_time=(2001, 2, 3, 4, 5, 6))
            info.compress_type = method
            with open(os.path.join(tree, n), "rb") as f:
                z.writestr(info, f.read())
        z.writestr(zipfile.ZipInfo("empty_folder/", date_time=(2001, 2, 3, 4, 5, 6)), b"")
        z.comment = b"made by zipfile"

    with zipfile.ZipFile(out("python_zipfile"), "w") as z:
        fill(z)
    made["python_zipfile"] = setting(answers="n")

    class Unseekable(io.RawIOBase):
        def __init__(self, f):
            self.f = f

        def writable(self):
            return True

        def write(self, b):
            return self.f.write(b)

    with open(out("python_streamed"), "wb") as f, zipfile.ZipFile(Unseekable(f), "w") as z:
        fill(z)
    made["python_streamed"] = setting()

    seeds = {}
    for name, prefix in made.items():
        with open(out(name), "rb") as f:
            seeds[name] = prefix, f.read()
    # A tool's archive on three disks, cut in the middle of its two largest entries' data.
    if "zip_deflated" in seeds:
        data = seeds["zip_deflated"][1]
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            largest = sorted(z.infolist(), key=lambda i: i.compress_size)[-2:]
        cuts = []
        for info in largest:
            name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
            start = info.header_offset + 30 + name_length + extra_length
            cuts.append(start + info.compress_size // 2)
        seeds["spanned_zip_deflated"] = spanned(data, sorted(cuts))
    return seeds


def main():
    with_tools = "--without-tools" not in sys.argv[1:]
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        # Inputs the fuzzer found stay; everything else is made anew.
        if not name.split("-")[0] in ("crash", "timeout", "leak", "oom", "found"):
            os.remove(os.path.join(OUT, name))
    seeds = handmade()
    if with_tools:
        with tempfile.TemporaryDirectory() as work:
            seeds.update(tool_seeds(work))
    total = 0
    for name, (prefix, data) in sorted(seeds.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(prefix + data)
        total += len(prefix) + len(data)
    print(f"{len(seeds)} seeds, {total} bytes, in {OUT}")


if __name__ == "__main__":
    main()
