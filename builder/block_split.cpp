// The cuts are found in two steps. First by dynamic programming over places about
// PLACE_SYMBOLS symbols apart: the fewest bits to reach each place is the least, over the places
// up to MAX_SPAN before it, of the bits to reach that one and a block from there. Then each cut
// is moved on its own, a few symbols at a time, to where the two blocks beside it are shortest.
// A block's bits are estimated from its symbols' entropy and a cost for each symbol its header
// must give: cheap enough to weigh every such pair, and the blocks chosen are written with their
// exact codes after.
#include "builder/block_split.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "builder/deflate_symbols.h"

namespace {

// Figures tuned on 130 MB of machine files (libraries, text, documentation, compressed
// pieces); finer places and longer spans make a little less and cost much more time.
const uint32_t PLACE_SYMBOLS = 2048;
const size_t MAX_SPAN = 32;
// Looking further back for a block's start stops once it is this many bits worse than the best
// found: a start so far back does not come good again.
const double GIVE_UP = 1000;
const uint32_t REFINE_SYMBOLS = 2048;
const uint32_t REFINE_STEP = 64;
// A dynamic block's header, estimated: a fixed part and a part for every symbol it gives a code.
const double HEADER_BITS = 100;
const double HEADER_BITS_PER_SYMBOL = 3.5;

const int SYMBOLS = LITLEN_SYMBOLS + DISTANCE_SYMBOLS;

// The symbols between one place and the next: those that occur, with their counts.
struct Stretch {
  uint16_t symbol[SYMBOLS];  // literal/length symbols, then distance symbols
  uint16_t count[SYMBOLS];
  int symbols;
  uint32_t litlen_total, distance_total;
  double extra_bits;
  uint32_t plain_bytes;
};

// f * log2(f) for the counts that most often occur.
struct EntropyTable {
  static const uint32_t SIZE = 1 << 16;
  float value[SIZE];
  EntropyTable() {
    value[0] = 0;
    for (uint32_t f = 1; f < SIZE; ++f) value[f] = static_cast<float>(f * std::log2(double(f)));
  }
};

const EntropyTable& entropy_table() {
  static const EntropyTable table;
  return table;
}

double f_log_f(const EntropyTable& t, uint32_t f) {
  return f < EntropyTable::SIZE ? t.value[f] : f * std::log2(double(f));
}

// The running sums of the stretches of one block, to which stretches are added one by one.
struct BlockEstimate {
  uint32_t count[SYMBOLS] = {};
  double f_log_f_sum = 0, extra_bits = 0;
  uint32_t litlen_total = 1, distance_total = 0;  // the block's end counted
  int used = 1;
  int64_t plain_bytes = 0;

  void add(const EntropyTable& t, const Stretch& s) {
    for (int i = 0; i < s.symbols; ++i) {
      uint32_t& f = count[s.symbol[i]];
      used += f == 0;
      f_log_f_sum += f_log_f(t, f + s.count[i]) - f_log_f(t, f);
      f += s.count[i];
    }
    litlen_total += s.litlen_total;
    distance_total += s.distance_total;
    extra_bits += s.extra_bits;
    plain_bytes += s.plain_bytes;
  }

  // One symbol more (`n` = 1) or less (-1).
  void change(const EntropyTable& t, int symbol, int n) {
    uint32_t& f = count[symbol];
    const uint32_t after = f + n;
    used += (after != 0) - (f != 0);
    f_log_f_sum += f_log_f(t, after) - f_log_f(t, f);
    f = after;
  }

  // A token more or less, which stands at `plain`.
  void change(const EntropyTable& t, DeflateToken token, const uint8_t* plain, int n) {
    if (is_match(token)) {
      const int ls = length_symbol(match_length(token));
      const int ds = distance_symbol(match_distance(token));
      change(t, ls, n);
      change(t, LITLEN_SYMBOLS + ds, n);
      litlen_total += n;
      distance_total += n;
      extra_bits += n * double(litlen_extra(ls) + DISTANCE_EXTRA[ds]);
    } else {
      for (uint32_t k = 0; k < token; ++k) change(t, plain[k], n);
      litlen_total += n * static_cast<int>(token);
    }
    plain_bytes += n * static_cast<int64_t>(token_span(token));
  }

  double bits(const EntropyTable& t) const {
    const double coded = f_log_f(t, litlen_total) + f_log_f(t, distance_total) - f_log_f_sum +
                         extra_bits + HEADER_BITS + HEADER_BITS_PER_SYMBOL * used;
    // Stored, as blocks of at most 65,535 bytes of 40 bits' overhead each.
    const double stored = 8.0 * plain_bytes + 40.0 * double((plain_bytes + 65534) / 65535);
    return coded < stored ? coded : stored;
  }
};

// The estimate of the tokens from `begin` to `end`, the first standing at `plain`.
BlockEstimate estimate_of(const EntropyTable& t, const DeflateToken* tokens, size_t begin,
                          size_t end, const uint8_t* plain) {
  BlockEstimate e;
  for (size_t i = begin; i < end; ++i) {
    e.change(t, tokens[i], plain, 1);
    plain += token_span(tokens[i]);
  }
  return e;
}

// Tries the cut between the blocks `begin`-`middle` and `middle`-`end` (estimated `first` and
// `second`) every REFINE_STEP symbols up to REFINE_SYMBOLS `earlier` than `middle` or later,
// each block keeping a token at least; where both are shorter than `least`, that becomes the best.
void try_cuts(const EntropyTable& t, const DeflateToken* tokens, size_t begin, size_t middle,
              size_t end, const uint8_t* middle_plain, bool earlier, BlockEstimate first,
              BlockEstimate second, double& least, size_t& best, const uint8_t*& best_plain) {
  const uint8_t* at = middle_plain;
  uint32_t moved = 0, since = 0;
  for (size_t cut = middle;
       moved < REFINE_SYMBOLS && (earlier ? cut > begin + 1 : cut + 1 < end);) {
    const DeflateToken token = tokens[earlier ? cut - 1 : cut];
    const uint8_t* token_plain = earlier ? at - token_span(token) : at;
    first.change(t, token, token_plain, earlier ? -1 : 1);
    second.change(t, token, token_plain, earlier ? 1 : -1);
    cut = earlier ? cut - 1 : cut + 1;
    at = earlier ? token_plain : at + token_span(token);
    const uint32_t symbols = is_match(token) ? 1 : token;
    moved += symbols;
    since += symbols;
    if (since < REFINE_STEP) continue;
    since = 0;
    const double bits = first.bits(t) + second.bits(t);
    if (bits < least) least = bits, best = cut, best_plain = at;
  }
}

// Moves each end between two blocks, on its own, to where within REFINE_SYMBOLS either side of
// it, looked at every REFINE_STEP symbols, the two blocks are estimated the shortest.
void refine_ends(const EntropyTable& t, const DeflateToken* tokens, const uint8_t* plain,
                 std::vector<size_t>& ends) {
  if (ends.size() < 2) return;
  size_t begin = 0;
  const uint8_t* middle_plain = plain;
  for (size_t i = 0; i < ends[0]; ++i) middle_plain += token_span(tokens[i]);
  BlockEstimate first = estimate_of(t, tokens, 0, ends[0], plain);
  for (size_t b = 0; b + 1 < ends.size(); ++b) {
    const size_t middle = ends[b], end = ends[b + 1];
    BlockEstimate second = estimate_of(t, tokens, middle, end, middle_plain);
    double least = first.bits(t) + second.bits(t);
    size_t best = middle;
    const uint8_t* best_plain = middle_plain;
    try_cuts(t, tokens, begin, middle, end, middle_plain, true, first, second, least, best,
             best_plain);
    try_cuts(t, tokens, begin, middle, end, middle_plain, false, first, second, least, best,
             best_plain);
    ends[b] = best;
    // The next pair's first block is this pair's second, from the cut chosen.
    const uint8_t* at = middle_plain;
    for (size_t i = middle; i > best; --i) {
      at -= token_span(tokens[i - 1]);
      second.change(t, tokens[i - 1], at, 1);
    }
    for (size_t i = middle; i < best; ++i) {
      second.change(t, tokens[i], at, -1);
      at += token_span(tokens[i]);
    }
    first = second;
    begin = best;
    middle_plain = best_plain;
    for (size_t i = best; i < end; ++i) middle_plain += token_span(tokens[i]);
  }
}

}  // namespace

std::vector<size_t> choose_block_ends(const DeflateToken* tokens, size_t n, const uint8_t* plain,
                                      const std::vector<size_t>& hints) {
  const EntropyTable& table = entropy_table();
  const uint8_t* const plain_start = plain;
  // The places: token indices, the first 0 and the last n.
  std::vector<size_t> places{0};
  std::vector<double> best{0};
  std::vector<size_t> from{0};
  Stretch ring[MAX_SPAN];
  size_t hint = 0;
  size_t i = 0;
  uint32_t count[SYMBOLS];
  while (i < n) {
    // The next stretch runs up to the next place.
    Stretch& s = ring[(places.size() - 1) % MAX_SPAN];
    std::memset(count, 0, sizeof count);
    s.litlen_total = s.distance_total = 0;
    s.extra_bits = 0;
    s.plain_bytes = 0;
    uint32_t symbols = 0;
    while (hint < hints.size() && hints[hint] <= i) ++hint;
    const size_t stop = hint < hints.size() ? hints[hint] : n;
    while (i < n && i < stop && symbols < PLACE_SYMBOLS) {
      const DeflateToken t = tokens[i++];
      if (is_match(t)) {
        const int ls = length_symbol(match_length(t));
        const int ds = distance_symbol(match_distance(t));
        count[ls]++;
        count[LITLEN_SYMBOLS + ds]++;
        s.extra_bits += litlen_extra(ls) + DISTANCE_EXTRA[ds];
        s.distance_total++;
        ++symbols;
      } else {
        for (uint32_t k = 0; k < t; ++k) count[plain[k]]++;
        symbols += t;
      }
      plain += token_span(t);
      s.plain_bytes += token_span(t);
    }
    s.litlen_total = symbols;
    s.symbols = 0;
    for (int x = 0; x < SYMBOLS; ++x)
      if (count[x]) {
        s.symbol[s.symbols] = static_cast<uint16_t>(x);
        s.count[s.symbols++] = static_cast<uint16_t>(count[x]);
      }
    places.push_back(i);
    // The best block ending here, over the starts up to MAX_SPAN places back.
    const size_t j = places.size() - 1;
    BlockEstimate block;
    double least = INFINITY;
    size_t least_from = j - 1;
    for (size_t k = j; k-- > 0 && j - k <= MAX_SPAN;) {
      block.add(table, ring[k % MAX_SPAN]);
      const double bits = best[k] + block.bits(table);
      if (bits < least) {
        least = bits;
        least_from = k;
      } else if (bits > least + GIVE_UP) {
        break;
      }
    }
    best.push_back(least);
    from.push_back(least_from);
  }
  std::vector<size_t> ends;
  for (size_t j = places.size() - 1; j > 0; j = from[j]) ends.push_back(places[j]);
  if (ends.empty()) ends.push_back(n);
  std::reverse(ends.begin(), ends.end());
  refine_ends(table, tokens, plain_start, ends);
  return ends;
}
