// Tests that run the program on its own file: a program image of the test's making on drive C:,
// and the configuration block the code under test reads.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "startup/abort_point.h"
#include "tests/support/desktop_fixture.h"

using Bytes = std::vector<uint8_t>;

// A minimal program file laid out as the builder lays out a self-extractor: DOS header, PE
// headers, a stretch of "stub" holding the configuration marker, the header strings and an
// archive. Offsets are filled in by make_program_image.
struct ImageRecipe {
  bool with_header = true;
  std::vector<std::string> header_strings = {"", "", "", "", ""};
  Bytes archive;            // empty: one end record without entries
  size_t stub_size = 2048;  // bytes before the header strings
  size_t marker_at = 1024;  // where the configuration block sits in the stub
  uint32_t options = 0;
  uint32_t entry_point = 0x1234;  // what the PE header names and the block records
  bool with_crc = true;
  bool complete = true;
};

struct ProgramImage {
  Bytes bytes;
  uint32_t archive_start = 0;
  uint32_t header_offset = 0;
  uint32_t end_record_offset = 0;
  uint32_t stub_crc = 0;
  ImageRecipe recipe;
};

enum { PE_OFFSET = 128 };

ProgramImage make_program_image(const ImageRecipe& recipe = ImageRecipe{});
// The CRC over [start, archive_start) with the stub_crc field at `marker_at` zeroed.
uint32_t covered_crc(const Bytes& bytes, uint32_t archive_start, size_t marker_at, size_t start);

class ProgramTest : public DesktopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the image as C:\SETUP.EXE, makes it the program's path and copies its layout into the
  // program's configuration block.
  void install(const ProgramImage& image);
  void write_program(const Bytes& bytes);
  void configure(const ProgramImage& image);

  // A fresh desktop within one test (for tables of cases): drive C: as before, nothing open.
  void restart_desktop();

  // Runs `step` under an armed abort point: 0 when it returned, else the unwind code.
  int run(const std::function<void()>& step);

  // The program's bytes on the simulated drive.
  std::filesystem::path program_file() const { return folder / "SETUP.EXE"; }

  std::filesystem::path folder;
};

// Clears every field of the configuration block to what the linker leaves, marker included.
void reset_stub_config();
