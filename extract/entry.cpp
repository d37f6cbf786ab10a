// One file entry becomes one file: created, filled (stored copy or inflated), timed, CRC-checked.
#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/walker.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/program_state.h"

// A stored entry's bytes go to the output as they come; whole runs of the input block are moved
// at once, exactly as byte-wise fetching would move them.
static void copy_stored() {
  WORD byte;
  for (;;) {
    while (extraction.input_avail > 0) {
      int piece = TRANSFER_SIZE - extraction.output_count;
      if (piece > extraction.input_avail) piece = extraction.input_avail;
      __builtin_memcpy(extraction.output_cursor, extraction.input_cursor,
                       static_cast<size_t>(piece));
      extraction.input_cursor += piece;
      extraction.input_avail -= piece;
      extraction.output_cursor += piece;
      extraction.output_count += piece;
      if (extraction.output_count == TRANSFER_SIZE) flush_output();
    }
    if (fetch_byte(&byte) == 0) return;
    *extraction.output_cursor++ = static_cast<BYTE>(byte);
    if (++extraction.output_count == TRANSFER_SIZE) flush_output();
  }
}

void extract_entry() {
  extraction.running_crc = 0xFFFFFFFFu;
  extraction.input_avail = 0;
  extraction.output_count = 0;
  extraction.output_cursor = extraction.output_buffer;
  create_output_file();

  if (extraction.entry_header.compressed_left > 0) {
    switch (extraction.entry_header.method) {
      case METHOD_STORED:
        show_unzip_status();
        copy_stored();
        break;
      case METHOD_DEFLATED:
        show_unzip_status();
        // A damaged stream shows up as a wrong CRC below; the result adds nothing to that.
        decode_stream();
        // Data the stream never asked for is passed over: the walk must go on at the next
        // record, not read what lies inside this entry's data as records nobody was shown.
        skip_forward(extraction.entry_header.compressed_left);
        break;
      default:
        fatal_message(catalog_text(29));
    }
  }
  extraction.files_extracted++;

  if (extraction.output_count > 0) write_output();
  set_entry_time();
  _lclose(extraction.output_file);
  extraction.output_file = 0;

  extraction.running_crc = ~extraction.running_crc;
  if (extraction.running_crc != extraction.entry_header.crc32) {
    report_bad_crc(extraction.running_crc);
  }
}
