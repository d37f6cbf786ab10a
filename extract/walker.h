// The walk over the archive's records, in file order from its first byte.
#pragma once

#include "platform/win32.h"

// The whole extraction run: 0 when the walk reached its end, 1 after Cancel at an overwrite
// question, 2 after a fatal message, a confirmed abort or an abandoned disk prompt.
int extract_archive();
void walk_archive();
void process_local_entry();
void skip_central_header();
void read_end_record();
void read_entry_name(WORD length);
// Moves the archive forward, never back, however large the count.
void skip_forward(DWORD count);
