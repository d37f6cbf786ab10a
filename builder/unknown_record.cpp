// The ZIP records that the stub's walk stops at, by their signatures: the walk reads local and
// central headers and the end record, and takes anything else for damage.
#include "builder/unknown_record.h"

#include <cstdio>

#include "builder/byte_io.h"
#include "builder/zip_format.h"

namespace {

// Records of the format that a writer may put among those the walk reads.
const struct {
  uint32_t signature;
  const char* name;
} unread_records[] = {
    {SIG_ZIP64_END, "a ZIP64 end record"},        {SIG_ZIP64_LOCATOR, "a ZIP64 end record locator"},
    {SIG_DESCRIPTOR, "a data descriptor"},        {0x05054B50, "a central directory signature"},
    {0x08064B50, "an archive extra data record"},
};

}  // namespace

std::string unknown_record_text(uint64_t offset, const uint8_t first_bytes[4]) {
  char bytes[16];
  std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X", first_bytes[0], first_bytes[1],
                first_bytes[2], first_bytes[3]);
  const std::string at = "offset " + std::to_string(offset) + " of the file, at ";
  const uint32_t signature = get32(first_bytes);
  for (const auto& record : unread_records)
    if (record.signature == signature) return at + record.name + " (signature " + bytes + ")";
  return at + "an unknown record (its first bytes " + bytes + ")";
}
