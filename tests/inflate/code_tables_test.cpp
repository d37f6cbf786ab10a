// The table builder on its own: widths, table layout, the allocation chain and out of memory.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "extract/extraction_state.h"
#include "inflate/inflater.h"
#include "platform/host/desktop.h"
#include "startup/abort_point.h"
#include "tests/support/bit_writer.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/stream_io.h"

namespace {

using Lengths = std::vector<WORD>;

Lengths fixed_literal_lengths() {
  Lengths l(288);
  for (int s = 0; s < 288; s++) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// 1 to 13 bits for the first 13 symbols, then four of 15 bits: a complete code whose longest
// codes need two levels below a root of 6 bits and one below a root of 9.
Lengths fifteen_bit_lengths(size_t n) {
  Lengths l(n, 0);
  for (int i = 0; i < 13; i++) l[i] = static_cast<WORD>(i + 1);
  for (int i = 13; i < 17; i++) l[i] = 15;
  return l;
}

uint32_t low_bits(int n) {
  return (1u << n) - 1;
}

uint32_t reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; i++) r |= ((code >> i) & 1) << (length - 1 - i);
  return r;
}

class CodeTables : public DesktopTest {};

// One built set, released at the end of the test.
struct TableSet {
  int result;
  CodeEntry* root = nullptr;
  int width;

  TableSet(const Lengths& lengths, unsigned simple_count, const WORD* base, const WORD* extra,
           int requested)
      : width(requested) {
    result = build_code_table(lengths.data(), static_cast<unsigned>(lengths.size()), simple_count,
                              base, extra, &root, &width);
  }
  TableSet(const TableSet&) = delete;
  ~TableSet() { free_code_tables(root); }
};

// Where a bit pattern (first bit in bit 0) leads, taken the way the decoder takes it.
struct Resolved {
  const CodeEntry* entry;
  int bits;  // code bits dropped on the way, the final entry's included
};

Resolved resolve(const CodeEntry* root, int width, uint32_t pattern) {
  const CodeEntry* e = &root[pattern & low_bits(width)];
  int used = 0;
  while (e->operation > OP_LITERAL && e->operation != OP_INVALID) {
    used += e->code_bits;
    pattern >>= e->code_bits;
    e = &e->sub_table[pattern & low_bits(e->operation - OP_LINK_BASE)];
  }
  return Resolved{e, used + e->code_bits};
}

// The allocations of a set in the order the front entries chain them.
std::vector<const CodeEntry*> chain_of(const CodeEntry* root) {
  std::vector<const CodeEntry*> chain;
  for (const CodeEntry* t = root; t; t = t[-1].sub_table) chain.push_back(t);
  return chain;
}

// Checks every table reachable from the root: each of its 2^width slots filled, every link
// carrying the width of the table that holds it and leading to a table no wider than the root.
// Returns the tables found.
std::set<const CodeEntry*> check_tables(const CodeEntry* table, int table_width, int root_width) {
  std::set<const CodeEntry*> found = {table};
  for (uint32_t i = 0; i < (1u << table_width); i++) {
    const CodeEntry& e = table[i];
    EXPECT_NE(e.code_bits, 0) << "slot " << i << " of a " << table_width << "-bit table is empty";
    if (e.operation > OP_LITERAL && e.operation != OP_INVALID) {
      int t = e.operation - OP_LINK_BASE;
      EXPECT_GE(t, 1);
      EXPECT_LE(t, root_width);
      EXPECT_EQ(e.code_bits, table_width) << "link at slot " << i;
      std::set<const CodeEntry*> below = check_tables(e.sub_table, t, root_width);
      found.insert(below.begin(), below.end());
    }
  }
  return found;
}

// Every bit pattern as long as the longest code resolves to the symbol whose code begins it,
// with that code's length, or, where no code begins it, to an invalid entry; the tables hold
// exactly the allocations that the front entries chain, no more and no fewer than are live.
TEST_F(CodeTables, LayoutOfCompleteAndIncompleteSets) {
  std::vector<WORD> code_length_symbols(19, 4);
  for (int s = 11; s < 17; s++) code_length_symbols[s] = 5;
  const struct {
    const char* name;
    Lengths lengths;
    unsigned simple_count;
    const WORD* base;
    const WORD* extra;
    int requested, width, result;
  } kSets[] = {
      {"fixed literal/length code", fixed_literal_lengths(), 257, length_base, length_extra, 7, 7,
       0},
      {"fixed distance code, two codes spare", Lengths(30, 5), 0, distance_base, distance_extra, 5,
       5, 1},
      {"15-bit literal/length code under 9 bits", fifteen_bit_lengths(258), 257, length_base,
       length_extra, 9, 9, 0},
      {"15-bit distance code under 6 bits", fifteen_bit_lengths(30), 0, distance_base,
       distance_extra, 6, 6, 0},
      {"code-length code, width lowered to the longest", code_length_symbols, 19, nullptr, nullptr,
       7, 5, 0},
      {"eight-bit codes, width raised to the shortest", Lengths(256, 8), 257, nullptr, nullptr, 7,
       8, 0},
      {"lengths 1, 2, 3, 4, 4 under 2 bits", {1, 2, 3, 4, 4}, 19, nullptr, nullptr, 2, 2, 0},
      {"incomplete: lengths 1, 2, 3", {1, 2, 3}, 19, nullptr, nullptr, 7, 3, 1},
      {"incomplete with a sub-table: 1, 3, 4, 4, 4",
       {1, 3, 4, 4, 4},
       19,
       nullptr,
       nullptr,
       2,
       2,
       1},
      {"a single one-bit code", {0, 0, 1}, 19, nullptr, nullptr, 7, 1, 0},
      // The lengths are sorted as two halves side by side: a length's symbols from the lower
      // half, the upper half and the odd last symbol must still come out in symbol order.
      {"an odd count, unused symbols in both halves, the last symbol used",
       {2, 0, 3, 0, 3, 2, 0, 0, 3, 0, 3},
       19,
       nullptr,
       nullptr,
       7,
       3,
       0},
  };
  for (const auto& set : kSets) {
    SCOPED_TRACE(set.name);
    const size_t blocks_before = desktop::live_blocks();
    {
      TableSet tables(set.lengths, set.simple_count, set.base, set.extra, set.requested);
      ASSERT_EQ(tables.result, set.result);
      ASSERT_NE(tables.root, nullptr);
      ASSERT_EQ(tables.width, set.width);

      // The symbol and code length that each pattern of `longest` bits begins with.
      int longest = 0;
      for (WORD l : set.lengths) longest = l > longest ? l : longest;
      std::vector<int> symbol_at(1u << longest, -1);
      std::vector<int> lengths(set.lengths.begin(), set.lengths.end());
      std::vector<HuffmanCode> codes = canonical_codes(lengths);
      for (size_t y = 0; y < codes.size(); y++) {
        if (!codes[y].length) continue;
        uint32_t first = reversed(codes[y].bits, codes[y].length);
        for (uint32_t p = first; p < symbol_at.size(); p += 1u << codes[y].length) {
          symbol_at[p] = static_cast<int>(y);
        }
      }
      for (uint32_t p = 0; p < symbol_at.size(); p++) {
        Resolved r = resolve(tables.root, tables.width, p);
        int y = symbol_at[p];
        if (y < 0) {
          ASSERT_EQ(r.entry->operation, OP_INVALID) << "pattern " << p;
          ASSERT_EQ(r.bits, longest) << "pattern " << p;
          continue;
        }
        ASSERT_EQ(r.bits, set.lengths[y]) << "symbol " << y;
        if (static_cast<unsigned>(y) < set.simple_count) {
          ASSERT_EQ(r.entry->operation, y < 256 ? OP_LITERAL : OP_END_OF_BLOCK) << "symbol " << y;
          ASSERT_EQ(r.entry->value, y);
        } else {
          ASSERT_EQ(r.entry->operation, set.extra[y - set.simple_count]) << "symbol " << y;
          ASSERT_EQ(r.entry->value, set.base[y - set.simple_count]) << "symbol " << y;
        }
      }

      std::vector<const CodeEntry*> chain = chain_of(tables.root);
      std::set<const CodeEntry*> reached = check_tables(tables.root, tables.width, tables.width);
      EXPECT_EQ(std::set<const CodeEntry*>(chain.begin(), chain.end()), reached);
      EXPECT_EQ(chain.size(), reached.size()) << "a table chained twice";
      EXPECT_EQ(desktop::live_blocks(), blocks_before + chain.size());
    }
    EXPECT_EQ(desktop::live_blocks(), blocks_before) << "free_code_tables left blocks";
  }
}

// The base values and extra-bit counts that the tables hand out, pinned to RFC 1951's tables.
TEST_F(CodeTables, LengthAndDistanceEntries) {
  TableSet lit(fixed_literal_lengths(), 257, length_base, length_extra, 7);
  const Lengths fixed = fixed_literal_lengths();
  const std::vector<HuffmanCode> lit_codes =
      canonical_codes(std::vector<int>(fixed.begin(), fixed.end()));
  const struct {
    int symbol, operation, value;
  } kLengths[] = {
      {'a', OP_LITERAL, 'a'},
      {255, OP_LITERAL, 255},
      {256, OP_END_OF_BLOCK, 256},
      {257, 0, 3},
      {264, 0, 10},
      {265, 1, 11},
      {268, 1, 17},
      {269, 2, 19},
      {280, 4, 115},
      {284, 5, 227},
      {285, 0, 258},
      {286, OP_INVALID, 0},
      {287, OP_INVALID, 0},
  };
  for (const auto& l : kLengths) {
    SCOPED_TRACE("literal/length symbol " + std::to_string(l.symbol));
    const HuffmanCode& c = lit_codes[l.symbol];
    Resolved r = resolve(lit.root, lit.width, reversed(c.bits, c.length));
    EXPECT_EQ(r.entry->operation, l.operation);
    EXPECT_EQ(r.entry->value, l.value);
  }
  // Thirty five-bit codes: the patterns of codes 30 and 31 are the two fillers.
  TableSet dist(Lengths(30, 5), 0, distance_base, distance_extra, 5);
  const struct {
    int code, operation, value;
  } kDistances[] = {
      {0, 0, 1},
      {3, 0, 4},
      {4, 1, 5},
      {5, 1, 7},
      {13, 5, 97},
      {16, 7, 257},
      {28, 13, 16385},
      {29, 13, 24577},
      {30, OP_INVALID, -1},
      {31, OP_INVALID, -1},
  };
  for (const auto& d : kDistances) {
    SCOPED_TRACE("distance code " + std::to_string(d.code));
    Resolved r = resolve(dist.root, dist.width, reversed(static_cast<uint32_t>(d.code), 5));
    EXPECT_EQ(r.entry->operation, d.operation);
    if (d.value >= 0) {
      EXPECT_EQ(r.entry->value, d.value);
    }
  }
}

// The exact slots of small sets, where the layout is fixed down to fillers and link widths.
TEST_F(CodeTables, LinksSubTablesAndFillers) {
  {
    SCOPED_TRACE("lengths 1, 2, 3, 4, 4 under 2 bits: the sub-table grows to 2 bits");
    TableSet t({1, 2, 3, 4, 4}, 19, nullptr, nullptr, 2);
    // Codes 0, 10, 110, 1110, 1111; slots are indexed by the bits in arrival order.
    const CodeEntry* r = t.root;
    EXPECT_EQ(r[0].value, 0);
    EXPECT_EQ(r[0].code_bits, 1);
    EXPECT_EQ(r[2].value, 0);
    EXPECT_EQ(r[1].value, 1);
    EXPECT_EQ(r[1].code_bits, 2);
    ASSERT_EQ(r[3].operation, OP_LINK_BASE + 2);  // one code of 3 bits and two of 4 fill 2 bits
    EXPECT_EQ(r[3].code_bits, 2);
    const CodeEntry* sub = r[3].sub_table;
    EXPECT_EQ(sub[0].value, 2);  // 110: one bit more, 0
    EXPECT_EQ(sub[0].code_bits, 1);
    EXPECT_EQ(sub[2].value, 2);
    EXPECT_EQ(sub[1].value, 3);  // 1110: bits 1, 0 more
    EXPECT_EQ(sub[1].code_bits, 2);
    EXPECT_EQ(sub[3].value, 4);
    EXPECT_EQ(chain_of(t.root), (std::vector<const CodeEntry*>{r, sub}));
  }
  {
    SCOPED_TRACE("15-bit distance code: root, then 6 and 3 bits");
    TableSet t(fifteen_bit_lengths(30), 0, distance_base, distance_extra, 6);
    const CodeEntry* r = t.root;
    ASSERT_EQ(r[63].operation, OP_LINK_BASE + 6);  // six one-bits lead to codes of 7 to 15
    EXPECT_EQ(r[63].code_bits, 6);
    const CodeEntry* level1 = r[63].sub_table;
    ASSERT_EQ(level1[63].operation, OP_LINK_BASE + 3);
    EXPECT_EQ(level1[63].code_bits, 6);
    const CodeEntry* level2 = level1[63].sub_table;
    // Symbol 12 has the 13-bit code ending in 0, symbols 13 to 16 the 15-bit codes ending in
    // 100, 101, 110 and 111.
    const int kSymbols[8] = {12, 13, 12, 15, 12, 14, 12, 16};
    const int kBits[8] = {1, 3, 1, 3, 1, 3, 1, 3};
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(level2[i].value, distance_base[kSymbols[i]]) << "slot " << i;
      EXPECT_EQ(level2[i].operation, distance_extra[kSymbols[i]]) << "slot " << i;
      EXPECT_EQ(level2[i].code_bits, kBits[i]) << "slot " << i;
    }
    EXPECT_EQ(chain_of(t.root), (std::vector<const CodeEntry*>{r, level1, level2}));
  }
  {
    SCOPED_TRACE("15-bit literal/length code: root, then one 6-bit level");
    TableSet t(fifteen_bit_lengths(258), 257, length_base, length_extra, 9);
    ASSERT_EQ(t.root[511].operation, OP_LINK_BASE + 6);
    EXPECT_EQ(t.root[511].code_bits, 9);
    EXPECT_EQ(chain_of(t.root).size(), 2u);
  }
  {
    SCOPED_TRACE("lengths 1, 2: the spare code is a filler with the value before it");
    TableSet t({1, 2}, 19, nullptr, nullptr, 7);
    EXPECT_EQ(t.result, TABLE_INCOMPLETE);
    ASSERT_EQ(t.width, 2);
    EXPECT_EQ(t.root[3].operation, OP_INVALID);  // code 11
    EXPECT_EQ(t.root[3].code_bits, 2);
    EXPECT_EQ(t.root[3].value, 1);
  }
  {
    SCOPED_TRACE("a single one-bit code: complete, its other pattern a filler");
    TableSet t({0, 1}, 19, nullptr, nullptr, 9);
    EXPECT_EQ(t.result, TABLE_COMPLETE);
    ASSERT_EQ(t.width, 1);
    EXPECT_EQ(t.root[0].operation, OP_LITERAL);
    EXPECT_EQ(t.root[0].value, 1);
    EXPECT_EQ(t.root[0].code_bits, 1);
    EXPECT_EQ(t.root[1].operation, OP_INVALID);
    EXPECT_EQ(t.root[1].code_bits, 1);
    EXPECT_EQ(chain_of(t.root).size(), 1u);
  }
}

TEST_F(CodeTables, ResultCodes) {
  const struct {
    const char* name;
    Lengths lengths;
    int result;
    bool tables;
  } kCases[] = {
      {"complete", {2, 2, 2, 2}, TABLE_COMPLETE, true},
      {"complete over several lengths", {3, 1, 3, 2}, TABLE_COMPLETE, true},
      {"incomplete", {2, 2, 2}, TABLE_INCOMPLETE, true},
      {"incomplete at a 15-bit length", fifteen_bit_lengths(16), TABLE_INCOMPLETE, true},
      {"a single one-bit code", {1}, TABLE_COMPLETE, true},
      {"a single two-bit code", {2}, TABLE_INCOMPLETE, true},
      {"over-subscribed at the shortest length", {1, 1, 1, 2}, TABLE_OVERSUBSCRIBED, false},
      {"over-subscribed at a middle length", {1, 2, 2, 2, 3}, TABLE_OVERSUBSCRIBED, false},
      {"over-subscribed at the longest length", {1, 2, 3, 3, 3}, TABLE_OVERSUBSCRIBED, false},
      {"all lengths 0", Lengths(19, 0), TABLE_COMPLETE, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t blocks_before = desktop::live_blocks();
    TableSet t(c.lengths, 19, nullptr, nullptr, 7);
    EXPECT_EQ(t.result, c.result);
    EXPECT_EQ(t.root != nullptr, c.tables);
    if (!c.tables) {
      EXPECT_EQ(desktop::live_blocks(), blocks_before) << "allocated without a table";
      if (c.result == TABLE_COMPLETE) {
        EXPECT_EQ(t.width, 0);
      }
    }
  }
  free_code_tables(nullptr);  // a set without tables is released like any other
}

// ---- Running out of memory ----

// Builds under an abort point of its own; the unwind code, or -1 when the build returned.
int unwind_of_build(const Lengths& lengths, unsigned simple_count, const WORD* base,
                    const WORD* extra, int width) {
  CodeEntry* root = nullptr;
  AbortPoint point;
  abort_point_in_force = &point;
  if (PLATFORM_SETJMP(point.buffer) == 0) {
    build_code_table(lengths.data(), static_cast<unsigned>(lengths.size()), simple_count, base,
                     extra, &root, &width);
    free_code_tables(root);
    abort_point_in_force = nullptr;
    return -1;
  }
  abort_point_in_force = nullptr;
  return unwind_code;
}

// Decodes a stream in memory mode under an abort point; the unwind code, or -1.
int unwind_of_decode(const Bytes& stream, BYTE* area, DWORD area_size) {
  AbortPoint point;
  abort_point_in_force = &point;
  if (PLATFORM_SETJMP(point.buffer) == 0) {
    decode_into_memory(stream.data(), static_cast<DWORD>(stream.size()), area, area_size);
    abort_point_in_force = nullptr;
    return -1;
  }
  abort_point_in_force = nullptr;
  // The decode never got to put the mode back.
  extraction.memory_mode = FALSE;
  extraction.output_end = nullptr;
  extraction.input_cursor = nullptr;
  extraction.input_avail = 0;
  return unwind_code;
}

// A failed allocation shows "not enough memory", unwinds as a fatal message and leaves none of
// the set's tables behind, whether it is the set's first table or a later one.
TEST_F(CodeTables, FailedAllocationInABuild) {
  const Lengths lengths = fixed_literal_lengths();
  size_t tables;
  {
    TableSet probe(lengths, 257, length_base, length_extra, 7);
    tables = chain_of(probe.root).size();
  }
  ASSERT_GT(tables, 2u);
  for (int nth : {1, 2, static_cast<int>(tables)}) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(tables));
    const size_t blocks_before = desktop::live_blocks();
    desktop::expect_box(IDOK, "not enough memory");
    desktop::fail_call(desktop::Call::allocation, nth);
    EXPECT_EQ(unwind_of_build(lengths, 257, length_base, length_extra, 7), UNWIND_FATAL);
    desktop::fail_call(desktop::Call::allocation, 0);
    EXPECT_EQ(desktop::live_blocks(), blocks_before);
    EXPECT_EQ(desktop::boxes_pending(), 0u);
  }
}

// The same inside a decode: a fixed block builds its literal/length set (a root and sub-tables)
// and then its distance set.
TEST_F(CodeTables, FailedAllocationInADecode) {
  ensure_transfer_buffers();
  const Bytes stream =
      BitWriter().block_header(true, 1).fixed_literals("abc").fixed_match(5, 3).fixed_end().bytes();
  size_t literal_tables;
  {
    TableSet probe(fixed_literal_lengths(), 257, length_base, length_extra, 7);
    literal_tables = chain_of(probe.root).size();
  }
  const struct {
    const char* name;
    int nth;
  } kFailures[] = {
      {"the literal/length root", 1},
      {"a literal/length sub-table", 3},
      {"the distance root, with the literal/length set built",
       static_cast<int>(literal_tables) + 1},
  };
  static BYTE area[64];
  for (const auto& f : kFailures) {
    SCOPED_TRACE(f.name);
    const size_t blocks_before = desktop::live_blocks();
    desktop::expect_box(IDOK, "not enough memory");
    desktop::fail_call(desktop::Call::allocation, f.nth);
    EXPECT_EQ(unwind_of_decode(stream, area, sizeof area), UNWIND_FATAL);
    desktop::fail_call(desktop::Call::allocation, 0);
    EXPECT_EQ(desktop::live_blocks(), blocks_before) << "table blocks left allocated";
  }
  // Nothing is left armed: the same stream then decodes.
  DecodeRun run = decode_memory_mode(stream, 8);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, (Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'}));
}

}  // namespace
