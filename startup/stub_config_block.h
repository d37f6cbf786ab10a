// The configuration block as the stub sees it: filled in by the builder after linking.
#pragma once

#include "platform/win32.h"
#include "startup/stub_config.h"

#pragma pack(push, 1)
struct StubConfig {
  BYTE marker[STUB_CONFIG_MARKER_SIZE];
  DWORD stub_crc;
  DWORD archive_start;
  DWORD header_offset;
  DWORD end_record_offset;
  DWORD total_uncompressed;
  DWORD options;
  DWORD reserved_32;
  DWORD reserved_36;
  WORD reserved_40;
  WORD completion_mark;
  DWORD reserved_44;
  DWORD reserved_48;
  WORD reserved_52;
  DWORD entry_point_rva;
  WORD reserved_58;
};
#pragma pack(pop)

static_assert(sizeof(StubConfig) == CONFIG_SIZE, "configuration block size");
static_assert(__builtin_offsetof(StubConfig, options) == CONFIG_OPTIONS, "options offset");
static_assert(__builtin_offsetof(StubConfig, completion_mark) == CONFIG_COMPLETION_MARK,
              "completion mark offset");
static_assert(__builtin_offsetof(StubConfig, entry_point_rva) == CONFIG_ENTRY_POINT_RVA,
              "entry point offset");

// Volatile: the builder changes these bytes in the file, so every field must be read from memory
// at run time and never folded into the code.
extern volatile StubConfig stub_config;
