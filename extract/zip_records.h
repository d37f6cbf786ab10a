// Byte layouts of the ZIP records the walker reads, each as it follows its 4-byte signature.
#pragma once

#include "platform/win32.h"

#pragma pack(push, 1)

// Local file header after its signature (26 bytes).
struct LocalHeader {
  WORD version_needed;
  WORD flags;  // bit 0: encrypted; bit 3: a data descriptor follows the data
  WORD method;
  WORD mod_time;
  WORD mod_date;
  DWORD crc32;
  // The compressed size; counted down while the entry's data is read, so that this one field
  // is also the input side's count of bytes still to come.
  DWORD compressed_left;
  // The uncompressed size; counted down as the entry's output is written, so that output the
  // header did not declare is caught before it reaches the file.
  DWORD uncompressed_left;
  WORD name_length;
  WORD extra_length;
};

// Central directory header after its signature (42 bytes).
struct CentralHeader {
  WORD version_made_by;
  WORD version_needed;
  WORD flags;
  WORD method;
  WORD mod_time;
  WORD mod_date;
  DWORD crc32;
  DWORD compressed_size;
  DWORD uncompressed_size;
  WORD name_length;
  WORD extra_length;
  WORD comment_length;
  WORD disk_number_start;
  WORD internal_attributes;
  DWORD external_attributes;
  DWORD local_header_offset;
};

// End of central directory record after its signature (18 bytes).
struct EndRecord {
  WORD disk_number;
  WORD central_directory_disk;
  WORD entries_on_disk;
  WORD entries_total;
  DWORD central_directory_size;
  DWORD central_directory_offset;
  WORD comment_length;
};

#pragma pack(pop)

static_assert(sizeof(LocalHeader) == 26, "local header block");
static_assert(sizeof(CentralHeader) == 42, "central header block");
static_assert(sizeof(EndRecord) == 18, "end record block");

enum {
  FLAG_ENCRYPTED = 0x0001,
  FLAG_DATA_DESCRIPTOR = 0x0008,
  METHOD_STORED = 0,
  METHOD_DEFLATED = 8,
  MAX_ENTRY_NAME = 200,
  DATA_DESCRIPTOR_SIZE = 16,
  ENCRYPTION_HEADER_SIZE = 12
};
