// One table of platform calls, built as a Win32 program (run under Wine) and as a host program on
// the simulated desktop; each prints one line per call, and the two outputs are compared line by
// line. The first argument is the scratch folder as a Windows path, the same for both builds; a
// second, 932, runs the names of that code page instead of the table (Wine must be started in
// it, the desktop is set to it).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32.h"
#ifndef _WIN32
#include "platform/host/desktop.h"
#endif

namespace {

// Makes groups of file, text, path, drive and time calls in a fixed order and prints what each
// answers as "call -> answer". The groups share this folder, set once from the argument, and what
// earlier groups leave in it: names() makes file.txt, which seeks() and times() open later. Output
// must not depend on where the folder is, so paths are shortened by shown_path() or given as a
// length. Results whose exact value carries no meaning, such as the size of a folder, are reduced
// to a fixed form before printing.
std::string scratch;

// Bytes outside printable ASCII as \xNN, so that a line never carries control characters.
std::string shown(const char* text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length; i++) {
    // Through a signed char, 0xE9 would reach %02X sign-extended, as FFFFFFE9.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Room for the backslash, the x, two digits and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// A path under the scratch folder shows as <S>, so that lines do not depend on where it is.
std::string shown_path(const char* text) {
  std::string s = text;
  // Replaces the folder just at the start of the text: with Z:\s as scratch, Z:\s\file.txt shows
  // as <S>\file.txt. Full paths that lead elsewhere, such as Z:\y, stay as they are.
  if (!scratch.empty() && s.compare(0, scratch.size(), scratch) == 0) {
    s = "<S>" + s.substr(scratch.size());
  }
  return shown(s.c_str(), s.size());
}

std::string in_scratch(const std::string& name) {
  return scratch + "\\" + name;
}

void line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  // Written out before the next call, so that if a call crashes the program the lines up to it are
  // still there to read.
  std::fflush(stdout);
}

// ---- Finding and making names ----

void find(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    line("FindFirstFileA %s -> none", shown_path(path.c_str()).c_str());
    return;
  }
  // One match is enough. The patterns names() tries, f*.txt and dir\i*, fit a single name each at
  // that point, so the order of a search does not matter.
  FindClose(search);
  bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Prints the name the search returns beside the one asked for, so a lookup of FILE.TXT shows
  // which spelling is stored. A folder's size is shown as 0, since file systems differ in what
  // they report for one.
  line("FindFirstFileA %s -> %s %s size %lu", shown_path(path.c_str()).c_str(),
       shown(found.cFileName, std::strlen(found.cFileName)).c_str(), folder ? "folder" : "file",
       folder ? 0ul : static_cast<unsigned long>(found.nFileSizeLow));
}

void make_folder(const std::string& path) {
  BOOL made = CreateDirectoryA(path.c_str(), nullptr);
  line("CreateDirectoryA %s -> %s", shown_path(path.c_str()).c_str(), made ? "TRUE" : "FALSE");
}

void create_file(const std::string& path, const char* content) {
  HFILE file = _lcreat(path.c_str(), 0);
  if (file == HFILE_ERROR) {
    line("_lcreat %s -> HFILE_ERROR", shown_path(path.c_str()).c_str());
    return;
  }
  UINT length = static_cast<UINT>(std::strlen(content));
  UINT written = _lwrite(file, content, length);
  _lclose(file);
  // A failed _lwrite returns HFILE_ERROR, which the cast shows as -1.
  line("_lcreat %s -> handle, _lwrite %u -> %d", shown_path(path.c_str()).c_str(), length,
       static_cast<int>(written));
}

void open_file(const std::string& path) {
  HFILE file = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
  if (file == HFILE_ERROR) {
    line("_lopen %s -> HFILE_ERROR", shown_path(path.c_str()).c_str());
    return;
  }
  char buffer[16] = {};
  UINT got = _lread(file, buffer, sizeof buffer - 1);
  _lclose(file);
  // A failed _lread becomes -1 here; the test below keeps it from reaching shown() as a huge
  // length.
  int count = static_cast<int>(got);
  line("_lopen %s -> handle, _lread -> %d \"%s\"", shown_path(path.c_str()).c_str(), count,
       count > 0 ? shown(buffer, static_cast<size_t>(count)).c_str() : "");
}

void names() {
  // The lookups below need these names. The folder must come before the file inside it.
  make_folder(in_scratch("dir"));
  create_file(in_scratch("file.txt"), "abc");
  create_file(in_scratch("dir\\inner.txt"), "inner");
  create_file(in_scratch("caf\xE9.txt"), "accent");

  // Different spellings of a few names: other case, trailing separators, dots and blanks, "..",
  // wildcards, device names and links. The empty string asks for the scratch folder with a
  // backslash at its end. E9 and C9 are the small and the capital letter of one pair in
  // Windows-1252.
  const char* const looked_for[] = {
      "file.txt",
      "FILE.TXT",
      "file.txt\\",
      "file.txt/",
      "file.txt.",
      "file.txt ",
      "file.txt. .",
      "dir",
      "dir\\",
      "dir/",
      "dir\\\\",
      "dir\\.",
      "dir\\..\\file.txt",
      "dir\\inner.txt\\",
      "dir//inner.txt",
      "missing",
      "missing\\",
      "missing\\x",
      "f*.txt",
      "dir\\i*",
      "CON",
      "con.txt",
      "NUL",
      "nul.txt",
      "AUX",
      "dir\\PRN.log",
      "CON\\x",
      "dangling",
      "outside",
      "outside\\x",
      "outside_file",
      "",
      "CAF\xC9.TXT",
      "caf\xC9.txt",
  };
  for (const char* name : looked_for) find(in_scratch(name));
  find("Q:\\file.txt");
  find("Z:\\");
  find(scratch + "\\");

  // Order matters: NEW1 follows new1 to ask whether another case makes a second folder, and a\b is
  // tried while a does not exist.
  const char* const folders[] = {
      "new1", "NEW1", "new2\\",  "new3\\.", "new4.",    "new5 ",   "dir",           "file.txt",
      "a\\b", "CON",  "nul.txt", "com1",    "dangling", "outside", "dir\\..\\new6",
  };
  for (const char* name : folders) make_folder(in_scratch(name));
  // Asked for without the trailing dot or blank, to show under which name the folder was made.
  find(in_scratch("new4"));
  find(in_scratch("new5"));
  make_folder("Q:\\folder");

  const char* const created[] = {"out.txt",    "OUT.TXT",        "dir", "file.txt\\", "dot.txt.",
                                 "blank.txt ", "missing\\x.txt", "NUL", "nul.txt",    "dir\\con",
                                 "a<b.txt",    "dangling"};
  for (const char* name : created) create_file(in_scratch(name), "xyz");
  find(in_scratch("dot.txt"));
  find(in_scratch("blank.txt"));
  // The link "dangling" points to this name, so the answer tells whether creating a file through
  // the link made its target.
  find(in_scratch("no-such-target"));
  create_file("Q:\\x.txt", "xyz");

  const char* const opened[] = {"file.txt", "FILE.TXT", "file.txt\\",   "dir",
                                "missing",  "NUL",      "outside_file", "dangling"};
  for (const char* name : opened) open_file(in_scratch(name));
}

// The capital letter of a byte of code page 1252, where it has one in the code page.
unsigned char capital_1252(unsigned char c) {
  if (c >= 0xE0 && c != 0xF7 && c != 0xFF) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A:
    case 0x9C:
    case 0x9E:
      return static_cast<unsigned char>(c - 0x10);
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

// Every byte from 0x80 on in names of code page 1252, sixteen to a name: made, listed, found in
// capitals, opened. Bytes without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the control
// character of their number. The scratch folder also holds host names with characters that
// 1252 lacks.
void names_beyond_ascii() {
  for (int group = 0x8; group <= 0xF; group++) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "g%X_", group);
    std::string name = prefix, capitals = prefix;
    for (int low = 0; low < 16; low++) {
      const unsigned char c = static_cast<unsigned char>(group << 4 | low);
      name += static_cast<char>(c);
      capitals += static_cast<char>(capital_1252(c));
    }
    create_file(in_scratch(name), "high");
    find(in_scratch(std::string(prefix) + "*"));
    if (capitals != name) find(in_scratch(capitals));
    open_file(in_scratch(name));
  }
  find(in_scratch("snow*"));
  find(in_scratch("cjk*"));
}

// Names of code page 932, whose pairs may end in the byte of a backslash and whose lead bytes
// take the next byte along, whatever it is.
void names_932() {
  line("GetACP -> %u", GetACP());
  const char* const files[] = {
      "\x93\xfa\x96\x7b\x8c\xea.txt",  // three pairs
      "\x95\x5c.txt",                  // a pair ending in 0x5C
      "\xb1\xdd.txt",                  // single-byte kana
      "lead\x81.txt",                  // a lead byte before the dot
      "end\x81",                       // a lead byte at the end
      "\x82\x81\x83\xbf.txt",          // wide a and alpha
  };
  for (const char* name : files) {
    create_file(in_scratch(name), "932");
    find(in_scratch(name));
    open_file(in_scratch(name));
  }
  find(in_scratch("lead*"));
  find(in_scratch("\x82\x60\x83\x9f.TXT"));  // their capitals
  make_folder(in_scratch("\x95\x5c"));
  make_folder(in_scratch("ab\x81\\cd"));  // 0x81 0x5C is one character: no folder below ab
  find(in_scratch("ab\x81\\cd"));
  find(in_scratch("ab"));
  create_file(in_scratch("\x95\x5c\\in.txt"), "inside");
  find(in_scratch("\x95\x5c\\in.txt"));
  find(in_scratch("\x95\x5c"));
  find(in_scratch("\x95\x5c\\"));
  find(in_scratch("snow*"));
  find(in_scratch("cjk*"));

  SetCurrentDirectoryA(in_scratch("\x95\x5c").c_str());
  char current[MAX_PATH];
  GetCurrentDirectoryA(sizeof current, current);
  line("GetCurrentDirectoryA -> \"%s\"", shown_path(current).c_str());
  open_file("in.txt");
  for (const char* path : {"in.txt", "\x83\x5c\\\x83\x5c", "..\\\x95\x5c\\"}) {
    char full[MAX_PATH];
    LPSTR part = nullptr;
    DWORD n = GetFullPathNameA(path, sizeof full, full, &part);
    line("GetFullPathNameA \"%s\" -> %s \"%s\" part \"%s\"", shown(path, std::strlen(path)).c_str(),
         n == std::strlen(full) ? "its length" : "another length", shown_path(full).c_str(),
         part ? shown(part, std::strlen(part)).c_str() : "none");
  }
  SetCurrentDirectoryA(scratch.c_str());
}

// Paths near the 260-character limit: the longest that Windows takes and the first it refuses.
void long_paths() {
  // The totals count the whole path without its terminating null. MAX_PATH is 260 with the null,
  // so 259 is the longest file path; folders stop 12 characters earlier, at 247.
  for (size_t total : {247u, 248u, 259u, 260u}) {
    std::string name = scratch + "\\";
    // With Z:\s as scratch, name has 5 characters and 242 are added to reach 247. The scratch path
    // must stay shorter than the smallest total, or this unsigned subtraction wraps round.
    std::string folder = name + std::string(total - name.size(), 'd');
    std::string file = name + std::string(total - name.size(), 'f');
    BOOL made = CreateDirectoryA(folder.c_str(), nullptr);
    line("CreateDirectoryA <%u characters> -> %s", static_cast<unsigned>(total),
         made ? "TRUE" : "FALSE");
    HFILE created = _lcreat(file.c_str(), 0);
    line("_lcreat <%u characters> -> %s", static_cast<unsigned>(total),
         created == HFILE_ERROR ? "HFILE_ERROR" : "handle");
    if (created != HFILE_ERROR) _lclose(created);
  }
}

// ---- Seeking ----

void seeks() {
  HFILE file = _lopen(in_scratch("file.txt").c_str(), OF_READ);
  // The file is three bytes long, so these reach places inside it, at its end, past it and before
  // it, and both ends of the 32-bit range.
  const struct {
    LONG offset;
    int origin;
  } cases[] = {{0, FILE_BEGIN},
               {2, FILE_BEGIN},
               {10, FILE_BEGIN},
               {-1, FILE_BEGIN},
               {0, FILE_END},
               {5, FILE_END},
               {-2, FILE_END},
               {-10, FILE_END},
               {1, FILE_CURRENT},
               {-100, FILE_CURRENT},
               {0x7FFFFFFF, FILE_BEGIN},
               {static_cast<LONG>(0x80000000u), FILE_BEGIN}};
  for (const auto& c : cases) {
    LONG at = _llseek(file, c.offset, c.origin);
    char buffer[8];
    // The byte count shows where the position really is, also after a refused seek: 1 inside the
    // file, 0 at its end or beyond.
    int got = static_cast<int>(_lread(file, buffer, 1));
    // From here, offset 1 asks for position 2, the last byte, and offset -100 asks for -99, before
    // the start.
    _llseek(file, 1, FILE_BEGIN);  // a known place for the next relative case
    line("_llseek %ld from %d -> %ld, _lread 1 -> %d", static_cast<long>(c.offset), c.origin,
         static_cast<long>(at), got);
  }
  _lclose(file);
}

// ---- Text ----

void formats() {
  // More than the 1,024 bytes that wsprintfA writes at most, so the overlong text below has room.
  char out[1100];
  // Besides common forms, the table holds the + and blank flags and the letter z, which wsprintfA
  // does not document, so its handling of unknown formats is compared too.
  const struct {
    const char* format;
    LONG value;  // 32 bits on both sides, as the program passes its values
  } numbers[] = {
      {"%d", -5},
      {"%u", -1},
      {"%i", 42},
      {"%x", 0xABC},
      {"%X", 0xABC},
      {"%08lx", 0x1F},
      {"%lx", -1},
      {"%5d|", 7},
      {"%-5d|", 7},
      {"%05d", -7},
      {"%ld", -2147483647 - 1},
      {"%lu", static_cast<LONG>(4000000000u)},
      {"%#x", 255},
      {"%+d", 5},
      {"% d", 5},
      {"%c", 'A'},
      {"%%d", 1},
      {"%z", 1},
  };
  for (const auto& c : numbers) {
    int n = wsprintfA(out, c.format, c.value);
    line("wsprintfA \"%s\" %ld -> %d \"%s\"", c.format, static_cast<long>(c.value), n,
         shown(out, std::strlen(out)).c_str());
  }
  const struct {
    const char* format;
    const char* text;
  } texts[] = {{"%s", "abc"},   {"%.2s", "abc"}, {"%5s|", "ab"},
               {"%-5s|", "ab"}, {"[%s]", ""},    {"%hs", "abc"}};
  for (const auto& c : texts) {
    int n = wsprintfA(out, c.format, c.text);
    line("wsprintfA \"%s\" \"%s\" -> %d \"%s\"", c.format, c.text, n,
         shown(out, std::strlen(out)).c_str());
  }
  std::string longest(1100, 'w');
  int n = wsprintfA(out, "%s", longest.c_str());
  line("wsprintfA \"%%s\" <1100 characters> -> %d, %u characters", n,
       static_cast<unsigned>(std::strlen(out)));
}

void characters() {
  // CharNextA stays where it is at the terminating null, so the empty text gives +0. 0x82 starts a
  // two-byte character in code pages such as Shift-JIS, where the step would be 2 and not 1.
  const char* const texts[] = {"abc", "", "\xE9t\xE9", "\x82\x60", "\xFF"};
  for (const char* text : texts) {
    LPSTR next = CharNextA(text);
    line("CharNextA \"%s\" -> +%d", shown(text, std::strlen(text)).c_str(),
         static_cast<int>(next - text));
  }
  char upper[64];
  std::strcpy(upper, "abc xyz \xE0\xE9\xFF\xDF\xB5 123 [_]");
  // Taken first, because CharUpperA changes the buffer in place.
  const std::string before = shown(upper, std::strlen(upper));
  CharUpperA(upper);
  line("CharUpperA \"%s\" -> \"%s\"", before.c_str(), shown(upper, std::strlen(upper)).c_str());

  for (int size : {0, 1, 2, 3, 4, 10}) {
    char to[16];
    // Characters the call leaves alone show as #, and the null at the end keeps the text printable
    // even when nothing is written. The size counts the null: 3 leaves room for "ab", 4 for the
    // whole of "abc".
    std::memset(to, '#', sizeof to);
    to[15] = 0;
    LPSTR result = lstrcpynA(to, "abc", size);
    line("lstrcpynA \"abc\" %d -> dest%+d \"%s\"", size, static_cast<int>(result - to),
         shown(to, std::strlen(to)).c_str());
  }
  // lstrcmpiA orders by the rules of the locale and not by byte value; accents, punctuation
  // against letters and a hyphen inside a word are where the two can part.
  const struct {
    const char* a;
    const char* b;
  } pairs[] = {{"abc", "ABC"}, {"abc", "abd"}, {"b", "A"}, {"a", "ab"}, {"\xE9", "\xC9"},
               {"_", "a"},     {"a-b", "ab"},  {"Z", "a"}, {"[", "a"}};
  for (const auto& p : pairs) {
    // Just the sign has a meaning, so the result is printed as -1, 0 or 1.
    int order = lstrcmpiA(p.a, p.b);
    line("lstrcmpiA \"%s\" \"%s\" -> %d", shown(p.a, std::strlen(p.a)).c_str(),
         shown(p.b, std::strlen(p.b)).c_str(),
         order < 0   ? -1
         : order > 0 ? 1
                     : 0);
  }
  line("lstrlenA NULL -> %d", lstrlenA(nullptr));
}

void full_paths() {
  // Relative paths such as a\b now resolve below the scratch folder and show as <S>. The setting
  // lasts for the rest of the process.
  SetCurrentDirectoryA(scratch.c_str());
  const char* const paths[] = {"a\\b",
                               "Z:\\x\\..\\y",
                               "Z:\\a\\.\\b\\",
                               "Z:\\a\\b. ",
                               "Z:\\a\\..\\..\\..",
                               "Z:a",
                               "Z:\\a//b",
                               "\\\\server\\share\\x\\..\\..",
                               "\\x",
                               "CON",
                               "Z:\\dir\\nul.txt",
                               "dir\\com1",
                               "a\\...\\b",
                               "a\\.. \\b",
                               "."};
  for (const char* path : paths) {
    char full[300];
    // Stays null when the path has no file part, as with one that ends in a backslash, and is then
    // shown as "none".
    LPSTR part = nullptr;
    DWORD n = GetFullPathNameA(path, sizeof full, full, &part);
    // The length is shown as whether it is the text's, the file part by what it holds, so that
    // the line does not depend on where the scratch folder is.
    line("GetFullPathNameA \"%s\" -> %s \"%s\" part \"%s\"", shown(path, std::strlen(path)).c_str(),
         n == 0                   ? "0"
         : n == std::strlen(full) ? "its length"
                                  : "another length",
         n ? shown_path(full).c_str() : "", part ? shown(part, std::strlen(part)).c_str() : "none");
  }
  char small[4];
  // When the buffer is too small, the result is the size needed, null included: the path has 9
  // characters, so 10. The buffer's contents are then not defined and are not printed.
  DWORD n = GetFullPathNameA("Z:\\abcdef", sizeof small, small, nullptr);
  line("GetFullPathNameA \"Z:\\abcdef\" into 4 -> %lu", static_cast<unsigned long>(n));
}

// ---- Drives ----

void drives() {
  const char* const roots[] = {"Z:\\", "Z:", "z:\\", "Q:\\", "Z:\\tmp\\", nullptr};
  for (const char* root : roots) {
    // A null root stands for the drive of the current folder, and needs a word of its own because
    // %s cannot take it. Among the answers, 1 is DRIVE_NO_ROOT_DIR and 3 is DRIVE_FIXED.
    line("GetDriveTypeA %s -> %u", root ? root : "NULL", GetDriveTypeA(root));
  }
  for (const char* root : {"Z:\\", "Q:\\"}) {
    // A call that succeeds without filling in the label would show this word.
    char label[32] = "untouched";
    DWORD length = 0;
    BOOL ok =
        GetVolumeInformationA(root, label, sizeof label, nullptr, &length, nullptr, nullptr, 0);
    line("GetVolumeInformationA %s -> %s label \"%s\" component length %lu", root,
         ok ? "TRUE" : "FALSE", ok ? label : "", ok ? static_cast<unsigned long>(length) : 0ul);
  }
}

// ---- Times ----

std::string file_time(const FILETIME& t) {
  char text[24];
  // High half first and both padded, so the 16 digits read as one 64-bit number: {5, 0} holds 5 in
  // the low half and prints 0000000000000005.
  std::snprintf(text, sizeof text, "%08lX%08lX", static_cast<unsigned long>(t.dwHighDateTime),
                static_cast<unsigned long>(t.dwLowDateTime));
  return text;
}

void times() {
  // A DOS date packs years since 1980, month and day; a time packs hours, minutes and seconds
  // halved. So 45 is 2025, 127 is 2107, and 29 in the lowest bits of a time is 58 seconds, while
  // 30 makes the impossible 60.
  const struct {
    WORD date, time;
    const char* what;
  } cases[] = {
      {(0 << 9) | (1 << 5) | 1, 0, "1980-01-01 00:00:00"},
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, "2107-12-31 23:59:58"},
      {(0 << 9) | (2 << 5) | 29, 0, "1980-02-29"},
      {(120 << 9) | (2 << 5) | 29, 0, "2100-02-29"},
      {(45 << 9) | (2 << 5) | 31, 0, "2025-02-31"},
      {(45 << 9) | (4 << 5) | 31, 0, "2025-04-31"},
      {(45 << 9) | (0 << 5) | 1, 0, "month 0"},
      {(45 << 9) | (13 << 5) | 1, 0, "month 13"},
      {(45 << 9) | (1 << 5) | 0, 0, "day 0"},
      {(45 << 9) | (1 << 5) | 1, 24 << 11, "hour 24"},
      {(45 << 9) | (1 << 5) | 1, 60 << 5, "minute 60"},
      {(45 << 9) | (1 << 5) | 1, 30, "seconds 60"},
      {(45 << 9) | (7 << 5) | 1, (12 << 11), "2025-07-01 12:00:00"},
  };
  for (const auto& c : cases) {
    // The pattern shows whether a call that refuses the date has still written to its output.
    FILETIME local = {0x11111111, 0x11111111}, universal = {0, 0};
    BOOL ok = DosDateTimeToFileTime(c.date, c.time, &local);
    if (!ok) {
      line("DosDateTimeToFileTime %s -> FALSE, left %s", c.what, file_time(local).c_str());
      continue;
    }
    BOOL converted = LocalFileTimeToFileTime(&local, &universal);
    line("DosDateTimeToFileTime %s -> %s, LocalFileTimeToFileTime -> %s %s", c.what,
         file_time(local).c_str(), converted ? "TRUE" : "FALSE", file_time(universal).c_str());
  }

  // What SetFileTime leaves on a file, as FindFirstFileA reads it back.
  const FILETIME set[] = {{0x3E1F6000, 0x01D9F4A2}, {5, 0}, {0xFFFFFFFF, 0x7FFFFFFF}};
  // The times include 5, half a microsecond after the start of 1601, and the largest signed 64-bit
  // value, to show how fine and how late a time the file keeps.
  for (const FILETIME& t : set) {
    HFILE file = _lopen(in_scratch("file.txt").c_str(), OF_READWRITE);
    // Widened through a signed type, so HFILE_ERROR would become INVALID_HANDLE_VALUE.
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(file));
    BOOL ok = SetFileTime(handle, &t, &t, &t);
    // Closed before the search, since a folder entry may not show the new time while the file is
    // open.
    _lclose(file);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(in_scratch("file.txt").c_str(), &found);
    FindClose(search);
    line("SetFileTime %s -> %s, written %s", file_time(t).c_str(), ok ? "TRUE" : "FALSE",
         file_time(found.ftLastWriteTime).c_str());
  }
}

}  // namespace

// ---- Keys with nothing focused ----

// A dialog of one push button, in memory: the program's own dialogs come from templates too.
#pragma pack(push, 2)
struct OneButtonDialog {
  DLGTEMPLATE dialog;
  WORD menu, window_class, title;
  DLGITEMTEMPLATE button;
  WORD button_class[2];
  WORD button_title[2];
  WORD creation_data;
};
#pragma pack(pop)

const UINT kRunKeys = WM_USER + 7;

const char* key_message_name(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
      return "WM_KEYDOWN";
    case WM_KEYUP:
      return "WM_KEYUP";
    case WM_CHAR:
      return "WM_CHAR";
    case WM_SYSKEYDOWN:
      return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP:
      return "WM_SYSKEYUP";
    case WM_SYSCHAR:
      return "WM_SYSCHAR";
    default:
      return nullptr;
  }
}

// Escape pressed while the dialog pumps its own messages, as the program does during a run: once
// with the focus on the button, once after the focused button was disabled, which leaves no
// window with the focus.
void press_escape_and_pump(HWND dialog, const char* when) {
#ifdef _WIN32
  keybd_event(VK_ESCAPE, 0, 0, 0);
  keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
#else
  desktop::keyboard_key(VK_ESCAPE, 0x1B);
#endif
  std::string seen;
  MSG message;
  for (int round = 0; round < 50 && seen.find("UP") == std::string::npos; round++) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (const char* name = key_message_name(message.message)) {
        seen += std::string(seen.empty() ? "" : ", ") + name + " to " +
                (message.hwnd == dialog ? "the dialog" : "the button");
        // Translated as the program's pump translates what it passes on; the desktop's keys
        // come with their characters already.
#ifdef _WIN32
        TranslateMessage(&message);
#endif
      } else {
        DispatchMessageA(&message);  // paints, which come back until they are done
      }
    }
#ifdef _WIN32
    Sleep(10);
#endif
  }
  line("Escape %s -> %s", when, seen.c_str());
}

INT_PTR CALLBACK key_dialog(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    PostMessageA(dialog, kRunKeys, 0, 0);
    return TRUE;
  }
  if (message != kRunKeys) return FALSE;
  press_escape_and_pump(dialog, "with the focus on the button");
  EnableWindow(GetDlgItem(dialog, 1), FALSE);
  press_escape_and_pump(dialog, "after the focused button was disabled");
  EndDialog(dialog, 0);
  return TRUE;
}

void keys() {
  OneButtonDialog t = {};
  t.dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME;
  t.dialog.cdit = 1;
  t.dialog.cx = 120;
  t.dialog.cy = 60;
  t.button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
  t.button.x = 10;
  t.button.y = 10;
  t.button.cx = 50;
  t.button.cy = 14;
  t.button.id = 1;
  t.button_class[0] = 0xFFFF;
  t.button_class[1] = 0x0080;
  t.button_title[0] = 'A';
  DialogBoxIndirectParamA(nullptr, &t.dialog, nullptr, key_dialog, 0);
}

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "932") == 0)) {
    std::fprintf(stderr, "usage: platform_calls SCRATCH-FOLDER-AS-WINDOWS-PATH [932]\n");
    return 2;
  }
  scratch = argv[1];
  if (argc == 3) {
#ifndef _WIN32
    desktop::set_code_page(932);
#endif
    names_932();
    return 0;
  }
  names();
  names_beyond_ascii();
  long_paths();
  seeks();
  formats();
  characters();
  full_paths();
  drives();
  times();
  keys();
  return 0;
}
