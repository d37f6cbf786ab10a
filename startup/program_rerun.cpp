// Resetting and releasing the program's records between runs in one host process.
#include "startup/program_rerun.h"

#include "extract/extraction_state.h"
#include "inflate/inflater.h"
#include "startup/catalog.h"
#include "startup/prepare_archive.h"
#include "startup/program_state.h"

// Clears pointers without freeing their blocks, so release_run_resources must run first, or the
// prompt's block is lost.
void reset_program_state() {
  __builtin_memset(&extraction, 0, sizeof extraction);
  inflater.sliding_window = nullptr;
  catalog_block = nullptr;
  prompt_text = nullptr;
  auto_mode = FALSE;
  __builtin_memset(header_note, 0, sizeof header_note);
}

void release_run_resources() {
  release_archive_resources();
  release_catalog();
  if (prompt_text) LocalFree(prompt_text);
  // Clearing the pointer keeps a second call from freeing the same block twice.
  prompt_text = nullptr;
}
