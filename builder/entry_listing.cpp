// The per-entry lines of -v.
#include "builder/entry_listing.h"

#include <cmath>

#include "builder/desktop_session.h"
#include "builder/text_output.h"
#include "builder/verbosity.h"
#include "builder/zip_encryption.h"
#include "builder/zip_format.h"
#include "builder/zip_intake.h"

// Turns an entry's plain and packed sizes into the text that verbose output shows beside its name.
// The adding lines and the detail text take their percentage from the same function, so equal
// sizes read alike in both. Below verbose, the adding lines and the detail of the entry being
// written stop before any formatting.
std::string packing_text(uint64_t plain_size, uint64_t packed_size, bool deflated) {
  uint64_t percent = 0;
  // Keeps the unsigned subtraction from wrapping and the division from a zero size; 3,000 bytes
  // packed to 90 give 100 * 2910 / 3000 = 97.
  if (plain_size > 0 && packed_size < plain_size) {
    const long double saved = static_cast<long double>(plain_size - packed_size);
    percent =
        static_cast<uint64_t>(std::llround(100 * saved / static_cast<long double>(plain_size)));
  }
  return std::string(deflated ? "deflated " : "stored ") + std::to_string(percent) + "%";
}

void list_added(const std::string& name, uint64_t plain_size, uint64_t packed_size, bool deflated) {
  if (verbosity() != Verbosity::verbose) return;
  say(stdout, "  adding: ", escaped(name), " (", packing_text(plain_size, packed_size, deflated),
      ")\n");
}

void list_added(const IntakeEntry& entry) {
  // Left in, the header would count as packed data and understate the saving.
  const uint32_t header = entry.encrypted ? ENCRYPTION_HEADER_BYTES : 0;
  list_added(entry.text, entry.uncompressed_size, entry.compressed_size - header,
             entry.method == METHOD_DEFLATED);
}

std::string entry_detail(uint64_t plain_size, uint64_t packed_size, bool deflated) {
  return " (" + with_commas(plain_size) + (plain_size == 1 ? " byte, " : " bytes, ") +
         packing_text(plain_size, packed_size, deflated) + ")";
}

std::string detail_of_entry_being_written() {
  if (verbosity() != Verbosity::verbose) return "";
  const EntryBeingWritten entry = entry_being_written();
  return entry_detail(entry.plain_size, entry.packed_size, entry.deflated);
}
