// Writing tokens as deflate blocks: each block as whichever of a dynamic, fixed or stored block
// takes the fewest bits, its codes the shortest for what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "builder/byte_io.h"
#include "builder/deflate_symbols.h"
#include "builder/deflate_tokens.h"

// Bits written into a byte buffer, first bit lowest, as deflate packs them; the buffer holds
// what was written once `finish` is called.
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out) {
    out_.resize(out_.capacity() > 64 ? out_.capacity() : 64);
  }
  // `n` at most 32.
  void put(uint32_t bits, int n) {
    buffer_ |= uint64_t{bits} << count_;
    count_ += n;
    if (count_ >= 32) {
      room(4);
      put32(&out_[size_], static_cast<uint32_t>(buffer_));
      size_ += 4;
      buffer_ >>= 32;
      count_ -= 32;
    }
  }
  // Zero bits up to the next byte boundary, and every whole byte into the buffer.
  void align() {
    count_ = (count_ + 7) & ~7;
    room(8);
    for (; count_ > 0; count_ -= 8, buffer_ >>= 8) out_[size_++] = static_cast<uint8_t>(buffer_);
    count_ = 0;
    buffer_ = 0;
  }
  // Bytes after an `align`.
  void put_bytes(const uint8_t* data, size_t n) {
    room(n);
    std::memcpy(&out_[size_], data, n);
    size_ += n;
  }
  uint64_t bits() const { return uint64_t{size_} * 8 + count_; }
  // Back to nothing written.
  void restart() {
    size_ = 0;
    buffer_ = 0;
    count_ = 0;
  }
  // Aligns, and cuts the buffer to what was written.
  void finish() {
    align();
    out_.resize(size_);
  }

 private:
  void room(size_t n) {
    if (size_ + n > out_.size()) out_.resize((size_ + n) * 2);
  }

  Bytes& out_;
  size_t size_ = 0;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

// The bits of `write_block`'s block of the `n` tokens, when it starts on a byte boundary.
uint64_t block_bits(const DeflateToken* tokens, size_t n, const uint8_t* plain);

// The `n` tokens as one block of the fewest bits (or as stored blocks of at most 65,535 bytes
// each); `plain` is the plain data where the first token stands. `final` marks the stream's last.
void write_block(BitWriter& out, const DeflateToken* tokens, size_t n, const uint8_t* plain,
                 bool final);
