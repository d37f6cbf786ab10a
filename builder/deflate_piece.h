// Deflating a file a piece at a time on several threads: each piece's data, laid one after the
// other, is one deflate stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "builder/byte_io.h"
#include "builder/deflate_tokens.h"

struct libdeflate_compressor;
struct z_stream_s;

// How much of a file one piece holds. Larger pieces cost each worker more memory; smaller ones
// more blocks and block headers.
const size_t DEFLATE_PIECE_SIZE = 2 << 20;

// How much of the file before a piece its matches may reach back into: all that deflate allows.
const size_t DEFLATE_WINDOW = 32768;

// The best level; 0 stores.
const int MAX_DEFLATE_LEVEL = 12;

// From this level on, the pieces' matches reach into the piece before and their blocks are cut
// and coded again by the tool: about 0.2 % smaller, for a quarter more processor time. Below,
// libdeflate's own stream of each piece is kept, as fast as the library goes.
const int RECODED_LEVEL = 10;

// One worker's compressor and the checker of what it makes.
class PieceCoder {
 public:
  explicit PieceCoder(int level);
  ~PieceCoder();
  PieceCoder(const PieceCoder&) = delete;
  PieceCoder& operator=(const PieceCoder&) = delete;

  // `out` becomes the deflate data of the `length` bytes at `data + window`, after the `window`
  // bytes before them (at most DEFLATE_WINDOW), which the previous pieces' data give and which
  // the matches may reach into from RECODED_LEVEL on: a whole
  // stream's end when `last`, else blocks without a final one that end on a byte boundary, after
  // which the next piece's data follows. The data is inflated again and compared with the piece
  // before it is given out; false when it does not give the piece back, which would be a fault of
  // the compressor.
  bool deflate(const uint8_t* data, size_t window, size_t length, bool last, Bytes& out);

 private:
  bool deflate_alone(const uint8_t* data, size_t length, bool last, Bytes& out);
  bool deflate_recoded(const uint8_t* data, size_t window, size_t length, bool last, Bytes& out);

  int level_;
  libdeflate_compressor* compressor_ = nullptr;
  z_stream_s* inflater_ = nullptr;
  std::vector<DeflateToken> tokens_;
  std::vector<size_t> block_starts_;
};
