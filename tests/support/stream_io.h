// Drives the decoder in either mode with a test's own input source and output sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct DecodeRun {
  int result = -1;
  Bytes output;
  size_t input_bytes_delivered = 0;  // bytes handed to the decoder by the source
  int end_of_input_reports = 0;      // times the source reported that the input had ended
  std::vector<size_t> flushes;       // sizes of the output buffers the sink received
};

// File mode: the stream arrives in blocks of `block_size` bytes (at most 2048), output comes
// in 2048-byte buffers plus the last partial one.
DecodeRun decode_file_mode(const Bytes& stream, size_t block_size = 2048);

// Memory mode into an area of `area_size` bytes; `output` is the whole area afterwards, which
// starts filled with `fill` so that bytes written can be told from bytes not written.
DecodeRun decode_memory_mode(const Bytes& stream, size_t area_size, uint8_t fill = 0xA5);

// Allocates the decoder's window (once) and the transfer buffers, as start-up does.
void ensure_transfer_buffers();
