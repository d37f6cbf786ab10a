// The lines of -v: each entry as a command adds it, writes it or checks it, with how it is packed.
#pragma once

#include <cstdint>
#include <string>

struct IntakeEntry;

// "deflated 63%" or "stored 0%": how much smaller the packed data is than the plain, rounded to
// the nearest percent (0% when it is no smaller, or empty).
std::string packing_text(uint64_t plain_size, uint64_t packed_size, bool deflated);

// "  adding: NAME (deflated 63%)" on standard output when verbose, the name escaped();
// `packed_size` counts the entry's data as stored in the archive, without an encryption header.
// From any thread: the line goes out whole.
void list_added(const std::string& name, uint64_t plain_size, uint64_t packed_size, bool deflated);
// The same line for an entry as written in the archive, its encryption header taken off.
void list_added(const IntakeEntry& entry);

// What -v adds after a file's name in extract's and test's lines: " (3,000 bytes, deflated 97%)".
std::string entry_detail(uint64_t plain_size, uint64_t packed_size, bool deflated);
// That text for the entry the stub has just created a file of (entry_being_written()) when
// verbose; else empty.
std::string detail_of_entry_being_written();
