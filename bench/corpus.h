// Benchmark corpora made from this machine's own files, and zlib's raw DEFLATE of them, cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

using Bytes = std::vector<uint8_t>;

enum class Kind { text, binary, mixed };

const char* kind_name(Kind kind);

// One file's contribution: its first `taken` bytes. A file may appear more than once when the
// machine has too little of a kind and the sequence is repeated.
struct Piece {
  std::string path;
  uint64_t taken = 0;
};

struct Corpus {
  Kind kind = Kind::text;
  Bytes data;
  uint32_t crc = 0;   // CRC-32 of data, as zlib's crc32 gives it
  uint64_t size = 0;  // kept when data is released
  std::vector<Piece> pieces;
  bool from_cache = false;
};

// The corpus of `size` bytes of a kind, from `cache_dir` when the files it was made of are
// unchanged, else made anew and cached there. Throws std::runtime_error when the machine has no
// file of the kind at all.
Corpus load_or_make(Kind kind, uint64_t size, const std::string& cache_dir);

// zlib's raw DEFLATE (window bits -15) of `data` at `level`, made at once.
Bytes deflate_raw(const Bytes& data, int level);

// zlib's raw DEFLATE (window bits -15) of the corpus at `level`, cached beside the corpus.
// Safe to call for different corpora or levels from several threads at once.
Bytes deflated(const Corpus& corpus, int level, const std::string& cache_dir);

}  // namespace corpus
