// The archive made from folders: checks first, then every entry encoded (side by side, one
// file per worker), then the records laid out in order.
#include "builder/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "builder/dos_time.h"
#include "builder/file_io.h"
#include "builder/tool_error.h"
#include "builder/workers.h"
#include "builder/zip_encryption.h"
#include "builder/zip_format.h"
#include "builder/zip_intake.h"
#include "platform/host/code_pages.h"

namespace {

const size_t MAX_ENTRIES = 0xFFFF;
const uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull;  // sizes are 32-bit fields
const uint16_t VERSION_STORED = 10;
const uint16_t VERSION_DEFLATED_OR_ENCRYPTED = 20;
// Made on Unix with version 3.0 of the format: unzip then takes the high 16 bits of the
// external attributes as the mode.
const uint16_t VERSION_MADE_BY = 3 << 8 | 30;
const uint32_t MSDOS_FOLDER_ATTRIBUTE = 0x10;

// What only a name from a host folder can hold, in the problems' words. The rest of what Windows
// or the stub refuses (devices, '?', control characters, ...) the entry check finds in every
// archive, these names' included, once they are in the target code page.
void check_host_name(const std::string& name, std::vector<std::string>& problems) {
  if (name.find('\\') != std::string::npos)
    problems.push_back("the name " + quoted_name(name) +
                       " holds '\\', which Windows reads as a folder separator");
  // Only the last part: each folder is an item of its own, named once for itself.
  std::string last = name;
  if (!last.empty() && last.back() == '/') last.pop_back();
  last.erase(0, last.rfind('/') + 1);
  if (!last.empty() && (last.back() == '.' || last.back() == ' '))
    problems.push_back("the name " + quoted_name(name) +
                       " ends in a dot or blank, which Windows would drop");
}

// An entry's data as it goes into the archive, with what its records say about it.
struct Encoded {
  uint16_t method = METHOD_STORED;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint32_t uncompressed_size = 0;
  DosTime time;
  Bytes data;
};

uint32_t crc_of(const Bytes& data) {
  uLong crc = crc32(0, nullptr, 0);
  for (size_t at = 0; at < data.size();) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(data.size() - at, 1u << 30));
    crc = crc32(crc, data.data() + at, piece);
    at += piece;
  }
  return static_cast<uint32_t>(crc);
}

Bytes deflate_raw(const Bytes& input, int level, const std::string& source) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ToolError("cannot compress '" + source + "': zlib refused to start");
  Bytes out;
  uint8_t piece[1 << 16];
  size_t fed = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < input.size()) {
      z.next_in = const_cast<Bytef*>(input.data() + fed);
      z.avail_in = static_cast<uInt>(std::min<size_t>(input.size() - fed, 1u << 30));
      fed += z.avail_in;
    }
    z.next_out = piece;
    z.avail_out = sizeof piece;
    result = deflate(&z, fed == input.size() ? Z_FINISH : Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      deflateEnd(&z);
      throw ToolError("cannot compress '" + source + "': zlib failed");
    }
    out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
  }
  deflateEnd(&z);
  return out;
}

// Flag bits 1 and 2 of a deflated entry tell readers how hard the writer tried.
uint16_t deflate_level_flags(int level) {
  if (level >= 8) return 0x2;  // maximum
  if (level == 2) return 0x4;  // fast
  if (level == 1) return 0x6;  // super fast
  return 0;                    // normal
}

Encoded encode(const FolderItem& item, const ZipWriteSettings& settings) {
  Encoded e;
  e.time = dos_time_of(item.modified);
  if (item.folder) return e;
  Bytes plain = read_whole_file(item.source, "file");
  if (plain.size() > MAX_FILE_SIZE)
    throw ToolError("'" + item.source + "' has grown to 4 GiB or more while it was read");
  e.crc = crc_of(plain);
  e.uncompressed_size = static_cast<uint32_t>(plain.size());
  if (settings.level > 0 && !plain.empty()) {
    Bytes packed = deflate_raw(plain, settings.level, item.source);
    if (packed.size() < plain.size()) {
      e.method = METHOD_DEFLATED;
      e.flags |= deflate_level_flags(settings.level);
      plain = std::move(packed);
    }
  }
  if (settings.password.empty()) {
    e.data = std::move(plain);
    return e;
  }
  // No data descriptor follows, so the check byte is the CRC's high byte.
  e.flags |= FLAG_ENCRYPTED;
  e.data = encryption_header(static_cast<uint8_t>(e.crc >> 24));
  e.data.insert(e.data.end(), plain.begin(), plain.end());
  TraditionalCipher(settings.password).encrypt(e.data.data(), e.data.size());
  return e;
}

// Encodes every item, as many at a time as the machine has processors; the first failure, in
// item order, is the one thrown.
std::vector<Encoded> encode_all(const std::vector<FolderItem>& items,
                                const ZipWriteSettings& settings) {
  std::vector<Encoded> encoded(items.size());
  std::vector<std::exception_ptr> failures(items.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (size_t i; !failed && (i = next++) < items.size();) {
      try {
        encoded[i] = encode(items[i], settings);
      } catch (...) {
        failures[i] = std::current_exception();
        failed = true;
      }
    }
  };
  const size_t workers =
      std::min<size_t>(worker_count(), items.size());
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return encoded;
}

void append_bytes(Bytes& out, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + length);
}

// The fields that the local and the central header share, from "version needed" to the name's
// length.
void append_common_fields(Bytes& out, const FolderItem& item, const Encoded& e) {
  const bool plain_stored = e.method == METHOD_STORED && !(e.flags & FLAG_ENCRYPTED);
  append16(out, plain_stored ? VERSION_STORED : VERSION_DEFLATED_OR_ENCRYPTED);
  // The host's names are UTF-8; one that is not is refused when the names are converted.
  append16(out, static_cast<uint16_t>(e.flags | FLAG_UTF8));
  append16(out, e.method);
  append16(out, e.time.time);
  append16(out, e.time.date);
  append32(out, e.crc);
  append32(out, static_cast<uint32_t>(e.data.size()));
  append32(out, e.uncompressed_size);
  append16(out, static_cast<uint16_t>(item.name.size()));
}

}  // namespace

std::vector<std::string> check_extractable(const std::vector<FolderItem>& items) {
  if (items.size() > MAX_ENTRIES)
    throw ToolError("the folders hold " + std::to_string(items.size()) +
                    " files and folders; the stub takes at most 65535 entries");
  std::map<std::string, const FolderItem*> by_capitals;
  std::vector<std::string> problems;
  uint64_t total = 0;
  for (const FolderItem& item : items) {
    if (item.size > MAX_FILE_SIZE)
      throw ToolError("'" + item.source + "' is 4 GiB or larger; the stub takes smaller files");
    check_host_name(item.name, problems);
    // A folder clashes with a file or folder of its name in other case. Two files that clash
    // are found with every other name problem once the names are in the target code page.
    std::string key = code_pages::capitals_of(item.name);
    if (item.folder) key.pop_back();
    const auto [earlier, fresh] = by_capitals.emplace(key, &item);
    if (!fresh && (item.folder || earlier->second->folder))
      problems.push_back("the names " + quoted_name(earlier->second->name) + " and " +
                         quoted_name(item.name) +
                         " differ only in case, which Windows does not tell apart");
    total += item.size;
  }
  if (total > MAX_FILE_SIZE)
    throw ToolError("the files hold more than 4 GiB together, more than the stub can count");
  return problems;
}

Bytes write_zip(const std::vector<FolderItem>& items, const ZipWriteSettings& settings) {
  std::vector<Encoded> encoded = encode_all(items, settings);
  Bytes zip;
  Bytes directory;
  for (size_t i = 0; i < items.size(); ++i) {
    const FolderItem& item = items[i];
    Encoded& e = encoded[i];
    if (zip.size() > UINT32_MAX) throw ToolError("the archive would be larger than 4 GiB");
    const uint32_t offset = static_cast<uint32_t>(zip.size());

    append32(zip, SIG_LOCAL);
    append_common_fields(zip, item, e);
    append16(zip, 0);  // extra field
    append_bytes(zip, item.name.data(), item.name.size());
    append_bytes(zip, e.data.data(), e.data.size());

    append32(directory, SIG_CENTRAL);
    append16(directory, VERSION_MADE_BY);
    append_common_fields(directory, item, e);
    append16(directory, 0);  // extra field
    append16(directory, 0);  // comment
    append16(directory, 0);  // disk
    append16(directory, 0);  // internal attributes
    append32(directory, (item.mode & 0xFFFF) << 16 | (item.folder ? MSDOS_FOLDER_ATTRIBUTE : 0));
    append32(directory, offset);
    append_bytes(directory, item.name.data(), item.name.size());
    Bytes().swap(e.data);  // the archive has its copy now
  }
  if (zip.size() + directory.size() > UINT32_MAX)
    throw ToolError("the archive would be larger than 4 GiB");
  const uint32_t directory_offset = static_cast<uint32_t>(zip.size());
  zip.insert(zip.end(), directory.begin(), directory.end());
  append32(zip, SIG_END);
  append16(zip, 0);  // this disk
  append16(zip, 0);  // the directory's disk
  append16(zip, static_cast<uint16_t>(items.size()));
  append16(zip, static_cast<uint16_t>(items.size()));
  append32(zip, static_cast<uint32_t>(directory.size()));
  append32(zip, directory_offset);
  append16(zip, 0);  // comment
  return zip;
}
