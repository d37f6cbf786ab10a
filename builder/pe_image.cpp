// PE section editing: the headers the builder reads, the checks before appending, the append.
#include "builder/pe_image.h"

#include <algorithm>
#include <cstring>

#include "builder/file_io.h"
#include "builder/tool_error.h"

namespace {

// Offsets that the PE format fixes; PE32 only, since the stub is a 32-bit program.
enum : uint32_t {
  // Where the DOS header stores the file offset of the PE signature.
  DOS_E_LFANEW = 60,
  PE_FILE_HEADER = 4,  // after the 4-byte signature
  // The FILE_ values count from the file header, which starts behind the signature.
  FILE_MACHINE = 0,
  FILE_SECTION_COUNT = 2,
  FILE_OPTIONAL_SIZE = 16,
  FILE_HEADER_SIZE = 20,
  // The OPT_ values count from the start of the optional header.
  OPT_MAGIC = 0,
  OPT_INITIALIZED_DATA = 8,
  OPT_ENTRY_POINT = 16,
  OPT_SECTION_ALIGNMENT = 32,
  OPT_FILE_ALIGNMENT = 36,
  OPT_SIZE_OF_IMAGE = 56,
  OPT_SIZE_OF_HEADERS = 60,
  OPT_CHECKSUM = 64,
  OPT_DIRECTORY_COUNT = 92,
  OPT_DIRECTORIES = 96,
  // An index, not an offset: its entry lies at 96 + 8 * 4 = 128 in the optional header.
  DIRECTORY_CERTIFICATE = 4,
  PE32_MAGIC = 0x10B,
  MACHINE_I386 = 0x14C,
  SECTION_HEADER_SIZE = 40,
};

// v & (v - 1) clears the lowest set bit: 512 & 511 is 0, while 600 & 599 leaves 592. Zero needs
// its own test, as it would pass and later serve as a divisor.
bool power_of_two(uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

PeImage read_pe_image(const Bytes& file, const std::string& what) {
  FileView view(file);
  return read_pe_image(view, what);
}

// Follows the headers in file order, each giving the place of the next, and tests every pointer
// from the view for null before reading through it.
PeImage read_pe_image(FileView& file, const std::string& what) {
  // Always throws; the return type is there so that callers can write "return refuse(...)".
  const auto refuse = [&](const std::string& why) -> PeImage {
    throw ToolError(what + " is not a 32-bit Windows program: " + why);
  };
  const uint8_t* dos = file.bytes(0, 64);
  if (!dos || dos[0] != 'M' || dos[1] != 'Z') return refuse("no MZ header");
  PeImage image;
  image.pe_header = get32(dos + DOS_E_LFANEW);
  const uint8_t* signature = file.bytes(image.pe_header, PE_FILE_HEADER + FILE_HEADER_SIZE);
  if (!signature || std::memcmp(signature, "PE\0\0", 4) != 0) return refuse("no PE signature");
  const uint8_t* fh = signature + PE_FILE_HEADER;
  image.machine = get16(fh + FILE_MACHINE);
  const uint16_t count = get16(fh + FILE_SECTION_COUNT);
  image.optional_header_size = get16(fh + FILE_OPTIONAL_SIZE);
  image.optional_header = image.pe_header + PE_FILE_HEADER + FILE_HEADER_SIZE;
  if (image.machine != MACHINE_I386) return refuse("not an i386 program");
  // 96 bytes hold all the fixed fields read below; the data directories behind them may be
  // missing.
  const uint8_t* opt = image.optional_header_size < OPT_DIRECTORIES
                           ? nullptr
                           : file.bytes(image.optional_header, image.optional_header_size);
  if (!opt) return refuse("optional header missing or cut short");
  if (get16(opt + OPT_MAGIC) != PE32_MAGIC) return refuse("not a PE32 optional header");
  image.entry_point_rva = get32(opt + OPT_ENTRY_POINT);
  image.section_alignment = get32(opt + OPT_SECTION_ALIGNMENT);
  image.file_alignment = get32(opt + OPT_FILE_ALIGNMENT);
  image.size_of_image = get32(opt + OPT_SIZE_OF_IMAGE);
  image.size_of_headers = get32(opt + OPT_SIZE_OF_HEADERS);
  const uint32_t directories = get32(opt + OPT_DIRECTORY_COUNT);
  const uint32_t certificate = OPT_DIRECTORIES + 8 * DIRECTORY_CERTIFICATE;
  // Both the declared count and the header's length must cover the entry; otherwise the two fields
  // stay zero, which check_section_can_be_appended takes as no certificate.
  if (directories > DIRECTORY_CERTIFICATE && certificate + 8 <= image.optional_header_size) {
    image.certificate_offset = get32(opt + certificate);
    image.certificate_size = get32(opt + certificate + 4);
  }
  if (!power_of_two(image.file_alignment) || !power_of_two(image.section_alignment))
    return refuse("alignments are not powers of two");

  // The table starts where the declared size ends, which need not be the usual size of a PE32
  // optional header.
  image.section_table = image.optional_header + image.optional_header_size;
  const uint8_t* table = file.bytes(image.section_table, size_t{count} * SECTION_HEADER_SIZE);
  if (!table) return refuse("section table cut short");
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* sh = table + i * SECTION_HEADER_SIZE;
    PeSection s;
    // A name of exactly 8 bytes has no NUL, so the length is capped.
    s.name.assign(reinterpret_cast<const char*>(sh), strnlen(reinterpret_cast<const char*>(sh), 8));
    s.virtual_size = get32(sh + 8);
    s.virtual_address = get32(sh + 12);
    s.raw_size = get32(sh + 16);
    s.raw_pointer = get32(sh + 20);
    s.characteristics = get32(sh + 36);
    // A section without raw data takes no room in the file, so its pointer must not count. The sum
    // is made in 64 bits to keep it from wrapping.
    if (s.raw_size != 0)
      image.raw_end = std::max<uint64_t>(image.raw_end, uint64_t{s.raw_pointer} + s.raw_size);
    image.sections.push_back(s);
  }
  if (image.sections.empty()) return refuse("no sections");
  // Also guarantees that raw_end is not above the file's length, on which the subtraction in
  // check_section_can_be_appended relies.
  if (image.raw_end > file.length())
    return refuse("a section's raw data runs past the end of the file");
  return image;
}

// The pointer leads into image.sections and lasts only as long as that vector is unchanged. Stored
// names have at most 8 bytes, so a longer name never matches.
const PeSection* find_section(const PeImage& image, const std::string& name) {
  for (const PeSection& s : image.sections)
    if (s.name == name) return &s;
  return nullptr;
}

void check_section_can_be_appended(const Bytes& file, const PeImage& image,
                                   const std::string& name) {
  if (find_section(image, name))
    throw ToolError("the stub already has a '" + name +
                    "' section: it is a self-extractor, not a stub");
  if (image.certificate_offset != 0 || image.certificate_size != 0)
    throw ToolError("the stub carries a certificate (signed programs cannot take a section)");
  // The new section's data starts at the end of the file, so that must also be the end of the last
  // section.
  if (file.size() != image.raw_end)
    throw ToolError("the stub has " + std::to_string(file.size() - image.raw_end) +
                    " bytes after its last section");
  // The file's length becomes the new section's raw pointer, which has to be a multiple of the
  // alignment.
  if (file.size() % image.file_alignment != 0)
    throw ToolError("the stub's length " + std::to_string(file.size()) +
                    " is not a multiple of its file alignment " +
                    std::to_string(image.file_alignment));

  // The new header goes right behind the table; that slot must be inside the headers, before
  // any section's data, and unused.
  const uint64_t slot = image.section_table + uint64_t{SECTION_HEADER_SIZE} * image.sections.size();
  // The lower of the declared header size and the first raw data. With a table at 0x178 and four
  // sections, the slot is 0x178 + 4 * 40 = 0x218 and ends at 0x240, which fits below 0x400.
  uint64_t headers_end = image.size_of_headers;
  for (const PeSection& s : image.sections)
    if (s.raw_size != 0) headers_end = std::min<uint64_t>(headers_end, s.raw_pointer);
  bool free =
      slot + SECTION_HEADER_SIZE <= headers_end && fits(slot, SECTION_HEADER_SIZE, file.size());
  // Runs only when the slot lies inside the file; a byte other than zero means something else is
  // stored there.
  for (uint64_t i = 0; free && i < SECTION_HEADER_SIZE; ++i) free = file[slot + i] == 0;
  if (!free) throw ToolError("the stub's headers have no room for one more section header");
}

uint64_t add_section_header(Bytes& file, const PeImage& image, const std::string& name,
                            uint64_t raw_pointer, uint64_t payload_size, uint32_t characteristics) {
  const uint64_t raw_size = align_up(payload_size, image.file_alignment);
  uint64_t virtual_address = 0;
  for (const PeSection& s : image.sections) {
    const uint64_t extent = std::max(s.virtual_size, s.raw_size);
    virtual_address = std::max(
        virtual_address, align_up(uint64_t{s.virtual_address} + extent, image.section_alignment));
  }
  const uint64_t virtual_size = align_up(raw_size, image.section_alignment);
  if (raw_pointer + raw_size > UINT32_MAX || virtual_address + virtual_size > UINT32_MAX)
    throw ToolError("the self-extractor would be larger than 4 GiB");

  uint8_t* sh = &file[image.section_table + SECTION_HEADER_SIZE * image.sections.size()];
  std::memset(sh, 0, SECTION_HEADER_SIZE);
  std::memcpy(sh, name.data(), std::min<size_t>(name.size(), 8));
  put32(sh + 8, static_cast<uint32_t>(virtual_size));
  put32(sh + 12, static_cast<uint32_t>(virtual_address));
  put32(sh + 16, static_cast<uint32_t>(raw_size));
  put32(sh + 20, static_cast<uint32_t>(raw_pointer));
  put32(sh + 36, characteristics);

  uint8_t* fh = &file[image.pe_header + PE_FILE_HEADER];
  put16(fh + FILE_SECTION_COUNT, static_cast<uint16_t>(image.sections.size() + 1));
  uint8_t* opt = &file[image.optional_header];
  put32(opt + OPT_SIZE_OF_IMAGE, static_cast<uint32_t>(virtual_address + virtual_size));
  put32(opt + OPT_INITIALIZED_DATA,
        get32(opt + OPT_INITIALIZED_DATA) + static_cast<uint32_t>(raw_size));
  // The old sum no longer describes the file; zero says "none", which the loader accepts for
  // programs, rather than a value that is wrong.
  put32(opt + OPT_CHECKSUM, 0);
  return raw_size;
}

void append_section(Bytes& file, const PeImage& image, const std::string& name,
                    const Bytes& payload, uint32_t characteristics) {
  const uint64_t raw_pointer = file.size();
  const uint64_t raw_size =
      add_section_header(file, image, name, raw_pointer, payload.size(), characteristics);
  file.insert(file.end(), payload.begin(), payload.end());
  file.resize(static_cast<size_t>(raw_pointer + raw_size), 0);
}
