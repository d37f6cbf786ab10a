// Self-extractors for the e2e tests: made by sfxtool from a small ZIP, then changed byte by byte.
#include "tests/e2e/sfx_image.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "startup/stub_config.h"
#include "tests/e2e/subprocess.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Each group of offsets counts from its own base: DOS_NEW_HEADER from the start of the file, the
// PE_ values from the PE signature, OPTIONAL_ENTRY_POINT from the optional header, the SECTION_
// fields from their 40-byte table entry, and the END_RECORD_ values from the archive's end record.
enum {
  DOS_NEW_HEADER = 60,  // e_lfanew
  PE_SECTION_COUNT = 6,
  PE_OPTIONAL_SIZE = 20,
  PE_OPTIONAL_HEADER = 24,
  OPTIONAL_ENTRY_POINT = 16,
  SECTION_ENTRY_SIZE = 40,
  SECTION_VIRTUAL_SIZE = 8,
  SECTION_VIRTUAL_ADDRESS = 12,
  SECTION_RAW_SIZE = 16,
  SECTION_RAW_POINTER = 20,
  END_RECORD_SIZE = 22,
  END_RECORD_COMMENT_LENGTH = 20
};

const unsigned char kNop = 0x90;
// On x86 this is a whole instruction in one byte, so the address after it is again the start of an
// instruction.
const unsigned char kPushFramePointer = 0x55;

struct Section {
  uint32_t virtual_size, virtual_address, raw_size, raw_pointer;
};

// `pe` is the offset of the PE signature. The table follows the optional header, whose size is
// read from the file: with a size of 224 it starts at pe + 24 + 224 = pe + 248. A table that runs
// past the file ends in out_of_range from u16.
std::vector<Section> sections_of(const SfxImage& image, size_t pe) {
  const size_t table = pe + PE_OPTIONAL_HEADER + image.u16(pe + PE_OPTIONAL_SIZE);
  std::vector<Section> list;
  for (unsigned i = 0; i < image.u16(pe + PE_SECTION_COUNT); ++i) {
    const size_t at = table + i * SECTION_ENTRY_SIZE;
    list.push_back({image.u32(at + SECTION_VIRTUAL_SIZE), image.u32(at + SECTION_VIRTUAL_ADDRESS),
                    image.u32(at + SECTION_RAW_SIZE), image.u32(at + SECTION_RAW_POINTER)});
  }
  return list;
}

std::string failure_text(const std::string& what, const RunResult& r) {
  return what + " failed (" + r.status_text() + "): " + r.errors + r.output;
}

}  // namespace

SfxImage::SfxImage(std::vector<unsigned char> file) : bytes(std::move(file)) {
  // Looked up once and kept, so a change that shifts the bytes in front of the marker would leave
  // every config() offset wrong.
  block_ = find(std::string(STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE));
  pe_header();  // a file that is no PE image fails here rather than in a case
}

uint16_t SfxImage::u16(size_t at) const {
  if (at + 2 > bytes.size()) throw std::out_of_range("read beyond the file");
  // Low byte first, whatever the host's byte order: 34 12 reads as 0x1234.
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t SfxImage::u32(size_t at) const {
  return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16;
}

void SfxImage::set_u16(size_t at, uint16_t value) {
  if (at + 2 > bytes.size()) throw std::out_of_range("write beyond the file");
  bytes[at] = static_cast<unsigned char>(value);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void SfxImage::set_u32(size_t at, uint32_t value) {
  set_u16(at, static_cast<uint16_t>(value));
  set_u16(at + 2, static_cast<uint16_t>(value >> 16));
}

// `after` must not exceed the file size. A match may start at `after` itself, and the result
// counts from the start of the file, not from `after`.
size_t SfxImage::find(const std::string& text, size_t after) const {
  auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(after), bytes.end(),
                        text.begin(), text.end());
  if (at == bytes.end()) throw std::runtime_error("no \"" + text + "\" in the file");
  return static_cast<size_t>(at - bytes.begin());
}

size_t SfxImage::pe_header() const {
  const size_t pe = u32(DOS_NEW_HEADER);
  // The letters "PE" and two zero bytes, read low byte first.
  if (u32(pe) != 0x00004550) throw std::runtime_error("no PE header where the DOS header says");
  return pe;
}

size_t SfxImage::entry_point_field() const {
  return pe_header() + PE_OPTIONAL_HEADER + OPTIONAL_ENTRY_POINT;
}

size_t SfxImage::dos_program_text() const {
  const size_t at = find("DOS mode");
  // The DOS program lies in front of the PE header, so a first match behind that header is some
  // other text.
  if (at >= pe_header()) throw std::runtime_error("the DOS program has no message");
  return at;
}

size_t SfxImage::stub_padding_byte() const {
  const uint32_t stub_end = u32(config(CONFIG_HEADER_OFFSET));
  for (const Section& s : sections_of(*this, pe_header())) {
    // Only raw data longer than the virtual size ends in padding: with raw size 0x600 and virtual
    // size 0x5A0, the last 0x60 bytes are padding and the byte at raw_pointer + 0x5FF is tried.
    // Sections reaching past the stub's end are passed over.
    if (s.raw_size <= s.virtual_size || s.raw_pointer + s.raw_size > stub_end) continue;
    const size_t at = s.raw_pointer + s.raw_size - 1;
    // Requiring zero means that a caller who stores a letter here really changes the file.
    if (bytes[at] == 0) return at;
  }
  throw std::runtime_error("no section of the stub ends in padding");
}

size_t SfxImage::file_offset_of(uint32_t rva) const {
  for (const Section& s : sections_of(*this, pe_header())) {
    // The first test keeps the unsigned subtraction from wrapping. The smaller size is the limit
    // because memory beyond the raw size has no bytes in the file, and raw data beyond the virtual
    // size is padding. With virtual address 0x1000 and raw pointer 0x400, address 0x1234 gives
    // offset 0x634.
    if (rva >= s.virtual_address && rva - s.virtual_address < std::min(s.raw_size, s.virtual_size))
      return s.raw_pointer + (rva - s.virtual_address);
  }
  throw std::runtime_error("the address lies in no section's file data");
}

std::optional<uint32_t> SfxImage::equivalent_entry_point() const {
  const uint32_t entry = u32(entry_point_field());
  const size_t at = file_offset_of(entry);
  // An alignment no-op right in front of the entry just falls through into it.
  if (entry > 0 && bytes[at - 1] == kNop && file_offset_of(entry - 1) == at - 1) return entry - 1;
  // The entry never returns, so the frame pointer its prologue saves is never restored and the
  // push can be skipped.
  if (bytes[at] == kPushFramePointer) return entry + 1;
  // The start-up test turns this into CannotMake and skips its case.
  return std::nullopt;
}

void SfxImage::refresh_stub_crc() {
  if (u32(config(CONFIG_STUB_CRC)) == 0) return;  // a file without the check keeps none
  const uint32_t end = u32(config(CONFIG_ARCHIVE_START));
  // With this option the headers stay outside the CRC, so a changed entry point there does not
  // upset it; otherwise the sum starts at the file's first byte.
  const size_t start = (u32(config(CONFIG_OPTIONS)) & OPT_CRC_FROM_SECTIONS)
                           ? pe_header() + PE_HEADERS_BEFORE_SECTIONS
                           : 0;
  std::vector<unsigned char> covered(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                     bytes.begin() + end);
  // The CRC field lies inside the stretch it covers, so it counts as zero; otherwise the result
  // would depend on the value being replaced. Only the copy is cleared.
  std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(config(CONFIG_STUB_CRC) - start), 4, 0);
  set_u32(config(CONFIG_STUB_CRC),
          static_cast<uint32_t>(crc32(0, covered.data(), static_cast<uInt>(covered.size()))));
}

void SfxImage::insert_before_end_record(size_t count) {
  const size_t at = u32(config(CONFIG_END_RECORD));
  if (u32(at) != 0x06054B50) throw std::runtime_error("no end record where the block says");
  // Everything after the record and its comment counts as padding. This is measured before the
  // insertion moves the record.
  const size_t padding_from = at + END_RECORD_SIZE + u16(at + END_RECORD_COMMENT_LENGTH);
  const size_t padding = bytes.size() - padding_from;
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
  // The file keeps its length if there is enough padding: 4 bytes put in and 4 dropped. With only
  // 1 byte of padding it grows by 3.
  bytes.resize(bytes.size() - std::min(count, padding));
}

void SfxImage::save(const fs::path& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

SfxImage build_sfx(const fs::path& folder, const std::vector<std::string>& options) {
  fs::create_directories(folder);
  const fs::path zip = folder / "demo.zip", built = folder / "sfxtool-out.exe";
  // The temporary stream closes at the end of this statement, so the file is complete before zip
  // reads it. SignedUnzip compares the unzipped file with this same text.
  std::ofstream(folder / "readme.txt", std::ios::binary) << "A file to unzip.\r\n";
  fs::remove(zip);  // zip would add to an old one

  RunOptions in_folder;
  // Running zip inside the folder lets it store the plain name "readme.txt" without a path.
  in_folder.directory = folder.string();
  RunResult zipped = run_program({"zip", "-q", "-X", zip.string(), "readme.txt"}, in_folder);
  if (!zipped.succeeded()) throw std::runtime_error(failure_text("zip", zipped));

  std::vector<std::string> argv = {SFXTOOL_PATH,   "build", "-o",
                                   built.string(), "--zip", zip.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  RunResult made = run_program(argv);
  if (!made.succeeded()) throw std::runtime_error(failure_text("sfxtool build", made));

  // The image is a copy in memory; changes reach a file only through save().
  std::ifstream in(built, std::ios::binary);
  return SfxImage(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace e2e
