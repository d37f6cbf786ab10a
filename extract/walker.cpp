// The record walker: every record of the archive in file order, each local entry through its
// fixed order of decisions.
#include "extract/walker.h"

#include "extract/decryption.h"
#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/paths.h"
#include "extract/spanned_disks.h"
#include "extract/web_mark.h"
#include "inflate/inflater.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/prepare_archive.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"

static AbortPoint run_abort;
static AbortPoint* abort_point_outside_run;
static volatile int run_result;

static void next_disk() {
  request_disk(static_cast<WORD>(extraction.current_disk + 1), extraction.volumes_named_exe);
}

// In a spanned set what is passed over may go on to later disks: each volume is left at its
// end, never sought beyond, and the rest is passed over on the next one.
static void skip_across_disks(DWORD count) {
  for (;;) {
    HFILE file = extraction.archive_file;
    DWORD at = static_cast<DWORD>(_llseek(file, 0, FILE_CURRENT));
    DWORD left = static_cast<DWORD>(_llseek(file, 0, FILE_END)) - at;
    if (count <= left) {
      _llseek(file, static_cast<LONG>(at + count), FILE_BEGIN);
      return;
    }
    count -= left;
    next_disk();
  }
}

void skip_forward(DWORD count) {
  if (extraction.spanned) {
    skip_across_disks(count);
  } else if (count > 0x7FFFFFFFu) {
    // A count read from a damaged header may not fit a signed seek; no file the program can
    // read is that long, so going to its end lets the next read come up short instead of going
    // back.
    _llseek(extraction.archive_file, 0, FILE_END);
  } else if (count) {
    _llseek(extraction.archive_file, static_cast<LONG>(count), FILE_CURRENT);
  }
}

void read_entry_name(WORD length) {
  if (_lread(extraction.archive_file, extraction.entry_path, length) != length) {
    report_read_error(READ_ERROR_NAME);
  }
  extraction.entry_path[length] = 0;
}

static BOOL read_block(void* block, UINT size) {
  return _lread(extraction.archive_file, block, size) == size;
}

// A record's signature or fixed part. In a spanned set a short read means the volume has ended:
// the next disk is asked for and the record goes on at its start, where the rest of one that the
// volume's end cut must be.
static BOOL read_record(void* block, UINT size) {
  UINT got = _lread(extraction.archive_file, block, size);
  if (got == size) return TRUE;
  if (!extraction.spanned) return FALSE;
  if (got > size) got = 0;  // a failed read gave nothing
  next_disk();
  return read_block(static_cast<BYTE*>(block) + got, size - got);
}

void process_local_entry() {
  LocalHeader& header = extraction.entry_header;
  if (!read_record(&header, sizeof header)) {
    report_read_error(extraction.spanned ? READ_ERROR_LOCAL_HEADER_NEXT_DISK
                                         : READ_ERROR_LOCAL_HEADER);
  }
  extraction.entry_encrypted = (header.flags & FLAG_ENCRYPTED) != 0;
  extraction.entry_has_descriptor = (header.flags & FLAG_DATA_DESCRIPTOR) != 0;
  if (header.name_length > MAX_ENTRY_NAME) fatal_message(catalog_text(50));
  read_entry_name(header.name_length);
  skip_forward(header.extra_length);

  if (name_is_passed_over(extraction.entry_path)) {
    skip_forward(header.compressed_left);
  } else if (is_directory_name(extraction.entry_path)) {
    lstrcpyA(extraction.display_path, extraction.entry_path);
    create_path_folders();
    // A folder has no data of its own, whatever its sizes say: what is there is passed over, or
    // the walk would read it as records nobody was shown.
    skip_forward(header.compressed_left);
  } else {
    lstrcpyA(extraction.display_path, extraction.entry_path);
    build_output_path();
    create_path_folders();
    if (!confirm_overwrite()) {
      skip_forward(header.compressed_left);
    } else {
      if (extraction.entry_encrypted && !check_password()) {
        fatal_message(catalog_text(extraction.password ? 6 : 5));
      }
      extract_entry();
    }
  }
  if (extraction.entry_has_descriptor) skip_forward(DATA_DESCRIPTOR_SIZE);
}

void skip_central_header() {
  CentralHeader header;
  if (!read_block(&header, sizeof header)) report_read_error(READ_ERROR_CENTRAL_HEADER);
  if (header.name_length > MAX_ENTRY_NAME) fatal_message(catalog_text(50));
  read_entry_name(header.name_length);
  skip_forward(header.extra_length);
  skip_forward(header.comment_length);
}

void read_end_record() {
  EndRecord record;
  if (!read_block(&record, sizeof record)) report_read_error(READ_ERROR_END_RECORD);
  skip_forward(record.comment_length);
}

static BOOL signature_is(const BYTE* read, const BYTE* signature) {
  return __builtin_memcmp(read, signature, 4) == 0;
}

void walk_archive() {
  for (;;) {
    BYTE signature[4];
    if (!read_record(signature, 4)) {
      report_read_error(extraction.spanned ? READ_ERROR_SIGNATURE_NEXT_DISK : READ_ERROR_SIGNATURE);
    }
    if (signature_is(signature, local_header_signature)) {
      process_local_entry();
    } else if (signature_is(signature, central_header_signature)) {
      // The last disk of a spanned set is never needed: the walk ends at the central directory.
      if (extraction.spanned) return;
      skip_central_header();
    } else if (signature_is(signature, end_record_signature)) {
      read_end_record();
      return;
    } else if (signature_is(signature, temporary_spanning_signature)) {
      continue;
    } else if (!extraction.spanned) {
      fatal_message(catalog_text(31));
    }
  }
}

// The archive's first byte: on disk 1 of a spanned set, else at archive_start in the own file.
static void position_archive() {
  if (extraction.spanned) {
    request_disk(1, extraction.volumes_named_exe);
    if (!extraction.volumes_named_exe) return;
  }
  if (!seek_to(extraction.archive_file, stub_config.archive_start)) fatal_message(catalog_text(37));
}

int extract_archive() {
  extraction.extracting = TRUE;
  abort_point_outside_run = abort_point_in_force;
  abort_point_in_force = &run_abort;
  if (PLATFORM_SETJMP(run_abort.buffer) == 0) {
    SetCursor(wait_cursor);
    position_archive();
    read_web_mark();
    walk_archive();
    run_result = 0;
  } else {
    run_result = unwind_code;
    // A write error or an abort inside the decoder leaves the block's tables behind.
    release_block_tables();
    // The entry being written stays as far as it got, closed and without its time.
    if (extraction.output_file) {
      _lclose(extraction.output_file);
      extraction.output_file = 0;
    }
  }
  SetCursor(arrow_cursor);
  extraction.extracting = FALSE;
  abort_point_in_force = abort_point_outside_run;
  return run_result;
}
