// Decoding a stream held in memory straight into the caller's area (the built-in resources).
#include "extract/extraction_state.h"
#include "inflate/inflater.h"

int decode_into_memory(const BYTE* stream, DWORD length, BYTE* area, DWORD area_size) {
  extraction.input_cursor = stream;
  extraction.input_avail = static_cast<int>(length);
  extraction.output_cursor = area;
  extraction.output_count = 0;
  extraction.output_end = area + area_size;
  extraction.memory_mode = TRUE;
  int result = decode_stream();
  extraction.memory_mode = FALSE;
  extraction.input_cursor = nullptr;
  extraction.input_avail = 0;
  extraction.output_end = nullptr;
  return result;
}
