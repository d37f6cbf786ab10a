// Laying a self-extractor's archive out on disks: records kept whole, data cut where a disk is
// full, disk numbers and offsets as a split archive records them.
#include "builder/spanned_set.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "builder/config_block.h"
#include "builder/file_io.h"
#include "builder/manifest.h"
#include "builder/pe_image.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "startup/stub_config.h"

namespace fs = std::filesystem;

namespace {

// A record, which a volume holds whole.
struct Piece {
  const uint8_t* data;
  size_t size;
  std::string what;  // names the record in an error
};

struct Placed {
  size_t volume = 0;
  uint64_t offset = 0;  // in the volume file
};

class Layout {
 public:
  Layout(uint64_t first_room, uint64_t first_base, uint64_t disk_size)
      : disk_size_(disk_size), first_base_(first_base) {
    rooms_.push_back(first_room);
    volumes_.emplace_back();
  }

  // Where a whole record goes: the rest of this volume when it fits there, else the next one.
  Placed place(const Piece& piece) {
    if (piece.size > room()) next_volume();
    if (piece.size > room())
      throw ToolError("a disk of " + std::to_string(disk_size_) + " bytes cannot hold " +
                      piece.what + " (" + std::to_string(piece.size) + " bytes)");
    const size_t v = volumes_.size() - 1;
    const Placed at{v, (v == 0 ? first_base_ : 0) + volumes_.back().size()};
    Bytes& volume = volumes_.back();
    volume.insert(volume.end(), piece.data, piece.data + piece.size);
    return at;
  }

  // Data fills what is left of this volume and goes on at the start of the next ones.
  void pour(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      if (room() == 0) next_volume();
      const size_t take = static_cast<size_t>(std::min<uint64_t>(room(), size - done));
      Bytes& v = volumes_.back();
      v.insert(v.end(), data + done, data + done + take);
      done += take;
    }
  }

  // Writes `bytes` into a placed record again, once its fields are known.
  void patch(const Placed& at, const Bytes& bytes) {
    const uint64_t start = at.offset - (at.volume == 0 ? first_base_ : 0);
    std::copy(bytes.begin(), bytes.end(), volumes_[at.volume].begin() + start);
  }

  std::vector<Bytes>& volumes() { return volumes_; }

 private:
  uint64_t room() const { return rooms_.back() - volumes_.back().size(); }
  void next_volume() {
    if (volumes_.size() == MAX_DISKS)
      throw ToolError("the set needs more than " + std::to_string(MAX_DISKS) + " disks of " +
                      std::to_string(disk_size_) + " bytes, the most that labels can number");
    volumes_.emplace_back();
    rooms_.push_back(disk_size_);
  }

  uint64_t disk_size_;
  uint64_t first_base_;  // where the first volume's bytes start in its file
  std::vector<uint64_t> rooms_;
  std::vector<Bytes> volumes_;
};

// The program file: the stub with the header and, for .EXE volumes, the first volume's bytes as
// its section. With .EXE volumes the file must end where that volume ends, since the archive goes
// on from the file's last byte to the next disk: the section's recorded raw data then stops at the
// last whole block inside the file, and the rest follows it unrecorded, as trailing data that the
// loader leaves alone.
Bytes program_file(const Bytes& stub, const Bytes& header, const Bytes& first_volume,
                   ConfigBlock config, const BuildSettings& settings, bool exe_volumes) {
  const PeImage image = read_pe_image(stub, "the stub");
  const size_t block_at = locate_config_block(stub);
  Bytes file = stub;
  Bytes payload = header;
  payload.insert(payload.end(), first_volume.begin(), first_volume.end());
  append_section(file, image, SFX_SECTION_NAME, payload, SFX_SECTION_CHARACTERISTICS);
  if (settings.require_administrator) require_administrator(file, image);
  if (exe_volumes) {
    file.resize(stub.size() + payload.size());
    uint8_t* section = &file[image.section_table + 40 * image.sections.size()];
    const uint32_t recorded =
        static_cast<uint32_t>(payload.size() / image.file_alignment * image.file_alignment);
    put32(section + 16, recorded);
  }
  write_config_block(file, block_at, config);
  if (settings.crc != StubCrc::none) {
    const size_t start = stub_crc_start(file, config.options);
    if (start >= config.archive_start)
      throw ToolError("the stub's section table lies beyond its end; there is nothing to sum");
    config.stub_crc = compute_stub_crc(file, start, config.archive_start, block_at);
    write_config_block(file, block_at, config);
  }
  return file;
}

Bytes end_record(uint16_t disk, uint16_t directory_disk, uint16_t on_disk, uint16_t entries,
                 uint32_t directory_size, uint32_t directory_offset, const Bytes& comment) {
  Bytes b;
  append32(b, SIG_END);
  append16(b, disk);
  append16(b, directory_disk);
  append16(b, on_disk);
  append16(b, entries);
  append32(b, directory_size);
  append32(b, directory_offset);
  append16(b, static_cast<uint16_t>(comment.size()));
  b.insert(b.end(), comment.begin(), comment.end());
  return b;
}

}  // namespace

std::string disk_label(size_t n) {
  char label[16];
  std::snprintf(label, sizeof label, "PKBACK# %03u", static_cast<unsigned>(n % 1000));
  return label;
}

uint64_t parse_disk_size(const std::string& text) {
  if (text == "floppy") return FLOPPY_SIZE;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::string unit = text.substr(digits);
  uint64_t scale = unit.empty()                 ? 1
                   : unit == "k" || unit == "K" ? 1024
                   : unit == "m" || unit == "M" ? 1048576
                                                : 0;
  if (digits == 0 || digits > 10 || scale == 0)
    throw UsageError(
        "--span takes a size in bytes, with k or m after it for KiB or MiB, or "
        "'floppy'; not '" +
        text + "'");
  const uint64_t size = std::stoull(text.substr(0, digits)) * scale;
  if (size == 0 || size > UINT32_MAX) throw UsageError("--span " + text + " is out of range");
  return size;
}

SpannedSet make_spanned_set(const Bytes& stub, const Bytes& zip, const BuildSettings& settings,
                            const SpanSettings& span) {
  const PeImage image = read_pe_image(stub, "the stub");
  check_section_can_be_appended(stub, image, SFX_SECTION_NAME);
  locate_config_block(stub);
  const CheckedContents contents = take_in_contents(zip, settings);
  const Bytes& header = contents.header;
  const IntakeArchive& archive = contents.archive;
  if (archive.total_uncompressed > UINT32_MAX)
    throw ToolError("the archive holds more than 4 GiB, which the stub cannot count");

  const uint64_t archive_start = stub.size() + header.size();
  // With .ZIP volumes disk 1 holds the program, padded to whole blocks, beside the first volume.
  const uint64_t program_size =
      span.exe_volumes ? archive_start : align_up(archive_start, image.file_alignment);
  if (program_size >= span.disk_size)
    throw ToolError("a disk of " + std::to_string(span.disk_size) +
                    " bytes cannot hold the program and its header (" +
                    std::to_string(program_size) + " bytes) with any of the archive on disk 1");
  Layout layout(span.disk_size - program_size, span.exe_volumes ? archive_start : 0,
                span.disk_size);

  // A split archive's first volume starts with the spanning signature.
  Bytes spanning;
  append32(spanning, SIG_DESCRIPTOR);
  layout.place({spanning.data(), spanning.size(), "the spanning signature"});

  std::vector<Placed> local_at;
  std::vector<Bytes> descriptors(archive.entries.size());
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const IntakeEntry& e = archive.entries[i];
    const uint8_t* data = zip.data() + e.data_offset;
    // The encryption header is read together with the local header, never from the next disk.
    const size_t kept =
        e.encrypted ? std::min<size_t>(ENCRYPTION_HEADER_SIZE, e.compressed_size) : 0;
    Bytes head = e.local_header;
    head.insert(head.end(), data, data + kept);
    const std::string what = "the local header of " + quoted_name(e.text);
    local_at.push_back(layout.place({head.data(), head.size(), what}));
    layout.pour(data + kept, e.compressed_size - kept);
    if (e.descriptor) {
      Bytes& d = descriptors[i];
      append32(d, SIG_DESCRIPTOR);
      append32(d, e.crc);
      append32(d, e.compressed_size);
      append32(d, e.uncompressed_size);
      layout.place({d.data(), d.size(), "the data descriptor of " + quoted_name(e.text)});
    }
  }

  std::vector<Bytes> centrals;
  for (size_t index : archive.central_order) {
    Bytes header_bytes = archive.entries[index].central_header;
    put16(&header_bytes[CH_DISK], static_cast<uint16_t>(local_at[index].volume));
    put32(&header_bytes[CH_LOCAL_OFFSET], static_cast<uint32_t>(local_at[index].offset));
    centrals.push_back(std::move(header_bytes));
  }
  std::vector<Placed> central_at;
  uint64_t directory_size = 0;
  for (size_t i = 0; i < centrals.size(); ++i) {
    const std::string what =
        "the central header of " + quoted_name(archive.entries[archive.central_order[i]].text);
    central_at.push_back(layout.place({centrals[i].data(), centrals[i].size(), what}));
    directory_size += centrals[i].size();
  }
  const uint16_t count = static_cast<uint16_t>(archive.entries.size());
  Bytes end = end_record(0, 0, 0, count, 0, 0, archive.comment);
  const Placed end_at = layout.place({end.data(), end.size(), "the end record"});
  const Placed directory_at = central_at.empty() ? end_at : central_at.front();
  uint16_t on_last = 0;
  for (const Placed& p : central_at) on_last += p.volume == end_at.volume ? 1 : 0;
  layout.patch(end_at, end_record(static_cast<uint16_t>(end_at.volume),
                                  static_cast<uint16_t>(directory_at.volume), on_last, count,
                                  static_cast<uint32_t>(directory_size),
                                  static_cast<uint32_t>(directory_at.offset), archive.comment));

  ConfigBlock config = finished_config_block();
  config.archive_start = static_cast<uint32_t>(archive_start);
  config.header_offset = static_cast<uint32_t>(stub.size());
  // The end record lies on the last disk, which the program never reads.
  config.end_record_offset = 0;
  config.total_uncompressed = static_cast<uint32_t>(archive.total_uncompressed);
  config.options = settings.options | OPT_SPANNED | (span.exe_volumes ? OPT_EXE_VOLUMES : 0);
  if (settings.caption_given) config.options |= OPT_CAPTION;
  if (archive.any_encrypted) config.options |= OPT_ENCRYPTED;
  if (settings.crc == StubCrc::from_sections) config.options |= OPT_CRC_FROM_SECTIONS;
  config.entry_point_rva = image.entry_point_rva;

  std::vector<Bytes>& volumes = layout.volumes();
  const std::string volume_name =
      fs::path(span.program_name).replace_extension(span.exe_volumes ? ".EXE" : ".ZIP").string();
  SpannedSet set;
  set.entries = archive.entries.size();
  for (size_t v = 0; v < volumes.size(); ++v) {
    Disk disk;
    disk.label = disk_label(v + 1);
    if (v == 0) {
      disk.files.push_back(
          {span.program_name, program_file(stub, header, span.exe_volumes ? volumes[0] : Bytes{},
                                           config, settings, span.exe_volumes)});
      if (!span.exe_volumes) disk.files.push_back({volume_name, std::move(volumes[0])});
    } else {
      disk.files.push_back({volume_name, std::move(volumes[v])});
    }
    set.disks.push_back(std::move(disk));
  }
  return set;
}

// ---- Split archives of other tools ----

namespace {

// The part before the last: name.z01, name.z02, ...
std::string part_path(const std::string& zip_path, size_t n) {
  char ext[8];
  std::snprintf(ext, sizeof ext, ".z%02u", static_cast<unsigned>(n));
  return fs::path(zip_path).replace_extension(ext).string();
}

// The end record's offset, searched from the end as far as the longest comment reaches.
std::optional<size_t> find_end_record(const Bytes& zip) {
  if (zip.size() < END_SIZE) return std::nullopt;
  const size_t lowest = zip.size() > END_SIZE + 0xFFFF ? zip.size() - END_SIZE - 0xFFFF : 0;
  for (size_t at = zip.size() - END_SIZE + 1; at-- > lowest;)
    if (get32(&zip[at]) == SIG_END) return at;
  return std::nullopt;
}

}  // namespace

bool is_split_archive(const std::string& zip_path) {
  std::error_code ec;
  return fs::exists(part_path(zip_path, 1), ec);
}

Bytes join_split_archive(const std::string& zip_path) {
  const Bytes last = read_whole_file(zip_path, "archive");
  const std::optional<size_t> end = find_end_record(last);
  if (!end) throw ToolError("'" + zip_path + "' has no end of central directory record");
  const size_t parts = get16(&last[*end + ER_DISK]) + size_t{1};
  // Each part's first byte within the joined archive.
  std::vector<uint64_t> starts;
  Bytes joined;
  for (size_t n = 1; n <= parts; ++n) {
    starts.push_back(joined.size());
    const Bytes part = n == parts ? last : read_whole_file(part_path(zip_path, n), "split part");
    joined.insert(joined.end(), part.begin(), part.end());
  }
  // The spanning signature that opens the first part is no record of the archive.
  size_t dropped = 0;
  if (joined.size() >= 4 && get32(joined.data()) == SIG_DESCRIPTOR) dropped = 4;
  const auto absolute = [&](uint16_t disk, uint32_t offset, const std::string& what) {
    if (disk >= parts) throw ToolError("the split archive names " + what + " on a part it lacks");
    const uint64_t at = starts[disk] + offset;
    if (at < dropped || at >= joined.size())
      throw ToolError("the split archive places " + what + " outside its parts");
    return static_cast<uint32_t>(at - dropped);
  };
  const size_t end_at = starts.back() + *end;
  uint8_t* e = &joined[end_at];
  const uint16_t entries = get16(e + ER_ENTRIES);
  uint64_t pos = absolute(get16(e + ER_DIRECTORY_DISK), get32(e + ER_DIRECTORY_OFFSET),
                          "its central directory") +
                 dropped;
  put32(e + ER_DIRECTORY_OFFSET, static_cast<uint32_t>(pos - dropped));
  put16(e + ER_DISK, 0);
  put16(e + ER_DIRECTORY_DISK, 0);
  put16(e + ER_DISK_ENTRIES, entries);
  for (uint16_t i = 0; i < entries; ++i) {
    if (!fits(pos, CENTRAL_SIZE, end_at) || get32(&joined[pos]) != SIG_CENTRAL)
      throw ToolError("the split archive's central directory header " + std::to_string(i + 1) +
                      " is missing");
    uint8_t* c = &joined[pos];
    put32(c + CH_LOCAL_OFFSET,
          absolute(get16(c + CH_DISK), get32(c + CH_LOCAL_OFFSET), "a local header"));
    put16(c + CH_DISK, 0);
    pos += uint64_t{CENTRAL_SIZE} + get16(c + CH_NAME_LENGTH) + get16(c + CH_EXTRA_LENGTH) +
           get16(c + CH_COMMENT_LENGTH);
  }
  joined.erase(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(dropped));
  return joined;
}
