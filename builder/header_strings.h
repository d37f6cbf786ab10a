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

// Each string's option, its place in HeaderStrings and the most bytes the stub takes of it, in
// the order the stub reads them.
struct HeaderField {
  const char* option;
  std::string HeaderStrings::*member;
  size_t limit;
};
extern const HeaderField header_fields[5];

// The five strings, each with its NUL; refuses a string over its limit, a NUL inside one, or a
// block over the stub's buffer. The strings are bytes in the target code page already and are
// stored byte for byte; their limits count bytes.
Bytes encode_header_strings(const HeaderStrings& strings);

// Splits a stored block back into its strings; nullopt unless it is exactly five NUL-ended
// strings.
std::optional<HeaderStrings> decode_header_strings(const uint8_t* block, size_t size);
