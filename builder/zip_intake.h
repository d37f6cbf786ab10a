// Taking in a ZIP archive: what the stub cannot extract is refused, the rest normalised.
#pragma once

#include <string>
#include <vector>

#include "builder/byte_io.h"

// One entry, its records already in the form the stub needs: the local header carries the
// CRC and sizes, and a data descriptor is kept (in its 16-byte signed form) only where the
// password check depends on it.
struct IntakeEntry {
  std::string name;  // the bytes the stub reads: the archive's, until they are converted
  // The name as UTF-8 text, for messages and for comparing names as Windows does; the bytes as
  // they stand until the names are converted.
  std::string text;
  bool name_refused = false;  // its name cannot be written in the target code page
  Bytes local_header;         // fixed part, name and extra field
  Bytes central_header;       // whole record; its local header offset is set when laid out
  uint64_t data_offset = 0;   // in the input archive
  uint64_t written_at = 0;    // where its local header went in the output
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint16_t method = 0;
  bool encrypted = false;
  bool descriptor = false;
};

struct IntakeArchive {
  std::vector<IntakeEntry> entries;   // in the order of their local headers in the file
  std::vector<size_t> central_order;  // indices into entries, in central directory order
  Bytes comment;                      // the archive comment, kept as it is
  uint64_t dropped_prefix = 0;        // bytes in front of the first local header, left out
  uint64_t total_uncompressed = 0;
  bool any_encrypted = false;
};

class FileView;

// Reads and checks the archive's records, a window at a time: the end record, the central
// directory, each local header and data descriptor, and the bytes between them (entries' data is
// not read); throws a ToolError that names the first thing the stub could not extract. The
// names' lengths are checked once they are in the target code page.
IntakeArchive take_in_zip(FileView& zip);

// "stored", "deflated", "BZip2", ... or "method N".
std::string method_name(uint16_t method);

// A name for a one-line message: in quotes, shown as escaped() shows a text, cut after 60 bytes.
std::string quoted_name(const std::string& name);
