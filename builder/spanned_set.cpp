// Laying a self-extractor's archive out on disks: records kept whole, data cut where a disk is
// full, disk numbers and offsets as a split archive records them.
#include "builder/spanned_set.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "builder/config_block.h"
#include "builder/disk_media.h"
#include "builder/file_io.h"
#include "builder/manifest.h"
#include "builder/pe_image.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "builder/zip_writer.h"
#include "startup/stub_config.h"

namespace fs = std::filesystem;

namespace {

// How much of an entry's data is copied at a time; a volume may be far larger.
const size_t COPY_PIECE = 256 * 1024;

struct Placed {
  size_t volume = 0;
  uint64_t offset = 0;  // in the volume file
};

// The files each volume goes into, as the layout reaches it: disk 1's program, then its .ZIP
// volume or with .EXE volumes the first volume in the program itself, then one volume file on
// each later disk.
struct VolumeFiles {
  DiskSetWriter& disks;
  const SpannedSet& set;
  const Bytes& program;  // the program file, or with .EXE volumes what comes before the volume
  const SpanSettings& span;
  std::string volume_name;
};

void start_volume(VolumeFiles& files, size_t v) {
  if (v > 0) files.disks.end_disk(v, files.set.disks[v - 1]);
  files.disks.begin_file(v + 1, v == 0 ? files.span.program_name : files.volume_name);
  if (v > 0) return;
  files.disks.write(files.program.data(), files.program.size());
  if (!files.span.exe_volumes) files.disks.begin_file(1, files.volume_name);
}

// The volumes filled in order. Without files it only counts, which lays the set out, with every
// check, before anything is written; with them it writes each byte where it counted it.
class Layout {
 public:
  Layout(uint64_t first_room, uint64_t first_base, uint64_t disk_size, VolumeFiles* files)
      : disk_size_(disk_size), first_base_(first_base), files_(files) {
    rooms_.push_back(first_room);
    sizes_.push_back(0);
    if (files_) start_volume(*files_, 0);
  }

  // Where a whole record of `size` bytes goes: the rest of this volume when it fits there, else
  // the next one.
  Placed reserve(uint64_t size, const std::string& what) {
    if (size > room()) next_volume();
    if (size > room())
      throw ToolError("a disk of " + std::to_string(disk_size_) + " bytes cannot hold " + what +
                      " (" + std::to_string(size) + " bytes)");
    const size_t v = sizes_.size() - 1;
    return {v, (v == 0 ? first_base_ : 0) + sizes_.back()};
  }

  Placed put(const Bytes& record, const std::string& what) {
    const Placed at = reserve(record.size(), what);
    write(record.data(), record.size());
    return at;
  }

  // Data fills what is left of this volume and goes on at the start of the next ones.
  void pour(const InputFile& zip, uint64_t from, uint64_t size, Bytes& piece) {
    while (size > 0) {
      if (room() == 0) next_volume();
      const size_t take = static_cast<size_t>(std::min<uint64_t>({room(), size, COPY_PIECE}));
      if (files_) {
        zip.read_at(from, take, piece);
        // The archive was checked whole, so it was cut while it was read.
        if (piece.size() != take)
          throw ToolError("the archive was cut short while the set was written");
        write(piece.data(), take);
      } else {
        sizes_.back() += take;
      }
      from += take;
      size -= take;
    }
  }

  const std::vector<uint64_t>& sizes() const { return sizes_; }

 private:
  uint64_t room() const { return rooms_.back() - sizes_.back(); }

  void write(const uint8_t* data, size_t size) {
    if (files_) files_->disks.write(data, size);
    sizes_.back() += size;
  }

  void next_volume() {
    if (sizes_.size() == MAX_DISKS)
      throw ToolError("the set needs more than " + std::to_string(MAX_DISKS) + " disks of " +
                      std::to_string(disk_size_) + " bytes, the most that labels can number");
    sizes_.push_back(0);
    rooms_.push_back(disk_size_);
    if (files_) start_volume(*files_, sizes_.size() - 1);
  }

  uint64_t disk_size_;
  uint64_t first_base_;  // where the first volume's bytes start in its file
  VolumeFiles* files_;
  std::vector<uint64_t> rooms_;
  std::vector<uint64_t> sizes_;  // the bytes in each volume so far
};

// The program file's bytes up to the archive: the stub with its section, configuration block
// and CRC, and the header. With .ZIP volumes that is the whole file, padded to whole blocks. With
// .EXE volumes the first volume follows in the same file, which must end where that volume ends,
// since the archive goes on from the file's last byte to the next disk: the section's recorded
// raw data then stops at the last whole block inside the file, and the rest follows it
// unrecorded, as trailing data that the loader leaves alone.
Bytes program_file(const Bytes& stub, const Bytes& header, uint64_t first_volume,
                   ConfigBlock config, const BuildSettings& settings, bool exe_volumes) {
  const PeImage image = read_pe_image(stub, "the stub");
  const size_t block_at = locate_config_block(stub);
  Bytes file = stub;
  if (exe_volumes) {
    const uint64_t payload = header.size() + first_volume;
    add_section_header(file, image, SFX_SECTION_NAME, file.size(), payload,
                       SFX_SECTION_CHARACTERISTICS);
    file.insert(file.end(), header.begin(), header.end());
    uint8_t* section = &file[image.section_table + 40 * image.sections.size()];
    put32(section + 16,
          static_cast<uint32_t>(payload / image.file_alignment * image.file_alignment));
  } else {
    append_section(file, image, SFX_SECTION_NAME, header, SFX_SECTION_CHARACTERISTICS);
  }
  if (settings.require_administrator) require_administrator(file, image);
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

namespace {

// Every record and the data between them, in the order the volumes hold them.
void lay_out(Layout& layout, const InputFile& zip, const IntakeArchive& archive, Bytes& piece) {
  // A split archive's first volume starts with the spanning signature.
  Bytes spanning;
  append32(spanning, SIG_DESCRIPTOR);
  layout.put(spanning, "the spanning signature");

  std::vector<Placed> local_at;
  for (const IntakeEntry& e : archive.entries) {
    // The encryption header is read together with the local header, never from the next disk.
    const size_t kept =
        e.encrypted ? std::min<size_t>(ENCRYPTION_HEADER_SIZE, e.compressed_size) : 0;
    Bytes head = e.local_header;
    const Bytes encryption = zip.read_at(e.data_offset, kept);
    if (encryption.size() != kept)
      throw ToolError("the archive was cut short while the set was written");
    head.insert(head.end(), encryption.begin(), encryption.end());
    local_at.push_back(layout.put(head, "the local header of " + quoted_name(e.text)));
    layout.pour(zip, e.data_offset + kept, e.compressed_size - kept, piece);
    if (e.descriptor) {
      Bytes d;
      append32(d, SIG_DESCRIPTOR);
      append32(d, e.crc);
      append32(d, e.compressed_size);
      append32(d, e.uncompressed_size);
      layout.put(d, "the data descriptor of " + quoted_name(e.text));
    }
  }

  std::vector<Placed> central_at;
  uint64_t directory_size = 0;
  for (size_t index : archive.central_order) {
    Bytes header_bytes = archive.entries[index].central_header;
    put16(&header_bytes[CH_DISK], static_cast<uint16_t>(local_at[index].volume));
    put32(&header_bytes[CH_LOCAL_OFFSET], static_cast<uint32_t>(local_at[index].offset));
    const std::string what = "the central header of " + quoted_name(archive.entries[index].text);
    central_at.push_back(layout.put(header_bytes, what));
    directory_size += header_bytes.size();
  }
  const uint16_t count = static_cast<uint16_t>(archive.entries.size());
  const Placed end_at = layout.reserve(END_SIZE + archive.comment.size(), "the end record");
  const Placed directory_at = central_at.empty() ? end_at : central_at.front();
  uint16_t on_last = 0;
  for (const Placed& p : central_at) on_last += p.volume == end_at.volume ? 1 : 0;
  layout.put(
      end_record(static_cast<uint16_t>(end_at.volume), static_cast<uint16_t>(directory_at.volume),
                 on_last, count, static_cast<uint32_t>(directory_size),
                 static_cast<uint32_t>(directory_at.offset), archive.comment),
      "the end record");
}

// The disks' labels and files, the sizes from the layout.
SpannedSet disks_of(const std::vector<uint64_t>& volumes, uint64_t program_size,
                    const SpanSettings& span, const std::string& volume_name) {
  SpannedSet set;
  for (size_t v = 0; v < volumes.size(); ++v) {
    Disk disk;
    disk.label = disk_label(v + 1);
    if (v == 0) {
      disk.files.push_back({span.program_name, program_size + (span.exe_volumes ? volumes[0] : 0)});
      if (!span.exe_volumes) disk.files.push_back({volume_name, volumes[0]});
    } else {
      disk.files.push_back({volume_name, volumes[v]});
    }
    set.disks.push_back(std::move(disk));
  }
  return set;
}

}  // namespace

SpannedSet write_spanned_set(const Bytes& stub, const InputFile& zip,
                             const CheckedContents& contents, const BuildSettings& settings,
                             const SpanSettings& span, DiskSetWriter& disks) {
  const PeImage image = read_pe_image(stub, "the stub");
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
  const uint64_t first_room = span.disk_size - program_size;
  const uint64_t first_base = span.exe_volumes ? archive_start : 0;
  Bytes piece;
  Layout counted(first_room, first_base, span.disk_size, nullptr);
  lay_out(counted, zip, archive, piece);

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

  const uint64_t first_volume = counted.sizes()[0];
  const Bytes program =
      program_file(stub, header, first_volume, config, settings, span.exe_volumes);
  const std::string volume_name =
      fs::path(span.program_name).replace_extension(span.exe_volumes ? ".EXE" : ".ZIP").string();
  SpannedSet set = disks_of(counted.sizes(), program.size(), span, volume_name);
  set.entries = archive.entries.size();

  VolumeFiles files{disks, set, program, span, volume_name};
  Layout written(first_room, first_base, span.disk_size, &files);
  lay_out(written, zip, archive, piece);
  disks.end_disk(set.disks.size(), set.disks.back());
  disks.complete();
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
std::optional<uint64_t> find_end_record(FileView& zip) {
  if (zip.length() < END_SIZE) return std::nullopt;
  const uint64_t lowest = zip.length() > END_SIZE + 0xFFFF ? zip.length() - END_SIZE - 0xFFFF : 0;
  const uint8_t* tail = zip.bytes(lowest, static_cast<size_t>(zip.length() - lowest));
  if (!tail) return std::nullopt;
  for (uint64_t at = zip.length() - END_SIZE + 1; at-- > lowest;)
    if (get32(tail + (at - lowest)) == SIG_END) return at;
  return std::nullopt;
}

// The joined archive's file, written at offsets that count the parts end to end. The spanning
// signature that may open the first part is no record of the archive: the first four bytes are
// held until they tell whether they are one, and left out if so.
struct JoinedFile {
  JoinedFile(const std::string& path, const std::string& output)
      : shown("cannot write the joined split archive beside '" + output + "': ") {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw ToolError(shown + strerror(errno));
  }
  ~JoinedFile() { close(fd); }
  JoinedFile(const JoinedFile&) = delete;
  JoinedFile& operator=(const JoinedFile&) = delete;

  int fd = -1;
  std::string shown;    // the start of a message
  uint64_t length = 0;  // of the parts so far
  uint8_t head[4] = {};
  uint64_t dropped = 0;
};

// `size` bytes at `at`, an offset in the parts joined end to end.
void write_joined(JoinedFile& j, uint64_t at, const uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n =
        pwrite(j.fd, data + done, size - done, static_cast<off_t>(at - j.dropped + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ToolError(j.shown + strerror(errno));
    done += static_cast<size_t>(n);
  }
}

void read_joined(JoinedFile& j, uint64_t at, uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n =
        pread(j.fd, data + done, size - done, static_cast<off_t>(at - j.dropped + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ToolError(j.shown + (n < 0 ? strerror(errno) : "it was cut short"));
    done += static_cast<size_t>(n);
  }
}

void append_joined(JoinedFile& j, const uint8_t* data, size_t size) {
  while (size > 0 && j.length < 4) {
    j.head[j.length++] = *data++;
    --size;
    if (j.length < 4) continue;
    if (get32(j.head) == SIG_DESCRIPTOR)
      j.dropped = 4;
    else
      write_joined(j, 0, j.head, 4);
  }
  write_joined(j, j.length, data, size);
  j.length += size;
}

// Joined archives shorter than the signature keep what they have.
void end_joined(JoinedFile& j) {
  if (j.length < 4) write_joined(j, 0, j.head, static_cast<size_t>(j.length));
}

void copy_part(JoinedFile& j, const InputFile& part, Bytes& piece) {
  for (uint64_t at = 0; at < part.length(); at += piece.size()) {
    part.read_at(at, COPY_PIECE, piece);
    if (piece.empty()) break;  // cut short while it was read
    append_joined(j, piece.data(), piece.size());
  }
}

}  // namespace

bool is_split_archive(const std::string& zip_path) {
  std::error_code ec;
  return fs::exists(part_path(zip_path, 1), ec);
}

TemporaryPath join_split_archive(const std::string& zip_path, const std::string& output) {
  const InputFile last(zip_path, "archive");
  FileView last_view(last);
  const std::optional<uint64_t> end = find_end_record(last_view);
  if (!end) throw ToolError("'" + zip_path + "' has no end of central directory record");
  const size_t parts = get16(last_view.bytes(*end + ER_DISK, 2)) + size_t{1};
  TemporaryPath temporary = temporary_beside(output, TemporaryPath::file);
  JoinedFile joined(temporary.path(), output);
  // Each part's first byte within the parts joined end to end.
  std::vector<uint64_t> starts;
  Bytes piece;
  for (size_t n = 1; n <= parts; ++n) {
    starts.push_back(joined.length);
    if (n == parts) {
      copy_part(joined, last, piece);
    } else {
      copy_part(joined, InputFile(part_path(zip_path, n), "split part"), piece);
    }
  }
  end_joined(joined);
  const uint64_t dropped = joined.dropped;
  const auto absolute = [&](uint16_t disk, uint32_t offset, const std::string& what) {
    if (disk >= parts) throw ToolError("the split archive names " + what + " on a part it lacks");
    const uint64_t at = starts[disk] + offset;
    if (at < dropped || at >= joined.length)
      throw ToolError("the split archive places " + what + " outside its parts");
    return static_cast<uint32_t>(at - dropped);
  };
  const uint64_t end_at = starts.back() + *end;
  uint8_t e[END_SIZE];
  read_joined(joined, end_at, e, END_SIZE);
  const uint16_t entries = get16(e + ER_ENTRIES);
  uint64_t pos = absolute(get16(e + ER_DIRECTORY_DISK), get32(e + ER_DIRECTORY_OFFSET),
                          "its central directory") +
                 dropped;
  put32(e + ER_DIRECTORY_OFFSET, static_cast<uint32_t>(pos - dropped));
  put16(e + ER_DISK, 0);
  put16(e + ER_DIRECTORY_DISK, 0);
  put16(e + ER_DISK_ENTRIES, entries);
  write_joined(joined, end_at, e, END_SIZE);
  for (uint16_t i = 0; i < entries; ++i) {
    uint8_t c[CENTRAL_SIZE];
    if (fits(pos, CENTRAL_SIZE, end_at)) read_joined(joined, pos, c, CENTRAL_SIZE);
    if (!fits(pos, CENTRAL_SIZE, end_at) || get32(c) != SIG_CENTRAL)
      throw ToolError("the split archive's central directory header " + std::to_string(i + 1) +
                      " is missing");
    put32(c + CH_LOCAL_OFFSET,
          absolute(get16(c + CH_DISK), get32(c + CH_LOCAL_OFFSET), "a local header"));
    put16(c + CH_DISK, 0);
    write_joined(joined, pos, c, CENTRAL_SIZE);
    pos += uint64_t{CENTRAL_SIZE} + get16(c + CH_NAME_LENGTH) + get16(c + CH_EXTRA_LENGTH) +
           get16(c + CH_COMMENT_LENGTH);
  }
  return temporary;
}
