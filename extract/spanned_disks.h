// Spanned disk sets: making sure the wanted disk is in the drive.
#pragma once

#include "platform/win32.h"

// Returns with disk `number` in the drive and archive_file open on its volume file (named .EXE
// when `exe_volume`, else .ZIP).
void request_disk(WORD number, BOOL exe_volume);
