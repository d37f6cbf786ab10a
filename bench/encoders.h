// Raw DEFLATE streams of a piece of data from several encoders, each run as a black box, cached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/corpus.h"

namespace encoders {

struct Encoder {
  std::string name;     // as the benchmark's table shows it
  std::string command;  // a shell command from standard input to standard output, or "" for zlib
  int zlib_level = -1;  // zlib's level when command is empty
  bool gzip = false;    // the command writes the gzip format, whose member holds the raw stream
  bool slow = false;    // too slow for a whole corpus: it gets a slice of it
};

// The encoders the decoder is measured on: zlib at 0 (stored blocks), 1, 6 and 9, and the
// others of the machine that are installed.
std::vector<Encoder> available();

// The raw DEFLATE stream that `encoder` makes of `data`, from `cache_dir` when made before.
// `key` names the data (a corpus and its size) in the cache; the stream is checked against the
// data's size and CRC-32 when it is read back.
corpus::Bytes encoded(const Encoder& encoder, const corpus::Bytes& data, const std::string& key,
                      const std::string& cache_dir);

}  // namespace encoders
