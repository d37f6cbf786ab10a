// The compressed catalog and password dialog template in the program's data; the build step
// generates their definitions.
#pragma once

#include "platform/win32.h"

enum {
  CATALOG_ENTRY_COUNT = 53,     // the 52 texts, then the main dialog template
  CATALOG_TEMPLATE_ENTRY = 52,  // its offset is also the length of the text part
  CATALOG_BLOCK_SIZE = 5619,
  // The loader keeps the block's last two bytes as guards, so the inflated catalog must end
  // before them.
  CATALOG_INFLATED_LIMIT = 5617,
  // Start-up copies this much from the main dialog template; the copy must end inside the block.
  MAIN_TEMPLATE_COPY_SIZE = 1024,
  TEMPLATE_TAIL_ZEROS = 8,  // after each template in its stream
};

// Offset of each entry in the inflated catalog; CATALOG_ENTRY_COUNT values.
extern const DWORD* const message_offsets;
// Raw DEFLATE streams: the texts with the main template, and the password template.
extern const BYTE* const catalog_stream;
extern const DWORD catalog_stream_length;
extern const BYTE* const password_stream;
extern const DWORD password_stream_length;
