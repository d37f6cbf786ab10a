// What the file calls of the simulated desktop share: the drives, the open handles and searches,
// and Windows paths taken apart and found on the host.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32.h"

namespace desktop {

struct Drive {
  std::string folder;
  UINT type;
  std::string label;  // UTF-8
  bool named_streams = false;
};

// The reads of a handle that no one can write to while it is open, taken from the file in large
// blocks: the program reads its own file a few bytes or one block at a time. While `at` is
// short of `end`, the descriptor stands `end - at` bytes ahead of where the caller has read to.
struct ReadAhead {
  std::vector<char> data;
  long long first = 0;  // the file offset of data[0]
  size_t at = 0, end = 0;
};

// The writes of a created file, gathered into large blocks: the program writes 2048 bytes at a
// time. A write's failure must be the answer of a call the program looks at, and it looks at no
// answer after its last write of a file. So data is held only where a later write is sure to
// write it, or where writing it cannot fail for want of room: up to the size the tool forecasts
// (the write that fills a block or reaches that size writes what is held and answers for it;
// should fewer bytes come, the tool's lost-write handler reports the failure for the file), or
// past a file's first block, within space the file system has set aside for it (fallocate),
// which Windows too would refuse at the write that asks for it; the set-aside space past the
// file's end is given back at the close. Every other write goes straight to the file, so that
// its error is the answer of the call that makes it.
struct WriteGather {
  std::vector<char> data;     // the held bytes, data.size() of them
  long long written = 0;      // where the descriptor stands: the file offset of data[0]
  long long reserved_to = 0;  // space is set aside up to this offset
  long long forecast = -1;    // the bytes the program is to write, from the tool; -1: unknown
  bool straight = false;      // no setting aside on this file system: every write goes through
  bool discard = false;       // a file made while output is discarded: each write is taken whole
};

// A folder or file made while output is discarded, as the program named it.
struct UnwrittenName {
  std::string host;
  bool folder = false;
};

struct FileState {
  FileState() { drives['Z'] = Drive{"/", DRIVE_FIXED, ""}; }
  std::map<char, Drive> drives;
  std::string unc_root;
  std::string current_directory = "Z:\\";  // UTF-8, as to_text() writes it
  bool current_directory_ascii = true;
  long long disk_space = -1;
  std::map<HFILE, int> handles;
  std::map<HFILE, ReadAhead> read_ahead;
  std::map<HFILE, WriteGather> gathers;
  HFILE next_handle = 0x100;
  std::vector<uintptr_t> searches;  // the open ones
  uintptr_t next_search = 0x5000;
  std::vector<std::string> devices_opened;
  bool discard_output = false;
  std::unordered_map<std::string, UnwrittenName> unwritten;  // by the folded host path
  std::string links_refused_below;  // empty: links are followed, as on Windows
  std::string link_refused;
  // "host path:lower-case stream name" to the in-memory file that holds the stream.
  std::map<std::string, int> streams;
};

// True when `host`, an existing file, has the read-only attribute (its mode has no write bit), or
// when `host` does not exist and its folder has no write bit. Windows opens no read-only file for
// writing, and Wine running as any user but root is refused such a file or folder by the host;
// root's writes would go through, so a test run as root would see files that no user can write
// as writable. (A folder's read-only attribute does not stop Windows from making names in it; a
// folder whose permissions refuse the user does, which is what Wine makes of the mode.)
bool write_refused(const std::string& host);

FileState& files();

// While output is discarded (unwritten_output.cpp): make_unwritten records a folder or a file
// at `host` where Windows would make it (in a folder that is there, where no folder is, and for a
// folder where nothing is) and is false where Windows would refuse; find_unwritten fills `found`
// for a name made so and is true, false for any other name.
bool make_unwritten(const std::string& host, bool folder);
bool find_unwritten(LPCSTR name, LPWIN32_FIND_DATAA found);

// A Windows path taken apart: the root (drive letter, or server and share) and the components,
// all in UTF-8 as the host names them.
struct WindowsPath {
  bool valid = false;
  char drive = 0;  // 0 for a UNC path
  std::string server, share;
  std::vector<std::string> components;
  bool trailing_separator = false;  // the text ended in '\\' or '/'
  bool ascii = false;               // known to be all ASCII, one UTF-16 unit a byte
};

// Windows refuses longer paths in the file calls (MAX_PATH with its terminating zero), and
// longer folder paths in CreateDirectoryA (room is left for an 8.3 name in the folder); it counts
// them in UTF-16 units, whatever the code page's bytes were.
const size_t kLongestFilePath = 259;
const size_t kLongestFolderPath = 247;

// The device that a path's last component names as Windows reads it (the part before the first
// dot, without trailing blanks, in any case: "con.txt", "COM1", "nul "), as written; else empty.
std::string device_name(const WindowsPath& path);

// Takes the program's path apart as Windows resolves it, relative ones against the current
// folder. As under Wine the text is read as Unicode first, so that a double-byte character whose
// trail byte is 0x5C stays one character.
WindowsPath parse(std::string_view ansi);
// The same for a path the desktop keeps, in UTF-8.
WindowsPath parse_utf8(std::string_view text);
// The path as text, in UTF-8.
std::string to_text(const WindowsPath& path);
// The length of to_text(path) in UTF-16 units, as Windows' limits count it.
size_t text_length(const WindowsPath& path);

// Windows names are case-blind: each component takes the case of an existing entry that matches.
// When `status` is given and the result was found and is no symbolic link, it gets what stat()
// says of the result and `*status_known` is set; else `*status_known` is cleared, and the result
// is empty when a remembered folder's names show that the name is not there.
// `refreshed`: the caller has applied what changed since the last call (refresh_known_folders).
std::string resolve(const WindowsPath& path, struct stat* status = nullptr,
                    bool* status_known = nullptr, bool refreshed = false);
// For a path of the program's that Windows takes as written (drive-rooted, no empty, "." or ".."
// component, none ending in a dot or blank, no wildcard, its last no device): true, with the host
// path that resolve() would try first.
bool plain_host_path(const char* ansi, std::string& host);
// The device a last component names, as in device_name(), or empty.
std::string device_stem(std::string_view last);
// The host path of a name of the program's that Windows would accept, or empty.
std::string resolve_valid(LPCSTR ansi);
std::string resolve_valid(const WindowsPath& path);
bool is_directory(const std::string& host);

// Names of the host compared as Windows compares them (name_matching.cpp): case-blind by each
// character's capital, whatever the code page; a byte that is no UTF-8 only matches itself.
// compare_case_blind orders them, names equal but for case as equal.
struct AsciiCapitals {
  unsigned char of[256];
  constexpr AsciiCapitals() : of() {
    for (int c = 0; c < 256; c++)
      of[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  }
};
inline constexpr AsciiCapitals kAsciiCapitals;
// From where two names first differ, `a` and `b`, `a_start` being the first name's start.
int compare_case_blind_from(const char* a_start, const char* a, const char* b);
inline int compare_case_blind(const char* a, const char* b) {
  // Sorting a large folder's names and every look-up in them come here, and nearly every name
  // is ASCII: byte by byte, as long as the bytes are the same but for the case of ASCII letters.
  for (const char *x = a, *y = b;; x++, y++) {
    const unsigned char bx = static_cast<unsigned char>(*x), by = static_cast<unsigned char>(*y);
    const int cx = kAsciiCapitals.of[bx], cy = kAsciiCapitals.of[by];
    if (cx == cy && bx) continue;
    if ((bx | by) < 0x80) return cx - cy;
    return compare_case_blind_from(a, x, y);
  }
}
inline bool same_but_case(const char* a, const char* b) {
  return compare_case_blind(a, b) == 0;
}
// '*' takes any characters, '?' one, and the rest match case-blind.
bool matches_wildcards(const char* pattern, const char* name);
// One spelling for all the names equal to `name` but for case (small ASCII letters, capitals
// beyond), for keys.
std::string folded(std::string_view name);

// A folder's names, packed (folder_listings.cpp): each in `blob`, ended by a zero byte, and
// `order` their places sorted case-blind (names equal but for case lie side by side). Removed
// names stay in the blob until they are half of it.
struct FolderListing {
  std::string blob;
  std::vector<uint32_t> order;
  size_t garbage = 0;
};
// Reads the folder's names into an empty listing; false when it cannot be read.
bool read_listing(const std::string& folder, FolderListing& listing);
// 1 and the entry's name when exactly one name matches `component` case-blind, 0 when none
// does, -1 when several do.
int find_in_listing(FolderListing& listing, const char* component, std::string& name);
// A name added or removed; adding one that is there or removing one that is not changes nothing.
void listing_add(FolderListing& listing, const char* name);
void listing_remove(FolderListing& listing, const char* name);

// True for a folder on a file system whose every change passes through this machine's kernel, so
// that inotify hears of it before the call that makes it returns (folder_listings.cpp).
bool changes_pass_through_kernel(const std::string& folder);

// The folders found or made in this run (known_folders.cpp). refresh_known_folders applies what
// changed since, once per call that looks up paths; find_known_folder gives 1 and the folder's
// status when it is remembered with it, 0 when the folder is known but its status is to be asked
// for, -1 when it is not known; folder_seen remembers a folder, with its status, that lstat()
// has just found. find_listed gives 1 and the entry's name when exactly one entry of a
// remembered `folder` matches `component` case-blind, 0 when none does, -1 when the folder is
// to be read through (not remembered, not to be listed, or several names match: then the first
// one the folder lists is the one).
void refresh_known_folders();
int find_known_folder(std::string_view host, struct stat* st);
void folder_seen(const std::string& host, struct stat* st);
int find_listed(std::string_view folder, const char* component, std::string& name);
// The same, but -1 for a folder whose names have not been read yet: they are not read for it.
int find_already_listed(std::string_view folder, const char* component, std::string& name);
// The descriptor that a remembered folder below the folder where links are refused holds of
// itself (descriptor_walk.cpp), or -1; it stays the known folders' own.
int folder_descriptor(std::string_view host);
// Tells of a folder that the desktop holds open for the run, whose own watch the kernel tells of
// its removal only once it is closed: its parent's watch is to hear of it instead.
void folder_held_open(const std::string& host);
// Tells of a folder that CreateDirectoryA has just made.
void folder_made(const std::string& host);
void reset_known_folders();

// Records a device the program opened or tried to open.
void device_opened(const std::string& name);
// For a name of the form "file:stream" on a drive that keeps streams: true, with `fd` the
// stream's descriptor opened with these open() flags, or -1 when it cannot be opened. False for
// any other name, which the caller opens as a file.
bool open_named_stream(LPCSTR path, int flags, int& fd);
void close_streams();

// The descriptor behind an open handle, or -1.
int fd_of(HFILE file);
// Writes out what a handle's gather holds, for a call that needs the file as written; false
// when the file system refused it.
bool write_gathered(HFILE file);

FILETIME from_timespec(const timespec& ts);

}  // namespace desktop
