// The decoder on streams written bit by bit: limits, broken codes, window edges, cut input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inflate/inflater.h"
#include "platform/host/desktop.h"
#include "tests/support/bit_writer.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/stream_io.h"
#include "tests/support/random_bytes.h"

namespace {

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Lengths of a complete code for n symbols: the shortest codes that fill the code space, with a
// single one-bit code for one symbol.
std::vector<int> complete_lengths(int n) {
  if (n == 1) return {1};
  int k = 0;
  while ((1 << k) < n) k++;
  int shorter = (1 << k) - n;
  std::vector<int> lengths(n, k);
  for (int i = 0; i < shorter; i++) lengths[i] = k - 1;
  return lengths;
}

// Writes literals and matches through one code and keeps the bytes they decode to, so that a
// test states each symbol once.
struct Script {
  BitWriter& w;
  const Codebook& literal_book;
  const Codebook& distance_book;
  Bytes& out;

  Script& literals(const std::string& s) {
    w.literals(literal_book, s);
    out.insert(out.end(), s.begin(), s.end());
    return *this;
  }
  Script& match(int length, int distance) {
    w.match(literal_book, distance_book, length, distance);
    for (int i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
    return *this;
  }
  // Matches at `distance` up to `total` bytes of output.
  Script& run_to(size_t total, int distance) {
    while (out.size() < total) {
      size_t left = total - out.size();
      size_t length = left <= 258 ? left : left < 261 ? left - 3 : 258;
      match(static_cast<int>(length), distance);
    }
    return *this;
  }
  Script& end() {
    w.end_of_block(literal_book);
    return *this;
  }
};

Script fixed_script(BitWriter& w, Bytes& out) {
  return Script{w, Codebook::fixed_literals(), Codebook::fixed_distances(), out};
}

struct StreamCase {
  const char* name;
  Bytes stream;
  int result;
  Bytes output;  // what reaches the output: on a failure only windows passed on before it
};

// A stream and the bytes it stands for, from a function that writes both.
template <typename Write>
StreamCase scripted(const char* name, int result, Write write) {
  BitWriter w;
  Bytes out;
  write(w, out);
  return StreamCase{name, w.bytes(), result, result == 0 ? out : Bytes()};
}

class HandmadeStreams : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ensure_transfer_buffers();
  }

  // Decodes the stream every way the decoder is driven: file mode with input in single bytes
  // (the byte-wise reader throughout) and in 2048-byte blocks, memory mode, each also with bytes
  // after the stream: 16 (the fast loop runs up to its end) and 600 (so does the host's reading
  // of the code lengths, which wants 576 in the block). Result and output must agree, and no
  // code table may outlive the decode.
  static void expect_decodes(const StreamCase& c) {
    SCOPED_TRACE(c.name);
    const size_t blocks = desktop::live_blocks();
    for (size_t after : {size_t{0}, size_t{16}, size_t{600}}) {
      Bytes input = c.stream;
      input.insert(input.end(), after, 0x5A);
      for (size_t block : {size_t{1}, size_t{2048}}) {
        SCOPED_TRACE("file mode, blocks of " + std::to_string(block) + ", " +
                     std::to_string(after) + " bytes after the stream");
        DecodeRun run = decode_file_mode(input, block);
        EXPECT_EQ(run.result, c.result);
        EXPECT_TRUE(run.output == c.output) << run.output.size() << " bytes of output";
        if (c.result == 0 && !after) {
          EXPECT_LE(run.end_of_input_reports, 1);
        }
        EXPECT_EQ(desktop::live_blocks(), blocks) << "code tables left allocated";
      }
      SCOPED_TRACE("memory mode, " + std::to_string(after) + " bytes after the stream");
      const size_t spare = 64;
      DecodeRun run = decode_memory_mode(input, c.output.size() + spare, 0xA5);
      EXPECT_EQ(run.result, c.result);
      EXPECT_TRUE(std::equal(c.output.begin(), c.output.end(), run.output.begin()));
      EXPECT_EQ(std::count(run.output.begin() + c.output.size(), run.output.end(), 0xA5),
                static_cast<long>(spare))
          << "written beyond the output";
      EXPECT_EQ(desktop::live_blocks(), blocks) << "code tables left allocated";
    }
  }

  static void expect_each_decodes(const std::vector<StreamCase>& cases) {
    for (const StreamCase& c : cases) expect_decodes(c);
  }
};

TEST_F(HandmadeStreams, BlockHeadersStoredBlocksAndFixedSymbols) {
  const Codebook& lit = Codebook::fixed_literals();
  const Codebook& dist = Codebook::fixed_distances();
  expect_each_decodes({
      scripted("a fixed block holding only the end of block", 0,
               [](BitWriter& w, Bytes&) {
                 w.block_header(true, 1).fixed_end();  // last, fixed; code 256 = 0000000
               }),
      scripted("a stored block of length 0", 0,
               [](BitWriter& w, Bytes&) {
                 w.stored_header(true, 0, 0xFFFF);  // last, stored; LEN 0, NLEN 0xFFFF
               }),
      scripted("stored, fixed and stored blocks, an empty one among them", 0,
               [](BitWriter& w, Bytes& out) {
                 out = text("one ");
                 w.stored_block(false, out);
                 w.block_header(false, 1);  // the fixed block starts on a byte boundary...
                 fixed_script(w, out).literals("two ").end();
                 w.stored_block(false, Bytes());  // ...and the stored blocks in mid-byte
                 w.stored_block(true, text("three"));
                 out.insert(out.end(), {'t', 'h', 'r', 'e', 'e'});
               }),
      scripted("the bits before a stored block's length are skipped whatever they hold", 0,
               [](BitWriter& w, Bytes& out) {
                 w.block_header(true, 0).bits(0x1F, 5);  // five one-bits up to the boundary
                 w.bits(3, 16).bits(0xFFFC, 16).raw(text("xyz"));
                 out = text("xyz");
               }),
      {"a stored length whose complement is wrong in its high byte",
       BitWriter().stored_header(true, 3, 0xFEFC).raw(text("xyz")).bytes(),
       1,
       {}},
      {"a stored length of 0 with a complement of 0",
       BitWriter().stored_header(true, 0, 0).bytes(),
       1,
       {}},
      {"block type 3", BitWriter().block_header(true, 3).bytes(), 2, {}},
      {"block type 3 after a good block: what the window holds is not passed on",
       BitWriter().stored_block(false, text("lost")).block_header(true, 3).bytes(),
       2,
       {}},
      scripted("lengths and distances with and without extra bits; distance 1 runs", 0,
               [](BitWriter& w, Bytes& out) {
                 w.block_header(true, 1);
                 fixed_script(w, out)
                     .literals("abcdefgh")
                     .match(3, 1)      // symbol 257; distance code 0
                     .match(10, 4)     // symbol 264; distance code 3
                     .match(11, 5)     // symbol 265, extra bit 0; distance code 4, extra bit 0
                     .match(12, 6)     // symbol 265, extra bit 1; distance code 4, extra bit 1
                     .match(130, 24)   // symbol 280 (8-bit code) + 4 bits; code 8 + 3 bits
                     .match(257, 160)  // symbol 284 + 5 bits = 30; code 14 + 6 bits
                     .match(258, 1)    // symbol 285, no extra bits
                     .literals("z")
                     .match(258, 1)
                     .match(3, 1)
                     .end();
               }),
      {"literal/length symbol 286",
       BitWriter().block_header(true, 1).fixed_literals("ab").symbol(lit, 286).bytes(),
       1,
       {}},
      {"literal/length symbol 287",
       BitWriter().block_header(true, 1).fixed_literals("ab").symbol(lit, 287).bytes(),
       1,
       {}},
      {"distance code 30",
       BitWriter()
           .block_header(true, 1)
           .fixed_literals("ab")
           .length(lit, 3)
           .symbol(dist, 30)
           .bytes(),
       1,
       {}},
      {"distance code 31",
       BitWriter()
           .block_header(true, 1)
           .fixed_literals("ab")
           .length(lit, 3)
           .symbol(dist, 31)
           .bytes(),
       1,
       {}},
  });
}

TEST_F(HandmadeStreams, BlockType3ReadsNothingAfterItsHeader) {
  Bytes stream = BitWriter().block_header(true, 3).bytes();  // 3 bits in the first byte
  stream.insert(stream.end(), {0x00, 0xFF, 0x00, 0xFF});
  DecodeRun run = decode_file_mode(stream, 1);
  EXPECT_EQ(run.result, 2);
  EXPECT_EQ(run.input_bytes_delivered, 1u);
}

// The counts of a dynamic header at and beyond their limits. Every stream carries complete codes
// of the announced sizes and then "A", a match of 3 at distance 1 and, where symbol 285 exists,
// one of 258.
TEST_F(HandmadeStreams, DynamicHeaderCounts) {
  const struct {
    int nl, nd, result;
  } kCounts[] = {
      {258, 1, 0},  {286, 30, 0}, {287, 30, 1}, {288, 30, 1},
      {286, 31, 1}, {286, 32, 1}, {288, 32, 1},
  };
  for (const auto& count : kCounts) {
    const std::string name = "nl " + std::to_string(count.nl) + ", nd " + std::to_string(count.nd);
    expect_decodes(scripted(name.c_str(), count.result, [&](BitWriter& w, Bytes& out) {
      Codebook lit(complete_lengths(count.nl));
      Codebook dist(complete_lengths(count.nd));
      w.dynamic_header(true, lit, dist);
      Script s{w, lit, dist, out};
      s.literals("A").match(3, 1);
      if (count.nl >= 286) s.match(258, 1);
      s.end();
    }));
  }
}

// Code-length code with lengths at symbols 0, 8 and 18 (sent as the 4th, 5th and 3rd of the
// 19), then nothing: the block must fail on the code itself.
DynamicHeader code_length_code(int length_0, int length_8, int length_18) {
  DynamicHeader h;
  h.nc = 5;  // 16, 17, 18, 0, 8
  h.code_length_lengths[0] = length_0;
  h.code_length_lengths[8] = length_8;
  h.code_length_lengths[18] = length_18;
  return h;
}

TEST_F(HandmadeStreams, IncompleteAndOverSubscribedCodes) {
  // Literal/length and distance codes sent through the writer's plain header, then one literal
  // and the end of block where the codes allow it.
  auto block = [](const char* name, int result, Codebook lit, Codebook dist) {
    return scripted(name, result, [&](BitWriter& w, Bytes& out) {
      w.dynamic_header(true, lit, dist);
      if (result != 0) return;  // the block fails before its first symbol
      Script{w, lit, dist, out}.end();
    });
  };
  std::vector<int> all_eight(257, 8);  // 0..255 and 256: one code too many for 8 bits
  expect_each_decodes({
      {"code-length code over-subscribed (three one-bit codes)",
       BitWriter().dynamic_header(true, code_length_code(1, 1, 1)).bytes(),
       2,
       {}},
      {"code-length code incomplete (three two-bit codes)",
       BitWriter().dynamic_header(true, code_length_code(2, 2, 2)).bytes(),
       1,
       {}},
      block("literal/length code over-subscribed (257 eight-bit codes)", 2, Codebook(all_eight),
            Codebook({1})),
      block("literal/length code incomplete (one and two bits)", 1,
            Codebook::sparse(257, {{'A', 1}, {256, 2}}), Codebook({1})),
      block("literal/length code of only the end of block, one bit", 0,
            Codebook::sparse(257, {{256, 1}}), Codebook({1})),
      block("distance code over-subscribed (three one-bit codes)", 2,
            Codebook::sparse(257, {{'A', 1}, {256, 1}}), Codebook({1, 1, 1})),
      block("distance code incomplete (two two-bit codes)", 1,
            Codebook::sparse(257, {{'A', 1}, {256, 1}}), Codebook({2, 2})),
  });
}

// A distance code of a single one-bit code is accepted; its other bit pattern is invalid.
TEST_F(HandmadeStreams, SingleOneBitDistanceCode) {
  const Codebook lit = Codebook::sparse(258, {{'a', 1}, {256, 2}, {257, 2}});
  const Codebook dist({1});  // distance code 0 (distance 1) is the bit 0
  expect_each_decodes({
      scripted("the code that exists", 0,
               [&](BitWriter& w, Bytes& out) {
                 w.dynamic_header(true, lit, dist);
                 Script{w, lit, dist, out}.literals("a").match(3, 1).end();
               }),
      {"the other pattern",
       BitWriter()
           .dynamic_header(true, lit, dist)
           .literals(lit, "a")
           .length(lit, 3)
           .code(1, 1)  // the one-bit pattern that has no symbol
           .end_of_block(lit)
           .bytes(),
       1,
       {}},
  });
}

// The run-length coded lengths, through a code-length code for 0, 1, 2 (three bits each), 16
// (three bits), 17 and 18 (two bits each). The lengths give codes for "A" and the end of block,
// and in one case distance codes; decoding then gives "A", or "AAAA" with a match.
TEST_F(HandmadeStreams, RepeatedCodeLengths) {
  const struct {
    const char* name;
    int nl, nd;
    std::vector<LengthStep> steps;  // {16, r}: 3 + r times the last; {17, r}: 3 + r zeros;
                                    // {18, r}: 11 + r zeros
    std::vector<std::pair<int, int>> literal_lengths, distance_lengths;
    int result;
  } kCases[] = {
      {"16 as the very first length repeats 0",
       257,
       1,
       {{16, 0}, {18, 51}, {1}, {18, 127}, {18, 41}, {1}, {0}},  // 0-2, 3-64, 65, 66-203,
       {{'A', 1}, {256, 1}},                                     // 204-255, 256, distance 0
       {},
       0},
      {"after 17, a 16 repeats 0, not the length before",
       257,
       1,
       {{18, 54}, {1}, {17, 0}, {16, 0}, {18, 127}, {18, 35}, {1}, {0}},  // 0-64, 65, 66-68,
       {{'A', 1}, {256, 1}},  // 69-71 (zeros, not ones), 72-209, 210-255, 256, distance 0
       {},
       0},
      {"zeros running on into the distance lengths, ending exactly at nl + nd",
       260,
       3,
       {{18, 54}, {1}, {18, 127}, {18, 41}, {1}, {17, 3}},  // ..., 256, 257-259 and distance 0-2
       {{'A', 1}, {256, 1}},
       {},
       0},
      {"16 repeating a length on into the distance lengths",
       258,
       4,
       {{18, 54}, {2}, {2}, {18, 127}, {18, 40}, {2}, {2}, {16, 1}},  // 0-64, 65, 66, 67-204,
       {{'A', 2}, {'B', 2}, {256, 2}, {257, 2}},                      // 205-255, 256, 257 and 2
       {{0, 2}, {1, 2}, {2, 2}, {3, 2}},                              // repeated for distance 0-3
       0},
      {"16 running past nl + nd",
       257,
       1,
       {{18, 54}, {1}, {18, 127}, {18, 41}, {1}, {16, 0}},  // 3 lengths where 1 is left
       {},
       {},
       1},
      {"17 running past nl + nd",
       257,
       1,
       {{18, 54}, {1}, {18, 127}, {18, 41}, {1}, {17, 0}},
       {},
       {},
       1},
      {"18 running past nl + nd",
       257,
       1,
       {{18, 54}, {1}, {18, 127}, {18, 127}},  // 138 zeros from 204 on
       {},
       {},
       1},
      {"zeros running one past nl + nd",
       260,
       3,
       {{18, 54}, {1}, {18, 127}, {18, 41}, {1}, {17, 4}},  // 7 zeros where 6 are left
       {},
       {},
       1},
  };
  for (const auto& c : kCases) {
    expect_decodes(scripted(c.name, c.result, [&](BitWriter& w, Bytes& out) {
      DynamicHeader h;
      h.nl = c.nl;
      h.nd = c.nd;
      h.code_length_lengths[0] = h.code_length_lengths[1] = h.code_length_lengths[2] = 3;
      h.code_length_lengths[16] = 3;
      h.code_length_lengths[17] = h.code_length_lengths[18] = 2;
      h.steps = c.steps;
      w.dynamic_header(true, h);
      if (c.result != 0) return;
      const Codebook lit = Codebook::sparse(c.nl, c.literal_lengths);
      const Codebook dist = Codebook::sparse(c.nd, c.distance_lengths);
      Script s{w, lit, dist, out};
      s.literals("A");
      if (!c.distance_lengths.empty()) s.match(3, 1);
      s.end();
    }));
  }
}

// Code sets that have no code at all: a table that is never built must not be read through.
TEST_F(HandmadeStreams, MissingTables) {
  DynamicHeader no_code_length_codes;  // nc 19, all 19 lengths 0
  DynamicHeader four_zero_code_lengths;
  four_zero_code_lengths.nc = 4;
  const Codebook literals_only =
      Codebook::sparse(257, {{'h', 2}, {'e', 2}, {'l', 2}, {'o', 3}, {256, 3}});
  const Codebook with_length = Codebook::sparse(258, {{'x', 2}, {256, 2}, {257, 1}});
  expect_each_decodes({
      {"a code-length code whose 19 lengths are all 0",
       BitWriter().dynamic_header(true, no_code_length_codes).bytes(),
       1,
       {}},
      {"a code-length code of 4 lengths, all 0",
       BitWriter().dynamic_header(true, four_zero_code_lengths).bytes(),
       1,
       {}},
      {"a literal/length code whose lengths are all 0",
       BitWriter()
           .dynamic_header(true, Codebook(std::vector<int>(257, 0)), Codebook({1}))
           .bits(0, 16)
           .bytes(),
       1,
       {}},
      {"a length in a block without distance codes",
       BitWriter()
           .dynamic_header(true, with_length, Codebook({0}))
           .literals(with_length, "x")
           .length(with_length, 3)
           .bits(0, 16)  // where a distance code would be
           .end_of_block(with_length)
           .bytes(),
       1,
       {}},
      scripted("literals only, the single distance length 0", 0,
               [&](BitWriter& w, Bytes& out) {
                 const Codebook none({0});
                 w.dynamic_header(true, literals_only, none);
                 Script{w, literals_only, none, out}.literals("hello").end();
               }),
      scripted("literals only, two distance lengths of 0", 0,
               [&](BitWriter& w, Bytes& out) {
                 const Codebook none({0, 0});
                 w.dynamic_header(true, literals_only, none);
                 Script{w, literals_only, none, out}.literals("hello").end();
               }),
  });
}

// Codes of 15 bits in both codes: 'A' to 'M' take 1 to 13 bits, 'N', 'O', the end of block and
// symbol 257 take 15 (root and one sub-table level); distance codes 4 to 16 take 1 to 13 bits,
// 0 to 3 take 15 (root, then 6 and 3 bits).
Codebook fifteen_bit_literals() {
  std::vector<std::pair<int, int>> lengths;
  for (int i = 0; i < 13; i++) lengths.push_back({'A' + i, i + 1});
  for (int symbol : {int{'N'}, int{'O'}, 256, 257}) lengths.push_back({symbol, 15});
  return Codebook::sparse(258, lengths);
}

Codebook fifteen_bit_distances() {
  std::vector<std::pair<int, int>> lengths;
  for (int i = 0; i < 13; i++) lengths.push_back({4 + i, i + 1});
  for (int code = 0; code < 4; code++) lengths.push_back({code, 15});
  return Codebook::sparse(17, lengths);
}

TEST_F(HandmadeStreams, FifteenBitCodes) {
  const Codebook lit = fifteen_bit_literals();
  const Codebook dist = fifteen_bit_distances();
  expect_decodes(scripted("15-bit codes", 0, [&](BitWriter& w, Bytes& out) {
    w.dynamic_header(true, lit, dist);
    Script s{w, lit, dist, out};
    s.literals("ABMNO");
    s.match(3, 1).match(3, 2).match(3, 3).match(3, 4);  // distance codes 0-3, 15 bits
    s.match(3, 5).match(3, 6);                          // code 4, one bit and one extra bit
    s.literals(std::string(300, 'A'));
    s.match(3, 300);  // code 16, 13 bits and 7 extra bits
    s.literals("ONMLKJIHGFEDCBA");
    s.end();  // 15 bits
  }));
}

// Outputs longer than the window: it is passed on each time it fills, and matches whose source
// or destination runs over its end are copied in two pieces.
TEST_F(HandmadeStreams, MatchesAtTheWindowsEdges) {
  expect_each_decodes({
      scripted("distance 32768 right after a full window", 0,
               [](BitWriter& w, Bytes& out) {
                 out = random_bytes(32768, 1);
                 w.stored_block(false, out);
                 w.block_header(true, 1);
                 fixed_script(w, out)
                     .match(258, 32768)  // code 29 + 13 bits of 8191
                     .match(258, 32768)
                     .end();
               }),
      scripted("matches over the window's end", 0,
               [](BitWriter& w, Bytes& out) {
                 out = random_bytes(32700, 2);
                 w.stored_block(false, out);
                 w.block_header(true, 1);
                 fixed_script(w, out)
                     .match(258, 100)    // writes 32700-32767, then 0-189
                     .match(258, 300)    // reads from 32658 to the end, then from 0 on
                     .match(258, 32768)  // from where it writes
                     .match(40, 1)
                     .literals("end")
                     .end();
               }),
  });
}

// The fast loop takes literals between its checks of the room left in the window (one in the
// stub's loop, up to three in the host's); a longest match after them, with the window's end
// just ahead, must still leave the full window to the byte-wise rules, which pass it on before
// the next byte. With the fixed code the stub's loop resolves no literal in its root (they have
// 8 and 9 bits, its root 7), so a dynamic code of 9-bit codes is sent too.
TEST_F(HandmadeStreams, LiteralsThenALongestMatchAsTheWindowsEndComesNear) {
  const Codebook nine_bits(complete_lengths(286));
  const Codebook distances(complete_lengths(30));
  std::vector<StreamCase> cases;
  std::vector<std::string> names;
  for (bool fixed : {true, false}) {
    for (size_t at = 32768 - 264; at <= 32768 - 256; at++) {
      for (size_t literals = 0; literals <= 5; literals++) {
        names.push_back(std::string(fixed ? "fixed" : "dynamic") + " code, from " +
                        std::to_string(at) + ", " + std::to_string(literals) + " literals");
        cases.push_back(scripted("", 0, [&](BitWriter& w, Bytes& out) {
          if (fixed) w.block_header(true, 1);
          if (!fixed) w.dynamic_header(true, nine_bits, distances);
          Script{w, fixed ? Codebook::fixed_literals() : nine_bits,
                 fixed ? Codebook::fixed_distances() : distances, out}
              .literals("a")
              .run_to(at, 1)
              .literals(std::string("bcdef").substr(0, literals))
              .match(258, 2)
              .literals("and then some literals to keep the loop going")
              .match(100, 300)
              .end();
        }));
      }
    }
  }
  for (size_t i = 0; i < cases.size(); i++) {
    cases[i].name = names[i].c_str();
    expect_decodes(cases[i]);
  }
}

// A distance may reach back before the start of the stream: the copy takes what the window
// holds there, zeros where no stream has written yet, else an earlier stream's bytes.
TEST_F(HandmadeStreams, DistancesBeforeTheStreamsStart) {
  // A window as start-up allocates it, before any stream.
  LocalFree(inflater.sliding_window);
  inflater.sliding_window = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, WINDOW_BLOCK_SIZE));

  const Bytes earlier = BitWriter().stored_block(true, text("abcdefghij")).bytes();
  const Bytes stream = BitWriter()
                           .block_header(true, 1)
                           .fixed_literals("Z")
                           .fixed_match(4, 32767)  // position 1 - 32767: the earlier "cdef"
                           .fixed_match(3, 10)     // position 5 - 10: never written
                           .fixed_end()
                           .bytes();
  const Bytes expected = {'Z', 'c', 'd', 'e', 'f', 0, 0, 0};
  for (size_t block : {size_t{1}, size_t{2048}}) {
    ASSERT_EQ(decode_file_mode(earlier).result, 0);
    DecodeRun run = decode_file_mode(stream, block);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, expected);
  }
  ASSERT_EQ(decode_file_mode(earlier).result, 0);
  DecodeRun run = decode_memory_mode(stream, expected.size());
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, expected);
}

// A stream whose last code ends in its last byte. When that code is shorter than the lookup
// width, the decoder fetches one byte more, finds the input ended and still ends well; when it
// is as long, it fetches nothing beyond.
TEST_F(HandmadeStreams, LastCodeInTheLastByte) {
  // Lengths 1 to 9 bits: width 9, the end of block 1 bit.
  std::vector<std::pair<int, int>> lengths = {{256, 1}};
  for (int i = 0; i < 8; i++) lengths.push_back({'A' + i, i + 2});
  lengths.push_back({'I', 9});
  const Codebook lit = Codebook::sparse(257, lengths);
  const Codebook none({0});
  const struct {
    StreamCase stream;
    int fetches_beyond;
  } kCases[] = {
      {scripted("a one-bit end of block under a 9-bit lookup", 0,
                [&](BitWriter& w, Bytes& out) {
                  w.dynamic_header(true, lit, none);
                  Script{w, lit, none, out}.literals("IHA").end();
                }),
       1},
      {scripted("a 7-bit end of block under a 7-bit lookup", 0,
                [](BitWriter& w, Bytes& out) {
                  w.block_header(true, 1);
                  fixed_script(w, out).literals("fixed").match(4, 2).end();
                }),
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stream.name);
    for (size_t block : {size_t{1}, size_t{2048}}) {
      DecodeRun run = decode_file_mode(c.stream.stream, block);
      EXPECT_EQ(run.result, 0);
      EXPECT_EQ(run.output, c.stream.output);
      EXPECT_EQ(run.input_bytes_delivered, c.stream.stream.size());
      EXPECT_EQ(run.end_of_input_reports, c.fetches_beyond);
    }
    DecodeRun run = decode_memory_mode(c.stream.stream, c.stream.output.size());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, c.stream.output);
  }
}

// Decodes into an area of `area_size` bytes that guard bytes follow.
struct AreaRun {
  int result;
  Bytes area;
  bool guard_intact;
};

AreaRun decode_into_area(const Bytes& stream, size_t area_size) {
  const size_t guard = 64;
  Bytes memory(area_size + guard, 0xA5);
  int result = decode_into_memory(stream.data(), static_cast<DWORD>(stream.size()), memory.data(),
                                  static_cast<DWORD>(area_size));
  bool intact =
      std::all_of(memory.begin() + area_size, memory.end(), [](uint8_t b) { return b == 0xA5; });
  memory.resize(area_size);
  return AreaRun{result, memory, intact};
}

// Once the decoder has had to invent a second byte, it ends the decode within the step it is in:
// the most one step reads is a match, 48 bits.
const int kMostFetchesPastTheEnd = 2 + 6;

// Input that ends before the final block: the decode ends as bad data soon after, with output
// that is a beginning of the real one, and the memory area is never overrun.
TEST_F(HandmadeStreams, TruncatedStreams) {
  // Three blocks, each of another kind, the last with 15-bit codes; cut everywhere.
  const Codebook lit = fifteen_bit_literals();
  const Codebook dist = fifteen_bit_distances();
  const StreamCase blocks = scripted("three blocks", 0, [&](BitWriter& w, Bytes& out) {
    out = text("stored then fixed ");
    w.stored_block(false, out);
    w.block_header(false, 1);
    fixed_script(w, out).literals("fixed").match(20, 6).end();
    w.dynamic_header(true, lit, dist);
    Script{w, lit, dist, out}.literals("ABCMNO").match(3, 4).match(3, 40).literals("ON").end();
  });
  // A full window passed on, then a fixed block; cut in the stored bytes and all over the rest.
  const StreamCase window = scripted("a window and more", 0, [](BitWriter& w, Bytes& out) {
    out = random_bytes(32768, 4);
    w.stored_block(false, out);
    w.block_header(true, 1);
    fixed_script(w, out).match(258, 32768).literals("tail").match(100, 3).end();
  });
  std::vector<size_t> window_cuts = {1000, 32000};
  for (size_t cut = 32768; cut < window.stream.size(); cut++) window_cuts.push_back(cut);
  std::vector<size_t> block_cuts;
  for (size_t cut = 0; cut < blocks.stream.size(); cut++) block_cuts.push_back(cut);

  // Both streams begin with a stored block, whose data starts at byte 5. Its bytes reach the
  // output as they came, except that one that did not come may be the one invented byte.
  const size_t stored_data = 5;
  const size_t tables = desktop::live_blocks();
  for (const auto& [whole, cuts] : {std::pair{&blocks, block_cuts}, {&window, window_cuts}}) {
    ASSERT_TRUE(decode_file_mode(whole->stream).output == whole->output);
    for (size_t cut : cuts) {
      SCOPED_TRACE(std::string(whole->name) + ", the first " + std::to_string(cut) + " bytes");
      const Bytes part(whole->stream.begin(), whole->stream.begin() + cut);
      const size_t arrived = cut > stored_data ? cut - stored_data : 0;
      for (size_t block : {size_t{1}, size_t{2048}}) {
        DecodeRun run = decode_file_mode(part, block);
        EXPECT_NE(run.result, 0);
        EXPECT_LE(run.end_of_input_reports, kMostFetchesPastTheEnd) << "ran on past the end";
        // Only a full window is passed on before the failure.
        EXPECT_EQ(run.output.size() % WINDOW_SIZE, 0u);
        EXPECT_LE(run.output.size(), whole->output.size());
        const size_t real = std::min(run.output.size(), arrived);
        EXPECT_TRUE(
            std::equal(run.output.begin(), run.output.begin() + real, whole->output.begin()));
      }
      AreaRun run = decode_into_area(part, whole->output.size());
      EXPECT_NE(run.result, 0);
      EXPECT_TRUE(run.guard_intact);
      EXPECT_TRUE(std::all_of(run.area.begin() + std::min<size_t>(run.area.size(), WINDOW_SIZE),
                              run.area.end(), [](uint8_t b) { return b == 0xA5; }))
          << "more than a window written";
      EXPECT_EQ(desktop::live_blocks(), tables);
    }
  }
}

// Once the input ends after a stored block, the last byte shifted in again and again reads as a
// fixed block of endless literals '2' (header bits 0, 1, 0, then 8-bit codes). The decode must
// end instead, in both modes, with nothing passed on.
TEST_F(HandmadeStreams, TruncatedStreamDoesNotRunOn) {
  const Bytes stream = BitWriter().stored_block(false, text("x2")).bytes();
  for (size_t block : {size_t{1}, size_t{2048}}) {
    DecodeRun run = decode_file_mode(stream, block);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.output, Bytes());
    EXPECT_LE(run.end_of_input_reports, kMostFetchesPastTheEnd);
  }
  AreaRun run = decode_into_area(stream, 100000);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(std::count(run.area.begin(), run.area.end(), 0xA5), 100000);
  EXPECT_TRUE(run.guard_intact);
}

// Memory mode keeps to the caller's area: output beyond it fills the area and ends the decode as
// bad data, never writing past it.
TEST_F(HandmadeStreams, MemoryModeKeepsToTheArea) {
  const StreamCase small = scripted("5000 bytes", 0, [](BitWriter& w, Bytes& out) {
    w.block_header(true, 1);
    Script s = fixed_script(w, out);
    s.literals("pattern:").run_to(5000, 8).end();
  });
  const StreamCase large = scripted("40000 bytes", 0, [](BitWriter& w, Bytes& out) {
    out = random_bytes(32000, 3);
    w.stored_block(false, out);
    w.block_header(true, 1);
    fixed_script(w, out).run_to(40000, 1000).end();
  });
  ASSERT_EQ(small.output.size(), 5000u);
  ASSERT_EQ(large.output.size(), 40000u);
  const struct {
    const StreamCase& stream;
    size_t area;
  } kAreas[] = {
      {small, 0},     {small, 1},     {small, 2047},  {small, 2048},  {small, 2049},
      {small, 4999},  {small, 5000},  {small, 5001},  {large, 2048},  {large, 32767},
      {large, 32768}, {large, 32769}, {large, 39999}, {large, 40000}, {large, 45000},
  };
  for (const auto& a : kAreas) {
    SCOPED_TRACE(std::string(a.stream.name) + " into " + std::to_string(a.area));
    const size_t output = a.stream.output.size();
    AreaRun run = decode_into_area(a.stream.stream, a.area);
    EXPECT_EQ(run.result, a.area >= output ? 0 : 1);
    const size_t filled = std::min(a.area, output);
    EXPECT_TRUE(
        std::equal(a.stream.output.begin(), a.stream.output.begin() + filled, run.area.begin()));
    EXPECT_EQ(std::count(run.area.begin() + filled, run.area.end(), 0xA5),
              static_cast<long>(a.area - filled));
    EXPECT_TRUE(run.guard_intact);
  }
}

}  // namespace
