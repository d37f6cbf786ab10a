// Deflating a file a piece at a time on several threads: each piece's data, laid one after the
// other, is one deflate stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "builder/byte_io.h"

struct libdeflate_compressor;
struct z_stream_s;

// How much of a file one piece holds. Each piece starts with an empty window, which costs a few
// hundred bytes of output a piece; larger pieces cost each worker more memory.
const size_t DEFLATE_PIECE_SIZE = 1 << 20;

// The best level; 0 stores.
const int MAX_DEFLATE_LEVEL = 12;

// One worker's compressor and the checker of what it makes.
class PieceCoder {
 public:
  explicit PieceCoder(int level);
  ~PieceCoder();
  PieceCoder(const PieceCoder&) = delete;
  PieceCoder& operator=(const PieceCoder&) = delete;

  // `out` becomes the deflate data of the `length` bytes at `data`: a whole stream when `last`,
  // else blocks without a final one that end on a byte boundary, after which the next piece's
  // data follows. The data is inflated again and compared with `data` before it is given out;
  // false (and `out` unchanged in meaning) when it does not give the piece back, which would be a
  // fault of the compressor.
  bool deflate(const uint8_t* data, size_t length, bool last, Bytes& out);

 private:
  libdeflate_compressor* compressor_ = nullptr;
  z_stream_s* inflater_ = nullptr;
};
