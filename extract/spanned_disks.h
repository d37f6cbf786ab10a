// Spanned disk sets: making sure the wanted disk is in the drive.
#pragma once

#include "platform/win32.h"

// What read_disk_number gives for a disk without a valid label; no disk can have this number.
enum { NO_DISK_NUMBER = 0xFFFF };

// Returns with disk `number` in the drive and archive_file open at the start of its volume file
// (named .EXE when `exe_volume`, else .ZIP). When the user gives up, unwinds as an abort; when the
// volume file cannot be opened, with the header-corrupt text.
void request_disk(WORD number, BOOL exe_volume);
// The disk number in the volume label of the drive at `root` ("A:\\"), or NO_DISK_NUMBER.
WORD read_disk_number(const char* root);
