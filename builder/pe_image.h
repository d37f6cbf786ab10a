// Reading the headers of a PE32 program and appending one section of raw data to it.
#pragma once

#include <string>
#include <vector>

#include "builder/byte_io.h"

struct PeSection {
  std::string name;  // up to 8 bytes, without padding NULs
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_pointer = 0;
  uint32_t characteristics = 0;
};

struct PeImage {
  uint32_t pe_header = 0;        // e_lfanew: file offset of the "PE\0\0" signature
  uint32_t optional_header = 0;  // file offset of the optional header
  uint32_t section_table = 0;    // file offset of the first section header
  uint16_t machine = 0;
  uint16_t optional_header_size = 0;
  uint32_t entry_point_rva = 0;
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  uint32_t size_of_image = 0;
  uint32_t size_of_headers = 0;
  uint32_t certificate_offset = 0;  // data directory 4; a file offset, unlike the others
  uint32_t certificate_size = 0;
  uint64_t raw_end = 0;  // end of the furthest section's raw data
  std::vector<PeSection> sections;
};

// Parses the DOS header, the PE headers and the section table of a PE32 i386 program; anything
// else is refused. `what` names the file in the errors.
PeImage read_pe_image(const Bytes& file, const std::string& what);

class FileView;

// The same through a view of the file, reading only the headers.
PeImage read_pe_image(FileView& file, const std::string& what);

// The section of that name, or nullptr.
const PeSection* find_section(const PeImage& image, const std::string& name);

// Refuses a program to which a section cannot be appended as plain trailing data: no free slot
// for one more section header, a length off its file alignment, a certificate, bytes after the
// last section, or a section of `name` already present.
void check_section_can_be_appended(const Bytes& file, const PeImage& image,
                                   const std::string& name);

// Describes a new last section of `payload_size` bytes at `raw_pointer` (the file's end) in the
// headers that `file` holds, for a payload written separately; returns the section's raw size, to
// which the payload is padded with zeros. The file must have passed check_section_can_be_appended.
uint64_t add_section_header(Bytes& file, const PeImage& image, const std::string& name,
                            uint64_t raw_pointer, uint64_t payload_size, uint32_t characteristics);

// Appends `payload` (padded with zeros to the file alignment) as a new last section and updates
// the headers to cover it. The file must have passed check_section_can_be_appended.
void append_section(Bytes& file, const PeImage& image, const std::string& name,
                    const Bytes& payload, uint32_t characteristics);
