// The start-up fixture: program images, the simulated drive C: and the abort point.
#include "tests/support/program_fixture.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "extract/extraction_state.h"
#include "startup/abort_point.h"
#include "startup/program_rerun.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"

namespace {

// Builds a small self-extracting program in memory and readies the program under test to run on
// it. make_program_image lays out stub, header strings and archive, then fills in the
// configuration block once the offsets are known. install writes those bytes to the simulated
// drive and copies the same values into stub_config, so file and memory agree. SetUp has to run
// first, because it creates the folder and resets the globals that these steps change.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Works on a copy, so the caller's stub_crc field keeps its value. start must not exceed
// archive_start, or the unsigned length wraps round.
uint32_t covered_crc(const Bytes& bytes, uint32_t archive_start, size_t marker_at, size_t start) {
  Bytes copy(bytes.begin(), bytes.begin() + archive_start);
  std::memset(copy.data() + marker_at + CONFIG_STUB_CRC, 0, 4);
  return static_cast<uint32_t>(crc32(0, copy.data() + start, archive_start - start));
}

ProgramImage make_program_image(const ImageRecipe& recipe) {
  ProgramImage image;
  image.recipe = recipe;
  Bytes& b = image.bytes;
  // stub_size must leave room for the PE fields written at PE_OFFSET and for the whole
  // configuration block at marker_at; nothing here checks it.
  b.assign(recipe.stub_size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, PE_OFFSET);
  std::memcpy(b.data() + PE_OFFSET, "PE\0\0", 4);
  put32(b, PE_OFFSET + 40, recipe.entry_point);
  std::memcpy(b.data() + recipe.marker_at, STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE);

  // With the default recipe the strings begin at 2048, five empty ones take five zero bytes, and
  // the archive starts at 2053. Without a header, header_offset stays 0 and the archive starts at
  // 2048.
  if (recipe.with_header) {
    image.header_offset = static_cast<uint32_t>(b.size());
    for (const std::string& s : recipe.header_strings) {
      b.insert(b.end(), s.begin(), s.end());
      b.push_back(0);
    }
  }
  image.archive_start = static_cast<uint32_t>(b.size());
  Bytes archive = recipe.archive;
  if (archive.empty()) {
    archive = {'P', 'K', 5, 6};
    archive.resize(22, 0);
  }
  // The last end record; an archive cut before it has none to check.
  for (size_t i = 0; i + 4 <= archive.size(); i++) {
    if (archive[i] == 'P' && archive[i + 1] == 'K' && archive[i + 2] == 5 && archive[i + 3] == 6)
      image.end_record_offset = image.archive_start + static_cast<uint32_t>(i);
  }
  b.insert(b.end(), archive.begin(), archive.end());

  size_t m = recipe.marker_at;
  put32(b, m + CONFIG_ARCHIVE_START, image.archive_start);
  put32(b, m + CONFIG_HEADER_OFFSET, image.header_offset);
  put32(b, m + CONFIG_END_RECORD, image.end_record_offset);
  put32(b, m + CONFIG_OPTIONS, recipe.options);
  put16(b, m + CONFIG_COMPLETION_MARK, recipe.complete ? COMPLETION_MARK_FINISHED : 0);
  put32(b, m + CONFIG_RESERVED_44, RESERVED_44_VALUE);
  put32(b, m + CONFIG_ENTRY_POINT_RVA, recipe.entry_point);
  size_t start =
      (recipe.options & OPT_CRC_FROM_SECTIONS) ? PE_OFFSET + PE_HEADERS_BEFORE_SECTIONS : 0;
  // Comes after the other fields are written, because the CRC covers them. Its own field counts as
  // zero, so storing the result on the next line does not invalidate it.
  image.stub_crc = recipe.with_crc ? covered_crc(b, image.archive_start, m, start) : 0;
  put32(b, m + CONFIG_STUB_CRC, image.stub_crc);
  return image;
}

// Leaves just the marker and reserved_44 set; the fields that depend on an image wait for
// configure.
void reset_stub_config() {
  StubConfig& config = const_cast<StubConfig&>(stub_config);
  std::memset(&config, 0, sizeof config);
  std::memcpy(config.marker, STUB_CONFIG_MARKER, STUB_CONFIG_MARKER_SIZE);
  config.reserved_44 = RESERVED_44_VALUE;
}

void ProgramTest::SetUp() {
  DesktopTest::SetUp();
  char pattern[] = "/tmp/sfx-startup-XXXXXX";
  folder = mkdtemp(pattern);
  desktop::map_drive('C', folder.string());
  reset_stub_config();
  reset_program_state();
  allocate_text_blocks();
}

void ProgramTest::TearDown() {
  release_run_resources();
  release_text_blocks();
  std::filesystem::remove_all(folder);
  DesktopTest::TearDown();
}

// The folder and its files survive, so a program written earlier is still there once C: is mapped
// again.
void ProgramTest::restart_desktop() {
  desktop::reset();
  report_desktop_complaints_as_failures();
  desktop::map_drive('C', folder.string());
  extraction.archive_file = 0;  // the reset closed every handle
  extraction.output_file = 0;
}

void ProgramTest::write_program(const Bytes& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is handed on.
  std::ofstream(program_file(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  desktop::set_module_path("C:\\SETUP.EXE");
  std::strcpy(extraction.archive_path, "C:\\SETUP.EXE");
}

void ProgramTest::configure(const ProgramImage& image) {
  StubConfig& config = const_cast<StubConfig&>(stub_config);
  config.stub_crc = image.stub_crc;
  config.archive_start = image.archive_start;
  config.header_offset = image.header_offset;
  config.end_record_offset = image.end_record_offset;
  config.options = image.recipe.options;
  config.completion_mark = image.recipe.complete ? COMPLETION_MARK_FINISHED : 0;
  config.entry_point_rva = image.recipe.entry_point;
}

void ProgramTest::install(const ProgramImage& image) {
  write_program(image.bytes);
  configure(image);
}

int ProgramTest::run(const std::function<void()>& step) {
  // Static, so that abort_point_in_force still points at a living object after run returns.
  static AbortPoint point;
  abort_point_in_force = &point;
  // Yields 0 when the point is armed, and step runs. A jump back to the point arrives here a
  // second time with a nonzero value, and run returns unwind_code.
  if (PLATFORM_SETJMP(point.buffer) != 0) return unwind_code;
  step();
  return 0;
}
