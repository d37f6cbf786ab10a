// A record that the stub's walk over the archive does not read, named for a message.
#pragma once

#include <cstdint>
#include <string>

// "offset N of the file, at a ZIP64 end record (signature 50 4B 06 06)" for a record of the
// format that the walk does not read, or "..., at an unknown record (its first bytes ...)".
std::string unknown_record_text(uint64_t offset, const uint8_t first_bytes[4]);
