// The input side of an entry: its data read block by block, and decrypted as it arrives.
#include "extract/decryption.h"
#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/spanned_disks.h"
#include "inflate/inflater.h"

int fill_input() {
  // A stream decoded from memory has no further blocks: a fetch past its end only ends it.
  if (extraction.memory_mode) {
    extraction.input_avail = 0;
    return 0;
  }
  DWORD left = extraction.entry_header.compressed_left;
  if (left == 0) {
    extraction.input_avail = 0;
    return 0;
  }
  UINT wanted = left < DWORD{TRANSFER_SIZE} ? left : DWORD{TRANSFER_SIZE};
  UINT got = _lread(extraction.archive_file, extraction.input_buffer, wanted);
  if (got != wanted) {
    // On a spanned set the data goes on from the start of the next disk; what this one gave
    // still ends the block.
    if (!extraction.spanned || got == static_cast<UINT>(HFILE_ERROR)) {
      report_read_error(READ_ERROR_DATA);
    }
    request_disk(static_cast<WORD>(extraction.current_disk + 1), extraction.volumes_named_exe);
    if (got == 0) {
      got = _lread(extraction.archive_file, extraction.input_buffer, wanted);
      if (got == static_cast<UINT>(HFILE_ERROR)) report_read_error(READ_ERROR_DATA);
    }
  }
  extraction.entry_header.compressed_left -= got;
  extraction.input_cursor = extraction.input_buffer;
  if (extraction.entry_encrypted) decrypt_block(extraction.input_buffer, got);
  if (got == 0) {
    extraction.input_avail = 0;
    return 0;
  }
  extraction.input_avail = static_cast<int>(got) - 1;
  return static_cast<int>(got);
}
