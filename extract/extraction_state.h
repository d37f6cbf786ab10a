// The one process-wide record of the extraction, shared by start-up, walker, input, decoder, UI.
#pragma once

#include "extract/zip_records.h"
#include "platform/win32.h"

// The three keys of the traditional ZIP encryption.
struct ZipKeys {
  DWORD key[3];
};

enum { TRANSFER_SIZE = 2048, TRANSFER_BLOCK_SIZE = 2068, PATH_FIELD = 261 };

struct ExtractionState {
  char archive_path[PATH_FIELD];   // the program's own full path, last component in long form
  char target_folder[PATH_FIELD];  // the destination folder
  HFILE archive_file;              // 0 when closed
  HFILE output_file;               // 0 when no entry is being written
  LocalHeader entry_header;        // the current local header; holds compressed_left
  BOOL entry_encrypted;
  BOOL entry_has_descriptor;
  char* password;  // none until the password dialog's first OK
  ZipKeys keys;
  BOOL spanned;
  BOOL volumes_named_exe;
  WORD current_disk;
  BOOL overwrite_without_prompt;
  int files_extracted;
  DWORD bytes_out_total;
  DWORD bytes_out_reported;
  BOOL meter_visible;
  BOOL extracting;
  BOOL memory_mode;  // set only while a built-in resource is being decoded

  BYTE* input_buffer;        // TRANSFER_SIZE used of TRANSFER_BLOCK_SIZE
  int input_avail;           // bytes of the current block not yet fetched
  const BYTE* input_cursor;  // next byte to fetch

  BYTE* output_buffer;  // TRANSFER_SIZE used of TRANSFER_BLOCK_SIZE
  int output_count;     // bytes waiting in the output buffer, 0..TRANSFER_SIZE
  BYTE* output_cursor;  // where the next output byte goes
  // Memory mode only: the end of the caller's area. Output that would pass it ends the decode
  // instead of overrunning the area.
  BYTE* output_end;
#if defined(__x86_64__) && !defined(_WIN32)
  // Null, or a whole buffer's worth of the decoder's window that the next flush passes on where
  // it lies: copying it into output_buffer first would only have it read once and dropped.
  const BYTE* output_data;
#endif

  DWORD running_crc;
  char entry_path[288];    // the entry name as read, then the full output path
  char display_path[264];  // the name or path shown in messages
};

extern ExtractionState extraction;

// The output_count bytes the flush at hand passes on, taken once per flush: after it the next
// flush reads output_buffer again.
inline const BYTE* take_waiting_output() {
#if defined(__x86_64__) && !defined(_WIN32)
  const BYTE* data = extraction.output_data;
  extraction.output_data = nullptr;
  if (data) return data;
#endif
  return extraction.output_buffer;
}
