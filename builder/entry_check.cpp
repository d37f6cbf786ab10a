// Every entry tested before anything is written: its name as the stub and Windows read it, and
// its data through the same inflate, decryption and CRC that zlib and the key schedule give.
#include "builder/entry_check.h"

#include "builder/progress_line.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "builder/file_io.h"
#include "builder/sfx_report.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"
#include "builder/verbosity.h"
#include "builder/workers.h"
#include "builder/zip_encryption.h"
#include "builder/zip_format.h"
#include "builder/zip_intake.h"
#include "extract/paths.h"
#include "platform/host/code_pages.h"
#include "platform/host/desktop.h"

namespace {

// Both characters count because Windows accepts either one between folders, so a name written with
// backslashes is split like one written with slashes.
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Empty pieces are dropped, so doubled, leading and trailing separators leave no component:
// "a//b\c/" gives a, b and c. A name made only of separators gives an empty list.
std::vector<std::string> components_of(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (is_separator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The name Windows gives a component: without trailing dots and blanks, and its letters compared
// as Windows compares them, through Unicode.
std::string windows_component(std::string part) {
  part.erase(part.find_last_not_of(". ") + 1);
  return "\\" + code_pages::capitals_of(part);
}

std::string windows_key(const std::string& text) {
  std::string key;
  for (const std::string& part : components_of(text)) key += windows_component(part);
  return key;
}

// Windows' names of the folders an entry needs: every one its path runs through, and for a
// folder entry the folder itself.
std::vector<std::string> folders_needed(const std::string& text, bool folder_entry) {
  const std::vector<std::string> parts = components_of(text);
  std::vector<std::string> keys;
  std::string key;
  for (size_t i = 0; i < parts.size(); ++i) {
    key += windows_component(parts[i]);
    if (i + 1 < parts.size() || folder_entry) keys.push_back(key);
  }
  return keys;
}

// An entry made on Unix whose mode is a symbolic link's: its data is the link's target, which
// the stub writes as the text of a plain file.
bool is_symbolic_link(const IntakeEntry& e) {
  const uint8_t* header = e.central_header.data();
  const uint32_t mode = get32(header + CH_EXTERNAL_ATTRIBUTES) >> 16;
  return header[CH_MADE_BY + 1] == 3 && (mode & 0170000) == 0120000;
}

std::string file_folder_clash(const IntakeEntry& file, const std::string& needing) {
  const std::string kind = is_symbolic_link(file)
                               ? " is a symbolic link, which the stub writes as a file,"
                               : " is a file";
  return "entry " + quoted_name(file.text) + kind + " and entry " + quoted_name(needing) +
         " needs a folder of the same name; Windows cannot have both";
}

// The first character of the name that Windows refuses in file names, for a message, or empty.
// The name is read by the characters of the code page: in a double-byte code page the second
// byte of a character may be '|' or another refused byte, and is no character of its own.
std::string refused_character(const std::string& name, unsigned code_page) {
  for (size_t at = 0; at < name.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(name[at]);
    if (code_pages::is_lead_byte(code_page, c) && at + 1 < name.size() && name[at + 1] != '\\') {
      ++at;
      continue;
    }
    if (c >= 0x20 && !std::strchr("<>:\"|?*", c)) continue;
    if (c >= 0x20) return std::string("'") + static_cast<char>(c) + "'";
    char code[40];
    std::snprintf(code, sizeof code, "the control character 0x%02X", c);
    return code;
  }
  return "";
}

// The simulated desktop's ANSI code page while the stub's own name checks run, which step
// through a name by the characters of that code page; the earlier one again afterwards.
class CodePageOfTheChecks {
 public:
  explicit CodePageOfTheChecks(unsigned code_page) : earlier_(GetACP()) {
    desktop::set_code_page(code_page);
  }
  ~CodePageOfTheChecks() { desktop::set_code_page(earlier_); }
  CodePageOfTheChecks(const CodePageOfTheChecks&) = delete;
  CodePageOfTheChecks& operator=(const CodePageOfTheChecks&) = delete;

 private:
  UINT earlier_;
};

// Why the stub would not extract the entry as written, or empty. The checks read the name's
// bytes, as the stub reads them; the messages show its text.
std::string name_problem(const IntakeEntry& e, unsigned code_page) {
  const std::string& name = e.name;
  const std::string shown = quoted_name(e.text);
  if (name.size() > MAX_ENTRY_NAME)
    return "entry name " + shown + " is " + std::to_string(name.size()) + " bytes long" +
           (name == e.text ? "" : " in code page " + std::to_string(code_page)) +
           "; the stub takes names of at most " + std::to_string(MAX_ENTRY_NAME);
  if (name.find('\0') != std::string::npos)
    return "entry name " + shown +
           " holds a NUL byte; the stub would cut the name there and extract something else than "
           "the archive lists";
  if (is_separator(name[0]))
    return "entry " + shown + " is an absolute path; names must be relative";
  if (name.find(':') != std::string::npos)
    return "entry " + shown + " holds ':', which Windows reads as a drive or a stream";
  const std::string refused = refused_character(name, code_page);
  if (!refused.empty())
    return "entry " + shown + " holds " + refused +
           ", which Windows does not allow in names; the stub would pass it over";
  for (const std::string& part : components_of(name)) {
    if (!name_is_passed_over(part.c_str())) continue;
    if (part.find_first_not_of(". ") == std::string::npos)
      return "entry " + shown +
             " climbs out of the destination folder; the stub would pass it over";
    return "entry " + shown + " has the component " +
           quoted_name(code_pages::to_utf8(code_page, part)) +
           ", a device name on Windows; the stub would pass it over";
  }
  return "";
}

// The byte that the last byte of the decrypted encryption header must equal when the password is
// right. For a CRC of 0x12345678 without a descriptor it is 0x12.
uint8_t check_byte_of(const IntakeEntry& e) {
  // With a data descriptor the check byte is the high byte of the time, else of the CRC.
  if (e.descriptor) return e.local_header[LH_TIME + 1];
  return static_cast<uint8_t>(e.crc >> 24);
}

// How much of an entry's data is read at a time: large enough that a read costs little beside
// the inflating, small enough that every worker's share of memory stays small.
const size_t DATA_PIECE = 256 * 1024;

// An entry's data as the stub reads it, a piece at a time, decrypted as it comes.
struct EntryStream {
  FileView& view;
  const std::string& shown;
  uint64_t at;
  uint64_t left;
  std::optional<TraditionalCipher> cipher;
  Bytes& piece;  // the decrypted copy of an encrypted entry's piece
  // The current piece: the view's own bytes, valid until its next read, or `piece`.
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The next piece (at most `most` bytes) into the stream's buffer.
void next_piece(EntryStream& s, size_t most = DATA_PIECE) {
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(s.left, most));
  const uint8_t* data = s.view.bytes(s.at, wanted);
  // take_in_zip found the data inside the file, so it was cut while it was read.
  if (!data)
    throw ToolError("the archive was cut short while the data of entry " + s.shown + " was read");
  s.data = data;
  s.size = wanted;
  if (s.cipher) {
    // A copy, which decryption changes in place.
    s.piece.assign(data, data + wanted);
    s.cipher->decrypt(s.piece.data(), s.piece.size());
    s.data = s.piece.data();
  }
  progress_add(wanted, 0);
  s.at += wanted;
  s.left -= wanted;
}

// The entry's uncompressed bytes, counted and summed, the count stopping one past the declared
// size as the stub's does.
struct Outcome {
  uint64_t size = 0;
  uint32_t crc = 0;
  bool too_long = false;
};

// A total equal to the declared size is still fine; one byte more sets the flag. The CRC starts at
// 0, zlib's initial value, so successive blocks chain into the CRC of the whole.
void add(Outcome& o, const uint8_t* data, size_t length, uint32_t declared) {
  o.crc = static_cast<uint32_t>(crc32(o.crc, data, static_cast<uInt>(length)));
  o.size += length;
  if (o.size > declared) o.too_long = true;
}

// zlib's inflate state, released however the entry's check ends.
struct Inflater {
  Inflater() {
    if (inflateInit2(&z, -15) != Z_OK) throw ToolError("zlib could not start inflating");
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  z_stream z{};
};

Outcome inflate_entry(EntryStream& s, uint32_t declared) {
  Outcome o;
  Inflater inflater;
  z_stream& z = inflater.z;
  uint8_t out[1 << 16];
  int status = Z_OK;
  while (status == Z_OK && !o.too_long) {
    if (z.avail_in == 0 && s.left > 0) {
      next_piece(s);
      z.next_in = const_cast<Bytef*>(s.data);
      z.avail_in = static_cast<uInt>(s.size);
    }
    z.next_out = out;
    z.avail_out = sizeof out;
    status = inflate(&z, Z_NO_FLUSH);
    add(o, out, sizeof out - z.avail_out, declared);
    // Every piece is given as soon as the last is used up, so this is the end of the data.
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const uint64_t left = z.avail_in + s.left;
  if (o.too_long) return o;
  if (status != Z_STREAM_END)
    throw ToolError("the deflate data of entry " + s.shown + " is damaged or cut short");
  if (left != 0)
    throw ToolError("entry " + s.shown + " has " + std::to_string(left) +
                    " bytes after the end of its deflate data");
  return o;
}

Outcome copy_entry(EntryStream& s, uint32_t declared) {
  Outcome o;
  while (s.left > 0 && !o.too_long) {
    next_piece(s);
    add(o, s.data, s.size, declared);
  }
  return o;
}

// One entry's data through decryption, inflate or copy and the CRC, with `piece` as its buffer.
void check_one_entry(FileView& view, const IntakeEntry& e, const std::string& password,
                     Bytes& piece) {
  const std::string shown = quoted_name(e.text);
  const uint64_t length = e.compressed_size;
  if (e.encrypted && password.empty()) {
    if (e.method == METHOD_STORED &&
        length != uint64_t{e.uncompressed_size} + ENCRYPTION_HEADER_BYTES)
      throw ToolError("stored entry " + shown + " holds " + std::to_string(length) +
                      " bytes, not its declared size and the encryption header");
    return;
  }
  EntryStream s{view, shown, e.data_offset, length, std::nullopt, piece};
  if (e.encrypted) {
    s.cipher.emplace(password);
    next_piece(s, ENCRYPTION_HEADER_BYTES);
    if (s.data[ENCRYPTION_HEADER_BYTES - 1] != check_byte_of(e))
      throw ToolError("the password does not open entry " + shown);
  }
  Outcome o;
  if (e.method == METHOD_DEFLATED && s.left > 0) {
    o = inflate_entry(s, e.uncompressed_size);
  } else if (s.left > 0) {
    o = copy_entry(s, e.uncompressed_size);
  }
  if (o.too_long)
    throw ToolError("entry " + shown + " gives more than its declared " +
                    std::to_string(e.uncompressed_size) + " bytes");
  if (o.size != e.uncompressed_size)
    throw ToolError("entry " + shown + " gives " + std::to_string(o.size) +
                    " bytes, not its declared " + std::to_string(e.uncompressed_size));
  if (o.crc != e.crc) {
    char text[64];
    std::snprintf(text, sizeof text, "%08x, not its recorded %08x", o.crc, e.crc);
    throw ToolError("the data of entry " + shown + " has the CRC " + text);
  }
}

// The entries shared out to the workers in archive order. The failure kept is that of the
// earliest entry: every entry before it has been claimed and is checked to its end, and none
// after it is started once it is known.
struct SharedCheck {
  SharedCheck(const FileView& from, const IntakeArchive& of, const std::string& with)
      : source(from), archive(of), password(with), first_failed(of.entries.size()) {}
  const FileView& source;
  const IntakeArchive& archive;
  const std::string& password;
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_failed;
  std::mutex lock;
  std::exception_ptr failure;
};

void check_claimed_entries(SharedCheck& c) {
  // A view of its own: a view keeps the window it read last.
  FileView view(c.source.with_window(DATA_PIECE));
  Bytes piece;
  for (size_t i; (i = c.next++) < c.first_failed;) {
    try {
      check_one_entry(view, c.archive.entries[i], c.password, piece);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(c.lock);
      if (i < c.first_failed) {
        c.first_failed = i;
        c.failure = std::current_exception();
      }
    }
  }
}

}  // namespace

std::string why_passed_over(const std::string& name, unsigned code_page) {
  const std::string read = name.substr(0, name.find('\0'));
  if (read.empty()) return "it has no name";
  const CodePageOfTheChecks checks(code_page);
  if (!name_is_passed_over(read.c_str())) return "";
  if (read.find(':') != std::string::npos)
    return "its name holds ':', which Windows reads as a drive or a stream";
  const std::string refused = refused_character(read, code_page);
  if (!refused.empty()) return "its name holds " + refused + ", which Windows does not allow";
  for (const std::string& part : components_of(read)) {
    if (!name_is_passed_over(part.c_str())) continue;
    if (part.find_first_not_of(". ") == std::string::npos)
      return "its name climbs out of the destination folder";
    return "'" + escaped(code_page, part) + "' is a device name on Windows";
  }
  return "its name climbs out of the destination folder";
}

std::string passing_over_line(const std::string& name, unsigned code_page, const std::string& why) {
  return "passing over '" + escaped(code_page, name.substr(0, name.find('\0'))) + "': " + why;
}

void check_entry_names(const IntakeArchive& archive, unsigned code_page,
                       std::vector<std::string>& problems) {
  const CodePageOfTheChecks checks(code_page);
  std::map<std::string, const IntakeEntry*> files;  // Windows' name -> the first entry of it
  std::vector<std::string> file_order;
  std::map<std::string, std::string> folders;  // Windows' name -> the first entry needing it
  for (const IntakeEntry& e : archive.entries) {
    if (e.name_refused) continue;
    const std::string problem = name_problem(e, code_page);
    if (!problem.empty()) {
      problems.push_back(problem);
      continue;
    }
    const bool folder_entry = is_separator(e.name.back());
    for (const std::string& key : folders_needed(e.text, folder_entry))
      folders.emplace(key, e.text);
    if (folder_entry) continue;
    auto [at, fresh] = files.emplace(windows_key(e.text), &e);
    if (fresh) file_order.push_back(at->first);
    if (!fresh && at->second->text != e.text)
      problems.push_back("entries " + quoted_name(at->second->text) + " and " +
                         quoted_name(e.text) +
                         " differ only in case; on Windows the later would overwrite the earlier");
  }
  for (const std::string& key : file_order) {
    const auto folder = folders.find(key);
    if (folder != folders.end()) problems.push_back(file_folder_clash(*files[key], folder->second));
  }
}

void check_entry_data(const FileView& zip, const IntakeArchive& archive,
                      const std::string& password) {
  SharedCheck c(zip, archive, password);
  const size_t helpers = std::min<size_t>(worker_count(), archive.entries.size());
  std::vector<std::thread> threads;
  for (size_t n = 1; n < helpers; ++n) threads.emplace_back(check_claimed_entries, std::ref(c));
  check_claimed_entries(c);
  for (std::thread& t : threads) t.join();
  if (c.failure) std::rethrow_exception(c.failure);
}

WalkedCounts count_walked_entries(unsigned code_page,
                                  const std::function<void(const ListedEntryVisit&)>& walk,
                                  const std::function<uint64_t()>& recorded_total) {
  WalkedCounts counts;
  walk([&](const ListedEntry& e) {
    const std::string why = why_passed_over(e.name, code_page);
    if (!why.empty()) {
      counts.passed_over++;
      say_info(stderr, "sfxtool: ", passing_over_line(e.name, code_page, why), "\n");
    } else if (!is_directory_name(e.name.c_str())) {
      counts.files++;
      counts.bytes += e.uncompressed_size;
    }
  });
  if (counts.files == 0) counts.bytes = recorded_total();
  return counts;
}
