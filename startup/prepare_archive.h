// Making the program's own file ready: record signatures, self-verification, buffers, catalog,
// header strings and the end record; and the release of all that at teardown.
#pragma once

#include "platform/win32.h"

// The four signature bytes and a NUL. Assembled at start-up, so that the program's own bytes
// never hold a record signature.
extern BYTE local_header_signature[5];
extern BYTE central_header_signature[5];
extern BYTE end_record_signature[5];
extern BYTE temporary_spanning_signature[5];
extern BYTE spanning_signature[5];

void prepare_archive();
// True when a seek from the start of `file` lands exactly at `offset`; a failed seek never does,
// whatever the offset.
BOOL seek_to(HFILE file, DWORD offset);
void open_archive();
// Returns only when the covered stretch of the own file has the CRC `expected`.
void verify_stub_crc(DWORD length, DWORD expected, const BYTE* marker);
BOOL check_entry_point();
void release_archive_resources();

// The check itself, on a copy of the file's first `length` bytes (changed: the CRC field of the
// first marker is cleared). True when the CRC matches.
BOOL stub_copy_matches(BYTE* copy, DWORD length, DWORD expected, const BYTE* marker,
                       BOOL from_sections);
