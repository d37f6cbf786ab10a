// ZIP intake: refuses what the stub cannot read and normalises what it can.
#include "builder/zip_intake.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstring>

#include "builder/file_io.h"
#include "builder/header_fields.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "platform/host/code_pages.h"

namespace {

// position is where the record lies in the input, while directory_offset is the value written in
// it. take_in_zip compares the two to find how far the archive was shifted within the file.
struct EndRecord {
  uint64_t position = 0;
  uint16_t entries = 0;
  uint32_t directory_size = 0;
  uint32_t directory_offset = 0;
};

// A copy of `size` bytes at `pos`, which stays valid while the view reads on; the fields of a
// record are looked at while other records are read.
Bytes copy_of(FileView& zip, uint64_t pos, size_t size) {
  const uint8_t* p = zip.bytes(pos, size);
  if (!p) throw ToolError("the archive ended while it was read");
  return Bytes(p, p + size);
}

uint16_t read16(FileView& zip, uint64_t pos) {
  const uint8_t* p = zip.bytes(pos, 2);
  if (!p) throw ToolError("the archive ended while it was read");
  return get16(p);
}

uint32_t read32(FileView& zip, uint64_t pos) {
  const uint8_t* p = zip.bytes(pos, 4);
  if (!p) throw ToolError("the archive ended while it was read");
  return get32(p);
}

// Where the file's last byte that is not zero ends: 0 for a file of zeros.
uint64_t end_of_nonzero(FileView& zip) {
  uint64_t used = zip.length();
  while (used > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(used, zip.piece()));
    const uint8_t* p = zip.bytes(used - n, n);
    if (!p) throw ToolError("the archive ended while it was read");
    size_t zeros = 0;
    while (zeros < n && p[n - 1 - zeros] == 0) ++zeros;
    used -= zeros;
    if (zeros < n) break;
  }
  return used;
}

// The positions from `highest` down to `lowest` where the end record's signature starts, read a
// window at a time.
std::vector<uint64_t> end_signatures(FileView& zip, uint64_t lowest, uint64_t highest) {
  std::vector<uint64_t> found;
  for (uint64_t top = highest + 1; top > lowest;) {
    const uint64_t from = top - std::min<uint64_t>(top - lowest, zip.piece());
    // Each window reaches 3 bytes past its last position, to hold the signature that starts there.
    const uint8_t* p = zip.bytes(from, static_cast<size_t>(top - from) + 3);
    if (!p) throw ToolError("the archive ended while it was read");
    for (uint64_t pos = top; pos-- > from;)
      if (get32(p + (pos - from)) == SIG_END) found.push_back(pos);
    top = from;
  }
  return found;
}

EndRecord find_end_record(FileView& zip) {
  const uint64_t size = zip.length();
  // Writers that block their output (bsdtar on a pipe) pad it with zeros after the end record;
  // the record's comment must reach at least the last non-zero byte.
  const uint64_t used = end_of_nonzero(zip);
  if (size >= END_SIZE) {
    const uint64_t reach = END_SIZE + 0xFFFF;
    const uint64_t lowest = used > reach ? used - reach : 0;
    const std::vector<uint64_t> candidates = lowest <= size - END_SIZE
                                                 ? end_signatures(zip, lowest, size - END_SIZE)
                                                 : std::vector<uint64_t>();
    // A comment may itself contain the signature; the true record is the last one whose
    // comment covers everything up to the padding.
    for (uint64_t pos : candidates) {
      const Bytes record = copy_of(zip, pos, END_SIZE);
      const uint8_t* p = record.data();
      const uint64_t record_end = pos + END_SIZE + get16(p + ER_COMMENT_LENGTH);
      if (record_end > size || record_end < used) continue;
      EndRecord end;
      end.position = pos;
      end.entries = get16(p + ER_ENTRIES);
      end.directory_size = get32(p + ER_DIRECTORY_SIZE);
      end.directory_offset = get32(p + ER_DIRECTORY_OFFSET);
      // ZIP64 first: its end record marks the disk numbers too as kept elsewhere (0xFFFF),
      // which is not a set of disks.
      const bool locator =
          pos >= ZIP64_LOCATOR_SIZE && read32(zip, pos - ZIP64_LOCATOR_SIZE) == SIG_ZIP64_LOCATOR;
      if (locator || end.directory_size == 0xFFFFFFFF || end.directory_offset == 0xFFFFFFFF ||
          get16(p + ER_DISK) == 0xFFFF || get16(p + ER_DIRECTORY_DISK) == 0xFFFF)
        throw ToolError("the archive is in ZIP64 form, which the stub cannot read");
      if (get16(p + ER_DISK) != 0 || get16(p + ER_DIRECTORY_DISK) != 0 ||
          get16(p + ER_DISK_ENTRIES) != get16(p + ER_ENTRIES))
        throw ToolError(
            "the archive spans more than one disk; only single-file archives can be used");
      return end;
    }
    for (uint64_t pos : candidates) {
      const uint64_t record_end = pos + END_SIZE + read16(zip, pos + ER_COMMENT_LENGTH);
      if (record_end < used)
        throw ToolError("the archive has " + std::to_string(size - record_end) +
                        " stray bytes after its end of central directory record");
    }
  }
  throw ToolError("not a ZIP archive (no end of central directory record)");
}

// The stub never looks inside an extra field; a field that does not divide into whole blocks
// has no ZIP64 block to the builder either.
bool has_zip64_block(const uint8_t* extra, size_t length) {
  return find_extra_block(extra, length, EXTRA_ZIP64).has_value();
}

// The sizes a local header's ZIP64 block holds: uncompressed, then compressed.
bool zip64_local_sizes(const uint8_t* extra, size_t length, uint64_t& uncompressed,
                       uint64_t& compressed) {
  const std::optional<ExtraBlock> block = find_extra_block(extra, length, EXTRA_ZIP64);
  if (!block || block->size < 16) return false;
  uncompressed = get64(block->data);
  compressed = get64(block->data + 8);
  return true;
}

// What the central directory says about an entry, before its local header is looked at.
struct CentralEntry {
  std::string name;
  Bytes record;  // the whole header, as the input holds it
  // An offset in the input file, with the shift of a prefixed archive already added.
  uint64_t local_position = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
};

void check_extractable(const CentralEntry& e) {
  const std::string name = quoted_name(e.name);
  if (e.name.empty()) throw ToolError("the archive holds an entry with an empty name");
  if (e.method == METHOD_AES)
    throw ToolError(
        "entry " + name +
        " uses AES encryption; the stub knows only the traditional ZIP password scheme");
  if (e.flags & (FLAG_STRONG_ENCRYPTION | FLAG_MASKED_HEADERS))
    throw ToolError(
        "entry " + name +
        " uses strong encryption; the stub knows only the traditional ZIP password scheme");
  if (e.method != METHOD_STORED && e.method != METHOD_DEFLATED)
    throw ToolError("entry " + name + " is compressed with " + method_name(e.method) +
                    "; the stub extracts only stored and deflated entries");
  const char last = e.name.back();
  if ((last == '/' || last == '\\') && e.uncompressed_size != 0)
    throw ToolError("directory entry " + name + " holds data");
  if ((e.flags & FLAG_ENCRYPTED) && e.compressed_size < ENCRYPTION_HEADER_SIZE)
    throw ToolError("encrypted entry " + name + " is shorter than its encryption header");
}

// When a local header begins at `at`, before `limit`, the line that refuses it: the stub walks
// the local headers and would extract an entry that the central directory, which every other
// tool reads, does not list.
std::string unlisted_entry_at(FileView& zip, uint64_t at, uint64_t limit) {
  if (!fits(at, LOCAL_SIZE, limit) || read32(zip, at) != SIG_LOCAL) return "";
  const uint32_t name_length = read16(zip, at + LH_NAME_LENGTH);
  const Bytes name_bytes = fits(at + LOCAL_SIZE, name_length, limit)
                               ? copy_of(zip, at + LOCAL_SIZE, name_length)
                               : Bytes();
  const std::string name(name_bytes.begin(), name_bytes.end());
  return "the archive holds an entry " + quoted_name(name) + " (its local header at " +
         std::to_string(at) +
         ") that its central directory does not list; the stub would extract it unseen";
}

// An entry between the central directory and the end record: the directory is where the end
// record's offset says, not where its size measures back from the end record, and a local
// header follows it.
std::string unlisted_after_directory(FileView& zip, const EndRecord& end) {
  uint64_t pos = end.directory_offset;
  for (unsigned i = 0; i < end.entries; ++i) {
    if (!fits(pos, CENTRAL_SIZE, end.position)) return "";
    const uint8_t* p = zip.bytes(pos, CENTRAL_SIZE);
    if (!p || get32(p) != SIG_CENTRAL) return "";
    pos += uint64_t{CENTRAL_SIZE} + get16(p + CH_NAME_LENGTH) + get16(p + CH_EXTRA_LENGTH) +
           get16(p + CH_COMMENT_LENGTH);
  }
  return unlisted_entry_at(zip, pos, end.position);
}

std::vector<CentralEntry> read_central_directory(FileView& zip, const EndRecord& end,
                                                 uint64_t directory_start, uint64_t base) {
  std::vector<CentralEntry> entries;
  uint64_t pos = directory_start;
  for (unsigned i = 0; i < end.entries; ++i) {
    const std::string which = "central directory header " + std::to_string(i + 1);
    if (!fits(pos, CENTRAL_SIZE, end.position) || read32(zip, pos) != SIG_CENTRAL) {
      const std::string unlisted = unlisted_after_directory(zip, end);
      if (!unlisted.empty()) throw ToolError(unlisted);
      throw ToolError(which + " is missing or damaged");
    }
    const Bytes fixed = copy_of(zip, pos, CENTRAL_SIZE);
    const uint32_t name_length = get16(&fixed[CH_NAME_LENGTH]);
    const uint32_t size = CENTRAL_SIZE + name_length + get16(&fixed[CH_EXTRA_LENGTH]) +
                          get16(&fixed[CH_COMMENT_LENGTH]);
    if (!fits(pos, size, end.position)) throw ToolError(which + " runs into the end record");
    CentralEntry e;
    e.record = copy_of(zip, pos, size);
    const uint8_t* p = e.record.data();
    e.name.assign(reinterpret_cast<const char*>(p + CENTRAL_SIZE), name_length);
    e.flags = get16(p + CH_FLAGS);
    e.method = get16(p + CH_METHOD);
    e.crc = get32(p + CH_CRC);
    e.compressed_size = get32(p + CH_COMPRESSED);
    e.uncompressed_size = get32(p + CH_UNCOMPRESSED);
    const uint32_t local_offset = get32(p + CH_LOCAL_OFFSET);
    const uint16_t disk = get16(p + CH_DISK);
    if (e.compressed_size == 0xFFFFFFFF || e.uncompressed_size == 0xFFFFFFFF ||
        local_offset == 0xFFFFFFFF || disk == 0xFFFF ||
        has_zip64_block(p + CENTRAL_SIZE + name_length, get16(p + CH_EXTRA_LENGTH)))
      throw ToolError("entry " + quoted_name(e.name) +
                      " is in ZIP64 form, which the stub cannot read");
    if (disk != 0)
      throw ToolError(
          "the archive spans more than one disk; only single-file archives can be used");
    check_extractable(e);
    e.local_position = base + local_offset;
    if (e.local_position >= directory_start)
      throw ToolError("entry " + quoted_name(e.name) +
                      " points at a local header inside the central directory");
    entries.push_back(std::move(e));
    pos += size;
  }
  if (pos != end.position) {
    const std::string unlisted = unlisted_entry_at(zip, pos, end.position);
    if (!unlisted.empty()) throw ToolError(unlisted);
  }
  if (pos != end.position)
    throw ToolError("the central directory's size in the end record does not match its " +
                    std::to_string(end.entries) + " headers");
  return entries;
}

// How long the data descriptor after an entry's data is: each form is tried against the
// central directory's values, and the one that ends where the next record starts wins.
uint32_t descriptor_length(FileView& zip, const CentralEntry& e, uint64_t data_end, uint64_t next,
                           bool zip64_sizes) {
  struct Form {
    bool signed_form;
    bool wide;
  };
  const Form forms[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  bool values_seen = false;
  for (const Form& f : forms) {
    if (f.wide && !zip64_sizes) continue;
    const uint32_t length = (f.signed_form ? 4 : 0) + 4 + (f.wide ? 16 : 8);
    if (!fits(data_end, length, zip.length())) continue;
    const Bytes descriptor = copy_of(zip, data_end, length);
    const uint8_t* p = descriptor.data();
    if (f.signed_form) {
      if (get32(p) != SIG_DESCRIPTOR) continue;
      p += 4;
    }
    const bool match =
        get32(p) == e.crc &&
        (f.wide ? get64(p + 4) == e.compressed_size && get64(p + 12) == e.uncompressed_size
                : get32(p + 4) == e.compressed_size && get32(p + 8) == e.uncompressed_size);
    if (!match) continue;
    values_seen = true;
    if (data_end + length == next) return length;
  }
  if (values_seen)
    throw ToolError("entry " + quoted_name(e.name) +
                    " is not directly followed by the next record");
  throw ToolError("the data descriptor of entry " + quoted_name(e.name) +
                  " is missing or disagrees with the central directory");
}

IntakeEntry take_in_entry(FileView& zip, const CentralEntry& e, uint64_t next) {
  const std::string name = quoted_name(e.name);
  const uint64_t pos = e.local_position;
  if (!fits(pos, LOCAL_SIZE, next) || read32(zip, pos) != SIG_LOCAL)
    throw ToolError("the local header of entry " + name + " is missing or damaged");
  const Bytes fixed = copy_of(zip, pos, LOCAL_SIZE);
  const uint32_t name_length = get16(&fixed[LH_NAME_LENGTH]);
  const uint32_t extra_length = get16(&fixed[LH_EXTRA_LENGTH]);
  if (!fits(pos, uint64_t{LOCAL_SIZE} + name_length + extra_length, next))
    throw ToolError("the local header of entry " + name + " runs into the next record");
  const Bytes local = copy_of(zip, pos, LOCAL_SIZE + name_length + extra_length);
  const uint8_t* p = local.data();
  const uint16_t flags = get16(p + LH_FLAGS);
  if (name_length != e.name.size() || std::memcmp(p + LOCAL_SIZE, e.name.data(), name_length) != 0)
    throw ToolError(
        "the local header of entry " + name + " names a different entry, " +
        quoted_name(std::string(reinterpret_cast<const char*>(p + LOCAL_SIZE), name_length)) +
        ", which the stub would extract instead");
  if (get16(p + LH_METHOD) != e.method || (flags & FLAG_ENCRYPTED) != (e.flags & FLAG_ENCRYPTED))
    throw ToolError("the local header of entry " + name + " disagrees with the central directory");

  const uint8_t* extra = p + LOCAL_SIZE + name_length;
  const bool zip64_sizes = has_zip64_block(extra, extra_length);
  const bool streamed = flags & FLAG_DESCRIPTOR;
  if (!streamed) {
    // Sizes that did not fit the local header's fields sit in the ZIP64 block; the central
    // directory has already shown that they fit 32 bits.
    uint64_t compressed = get32(p + LH_COMPRESSED);
    uint64_t uncompressed = get32(p + LH_UNCOMPRESSED);
    bool agree = true;
    if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF)
      agree = zip64_local_sizes(extra, extra_length, uncompressed, compressed);
    agree = agree && get32(p + LH_CRC) == e.crc && compressed == e.compressed_size &&
            uncompressed == e.uncompressed_size;
    if (!agree)
      throw ToolError("the local header of entry " + name +
                      " disagrees with the central directory");
  }

  const uint64_t data = pos + LOCAL_SIZE + name_length + extra_length;
  if (!fits(data, e.compressed_size, next))
    throw ToolError("the data of entry " + name + " runs into the next record");
  const uint64_t data_end = data + e.compressed_size;
  const uint64_t end =
      streamed ? data_end + descriptor_length(zip, e, data_end, next, zip64_sizes) : data_end;
  if (end != next) {
    const std::string unlisted = unlisted_entry_at(zip, end, next);
    if (!unlisted.empty()) throw ToolError(unlisted);
    throw ToolError("entry " + name + " is followed by " + std::to_string(next - end) +
                    " bytes that belong to no record");
  }

  IntakeEntry out;
  out.name = e.name;
  out.text = e.name;
  out.data_offset = data;
  out.crc = e.crc;
  out.compressed_size = e.compressed_size;
  out.uncompressed_size = e.uncompressed_size;
  out.method = e.method;
  out.encrypted = flags & FLAG_ENCRYPTED;
  // The password check byte of an encrypted streamed entry is taken from its time field, so
  // such an entry must stay streamed; every other descriptor can go.
  out.descriptor = streamed && out.encrypted;

  const Bytes kept_extra = zip64_sizes ? without_extra_blocks(extra, extra_length, {EXTRA_ZIP64})
                                       : Bytes(extra, extra + extra_length);
  out.local_header.assign(p, p + LOCAL_SIZE + name_length);
  uint8_t* h = out.local_header.data();
  put16(h + LH_FLAGS, out.descriptor ? flags : static_cast<uint16_t>(flags & ~FLAG_DESCRIPTOR));
  put32(h + LH_CRC, e.crc);
  put32(h + LH_COMPRESSED, e.compressed_size);
  put32(h + LH_UNCOMPRESSED, e.uncompressed_size);
  put16(h + LH_EXTRA_LENGTH, static_cast<uint16_t>(kept_extra.size()));
  out.local_header.insert(out.local_header.end(), kept_extra.begin(), kept_extra.end());

  out.central_header = e.record;
  uint8_t* c = out.central_header.data();
  const uint16_t central_flags = get16(c + CH_FLAGS);
  put16(c + CH_FLAGS, out.descriptor ? static_cast<uint16_t>(central_flags | FLAG_DESCRIPTOR)
                                     : static_cast<uint16_t>(central_flags & ~FLAG_DESCRIPTOR));
  return out;
}

}  // namespace

std::string quoted_name(const std::string& name) {
  // Cut at a character's end, so that a character is never shown as bytes that are not UTF-8.
  size_t at = 0;
  while (at < name.size() && at < 60) code_pages::next_character(name, at);
  return "'" + escaped(std::string_view(name).substr(0, at)) + (at < name.size() ? "..." : "") +
         "'";
}

std::string method_name(uint16_t method) {
  switch (method) {
    case 0:
      return "stored";
    case 1:
      return "Shrink";
    case 6:
      return "Implode";
    case 8:
      return "deflated";
    case 9:
      return "Deflate64";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 93:
      return "Zstandard";
    case 95:
      return "XZ";
    case 98:
      return "PPMd";
    case 99:
      return "AES";
    default:
      return "method " + std::to_string(method);
  }
}

IntakeArchive take_in_zip(FileView& zip) {
  const EndRecord end = find_end_record(zip);
  if (uint64_t{end.directory_size} + end.directory_offset > end.position)
    throw ToolError("the end record places the central directory outside the file");
  const uint64_t directory_start = end.position - end.directory_size;
  // Offsets count from the archive's first byte, which is not the file's first byte when
  // something was put in front of the archive without adjusting them.
  const uint64_t base = directory_start - end.directory_offset;
  const std::vector<CentralEntry> central = read_central_directory(zip, end, directory_start, base);

  std::vector<size_t> by_position(central.size());
  for (size_t i = 0; i < by_position.size(); ++i) by_position[i] = i;
  std::sort(by_position.begin(), by_position.end(), [&](size_t a, size_t b) {
    return central[a].local_position < central[b].local_position;
  });

  IntakeArchive archive;
  archive.central_order.resize(central.size());
  for (size_t k = 0; k < by_position.size(); ++k) {
    const CentralEntry& e = central[by_position[k]];
    const uint64_t next =
        k + 1 < by_position.size() ? central[by_position[k + 1]].local_position : directory_start;
    if (next == e.local_position)
      throw ToolError("entries " + quoted_name(e.name) + " and " +
                      quoted_name(central[by_position[k + 1]].name) + " share one local header");
    archive.entries.push_back(take_in_entry(zip, e, next));
    archive.central_order[by_position[k]] = k;
    archive.total_uncompressed += e.uncompressed_size;
    archive.any_encrypted = archive.any_encrypted || archive.entries.back().encrypted;
  }
  archive.dropped_prefix =
      central.empty() ? directory_start : central[by_position[0]].local_position;
  archive.comment =
      copy_of(zip, end.position + END_SIZE, read16(zip, end.position + ER_COMMENT_LENGTH));
  if (archive.total_uncompressed > UINT32_MAX)
    throw ToolError("the entries hold more than 4 GiB together, more than the stub can count");
  return archive;
}
