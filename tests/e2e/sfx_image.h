// Self-extractors for the e2e tests: made by sfxtool from a small ZIP, then changed byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// A file that a case needs cannot be made from the stub this tree built; the case is skipped.
struct CannotMake : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A self-extractor's bytes, with the places that the start-up checks look at.
class SfxImage {
 public:
  explicit SfxImage(std::vector<unsigned char> bytes);

  std::vector<unsigned char> bytes;

  uint16_t u16(size_t at) const;
  uint32_t u32(size_t at) const;
  void set_u16(size_t at, uint16_t value);
  void set_u32(size_t at, uint32_t value);

  // Offsets in the file.
  size_t config_block() const { return block_; }  // its first marker
  size_t config(int field) const { return block_ + static_cast<size_t>(field); }
  size_t entry_point_field() const;  // AddressOfEntryPoint in the PE optional header
  size_t dos_program_text() const;   // a letter of the DOS program's message
  // A zero byte of the stub that no section's loaded image holds: the end of a section's raw
  // data beyond its virtual size.
  size_t stub_padding_byte() const;
  // The first byte of the text after `after` (an offset), or throws.
  size_t find(const std::string& text, size_t after = 0) const;

  // An address where the process can start as well as at the stub's own entry point, or none.
  std::optional<uint32_t> equivalent_entry_point() const;

  // Stores the stub CRC again over the file as it is now, as the builder computes it.
  void refresh_stub_crc();
  // Puts `count` zero bytes in front of the archive's end record (the recorded offset no
  // longer finds it) and drops as many bytes of the trailing padding as there are.
  void insert_before_end_record(size_t count);

  void save(const std::filesystem::path& path) const;

 private:
  size_t pe_header() const;
  size_t file_offset_of(uint32_t rva) const;

  size_t block_ = 0;
};

// A self-extractor made in `folder` by `sfxtool build` with these options, from a ZIP that `zip`
// made of one small text file; throws when a tool fails.
SfxImage build_sfx(const std::filesystem::path& folder, const std::vector<std::string>& options);

}  // namespace e2e
