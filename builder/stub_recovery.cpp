// Recovering the stub inside a self-extractor: the builder's and the signer's writes undone, a
// piece at a time, so that no stub part is ever held whole.
#include "builder/stub_recovery.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "builder/config_block.h"
#include "builder/file_io.h"
#include "builder/manifest.h"
#include "startup/stub_config.h"

namespace {

// The header fields that append_section and signing write, as offsets that the PE format fixes.
enum : uint32_t {
  FILE_SECTION_COUNT = 4 + 2,  // from the PE signature
  OPT_INITIALIZED_DATA = 8,    // from the optional header
  OPT_SIZE_OF_IMAGE = 56,
  OPT_CHECKSUM = 64,
  OPT_CERTIFICATE_ENTRY = 96 + 8 * 4,
  SECTION_HEADER_SIZE = 40,
  PIECE = 64 * 1024,  // even, so that the checksum's 16-bit words never straddle two pieces
};

struct Patch {
  uint64_t at = 0;
  Bytes bytes;
};

Bytes le16(uint16_t v) {
  Bytes b(2);
  put16(b.data(), v);
  return b;
}

Bytes le32(uint32_t v) {
  Bytes b(4);
  put32(b.data(), v);
  return b;
}

// The raw data append_section added: the section's, except in a set's program on .EXE volumes,
// whose section records only the whole blocks inside the file.
uint32_t added_raw_size(FileView& file, const PeImage& image, const PeSection& section,
                        uint64_t config_at) {
  const uint8_t* options = file.bytes(config_at + CONFIG_OPTIONS, 4);
  if (!options || !(get32(options) & OPT_EXE_VOLUMES)) return section.raw_size;
  return static_cast<uint32_t>(align_up(file.length() - section.raw_pointer, image.file_alignment));
}

// What append_section and signing changed in the headers, with the values the stub had there;
// the checksum goes back as zero, for the caller to sum the stub and put its value in. False
// when the section that carries the archive is not the last, as the builder puts it.
bool undo_appended_section(FileView& file, const PeImage& image, uint64_t config_at,
                           std::vector<Patch>& patches, uint64_t& stub_length) {
  const PeSection* section = find_section(image, SFX_SECTION_NAME);
  if (!section) {
    stub_length = file.length();  // a bare stub, which nothing was appended to
    return true;
  }
  if (section != &image.sections.back()) return false;
  stub_length = section->raw_pointer;
  const uint8_t* opt = file.bytes(image.optional_header, OPT_CHECKSUM + 4);
  if (!opt) return false;
  const uint32_t initialized = get32(opt + OPT_INITIALIZED_DATA);
  const uint32_t added = added_raw_size(file, image, *section, config_at);
  patches.push_back({image.pe_header + FILE_SECTION_COUNT,
                     le16(static_cast<uint16_t>(image.sections.size() - 1))});
  patches.push_back({image.optional_header + OPT_INITIALIZED_DATA, le32(initialized - added)});
  // The linker's size of image ends where the builder put the new section.
  patches.push_back({image.optional_header + OPT_SIZE_OF_IMAGE, le32(section->virtual_address)});
  patches.push_back({image.optional_header + OPT_CHECKSUM, le32(0)});
  if (image.certificate_offset != 0 || image.certificate_size != 0)
    patches.push_back({image.optional_header + OPT_CERTIFICATE_ENTRY, Bytes(8, 0)});
  const uint64_t slot =
      image.section_table + uint64_t{SECTION_HEADER_SIZE} * (image.sections.size() - 1);
  patches.push_back({slot, Bytes(SECTION_HEADER_SIZE, 0)});
  return true;
}

// The block after its marker as the stub's image starts with it (startup/stub_config_block.cpp):
// zero but for one reserved field.
Bytes initial_config_fields() {
  ConfigBlock initial;
  initial.reserved_44 = RESERVED_44_VALUE;
  Bytes block(CONFIG_SIZE, 0);
  write_config_block(block, 0, initial);
  return Bytes(block.begin() + STUB_CONFIG_MARKER_SIZE, block.end());
}

// Goes through the first `length` bytes of the file a piece at a time, with the patches laid
// over them. False when the file ends first.
bool visit_patched(FileView& file, uint64_t length, const std::vector<Patch>& patches,
                   const std::function<void(uint64_t at, const uint8_t* bytes, size_t n)>& visit) {
  Bytes piece;
  for (uint64_t at = 0; at < length; at += PIECE) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(PIECE, length - at));
    const uint8_t* bytes = file.bytes(at, n);
    if (!bytes) return false;
    piece.assign(bytes, bytes + n);
    for (const Patch& p : patches) {
      const uint64_t from = std::max(p.at, at), to = std::min(p.at + p.bytes.size(), at + n);
      if (from < to)
        std::memcpy(&piece[from - at], &p.bytes[from - p.at], static_cast<size_t>(to - from));
    }
    visit(at, piece.data(), n);
  }
  return true;
}

// The PE checksum as linkers write it: 16-bit words summed with their carries folded back in,
// then the length added; the checksum field itself counts as zero (the caller's patch).
class PeChecksum {
 public:
  void add(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; i += 2) {
      sum_ += i + 1 < n ? get16(bytes + i) : bytes[i];
      sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    }
  }
  uint32_t value(uint64_t length) const {
    return static_cast<uint32_t>(((sum_ & 0xFFFF) + (sum_ >> 16)) + length);
  }

 private:
  uint64_t sum_ = 0;
};

}  // namespace

std::optional<StubIdentity> recover_stub(FileView& file, const PeImage& image, uint64_t config_at) {
  std::vector<Patch> patches;
  uint64_t length = 0;
  if (!undo_appended_section(file, image, config_at, patches, length)) return std::nullopt;
  if (!fits(config_at, CONFIG_SIZE, length)) return std::nullopt;
  patches.push_back({config_at + STUB_CONFIG_MARKER_SIZE, initial_config_fields()});
  if (const std::optional<ManifestEdit> edit = administrator_edit(file, image))
    patches.push_back({edit->offset, Bytes(edit->original.begin(), edit->original.end())});

  const uint64_t checksum_at = image.optional_header + OPT_CHECKSUM;
  if (find_section(image, SFX_SECTION_NAME)) {
    PeChecksum sum;
    if (!visit_patched(file, length, patches,
                       [&sum](uint64_t, const uint8_t* bytes, size_t n) { sum.add(bytes, n); }))
      return std::nullopt;
    patches.push_back({checksum_at, le32(sum.value(length))});
  }

  StubIdentity id;
  id.size = length;
  const Bytes& builtin = builtin_stub();
  id.builtin = !builtin.empty() && builtin.size() == length;
  uLong crc = crc32(0L, Z_NULL, 0);
  if (!visit_patched(file, length, patches, [&](uint64_t at, const uint8_t* bytes, size_t n) {
        crc = crc32_z(crc, bytes, n);
        id.builtin = id.builtin && std::memcmp(bytes, &builtin[at], n) == 0;
      }))
    return std::nullopt;
  id.crc = static_cast<uint32_t>(crc);
  return id;
}
