"""Build benchmark: sfxtool build against zip -9 and 7z's ZIP on this machine's files, checked."""

# Run by bench/build, which builds the tool first. Standard library only.
#
# Two trees, made once from this machine's files and cached with a stamp:
#   many   every package document of /usr/share/doc and shared libraries, about 279 MiB in all;
#   large  one file of 1 GiB and a little: 1 MiB pieces of text, programs and gzip streams.
# Each is built by sfxtool at its default level and its best, by zip -9 -r and by 7z's ZIP at
# -mx=9; sfxtool also builds from both peers' archives (--zip) and a set of disks (--span), and
# shows (info), tests and extracts its builds. Every ZIP and self-extractor passes unzip -t,
# every self-extractor sfxtool test, and the extracted default build equals the tree. The set
# of disks is measured only: sfxtool test checks a set only as far as its first disk goes.
#
# The size ratio compares ZIP archives with each other: the self-extractor's archive runs from
# the "archive start" that sfxtool info prints to the end of its end record and comment, which
# leaves out the stub, its padding and the header strings in front of it; 7z's whole file is its
# archive. The time ratio is the wall time of sfxtool at its default level over zip -9's.
#
# Peak memory is the command's ru_maxrss, the largest of its own and its waited-for children's,
# in MiB. GNU time starts each command and reports it: a process started from this one directly
# would count this script's own memory too, since the kernel carries the peak over an exec.

import argparse
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("SFX_BUILD_DIR") or os.path.join(ROOT, "build")

MIB = 1 << 20
GIB = 1 << 30

# Bumped whenever the choice of files changes, so that an older cached tree is not taken.
TREE_STAMP = "build-trees 1"
TREE_NAMES = ("many", "large")
MANY_BYTES = 279 * MIB
# A handful of huge libraries would otherwise make up the whole binary part of the many tree.
MANY_LIBRARY_CAP = 16 * MIB
LIBRARIES = "/usr/lib/x86_64-linux-gnu"
# The destination folder and the entry name share the stub's 260 characters.
MAX_RELATIVE_PATH = 160
# Beyond either, an archive needs ZIP64, which a self-extractor does not read.
MAX_ENTRIES = 65535
MAX_ARCHIVE = 4 * GIB

LARGE_BYTES = GIB + 123457
PIECE = MIB
# No file may dominate the large file: one library can be larger than the rest of its kind.
PIECE_FILE_CAP = 2 * MIB
# Two parts text, two parts programs, one part compressed already, as in a real package.
PIECE_PATTERN = ("text", "binary", "compressed", "binary", "text")
COMPRESSED_SUFFIXES = (".gz", ".bz2", ".xz", ".zst", ".lz", ".zip", ".jar", ".png", ".jpg",
                       ".gif", ".ico", ".pdf", ".pyc", ".mo", ".so", ".a", ".woff", ".ttf")
PIECE_SOURCES = {
    "text": ("/usr/share/doc", "/usr/include"),
    "binary": (LIBRARIES, "/usr/bin"),
    "compressed": ("/usr/share/doc", "/usr/share/man"),
}

DEVICE_NAMES = {"con", "prn", "aux", "nul", "conin$", "conout$"} | {
    f"{d}{n}" for d in ("com", "lpt") for n in range(10)}
WINDOWS_REFUSED = set('<>:"|?*\\')

# A level above 9 that the tool refuses falls back to 9, the best of a tool that has no more.
OLD_BEST_LEVEL = "9"
GNU_TIME = "/usr/bin/time"
DEFAULT_LEVEL = "default"


def note(text):
    """Progress goes to stderr, so that stdout holds only the figures."""
    print(f"build_bench: {text}", file=sys.stderr, flush=True)


# ---- The trees ----

def component_fits_windows(name):
    """A name Windows takes as written: ASCII, none of its refused characters, no device."""
    if not name or name[-1] in ". ":
        return False
    if any(ord(c) < 0x20 or ord(c) > 0x7E or c in WINDOWS_REFUSED for c in name):
        return False
    return name.split(".", 1)[0].lower() not in DEVICE_NAMES


def fits_windows(relative):
    return len(relative) <= MAX_RELATIVE_PATH and all(
        component_fits_windows(c) for c in relative.split("/"))


class CaseBlindNames:
    """Windows names are case-blind: a file or folder whose path differs only in case from one
    already taken would land on it, and the builder refuses the pair."""

    def __init__(self):
        self.taken = {}  # lower-case path -> (path as spelt, is a folder)

    def take(self, relative):
        parts = relative.split("/")
        wanted = [("/".join(parts[:i + 1]), i + 1 < len(parts)) for i in range(len(parts))]
        for path, folder in wanted:
            had = self.taken.get(path.lower())
            if had is not None and (had != (path, folder) or not folder):
                return False
        for path, folder in wanted:
            self.taken[path.lower()] = (path, folder)
        return True


def regular_files(root):
    """Regular files under root in path order; links are left out, so nothing comes twice."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                if stat.S_ISREG(os.lstat(path).st_mode):
                    found.append(path)
            except OSError:
                pass
    return sorted(found)


def copy_into(tree, relative, source, names):
    """Copies source to tree/relative unless Windows could not name it or it cannot be read;
    its size, or None when it is left out."""
    if not fits_windows(relative) or not os.access(source, os.R_OK):
        return None
    if not names.take(relative):
        return None
    target = os.path.join(tree, relative)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        shutil.copyfile(source, target, follow_symlinks=False)
    except OSError:
        return None
    return os.path.getsize(target)


def make_many_tree(tree):
    """All of /usr/share/doc that Windows can name, then shared libraries up to MANY_BYTES."""
    names = CaseBlindNames()
    total = 0
    for source in regular_files("/usr/share/doc"):
        relative = "doc/" + os.path.relpath(source, "/usr/share/doc")
        total += copy_into(tree, relative, source, names) or 0
    libraries = sorted(os.path.join(LIBRARIES, n) for n in os.listdir(LIBRARIES) if ".so" in n)
    for source in libraries:
        try:
            st = os.lstat(source)
        except OSError:
            continue
        if not stat.S_ISREG(st.st_mode) or st.st_size > MANY_LIBRARY_CAP:
            continue
        if total + st.st_size <= MANY_BYTES:
            total += copy_into(tree, "lib/" + os.path.basename(source), source, names) or 0


class PieceStream:
    """The accepted files of one kind, each up to PIECE_FILE_CAP bytes, one after another in
    path order, and after the last from the first again."""

    def __init__(self, kind):
        self.kind = kind
        self.files = [f for root in PIECE_SOURCES[kind] for f in regular_files(root)]
        self.accepted = []
        self.seen = set()  # the same contents under two names count once
        self.next = 0
        self.first_pass = True
        self.data = memoryview(b"")

    def accepts(self, path, data):
        if self.kind == "text":
            return not path.endswith(COMPRESSED_SUFFIXES) and data and b"\0" not in data
        if self.kind == "binary":
            return data.startswith(b"\x7fELF")
        return path.endswith(".gz") and data.startswith(b"\x1f\x8b")

    def next_file(self):
        while True:
            if self.first_pass and self.next == len(self.files):
                self.first_pass, self.next = False, 0
            if not self.first_pass and not self.accepted:
                raise SystemExit(f"build_bench: this machine has no {self.kind} files under "
                                 + ", ".join(PIECE_SOURCES[self.kind]))
            files = self.files if self.first_pass else self.accepted
            path = files[self.next % len(files)]
            self.next += 1
            try:
                with open(path, "rb") as f:
                    data = f.read(PIECE_FILE_CAP)
            except OSError:
                continue
            if not self.first_pass:
                return data
            digest = hashlib.sha1(data).digest()
            if self.accepts(path, data) and digest not in self.seen:
                self.seen.add(digest)
                self.accepted.append(path)
                return data

    def take(self, size):
        out = bytearray()
        while len(out) < size:
            if not self.data:
                self.data = memoryview(self.next_file())
            n = min(size - len(out), len(self.data))
            out += self.data[:n]
            self.data = self.data[n:]
        return out


def make_large_tree(tree):
    """One file of LARGE_BYTES: pieces of text, programs and gzip streams in turn. Each kind
    repeats only after all of its files, tens of MiB or more, far beyond deflate's window."""
    streams = {kind: PieceStream(kind) for kind in set(PIECE_PATTERN)}
    written = 0
    with open(os.path.join(tree, "mixed.dat"), "wb") as out:
        for n in range((LARGE_BYTES + PIECE - 1) // PIECE):
            piece = streams[PIECE_PATTERN[n % len(PIECE_PATTERN)]].take(
                min(PIECE, LARGE_BYTES - written))
            out.write(piece)
            written += len(piece)
            if n % 256 == 255:
                note(f"  {written // MIB} MiB of {LARGE_BYTES // MIB}")


def tree_figures(tree):
    """Files, folders and bytes of a tree, the entries its archive gets."""
    files = folders = total = 0
    for folder, dirs, names in os.walk(tree):
        folders += len(dirs)
        for name in names:
            files += 1
            total += os.lstat(os.path.join(folder, name)).st_size
    return files, folders, total


def stamp_text(name, tree):
    files, folders, total = tree_figures(tree)
    return f"{TREE_STAMP} {name}\nfiles {files}\nfolders {folders}\nbytes {total}\n"


def cached_tree(cache, name):
    """The tree of that name, made on the first run and taken as it is afterwards, as long as
    its stamp names this version and its figures still match."""
    tree, stamp = os.path.join(cache, name), os.path.join(cache, name + ".stamp")
    try:
        with open(stamp) as f:
            if os.path.isdir(tree) and f.read() == stamp_text(name, tree):
                return tree
    except OSError:
        pass
    note(f"making the {name} tree in {tree} (once; later runs reuse it)")
    partial = tree + ".partial"
    for old in (tree, partial, stamp):
        if os.path.isdir(old):
            shutil.rmtree(old)
        elif os.path.exists(old):
            os.remove(old)
    os.makedirs(partial)
    (make_many_tree if name == "many" else make_large_tree)(partial)
    files, folders, total = tree_figures(partial)
    if files + folders >= MAX_ENTRIES or total >= MAX_ARCHIVE:
        raise SystemExit(f"build_bench: the {name} tree has {files + folders} entries and "
                         f"{total} bytes, more than an archive without ZIP64 holds")
    os.rename(partial, tree)
    with open(stamp, "w") as f:
        f.write(stamp_text(name, tree))
    return tree


def warm(tree):
    """Reads the tree once so that the first tool timed does not pay for the disk alone."""
    for folder, _, names in os.walk(tree):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                while f.read(16 * MIB):
                    pass


# ---- Running the tools ----

class Run:
    """One command as the kernel accounts for it, and what it said."""

    def __init__(self, status, wall, cpu, peak_kib, out, err):
        self.status, self.wall, self.cpu, self.peak_kib = status, wall, cpu, peak_kib
        self.out, self.err = out, err

    @property
    def ok(self):
        return self.status == 0

    @property
    def peak_mib(self):
        return self.peak_kib / 1024

    def message(self):
        """Its last word: the last line of its error output, else of its output."""
        for log in (self.err, self.out):
            try:
                with open(log, errors="replace") as f:
                    lines = [line.strip() for line in f if line.strip()]
            except OSError:
                lines = []
            if lines:
                return lines[-1]
        if self.status < 0:
            return f"killed by signal {-self.status}"
        return f"exit status {self.status}"


class Runner:
    def __init__(self, logs):
        self.logs = logs
        self.count = 0

    def run(self, args, cwd=None):
        """Runs args with no input and its output in log files, each run after the write-back
        of the previous one, so that no run pays for another's."""
        self.count += 1
        base = os.path.join(self.logs, f"{self.count:03d}-{os.path.basename(args[0])}")
        out, err, peak = base + ".out", base + ".err", base + ".rss"
        os.sync()
        with open(out, "wb") as o, open(err, "wb") as e:
            start = time.monotonic()
            p = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", peak, "--"] + args,
                                 stdin=subprocess.DEVNULL, stdout=o, stderr=e, cwd=cwd)
            _, status, usage = os.wait4(p.pid, 0)
            wall = time.monotonic() - start
        p.returncode = os.waitstatus_to_exitcode(status)
        # Its last line; a line before it tells of a status other than 0 or a signal.
        try:
            with open(peak) as f:
                peak_kib = int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            peak_kib = 0
        return Run(p.returncode, wall, usage.ru_utime + usage.ru_stime, peak_kib, out, err)


def counted(n, thing):
    return f"{n:,} {thing}" + ("" if n == 1 else "s")


def first_line(args):
    try:
        text = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace").stdout
    except OSError:
        return "not installed"
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    return lines[0] if lines else "?"


def archive_part(info_run, exe):
    """Bytes of the archive inside a self-extractor, from the layout sfxtool info prints."""
    with open(info_run.out, errors="replace") as f:
        text = f.read()
    start = re.search(r"^\s*archive start\s+(\d+)\s*$", text, re.M)
    end = re.search(r"^\s*end record offset\s+(\d+)\s*$", text, re.M)
    if not start or not end:
        raise ValueError("sfxtool info printed no archive start and end record offset")
    with open(exe, "rb") as f:
        f.seek(int(end.group(1)))
        record = f.read(22)
    if len(record) != 22 or record[:4] != b"PK\x05\x06":
        raise ValueError(f"no end record at offset {end.group(1)}, where sfxtool info puts it")
    comment = int.from_bytes(record[20:22], "little")
    return int(end.group(1)) + 22 + comment - int(start.group(1))


def same_tree(expected, got):
    """The differences between two trees, by file and folder names and the files' bytes."""
    def listing(tree):
        files, folders = {}, set()
        for folder, dirs, names in os.walk(tree):
            relative = os.path.relpath(folder, tree)
            folders.update(os.path.normpath(os.path.join(relative, d)) for d in dirs)
            for name in names:
                files[os.path.normpath(os.path.join(relative, name))] = os.path.join(folder, name)
        return files, folders

    (want, want_dirs), (have, have_dirs) = listing(expected), listing(got)
    differences = [f"missing {p}" for p in sorted(set(want) - set(have))]
    differences += [f"not in the tree: {p}" for p in sorted(set(have) - set(want))]
    differences += [f"missing folder {p}" for p in sorted(want_dirs - have_dirs)]
    differences += [f"folder not in the tree: {p}" for p in sorted(have_dirs - want_dirs)]
    for p in sorted(set(want) & set(have)):
        if not same_bytes(want[p], have[p]):
            differences.append(f"other bytes in {p}")
    return differences


def same_bytes(a, b):
    if os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(4 * MIB), fb.read(4 * MIB)
            if x != y:
                return False
            if not x:
                return True


# ---- One tree ----

class TreeBench:
    """Everything run on one tree, and what came of it."""

    def __init__(self, name, tree, options, runner, work):
        self.name, self.tree, self.options = name, tree, options
        self.runner, self.work = runner, work
        self.tool = options.tool
        self.builds = []  # (tool, level, Run, output, bytes, archive bytes)
        self.commands = []  # (command, Run, result)
        self.checks = []  # (check, passed, detail)
        self.failures = []
        self.exes = []  # (label, path) of every self-extractor built whole

    def out(self, name):
        return os.path.join(self.work, name)

    def fail(self, text):
        self.failures.append(f"{self.name}: {text}")

    def peer(self, tool, level, args):
        output = args[-2]
        r = self.runner.run(args, cwd=self.tree)
        size = os.path.getsize(output) if r.ok and os.path.exists(output) else None
        self.builds.append((tool, level, r, output, size, size))
        if not r.ok:
            self.fail(f"{tool} failed: {r.message()}")
        return output if size is not None else None

    def sfx_build(self, level):
        """Builds from the tree at a level, or at the tool's default; a level above 9 that the
        tool refuses is taken as its best and built at 9."""
        exe = self.out(f"sfx-{level}.exe")
        args = [self.tool, "build", "-o", exe, self.tree]
        if level == DEFAULT_LEVEL:
            self.record_sfx_build(DEFAULT_LEVEL, DEFAULT_LEVEL, self.runner.run(args), exe)
            return
        r = self.runner.run(args[:2] + ["--level", level] + args[2:])
        shown = level
        if self.refused_level(r) and int(level) > int(OLD_BEST_LEVEL):
            note(f"  {self.tool} refuses --level {level}: building at {OLD_BEST_LEVEL}, its best")
            level, shown = OLD_BEST_LEVEL, f"{OLD_BEST_LEVEL} ({level} refused)"
            r = self.runner.run(args[:2] + ["--level", level] + args[2:])
        self.record_sfx_build(shown, f"level {level}", r, exe)

    @staticmethod
    def refused_level(r):
        return r.status in (2, 64) and "--level" in r.message()

    def record_sfx_build(self, shown, name, r, exe):
        if not r.ok:
            self.builds.append(("sfxtool", shown, r, exe, None, None))
            self.fail(f"sfxtool build ({name}) failed: {r.message()}")
            return
        self.exes.append((name, exe))
        self.builds.append(("sfxtool", shown, r, exe, os.path.getsize(exe), self.info(name, exe)))

    def command(self, label, args):
        r = self.runner.run(args)
        self.commands.append((label, r, "ok" if r.ok else f"failed: {r.message()}"))
        if not r.ok:
            self.fail(f"sfxtool {label} failed: {r.message()}")
        return r

    def info(self, label, exe):
        r = self.command(f"info ({label})", [self.tool, "info", exe])
        if not r.ok:
            return None
        try:
            return archive_part(r, exe)
        except ValueError as x:
            self.fail(f"the archive of {exe}: {x}")
            return None

    def from_zip(self, peer, archive):
        exe = self.out(f"sfx-from-{peer}.exe")
        r = self.command(f"build --zip ({peer})", [self.tool, "build", "-o", exe, "--zip", archive])
        if r.ok:
            self.exes.append((f"--zip {peer}", exe))

    def spanned(self):
        disks = self.out("span")
        r = self.command(f"build --span {self.options.span}",
                         [self.tool, "build", "-o", disks, "--span", self.options.span,
                          self.tree])
        if r.ok:
            count = sum(1 for d in os.listdir(disks) if re.fullmatch(r"disk\d+", d))
            label, run, _ = self.commands[-1]
            self.commands[-1] = (label, run, f"ok, {count} disks")

    def check(self, what, passed, detail=""):
        self.checks.append((what, passed, detail))
        if not passed:
            self.fail(f"{what}: {detail}")

    def unzip_test(self, label, archive):
        r = self.runner.run(["unzip", "-tqq", archive])
        self.check(f"unzip -t {label}", r.ok, "" if r.ok else r.message())

    def extract_and_compare(self, exe):
        folder = self.out("extracted")
        r = self.command("extract -d (default)", [self.tool, "extract", "-d", folder, exe])
        if not r.ok:
            return
        differences = same_tree(self.tree, folder)
        shown = "; ".join(differences[:5]) + (f"; {len(differences) - 5} more"
                                              if len(differences) > 5 else "")
        self.check("extracted default build equals the tree", not differences, shown)

    def run_all(self):
        note(f"{self.name}: reading the tree once")
        warm(self.tree)
        note(f"{self.name}: zip -9 -r")
        zip9 = self.peer("zip -9 -r", "9", ["zip", "-9", "-r", "-q", self.out("zip9.zip"), "."])
        note(f"{self.name}: 7z a -tzip -mx=9")
        sevenzip = self.peer("7z -mx=9", "9",
                             ["7z", "a", "-tzip", "-mx=9", "-bso0", "-bsp0",
                              self.out("7z.zip"), "."])
        for level in [DEFAULT_LEVEL] + self.options.levels:
            note(f"{self.name}: sfxtool build at level {level}")
            self.sfx_build(level)
        for peer, archive in (("7z", sevenzip), ("zip", zip9)):
            if archive:
                note(f"{self.name}: sfxtool build --zip {peer}'s archive")
                self.from_zip(peer, archive)
        note(f"{self.name}: sfxtool build --span {self.options.span}")
        self.spanned()
        note(f"{self.name}: checks")
        for label, exe in self.exes:
            if not label.startswith("--zip"):
                continue
            self.info(label, exe)
        for peer, archive in (("zip -9 -r", zip9), ("7z", sevenzip)):
            if archive:
                self.unzip_test(peer, archive)
        for label, exe in self.exes:
            self.unzip_test(f"sfxtool {label}", exe)
            r = self.command(f"test ({label})", [self.tool, "test", exe])
            self.check(f"sfxtool test {label}", r.ok, "" if r.ok else r.message())
        default = dict(self.exes).get(DEFAULT_LEVEL)
        if default:
            self.extract_and_compare(default)
        else:
            self.fail("no default build to extract and compare")

    # ---- What it prints ----

    def build_row(self, tool):
        for row in self.builds:
            if row[0] == tool and row[2].ok:
                return row
        return None

    def summary(self):
        """The closing line: size against 7z, time against zip -9, the largest peak."""
        ours = next((b for b in self.builds if b[0] == "sfxtool" and b[1] == DEFAULT_LEVEL),
                    None)
        sevenzip, zip9 = self.build_row("7z -mx=9"), self.build_row("zip -9 -r")
        size = time_ratio = "n/a"
        if ours and ours[2].ok and ours[5] and sevenzip:
            size = f"{ours[5] / sevenzip[4]:.3f}"
        if ours and ours[2].ok and zip9:
            time_ratio = f"{ours[2].wall / zip9[2].wall:.2f}"
        peaks = [b[2].peak_mib for b in self.builds if b[0] == "sfxtool"]
        peaks += [c[1].peak_mib for c in self.commands]
        peak = f"{max(peaks):.0f}" if peaks else "n/a"
        return (f"build vs peers: size ratio {size} to 7z, time ratio {time_ratio} to zip -9, "
                f"peak {peak} MB")

    def print_tables(self):
        files, folders, total = tree_figures(self.tree)
        print(f"\n==== tree {self.name}: {counted(files, 'file')} in {counted(folders, 'folder')}, "
              f"{total / MIB:,.1f} MiB ({self.tree}) ====")
        for part in sorted(d.name for d in os.scandir(self.tree) if d.is_dir()):
            files, _, total = tree_figures(os.path.join(self.tree, part))
            print(f"  {part + '/':6} {counted(files, 'file'):>12}, {total / MIB:7,.1f} MiB")
        print(f"\n{'tree':6} {'tool':10} {'level':15} {'wall s':>8} {'cpu s':>8} "
              f"{'bytes':>13} {'archive bytes':>13} {'peak RSS MB':>11}")
        for tool, level, r, _, size, archive in self.builds:
            if size is None:
                print(f"{self.name:6} {tool:10} {level:15} {r.wall:8.2f} {r.cpu:8.2f} "
                      f"failed: {r.message()}")
                continue
            print(f"{self.name:6} {tool:10} {level:15} {r.wall:8.2f} {r.cpu:8.2f} {size:13,} "
                  f"{archive if archive is None else format(archive, ','):>13} "
                  f"{r.peak_mib:11.1f}")
        print(f"\n{'tree':6} {'sfxtool command':26} {'wall s':>8} {'cpu s':>8} "
              f"{'peak RSS MB':>11}  result")
        for label, r, result in self.commands:
            print(f"{self.name:6} {label:26} {r.wall:8.2f} {r.cpu:8.2f} {r.peak_mib:11.1f}  "
                  f"{result}")
        print()
        for what, passed, detail in self.checks:
            print(f"check {self.name}: {what}: " + ("ok" if passed else f"FAILED {detail}"))


# ---- The whole run ----

def parse_options():
    p = argparse.ArgumentParser(
        description="sfxtool build against zip -9 -r and 7z a -tzip -mx=9 on trees of this "
                    "machine's files, every output checked; ends with one line per tree: "
                    "size ratio to 7z, time ratio to zip -9 and the largest peak memory.")
    p.add_argument("--tool", default=os.path.join(BUILD, "builder", "sfxtool"),
                   help="the sfxtool to measure (default: the build tree's)")
    p.add_argument("--trees", default=",".join(TREE_NAMES),
                   help="which trees, of many and large (default: both)")
    p.add_argument("--levels", default="12",
                   help="levels sfxtool builds at besides its default (default: 12, the best; "
                        "a tool that refuses a level above 9 builds at 9 instead)")
    p.add_argument("--span", default="100m", help="the disk size of the set built (default 100m)")
    p.add_argument("--cache", default=os.path.join(BUILD, "bench", "build-trees"),
                   help="where the trees are made and kept (default: build/bench/build-trees)")
    p.add_argument("--keep", action="store_true",
                   help="keep the outputs and logs, in a folder under build/bench")
    o = p.parse_args()
    o.tool = os.path.abspath(o.tool)
    trees = [t for t in o.trees.split(",") if t]
    unknown = [t for t in trees if t not in TREE_NAMES]
    if unknown or not trees:
        p.error(f"--trees takes many, large or both, not '{o.trees}'")
    o.trees = [t for t in TREE_NAMES if t in trees]  # the large tree's line comes last
    o.levels = [lv for lv in o.levels.split(",") if lv]
    if not all(lv.isdigit() for lv in o.levels):
        p.error(f"--levels takes numbers separated by commas, not '{','.join(o.levels)}'")
    if not os.access(GNU_TIME, os.X_OK):
        p.error(f"no GNU time at {GNU_TIME}, which measures the peak memory (Debian: time)")
    if not os.access(o.tool, os.X_OK):
        p.error(f"no sfxtool at {o.tool}: build it (bench/build does) or name one with --tool")
    return o


def print_header(o):
    print("build benchmark: sfxtool build against zip -9 -r and 7z a -tzip -mx=9")
    print(f"sfxtool: {o.tool} ({first_line([o.tool, '--version'])})")
    print(f"zip:     {shutil.which('zip')} ({first_line(['zip', '-v'])})")
    print(f"7z:      {shutil.which('7z')} ({first_line(['7z'])})")
    print(f"unzip:   {shutil.which('unzip')} ({first_line(['unzip', '-v'])})")
    print(f"cores:   {os.cpu_count()}; each tool as it comes, with the cores it takes")


def main():
    o = parse_options()
    os.makedirs(o.cache, exist_ok=True)
    scratch_root = os.path.join(BUILD, "bench")
    os.makedirs(scratch_root, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="build-bench-", dir=scratch_root)
    started = time.monotonic()
    print_header(o)
    sys.stdout.flush()
    summaries, failures = [], []
    try:
        for name in o.trees:
            tree = cached_tree(o.cache, name)
            work = os.path.join(scratch, name)
            os.makedirs(os.path.join(work, "logs"))
            bench = TreeBench(name, tree, o, Runner(os.path.join(work, "logs")), work)
            bench.run_all()
            bench.print_tables()
            sys.stdout.flush()
            summaries.append(bench.summary())
            failures += bench.failures
            if not o.keep:
                shutil.rmtree(work)
    finally:
        if o.keep:
            note(f"outputs and logs kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    print(f"\nbenchmark took {time.monotonic() - started:.0f} s")
    if failures:
        print("\nfailures:")
        for f in failures:
            print(f"  {f}")
    print("\nsummary, one line per tree (" + ", then ".join(o.trees) + "):")
    for line in summaries:
        print(line)
    sys.stdout.flush()
    if failures:
        note(f"{len(failures)} failure(s), listed above the summary")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
