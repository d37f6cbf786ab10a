// The decoder's input source and output sink for streams held in memory, the only kind here.
#include "extract/extraction_state.h"
#include "inflate/inflater.h"

// A stream in memory has no further blocks to read.
int fill_input() {
  extraction.input_avail = 0;
  return 0;
}

// Memory-mode output is already where it belongs.
void flush_output() {
  extraction.output_count = 0;
}
