// An intact self-extractor taken apart into the stretches its archive is made of, in file
// order, and what the stub's walk meets when the file ends inside one of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "builder/byte_io.h"

enum class Stretch {
  signature,     // of any record
  local_header,  // the 26 bytes after a local signature
  local_name,
  local_extra,        // passed over by a seek
  encryption_header,  // the first 12 bytes of an encrypted entry's data
  data,
  descriptor,      // passed over by a seek
  central_header,  // the 42 bytes after a central signature
  central_name,
  central_rest,  // extra field and comment, passed over
  end_header,    // the 18 bytes after the end record's signature
  end_comment,   // passed over
  padding,       // after the end record, to the end of the file
};

struct Piece {
  Stretch what;
  size_t begin, end;  // file offsets
  int entry;          // index into SfxRecords::entries for the pieces of a local entry, else -1
};

struct Entry {
  std::string name;
  size_t header = 0;  // offset of the local header's signature
  bool folder = false;
  bool stored = false;
  bool encrypted = false;
  bool descriptor = false;
};

struct SfxRecords {
  size_t archive_start = 0;
  size_t end_record = 0;  // offset of the end record's signature
  size_t block_at = 0;    // offset of the configuration block
  std::vector<Piece> pieces;
  std::vector<Entry> entries;
  int files = 0;  // file entries, each of which a complete run extracts
};

// Reads the layout of a self-extractor the builder made; the archive must be intact.
SfxRecords read_records(const Bytes& file);

// The piece a file offset lies in.
const Piece& piece_at(const SfxRecords& records, size_t offset);

// How a walk that starts at the archive goes when the file ends after `length` bytes and no
// start-up check looks at the end record first: the code of the read error it stops with (0:
// none, the walk reaches its end), and how many files it has extracted by then.
struct CutWalk {
  int read_error = 0;
  int files = 0;
};
CutWalk walk_cut_at(const SfxRecords& records, size_t length);
