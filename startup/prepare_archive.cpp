// Start-up's preparation of the program's own file, in its fixed order, and its teardown.
#include "startup/prepare_archive.h"

#include "extract/extraction_state.h"
#include "extract/spanned_disks.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/sfx_header.h"
#include "startup/stub_config_block.h"

// Gets the program's own file ready for unzipping and later releases its buffers and file handles.
// prepare_archive assembles the signatures, opens the file, checks its CRC if one is recorded,
// allocates buffers, loads the texts and then reads the header. The buffers and handles sit in the
// shared extraction and inflater state, where release_archive_resources finds them. Failures in
// the steps here return no error but unwind, so an abort point must be armed before
// prepare_archive runs.
BYTE local_header_signature[5];
BYTE central_header_signature[5];
BYTE end_record_signature[5];
BYTE temporary_spanning_signature[5];
BYTE spanning_signature[5];

// Only the last three bytes of each signature are stored. Volatile, so that the compiler cannot
// fold a piece and its 'P' back into one constant in the code.
static volatile const BYTE local_piece[4] = {0x4B, 0x03, 0x04, 0};
static volatile const BYTE central_piece[4] = {0x4B, 0x01, 0x02, 0};
static volatile const BYTE end_piece[4] = {0x4B, 0x05, 0x06, 0};
static volatile const BYTE temporary_spanning_piece[4] = {'K', '0', '0', 0};
static volatile const BYTE spanning_piece[4] = {0x4B, 0x07, 0x08, 0};

static void assemble_signature(BYTE* signature, volatile const BYTE* piece) {
  signature[0] = 'P';
  // The copy includes the piece's closing zero: 0x4B, 0x03, 0x04, 0 becomes 'P', 0x4B, 0x03, 0x04
  // and a NUL, filling all five bytes.
  for (int i = 0; i < 4; i++) signature[i + 1] = piece[i];
}

static void assemble_signatures() {
  assemble_signature(local_header_signature, local_piece);
  assemble_signature(central_header_signature, central_piece);
  assemble_signature(end_record_signature, end_piece);
  assemble_signature(temporary_spanning_signature, temporary_spanning_piece);
  assemble_signature(spanning_signature, spanning_piece);
}

void open_archive() {
  HFILE file = _lopen(extraction.archive_path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) fatal_header_corrupt();
  // Stored only after the check: HFILE_ERROR is nonzero, so the release would take it for an open
  // file.
  extraction.archive_file = file;
}

static void allocate_transfer_buffers() {
  inflater.sliding_window = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, WINDOW_BLOCK_SIZE));
  extraction.input_buffer = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, TRANSFER_BLOCK_SIZE));
  extraction.output_buffer = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, TRANSFER_BLOCK_SIZE));
  if (!inflater.sliding_window || !extraction.input_buffer || !extraction.output_buffer) {
    fatal_header_corrupt();
  }
}

BOOL seek_to(HFILE file, DWORD offset) {
  // A failure answers -1, which read as an offset is 0xFFFFFFFF: it is told apart first.
  LONG at = _llseek(file, static_cast<LONG>(offset), FILE_BEGIN);
  return at != HFILE_ERROR && static_cast<DWORD>(at) == offset;
}

// The end record must begin exactly where the builder recorded it.
static void check_end_record() {
  BYTE signature[4];
  // The order matters: the read needs the seek to have landed, and the comparison needs all four
  // bytes to have been read.
  if (!seek_to(extraction.archive_file, stub_config.end_record_offset) ||
      _lread(extraction.archive_file, signature, 4) != 4 ||
      __builtin_memcmp(signature, end_record_signature, 4) != 0) {
    fatal_message(catalog_text(39));
  }
}

void prepare_archive() {
  assemble_signatures();
  build_crc_table();
  open_archive();
  // A recorded CRC of 0 turns the check off.
  if (stub_config.stub_crc != 0) {
    verify_stub_crc(stub_config.archive_start, stub_config.stub_crc,
                    const_cast<const BYTE*>(stub_config.marker));
  }
  extraction.spanned = (stub_config.options & OPT_SPANNED) != 0;
  extraction.volumes_named_exe = (stub_config.options & OPT_EXE_VOLUMES) != 0;
  allocate_transfer_buffers();
  // Until this returns, only the fixed header-corrupt text can be shown. check_end_record takes
  // its message from the catalog, so it has to come later.
  load_catalog();
  if (extraction.spanned) request_disk(1, TRUE);
  read_sfx_header();
  // An end record offset of 0 means none was recorded, and the check is skipped.
  if (!extraction.spanned && stub_config.end_record_offset != 0) check_end_record();
}

void release_archive_resources() {
  if (inflater.sliding_window) LocalFree(inflater.sliding_window);
  if (extraction.input_buffer) LocalFree(extraction.input_buffer);
  if (extraction.output_buffer) LocalFree(extraction.output_buffer);
  // Cleared so that a repeated call does not free the same block twice.
  inflater.sliding_window = nullptr;
  extraction.input_buffer = nullptr;
  extraction.output_buffer = nullptr;
  if (extraction.archive_file) _lclose(extraction.archive_file);
  extraction.archive_file = 0;
  if (extraction.output_file) _lclose(extraction.output_file);
  extraction.output_file = 0;
}
