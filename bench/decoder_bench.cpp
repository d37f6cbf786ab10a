// Throughput of the decoder in file mode against zlib's raw inflate, on the same streams.
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/median.h"
#include "extract/extraction_state.h"
#include "inflate/inflater.h"

#ifndef SFX_BENCH_CACHE_DIR
#define SFX_BENCH_CACHE_DIR "bench-corpora"
#endif
#ifndef SFX_BUILD_TYPE
#define SFX_BUILD_TYPE ""
#endif

using corpus::Bytes;

namespace {

// ---- The extraction engine's side of file mode, reduced to a memory source and a counter ----

struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
};

Feed feed;
uint64_t bytes_out = 0;
uLong* output_crc = nullptr;  // only while checking the output, never while timing

void count_output() {
  bytes_out += static_cast<uint64_t>(extraction.output_count);
  if (output_crc) {
    *output_crc =
        crc32(*output_crc, extraction.output_buffer, static_cast<uInt>(extraction.output_count));
  }
  extraction.output_cursor = extraction.output_buffer;
  extraction.output_count = 0;
}

}  // namespace

// Blocks of the archive's size, copied into the input buffer as a read from the file would put
// them there; the decoder has already taken the block's first byte when this returns.
int fill_input() {
  size_t n = std::min<size_t>(feed.size - feed.position, TRANSFER_SIZE);
  if (n == 0) {
    extraction.input_avail = 0;
    return 0;
  }
  std::memcpy(extraction.input_buffer, feed.data + feed.position, n);
  feed.position += n;
  extraction.input_cursor = extraction.input_buffer;
  extraction.input_avail = static_cast<int>(n) - 1;
  return static_cast<int>(n);
}

void flush_output() {
  count_output();
}

namespace {

// What start-up allocates before any stream is decoded.
void allocate_transfer_buffers() {
  inflater.sliding_window = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, WINDOW_BLOCK_SIZE));
  extraction.input_buffer = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, TRANSFER_BLOCK_SIZE));
  extraction.output_buffer = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, TRANSFER_BLOCK_SIZE));
  if (!inflater.sliding_window || !extraction.input_buffer || !extraction.output_buffer) {
    throw std::runtime_error("cannot allocate the decoder's buffers");
  }
}

struct Decoded {
  int result = -1;
  uint64_t size = 0;
};

Decoded decode_ours(const Bytes& stream) {
  feed = Feed{stream.data(), stream.size(), 0};
  bytes_out = 0;
  extraction.memory_mode = FALSE;
  extraction.output_end = nullptr;
  extraction.input_avail = 0;
  extraction.input_cursor = extraction.input_buffer;
  extraction.output_count = 0;
  extraction.output_cursor = extraction.output_buffer;
  Decoded d;
  d.result = decode_stream();
  count_output();  // the last partial buffer, as entry extraction passes it on
  d.size = bytes_out;
  return d;
}

Decoded decode_zlib(const Bytes& stream) {
  static uint8_t out[64 * 1024];
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  Decoded d;
  int rc;
  do {
    z.next_out = out;
    z.avail_out = sizeof out;
    rc = inflate(&z, Z_NO_FLUSH);
    size_t got = sizeof out - z.avail_out;
    d.size += got;
    if (output_crc) *output_crc = crc32(*output_crc, out, static_cast<uInt>(got));
  } while (rc == Z_OK);
  inflateEnd(&z);
  d.result = rc == Z_STREAM_END ? 0 : rc;
  return d;
}

// Both decoders must give back the corpus itself before either is timed.
void check_output(const corpus::Corpus& c, int level, const Bytes& stream) {
  struct Side {
    const char* name;
    Decoded (*decode)(const Bytes&);
  };
  for (Side side : {Side{"our decoder", decode_ours}, Side{"zlib", decode_zlib}}) {
    uLong crc = crc32(0L, nullptr, 0);
    output_crc = &crc;
    Decoded d = side.decode(stream);
    output_crc = nullptr;
    if (d.result != 0 || d.size != c.size || crc != c.crc) {
      char message[200];
      std::snprintf(message, sizeof message,
                    "%s on %s level %d: result %d, %llu bytes, CRC %08lx; expected %llu bytes, "
                    "CRC %08lx",
                    side.name, corpus::kind_name(c.kind), level, d.result,
                    static_cast<unsigned long long>(d.size), static_cast<unsigned long>(crc),
                    static_cast<unsigned long long>(c.size), static_cast<unsigned long>(c.crc));
      throw std::runtime_error(message);
    }
  }
}

// The processor time of this thread: time spent waiting for the processor while other work
// runs on the machine does not count against either side.
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_for(Decoded (*decode)(const Bytes&), const Bytes& stream) {
  double start = thread_seconds();
  Decoded d = decode(stream);
  double end = thread_seconds();
  if (d.result != 0) throw std::runtime_error("a timed decode failed");
  return end - start;
}

struct Options {
  uint64_t size = 100ull << 20;
  int runs = 5;
  std::string cache = SFX_BENCH_CACHE_DIR;
  std::string only;  // one corpus by name, for profiling; empty for all
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: decoder_bench [--size-mib N] [--runs N] [--cache DIR] [--corpus NAME]\n"
               "  --size-mib N  output size of each corpus in MiB (default 100)\n"
               "  --runs N      timed runs per decoder and stream; the median counts (default 5)\n"
               "  --cache DIR   where corpora and compressed streams are kept\n"
               "  --corpus NAME only text, binary or mixed (for profiling)\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (i + 1 >= argc) usage();
    const char* value = argv[++i];
    if (arg == "--size-mib") {
      long mib = std::atol(value);
      if (mib <= 0 || mib > 1024) usage();
      o.size = static_cast<uint64_t>(mib) << 20;
    } else if (arg == "--runs") {
      o.runs = std::atoi(value);
      if (o.runs <= 0) usage();
    } else if (arg == "--cache") {
      o.cache = value;
    } else if (arg == "--corpus") {
      o.only = value;
      if (o.only != "text" && o.only != "binary" && o.only != "mixed") usage();
    } else {
      usage();
    }
  }
  return o;
}

int run(const Options& o) {
  const int levels[] = {6, 9};
  const corpus::Kind kinds[] = {corpus::Kind::text, corpus::Kind::binary, corpus::Kind::mixed};

  std::string build_type = SFX_BUILD_TYPE;
  if (build_type != "RelWithDebInfo" && build_type != "Release") {
    std::printf("warning: built as '%s'; the figures mean something only in an optimised build\n",
                build_type.c_str());
  }
  if (o.size < 100000000) {
    std::printf("note: corpora of %llu bytes, smaller than the 100 MB the figures are meant for\n",
                static_cast<unsigned long long>(o.size));
  }

  auto prepare_start = std::chrono::steady_clock::now();
  std::vector<corpus::Corpus> corpora;
  for (corpus::Kind kind : kinds) {
    if (o.only.empty() || o.only == corpus::kind_name(kind)) {
      corpora.push_back(corpus::load_or_make(kind, o.size, o.cache));
    }
  }
  // Level 9 over 100 MB takes a while: all streams are made at once.
  std::vector<std::future<Bytes>> pending;
  for (const corpus::Corpus& c : corpora) {
    for (int level : levels) {
      pending.push_back(std::async(
          std::launch::async, [&c, level, &o] { return corpus::deflated(c, level, o.cache); }));
    }
  }
  std::vector<Bytes> streams;
  for (auto& p : pending) streams.push_back(p.get());
  bool all_cached = true;
  for (corpus::Corpus& c : corpora) {
    all_cached = all_cached && c.from_cache;
    std::printf("corpus %-6s %llu bytes from %zu file pieces%s\n", corpus::kind_name(c.kind),
                static_cast<unsigned long long>(c.size), c.pieces.size(),
                c.from_cache ? " (cached)" : "");
    c.data = Bytes();
  }
  double prepare =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - prepare_start).count();
  std::printf("corpora and streams %s in %.1f s (cache: %s)\n", all_cached ? "loaded" : "made",
              prepare, o.cache.c_str());

  allocate_transfer_buffers();
  std::printf(
      "\nours: file mode, input in %d-byte blocks, output in %d-byte buffers to a counting sink\n"
      "zlib %s: raw inflate, input whole, output in a reused 64 KB buffer\n"
      "processor time of the thread, median of %d alternating runs after one warm-up; the ratio "
      "is the median of the runs' ratios; MB = 10^6 bytes of output\n\n",
      TRANSFER_SIZE, TRANSFER_SIZE, zlibVersion(), o.runs);
  std::printf("%-7s %5s %10s %10s %10s %10s %10s\n", "corpus", "level", "output MB", "input MB",
              "ours MB/s", "zlib MB/s", "ours/zlib");
  std::fflush(stdout);

  double worst = 1e9;
  size_t s = 0;
  for (const corpus::Corpus& c : corpora) {
    for (int level : levels) {
      const Bytes& stream = streams[s++];
      check_output(c, level, stream);
      seconds_for(decode_ours, stream);
      seconds_for(decode_zlib, stream);
      std::vector<double> ours, zlib, ratios;
      // Alternating keeps both sides of a pair under the same conditions of the machine; the
      // ratio is the median of the pairs' ratios.
      for (int r = 0; r < o.runs; r++) {
        ours.push_back(seconds_for(decode_ours, stream));
        zlib.push_back(seconds_for(decode_zlib, stream));
        ratios.push_back(zlib.back() / ours.back());
      }
      double mb = static_cast<double>(c.size) / 1e6;
      double ours_rate = mb / median(ours);
      double zlib_rate = mb / median(zlib);
      double ratio = median(ratios);
      worst = std::min(worst, ratio);
      std::printf("%-7s %5d %10.1f %10.1f %10.1f %10.1f %10.2f\n", corpus::kind_name(c.kind), level,
                  mb, static_cast<double>(stream.size()) / 1e6, ours_rate, zlib_rate, ratio);
      std::fflush(stdout);
    }
  }
  std::printf("\ndecoder vs zlib: worst ratio %.2f\n", worst);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "decoder_bench: %s\n", e.what());
    return 1;
  }
}
