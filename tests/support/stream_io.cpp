// The test source and sink behind fill_input and flush_output.
#include "tests/support/stream_io.h"

#include <algorithm>
#include <cstring>

#include "extract/extraction_state.h"
#include "inflate/inflater.h"

namespace {

// Stands between the decoder and a test: fill_input hands out the test's stream block by block,
// and flush_output gathers what was decoded into a DecodeRun. Both work through the one shared
// source, which each decode function sets before it starts the decoder and clears afterwards, so
// two decodes cannot overlap.
struct Source {
  const Bytes* stream = nullptr;
  size_t position = 0;
  size_t block_size = 2048;
  DecodeRun* run = nullptr;
};

Source source;

}  // namespace

int fill_input() {
  if (extraction.memory_mode || !source.stream) {
    extraction.input_avail = 0;
    if (source.run) source.run->end_of_input_reports++;
    return 0;
  }
  size_t left = source.stream->size() - source.position;
  size_t n = std::min(left, source.block_size);
  if (n == 0) {
    extraction.input_avail = 0;
    source.run->end_of_input_reports++;
    return 0;
  }
  std::memcpy(extraction.input_buffer, source.stream->data() + source.position, n);
  source.position += n;
  source.run->input_bytes_delivered += n;
  extraction.input_cursor = extraction.input_buffer;
  // One less than the bytes delivered, while the cursor stays on the first: a block of 2048
  // returns 2048 and leaves 2047 here.
  extraction.input_avail = static_cast<int>(n) - 1;
  return static_cast<int>(n);
}

void flush_output() {
  if (extraction.memory_mode) {
    // In memory mode the output is already in the caller's area, so there is nothing to collect.
    extraction.output_count = 0;
    return;
  }
  const BYTE* data = take_waiting_output();
  source.run->output.insert(source.run->output.end(), data, data + extraction.output_count);
  source.run->flushes.push_back(static_cast<size_t>(extraction.output_count));
  extraction.output_cursor = extraction.output_buffer;
  extraction.output_count = 0;
}

void ensure_transfer_buffers() {
  // The window stands for all three buffers: they are allocated together, on the first call.
  if (!inflater.sliding_window) {
    inflater.sliding_window = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, WINDOW_BLOCK_SIZE));
    extraction.input_buffer = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, TRANSFER_BLOCK_SIZE));
    extraction.output_buffer = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, TRANSFER_BLOCK_SIZE));
  }
}

DecodeRun decode_file_mode(const Bytes& stream, size_t block_size) {
  ensure_transfer_buffers();
  DecodeRun run;
  source = Source{&stream, 0, block_size, &run};
  extraction.memory_mode = FALSE;
  extraction.output_end = nullptr;
  extraction.input_avail = 0;
  extraction.output_count = 0;
  extraction.output_cursor = extraction.output_buffer;
  run.result = decode_stream();
  // The last partial buffer is the caller's to pass on.
  run.output.insert(run.output.end(), extraction.output_buffer,
                    extraction.output_buffer + extraction.output_count);
  extraction.output_count = 0;
  // Drops the pointers to the local run and the caller's stream before they can dangle.
  source = Source{};
  return run;
}

DecodeRun decode_memory_mode(const Bytes& stream, size_t area_size, uint8_t fill) {
  ensure_transfer_buffers();
  DecodeRun run;
  // With no stream set, fill_input reports the end of input at once and counts the report in run.
  source = Source{nullptr, 0, 0, &run};
  run.output.assign(area_size, fill);
  run.result = decode_into_memory(stream.data(), static_cast<DWORD>(stream.size()),
                                  run.output.data(), static_cast<DWORD>(area_size));
  source = Source{};
  return run;
}
