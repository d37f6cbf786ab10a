// The layout of the stub's configuration block and of the header strings, shared by the stub
// and the builder tool so that the two cannot drift apart.
#pragma once

// Byte offsets inside the 60-byte block; all fields little-endian and unsigned.
enum StubConfigLayout {
  CONFIG_SIZE = 60,
  CONFIG_MARKER = 0,          // 8 bytes: "QVR" 0x01 "sfx" 0x02
  CONFIG_STUB_CRC = 8,        // CRC-32 of the covered stretch, this field zero; 0 = none
  CONFIG_ARCHIVE_START = 12,  // file offset of the archive's first byte
  CONFIG_HEADER_OFFSET = 16,  // file offset of the header strings; 0 = none
  CONFIG_END_RECORD = 20,     // file offset of the end of central directory record; 0 = unchecked
  CONFIG_TOTAL_UNCOMPRESSED = 24,
  CONFIG_OPTIONS = 28,
  CONFIG_RESERVED_32 = 32,      // 0
  CONFIG_RESERVED_36 = 36,      // 0
  CONFIG_RESERVED_40 = 40,      // 2 bytes, 0
  CONFIG_COMPLETION_MARK = 42,  // 2 bytes; non-zero in a finished self-extractor
  CONFIG_RESERVED_44 = 44,      // 8
  CONFIG_RESERVED_48 = 48,      // 0
  CONFIG_RESERVED_52 = 52,      // 2 bytes, 0
  CONFIG_ENTRY_POINT_RVA = 54,  // the PE entry point the finished file names; not 4-aligned
  CONFIG_RESERVED_58 = 58       // 2 bytes, 0
};

#define STUB_CONFIG_MARKER "QVR\x01sfx\x02"
enum { STUB_CONFIG_MARKER_SIZE = 8, COMPLETION_MARK_FINISHED = 0xFFFF, RESERVED_44_VALUE = 8 };

enum StubOption {
  OPT_OVERWRITE = 0x2,
  OPT_CAPTION = 0x10,
  OPT_ENCRYPTED = 0x100,
  OPT_AUTO = 0x200,
  OPT_CRC_FROM_SECTIONS = 0x800,
  OPT_SPANNED = 0x1000,
  OPT_EXE_VOLUMES = 0x8000,
  OPT_CAPTION_TITLE = 0x40000,
  OPT_PROMPT_CHOICE = 0x80000,
  OPT_PROMPT_OK_CANCEL = 0x100000
};

// The header strings between stub and archive: five NUL-terminated strings in this order.
enum SfxHeaderLimits {
  HEADER_MAX_BLOCK = 1256,  // bytes, all five strings with their NULs
  HEADER_FOLDER_MAX = 260,  // characters, without the NUL
  HEADER_NOTE_MAX = 103,
  HEADER_PROMPT_MAX = 513,
  HEADER_CAPTION_MAX = 64,
  HEADER_INFO_MAX = 511
};

// The appended PE section that carries header and archive.
#define SFX_SECTION_NAME "_tarvex_"
enum { SFX_SECTION_CHARACTERISTICS = 0x42000040, SFX_FILE_ALIGNMENT = 512 };

// From the start of the section table, the CRC with OPT_CRC_FROM_SECTIONS starts at
// e_lfanew + this: the PE signature, the file header and the 224-byte optional header.
enum { PE_HEADERS_BEFORE_SECTIONS = 248 };
