// Reading a deflate stream's blocks back into tokens: a table on the first bits of each code,
// the code's canonical counts for the longer ones.
#include "builder/deflate_tokens.h"

#include <cstring>

#include "builder/deflate_symbols.h"

namespace {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next `n` bits (at most 32) without taking them; zeros past the end.
  uint32_t peek(int n) {
    while (count_ <= 56) {
      const uint64_t byte = next_ < size_ ? data_[next_] : 0;
      ++next_;
      buffer_ |= byte << count_;
      count_ += 8;
    }
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
  }
  void skip(int n) {
    buffer_ >>= n;
    count_ -= n;
  }
  uint32_t bits(int n) {
    const uint32_t v = peek(n);
    skip(n);
    return v;
  }
  void to_byte_boundary() { skip(count_ % 8); }
  // Bits taken so far.
  uint64_t position() const { return uint64_t{next_} * 8 - count_; }
  bool overrun() const { return position() > uint64_t{size_} * 8; }
  size_t byte_position() const { return static_cast<size_t>(position() / 8); }
  void seek_byte(size_t at) {
    next_ = at;
    buffer_ = 0;
    count_ = 0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

const int FAST_BITS = 10;

// A prefix code for decoding: every FAST_BITS-bit prefix that holds a whole code gives its symbol
// and length at once; longer codes are found through the counts of each length.
struct Decoder {
  uint16_t fast[1 << FAST_BITS];  // symbol << 4 | length, 0 where the code is longer
  uint16_t count[16];
  uint16_t symbols[320];
};

uint32_t reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
  return r;
}

// False when the lengths make an over-full code (an incomplete one is allowed, as a code of one
// symbol must be).
bool build_decoder(Decoder& d, const uint8_t* lengths, int n) {
  std::memset(d.count, 0, sizeof d.count);
  for (int i = 0; i < n; ++i) d.count[lengths[i]]++;
  d.count[0] = 0;
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = left * 2 - d.count[len];
    if (left < 0) return false;
  }
  uint16_t offset[16];
  uint32_t code[16];
  offset[1] = 0;
  code[1] = 0;
  for (int len = 1; len < 15; ++len) {
    offset[len + 1] = static_cast<uint16_t>(offset[len] + d.count[len]);
    code[len + 1] = (code[len] + d.count[len]) << 1;
  }
  std::memset(d.fast, 0, sizeof d.fast);
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (!len) continue;
    d.symbols[offset[len]++] = static_cast<uint16_t>(s);
    const uint32_t c = code[len]++;
    if (len <= FAST_BITS) {
      const uint32_t r = reversed(c, len);
      for (uint32_t fill = r; fill < (1u << FAST_BITS); fill += 1u << len)
        d.fast[fill] = static_cast<uint16_t>(s << 4 | len);
    }
  }
  return true;
}

// The next symbol, or -1 where no code matches.
int decode(BitReader& in, const Decoder& d) {
  const uint32_t peeked = in.peek(15);
  const uint16_t hit = d.fast[peeked & ((1u << FAST_BITS) - 1)];
  if (hit) {
    in.skip(hit & 15);
    return hit >> 4;
  }
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    code |= (peeked >> (len - 1)) & 1;
    const int c = d.count[len];
    if (code - first < c) {
      in.skip(len);
      return d.symbols[index + code - first];
    }
    index += c;
    first = (first + c) << 1;
    code <<= 1;
  }
  return -1;
}

bool read_code_lengths(BitReader& in, uint8_t* litlen, uint8_t* distance, int& litlen_count,
                       int& distance_count) {
  litlen_count = static_cast<int>(in.bits(5)) + 257;
  distance_count = static_cast<int>(in.bits(5)) + 1;
  const int code_lengths = static_cast<int>(in.bits(4)) + 4;
  if (litlen_count > LITLEN_SYMBOLS || distance_count > DISTANCE_SYMBOLS) return false;
  uint8_t cl[CODE_LENGTH_SYMBOLS] = {};
  for (int i = 0; i < code_lengths; ++i)
    cl[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(in.bits(3));
  Decoder d;
  if (!build_decoder(d, cl, CODE_LENGTH_SYMBOLS)) return false;
  uint8_t all[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
  const int total = litlen_count + distance_count;
  for (int i = 0; i < total;) {
    const int s = decode(in, d);
    if (s < 0) return false;
    if (s < 16) {
      all[i++] = static_cast<uint8_t>(s);
      continue;
    }
    int repeat;
    uint8_t value = 0;
    if (s == 16) {
      if (i == 0) return false;
      value = all[i - 1];
      repeat = 3 + static_cast<int>(in.bits(2));
    } else if (s == 17) {
      repeat = 3 + static_cast<int>(in.bits(3));
    } else {
      repeat = 11 + static_cast<int>(in.bits(7));
    }
    if (i + repeat > total) return false;
    while (repeat--) all[i++] = value;
  }
  std::memcpy(litlen, all, litlen_count);
  std::memcpy(distance, all + litlen_count, distance_count);
  return litlen[END_OF_BLOCK] != 0;
}

void fixed_code_lengths(uint8_t* litlen, uint8_t* distance) {
  for (int i = 0; i < 288; ++i) litlen[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  for (int i = 0; i < 30; ++i) distance[i] = 5;
}

// Appends literals to the run being made, or starts one.
void add_literals(std::vector<DeflateToken>& tokens, bool& in_run, uint32_t n) {
  while (n) {
    if (!in_run || tokens.back() == MAX_LITERAL_RUN) {
      tokens.push_back(0);
      in_run = true;
    }
    const uint32_t take = n < MAX_LITERAL_RUN - tokens.back() ? n : MAX_LITERAL_RUN - tokens.back();
    tokens.back() += take;
    n -= take;
  }
}

}  // namespace

bool read_deflate_tokens(const uint8_t* packed, size_t packed_size, const uint8_t* plain,
                         size_t plain_size, std::vector<DeflateToken>& tokens,
                         std::vector<size_t>& block_starts) {
  tokens.clear();
  block_starts.clear();
  BitReader in(packed, packed_size);
  size_t at = 0;  // plain bytes given so far
  bool final = false;
  while (!final) {
    block_starts.push_back(tokens.size());
    bool in_run = false;  // a new block starts a new run: its tokens are its own
    final = in.bits(1) != 0;
    const uint32_t type = in.bits(2);
    if (type == 0) {
      in.to_byte_boundary();
      const uint32_t length = in.bits(16);
      if ((in.bits(16) ^ 0xFFFF) != length) return false;
      const size_t from = in.byte_position();
      if (in.overrun() || from + length > packed_size || length > plain_size - at) return false;
      if (std::memcmp(packed + from, plain + at, length) != 0) return false;
      add_literals(tokens, in_run, length);
      at += length;
      in.seek_byte(from + length);
      continue;
    }
    if (type == 3) return false;
    uint8_t litlen[288] = {}, distance[32] = {};
    int litlen_count = 288, distance_count = 30;
    if (type == 1)
      fixed_code_lengths(litlen, distance);
    else if (!read_code_lengths(in, litlen, distance, litlen_count, distance_count))
      return false;
    Decoder lit, dist;
    if (!build_decoder(lit, litlen, litlen_count) || !build_decoder(dist, distance, distance_count))
      return false;
    for (;;) {
      const int s = decode(in, lit);
      if (s < 0 || in.overrun()) return false;
      if (s < 256) {
        if (at >= plain_size || plain[at] != s) return false;
        add_literals(tokens, in_run, 1);
        ++at;
        continue;
      }
      if (s == END_OF_BLOCK) break;
      if (s > 285) return false;
      const unsigned length = LENGTH_BASE[s - 257] + in.bits(LENGTH_EXTRA[s - 257]);
      const int ds = decode(in, dist);
      if (ds < 0 || ds >= DISTANCE_SYMBOLS) return false;
      const unsigned d = DISTANCE_BASE[ds] + in.bits(DISTANCE_EXTRA[ds]);
      if (d > at || length > plain_size - at) return false;
      tokens.push_back(match_token(length, d));
      in_run = false;
      at += length;
    }
  }
  return !in.overrun() && at == plain_size && (in.position() + 7) / 8 == packed_size;
}
