// The output side of an entry: the output file, its 2048-byte buffer, progress, time and errors.
#pragma once

#include "platform/win32.h"

// The reads whose coming up short report_read_error names, by code.
enum ReadError {
  READ_ERROR_NAME = 1,
  READ_ERROR_DATA = 2,
  READ_ERROR_LOCAL_HEADER_NEXT_DISK = 3,
  READ_ERROR_LOCAL_HEADER = 4,
  READ_ERROR_CENTRAL_HEADER = 6,
  READ_ERROR_END_RECORD = 7,
  READ_ERROR_SIGNATURE_NEXT_DISK = 8,
  READ_ERROR_SIGNATURE = 9,
  READ_ERROR_ENCRYPTION_HEADER = 14
};

enum { STATUS_TEXT_SIZE = 211, DISPLAY_PATH_SIZE = 264, ENTRY_PATH_SIZE = 288 };

void extract_entry();
void create_output_file();
void check_write(UINT written);
// The buffer's bytes into the CRC and to the output file, within the entry's declared size.
void write_output();
void set_entry_time();
void format_unzip_status(char* buffer);
void show_unzip_status();
// done * 100 / total, rounded down and taken modulo 2^32; 100 when there is no total.
DWORD progress_percent(DWORD done, DWORD total);
// The meter's position from the output so far (when it is shown), then a repaint.
void report_progress();
[[noreturn]] void report_read_error(int code);
// The damaged-entry message: the file, the CRC computed and the one the header records.
[[noreturn]] void report_bad_crc(DWORD computed);
// A fatal message formatted with one path; the path is cut so that the text fits the buffer.
[[noreturn]] void fatal_with_path(int message, const char* path);
