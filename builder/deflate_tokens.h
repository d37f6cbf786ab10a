// A deflate stream read back as the runs of literals and the matches it is made of, so that they
// can be laid out in blocks again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A run of literals (the next bytes of the plain data, at most `MAX_LITERAL_RUN`) or a match
// (bit 31 set, the length less 3 in bits 15-22, the distance less 1 in bits 0-14). A run holds no
// bytes: they are the plain data's, where the run stands.
using DeflateToken = uint32_t;

const uint32_t MAX_LITERAL_RUN = 128;

inline DeflateToken match_token(unsigned length, unsigned distance) {
  return 0x80000000u | (length - 3) << 15 | (distance - 1);
}
inline bool is_match(DeflateToken t) {
  return (t & 0x80000000u) != 0;
}
inline unsigned match_length(DeflateToken t) {
  return ((t >> 15) & 0xFF) + 3;
}
inline unsigned match_distance(DeflateToken t) {
  return (t & 0x7FFF) + 1;
}
// How many bytes of plain data the token stands for.
inline unsigned token_span(DeflateToken t) {
  return is_match(t) ? match_length(t) : t;
}

// The tokens of the whole stream at `packed`, which must inflate to the `plain_size` bytes at
// `plain` (its literals are compared with them as they come; a match's bytes are not). Each block
// begins at one of `block_starts`. False when the stream is not well formed deflate data or does
// not end where it must.
bool read_deflate_tokens(const uint8_t* packed, size_t packed_size, const uint8_t* plain,
                         size_t plain_size, std::vector<DeflateToken>& tokens,
                         std::vector<size_t>& block_starts);
