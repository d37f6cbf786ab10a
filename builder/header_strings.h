// The five strings between the stub and the archive: their limits, their bytes, and back.
#pragma once

#include <optional>
#include <string>

#include "builder/byte_io.h"

struct HeaderStrings {
  std::string folder;   // default destination folder
  std::string note;     // kept by the stub, never shown
  std::string prompt;   // question asked before the dialog
  std::string caption;  // the prompt's caption and, if asked, the dialog's title
  std::string info;     // the text shown for -info
};

// The five strings, each with its NUL; refuses a string over its limit, a NUL inside one, or a
// block over the stub's buffer. Strings are single-byte text and are stored byte for byte.
Bytes encode_header_strings(const HeaderStrings& strings);

// Splits a stored block back into its strings; nullopt unless it is exactly five NUL-ended
// strings.
std::optional<HeaderStrings> decode_header_strings(const uint8_t* block, size_t size);
