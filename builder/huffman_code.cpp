// Package-merge over the symbols sorted by frequency: at each of `limit` levels the symbols merge
// with the pairs of the level below, and a symbol's length is the number of levels at which it
// falls within the chosen items.
#include "builder/huffman_code.h"

#include <algorithm>
#include <cstring>

void limited_code_lengths(const uint32_t* frequency, int n, int limit, uint8_t* lengths) {
  int order[320];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (frequency[i]) order[m++] = i;
  }
  if (m == 0) return;
  if (m == 1) {
    lengths[order[0]] = 1;
    return;
  }
  std::sort(order, order + m, [&](int a, int b) {
    return frequency[a] != frequency[b] ? frequency[a] < frequency[b] : a < b;
  });
  // Each level's list, as weights and whether each item is a symbol or a package of two items
  // of the level below; the deepest level holds the symbols alone.
  uint64_t weight[2][640];
  bool leaf[16][640];
  int current = 0;
  int count = m;
  for (int i = 0; i < m; ++i) {
    weight[current][i] = frequency[order[i]];
    leaf[limit - 1][i] = true;
  }
  for (int level = limit - 2; level >= 0; --level) {
    const uint64_t* below = weight[current];
    uint64_t* here = weight[current ^ 1];
    const int packages = count / 2;
    int s = 0, p = 0, k = 0;
    while (s < m || p < packages) {
      const uint64_t package = p < packages ? below[2 * p] + below[2 * p + 1] : UINT64_MAX;
      if (s < m && frequency[order[s]] <= package) {
        here[k] = frequency[order[s++]];
        leaf[level][k++] = true;
      } else {
        here[k] = package;
        leaf[level][k++] = false;
        ++p;
      }
    }
    count = k;
    current ^= 1;
  }
  // The first 2m - 2 items of the top level are the code; the packages among them take as many
  // pairs from the level below, and so on down. The symbols within each level's chosen items
  // are always its least frequent.
  int take = 2 * m - 2;
  for (int level = 0; level < limit && take; ++level) {
    int symbols = 0;
    for (int i = 0; i < take; ++i) symbols += leaf[level][i];
    for (int i = 0; i < symbols; ++i) lengths[order[i]]++;
    take = 2 * (take - symbols);
  }
}

void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[16] = {};
  for (int i = 0; i < n; ++i) count[lengths[i]]++;
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int len = 1; len < 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < n; ++i) {
    const int len = lengths[i];
    codes[i] = 0;
    if (!len) continue;
    const uint32_t c = next[len]++;
    uint32_t r = 0;
    for (int b = 0; b < len; ++b) r |= ((c >> b) & 1) << (len - 1 - b);
    codes[i] = static_cast<uint16_t>(r);
  }
}
