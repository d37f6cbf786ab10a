// Reading the header strings: destination folder, note, prompt, caption and information text.
#include "startup/sfx_header.h"

#include "extract/extraction_state.h"
#include "extract/spanned_disks.h"
#include "startup/abort_point.h"
#include "startup/prepare_archive.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"

// Copies one string into its field, cut to the field's limit.
static void take_string(char* field, const char* text, int limit) {
  lstrcpynA(field, text, limit + 1);
}

void read_sfx_header() {
  DWORD offset = stub_config.header_offset;
  if (offset == 0) return;
  DWORD length = stub_config.archive_start - offset;
  // A block that cannot be the builder's (too long, or lying after the archive's start) is a
  // damaged file, not something to read into a fixed buffer.
  if (stub_config.archive_start < offset || length > HEADER_MAX_BLOCK) fatal_header_corrupt();
  if (extraction.spanned) request_disk(1, TRUE);
  if (!seek_to(extraction.archive_file, offset)) fatal_header_corrupt();
  char block[HEADER_MAX_BLOCK];
  if (_lread(extraction.archive_file, block, length) != length) fatal_header_corrupt();

  // Five NUL-terminated strings, each starting right after the previous one's NUL.
  const char* strings[5];
  DWORD at = 0;
  for (int i = 0; i < 5; i++) {
    strings[i] = block + at;
    while (at < length && block[at]) at++;
    if (at == length) fatal_header_corrupt();
    at++;
  }

  take_string(extraction.target_folder, strings[0], HEADER_FOLDER_MAX);
  take_string(header_note, strings[1], HEADER_NOTE_MAX);
  if (strings[2][0]) {
    prompt_text = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, PROMPT_TEXT_SIZE));
    // The prompt may be a question the user must answer before anything happens: without room
    // for it the program cannot go on.
    if (!prompt_text) fatal_header_corrupt();
    take_string(prompt_text, strings[2], HEADER_PROMPT_MAX);
  }
  if (stub_config.options & OPT_CAPTION) take_string(caption_text, strings[3], HEADER_CAPTION_MAX);
  take_string(info_text, strings[4], HEADER_INFO_MAX);
}
