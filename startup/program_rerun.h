// Running the program more than once in one process, as the tool and the tests do: a fresh
// process starts with these records empty and ends by exiting, so the stub never needs this.
#pragma once

// Puts the records that start-up fills back as a fresh process has them: the extraction record,
// the sliding window, the catalog, the prompt, the header's note and the unattended switch.
void reset_program_state();

// Releases what a run holds besides its text blocks: the archive's file and buffers, the catalog
// and the prompt.
void release_run_resources();
