// Lookup tables for Huffman codes: the constant tables of the format and the table builder.
#include "inflate/inflater.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"

// Lengths for symbols 257..285; 286 and 287 carry the extra-bits value of an invalid code.
const WORD length_base[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                              35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const WORD length_extra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                               3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const WORD distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const WORD distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const BYTE code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
const WORD low_mask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                           0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

enum { MAX_CODE_LENGTH = 16, MAX_SYMBOLS = 288 };

void free_code_tables(CodeEntry* root) {
  CodeEntry* table = root;
  while (table) {
    CodeEntry* front = table - 1;
    CodeEntry* next = front->sub_table;
    LocalFree(front);
    table = next;
  }
}

// One allocation of 2^bits entries behind its front entry, chained behind the previous one.
void release_block_tables() {
  for (CodeEntry*& set : inflater.block_tables) {
    free_code_tables(set);
    set = nullptr;
  }
}

static CodeEntry* open_table(int bits, CodeEntry** chain, CodeEntry* root) {
  CodeEntry* front =
      static_cast<CodeEntry*>(LocalAlloc(LMEM_ZEROINIT, ((1u << bits) + 1) * sizeof(CodeEntry)));
  if (!front) {
    free_code_tables(root);
    release_block_tables();
    fatal_message(no_table_memory_text);
  }
  *chain = front + 1;
  return front + 1;
}

#if defined(__x86_64__) && !defined(_WIN32)
bool inflate_paired_counts = true;

// Counts the lengths and sorts the symbols by length, and by symbol within a length, as the
// lower and upper halves of the symbols side by side. Workaround: neighbouring symbols often
// share a length, and with one running count each step waits for the store of the step before;
// that was about a sixth of building a table here. The stub's build keeps the single pass, which
// is over 200 bytes shorter there.
static void count_and_sort_paired(const WORD* lengths, unsigned n, unsigned* count, WORD* sorted) {
  unsigned half = n / 2;
  unsigned upper[MAX_CODE_LENGTH + 1] = {0};
  for (unsigned i = 0; i < half; i++) {
    count[lengths[i]]++;
    upper[lengths[half + i]]++;
  }
  if (n & 1) upper[lengths[n - 1]]++;
  // The unused symbols go after the real codes, where nothing reads them; a length's symbols of
  // the upper half follow those of the lower half.
  unsigned offset[MAX_CODE_LENGTH + 1];
  unsigned upper_offset[MAX_CODE_LENGTH + 1];
  unsigned placed = 0;
  for (int j = 1; j <= MAX_CODE_LENGTH + 1; j++) {
    int k = j <= MAX_CODE_LENGTH ? j : 0;
    offset[k] = placed;
    placed += count[k];
    upper_offset[k] = placed;
    placed += upper[k];
    count[k] += upper[k];
  }
  for (unsigned y = 0; y < half; y++) {
    sorted[offset[lengths[y]]++] = static_cast<WORD>(y);
    sorted[upper_offset[lengths[half + y]]++] = static_cast<WORD>(half + y);
  }
  if (n & 1) sorted[upper_offset[lengths[n - 1]]] = static_cast<WORD>(n - 1);
}
#endif

int build_code_table(const WORD* lengths, unsigned n, unsigned simple_count, const WORD* base,
                     const WORD* extra, CodeEntry** root, int* width) {
  unsigned count[MAX_CODE_LENGTH + 1] = {0};
  WORD sorted[MAX_SYMBOLS];
#if defined(__x86_64__) && !defined(_WIN32)
  const bool paired = inflate_paired_counts;
  if (paired) {
    count_and_sort_paired(lengths, n, count, sorted);
  } else
#else
  const bool paired = false;
#endif
  {
    for (unsigned i = 0; i < n; i++) count[lengths[i]]++;
  }
  *root = nullptr;
  if (count[0] == n) {
    *width = 0;
    return TABLE_COMPLETE;
  }

  int shortest = 1;
  while (count[shortest] == 0) shortest++;
  int longest = MAX_CODE_LENGTH;
  while (count[longest] == 0) longest--;
  int l = *width;
  if (l < shortest) l = shortest;
  if (l > longest) l = longest;
  *width = l;

  // The code space left after the given lengths; what is left becomes filler codes.
  long spare = 1L << shortest;
  for (int k = shortest; k < longest; k++) {
    spare -= count[k];
    if (spare < 0) return TABLE_OVERSUBSCRIBED;
    spare *= 2;
  }
  spare -= count[longest];
  if (spare < 0) return TABLE_OVERSUBSCRIBED;

  // Symbols by length, and by symbol within a length.
  unsigned offset[MAX_CODE_LENGTH + 2];
  offset[1] = 0;
  for (int k = 1; k <= MAX_CODE_LENGTH; k++) offset[k + 1] = offset[k] + count[k];
  unsigned real_codes = offset[MAX_CODE_LENGTH + 1];
  for (unsigned y = 0; y < n && !paired; y++) {
    if (lengths[y]) sorted[offset[lengths[y]]++] = static_cast<WORD>(y);
  }
  count[longest] += static_cast<unsigned>(spare);

  // Walk the codes in canonical order; `code` is the current code in the bit order the reader
  // sees it, so the first bit of the code is bit 0.
  CodeEntry* table[MAX_CODE_LENGTH + 1];
  int table_bits[MAX_CODE_LENGTH + 1];
  unsigned opening_code[MAX_CODE_LENGTH + 1];
  opening_code[0] = 0;
  CodeEntry** chain = root;
  CodeEntry entry = {};
  unsigned code = 0;
  int level = -1;
  int used = -l;
  unsigned next_symbol = 0;

  for (int k = shortest; k <= longest; k++) {
    for (unsigned left = count[k]; left > 0; left--) {
      while (k > used + l) {
        level++;
        used += l;
        int limit = longest - used < l ? longest - used : l;
        // The smallest table that the codes of this and the following lengths can fill,
        // growing one bit at a time but never beyond `limit`.
        int t = k - used;
        unsigned long slots = 1UL << t;
        if (slots > left) {
          slots -= left;
          while (t < limit) {
            t++;
            slots *= 2;
            if (slots <= count[used + t]) break;
            slots -= count[used + t];
          }
        }
        table[level] = open_table(t, chain, *root);
        table_bits[level] = t;
        chain = &table[level][-1].sub_table;
        if (level > 0) {
          opening_code[level] = code & ((1u << used) - 1);
          CodeEntry& link = table[level - 1][code >> (used - l)];
          link.operation = static_cast<BYTE>(OP_LINK_BASE + t);
          link.code_bits = static_cast<BYTE>(l);
          link.sub_table = table[level];
        }
      }

      entry.code_bits = static_cast<BYTE>(k - used);
      if (next_symbol >= real_codes) {
        entry.operation = OP_INVALID;  // a filler keeps the value of the entry before it
      } else {
        unsigned y = sorted[next_symbol];
        if (y < simple_count) {
          entry.operation = static_cast<BYTE>(y < 256 ? OP_LITERAL : OP_END_OF_BLOCK);
          entry.value = static_cast<WORD>(y);
        } else {
          entry.operation = static_cast<BYTE>(extra[y - simple_count]);
          entry.value = base[y - simple_count];
        }
      }
      next_symbol++;

      unsigned size = 1u << table_bits[level];
      unsigned step = 1u << (k - used);
      for (unsigned index = code >> used; index < size; index += step) table[level][index] = entry;

      // The next code in reversed bit order: add one at the code's last bit.
      unsigned bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;

      while ((code & ((1u << used) - 1)) != opening_code[level]) {
        level--;
        used -= l;
      }
    }
  }

  return (spare != 0 && longest != 1) ? TABLE_INCOMPLETE : TABLE_COMPLETE;
}
