// Blocks of tokens: the costs of the three kinds of block, and the writing of the cheapest. A
// dynamic block's header tries each choice of the repeat codes and keeps the shortest.
#include "builder/deflate_blocks.h"

#include <cstring>

#include "builder/huffman_code.h"

namespace {

const int MAX_CODE_LENGTH = 15;
const int MAX_CODE_LENGTH_CODE_LENGTH = 7;
const uint32_t MAX_STORED = 65535;

// How often each symbol occurs in a run of tokens (the block's end counted once), and the plain
// bytes they stand for.
struct SymbolCounts {
  uint32_t litlen[LITLEN_SYMBOLS];
  uint32_t distance[DISTANCE_SYMBOLS];
  uint64_t plain_bytes;
};

void count_symbols(const DeflateToken* tokens, size_t n, const uint8_t* plain,
                   SymbolCounts& counts) {
  std::memset(&counts, 0, sizeof counts);
  for (size_t i = 0; i < n; ++i) {
    const DeflateToken t = tokens[i];
    if (is_match(t)) {
      counts.litlen[length_symbol(match_length(t))]++;
      counts.distance[distance_symbol(match_distance(t))]++;
    } else {
      for (uint32_t k = 0; k < t; ++k) counts.litlen[plain[k]]++;
    }
    plain += token_span(t);
    counts.plain_bytes += token_span(t);
  }
  counts.litlen[END_OF_BLOCK] = 1;
}

uint8_t fixed_litlen_length(int symbol) {
  return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}

// A dynamic block's codes and the header that gives them.
struct DynamicCode {
  uint8_t litlen[LITLEN_SYMBOLS];
  uint8_t distance[DISTANCE_SYMBOLS];
  int litlen_count, distance_count;
  // The code lengths in turn as code-length symbols, with the repeat codes' extra bits.
  uint8_t symbol[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
  uint8_t extra[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
  int symbols;
  uint8_t code_length[CODE_LENGTH_SYMBOLS];
  int code_length_count;
  uint64_t header_bits;  // from HLIT to the last code length
};

int repeat_extra_bits(int symbol) {
  return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// The lengths as code-length symbols, each repeat code used only when allowed by `use`
// (bit 0: 16, bit 1: 17, bit 2: 18).
int repeat_coded(const uint8_t* lengths, int n, int use, uint8_t* symbol, uint8_t* extra) {
  int k = 0;
  auto emit = [&](int s, int x) {
    symbol[k] = static_cast<uint8_t>(s);
    extra[k++] = static_cast<uint8_t>(x);
  };
  for (int i = 0; i < n;) {
    const int value = lengths[i];
    int run = 1;
    while (i + run < n && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      while (run >= 11 && (use & 4)) {
        const int take = run < 138 ? run : 138;
        emit(18, take - 11);
        run -= take;
      }
      while (run >= 3 && (use & 2)) {
        const int take = run < 10 ? run : 10;
        emit(17, take - 3);
        run -= take;
      }
    } else {
      emit(value, 0);
      --run;
      while (run >= 3 && (use & 1)) {
        const int take = run < 6 ? run : 6;
        emit(16, take - 3);
        run -= take;
      }
    }
    while (run-- > 0) emit(value, 0);
  }
  return k;
}

void plan_header(DynamicCode& c) {
  c.litlen_count = LITLEN_SYMBOLS;
  while (c.litlen_count > 257 && !c.litlen[c.litlen_count - 1]) --c.litlen_count;
  c.distance_count = DISTANCE_SYMBOLS;
  while (c.distance_count > 1 && !c.distance[c.distance_count - 1]) --c.distance_count;
  // The repeat codes may run on from the literal/length lengths into the distance lengths.
  uint8_t all[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
  std::memcpy(all, c.litlen, c.litlen_count);
  std::memcpy(all + c.litlen_count, c.distance, c.distance_count);
  const int n = c.litlen_count + c.distance_count;
  c.header_bits = UINT64_MAX;
  for (int use = 0; use < 8; ++use) {
    uint8_t symbol[LITLEN_SYMBOLS + DISTANCE_SYMBOLS], extra[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
    const int k = repeat_coded(all, n, use, symbol, extra);
    uint32_t frequency[CODE_LENGTH_SYMBOLS] = {};
    for (int i = 0; i < k; ++i) frequency[symbol[i]]++;
    // Inflaters refuse a code-length code that is not complete, as one of a single symbol is.
    int kinds = 0;
    for (uint32_t f : frequency) kinds += f != 0;
    if (kinds < 2) frequency[frequency[0] ? 1 : 0] = 1;
    uint8_t lengths[CODE_LENGTH_SYMBOLS];
    limited_code_lengths(frequency, CODE_LENGTH_SYMBOLS, MAX_CODE_LENGTH_CODE_LENGTH, lengths);
    int count = CODE_LENGTH_SYMBOLS;
    while (count > 4 && !lengths[CODE_LENGTH_ORDER[count - 1]]) --count;
    uint64_t bits = 5 + 5 + 4 + 3 * count;
    for (int i = 0; i < k; ++i) bits += lengths[symbol[i]] + repeat_extra_bits(symbol[i]);
    if (bits < c.header_bits) {
      c.header_bits = bits;
      std::memcpy(c.symbol, symbol, k);
      std::memcpy(c.extra, extra, k);
      c.symbols = k;
      std::memcpy(c.code_length, lengths, sizeof lengths);
      c.code_length_count = count;
    }
  }
}

// The data's extra bits, the same whatever the codes.
uint64_t extra_bits(const SymbolCounts& counts) {
  uint64_t bits = 0;
  for (int s = 257; s < LITLEN_SYMBOLS; ++s) bits += uint64_t{counts.litlen[s]} * litlen_extra(s);
  for (int s = 0; s < DISTANCE_SYMBOLS; ++s)
    bits += uint64_t{counts.distance[s]} * DISTANCE_EXTRA[s];
  return bits;
}

// A dynamic block's bits, its header included.
uint64_t plan_dynamic(const SymbolCounts& counts, DynamicCode& c) {
  limited_code_lengths(counts.litlen, LITLEN_SYMBOLS, MAX_CODE_LENGTH, c.litlen);
  // A block without matches still gives a distance code; two codes of one bit keep it complete,
  // which every inflater takes.
  uint32_t distance[DISTANCE_SYMBOLS];
  std::memcpy(distance, counts.distance, sizeof distance);
  int used = 0;
  for (uint32_t f : distance) used += f != 0;
  if (used < 2) {
    if (!distance[0]) distance[0] = 1;
    if (!distance[1]) distance[1] = 1;
  }
  limited_code_lengths(distance, DISTANCE_SYMBOLS, MAX_CODE_LENGTH, c.distance);
  plan_header(c);
  uint64_t bits = 3 + c.header_bits + extra_bits(counts);
  for (int s = 0; s < LITLEN_SYMBOLS; ++s) bits += uint64_t{counts.litlen[s]} * c.litlen[s];
  for (int s = 0; s < DISTANCE_SYMBOLS; ++s) bits += uint64_t{counts.distance[s]} * c.distance[s];
  return bits;
}

uint64_t fixed_bits(const SymbolCounts& counts) {
  uint64_t bits = 3 + extra_bits(counts);
  for (int s = 0; s < LITLEN_SYMBOLS; ++s)
    bits += uint64_t{counts.litlen[s]} * fixed_litlen_length(s);
  for (int s = 0; s < DISTANCE_SYMBOLS; ++s) bits += uint64_t{counts.distance[s]} * 5;
  return bits;
}

uint64_t stored_bits(uint64_t plain_bytes, uint64_t bit_position) {
  uint64_t bits = 0;
  uint64_t left = plain_bytes;
  do {
    const uint64_t take = left < MAX_STORED ? left : MAX_STORED;
    bits += 3;
    bits += (8 - (bit_position + bits) % 8) % 8 + 32 + 8 * take;
    left -= take;
  } while (left);
  return bits;
}

void write_tokens(BitWriter& out, const DeflateToken* tokens, size_t n, const uint8_t* plain,
                  const uint8_t* litlen_lengths, const uint16_t* litlen_codes,
                  const uint8_t* distance_lengths, const uint16_t* distance_codes) {
  for (size_t i = 0; i < n; ++i) {
    const DeflateToken t = tokens[i];
    if (!is_match(t)) {
      for (uint32_t k = 0; k < t; ++k) out.put(litlen_codes[plain[k]], litlen_lengths[plain[k]]);
      plain += t;
      continue;
    }
    const unsigned length = match_length(t), distance = match_distance(t);
    const int ls = length_symbol(length);
    out.put(litlen_codes[ls], litlen_lengths[ls]);
    out.put(length - LENGTH_BASE[ls - 257], LENGTH_EXTRA[ls - 257]);
    const int ds = distance_symbol(distance);
    out.put(distance_codes[ds], distance_lengths[ds]);
    out.put(distance - DISTANCE_BASE[ds], DISTANCE_EXTRA[ds]);
    plain += length;
  }
  out.put(litlen_codes[END_OF_BLOCK], litlen_lengths[END_OF_BLOCK]);
}

void write_stored(BitWriter& out, const uint8_t* plain, uint64_t n, bool final) {
  do {
    const uint32_t take = static_cast<uint32_t>(n < MAX_STORED ? n : MAX_STORED);
    n -= take;
    out.put(final && n == 0, 1);
    out.put(0, 2);
    out.align();
    out.put(take, 16);
    out.put(take ^ 0xFFFF, 16);
    out.align();
    out.put_bytes(plain, take);
    plain += take;
  } while (n);
}

}  // namespace

uint64_t block_bits(const DeflateToken* tokens, size_t n, const uint8_t* plain) {
  SymbolCounts counts;
  count_symbols(tokens, n, plain, counts);
  DynamicCode c;
  uint64_t best = plan_dynamic(counts, c);
  const uint64_t fixed = fixed_bits(counts);
  if (fixed < best) best = fixed;
  const uint64_t stored = stored_bits(counts.plain_bytes, 0);
  return stored < best ? stored : best;
}

void write_block(BitWriter& out, const DeflateToken* tokens, size_t n, const uint8_t* plain,
                 bool final) {
  SymbolCounts counts;
  count_symbols(tokens, n, plain, counts);
  DynamicCode c;
  const uint64_t dynamic = plan_dynamic(counts, c);
  const uint64_t fixed = fixed_bits(counts);
  const uint64_t stored = stored_bits(counts.plain_bytes, out.bits());
  if (stored < dynamic && stored < fixed) {
    write_stored(out, plain, counts.plain_bytes, final);
    return;
  }
  uint8_t litlen_lengths[288], distance_lengths[DISTANCE_SYMBOLS];
  uint16_t litlen_codes[288], distance_codes[DISTANCE_SYMBOLS];
  out.put(final, 1);
  if (fixed <= dynamic) {
    out.put(1, 2);
    for (int s = 0; s < 288; ++s) litlen_lengths[s] = fixed_litlen_length(s);
    for (int s = 0; s < DISTANCE_SYMBOLS; ++s) distance_lengths[s] = 5;
    canonical_codes(litlen_lengths, 288, litlen_codes);
  } else {
    out.put(2, 2);
    out.put(static_cast<uint32_t>(c.litlen_count - 257), 5);
    out.put(static_cast<uint32_t>(c.distance_count - 1), 5);
    out.put(static_cast<uint32_t>(c.code_length_count - 4), 4);
    for (int i = 0; i < c.code_length_count; ++i) out.put(c.code_length[CODE_LENGTH_ORDER[i]], 3);
    uint16_t cl_codes[CODE_LENGTH_SYMBOLS];
    canonical_codes(c.code_length, CODE_LENGTH_SYMBOLS, cl_codes);
    for (int i = 0; i < c.symbols; ++i) {
      out.put(cl_codes[c.symbol[i]], c.code_length[c.symbol[i]]);
      out.put(c.extra[i], repeat_extra_bits(c.symbol[i]));
    }
    std::memcpy(litlen_lengths, c.litlen, LITLEN_SYMBOLS);
    std::memcpy(distance_lengths, c.distance, DISTANCE_SYMBOLS);
    canonical_codes(litlen_lengths, LITLEN_SYMBOLS, litlen_codes);
  }
  canonical_codes(distance_lengths, DISTANCE_SYMBOLS, distance_codes);
  write_tokens(out, tokens, n, plain, litlen_lengths, litlen_codes, distance_lengths,
               distance_codes);
}
