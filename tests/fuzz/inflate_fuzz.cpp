// Fuzz target for the DEFLATE decoder in memory mode, with zlib as the reference decoder.
//
// An input is five bytes of setting followed by the stream:
//   [0] bit 0: the area's size is relative to the reference's output; bit 1: an absolute size
//       gets 65536 added
//   [1] what earlier streams left in the window: 0 for the zeros of a fresh start, else the seed
//       of a pseudo-random fill
//   [2] the byte an earlier stream fetched last, which the decoder shifts in again when the
//       input runs out
//   [3..4] the area's size, little-endian (at most 70000), or in byte 3 a signed difference
//       from the size of the reference's output
// Both decoders see the same history before the stream (zlib gets the window as its
// dictionary), so distances that reach back before the stream's start decode alike.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "extract/extraction_state.h"
#include "inflate/inflater.h"
#include "platform/host/desktop.h"
#include "tests/support/stream_io.h"

namespace {

constexpr size_t kSettingBytes = 5;
constexpr size_t kMaxArea = 70000;
constexpr size_t kGuardBytes = 32;
constexpr uint8_t kAreaFill = 0xA5;
constexpr uint8_t kGuardFill = 0x5A;
// The reference stops here: past the third window the decoder has overrun any area we give it.
constexpr size_t kReferenceCap = 4 * WINDOW_SIZE;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "inflate fuzz: %s\n", what);
  __builtin_trap();
}

void fail_on_complaint(const std::string& complaint) {
  std::fprintf(stderr, "inflate fuzz: simulated desktop: %s\n", complaint.c_str());
  __builtin_trap();
}

// ---- zlib as the reference ----

struct Reference {
  enum Status { complete, truncated, failed, capped } status = failed;
  std::unique_ptr<uint8_t[]> output{new uint8_t[kReferenceCap + 1]};
  size_t output_size = 0;
  std::vector<size_t> block_starts;  // bit positions of every block zlib began
};

// One raw inflate over the whole input, stopping at each block boundary to note where the next
// block begins. Output beyond kReferenceCap is not produced.
void run_zlib(const uint8_t* data, size_t size, const uint8_t* history, Reference& ref) {
  static z_stream z;
  static bool ready = false;
  if (!ready) {
    if (inflateInit2(&z, -15) != Z_OK) fail("inflateInit2 failed");
    ready = true;
  } else if (inflateReset(&z) != Z_OK) {
    fail("inflateReset failed");
  }
  if (inflateSetDictionary(&z, history, WINDOW_SIZE) != Z_OK) fail("inflateSetDictionary failed");

  ref.block_starts.assign(1, 0);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = ref.output.get();
  z.avail_out = kReferenceCap + 1;
  for (;;) {
    int status = inflate(&z, Z_BLOCK);
    if (status == Z_STREAM_END) {
      ref.status = Reference::complete;
      break;
    }
    if (status == Z_DATA_ERROR) {
      ref.status = Reference::failed;
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) fail("zlib failed for want of resources");
    if (z.avail_out == 0) {
      ref.status = Reference::capped;
      break;
    }
    if (status == Z_BUF_ERROR) {
      ref.status = Reference::truncated;
      break;
    }
    // At the end of a block; past the final block (64) nothing more begins.
    if ((z.data_type & 128) && !(z.data_type & 64)) {
      size_t at = (size - z.avail_in) * 8 - (z.data_type & 7);
      if (at != ref.block_starts.back()) ref.block_starts.push_back(at);
    }
  }
  ref.output_size = kReferenceCap + 1 - z.avail_out;
}

// ---- A look at a block's header, for what the two decoders treat differently ----

// Bits least significant first; past the end every byte reads as `pad`, as the decoder
// invents them.
struct BitReader {
  const uint8_t* data;
  size_t size;
  uint8_t pad;
  size_t position;

  unsigned get(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; i++, position++) {
      size_t byte = position >> 3;
      uint8_t b = byte < size ? data[byte] : pad;
      v |= ((b >> (position & 7)) & 1u) << i;
    }
    return v;
  }
};

enum class CodeSet { empty, complete, single_one_bit, incomplete, oversubscribed };

CodeSet classify(const unsigned* lengths, unsigned n) {
  unsigned count[16] = {};
  unsigned used = 0;
  for (unsigned i = 0; i < n; i++) {
    count[lengths[i]]++;
    if (lengths[i]) used++;
  }
  if (used == 0) return CodeSet::empty;
  long left = 1;
  for (int k = 1; k < 16; k++) {
    left = left * 2 - count[k];
    if (left < 0) return CodeSet::oversubscribed;
  }
  if (left == 0) return CodeSet::complete;
  return (used == 1 && count[1] == 1) ? CodeSet::single_one_bit : CodeSet::incomplete;
}

// Canonical decoding of one symbol of a complete code, bit by bit; -1 if no code matches.
int decode_symbol(BitReader& in, const unsigned* lengths, unsigned n) {
  unsigned code = 0;
  unsigned first = 0;
  for (unsigned k = 1; k < 16; k++) {
    code |= in.get(1);
    unsigned index = 0;
    for (unsigned y = 0; y < n; y++) {
      if (lengths[y] != k) continue;
      if (code == first + index) return static_cast<int>(y);
      index++;
    }
    first = (first + index) << 1;
    code <<= 1;
  }
  return -1;
}

struct BlockLook {
  // A code set zlib may take but this decoder refuses: incomplete, other than one one-bit code.
  bool refused_here = false;
  // A repeat of the previous length before any length: zlib refuses it, this decoder repeats 0.
  bool sixteen_first = false;
};

BlockLook look_at_block(const uint8_t* data, size_t size, uint8_t pad, size_t start) {
  static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
  BlockLook look;
  BitReader in{data, size, pad, start};
  in.get(1);
  if (in.get(2) != 2) return look;
  unsigned nl = 257 + in.get(5);
  unsigned nd = 1 + in.get(5);
  unsigned nc = 4 + in.get(4);
  if (nl > 286 || nd > 30) return look;

  unsigned cl[19] = {};
  for (unsigned j = 0; j < nc; j++) cl[order[j]] = in.get(3);
  CodeSet cls = classify(cl, 19);
  if (cls == CodeSet::empty || cls == CodeSet::incomplete) look.refused_here = true;
  if (cls != CodeSet::complete) return look;

  unsigned lengths[316] = {};
  unsigned total = nl + nd;
  for (unsigned i = 0; i < total;) {
    int symbol = decode_symbol(in, cl, 19);
    if (symbol < 0) return look;
    if (symbol < 16) {
      lengths[i++] = static_cast<unsigned>(symbol);
      continue;
    }
    if (symbol == 16 && i == 0) {
      look.sixteen_first = true;
      return look;
    }
    unsigned value = symbol == 16 ? lengths[i - 1] : 0;
    unsigned repeat = symbol == 16 ? 3 + in.get(2) : symbol == 17 ? 3 + in.get(3) : 11 + in.get(7);
    if (i + repeat > total) return look;
    while (repeat--) lengths[i++] = value;
  }
  CodeSet lit = classify(lengths, nl);
  CodeSet dist = classify(lengths + nl, nd);
  if (lit == CodeSet::empty || lit == CodeSet::incomplete || dist == CodeSet::incomplete) {
    look.refused_here = true;
  }
  return look;
}

// ---- The stream's setting ----

void fill_history(BYTE* window, uint8_t seed) {
  if (seed == 0) {
    std::memset(window, 0, WINDOW_SIZE);
    return;
  }
  static std::unique_ptr<uint8_t[]> made[256];
  if (!made[seed]) {
    made[seed].reset(new uint8_t[WINDOW_SIZE]);
    uint32_t x = 0x9E3779B9u * seed;
    for (unsigned i = 0; i < WINDOW_SIZE; i++) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      made[seed][i] = static_cast<uint8_t>(x >> 24);
    }
  }
  std::memcpy(window, made[seed].get(), WINDOW_SIZE);
}

size_t area_size(const uint8_t* setting, size_t reference_size) {
  long size;
  if (setting[0] & 1) {
    size = static_cast<long>(reference_size) + static_cast<int8_t>(setting[3]);
  } else {
    size = setting[3] | setting[4] << 8 | (setting[0] & 2 ? 0x10000 : 0);
  }
  return static_cast<size_t>(std::clamp(size, 0L, static_cast<long>(kMaxArea)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    desktop::reset();
    desktop::set_reporter(fail_on_complaint);
    ensure_transfer_buffers();
    started = true;
  }
  if (size < kSettingBytes) return 0;
  const uint8_t* setting = data;
  const uint8_t* stream = data + kSettingBytes;
  const size_t length = size - kSettingBytes;

  fill_history(inflater.sliding_window, setting[1]);
  inflater.fetched_byte = setting[2];
  // When the input runs out, the decoder shifts in the last byte it fetched once more.
  const uint8_t pad = length ? stream[length - 1] : setting[2];

  static Reference ref;
  run_zlib(stream, length, inflater.sliding_window, ref);
  bool padded = false;
  if (ref.status == Reference::truncated) {
    // The decoder may live on one invented byte: see what zlib makes of the stream with it.
    static Bytes longer;
    longer.assign(stream, stream + length);
    longer.push_back(pad);
    run_zlib(longer.data(), longer.size(), inflater.sliding_window, ref);
    padded = true;
  }

  // Blocks that zlib went through, and the one it stopped in if it stopped early.
  bool refused = false;   // this decoder refuses a code set that zlib took
  bool diverges = false;  // zlib refuses what this decoder takes: nothing more to compare
  const size_t blocks = ref.block_starts.size();
  const bool stopped_early = ref.status == Reference::failed || ref.status == Reference::truncated;
  for (size_t i = 0; i < blocks; i++) {
    BlockLook look = look_at_block(stream, length, pad, ref.block_starts[i]);
    if (stopped_early && i + 1 == blocks) {
      diverges = ref.status == Reference::failed && look.sixteen_first;
    } else if (look.refused_here) {
      refused = true;
    }
  }

  const size_t area = area_size(setting, ref.output_size);
  std::unique_ptr<uint8_t[]> memory(new uint8_t[area + kGuardBytes]);
  std::memset(memory.get(), kAreaFill, area);
  std::memset(memory.get() + area, kGuardFill, kGuardBytes);

  const size_t blocks_before = desktop::live_blocks();
  int result = decode_into_memory(stream, static_cast<DWORD>(length), memory.get(),
                                  static_cast<DWORD>(area));
  if (desktop::live_blocks() != blocks_before) fail("heap blocks leaked");

  if (result < 0 || result > 2) fail("result out of range");
  if (extraction.output_cursor < memory.get() || extraction.output_cursor > memory.get() + area) {
    fail("output cursor left the area");
  }
  const size_t written = static_cast<size_t>(extraction.output_cursor - memory.get());
  // Compared with memcmp rather than in loops of our own, which the coverage
  // instrumentation would slow down to a crawl.
  static const std::vector<uint8_t> guard(kGuardBytes, kGuardFill);
  static const std::vector<uint8_t> untouched(kMaxArea, kAreaFill);
  if (std::memcmp(memory.get() + area, guard.data(), kGuardBytes) != 0) {
    fail("wrote past the area");
  }
  if (std::memcmp(memory.get() + written, untouched.data(), area - written) != 0) {
    fail("wrote beyond the output cursor");
  }
  // Up to where either stops, both decoders read the same codes the same way.
  size_t common = std::min(written, ref.output_size);
  if (std::memcmp(memory.get(), ref.output.get(), common) != 0) fail("output differs from zlib");

  if (diverges) return 0;
  if (refused) {
    if (result != INFLATE_BAD_DATA) fail("took a code set it refuses");
    return 0;
  }
  const size_t expected = ref.output_size;
  switch (ref.status) {
    case Reference::complete:
      if (result == INFLATE_OK) {
        if (expected > area) fail("result 0 for output that does not fit");
        if (written != expected) fail("result 0 with output of another length than zlib's");
      } else if (padded) {
        // Past the input's end the decoder may need a second invented byte where zlib needs
        // none; only bad data may be claimed then.
        if (result != INFLATE_BAD_DATA) fail("result 2 for a stream that zlib decodes");
      } else {
        if (expected <= area) fail("refused a stream that zlib decodes and that fits");
        if (result != INFLATE_BAD_DATA) fail("not result 1 for output that does not fit");
        if (written != area) fail("area not filled by output that does not fit");
      }
      break;
    case Reference::capped:
      if (result != INFLATE_BAD_DATA) fail("not result 1 for output that does not fit");
      if (!padded && written != area) fail("area not filled by output that does not fit");
      break;
    case Reference::truncated:
    case Reference::failed:
      if (result == INFLATE_OK) fail("result 0 for a stream that zlib refuses");
      break;
  }
  return 0;
}
